// Threads, recursive mutexes and counting semaphores of the system layer: named thread objects
// with a state machine, priority, processor affinity, name-pattern affinity rules and per-processor
// workload measurement. The rest of the program uses these instead of the operating system's calls.
// POSIX build: pthreads, recursive pthread mutexes, unnamed POSIX semaphores.
#pragma once

#include <cstdint>

// Results: 0 or a non-negative value for success, -1 for failure unless a function says otherwise.
// A NULL object is always a failure (-1, or NULL where a pointer is returned).

// ---- recursive mutex ----

typedef struct tQORMutex tQORMutex;

tQORMutex *QORMutex_Create(void); // NULL when memory runs out
// Blocks until held; returns the new nesting level (1 for the first level).
int QORMutex_Lock(tQORMutex *mutex);
// As Lock when free or already held by the caller; -1 at once when another thread holds it.
int QORMutex_TryLock(tQORMutex *mutex);
// Releases one level and returns the remaining level; -1 when the caller does not hold it
// (never locked, or locked by another thread: the other thread's lock is left alone).
int QORMutex_Unlock(tQORMutex *mutex);
// Frees the mutex and returns 0; -1 while it is locked by anyone (the mutex stays).
int QORMutex_Destroy(tQORMutex *mutex);

// ---- counting semaphore ----

typedef struct tQORSemaphore tQORSemaphore;

// Initial count 0 .. 2147483647; NULL for a negative count or when memory runs out.
tQORSemaphore *QORSemaphore_Create(int initialCount);
int QORSemaphore_Signal(tQORSemaphore *sem);  // count + 1; -1 on overflow
int QORSemaphore_Wait(tQORSemaphore *sem);    // waits without limit; 0 when taken
int QORSemaphore_TryWait(tQORSemaphore *sem); // 0 when a count was taken at once, else -1
// Waits at most timeoutUs / 1000 whole milliseconds (below 1000 us it does not wait at all),
// measured on the monotonic clock; 0 when taken, -1 on time-out or failure.
int QORSemaphore_TimedWait(tQORSemaphore *sem, uint32_t timeoutUs);
int QORSemaphore_Destroy(tQORSemaphore *sem); // frees in any case; -1 when closing failed

// ---- thread objects ----
//
// States (QORThread_GetState): 0 created, 1 started, 2 running, 3 detached (started or running),
// 4 stopping (a stop was requested while started or running), 5 finished, 6 joined; -1 for NULL.
//
// The object named "mainThread" stands for every thread not started by this layer (in practice
// the program's main thread). It is always running, is the head of the global list and cannot be
// started, stopped, detached, joined or destroyed (-1). Its priority, affinity and stack size
// operations act on the calling thread.
//
// Priorities keep the native scale: -15 idle, -2 lowest, -1 below normal, 0 normal,
// 1 above normal, 2 highest, 15 time critical. On Linux they map onto:
//     -15 -> SCHED_IDLE          -2 -> nice +10    -1 -> nice +5    0 -> nice 0
//       1 -> nice -5              2 -> nice -10    15 -> SCHED_FIFO, lowest real-time level
// (SCHED_OTHER and a per-thread nice value for all but idle and time critical). Any other value
// cannot be applied: a running thread refuses it (-1), a created one stores it and fails to start
// with it (-3).
// Linux refuses raised priorities (negative nice, SCHED_FIFO, leaving SCHED_IDLE) to processes
// without CAP_SYS_NICE or a suitable RLIMIT_NICE/RLIMIT_RTPRIO, where Windows grants them. Such a
// refusal (EPERM, EACCES) is not a failure: the thread keeps the scheduling it has, the object
// stores the requested value, the call succeeds, and QORThread_GetPriorityDenied() counts the
// refusal so that the caller can warn once that the simulation runs without raised priorities.
//
// Stack size: the stored size is the least the thread gets; the thread never gets less than the
// platform's default thread stack (as a Windows thread never gets less than the default reserve).
//
// QORThread_Stop terminates a running thread with pthread_cancel: the thread ends at its next
// cancellation point (a semaphore wait, a join, blocking I/O), not while it computes or waits
// for a QORMutex. The ending unwinds the thread's stack (destructors run, a catch (...) must
// rethrow), but a QORMutex it locked by hand stays locked: stop only threads that hold no such
// lock at their cancellation points.

typedef struct tQORThread tQORThread;
typedef void *(*tQORThreadFunc)(void *arg); // start function: user argument -> result

tQORThread *QORThread_Create(tQORThreadFunc func, void *arg); // state 0; NULL when out of memory
int QORThread_SetFunction(tQORThread *thread, tQORThreadFunc func, void *arg); // state 0 only
// State 0 only, else NULL. Stores the first 15 characters of name (NULL keeps the name) and
// returns the previous name in a static buffer that the next call overwrites.
const char *QORThread_SetName(tQORThread *thread, const char *name);
const char *QORThread_GetName(tQORThread *thread);
// First 15 characters of prefix for names of objects created afterwards (default "QOR_"); NULL
// keeps the prefix. Returns the previous prefix in a static buffer.
const char *QORThread_SetNamePrefix(const char *prefix);
int QORThread_SetStackSize(tQORThread *thread, uint64_t bytes); // state 0 only
int64_t QORThread_GetStackSize(tQORThread *thread); // for "mainThread": the caller's stack size

// ---- priority ----

// -1 for a detached object; 0 when already set; in state 1 or 2 the running thread is changed
// first (-1 if that fails, value not stored); otherwise stored and applied at start.
int QORThread_SetPriorityEx(tQORThread *thread, int priority);
int QORThread_GetPriorityEx(tQORThread *thread); // for "mainThread": the caller's priority
int QORThread_PriorityToNum(int index); // 0..5 -> -15, -1, 0, 1, 2, 15; -1 for other indexes
int QORThread_SetPriority(tQORThread *thread, int index); // -1 for an index outside 0..5
int QORThread_GetPriority(tQORThread *thread); // index 0..5 of the stored value, 6 for others
int QORThread_GetPriorityDenied(void); // number of priority changes refused for lack of privilege

// ---- processor affinity (bit n = processor n, at most 64 processors) ----

// Adds processor (0 .. n-1) or, with -1, every processor to the stored mask; does not touch a
// running thread.
int QORThread_SetAffinity(tQORThread *thread, int processor);
int QORThread_SetAffinityMask(tQORThread *thread, uint64_t mask); // replaces bits 0 .. n-1
int QORThread_ClearAffinity(tQORThread *thread, int processor);   // below 0: whole mask
int QORThread_GetAffinity(tQORThread *thread, int processor); // 1 when bit processor % 64 is set
uint64_t QORThread_GetAffinityMask(tQORThread *thread);       // bits 0 .. n-1; 0 for NULL
int QORThread_GetCPUCount(tQORThread *thread);                // bits set in the stored mask
// -1 for an empty mask, a detached object or state 5 or 6; 0 in state 0 (applied at start);
// in state 1 or 2 applies the mask to the running thread.
int QORThread_ApplyAffinity(tQORThread *thread);
// Adds rules "pattern:cpu,cpu;pattern:cpu..." (first 255 characters read; '*' in patterns) and
// applies all rules to the existing objects; the rule given earliest wins. Processor numbers
// outside 0..63 are ignored. Returns the number of rules read from this text.
int QORThread_SetAffinityRules(const char *rules);
void QORThread_CleanupAffinityRules(void);

// ---- life cycle ----

// 0; -1 no object, no start function or state not 0; -2 thread not created; -3 priority not set;
// -4 affinity not set; -5 thread not resumed. Priority and affinity are in force before the
// start function runs. A failed start leaves the object in state 0.
int QORThread_Start(tQORThread *thread);
int QORThread_Detach(tQORThread *thread); // started or running and not yet detached; else -1
int QORThread_Join(tQORThread *thread);   // -1 when detached or in state 0 or 6; one joiner only
void *QORThread_GetResult(tQORThread *thread); // in state 5 or 6, else NULL
int QORThread_GetState(tQORThread *thread);
// Requests a stop: a started thread never enters its function, a running one is cancelled (see
// above). 0; 1 when the running thread could not be cancelled; -1 when neither started nor running.
int QORThread_Stop(tQORThread *thread);
[[noreturn]] void QORThread_Exit(void *result); // ends the calling thread with that result
// Ends the object's life: waits for a non-detached thread's end, then frees the object. A detached
// object (and the caller's own after a stop) is freed by whichever comes second: this call or the
// end of its thread. -1 for NULL or "mainThread".
int QORThread_Destroy(tQORThread *thread);

// ---- queries ----

tQORThread *QORThread_GetHandle(void); // the caller's own object ("mainThread" for others)
// New NULL-terminated array of the objects whose names match pattern, in list order, "mainThread"
// first; the caller frees it with free(). NULL when pattern is NULL or nothing matches.
tQORThread **QORThread_GetByName(const char *pattern);
// For the caller's own object the processor it runs on now (also stored), else the stored one.
int QORThread_GetCurrentCPU(tQORThread *thread);
int QORThread_Yield(void); // one spin-wait pause; 0
// Per-processor workload 0.0 .. 1.0 since the previous call, now in seconds. Returns the number
// of processors (writing nothing) when count differs from it; -1 when values is NULL or no time
// has passed; else 0. Allocation-free; called once per cycle.
int QORThread_GetCPUWorkload(double *values, int count, double now);
