// What every tool's handler does with a file that cannot be read as it
// should: its bytes on standard output and standard error, and its outcome,
// as one table over the three handlers.
#include "diagnose.h"
#include "listing.h"
#include "report.h"
#include "test_util.h"

#include <sys/stat.h>
#include <vector>

namespace {

class FileHandlers : public scratch_dir_test {};

struct tool {
    const char* program;
    file_handler handler;
    // What it writes for a file NAME that cannot be opened, and for one
    // whose reads fail; %s stands for the name.
    const char* cannot_open_out;
    const char* cannot_open_err;
    const char* read_error_out;
    const char* read_error_err;
};

const std::vector<tool>& tools()
{
    static const std::vector<tool> all = {
        {"nestlist", list_file, "###  %s: Can't open.  ###\n", "",
         "###  %s: Listing folows.  ###\n\n###  Read error.  ###\n\f", ""},
        {"balance", check_file, "%13s: Can't open\n", "", "%s: Read error\n", ""},
        {"nestcheck", diagnose_file, "", "nestcheck: %s: cannot open\n", "", "nestcheck: %s: read error\n"},
    };
    return all;
}

std::string with_name(const char* format, const char* name)
{
    char text[256];
    std::snprintf(text, sizeof text, format, name);
    return text;
}

// A file missing when it is opened, and one whose reads fail: trouble,
// said as each tool says it.
TEST_F(FileHandlers, TroubleIsSaidAndCounted)
{
    for (const tool& t : tools()) {
        handled h = handle_file(t.handler, {"missing.c"}, t.program);
        EXPECT_EQ(h.out, with_name(t.cannot_open_out, "missing.c")) << t.program;
        EXPECT_EQ(h.err, with_name(t.cannot_open_err, "missing.c")) << t.program;
        EXPECT_EQ(h.outcome, file_outcome::trouble) << t.program;

        h = handle_file(t.handler, {"/proc/self/mem"}, t.program);
        EXPECT_EQ(h.out, with_name(t.read_error_out, "/proc/self/mem")) << t.program;
        EXPECT_EQ(h.err, with_name(t.read_error_err, "/proc/self/mem")) << t.program;
        EXPECT_EQ(h.outcome, file_outcome::trouble) << t.program;
    }
}

// What the search found is gone, or swapped before the open for a FIFO
// with no writer, a link to an endless device, or a folder: each is a file
// that cannot be opened, found without waiting or reading forever.
TEST_F(FileHandlers, WhatIsOpenedIsChecked)
{
    for (const tool& t : tools()) {
        for (const char* name : {"dir.c", "fifo.c", "gone.c", "zero.c"})
            write_file(name, "{\n");
        auto swap_then_handle = [&](const input_file& file, file_sink& sink) {
            std::filesystem::remove(file.name);
            const std::string_view name(file.name);
            if (name == "fifo.c")
                ::mkfifo(file.name, 0600);
            else if (name == "zero.c")
                std::filesystem::create_symlink("/dev/zero", file.name);
            else if (name == "dir.c")
                std::filesystem::create_directory(file.name);
            return t.handler(file, sink);
        };
        command_line line;
        line.names = {"*.c"};
        run_outcome run;
        captured_descriptor err(STDERR_FILENO);
        const std::string out = capture_output([&] {
            run = run_files(line, swap_then_handle, {t.program, ""});
        });
        std::string want_out, want_err;
        for (const char* name : {"dir.c", "fifo.c", "gone.c", "zero.c"}) {
            want_out += with_name(t.cannot_open_out, name);
            want_err += with_name(t.cannot_open_err, name);
        }
        EXPECT_EQ(out, want_out) << t.program;
        EXPECT_EQ(err.take(), want_err) << t.program;
        EXPECT_EQ(run.trouble, 4u) << t.program;
        for (const char* name : {"dir.c", "fifo.c", "gone.c", "zero.c"})
            std::filesystem::remove_all(name);
    }
}

} // namespace
