// The programs' allocator, for their memory tests: every operator new
// counts, and one fails on request. NEST_FAIL_ALLOCATION=N fails the N-th
// allocation of the process (from 1), N+ every allocation from the N-th on;
// unset, none fails. The count is the process's, over all its threads, so
// which allocation is the N-th varies from run to run where threads are.
// NEST_COUNT_ALLOCATIONS=FILE writes the count to FILE at the end.
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <new>

namespace {

struct failure_plan {
    unsigned long long at = 0; // 0: none fails
    bool onward = false;
};

failure_plan plan_of_environment()
{
    failure_plan plan;
    if (const char* v = std::getenv("NEST_FAIL_ALLOCATION")) {
        char* end = nullptr;
        plan.at = std::strtoull(v, &end, 10);
        plan.onward = end != nullptr && *end == '+';
    }
    return plan;
}

std::atomic<unsigned long long> allocations{0};

void write_count()
{
    if (const char* name = std::getenv("NEST_COUNT_ALLOCATIONS")) {
        if (std::FILE* f = std::fopen(name, "w")) {
            std::fprintf(f, "%llu\n", allocations.load());
            std::fclose(f);
        }
    }
}

// Whether this allocation fails.
bool fails()
{
    static const failure_plan plan = [] {
        std::atexit(write_count);
        return plan_of_environment();
    }();
    const unsigned long long n = ++allocations;
    return plan.at != 0 && (plan.onward ? n >= plan.at : n == plan.at);
}

void* allocate(std::size_t size)
{
    return fails() ? nullptr : std::malloc(size == 0 ? 1 : size);
}

void* allocate(std::size_t size, std::align_val_t alignment)
{
    const auto a = static_cast<std::size_t>(alignment);
    return fails() ? nullptr : std::aligned_alloc(a, (size + a - 1) / a * a);
}

} // namespace

void* operator new(std::size_t size)
{
    if (void* p = allocate(size))
        return p;
    throw std::bad_alloc();
}

void* operator new[](std::size_t size)
{
    return operator new(size);
}

void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    return allocate(size);
}

void* operator new[](std::size_t size, const std::nothrow_t&) noexcept
{
    return allocate(size);
}

void* operator new(std::size_t size, std::align_val_t alignment)
{
    if (void* p = allocate(size, alignment))
        return p;
    throw std::bad_alloc();
}

void* operator new[](std::size_t size, std::align_val_t alignment)
{
    return operator new(size, alignment);
}

void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept
{
    return allocate(size, alignment);
}

void* operator new[](std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept
{
    return allocate(size, alignment);
}

void operator delete(void* p) noexcept
{
    std::free(p);
}

void operator delete[](void* p) noexcept
{
    std::free(p);
}

void operator delete(void* p, std::size_t) noexcept
{
    std::free(p);
}

void operator delete[](void* p, std::size_t) noexcept
{
    std::free(p);
}

void operator delete(void* p, std::align_val_t) noexcept
{
    std::free(p);
}

void operator delete[](void* p, std::align_val_t) noexcept
{
    std::free(p);
}

void operator delete(void* p, std::size_t, std::align_val_t) noexcept
{
    std::free(p);
}

void operator delete[](void* p, std::size_t, std::align_val_t) noexcept
{
    std::free(p);
}

void operator delete(void* p, const std::nothrow_t&) noexcept
{
    std::free(p);
}

void operator delete[](void* p, const std::nothrow_t&) noexcept
{
    std::free(p);
}

void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept
{
    std::free(p);
}

void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept
{
    std::free(p);
}
