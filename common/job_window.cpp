#include "job_window.h"

#include "host/directory.h"
#include "host/host.h"
#include "search/file_search.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstring>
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
//
// Memory. Nothing the window does for itself can fail for memory: the
// queue's slots, the buffers of a file read again and the workers' are had
// when it is made or when a worker starts, and what it keeps for later
// (blocks of output, items) goes back to stores linked through their own
// bytes. A file whose reading ahead of its turn runs out of memory, or
// whose output cannot be kept, is starved: what it kept is let go and it is
// read again in its turn, after make_room: every file being read ahead is
// let go too (read again in its turn), the stores are emptied, half as
// many threads read ahead from then on (down to none, the serial path),
// and the writer waits until the others' handlers have ended, and reads
// it while no one reads ahead. A file the writer reads in its turn that
// runs out is read so once more, past what it wrote. Only what runs out
// then is the file's own, and its handler says so, as a serial run does.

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

// What a job costs of a bounded address space: its thread's stack (far
// more than the readings need), its buffers and kept output (1 MiB, as
// above), and room for an ordinary file's reading. And what a pool of the
// allocator reserves for the threads that use it.
constexpr std::size_t thread_stack = std::size_t{1} << 20;
constexpr std::uint64_t cost_per_job = std::uint64_t{4} << 20;
constexpr std::uint64_t pool_reserve = std::uint64_t{64} << 20;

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
    bool lost = false;      // what it kept is let go: it is read again in its turn
    bool starved = false;   // and that for a lack of memory of its own: room is made first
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
    // Of its output, what was written before it ended (kept, or straight
    // through): a file read again passes over as much.
    std::size_t bytes_written = 0;
    std::size_t events_written = 0;
    file_outcome outcome = file_outcome::clean;
    const void* reader = nullptr; // the thread that took it (see reader_here)
    item* next_spare = nullptr;   // in a store of items
};

// Blocks of kept output not in use, linked through their own first bytes,
// so that one given back needs no memory.
struct block_store {
    char* first = nullptr;
    std::size_t count = 0;

    block_store() = default;
    block_store(const block_store&) = delete;
    block_store& operator=(const block_store&) = delete;
    ~block_store()
    {
        clear();
    }
    void push(std::unique_ptr<char[]> block)
    {
        char* p = block.release();
        std::memcpy(p, &first, sizeof first);
        first = p;
        ++count;
    }
    std::unique_ptr<char[]> pop() // null when empty
    {
        if (first == nullptr)
            return nullptr;
        char* p = first;
        std::memcpy(&first, p, sizeof first);
        --count;
        return std::unique_ptr<char[]>(p);
    }
    void clear()
    {
        while (pop()) {
        }
    }
};

// Items written, kept for the next ones, linked through themselves.
struct item_store {
    item* first = nullptr;
    std::size_t count = 0;

    item_store() = default;
    item_store(const item_store&) = delete;
    item_store& operator=(const item_store&) = delete;
    ~item_store()
    {
        clear();
    }
    void push(std::unique_ptr<item> it)
    {
        it->next_spare = first;
        first = it.release();
        ++count;
    }
    std::unique_ptr<item> pop() // null when empty
    {
        if (first == nullptr)
            return nullptr;
        item* it = first;
        first = it->next_spare;
        it->next_spare = nullptr;
        --count;
        return std::unique_ptr<item>(it);
    }
    void clear()
    {
        while (pop()) {
        }
    }
    void swap(item_store& other) noexcept
    {
        std::swap(first, other.first);
        std::swap(count, other.count);
    }
};

// The items in the run's order: a ring of slots had when the window is
// made, as many as the window ever holds (see add), so that handing an
// item over needs no memory.
struct item_ring {
    std::unique_ptr<std::unique_ptr<item>[]> slots;
    std::size_t room = 0, first = 0, count = 0;

    explicit item_ring(std::size_t n) : slots(new std::unique_ptr<item>[n]), room(n) {}
    bool empty() const
    {
        return count == 0;
    }
    std::size_t size() const
    {
        return count;
    }
    item& operator[](std::size_t k)
    {
        return *slots[(first + k) % room];
    }
    item& front()
    {
        return *slots[first];
    }
    void push_back(std::unique_ptr<item> it)
    {
        slots[(first + count) % room] = std::move(it);
        ++count;
    }
    std::unique_ptr<item> pop_front()
    {
        std::unique_ptr<item> it = std::move(slots[first]);
        first = (first + 1) % room;
        --count;
        return it;
    }
};

// Items that may wait in a window of `jobs`, and the slots it has: those,
// and the staged files and one item more that go in before its thread
// helps.
std::size_t most_waiting_for(unsigned jobs)
{
    return std::size_t{std::min(jobs, most_jobs)} * items_per_job;
}

std::size_t ring_room(unsigned jobs)
{
    return jobs == 1 ? 1 : most_waiting_for(jobs) + files_staged + 2;
}

// Set while a thread is in a handler for a file ahead of its turn.
thread_local bool reading_ahead_here = false;

// Where each thread's own, to tell the files it took from others'.
thread_local const char reader_here = 0;

} // namespace

struct job_window::state {
    const file_handler& handler;
    const program_info& program;
    run_outcome& run; // the writer's
    unsigned jobs;
    output_buffer& to;  // where the items are written
    scan_kernel kernel; // the run's, for every handler

    std::mutex lock;
    // Each wait has its own, so that a change wakes only who waits for it.
    std::condition_variable work_ready; // idle workers: files to read
    std::condition_variable run_wake;   // the run's thread: room in the window, or no writer
    std::condition_variable turn_come;  // a worker whose kept output reached the bound
    std::condition_variable quiet;      // make_room: the handlers ahead of their turn have ended
    unsigned workers_waiting = 0;
    bool gated = false; // a worker waits for the output ended to shrink
    bool run_waiting = false;
    std::size_t run_waits_below = 0; // the run's thread waits for the queue to shrink to this
    unsigned keepers_waiting = 0;

    item_ring queue;              // in the run's order
    std::size_t untaken = 0;      // files no one reads yet
    std::size_t taken_before = 0; // items at the front that no worker may take: taken files, messages
    std::size_t pending = 0;      // bytes kept in the items
    unsigned idle = 0;            // workers waiting for a file, or not yet running
    bool writing = false;         // a thread is the writer, or the front file's worker writes through
    bool closing = false;         // no more items will come
    bool cancelled = false;       // output has stopped: nothing more is read
    bool no_more_threads = false;
    std::vector<std::thread> workers;

    // Memory: the threads that may read files ahead of their turn (the
    // run's own is number 0, the workers 1 and up), halved each time room
    // is made; while `held_off` is not 0, none does (room is being made,
    // or a starved file is read alone). `room_made` counts the times, for
    // a worker's files taken before.
    unsigned active;
    unsigned held_off = 0;
    std::atomic<unsigned> room_made{0};
    std::atomic<unsigned> reading_ahead{0}; // threads in a handler for a file ahead of its turn
    std::atomic<unsigned> quieting{0};      // threads in make_room waiting for them
    std::unique_ptr<output_buffer> again;   // for a file read again past what it wrote

    // The writer's: standard output failed while an item of argument
    // `stop_argument` was written. Read by the run's thread as it looks
    // for files.
    std::atomic<bool> stopped{false};
    std::size_t stop_argument = 0;

    block_store spare_blocks; // for kept output
    // Items written, for the next ones: an item made on the run's thread
    // and freed on the writer's would cost both a turn of the allocator's
    // lock.
    item_store spare_items;

    // The run's thread's own.
    std::array<std::unique_ptr<item>, files_staged> staged; // files not yet handed over
    std::size_t staged_count = 0;
    item_store own_spare_items;                // taken from spare_items
    std::unique_ptr<output_buffer> own_buffer; // for the files it reads as a job

    state(const file_handler& h, const program_info& p, unsigned j, run_outcome& r, output_buffer& t,
          scan_kernel k)
        : handler(h), program(p), run(r), jobs(j), to(t), kernel(k), queue(ring_room(j)), active(j)
    {
        if (j > 1) {
            workers.reserve(std::min(j, most_jobs) - 1);
            again.reset(new output_buffer);
        }
    }
};

namespace {

using state = job_window::state;
using held_lock = std::unique_lock<std::mutex>;

// Where a handler of the run writes, through `out`.
file_sink sink_of(const state& st, output_buffer& out)
{
    file_sink sink{out, st.program.name, &st.program.noted};
    sink.kernel = st.kernel;
    return sink;
}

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

// What the files ended before their turn may keep: for each thread that
// reads ahead.
std::size_t pending_bound(const state& st)
{
    return std::size_t{std::max(st.active, 1u)} * pending_per_job;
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
    if (st.gated && st.pending <= pending_bound(st) / 2) {
        st.gated = false;
        st.work_ready.notify_all();
    }
}

// Under the lock: whether thread number `index` may take more files now.
bool may_take(state& st, unsigned index)
{
    if (st.held_off > 0 || index >= st.active)
        return false;
    if (st.pending < pending_bound(st))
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
    file_sink sink = sink_of(st, st.to);
    tell(sink, subject, what);
}

void write_items(state& st, held_lock& held);

// The most blocks the store keeps: as many as the bound may need again.
std::size_t blocks_stored(const state& st)
{
    return std::size_t{st.jobs} * ((pending_per_job + kept_per_file) / kept_block + 4);
}

// Under the lock: a block of the store's size back to it, while it holds
// fewer than the bound may need again; freed otherwise.
void store_block(state& st, std::unique_ptr<char[]> block)
{
    if (block && st.spare_blocks.count < blocks_stored(st))
        st.spare_blocks.push(std::move(block));
}

// Under the lock: the blocks of `k` back to the store.
void give_back(state& st, kept_bytes& k)
{
    for (kept_piece& piece : k.pieces) {
        if (piece.room == kept_block)
            store_block(st, std::move(piece.block));
    }
    k = {};
}

// Under the lock: what `it` kept is let go, and it is read again in its
// turn; `starved` when that is for a lack of memory of its own.
void lose(state& st, item& it, bool starved)
{
    it.starved = it.starved || starved;
    if (it.lost)
        return;
    it.lost = true;
    st.pending -= it.bytes.size;
    give_back(st, it.bytes);
    std::vector<event>().swap(it.events);
    if (it.done) {
        st.pending -= it.tail_size;
        it.tail_size = 0;
    }
    wake_gated(st);
    wake_keepers(st); // a worker may wait for room it will not need
}

// Under the lock: adds `n` bytes to what `it` keeps, counting them as they
// are kept; throws bad_alloc when a block cannot be had, what was kept
// before then counted.
void keep_bytes(state& st, item& it, const char* p, std::size_t n)
{
    kept_bytes& k = it.bytes;
    // A small file's output, the most common, takes a piece of its size.
    if (k.pieces.empty() && n < kept_block / 8) {
        k.pieces.push_back({std::unique_ptr<char[]>(new char[n]), n, n});
        std::memcpy(k.pieces.back().block.get(), p, n);
        k.size = n;
        st.pending += n;
        return;
    }
    while (n > 0) {
        if (k.pieces.empty() || k.pieces.back().used == k.pieces.back().room) {
            std::unique_ptr<char[]> b = st.spare_blocks.pop();
            if (!b)
                b.reset(new char[kept_block]);
            k.pieces.push_back({std::move(b), 0});
        }
        kept_piece& last = k.pieces.back();
        const std::size_t m = std::min(n, last.room - last.used);
        std::memcpy(last.block.get() + last.used, p, m);
        last.used += m;
        k.size += m;
        st.pending += m;
        p += m;
        n -= m;
    }
}

// A worker's files that have ended but whose end is not yet told under
// the lock, what their output left in their tails: a worker that finds the
// lock taken reads on and tells them all at once.
struct ended_file {
    item* it = nullptr;
    file_outcome outcome = file_outcome::clean;
    bool starved = false;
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

    // Under the lock, its turn come: `n` bytes written straight through.
    void write_through(held_lock& held, const char* p, std::size_t n)
    {
        it.bytes_written += n;
        held.unlock();
        out_write(st.to, p, n);
    }

    void take_bytes(const char* p, std::size_t n) override
    {
        held_lock held(st.lock);
        tell_earlier(held);
        if (!room_for(held, n))
            return;
        if (it.streaming) {
            write_through(held, p, n);
            return;
        }
        if (n < copied_unlocked) {
            try {
                keep_bytes(st, it, p, n);
            } catch (const std::bad_alloc&) {
                lose(st, it, true);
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
                fresh.pieces.push_back({st.spare_blocks.pop(), std::min(left, kept_block)});
        } catch (const std::bad_alloc&) {
            st.pending -= n;
            give_back(st, fresh);
            lose(st, it, true);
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
        if (had && !st.cancelled && !it.lost && !it.streaming) {
            // Room for the pieces in the item's list, which the writer may
            // have taken meanwhile.
            try {
                it.bytes.pieces.reserve(it.bytes.pieces.size() + fresh.pieces.size());
            } catch (const std::bad_alloc&) {
                had = false;
            }
        }
        if (!had || st.cancelled || it.lost) {
            if (!had)
                lose(st, it, true);
            give_back(st, fresh);
            return;
        }
        if (it.streaming) {
            // Its turn came meanwhile, with nothing kept before these.
            give_back(st, fresh);
            write_through(held, p, n);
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
            ++it.events_written;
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
            lose(st, it, true);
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
            lose(st, it, true);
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
// says the same of the same file, as far as its memory lasts: should it
// run out for the last time before it gets as far as what was written,
// that line is ended and what it says of its lack is written after it.
struct skipping_capture final : output_capture {
    state& st;
    std::size_t skip_bytes;
    std::size_t skip_events;
    bool line_open;                              // what was written ends inside a line
    std::size_t bytes_seen = 0, events_seen = 0; // all it was handed, passed over or not
    skipping_capture(state& s, std::size_t bytes, std::size_t events, bool open)
        : st(s), skip_bytes(bytes), skip_events(events), line_open(open)
    {
    }

    void take_shortage() override
    {
        if (skip_bytes == 0)
            return;
        if (line_open)
            out_char(st.to, '\n');
        skip_bytes = skip_events = 0;
    }

    void take_bytes(const char* p, std::size_t n) override
    {
        const std::size_t skipped = std::min(n, skip_bytes);
        skip_bytes -= skipped;
        bytes_seen += n;
        out_write(st.to, p + skipped, n - skipped);
    }
    bool passed_over()
    {
        ++events_seen;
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

// Calls the handler on `file`, through `sink`. Memory it could not have
// and did not say so of itself is taken as said: the file is read again
// where the sink allows it, else it is said here.
file_outcome call_handler(state& st, const input_file& file, file_sink& sink)
{
    try {
        return st.handler(file, sink);
    } catch (const std::bad_alloc&) {
        if (!memory_ran_out(sink, !file.standard_input))
            tell(sink, file.name, "out of memory");
        return file_outcome::trouble;
    }
}

// Reads a worker's file ahead of its turn, writing through `out` (what it
// holds at the end is the caller's to pass on); the handler's outcome, and
// `starved` set when memory ran out.
file_outcome read_ahead(state& st, const item& it, output_buffer& out, bool& starved)
{
    file_sink sink = sink_of(st, out);
    sink.may_retry = true;
    const input_file file{it.name.c_str(), it.standard_input, it.outright};
    ++st.reading_ahead;
    reading_ahead_here = true;
    const file_outcome outcome = call_handler(st, file, sink);
    reading_ahead_here = false;
    if (--st.reading_ahead <= 1 && st.quieting > 0) {
        // make_room waits for this: told under the lock, so that it cannot
        // miss it.
        std::lock_guard held(st.lock);
        st.quiet.notify_all();
    }
    starved = sink.read_again;
    return outcome;
}

// Under `held`, memory having run short: half as many threads read ahead
// of their turn from now on, every file taken ahead of its turn but the
// one written straight through is let go (read again in its turn), the
// stores are emptied, and the caller waits until no other thread is in a
// handler for a file ahead of its turn, so that what they held is back.
void make_room(state& st, held_lock& held)
{
    st.active /= 2;
    ++st.room_made;
    for (std::size_t k = 0; k < st.queue.size(); ++k) {
        item& it = st.queue[k];
        if (it.what_kind == item::kind::worker_file && it.taken && !it.streaming)
            lose(st, it, false);
    }
    st.spare_blocks.clear();
    st.spare_items.clear();
    const unsigned self = reading_ahead_here ? 1 : 0;
    ++st.held_off;
    ++st.quieting;
    st.quiet.wait(held, [&] { return st.reading_ahead <= self; });
    --st.quieting;
    --st.held_off;
    wake_workers(st);
}

// One reading of a file in its turn, by the writer, on `jobs` threads:
// straight through, or past what an earlier reading wrote. True when memory
// ran out and it is to be read again, what it wrote then counted in `it`.
bool read_through(state& st, item& it, unsigned jobs, bool may_retry, file_outcome& outcome)
{
    const input_file file{it.name.c_str(), it.standard_input, it.outright};
    if (it.bytes_written == 0 && it.events_written == 0) {
        const std::uint64_t start = st.to.passed + st.to.used;
        file_sink sink = sink_of(st, st.to);
        sink.jobs = jobs;
        sink.may_retry = may_retry;
        outcome = call_handler(st, file, sink);
        if (!sink.read_again)
            return false;
        it.bytes_written = static_cast<std::size_t>(st.to.passed + st.to.used - start);
        it.events_written = sink.told;
        return true;
    }
    // The last byte written of it: the writer has written nothing since.
    const char last = st.to.used > 0 ? st.to.data[st.to.used - 1] : st.to.last;
    output_buffer& out = *st.again;
    skipping_capture capture(st, it.bytes_written, it.events_written, last != '\n' && last != '\f');
    out.used = 0;
    out.capture = &capture;
    file_sink sink = sink_of(st, out);
    sink.may_retry = may_retry;
    outcome = call_handler(st, file, sink);
    flush_output(out);
    out.capture = nullptr;
    if (!sink.read_again)
        return false;
    // It may have got further than the reading before, or not as far.
    it.bytes_written = std::max(it.bytes_written, capture.bytes_seen);
    it.events_written = std::max(it.events_written, capture.events_seen);
    return true;
}

// The writer reads a file in its turn. One whose memory ran out before
// (ahead of its turn, or in it) is read again, from where its writing
// stopped, alone: room is made first, and no one reads ahead meanwhile.
// Standard input cannot be read again; nor can a window of one job make
// room.
void read_in_turn(state& st, item& it, unsigned jobs)
{
    file_outcome outcome = file_outcome::trouble;
    const bool may_retry = st.jobs > 1 && !it.standard_input;
    if (!it.starved && read_through(st, it, jobs, may_retry, outcome))
        it.starved = true;
    if (it.starved) {
        held_lock held(st.lock);
        make_room(st, held);
        ++st.held_off;
        held.unlock();
        read_through(st, it, 1, false, outcome);
        held.lock();
        --st.held_off;
        wake_workers(st);
    }
    count(st.run, outcome);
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
    const std::size_t most = most_waiting_for(st.jobs);
    for (std::size_t k = 0; k < n && st.spare_items.count < most; ++k)
        st.spare_items.push(std::move(items[k]));
}

// Without the lock, by the writer: a name not looked up before its turn,
// looked up and read or said in it, as a serial run does.
void examine_in_turn(state& st, item& it, unsigned jobs)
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
        } else if (!front.taken || front.lost) {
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

// Whether a serial run would not get to an item, standard output having
// failed (but to the messages of the argument it stopped in).
bool dropped(const state& st, const item& it)
{
    return st.stopped && (it.what_kind != item::kind::message || it.argument != st.stop_argument);
}

// The writer's work, under `held`, with `writing` set: writes the front
// items while they are ready. It ends when the queue is empty (no writer
// then) or when the front is a file still being read, whose worker is
// then the writer.
void write_items(state& st, held_lock& held)
{
    while (!st.queue.empty()) {
        item& it = st.queue.front();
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
            const bool drop = dropped(st, it);
            held.unlock();
            if (!drop)
                write_kept(st, bytes, events);
            held.lock();
            give_back(st, bytes);
            continue;
        }
        if (it.what_kind == item::kind::worker_file && it.taken && !it.done) {
            // Lost: the rest of its output waits for its end. Its end, if
            // this thread is to read or tell it, writes on from there.
            if (it.reader == &reader_here)
                break;
            ++st.keepers_waiting;
            st.turn_come.wait(held, [&] { return it.done; });
            --st.keepers_waiting;
        }
        // The front item, and the ready ones behind it, taken in one turn of
        // the lock: the writer then takes it again once for many files.
        std::unique_ptr<item> batch[items_written];
        std::size_t taken = 0;
        do {
            std::unique_ptr<item> front = st.queue.pop_front();
            st.taken_before -= std::min<std::size_t>(st.taken_before, 1);
            st.pending -= front->bytes.size + front->tail_size;
            if (front->what_kind == item::kind::worker_file && !front->taken)
                --st.untaken;
            batch[taken++] = std::move(front);
        } while (taken < items_written && !st.queue.empty() && written_as_kept(st.queue.front()));
        // What no worker took is read here, with every job when no worker
        // is at work: a lone large file may use them.
        const unsigned jobs = st.workers.empty() ? st.jobs : 1;
        wake_gated(st);
        wake_run_thread(st); // room in the window
        held.unlock();
        block_store blocks; // for the store, once written
        for (std::size_t k = 0; k < taken; ++k) {
            item& front = *batch[k];
            if (!dropped(st, front)) {
                write_item(st, front, jobs);
                if (!st.stopped && output_stopped(st.to)) {
                    held.lock();
                    note_stop(st, front.argument);
                    held.unlock();
                }
            }
            for (kept_piece& piece : front.bytes.pieces) {
                if (piece.block && piece.room == kept_block)
                    blocks.push(std::move(piece.block));
            }
            recycle(front);
        }
        held.lock();
        while (std::unique_ptr<char[]> b = blocks.pop())
            store_block(st, std::move(b));
        store_items(st, batch, taken);
    }
    st.writing = false;
    wake_run_thread(st);
    wake_keepers(st);
}

// Under the lock: the end of a worker's file. What its output left (in
// its tail, or else the `rest_size` bytes at `rest`) is kept with the
// rest, or written when its turn has come. True when the writing is then
// this thread's to go on with.
bool mark_ended(state& st, held_lock& held, item& it, const char* rest, std::size_t rest_size,
                file_outcome outcome, bool starved)
{
    if (starved)
        lose(st, it, true);
    if (st.cancelled || it.lost) {
        it.tail_size = 0;
    } else if (it.streaming && it.tail_size + rest_size > 0) {
        it.bytes_written += it.tail_size + rest_size;
        held.unlock();
        out_write(st.to, it.tail, it.tail_size);
        out_write(st.to, rest, rest_size);
        held.lock();
        it.tail_size = 0;
    } else {
        st.pending += it.tail_size;
        if (rest_size > 0) {
            try {
                keep_bytes(st, it, rest, rest_size);
            } catch (const std::bad_alloc&) {
                lose(st, it, true);
            }
        }
    }
    it.outcome = outcome;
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
        mine = mark_ended(st, held, *e.it, nothing, 0, e.outcome, e.starved) || mine;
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
        st.pending < pending_bound(st) / 8
            ? std::clamp<std::size_t>(st.untaken / (std::size_t{st.idle} + 1), 1, files_taken)
            : 1;
    // Files are taken in order: the search starts behind those taken, not
    // at the front, which a long window would make a walk under the lock.
    std::size_t taken = 0;
    std::size_t at = st.taken_before;
    for (; at < st.queue.size() && taken < n; ++at) {
        item& i = st.queue[at];
        if (i.what_kind == item::kind::worker_file && !i.taken) {
            i.taken = true;
            i.reader = &reader_here;
            mine[taken++] = &i;
        }
    }
    st.taken_before = at;
    st.untaken -= taken;
    // Room made after this lets go of the files taken, but one whose turn
    // has come.
    const unsigned room_made = st.room_made;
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
        // Room made since lets go of it, unless its turn had come.
        bool let_go = false;
        if (st.room_made != room_made) {
            held.lock();
            let_go = it.lost;
            held.unlock();
        }
        if (st.stopped || it.in_turn || let_go) {
            // A serial run would not read it, it waits for its turn, or it
            // was let go: what it says here is thrown away.
            e.outcome = file_outcome::trouble;
            ended.files[ended.count++] = e;
            continue;
        }
        item_capture capture(st, it, ended);
        out.used = 0;
        out.capture = &capture;
        e.outcome = read_ahead(st, it, out, e.starved);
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
        writes_on = mark_ended(st, held, it, out.data, out.used, e.outcome, e.starved) || writes_on;
        out.used = 0;
        write_on(st, held, writes_on);
        held.unlock();
    }
    held.lock();
    tell_ended(st, held, ended);
}

void work(state& st, unsigned index)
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
        if (st.untaken == 0 || !may_take(st, index)) {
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
    const std::size_t most = std::min(st.active, most_jobs);
    while (!st.no_more_threads && st.workers.size() + 1 < most && st.untaken > st.idle &&
           (!st.workers.empty() || st.untaken >= 2)) {
        try {
            st.workers.emplace_back(work, std::ref(st), static_cast<unsigned>(st.workers.size() + 1));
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
    if (st.staged_count == 0)
        return;
    for (std::size_t k = 0; k < st.staged_count; ++k)
        st.queue.push_back(std::move(st.staged[k]));
    st.untaken += st.staged_count;
    st.staged_count = 0;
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
    if (st.untaken > 0 && !st.cancelled && may_take(st, 0)) {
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

// For the run's thread: an item from its share of the store, or a new one;
// null when none can be had.
std::unique_ptr<item> new_item(state& st)
{
    if (std::unique_ptr<item> it = st.own_spare_items.pop())
        return it;
    return std::unique_ptr<item>(new (std::nothrow) item);
}

// Under the lock, for the run's thread: its share of the store, taken at
// once.
void take_spare_items(state& st)
{
    if (st.own_spare_items.first == nullptr)
        st.own_spare_items.swap(st.spare_items);
}

// A serial run (-j 1) writes each item as it comes, as the writer would
// at the front of an empty window, with no queue and no lock to pass.
void write_now(state& st, item& it)
{
    if (dropped(st, it))
        return;
    write_item(st, it, 1);
    if (!st.stopped && output_stopped(st.to)) {
        held_lock held(st.lock);
        note_stop(st, it.argument);
    }
}

// For the run's thread: everything handed over so far written, and no
// one writing any more.
void drain(state& st)
{
    held_lock held(st.lock);
    publish(st, held);
    while (!st.queue.empty() || st.writing)
        help(st, held, 0);
}

void add(state& st, std::unique_ptr<item> it)
{
    if (st.jobs == 1) {
        write_now(st, *it);
        recycle(*it);
        st.own_spare_items.push(std::move(it)); // taken again by the next
        return;
    }
    const bool for_worker = it->what_kind == item::kind::worker_file;
    if (for_worker) {
        // Files go over a few at a time: one turn of the lock serves them all.
        st.staged[st.staged_count++] = std::move(it);
        if (st.staged_count < files_staged)
            return;
    }
    held_lock held(st.lock);
    publish(st, held);
    take_spare_items(st);
    if (it)
        st.queue.push_back(std::move(it));
    // Once the window is full, the run's thread helps until half of it is
    // written: it then stops once for many files, not once for each. Its
    // bound shrinks with the threads that read ahead.
    const std::size_t most_waiting = most_waiting_for(std::max(st.active, 1u));
    if (st.queue.size() > most_waiting) {
        while (st.queue.size() > most_waiting / 2)
            help(st, held, most_waiting / 2);
    } else if (!st.writing) {
        st.writing = true;
        write_items(st, held);
    }
}

// For the run's thread, when no item can be had for `file` even once room
// is made: everything before it written, it is looked up and read here, in
// its turn, as a serial run reads it.
void read_alone(state& st, std::size_t argument, const input_file& file)
{
    drain(st);
    if (st.stopped)
        return;
    if (file.unexamined) {
        const search_miss miss = miss_of(host::kind_of(file.name));
        if (miss != search_miss::none) {
            say(st, file.name, miss_text(miss));
            st.run.name_missed = true;
            return;
        }
    }
    file_sink sink = sink_of(st, st.to);
    count(st.run, call_handler(st, file, sink));
    if (output_stopped(st.to)) {
        held_lock held(st.lock);
        note_stop(st, argument);
    }
}

// The same for a message.
void say_alone(state& st, std::size_t argument, std::string_view subject, std::string_view what)
{
    drain(st);
    if (st.stopped && argument != st.stop_argument)
        return;
    say(st, subject, what);
    st.run.name_missed = true;
}

} // namespace

job_window::job_window(const file_handler& handler, const program_info& program, unsigned jobs,
                       run_outcome& run, scan_kernel kernel, output_buffer& to)
{
    jobs = std::clamp(jobs, 1u, most_jobs);
    try {
        s = std::make_unique<state>(handler, program, jobs, run, to, kernel);
    } catch (const std::bad_alloc&) {
        // The serial window needs none of the threads' room.
        if (jobs == 1)
            throw;
        s = std::make_unique<state>(handler, program, 1u, run, to, kernel);
    }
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
    state& st = *w.s;
    for (int attempt = 0; attempt < 2; ++attempt) {
        std::unique_ptr<item> it = new_item(st);
        try {
            if (it) {
                it->argument = argument;
                it->name = subject;
                it->what = what;
                add(st, std::move(it));
                return;
            }
        } catch (const std::bad_alloc&) {
        }
        make_room(w);
    }
    say_alone(st, argument, subject, what);
}

void add_file(job_window& w, std::size_t argument, const input_file& file)
{
    state& st = *w.s;
    for (int attempt = 0; attempt < 2; ++attempt) {
        std::unique_ptr<item> it = new_item(st);
        try {
            if (it) {
                it->name = file.name;
                it->argument = argument;
                it->standard_input = file.standard_input;
                it->outright = file.outright;
                // Standard input and pipes are read in their turn, one at a
                // time; so is anything named outright that is not an
                // ordinary file now. A name not looked up yet is, by the
                // worker that takes it.
                it->what_kind = item::kind::worker_file;
                it->unexamined = file.unexamined;
                if (file.standard_input ||
                    (st.jobs > 1 && file.outright && !file.seen_regular && !file.unexamined &&
                     host::kind_of(file.name) != host::entry_kind::regular))
                    it->what_kind = item::kind::alone_file;
                add(st, std::move(it));
                return;
            }
        } catch (const std::bad_alloc&) {
        }
        make_room(w);
    }
    read_alone(st, argument, file);
}

void make_room(job_window& w)
{
    state& st = *w.s;
    held_lock held(st.lock);
    make_room(st, held);
    held.unlock();
    st.own_spare_items.clear();
}

bool window_stopped(const job_window& w)
{
    return w.s->stopped;
}

void drain_window(job_window& w)
{
    state& st = *w.s;
    drain(st);
    held_lock held(st.lock);
    st.closing = true;
    st.work_ready.notify_all();
}

unsigned default_jobs()
{
    return host::processors_available(); // at least 1
}

unsigned jobs_within_memory(unsigned jobs)
{
    jobs = std::max(jobs, 1u);
    const std::uint64_t left = host::address_space_left();
    if (left == 0)
        return jobs;
    const std::uint64_t fit = std::min<std::uint64_t>(jobs, left / 2 / cost_per_job);
    host::bound_threads(thread_stack,
                        static_cast<unsigned>(std::min<std::uint64_t>(fit, left / 8 / pool_reserve)));
    return static_cast<unsigned>(std::max<std::uint64_t>(fit, 1));
}
