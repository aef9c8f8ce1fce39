/*
 * Compares format_number with snprintf, and checks that a series of out_write and out_char calls
 * yields the plain concatenation of their pieces.
 */
#include "output.h"
#include "test_util.h"

#include <climits>
#include <cstdio>
#include <vector>

namespace {

TEST(FormatNumber, AgreesWithPrintf)
{
    const std::vector<std::int64_t> values = {
        0,    1,     -1,    9,         -9,        10,        -10,           99, 100, -100,
        9999, 10000, 40000, 123456789, INT64_MAX, INT64_MIN, INT64_MIN + 1,
    };
    for (int width : {0, 2, 4, 13}) {
        for (std::int64_t v : values) {
            char expected[64], got[64];
            std::snprintf(expected, sizeof expected, "%*lld", width, static_cast<long long>(v));
            *format_number(got, v, width) = '\0';
            EXPECT_STREQ(got, expected) << "width " << width;
        }
    }
}

TEST(Output, LargeWritesKeepTheirOrder)
{
    std::string big(output_buffer::capacity * 2 + 17, 'x');
    // Letters 61 apart show up misplaced stretches: 61 % 26 is 9, so the marks run a, j, s, b and
    // on through the alphabet before repeating.
    for (std::size_t i = 0; i < big.size(); i += 61)
        big[i] = static_cast<char>('a' + i % 26);
    std::string expected = "head" + big + "tail" + big.substr(0, 1000) + "!";
    std::string got = capture_output([&] {
        out_write(standard_output, "head");
        out_write(standard_output, big);
        out_write(standard_output, "tail");
        out_write(standard_output, big.substr(0, 1000));
        out_char(standard_output, '!');
    });
    EXPECT_EQ(got, expected);
}

} // namespace
