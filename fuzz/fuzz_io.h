// What the tool-level fuzz targets share: the input bytes as a file that
// text_input can open by name, and standard output caught in memory.
#pragma once

#include "output.h"
#include "scan/slices.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

struct fuzz_io {
    int input_fd = -1;
    std::string input_name;
    int output_fd = -1;
};

inline fuzz_io& fuzz_files()
{
    static fuzz_io io = [] {
        fuzz_io f;
        f.input_fd = ::memfd_create("fuzz-input", 0);
        f.output_fd = ::memfd_create("fuzz-output", 0);
        if (f.input_fd < 0 || f.output_fd < 0)
            std::abort();
        f.input_name = "/proc/self/fd/" + std::to_string(f.input_fd);
        // The tools write to standard output; here it is a file in memory.
        ::dup2(f.output_fd, STDOUT_FILENO);
        return f;
    }();
    return io;
}

// Makes `data` the content of the input file and returns its name.
inline const char* set_input(const std::uint8_t* data, std::size_t size)
{
    fuzz_io& f = fuzz_files();
    if (::ftruncate(f.input_fd, 0) != 0 ||
        (size > 0 && ::pwrite(f.input_fd, data, size, 0) != static_cast<ssize_t>(size)))
        std::abort();
    return f.input_name.c_str();
}

// Everything written to standard output since the last call.
inline std::string take_output()
{
    flush_output(standard_output);
    fuzz_io& f = fuzz_files();
    std::string out(static_cast<std::size_t>(::lseek(STDOUT_FILENO, 0, SEEK_END)), '\0');
    if (!out.empty() && ::pread(f.output_fd, out.data(), out.size(), 0) != static_cast<ssize_t>(out.size()))
        std::abort();
    if (::ftruncate(f.output_fd, 0) != 0 || ::lseek(STDOUT_FILENO, 0, SEEK_SET) != 0)
        std::abort();
    return out;
}

// The text as DOS text reads: stops at Ctrl-Z, drops every CR.
inline std::string dos_text(const std::uint8_t* data, std::size_t size)
{
    std::string text;
    for (std::size_t i = 0; i < size && data[i] != 0x1A; ++i) {
        if (data[i] != '\r')
            text.push_back(static_cast<char>(data[i]));
    }
    return text;
}

#define FUZZ_CHECK(cond)                                                                                     \
    do {                                                                                                     \
        if (!(cond)) {                                                                                       \
            std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond);                    \
            std::abort();                                                                                    \
        }                                                                                                    \
    } while (0)

// The input bytes read at an offset, as the slices of a large file are.
inline slice_reader reader_of_bytes(const std::uint8_t* data, std::size_t size)
{
    return [data, size](std::uint64_t offset, unsigned char* p, std::size_t n) {
        if (offset >= size)
            return std::ptrdiff_t{0};
        n = std::min(n, static_cast<std::size_t>(size - offset));
        std::memcpy(p, data + offset, n);
        return static_cast<std::ptrdiff_t>(n);
    };
}
