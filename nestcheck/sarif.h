// nestcheck's diagnostics as one SARIF 2.1.0 log for the whole run, for
// code-scanning services in CI: a result for each error, its notes as
// related locations, columns in Unicode code points; trouble (a missing
// file, a read error) as tool execution notifications.
#pragma once

#include "blame.h"
#include "output.h"

#include <string>
#include <string_view>

struct sarif_log {
    std::string results;       // the results so far, each a JSON object, comma-separated
    std::string notifications; // the same for the notifications
    bool trouble = false;
    bool incomplete = false; // memory for a file's results or a notification could not be had
};

// The errors of one file, named `name`, and their notes.
void add_results(sarif_log& log, std::string_view name, const bracket_text& text, const diagnosis& d);

// The results of `part` added to `log`'s, after them; where memory for
// them cannot be had, the log is marked incomplete instead.
void join_results(sarif_log& log, const sarif_log& part) noexcept;

// "SUBJECT: WHAT", as said on standard error, for a run that did not go
// well; where memory for it cannot be had, the log is marked incomplete.
void add_notification(sarif_log& log, std::string_view subject, std::string_view what) noexcept;

// The whole log, as one JSON document and a line feed; an incomplete log
// says so in a notification of its own. Throws bad_alloc, having written
// nothing, when memory for its head cannot be had.
void write_sarif(output_buffer& out, const sarif_log& log, std::string_view version);

// A name as a URI reference: its bytes percent-encoded but for the
// unreserved characters and '/', kept relative when it is; an absolute
// path becomes a file URI.
std::string uri_of(std::string_view name);
