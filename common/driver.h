// The command-line driver the programs share: it turns the arguments into
// file names and calls a program's handler on each.
#pragma once

#include "output.h"
#include "scan/kernel_choice.h"
#include "text_input.h"

#include <cstdint>
#include <functional>
#include <span>
#include <string_view>
#include <vector>

// What a handler found of its file, for the program's exit status.
enum class file_outcome : std::uint8_t {
    clean,   // read to its end; nothing to say against it
    faults,  // read to its end; it holds what the program reports as a fault
    trouble, // it could not be opened or read, or memory ran out (said on standard error or in the report)
};

// Where a handler writes: the bytes of standard output into `out`, and its
// messages for standard error through tell(), which keeps them in order
// with those bytes.
// Told of each message on standard error besides, as "SUBJECT", "WHAT".
using trouble_notice = std::function<void(std::string_view subject, std::string_view what)>;

struct file_sink {
    output_buffer& out;
    std::string_view program; // the name its messages start with
    // Told of each message besides; it must not throw.
    const trouble_notice* noted = nullptr;
    unsigned jobs = 1; // the threads the handler may use on this file (a large one, in slices)
    scan_kernel kernel = fastest_scan_kernel(); // the one the run chose
    // Memory: set where the file would be read again should memory run
    // out, with more room; `read_again` then set by memory_ran_out.
    bool may_retry = false;
    bool read_again = false;
    std::size_t told = 0; // messages said and work handed over so far, in order
};

// "PROGRAM: SUBJECT: WHAT" on standard error, after what the sink holds.
inline void tell(file_sink& sink, std::string_view subject, std::string_view what)
{
    ++sink.told;
    if (sink.out.capture != nullptr) {
        flush_output(sink.out);
        sink.out.capture->take_message(subject, what);
        return;
    }
    tell_about(sink.out, sink.program, subject, what);
    if (sink.noted != nullptr && *sink.noted)
        (*sink.noted)(subject, what);
}

// Does `work` on what the whole run shares (a log of all files), in the
// run's order: at once, or, for a file read beside others, when its output
// is written. The work must not throw.
inline void later(file_sink& sink, std::function<void()> work)
{
    ++sink.told;
    if (sink.out.capture != nullptr) {
        flush_output(sink.out);
        sink.out.capture->take_work(std::move(work));
        return;
    }
    work();
}

// For a handler whose memory ran out: what it wrote so far is handed on
// (it stands), and the answer is true when its file will be read again,
// with more room (`can_read_again`: the text is an ordinary file, as a
// pipe or standard input is not): the handler then writes and says nothing
// more and returns. False when this reading was the last: the handler
// then says so, as its program does, and writes nothing else.
inline bool memory_ran_out(file_sink& sink, bool can_read_again)
{
    flush_output(sink.out);
    sink.read_again = sink.may_retry && can_read_again;
    if (!sink.read_again && sink.out.capture != nullptr)
        sink.out.capture->take_shortage();
    return sink.read_again;
}

// Called once per file to read, in order. `file` is valid only during the call.
using file_handler = std::function<file_outcome(const input_file& file, file_sink& sink)>;

// An option a program takes besides -h, --help and --version.
struct option_spec {
    std::string_view name;  // the long name, without "--"
    char short_name = 0;    // its one-letter form, or 0
    std::string_view value; // what its value is called in the usage, or empty: no value
    std::string_view help;  // one line for the usage
};

// What the driver says of a program in its usage and version lines, and
// the options it takes.
struct run_outcome;
struct command_line;

struct program_info {
    std::string_view name;    // as in its messages and its manual page
    std::string_view purpose; // one line for the usage
    std::span<const option_spec> options = {};
    trouble_notice noted = {}; // told of each message the run says on standard error
    // For a program that checks a tree: a folder named outright is walked
    // for the files with these extensions (see search/folder_walk.h), once
    // its options are taken.
    const std::vector<std::string>* folder_sources = nullptr;
    // The exit status when the answer to --help or --version could not be
    // written: the program's status for trouble.
    int trouble_status = 1;
    // What a program adds to the run for_each_match makes of it. Its own
    // options, once the arguments are split: -1 to go on, else the status
    // the run ends with there (a bad value said); may throw bad_alloc.
    std::function<int(const command_line&)> take_options = {};
    // What the run writes at its end, once every file is read (a log of
    // them all), counting in the outcome what went wrong.
    std::function<void(run_outcome&)> end_run = {};
    // The exit status of a run that started; unset, nestlist's and
    // balance's (see for_each_match).
    std::function<int(const run_outcome&)> exit_status = {};
};

// The version of the tools, as --version says it.
std::string_view tools_version();

// The arguments split: the options given, in order, and the names to read
// (files, patterns, and "-" for standard input), in order.
struct command_line {
    struct given {
        const option_spec* option;
        std::string_view typed; // as typed, without a value joined to it
        std::string_view value;
    };
    std::vector<given> options;
    std::vector<const char*> names;
    unsigned jobs = 0; // -j N, --jobs=N: files read at once; 0, not given: one for each processor
};

// Splits the arguments after the first. -j N (--jobs=N), which every
// program takes, goes into `jobs`. -h, --help and --version before
// "--" are answered at once; "--" ends the options; any other argument
// that starts with '-' before it, but "-" itself, must be an option of
// `program`, its value joined ("--name=V", "-jV") or next. Yields -1 to go
// on with `line`, or the exit status when the run ends here: 0 after a
// help or version, 2 after a wrong option or, with no name to read and a
// terminal for standard input, the usage on standard error.
int parse_command_line(int argc, const char* const argv[], const program_info& program, command_line& line);

// "PROG: bad value 'V' for option 'X'" on standard error, for a program
// that checks an option's value itself; yields the exit status, 2.
int bad_option_value(const program_info& program, const command_line::given& option);

// How a run went, for the program's exit status.
struct run_outcome {
    std::uint64_t clean = 0; // files by their handler's outcome
    std::uint64_t faults = 0;
    std::uint64_t trouble = 0;
    bool output_failed = false; // standard output could not be written (said on standard error)
    bool name_missed = false;   // an argument yielded no file (said on standard error)
    bool refused = false;       // the run could not start, nothing was read (said on standard error)
};

// Runs the whole program on the names of `line`: each names a file or is a
// pattern, and `handler` is called on each ordinary file, in order; with no
// name, and for "-", on standard input. Names that yield no file are said
// on standard error.
run_outcome run_files(const command_line& line, const file_handler& handler, const program_info& program);

// For a program whose memory ran out before its run could start: "PROG:
// out of memory" on standard error, and the status of a run that could
// not start, 2.
int out_of_memory_at_start(const program_info& program);

// The whole of a program: the arguments split, its own options taken, the
// files run through `handler`, what the run writes at its end, and the exit
// status, the program's or by default nestlist's and balance's: 0 when
// every file was found, read and written; 1 when a name yielded no file, a
// file could not be opened or read to its end, memory ran out, or output
// failed; 2 when the run could not start (memory ran out before it did,
// among other things).
int for_each_match(int argc, const char* const argv[], const file_handler& handler,
                   const program_info& program);
