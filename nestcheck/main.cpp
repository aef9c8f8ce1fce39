#include "diagnose.h"
#include "driver.h"
#include "host/entry.h"

// As diff and grep: 0 when every file pairs, 1 when a file has a
// diagnostic, 2 when a file could not be found, opened or read, or standard
// output could not be written.
int program_main(int argc, const char* const argv[])
{
    const program_info program{
        "nestcheck", "Say which brace, parenthesis or bracket of each C source file lacks its partner."};
    command_line line;
    if (const int status = parse_command_line(argc, argv, program, line); status >= 0)
        return status;
    const run_outcome run = run_files(line, diagnose_file, program);
    if (run.refused || run.output_failed || run.name_missed || run.trouble != 0)
        return 2;
    return run.faults != 0 ? 1 : 0;
}
