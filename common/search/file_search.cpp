// What both hosts' searches share.
#include "search/file_search.h"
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
