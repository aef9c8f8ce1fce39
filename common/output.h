// Standard output for the programs: a large buffer written through the
// host, and the first failed write remembered so that the run can say so.
// The process has one, standard_output; a handler writes through the one
// its sink names (see driver.h).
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

// The process's own writer of standard output.
extern output_buffer standard_output;

// Writes out what is buffered; on failure records the error and drops it.
void flush_output(output_buffer& out);

// out_write's slow path, for text that does not fit in the buffer's room.
void out_write_large(output_buffer& out, const char* p, std::size_t n);

// True once a write has failed: nothing more will reach standard output.
inline bool output_stopped(const output_buffer& out)
{
    return out.stopped;
}

inline void out_write(output_buffer& out, const char* p, std::size_t n)
{
    if (n == 0) // an empty view may have no data at all
        return;
    if (n <= output_buffer::capacity - out.used) {
        std::memcpy(out.data + out.used, p, n);
        out.used += n;
        return;
    }
    out_write_large(out, p, n);
}

inline void out_write(output_buffer& out, std::string_view s)
{
    out_write(out, s.data(), s.size());
}

inline void out_char(output_buffer& out, char c)
{
    if (out.used == output_buffer::capacity)
        flush_output(out);
    out.data[out.used++] = c;
}

// Room for at least `n` (at most capacity) characters at the end of the
// buffer; the caller fills some and hands their count to out_commit.
inline char* out_reserve(output_buffer& out, std::size_t n)
{
    if (n > output_buffer::capacity - out.used)
        flush_output(out);
    return out.data + out.used;
}

inline void out_commit(output_buffer& out, std::size_t n)
{
    out.used += n;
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

// Writes `message` to standard error, after what `out` holds so far, so
// that a terminal shows both in the order they were made.
void tell_standard_error(output_buffer& out, std::string_view message);

// "PROGRAM: SUBJECT: WHAT" and a line feed on standard error, after what
// `out` holds, written in pieces: it needs no memory, for it may say that
// there was none.
void tell_about(output_buffer& out, std::string_view program, std::string_view subject,
                std::string_view what);

// Flushes `out`. If any write failed (other than to a reader that has gone
// away), tells standard error "<program>: write error: <reason>" and yields
// 1; otherwise 0.
int finish_output(output_buffer& out, std::string_view program_name);
