// The preprocessor lines as the full reading reads them: the #if groups
// and their branches, a definition's start and end, line markers.
#include "reading.h"

#include <cstring>

namespace reading {

namespace {

// A branch of the innermost group ends: whether it left a bracket unpaired.
void end_branch(collector& c, open_group& g)
{
    g.uneven = g.uneven || g.low < g.depth || c.open.size() != g.depth;
    g.group_low = std::min(g.group_low, g.low);
}

// The directive word is complete: open, turn or close a conditional.
// A branch of `g` ends in the statement `end`: the branches agree while
// each ends where the first did, in the same statement or with none
// begun.
void branch_ends(open_group& g, const statement_state& end)
{
    const bool pending = end.statement_pending;
    if (!g.branch_ended) {
        g.branch_ended = true;
        g.end_pending = pending;
        g.end_line = end.statement.line;
        g.end_column = end.statement.column;
        return;
    }
    g.ends_agree = g.ends_agree && pending == g.end_pending &&
                   (pending || (end.statement.line == g.end_line && end.statement.column == g.end_column));
}

// A string in C's form, its escapes decoded, from `p` (at its opening
// quote); false when it does not end on the line.
bool c_string(std::string_view t, std::size_t& p, std::string& out)
{
    auto digit_value = [](char ch) {
        return ch >= '0' && ch <= '9'   ? ch - '0'
               : ch >= 'a' && ch <= 'f' ? ch - 'a' + 10
               : ch >= 'A' && ch <= 'F' ? ch - 'A' + 10
                                        : 99;
    };
    for (++p; p < t.size(); ++p) {
        char ch = t[p];
        if (ch == '"')
            return ++p, true;
        if (ch != '\\' || p + 1 == t.size()) {
            out.push_back(ch);
            continue;
        }
        ch = t[++p];
        if (ch >= '0' && ch <= '7') {
            int v = 0;
            for (int k = 0; k < 3 && p < t.size() && t[p] >= '0' && t[p] <= '7'; ++k, ++p)
                v = v * 8 + (t[p] - '0');
            --p;
            out.push_back(static_cast<char>(v));
        } else if (ch == 'x') {
            int v = 0;
            while (p + 1 < t.size() && digit_value(t[p + 1]) < 16)
                v = (v * 16 + digit_value(t[++p])) & 0xFF;
            out.push_back(static_cast<char>(v));
        } else {
            const char* from = "ntrabfve";
            const char* to = "\n\t\r\a\b\f\v\x1b";
            const char* at = std::strchr(from, ch);
            out.push_back(at != nullptr && ch != '\0' ? to[at - from] : ch);
        }
    }
    return false;
}

// A line marker ("# N \"FILE\" ...", "#line N \"FILE\"", "#line N") ends:
// the next line is line N of FILE, or of the file it is in.
void take_marker(collector& c)
{
    const std::string_view t = c.directive_text; // cleared when the next directive starts
    if (t.size() >= collector::marker_room)
        return;
    std::size_t p = 0;
    auto blanks = [&] {
        while (p < t.size() && (t[p] == ' ' || t[p] == '\t'))
            ++p;
    };
    blanks();
    if (t.substr(p, 4) == "line" && p + 4 < t.size() && (t[p + 4] == ' ' || t[p + 4] == '\t')) {
        p += 4;
        blanks();
    }
    if (p == t.size() || t[p] < '0' || t[p] > '9')
        return;
    // A number that is no line (0, or past what a line may be numbered)
    // makes no marker: the lines go on as counted, and every position said
    // stays a line.
    constexpr std::int64_t last_line = 2147483647;
    std::int64_t number = 0;
    for (; p < t.size() && t[p] >= '0' && t[p] <= '9'; ++p) {
        number = number * 10 + (t[p] - '0');
        if (number > last_line)
            return;
    }
    if (number == 0)
        return;
    blanks();
    std::uint32_t file = c.marked_file;
    if (p < t.size() && t[p] == '"') {
        std::string name;
        if (!c_string(t, p, name))
            return;
        // Each name once: markers return to the same files again and again.
        std::vector<std::string>& names = c.text.file_names;
        auto known = std::find(names.begin(), names.end(), name);
        if (known == names.end())
            known = names.insert(names.end(), std::move(name));
        file = static_cast<std::uint32_t>(known - names.begin() + 1);
    }
    c.marked_file = file;
    c.text.line_marks.push_back({c.line + 1, number, file});
}

// Whether the text from here on stands in a branch never compiled.
void note_skipping(collector& c)
{
    c.in_skipped_text = c.rules.skipped_groups && !c.open_groups.empty() && c.open_groups.back().skipped;
}

} // namespace

// The innermost group ends, its brackets before `here`. One whose branches
// may be alternatives is kept for settle_alternatives.
void end_group(collector& c, std::uint32_t here)
{
    bracket_text& t = c.text;
    open_group& g = c.open_groups.back();
    end_branch(c, g);
    if (g.kept != 0)
        t.conditionals[g.kept - 1].last = here;
    // After `#if 1` no branch is compiled but those before: the group's
    // brackets count as written.
    const bool one_way = g.always_taken && c.rules.skipped_groups;
    if (g.uneven && g.first < here && !one_way) {
        const auto branches = static_cast<std::uint32_t>(1 + c.group_starts.size() - g.starts);
        t.uneven_groups.push_back({g.first, here, static_cast<std::uint32_t>(t.branch_starts.size()),
                                   branches, g.line, g.directive, g.condition, g.has_else, g.zero, g.erroring,
                                   !c.rules.erroring_branches, false});
        const auto from = static_cast<std::ptrdiff_t>(g.starts);
        t.branch_starts.insert(t.branch_starts.end(), c.group_starts.begin() + from, c.group_starts.end());
        t.branch_lines.insert(t.branch_lines.end(), c.group_lines.begin() + from, c.group_lines.end());
    }
    c.group_starts.resize(g.starts);
    c.group_lines.resize(g.starts);
    const std::size_t low = g.group_low;
    // Without what `#if 0` skips, the groups around may leave brackets
    // unpaired.
    const bool zero_inside = g.uneven && (g.zero || g.zero_inside);
    c.open_groups.pop_back();
    note_skipping(c);
    if (zero_inside && !c.open_groups.empty()) {
        c.open_groups.back().zero_inside = true;
        c.open_groups.back().uneven = true;
    }
    // The group is part of the branch around it.
    if (!c.open_groups.empty())
        c.open_groups.back().low = std::min(c.open_groups.back().low, low);
}

void end_directive_name(collector& c)
{
    c.reading_directive = false;
    const short_word& w = c.directive;
    bracket_text& t = c.text;
    const auto here = static_cast<std::uint32_t>(t.brackets.size());
    if (w == "if" || w == "ifdef" || w == "ifndef") {
        const conditional_kind k = w == "if"      ? conditional_kind::if_
                                   : w == "ifdef" ? conditional_kind::ifdef
                                                  : conditional_kind::ifndef;
        open_group g{c.line, here, k};
        g.depth = g.low = g.group_low = c.open.size();
        g.starts = c.group_starts.size();
        g.before = c.interrupted;
        g.skipped = g.under_skipped = c.in_skipped_text;
        c.open_groups.push_back(g);
    } else if ((w == "elif" || w == "else" || w == "elifdef" || w == "elifndef") && !c.open_groups.empty()) {
        open_group& g = c.open_groups.back();
        end_branch(c, g);
        // The next branch begins where the #if did.
        branch_ends(g, c.interrupted);
        c.interrupted = g.before;
        if (g.branch < 0xFFFF)
            ++g.branch;
        g.has_else = g.has_else || w == "else";
        g.depth = g.low = c.open.size();
        g.skipped = g.under_skipped || g.always_taken;
        note_skipping(c);
        c.group_starts.push_back(here);
        c.group_lines.push_back(c.line);
    } else if (w == "endif" && !c.open_groups.empty()) {
        open_group& g = c.open_groups.back();
        branch_ends(g, c.interrupted);
        if (!g.has_else)
            branch_ends(g, g.before); // the empty branch past the last
        c.statement_broken = !g.ends_agree;
        end_group(c, here);
    } else if (w == "error" && !c.open_groups.empty() && c.rules.erroring_branches) {
        open_group& g = c.open_groups.back();
        if (g.branch < 64)
            g.erroring |= std::uint64_t{1} << g.branch;
    } else if (w == "define") {
        c.in_define = true;
        c.define.first = c.define.body = c.define.statement = c.define.body_first = t.brackets.size();
        c.define.lead = collector::no_bracket;
        c.define.words = 0;
        c.define.name = 0;
    }
}

// A directive's line ends, but for a backslash that continues it: a line
// marker, an #if's condition and a definition take what it held, and the
// statement it broke into goes on.
void end_directive_line(collector& c)
{
    // A directive is a statement of its own.
    if (c.in_directive && !c.continued) {
        take_marker(c);
        if (c.directive == "if" && !c.open_groups.empty())
            c.open_groups.back().zero = says_zero(c.directive_text);
        if ((c.directive == "if" || c.directive == "elif") && !c.open_groups.empty()) {
            open_group& g = c.open_groups.back();
            g.skipped = g.skipped || says_zero(c.directive_text);
            g.always_taken = g.always_taken || (!g.skipped && says_one(c.directive_text));
            note_skipping(c);
        }
        if ((c.directive == "if" || c.directive == "ifdef" || c.directive == "ifndef") &&
            !c.open_groups.empty()) {
            open_group& g = c.open_groups.back();
            g.condition = c.conditions.of(c.directive_text);
            // Kept already for the brackets of its own line, `defined(X)`.
            if (g.kept != 0)
                c.text.conditionals[g.kept - 1].condition = g.condition;
        }
        if (c.in_define)
            end_define(c);
        c.in_directive = false;
        c.in_define = false;
        c.aside_define = false;
        if (c.rules.directives_between && !std::exchange(c.statement_broken, false))
            static_cast<statement_state&>(c) = c.interrupted;
        else
            end_statement(c);
    }
}

// A bracket in a group: it stands in the innermost branch, and the group
// is kept in the text from its first bracket on.
void keep_in_group(collector& c, bracket& b)
{
    if (c.open_groups.empty())
        return;
    open_group& g = c.open_groups.back();
    if (g.kept == 0) {
        const auto line = static_cast<std::uint64_t>(g.line);
        c.text.conditionals.push_back({static_cast<std::uint32_t>(line),
                                       static_cast<std::uint16_t>(line >> 32), g.directive, g.condition,
                                       g.first, g.first});
        g.kept = static_cast<std::uint32_t>(c.text.conditionals.size());
    }
    b.group = g.kept;
    b.branch = g.branch;
}

// A closer closed what was open: the fewest open in the innermost branch.
void group_bracket_closed(collector& c)
{
    if (!c.open_groups.empty())
        c.open_groups.back().low = std::min(c.open_groups.back().low, c.open.size());
}

// A closer closes what nothing opened: the innermost branch leaves it so.
void group_closes_nothing(collector& c)
{
    if (!c.open_groups.empty())
        c.open_groups.back().uneven = true;
}

// define_statement_ends: the first bracket of a definition's last
// statement, and its line's indentation (see end_define).
void note_definition_lead(collector& c, std::size_t index)
{
    const std::size_t statement_first = std::max(c.define.body, c.define.statement);
    if (c.in_define && !c.aside_line && !c.aside_define &&
        (c.define.lead == collector::no_bracket || c.define.lead < statement_first)) {
        c.define.lead = index;
        std::copy(c.width, c.width + tab_stop_count, c.define.lead_width);
    }
}

} // namespace reading

namespace {

// Whether an #if's or #elif's condition is the one digit `digit`.
bool says_digit(std::string_view directive, char digit)
{
    std::size_t p = directive.find("if");
    if (p == std::string_view::npos)
        return false;
    p += 2;
    while (p < directive.size() && (directive[p] == ' ' || directive[p] == '\t'))
        ++p;
    if (p == directive.size() || directive[p] != digit)
        return false;
    ++p;
    while (p < directive.size() && (directive[p] == ' ' || directive[p] == '\t'))
        ++p;
    return p == directive.size() || directive[p] == '/';
}

} // namespace

bool says_zero(std::string_view directive)
{
    return says_digit(directive, '0');
}

bool says_one(std::string_view directive)
{
    return says_digit(directive, '1');
}

std::uint32_t condition_numbers::of(std::string_view directive)
{
    std::size_t p = 0;
    while (p < directive.size() && (directive[p] == ' ' || directive[p] == '\t'))
        ++p;
    const bool ifdef = directive.substr(p, 5) == "ifdef";
    const bool ifndef = directive.substr(p, 6) == "ifndef";
    p += ifndef ? 6 : ifdef ? 5 : 2;
    // Its words, each ended by a byte no word holds.
    std::string words;
    auto add = [&words](std::string_view word) { words.append(word).push_back('\xFF'); };
    if (ifndef)
        add("!");
    if (ifdef || ifndef)
        add("defined");
    while (p < directive.size()) {
        const char ch = directive[p];
        if (ch == ' ' || ch == '\t' || ch == '\r' || ch == '\\' || ch == '\n' || ch == '(' || ch == ')') {
            ++p; // `defined(X)` as `defined X`
            continue;
        }
        if (ch == '/' && p + 1 < directive.size() && (directive[p + 1] == '/' || directive[p + 1] == '*'))
            break;
        std::size_t end = p + 1;
        if (is_identifier_char(static_cast<unsigned char>(ch))) {
            while (end < directive.size() && is_identifier_char(static_cast<unsigned char>(directive[end])))
                ++end;
        }
        add(directive.substr(p, end - p));
        p = end;
    }
    return numbers.try_emplace(std::move(words), size()).first->second;
}
