// The folder listing the file search needs, on Windows, where no shell
// expands a pattern and the program's own search is the only one a user
// has. As on DOS: a pattern's folder ends at its last '\' or '/', or after a
// drive alone ("C:*.c"); matching ignores case; hidden and system files,
// folders, devices, and links that lead to no ordinary file are passed over.
#include "host/directory.h"
#include "host/host_windows.h"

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
    const bool disk = ::GetFileType(h) == FILE_TYPE_DISK && ::GetFileInformationByHandle(h, &info);
    ::CloseHandle(h);
    if (!disk)
        return entry_kind::other;
    return (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? entry_kind::folder : entry_kind::regular;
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

bool ordinary_files(const std::string& directory, const std::function<bool(std::string_view)>& wanted,
                    std::vector<std::string>& names)
{
    const std::wstring folder = widen(directory);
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
        if (!wanted(narrow(name)))
            continue;
        std::wstring key = upper_case(name);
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

void compared_name(std::string_view name, std::u32string& out)
{
    const std::wstring key = upper_case(widen(name));
    out.assign(key.size(), U'\0');
    for (std::size_t i = 0; i < key.size(); ++i)
        out[i] = static_cast<char32_t>(static_cast<std::uint16_t>(key[i]));
}

bool hides_dot_names()
{
    return false;
}

bool list_folder(const std::string& path, std::vector<folder_entry>& entries)
{
    std::wstring pattern = widen(path);
    if (!pattern.empty() && pattern.back() != L'\\' && pattern.back() != L'/' && pattern.back() != L':')
        pattern += L'\\';
    WIN32_FIND_DATAW data;
    HANDLE h = ::FindFirstFileExW((pattern + L"*").c_str(), FindExInfoBasic, &data, FindExSearchNameMatch,
                                  nullptr, 0);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    // The order matches are handed over in: ordinal ignoring case, ties in
    // ordinal order.
    std::vector<std::pair<std::pair<std::wstring, std::wstring>, folder_entry>> found;
    do {
        const std::wstring name(data.cFileName);
        if (name == L"." || name == L"..")
            continue;
        const DWORD a = data.dwFileAttributes;
        const folder_entry::type kind = (a & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE)) != 0
                                            ? folder_entry::type::other
                                        : (a & FILE_ATTRIBUTE_DIRECTORY) != 0 ? folder_entry::type::folder
                                                                              : folder_entry::type::regular;
        const bool hidden =
            name.front() == L'.' || (a & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM)) != 0;
        found.push_back({{upper_case(name), name}, {narrow(name), kind, hidden}});
    } while (::FindNextFileW(h, &data));
    ::FindClose(h);
    std::sort(found.begin(), found.end(), [](const auto& x, const auto& y) { return x.first < y.first; });
    for (auto& f : found)
        entries.push_back(std::move(f.second));
    return true;
}

bool has_extension(std::string_view name, std::string_view extension)
{
    if (name.size() <= extension.size())
        return false;
    const std::string_view end = name.substr(name.size() - extension.size());
    for (std::size_t i = 0; i < end.size(); ++i) {
        const auto fold = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; };
        if (fold(end[i]) != fold(extension[i]))
            return false;
    }
    return true;
}

char folder_separator()
{
    return '\\';
}

} // namespace host
