#include "search/folder_walk.h"

#include "host/directory.h"

#include <vector>

namespace {

std::size_t walk_in(const std::string& folder, std::span<const std::string> extensions,
                    const folder_walk& walk)
{
    std::vector<host::folder_entry> entries;
    if (!host::list_folder(folder, entries)) {
        walk.unreadable(folder);
        return 0;
    }
    // "src/" and "src" both give "src/a.c".
    std::string prefix = folder;
    if (prefix.back() != '/' && prefix.back() != host::folder_separator())
        prefix.push_back(host::folder_separator());
    std::size_t found = 0;
    for (const host::folder_entry& e : entries) {
        if (e.hidden)
            continue;
        const std::string path = prefix + e.name;
        if (e.kind == host::folder_entry::type::folder) {
            found += walk_in(path, extensions, walk);
            continue;
        }
        if (e.kind != host::folder_entry::type::regular)
            continue;
        for (const std::string& ext : extensions) {
            if (host::has_extension(e.name, ext)) {
                walk.found(path);
                ++found;
                break;
            }
        }
    }
    return found;
}

} // namespace

std::size_t walk_folder(const std::string& root, std::span<const std::string> extensions,
                        const folder_walk& walk)
{
    return walk_in(root, extensions, walk);
}
