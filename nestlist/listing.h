// The nesting listing: every line of a file behind its number and the brace,
// parenthesis and bracket depths reached at its end.
#pragma once

#include "driver.h"
#include "scan/kernel_choice.h"
#include "scan/scanner.h"

#include <cstdint>
#include <new>
#include <span>
#include <string>
#include <string_view>

struct nesting_depths {
    std::int64_t brace = 0;
    std::int64_t paren = 0;
    std::int64_t bracket = 0;

    bool operator==(const nesting_depths&) const = default;
};

// Everything one file's listing keeps between lines.
struct listing {
    explicit listing(output_buffer& to) : out(&to) {}

    output_buffer* out;      // where the rows go
    std::string line_buffer; // the start of a line not yet printed
    bool line_cr = false;    // it holds a carriage return, which the row must not show
    nesting_depths depths;

    // The row prefix's text, kept because rows follow each other: the line
    // number in decimal, right-aligned in its 20 columns with blanks before
    // it (so that "%4d" is its last four or more columns), " : ", and the
    // depth fields with their bar as last written, for `fields_depths`.
    // The slack at the end lets a row copy the prefix in one fixed move.
    static constexpr unsigned number_room = 20;
    static constexpr unsigned fields_room = 3 * 24 + 1;
    static constexpr unsigned prefix_room = number_room + 3 + fields_room;
    char prefix[prefix_room + number_room] = {};
    unsigned number_digits = 0;
    unsigned fields_size = 0;
    nesting_depths fields_depths;
};

// The longest line a listing holds: a row needs the whole line before it
// is written, and a longer one (a text with no line end, as from
// /dev/zero) ends the file's rows with the out-of-memory note, as a line
// that memory cannot hold does.
inline constexpr std::size_t longest_line = std::size_t{256} << 20;

// Thrown where a line would pass longest_line; a lack of memory that more
// memory would not mend.
struct line_too_long : std::bad_alloc {
    const char* what() const noexcept override
    {
        return "line too long";
    }
};

// Adds `text` to the line buffer; throws line_too_long where the line would
// pass longest_line, bad_alloc when memory for it cannot be had.
void hold_line_text(listing& l, std::string_view text);

// Writes one row: the next line number, the depth fields, the buffered text
// followed by `rest`, and a line feed. Empties the buffer.
void print_line(listing& l, std::string_view rest = {});

// Lists a block of text from `s`, leaving the start of a line it does not
// end in the line buffer. The block may be read past its end, in its slack.
void list_block(listing& l, scanner& s, std::span<const unsigned char> block, scan_kernel kernel);

// The next row written is line `line` (from 1).
void start_at_line(listing& l, std::uint64_t line);

// The last row of a text: a line that lacks its line feed is still listed.
void end_rows(listing& l);

// Lists the whole text, rows only, a block at a time.
void list_text(text_input& in, listing& l, scan_kernel kernel);

// The same, one character at a time through `feed`: the plain statement that
// list_text must agree with.
void list_text_plain(text_input& in, listing& l);

// The file handler of nestlist. A line longer than memory allows, or than
// longest_line, ends the file's rows with a note; the run goes on. Trouble when the file could not
// be opened or read to its end, or memory ran out.
file_outcome list_file(const input_file& file, file_sink& sink);
