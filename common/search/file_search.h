// This host's directory search, in place of the DOS Find First / Find Next:
// one argument yields each ordinary file it names or matches once, in byte
// order.
//
// An argument that names an existing entry is that name alone, even when it
// holds '*' or '?', so a list the shell has already expanded is taken as it
// stands. Any other argument is a pattern: it splits at its last '/' into a
// directory part, kept as typed, and a name pattern in which '*' stands for
// any run of characters and '?' for exactly one; every other character
// stands for itself. A wildcard never matches a leading '.'. A pattern finds
// only ordinary files (or links to them), and entries that exist but cannot
// be examined (a folder without search permission), which the open then
// reports; a name given outright may also be a pipe, which is read as cat
// reads it.
#pragma once

#include "host/directory.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// Why an argument yielded no file.
enum class search_miss {
    none,
    no_such_file,    // no wildcard, and nothing of that name
    not_regular,     // names a folder, a device or a socket
    no_matching_file // a wildcard that matched no ordinary file
};

struct file_search {
    std::string directory;          // the pattern's directory part, as typed
    std::vector<std::string> names; // the ordinary files that match, in byte order
    std::size_t next = 0;
    std::string found;     // directory part + name of the current match
    bool outright = false; // `found` is the argument itself, which may name a pipe
    // What the argument named, when it named an entry: an ordinary file
    // (then `outright`), or a folder (then not_regular), so that no one
    // need look again.
    bool regular = false;
    bool folder = false;
    search_miss miss = search_miss::none;
};

// Starts a search; false when the argument yields no file, with the reason
// in `search.miss`. On true, `search.found` holds the first file. With
// `look_up` false, a name without a wildcard is taken as it stands without
// a look at what it names (`regular` and `folder` then say nothing): the
// reader looks it up in its place (see miss_of), so that a long list of
// names costs the thread that hands them over no more than the list.
bool find_first(file_search& search, const char* argument, bool look_up = true);

// Why an entry of this kind, named outright, yields no file: none for one
// that is read.
search_miss miss_of(host::entry_kind kind);

// What a run says of an argument that yielded no file.
std::string_view miss_text(search_miss miss);

// Moves to the next match; false when there are no more.
bool find_next(file_search& search);

// The name-pattern rules alone, without the leading-dot rule.
bool name_matches(std::string_view pattern, std::string_view name);
