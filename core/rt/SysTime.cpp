// Time for the whole program on Linux: CLOCK_MONOTONIC as the performance counter (ns),
// CLOCK_REALTIME for wall-clock time, and the cycle timer as a thread that sleeps to absolute
// monotonic deadlines and releases the main loop through a counting semaphore. Owns the timer
// thread and its semaphore; also reads the process's memory figures and affinity.
#include "core/rt/SysTime.h"

#include "sys/QOR_U8.h"
#include "sys/QORThread.h"

#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>

int VK_RT_active = 0;
const char *SysAppName = nullptr;
// The monotonic clock counts nanoseconds; set here already so the clocks work before SysInit.
int64_t PerfFrequency = 1000000000;
double PerfTimer2s = 1e-9;
double PerfTimer2us = 1e-3;
uintptr_t SysCPUaffinity = 1;

static bool s_osInitDone = false;
static std::atomic<int> s_nPrioDenied{0};

// ---- cycle timer state ----
static int timerResult = 0;                 // 1 while the timer thread runs
static tQORSemaphore *TimerSem = nullptr;   // one count per tick
static int TimerHighestPrioritySet = 0;     // 1 once the timer thread got real-time priority
static std::atomic<int> CallbackCounter{0}; // ticks since the last SysWaitForTimer
static pthread_t s_timerThread;
static int64_t s_timerPeriodNs = 0; // period of the running timer [ns]
static double s_lastStep = 0.0;     // last requested step [s], for the fallback wait

static constexpr int64_t NsPerSec = 1000000000;
static constexpr uint64_t FileTimeTicksPerSec = 10000000;  // 100 ns ticks
static constexpr uint64_t FileTimeEpochDiff = 11644473600; // seconds 1601-01-01 .. 1970-01-01

static int64_t monotonicNs()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (int64_t)ts.tv_sec * NsPerSec + ts.tv_nsec;
}

static void sleepMs(long ms)
{
    if (ms <= 0) {
        sched_yield(); // as a zero sleep: give up the time slice
        return;
    }
    timespec ts{ms / 1000, (ms % 1000) * 1000000L};
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}

static bool isDenied(int err)
{
    return err == EPERM || err == EACCES;
}

// ---- start-up ----

// Once: clock frequency, affinity mask, and in real-time mode the raised process priority.
static void sysInitOS()
{
    if (s_osInitDone) return;
    s_osInitDone = true;

    PerfFrequency = NsPerSec; // readings are in ns whatever the clock's resolution
    PerfTimer2s = 1.0 / (double)PerfFrequency;
    PerfTimer2us = 1e6 / (double)PerfFrequency;

    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        uintptr_t mask = 0;
        for (int i = 0; i < (int)(8 * sizeof mask) && i < CPU_SETSIZE; ++i)
            if (CPU_ISSET(i, &set)) mask |= (uintptr_t)1 << i;
        SysCPUaffinity = mask != 0 ? mask : 1;
    } else {
        SysCPUaffinity = 1;
    }

    // The high priority class: a raised nice value for the process's (main) thread, inherited
    // by the threads it creates until they set their own. Ordinary users are refused: counted,
    // reported once through the log by the thread registry, and the program goes on.
    if (VK_RT_active && setpriority(PRIO_PROCESS, 0, -10) != 0) {
        if (isDenied(errno))
            s_nPrioDenied.fetch_add(1, std::memory_order_relaxed);
        else
            fprintf(stderr, "Failed to use HIGH_PRIORITY_CLASS. Error code: %d.\n", errno);
    }
}

void SysInitRT(const char *appName, int *pArgc, char ***pArgv)
{
    SysAppName = appName;

    // Walk the arguments first so that "-env VK_RT_ACTIVE=1" also selects the mode.
    int rtSwitch = -1;
    if (pArgc != nullptr && pArgv != nullptr && *pArgv != nullptr) {
        int argc = *pArgc;
        char **argv = *pArgv;
        for (int i = 1; i < argc && argv[i] != nullptr; ++i) {
            if (strcmp(argv[i], "-env") == 0 && i + 1 < argc && argv[i + 1] != nullptr) {
                QOR_U8_putenv(argv[++i]);
            } else if (strcmp(argv[i], "-rt") == 0) {
                rtSwitch = 1;
            } else if (strcmp(argv[i], "-nort") == 0) {
                rtSwitch = 0;
            }
        }
    }
    if (rtSwitch < 0) {
        const char *env = QOR_U8_getenv("VK_RT_ACTIVE");
        rtSwitch = env != nullptr && strtol(env, nullptr, 10) != 0;
    }
    VK_RT_active = rtSwitch;

    if (appName != nullptr) sysInitOS();
}

void SysInit(void)
{
    sysInitOS();
}
void SysCleanup(void) {}
void SysNonStdMath(void) {}
void SysInitXENO(void) {}
void SysBusyWait(void) {}
int SysChangingWaitLoopFuncAllowed(void)
{
    return 1;
}
double SysCheckClock(void)
{
    return 0.0;
}
int SysGetPriorityDenied(void)
{
    return s_nPrioDenied.load(std::memory_order_relaxed);
}

// ---- cycle timer ----

void SysTimerTick(void)
{
    CallbackCounter.fetch_add(1, std::memory_order_relaxed);
    QORSemaphore_Signal(TimerSem);
}

// Sleeps to absolute deadlines, each one period after the previous deadline (not after the
// wake-up), so lateness of one tick never shifts the following ones. SysStopTimer ends it by
// setting the stop flag and waking it: a thread that is cancelled would leave its frame's stack
// marks behind for the next thread on that stack.
static pthread_mutex_t s_timerLock;
static pthread_cond_t s_timerWake;
static bool s_timerStop = false; // under s_timerLock

static void *timerThread(void *)
{
    const int64_t period = s_timerPeriodNs;
    timespec next;
    clock_gettime(CLOCK_MONOTONIC, &next);
    pthread_mutex_lock(&s_timerLock);
    while (!s_timerStop) {
        int64_t ns = next.tv_nsec + period;
        next.tv_sec += ns / NsPerSec;
        next.tv_nsec = ns % NsPerSec;
        int rc = 0;
        while (!s_timerStop && rc != ETIMEDOUT) rc = pthread_cond_timedwait(&s_timerWake, &s_timerLock, &next);
        if (s_timerStop) break;
        pthread_mutex_unlock(&s_timerLock);
        SysTimerTick();
        pthread_mutex_lock(&s_timerLock);
    }
    pthread_mutex_unlock(&s_timerLock);
    return nullptr;
}

// The lock is shared with a real-time thread: priority inheritance; the wake-up waits on the
// monotonic clock, as the deadlines are.
static bool timerSyncInit()
{
    pthread_mutexattr_t ma;
    pthread_mutexattr_init(&ma);
    pthread_mutexattr_setprotocol(&ma, PTHREAD_PRIO_INHERIT);
    const bool lockOk = pthread_mutex_init(&s_timerLock, &ma) == 0;
    pthread_mutexattr_destroy(&ma);
    if (!lockOk) return false;
    pthread_condattr_t ca;
    pthread_condattr_init(&ca);
    pthread_condattr_setclock(&ca, CLOCK_MONOTONIC);
    const bool condOk = pthread_cond_init(&s_timerWake, &ca) == 0;
    pthread_condattr_destroy(&ca);
    if (!condOk) pthread_mutex_destroy(&s_timerLock);
    return condOk;
}

static void timerSyncFree()
{
    pthread_cond_destroy(&s_timerWake);
    pthread_mutex_destroy(&s_timerLock);
}

static void timerStart(double step)
{
    s_lastStep = step;
    TimerSem = QORSemaphore_Create(0);
    if (TimerSem == nullptr) fprintf(stderr, "Failed to init Semaphore\n");

    // Whole milliseconds, as the program has always paced (0.0025 s gives 3 ms); at least 1 ms.
    long ms = lround(step * 1000.0);
    if (ms < 1) ms = 1;
    s_timerPeriodNs = (int64_t)ms * 1000000;
    CallbackCounter.store(0, std::memory_order_relaxed);

    s_timerStop = false;
    const bool syncOk = TimerSem != nullptr && timerSyncInit();
    if (!syncOk || pthread_create(&s_timerThread, nullptr, timerThread, nullptr) != 0) {
        if (syncOk) timerSyncFree();
        fprintf(stderr, "Function timeSetEvent() failed to create timer.\n");
        s_timerPeriodNs = 0;
        return;
    }
    timerResult = 1;
    pthread_setname_np(s_timerThread, "SysTimer");

    // Highest priority of the process for the timer thread: real-time scheduling one level
    // above the lowest real-time level that the thread layer gives time-critical threads.
    sched_param param{};
    param.sched_priority = sched_get_priority_min(SCHED_FIFO) + 1;
    int rc = pthread_setschedparam(s_timerThread, SCHED_FIFO, &param);
    if (rc == 0)
        TimerHighestPrioritySet = 1;
    else if (isDenied(rc))
        s_nPrioDenied.fetch_add(1, std::memory_order_relaxed);
    else
        fprintf(stderr, "Failed to enter highPriority mode (%d)\n", rc);
}

static int timerStop()
{
    int rc = -1;
    if (timerResult) {
        pthread_mutex_lock(&s_timerLock);
        s_timerStop = true;
        pthread_cond_signal(&s_timerWake);
        pthread_mutex_unlock(&s_timerLock);
        rc = pthread_join(s_timerThread, nullptr) == 0 ? 0 : -1;
        timerSyncFree();
        timerResult = 0;
    }
    if (TimerSem != nullptr) {
        QORSemaphore_Destroy(TimerSem);
        TimerSem = nullptr;
    }
    s_timerPeriodNs = 0;
    s_lastStep = 0.0; // no timer asked for: a wait does not pace any more
    CallbackCounter.store(0, std::memory_order_relaxed);
    TimerHighestPrioritySet = 0;
    return rc;
}

void SysStartTimer(double step)
{
    if (!VK_RT_active) return;
    timerStop(); // a second start replaces the running timer instead of leaking it
    timerStart(step);
}

void SysSetTimer(double step)
{
    if (!VK_RT_active) return;
    timerStop();
    timerStart(step);
}

int SysWaitForTimer(void)
{
    if (!VK_RT_active) return 0;
    if (!timerResult) {
        // No tick will come: keep the loop roughly paced instead of letting it spin.
        if (s_lastStep > 0.0) sleepMs(lround(s_lastStep * 1000.0));
        return 0;
    }
    int n = CallbackCounter.exchange(0, std::memory_order_relaxed);
    QORSemaphore_Wait(TimerSem);
    return n >= 2 ? n - 1 : 0;
}

int SysStopTimer(void)
{
    if (!VK_RT_active) return 0;
    return timerStop();
}

double SysGetTimerPeriod(void)
{
    return timerResult ? (double)s_timerPeriodNs * 1e-9 : 0.0;
}

// ---- clocks ----

double SysGetTime(void)
{
    return (double)monotonicNs() * PerfTimer2s;
}
int64_t SysGetUTime(void)
{
    return monotonicNs() / 1000;
}

int32_t SysGetDeltaUTime(int32_t *prev)
{
    uint32_t now = (uint32_t)(uint64_t)SysGetUTime();
    uint32_t old = (uint32_t)*prev;
    *prev = (int32_t)now;
    return (int32_t)(now - old); // unsigned difference wraps as the 32-bit clock does
}

int64_t SysGetTime1970(void)
{
    return (int64_t)time(nullptr);
}

double SysFileTimeToUTC(uint64_t fileTime)
{
    return (double)((int64_t)(fileTime / FileTimeTicksPerSec) - (int64_t)FileTimeEpochDiff) +
           (double)(fileTime % FileTimeTicksPerSec) * 1e-7;
}

double SysGetTimeUTC(void)
{
    timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    uint64_t ft = ((uint64_t)ts.tv_sec + FileTimeEpochDiff) * FileTimeTicksPerSec +
                  (uint64_t)ts.tv_nsec / 100;
    return SysFileTimeToUTC(ft);
}

char *GetLocalDateStr(char *buf, int size, const char *fmt, const int32_t *t)
{
    if (buf == nullptr || size <= 0) return buf;
    time_t when = t != nullptr ? (time_t)*t : time(nullptr);
    tm local;
    if (fmt == nullptr || localtime_r(&when, &local) == nullptr ||
        strftime(buf, (size_t)size, fmt, &local) == 0)
        buf[0] = '\0';
    return buf;
}

// ---- sleeping ----

void SysUSleep(unsigned us)
{
    sleepMs((long)(us / 1000));
}
void SysSleep(double seconds)
{
    sleepMs(seconds > 0.0 ? (long)(seconds * 1000.0) : 0);
}

// ---- process figures ----

int64_t SysGetMemUsed2(void)
{
    // Resident set plus swapped-out pages: what the working set and the page file hold.
    FILE *fp = QOR_U8_fopen("/proc/self/status", "r");
    if (fp == nullptr) return -1;
    char line[256];
    long long rssKb = -1, swapKb = 0;
    while (fgets(line, sizeof line, fp) != nullptr) {
        long long v;
        if (sscanf(line, "VmRSS: %lld kB", &v) == 1) rssKb = v;
        if (sscanf(line, "VmSwap: %lld kB", &v) == 1) swapKb = v;
    }
    fclose(fp);
    return rssKb < 0 ? -1 : (int64_t)(rssKb + swapKb) * 1024;
}

int SysGetMemUsed(void)
{
    int64_t used = SysGetMemUsed2();
    if (used < 0) return -1;
    return used > 2147483647 ? 2147483647 : (int)used;
}

int _SysGetMemFree(void)
{
    return 2147483647;
}
int _SysGetStackFree(void)
{
    return 2147483647;
}
int _SysGetStackFree2(void)
{
    return 2147483647;
}
uint32_t SysGetAffinityMask(void)
{
    return (uint32_t)SysCPUaffinity;
}
