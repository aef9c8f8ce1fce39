#include "sliced_listing.h"

#include "scan/block_scan.h"
#include "scan/slice_runner.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

// How the rows are made and written. Each part that ends a line is a task;
// workers take the tasks in order, each listing its part into blocks of its
// own, and the caller's thread writes the tasks' blocks in order through the
// sink, listing a task itself while it has nothing to write. So the threads
// meet about once a task, not once a flush: a part is listed in some tens
// of microseconds. What waits to be written is bounded in blocks; the task
// being written waits only for the writer, so the turns always go on, and a
// task whose thread stops running is listed again by the writer.

namespace {

// Where a part's rows begin: the line it starts inside, that line's
// number, and the depths before its first byte.
struct rows_start {
    std::uint64_t line_from = 0;
    std::uint64_t line = 1;
    nesting_depths depths;
};

// The text as counted, which the workers share, read only.
struct counted_text {
    const slice_reader& read;
    std::uint64_t start; // of the text: one pass reads its blocks from here
    const slice_plan& plan;
    scan_kernel kernel;
    std::vector<slice_summary> parts;
    std::vector<rows_start> starts; // of each part
};

void move_by(nesting_depths& d, const bracket_counts& c)
{
    d.brace += c.open[at(bracket_kind::brace)] - c.close[at(bracket_kind::brace)];
    d.paren += c.open[at(bracket_kind::paren)] - c.close[at(bracket_kind::paren)];
    d.bracket += c.open[at(bracket_kind::square)] - c.close[at(bracket_kind::square)];
}

// The depths at `offset`, a block's start inside the part before task k
// that holds it, as one pass has them there; those before part k's start
// when its bytes cannot be read again.
nesting_depths depths_at(const counted_text& t, std::size_t k, std::uint64_t offset, unsigned char* buffer)
{
    const auto after =
        std::upper_bound(t.parts.begin(), t.parts.begin() + static_cast<std::ptrdiff_t>(k), offset,
                         [](std::uint64_t o, const slice_summary& p) { return o < p.from; });
    if (after == t.parts.begin())
        return t.starts[k].depths;
    const auto p = static_cast<std::size_t>(after - t.parts.begin()) - 1;
    nesting_depths d = t.starts[p].depths;
    scanner s{t.parts[p].start};
    bracket_counts counts;
    for (std::uint64_t at = t.parts[p].from; at < offset;) {
        const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(t.plan.block_size, offset - at));
        if (!read_exactly(t.read, at, buffer, n))
            return t.starts[k].depths;
        count_code_brackets(t.kernel, s, {buffer, n}, counts);
        at += n;
    }
    move_by(d, counts);
    return d;
}

// Lists part k's rows into `out`; false when a read failed, the rows then
// ending as one pass ends them there. Reads in the blocks one pass reads,
// so that a read fails where it would have failed there.
// Each block read is counted in `reads`, when given.
bool list_part(const counted_text& t, std::size_t k, output_buffer& out, unsigned char* buffer,
               std::atomic<std::uint64_t>* reads = nullptr)
{
    const slice_summary& part = t.parts[k];
    const rows_start& from = t.starts[k];
    const std::size_t block = t.plan.block_size;
    listing l(out);
    l.depths = from.depths;
    start_at_line(l, from.line);
    // The start of its first line, in the parts before it: text only, its
    // brackets counted there.
    for (std::uint64_t at = from.line_from - (from.line_from - t.start) % block; at < part.from;) {
        const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(block, part.from - at));
        if (!read_exactly(t.read, at, buffer, n)) {
            l.line_cr = l.line_buffer.find('\r') != std::string::npos;
            l.depths = depths_at(t, k, at, buffer);
            end_rows(l);
            return false;
        }
        if (reads != nullptr)
            reads->fetch_add(1, std::memory_order_relaxed);
        const std::size_t skip = at < from.line_from ? static_cast<std::size_t>(from.line_from - at) : 0;
        hold_line_text(l, {reinterpret_cast<const char*>(buffer) + skip, n - skip});
        at += n;
    }
    l.line_cr = l.line_buffer.find('\r') != std::string::npos;
    scanner s{part.start};
    for (std::uint64_t at = part.from; at < part.to;) {
        const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(block, part.to - at));
        if (!read_exactly(t.read, at, buffer, n)) {
            end_rows(l);
            return false;
        }
        if (reads != nullptr)
            reads->fetch_add(1, std::memory_order_relaxed);
        list_block(l, s, {buffer, n}, t.kernel);
        at += n;
    }
    // The line it ends inside is the next task's first.
    if (k + 1 == t.parts.size())
        end_rows(l);
    return true;
}

// A task's rows are kept in blocks of this size until their turn.
constexpr std::size_t kept_block = std::size_t{64} * 1024;
// What may wait for each job, besides its own buffers: a few tasks' rows.
constexpr std::size_t kept_per_job = std::size_t{512} * 1024;
// Tasks that may be taken ahead of the one being written, for each worker:
// enough that a task slower than the others holds few back.
constexpr std::size_t slots_per_worker = 3;
// A task that has read nothing for this long is on a thread that does not
// run; the writer then lists it again itself, in place of waiting.
constexpr std::chrono::microseconds stall_wait{1000};
// The blocks of the task being written that wake the writer before the
// task ends, so that a task of many rows need not be kept whole.
constexpr std::size_t writer_wakes_at = 4;
// The blocks of the task being written that it may make ahead of the
// writer: more, and it waits for them to be written.
constexpr std::size_t front_keeps = 2 * writer_wakes_at;
// The most a row adds to its line's text: its number, fields and bar, and
// its line feed.
constexpr std::size_t row_room = listing::prefix_room + 1;

struct kept_rows {
    std::unique_ptr<char[]> bytes;
    std::size_t used = 0;
};

enum class task_end : std::uint8_t { listed, read_failed, out_of_memory, stalled };

constexpr std::size_t no_task = SIZE_MAX;

// Task t's rows, in slot t % slots.size(), all under the lock but `reads`.
struct task_slot {
    std::size_t owner = no_task;   // the task that fills it
    bool abandoned = false;        // its owner stalled: what it makes is thrown away
    std::vector<kept_rows> blocks; // in order; the writer has taken those before `written`
    std::size_t written = 0;
    bool done = false;
    task_end end = task_end::listed;
    std::atomic<std::uint64_t> reads{0}; // by its owner, a sign that it runs
};

void reset(task_slot& slot)
{
    slot.owner = no_task;
    slot.abandoned = false;
    slot.blocks.clear();
    slot.written = 0;
    slot.done = false;
    slot.end = task_end::listed;
}

// The tasks are the runner's slices: it hands them out in order, at most
// its window ahead of the one being written (runner.taken), and its lock
// guards the slots; `progress` wakes the writer, `room` the workers.
struct listing_run {
    const counted_text& text;
    std::vector<std::size_t> tasks; // the parts that end a line, and the last
    std::size_t most_kept;          // blocks that may wait, in slots and workers' hands

    std::vector<task_slot> slots;
    bool writer_waiting = false;
    std::size_t blocks_kept = 0;
    std::vector<std::unique_ptr<char[]>> spare; // blocks back from the writer
    slice_runner runner;

    listing_run(const counted_text& t, std::vector<std::size_t> k, std::size_t most, std::size_t slot_count)
        : text(t), tasks(std::move(k)), most_kept(most), slots(slot_count), runner(tasks.size(), slot_count)
    {
    }
};

using held_lock = std::unique_lock<std::mutex>;

// Under the lock: the writer, if it waits for what task t now holds.
void wake_writer(listing_run& run, std::size_t t, const task_slot& slot)
{
    if (run.writer_waiting && t == run.runner.taken &&
        (slot.done || slot.blocks.size() - slot.written >= writer_wakes_at))
        run.runner.progress.notify_one();
}

// Where a task writes: into blocks for its slot.
struct task_capture final : output_capture {
    listing_run& run;
    std::size_t task;
    task_slot& slot;
    bool waits;        // for room under the bound; the writer's own tasks do not
    kept_rows current; // being filled, not yet in the slot

    task_capture(listing_run& r, std::size_t t, task_slot& s, bool w) : run(r), task(t), slot(s), waits(w) {}

    // Under the lock: the slot is still this task's.
    bool owns() const
    {
        return slot.owner == task && !slot.abandoned;
    }

    // Hands the full block over and takes another, waiting while the bound
    // is reached (the task being written: while it is a few blocks ahead of
    // the writer). Throws bad_alloc when none can be had.
    void next_block()
    {
        held_lock held(run.runner.lock);
        if (current.bytes) {
            if (!owns()) {
                current.used = 0; // the rows are another's to make now
                return;
            }
            slot.blocks.push_back(std::move(current));
            current = {};
            wake_writer(run, task, slot);
        }
        auto held_back = [&] {
            return task == run.runner.taken ? slot.blocks.size() - slot.written >= front_keeps
                                            : run.blocks_kept >= run.most_kept;
        };
        while (waits && !run.runner.stopped && owns() && held_back()) {
            ++run.runner.waiting;
            run.runner.room.wait(held);
            --run.runner.waiting;
        }
        std::unique_ptr<char[]> b;
        if (!run.spare.empty()) {
            b = std::move(run.spare.back());
            run.spare.pop_back();
        } else {
            b.reset(new (std::nothrow) char[kept_block]);
            if (!b)
                throw std::bad_alloc();
        }
        ++run.blocks_kept;
        current = {std::move(b), 0};
    }

    void take_bytes(const char* p, std::size_t n) override
    {
        while (n > 0) {
            if (!current.bytes || current.used == kept_block)
                next_block();
            const std::size_t m = std::min(n, kept_block - current.used);
            std::memcpy(current.bytes.get() + current.used, p, m);
            current.used += m;
            p += m;
            n -= m;
        }
    }
    // The listing says nothing on standard error and does no shared work.
    void take_message(std::string_view, std::string_view) override {}
    void take_work(std::function<void()>) override {}

    // Under the lock: the task's end.
    void finish(task_end end)
    {
        if (!owns()) {
            if (current.bytes) {
                run.spare.push_back(std::move(current.bytes));
                --run.blocks_kept;
            }
            return;
        }
        if (current.bytes) {
            slot.blocks.push_back(std::move(current));
            current = {};
        }
        slot.end = end;
        slot.done = true;
        wake_writer(run, task, slot);
    }
};

// Lists task t into its slot through `out`.
void list_task(listing_run& run, std::size_t t, output_buffer& out, unsigned char* buffer, bool waits)
{
    task_slot& slot = run.slots[t % run.slots.size()];
    task_capture capture(run, t, slot, waits);
    out.used = 0;
    out.capture = &capture;
    task_end end = task_end::listed;
    try {
        if (!list_part(run.text, run.tasks[t], out, buffer, &slot.reads))
            end = task_end::read_failed;
        flush_output(out);
    } catch (const std::bad_alloc&) {
        // What it kept stands; the writer lists the rest again alone.
        end = task_end::out_of_memory;
    }
    out.used = 0;
    out.capture = nullptr;
    const std::lock_guard held(run.runner.lock);
    capture.finish(end);
}

// Under the lock: whether the next task may be taken now.
bool may_take(const listing_run& run)
{
    return run.runner.may_hand_out();
}

// The blocks task t's rows may take at most.
std::size_t blocks_for(const listing_run& run, std::size_t t)
{
    const std::size_t k = run.tasks[t];
    const slice_summary& part = run.text.parts[k];
    const std::uint64_t bytes = part.to - run.text.starts[k].line_from + part.line_feeds * row_room;
    return static_cast<std::size_t>(bytes / kept_block) + 2;
}

// Under the lock: task t, handed out, is the slot's.
std::size_t own_slot(listing_run& run, std::size_t t)
{
    task_slot& slot = run.slots[t % run.slots.size()];
    slot.owner = t;
    slot.reads.store(0, std::memory_order_relaxed);
    return t;
}

// Under the lock: takes the next task, whose slot is free.
std::size_t take(listing_run& run)
{
    return own_slot(run, run.runner.next++);
}

// A worker: takes the tasks in order while their slots are free.
void list_tasks(listing_run& run, output_buffer& out, unsigned char* buffer)
{
    for (;;) {
        std::size_t t = 0;
        {
            held_lock held(run.runner.lock);
            t = run.runner.wait_for_slice(held);
            if (t == slice_runner::none)
                return;
            own_slot(run, t);
        }
        list_task(run, t, out, buffer, true);
    }
}

// A task listed again whose first bytes are written already: they are
// passed over, the rest written through `to`.
struct skipping_capture final : output_capture {
    output_buffer& to;
    std::size_t skip;
    skipping_capture(output_buffer& t, std::size_t s) : to(t), skip(s) {}

    void take_bytes(const char* p, std::size_t n) override
    {
        const std::size_t skipped = std::min(n, skip);
        skip -= skipped;
        out_write(to, p + skipped, n - skipped);
    }
    void take_message(std::string_view, std::string_view) override {}
    void take_work(std::function<void()>) override {}
};

// Writes task t's blocks as they come, in order, through `to`, counting
// their bytes in `written`; the task's end, once all are written, or
// `stalled` when its thread stopped running. While there is nothing to
// write, the writer lists the next task itself (through `own`), if what
// waits leaves room for it: it is one of the jobs.
task_end write_task(listing_run& run, std::size_t t, output_buffer& to, output_buffer& own,
                    unsigned char* buffer, std::size_t& written)
{
    task_slot& slot = run.slots[t % run.slots.size()];
    std::vector<kept_rows> taken;
    std::uint64_t reads_seen = UINT64_MAX;
    bool stalled = false;
    for (;;) {
        bool done = false;
        {
            held_lock held(run.runner.lock);
            for (kept_rows& k : taken) {
                run.spare.push_back(std::move(k.bytes));
                --run.blocks_kept;
            }
            taken.clear();
            if (run.runner.waiting > 0)
                run.runner.room.notify_all();
            while (!slot.done && slot.blocks.size() - slot.written < writer_wakes_at) {
                if (may_take(run) && run.runner.next == t) {
                    // Its turn has come and no one took it: written
                    // straight through.
                    take(run);
                    held.unlock();
                    const bool read = list_part(run.text, run.tasks[t], to, buffer);
                    held.lock();
                    slot.end = read ? task_end::listed : task_end::read_failed;
                    slot.done = true;
                    continue;
                }
                if (may_take(run) &&
                    run.blocks_kept + blocks_for(run, run.runner.next) <= run.most_kept / 2) {
                    const std::size_t own_task = take(run);
                    held.unlock();
                    list_task(run, own_task, own, buffer, false);
                    held.lock();
                    continue;
                }
                run.writer_waiting = true;
                const bool woken =
                    run.runner.progress.wait_for(held, stall_wait) == std::cv_status::no_timeout;
                run.writer_waiting = false;
                if (!woken && slot.owner == t && !slot.done) {
                    const std::uint64_t reads = slot.reads.load(std::memory_order_relaxed);
                    if (reads == reads_seen) {
                        slot.abandoned = true;
                        stalled = true;
                        break;
                    }
                    reads_seen = reads;
                }
            }
            for (; slot.written < slot.blocks.size(); ++slot.written)
                taken.push_back(std::move(slot.blocks[slot.written]));
            done = slot.done || stalled;
        }
        for (const kept_rows& k : taken) {
            out_write(to, k.bytes.get(), k.used);
            written += k.used;
        }
        if (done)
            break;
    }
    held_lock held(run.runner.lock);
    for (kept_rows& k : taken) {
        run.spare.push_back(std::move(k.bytes));
        --run.blocks_kept;
    }
    return stalled ? task_end::stalled : slot.end;
}

// The caller's thread: writes the tasks in order. A task whose memory ran
// out, or whose thread stalled, is listed again here, from where its
// writing stopped; memory that runs out again is thrown.
sliced_listing write_tasks(listing_run& run, output_buffer& to, output_buffer& retry, unsigned char* buffer)
{
    for (std::size_t t = 0; t < run.tasks.size(); ++t) {
        std::size_t written = 0;
        const task_end end = write_task(run, t, to, retry, buffer, written);
        task_slot& slot = run.slots[t % run.slots.size()];
        if (output_stopped(to))
            return sliced_listing::listed; // nothing more reaches the output
        if (end == task_end::read_failed)
            return sliced_listing::read_error;
        if (end == task_end::out_of_memory || end == task_end::stalled) {
            skipping_capture skip(to, written);
            retry.used = 0;
            retry.capture = &skip;
            bool read = false;
            try {
                read = list_part(run.text, run.tasks[t], retry, buffer);
            } catch (const std::bad_alloc&) {
                flush_output(retry); // the rows before the line that did not fit
                throw;
            }
            flush_output(retry);
            if (!read)
                return sliced_listing::read_error;
        }
        {
            std::lock_guard held(run.runner.lock);
            reset(slot);
            run.runner.took(t);
        }
    }
    return sliced_listing::listed;
}

} // namespace

sliced_listing list_in_slices(const slice_reader& read, std::uint64_t start, std::uint64_t size,
                              file_sink& sink, const slice_plan& plan)
{
    const scan_kernel kernel = sink.kernel;
    counted_text text{read, start, plan, kernel, {}, {}};
    const slice_visitor each = [&](const slice_summary& s) { text.parts.push_back(s); };
    bracket_counts total;
    std::uint64_t text_size = 0;
    if (!count_in_slices(read, start, size, sink.jobs, plan, kernel, total, text_size, &each))
        return sliced_listing::not_sliced;
    std::vector<slice_summary>& parts = text.parts;
    std::vector<rows_start>& starts = text.starts;
    starts.resize(parts.size());
    // The first line starts where the text does; each later part's where
    // the last line end before it is.
    if (!parts.empty())
        starts[0].line_from = parts[0].from;
    std::vector<std::size_t> tasks;
    for (std::size_t k = 0; k < parts.size(); ++k) {
        if (k > 0) {
            const slice_summary& before = parts[k - 1];
            rows_start& r = starts[k];
            r = starts[k - 1];
            if (before.after_last_line_feed != 0)
                r.line_from = before.after_last_line_feed;
            r.line += before.line_feeds;
            move_by(r.depths, before.counts);
        }
        // A part that holds no line end lists nothing: its bytes are the
        // start of a line the next part that ends one lists, which reads
        // them there; so each byte is read at most twice however long the
        // line.
        if (parts[k].line_feeds != 0 || k + 1 == parts.size())
            tasks.push_back(k);
    }
    if (tasks.empty())
        return sliced_listing::listed;

    // Threads that cannot be started or memory that cannot be had before
    // anything is written is a reason to list in one pass.
    // The writer's thread is one of the jobs.
    const unsigned workers = static_cast<unsigned>(std::min<std::size_t>(sink.jobs - 1, tasks.size()));
    // What the workers use, made before the run whose end joins them.
    std::vector<std::unique_ptr<output_buffer>> outs;
    std::vector<slice_buffer> buffers;
    std::unique_ptr<listing_run> run;
    try {
        for (unsigned i = 0; i <= workers; ++i) {
            outs.emplace_back(new (std::nothrow) output_buffer);
            buffers.push_back(make_slice_buffer(plan.block_size));
            if (!outs.back() || !buffers.back())
                return sliced_listing::not_sliced;
        }
        const std::size_t most = std::size_t{sink.jobs} * (kept_per_job / kept_block);
        run = std::make_unique<listing_run>(text, std::move(tasks), most, slots_per_worker * workers);
    } catch (const std::bad_alloc&) {
        return sliced_listing::not_sliced;
    }
    if (run->runner.start(workers,
                          [&](unsigned i) { list_tasks(*run, *outs[i + 1], buffers[i + 1].get()); }) == 0)
        return sliced_listing::not_sliced;
    return write_tasks(*run, sink.out, *outs[0], buffers[0].get());
}

sliced_listing list_in_slices(text_input& in, file_sink& sink, const slice_plan& plan)
{
    if (!in.regular || in.size_at_open <= in.start)
        return sliced_listing::not_sliced;
    return list_in_slices(reader_of(in.fd), in.start, in.size_at_open - in.start, sink, plan);
}
