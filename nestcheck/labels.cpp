// What names a namespace or `extern "C"`, kept as a label on its braces:
// its head, and the comment behind a closing brace.
#include "reading.h"

namespace reading {

namespace {

// The label a comment behind a closing brace gives it: the name after
// "namespace", or before it ("// end llvm namespace"), none for an
// anonymous one; or "extern".
// The name behind the word "namespace" at `at` of a comment, blanks
// between; empty where none follows.
std::string_view name_after_namespace(std::string_view comment, std::size_t at)
{
    std::size_t p = at + 9;
    while (p < comment.size() && (comment[p] == ' ' || comment[p] == '\t'))
        ++p;
    std::size_t end = p;
    while (end < comment.size() && is_identifier_char(static_cast<unsigned char>(comment[end])))
        ++end;
    return comment.substr(p, end - p);
}

std::uint32_t comment_label(std::string_view comment)
{
    const std::size_t at = comment.find("namespace");
    if (at != std::string_view::npos) {
        auto blank = [&](std::size_t p) { return comment[p] == ' ' || comment[p] == '\t'; };
        auto name_char = [&](std::size_t p) {
            return is_identifier_char(static_cast<unsigned char>(comment[p]));
        };
        if (const std::string_view name = name_after_namespace(comment, at); !name.empty())
            return label_of_name(name);
        std::size_t last = at;
        while (last > 0 && blank(last - 1))
            --last;
        std::size_t first = last;
        while (first > 0 && name_char(first - 1))
            --first;
        const std::string_view before = comment.substr(first, last - first);
        for (std::string_view word : {"end", "End", "END", "of", "inline", "anonymous", "unnamed", "the"}) {
            if (before == word)
                return label_of_name("");
        }
        return label_of_name(before);
    }
    return comment.find("extern") != std::string_view::npos ? label_of_name("extern") : 0;
}

// The label of a closer's comment that is nothing but a name, `// beast`
// or `/* detail */`, where a namespace of that name opened above: so few
// words could as well say what a block did, which then labels nothing.
std::uint32_t bare_name_label(const collector& c, std::string_view comment)
{
    auto edge = [](char ch) {
        return ch == ' ' || ch == '\t' || ch == '/' || ch == '*' || ch == '!' || ch == '<';
    };
    while (!comment.empty() && edge(comment.front()))
        comment.remove_prefix(1);
    while (!comment.empty() && edge(comment.back()))
        comment.remove_suffix(1);
    if (comment.empty() || is_digit(static_cast<unsigned char>(comment.front())) ||
        !std::all_of(comment.begin(), comment.end(),
                     [](char ch) { return is_identifier_char(static_cast<unsigned char>(ch)); }))
        return 0;
    const std::uint32_t label = label_of_name(comment);
    return std::find(c.namespace_names.begin(), c.namespace_names.end(), label) != c.namespace_names.end()
               ? label
               : 0;
}

// `}}}  // namespace a { namespace b { namespace c {`: the braces before
// the line's last, in a run, close the namespaces the comment names after
// the first, the innermost first (the last brace took the first name).
void label_closer_run(collector& c)
{
    const std::string_view comment = c.closer_comment;
    std::vector<std::uint32_t> names;
    for (std::size_t at = comment.find("namespace"); at != std::string_view::npos && names.size() < 16;
         at = comment.find("namespace", at + 9)) {
        std::string_view name = name_after_namespace(comment, at);
        if (name.empty())
            return;
        names.push_back(label_of_name(name));
        // `namespace a::b::c` names a run's braces as three heads would.
        auto end = static_cast<std::size_t>(name.data() + name.size() - comment.data());
        while (c.rules.qualified_runs && comment.substr(end, 2) == "::" && names.size() < 16) {
            std::size_t next = end + 2;
            while (next < comment.size() && is_identifier_char(static_cast<unsigned char>(comment[next])))
                ++next;
            if (next == end + 2)
                break;
            names.push_back(label_of_name(comment.substr(end + 2, next - end - 2)));
            end = next;
        }
    }
    auto i = static_cast<std::size_t>(c.line_closer);
    for (std::size_t k = 1; k < names.size() && i > c.line_first_bracket; ++k) {
        const bracket& b = c.text.brackets[--i];
        if (b.opening || b.kind != bracket_kind::brace || b.labelled)
            return;
        set_label(c, i, names[k]);
    }
}

} // namespace

// A name's label, from its hash; 0 is no label.
std::uint32_t label_from(std::uint64_t hash)
{
    return static_cast<std::uint32_t>(hash ^ (hash >> 32)) | 1;
}

std::uint32_t label_of_name(std::string_view name)
{
    short_word w;
    for (char ch : name)
        w.push_back(ch);
    return label_from(w.hash);
}

void set_label(collector& c, std::size_t i, std::uint32_t label)
{
    if (label == 0)
        return;
    c.text.brackets[i].labelled = true;
    c.text.labels.push_back({static_cast<std::uint32_t>(i), label});
}

// The line ends: its last closing brace takes the label its comment
// gives it.
void label_line_closer(collector& c)
{
    if (c.line_closer < 0)
        return;
    {
        std::uint32_t label = comment_label(c.closer_comment);
        if (label == 0 && c.rules.bare_namespace_labels)
            label = bare_name_label(c, c.closer_comment);
        set_label(c, static_cast<std::size_t>(c.line_closer), label);
        if (c.rules.closer_runs)
            label_closer_run(c);
        c.line_closer = -1;
        c.closer_comment.clear();
    }
}

// A namespace's or `extern "C"`'s opening brace takes its label; a named
// namespace's is kept among those opened, for a closer's comment that is a
// name alone.
void label_wrapper(collector& c, std::size_t index)
{
    set_label(c, index, c.wrapper_label);
    if (c.wrapper_label != 0 && c.wrapper_label != label_of_name("") &&
        c.wrapper_label != label_of_name("extern") && c.namespace_names.size() < 256 &&
        std::find(c.namespace_names.begin(), c.namespace_names.end(), c.wrapper_label) ==
            c.namespace_names.end())
        c.namespace_names.push_back(c.wrapper_label);
}

} // namespace reading
