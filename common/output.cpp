/*
 * Passes buffered bytes out through write_all, which gives them to a capture if one is set and
 * otherwise writes them to the host until a write fails. Its callers hand over whole multiples of
 * capacity when the buffer fills, and leave used below capacity. After a failure bytes are dropped
 * silently; finish_output reports the stored reason at the end.
 */
#include "output.h"

#include "host/host.h"

output_buffer standard_output;

namespace {

void write_all(output_buffer& out, const char* p, std::size_t n)
{
    // An empty write has no last byte: p[n - 1] would lie before the text.
    if (n == 0)
        return;
    out.passed += n;
    out.last = p[n - 1];
    if (out.capture != nullptr) {
        out.capture->take_bytes(p, n);
        return;
    }
    if (out.stopped)
        return;
    std::string reason;
    switch (host::write(host::stream::output, p, n, reason)) {
    case host::write_status::done:
        return;
    case host::write_status::reader_gone:
        out.stopped = true;
        return;
    case host::write_status::failed:
        out.stopped = true;
        // Must not stay empty, since finish_output takes an empty failure as success.
        out.failure = reason.empty() ? "unknown error" : reason;
        return;
    }
}

} // namespace

void flush_output(output_buffer& out)
{
    write_all(out, out.data, out.used);
    out.used = 0;
}

void write_full_buffer(output_buffer& out)
{
    write_all(out, out.data, output_buffer::capacity);
    out.used -= output_buffer::capacity;
    std::memmove(out.data, out.data + output_buffer::capacity, out.used);
}

void out_write_large(output_buffer& out, const char* p, std::size_t n)
{
    // Topping up first keeps writes on capacity boundaries: with used at 131000, room is 72, so a
    // 200-byte text sends 131072 bytes and keeps 128.
    const std::size_t room = output_buffer::capacity - out.used;
    std::memcpy(out.data + out.used, p, room);
    out.used = output_buffer::capacity;
    p += room;
    n -= room;
    flush_output(out);
    // Whole buffers' worth straight from the caller's text, the rest kept.
    const std::size_t whole = n - n % output_buffer::capacity;
    write_all(out, p, whole);
    std::memcpy(out.data, p + whole, n - whole);
    out.used = n - whole;
}

void tell_standard_error(output_buffer& out, std::string_view message)
{
    flush_output(out);
    std::string ignored; // nowhere left to tell
    host::write(host::stream::error, message.data(), message.size(), ignored);
}

void tell_about(output_buffer& out, std::string_view program, std::string_view subject, std::string_view what)
{
    for (std::string_view piece :
         {program, std::string_view(": "), subject, std::string_view(": "), what, std::string_view("\n")})
        tell_standard_error(out, piece);
}

int finish_output(output_buffer& out, std::string_view program_name)
{
    // Comes before the test because this last write can itself fail.
    flush_output(out);
    // A reader that went away wants no more; that is no failure.
    if (out.failure.empty())
        return 0;
    tell_about(out, program_name, "write error", out.failure);
    return 1;
}
