// The block pass in slices against the pass in one piece, over texts of a
// few blocks whose slice edges fall inside literals, comments, digit
// separators, raw strings and the own reading's stretches, between a
// carriage return and its line feed, around a Ctrl-Z. The blocks are those
// of the pass in one piece, as they are in use: the own reading's start
// looks for its line within a block. (The fuzz target checks small blocks
// against the full reading.)
#include "diagnose.h"
#include "test_util.h"

#include <random>
#include <string>
#include <vector>

namespace {

class SlicedPass : public scratch_dir_test {};

block_verdict in_one_piece(const char* name, scan_kernel kernel)
{
    text_input in;
    EXPECT_TRUE(open_text(in, name, carriage_returns::left_in));
    return pairs_in_order(in, kernel);
}

std::optional<block_verdict> in_slices(const char* name, std::uint64_t slice, std::size_t block,
                                       scan_kernel kernel)
{
    text_input in;
    EXPECT_TRUE(open_text(in, name, carriage_returns::left_in));
    slice_plan plan;
    plan.threshold = 1;
    plan.slice_size = slice;
    plan.block_size = block;
    return pairs_in_slices(in, 3, kernel, plan);
}

const char* name_of(block_verdict v)
{
    return v == block_verdict::pairs           ? "pairs"
           : v == block_verdict::does_not_pair ? "does not pair"
                                               : "read fully";
}

// The parts' verdict is the whole's, but that the parts may send a text to
// the full reading (the truth, only slower): where the whole stops at a
// fault before such a place, or where an own reading begins on a slice's
// first line that began in the slice before. Counts the texts the parts
// could not say.
void expect_same_verdict(const std::string& text, const std::string& what, int& undecided)
{
    write_file("t.c", text);
    for (scan_kernel kernel : kernels_here()) {
        const block_verdict whole = in_one_piece("t.c", kernel);
        for (std::uint64_t slice : {text_block_size, 2 * text_block_size}) {
            for (std::size_t block : {text_block_size}) {
                const std::optional<block_verdict> parts = in_slices("t.c", slice, block, kernel);
                if (!parts) {
                    ++undecided;
                    continue;
                }
                const bool agrees = *parts == whole || (*parts == block_verdict::read_fully &&
                                                        whole == block_verdict::does_not_pair);
                if (!agrees) {
                    ADD_FAILURE() << what << ": kernel " << kernel_name(kernel) << " slice " << slice << ": "
                                  << name_of(*parts) << " in slices, " << name_of(whole) << " in one piece";
                    return;
                }
            }
        }
    }
}

TEST_F(SlicedPass, VerdictsAsInOnePiece)
{
    const std::string line = "int f(int a) { if (a[1]) { g(\"}\", '{'); } /* ( */ }\n";
    std::string code;
    for (int i = 0; i < 1300; ++i)
        code += line;
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"code that pairs", code},
        {"a brace lost", code + "{\n" + code},
        {"a closer of another kind", code + "(]\n" + code},
        {"a closer of another kind, slices from its opener", "(\n" + code + "]\n"},
        {"a closer with nothing open", "}\n" + code},
        {"a comment over slices", "/* {\n" + code + "*/\n"},
        {"a digit separator", code + "int x = 1'024; {\n" + code + "}\n"},
        {"a raw string", code + "auto s = R\"(})\"; {\n" + code + "}\n"},
        {"DOS text",
         [&] {
             std::string t;
             for (char c : code) {
                 if (c == '\n')
                     t += '\r';
                 t += c;
             }
             return t;
         }()},
        {"a Ctrl-Z", code + "\x1a{\n"},
        {"an unterminated string", code + "s = \"{;\n" + code},
        {"the marker", code + "#define OPEN { // nestcheck: ignore\n" + code},
        // Which pairs are of one branch the pass in one piece alone can say.
        {"groups that pair",
         "#ifdef __cplusplus\nextern \"C\" {\n#endif\n" + code + "#ifdef __cplusplus\n}\n#endif\n"},
        {"a group that lost a brace", "#ifdef A\n{\n#endif\n" + code},
    };
    for (const auto& [what, text] : cases) {
        int undecided = 0;
        expect_same_verdict(text, what, undecided);
        // Code that pairs or lost a bracket, with the places the own
        // reading reads, is said in parts.
        if (what != "a comment over slices" && what != "an unterminated string" &&
            what != "groups that pair") {
            EXPECT_EQ(undecided, 0) << what;
        }
    }
}

TEST_F(SlicedPass, RandomTextsAsInOnePiece)
{
    std::mt19937 rng(11);
    const std::vector<std::string> pieces = {"{",    "}",   "(",     ")",    "[",   "]",       "\n",
                                             "\r\n", " x ", "/*",    "*/",   "//",  "\"",      "'",
                                             "\\",   "1'0", "u8'a'", "R\"(", ")\"", "#if 0\n", "#endif\n"};
    int undecided = 0;
    for (int round = 0; round < 12; ++round) {
        std::string text;
        for (std::size_t n = 40000 + rng() % 80000; n > 0; --n)
            text += pieces[rng() % pieces.size()];
        expect_same_verdict(text, "random text " + std::to_string(round), undecided);
    }
    // Texts this full of quotes and comments often leave an own reading
    // open past a slice; some are still said in parts.
    EXPECT_LT(undecided, 12 * 2 * static_cast<int>(kernels_here().size()));
}

} // namespace
