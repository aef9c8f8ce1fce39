// The #if groups: branches that are alternatives count once, each branch
// is read as compiled, and groups are told apart by what they ask.
#include "directives.h"
#include "nestcheck_fixture.h"
#include "sarif.h"

namespace {

// Branches of a conditional that each open a brace, but are no
// alternatives (the second opens a parenthesis as well), are named in a
// note; a fault in a conditional of one branch has no other to name.
TEST_F(Nestcheck, BranchesOfAConditionalAreNamed)
{
    const std::string branches = "#ifdef FAST\n"
                                 "    if (a > 1) {\n"
                                 "#else\n"
                                 "    if (a > 2) { h(a,\n"
                                 "#endif\n"
                                 "        a++;\n"
                                 "    }\n"
                                 "    return a;\n"
                                 "}\n";
    const std::string named = "another branch of the '#ifdef' at line ";
    const std::string belongs = "its '}' belongs before this line, where '{' opens no deeper\n";
    const output_case cases[] = {
        // g's `)` is a fault in every way of compiling, so the text is read
        // with every branch counted.
        {"beside a fault outside any conditional",
         "int f(int a)\n{\n" + branches + "\nint g(int b)\n{\n    return h(b));\n}\n",
         "t.c:4:16: error: '{' is never closed\n"
         "t.c:6:16: note: " +
             named +
             "3 opens '{' here too; only one branch is compiled\n"
             "t.c:6:16: note: " +
             belongs +
             "t.c:6:19: error: '(' is never closed\n"
             "t.c:9:5: note: '}' here closes the '{' at 6:16\n"
             "t.c:15:16: error: ')' has no matching '('\n"},
        {"beside a fault in a conditional of one branch",
         "int f(int a)\n{\n#if ONE\n    g((a);\n#endif\n" + branches,
         "t.c:4:6: error: '(' is never closed\n"
         "t.c:14:1: note: '}' here closes the '{' at 2:1\n"
         "t.c:7:16: error: '{' is never closed\n"
         "t.c:9:16: note: " +
             named +
             "6 opens '{' here too; only one branch is compiled\n"
             "t.c:9:16: note: " +
             belongs +
             "t.c:9:19: error: '(' is never closed\n"
             "t.c:12:5: note: '}' here closes the '{' at 9:16\n"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(diagnose(c.text), c.out) << c.what;
}

// Branches that leave the same brackets unpaired are alternatives, of
// which one is compiled: the group counts once, with no #else too where
// two branches or more say that one of them is taken. Where they differ,
// all count.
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
        {"#elif and no #else, in a function that lost its closer",
         "void f() {\n#if A\n  if (a) {\n#elif B\n  if (b) {\n#endif\n    g();\n  }\n",
         "t.c:1:10: error: '{' is never closed\n"},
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
        {"#elif without #else, each branch opening the same block",
         "void f(int x)\n{\n#if A\n    if (x == 1) {\n#elif B\n    if (x == 2) {\n#endif\n        g();\n    "
         "}\n}\n",
         ""},
        {"a third branch that only #errors",
         "void f(int x)\n{\n#if A\n    if (x == 1) {\n#elif B\n    if (x == 2) {\n#else\n#error no\n#endif\n"
         "        g();\n    }\n}\n",
         ""},
        {"a first branch that #errors",
         "void f(int x)\n{\n#ifndef A\n#error no\n#elif B\n    if (x == 2) {\n#else\n    if (x == 3) "
         "{\n#endif\n"
         "        g();\n    }\n}\n",
         ""},
        {"one branch and no #else counts as written", "void f(int x)\n{\n#ifdef A\n    if (x) {\n#endif\n}\n",
         "t.c:4:12: error: '{' is never closed\nt.c:6:1: note: '}' here closes the '{' at 2:1\n"},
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
        pair_as_compiled(t);
        diagnosis d;
        find_faults(t, d);
        EXPECT_EQ(d.faults == 0, c.out.empty()) << c.what;
    }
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

// A directive on the last line, which no line feed ends, whatever follows
// its name (a blank, a tab, a NUL, a comment, a backslash): the group it
// starts or goes on with is read whole, by the block pass as by the full
// reading, and a condition that the text's end cuts is read as far as it
// goes. Once the first fell silent and the second crashed.
TEST_F(Nestcheck, AGroupOnTheLastLineIsReadWhole)
{
    const std::string else_taken = "t.c:1:1: error: '{' is never closed\n"
                                   "t.c:2:1: note: read with this '#if' taking its branch at line 4\n";
    const output_case cases[] = {
        {"#else and nothing after", "{\n#if\n}\n#else", else_taken},
        {"#else and a blank", "{\n#if\n}\n#else ", else_taken},
        {"#else and a tab", "{\n#if\n}\n#else\t", else_taken},
        {"#else and a NUL", std::string("{\n#if\n}\n#else\0", 13), else_taken},
        {"#else and a comment", "{\n#if\n}\n#else /* c */", else_taken},
        {"#else and a backslash", "{\n#ifdef A\n}\n#else \\",
         "t.c:1:1: error: '{' is never closed\n"
         "t.c:2:1: note: read with this '#ifdef' taking its branch at line 4\n"},
        {"an #if that a backslash goes on with", "#if (A \\", "t.c:1:5: error: '(' is never closed\n"},
        {"the same after a fault", "}\n#if (A \\",
         "t.c:1:1: error: '}' has no matching '{'\nt.c:2:5: error: '(' is never closed\n"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(diagnose(c.text), c.out) << c.what;
}

// Text no compiler reads is no code, in every reading: the first branch
// of `#if 0`, the branches after `#if 1` or `#elif 1`, and the groups
// inside them. Their comments are still read (one may hide an #endif), and
// a quote there runs out at its line's end as in a comment. By name (the
// block pass first) and through a pipe (the full reading alone) alike.
TEST_F(Nestcheck, TextNoCompilerReadsIsNoCode)
{
    const output_case cases[] = {
        {"a closer under #if 0", "#if 0\n}\n#endif\n", ""},
        {"one kept for an editor inside extern \"C\"",
         "#ifdef __cplusplus\nextern \"C\" {\n#if 0 /* keep the editor's indentation happy */\n}\n"
         "#endif\n#endif\nint f(int);\n#ifdef __cplusplus\n}\n#endif\n",
         ""},
        {"the same around one closer", "extern \"C\" {\nint x;\n#if 0\n}\n#endif\n}\n", ""},
        {"an #else after #if 1", "#if 1\nint a;\n#else\n}\nit's old\n#endif\n", ""},
        {"the branches after #elif 1", "#ifdef A\n#elif 1\nint a;\n#elif B\n}\n#else\n{\n#endif\n", ""},
        {"#if 1 and #else opening the same block",
         "void f(void)\n{\n#if 1\n    if (fast) {\n#else\n    if (1) {\n#endif\n        g();\n    }\n}\n",
         ""},
        {"a comment that hides an #endif", "#if 0\n/*\n#endif\n*/ {\n#endif\n", ""},
        {"a group inside", "#if 0\n#if A\n{\n#else\n}\n#endif\n{\n#endif\n", ""},
        {"an #elif after #if 0 is compiled", "#if 0\n{\n#elif B\n}\n#endif\n",
         "t.c:4:1: error: '}' has no matching '{'\n"},
        {"so is #if 1's own branch", "#if 1\n}\n#else\n{\n#endif\n",
         "t.c:2:1: error: '}' has no matching '{'\n"},
        {"an opener left open around #if 0", "{\n#if 0\n}\n#endif\n",
         "t.c:1:1: error: '{' is never closed\n"},
    };
    for (const auto& c : cases)
        expect_read_alike(c);
}

// A file of many functions whose groups ask a few hundred conditions, one
// `{` lost in an #else branch of the last condition met: it pairs with
// every branch counted, and only the ways of compiling it with that
// condition false do not. Each way tried costs what it changes, not the
// text: once the search reached its bound past 2 MB and the file was
// taken as pairing.
TEST_F(Nestcheck, ManyConditionsAreEachTried)
{
    constexpr int functions = 10000, conditions = 300;
    std::string text;
    for (int i = 0; i < functions; ++i) {
        const std::string c = "C_" + std::to_string(i % conditions);
        const bool lost = i == conditions - 1;
        text += "int f_" + std::to_string(i) + "(int a)\n{\n#ifdef " + c +
                "\n    if (a > 1) {\n#else\n    if (a > 2)" + (lost ? "" : " {") +
                "\n#endif\n        a++;\n#ifdef " + c + "\n        {\n#else\n        a--;\n#endif\n" +
                "        a *= 2;\n#ifdef " + c +
                "\n        }\n#else\n        a++;\n#endif\n    }\n    return a;\n}\n";
    }
    const int line = 22 * (conditions - 1);
    EXPECT_EQ(diagnose(text), "t.c:" + std::to_string(line + 20) +
                                  ":5: error: '}' has no matching '{'\nt.c:" + std::to_string(line + 3) +
                                  ":1: note: read with this '#ifdef' taking its branch at line " +
                                  std::to_string(line + 5) + "\n");
}

// Where the search over the ways of compiling reaches its bound, the text
// is not taken as pairing: a warning at the #if it stopped at says so, the
// status is a diagnostic's, and the SARIF log holds it as a notification.
// A thousand groups that open namespaces, closed by groups that ask the
// same in other words: each way tried pairs only with one more condition.
TEST_F(Nestcheck, ASearchCutShortIsSaid)
{
    std::string text;
    for (int i = 0; i < 1000; ++i)
        text +=
            "#ifdef A_" + std::to_string(i) + "\nnamespace n_" + std::to_string(i) + " {\n#else\n#endif\n";
    text += "int x;\n";
    for (int i = 0; i < 1000; ++i)
        text += "#if defined(A_" + std::to_string(i) + ") && !defined(B)\n}\n#else\n#endif\n";
    write_file("t.c", text);
    const handled h = handle_file(diagnose_file, {"t.c"});
    EXPECT_EQ(h.outcome, file_outcome::faults);
    bracket_text t = read_as_compiled("t.c");
    ASSERT_NE(t.search_cut_short, 0);
    EXPECT_EQ(h.out,
              "t.c:" + std::to_string(t.search_cut_short) +
                  ":1: warning: not every way this text's #if groups may be compiled was tried: the search "
                  "stopped here, at its bound; a way not tried may not pair\n");
    diagnosis d;
    find_faults(t, d);
    sarif_log log;
    add_results(log, "t.c", t, d);
    EXPECT_EQ(log.results, "");
    EXPECT_EQ(log.notifications.rfind("{\"level\":\"warning\",\"message\":{\"text\":\"not every way", 0), 0U)
        << log.notifications;
}

} // namespace
