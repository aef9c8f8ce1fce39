// The mutation benchmark of nestcheck: on real C code whose brackets pair,
// delete one code bracket at random and see whether nestcheck's first
// diagnostic points at it.
//
//   mutate [--seed N] [--per-file K] [--misses] [--crlf] [--skip NAME]...
//          [--only c|c++ [--cxx-tree NAME]...] [--dump FILE] NESTCHECK FOLDER...
//
// For every .c, .h, .cc, .cpp, .cxx, .hpp, .hh and .hxx file under the
// folders (but those in a folder named by --skip) whose code brackets pair
// in nesting order (files holding a carriage return or a Ctrl-Z are left
// out, so that bytes and columns agree), nestcheck is first run on the file
// as it is, which must say nothing; then K times (--per-file, 1 by
// default) with one brace deleted, and K times with one parenthesis or
// square bracket deleted, each picked at random. A deletion is a hit when
// the first diagnostic's line is the deleted bracket's line or its
// partner's, one line either way; a mutant that gets more than one error is
// counted apart, and so, as a row of their own among the others, are the
// deletions of a bracket inside a #define, where no layout of statements
// helps. --only takes one language's files: C++ by extension, or
// by standing in a folder named by --cxx-tree. --crlf also runs each mutant
// as DOS text, every line ending in CR LF, which must be blamed as the LF
// one is.
//
// --misses lists the misses of the LF mutants, each tagged with the
// construct it falls in, by the rough rules of construct.h:
//
//   miss: PATH: deleted '{' at LINE:COLUMN (partner at LINE), blamed line LINE [TAG]
//
// and the mutants that got more than one error, hit or not:
//
//   errors: PATH: deleted '{' at LINE:COLUMN (partner at LINE), N errors
//
// and after the summary, for braces and for the others apart, how many
// misses fall in each construct and their share of the misses. The
// summary itself is the same with --misses or without.
//
// --dump writes to FILE all that nestcheck said of each file and mutant,
// on standard output and standard error, and its status, after a line
// that names the run; so that two builds of nestcheck can be compared on
// the same mutants, byte for byte.
#include "alternatives.h"
#include "brackets.h"
#include "construct.h"
#include "plain_stack.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct tally {
    long tried = 0;
    long hits = 0;
    long plain_hits = 0;  // of a plain stack, for comparison
    long many_errors = 0; // more than one error for the one deletion
};

// Where a plain stack blames: the first closer that meets nothing or
// another kind, else the innermost opener left at the end.
long plain_blamed_line(const bracket_text& t)
{
    const std::size_t at = plain_stack_fault(t);
    return at == all_pair ? 0 : static_cast<long>(line_of(t, at));
}

std::string read_all(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_all(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// Where --dump writes, and what it names the run that comes next by.
std::FILE* dump = nullptr;
std::string dump_label;

// The first line nestcheck blames in `path`, 0 for none; its status in
// `status`, and how many errors it wrote in `errors`.
long first_blamed_line(const std::string& nestcheck, const std::string& path, int& status, long& errors)
{
    const std::string errors_file = path + ".err";
    const std::string command =
        "'" + nestcheck + "' '" + path + "' 2>" + (dump != nullptr ? "'" + errors_file + "'" : "/dev/null");
    FILE* p = ::popen(command.c_str(), "r");
    if (!p)
        std::exit(2);
    std::string out;
    char buf[4096];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;)
        out.append(buf, n);
    const int raw = ::pclose(p);
    status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    if (dump != nullptr) {
        std::ifstream err(errors_file, std::ios::binary);
        const std::string said{std::istreambuf_iterator<char>(err), std::istreambuf_iterator<char>()};
        std::fprintf(dump, "== %s: status %d\n%s-- standard error\n%s", dump_label.c_str(), status,
                     out.c_str(), said.c_str());
        std::remove(errors_file.c_str());
    }
    errors = 0;
    for (std::size_t at = out.find(": error: "); at != std::string::npos; at = out.find(": error: ", at + 1))
        ++errors;
    // "PATH:LINE:COLUMN: error: ..."
    if (out.compare(0, path.size() + 1, path + ":") != 0)
        return 0;
    return std::atol(out.c_str() + path.size() + 1);
}

} // namespace

int main(int argc, char** argv)
{
    unsigned seed = 1;
    bool list_misses = false;
    bool crlf = false;
    int per_file = 1; // deletions of each kind per file
    std::vector<std::string> skip;
    std::vector<std::string> cxx_trees; // folders whose files are C++ whatever their extension
    std::string only;                   // "c" or "c++": that language's files alone
    int a = 1;
    for (; a < argc && argv[a][0] == '-'; ++a) {
        const std::string opt = argv[a];
        if (opt == "--seed" && a + 1 < argc)
            seed = static_cast<unsigned>(std::atoi(argv[++a]));
        else if (opt == "--misses")
            list_misses = true;
        else if (opt == "--skip" && a + 1 < argc)
            skip.emplace_back(argv[++a]);
        else if (opt == "--cxx-tree" && a + 1 < argc)
            cxx_trees.emplace_back(argv[++a]);
        else if (opt == "--only" && a + 1 < argc)
            only = argv[++a];
        else if (opt == "--crlf")
            crlf = true;
        else if (opt == "--per-file" && a + 1 < argc)
            per_file = std::max(1, std::atoi(argv[++a]));
        else if (opt == "--dump" && a + 1 < argc && !(dump = std::fopen(argv[++a], "w"))) {
            std::perror(argv[a]);
            return 2;
        }
    }
    if (argc - a < 2) {
        std::fprintf(stderr, "usage: mutate [--seed N] [--per-file K] [--misses] [--crlf] [--skip NAME]... "
                             "[--only c|c++ [--cxx-tree NAME]...] [--dump FILE] NESTCHECK FOLDER...\n");
        return 2;
    }
    const std::string nestcheck = fs::absolute(argv[a++]).string();
    std::mt19937_64 random(seed);
    const std::string scratch =
        (fs::temp_directory_path() / ("nestcheck-mutate-" + std::to_string(::getpid()) + ".c")).string();

    long files = 0, pairing = 0, blamed = 0;
    tally braces, others, crlf_braces, crlf_others, defines;
    long misses_by_construct[2][construct_count] = {}; // braces, then the others
    for (; a < argc; ++a) {
        std::error_code ec;
        std::vector<fs::path> paths;
        for (auto it =
                 fs::recursive_directory_iterator(argv[a], fs::directory_options::skip_permission_denied, ec);
             !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
            if (it->is_directory(ec) &&
                std::find(skip.begin(), skip.end(), it->path().filename().string()) != skip.end()) {
                it.disable_recursion_pending();
                continue;
            }
            const auto ext = it->path().extension();
            const bool cxx_ext = ext == ".cc" || ext == ".cpp" || ext == ".cxx" || ext == ".hpp" ||
                                 ext == ".hh" || ext == ".hxx";
            if (!(cxx_ext || ext == ".c" || ext == ".h") || !it->is_regular_file(ec))
                continue;
            if (!only.empty()) {
                // C++ by its extension, or by a tree of C++ it stands in.
                bool cxx = cxx_ext;
                for (const auto& part : it->path().lexically_relative(argv[a]))
                    cxx = cxx ||
                          std::find(cxx_trees.begin(), cxx_trees.end(), part.string()) != cxx_trees.end();
                if (cxx != (only == "c++"))
                    continue;
            }
            paths.push_back(it->path());
        }
        std::sort(paths.begin(), paths.end());
        for (const fs::path& path : paths) {
            ++files;
            const std::string bytes = read_all(path);
            if (bytes.find_first_of("\r\x1A") != std::string::npos)
                continue;
            write_all(scratch, bytes);
            bracket_text t;
            {
                text_input in;
                if (!open_text(in, scratch.c_str()))
                    continue;
                collect_brackets(in, t);
                pair_as_compiled(t);
            }
            std::vector<std::uint32_t> partner;
            if (t.brackets.empty() || plain_stack_fault(t, &partner) != all_pair)
                continue;
            ++pairing;
            int status = 0;
            long errors = 0;
            dump_label = path.string() + " as it is";
            if (first_blamed_line(nestcheck, scratch, status, errors) != 0 || status != 0) {
                ++blamed;
                if (list_misses)
                    std::printf("blamed as it is: %s\n", path.c_str());
            }
            // Where each line starts, to find a bracket's byte.
            std::vector<std::size_t> line_start = {0, 0};
            for (std::size_t i = 0; i < bytes.size(); ++i)
                if (bytes[i] == '\n')
                    line_start.push_back(i + 1);

            for (int round = 0; round < 2 * per_file; ++round) {
                const bool braces_round = round % 2 == 0;
                std::vector<std::size_t> candidates;
                for (std::size_t i = 0; i < t.brackets.size(); ++i)
                    if ((t.brackets[i].kind == bracket_kind::brace) == braces_round)
                        candidates.push_back(i);
                if (candidates.empty())
                    continue;
                const std::size_t pick = candidates[random() % candidates.size()];
                const bracket& b = t.brackets[pick];
                const long b_line = static_cast<long>(line_of(t, pick));
                const long b_column = static_cast<long>(column_of(t, pick));
                const long p_line = static_cast<long>(line_of(t, partner[pick]));
                const std::size_t deleted_byte =
                    line_start[static_cast<std::size_t>(b_line)] + static_cast<std::size_t>(b_column) - 1;
                std::string mutated = bytes;
                mutated.erase(deleted_byte, 1);
                write_all(scratch, mutated);
                dump_label = path.string() + " without the '" +
                             (b.opening ? opening_char(b.kind) : closing_char(b.kind)) + "' at " +
                             std::to_string(b_line) + ":" + std::to_string(b_column);
                const long line = first_blamed_line(nestcheck, scratch, status, errors);
                auto on_target = [&](long l) {
                    return (l >= b_line - 1 && l <= b_line + 1) || (l >= p_line - 1 && l <= p_line + 1);
                };
                const bool hit = on_target(line);
                bracket_text mutated_text;
                {
                    text_input in;
                    if (open_text(in, scratch.c_str())) {
                        collect_brackets(in, mutated_text);
                        pair_as_compiled(mutated_text);
                    }
                }
                tally& k = braces_round ? braces : others;
                ++k.tried;
                k.hits += hit;
                k.many_errors += errors > 1;
                k.plain_hits += on_target(plain_blamed_line(mutated_text));
                if (b.in_define) {
                    ++defines.tried;
                    defines.hits += hit;
                    defines.many_errors += errors > 1;
                    defines.plain_hits += on_target(plain_blamed_line(mutated_text));
                }
                if (!hit && list_misses) {
                    const std::size_t p_byte = line_start[static_cast<std::size_t>(p_line)] +
                                               static_cast<std::size_t>(column_of(t, partner[pick])) - 1;
                    const construct c = construct_of({bytes, deleted_byte, p_byte, line});
                    ++misses_by_construct[braces_round ? 0 : 1][static_cast<int>(c)];
                    std::printf("miss: %s: deleted '%c' at %ld:%ld (partner at %ld), blamed line %ld [%s]\n",
                                path.c_str(), b.opening ? opening_char(b.kind) : closing_char(b.kind), b_line,
                                b_column, p_line, line, construct_name(c));
                }
                if (errors > 1 && list_misses)
                    std::printf("errors: %s: deleted '%c' at %ld:%ld (partner at %ld), %ld errors\n",
                                path.c_str(), b.opening ? opening_char(b.kind) : closing_char(b.kind), b_line,
                                b_column, p_line, errors);
                // The same mutant as DOS text, every line ending in CR LF,
                // must be blamed on the same line.
                if (crlf) {
                    std::string dos;
                    dos.reserve(mutated.size() + mutated.size() / 16);
                    for (char ch : mutated) {
                        if (ch == '\n')
                            dos.push_back('\r');
                        dos.push_back(ch);
                    }
                    write_all(scratch, dos);
                    dump_label += ", CR LF";
                    long dos_errors = 0;
                    const long dos_line = first_blamed_line(nestcheck, scratch, status, dos_errors);
                    tally& c = braces_round ? crlf_braces : crlf_others;
                    c.many_errors += dos_errors > 1;
                    ++c.tried;
                    c.hits += on_target(dos_line);
                    c.plain_hits += dos_line == line;
                }
            }
        }
    }
    std::remove(scratch.c_str());
    if (dump != nullptr)
        std::fclose(dump);
    auto percent = [](const tally& t) {
        return t.tried ? 100.0 * static_cast<double>(t.hits) / static_cast<double>(t.tried) : 0.0;
    };
    std::printf("files: %ld, pairing: %ld, blamed before any deletion: %ld\n", files, pairing, blamed);
    auto plain = [](const tally& t) {
        return t.tried ? 100.0 * static_cast<double>(t.plain_hits) / static_cast<double>(t.tried) : 0.0;
    };
    std::printf("braces: %ld of %ld hit (%.1f %%; a plain stack: %.1f %%)\n", braces.hits, braces.tried,
                percent(braces), plain(braces));
    std::printf("parentheses and square brackets: %ld of %ld hit (%.1f %%; a plain stack: %.1f %%)\n",
                others.hits, others.tried, percent(others), plain(others));
    std::printf("brackets inside a #define, braces and the others: %ld of %ld hit (%.1f %%; a plain stack: "
                "%.1f %%)\n",
                defines.hits, defines.tried, percent(defines), plain(defines));
    const long tried = braces.tried + others.tried;
    std::printf("more than one error for one deletion: %ld of %ld (%.2f %%)\n",
                braces.many_errors + others.many_errors, tried,
                tried ? 100.0 * static_cast<double>(braces.many_errors + others.many_errors) /
                            static_cast<double>(tried)
                      : 0.0);
    if (crlf) {
        // plain_hits here counts the CR LF copies blamed on the very line
        // that the LF mutant was.
        std::printf("CR LF copies, braces: %ld of %ld hit (%.1f %%; the same line as LF: %.1f %%)\n",
                    crlf_braces.hits, crlf_braces.tried, percent(crlf_braces), plain(crlf_braces));
        std::printf(
            "CR LF copies, parentheses and square brackets: %ld of %ld hit (%.1f %%; the same line as "
            "LF: %.1f %%)\n",
            crlf_others.hits, crlf_others.tried, percent(crlf_others), plain(crlf_others));
        const long many = crlf_braces.many_errors + crlf_others.many_errors;
        const long all = crlf_braces.tried + crlf_others.tried;
        std::printf("CR LF copies, more than one error for one deletion: %ld of %ld (%.2f %%)\n", many, all,
                    all ? 100.0 * static_cast<double>(many) / static_cast<double>(all) : 0.0);
    }
    if (list_misses) {
        // Where the misses fall, to see which construct to work on next.
        const char* what[2] = {"braces", "parentheses and square brackets"};
        for (int k = 0; k < 2; ++k) {
            long all = 0;
            for (const long n : misses_by_construct[k])
                all += n;
            std::printf("misses by construct, %s: %ld\n", what[k], all);
            for (int c = 0; c < construct_count; ++c) {
                const long n = misses_by_construct[k][c];
                std::printf("  %-22s %6ld %6.1f %%\n", construct_name(static_cast<construct>(c)), n,
                            all ? 100.0 * static_cast<double>(n) / static_cast<double>(all) : 0.0);
            }
        }
    }
    return 0;
}
