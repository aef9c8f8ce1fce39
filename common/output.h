// Standard output for the programs: a large buffer written through the
// host, and the first failed write remembered so that the run can say so.
// The process has one, standard_output; a handler writes through the one
// its sink names (see driver.h).
//
// A buffer writes exactly `capacity` bytes each time it fills, and what it
// holds when a message is said or the run ends; so where the writes fall
// depends only on the bytes and the messages, not on how they were handed
// over. Output made on another thread and written later (see job_window.h)
// is then written exactly as it would have been at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>

// Where a buffer's output goes instead of standard output: to be written
// later, in the run's order, by the thread that writes (see job_window.h).
struct output_capture {
    virtual void take_bytes(const char* p, std::size_t n) = 0;
    // A message for standard error, "PROGRAM: SUBJECT: WHAT".
    virtual void take_message(std::string_view subject, std::string_view what) = 0;
    // Work on what the whole run shares, done in the run's order.
    virtual void take_work(std::function<void()> work) = 0;
    // The handler's memory ran out for the last time: what it writes from
    // here on says so.
    virtual void take_shortage() {}

  protected:
    ~output_capture() = default;
};

struct output_buffer {
    static constexpr std::size_t capacity = std::size_t{128} * 1024;
    // The most out_reserve may ask for: room past `capacity`, so that a
    // reserve never makes the buffer write early.
    static constexpr std::size_t reserve_limit = 8192;
    char data[capacity + reserve_limit];
    std::size_t used = 0;              // below capacity between calls
    std::uint64_t passed = 0;          // bytes handed on so far: written, captured, or dropped once stopped
    char last = 0;                     // the last of them
    bool stopped = false;              // a write failed, or the reader went away: output stops there
    std::string failure;               // why a write failed; empty when the reader went away
    output_capture* capture = nullptr; // set: its bytes go there, not to standard output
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
    if (n < output_buffer::capacity - out.used) {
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

// Writes the buffer's first `capacity` bytes and keeps the rest.
void write_full_buffer(output_buffer& out);

inline void out_char(output_buffer& out, char c)
{
    out.data[out.used++] = c;
    if (out.used == output_buffer::capacity)
        write_full_buffer(out);
}

// Room for `n` (at most reserve_limit) characters at the end of the
// buffer; the caller fills some and hands their count to out_commit.
inline char* out_reserve(output_buffer& out, [[maybe_unused]] std::size_t n)
{
    // used < capacity, so the room is more than reserve_limit.
    return out.data + out.used;
}

inline void out_commit(output_buffer& out, std::size_t n)
{
    out.used += n;
    if (out.used >= output_buffer::capacity)
        write_full_buffer(out);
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
