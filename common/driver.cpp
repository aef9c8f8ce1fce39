#include "driver.h"

#include "file_search.h"
#include "output.h"

int for_each_match(int argc, const char* const argv[], file_handler handler, std::string_view program_name)
{
    // Once standard output has failed, reading more files would be wasted.
    for (int i = 1; i < argc && !output_stopped(); ++i) {
        file_search search;
        for (bool found = find_first(search, argv[i]); found && !output_stopped(); found = find_next(search))
            handler(search.found.c_str());
    }
    return finish_output(program_name);
}
