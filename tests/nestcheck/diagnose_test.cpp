#include "alternatives.h"
#include "diagnose.h"
#include "sarif.h"
#include "scan/kernel_choice.h"
#include "test_util.h"

#include <fcntl.h>
#include <random>
#include <unistd.h>
#include <vector>

namespace {

class Nestcheck : public scratch_dir_test {
  protected:
    // Everything nestcheck writes for `bytes` as the file t.c.
    static std::string diagnose(const std::string& bytes)
    {
        write_file("t.c", bytes);
        return handle_file(diagnose_file, {"t.c"}).out;
    }
    // Its first line: the diagnostic that must name the bracket at fault.
    static std::string first_line(const std::string& bytes)
    {
        const std::string out = diagnose(bytes);
        return out.substr(0, out.find('\n'));
    }
};

struct fault_case {
    const char* what;
    std::string text;
    std::string first; // the first line written
};

// A text and all that nestcheck writes for it.
struct output_case {
    const char* what;
    std::string text;
    std::string out;
};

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
    for (const fault_case& c : cases)
        EXPECT_EQ(first_line(c.text), c.first) << c.what;
}

// One fault gives one error, not one for every function behind it.
TEST_F(Nestcheck, OneFaultOneError)
{
    std::string text = "int f(int a) {\n    if (a) {\n        a++;\n    return a;\n}\n";
    for (int i = 0; i < 50; ++i)
        text += "\nint g" + std::to_string(i) +
                "(int b) {\n    if (b) {\n        b--;\n    }\n    return b;\n}\n";
    const std::string out = diagnose(text);
    EXPECT_EQ(out, "t.c:2:12: error: '{' is never closed\n"
                   "t.c:5:1: note: '}' here closes the '{' at 1:14\n");
}

// A `)` after a `;` on its line, as where a lambda's body ends inside a
// call, shows that the `;` ended no statement of the call's: the lost `{`
// is told once, not as a parenthesis left open and two closers extra.
TEST_F(Nestcheck, ACloserAfterASemicolonGoesOnWithTheStatement)
{
    EXPECT_EQ(diagnose("bool all_of(mask k)\n"
                       "{\n"
                       "    return call_with(\n"
                       "      data(k), seq(),\n"
                       "      [](auto e) constexpr  return (e && !(e == 0)); });\n"
                       "}\n"),
              "t.c:5:54: error: '}' closes the '(' opened at 3:21\n");
}

// A `)` lost on the last line of an argument list, after one that closes
// a call of that line: the error names that call's `(`, on the line where
// the `)` belongs, and the note the outer `(` that its `)` closes instead.
// With a brace or a constructor's initialisers between, the lines are no
// argument list, and the outer `(` is named.
TEST_F(Nestcheck, ALostCloserIsToldOnTheLastLineOfItsArguments)
{
    EXPECT_EQ(diagnose("void defer(executor ex, handler h)\n"
                       "{\n"
                       "    execute(\n"
                       "        prefer(\n"
                       "          require(ex, blocking_never),\n"
                       "          allocator(alloc),\n"
                       "        move_cast(handler)(h));\n"
                       "}\n"),
              "t.c:6:20: error: '(' is never closed\n"
              "t.c:6:26: note: ')' here closes the '(' at 4:15\n");
    // Closers in a row end the line: the first one's partner is named,
    // each of them closing one further out.
    EXPECT_EQ(diagnose("struct has_move {\n"
                       "  static const bool value =\n"
                       "    sizeof(eval(\n"
                       "      static_cast<service*>(0),\n"
                       "      static_cast<impl*>(0)) == 1;\n"
                       "};\n"),
              "t.c:5:25: error: '(' is never closed\n"
              "t.c:5:28: note: ')' here closes the '(' at 3:11\n");
    EXPECT_EQ(diagnose("class accept_op : public op {\n"
                       "  accept_op(const error_code& ec,\n"
                       "      socket_type socket\n"
                       "    : op(ec),\n"
                       "      socket_(socket)\n"
                       "  {\n"
                       "  }\n"
                       "};\n"),
              "t.c:2:12: error: '(' is never closed\n"
              "t.c:8:1: note: '}' here closes the '{' at 1:29\n");
}

// A `)` that closes the arguments, after which the statement goes on at
// their indentation past a comma: the `(` lost is before it, and it is
// the one with no partner, whatever was opened and closed after it on its
// line. A declaration's attributes after its parameters follow no comma.
TEST_F(Nestcheck, ALostOpenerIsToldWhereTheArgumentsGoOn)
{
    EXPECT_EQ(diagnose("int n = total(\n"
                       "    count).of(\n"
                       "        a,\n"
                       "        b),\n"
                       "    c);\n"),
              "t.c:2:10: error: ')' has no matching '('\n");
    EXPECT_EQ(diagnose("extern int lzma_easy_encoder(\n"
                       "\tlzma_stream *strm, uint32_t preset, lzma_check check)\n"
                       "\tlzma_nothrow;\n"
                       "\n"
                       "extern int lzma_microlzma_encoder\n"
                       "\tlzma_stream *strm, const lzma_options *options);\n"),
              "t.c:6:48: error: ')' has no matching '('\n");
}

// The messages and notes as written, byte for byte: a closer that meets
// an opener of another kind while its own is open below, and the line
// before which a missing closer belongs.
TEST_F(Nestcheck, MessagesAndNotesAsWritten)
{
    EXPECT_EQ(diagnose("f(a[1)]);\n"), "t.c:1:6: error: ')' closes the '[' opened at 1:4\n");
    EXPECT_EQ(diagnose("int f(int a)\n"
                       "{\n"
                       "    if (a) {\n"
                       "        a++;\n"
                       "    while (a) {\n"
                       "        a--;\n"
                       "    }\n"
                       "    return a;\n"
                       "}\n"),
              "t.c:3:12: error: '{' is never closed\n"
              "t.c:5:15: note: its '}' belongs before this line, where '{' opens no deeper\n");
}

// Where a missing closer belongs: before the first line of the statement
// the next block opens, the comment lines right above it included, at the
// line's first column that is not a blank, so that a '}' put there closes
// the block and leaves the next declaration whole.
TEST_F(Nestcheck, AMissingCloserBelongsBeforeTheStatement)
{
    const std::string unclosed = "int f(int a)\n"
                                 "{\n"
                                 "    if (a) {\n"
                                 "        a++;\n"
                                 "    }\n"
                                 "    return a;\n"
                                 "\n";
    const std::string error = "t.c:2:1: error: '{' is never closed\n";
    const std::string note = ": note: its '}' belongs before this line, where '{' opens no deeper\n";
    struct placed {
        const char* what;
        std::string text;
        std::string out;
    };
    const std::vector<placed> cases = {
        {"a header of three lines, its '{' on a line of its own",
         unclosed + "static void\ng(int a,\n  int b)\n{\n    return;\n}\n", error + "t.c:8:1" + note},
        {"a template", unclosed + "template <typename T>\nT g(T a)\n{\n    return a;\n}\n",
         error + "t.c:8:1" + note},
        {"'//' comments right above",
         unclosed + "// Twice a,\n// or none.\nint g(int a)\n{\n    return 2 * a;\n}\n",
         error + "t.c:8:1" + note},
        {"a '/* */' block right above, the '{' on the declaration's line",
         unclosed + "/*\n * Twice a.\n */\nint g(int a) {\n    return 2 * a;\n}\n", error + "t.c:8:1" + note},
        {"a blank line between comment and declaration",
         unclosed + "// Twice a.\n\nint g(int a)\n{\n    return 2 * a;\n}\n", error + "t.c:10:1" + note},
        {"the '{' on the line where its statement begins",
         unclosed + "// Twice a.\n\nint g(int a) {\n    return 2 * a;\n}\n", error + "t.c:10:14" + note},
        {"code of another statement before it on its line",
         unclosed + "int n; int g(int a,\n           int b)\n{\n    return a;\n}\n",
         error + "t.c:8:8" + note},
        {"a comment begun behind code",
         unclosed + "int n; /* counts\n   g */ int g(int a,\n   int b)\n{\n    return a;\n}\n",
         error + "t.c:9:9" + note},
        {"a line marker between",
         unclosed + "# 40 \"g.h\"\n/* Twice a. */\nint g(int a)\n{\n    return 2 * a;\n}\n",
         error + "g.h:40:1" + note},
        {"indented, in a block",
         "void f(int a)\n"
         "{\n"
         "    if (a) {\n"
         "        a++;\n"
         "\t/* down\n"
         "\t   to 0 */\n"
         "    while (a &&\n"
         "           a < 9)\n"
         "    {\n"
         "        a--;\n"
         "    }\n"
         "}\n",
         "t.c:3:12: error: '{' is never closed\nt.c:5:2" + note},
    };
    for (const placed& c : cases)
        EXPECT_EQ(diagnose(c.text), c.out) << c.what;
}

// The SARIF log gives the note the same place, its column in code points.
TEST_F(Nestcheck, TheSarifLogPlacesTheNoteAlike)
{
    write_file("t.c", "int f(int a)\n"
                      "{\n"
                      "    return a;\n"
                      "\n"
                      "int \xC3\xA9; int g(int a,\n"
                      "   int b)\n"
                      "{\n"
                      "    return a;\n"
                      "}\n");
    bracket_text text;
    {
        text_input in;
        ASSERT_TRUE(open_text(in, "t.c"));
        collect_brackets(in, text);
        pair_as_compiled(text, read_for_groups(in));
    }
    diagnosis d;
    find_faults(text, d);
    EXPECT_EQ(capture_output([&] { write_faults(standard_output, "t.c", text, d); }),
              "t.c:2:1: error: '{' is never closed\n"
              "t.c:5:9: note: its '}' belongs before this line, where '{' opens no deeper\n");
    sarif_log log;
    add_results(log, "t.c", text, d);
    EXPECT_EQ(
        log.results,
        "{\"ruleId\":\"unclosed-opener\",\"ruleIndex\":0,\"level\":\"error\",\"message\":{\"text\":\"'{' is "
        "never closed\"},\"locations\":[{\"physicalLocation\":{\"artifactLocation\":{\"uri\":\"t.c\"},"
        "\"region\":{\"startLine\":2,\"startColumn\":1}}}],\"relatedLocations\":[{\"id\":1,\"message\":{"
        "\"text\":\"its '}' belongs before this line, where '{' opens no deeper\"},\"physicalLocation\":{"
        "\"artifactLocation\":{\"uri\":\"t.c\"},\"region\":{\"startLine\":5,\"startColumn\":8}}}]}");
}

// Two branches of a conditional that each open a brace, but are no
// alternatives (the second opens a parenthesis as well): said in a note.
TEST_F(Nestcheck, BranchesOfAConditionalAreNamed)
{
    // g's `)` is a fault in every way of compiling, so the text is read
    // with every branch counted.
    const std::string out = diagnose("int f(int a)\n"
                                     "{\n"
                                     "#ifdef FAST\n"
                                     "    if (a > 1) {\n"
                                     "#else\n"
                                     "    if (a > 2) { h(a,\n"
                                     "#endif\n"
                                     "        a++;\n"
                                     "    }\n"
                                     "    return a;\n"
                                     "}\n"
                                     "\n"
                                     "int g(int b)\n"
                                     "{\n"
                                     "    return h(b));\n"
                                     "}\n");
    EXPECT_EQ(
        out.substr(0, out.find('\n', out.find('\n') + 1) + 1),
        "t.c:4:16: error: '{' is never closed\n"
        "t.c:6:16: note: another branch of the '#ifdef' at line 3 opens '{' here too; only one branch is "
        "compiled\n");
}

// A fault in a conditional of one branch beside one in a conditional of
// two: only the second has another branch to name.
TEST_F(Nestcheck, OnlyBranchedConditionalsAreNamed)
{
    EXPECT_EQ(
        diagnose("int f(int a)\n"
                 "{\n"
                 "#if ONE\n"
                 "    g((a);\n"
                 "#endif\n"
                 "#ifdef FAST\n"
                 "    if (a > 1) {\n"
                 "#else\n"
                 "    if (a > 2) { h(a,\n"
                 "#endif\n"
                 "        a++;\n"
                 "    }\n"
                 "    return a;\n"
                 "}\n"),
        "t.c:4:6: error: '(' is never closed\n"
        "t.c:14:1: note: '}' here closes the '{' at 2:1\n"
        "t.c:7:16: error: '{' is never closed\n"
        "t.c:9:16: note: another branch of the '#ifdef' at line 6 opens '{' here too; only one branch is "
        "compiled\n"
        "t.c:9:16: note: its '}' belongs before this line, where '{' opens no deeper\n"
        "t.c:9:19: error: '(' is never closed\n"
        "t.c:12:5: note: '}' here closes the '{' at 9:16\n");
}

// Branches that leave the same brackets unpaired are alternatives, of
// which one is compiled: the group counts once. Where they differ, or a
// branch is missing, all count.
TEST_F(Nestcheck, AlternativesCountOnce)
{
    const output_case cases[] = {
        {"#ifdef and #else",
         "void f() {\n#ifdef A\n  if (a) {\n#else\n  if (b) {\n#endif\n    g();\n  }\n}\n", ""},
        {"#if, #elif and #else",
         "#if A\nint f(int a) {\n#elif B\nint f(long a) {\n#else\nint f(void) {\n#endif\n}\n", ""},
        {"one group in another",
         "#ifdef X\nint f(int a) {\n#ifdef Y\n  if (a) {\n#else\n  if (1) {\n#endif\n#else\nint f(void) {\n  "
         "if (1) "
         "{\n#endif\n    g();\n  }\n}\n",
         ""},
        {"alternatives in a function that lost its closer",
         "void f() {\n#ifdef A\n  if (a) {\n#else\n  if (b) {\n#endif\n    g();\n  }\n",
         "t.c:1:10: error: '{' is never closed\n"},
        {"no #else: the branch that is missing opens nothing",
         "void f() {\n#if A\n  if (a) {\n#elif B\n  if (b) {\n#endif\n    g();\n  }\n",
         "t.c:1:10: error: '{' is never closed\nt.c:3:10: error: '{' is never closed\n"
         "t.c:5:10: note: another branch of the '#if' at line 2 opens '{' here too; only one branch is "
         "compiled\n"
         "t.c:5:10: note: its '}' belongs before this line, where '{' opens no deeper\n"},
        {"a text that pairs only with every branch counted: compiled, it closes one too many",
         "void f() {\n#ifdef A\n  if (a) {\n#else\n  if (b) {\n#endif\n  }\n  }\n}\n",
         "t.c:8:3: error: '}' has no matching '{'\nt.c:2:1: note: read with this '#ifdef' taking its first "
         "branch\n"},
        // Compiled with A it pairs: the fault is in the other way, read
        // alone (where `(` for `{` is two faults).
        {"branches that differ",
         "void f() {\n#ifdef A\n  if (a) {\n#else\n  if (b) (\n#endif\n    g();\n  }\n}\n",
         "t.c:5:10: error: '(' is never closed\nt.c:9:1: note: '}' here closes the '{' at 1:10\n"
         "t.c:2:1: note: read with this '#ifdef' taking its branch at line 4\n"
         "t.c:8:3: error: '}' closes the '(' opened at 5:10\n"},
        {"a function in one branch that lost its closer",
         "#ifdef _WIN32\nnamespace detail {\ninline int lock(handle h) {\n    if (!try_lock(h)) {\n"
         "        return error();\n    return 0;\n}\n#else\nnamespace detail {\ninline int lock(handle h) "
         "{\n    return flock(h);\n}\n#endif\n} // namespace detail\n",
         "t.c:4:23: error: '{' is never closed\nt.c:7:1: note: '}' here closes the '{' at 3:27\n"
         "t.c:1:1: note: read with this '#ifdef' taking its first branch\n"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(diagnose(c.text), c.out) << c.what;
}

// A text that pairs only with every branch of an #if counted is read in
// each way its groups may be compiled, the groups that ask the same taking
// the same branch: where one does not pair, its faults are said with a
// note that names the branch. Where the groups pair with each other, or
// only a group without #else would leave a bracket out, nothing is said.
TEST_F(Nestcheck, EachBranchIsReadAsCompiled)
{
    const output_case cases[] = {
        {"the #else branch lost its opener",
         "void f(int a, int b)\n{\n#ifdef A\n    if (a) {\n#else\n    if (b)\n#endif\n        g();\n    "
         "}\n}\n",
         "t.c:9:5: error: '}' has no matching '{'\nt.c:3:1: note: read with this '#ifdef' taking its branch "
         "at "
         "line 5\n"},
        {"the first branch lost its opener",
         "void f(int a, int b)\n{\n#if A\n    if (a)\n#else\n    if (b) {\n#endif\n        g();\n    }\n}\n",
         "t.c:9:5: error: '}' has no matching '{'\nt.c:3:1: note: read with this '#if' taking its first "
         "branch\n"},
        {"groups that ask the same take the same branch",
         "#ifdef __cplusplus\nextern \"C\" {\n#else\nint c;\n#endif\nint f(int);\n#ifdef "
         "__cplusplus\n}\n#endif\n",
         ""},
        {"a group without #else may leave out its brackets",
         "struct s {\n#if defined A || defined B\n  union {\n    int a;\n#endif\n  } u;\n};\n", ""},
        {"groups that ask the same in other words",
         "#if USE_STD\n#elif defined(TR1)\nnamespace tr1 {\n#else\n#error no\n#endif\nint f();\n"
         "#if !USE_STD && defined(TR1)\n}\n#endif\n",
         ""},
        {"`} else {` in a branch",
         "void f() {\n  if (a) {\n#ifdef B\n  } else if (b) {\n#else\n#endif\n  }\n}\n", ""},
        {"what #if 0 keeps for an editor",
         "#ifdef __cplusplus\nextern \"C\" {\n#if 0\n}\n#endif\n#else\n#endif\nint f(int);\n#if "
         "0\n{\n#endif\n"
         "#ifdef __cplusplus\n}\n#endif\n",
         ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(diagnose(c.text), c.out) << c.what;
        // The block pass may let it through; the full reading agrees.
        bracket_text t;
        text_input in;
        ASSERT_TRUE(open_text(in, "t.c"));
        collect_brackets(in, t);
        pair_as_compiled(t, read_for_groups(in));
        diagnosis d;
        find_faults(t, d);
        EXPECT_EQ(d.faults == 0, c.out.empty()) << c.what;
    }
}

// What pairs gives nothing at all, whatever its layout; comments, literals
// and character constants hide their brackets.
TEST_F(Nestcheck, PairingFilesSayNothing)
{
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

// "} // namespace NAME" names what it closes, however long the name, and
// so does "} // end NAME namespace": a namespace left open inside another
// is blamed, not the outer one, which a plain stack would blame.
TEST_F(Nestcheck, ANamespaceCommentNamesItsBrace)
{
    const std::pair<std::string, std::string> cases[] = {
        {"inner", "// namespace outer"},
        {"inner_namespace_with_a_name_far_longer_than_any_keyword", "// namespace outer"},
        {"inner", "// End outer namespace"},
        {"inner", "// end of outer namespace."},
    };
    for (const auto& [name, comment] : cases) {
        const std::string text = "namespace outer {\nnamespace " + name +
                                 " {\n\nint f() {\n    return 1;\n}\n\n} " + comment + "\n";
        EXPECT_EQ(diagnose(text), "t.c:2:" + std::to_string(name.size() + 12) +
                                      ": error: '{' is never closed\n"
                                      "t.c:8:1: note: '}' here closes the '{' at 1:17\n")
            << name << comment;
    }
}

// A namespace's head is its name, parts of it joined by "::", an attribute
// and a macro with its arguments; a declaration after the name shows that
// the namespace lost its '{', and the "} // namespace NAME" that closed it
// is blamed, not the declaration's own '}'.
TEST_F(Nestcheck, ANamespaceHeadEndsAtADeclaration)
{
    const std::string body = "int f(int a)\n"
                             "{\n"
                             "    if (a) {\n"
                             "        a++;\n"
                             "    return a;\n"
                             "}\n"
                             "int g(void)\n"
                             "{\n"
                             "    return 1;\n"
                             "}\n";
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"namespace std _GLIBCXX_VISIBILITY(default)\n{\n" + body + "} // namespace std\n",
         "t.c:5:12: error: '{' is never closed\n"
         "t.c:8:1: note: '}' here closes the '{' at 4:1\n"},
        {"namespace a::b [[deprecated]]\n{\n" + body + "} // namespace a::b\n",
         "t.c:5:12: error: '{' is never closed\n"
         "t.c:8:1: note: '}' here closes the '{' at 4:1\n"},
        {"namespace outer {\n"
         "namespace inner\n"
         "\n"
         "template <typename T>\n"
         "struct box {\n"
         "    T value;\n"
         "};\n"
         "\n"
         "} // namespace inner\n"
         "} // namespace outer\n",
         "t.c:9:1: error: '}' has no matching '{'\n"},
        {"namespace outer {\n"
         "namespace inner\n"
         "\n"
         "widget make_widget(int a) {\n"
         "    return widget(a);\n"
         "}\n"
         "\n"
         "} // namespace inner\n"
         "} // namespace outer\n",
         "t.c:8:1: error: '}' has no matching '{'\n"},
    };
    for (const auto& [text, out] : cases)
        EXPECT_EQ(diagnose(text), out) << text;
}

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

// The block path that lets pairing files through must agree with the
// per-character reading on every input, with every kernel.
void expect_block_check_agrees(const std::string& text)
{
    write_file("r.c", text);
    bracket_text t;
    {
        text_input in;
        ASSERT_TRUE(open_text(in, "r.c"));
        collect_brackets(in, t);
        pair_as_compiled(t, read_for_groups(in));
    }
    diagnosis d;
    find_faults(t, d);
    const bool plain = d.faults == 0;
    for (scan_kernel k : kernels_here()) {
        text_input in;
        ASSERT_TRUE(open_text(in, "r.c", carriage_returns::left_in));
        const block_verdict v = pairs_in_order(in, k);
        if (v != block_verdict::read_fully) {
            EXPECT_EQ(v == block_verdict::pairs, plain) << text.substr(0, 200);
        }
    }
}

TEST_F(Nestcheck, BlockCheckAgreesWithThePlainReading)
{
    std::mt19937 random(7);
    const std::string alphabet = "{}()[]/*\"'\\\n x;";
    for (int round = 0; round < 400; ++round) {
        std::string text;
        const int length = static_cast<int>(random() % 300);
        for (int i = 0; i < length; ++i)
            text.push_back(alphabet[random() % alphabet.size()]);
        // Some that pair, so that both answers are tried.
        if (round % 2 == 0)
            text = "f() {\n" + std::string(static_cast<std::size_t>(round % 70), ' ') + "a[b(c)];\n}\n";
        expect_block_check_agrees(text);
    }
}

// The block pass says "pairs" or "does not pair" only where the full
// reading agrees, and hands on every text where the readings may differ,
// wherever the place falls in a chunk or a block.
TEST_F(Nestcheck, BlockPassSpeaksOnlyWhereTheReadingsAgree)
{
    std::mt19937 random(21);
    const std::string alphabet = "{}()[]/*\"'\\\n\n x;1.eR8uL+#";
    const std::string words[] = {"// nestcheck: ignore",
                                 "/* nestcheck: ignore */",
                                 "\n#ifdef A\n",
                                 "\n#else\n",
                                 "\n#endif\n",
                                 "\n#define D ",
                                 "\\\n",
                                 "\n #  if defined(A)\n",
                                 "\n#if 0\n",
                                 "\n#ifndef B\n",
                                 "\n#elif B\n",
                                 "\n#endif /* A */\r\n",
                                 "\n#ifdef B\n"};
    const std::string pad_line = "f(a[1]) { g(); }\n";
    std::string pad;
    while (pad.size() < text_block_size)
        pad += pad_line;
    // A literal behind a slash, in the chunk after its brackets', that
    // crosses a line end (it once made the pass read its line twice).
    const std::string fixed = std::string(" comment. */x\n#include <\n") + std::string(24, ' ') + "{nt " +
                              std::string(9, ' ') + "f()}/''";
    int spoke = 0, rounds = 0;
    for (int round = 0; round < 600; ++round, ++rounds) {
        std::string text;
        const int length = static_cast<int>(random() % 120);
        for (int i = 0; i < length; ++i) {
            if (random() % 12 == 0)
                text += words[random() % std::size(words)];
            else
                text.push_back(alphabet[random() % alphabet.size()]);
        }
        if (round < 64)
            text = std::string(static_cast<std::size_t>(round), ' ') + fixed;
        // Some where the place falls at a block's end.
        if (round % 3 == 0)
            text = pad.substr(0, text_block_size - random() % 80) + text;
        write_file("r.c", text);
        bracket_text t;
        {
            text_input in;
            ASSERT_TRUE(open_text(in, "r.c"));
            collect_brackets(in, t);
            pair_as_compiled(t, read_for_groups(in));
        }
        diagnosis d;
        find_faults(t, d);
        const bool clean = d.faults == 0 && t.literal_faults.empty();
        for (scan_kernel k : kernels_here()) {
            text_input in;
            ASSERT_TRUE(open_text(in, "r.c", carriage_returns::left_in));
            const block_verdict v = pairs_in_order(in, k);
            if (v != block_verdict::read_fully) {
                EXPECT_EQ(v == block_verdict::pairs, clean)
                    << text.substr(text.size() > 200 ? text.size() - 200 : 0);
                ++spoke;
            }
        }
    }
    // A filter that always handed on would pass the above and help nobody.
    EXPECT_GT(spoke, rounds / 4);
}

// The texts that must pass the block pass unread: a character constant
// after a blank, and a digit separator's stretch read by the own reading,
// after which the pass goes on.
TEST_F(Nestcheck, BlockPassGoesOnPastWhatItHandsOn)
{
    const std::string texts[] = {
        "int d = c - '0';\n",
        "int a = 0x1'0000; // it's\nf(x) { g(); }\n",
        "const char* s = R\"(\n})\";\nf(x) { g(); }\n",
        "#error it's not\nf(x) { g(); }\n",
    };
    for (const std::string& text : texts) {
        write_file("r.c", text);
        for (scan_kernel k : kernels_here()) {
            text_input in;
            ASSERT_TRUE(open_text(in, "r.c", carriage_returns::left_in));
            EXPECT_EQ(pairs_in_order(in, k), block_verdict::pairs) << text;
        }
    }
}

// Groups whose brackets pair across branches that are compiled together,
// or that nothing leaves out, pass the block pass: only those that may not
// pair in some way of compiling them take the full reading.
TEST_F(Nestcheck, BlockPassFollowsGroupsThatGoTogether)
{
    const std::string extern_c = "#ifdef __cplusplus\nextern \"C\" {\n#endif\nint f(int);\n";
    const std::string end_c = "#ifdef __cplusplus\n}\n#endif\n";
    const struct {
        const char* what;
        std::string text;
        block_verdict verdict;
    } cases[] = {
        {"extern \"C\" under two groups that ask the same", extern_c + end_c, block_verdict::pairs},
        {"in an include guard", "#ifndef F_H\n#define F_H\n" + extern_c + end_c + "#endif\n",
         block_verdict::pairs},
        {"its opener under a group without #else", "#ifndef WIN32\n" + extern_c + "#endif\n" + end_c,
         block_verdict::pairs},
        {"the same asked in other words",
         "#if defined(__cplusplus) /* C++ */\nextern \"C\" {\n#endif\n#if defined __cplusplus\n}\n#endif\n",
         block_verdict::pairs},
        {"a condition over two lines, a '#' in a definition",
         "#if defined(A) || \\\n defined(B)\nint a[] = {\n#endif\n#define S(x) \\\n  #x\n#if defined(A) || "
         "\\\n defined(B)\n};\n#endif\n",
         block_verdict::pairs},
        {"their condition has an #else elsewhere, so the group without may be left out",
         "#ifndef WIN32\n" + extern_c + "#endif\n" + end_c + "#ifndef WIN32\n#else\n#endif\n",
         block_verdict::read_fully},
        {"a closer in another branch", "void f() {\n#ifdef A\n  if (a) {\n#else\n  if (b)\n#endif\n  }\n}\n",
         block_verdict::read_fully},
        {"`} else {` under an #ifdef without #else, which nothing leaves out",
         "void f() {\n  if (a) {\n#ifdef B\n  } else if (b) {\n#endif\n  }\n}\n", block_verdict::pairs},
        {"`} else {` under an #ifdef with #else",
         "void f() {\n  if (a) {\n#ifdef B\n  } else if (b) {\n#else\n#endif\n  }\n}\n",
         block_verdict::read_fully},
        {"a parenthesis on an #endif's line, which is past its group",
         "#ifdef A\nf(\n#endif )\n#ifdef A\n#else\n#endif\n", block_verdict::read_fully},
        {"a crossed closer is a mismatch still", "#ifdef A\nf(\n#endif\n]\n", block_verdict::does_not_pair},
        // A carriage return the full reading drops, inside a conditional's
        // name: `#ifdef` / `#else` / `{` / `#endif` / `}` does not pair
        // without the #else.
        {"a carriage return inside the name", "#ifde\rf A\n#else\nif (b) {\n#endif\n}\n",
         block_verdict::read_fully},
        {"a carriage return after its first letter", "#i\rfdef A\n#else\nif (b) {\n#endif\n}\n",
         block_verdict::read_fully},
    };
    for (const auto& c : cases) {
        write_file("r.c", c.text);
        for (scan_kernel k : kernels_here()) {
            text_input in;
            ASSERT_TRUE(open_text(in, "r.c", carriage_returns::left_in));
            EXPECT_EQ(pairs_in_order(in, k), c.verdict) << c.what;
        }
    }
}

// Nesting deeper than the block check's first stack, reached at every place
// of a chunk, and closers past its floor: a chunk's worth and one more.
TEST_F(Nestcheck, BlockCheckAtDepth)
{
    const std::string deep = std::string(100000, '(') + std::string(100000, ')');
    for (const std::string& text : {deep, deep + ")", "(" + deep, "x" + deep, std::string(64, ']'),
                                    std::string(65, ']'), std::string(300, '}') + std::string(300, '{'),
                                    std::string(129, '[') + "])" + std::string(128, ']')})
        expect_block_check_agrees(text);
}

// What nestcheck writes for `bytes` read as `how` says: by name, as
// standard input that is an ordinary file, or as standard input that is a
// pipe; with the file name cut from each line.
enum class read_as { name, standard_input_file, pipe };

std::string without_names(const std::string& out)
{
    std::string cut;
    for (std::size_t start = 0; start < out.size();) {
        const std::size_t end = out.find('\n', start);
        const std::string line = out.substr(start, end - start);
        cut += line.substr(line.find(':')) + "\n";
        start = end == std::string::npos ? out.size() : end + 1;
    }
    return cut;
}

std::string diagnosis_of(const std::string& bytes, read_as how, scan_kernel kernel)
{
    write_file("t.c", bytes);
    if (how == read_as::name)
        return without_names(handle_file(
                                 [&](const input_file& f, file_sink& sink) {
                                     sink.kernel = kernel;
                                     return diagnose_file(f, sink);
                                 },
                                 {"t.c"})
                                 .out);
    const int saved = ::dup(STDIN_FILENO);
    int fd = -1;
    if (how == read_as::standard_input_file) {
        fd = ::open("t.c", O_RDONLY);
    } else {
        // Small texts only: all of it must fit in the pipe before it is read.
        int ends[2];
        EXPECT_EQ(::pipe(ends), 0);
        EXPECT_EQ(::write(ends[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
        ::close(ends[1]);
        fd = ends[0];
    }
    ::dup2(fd, STDIN_FILENO);
    ::close(fd);
    std::string out = handle_file(
                          [&](const input_file& f, file_sink& sink) {
                              sink.kernel = kernel;
                              return diagnose_file(f, sink);
                          },
                          {"-", true})
                          .out;
    ::dup2(saved, STDIN_FILENO);
    ::close(saved);
    return without_names(out);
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
    };
    for (const auto& c : cases) {
        EXPECT_EQ(diagnose(c.text), c.out) << c.what;
        for (scan_kernel k : kernels_here()) {
            for (read_as how : {read_as::name, read_as::standard_input_file, read_as::pipe})
                EXPECT_EQ(diagnosis_of(c.text, how, k), without_names(c.out))
                    << c.what << " " << kernel_name(k);
        }
    }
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

// What nestcheck writes for `bytes` with the search for where bounded as
// `options` say.
std::string diagnose_bounded(const std::string& bytes, const blame_options& options)
{
    write_file("b.c", bytes);
    bracket_text text;
    {
        text_input in;
        EXPECT_TRUE(open_text(in, "b.c"));
        collect_brackets(in, text);
        pair_as_compiled(text, read_for_groups(in));
    }
    diagnosis d;
    find_faults(text, d, options);
    return capture_output([&] { write_faults(standard_output, "b.c", text, d); });
}

// Where the search for the fault reaches its bound, the plain stack decides
// the rest, and a note after the first error says where that was; without
// the bound the search finds the fault.
TEST_F(Nestcheck, ABoundReachedIsSaid)
{
    std::string text;
    for (int i = 0; i < 3; ++i)
        text += "int f" + std::to_string(i) +
                "(int a) {\n    if (a) {\n        a++;\n        }\n    return a;\n    }\n";
    text += read_file(NEST_SOURCE_DIR "/examples/unbalanced.c");
    EXPECT_EQ(diagnose_bounded(text, {}), "b.c:29:30: error: '{' is never closed\n"
                                          "b.c:33:5: note: '}' here closes the '{' at 26:36\n");
    EXPECT_EQ(diagnose_bounded(text, {0, 0, {}}),
              "b.c:23:1: error: '{' is never closed\n"
              "b.c:6:5: note: the search for where the fault is stopped here, at its bound; from here on the "
              "plain pairing of brackets decides\n");
}

// Every rule of the reading and of the blame, switched off one at a time:
// each fixture is blamed right with every rule on, and otherwise without
// its rule, so that no rule stands untested or without effect.
struct rule_switches {
    reading_rules reading;
    layout_rules layout;
};

struct rule_case {
    const char* rule;
    std::string text;
    std::string first; // the first line written with every rule on
    void (*off)(rule_switches&);
};

std::string first_line_with(const std::string& bytes, const rule_switches& rules)
{
    write_file("t.c", bytes);
    bracket_text text;
    {
        text_input in;
        EXPECT_TRUE(open_text(in, "t.c"));
        collect_brackets(in, text, rules.reading);
        pair_as_compiled(text, read_for_groups(in));
    }
    blame_options options;
    options.rules = rules.layout;
    diagnosis d;
    find_faults(text, d, options);
    const std::string out = capture_output([&] { write_faults(standard_output, "t.c", text, d); });
    return out.substr(0, out.find('\n'));
}

// A declaration under its template head is judged by its own line only
// where that line stands deeper under every tab stop: a tab under six
// blanks stands deeper under 8 alone, and the file may be read with 4.
TEST_F(Nestcheck, TemplateHeadOfBlanksOverTabs)
{
    EXPECT_EQ(first_line("    {\n"
                         "      template<typename _Alloc, typename _Requires = _Uses<_Alloc>>\n"
                         "\t: c(std::move(__q.c), __a) { \n"
                         "      {\n"
                         "      }\n"
                         "    };"),
              "t.c:3:29: error: '{' is never closed");
}

// `extern "C" {` and its `}` under groups that ask the same, however it
// is spelt: the function that lost its `}` is at fault, not the wrapper.
TEST_F(Nestcheck, GroupsThatAskTheSameCloseTogether)
{
    for (const char* opening : {"#ifdef __cplusplus", "#if defined(__cplusplus)",
                                "#if defined __cplusplus /* C++ */", "# if  defined ( __cplusplus )"}) {
        const std::string text = std::string(opening) + "\n"
                                                        "extern \"C\" {\n"
                                                        "#endif\n"
                                                        "\n"
                                                        "static inline int index_check(struct object *obj)\n"
                                                        "{\n"
                                                        "    struct methods *m = type_of(obj)->methods;\n"
                                                        "    return m != NULL && m->index != NULL;\n"
                                                        "\n"
                                                        "int power(struct object *lhs, struct object *rhs);\n"
                                                        "\n"
                                                        "#ifdef __cplusplus\n"
                                                        "}\n"
                                                        "#endif\n";
        EXPECT_EQ(first_line(text), "t.c:6:1: error: '{' is never closed") << opening;
    }
}

// Groups that ask different things are never taken for groups that ask
// the same, however alike what they ask: with `USE_A` and not `USE_196`
// (or the other way) the function pairs, so nothing is said. A digest of
// one byte once gave these two names one.
TEST_F(Nestcheck, GroupsThatAskOtherThingsAreToldApart)
{
    for (const char* second : {"USE_196", "USE_B"}) {
        const std::string text = std::string("int f(void)\n"
                                             "#ifdef USE_A\n"
                                             "{\n"
                                             "#else\n"
                                             "#endif\n"
                                             "    return 0;\n"
                                             "#ifdef ") +
                                 second +
                                 "\n"
                                 "#else\n"
                                 "}\n"
                                 "#endif\n";
        EXPECT_EQ(diagnose(text), "") << second;
    }
    condition_numbers numbers;
    const std::uint32_t a = numbers.of("ifdef USE_A");
    EXPECT_EQ(numbers.of(" if defined(USE_A) /* A */"), a);
    EXPECT_EQ(numbers.of("if defined USE_A"), a);
    EXPECT_NE(numbers.of("ifdef USE_196"), a);
    EXPECT_NE(numbers.of("ifndef USE_A"), a);
    EXPECT_EQ(numbers.size(), 3u);
}

// A definition is read as the code it stands for, across the backslashes
// that continue its lines: a class head in one that a member follows lost
// its `{` (not the `public` of a base on the line after `: \`), and so
// did a function whose header a statement follows, in a class or, after
// the macro's parameters, in `extern "C"`.
TEST_F(Nestcheck, ALostBraceInADefinitionIsFoundThere)
{
    struct definition_case {
        std::string text;
        const char* first;
    };
    const std::vector<definition_case> cases = {
        {"namespace lib {\n"
         "\n"
         "namespace detail {\n"
         "\n"
         "#define LIB_UPDATE(Scalar)                                              \\\n"
         "template <typename Index, int Order>                                    \\\n"
         "struct update<Index,Scalar,Order> {                                     \\\n"
         "  static void run(Index size, const Scalar* lhs, Scalar* res)           \\\n"
         "  {                                                                     \\\n"
         "    if (size > 0) {                                                     \\\n"
         "      fast_update<Index,Scalar,Order>::run(size, lhs, res);             \\\n"
         "    } else {                                                            \\\n"
         "      slow_update<Index,Scalar,Order>                                   \\\n"
         "      ::run(size, lhs, res);                                            \\\n"
         "    }                                                                   \\\n"
         "  }                                                                     \\\n"
         "};\n"
         "\n"
         "LIB_UPDATE(double)\n"
         "\n"
         "#define LIB_RANK(TYPE, FUNC)                                            \\\n"
         "template <typename Index, int Order>                                    \\\n"
         "struct rank<Index,TYPE,Order>                                           \\\n"
         "  enum {                                                                \\\n"
         "    IsLower = (Order&Lower) == Lower,                                   \\\n"
         "    Conj = Order==ColMajor ? 1 : 0                                      \\\n"
         "  };                                                                    \\\n"
         "  static void run(Index size, const TYPE* lhs, TYPE* res)               \\\n"
         "  {                                                                     \\\n"
         "    char uplo = IsLower ? 'L' : 'U';                                    \\\n"
         "    FUNC(&uplo, &size, lhs, res);                                       \\\n"
         "  }                                                                     \\\n"
         "};\n"
         "\n"
         "LIB_RANK(double, dsyrk_)\n"
         "\n"
         "} // end namespace detail\n"
         "\n"
         "} // end namespace lib\n",
         "t.c:33:1: error: '}' has no matching '{'"},
        {"namespace lib {\n"
         "\n"
         "#define LIB_EXECUTOR(n)                                 \\\n"
         "  class executor<n> :                                   \\\n"
         "    public executor_base,                               \\\n"
         "    public executor_context<n>                          \\\n"
         "  {                                                     \\\n"
         "  public:                                               \\\n"
         "    executor() : base_()                                \\\n"
         "    {                                                   \\\n"
         "    }                                                   \\\n"
         "                                                        \\\n"
         "    void run()                                          \\\n"
         "      if (ready()) {                                    \\\n"
         "        go();                                           \\\n"
         "      }                                                 \\\n"
         "    }                                                   \\\n"
         "  };\n"
         "\n"
         "LIB_EXECUTOR(1)\n"
         "\n"
         "} // namespace lib\n",
         "t.c:17:5: error: '}' has no matching '{'"},
        {"#ifdef  __cplusplus\n"
         "extern \"C\" {\n"
         "#endif\n"
         "\n"
         "#define LHASH_OF(type) struct lhash_st_##type\n"
         "\n"
         "#define DEFINE_LHASH_OF_INTERNAL(type)                                  \\\n"
         "    LHASH_OF(type)                                                      \\\n"
         "    {                                                                   \\\n"
         "        union lh_##type##_dummy {                                       \\\n"
         "            void *d1;                                                   \\\n"
         "            unsigned long d2;                                           \\\n"
         "        } dummy;                                                        \\\n"
         "    };                                                                  \\\n"
         "    typedef int (*lh_##type##_compfunc)(const type *a, const type *b);  \\\n"
         "    static ossl_inline type *ossl_check_##type##_lh_plain_type(type *p) \\\n"
         "        return p;                                                       \\\n"
         "    }                                                                   \\\n"
         "    static ossl_inline const type *ossl_check_const_##type(const type *p) \\\n"
         "    {                                                                   \\\n"
         "        return p;                                                       \\\n"
         "    }\n"
         "\n"
         "DEFINE_LHASH_OF_INTERNAL(OPENSSL_STRING);\n"
         "\n"
         "#ifdef  __cplusplus\n"
         "}\n"
         "#endif\n",
         "t.c:18:5: error: '}' has no matching '{'"},
    };
    for (const definition_case& c : cases)
        EXPECT_EQ(first_line(c.text), c.first) << c.text;
}

TEST_F(Nestcheck, AMemberOfAStructThatLostItsBraceIsFoundAsInAClass)
{
    const std::vector<fault_case> cases = {
        {"A member of a struct whose header a control statement follows, after a struct whose `};` stands "
         "less deep than its head.",
         "namespace Eigen {\n"
         "\n"
         "namespace internal {\n"
         "\n"
         "template <typename Derived>\n"
         "struct min_visitor : coeff_visitor<Derived>\n"
         "{\n"
         "  typedef typename Derived::Scalar Scalar;\n"
         "  void operator() (const Scalar& value, Index i, Index j)\n"
         "  {\n"
         "    if(value < this->res)\n"
         "    {\n"
         "      this->res = value;\n"
         "      this->row = i;\n"
         "    }\n"
         "  }\n"
         "};\n"
         "\n"
         "template<typename Scalar>\n"
         "    struct functor_traits<min_visitor<Scalar> > {\n"
         "  enum {\n"
         "    Cost = NumTraits<Scalar>::AddCost\n"
         "  };\n"
         "};\n"
         "\n"
         "template <typename Derived>\n"
         "struct max_visitor : coeff_visitor<Derived>\n"
         "{\n"
         "  typedef typename Derived::Scalar Scalar;\n"
         "  void operator() (const Scalar& value, Index i, Index j)\n"
         "    if(value > this->res)\n"
         "    {\n"
         "      this->res = value;\n"
         "      this->row = i;\n"
         "    }\n"
         "  }\n"
         "};\n"
         "\n"
         "} // end namespace internal\n"
         "\n"
         "} // end namespace Eigen\n",
         "t.c:36:3: error: '}' has no matching '{'"},
        {"Any statement under a member's header, in a struct after namespaces closed on one line.",
         "namespace boost {\n"
         "namespace container {\n"
         "namespace pair_impl {\n"
         "\n"
         "template <class TupleClass>\n"
         "struct is_boost_tuple\n"
         "{\n"
         "   static const bool value = false;\n"
         "};\n"
         "\n"
         "}}}\n"
         "\n"
         "namespace boost {\n"
         "namespace container {\n"
         "\n"
         "template <class T1, class T2>\n"
         "struct pair\n"
         "{\n"
         "   T1 first;\n"
         "   T2 second;\n"
         "\n"
         "   pair()\n"
         "      : first(), second()\n"
         "   {\n"
         "   }\n"
         "\n"
         "   template <class D, class S>\n"
         "   pair& operator=(const std::pair<D, S> &p)\n"
         "      first  = ::boost::move(p.first);\n"
         "      second = ::boost::move(p.second);\n"
         "      return *this;\n"
         "   }\n"
         "\n"
         "   void swap(pair& p)\n"
         "   {\n"
         "      ::boost::adl_move_swap(this->first, p.first);\n"
         "   }\n"
         "};\n"
         "\n"
         "}  //namespace container {\n"
         "}  //namespace boost {\n",
         "t.c:32:4: error: '}' has no matching '{'"},
        {"In C a struct names the type a function returns: its body is no struct's.",
         "struct tnum tnum_range(u64 min, u64 max)\n"
         "{\n"
         "\tu64 chi = min ^ max, delta;\n"
         "\tu8 bits = fls64(chi);\n"
         "\n"
         "\tif (bits > 63)\n"
         "\t\treturn tnum_unknown;\n"
         "\tdelta = (1ULL << bits) - 1;\n"
         "\treturn TNUM(min & ~delta, delta);\n"
         "}\n"
         "\n"
         "struct tnum tnum_lshift(struct tnum a, u8 shift)\n"
         "\treturn TNUM(a.value << shift, a.mask << shift);\n"
         "}\n"
         "\n"
         "struct tnum tnum_rshift(struct tnum a, u8 shift)\n"
         "{\n"
         "\treturn TNUM(a.value >> shift, a.mask >> shift);\n"
         "}\n",
         "t.c:14:1: error: '}' has no matching '{'"},
        {"A struct declared inside a function holds no functions.",
         "_Noreturn static void\n"
         "check_open_files (int argc, char *argv[])\n"
         "{\n"
         "  TEST_VERIFY (argc > 0);\n"
         "  int lowfd = parse_fd (argv[0]);\n"
         "\n"
         "  size_t nfds = argc > 1 ? argc - 1 : 0;\n"
         "  struct fd_t\n"
         "  {\n"
         "    int fd;\n"
         "    _Bool found;\n"
         "   *fds = xmalloc (sizeof (struct fd_t) * nfds);\n"
         "  for (int i = 0; i < nfds; i++)\n"
         "    {\n"
         "      fds[i].fd = parse_fd (argv[i + 1]);\n"
         "      fds[i].found = false;\n"
         "    }\n"
         "\n"
         "  DIR *dirp = opendir (FD_TO_FILENAME_PREFIX);\n"
         "  if (dirp == NULL)\n"
         "    fail (\"opendir (\\\"\" FD_TO_FILENAME_PREFIX \"\\\"): %m\");\n"
         "\n"
         "  while (true)\n"
         "    {\n"
         "      errno = 0;\n"
         "      struct dirent64 *e = readdir64 (dirp);\n"
         "      if (e == NULL)\n"
         "        {\n"
         "          if (errno != 0)\n"
         "            fail (\"readdir: %m\");\n"
         "          break;\n"
         "        }\n"
         "\n"
         "      if (e->d_name[0] == '.')\n"
         "        continue;\n"
         "\n"
         "      char *endptr;\n"
         "      long int fd = strtol (e->d_name, &endptr, 10);\n"
         "      if (*endptr != '\\0' || fd < 0 || fd > INT_MAX)\n"
         "        fail (\"bad name: %s\",\n"
         "                    e->d_name);\n"
         "\n"
         "      if (fd < lowfd || fd == dirfd (dirp))\n"
         "\tcontinue;\n"
         "\n"
         "      bool found = false;\n"
         "      for (int i = 0; i < nfds; i++)\n"
         "\tif (fds[i].fd == fd)\n"
         "\t  fds[i].found = found = true;\n"
         "\n"
         "      if (!found)\n"
         "\t{\n"
         "\t  char *path = xasprintf (\"/proc/self/fd/%s\", e->d_name);\n"
         "\t  char *resolved = xreadlink (path);\n"
         "\t  fail (\"unexpected %ld: %s\", fd, resolved);\n"
         "\t}\n"
         "    }\n"
         "  closedir (dirp);\n"
         "\n"
         "  for (int i = 0; i < nfds; i++)\n"
         "    if (!fds[i].found)\n"
         "      fail (\"%d not open\", fds[i].fd);\n"
         "\n"
         "  free (fds);\n"
         "\n"
         "  exit (EXIT_SUCCESS);\n"
         "}\n",
         "t.c:9:3: error: '{' is never closed"},
    };
    for (const fault_case& c : cases)
        EXPECT_EQ(first_line(c.text), c.first) << c.what;
}

TEST_F(Nestcheck, EachRuleDecidesItsFixture)
{
    // A namespace `internal` of more lines than a short one, whose bare
    // `}` a file that labels its namespaces' closers may take for an
    // extra one, and the class that comes after it.
    const auto eigen_traits = [](const std::string& of) {
        return "namespace Eigen {\n"
               "\n"
               "namespace internal {\n"
               "template<typename T>\n"
               "struct traits<" +
               of +
               "<T> > : public traits<T>\n"
               "{\n"
               "  typedef typename T::Scalar Scalar;\n"
               "  typedef typename T::Index Index;\n"
               "  enum {\n"
               "    Flags0 = traits<T>::Flags,\n"
               "    Flags = Flags0 & ~LvalueBit\n"
               "  };\n"
               "};\n"
               "}\n"
               "\n";
    };
    const std::vector<rule_case> cases = {
        {"indentation",
         "int f(int a) {\n"
         "    if (a) {\n"
         "        a++;\n"
         "    return a;\n"
         "}\n"
         "\n"
         "int g(void) {\n"
         "    return 1;\n"
         "}\n",
         "t.c:2:12: error: '{' is never closed", [](rule_switches& r) { r.layout.indentation = false; }},
        {"deep_closers",
         "int API(open_file) (\n"
         "      const char *name\n"
         "   );\n"
         "\n"
         "int API close_file) (\n"
         "      int fd\n"
         "   );\n",
         "t.c:5:19: error: ')' has no matching '('", [](rule_switches& r) { r.layout.deep_closers = false; }},
        {"defines",
         "#define OPEN_CALL(x) call((x)\n"
         "int f(int a)\n"
         "{\n"
         "    return g(a));\n"
         "}\n",
         "t.c:1:26: error: '(' is never closed", [](rule_switches& r) { r.layout.defines = false; }},
        {"shapes",
         "namespace app {\n"
         "enum class mode { none = 1 ;\n"
         "}\n",
         "t.c:2:17: error: '{' is never closed", [](rule_switches& r) { r.layout.shapes = false; }},
        {"namespace_comments",
         "namespace outer {\n"
         "namespace inner {\n"
         "\n"
         "int f() {\n"
         "    return 1;\n"
         "}\n"
         "\n"
         "} // namespace outer\n",
         "t.c:2:17: error: '{' is never closed",
         [](rule_switches& r) { r.layout.namespace_comments = false; }},
        {"qualified_runs",
         "namespace boost { namespace graph { namespace accounting {\n"
         "\n"
         "typedef double time_type;\n"
         "\n"
         "inline time_type get_time()\n"
         "{\n"
         "  return wtime();\n"
         "}\n"
         "\n"
         "inline std::string print_time(time_type t)\n"
         "{\n"
         "  std::ostringstream out;\n"
         "  out << t;\n"
         "  return out.str();\n"
         "\n"
         "} } } // end namespace boost::graph::accounting\n",
         "t.c:11:1: error: '{' is never closed", [](rule_switches& r) { r.reading.qualified_runs = false; }},
        {"unlabelled_closers",
         "namespace tools\n"
         "{\n"
         "  class index;\n"
         "  class slice;\n"
         "  class reader;\n"
         "  class writer;\n"
         "\n"
         "  {\n"
         "    {\n"
         "    };\n"
         "  };\n"
         "  : index(new slice::indexer()) }\n"
         "\n"
         "} // namespace\n",
         "t.c:11:3: error: '}' has no matching '{'",
         [](rule_switches& r) { r.layout.unlabelled_closers = false; }},
        {"closer_runs",
         "namespace tools { namespace detail {\n"
         "\n"
         "template<class T>\n"
         "void swap_values(T& x, T& y)\n"
         "{  T tmp(x); x = y; y = tmp;\n"
         "\n"
         "}}  // namespace tools { namespace detail {\n",
         "t.c:5:1: error: '{' is never closed", [](rule_switches& r) { r.reading.closer_runs = false; }},
        {"indented_namespaces",
         "namespace boost\n"
         "{\n"
         "\n"
         "template < typename PropMap >\n"
         "inline void swap_in(PropMap m)\n"
         "{\n"
         "    put(m, 1);\n"
         "}\n"
         "\n"
         "namespace detail\n"
         "{\n"
         "    struct fixed_vector\n"
         "    {\n"
         "        int size() const { return n; }\n"
         "        bool empty() const { return n == 0; }\n"
         "        void clear() { n = 0; }\n"
         "        void pop_back() { --n; }\n"
         "        int back() const { return data[n - 1]; }\n"
         "    };\n"
         "}\n"
         "\n"
         "struct heap\n"
         "{\n"
         "    int top()\n"
         "        return data[0];\n"
         "    }\n"
         "};\n"
         "\n"
         "} // namespace boost\n",
         "t.c:26:5: error: '}' has no matching '{'",
         // A member's header in a class or struct, whose body the
         // members' own rules find lost as well.
         [](rule_switches& r) {
             r.layout.indented_namespaces = false;
             r.reading.member_bodies = r.reading.member_statements = false;
         }},
        {"short_namespaces",
         "namespace app\n"
         "{\n"
         "  namespace chrono\n"
         "  {\n"
         "    namespace detail { using base::value; }\n"
         "\n"
         "    int f(int a)\n"
         "    {\n"
         "      if (a)\n"
         "\n"
         "          a++;\n"
         "        }\n"
         "      return a;\n"
         "    }\n"
         "  } // namespace chrono\n"
         "} // namespace app\n",
         "t.c:12:9: error: '}' has no matching '{'",
         [](rule_switches& r) { r.layout.short_namespaces = false; }},
        {"trailing_closers",
         "{\n"
         "    {\n"
         "    };\n"
         "  };\n"
         "  : index(new slice::indexer()) }\n",
         "t.c:4:3: error: '}' has no matching '{'",
         [](rule_switches& r) { r.layout.trailing_closers = false; }},
        {"nesting",
         "struct s {\n"
         "    int a;\n"
         "    int b;\n"
         "\n"
         "void f(void)\n"
         "{\n"
         "    g();\n"
         "};\n",
         "t.c:1:10: error: '{' is never closed", [](rule_switches& r) { r.layout.nesting = false; }},
        {"flat_wrappers",
         "extern \"C\" {\n"
         "int f(int a)\n"
         "{\n"
         "    if (a) {\n"
         "        a++;\n"
         "    return a;\n"
         "}\n"
         "int g(void)\n"
         "{\n"
         "    return 1;\n"
         "}\n"
         "}\n",
         "t.c:4:12: error: '{' is never closed", [](rule_switches& r) { r.layout.flat_wrappers = false; }},
        {"braceless_headers",
         "void g(int y)\n"
         "   if (y) {\n"
         "      y++;\n"
         "   }\n"
         "   y--;\n"
         "}\n",
         "t.c:6:1: error: '}' has no matching '{'",
         [](rule_switches& r) { r.layout.braceless_headers = false; }},
        {"statement_indentation",
         "struct reader : public source {\n"
         "  reader(stream &in, mode m)\n"
         "      : source(kind::text, in, m) {\n"
         "  }\n"
         "  reader(stream &in, mode m,\n"
         "         table names)\n"
         "      : source(kind::text, in, m, names) }\n"
         "};\n",
         "t.c:7:42: error: '}' has no matching '{'",
         [](rule_switches& r) { r.reading.statement_indentation = false; }},
        {"statement_labels",
         "class counter {\n"
         "public:\n"
         "  void reset() { count.clear(); \n"
         "};\n",
         "t.c:3:16: error: '{' is never closed",
         [](rule_switches& r) { r.reading.statement_labels = false; }},
        {"initialiser_rows",
         "void f(void)\n"
         "{\n"
         "    int t[2] = {1, 2;\n"
         "    g(t);\n"
         "    }\n"
         "\n"
         "int h(void)\n"
         "{\n"
         "    return 0;\n"
         "}\n",
         "t.c:3:16: error: '{' is never closed",
         [](rule_switches& r) { r.reading.initialiser_rows = false; }},
        {"nested_rows",
         "static const struct pair pairs[] = {\n"
         "    {\n"
         "        .a = 1,\n"
         "    },\n"
         "    {\n"
         "        .a = 2,\n"
         "    ,\n"
         "    {\n"
         "        .a = 3,\n"
         "    },\n"
         "};\n"
         "\n"
         "int f(void)\n"
         "{\n"
         "    return 0;\n"
         "}\n",
         "t.c:5:5: error: '{' is never closed", [](rule_switches& r) { r.reading.nested_rows = false; }},
        {"for_headers",
         "int f(int n)\n"
         "{\n"
         "    for (int i = 0;\n"
         "         i < n; ++i) {\n"
         "        g(i);\n"
         "    }\n"
         "    return n;\n"
         "\n"
         "int h(void)\n"
         "{\n"
         "    return 0;\n"
         "}\n",
         "t.c:2:1: error: '{' is never closed", [](rule_switches& r) { r.reading.for_headers = false; }},
        {"define_ends",
         "#define MASK(a, b) (      \\\n"
         "    ((a) & 1 ? 1 : 0) |   \\\n"
         "    (b) & 2 ? 2 : 0) |    \\\n"
         "    ((a) & 4 ? 4 : 0))\n"
         "\n"
         "int f(int a)\n"
         "{\n"
         "    return MASK(a, a);\n"
         "}\n",
         "t.c:3:20: error: ')' has no matching '('", [](rule_switches& r) { r.reading.define_ends = false; }},
        {"define_statement_ends",
         "#define FLAGS(a) \\\n"
         "    (((a) & 1) |   \\\n"
         "     ((a) & 2) |   \\\n"
         "     ((a) & 4)\n"
         "\n"
         "int f(int a)\n"
         "{\n"
         "    return FLAGS(a);\n"
         "}\n",
         "t.c:4:6: error: '(' is never closed",
         [](rule_switches& r) { r.reading.define_statement_ends = false; }},
        {"define_statement_ends",
         "#define each(i, n)      \\\n"
         "    for ((i) = 0;       \\\n"
         "         (i) < (n);     \\\n"
         "         (i) = next(i)\n"
         "\n"
         "int f(int a)\n"
         "{\n"
         "    return a;\n"
         "}\n",
         "t.c:4:20: error: '(' is never closed",
         [](rule_switches& r) { r.reading.define_statement_ends = false; }},
        {"aggregate_words",
         "struct meta : public base {\n"
         "};\n"
         "struct reader : public source {\n"
         "      : source(kind::text, names) }\n"
         "  void emit() override;\n"
         "};\n",
         "t.c:4:35: error: '}' has no matching '{'",
         [](rule_switches& r) { r.reading.aggregate_words = false; }},
        {"template_parameters",
         "  template<typename T, class A>\n"
         "    class box\n"
         "    {\n"
         "      template<class U>\n"
         "\tvoid\n"
         "\tm0(U a)\n"
         "\t{\n"
         "\t  if (a)\n"
         "\t    {\n"
         "\t      n += 0;\n"
         "\t    }\n"
         "\t  n++;\n"
         "\t}\n"
         "\n"
         "\tvoid\n"
         "\tm1(int a)\n"
         "\t  if (a)\n"
         "\t    {\n"
         "\t      n += 1;\n"
         "\t    }\n"
         "\t  n++;\n"
         "\t}\n"
         "\n"
         "      int n;\n"
         "    };\n",
         "t.c:22:2: error: '}' has no matching '{'",
         // A member's header in a class or struct, whose body the
         // members' own rules find lost as well.
         [](rule_switches& r) {
             r.reading.template_parameters = false;
             r.reading.member_bodies = r.reading.member_statements = false;
         }},
        {"template_heads",
         "namespace n {\n"
         "    template<typename T>\n"
         "      struct first : base {\n"
         "        int f(int a) {\n"
         "          return a;\n"
         "        }\n"
         "      };\n"
         "\n"
         "    struct second : base\n"
         "        int size;\n"
         "        int f(int a) {\n"
         "          return a;\n"
         "        }\n"
         "    };\n"
         "} // namespace n\n",
         "t.c:14:5: error: '}' has no matching '{'",
         [](rule_switches& r) { r.reading.template_heads = false; }},
        {"enum_bases",
         "namespace llvm {\n"
         "class size {\n"
         "  enum : unsigned {\n"
         "    none = 0,\n"
         "    most = 1,\n"
         "  };\n"
         "\n"
         "  int value;\n"
         "\n"
         "public:\n"
         "  int get(int a) {\n"
         "    if (a) \n"
         "      a++;\n"
         "    }\n"
         "    return a;\n"
         "  }\n"
         "\n"
         "  int put(int b) {\n"
         "    return b;\n"
         "  }\n"
         "};\n"
         "\n"
         "int first(int a) {\n"
         "  return a;\n"
         "}\n"
         "\n"
         "int second(int b) {\n"
         "  return b;\n"
         "}\n"
         "} // namespace llvm\n",
         "t.c:14:5: error: '}' has no matching '{'", [](rule_switches& r) { r.reading.enum_bases = false; }},
        {"function_declarators",
         "class opt : public option {\n"
         "  int value;\n"
         "\n"
         "  bool take(int pos) override {\n"
         "    if (pos)\n"
         "      return true;\n"
         "    value = pos;\n"
         "    return false;\n"
         "  }\n"
         "\n"
         "  enum expected expected_default() const override {\n"
         "    return parser.expected_default();\n"
         "  }\n"
         "\n"
         "  void print(int global) const override {\n"
         "    if (global) \n"
         "      print_value(value);\n"
         "    }\n"
         "  }\n"
         "\n"
         "  void reset() override {\n"
         "    value = 0;\n"
         "  }\n"
         "};\n",
         "t.c:18:5: error: '}' has no matching '{'",
         [](rule_switches& r) { r.reading.function_declarators = false; }},
        {"compact_blocks",
         "class deque {\n"
         "public:\n"
         "  deque(const deque& x)\n"
         "  { copy(x.begin(), x.end(),\n"
         "         start); }\n"
         "\n"
         "  void clear()\n"
         "  {\n"
         "    if (size)\n"
         "      \n"
         "        erase();\n"
         "      }\n"
         "    size = 0;\n"
         "  }\n"
         "\n"
         "  void swap(deque& x)\n"
         "  {\n"
         "    x.clear();\n"
         "  }\n"
         "\n"
         "  int size;\n"
         "};\n",
         "t.c:12:7: error: '}' has no matching '{'",
         [](rule_switches& r) { r.layout.compact_blocks = false; }},
        {"designators",
         "static int rng_remove(struct device *dev)\n"
         "{\n"
         "\tdisable(dev);\n"
         "\treturn 0;\n"
         "}\n"
         "\n"
         "static struct platform_driver rng_driver = \n"
         "\t.driver = {\n"
         "\t\t.name = \"rng\",\n"
         "\t\t.table = rng_table,\n"
         "\t},\n"
         "\t.remove = rng_remove,\n"
         "};\n",
         "t.c:13:1: error: '}' has no matching '{'", [](rule_switches& r) { r.reading.designators = false; }},
        {"conditional_closers",
         "#ifdef __cplusplus\n"
         "extern \"C\" {\n"
         "#endif\n"
         "\n"
         "static inline int index_check(struct object *obj)\n"
         "{\n"
         "    struct methods *m = type_of(obj)->methods;\n"
         "    return m != NULL && m->index != NULL;\n"
         "\n"
         "\n"
         "int power(struct object *lhs, struct object *rhs);\n"
         "\n"
         "#ifdef __cplusplus\n"
         "}\n"
         "#endif\n",
         "t.c:6:1: error: '{' is never closed",
         [](rule_switches& r) { r.layout.conditional_closers = false; }},
        {"closer_followers",
         "namespace app {\n"
         "enum class mode { none = 1 ;\n"
         "}\n",
         "t.c:2:17: error: '{' is never closed",
         [](rule_switches& r) { r.reading.closer_followers = false; }},
        {"namespace_heads",
         "namespace tools\n"
         "\n"
         "int count(int a)\n"
         "{\n"
         "    int n = 0;\n"
         "    while (a > 0) {\n"
         "        a /= 2;\n"
         "        n++;\n"
         "    }\n"
         "    // the bits of a,\n"
         "    // its highest set\n"
         "    return n;\n"
         "}\n"
         "\n"
         "} // namespace tools\n",
         "t.c:15:1: error: '}' has no matching '{'",
         // The function's indented body, closed at its head's indentation,
         // tells it too, were its brace taken for the namespace's.
         [](rule_switches& r) {
             r.reading.namespace_heads = false;
             r.layout.indented_namespaces = false;
         }},
        {"directives_between",
         "struct worker\n"
         "{\n"
         "  explicit worker(const executor& ex) noexcept\n"
         "#if !defined(NO_TYPEID)\n"
         "    : executor_(\n"
         "        ex.target_type() == typeid(io_executor)\n"
         "          ? executor() : ex)\n"
         "#endif\n"
         "  {\n"
         "    if (executor_)\n"
         "      executor_.start();\n"
         "  }\n"
         "\n"
         "  worker(const executor& ex, const executor& other) noexcept\n"
         "    : executor_(ex != other ? ex : executor())\n"
         "\n"
         "    if (executor_)\n"
         "      executor_.start();\n"
         "  }\n"
         "\n"
         "  executor executor_;\n"
         "};\n",
         "t.c:19:3: error: '}' has no matching '{'",
         // A member's header in a class or struct, whose body the
         // members' own rules find lost as well.
         [](rule_switches& r) {
             r.reading.directives_between = false;
             r.reading.member_bodies = r.reading.member_statements = false;
         }},
        {"lost_bodies",
         "namespace view {\n"
         "\n"
         "class function_id {\n"
         "public:\n"
         "  explicit function_id(int index) : index(index) {}\n"
         "\n"
         "  int get() const { return index; }\n"
         "\n"
         "private:\n"
         "  int index;\n"
         "};\n"
         "\n"
         "inline bool operator==(const function_id &a, const function_id &b) \n"
         "  return a.get() == b.get();\n"
         "}\n"
         "\n"
         "inline bool operator<(const function_id &a, const function_id &b) {\n"
         "  return a.get() < b.get();\n"
         "}\n"
         "}\n",
         "t.c:15:1: error: '}' has no matching '{'", [](rule_switches& r) { r.reading.lost_bodies = false; }},
        {"bare_namespace_labels",
         "namespace boost {\n"
         "namespace beast {\n"
         "namespace test {\n"
         "\n"
         "error_code make_error_code(error e) noexcept;\n"
         "\n"
         "} // test\n"
         "} // boost\n",
         "t.c:2:17: error: '{' is never closed",
         [](rule_switches& r) { r.reading.bare_namespace_labels = false; }},
        // Where the blame weighs a switch whose case labels stand at its
        // own indentation, their blocks stand no deeper than it, rightly.
        {"case_blocks",
         "namespace tools {\n"
         "namespace object {\n"
         "      if (sec.type == ATTRIBUTES ||\n"
         "          sec.type == RISCV_ATTRIBUTES) {\n"
         "      }\n"
         "    switch (sec.type) {\n"
         "    case SYMTAB_SHNDX: {\n"
         "    }\n"
         "    }\n"
         "  if (symtab_shndx) {\n"
         "file<T>::section_of(ref symbol) const {\n"
         "}\n"
         "uint64_t file<T>::section_index(ref sec) const {\n"
         "  handle_all(std::move(sections.error()),\n"
         "             [](const error_info &) {\n"
         "             });\n"
         "}\n"
         "file<T>::section_contents(ref sec) const {\n"
         "}\n"
         "file<T>::dynamic_relocations() const {\n"
         "}\n"
         "  switch (header().ident[CLASS]) {\n"
         "}\n"
         "file<T>::dynamic_symbols() const {\n"
         "}\n"
         "} // end namespace object\n"
         "} // end namespace tools\n",
         "t.c:10:21: error: '{' is never closed", [](rule_switches& r) { r.layout.case_blocks = false; }},
        {"outdented_openers",
         "int defer(const executor& ex,\n"
         "    token_type token\n"
         "      DEFAULT_TOKEN(executor,\n"
         "    int flags)\n"
         "{\n"
         "  return post(ex, token, flags);\n"
         "}\n",
         "t.c:3:20: error: '(' is never closed",
         [](rule_switches& r) { r.layout.outdented_openers = false; }},
        {"continued_arguments",
         "int send(struct op *o)\n"
         "{\n"
         "    int result = sendto1(o->socket,\n"
         "        first(o->buffers).data(),\n"
         "        first(o->buffers).size), o->flags,\n"
         "        o->address, o->bytes) ? done : not_done;\n"
         "    return result;\n"
         "}\n",
         "t.c:5:31: error: ')' has no matching '('",
         [](rule_switches& r) { r.reading.continued_arguments = false; }},
        {"inner_closers",
         "void defer(executor ex, handler h)\n"
         "{\n"
         "    execute(\n"
         "        prefer(\n"
         "          require(ex, blocking_never),\n"
         "          relationship_continuation,\n"
         "          allocator(alloc),\n"
         "        move_cast(handler)(h));\n"
         "}\n",
         "t.c:7:20: error: '(' is never closed", [](rule_switches& r) { r.layout.inner_closers = false; }},
        {"aligned_arguments",
         "void add(test_info* t)\n"
         "{\n"
         "    GetTestSuite(t->suite_name(), t->type_param(,\n"
         "                 set_up, tear_down)\n"
         "        ->AddTestInfo(t);\n"
         "}\n",
         "t.c:3:48: error: '(' is never closed",
         [](rule_switches& r) { r.reading.aligned_arguments = false; }},
        {"tabs_of_eight",
         "int\n"
         "make_dir(const char *path, int mode)\n"
         "{\n"
         "    struct stat buf;\n"
         "\n"
         "    if (mkdir(path, mode) == 0) {\n"
         "\tif (chmod(path, mode)) {\n"
         "\t    report(\"cannot set mode of %s\", path);\n"
         "\t    return -1;\n"
         "\t}\n"
         "\treturn 0;\n"
         "    } else\n"
         "\tif (S_ISDIR(buf.st_mode)) {\n"
         "\t    int status = 0;\n"
         "\t    if (buf.st_uid != 0)\n"
         "\t\tstatus = 1;\n"
         "\t    return status;\n"
         "\t}\n"
         "\treturn -1;\n"
         "    }\n"
         "\n"
         "    /* In all other cases, fail */\n"
         "    return -1;\n"
         "}\n",
         "t.c:20:5: error: '}' has no matching '{'",
         [](rule_switches& r) { r.reading.tabs_of_eight = false; }},
        {"second_statements",
         "bool on_frame(int op, buffer& b)\n"
         "{\n"
         "    suffix cb{\n"
         "        b.data()};\n"
         "    switch (op)\n"
         "    {\n"
         "    case 1:\n"
         "        if (! rd_cont)\n"
         "            ec = error::bad_continuation;\n"
         "            return false;\n"
         "        }\n"
         "        break;\n"
         "    }\n"
         "    return true;\n"
         "}\n",
         "t.c:11:9: error: '}' has no matching '{'",
         [](rule_switches& r) { r.reading.second_statements = false; }},
        {"inline_bodies",
         eigen_traits("wrapper") + "template<typename T>\n"
                                   "class wrapper : public base<wrapper<T> >\n"
                                   "{\n"
                                   "  public:\n"
                                   "    inline Index rows() const { return m_expression.rows(); }\n"
                                   "    inline Index cols() const  return m_expression.cols(); }\n"
                                   "    inline Index size() const { return m_expression.size(); }\n"
                                   "\n"
                                   "  protected:\n"
                                   "    T m_expression;\n"
                                   "};\n"
                                   "\n"
                                   "} // end namespace Eigen\n",
         "t.c:21:60: error: '}' has no matching '{'",
         [](rule_switches& r) { r.reading.inline_bodies = false; }},
        {"member_bodies",
         eigen_traits("Diagonal") + "template<typename MatrixType> class Diagonal\n"
                                    "   : public base<Diagonal<MatrixType> >\n"
                                    "{\n"
                                    "  public:\n"
                                    "    inline Index rows() const\n"
                                    "    {\n"
                                    "      return m_matrix.rows();\n"
                                    "    }\n"
                                    "\n"
                                    "    inline Index coeff(Index idx) const\n"
                                    "      return m_matrix.coeff(idx);\n"
                                    "    }\n"
                                    "\n"
                                    "    inline Index cols() const\n"
                                    "    {\n"
                                    "      return m_matrix.cols();\n"
                                    "    }\n"
                                    "\n"
                                    "  protected:\n"
                                    "    MatrixType m_matrix;\n"
                                    "};\n"
                                    "\n"
                                    "} // end namespace Eigen\n",
         "t.c:27:5: error: '}' has no matching '{'",
         [](rule_switches& r) { r.reading.member_bodies = false; }},
        {"class_heads",
         eigen_traits("Solve") + "template<typename Decomposition, typename RhsType>\n"
                                 "class SolveImpl\n"
                                 "  : public MatrixBase<Solve<Decomposition,RhsType> >\n"
                                 "\n"
                                 "  typedef Solve<Decomposition,RhsType> Derived;\n"
                                 "\n"
                                 "public:\n"
                                 "  Scalar coeff(Index row, Index col) const;\n"
                                 "};\n"
                                 "\n"
                                 "} // end namespace Eigen\n",
         "t.c:24:1: error: '}' has no matching '{'", [](rule_switches& r) { r.reading.class_heads = false; }},
        {"member_statements",
         eigen_traits("Matrix") + "template<typename T>\n"
                                  "class Matrix : public PlainObjectBase<Matrix<T> >\n"
                                  "{\n"
                                  "  public:\n"
                                  "    Matrix()\n"
                                  "    {\n"
                                  "      Base::_check_template_params();\n"
                                  "    }\n"
                                  "\n"
                                  "    explicit Matrix(const T& x)\n"
                                  "      Base::_check_template_params();\n"
                                  "      Base::template _init1<T>(x);\n"
                                  "    }\n"
                                  "\n"
                                  "    Index rows() const { return m_rows; }\n"
                                  "};\n"
                                  "\n"
                                  "} // end namespace Eigen\n",
         "t.c:28:5: error: '}' has no matching '{'",
         [](rule_switches& r) { r.reading.member_statements = false; }},
        {"brace_lines",
         "static int\n"
         "open_both (const char *first, const char *second)\n"
         "{\n"
         "  int tries;\n"
         "  void *a, *b;\n"
         "\n"
         "  for (tries = 0; tries < 3; tries++)\n"
         "    {\n"
         "      a = load_module (first, MODE_NOW);\n"
         "      if (a == NULL)\n"
         "\n"
         "\t  report (\"cannot load %s\", first);\n"
         "\t  return -1;\n"
         "\t}\n"
         "      b = load_module (second, MODE_NOW);\n"
         "      if (b == NULL)\n"
         "\t{\n"
         "\t  report (\"cannot load %s\", second);\n"
         "\t  return -1;\n"
         "\t}\n"
         "      if (unload_module (a) != 0)\n"
         "\t{\n"
         "\t  report (\"cannot unload %s\", first);\n"
         "\t  return -1;\n"
         "\t}\n"
         "      if (unload_module (b) != 0)\n"
         "\t{\n"
         "\t  report (\"cannot unload %s\", second);\n"
         "\t  return -1;\n"
         "\t}\n"
         "    }\n"
         "  return 0;\n"
         "}\n",
         "t.c:14:2: error: '}' has no matching '{'", [](rule_switches& r) { r.reading.brace_lines = false; }},
        {"brace_lines, braceless bodies",
         "int\n"
         "main (void)\n"
         "{\n"
         "  char c[2];\n"
         "  float f;\n"
         "\n"
         "  for (int i = 0; i < 2; i++)\n"
         "    {\n"
         "      if (freopen (name, \"r\", stdin) == NULL)\n"
         "\tFAIL ();\n"
         "      else if (scanf (\"%f\", &f) != 1)\n"
         "\tFAIL ();\n"
         "\n"
         "      if (freopen (name, \"r\", stdin) == NULL)\n"
         "\tFAIL ();\n"
         "      else\n"
         "\n"
         "\t  if (scanf (\"%f%2c\", &f, c) != 2)\n"
         "\t    FAIL ();\n"
         "\t  else if (f != 1.25)\n"
         "\t    FAIL ();\n"
         "\t}\n"
         "\n"
         "      fclose (fp);\n"
         "    }\n"
         "\n"
         "  return 0;\n"
         "}\n",
         "t.c:22:2: error: '}' has no matching '{'", [](rule_switches& r) { r.reading.brace_lines = false; }},
        {"lambda_bodies",
         "void list(const block& b)\n"
         "{\n"
         "    auto apply = [&](std::uint64_t part) {\n"
         "        depth += count(part);\n"
         "    };\n"
         "    for (std::uint64_t nl = b.newline; nl != 0; nl &= nl - 1) {\n"
         "        if (any) {\n"
         "            const std::uint64_t through = (std::uint64_t2} << bit) - 1;\n"
         "            apply(through);\n"
         "        }\n"
         "    }\n"
         "}\n",
         "t.c:8:58: error: '}' closes the '(' opened at 8:43",
         [](rule_switches& r) { r.reading.lambda_bodies = false; }},
        {"lost_handlers",
         "void run(void) {\n"
         "  try {\n"
         "    step();\n"
         "  } catch (const std::runtime_error& e) {\n"
         "    if (expected(e)) return;\n"
         "    report(e);\n"
         "  } catch (...)\n"
         "    fail(\"the wrong type of exception\");\n"
         "  }\n"
         "  fail(\"nothing thrown\");\n"
         "}\n",
         "t.c:9:3: error: '}' has no matching '{'",
         [](rule_switches& r) { r.reading.lost_handlers = false; }},
        {"lost_namespaces",
         "namespace tools {\n"
         "namespace detail\n"
         "class table;\n"
         "}\n"
         "class reader {\n"
         "public:\n"
         "    int read();\n"
         "};\n"
         "}\n",
         "t.c:4:1: error: '}' has no matching '{'",
         [](rule_switches& r) { r.layout.lost_namespaces = false; }},
        {"statement_ends",
         "void f(int a)\n"
         "{\n"
         "    report(\"%d %p\\n\",\n"
         "           a, (void *)p,\n"
         "           (void *p, a,\n"
         "            b);\n"
         "    report(\"%d\\n\", a);\n"
         "}\n",
         "t.c:5:12: error: '(' is never closed", [](rule_switches& r) { r.layout.statement_ends = false; }},
        {"statement_ends",
         "int f(int a)\n"
         "{\n"
         "    return g(a,\n"
         "             h(a,\n"
         "               a);\n"
         "}\n",
         "t.c:4:15: error: '(' is never closed", [](rule_switches& r) { r.layout.statement_ends = false; }},
        {"early_closers",
         "int f(int *e, int n)\n"
         "{\n"
         "    return hash(int *)e,\n"
         "                n * 2,\n"
         "                SEED);\n"
         "}\n",
         "t.c:3:22: error: ')' has no matching '('",
         [](rule_switches& r) { r.layout.early_closers = false; }},
    };
    for (const rule_case& c : cases) {
        EXPECT_EQ(first_line_with(c.text, {}), c.first) << c.rule;
        rule_switches without;
        c.off(without);
        EXPECT_NE(first_line_with(c.text, without), c.first) << c.rule << " off";
    }
}

} // namespace
