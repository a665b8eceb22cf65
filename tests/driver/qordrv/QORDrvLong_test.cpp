// Driver-model library, longitudinal driver: the set-up (knowledge defaults, basic-learning
// corrections, acceleration map, bad vehicle data), the shift-time sets, the pedal's rate
// limiting, and the pedal controller with its foot model checked against the integrating law it
// stands for, the pedal change, the foot limits and repeated host steps.
#include "tests/driver/qordrv/QORDrvFixture_TestUtil.h"

#include <cmath>

namespace {

using QORDrvLong = QORDrvLongTest;

// One evaluation of the pedal controller of driver x at time t, as the evaluation frame would
// time it: an accepted step moves the last accepted time to the previous evaluation.
void pedalStep(tQORDrv *x, double t, int accepted, double devax)
{
    if (accepted) x->tLastAcc = x->tLastEval;
    x->dt = t - x->tLastAcc;
    x->rdt = 1 / x->dt;
    x->t = x->tLastEval = t;
    x->Accepted = accepted;
    x->Long.Devax = devax;
    QORDrv_LongDynPedalCtrl(&x->Dr);
}

// The controller started at pedal c0 with gain k (constant: the gain adaptation is not run
// here), driving in first gear with the clutch in (in neutral the driver keeps off the
// accelerator).
void startAt(tQORDrv *x, double c0, double k)
{
    x->Long.c = c0;
    QORDrv_LongDynInitCont(&x->Dr);
    x->Long.constp = k;
    x->Long.GearNo = x->Long.GearNoTrgt = 1;
}

TEST(QORDrvLongServices, PreviewTimeFromMassAndDriveDirection)
{
    struct {
        double m, want;
    } masses[] = {{800, 1.2}, {1000, 1.2}, {2250, 1.4}, {3500, 1.6}, {38000, 2.2}};
    for (auto c : masses) EXPECT_NEAR(QORDrv_Init_tPreview(c.m, 1.2), c.want, 1e-12) << c.m;

    struct {
        int mode, dir, want;
    } dirs[] = {{5, 1, -1}, {3, 1, -1}, {2, -1, -1}, {2, 1, 1}, {4, -1, 1}, {0, -1, 1}};
    for (auto c : dirs) EXPECT_EQ(QORDrv_DriveModeGetDir(c.mode, c.dir), c.want) << c.mode;
}

TEST_F(QORDrvLong, ShiftTimeSetsFromDurationAndAsymmetries)
{
    struct {
        double T, a, aDown, k;
        tQORDrvShiftTimes up, down;
    } cases[] = {
        // symmetric: 0.4, 0.6 and 0.5 of the duration
        {1, 0, 0, 0, {0.4, 0.6, 0.5, 1}, {0.4, 0.6, 0.5, 1}},
        // positive asymmetry stretches the first time by 1.5 a, the second by 2/3 a;
        // an unset downshift asymmetry takes the upshift one
        {1, 0.5, -99, 0, {0.7, 0.8, 0.75, 1}, {0.7, 0.8, 0.75, 1}},
        // the gear-change time slides from the first (k = -1) over the half (k = 0) to the
        // second time (k = 1)
        {0.8, -0.5, 0.5, -0.5, {0.16, 0.24, 0.18, 0.8}, {0.56, 0.64, 0.58, 0.8}},
        {0.8, -0.5, 0.5, 0.5, {0.16, 0.24, 0.22, 0.8}, {0.56, 0.64, 0.62, 0.8}},
    };
    for (auto &c : cases) {
        p.DecShift.tSwitchGear = c.T;
        p.DecShift.AsymClutch = c.a;
        p.DecShift.AsymClutchDown = c.aDown;
        p.DecShift.AsymShift = c.k;
        QORDrv_ParamSet(drv, &p);
        QORDrv_Calc_tSwitchGear(drv);
        const tQORDrvLong &L = d->Long;
        for (auto [got, want] : {std::pair{L.SwUp, c.up}, std::pair{L.SwDown, c.down}}) {
            EXPECT_NEAR(got.t1, want.t1, 1e-12) << c.T << " " << c.a << " " << c.k;
            EXPECT_NEAR(got.t2, want.t2, 1e-12);
            EXPECT_NEAR(got.tg, want.tg, 1e-12);
            EXPECT_NEAR(got.T, want.T, 1e-12);
        }
        // the short set of a start in motion: 0.08, 0.12, 0.1 and 0.2 s from 0.2 s on
        double Ts = std::min(c.T, 0.2);
        EXPECT_NEAR(L.SwShort.t1, 0.4 * Ts, 1e-12);
        EXPECT_NEAR(L.SwShort.t2, 0.6 * Ts, 1e-12);
        EXPECT_NEAR(L.SwShort.tg, 0.5 * Ts, 1e-12);
        EXPECT_NEAR(L.SwShort.T, Ts, 1e-12);
    }
    // selection: downshift by direction, short set while the start gear search runs
    tQORDrvLong &L = d->Long;
    L.ShiftDir = -1;
    QORDrv_Set_tSwitchGear(drv);
    EXPECT_EQ(L.Sw.tg, L.SwDown.tg);
    L.ShiftDir = 1;
    QORDrv_Set_tSwitchGear(drv);
    EXPECT_EQ(L.Sw.tg, L.SwUp.tg);
    L.StartGearSearch = SearchRunning;
    QORDrv_Set_tSwitchGear(drv);
    EXPECT_EQ(L.Sw.T, 0.2);
    L.StartGearSearch = SearchNone;
}

TEST_F(QORDrvLong, RateLimitingKeepsThePedalOnItsSide)
{
    init();
    tQORDrvLong &L = d->Long;
    L.PedalVelLimit = 10;
    struct {
        double cPrev, c;
        int side;
        double want, wantP;
    } cases[] = {
        {0.0, 1.0, 0, 0.1, 0.1},      // 10/s over 10 ms
        {0.05, -0.5, 1, 0.0, -0.05},  // accelerator only: not pushed below 0
        {-0.3, 0.5, 1, -0.2, -0.2},   // from the brake: up to the rate, not beyond the pedal
        {-0.05, 0.5, -1, 0.0, 0.05},  // brake only: not pushed above 0
        {0.3, -0.5, -1, 0.2, 0.2},    // from the accelerator: down by the rate
        {0.95, 1.5, 0, 1.0, 1.05},    // the upper limit holds, the unclamped value is returned
    };
    for (auto c : cases) {
        L.c_prev = c.cPrev;
        L.cV_prev = 0;
        L.c = c.c;
        double pv = QORDrv_LongDynDerivsControl(drv, c.side);
        EXPECT_NEAR(L.c, c.want, 1e-12) << c.cPrev << " -> " << c.c << " side " << c.side;
        EXPECT_NEAR(pv, c.wantP, 1e-12);
        EXPECT_LE(fabs(L.cV), 10 + 1e-12);
    }
}

TEST_F(QORDrvLong, SetUpWithoutKnowledgeTakesDefaultsAndTheFlatMap)
{
    p.Learn.Remember = 0;
    struct {
        int cls;
        double tAcc, tBra, tEng, tBrk;
    } cases[] = {{0, 1.5, 1.0, 0.1, 0.05}, {1, 1.5, 1.0, 0.1, 0.05}, {2, 1.5, 0.6, 0.35, 0.1}};
    for (auto c : cases) {
        p.Knowl.Vhcl.Class = c.cls;
        init();
        const tQORDrvLong &L = d->Long;
        EXPECT_EQ(d->ErrInd, 0) << c.cls;
        EXPECT_DOUBLE_EQ(L.tPreviewAcc, c.tAcc) << c.cls;
        EXPECT_DOUBLE_EQ(L.tPreviewBra, c.tBra);
        EXPECT_DOUBLE_EQ(L.tPreEngDyn, c.tEng);
        EXPECT_DOUBLE_EQ(L.tPreBraDyn, c.tBrk);
        // written back: a knowledge file would carry what was used
        EXPECT_DOUBLE_EQ(d->Prm.Knowl.Long.tPreviewBra, c.tBra);
        ASSERT_EQ(L.nMap, 50);
        EXPECT_NEAR(L.MapV[0], 20 / 3.6, 1e-12);
        EXPECT_NEAR(L.MapV[49], 510 / 3.6, 1e-12);
        for (int i = 0; i < 50; i++) {
            EXPECT_EQ(L.MapAx[i], d->Prm.Acc.axMax);
            EXPECT_EQ(L.MapAxMin[i], d->Prm.Acc.axMin);
            EXPECT_EQ(L.MapAy[i], d->Prm.Acc.ayMax);
        }
        // flat map, flat characteristics; the preview band lies between the two times
        int h = 0;
        EXPECT_NEAR(QORDrv_SpEvalY(d->SpAxAcc, nullptr, 30, &h), d->Prm.Acc.axMax, 1e-6);
        h = 0;
        EXPECT_NEAR(QORDrv_SpEvalY(d->SpAy, nullptr, 0.01, &h), d->Prm.Acc.ayMax, 1e-6);
        EXPECT_DOUBLE_EQ(L.tPreviewABMin, c.tBra);
        EXPECT_DOUBLE_EQ(L.tPreviewABRange, c.tAcc - c.tBra);
        EXPECT_EQ(L.tPreviewABSign, 1);
        EXPECT_DOUBLE_EQ(L.constp, 0.5 * d->Prm.Long.ThrottleAmp);
    }
}

TEST_F(QORDrvLong, AccuracyTimeAndSmoothing)
{
    struct {
        double acc, smooth, wantT, wantS;
    } cases[] = {{1, 0, 99, 0}, {0.5, 1, 50 * 0.0625 + 2, 1}, {0, 0.5, 2, pow(0.5, 0.2)}};
    for (auto c : cases) {
        p.Long.AccuracyCoef = c.acc;
        p.Long.SmoothCoef = c.smooth;
        init();
        EXPECT_NEAR(d->Long.AccuracyTime, c.wantT, 1e-12) << c.acc;
        EXPECT_NEAR(d->Long.SmoothCoefEff, c.wantS, 1e-12) << c.smooth;
    }
}

TEST_F(QORDrvLong, BasicLearningCorrectsTheSettingsAndReportsEach)
{
    p.Adapt.ControllerDyn = 1;
    p.Long.dtAccBrake = 0.3;
    p.DecShift.tSwitchGear = 0.8;
    p.Long.DevMax = 2;
    p.Long.tReact = 0.4;
    p.Knowl.Vhcl.Mass = 3500;
    init();
    EXPECT_EQ(QMsgs::count(100, "duration of changing accel.-brake"), 1);
    EXPECT_EQ(QMsgs::count(10, "  Old duration of changing pedals = 0.300 "), 1);
    EXPECT_EQ(QMsgs::count(100, "For basic learning time for shifting is set to 0.5s"), 1);
    EXPECT_EQ(QMsgs::count(10, "  Old time for shifting = 0.800 "), 1);
    EXPECT_EQ(QMsgs::count(100, "tolerated speed deviation is set to zero"), 1);
    EXPECT_EQ(QMsgs::count(100, "reaction time is set to zero"), 1);
    EXPECT_EQ(QMsgs::count(10, "Function: QORDrv_LongDynInit"), 4);
    EXPECT_EQ(d->ErrInd, 100);
    EXPECT_DOUBLE_EQ(d->Prm.Long.dtAccBrake, 0.001);
    EXPECT_DOUBLE_EQ(d->Prm.DecShift.tSwitchGear, 0.5);
    EXPECT_EQ(d->Prm.Long.DevMax, 0);
    EXPECT_EQ(d->Prm.Long.tReact, 0);
    // the preview follows the mass: 1.5 + 0.4 s at 3500 kg, braking three quarters of it
    EXPECT_NEAR(d->Long.tPreviewAcc, 1.9, 1e-12);
    EXPECT_NEAR(d->Long.tPreviewBra, 0.75 * 1.9, 1e-12);
    // shift times from the corrected duration
    EXPECT_NEAR(d->Long.SwUp.tg, 0.25, 1e-12);
}

TEST_F(QORDrvLong, BadVehicleDataAndMapsAreReported)
{
    // zero wheel radius and differential: reported, sane values used
    p.rWheel = 0;
    p.iDiff = 0;
    init();
    EXPECT_EQ(QMsgs::count(400, "Knowl.Vehc.rWheel = 0, please check your input"), 1);
    EXPECT_EQ(QMsgs::count(400, "Knowl.Vehc.iDiff = 0, please check your input"), 1);
    EXPECT_EQ(d->ErrInd, 400);
    EXPECT_EQ(d->Long.rWheel, 0.3);
    EXPECT_EQ(d->Long.iDiff, 1);
    QORDrv_LongDynDelete(drv);

    // the rally driver on a front-driven car
    QMsgs::start();
    QORDrv_SetParamDefaults(&p);
    d->ErrInd = 0;
    p.Long.Rally.Active = 1;
    p.Knowl.Vhcl.DrivelineKind = 0;
    init();
    EXPECT_EQ(QMsgs::count(400, "Rally driver only for rear driven cars available."), 1);
    EXPECT_EQ(d->ErrInd, 400);
    QORDrv_LongDynDelete(drv);

    // a knowledge map of 3 rows: every characteristic fails, the set-up stops before the tables
    QMsgs::start();
    QORDrv_SetParamDefaults(&p);
    d->ErrInd = 0;
    p.Learn.Remember = 1;
    p.Long.DrivMaxSpeed = 1; // the knowledge map in use, no limit characteristics from it
    p.Acc.VelDepend.n = 3;
    init();
    EXPECT_EQ(QMsgs::count(400, "Not enough points for long. acceleration map (nop = 3, min. 5)."),
              1);
    EXPECT_EQ(QMsgs::count(302, "axAlimit"), 0);
    for (auto [code, text] : {std::pair{302, "Can't generate axAccel-characteristic."},
                              std::pair{304, "Can't generate axBrake-characteristic."},
                              std::pair{307, "Can't generate ay-characteristic (Spay_vx)."},
                              std::pair{306, "Can't generate ay-characteristic."}})
        EXPECT_EQ(QMsgs::count(code, text), 1) << text;
    EXPECT_EQ(d->ErrInd, 400);
    EXPECT_EQ(d->Long.SlipMaxTab, nullptr);
    EXPECT_EQ(d->SpAxAcc, nullptr);
}

TEST_F(QORDrvLong, ControllerIntegratesTheAccelerationDeviation)
{
    // CU' = -constp Devax: a constant deviation of 1 m/s^2 at gain 1 lowers it by 1 per second,
    // and the pedal follows, the rate being well inside the foot's limits
    struct {
        double k, devax;
    } cases[] = {{1, 1}, {2, 0.5}, {0.5, -1}, {0.25, -4}};
    for (auto c : cases) {
        init();
        startAt(d, 0.5, c.k);
        double slope = -c.k * c.devax;
        double t = 0, cAt[2] = {0, 0}, cuAt[2] = {0, 0};
        for (int i = 1; i <= 40; i++) {
            t = 0.01 * i;
            pedalStep(d, t, 1, c.devax);
            // from 0.2 s on the lead filter's start has died away
            if (i == 20) cAt[0] = d->Long.c, cuAt[0] = d->Long.CU;
            EXPECT_LE(fabs(d->Long.c), 1);
        }
        cAt[1] = d->Long.c;
        cuAt[1] = d->Long.CU;
        EXPECT_NEAR((cuAt[1] - cuAt[0]) / 0.2, slope, 1e-3 * fabs(slope)) << c.k << " " << c.devax;
        EXPECT_NEAR((cAt[1] - cAt[0]) / 0.2, slope, 1e-3 * fabs(slope)) << c.k << " " << c.devax;
        EXPECT_NEAR(d->Long.CU, 0.5 + slope * 0.4, 0.02) << c.k << " " << c.devax;
        EXPECT_EQ(d->Long.cLimitState, PedalLimitNone);
        QORDrv_LongDynDelete(drv);
    }
}

TEST_F(QORDrvLong, AcceleratorIsLetOffWhileTheClutchIsPressed)
{
    // On the accelerator at 0.5, the controller asking for more (Devax -1 m/s^2): with the
    // clutch half down on the way to neutral the foot comes off at 5 per second (0 at 0.1 s)
    // and the release ends once the accelerator has been at 0 for 0.1 s (any accelerator the
    // controller then gives is let off again); with the clutch fully down it
    // comes off as fast as the foot can (its release speed 10 per second: 0 at 0.05 s) and the
    // release waits for the clutch after 10 steps; half down into a gear nothing happens. Every
    // step is evaluated a second time, not accepted: the same pedal.
    struct {
        double clutch;
        int target, kind;         // kind: 1 slow, 2 fast, 0 none
        double slope, tZero;      // falling slope, time the accelerator reaches 0
    } cases[] = {{0.5, 0, 1, -5, 0.10}, {1.0, 1, 2, -10, 0.05}, {0.5, 1, 0, 0, -1}};
    for (auto c : cases) {
        SCOPED_TRACE(c.kind);
        init();
        startAt(d, 0.5, 1);
        tQORDrvLong &L = d->Long;
        L.Clutch = c.clutch;
        L.GearNoTrgt = c.target;
        double tEnd = -1;
        int stateSeen = 0;
        for (int i = 1; i <= 30; i++) {
            double t = 0.01 * i;
            pedalStep(d, t, 1, -1);
            const double cAcc = L.c;
            const int state = L.GasRelease.State;
            pedalStep(d, t, 0, -1);
            ASSERT_EQ(L.c, cAcc) << "a repeat " << t;
            ASSERT_EQ(L.GasRelease.State, state) << t;
            stateSeen |= 1 << state;
            if (c.kind && t <= c.tZero + 1e-9) {
                EXPECT_NEAR(L.c, std::max(0.0, 0.5 + c.slope * t), 1e-9) << t;
            }
            if (c.kind == 1 && t > c.tZero && t < 0.19) {
                EXPECT_EQ(L.c, 0) << "kept off " << t;
            }
            if (c.kind == 2 && t > c.tZero && t <= 0.1 + 1e-9) {
                EXPECT_EQ(L.c, 0) << "kept off " << t;
            }
            if (c.kind == 1 && tEnd < 0 && stateSeen & 2 && state == 0) tEnd = t;
        }
        if (c.kind == 1) {
            EXPECT_GT(tEnd, 0.19) << "0.1 s after the accelerator reached 0";
            EXPECT_LT(tEnd, 0.215);
            EXPECT_LT(L.c, 1e-3) << "towards neutral the accelerator stays off";
        } else if (c.kind == 2) {
            EXPECT_EQ(L.GasRelease.State, GasWaitClutch) << "waits for the clutch";
            L.Clutch = 0.05;
            pedalStep(d, 0.31, 1, -1);
            EXPECT_EQ(L.GasRelease.State, GasHeld) << "the clutch is back";
        } else {
            EXPECT_EQ(stateSeen, 1) << "no release";
            EXPECT_GT(L.c, 0.6) << "the controller's accelerator";
        }
        QORDrv_LongDynDelete(drv);
    }
}

TEST_F(QORDrvLong, PedalChangeHoldsThePedalAtZero)
{
    // From the accelerator at 0.3 the controller falls at 2/s and crosses zero at 0.15 s; the
    // foot needs dtAccBrake to reach the brake (less with kind 0 while it moves fast: by
    // |cV|/max(1, V) of it, here 2/10), towards the accelerator always the full duration. The
    // same while a start is prepared and a stop order brakes (start state 1, stop task 1), or a
    // start without clutch runs (5): the foot does not sweep on into the brake.
    struct {
        int kind;
        double c0, devax, want;
        int start = 0, stopTask = 0;
    } cases[] = {{1, 0.3, 2, 0.1},   {0, 0.3, 2, 0.08},      {0, -0.3, -2, 0.1},
                 {1, -0.3, -2, 0.1}, {1, 0.3, 2, 0.1, 1, 1}, {1, 0.3, 2, 0.1, 5}};
    for (auto c : cases) {
        SCOPED_TRACE(c.start);
        p.Long.dtAccBrake = 0.1;
        p.Long.dtAccBrakeKind = c.kind;
        init();
        startAt(d, c.c0, 1);
        d->Long.DecShiftStart = c.start;
        d->Dr.StopTask = c.stopTask;
        int zeros = 0;
        double cEnd = 0;
        for (int i = 1; i <= 50; i++) {
            pedalStep(d, 0.01 * i, 1, c.devax);
            if (d->Long.c == 0) zeros++;
            else if (zeros) cEnd = d->Long.c;
        }
        EXPECT_NEAR(zeros * 0.01, c.want, 0.0101) << "kind " << c.kind << " from " << c.c0;
        // afterwards the other pedal, the controller having restarted from zero
        EXPECT_LT(cEnd * c.c0, 0);
        EXPECT_EQ(d->Long.AccBrakeChange, 0);
        QORDrv_LongDynDelete(drv);
    }
}

TEST_F(QORDrvLong, FootLimitsBoundThePedalWithoutWindUp)
{
    p.Long.ThrottleVelPush = p.Long.ThrottleVelRelease = 10;
    p.Long.BrakeVelPush = p.Long.BrakeVelRelease = 10;
    init();
    startAt(d, 0, 1);
    // the controller asks for 100/s: the pedal ramps at its speed limit of 10/s
    double cPrev = 0, t = 0;
    bool speedLimited = false;
    for (int i = 1; i <= 5; i++) {
        t = 0.01 * i;
        pedalStep(d, t, 1, -100);
        EXPECT_LE(d->Long.c - cPrev, 0.1 + 1e-9) << t;
        speedLimited |= d->Long.cLimitState == PedalLimitSpeed;
        cPrev = d->Long.c;
    }
    EXPECT_TRUE(speedLimited);
    double cHeld = d->Long.c;
    EXPECT_GT(cHeld, 0.2);
    EXPECT_LT(cHeld, 0.55);
    // the request stops: the pedal does not run after a wound-up controller (which would be
    // near 5), it goes no further than where it was
    for (int i = 6; i <= 40; i++) {
        pedalStep(d, 0.01 * i, 1, 0);
        EXPECT_LE(fabs(d->Long.c), cHeld + 1e-9);
    }
    // a long full request: never beyond the pedal travel
    for (int i = 41; i <= 100; i++) {
        pedalStep(d, 0.01 * i, 1, -100);
        EXPECT_LE(d->Long.c, 1);
    }
    EXPECT_EQ(d->Long.c, 1);
    EXPECT_EQ(d->Long.cLimitState, PedalLimitTravel);
}

TEST_F(QORDrvLong, RepeatedStepsGiveTheOutputsOfASingleEvaluation)
{
    // Driver b evaluates every step three times: accepted, repeated with other inputs, repeated
    // with the inputs of a. Each step's last evaluation matches a's single one, so the committed
    // state never saw the trial.
    init();
    tQORDrvDr *drvB = QORDrv_New();
    tQORDrv *b = qorDrv(drvB);
    b->Prm = d->Prm;
    b->t = b->tLastEval = b->tLastAcc = 0;
    QORDrv_LongDynInit(drvB);
    startAt(d, 0.2, 1);
    startAt(b, 0.2, 1);
    double worst = 0;
    int stateDiffs = 0;
    for (int i = 1; i <= 150; i++) {
        double t = 0.01 * i;
        double devax = 3 * sin(4 * t) + (i > 100 ? 40 : 0); // crosses pedals, then a hard stop
        pedalStep(d, t, 1, devax);
        pedalStep(b, t, 1, devax);
        pedalStep(b, t, 0, -devax + 7);
        pedalStep(b, t, 0, devax);
        const tQORDrvLong &A = d->Long, &B = b->Long;
        // A limit's end shifts the controller once on the accepted evaluation and is seen by the
        // repetitions through the shifted histories: equal up to rounding.
        for (auto [x, y] : {std::pair{A.c, B.c}, {A.cV, B.cV}, {A.CU, B.CU},
                            {A.CUIntegral, B.CUIntegral}, {A.DriverType, B.DriverType},
                            {A.PedalVelLimit, B.PedalVelLimit}})
            worst = std::max(worst, fabs(x - y));
        stateDiffs += A.cLimitState != B.cLimitState || A.AccBrakeChange != B.AccBrakeChange;
    }
    EXPECT_LT(worst, 1e-12);
    EXPECT_EQ(stateDiffs, 0);
    QORDrv_LongDynDelete(drvB);
    QORDrv_Finish(drvB);
}

// An external velocity function: over the course 10 m/s plus the distance from its start, over
// the preview time 20 m/s minus it; a negative data value is its error code.
int velFunc(void *data, tQORDrvVelFuncRec *rec, int mode, double)
{
    int rc = *static_cast<int *>(data);
    if (rc < 0) return rc;
    rec->v = mode == 2 ? 10 + rec->s_pre : 20 - rec->tpre;
    rec->ax = mode == 2 ? 0.5 : -0.5;
    return 0;
}

TEST_F(QORDrvLong, TargetLookUpByControlModeAndItsErrors)
{
    init();
    tQORDrvLong &L = d->Long;
    int rc = 0;
    L.VelFunc.data = &rc;
    L.VelFunc.fn = velFunc;
    L.sact2 = 100;
    struct {
        int mode, rc;
        double tPre, s, v;
        double wantV, wantA;
        int err;
        const char *msg;
    } cases[] = {
        {2, 0, 1.5, 130, 35, 40, 0.5, 0, nullptr},
        {3, 0, 1.5, 130, 15, 18.5, -0.5, 0, nullptr},
        {2, -3, 1.5, 130, 35, -1, -1, 400,
         "External Velocity Function GetVel returns error (rv=-3, s=130.000m, s_pre=30.000m)."},
        {3, -1, 0.8, 130, 15, -1, -1, 400,
         "External Velocity Function GetVel returns error (rv=-1, tpre=0.800s)."},
        {7, 0, 1.5, 130, 15, -1, -1, 400, "Confusion in long. ControlMode (=7)."},
    };
    for (auto c : cases) {
        QMsgs::start();
        d->ErrInd = 0;
        L.ControlMode = c.mode;
        rc = c.rc;
        int state = 0;
        double v = -1, a = -1, dev = -1; // an error leaves them as they are
        QORDrv_LongDynZuord(drv, &state, c.tPre, c.s, c.v, 1, &v, &a, &dev);
        EXPECT_EQ(d->ErrInd, c.err) << c.mode << " " << c.rc;
        EXPECT_DOUBLE_EQ(v, c.wantV) << c.mode << " " << c.rc;
        EXPECT_DOUBLE_EQ(a, c.wantA);
        EXPECT_DOUBLE_EQ(dev, c.err ? -1 : c.v - c.wantV);
        if (c.msg) {
            EXPECT_EQ(QMsgs::count(400, c.msg), 1) << c.msg;
            EXPECT_EQ(QMsgs::count(10, "Function: QORDrv_LongDynZuord"), 1);
        }
    }
    // without a function installed the look-up fails the same way instead of calling nothing
    QMsgs::start();
    d->ErrInd = 0;
    L.ControlMode = LongCtrlFuncTime;
    L.VelFunc.fn = nullptr;
    int state = 0;
    double v = 7, a = 7, dev = 7;
    QORDrv_LongDynZuord(drv, &state, 1, 0, 0, 1, &v, &a, &dev);
    EXPECT_EQ(d->ErrInd, 400);
    EXPECT_EQ(v, 7);
    EXPECT_EQ(QMsgs::count(400, "External Velocity Function GetVel returns error (rv=-1"), 1);
}

// A speed profile over the course: 15 m/s, down to 6 m/s between 150 and 230 m, up to 14 m/s
// between 450 and 600 m (cosine blends); ax = v dv/ds.
struct Profile {
    static double blend(double s, double s0, double s1, double v0, double v1, double *dvds)
    {
        double u = std::clamp((s - s0) / (s1 - s0), 0.0, 1.0);
        double inside = s > s0 && s < s1;
        *dvds += inside * (v1 - v0) * 0.5 * M_PI * sin(M_PI * u) / (s1 - s0);
        return (v1 - v0) * 0.5 * (1 - cos(M_PI * u));
    }
    static double v(double s, double *dvds)
    {
        *dvds = 0;
        return 15 + blend(s, 150, 230, 0, -9, dvds) + blend(s, 450, 600, 0, 8, dvds);
    }
    static int fn(void *, tQORDrvVelFuncRec *rec, int, double)
    {
        double g;
        rec->v = v(rec->s, &g);
        rec->ax = rec->v * g;
        return 0;
    }
};

// A point mass on the pedals: 3 m/s^2 at full throttle, 8 m/s^2 at full brake, rolling and air
// drag, the actuators lagging by 0.1 s.
struct PointMass {
    double s = 0, v = 15, a = 0;
    void step(double gas, double brake, double dt)
    {
        double cmd = 3 * gas - 8 * brake - 0.1 - 0.0004 * v * v;
        a += (cmd - a) * dt / (0.1 + dt);
        v = std::max(0.0, v + a * dt);
        s += v * dt;
    }
};

TEST_F(QORDrvLong, ClosedLoopFollowsTheSpeedProfile)
{
    init();
    d->ManualShift = 0; // the point mass has no engine and no gearbox to shift
    tQORDrvLong &L = d->Long;
    L.ControlMode = LongCtrlFuncCourse;
    L.VelFunc.fn = Profile::fn;
    PointMass car;
    d->AS.vx_l = d->Dr.vx = d->vact = car.v;
    L.c = 0.1;
    QORDrv_LongDynInitCont(drv);
    double worst = 0, maxBrake = 0, dvds;
    for (int i = 1; i <= 12000 && car.s < 800; i++) {
        double t = 0.01 * i;
        d->tLastAcc = d->tLastEval;
        d->t = d->tLastEval = t;
        d->dt = 0.01;
        d->rdt = 100;
        d->Accepted = 1;
        d->AS.vx_l = d->Dr.vx = d->vact = car.v;
        d->AS.ax_l = d->Dr.ax = car.a;
        d->sAct = L.sact2 = car.s; // the external function runs along the course
        QORDrv_LongDynEval(drv);
        ASSERT_GE(d->Gas, 0);
        ASSERT_LE(d->Gas, 1);
        ASSERT_GE(d->Brake, 0);
        ASSERT_LE(d->Brake, 1);
        ASSERT_TRUE(d->Gas == 0 || d->Brake == 0) << t;
        car.step(d->Gas, d->Brake, 0.01);
        if (t > 3) worst = std::max(worst, fabs(car.v - Profile::v(car.s, &dvds)));
        maxBrake = std::max(maxBrake, d->Brake);
    }
    EXPECT_GT(car.s, 800); // the whole profile driven
    EXPECT_LT(worst, 3 / 3.6) << "largest speed deviation from the profile [m/s]";
    EXPECT_GT(maxBrake, 0.05); // the drop of 9 m/s in 80 m needs the brake
    EXPECT_EQ(d->ErrInd, 0);
}

TEST_F(QORDrvLong, ParkingBrakeHoldsAStoppedCarUntilTheAccelerator)
{
    // Without gear shifting: the car rolls out to standstill at 0.5 s, the accelerator comes at
    // 3 s, the car moves at 5 s. The service brake is asked for all along (Devax > 0).
    for (int use : {1, 0}) {
        p.DecShift.UseBrakePark = use;
        init();
        d->ManualShift = 0;
        tQORDrvLong &L = d->Long;
        startAt(d, 0, 1);
        int tHold = -1, tReleased = -1, tMoving = -1, firstSlow = -1;
        double firstStep = -1, atRelease = -1, cMin = 0;
        for (int i = 1; i <= 600; i++) {
            double t = 0.01 * i;
            d->Dr.vx = t < 0.5 ? 1 - 2 * t : (t < 5 ? 0 : 0.5);
            if (firstSlow < 0 && d->Dr.vx < 0.1) firstSlow = i;
            L.vx_l = d->Dr.vx;
            d->Gas = t > 3 ? 0.2 : 0; // the accelerator of the last cycle
            int before = L.Park.State;
            d->tLastAcc = d->tLastEval;
            d->t = d->tLastEval = t;
            d->dt = 0.01;
            d->rdt = 100;
            d->Accepted = 1;
            QORDrv_LongDynBrakePark(drv);
            L.Devax = 1;
            QORDrv_LongDynPedalCtrl(drv);
            // the foot leaves the service brake at its pedal speed, then keeps it released
            if (L.Park.State == ParkHolding && tHold > 0 && i > tHold + 10) cMin = std::min(cMin, L.c);
            if (L.Park.State == ParkHolding) {
                EXPECT_LE(fabs(L.cV), d->Prm.Long.BrakeVelRelease + 1e-9);
            }
            if (before == ParkReleased && L.Park.State == ParkHolding) {
                tHold = i;
                EXPECT_EQ(d->BrakePark, 0) << "no other change in the cycle it starts holding";
            }
            if (before == ParkHolding && tHold == i - 1) firstStep = d->BrakePark;
            if (L.Park.State == ParkHolding && t < 3) atRelease = d->BrakePark;
            if (before == ParkReleasing && L.Park.State == ParkUntilMoving) tReleased = i;
            if (before == ParkUntilMoving && L.Park.State == ParkReleased) tMoving = i;
        }
        if (!use) {
            EXPECT_EQ(tHold, -1);
            EXPECT_EQ(d->BrakePark, 0);
            continue;
        }
        EXPECT_EQ(tHold, firstSlow);
        // first step of the two-stage filter from 0 towards 1 with 0.1 s at 10 ms:
        // y1 = 1/11, y2 = y1 * 0.01/0.06, 2 y1 - y2
        double y1 = 1.0 / 11, y2 = y1 * 0.01 / 0.06;
        EXPECT_NEAR(firstStep, 2 * y1 - y2, 1e-12);
        EXPECT_GT(atRelease, 0.999);
        EXPECT_EQ(cMin, 0); // the service brake stays released while parked
        // released with 0.2 s towards -0.1, two filter steps a cycle: well within half a second
        EXPECT_GT(tReleased, 301);
        EXPECT_LT(tReleased, 350);
        EXPECT_EQ(tMoving, 500); // released but waiting until the car moves (at 5 s)
        EXPECT_EQ(d->BrakePark, 0);
        QORDrv_LongDynDelete(drv);
    }
}

// The external velocity function's constant target of 25 m/s.
int velConst(void *, tQORDrvVelFuncRec *rec, int, double)
{
    rec->v = 25;
    rec->ax = 0;
    return 0;
}

TEST_F(QORDrvLong, ManualBoxShiftsUpAtItsEngineSpeedLimit)
{
    // Four gears, shift at 400 rad/s, a shift of 0.5 s: clutch down in 0.2 s, the gear changes
    // at 0.25 s, the clutch is back at 0.5 s. The car: engine speed from speed and gear ratio,
    // drive through the engaged share of the clutch, 6 m/s^2 at full throttle in first gear.
    p.nFGears = 4;
    double ratio[5] = {0, 3.5, 2.1, 1.4, 1.0};
    for (int g = 1; g <= 4; g++) {
        p.iFGear[g] = ratio[g];
        p.DecShift.nEngine.Limits.Max[g] = 400;
        p.DecShift.nEngine.Limits.Min[g] = 80;
    }
    p.iDiff = 4;
    p.rWheel = 0.3;
    p.DecShift.nEngineIdle = 80;
    p.DecShift.tSwitchGear = 0.5;
    p.DecShift.AsymClutch = p.DecShift.AsymClutchDown = p.DecShift.AsymShift = 0;
    d->Dr.GearNo = 1;
    init();
    d->ManualShift = 1;
    tQORDrvLong &L = d->Long;
    L.ControlMode = LongCtrlFuncCourse;
    L.VelFunc.fn = velConst;
    double v = 3, s = 0, a = 0;
    auto nEngine = [&](int g) { return v / 0.3 * 4 * ratio[g]; };
    d->AS.vx_l = d->Dr.vx = d->vact = v;
    QORDrv_LongDynInitCont(drv);
    ASSERT_EQ(L.GearNo, 1);
    int gears[8], nShift = 0, prevState = 0, prevGear = 1;
    double tShift = 0, tClutchIn = -1, tGear = -1, tClutchOut = -1, late = 0;
    for (int i = 1; i <= 3000; i++) {
        double t = 0.01 * i;
        d->tLastAcc = d->tLastEval;
        d->t = d->tLastEval = t;
        d->dt = 0.01;
        d->rdt = 100;
        d->Accepted = 1;
        d->AS.vx_l = d->Dr.vx = d->vact = v;
        d->AS.ax_l = d->Dr.ax = a;
        d->Dr.nEngine = nEngine(L.GearNo);
        d->sAct = L.sact2 = s;
        QORDrv_LongDynEval(drv);
        if (prevState == 0 && L.DecShiftState == DecClutchDown) {
            // decided in the first cycle at or above the limit
            EXPECT_GE(d->Dr.nEngine, 400) << t;
            EXPECT_LT(d->Dr.nEngine, 404) << t;
            tShift = L.tShift;
            tClutchIn = tGear = tClutchOut = -1;
        }
        if (L.ShiftDir != 0) {
            if (tClutchIn < 0 && L.Clutch == 1) tClutchIn = t;
            if (tGear < 0 && L.GearNo != prevGear) tGear = t;
            // the accelerator is off from half the pressing time until the clutch is down
            if (L.DecShiftState >= DecClutchDown && L.DecShiftState <= DecGearIn &&
                t - 0.01 - tShift > 0.1) {
                EXPECT_EQ(d->Gas, 0) << t;
            }
        }
        if (prevState != 0 && L.DecShiftState == DecIdle) {
            tClutchOut = t;
            gears[nShift++] = L.GearNo;
            // times counted from the decision's accepted step, one cycle of lag each
            EXPECT_NEAR(tClutchIn - tShift, 0.2 + 0.01, 0.0101);
            EXPECT_NEAR(tGear - tShift, 0.25 + 0.01, 0.0101);
            EXPECT_NEAR(tClutchOut - tShift, 0.5 + 0.02, 0.0201);
        }
        prevState = L.DecShiftState;
        prevGear = L.GearNo;
        double drive = (1 - L.Clutch) * 6 * d->Gas * ratio[L.GearNo] / ratio[1];
        double cmd = drive - 8 * d->Brake - 0.1 - 0.0004 * v * v;
        a += (cmd - a) * 0.01 / 0.11;
        v = std::max(0.0, v + a * 0.01);
        s += v * 0.01;
        if (t > 25) late = std::max(late, fabs(v - 25));
        ASSERT_LE(nShift, 3);
    }
    ASSERT_EQ(nShift, 3);
    EXPECT_EQ(gears[0], 2);
    EXPECT_EQ(gears[1], 3);
    EXPECT_EQ(gears[2], 4);
    EXPECT_LT(late, 3 / 3.6); // at the target speed in top gear
    EXPECT_EQ(L.Clutch, 0);
}

TEST_F(QORDrvLong, PedalOutputsFromTheCommand)
{
    init();
    struct {
        double c, gas, brake;
    } cases[] = {{0.4, 0.4, 0}, {-0.7, 0, 0.7}, {0, 0, 0}};
    for (auto c : cases) {
        d->Long.c = c.c;
        QORDrv_LongDynPedalOut(drv);
        EXPECT_EQ(d->Gas, c.gas);
        EXPECT_EQ(d->Brake, c.brake);
        EXPECT_EQ(d->BrakeLever, c.brake);
    }
}

} // namespace
