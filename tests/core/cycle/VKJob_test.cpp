// Tests of the asynchronous calls and the parallel model jobs: the hand-over to the worker
// thread and the pipelined arrival of outputs in the next cycle (also when the job runs less or
// more often than the main cycle), the callback order, stopping results, late jobs and
// DesyncMax, processors and priorities from the job's keys, the CPU-time and cycle-time
// measuring of a job, and creation failures. The cycle is driven by hand; semaphores, not
// sleeps, order the threads.
#include "core/cycle/VKJob.h"

#include "core/rt/EnvUtils.h"
#include "core/rt/SimCore.h"
#include "core/rt/SysTime.h"
#include "infofile/Info.h"
#include "sys/QORThread.h"
#include "tests/core/cycle/VKJob_TestUtil.h"

#include <gtest/gtest.h>

#include <atomic>
#include <dlfcn.h>
#include <filesystem>
#include <fstream>
#include <mcheck.h>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

const uint32_t WaitLimitUs = 20000000; // a worker never waits longer than this for the test

// The argument block of the test model: inputs in, outputs out, and what the job saw.
struct tExchange {
    int input = -1;                 // set by the model before the hand-over
    int output = -1;                // set by the job: 10 * input
    int runs = 0;                   // callback runs so far
    int32_t rc = 0;                 // result the Calc callback returns
    tQORThread *thread = nullptr;   // thread the callback ran in
    tQORSemaphore *go = nullptr;    // when set, the callback first waits for it
    bool gotGo = true;              // every wait for go succeeded
    std::vector<std::string> order; // callbacks run, in order
};

int32_t calc(void *p)
{
    auto *x = static_cast<tExchange *>(p);
    x->thread = QORThread_GetHandle();
    if (x->go != nullptr && QORSemaphore_TimedWait(x->go, WaitLimitUs) != 0) x->gotGo = false;
    ++x->runs;
    x->output = 10 * x->input;
    x->order.push_back("Calc");
    return x->rc;
}

int32_t calcB(void *p)
{
    static_cast<tExchange *>(p)->order.push_back("B");
    return 0;
}

int32_t send(void *p)
{
    static_cast<tExchange *>(p)->order.push_back("Send");
    return 0;
}

class VKJobTest : public JobsLogTest {
  protected:
    void SetUp() override
    {
        JobsLogTest::SetUp();
        savedCore = SimCore;
        savedNCPU = simCore.nCPU;
        savedRT = VK_RT_active;
        nProc = (int)sysconf(_SC_NPROCESSORS_ONLN);
        simCore.nCPU = nProc;
        SimCore.State = SCState_Idle;
        go = QORSemaphore_Create(0);
    }
    void TearDown() override
    {
        for (tVKJob *j : jobs) VKJob_Delete(j);
        for (tInfo *i : infos_) InfoDelete(i);
        for (const std::string &q : quantities) DDictUndef(q.c_str());
        QORSemaphore_Destroy(go);
        SimCore = savedCore;
        simCore.nCPU = savedNCPU;
        VK_RT_active = savedRT;
        JobsLogTest::TearDown();
    }

    tInfo *info(const std::string &text)
    {
        tInfo *inf = InfoNew();
        tInfoError *errs = nullptr;
        EXPECT_EQ(InfoReadMem(&errs, inf, text.c_str(), (int)text.size()), 0) << text;
        infos_.push_back(inf);
        return inf;
    }

    // A job from the keys in text (prefix "Job"); deleted after the test.
    tVKJob *job(const char *name, const std::string &text, double mainStep = 0.001)
    {
        tVKJob *j = VKJob_New(info(text), mainStep, name, "Job");
        if (j != nullptr) jobs.push_back(j);
        return j;
    }
    void forget(tVKJob *j) { jobs.erase(std::find(jobs.begin(), jobs.end(), j)); }

    // One cycle of the model: collect (must be ready), then hand over input.
    void cycle(tVKJob *j, tExchange &x, int input, int *result = nullptr)
    {
        int rc = -99;
        ASSERT_EQ(VKJob_IsReady(j, &rc), 1);
        if (result != nullptr) *result = rc;
        x.input = input;
        VKJob_Continue(j, 0.001);
    }

    // All processors: those the process may run on (a taskset narrows them).
    uint64_t allProcessors() const { return QORThread_GetAffinityMask(QORThread_GetHandle()); }
    uint64_t mask(tVKJob *j) { return QORThread_GetAffinityMask(VKAsync_GetThread(j->async)); }

    tSimCore savedCore;
    int savedNCPU = 0, savedRT = 0, nProc = 1;
    tQORSemaphore *go = nullptr;
    std::vector<tVKJob *> jobs;
    std::vector<tInfo *> infos_;
    std::vector<std::string> quantities;
};

} // namespace

// ---- asynchronous calls ----

int32_t waitForGo(void *p)
{
    return QORSemaphore_TimedWait(static_cast<tQORSemaphore *>(p), WaitLimitUs) == 0 ? 42 : -1;
}

int32_t seven(void *)
{
    return 7;
}

TEST_F(VKJobTest, AsyncCallRunsInItsWorkerAndReportsWhenDone)
{
    tVKAsync *a = VKAsync_New(-1, "asyncT");
    ASSERT_NE(a, nullptr);
    EXPECT_STREQ(QORThread_GetName(VKAsync_GetThread(a)), "asyncT");
    EXPECT_EQ(VKAsync_GetThread(nullptr), nullptr);
    EXPECT_EQ(VKAsync_IsReady(a), 1);
    EXPECT_EQ(VKAsync_Wait(a, 0), -1) << "the start-up signal was taken by New";

    VKAsync_Call(a, waitForGo, go);
    EXPECT_EQ(VKAsync_IsReady(a), 0);
    EXPECT_EQ(VKAsync_Wait(a, 0), -1) << "a busy worker: no signal, no waiting";
    VKAsync_Call(a, seven, nullptr); // refused while busy
    QORSemaphore_Signal(go);
    ASSERT_EQ(VKAsync_Wait(a, -1), 0);
    EXPECT_EQ(VKAsync_IsReady(a), 1);
    double duration = -1;
    EXPECT_EQ(VKAsync_Result(a, &duration), 42) << "the refused call did not replace it";
    EXPECT_GE(duration, 0.0);
    EXPECT_LT(duration, 20.0);

    VKAsync_Call(a, seven, nullptr);
    ASSERT_EQ(VKAsync_Wait(a, 2000000), 0);
    EXPECT_EQ(VKAsync_Result(a, nullptr), 7);
    VKAsync_Delete(a);
    VKAsync_Delete(nullptr);

    if (nProc > 1) {
        tVKAsync *bound = VKAsync_New(1, "bound");
        ASSERT_NE(bound, nullptr);
        EXPECT_EQ(QORThread_GetAffinityMask(VKAsync_GetThread(bound)), 0x2u);
        VKAsync_Delete(bound);
    }
}

TEST_F(VKJobTest, AsyncDeleteWaitsForTheRunningCall)
{
    struct tSlow {
        tQORSemaphore *go;
        std::atomic<int> finished{0};
    } slow{go};
    auto slowCall = [](void *p) -> int32_t {
        auto *s = static_cast<tSlow *>(p);
        QORSemaphore_TimedWait(s->go, WaitLimitUs);
        s->finished = 1;
        return 0;
    };
    tVKAsync *a = VKAsync_New(-1, "slow");
    VKAsync_Call(a, slowCall, &slow);
    std::thread deleter([a] { VKAsync_Delete(a); });
    QORSemaphore_Signal(go);
    deleter.join();
    EXPECT_EQ(slow.finished.load(), 1);
}

// ---- the program's stop ----

// True once no thread of that name is known any more (a left worker frees itself), within 5 s.
bool threadGone(const char *name)
{
    for (int i = 0; i < 5000; ++i) {
        tQORThread **list = QORThread_GetByName(name);
        const bool gone = list == nullptr;
        free(list);
        if (gone) return true;
        usleep(1000);
    }
    return false;
}

// At the stop every wait for a running job or call ends at one deadline: a job that ends in time
// is waited for and freed as before; a job and a call that never end cost the limit once, in all,
// are left running (not cancelled), the job named in an error; none of the stuck job's further
// callbacks runs, and once its cycle returns its worker frees it and ends.
TEST_F(VKJobTest, AtTheStopJobsThatNeverEndAreLeftRunningWithinOneLimit)
{
    struct tStuck {
        tQORSemaphore *go;
        std::atomic<int> returned{0}, later{0};
    } stuck{go};
    tQORSemaphore *asyncGo = QORSemaphore_Create(0);
    struct tSlow {
        std::atomic<int> finished{0};
    } slow;
    auto stuckCalc = [](void *p) -> int32_t {
        auto *s = static_cast<tStuck *>(p);
        QORSemaphore_TimedWait(s->go, WaitLimitUs); // "never" within the stop
        s->returned = 1;
        return 0;
    };
    auto stuckSend = [](void *p) -> int32_t {
        static_cast<tStuck *>(p)->later = 1;
        return 0;
    };
    auto slowCalc = [](void *p) -> int32_t {
        usleep(100000);
        static_cast<tSlow *>(p)->finished = 1;
        return 0;
    };
    tVKJob *js = job("Stuck", "");
    tVKJob *jo = job("Slow", "");
    ASSERT_NE(js, nullptr);
    ASSERT_NE(jo, nullptr);
    forget(js);
    forget(jo);
    ASSERT_NE(VKJob_AddCallback(js, VKJob_Calc, nullptr, stuckCalc, &stuck), nullptr);
    tVKJobCallback *send = VKJob_AddCallback(js, VKJob_Send, nullptr, stuckSend, &stuck);
    ASSERT_NE(send, nullptr);
    ASSERT_NE(VKJob_AddCallback(jo, VKJob_Calc, nullptr, slowCalc, &slow), nullptr);
    tVKAsync *a = VKAsync_New(-1, "StuckCall");
    ASSERT_NE(a, nullptr);
    ASSERT_EQ(VKJob_IsReady(js, nullptr), 1);
    ASSERT_EQ(VKJob_IsReady(jo, nullptr), 1);
    VKJob_Continue(js, 0.001);
    VKJob_Continue(jo, 0.001);
    VKAsync_Call(a, waitForGo, asyncGo);

    const double limit = 0.4;
    const int64_t t0 = SysGetUTime();
    VKJob_StopBegin((int64_t)(limit * 1e6));
    VKJob_Delete(jo);
    EXPECT_EQ(slow.finished.load(), 1) << "a job that ends in time is waited for";
    EXPECT_EQ(errors(), Texts{});
    VKJob_DeleteCallback(send); // kept: the worker may be running the list
    VKJob_Delete(js);
    EXPECT_EQ(VKAsync_Delete(a), 1);
    const double took = (SysGetUTime() - t0) * 1e-6;
    VKJob_StopBegin(-1);
    EXPECT_GE(took, limit - 0.001);
    EXPECT_LT(took, limit + 0.25); // wide for a loaded machine; the old delete never returned
    EXPECT_EQ(errors(), Texts{"0: Job 'Stuck' still running at the program's stop: left running"});
    EXPECT_EQ(stuck.returned.load(), 0);

    // A library the stop unloads now stays mapped: the left code may lie in one.
    void *lib = VK_LoadLibrary("libutil.so.1");
    ASSERT_NE(lib, nullptr);
    EXPECT_EQ(VK_UnloadLibrary(lib), 1);
    void *still = dlopen("libutil.so.1", RTLD_LAZY | RTLD_NOLOAD);
    EXPECT_NE(still, nullptr);
    if (still != nullptr) dlclose(still);

    for (const char *name : {"Stuck", "StuckCall"}) {
        tQORThread **list = QORThread_GetByName(name);
        EXPECT_NE(list, nullptr) << name << ": left running, not cancelled";
        free(list);
    }

    // The cycles return after all: no further callback of the left job runs, both workers end.
    QORSemaphore_Signal(go);
    QORSemaphore_Signal(asyncGo);
    EXPECT_TRUE(threadGone("Stuck"));
    EXPECT_TRUE(threadGone("StuckCall"));
    EXPECT_EQ(stuck.returned.load(), 1);
    EXPECT_EQ(stuck.later.load(), 0);
    QORSemaphore_Destroy(asyncGo);
}

// Outside the stop a delete waits for a running job however long it takes, as before.
TEST_F(VKJobTest, OutsideTheStopADeleteWaitsForTheRunningJob)
{
    struct tSlow {
        tQORSemaphore *go;
        std::atomic<int> finished{0};
    } slow{go};
    auto slowCalc = [](void *p) -> int32_t {
        auto *s = static_cast<tSlow *>(p);
        QORSemaphore_TimedWait(s->go, WaitLimitUs);
        s->finished = 1;
        return 0;
    };
    tVKJob *j = job("Slow", "");
    ASSERT_NE(j, nullptr);
    forget(j);
    ASSERT_NE(VKJob_AddCallback(j, VKJob_Calc, nullptr, slowCalc, &slow), nullptr);
    ASSERT_EQ(VKJob_IsReady(j, nullptr), 1);
    VKJob_Continue(j, 0.001);
    VKJob_StopBegin(100000);
    VKJob_StopBegin(-1); // a stop taken back: no deadline again
    std::thread releaser([this] {
        usleep(300000);
        QORSemaphore_Signal(go);
    });
    VKJob_Delete(j);
    releaser.join();
    EXPECT_EQ(slow.finished.load(), 1);
    EXPECT_EQ(errors(), Texts{});
}

// ---- jobs: the pipeline ----

TEST_F(VKJobTest, OutputsOfACycleArriveAtTheNextCollectionFromTheWorkerThread)
{
    tInfo *inf = info("Job.Parallelization = 1\nJob.Parallelization.Timeout = -1\n");
    EXPECT_EQ(VKJob_IsEnabled(inf, "Job"), 1);
    EXPECT_EQ(VKJob_IsEnabled(inf, "Other"), 0);
    tVKJob *j = VKJob_New(inf, 0.001, "pipeJob", "Job");
    ASSERT_NE(j, nullptr);
    jobs.push_back(j);
    tExchange x;
    x.go = go;
    ASSERT_NE(VKJob_AddCallback(j, VKJob_Calc, nullptr, calc, &x), nullptr);

    for (int k = 0; k < 10; ++k) {
        int rc = -99;
        ASSERT_EQ(VKJob_IsReady(j, &rc), 1) << k;
        EXPECT_EQ(rc, 0);
        EXPECT_EQ(x.runs, k);
        EXPECT_EQ(x.output, k == 0 ? -1 : 10 * (k - 1)) << "the previous cycle's input";
        x.input = k;
        VKJob_Continue(j, 0.001);
        // The main thread is back while the job still waits for it: the job runs beside it.
        QORSemaphore_Signal(go);
    }
    ASSERT_EQ(VKJob_IsReady(j, nullptr), 1);
    EXPECT_EQ(x.output, 90);
    EXPECT_TRUE(x.gotGo);
    EXPECT_EQ(x.thread, VKAsync_GetThread(j->async));
    EXPECT_NE(x.thread, QORThread_GetHandle());
    EXPECT_STREQ(QORThread_GetName(x.thread), "pipeJob");
}

TEST_F(VKJobTest, UndersampledJobRunsEveryThirdCycleFromItsOffset)
{
    tVKJob *j = job("underJob", "Job.Parallelization.Timeout = -1\n"
                                "Job.Parallelization.Sampling.DeltaT = 0.003\n"
                                "Job.Parallelization.Sampling.Offset = 1\n");
    ASSERT_NE(j, nullptr);
    EXPECT_DOUBLE_EQ(Sampling_GetDeltaT(j->sampling), 0.003);
    tExchange x;
    VKJob_AddCallback(j, VKJob_Calc, nullptr, calc, &x);

    // At the collection of cycle k the job has run with the inputs of cycles 1, 4, 7, ... < k.
    for (int k = 0; k < 12; ++k) {
        int lastRun = -1, runs = 0;
        for (int c = 1; c < k; c += 3) {
            lastRun = c;
            ++runs;
        }
        int rc = -99;
        ASSERT_EQ(VKJob_IsReady(j, &rc), 1);
        EXPECT_EQ(rc, 0);
        EXPECT_EQ(x.runs, runs) << k;
        EXPECT_EQ(x.output, lastRun < 0 ? -1 : 10 * lastRun) << k;
        x.input = k;
        VKJob_Continue(j, 0.001);
    }

    // A new period counts its cycles anew.
    ASSERT_EQ(VKJob_IsReady(j, nullptr), 1);
    EXPECT_EQ(VKJob_SetPeriod(j, 0.002, 0), 0);
    x.runs = 0;
    for (int k = 0; k < 4; ++k) cycle(j, x, k);
    ASSERT_EQ(VKJob_IsReady(j, nullptr), 1);
    EXPECT_EQ(x.runs, 2);
    EXPECT_EQ(x.output, 20);
}

TEST_F(VKJobTest, OversampledJobRunsFourTimesPerCycleUntilACallbackStopsIt)
{
    tVKJob *j = job("overJob", "Job.Parallelization.Timeout = -1\n"
                               "Job.Parallelization.Sampling.DeltaT = 0.00025\n");
    ASSERT_NE(j, nullptr);
    tExchange x;
    VKJob_AddCallback(j, VKJob_Calc, nullptr, calc, &x);
    int rc = -99;
    for (int k = 0; k < 5; ++k) {
        ASSERT_EQ(VKJob_IsReady(j, &rc), 1);
        EXPECT_EQ(x.runs, 4 * k);
        EXPECT_EQ(x.output, k == 0 ? -1 : 10 * (k - 1));
        x.input = k;
        VKJob_Continue(j, 0.001);
    }
    ASSERT_EQ(VKJob_IsReady(j, &rc), 1);
    x.rc = 3;
    x.runs = 0;
    VKJob_Continue(j, 0.001);
    ASSERT_EQ(VKJob_IsReady(j, &rc), 1);
    EXPECT_EQ(rc, 3);
    EXPECT_EQ(x.runs, 1) << "a non-zero result ends the cycle's runs";
}

TEST_F(VKJobTest, CallbacksRunByKindThenOrderOfAddingWithMatchingCPUTimeSections)
{
    tVKJob *j = job("orderJob", "Job.Parallelization.Timeout = -1\nJob.Parallelization.TCPU = 1\n");
    ASSERT_NE(j, nullptr);
    ASSERT_NE(j->tcpu, nullptr);
    quantities = {"TCPU.VKJob.orderJob.Total", "TCPU.VKJob.orderJob.Calc",
                  "TCPU.VKJob.orderJob.B.Calc", "TCPU.VKJob.orderJob.Send"};
    tExchange x;
    tVKJobCallback *cbSend = VKJob_AddCallback(j, VKJob_Send, nullptr, send, &x);
    tVKJobCallback *cbCalc = VKJob_AddCallback(j, VKJob_Calc, nullptr, calc, &x);
    tVKJobCallback *cbB = VKJob_AddCallback(j, VKJob_Calc, "B", calcB, &x);
    ASSERT_TRUE(cbSend && cbCalc && cbB);
    EXPECT_EQ(VKJob_AddCallback(j, VKJob_Calc, "B", calcB, &x), nullptr);
    EXPECT_EQ(errors(), Texts{"1: Job 'orderJob' already has a callback with name 'B'"});
    EXPECT_EQ(VKJob_AddCallback(j, VKJob_Decode, "noFunc", nullptr, &x), nullptr);
    EXPECT_NE(VKJob_AddCallback(j, VKJob_Send, "B", send, &x), nullptr) << "another kind";
    quantities.push_back("TCPU.VKJob.orderJob.B.Send");
    VKJob_DeleteCallback(VKJob_GetCallback(j, VKJob_Send, "B"));

    EXPECT_EQ(VKJob_GetCallback(j, VKJob_Calc, nullptr), cbCalc);
    EXPECT_EQ(VKJob_GetCallback(j, VKJob_Calc, "B"), cbB);
    EXPECT_EQ(VKJob_GetCallback(j, VKJob_Encode, nullptr), nullptr);
    EXPECT_EQ(VKJob_Callback_GetFunc(cbB), calcB);
    EXPECT_EQ(VKJob_Callback_GetArgs(cbB), &x);

    std::vector<std::string> sections;
    for (tTCPU_Section *s = TCPU_Section_GetNext(TCPU_GetFirstSection(j->tcpu)); s != nullptr;
         s = TCPU_Section_GetNext(s))
        sections.push_back(TCPU_Section_GetName(s));
    EXPECT_EQ(sections, (std::vector<std::string>{"Calc", "B.Calc", "Send"}))
        << "sections in the order the callbacks run";

    for (int k = 0; k < 3; ++k) cycle(j, x, k);
    ASSERT_EQ(VKJob_IsReady(j, nullptr), 1);
    EXPECT_EQ(x.order, (std::vector<std::string>{"Calc", "B", "Send", "Calc", "B", "Send", "Calc",
                                                 "B", "Send"}));
    EXPECT_EQ(TCPU_GetNCycles(j->tcpu), 3u);
    EXPECT_FALSE(std::isnan(quantityValue("TCPU.VKJob.orderJob.B.Calc")));

    // Calc returns 3: the later callbacks are left out, the result is 3, and the pass is still
    // measured (without an out-of-order warning).
    x.order.clear();
    x.rc = 3;
    VKJob_Continue(j, 0.001);
    int rc = -99;
    ASSERT_EQ(VKJob_IsReady(j, &rc), 1);
    EXPECT_EQ(rc, 3);
    EXPECT_EQ(cbCalc->result, 3);
    EXPECT_EQ(x.order, (std::vector<std::string>{"Calc"}));
    EXPECT_EQ(TCPU_GetNCycles(j->tcpu), 4u);
    EXPECT_EQ(TCPU_Section_GetTime(cbSend->section), 0.0);

    VKJob_DeleteCallback(cbB);
    EXPECT_EQ(TCPU_Section_GetByName(j->tcpu, "B.Calc"), nullptr);
    x.rc = 0;
    x.order.clear();
    VKJob_Continue(j, 0.001);
    ASSERT_EQ(VKJob_IsReady(j, nullptr), 1);
    EXPECT_EQ(x.order, (std::vector<std::string>{"Calc", "Send"}));
}

// ---- jobs: the cycle path allocates nothing ----

#if defined(__SANITIZE_ADDRESS__)
#define JOBS_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define JOBS_SANITIZED 1
#endif
#endif

int32_t plainCalc(void *p)
{
    auto *x = static_cast<tExchange *>(p);
    ++x->runs;
    x->output = 10 * x->input;
    return 0;
}

// Collection, hand-over and the worker's job cycle (oversampling, CPU-time stamps, both checks
// of the cycle-time monitor) must not allocate. Checked with glibc's allocation trace, which
// records every thread: the test runs again in a child process with the malloc-debug library
// preloaded, and the child traces 2000 cycles.
TEST_F(VKJobTest, CyclePathAllocatesNothing)
{
#ifdef JOBS_SANITIZED
    GTEST_SKIP() << "the sanitizer's allocator replaces the traced one";
#else
    namespace fs = std::filesystem;
    const char *debugLib = "/lib/x86_64-linux-gnu/libc_malloc_debug.so.0";
    if (!fs::exists(debugLib)) GTEST_SKIP() << "no " << debugLib;
    // The child runs this body again and takes the parent's trace file from the environment.
    const char *shared = getenv("VTX_JOB_ALLOC_TRACE");
    fs::path trace;
    if (shared != nullptr) {
        trace = shared;
    } else {
        char tmpl[] = "/tmp/vtx_joballoc_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        trace = fs::path(tmpl) / "malloc.trace";
    }
    setenv("VTX_JOB_ALLOC_TRACE", trace.c_str(), 1);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    setenv("LD_PRELOAD", debugLib, 1);
    setenv("MALLOC_TRACE", trace.c_str(), 1);
    EXPECT_EXIT(
        {
            unsetenv("LD_PRELOAD");
            VK_RT_active = 1;
            tVKJob *j = job("allocJob", "Job.Parallelization.Timeout = -1\n"
                                        "Job.Parallelization.CTMonitor = 1\n"
                                        "Job.Parallelization.tCTViolationWarn = 10\n"
                                        "Job.Parallelization.tCTViolationErr = 20\n"
                                        "Job.Parallelization.Sampling.DeltaT = 0.0005\n");
            if (j == nullptr || j->ctMonitor == nullptr) _exit(2);
            const unsigned limit[] = {50};
            const double border[] = {1.0};
            CTMonitor_SetUpperLimits(j->ctMonitor, 1, limit, border);
            CTMonitor_SetLowerLimits(j->ctMonitor, 1, limit, border);
            tExchange x;
            VKJob_AddCallback(j, VKJob_Calc, nullptr, plainCalc, &x);
            VKJob_AddCallback(j, VKJob_Send, nullptr, plainCalc, &x);
            for (int k = 0; k < 3; ++k) // warm-up
                cycle(j, x, k);
            mtrace();
            for (int k = 0; k < 2000; ++k) {
                if (VKJob_IsReady(j, nullptr) != 1) _exit(3);
                x.input = k;
                VKJob_Continue(j, 0.001);
            }
            if (VKJob_IsReady(j, nullptr) != 1) _exit(3);
            muntrace();
            if (x.runs != 2 * 2 * 2003 || x.output != 19990) _exit(4);
            _exit(0);
        },
        ::testing::ExitedWithCode(0), "");
    for (const char *v : {"LD_PRELOAD", "MALLOC_TRACE", "VTX_JOB_ALLOC_TRACE"}) unsetenv(v);
    std::ifstream in(trace);
    std::stringstream text;
    text << in.rdbuf();
    std::string log = text.str();
    fs::remove_all(trace.parent_path());
    ASSERT_NE(log.find("= Start"), std::string::npos) << "no allocation trace was made";
    std::istringstream lines(log);
    int allocations = 0;
    for (std::string line; std::getline(lines, line);)
        if (line.find(" + ") != std::string::npos || line.find(" > ") != std::string::npos) {
            if (++allocations <= 5) ADD_FAILURE() << "allocation in the cycle: " << line;
        }
    EXPECT_EQ(allocations, 0);
#endif
}

// ---- jobs: late collections ----

TEST_F(VKJobTest, LateJobIsToleratedUpToDesyncMaxInSimulateThenWaitedFor)
{
    tVKJob *j = job("lateJob", "Job.Parallelization.DesyncMax = 0\n");
    ASSERT_NE(j, nullptr);
    tExchange x;
    x.go = go;
    VKJob_AddCallback(j, VKJob_Calc, nullptr, calc, &x);
    SimCore.State = SCState_Simulate;

    cycle(j, x, 1);
    int rc = -99;
    EXPECT_EQ(VKJob_IsReady(j, &rc), 0);
    EXPECT_EQ(rc, 0) << "the first late collection passes";
    EXPECT_EQ(j->nLate, 1u);
    EXPECT_EQ(VKJob_IsReady(j, &rc), 0);
    EXPECT_EQ(rc, -1);
    EXPECT_EQ(errors(), Texts{"2: Job 'lateJob' exceeded DesyncMax (0)"});
    EXPECT_EQ(j->timeout, -1) << "from now on collections wait";

    QORSemaphore_Signal(go);
    EXPECT_EQ(VKJob_IsReady(j, &rc), 1);
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(j->nLate, 0u);
    EXPECT_EQ(x.output, 10);
    EXPECT_TRUE(x.gotGo);
}

TEST_F(VKJobTest, LateJobOutsideSimulateOrWithoutDesyncMaxRaisesNoError)
{
    tVKJob *j = job("idleLate", "");
    ASSERT_NE(j, nullptr);
    tExchange x;
    x.go = go;
    VKJob_AddCallback(j, VKJob_Calc, nullptr, calc, &x);

    SimCore.State = SCState_Idle;
    cycle(j, x, 1);
    for (int i = 0; i < 3; ++i) {
        int rc = -99;
        EXPECT_EQ(VKJob_IsReady(j, &rc), 0);
        EXPECT_EQ(rc, 0);
        EXPECT_EQ(j->nLate, 0u);
    }
    // The default DesyncMax (-1) is never exceeded.
    SimCore.State = SCState_Simulate;
    for (uint32_t i = 1; i <= 5; ++i) {
        int rc = -99;
        EXPECT_EQ(VKJob_IsReady(j, &rc), 0);
        EXPECT_EQ(rc, 0);
        EXPECT_EQ(j->nLate, i);
    }
    QORSemaphore_Signal(go);
    EXPECT_EQ(VKAsync_Wait(j->async, -1), 0);
    EXPECT_EQ(VKJob_IsReady(j, nullptr), 1) << "finished once the signal was taken elsewhere";
    EXPECT_EQ(j->nLate, 0u);
}

// ---- jobs: processors and priorities ----

TEST_F(VKJobTest, ProcessorMaskFromTheAffinityText)
{
    if (nProc < 4) GTEST_SKIP() << "needs four processors";
    // The processor numbers are whole numbers as the readers take them; a text that is no mask
    // nor such a list is refused by key and file and leaves all processors.
    struct {
        const char *text;    // NULL: key missing
        uint64_t mask;       // 0: all processors
        const char *refusal; // the refusal, NULL none
    } cases[] = {
        {"0x6", 0x6, nullptr},
        {"1 3", 0xA, nullptr},
        {"1.0 0x3", 0xA, nullptr},
        {"", 0, nullptr},
        {"70 1", 0x2, nullptr},
        {nullptr, 0, nullptr},
        {"1 3 # the second and fourth", 0xA, nullptr}, // a comment is no processor number
        {"0x6 # two and three", 0x6, nullptr},
        {"0x6z", 0, "Value '0x6z' is no processor mask (0x and hexadecimal digits)"},
        {"0x", 0, "Value '0x' is no processor mask (0x and hexadecimal digits)"},
        {"0,1", 0, "Value '0,1' holds '0,1', which is no processor number"},
        {"2  x 3", 0, "Value '2  x 3' holds 'x', which is no processor number"},
        {"2 3x", 0, "Value '2 3x' holds '3x', which is no processor number"},
    };
    int n = 0;
    for (auto c : cases) {
        std::string name = "aff" + std::to_string(n++);
        std::string text =
            c.text != nullptr ? std::string("Job.CPUAffinity = ") + c.text + "\n" : "";
        tVKJob *j = job(name.c_str(), text);
        ASSERT_NE(j, nullptr) << (c.text ? c.text : "(missing)");
        EXPECT_EQ(mask(j), c.mask != 0 ? c.mask : allProcessors()) << (c.text ? c.text : "-");
        EXPECT_EQ(errors(), c.refusal ? Texts{std::string("1: ") + c.refusal +
                                              ", key 'Job.CPUAffinity', file '(memory block)'"}
                                      : Texts{})
            << (c.text ? c.text : "-");
    }

    EXPECT_EQ(job("affEmpty", "Job.CPUAffinity = 0x0\n"), nullptr) << "an empty mask";

    // A mask beyond the counted cores is reported but kept where the processors exist.
    simCore.nCPU = 2;
    tVKJob *j = job("affWarn", "Job.CPUAffinity = 0x6\n");
    ASSERT_NE(j, nullptr);
    EXPECT_EQ(mask(j), 0x6u);
    EXPECT_EQ(
        warnings(),
        Texts{"1: VKJob 'affWarn': CPUAffinity doesn't match available number of CPU cores 2"});
}

TEST_F(VKJobTest, PriorityFromNamesOrWholeNumbers)
{
    // A number as the readers take a whole one ("-2.0", "0x2"); anything else is refused by key
    // and file and the job runs at Normal.
    struct {
        const char *text;
        int priority;
        bool refused;
    } cases[] = {{"RT", 2, false},   {"RT_Low", 1, false}, {"Low", -1, false}, {"-2", -2, false},
                 {"-2.0", -2, false}, {"0x2", 2, false},   {"7a", 0, true},    {"rt", 0, true},
                 {"16", 0, true},    {"RT # the cycle's own", 2, false}, {"-2 # lower", -2, false},
                 {"# none", 0, false}};
    int n = 0;
    for (auto c : cases) {
        std::string name = "prio" + std::to_string(n++);
        tVKJob *j = job(name.c_str(), std::string("Job.Priority = ") + c.text + "\n");
        ASSERT_NE(j, nullptr) << c.text;
        EXPECT_EQ(QORThread_GetPriorityEx(VKAsync_GetThread(j->async)), c.priority) << c.text;
        EXPECT_EQ(errors(), c.refused ? Texts{std::string("1: Value '") + c.text +
                                              "' is none of 'Min', 'Low', 'Normal', 'RT_Low', 'RT', 'Max' nor a "
                                              "whole number in -15 .. 15: Normal is used, key 'Job.Priority', file "
                                              "'(memory block)'"}
                                      : Texts{})
            << c.text;
    }
    // 7 is read as such, but no thread can run with it: the job is not made.
    EXPECT_EQ(job("prio7", "Job.Priority = 7\n"), nullptr);
}

// ---- jobs: measuring ----

TEST_F(VKJobTest, RealTimeJobFeedsItsCPUTimeToItsCycleTimeMonitor)
{
    VK_RT_active = 1;
    SimCore.CTViolationWarn = 0.004;
    SimCore.CTViolationErr = 0.01;
    SimCore.maxCTViolation = 7;
    tVKJob *j = job("monJob", "Job.Parallelization.Timeout = -1\n"
                              "Job.Parallelization.CTMonitor = 1\n"
                              "Job.Parallelization.Sampling.DeltaT = 0.003\n");
    ASSERT_NE(j, nullptr);
    quantities = {"TCPU.VKJob.monJob.Total"};
    ASSERT_NE(j->tcpu, nullptr) << "the monitor needs the CPU-time object";
    ASSERT_NE(j->ctMonitor, nullptr);
    EXPECT_DOUBLE_EQ(CTMonitor_GetWarnThreshold(j->ctMonitor), 0.012) << "scaled to the job step";
    EXPECT_DOUBLE_EQ(CTMonitor_GetErrorThreshold(j->ctMonitor), 0.03);
    EXPECT_EQ(CTMonitor_GetMaxViolations(j->ctMonitor), 7u);

    // Every pass violates: the worker reports each one with the pass's breakdown.
    CTMonitor_SetWarnThreshold(j->ctMonitor, -1.0);
    CTMonitor_SetErrorThreshold(j->ctMonitor, 1e9);
    tExchange x;
    VKJob_AddCallback(j, VKJob_Calc, nullptr, calc, &x);
    for (int k = 0; k < 6; ++k) cycle(j, x, k);
    ASSERT_EQ(VKJob_IsReady(j, nullptr), 1);
    EXPECT_EQ(x.runs, 2);
    EXPECT_EQ(TCPU_GetNCycles(j->tcpu), 2u);
    EXPECT_EQ(j->ctMonitor->violations, 2);
    Texts w = warnings();
    ASSERT_EQ(w.size(), 2u);
    EXPECT_TRUE(std::regex_match(
        w[1], std::regex(R"(3: 'VKJob\.monJob' cycle too long dt=\d+\.\d\dms \(CycleNo=2 n=2\))")))
        << w[1];
    EXPECT_EQ(infos().size(), 2u) << "one breakdown line per report";
}

TEST_F(VKJobTest, ExplicitLimitsAndNoMonitorOutsideRealTimeMode)
{
    VK_RT_active = 1;
    tVKJob *j = job("limJob", "Job.Parallelization.CTMonitor = 1\n"
                              "Job.Parallelization.tCTViolationWarn = 0.5\n"
                              "Job.Parallelization.tCTViolationErr = 0.75\n"
                              "Job.Parallelization.maxtCTViolation = 12.7\n");
    ASSERT_NE(j, nullptr);
    quantities = {"TCPU.VKJob.limJob.Total", "TCPU.VKJob.accJob.Total"};
    EXPECT_EQ(CTMonitor_GetWarnThreshold(j->ctMonitor), 0.5);
    EXPECT_EQ(CTMonitor_GetErrorThreshold(j->ctMonitor), 0.75);
    EXPECT_EQ(CTMonitor_GetMaxViolations(j->ctMonitor), 12u);

    VK_RT_active = 0;
    tVKJob *acc = job("accJob", "Job.Parallelization.CTMonitor = 1\n");
    ASSERT_NE(acc, nullptr);
    EXPECT_NE(acc->tcpu, nullptr);
    EXPECT_EQ(acc->ctMonitor, nullptr);
}

TEST_F(VKJobTest, FailedCreationReleasesEverything)
{
    EXPECT_EQ(VKJob_New(nullptr, 0.001, nullptr, nullptr), nullptr);
    EXPECT_EQ(job("varJob", "Job.Parallelization.Sampling.DeltaT = 0.002\n", 0.0), nullptr);
    EXPECT_EQ(errors(), Texts{"1: varJob: Fixed sample time specified, but variable sample time "
                              "required"});

    // The CPU-time object's name is taken by an earlier job of the same name.
    tVKJob *first = job("twin", "Job.Parallelization.TCPU = 1\n");
    ASSERT_NE(first, nullptr);
    quantities = {"TCPU.VKJob.twin.Total"};
    EXPECT_EQ(job("twin", "Job.Parallelization.TCPU = 1\n"), nullptr);
    forget(first);
    VKJob_Delete(first);
    tVKJob *again = job("twin", "Job.Parallelization.TCPU = 1\n");
    EXPECT_NE(again, nullptr) << "the name is free again";

    // Without a parameter file every key takes its default.
    tVKJob *bare = VKJob_New(nullptr, 0.001, "bare", nullptr);
    ASSERT_NE(bare, nullptr);
    jobs.push_back(bare);
    EXPECT_EQ(bare->timeout, 0);
    EXPECT_EQ(bare->desyncMax, -1);
    EXPECT_EQ(bare->tcpu, nullptr);
    EXPECT_EQ(mask(bare), allProcessors());
    VKJob_Delete(nullptr);
}
