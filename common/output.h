// Standard output for the programs: one large buffer written through the
// host, and the first failed write remembered so that the run can say so.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

struct output_buffer {
    static constexpr std::size_t capacity = std::size_t{128} * 1024;
    char data[capacity];
    std::size_t used = 0;
    bool stopped = false; // a write failed, or the reader went away: output stops there
    std::string failure;  // why a write failed; empty when the reader went away
};

extern output_buffer standard_output;

// Writes out what is buffered; on failure records the error and drops it.
void flush_output();

// out_write's slow path, for text that does not fit in the buffer's room.
void out_write_large(const char* p, std::size_t n);

// True once a write has failed: nothing more will reach standard output.
inline bool output_stopped()
{
    return standard_output.stopped;
}

inline void out_write(const char* p, std::size_t n)
{
    output_buffer& out = standard_output;
    if (n == 0) // an empty view may have no data at all
        return;
    if (n <= output_buffer::capacity - out.used) {
        std::memcpy(out.data + out.used, p, n);
        out.used += n;
        return;
    }
    out_write_large(p, n);
}

inline void out_write(std::string_view s)
{
    out_write(s.data(), s.size());
}

inline void out_char(char c)
{
    output_buffer& out = standard_output;
    if (out.used == output_buffer::capacity)
        flush_output();
    out.data[out.used++] = c;
}

// Room for at least `n` (at most capacity) characters at the end of the
// buffer; the caller fills some and hands their count to out_commit.
inline char* out_reserve(std::size_t n)
{
    output_buffer& out = standard_output;
    if (n > output_buffer::capacity - out.used)
        flush_output();
    return out.data + out.used;
}

inline void out_commit(std::size_t n)
{
    standard_output.used += n;
}

// Writes `v` in decimal, right-aligned in `width` columns like printf's
// "%*lld": a wider number widens the field, nothing is cut. Returns the end.
// `dst` needs room for max(width, 20) characters.
inline char* format_number(char* dst, std::int64_t v, int width)
{
    char digits[20];
    int n = 0;
    std::uint64_t u = v < 0 ? 0 - static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v);
    do {
        digits[n++] = static_cast<char>('0' + u % 10);
        u /= 10;
    } while (u != 0);
    int len = n + (v < 0 ? 1 : 0);
    for (int i = len; i < width; ++i)
        *dst++ = ' ';
    if (v < 0)
        *dst++ = '-';
    while (n > 0)
        *dst++ = digits[--n];
    return dst;
}

// Writes `message` to standard error, after what standard output holds so
// far, so that a terminal shows both in the order they were made.
void tell_standard_error(std::string_view message);

// "PROGRAM: SUBJECT: WHAT" and a line feed on standard error, written in
// pieces: it needs no memory, for it may say that there was none.
void tell_about(std::string_view program, std::string_view subject, std::string_view what);

// Flushes standard output. If any write failed (other than to a reader that
// has gone away), tells standard error "<program>: write error: <reason>" and
// yields 1; otherwise 0.
int finish_output(std::string_view program_name);
