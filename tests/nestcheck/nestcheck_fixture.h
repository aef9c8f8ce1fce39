// What nestcheck's unit tests share: a text checked as the file t.c, the
// tables of cases they write, and a file read and blamed step by step, as
// the handler does it, where a test changes one step.
#pragma once

#include "alternatives.h"
#include "diagnose.h"
#include "test_util.h"

#include <csignal>
#include <fcntl.h>
#include <string>
#include <thread>
#include <unistd.h>

struct fault_case {
    const char* what;
    std::string text;
    std::string first; // the first line written
};

// A text and all that nestcheck writes for it.
struct output_case {
    const char* what;
    std::string text;
    std::string out;
};

class Nestcheck : public scratch_dir_test {
  protected:
    // Everything nestcheck writes for `bytes` as the file t.c.
    static std::string diagnose(const std::string& bytes)
    {
        write_file("t.c", bytes);
        return handle_file(diagnose_file, {"t.c"}).out;
    }
    // That it is the case's output, read every way (see below).
    static void expect_read_alike(const output_case& c);
    // Its first line: the diagnostic that must name the bracket at fault.
    static std::string first_line(const std::string& bytes)
    {
        const std::string out = diagnose(bytes);
        return out.substr(0, out.find('\n'));
    }
};

// The file `name` read as the handler reads it: its brackets with `rules`,
// then the #if groups' alternatives taken out.
inline bracket_text read_as_compiled(const std::string& name, const reading_rules& rules = {})
{
    bracket_text text;
    text_input in;
    EXPECT_TRUE(open_text(in, name.c_str())) << name;
    collect_brackets(in, text, rules);
    pair_as_compiled(text);
    return text;
}

// What nestcheck writes for the faults found in the file `name` with
// `options`, the file read as the handler reads it with `rules`.
inline std::string blamed(const std::string& name, const blame_options& options = {},
                          const reading_rules& rules = {})
{
    bracket_text text = read_as_compiled(name, rules);
    diagnosis d;
    find_faults(text, d, options);
    return capture_output([&] { write_faults(standard_output, name, text, d); });
}

// What nestcheck writes for `bytes` read as `how` says: by name, as
// standard input that is an ordinary file, or as standard input that is a
// pipe; with the file name cut from each line. The handler scans with
// `kernel` and may take `jobs` threads for a large file.
enum class read_as { name, standard_input_file, pipe };

inline std::string without_names(const std::string& out)
{
    std::string cut;
    for (std::size_t start = 0; start < out.size();) {
        const std::size_t end = out.find('\n', start);
        const std::string line = out.substr(start, end - start);
        cut += line.substr(line.find(':')) + "\n";
        start = end == std::string::npos ? out.size() : end + 1;
    }
    return cut;
}

inline std::string diagnosis_of(const std::string& bytes, read_as how, scan_kernel kernel, unsigned jobs = 1)
{
    write_file("t.c", bytes);
    auto handler = [&](const input_file& f, file_sink& sink) {
        sink.kernel = kernel;
        sink.jobs = jobs;
        return diagnose_file(f, sink);
    };
    if (how == read_as::name)
        return without_names(handle_file(handler, {"t.c"}).out);
    const int saved = ::dup(STDIN_FILENO);
    int fd = -1;
    std::thread writer;
    if (how == read_as::standard_input_file) {
        fd = ::open("t.c", O_RDONLY);
    } else {
        // Written as it is read: a text of any size; should the reading
        // stop early, the writer is told by an error, not a signal.
        ::signal(SIGPIPE, SIG_IGN);
        int ends[2];
        EXPECT_EQ(::pipe(ends), 0);
        writer = std::thread([&bytes, end = ends[1]] {
            for (std::size_t at = 0; at < bytes.size();) {
                const ssize_t n = ::write(end, bytes.data() + at, bytes.size() - at);
                if (n <= 0)
                    break;
                at += static_cast<std::size_t>(n);
            }
            ::close(end);
        });
        fd = ends[0];
    }
    ::dup2(fd, STDIN_FILENO);
    ::close(fd);
    const std::string out = handle_file(handler, {"-", true}).out;
    ::dup2(saved, STDIN_FILENO);
    ::close(saved);
    if (writer.joinable())
        writer.join();
    return without_names(out);
}

// What nestcheck writes for the case's text is its output, by name and,
// on every kernel here, by name, through standard input and through a pipe
// (the block pass first, or the full reading alone).
inline void Nestcheck::expect_read_alike(const output_case& c)
{
    EXPECT_EQ(diagnose(c.text), c.out) << c.what;
    for (scan_kernel k : kernels_here()) {
        for (read_as how : {read_as::name, read_as::standard_input_file, read_as::pipe})
            EXPECT_EQ(diagnosis_of(c.text, how, k), without_names(c.out)) << c.what << " " << kernel_name(k);
    }
}
