// This host's directory search, in place of the DOS Find First / Find Next:
// one pattern yields each matching ordinary file once, in byte order.
//
// A pattern splits at its last '/' into a directory part, kept as typed, and
// a name pattern in which '*' stands for any run of characters and '?' for
// exactly one; every other character stands for itself. A wildcard never
// matches a leading '.'. A name pattern with no wildcard is looked up
// directly. Only ordinary files (or links to them) are found.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

struct file_search {
    std::string directory;          // the pattern's directory part, as typed
    std::vector<std::string> names; // the ordinary files that match, in byte order
    std::size_t next = 0;
    std::string found; // directory part + name of the current match
};

// Starts a search; false when nothing matches (or the directory cannot be
// read). On true, `search.found` holds the first match.
bool find_first(file_search& search, std::string_view pattern);

// Moves to the next match; false when there are no more.
bool find_next(file_search& search);

// The name-pattern rules alone, without the leading-dot rule.
bool name_matches(std::string_view pattern, std::string_view name);
