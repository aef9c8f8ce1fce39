/*
 * Keeps the unpaired rest of a bracket sequence current while single brackets are switched on and
 * off. Building folds the fixed brackets into leaves and joins the inner nodes bottom-up;
 * switching a bracket only records its leaf, and settling rejoins the nodes above the recorded
 * leaves. Answers come from the root's word joined with the tail.
 */
#include "reduced_tree.h"

#include <algorithm>

std::size_t join_reduced(std::vector<std::uint8_t>& into, std::span<const std::uint8_t> w)
{
    std::size_t k = 0;
    // A closer cancels the opener of its kind right before it; past the
    // first that does not, `w` holds no closer that could.
    while (k < w.size() && !into.empty() && !code_opens(w[k]) && into.back() == (w[k] | bracket_code_opens)) {
        into.pop_back();
        ++k;
    }
    // Both words are reduced and the seam cancels no further, so the result is reduced too. With
    // `([` in `into` and `])}` as `w`, both openers go and only `}` is appended.
    into.insert(into.end(), w.begin() + static_cast<std::ptrdiff_t>(k), w.end());
    return k + (w.size() - k) + 1;
}

namespace {

// Leaf `leaf`'s word, appended to `into`; the work done.
std::size_t join_leaf(const reduced_tree& t, std::size_t leaf, std::vector<std::uint8_t>& into)
{
    const std::span<const std::uint8_t> before(t.before.data() + t.before_at[leaf],
                                               t.before_at[leaf + 1] - t.before_at[leaf]);
    std::size_t work = join_reduced(into, before);
    if (t.present[leaf])
        work += join_reduced(into, std::span<const std::uint8_t>(&t.code[leaf], 1));
    return work;
}

// Node k's word, from its children's.
std::size_t join_node(reduced_tree& t, std::size_t k)
{
    std::vector<std::uint8_t>& w = t.nodes[k];
    w.clear();
    if (2 * k >= t.leaves)
        return join_leaf(t, 2 * k - t.leaves, w) + join_leaf(t, 2 * k + 1 - t.leaves, w);
    w = t.nodes[2 * k];
    return w.size() + join_reduced(w, t.nodes[2 * k + 1]);
}

// The word of all the leaves.
std::vector<std::uint8_t> root_word(const reduced_tree& t)
{
    // A single leaf has no node above it, so its word is worked out on the spot.
    if (t.leaves > 1)
        return t.nodes[1];
    std::vector<std::uint8_t> w;
    join_leaf(t, 0, w);
    return w;
}

} // namespace

reduced_tree make_reduced_tree(std::span<const std::uint8_t> codes, const std::vector<bool>& may_change,
                               const std::vector<bool>& present)
{
    reduced_tree t;
    t.leaf_of.assign(codes.size(), reduced_tree::fixed);
    std::vector<std::uint8_t> run;
    for (std::size_t i = 0; i < codes.size(); ++i) {
        if (!may_change[i]) {
            // An absent fixed bracket is dropped for good, as it gets no leaf to switch.
            if (present[i])
                push_reduced(run, codes[i]);
            continue;
        }
        t.leaf_of[i] = static_cast<std::uint32_t>(t.code.size());
        t.before_at.push_back(static_cast<std::uint32_t>(t.before.size()));
        t.before.insert(t.before.end(), run.begin(), run.end());
        run.clear();
        t.code.push_back(codes[i]);
        t.present.push_back(present[i]);
    }
    t.tail = std::move(run);
    while (t.leaves < t.code.size())
        t.leaves *= 2;
    // Padding leaves get empty ranges and stay absent, so they add nothing to a word: three
    // changeable brackets make four leaves, and entries 3 and 4 both hold the size of `before`.
    t.before_at.resize(t.leaves + 1, static_cast<std::uint32_t>(t.before.size()));
    t.code.resize(t.leaves);
    t.present.resize(t.leaves, false);
    t.nodes.resize(t.leaves);
    t.stale.assign(t.leaves, false);
    for (std::size_t k = t.leaves; k-- > 1;)
        join_node(t, k);
    return t;
}

void set_present(reduced_tree& t, std::size_t i, bool present)
{
    const std::size_t leaf = t.leaf_of[i];
    if (t.present[leaf] == present)
        return;
    t.present[leaf] = present;
    t.changed.push_back(leaf);
}

std::size_t settle(reduced_tree& t)
{
    std::size_t work = 0;
    std::vector<std::size_t> nodes;
    for (const std::size_t leaf : t.changed) {
        // Of four leaves, leaf 3 marks node 7 / 2 = 3, then node 1. The ancestors of a stale node
        // are marked already, so the climb stops there and no node is listed twice, even for a
        // leaf switched twice.
        for (std::size_t k = (t.leaves + leaf) / 2; k >= 1 && !t.stale[k]; k /= 2) {
            t.stale[k] = true;
            nodes.push_back(k);
        }
    }
    t.changed.clear();
    // Children before their parents: deeper nodes have larger numbers.
    std::sort(nodes.begin(), nodes.end(), std::greater<>());
    for (const std::size_t k : nodes) {
        work += join_node(t, k);
        t.stale[k] = false;
    }
    return work + nodes.size();
}

std::vector<std::uint8_t> reduced(const reduced_tree& t)
{
    std::vector<std::uint8_t> w = root_word(t);
    join_reduced(w, t.tail);
    return w;
}

bool pairs(const reduced_tree& t)
{
    if (t.leaves > 1 && t.tail.empty())
        return t.nodes[1].empty();
    // The tail's closers must cancel every opener the root leaves, and
    // nothing else be left.
    return reduced(t).empty();
}
