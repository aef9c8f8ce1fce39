// nestlist's listing of any bytes: no crash, the block path equal to the
// plain path and to the listing in slices, and one row per line of the text
// with the line as its text.
#include "fuzz_io.h"
#include "nestlist/listing_harness.h"
#include "sliced_listing.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string_view>
#include <vector>

namespace {

std::string listing_of(const char* name, bool plain)
{
    FUZZ_CHECK(list_by(name, plain, fastest_scan_kernel()));
    return take_output();
}

// Skips "%4d : " and three depth fields and the bar; returns the offset of
// the row's text, or npos when the prefix is malformed.
std::size_t text_start(std::string_view row, std::int64_t number)
{
    std::string head = std::to_string(number);
    if (head.size() < 4)
        head.insert(0, 4 - head.size(), ' ');
    head += " : ";
    if (row.substr(0, head.size()) != head)
        return std::string_view::npos;
    std::size_t p = head.size();
    for (char opening : {'{', '(', '['}) {
        if (row.substr(p, 6) == "      ") {
            p += 6;
            continue;
        }
        if (p + 2 > row.size() || row[p] != opening || row[p + 1] != ' ')
            return std::string_view::npos;
        p += 2;
        while (p < row.size() && row[p] == ' ')
            ++p;
        if (p < row.size() && row[p] == '-')
            ++p;
        const std::size_t digits = p;
        while (p < row.size() && std::isdigit(static_cast<unsigned char>(row[p])))
            ++p;
        if (p == digits || row.substr(p, 2) != "  ")
            return std::string_view::npos;
        p += 2;
    }
    return row.substr(p, 1) == "|" ? p + 1 : std::string_view::npos;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const char* name = set_input(data, size);
    const std::string fast = listing_of(name, false);
    FUZZ_CHECK(fast == listing_of(name, true));

    // In slices, parts and blocks cut where the input says: an input in
    // eight, for the threads cost more than the rest.
    if (size >= 4 && data[0] % 8 == 0) {
        slice_plan plan;
        plan.threshold = 1;
        plan.slice_size = 1 + data[1] % 61 + size / 8; // a few slices, however long the input
        plan.block_size = 1 + data[2] % 17;
        plan.part_size = data[3] % 41; // 0: whole slices
        const slice_reader read = reader_of_bytes(data, size);
        file_sink sink{standard_output, "nestlist"};
        sink.jobs = 3;
        FUZZ_CHECK(list_in_slices(read, 0, size, sink, plan) == sliced_listing::listed);
        FUZZ_CHECK(take_output() == fast);
    }

    // The lines of the text as read, a final one without a line feed too.
    const std::string text = dos_text(data, size);
    std::vector<std::string_view> lines;
    std::string_view rest = text;
    while (!rest.empty()) {
        std::size_t nl = rest.find('\n');
        lines.push_back(rest.substr(0, nl));
        rest = nl == std::string_view::npos ? std::string_view{} : rest.substr(nl + 1);
    }

    std::string_view out = fast;
    std::int64_t number = 0;
    for (std::string_view line : lines) {
        const std::size_t nl = out.find('\n', text_start(out, number + 1) == std::string_view::npos
                                                  ? 0
                                                  : text_start(out, number + 1) + line.size());
        FUZZ_CHECK(nl != std::string_view::npos);
        const std::string_view row = out.substr(0, nl);
        const std::size_t start = text_start(row, ++number);
        FUZZ_CHECK(start != std::string_view::npos);
        FUZZ_CHECK(row.substr(start) == line);
        out.remove_prefix(nl + 1);
    }
    FUZZ_CHECK(out.empty()); // nothing more: no other row, no error line
    return 0;
}
