// The command-line driver the programs share: it turns the arguments into
// file names and calls a program's handler on each.
#pragma once

#include "output.h"
#include "text_input.h"

#include <cstdint>
#include <functional>
#include <string_view>

// What a handler found of its file, for the program's exit status.
enum class file_outcome : std::uint8_t {
    clean,   // read to its end; nothing to say against it
    faults,  // read to its end; it holds what the program reports as a fault
    trouble, // it could not be opened or read, or memory ran out (said on standard error or in the report)
};

// Where a handler writes: the bytes of standard output into `out`, and its
// messages for standard error through tell(), which keeps them in order
// with those bytes.
struct file_sink {
    output_buffer& out;
    std::string_view program; // the name its messages start with
};

// "PROGRAM: SUBJECT: WHAT" on standard error, after what the sink holds.
inline void tell(file_sink& sink, std::string_view subject, std::string_view what)
{
    tell_about(sink.out, sink.program, subject, what);
}

// Called once per file to read, in order. `file` is valid only during the call.
using file_handler = std::function<file_outcome(const input_file& file, file_sink& sink)>;

// What the driver says of a program in its usage and version lines.
struct program_info {
    std::string_view name;    // as in its messages and its manual page
    std::string_view purpose; // one line for the usage
};

// How a run went, for the program's exit status.
struct run_outcome {
    std::uint64_t clean = 0; // files by their handler's outcome
    std::uint64_t faults = 0;
    std::uint64_t trouble = 0;
    bool output_failed = false; // standard output could not be written (said on standard error)
    bool name_missed = false;   // an argument yielded no file (said on standard error)
    bool refused = false;       // the run could not start, nothing was read (said on standard error)
};

// Runs the whole program: every argument after the first names a file or is
// a pattern, and `handler` is called on each ordinary file, in order; with no
// argument, and for "-", on standard input. Names that yield no file, and a
// lone "--help" or "--version", are answered on standard error or standard
// output.
run_outcome run_files(int argc, const char* const argv[], const file_handler& handler,
                      const program_info& program);

// The same, as the exit status of nestlist and balance: 0, 1 when standard
// output could not be written, 2 when the run could not start.
int for_each_match(int argc, const char* const argv[], const file_handler& handler,
                   const program_info& program);
