// The reference pairing, a plain stack (plain_stack.h), against the tuned
// pairings that stand in for it: the block pass's kind stack, which pairs
// the kinds the scan's masks give many chunks at a time (block_pass.cpp),
// and the alternatives' reduction, which keeps the closers that meet
// nothing (alternatives.h). Over generated texts of every size and depth,
// on every kernel, each says a text pairs exactly where the plain stack
// does; and the reduction is the word that cancelling neighbours leaves,
// as is the one kept in a tree as brackets come and go (reduced_tree.h).
#include "alternatives.h"
#include "block_pass.h"
#include "brackets.h"
#include "plain_stack.h"
#include "reduced_tree.h"
#include "test_util.h"

#include <random>
#include <string>
#include <vector>

namespace {

class PlainStack : public scratch_dir_test {};

// A text of brackets, words and line ends that no reading reads otherwise
// (no quote, slash or '#'): mostly paired brackets, `mismatches` of them
// broken, nested up to `depth`.
std::string generated_text(std::mt19937& rng, std::size_t brackets, std::size_t depth, int mismatches)
{
    static const char openers[] = "{([", closers[] = "})]";
    std::string text;
    std::vector<int> open;
    for (std::size_t n = 0; n < brackets; ++n) {
        if (rng() % 4 == 0)
            text += rng() % 3 == 0 ? "\n  " : " x ";
        const bool opens = open.empty() || (open.size() < depth && rng() % 2 == 0);
        if (opens) {
            open.push_back(static_cast<int>(rng() % 3));
            text.push_back(openers[open.back()]);
        } else {
            text.push_back(closers[open.back()]);
            open.pop_back();
        }
    }
    while (!open.empty()) {
        text.push_back(closers[open.back()]);
        open.pop_back();
    }
    for (int k = 0; k < mismatches && !text.empty(); ++k) {
        const std::size_t at = rng() % text.size();
        text[at] = "{}()[]"[rng() % 6];
    }
    return text;
}

bracket_text read_brackets(const char* name)
{
    text_input in;
    EXPECT_TRUE(open_text(in, name));
    bracket_text text;
    collect_brackets(in, text);
    return text;
}

// The word that cancelling a closer with the opener of its kind right
// before it leaves, cancelled until no such neighbours are left: the
// reduction's statement, the slow way.
std::vector<std::uint8_t> cancelled_neighbours(const bracket_text& text)
{
    std::vector<std::uint8_t> word;
    for (std::size_t i = 0; i < text.brackets.size(); ++i)
        word.push_back(bracket_code(text.brackets[i].kind, text.brackets[i].opening));
    for (bool changed = true; changed;) {
        changed = false;
        for (std::size_t i = 0; i + 1 < word.size(); ++i) {
            if (code_opens(word[i]) && word[i + 1] == (word[i] & ~bracket_code_opens)) {
                word.erase(word.begin() + static_cast<std::ptrdiff_t>(i),
                           word.begin() + static_cast<std::ptrdiff_t>(i) + 2);
                changed = true;
                break;
            }
        }
    }
    return word;
}

TEST_F(PlainStack, TheTunedPairingsSayWhatItSays)
{
    std::mt19937 rng(7);
    struct size_case {
        std::size_t brackets, depth;
    };
    // Small ones; some past the block pass's queue of chunks (16 KiB of
    // text) and its first stack; one deeper than 100,000.
    const std::vector<size_case> sizes = {{0, 1},    {1, 1},      {7, 3},        {60, 8},
                                          {700, 40}, {20000, 30}, {50000, 5000}, {250000, 120000}};
    int pairing = 0, not_pairing = 0;
    for (const size_case& size : sizes) {
        for (int round = 0; round < 12; ++round) {
            const int mismatches = round % 3 == 0 ? 0 : round % 3;
            const std::string bytes = generated_text(rng, size.brackets, size.depth, mismatches);
            write_file("t.c", bytes);
            const bracket_text text = read_brackets("t.c");
            const bool pairs = plain_stack_fault(text) == all_pair;
            (pairs ? pairing : not_pairing) += 1;
            for (scan_kernel kernel : kernels_here()) {
                text_input in;
                ASSERT_TRUE(open_text(in, "t.c", carriage_returns::left_in));
                const block_verdict v = pairs_in_order(in, kernel);
                EXPECT_EQ(v, pairs ? block_verdict::pairs : block_verdict::does_not_pair)
                    << size.brackets << " brackets, round " << round << ", kernel " << kernel_name(kernel);
            }
            std::vector<std::uint8_t> word;
            unpaired_word(text, 0, text.brackets.size(), word);
            EXPECT_EQ(word.empty(), pairs) << size.brackets << " brackets, round " << round;
            if (size.brackets <= 700) {
                EXPECT_EQ(word, cancelled_neighbours(text)) << size.brackets << " brackets, round " << round;
            }
        }
    }
    // Both answers were asked for.
    EXPECT_GT(pairing, 10);
    EXPECT_GT(not_pairing, 10);
}

// The reduction kept in a tree, as brackets come and go (what the search
// over the #if groups' alternatives asks after each change), is the
// reduction of the brackets present, read again whole: over generated
// texts, some of whose brackets may change, changed a few or many at a time.
TEST_F(PlainStack, TheKeptReductionIsTheWholeReadingsAsBracketsComeAndGo)
{
    std::mt19937 rng(11);
    int pairing = 0, not_pairing = 0;
    for (const std::size_t brackets : {0, 1, 5, 40, 300, 5000}) {
        for (int round = 0; round < 8; ++round) {
            write_file("t.c", generated_text(rng, brackets, 2 + brackets / 10, round % 3 == 0 ? 1 : 0));
            bracket_text text = read_brackets("t.c");
            const std::size_t n = text.brackets.size();
            std::vector<std::uint8_t> codes(n);
            std::vector<bool> may_change(n), present(n);
            const unsigned share = 1 + static_cast<unsigned>(round) % 4; // of four that may change
            for (std::size_t i = 0; i < n; ++i) {
                codes[i] = bracket_code(text.brackets[i].kind, text.brackets[i].opening);
                may_change[i] = rng() % 4 < share;
                present[i] = !may_change[i] || rng() % 2 == 0;
            }
            reduced_tree tree = make_reduced_tree(codes, may_change, present);
            for (int step = 0; step < 20; ++step) {
                // A few brackets at a time, or a run of them, as a group's branches are.
                const std::size_t from = n == 0 ? 0 : rng() % n;
                const std::size_t to = std::min(n, from + (step % 2 == 0 ? 3 : n / 3 + 1));
                for (std::size_t i = from; i < to; ++i) {
                    if (may_change[i] && rng() % 2 == 0) {
                        present[i] = !present[i];
                        set_present(tree, i, present[i]);
                    }
                }
                settle(tree);
                for (std::size_t i = 0; i < n; ++i)
                    text.brackets[i].set_aside = !present[i];
                std::vector<std::uint8_t> word;
                unpaired_word(text, 0, n, word);
                ASSERT_EQ(reduced(tree), word)
                    << brackets << " brackets, round " << round << ", step " << step;
                EXPECT_EQ(pairs(tree), word.empty());
                (word.empty() ? pairing : not_pairing) += 1;
            }
        }
    }
    EXPECT_GT(pairing, 10);
    EXPECT_GT(not_pairing, 10);
}

} // namespace
