#include "sliced_listing.h"

#include "job_window.h"

#include <algorithm>
#include <atomic>
#include <vector>

namespace {

// Where a slice's rows begin: the line it starts inside, that line's
// number, and the depths before its first byte.
struct rows_start {
    std::uint64_t line_from = 0;
    std::uint64_t line = 1;
    nesting_depths depths;
};

// Lists one slice's rows; false when a read failed (the rows before stand).
bool list_slice(const slice_reader& read, const slice_summary& slice, const rows_start& from, bool last,
                output_buffer& out, std::size_t block_size, scan_kernel kernel)
{
    listing l(out);
    l.depths = from.depths;
    start_at_line(l, from.line);
    const slice_buffer buffer = make_slice_buffer(block_size);
    if (!buffer)
        throw std::bad_alloc();
    // The start of its first line, in the slices before it: text only, its
    // brackets counted there.
    for (std::uint64_t at = from.line_from; at < slice.from;) {
        const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(block_size, slice.from - at));
        if (!read_exactly(read, at, buffer.get(), n))
            return false;
        l.line_buffer.append(reinterpret_cast<const char*>(buffer.get()), n);
        at += n;
    }
    l.line_cr = l.line_buffer.find('\r') != std::string::npos;
    scanner s{slice.start};
    for (std::uint64_t at = slice.from; at < slice.to;) {
        const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(block_size, slice.to - at));
        if (!read_exactly(read, at, buffer.get(), n))
            return false;
        list_block(l, s, {buffer.get(), n}, kernel);
        at += n;
    }
    // The line it ends inside is the next slice's first.
    if (last)
        end_rows(l);
    return true;
}

} // namespace

sliced_listing list_in_slices(text_input& in, file_sink& sink, const slice_plan& plan, scan_kernel kernel)
{
    if (!in.regular || in.size_at_open <= in.start)
        return sliced_listing::not_sliced;
    const slice_reader read = reader_of(in.fd);
    std::vector<slice_summary> slices;
    const slice_visitor each = [&](const slice_summary& s) { slices.push_back(s); };
    bracket_counts total;
    std::uint64_t text_size = 0;
    if (!count_in_slices(read, in.start, in.size_at_open - in.start, sink.jobs, plan, kernel, total,
                         text_size, &each))
        return sliced_listing::not_sliced;
    std::vector<rows_start> starts(slices.size());
    // The first line starts where the text does; each later slice's where
    // the last line end before it is.
    if (!slices.empty())
        starts[0].line_from = slices[0].from;
    for (std::size_t k = 1; k < slices.size(); ++k) {
        const slice_summary& before = slices[k - 1];
        rows_start& r = starts[k];
        r = starts[k - 1];
        if (before.after_last_line_feed != 0)
            r.line_from = before.after_last_line_feed;
        r.line += before.line_feeds;
        r.depths.brace +=
            before.counts.open[at(bracket_kind::brace)] - before.counts.close[at(bracket_kind::brace)];
        r.depths.paren +=
            before.counts.open[at(bracket_kind::paren)] - before.counts.close[at(bracket_kind::paren)];
        r.depths.bracket +=
            before.counts.open[at(bracket_kind::square)] - before.counts.close[at(bracket_kind::square)];
    }

    // Each slice a task of a window that writes through the sink in order.
    static const program_info program{"nestlist", ""};
    const file_handler none = [](const input_file&, file_sink&) { return file_outcome::clean; };
    run_outcome run;
    // Each slice's last try ran out of memory.
    std::vector<char> short_of_memory(slices.size(), 0);
    {
        job_window window(none, program, sink.jobs, run, sink.out);
        for (std::size_t k = 0; k < slices.size(); ++k) {
            // A slice that holds no line end lists nothing: its bytes are
            // the start of a line the next slice that ends one lists, which
            // reads them there; so each byte is read at most twice however
            // long the line.
            const bool last = k + 1 == slices.size();
            if (slices[k].line_feeds == 0 && !last)
                continue;
            add_task(window, [&, k, last](file_sink& part) {
                short_of_memory[k] = 0;
                try {
                    return list_slice(read, slices[k], starts[k], last, part.out, plan.block_size, kernel)
                               ? file_outcome::clean
                               : file_outcome::trouble;
                } catch (const std::bad_alloc&) {
                    // Read again alone once, as a file would be; then said.
                    part.out_of_memory = true;
                    short_of_memory[k] = 1;
                    return file_outcome::clean;
                }
            });
        }
        drain_window(window);
    }
    if (std::find(short_of_memory.begin(), short_of_memory.end(), 1) != short_of_memory.end())
        throw std::bad_alloc(); // the listing ends with its note, as in one pass
    return run.trouble != 0 ? sliced_listing::read_error : sliced_listing::listed;
}
