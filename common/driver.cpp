#include "driver.h"

#include "host/directory.h"
#include "job_window.h"
#include "output.h"
#include "scan/kernel_choice.h"
#include "search/file_search.h"
#include "search/folder_walk.h"

#include <algorithm>
#include <new>
#include <optional>
#include <string>

#ifndef NEST_VERSION
#error "NEST_VERSION is set by the build, from the project's one version number"
#endif

namespace {

// The option every program takes.
constexpr option_spec jobs_option = {"jobs", 'j', "N", "use N threads (default: one for each processor)"};

// The program's own options, then the one every program takes.
std::vector<const option_spec*> options_of(const program_info& program)
{
    std::vector<const option_spec*> all;
    for (const option_spec& o : program.options)
        all.push_back(&o);
    all.push_back(&jobs_option);
    return all;
}

std::string usage(const program_info& program)
{
    std::string text = "usage: ";
    text += program.name;
    text += " [PATTERN...]\n";
    text += program.purpose;
    text += "\nPatterns take * and ?; no PATTERN, or -, reads standard input. See man ";
    text += program.name;
    text += ".\n";
    for (const option_spec* given : options_of(program)) {
        const option_spec& o = *given;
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

// What one argument hands the window, past the first `skip` items: an
// argument read again after memory ran out passes over what it handed
// over before.
struct argument_feed {
    job_window& window;
    std::size_t index;
    std::size_t skip = 0;
    std::size_t handed = 0;

    bool passed_over()
    {
        return handed++ < skip;
    }
    void file(const input_file& f)
    {
        if (!passed_over())
            add_file(window, index, f);
    }
    void message(std::string_view subject, std::string_view what)
    {
        if (!passed_over())
            add_message(window, index, subject, what);
    }
};

// Hands the files of an argument to the window, and what it says of them.
// Once standard output has failed, looking further would be wasted.
void handle_argument(const char* argument, const program_info& program, unsigned jobs, argument_feed& feed)
{
    const job_window& window = feed.window;
    // "-" is standard input, as for cat; a file of that name is "./-".
    if (std::string_view(argument) == "-") {
        feed.file(input_file{"-", true});
        return;
    }
    // With workers, a name is looked up by the one that reads it, but
    // where a folder is walked in its place.
    const bool walks = program.folder_sources != nullptr && !program.folder_sources->empty();
    const bool look_up = jobs == 1 || walks;
    file_search search;
    const bool found = find_first(search, argument, look_up);
    if (!found && search.folder && walks) {
        bool whole = true;
        folder_walk walk;
        walk.found = [&](const std::string& path) {
            if (!window_stopped(window))
                feed.file(input_file{path.c_str()});
        };
        walk.unreadable = [&](const std::string& folder) {
            feed.message(folder, "folder cannot be read");
            whole = false;
        };
        if (walk_folder(argument, *program.folder_sources, walk, jobs) == 0 && whole)
            feed.message(argument, "no C or C++ source in the folder");
        return;
    }
    if (!found) {
        feed.message(argument, miss_text(search.miss));
        return;
    }
    do
        feed.file(input_file{search.found.c_str(), false, search.outright, search.regular,
                             !look_up && search.outright});
    while (!window_stopped(window) && find_next(search));
}

// An argument's files to the window. Memory the search runs out of is
// made room for, by fewer threads reading ahead, and the argument is
// searched again; what runs out then is said.
void hand_over(const char* argument, std::size_t index, const program_info& program, unsigned jobs,
               job_window& window)
{
    argument_feed feed{window, index};
    try {
        handle_argument(argument, program, jobs, feed);
        return;
    } catch (const std::bad_alloc&) {
    }
    make_room(window);
    feed.skip = feed.handed;
    feed.handed = 0;
    try {
        handle_argument(argument, program, jobs, feed);
    } catch (const std::bad_alloc&) {
        add_message(window, index, argument, "out of memory");
    }
}

// The value of -j: a count of at least 1, taken up to a bound no run needs
// more than; 0 when it is none.
unsigned jobs_of(std::string_view value)
{
    constexpr unsigned most = 4096;
    unsigned n = 0;
    if (value.empty())
        return 0;
    for (char c : value) {
        if (c < '0' || c > '9')
            return 0;
        n = std::min(most, n * 10 + static_cast<unsigned>(c - '0'));
    }
    return n;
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

// The answer to --help or --version: 0, or the program's status for
// trouble when it could not be written.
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
    return finish_output(standard_output, program.name) != 0 ? program.trouble_status : 0;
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
        for (const option_spec* candidate : options_of(program)) {
            const option_spec& o = *candidate;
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
        if (found == &jobs_option) {
            line.jobs = jobs_of(value);
            if (line.jobs == 0)
                return bad_option_value(program, {found, typed, value});
            continue;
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
    // The kernel, chosen once for the run: one asked for that cannot run,
    // and nothing is read.
    const kernel_request k = kernel_from_environment();
    if (!k.problem.empty()) {
        tell(program, "NEST_KERNEL", k.problem);
        outcome.refused = true;
        return outcome;
    }
    // No name reads standard input, as "-" does.
    static const char* const standard_input_only[] = {"-"};
    const std::span<const char* const> names =
        line.names.empty() ? std::span<const char* const>(standard_input_only) : std::span(line.names);
    // As many threads as the address space, where it is bounded, leaves
    // room for.
    const unsigned jobs = jobs_within_memory(line.jobs != 0 ? line.jobs : default_jobs());
    std::optional<job_window> window;
    try {
        window.emplace(handler, program, jobs, outcome, chosen_kernel(k));
    } catch (const std::bad_alloc&) {
        // Not even a window of one file could be had: nothing is read.
        out_of_memory_at_start(program);
        outcome.refused = true;
        return outcome;
    }
    // Once standard output has failed, reading more files would be wasted.
    for (std::size_t i = 0; i < names.size() && !window_stopped(*window); ++i)
        hand_over(names[i], i, program, jobs, *window);
    drain_window(*window);
    window.reset();
    release_text_buffer();
    outcome.output_failed = finish_output(standard_output, program.name) != 0;
    return outcome;
}

int out_of_memory_at_start(const program_info& program)
{
    tell_about(standard_output, program.name, "out of memory", "nothing was read");
    return 2;
}

int for_each_match(int argc, const char* const argv[], const file_handler& handler,
                   const program_info& program)
{
    command_line line;
    try {
        if (const int status = parse_command_line(argc, argv, program, line); status >= 0)
            return status;
        if (program.take_options) {
            if (const int status = program.take_options(line); status >= 0)
                return status;
        }
    } catch (const std::bad_alloc&) {
        return out_of_memory_at_start(program);
    }
    run_outcome run = run_files(line, handler, program);
    if (program.end_run && !run.refused && !run.output_failed)
        program.end_run(run);
    if (program.exit_status)
        return program.exit_status(run);
    if (run.refused)
        return 2;
    return run.name_missed || run.trouble != 0 || run.output_failed ? 1 : 0;
}
