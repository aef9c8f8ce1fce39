// nestcheck on any bytes: no crash or hang; the block check agrees with the
// full reading wherever it speaks, and so does the block check in slices; a text that does not pair gets at
// least one error, each naming a real bracket of the text, and a text that pairs gets none; every line
// written has the compiler's form (with the text's own name, unless a line marker names another).
#include "alternatives.h"
#include "diagnose.h"
#include "fuzz_io.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const char* name = set_input(data, size);
    block_verdict verdict = block_verdict::read_fully;
    {
        text_input in;
        FUZZ_CHECK(open_text(in, name, carriage_returns::left_in));
        verdict = pairs_in_order(in, fastest_scan_kernel());
    }
    // The block check in small slices, on one input in eight (threads are
    // dear): its blocks are smaller than the check in one piece reads, so
    // only what the full reading says is sure.
    std::optional<block_verdict> parts;
    if (size % 8 == 0) {
        text_input in;
        FUZZ_CHECK(open_text(in, name, carriage_returns::left_in));
        slice_plan plan;
        plan.threshold = 1;
        plan.slice_size = 1 + size % 97;
        plan.block_size = 64;
        parts = pairs_in_slices(in, 3, fastest_scan_kernel(), plan);
    }
    bracket_text text;
    {
        text_input in;
        FUZZ_CHECK(open_text(in, name));
        collect_brackets(in, text);
        pair_as_compiled(text);
    }
    diagnosis d;
    find_faults(text, d);
    const std::uint64_t errors_said = d.faults + text.literal_faults.size();
    for (const std::optional<block_verdict> v : {std::optional(verdict), parts}) {
        if (v == block_verdict::pairs)
            FUZZ_CHECK(errors_said == 0);
        // Brackets set aside, or left out with text no compiler reads, may
        // make a text pair that does not as it stands.
        if (v == block_verdict::does_not_pair && text.set_aside == 0 && text.skipped == 0)
            FUZZ_CHECK(errors_said != 0);
    }
    for (const fault_note& n : d.revealed)
        FUZZ_CHECK(n.fault < text.brackets.size() && n.at < text.brackets.size() &&
                   n.other < text.brackets.size());
    for (const fault_note& n : d.branches)
        FUZZ_CHECK(n.fault < text.brackets.size() && n.at < text.brackets.size());

    write_faults(standard_output, "f.c", text, d);
    const std::string out = take_output();
    FUZZ_CHECK(out.empty() || out.back() == '\n');
    // A line marker may name any file, a line feed in its name included:
    // then only the count of errors is sure.
    if (!text.line_marks.empty()) {
        std::size_t errors = 0;
        for (std::size_t at = out.find(": error: "); at != std::string::npos;
             at = out.find(": error: ", at + 1))
            ++errors;
        FUZZ_CHECK(errors >= errors_said);
        return 0;
    }
    std::size_t lines = 0;
    for (std::size_t start = 0; start < out.size(); ++lines) {
        const std::size_t end = out.find('\n', start);
        FUZZ_CHECK(end != std::string::npos);
        const std::string line = out.substr(start, end - start);
        FUZZ_CHECK(line.compare(0, 4, "f.c:") == 0);
        FUZZ_CHECK(line.find(": error: ") != std::string::npos || line.find(": note: ") != std::string::npos);
        start = end + 1;
    }
    FUZZ_CHECK(lines >= errors_said);
    return 0;
}
