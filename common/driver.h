// The command-line driver the programs share: it turns the arguments into
// file names and calls a program's handler on each.
#pragma once

#include "text_input.h"

#include <string_view>

// Called once per file to read, in order. `file` is valid only during the call.
using file_handler = void (*)(const input_file& file);

// What the driver says of a program in its usage and version lines.
struct program_info {
    std::string_view name;    // as in its messages and its manual page
    std::string_view purpose; // one line for the usage
};

// How a run went, for a program whose exit status says more than 0 or 1.
struct run_outcome {
    bool output_failed = false; // standard output could not be written (said on standard error)
    bool name_missed = false;   // an argument yielded no file (said on standard error)
};

// Runs the whole program: every argument after the first names a file or is
// a pattern, and `handler` is called on each ordinary file, in order; with no
// argument, and for "-", on standard input. Names that yield no file, and a
// lone "--help" or "--version", are answered on standard error or standard
// output.
run_outcome run_files(int argc, const char* const argv[], file_handler handler, const program_info& program);

// The same, as the exit status of nestlist and balance: 0, or 1 when
// standard output could not be written.
int for_each_match(int argc, const char* const argv[], file_handler handler, const program_info& program);
