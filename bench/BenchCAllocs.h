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

// Counting both allocators (with the counting operator new of AllocCount_TestUtil.h) from here
// on, from 0, or no more; and the count per cycle (the benchmark's iterations unless given) as
// the counter allocs_per_cycle (-1 when operator new cannot be counted in this build).
#include "tests/common/AllocCount_TestUtil.h"

#include <benchmark/benchmark.h>

namespace {
[[maybe_unused]] void countAllAllocs(bool on)
{
    if (on) {
        TestAllocs = 0;
        CAllocs = 0;
    }
    TestCountAllocs = on;
    CountCAllocs = on;
}
[[maybe_unused]] void reportAllocsPerCycle(benchmark::State &state, long n = 0)
{
    const double cycles = static_cast<double>(n > 0 ? n : state.iterations() > 0 ? state.iterations() : 1);
    state.counters["allocs_per_cycle"] =
        testAllocCountingWorks() ? static_cast<double>(TestAllocs.load() + CAllocs.load()) / cycles : -1;
}
} // namespace
