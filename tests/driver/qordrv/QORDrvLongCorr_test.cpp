// Driver-model library, speed correction of the longitudinal driver: the tolerated speed
// deviation and its reaction time, the ramps to a commanded speed, the acceleration limit of the
// target and the slip reduction, each against values worked out by hand from the driver's rules.
#include "tests/driver/qordrv/QORDrvFixture_TestUtil.h"

#include <cmath>

namespace {

// The host's velocity function: a constant target speed (data points at it).
int constSpeed(void *data, tQORDrvVelFuncRec *rec, int, double)
{
    rec->v = *static_cast<double *>(data);
    rec->ax = 0;
    return 0;
}

class QORDrvLongCorr : public QORDrvDriverTest {
  protected:
    void SetUp() override
    {
        QORDrvDriverTest::SetUp();
        QORDrv_SetParamDefaults(&p);
        auto &S = p.Knowl.Long.SlipMax;
        S.n = 2;
        S.v[0] = 1;
        S.v[1] = 60;
        S.Slip[0] = S.Slip[1] = 0.1; // 10 % at every speed
        S.SideSlip[0] = S.SideSlip[1] = 0.1;
    }
    // Parameters taken over, set-up and controller reset; preview times of tPre seconds; the
    // target at the vehicle from the constant-speed function.
    void init(double tPre = 1)
    {
        QORDrv_ParamSet(drv, &p);
        d->t = d->tLastEval = d->tLastAcc = 0;
        d->dt = 0.01;
        d->rdt = 100;
        QORDrv_LongDynInit(drv);
        ASSERT_EQ(d->ErrInd, 0);
        tQORDrvLong &L = d->Long;
        L.ControlMode = LongCtrlFuncCourse;
        L.VelFunc.fn = constSpeed;
        L.VelFunc.data = &vAtCar;
        QORDrv_LongDynInitCont(drv);
        L.tPreviewDDC = L.tPreview_corr = tPre;
    }
    // One accepted correction at time t with the vehicle at v and the preview look-up's target
    // vPro and deviation devVel (as the cycle hands them over).
    void step(double t, double v, double vPro, double devVel, int accepted = 1)
    {
        tQORDrvLong &L = d->Long;
        if (accepted) d->tLastAcc = d->tLastEval;
        d->t = d->tLastEval = t;
        d->dt = 0.01;
        d->rdt = 100;
        d->Accepted = accepted;
        d->Dr.vx = d->vact = L.vx_l = v;
        L.vPro = vPro;
        L.DevVelPro = devVel;
        QORDrv_LongDynSpeedCorr(drv);
    }
    tQORDrvParam p;
    double vAtCar = 20;
};

} // namespace

// The tolerated deviation is Long.DevMax per second of preview, shrinking by the deviation at the
// vehicle beyond it; Long.DevMax 0 switches the tolerance off.
TEST_F(QORDrvLongCorr, ToleratedDeviationFromDevMaxPreviewAndDeviationAtTheCar)
{
    struct Case {
        double devMax, tPre, vCar, limit;
        int concentration;
    } cases[] = {
        {0.5, 2, 20, 1.0, 0},   // L = 0.5 * 2
        {0.5, 2, 21.5, 0.5, 0}, // |dv| 1.5 > 1: 2 - 1.5
        {0.5, 2, 23, 0.0, 0},   // |dv| 3: no tolerance left
        {0.5, 2, 19.2, 1.0, 0}, // |dv| 0.8 within L
        {0.0, 2, 20, 0.0, 1},   // off: attentive driver
    };
    for (const Case &c : cases) {
        p.Long.DevMax = c.devMax;
        init(c.tPre);
        for (int i = 1; i <= 20; i++) step(0.01 * i, c.vCar, 20, 0);
        EXPECT_NEAR(d->Long.DevLimit, c.limit, 1e-12) << c.devMax << " " << c.vCar;
        EXPECT_EQ(d->Long.Concentration, c.concentration) << c.devMax << " " << c.vCar;
        EXPECT_EQ(d->Long.Reaction, LongReactNone);
    }
}

// A deviation beyond the tolerance is accepted as it is for the reaction time (longer when the
// car is also off its lateral line), then answered; once it is gone the driver relaxes.
TEST_F(QORDrvLongCorr, LargeDeviationIsAnsweredAfterTheReactionTime)
{
    struct Case {
        double dy, reaction; // lateral deviation [m], expected reaction time [s]
    } cases[] = {{0, 0.4}, {2, 0.8} /* (2 L - |dv|) tReact with L 1, dv 0 */};
    for (const Case &c : cases) {
        p.Long.DevMax = 0.5;
        p.Long.tReact = 0.4;
        init(2); // L = 1 m/s
        tQORDrvLong &L = d->Long;
        d->Lat.dy = c.dy;
        int i = 1;
        for (; i <= 100; i++) step(0.01 * i, 20, 20, 0.2); // calm: 0.2 within L
        EXPECT_EQ(L.Reaction, LongReactNone);
        step(0.01 * i, 20, 20, 2.5); // 2.5 m/s too fast
        double t0 = 0.01 * i;
        EXPECT_EQ(L.Reaction, LongReactRunning);
        EXPECT_NEAR(L.DevLimit, 2.5, 1e-12); // accepted as it is
        EXPECT_NEAR(L.dtReaction, c.reaction, 1e-12);
        for (i++;; i++) {
            double t = 0.01 * i;
            step(t, 20, 20, 2.5);
            if (t - t0 > c.reaction + 1e-9) break;
            if (t - t0 < c.reaction - 1e-9) {
                ASSERT_EQ(L.Reaction, LongReactRunning) << c.dy << " " << t;
            }
        }
        i++;
        EXPECT_EQ(L.Reaction, LongReacted) << c.dy;
        EXPECT_EQ(L.Concentration, LongConcentrating);
        EXPECT_NEAR(L.DevLimit, 1.0, 1e-12); // answered: the tolerance applies again
        // deviation gone: relaxed after 0.5 s, the reaction is over
        double t1 = 0.01 * i;
        for (; 0.01 * i < t1 + 3; i++) step(0.01 * i, 20, 20, 0);
        EXPECT_EQ(L.Concentration, LongRelaxed);
        EXPECT_EQ(L.Reaction, LongReactNone);
    }
}

// After 4 relaxed seconds the tolerated deviation shifts the target speed towards the vehicle,
// never beyond the tolerance; before, the target is the profile's.
TEST_F(QORDrvLongCorr, RelaxedDriverShiftsTheTargetWithinTheTolerance)
{
    p.Long.DevMax = 0.5;
    init(2);
    tQORDrvLong &L = d->Long;
    double maxOffset = 0;
    for (int i = 1; i <= 1000; i++) {
        double t = 0.01 * i;
        step(t, 20.3, 20, 0.3); // 0.3 m/s too fast at the preview point, L = 1
        if (t < 3.9) {
            ASSERT_EQ(L.DevOffset, 0) << t;
        }
        ASSERT_LE(L.DevOffset, 1 + 1e-12) << t;
        ASSERT_GE(L.DevOffset, 0) << t;
        EXPECT_NEAR(L.vTarget, 20 + L.DevOffset, 1e-12) << t; // raised: the car is too fast
        maxOffset = std::max(maxOffset, L.DevOffset);
    }
    EXPECT_GT(maxOffset, 0.1); // the tolerance was used
    // a too slow car lowers the target instead
    step(10.01, 19.7, 20, -0.3);
    EXPECT_NEAR(L.vTarget, 20 - L.DevOffset, 1e-12);
    EXPECT_GT(L.DevOffset, 0);
}

// While the commanded speed limits the profile, the target ramps from the ramped commanded speed
// r towards the commanded speed S by one preview time of the commanded (or limit) acceleration.
TEST_F(QORDrvLongCorr, CommandedSpeedLimitRampsTheTarget)
{
    struct Case {
        int mode;
        double r, S, accel, decel, vPro, vTarget;
    } cases[] = {
        {1, 20, 10, 1.5, 2, 20, 18},     // down: r - Decel * 1 s
        {1, 20, 19, 1.5, 2, 20, 19},     // down, S reached within the preview
        {1, 10, 20, 1.5, 2, 20, 11.5},   // up: r + Accel * 1 s
        {1, 10, 10.5, 1.5, 2, 20, 10.5}, // up, S reached
        {3, 10, 12, 1, 0, 20, 11},       // reverse: Accel both ways
        {3, 10, 8, 1, 0, 20, 9},
        {3, 10, 10, 1, 0, 20, 10},
        {3, 10, 12, 1, 0, 10.5, 10.5},   // never above the profile
    };
    for (const Case &c : cases) {
        init(1);
        tQORDrvLong &L = d->Long;
        L.DriveMode = c.mode;
        L.SpeedLimitFlag = 1;
        L.Speed = c.S;
        L.Accel_active = 1;
        L.Accel = c.accel;
        L.Decel = c.decel;
        d->vTargetRL = c.r;
        double v = c.vTarget - 0.1; // slower than the target, within the acceleration limit
        step(0.01, v, c.vPro, 0);
        EXPECT_NEAR(L.vTarget, c.vTarget, 1e-12) << c.mode << " " << c.r << " " << c.S;
        // forward: axPro takes the vehicle to the target in one preview; reverse hands 0 out
        EXPECT_NEAR(L.axPro, c.mode == 3 ? 0 : 0.1, 1e-9) << c.mode << " " << c.S;
    }
}

// Far below its target the driver asks for no more than its acceleration limit: the target is
// held to vx + axAmax tPreview in drive modes 0 and 1, and axPro never exceeds 2 axAmax.
TEST_F(QORDrvLongCorr, TargetHeldToTheAccelerationLimit)
{
    init(1);
    tQORDrvLong &L = d->Long;
    L.DriveMode = DriveOwn;
    d->Dr.ax = L.ax_l = 0.2;
    step(0.01, 10, 30, -20);
    double a = L.axAmax;
    ASSERT_GE(a, 0.5);
    EXPECT_EQ(L.axControlled, 1);
    EXPECT_NEAR(L.vTarget, 10 + a, 1e-12);
    EXPECT_NEAR(L.axPro, a, 1e-12);
    EXPECT_NEAR(L.DevVelPro, 0.2 - a, 1e-12);
    EXPECT_EQ(L.dv, 0);
    // near the target the hold ends
    step(0.02, 29.9, 30, -0.1);
    EXPECT_EQ(L.axControlled, 0);
    EXPECT_NEAR(L.vTarget, 30, 1e-12);
    // in drive mode 2 the target is not held, but axPro is capped
    init(1);
    d->Long.DriveMode = DriveDecel;
    d->Long.StopDir = 1;
    step(0.01, 10, 30, -20);
    EXPECT_NEAR(d->Long.axPro, 2 * d->Long.axAmax, 1e-12);
}

// Slip above the limit table scales the target acceleration by 1 - 0.2 (s - smax)/smax, down to
// 0 at six times the limit; the axle's slip is its more loaded wheel's, the driven axle counts.
TEST_F(QORDrvLongCorr, SlipAboveItsLimitReducesTheTargetAcceleration)
{
    struct Case {
        int kind;          // driveline: 0 front, 1 rear, 2 all
        double fl, fr, rl, rr; // slip magnitudes
        double factor;     // expected scale of axPro
    } cases[] = {
        {1, 0, 0, 0.1, 0.1, 1},     // at the limit
        {1, 0, 0, 0.15, 0.15, 0.9}, // 50 % above: 1 - 0.2 * 0.5
        {1, 0, 0, 0.6, 0.6, 0},     // six times: 0
        {1, 0, 0, 1.0, 1.0, 0},     // beyond: factor capped at 5
        {1, 0.9, 0.9, 0.05, 0.05, 1}, // front slip ignored on a rear-driven car
        {0, 0.2, 0.2, 0, 0, 0.8},   // front-driven: front slip
        {2, 0.15, 0.15, 0.2, 0.2, 0.8}, // all-wheel: the larger axle
        {1, 0, 0, 0.9, 0.12, 0.96}, // right rear more loaded: its slip 0.12 counts
    };
    for (const Case &c : cases) {
        p.Knowl.Vhcl.DrivelineKind = c.kind;
        init(1);
        tQORDrvLong &L = d->Long;
        L.c = 0.5;
        double s[4] = {c.fl, c.fr, c.rl, c.rr};
        for (int i = 0; i < 4; i++) {
            d->SlipAbs[i] = s[i];
            d->Dr.FzC[i] = i == 3 ? 4000 : 3000;
        }
        step(0.01, 10, 10.4, 0); // 0.4 m/s^2 wanted
        ASSERT_GE(L.axAmax, 0.4);
        EXPECT_NEAR(L.axPro, 0.4 * c.factor, 1e-12) << c.kind << " " << c.rl << " " << c.rr;
        EXPECT_EQ(L.ASRActive, c.factor < 0.99 ? 1 : 0) << c.kind << " " << c.rr;
    }
}

// The reduction switches on once and not again within 5 s, off only after 5 s; a released
// accelerator ends it at once.
TEST_F(QORDrvLongCorr, SlipReductionSwitchesWithItsMessages)
{
    p.Knowl.Vhcl.DrivelineKind = 1;
    init(1);
    tQORDrvLong &L = d->Long;
    L.c = 0.5;
    auto slip = [&](double s) { d->SlipAbs[2] = d->SlipAbs[3] = s; };
    const char *on = "Slip reduction (ASR) active";
    const char *offI = ").(I)";
    const char *offII = ").(II)";
    slip(0.15);
    step(1, 10, 10.4, 0);
    EXPECT_EQ(QMsgs::count(100, on), 1);
    EXPECT_EQ(QMsgs::count(100, "slip_krit=15.000%, SlipxMax=10.000%"), 1);
    slip(0.1); // slip back at the limit: still on within 5 s
    step(3, 10, 10.4, 0);
    EXPECT_EQ(L.ASRActive, 1);
    EXPECT_NEAR(L.axPro, 0.4, 1e-12); // but no longer scaled
    slip(0.2);
    step(4, 10, 10.4, 0);
    EXPECT_NEAR(L.axPro, 0.4 * 0.8, 1e-12); // scaled every cycle
    EXPECT_EQ(QMsgs::count(100, on), 1);
    slip(0.05);
    step(6.5, 10, 10.4, 0); // more than 5 s after switching on
    EXPECT_EQ(L.ASRActive, 0);
    EXPECT_EQ(QMsgs::count(100, offI), 1);
    slip(0.3);
    step(12, 10, 10.4, 0);
    EXPECT_EQ(QMsgs::count(100, on), 2);
    L.c = 0.02; // foot off the accelerator
    step(12.01, 10, 10.4, 0);
    EXPECT_EQ(L.ASRActive, 0);
    EXPECT_EQ(QMsgs::count(100, offII), 1);
    // without traction control nothing is reduced
    p.Long.TractionControl = 0;
    init(1);
    d->Long.c = 0.5;
    slip(0.6);
    step(20, 10, 10.4, 0);
    EXPECT_NEAR(d->Long.axPro, 0.4, 1e-12);
}

// Off course the driver slows down while it keeps the accelerator pressed (the offset falls with
// the accelerator), the brake takes the offset back, and on course at low speed it is cleared.
TEST_F(QORDrvLongCorr, OffCourseSpeedOffsetFallsWithTheAccelerator)
{
    init(1);
    tQORDrvLong &L = d->Long;
    d->Lat.OffCourse = 1;
    d->Gas = 0.5;
    d->Brake = 0;
    double prev = 0;
    int i = 1;
    for (; i <= 100; i++) {
        step(0.01 * i, 15, 15, 0);
        ASSERT_LT(L.vOffset, prev) << i; // keeps falling while the foot is on the accelerator
        ASSERT_NEAR(L.axPro, L.vOffset / 1.0, 1e-12); // target 15 at 15 m/s: only the offset
        prev = L.vOffset;
    }
    EXPECT_EQ(L.vOffsetT, 2);
    EXPECT_LT(prev, -0.1);
    // foot off the accelerator, on the brake: the offset is taken back quickly
    d->Gas = 0;
    d->Brake = 0.3;
    for (int k = 0; k < 100; k++, i++) step(0.01 * i, 15, 15, 0);
    EXPECT_EQ(L.vOffsetT, 0.5);
    EXPECT_GT(L.vOffset, prev);
    // at the sideslip limit the accelerator counts tenfold
    init(1);
    d->Lat.OffCourse = 0;
    d->Lat.iLimitSideSlip = 1;
    d->Gas = 0.5;
    d->Brake = 0;
    step(0.01, 15, 15, 0);
    double tenfold = L.vOffset;
    d->Lat.iLimitSideSlip = 0;
    init(1);
    d->Lat.OffCourse = 1;
    step(0.01, 15, 15, 0);
    EXPECT_NEAR(tenfold, 10 * L.vOffset, 1e-12); // the filter is linear in its input
    // back on course below 5 m/s the offset returns to 0 with its filter, whatever the pedal
    d->Lat.OffCourse = 0;
    double last = L.vOffset;
    for (int k = 2; k <= 1000; k++) {
        step(0.01 * k, 4, 4, 0);
        ASSERT_GE(L.vOffset, last - 1e-15) << k;
        last = L.vOffset;
    }
    EXPECT_LE(L.vOffset, 0);
    EXPECT_GT(L.vOffset, -1e-4);
}

// The drive-cycle band moves the target to the lower edge of the tolerance while accelerating or
// cruising, towards the upper edge (as far as the curve ahead allows) while braking, blends in
// between, widens on a slope by 1/cos and narrows below the idle speed.
TEST_F(QORDrvLongCorr, DriveCycleBandShiftsTheTarget)
{
    struct Case {
        double axPrev, aPro, v, margin, offset;
    } cases[] = {
        {0, 0, 20, 0, -0.5},          // cruising: lower edge
        {-1, 0, 20, 0, 0},            // braking: upper edge, but no margin ahead
        {-1, 0, 20, 0.3, 0.3},        // ... as far as the margin allows
        {-1, 0, 20, 2, 0.5},
        {-0.2, 0, 20, 2, -0.25},      // blend: -5 (-0.2 + 0.3) 0.5
        {-0.3, 0, 20, 2, 0},
        {0, 1, 20, 0, -0.5 * M_SQRT2}, // slope 45 degrees
        {0, 0, 10 / 3.6 / 2, 0, -0.25}, // half the idle speed (10 km/h)
    };
    for (const Case &c : cases) {
        p.Long.DriveCycle.Coef = 1;
        p.Long.DriveCycle.Tol = 0.5;
        p.Knowl.Long.vIdle = 10 / 3.6;
        init(1);
        tQORDrvLong &L = d->Long;
        L.vCurvMargin = c.margin;
        for (int i = 1; i <= 500; i++) {
            L.axPro = c.axPrev; // the target acceleration of the last cycle steers the band
            L.aPro = c.aPro;
            step(0.01 * i, c.v, c.v, 0);
        }
        EXPECT_NEAR(L.DriveCycleOffset, c.offset, 1e-4) << c.axPrev << " " << c.margin;
        EXPECT_NEAR(L.vTarget, c.v + L.DriveCycleOffset, 1e-12);
        EXPECT_NEAR(L.DevVelPro, -L.DriveCycleOffset, 1e-12);
        // an upshift request leaves the band at once
        L.ShiftDir = 1;
        L.ShiftCount = 1;
        step(5.01, c.v, c.v, 0);
        EXPECT_EQ(L.DriveCycleOffset, 0);
        L.ShiftDir = L.ShiftCount = 0;
    }
}
