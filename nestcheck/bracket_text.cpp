/*
 * Turns the compact bracket records back into full positions, labels and statement starts. A
 * record holds 32-bit fields, and rarer values sit in side tables searched by binary search, so
 * those must be in ascending order before a lookup; collect_brackets sorts the labels at its end
 * for this. Tables about single brackets need an exact match, while line epochs and line marks
 * apply from their first entry until the next.
 */
#include "bracket_text.h"

#include <algorithm>

std::int64_t line_of(const bracket_text& text, std::size_t i)
{
    std::uint64_t high = 0;
    if (!text.line_epochs.empty()) {
        auto e =
            std::upper_bound(text.line_epochs.begin(), text.line_epochs.end(), i,
                             [](std::size_t at, const bracket_text::line_epoch& x) { return at < x.first; });
        if (e != text.line_epochs.begin())
            high = std::prev(e)->high;
    }
    return static_cast<std::int64_t>(high << 32 | text.brackets[i].line_low);
}

namespace {

// The entry of bracket `i` in one of the text's tables kept aside, which
// hold entries in the order of their brackets (`at` says an entry's), or
// the table's end.
template <class Table, class At>
auto entry_of(const Table& table, std::size_t i, At at)
{
    auto e = std::lower_bound(table.begin(), table.end(), i,
                              [&](const auto& x, std::size_t bracket) { return at(x) < bracket; });
    // lower_bound may stop at a later bracket's entry, so the index is compared too.
    return e != table.end() && at(*e) == i ? e : table.end();
}

} // namespace

std::int64_t column_of(const bracket_text& text, std::size_t i)
{
    if (text.brackets[i].column_low != column_aside)
        return text.brackets[i].column_low;
    // Read without a check for the end: a bracket marked column_aside must have its entry here.
    return entry_of(text.long_columns, i, [](const auto& x) { return x.first; })->second;
}

std::optional<statement_place> statement_start_of(const bracket_text& text, std::size_t i)
{
    const auto e =
        entry_of(text.statement_starts, i, [](const bracket_text::statement_start& x) { return x.at; });
    if (e == text.statement_starts.end())
        return std::nullopt;
    const std::int64_t line = line_of(text, i);
    return statement_place{line - e->lines_before, e->column, e->code_point_column,
                           e->comment_lines_before != 0 ? line - e->comment_lines_before : 0,
                           e->comment_column};
}

const std::uint16_t* header_width_of(const bracket_text& text, std::size_t i)
{
    const auto e = entry_of(text.header_widths, i, [](const bracket_text::header_width& x) { return x.at; });
    // Points into the text's own table, so it is good only while that entry lives.
    return e != text.header_widths.end() ? e->width : nullptr;
}

std::uint32_t label_of(const bracket_text& text, std::size_t i)
{
    if (!text.brackets[i].labelled)
        return 0;
    // The labelled bit promises an entry, so the end is not tested.
    return entry_of(text.labels, i, [](const bracket_text::label& x) { return x.at; })->hash;
}

std::int64_t code_point_column_of(const bracket_text& text, std::size_t i)
{
    const auto e = entry_of(text.code_point_columns, i, [](const auto& x) { return x.first; });
    return e != text.code_point_columns.end() ? e->second : column_of(text, i);
}

presumed_line presumed_of(const bracket_text& text, std::int64_t line)
{
    auto e = std::upper_bound(text.line_marks.begin(), text.line_marks.end(), line,
                              [](std::int64_t l, const bracket_text::line_mark& m) { return l < m.first; });
    if (e == text.line_marks.begin())
        return {{}, line};
    const bracket_text::line_mark& m = *std::prev(e);
    return {m.file == 0 ? std::string_view{} : std::string_view(text.file_names[m.file - 1]),
            m.number + (line - m.first)};
}

const char* conditional_name(conditional_kind k)
{
    switch (k) {
    case conditional_kind::ifdef:
        return "ifdef";
    case conditional_kind::ifndef:
        return "ifndef";
    default:
        return "if";
    }
}
