#include "driver.h"

#include "output.h"
#include "scan/kernel_choice.h"
#include "search/file_search.h"

#include <new>
#include <string>

#ifndef NEST_VERSION
#error "NEST_VERSION is set by the build, from the project's one version number"
#endif

namespace {

std::string usage(const program_info& program)
{
    std::string text = "usage: ";
    text += program.name;
    text += " [PATTERN...]\n";
    text += program.purpose;
    text += "\nPatterns take * and ?; no PATTERN, or -, reads standard input. See man ";
    text += program.name;
    text += ".\n";
    return text;
}

void tell(const program_info& program, std::string_view argument, std::string_view what)
{
    tell_about(standard_output, program.name, argument, what);
}

// Runs the handler on one file, counting what it found.
void handle(const input_file& file, const file_handler& handler, const program_info& program,
            run_outcome& run)
{
    file_sink sink{standard_output, program.name};
    switch (handler(file, sink)) {
    case file_outcome::clean:
        ++run.clean;
        break;
    case file_outcome::faults:
        ++run.faults;
        break;
    case file_outcome::trouble:
        ++run.trouble;
        break;
    }
}

std::string_view reason(search_miss miss)
{
    switch (miss) {
    case search_miss::not_regular:
        return "not a regular file";
    case search_miss::no_matching_file:
        return "no matching file";
    default:
        return "no such file";
    }
}

// False when the argument yielded no file.
bool handle_argument(const char* argument, const file_handler& handler, const program_info& program,
                     run_outcome& run)
{
    // "-" is standard input, unless a file of that name exists.
    if (std::string_view(argument) == "-" && !entry_exists(argument)) {
        handle(input_file{"-", true}, handler, program, run);
        return true;
    }
    file_search search;
    if (!find_first(search, argument)) {
        tell(program, argument, reason(search.miss));
        return false;
    }
    do
        handle(input_file{search.found.c_str()}, handler, program, run);
    while (!output_stopped(standard_output) && find_next(search));
    return true;
}

// The answer to a lone "--help" or "--version" that names no file, or
// nothing.
const char* option_in(int argc, const char* const argv[])
{
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg(argv[i]);
        if ((arg == "--help" || arg == "--version") && !entry_exists(argv[i]))
            return argv[i];
    }
    return nullptr;
}

} // namespace

run_outcome run_files(int argc, const char* const argv[], const file_handler& handler,
                      const program_info& program)
{
    run_outcome outcome;
    if (const char* option = option_in(argc, argv)) {
        if (std::string_view(option) == "--help") {
            out_write(standard_output, usage(program));
        } else {
            out_write(standard_output, program.name);
            out_write(standard_output, " (nesttools) " NEST_VERSION "\n");
        }
        outcome.output_failed = finish_output(standard_output, program.name) != 0;
        return outcome;
    }
    // A kernel asked for that cannot run: nothing is read.
    if (const kernel_request k = kernel_from_environment(); !k.problem.empty()) {
        tell(program, "NEST_KERNEL", k.problem);
        outcome.refused = true;
        return outcome;
    }
    if (argc < 2) {
        // Standard input, unless a user at a terminal gave no file at all.
        if (host::standard_input_is_terminal()) {
            tell_standard_error(standard_output, usage(program));
            return outcome;
        }
        handle(input_file{"-", true}, handler, program, outcome);
        outcome.output_failed = finish_output(standard_output, program.name) != 0;
        return outcome;
    }
    // Once standard output has failed, reading more files would be wasted.
    for (int i = 1; i < argc && !output_stopped(standard_output); ++i) {
        try {
            if (!handle_argument(argv[i], handler, program, outcome))
                outcome.name_missed = true;
        } catch (const std::bad_alloc&) {
            // The search's list of names could not be held: this argument
            // is lost, the run goes on.
            tell(program, argv[i], "out of memory");
            outcome.name_missed = true;
        }
    }
    outcome.output_failed = finish_output(standard_output, program.name) != 0;
    return outcome;
}

int for_each_match(int argc, const char* const argv[], const file_handler& handler,
                   const program_info& program)
{
    const run_outcome run = run_files(argc, argv, handler, program);
    return run.refused ? 2 : run.output_failed ? 1 : 0;
}
