// The folder listing the file search needs, on POSIX systems: names are
// compared and ordered by their bytes.
#include "host/directory.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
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

// Sorts `v` by the bytes of name(element). A folder of thousands of names
// is listed before any file is read, so its sort is on the critical path of
// a run over many small files: the first eight bytes of each name are
// ordered as one number, a byte at a time by counting (names of a folder
// mostly differ there), and only a run of names that share them is
// compared in full.
template <class T, class Name>
void sort_by_name(std::vector<T>& v, Name name)
{
    struct keyed {
        std::uint64_t key; // the first eight bytes, most significant first; zeros past the end
        std::uint32_t at;
    };
    std::vector<keyed> keys(v.size()), spare(v.size());
    for (std::size_t i = 0; i < v.size(); ++i) {
        const std::string_view n = name(v[i]);
        std::uint64_t key = 0;
        for (std::size_t b = 0; b < 8; ++b)
            key = key << 8 | (b < n.size() ? static_cast<unsigned char>(n[b]) : 0u);
        keys[i] = {key, static_cast<std::uint32_t>(i)};
    }
    // Least significant byte first, each pass stable.
    for (unsigned shift = 0; shift < 64; shift += 8) {
        std::array<std::size_t, 257> starts{};
        for (const keyed& k : keys)
            ++starts[((k.key >> shift) & 0xFF) + 1];
        if (starts[((keys.empty() ? 0 : keys[0].key >> shift) & 0xFF) + 1] == keys.size())
            continue; // every key has the same byte here
        for (std::size_t b = 1; b < starts.size(); ++b)
            starts[b] += starts[b - 1];
        for (const keyed& k : keys)
            spare[starts[(k.key >> shift) & 0xFF]++] = k;
        keys.swap(spare);
    }
    for (std::size_t i = 0; i < keys.size();) {
        std::size_t j = i + 1;
        while (j < keys.size() && keys[j].key == keys[i].key)
            ++j;
        if (j - i > 1)
            std::sort(keys.begin() + static_cast<std::ptrdiff_t>(i),
                      keys.begin() + static_cast<std::ptrdiff_t>(j),
                      [&](const keyed& a, const keyed& b) { return name(v[a.at]) < name(v[b.at]); });
        i = j;
    }
    std::vector<T> sorted;
    sorted.reserve(v.size());
    for (const keyed& k : keys)
        sorted.push_back(std::move(v[k.at]));
    v.swap(sorted);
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

bool ordinary_files(const std::string& directory, const std::function<bool(std::string_view)>& wanted,
                    std::vector<std::string>& names)
{
    const std::unique_ptr<DIR, directory_closer> dir(::opendir(directory.empty() ? "." : directory.c_str()));
    if (!dir)
        return false;
    // A directory that stops being readable part way yields what was read.
    std::vector<std::string> found;
    while (const dirent* entry = ::readdir(dir.get())) {
        const std::string_view name(entry->d_name);
        if (!wanted(name))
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
            found.emplace_back(name);
    }
    sort_by_name(found, [](const std::string& n) { return std::string_view(n); });
    names.insert(names.end(), std::make_move_iterator(found.begin()), std::make_move_iterator(found.end()));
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
    sort_by_name(entries, [](const folder_entry& e) { return std::string_view(e.name); });
    return true;
}

void compared_name(std::string_view name, std::u32string& out)
{
    out.assign(name.size(), U'\0');
    for (std::size_t i = 0; i < name.size(); ++i)
        out[i] = static_cast<unsigned char>(name[i]);
}

bool hides_dot_names()
{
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
