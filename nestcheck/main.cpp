#include "diagnose.h"
#include "driver.h"
#include "host/entry.h"
#include "sarif.h"

namespace {

constexpr option_spec options[] = {
    {"format", 0, "FORMAT",
     "gnu (FILE:LINE:COLUMN: error: lines, the default) or sarif (one SARIF 2.1.0 log)"},
    {"stdin-name", 0, "NAME", "the name standard input goes by in the diagnostics"},
};

} // namespace

// As diff and grep: 0 when every file pairs, 1 when a file has a
// diagnostic, 2 when a file could not be found, opened or read, or standard
// output could not be written.
int program_main(int argc, const char* const argv[])
{
    sarif_log sarif;
    program_info program{"nestcheck",
                         "Say which brace, parenthesis or bracket of each C source file lacks its partner.",
                         options};
    command_line line;
    if (const int status = parse_command_line(argc, argv, program, line); status >= 0)
        return status;
    check_settings settings;
    for (const command_line::given& g : line.options) {
        if (g.option->name == "stdin-name") {
            settings.stdin_name = g.value;
        } else if (g.value == "sarif") {
            settings.sarif = &sarif;
        } else if (g.value == "gnu") {
            settings.sarif = nullptr;
        } else {
            return bad_option_value(program, g);
        }
    }
    if (settings.sarif != nullptr)
        program.noted = [&](std::string_view subject, std::string_view what) {
            add_notification(sarif, subject, what);
        };
    run_outcome run = run_files(
        line,
        [&](const input_file& file, file_sink& sink) { return diagnose_file_with(file, sink, settings); },
        program);
    // The log of the whole run, once every file has been read.
    if (settings.sarif != nullptr && !run.refused && !run.output_failed) {
        write_sarif(standard_output, sarif, tools_version());
        run.output_failed = finish_output(standard_output, program.name) != 0;
    }
    if (run.refused || run.output_failed || run.name_missed || run.trouble != 0)
        return 2;
    return run.faults != 0 ? 1 : 0;
}
