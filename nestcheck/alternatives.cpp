#include "alternatives.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace {

// A bracket as the reduction below sees it: its kind and direction.
std::uint8_t code_of(const bracket& b)
{
    return static_cast<std::uint8_t>(static_cast<int>(b.kind) * 2 + (b.opening ? 1 : 0));
}

// What the brackets [first, last) leave unpaired among themselves, in
// order: each closer that meets an opener of its kind just before it
// cancels it.
void reduce(const bracket_text& text, std::uint32_t first, std::uint32_t last,
            std::vector<std::uint8_t>& word)
{
    word.clear();
    for (std::uint32_t i = first; i < last; ++i) {
        const bracket& b = text.brackets[i];
        if (b.set_aside)
            continue;
        const std::uint8_t code = code_of(b);
        if (!b.opening && !word.empty() && word.back() == (code | 1))
            word.pop_back();
        else
            word.push_back(code);
    }
}

// Keeps the entries of a side table kept by bracket whose bracket stays,
// each at its bracket's new index; `at` is an entry's bracket.
template <class Table, class At, class Kept>
void keep_entries(Table& table, At at, const Kept& kept, const std::vector<std::uint32_t>& to)
{
    Table rest;
    for (auto e : table) {
        if (kept(at(e))) {
            at(e) = to[at(e)];
            rest.push_back(e);
        }
    }
    table = std::move(rest);
}

} // namespace

void settle_alternatives(bracket_text& text)
{
    std::vector<std::uint8_t> first_word, word;
    if (text.uneven_groups.empty())
        return;
    // A text that pairs, every branch counted, leaves nothing unpaired.
    reduce(text, 0, static_cast<std::uint32_t>(text.brackets.size()), word);
    if (word.empty())
        return;
    // Each group's brackets are read again for each group around it: a
    // bound in proportion to the text keeps deep nests of groups linear,
    // past which the groups left count as written.
    std::uint64_t allowance = 50'000'000 + 64 * std::uint64_t{text.brackets.size()};
    // Inner groups come first: what they set aside is out of the words of
    // the groups around them.
    for (const uneven_group& g : text.uneven_groups) {
        if (g.last - g.first > allowance)
            break;
        allowance -= g.last - g.first;
        auto start = [&](std::uint32_t k) { return k == 0 ? g.first : text.branch_starts[g.starts + k - 1]; };
        auto end = [&](std::uint32_t k) { return k + 1 == g.branches ? g.last : start(k + 1); };
        reduce(text, g.first, end(0), first_word);
        if (first_word.empty())
            continue;
        // The branch an #if without #else has when its condition is false.
        if (!g.has_else)
            continue;
        bool alike = true;
        for (std::uint32_t k = 1; k < g.branches && alike; ++k) {
            reduce(text, start(k), end(k), word);
            alike = word == first_word;
        }
        if (!alike)
            continue;
        for (std::uint32_t i = end(0); i < g.last; ++i) {
            bracket& b = text.brackets[i];
            if (!b.set_aside) {
                b.set_aside = true;
                ++text.set_aside;
            }
        }
    }
}

void drop_set_aside(bracket_text& text)
{
    if (text.set_aside == 0)
        return;
    const std::size_t n = text.brackets.size();
    // The new index of each bracket, and of the end.
    std::vector<std::uint32_t> to(n + 1);
    std::uint32_t kept = 0;
    for (std::size_t i = 0; i < n; ++i) {
        to[i] = kept;
        kept += text.brackets[i].set_aside ? 0 : 1;
    }
    to[n] = kept;
    // A bracket's own entries go with it.
    auto kept_bracket = [&](std::size_t i) { return i < n && !text.brackets[i].set_aside; };
    keep_entries(
        text.labels, [](auto& e) -> auto& { return e.at; }, kept_bracket, to);
    keep_entries(
        text.code_point_columns, [](auto& e) -> auto& { return e.first; }, kept_bracket, to);
    keep_entries(
        text.long_columns, [](auto& e) -> auto& { return e.first; }, kept_bracket, to);
    keep_entries(
        text.statement_starts, [](auto& e) -> auto& { return e.at; }, kept_bracket, to);
    keep_entries(
        text.header_widths, [](auto& e) -> auto& { return e.at; }, kept_bracket, to);
    for (auto& e : text.line_epochs)
        e.first = to[e.first];
    for (auto& c : text.conditionals) {
        c.first = to[c.first];
        c.last = to[c.last];
    }
    for (auto& f : text.literal_faults)
        f.before = to[f.before];
    chunked_vector<bracket> rest;
    for (std::size_t i = 0; i < n; ++i) {
        if (!text.brackets[i].set_aside)
            rest.push_back(text.brackets[i]);
    }
    text.brackets = std::move(rest);
    text.uneven_groups.clear();
    text.branch_starts.clear();
}
