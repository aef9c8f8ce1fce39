#include "listing.h"

#include "sliced_listing.h"

#include "output.h"
#include "scan/block_scan.h"
#include "scan/scanner.h"

#include <algorithm>
#include <new>
#include <utility>

namespace {

// "{ %2d  " for a depth that is not 0, six blanks for one that is.
char* depth_field(char* p, char opening, std::int64_t depth)
{
    if (depth == 0) {
        std::memcpy(p, "      ", 6);
        return p + 6;
    }
    *p++ = opening;
    *p++ = ' ';
    p = format_number(p, depth, 2);
    *p++ = ' ';
    *p++ = ' ';
    return p;
}

void move_depth(nesting_depths& d, int ch)
{
    switch (ch) {
    case '{':
        ++d.brace;
        break;
    case '}':
        --d.brace;
        break;
    case '(':
        ++d.paren;
        break;
    case ')':
        --d.paren;
        break;
    case '[':
        ++d.bracket;
        break;
    case ']':
        --d.bracket;
        break;
    default:
        break;
    }
}

// The block path leaves carriage returns in the text; a row never shows
// one.
void drop_carriage_returns(listing& l)
{
    if (!l.line_cr)
        return;
    l.line_buffer.erase(std::remove(l.line_buffer.begin(), l.line_buffer.end(), '\r'), l.line_buffer.end());
    l.line_cr = false;
}

// The end of a file's rows: a final line that lacks its line feed is still
// listed, and a read error is not passed off as the end of the file.
void end_listing(text_input& in, listing& l)
{
    drop_carriage_returns(l);
    if (!l.line_buffer.empty())
        print_line(l);
    if (read_failed(in))
        out_write(*l.out, "###  Read error.  ###\n");
}

// Adds one to the decimal text of the line number.
void count_line(listing& l)
{
    char* const end = l.prefix + listing::number_room;
    char* const first = end - l.number_digits;
    char* p = end;
    while (p > first && p[-1] == '9')
        *--p = '0';
    if (p == first) { // every digit was a nine, or there was none yet
        if (l.number_digits == 0) {
            std::memset(l.prefix, ' ', listing::number_room);
            std::memcpy(end, " : ", 3);
        }
        ++l.number_digits;
        p[-1] = '1';
    } else {
        ++p[-1];
    }
}

// "{ %2d  ( %2d  [ %2d  |", with blank fields for depths of 0.
void format_fields(listing& l)
{
    char* const fields = l.prefix + listing::number_room + 3;
    char* p = depth_field(fields, '{', l.depths.brace);
    p = depth_field(p, '(', l.depths.paren);
    p = depth_field(p, '[', l.depths.bracket);
    *p++ = '|';
    l.fields_size = static_cast<unsigned>(p - fields);
    l.fields_depths = l.depths;
}

// Copies `n` characters in strides, writing and reading up to a stride
// less one past them: one loop that most lines pass once, in place of a
// call whose branches on the length the processor keeps guessing wrong.
constexpr std::size_t copy_stride = 64;
static_assert(copy_stride <= text_block_slack + 1, "a stride would read beyond a block's slack");

void copy_in_strides(char* to, const char* from, std::size_t n)
{
    for (std::size_t i = 0; i < n; i += copy_stride)
        std::memcpy(to + i, from + i, copy_stride);
}

// A line of ordinary length goes into the output buffer in one piece.
constexpr std::size_t short_line = 4096;
static_assert(listing::prefix_room + short_line + 1 + copy_stride <= output_buffer::reserve_limit,
              "a row's reserve must fit the output buffer's room for one");

// Reserves room for a row of `text` characters, and writes its prefix
// there: the number in at least four columns, " : " and the fields, copied
// as the whole room (which the reserve holds) and cut to their length.
// Returns the start of the row and the end of its prefix.
NEST_ALWAYS_INLINE inline std::pair<char*, char*> begin_row(listing& l, std::size_t text)
{
    count_line(l);
    if (l.fields_size == 0 || l.fields_depths != l.depths)
        format_fields(l);
    char* const start =
        out_reserve(*l.out, listing::prefix_room + (text <= short_line ? text + 1 + copy_stride : 0));
    const unsigned skip = listing::number_room - std::max(l.number_digits, 4u);
    std::memcpy(start, l.prefix + skip, listing::prefix_room);
    return {start, start + (listing::number_room - skip) + 3 + l.fields_size};
}

} // namespace

void start_at_line(listing& l, std::uint64_t line)
{
    const std::uint64_t before = line - 1;
    if (before == 0) {
        l.number_digits = 0;
        return;
    }
    char* const end = l.prefix + listing::number_room;
    std::memset(l.prefix, ' ', listing::number_room);
    std::memcpy(end, " : ", 3);
    char* p = end;
    for (std::uint64_t v = before; v != 0; v /= 10)
        *--p = static_cast<char>('0' + v % 10);
    l.number_digits = static_cast<unsigned>(end - p);
}

void end_rows(listing& l)
{
    drop_carriage_returns(l);
    if (!l.line_buffer.empty())
        print_line(l);
}

void print_line(listing& l, std::string_view rest)
{
    const std::size_t text = l.line_buffer.size() + rest.size();
    if (text > longest_line)
        throw line_too_long();
    auto [start, p] = begin_row(l, text);
    if (text <= short_line) {
        if (!l.line_buffer.empty())
            std::memcpy(p, l.line_buffer.data(), l.line_buffer.size());
        p += l.line_buffer.size();
        if (!rest.empty()) // an empty view may have no data at all
            std::memcpy(p, rest.data(), rest.size());
        p += rest.size();
        *p++ = '\n';
        out_commit(*l.out, static_cast<std::size_t>(p - start));
    } else {
        out_commit(*l.out, static_cast<std::size_t>(p - start));
        out_write(*l.out, l.line_buffer);
        out_write(*l.out, rest);
        out_char(*l.out, '\n');
    }
    l.line_buffer.clear();
}

namespace {

// The same for the common row, compiled into the chunk loop: a line of
// ordinary length that lies whole in a text block, which may be read past
// its end.
NEST_ALWAYS_INLINE inline void write_block_row(listing& l, std::string_view line)
{
    if (!l.line_buffer.empty() || line.size() > short_line) {
        print_line(l, line);
        return;
    }
    auto [start, p] = begin_row(l, line.size());
    copy_in_strides(p, line.data(), line.size());
    p += line.size();
    *p++ = '\n';
    out_commit(*l.out, static_cast<std::size_t>(p - start));
}

} // namespace

void hold_line_text(listing& l, std::string_view text)
{
    if (text.size() > longest_line - l.line_buffer.size()) {
        // Near the bound, the carriage returns that no row shows do not
        // count: the bound is on the line as listed, as the plain path
        // holds it.
        l.line_buffer.erase(std::remove(l.line_buffer.begin(), l.line_buffer.end(), '\r'),
                            l.line_buffer.end());
        const auto listed =
            text.size() - static_cast<std::size_t>(std::count(text.begin(), text.end(), '\r'));
        if (listed > longest_line - l.line_buffer.size())
            throw line_too_long();
    }
    l.line_buffer.append(text);
}

void list_text_plain(text_input& in, listing& l)
{
    scanner s;
    for (int ch; (ch = next_char(in)) != end_of_text;) {
        if (ch == '\n') {
            print_line(l);
        } else {
            const char c = static_cast<char>(ch);
            hold_line_text(l, {&c, 1});
        }
        if (feed(s, ch))
            move_depth(l.depths, ch);
    }
    end_listing(in, l);
}

void list_block(listing& l, scanner& s, std::span<const unsigned char> block, scan_kernel kernel)
{
    {
        const char* text = reinterpret_cast<const char*>(block.data());
        std::size_t line_start = 0; // of the first line not yet printed
        auto on_chunk = [&](std::size_t offset, const auto& c) NEST_ALWAYS_INLINE {
            const std::uint64_t any =
                c.open[0] | c.open[1] | c.open[2] | c.close[0] | c.close[1] | c.close[2]; // every kind
            // Moves the depths by the brackets among the bits of `part`.
            auto apply = [&](std::uint64_t part) {
                constexpr std::size_t brace = at(bracket_kind::brace), paren = at(bracket_kind::paren),
                                      square = at(bracket_kind::square);
                l.depths.brace += c.count(c.open[brace] & part) - c.count(c.close[brace] & part);
                l.depths.paren += c.count(c.open[paren] & part) - c.count(c.close[paren] & part);
                l.depths.bracket += c.count(c.open[square] & part) - c.count(c.close[square] & part);
            };
            std::uint64_t counted = 0; // bits whose brackets are in the depths
            // The bits of this chunk in the line not yet printed.
            std::uint64_t in_line =
                line_start > offset ? ~std::uint64_t{0} << (line_start - offset) : ~std::uint64_t{0};
            for (std::uint64_t nl = c.newline; nl != 0; nl &= nl - 1) {
                const auto bit = static_cast<unsigned>(__builtin_ctzll(nl));
                if (any) {
                    const std::uint64_t through = (std::uint64_t{2} << bit) - 1;
                    apply(through & ~counted);
                    counted = through;
                }
                const std::size_t end = offset + bit;
                std::string_view rest(text + line_start, end - line_start);
                const std::uint64_t crs = c.cr & in_line & ((std::uint64_t{1} << bit) - 1);
                if (crs != 0 || l.line_cr) {
                    if (!l.line_cr && crs == std::uint64_t{1} << (bit - 1)) {
                        rest.remove_suffix(1); // a DOS line end: the one CR stands before the LF
                    } else {
                        hold_line_text(l, rest);
                        l.line_cr = true;
                        drop_carriage_returns(l);
                        rest = {};
                    }
                }
                write_block_row(l, rest);
                line_start = end + 1;
                in_line = bit == 63 ? 0 : ~std::uint64_t{0} << (bit + 1);
            }
            if (c.cr & in_line)
                l.line_cr = true;
            if (any)
                apply(~counted);
        };
        scan_code(kernel, s, block, on_chunk);
        hold_line_text(l, {text + line_start, block.size() - line_start});
    }
}

void list_text(text_input& in, listing& l, scan_kernel kernel)
{
    scanner s;
    for (auto block = next_block(in); !block.empty(); block = next_block(in))
        list_block(l, s, block, kernel);
    end_listing(in, l);
}

file_outcome list_file(const input_file& file, file_sink& sink)
{
    output_buffer& out = sink.out;
    out_write(out, "###  ");
    out_write(out, file.name);
    out_write(out, ": ");
    text_input in;
    if (!open_text(in, file, carriage_returns::left_in)) {
        if (!in.no_buffer) {
            out_write(out, "Can't open.  ###\n");
            return file_outcome::trouble;
        }
        // It opened, but cannot be read without memory: read again alone,
        // or said as a file whose first line did not fit.
        out_write(out, "Listing folows.  ###\n\n");
        if (memory_ran_out(sink, in.regular))
            return file_outcome::trouble;
        out_write(out, "###  Out of memory.  ###\n\f");
        return file_outcome::trouble;
    }
    out_write(out, "Listing folows.  ###\n\n");
    listing l(out);
    file_outcome outcome = file_outcome::clean;
    try {
        // A large file on several threads, when it can be counted as it
        // stands; in one pass otherwise.
        const bool in_slices =
            !file.standard_input && worth_slicing(listing_plan, sink.jobs, in.size_at_open);
        const sliced_listing sliced = in_slices ? list_in_slices(in, sink) : sliced_listing::not_sliced;
        if (sliced == sliced_listing::not_sliced) {
            // Where reading at an offset moved the file's place (Windows),
            // the one pass starts again from the text's start.
            if (in_slices && !rewind_text(in, carriage_returns::left_in)) {
                out_write(out, "###  Read error.  ###\n");
                outcome = file_outcome::trouble;
            } else {
                list_text(in, l, sink.kernel);
                if (read_failed(in))
                    outcome = file_outcome::trouble;
            }
        } else if (sliced == sliced_listing::read_error) {
            out_write(out, "###  Read error.  ###\n");
            outcome = file_outcome::trouble;
        }
    } catch (const line_too_long&) {
        // No more memory would hold it: the rows before it stand.
        out_write(out, "###  Out of memory.  ###\n");
        outcome = file_outcome::trouble;
    } catch (const std::bad_alloc&) {
        // Only the line buffer grows. The rows before the line that did not
        // fit stand as written; a file read beside others is read again
        // alone, from where they end.
        if (memory_ran_out(sink, in.regular))
            return file_outcome::trouble;
        out_write(out, "###  Out of memory.  ###\n");
        outcome = file_outcome::trouble;
    }
    out_char(out, '\f');
    return outcome;
}
