// Driver-model library, lateral control and action situation: the library driven through its
// public calls (New, Config, ParamRead, RoadGet, Init, Eval per cycle) on a course imported from
// an analytic road, closing the loop with a kinematic single-track vehicle: it keeps a circle
// with the wheel angle of its geometry, comes back from a lateral offset, keeps its lane through
// the example road's clothoid bends on its own speed profile, follows a lane change's moving
// offset, wraps its laps; the action situation's values by hand; the rider roll type refused
// at set-up.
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
        return setUpDriver(drv, LatHost::read, veh);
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
        double R, v, tol;
    } cases[] = {{50, 10, 0.05}, {100, 15, 0.05}, {30, 8, 0.05},
                 {50, 20, 0.1}}; // 8 m/s^2: the angle law at its acceleration limit now and then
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
        EXPECT_LT(dyMax, cs.tol) << "distance from the circle in the second half";
        EXPECT_NEAR(dMin, want, 0.01 * want);
        EXPECT_NEAR(dMax, want, 0.01 * want);
        EXPECT_NEAR(d->Lat.dy, -(hypot(veh.x, veh.y) - cs.R), 0.01); // left of the course is positive
        EXPECT_EQ(d->Lat.OffCourse, OffCourseNone);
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

TEST_F(QORDrvLat, KeepsItsLaneThroughTheClothoidBendsOfTheExampleRing)
{
    // The example road's bends: a clothoid over 15 deg from straight to the arc, an arc of 60
    // deg, the clothoid back; the lane 1.75 m outside the reference line's 80 m, so R = 81.75 m.
    // The driver plans its own profile as the example's test run asks (100 km/h cruising, 3 m/s^2
    // lateral, 2.5 forward, 3 back) and drives pedals and wheel; no stored knowledge, so the
    // preview times are the defaults by mass. A lane of 3.5 m leaves a car of 1.83 m
    // (3.5 - 1.83) / 2 = 0.835 m each side; the stand-in without tyre or steering lag keeps
    // within half of that, also where the bend lets go and the driver speeds up again, comes back
    // to the centre without swinging over within 60 m of the straight, and takes the bend within
    // the lateral limit (5 % above it allowed). Left and right bends are mirror images.
    constexpr double R = 81.75, ayMax = 3, band = (3.5 - 1.83) / 2;
    const double lc = 2 * (15 * M_PI / 180) * R, arc = R * M_PI / 3, a = 300, b = 300;
    const double exitEnd = a + 2 * lc + arc;
    double worstBySide[2] = {0, 0};
    for (int side : {1, -1}) {
        SCOPED_TRACE(side > 0 ? "left bend" : "right bend");
        TestRoad road = TestRoad::clothoid(a, lc, side * R, arc, b);
        Kinematic veh;
        veh.x = 10;
        veh.v = 100 / 3.6;
        veh.pedals = true;
        LatHost::fill = [](tQORDrvParam *p) {
            pedalCarParams(p);
            p->Learn.Remember = 0;
            p->Knowl.Vhcl.Mass = 1500;
            p->Vel.CruisingSpeed = 100 / 3.6;
            p->Acc.ayMax = ayMax;
            p->Acc.axMax = 2.5;
            p->Acc.axMin = -3;
        };
        ASSERT_EQ(start(road, veh), 0);
        double worst = 0, sWorst = 0, after = 0, ay = 0, vMin = 1e9;
        for (int i = 1; i <= 12000 && d->sAct < road.length() - 30; i++) {
            veh.toHost(drv, ++cycle * 0.01);
            ASSERT_EQ(QORDrv_Eval(drv), 0) << "cycle " << i;
            veh.step(drv->StWhlAngle, drv->Gas, drv->Brake, 0.01);
            const double dy = d->Lat.dy, s = d->sAct;
            if (fabs(dy) > worst) worst = fabs(dy), sWorst = s;
            if (s > exitEnd + 60) after = std::max(after, fabs(dy));
            ay = std::max(ay, fabs(veh.v * veh.vyaw));
            vMin = std::min(vMin, veh.v);
        }
        ASSERT_GT(d->sAct, road.length() - 31) << "the course driven to its end";
        EXPECT_LT(vMin, sqrt(ayMax * R) * 1.05) << "slowed down for the bend";
        EXPECT_LT(worst, band / 2) << "at s " << sWorst;
        // the largest deviation lies in the bend or where it lets go (with the full lead of the
        // steering dynamics only where the curvature changes, it is in the entry clothoid, on the
        // inside; with the full lead everywhere it was where the bend lets go, a half more)
        EXPECT_GT(sWorst, a);
        EXPECT_LT(sWorst, exitEnd + 60);
        EXPECT_LT(after, 0.1) << "back at the centre 60 m into the straight";
        EXPECT_LT(ay, 1.05 * ayMax);
        worstBySide[side > 0 ? 0 : 1] = worst;
        QORDrv_Finish(drv);
        drv = nullptr;
        QMsgs::start();
    }
    EXPECT_NEAR(worstBySide[0], worstBySide[1], 0.01) << "mirror images";
}

TEST_F(QORDrvLat, FollowsTheHostsLateralOffsetOfALaneChangeWithinItsPreview)
{
    // The host moves the lateral offset as the maneuver's lane change does: sinusoidally over
    // T = 4 s to the next lane's centre, A = -3.375 m (to the right), at 60 km/h on a straight.
    // The offset's steepest rate is |A| pi / (2 T); the driver, who sees only the offset of the
    // moment, trails it by about its preview and the offset's own input filter, under a second:
    // never further behind than that rate times 1 s. A second after the change ends the car is
    // within 0.3 m of the new centre and stays within 0.1 m from two seconds on, without
    // swinging over by more than that either.
    constexpr double T = 4, A = -3.375, v = 60 / 3.6, t0 = 1;
    TestRoad road = TestRoad::straight(600);
    Kinematic veh;
    veh.x = 10;
    veh.v = v;
    LatHost::fill = [](tQORDrvParam *p) {
        p->Learn.Remember = 0; // no stored knowledge: the preview times by mass
        p->Knowl.Vhcl.Mass = 1500;
    };
    ASSERT_EQ(start(road, veh), 0);
    auto offset = [&](double t) { return A * (1 - cos(M_PI * std::clamp(t - t0, 0.0, T) / T)) / 2; };
    double lag = 0, at1 = 1e9, late = 0;
    for (int i = 1; i <= 1200; i++) {
        const double t = ++cycle * 0.01;
        veh.toHost(drv, t);
        drv->yOffset = offset(t);
        ASSERT_EQ(QORDrv_Eval(drv), 0) << "cycle " << i;
        veh.steer(drv->StWhlAngle, 0.01);
        const double e = veh.y - offset(t);
        if (t <= t0 + T) lag = std::max(lag, fabs(e));
        if (fabs(t - (t0 + T + 1)) < 1e-9) at1 = fabs(e);
        if (t > t0 + T + 2) late = std::max(late, fabs(e));
    }
    EXPECT_LT(lag, fabs(A) * M_PI / (2 * T) * 1.0) << "behind the offset by less than 1 s of its rate";
    EXPECT_GT(lag, 0.1) << "the driver does not know the offset ahead";
    EXPECT_LT(at1, 0.3);
    EXPECT_LT(late, 0.1);
    EXPECT_NEAR(d->Lat.dy, 0, 0.1) << "on the course moved by the offset";
}

TEST_F(QORDrvLat, LapsOfAClosedCourseWrapTheCoordinate)
{
    // Stadium loop: the course coordinate of the vehicle stays within one lap and the laps are
    // counted; the lap time is the lap length over the speed; the longitudinal preview point
    // wraps with the vehicle.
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
    // the longitudinal preview wrapped with it: its distance ahead of the vehicle
    EXPECT_NEAR(d->Long.sPreview - d->sAct, d->Long.dsPreview, 1.0);
    EXPECT_NEAR(d->Lat.tLap, lap / veh.v, 0.05 * lap / veh.v);
    EXPECT_LT(fabs(d->Lat.dy), 0.3);
}

// Laps while the maximal speed is learnt: at every wrap the race optimisation's accumulation
// (value 4) starts again from 0, and a speed profile is planned for the new lap, reported with
// the lap's time (the lap length over the speed: 451.33 m at 12 m/s, 37.6 s) and swapped in by
// the next accepted step; a step evaluated again after the wrap still reads the old profile.
TEST_F(QORDrvLat, LapsRestartTheRaceAccumulationAndPlanTheNextLap)
{
    TestRoad road = TestRoad::stadium(100, 40);
    const double lap = 2 * 100 + 2 * M_PI * 40;
    Kinematic veh;
    veh.v = 12;
    LatHost::fill = [](tQORDrvParam *p) {
        p->Course.LapDriving = 1;
        p->Vel.CruisingSpeed = 50 / 3.6;
    };
    ASSERT_EQ(start(road, veh), 0);
    ASSERT_EQ(d->Road->LapFlag, 1);
    d->Prm.Adapt.MaxSpeed = 1;
    d->Prm.Adapt.KnowlFlag = 2; // the knowledge at the end of the run only
    auto *acc = static_cast<double *>(QORDrv_GetValsAdr(drv, 4));
    ASSERT_EQ(acc, &d->RaceOptAcc);
    *acc = 3.5;
    int laps = 0, wraps = 0, swapped = 0;
    double accPrev = 3.5;
    // within a step the optimisation adds at most its margin (|margin| <= 0.3 here) times 0.01 s
    const double oneStep = 0.3 * 0.01;
    const tQORDrvSpline *profile = d->Road->SpV;
    drive(veh, (int)(2.3 * lap / veh.v / 0.01), 0.01, [&](int) {
        if (d->Lat.Laps == laps) {
            EXPECT_LE(fabs(*acc - accPrev), oneStep) << "nothing but the margin's integral moves it";
            accPrev = *acc;
            if (wraps && d->RegenSDV == 0 && d->Road->SpV != profile) swapped++;
            return;
        }
        laps = d->Lat.Laps;
        wraps++;
        EXPECT_NEAR(*acc, 0, oneStep) << "lap " << laps;
        EXPECT_EQ(d->nNewLap, laps);
        EXPECT_EQ(d->RegenSDV, 1);
        EXPECT_EQ(d->TaskState, 2);
        // the same step again: the old profile still, nothing swapped
        const tQORDrvSpline *before = d->Road->SpV;
        drv->accepted = 0;
        ASSERT_EQ(QORDrv_Eval(drv), 0);
        EXPECT_EQ(d->Road->SpV, before);
        EXPECT_EQ(d->RegenSDV, 1);
        profile = before;
        *acc = accPrev = 3.5;
    });
    EXPECT_EQ(wraps, 2);
    EXPECT_GT(swapped, 2 * 100) << "the new laps' profiles in use after each wrap";
    EXPECT_EQ(d->nNewLap, 2);
    EXPECT_EQ(d->RegenSDV, 0) << "swapped in by the step after the wrap";
    EXPECT_EQ(d->TaskState, 0);
    EXPECT_EQ(QMsgs::count(100, "racing driver (t = "), 2);
    double tLap = 0;
    int n = 0;
    for (const QMsg &m : QMsgs::All) {
        const size_t at = m.text.find("internal laptime for lap 2 = ");
        if (at != std::string::npos) n = sscanf(m.text.c_str() + at, "internal laptime for lap 2 = %lf", &tLap);
    }
    ASSERT_EQ(n, 1);
    EXPECT_NEAR(tLap, d->Lat.tLap, 1e-3);
    EXPECT_NEAR(tLap, lap / veh.v, 0.05 * lap / veh.v);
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
    drv->DriveMode = DriveOwn;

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
    // the lead time of the steering dynamics at 10 m/s: speed weights b + c = 1, and on the
    // straight the preview correction of the lateral control X = 2, so half the lead
    EXPECT_DOUBLE_EQ(d->Lat.tPreCorrCurv, 2);
    EXPECT_NEAR(A.tPreDynCorr, 0.5 * 0.04, 1e-12);
    // (1 - |1 - X| / 2) of the correction the last accepted step left: a repeated step, after
    // the lateral control took its next sample, sees the same
    struct {
        double X, factor;
    } leads[] = {{2, 0.5}, {1.5, 0.75}, {1, 1}, {1.25, 0.875}};
    for (auto l : leads) {
        d->Lat.tPreCorrCurv = l.X;
        setMotion(t += 0.01, 0, 10, 0, 0, 0);
        ASSERT_EQ(QORDrv_Eval(drv), 0);
        EXPECT_NEAR(A.tPreDynCorr, l.factor * 0.04, 1e-12) << l.X;
        EXPECT_DOUBLE_EQ(d->Lat.tPreCorrCurv, 2) << "sampled again on the straight";
        drv->accepted = 0;
        ASSERT_EQ(QORDrv_Eval(drv), 0);
        EXPECT_NEAR(A.tPreDynCorr, l.factor * 0.04, 1e-12) << l.X << " repeated";
    }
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

// Wheel contact by the wheel loads (FL FR RL RR): any wheel of 10 N or more without knowledge;
// with knowledge the learning sub-state decides, 0 (no learning run) the two front wheels, 1 all
// four unless both rear wheels are below 10 N. The state: lost for more than 0.01 s it is 1
// (lifted), -1 before; back on the ground 1 goes to 2 (landed, the time noted) and to 0 more
// than 0.5 s later, -1 to 0 at once. A repeated step gives the same state and moves nothing on.
TEST_F(QORDrvLat, WheelContactByTheLoadsAndTheLearningSubState)
{
    TestRoad road = TestRoad::straight(500);
    Kinematic veh;
    ASSERT_EQ(start(road, veh), 0);
    const tQORDrvActSit &A = d->AS;
    const double on = 3000;
    struct {
        int remember, sub;
        double fz[4];
        bool contact;
    } cases[] = {
        {0, 0, {0, 0, 0, 9.99}, false},  {0, 0, {0, 0, 10, 0}, true},   {0, 0, {10, 0, 0, 0}, true},
        {1, 0, {0, 0, on, on}, false},   {1, 0, {0, 10, 0, 0}, true},   {1, 0, {9.99, 9.99, on, on}, false},
        {1, 1, {on, on, 9.99, 9.99}, false}, {1, 1, {on, on, 0, 10}, true}, {1, 1, {0, 0, 10, 0}, true},
        {1, 2, {0, 0, 0, 10}, true},     {1, 2, {0, 0, 0, 0}, false},
    };
    double t = 0;
    auto at = [&](double tt, const double *fz, int accepted = 1) {
        veh.toHost(drv, tt);
        for (int i = 0; i < 4; i++) drv->FzC[i] = fz[i];
        drv->accepted = accepted;
        return QORDrv_Eval(drv);
    };
    const double all[4] = {on, on, on, on}, none[4] = {0, 0, 0, 0};
    for (auto c : cases) {
        SCOPED_TRACE(testing::Message() << c.remember << " " << c.sub << " " << c.fz[0] << " " << c.fz[1] << " "
                                        << c.fz[2] << " " << c.fz[3]);
        d->Prm.Learn.Remember = c.remember;
        d->Learn.SubState = c.sub;
        for (int k = 0; k < 60; k++) ASSERT_EQ(at(t += 0.01, all), 0); // settled on the ground
        ASSERT_EQ(A.WheelContact.State, ContactGround);
        ASSERT_EQ(at(t += 0.005, c.fz), 0);
        EXPECT_EQ(A.WheelContact.State, c.contact ? ContactGround : ContactLifting);
        ASSERT_EQ(at(t += 0.015, c.fz), 0);
        EXPECT_EQ(A.WheelContact.State, c.contact ? ContactGround : ContactLifted);
    }
    d->Prm.Learn.Remember = 0;
    d->Learn.SubState = 0;
    // the state machine through a jump: lifting, lifted, landed (and a repeated step there), on
    // the ground 0.5 s after landing
    for (int k = 0; k < 60; k++) ASSERT_EQ(at(t += 0.01, all), 0);
    ASSERT_EQ(at(t += 0.005, none), 0);
    EXPECT_EQ(A.WheelContact.State, ContactLifting);
    ASSERT_EQ(at(t += 0.005, all), 0);
    EXPECT_EQ(A.WheelContact.State, ContactGround) << "a lift of 5 ms";
    ASSERT_EQ(at(t += 0.005, none), 0);
    ASSERT_EQ(at(t += 0.01, none), 0);
    EXPECT_EQ(A.WheelContact.State, ContactLifted) << "lifted for more than 0.01 s";
    const double tLand = t += 0.01;
    ASSERT_EQ(at(tLand, all), 0);
    EXPECT_EQ(A.WheelContact.State, ContactLanded);
    ASSERT_EQ(at(tLand, all, 0), 0);
    EXPECT_EQ(A.WheelContact.State, ContactLanded) << "the same step again";
    for (int k = 1; k <= 49; k++) ASSERT_EQ(at(t = tLand + 0.01 * k, all), 0);
    EXPECT_EQ(A.WheelContact.State, ContactLanded) << "0.49 s after landing";
    ASSERT_EQ(at(t = tLand + 0.51, all), 0);
    EXPECT_EQ(A.WheelContact.State, ContactGround) << "more than 0.5 s after landing";
    // on the ground, lost for 5 ms in a step evaluated twice: the time of the last contact
    // stays that of the step before, so 10 ms later the wheels count as lifted
    const double tLast = t += 0.01;
    ASSERT_EQ(at(tLast, all), 0);
    ASSERT_EQ(at(t += 0.005, all), 0);
    ASSERT_EQ(at(t, none, 0), 0);
    EXPECT_EQ(A.WheelContact.State, ContactLifting);
    ASSERT_EQ(at(t = tLast + 0.012, none), 0);
    EXPECT_EQ(A.WheelContact.State, ContactLifted) << "0.012 s after the last contact (the repeat took the later one back)";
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
    EXPECT_EQ(d->Lat.OffCourse, OffCourseNone);
    veh.y += 14;
    drive(veh, 3000, 0.01, [&](int) { maxState = std::max(maxState, d->Lat.OffCourse); });
    EXPECT_EQ(QMsgs::count(100, "Off course detected"), 1);
    EXPECT_EQ(QMsgs::count(100, "(II)"), 1);
    EXPECT_EQ(QMsgs::count(100, "Off course maneuver finished"), 1);
    EXPECT_EQ(maxState, 3);
    EXPECT_EQ(d->Lat.OffCourse, OffCourseNone);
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
    // A step the host evaluates again (not accepted) starts from the same committed state: the
    // steering, the desired curvature, the curvature level, the preview target and the damping
    // are those of the accepted evaluation, also for a less accurate driver and during basic
    // learning (which the learning procedure drives through the same call).
    struct {
        double coef;
        bool learn;
    } cases[] = {{1, false}, {0.3, false}, {1, true}};
    for (auto cs : cases) {
        SCOPED_TRACE(cs.coef * 10 + cs.learn);
        LatHost::fill = [cs](tQORDrvParam *p) { p->Lat.AccuracyCoef = cs.coef; };
        TestRoad road = TestRoad::bend(50, 60, 90, 200);
        Kinematic veh;
        veh.y = 0.5;
        veh.v = 12;
        ASSERT_EQ(start(road, veh), 0);
        drive(veh, 300, 0.01);
        auto eval = [&](int accepted) {
            veh.toHost(drv, 3.01);
            drv->accepted = accepted;
            if (!cs.learn) {
                ASSERT_EQ(QORDrv_Eval(drv), 0);
                return;
            }
            // the evaluation, then the learning procedure's call of the learning step
            ASSERT_EQ(QORDrv_Eval(drv), 0);
            d->Prm.Adapt.ControllerDyn = 1;
            d->LearnPhase = 600;
            d->Lat.Curv = 0.015; // entering a bend outside it
            d->Lat.dy = 0.8;
            QORDrv_LatDynLearntPre(d);
            d->Prm.Adapt.ControllerDyn = 0;
            d->LearnPhase = 0;
        };
        eval(1);
        const tQORDrvLat &L = d->Lat;
        const double a1 = drv->StWhlAngle, v1 = drv->StWhlAngleVel, c1 = L.CurvDDC, s1 = d->sAct;
        const double l1 = L.CurvLevel, t1 = L.tPreviewDDC_Corr, dl1 = L.DeltaStWhlAngle, p1 = L.tPreview;
        for (int k = 0; k < 3; k++) {
            eval(0);
            EXPECT_EQ(drv->StWhlAngle, a1);
            EXPECT_EQ(drv->StWhlAngleVel, v1);
            EXPECT_EQ(L.CurvDDC, c1);
            EXPECT_EQ(d->sAct, s1);
            EXPECT_EQ(L.CurvLevel, l1);
            EXPECT_EQ(L.tPreviewDDC_Corr, t1);
            EXPECT_EQ(L.DeltaStWhlAngle, dl1);
            EXPECT_EQ(L.tPreview, p1);
        }
        if (cs.learn) {
            EXPECT_LT(p1, 1.2);
        }
        QORDrv_Finish(drv);
        drv = nullptr;
        QMsgs::start();
    }
}

// What a step leaves of the lateral control, the rider, the preview learning and the preview
// correction (its sample, the windowed minimum's average, the correction, the target of the
// preview time), what the course offset, the curvatures and the steering of the accepted steps
// before feed (the curvature level and rate ahead, the lead of the steering dynamics, the
// steering action), and, 0.5 s of accepted steps later, the steering and the correction's average.
struct LatStepResult {
    double StWhl[2], Trq, Roll[3];
    double LatDevPro, LatDevVelPro, CurvDDCFilt, CurvDDC, constp, TrqInt, tPreview, Knowl;
    int LearnState, LearnCount;
    double tPreviewTarget;
    double PreCorr[4];
    double Later[2];
    double CurvLevel, vCurv, tPreDynCorr, DriverType;
    int ActState, SideSlipState;
};

TEST_F(QORDrvLat, ARejectedStepAndItsRepeatGiveWhatOneAcceptedStepGives)
{
    // After 3 s in a bend, one accepted step from the pose P against a step the host rejects,
    // then the repeat from P: the predicted deviation and its rate, the desired curvature, the
    // gain, the steering, the rider's torque, integrator and lean and the learnt preview time
    // are those of the one accepted step, bit for bit, while the rejected step's own results
    // differed. The rejected step of the car stands 0.3 m and 2 deg off (its preview learning
    // inside the bend, 20 ms long, where the accepted one is outside); the motorcycle's rolls
    // at 0.2 rad/s and 1 rad/s^2. Both drive 3 m/s faster, so that the preview correction
    // samples another curvature rate: the repeat samples what the accepted step samples, and
    // the rejected sample leaves no trace in the correction's ring buffers, also 0.5 s later.
    // In one case the rejected step, 15 ms long, has its velocity 40 deg off the car's heading,
    // its side slip beyond the limit: the repeat, without side slip, holds no steering angle.
    struct {
        int vhclClass; // 2 motorcycle, else the car
        double v;
        bool learn;    // the preview learning of basic learning runs in the step
        double slip;   // the rejected step's side slip [deg]
    } cases[] = {{0, 12, false, 0}, {2, 10, false, 0}, {0, 20, true, 0}, {0, 12, false, 40}};
    for (auto cs : cases) {
        SCOPED_TRACE(cs.vhclClass * 10 + cs.learn + cs.slip * 100);
        LatHost::fill = [cs](tQORDrvParam *p) {
            if (cs.vhclClass == 2) {
                p->Knowl.Vhcl.Class = 2;
                p->Lat.RiderRollType = 3;
            }
        };
        auto run = [&](bool reject, LatStepResult *rejected) {
            LatStepResult r{};
            TestRoad road = TestRoad::bend(50, 60, 90, 200);
            Kinematic veh;
            veh.y = 0.5;
            veh.v = cs.v;
            EXPECT_EQ(start(road, veh), 0);
            drive(veh, 300, 0.01);
            const tQORDrvLat &L = d->Lat;
            auto step = [&](const Kinematic &at, int accepted, double dt, double slip = 0, double t = 3.01) {
                at.toHost(drv, t);
                drv->accepted = accepted;
                drv->vx = at.v * cos(at.psi + slip * M_PI / 180);
                drv->vy = at.v * sin(at.psi + slip * M_PI / 180);
                if (cs.vhclClass == 2) {
                    drv->vroll = dt > 0.01 ? 0.2 : 0;
                    drv->aroll = dt > 0.01 ? 1 : 0;
                }
                ASSERT_EQ(QORDrv_Eval(drv), 0);
                if (cs.learn) {
                    d->Prm.Adapt.ControllerDyn = 1;
                    d->LearnPhase = 600;
                    d->Lat.Curv = 0.015;
                    d->Lat.dy = at.y > veh.y ? -0.8 : 0.8; // inside the bend, or outside
                    d->dt = dt;
                    QORDrv_LatDynLearntPre(d);
                    d->Prm.Adapt.ControllerDyn = 0;
                    d->LearnPhase = 0;
                }
            };
            auto take = [&](LatStepResult &o) {
                o = LatStepResult{{drv->StWhlAngle, drv->StWhlAngleVel}, drv->StWhlTorque,
                                  {drv->RiderRoll[0], drv->RiderRoll[1], drv->RiderRoll[2]},
                                  L.LatDevPro, L.LatDevVelPro, L.CurvDDCFilt, L.CurvDDC, L.constp, L.TrqInt,
                                  L.tPreview, d->Prm.Knowl.Lat.tPreview, L.LearnState, L.LearnCount,
                                  L.tPreviewTarget,
                                  {L.tPreCorrCurv, L.tPreCorrCurvAve, L.tPreCorr, L.tPreviewDDC_Corr}, {},
                                  L.CurvLevel, L.vCurv, d->AS.tPreDynCorr, L.DriverType, L.ActState,
                                  L.iLimitSideSlip};
            };
            if (reject) {
                Kinematic off = veh;
                if (cs.vhclClass != 2) {
                    off.y += 0.3;
                    off.psi += 2 * M_PI / 180;
                }
                off.v += 3;
                step(off, 1, 0.02, cs.slip, cs.slip > 0 ? 3.015 : 3.01);
                take(*rejected);
                step(veh, 0, 0.01);
            } else {
                step(veh, 1, 0.01);
            }
            take(r);
            veh.steer(drv->StWhlAngle, 0.01);
            cycle++;
            drive(veh, 50, 0.01);
            r.Later[0] = drv->StWhlAngle;
            r.Later[1] = L.tPreCorrCurvAve;
            QORDrv_Finish(drv);
            drv = nullptr;
            return r;
        };
        LatStepResult bad{};
        const LatStepResult once = run(false, nullptr);
        const LatStepResult again = run(true, &bad);
        EXPECT_EQ(again.StWhl[0], once.StWhl[0]);
        EXPECT_EQ(again.StWhl[1], once.StWhl[1]);
        EXPECT_EQ(again.Trq, once.Trq);
        for (int k = 0; k < 3; k++) EXPECT_EQ(again.Roll[k], once.Roll[k]) << k;
        EXPECT_EQ(again.LatDevPro, once.LatDevPro);
        EXPECT_EQ(again.LatDevVelPro, once.LatDevVelPro);
        EXPECT_EQ(again.CurvDDCFilt, once.CurvDDCFilt);
        EXPECT_EQ(again.CurvDDC, once.CurvDDC);
        EXPECT_EQ(again.constp, once.constp);
        EXPECT_EQ(again.TrqInt, once.TrqInt);
        EXPECT_EQ(again.tPreview, once.tPreview);
        EXPECT_EQ(again.Knowl, once.Knowl);
        EXPECT_EQ(again.LearnState, once.LearnState);
        EXPECT_EQ(again.LearnCount, once.LearnCount);
        EXPECT_EQ(again.tPreviewTarget, once.tPreviewTarget);
        for (int k = 0; k < 4; k++) EXPECT_EQ(again.PreCorr[k], once.PreCorr[k]) << k;
        for (int k = 0; k < 2; k++) EXPECT_EQ(again.Later[k], once.Later[k]) << k;
        EXPECT_EQ(again.CurvLevel, once.CurvLevel);
        EXPECT_EQ(again.vCurv, once.vCurv);
        EXPECT_EQ(again.tPreDynCorr, once.tPreDynCorr);
        EXPECT_EQ(again.DriverType, once.DriverType);
        EXPECT_EQ(again.ActState, once.ActState);
        EXPECT_EQ(again.SideSlipState, once.SideSlipState);
        EXPECT_EQ(once.SideSlipState, SideSlipNone);
        if (cs.slip > 0) {
            EXPECT_EQ(bad.SideSlipState, SideSlipHold);
        }
        EXPECT_NE(bad.PreCorr[0], once.PreCorr[0]);
        if (cs.vhclClass == 2) {
            EXPECT_NE(bad.TrqInt, once.TrqInt);
            EXPECT_NE(bad.Roll[1], once.Roll[1]);
            EXPECT_NE(once.Roll[0], 0);
        } else {
            EXPECT_NE(bad.LatDevPro, once.LatDevPro);
            EXPECT_NE(bad.StWhl[0], once.StWhl[0]);
        }
        if (cs.learn) {
            EXPECT_NE(bad.tPreview, once.tPreview);
            EXPECT_NE(once.LearnState, PreLearnIdle);
        }
        QMsgs::start();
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
    drv->DriveMode = DriveDecel;
    EXPECT_EQ(QORDrv_GetSDV(drv, 0, &iv, &v), 0);
    EXPECT_EQ(v, 0);
    drv->DriveMode = DriveReverse;
    EXPECT_EQ(QORDrv_GetSDV(drv, 0, &iv, &v), 0);
    EXPECT_EQ(v, 4);
    drv->DriveMode = DriveOwn;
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
        EXPECT_EQ(d->Lat.TrqSteer.CompPhase, 0); // no request of the host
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
            if (tStart < 0 && d->Lat.ActState == ActReaction) tStart = t;
            if (d->Lat.ActState == ActReaction) {
                fReactMin = std::min(fReactMin, d->Lat.DriverType);
                fReactMax = std::max(fReactMax, d->Lat.DriverType);
            }
            if (tCorr < 0 && d->Lat.ActState == ActCorrecting) {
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


TEST_F(QORDrvLat, LessAccurateDriverLetsTheAngleRelaxTowardStraightAhead)
{
    // Accuracy 0.5: the correction value 50 k^4 + 2 = 5.125 and the start of its filter
    // 1 - 5.125. While the vehicle is off the course (no tolerated deviation, so the driver is
    // always correcting) the relaxation value settles at 5.125, and each cycle the angle filter
    // moves once more toward 0 with it: the two lags 0.1 T and 0.15 T of the angle smoothing.
    struct {
        double coef;
    } cases[] = {{0.5}, {0.0}, {1.0}};
    for (auto cs : cases) {
        SCOPED_TRACE(cs.coef);
        LatHost::fill = [cs](tQORDrvParam *p) { p->Lat.AccuracyCoef = cs.coef; };
        TestRoad road = TestRoad::straight(1500);
        Kinematic veh;
        veh.x = 10;
        veh.y = 1;
        veh.v = 15;
        ASSERT_EQ(start(road, veh), 0);
        const double k4 = pow(cs.coef, 4), corr = cs.coef > 0.999 ? 99 : 50 * k4 + 2;
        EXPECT_DOUBLE_EQ(d->Lat.AccuracyCoef_corr, corr);
        EXPECT_DOUBLE_EQ(d->Lat.AccuracyCoef_dyn, cs.coef > 0.999 ? 0 : 1 - corr);
        const double dt = 0.01;
        double over = 0, yAt3 = 0;
        for (int i = 1; i <= 2500; i++) {
            const tQORDrvTP f0 = d->Lat.fAngle; // becomes the committed state of this step
            veh.toHost(drv, ++cycle * dt);
            ASSERT_EQ(QORDrv_Eval(drv), 0);
            // (a rate limit left in this step shifts the filter: those steps are not by hand)
            if (fabs(d->Lat.dy) > 0 && d->Lat.LimitState == LimitFree && d->Lat.LimitsAcc.LimitState == LimitFree) {
                // by hand: the angle smoothing, then for the less accurate driver the relaxation
                // toward 0 with T = dyn, never below the correction value (dyn starts below it)
                const double x = d->Lat.StWhlAngleUnboundDesired, dyn = d->Lat.AccuracyCoef_dyn;
                const double h = d->dt; // the first step is longer, from the set-up's time
                double y1 = f0.y1 + (x - f0.y1) * h / (0.01 + h), y2 = f0.y2 + (x - f0.y2) * h / (0.015 + h);
                if (cs.coef < 0.999) {
                    const double T = std::max(corr, dyn);
                    y1 -= y1 * h / (0.1 * T + h);
                    y2 -= y2 * h / (0.15 * T + h);
                    if (i > 500) {
                        ASSERT_NEAR(dyn, corr, 1e-6 * corr) << i; // settled after 5 s
                    }
                }
                ASSERT_NEAR(d->Lat.Law.Unbound, y1 + 2 * (y1 - y2), 1e-12) << i;
            }
            veh.steer(drv->StWhlAngle, dt);
            over = std::max(over, -veh.y);
            if (i == 300) yAt3 = veh.y;
        }
        // the integrating law makes up for what the relaxation takes: back on the course
        // without swinging over, whatever the accuracy
        EXPECT_LT(fabs(veh.y), 0.01);
        EXPECT_LT(over, 0.05);
        EXPECT_LT(yAt3, 0.4);
        QORDrv_Finish(drv);
        drv = nullptr;
        QMsgs::start();
    }
}

TEST_F(QORDrvLat, FreeSteeringMotionIsDampedAndTheDampingRestsAtARateLimit)
{
    // Free motion: the damping term is the change of the unbound velocity plus a tenth of the
    // change of its acceleration, filtered with its time constant (which moves by 1 % a step
    // toward max(1, 10 |acc| / accMax)); the angle is the unbound one less dt times the term.
    // At the velocity limit the damping rests: term 0, time constant 10.
    struct {
        double velMax; // [deg/s]
        bool limited;
    } cases[] = {{500, false}, {5, true}};
    for (auto cs : cases) {
        SCOPED_TRACE(cs.velMax);
        LatHost::fill = [cs](tQORDrvParam *p) { p->Lat.StWhlAngleVelMax = cs.velMax * M_PI / 180; };
        TestRoad road = TestRoad::straight(1500);
        Kinematic veh;
        veh.x = 10;
        veh.y = 1.5;
        veh.v = 15;
        ASSERT_EQ(start(road, veh), 0);
        const tQORDrvLat &L = d->Lat;
        const double accMax = d->Prm.Lat.StWhlAngleAccMax;
        int free = 0, rest = 0;
        for (int i = 1; i <= 1500; i++) {
            const tQORDrvTP f0 = L.fDelta;
            const double c0 = L.Law.cDelta, a0 = L.Law.StWhl[0], v0 = L.Law.StWhl[1];
            const double vu0 = L.Law.VelUnbound, au0 = L.Law.AccUnbound;
            veh.toHost(drv, ++cycle * 0.01);
            ASSERT_EQ(QORDrv_Eval(drv), 0);
            const double h = d->dt;
            if (L.LimitState == LimitVelocity || L.LimitState == LimitAccel) {
                rest += L.LimitState == LimitVelocity; // (the first step may meet the acceleration limit)
                ASSERT_EQ(L.DeltaStWhlAngle, 0) << i;
                ASSERT_EQ(L.Law.cDelta, 10) << i;
            } else if (L.LimitState == LimitFree && L.LimitsAcc.LimitState == LimitFree && fabs(L.Law.StWhl[2]) < 0.99 * accMax) {
                free++;
                const double U = L.Law.Unbound;
                const double acc = ((U - a0) / h - v0) / h; // the free motion's, before the damping
                const double c = c0 + 0.01 * (std::max(1.0, 10 * fabs(acc) / accMax) - c0);
                ASSERT_NEAR(L.Law.cDelta, c, 1e-12 * c) << i;
                double u = 0.1 * (L.Law.AccUnbound - au0) + (L.Law.VelUnbound - vu0);
                if (fabs(u) < 1e-8) u = 0;
                const double y1 = f0.y1 + (u - f0.y1) * h / (c + h), y2 = f0.y2 + (y1 - f0.y2) * h / (c / 2 + h);
                ASSERT_NEAR(L.DeltaStWhlAngle, 2 * y1 - y2, 1e-9 * (1 + fabs(2 * y1 - y2))) << i;
                ASSERT_NEAR(L.Law.StWhl[0], U - h * L.DeltaStWhlAngle, 1e-15) << i;
                ASSERT_DOUBLE_EQ(drv->StWhlAngle, L.Law.StWhl[0]) << i;
            }
            veh.steer(drv->StWhlAngle, 0.01);
        }
        EXPECT_GT(free, 500);
        if (cs.limited) EXPECT_GT(rest, 20);
        else EXPECT_EQ(rest, 0);
        EXPECT_LT(fabs(veh.y), 0.05); // and the driver is back on the course
        QORDrv_Finish(drv);
        drv = nullptr;
        QMsgs::start();
    }
}

TEST_F(QORDrvLat, OnlinePreviewLearningMovesThePreviewTimeTowardItsTarget)
{
    // Basic learning, phase 600: entering a bend (|Curv| above its 0.1 s filter, below 0.05 1/m)
    // more than 2 % of max(25 m/s, v) outside it, the preview time falls toward 90 % of itself;
    // inside, it rises toward itself + 0.1 s; at 0.25 s per second from the value of the last
    // accepted step, until the target is passed. The knowledge follows; a repeated step gives
    // the same; once neither outside nor inside, the learning is idle again.
    struct {
        double curv, dy, v;
        int phase, offCourse;
        int dir; // expected: -1 down, +1 up, 0 no learning step
    } cases[] = {
        {0.02, 0.6, 20, 600, 0, -1},   // left bend, left of the course: outside
        {-0.02, -0.6, 20, 600, 0, -1}, // the mirror
        {0.02, -0.6, 20, 600, 0, 1},   // inside
        {-0.02, 0.6, 20, 600, 0, 1},
        {0.02, 0.55, 30, 600, 0, 0},   // 0.55 m is within 2 % of 30 m/s
        {0.02, 0.4, 20, 600, 0, 0},    // within 2 % of 25 m/s
        {0.02, 2.5, 20, 600, 0, 0},    // beyond 2 m no learning step starts
        {0.06, 0.6, 20, 600, 0, 0},    // a tight bend
        {0.0005, 0.6, 20, 600, 0, 0},  // hardly a bend
        {0.02, 0.6, 20, 500, 0, 0},    // another phase
        {0.02, 0.6, 20, 600, 2, 0},    // off course
    };
    for (auto cs : cases) {
        SCOPED_TRACE(testing::Message() << cs.curv << " " << cs.dy << " " << cs.v << " " << cs.phase);
        QMsgs::start();
        TestRoad road = TestRoad::straight(300);
        Kinematic veh;
        veh.x = 10;
        ASSERT_EQ(start(road, veh), 0);
        tQORDrvLat &L = d->Lat;
        const double t0 = L.tPreview;
        ASSERT_EQ(t0, 1.2);
        d->Prm.Adapt.ControllerDyn = 1;
        d->Prm.OperatingMode = 1001;
        d->LearnPhase = cs.phase;
        L.OffCourse = cs.offCourse;
        L.Curv = cs.curv;
        L.dy = cs.dy;
        d->vact = cs.v;
        d->dt = 0.01;
        const double target = cs.dir < 0 ? 0.9 * t0 : t0 + 0.1;
        int n = 0, steps = 0;
        for (; n < 200; n++) {
            d->t = 1 + 0.01 * n;
            d->Accepted = 1;
            const double before = L.tPreview;
            QORDrv_LatDynLearntPre(d);
            const double once = L.tPreview;
            d->Accepted = 0; // the host evaluates the step again
            QORDrv_LatDynLearntPre(d);
            ASSERT_EQ(L.tPreview, once) << n;
            if (L.tPreview != before) {
                steps++;
                ASSERT_NEAR(L.tPreview - before, cs.dir * 0.25 * 0.01, 1e-12) << n;
            }
            ASSERT_EQ(d->Prm.Knowl.Lat.tPreview, L.tPreview);
            if (L.LearnState == PreLearnDone) break;
        }
        if (cs.dir) {
            EXPECT_EQ(L.LearnState, PreLearnDone);
            EXPECT_EQ(L.LearnCount, cs.dir);
            // passed within the last step: 0.12 s or 0.1 s at 0.0025 s a step (one more where
            // the sum rounds to just short of the target)
            const int want = cs.dir < 0 ? 48 : 40;
            EXPECT_GE(steps, want);
            EXPECT_LE(steps, want + 1);
            EXPECT_LE(cs.dir * (target - L.tPreview), 1e-12);
            EXPECT_LT(cs.dir * (L.tPreview - target), 0.0025 + 1e-12);
            EXPECT_EQ(QMsgs::count(1, "QORDrv_LatDynLearntPre"), 1);
            EXPECT_EQ(QMsgs::count(1, cs.dir < 0 ? "QORDrv_LatDynLearntPre: --- t=1.000000, tPreviewNew=1.080000, tPreview=1.200000"
                                                 : "QORDrv_LatDynLearntPre: +++ t=1.000000, tPreviewNew=1.300000, tPreview=1.200000"),
                      1);
            // back between the limits: idle again, the learnt time stays
            const double learnt = L.tPreview;
            L.dy = 0;
            d->t += 0.01;
            d->Accepted = 1;
            QORDrv_LatDynLearntPre(d);
            EXPECT_EQ(L.LearnState, PreLearnIdle);
            EXPECT_EQ(L.tPreview, learnt);
        } else {
            EXPECT_EQ(steps, 0);
            EXPECT_EQ(L.LearnState, PreLearnIdle);
            EXPECT_EQ(L.tPreview, t0);
            EXPECT_EQ(QMsgs::count(1, "QORDrv_LatDynLearntPre"), 0);
        }
        d->Prm.Adapt.ControllerDyn = 0;
        d->Prm.OperatingMode = 0;
        d->LearnPhase = 0;
        QORDrv_Finish(drv);
        drv = nullptr;
    }
}

TEST_F(QORDrvLat, CurvatureLevelRisesAheadOfABendAndIsHeldAfterIt)
{
    // Straight 150 m, a left bend of 50 m radius over 90 deg, straight. The level's target is
    // max(far curvature w, curvature ahead) weighted with min(1, vx / 25 km/h), w taken
    // max(dsPreview, 5 vact) ahead. Its filter: 0.01 s while the level is below that maximum,
    // 100 s while w is not above its 0.5 s filter and the driven curvature grew or it or the
    // curvature ahead is below half the level, else 1 s. By hand every cycle; the level rises
    // before the bend and is the bend's curvature in it.
    struct {
        double v;
    } cases[] = {{12}, {25 / 3.6 / 2}};
    for (auto cs : cases) {
        SCOPED_TRACE(cs.v);
        TestRoad road = TestRoad::bend(150, 50, 90, 600);
        Kinematic veh;
        veh.x = 10;
        veh.v = cs.v;
        ASSERT_EQ(start(road, veh), 0);
        const tQORDrvLat &L = d->Lat;
        const double weight = std::min(1.0, cs.v / (25 / 3.6)), sEnd = 150 + 50 * M_PI / 2;
        const double look = std::max(5 * cs.v, 2 * 1.2 * cs.v); // 5 vact, or the preview distance
        double before = -1, early = -1, arcMin = 1, arcMax = 0, kdd = 0;
        int hint = 0, nT[3] = {0, 0, 0};
        const int n = (int)((sEnd + 100) / cs.v / 0.01);
        for (int i = 1; i <= n; i++) {
            const tQORDrvTP f0 = L.fCurvLevel, g0 = L.fCurvFar;
            const double s0 = d->sAct, ds = L.dsPreview, kAhead = L.Curv, kd = L.CurvDDC;
            veh.toHost(drv, ++cycle * 0.01);
            ASSERT_EQ(QORDrv_Eval(drv), 0);
            const double h = d->dt;
            const double w = fabs(QORDrv_SDCGetCurv(d->Road, &hint, s0 + std::max(fabs(ds), 5 * d->vact), 1));
            const double k = std::max(w, fabs(kAhead));
            const double lvl0 = 2 * f0.y1 - f0.y2, far0 = 2 * g0.y1 - g0.y2;
            int b = 2;
            double T = 1;
            if (lvl0 < k) T = 0.01, b = 0;
            else if (w <= far0 && (fabs(kd) > fabs(kdd) || fabs(kd) < 0.5 * lvl0 || fabs(kAhead) < 0.5 * lvl0)) T = 100, b = 1;
            nT[b]++;
            const double x = k * std::clamp(d->AS.vx_l / 6.944444, 0.0, 1.0);
            const double y1 = f0.y1 + (x - f0.y1) * h / (T + h), y2 = f0.y2 + (y1 - f0.y2) * h / (T / 2 + h);
            ASSERT_NEAR(L.CurvLevel, 2 * y1 - y2, 1e-12) << i;
            kdd = kd;
            veh.steer(drv->StWhlAngle, 0.01);
            const double lv = L.CurvLevel;
            if (d->sAct < 150 - look - 20) before = std::max(before, lv);
            if (cs.v > 10 && early < 0 && d->sAct > 150 - 40) early = lv; // 40 m before the bend
            if (d->sAct > 150 + 30 && d->sAct < sEnd - 30) {
                arcMin = std::min(arcMin, lv);
                arcMax = std::max(arcMax, lv);
            }
        }
        if (weight < 1) {
            // the weighted level never reaches the curvature: it follows at once throughout
            EXPECT_EQ(nT[1] + nT[2], 0);
        } else {
            for (int b = 0; b < 3; b++) EXPECT_GT(nT[b], 0) << b;
        }
        EXPECT_LT(before, 1e-4);
        // (the course's curvature in the arc is that of its smoothing spline: 1/50 within 5 %)
        EXPECT_NEAR(arcMin, 0.02 * weight, 0.05 * 0.02 * weight);
        EXPECT_NEAR(arcMax, 0.02 * weight, 0.05 * 0.02 * weight);
        if (cs.v > 10) {
            EXPECT_NEAR(early, 0.02, 0.05 * 0.02);
        }
        QORDrv_Finish(drv);
        drv = nullptr;
        QMsgs::start();
    }
}

TEST_F(QORDrvLat, SwingingTrailerMakesTheDriverLookFurtherAhead)
{
    // On a straight at 20 m/s the host reports a swing: the measured steering reverses its
    // velocity at 28.6 deg with 172 deg/s^2 while the lateral acceleration grows to 1 m/s^2
    // against it. The stabilisation starts (reported), for 2 s the preview target takes an extra
    // time growing by 0.01 s a sample up to 3 s in all, then the extra time is used up at the same
    // rate and the end is reported. Hard braking within the last 5 s, driving at the limit or the
    // lite lateral control suppress it.
    enum { None, Braked, MaxSpeed, Lite };
    struct {
        int cause;
        bool starts;
    } cases[] = {{None, true}, {Braked, false}, {MaxSpeed, false}, {Lite, false}};
    for (auto cs : cases) {
        SCOPED_TRACE(cs.cause);
        QMsgs::start();
        TestRoad road = TestRoad::straight(2000);
        Kinematic veh;
        veh.x = 10;
        veh.v = 20;
        ASSERT_EQ(start(road, veh), 0);
        d->Prm.Knowl.Vhcl.t_TPacc = 0; // the host's accelerations pass unfiltered
        d->Prm.Knowl.Vhcl.xJerkMax = d->Prm.Knowl.Vhcl.yJerkMax = 0;
        if (cs.cause == MaxSpeed) d->Prm.Long.DrivMaxSpeed = 1;
        const tQORDrvLat &L = d->Lat;
        const int kSwing = 300, dtS = 100; // the swing at 3 s
        double T0 = 0, Tmax = 0, tOn = -1, tFade = -1, tOff = -1;
        drive(veh, 800, 0.01, nullptr);
        cycle = 0; // (drive() counts on from here)
        for (int i = 1; i <= 900; i++) {
            const double t = 8 + 0.01 * i;
            veh.toHost(drv, t);
            drv->Drvlite_lat = cs.cause == Lite && i > kSwing - 50;
            if (cs.cause == Braked && i == kSwing - dtS) drv->ax = -20; // 1 s before
            if (i == kSwing - 1) drv->Steer[1] = 0.3;
            if (i == kSwing) {
                drv->Steer[0] = 0.5;
                drv->Steer[1] = -0.3;
                drv->Steer[2] = -3;
                drv->ay = -1;
            }
            ASSERT_EQ(QORDrv_Eval(drv), 0);
            drv->Steer[0] = drv->Steer[1] = drv->Steer[2] = 0;
            veh.steer(drv->StWhlAngle, 0.01);
            if (i == kSwing - 1) T0 = L.tPreviewDDC_Corr;
            Tmax = std::max(Tmax, L.tPreviewDDC_Corr);
            if (tOn < 0 && L.TrailerStab == TrailerStabActive) tOn = t;
            if (tOn > 0 && tFade < 0 && L.TrailerStab == TrailerStabEnding) tFade = t;
            if (tFade > 0 && tOff < 0 && L.TrailerStab == TrailerStabOff) tOff = t;
        }
        drv->Drvlite_lat = 0;
        if (cs.starts) {
            EXPECT_EQ(QMsgs::count(100, "Trailer stabilisation actived (t=11.000000, s="), 1);
            EXPECT_EQ(QMsgs::count(100, "Trailer stabilisation finished -> deactived"), 1);
            EXPECT_NEAR(tOn, 8 + 0.01 * kSwing, 1e-9);
            EXPECT_NEAR(tFade - tOn, 2, 0.015); // the end time 2 s after the last accepted step
            EXPECT_EQ(Tmax, 3);
            // the extra time rose by 0.01 a sample until the target reached 3 s: used up in as many
            // (every step of 0.01 s takes its sample, whatever its times round to)
            EXPECT_NEAR(tOff - tFade, 3 - T0, 0.025);
            EXPECT_GT(T0, 1.5);
            EXPECT_LT(fabs(veh.y), 0.1);
        } else {
            EXPECT_EQ(QMsgs::count(100, "Trailer stabilisation"), 0);
            EXPECT_LT(tOn, 0);
            EXPECT_LT(Tmax, 3);
        }
        QORDrv_Finish(drv);
        drv = nullptr;
    }
}

TEST_F(QORDrvLat, CurvatureLimitTakesThePlannedSpeedAtThePreviewPoint)
{
    // The desired curvature is limited to 2 max(vPro^2 |Curv|, aymax, |ay_l|) / vx_l^2: vPro and
    // aymax those of the longitudinal control (its speed planned at its preview point and its
    // lateral limit); a driver that does not drive the pedals, or has neither a speed profile
    // nor a velocity function to plan from, plans no speed: its own speed and lateral limit.
    // On a circle of 50 m the target point asks for 1/50, more than each
    // limit below; the curvature filter started at the expected limit stays there exactly when
    // the limit is the one expected.
    struct {
        bool lon;
        int mode; // longitudinal control mode: 2 an external velocity function, 0 the profile
        double vPro, aymaxLong;
        double K; // expected limit at vx_l = vact = 20 m/s, Curv 0.001, ay_l 0, Acc.ayMax 0.01
    } cases[] = {
        {true, 2, 30, 0.01, 2 * 900 * 0.001 / 400},  // the planned speed
        {true, 2, 5, 0.5, 2 * 0.5 / 400},            // the planned lateral limit
        {false, 2, 30, 0.5, 2 * 400 * 0.001 / 400},  // no pedals: its own speed
        {true, 0, 30, 0.5, 2 * 400 * 0.001 / 400},   // no speed profile (here): nothing planned
    };
    for (auto cs : cases) {
        SCOPED_TRACE(cs.K);
        LatHost::fill = [](tQORDrvParam *p) { p->Course.LapDriving = 1; };
        TestRoad road = TestRoad::circle(50, true);
        Kinematic veh;
        veh.y = -50;
        veh.v = 20;
        ASSERT_EQ(start(road, veh), 0);
        drive(veh, 1000, 0.01, [&](int i) { if (i % 100 == 0) printf("%d dy %g off %d ss %d K? tpre %g curvddc %g\n", i, d->Lat.dy, d->Lat.OffCourse, d->Lat.iLimitSideSlip, d->Lat.tPreviewDDC, d->Lat.CurvDDC); });
        ASSERT_LT(fabs(d->Lat.dy), 0.5); // near the circle: the target point asks for about 1/50
        d->Prm.Acc.ayMax = 0.01;
        // the driver plans its own profile at the set-up; the cases are about one given here or none
        QORDrv_SpDelete(d->Road->SpV);
        d->Road->SpV = nullptr;
        drv->LongDynActive = cs.lon;
        d->Long.ControlMode = cs.mode;
        d->Long.vPro = cs.vPro;
        d->Long.aymax = cs.aymaxLong;
        d->Lat.Curv = 0.001;
        d->AS.ay_l = 0;
        d->AS.vx_l = d->vact = 20;
        d->Accepted = 0; // the filter evaluates from its committed state, set to the limit
        QORDrv_TPInit(&d->Lat.fCurvDDC, cs.K);
        QORDrv_LatDynDDCEval(d);
        EXPECT_NEAR(d->Lat.CurvDDCFilt, cs.K, 1e-15);
        QORDrv_Finish(drv);
        drv = nullptr;
        QMsgs::start();
    }
}

TEST_F(QORDrvLat, LiteLateralTaskFollowsItsLateralAccelerationRamp)
{
    // A lite lateral task: a cosine ramp of the lateral acceleration from 0 at 2 s to a at 4 s.
    // The driver steers by the error against it and leaves the course: the kinematic car ends
    // on a circle with v^2 / R = a, its wheel at atan(l a / v^2). No off-course manoeuvre starts
    // (there is no course to keep). Back to the course, vehicle and preview point are assigned
    // where the car is.
    struct {
        double a, v;
    } cases[] = {{3, 15}, {-2, 10}};
    for (auto cs : cases) {
        SCOPED_TRACE(cs.a);
        TestRoad road = TestRoad::straight(1500);
        Kinematic veh;
        veh.x = 10;
        veh.v = cs.v;
        ASSERT_EQ(start(road, veh), 0);
        drive(veh, 100, 0.01);
        tQORDrvTask task{};
        task.Mode = 1;
        task.StartTime = 2;
        task.EndTime = 4;
        task.EndValue = cs.a;
        ASSERT_EQ(QORDrv_IniTaskLad(drv, &task), 0);
        ASSERT_EQ(d->LatControlMode, LatFollowAy);
        double ayMin = 1e9, ayMax = -1e9, dMin = 1e9, dMax = -1e9;
        drive(veh, 1100, 0.01, [&](int i) {
            if (i > 700) { // from 8 s on
                const double ay = veh.v * veh.vyaw, delta = drv->StWhlAngle / veh.ratio;
                ayMin = std::min(ayMin, ay);
                ayMax = std::max(ayMax, ay);
                dMin = std::min(dMin, delta);
                dMax = std::max(dMax, delta);
            }
        });
        EXPECT_NEAR(ayMin, cs.a, 0.02 * fabs(cs.a));
        EXPECT_NEAR(ayMax, cs.a, 0.02 * fabs(cs.a));
        const double want = atan(veh.l * cs.a / (cs.v * cs.v));
        EXPECT_NEAR(dMin, want, 0.02 * fabs(want));
        EXPECT_NEAR(dMax, want, 0.02 * fabs(want));
        EXPECT_GT(fabs(veh.y), 20); // well off the course
        EXPECT_EQ(d->Lat.OffCourse, OffCourseNone);
        EXPECT_EQ(QMsgs::count(100, "Off course"), 0);
        // back to the course: taken up where the car is
        task = tQORDrvTask{};
        ASSERT_EQ(QORDrv_IniTaskLad(drv, &task), 0);
        ASSERT_EQ(d->Lite.LatReinit, ReinitCourse);
        veh.toHost(drv, ++cycle * 0.01);
        ASSERT_EQ(QORDrv_Eval(drv), 0);
        EXPECT_EQ(d->Lite.LatReinit, ReinitNone);
        EXPECT_EQ(d->LatControlMode, LatFollowCourse);
        EXPECT_NEAR(d->sAct, veh.x, 1e-3);
        EXPECT_NEAR(d->Lat.dy, veh.y, 1e-3);
        QORDrv_Finish(drv);
        drv = nullptr;
        QMsgs::start();
    }
}

// The host's course function of the lite lateral task: a left circle of radius R starting at
// the origin along x (centre (0, R)); s measured along it from there.
struct FcnCircle {
    double R;
    static int fcn(void *data, tQORDrvCourseFcnRec *r)
    {
        const double R = static_cast<FcnCircle *>(data)->R, a = r->s / R;
        r->x = R * sin(a), r->y = R - R * cos(a);
        r->dx = cos(a), r->dy = sin(a);
        r->curv = 1 / R;
        return 0;
    }
};

TEST_F(QORDrvLat, LiteLateralTaskFollowsTheHostsCourseFunction)
{
    // On a straight course the host hands a course function over: a circle leaving the course
    // at the car. The driver takes it up at the car's course coordinate and keeps the circle
    // within 5 cm with the wheel at atan(l / R); its coordinate on the function grows with the
    // distance driven; no off-course manoeuvre starts for leaving the straight.
    struct {
        double R, v;
    } cases[] = {{60, 12}, {40, 8}};
    for (auto cs : cases) {
        SCOPED_TRACE(cs.R);
        TestRoad road = TestRoad::straight(1500);
        Kinematic veh;
        veh.v = cs.v;
        ASSERT_EQ(start(road, veh), 0);
        FcnCircle circle{cs.R};
        tQORDrvTask task{};
        task.Mode = 2;
        task.CourseFcn = FcnCircle::fcn;
        task.CourseObj = &circle;
        ASSERT_EQ(QORDrv_IniTaskLad(drv, &task), 0);
        double dMax = 0, aMin = 1e9, aMax = -1e9, dist = 0;
        const int n = 3000;
        drive(veh, n, 0.01, [&](int i) {
            dist += veh.v * 0.01;
            if (i > 1500) {
                dMax = std::max(dMax, fabs(hypot(veh.x, veh.y - cs.R) - cs.R));
                const double delta = drv->StWhlAngle / veh.ratio;
                aMin = std::min(aMin, delta);
                aMax = std::max(aMax, delta);
            }
        });
        EXPECT_EQ(d->Lite.LatReinit, ReinitNone);
        EXPECT_LT(dMax, 0.05);
        const double want = atan(veh.l / cs.R);
        EXPECT_NEAR(aMin, want, 0.01 * want);
        EXPECT_NEAR(aMax, want, 0.01 * want);
        EXPECT_NEAR(d->AS.sact1, dist, 0.01 * dist);
        EXPECT_NEAR(d->Lat.dy, -(hypot(veh.x, veh.y - cs.R) - cs.R), 0.01); // against the function
        EXPECT_EQ(QMsgs::count(100, "Off course"), 0);
        EXPECT_EQ(QMsgs::count(311), 0);
        QORDrv_Finish(drv);
        drv = nullptr;
        QMsgs::start();
    }
}

TEST_F(QORDrvLat, TrailerCombinationSteersByCurvatureAndTrailerAngle)
{
    // Vehicle class 33 ignores the gain and steers 50 ((3 - y) CurvDDC + TrailerAngle), y the
    // lateral deviation (toward the inside of the bend), at most 2.5 m, filtered with 20 s; its
    // prognosis and lead times are 0. By hand every cycle, beside a straight.
    struct {
        double y0, trailer;
    } cases[] = {{0.5, 0.02}, {-1.0, -0.01}, {4.0, 0}};
    for (auto cs : cases) {
        SCOPED_TRACE(cs.y0);
        LatHost::fill = [](tQORDrvParam *p) { p->Knowl.Vhcl.Class = 33; };
        TestRoad road = TestRoad::straight(1500);
        Kinematic veh;
        veh.x = 50;
        veh.y = cs.y0;
        veh.v = 10;
        ASSERT_EQ(start(road, veh), 0);
        const tQORDrvLat &L = d->Lat;
        int checked = 0;
        for (int i = 1; i <= 500; i++) {
            const tQORDrvTP f0 = L.fdy33;
            veh.toHost(drv, ++cycle * 0.01);
            drv->TrailerAngle = cs.trailer;
            ASSERT_EQ(QORDrv_Eval(drv), 0);
            const double h = d->dt, y = std::min(2.5, L.Curv < 0 ? -L.dy : L.dy);
            const double y1 = f0.y1 + (y - f0.y1) * h / (20 + h), y2 = f0.y2 + (y1 - f0.y2) * h / (10 + h);
            const double want = 50 * ((3 - (2 * y1 - y2)) * L.CurvDDC + cs.trailer);
            if (fabs(want) < L.StWhlAngleMax) {
                checked++;
                ASSERT_NEAR(drv->StWhlAngle, want, 1e-12) << i;
            }
            ASSERT_EQ(L.tYawPro, 0);
            ASSERT_EQ(L.tPreDyn, 0);
            ASSERT_NEAR(L.Curv33Change, 0, 1e-8); // a straight: no change of curvature ahead
            veh.steer(drv->StWhlAngle, 0.01);
        }
        EXPECT_GT(checked, 400);
        QORDrv_Finish(drv);
        drv = nullptr;
        QMsgs::start();
    }
}

TEST_F(QORDrvLat, SideslipLimitIsLeftToTheSlipReductionWhileItActs)
{
    // At 30 km/h along the course the host reports a side slip of 12 deg (limit 10 deg: 20 %
    // beyond it) for 1 s, then -2 deg. With straight wheels the driver holds the steering angle
    // at 1.2 * 10 deg (state 1) and ends at the sign change (I). While the slip reduction of the
    // longitudinal control acts, the lateral control starts no limit of its own.
    struct {
        int asr;
    } cases[] = {{0}, {1}};
    for (auto cs : cases) {
        SCOPED_TRACE(cs.asr);
        QMsgs::start();
        TestRoad road = TestRoad::straight(800);
        Kinematic veh;
        veh.x = 10;
        veh.v = 30 / 3.6;
        ASSERT_EQ(start(road, veh), 0);
        drive(veh, 100, 0.01);
        int state = 0;
        double lim = 0;
        for (int i = 1; i <= 200; i++) {
            veh.toHost(drv, ++cycle * 0.01);
            drv->vy = veh.v * tan((i <= 100 ? 12 : -2) * M_PI / 180); // heading along x
            d->Long.ASRActive = cs.asr;
            ASSERT_EQ(QORDrv_Eval(drv), 0);
            veh.steer(drv->StWhlAngle, 0.01);
            if (d->Lat.iLimitSideSlip > SideSlipNone) {
                state = d->Lat.iLimitSideSlip;
                lim = d->Lat.St_LimitSideSlip;
            }
        }
        d->Long.ASRActive = 0;
        if (cs.asr) {
            EXPECT_EQ(state, 0);
            EXPECT_EQ(QMsgs::count(100, "Sideslip limit"), 0);
        } else {
            EXPECT_EQ(state, 1);
            EXPECT_NEAR(lim, 1.2 * 10 * M_PI / 180, 1e-12);
            EXPECT_EQ(QMsgs::count(100, "Sideslip limit detected"), 1);
            EXPECT_EQ(QMsgs::count(100, "Sideslip limit maneuver finished"), 1);
            EXPECT_EQ(QMsgs::count(100, "deg). (I) "), 1);
            EXPECT_NE(d->Lat.iLimitSideSlip, SideSlipHold);
        }
        QORDrv_Finish(drv);
        drv = nullptr;
    }
}

TEST_F(QORDrvLat, PreviewCorrectionIsAveragedOverHalfASecond)
{
    // Into and out of a clothoid bend the curvature correction of the preview time falls below
    // 2 and comes back. Its windowed minimum is averaged over the last 0.5 s: samples lie within
    // [1, 2], so the average moves by at most 1 * 0.01 / 0.5 = 0.02 a sample of 0.01 s, and after
    // 0.5 s of equal minima it is that minimum.
    TestRoad road = TestRoad::clothoid(150, 50, 50, 60, 400);
    Kinematic veh;
    veh.x = 10;
    veh.v = 15;
    ASSERT_EQ(start(road, veh), 0);
    const tQORDrvLat &L = d->Lat;
    double prev = L.tPreCorrCurvAve, stepMax = 0, aveMin = 2, sampleMin = 2;
    drive(veh, 3000, 0.01, [&](int) {
        stepMax = std::max(stepMax, fabs(L.tPreCorrCurvAve - prev));
        prev = L.tPreCorrCurvAve;
        aveMin = std::min(aveMin, L.tPreCorrCurvAve);
        sampleMin = std::min(sampleMin, L.tPreCorrCurv);
        ASSERT_GE(L.tPreCorrCurv, 1);
        ASSERT_LE(L.tPreCorrCurv, 2);
    });
    EXPECT_LT(sampleMin, 1.8); // the bend did lower the correction
    EXPECT_LT(aveMin, 1.8);
    EXPECT_GT(stepMax, 0.005);
    EXPECT_LE(stepMax, 0.02 * (1 + 1e-9));
    EXPECT_NEAR(L.tPreCorrCurvAve, 2, 1e-9); // long on the straight after it
}

TEST_F(QORDrvLat, ControllerStartedAnewLooksForItsPreviewMinimumOnlySinceItsStart)
{
    // Started anew in the middle of a run (as a learning run does on its next test road), the
    // controller's window of the preview correction (at least 2 tPreview, here 2 s) reaches back
    // before its first sample: the window begins at the start, and nothing is asked of the
    // time before it.
    TestRoad road = TestRoad::straight(2000);
    Kinematic veh;
    veh.x = 10;
    veh.v = 15;
    ASSERT_EQ(start(road, veh), 0);
    d->Lat.tPreview = d->Prm.Knowl.Lat.tPreview = 1;
    drive(veh, 800, 0.01);
    const double t0 = d->t;
    ASSERT_EQ(QORDrv_LatDynInitCont(d), 0);
    EXPECT_EQ(d->Lat.tPreCorrStart, t0);
    drive(veh, 300, 0.01);
    EXPECT_EQ(QMsgs::count(327), 0);
    EXPECT_NEAR(d->Lat.tPreCorrCurvAve, 2, 1e-9) << "a straight: no correction";
}

} // namespace


TEST_F(QORDrvLat, TakesTheSteeringOverFromTheHostAfterASineWithoutRunningAway)
{
    // At 22 m/s on a straight the host steers one period of a sine (10 deg at 0.5 Hz, 1 ms
    // steps) while the lateral control is passive, then hands over as the sine ends at its
    // steepest. The law starts from the measured angle; before, its delayed histories held the
    // sine's last 10 ms and replayed them, and the wheel ran away at the acceleration limit.
    TestRoad road = TestRoad::straight(3000);
    Kinematic veh;
    veh.x = 10;
    veh.v = 22;
    ASSERT_EQ(start(road, veh), 0);
    constexpr double dt = 0.001, A = 10 * M_PI / 180, w = M_PI;
    drive(veh, 1000, dt);
    drv->passive_lat = 1;
    for (int i = 1; i <= 2000; i++) {
        const double ts = i * dt;
        veh.toHost(drv, ++cycle * dt);
        drv->Steer[0] = A * std::sin(w * ts);
        drv->Steer[1] = A * w * std::cos(w * ts);
        drv->Steer[2] = -A * w * w * std::sin(w * ts);
        ASSERT_EQ(QORDrv_Eval(drv), 0);
        veh.steer(drv->Steer[0], dt);
    }
    ASSERT_GT(std::fabs(veh.y), 0.2) << "the sine moved the car off the course";
    drv->passive_lat = 0;
    double prev = drv->Steer[0], worstRate = 0, worstAngle = 0;
    const double velMax = d->Prm.Lat.StWhlAngleVelMax;
    drive(veh, 6000, dt, [&](int) {
        worstRate = std::max(worstRate, std::fabs(drv->StWhlAngle - prev) / dt);
        worstAngle = std::max(worstAngle, std::fabs(drv->StWhlAngle));
        prev = drv->StWhlAngle;
    });
    EXPECT_LT(worstRate, velMax);
    EXPECT_LT(worstAngle, 0.5) << "a correction of a few decimetres, not a runaway";
    EXPECT_LT(std::fabs(veh.y), 0.1) << "back on the course";
}

namespace {

// On the circle of 100 m with its speed rising at 0.2 m/s^2 from 15 m/s the car
// (QORDrvTestCarSlip: side slip 3.5 deg at its limit of 7 m/s^2, understeer), settled after
// 10 s, runs within 0.3 m of the course up to 90 % of its limit, and within 0.1 m up to
// 6 m/s^2. The driver steers along the direction the car moves in: planned along its heading,
// the course point lay the side slip angle times the preview distance beside the car's path,
// and the car ran outside the course by more than a metre at 6 m/s^2. At the limit the driver
// reports once that the car cannot follow the course (the lateral acceleration it gives, what
// he steers for, how far outside it runs), not before.
TEST_F(QORDrvLat, HoldsTheCircleUpToTheGripLimitAndReportsWhereTheCarCannotFollow)
{
    const double R = 100;
    TestRoad road = TestRoad::circle(R, true);
    QORDrvTestCarSlip veh;
    veh.y = -R;
    veh.v = 15;
    LatHost::fill = [](tQORDrvParam *p) { p->Course.LapDriving = 1; };
    Kinematic start0 = veh;
    ASSERT_EQ(start(road, start0), 0);
    double dev90 = 0, dev6 = 0, ayFirstReport = -1;
    int reports = 0;
    for (int i = 1; i <= 8000 && veh.v * veh.v / R < 1.1 * veh.ayMax; i++) {
        veh.v = 15 + 0.2 * 0.01 * i;
        veh.toHost(drv, ++cycle * 0.01);
        ASSERT_EQ(QORDrv_Eval(drv), 0) << "cycle " << i;
        veh.steer(drv->StWhlAngle, 0.01);
        const double dev = fabs(hypot(veh.x, veh.y) - R);
        if (i > 1000 && veh.ayNow <= 0.9 * veh.ayMax) dev90 = std::max(dev90, dev);
        if (i > 1000 && veh.ayNow <= 6) dev6 = std::max(dev6, dev);
        const int n = QMsgs::count(200, "The car cannot follow the course at its grip limit");
        if (n > reports && ayFirstReport < 0) ayFirstReport = veh.v * veh.v / R;
        reports = n;
    }
    EXPECT_LT(dev90, 0.3) << "farthest from the course up to 90 % of the limit [m]";
    EXPECT_LT(dev6, 0.1) << "farthest from the course up to 6 m/s^2 [m]";
    EXPECT_EQ(reports, 1);
    EXPECT_GT(ayFirstReport, veh.ayMax) << "what the course needed at the report [m/s^2]";
    EXPECT_LT(ayFirstReport, 1.1 * veh.ayMax);
}

// Steered by the pylon gates of a double lane change after ISO 3888-2 alone, at 40 and 50 km/h,
// the car (kinematic, 1.83 m wide, 2.325 m ahead of its reference point and 2.425 m behind it)
// keeps its outline clear of every cone, and runs within 0.15 m of its course from the first gate
// to the last. Within a pylon course the driver looks half as far ahead as on the road: with his
// full preview he cut the lane changes of the course by 0.25 m and more and ran over the cones at
// the exit of section 1 and the entry of section 3.
TEST_F(QORDrvLat, DrivesThroughTheConesOfADoubleLaneChange)
{
    for (double v : {40 / 3.6, 50 / 3.6}) {
        SCOPED_TRACE(v * 3.6);
        TestRoad road = TestRoad::straight(400);
        road.pylons = Iso3888_2::pylons();
        LatHost::fill = [](tQORDrvParam *p) {
            auto &V = p->Knowl.Vhcl;
            V.Drv2CarEndFront = 2.325, V.Drv2CarEndRear = 2.425;
            V.Drv2CarEndLeft = V.Drv2CarEndRight = Iso3888_2::CarWidth / 2;
            p->Knowl.Lat.tPreview = 0.73; // as the example car's driver has it
            p->Learn.Remember = 1;
        };
        Kinematic veh;
        veh.x = 20;
        veh.v = v;
        ASSERT_EQ(start(road, veh), 0);
        Iso3888_2::Clearance c(2.325, 2.425, Iso3888_2::CarWidth / 2);
        double dev = 0;
        drive(veh, (int)(180 / v / 0.01), 0.01, [&](int) {
            c.add(veh.x, veh.y, veh.psi);
            if (veh.x > 100 && veh.x < 161) dev = std::max(dev, fabs(d->Lat.dy));
        });
        EXPECT_GT(c.min(), 0) << "nearest cone [m]";
        EXPECT_LT(dev, 0.15) << "farthest from the course in the gates [m]";
        QORDrv_Finish(drv);
        drv = nullptr;
    }
}

// A lateral offset the host asks for (a lane change's or a lane offset) within a pylon course
// would move the course through the gates by as much, into the cones (0.8 m where section 1 has
// 0.22 m to spare on either side): the driver takes it out from 15 m before the first gate until
// the car's rear has left the last one, ramped in and out over 30 m, and says so once. Before
// and after the pylon course the car runs at the offset.
TEST_F(QORDrvLat, AnOffsetIsTakenOutWithinAPylonCourseAndSaidSo)
{
    const double v = 40 / 3.6;
    for (double off : {0.0, 0.8, -0.8}) {
        SCOPED_TRACE(off);
        QMsgs::start();
        TestRoad road = TestRoad::straight(400);
        road.pylons = Iso3888_2::pylons();
        LatHost::fill = [](tQORDrvParam *p) {
            auto &V = p->Knowl.Vhcl;
            V.Drv2CarEndFront = 2.325, V.Drv2CarEndRear = 2.425;
            V.Drv2CarEndLeft = V.Drv2CarEndRight = Iso3888_2::CarWidth / 2;
            p->Knowl.Lat.tPreview = 0.73;
            p->Learn.Remember = 1;
        };
        Kinematic veh;
        veh.x = 20;
        veh.y = off; // at the offset from the start
        veh.v = v;
        ASSERT_EQ(start(road, veh), 0);
        Iso3888_2::Clearance c(2.325, 2.425, Iso3888_2::CarWidth / 2);
        double before = 0, after = 0;
        for (int i = 1; veh.x < 260; i++) {
            veh.toHost(drv, ++cycle * 0.01);
            drv->yOffset = off;
            ASSERT_EQ(QORDrv_Eval(drv), 0) << "cycle " << i;
            veh.steer(drv->StWhlAngle, 0.01);
            c.add(veh.x, veh.y, veh.psi);
            if (veh.x > 40 && veh.x < 50) before = std::max(before, fabs(veh.y - off));
            if (veh.x > 230) after = std::max(after, fabs(veh.y - off));
        }
        EXPECT_GT(c.min(), 0) << "nearest cone [m]";
        EXPECT_LT(before, 0.1) << "at the offset before the pylon course [m]";
        EXPECT_LT(after, 0.1) << "at the offset after it [m]";
        EXPECT_EQ(QMsgs::count(200, "is taken out before the pylon gates"), off != 0 ? 1 : 0);
        QORDrv_Finish(drv);
        drv = nullptr;
    }
}

} // namespace
