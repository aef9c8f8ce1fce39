#include "report.h"
#include "test_util.h"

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

const std::string column = "          t.c: ";

struct report_case {
    const char* what;
    std::string text;
    std::string messages;
};

TEST_F(Report, LinesByteForByte)
{
    const std::vector<report_case> cases = {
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
    for (const report_case& c : cases)
        EXPECT_EQ(check(c.text), column + c.messages + "\n") << c.what;
}

TEST_F(Report, CountsGoPastSixteenBits)
{
    EXPECT_EQ(check(std::string(40'000, '(')), column + "Missing 40000 ')'.  \n");
    EXPECT_EQ(check(std::string(70'000, ']')), column + "Missing 70000 '['.  \n");
}

TEST_F(Report, NameColumn)
{
    for (const char* name : {"a.c", "abcdefgh.ijk", "a-much-longer-name.c", "dir/with space.c"}) {
        std::filesystem::create_directories("dir");
        write_file(name, "{");
        char expected[128];
        std::snprintf(expected, sizeof expected, "%13s: Missing 1 '}'.  \n", name);
        EXPECT_EQ(handle_file(check_file, {name}).out, expected);
    }
    EXPECT_EQ(handle_file(check_file, {"abcdefgh.ijk"}).out, " abcdefgh.ijk: Missing 1 '}'.  \n");
}

TEST_F(Report, NoTableMeansOutOfMemory)
{
    write_file("t.c", "{");
    file_outcome outcome = file_outcome::clean;
    std::string out = capture_output([&] {
        text_input in;
        ASSERT_TRUE(open_text(in, "t.c"));
        outcome = count_and_report(standard_output, in, nullptr);
    });
    EXPECT_EQ(out, "Out of memory.\n");
    EXPECT_EQ(outcome, file_outcome::trouble);
}

TEST_F(Report, OneLinePerFileInOrder)
{
    write_file("a.c", "(");
    write_file("b.c", "");
    std::string out;
    for (const char* name : {"a.c", "missing.c", "b.c"})
        out += handle_file(check_file, {name}).out;
    EXPECT_EQ(out, "          a.c: Missing 1 ')'.  \n"
                   "    missing.c: Can't open\n"
                   "          b.c: \n");
}

} // namespace
