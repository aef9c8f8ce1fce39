#include "driver.h"
#include "test_util.h"

#include <atomic>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

class Driver : public scratch_dir_test {};

using names = std::vector<std::string>;

// What a run of `files` on `jobs` threads writes on standard output and
// standard error (one descriptor here), and after it the order in which the
// work left for later was done, which `done_later` collects.
std::string run_in_order(const names& files, unsigned jobs, const file_handler& handler, run_outcome& run,
                         names& done_later)
{
    command_line line;
    line.jobs = jobs;
    for (const std::string& f : files)
        line.names.push_back(f.c_str());
    done_later.clear();
    captured_descriptor err(STDERR_FILENO);
    std::string both = capture_output([&] {
        ::dup2(STDOUT_FILENO, STDERR_FILENO);
        run = run_files(line, handler, {"prog", ""});
    });
    err.take();
    return both + "\n" + testing::PrintToString(done_later);
}

// Each argument in order: a name, a pattern (its matches in byte order),
// one that yields nothing (said, and passed over), "-" for standard input;
// each handler's outcome counted.
TEST_F(Driver, HandlesEveryArgumentInOrder)
{
    for (const char* name : {"a.c", "b.c", "B.c"})
        write_file(name, "x");
    ASSERT_EQ(::mkfifo("fifo.c", 0600), 0); // handed over when named outright; never opened here
    names handled;
    auto record = [&](const input_file& file, file_sink&) {
        handled.emplace_back(file.standard_input ? "<stdin>" : file.name);
        return handled.back() == "a.c" ? file_outcome::faults : file_outcome::clean;
    };
    command_line line;
    line.jobs = 1; // the handler is called in the run's order
    line.names = {"b.c", "nothing*", "?.c", "b.c", "fifo.c", "-"};
    run_outcome run;
    captured_descriptor err(STDERR_FILENO);
    EXPECT_EQ(capture_output([&] { run = run_files(line, record, {"prog", ""}); }), "");
    EXPECT_EQ(err.take(), "prog: nothing*: no matching file\n");
    EXPECT_EQ(handled, (names{"b.c", "B.c", "a.c", "b.c", "b.c", "fifo.c", "<stdin>"}));
    EXPECT_EQ(run.clean, 6u);
    EXPECT_EQ(run.faults, 1u);
    EXPECT_EQ(run.trouble, 0u);
    EXPECT_TRUE(run.name_missed);

    // "-" is standard input even where a file has that name, which is
    // "./-".
    write_file("-", "x");
    handled.clear();
    line.names = {"-", "./-"};
    EXPECT_EQ(capture_output([&] { run_files(line, record, {"prog", ""}); }), "");
    EXPECT_EQ(handled, (names{"<stdin>", "./-"}));
}

// On several threads, what the handlers write, say and leave for later
// comes out as on one: standard output and standard error in their order
// (both on one descriptor here), the later work in the run's order, and
// the same outcomes; a handler that ran out of memory beside others is
// read again alone, as on one thread.
TEST_F(Driver, SeveralJobsWriteAsOne)
{
    std::vector<std::string> files;
    for (int i = 0; i < 60; ++i) {
        // Appended, not added up: g++ 12 at -O3 warns wrongly of the sum.
        files.push_back(std::to_string(100 + i));
        files.back().insert(0, 1, 'f').append(".c");
        // Some outputs pass the buffer, some the window's bound.
        write_file(files.back(), std::string(i % 7 == 0 ? 300000 : i % 5 == 0 ? 2000000 : 10 + i, 'x'));
    }
    std::atomic<int> starved{0};
    std::vector<std::string> done_later;
    auto handler = [&](const input_file& file, file_sink& sink) {
        const std::string name = file.name;
        // Out of memory on a worker, once: the file is read again in its turn.
        if (name == "f104.c" && sink.out.capture != nullptr && starved++ == 0) {
            EXPECT_TRUE(memory_ran_out(sink, true));
            return file_outcome::trouble;
        }
        const std::string text = read_file(file.name);
        out_write(sink.out, "<" + name + ">");
        for (std::size_t at = 0; at < text.size(); at += 4096) {
            out_write(sink.out, std::string_view(text).substr(at, 4096));
            if (at % (64 * 4096) == 0)
                tell(sink, name, "at " + std::to_string(at));
        }
        later(sink, [&, name] { done_later.push_back(name); });
        return name.back() == '7' ? file_outcome::faults : file_outcome::clean;
    };
    names arguments = files;
    arguments.push_back("nothing*");
    arguments.push_back(files[3]);
    auto run_with = [&](unsigned jobs, run_outcome& run) {
        starved = 0;
        return run_in_order(arguments, jobs, handler, run, done_later);
    };
    run_outcome one, many;
    const std::string serial = run_with(1, one);
    EXPECT_NE(serial.find("prog: nothing*: no matching file\n"), std::string::npos);
    EXPECT_NE(serial.find("prog: f105.c: at 262144\n"), std::string::npos);
    for (unsigned jobs : {2u, 8u}) {
        EXPECT_EQ(run_with(jobs, many), serial) << jobs << " jobs";
        EXPECT_EQ(many.clean, one.clean);
        EXPECT_EQ(many.faults, one.faults);
        EXPECT_EQ(many.trouble, one.trouble);
        EXPECT_EQ(many.name_missed, one.name_missed);
    }
}

// Memory that runs short costs threads, never output: a handler whose
// memory runs out wherever its file may be read again (ahead of its turn,
// or on the writer's first reading of it), at its start, midway through
// its output or at its end, is read again, alone, past what it wrote; the
// run writes what a serial run that never ran short writes.
TEST_F(Driver, MemoryRunningShortCostsThreadsNotOutput)
{
    std::vector<std::string> files;
    for (int i = 0; i < 48; ++i) {
        files.push_back(std::to_string(100 + i));
        files.back().insert(0, 1, 'f').append(".c");
        write_file(files.back(), std::string(i % 7 == 0 ? 300000 : i % 5 == 0 ? 1000000 : 10 + i, 'x'));
    }
    std::vector<std::string> done_later;
    std::atomic<int> ran_out{0};
    auto handler = [&](const input_file& file, file_sink& sink) {
        const std::string name = file.name;
        // Where it runs out, each time it may: one file in three.
        const int where = name.back() % 3 == 0 ? name[2] % 3 : -1;
        auto runs_out = [&](int here) {
            if (where != here || !memory_ran_out(sink, true))
                return false;
            ++ran_out;
            return true;
        };
        if (runs_out(0))
            return file_outcome::trouble;
        const std::string text = read_file(file.name);
        out_write(sink.out, "<" + name + ">");
        for (std::size_t at = 0; at < text.size(); at += 4096) {
            out_write(sink.out, std::string_view(text).substr(at, 4096));
            if (at % (64 * 4096) == 0)
                tell(sink, name, "at " + std::to_string(at));
            if (at == 8 * 4096 && runs_out(1))
                return file_outcome::trouble;
        }
        later(sink, [&, name] { done_later.push_back(name); });
        if (runs_out(2))
            return file_outcome::trouble;
        out_write(sink.out, "\n");
        return name.back() == '7' ? file_outcome::faults : file_outcome::clean;
    };
    auto run_with = [&](unsigned jobs, run_outcome& run) {
        return run_in_order(files, jobs, handler, run, done_later);
    };
    run_outcome one, many;
    const std::string serial = run_with(1, one);
    EXPECT_EQ(one.trouble, 0u);
    for (unsigned jobs : {2u, 8u}) {
        ran_out = 0;
        EXPECT_EQ(run_with(jobs, many), serial) << jobs << " jobs";
        EXPECT_GE(ran_out, 16) << jobs << " jobs"; // each that runs out does so once at least
        EXPECT_EQ(many.clean, one.clean);
        EXPECT_EQ(many.faults, one.faults);
        EXPECT_EQ(many.trouble, one.trouble);
    }
}

// A file whose memory runs out again when it is read alone, before it got
// as far as what was written: the line written is ended, and what its
// handler says of the lack follows.
TEST_F(Driver, RunningShortAgainEndsTheLineWritten)
{
    write_file("f.c", "");
    const std::string row(99, 'x');
    auto handler = [&](const input_file&, file_sink& sink) {
        // 2000 rows and half a row, read beside others; 1000 alone.
        const int rows = sink.may_retry ? 2000 : 1000;
        for (int k = 0; k < rows; ++k)
            out_write(sink.out, row + "\n");
        out_write(sink.out, "xxxxx");
        if (!memory_ran_out(sink, true))
            out_write(sink.out, "<out of memory>\n");
        return file_outcome::trouble;
    };
    command_line line;
    line.jobs = 2; // one file: read by the writer, straight through
    line.names = {"f.c"};
    run_outcome run;
    std::string want;
    for (int k = 0; k < 2000; ++k)
        want += row + "\n";
    EXPECT_EQ(capture_output([&] {
                  run = run_files(line, handler, {"prog", ""});
              }),
              want + "xxxxx\n<out of memory>\n");
    EXPECT_EQ(run.trouble, 1u);
}

// How the arguments split: options anywhere before "--", values joined or
// next, "-" a name; and what ends the run at once, with what on standard
// output and standard error.
TEST_F(Driver, CommandLines)
{
    static constexpr option_spec options[] = {{"format", 0, "FORMAT", "the output's form"},
                                              {"jobs", 'j', "N", "how many at once"},
                                              {"quiet", 'q', "", "say less"}};
    const program_info program{"prog", "Do things.", options};
    struct line_case {
        std::vector<const char*> args;
        int status;                   // -1: the run goes on
        std::vector<std::string> got; // the options as "typed=value", then the names
        std::string out, err;
    };
    const std::string try_help = "Try 'prog --help' for more information.\n";
    const std::vector<line_case> cases = {
        {{"a.c", "-q", "b.c"}, -1, {"-q=", "a.c", "b.c"}, "", ""},
        {{"--format=sarif", "--jobs", "4", "-j8", "-j", "2", "x"},
         -1,
         {"--format=sarif", "--jobs=4", "-j=8", "-j=2", "x"},
         "",
         ""},
        {{"--", "-q", "--help", "-"}, -1, {"-q", "--help", "-"}, "", ""},
        {{"-", "a.c"}, -1, {"-", "a.c"}, "", ""},
        {{"--format="}, -1, {"--format="}, "", ""},
        {{"a.c", "--version", "--bogus"}, 0, {}, "prog (nesttools) " NEST_TEST_VERSION "\n", ""},
        {{"--bogus", "--version"}, 2, {}, "", "prog: unknown option '--bogus'\n" + try_help},
        {{"-x"}, 2, {}, "", "prog: unknown option '-x'\n" + try_help},
        {{"--quiet=yes"}, 2, {}, "", "prog: unknown option '--quiet=yes'\n" + try_help},
        {{"--form"}, 2, {}, "", "prog: unknown option '--form'\n" + try_help},
        {{"a.c", "--jobs"}, 2, {}, "", "prog: option '--jobs' needs a value\n" + try_help},
        {{"-j"}, 2, {}, "", "prog: option '-j' needs a value\n" + try_help},
    };
    for (const line_case& c : cases) {
        std::vector<const char*> argv = {"prog"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        command_line line;
        int status = 0;
        captured_descriptor err(STDERR_FILENO);
        const std::string out = capture_output(
            [&] { status = parse_command_line(static_cast<int>(argv.size()), argv.data(), program, line); });
        EXPECT_EQ(err.take(), c.err) << c.args[0];
        EXPECT_EQ(out, c.out) << c.args[0];
        EXPECT_EQ(status, c.status) << c.args[0];
        if (status >= 0)
            continue;
        std::vector<std::string> got;
        for (const command_line::given& g : line.options)
            got.push_back(std::string(g.typed) + "=" + std::string(g.value));
        got.insert(got.end(), line.names.begin(), line.names.end());
        EXPECT_EQ(got, c.got) << c.args[0];
    }
}

} // namespace
