// The host file search on Windows, where no shell expands a pattern and the
// program's own search is the only one a user has. As on DOS: a pattern's
// folder ends at its last '\' or '/', or after a drive alone ("C:*.c");
// matching ignores case; hidden and system files, folders, devices, and
// links that lead to no ordinary file are passed over.
#include "host/host_windows.h"
#include "search/file_search.h"
#include "search/wildcard.h"

#include <algorithm>
#include <utility>
#include <windows.h>

namespace {

std::wstring upper_case(std::wstring s)
{
    if (!s.empty())
        ::CharUpperBuffW(s.data(), static_cast<DWORD>(s.size()));
    return s;
}

bool is_absent(DWORD error)
{
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND || error == ERROR_INVALID_NAME ||
           error == ERROR_BAD_NETPATH || error == ERROR_BAD_NET_NAME || error == ERROR_INVALID_DRIVE;
}

enum class entry_kind { regular, other, absent, unexaminable };

// What a name leads to, links followed: opened for no access at all, which
// needs no permission and cannot block.
entry_kind kind_of(const std::wstring& path)
{
    HANDLE h = ::CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                             OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return is_absent(::GetLastError()) ? entry_kind::absent : entry_kind::unexaminable;
    BY_HANDLE_FILE_INFORMATION info;
    const bool regular = ::GetFileType(h) == FILE_TYPE_DISK && ::GetFileInformationByHandle(h, &info) &&
                         (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
    ::CloseHandle(h);
    return regular ? entry_kind::regular : entry_kind::other;
}

// Where the folder part of a pattern ends.
std::size_t name_start(std::string_view pattern)
{
    const std::size_t slash = pattern.find_last_of("\\/");
    if (slash != std::string_view::npos)
        return slash + 1;
    const bool drive = pattern.size() >= 2 && pattern[1] == ':' &&
                       ((pattern[0] >= 'A' && pattern[0] <= 'Z') || (pattern[0] >= 'a' && pattern[0] <= 'z'));
    return drive ? 2 : 0;
}

} // namespace

bool entry_exists(const char* name)
{
    return ::GetFileAttributesW(host::widen(name).c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool find_first(file_search& search, const char* argument)
{
    search = file_search{};
    const std::string_view pattern(argument);
    const std::size_t start = name_start(pattern);
    const std::string_view name_pattern = pattern.substr(start);

    // A name that exists, or one without a wildcard, is taken as typed.
    if (!has_wildcard(name_pattern) || entry_exists(argument)) {
        const entry_kind kind = kind_of(host::widen(pattern));
        if (kind == entry_kind::regular || kind == entry_kind::unexaminable) {
            search.found.assign(pattern);
            return true;
        }
        search.miss = kind == entry_kind::other ? search_miss::not_regular : search_miss::no_such_file;
        return false;
    }

    search.miss = search_miss::no_matching_file;
    search.directory.assign(pattern.substr(0, start));
    const std::wstring folder = host::widen(search.directory);
    const std::wstring wanted = upper_case(host::widen(name_pattern));
    WIN32_FIND_DATAW data;
    // Basic information: no 8.3 short name, which therefore never matches.
    HANDLE h = ::FindFirstFileExW((folder + L"*").c_str(), FindExInfoBasic, &data, FindExSearchNameMatch,
                                  nullptr, 0);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    // Sorted as the matches are handed over: ordinal ignoring case, ties in
    // ordinal order, so that the order does not depend on the disk.
    std::vector<std::pair<std::wstring, std::wstring>> found;
    constexpr DWORD passed_over =
        FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_DEVICE;
    do {
        if (data.dwFileAttributes & passed_over)
            continue;
        const std::wstring name(data.cFileName);
        std::wstring key = upper_case(name);
        if (!wildcard_match(std::wstring_view(wanted), std::wstring_view(key),
                            [](wchar_t a, wchar_t b) { return a == b; }))
            continue;
        if ((data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) &&
            kind_of(folder + name) != entry_kind::regular)
            continue;
        found.emplace_back(std::move(key), name);
    } while (::FindNextFileW(h, &data));
    ::FindClose(h);
    std::sort(found.begin(), found.end());
    for (const auto& f : found)
        search.names.push_back(host::narrow(f.second));
    if (search.names.empty())
        return false;
    search.miss = search_miss::none;
    return find_next(search);
}
