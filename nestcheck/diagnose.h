// nestcheck's file handler: says, in the form compilers use, which bracket
// of a file is missing its partner, or nothing when every bracket pairs.
#pragma once

#include "blame.h"
#include "block_pass.h"
#include "driver.h"
#include "gnu_format.h"
#include "scan/kernel_choice.h"
#include "sliced_pass.h"

#include <cstdint>
#include <optional>
#include <string_view>

struct sarif_log;

// How a run of nestcheck reads and writes.
struct check_settings {
    std::string_view stdin_name = "-"; // standard input's name in the diagnostics
    sarif_log* sarif = nullptr;        // where the diagnostics go in place of the text form
};

// The file handler of nestcheck: faults when it wrote a diagnostic,
// trouble when the file could not be opened or read, or memory ran out.
file_outcome diagnose_file(const input_file& file, file_sink& sink);

// The same, as `settings` say.
file_outcome diagnose_file_with(const input_file& file, file_sink& sink, const check_settings& settings);

// The same for `file`, open as `in` (with carriage returns left in). A file
// that changed while it was read, between its two readings too, is said
// to have, as trouble.
file_outcome diagnose_text(text_input& in, const input_file& file, file_sink& sink,
                           const check_settings& settings);
