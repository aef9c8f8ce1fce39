// What every tool's handler does with a file that cannot be read as it
// should: its bytes on standard output and standard error, and its outcome,
// as one table over the three handlers.
#include "diagnose.h"
#include "listing.h"
#include "report.h"
#include "test_util.h"

#include <cstdint>
#include <functional>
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

// A file that grew after it was opened is no text it held: each tool says
// so as it says a read error (nestcheck: that it changed while read), after
// what it had written, and counts it as trouble.
TEST_F(FileHandlers, AFileThatChangesWhileReadIsSaid)
{
    using reading = std::function<file_outcome(text_input&, file_sink&)>;
    struct change_case {
        const char* program;
        reading read; // of the open text, as the tool's handler reads it
        const char* out;
        const char* err;
    };
    const std::vector<change_case> cases = {
        {"nestlist",
         [](text_input& in, file_sink& sink) {
             listing l(sink.out);
             list_text(in, l, sink.kernel);
             return read_failed(in) ? file_outcome::trouble : file_outcome::clean;
         },
         "   1 : {  1              |{\n   2 : {  1  (  1        |(\n###  Read error.  ###\n", ""},
        {"balance",
         [](text_input& in, file_sink& sink) {
             std::vector<std::int64_t> table(char_count_size);
             return count_and_report(sink.out, in, table.data(), 4, slice_plan{1, 2, 3}, sink.kernel);
         },
         "Read error\n", ""},
        {"nestcheck", [](text_input& in, file_sink& sink) { return diagnose_text(in, {"t.c"}, sink, {}); },
         "", "nestcheck: t.c: changed while read\n"},
    };
    for (const change_case& c : cases) {
        write_file("t.c", "{\n");
        text_input in;
        ASSERT_TRUE(open_text(in, "t.c", carriage_returns::left_in));
        write_file("t.c", "{\n(\n");
        captured_descriptor err(STDERR_FILENO);
        file_outcome outcome = file_outcome::clean;
        const std::string out = capture_output([&] {
            file_sink sink{standard_output, c.program};
            outcome = c.read(in, sink);
        });
        EXPECT_EQ(out, c.out) << c.program;
        EXPECT_EQ(err.take(), c.err) << c.program;
        EXPECT_EQ(outcome, file_outcome::trouble) << c.program;
    }
}

} // namespace
