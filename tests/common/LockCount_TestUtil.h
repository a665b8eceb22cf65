// Counting of one thread's heap allocations and lock acquisitions, for tests that check that a
// per-cycle path takes neither, and the failure of one of its allocations, for tests of what a
// reader does when memory runs out. LockCount_TestUtil.cpp, linked into the test executable, defines
// the allocation functions and the lock functions and forwards them to glibc; it counts only the
// calls of the thread that began counting, and only while the test's window says so. Under the
// sanitizers the interposition is left out (their allocator must stay in charge), and
// lockCountingWorks() then says so.
#pragma once

#include <string>

enum { LockCount_nSites = 8, LockCount_nFrames = 10 };

// What a counted thread did while counting.
struct tLockCount {
    long Allocs; // malloc, calloc, realloc, memalign & co (operator new and strdup end in malloc)
    long Locks;  // pthread mutex lock/trylock/timedlock, rwlock locks, sem_wait/trywait/timedwait
    // The first distinct call stacks (return addresses, innermost first) of the counted calls
    // of each kind, with the number of calls from each.
    void *AllocSites[LockCount_nSites][LockCount_nFrames];
    void *LockSites[LockCount_nSites][LockCount_nFrames];
    long AllocSiteCalls[LockCount_nSites];
    long LockSiteCalls[LockCount_nSites];
};

// Counts the calling thread's calls from now on, while window() holds (always when NULL).
// window runs inside the counted calls: it must neither allocate nor lock.
void lockCountBegin(bool (*window)(void));
// Ends counting; what was counted.
tLockCount lockCountEnd(void);
// While counting, the counted allocation with this number (0 the first) fails as the system's
// does when memory has run out (NULL and ENOMEM, so that operator new throws std::bad_alloc): a
// stand-in for a bounded address space that fails exactly where a test asks. -1 (the default,
// set again by lockCountEnd) never.
void lockCountFailAllocAt(long n);
// True when the counting functions are the ones in use and count each kind of call once.
bool lockCountingWorks(void);
// The call stacks of a count, one line each ("Allocs"/"Locks", the number of calls, then each
// frame as file+offset, for addr2line, with the symbol name that the dynamic symbol tables
// know), for a failure message.
std::string lockCountSites(const tLockCount &c);
