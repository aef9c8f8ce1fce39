// How much work a search over a text may do: a fixed allowance that covers
// any file of ordinary size at once, and as much again for each bracket of
// a larger one, so that the work stays linear in the text. Past it the
// search gives up what is left.
#pragma once

#include <cstddef>
#include <cstdint>

struct work_budget {
    static constexpr std::uint64_t fixed_allowance = 50'000'000;

    std::uint64_t allowance;
    std::uint64_t spent = 0;

    work_budget(std::uint64_t per_bracket, std::uint64_t brackets, std::uint64_t fixed = fixed_allowance)
        : allowance(fixed + per_bracket * brackets)
    {
    }

    // Spends `work` where it is left; false, spending nothing, where not.
    bool spend(std::uint64_t work)
    {
        if (allowance - spent < work)
            return false;
        spent += work;
        return true;
    }
    // Counts `work` done, for a search that looks at the bound after.
    void count(std::uint64_t work)
    {
        spent += work;
    }
    bool exhausted() const
    {
        return spent > allowance;
    }
};
