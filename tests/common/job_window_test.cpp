// The job window on its own: files and messages handed over in order come
// out as a serial run writes them, whichever thread reads which file and
// however long each takes; output that fails stops the run where a serial
// one stops; memory that runs short in one job costs that job a second
// reading, never output.
#include "job_window.h"
#include "test_util.h"

#include <chrono>
#include <condition_variable>
#include <fcntl.h>
#include <mutex>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

class JobWindow : public scratch_dir_test {
  protected:
    void TearDown() override
    {
        // A run whose output failed leaves the process's writer stopped.
        standard_output.stopped = false;
        standard_output.failure.clear();
        standard_output.used = 0;
        scratch_dir_test::TearDown();
    }
};

// What a run wrote and counted.
struct window_run {
    std::string out;
    std::string err;
    run_outcome outcome;
    bool stopped = false;
};

// The files counted by outcome.
std::vector<std::uint64_t> counts(const run_outcome& o)
{
    return {o.clean, o.faults, o.trouble};
}

// Hands `items` to a window of `jobs` threads, in order: a name that starts
// with '!' as a message said of it, any other as a file. Standard output
// goes to `output` (a file of the scratch folder when empty).
window_run run_window(unsigned jobs, const file_handler& handler, const std::vector<std::string>& items,
                      const char* output = "")
{
    const program_info program{"prog", ""};
    window_run r;
    captured_descriptor err(STDERR_FILENO);
    const std::string out_name = *output != '\0' ? output : "stdout.txt";
    const int saved = ::dup(STDOUT_FILENO);
    const int fd = ::open(out_name.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    EXPECT_GE(fd, 0) << out_name;
    ::dup2(fd, STDOUT_FILENO);
    ::close(fd);
    {
        job_window w(handler, program, jobs, r.outcome, fastest_scan_kernel());
        for (std::size_t i = 0; i < items.size() && !window_stopped(w); ++i) {
            if (items[i][0] == '!')
                add_message(w, i, items[i].substr(1), "no matching file");
            else
                add_file(w, i, input_file{items[i].c_str(), false, false, true});
        }
        drain_window(w);
        r.stopped = window_stopped(w);
    }
    flush_output(standard_output);
    ::dup2(saved, STDOUT_FILENO);
    ::close(saved);
    r.err = err.take();
    if (*output == '\0')
        r.out = read_file(out_name);
    return r;
}

// Files f100.c, f101.c, ... of the sizes `size(i)` gives, their names in
// order, with a message between every fifth.
std::vector<std::string> make_files(int count, std::size_t (*size)(int))
{
    std::vector<std::string> items;
    for (int i = 0; i < count; ++i) {
        // Appended, not added up: g++ 12 at -O3 warns wrongly of the sum.
        std::string name = std::to_string(100 + i);
        name.insert(0, 1, 'f').append(".c");
        write_file(name, std::string(size(i), static_cast<char>('a' + i % 26)));
        items.push_back(name);
        if (i % 5 == 4)
            items.push_back(std::to_string(i).insert(0, "!missing").append("*"));
    }
    return items;
}

// A handler that writes its file's name and bytes in pieces, says a message
// among them, and finds faults in every file whose name ends in 7.
file_outcome echo(const input_file& file, file_sink& sink)
{
    const std::string name = file.name;
    const std::string text = read_file(name);
    out_write(sink.out, "<");
    out_write(sink.out, name);
    out_write(sink.out, ">\n");
    for (std::size_t at = 0; at < text.size(); at += 5000) {
        out_write(sink.out, std::string_view(text).substr(at, 5000));
        if (at == 0)
            tell(sink, name, "begun");
    }
    out_write(sink.out, "\n");
    return name[3] == '7' ? file_outcome::faults : file_outcome::clean;
}

// Outputs that fit the buffer, that pass it, and that pass the bound on
// what waits ahead.
std::size_t mixed_size(int i)
{
    return i % 9 == 0 ? 3000000 : i % 4 == 0 ? 200000 : static_cast<std::size_t>(10 + i);
}

TEST_F(JobWindow, WritesInTheOrderHandedOver)
{
    const std::vector<std::string> items = make_files(40, mixed_size);
    const window_run serial = run_window(1, echo, items);
    EXPECT_NE(serial.err.find("prog: f100.c: begun\nprog: f101.c: begun\n"), std::string::npos);
    EXPECT_NE(serial.err.find("prog: f104.c: begun\nprog: missing4*: no matching file\n"), std::string::npos);
    EXPECT_EQ(serial.outcome.faults, 4u);
    EXPECT_EQ(serial.outcome.clean, 36u);
    for (unsigned jobs : {2u, 4u, 16u}) {
        const window_run many = run_window(jobs, echo, items);
        EXPECT_EQ(many.out, serial.out) << jobs << " jobs";
        EXPECT_EQ(many.err, serial.err) << jobs << " jobs";
        EXPECT_EQ(counts(many.outcome), counts(serial.outcome)) << jobs << " jobs";
    }
}

// The first file takes long: the files after it are read meanwhile, by
// the other threads, and still written after it.
TEST_F(JobWindow, ASlowFileHoldsItsTurnNotTheOthers)
{
    const std::vector<std::string> items = make_files(12, [](int) { return std::size_t{100}; });
    std::mutex m;
    std::condition_variable others_begun;
    int begun = 0;
    bool read_meanwhile = false;
    const unsigned jobs = 4;
    auto handler = [&](const input_file& file, file_sink& sink) {
        if (std::string_view(file.name) == "f100.c") {
            std::unique_lock lock(m);
            read_meanwhile = others_begun.wait_for(lock, std::chrono::seconds(20),
                                                   [&] { return begun >= static_cast<int>(jobs) - 1; });
        } else {
            const std::lock_guard lock(m);
            ++begun;
            others_begun.notify_all();
        }
        return echo(file, sink);
    };
    const window_run serial = run_window(1, echo, items);
    const window_run many = run_window(jobs, handler, items);
    EXPECT_TRUE(read_meanwhile) << begun << " other files begun while the first was read";
    EXPECT_EQ(many.out.substr(0, 8), "<f100.c>");
    EXPECT_EQ(many.out, serial.out);
    EXPECT_EQ(many.err, serial.err);
}

// Standard output fails (a full disk): nothing more is handed over once the
// window says it stopped, and what reaches standard error and the counts
// are a serial run's, whatever the workers read ahead.
TEST_F(JobWindow, OutputThatFailsStopsWhereASerialRunStops)
{
    const std::vector<std::string> items = make_files(60, [](int) { return std::size_t{50000}; });
    const window_run serial = run_window(1, echo, items, "/dev/full");
    EXPECT_TRUE(serial.stopped);
    EXPECT_NE(serial.err.find("prog: f100.c: begun\n"), std::string::npos);
    EXPECT_EQ(serial.err.find("prog: f159.c: begun\n"), std::string::npos) << "the run did not stop";
    EXPECT_FALSE(standard_output.failure.empty());
    for (unsigned jobs : {2u, 8u}) {
        const window_run many = run_window(jobs, echo, items, "/dev/full");
        EXPECT_TRUE(many.stopped) << jobs << " jobs";
        EXPECT_EQ(many.err, serial.err) << jobs << " jobs";
        EXPECT_EQ(counts(many.outcome), counts(serial.outcome)) << jobs << " jobs";
    }
}

// One job's memory runs out: read ahead, it is read again in its turn, and
// the output is the serial run's; where it runs out in its turn too, its
// handler's note stands in its place, and the run goes on.
TEST_F(JobWindow, MemoryThatRunsOutInOneJobCostsItsSecondReading)
{
    const std::vector<std::string> items = make_files(30, mixed_size);
    // f104.c runs short wherever it may be read again.
    auto short_ahead = [](const input_file& file, file_sink& sink) {
        if (std::string_view(file.name) == "f104.c" && sink.may_retry && memory_ran_out(sink, true))
            return file_outcome::trouble;
        return echo(file, sink);
    };
    // f118.c runs short after its first line, every time.
    auto short_always = [](const input_file& file, file_sink& sink) {
        if (std::string_view(file.name) != "f118.c")
            return echo(file, sink);
        out_write(sink.out, "<f118.c>\n");
        if (!memory_ran_out(sink, true))
            out_write(sink.out, "out of memory\n");
        return file_outcome::trouble;
    };
    const window_run plain = run_window(1, echo, items);
    const window_run ahead = run_window(1, short_ahead, items);
    EXPECT_EQ(ahead.out, plain.out);
    EXPECT_EQ(counts(ahead.outcome), counts(plain.outcome));
    const window_run always = run_window(1, short_always, items);
    EXPECT_NE(always.out.find("<f118.c>\nout of memory\n<f119.c>\n"), std::string::npos);
    EXPECT_EQ(always.outcome.trouble, 1u);
    for (unsigned jobs : {2u, 8u}) {
        for (const auto& [handler, serial] :
             {std::pair<file_handler, const window_run&>{short_ahead, ahead},
              std::pair<file_handler, const window_run&>{short_always, always}}) {
            const window_run many = run_window(jobs, handler, items);
            EXPECT_EQ(many.out, serial.out) << jobs << " jobs";
            EXPECT_EQ(many.err, serial.err) << jobs << " jobs";
            EXPECT_EQ(counts(many.outcome), counts(serial.outcome)) << jobs << " jobs";
        }
    }
}

} // namespace
