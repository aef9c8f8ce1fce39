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
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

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
    std::fprintf(stderr, "usage: testgen socket PATH | random SEED SIZE | lines FILE | crtext SEED |"
                         " closed CMD ARG... | fsize N CMD ARG...\n");
    return 2;
}
