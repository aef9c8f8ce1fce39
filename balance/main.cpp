/*
 * Hands the command line and the check_file handler to for_each_match and returns its result.
 */
#include "driver.h"
#include "host/entry.h"
#include "report.h"

int program_main(int argc, const char* const argv[])
{
    return for_each_match(
        argc, argv, check_file,
        {"balance", "Say how many braces, parentheses and brackets each C source file lacks."});
}
