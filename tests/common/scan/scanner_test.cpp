/*
 * Drives `feed` one character at a time and checks it at two levels. The first table pins single
 * transitions: a scanner is put in a given state, fed one character, and both its new state and
 * the returned flag are compared. The second runs short texts through code_of from a default
 * scanner, which shows whether the transitions chain correctly.
 */
#include "scan/scanner.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using enum scan_state;

struct step_case {
    scan_state from;
    // An int, so that 0xFF stays 255 instead of turning negative as it would in a signed char.
    int ch;
    scan_state to;
    // What `feed` returns, which the end state alone does not settle: a line feed in normal gives
    // true, while the one that ends a line comment also leads to normal but gives false.
    bool code;
};

// Every row of the state table; "any other" rows are tried with a letter,
// a line feed, NUL and a byte above 127.
const std::vector<step_case> step_cases = {
    {normal, '/', after_slash, false},
    {normal, '"', in_string, false},
    {normal, '\'', in_char, false},
    {normal, 'a', normal, true},
    {normal, '\n', normal, true},
    {normal, '{', normal, true},
    {normal, 0, normal, true},
    {normal, 0xFF, normal, true},
    {after_slash, '/', in_line_comment, false},
    {after_slash, '*', in_block_comment, false},
    {after_slash, '"', in_string, false},
    {after_slash, '\'', in_char, false},
    {after_slash, '(', normal, true},
    {after_slash, '\n', normal, true},
    {after_slash, 0xFF, normal, true},
    {in_line_comment, '\n', normal, false},
    {in_line_comment, '}', in_line_comment, false},
    {in_line_comment, '*', in_line_comment, false},
    {in_line_comment, '"', in_line_comment, false},
    {in_block_comment, '*', block_star, false},
    {in_block_comment, '/', in_block_comment, false},
    {in_block_comment, '\n', in_block_comment, false},
    {in_block_comment, '"', in_block_comment, false},
    {block_star, '/', normal, false},
    {block_star, '*', block_star, false},
    {block_star, 'a', in_block_comment, false},
    {block_star, '\n', in_block_comment, false},
    {in_string, '\\', string_escape, false},
    {in_string, '"', normal, false},
    {in_string, '\'', in_string, false},
    {in_string, '\n', in_string, false},
    {in_string, '(', in_string, false},
    {string_escape, '"', in_string, false},
    {string_escape, '\n', in_string, false},
    {string_escape, '\\', in_string, false},
    {in_char, '\\', char_escape, false},
    {in_char, '\'', normal, false},
    {in_char, '"', in_char, false},
    {in_char, '[', in_char, false},
    {char_escape, '\'', in_char, false},
    {char_escape, '\\', in_char, false},
};

TEST(Scanner, EveryRowOfTheStateTable)
{
    for (const step_case& c : step_cases) {
        // A new scanner for each row keeps rows independent, so their order is free and one
        // failure does not disturb the next.
        scanner s{c.from};
        bool code = feed(s, c.ch);
        EXPECT_EQ(s.state, c.to) << "from state " << int(c.from) << " on " << c.ch;
        EXPECT_EQ(code, c.code) << "from state " << int(c.from) << " on " << c.ch;
    }
}

// The text with every character that is not code replaced by '_'.
std::string code_of(const std::string& text)
{
    // One scanner serves the whole text, because each answer depends on what came before. In
    // "a/(b)" the slash gives '_' and leaves after_slash, then '(' returns to normal as code,
    // making "a_(b)".
    scanner s;
    std::string out;
    for (unsigned char ch : text)
        out.push_back(feed(s, ch) ? static_cast<char>(ch) : '_');
    return out;
}

struct text_case {
    const char* what;
    std::string text;
    // Must be as long as `text`, since code_of emits exactly one character for each one it reads.
    std::string code;
};

const std::vector<text_case> text_cases = {
    {"division before a parenthesis", "a/(b)", "a_(b)"},
    {"division then multiplication", "x / y * (z)", "x _ y * (z)"},
    {"quote behind a division", "a/\"(\"(", "a____("},
    {"block comment", "/* { */{", "_______{"},
    {"empty block comment", "/**/{", "____{"},
    {"odd stars before the slash", "/***/{", "_____{"},
    {"even stars before the slash", "/****/{", "______{"},
    {"slash-star-slash does not close", "/*/ { */{", "________{"},
    {"comments do not nest", "/* /* */{*/", "________{*_"},
    {"line comment ends at the line feed", "a // {\n{", "a _____{"},
    {"line comment ignores a backslash before the line feed", "// x\\\n{", "______{"},
    {"character constant holding a double quote", "'\"'(", "___("},
    {"escaped single quote", "'\\''(", "____("},
    {"escaped double quote in a string", "\"a\\\"(\"(", "______("},
    {"line feed does not end a string", "\"a\n{\"{", "_____{"},
    {"escaped line feed in a character constant", "'\\\n'[", "____["},
    {"double quote in a comment", "/* \" */{", "_______{"},
    {"double quote in a line comment", "// \"\n{", "_____{"},
    {"long character constant", "'abc{'}", "______}"},
    {"unterminated block comment", "a/* {", "a____"},
    {"unterminated string", "\"{(\n", "____"},
};

TEST(Scanner, CodeCharactersOfShortTexts)
{
    for (const text_case& c : text_cases)
        EXPECT_EQ(code_of(c.text), c.code) << c.what;
}

} // namespace
