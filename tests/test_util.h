// Helpers shared by the unit tests: a scratch directory to work in, files
// written byte for byte, and standard output caught as a string.
#pragma once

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

// Everything `run` writes through the output buffer.
inline std::string capture_output(const std::function<void()>& run)
{
    std::FILE* tmp = std::tmpfile();
    int saved = ::dup(STDOUT_FILENO);
    ::dup2(::fileno(tmp), STDOUT_FILENO);
    run();
    flush_output();
    ::dup2(saved, STDOUT_FILENO);
    ::close(saved);
    std::string text;
    std::rewind(tmp);
    for (int c; (c = std::fgetc(tmp)) != EOF;)
        text.push_back(static_cast<char>(c));
    std::fclose(tmp);
    return text;
}
