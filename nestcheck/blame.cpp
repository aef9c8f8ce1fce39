#include "blame.h"

#include <algorithm>
#include <cstdint>
#include <string_view>

namespace {

// What a reading pays: an error (a bracket declared unpaired) weighs more
// than any one pair whose layout disagrees, so that errors are spent only
// where the file bears them out.
constexpr std::int64_t error_cost = 3;
constexpr std::int64_t hard = -1; // two kinds meet

// How far a reading is played forward, and how much playing one file may
// cost in all before the plain stack decides the rest.
constexpr std::size_t lookahead = 16384;
constexpr std::uint64_t play_budget = 50'000'000;

// How deep, below a closer's top opener of another kind, one of its own
// kind is looked for.
constexpr std::size_t kind_search_depth = 4;

std::string quoted(char ch)
{
    return std::string{'\'', ch, '\''};
}

std::string position(const bracket& b)
{
    return std::to_string(b.line) + ":" + std::to_string(b.column);
}

struct judge {
    const bracket_text& text;
    int stop = 0;                // the tab stop the file is indented with
    bool labels_closers = false; // the file names the namespace a brace closes

    std::uint32_t width(const bracket& b) const
    {
        return b.width[stop];
    }

    // 0 when `o` and `c` pair as the file's layout expects, more for each
    // way they disagree, `hard` when they are of two kinds.
    std::int64_t pair_cost(std::size_t o, std::size_t c) const
    {
        const bracket& open = text.brackets[o];
        const bracket& close = text.brackets[c];
        if (open.kind != close.kind)
            return hard;
        std::int64_t cost = 0;
        if (close.leads && open.line != close.line && width(open) != width(close))
            ++cost;
        if (open.define != close.define && (open.define == 0 || close.define == 0))
            ++cost;
        if (open.kind == bracket_kind::brace && open.line != close.line &&
            !shapes_agree(open.shape, close.shape))
            ++cost;
        // "} // namespace NAME" closes that namespace; in a file that says
        // so of its namespaces, a brace that does not closes none.
        if (close.label != 0 ? close.label != open.label : labels_closers && open.label != 0)
            ++cost;
        // A brace that ends a line of code rarely closes a block of several
        // lines.
        if (open.kind == bracket_kind::brace && !close.leads && open.line != close.line)
            ++cost;
        return cost;
    }

    // 0 when brace `inner` may open a block inside the one `outer` opened,
    // 1 when its line stands no deeper, so that `outer` looks closed
    // already. The body of a namespace or extern "C" is not indented.
    std::int64_t nest_cost(std::size_t outer, std::size_t inner) const
    {
        const bracket& o = text.brackets[outer];
        const bracket& i = text.brackets[inner];
        if (o.kind != bracket_kind::brace || i.kind != bracket_kind::brace || o.line == i.line ||
            o.shape == block_shape::flat)
            return 0;
        return width(i) <= width(o) ? 1 : 0;
    }

    static bool shapes_agree(block_shape open, block_shape close)
    {
        if (open == block_shape::unknown || close == block_shape::unknown)
            return true;
        return (open == block_shape::aggregate) == (close == block_shape::aggregate);
    }
};

// Picks the tab stop under which most pairs of the plain stack line up and
// most blocks stand deeper than the block around them.
int learn_tab_stop(const bracket_text& text)
{
    std::int64_t agree[tab_stop_count] = {};
    std::vector<std::size_t> stack;
    for (std::size_t i = 0; i < text.brackets.size(); ++i) {
        const bracket& b = text.brackets[i];
        if (b.opening) {
            // A block inside another stands deeper.
            if (!stack.empty()) {
                const bracket& o = text.brackets[stack.back()];
                if (o.kind == bracket_kind::brace && b.kind == bracket_kind::brace && o.line != b.line &&
                    o.shape != block_shape::flat) {
                    for (int k = 0; k < tab_stop_count; ++k)
                        agree[k] += b.width[k] > o.width[k];
                }
            }
            stack.push_back(i);
            continue;
        }
        if (stack.empty())
            continue;
        const bracket& o = text.brackets[stack.back()];
        stack.pop_back();
        if (!b.leads || o.line == b.line)
            continue;
        for (int k = 0; k < tab_stop_count; ++k)
            agree[k] += o.width[k] == b.width[k];
    }
    return static_cast<int>(std::max_element(agree, agree + tab_stop_count) - agree);
}

bool pairs_in_order(const bracket_text& text)
{
    std::vector<bracket_kind> stack;
    for (const bracket& b : text.brackets) {
        if (b.opening) {
            stack.push_back(b.kind);
        } else {
            if (stack.empty() || stack.back() != b.kind)
                return false;
            stack.pop_back();
        }
    }
    return stack.empty();
}

// One reading of the rest of the text, played forward by the plain rules
// on top of the real stack, which it shares and never changes: `base`
// entries of it are still standing, then its own `local` ones.
struct reading {
    const std::vector<std::size_t>* stack;
    std::size_t base;
    std::vector<std::size_t> local;
    std::int64_t cost = 0;

    std::size_t size() const
    {
        return base + local.size();
    }
    // The entry `depth` places below the top, 0 being the top.
    std::size_t at(std::size_t depth) const
    {
        return depth < local.size() ? local[local.size() - 1 - depth]
                                    : (*stack)[base - 1 - (depth - local.size())];
    }
    void pop()
    {
        if (local.empty())
            --base;
        else
            local.pop_back();
    }
    bool operator==(const reading& r) const
    {
        return base == r.base && local == r.local;
    }
};

// The plain rules: a closer takes the top opener, reaching past a few of
// another kind (each one an error) to one of its own; with none, it is an
// error itself.
void play(const judge& j, reading& r, std::size_t i)
{
    const bracket& b = j.text.brackets[i];
    if (b.opening) {
        if (r.size() > 0)
            r.cost += j.nest_cost(r.at(0), i);
        r.local.push_back(i);
        return;
    }
    const std::size_t depth_limit = std::min(r.size(), kind_search_depth);
    for (std::size_t d = 0; d < depth_limit; ++d) {
        const std::size_t o = r.at(d);
        if (j.text.brackets[o].kind != b.kind)
            continue;
        r.cost += error_cost * static_cast<std::int64_t>(d) + j.pair_cost(o, i);
        for (std::size_t k = 0; k <= d; ++k)
            r.pop();
        return;
    }
    r.cost += error_cost;
}

enum class verdict { pair, unclosed, extra };

struct blamer {
    judge j;
    std::vector<std::size_t> stack;
    std::uint64_t played = 0;
    std::int64_t surplus[3] = {}; // openers minus closers, by kind
    // Openers minus closers from each bracket to the end.
    std::vector<std::int64_t> rest;

    // The reading, of those given in order of preference (which decides a
    // tie), that the text after bracket `i` bears out best.
    std::size_t choose(std::vector<reading>& readings, std::size_t i)
    {
        const std::size_t end = std::min(j.text.brackets.size(), i + 1 + lookahead);
        for (std::size_t k = i + 1; k < end; ++k) {
            for (reading& r : readings)
                play(j, r, k);
            played += readings.size();
            if (std::all_of(readings.begin() + 1, readings.end(),
                            [&](const reading& r) { return r == readings[0]; }))
                break;
        }
        // What each reading leaves unpaired, counting the openers and
        // closers it has not played yet, will cost an error each.
        const std::int64_t unplayed = rest[end];
        std::size_t best = 0;
        std::int64_t best_cost = 0;
        for (std::size_t k = 0; k < readings.size(); ++k) {
            const std::int64_t left = static_cast<std::int64_t>(readings[k].size()) + unplayed;
            const std::int64_t total = readings[k].cost + error_cost * (left < 0 ? -left : left);
            if (k == 0 || total < best_cost) {
                best = k;
                best_cost = total;
            }
        }
        return best;
    }

    // What the closer `i` and the top opener are, when they pair at `cost`.
    verdict decide_close(std::size_t i, std::int64_t cost)
    {
        const bracket& b = j.text.brackets[i];
        const std::size_t n = stack.size();
        // Without evidence either way: the reading that needs no error, or
        // for two kinds, the top left unclosed when the closer's own kind
        // is open just below.
        bool own_kind_below = false;
        for (std::size_t d = 1; d < std::min(n, kind_search_depth); ++d)
            own_kind_below = own_kind_below || j.text.brackets[stack[n - 1 - d]].kind == b.kind;
        const bool unclosed_first = cost == hard ? own_kind_below : surplus[static_cast<int>(b.kind)] > 0;
        if (played > play_budget)
            return cost != hard ? verdict::pair : unclosed_first ? verdict::unclosed : verdict::extra;

        reading unclosed{&stack, n - 1, {}, error_cost};
        play(j, unclosed, i);
        const reading extra{&stack, n, {}, error_cost};
        std::vector<reading> readings;
        std::vector<verdict> verdicts;
        if (cost != hard) {
            readings.push_back({&stack, n - 1, {}, cost});
            verdicts.push_back(verdict::pair);
        }
        readings.push_back(unclosed_first ? unclosed : extra);
        verdicts.push_back(unclosed_first ? verdict::unclosed : verdict::extra);
        readings.push_back(unclosed_first ? extra : unclosed);
        verdicts.push_back(unclosed_first ? verdict::extra : verdict::unclosed);
        return verdicts[choose(readings, i)];
    }

    // Whether the top opener was left unclosed, when the opener `i` nests
    // in it at `cost`.
    bool unclosed_before(std::size_t i, std::int64_t cost)
    {
        if (played > play_budget || surplus[static_cast<int>(j.text.brackets[i].kind)] <= 0)
            return false;
        const std::size_t n = stack.size();
        reading unclosed{&stack, n - 1, {}, error_cost};
        play(j, unclosed, i);
        std::vector<reading> readings = {{&stack, n, {i}, cost}, unclosed};
        return choose(readings, i) == 1;
    }
};

// Another branch of the conditional that holds bracket `at` has a bracket
// of the same kind and direction, paired outside the conditional: the two
// branches each open (or close) one, and only one is ever compiled.
void note_other_branch(const bracket_text& text, const std::vector<std::int64_t>& partner, fault& f)
{
    const bracket& b = text.brackets[f.at];
    if (b.group == 0)
        return;
    const conditional& c = text.conditionals[static_cast<std::size_t>(b.group - 1)];
    for (std::size_t k = c.first; k < c.last; ++k) {
        const bracket& other = text.brackets[k];
        if (other.group != b.group || other.branch == b.branch || other.kind != b.kind ||
            other.opening != b.opening || partner[k] < 0)
            continue;
        const auto p = static_cast<std::size_t>(partner[k]);
        if (b.opening ? p < c.last : p >= c.first)
            continue;
        f.notes.push_back({k, "another branch of the '#" + c.directive + "' at line " +
                                  std::to_string(c.line) + (b.opening ? " opens " : " closes ") +
                                  quoted(b.opening ? opening_char(b.kind) : closing_char(b.kind)) +
                                  " here too; only one branch is compiled"});
        return;
    }
}

} // namespace

std::vector<fault> find_faults(const bracket_text& text)
{
    if (pairs_in_order(text))
        return {};
    const bool labels_closers = std::any_of(text.brackets.begin(), text.brackets.end(),
                                            [](const bracket& b) { return !b.opening && b.label != 0; });
    blamer bl{judge{text, learn_tab_stop(text), labels_closers}, {}, 0, {}, {}};
    for (const bracket& b : text.brackets)
        bl.surplus[static_cast<int>(b.kind)] += b.opening ? 1 : -1;
    bl.rest.assign(text.brackets.size() + 1, 0);
    for (std::size_t i = text.brackets.size(); i-- > 0;)
        bl.rest[i] = bl.rest[i + 1] + (text.brackets[i].opening ? 1 : -1);

    std::vector<fault> faults;
    std::vector<std::int64_t> partner(text.brackets.size(), -1);
    // Faults whose note names the closer that gave them away, and what it
    // closed in the end.
    std::vector<std::pair<std::size_t, std::size_t>> revealed; // fault index, closer

    auto& stack = bl.stack;
    for (std::size_t i = 0; i < text.brackets.size(); ++i) {
        const bracket& b = text.brackets[i];
        if (b.opening) {
            // A block that opens no deeper than the top one may show that
            // the top one was never closed.
            while (!stack.empty()) {
                const std::int64_t cost = bl.j.nest_cost(stack.back(), i);
                if (cost == 0 || !bl.unclosed_before(i, cost))
                    break;
                revealed.emplace_back(faults.size(), i);
                faults.push_back({stack.back(),
                                  quoted(opening_char(text.brackets[stack.back()].kind)) + " is never closed",
                                  {}});
                stack.pop_back();
            }
            stack.push_back(i);
            continue;
        }
        for (;;) {
            if (stack.empty()) {
                faults.push_back(
                    {i,
                     quoted(closing_char(b.kind)) + " has no matching " + quoted(opening_char(b.kind)),
                     {}});
                break;
            }
            const std::size_t o = stack.back();
            const std::int64_t cost = bl.j.pair_cost(o, i);
            const verdict v = cost == 0 ? verdict::pair : bl.decide_close(i, cost);
            if (v == verdict::pair) {
                partner[o] = static_cast<std::int64_t>(i);
                partner[i] = static_cast<std::int64_t>(o);
                stack.pop_back();
                break;
            }
            const bracket& open = text.brackets[o];
            if (v == verdict::unclosed) {
                revealed.emplace_back(faults.size(), i);
                faults.push_back({o, quoted(opening_char(open.kind)) + " is never closed", {}});
                stack.pop_back();
                continue;
            }
            // Against another kind, while one of its own is open further
            // down, the closer stands in the wrong place; else it has none.
            const bool own_kind_open = std::any_of(
                stack.begin(), stack.end(), [&](std::size_t k) { return text.brackets[k].kind == b.kind; });
            if (cost == hard && own_kind_open)
                faults.push_back({i,
                                  quoted(closing_char(b.kind)) + " closes the " +
                                      quoted(opening_char(open.kind)) + " opened at " + position(open),
                                  {}});
            else
                faults.push_back(
                    {i,
                     quoted(closing_char(b.kind)) + " has no matching " + quoted(opening_char(b.kind)),
                     {}});
            break;
        }
    }
    for (std::size_t o : stack)
        faults.push_back({o, quoted(opening_char(text.brackets[o].kind)) + " is never closed", {}});

    for (auto [f, closer] : revealed) {
        const bracket& c = text.brackets[closer];
        if (c.opening) {
            faults[f].notes.push_back({closer, "its " + quoted(closing_char(c.kind)) +
                                                   " belongs before this line, where " +
                                                   quoted(opening_char(c.kind)) + " opens no deeper"});
            continue;
        }
        if (partner[closer] < 0)
            continue;
        const bracket& o = text.brackets[static_cast<std::size_t>(partner[closer])];
        faults[f].notes.push_back({closer, quoted(closing_char(c.kind)) + " here closes the " +
                                               quoted(opening_char(o.kind)) + " at " + position(o)});
    }
    // The branches of a conditional explain a fault best: their note first.
    for (fault& f : faults) {
        const std::size_t before = f.notes.size();
        note_other_branch(text, partner, f);
        std::rotate(f.notes.begin(), f.notes.begin() + static_cast<std::ptrdiff_t>(before), f.notes.end());
    }
    std::stable_sort(faults.begin(), faults.end(),
                     [](const fault& a, const fault& b) { return a.at < b.at; });
    return faults;
}
