// Driver-model library, worker thread and course change: the driver drives a straight route A and
// is switched onto route B, which starts 50 m behind it, 3.5 m to its left, and bends left after
// 400 m. The switch comes at the synchronisation time, with the same steering cycle for cycle
// whether the course is built inline or on the worker; a slow generation is reported once and
// switched when ready; a failed one is reported at the switch; tasks run one at a time.
#include "tests/driver/qordrv/QORDrvCar_TestUtil.h"
#include "tests/driver/qordrv/QORDrvFixture_TestUtil.h"
#include "tests/common/LockCount_TestUtil.h"

#include "sys/QORThread.h"

#include <atomic>
#include <chrono>
#include <cstdarg>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <pthread.h>
#include <sched.h>

namespace {

// Route B behind its own road functions; its length query can be held back (a slow generation)
// or fail.
struct RouteB {
    static inline TestRoad *R = nullptr;
    static inline std::atomic<bool> Gate{true};
    static inline bool Fail = false;
    static int evalST(double s, double t, double *out)
    {
        double x, y, psi, k;
        R->geom(s, t, x, y, psi, k);
        memset(out, 0, sizeof(double) * QORDrv_RP_n);
        out[QORDrv_RP_x] = x;
        out[QORDrv_RP_y] = y;
        out[QORDrv_RP_Curv] = k;
        out[QORDrv_RP_wLeft] = R->wLeft;
        out[QORDrv_RP_wRight] = R->wRight;
        return 0;
    }
    static void getXYZ(double s, double t, double *out)
    {
        double psi, k;
        R->geom(s, t, out[0], out[1], psi, k);
        out[2] = 0;
    }
    static int env(double, tQORDrvRoadEnv *e)
    {
        memset(e, 0, sizeof *e);
        return 0;
    }
    static double length(tQORDrvRoad *, const tQORDrvCoursePar *)
    {
        while (!Gate.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return Fail ? -1 : R->length() - 0.01;
    }
    static int closedQ(double *, double *, double) { return 0; }
    static int leftHand() { return 0; }
    static tQORDrvConfig fns()
    {
        tQORDrvConfig c{};
        c.RouteEvalST = evalST;
        c.RouteGetXYZ = getXYZ;
        c.RouteEnv = env;
        c.RouteLength = length;
        c.RouteClosed = closedQ;
        c.RoadLeftHandTraffic = leftHand;
        return c;
    }
};

// The library reports from both threads: the test's list is filled under a lock.
std::mutex MsgLock;
int lockedHandler(int code, const char *format, ...)
{
    char buf[2048];
    va_list ap;
    va_start(ap, format);
    vsnprintf(buf, sizeof buf, format, ap);
    va_end(ap);
    std::lock_guard<std::mutex> g(MsgLock);
    QMsgs::All.push_back({code, buf});
    return 0;
}
int countMsgs(int code, const char *part)
{
    std::lock_guard<std::mutex> g(MsgLock);
    return QMsgs::count(code, part);
}

struct WorkerHost {
    static inline int Multi = 0, Block = 0, WallClock = 0;
    static int read(tQORDrvParam *p)
    {
        p->AccTStep = 1;
        p->MultiThread = Multi;
        p->BlockSim = Block;
        p->WallClock = WallClock;
        return 0;
    }
};

constexpr double Dt = 0.01, BackOfB = 50, LeftOfB = 3.5;

class DrvWorker : public QORDrvTest {
  protected:
    void SetUp() override
    {
        QORDrvTest::SetUp();
        QORDrv_LogInitExtern(lockedHandler);
        roadB.x0 = -BackOfB;
        roadB.y0 = LeftOfB;
        roadB.build();
        RouteB::R = &roadB;
        RouteB::Gate = true;
        RouteB::Fail = false;
    }
    void TearDown() override
    {
        RouteB::Gate = true;
        if (drv) QORDrv_Finish(drv);
        WorkerHost::Multi = WorkerHost::Block = WorkerHost::WallClock = 0;
        QORDrvTest::TearDown();
    }
    int start(int multi, int block)
    {
        WorkerHost::Multi = multi;
        WorkerHost::Block = block;
        roadA.use();
        cycle = 0;
        veh = QORDrvTestCar{};
        veh.x = 10;
        veh.v = 20;
        QORDrv_LogInitExtern(lockedHandler); // the finish of the last driver closed the log
        drv = QORDrv_New();
        d = qorDrv(drv);
        tQORDrvConfig c = TestRoad::config(WorkerHost::read);
        if (int rc = QORDrv_Config(drv, &c)) return rc;
        if (int rc = QORDrv_ParamRead(drv, "TestRun")) return rc;
        if (int rc = QORDrv_RoadGet(drv)) return rc;
        veh.toHost(drv, 0);
        return QORDrv_Init(drv, veh.x);
    }
    void step()
    {
        veh.toHost(drv, ++cycle * Dt);
        ASSERT_EQ(QORDrv_Eval(drv), 0) << "cycle " << cycle;
        veh.steer(drv->StWhlAngle, Dt);
    }
    // The vehicle's place on route B: coordinate and lateral offset.
    void posOnB(double pos[2]) const
    {
        pos[0] = drv->x + BackOfB;
        pos[1] = drv->y - LeftOfB;
    }
    // The request at 1 s, then change-course calls each cycle until the switch; the cycle of the
    // switch and the steering of every cycle up to `total`.
    int driveWithChange(double tSync, int total, std::vector<double> *steer)
    {
        int switched = -1;
        for (int i = 0; i < total; i++) {
            step();
            if (cycle == 100) {
                double req[2] = {veh.x + BackOfB, 0};
                const tQORDrvConfig f = RouteB::fns();
                EXPECT_EQ(QORDrv_GenerateCourse(drv, &f, req, tSync), 0);
            } else if (cycle > 100 && switched < 0) {
                double pos[2];
                posOnB(pos);
                int rc = QORDrv_ChangeCourse(drv, pos, 1);
                EXPECT_GE(rc, 0);
                if (rc == 1) switched = cycle;
            }
            if (steer) steer->push_back(drv->StWhlAngle);
        }
        return switched;
    }
    TestRoad roadA = TestRoad::straight(3000);
    TestRoad roadB = TestRoad::bend(400, 200, 90, 1500);
    QORDrvTestCar veh;
    tQORDrvDr *drv = nullptr;
    tQORDrv *d = nullptr;
    int cycle = 0;
};

TEST_F(DrvWorker, InlineGenerationSwitchesAtOnceWithoutSyncTime)
{
    ASSERT_EQ(start(0, 0), 0);
    EXPECT_EQ(d->Worker, nullptr) << "no worker without MultiThread";
    for (int i = 0; i < 10; i++) step();
    double pos[2];
    posOnB(pos);
    EXPECT_EQ(QORDrv_ChangeCourse(drv, pos, 1), -1) << "no generation yet";
    EXPECT_EQ(countMsgs(200, "Currently no course generation running."), 1);

    const tQORDrvConfig f = RouteB::fns();
    double req[2] = {veh.x + BackOfB, 0};
    ASSERT_EQ(QORDrv_GenerateCourse(drv, &f, req, -1), 0);
    EXPECT_EQ(d->CourseChg.GenState, WorkDone) << "built inline";
    EXPECT_EQ(countMsgs(10, "QORDriver: Finished to generate new course"), 1);
    EXPECT_EQ(QORDrv_GenerateCourse(drv, &f, req, -1), 1);
    EXPECT_EQ(countMsgs(200, "Course generation already running."), 1);

    tQORDrvRoad *oldRoad = d->Road;
    step();
    posOnB(pos);
    ASSERT_EQ(QORDrv_ChangeCourse(drv, pos, 1), 1);
    EXPECT_NE(d->Road, oldRoad);
    EXPECT_EQ(d->Road2, nullptr) << "the old road freed";
    EXPECT_EQ(d->CourseChg.GenState, WorkIdle);
    // the course coordinate is that of route B, whose course runs along its centre line 3.5 m
    // to the left of the vehicle
    EXPECT_NEAR(QORDrv_sSDC2sRoad_Eval(d->Road, 0, d->sAct), pos[0], 0.05);
    int idx = 0;
    double x, y, nx, ny;
    QORDrv_SDCGetXY(d->Road, d->sAct, &idx, &x, &y, &nx, &ny, 1);
    EXPECT_NEAR(x, drv->x, 0.1);
    EXPECT_NEAR(y, LeftOfB, 0.05);
    EXPECT_EQ(countMsgs(10, "QORDriver: Change course after"), 1);
    EXPECT_EQ(QORDrv_ChangeCourse(drv, pos, 1), -1) << "one switch per generation";
}

TEST_F(DrvWorker, SwitchAtSyncTimeIsTheSameWithAndWithoutTheWorker)
{
    // Built inline the course is there at the request; on the worker with block simulation the
    // cycle waits for it at the sync time at the latest: both switch 0.5 s after the request and
    // steer alike in every cycle. The driver then follows route B through its bend: 90 degrees
    // to the left, which route A does not have.
    std::vector<double> inlineSteer, workerSteer;
    ASSERT_EQ(start(0, 0), 0);
    const int sw0 = driveWithChange(0.5, 4000, &inlineSteer);
    const double psiInline = veh.psi;
    EXPECT_EQ(countMsgs(200, "New course not available"), 0) << "inline it is there at once";
    QORDrv_Finish(drv);
    drv = nullptr;

    ASSERT_EQ(start(1, 1), 0);
    ASSERT_NE(d->Worker, nullptr);
    tQORThread **found = QORThread_GetByName("QORDriver");
    ASSERT_NE(found, nullptr) << "the worker runs under its name";
    EXPECT_STREQ(QORThread_GetName(found[0] == QORThread_GetHandle() ? found[1] : found[0]),
                 "QORDriver");
    free(found);
    const int sw1 = driveWithChange(0.5, 4000, &workerSteer);

    EXPECT_EQ(sw0, 150) << "0.5 s after the request at cycle 100";
    EXPECT_EQ(sw1, sw0);
    ASSERT_EQ(inlineSteer.size(), workerSteer.size());
    for (size_t i = 0; i < inlineSteer.size(); i++)
        ASSERT_EQ(inlineSteer[i], workerSteer[i]) << "cycle " << i + 1;
    EXPECT_NEAR(psiInline, M_PI / 2, 0.1) << "through route B's bend";
    // a worker slower than 50 cycles is reported, and waited for: the switch is still on time
    EXPECT_LE(countMsgs(200, "New course not available"), 1);
    EXPECT_EQ(countMsgs(200, "Synchronization time violation"), 0);
    QORDrv_Finish(drv);
    drv = nullptr;
    EXPECT_EQ(QORThread_GetByName("QORDriver"), nullptr) << "the worker ended with the driver";
}

// With block simulation the cycle waits at the sync time for a course still being built (here
// held back 0.3 s of wall-clock time past it): the switch comes at the sync time all the same.
// In a run paced to wall-clock time that wait costs time and is reported once; in one that is
// not, the run is the same as with the course in time, and nothing is said.
TEST_F(DrvWorker, ALateCourseIsReportedOnlyWhereTheRunIsPacedToTheClock)
{
    for (int wallClock : {0, 1}) {
        SCOPED_TRACE(wallClock ? "paced to the clock" : "not paced");
        {
            std::lock_guard<std::mutex> g(MsgLock);
            QMsgs::All.clear();
        }
        WorkerHost::WallClock = wallClock;
        ASSERT_EQ(start(1, 1), 0);
        for (int i = 0; i < 100; i++) step();
        RouteB::Gate = false;
        std::thread opener([] {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            RouteB::Gate = true;
        });
        const tQORDrvConfig f = RouteB::fns();
        double req[2] = {veh.x + BackOfB, 0}, pos[2];
        ASSERT_EQ(QORDrv_GenerateCourse(drv, &f, req, 0.5), 0);
        int switched = -1;
        for (int i = 0; i < 60 && switched < 0; i++) {
            step();
            posOnB(pos);
            const int rc = QORDrv_ChangeCourse(drv, pos, 1);
            ASSERT_GE(rc, 0);
            if (rc == 1) switched = cycle;
        }
        opener.join();
        EXPECT_EQ(switched, 150) << "at the sync time, 0.5 s after the request";
        EXPECT_EQ(countMsgs(200, "New course not available"), wallClock);
        QORDrv_Finish(drv);
        drv = nullptr;
    }
}

TEST_F(DrvWorker, SlowGenerationIsReportedOnceAndSwitchedWhenReady)
{
    // MultiThread without block simulation, sync time 0.5 s: the course is held back on the
    // worker past it; the two reports come once, the answer is 0 until the course is there.
    ASSERT_EQ(start(1, 0), 0);
    for (int i = 0; i < 100; i++) step();
    RouteB::Gate = false;
    const tQORDrvConfig f = RouteB::fns();
    double req[2] = {veh.x + BackOfB, 0}, pos[2];
    ASSERT_EQ(QORDrv_GenerateCourse(drv, &f, req, 0.5), 0);
    for (int i = 0; i < 80; i++) {
        step();
        posOnB(pos);
        ASSERT_EQ(QORDrv_ChangeCourse(drv, pos, 1), 0) << "cycle " << cycle;
    }
    EXPECT_EQ(countMsgs(200, "New course not available after sync. time of 0.500s"), 1);
    EXPECT_EQ(countMsgs(200, "Synchronization time violation, reproducibility cannot be ensured."), 1);
    RouteB::Gate = true;
    int rc = 0;
    for (int i = 0; i < 5000 && rc == 0; i++) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        step();
        posOnB(pos);
        rc = QORDrv_ChangeCourse(drv, pos, 1);
    }
    EXPECT_EQ(rc, 1);
    EXPECT_EQ(countMsgs(200, "New course not available"), 1) << "reported once";
}

TEST_F(DrvWorker, FailedGenerationIsReportedAtTheSwitchInsteadOfAwaited)
{
    // Without a sync time the switch waits for the course to be ready; a course that cannot be
    // built would never be: its task's end is what is waited for, and the switch reports it.
    for (int multi : {0, 1}) {
        SCOPED_TRACE(multi ? "worker" : "inline");
        ASSERT_EQ(start(multi, 0), 0);
        for (int i = 0; i < 10; i++) step();
        RouteB::Fail = true;
        const tQORDrvConfig f = RouteB::fns();
        double req[2] = {veh.x + BackOfB, 0}, pos[2];
        ASSERT_EQ(QORDrv_GenerateCourse(drv, &f, req, -1), 0);
        int rc = 0;
        for (int i = 0; i < 5000 && rc == 0; i++) {
            if (multi) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            posOnB(pos);
            rc = QORDrv_ChangeCourse(drv, pos, 1);
        }
        EXPECT_EQ(rc, -2);
        EXPECT_EQ(countMsgs(300, "New course not available after thread finished."), 1);
        EXPECT_EQ(d->CourseChg.GenState, WorkIdle) << "a new request may follow";
        QORDrv_Finish(drv);
        drv = nullptr;
        RouteB::Fail = false;
        QMsgs::All.clear();
    }
}

TEST_F(DrvWorker, BadRoadFunctionsAreRefused)
{
    ASSERT_EQ(start(0, 0), 0);
    tQORDrvConfig f = RouteB::fns();
    f.RouteLength = nullptr;
    double req[2] = {0, 0};
    EXPECT_EQ(QORDrv_GenerateCourse(drv, &f, req, -1), -1);
    EXPECT_EQ(countMsgs(300, "No functions for reading road information."), 1);
    EXPECT_EQ(d->CourseChg.GenState, WorkIdle);
    EXPECT_EQ(QORDrv_GenerateCourse(nullptr, &f, req, -1), 400);
}

TEST_F(DrvWorker, WholeLanesOfTheOffsetShiftTheActivePath)
{
    // keepOffset 0: 3.4 m in lanes of 3.5 m is one lane (rounded half away from zero), the
    // lateral offset target 0; -5.3 m is two lanes the other
    // way. Without a lane width no lane is counted (no division by zero).
    struct Case {
        double offset, width;
        int lanes;
    };
    for (Case c : {Case{3.4, 3.5, 1}, Case{-5.3, 3.5, -2}, Case{1.7, 3.5, 0}, Case{3.4, 0, 0}}) {
        SCOPED_TRACE(c.offset);
        ASSERT_EQ(start(0, 0), 0);
        for (int i = 0; i < 10; i++) step();
        d->ReCon.LaneWidth = c.width;
        const int before = d->ReCon.nLane;
        const tQORDrvConfig f = RouteB::fns();
        double req[2] = {veh.x + BackOfB, 0};
        ASSERT_EQ(QORDrv_GenerateCourse(drv, &f, req, -1), 0);
        double pos[2] = {veh.x + BackOfB, c.offset};
        ASSERT_EQ(QORDrv_ChangeCourse(drv, pos, 0), 1);
        EXPECT_EQ(d->ReCon.nLane - before, c.lanes);
        QORDrv_Finish(drv);
        drv = nullptr;
    }
}

// ---- tasks on the worker ----

std::atomic<int> Running{0}, MaxRunning{0}, Order{0};
std::atomic<bool> TaskGate{true};
int FirstFlag = 0, SecondFlag = 0, FirstOrder = 0, SecondOrder = 0;

void enter()
{
    int n = ++Running;
    int m = MaxRunning.load();
    while (n > m && !MaxRunning.compare_exchange_weak(m, n)) {}
}
int firstTask(tQORDrvDr *)
{
    enter();
    while (!TaskGate.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    FirstOrder = ++Order;
    --Running;
    qorDrv_FlagSet(&FirstFlag, 2);
    return 0;
}
int secondTask(tQORDrvDr *)
{
    enter();
    SecondOrder = ++Order;
    --Running;
    qorDrv_FlagSet(&SecondFlag, 2);
    return 0;
}

TEST_F(DrvWorker, TasksRunOneAtATimeInTheOrderHandedOver)
{
    ASSERT_EQ(start(1, 0), 0);
    Running = MaxRunning = Order = 0;
    FirstFlag = SecondFlag = 0;
    TaskGate = false;
    ASSERT_EQ(QORDrv_Thread_TaskStart(drv, firstTask, &FirstFlag), 0);
    // the cycle goes on: the result is not there, the flag says handed over
    for (int i = 0; i < 20; i++) {
        step();
        EXPECT_EQ(qorDrv_FlagGet(&FirstFlag), WorkHandedOut);
    }
    std::thread opener([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        TaskGate = true;
    });
    // the second hand-over waits for the first task's end
    ASSERT_EQ(QORDrv_Thread_TaskStart(drv, secondTask, &SecondFlag), 0);
    EXPECT_EQ(qorDrv_FlagGet(&FirstFlag), WorkDone);
    opener.join();
    for (int i = 0; i < 5000 && qorDrv_FlagGet(&SecondFlag) != 2; i++)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(qorDrv_FlagGet(&SecondFlag), WorkDone);
    EXPECT_EQ(MaxRunning.load(), 1);
    EXPECT_EQ(FirstOrder, 1);
    EXPECT_EQ(SecondOrder, 2);

    // without the worker the task runs inline: done when the hand-over returns
    QORDrv_Finish(drv);
    drv = nullptr;
    ASSERT_EQ(start(0, 0), 0);
    SecondFlag = 0;
    QORDrv_Thread_TaskStart(drv, secondTask, &SecondFlag);
    EXPECT_EQ(SecondFlag, WorkDone);
}

bool always() { return true; }

TEST_F(DrvWorker, WaitingForTheCourseAllocatesNothingPerCycle)
{
    // The cycles between the request and the switch, the course built on the worker: the
    // driver's evaluation and the change-course call take no memory and no lock.
    ASSERT_EQ(start(1, 0), 0);
    for (int i = 0; i < 100; i++) step();
    const tQORDrvConfig f = RouteB::fns();
    double req[2] = {veh.x + BackOfB, 0}, pos[2];
    ASSERT_EQ(QORDrv_GenerateCourse(drv, &f, req, 2.0), 0);
    if (!lockCountingWorks()) GTEST_SKIP() << "allocation counting not available in this build";
    lockCountBegin(always);
    int rc = 0;
    for (int i = 0; i < 100; i++) {
        step();
        posOnB(pos);
        rc |= QORDrv_ChangeCourse(drv, pos, 1);
    }
    tLockCount c = lockCountEnd();
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(c.Allocs, 0) << lockCountSites(c);
    EXPECT_EQ(c.Locks, 0) << lockCountSites(c);
}

} // namespace

namespace {

// A route that changes one lane to the left from 300 m ahead of the vehicle on: the host's
// answer for the course point ds ahead.
struct LaneShift {
    static int detect(double ds, const double *, double *offset)
    {
        *offset = 0;
        return ds >= 300 ? 1 : 0;
    }
};

// The route lane-change detection installed: the memory of the checks starts afresh, the route
// checks ask it (one lane, first at the 20 m step at or beyond 300 m), and a course generated for
// another route takes it over. Without a road handle nothing is installed.
TEST_F(DrvWorker, LaneChangeDetectionIsInstalledAndTakenOverByANewCourse)
{
    ASSERT_EQ(start(0, 0), 0);
    for (int i = 0; i < 10; i++) step();
    tQORDrvTraffic &T = d->Trf;
    EXPECT_EQ(QORDrv_ReCon_CheckRoute4LaneChange(drv, 400), 0) << "nothing to ask yet";
    T.sRouteChecked = 55, T.sRouteHit = 70, T.RouteRes = -2; // a memory of an earlier route
    QORDrv_DetectLC_Init(drv, LaneShift::detect);
    EXPECT_EQ(d->Road->DetectLC, &LaneShift::detect);
    EXPECT_EQ(T.sRouteChecked, -1);
    EXPECT_EQ(T.sRouteHit, -1);
    EXPECT_EQ(T.RouteRes, 0);
    // from the vehicle on in steps of 20 m: the first step at 300 m or more ahead is 300
    const double s = d->sAct;
    EXPECT_EQ(QORDrv_ReCon_CheckRoute4LaneChange(drv, 400), 1);
    EXPECT_DOUBLE_EQ(T.sRouteHit, s + 300);
    EXPECT_DOUBLE_EQ(T.sRouteChecked, s + 280);

    const tQORDrvConfig f = RouteB::fns();
    double req[2] = {veh.x + BackOfB, 0}, pos[2];
    ASSERT_EQ(QORDrv_GenerateCourse(drv, &f, req, -1), 0);
    posOnB(pos);
    ASSERT_EQ(QORDrv_ChangeCourse(drv, pos, 1), 1);
    EXPECT_EQ(d->Road->DetectLC, &LaneShift::detect) << "the new course asks the same host";

    tQORDrvRoad *road = d->Road;
    d->Road = nullptr;
    QORDrv_DetectLC_Init(drv, nullptr); // no road handle: nothing happens
    d->Road = road;
    EXPECT_EQ(d->Road->DetectLC, &LaneShift::detect);
    QORDrv_DetectLC_Init(nullptr, LaneShift::detect); // no driver: nothing either
}

} // namespace

namespace {

// What a task saw of the thread it ran on.
std::atomic<int> TaskCPU{-1};
std::atomic<uint64_t> TaskMask{0};
int AffinityFlag = 0;
int affinityTask(tQORDrvDr *)
{
    TaskCPU = sched_getcpu();
    cpu_set_t set;
    CPU_ZERO(&set);
    uint64_t mask = 0;
    if (pthread_getaffinity_np(pthread_self(), sizeof set, &set) == 0)
        for (int c = 0; c < 64; c++)
            if (CPU_ISSET(c, &set)) mask |= uint64_t(1) << c;
    TaskMask = mask;
    qorDrv_FlagSet(&AffinityFlag, 2);
    return 0;
}

// The worker starts under its name, so an affinity rule for "QORDriver" binds it before its first
// task: the task runs on that one processor, and the cycle's thread keeps all of its own.
TEST_F(DrvWorker, TheWorkerRunsOnTheProcessorOfItsNameRule)
{
    cpu_set_t own;
    CPU_ZERO(&own);
    ASSERT_EQ(sched_getaffinity(0, sizeof own, &own), 0);
    std::vector<int> cpus;
    for (int c = 0; c < 64; c++)
        if (CPU_ISSET(c, &own)) cpus.push_back(c);
    if (cpus.size() < 2) GTEST_SKIP() << "needs 2 usable processors";
    const int cpu = cpus.back();
    QORThread_CleanupAffinityRules();
    ASSERT_EQ(QORThread_SetAffinityRules(("QORDriver:" + std::to_string(cpu)).c_str()), 1);
    ASSERT_EQ(start(1, 0), 0);
    AffinityFlag = 0;
    ASSERT_EQ(QORDrv_Thread_TaskStart(drv, affinityTask, &AffinityFlag), 0);
    for (int i = 0; i < 5000 && qorDrv_FlagGet(&AffinityFlag) != 2; i++)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    QORThread_CleanupAffinityRules();
    ASSERT_EQ(qorDrv_FlagGet(&AffinityFlag), WorkDone);
    EXPECT_EQ(TaskMask.load(), uint64_t(1) << cpu);
    EXPECT_EQ(TaskCPU.load(), cpu);
    cpu_set_t now;
    CPU_ZERO(&now);
    ASSERT_EQ(sched_getaffinity(0, sizeof now, &now), 0);
    EXPECT_TRUE(CPU_EQUAL(&now, &own)) << "the cycle's thread is not bound";
}

} // namespace
