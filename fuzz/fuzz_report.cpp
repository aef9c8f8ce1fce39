// balance's count of any bytes: no crash, and the block path's bracket
// counts equal to a plain recount through feed.
#include "fuzz_io.h"
#include "report.h"
#include "scan/scanner.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const char* name = set_input(data, size);
    std::int64_t counts[char_count_size] = {};
    {
        text_input in;
        FUZZ_CHECK(open_text(in, name, carriage_returns::left_in));
        count_text(in, counts);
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

    // The report line itself: messages only, each ending in two blanks.
    report_balance(standard_output, counts);
    const std::string line = take_output();
    FUZZ_CHECK(line.empty() || line.compare(line.size() - 3, 3, ".  ") == 0);
    return 0;
}
