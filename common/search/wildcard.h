// The wildcard rules both hosts' searches share: '*' stands for any run of
// characters, '?' for exactly one, every other character for itself, as
// `same` compares them (exactly on POSIX, ignoring case on Windows).
#pragma once

#include <cstddef>
#include <string_view>

template <class Char, class Same>
bool wildcard_match(std::basic_string_view<Char> pattern, std::basic_string_view<Char> name, Same same)
{
    // Greedy matching that backs up only to the last star: linear in
    // practice and never exponential.
    constexpr std::size_t none = std::basic_string_view<Char>::npos;
    std::size_t p = 0, n = 0;
    std::size_t star = none, star_name = 0;
    while (n < name.size()) {
        if (p < pattern.size() && pattern[p] == Char('*')) {
            star = p++;
            star_name = n;
        } else if (p < pattern.size() && (pattern[p] == Char('?') || same(pattern[p], name[n]))) {
            ++p;
            ++n;
        } else if (star != none) {
            p = star + 1;
            n = ++star_name;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == Char('*'))
        ++p;
    return p == pattern.size();
}

inline bool has_wildcard(std::string_view pattern)
{
    return pattern.find_first_of("*?") != std::string_view::npos;
}
