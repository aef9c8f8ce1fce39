// The folder listing the file search needs, on Windows, where no shell
// expands a pattern and the program's own search is the only one a user
// has. As on DOS: a pattern's folder ends at its last '\' or '/', or after a
// drive alone ("C:*.c"); matching ignores case; hidden and system files,
// folders, devices, and links that lead to no ordinary file are passed over.
#include "host/directory.h"
#include "host/host_windows.h"
#include "search/wildcard.h"

#include <algorithm>
#include <utility>
#include <windows.h>

namespace host {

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

// What a name leads to, links followed: opened for no access at all, which
// needs no permission and cannot block.
entry_kind kind_of_wide(const std::wstring& path)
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

} // namespace

entry_kind kind_of(const char* name)
{
    return kind_of_wide(widen(name));
}

bool entry_exists(const char* name)
{
    return ::GetFileAttributesW(widen(name).c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::size_t name_start(std::string_view pattern)
{
    const std::size_t slash = pattern.find_last_of("\\/");
    if (slash != std::string_view::npos)
        return slash + 1;
    const bool drive = pattern.size() >= 2 && pattern[1] == ':' &&
                       ((pattern[0] >= 'A' && pattern[0] <= 'Z') || (pattern[0] >= 'a' && pattern[0] <= 'z'));
    return drive ? 2 : 0;
}

bool matching_files(const std::string& directory, std::string_view pattern, std::vector<std::string>& names)
{
    const std::wstring folder = widen(directory);
    const std::wstring wanted = upper_case(widen(pattern));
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
            kind_of_wide(folder + name) != entry_kind::regular)
            continue;
        found.emplace_back(std::move(key), name);
    } while (::FindNextFileW(h, &data));
    ::FindClose(h);
    std::sort(found.begin(), found.end());
    for (const auto& f : found)
        names.push_back(narrow(f.second));
    return true;
}

} // namespace host
