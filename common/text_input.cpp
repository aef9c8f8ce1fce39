// Reading a file as DOS text, a large block at a time.
#include "driver.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The kernel copies into a page-aligned buffer several times faster than
// into one that malloc's header has shifted.
constexpr std::size_t buffer_alignment = 4096;

// Cuts the block at a Ctrl-Z and squeezes out every carriage return; returns
// the new length.
std::size_t clean_block(text_input& in, std::size_t n)
{
    unsigned char* p = in.buffer.get();
    if (auto* z = static_cast<unsigned char*>(std::memchr(p, 0x1A, n))) {
        n = static_cast<std::size_t>(z - p);
        in.at_end = true;
    }
    auto* cr = static_cast<unsigned char*>(std::memchr(p, '\r', n));
    if (!cr)
        return n;
    unsigned char* out = cr;
    for (const unsigned char* q = cr + 1; q < p + n; ++q) {
        if (*q != '\r')
            *out++ = *q;
    }
    return static_cast<std::size_t>(out - p);
}

} // namespace

void text_input::buffer_deleter::operator()(unsigned char* p) const noexcept
{
    std::free(p);
}

text_input::~text_input()
{
    if (fd >= 0)
        ::close(fd);
}

namespace {

// Takes `fd` into `in` with a fresh buffer; closes it when none can be had.
bool adopt(text_input& in, int fd)
{
    in.buffer.reset(static_cast<unsigned char*>(std::aligned_alloc(buffer_alignment, text_block_size)));
    if (!in.buffer) {
        ::close(fd);
        return false;
    }
    in.fd = fd;
    return true;
}

} // namespace

bool open_text(text_input& in, const char* name)
{
    // Without blocking, so that a FIFO swapped in for the file found cannot
    // hold the run, and without becoming a controlling terminal. What was
    // opened is then checked, not what the search saw: anything but an
    // ordinary file (a FIFO, a device, a folder) counts as not openable.
    // Reads of an ordinary file never block, so the flag can stay.
    int fd = ::open(name, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return false;
    }
    return adopt(in, fd);
}

bool open_text(text_input& in, const input_file& file)
{
    if (!file.standard_input)
        return open_text(in, file.name);
    // A descriptor of its own, so that closing the text leaves standard
    // input itself alone; whatever it is (a pipe, a terminal) is read as is.
    int fd = ::fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 0);
    if (fd < 0)
        return false;
    return adopt(in, fd);
}

bool rewind_text(text_input& in)
{
    if (::lseek(in.fd, 0, SEEK_SET) != 0)
        return false;
    in.pos = in.len = 0;
    in.at_end = in.failed = false;
    return true;
}

bool refill_text(text_input& in)
{
    in.pos = in.len = 0;
    while (!in.at_end) {
        ssize_t got = ::read(in.fd, in.buffer.get(), text_block_size);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0) {
            in.at_end = true;
            in.failed = got < 0;
            break;
        }
        in.len = clean_block(in, static_cast<std::size_t>(got));
        if (in.len > 0)
            return true;
    }
    return false;
}
