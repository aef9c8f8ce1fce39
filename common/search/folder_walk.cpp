#include "search/folder_walk.h"

#include "host/directory.h"
#include "host/host.h"

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <new>
#include <set>
#include <system_error>
#include <thread>
#include <vector>

// How the walk goes ahead of itself. The walk is depth first, on the
// caller's thread, and says what it finds in its order. A folder's listing
// (the reading of its entries and their sort, most of a walk's time) may
// be made before the walk gets there, by helpers that take the folders
// still to list in the walk's order: a folder's place is the indices of
// the entries that lead to it, and the first place is listed first. A
// folder listed, its subfolders wait for a helper in turn. The walk lists
// a folder itself when no helper has taken it yet; while a helper lists
// the one it needs, it lists the next ones waiting rather than sleep. What
// is listed ahead is bounded, in folders and in entries. A folder that
// changes meanwhile is seen as it was when listed, as a serial walk sees
// it as it was when it got there.

namespace {

// Helpers at most, whatever the jobs: on a tree of small folders, more of
// them cost more in wake-ups than they list (measured on /usr/include).
constexpr unsigned most_helpers = 2;

// Listings made ahead of the walk and not yet walked, at most.
constexpr std::size_t folders_ahead = 256;
constexpr std::size_t entries_ahead = std::size_t{64} * 1024;

// A folder of the tree, listed once, by the walk or ahead of it.
struct folder_node {
    std::string path;                 // as the walk shows it
    std::vector<std::uint32_t> place; // the indices of the entries that lead to it from the root
    bool taken = false;               // being listed, or listed
    bool listed = false;
    bool readable = false;
    bool retry = false; // a helper ran out of memory: the walk lists it itself
    std::vector<host::folder_entry> entries;
    std::vector<std::unique_ptr<folder_node>> subfolders; // of its entries that are walked, in order
};

struct by_place {
    bool operator()(const folder_node* a, const folder_node* b) const
    {
        return a->place < b->place;
    }
};

// "src/" and "src" both give "src/a.c".
std::string prefix_of(const std::string& folder)
{
    std::string prefix = folder;
    if (prefix.back() != '/' && prefix.back() != host::folder_separator())
        prefix.push_back(host::folder_separator());
    return prefix;
}

// Lists `n` and makes a node for each subfolder the walk enters; may throw
// bad_alloc.
void list_node(folder_node& n)
{
    n.readable = host::list_folder(n.path, n.entries);
    if (!n.readable)
        return;
    const std::string prefix = prefix_of(n.path);
    for (std::size_t i = 0; i < n.entries.size(); ++i) {
        const host::folder_entry& e = n.entries[i];
        if (e.hidden || e.kind != host::folder_entry::type::folder)
            continue;
        auto sub = std::make_unique<folder_node>();
        sub->path = prefix + e.name;
        sub->place = n.place;
        sub->place.push_back(static_cast<std::uint32_t>(i));
        n.subfolders.push_back(std::move(sub));
    }
}

// Lists `n` ahead of the walk; false when memory ran out, and the walk
// then lists it again itself, in its turn.
bool list_ahead(folder_node& n)
{
    try {
        list_node(n);
        return true;
    } catch (const std::bad_alloc&) {
        n.entries = {};
        n.subfolders.clear();
        n.retry = true;
        return false;
    }
}

struct walk_ahead {
    unsigned most_helpers = 0; // 0: the walk lists every folder itself, without the lock
    bool no_more_threads = false;
    std::mutex lock;
    std::condition_variable to_list;          // helpers: a folder to list, or the end
    std::condition_variable listed;           // the walk: a folder a helper listed
    std::set<folder_node*, by_place> waiting; // to be listed, in the walk's order
    std::size_t folders_held = 0;             // listed or being listed, not yet walked
    std::size_t entries_held = 0;
    unsigned idle = 0; // helpers waiting for a folder to list
    bool ended = false;
    std::vector<std::thread> helpers;
};

// Under the lock: whether a helper may list one more folder now.
bool room_ahead(const walk_ahead& ahead)
{
    return ahead.folders_held < folders_ahead && ahead.entries_held < entries_ahead;
}

// Under the lock: as many idle helpers as there are new folders to list,
// and no more: a wake-up costs more than a small folder's listing.
void wake_helpers(walk_ahead& ahead, std::size_t folders)
{
    for (std::size_t k = 0; k < std::min<std::size_t>(folders, ahead.idle); ++k)
        ahead.to_list.notify_one();
}

// Under the lock: `n` listed; its subfolders wait for a helper.
void note_listed(walk_ahead& ahead, folder_node& n)
{
    n.listed = true;
    ahead.entries_held += n.entries.size();
    try {
        for (const auto& sub : n.subfolders)
            ahead.waiting.insert(sub.get());
    } catch (const std::bad_alloc&) {
        // Those left out are listed by the walk itself.
    }
    wake_helpers(ahead, n.subfolders.size());
}

// Under `held`: takes the first folder waiting and lists it, without the
// lock while it reads.
void list_first_waiting(walk_ahead& ahead, std::unique_lock<std::mutex>& held)
{
    folder_node& n = **ahead.waiting.begin();
    ahead.waiting.erase(ahead.waiting.begin());
    n.taken = true;
    ++ahead.folders_held;
    held.unlock();
    const bool whole = list_ahead(n);
    held.lock();
    if (whole)
        note_listed(ahead, n);
    else
        n.listed = true;
}

void help(walk_ahead& ahead)
{
    host::own_file_table(); // its folders are opened and closed on it alone
    std::unique_lock held(ahead.lock);
    for (;;) {
        if (ahead.ended)
            return;
        if (ahead.waiting.empty() || !room_ahead(ahead)) {
            ++ahead.idle;
            ahead.to_list.wait(held);
            --ahead.idle;
            continue;
        }
        list_first_waiting(ahead, held);
        ahead.listed.notify_all();
    }
}

// Under the lock: more helpers, while folders wait for one.
void add_helpers(walk_ahead& ahead)
{
    while (!ahead.no_more_threads && ahead.helpers.size() < ahead.most_helpers &&
           ahead.helpers.size() < ahead.waiting.size()) {
        try {
            ahead.helpers.emplace_back(help, std::ref(ahead));
        } catch (const std::system_error&) {
            ahead.no_more_threads = true; // fewer helpers, down to none: the walk lists the rest
        } catch (const std::bad_alloc&) {
            ahead.no_more_threads = true;
        }
    }
}

// The listing of `n`, for the walk: its own, or a helper's.
void obtain(walk_ahead& ahead, folder_node& n)
{
    if (ahead.most_helpers == 0) {
        list_node(n);
        return;
    }
    std::unique_lock held(ahead.lock);
    if (n.taken) {
        // Rather than sleep while a helper lists it, the walk lists the
        // next folders waiting.
        while (!n.listed && !ahead.waiting.empty())
            list_first_waiting(ahead, held);
        ahead.listed.wait(held, [&] { return n.listed; });
        add_helpers(ahead);
        if (!n.retry)
            return;
        n.retry = false;
        n.listed = false;
    } else {
        ahead.waiting.erase(&n);
        n.taken = true;
        ++ahead.folders_held;
    }
    held.unlock();
    list_node(n);
    held.lock();
    note_listed(ahead, n);
    add_helpers(ahead);
}

// The walk is done with `n`: what it held is freed.
void release(walk_ahead& ahead, std::unique_ptr<folder_node>& n)
{
    if (ahead.most_helpers != 0) {
        std::lock_guard held(ahead.lock);
        const bool full = !room_ahead(ahead);
        --ahead.folders_held;
        ahead.entries_held -= n->entries.size();
        if (full && room_ahead(ahead))
            wake_helpers(ahead, ahead.waiting.size());
    }
    n.reset();
}

std::size_t walk_in(walk_ahead& ahead, folder_node& folder, std::span<const std::string> extensions,
                    const folder_walk& walk)
{
    obtain(ahead, folder);
    if (!folder.readable) {
        walk.unreadable(folder.path);
        return 0;
    }
    const std::string prefix = prefix_of(folder.path);
    std::size_t found = 0, sub = 0;
    for (const host::folder_entry& e : folder.entries) {
        if (e.hidden)
            continue;
        if (e.kind == host::folder_entry::type::folder) {
            std::unique_ptr<folder_node>& n = folder.subfolders[sub++];
            found += walk_in(ahead, *n, extensions, walk);
            release(ahead, n);
            continue;
        }
        if (e.kind != host::folder_entry::type::regular)
            continue;
        for (const std::string& ext : extensions) {
            if (host::has_extension(e.name, ext)) {
                walk.found(prefix + e.name);
                ++found;
                break;
            }
        }
    }
    return found;
}

} // namespace

std::size_t walk_folder(const std::string& root, std::span<const std::string> extensions,
                        const folder_walk& walk, unsigned jobs)
{
    walk_ahead ahead;
    ahead.most_helpers = std::min(std::max(jobs, 1u) - 1, most_helpers);
    // Freed after the helpers end, should the walk end early.
    auto top = std::make_unique<folder_node>();
    top->path = root;
    struct helpers_end {
        walk_ahead& ahead;
        ~helpers_end()
        {
            {
                std::lock_guard held(ahead.lock);
                ahead.ended = true;
                ahead.to_list.notify_all();
            }
            for (std::thread& t : ahead.helpers)
                t.join();
        }
    } end{ahead};
    const std::size_t found = walk_in(ahead, *top, extensions, walk);
    release(ahead, top);
    return found;
}
