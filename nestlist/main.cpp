/*
 * Hands the command line to for_each_match, with list_file as handler, and returns its result.
 */
#include "driver.h"
#include "host/entry.h"
#include "listing.h"

int program_main(int argc, const char* const argv[])
{
    return for_each_match(
        argc, argv, list_file,
        {"nestlist", "List C source with the brace, parenthesis and bracket depths of each line."});
}
