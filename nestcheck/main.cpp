#include "diagnose.h"
#include "driver.h"
#include "host/entry.h"
#include "sarif.h"
#include "search/folder_walk.h"

#include <algorithm>
#include <new>
#include <string>
#include <vector>

namespace {

constexpr option_spec options[] = {
    {"format", 0, "FORMAT",
     "gnu (FILE:LINE:COLUMN: error: lines, the default) or sarif (one SARIF 2.1.0 log)"},
    {"stdin-name", 0, "NAME", "the name standard input goes by in the diagnostics"},
    {"extensions", 0, "LIST",
     "what a folder is searched for, as .c,.h (the default: .c,.h,.cc,.cpp,.cxx,.hpp,.hh,.hxx)"},
};

// The extensions of a --extensions value ("c,.h"), each with its dot; false
// when one is empty.
bool extensions_of(std::string_view list, std::vector<std::string>& out)
{
    out.clear();
    for (std::size_t start = 0;;) {
        const std::size_t comma = std::min(list.find(',', start), list.size());
        std::string_view e = list.substr(start, comma - start);
        if (!e.empty() && e.front() == '.')
            e.remove_prefix(1);
        if (e.empty())
            return false;
        std::string ext(1, '.');
        out.push_back(ext.append(e));
        if (comma == list.size())
            return true;
        start = comma + 1;
    }
}

// The hooks that make nestcheck of the run (see program_info): its options
// into `settings` and `extensions`, the SARIF log, its exit status.
void hook_up(program_info& program, check_settings& settings, sarif_log& sarif,
             std::vector<std::string>& extensions)
{
    program.take_options = [&program, &settings, &sarif, &extensions](const command_line& line) {
        extensions.assign(std::begin(default_source_extensions), std::end(default_source_extensions));
        for (const command_line::given& g : line.options) {
            if (g.option->name == "stdin-name") {
                settings.stdin_name = g.value;
            } else if (g.option->name == "extensions") {
                if (!extensions_of(g.value, extensions))
                    return bad_option_value(program, g);
            } else if (g.option->name == "format" && (g.value == "sarif" || g.value == "gnu")) {
                settings.sarif = g.value == "sarif" ? &sarif : nullptr;
            } else {
                return bad_option_value(program, g);
            }
        }
        return -1;
    };
    program.noted = [&settings](std::string_view subject, std::string_view what) {
        if (settings.sarif != nullptr)
            add_notification(*settings.sarif, subject, what);
    };
    // The log of the whole run, once every file has been read; one for
    // which memory ran out is trouble.
    program.end_run = [&program, &settings](run_outcome& run) {
        if (settings.sarif == nullptr)
            return;
        bool short_of_memory = false;
        try {
            write_sarif(standard_output, *settings.sarif, tools_version());
        } catch (const std::bad_alloc&) {
            short_of_memory = true;
        }
        if (short_of_memory || settings.sarif->incomplete) {
            tell_about(standard_output, program.name, "SARIF log", "out of memory");
            ++run.trouble;
        }
        run.output_failed = finish_output(standard_output, program.name) != 0;
    };
    // As diff and grep: 0 when every file pairs, 1 when a file has a
    // diagnostic, 2 when a file could not be found, opened or read, memory
    // ran out, or standard output could not be written.
    program.exit_status = [](const run_outcome& run) {
        if (run.refused || run.output_failed || run.name_missed || run.trouble != 0)
            return 2;
        return run.faults != 0 ? 1 : 0;
    };
}

} // namespace

int program_main(int argc, const char* const argv[])
{
    sarif_log sarif;
    check_settings settings;
    std::vector<std::string> extensions;
    program_info program{"nestcheck",
                         "Say which brace, parenthesis or bracket of each C source file lacks its partner.",
                         options};
    program.trouble_status = 2;
    program.folder_sources = &extensions;
    // The hooks hold what they refer to on the heap, which may be short.
    try {
        hook_up(program, settings, sarif, extensions);
    } catch (const std::bad_alloc&) {
        return out_of_memory_at_start(program);
    }
    return for_each_match(
        argc, argv,
        [&settings](const input_file& file, file_sink& sink) {
            return diagnose_file_with(file, sink, settings);
        },
        program);
}
