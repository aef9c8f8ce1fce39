// The reading of the brackets: their positions, literals and comments as
// compilers read them, the marker that sets brackets aside, and carriage
// returns that change nothing, by every way of reading and every kernel.
#include "nestcheck_fixture.h"
#include "scan/kernel_choice.h"

#include <fcntl.h>
#include <random>
#include <unistd.h>
#include <vector>

namespace {

// Lines and columns past 32 bits, kept aside from the brackets, are found
// again whole.
TEST(BracketText, PositionsPast32Bits)
{
    bracket_text t;
    for (std::uint32_t line : {7u, 7u, 9u, 2u, 2u}) {
        bracket b{};
        b.line_low = line;
        b.column_low = 3;
        t.brackets.push_back(b);
    }
    t.line_epochs.push_back({3, 1}); // from the fourth bracket on, 2^32 lines more
    t.brackets[4].column_low = column_aside;
    t.long_columns.emplace_back(4, std::int64_t{1} << 33);
    EXPECT_EQ(line_of(t, 2), 9);
    EXPECT_EQ(line_of(t, 3), (std::int64_t{1} << 32) + 2);
    EXPECT_TRUE(same_line(t, 0, 1));
    EXPECT_FALSE(same_line(t, 1, 2));
    EXPECT_TRUE(same_line(t, 3, 4));
    EXPECT_EQ(column_of(t, 3), 3);
    EXPECT_EQ(column_of(t, 4), std::int64_t{1} << 33);
}

// Line and column as nestlist numbers rows, counted in bytes of the line
// as read: carriage returns dropped, tabs one byte.
TEST_F(Nestcheck, PositionsAreLineAndByteColumn)
{
    EXPECT_EQ(first_line("\r\n\tx = (a\r\n"), "t.c:2:6: error: '(' is never closed");
    EXPECT_EQ(first_line("\xC3\xA9 = b]\n"), "t.c:1:7: error: ']' has no matching '['");
}

// A line marker names the line and file that follow it, but one whose
// number is no line (0, or past 2^31 - 1) is no marker: the lines go on as
// counted, and every position said is a line, in the SARIF log too.
TEST_F(Nestcheck, AMarkerOfNoLineIsNone)
{
    const fault_case cases[] = {
        {"#line N", "#line 7\n{\n", "t.c:7:1: error: '{' is never closed"},
        {"a marker with its file", "# 40 \"a.c\"\n\n{\n", "a.c:41:1: error: '{' is never closed"},
        {"the last line there is", "#line 2147483647\n{\n", "t.c:2147483647:1: error: '{' is never closed"},
        {"#line 0", "#line 0\n{\n", "t.c:2:1: error: '{' is never closed"},
        {"# 0 and a file", "# 0 \"a.c\"\n{\n", "t.c:2:1: error: '{' is never closed"},
        {"past the last line", "#line 2147483648\n{\n", "t.c:2:1: error: '{' is never closed"},
        {"past 64 bits", "#line 99999999999999999999999 \"a.c\"\n{\n", "t.c:2:1: error: '{' is never closed"},
    };
    for (const fault_case& c : cases)
        EXPECT_EQ(first_line(c.text), c.first) << c.what;
}

// Where nestcheck's own reading parts from the classic one: every
// answer, by name (the block pass first) and through a pipe (the full
// reading alone), is the same.
TEST_F(Nestcheck, ReadsLiteralsAsCompilersDo)
{
    const output_case cases[] = {
        {"a digit separator", "int a = 1'024;\nvoid f() {\n  if (a) {\n}\n",
         "t.c:3:10: error: '{' is never closed\nt.c:4:1: note: '}' here closes the '{' at 2:10\n"},
        {"an apostrophe in #error", "#error this isn't supported\nvoid f() {\n",
         "t.c:2:10: error: '{' is never closed\n"},
        {"one in #include and a skipped group", "#include <it's.h>\n#if 0\nit's fine\n#endif\n}\n",
         "t.c:5:1: error: '}' has no matching '{'\n"},
        {"a raw string holding a quote", "const char* s = R\"(say \"}\")\";\nvoid f() {\n",
         "t.c:2:10: error: '{' is never closed\n"},
        {"a prefixed character constant", "x = L'}';\n}\n", "t.c:2:1: error: '}' has no matching '{'\n"},
        {"an unterminated string, whose line's opener it swallowed the closer of",
         "void f() {\n  puts(\"abc);\n}\n", "t.c:2:8: error: missing terminating \" character\n"},
        {"the same, a call over lines", "void f() {\n  x = f(a, \"abc\n  b);\n}\n",
         "t.c:2:12: error: missing terminating \" character\n"},
        {"an unterminated constant", "int c = 'a;\nint d;\n",
         "t.c:1:9: error: missing terminating ' character\n"},
        {"in a definition too", "#define Q 'a\n", "t.c:1:11: error: missing terminating ' character\n"},
        {"an unterminated comment", "/* open\nint x;\n", "t.c:1:1: error: unterminated comment\n"},
        {"an unterminated raw string", "s = R\"(abc\n", "t.c:1:6: error: unterminated raw string\n"},
        {"a constant with CR LF", "int c = 'a;\r\nint d;\r\n",
         "t.c:1:9: error: missing terminating ' character\n"},
        {"a // comment that a backslash goes on with", "int a; // note \\\n}\nvoid f() {\n",
         "t.c:3:10: error: '{' is never closed\n"},
        {"the same with CR LF", "int a; // note \\\r\n}\r\nvoid f() {\r\n",
         "t.c:3:10: error: '{' is never closed\n"},
        {"a backslash inside a // comment's line", "int a; // a \\ b\n}\n",
         "t.c:2:1: error: '}' has no matching '{'\n"},
        {"a slash, backslash and line end, then '*'", "int a; /\\\n* } *\\\n/\nvoid f() {\n",
         "t.c:4:10: error: '{' is never closed\n"},
        {"then a digit: a division", "int a = 4 /\\\n2; {\n", "t.c:2:4: error: '{' is never closed\n"},
        {"'*', backslash and line end, then '/'", "/* a *\\\n/ {\n", "t.c:2:3: error: '{' is never closed\n"},
        {"a raw string's delimiter that holds a quote", "const char* s = R\"a\"b(})a\"b\";\nvoid f() {\n",
         "t.c:2:10: error: '{' is never closed\n"},
        {"R\"x\" that opens no raw string", "s = R\"x\";\n}\n", "t.c:2:1: error: '}' has no matching '{'\n"},
    };
    for (const auto& c : cases)
        expect_read_alike(c);
}

// A comment whose first words are "nestcheck: ignore" takes the brackets
// of its line out of the pairing, and on a #define line those of the whole
// definition; a text that pairs only with them out is found by the full
// reading.
TEST_F(Nestcheck, AMarkerSetsBracketsAside)
{
    const output_case cases[] = {
        {"a line",
         "#define OPEN {  // nestcheck: ignore\n#define CLOSE } /* nestcheck: ignore */\nvoid f() {\n",
         "t.c:3:10: error: '{' is never closed\n"},
        {"a line that pairs without it", "void f() { // nestcheck: ignore\n}\n",
         "t.c:2:1: error: '}' has no matching '{'\n"},
        {"a definition over lines",
         "#define BEGIN(x) \\\n  do { \\\n    x = (1; /* nestcheck: ignore */\nvoid f() {\n}\n", ""},
        {"only its own line", "int a[] = { // nestcheck: ignore\n  1, 2 };\n",
         "t.c:2:8: error: '}' has no matching '{'\n"},
        {"the marker's words must come first", "void f() { // see nestcheck: ignore\n",
         "t.c:1:10: error: '{' is never closed\n"},
        {"with CR LF", "void f() { // nestcheck: ignore\r\n}\r\n",
         "t.c:2:1: error: '}' has no matching '{'\n"},
        {"only a comment's own words", "int a; // nest\nint b = f(\"x\"check: ignore) {\n",
         "t.c:2:29: error: '{' is never closed\n"},
        {"a definition that an empty line after a backslash ends",
         "#define A 1 /* nestcheck: ignore */ \\\n\n{\n", "t.c:3:1: error: '{' is never closed\n"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(diagnose(c.text), c.out) << c.what;
        for (scan_kernel k : kernels_here())
            EXPECT_EQ(diagnosis_of(c.text, read_as::pipe, k), without_names(c.out)) << c.what;
    }
}

std::string without_carriage_returns(std::string text)
{
    std::erase(text, '\r');
    return text;
}

// Carriage returns are seen by no reading, wherever they stand: in a
// comment's "/*", "*/" or "//", after a backslash in a literal, after a
// brace. Read by name, as standard input (a file or a pipe) and with its
// carriage returns removed, a text gets the same diagnostics, byte for
// byte, with every kernel.
TEST_F(Nestcheck, CarriageReturnsChangeNothing)
{
    struct fixture {
        std::string text, out;
    };
    const std::vector<fixture> fixtures = {
        {"{\n/\r* } */\n", ":1:1: error: '{' is never closed\n"},
        {"/* *\r/ {\n", ":1:7: error: '{' is never closed\n"},
        {"{\n/\r/ }\n", ":1:1: error: '{' is never closed\n"},
        {"f( \"\\\r\" ) \";\n", ":1:2: error: '(' is never closed\n"},
    };
    for (const fixture& f : fixtures) {
        for (scan_kernel k : kernels_here()) {
            for (read_as how : {read_as::name, read_as::standard_input_file, read_as::pipe})
                EXPECT_EQ(diagnosis_of(f.text, how, k), f.out) << f.text << " " << kernel_name(k);
        }
    }

    std::mt19937 random(18);
    const std::string alphabet = "{}()[]/*\"'\\\r\r\n x;#";
    const std::vector<std::string> lines = {
        "int f(int a) {",       "    if (a) {", "        a++;", "    }",           "}",
        "#define M(x) { x; \\", "/* } */",      "// (",         "  s = \"{\\\"\";"};
    for (int round = 0; round < 300; ++round) {
        std::string text;
        const int length = static_cast<int>(random() % 40);
        for (int i = 0; i < length; ++i) {
            if (random() % 2 == 0) {
                text += lines[random() % lines.size()];
                text += random() % 3 == 0 ? "\n" : "\r\n";
            } else {
                text.push_back(alphabet[random() % alphabet.size()]);
            }
        }
        const std::string want =
            diagnosis_of(without_carriage_returns(text), read_as::name, fastest_scan_kernel());
        for (scan_kernel k : kernels_here()) {
            for (read_as how : {read_as::name, read_as::standard_input_file, read_as::pipe})
                EXPECT_EQ(diagnosis_of(text, how, k), want) << text << " " << kernel_name(k);
        }
    }
}

} // namespace
