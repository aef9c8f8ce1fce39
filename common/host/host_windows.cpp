// The host on Windows: names are UTF-8 inside and UTF-16 at the system's
// wide API; every line feed written goes out as CR LF; text for a console
// goes through the console's wide API, text for a pipe or a file as UTF-8.
#include "host/host_windows.h"
#include "host/host.h"

#include <new>
#include <vector>
#include <windows.h>

namespace host {

std::wstring widen(std::string_view utf8)
{
    if (utf8.empty())
        return {};
    const int n = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(n), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), n);
    return wide;
}

std::string narrow(std::wstring_view wide)
{
    if (wide.empty())
        return {};
    const int n = ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0,
                                        nullptr, nullptr);
    std::string utf8(static_cast<std::size_t>(n), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), utf8.data(), n, nullptr,
                          nullptr);
    return utf8;
}

namespace {

HANDLE handle_of(file f)
{
    return reinterpret_cast<HANDLE>(f);
}

// An ordinary file on a disk, not a folder, a console, a printer or a pipe.
bool is_disk_file(HANDLE h, std::uint64_t& size)
{
    BY_HANDLE_FILE_INFORMATION info;
    if (::GetFileType(h) != FILE_TYPE_DISK || !::GetFileInformationByHandle(h, &info) ||
        (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
        return false;
    size = std::uint64_t{info.nFileSizeHigh} << 32 | info.nFileSizeLow;
    return true;
}

std::string message_of(DWORD error)
{
    wchar_t* text = nullptr;
    const DWORD n = ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                         FORMAT_MESSAGE_IGNORE_INSERTS,
                                     nullptr, error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::string message = n > 0 ? narrow(std::wstring_view(text, n)) : "error " + std::to_string(error);
    if (text)
        ::LocalFree(text);
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == ' '))
        message.pop_back();
    return message;
}

// The bytes of a UTF-8 sequence cut by the end of a write, kept for the
// next one, for each stream that goes to a console.
std::string pending_utf8[2];

bool is_console(HANDLE h)
{
    DWORD mode;
    return ::GetFileType(h) == FILE_TYPE_CHAR && ::GetConsoleMode(h, &mode);
}

// How many bytes at the end of `text` begin a sequence not yet complete.
std::size_t incomplete_tail(std::string_view text)
{
    for (std::size_t back = 1; back <= 3 && back <= text.size(); ++back) {
        const auto ch = static_cast<unsigned char>(text[text.size() - back]);
        if ((ch & 0xC0) == 0x80)
            continue; // a continuation byte: look further back
        const std::size_t length = ch >= 0xF0 ? 4 : ch >= 0xE0 ? 3 : ch >= 0xC0 ? 2 : 1;
        return length > back ? back : 0;
    }
    return 0;
}

} // namespace

file open_regular(const char* name, std::uint64_t& size)
{
    // Without FILE_FLAG_BACKUP_SEMANTICS a folder does not open; what does
    // open is checked, so that a device or a pipe is never read.
    HANDLE h = ::CreateFileW(widen(name).c_str(), GENERIC_READ,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                             FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return no_file;
    if (!is_disk_file(h, size)) {
        ::CloseHandle(h);
        return no_file;
    }
    return reinterpret_cast<file>(h);
}

file open_named(const char* name, std::uint64_t& size, bool& regular)
{
    regular = true;
    return open_regular(name, size);
}

file open_standard_input(file_place& place)
{
    HANDLE mine = nullptr;
    const HANDLE in = ::GetStdHandle(STD_INPUT_HANDLE);
    if (in == nullptr || in == INVALID_HANDLE_VALUE ||
        !::DuplicateHandle(::GetCurrentProcess(), in, ::GetCurrentProcess(), &mine, 0, FALSE,
                           DUPLICATE_SAME_ACCESS))
        return no_file;
    LARGE_INTEGER size{}, at{};
    const LARGE_INTEGER zero{};
    if (::GetFileType(mine) == FILE_TYPE_DISK && ::GetFileSizeEx(mine, &size) &&
        ::SetFilePointerEx(mine, zero, &at, FILE_CURRENT)) {
        place.regular = true;
        place.size = static_cast<std::uint64_t>(size.QuadPart);
        place.offset = static_cast<std::uint64_t>(at.QuadPart);
    }
    return reinterpret_cast<file>(mine);
}

std::ptrdiff_t read(file f, unsigned char* p, std::size_t n)
{
    DWORD got = 0;
    if (::ReadFile(handle_of(f), p, static_cast<DWORD>(n), &got, nullptr))
        return static_cast<std::ptrdiff_t>(got);
    // The writing end of a pipe closed: the end of the text.
    return ::GetLastError() == ERROR_BROKEN_PIPE ? 0 : -1;
}

std::ptrdiff_t read_at(file f, std::uint64_t offset, unsigned char* p, std::size_t n)
{
    // On a handle opened for synchronous reads the offset in OVERLAPPED is
    // where this read starts; the call still waits for it to end.
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD got = 0;
    if (::ReadFile(handle_of(f), p, static_cast<DWORD>(n), &got, &at))
        return static_cast<std::ptrdiff_t>(got);
    // Reading from at or past the end fails on Windows: that is the end.
    return ::GetLastError() == ERROR_HANDLE_EOF ? 0 : -1;
}

bool seek(file f, std::uint64_t offset)
{
    LARGE_INTEGER to{};
    to.QuadPart = static_cast<LONGLONG>(offset);
    return ::GetFileType(handle_of(f)) == FILE_TYPE_DISK && to.QuadPart >= 0 &&
           ::SetFilePointerEx(handle_of(f), to, nullptr, FILE_BEGIN);
}

void close(file f)
{
    ::CloseHandle(handle_of(f));
}

bool standard_input_is_terminal()
{
    return is_console(::GetStdHandle(STD_INPUT_HANDLE));
}

void own_file_table()
{
    // Windows keeps one handle table for the whole process: there is no
    // table of a thread's own to take.
}

unsigned processors_available()
{
    DWORD_PTR process = 0, system = 0;
    if (::GetProcessAffinityMask(::GetCurrentProcess(), &process, &system) == 0 || process == 0)
        return 1;
    unsigned n = 0;
    for (; process != 0; process &= process - 1)
        ++n;
    return n;
}

std::uint64_t address_space_left()
{
    // A process has no limit of its own on what it maps (a job object's
    // limit is on memory committed, which is not known ahead).
    return 0;
}

void bound_threads(std::size_t, unsigned)
{
    // A thread's stack is reserved, not committed, and the heap has no
    // pools of a thread's own: nothing to bound.
}

namespace {

// Writes `n` bytes to a pipe or a file, every line feed as CR LF, through a
// buffer of its own: a write needs no memory, for it may say there was none.
write_status write_bytes(HANDLE h, const char* p, std::size_t n, std::string& error)
{
    char chunk[32768];
    while (n > 0) {
        std::size_t used = 0, taken = 0;
        for (; taken < n && used + 2 <= sizeof chunk; ++taken) {
            if (p[taken] == '\n')
                chunk[used++] = '\r';
            chunk[used++] = p[taken];
        }
        p += taken;
        n -= taken;
        for (const char* q = chunk; used > 0;) {
            DWORD done = 0;
            if (!::WriteFile(h, q, static_cast<DWORD>(used), &done, nullptr)) {
                const DWORD why = ::GetLastError();
                // A reader that closed the pipe wants no more; that is no failure.
                if (why == ERROR_BROKEN_PIPE || why == ERROR_NO_DATA || why == ERROR_PIPE_NOT_CONNECTED)
                    return write_status::reader_gone;
                error = message_of(why);
                return write_status::failed;
            }
            q += done;
            used -= done;
        }
    }
    return write_status::done;
}

// The same for a console, through its wide API: the UTF-8 of a sequence cut
// by the end of a write waits for the next.
write_status write_console(HANDLE h, stream s, const char* p, std::size_t n, std::string& error)
{
    std::string text;
    text.reserve(n + n / 16);
    for (std::size_t i = 0; i < n; ++i) {
        if (p[i] == '\n')
            text.push_back('\r');
        text.push_back(p[i]);
    }
    std::string& pending = pending_utf8[s == stream::output ? 0 : 1];
    pending += text;
    const std::size_t keep = incomplete_tail(pending);
    const std::wstring wide = widen(std::string_view(pending).substr(0, pending.size() - keep));
    pending.erase(0, pending.size() - keep);
    DWORD done = 0;
    if (!wide.empty() && !::WriteConsoleW(h, wide.data(), static_cast<DWORD>(wide.size()), &done, nullptr)) {
        error = message_of(::GetLastError());
        return write_status::failed;
    }
    return write_status::done;
}

} // namespace

write_status write(stream s, const char* p, std::size_t n, std::string& error)
{
    const HANDLE h = ::GetStdHandle(s == stream::output ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
    try {
        if (h == nullptr || h == INVALID_HANDLE_VALUE) {
            error = message_of(ERROR_INVALID_HANDLE);
            return write_status::failed;
        }
        return is_console(h) ? write_console(h, s, p, n, error) : write_bytes(h, p, n, error);
    } catch (const std::bad_alloc&) {
        // What a console or a message needs could not be had: the write
        // failed, for a reason the caller names.
        return write_status::failed;
    }
}

} // namespace host
