// Tests of the parallel tire jobs: the processor list of "Tire.CPUAffinity", the run of the
// owner's post step on the job's own worker with the handed arguments, the wait and its result,
// the job that a tire's creation makes (thread and quantity names, processor binding) and the
// worker threads that the deletion ends.
#include "vehicle/tire/TireJob.h"

#include "core/dict/DataDict.h"
#include "core/rt/Log.h"
#include "infofile/Info.h"
#include "sys/QORThread.h"
#include "vehicle/tire/Tire.h"

#include "tests/common/LogCatch_TestUtil.h"

#include <gtest/gtest.h>

#include <pthread.h>
#include <sched.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Thread objects of the thread layer whose names match pattern. An object is freed only after
// its thread has ended and was joined, so this is exact where the kernel's list of a process's
// threads may still show a joined thread for a moment after the join.
int threadObjects(const char *pattern)
{
    tQORThread **list = QORThread_GetByName(pattern);
    int n = 0;
    while (list != nullptr && list[n] != nullptr) n++;
    free(list);
    return n;
}

// The processors this process may run on, as a bit mask.
uint64_t processMask()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0) return 0;
    uint64_t mask = 0;
    for (int i = 0; i < 64; i++)
        if (CPU_ISSET(i, &set)) mask |= uint64_t(1) << i;
    return mask;
}

// What the owner's post step saw in its last run; written by the worker, read after the wait.
struct tSeen {
    int nRuns;
    pthread_t thread;
    tTireJobArgs args;
};
tSeen Seen;

int32_t recordRun(void *args)
{
    Seen.nRuns++;
    Seen.thread = pthread_self();
    Seen.args = *static_cast<tTireJobArgs *>(args);
    return 0;
}

class TireJobTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        ASSERT_GE(LogInitSingleThread(LOG_BUFFER_NAME), 0);
        LogCatch::start();
        Model_Init();
        ASSERT_EQ(Tire_Register_Dummy(), 0);
        savedOwner = Tire_Owner;
        Tire_Owner.Tire_JobFunc = recordRun;
        Tire_Owner.Trailer_Tire_JobFunc = nullptr;
        Seen = tSeen{};
        tire.CPU = -1;
    }
    void TearDown() override
    {
        Tire_Delete(&tire);
        Tire_Owner = savedOwner;
        Model_Cleanup();
        EXPECT_EQ(LogCatch::take(LogKind_Err, true), std::vector<std::string>{})
            << "unexpected errors";
        EXPECT_EQ(LogCatch::take(LogKind_Warn, true), std::vector<std::string>{})
            << "unexpected warnings";
        LogEmpty();
        LogOutputHook = nullptr;
        LogCleanup();
    }

    tTireOwner savedOwner{};
    tTire tire{};
};

TEST_F(TireJobTest, ProcessorListFromTheAffinityKey)
{
    struct {
        const char *key; // NULL: no key
        std::vector<int> want; // the first slots; the rest stay -1
        const char *said = nullptr; // the warning or error, "<class>: <text>"
    } cases[] = {
        {nullptr, {-1, -1, -1, -1, -1}}, // default "-1": no binding
        {"-1", {-1, -1, -1, -1, -1}},
        {"2,3,4,5", {2, 3, 4, 5, -1}},    // a four-tire car on processors 2 .. 5
        {"2, 3;4 5", {2, 3, 4, 5, -1}},   // any one separator, blanks before a number
        {"1", {1, -1, -1, -1, -1}},       // fewer numbers than slots: the rest unbound
        {"x,7", {0, 0, 7, -1, -1}},       // text that is no number reads as 0 and
        {"3,,4", {3, 0, 4, -1, -1}},      // takes up no character of its own
        {"-5,-1,6", {-1, -1, 6, -1, -1}}, // below -1 is no processor either
        // the numbers as the parameter reader reads them: hexadecimal and octal (they were
        // 0 and 10 in decimal), a whole number with a point
        {"0x3,010", {3, 8, -1, -1, -1}},
        {"4.0,1e1", {4, 10, -1, -1, -1}},
        // the comment is none of the list (it ended it at '#' as a slot of 0 and more)
        {"2,3 # the two processors", {2, 3, -1, -1, -1}},
        {"-1 # no binding", {-1, -1, -1, -1, -1}},
        // a fraction is no processor (it was 2, then 5)
        {"2.5,3", {-1, -1, -1, -1, -1},
         "1: Value '2.5,3': '2.5' is no whole number, key 'Tire.CPUAffinity', file ''"},
        // a number with a tail is none: its letters are no separator (it was 1, then 2)
        {"1x", {-1, -1, -1, -1, -1},
         "1: Value '1x': '1x' is no whole number, key 'Tire.CPUAffinity', file ''"},
        {"2,0x3g,4", {-1, -1, -1, -1, -1},
         "1: Value '2,0x3g,4': '0x3g' is no whole number, key 'Tire.CPUAffinity', file ''"},
        // more numbers than slots: warned of
        {"0 1 2 3 4 5 6 7 8 9 10 11 12 13", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11},
         "1: Words '12 13' behind the last field are ignored, key 'Tire.CPUAffinity', file ''"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.key != nullptr ? c.key : "(no key)");
        tInfo *inf = InfoNew();
        if (c.key != nullptr) InfoSetStr(inf, "Tire.CPUAffinity", c.key);
        int par = 1, cpu[TireJob_nCPU];
        for (int &p : cpu) p = 99;
        EXPECT_EQ(GetAffinityInfo(inf, &par, cpu), 0);
        EXPECT_EQ(par, 1);
        for (int i = 0; i < TireJob_nCPU; i++)
            EXPECT_EQ(cpu[i], i < (int)c.want.size() ? c.want[i] : -1) << i;
        std::vector<std::string> said = LogCatch::take(LogKind_Err, true);
        for (const std::string &w : LogCatch::take(LogKind_Warn, true)) said.push_back(w);
        EXPECT_EQ(said, c.said != nullptr ? std::vector<std::string>{c.said}
                                          : std::vector<std::string>{});
        InfoDelete(inf);
    }
}

TEST_F(TireJobTest, ParallelizationOtherThanZeroOrOneIsReportedAndSwitchedOff)
{
    // The settings as a file holds them: the warning names it.
    const std::string path = testing::TempDir() + "TireJob_Parallelization";
    {
        tInfo *w = InfoNew();
        InfoSetStr(w, "Tire.CPUAffinity", "2,3");
        ASSERT_EQ(InfoWrite(w, path.c_str()), 0);
        InfoDelete(w);
    }
    tInfo *inf = InfoNew();
    ASSERT_EQ(InfoRead(nullptr, inf, path.c_str()), 0);
    struct {
        int in, out;
        bool warned;
        bool filled;
    } cases[] = {
        {0, 0, false, false}, {2, 0, true, false}, {-1, 0, true, false}, {1, 1, false, true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.in);
        int par = c.in, cpu[TireJob_nCPU];
        for (int &p : cpu) p = 99;
        EXPECT_EQ(GetAffinityInfo(inf, &par, cpu), 0);
        EXPECT_EQ(par, c.out);
        EXPECT_EQ(cpu[0], c.filled ? 2 : 99) << "the list is read only for jobs";
        const std::vector<std::string> warn = LogCatch::take(LogKind_Warn, true);
        if (c.warned)
            EXPECT_EQ(warn,
                      std::vector<std::string>{"0: Invalid key value " + std::to_string(c.in) +
                                               " for Tire.Parallelization value is set to '0'., "
                                               "file '" + path + "'"});
        else
            EXPECT_TRUE(warn.empty());
    }
    InfoDelete(inf);
    std::remove(path.c_str());
}

// The owner's post step runs on the job's worker with the arguments of the start; the wait
// collects it once, and a wait with nothing started returns at once and keeps Calc_dt.
TEST_F(TireJobTest, PostStepRunsOnTheWorkerWithTheHandedArguments)
{
    tTireJob *job = TireJob_Create(&tire, nullptr, "Car.Tire.1", 0, 0);
    ASSERT_NE(job, nullptr);
    EXPECT_EQ(job->Args->Tire, &tire) << "preset with its own tire";
    EXPECT_EQ(job->Busy, 0);

    job->Calc_dt = -7.0;
    int status = 55;
    EXPECT_EQ(TireJob_Wait(job, &status), 0) << "nothing was started";
    EXPECT_EQ(status, 55);
    EXPECT_EQ(job->Calc_dt, -7.0);

    auto *wheel = reinterpret_cast<tSuspMod *>(0x1000);
    auto *road = reinterpret_cast<tRoadInst *>(0x2000);
    for (int cycle = 1; cycle <= 3; cycle++) {
        EXPECT_EQ(TireJob_CalcPost(job, 0.001 * cycle, wheel, &tire, road), 0);
        EXPECT_EQ(job->Busy, 1);
        status = 55;
        EXPECT_EQ(TireJob_Wait(job, &status), 1);
        EXPECT_EQ(status, 0);
        EXPECT_EQ(job->Busy, 0);
        EXPECT_GE(job->Calc_dt, 0.0) << "the duration of the run";
        EXPECT_EQ(TireJob_Wait(job, &status), 0) << "collected once";
        EXPECT_EQ(Seen.nRuns, cycle);
        EXPECT_FALSE(pthread_equal(Seen.thread, pthread_self())) << "on the job's own worker";
        EXPECT_EQ(Seen.args.dt, 0.001 * cycle);
        EXPECT_EQ(Seen.args.Wheel, wheel);
        EXPECT_EQ(Seen.args.Tire, &tire);
        EXPECT_EQ(Seen.args.Road, road);
    }

    // A second start before the wait loses no run: the first is collected first.
    TireJob_CalcPost(job, 0.5, wheel, &tire, road);
    TireJob_CalcPost(job, 0.25, wheel, &tire, road);
    EXPECT_EQ(TireJob_Wait(job, &status), 1);
    EXPECT_EQ(Seen.nRuns, 5);
    EXPECT_EQ(Seen.args.dt, 0.25);

    // Deleting a job whose run was never waited for ends it after the run.
    TireJob_CalcPost(job, 0.125, wheel, &tire, road);
    TireJob_Destroy(job);
    EXPECT_EQ(Seen.nRuns, 6);
    EXPECT_EQ(TireJob_CalcPost(nullptr, 0.1, wheel, &tire, road), -1);
    EXPECT_EQ(TireJob_Wait(nullptr, &status), 0);
    TireJob_Destroy(nullptr);
}

TEST_F(TireJobTest, NoJobWithoutTheOwnersPostStep)
{
    Tire_Owner.Tire_JobFunc = nullptr;
    EXPECT_EQ(TireJob_Create(&tire, nullptr, "Car.Tire.0", 0, 0), nullptr);
    Tire_Owner.Tire_JobFunc = recordRun;
    EXPECT_EQ(TireJob_Create(&tire, nullptr, "Tr1.Tire.0", 1, 0), nullptr)
        << "trailer tires have no post step yet";

    // The tire is made all the same and computes inline.
    tire.Parallelization = 1;
    EXPECT_EQ(Tire_New(&tire, "", 1000, 1, 0), -1);
    EXPECT_NE(tire.Model, nullptr);
    EXPECT_EQ(tire.Job, nullptr);
    EXPECT_EQ(threadObjects("Tr*"), 0);
}

// A tire made with Parallelization 1 has its job, named after the car and the wheel position
// (a twin tire's thread with ".TW", its quantity under ".Twin."), on the tire's processor; its
// deletion ends the thread and takes the quantity off the job.
TEST_F(TireJobTest, CreationMakesTheJobAndDeletionEndsItsThread)
{
    ASSERT_EQ(DDictInit(), 0);
    tTire twin{};
    tire.Parallelization = twin.Parallelization = 1;
    tire.CPU = 0;
    twin.CPU = -1;
    ASSERT_EQ(Tire_New(&tire, "", 2, 1, 0), -1);
    ASSERT_EQ(Tire_New(&twin, "", 2, 1, 1), -1);
    ASSERT_NE(tire.Job, nullptr);
    ASSERT_NE(twin.Job, nullptr);
    EXPECT_STREQ(tire.Job->Name, "Car.Tire.2");
    EXPECT_STREQ(twin.Job->Name, "Car.Tire.2.TW");
    EXPECT_STREQ(QORThread_GetName(VKAsync_GetThread(tire.Job->Async)), "Car.Tire.2");
    EXPECT_STREQ(QORThread_GetName(VKAsync_GetThread(twin.Job->Async)), "Car.Tire.2.TW");
    EXPECT_EQ(QORThread_GetAffinityMask(VKAsync_GetThread(tire.Job->Async)), 1u)
        << "bound to processor 0";
    EXPECT_EQ(QORThread_GetAffinityMask(VKAsync_GetThread(twin.Job->Async)), processMask())
        << "unbound: every processor of the process";
    EXPECT_EQ(DDictGetVar("VKJob.Car.Tire.2.Calc_dt", nullptr, nullptr, nullptr),
              &tire.Job->Calc_dt);
    EXPECT_EQ(DDictGetVar("VKJob.Car.Tire.2.Twin.Calc_dt", nullptr, nullptr, nullptr),
              &twin.Job->Calc_dt);
    const tDDictEntry *e = DDictGetEntry("VKJob.Car.Tire.2.Calc_dt");
    ASSERT_NE(e, nullptr);
    EXPECT_STREQ(e->Unit, "s");

    EXPECT_EQ(threadObjects("Car.Tire.*"), 2);

    const void *was = &twin.Job->Calc_dt;
    Tire_Delete(&twin);
    EXPECT_EQ(twin.Job, nullptr);
    EXPECT_EQ(threadObjects("Car.Tire.*"), 1);
    EXPECT_STREQ(QORThread_GetName(VKAsync_GetThread(tire.Job->Async)), "Car.Tire.2");
    EXPECT_NE(DDictGetVar("VKJob.Car.Tire.2.Twin.Calc_dt", nullptr, nullptr, nullptr), was)
        << "the quantity no longer points into the freed job";
    Tire_Delete(&tire);
    EXPECT_EQ(threadObjects("Car.Tire.*"), 0) << "no worker is left behind";
    DDictUninit();
}

} // namespace
