// The host on POSIX systems.
#include "host/host.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace host {

namespace {

// Opens `name` without blocking and keeps it when it is an ordinary file,
// or a FIFO where `pipes_too`; `regular` says which.
file open_checked(const char* name, bool pipes_too, std::uint64_t& size, bool& regular)
{
    // Reads of an ordinary file never block, so the flag can stay.
    const int fd = ::open(name, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return no_file;
    struct stat st;
    if (::fstat(fd, &st) != 0 || !(S_ISREG(st.st_mode) || (pipes_too && S_ISFIFO(st.st_mode)))) {
        ::close(fd);
        return no_file;
    }
    regular = S_ISREG(st.st_mode);
    size = regular ? static_cast<std::uint64_t>(st.st_size) : 0;
    return fd;
}

} // namespace

file open_regular(const char* name, std::uint64_t& size)
{
    bool regular = false;
    return open_checked(name, false, size, regular);
}

file open_named(const char* name, std::uint64_t& size, bool& regular)
{
    struct stat st;
    if (::stat(name, &st) == 0 && S_ISFIFO(st.st_mode)) {
        // Opened as cat opens it, waiting for a writer: an open that does
        // not wait would let a writer that waits already go on, and the
        // close after it leave that writer without a reader.
        const int fd = ::open(name, O_RDONLY | O_NOCTTY | O_CLOEXEC);
        if (fd < 0)
            return no_file;
        if (::fstat(fd, &st) != 0 || !(S_ISFIFO(st.st_mode) || S_ISREG(st.st_mode))) {
            ::close(fd);
            return no_file;
        }
        regular = S_ISREG(st.st_mode);
        size = regular ? static_cast<std::uint64_t>(st.st_size) : 0;
        return fd;
    }
    int fd = static_cast<int>(open_checked(name, true, size, regular));
    if (fd < 0 || regular)
        return fd;
    // A pipe put in the name's place since: opened without waiting would end at once while it has no
    // writer: opened again, blocking, and checked to be still one.
    ::close(fd);
    fd = ::open(name, O_RDONLY | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return no_file;
    if (::fstat(fd, &st) != 0 || !S_ISFIFO(st.st_mode)) {
        ::close(fd);
        return no_file;
    }
    return fd;
}

file open_standard_input(file_place& place)
{
    int fd = ::fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 0);
    if (fd < 0)
        return no_file;
    struct stat st;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        const off_t at = ::lseek(fd, 0, SEEK_CUR);
        if (at >= 0) {
            place.regular = true;
            place.size = static_cast<std::uint64_t>(st.st_size);
            place.offset = static_cast<std::uint64_t>(at);
        }
    }
    return fd;
}

std::ptrdiff_t read(file f, unsigned char* p, std::size_t n)
{
    for (;;) {
        ssize_t got = ::read(static_cast<int>(f), p, n);
        if (got >= 0 || errno != EINTR)
            return got;
    }
}

std::ptrdiff_t read_at(file f, std::uint64_t offset, unsigned char* p, std::size_t n)
{
    const auto at = static_cast<off_t>(offset);
    if (at < 0)
        return -1;
    for (;;) {
        ssize_t got = ::pread(static_cast<int>(f), p, n, at);
        if (got >= 0 || errno != EINTR)
            return got;
    }
}

bool seek(file f, std::uint64_t offset)
{
    const auto to = static_cast<off_t>(offset);
    return to >= 0 && ::lseek(static_cast<int>(f), to, SEEK_SET) == to;
}

void close(file f)
{
    ::close(static_cast<int>(f));
}

bool standard_input_is_terminal()
{
    return ::isatty(STDIN_FILENO) != 0;
}

// ThreadSanitizer keeps one table of descriptors for the whole process
// and takes a number open on two threads at once for a race: under it the
// threads share the process's table.
#if defined(__SANITIZE_THREAD__)
#define NEST_SHARED_FILE_TABLE 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define NEST_SHARED_FILE_TABLE 1
#endif
#endif

void own_file_table()
{
#if defined(__linux__) && !defined(NEST_SHARED_FILE_TABLE)
    ::unshare(CLONE_FILES); // on failure the thread shares the process's, as before
#endif
}

unsigned processors_available()
{
#if defined(__linux__)
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) == 0)
        return static_cast<unsigned>(std::max(1, CPU_COUNT(&set)));
#endif
    // No affinity to ask, or more processors than the set holds.
    const long online = ::sysconf(_SC_NPROCESSORS_ONLN);
    return online > 0 ? static_cast<unsigned>(online) : 1u;
}

namespace {

// What the process maps now, in bytes; 0 where the host does not say.
std::uint64_t address_space_used()
{
#if defined(__linux__)
    // The first field of statm is the size of every mapping, in pages.
    const int fd = ::open("/proc/self/statm", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    char text[64];
    const ssize_t got = ::read(fd, text, sizeof text - 1);
    ::close(fd);
    std::uint64_t pages = 0;
    for (ssize_t i = 0; i < got && text[i] >= '0' && text[i] <= '9'; ++i)
        pages = pages * 10 + static_cast<std::uint64_t>(text[i] - '0');
    return pages * static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
#else
    return 0;
#endif
}

} // namespace

std::uint64_t address_space_left()
{
    struct rlimit limit;
    if (::getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return 0;
    const std::uint64_t used = address_space_used();
    const auto most = static_cast<std::uint64_t>(limit.rlim_cur);
    return most > used ? most - used : 1;
}

void bound_threads(std::size_t stack, unsigned pools)
{
#if defined(__GLIBC__)
    // The stack a thread gets otherwise is the limit on the main one's,
    // 8 MiB as a rule; each thread's own pool reserves 64 MiB.
    pthread_attr_t attributes;
    if (::pthread_attr_init(&attributes) == 0) {
        if (::pthread_attr_setstacksize(&attributes, stack) == 0)
            ::pthread_setattr_default_np(&attributes);
        ::pthread_attr_destroy(&attributes);
    }
    ::mallopt(M_ARENA_MAX, static_cast<int>(std::max(pools, 1u)));
#else
    (void)stack;
    (void)pools;
#endif
}

write_status write(stream s, const char* p, std::size_t n, std::string& error)
{
    const int fd = s == stream::output ? STDOUT_FILENO : STDERR_FILENO;
    while (n > 0) {
        ssize_t done = ::write(fd, p, n);
        if (done < 0 && errno == EINTR)
            continue;
        if (done <= 0) {
            // A reader that closed the pipe (with SIGPIPE ignored) wants no
            // more; that is no failure.
            if (done < 0 && errno == EPIPE)
                return write_status::reader_gone;
            error = std::strerror(done < 0 ? errno : EIO);
            return write_status::failed;
        }
        p += done;
        n -= static_cast<std::size_t>(done);
    }
    return write_status::done;
}

} // namespace host
