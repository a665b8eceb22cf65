// Driver-model library, lateral control and action situation: the library driven through its
// public calls (New, Config, ParamRead, RoadGet, Init, Eval per cycle) on a course imported from
// an analytic road, closing the loop with a kinematic single-track vehicle: it keeps a circle
// with the wheel angle of its geometry, comes back from a lateral offset, wraps its laps; the
// action situation's values by hand; the rider roll type refused at set-up.
#include "tests/driver/qordrv/QORDrvCar_TestUtil.h"
#include "tests/driver/qordrv/QORDrvFixture_TestUtil.h"
#include "tests/common/LockCount_TestUtil.h"

#include <functional>

namespace {

struct LatHost {
    static inline std::function<void(tQORDrvParam *)> fill;
    static int read(tQORDrvParam *p)
    {
        p->AccTStep = 1;
        if (fill) fill(p);
        return 0;
    }
};

// The car at constant speed.
using Kinematic = QORDrvTestCar;

class QORDrvLat : public QORDrvTest {
  protected:
    void TearDown() override
    {
        if (drv) QORDrv_Finish(drv);
        LatHost::fill = nullptr;
        QORDrvTest::TearDown();
    }
    // The driver on `road`, its vehicle placed at `veh`; 0 or the code of the failed step.
    int start(TestRoad &road, const Kinematic &veh)
    {
        road.use();
        cycle = 0;
        drv = QORDrv_New();
        d = qorDrv(drv);
        tQORDrvConfig c = TestRoad::config(LatHost::read);
        if (int rc = QORDrv_Config(drv, &c)) return rc;
        if (int rc = QORDrv_ParamRead(drv, "TestRun")) return rc;
        if (int rc = QORDrv_RoadGet(drv)) return rc;
        veh.toHost(drv, 0);
        drv->StWhlAngleIn = 0;
        return QORDrv_Init(drv, 0);
    }
    // Closed loop for n more cycles of dt; each cycle calls `each` after the evaluation.
    void drive(Kinematic &veh, int n, double dt, const std::function<void(int)> &each = nullptr)
    {
        for (int i = 1; i <= n; i++) {
            veh.toHost(drv, ++cycle * dt);
            ASSERT_EQ(QORDrv_Eval(drv), 0) << "cycle " << i;
            veh.steer(drv->StWhlAngle, dt);
            if (each) each(i);
        }
    }
    tQORDrvDr *drv = nullptr;
    tQORDrv *d = nullptr;
    int cycle = 0; // cycles of the driver of start()
};

TEST_F(QORDrvLat, KeepsACircleWithTheWheelAngleOfItsGeometry)
{
    // Steady state on a circle of radius R: the kinematic vehicle's curvature tan(delta)/l must
    // equal 1/R, so delta = atan(l/R); the driver finds it by itself from straight wheels.
    struct {
        double R, v;
    } cases[] = {{50, 10}, {100, 15}, {30, 8}};
    for (auto cs : cases) {
        SCOPED_TRACE(cs.R);
        TestRoad road = TestRoad::circle(cs.R, true);
        Kinematic veh;
        veh.x = 0;
        veh.y = -cs.R; // on the circle, heading along it
        veh.v = cs.v;
        LatHost::fill = [](tQORDrvParam *p) { p->Course.LapDriving = 1; };
        ASSERT_EQ(start(road, veh), 0);
        const int n = 4000; // 40 s, the last 15 s settled
        double dyMax = 0, dMin = 1e9, dMax = -1e9;
        drive(veh, n, 0.01, [&](int i) {
            double r = hypot(veh.x, veh.y);
            if (i > 2500) {
                dyMax = std::max(dyMax, fabs(r - cs.R));
                double delta = drv->StWhlAngle / veh.ratio;
                dMin = std::min(dMin, delta);
                dMax = std::max(dMax, delta);
            }
        });
        double want = atan(veh.l / cs.R);
        EXPECT_LT(dyMax, 0.05) << "distance from the circle in the second half";
        EXPECT_NEAR(dMin, want, 0.01 * want);
        EXPECT_NEAR(dMax, want, 0.01 * want);
        EXPECT_NEAR(d->Lat.dy, -(hypot(veh.x, veh.y) - cs.R), 0.01); // left of the course is positive
        EXPECT_EQ(d->Lat.OffCourse, 0);
        EXPECT_EQ(QMsgs::count(100, "Off course"), 0);
        QORDrv_Finish(drv);
        drv = nullptr;
        QMsgs::start();
    }
}

TEST_F(QORDrvLat, ComesBackFromALateralOffsetWithoutSwingingOver)
{
    // Straight road along x; the vehicle starts beside it, parallel to it. The driver must bring
    // it back to the centre line without overshooting and end with straight wheels.
    struct {
        double offset, v;
    } cases[] = {{1.0, 15}, {-1.0, 15}, {2.0, 25}, {0.5, 5}};
    for (auto cs : cases) {
        SCOPED_TRACE(cs.offset);
        SCOPED_TRACE(cs.v);
        TestRoad road = TestRoad::straight(1200);
        Kinematic veh;
        veh.x = 10;
        veh.y = cs.offset;
        veh.v = cs.v;
        ASSERT_EQ(start(road, veh), 0);
        EXPECT_NEAR(d->Lat.dy, cs.offset, 1e-6); // the deviation at the start, before steering
        double over = 0;
        drive(veh, 2000, 0.01, [&](int) { over = std::max(over, -veh.y * (cs.offset > 0 ? 1 : -1)); });
        EXPECT_LT(fabs(veh.y), 0.02);
        EXPECT_LT(over, 0.1 * fabs(cs.offset)) << "overshoot beyond the centre line";
        EXPECT_LT(fabs(drv->StWhlAngle), 0.2 * M_PI / 180);
        EXPECT_LT(fabs(veh.psi), 1e-3);
        QORDrv_Finish(drv);
        drv = nullptr;
        QMsgs::start();
    }
}

TEST_F(QORDrvLat, LapsOfAClosedCourseWrapTheCoordinate)
{
    // Stadium loop: the course coordinate of the vehicle stays within one lap and the laps are
    // counted; the lap time is the lap length over the speed.
    TestRoad road = TestRoad::stadium(100, 40);
    double lap = 2 * 100 + 2 * M_PI * 40;
    Kinematic veh;
    veh.v = 12; // at the stadium's start point, the origin, heading along x
    LatHost::fill = [](tQORDrvParam *p) {
        p->Course.LapDriving = 1;
        p->Vel.CruisingSpeed = 50 / 3.6;
    };
    ASSERT_EQ(start(road, veh), 0);
    ASSERT_EQ(d->Road->LapFlag, 1);
    double sMax = 0;
    drive(veh, (int)(2.3 * lap / veh.v / 0.01), 0.01, [&](int) { sMax = std::max(sMax, d->sAct); });
    EXPECT_EQ(d->Lat.Laps, 2);
    EXPECT_LT(sMax, d->Road->sLapEnd + 1);
    EXPECT_NEAR(d->Lat.tLap, lap / veh.v, 0.05 * lap / veh.v);
    EXPECT_LT(fabs(d->Lat.dy), 0.3);
}

TEST_F(QORDrvLat, ActionSituationByHand)
{
    TestRoad road = TestRoad::straight(500);
    Kinematic veh;
    ASSERT_EQ(start(road, veh), 0);
    const tQORDrvActSit &A = d->AS;
    auto setMotion = [&](double t, double yaw, double vx, double vy, double ax, double ay) {
        drv->t = t;
        drv->accepted = 1;
        drv->yaw = yaw;
        drv->vx = vx;
        drv->vy = vy;
        drv->ax = ax;
        drv->ay = ay;
    };
    // Heading 30 deg, moving at 20 m/s with 2 m/s sideways (left) in the vehicle frame.
    double psi = 30 * M_PI / 180, u = 20, w = 2;
    double vx = u * cos(psi) - w * sin(psi), vy = u * sin(psi) + w * cos(psi);
    d->Prm.Knowl.Vhcl.t_TPacc = 0; // no low-pass: the accelerations pass
    for (int i = 1; i <= 200; i++) {
        setMotion(0.01 * i, psi, vx, vy, 0, 0);
        ASSERT_EQ(QORDrv_Eval(drv), 0);
    }
    EXPECT_NEAR(A.vx_l_fzg, u, 1e-9);
    EXPECT_NEAR(A.vy_l_fzg, w, 1e-9);
    EXPECT_NEAR(d->vact, hypot(u, w), 1e-9);
    EXPECT_NEAR(A.DrivDirAng, psi + atan2(w, u), 1e-9);
    EXPECT_NEAR(A.vx_l, hypot(u, w), 1e-9); // the driving-direction frame carries all the speed
    EXPECT_NEAR(A.vy_l, 0, 1e-9);
    EXPECT_NEAR(A.SideSlipAng, atan2(w, u), 1e-6); // settled filter
    EXPECT_EQ(d->DriveDir, 1);

    // Backwards at 0.36 km/h: below 1 km/h the heading plus pi is the driving direction, and
    // the drive mode gives the direction.
    struct {
        int mode, dir;
    } modes[] = {{0, 1}, {3, -1}, {5, -1}};
    double t = 2.0;
    for (auto m : modes) {
        drv->DriveMode = m.mode;
        setMotion(t += 0.01, 0.3, -0.1 * cos(0.3), -0.1 * sin(0.3), 0, 0);
        ASSERT_EQ(QORDrv_Eval(drv), 0);
        EXPECT_NEAR(A.DrivDirAng, 0.3 + M_PI, 1e-12) << m.mode;
        EXPECT_EQ(d->DriveDir, m.dir) << m.mode;
    }
    drv->DriveMode = 0;

    // Jerk limit: a step of ax_l from 0 to 10 m/s^2 with 20 m/s^3 and dt 0.01 s gives 0.2 m/s^2.
    d->Prm.Knowl.Vhcl.xJerkMax = 20;
    setMotion(t += 0.01, 0, 10, 0, 0, 0);
    ASSERT_EQ(QORDrv_Eval(drv), 0);
    EXPECT_NEAR(A.ax_l, 0, 1e-12);
    setMotion(t += 0.01, 0, 10, 0, 10, 0);
    ASSERT_EQ(QORDrv_Eval(drv), 0);
    EXPECT_NEAR(A.jx, 1000, 1e-6);
    EXPECT_NEAR(A.ax_l, 0.2, 1e-9);

    // Yaw-rate prognosis and its acceleration: vyawPro = tYawProCorr * ayaw + vyaw, and the
    // acceleration v * vyawPro across the driving direction.
    drv->vyaw = 0.2;
    drv->ayaw = 0;
    for (int i = 0; i < 100; i++) {
        setMotion(t += 0.01, 0, 10, 0, 0, 0);
        ASSERT_EQ(QORDrv_Eval(drv), 0);
    }
    EXPECT_NEAR(A.vyawPro, 0.2, 1e-9);
    EXPECT_NEAR(A.ayYaw_l, 10 * 0.2, 1e-9);
    EXPECT_NEAR(A.axYaw_l, 0, 1e-9);
    // a passive lateral control lets tYawProRedFac fall toward 0 with the fast filter
    double before = A.tYawProRedFac;
    drv->passive_lat = 1;
    for (int i = 0; i < 50; i++) {
        setMotion(t += 0.01, 0, 10, 0, 0, 0);
        ASSERT_EQ(QORDrv_Eval(drv), 0);
    }
    EXPECT_GT(before, 0.9);
    EXPECT_LT(A.tYawProRedFac, 0.05 * before); // 0.5 s is five times the 0.1 s time constant
    drv->passive_lat = 0;
}

TEST_F(QORDrvLat, PreviewAtStandstillAndTheDesiredCurvature)
{
    // At standstill the predicted position lies 2.5 m straight ahead; on a straight course
    // through it the desired curvature is 0.
    TestRoad road = TestRoad::straight(300);
    Kinematic veh;
    veh.v = 0;
    veh.x = 20;
    ASSERT_EQ(start(road, veh), 0);
    drive(veh, 10, 0.01);
    EXPECT_NEAR(d->Lat.xProDDC, 22.5, 1e-9);
    EXPECT_NEAR(d->Lat.yProDDC, 0, 1e-9);
    EXPECT_NEAR(d->Lat.CurvDDC, 0, 1e-12);
}

TEST_F(QORDrvLat, OffCourseIsDetectedReportedAndEnds)
{
    // Pushed 14 m beside a straight at 20 m/s: beyond the distance limit max(5, 10 tPreview)
    // - 0.1 = 11.9 m; detected (II), the longer preview brings it back, then the manoeuvre ends.
    TestRoad road = TestRoad::straight(2000);
    Kinematic veh;
    veh.x = 10;
    veh.v = 20;
    ASSERT_EQ(start(road, veh), 0);
    int maxState = 0;
    drive(veh, 100, 0.01);
    EXPECT_EQ(d->Lat.OffCourse, 0);
    veh.y += 14;
    drive(veh, 3000, 0.01, [&](int) { maxState = std::max(maxState, d->Lat.OffCourse); });
    EXPECT_EQ(QMsgs::count(100, "Off course detected"), 1);
    EXPECT_EQ(QMsgs::count(100, "(II)"), 1);
    EXPECT_EQ(QMsgs::count(100, "Off course maneuver finished"), 1);
    EXPECT_EQ(maxState, 3);
    EXPECT_EQ(d->Lat.OffCourse, 0);
    EXPECT_LT(fabs(veh.y), 0.05);
}

TEST_F(QORDrvLat, RiderRollTypeOutsideItsRangeIsRefusedOnceAtSetUp)
{
    // A motorcycle whose rider roll type the rider model does not know: refused by the set-up
    // with the rider model's message, instead of a fatal report in every cycle.
    struct {
        int cls, type;
        int rc;
    } cases[] = {{2, 4, 400}, {2, -1, 400}, {2, 3, 0}, {2, 0, 0}, {0, 4, 0}};
    for (auto cs : cases) {
        SCOPED_TRACE(cs.cls * 10 + cs.type);
        QMsgs::start();
        LatHost::fill = [cs](tQORDrvParam *p) {
            p->Knowl.Vhcl.Class = cs.cls;
            p->Lat.RiderRollType = cs.type;
        };
        TestRoad road = TestRoad::straight(300);
        Kinematic veh;
        EXPECT_EQ(start(road, veh), cs.rc);
        EXPECT_EQ(QMsgs::count(400, "Wrong RiderRollTyp"), cs.rc ? 1 : 0);
        if (cs.rc) {
            EXPECT_TRUE(QMsgs::hasLine(("Wrong RiderRollTyp (" + std::to_string(cs.type) + "), set 0 ... 3").c_str()));
            // a refused driver does not drive on: every later cycle returns the code, silently
            drv->t = 0.01;
            EXPECT_EQ(QORDrv_Eval(drv), 400);
            EXPECT_EQ(QMsgs::count(400, "Wrong RiderRollTyp"), 1);
        }
        QORDrv_Finish(drv);
        drv = nullptr;
    }
}

TEST_F(QORDrvLat, RepeatedStepGivesIdenticalOutputs)
{
    // A step the host evaluates again (not accepted) starts from the same committed state.
    TestRoad road = TestRoad::bend(50, 60, 90, 200);
    Kinematic veh;
    veh.y = 0.5;
    veh.v = 12;
    ASSERT_EQ(start(road, veh), 0);
    drive(veh, 300, 0.01);
    veh.toHost(drv, 3.01);
    ASSERT_EQ(QORDrv_Eval(drv), 0);
    double a1 = drv->StWhlAngle, v1 = drv->StWhlAngleVel, c1 = d->Lat.CurvDDC, s1 = d->sAct;
    for (int k = 0; k < 3; k++) {
        veh.toHost(drv, 3.01);
        drv->accepted = 0;
        ASSERT_EQ(QORDrv_Eval(drv), 0);
        EXPECT_EQ(drv->StWhlAngle, a1);
        EXPECT_EQ(drv->StWhlAngleVel, v1);
        EXPECT_EQ(d->Lat.CurvDDC, c1);
        EXPECT_EQ(d->sAct, s1);
    }
}

TEST_F(QORDrvLat, SteeringCycleAllocatesNothing)
{
    if (!lockCountingWorks()) GTEST_SKIP() << "allocation counting not in use (sanitizer build)";
    TestRoad road = TestRoad::bend(50, 40, 120, 300);
    Kinematic veh;
    veh.v = 10;
    ASSERT_EQ(start(road, veh), 0);
    lockCountBegin(nullptr);
    drive(veh, 1000, 0.01);
    tLockCount c = lockCountEnd();
    EXPECT_EQ(c.Allocs, 0) << lockCountSites(c);
    EXPECT_EQ(c.Locks, 0) << lockCountSites(c);
    EXPECT_LT(fabs(d->Lat.dy), 0.5);
}

TEST_F(QORDrvLat, ValuesByNumberAndTheCourseGetters)
{
    TestRoad road = TestRoad::straight(500);
    Kinematic veh;
    veh.x = 10;
    veh.v = 12;
    ASSERT_EQ(start(road, veh), 0);
    drive(veh, 100, 0.01); // 12 m further on
    QMsgs::start();

    // addresses: aliases share one, the integers are ints, the values are the driver's
    EXPECT_EQ(QORDrv_GetValsAdr(drv, 10), QORDrv_GetValsAdr(drv, 201));
    EXPECT_EQ(QORDrv_GetValsAdr(drv, 12), QORDrv_GetValsAdr(drv, 227));
    EXPECT_EQ(QORDrv_GetValsAdr(drv, 1), (void *)&d->Lat.dy);
    EXPECT_NEAR(*static_cast<double *>(QORDrv_GetValsAdr(drv, 402)), 12, 1e-9);
    EXPECT_NEAR(*static_cast<double *>(QORDrv_GetValsAdr(drv, 419)), veh.x, 0.3);
    EXPECT_EQ(*static_cast<int *>(QORDrv_GetValsAdr(drv, 260)), 0);
    EXPECT_EQ(*static_cast<int *>(QORDrv_GetValsAdr(drv, 135)), 1);
    EXPECT_EQ(QORDrv_GetValsAdr(drv, 18), nullptr);
    EXPECT_TRUE(QMsgs::All.empty());
    EXPECT_EQ(QORDrv_GetValsAdr(drv, 29), nullptr);
    EXPECT_TRUE(QMsgs::hasLine("QORDrv_GetValsAdr: wrong second parameter (No = 29)"));
    for (const char *l : {"allowed: 1-28 (Misc.)", "allowed: 100-139, 170-187 (Long)", "allowed: 200-260 (Lat)",
                          "allowed: 300-344 (ReCon)", "allowed: 400-421 (ActSit)"})
        EXPECT_TRUE(QMsgs::hasLine(l)) << l;
    EXPECT_EQ(QORDrv_GetValsAdr(nullptr, 1), nullptr);
    EXPECT_TRUE(QMsgs::hasLine("No drv struct available."));

    // the value sets
    EXPECT_EQ(QORDrv_GetVals(drv, 1), d->Lat.dy);
    EXPECT_EQ(QORDrv_GetVals(drv, 12), d->Lat.LatDevPro);
    EXPECT_EQ(QORDrv_GetVals(drv, 18), d->Lat.CurvDDC);
    QMsgs::start();
    EXPECT_EQ(QORDrv_GetVals(drv, 26), 0);
    EXPECT_TRUE(QMsgs::hasLine("Wrong second parameter (set 26, allowed 1 ... 25)."));
    EXPECT_TRUE(QMsgs::hasLine("Function: QORDrv_GetVals"));

    // alternating calculation only with 2
    QMsgs::start();
    EXPECT_EQ(QORDrv_SetMultiStep(drv, 1), -1);
    EXPECT_EQ(d->Prm.MultiStep, 1);
    EXPECT_TRUE(QMsgs::hasLine("Actually second argument has to be 2."));
    EXPECT_EQ(QORDrv_SetMultiStep(drv, 2), 0);
    EXPECT_EQ(d->Prm.MultiStep, 2);
    d->Prm.MultiStep = 1;

    // the course 10 m ahead of the vehicle, on the centre line and with an offset
    int ind = 0;
    double x = -1, y = -1, z = -1;
    EXPECT_EQ(QORDrv_GetSDC(drv, 10, &ind, &x, &y, &z), 0);
    EXPECT_NEAR(x, d->sAct + 10, 1e-6);
    EXPECT_NEAR(y, 0, 1e-6);
    EXPECT_EQ(z, 0); // flat road
    EXPECT_EQ(QORDrv_GetSDC_WithOffset(drv, &ind, 10, 1.5, &x, &y, nullptr), 0);
    EXPECT_NEAR(y, 1.5, 1e-6);
    EXPECT_NEAR(QORDrv_GetDevSDC(drv), d->Lat.dy, 0);
    QMsgs::start();
    struct {
        bool ind, x, y;
        const char *msg;
    } bad[] = {{false, true, true, "ind_sdc was NULL pointer"}, {true, false, true, "X was NULL pointer"},
               {true, true, false, "Y was NULL pointer"}};
    for (auto b : bad) {
        EXPECT_EQ(QORDrv_GetSDC(drv, 0, b.ind ? &ind : nullptr, b.x ? &x : nullptr, b.y ? &y : nullptr, nullptr), -1);
        EXPECT_TRUE(QMsgs::hasLine(b.msg)) << b.msg;
    }
    EXPECT_EQ(d->ErrInd, 0);
    // during learning nothing is written
    d->Prm.Adapt.ControllerDyn = 1;
    x = y = 77;
    EXPECT_EQ(QORDrv_GetSDC(drv, 0, &ind, &x, &y, nullptr), 1);
    EXPECT_EQ(x, 77);
    EXPECT_EQ(y, 77);
    d->Prm.Adapt.ControllerDyn = 0;
    // the drive mode limits the target speed: 2 stands, 3 takes the maneuver's speed
    double v = -1;
    int iv = 0;
    drv->Speed = -4;
    drv->DriveMode = 2;
    EXPECT_EQ(QORDrv_GetSDV(drv, 0, &iv, &v), 0);
    EXPECT_EQ(v, 0);
    drv->DriveMode = 3;
    EXPECT_EQ(QORDrv_GetSDV(drv, 0, &iv, &v), 0);
    EXPECT_EQ(v, 4);
    drv->DriveMode = 0;
}

TEST_F(QORDrvLat, MotorcycleRiderSteersByTorqueWithinItsBoundAndLeans)
{
    // A motorcycle 1 m beside a straight, held at constant speed and heading (the host's
    // vehicle does not answer): the rider's torque grows but never leaves +-100 Nm; below
    // 2.5 m/s (and above the 2 m/s from which the rider aims at a roll) no rider roll type
    // leans; type 0 lets an earlier lean decay.
    struct {
        int type;
        double v;
        bool leans;
    } cases[] = {{1, 10, true}, {2, 10, true}, {3, 10, true}, {0, 10, false}, {1, 2.4, false},
                 {2, 2.4, false}, {3, 2.4, false}};
    for (auto cs : cases) {
        SCOPED_TRACE(cs.type * 100 + cs.v);
        QMsgs::start();
        LatHost::fill = [cs](tQORDrvParam *p) {
            p->Knowl.Vhcl.Class = 2;
            p->Lat.RiderRollType = cs.type;
        };
        TestRoad road = TestRoad::straight(400);
        Kinematic veh;
        veh.x = 10;
        veh.y = 1;
        veh.v = cs.v;
        ASSERT_EQ(start(road, veh), 0);
        double trqMax = 0, rollMax = 0;
        for (int i = 1; i <= 300; i++) {
            veh.toHost(drv, 0.01 * i);
            ASSERT_EQ(QORDrv_Eval(drv), 0);
            trqMax = std::max(trqMax, fabs(drv->StWhlTorque));
            rollMax = std::max(rollMax, fabs(drv->RiderRoll[0]));
            ASSERT_TRUE(std::isfinite(drv->RiderRoll[1]) && std::isfinite(drv->RiderRoll[2]));
        }
        EXPECT_GT(trqMax, 1);
        EXPECT_LE(trqMax, 100);
        if (cs.leans) EXPECT_GT(rollMax, 1e-3);
        else EXPECT_EQ(rollMax, 0);
        if (cs.type == 3 && cs.leans) {
            // switched to type 0: the lean decays toward 0 with 1 s
            double r0 = drv->RiderRoll[0];
            d->Prm.Lat.RiderRollType = 0;
            for (int i = 301; i <= 800; i++) {
                veh.toHost(drv, 0.01 * i);
                ASSERT_EQ(QORDrv_Eval(drv), 0);
            }
            EXPECT_LT(fabs(drv->RiderRoll[0]), 0.05 * fabs(r0));
        }
        EXPECT_EQ(QMsgs::count(400), 0);
        QORDrv_Finish(drv);
        drv = nullptr;
    }
}

TEST_F(QORDrvLat, TorqueSteeringStaysWithinItsTorqueAndRateLimits)
{
    // A car steered by torque through a viscous steering (the wheel turns at 0.05 rad/s per Nm),
    // started 1 m beside a straight: the torque never leaves +-StWhlTorqueMax and never changes
    // faster than StWhlTorqueVelMax, and the driver still brings the car toward the course.
    struct {
        double tMax, vMax;
    } cases[] = {{20, 1000}, {5, 1000}, {20, 30}};
    for (auto cs : cases) {
        SCOPED_TRACE(cs.tMax * 10000 + cs.vMax);
        QMsgs::start();
        LatHost::fill = [cs](tQORDrvParam *p) {
            p->Lat.SteerByTorque = 1;
            p->Lat.StWhlTorqueMax = cs.tMax;
            p->Lat.StWhlTorqueVelMax = cs.vMax;
        };
        TestRoad road = TestRoad::straight(800);
        Kinematic veh;
        veh.x = 10;
        veh.y = 1;
        veh.v = 15;
        ASSERT_EQ(start(road, veh), 0);
        double steer = 0, trqPrev = drv->StWhlTorque, tMaxSeen = 0, vMaxSeen = 0;
        const double dt = 0.01;
        for (int i = 1; i <= 2000; i++) {
            veh.toHost(drv, dt * i);
            drv->Steer[0] = steer;
            drv->Steer[1] = 0.05 * trqPrev;
            drv->SteerTrq = drv->StWhlTorqueIn = trqPrev; // the host reports the driver's own torque
            ASSERT_EQ(QORDrv_Eval(drv), 0);
            double trq = drv->StWhlTorque;
            tMaxSeen = std::max(tMaxSeen, fabs(trq));
            vMaxSeen = std::max(vMaxSeen, fabs(trq - trqPrev) / dt);
            steer += 0.05 * trq * dt;
            veh.steer(steer, dt);
            trqPrev = trq;
        }
        EXPECT_LE(tMaxSeen, cs.tMax + 1e-9);
        EXPECT_LE(vMaxSeen, cs.vMax * (1 + 1e-9));
        EXPECT_GT(tMaxSeen, 0.01);
        EXPECT_LT(fabs(veh.y), 1.0);
        EXPECT_EQ(d->Lat.CompPhase, 0); // no request of the host
        QORDrv_Finish(drv);
        drv = nullptr;
    }
}

TEST_F(QORDrvLat, SelectorAndGearOutputsByGearboxKind)
{
    // kind, manual request (2: only in the last cycle), drive mode -> selector and gear outputs;
    // the vehicle is in gear 2, the maneuver commands gear 3; told to reverse (drive mode 3),
    // the driver of an automatic box with manual mode engages the reverse gear itself
    struct {
        int kind, manual, mode;
        int selector;
        double gearOut;
    } cases[] = {{1, 0, 0, 0, 3}, {1, 1, 0, 0, 3}, {1, 2, 0, 0, 2}, {2, 0, 0, 1, 3}, {2, 1, 0, 2, 3},
                 {2, 2, 0, 2, 2}, {2, 0, 3, -1, -1}, {0, 0, 0, 1, 0}, {3, 0, 0, 1, 0}, {3, 0, 5, -1, 0},
                 {7, 0, 0, -9, 2}};
    for (auto cs : cases) {
        SCOPED_TRACE(cs.kind * 100 + cs.manual * 10 + cs.mode);
        QMsgs::start();
        LatHost::fill = [cs](tQORDrvParam *p) { p->GearBoxKind = cs.kind; };
        TestRoad road = TestRoad::straight(300);
        Kinematic veh;
        veh.v = 0;
        ASSERT_EQ(start(road, veh), 0);
        drv->DriveMode = cs.mode;
        drv->GearNo = 2;
        d->Long.GearNo = d->Long.GearNoTrgt = 2; // the driver's own gearbox state in gear 2 too
        drv->GearNoIn = 3;
        for (int i = 1; i <= 3; i++) {
            drv->ManualShiftReq = cs.manual == 1 || (cs.manual == 2 && i == 3);
            veh.toHost(drv, 0.01 * i);
            ASSERT_EQ(QORDrv_Eval(drv), 0);
        }
        EXPECT_EQ(drv->SelectorOut, cs.selector);
        EXPECT_EQ(drv->GearNoOut, cs.gearOut);
        EXPECT_EQ(drv->GearNoTrgt, cs.gearOut);
        QORDrv_Finish(drv);
        drv = nullptr;
    }
}

TEST_F(QORDrvLat, ReactionTimeDelaysTheCorrection)
{
    // With a reaction time of 0.5 s (and no tolerated deviation) a driver pushed 4 m beside the
    // course hardly steers for 0.5 s (factor 0.01 on the steering rate), then corrects with the
    // factor 2 and brings the car back; without a reaction time the factor stays 1 throughout.
    struct {
        double tReact;
    } cases[] = {{0.5}, {0}};
    for (auto cs : cases) {
        SCOPED_TRACE(cs.tReact);
        QMsgs::start();
        LatHost::fill = [cs](tQORDrvParam *p) { p->Lat.tReact = cs.tReact; };
        TestRoad road = TestRoad::straight(1500);
        Kinematic veh;
        veh.x = 10;
        veh.v = 20;
        ASSERT_EQ(start(road, veh), 0);
        drive(veh, 100, 0.01);
        veh.y += 4; // a lateral-acceleration error above 1 m/s^2: the driver reacts
        double tStart = -1, tCorr = -1, fReactMin = 9, fReactMax = -9, fCorr = 0;
        drive(veh, 2500, 0.01, [&](int i) {
            double t = 0.01 * i;
            if (tStart < 0 && d->Lat.ActState == 1) tStart = t;
            if (d->Lat.ActState == 1) {
                fReactMin = std::min(fReactMin, d->Lat.DriverType);
                fReactMax = std::max(fReactMax, d->Lat.DriverType);
            }
            if (tCorr < 0 && d->Lat.ActState == 2) {
                tCorr = t;
                fCorr = d->Lat.DriverType;
            }
            if (cs.tReact == 0) {
                ASSERT_EQ(d->Lat.DriverType, 1);
            }
        });
        if (cs.tReact > 0) {
            ASSERT_GT(tStart, 0);
            EXPECT_NEAR(tCorr - tStart, 0.5, 0.011);
            EXPECT_EQ(fReactMin, 0.01); // the steering rate nearly stopped while reacting
            EXPECT_EQ(fReactMax, 0.01);
            EXPECT_EQ(fCorr, 2); // then the correction at double rate
        } else {
            EXPECT_LT(tStart, 0);
        }
        EXPECT_LT(fabs(veh.y), 0.05);
        QORDrv_Finish(drv);
        drv = nullptr;
    }
}

} // namespace

