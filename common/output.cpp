#include "output.h"

#include <cerrno>
#include <string>
#include <unistd.h>

output_buffer standard_output;

namespace {

void write_all(const char* p, std::size_t n)
{
    output_buffer& out = standard_output;
    while (n > 0 && out.error == 0) {
        ssize_t done = ::write(STDOUT_FILENO, p, n);
        if (done < 0) {
            if (errno != EINTR)
                out.error = errno;
            continue;
        }
        if (done == 0) {
            out.error = EIO;
            continue;
        }
        p += done;
        n -= static_cast<std::size_t>(done);
    }
}

} // namespace

void flush_output()
{
    output_buffer& out = standard_output;
    write_all(out.data, out.used);
    out.used = 0;
}

void out_write_large(const char* p, std::size_t n)
{
    output_buffer& out = standard_output;
    std::size_t room = output_buffer::capacity - out.used;
    std::memcpy(out.data + out.used, p, room);
    out.used += room;
    p += room;
    n -= room;
    flush_output();
    if (n >= output_buffer::capacity) {
        write_all(p, n);
        return;
    }
    std::memcpy(out.data, p, n);
    out.used = n;
}

void tell_standard_error(std::string_view message)
{
    flush_output();
    while (!message.empty()) {
        ssize_t done = ::write(STDERR_FILENO, message.data(), message.size());
        if (done < 0 && errno == EINTR)
            continue;
        if (done <= 0)
            return; // nowhere left to tell
        message.remove_prefix(static_cast<std::size_t>(done));
    }
}

int finish_output(std::string_view program_name)
{
    flush_output();
    int error = standard_output.error;
    // A reader that closed the pipe wants no more; that is no failure.
    if (error == 0 || error == EPIPE)
        return 0;
    std::string message(program_name);
    message += ": write error: ";
    message += std::strerror(error);
    message += '\n';
    tell_standard_error(message);
    return 1;
}
