// Counting of operator new calls, for tests that check that a per-cycle path allocates nothing.
// The counting operator new (AllocCount_TestUtil.cpp, linked into the test executable) is weak:
// it yields to any other replacement (a sanitizer's), and testAllocCountingWorks() then says so.
#pragma once

#include <atomic>

// Calls of operator new while TestCountAllocs is set.
extern std::atomic<long> TestAllocs;
extern std::atomic<bool> TestCountAllocs;
// While counting: the call of operator new with this number (0 the first) throws std::bad_alloc,
// for tests of what a module does when memory runs out half way; -1 (the default) never.
extern std::atomic<long> TestFailAllocAt;

// True when the counting operator new is the one in use (the count is left at 0).
bool testAllocCountingWorks();
