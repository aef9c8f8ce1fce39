#include "scan/slices.h"

#include "host/host.h"
#include "scan/block_scan.h"
#include "scan/scanner.h"
#include "scan/slice_runner.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <memory>
#include <vector>

namespace {

void add(bracket_counts& to, const bracket_counts& from)
{
    for (std::size_t k = 0; k < bracket_kind_count; ++k) {
        to.open[k] += from.open[k];
        to.close[k] += from.close[k];
    }
}

void subtract(bracket_counts& from, const bracket_counts& what)
{
    for (std::size_t k = 0; k < bracket_kind_count; ++k) {
        from.open[k] -= what.open[k];
        from.close[k] -= what.close[k];
    }
}

// Where a slice's first scan stood after one of its blocks. A second scan
// from another state that stands in the same state after the same block is
// the first one from there on: its counts for the rest are those the first
// scan made, moved by what the two counted before.
struct checkpoint {
    scan_state state = scan_state::normal;
    bracket_counts counts; // from the slice's start
    // From the slice's start too, counted only for a visitor; the same
    // from any state.
    std::uint64_t line_feeds = 0;
    std::uint64_t after_last_line_feed = 0; // 0: none yet
};

enum class slice_end : std::uint8_t { reached, text_ends, failed };

// The line feeds of a slice, which do not depend on the state it starts in.
struct line_tally {
    std::uint64_t count = 0;
    std::uint64_t after_last = 0; // the offset past the last; 0: none yet
};

void tally_lines(line_tally& t, const unsigned char* p, std::size_t n, std::uint64_t offset)
{
    // Counted in loops the compiler makes wide, a byte counter for each
    // lane, and the last found from the end: a call for each line, as a
    // search for each would make, costs more than the count itself.
    std::uint64_t count = 0;
    for (std::size_t i = 0; i < n;) {
        const std::size_t m = std::min<std::size_t>(n - i, 255);
        unsigned char in_piece = 0;
        for (std::size_t j = 0; j < m; ++j)
            in_piece = static_cast<unsigned char>(in_piece + (p[i + j] == '\n' ? 1 : 0));
        count += in_piece;
        i += m;
    }
    if (count == 0)
        return;
    t.count += count;
    std::size_t last = n;
    while (p[last - 1] != '\n')
        --last;
    t.after_last = offset + last;
}

// Bytes `from` to `to` of the file.
struct byte_span {
    std::uint64_t from;
    std::uint64_t to;
};

// Counts the brackets of `span` from `s` into `counts`, a block at a time,
// the text cut at a Ctrl-Z as text input cuts it (`ctrl_z` then says where). The scanner is the whole
// of what the count carries from one block to the next, so blocks and
// slices may end anywhere. After each block that the text goes on past,
// after_block(index) may end the scan there by returning true.
// Where `lines` is given, the line feeds are counted into it too.
template <class AfterBlock>
slice_end scan_span(const slice_reader& read, byte_span span, unsigned char* buffer, std::size_t block_size,
                    scan_kernel kernel, scanner& s, bracket_counts& counts, std::uint64_t& ctrl_z,
                    AfterBlock&& after_block, line_tally* lines = nullptr)
{
    std::size_t index = 0;
    for (std::uint64_t at = span.from; at < span.to; at += block_size, ++index) {
        const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(block_size, span.to - at));
        if (!read_exactly(read, at, buffer, n))
            return slice_end::failed;
        const auto* z = static_cast<const unsigned char*>(std::memchr(buffer, 0x1A, n));
        const auto text = z ? static_cast<std::size_t>(z - buffer) : n;
        count_code_brackets(kernel, s, {buffer, text}, counts);
        if (lines != nullptr)
            tally_lines(*lines, buffer, text, at);
        if (z) {
            ctrl_z = at + text;
            return slice_end::text_ends;
        }
        if (after_block(index))
            break;
    }
    return slice_end::reached;
}

// A slice as its first scan, from code, found it.
struct slice_slot {
    bool done = false; // under the run's lock: the scan below is complete
    slice_end end = slice_end::reached;
    scanner last; // the state it ends in
    bracket_counts counts;
    std::uint64_t ctrl_z = 0; // where the text ends in it, if it does
    std::vector<checkpoint> after_block;
    line_tally lines; // counted only for a visitor
};

// What the threads share. Slices are scanned in order into a ring of slots
// that the counting thread frees in order, so memory stays a few slices'
// checkpoints however large the file.
struct slice_run {
    const slice_reader& read;
    std::uint64_t start;
    std::uint64_t size;
    const slice_plan& plan;
    scan_kernel kernel;
    std::vector<slice_slot> slots; // slice k in slot k % slots.size()
    const slice_visitor* each = nullptr;
    // Last, so that its threads are joined before what they use goes.
    slice_runner runner;
};

byte_span span_of(const slice_run& run, std::size_t k)
{
    const std::uint64_t from = k * run.plan.slice_size;
    return {run.start + from, run.start + std::min(run.size, from + run.plan.slice_size)};
}

// A scanning thread: takes the next slice while its slot is free and scans
// it from code.
void scan_slices(slice_run& run, unsigned char* buffer)
{
    const std::size_t window = run.slots.size();
    for (;;) {
        std::size_t k = 0;
        {
            std::unique_lock held(run.runner.lock);
            k = run.runner.wait_for_slice(held);
            if (k == slice_runner::none)
                return;
        }
        slice_slot& slot = run.slots[k % window];
        slot.last = scanner{};
        slot.counts = {};
        slot.lines = {};
        slot.end = scan_span(
            run.read, span_of(run, k), buffer, run.plan.block_size, run.kernel, slot.last, slot.counts,
            slot.ctrl_z,
            [&](std::size_t i) {
                slot.after_block[i] = {slot.last.state, slot.counts, slot.lines.count, slot.lines.after_last};
                return false;
            },
            run.each != nullptr ? &slot.lines : nullptr);
        {
            std::lock_guard held(run.runner.lock);
            slot.done = true;
        }
        run.runner.progress.notify_one();
    }
}

// Scans slice k again from its true start `from`, up to the first block
// after which it meets its first scan, and puts the truth in its
// checkpoints; false on a read error.
bool rescan(slice_run& run, std::size_t k, slice_slot& slot, scanner from, unsigned char* buffer)
{
    scanner s = from;
    bracket_counts counts;
    std::size_t met = slot.after_block.size(); // none
    std::uint64_t ctrl_z = 0;
    const slice_end end = scan_span(run.read, span_of(run, k), buffer, run.plan.block_size, run.kernel, s,
                                    counts, ctrl_z, [&](std::size_t i) {
                                        checkpoint& c = slot.after_block[i];
                                        if (c.state == s.state) {
                                            met = i;
                                            return true;
                                        }
                                        c.state = s.state;
                                        c.counts = counts;
                                        return false;
                                    });
    if (end == slice_end::failed)
        return false;
    if (met < slot.after_block.size()) {
        // The first scan's counts from the meeting on, moved by what the
        // two counted before it; and its end.
        bracket_counts moved = counts;
        subtract(moved, slot.after_block[met].counts);
        for (std::size_t i = met; i < slot.after_block.size(); ++i)
            add(slot.after_block[i].counts, moved);
        add(slot.counts, moved);
        return true;
    }
    // A Ctrl-Z ends the text where the first scan found it, whatever the
    // state: only the counts and the last state are new.
    slot.counts = counts;
    slot.last = s;
    return true;
}

// Tells the visitor of slice k's parts, in order, from its checkpoints.
void tell_parts(const slice_run& run, std::size_t k, const slice_slot& slot, scan_state start)
{
    const byte_span span = span_of(run, k);
    const std::uint64_t block = run.plan.block_size;
    const std::uint64_t part_blocks = run.plan.part_size == 0
                                          ? slot.after_block.size()
                                          : std::max<std::uint64_t>(1, (run.plan.part_size - 1) / block + 1);
    const std::uint64_t text_to = slot.end == slice_end::text_ends ? slot.ctrl_z : span.to;
    const checkpoint end{slot.last.state, slot.counts, slot.lines.count, slot.lines.after_last};
    checkpoint before{start, {}, 0, 0};
    for (std::uint64_t first = 0;; first += part_blocks) {
        const std::uint64_t blocks_to = std::min<std::uint64_t>(first + part_blocks, slot.after_block.size());
        slice_summary part;
        part.from = span.from + first * block;
        part.to = std::min(span.from + blocks_to * block, text_to);
        const checkpoint& after = part.to == text_to ? end : slot.after_block[blocks_to - 1];
        part.start = before.state;
        part.counts = after.counts;
        subtract(part.counts, before.counts);
        part.line_feeds = after.line_feeds - before.line_feeds;
        part.after_last_line_feed = part.line_feeds != 0 ? after.after_last_line_feed : 0;
        (*run.each)(part);
        // A Ctrl-Z at a part's first byte is in that part, as in a slice.
        const bool at_edge = slot.end == slice_end::text_ends && part.to == span.from + blocks_to * block;
        if (part.to == text_to && !at_edge)
            return;
        before = after;
    }
}

// The counting thread: takes the slices in order, each from where the one
// before it ended, into `total`. False when the file was not read as it
// stood.
bool count_slices(slice_run& run, unsigned char* buffer, bracket_counts& total, std::uint64_t& text_size)
{
    const std::size_t window = run.slots.size();
    scanner truth; // where slice k truly starts
    for (std::size_t k = 0; k < run.runner.count; ++k) {
        slice_slot& slot = run.slots[k % window];
        {
            std::unique_lock held(run.runner.lock);
            run.runner.progress.wait(held, [&] { return slot.done; });
        }
        if (slot.end == slice_end::failed)
            return false;
        if (truth.state != scan_state::normal && !rescan(run, k, slot, truth, buffer))
            return false;
        add(total, slot.counts);
        if (run.each != nullptr)
            tell_parts(run, k, slot, truth.state);
        if (slot.end == slice_end::text_ends) {
            text_size = slot.ctrl_z - run.start;
            return true; // what follows a Ctrl-Z is no text, read or not
        }
        truth = slot.last;
        {
            std::lock_guard held(run.runner.lock);
            slot.done = false;
            run.runner.took(k);
        }
    }
    // A byte past the size it had is a file that grew while it was read.
    text_size = run.size;
    return run.read(run.start + run.size, buffer, 1) == 0;
}

} // namespace

slice_reader reader_of(host::file f)
{
    return
        [f](std::uint64_t offset, unsigned char* p, std::size_t n) { return host::read_at(f, offset, p, n); };
}

bool read_exactly(const slice_reader& read, std::uint64_t offset, unsigned char* p, std::size_t n)
{
    while (n > 0) {
        const std::ptrdiff_t got = read(offset, p, n);
        if (got <= 0)
            return false;
        p += got;
        n -= static_cast<std::size_t>(got);
        offset += static_cast<std::uint64_t>(got);
    }
    return true;
}

slice_buffer make_slice_buffer(std::size_t block_size)
{
    constexpr std::size_t page = text_buffer_alignment;
    const std::size_t size = (block_size + text_block_slack + page - 1) / page * page;
    return slice_buffer(allocate_text_buffer(size));
}

bool worth_slicing(const slice_plan& plan, unsigned jobs, std::uint64_t size)
{
    return jobs >= 2 && size > 0 && size >= plan.threshold;
}

bool count_in_slices(const slice_reader& read, std::uint64_t start, std::uint64_t size, unsigned jobs,
                     const slice_plan& plan, scan_kernel kernel, bracket_counts& counts,
                     std::uint64_t& text_size, const slice_visitor* each)
{
    if (size == 0 || jobs == 0 || plan.slice_size == 0 || plan.block_size == 0)
        return false;
    // Threads that cannot be started or memory that cannot be had is a
    // reason to count in one pass, not to fail.
    try {
        const std::uint64_t slices = (size - 1) / plan.slice_size + 1;
        const auto threads = static_cast<unsigned>(std::min<std::uint64_t>(jobs, slices));
        // Room for each thread's next slice while the one before waits.
        const auto window = static_cast<std::size_t>(std::min(slices, std::uint64_t{2} * threads));
        const std::uint64_t blocks = (plan.slice_size - 1) / plan.block_size + 1;
        std::vector<slice_buffer> buffers;
        for (unsigned i = 0; i <= threads; ++i) {
            buffers.push_back(make_slice_buffer(plan.block_size));
            if (!buffers.back())
                return false;
        }
        slice_run run{read,   start,
                      size,   plan,
                      kernel, std::vector<slice_slot>(window),
                      each,   slice_runner(static_cast<std::size_t>(slices), window)};
        for (slice_slot& slot : run.slots)
            slot.after_block.resize(static_cast<std::size_t>(blocks));
        bracket_counts total;
        if (run.runner.start(threads, [&](unsigned i) { scan_slices(run, buffers[i + 1].get()); }) == 0)
            return false;
        const bool counted = count_slices(run, buffers[0].get(), total, text_size);
        run.runner.stop();
        if (counted)
            add(counts, total);
        return counted;
    } catch (const std::exception&) {
        return false;
    }
}
