// The wildcard matcher against a table-filling one: the same answer, and
// never a hang however many stars.
#include "search/file_search.h"

#include <cstdlib>
#include <string_view>
#include <vector>

namespace {

// match[i][j]: does the pattern from i on match the name from j on?
bool reference_match(std::string_view p, std::string_view n)
{
    std::vector<std::vector<char>> match(p.size() + 1, std::vector<char>(n.size() + 1, 0));
    match[p.size()][n.size()] = 1;
    for (std::size_t i = p.size(); i-- > 0;) {
        for (std::size_t j = n.size() + 1; j-- > 0;) {
            if (p[i] == '*')
                match[i][j] = match[i + 1][j] || (j < n.size() && match[i][j + 1]);
            else
                match[i][j] = j < n.size() && (p[i] == '?' || p[i] == n[j]) && match[i + 1][j + 1];
        }
    }
    return match[0][0];
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string_view all(reinterpret_cast<const char*>(data), size);
    const std::size_t split = all.find('\0');
    if (split == std::string_view::npos)
        return 0;
    const std::string_view pattern = all.substr(0, split), name = all.substr(split + 1);
    const bool got = name_matches(pattern, name);
    if (pattern.size() <= 512 && name.size() <= 512 && got != reference_match(pattern, name))
        std::abort();
    return 0;
}
