// The threads that work on the slices of one large file while the caller's
// thread takes what each leaves, in order: the one way the tools cut a file
// (balance's and nestlist's count in slices.cpp, nestlist's listing,
// nestcheck's first check). Slices are handed out in order, at most
// `window` ahead of the one being taken, so that what waits stays bounded
// however large the file. What a slice's work leaves is the caller's, in
// slots it keeps (slice k in slot k % window), read and written under
// `lock`; `progress` wakes the taker, `room` the workers.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

struct slice_runner {
    static constexpr std::size_t none = static_cast<std::size_t>(-1);

    const std::size_t count;  // slices
    const std::size_t window; // handed out ahead of the one taken, at most
    std::mutex lock;
    std::condition_variable progress; // the taker: a slice's work went on, or ended
    std::condition_variable room;     // the workers: a slot is free, or the work ends
    std::size_t next = 0;             // the next slice to hand out
    std::size_t taken = 0;            // slices taken, their slots free
    bool stopped = false;
    unsigned waiting = 0; // workers waiting for room
    std::vector<std::thread> threads;

    slice_runner(std::size_t slices, std::size_t ahead) : count(slices), window(ahead) {}
    slice_runner(const slice_runner&) = delete;
    slice_runner& operator=(const slice_runner&) = delete;
    ~slice_runner()
    {
        stop();
    }

    // Under the lock: whether slice `next` may be handed out now.
    bool may_hand_out() const
    {
        return !stopped && next < count && next < taken + window;
    }

    // Under `held`, for a worker: the next slice, once its slot is free;
    // none once the work has ended.
    std::size_t wait_for_slice(std::unique_lock<std::mutex>& held)
    {
        while (!may_hand_out()) {
            if (stopped || next >= count)
                return none;
            ++waiting;
            room.wait(held);
            --waiting;
        }
        return next++;
    }

    // Under the lock, for the taker: slice k is taken, its slot free again.
    void took(std::size_t k)
    {
        taken = k + 1;
        if (waiting > 0)
            room.notify_all();
    }

    // Starts up to `helpers` threads, thread i running `work(i)`, which
    // takes its slices with wait_for_slice. Those that cannot be started,
    // for want of threads or memory, leave the work to the others, down to
    // none: how many were.
    template <class Work>
    unsigned start(unsigned helpers, Work work)
    {
        try {
            threads.reserve(helpers);
            for (unsigned i = 0; i < helpers; ++i)
                threads.emplace_back(work, i);
        } catch (const std::system_error&) {
        } catch (const std::bad_alloc&) {
        }
        return static_cast<unsigned>(threads.size());
    }

    // Ends the work: the workers' waits end, and they are joined.
    void stop()
    {
        {
            std::lock_guard held(lock);
            stopped = true;
        }
        room.notify_all();
        for (std::thread& t : threads)
            t.join();
        threads.clear();
    }
};
