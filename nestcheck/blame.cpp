#include "blame.h"

#include "plain_stack.h"

#include <algorithm>
#include <cstdint>

namespace {

using index = std::uint32_t;

// What a reading pays for a bracket it declares unpaired, against 1 for
// each way a pair disagrees with the layout (see judge::fit): more than
// the one way most such pairs show, so that an error is spent only where
// the file bears it out, and less than a pair that fits in no way at all.
// The mutation benchmark (bench/mutate) on /usr/include hits the same with
// 2, 3 or 4; 3 keeps a margin either way.
constexpr std::int64_t error_cost = 3;

// How far one reading is played forward, in brackets: 2^14, past the end
// of the longest functions and tables of real code, where readings that
// part at one fault have long agreed again or told themselves apart.
constexpr std::size_t lookahead = 16384;

// A reading whose least cost trails the best one's by more than this is
// out of the race: it would take more than a few further faults, each an
// error, to catch up. Looked at every few brackets played.
constexpr std::int64_t hopeless_trail = 8 * error_cost;
constexpr std::size_t trail_check_every = 16;

// The most lines a namespace spans, from its `{` to its `}`, that a file
// which names its namespaces' closers may leave unnamed: `namespace a { class
// b; }` over a few lines.
constexpr std::int64_t short_namespace_lines = 8;

// How deep, below a closer's top opener of another kind, one of its own
// kind is looked for: a few, as a stray opener of another kind usually
// stands just above.
constexpr std::size_t kind_search_depth = 4;

// How a pair of brackets fits the layout: a cost, 0 when it fits, more for
// each way it does not; or two kinds meet, which is no pair at all.
struct pair_fit {
    std::int64_t cost;
    bool kinds_meet;
};

// The indentation bracket `i` is judged by, per tab stop.
const std::uint16_t* widths_of(const bracket_text& text, const layout_rules& rules, std::size_t i)
{
    if (!rules.braceless_headers && !text.header_widths.empty()) {
        if (const std::uint16_t* header = header_width_of(text, i))
            return header;
    }
    return text.brackets[i].width;
}

struct judge {
    const bracket_text& text;
    layout_rules rules;
    int stop = 0;                // the tab stop the file is indented with
    bool labels_closers = false; // the file names the namespace a brace closes

    std::uint32_t width(std::size_t i) const
    {
        return widths_of(text, rules, i)[stop];
    }

    // How `o` and `c` fit as a pair.
    pair_fit fit(std::size_t o, std::size_t c) const
    {
        const bracket& open = text.brackets[o];
        const bracket& close = text.brackets[c];
        if (open.kind != close.kind)
            return {0, true};
        const bool one_line = same_line(text, o, c);
        std::int64_t cost = 0;
        if (rules.indentation && close.leads && !one_line && width(o) != width(c) &&
            !(rules.deep_closers && open.kind != bracket_kind::brace && width(c) > width(o)))
            ++cost;
        if (rules.defines && open.in_define != close.in_define)
            ++cost;
        if (rules.shapes && open.kind == bracket_kind::brace && !one_line &&
            !shapes_agree(open.shape, close.shape))
            ++cost;
        // "} // namespace NAME" closes that namespace; in a file that says
        // so of its namespaces, a brace that does not closes none, but that
        // of a namespace of a few lines, which no one labels.
        if (close.labelled ? rules.namespace_comments && label_of(text, c) != label_of(text, o)
                           : rules.unlabelled_closers && labels_closers && open.labelled &&
                                 !(rules.indented_namespaces && open.body_indented && close.leads &&
                                   width(c) == width(o)) &&
                                 (!rules.short_namespaces ||
                                  line_of(text, c) - line_of(text, o) > short_namespace_lines))
            ++cost;
        // A closer inside an #if group closes what opened before the group
        // only in a group that asks what the opener's asked, in the same
        // branch: otherwise some builds leave the opener unclosed.
        if (rules.conditional_closers && close.group != 0 && o < text.conditionals[close.group - 1].first &&
            (open.group == 0 || open.branch != close.branch ||
             text.conditionals[open.group - 1].condition != text.conditionals[close.group - 1].condition))
            ++cost;
        // The statement went on past the closer to a `);` of its own.
        if (rules.early_closers && close.closes_early)
            ++cost;
        // A parenthesis whose contents run on to a line no deeper than
        // its own: `f(a,` / `g(b);`.
        if (rules.outdented_openers && open.outdented)
            ++cost;
        // The brace where a namespace ends whose `{` was lost closes
        // nothing that is there.
        if (rules.lost_namespaces && close.ends_lost_namespace)
            ++cost;
        // A brace that ends a line of code rarely closes a block of several
        // lines, but for one whose `{` code follows on its line.
        if (rules.trailing_closers && open.kind == bracket_kind::brace && !close.leads && !one_line &&
            !(rules.compact_blocks && open.followed))
            ++cost;
        return {cost, false};
    }

    // 1 when the closer `c`, having paired, ends its statement while
    // `below`, the opener under its partner, is a parenthesis or square
    // bracket that stays open: the `)` that `;` stands after closes the
    // statement's outermost one, so a `)` lost inside shows there.
    std::int64_t left_open_cost(std::size_t c, std::size_t below) const
    {
        if (!rules.statement_ends || !text.brackets[c].ends_statement)
            return 0;
        const bracket& b = text.brackets[below];
        // A definition's last `)` ends it even inside a `for (` header.
        return b.kind != bracket_kind::brace && (!b.heads_control || text.brackets[c].in_define) ? 1 : 0;
    }

    // 0 when brace `inner` may open a block inside the one `outer` opened,
    // 1 when its line stands no deeper, so that `outer` looks closed
    // already. The body of a namespace or extern "C" is not indented.
    std::int64_t nest_cost(std::size_t outer, std::size_t inner) const
    {
        const bracket& o = text.brackets[outer];
        const bracket& i = text.brackets[inner];
        if (!rules.nesting || o.kind != bracket_kind::brace || i.kind != bracket_kind::brace ||
            same_line(text, outer, inner) || (rules.flat_wrappers && o.shape == block_shape::flat) ||
            (rules.case_blocks && i.after_case))
            return 0;
        return width(inner) <= width(outer) ? 1 : 0;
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
int learn_tab_stop(const bracket_text& text, const layout_rules& rules)
{
    std::int64_t agree[tab_stop_count] = {};
    std::vector<index> stack;
    for (std::size_t i = 0; i < text.brackets.size(); ++i) {
        const bracket& b = text.brackets[i];
        if (b.opening) {
            // A block inside another stands deeper.
            if (!stack.empty()) {
                const bracket& o = text.brackets[stack.back()];
                if (o.kind == bracket_kind::brace && b.kind == bracket_kind::brace &&
                    !same_line(text, stack.back(), i) && o.shape != block_shape::flat) {
                    const std::uint16_t* outer = widths_of(text, rules, stack.back());
                    const std::uint16_t* inner = widths_of(text, rules, i);
                    for (int k = 0; k < tab_stop_count; ++k)
                        agree[k] += inner[k] > outer[k];
                }
            }
            stack.push_back(static_cast<index>(i));
            continue;
        }
        if (stack.empty())
            continue;
        const std::size_t at = stack.back();
        stack.pop_back();
        if (!b.leads || same_line(text, at, i))
            continue;
        const std::uint16_t* open = widths_of(text, rules, at);
        for (int k = 0; k < tab_stop_count; ++k)
            agree[k] += open[k] == b.width[k];
    }
    for (int k = 0; k < tab_stop_count; ++k)
        agree[k] += text.tab_votes[k];
    return static_cast<int>(std::max_element(agree, agree + tab_stop_count) - agree);
}

// A fingerprint of entry `i` at place `place` of a reading's own stack:
// readings whose fingerprints differ differ, so that most are told apart
// without comparing their stacks.
std::uint64_t fingerprint(index i, std::size_t place)
{
    std::uint64_t x = (std::uint64_t{i} << 32 | place) + 0x9E3779B97F4A7C15u;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9u;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBu;
    return x ^ (x >> 31);
}

// One reading of the rest of the text, played forward by the plain rules
// on top of the real stack, which it shares and never changes: `base`
// entries of it are still standing, then its own `local` ones.
struct reading {
    const std::vector<index>* stack;
    std::size_t base;
    std::int64_t cost = 0;
    std::vector<index> local;
    std::uint64_t print = 0; // the sum of the fingerprints of `local`

    reading(const std::vector<index>* s, std::size_t b, std::int64_t c) : stack(s), base(b), cost(c) {}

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
    void push(std::size_t i)
    {
        print += fingerprint(static_cast<index>(i), local.size());
        local.push_back(static_cast<index>(i));
    }
    void pop()
    {
        if (local.empty()) {
            --base;
            return;
        }
        const index top = local.back();
        local.pop_back();
        print -= fingerprint(top, local.size());
    }
    bool operator==(const reading& r) const
    {
        return base == r.base && local.size() == r.local.size() && print == r.print && local == r.local;
    }
};

// The plain rules: a closer takes the top opener, reaching past a few of
// another kind (each one an error) to one of its own; with none, it is an
// error itself. So is the brace where a namespace that lost its `{` ends:
// every reading that meets it takes it for the extra one it is, so that
// none pays for pairing it where the others pay for the same.
void play(const judge& j, reading& r, std::size_t i)
{
    const bracket& b = j.text.brackets[i];
    if (b.opening) {
        if (r.size() > 0)
            r.cost += j.nest_cost(r.at(0), i);
        r.push(i);
        return;
    }
    if (j.rules.lost_namespaces && b.ends_lost_namespace) {
        r.cost += error_cost;
        return;
    }
    const std::size_t depth_limit = std::min(r.size(), kind_search_depth);
    for (std::size_t d = 0; d < depth_limit; ++d) {
        const std::size_t o = r.at(d);
        if (j.text.brackets[o].kind != b.kind)
            continue;
        r.cost += error_cost * static_cast<std::int64_t>(d) + j.fit(o, i).cost;
        for (std::size_t k = 0; k <= d; ++k)
            r.pop();
        if (r.size() > 0)
            r.cost += j.left_open_cost(i, r.at(0));
        return;
    }
    r.cost += error_cost;
}

enum class verdict { pair, unclosed, extra };

struct blamer {
    judge j;
    std::vector<index> stack;
    std::size_t open_of_kind[bracket_kind_count] = {}; // on the stack
    work_budget plays{0, 0};                           // brackets played forward, in all
    std::uint32_t stopped_at = diagnosis::no_bracket;
    std::int64_t surplus[bracket_kind_count] = {}; // openers minus closers, by kind
    // Openers minus closers after the bracket being decided, to the end.
    std::int64_t rest_after = 0;

    explicit blamer(const judge& judged) : j(judged) {}

    void push(std::size_t i)
    {
        stack.push_back(static_cast<index>(i));
        ++open_of_kind[at(j.text.brackets[i].kind)];
    }
    void pop()
    {
        --open_of_kind[at(j.text.brackets[stack.back()].kind)];
        stack.pop_back();
    }

    // False once the bound on playing forward is reached, which is noted
    // at the bracket `i` where it first was.
    bool may_play(std::size_t i)
    {
        if (!plays.exhausted())
            return true;
        if (stopped_at == diagnosis::no_bracket)
            stopped_at = static_cast<std::uint32_t>(i);
        return false;
    }

    // The reading, of those given in order of preference (which decides a
    // tie), that the text after bracket `i` bears out best.
    std::size_t choose(std::vector<reading>& readings, std::size_t i)
    {
        // What a reading will cost at the least, whatever follows: what it
        // has paid, and an error for each bracket it leaves unpaired,
        // counting the openers and closers it has not played yet. No step
        // of play makes this smaller.
        std::int64_t unplayed = rest_after;
        auto least = [&](const reading& r) {
            const std::int64_t left = static_cast<std::int64_t>(r.size()) + unplayed;
            return r.cost + error_cost * (left < 0 ? -left : left);
        };
        // The readings still in the race, in order of preference.
        std::size_t in_race[3] = {0, 1, 2};
        std::size_t racing = readings.size();
        auto drop = [&](std::size_t place) {
            std::copy(in_race + place + 1, in_race + racing, in_race + place);
            --racing;
        };
        const std::size_t end = std::min(j.text.brackets.size(), i + 1 + lookahead);
        for (std::size_t k = i + 1; k < end && racing > 1; ++k) {
            for (std::size_t p = 0; p < racing; ++p)
                play(j, readings[in_race[p]], k);
            plays.count(racing);
            unplayed -= j.text.brackets[k].opening ? 1 : -1;
            // Two readings that stand alike play alike from here on: the
            // one that paid more, or the later at equal cost, cannot win.
            for (std::size_t a = 0; a + 1 < racing; ++a) {
                for (std::size_t b = a + 1; b < racing; ++b) {
                    const reading& ra = readings[in_race[a]];
                    const reading& rb = readings[in_race[b]];
                    if (!(ra == rb))
                        continue;
                    drop(ra.cost > rb.cost ? a : b);
                    a = racing; // looked at again on the next step
                    break;
                }
            }
            // One that trails the best by more than a few faults' worth is
            // not caught up by what a few more faults can change.
            if (racing > 1 && k % trail_check_every == 0) {
                std::int64_t best = least(readings[in_race[0]]);
                for (std::size_t p = 1; p < racing; ++p)
                    best = std::min(best, least(readings[in_race[p]]));
                for (std::size_t p = racing; p-- > 0;) {
                    if (least(readings[in_race[p]]) > best + hopeless_trail)
                        drop(p);
                }
            }
        }
        std::size_t best = in_race[0];
        for (std::size_t p = 1; p < racing; ++p) {
            if (least(readings[in_race[p]]) < least(readings[best]))
                best = in_race[p];
        }
        return best;
    }

    // What the closer `i` and the top opener are, when they fit as `f`.
    verdict decide_close(std::size_t i, pair_fit f)
    {
        const bracket& b = j.text.brackets[i];
        const std::size_t n = stack.size();
        // Without evidence either way: the reading that needs no error, or
        // for two kinds, the top left unclosed when the closer's own kind
        // is open just below.
        bool own_kind_below = false;
        for (std::size_t d = 1; d < std::min(n, kind_search_depth); ++d)
            own_kind_below = own_kind_below || j.text.brackets[stack[n - 1 - d]].kind == b.kind;
        const bool unclosed_first = f.kinds_meet ? own_kind_below : surplus[at(b.kind)] > 0;
        if (!may_play(i))
            return !f.kinds_meet ? verdict::pair : unclosed_first ? verdict::unclosed : verdict::extra;

        reading unclosed{&stack, n - 1, error_cost};
        play(j, unclosed, i);
        const reading extra{&stack, n, error_cost};
        std::vector<reading> readings;
        std::vector<verdict> verdicts;
        if (!f.kinds_meet) {
            readings.push_back({&stack, n - 1, f.cost});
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
        if (surplus[at(j.text.brackets[i].kind)] <= 0 || !may_play(i))
            return false;
        const std::size_t n = stack.size();
        reading unclosed{&stack, n - 1, error_cost};
        play(j, unclosed, i);
        reading nested{&stack, n, cost};
        nested.push(i);
        std::vector<reading> readings = {nested, unclosed};
        return choose(readings, i) == 1;
    }
};

// For each fault in a conditional group: another branch of the group that
// holds a bracket of the same kind and direction, paired outside the
// group. The two branches each open (or close) one, and only one is ever
// compiled. One pass over the brackets: for each group that holds a fault
// and each kind and direction, the first such bracket, and the first of
// another branch than that one's.
void note_other_branches(const bracket_text& text, diagnosis& d)
{
    // The kinds and directions the faults of each group need, a bit each.
    auto combination = [](const bracket& b) { return bracket_code(b.kind, b.opening); };
    // The bit above them: the group has a bracket in a branch after its
    // first, without which no other branch can hold one.
    constexpr std::uint8_t branched = 0x80;
    static_assert(bracket_code(bracket_kind::square, true) < 7, "the codes' bits stand below it");
    std::vector<std::uint8_t> needed(text.conditionals.size(), 0);
    for (std::size_t i = 0; i < text.brackets.size(); ++i) {
        const bracket& b = text.brackets[i];
        if (b.group == 0)
            continue;
        if (b.branch != 0)
            needed[b.group - 1] |= branched;
        if (has_fault(b))
            needed[b.group - 1] |= static_cast<std::uint8_t>(1u << combination(b));
    }
    bool any = false;
    for (std::uint8_t& bits : needed) {
        bits = (bits & branched) != 0 ? static_cast<std::uint8_t>(bits & ~branched) : 0;
        any = any || bits != 0;
    }
    if (!any)
        return;
    // For each group and needed combination: the first bracket of that
    // kind and direction paired outside the group, and the first of
    // another branch than that one's.
    struct firsts {
        index first = diagnosis::no_bracket;
        index other_branch = diagnosis::no_bracket;
    };
    std::vector<std::uint32_t> slot(text.conditionals.size(), 0);
    std::size_t slots = 0;
    for (std::size_t g = 0; g < needed.size(); ++g) {
        slot[g] = static_cast<std::uint32_t>(slots);
        slots += static_cast<std::size_t>(__builtin_popcount(needed[g]));
    }
    std::vector<firsts> found(slots);
    // The place of `b`'s combination among its group's, or none.
    auto place = [&](const bracket& b) -> firsts* {
        const unsigned bits = needed[b.group - 1];
        const unsigned bit = 1u << combination(b);
        if ((bits & bit) == 0)
            return nullptr;
        return &found[slot[b.group - 1] + static_cast<std::size_t>(__builtin_popcount(bits & (bit - 1)))];
    };
    for (std::size_t i = 0; i < text.brackets.size(); ++i) {
        const bracket& b = text.brackets[i];
        if (b.group == 0 || !b.paired_outside)
            continue;
        firsts* f = place(b);
        if (f == nullptr)
            continue;
        if (f->first == diagnosis::no_bracket)
            f->first = static_cast<index>(i);
        else if (f->other_branch == diagnosis::no_bracket && text.brackets[f->first].branch != b.branch)
            f->other_branch = static_cast<index>(i);
    }
    for (std::size_t i = 0; i < text.brackets.size(); ++i) {
        const bracket& b = text.brackets[i];
        if (!has_fault(b) || b.group == 0)
            continue;
        const firsts* f = place(b);
        if (f == nullptr) // a group of one branch
            continue;
        index k = f->first;
        if (k != diagnosis::no_bracket && text.brackets[k].branch == b.branch)
            k = f->other_branch;
        if (k != diagnosis::no_bracket)
            d.branches.push_back({static_cast<index>(i), k, 0});
    }
}

void set_fault(bracket& b, fault_kind k)
{
    b.fault = static_cast<std::uint8_t>(static_cast<int>(k) + 1);
}

// The notes that `keep` holds to, in the order of their faults.
template <class Keep>
void keep_notes(chunked_vector<fault_note>& notes, Keep keep)
{
    auto gone = std::remove_if(notes.begin(), notes.end(), [&](const fault_note& n) { return !keep(n); });
    while (notes.end() != gone)
        notes.pop_back();
    std::sort(notes.begin(), notes.end(),
              [](const fault_note& a, const fault_note& b) { return a.fault < b.fault; });
}

// The walk over the brackets, a step for each: the real stack, the faults
// marked on the brackets as they are found, and their notes.
struct fault_finder {
    bracket_text& text;
    diagnosis& d;
    blamer bl;
    std::int64_t rest = 0;           // openers minus closers from the bracket at hand to the end
    std::size_t notes_of_closer = 0; // at the end of d.revealed, waiting for the closer at hand to pair

    fault_finder(bracket_text& t, diagnosis& diag, const blame_options& options)
        : text(t), d(diag), bl{judge{t, options.rules, learn_tab_stop(t, options.rules), false}}
    {
        std::size_t openers = 0;
        for (std::size_t i = 0; i < text.brackets.size(); ++i) {
            const bracket& b = text.brackets[i];
            bl.j.labels_closers = bl.j.labels_closers || (!b.opening && b.labelled);
            openers += b.opening;
            bl.surplus[at(b.kind)] += b.opening ? 1 : -1;
            rest += b.opening ? 1 : -1;
        }
        bl.plays = work_budget(options.plays_per_bracket, text.brackets.size(), options.play_allowance);
        // The stack never holds more than the openers: reserved once, so
        // that it never grows to twice what it holds.
        bl.stack.reserve(openers);
    }

    void mark(std::size_t i, fault_kind k)
    {
        set_fault(text.brackets[i], k);
        ++d.faults;
    }

    void take(std::size_t i)
    {
        bl.rest_after = rest - (text.brackets[i].opening ? 1 : -1);
        rest = bl.rest_after;
        if (text.brackets[i].opening)
            take_opener(i);
        else
            take_closer(i);
    }

    // A block that opens no deeper than the top one may show that the top
    // one was never closed.
    void take_opener(std::size_t i)
    {
        while (!bl.stack.empty()) {
            const std::int64_t cost = bl.j.nest_cost(bl.stack.back(), i);
            if (cost == 0 || !bl.unclosed_before(i, cost))
                break;
            d.revealed.push_back({bl.stack.back(), static_cast<index>(i), 0});
            mark(bl.stack.back(), fault_kind::never_closed);
            bl.pop();
        }
        bl.push(i);
    }

    // The closer pairs with the top opener, shows that it was never
    // closed (and is weighed again against the next), or is at fault.
    void take_closer(std::size_t i)
    {
        const bracket& b = text.brackets[i];
        notes_of_closer = 0;
        for (;;) {
            if (bl.stack.empty()) {
                mark(i, fault_kind::no_match);
                return;
            }
            const std::size_t o = bl.stack.back();
            pair_fit f = bl.j.fit(o, i);
            if (!f.kinds_meet && bl.stack.size() > 1)
                f.cost += bl.j.left_open_cost(i, bl.stack[bl.stack.size() - 2]);
            const verdict v = !f.kinds_meet && f.cost == 0 ? verdict::pair : bl.decide_close(i, f);
            if (v == verdict::pair) {
                pair_up(o, i);
                bl.pop();
                return;
            }
            if (v == verdict::unclosed) {
                d.revealed.push_back({static_cast<index>(o), static_cast<index>(i), diagnosis::no_bracket});
                ++notes_of_closer;
                mark(o, fault_kind::never_closed);
                bl.pop();
                continue;
            }
            // Against another kind, while one of its own is open further
            // down, the closer stands in the wrong place; else it has none.
            if (f.kinds_meet && bl.open_of_kind[at(b.kind)] > 0) {
                mark(i, fault_kind::closes_other);
                d.meets.push_back({static_cast<index>(i), static_cast<index>(o)});
            } else {
                mark(i, fault_kind::no_match);
            }
            return;
        }
    }

    // A pair is made: its brackets learn whether it reaches outside their
    // groups; the notes of the closer's faults name the opener.
    void pair_up(std::size_t o, std::size_t c)
    {
        bracket& open = text.brackets[o];
        bracket& close = text.brackets[c];
        if (open.group != 0 && c >= text.conditionals[open.group - 1].last)
            open.paired_outside = true;
        if (close.group != 0 && o < text.conditionals[close.group - 1].first)
            close.paired_outside = true;
        for (std::size_t k = d.revealed.size() - notes_of_closer; k < d.revealed.size(); ++k)
            d.revealed[k].other = static_cast<index>(o);
    }

    // What is left open at the end was never closed; a closer that did not
    // pair in the end explains nothing.
    void finish()
    {
        for (index o : bl.stack)
            mark(o, fault_kind::never_closed);
        bl.stack = {};
        d.search_stopped = bl.stopped_at;
        keep_notes(d.revealed, [](const fault_note& r) { return r.other != diagnosis::no_bracket; });
    }
};

// A parenthesis left unclosed whose contents' last line ends with a `)`
// that closed one opened on that line, directly inside it: the two
// readings need the same one `)`, and it belongs on that line, before the
// comma or `;` that ends it, as the outer one's does; so the inner one is
// said to be left unclosed, the `)` closing the outer.
void shift_to_inner_openers(bracket_text& text, diagnosis& d)
{
    std::vector<index> shifted; // the outer ones, whose notes go
    for (const bracket_text::open_end& e : text.open_ends) {
        bracket& outer = text.brackets[e.opener];
        const bracket& closer = text.brackets[e.last_closer];
        if (!has_fault(outer) || fault_of(outer) != fault_kind::never_closed || has_fault(closer) ||
            closer.kind != outer.kind)
            continue;
        // The partner of the first of the closers that end the line, on
        // that line: each of them closes one further out instead, and the
        // last the parenthesis left open. They are all of its kind.
        std::size_t run = e.last_closer;
        while (run > e.opener + 1 && same_line(text, run - 1, e.last_closer) &&
               !text.brackets[run - 1].opening && !text.brackets[run - 1].set_aside &&
               text.brackets[run - 1].kind == outer.kind && !has_fault(text.brackets[run - 1]))
            --run;
        std::size_t inner = run;
        std::size_t depth = 0;
        bool found = false;
        while (inner-- > e.opener + 1 && same_line(text, inner, e.last_closer)) {
            const bracket& b = text.brackets[inner];
            if (b.set_aside)
                continue;
            if (!b.opening) {
                ++depth;
            } else if (depth-- == 0) {
                found = true;
                break;
            }
        }
        if (!found || text.brackets[inner].kind != closer.kind || has_fault(text.brackets[inner]))
            continue;
        outer.fault = 0;
        set_fault(text.brackets[inner], fault_kind::never_closed);
        shifted.push_back(e.opener);
        d.revealed.push_back({static_cast<index>(inner), e.last_closer, e.opener});
    }
    if (shifted.empty())
        return;
    std::sort(shifted.begin(), shifted.end());
    keep_notes(d.revealed, [&](const fault_note& n) {
        return !std::binary_search(shifted.begin(), shifted.end(), n.fault);
    });
}

} // namespace

void find_faults(bracket_text& text, diagnosis& d, const blame_options& options)
{
    d = {};
    if (plain_stack_fault(text) == all_pair)
        return;
    fault_finder finder(text, d, options);
    for (std::size_t i = 0; i < text.brackets.size(); ++i)
        finder.take(i);
    finder.finish();
    if (options.rules.inner_closers)
        shift_to_inner_openers(text, d);
    note_other_branches(text, d);
}
