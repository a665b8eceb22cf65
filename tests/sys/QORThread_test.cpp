// Tests of the system layer's threads, recursive mutexes and counting semaphores: names and
// affinity rules, start/stop/detach/join/destroy life cycles, priorities on Linux and the
// per-processor workload. Threads coordinate through semaphores and state polls; nothing sleeps.
#include "sys/QORThread.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <linux/capability.h>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// ---- helpers ----

struct Sem {
    tQORSemaphore *s = QORSemaphore_Create(0);
    ~Sem() { QORSemaphore_Destroy(s); }
    void Signal() { ASSERT_EQ(QORSemaphore_Signal(s), 0); }
    void Wait() { ASSERT_EQ(QORSemaphore_Wait(s), 0); }
};

// Polls until another thread has moved an object on. The clock only bounds a fault that would
// otherwise hang the test; it does not coordinate anything.
template <class Pred>
void SpinUntil(Pred pred)
{
    auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!pred()) {
        ASSERT_LT(std::chrono::steady_clock::now(), limit) << "the awaited change never came";
        QORThread_Yield();
        sched_yield();
    }
}

int NumCPUs()
{
    return QORThread_GetCPUWorkload(nullptr, -1, 0.0);
}

std::vector<int> AllowedCPUs()
{
    std::vector<int> cpus;
    uint64_t mask = QORThread_GetAffinityMask(QORThread_GetHandle());
    for (int j = 0; j < 64; ++j)
        if (mask >> j & 1) cpus.push_back(j);
    return cpus;
}

uint64_t Bit(int cpu)
{
    return uint64_t(1) << cpu;
}

bool Listed(const char *name)
{
    tQORThread **found = QORThread_GetByName(name);
    free(found);
    return found != nullptr;
}

// A later time for every workload sample, so tests do not depend on their order.
double NextTime()
{
    static double now = 1000.0;
    return now += 1000.0;
}

// What a thread sees of its own scheduling.
struct Seen {
    int policy = -1;
    int nice = 0;
    uint64_t cpus = 0;   // affinity as the kernel reports it
    int currentCPU = -1; // QORThread_GetCurrentCPU on its own object
    tQORThread *self = nullptr;
};

Seen LookAtSelf()
{
    Seen s;
    s.policy = sched_getscheduler(0) & ~SCHED_RESET_ON_FORK;
    s.nice = getpriority(PRIO_PROCESS, gettid());
    cpu_set_t set;
    sched_getaffinity(0, sizeof set, &set);
    for (int j = 0; j < 64; ++j)
        if (CPU_ISSET(j, &set)) s.cpus |= Bit(j);
    s.self = QORThread_GetHandle();
    s.currentCPU = QORThread_GetCurrentCPU(s.self);
    return s;
}

// A thread that looks at its own scheduling on entry and again on every Next().
struct Probe {
    Sem go, done;
    std::atomic<bool> quit{false};
    Seen seen;
    static void *Run(void *p)
    {
        auto *probe = static_cast<Probe *>(p);
        for (;;) {
            probe->seen = LookAtSelf();
            probe->done.Signal();
            probe->go.Wait();
            if (probe->quit) return probe;
        }
    }
    void Next()
    {
        go.Signal();
        done.Wait();
    }
    void Quit()
    {
        quit = true;
        go.Signal();
    }
};

class QORThreadTest : public ::testing::Test {
  protected:
    void SetUp() override { QORThread_CleanupAffinityRules(); }
    void TearDown() override { QORThread_CleanupAffinityRules(); }
};

// ---- recursive mutex ----

TEST(QORMutex, NestsAndRefusesDestroyWhileLocked)
{
    tQORMutex *m = QORMutex_Create();
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(QORMutex_Unlock(m), -1);
    EXPECT_EQ(QORMutex_Lock(m), 1);
    EXPECT_EQ(QORMutex_Lock(m), 2);
    EXPECT_EQ(QORMutex_TryLock(m), 3);
    EXPECT_EQ(QORMutex_Destroy(m), -1);
    EXPECT_EQ(QORMutex_Unlock(m), 2);
    EXPECT_EQ(QORMutex_Unlock(m), 1);
    EXPECT_EQ(QORMutex_Destroy(m), -1);
    EXPECT_EQ(QORMutex_Unlock(m), 0);
    EXPECT_EQ(QORMutex_Unlock(m), -1);
    EXPECT_EQ(QORMutex_Destroy(m), 0);

    EXPECT_EQ(QORMutex_Lock(nullptr), -1);
    EXPECT_EQ(QORMutex_TryLock(nullptr), -1);
    EXPECT_EQ(QORMutex_Unlock(nullptr), -1);
    EXPECT_EQ(QORMutex_Destroy(nullptr), -1);
}

TEST(QORMutex, AnotherThreadCanNeitherTakeNorReleaseAHeldLock)
{
    tQORMutex *m = QORMutex_Create();
    ASSERT_NE(m, nullptr);
    Sem held, released, taken, finish;
    std::thread other([&] {
        held.Wait();
        EXPECT_EQ(QORMutex_TryLock(m), -1);
        EXPECT_EQ(QORMutex_Unlock(m), -1); // not the owner: the owner's levels stay
        EXPECT_EQ(QORMutex_Destroy(m), -1);
        released.Signal();
        taken.Wait();
        EXPECT_EQ(QORMutex_Lock(m), 1); // blocks until main has released its last level
        EXPECT_EQ(QORMutex_Lock(m), 2);
        finish.Signal();
        taken.Wait();
        EXPECT_EQ(QORMutex_Unlock(m), 1);
        EXPECT_EQ(QORMutex_Unlock(m), 0);
    });
    EXPECT_EQ(QORMutex_Lock(m), 1);
    EXPECT_EQ(QORMutex_Lock(m), 2);
    held.Signal();
    released.Wait();
    taken.Signal();
    EXPECT_EQ(QORMutex_Unlock(m), 1);
    EXPECT_EQ(QORMutex_Unlock(m), 0);
    finish.Wait();
    EXPECT_EQ(QORMutex_TryLock(m), -1);
    EXPECT_EQ(QORMutex_Unlock(m), -1);
    EXPECT_EQ(QORMutex_Destroy(m), -1);
    taken.Signal();
    other.join();
    EXPECT_EQ(QORMutex_Destroy(m), 0);
}

// ---- counting semaphore ----

TEST(QORSemaphore, CountsSignalsAndTakesThemAcrossThreads)
{
    EXPECT_EQ(QORSemaphore_Create(-1), nullptr);
    tQORSemaphore *s = QORSemaphore_Create(2);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(QORSemaphore_TryWait(s), 0);
    EXPECT_EQ(QORSemaphore_TimedWait(s, 0), 0);
    EXPECT_EQ(QORSemaphore_TryWait(s), -1);

    constexpr int kSignals = 1000;
    std::thread producer([s] {
        for (int i = 0; i < kSignals; ++i) EXPECT_EQ(QORSemaphore_Signal(s), 0);
    });
    for (int i = 0; i < kSignals / 2; ++i) ASSERT_EQ(QORSemaphore_Wait(s), 0);
    for (int i = 0; i < kSignals / 2; ++i) ASSERT_EQ(QORSemaphore_TimedWait(s, 60000000u), 0);
    producer.join();
    EXPECT_EQ(QORSemaphore_TryWait(s), -1);
    EXPECT_EQ(QORSemaphore_Destroy(s), 0);

    EXPECT_EQ(QORSemaphore_Signal(nullptr), -1);
    EXPECT_EQ(QORSemaphore_Wait(nullptr), -1);
    EXPECT_EQ(QORSemaphore_TryWait(nullptr), -1);
    EXPECT_EQ(QORSemaphore_TimedWait(nullptr, 5000), -1);
    EXPECT_EQ(QORSemaphore_Destroy(nullptr), -1);
}

// The time-out counts in whole milliseconds: below 1000 us nothing is waited, 1500 us waits 1 ms.
// The shortest of the tries is compared, and the tries go on (up to 200) until one comes in under
// the bound: on a machine busy with other builds a wake-up can come late many times in a row, but
// a wait that rounded up would never come in under it. No try may end before the time-out.
TEST(QORSemaphore, TimedWaitRoundsDownToWholeMilliseconds)
{
    tQORSemaphore *s = QORSemaphore_Create(0);
    ASSERT_NE(s, nullptr);
    using Clock = std::chrono::steady_clock;
    auto shortest = [s](uint32_t us, double below) {
        double best = 1e9;
        for (int i = 0; i < 200 && best >= below; ++i) {
            auto t0 = Clock::now();
            EXPECT_EQ(QORSemaphore_TimedWait(s, us), -1);
            double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
            best = std::min(best, ms);
        }
        return best;
    };
    EXPECT_LT(shortest(999, 0.5), 0.5);
    double best = shortest(1500, 1.5);
    EXPECT_GE(best, 1.0);
    EXPECT_LT(best, 1.5);
    EXPECT_EQ(QORSemaphore_Destroy(s), 0);
}

// ---- names ----

TEST_F(QORThreadTest, NamesCountUpAndPrefixIsCutTo15Characters)
{
    tQORThread *a = QORThread_Create(nullptr, nullptr);
    tQORThread *b = QORThread_Create(nullptr, nullptr);
    ASSERT_TRUE(a && b);
    unsigned na = 0, nb = 0;
    ASSERT_EQ(sscanf(QORThread_GetName(a), "QOR_#%u", &na), 1) << QORThread_GetName(a);
    ASSERT_EQ(sscanf(QORThread_GetName(b), "QOR_#%u", &nb), 1) << QORThread_GetName(b);
    EXPECT_EQ(nb, (na + 1) % 65536);
    EXPECT_EQ(QORThread_GetName(a), "QOR_#" + std::to_string(na));

    EXPECT_STREQ(QORThread_SetNamePrefix("ABCDEFGHIJKLMNOPQRST"), "QOR_");
    tQORThread *c = QORThread_Create(nullptr, nullptr);
    EXPECT_STREQ(QORThread_GetName(c), "ABCDEFGHIJKLMNO");
    EXPECT_STREQ(QORThread_SetNamePrefix("Sim_"), "ABCDEFGHIJKLMNO");
    tQORThread *d = QORThread_Create(nullptr, nullptr);
    EXPECT_EQ(QORThread_GetName(d), "Sim_#" + std::to_string((na + 3) % 65536));
    EXPECT_STREQ(QORThread_SetNamePrefix(nullptr), "Sim_"); // NULL keeps the prefix
    EXPECT_STREQ(QORThread_SetNamePrefix("QOR_"), "Sim_");
    EXPECT_STREQ(QORThread_GetName(a), ("QOR_#" + std::to_string(na)).c_str()); // unchanged

    for (tQORThread *th : {a, b, c, d}) EXPECT_EQ(QORThread_Destroy(th), 0);
}

void *ReturnArg(void *arg)
{
    return arg;
}

TEST_F(QORThreadTest, SetNameKeeps15CharactersAndOnlyBeforeStart)
{
    tQORThread *th = QORThread_Create(ReturnArg, nullptr);
    std::string created = QORThread_GetName(th);
    EXPECT_EQ(QORThread_SetName(th, "abcdefghijklmnopqrstuvwxyz0123"), created);
    EXPECT_STREQ(QORThread_GetName(th), "abcdefghijklmno");
    EXPECT_STREQ(QORThread_SetName(th, nullptr), "abcdefghijklmno"); // NULL keeps the name
    EXPECT_STREQ(QORThread_SetName(th, "Named"), "abcdefghijklmno");

    ASSERT_EQ(QORThread_Start(th), 0);
    EXPECT_EQ(QORThread_SetName(th, "Renamed"), nullptr);
    EXPECT_EQ(QORThread_SetStackSize(th, 1 << 20), -1);
    EXPECT_EQ(QORThread_SetFunction(th, ReturnArg, th), -1);
    EXPECT_STREQ(QORThread_GetName(th), "Named");
    EXPECT_EQ(QORThread_Join(th), 0);
    EXPECT_EQ(QORThread_Destroy(th), 0);

    EXPECT_EQ(QORThread_SetName(nullptr, "x"), nullptr);
    EXPECT_EQ(QORThread_GetName(nullptr), nullptr);
}

TEST_F(QORThreadTest, GetByNameListsMatchesInListOrderMainThreadFirst)
{
    tQORThread *one = QORThread_Create(nullptr, nullptr);
    tQORThread *other = QORThread_Create(nullptr, nullptr);
    tQORThread *two = QORThread_Create(nullptr, nullptr);
    QORThread_SetName(one, "GBN_one");
    QORThread_SetName(other, "Other_GBN");
    QORThread_SetName(two, "GBN_two");

    tQORThread **found = QORThread_GetByName("GBN_*");
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found[0], one);
    EXPECT_EQ(found[1], two);
    EXPECT_EQ(found[2], nullptr);
    free(found);

    found = QORThread_GetByName("*");
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found[0], QORThread_GetHandle());
    EXPECT_STREQ(QORThread_GetName(found[0]), "mainThread");
    free(found);

    EXPECT_EQ(QORThread_GetByName("GBN_none*"), nullptr);
    EXPECT_EQ(QORThread_GetByName(nullptr), nullptr);
    for (tQORThread *th : {one, other, two}) EXPECT_EQ(QORThread_Destroy(th), 0);
    EXPECT_FALSE(Listed("GBN_*"));
}

// ---- affinity rules ----

struct RuleCase {
    const char *text;
    int nRules;         // rules read from the text
    const char *thread; // name of an object that exists before the rules are given
    uint64_t mask;      // its mask afterwards
};

TEST_F(QORThreadTest, RuleTextsAreParsedAsSpecified)
{
    if (NumCPUs() < 4) GTEST_SKIP() << "needs 4 processors";
    const std::string longText = "Long:1;" + std::string(260, ';') + "Late:2";
    const RuleCase cases[] = {
        {"A:1;:2;B", 1, "A", Bit(1)}, // empty pattern and missing ':' are skipped
        {"Main:0,,3", 1, "Main", Bit(0) | Bit(3)},
        {"X:abc", 1, "X", Bit(0)},                         // an item without digits reads as 0
        {"Y: +2, 3x ,-1,64,999", 1, "Y", Bit(2) | Bit(3)}, // numbers outside 0..63 are ignored
        {"Z:", 1, "Z", 0},                                 // a rule with an empty list
        {longText.c_str(), 1, "Late", 0},                  // only the first 255 characters are read
        {"S*:1;Sx:2", 2, "Sx", Bit(1)},                    // the rule given earlier wins
        {"Nomatch:1", 1, "Unbound", 0},
    };
    for (const RuleCase &c : cases) {
        SCOPED_TRACE(c.text);
        tQORThread *th = QORThread_Create(nullptr, nullptr);
        QORThread_SetName(th, c.thread);
        EXPECT_EQ(QORThread_SetAffinityRules(c.text), c.nRules);
        EXPECT_EQ(QORThread_GetAffinityMask(th), c.mask);
        EXPECT_EQ(QORThread_Destroy(th), 0);
        QORThread_CleanupAffinityRules();
    }
    EXPECT_EQ(QORThread_SetAffinityRules(nullptr), -1);
}

// Rules bind at start, before the function runs; the earliest rule given wins over later calls;
// a rule with an empty list leaves the thread on all processors.
TEST_F(QORThreadTest, RulesBindThreadsAtStartEarliestRuleWins)
{
    std::vector<int> cpus = AllowedCPUs();
    if (cpus.size() < 2) GTEST_SKIP() << "needs 2 usable processors";
    const int first = cpus[0], second = cpus[1];
    EXPECT_EQ(QORThread_SetAffinityRules(("W*:" + std::to_string(first)).c_str()), 1);
    EXPECT_EQ(QORThread_SetAffinityRules(("Worker:" + std::to_string(second)).c_str()), 1);
    EXPECT_EQ(QORThread_SetAffinityRules("Empty*:"), 1);

    Probe worker, empty;
    tQORThread *w = QORThread_Create(Probe::Run, &worker);
    tQORThread *e = QORThread_Create(Probe::Run, &empty);
    QORThread_SetName(w, "Worker");
    QORThread_SetName(e, "EmptyRule");
    ASSERT_EQ(QORThread_Start(w), 0);
    ASSERT_EQ(QORThread_Start(e), 0);
    worker.done.Wait();
    empty.done.Wait();

    EXPECT_EQ(QORThread_GetAffinityMask(w), Bit(first));
    EXPECT_EQ(worker.seen.cpus, Bit(first));
    EXPECT_EQ(worker.seen.currentCPU, first);
    EXPECT_EQ(QORThread_GetCurrentCPU(w), first); // what the thread stored
    EXPECT_EQ(worker.seen.self, w);

    // (all: those the process may run on, its start's affinity: a taskset narrows them)
    const uint64_t all = QORThread_GetAffinityMask(QORThread_GetHandle());
    EXPECT_EQ(QORThread_GetAffinityMask(e), all);
    EXPECT_EQ(empty.seen.cpus, all);

    // a new rule reaches a running thread at once; the rule given earlier still wins
    EXPECT_EQ(QORThread_SetAffinityRules(("EmptyRule:" + std::to_string(second)).c_str()), 1);
    empty.Next();
    EXPECT_EQ(empty.seen.cpus, all & QORThread_GetAffinityMask(QORThread_GetHandle()));
    QORThread_CleanupAffinityRules();
    EXPECT_EQ(QORThread_SetAffinityRules(("EmptyRule:" + std::to_string(second)).c_str()), 1);
    empty.Next();
    EXPECT_EQ(empty.seen.cpus, Bit(second));

    worker.Quit();
    empty.Quit();
    EXPECT_EQ(QORThread_Join(w), 0);
    EXPECT_EQ(QORThread_Join(e), 0);
    EXPECT_EQ(QORThread_GetResult(w), &worker);
    EXPECT_EQ(QORThread_Destroy(w), 0);
    EXPECT_EQ(QORThread_Destroy(e), 0);
}

TEST_F(QORThreadTest, AffinityMaskOperations)
{
    const int n = NumCPUs();
    tQORThread *th = QORThread_Create(nullptr, nullptr);
    EXPECT_EQ(QORThread_GetAffinityMask(th), 0u);
    EXPECT_EQ(QORThread_ApplyAffinity(th), -1); // empty mask
    EXPECT_EQ(QORThread_SetAffinity(th, n), -1);
    EXPECT_EQ(QORThread_SetAffinity(th, -2), -1);
    EXPECT_EQ(QORThread_SetAffinity(th, 0), 0);
    EXPECT_EQ(QORThread_GetAffinity(th, 0), 1);
    EXPECT_EQ(QORThread_GetAffinity(th, 64), 1); // processor numbers count modulo 64
    EXPECT_EQ(QORThread_ApplyAffinity(th), 0);   // state 0: applied at start
    // -1 adds every processor the process may run on (its affinity: a taskset narrows it) to
    // processor 0's bit
    const std::vector<int> allowed = AllowedCPUs();
    const int nAllowed = static_cast<int>(allowed.size());
    const bool has0 = !allowed.empty() && allowed[0] == 0;
    EXPECT_EQ(QORThread_SetAffinity(th, -1), 0);
    EXPECT_EQ(QORThread_GetCPUCount(th), nAllowed + (has0 ? 0 : 1));
    EXPECT_EQ(QORThread_ClearAffinity(th, 0), 0);
    EXPECT_EQ(QORThread_GetAffinity(th, 0), 0);
    EXPECT_EQ(QORThread_GetCPUCount(th), nAllowed - (has0 ? 1 : 0));
    EXPECT_EQ(QORThread_SetAffinityMask(th, ~uint64_t(0)), 0);
    EXPECT_EQ(QORThread_GetCPUCount(th), n); // only bits 0..n-1 are taken
    EXPECT_EQ(QORThread_ClearAffinity(th, -1), 0);
    EXPECT_EQ(QORThread_GetAffinityMask(th), 0u);
    EXPECT_EQ(QORThread_Destroy(th), 0);

    EXPECT_EQ(QORThread_GetAffinity(nullptr, 0), -1);
    EXPECT_EQ(QORThread_GetAffinityMask(nullptr), 0u);
    EXPECT_EQ(QORThread_GetCPUCount(nullptr), -1);
}

// ---- start, priority, stack ----

TEST(QORThreadPriority, IndexesMapToNativeValues)
{
    const int native[] = {-15, -1, 0, 1, 2, 15};
    tQORThread *th = QORThread_Create(nullptr, nullptr);
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(QORThread_PriorityToNum(i), native[i]);
        EXPECT_EQ(QORThread_SetPriority(th, i), 0);
        EXPECT_EQ(QORThread_GetPriorityEx(th), native[i]);
        EXPECT_EQ(QORThread_GetPriority(th), i);
    }
    EXPECT_EQ(QORThread_PriorityToNum(6), -1);
    EXPECT_EQ(QORThread_PriorityToNum(-1), -1);
    EXPECT_EQ(QORThread_SetPriority(th, 6), -1);
    EXPECT_EQ(QORThread_SetPriority(th, -1), -1);
    EXPECT_EQ(QORThread_GetPriorityEx(th), 15); // unchanged by the refused indexes
    EXPECT_EQ(QORThread_SetPriorityEx(th, -2), 0);
    EXPECT_EQ(QORThread_GetPriority(th), 6); // "lowest" has no index
    EXPECT_EQ(QORThread_GetPriority(nullptr), -1);
    EXPECT_EQ(QORThread_Destroy(th), 0);
}

struct PrioCase {
    int native;
    int policy;
    int nice; // checked under SCHED_OTHER only
};

// Every native value reaches a running thread as the documented policy and nice value, unless
// the system refused it for lack of privilege (then the thread keeps what it had).
TEST(QORThreadPriority, StartAndRunningThreadGetTheMappedScheduling)
{
    Probe probe;
    tQORThread *th = QORThread_Create(Probe::Run, &probe);
    EXPECT_EQ(QORThread_SetPriorityEx(th, -1), 0);
    ASSERT_EQ(QORThread_Start(th), 0);
    probe.done.Wait();
    EXPECT_EQ(probe.seen.policy, SCHED_OTHER); // in force before the function runs
    EXPECT_EQ(probe.seen.nice, 5);

    const PrioCase cases[] = {{-2, SCHED_OTHER, 10}, {0, SCHED_OTHER, 0}, {1, SCHED_OTHER, -5},
                              {2, SCHED_OTHER, -10}, {15, SCHED_FIFO, 0}, {0, SCHED_OTHER, 0},
                              {-15, SCHED_IDLE, 0}};
    for (const PrioCase &c : cases) {
        SCOPED_TRACE(c.native);
        Seen before = probe.seen;
        int denied = QORThread_GetPriorityDenied();
        EXPECT_EQ(QORThread_SetPriorityEx(th, c.native), 0);
        EXPECT_EQ(QORThread_GetPriorityEx(th), c.native);
        EXPECT_EQ(QORThread_SetPriorityEx(th, c.native), 0); // already set
        probe.Next();
        if (QORThread_GetPriorityDenied() != denied) {
            EXPECT_EQ(probe.seen.policy, before.policy);
            continue;
        }
        EXPECT_EQ(probe.seen.policy, c.policy);
        if (c.policy == SCHED_OTHER) {
            EXPECT_EQ(probe.seen.nice, c.nice);
        }
    }
    EXPECT_EQ(QORThread_SetPriorityEx(th, 7), -1); // no such level: refused, not stored
    EXPECT_EQ(QORThread_GetPriorityEx(th), -15);

    probe.Quit();
    EXPECT_EQ(QORThread_Join(th), 0);
    EXPECT_EQ(QORThread_SetPriorityEx(th, 0), 0); // finished: only stored
    EXPECT_EQ(QORThread_Destroy(th), 0);
}

// Without CAP_SYS_NICE Linux refuses raised priorities; the layer then keeps the thread's
// scheduling, succeeds and counts the refusal. Runs in a child process that drops the privilege.
TEST(QORThreadPriorityDeathTest, RefusedRaiseKeepsPriorityAndSucceeds)
{
    // The expected niceness values hold for a process started at niceness 0; under `nice` the
    // thread inherits another start and lowering to level -1 would be a raise.
    errno = 0;
    const int startNice = getpriority(PRIO_PROCESS, 0);
    if (errno == 0 && startNice != 0) GTEST_SKIP() << "the tests run at niceness " << startNice;
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    auto child = [] {
        __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
        __user_cap_data_struct data[2] = {};
        if (syscall(SYS_capget, &header, data) == 0) {
            data[0].effective &= ~(1u << CAP_SYS_NICE);
            data[0].permitted &= ~(1u << CAP_SYS_NICE);
            syscall(SYS_capset, &header, data);
        }
        struct rlimit none = {0, 0};
        setrlimit(RLIMIT_NICE, &none);
        setrlimit(RLIMIT_RTPRIO, &none);
        if (setpriority(PRIO_PROCESS, gettid(), -1) == 0) _exit(10); // still privileged

        Probe probe;
        tQORThread *th = QORThread_Create(Probe::Run, &probe);
        QORThread_SetPriorityEx(th, 2);
        if (QORThread_Start(th) != 0) _exit(11);
        probe.done.Wait();
        if (probe.seen.nice != 0 || probe.seen.policy != SCHED_OTHER) _exit(12);
        if (QORThread_GetPriorityDenied() != 1 || QORThread_GetPriorityEx(th) != 2) _exit(13);
        if (QORThread_SetPriorityEx(th, 15) != 0) _exit(14); // running thread: the same
        probe.Next();
        if (probe.seen.policy != SCHED_OTHER || QORThread_GetPriorityDenied() != 2) _exit(15);
        if (QORThread_SetPriorityEx(th, -1) != 0) _exit(16); // lowering still works
        probe.Next();
        if (probe.seen.nice != 5) _exit(17);
        probe.Quit();
        QORThread_Join(th);
        QORThread_Destroy(th);
        _exit(0);
    };
    EXPECT_EXIT(child(), ::testing::ExitedWithCode(0), "");
}

// A process narrowed to some processors (taskset, a container) keeps its threads on them: a
// thread bound to no processor, and one given "every processor" (-1), run on those the process
// had when the layer started, never on processors the user left out. Runs in a fresh process
// that narrows itself before the layer's first call.
TEST(QORThreadAffinityDeathTest, AThreadBoundToNoProcessorStaysOnThoseOfTheProcess)
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0 || CPU_COUNT(&set) < 2)
        GTEST_SKIP() << "needs 2 usable processors";
    int last = -1;
    for (int j = 0; j < CPU_SETSIZE; ++j)
        if (CPU_ISSET(j, &set)) last = j;
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    auto child = [last] {
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(last, &one);
        if (sched_setaffinity(0, sizeof one, &one) != 0) _exit(10);
        const uint64_t narrowed = uint64_t(1) << last;
        for (const bool everyProcessor : {false, true}) {
            Probe probe;
            tQORThread *th = QORThread_Create(Probe::Run, &probe);
            if (everyProcessor && QORThread_SetAffinity(th, -1) != 0) _exit(11);
            if (QORThread_Start(th) != 0) _exit(12);
            probe.done.Wait();
            if (probe.seen.cpus != narrowed) _exit(everyProcessor ? 14 : 13);
            if (QORThread_GetAffinityMask(th) != narrowed) _exit(15);
            probe.Quit();
            QORThread_Join(th);
            QORThread_Destroy(th);
        }
        _exit(0);
    };
    EXPECT_EXIT(child(), ::testing::ExitedWithCode(0), "");
}

// A failed start leaves the object in state 0, ready for another start.
TEST(QORThreadStart, RefusalsAndFailedStartLeaveStateZero)
{
    EXPECT_EQ(QORThread_Start(nullptr), -1);
    tQORThread *th = QORThread_Create(nullptr, nullptr);
    EXPECT_EQ(QORThread_Start(th), -1); // no function
    EXPECT_EQ(QORThread_SetFunction(th, ReturnArg, th), 0);
    EXPECT_EQ(QORThread_SetPriorityEx(th, 7), 0); // stored; no such level on start
    EXPECT_EQ(QORThread_Start(th), -3);
    EXPECT_EQ(QORThread_GetState(th), 0);
    EXPECT_EQ(QORThread_Join(th), -1);
    EXPECT_EQ(QORThread_Stop(th), -1);
    EXPECT_EQ(QORThread_Detach(th), -1);
    EXPECT_EQ(QORThread_SetPriorityEx(th, 0), 0);
    ASSERT_EQ(QORThread_Start(th), 0);
    EXPECT_EQ(QORThread_Start(th), -1); // not in state 0 any more
    EXPECT_EQ(QORThread_Join(th), 0);
    EXPECT_EQ(QORThread_GetState(th), 6);
    EXPECT_EQ(QORThread_GetResult(th), th);
    EXPECT_EQ(QORThread_Join(th), -1);
    EXPECT_EQ(QORThread_Stop(th), -1);
    EXPECT_EQ(QORThread_Destroy(th), 0);

    tQORThread *main = QORThread_GetHandle();
    EXPECT_EQ(QORThread_GetState(main), 2);
    EXPECT_EQ(QORThread_Start(main), -1);
    EXPECT_EQ(QORThread_Join(main), -1);
    EXPECT_EQ(QORThread_Stop(main), -1);
    EXPECT_EQ(QORThread_Detach(main), -1);
    EXPECT_EQ(QORThread_Destroy(main), -1);
    EXPECT_EQ(QORThread_Destroy(nullptr), -1);
    EXPECT_EQ(QORThread_GetState(nullptr), -1);
}

void *OwnStackSize(void *)
{
    pthread_attr_t attr;
    size_t size = 0;
    pthread_getattr_np(pthread_self(), &attr);
    pthread_attr_getstacksize(&attr, &size);
    pthread_attr_destroy(&attr);
    return reinterpret_cast<void *>(size);
}

// The stored size is a least size: as on Windows, no thread gets less than the default stack.
TEST(QORThreadStart, StackSizeIsALeastSize)
{
    pthread_attr_t attr;
    size_t defaultSize = 0;
    pthread_attr_init(&attr);
    pthread_attr_getstacksize(&attr, &defaultSize);
    pthread_attr_destroy(&attr);

    const uint64_t sizes[] = {16384, defaultSize + (uint64_t(8) << 20)};
    for (uint64_t size : sizes) {
        tQORThread *th = QORThread_Create(OwnStackSize, nullptr);
        EXPECT_EQ(QORThread_GetStackSize(th), 102400);
        EXPECT_EQ(QORThread_SetStackSize(th, size), 0);
        EXPECT_EQ(QORThread_GetStackSize(th), int64_t(size));
        ASSERT_EQ(QORThread_Start(th), 0);
        EXPECT_EQ(QORThread_Join(th), 0);
        auto got = reinterpret_cast<uintptr_t>(QORThread_GetResult(th));
        EXPECT_GE(got, std::max<uint64_t>(size, defaultSize));
        EXPECT_EQ(QORThread_Destroy(th), 0);
    }
    EXPECT_EQ(QORThread_GetStackSize(QORThread_GetHandle()),
              int64_t(reinterpret_cast<uintptr_t>(OwnStackSize(nullptr))));
    EXPECT_EQ(QORThread_GetStackSize(nullptr), -1);
}

// ---- stop, detach, join, destroy ----

struct Blocker {
    Sem entered, never;
    std::atomic<bool> began{false}, passed{false};
    static void *Run(void *p)
    {
        auto *b = static_cast<Blocker *>(p);
        b->began = true;
        b->entered.Signal();
        b->never.Wait(); // a stop ends the thread here
        b->passed = true;
        return p;
    }
};

TEST(QORThreadLifeCycle, StopBeforeTheFunctionBeginsSkipsIt)
{
    // Stop right after start nearly always finds the thread before its function; should the
    // thread win the race, that round is undone and tried again.
    for (int attempt = 0; attempt < 100; ++attempt) {
        Blocker b;
        tQORThread *th = QORThread_Create(Blocker::Run, &b);
        ASSERT_EQ(QORThread_Start(th), 0);
        ASSERT_EQ(QORThread_Stop(th), 0);
        SpinUntil([&] { return b.began || QORThread_GetState(th) == 5; });
        if (b.began) {
            b.never.Signal(); // lets the function end should the stop not have cancelled it
            EXPECT_EQ(QORThread_Join(th), 0);
            EXPECT_EQ(QORThread_Destroy(th), 0);
            continue;
        }
        EXPECT_EQ(QORThread_GetResult(th), nullptr);
        EXPECT_EQ(QORThread_Stop(th), -1);
        EXPECT_TRUE(Listed(QORThread_GetName(th))); // its thread only marked it for destruction
        std::string name = QORThread_GetName(th);
        EXPECT_EQ(QORThread_Destroy(th), 0);
        EXPECT_FALSE(Listed(name.c_str()));
        EXPECT_FALSE(b.began);
        return;
    }
    FAIL() << "the thread always entered its function before the stop";
}

TEST(QORThreadLifeCycle, StopCancelsARunningThreadAtItsWait)
{
    Blocker b;
    tQORThread *th = QORThread_Create(Blocker::Run, &b);
    ASSERT_EQ(QORThread_Start(th), 0);
    b.entered.Wait();
    EXPECT_EQ(QORThread_GetState(th), 2);
    EXPECT_EQ(QORThread_Stop(th), 0);
    EXPECT_EQ(QORThread_GetState(th), 4);
    EXPECT_EQ(QORThread_Join(th), 0);
    EXPECT_EQ(QORThread_GetState(th), 6);
    EXPECT_FALSE(b.passed);
    EXPECT_EQ(QORThread_GetResult(th), nullptr);
    EXPECT_EQ(QORThread_Destroy(th), 0);
}

TEST(QORThreadLifeCycle, StoppedDetachedThreadIsFreedWhenBothSidesAreDone)
{
    Blocker b;
    tQORThread *th = QORThread_Create(Blocker::Run, &b);
    QORThread_SetName(th, "StopDetached");
    ASSERT_EQ(QORThread_Start(th), 0);
    b.entered.Wait();
    EXPECT_EQ(QORThread_Detach(th), 0);
    EXPECT_EQ(QORThread_GetState(th), 3);
    EXPECT_EQ(QORThread_SetPriorityEx(th, 1), -1); // refused for detached objects
    EXPECT_EQ(QORThread_ApplyAffinity(th), -1);
    EXPECT_EQ(QORThread_Stop(th), 0);
    EXPECT_EQ(QORThread_GetState(th), 4);
    EXPECT_EQ(QORThread_Destroy(th), 0);
    SpinUntil([] { return !Listed("StopDetached"); });
    EXPECT_FALSE(b.passed);
}

void *StopSelf(void *p)
{
    static_cast<Blocker *>(p)->began = true;
    QORThread_Stop(QORThread_GetHandle());
    static_cast<Blocker *>(p)->passed = true;
    return p;
}

TEST(QORThreadLifeCycle, ThreadStoppingItselfEndsAtOnce)
{
    Blocker b;
    tQORThread *th = QORThread_Create(StopSelf, &b);
    ASSERT_EQ(QORThread_Start(th), 0);
    EXPECT_EQ(QORThread_Join(th), 0);
    EXPECT_TRUE(b.began);
    EXPECT_FALSE(b.passed);
    EXPECT_EQ(QORThread_Destroy(th), 0);
}

struct Gate {
    Sem go;
    static void *Run(void *p)
    {
        static_cast<Gate *>(p)->go.Wait();
        return reinterpret_cast<void *>(7);
    }
};

TEST(QORThreadLifeCycle, DetachedThreadThatFinishedLivesUntilItsOwnerDestroysIt)
{
    Gate g;
    tQORThread *th = QORThread_Create(Gate::Run, &g);
    QORThread_SetName(th, "DetachFirst");
    ASSERT_EQ(QORThread_Start(th), 0);
    EXPECT_EQ(QORThread_Detach(th), 0);
    EXPECT_EQ(QORThread_Detach(th), -1);
    EXPECT_EQ(QORThread_Join(th), -1);
    g.go.Signal();
    SpinUntil([&] { return QORThread_GetState(th) == 5; });
    // the object outlives its thread until the owner lets it go
    EXPECT_EQ(QORThread_GetResult(th), reinterpret_cast<void *>(7));
    EXPECT_TRUE(Listed("DetachFirst"));
    EXPECT_EQ(QORThread_Destroy(th), 0);
    SpinUntil([] { return !Listed("DetachFirst"); }); // the thread may still be on its way out
}

TEST(QORThreadLifeCycle, DetachedThreadOutlivingItsOwnerFreesItself)
{
    Gate g;
    tQORThread *th = QORThread_Create(Gate::Run, &g);
    QORThread_SetName(th, "DetachLast");
    ASSERT_EQ(QORThread_Start(th), 0);
    EXPECT_EQ(QORThread_Detach(th), 0);
    EXPECT_EQ(QORThread_Destroy(th), 0);
    EXPECT_TRUE(Listed("DetachLast"));
    g.go.Signal();
    SpinUntil([] { return !Listed("DetachLast"); });
}

struct Finisher {
    Sem go;
    std::atomic<bool> finished{false};
    std::atomic<int> work{0};
    static void *Run(void *p)
    {
        auto *f = static_cast<Finisher *>(p);
        f->go.Wait();
        for (int i = 0; i < 1000000; ++i) f->work.fetch_add(1, std::memory_order_relaxed);
        f->finished = true;
        return p;
    }
};

TEST(QORThreadLifeCycle, DestroyWaitsForANonDetachedThread)
{
    Finisher f;
    tQORThread *th = QORThread_Create(Finisher::Run, &f);
    ASSERT_EQ(QORThread_Start(th), 0);
    f.go.Signal();
    EXPECT_EQ(QORThread_Destroy(th), 0);
    EXPECT_TRUE(f.finished);
}

std::atomic<bool> g_afterExit{false};

void ExitDeepInside(void *result)
{
    QORThread_Exit(result);
}

void *CallsExit(void *p)
{
    ExitDeepInside(p);
    g_afterExit = true;
    return nullptr;
}

TEST(QORThreadLifeCycle, ExitEndsTheThreadWithItsResult)
{
    int marker = 0;
    tQORThread *th = QORThread_Create(CallsExit, &marker);
    ASSERT_EQ(QORThread_Start(th), 0);
    EXPECT_EQ(QORThread_Join(th), 0);
    EXPECT_EQ(QORThread_GetResult(th), &marker);
    EXPECT_FALSE(g_afterExit);
    EXPECT_EQ(QORThread_Destroy(th), 0);

    // a detached thread that exits is freed as one that returns
    Gate g;
    tQORThread *det = QORThread_Create(
        [](void *p) -> void * {
            static_cast<Gate *>(p)->go.Wait();
            QORThread_Exit(p);
        },
        &g);
    QORThread_SetName(det, "ExitDetached");
    ASSERT_EQ(QORThread_Start(det), 0);
    EXPECT_EQ(QORThread_Detach(det), 0);
    EXPECT_EQ(QORThread_Destroy(det), 0);
    g.go.Signal();
    SpinUntil([] { return !Listed("ExitDetached"); });
}

struct SelfDestroy {
    Sem done;
    int rc = -99;
    tQORThread *before = nullptr, *after = nullptr;
    static void *Run(void *p)
    {
        auto *s = static_cast<SelfDestroy *>(p);
        s->before = QORThread_GetHandle();
        s->rc = QORThread_Destroy(s->before);
        s->after = QORThread_GetHandle();
        s->done.Signal();
        return nullptr;
    }
};

// A thread may destroy its own object and go on; the object is gone at once.
TEST(QORThreadLifeCycle, ThreadDestroyingItsOwnObjectGoesOn)
{
    SelfDestroy s;
    tQORThread *th = QORThread_Create(SelfDestroy::Run, &s);
    QORThread_SetName(th, "SelfDestroy");
    ASSERT_EQ(QORThread_Start(th), 0);
    s.done.Wait();
    EXPECT_EQ(s.before, th);
    EXPECT_EQ(s.rc, 0);
    EXPECT_NE(s.after, th);
    EXPECT_FALSE(Listed("SelfDestroy"));
}

// ---- processor workload ----

TEST(QORThreadWorkload, WrongCountAndEqualTimesAreRefused)
{
    const int n = NumCPUs();
    ASSERT_GE(n, 1);
    ASSERT_LE(n, 64);
    EXPECT_EQ(n, std::min<long>(64, sysconf(_SC_NPROCESSORS_ONLN)));
    std::vector<double> values(n + 1, -5.0);
    EXPECT_EQ(QORThread_GetCPUWorkload(values.data(), n + 1, NextTime()), n);
    EXPECT_TRUE(std::all_of(values.begin(), values.end(), [](double v) { return v == -5.0; }));

    double t = NextTime();
    EXPECT_EQ(QORThread_GetCPUWorkload(values.data(), n, t), 0);
    EXPECT_EQ(QORThread_GetCPUWorkload(values.data(), n, t), -1);
    EXPECT_EQ(QORThread_GetCPUWorkload(values.data(), n, t - 1.0), -1); // backwards
    EXPECT_EQ(QORThread_GetCPUWorkload(nullptr, n, NextTime()), -1);
    EXPECT_EQ(QORThread_GetCPUWorkload(values.data(), n, NextTime()), 0);
    for (int j = 0; j < n; ++j) {
        EXPECT_GE(values[j], 0.0);
        EXPECT_LE(values[j], 1.0);
    }
}

// Burns CPU time on its own clock on every go, then records the processor it ran on.
struct Burner {
    Sem ready, go, done;
    std::atomic<bool> quit{false};
    uint64_t burnNs = 0;
    int cpu = -1;
    static uint64_t OwnCPUTime()
    {
        timespec ts;
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
        return uint64_t(ts.tv_sec) * 1000000000u + uint64_t(ts.tv_nsec);
    }
    static void *Run(void *p)
    {
        auto *b = static_cast<Burner *>(p);
        b->ready.Signal();
        for (;;) {
            b->go.Wait();
            if (b->quit) return nullptr;
            uint64_t end = OwnCPUTime() + b->burnNs;
            while (OwnCPUTime() < end) {
            }
            b->cpu = QORThread_GetCurrentCPU(QORThread_GetHandle());
            b->done.Signal();
        }
    }
};

// A thread that used 2.5 intervals of CPU time shows 1.0 on its processor; the excess goes first
// to the other processor of its mask, the rest in equal shares to all, and none is lost.
TEST(QORThreadWorkload, ExcessTimeIsSpreadOverTheMaskFirst)
{
    const int n = NumCPUs();
    std::vector<int> cpus = AllowedCPUs();
    if (n < 3 || cpus.size() < 2) GTEST_SKIP() << "needs 3 processors, 2 usable";
    std::vector<double> values(n);

    Burner b;
    b.burnNs = 25000000; // 25 ms on an interval of 10 ms
    tQORThread *th = QORThread_Create(Burner::Run, &b);
    QORThread_SetAffinityMask(th, Bit(cpus[0]) | Bit(cpus[1]));
    ASSERT_EQ(QORThread_Start(th), 0);
    b.ready.Wait();

    double t0 = NextTime();
    QORThread_GetCPUWorkload(values.data(), n, t0 - 1.0);
    ASSERT_EQ(QORThread_GetCPUWorkload(values.data(), n, t0), 0); // baseline of every thread
    b.go.Signal();
    b.done.Wait();
    ASSERT_EQ(QORThread_GetCPUWorkload(values.data(), n, t0 + 0.010), 0);

    const int p = b.cpu;
    const int other = p == cpus[0] ? cpus[1] : cpus[0];
    ASSERT_TRUE(p == cpus[0] || p == cpus[1]) << p;
    EXPECT_EQ(values[p], 1.0);
    double sum = 0.0;
    for (int j = 0; j < n; ++j) {
        sum += values[j];
        if (j != p && j != other) {
            EXPECT_GT(values[j], 0.0) << j;
            EXPECT_LT(values[j], values[other]) << j;
        }
    }
    EXPECT_GT(values[other], 0.5);
    EXPECT_GE(sum, 2.5 - 1e-6);

    b.quit = true;
    b.go.Signal();
    EXPECT_EQ(QORThread_Join(th), 0);
    EXPECT_EQ(QORThread_Destroy(th), 0);
}

} // namespace
