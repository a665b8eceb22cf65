// The counting operator new of the tests: weak, so that a sanitizer's allocator wins; counts
// while TestCountAllocs is set, allocates with malloc and frees with free.
#include "tests/common/AllocCount_TestUtil.h"

#include <cstdlib>
#include <new>

std::atomic<long> TestAllocs{0};
std::atomic<bool> TestCountAllocs{false};
std::atomic<long> TestFailAllocAt{-1};

__attribute__((weak)) void *operator new(size_t n)
{
    if (TestCountAllocs.load(std::memory_order_relaxed) && TestAllocs++ == TestFailAllocAt.load())
        throw std::bad_alloc();
    if (void *p = malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
// The nothrow form too, so that its blocks come from malloc like the others: the delete above
// frees them all with free (without it a sanitizer's nothrow new would hand out blocks that
// this free must not take).
__attribute__((weak)) void *operator new(size_t n, const std::nothrow_t &) noexcept
{
    if (TestCountAllocs.load(std::memory_order_relaxed) && TestAllocs++ == TestFailAllocAt.load())
        return nullptr;
    return malloc(n ? n : 1);
}
__attribute__((weak)) void operator delete(void *p) noexcept
{
    free(p);
}
__attribute__((weak)) void operator delete(void *p, size_t) noexcept
{
    free(p);
}

bool testAllocCountingWorks()
{
    TestAllocs = 0;
    TestCountAllocs = true;
    delete new volatile int(1);
    TestCountAllocs = false;
    return TestAllocs.exchange(0) == 1;
}
