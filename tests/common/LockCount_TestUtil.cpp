// The counting allocation and lock functions of the tests. They forward to glibc: the allocation
// functions to its __libc_* entry points, the lock functions to the next definition found by
// dlsym (resolved on first use, which neither allocates through here nor locks through here).
// A call counts when the calling thread began counting and the window holds.
#include "tests/common/LockCount_TestUtil.h"

#include <dlfcn.h>
#include <execinfo.h>
#include <pthread.h>
#include <semaphore.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) ||                         \
    __has_feature(memory_sanitizer)
#define VTX_LOCKCOUNT_OFF 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define VTX_LOCKCOUNT_OFF 1
#endif

namespace {

thread_local bool Counting;    // this thread counts
thread_local bool InRecording; // this thread records a call stack: its own calls do not count
bool (*Window)(void);          // the counting thread's window (NULL: always)
tLockCount Count;              // written by the counting thread only
long FailAt = -1;              // the counted allocation that fails (0 the first), -1 none
void *volatile Sink;           // the self-check's calls must not be optimised away

enum Kind { AllocKind, LockKind };

// Counts a call of the calling thread when it counts and its window holds, and files its call
// stack with the first distinct ones. True when the call is the allocation that is to fail.
[[maybe_unused]] bool countCall(Kind kind)
{
    if (!Counting || InRecording || (Window != nullptr && !Window())) return false;
    const bool alloc = kind == AllocKind;
    const bool fail = alloc && Count.Allocs == FailAt;
    ++(alloc ? Count.Allocs : Count.Locks);
    InRecording = true;
    void *frames[LockCount_nFrames + 2] = {};
    // The first two frames are this function and the counting function.
    backtrace(frames, LockCount_nFrames + 2);
    void *(*sites)[LockCount_nFrames] = alloc ? Count.AllocSites : Count.LockSites;
    long *calls = alloc ? Count.AllocSiteCalls : Count.LockSiteCalls;
    for (int k = 0; k < LockCount_nSites; ++k) {
        if (calls[k] == 0) memcpy(sites[k], frames + 2, sizeof sites[k]);
        if (memcmp(sites[k], frames + 2, sizeof sites[k]) == 0) {
            ++calls[k];
            break;
        }
    }
    InRecording = false;
    return fail;
}

} // namespace

void lockCountBegin(bool (*window)(void))
{
    // The unwinder loads itself on its first use: not inside the counted calls.
    void *frames[2];
    backtrace(frames, 2);
    Count = tLockCount{};
    Window = window;
    Counting = true;
}

tLockCount lockCountEnd(void)
{
    Counting = false;
    Window = nullptr;
    FailAt = -1;
    return Count;
}

void lockCountFailAllocAt(long n)
{
    FailAt = n;
}

bool lockCountingWorks(void)
{
    pthread_mutex_t m = PTHREAD_MUTEX_INITIALIZER;
    pthread_rwlock_t rw = PTHREAD_RWLOCK_INITIALIZER;
    std::mutex sm;
    sem_t sem;
    sem_init(&sem, 0, 1);

    lockCountBegin(nullptr);
    void *p = malloc(16);
    Sink = p;
    p = realloc(p, 4096);
    Sink = p;
    free(p);
    Sink = p = calloc(2, 16);
    free(p);
    Sink = p = strdup("x");
    free(p);
    int *volatile i = new int(1);
    delete i;
    pthread_mutex_lock(&m);
    pthread_mutex_unlock(&m);
    if (pthread_mutex_trylock(&m) == 0) pthread_mutex_unlock(&m);
    pthread_rwlock_rdlock(&rw);
    pthread_rwlock_unlock(&rw);
    pthread_rwlock_wrlock(&rw);
    pthread_rwlock_unlock(&rw);
    sem_wait(&sem);
    sm.lock();
    sm.unlock();
    const tLockCount c = lockCountEnd();

    sem_destroy(&sem);
    return c.Allocs == 5 && c.Locks == 6;
}

std::string lockCountSites(const tLockCount &c)
{
    std::string text;
    auto list = [&](const char *what, void *const(*sites)[LockCount_nFrames], const long *calls) {
        for (int k = 0; k < LockCount_nSites && calls[k] > 0; ++k) {
            text += what + std::to_string(calls[k]) + "x:";
            for (int f = 0; f < LockCount_nFrames && sites[k][f] != nullptr; ++f) {
                char buf[512];
                Dl_info info{};
                if (dladdr(sites[k][f], &info) == 0 || info.dli_fname == nullptr) {
                    snprintf(buf, sizeof buf, " %p", sites[k][f]);
                } else {
                    const char *file = strrchr(info.dli_fname, '/');
                    snprintf(buf, sizeof buf, " %s+%#lx%s%s%s", file ? file + 1 : info.dli_fname,
                             static_cast<unsigned long>(static_cast<char *>(sites[k][f]) -
                                                        static_cast<char *>(info.dli_fbase)),
                             info.dli_sname ? "(" : "", info.dli_sname ? info.dli_sname : "",
                             info.dli_sname ? ")" : "");
                }
                text += buf;
            }
            text += "\n";
        }
    };
    list("Allocs ", c.AllocSites, c.AllocSiteCalls);
    list("Locks ", c.LockSites, c.LockSiteCalls);
    return text;
}

#ifndef VTX_LOCKCOUNT_OFF

// ---- the allocation functions ----

extern "C" {
void *__libc_malloc(size_t n);
void *__libc_calloc(size_t n, size_t size);
void *__libc_realloc(void *p, size_t n);
void *__libc_memalign(size_t align, size_t n);
void __libc_free(void *p);

// An allocation that is to fail answers as the system's does when memory has run out.
void *malloc(size_t n)
{
    if (countCall(AllocKind)) return errno = ENOMEM, nullptr;
    return __libc_malloc(n);
}
void *calloc(size_t n, size_t size)
{
    if (countCall(AllocKind)) return errno = ENOMEM, nullptr;
    return __libc_calloc(n, size);
}
void *realloc(void *p, size_t n)
{
    if (countCall(AllocKind)) return errno = ENOMEM, nullptr;
    return __libc_realloc(p, n);
}
void free(void *p)
{
    __libc_free(p);
}
void *memalign(size_t align, size_t n)
{
    if (countCall(AllocKind)) return errno = ENOMEM, nullptr;
    return __libc_memalign(align, n);
}
void *aligned_alloc(size_t align, size_t n)
{
    if (countCall(AllocKind)) return errno = ENOMEM, nullptr;
    return __libc_memalign(align, n);
}
int posix_memalign(void **out, size_t align, size_t n)
{
    if (align < sizeof(void *) || (align & (align - 1)) != 0) return EINVAL;
    if (countCall(AllocKind)) return ENOMEM;
    void *p = __libc_memalign(align, n);
    if (p == nullptr) return ENOMEM;
    *out = p;
    return 0;
}
}

// ---- the lock functions ----

namespace {

// glibc's definition of a function that this file replaces, resolved on first use.
template <typename Fn>
Fn next(std::atomic<Fn> &slot, const char *name)
{
    Fn fn = slot.load(std::memory_order_acquire);
    if (fn == nullptr) {
        fn = reinterpret_cast<Fn>(dlsym(RTLD_NEXT, name));
        if (fn == nullptr) abort();
        slot.store(fn, std::memory_order_release);
    }
    return fn;
}

} // namespace

// One forwarding function that counts as a lock acquisition.
#define VTX_LOCK_FORWARD(ret, name, params, args)                                                  \
    extern "C" ret name params                                                                     \
    {                                                                                              \
        using Fn = ret(*) params;                                                                  \
        static std::atomic<Fn> real{nullptr};                                                      \
        countCall(LockKind);                                                                       \
        return next(real, #name) args;                                                             \
    }

VTX_LOCK_FORWARD(int, pthread_mutex_lock, (pthread_mutex_t * m), (m))
VTX_LOCK_FORWARD(int, pthread_mutex_trylock, (pthread_mutex_t * m), (m))
VTX_LOCK_FORWARD(int, pthread_mutex_timedlock, (pthread_mutex_t * m, const timespec *t), (m, t))
VTX_LOCK_FORWARD(int, pthread_mutex_clocklock,
                 (pthread_mutex_t * m, clockid_t c, const timespec *t), (m, c, t))
VTX_LOCK_FORWARD(int, pthread_rwlock_rdlock, (pthread_rwlock_t * l), (l))
VTX_LOCK_FORWARD(int, pthread_rwlock_wrlock, (pthread_rwlock_t * l), (l))
VTX_LOCK_FORWARD(int, pthread_rwlock_tryrdlock, (pthread_rwlock_t * l), (l))
VTX_LOCK_FORWARD(int, pthread_rwlock_trywrlock, (pthread_rwlock_t * l), (l))
VTX_LOCK_FORWARD(int, pthread_rwlock_timedrdlock, (pthread_rwlock_t * l, const timespec *t), (l, t))
VTX_LOCK_FORWARD(int, pthread_rwlock_timedwrlock, (pthread_rwlock_t * l, const timespec *t), (l, t))
VTX_LOCK_FORWARD(int, pthread_spin_lock, (pthread_spinlock_t * l), (l))
VTX_LOCK_FORWARD(int, pthread_spin_trylock, (pthread_spinlock_t * l), (l))
VTX_LOCK_FORWARD(int, sem_wait, (sem_t * s), (s))
VTX_LOCK_FORWARD(int, sem_trywait, (sem_t * s), (s))
VTX_LOCK_FORWARD(int, sem_timedwait, (sem_t * s, const timespec *t), (s, t))
VTX_LOCK_FORWARD(int, sem_clockwait, (sem_t * s, clockid_t c, const timespec *t), (s, c, t))

#undef VTX_LOCK_FORWARD

#endif // VTX_LOCKCOUNT_OFF
