/*
 * Checks nestlist's output byte for byte: a banner, one row per line with its number and the
 * depths of the three bracket kinds after that line, then a form feed. Most tests write a scratch
 * file, run list_file on it through handle_file and compare the captured output. Depths carry from
 * row to row within a file, and a new file starts again from zero.
 */
#include "listing.h"
#include "test_util.h"

#include <vector>

namespace {

class Listing : public scratch_dir_test {
  protected:
    static std::string list(const std::string& bytes)
    {
        write_file("t.c", bytes);
        return handle_file(list_file, {"t.c"}).out;
    }
};

// Names t.c, the file that list() writes, so the two must change together.
const std::string header = "###  t.c: Listing folows.  ###\n\n";

// `rows` leaves out the banner and the closing form feed, which the test adds around it.
struct listing_case {
    const char* what;
    std::string text;
    std::string rows;
};

TEST_F(Listing, RowsByteForByte)
{
    // A depth of 0 leaves its field blank. The 19 blanks are one after the colon and three fields
    // of six; a depth such as 100 or -10 takes three places and pushes the bar one column to the
    // right.
    const std::vector<listing_case> cases = {
        {"empty file", "", ""},
        {"all depths 0: 19 blanks between colon and bar", "x\n", "   1 :                   |x\n"},
        {"a brace opens, stays, and closes", "f() {\n  a;\n}\n",
         "   1 : {  1              |f() {\n"
         "   2 : {  1              |  a;\n"
         "   3 :                   |}\n"},
        {"all three fields", "{ ( [\n] ) }\n",
         "   1 : {  1  (  1  [  1  |{ ( [\n"
         "   2 :                   |] ) }\n"},
        {"opened and closed on one line leaves no trace", "a[(1)] = {0};\n",
         "   1 :                   |a[(1)] = {0};\n"},
        {"closing too many goes negative and stays", ")\n]\nx\n",
         "   1 :       ( -1        |)\n"
         "   2 :       ( -1  [ -1  |]\n"
         "   3 :       ( -1  [ -1  |x\n"},
        {"a depth of three digits widens its field", std::string(100, '{') + "\n",
         "   1 : { 100              |" + std::string(100, '{') + "\n"},
        {"a depth below -9 widens its field", std::string(10, '}') + "\n",
         "   1 : { -10              |" + std::string(10, '}') + "\n"},
        {"brackets in comments and literals do not count", "/* { */ // (\n\"[\" '}' x\n",
         "   1 :                   |/* { */ // (\n"
         "   2 :                   |\"[\" '}' x\n"},
        {"a comment across lines", "/* {\n ( */ [\n",
         "   1 :                   |/* {\n"
         "   2 :             [  1  | ( */ [\n"},
        {"text is written exactly as read", "\t\f\xFF\x80 {\n", "   1 : {  1              |\t\f\xFF\x80 {\n"},
        {"CR LF lines and a Ctrl-Z end",
         "{\r\n}\r\n\x1A"
         "garbage\n",
         "   1 : {  1              |{\n"
         "   2 :                   |}\n"},
        {"empty lines are rows too", "\n\n",
         "   1 :                   |\n"
         "   2 :                   |\n"},
        {"a final line without a line feed is listed", "{\n}",
         "   1 : {  1              |{\n"
         "   2 :                   |}\n"},
    };
    for (const listing_case& c : cases)
        EXPECT_EQ(list(c.text), header + c.rows + "\f") << c.what;
}

TEST_F(Listing, RowFieldWidthsAgreeWithPrintf)
{
    // Fixes the layout of one row: "%4d : ", then "{ %2d  " ... "[ %2d  |".
    char expected[128];
    // The text "{)[" gives the depths 1, -1 and 1, so each field is filled and one is negative.
    std::snprintf(expected, sizeof expected, "%4d : { %2d  ( %2d  [ %2d  |", 1, 1, -1, 1);
    EXPECT_EQ(list("{)[\n"), header + expected + "{)[\n\f");
}

TEST_F(Listing, LongLinesAreListedWhole)
{
    std::string line(100'000, 'x');
    // The brace sits mid-line. It is still open when the second line repeats it, hence depth 2
    // there, and that last line gets its line feed though the file has none.
    line[50'000] = '{';
    EXPECT_EQ(list(line + "\n" + line), header + "   1 : {  1              |" + line + "\n" +
                                            "   2 : {  2              |" + line + "\n\f");
}

TEST_F(Listing, LineNumbersGoPastSixteenBits)
{
    std::string text;
    // Line number and depth both reach 40,000, past the 32,767 a signed 16-bit count can hold.
    for (int i = 0; i < 40'000; ++i)
        text += "(\n";
    std::string out = list(text);
    EXPECT_NE(out.find("\n9999 :       ( 9999        |(\n10000 :       ( 10000        |(\n"),
              std::string::npos);
    EXPECT_NE(out.find("\n40000 :       ( 40000        |(\n\f"), std::string::npos);
    // Neither banner nor text has a minus sign, so one in the output could only come from a count
    // that wrapped to negative.
    EXPECT_EQ(out.find("-"), std::string::npos);
}

TEST_F(Listing, EachFileStartsAfresh)
{
    // The brace left open here must not show in the row of b.c, which is numbered 1 with blank
    // depths.
    write_file("a.c", "{\n");
    write_file("b.c", "x\n");
    const std::string out = handle_file(list_file, {"a.c"}).out + handle_file(list_file, {"b.c"}).out;
    EXPECT_EQ(out, "###  a.c: Listing folows.  ###\n\n   1 : {  1              |{\n\f"
                   "###  b.c: Listing folows.  ###\n\n   1 :                   |x\n\f");
}

} // namespace
