#include "sliced_pass.h"

#include "pass_blocks.h"
#include "scan/slice_runner.h"

#include <algorithm>
#include <atomic>
#include <new>
#include <vector>

namespace {

// The brackets of one slice, kinds only: those it closes of the brackets
// before it, and those it leaves open. A closer that meets an opener of
// another kind inside the slice is a mismatch wherever the slice stands.
struct slice_stack {
    bool paired = true;
    std::vector<std::uint8_t> closers; // of brackets before the slice, in their order
    std::vector<std::uint8_t> openers; // still open, the first at the bottom

    void take_chunk(const unsigned char* const chunk, std::uint64_t any)
    {
        for (; any != 0; any &= any - 1) {
            const unsigned code = codes_of_brackets.of[chunk[__builtin_ctzll(any)]];
            const auto kind = static_cast<std::uint8_t>(kind_of_code(code));
            if (code_opens(code)) {
                openers.push_back(kind);
            } else if (!openers.empty()) {
                paired = paired && openers.back() == kind;
                openers.pop_back();
            } else {
                closers.push_back(kind);
            }
        }
    }

    void take(int ch)
    {
        const auto one = static_cast<unsigned char>(ch);
        take_chunk(&one, 1);
    }

    // Taken at once.
    template <class Chunk>
    void take_scanned(const unsigned char* const chunk, const Chunk&, std::uint64_t any)
    {
        take_chunk(chunk, any);
    }
    void pair_queued() {}

    // A slice does not know the groups it begins in: see pairs_in_slices.
    bool grouped = false;
    void directive_starts(directive_kind)
    {
        grouped = true;
    }
    void directive_ends(directive_kind, std::string_view) {}
    bool gave_up() const
    {
        return false;
    }
};

// One slice's block pass, from a given state. Where it does not follow the
// groups, its characters as read are added to `*characters` as long as the
// whole run's are within the bound on a text read for its groups.
struct slice_part {
    scan_state start = scan_state::normal; // the state it was read from
    pass_stop stop = pass_stop::ended;
    bool failed = false;  // a read failed
    bool runs_on = false; // an own reading or a comment that may hold the marker goes on past it
    bool grouped = false; // it holds a conditional directive, or may
    slice_stack stack;
    scan_state end = scan_state::normal;
};

void pass_slice(const slice_reader& read, const slice_summary& slice, std::uint64_t text_end,
                scan_state start, unsigned char* buffer, std::size_t block_size, scan_kernel kernel,
                bool follow_groups, slice_part& part, std::atomic<std::uint64_t>* characters = nullptr)
{
    part = {};
    part.start = start;
    pass_state ps;
    ps.follow_groups = follow_groups;
    ps.s.state = start;
    if (slice.from >= 2 && !read_exactly(read, slice.from - 2, ps.last, 2)) {
        part.failed = true;
        return;
    }
    std::uint64_t at = slice.from;
    auto next = [&]() -> std::span<const unsigned char> {
        const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(block_size, slice.to - at));
        if (!read_exactly(read, at, buffer, n)) {
            part.failed = true;
            return {};
        }
        at += n;
        if (characters != nullptr && !follow_groups && read_for_groups(characters->load()))
            *characters += characters_of({buffer, n});
        return {buffer, n};
    };
    part.stop = pass_blocks(next, part.stack, ps, kernel);
    // A comment that begins at the slice's end: its first words, in the
    // text after it, say whether it is the marker.
    for (std::uint64_t peek = slice.to;
         part.stop == pass_stop::ended && ps.open_comment && peek < text_end;) {
        const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(64, text_end - peek));
        if (read(peek, buffer, n) != static_cast<std::ptrdiff_t>(n)) {
            part.failed = true;
            return;
        }
        marker_match m = *ps.open_comment;
        ps.open_comment.reset();
        for (std::size_t i = 0; i < n && !ps.open_comment; ++i) {
            if (const std::optional<bool> found = m.take(buffer[i])) {
                if (*found)
                    part.stop = pass_stop::read_fully;
                break;
            }
            if (i + 1 == n)
                ps.open_comment = m;
        }
        peek += n;
    }
    part.runs_on = ps.own.active;
    part.grouped = part.stack.grouped || ps.directive.open;
    part.end = ps.s.state;
}

} // namespace

std::optional<block_verdict> pairs_in_slices(text_input& in, unsigned jobs, scan_kernel kernel,
                                             const slice_plan& plan)
{
    const slice_reader read = reader_of(in.fd);
    const bool follow_groups = surely_read_for_groups(in);
    // Counted where the groups are not followed: some part of each slice,
    // at most once, so that a count within the bound is no more than the
    // text holds.
    std::atomic<std::uint64_t> characters{0};
    std::vector<slice_summary> slices;
    const slice_visitor each = [&](const slice_summary& s) { slices.push_back(s); };
    bracket_counts counts;
    std::uint64_t text_size = 0;
    try {
        if (!count_in_slices(read, in.start, in.size_at_open - in.start, jobs, plan, kernel, counts,
                             text_size, &each) ||
            slices.empty())
            return std::nullopt;
        const std::uint64_t text_end = slices.back().to;
        std::vector<slice_part> parts(slices.size());
        std::atomic<bool> short_of_memory{false};
        // Each slice's part is kept till all are passed: no slice waits for
        // room, and the caller's thread passes them too.
        slice_runner runner(slices.size(), slices.size());
        auto pass_some = [&] {
            const slice_buffer buffer = make_slice_buffer(plan.block_size);
            if (!buffer) {
                short_of_memory = true;
                return;
            }
            try {
                for (;;) {
                    std::unique_lock held(runner.lock);
                    const std::size_t k = runner.wait_for_slice(held);
                    held.unlock();
                    if (k == slice_runner::none)
                        return;
                    pass_slice(read, slices[k], text_end, slices[k].start, buffer.get(), plan.block_size,
                               kernel, follow_groups, parts[k], &characters);
                }
            } catch (const std::bad_alloc&) {
                short_of_memory = true;
            }
        };
        // Fewer threads than asked for: the rest is passed here.
        runner.start(static_cast<unsigned>(std::min<std::size_t>(jobs, slices.size()) - 1),
                     [&](unsigned) { pass_some(); });
        pass_some();
        runner.stop();
        if (short_of_memory)
            return std::nullopt;
        const slice_buffer buffer = make_slice_buffer(plan.block_size);
        if (!buffer)
            return std::nullopt;
        std::vector<std::uint8_t> open;
        bool grouped = false;
        scan_state truth = slices.front().start;
        for (std::size_t k = 0; k < parts.size(); ++k) {
            slice_part& part = parts[k];
            if (part.start != truth)
                pass_slice(read, slices[k], text_end, truth, buffer.get(), plan.block_size, kernel,
                           follow_groups, part);
            if (part.failed || part.runs_on)
                return std::nullopt;
            // The pass in one piece stops at the first of these; a fault
            // or a place only the full reading reads sends the file there.
            if (part.stop == pass_stop::read_fully)
                return block_verdict::read_fully;
            if (part.stop == pass_stop::unpaired)
                return block_verdict::does_not_pair;
            for (const std::uint8_t kind : part.stack.closers) {
                if (open.empty() || open.back() != kind)
                    return block_verdict::does_not_pair;
                open.pop_back();
            }
            open.insert(open.end(), part.stack.openers.begin(), part.stack.openers.end());
            grouped = grouped || part.grouped;
            truth = part.end;
        }
        // A text that ends in a literal or comment has a fault of its own.
        if (reading_watch::in_literal(truth) || truth == scan_state::in_block_comment ||
            truth == scan_state::block_star)
            return block_verdict::read_fully;
        if (!open.empty())
            return block_verdict::does_not_pair;
        // Whether each pair is of one branch takes the groups each slice
        // begins in, which only the pass in one piece knows.
        if (grouped)
            return std::nullopt;
        // Within the bound as read, for its carriage returns, or as far as
        // the parts counted: the pass in one piece, which counts exactly,
        // follows its groups where it must.
        if (!follow_groups && read_for_groups(characters))
            return std::nullopt;
        return block_verdict::pairs;
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
}
