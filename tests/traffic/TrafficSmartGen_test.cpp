// Smart traffic generator: its keys with their bounds, the preview distances of the operating
// range by hand, the check of a user source's road position, and the task machine with and
// without worker: results at a fixed simulated delay whatever the worker's wall time, worker on
// and off under BlockSim alike, failing tasks and preparations, and a cycle that allocates nothing.
#include "traffic/TrafficSmartGen.h"
#include "traffic/TrafficSmartGen_Internal.h"

#include "core/rt/Log.h"
#include "core/rt/VKThread.h"
#include "infofile/Info.h"

#include "tests/common/AllocCount_TestUtil.h"
#include "tests/common/LockCount_TestUtil.h"
#include "tests/common/LogCatch_TestUtil.h"
#include "tests/common/TestRoad_TestUtil.h"

#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <cmath>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

class SmartGenTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        ASSERT_GE(LogInitSingleThread(LOG_BUFFER_NAME), 0);
        LogCatch::startCounted();
    }
    void TearDown() override
    {
        for (tInfo *i : infs) InfoDelete(i);
        LogEmpty();
        LogCleanup();
        LogOutputHook = nullptr;
    }
    tInfo *inf(const std::string &text)
    {
        tInfo *i = InfoNew();
        InfoReadMem(nullptr, i, text.c_str(), static_cast<int>(text.size()));
        infs.push_back(i);
        return i;
    }
    // The keys of a swarm in time mode that every read needs; extra keys come last and win.
    static std::string swarmKeys(const std::string &extra)
    {
        return "Traffic.SmartGen.CovRange.Range = 100 200\nTraffic.SmartGen.CovRange.Offset = 10\n"
                       "Traffic.SmartGen.MultiThread = 1\nTraffic.SmartGen.BlockSim = 1\n"
                       "Traffic.SmartGen.tSync = 200 50\nTraffic.SmartGen.CoordBehavior = 0\n"
                       "Traffic.SmartGen.TrfSwarm.Density = 20\nTraffic.SmartGen.TrfSwarm.CarRatio = 80\n"
                       "Traffic.SmartGen.TrfSwarm.OLR.Mode = Time\nTraffic.SmartGen.TrfSwarm.OLR.TimePreview = 2\n"
                       "Traffic.SmartGen.TrfSwarm.OLR.TimePreviewFac = 1.5\nTraffic.SmartGen.TrfSwarm.OLR.DistPreview = 50\n"
                       "Traffic.SmartGen.TrfSwarm.OLR.DistPreviewFac = 2\nTraffic.SmartGen.TrfSwarm.GenerateAtStart = 1\n"
                       "Traffic.SmartGen.TrfSwarm.OLR.OffRoute = 1\nTraffic.SmartGen.TrfSwarm.OLR.OffRouteMaxLinks = 1\n"
                       "Traffic.SmartGen.TrfSwarm.OLR.OffRouteMaxPreview = 100\nTraffic.SmartGen.TrfSwarm.ConsiderManObjs = 0\n"
                       "Traffic.SmartGen.dtMovieLatency = 0.1\n" + extra;
    }
    std::vector<tInfo *> infs;
};

// A key given twice is read from its last line, so extra keys override the base ones.
TEST_F(SmartGenTest, KeysAreBoundedAndNormalised)
{
    struct Case {
        const char *keys;
        double density, carRatio, timeFac, distPreview;
        int offRouteLinks;
    };
    const Case cases[] = {
        {"", 20, 0.8, 1.5, 50, 1},
        {"Traffic.SmartGen.TrfSwarm.Density = -5\n", -1, 0.8, 1.5, 50, 1},
        {"Traffic.SmartGen.TrfSwarm.Density = 250\nTraffic.SmartGen.TrfSwarm.CarRatio = 150\n", 100, 1, 1.5, 50, 1},
        {"Traffic.SmartGen.TrfSwarm.Density = -1e-12\nTraffic.SmartGen.TrfSwarm.CarRatio = -20\n", 0, 0, 1.5, 50, 1},
        {"Traffic.SmartGen.TrfSwarm.OLR.TimePreviewFac = 1.0\nTraffic.SmartGen.TrfSwarm.OLR.DistPreview = 10\n", 20, 0.8, 1.1, 25, 1},
        {"Traffic.SmartGen.TrfSwarm.OLR.OffRouteMaxLinks = 3\n", 20, 0.8, 1.5, 50, 5},
        {"Traffic.SmartGen.TrfSwarm.OLR.OffRouteMaxLinks = 0\n", 20, 0.8, 1.5, 50, 0},
        {"Traffic.SmartGen.TrfSwarm.OLR.OffRouteMaxLinks = -2\n", 20, 0.8, 1.5, 50, 0},
        // 2n - 1 beyond the int: as many steps as an int holds (it overflowed to below 0)
        {"Traffic.SmartGen.TrfSwarm.OLR.OffRouteMaxLinks = 2000000000\n", 20, 0.8, 1.5, 50,
         INT_MAX},
    };
    for (const Case &c : cases) {
        tSmartGenGlob gen{};
        gen.swarmOn = 1;
        ASSERT_EQ(smartGen_ReadKeys(inf(swarmKeys(c.keys)), &gen, 0, 1), 0) << c.keys;
        EXPECT_DOUBLE_EQ(gen.density, c.density) << c.keys;
        EXPECT_DOUBLE_EQ(gen.densitySim, c.density) << c.keys;
        EXPECT_DOUBLE_EQ(gen.densityPrep, c.density < 0 ? -1 : c.density / 100) << c.keys;
        EXPECT_DOUBLE_EQ(gen.carRatio, c.carRatio) << c.keys;
        EXPECT_DOUBLE_EQ(gen.preview[2], c.timeFac) << c.keys;
        EXPECT_DOUBLE_EQ(gen.preview[1], c.distPreview) << c.keys;
        EXPECT_EQ(gen.offRouteMaxLinks, c.offRouteLinks) << c.keys;
        EXPECT_DOUBLE_EQ(gen.tSync[0], 0.2);
        EXPECT_DOUBLE_EQ(gen.tSync[1], 0.05);
        EXPECT_EQ(gen.multiThread, 1);
        EXPECT_EQ(gen.blockSim, 1);
        EXPECT_EQ(gen.covEnable[1], 1);
        EXPECT_DOUBLE_EQ(gen.fillLinkMinLength, 15);
    }
    EXPECT_EQ(LogCatch::take(LogKind_Err, false), std::vector<std::string>{});
}

// Real-time mode forces the worker on and BlockSim off; a disabled thread kind forces both off.
TEST_F(SmartGenTest, ThreadingFollowsModeAndThreadKind)
{
    const std::string keys = swarmKeys("Traffic.SmartGen.MultiThread = 0\n");
    tSmartGenGlob rt{}, off{}, plain{};
    rt.swarmOn = off.swarmOn = plain.swarmOn = 1;
    ASSERT_EQ(smartGen_ReadKeys(inf(keys), &rt, 1, 1), 0);
    EXPECT_EQ(rt.multiThread, 1);
    EXPECT_EQ(rt.blockSim, 0);
    ASSERT_EQ(smartGen_ReadKeys(inf(swarmKeys("")), &off, 0, 0), 0);
    EXPECT_EQ(off.multiThread, 0);
    EXPECT_EQ(off.blockSim, 0);
    // Without worker BlockSim is not even read.
    ASSERT_EQ(smartGen_ReadKeys(inf(keys), &plain, 0, 1), 0);
    EXPECT_EQ(plain.multiThread, 0);
    EXPECT_EQ(plain.blockSim, 0);
}

// tSync with one value and a distance table of one row fail with their messages; a missing
// tSync is reported by the reader and the defaults stand.
TEST_F(SmartGenTest, BadTablesFailTheStart)
{
    tSmartGenGlob one{};
    one.swarmOn = 1;
    EXPECT_EQ(smartGen_ReadKeys(inf(swarmKeys("Traffic.SmartGen.tSync = 100\n")), &one, 0, 1), -1);
    EXPECT_EQ(LogCatch::take(LogKind_Err, false),
              std::vector<std::string>{"Smart Traffic Generator: Invalid values for 'tSync' ('100': two "
                                       "delays in ms), key 'Traffic.SmartGen.tSync', file '(memory block)'"});

    const std::string dist = "Traffic.SmartGen.TrfSwarm.OLR.Mode = DistanceVelocity\n"
                             "Traffic.SmartGen.TrfSwarm.OLR.DistanceRelative = 0\n"
                             "Traffic.SmartGen.TrfSwarm.OLR.DistanceFac = 1.5\n"
                             "Traffic.SmartGen.TrfSwarm.OLR.DistanceOffset = 20\n";
    tSmartGenGlob bad{};
    bad.swarmOn = 1;
    EXPECT_EQ(smartGen_ReadKeys(inf(swarmKeys(dist + "Traffic.SmartGen.TrfSwarm.OLR.Distance = 100\n")), &bad, 0, 1), -1);
    EXPECT_EQ(LogCatch::take(LogKind_Err, false),
              std::vector<std::string>{
                  "Smart Traffic Generator (Traffic Swarm): Invalid parameters for velocity dependent preview distance"});

    // The base keys without tSync: the reader reports the missing entry, 200 and 50 ms stand.
    std::string noSync = swarmKeys("");
    noSync.erase(noSync.find("Traffic.SmartGen.tSync"), std::strlen("Traffic.SmartGen.tSync = 200 50\n"));
    tSmartGenGlob def{};
    def.swarmOn = 1;
    def.tSync[0] = 7;
    ASSERT_EQ(smartGen_ReadKeys(inf(noSync), &def, 0, 1), 0);
    EXPECT_DOUBLE_EQ(def.tSync[0], 0.2);
    EXPECT_DOUBLE_EQ(def.tSync[3], 0.2);
    EXPECT_DOUBLE_EQ(def.tSync[1], 0.05);
    const std::vector<std::string> errs = LogCatch::take(LogKind_Err, false);
    ASSERT_EQ(errs.size(), 1u);
    EXPECT_NE(errs[0].find("Traffic.SmartGen.tSync"), std::string::npos) << errs[0];
}

// The preview distances, computed by hand from the keys that give them.
TEST_F(SmartGenTest, PreviewDistancesByHand)
{
    tSmartGenGlob time{};
    time.swarmOn = 1;
    ASSERT_EQ(smartGen_ReadKeys(inf(swarmKeys("")), &time, 0, 1), 0);
    double aMin, aMax, bMin, bMax;
    // 10 m/s = 36 km/h: 2 * 36 = 72 over the floor 50; 72 * 1.5 = 108 over 50 * 2 = 100.
    getOLRPreviewDistance(&time, 10, &aMin, &aMax, &bMin, &bMax);
    EXPECT_DOUBLE_EQ(aMin, 72);
    EXPECT_DOUBLE_EQ(aMax, 108);
    EXPECT_DOUBLE_EQ(bMin, 72);
    EXPECT_DOUBLE_EQ(bMax, 108);
    getOLRPreviewDistance(&time, 0, &aMin, &aMax, &bMin, &bMax);
    EXPECT_DOUBLE_EQ(aMin, 50);
    EXPECT_DOUBLE_EQ(aMax, 100);
    EXPECT_DOUBLE_EQ(bMin, 50);
    EXPECT_DOUBLE_EQ(bMax, 100);

    const std::string dist = "Traffic.SmartGen.TrfSwarm.OLR.Mode = DistanceVelocity\n"
                             "Traffic.SmartGen.TrfSwarm.OLR.DistanceRelative = 0\n"
                             "Traffic.SmartGen.TrfSwarm.OLR.Distance = 100 300\n"
                             "Traffic.SmartGen.TrfSwarm.OLR.DistanceFac = 1.5\n"
                             "Traffic.SmartGen.TrfSwarm.OLR.DistanceOffset = 20\n";
    tSmartGenGlob abs{};
    abs.swarmOn = 1;
    ASSERT_EQ(smartGen_ReadKeys(inf(swarmKeys(dist)), &abs, 0, 1), 0);
    EXPECT_EQ(abs.olrMode, SGOLR_DistAbs);
    // d = 100 + 20 * 200 / 40 = 200; ahead 200 + 20 and 300 + 20, behind 200 - 20 and 300 - 20.
    getOLRPreviewDistance(&abs, 20, &aMin, &aMax, &bMin, &bMax);
    EXPECT_DOUBLE_EQ(aMin, 220);
    EXPECT_DOUBLE_EQ(aMax, 320);
    EXPECT_DOUBLE_EQ(bMin, 180);
    EXPECT_DOUBLE_EQ(bMax, 280);
    // Beyond 40 m/s d stays at 300; at rest at 100.
    getOLRPreviewDistance(&abs, 60, &aMin, &aMax, &bMin, &bMax);
    EXPECT_DOUBLE_EQ(aMin, 320);
    EXPECT_DOUBLE_EQ(bMax, 430);
    getOLRPreviewDistance(&abs, 0, &aMin, &aMax, &bMin, &bMax);
    EXPECT_DOUBLE_EQ(aMin, 120);
    EXPECT_DOUBLE_EQ(bMin, 80);
    // Small distances meet the floors: 25 each, the maxima at least 25 beyond the minima.
    tSmartGenGlob small{};
    small.olrMode = SGOLR_DistAbs;
    small.preview[0] = small.preview[1] = 30;
    small.preview[2] = 20;
    small.preview[3] = 1.0;
    getOLRPreviewDistance(&small, 5, &aMin, &aMax, &bMin, &bMax);
    EXPECT_DOUBLE_EQ(aMin, 50);
    EXPECT_DOUBLE_EQ(aMax, 75);
    EXPECT_DOUBLE_EQ(bMin, 25);
    EXPECT_DOUBLE_EQ(bMax, 50);
}

// A user source's position on a straight link of 200 m: moved into the link with a warning, or
// dropped for a wrong direction or a wrong link.
TEST_F(SmartGenTest, SourcePositionIsCheckedOnTheRoad)
{
    tTestRoad r;
    const int link = r.straight(0, 0, 0, 0, 200, {3.5}, {3.5});
    ASSERT_GE(link, 0);
    ASSERT_EQ(r.finish(), 0);
    struct Case {
        int link, dir;
        double s, sOut;
        int rc;
        const char *warning;
    };
    const std::string pre = "Smart Traffic Generator (User Sources) Source 3: ";
    const Case cases[] = {
        {link, 1, 50, 50, 0, nullptr},
        {link, -1, -2, 0, 0, "s-link position below 0. Position is changed to 0."},
        {link, 1, 250, 200, 0, "s-link position greater than link length. Position is changed to max. link length."},
        {link, 0, 50, 50, -1, "InRefDir is 0 but must be -1 or 1. Object will be ignored."},
        {link + 100000, 1, 50, 50, -1, "Invalid link. Object will be ignored."},
    };
    for (const Case &c : cases) {
        double s = c.s;
        EXPECT_EQ(smartGen_CheckRoadPos(r.road, 0, 3, c.link, c.dir, &s), c.rc) << c.s;
        EXPECT_DOUBLE_EQ(s, c.sOut);
        const std::vector<std::string> w = LogCatch::take(LogKind_Warn, false);
        if (c.warning == nullptr)
            EXPECT_TRUE(w.empty());
        else
            EXPECT_EQ(w, std::vector<std::string>{pre + c.warning});
        LogCatch::take(LogKind_Err, false);
    }
    double s = -2;
    EXPECT_EQ(smartGen_CheckRoadPos(r.road, 1, 0, link, 1, &s), 0);
    EXPECT_EQ(LogCatch::take(LogKind_Warn, false),
              std::vector<std::string>{"Smart Traffic Generator (User Sinks) Sink 0: s-link position below 0. Position is changed to 0."});
}

// ---- task machine ----

// What the stand-in tasks did: one entry per application, with the simulation time.
struct Applied {
    int task;
    double t;
    bool operator==(const Applied &o) const { return task == o.task && std::abs(t - o.t) < 1e-9; }
};

// The stand-in preparation side: each task may take wall time and fail a given number of times.
struct Work {
    std::atomic<int> calls{0};
    std::atomic<int> failures{0};      // the next runs that fail
    std::atomic<int> wallMs{0};        // wall time of one run
    int prepFails = 0;                 // preparations of task 6 that fail
    int prepCalls = 0;
    std::vector<Applied> applied;      // simulation thread only
    double now = 0;
};
Work *work = nullptr;

int standInTask(tSmartGenGlob *, int)
{
    work->calls++;
    if (work->wallMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(work->wallMs));
    if (work->failures > 0) {
        work->failures--;
        return -1;
    }
    return 0;
}
int standInPrep(tSmartGenGlob *, int task)
{
    work->prepCalls++;
    if (task == SGTask_RouteChange && work->prepFails > 0) {
        work->prepFails--;
        LogErrF(EC_Sim, "Smart Traffic Generator (Traffic Swarm): Error during route change");
        return -1;
    }
    return 0;
}
void standInApply(tSmartGenGlob *, int task)
{
    work->applied.push_back({task, work->now});
}

struct Threading {
    int multi, block;
    const char *name;
};

class SmartGenTaskTest : public SmartGenTest, public ::testing::WithParamInterface<Threading> {
  protected:
    static void SetUpTestSuite() { VKTh_Init(); }
    static void TearDownTestSuite() { VKTh_Cleanup(); }
    void SetUp() override
    {
        SmartGenTest::SetUp();
        work = &w;
        start(GetParam().multi, GetParam().block);
    }
    void TearDown() override
    {
        stop();
        work = nullptr;
        SmartGenTest::TearDown();
    }
    void start(int multi, int block)
    {
        gen = {};
        gen.multiThread = multi;
        gen.blockSim = block;
        gen.tSync[0] = gen.tSync[2] = gen.tSync[3] = 0.2;
        gen.tSync[1] = 0.05;
        gen.taskFunc = standInTask;
        gen.prepFunc = standInPrep;
        gen.applyFunc = standInApply;
        gen.nObjsMax = 100;
        gen.binList = bin;
        gen.deleteList = del;
        ASSERT_EQ(smartGen_WorkerStart(&gen), 0);
    }
    void stop()
    {
        smartGen_WorkerStop(&gen);
        EXPECT_EQ(gen.thread, nullptr);
    }
    // Cycles of 10 ms from t0 (as k * dt, so the times carry rounding) to t1; queue holds the
    // tasks to queue at given cycles. The step's results in order.
    int cycles(double t0, double t1, const std::vector<std::pair<double, int>> &queue = {})
    {
        const double dt = 0.01;
        const long k0 = std::lround(t0 / dt), k1 = std::lround(t1 / dt);
        for (long k = k0; k <= k1; k++) {
            w.now = static_cast<double>(k) * dt;
            for (const auto &[tq, task] : queue)
                if (std::abs(tq - w.now) < 1e-9) smartGen_QueueTask(&gen, task);
            if (smartGen_TaskCycle(&gen, w.now) < 0) return -1;
            // A worker the simulation does not wait for gets the pace of a real-time run.
            if (gen.multiThread && !gen.blockSim) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return 0;
    }
    bool blocking() const { return !gen.multiThread || gen.blockSim; }

    Work w;
    tSmartGenGlob gen{};
    tTrfObjPair bin[100]{};
    tTrfObjPair del[SmartGen_nDeleteMax]{};
};

// A task started at 10 s acts in the first cycle at or after 10.2 s - 1e-5 s, whatever the
// worker's wall time (with a worker that must wait for, only under BlockSim or when it is fast).
TEST_P(SmartGenTaskTest, ResultActsAfterTheFixedDelay)
{
    for (int ms : {0, 50}) {
        if (!blocking() && ms > 0) continue;
        w.applied.clear();
        w.wallMs = ms;
        ASSERT_EQ(cycles(9.9, 10.6, {{10.0, SGTask_UpdOLR}, {10.3, SGTask_GenObj}}), 0);
        // The generation's delay is 50 ms: started at 10.3 s, applied at 10.35 s.
        EXPECT_EQ(w.applied, (std::vector<Applied>{{SGTask_UpdOLR, 10.2}, {SGTask_GenObj, 10.35}})) << ms;
        EXPECT_EQ(gen.nSyncViolations, 0);
    }
    EXPECT_EQ(LogCatch::take(LogKind_Warn, false), std::vector<std::string>{});
}

// Worker on and off under BlockSim give the same results at the same times, for a sequence of
// tasks where one is queued while another runs and the pending list takes no repeats.
TEST_P(SmartGenTaskTest, SameResultsWithAndWithoutWorker)
{
    if (!blocking()) GTEST_SKIP() << "only where the simulation waits for the worker";
    w.wallMs = 20;
    const std::vector<std::pair<double, int>> queue = {
        {1.0, SGTask_UpdOLR}, {1.05, SGTask_GenObj}, {1.06, SGTask_GenObj}, {1.1, SGTask_FillEmptySrc},
        {1.5, SGTask_RouteChange}, {1.5, SGTask_GenObj}, {1.52, SGTask_UpdOLR}};
    ASSERT_EQ(cycles(0.9, 2.5, queue), 0);
    // 2 at 1.0 (acts 1.2); 3 waits, starts 1.2 (acts 1.25); the second 3 was a repeat; 4 starts
    // 1.25 (acts 1.45); at 1.5 the route change takes the list, 3 and 2 queue behind it.
    const std::vector<Applied> expected = {{SGTask_UpdOLR, 1.2}, {SGTask_GenObj, 1.25}, {SGTask_FillEmptySrc, 1.45},
                                           {SGTask_RouteChange, 1.7}, {SGTask_GenObj, 1.75}, {SGTask_UpdOLR, 1.95}};
    EXPECT_EQ(w.applied, expected);
}

// A failing task: with worker it is dropped (its result applied at the delay like a finished
// one); without worker it runs again each cycle until it succeeds. Under BlockSim its "done"
// signal is consumed, so the next task's wait is a real one: a slow next task still acts exactly
// at its delay, and no signal is left over.
TEST_P(SmartGenTaskTest, FailingTaskIsDroppedOrRepeated)
{
    w.failures = 3;
    ASSERT_EQ(cycles(0.0, 0.5, {{0.0, SGTask_UpdOLR}}), 0);
    if (gen.multiThread) {
        EXPECT_EQ(w.calls.load(), 1);
        EXPECT_EQ(w.applied, (std::vector<Applied>{{SGTask_UpdOLR, 0.2}}));
    } else {
        EXPECT_EQ(w.calls.load(), 4); // three failing cycles, then success
        EXPECT_EQ(w.applied, (std::vector<Applied>{{SGTask_UpdOLR, 0.2}}));
    }
    w.failures = 0;
    w.applied.clear();
    if (blocking()) w.wallMs = 60;
    ASSERT_EQ(cycles(0.6, 1.0, {{0.6, SGTask_FillEmptySrc}}), 0);
    EXPECT_EQ(w.applied, (std::vector<Applied>{{SGTask_FillEmptySrc, 0.8}}));
    EXPECT_EQ(gen.nSyncViolations, 0);
    if (gen.multiThread) {
        EXPECT_NE(VKTh_SemTryWait(&gen.thread->done), 0) << "a done signal was left over";
    }
}

// A route change whose preparation fails is not handed over (it would work on the ego data of
// the old route): the step fails, the task never runs, the machine stays idle and goes on.
TEST_P(SmartGenTaskTest, FailedRouteChangePreparationFailsTheStep)
{
    w.prepFails = 1;
    smartGen_QueueTask(&gen, SGTask_UpdOLR);
    smartGen_QueueTask(&gen, SGTask_RouteChange);
    EXPECT_EQ(gen.nPending, 1);
    EXPECT_EQ(smartGen_TaskCycle(&gen, 1.0), -1);
    EXPECT_EQ(LogCatch::take(LogKind_Err, false),
              std::vector<std::string>{"Smart Traffic Generator (Traffic Swarm): Error during route change"});
    ASSERT_EQ(cycles(1.01, 1.5), 0);
    EXPECT_EQ(w.calls.load(), 0);
    EXPECT_TRUE(w.applied.empty());
    EXPECT_EQ(gen.thread->state, SGState_Idle);
    ASSERT_EQ(cycles(1.51, 1.8, {{1.51, SGTask_RouteChange}}), 0);
    EXPECT_EQ(w.applied, (std::vector<Applied>{{SGTask_RouteChange, 1.71}}));
}

// A worker slower than tSync without BlockSim: the result acts at the first cycle after the
// worker finished, the violation is logged once and every late task counted.
TEST_P(SmartGenTaskTest, LateResultsAreCounted)
{
    if (blocking()) GTEST_SKIP() << "the simulation waits here";
    w.wallMs = 80;
    for (int i = 0; i < 2; i++) {
        w.applied.clear();
        smartGen_QueueTask(&gen, SGTask_GenObj);
        double t = 5.0 + i;
        ASSERT_EQ(smartGen_TaskCycle(&gen, t), 0); // started, the worker sleeps 80 ms
        // Cycles beyond the delay while the worker works: nothing acts early or from old data.
        for (int k = 1; k <= 10; k++) ASSERT_EQ(smartGen_TaskCycle(&gen, t + 0.01 * k), 0);
        EXPECT_TRUE(w.applied.empty());
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        w.now = t + 0.11;
        ASSERT_EQ(smartGen_TaskCycle(&gen, w.now), 0);
        EXPECT_EQ(w.applied, (std::vector<Applied>{{SGTask_GenObj, t + 0.11}}));
    }
    EXPECT_EQ(gen.nSyncViolations, 2);
    EXPECT_EQ(LogCatch::take(LogKind_Warn, false),
              std::vector<std::string>{"Smart Traffic Generator: Synchronization time violation at t=5.110. "
                                       "Reproducibility cannot be ensured.\n"});
}

// The cycle allocates nothing, with tasks started and applied in between; at most 50 objects of
// the bin list go to the delete list per task.
TEST_P(SmartGenTaskTest, CycleAllocatesNothingAndFreesAtMostFiftyPerTask)
{
    if (!testAllocCountingWorks()) GTEST_SKIP() << "allocation counting not in use";
    static tTrafficObj pubs[70];
    for (int i = 0; i < 70; i++) bin[i] = {&pubs[i], nullptr};
    gen.nBin = 70;
    smartGen_QueueTask(&gen, SGTask_UpdOLR);
    TestAllocs = 0;
    TestCountAllocs = true;
    const int rc = cycles(0.0, 0.1);
    TestCountAllocs = false;
    ASSERT_EQ(rc, 0);
    EXPECT_EQ(TestAllocs.load(), 0);
    EXPECT_EQ(gen.nDelete, SmartGen_nDeleteMax);
    EXPECT_EQ(gen.nBin, 20);
    EXPECT_EQ(bin[0].Pub, &pubs[50]);
    EXPECT_EQ(del[49].Pub, &pubs[49]);
    ASSERT_EQ(cycles(0.11, 0.3), 0);
    EXPECT_EQ(gen.nDelete, 0) << "the delete list is cleared with the results";
    for (auto &b : bin) b = {};
    gen.nBin = 0;
}

// The hand-over takes no lock in the simulation's cycles, also in the one that takes a result
// over, when the task has ended before its delay: the worker signals only a simulation that
// waits. Under BlockSim a task still running at its delay makes that one cycle sleep on the
// worker's signal (its one lock), and the result acts exactly at the delay; no signal is left
// over either way.
TEST_P(SmartGenTaskTest, HandOverTakesNoLockUnlessTheSimulationMustWait)
{
    if (!lockCountingWorks()) GTEST_SKIP() << "lock counting not in use";
    w.applied.reserve(8);
    struct Case {
        int wallMs;     // the task's wall time
        long locks;     // locks of the cycles from the start to past the delay
    };
    const bool waits = gen.multiThread && gen.blockSim;
    for (const Case c : {Case{0, 0}, Case{40, waits ? 1 : 0}}) {
        if (!blocking() && c.wallMs > 0) continue; // without waiting, a slow task is late
        w.applied.clear();
        w.wallMs = c.wallMs;
        smartGen_QueueTask(&gen, SGTask_UpdOLR);
        lockCountBegin(nullptr);
        ASSERT_EQ(smartGen_TaskCycle(&gen, 2.0), 0); // the task is handed over
        // A fast task ends long before its delay.
        if (c.wallMs == 0)
            while (gen.multiThread && gen.thread->state.load() != SGState_Finished) std::this_thread::yield();
        const int rc = cycles(2.01, 2.3);
        const tLockCount n = lockCountEnd();
        ASSERT_EQ(rc, 0);
        EXPECT_EQ(w.applied, (std::vector<Applied>{{SGTask_UpdOLR, 2.2}})) << c.wallMs;
        EXPECT_EQ(n.Locks, c.locks) << c.wallMs << " ms\n" << lockCountSites(n);
        if (gen.multiThread) {
            EXPECT_NE(VKTh_SemTryWait(&gen.thread->done), 0) << "a done signal was left over";
        }
    }
    EXPECT_EQ(gen.nSyncViolations, 0);
}

INSTANTIATE_TEST_SUITE_P(Threading, SmartGenTaskTest,
                         ::testing::Values(Threading{0, 0, "Inline"}, Threading{1, 0, "Worker"},
                                           Threading{1, 1, "WorkerBlockSim"}),
                         [](const ::testing::TestParamInfo<Threading> &i) { return std::string(i.param.name); });

} // namespace

namespace {

// ---- operating range along the route ----

class SmartGenOLRTest : public SmartGenTest {
  protected:
    void TearDown() override
    {
        Delete_TrafficSwarm_OLR(&olr);
        SmartGenTest::TearDown();
    }
    tTestRoad r;
    tTrafficSwarmOLR olr{};
};

// One lane section from s 0 to 120 along the route, the ego at s 10: the border ahead lies
// aheadMax ahead unless less than 25 m would remain beyond it; behind, the 10 m to the start
// are taken whole (they reach behindMin 5; a behindMin of 30 runs into the route's start). The ends are the sources: behind the
// block of the traffic along the route, ahead the block of the oncoming traffic.
TEST_F(SmartGenOLRTest, BordersKeepTwentyFiveMetresOrTakeTheSectionWhole)
{
    const int link = r.straight(0, 0, 0, 0, 120, {3.5}, {3.5});
    ASSERT_GE(link, 0);
    const int route = r.route(link, 1);
    ASSERT_GE(route, 0);
    ASSERT_EQ(r.finish(), 0);
    const int side = 1; // right-hand traffic: the right lanes run along the reference line
    struct Case {
        double aheadMax, sAhead, coveredAhead;
        int endAhead;
    };
    for (const Case &c : {Case{60, 70, 60, 0}, Case{90, 120, 110, 0}, Case{200, 120, 110, 1}}) {
        ASSERT_EQ(Traffic_OLR_Build(r.road, route, 10, c.aheadMax, 5, side, 1, &olr), 0) << c.aheadMax;
        ASSERT_EQ(olr.n, 1);
        const tGenLaneSection &g = olr.ls[0];
        EXPECT_EQ(g.linkObjId, link);
        EXPECT_DOUBLE_EQ(g.sAhead, c.sAhead) << c.aheadMax;
        EXPECT_DOUBLE_EQ(g.sBehind, 0) << c.aheadMax;
        EXPECT_DOUBLE_EQ(olr.coveredAhead, c.coveredAhead);
        EXPECT_DOUBLE_EQ(olr.coveredBehind, 10);
        EXPECT_EQ(olr.endAhead, c.endAhead) << c.aheadMax;
        EXPECT_EQ(olr.endBehind, 0);
        EXPECT_EQ(g.lower.active, 1);
        EXPECT_DOUBLE_EQ(g.lower.s, 0);
        EXPECT_EQ(g.upper.active, 1);
        EXPECT_DOUBLE_EQ(g.upper.s, c.sAhead);
        EXPECT_EQ(g.lower.lanes[0], r.lanePath(link, side));
        EXPECT_EQ(g.upper.lanes[0], r.lanePath(link, 1 - side));
        // Inside on the borders, outside beyond them.
        EXPECT_EQ(findLaneSection(&olr, g.lsObjId, c.sAhead), 0);
        EXPECT_EQ(findLaneSection(&olr, g.lsObjId, 0), 0);
        EXPECT_EQ(findLaneSection(&olr, g.lsObjId, c.sAhead + 0.01), -1);
        EXPECT_EQ(findLaneSection(&olr, g.lsObjId + 1000, 10), -1);
    }
    ASSERT_EQ(Traffic_OLR_Build(r.road, route, 10, 60, 30, side, 1, &olr), 0);
    EXPECT_EQ(olr.endBehind, 1);
    EXPECT_DOUBLE_EQ(olr.coveredBehind, 10);
}

// Over a Standard crossing: from route s 20 on the west link the range runs over the crossing
// onto the east link to the end of the route; behind it takes the 20 m to the west link's start.
TEST_F(SmartGenOLRTest, RangeFollowsTheRouteOverAJunction)
{
    const int route = r.planeCrossingRoute();
    ASSERT_GE(route, 0);
    ASSERT_EQ(r.finish(), 0);
    ASSERT_EQ(Traffic_OLR_Build(r.road, route, 20, 100, 10, 1, 1, &olr), 0);
    ASSERT_EQ(olr.n, 2);
    EXPECT_EQ(olr.iEgo, 0);
    // 30 m to the end of the west link, 50 m of the east link.
    EXPECT_DOUBLE_EQ(olr.coveredAhead, 80);
    EXPECT_DOUBLE_EQ(olr.coveredBehind, 20);
    EXPECT_EQ(olr.endAhead, 1);
    EXPECT_EQ(olr.endBehind, 0);
    const tGenLaneSection &w = olr.ls[0], &e = olr.ls[1];
    EXPECT_NE(w.linkObjId, e.linkObjId);
    EXPECT_DOUBLE_EQ(w.sBehind, 0);
    EXPECT_DOUBLE_EQ(w.sAhead, 50);
    EXPECT_DOUBLE_EQ(e.sBehind, 0);
    EXPECT_DOUBLE_EQ(e.sAhead, 50);
    EXPECT_EQ(w.lower.active, 1);
    EXPECT_EQ(w.upper.active, 0);
    EXPECT_EQ(e.upper.active, 1);
    EXPECT_EQ(e.lower.active, 0);
    // A short range stops on the west link.
    ASSERT_EQ(Traffic_OLR_Build(r.road, route, 5, 10, 3, 1, 1, &olr), 0);
    EXPECT_EQ(olr.n, 1);
    EXPECT_EQ(olr.endAhead, 0);
    EXPECT_DOUBLE_EQ(olr.ls[0].sAhead, 30); // at least 25 m moved
}

} // namespace
