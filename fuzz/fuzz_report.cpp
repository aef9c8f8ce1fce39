// balance's count of any bytes: no crash, and the block path's bracket
// counts equal to a plain recount through feed, and, for one input in
// eight (threads cost far more than the count), to a count in slices whose
// sizes the input's first bytes choose.
#include "fuzz_io.h"
#include "report.h"
#include "scan/scanner.h"
#include "scan/slices.h"

#include <algorithm>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const char* name = set_input(data, size);
    std::int64_t counts[char_count_size] = {};
    {
        text_input in;
        FUZZ_CHECK(open_text(in, name, carriage_returns::left_in));
        count_text(in, counts, fastest_scan_kernel());
        FUZZ_CHECK(!read_failed(in));
    }
    std::int64_t recount[char_count_size] = {};
    scanner s;
    for (unsigned char ch : dos_text(data, size)) {
        if (feed(s, ch) && ch < char_count_size)
            ++recount[ch];
    }
    for (char bracket : {'{', '}', '(', ')', '[', ']'})
        FUZZ_CHECK(counts[static_cast<int>(bracket)] == recount[static_cast<int>(bracket)]);

    if (size >= 3 && data[0] % 8 == 0) {
        slice_plan plan;
        plan.threshold = 1;
        plan.slice_size = 1 + data[1] % 61 + size / 8; // a few slices, however long the input
        plan.block_size = 1 + data[2] % 17;
        const slice_reader read = reader_of_bytes(data, size);
        bracket_counts sliced;
        std::uint64_t text_size = 0;
        FUZZ_CHECK(count_in_slices(read, 0, size, 3, plan, fastest_scan_kernel(), sliced, text_size));
        const auto* z = static_cast<const std::uint8_t*>(std::memchr(data, 0x1A, size));
        FUZZ_CHECK(text_size == (z ? static_cast<std::size_t>(z - data) : size));
        for (bracket_kind k : {bracket_kind::brace, bracket_kind::paren, bracket_kind::square}) {
            FUZZ_CHECK(sliced.open[at(k)] == counts[static_cast<int>(opening_char(k))]);
            FUZZ_CHECK(sliced.close[at(k)] == counts[static_cast<int>(closing_char(k))]);
        }
    }

    // The report line itself: messages only, each ending in two blanks.
    report_balance(standard_output, counts);
    const std::string line = take_output();
    FUZZ_CHECK(line.empty() || line.compare(line.size() - 3, 3, ".  ") == 0);
    return 0;
}
