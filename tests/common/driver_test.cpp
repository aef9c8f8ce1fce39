#include "driver.h"
#include "test_util.h"

#include <sys/stat.h>
#include <vector>

namespace {

class Driver : public scratch_dir_test {};

using names = std::vector<std::string>;

// Each argument in order: a name, a pattern (its matches in byte order),
// one that yields nothing (said, and passed over), "-" for standard input;
// each handler's outcome counted.
TEST_F(Driver, HandlesEveryArgumentInOrder)
{
    for (const char* name : {"a.c", "b.c", "B.c"})
        write_file(name, "x");
    ASSERT_EQ(::mkfifo("fifo.c", 0600), 0);
    names handled;
    auto record = [&](const input_file& file, file_sink&) {
        handled.emplace_back(file.standard_input ? "<stdin>" : file.name);
        return handled.back() == "a.c" ? file_outcome::faults : file_outcome::clean;
    };
    const char* argv[] = {"prog", "b.c", "nothing*", "?.c", "b.c", "fifo.c", "-"};
    run_outcome run;
    captured_descriptor err(STDERR_FILENO);
    EXPECT_EQ(capture_output([&] { run = run_files(7, argv, record, {"prog", ""}); }), "");
    EXPECT_EQ(err.take(), "prog: nothing*: no matching file\nprog: fifo.c: not a regular file\n");
    EXPECT_EQ(handled, (names{"b.c", "B.c", "a.c", "b.c", "b.c", "<stdin>"}));
    EXPECT_EQ(run.clean, 5u);
    EXPECT_EQ(run.faults, 1u);
    EXPECT_EQ(run.trouble, 0u);
    EXPECT_TRUE(run.name_missed);

    // A file named "-" is that file.
    write_file("-", "x");
    handled.clear();
    EXPECT_EQ(capture_output([&] { EXPECT_EQ(for_each_match(7, argv, record, {"prog", ""}), 0); }), "");
    EXPECT_EQ(handled.back(), "-");
}

} // namespace
