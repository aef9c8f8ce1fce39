#include "job_window.h"

#include "host/directory.h"
#include "host/host.h"
#include "search/file_search.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <new>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

// How the window works. The items (messages and files) stand in a queue
// in the run's order. Files are taken by the workers in that order, so
// the files taken are always a prefix of the queue's files. One thread at
// a time is the writer: it writes the front items that are ready (a
// message, a file ended), reads itself those that must be read in their
// turn (standard input, a pipe, a file no worker took, a file whose
// output was lost to a lack of memory), and when the front is a file
// still being read, hands the writing over to that file's worker, which
// from then on writes straight through and, once its file ends, goes on
// writing the items after it. So no thread waits for another's file but
// a worker whose kept output has reached the bound, and it waits for its
// own turn, which the chain of writers always brings.
//
// The thread that hands the items over (the run's own) reads files too,
// as one of the jobs, whenever the window is full.
//
// The lock is taken as seldom as the order allows: the writer takes the
// ready items off the front in one turn, a worker that finds the lock taken
// at a file's end reads on and tells the ends of its files at the next
// turn (before anything else its next file does under the lock), and a
// small file's output is kept in its item, copied without the lock.

namespace {

// Output waiting to be written, for each job, with room left under the
// 1 MiB a job may cost for its buffers (the output buffer and the text's
// block): what the files ended before their turn keep, and what a file
// being read keeps. A worker takes no more files while the first is at
// its bound, and a file that reaches the second waits for its turn.
constexpr std::size_t pending_per_job = std::size_t{384} * 1024;
constexpr std::size_t kept_per_file = std::size_t{384} * 1024;

// Items that may wait in the window, for each job: enough that the
// workers always find files to read while the writer catches up, and that
// a walk of a tree hands over many before its thread turns to reading
// (at 64, nestcheck on /usr/include took a tenth longer); few enough that
// their names cost little.
constexpr std::size_t items_per_job = 256;

// Files handed to the workers at once, and the most a worker takes at
// once: one turn of the lock serves them all.
constexpr std::size_t files_staged = 8;
constexpr std::size_t files_taken = 8;

// Ready items the writer takes off the front at once.
constexpr std::size_t items_written = 32;

// No run needs more threads than this; a larger -j is taken as it.
constexpr unsigned most_jobs = 256;

// A file's output kept until its turn, in blocks of a fixed size that
// come from the window's own store and go back to it once written: memory
// freed on one thread and asked for on another would stay with each
// thread's allocator, and the whole grow past the bound.
constexpr std::size_t kept_block = std::size_t{64} * 1024;

struct kept_piece {
    std::unique_ptr<char[]> block;
    std::size_t used = 0;
    std::size_t room = kept_block; // a block of the store's size, or one of its own
};

struct kept_bytes {
    std::vector<kept_piece> pieces;
    std::size_t size = 0;
};

// A flush of this many bytes or more is copied into the kept blocks
// without the lock, so that others do not wait on the copy.
constexpr std::size_t copied_unlocked = std::size_t{16} * 1024;

// Something a worker's file did besides writing bytes, in order with them.
struct event {
    std::size_t at = 0; // bytes of output before it
    std::string subject, what;
    std::function<void()> work; // set: work, not a message
};

struct item {
    enum class kind : std::uint8_t { message, worker_file, alone_file };
    kind what_kind = kind::message;
    std::size_t argument = 0;
    std::string name; // the file's, or the message's subject
    std::string what; // the message
    bool standard_input = false;
    bool outright = false;
    // A worker's file, all under the window's lock:
    bool taken = false;
    bool done = false;
    bool streaming = false; // its turn has come: its worker writes straight through
    bool streamed = false;  // and wrote: it cannot be read again
    bool lost = false;      // memory ran out before its turn: read it again in its turn
    // A name not looked up yet (see add_file); and one its worker found no
    // ordinary file, left alone for its turn, when it is looked up again.
    bool unexamined = false;
    bool in_turn = false;
    kept_bytes bytes; // its output, kept until its turn
    std::vector<event> events;
    // What its output left at its end, when that is small (the most
    // common: all of a small file's), written after the rest: copied by
    // its worker before the end is told, so without the lock, and without
    // an allocation.
    static constexpr std::size_t tail_room = 256;
    std::size_t tail_size = 0;
    char tail[tail_room];
    std::size_t bytes_written = 0; // of what it kept, before it ended
    std::size_t events_written = 0;
    file_outcome outcome = file_outcome::clean;
};

} // namespace

struct job_window::state {
    const file_handler& handler;
    const program_info& program;
    run_outcome& run; // the writer's
    unsigned jobs;
    output_buffer& to; // where the items are written

    std::mutex lock;
    // Each wait has its own, so that a change wakes only who waits for it.
    std::condition_variable work_ready; // idle workers: files to read
    std::condition_variable run_wake;   // the run's thread: room in the window, or no writer
    std::condition_variable turn_come;  // a worker whose kept output reached the bound
    unsigned workers_waiting = 0;
    bool gated = false; // a worker waits for the output ended to shrink
    bool run_waiting = false;
    std::size_t run_waits_below = 0; // the run's thread waits for the queue to shrink to this
    unsigned keepers_waiting = 0;

    std::deque<std::unique_ptr<item>> queue; // in the run's order
    std::size_t untaken = 0;                 // files no one reads yet
    std::size_t taken_before = 0; // items at the front that no worker may take: taken files, messages
    std::size_t pending = 0;      // bytes kept in the items
    unsigned idle = 0;            // workers waiting for a file, or not yet running
    bool writing = false;         // a thread is the writer, or the front file's worker writes through
    bool closing = false;         // no more items will come
    bool cancelled = false;       // output has stopped: nothing more is read
    bool no_more_threads = false;
    std::vector<std::thread> workers;

    // The writer's: standard output failed while an item of argument
    // `stop_argument` was written. Read by the run's thread as it looks
    // for files.
    std::atomic<bool> stopped{false};
    std::size_t stop_argument = 0;

    std::vector<std::unique_ptr<char[]>> spare_blocks; // for kept output
    // Items written, for the next ones: an item made on the run's thread
    // and freed on the writer's would cost both a turn of the allocator's
    // lock.
    std::vector<std::unique_ptr<item>> spare_items;

    // The run's thread's own.
    std::vector<std::unique_ptr<item>> staged;          // files not yet handed over
    std::vector<std::unique_ptr<item>> own_spare_items; // taken from spare_items
    std::unique_ptr<output_buffer> own_buffer;          // for the files it reads as a job

    state(const file_handler& h, const program_info& p, unsigned j, run_outcome& r, output_buffer& t)
        : handler(h), program(p), run(r), jobs(j), to(t)
    {
    }
};

namespace {

using state = job_window::state;
using held_lock = std::unique_lock<std::mutex>;

void count(run_outcome& run, file_outcome outcome)
{
    switch (outcome) {
    case file_outcome::clean:
        ++run.clean;
        break;
    case file_outcome::faults:
        ++run.faults;
        break;
    case file_outcome::trouble:
        ++run.trouble;
        break;
    }
}

// Under the lock: files for the idle workers, or their end.
void wake_workers(state& st)
{
    if (st.workers_waiting > 0)
        st.work_ready.notify_all();
}

// Under the lock: the files' output ended before its turn is back below
// half its bound, for workers that wait to take more: half, so that they
// wake once for many files, not once for each.
void wake_gated(state& st)
{
    if (st.gated && st.pending <= st.jobs * pending_per_job / 2) {
        st.gated = false;
        st.work_ready.notify_all();
    }
}

// Under the lock: whether a worker may take more files now.
bool may_take(state& st)
{
    if (st.pending < st.jobs * pending_per_job)
        return true;
    st.gated = true;
    return false;
}

// Under the lock: the queue shrank, or the writing is free.
void wake_run_thread(state& st)
{
    if (st.run_waiting && (!st.writing || st.cancelled || st.queue.size() <= st.run_waits_below))
        st.run_wake.notify_one();
}

void wake_keepers(state& st)
{
    if (st.keepers_waiting > 0)
        st.turn_come.notify_all();
}

// The message as a serial run says it, at once.
void say(state& st, std::string_view subject, std::string_view what)
{
    file_sink sink{st.to, st.program.name, &st.program.noted};
    tell(sink, subject, what);
}

void write_items(state& st, held_lock& held);

// Under the lock: a block from the store, or null when it has none.
std::unique_ptr<char[]> spare_block(state& st)
{
    if (st.spare_blocks.empty())
        return nullptr;
    std::unique_ptr<char[]> b = std::move(st.spare_blocks.back());
    st.spare_blocks.pop_back();
    return b;
}

// Under the lock: adds `n` bytes to what `k` keeps; may throw bad_alloc.
void keep_bytes(state& st, kept_bytes& k, const char* p, std::size_t n)
{
    // A small file's output, the most common, takes a piece of its size.
    if (k.pieces.empty() && n < kept_block / 8) {
        k.pieces.push_back({std::unique_ptr<char[]>(new char[n]), n, n});
        std::memcpy(k.pieces.back().block.get(), p, n);
        k.size = n;
        return;
    }
    while (n > 0) {
        if (k.pieces.empty() || k.pieces.back().used == k.pieces.back().room) {
            std::unique_ptr<char[]> b = spare_block(st);
            k.pieces.push_back({b ? std::move(b) : std::unique_ptr<char[]>(new char[kept_block]), 0});
        }
        kept_piece& last = k.pieces.back();
        const std::size_t m = std::min(n, last.room - last.used);
        std::memcpy(last.block.get() + last.used, p, m);
        last.used += m;
        k.size += m;
        p += m;
        n -= m;
    }
}

// The most blocks the store keeps: as many as the bound may need again.
std::size_t blocks_stored(const state& st)
{
    return st.jobs * ((pending_per_job + kept_per_file) / kept_block + 4);
}

// Under the lock: the blocks of `k` back to the store, as many as the bound
// may need again.
void give_back(state& st, kept_bytes& k)
{
    const std::size_t most = blocks_stored(st);
    for (kept_piece& piece : k.pieces) {
        if (st.spare_blocks.size() >= most)
            break;
        if (piece.block && piece.room == kept_block)
            st.spare_blocks.push_back(std::move(piece.block));
    }
    k = {};
}

// A worker's files that have ended but whose end is not yet told under
// the lock, what their output left in their tails: a worker that finds the
// lock taken reads on and tells them all at once.
struct ended_file {
    item* it = nullptr;
    file_outcome outcome = file_outcome::clean;
    bool lost = false;
};

struct ended_files {
    ended_file files[files_taken];
    std::size_t count = 0;
};

// What an ended file whose output is all in its tail leaves besides.
constexpr char nothing[1] = {};

void tell_ended(state& st, held_lock& held, ended_files& ended);

// Where a worker's file writes: kept in its item until its turn, then
// straight through.
struct item_capture final : output_capture {
    state& st;
    item& it;
    ended_files& ended; // the worker's files before this one, not yet told
    item_capture(state& s, item& i, ended_files& e) : st(s), it(i), ended(e) {}

    // Under the lock, before anything else: the files before this one are
    // told first, so that their worker holds no turn it does not pass on
    // while it waits. Not while this one lost its output: the writer would
    // wait for its end.
    void tell_earlier(held_lock& held)
    {
        if (ended.count > 0 && !it.lost)
            tell_ended(st, held, ended);
    }

    // Waits, holding the lock, until the item may keep `n` more bytes or
    // its turn has come; false when nothing more is to be kept. A worker
    // over the bound that finds no writer becomes it, so that the turns
    // go on.
    bool room_for(held_lock& held, std::size_t n)
    {
        for (;;) {
            if (st.cancelled || it.lost)
                return false;
            if (it.streaming || it.bytes.size + n <= kept_per_file)
                return true;
            if (!st.writing) {
                st.writing = true;
                write_items(st, held);
                continue;
            }
            ++st.keepers_waiting;
            st.turn_come.wait(held);
            --st.keepers_waiting;
        }
    }

    void take_bytes(const char* p, std::size_t n) override
    {
        held_lock held(st.lock);
        tell_earlier(held);
        if (!room_for(held, n))
            return;
        if (it.streaming) {
            it.streamed = true;
            held.unlock();
            out_write(st.to, p, n);
            return;
        }
        if (n < copied_unlocked) {
            try {
                keep_bytes(st, it.bytes, p, n);
                st.pending += n;
            } catch (const std::bad_alloc&) {
                it.lost = true;
            }
            return;
        }
        // A large flush: its blocks taken now, the bytes copied into them
        // without the lock, and added to the item after.
        st.pending += n;
        kept_bytes fresh;
        try {
            fresh.pieces.reserve((n + kept_block - 1) / kept_block);
            for (std::size_t left = n; left > 0; left -= std::min(left, kept_block))
                fresh.pieces.push_back({spare_block(st), std::min(left, kept_block)});
        } catch (const std::bad_alloc&) {
            st.pending -= n;
            give_back(st, fresh);
            it.lost = true;
            return;
        }
        held.unlock();
        bool had = true;
        const char* from = p;
        for (kept_piece& piece : fresh.pieces) {
            if (!piece.block) {
                piece.block.reset(new (std::nothrow) char[kept_block]);
                if (!piece.block) {
                    had = false;
                    break;
                }
            }
            std::memcpy(piece.block.get(), from, piece.used);
            from += piece.used;
        }
        fresh.size = n;
        held.lock();
        st.pending -= n;
        if (!had || st.cancelled || it.lost) {
            it.lost = it.lost || !had;
            give_back(st, fresh);
            return;
        }
        if (it.streaming) {
            // Its turn came meanwhile, with nothing kept before these.
            it.streamed = true;
            held.unlock();
            out_write(st.to, p, n);
            held.lock();
            give_back(st, fresh);
            return;
        }
        st.pending += n;
        it.bytes.size += n;
        for (kept_piece& piece : fresh.pieces)
            it.bytes.pieces.push_back(std::move(piece));
    }

    void keep(event&& e)
    {
        held_lock held(st.lock);
        tell_earlier(held);
        if (!room_for(held, 0))
            return;
        if (it.streaming) {
            it.streamed = true;
            held.unlock();
            if (e.work)
                e.work();
            else
                say(st, e.subject, e.what);
            return;
        }
        try {
            e.at = it.bytes.size;
            it.events.push_back(std::move(e));
        } catch (const std::bad_alloc&) {
            it.lost = true;
        }
    }

    void take_message(std::string_view subject, std::string_view what) override
    {
        event e;
        try {
            e.subject = subject;
            e.what = what;
        } catch (const std::bad_alloc&) {
            std::lock_guard held(st.lock);
            it.lost = true;
            return;
        }
        keep(std::move(e));
    }

    void take_work(std::function<void()> work) override
    {
        event e;
        e.work = std::move(work);
        keep(std::move(e));
    }
};

// A file read again whose first bytes and events are written already:
// they are passed over, the rest written straight through. The handler
// says the same of the same file.
struct skipping_capture final : output_capture {
    state& st;
    std::size_t skip_bytes;
    std::size_t skip_events;
    skipping_capture(state& s, std::size_t bytes, std::size_t events)
        : st(s), skip_bytes(bytes), skip_events(events)
    {
    }

    void take_bytes(const char* p, std::size_t n) override
    {
        const std::size_t skipped = std::min(n, skip_bytes);
        skip_bytes -= skipped;
        out_write(st.to, p + skipped, n - skipped);
    }
    bool passed_over()
    {
        if (skip_events == 0)
            return false;
        --skip_events;
        return true;
    }
    void take_message(std::string_view subject, std::string_view what) override
    {
        if (!passed_over())
            say(st, subject, what);
    }
    void take_work(std::function<void()> work) override
    {
        if (!passed_over())
            work();
    }
};

// Reads one file, writing through `out` (what it holds at the end is the
// caller's to pass on); the handler's outcome, and `lost` set when memory
// ran out.
file_outcome read_file(state& st, const item& it, output_buffer& out, unsigned jobs, bool& lost)
{
    file_sink sink{out, st.program.name, &st.program.noted};
    sink.jobs = jobs;
    const input_file file{it.name.c_str(), it.standard_input, it.outright};
    file_outcome outcome = file_outcome::trouble;
    try {
        outcome = st.handler(file, sink);
    } catch (const std::bad_alloc&) {
        lost = true;
    }
    lost = lost || sink.out_of_memory;
    return outcome;
}

// The writer reads a file in its turn, writing straight through; one that
// lost its output is read again from where its writing stopped.
void read_in_turn(state& st, const item& it, unsigned jobs)
{
    bool lost = false;
    if (it.bytes_written == 0 && it.events_written == 0) {
        count(st.run, read_file(st, it, st.to, jobs, lost));
        return;
    }
    std::unique_ptr<output_buffer> out(new (std::nothrow) output_buffer);
    if (!out) {
        count(st.run, file_outcome::trouble);
        return;
    }
    skipping_capture capture(st, it.bytes_written, it.events_written);
    out->capture = &capture;
    count(st.run, read_file(st, it, *out, 1, lost));
    flush_output(*out);
}

// Writes what a worker's file kept, in order with its messages and work.
// Its blocks are the caller's to give back.
void write_kept(state& st, kept_bytes& bytes, std::vector<event>& events)
{
    std::size_t at = 0, piece = 0, in_piece = 0; // bytes written; where they end
    auto write_to = [&](std::size_t to) {
        while (at < to) {
            const kept_piece& k = bytes.pieces[piece];
            const std::size_t n = std::min(to - at, k.used - in_piece);
            out_write(st.to, k.block.get() + in_piece, n);
            at += n;
            in_piece += n;
            if (in_piece == k.used) {
                ++piece;
                in_piece = 0;
            }
        }
    };
    for (event& e : events) {
        write_to(e.at);
        if (e.work)
            e.work();
        else
            say(st, e.subject, e.what);
    }
    write_to(bytes.size);
}

// Without the lock: an item written, made as new for the next, keeping
// what it holds in the way of memory for names and messages.
void recycle(item& it)
{
    std::string name = std::move(it.name);
    std::string what = std::move(it.what);
    std::vector<event> events = std::move(it.events);
    name.clear();
    what.clear();
    events.clear();
    it = item{};
    it.name = std::move(name);
    it.what = std::move(what);
    it.events = std::move(events);
}

// Under the lock: items written, to the store, as many as the window
// holds.
void store_items(state& st, std::unique_ptr<item>* items, std::size_t n)
{
    const std::size_t most = std::size_t{std::min(st.jobs, most_jobs)} * items_per_job;
    try {
        for (std::size_t k = 0; k < n && st.spare_items.size() < most; ++k)
            st.spare_items.push_back(std::move(items[k]));
    } catch (const std::bad_alloc&) {
        // The rest are freed.
    }
}

// Without the lock, by the writer: a name not looked up before its turn,
// looked up and read or said in it, as a serial run does.
void examine_in_turn(state& st, const item& it, unsigned jobs)
{
    const search_miss miss = miss_of(host::kind_of(it.name.c_str()));
    if (miss == search_miss::none) {
        read_in_turn(st, it, jobs);
        return;
    }
    say(st, it.name, miss_text(miss));
    st.run.name_missed = true;
}

// Without the lock, by the writer: an item taken off the front, written
// or read in its turn.
void write_item(state& st, item& front, unsigned jobs)
{
    switch (front.what_kind) {
    case item::kind::message:
        say(st, front.name, front.what);
        st.run.name_missed = true;
        break;
    case item::kind::alone_file:
        read_in_turn(st, front, st.jobs);
        break;
    case item::kind::worker_file:
        if (front.unexamined && (!front.taken || front.in_turn)) {
            examine_in_turn(st, front, jobs);
        } else if (!front.taken || (front.lost && !front.streamed)) {
            read_in_turn(st, front, jobs);
        } else {
            write_kept(st, front.bytes, front.events);
            out_write(st.to, front.tail, front.tail_size);
            count(st.run, front.outcome);
        }
        break;
    }
}

// Under the lock: whether an item behind the front can be written as it
// stands, without a read or a wait: a message, or a worker's file ended
// with its output kept.
bool written_as_kept(const item& it)
{
    return it.what_kind == item::kind::message ||
           (it.what_kind == item::kind::worker_file && it.taken && it.done && !it.lost);
}

// Under the lock: blocks of kept output back to the store.
void store_blocks(state& st, std::vector<std::unique_ptr<char[]>>& blocks)
{
    const std::size_t most = blocks_stored(st);
    for (std::unique_ptr<char[]>& b : blocks) {
        if (st.spare_blocks.size() >= most)
            break;
        st.spare_blocks.push_back(std::move(b));
    }
}

// After an item of argument `argument` was written: once standard output
// has failed, nothing more is read. Under the lock.
void note_stop(state& st, std::size_t argument)
{
    if (st.stopped || !output_stopped(st.to))
        return;
    st.stopped = true;
    st.stop_argument = argument;
    st.cancelled = true;
    wake_workers(st);
    wake_run_thread(st);
    wake_keepers(st);
}

// The writer's work, under `held`, with `writing` set: writes the front
// items while they are ready. It ends when the queue is empty (no writer
// then) or when the front is a file still being read, whose worker is
// then the writer.
void write_items(state& st, held_lock& held)
{
    while (!st.queue.empty()) {
        item& it = *st.queue.front();
        // A serial run would not get to it (but to the messages of the
        // argument it stopped in).
        const bool dropped =
            st.stopped && (it.what_kind != item::kind::message || it.argument != st.stop_argument);
        if (it.what_kind == item::kind::worker_file && it.taken && !it.done && !it.lost) {
            if (it.bytes.size == 0 && it.events.empty()) {
                it.streaming = true;
                wake_keepers(st);
                if (st.gated)
                    st.work_ready.notify_all(); // it may wait in a batch
                return;
            }
            kept_bytes bytes;
            std::vector<event> events;
            std::swap(bytes, it.bytes);
            events.swap(it.events);
            st.pending -= bytes.size;
            it.bytes_written += bytes.size;
            it.events_written += events.size();
            wake_gated(st);
            held.unlock();
            if (!dropped)
                write_kept(st, bytes, events);
            held.lock();
            give_back(st, bytes);
            continue;
        }
        if (it.what_kind == item::kind::worker_file && it.taken && !it.done) {
            // Lost: the rest of its output waits for its end.
            ++st.keepers_waiting;
            st.turn_come.wait(held, [&] { return it.done; });
            --st.keepers_waiting;
        }
        // The front item, and the ready ones behind it, taken in one turn of
        // the lock: the writer then takes it again once for many files.
        std::unique_ptr<item> batch[items_written];
        std::size_t taken = 0;
        do {
            std::unique_ptr<item> front = std::move(st.queue.front());
            st.queue.pop_front();
            st.taken_before -= std::min<std::size_t>(st.taken_before, 1);
            st.pending -= front->bytes.size + front->tail_size;
            if (front->what_kind == item::kind::worker_file && !front->taken)
                --st.untaken;
            batch[taken++] = std::move(front);
        } while (taken < items_written && !st.queue.empty() && written_as_kept(*st.queue.front()));
        // What no worker took is read here, with every job when no worker
        // is at work: a lone large file may use them.
        const unsigned jobs = st.workers.empty() ? st.jobs : 1;
        wake_gated(st);
        wake_run_thread(st); // room in the window
        held.unlock();
        std::vector<std::unique_ptr<char[]>> blocks; // for the store, once written
        for (std::size_t k = 0; k < taken; ++k) {
            item& front = *batch[k];
            // A serial run would not get to it (but to the messages of the
            // argument it stopped in).
            const bool dropped =
                st.stopped && (front.what_kind != item::kind::message || front.argument != st.stop_argument);
            if (!dropped) {
                write_item(st, front, jobs);
                if (!st.stopped && output_stopped(st.to)) {
                    held.lock();
                    note_stop(st, front.argument);
                    held.unlock();
                }
            }
            for (kept_piece& piece : front.bytes.pieces) {
                if (piece.block && piece.room == kept_block)
                    blocks.push_back(std::move(piece.block));
            }
            recycle(*batch[k]);
        }
        held.lock();
        store_blocks(st, blocks);
        store_items(st, batch, taken);
    }
    st.writing = false;
    wake_run_thread(st);
    wake_keepers(st);
}

} // namespace

namespace {

// Under the lock: the end of a worker's file. What its output left (in
// its tail, or else the `rest_size` bytes at `rest`) is kept with the
// rest, or written when its turn has come. True when the writing is then
// this thread's to go on with.
bool mark_ended(state& st, held_lock& held, item& it, const char* rest, std::size_t rest_size,
                file_outcome outcome, bool lost)
{
    if (st.cancelled || it.lost) {
        it.tail_size = 0;
    } else if (it.streaming && it.tail_size + rest_size > 0) {
        it.streamed = true;
        held.unlock();
        out_write(st.to, it.tail, it.tail_size);
        out_write(st.to, rest, rest_size);
        held.lock();
        it.tail_size = 0;
    } else {
        st.pending += it.tail_size;
        if (rest_size > 0) {
            try {
                keep_bytes(st, it.bytes, rest, rest_size);
                st.pending += rest_size;
            } catch (const std::bad_alloc&) {
                it.lost = true;
            }
        }
    }
    it.outcome = outcome;
    it.lost = it.lost || lost;
    it.done = true;
    if (!it.streaming)
        return false;
    it.streaming = false;
    return true;
}

// Under the lock, after files were marked ended: if the writing is this
// thread's or no one's, it writes on.
void write_on(state& st, held_lock& held, bool mine)
{
    wake_keepers(st); // a writer may wait for the end of a file that lost output
    if (mine) {
        write_items(st, held);
    } else if (!st.writing) {
        st.writing = true;
        write_items(st, held);
    }
}

// Under the lock: marks the ends of `ended`, in order, and empties it;
// whether the writing passed to this thread.
bool mark_all_ended(state& st, held_lock& held, ended_files& ended)
{
    bool mine = false;
    for (std::size_t k = 0; k < ended.count; ++k) {
        ended_file& e = ended.files[k];
        mine = mark_ended(st, held, *e.it, nothing, 0, e.outcome, e.lost) || mine;
        e = {};
    }
    ended.count = 0;
    return mine;
}

// Under the lock: the ends of `ended`, in order, told at once.
void tell_ended(state& st, held_lock& held, ended_files& ended)
{
    write_on(st, held, mark_all_ended(st, held, ended));
}

// Under `held`: takes the next files in order, a share of those waiting
// for each thread that could take some now, and reads them.
void read_some(state& st, held_lock& held, output_buffer& out)
{
    item* mine[files_taken];
    // Several only while little output waits: a batch of files whose
    // output turns out large would each keep theirs past the bound.
    const std::size_t n =
        st.pending < st.jobs * pending_per_job / 8
            ? std::clamp<std::size_t>(st.untaken / (std::size_t{st.idle} + 1), 1, files_taken)
            : 1;
    // Files are taken in order: the search starts behind those taken, not
    // at the front, which a long window would make a walk under the lock.
    std::size_t taken = 0;
    std::size_t at = st.taken_before;
    for (; at < st.queue.size() && taken < n; ++at) {
        item& i = *st.queue[at];
        if (i.what_kind == item::kind::worker_file && !i.taken) {
            i.taken = true;
            mine[taken++] = &i;
        }
    }
    st.taken_before = at;
    st.untaken -= taken;
    held.unlock();
    ended_files ended;
    for (std::size_t k = 0; k < taken; ++k) {
        item& it = *mine[k];
        if (ended.count > 0 && held.try_lock()) {
            tell_ended(st, held, ended);
            held.unlock();
        }
        // Its capture may tell the files before it, emptying `ended`: its
        // own end goes in after.
        ended_file e;
        e.it = &it;
        // A name not looked up yet is read here only if it names an
        // ordinary file: anything else (a pipe, which might not open until
        // its turn; a folder; nothing) waits for its turn.
        if (!st.stopped && it.unexamined && host::kind_of(it.name.c_str()) != host::entry_kind::regular)
            it.in_turn = true;
        if (st.stopped || it.in_turn) {
            // A serial run would not read it; its output is thrown away.
            e.outcome = file_outcome::trouble;
            ended.files[ended.count++] = e;
            continue;
        }
        item_capture capture(st, it, ended);
        out.used = 0;
        out.capture = &capture;
        e.outcome = read_file(st, it, out, 1, e.lost);
        if (out.used >= copied_unlocked)
            flush_output(out); // copied without the lock
        out.capture = nullptr;
        if (out.used <= item::tail_room) {
            // All it left is in its tail: told now if the lock is free,
            // else with the next. No other thread looks at the tail before.
            std::memcpy(it.tail, out.data, out.used);
            it.tail_size = out.used;
            out.used = 0;
            ended.files[ended.count++] = e;
            if (held.try_lock()) {
                tell_ended(st, held, ended);
                held.unlock();
            }
            continue;
        }
        held.lock();
        bool writes_on = mark_all_ended(st, held, ended);
        writes_on = mark_ended(st, held, it, out.data, out.used, e.outcome, e.lost) || writes_on;
        out.used = 0;
        write_on(st, held, writes_on);
        held.unlock();
    }
    held.lock();
    tell_ended(st, held, ended);
}

void work(state& st)
{
    struct buffer_release {
        ~buffer_release()
        {
            release_text_buffer();
        }
    } release;
    // Its files are opened and closed on it alone.
    host::own_file_table();
    // The buffer a worker's files write through, made once.
    std::unique_ptr<output_buffer> out(new (std::nothrow) output_buffer);
    held_lock held(st.lock);
    --st.idle;
    if (!out)
        return; // the others read what this one would have
    for (;;) {
        if (st.cancelled || (st.closing && st.untaken == 0))
            return;
        if (st.untaken == 0 || !may_take(st)) {
            ++st.idle;
            ++st.workers_waiting;
            st.work_ready.wait(held);
            --st.workers_waiting;
            --st.idle;
            continue;
        }
        read_some(st, held, *out);
    }
}

// Under the lock: more workers, while files wait for one and the jobs
// allow it (the run's own thread is one of them); none while a single file
// waits, so that a run of one file makes none.
void add_workers(state& st)
{
    const std::size_t most = std::min(st.jobs, most_jobs) - 1;
    while (!st.no_more_threads && st.workers.size() < most && st.untaken > st.idle &&
           (!st.workers.empty() || st.untaken >= 2)) {
        try {
            st.workers.emplace_back(work, std::ref(st));
            ++st.idle; // until it runs, so that it is not made twice
        } catch (const std::system_error&) {
            st.no_more_threads = true; // fewer workers, down to none
        } catch (const std::bad_alloc&) {
            st.no_more_threads = true;
        }
    }
}

// Hands the staged files over in one turn of the lock.
void publish(state& st, held_lock& held)
{
    if (st.staged.empty())
        return;
    for (auto& i : st.staged)
        st.queue.push_back(std::move(i));
    st.untaken += st.staged.size();
    st.staged.clear();
    wake_workers(st);
    if (st.jobs > 1)
        add_workers(st);
    (void)held;
}

// Under `held`, for the run's thread while the queue is longer than
// `below`: it writes if no one does, else reads files as one of the jobs,
// else sleeps until the queue has shrunk to `below` or the writing is free.
void help(state& st, held_lock& held, std::size_t below)
{
    if (!st.writing && !st.queue.empty()) {
        st.writing = true;
        write_items(st, held);
        return;
    }
    if (st.untaken > 0 && !st.cancelled && may_take(st)) {
        if (!st.own_buffer)
            st.own_buffer.reset(new (std::nothrow) output_buffer);
        if (st.own_buffer) {
            read_some(st, held, *st.own_buffer);
            return;
        }
    }
    st.run_waiting = true;
    st.run_waits_below = below;
    st.run_wake.wait(held);
    st.run_waiting = false;
}

// For the run's thread: an item from its share of the store, or a new one.
std::unique_ptr<item> new_item(state& st)
{
    if (st.own_spare_items.empty())
        return std::make_unique<item>();
    std::unique_ptr<item> it = std::move(st.own_spare_items.back());
    st.own_spare_items.pop_back();
    return it;
}

// Under the lock, for the run's thread: its share of the store, taken at
// once.
void take_spare_items(state& st)
{
    if (!st.own_spare_items.empty() || st.spare_items.empty())
        return;
    std::swap(st.own_spare_items, st.spare_items);
}

// A serial run (-j 1) writes each item as it comes, as the writer would
// at the front of an empty window, with no queue and no lock to pass.
void write_now(state& st, item& it)
{
    const bool dropped =
        st.stopped && (it.what_kind != item::kind::message || it.argument != st.stop_argument);
    if (dropped)
        return;
    write_item(st, it, 1);
    if (!st.stopped && output_stopped(st.to)) {
        held_lock held(st.lock);
        note_stop(st, it.argument);
    }
}

void add(state& st, std::unique_ptr<item> it)
{
    if (st.jobs == 1) {
        write_now(st, *it);
        recycle(*it);
        try {
            st.own_spare_items.push_back(std::move(it)); // taken again by the next
        } catch (const std::bad_alloc&) {
            // It is freed.
        }
        return;
    }
    const bool for_worker = it->what_kind == item::kind::worker_file;
    if (for_worker && st.jobs > 1) {
        // Files go over a few at a time: one turn of the lock serves them all.
        st.staged.push_back(std::move(it));
        if (st.staged.size() < files_staged)
            return;
    }
    held_lock held(st.lock);
    publish(st, held);
    take_spare_items(st);
    if (it) {
        st.queue.push_back(std::move(it));
        if (for_worker)
            ++st.untaken;
    }
    // Once the window is full, the run's thread helps until half of it is
    // written: it then stops once for many files, not once for each.
    const std::size_t most_waiting = std::size_t{std::min(st.jobs, most_jobs)} * items_per_job;
    if (st.queue.size() > most_waiting) {
        while (st.queue.size() > most_waiting / 2)
            help(st, held, most_waiting / 2);
    } else if (!st.writing) {
        st.writing = true;
        write_items(st, held);
    }
}

} // namespace

job_window::job_window(const file_handler& handler, const program_info& program, unsigned jobs,
                       run_outcome& run, output_buffer& to)
    : s(std::make_unique<state>(handler, program, std::clamp(jobs, 1u, most_jobs), run, to))
{
}

job_window::~job_window()
{
    {
        std::lock_guard held(s->lock);
        s->closing = true;
        s->cancelled = true;
        s->work_ready.notify_all();
        s->turn_come.notify_all();
    }
    for (std::thread& t : s->workers)
        t.join();
}

void add_message(job_window& w, std::size_t argument, std::string_view subject, std::string_view what)
{
    std::unique_ptr<item> it = new_item(*w.s);
    it->argument = argument;
    it->name = subject;
    it->what = what;
    add(*w.s, std::move(it));
}

void add_file(job_window& w, std::size_t argument, const input_file& file)
{
    std::unique_ptr<item> it = new_item(*w.s);
    it->argument = argument;
    it->name = file.name;
    it->standard_input = file.standard_input;
    it->outright = file.outright;
    // Standard input and pipes are read in their turn, one at a time; so is
    // anything named outright that is not an ordinary file now. A name not
    // looked up yet is, by the worker that takes it.
    it->what_kind = item::kind::worker_file;
    it->unexamined = file.unexamined;
    if (file.standard_input || (w.s->jobs > 1 && file.outright && !file.seen_regular && !file.unexamined &&
                                host::kind_of(file.name) != host::entry_kind::regular))
        it->what_kind = item::kind::alone_file;
    add(*w.s, std::move(it));
}

bool window_stopped(const job_window& w)
{
    return w.s->stopped;
}

void drain_window(job_window& w)
{
    state& st = *w.s;
    held_lock held(st.lock);
    publish(st, held);
    while (!st.queue.empty())
        help(st, held, 0);
    st.closing = true;
    st.work_ready.notify_all();
}

unsigned default_jobs()
{
    return host::processors_available(); // at least 1
}
