// The block pass, which lets pairing files through many bytes at a time:
// it says "pairs" or "does not pair" only where the full reading agrees.
#include "block_pass.h"
#include "nestcheck_fixture.h"
#include "scan/kernel_choice.h"

#include <random>

namespace {

// The block path that lets pairing files through must agree with the
// per-character reading on every input, with every kernel.
void expect_block_check_agrees(const std::string& text)
{
    write_file("r.c", text);
    bracket_text t = read_as_compiled("r.c");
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

// A backslash and line end that join a comment's lines, wherever they
// fall against the scan's chunks of 64 characters: in a comment begun in
// the chunk before, the block pass once counted the line after as code.
TEST_F(Nestcheck, CommentsJoinedByABackslashAnywhereInAChunk)
{
    const std::string shapes[] = {"//x \\\n}\n", "/\\\n* } */\n", "/* * \\\n/ }\n", "/* *\\\n/ }\n",
                                  "// \\\r\n}\r\n"};
    for (const std::string& shape : shapes) {
        for (std::size_t lead = 0; lead < 140; ++lead) {
            expect_block_check_agrees("int a; //" + std::string(lead, '\t') + "\n" + shape);
            expect_block_check_agrees(std::string(lead, ' ') + shape + "int b;\n");
        }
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
            pair_as_compiled(t);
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
// after which the pass goes on; a backslash after a comment's '*' or a
// slash that joins no comment's marks (a banner's `*\` over `|*`, which
// once sent every file that held one to the full reading).
TEST_F(Nestcheck, BlockPassGoesOnPastWhatItHandsOn)
{
    const std::string texts[] = {
        "int d = c - '0';\n",
        "int a = 0x1'0000; // it's\nf(x) { g(); }\n",
        "const char* s = R\"(\n})\";\nf(x) { g(); }\n",
        "#error it's not\nf(x) { g(); }\n",
        "/*===-- Core.h - the interface ---*- C -*-===*\\\n|*                                  *|\n"
        "\\*===----------------------------===*/\nf(x) { g(); }\n",
        "int a = b /\\ c;\nf(x) { g(); }\n",
        "/* a *\\ b */\nf(x) { g(); }\n",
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

} // namespace
