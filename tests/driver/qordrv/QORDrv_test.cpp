// Driver-model library life cycle: configuration, parameter read, the library's log file and
// message writer, initialisation, the evaluation's frame (activity start, halves, accepted
// steps, step-size limits, stop and fade-out), finishing with its memory check.
#include "tests/driver/qordrv/QORDrvFixture_TestUtil.h"
#include "tests/common/LockCount_TestUtil.h"

#include <fstream>
#include <sstream>
#include <unistd.h>

namespace {

struct Host {
    static inline int reads = 0, knowlWrites = 0, sdcvWrites = 0;
    static inline int readResult = 0;
    static inline std::function<void(tQORDrvParam *)> fill;
    static int read(tQORDrvParam *p)
    {
        reads++;
        if (fill) fill(p);
        return readResult;
    }
    static int knowl(tQORDrvDr *, tQORDrvParam *) { return ++knowlWrites; }
    static int sdcv(tQORDrvDr *, tQORDrvParam *) { return ++sdcvWrites; }
    static void reset()
    {
        reads = knowlWrites = sdcvWrites = readResult = 0;
        fill = nullptr;
    }
};

class QORDrvLife : public QORDrvTest {
  protected:
    void SetUp() override
    {
        Host::reset();
        QORDrvTest::SetUp();
        road.use();
    }
    void TearDown() override
    {
        QORDrvTest::TearDown();
        Host::reset();
    }
    // A driver configured, parameterised and initialised at route coordinate 0.
    tQORDrvDr *ready(int acc = 1)
    {
        if (!qorDrvLog_IsInit()) QMsgs::start(); // the last finish closed the log
        tQORDrvDr *drv = QORDrv_New();
        tQORDrvConfig c = TestRoad::config(Host::read);
        c.KnowlWrite = Host::knowl;
        c.SDCVWrite = Host::sdcv;
        EXPECT_EQ(QORDrv_Config(drv, &c), 0);
        Host::fill = [acc](tQORDrvParam *p) { p->AccTStep = acc; };
        EXPECT_EQ(QORDrv_ParamRead(drv, "TestRun"), 0);
        EXPECT_EQ(QORDrv_RoadGet(drv), 0);
        drv->StWhlAngleIn = 0.5;
        drv->GasIn = 0.3;
        drv->BrakeIn = 100; // N
        drv->t = 0;
        EXPECT_EQ(QORDrv_Init(drv, 0), 0);
        return drv;
    }
    TestRoad road = TestRoad::straight(300);
};

TEST_F(QORDrvLife, ConfigurationNeedsParameterReadRoadFunctionsAndTrafficSensor)
{
    struct {
        const char *what;
        void (*spoil)(tQORDrvConfig &);
        const char *msg;
        int errInd;
    } cases[] = {
        {"parameter read", [](tQORDrvConfig &c) { c.ParamRead = nullptr; }, "No function for reading driver input file (1).", 300},
        {"route evaluation", [](tQORDrvConfig &c) { c.RouteEvalST = nullptr; }, "No functions for reading road information.", 300},
        {"left-hand traffic", [](tQORDrvConfig &c) { c.RoadLeftHandTraffic = nullptr; }, "No functions for reading road information.", 300},
        {"traffic sensor", [](tQORDrvConfig &c) { c.ObjByLaneEval = nullptr; }, "No sensor function percepting surrounding traffic.", 0},
    };
    for (auto &c : cases) {
        QMsgs::start(); // the finish of the last driver closed the log
        tQORDrvDr *drv = QORDrv_New();
        tQORDrvConfig cfg = TestRoad::config(Host::read);
        c.spoil(cfg);
        EXPECT_EQ(QORDrv_Config(drv, &cfg), 300) << c.what;
        EXPECT_EQ(QMsgs::count(300, c.msg), 1) << c.what;
        EXPECT_EQ(qorDrv(drv)->ErrInd, c.errInd) << c.what;
        EXPECT_EQ(QORDrv_Finish(drv), 0);
    }
    QMsgs::start();
    tQORDrvDr *drv = QORDrv_New();
    tQORDrvConfig cfg = TestRoad::config(Host::read);
    EXPECT_EQ(QORDrv_Config(drv, &cfg), 0);
    // absent writers are dummies that answer 1
    EXPECT_EQ(qorDrv(drv)->KnowlWrite(drv, nullptr), 1);
    EXPECT_EQ(qorDrv(drv)->SDCVWrite(drv, nullptr), 1);
    QORDrv_Finish(drv);
    QMsgs::start();
    EXPECT_EQ(QORDrv_Config(nullptr, &cfg), 400);
    EXPECT_EQ(QMsgs::count(400, "No drv struct available."), 1);
}

TEST_F(QORDrvLife, ParameterReadRefusesMissingAndOverlongNames)
{
    tQORDrvDr *drv = QORDrv_New();
    tQORDrvConfig cfg = TestRoad::config(Host::read);
    QORDrv_Config(drv, &cfg);
    EXPECT_EQ(QORDrv_ParamRead(drv, ""), 400);
    EXPECT_EQ(QORDrv_ParamRead(drv, nullptr), 400);
    EXPECT_EQ(QORDrv_ParamRead(nullptr, "TestRun"), 400);
    EXPECT_EQ(QMsgs::count(400, "No drv struct or FName available."), 3);
    std::string longName(1024, 'a');
    EXPECT_EQ(QORDrv_ParamRead(drv, longName.c_str()), 400); // refused, not cut
    EXPECT_EQ(QMsgs::count(400, "Name of the driver input file too long (1024 characters, at most 1023)."), 1);
    EXPECT_EQ(Host::reads, 0);
    longName.pop_back();
    EXPECT_EQ(QORDrv_ParamRead(drv, longName.c_str()), 0);
    EXPECT_EQ(Host::reads, 1);
    EXPECT_EQ(std::string(qorDrv(drv)->Prm.DrvFName), longName);

    Host::readResult = 250; // a failing read still applies what was filled
    Host::fill = [](tQORDrvParam *p) { p->Vel.CruisingSpeed = 12; };
    EXPECT_EQ(QORDrv_ParamRead(drv, "TestRun"), 250);
    EXPECT_EQ(qorDrv(drv)->Prm.Vel.CruisingSpeed, 12);
    QORDrv_Finish(drv);
}

TEST_F(QORDrvLife, WithoutHandlerTheLibraryWritesItsOwnLogAndClosesItAfterTheLastDriver)
{
    QORDrv_LogDelete();
    std::string base = ::testing::TempDir() + "qordrv_life";
    std::string prot = base + ".driver.prot";
    remove(prot.c_str());
    tQORDrvDr *a = QORDrv_New(), *b = QORDrv_New();
    tQORDrvConfig cfg = TestRoad::config(Host::read);
    QORDrv_LogNothing(); // no banner on the console
    QORDrv_Config(a, &cfg);
    QORDrv_Config(b, &cfg);
    EXPECT_EQ(QORDrv_ParamRead(a, base.c_str()), 0);
    EXPECT_EQ(std::string(qorDrvLog_FileName()), prot);
    EXPECT_EQ(QORDrv_ParamRead(b, base.c_str()), 0); // the log is open: the same file stays
    QORDrv_ThrowEx(200, "first\n\n");
    QORDrv_ThrowEx(10, "Function: QORDrv_Eval");
    QORDrv_ThrowEx(500, "nothing");
    QORDrv_ThrowEx(1, "head");
    QORDrv_ThrowEx(2, " %d", 5);
    QORDrv_ThrowEx(10, "tail");
    QORDrv_ThrowEx(300, "an error");
    QORDrv_ThrowEx(401, "fatal");
    QORDrv_ThrowEx(100, "info");
    QORDrv_Finish(a);
    EXPECT_EQ(qorDrvLog_IsInit(), 1); // b still lives
    QORDrv_ThrowEx(10, "still open");
    QORDrv_Finish(b);
    EXPECT_EQ(qorDrvLog_IsInit(), 0);
    std::ifstream f(prot);
    std::stringstream all;
    all << f.rdbuf();
    EXPECT_EQ(all.str(), "WARNING\tfirst\n\tFunction: QORDrv_Eval\n\thead 5\ttail\nERROR\tan error\n"
                         "FATALERROR\tfatal\nMESSAGE\tinfo\n\tstill open\n");
    remove(prot.c_str());
}

TEST_F(QORDrvLife, LogFileNamesAndTheExternalHandler)
{
    QORDrv_ThrowEx(500, "to the handler only");
    EXPECT_EQ(QMsgs::count(500, "to the handler only"), 1);
    QORDrv_LogDelete();
    QORDrv_LogDelete(); // not initialised: nothing changes
    EXPECT_EQ(qorDrvLog_IsInit(), 0);
    std::string tooLong(2052, 'x');
    QMsgs::All.clear();
    QORDrv_LogInit2("", QMsgs::handler); // stderr and our handler, to catch the refusal below
    EXPECT_EQ(QORDrv_LogInit(tooLong.c_str()), 400);
    EXPECT_EQ(QMsgs::count(400, "Name of the QORDriver logfile too long (2052 characters, at most 2051)."), 1);
    EXPECT_EQ(qorDrvLog_IsInit(), 1); // refused before anything changed
    QORDrv_LogInit2("/nonexistent-dir/log", QMsgs::handler);
    EXPECT_EQ(qorDrvLog_IsInit(), 0);
    EXPECT_EQ(QMsgs::count(0, "Can't open the QORDriver logfile '/nonexistent-dir/log'"), 1);
    // a later parameter read opens the library's own file again
    std::string base = ::testing::TempDir() + "qordrv_life2";
    tQORDrvDr *drv = QORDrv_New();
    tQORDrvConfig cfg = TestRoad::config(Host::read);
    QORDrv_Config(drv, &cfg);
    EXPECT_EQ(QORDrv_ParamRead(drv, base.c_str()), 0);
    EXPECT_EQ(std::string(qorDrvLog_FileName()), base + ".driver.prot");
    QORDrv_Finish(drv);
    remove((base + ".driver.prot").c_str());
}

TEST_F(QORDrvLife, InitTakesOverTheHostsActuatorsAndWritesCourseAndSpeedOnce)
{
    tQORDrvDr *drv = ready();
    EXPECT_EQ(Host::sdcvWrites, 1);
    EXPECT_EQ(drv->LongDynActive, 1);
    EXPECT_EQ(drv->StWhlAngle, 0.5);
    EXPECT_NEAR(drv->Gas, 0.3, 1e-12);
    EXPECT_NEAR(drv->Brake, 100, 1e-12);
    // the parameter log went out, in display units
    EXPECT_TRUE(QMsgs::hasLine("  Cruising speed:                     1000 km/h"));
    EXPECT_EQ(QORDrv_Finish(drv), 0);
    EXPECT_EQ(Host::knowlWrites, 0); // nothing learned, nothing written
}

TEST_F(QORDrvLife, PassiveBeforeTheActivityStart)
{
    tQORDrvDr *drv = QORDrv_New();
    tQORDrvConfig cfg = TestRoad::config(Host::read);
    QORDrv_Config(drv, &cfg);
    Host::fill = [](tQORDrvParam *p) { p->tStartActivity = 1; };
    QORDrv_ParamRead(drv, "TestRun");
    QORDrv_RoadGet(drv);
    drv->StWhlAngleIn = -0.2;
    drv->GasIn = 0.4;
    ASSERT_EQ(QORDrv_Init(drv, 0), 0);
    drv->StWhlAngleIn = 0.9; // the host moves on; the passive driver keeps what it took over
    drv->GasIn = 0.8;
    for (int i = 0; i < 1000; i++) {
        drv->t = 0.001 * i;
        ASSERT_EQ(QORDrv_Eval(drv), 0);
        ASSERT_EQ(drv->StWhlAngle, -0.2);
        ASSERT_NEAR(drv->Gas, 0.4, 1e-12);
    }
    // Active at rest on the course: nothing to correct, so the steering continues from the angle
    // taken over at the start instead of jumping to where the host moved meanwhile.
    drv->t = 1.0;
    drv->accepted = 1;
    EXPECT_EQ(QORDrv_Eval(drv), 0);
    EXPECT_NEAR(drv->StWhlAngle, -0.2, 1e-12);
    QORDrv_Finish(drv);
}

// While the host drives the pedals (longitudinal control passive) the driver's pedal command
// follows them: the combined pedal is the host's gas, or its brake negative. Taking over then
// moves the pedals from there at the foot's rate (at most 10 per second here, 0.01 a step of
// 1 ms) instead of jumping to what the controller had made of them on its own meanwhile.
TEST_F(QORDrvLife, TakingOverStartsFromTheHostsPedals)
{
    struct tCase {
        double gas, brake; // the host's pedals [-], brake as a share of its full force [-]
        double c;          // the combined pedal they make
    } cases[] = {{0.45, 0, 0.45}, {0, 0.6, -0.6}, {0, 0, 0}};
    for (const tCase &c : cases) {
        SCOPED_TRACE(c.gas - c.brake);
        tQORDrvDr *drv = ready();
        tQORDrv *q = qorDrv(drv);
        const double brakeMax = q->Prm.Knowl.Long.BrakePedalFMax; // [N]
        drv->accepted = 1;
        drv->passive_long = 1;
        drv->vx = 12;
        double t = 0;
        for (int i = 1; i <= 300; i++) {
            drv->t = t = 0.001 * i;
            drv->GasIn = c.gas, drv->BrakeIn = c.brake * brakeMax;
            ASSERT_EQ(QORDrv_Eval(drv), 0);
            ASSERT_NEAR(q->Long.c_prev, c.c, 1e-12) << t;
        }
        drv->passive_long = 0;
        double pedal = c.c;
        for (int i = 1; i <= 50; i++) {
            drv->t = t += 0.001;
            ASSERT_EQ(QORDrv_Eval(drv), 0);
            const double now = drv->Gas > 0 ? drv->Gas : -drv->Brake / brakeMax;
            ASSERT_LE(std::fabs(now - pedal), 10 * 0.001 + 1e-9) << t;
            pedal = now;
            drv->GasIn = drv->Gas, drv->BrakeIn = drv->Brake; // the host takes the driver's
        }
        QORDrv_Finish(drv);
    }
}

TEST_F(QORDrvLife, StepTooBigStopsAndFadesOut)
{
    tQORDrvDr *drv = ready();
    drv->LongDynActive = 0; // the host's pedals pass through: their fade-out is checked
    drv->accepted = 1;
    double t = 0;
    for (int i = 1; i <= 10; i++) {
        drv->t = t = 0.001 * i;
        ASSERT_EQ(QORDrv_Eval(drv), 0);
    }
    drv->t = t += 0.03;
    EXPECT_EQ(QORDrv_Eval(drv), 300);
    EXPECT_EQ(QMsgs::count(300, "Time stepsize too big at time"), 1);
    EXPECT_EQ(qorDrv(drv)->dt, 0.02); // the cycle completed with the clamped step
    EXPECT_EQ(QMsgs::count(200, "Problems for driver: I'm stopping my activities"), 1);
    EXPECT_EQ(drv->ErrInd, 300);
    const double tStop = t;
    drv->StWhlAngleIn = 0; // the host's values no longer matter
    drv->GasIn = 0;
    for (double dt : {0.5, 1.0, 1.5, 1.999, 2.0, 3.0}) {
        drv->t = tStop + dt;
        EXPECT_EQ(QORDrv_Eval(drv), 300);
        double f = dt < 2 ? (1 + cos(M_PI / 2 * dt)) / 2 : 0;
        EXPECT_NEAR(drv->StWhlAngle, 0.5 * f, 1e-12) << dt;
        EXPECT_NEAR(drv->Gas, 0.3 * f, 1e-12) << dt;
        EXPECT_NEAR(drv->Brake, 100 * f, 1e-9) << dt;
        EXPECT_EQ(drv->StWhlAngleVel, 0);
    }
    EXPECT_NEAR(drv->StWhlAngle, 0, 1e-12);
    EXPECT_EQ(QORDrv_Finish(drv), 0);
}

TEST_F(QORDrvLife, AcceptedStepsAndTheStepSize)
{
    tQORDrvDr *drv = ready(0); // accepted when more than 10 ms have passed
    tQORDrv *d = qorDrv(drv);
    drv->t = 0.004;
    QORDrv_Eval(drv);
    EXPECT_EQ(d->Accepted, 0);
    EXPECT_NEAR(d->dt, 0.004 + 0.001, 1e-12); // from the last accepted time, -0.001
    drv->t = 0.012;
    QORDrv_Eval(drv);
    EXPECT_EQ(d->Accepted, 1);
    EXPECT_NEAR(d->dt, 0.008, 1e-12); // from the last evaluation
    EXPECT_NEAR(d->tLastAcc, 0.004, 1e-12);
    drv->t = 0.012; // the same time again: not accepted, step from the last accepted time
    QORDrv_Eval(drv);
    EXPECT_EQ(d->Accepted, 0);
    EXPECT_NEAR(d->dt, 0.008, 1e-12);
    QORDrv_Finish(drv);

    drv = ready(-1); // every step accepted
    d = qorDrv(drv);
    drv->t = 0.01;
    EXPECT_EQ(QORDrv_Eval(drv), 0);
    drv->t = 0.01; // no time passed: dt 1e-6 with a warning, the step goes on
    EXPECT_EQ(QORDrv_Eval(drv), 300);
    EXPECT_EQ(QMsgs::count(300, "Problems with Accepted Time Step: actual time = accepted time"), 1);
    QORDrv_Finish(drv);
}

TEST_F(QORDrvLife, NonPositiveStepIsAWarning)
{
    tQORDrvDr *drv = ready(1);
    tQORDrv *d = qorDrv(drv);
    drv->t = 0.01;
    drv->accepted = 1;
    QORDrv_Eval(drv);
    drv->accepted = 0;
    drv->t = 0.005; // back in time, not accepted: dt = t - last accepted < 0
    d->tLastAcc = 0.01;
    EXPECT_EQ(QORDrv_Eval(drv), 0);
    EXPECT_EQ(QMsgs::count(200, "Problems with Accepted Time Step at time"), 1);
    EXPECT_EQ(d->dt, 1e-6);
    EXPECT_EQ(d->ErrInd, 200);
    QORDrv_Finish(drv);
}

TEST_F(QORDrvLife, MultiStepRunsTheHalvesInTurn)
{
    struct {
        int multiStep, pos;
        bool lat, lon;
    } cases[] = {{1, 0, true, true}, {2, 0, true, false}, {2, 1, false, true}, {2, 5, false, false}, {0, 0, false, false}};
    for (auto c : cases) {
        tQORDrvDr *drv = ready();
        tQORDrv *d = qorDrv(drv);
        d->Prm.MultiStep = c.multiStep;
        drv->MultiStepP = c.pos;
        drv->LongDynActive = 0; // the host's pedals pass through the longitudinal half
        drv->accepted = 1;
        drv->t = 0.001;
        drv->passive_lat = 1;    // the host steers: taken only by the lateral half
        drv->Steer[0] = 0.7;
        drv->GasIn = 0.6;        // taken only by the longitudinal half
        EXPECT_EQ(QORDrv_Eval(drv), 0);
        EXPECT_EQ(drv->StWhlAngle, c.lat ? 0.7 : 0.5) << c.multiStep << " " << c.pos;
        EXPECT_NEAR(drv->Gas, c.lon ? 0.6 : 0.3, 1e-12) << c.multiStep << " " << c.pos;
        QORDrv_Finish(drv);
    }
}

TEST_F(QORDrvLife, FinishAfterAFailedInitAndMemoryBackToZero)
{
    tQORDrvDr *drv = QORDrv_New();
    tQORDrvConfig cfg = TestRoad::config(Host::read);
    QORDrv_Config(drv, &cfg);
    Host::readResult = 301;
    EXPECT_EQ(QORDrv_ParamRead(drv, "TestRun"), 301);
    EXPECT_EQ(QORDrv_RoadGet(drv), 301); // the import succeeds, the error stays
    EXPECT_GT(QORDrv_GetMemoryInUse(), 0);
    EXPECT_EQ(QORDrv_Init(drv, 0), 301);
    EXPECT_EQ(qorDrv(drv)->Stop, 1);
    EXPECT_EQ(Host::sdcvWrites, 0);
    drv->t = 0.1;
    EXPECT_EQ(QORDrv_Eval(drv), 301);
    EXPECT_EQ(QORDrv_Finish(drv), 0);
    EXPECT_EQ(QORDrv_GetMemoryInUse(), 0);
    EXPECT_EQ(QMsgs::count(200, "DriverMemoryInUse"), 0); // everything came back
    QMsgs::start();
    EXPECT_EQ(QORDrv_Finish(nullptr), 400);
    EXPECT_EQ(QORDrv_Eval(nullptr), 400);
}

TEST_F(QORDrvLife, LearningRunStoresTheFixedRoadAndWritesItsKnowledge)
{
    tQORDrvDr *drv = QORDrv_New();
    tQORDrvConfig cfg = TestRoad::config(Host::read);
    cfg.KnowlWrite = Host::knowl;
    QORDrv_Config(drv, &cfg);
    Host::fill = [](tQORDrvParam *p) { p->Adapt.ControllerDyn = 1; };
    QORDrv_ParamRead(drv, "TestRun");
    tQORDrv *d = qorDrv(drv);
    d->ErrInd = 150; // a pending warning keeps the road from being marked stored
    EXPECT_EQ(QORDrv_RoadGet(drv), 150);
    EXPECT_EQ(d->Road->State, 0);
    d->ErrInd = 0;
    EXPECT_EQ(QORDrv_RoadGet(drv), 0);
    EXPECT_EQ(d->Road->State, 1);
    ASSERT_EQ(d->Road->nPoints, 10);
    EXPECT_EQ(d->Road->s[9], 900);
    EXPECT_EQ(d->Road->x[9], 900);
    ASSERT_EQ(QORDrv_Init(drv, 0), 0);
    EXPECT_EQ(QORDrv_Finish(drv), 202); // stopped before the learning's last phase
    EXPECT_EQ(QMsgs::count(202, "Learn procedure not finished, knowledge not complete."), 1);
    EXPECT_EQ(Host::knowlWrites, 1);
}

TEST_F(QORDrvLife, CycleAllocatesNothingAndTakesNoLock)
{
    if (!lockCountingWorks()) GTEST_SKIP() << "allocation counting not in use (sanitizer build)";
    tQORDrvDr *drv = ready(-1);
    tQORDrv *d = qorDrv(drv);
    {
        TestRoad bend = TestRoad::bend(100, 50, 90, 100);
        TestPlan plan(bend);
        TestLimits lim(2, -4, 4, 1);
        ASSERT_EQ(plan.all(lim), 0);
        std::swap(*d->Road, *plan.h); // the planned road becomes the driver's
    }
    int ic = 0, iv = 0, ik = 0;
    double sum = 0;
    lockCountBegin(nullptr);
    for (int i = 1; i <= 1000; i++) {
        drv->t = 0.001 * i;
        drv->accepted = 1;
        sum += QORDrv_Eval(drv);
        double s = 0.2 * i, x, y, nx, ny;
        QORDrv_SDCGetXY(d->Road, s, &ic, &x, &y, &nx, &ny, 1);
        sum += x + y + QORDrv_SDCGetCurv(d->Road, &ik, s, 1) + QORDrv_SDVGetVel(drv, d->Road, s, &iv, 0);
    }
    tLockCount c = lockCountEnd();
    EXPECT_EQ(c.Allocs, 0) << lockCountSites(c);
    EXPECT_EQ(c.Locks, 0) << lockCountSites(c);
    EXPECT_TRUE(std::isfinite(sum));
    QORDrv_Finish(drv);
}

TEST_F(QORDrvLife, StartPositionInCourseCoordinates)
{
    tQORDrvDr *drv = ready();
    tQORDrv *d = qorDrv(drv);
    EXPECT_NEAR(d->sAct, 0, 1e-12);
    drv->x = 123.4; // the lateral set-up assigns the vehicle's position to the course
    EXPECT_EQ(QORDrv_Init(drv, 123.4), 0);
    EXPECT_NEAR(d->sAct, 123.4, 1e-9); // a straight: the same in both coordinates
    EXPECT_EQ(drv->sSDC, d->sAct);
    QORDrv_Finish(drv);
}

} // namespace
