// Threads, recursive mutexes and counting semaphores of the system layer, built on pthreads and
// POSIX semaphores. Owns the global list of thread objects (headed by "mainThread"), the affinity
// rules and the per-processor workload sampling that the simulation core calls once per cycle.
#include "sys/QORThread.h"
#include "sys/QORUtils.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <new>

#include <pthread.h>
#include <sched.h>
#include <semaphore.h>
#include <sys/resource.h>
#include <unistd.h>

// ---- records ----

struct tQORMutex {
    pthread_mutex_t lock{}; // the native recursive lock
    int32_t nLock = 0;      // nesting levels the owner holds (0 = free); touched only by the owner
};

struct tQORSemaphore {
    sem_t sem; // unnamed POSIX semaphore
};

struct tQORThread {
    char name[16] = {};           // at most 15 significant characters
    uint64_t stackSize = 102400;  // bytes; only the low 32 bits reach the system
    int32_t priority = 0;         // native priority (scale in the header)
    uint64_t affinityMask = 0;    // bit n = processor n; 0 = not set
    std::atomic<int32_t> lastCPU; // processor the thread was last seen on
    pthread_t handle{};           // native thread, valid while hasHandle
    bool hasHandle = false;       // started and neither joined nor detached
    uint64_t cpuTime = 0;         // thread CPU time at the previous workload sample [ns]
    tQORThreadFunc func = nullptr;
    void *arg = nullptr;
    void *result = nullptr; // what the function returned or QORThread_Exit was given
    int32_t state = 0;      // 0 created, 1 started, 2 running, 5 finished, 6 joined
    bool detached = false;
    bool stopRequested = false;
    bool destroyPending = false;
    tQORMutex mutex; // guards every field above except name and lastCPU
    tQORThread *next = nullptr;
    tQORThread *prev = nullptr;

    // POSIX part: the start gate that stands for "created suspended, then resumed"
    pid_t tid = 0;            // kernel thread id, for scheduling and affinity calls
    clockid_t cpuClock = 0;   // the thread's CPU-time clock
    bool hasCPUClock = false; // cpuClock could be obtained
    bool ended = false;       // the native thread was cancelled and is gone (state stays 2)
    bool gateAbort = false;   // the start failed: leave at the gate without running
    sem_t gateReady;          // the new thread has filled tid and cpuClock
    sem_t gateGo;             // the creator lets the new thread run
};

struct tAffinityRule {
    tAffinityRule *next;
    char *pattern; // owned copy of the thread-name pattern
    uint64_t mask; // processors of the rule
};

// ---- layer state (everything below s_listLock is guarded by it) ----

static tQORThread s_mainThread;
static std::once_flag s_mainOnce;
static int s_numCPUs = 1;      // processors known to the layer, 1..64
static uint64_t s_cpuMask = 1; // bits 0 .. s_numCPUs-1
// "All processors": those the process may run on when the layer starts (its affinity, which a
// user's taskset or a container narrows), so that a thread bound to none stays within them.
static uint64_t s_allMask = 1;
static std::atomic<int> s_nPrioDenied;
static thread_local tQORThread *t_current; // the calling thread's own object

static std::mutex s_listLock; // taken before any object's mutex, never after
static tQORThread *s_listTail = &s_mainThread;
static char s_namePrefix[16] = "QOR_";
static char s_prevName[16];
static char s_prevPrefix[16];
static uint16_t s_threadCounter;
static tAffinityRule *s_affinityRules;
static double s_prevSampleTime;

// ---- small helpers ----

// A recursive mutex with priority inheritance: the simulation cycle, at high priority, may wait
// for one that a lower-priority thread (log or result writer) holds briefly. A system that
// refuses the protocol gets a plain recursive mutex.
static bool MutexInit(tQORMutex *m)
{
    pthread_mutexattr_t attr;
    if (pthread_mutexattr_init(&attr) != 0) return false;
    pthread_mutexattr_setprotocol(&attr, PTHREAD_PRIO_INHERIT);
    bool ok = pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE) == 0 &&
              pthread_mutex_init(&m->lock, &attr) == 0;
    pthread_mutexattr_destroy(&attr);
    m->nLock = 0;
    return ok;
}

// Holds an object's mutex for a scope (the layer's own use: the caller is known to own it).
class ObjLock {
  public:
    explicit ObjLock(tQORThread *th) : m_(&th->mutex)
    {
        pthread_mutex_lock(&m_->lock);
        ++m_->nLock;
    }
    ~ObjLock()
    {
        --m_->nLock;
        pthread_mutex_unlock(&m_->lock);
    }
    ObjLock(const ObjLock &) = delete;
    ObjLock &operator=(const ObjLock &) = delete;

  private:
    tQORMutex *m_;
};

// Keeps a pthread_cancel from ending the caller in the middle of layer bookkeeping.
class NoCancel {
  public:
    NoCancel() { pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, &old_); }
    ~NoCancel() { pthread_setcancelstate(old_, nullptr); }
    NoCancel(const NoCancel &) = delete;
    NoCancel &operator=(const NoCancel &) = delete;

  private:
    int old_ = PTHREAD_CANCEL_ENABLE;
};

static void CopyName(char *dst, const char *src) // dst holds 16 characters
{
    size_t len = strnlen(src, 15);
    memcpy(dst, src, len);
    dst[len] = '\0';
}

static uint64_t StackSizeOfCaller()
{
    pthread_attr_t attr;
    size_t size = 0;
    if (pthread_getattr_np(pthread_self(), &attr) != 0) return 0;
    pthread_attr_getstacksize(&attr, &size);
    pthread_attr_destroy(&attr);
    return size;
}

static uint64_t NowNs(clockid_t clock, bool *ok)
{
    timespec ts;
    *ok = clock_gettime(clock, &ts) == 0;
    return *ok ? uint64_t(ts.tv_sec) * 1000000000u + uint64_t(ts.tv_nsec) : 0;
}

// ---- priorities on Linux ----

struct tPrioMap {
    int native; // native priority of the interface
    int policy; // Linux scheduling policy
    int nice;   // per-thread nice value under SCHED_OTHER
};

static const tPrioMap s_prioMap[] = {
    {-15, SCHED_IDLE, 0}, {-2, SCHED_OTHER, 10}, {-1, SCHED_OTHER, 5}, {0, SCHED_OTHER, 0},
    {1, SCHED_OTHER, -5}, {2, SCHED_OTHER, -10}, {15, SCHED_FIFO, 0},
};

// Sets thread tid to a native priority. A refusal for lack of privilege is counted and leaves
// the thread as it is (see the header); -1 for an unknown value or another failure.
static int ApplyPriority(pid_t tid, int priority)
{
    const tPrioMap *map = nullptr;
    for (const tPrioMap &m : s_prioMap)
        if (m.native == priority) map = &m;
    if (map == nullptr) return -1;

    int policy = sched_getscheduler(tid);
    if (policy < 0) return -1;
    policy &= ~SCHED_RESET_ON_FORK;
    sched_param param{};
    if (map->policy == SCHED_FIFO) param.sched_priority = sched_get_priority_min(SCHED_FIFO);
    int rc = 0;
    if (policy != map->policy || map->policy == SCHED_FIFO)
        rc = sched_setscheduler(tid, map->policy, &param);
    if (rc == 0 && map->policy == SCHED_OTHER) rc = setpriority(PRIO_PROCESS, tid, map->nice);
    if (rc == 0) return 0;
    if (errno == EPERM || errno == EACCES) {
        s_nPrioDenied.fetch_add(1, std::memory_order_relaxed);
        return 0;
    }
    return -1;
}

// Native priority that thread tid runs at now (nearest level of the interface), -1 if unreadable.
static int ReadPriority(pid_t tid)
{
    int policy = sched_getscheduler(tid);
    if (policy < 0) return -1;
    policy &= ~SCHED_RESET_ON_FORK;
    if (policy == SCHED_IDLE) return -15;
    if (policy == SCHED_FIFO || policy == SCHED_RR) return 15;
    errno = 0;
    int nice = getpriority(PRIO_PROCESS, tid);
    if (nice == -1 && errno != 0) return -1;
    return nice >= 8 ? -2 : nice >= 3 ? -1 : nice > -3 ? 0 : nice > -8 ? 1 : 2;
}

static int ApplyMask(pid_t tid, uint64_t mask)
{
    cpu_set_t set;
    CPU_ZERO(&set);
    for (int j = 0; j < s_numCPUs; ++j)
        if (mask >> j & 1) CPU_SET(j, &set);
    return sched_setaffinity(tid, sizeof set, &set) == 0 ? 0 : -1;
}

// ---- mainThread and the global list ----

static void InitMainThread()
{
    long n = sysconf(_SC_NPROCESSORS_ONLN);
    s_numCPUs = int(std::clamp(n, 1L, 64L));
    s_cpuMask = s_numCPUs == 64 ? ~uint64_t(0) : (uint64_t(1) << s_numCPUs) - 1;

    tQORThread *m = &s_mainThread;
    CopyName(m->name, "mainThread");
    m->stackSize = StackSizeOfCaller();
    m->priority = ReadPriority(gettid());
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0)
        for (int j = 0; j < 64; ++j)
            if (CPU_ISSET(j, &set)) m->affinityMask |= uint64_t(1) << j;
    s_allMask = (m->affinityMask & s_cpuMask) != 0 ? m->affinityMask & s_cpuMask : s_cpuMask;
    m->handle = pthread_self();
    m->hasHandle = true;
    m->state = 2;
    MutexInit(&m->mutex);
}

static void EnsureMain()
{
    std::call_once(s_mainOnce, InitMainThread);
}

static bool IsOwn(const tQORThread *th)
{
    return th == (t_current != nullptr ? t_current : &s_mainThread);
}

// Kernel id of the thread that th's native operations reach: "mainThread" stands for the caller.
static pid_t TargetTid(const tQORThread *th)
{
    return th == &s_mainThread ? gettid() : th->tid;
}

static void Unlink(tQORThread *th) // list lock held
{
    th->prev->next = th->next;
    if (th->next != nullptr)
        th->next->prev = th->prev;
    else
        s_listTail = th->prev;
    th->next = th->prev = nullptr;
}

// Replaces bits 0..n-1 of th's mask by every matching rule, newest first, so the oldest wins.
// List lock and th's mutex held. True when a rule matched.
static bool MatchRules(tQORThread *th)
{
    bool matched = false;
    for (tAffinityRule *r = s_affinityRules; r != nullptr; r = r->next) {
        if (!QORStr_Match(th->name, r->pattern)) continue;
        th->affinityMask = (th->affinityMask & ~s_cpuMask) | (r->mask & s_cpuMask);
        matched = true;
    }
    return matched;
}

// ---- recursive mutex ----

tQORMutex *QORMutex_Create(void)
{
    tQORMutex *m = new (std::nothrow) tQORMutex;
    if (m != nullptr && !MutexInit(m)) {
        delete m;
        m = nullptr;
    }
    return m;
}

int QORMutex_Lock(tQORMutex *m)
{
    if (m == nullptr || pthread_mutex_lock(&m->lock) != 0) return -1;
    return ++m->nLock;
}

int QORMutex_TryLock(tQORMutex *m)
{
    if (m == nullptr || pthread_mutex_trylock(&m->lock) != 0) return -1;
    return ++m->nLock;
}

// The probe level taken by trylock tells whether the caller owns the mutex: it fails while
// another thread holds it, and finds a count of 0 when the mutex was free.
int QORMutex_Unlock(tQORMutex *m)
{
    if (m == nullptr || pthread_mutex_trylock(&m->lock) != 0) return -1;
    if (m->nLock == 0) {
        pthread_mutex_unlock(&m->lock);
        return -1;
    }
    int n = --m->nLock;
    pthread_mutex_unlock(&m->lock); // the probe level
    pthread_mutex_unlock(&m->lock); // the level released
    return n;
}

int QORMutex_Destroy(tQORMutex *m)
{
    if (m == nullptr || pthread_mutex_trylock(&m->lock) != 0) return -1;
    bool locked = m->nLock != 0;
    pthread_mutex_unlock(&m->lock);
    if (locked) return -1;
    pthread_mutex_destroy(&m->lock);
    delete m;
    return 0;
}

// ---- counting semaphore ----

tQORSemaphore *QORSemaphore_Create(int initialCount)
{
    if (initialCount < 0) return nullptr;
    tQORSemaphore *s = new (std::nothrow) tQORSemaphore;
    if (s != nullptr && sem_init(&s->sem, 0, unsigned(initialCount)) != 0) {
        delete s;
        s = nullptr;
    }
    return s;
}

int QORSemaphore_Signal(tQORSemaphore *s)
{
    return s != nullptr && sem_post(&s->sem) == 0 ? 0 : -1;
}

int QORSemaphore_Wait(tQORSemaphore *s)
{
    if (s == nullptr) return -1;
    int rc;
    while ((rc = sem_wait(&s->sem)) != 0 && errno == EINTR) {
    }
    return rc == 0 ? 0 : -1;
}

int QORSemaphore_TryWait(tQORSemaphore *s)
{
    if (s == nullptr) return -1;
    int rc;
    while ((rc = sem_trywait(&s->sem)) != 0 && errno == EINTR) {
    }
    return rc == 0 ? 0 : -1;
}

int QORSemaphore_TimedWait(tQORSemaphore *s, uint32_t timeoutUs)
{
    if (s == nullptr) return -1;
    uint32_t ms = timeoutUs / 1000;
    if (ms == 0) return QORSemaphore_TryWait(s);

    timespec deadline;
    if (clock_gettime(CLOCK_MONOTONIC, &deadline) != 0) return -1;
    deadline.tv_sec += time_t(ms / 1000);
    deadline.tv_nsec += long(ms % 1000) * 1000000L;
    if (deadline.tv_nsec >= 1000000000L) {
        deadline.tv_nsec -= 1000000000L;
        ++deadline.tv_sec;
    }
    int rc;
    while ((rc = sem_clockwait(&s->sem, CLOCK_MONOTONIC, &deadline)) != 0 && errno == EINTR) {
    }
    return rc == 0 ? 0 : -1;
}

int QORSemaphore_Destroy(tQORSemaphore *s)
{
    if (s == nullptr) return -1;
    int rc = sem_destroy(&s->sem);
    delete s;
    return rc == 0 ? 0 : -1;
}

// ---- thread objects: creation and settings ----

tQORThread *QORThread_Create(tQORThreadFunc func, void *arg)
{
    EnsureMain();
    tQORThread *th = new (std::nothrow) tQORThread;
    if (th == nullptr) return nullptr;
    if (!MutexInit(&th->mutex)) {
        delete th;
        return nullptr;
    }
    if (sem_init(&th->gateReady, 0, 0) != 0 || sem_init(&th->gateGo, 0, 0) != 0) {
        pthread_mutex_destroy(&th->mutex.lock);
        delete th;
        return nullptr;
    }
    th->func = func;
    th->arg = arg;

    std::lock_guard<std::mutex> lock(s_listLock);
    char name[40];
    snprintf(name, sizeof name, "%s#%hu", s_namePrefix, ++s_threadCounter);
    CopyName(th->name, name);
    th->prev = s_listTail;
    s_listTail->next = th;
    s_listTail = th;
    return th;
}

int QORThread_SetFunction(tQORThread *th, tQORThreadFunc func, void *arg)
{
    if (th == nullptr) return -1;
    EnsureMain();
    ObjLock lock(th);
    if (th->state != 0) return -1;
    th->func = func;
    th->arg = arg;
    return 0;
}

const char *QORThread_SetName(tQORThread *th, const char *name)
{
    if (th == nullptr) return nullptr;
    EnsureMain();
    std::lock_guard<std::mutex> listLock(s_listLock);
    ObjLock lock(th);
    if (th->state != 0) return nullptr;
    memcpy(s_prevName, th->name, sizeof s_prevName);
    if (name != nullptr) CopyName(th->name, name);
    return s_prevName;
}

const char *QORThread_GetName(tQORThread *th)
{
    return th != nullptr ? th->name : nullptr;
}

const char *QORThread_SetNamePrefix(const char *prefix)
{
    EnsureMain();
    std::lock_guard<std::mutex> lock(s_listLock);
    memcpy(s_prevPrefix, s_namePrefix, sizeof s_prevPrefix);
    if (prefix != nullptr) CopyName(s_namePrefix, prefix);
    return s_prevPrefix;
}

int QORThread_SetStackSize(tQORThread *th, uint64_t bytes)
{
    if (th == nullptr) return -1;
    EnsureMain();
    ObjLock lock(th);
    if (th->state != 0) return -1;
    th->stackSize = bytes;
    return 0;
}

int64_t QORThread_GetStackSize(tQORThread *th)
{
    if (th == nullptr) return -1;
    EnsureMain();
    if (th == &s_mainThread) return int64_t(StackSizeOfCaller());
    ObjLock lock(th);
    return int64_t(th->stackSize);
}

// ---- priority ----

int QORThread_SetPriorityEx(tQORThread *th, int priority)
{
    if (th == nullptr) return -1;
    EnsureMain();
    ObjLock lock(th);
    if (th->detached) return -1;
    if (th->priority == priority) return 0;
    if (th->state == 1 || th->state == 2) {
        if (th->ended || ApplyPriority(TargetTid(th), priority) != 0) return -1;
    }
    th->priority = priority;
    return 0;
}

int QORThread_GetPriorityEx(tQORThread *th)
{
    if (th == nullptr) return -1;
    EnsureMain();
    if (th == &s_mainThread) return ReadPriority(gettid());
    ObjLock lock(th);
    return th->priority;
}

static const int s_prioByIndex[6] = {-15, -1, 0, 1, 2, 15};

int QORThread_PriorityToNum(int index)
{
    return index >= 0 && index < 6 ? s_prioByIndex[index] : -1;
}

// An index outside 0..5 is refused as a whole: its "-1" from QORThread_PriorityToNum would
// otherwise be taken for the native value "below normal".
int QORThread_SetPriority(tQORThread *th, int index)
{
    if (index < 0 || index > 5) return -1;
    return QORThread_SetPriorityEx(th, s_prioByIndex[index]);
}

int QORThread_GetPriority(tQORThread *th)
{
    if (th == nullptr) return -1;
    EnsureMain();
    int priority;
    {
        ObjLock lock(th);
        priority = th->priority;
    }
    for (int i = 0; i < 6; ++i)
        if (s_prioByIndex[i] == priority) return i;
    return 6;
}

int QORThread_GetPriorityDenied(void)
{
    return s_nPrioDenied.load(std::memory_order_relaxed);
}

// ---- processor affinity ----

int QORThread_SetAffinity(tQORThread *th, int processor)
{
    if (th == nullptr) return -1;
    EnsureMain();
    if (processor < -1 || processor >= s_numCPUs) return -1;
    ObjLock lock(th);
    th->affinityMask |= processor == -1 ? s_allMask : uint64_t(1) << processor;
    return 0;
}

int QORThread_SetAffinityMask(tQORThread *th, uint64_t mask)
{
    if (th == nullptr) return -1;
    EnsureMain();
    ObjLock lock(th);
    th->affinityMask = (th->affinityMask & ~s_cpuMask) | (mask & s_cpuMask);
    return 0;
}

int QORThread_ClearAffinity(tQORThread *th, int processor)
{
    if (th == nullptr) return -1;
    EnsureMain();
    ObjLock lock(th);
    if (processor < 0)
        th->affinityMask = 0;
    else if (processor < 64)
        th->affinityMask &= ~(uint64_t(1) << processor);
    return 0;
}

int QORThread_GetAffinity(tQORThread *th, int processor)
{
    if (th == nullptr) return -1;
    EnsureMain();
    ObjLock lock(th);
    return int(th->affinityMask >> (unsigned(processor) & 63) & 1);
}

uint64_t QORThread_GetAffinityMask(tQORThread *th)
{
    if (th == nullptr) return 0;
    EnsureMain();
    ObjLock lock(th);
    return th->affinityMask & s_cpuMask;
}

int QORThread_GetCPUCount(tQORThread *th)
{
    if (th == nullptr) return -1;
    EnsureMain();
    ObjLock lock(th);
    return std::popcount(th->affinityMask);
}

int QORThread_ApplyAffinity(tQORThread *th)
{
    if (th == nullptr) return -1;
    EnsureMain();
    ObjLock lock(th);
    uint64_t mask = th->affinityMask & s_cpuMask;
    if (mask == 0 || th->detached || th->state == 5 || th->state == 6) return -1;
    if (th->state == 0) return 0;
    if (th->ended) return -1;
    return ApplyMask(TargetTid(th), mask);
}

// Reads one processor item: leading blanks, optional sign, digits, anything after them ignored;
// no digits reads as 0. Returns -1 for numbers outside 0..63.
static int ParseProcessor(const char *item)
{
    while (isspace((unsigned char)*item)) ++item;
    bool negative = *item == '-';
    if (*item == '-' || *item == '+') ++item;
    long value = 0;
    for (; isdigit((unsigned char)*item); ++item)
        value = std::min(value * 10 + (*item - '0'), 1000L);
    if (negative && value != 0) return -1;
    return value < 64 ? int(value) : -1;
}

int QORThread_SetAffinityRules(const char *text)
{
    if (text == nullptr) return -1;
    EnsureMain();
    char buf[256];
    size_t len = strnlen(text, 255);
    memcpy(buf, text, len);
    buf[len] = '\0';

    std::lock_guard<std::mutex> listLock(s_listLock);
    int nRead = 0;
    char *save = nullptr;
    for (char *rule = strtok_r(buf, ";", &save); rule != nullptr;
         rule = strtok_r(nullptr, ";", &save)) {
        char *colon = strchr(rule, ':');
        if (colon == nullptr || colon == rule) continue;
        *colon = '\0';
        uint64_t mask = 0;
        char *itemSave = nullptr;
        for (char *item = strtok_r(colon + 1, ",", &itemSave); item != nullptr;
             item = strtok_r(nullptr, ",", &itemSave)) {
            int cpu = ParseProcessor(item);
            if (cpu >= 0) mask |= uint64_t(1) << cpu;
        }
        tAffinityRule *r = new (std::nothrow) tAffinityRule{s_affinityRules, strdup(rule), mask};
        if (r == nullptr || r->pattern == nullptr) {
            if (r != nullptr) delete r;
            continue;
        }
        s_affinityRules = r;
        ++nRead;
    }

    for (tQORThread *th = &s_mainThread; th != nullptr; th = th->next) {
        ObjLock lock(th);
        if (MatchRules(th) && (th->state == 1 || th->state == 2)) QORThread_ApplyAffinity(th);
    }
    return nRead;
}

void QORThread_CleanupAffinityRules(void)
{
    std::lock_guard<std::mutex> lock(s_listLock);
    while (s_affinityRules != nullptr) {
        tAffinityRule *r = s_affinityRules;
        s_affinityRules = r->next;
        free(r->pattern);
        delete r;
    }
}

// ---- life cycle ----

static void FinishThread(tQORThread *th, bool returned, void *result);

// Runs FinishThread when the thread's stack unwinds past the start routine: QORThread_Exit,
// cancellation by QORThread_Stop, or a bare pthread_exit in the function.
struct EndGuard {
    tQORThread *th;
    bool returned = false;
    ~EndGuard()
    {
        if (!returned && t_current == th) FinishThread(th, false, nullptr);
    }
};

static void *StartRoutine(void *p)
{
    tQORThread *th = static_cast<tQORThread *>(p);
    t_current = th;
    th->tid = gettid();
    th->hasCPUClock = pthread_getcpuclockid(pthread_self(), &th->cpuClock) == 0;
    sem_post(&th->gateReady);
    while (sem_wait(&th->gateGo) != 0) {
    }
    if (th->gateAbort) return nullptr; // the start failed; the creator joins us

    pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, nullptr);
    EndGuard guard{th};
    bool run;
    tQORThreadFunc func;
    void *arg;
    {
        ObjLock lock(th);
        run = !th->stopRequested;
        if (run) th->state = 2;
        func = th->func;
        arg = th->arg;
    }
    void *result = nullptr;
    if (run) {
        pthread_setcancelstate(PTHREAD_CANCEL_ENABLE, nullptr);
        result = func(arg);
        pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, nullptr);
    }
    guard.returned = true;
    if (t_current == th) FinishThread(th, true, result); // else the function destroyed its object
    return result;
}

// End of a thread started by the layer. A cancelled thread stays in state 2 (reported as
// stopping) until it is joined or destroyed; a detached or stopped object is destroyed by its
// thread, which frees it when the owner has destroyed it already.
static void FinishThread(tQORThread *th, bool returned, void *result)
{
    bool destroy;
    {
        ObjLock lock(th);
        if (returned) {
            th->result = result;
            th->state = 5;
        } else if (th->state != 5) {
            if (th->stopRequested)
                th->ended = true;
            else
                th->state = 5; // a bare pthread_exit counts as finished
        }
        destroy = th->detached || th->stopRequested;
    }
    if (destroy) QORThread_Destroy(th);
}

int QORThread_Start(tQORThread *th)
{
    if (th == nullptr) return -1;
    EnsureMain();
    if (th == &s_mainThread) return -1;
    NoCancel noCancel;
    {
        std::lock_guard<std::mutex> listLock(s_listLock);
        ObjLock lock(th);
        if (th->func == nullptr || th->state != 0) return -1;
        MatchRules(th);
    }

    ObjLock lock(th);
    if (th->func == nullptr || th->state != 0) return -1; // started by someone else meanwhile
    if ((th->affinityMask & s_cpuMask) == 0) th->affinityMask |= s_allMask;

    pthread_attr_t attr;
    if (pthread_attr_init(&attr) != 0) return -2;
    size_t size = uint32_t(th->stackSize), defaultSize = 0;
    pthread_attr_getstacksize(&attr, &defaultSize);
    int rc = size > defaultSize ? pthread_attr_setstacksize(&attr, size) : 0;
    th->gateAbort = false;
    th->ended = false;
    if (rc == 0) rc = pthread_create(&th->handle, &attr, StartRoutine, th);
    pthread_attr_destroy(&attr);
    if (rc != 0) return -2;
    while (sem_wait(&th->gateReady) != 0) {
    }

    int result = 0;
    if (ApplyPriority(th->tid, th->priority) != 0)
        result = -3;
    else if (ApplyMask(th->tid, th->affinityMask & s_cpuMask) != 0)
        result = -4;
    if (result == 0) {
        th->state = 1;
        th->hasHandle = true;
        if (sem_post(&th->gateGo) == 0) return 0;
        th->state = 0;
        th->hasHandle = false;
        result = -5;
    }
    // terminate the half-made thread: it leaves at the gate without running the function
    th->gateAbort = true;
    if (sem_post(&th->gateGo) != 0) pthread_cancel(th->handle);
    pthread_join(th->handle, nullptr);
    return result;
}

int QORThread_Detach(tQORThread *th)
{
    if (th == nullptr) return -1;
    EnsureMain();
    if (th == &s_mainThread) return -1;
    ObjLock lock(th);
    if (th->detached || (th->state != 1 && th->state != 2)) return -1;
    if (pthread_detach(th->handle) != 0) return -1;
    th->detached = true;
    th->hasHandle = false;
    return 0;
}

int QORThread_Join(tQORThread *th)
{
    if (th == nullptr) return -1;
    EnsureMain();
    if (th == &s_mainThread) return -1;
    {
        ObjLock lock(th);
        if (th->detached || th->state == 0 || th->state == 6) return -1;
    }
    if (pthread_join(th->handle, nullptr) != 0) return -1;
    ObjLock lock(th);
    th->state = 6;
    th->hasHandle = false;
    return 0;
}

void *QORThread_GetResult(tQORThread *th)
{
    if (th == nullptr) return nullptr;
    EnsureMain();
    ObjLock lock(th);
    return th->state == 5 || th->state == 6 ? th->result : nullptr;
}

int QORThread_GetState(tQORThread *th)
{
    if (th == nullptr) return -1;
    EnsureMain();
    ObjLock lock(th);
    if (th->state == 1 || th->state == 2) {
        if (th->stopRequested) return 4;
        if (th->detached) return 3;
    }
    return th->state;
}

// CPU time th used since its previous sample [ns]; th's mutex held. "mainThread" is measured
// only for its own thread, other objects only while their thread runs.
static uint64_t SampleCPU(tQORThread *th, bool own)
{
    bool ok = false;
    uint64_t now = 0;
    if (th == &s_mainThread) {
        if (own) now = NowNs(CLOCK_THREAD_CPUTIME_ID, &ok);
    } else if (th->state == 2 && !th->ended && th->hasHandle && th->hasCPUClock) {
        now = NowNs(th->cpuClock, &ok);
    }
    if (!ok) return 0;
    uint64_t used = now > th->cpuTime ? now - th->cpuTime : 0;
    th->cpuTime = now;
    return used;
}

int QORThread_Stop(tQORThread *th)
{
    if (th == nullptr) return -1;
    EnsureMain();
    if (th == &s_mainThread) return -1;
    bool self;
    {
        ObjLock lock(th);
        SampleCPU(th, IsOwn(th));
        if (th->state == 1) {
            th->stopRequested = true;
            return 0;
        }
        if (th->state != 2) return -1;
        if (th->ended) return 0; // cancelled already
        th->stopRequested = true;
        if (pthread_cancel(th->handle) != 0) {
            th->stopRequested = false;
            return 1;
        }
        self = IsOwn(th);
    }
    if (self) pthread_testcancel(); // a thread stopping itself ends here
    return 0;
}

void QORThread_Exit(void *result)
{
    pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, nullptr);
    tQORThread *th = t_current;
    if (th != nullptr && th != &s_mainThread) {
        ObjLock lock(th);
        th->result = result;
        th->state = 5;
    }
    pthread_exit(result); // unwinds through the start routine, which finishes the object
}

int QORThread_Destroy(tQORThread *th)
{
    if (th == nullptr) return -1;
    EnsureMain();
    if (th == &s_mainThread) return -1;
    NoCancel noCancel;
    bool own = t_current == th;
    bool wait;
    {
        ObjLock lock(th);
        if (th->state != 6 && !th->destroyPending && (th->detached || (own && th->stopRequested))) {
            th->destroyPending = true; // freed by whichever comes second
            return 0;
        }
        wait = !own && !th->detached && (th->state == 1 || th->state == 2 || th->state == 5);
        if (own && th->hasHandle) {
            if (pthread_detach(th->handle) != 0) return -1;
            th->hasHandle = false;
        }
    }
    if (wait) {
        if (pthread_join(th->handle, nullptr) != 0) return -1;
        ObjLock lock(th);
        th->state = 6;
        th->hasHandle = false;
    }
    {
        std::lock_guard<std::mutex> listLock(s_listLock);
        Unlink(th);
    }
    if (own) t_current = nullptr; // the thread goes on as a thread the layer does not know
    pthread_mutex_destroy(&th->mutex.lock);
    sem_destroy(&th->gateReady);
    sem_destroy(&th->gateGo);
    delete th;
    return 0;
}

// ---- queries ----

tQORThread *QORThread_GetHandle(void)
{
    EnsureMain();
    if (t_current == nullptr) t_current = &s_mainThread;
    return t_current;
}

tQORThread **QORThread_GetByName(const char *pattern)
{
    if (pattern == nullptr) return nullptr;
    EnsureMain();
    std::lock_guard<std::mutex> lock(s_listLock);
    size_t n = 0;
    for (tQORThread *th = &s_mainThread; th != nullptr; th = th->next)
        if (QORStr_Match(th->name, pattern)) ++n;
    if (n == 0) return nullptr;
    auto **found = static_cast<tQORThread **>(malloc((n + 1) * sizeof(tQORThread *)));
    if (found == nullptr) return nullptr;
    size_t i = 0;
    for (tQORThread *th = &s_mainThread; th != nullptr; th = th->next)
        if (QORStr_Match(th->name, pattern)) found[i++] = th;
    found[i] = nullptr;
    return found;
}

int QORThread_GetCurrentCPU(tQORThread *th)
{
    if (th == nullptr) return -1;
    EnsureMain();
    if (IsOwn(th)) {
        int cpu = sched_getcpu();
        if (cpu >= 0) th->lastCPU.store(cpu, std::memory_order_relaxed);
    }
    return th->lastCPU.load(std::memory_order_relaxed);
}

int QORThread_Yield(void)
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__) || defined(__arm__)
    __asm__ __volatile__("yield");
#endif
    return 0;
}

// ---- processor workload ----

// Adds t ns to bucket p; a bucket over the interval e is cut to e and the excess offered first to
// the processors of mask, then in equal shares to every processor still below e.
static void AddCPUTime(uint64_t *bucket, int n, int p, uint64_t t, uint64_t mask, uint64_t e)
{
    bucket[p] += t;
    if (bucket[p] <= e) return;
    uint64_t excess = bucket[p] - e;
    bucket[p] = e;
    if (int bits = std::popcount(mask); bits > 0) {
        uint64_t share = excess / uint64_t(bits);
        for (int j = 0; j < n; ++j) {
            if (!(mask >> j & 1)) continue;
            uint64_t take = std::min(share, e - bucket[j]);
            bucket[j] += take;
            excess -= take;
        }
    }
    for (bool moved = true; moved && excess >= uint64_t(n);) {
        uint64_t share = excess / uint64_t(n);
        moved = false;
        for (int j = 0; j < n; ++j) {
            uint64_t take = std::min(share, e - bucket[j]);
            bucket[j] += take;
            excess -= take;
            moved = moved || take > 0;
        }
    }
}

int QORThread_GetCPUWorkload(double *values, int count, double now)
{
    EnsureMain();
    const int n = s_numCPUs;
    if (count != n) return n;
    tQORThread *self = t_current != nullptr ? t_current : &s_mainThread;

    std::lock_guard<std::mutex> listLock(s_listLock);
    double ns = (now - s_prevSampleTime) * 1e9;
    s_prevSampleTime = now;
    uint64_t e = ns >= 1.0 && ns < 1.8e19 ? uint64_t(ns) : 0; // also 0 for a backward step or NaN
    if (values == nullptr || e == 0) return -1;

    uint64_t bucket[64] = {};
    for (tQORThread *th = &s_mainThread; th != nullptr; th = th->next) {
        uint64_t used, mask;
        int p;
        {
            ObjLock lock(th);
            used = SampleCPU(th, th == self);
            if (th == self) {
                int cpu = sched_getcpu();
                if (cpu >= 0) th->lastCPU.store(cpu, std::memory_order_relaxed);
            }
            p = th->lastCPU.load(std::memory_order_relaxed);
            mask = th->affinityMask & s_cpuMask;
        }
        if (used > 0 && p >= 0 && p < n) AddCPUTime(bucket, n, p, used, mask, e);
    }
    for (int j = 0; j < n; ++j) values[j] = double(bucket[j]) / double(e);
    return 0;
}
