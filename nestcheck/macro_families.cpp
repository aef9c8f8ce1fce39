// Macro families: #define bodies that open what other bodies or the code
// around their uses close (`BEGIN_X` / `END_X`, `for_each(x) {` and its
// `end_for_each }`, a table's entry makers that each close what a common
// head opens). The reading keeps each body that does not pair among its
// own brackets and the uses of their names after them; the settling reads
// the text with each use expanded, one body for each name, bodies used in
// bodies expanded in their turn.
#include "macro_families.h"

#include "alternatives.h"
#include "reading.h"
#include "work_budget.h"


namespace reading {

namespace {

// A use inside the body being read, whose number is known at its end.
constexpr std::uint32_t body_being_read = bracket_text::no_body - 1;

} // namespace

// A definition ends: a body whose brackets do not pair among themselves is
// kept, the uses read in it with it.
void note_macro_body(collector& c)
{
    bracket_text& t = c.text;
    if (!c.rules.macro_families || c.define.name == 0) {
        return;
    }
    std::vector<std::uint8_t> word;
    unpaired_word(t, c.define.body, t.brackets.size(), word);
    std::uint32_t body = bracket_text::no_body;
    if (!word.empty()) {
        body = static_cast<std::uint32_t>(t.macro_bodies.size());
        t.macro_bodies.push_back(
            {static_cast<std::uint32_t>(c.define.body), static_cast<std::uint32_t>(t.brackets.size())});
        // A name defined in each branch of a group is its first branch's,
        // which the alternatives keep (see settle_alternatives).
        c.macros.bodies.try_emplace(c.define.name, body);
    }
    // The uses in a body that pairs stand in the text as the code's do.
    for (auto u = t.macro_uses.rbegin(); u != t.macro_uses.rend() && u->in_body == body_being_read; ++u)
        u->in_body = body;
}

// A word names a macro whose body does not pair: a use, unless it is the
// macro's own name in its body.
void note_macro_use(collector& c, const short_word& w)
{
    const std::uint64_t key = name_key(w);
    const auto found = c.macros.bodies.find(key);
    if (found == c.macros.bodies.end() || (c.in_define && key == c.define.name))
        return;
    c.text.macro_uses.push_back({static_cast<std::uint32_t>(c.text.brackets.size()), found->second,
                                 c.in_define ? body_being_read : bracket_text::no_body});
}

} // namespace reading

namespace {

// Bodies expanded in bodies, at most so deep: past it, a family is not read.
constexpr int deepest_expansion = 8;

void push_code(std::vector<std::uint8_t>& word, std::uint8_t code)
{
    if (!code_opens(code) && !word.empty() && word.back() == (code | bracket_code_opens))
        word.pop_back();
    else
        word.push_back(code);
}

struct family_reading {
    const bracket_text& text;
    std::vector<std::vector<std::uint32_t>> uses_in; // by body, its uses in order
    work_budget budget;
    bool cut = false; // the bound, or a body that uses itself

    // Body `b`'s brackets, each use in it expanded in its place, added to
    // `word`.
    void expand(std::uint32_t b, int depth, std::vector<std::uint8_t>& word)
    {
        const bracket_text::macro_body& body = text.macro_bodies[b];
        if (cut || depth > deepest_expansion || !budget.spend(body.last - body.first + 1)) {
            cut = true;
            return;
        }
        const std::vector<std::uint32_t>& uses = uses_in[b];
        std::size_t u = 0;
        for (std::uint32_t i = body.first; i <= body.last; ++i) {
            for (; u < uses.size() && text.macro_uses[uses[u]].at <= i; ++u)
                expand(text.macro_uses[uses[u]].body, depth + 1, word);
            if (i < body.last && !text.brackets[i].set_aside)
                push_code(word, bracket_code(text.brackets[i].kind, text.brackets[i].opening));
        }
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
    family_reading r{text, std::vector<std::vector<std::uint32_t>>(bodies), work_budget(64, n)};
    std::vector<bool> used(bodies);
    for (std::uint32_t k = 0; k < text.macro_uses.size(); ++k) {
        const bracket_text::macro_use& u = text.macro_uses[k];
        used[u.body] = true;
        if (u.in_body != bracket_text::no_body)
            r.uses_in[u.in_body].push_back(k);
    }
    // A family: the bodies used, and those that pair once the bodies they
    // use are expanded in them (a table's entry makers, used elsewhere).
    std::vector<bool> family(bodies), complete(bodies), out(n);
    bool any = false;
    for (std::uint32_t b = 0; b < bodies; ++b) {
        word.clear();
        r.expand(b, 0, word);
        complete[b] = word.empty();
        family[b] = used[b] || complete[b];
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
    // The text with the families out, each use in the code (or in a body
    // that stays) expanded in its place; and the same with no use expanded.
    std::vector<std::uint8_t> expanded, bare;
    std::size_t u = 0;
    const auto& uses = text.macro_uses;
    for (std::size_t i = 0; i <= n; ++i) {
        for (; u < uses.size() && uses[u].at <= i; ++u) {
            if (uses[u].in_body == bracket_text::no_body || !family[uses[u].in_body])
                r.expand(uses[u].body, 1, expanded);
        }
        if (i == n || out[i] || text.brackets[i].set_aside)
            continue;
        const std::uint8_t code = bracket_code(text.brackets[i].kind, text.brackets[i].opening);
        push_code(expanded, code);
        push_code(bare, code);
    }
    if (r.cut)
        return;
    // Expanded, the text does not pair, but without the families' brackets
    // its code does: the fault is in a family. Only the bodies that pair
    // expanded, and those they use, go out; the others are read as written.
    if (!expanded.empty() && bare.empty()) {
        std::vector<bool> sure = complete;
        for (const bracket_text::macro_use& u : text.macro_uses) {
            if (u.in_body != bracket_text::no_body && complete[u.in_body])
                sure[u.body] = true;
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
