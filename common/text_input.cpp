// Reading a file as DOS text, a large block at a time.
#include "text_input.h"

#include <cstring>
#include <new>

namespace {

// A block and its slack, rounded up to whole pages.
constexpr std::size_t buffer_size = (text_block_size + text_block_slack + text_buffer_alignment - 1) /
                                    text_buffer_alignment * text_buffer_alignment;

// Cuts the block at a Ctrl-Z and, unless the reader passes over them,
// squeezes out every carriage return; returns the new length.
std::size_t clean_block(text_input& in, std::size_t n)
{
    unsigned char* p = in.buffer.get();
    if (auto* z = static_cast<unsigned char*>(std::memchr(p, 0x1A, n))) {
        n = static_cast<std::size_t>(z - p);
        in.at_end = true;
    }
    if (in.returns == carriage_returns::left_in)
        return n;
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

unsigned char* allocate_text_buffer(std::size_t size)
{
    return static_cast<unsigned char*>(
        ::operator new (size, std::align_val_t{text_buffer_alignment}, std::nothrow));
}

void free_text_buffer(unsigned char* p) noexcept
{
    ::operator delete (p, std::align_val_t{text_buffer_alignment});
}

void text_input::buffer_deleter::operator()(unsigned char* p) const noexcept
{
    free_text_buffer(p);
}

namespace {

// The buffer of the text closed last, kept for the next one: an aligned
// allocation and its release cost more than reading a small file. A plain
// pointer, freed by release_text_buffer: a thread-local object with a
// destructor is not safe at thread exit with every runtime (mingw's).
thread_local unsigned char* spare_buffer = nullptr;

} // namespace

text_input::~text_input()
{
    if (fd != host::no_file)
        host::close(fd);
    if (spare_buffer == nullptr)
        spare_buffer = buffer.release();
}

void release_text_buffer()
{
    free_text_buffer(spare_buffer);
    spare_buffer = nullptr;
}

namespace {

// Takes `fd` into `in` with a buffer; closes it when none can be had.
bool adopt(text_input& in, host::file fd)
{
    if (spare_buffer != nullptr) {
        in.buffer.reset(spare_buffer);
        spare_buffer = nullptr;
    } else
        in.buffer.reset(allocate_text_buffer(buffer_size));
    if (!in.buffer) {
        host::close(fd);
        in.no_buffer = true;
        return false;
    }
    in.fd = fd;
    return true;
}

} // namespace

namespace {

// Takes an opened file into `in`: what it is, where its text starts, and
// what its blocks hold.
bool take_file(text_input& in, host::file fd, const host::file_place& place, carriage_returns returns)
{
    if (fd == host::no_file)
        return false;
    in.regular = place.regular;
    if (!adopt(in, fd))
        return false;
    in.start = place.offset;
    in.size_at_open = place.regular && place.size > place.offset ? place.size - place.offset : 0;
    in.returns = returns;
    return true;
}

} // namespace

bool open_text(text_input& in, const char* name, carriage_returns returns)
{
    host::file_place place{true};
    const host::file fd = host::open_regular(name, place.size);
    return take_file(in, fd, place, returns);
}

bool open_text(text_input& in, const input_file& file, carriage_returns returns)
{
    host::file_place place;
    if (file.outright)
        return take_file(in, host::open_named(file.name, place.size, place.regular), place, returns);
    if (!file.standard_input)
        return open_text(in, file.name, returns);
    // Whatever standard input is (a pipe, a terminal) is read as is; an
    // ordinary file there can be read again from where it stood.
    const host::file fd = host::open_standard_input(place);
    return take_file(in, fd, place, returns);
}

bool rewind_text(text_input& in, carriage_returns returns)
{
    if (!in.regular || !host::seek(in.fd, in.start))
        return false;
    in.returns = returns;
    in.pos = in.len = 0;
    in.read_so_far = 0;
    in.at_end = in.failed = in.changed = false;
    return true;
}

bool refill_text(text_input& in)
{
    in.pos = in.len = 0;
    while (!in.at_end) {
        const std::ptrdiff_t got = host::read(in.fd, in.buffer.get(), text_block_size);
        if (got <= 0) {
            in.at_end = true;
            in.failed = got < 0;
            // An ordinary file that ends before the size it had shrank.
            if (got == 0 && in.read_so_far < in.size_at_open)
                in.changed = in.failed = true;
            break;
        }
        // A short read that reaches the size the file had when it was
        // opened is its end: the read that would say so is saved, one in
        // three for a list of small files. Files whose size says nothing
        // (0, as in /proc) are read until a read finds nothing. One read
        // past that size grew, and is read no further.
        in.read_so_far += static_cast<std::uint64_t>(got);
        if (in.size_at_open > 0 && in.read_so_far > in.size_at_open)
            in.at_end = in.changed = in.failed = true;
        if (static_cast<std::size_t>(got) < text_block_size && in.size_at_open > 0 &&
            in.read_so_far >= in.size_at_open)
            in.at_end = true;
        in.len = clean_block(in, static_cast<std::size_t>(got));
        if (in.len > 0)
            return true;
    }
    return false;
}
