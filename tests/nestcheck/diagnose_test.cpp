// nestcheck as a whole on a file: the first line names the bracket at
// fault, in every style C is written in, one fault gives one error, and a
// text that pairs gives nothing.
#include "nestcheck_fixture.h"

#include <vector>

namespace {

// One fault each, in the styles C is written in: the first diagnostic
// names the bracket at fault, not the end of the file or the next
// function.
TEST_F(Nestcheck, NamesTheBracketAtFault)
{
    const std::vector<fault_case> cases = {
        {"K&R, a closing brace missing",
         "int f(int a) {\n"
         "    if (a) {\n"
         "        a++;\n"
         "    return a;\n"
         "}\n"
         "\n"
         "int g(void) {\n"
         "    return 1;\n"
         "}\n",
         "t.c:2:12: error: '{' is never closed"},
        {"K&R, a closing brace extra",
         "int f(int a) {\n"
         "    if (a)\n"
         "        a++;\n"
         "    }\n"
         "    return a;\n"
         "}\n"
         "\n"
         "int g(void) {\n"
         "    return 1;\n"
         "}\n",
         "t.c:4:5: error: '}' has no matching '{'"},
        {"Allman, a closing brace missing",
         "int f(int a)\n"
         "{\n"
         "    while (a > 0)\n"
         "    {\n"
         "        a--;\n"
         "    if (a)\n"
         "    {\n"
         "        a = 2;\n"
         "    }\n"
         "    return a;\n"
         "}\n",
         "t.c:4:5: error: '{' is never closed"},
        {"Allman, an opening brace missing",
         "int f(int a)\n"
         "{\n"
         "    while (a > 0)\n"
         "        a--;\n"
         "    }\n"
         "    return a;\n"
         "}\n"
         "\n"
         "int g(void)\n"
         "{\n"
         "    return 1;\n"
         "}\n",
         "t.c:5:5: error: '}' has no matching '{'"},
        {"GNU, a closing brace missing",
         "int\n"
         "f (int a)\n"
         "{\n"
         "  if (a)\n"
         "    {\n"
         "      a++;\n"
         "  for (;;)\n"
         "    {\n"
         "      a--;\n"
         "    }\n"
         "  return a;\n"
         "}\n",
         "t.c:5:5: error: '{' is never closed"},
        {"GNU, a closing brace extra",
         "int\n"
         "f (int a)\n"
         "{\n"
         "  if (a)\n"
         "      a++;\n"
         "    }\n"
         "  return a;\n"
         "}\n"
         "\n"
         "int\n"
         "g (void)\n"
         "{\n"
         "  return 1;\n"
         "}\n",
         "t.c:6:5: error: '}' has no matching '{'"},
        {"Whitesmiths, a closing brace missing",
         "int f(int a)\n"
         "    {\n"
         "    if (a)\n"
         "        {\n"
         "        a++;\n"
         "    while (a)\n"
         "        {\n"
         "        a--;\n"
         "        }\n"
         "    return a;\n"
         "    }\n",
         "t.c:4:9: error: '{' is never closed"},
        {"Whitesmiths, a closing brace extra",
         "int f(int a)\n"
         "    {\n"
         "    if (a)\n"
         "        a++;\n"
         "        }\n"
         "    return a;\n"
         "    }\n"
         "\n"
         "int g(void)\n"
         "    {\n"
         "    return 1;\n"
         "    }\n",
         "t.c:5:9: error: '}' has no matching '{'"},
        {"tabs and blanks mixed, tab stops of 8",
         "int f(int a)\n"
         "{\n"
         "\tif (a) {\n"
         "\t\ta++;\n"
         "        if (a > 2) {\n"
         "\t\ta--;\n"
         "        }\n"
         "\treturn a;\n"
         "}\n",
         "t.c:3:9: error: '{' is never closed"},
        {"K&R, a function's opening brace missing before a block",
         "void g(int y)\n"
         "   if (y) {\n"
         "      y++;\n"
         "   }\n"
         "   y--;\n"
         "}\n",
         "t.c:6:1: error: '}' has no matching '{'"},
        {"K&R, a while's opening brace missing before a switch",
         "void run(int x)\n"
         "{\n"
         "    while (x)\n"
         "        switch (x) {\n"
         "        case 1:\n"
         "            x = 0;\n"
         "            break;\n"
         "        }\n"
         "        x--;\n"
         "    }\n"
         "}\n",
         "t.c:10:5: error: '}' has no matching '{'"},
        {"K&R, a do's opening brace missing before an if",
         "int f(int a) {\n"
         "\tdo\n"
         "\t\tif (a) {\n"
         "\t\t\tg(a);\n"
         "\t\t}\n"
         "\t} while (a--);\n"
         "\treturn a;\n"
         "}\n",
         "t.c:6:2: error: '}' has no matching '{'"},
        {"a struct's opening brace missing before a union",
         "struct key\n"
         "    union {\n"
         "        double d;\n"
         "        long l;\n"
         "    } u;\n"
         "    int rounds;\n"
         "};\n",
         "t.c:7:1: error: '}' has no matching '{'"},
        {"a class's opening brace missing above its access label",
         "class line_info\n"
         "public:\n"
         "  enum : unsigned {\n"
         "    always = 1,\n"
         "  };\n"
         "  int x;\n"
         "};\n",
         "t.c:7:1: error: '}' has no matching '{'"},
        {"a brace missing in a macro definition",
         "#define SWAP(a, b) do { int t = a; a = b; b = t; while (0)\n"
         "\n"
         "int f(int a, int b)\n"
         "{\n"
         "    SWAP(a, b);\n"
         "    return a;\n"
         "}\n",
         "t.c:1:23: error: '{' is never closed"},
        {"a missing ')' in a call over several lines",
         "int f(int a)\n"
         "{\n"
         "    g(a,\n"
         "      h(a),\n"
         "      a;\n"
         "    return a;\n"
         "}\n",
         "t.c:3:6: error: '(' is never closed"},
        {"an extra ']'",
         "int f(int *a)\n"
         "{\n"
         "    return a[1]] + 2;\n"
         "}\n",
         "t.c:3:16: error: ']' has no matching '['"},
        {"a '(' closed by '}'",
         "int f(int a)\n"
         "{\n"
         "    if (a > 0 {\n"
         "        a--;\n"
         "    }\n"
         "    return a;\n"
         "}\n",
         "t.c:3:8: error: '(' is never closed"},
        {"a ']' that closes a '('",
         "int f(int *a)\n"
         "{\n"
         "    return g(a[1);\n"
         "}\n",
         "t.c:3:15: error: '[' is never closed"},
        {"a ')' missing before a call of several lines",
         "void f(int a)\n"
         "{\n"
         "    g(a;\n"
         "    report(\"%d\\n\",\n"
         "           (long)a);\n"
         "    h(a);\n"
         "}\n",
         "t.c:3:6: error: '(' is never closed"},
        {"a ')' missing in the first of a #define's rows",
         "#define CONTEXTS                       \\\n"
         "  ENTRY(IC,        0, \"says nothing\"     \\\n"
         "  ENTRY(IC_64BIT,  1, \"64-bit mode\")     \\\n"
         "  ENTRY(IC_OPSIZE, 3, \"an OPSIZE prefix\")\n"
         "\n"
         "int f(int a)\n"
         "{\n"
         "    return a;\n"
         "}\n",
         "t.c:2:8: error: '(' is never closed"},
        {"a closer with nothing open",
         "}\n"
         "int x;\n",
         "t.c:1:1: error: '}' has no matching '{'"},
    };
    // Just the first line is compared, so a case holds whatever notes or further errors follow it;
    // the exact text of those is for tests that compare the whole output. An EXPECT that fails
    // lets the loop go on, and c.what tells which layout went wrong.
    for (const fault_case& c : cases)
        EXPECT_EQ(first_line(c.text), c.first) << c.what;
}

// One fault gives one error, not one for every function behind it.
TEST_F(Nestcheck, OneFaultOneError)
{
    // The if's '{' at 2:12 lost its closer, and the one '}' left, at 5:1, stands in the column
    // where f's line begins. Taken innermost first, that '}' would close the if and leave f open
    // around all that is appended below.
    std::string text = "int f(int a) {\n    if (a) {\n        a++;\n    return a;\n}\n";
    // Each function pairs by itself and begins with a line end, so a blank line parts it from the
    // one before. The nested if repeats the indentation of the faulty block, which gives the
    // search fifty more places where it could go wrong. The number keeps the names apart.
    for (int i = 0; i < 50; ++i)
        text += "\nint g" + std::to_string(i) +
                "(int b) {\n    if (b) {\n        b--;\n    }\n    return b;\n}\n";
    const std::string out = diagnose(text);
    // The whole output is compared here, so a single further error or note from any of the fifty
    // functions fails the test. The note tells how the '}' at 5:1 was paired once the if's '{' was
    // blamed: with f's '{' at 1:14.
    EXPECT_EQ(out, "t.c:2:12: error: '{' is never closed\n"
                   "t.c:5:1: note: '}' here closes the '{' at 1:14\n");
}

// What pairs gives nothing at all, whatever its layout; comments, literals
// and character constants hide their brackets.
TEST_F(Nestcheck, PairingFilesSayNothing)
{
    // The third text closes f in column 9, so indentation alone must not raise an error when the
    // counts agree. The fourth holds four openers and no closer: read as code, any of them would
    // be never closed. In the last, the hex escape ends at the first '}', which is no hex digit,
    // so the text has the byte 0x1A and then three closers; nothing is expected for them, so what
    // follows that byte must not count as brackets.
    const std::vector<std::string> texts = {
        "",
        "int f(void) { return 0; }\n",
        "int f(int a)\n{\nif (a) {\nreturn 1;\n}\n    return 0;\n        }\n", // badly indented, but pairs
        "/* { */ char c = '{'; const char *s = \"(\"; // [\n",
        "int a[] = {\n  1, 2,\n};\n",
        "void f(void)\r\n{\r\n}\r\n\x1A}}}",
    };
    for (const std::string& t : texts)
        EXPECT_EQ(diagnose(t), "") << t;
}

// A text is read in each way its groups may be compiled up to a bound on
// its characters as read, carriage returns dropped: just within it a
// brace lost in one branch is found, just past it the text is taken as it
// pairs with every branch counted, and by name (on one thread or in
// slices), through standard input or a pipe, with LF or CR LF alike.
TEST_F(Nestcheck, TheBoundOnReadingEachWayIsOnTheTextAsRead)
{
    const std::string head = "void f() {\n#ifdef A\n  if (a) {\n#else\n  if (b)\n#endif\n    g();\n  }\n}\n";
    // It holds no bracket and comes after the head, so it changes the length but neither the
    // pairing nor the line numbers in the expected output.
    const std::string pad = "/* a comment of a line, to make the text as long as it must be */\n";
    // Gives the head filled up to exactly `characters`, line feeds counted and carriage returns
    // not. It needs `characters` to be greater than the head's length, or the subtraction below
    // would wrap round.
    auto text_of = [&](std::size_t characters, bool crlf) {
        std::string text = head;
        // The strict '<' leaves room for at least one character, the closing line end. With 66
        // left, the length of the pad, the loop stops and the last line is 65 blanks and a line
        // feed; with 1 left it is the line feed alone.
        while (text.size() + pad.size() < characters)
            text += pad;
        text += std::string(characters - text.size() - 1, ' ') + "\n";
        // Done after the length is settled, so the file grows by one byte a line while the count
        // without carriage returns stays at `characters`.
        if (crlf) {
            std::string with;
            for (const char ch : text)
                ch == '\n' ? with += "\r\n" : with += ch;
            text = with;
        }
        return text;
    };
    // Each line starts at its colon because diagnosis_of cuts the file name, which lets one string
    // serve for all the ways of reading.
    const std::string found = ":8:3: error: '}' has no matching '{'\n"
                              ":2:1: note: read with this '#ifdef' taking its branch at line 4\n";
    const std::size_t bound = largest_text_read_for_groups;
    // The two lengths differ by one character, so a bound tested with '<' in place of '<=' fails
    // the first case, and one set a character too high fails the second.
    const std::pair<std::size_t, std::string> cases[] = {{bound, found}, {bound + 1, ""}};
    for (const auto& [characters, out] : cases) {
        // At the bound itself the CR LF file has more bytes than the bound allows characters, and
        // the fault must still be found: a limit taken from the file's size would fail here.
        for (const bool crlf : {false, true}) {
            const std::string text = text_of(characters, crlf);
            const std::string what = std::to_string(characters) + (crlf ? " CR LF" : " LF");
            const scan_kernel k = fastest_scan_kernel();
            EXPECT_EQ(diagnosis_of(text, read_as::name, k), out) << what;
            // The same file by name, now with up to four threads allowed; the answer must not
            // depend on how the reading is shared out.
            EXPECT_EQ(diagnosis_of(text, read_as::name, k, 4), out) << what << ", in slices";
            EXPECT_EQ(diagnosis_of(text, read_as::standard_input_file, k), out) << what << ", <";
            EXPECT_EQ(diagnosis_of(text, read_as::pipe, k), out) << what << ", a pipe";
        }
    }
}

} // namespace
