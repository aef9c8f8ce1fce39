// The folder listing the file search needs, on POSIX systems: a wildcard
// never matches a leading '.', and names are ordered by their bytes.
#include "host/directory.h"
#include "search/wildcard.h"

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>

namespace host {

namespace {

// The errors that say a name is not there, as opposed to not examinable.
bool is_absent(int error)
{
    return error == ENOENT || error == ENOTDIR;
}

entry_kind kind_at(int directory_fd, const char* name)
{
    struct stat st;
    if (::fstatat(directory_fd, name, &st, 0) == 0)
        return S_ISREG(st.st_mode)    ? entry_kind::regular
               : S_ISFIFO(st.st_mode) ? entry_kind::pipe
               : S_ISDIR(st.st_mode)  ? entry_kind::folder
                                      : entry_kind::other;
    return is_absent(errno) ? entry_kind::absent : entry_kind::unexaminable;
}

struct directory_closer {
    void operator()(DIR* d) const noexcept
    {
        ::closedir(d);
    }
};

} // namespace

entry_kind kind_of(const char* name)
{
    return kind_at(AT_FDCWD, name);
}

bool entry_exists(const char* name)
{
    struct stat st;
    return ::lstat(name, &st) == 0;
}

std::size_t name_start(std::string_view pattern)
{
    const std::size_t slash = pattern.rfind('/');
    return slash == std::string_view::npos ? 0 : slash + 1;
}

bool matching_files(const std::string& directory, std::string_view pattern, std::vector<std::string>& names)
{
    const std::unique_ptr<DIR, directory_closer> dir(::opendir(directory.empty() ? "." : directory.c_str()));
    if (!dir)
        return false;
    // A directory that stops being readable part way yields what was read.
    const bool dot_allowed = pattern.front() == '.';
    const std::size_t first = names.size();
    while (const dirent* entry = ::readdir(dir.get())) {
        const std::string_view name(entry->d_name);
        if ((name.front() == '.' && !dot_allowed) ||
            !wildcard_match(pattern, name, [](char a, char b) { return a == b; }))
            continue;
        // The entry's own type spares a look-up, except for a link, which
        // counts as what it points to, and a type the file system leaves
        // unsaid. One that cannot be examined is handed over, so that its
        // open reports it.
        bool take = entry->d_type == DT_REG;
        if (entry->d_type == DT_LNK || entry->d_type == DT_UNKNOWN) {
            const entry_kind kind = kind_at(::dirfd(dir.get()), entry->d_name);
            take = kind == entry_kind::regular || kind == entry_kind::unexaminable;
        }
        if (take)
            names.emplace_back(name);
    }
    std::sort(names.begin() + static_cast<std::ptrdiff_t>(first), names.end());
    return true;
}

bool list_folder(const std::string& path, std::vector<folder_entry>& entries)
{
    const std::unique_ptr<DIR, directory_closer> dir(::opendir(path.c_str()));
    if (!dir)
        return false;
    while (const dirent* entry = ::readdir(dir.get())) {
        const std::string_view name(entry->d_name);
        if (name == "." || name == "..")
            continue;
        unsigned char type = entry->d_type;
        if (type == DT_UNKNOWN) {
            // The file system leaves it unsaid: asked, links not followed.
            struct stat st;
            type = ::fstatat(::dirfd(dir.get()), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 ? DT_UNKNOWN
                   : S_ISREG(st.st_mode)                                                       ? DT_REG
                   : S_ISDIR(st.st_mode)                                                       ? DT_DIR
                                                                                               : DT_UNKNOWN;
        }
        const folder_entry::type kind = type == DT_REG   ? folder_entry::type::regular
                                        : type == DT_DIR ? folder_entry::type::folder
                                                         : folder_entry::type::other;
        entries.push_back({std::string(name), kind, name.front() == '.'});
    }
    std::sort(entries.begin(), entries.end(),
              [](const folder_entry& a, const folder_entry& b) { return a.name < b.name; });
    return true;
}

bool has_extension(std::string_view name, std::string_view extension)
{
    return name.size() > extension.size() && name.substr(name.size() - extension.size()) == extension;
}

char folder_separator()
{
    return '/';
}

} // namespace host
