// Makes inputs for the end-to-end tests that a shell cannot make portably.
//   testgen socket PATH        a Unix socket at PATH (left behind)
//   testgen random SEED SIZE   SIZE reproducible random bytes on stdout
//   testgen lines FILE         the number of lines FILE has as DOS text
//   testgen crtext SEED        a reproducible C-like text on stdout, rich in
//                              carriage returns, comment marks, quotes,
//                              backslashes and brackets
//   testgen closed CMD ARG...  runs CMD with its standard output a pipe
//                              whose reader has closed it already, so that
//                              every write finds the reader gone
//   testgen fsize N CMD ARG... runs CMD allowed to write files of N bytes
//                              at most: a write past them fails midway
//   testgen short TOOL REF_OUT REF_ERR OUT ERR
//                              whether a run of TOOL that was short of
//                              memory (OUT, ERR) differs from one that was
//                              not (REF_OUT, REF_ERR) only as running out
//                              allows: files whose output ends early with
//                              the out-of-memory note (said on standard
//                              error by nestcheck, which may have written
//                              some of its diagnostics), files left out
//                              where an argument ran out, or nothing read;
//                              the first difference is said otherwise
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

namespace {

std::string slurp(const char* name)
{
    std::ifstream f(name, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

// The lines of `s`, each with its line feed; a form feed, which ends a
// listing, is a line of its own.
std::vector<std::string> lines_of(const std::string& s)
{
    std::vector<std::string> lines;
    for (std::size_t at = 0; at < s.size();) {
        const std::size_t end = std::min(s.find_first_of("\n\f", at), s.size() - 1) + 1;
        lines.push_back(s.substr(at, end - at));
        at = end;
    }
    return lines;
}

bool ends_with(const std::string& s, const std::string& end)
{
    return s.size() >= end.size() && s.compare(s.size() - end.size(), end.size(), end) == 0;
}

bool starts_with(const std::string& s, const std::string& start)
{
    return s.compare(0, start.size(), start) == 0;
}

// A file's output: the key that names it, and all of it.
struct file_output {
    std::string key, text;
};

// nestlist's files: each from its header line to the next.
std::vector<file_output> listings_of(const std::string& s)
{
    std::vector<file_output> files;
    for (const std::string& line : lines_of(s)) {
        for (const char* state : {"Listing folows.  ###\n", "Can't open.  ###\n"}) {
            if (starts_with(line, "###  ") && ends_with(line, std::string(": ") + state)) {
                files.push_back({line.substr(0, line.size() - std::strlen(state)), ""});
                break;
            }
        }
        if (!files.empty())
            files.back().text += line;
    }
    return files;
}

// balance's files: a line each, named by its column.
std::vector<file_output> reports_of(const std::string& s)
{
    std::vector<file_output> files;
    for (const std::string& line : lines_of(s))
        files.push_back({line.substr(0, line.find(": ", 13) + 2), line});
    return files;
}

// Whether `got` is `want` cut short by running out of memory, in the
// tool's own form: after a whole row, or after part of one that was
// written before memory ran out and is ended there.
bool cut_short(const std::string& tool, const file_output& want, const std::string& got)
{
    if (tool == "balance")
        return got == want.key + "Out of memory.\n";
    const std::string note = "###  Out of memory.  ###\n\f";
    if (!ends_with(got, note))
        return false;
    const std::string before = got.substr(0, got.size() - note.size());
    return ends_with(before, "\n") &&
           (starts_with(want.text, before) || starts_with(want.text, before.substr(0, before.size() - 1)));
}

// The file a diagnostic is of: its text before ":LINE:COLUMN: ".
std::string file_of_diagnostic(const std::string& line)
{
    for (std::size_t at = line.find(':'); at != std::string::npos; at = line.find(':', at + 1)) {
        std::size_t k = at + 1, digits = 0;
        for (; k < line.size() && line[k] >= '0' && line[k] <= '9'; ++k)
            ++digits;
        if (digits == 0 || k == line.size() || line[k] != ':')
            continue;
        std::size_t m = k + 1, more = 0;
        for (; m < line.size() && line[m] >= '0' && line[m] <= '9'; ++m)
            ++more;
        if (more != 0 && m + 1 < line.size() && line[m] == ':' && line[m + 1] == ' ')
            return line.substr(0, at);
    }
    return line;
}

int differs(const std::string& what)
{
    std::fprintf(stderr, "testgen short: %s\n", what.c_str());
    return 1;
}

// See the usage at the top.
int check_short(const std::string& tool, const char* ref_out, const char* ref_err, const char* out,
                const char* err)
{
    const std::string want_out = slurp(ref_out), got_out = slurp(out);
    const std::vector<std::string> want_err = lines_of(slurp(ref_err)), got_err = lines_of(slurp(err));
    // Standard error: the reference's lines in order, some left out, and
    // the notes of memory that ran out.
    const std::string own = tool + ": ";
    std::map<std::string, int> short_subjects; // what "TOOL: SUBJECT: out of memory" named, how often
    bool nothing_read = false;
    std::size_t w = 0;
    for (const std::string& line : got_err) {
        if (starts_with(line, own) && ends_with(line, ": out of memory\n")) {
            ++short_subjects[line.substr(own.size(), line.size() - own.size() - 16)];
            continue;
        }
        if (line == own + "out of memory: nothing was read\n") {
            nothing_read = true;
            continue;
        }
        while (w < want_err.size() && want_err[w] != line)
            ++w;
        if (w == want_err.size())
            return differs("standard error has " + line);
        ++w;
    }
    const bool argument_short = !short_subjects.empty();
    if (nothing_read)
        return got_out.empty() ? 0 : differs("output after nothing was read");
    if (tool == "nestcheck") {
        // Its diagnostics, a file's in a run of lines, but the runs of
        // files it said it could not check, once for each time it said
        // so, or of a folder's it could not walk.
        std::vector<file_output> want_runs, got_runs;
        for (auto [from, runs] : {std::pair{&want_out, &want_runs}, std::pair{&got_out, &got_runs}}) {
            for (const std::string& line : lines_of(*from)) {
                const std::string file = file_of_diagnostic(line);
                if (runs->empty() || runs->back().key != file)
                    runs->push_back({file, ""});
                runs->back().text += line;
            }
        }
        auto may_lack = [&](const std::string& file) {
            for (auto& [subject, times] : short_subjects) {
                if (starts_with(file, subject + "/"))
                    return true;
                if (subject == file && times > 0) {
                    --times;
                    return true;
                }
            }
            return false;
        };
        // A file it could not check may keep the diagnostics it wrote
        // before memory ran out.
        std::size_t g = 0;
        for (const file_output& r : want_runs) {
            const bool here = g < got_runs.size() && got_runs[g].key == r.key;
            if (here && got_runs[g].text == r.text) {
                ++g;
            } else if (may_lack(r.key)) {
                g += here && starts_with(r.text, got_runs[g].text) ? 1 : 0;
            } else {
                return differs("the diagnostics of " + r.key + " are not the reference's");
            }
        }
        return g == got_runs.size() ? 0 : differs("diagnostics the reference has not: " + got_runs[g].key);
    }
    // nestlist, balance: each file's output as the reference's or cut
    // short; files left out only where an argument ran out.
    const bool listing = tool == "nestlist";
    const std::vector<file_output> want = listing ? listings_of(want_out) : reports_of(want_out);
    const std::vector<file_output> got = listing ? listings_of(got_out) : reports_of(got_out);
    std::string joined;
    for (const file_output& g : got)
        joined += g.text;
    if (joined != got_out)
        return differs("output that is no file's");
    std::size_t k = 0;
    for (const file_output& g : got) {
        const std::size_t from = k;
        while (k < want.size() &&
               !(want[k].key == g.key && (want[k].text == g.text || cut_short(tool, want[k], g.text))))
            ++k;
        if (k == want.size())
            return differs("a file's output that is neither the reference's nor cut short: " + g.key);
        if (k > from && !argument_short)
            return differs("files left out with no argument short of memory, before " + g.key);
        ++k;
    }
    if (k < want.size() && !argument_short)
        return differs("files left out at the end with no argument short of memory");
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    const std::string what = argc > 1 ? argv[1] : "";
    if (what == "socket" && argc == 3) {
        int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::strncpy(addr.sun_path, argv[2], sizeof addr.sun_path - 1);
        return fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 ? 0 : 1;
    }
    if (what == "random" && argc == 4) {
        std::mt19937 rng(static_cast<unsigned>(std::strtoul(argv[2], nullptr, 10)));
        for (unsigned long n = std::strtoul(argv[3], nullptr, 10); n > 0; --n)
            std::putchar(static_cast<int>(rng() & 0xFF));
        return 0;
    }
    if (what == "lines" && argc == 3) {
        // Up to a Ctrl-Z, CRs not counted; a last line without a line feed counts.
        std::FILE* f = std::fopen(argv[2], "rb");
        if (!f)
            return 1;
        long lines = 0;
        int last = '\n';
        for (int c; (c = std::fgetc(f)) != EOF && c != 0x1A;) {
            if (c == '\r')
                continue;
            lines += c == '\n';
            last = c;
        }
        std::printf("%ld\n", lines + (last != '\n'));
        std::fclose(f);
        return 0;
    }
    if (what == "crtext" && argc == 3) {
        std::mt19937 rng(static_cast<unsigned>(std::strtoul(argv[2], nullptr, 10)));
        static const char* const lines[] = {"int f(int a) {",
                                            "    if (a) {",
                                            "        a++;",
                                            "    }",
                                            "}",
                                            "#define M(x) { x; \\",
                                            "/* } */",
                                            "// (",
                                            "  s = \"{\\\"\";",
                                            "  c = '\\'';",
                                            "struct s {",
                                            "};"};
        static const char alphabet[] = "{}()[]/*\"'\\\r\r\n x;#";
        for (unsigned n = rng() % 60; n > 0; --n) {
            if (rng() % 2 == 0) {
                std::fputs(lines[rng() % (sizeof lines / sizeof lines[0])], stdout);
                std::fputs(rng() % 3 == 0 ? "\n" : "\r\n", stdout);
            } else {
                std::putchar(alphabet[rng() % (sizeof alphabet - 1)]);
            }
        }
        return 0;
    }
    if (what == "closed" && argc >= 3) {
        int ends[2];
        if (::pipe(ends) != 0 || ::close(ends[0]) != 0 || ::dup2(ends[1], STDOUT_FILENO) < 0)
            return 1;
        ::close(ends[1]);
        ::execvp(argv[2], argv + 2);
        return 127;
    }
    if (what == "fsize" && argc >= 4) {
        // The write past the limit then fails with EFBIG, not a signal.
        std::signal(SIGXFSZ, SIG_IGN);
        const rlim_t n = std::strtoull(argv[2], nullptr, 10);
        const rlimit limit{n, n};
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0)
            return 1;
        ::execvp(argv[3], argv + 3);
        return 127;
    }
    if (what == "short" && argc == 7)
        return check_short(argv[2], argv[3], argv[4], argv[5], argv[6]);
    std::fprintf(stderr, "usage: testgen socket PATH | random SEED SIZE | lines FILE | crtext SEED |"
                         " closed CMD ARG... | fsize N CMD ARG... | short TOOL REF_OUT REF_ERR OUT ERR\n");
    return 2;
}
