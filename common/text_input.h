// The reader of a source file as DOS text, a large block at a time.
#pragma once

#include "host/host.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

// What the driver hands a handler to read: the name to show (the pattern's
// directory part followed by the name found there, or "-"), and where to
// read it.
struct input_file {
    const char* name;
    bool standard_input = false; // read standard input, not a file of that name
    bool outright = false;       // named on the command line, not found by a pattern: may be a pipe
    bool seen_regular = false;   // and an ordinary file when its name was looked up
    bool unexamined = false;     // or not looked up yet: it may name anything, or nothing
};

inline constexpr int end_of_text = -1;

// How much of a file one read takes. Large enough that a system call is rare
// next to the work on each byte; small enough to stay in the second-level
// cache, and below malloc's threshold for a mapping of its own, which would
// cost two system calls more for every file of a long list.
inline constexpr std::size_t text_block_size = std::size_t{64} * 1024;

// Bytes after a block's end that may be read, never used: a reader may copy
// a block's text in fixed strides past the end of what it needs.
inline constexpr std::size_t text_block_slack = 64;

// Buffers for text are page-aligned: the kernel copies into one several
// times faster than into one that malloc's header has shifted. One of
// `size` bytes, or null; and its release.
inline constexpr std::size_t text_buffer_alignment = 4096;
unsigned char* allocate_text_buffer(std::size_t size);
void free_text_buffer(unsigned char* p) noexcept;

// What a text's blocks hold of its carriage returns, said when it is opened
// or read again: squeezed out, or left in for a block reader that passes
// over them itself (cheaper than moving every byte behind one). Characters
// never include one either way.
enum class carriage_returns : std::uint8_t { dropped, left_in };

// A source file opened read-only and read as DOS text: carriage returns are
// dropped wherever they stand and a Ctrl-Z byte ends the text. The file is
// read in large blocks; closing is the destructor's job, exactly once.
struct text_input {
    struct buffer_deleter {
        void operator()(unsigned char* p) const noexcept;
    };
    host::file fd = host::no_file;
    std::unique_ptr<unsigned char[], buffer_deleter> buffer;
    std::size_t pos = 0;            // next character to deliver
    std::size_t len = 0;            // characters of cleaned text in the buffer
    bool at_end = false;            // Ctrl-Z seen, end of file or read error
    bool failed = false;            // a read error ended the text, or a change
    bool changed = false;           // an ordinary file that grew or shrank while it was read
    std::uint64_t size_at_open = 0; // of an ordinary file; 0 when it is not one
    std::uint64_t start = 0;        // where its text starts: standard input may be read in part already
    std::uint64_t read_so_far = 0;
    carriage_returns returns = carriage_returns::dropped;
    bool regular = false;   // an ordinary file, which can be read again
    bool no_buffer = false; // it opened, but no memory for its block could be had

    text_input() = default;
    text_input(const text_input&) = delete;
    text_input& operator=(const text_input&) = delete;
    ~text_input();
};

// Frees the block this thread keeps for the next text it opens; a thread
// that reads texts calls it before it ends.
void release_text_buffer();

// Opens `name` for reading. False when it cannot be opened or is not an
// ordinary file at the moment it is opened, or when no memory for its
// block can be had (`in.no_buffer` then says so, and `in.regular` what it
// is); `in` is then left closed.
bool open_text(text_input& in, const char* name, carriage_returns returns = carriage_returns::dropped);

// Opens what the driver handed over: the named file, or standard input.
bool open_text(text_input& in, const input_file& file, carriage_returns returns = carriage_returns::dropped);

// Starts the text again from where it started, its blocks holding what
// `returns` says; false when it cannot be read again (a pipe).
bool rewind_text(text_input& in, carriage_returns returns);

// Reads the next block into the buffer; false when the text has ended.
bool refill_text(text_input& in);

// The next character, 0 to 255, or end_of_text; never a carriage return,
// whatever the blocks hold.
inline int next_char(text_input& in)
{
    for (;;) {
        if (in.pos == in.len && !refill_text(in))
            return end_of_text;
        const int ch = in.buffer[in.pos++];
        if (ch != '\r')
            return ch;
    }
}

// All characters not yet delivered, up to the end of the current block (at
// least one), consumed at once; empty at the end of the text. Carriage
// returns are in it when the text was opened with them left in: its reader
// then passes over them.
// The characters a block of text with its carriage returns left in
// delivers once they are dropped; counted in loops the compiler makes
// wide, a byte counter for each lane.
inline std::uint64_t characters_of(std::span<const unsigned char> block)
{
    std::uint64_t returns = 0;
    for (std::size_t i = 0; i < block.size();) {
        const std::size_t m = std::min<std::size_t>(block.size() - i, 255);
        unsigned char in_piece = 0;
        for (std::size_t j = 0; j < m; ++j)
            in_piece = static_cast<unsigned char>(in_piece + (block[i + j] == '\r' ? 1 : 0));
        returns += in_piece;
        i += m;
    }
    return block.size() - returns;
}

inline std::span<const unsigned char> next_block(text_input& in)
{
    if (in.pos == in.len && !refill_text(in))
        return {};
    std::span<const unsigned char> block(in.buffer.get() + in.pos, in.len - in.pos);
    in.pos = in.len;
    return block;
}

// True when the text ended on a read error rather than at the end of the
// file, or the file changed while it was read: it then read past the size
// it had when opened, or ended before it (a change that keeps the size is
// not seen), and what was read is no text the file held.
inline bool read_failed(const text_input& in)
{
    return in.failed;
}
