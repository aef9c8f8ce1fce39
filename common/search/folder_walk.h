// The walk of a folder named outright, for a program that checks a tree:
// depth first, each folder's entries in the host's order of names (byte
// order on POSIX), every ordinary file whose name ends in one of the
// extensions. Entries inside the tree whose names start with '.' (and, on
// Windows, hidden and system ones) are passed over, and so are links and
// anything that is not an ordinary file or a folder; the folder named is
// walked whatever its name.
#pragma once

#include <functional>
#include <span>
#include <string>
#include <string_view>

// The C and C++ sources a walk looks for, unless told otherwise.
inline constexpr std::string_view default_source_extensions[] = {".c",   ".h",   ".cc", ".cpp",
                                                                 ".cxx", ".hpp", ".hh", ".hxx"};

struct folder_walk {
    std::function<void(const std::string& path)> found;        // each file, in order
    std::function<void(const std::string& folder)> unreadable; // a folder that could not be read
};

// Walks `root`; the count of files found. With `jobs` above 1, up to
// jobs - 1 threads (two at most) list folders ahead of the walk, which still says what
// it finds, on the caller's thread, in its order.
std::size_t walk_folder(const std::string& root, std::span<const std::string> extensions,
                        const folder_walk& walk, unsigned jobs = 1);
