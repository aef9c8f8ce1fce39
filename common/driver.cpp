#include "driver.h"

#include "host/directory.h"
#include "output.h"
#include "scan/kernel_choice.h"
#include "search/file_search.h"
#include "search/folder_walk.h"

#include <algorithm>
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
    for (const option_spec& o : program.options) {
        const std::size_t start = text.size();
        text.append("  --").append(o.name);
        if (!o.value.empty())
            text.append("=").append(o.value);
        if (o.short_name != 0) {
            text.append(", -").push_back(o.short_name);
            if (!o.value.empty())
                text.append(" ").append(o.value);
        }
        text.append(std::max<std::size_t>(2, start + 24 > text.size() ? start + 24 - text.size() : 0), ' ');
        text.append(o.help).append("\n");
    }
    return text;
}

// The driver's own messages, as a handler's are said.
void tell(const program_info& program, std::string_view argument, std::string_view what)
{
    file_sink sink{standard_output, program.name, &program.noted};
    ::tell(sink, argument, what);
}

// Runs the handler on one file, counting what it found.
void handle(const input_file& file, const file_handler& handler, const program_info& program,
            run_outcome& run)
{
    file_sink sink{standard_output, program.name, &program.noted};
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
    // "-" is standard input, as for cat; a file of that name is "./-".
    if (std::string_view(argument) == "-") {
        handle(input_file{"-", true}, handler, program, run);
        return true;
    }
    if (!program.folder_sources.empty() && host::kind_of(argument) == host::entry_kind::folder) {
        bool whole = true;
        folder_walk walk;
        walk.found = [&](const std::string& path) {
            // Once standard output has failed, reading more files would be wasted.
            if (!output_stopped(standard_output))
                handle(input_file{path.c_str()}, handler, program, run);
        };
        walk.unreadable = [&](const std::string& folder) {
            tell(program, folder, "folder cannot be read");
            whole = false;
        };
        if (walk_folder(argument, program.folder_sources, walk) == 0 && whole) {
            tell(program, argument, "no C or C++ source in the folder");
            return false;
        }
        return whole;
    }
    file_search search;
    if (!find_first(search, argument)) {
        tell(program, argument, reason(search.miss));
        return false;
    }
    do
        handle(input_file{search.found.c_str(), false, search.outright}, handler, program, run);
    while (!output_stopped(standard_output) && find_next(search));
    return true;
}

// "PROG: WHAT" and "Try 'PROG --help' for more information." on standard
// error; the exit status of a wrong option.
int wrong_option(const program_info& program, const std::string& what)
{
    std::string text(program.name);
    text.append(": ")
        .append(what)
        .append("\nTry '")
        .append(program.name)
        .append(" --help' for more information.\n");
    tell_standard_error(standard_output, text);
    return 2;
}

// The answer to --help or --version: 0, or 1 when it could not be written.
int answer(const program_info& program, bool help)
{
    if (help) {
        out_write(standard_output, usage(program));
    } else {
        out_write(standard_output, program.name);
        out_write(standard_output, " (nesttools) ");
        out_write(standard_output, tools_version());
        out_char(standard_output, '\n');
    }
    return finish_output(standard_output, program.name) != 0 ? 1 : 0;
}

} // namespace

std::string_view tools_version()
{
    return NEST_VERSION;
}

int parse_command_line(int argc, const char* const argv[], const program_info& program, command_line& line)
{
    line = {};
    bool options_end = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg(argv[i]);
        if (options_end || arg == "-" || arg.empty() || arg[0] != '-') {
            line.names.push_back(argv[i]);
            continue;
        }
        if (arg == "--") {
            options_end = true;
            continue;
        }
        if (arg == "-h" || arg == "--help" || arg == "--version")
            return answer(program, arg != "--version");
        // The option, and a value joined to it.
        const bool long_form = arg.size() > 2 && arg[1] == '-';
        const option_spec* found = nullptr;
        std::string_view typed = arg, value;
        bool joined = false;
        for (const option_spec& o : program.options) {
            if (long_form) {
                const std::string_view body = arg.substr(2);
                const std::size_t eq = body.find('=');
                if (body.substr(0, eq) != o.name)
                    continue;
                typed = arg.substr(0, eq == std::string_view::npos ? arg.size() : eq + 2);
                joined = eq != std::string_view::npos;
                if (joined)
                    value = body.substr(eq + 1);
            } else {
                if (o.short_name == 0 || arg[1] != o.short_name)
                    continue;
                typed = arg.substr(0, 2);
                joined = arg.size() > 2;
                if (joined)
                    value = arg.substr(2);
            }
            found = &o;
            break;
        }
        if (found == nullptr || (joined && found->value.empty()))
            return wrong_option(program, std::string("unknown option '").append(arg).append("'"));
        if (!found->value.empty() && !joined) {
            if (i + 1 == argc)
                return wrong_option(program, std::string("option '").append(typed).append("' needs a value"));
            value = argv[++i];
        }
        line.options.push_back({found, typed, value});
    }
    // Nothing to read but a terminal: the user wants to know how.
    if (line.names.empty() && host::standard_input_is_terminal()) {
        tell_standard_error(standard_output, usage(program));
        return 2;
    }
    return -1;
}

int bad_option_value(const program_info& program, const command_line::given& option)
{
    return wrong_option(program, std::string("bad value '")
                                     .append(option.value)
                                     .append("' for option '")
                                     .append(option.typed)
                                     .append("'"));
}

run_outcome run_files(const command_line& line, const file_handler& handler, const program_info& program)
{
    run_outcome outcome;
    // A kernel asked for that cannot run: nothing is read.
    if (const kernel_request k = kernel_from_environment(); !k.problem.empty()) {
        tell(program, "NEST_KERNEL", k.problem);
        outcome.refused = true;
        return outcome;
    }
    // No name reads standard input, as "-" does.
    static const char* const standard_input_only[] = {"-"};
    const std::span<const char* const> names =
        line.names.empty() ? std::span<const char* const>(standard_input_only) : std::span(line.names);
    // Once standard output has failed, reading more files would be wasted.
    for (const char* name : names) {
        if (output_stopped(standard_output))
            break;
        try {
            if (!handle_argument(name, handler, program, outcome))
                outcome.name_missed = true;
        } catch (const std::bad_alloc&) {
            // The search's list of names could not be held: this argument
            // is lost, the run goes on.
            tell(program, name, "out of memory");
            outcome.name_missed = true;
        }
    }
    outcome.output_failed = finish_output(standard_output, program.name) != 0;
    return outcome;
}

int for_each_match(int argc, const char* const argv[], const file_handler& handler,
                   const program_info& program)
{
    command_line line;
    if (const int status = parse_command_line(argc, argv, program, line); status >= 0)
        return status;
    const run_outcome run = run_files(line, handler, program);
    if (run.refused)
        return 2;
    return run.name_missed || run.trouble != 0 || run.output_failed ? 1 : 0;
}
