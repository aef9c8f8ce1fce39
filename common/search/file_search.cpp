// The file search's rules, the same on every host; the host lists a
// folder and says what a name is (host/directory.h).
#include "search/file_search.h"

#include "host/directory.h"
#include "search/wildcard.h"

bool name_matches(std::string_view pattern, std::string_view name)
{
    return wildcard_match(pattern, name, [](char a, char b) { return a == b; });
}

bool find_next(file_search& search)
{
    if (search.next == search.names.size())
        return false;
    search.found = search.directory;
    search.found += search.names[search.next++];
    return true;
}

search_miss miss_of(host::entry_kind kind)
{
    // An entry that exists but cannot be examined is handed over, so that
    // its open reports it.
    switch (kind) {
    case host::entry_kind::regular:
    case host::entry_kind::unexaminable:
    case host::entry_kind::pipe:
        return search_miss::none;
    case host::entry_kind::other:
    case host::entry_kind::folder:
        return search_miss::not_regular;
    default:
        return search_miss::no_such_file;
    }
}

std::string_view miss_text(search_miss miss)
{
    switch (miss) {
    case search_miss::not_regular:
        return "not a regular file";
    case search_miss::no_matching_file:
        return "no matching file";
    default:
        return "no such file";
    }
}

bool find_first(file_search& search, const char* argument, bool look_up)
{
    search = file_search{};
    const std::string_view pattern(argument);
    const std::size_t start = host::name_start(pattern);
    const std::string_view name_pattern = pattern.substr(start);

    // A name that exists is taken as it stands, never expanded a second
    // time; so is one without a wildcard, whether it exists or not.
    const bool plain_name = !has_wildcard(name_pattern);
    if (plain_name && !look_up) {
        search.found.assign(pattern);
        search.outright = true;
        return true;
    }
    if (plain_name || host::entry_exists(argument)) {
        const host::entry_kind kind = host::kind_of(argument);
        search.regular = kind == host::entry_kind::regular;
        search.folder = kind == host::entry_kind::folder;
        search.miss = miss_of(kind);
        if (search.miss == search_miss::none) {
            search.found.assign(pattern);
            search.outright = true;
            return true;
        }
        return false;
    }

    search.miss = search_miss::no_matching_file;
    search.directory.assign(pattern.substr(0, start));
    // A wildcard passes over a leading '.' where the host hides such names.
    const bool dot_names = !host::hides_dot_names() || name_pattern.front() == '.';
    std::u32string wanted, name;
    host::compared_name(name_pattern, wanted);
    auto matches = [&](std::string_view n) {
        if (n.front() == '.' && !dot_names)
            return false;
        host::compared_name(n, name);
        return wildcard_match(std::u32string_view(wanted), std::u32string_view(name),
                              [](char32_t a, char32_t b) { return a == b; });
    };
    if (!host::ordinary_files(search.directory, matches, search.names) || search.names.empty())
        return false;
    search.miss = search_miss::none;
    return find_next(search);
}
