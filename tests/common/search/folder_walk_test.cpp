#include "search/folder_walk.h"
#include "test_util.h"

#include <algorithm>
#include <filesystem>
#include <sys/stat.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

using events = std::vector<std::string>;

const std::vector<std::string> sources = {".c", ".h"};

// What a walk of `root` says, in order: "found PATH" and "unreadable PATH".
events walk(const std::string& root, unsigned jobs)
{
    events said;
    folder_walk w;
    w.found = [&](const std::string& path) { said.push_back("found " + path); };
    w.unreadable = [&](const std::string& folder) { said.push_back("unreadable " + folder); };
    const std::size_t count = walk_folder(root, sources, w, jobs);
    EXPECT_EQ(count,
              static_cast<std::size_t>(std::count_if(
                  said.begin(), said.end(), [](const std::string& e) { return e.rfind("found ", 0) == 0; })));
    return said;
}

// The same walk made another way: the folder's entries sorted by their
// bytes, dot entries and links passed over.
void walk_by_hand(const std::string& folder, events& said)
{
    std::vector<std::string> names;
    for (const fs::directory_entry& e : fs::directory_iterator(folder))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        const std::string path = folder + "/" + name;
        const fs::file_status st = fs::symlink_status(path);
        if (name[0] == '.' || fs::is_symlink(st))
            continue;
        if (fs::is_directory(st)) {
            walk_by_hand(path, said);
        } else if (fs::is_regular_file(st) && (path.ends_with(".c") || path.ends_with(".h"))) {
            said.push_back("found " + path);
        }
    }
}

void make_files(const std::vector<std::string>& paths)
{
    for (const std::string& p : paths) {
        fs::create_directories(fs::path(p).parent_path());
        write_file(p, "x");
    }
}

class FolderWalk : public scratch_dir_test {};

// Each tree, walked with the folders listed ahead by 0, 1, 2 and more
// helpers: the same files in the same order as a walk without any.
TEST_F(FolderWalk, ListingAheadKeepsTheOrder)
{
    struct tree_case {
        std::string name;
        std::vector<std::string> files;
        events want; // empty: as the walk by hand finds them
    };
    std::vector<tree_case> cases = {
        {"a chain of single folders",
         {"t/a/b/c/d/e/deep.c", "t/a/b/c/side.h", "t/a/b/z.c", "t/a/first.c", "t/last.c"},
         {"found t/a/b/c/d/e/deep.c", "found t/a/b/c/side.h", "found t/a/b/z.c", "found t/a/first.c",
          "found t/last.c"}},
        {"files and folders interleaved by name",
         {"t/a.c", "t/a/x.c", "t/a.d/y.h", "t/b.h", "t/B/u.c", "t/m/n/o.c", "t/m/p.c", "t/notes.txt"},
         {"found t/B/u.c", "found t/a/x.c", "found t/a.c", "found t/a.d/y.h", "found t/b.h",
          "found t/m/n/o.c", "found t/m/p.c"}},
        {"dot entries passed over", {"t/.git/h.c", "t/x/.cache/h.c", "t/x/k.c", "t/.dot.c", "t/y.c"}, {}},
        {"empty folders among full ones", {"t/e1/e2/e3/none.txt", "t/f/g.c", "t/h/none.txt", "t/i/j.h"}, {}},
    };
    // Wider than the listings held ahead, and deeper.
    tree_case wide{"more folders than are listed ahead", {}, {}};
    for (int i = 0; i < 300; ++i) {
        const std::string d = "t/d" + std::to_string(1000 + i);
        wide.files.push_back(d + "/f.c");
        if (i % 7 == 0)
            wide.files.push_back(d + "/s/t/u.h");
    }
    cases.push_back(wide);
    for (const tree_case& c : cases) {
        fs::remove_all("t");
        make_files(c.files);
        fs::create_directory_symlink("a", "t/link");
        events want = c.want;
        if (want.empty())
            walk_by_hand("t", want);
        ASSERT_FALSE(want.empty()) << c.name;
        for (unsigned jobs : {1u, 2u, 3u, 8u, 64u})
            EXPECT_EQ(walk("t", jobs), want) << c.name << ", " << jobs << " jobs";
    }
}

// An unreadable folder in the middle of the tree is said in its place, and
// the walk goes on after it. (Root reads any folder: skipped for root.)
TEST_F(FolderWalk, UnreadableFolderIsSaidInItsPlace)
{
    if (::geteuid() == 0)
        GTEST_SKIP() << "needs a user other than root, who reads any folder";
    make_files({"t/a/1.c", "t/b/locked/2.c", "t/b/locked/in/3.c", "t/b/open/4.c", "t/c/5.c"});
    ASSERT_EQ(::chmod("t/b/locked", 0), 0);
    const events want = {"found t/a/1.c", "unreadable t/b/locked", "found t/b/open/4.c", "found t/c/5.c"};
    for (unsigned jobs : {1u, 2u, 3u, 8u})
        EXPECT_EQ(walk("t", jobs), want) << jobs << " jobs";
    ::chmod("t/b/locked", 0755);
}

// The root is walked whatever its name, and with or without its slash;
// one that cannot be read is said.
TEST_F(FolderWalk, RootAsNamed)
{
    make_files({".top/a/x.c", ".top/y.h"});
    for (unsigned jobs : {1u, 4u}) {
        EXPECT_EQ(walk(".top", jobs), (events{"found .top/a/x.c", "found .top/y.h"})) << jobs << " jobs";
        EXPECT_EQ(walk(".top/", jobs), (events{"found .top/a/x.c", "found .top/y.h"})) << jobs << " jobs";
        EXPECT_EQ(walk("nosuch", jobs), (events{"unreadable nosuch"})) << jobs << " jobs";
    }
}

} // namespace
