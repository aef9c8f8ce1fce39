// What the file search needs of the operating system, behind one interface:
// directory_posix.cpp and directory_windows.cpp. The search's own rules (a
// name that exists is taken as it stands, what a miss is called) are in
// search/file_search.cpp, said once for both.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace host {

// What a name leads to, links followed: a dangling link is absent; an entry
// that exists but cannot be examined (in a folder without search
// permission) is told apart from one that is not there.
enum class entry_kind { regular, pipe, folder, other, absent, unexaminable };
entry_kind kind_of(const char* name);

// True when `name` names an entry of any kind, even a dangling link.
bool entry_exists(const char* name);

// Where the folder part of a pattern ends: after its last separator (or,
// on Windows, after a drive alone).
std::size_t name_start(std::string_view pattern);

// The ordinary files of `directory` (a pattern's folder part as typed, ""
// for the current one) that `wanted` takes, in this host's order of names,
// added to `names`: files and links to them, and entries that cannot be
// examined (whose open then reports it); on Windows none marked hidden or
// system. `wanted` sees each name before anything is looked up of it.
// False when the folder cannot be read.
bool ordinary_files(const std::string& directory, const std::function<bool(std::string_view)>& wanted,
                    std::vector<std::string>& names);

// A name as this host compares names, one unit of it in each character of
// `out`: its bytes on POSIX; on Windows its UTF-16, in upper case.
void compared_name(std::string_view name, std::u32string& out);

// Whether a wildcard passes over names that begin with '.': on POSIX, as
// shells do; on Windows, where hidden files are marked so instead, not.
bool hides_dot_names();

// An entry of a folder as a walk of the tree sees it: a link is neither a
// file nor a folder, for a walk does not follow one.
struct folder_entry {
    enum class type : std::uint8_t { regular, folder, other };
    std::string name;
    type kind;
    bool hidden; // its name starts with '.', or (on Windows) it is marked hidden or system
};

// The entries of folder `path`, in this host's order of names; false when
// it cannot be read.
bool list_folder(const std::string& path, std::vector<folder_entry>& entries);

// Whether `name` ends in `extension` (".c"), compared as this host compares
// names.
bool has_extension(std::string_view name, std::string_view extension);

// What joins a folder and a name in a path this host shows.
char folder_separator();

} // namespace host
