/*
 * Checks wildcard matching on plain strings, then the search that applies it to a real directory.
 * The fixture fills a scratch directory with ordinary files, a hidden one, links, folders, a FIFO
 * and a socket, so that what the search must pass over is there to be picked up by mistake. Most
 * tests hand an argument to one helper, which runs the search to its end and returns the names as
 * they came, so order is compared as well as content. The last test looks at the reason left in
 * the search state when nothing is found.
 */
#include "search/file_search.h"
#include "test_util.h"

#include <algorithm>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <vector>

namespace {

TEST(NameMatches, Wildcards)
{
    struct match_case {
        std::string pattern;
        std::string name;
        bool matches;
    };
    // Brackets stand for themselves. "a*b*c" on "abcbc" needs a second try: the first "c" comes
    // too early, with "bc" left over, so a '*' must stretch. The 200 'a's hold no "b" to end on,
    // and a matcher that tried every split for every '*' would practically never finish. "*.c"
    // takes ".c" here, so the hidden-file rule tested below is the search's, not this function's.
    const std::vector<match_case> cases = {
        {"*", "", true},
        {"*", "abc", true},
        {"*.c", "a.c", true},
        {"*.c", ".c", true},
        {"*.c", "a.cc", false},
        {"*.c", "a.h", false},
        {"a?c", "abc", true},
        {"a?c", "ac", false},
        {"a?c", "abbc", false},
        {"?", "", false},
        {"a*b*c", "aXbYc", true},
        {"a*b*c", "abcbc", true},
        {"a*b*c", "acb", false},
        {"**", "x", true},
        {"*a", "ba", true},
        {"x[1].c", "x[1].c", true},
        {"x[1].c", "x1.c", false},
        {"A.C", "a.c", false},
        {"*a*a*a*a*a*b", std::string(200, 'a'), false},
    };
    for (const match_case& c : cases)
        EXPECT_EQ(name_matches(c.pattern, c.name), c.matches) << c.pattern << " ~ " << c.name;
}

class FileSearch : public scratch_dir_test {
  protected:
    void SetUp() override
    {
        scratch_dir_test::SetUp();
        std::filesystem::create_directory("sub");
        for (const char* name : {"a.c", "b.c", "B.c", "-n.c", "x[1].c", ".hidden.c", "sub/x.c", "sub/y.h"})
            write_file(name, "x");
        std::filesystem::create_directory("dir.c");
        std::filesystem::create_symlink("a.c", "link.c");
        std::filesystem::create_symlink("nowhere", "dangling.c");
        std::filesystem::create_directory_symlink("sub", "sublink.c");
        ASSERT_EQ(::mkfifo("fifo.c", 0600), 0);
        // Binding creates the socket's directory entry and closing the descriptor leaves it there,
        // so sock.c still exists when a test runs.
        int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::strcpy(addr.sun_path, "sock.c");
        ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        ::close(sock);
    }

    // One file_search carries the state from find_first through the find_next calls; a first call
    // that fails gives an empty list.
    static std::vector<std::string> search(const std::string& pattern)
    {
        std::vector<std::string> names;
        file_search s;
        for (bool found = find_first(s, pattern.c_str()); found; found = find_next(s))
            names.push_back(s.found);
        return names;
    }
};

using names = std::vector<std::string>;

TEST_F(FileSearch, WildcardsFindOrdinaryFilesInByteOrder)
{
    // Directories, FIFOs, sockets, dangling links and links to directories
    // are passed over; a link to a file counts as that file.
    EXPECT_EQ(search("*.c"), (names{"-n.c", "B.c", "a.c", "b.c", "link.c", "x[1].c"}));
    EXPECT_EQ(search("?.c"), (names{"B.c", "a.c", "b.c"}));
    // The same list as for "*.c": the only other names here are folders, which are passed over,
    // and .hidden.c has a leading dot.
    EXPECT_EQ(search("*"), (names{"-n.c", "B.c", "a.c", "b.c", "link.c", "x[1].c"}));
    EXPECT_EQ(search("[*"), (names{}));
}

// Names that share their first eight bytes, end within them, or hold bytes
// above 0x7F, among many, in the order of their bytes.
TEST_F(FileSearch, LongAndSharedNamesAreInByteOrder)
{
    std::filesystem::create_directory("many");
    std::vector<std::string> made = {
        "abcdefgh.c",   "abcdefgh1.c",  "abcdefgh10.c", "abcdefgh2.c", "abcdefg.c",           "abcdefgi.c",
        "abcdefghij.c", "abcdefghii.c", "a.c",          "Zed.c",       "\xc3\xa9t\xc3\xa9.c", "\x7f.c",
        "\xff\xfe.c",   "ab.c",         "abc",          "abcdefgh",    "abcdefgh.cc"};
    // 7919 shares no factor with 1000, so the 300 numbers are distinct but out of order: 0, 919,
    // 838. A repeated name would be one file on disk but two in the expected list.
    for (int i = 0; i < 300; ++i)
        made.push_back(std::string("f").append(std::to_string((i * 7919) % 1000)).append(".c"));
    for (const std::string& name : made)
        write_file("many/" + name, "x");
    std::vector<std::string> want;
    for (const std::string& name : made)
        want.push_back("many/" + name);
    // std::string compares characters as unsigned bytes, so 0x7F sorts before 0xC3 and 0xFF comes
    // last. '.' is below the digits, which puts "abcdefgh.c" before "abcdefgh1.c".
    std::sort(want.begin(), want.end());
    EXPECT_EQ(search("many/*"), want);
}

TEST_F(FileSearch, LeadingDotIsMatchedOnlyByADot)
{
    EXPECT_EQ(search(".*"), (names{".hidden.c"}));
    EXPECT_EQ(search(".h*.c"), (names{".hidden.c"}));
    EXPECT_EQ(search("?hidden.c"), (names{}));
    EXPECT_EQ(search(".hidden.c"), (names{".hidden.c"}));
}

TEST_F(FileSearch, DirectoryPartIsKeptAsTyped)
{
    EXPECT_EQ(search("sub/*"), (names{"sub/x.c", "sub/y.h"}));
    EXPECT_EQ(search("./sub//*.h"), (names{"./sub//y.h"}));
    EXPECT_EQ(search("sublink.c/*.c"), (names{"sublink.c/x.c"}));
    EXPECT_EQ(search("su?/x.c"), (names{}));
    EXPECT_EQ(search("nodir/*.c"), (names{}));
}

TEST_F(FileSearch, PlainNamesAreLookedUpDirectly)
{
    EXPECT_EQ(search("a.c"), (names{"a.c"}));
    EXPECT_EQ(search("x[1].c"), (names{"x[1].c"}));
    EXPECT_EQ(search("-n.c"), (names{"-n.c"}));
    EXPECT_EQ(search("link.c"), (names{"link.c"}));
    EXPECT_EQ(search("sub/x.c"), (names{"sub/x.c"}));
    // A FIFO named outright is read, as cat reads it; a pattern passes it
    // over (see the wildcard tests).
    EXPECT_EQ(search("fifo.c"), (names{"fifo.c"}));
    for (const char* nothing :
         {"A.C", "missing.c", "dir.c", "sock.c", "dangling.c", "sublink.c", "", "sub/", "/", ".", ".."})
        EXPECT_EQ(search(nothing), (names{})) << '"' << nothing << '"';
}

// A name that exists is that name alone, whatever it holds: a list the
// shell expanded, with a file named "a*b.c" in it, names each file once.
TEST_F(FileSearch, ExistingNamesAreNeverExpanded)
{
    write_file("a*b.c", "x");
    write_file("ab.c", "x");
    write_file("a?.c", "x");
    // As a pattern this would also match ab.c.
    EXPECT_EQ(search("a*b.c"), (names{"a*b.c"}));
    EXPECT_EQ(search("a?.c"), (names{"a?.c"}));
    // No file has this exact name, so it is expanded; '*', '.', '?' and 'b' rise in that order as
    // bytes.
    EXPECT_EQ(search("a*.c"), (names{"a*b.c", "a.c", "a?.c", "ab.c"}));
    EXPECT_EQ(search("./a*b.c"), (names{"./a*b.c"}));
}

TEST_F(FileSearch, WhyNothingWasFound)
{
    struct miss_case {
        const char* argument;
        search_miss miss;
    };
    const std::vector<miss_case> cases = {
        {"missing.c", search_miss::no_such_file},
        {"", search_miss::no_such_file},
        {"dangling.c", search_miss::no_such_file},
        {"nodir/x.c", search_miss::no_such_file},
        {"a.c/x.c", search_miss::no_such_file},
        {"su?/x.c", search_miss::no_such_file}, // a wildcard in the folder part is typed text
        {"dir.c", search_miss::not_regular},
        {"sock.c", search_miss::not_regular},
        {"sublink.c", search_miss::not_regular},
        {"sub/", search_miss::not_regular},
        {"/dev/null", search_miss::not_regular},
        {"*.h", search_miss::no_matching_file},
        {"d*.c", search_miss::no_matching_file}, // only a folder and a dangling link match
        {"nodir/*.c", search_miss::no_matching_file},
    };
    for (const miss_case& c : cases) {
        // A fresh state for each case, so that no reason is carried over from the one before.
        file_search s;
        EXPECT_FALSE(find_first(s, c.argument)) << '"' << c.argument << '"';
        EXPECT_EQ(s.miss, c.miss) << '"' << c.argument << '"';
    }
}

} // namespace
