// Counting the C allocator too (malloc, calloc, realloc), beside the counting operator new of
// tests/common/AllocCount_TestUtil.cpp: the wrappers pass on to glibc's own entry points and count
// while CountCAllocs is set. It defines the program's malloc, calloc and realloc: include it in
// one file of a benchmark program only.
#pragma once

#include "tests/common/AllocCount_TestUtil.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstddef>

extern "C" void *__libc_malloc(size_t);
extern "C" void *__libc_calloc(size_t, size_t);
extern "C" void *__libc_realloc(void *, size_t);

namespace {
std::atomic<long> CAllocs{0};
std::atomic<bool> CountCAllocs{false};
void countC()
{
    if (CountCAllocs.load(std::memory_order_relaxed)) CAllocs.fetch_add(1);
}
} // namespace

extern "C" void *malloc(size_t n)
{
    countC();
    return __libc_malloc(n);
}
extern "C" void *calloc(size_t n, size_t size)
{
    countC();
    return __libc_calloc(n, size);
}
extern "C" void *realloc(void *p, size_t n)
{
    countC();
    return __libc_realloc(p, n);
}

// Both counts over a measured stretch, given to a benchmark as the counter "allocs_per_cycle"
// (-1 where the counting operator new is not the one in use). Needs
// tests/common/AllocCount_TestUtil.cpp in the program.
struct tBenchAllocCount {
    void start()
    {
        TestAllocs = 0;
        TestCountAllocs = true;
        CAllocs = 0;
        CountCAllocs = true;
    }
    void stop(benchmark::State &state, long cycles)
    {
        CountCAllocs = false;
        TestCountAllocs = false;
        state.counters["allocs_per_cycle"] =
            double(TestAllocs.load() + CAllocs.load()) / double(cycles > 0 ? cycles : 1);
        if (!testAllocCountingWorks()) state.counters["allocs_per_cycle"] = -1; // not counted
    }
};
