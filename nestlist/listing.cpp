#include "listing.h"

#include "output.h"
#include "scanner.h"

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
    case '{': ++d.brace; break;
    case '}': --d.brace; break;
    case '(': ++d.paren; break;
    case ')': --d.paren; break;
    case '[': ++d.bracket; break;
    case ']': --d.bracket; break;
    default: break;
    }
}

// The end of a file's rows: a final line that lacks its line feed is still
// listed, and a read error is not passed off as the end of the file.
void end_listing(text_input& in, listing& l)
{
    if (!l.line_buffer.empty())
        print_line(l);
    if (read_failed(in))
        out_write("###  Read error.  ###\n");
}

} // namespace

void print_line(listing& l, std::string_view rest)
{
    // Longest prefix: a 20-character number and " : ", then three fields of
    // at most 2 + 20 + 2 characters, then the bar.
    char* start = out_reserve(128);
    char* p = format_number(start, ++l.line_number, 4);
    std::memcpy(p, " : ", 3);
    p = depth_field(p + 3, '{', l.depths.brace);
    p = depth_field(p, '(', l.depths.paren);
    p = depth_field(p, '[', l.depths.bracket);
    *p++ = '|';
    out_commit(static_cast<std::size_t>(p - start));
    out_write(l.line_buffer);
    out_write(rest);
    out_char('\n');
    l.line_buffer.clear();
}

void list_text_plain(text_input& in, listing& l)
{
    scanner s;
    for (int ch; (ch = next_char(in)) != end_of_text;) {
        if (ch == '\n')
            print_line(l);
        else
            l.line_buffer.push_back(static_cast<char>(ch));
        if (feed(s, ch))
            move_depth(l.depths, ch);
    }
    end_listing(in, l);
}

void list_text(text_input& in, listing& l)
{
    list_text_plain(in, l);
}

void list_file(const char* name)
{
    out_write("###  ");
    out_write(name);
    out_write(": ");
    text_input in;
    if (!open_text(in, name)) {
        out_write("Can't open.  ###\n");
        return;
    }
    out_write("Listing folows.  ###\n\n");
    listing l;
    list_text(in, l);
    out_char('\f');
}
