// The host file search on POSIX systems.
#include "search/file_search.h"
#include "search/wildcard.h"

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>

namespace {

// The errors that say a name is not there, as opposed to not examinable.
bool is_absent(int error)
{
    return error == ENOENT || error == ENOTDIR;
}

enum class entry_kind { regular, other, absent, unexaminable };

// What a name leads to, links followed: a dangling link is absent.
entry_kind kind_of(int directory_fd, const char* name)
{
    struct stat st;
    if (::fstatat(directory_fd, name, &st, 0) == 0)
        return S_ISREG(st.st_mode) ? entry_kind::regular : entry_kind::other;
    return is_absent(errno) ? entry_kind::absent : entry_kind::unexaminable;
}

// An entry that exists but cannot be examined is handed over, so that its
// open reports it; only absent names and other kinds of entry are passed
// over.
bool is_handed_over(entry_kind kind)
{
    return kind == entry_kind::regular || kind == entry_kind::unexaminable;
}

struct directory_closer {
    void operator()(DIR* d) const noexcept
    {
        ::closedir(d);
    }
};

} // namespace

bool entry_exists(const char* name)
{
    struct stat st;
    return ::lstat(name, &st) == 0;
}

bool find_first(file_search& search, const char* argument)
{
    search = file_search{};
    const std::string_view pattern(argument);
    const std::size_t slash = pattern.rfind('/');
    const std::size_t name_start = slash == std::string_view::npos ? 0 : slash + 1;
    const std::string_view name_pattern = pattern.substr(name_start);

    // A name that exists is taken as it stands, never expanded a second
    // time; so is one without a wildcard, whether it exists or not.
    const bool literal = !has_wildcard(name_pattern) || entry_exists(argument);
    if (literal) {
        const entry_kind kind = kind_of(AT_FDCWD, argument);
        if (is_handed_over(kind)) {
            search.found.assign(pattern);
            return true;
        }
        search.miss = kind == entry_kind::other ? search_miss::not_regular : search_miss::no_such_file;
        return false;
    }

    search.miss = search_miss::no_matching_file;
    search.directory.assign(pattern.substr(0, name_start));
    const std::unique_ptr<DIR, directory_closer> dir(
        ::opendir(search.directory.empty() ? "." : search.directory.c_str()));
    if (!dir)
        return false;
    // A directory that stops being readable part way yields what was read.
    const bool dot_allowed = name_pattern.front() == '.';
    while (const dirent* entry = ::readdir(dir.get())) {
        const std::string_view name(entry->d_name);
        if ((name.front() == '.' && !dot_allowed) || !name_matches(name_pattern, name))
            continue;
        // The entry's own type spares a look-up, except for a link, which
        // counts as what it points to, and a type the file system leaves
        // unsaid.
        const bool take =
            entry->d_type == DT_REG || ((entry->d_type == DT_LNK || entry->d_type == DT_UNKNOWN) &&
                                        is_handed_over(kind_of(::dirfd(dir.get()), entry->d_name)));
        if (take)
            search.names.emplace_back(name);
    }
    std::sort(search.names.begin(), search.names.end());
    if (search.names.empty())
        return false;
    search.miss = search_miss::none;
    return find_next(search);
}
