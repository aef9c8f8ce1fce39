// Macro families: #define bodies that open what other bodies or the code
// around their uses close (`BEGIN_X` / `END_X`, `for_each(x) {` and its
// `end_for_each }`, a table's entry makers that each close what a common
// head opens, a `BEGIN` made of two such bodies). The reading keeps each
// body that may matter (its brackets do not pair among themselves, or it
// names a body kept before it), the words of every body, and the uses in
// code of the names kept; the settling reads the text with each use
// expanded, one body for each name, the uses in a body expanded where the
// body is.
#include "macro_families.h"

#include "alternatives.h"
#include "reading.h"
#include "reduced_tree.h"
#include "work_budget.h"

#include <algorithm>

namespace {

// Bodies expanded in bodies, at most so deep: past it, a family is not read.
constexpr int deepest_expansion = 8;

} // namespace

namespace reading {

namespace {

// A word inside the body being read, whose number is known at its end.
constexpr std::uint32_t body_being_read = bracket_text::no_body - 1;

} // namespace

// A definition ends: its body is noted, and kept where it may matter; the
// words read in it are its own.
void note_macro_body(collector& c)
{
    bracket_text& t = c.text;
    std::vector<macro_names::body_word>& words = c.macros.words;
    std::size_t first_word = words.size();
    while (first_word > 0 && words[first_word - 1].in_body == body_being_read)
        --first_word;
    // A parameter list that does not close at once (it lost its `)`)
    // leaves no body to read apart.
    const auto& b = t.brackets;
    const std::size_t params = c.define.first;
    const bool lists_params = c.define.body_first == params + 2;
    if (!c.rules.macro_families || c.define.name == 0 ||
        (lists_params &&
         (b.size() < params + 2 || b[params].kind != bracket_kind::paren || !b[params].opening ||
          b[params + 1].kind != bracket_kind::paren || b[params + 1].opening))) {
        words.resize(first_word);
        return;
    }
    std::vector<std::uint8_t> word;
    unpaired_word(t, c.define.body_first, t.brackets.size(), word);
    const bool pairs = word.empty();
    bool names_kept = false;
    for (std::size_t k = first_word; k < words.size() && !names_kept; ++k)
        names_kept = c.macros.bodies.contains(words[k].name);
    const auto body = static_cast<std::uint32_t>(t.macro_bodies.size());
    const bool kept = !pairs || names_kept;
    t.macro_bodies.push_back({static_cast<std::uint32_t>(c.define.body_first),
                              static_cast<std::uint32_t>(t.brackets.size()), pairs, kept});
    // A name defined in each branch of a group is its first branch's,
    // which the alternatives keep (see settle_alternatives).
    c.macros.every.try_emplace(c.define.name, body);
    if (kept)
        c.macros.bodies.try_emplace(c.define.name, body);
    for (std::size_t k = first_word; k < words.size(); ++k)
        words[k].in_body = body;
}

// A word in code that names a body kept: a use. A word in a body may name
// one defined after it: kept until the text's end, but for the macro's own
// name.
void note_macro_use(collector& c, const short_word& w)
{
    const std::uint64_t key = name_key(w);
    const auto at = static_cast<std::uint32_t>(c.text.brackets.size());
    if (c.in_define) {
        if (key != c.define.name && c.macros.words.size() < macro_names::words_room)
            c.macros.words.push_back({key, at, body_being_read});
        return;
    }
    if (const auto found = c.macros.bodies.find(key); found != c.macros.bodies.end())
        c.text.macro_uses.push_back({at, found->second, bracket_text::no_body});
}

// The text's end: a body that names a kept one, defined before it or
// after, is kept too; then the words of bodies that name a kept body join
// the uses, all in the text's order.
void end_macro_uses(collector& c)
{
    std::vector<bracket_text::macro_body>& bodies = c.text.macro_bodies;
    auto named = [&](const macro_names::body_word& w) -> std::uint32_t {
        const auto found = c.macros.every.find(w.name);
        return found == c.macros.every.end() || w.in_body >= bodies.size() ? bracket_text::no_body
                                                                           : found->second;
    };
    // A round for each level a body may be named through: past the
    // deepest expansion no body is read (and the rounds stay few).
    bool more = true;
    for (int round = 0; more && round <= deepest_expansion; ++round) {
        more = false;
        for (const macro_names::body_word& w : c.macros.words) {
            const std::uint32_t b = named(w);
            if (b != bracket_text::no_body && bodies[b].kept && !bodies[w.in_body].kept) {
                bodies[w.in_body].kept = true;
                more = true;
            }
        }
    }
    std::vector<bracket_text::macro_use>& uses = c.text.macro_uses;
    const std::size_t code_uses = uses.size();
    for (const macro_names::body_word& w : c.macros.words) {
        if (const std::uint32_t b = named(w); b != bracket_text::no_body && bodies[b].kept)
            uses.push_back({w.at, b, w.in_body});
    }
    if (uses.size() != code_uses) {
        std::stable_sort(
            uses.begin(), uses.end(),
            [](const bracket_text::macro_use& a, const bracket_text::macro_use& b) { return a.at < b.at; });
    }
    c.macros.words = {};
    c.macros.every = {};
}

} // namespace reading

namespace {

// Each kept body's brackets with the uses in it expanded, reduced, worked
// out once.
struct family_reading {
    const bracket_text& text;
    std::vector<std::vector<std::uint32_t>> uses_in; // by body, its uses in order
    std::vector<std::vector<std::uint8_t>> expanded; // by body, once known
    std::vector<std::uint8_t> state;                 // by body: 0 to do, 1 being expanded, 2 known
    work_budget budget;
    bool cut = false; // the bound, or a body that uses itself through others

    const std::vector<std::uint8_t>& expansion(std::uint32_t b, int depth)
    {
        if (state[b] == 2 || cut)
            return expanded[b];
        const bracket_text::macro_body& body = text.macro_bodies[b];
        if (state[b] == 1 || depth > deepest_expansion || !budget.spend(body.last - body.first + 1)) {
            cut = true;
            return expanded[b];
        }
        state[b] = 1;
        std::vector<std::uint8_t> word;
        const std::vector<std::uint32_t>& uses = uses_in[b];
        std::size_t u = 0;
        for (std::uint32_t i = body.first; i <= body.last && !cut; ++i) {
            for (; u < uses.size() && text.macro_uses[uses[u]].at <= i && !cut; ++u) {
                const std::vector<std::uint8_t>& inner = expansion(text.macro_uses[uses[u]].body, depth + 1);
                if (!budget.spend(inner.size() + 1)) {
                    cut = true;
                    break;
                }
                for (const std::uint8_t code : inner)
                    push_reduced(word, code);
            }
            if (i < body.last && !text.brackets[i].set_aside)
                push_reduced(word, bracket_code(text.brackets[i].kind, text.brackets[i].opening));
        }
        expanded[b] = std::move(word);
        state[b] = 2;
        return expanded[b];
    }
};

} // namespace

void settle_macro_families(bracket_text& text)
{
    if (text.macro_bodies.empty())
        return;
    const std::size_t n = text.brackets.size();
    std::vector<std::uint8_t> word;
    unpaired_word(text, 0, n, word);
    if (word.empty())
        return;
    const std::size_t bodies = text.macro_bodies.size();
    family_reading r{text, std::vector<std::vector<std::uint32_t>>(bodies),
                     std::vector<std::vector<std::uint8_t>>(bodies), std::vector<std::uint8_t>(bodies),
                     work_budget(64, n)};
    std::vector<bool> used(bodies);
    for (std::uint32_t k = 0; k < text.macro_uses.size(); ++k) {
        const bracket_text::macro_use& u = text.macro_uses[k];
        used[u.body] = true;
        if (u.in_body < bodies)
            r.uses_in[u.in_body].push_back(k);
    }
    // A family: the bodies whose own brackets do not pair that are used,
    // or that pair once the bodies they use are expanded in them (a
    // table's entry makers, used elsewhere).
    std::vector<bool> family(bodies), complete(bodies), out(n);
    bool any = false;
    for (std::uint32_t b = 0; b < bodies; ++b) {
        if (!text.macro_bodies[b].kept)
            continue;
        complete[b] = r.expansion(b, 0).empty();
        family[b] = !text.macro_bodies[b].pairs && (used[b] || complete[b]);
        any = any || family[b];
    }
    if (r.cut || !any)
        return;
    auto take_out = [&](const std::vector<bool>& which) {
        for (std::uint32_t b = 0; b < bodies; ++b) {
            if (which[b]) {
                for (std::uint32_t i = text.macro_bodies[b].first; i < text.macro_bodies[b].last; ++i)
                    out[i] = true;
            }
        }
    };
    take_out(family);
    // The text with the families out, each use in code expanded in its
    // place, and each kept body that nothing uses expanded where it stands
    // (what it names must pair there too); and the families out, no use
    // expanded.
    std::vector<std::uint8_t> expanded, bare;
    std::vector<bool> in_site(n);
    std::vector<std::uint32_t> sites; // the kept bodies unused, in the text's order
    for (std::uint32_t b = 0; b < bodies; ++b) {
        if (text.macro_bodies[b].kept && !used[b]) {
            sites.push_back(b);
            for (std::uint32_t i = text.macro_bodies[b].first; i < text.macro_bodies[b].last; ++i)
                in_site[i] = true;
        }
    }
    std::size_t u = 0, site = 0;
    const auto& uses = text.macro_uses;
    auto expand_into = [&](std::uint32_t b) {
        if (!r.budget.spend(r.expanded[b].size() + 1)) {
            r.cut = true;
            return;
        }
        for (const std::uint8_t code : r.expanded[b])
            push_reduced(expanded, code);
    };
    for (std::size_t i = 0; i <= n; ++i) {
        for (; u < uses.size() && uses[u].at <= i; ++u) {
            if (uses[u].in_body == bracket_text::no_body)
                expand_into(uses[u].body);
        }
        for (; site < sites.size() && text.macro_bodies[sites[site]].first <= i; ++site)
            expand_into(sites[site]);
        if (i == n || text.brackets[i].set_aside)
            continue;
        const std::uint8_t code = bracket_code(text.brackets[i].kind, text.brackets[i].opening);
        if (!out[i] && !in_site[i])
            push_reduced(expanded, code);
        if (!out[i])
            push_reduced(bare, code);
    }
    if (r.cut)
        return; // past the bound: read as written
    // Expanded, the text does not pair. Where its code pairs without the
    // families, the fault is in a family; where the families' brackets
    // pair among themselves as they stand, the fault may be anywhere. Then
    // only the bodies that pair expanded, and those they use, go out; the
    // others are read as written. (Families that do not pair as they stand
    // would only add errors of their own to a fault in the code: all out.)
    std::vector<std::uint8_t> families;
    for (std::size_t i = 0; i < n && !bare.empty(); ++i) {
        if (out[i] && !text.brackets[i].set_aside)
            push_reduced(families, bracket_code(text.brackets[i].kind, text.brackets[i].opening));
    }
    if (!expanded.empty() && (bare.empty() || families.empty())) {
        std::vector<bool> sure(bodies);
        for (std::uint32_t b = 0; b < bodies; ++b)
            sure[b] = family[b] && complete[b];
        for (const bracket_text::macro_use& use : uses) {
            if (use.in_body < bodies && complete[use.in_body] && family[use.body])
                sure[use.body] = true;
        }
        out.assign(n, false);
        take_out(sure);
    }
    for (std::size_t i = 0; i < n; ++i) {
        if (out[i] && !text.brackets[i].set_aside) {
            text.brackets[i].set_aside = true;
            ++text.set_aside;
        }
    }
}
