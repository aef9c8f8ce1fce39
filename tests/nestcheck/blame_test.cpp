// The blame: which bracket of a file that does not pair is at fault, and
// where the missing one belongs; its search bounded.
#include "nestcheck_fixture.h"

#include <vector>

namespace {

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

// What nestcheck writes for `bytes` with the search for where bounded as
// `options` say.
std::string diagnose_bounded(const std::string& bytes, const blame_options& options)
{
    write_file("b.c", bytes);
    return blamed("b.c", options);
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

} // namespace
