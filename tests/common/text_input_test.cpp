#include "test_util.h"
#include "text_input.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <vector>

namespace {

class TextInput : public scratch_dir_test {};

std::vector<int> read_all(const char* name)
{
    text_input in;
    EXPECT_TRUE(open_text(in, name));
    std::vector<int> chars;
    for (int ch; (ch = next_char(in)) != end_of_text;)
        chars.push_back(ch);
    EXPECT_FALSE(read_failed(in));
    return chars;
}

struct bytes_case {
    const char* what;
    std::string bytes;
    std::vector<int> chars;
};

TEST_F(TextInput, ByteRules)
{
    const std::vector<bytes_case> cases = {
        {"empty file", "", {}},
        {"CR LF reads as one line feed", "a\r\nb", {'a', '\n', 'b'}},
        {"a lone CR is dropped", "a\rb\r", {'a', 'b'}},
        {"nothing but CRs", "\r\r\r", {}},
        {"Ctrl-Z ends the text", "a\032b", {'a'}},
        {"Ctrl-Z first", "\032abc", {}},
        {"CR behind Ctrl-Z", "a\x1A\r\n", {'a'}},
        {"high bytes are not the end", "\xFF\x80\x01", {255, 128, 1}},
        {"NUL is a character", std::string("a\0b", 3), {'a', 0, 'b'}},
    };
    for (const bytes_case& c : cases) {
        write_file("f", c.bytes);
        EXPECT_EQ(read_all("f"), c.chars) << c.what;
    }
}

// Rules applied across many blocks: CRs at every offset, a Ctrl-Z far in.
TEST_F(TextInput, LargeFileAcrossBlocks)
{
    std::string bytes, expected;
    for (std::size_t i = 0; i < 1'000'000; ++i) {
        char ch = static_cast<char>(i % 7 == 0 ? '\r' : 'a' + i % 26);
        bytes.push_back(ch);
        if (ch != '\r')
            expected.push_back(ch);
    }
    bytes += "tail\032ignored\r\n";
    expected += "tail";
    write_file("big", bytes);
    std::vector<int> chars = read_all("big");
    ASSERT_EQ(chars.size(), expected.size());
    EXPECT_TRUE(std::equal(chars.begin(), chars.end(), expected.begin(),
                           [](int a, char b) { return a == static_cast<unsigned char>(b); }));
}

// A file ends where its size said when it was opened: around each block
// edge, every byte is read and none is read twice.
TEST_F(TextInput, SizesAroundTheBlockEdge)
{
    for (std::size_t size : {std::size_t{1}, text_block_size - 1, text_block_size, text_block_size + 1,
                             2 * text_block_size, 2 * text_block_size + 7}) {
        std::string bytes;
        for (std::size_t i = 0; i < size; ++i)
            bytes.push_back(static_cast<char>('a' + i % 26));
        write_file("sized", bytes);
        const std::vector<int> chars = read_all("sized");
        ASSERT_EQ(chars.size(), size) << "size " << size;
        EXPECT_TRUE(std::equal(chars.begin(), chars.end(), bytes.begin(),
                               [](int a, char b) { return a == static_cast<unsigned char>(b); }))
            << "size " << size;
    }
}

// One file's buffer goes on to the next: nothing of a longer file read
// before shows in a shorter one, nor in one that two texts read at once.
TEST_F(TextInput, ShorterFileAfterALongerOne)
{
    write_file("long", std::string(2 * text_block_size + 7, 'x'));
    write_file("short", "ab");
    write_file("empty", "");
    EXPECT_EQ(read_all("long").size(), 2 * text_block_size + 7);
    EXPECT_EQ(read_all("short"), (std::vector<int>{'a', 'b'}));
    EXPECT_EQ(read_all("empty"), std::vector<int>{});
    text_input first, second;
    ASSERT_TRUE(open_text(first, "long"));
    ASSERT_TRUE(open_text(second, "short"));
    EXPECT_EQ(next_block(first).size(), text_block_size);
    const std::span<const unsigned char> block = next_block(second);
    EXPECT_EQ(std::string(block.begin(), block.end()), "ab");
    EXPECT_TRUE(next_block(second).empty());
}

TEST_F(TextInput, BlocksAndCharactersMix)
{
    write_file("f", "ab\r\ncd");
    text_input in;
    ASSERT_TRUE(open_text(in, "f", carriage_returns::left_in));
    EXPECT_EQ(next_char(in), 'a');
    std::span<const unsigned char> rest = next_block(in);
    EXPECT_EQ(std::string(rest.begin(), rest.end()), "b\r\ncd");
    EXPECT_TRUE(next_block(in).empty());
    EXPECT_EQ(next_char(in), end_of_text);
}

TEST_F(TextInput, MissingFileDoesNotOpen)
{
    text_input in;
    EXPECT_FALSE(open_text(in, "no-such-file"));
    EXPECT_EQ(in.fd, -1);
}

// An ordinary file whose reads fail: a read error, which must not look like
// an ordinary end of file.
TEST_F(TextInput, ReadErrorIsReported)
{
    text_input in;
    ASSERT_TRUE(open_text(in, "/proc/self/mem"));
    EXPECT_EQ(next_char(in), end_of_text);
    EXPECT_TRUE(read_failed(in));
}

// An ordinary file that grows or shrinks after it was opened changed while
// it was read: the text ends, failed, once a read passes the size it had
// (no further, should it grow for ever) or the file ends before it. A
// change that keeps the size is not seen.
TEST_F(TextInput, AChangeOfSizeWhileReadIsSeen)
{
    struct change_case {
        const char* what;
        std::string before, after;
        bool seen;
        std::size_t read; // characters delivered
    };
    const std::string block(text_block_size, 'x');
    const std::vector<change_case> cases = {
        {"grown", "abc", "abcdef", true, 6},
        {"grown by blocks", "abc", block + block + block, true, text_block_size},
        {"shrunk", "abcdef", "abc", true, 3},
        {"emptied", "abcdef", "", true, 0},
        {"rewritten to its size", "abc", "xyz", false, 3},
    };
    for (const change_case& c : cases) {
        write_file("t.c", c.before);
        text_input in;
        ASSERT_TRUE(open_text(in, "t.c"));
        write_file("t.c", c.after);
        std::size_t read = 0;
        while (next_char(in) != end_of_text)
            ++read;
        EXPECT_EQ(read_failed(in), c.seen) << c.what;
        EXPECT_EQ(in.changed, c.seen) << c.what;
        EXPECT_EQ(read, c.read) << c.what;
        // Read again, it is judged again against the size it had.
        ASSERT_TRUE(rewind_text(in, carriage_returns::dropped)) << c.what;
        while (next_char(in) != end_of_text) {
        }
        EXPECT_EQ(in.changed, c.seen) << c.what << ", read again";
    }
}

// Only an ordinary file opens: a FIFO without a writer must not block the
// open, and a device must not be read forever.
TEST_F(TextInput, OnlyOrdinaryFilesOpen)
{
    std::filesystem::create_directory("d");
    ASSERT_EQ(::mkfifo("fifo", 0600), 0);
    std::filesystem::create_symlink("/dev/zero", "zero");
    for (const char* name : {"d", "fifo", "zero", "/dev/null", "/dev/tty"}) {
        text_input in;
        EXPECT_FALSE(open_text(in, name)) << name;
        EXPECT_EQ(in.fd, -1) << name;
    }
}

// Standard input is read through a descriptor of its own, with the same
// rules, and is still open after the text is closed.
TEST_F(TextInput, StandardInput)
{
    write_file("in", "a\r\nb\x1A"
                     "c");
    const int saved = ::dup(STDIN_FILENO);
    const int fd = ::open("in", O_RDONLY);
    ASSERT_GE(fd, 0);
    ::dup2(fd, STDIN_FILENO);
    ::close(fd);
    std::string text;
    {
        text_input in;
        ASSERT_TRUE(open_text(in, input_file{"-", true}));
        EXPECT_NE(in.fd, STDIN_FILENO);
        for (int ch; (ch = next_char(in)) != end_of_text;)
            text.push_back(static_cast<char>(ch));
    }
    EXPECT_NE(::fcntl(STDIN_FILENO, F_GETFD), -1);
    ::dup2(saved, STDIN_FILENO);
    ::close(saved);
    EXPECT_EQ(text, "a\nb");
}

// What a reading sees of carriage returns is said when the text is opened
// or read again, never left over from the reading before.
TEST_F(TextInput, RewindSaysWhatTheBlocksHold)
{
    write_file("f", "a\r\nb\r");
    text_input in;
    ASSERT_TRUE(open_text(in, "f", carriage_returns::left_in));
    std::span<const unsigned char> block = next_block(in);
    EXPECT_EQ(std::string(block.begin(), block.end()), "a\r\nb\r");
    ASSERT_TRUE(rewind_text(in, carriage_returns::dropped));
    block = next_block(in);
    EXPECT_EQ(std::string(block.begin(), block.end()), "a\nb");
    ASSERT_TRUE(rewind_text(in, carriage_returns::left_in));
    std::string text;
    for (int ch; (ch = next_char(in)) != end_of_text;)
        text.push_back(static_cast<char>(ch));
    EXPECT_EQ(text, "a\nb");
}

// Standard input that is an ordinary file is read again from where it
// stood when the program started, not from the file's first byte; a pipe
// is not read again.
TEST_F(TextInput, StandardInputReadAgain)
{
    write_file("in", "skip\nab\r\n");
    const int saved = ::dup(STDIN_FILENO);
    const int fd = ::open("in", O_RDONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::lseek(fd, 5, SEEK_SET), 5);
    ::dup2(fd, STDIN_FILENO);
    ::close(fd);
    std::string first, second;
    {
        text_input in;
        ASSERT_TRUE(open_text(in, input_file{"-", true}));
        EXPECT_TRUE(in.regular);
        for (int ch; (ch = next_char(in)) != end_of_text;)
            first.push_back(static_cast<char>(ch));
        ASSERT_TRUE(rewind_text(in, carriage_returns::dropped));
        for (int ch; (ch = next_char(in)) != end_of_text;)
            second.push_back(static_cast<char>(ch));
    }
    EXPECT_EQ(first, "ab\n");
    EXPECT_EQ(second, "ab\n");

    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    ASSERT_EQ(::write(ends[1], "x", 1), 1);
    ::close(ends[1]);
    ::dup2(ends[0], STDIN_FILENO);
    ::close(ends[0]);
    {
        text_input in;
        ASSERT_TRUE(open_text(in, input_file{"-", true}));
        EXPECT_FALSE(in.regular);
        EXPECT_EQ(next_char(in), 'x');
        EXPECT_FALSE(rewind_text(in, carriage_returns::dropped));
    }
    ::dup2(saved, STDIN_FILENO);
    ::close(saved);
}

} // namespace
