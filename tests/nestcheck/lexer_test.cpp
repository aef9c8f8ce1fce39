/*
 * Feeds short source texts through the lexer one character at a time and checks which characters
 * it takes for code. Expected readings are maps with one mark per character, so a misread literal
 * shows up at the exact place it goes wrong. Further cases look at the state left after the last
 * character, and at raw string prefixes with a bad delimiter.
 */
#include "lexer.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace {

// Each character of `text` as the reading takes it: 'c' for code, '.'
// for the rest (comments, literals and their quotes).
std::string code_map(std::string_view text)
{
    // A new lexer per text, since its state carries over from one step to the next.
    lexer x;
    std::string map;
    for (const char ch : text)
        map.push_back(step(x, static_cast<unsigned char>(ch)) ? 'c' : '.');
    return map;
}

struct reading_case {
    const char* what;
    const char* text;
    const char* map;
};

TEST(Lexer, ReadsModernLiterals)
{
    // Each mark is given before the next character is seen. In "1' )'(" the quote after the digit
    // still counts as code, and only the blank behind it shows that a constant has begun.
    const reading_case cases[] = {
        {"a digit separator", "1'024;(",
         "cccccc"
         "c"},
        {"separators in hex and binary", "0xFF'FF+0b1'0)", "cccccccccccccc"},
        {"a separator before a letter", "0x1'F)", "cccccc"},
        {"a quote behind a number that no digit follows opens a constant", "1' )'(", "cc...c"},
        {"a sign goes on with an exponent", "0x1p+1'0)", "ccccccccc"},
        {"a number begun by a dot", ".5'0(", "ccccc"},
        {"prefixed character constants", "u8'a' u'}' U'{' L')' (", "cc...cc...cc...cc...cc"},
        {"a raw string holds quotes and brackets", "R\"(say \"}\")\";(",
         "c..........."
         "cc"},
        {"a raw string with a delimiter", "u8R\"x()\")x\"(", "ccc........c"},
        {"a prefix is a whole identifier", "xR\"(\"(", "cc...c"},
        {"a raw string crosses lines", "R\"(\n}\n)\"{",
         "c......."
         "c"},
        {"a string ends at its line's end", "\"a(\n(", "....c"},
        {"a backslash joins the lines of a string", "\"a\\\n(\"(", "......c"},
        {"a constant ends at its line's end", "'a(\n(", "....c"},
        {"c - '0' is an ordinary constant", "c - '0')", "cccc...c"},
        {"comments as ever", "/* ( */ // {\n[", ".......c.....c"},
    };
    for (const reading_case& c : cases)
        EXPECT_EQ(code_map(c.text), c.map) << c.what;
}

TEST(Lexer, SaysWhereALiteralRunsOutAtItsLineEnd)
{
    // No line feed is fed: the state alone must tell. A trailing backslash continues the string on
    // the next line, and a raw string may cross lines, so neither runs out.
    const struct {
        const char* text;
        bool runs_out;
    } cases[] = {
        {"\"abc", true}, {"'a", true}, {"1'", true}, {"\"a\\", false}, {"\"a\"", false}, {"R\"(a", false},
    };
    for (const auto& c : cases) {
        lexer x;
        for (const char* p = c.text; *p != '\0'; ++p)
            step(x, static_cast<unsigned char>(*p));
        EXPECT_EQ(unterminated_at_line_end(x.state), c.runs_out) << c.text;
    }
}

// A delimiter longer than the language allows, or holding a blank, makes
// no raw string: the quote opens an ordinary one.
TEST(Lexer, ABadDelimiterOpensAnOrdinaryString)
{
    EXPECT_EQ(code_map("R\"a b(\"{"), "c......c");
    // The delimiter has 17 characters, one over the limit of 16. Both quotes, the delimiter and
    // the bracket make the 20 dots.
    EXPECT_EQ(code_map("R\"12345678901234567(\"{"), std::string("c") + std::string(20, '.') + "c");
}

} // namespace
