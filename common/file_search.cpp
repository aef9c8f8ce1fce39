#include "file_search.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace {

bool has_wildcard(std::string_view pattern)
{
    return pattern.find_first_of("*?") != std::string_view::npos;
}

// Follows a link to what it points to; a dangling link is no file.
bool is_ordinary_file(const std::string& path)
{
    std::error_code ec;
    return std::filesystem::is_regular_file(path, ec);
}

} // namespace

bool name_matches(std::string_view pattern, std::string_view name)
{
    // Greedy matching that backs up only to the last star: linear in
    // practice and never exponential.
    std::size_t p = 0, n = 0;
    std::size_t star = std::string_view::npos, star_name = 0;
    while (n < name.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            star_name = n;
        } else if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == name[n])) {
            ++p;
            ++n;
        } else if (star != std::string_view::npos) {
            p = star + 1;
            n = ++star_name;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*')
        ++p;
    return p == pattern.size();
}

bool find_first(file_search& search, std::string_view pattern)
{
    search = file_search{};
    std::size_t slash = pattern.rfind('/');
    std::size_t name_start = slash == std::string_view::npos ? 0 : slash + 1;
    search.directory.assign(pattern.substr(0, name_start));
    std::string_view name_pattern = pattern.substr(name_start);
    if (name_pattern.empty())
        return false;

    if (!has_wildcard(name_pattern)) {
        // A plain name costs one look-up, however many are given.
        search.found.assign(pattern);
        return is_ordinary_file(search.found);
    }

    // A directory that cannot be read, or stops being readable part way,
    // yields what was read of it.
    namespace fs = std::filesystem;
    std::error_code ec;
    const bool dot_allowed = name_pattern.front() == '.';
    for (auto it = fs::directory_iterator(search.directory.empty() ? "." : search.directory, ec);
         !ec && it != fs::directory_iterator(); it.increment(ec)) {
        std::string name = it->path().filename().string();
        if ((name.front() == '.' && !dot_allowed) || !name_matches(name_pattern, name))
            continue;
        // The entry's own type spares a look-up, except for a link, which
        // counts as what it points to.
        std::error_code type_ec;
        if (it->is_regular_file(type_ec))
            search.names.push_back(std::move(name));
    }
    std::sort(search.names.begin(), search.names.end());
    return find_next(search);
}

bool find_next(file_search& search)
{
    if (search.next == search.names.size())
        return false;
    search.found = search.directory;
    search.found += search.names[search.next++];
    return true;
}
