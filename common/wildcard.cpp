/*
 * Matches a name against a wildcard pattern.
 */
#include "wildcard.h"
#include "file_search.h"

bool name_matches(std::string_view pattern, std::string_view name)
{
    // Letters compare exactly: `a` does not equal `A`.
    return wildcard_match(pattern, name, [](char a, char b) { return a == b; });
}
