#include "file_search.h"

#include <algorithm>
#include <dirent.h>
#include <sys/stat.h>

namespace {

bool has_wildcard(std::string_view pattern)
{
    return pattern.find_first_of("*?") != std::string_view::npos;
}

// Follows a link to what it points to; a dangling link is no file.
bool is_ordinary_file(const std::string& path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

struct directory_handle {
    DIR* dir;
    ~directory_handle()
    {
        if (dir)
            ::closedir(dir);
    }
};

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

    directory_handle handle{::opendir(search.directory.empty() ? "." : search.directory.c_str())};
    if (!handle.dir)
        return false;
    bool dot_allowed = name_pattern.front() == '.';
    while (const dirent* entry = ::readdir(handle.dir)) {
        std::string_view name = entry->d_name;
        if (name.front() == '.' && !dot_allowed)
            continue;
        if (name_matches(name_pattern, name))
            search.entries.push_back({std::string(name), entry->d_type});
    }
    std::sort(search.entries.begin(), search.entries.end(),
              [](const search_entry& a, const search_entry& b) { return a.name < b.name; });
    return find_next(search);
}

bool find_next(file_search& search)
{
    while (search.next < search.entries.size()) {
        const search_entry& entry = search.entries[search.next++];
        search.found = search.directory;
        search.found += entry.name;
        // The entry's type saves a stat for plain files; links and unknown
        // types are looked up, everything else is passed over.
        if (entry.type == DT_REG)
            return true;
        if ((entry.type == DT_LNK || entry.type == DT_UNKNOWN) && is_ordinary_file(search.found))
            return true;
    }
    return false;
}
