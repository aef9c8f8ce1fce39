/*
 * Runs short C and C++ snippets through `construct_of` and compares the tag it gives to the
 * deletion of one bracket. A `@` in each snippet marks that bracket; the helper strips the mark
 * and passes on the text, the bracket's offset, its partner's offset and a blamed line. Many cases
 * come in near pairs, where one small edit or another blamed line turns the expected tag into
 * `other`, so a rule is held from both sides. The tests share no state, and the last one pins the
 * printed names.
 */
#include "construct.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The construct of deleting the bracket that `@` stands before in `text`,
// its partner found by a plain stack.
construct of(std::string text, long blamed_line = 0)
{
    // A snippet must hold a `@`: without one `find` gives npos and `erase` throws
    // std::out_of_range. Only the first is removed.
    const std::size_t at = text.find('@');
    // With the mark gone, `at` is the offset of the bracket itself: in `namespace a @{` the mark
    // is at 12, and afterwards so is the `{`. The bracket stays in the text; its deletion is told
    // by offset only.
    text.erase(at, 1);
    // Stays npos when the marked bracket has no partner.
    std::size_t partner = std::string::npos;
    std::vector<std::size_t> open;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '{' || c == '(' || c == '[') {
            // The stack keeps offsets, not kinds, so a closer pairs with whatever opener is on
            // top, and brackets in strings or comments would count too. Snippets have to be
            // written with that in mind.
            open.push_back(i);
        } else if ((c == '}' || c == ')' || c == ']') && !open.empty()) {
            // A marked opener learns its partner when its closer arrives; a marked closer finds it
            // on top of the stack. In `int a[] = { 1, 2 @};` the mark gives 17 and the partner is
            // 10.
            if (open.back() == at)
                partner = i;
            if (i == at)
                partner = open.back();
            // Popped only after both checks, which read the top entry.
            open.pop_back();
        }
    }
    // Blamed lines count from 1, as the cases below show, so the default 0 names no line of the
    // snippet.
    return construct_of({text, at, partner, blamed_line});
}

TEST(Construct, KrBlockFirst)
{
    // The line after the marked brace opens a block of its own, with no statement between.
    EXPECT_EQ(of("int f(int y) @{\n"
                 "    if (y) {\n"
                 "        y++;\n"
                 "    }\n"
                 "    return y;\n"
                 "}\n"),
              construct::kr_block_first);
    // A `;` in a for's parentheses ends no statement.
    EXPECT_EQ(of("void f(int n) @{\n"
                 "    for (int i = 0; i < n; i++) {\n"
                 "        g(i);\n"
                 "    }\n"
                 "}\n"),
              construct::kr_block_first);
    // A function's brace on the line after its head, as K&R set it.
    const std::string function = "int f(int y) const\n"
                                 "@{\n"
                                 "    if (y) {\n"
                                 "        y++;\n"
                                 "    }\n"
                                 "    return y;\n"
                                 "}\n";
    EXPECT_EQ(of(function), construct::kr_block_first);
    // Not a statement's brace on a line of its own, nor an inner one.
    std::string allman = function;
    // Swaps the first line for a statement's head and keeps its line feed, so the marked brace
    // still stands alone but no longer opens a function.
    allman.replace(0, allman.find('\n'), "    switch (y)");
    EXPECT_EQ(of(allman), construct::other);
    std::string inner_apart = function;
    // The first `(y) {` is the inner `if`, since the function's head reads `(int y)`. Its brace
    // moves to a line of its own.
    inner_apart.replace(inner_apart.find("(y) {"), 5, "(y)\n    {");
    EXPECT_EQ(of(inner_apart), construct::other);
    // A statement before the inner block.
    EXPECT_EQ(of("int f(int y) @{\n"
                 "    y = 2;\n"
                 "    if (y) {\n"
                 "        y++;\n"
                 "    }\n"
                 "    return y;\n"
                 "}\n"),
              construct::other);
}

TEST(Construct, Namespace)
{
    EXPECT_EQ(of("namespace a @{\nint x;\n}\n"), construct::namespace_brace);
    // The closing brace has no keyword near it; its partner, two lines up, stands beside the word.
    EXPECT_EQ(of("namespace a {\nint x;\n@}\n"), construct::namespace_brace);
    // Before the K&R rule, which the outer one also fits.
    EXPECT_EQ(of("namespace a @{\nnamespace b {\nint x;\n}\n}\n"), construct::namespace_brace);
    // The word in a comment is no namespace.
    EXPECT_EQ(of("/* namespace */ struct s @{ int a; };\n"), construct::other);
    // Blamed on a namespace's brace.
    const std::string in_namespace = "namespace a {\n"
                                     "int f() @{\n"
                                     "    return 1;\n"
                                     "}\n"
                                     "}\n";
    EXPECT_EQ(of(in_namespace, 5), construct::namespace_brace);
    EXPECT_EQ(of(in_namespace, 1), construct::namespace_brace);
    EXPECT_EQ(of(in_namespace, 4), construct::other);
}

TEST(Construct, InitialiserOrLambda)
{
    EXPECT_EQ(of("int a[] = @{ 1, 2 };\n"), construct::initialiser_or_lambda);
    EXPECT_EQ(of("int a[] = { 1, 2 @};\n"), construct::initialiser_or_lambda);
    EXPECT_EQ(of("auto f = [](int x) @{\n    return x;\n};\n"), construct::initialiser_or_lambda);
    EXPECT_EQ(of("std::sort(a, b, [&](int x, int y) @{\n    return x < y;\n});\n"),
              construct::initialiser_or_lambda);
    // `mutable` may stand between the parameter list and the brace.
    EXPECT_EQ(of("auto f = [x]() mutable @{\n    return ++x;\n};\n"), construct::initialiser_or_lambda);
    // No `=` directly before these two braces: one follows a cast, the other a declared name.
    EXPECT_EQ(of("p = (struct s)@{ 1, 2 };\n"), construct::initialiser_or_lambda);
    EXPECT_EQ(of("std::vector<int> v@{1, 2};\n"), construct::initialiser_or_lambda);
    // A loop's head split over two lines gets this tag as well: the brace's own line reads `i < n;
    // i++)`, without the `for`. The one-line `while` at the end of this test gives `other`.
    EXPECT_EQ(of("void f(void) {\n"
                 "    for (i = 0;\n"
                 "         i < n; i++) @{\n"
                 "        g();\n"
                 "    }\n"
                 "}\n"),
              construct::initialiser_or_lambda);
    // A block of code whose miss is blamed on an initialiser's line.
    const std::string blamed_on_table = "int f(void)\n"
                                        "@{\n"
                                        "    return 1;\n"
                                        "}\n"
                                        "static int t[] = {\n"
                                        "    1, 2\n"
                                        "};\n";
    EXPECT_EQ(of(blamed_on_table, 5), construct::initialiser_or_lambda);
    EXPECT_EQ(of(blamed_on_table, 3), construct::other);
    // A table behind an #ifdef: the row's brace follows the table's.
    EXPECT_EQ(of("int f(void)\n"
                 "@{\n"
                 "    return 1;\n"
                 "}\n"
                 "static struct e t[] = {\n"
                 "#ifdef A\n"
                 "{ 1, 2 },\n"
                 "#endif\n"
                 "};\n",
                 7),
              construct::initialiser_or_lambda);
    // Neither `operator[]`, `operator=` nor a struct's or a loop's head is one.
    EXPECT_EQ(of("int& operator[](int i) @{\n    return a[i];\n}\n"), construct::other);
    // The `=` here belongs to the operator's name, and the brace follows a parameter list.
    EXPECT_EQ(of("T& operator=(const T& t) @{\n    return *this;\n}\n"), construct::other);
    EXPECT_EQ(of("struct s @{\n    int a;\n};\n"), construct::other);
    EXPECT_EQ(of("void f(void) {\n    while (a) @{\n        g();\n    }\n}\n"), construct::other);
}

TEST(Construct, TableEntry)
{
    // The marked closer ends the middle row, with sibling rows on both sides inside the table's
    // own braces.
    EXPECT_EQ(of("static const struct e t[] = {\n"
                 "    { 1, 2 },\n"
                 "    { 3, 4 @},\n"
                 "    { 5, 6 },\n"
                 "};\n"),
              construct::table_entry);
    // One braced argument is no table: an initialiser.
    EXPECT_EQ(of("f({ 1 @}, 2);\n"), construct::initialiser_or_lambda);
}

TEST(Construct, DefineOrConditional)
{
    // The brace is not on the `#define` line; the backslash ending that line carries the macro on
    // to it.
    EXPECT_EQ(of("#define F(x) \\\n"
                 "    do @{ \\\n"
                 "        g(x); \\\n"
                 "    } while (0)\n"),
              construct::define_or_conditional);
    // The conditional stands inside a function's body, which sets it apart from the file-level
    // ones below.
    EXPECT_EQ(of("void f(void)\n"
                 "{\n"
                 "#ifdef A\n"
                 "    if (a) @{\n"
                 "        g();\n"
                 "    }\n"
                 "#endif\n"
                 "}\n"),
              construct::define_or_conditional);
    // An include guard, or one inside extern "C", stands in no block.
    EXPECT_EQ(of("#ifndef H\n"
                 "#define H\n"
                 "struct s @{ int a; };\n"
                 "#endif\n"),
              construct::other);
    // The brace of `extern "C"` is still open around the struct, yet it does not count as a block.
    EXPECT_EQ(of("#ifdef __cplusplus\n"
                 "extern \"C\" {\n"
                 "#endif\n"
                 "#ifdef A\n"
                 "struct s @{ int a; };\n"
                 "#endif\n"
                 "#ifdef __cplusplus\n"
                 "}\n"
                 "#endif\n"),
              construct::other);
    const std::string labelled = "int f(void)\n"
                                 "{\n"
                                 "    g();\n"
                                 "out:\n"
                                 "    if (a) @{\n"
                                 "        h();\n"
                                 "    }\n"
                                 "    return 0;\n"
                                 "}\n";
    // A label at the left margin inside a block gets the same tag as a conditional there.
    EXPECT_EQ(of(labelled), construct::define_or_conditional);
    std::string indented = labelled;
    // Puts an indented statement in the label's place, leaving nothing at the margin before the
    // `if`.
    indented.replace(indented.find("out:"), 4, "    g();");
    EXPECT_EQ(of(indented), construct::other);
    // No label: an enum's underlying type.
    std::string enum_head = labelled;
    // This line also starts at the margin and has a colon, so neither of these alone makes a
    // label.
    enum_head.replace(enum_head.find("out:"), 4, "enum : int { A };");
    EXPECT_EQ(of(enum_head), construct::other);
    // A comment across a macro's lines keeps its backslashes.
    EXPECT_EQ(of("#define F(x) \\\n"
                 "    /* one, \\\n"
                 "       two */ \\\n"
                 "    do @{ \\\n"
                 "        g(x); \\\n"
                 "    } while (0)\n"),
              construct::define_or_conditional);
    // Blamed in a macro's body.
    const std::string near_macro = "#define G(x) \\\n"
                                   "    do { \\\n"
                                   "        g(x); \\\n"
                                   "    } while (0)\n"
                                   "int f(void) @{\n"
                                   "    return 1;\n"
                                   "}\n";
    EXPECT_EQ(of(near_macro, 4), construct::define_or_conditional);
    EXPECT_EQ(of(near_macro, 7), construct::other);
}

TEST(Construct, MultilineCall)
{
    // The marked `)` closes the inner `h(b)`, which fits on one line; the call around it is the
    // one that spans two.
    EXPECT_EQ(of("    g(a,\n      h(b@));\n"), construct::multiline_call);
    EXPECT_EQ(of("    g(a,\n      b\n    @);\n"), construct::multiline_call);
    // For a marked opener, the place of the closing `)` matters: leading its own line here, it
    // gives the tag; behind `b` two cases down, it gives `other`.
    EXPECT_EQ(of("    g @(a,\n      b\n    );\n"), construct::multiline_call);
    EXPECT_EQ(of("    g(a, h(b@));\n"), construct::other);
    EXPECT_EQ(of("    g @(a,\n      b);\n"), construct::other);
    // Any of a long call's parentheses, blamed where the call begins or
    // ends, or blamed on another call's leading `)`.
    const std::string call = "int f(void)\n"
                             "{\n"
                             "    g(h(a), h@(b),\n"
                             "      c);\n"
                             "    k(a,\n"
                             "      b\n"
                             "    );\n"
                             "    return 0;\n"
                             "}\n";
    EXPECT_EQ(of(call, 4), construct::multiline_call);
    EXPECT_EQ(of(call, 3), construct::multiline_call);
    EXPECT_EQ(of(call, 7), construct::multiline_call);
    EXPECT_EQ(of(call, 8), construct::other);
}

TEST(Construct, LostLoopBrace)
{
    const std::string loop = "void f(void) {\n"
                             "    while (a) @{\n"
                             "        b();\n"
                             "        if (c) {\n"
                             "            d();\n"
                             "        }\n"
                             "    }\n"
                             "}\n";
    // `b();` comes before the inner block, which rules out the K&R tag. An inner block is needed
    // all the same: a `while` holding just `g();` is `other` above.
    EXPECT_EQ(of(loop), construct::lost_loop_brace);
    std::string flat = loop;
    // Both strings are five characters long, so only the keyword goes and the layout stays as it
    // was.
    flat.replace(flat.find("while"), 5, "f(a) ");
    EXPECT_EQ(of(flat), construct::other);
    // An `else if` counts like a loop, even behind a leading `}`. That `}` closes the function's
    // brace, so the last one meets an empty stack in `of` and is passed over.
    EXPECT_EQ(of("void f(void) {\n"
                 "    } else if (a) @{\n"
                 "        b();\n"
                 "        for (;;) {\n"
                 "        }\n"
                 "    }\n"
                 "}\n"),
              construct::lost_loop_brace);
}

// The tags are what the benchmark's list of misses is searched by.
TEST(Construct, Names)
{
    EXPECT_STREQ(construct_name(construct::kr_block_first), "kr-block-first");
    // The one tag that is not its enumerator with hyphens for underscores.
    EXPECT_STREQ(construct_name(construct::namespace_brace), "namespace");
    EXPECT_STREQ(construct_name(construct::initialiser_or_lambda), "initialiser-or-lambda");
    EXPECT_STREQ(construct_name(construct::table_entry), "table-entry");
    EXPECT_STREQ(construct_name(construct::define_or_conditional), "define-or-conditional");
    EXPECT_STREQ(construct_name(construct::multiline_call), "multiline-call");
    EXPECT_STREQ(construct_name(construct::lost_loop_brace), "lost-loop-brace");
    EXPECT_STREQ(construct_name(construct::other), "other");
}

} // namespace
