// What nestcheck says of a text, as messages: each error with its notes,
// in the order written, for every output format.
#pragma once

#include "blame.h"

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

// What each kind of error is called where a format names it.
struct fault_rule {
    const char* id;
    const char* name;
    const char* description;
};
const fault_rule& rule_of(fault_kind k);
inline constexpr fault_kind every_fault_kind[] = {
    fault_kind::never_closed,           fault_kind::no_match,
    fault_kind::closes_other,           fault_kind::unterminated_string,
    fault_kind::unterminated_character, fault_kind::unterminated_raw_string,
    fault_kind::unterminated_comment,
};

// Where a message is written: a physical line of the text, and the column
// in bytes and in code points.
struct text_place {
    std::int64_t line;
    std::int64_t column;
    std::int64_t code_point_column;
};

struct message {
    bool error;       // else a note on the error before it
    text_place where; // at a bracket, or at the start of a literal
    fault_kind kind;  // an error's
    std::string text;
};

// The warning at the #if where the search over the ways the groups may
// be compiled stopped (bracket_text::search_cut_short): the text is not
// taken as pairing in the ways left untried.
inline constexpr std::string_view search_cut_short_text =
    "not every way this text's #if groups may be compiled was tried: the search stopped here, at its "
    "bound; a way not tried may not pair";

// Calls emit(m) for each message of `d`, of a text named `own`. A position
// inside a message names its file when a line marker puts it in another
// file than the bracket the message is written at.
void for_each_message(const bracket_text& text, const diagnosis& d, std::string_view own,
                      const std::function<void(const message&)>& emit);

// The file and line a bracket is written at: its line as the line markers
// number it, in the file they name, else in `own`.
struct written_place {
    std::string_view file;
    std::int64_t line;
};
written_place place_of(const bracket_text& text, std::size_t i, std::string_view own);
written_place place_of_line(const bracket_text& text, std::int64_t line, std::string_view own);
