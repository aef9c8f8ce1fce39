// What the preprocessor lines of a text say, for both readings: what an
// #if asks, and whether it is `#if 0`.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

// What the #if, #ifdef and #ifndef lines of a text ask, numbered from 0 in
// the order first asked: lines that ask alike (`#ifdef X`, `#if defined
// X`, `#if defined(X)`, blanks and comments aside) get one number, so that
// groups that ask the same are compiled together, and lines that ask
// anything else another.
struct condition_numbers {
    std::unordered_map<std::string, std::uint32_t> numbers;

    // The number of what a directive's text, from past its '#' on, asks.
    std::uint32_t of(std::string_view directive);
    std::uint32_t size() const
    {
        return static_cast<std::uint32_t>(numbers.size());
    }
};

// Whether an #if's text, from past its '#' on, is the constant 0.
bool says_zero(std::string_view directive);
// Whether it is the constant 1.
bool says_one(std::string_view directive);
