// What the front end needs of the operating system, behind one interface:
// host_posix.cpp on Linux and the other POSIX systems, host_windows.cpp on
// Windows. Names are UTF-8 on every host.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace host {

// An open file: a descriptor on POSIX, a handle on Windows.
using file = std::intptr_t;
inline constexpr file no_file = -1;

// Opens `name` for reading without blocking and without becoming a
// controlling terminal, and checks what was opened: no_file unless it is an
// ordinary file at that moment (a FIFO or a device swapped in after the
// search must not hold or feed the run). `size` is its size then.
file open_regular(const char* name, std::uint64_t& size);

// The same for a name given outright, which may also be a pipe (a FIFO,
// "<(...)", /dev/stdin): that is opened for reading as cat opens it,
// waiting for a writer. `regular` says which it is. On hosts whose pipes
// have no names in the file system, the same as open_regular.
file open_named(const char* name, std::uint64_t& size, bool& regular);

// What standard input is: an ordinary file (which can be read again from
// where it stands now), its size and that place; or something else.
struct file_place {
    bool regular = false;
    std::uint64_t size = 0;
    std::uint64_t offset = 0;
};

// Standard input, as a file of its own that closing leaves standard input
// open; no_file when there is none.
file open_standard_input(file_place& place);

// Reads up to `n` bytes: the count, 0 at the end, -1 on an error.
std::ptrdiff_t read(file f, unsigned char* p, std::size_t n);

// Reads up to `n` bytes of an ordinary file from byte `offset`, for threads
// that each read a part of one open file: the count, 0 at the end, -1 on an
// error. On POSIX the file position stays where it was; on Windows it moves
// behind what was read, so a reader that goes on with read() seeks first.
std::ptrdiff_t read_at(file f, std::uint64_t offset, unsigned char* p, std::size_t n);

// To byte `offset` of an ordinary file; false when it cannot be read again.
bool seek(file f, std::uint64_t offset);

void close(file f);

bool standard_input_is_terminal();

// For a thread that opens and closes files of its own, at its start: a
// table of open files apart from the other threads', where the host keeps
// one for the whole process and locks it at each open and close. What was
// open before stays open in both tables, each closing its own (a pipe then
// keeps this reader until the thread ends); what the thread opens from then
// on is its own and that of the threads it starts. Where the host has no
// such table, or it cannot be had, nothing changes.
void own_file_table();

// The processors this process may run on (its affinity, as nproc counts
// them, environment variables aside); at least 1.
unsigned processors_available();

// What the process may still map of its address space: the limit set on it
// (as `ulimit -v` or a container sets one) less what it maps now, at least
// 1; 0 when no such limit is set, or the host keeps none.
std::uint64_t address_space_left();

// For a process whose address space is bounded, before it starts threads:
// each thread started from then on reserves `stack` bytes for its stack,
// and the allocator keeps at most `pools` pools for the threads, where it
// would give each thread one (a pool reserves far more address space than
// it holds). Where the host has no such settings, nothing changes.
void bound_threads(std::size_t stack, unsigned pools);

// The standard streams the programs write.
enum class stream { output, error };

// How a write ended.
enum class write_status { done, reader_gone, failed };

// Writes all `n` bytes of UTF-8 text, every line feed as this host's line
// end. On failure, `error` says why in words.
write_status write(stream s, const char* p, std::size_t n, std::string& error);

} // namespace host
