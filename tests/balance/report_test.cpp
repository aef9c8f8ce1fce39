/*
 * Pins down, byte for byte, the one line that the bracket count writes for a file. A table of
 * texts and expected messages goes first through handle_file, then again through check_file_with
 * on several threads with tiny slices, and both must give the same lines. Further tests move
 * standard input to a chosen offset, or change a file between opening and counting it. The last
 * ones call count_and_report directly, below the layer that writes the name column, so their
 * expected output starts at the message.
 */
#include "report.h"
#include "test_util.h"

#include <fcntl.h>
#include <unistd.h>
#include <vector>

namespace {

class Report : public scratch_dir_test {
  protected:
    static std::string check(const std::string& bytes)
    {
        write_file("t.c", bytes);
        return handle_file(check_file, {"t.c"}).out;
    }
};

// The name is right-aligned in 13 characters, then a colon and a space: here ten spaces before
// "t.c".
const std::string column = "          t.c: ";

struct report_case {
    const char* what;
    std::string text;
    std::string messages;
};

// Messages come in a fixed order, braces, parentheses, brackets, wherever the text has them, and
// each ends in two spaces. The number is the difference of the totals: "{{})" has two '{' and one
// '}', so one '}' is missing, while "}{" comes out even.
const std::vector<report_case> report_cases = {
    {"empty file", "", ""},
    {"balanced", "int main(void) { int a[2] = {0}; return a[0]; }\n", ""},
    {"closing brace missing", "{", "Missing 1 '}'.  "},
    {"opening brace missing", "}}", "Missing 2 '{'.  "},
    {"closing parenthesis missing", "((", "Missing 2 ')'.  "},
    {"opening parenthesis missing", ")", "Missing 1 '('.  "},
    {"closing bracket missing", "[", "Missing 1 ']'.  "},
    {"opening bracket missing", "]]]", "Missing 3 '['.  "},
    {"braces before parentheses", "{{})", "Missing 1 '}'.  Missing 1 '('.  "},
    {"all three in order", "]({", "Missing 1 '}'.  Missing 1 ')'.  Missing 1 '['.  "},
    {"only totals count", "}{", ""},
    {"brackets in comments and literals are not counted", "/* { */ // (\n\"[\" '}' '\\'' \"\\\"]\"", ""},
    {"division before a parenthesis is code", "a/(b", "Missing 1 ')'.  "},
    {"Ctrl-Z ends the count", "{}\x1A{{{", ""},
};

TEST_F(Report, LinesByteForByte)
{
    for (const report_case& c : report_cases)
        EXPECT_EQ(check(c.text), column + c.messages + "\n") << c.what;
}

TEST_F(Report, CountsGoPastSixteenBits)
{
    // 40000 is past what a signed 16-bit count holds, and 70000 past an unsigned one, which would
    // wrap to 4464.
    EXPECT_EQ(check(std::string(40'000, '(')), column + "Missing 40000 ')'.  \n");
    EXPECT_EQ(check(std::string(70'000, ']')), column + "Missing 70000 '['.  \n");
}

TEST_F(Report, NameColumn)
{
    // The 12-character name gets one space of padding; the 20-character one overruns the column
    // and must not be cut.
    for (const char* name : {"a.c", "abcdefgh.ijk", "a-much-longer-name.c", "dir/with space.c"}) {
        std::filesystem::create_directories("dir");
        write_file(name, "{");
        char expected[128];
        std::snprintf(expected, sizeof expected, "%13s: Missing 1 '}'.  \n", name);
        EXPECT_EQ(handle_file(check_file, {name}).out, expected);
    }
    // Spelled out by hand, so that the width does not rest on the snprintf format alone.
    EXPECT_EQ(handle_file(check_file, {"abcdefgh.ijk"}).out, " abcdefgh.ijk: Missing 1 '}'.  \n");
}

// What check_file_with writes for `file` on `jobs` threads, its slices and
// blocks a few bytes long.
std::string check_in_slices(const input_file& file, unsigned jobs, std::uint64_t slice)
{
    slice_plan plan;
    plan.threshold = 1;
    plan.slice_size = slice;
    plan.block_size = 3;
    // Starts as the opposite of what is expected, so a call that never sets it fails the test.
    file_outcome outcome = file_outcome::trouble;
    std::string out = capture_output([&] {
        file_sink sink{standard_output, "balance"};
        sink.jobs = jobs;
        outcome = check_file_with(file, sink, plan);
    });
    EXPECT_EQ(outcome, file_outcome::clean);
    return out;
}

TEST_F(Report, SameLinesInSlices)
{
    std::vector<report_case> cases = report_cases;
    // What counts is the '{', the '[' and the last ')'. The brackets between them lie in a comment
    // or a string, and a slice starting among them would count them if it took its start for code.
    cases.push_back({"slices start in a comment and a string", "{ /* ( ( ( */ [ \"} } }\" // ]]]]\r\n)\r\n",
                     "Missing 1 '}'.  Missing 1 '('.  Missing 1 ']'.  "});
    for (const report_case& c : cases) {
        write_file("t.c", c.text);
        for (unsigned jobs : {2u, 3u, 8u}) {
            // A slice of 1 parts the two characters of each comment mark; one of 64 holds any of
            // these texts whole.
            for (std::uint64_t slice : {1, 2, 5, 64}) {
                EXPECT_EQ(check_in_slices({"t.c"}, jobs, slice), column + c.messages + "\n")
                    << c.what << " jobs " << jobs << " slice " << slice;
            }
        }
    }
}

// Standard input read from file `name`, from byte `offset`, while it lives.
class standard_input_from {
  public:
    // The old standard input is duplicated before dup2 replaces it, or there would be nothing to
    // restore. The offset belongs to the open file, which both descriptors share, so it outlasts
    // the close of fd.
    standard_input_from(const char* name, off_t offset) : saved_(::dup(STDIN_FILENO))
    {
        const int fd = ::open(name, O_RDONLY);
        EXPECT_GE(fd, 0);
        EXPECT_EQ(::lseek(fd, offset, SEEK_SET), offset);
        ::dup2(fd, STDIN_FILENO);
        ::close(fd);
    }
    ~standard_input_from()
    {
        ::dup2(saved_, STDIN_FILENO);
        ::close(saved_);
    }
    // A copy would restore and close the same saved descriptor a second time.
    standard_input_from(const standard_input_from&) = delete;
    standard_input_from& operator=(const standard_input_from&) = delete;

  private:
    int saved_;
};

// Standard input may be a file already read in part: only the rest is its
// text.
TEST_F(Report, StandardInputInSlicesFromWhereItStands)
{
    write_file("in.c", "((((( /* \n{ [ */ ) ] \"(\" ( '['");
    // Offset 6 is the '/' that opens the comment. From there ')' and '(' cancel and ']' lacks its
    // '['; from offset 0, five ')' would be missing as well.
    const standard_input_from in("in.c", 6);
    EXPECT_EQ(check_in_slices({"-", true}, 4, 2), "            -: Missing 1 '['.  \n");
}

// Standard input named twice goes on where the first count left it: at the
// end, or behind the block that holds a Ctrl-Z.
TEST_F(Report, StandardInputTwiceGoesOnAsOnOneThread)
{
    struct twice_case {
        const char* what;
        std::string text;
        std::string first, second;
    };
    // The two parentheses, the Ctrl-Z and the x's fill exactly one block of text_block_size, so
    // "[[[" begins the next.
    const std::vector<twice_case> cases = {
        {"read to the end", "{ ( [", "Missing 1 '}'.  Missing 1 ')'.  Missing 1 ']'.  ", ""},
        {"a Ctrl-Z in the first block", "((\x1A" + std::string(text_block_size - 3, 'x') + "[[[",
         "Missing 2 ')'.  ", "Missing 3 ']'.  "},
    };
    for (const twice_case& c : cases) {
        write_file("in.c", c.text);
        for (unsigned jobs : {1u, 4u}) {
            // Opened anew for each number of jobs, but kept across both counts, as the second
            // depends on the offset the first leaves.
            const standard_input_from in("in.c", 0);
            EXPECT_EQ(check_in_slices({"-", true}, jobs, 5), "            -: " + c.first + "\n")
                << c.what << " jobs " << jobs;
            EXPECT_EQ(check_in_slices({"-", true}, jobs, 5), "            -: " + c.second + "\n")
                << c.what << " jobs " << jobs;
        }
    }
}

// A file that grew or shrank after it was opened is no text it held: its
// line says it could not be read, on one thread as on several (as
// nestlist's listing of it does); one that changed back to its size reads
// as it then stands.
TEST_F(Report, FileChangedSinceOpenedIsAReadError)
{
    struct change_case {
        const char* what;
        std::string before, after, messages;
    };
    // "Rewritten" keeps the size at 5 bytes, so the new text is counted; the other two change the
    // size.
    const std::vector<change_case> cases = {
        {"grown", "{ ( [", "{ ( [ ) ) )", "Read error"},
        {"shrunk", "{ ( [ ] ) } } } }", "{ ( [", "Read error"},
        {"rewritten", "{ ( [", "( ( (", "Missing 3 ')'.  "},
    };
    slice_plan plan;
    plan.threshold = 1;
    plan.slice_size = 2;
    plan.block_size = 3;
    for (const change_case& c : cases) {
        for (unsigned jobs : {1u, 4u}) {
            write_file("t.c", c.before);
            text_input in;
            ASSERT_TRUE(open_text(in, "t.c", carriage_returns::left_in));
            // Must come after open_text, so that the open input meets a file that has changed
            // under it.
            write_file("t.c", c.after);
            std::vector<std::int64_t> table(char_count_size);
            file_outcome outcome = file_outcome::trouble;
            const std::string out = capture_output([&] {
                outcome =
                    count_and_report(standard_output, in, table.data(), jobs, plan, fastest_scan_kernel());
            });
            EXPECT_EQ(out, c.messages + "\n") << c.what << " jobs " << jobs;
            EXPECT_EQ(outcome, c.messages == "Read error" ? file_outcome::trouble : file_outcome::clean)
                << c.what << " jobs " << jobs;
        }
    }
}

TEST_F(Report, NoTableMeansOutOfMemory)
{
    write_file("t.c", "{");
    // A failed ASSERT_TRUE below leaves just the lambda; the outcome then stays clean and the last
    // check fails.
    file_outcome outcome = file_outcome::clean;
    std::string out = capture_output([&] {
        text_input in;
        ASSERT_TRUE(open_text(in, "t.c"));
        outcome = count_and_report(standard_output, in, nullptr, fastest_scan_kernel());
    });
    EXPECT_EQ(out, "Out of memory.\n");
    EXPECT_EQ(outcome, file_outcome::trouble);
}

TEST_F(Report, OneLinePerFileInOrder)
{
    write_file("a.c", "(");
    write_file("b.c", "");
    std::string out;
    // A file that can't be opened still gets its line, and the one after it is still counted.
    for (const char* name : {"a.c", "missing.c", "b.c"})
        out += handle_file(check_file, {name}).out;
    EXPECT_EQ(out, "          a.c: Missing 1 ')'.  \n"
                   "    missing.c: Can't open\n"
                   "          b.c: \n");
}

} // namespace
