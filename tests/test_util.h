// Helpers shared by the unit tests: a scratch directory to work in, files
// written byte for byte, and standard output caught as a string.
#pragma once

#include "driver.h"
#include "output.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <unistd.h>

// Runs each test in a fresh directory of its own, removed afterwards.
class scratch_dir_test : public ::testing::Test {
  protected:
    void SetUp() override
    {
        std::string templ = (std::filesystem::temp_directory_path() / "nesttest-XXXXXX").string();
        ASSERT_NE(::mkdtemp(templ.data()), nullptr);
        dir_ = templ;
        old_ = std::filesystem::current_path();
        std::filesystem::current_path(dir_);
    }
    void TearDown() override
    {
        std::filesystem::current_path(old_);
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    std::filesystem::path dir_, old_;
};

inline void write_file(const std::string& name, const std::string& bytes)
{
    std::ofstream out(name, std::ios::binary);
    out << bytes;
}

inline std::string read_file(const std::string& name)
{
    std::ifstream in(name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// What was written to descriptor `fd` while `run` ran, through a file in
// its place.
class captured_descriptor {
  public:
    explicit captured_descriptor(int fd) : fd_(fd), tmp_(std::tmpfile()), saved_(::dup(fd))
    {
        ::dup2(::fileno(tmp_), fd_);
    }
    ~captured_descriptor()
    {
        if (tmp_ != nullptr)
            take();
    }
    std::string take()
    {
        ::dup2(saved_, fd_);
        ::close(saved_);
        std::string text;
        std::rewind(tmp_);
        for (int c; (c = std::fgetc(tmp_)) != EOF;)
            text.push_back(static_cast<char>(c));
        std::fclose(tmp_);
        tmp_ = nullptr;
        return text;
    }

  private:
    int fd_;
    std::FILE* tmp_;
    int saved_;
};

// Everything `run` writes through the process's output buffer.
inline std::string capture_output(const std::function<void()>& run)
{
    captured_descriptor out(STDOUT_FILENO);
    run();
    flush_output(standard_output);
    return out.take();
}

// What a handler wrote for a file, on standard output and standard error,
// and what it found.
struct handled {
    std::string out;
    std::string err;
    file_outcome outcome;
};

inline handled handle_file(const file_handler& handler, const input_file& file,
                           std::string_view program = "prog")
{
    captured_descriptor err(STDERR_FILENO);
    file_outcome outcome = file_outcome::clean;
    std::string out = capture_output([&] {
        file_sink sink{standard_output, program};
        outcome = handler(file, sink);
    });
    return {out, err.take(), outcome};
}
