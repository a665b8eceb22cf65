// Tests of the thread registry: id resolution and look-up, instance numbering and names, user
// kinds, attributes and their defaults in both pacing modes, starting, restarting and
// cancelling threads, affinity, the once-only warning about refused priorities, trace lines.
#include "core/rt/VKThread.h"

#include "core/rt/Log.h"
#include "core/rt/SysTime.h"
#include "tests/common/ParamName_TestUtil.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <linux/capability.h>
#include <sched.h>
#include <string>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <vector>

namespace {

struct Captured {
    int errClass;
    std::string text;
    int kind;
};
std::vector<Captured> g_logged;

int captureHook(int errClass, const char *text, int kind)
{
    g_logged.push_back({errClass, text != nullptr ? text : "", kind});
    return 1;
}

bool loggedContains(const std::string &part, int kind = -1)
{
    for (const Captured &c : g_logged)
        if (c.text.find(part) != std::string::npos && (kind < 0 || c.kind == kind)) return true;
    return false;
}

// Waits (bounded) until the id's thread is no longer active.
bool waitInactive(int id)
{
    for (int i = 0; i < 5000 && VKTh_isActive(id); ++i) SysUSleep(1000);
    return !VKTh_isActive(id);
}

// Registry in accelerated mode with every log text captured by the hook.
class VKThreadTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        savedRT = VK_RT_active;
        VK_RT_active = 0;
        g_logged.clear();
        LogOutputHook = captureHook;
        VKTh_Init();
    }
    void TearDown() override
    {
        VKTh_Cleanup();
        _VKThreadDebug = 0;
        LogOutputHook = nullptr;
        VK_RT_active = savedRT;
        QORThread_SetPriorityEx(QORThread_GetHandle(), 0);
        unsetenv("SIMNETPRIO_RT");
        unsetenv("SIMNETPRIO_NORMAL");
        unsetenv("VKTHREAD_AFFINITY");
    }
    void reinit(int rt)
    {
        VKTh_Cleanup();
        VK_RT_active = rt;
        VKTh_Init();
    }
    int savedRT = 0;
};

struct RunRecord {
    tQORSemaphore *done = QORSemaphore_Create(0);
    tQORSemaphore *release = QORSemaphore_Create(0);
    void *arg = nullptr;
    int nice = 99;
    uint64_t cpus = 0;
    ~RunRecord()
    {
        QORSemaphore_Destroy(done);
        QORSemaphore_Destroy(release);
    }
};

uint64_t currentCpus()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    sched_getaffinity(0, sizeof set, &set);
    uint64_t mask = 0;
    for (int i = 0; i < 64; ++i)
        if (CPU_ISSET(i, &set)) mask |= 1ull << i;
    return mask;
}

// Records how it runs (argument, nice value, processors) and ends.
void *recordRun(void *arg)
{
    auto *r = (RunRecord *)arg;
    r->arg = arg;
    r->nice = getpriority(PRIO_PROCESS, (id_t)syscall(SYS_gettid));
    r->cpus = currentCpus();
    QORSemaphore_Signal(r->done);
    return nullptr;
}

// Signals that it runs, then blocks until released (or cancelled). A record whose thread is
// cancelled must outlive the cancellation, which ends the wait asynchronously: such tests use
// static records.
void *blockRun(void *arg)
{
    auto *r = (RunRecord *)arg;
    QORSemaphore_Signal(r->done);
    QORSemaphore_Wait(r->release);
    return nullptr;
}

bool waitDone(RunRecord &r)
{
    return QORSemaphore_TimedWait(r.done, 10000000) == 0;
}

// CAP_SYS_NICE in the calling thread's effective set (kept in the permitted set).
bool setSysNice(bool on)
{
    __user_cap_header_struct hdr{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2];
    if (syscall(SYS_capget, &hdr, data) != 0) return false;
    if (on)
        data[0].effective |= data[0].permitted & (1u << CAP_SYS_NICE);
    else
        data[0].effective &= ~(1u << CAP_SYS_NICE);
    return syscall(SYS_capset, &hdr, data) == 0;
}

} // namespace

TEST_F(VKThreadTest, LookupResolvesKindsCodesAndInstances)
{
    EXPECT_EQ(VKTh_Lookup(5, nullptr), 5);
    EXPECT_EQ(VKTh_Lookup(6000000, nullptr), 5);
    EXPECT_EQ(VKTh_Lookup(5, "Sim_End"), 5);
    EXPECT_EQ(VKTh_Lookup(8, "Sensor.2"), -1);
    EXPECT_EQ(VKTh_AddInst(8, nullptr), 9000001);
    EXPECT_EQ(VKTh_AddInst(8, nullptr), 9000002);
    EXPECT_EQ(VKTh_Lookup(8, "Sensor.2"), 9000002);
    EXPECT_EQ(VKTh_Lookup(9000001, "Sensor.2"), 9000002);
    EXPECT_EQ(VKTh_Lookup(9000002, nullptr), 8);
    EXPECT_EQ(VKTh_Lookup(8, "Sensor.7"), -1);
    for (int bad : {-1, 11, 31, 64, 65000000, 9000003, 12000000})
        EXPECT_EQ(VKTh_Lookup(bad, nullptr), -1) << bad;
}

TEST_F(VKThreadTest, InstancesTakeTheSmallestFreeNumber)
{
    EXPECT_EQ(VKTh_AddInst(8, nullptr), 9000001);
    EXPECT_EQ(VKTh_AddInst(8, nullptr), 9000002);
    EXPECT_EQ(VKTh_AddInst(8, nullptr), 9000003);
    EXPECT_EQ(VKTh_Lookup(8, "Sensor.3"), 9000003);
    VKTh_DelInst(9000002);
    EXPECT_EQ(VKTh_Lookup(8, "Sensor.2"), -1);
    EXPECT_EQ(VKTh_AddInst(8, nullptr), 9000002);
    EXPECT_EQ(VKTh_AddInst(8, nullptr), 9000004);
    EXPECT_EQ(VKTh_AddInst(8, "cam front"), 9000005);
    EXPECT_EQ(VKTh_Lookup(8, "cam front"), 9000005);

    // Codes, unknown kinds and non-instance ids.
    EXPECT_EQ(VKTh_AddInst(9000000, nullptr), -1);
    EXPECT_EQ(VKTh_AddInst(64, nullptr), -1);
    EXPECT_EQ(VKTh_AddInst(40, nullptr), -1); // user slot not defined
    VKTh_DelInst(8);
    VKTh_DelInst(9000000);
    VKTh_DelInst(9000077);
    EXPECT_EQ(VKTh_Lookup(8, "Sensor.1"), 9000001);

    // Instances take more records than the initial spare ones.
    for (int i = 0; i < 3 * VKTh_InitialInstanceCount; ++i) EXPECT_GT(VKTh_AddInst(2, nullptr), 0);
    EXPECT_EQ(VKTh_Lookup(2, "DStore.24"), 3000024);
}

TEST_F(VKThreadTest, UserKinds)
{
    EXPECT_EQ(VKTh_Define("xcpdaq"), 32);
    EXPECT_EQ(VKTh_Define("xcpdaq"), 32);
    EXPECT_EQ(VKTh_Define(nullptr), 33);
    EXPECT_EQ(VKTh_Lookup(33, "UserDefined"), 33);
    for (int i = 2; i < 32; ++i)
        EXPECT_EQ(VKTh_Define(("kind" + std::to_string(i)).c_str()), 32 + i);
    EXPECT_EQ(VKTh_Define("one too many"), -1);
    EXPECT_EQ(VKTh_Define("kind17"), 49);

    EXPECT_EQ(VKTh_AttribGet(32, VKTh_Attr_StackSize), 102400);
    EXPECT_EQ(VKTh_AttribGet(32, VKTh_Attr_Prio), 0);
    EXPECT_EQ(VKTh_AttribGet(32, VKTh_Attr_LowPrio), -1);
    EXPECT_EQ(VKTh_AttribGet(32, VKTh_Attr_MultiThread), 1);

    // Instance names are cut to 14 characters.
    int k = VKTh_Define("averylongkindname");
    ASSERT_EQ(k, -1); // all slots taken: use an existing one
    reinit(0);
    k = VKTh_Define("averylongkindname");
    int id = VKTh_AddInst(k, nullptr);
    EXPECT_EQ(id, (k + 1) * 1000000 + 1);
    EXPECT_EQ(VKTh_Lookup(k, "averylongkindn"), id);
    EXPECT_EQ(VKTh_Lookup(k, "averylongkindname.1"), -1);
}

// A kind defined before the registry's first initialisation (a model started in a tool that never
// initialised it) is released by that initialisation: the slot starts afresh, and nothing of the
// kind's name is left behind (the sanitizer build's leak check sees the name otherwise).
TEST_F(VKThreadTest, AKindDefinedBeforeTheFirstInitialisationIsReleasedByIt)
{
    VKTh_Cleanup();
    ASSERT_EQ(VKTh_Define("early"), 32);
    ASSERT_EQ(VKTh_Init(), 0);
    EXPECT_EQ(VKTh_Define("later"), 32);
    EXPECT_EQ(VKTh_Lookup(32, "later"), 32);
    EXPECT_EQ(VKTh_Define("early"), 33);
}

TEST_F(VKThreadTest, AttributesAndIllegalNumbers)
{
    EXPECT_EQ(VKTh_AttribSet(4, VKTh_Attr_MultiThread, 7), 0);
    EXPECT_EQ(VKTh_AttribGet(4, VKTh_Attr_MultiThread), 1);
    EXPECT_EQ(VKTh_AttribSet(5000000, VKTh_Attr_Prio, 2), 0);
    EXPECT_EQ(VKTh_AttribGet(4, VKTh_Attr_Prio), 2);
    EXPECT_EQ(VKTh_AttribSet(4, VKTh_Attr_LowPrio, -2), 0);
    EXPECT_EQ(VKTh_AttribGet(4, VKTh_Attr_LowPrio), -2);
    EXPECT_EQ(VKTh_AttribGet(4, VKTh_Attr_Reserved), 0);

    g_logged.clear();
    EXPECT_EQ(VKTh_AttribGet(4, 4), 0);
    ASSERT_EQ(g_logged.size(), 1u);
    EXPECT_EQ(g_logged[0].errClass, EC_General);
    EXPECT_EQ(g_logged[0].kind, LogKind_Err);
    EXPECT_EQ(g_logged[0].text, "Sim_Start thread: 'Get' of illegal attribute 4");

    g_logged.clear();
    EXPECT_EQ(VKTh_AttribSet(4, VKTh_Attr_StackSize, 1), -1);
    ASSERT_EQ(g_logged.size(), 1u);
    EXPECT_EQ(g_logged[0].text, "Sim_Start thread: 'Set' of illegal attribute 0");

    g_logged.clear();
    EXPECT_EQ(VKTh_AttribGet(77, VKTh_Attr_Prio), 0);
    EXPECT_EQ(VKTh_AttribSet(77, VKTh_Attr_Prio, 1), -1);
    EXPECT_TRUE(g_logged.empty()); // unknown ids are not errors

    // Instances copy the kind's attributes but always run in a thread of their own.
    VKTh_AttribSet(2, VKTh_Attr_Prio, 1);
    int id = VKTh_AddInst(2, nullptr);
    EXPECT_EQ(VKTh_AttribGet(id, VKTh_Attr_Prio), 1);
    EXPECT_EQ(VKTh_AttribGet(id, VKTh_Attr_MultiThread), 1);
    EXPECT_EQ(VKTh_AttribGet(2, VKTh_Attr_MultiThread), 0);
}

// The fixed kinds' defaults in accelerated (0) and real-time (1) mode.
class VKThreadDefaults : public VKThreadTest, public ::testing::WithParamInterface<int> {};

TEST_P(VKThreadDefaults, FixedKinds)
{
    const int rt = GetParam();
    setenv("SIMNETPRIO_RT", "2", 1);
    reinit(rt);
    struct Kind {
        const char *name;
        int stack[2], prio[2], low[2], multi[2]; // [accelerated, real-time]
    };
    const int N = 0, L = -1, R = 2 /* SIMNETPRIO_RT */, M = 2;
    const Kind kinds[VKTh_nFixedKinds] = {
        {"Main", {10240, 10240}, {N, R}, {L, N}, {0, 0}},
        {"Logging", {51200, 51200}, {N, N}, {L, L}, {0, 1}},
        {"DStore", {102400, 102400}, {N, N}, {L, L}, {0, 1}},
        {"Driver", {102400, 102400}, {N, N}, {L, L}, {0, 1}},
        {"Sim_Start", {972800, 972800}, {N, N}, {L, L}, {1, 1}},
        {"Sim_End", {972800, 972800}, {N, N}, {L, L}, {1, 1}},
        {"OverSample", {102400, 102400}, {N, M}, {L, L}, {0, 0}},
        {"XCP", {102400, 972800}, {N, N}, {L, L}, {0, 1}},
        {"Sensor", {102400, 102400}, {N, N}, {L, L}, {1, 1}},
        {"TrfSmartGen", {102400, 102400}, {N, N}, {L, L}, {1, 1}},
        {"Model", {102400, 102400}, {N, N}, {L, L}, {1, 1}},
    };
    for (int k = 0; k < VKTh_nFixedKinds; ++k) {
        const Kind &d = kinds[k];
        SCOPED_TRACE(d.name);
        EXPECT_EQ(VKTh_Lookup(k, d.name), k);
        EXPECT_EQ(VKTh_AttribGet(k, VKTh_Attr_StackSize), d.stack[rt]);
        EXPECT_EQ(VKTh_AttribGet(k, VKTh_Attr_Prio), d.prio[rt]);
        EXPECT_EQ(VKTh_AttribGet(k, VKTh_Attr_LowPrio), d.low[rt]);
        EXPECT_EQ(VKTh_AttribGet(k, VKTh_Attr_MultiThread), d.multi[rt]);
    }
    // The main thread was given its priority (unless the system refused it).
    if (QORThread_GetPriorityDenied() == 0) {
        EXPECT_EQ(QORThread_GetPriorityEx(QORThread_GetHandle()), rt ? 2 : 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Modes, VKThreadDefaults, ::testing::Values(0, 1), [](const auto &i) {
    return std::string(i.param != 0 ? "RealTime" : "Accelerated");
});

TEST_F(VKThreadTest, NormalPriorityFromTheEnvironment)
{
    setenv("SIMNETPRIO_NORMAL", "-2", 1);
    reinit(0);
    EXPECT_EQ(VKTh_AttribGet(0, VKTh_Attr_Prio), -2);
    EXPECT_EQ(VKTh_AttribGet(3, VKTh_Attr_Prio), -2);
    EXPECT_EQ(VKTh_AttribGet(0, VKTh_Attr_LowPrio), -1);
    EXPECT_EQ(VKTh_AttribGet(VKTh_Define("u"), VKTh_Attr_Prio), -2);
}

TEST_F(VKThreadTest, DisabledKindStartsNothing)
{
    ASSERT_EQ(VKTh_AttribGet(2, VKTh_Attr_MultiThread), 0);
    RunRecord r;
    EXPECT_EQ(VKTh_Create2(2, recordRun, &r), 0);
    EXPECT_EQ(VKTh_isActive(2), 0);
    EXPECT_NE(QORSemaphore_TryWait(r.done), 0); // the routine never ran
    EXPECT_EQ(VKTh_Create(77, recordRun), -1);
}

TEST_F(VKThreadTest, FinishedKindRestartsWithCurrentPriority)
{
    RunRecord first;
    ASSERT_EQ(VKTh_Create2(4, recordRun, &first), 0);
    ASSERT_TRUE(waitDone(first));
    EXPECT_EQ(first.arg, &first);
    EXPECT_EQ(first.nice, 0);
    ASSERT_TRUE(waitInactive(4));

    // A lowered priority reaches the next thread of the kind (a lower one needs no privilege).
    ASSERT_EQ(VKTh_AttribSet(4, VKTh_Attr_Prio, -1), 0);
    RunRecord second;
    ASSERT_EQ(VKTh_Create2(4, recordRun, &second), 0);
    ASSERT_TRUE(waitDone(second));
    EXPECT_EQ(second.nice, 5); // priority -1 is nice 5
    ASSERT_TRUE(waitInactive(4));

    // The same through the kind's code.
    RunRecord third;
    ASSERT_EQ(VKTh_Create2(5000000, recordRun, &third), 0);
    ASSERT_TRUE(waitDone(third));
    EXPECT_TRUE(waitInactive(5000000));
}

TEST_F(VKThreadTest, CancelledKindCanBeStartedAgain)
{
    static RunRecord blocked;
    ASSERT_EQ(VKTh_Create2(5, blockRun, &blocked), 0);
    ASSERT_TRUE(waitDone(blocked));
    EXPECT_EQ(VKTh_isActive(5), 1);
    VKTh_Cancel(5);
    EXPECT_EQ(VKTh_isActive(5), 0);
    EXPECT_FALSE(loggedContains("VKTh_Cancel() failed"));

    RunRecord next;
    ASSERT_EQ(VKTh_Create2(5, recordRun, &next), 0);
    EXPECT_TRUE(waitDone(next));
    EXPECT_TRUE(waitInactive(5));
    VKTh_Cancel(5); // finished: nothing to do, no error
    EXPECT_FALSE(loggedContains("failed"));
}

TEST_F(VKThreadTest, InstancesRunWithTheirArgument)
{
    int a = VKTh_AddInst(8, nullptr), b = VKTh_AddInst(8, nullptr);
    RunRecord ra;
    static RunRecord rb;
    ASSERT_EQ(VKTh_Create2(a, recordRun, &ra), 0);
    ASSERT_EQ(VKTh_Create2(b, blockRun, &rb), 0);
    ASSERT_TRUE(waitDone(ra));
    ASSERT_TRUE(waitDone(rb));
    EXPECT_EQ(ra.arg, &ra);
    EXPECT_TRUE(waitInactive(a));
    EXPECT_EQ(VKTh_isActive(b), 1);
    VKTh_DelInst(b); // stops the blocked instance
    EXPECT_EQ(VKTh_isActive(b), 0);
    EXPECT_EQ(VKTh_Lookup(8, "Sensor.2"), -1);
}

TEST_F(VKThreadTest, AffinityOfKindsAndInstances)
{
    uint64_t allowed = currentCpus();
    ASSERT_NE(allowed, 0u);
    int cpu = __builtin_ctzll(allowed);
    EXPECT_EQ(VKTh_AffinityClrAll(8), 0);
    EXPECT_EQ(VKTh_AffinitySet(8, cpu), 0);
    int id = VKTh_AddInst(8, nullptr); // inherits the kind's mask
    RunRecord kindRun, instRun;
    ASSERT_EQ(VKTh_Create2(8, recordRun, &kindRun), 0);
    ASSERT_EQ(VKTh_Create2(id, recordRun, &instRun), 0);
    ASSERT_TRUE(waitDone(kindRun));
    ASSERT_TRUE(waitDone(instRun));
    EXPECT_EQ(kindRun.cpus, 1ull << cpu);
    EXPECT_EQ(instRun.cpus, 1ull << cpu);
    ASSERT_TRUE(waitInactive(8));

    // The mask survives the replacement of the finished thread object.
    RunRecord again;
    ASSERT_EQ(VKTh_Create2(8, recordRun, &again), 0);
    ASSERT_TRUE(waitDone(again));
    EXPECT_EQ(again.cpus, 1ull << cpu);

    EXPECT_EQ(VKTh_AffinitySet(99, 0), -1);
    EXPECT_EQ(VKTh_AffinityClr(99, 0), -1);
    EXPECT_EQ(VKTh_AffinityClrAll(99), -1);
}

TEST_F(VKThreadTest, AffinityRulesFromTheEnvironment)
{
    uint64_t allowed = currentCpus();
    int cpu = __builtin_ctzll(allowed);
    std::string rules = "Sensor*:" + std::to_string(cpu) + ";DStore:" + std::to_string(cpu);
    setenv("VKTHREAD_AFFINITY", rules.c_str(), 1);
    VKTh_Cleanup();
    EXPECT_EQ(VKTh_Init(), 2);
    int id = VKTh_AddInst(8, nullptr);
    RunRecord r;
    ASSERT_EQ(VKTh_Create2(id, recordRun, &r), 0);
    ASSERT_TRUE(waitDone(r));
    EXPECT_EQ(r.cpus, 1ull << cpu);
    unsetenv("VKTHREAD_AFFINITY");
    reinit(0);
    EXPECT_EQ(VKTh_Init(), 0);
}

TEST_F(VKThreadTest, RefusedPrioritiesAreWarnedOnce)
{
    // Without CAP_SYS_NICE (and with RLIMIT_NICE 0) raising the main thread is refused.
    rlimit nice;
    ASSERT_EQ(getrlimit(RLIMIT_NICE, &nice), 0);
    if (nice.rlim_cur > 20) GTEST_SKIP() << "RLIMIT_NICE permits raised priorities";
    ASSERT_TRUE(setSysNice(false));
    int denied = QORThread_GetPriorityDenied();
    VKTh_AttribSet(0, VKTh_Attr_Prio, 2);
    g_logged.clear();
    EXPECT_EQ(VKTh_SetHighPriority(0), 0); // refused, but the program goes on
    EXPECT_GT(QORThread_GetPriorityDenied(), denied);
    EXPECT_TRUE(loggedContains("refuses raised priorities", LogKind_Warn));
    size_t n = g_logged.size();
    EXPECT_EQ(VKTh_SetHighPriority(0), 0);
    EXPECT_EQ(VKTh_WarnPriorityDenied(), 0);
    EXPECT_EQ(g_logged.size(), n); // once only
    ASSERT_TRUE(setSysNice(true));
}

TEST_F(VKThreadTest, MainThreadTakesItsPriorities)
{
    pid_t tid = (pid_t)syscall(SYS_gettid);
    VKTh_AttribSet(0, VKTh_Attr_LowPrio, -2);
    EXPECT_EQ(VKTh_SetLowPriority(0), 0);
    EXPECT_EQ(getpriority(PRIO_PROCESS, (id_t)tid), 10); // priority -2 is nice 10
    VKTh_AttribSet(0, VKTh_Attr_LowPrio, -1);
    EXPECT_EQ(VKTh_SetLowPriority(0), 0);
    if (QORThread_GetPriorityDenied() == 0) { // raising again needs the privilege
        EXPECT_EQ(getpriority(PRIO_PROCESS, (id_t)tid), 5);
        EXPECT_EQ(VKTh_SetHighPriority(0), 0);
        EXPECT_EQ(getpriority(PRIO_PROCESS, (id_t)tid), 0);
    }
    EXPECT_EQ(VKTh_SetHighPriority(99), -1);
    EXPECT_EQ(VKTh_SetLowPriority(65000000), -1);
}

TEST_F(VKThreadTest, TraceLinesInDebugMode)
{
    _VKThreadDebug = 1;
    g_logged.clear();
    EXPECT_EQ(VKTh_isActive(9000005), 0);
    EXPECT_TRUE(loggedContains("VKThread: VKTh_isActive(): Instance 9000005 not found\n"));
    EXPECT_EQ(VKTh_Create(65000000, recordRun), -1);
    EXPECT_TRUE(loggedContains("VKThread: valid_thread_kind(64): invalid\n"));
    EXPECT_TRUE(loggedContains("VKThread: VKTh_Create*(): Instance 65000000 not found\n"));
    VKTh_AddInst(8, nullptr);
    EXPECT_TRUE(loggedContains("VKThread: VKTh_AddInst(8, (null))\n"));
    VKTh_Define("dbg");
    EXPECT_TRUE(loggedContains("VKThread: VKTh_Define(dbg)\n"));
    VKTh_Create(2, recordRun);
    EXPECT_TRUE(loggedContains("VKThread: VKTh_Create*(2 / DStore), enabled=0\n"));
    VKTh_SetLowPriority(3);
    EXPECT_TRUE(loggedContains("VKThread: VKTh_SetLowPriority(Driver)\n"));
    for (const Captured &c : g_logged) EXPECT_EQ(c.errClass, -1) << c.text; // information only

    _VKThreadDebug = 0;
    g_logged.clear();
    VKTh_isActive(9000005);
    EXPECT_TRUE(g_logged.empty());
}

TEST(VKThreadSync, MutexAndSemaphoreWrappers)
{
    tQORMutex *m = nullptr;
    ASSERT_EQ(VKTh_MutexInit(&m), 0);
    ASSERT_NE(m, nullptr);
    tQORMutex *keep = m;
    EXPECT_EQ(VKTh_MutexLock(&m), 1);
    EXPECT_EQ(VKTh_MutexDestroy(&m), -1); // locked: not destroyed, but forgotten
    EXPECT_EQ(m, nullptr);
    EXPECT_EQ(QORMutex_Unlock(keep), 0);
    EXPECT_EQ(QORMutex_Destroy(keep), 0);

    tQORMutex *m2 = nullptr;
    ASSERT_EQ(VKTh_MutexInit(&m2), 0);
    EXPECT_EQ(VKTh_MutexLock(&m2), 1);
    EXPECT_EQ(VKTh_MutexUnlock(&m2), 0);
    EXPECT_EQ(VKTh_MutexDestroy(&m2), 0);
    EXPECT_EQ(m2, nullptr);

    tQORSemaphore *s = nullptr;
    ASSERT_EQ(VKTh_SemCreate(&s, 1), 0);
    EXPECT_EQ(VKTh_SemTryWait(&s), 0);
    EXPECT_EQ(VKTh_SemTryWait(&s), -1);
    EXPECT_EQ(VKTh_SemTimedWait(&s, 1000), -1);
    EXPECT_EQ(VKTh_SemSignal(&s), 0);
    EXPECT_EQ(VKTh_SemWait(&s), 0);
    EXPECT_EQ(VKTh_SemDestroy(&s), 0);
    EXPECT_EQ(s, nullptr);
    EXPECT_EQ(VKTh_SemCreate(&s, -1), -1);
}
