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
inline constexpr fault_kind every_fault_kind[] = {fault_kind::never_closed, fault_kind::no_match,
                                                  fault_kind::closes_other};

struct message {
    bool error;      // else a note on the error before it
    std::size_t at;  // the bracket it is written at
    fault_kind kind; // an error's
    std::string text;
    // A note on where a missing closer belongs goes where the statement
    // of the opening brace `at` began, or the comment lines above it, when
    // that is not on the brace's line (see statement_start_of).
    bool at_statement = false;
};

// Calls emit(m) for each message of `d`, of a text named `own`. A position
// inside a message names its file when a line marker puts it in another
// file than the bracket the message is written at.
void for_each_message(const bracket_text& text, const diagnosis& d, std::string_view own,
                      const std::function<void(const message&)>& emit);

// The place a message is written at: its line as the line markers number
// it, in the file they name, else in `own`; its column in bytes and in
// code points.
struct written_place {
    std::string_view file;
    std::int64_t line;
    std::int64_t column;
    std::int64_t code_point_column;
};
written_place place_of(const bracket_text& text, const message& m, std::string_view own);
