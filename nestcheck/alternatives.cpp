#include "alternatives.h"

#include "macro_families.h"
#include "reduced_tree.h"
#include "work_budget.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace {

// What the searches over the groups may read, for each bracket of the
// text, besides the fixed allowance (see work_budget).
constexpr std::uint64_t reads_per_bracket = 64;

// The search over the ways of compiling counts its work in symbols of the
// reduced words it moves (see reduced_tree.h), each far cheaper than a
// bracket read (a sixtieth, measured): sixteen times the allowance keeps
// its time well within what reading the text again for each way cost.
constexpr std::uint64_t symbols_per_read = 16;

// What the brackets [first, last) leave unpaired among themselves, in
// order, those set aside and those `out` says left out: each closer that
// meets an opener of its kind just before it cancels it.
template <class Out>
void reduce(const bracket_text& text, std::size_t first, std::size_t last, std::vector<std::uint8_t>& word,
            Out out)
{
    word.clear();
    for (std::size_t i = first; i < last; ++i) {
        const bracket& b = text.brackets[i];
        if (b.set_aside || out(i))
            continue;
        push_reduced(word, bracket_code(b.kind, b.opening));
    }
}

// The first bracket of branch `k` of `g`, and past its last; the branch a
// group without #else takes when no condition holds is empty, at its end.
std::uint32_t branch_start(const bracket_text& text, const uneven_group& g, std::uint32_t k)
{
    return k == 0 ? g.first : k < g.branches ? text.branch_starts[g.starts + k - 1] : g.last;
}

std::uint32_t branch_end(const bracket_text& text, const uneven_group& g, std::uint32_t k)
{
    return k + 1 < g.branches ? branch_start(text, g, k + 1) : g.last;
}

std::uint32_t readings_of(const uneven_group& g)
{
    return g.branches + (g.has_else ? 0 : 1);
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

void unpaired_word(const bracket_text& text, std::size_t first, std::size_t last,
                   std::vector<std::uint8_t>& word)
{
    reduce(text, first, last, word, [](std::size_t) { return false; });
}

void settle_alternatives(bracket_text& text)
{
    std::vector<std::uint8_t> first_word, word;
    if (text.uneven_groups.empty())
        return;
    // A text that pairs, every branch counted, leaves nothing unpaired.
    unpaired_word(text, 0, static_cast<std::uint32_t>(text.brackets.size()), word);
    if (word.empty())
        return;
    // Each group's brackets are read again for each group around it: a
    // bound in proportion to the text keeps deep nests of groups linear,
    // past which the groups left count as written.
    work_budget budget(reads_per_bracket, text.brackets.size());
    // Inner groups come first: what they set aside is out of the words of
    // the groups around them.
    for (uneven_group& g : text.uneven_groups) {
        if (!budget.spend(g.last - g.first))
            break;
        const auto compiled = [&g](std::uint32_t k) { return k >= 64 || (g.erroring >> k & 1) == 0; };
        // The branch kept, the first compiled; the others must leave what
        // it leaves unpaired.
        std::uint32_t kept = 0;
        while (kept < g.branches && !compiled(kept))
            ++kept;
        if (kept == g.branches)
            continue;
        unpaired_word(text, branch_start(text, g, kept), branch_end(text, g, kept), first_word);
        if (first_word.empty())
            continue;
        std::uint32_t alike = 1;
        bool differs = false;
        for (std::uint32_t k = kept + 1; k < g.branches && !differs; ++k) {
            if (!compiled(k))
                continue;
            unpaired_word(text, branch_start(text, g, k), branch_end(text, g, k), word);
            differs = word != first_word;
            ++alike;
        }
        // The branch an #if without #else has when no condition holds, but
        // where two branches or more alike say one of them is taken.
        if (differs || (!g.has_else && (g.empty_counts || alike < 2)))
            continue;
        g.settled = true;
        for (std::uint32_t i = g.first; i < g.last; ++i) {
            bracket& b = text.brackets[i];
            if ((i < branch_start(text, g, kept) || i >= branch_end(text, g, kept)) && !b.set_aside) {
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
    for (auto& g : text.uneven_groups) {
        g.first = to[g.first];
        g.last = to[g.last];
    }
    for (auto& start : text.branch_starts)
        start = to[start];
}

namespace {

// The search over the ways the groups may be compiled (see
// take_unpaired_reading): how many groups leave each bracket out, as the
// branches tried say, and what trying more costs.
struct reading_search {
    bracket_text& text;
    const std::size_t n;
    // How many groups leave each bracket out: a group inside a branch left
    // out stays out whichever branch it takes. What `#if 0` skips is out
    // in every reading.
    std::vector<std::uint32_t> out;
    // The other groups, in the text's order, a group before those inside it.
    std::vector<const uneven_group*> order;
    // What leaving out the groups of each condition reads, for the bound.
    std::vector<std::uint64_t> cost;
    // The branches the groups of each condition may take together: as many
    // as one of them has, at most. Those read against the text are the
    // branches written out: only a group with #else can have lost a
    // bracket in one branch and pair with every branch counted (its
    // alternatives counted twice; see settle_alternatives), and where a
    // group without #else does not pair without its branch, the text may
    // well mean that no compiler meets that case (`#if defined A ||
    // defined B` / `union {` / `#endif`).
    std::vector<std::uint32_t> readings, written;
    // The groups of each condition, in the text's order.
    std::vector<std::vector<const uneven_group*>> of_condition;
    // What the brackets not left out leave unpaired, kept as groups are
    // left out and in again: a reading costs what it changes.
    reduced_tree unpaired;
    // A bound in proportion to the text keeps a text of many groups
    // linear, past which the rest go untried: the search is cut short.
    work_budget budget;
    bool cut_short = false;

    explicit reading_search(bracket_text& t)
        : text(t), n(t.brackets.size()), out(n), cost(t.conditions), readings(t.conditions),
          written(t.conditions), of_condition(t.conditions),
          budget(symbols_per_read * reads_per_bracket, n, symbols_per_read * work_budget::fixed_allowance)
    {
        for (const uneven_group& g : text.uneven_groups) {
            if (g.zero) {
                for (std::uint32_t i = g.first; i < branch_end(text, g, 0); ++i)
                    ++out[i];
            } else if (!g.settled) {
                order.push_back(&g);
            }
        }
        std::stable_sort(order.begin(), order.end(), [](const uneven_group* a, const uneven_group* b) {
            return a->first != b->first ? a->first < b->first : a->last > b->last;
        });
        std::vector<bool> may_change(n), present(n);
        std::vector<std::uint8_t> codes(n);
        for (const uneven_group* h : order) {
            cost[h->condition] += h->last - h->first;
            readings[h->condition] = std::max(readings[h->condition], readings_of(*h));
            if (h->has_else)
                written[h->condition] = std::max(written[h->condition], h->branches);
            of_condition[h->condition].push_back(h);
            for (std::uint32_t i = h->first; i < h->last; ++i)
                may_change[i] = true;
        }
        for (std::size_t i = 0; i < n; ++i) {
            const bracket& b = text.brackets[i];
            codes[i] = bracket_code(b.kind, b.opening);
            present[i] = !b.set_aside && out[i] == 0;
        }
        unpaired = make_reduced_tree(codes, may_change, present);
    }

    // Spends `work` where the bound leaves it; else the search is cut short.
    bool within(std::uint64_t work)
    {
        if (!budget.exhausted() && budget.spend(work))
            return true;
        cut_short = true;
        return false;
    }

    // The branch of `h` that reading `k` takes.
    static std::uint32_t taken(const uneven_group* h, std::uint32_t k)
    {
        return std::min(k, readings_of(*h) - 1);
    }

    // Of every group that asks `condition`, all but the branch its reading
    // `k` takes are left out (`by` 1), or in again (-1).
    void leave_out(std::uint32_t condition, std::uint32_t k, int by)
    {
        auto move = [&](std::uint32_t i) {
            out[i] += static_cast<std::uint32_t>(by);
            // Only the first group to leave it out, or the last to let it
            // in again, changes what is read.
            if (out[i] == (by > 0 ? 1U : 0U) && !text.brackets[i].set_aside)
                set_present(unpaired, i, out[i] == 0);
        };
        for (const uneven_group* h : of_condition[condition]) {
            const std::uint32_t t = taken(h, k);
            for (std::uint32_t i = h->first; i < branch_start(text, *h, t); ++i)
                move(i);
            for (std::uint32_t i = branch_end(text, *h, t); i < h->last; ++i)
                move(i);
        }
    }

    bool pairs_now()
    {
        budget.count(settle(unpaired));
        return pairs(unpaired);
    }

    // Whether the text pairs in the reading, or in one where the groups of
    // one more condition take one branch: groups that ask the same in
    // other words (`#if A` / `namespace a {` / `#endif` ... `#if !B && A` /
    // `}` / `#endif`) are not told to go together, and a reading is
    // counted against the text only where no such choice pairs it. Where
    // the bound is reached, the search ends, cut short (see cut_short).
    bool pairs_with_one_more(std::uint32_t condition)
    {
        if (pairs_now())
            return true;
        for (std::uint32_t other = 0; other < readings.size(); ++other) {
            if (other == condition || of_condition[other].empty())
                continue;
            for (std::uint32_t j = 0; j < readings[other]; ++j) {
                if (!within(2 * cost[other]))
                    return true;
                leave_out(other, j, 1);
                const bool paired = pairs_now();
                leave_out(other, j, -1);
                if (paired)
                    return true;
            }
        }
        return false;
    }

    // Reading `k` of the groups that ask what `g` asks, left out as `out`
    // says, is the text's: its brackets alone are diagnosed, with a note
    // that names the branch the first such group takes.
    void take_reading(const uneven_group* g, std::uint32_t k)
    {
        for (std::size_t i = 0; i < n; ++i) {
            if (out[i] != 0 && !text.brackets[i].set_aside) {
                text.brackets[i].set_aside = true;
                ++text.set_aside;
            }
        }
        const std::uint32_t t = taken(g, k);
        const std::int64_t branch_line = t == 0            ? g->line
                                         : t < g->branches ? text.branch_lines[g->starts + t - 1]
                                                           : 0;
        text.reading = branch_reading{g->line, g->directive, t, branch_line};
        drop_set_aside(text);
    }

    // A text unpaired as it stands: where one branch of what `g` asks pairs
    // it, the first that does not is the way it is at fault, and is taken.
    // True when the search ends: so, or at its bound.
    bool take_failing_branch(const uneven_group* g)
    {
        const std::uint32_t condition = g->condition;
        bool some_pair = false;
        std::uint32_t failing = written[condition];
        for (std::uint32_t k = 0; k < written[condition]; ++k) {
            if (!within(2 * cost[condition]))
                return true;
            leave_out(condition, k, 1);
            if (pairs_now())
                some_pair = true;
            else if (failing == written[condition])
                failing = k;
            leave_out(condition, k, -1);
        }
        if (!some_pair || failing == written[condition])
            return false;
        leave_out(condition, failing, 1);
        take_reading(g, failing);
        return true;
    }

    // A text that pairs as it stands: the first branch of what `g` asks
    // under which it does not pair, whatever one more condition takes, is
    // taken. True when the search ends: so, or at its bound.
    bool take_failing_reading(const uneven_group* g)
    {
        const std::uint32_t condition = g->condition;
        for (std::uint32_t k = 0; k < written[condition]; ++k) {
            if (!within(2 * cost[condition]))
                return true;
            leave_out(condition, k, 1);
            if (!pairs_with_one_more(condition)) {
                take_reading(g, k);
                return true;
            }
            leave_out(condition, k, -1);
        }
        return false;
    }
};

} // namespace

void take_unpaired_reading(bracket_text& text)
{
    if (text.uneven_groups.empty())
        return;
    // A text unpaired as it stands has its faults found so, but where it
    // pairs in one way of compiling: then they are in the ways it does not.
    std::vector<std::uint8_t> word;
    unpaired_word(text, 0, text.brackets.size(), word);
    const bool paired_as_written = word.empty();
    reading_search search(text);
    std::vector<bool> tried(text.conditions);
    for (const uneven_group* g : search.order) {
        if (tried[g->condition])
            continue;
        tried[g->condition] = true;
        if (paired_as_written ? search.take_failing_reading(g) : search.take_failing_branch(g)) {
            if (search.cut_short)
                text.search_cut_short = g->line;
            return;
        }
    }
}

void pair_as_compiled(bracket_text& text)
{
    settle_alternatives(text);
    settle_macro_families(text);
    drop_set_aside(text);
    if (read_for_groups(text.characters))
        take_unpaired_reading(text);
}
