// Driver-model library, gear shifting and pedal overrides: the look-ahead's downshift before a
// slower stretch, kickdown, the host's gear requests, rev matching while the clutch comes back,
// engine-drag braking, an outside pedal limit, the inaccurate driver, and repeated host steps.
// The car is held on a prescribed motion where the decision is the point (the host moves it),
// or driven by a point mass through the engaged share of the clutch.
#include "tests/driver/qordrv/QORDrvFixture_TestUtil.h"

#include <cmath>
#include <vector>

namespace {

// Five gears, 0.5 s shifts (clutch down at 0.2 s, gear at 0.25 s, back at 0.5 s), wheel 0.3 m,
// differential 4: at speed v the engine turns v / 0.3 * 4 * ratio.
constexpr double Ratio[6] = {0, 3.5, 2.2, 1.5, 1.1, 0.85};
constexpr double Idle = 80;

// An external velocity function: speed vA up to sStep, then a ramp at acceleration ax (v^2 linear
// in s) to vB, which it keeps.
struct RampProfile {
    static inline double vA = 20, vB = 20, sStep = 1e9, ax = 0;
    static int fn(void *, tQORDrvVelFuncRec *rec, int, double s)
    {
        double v2 = vA * vA + 2 * ax * std::max(0.0, s - sStep);
        bool ramp = s > sStep && (ax > 0 ? v2 < vB * vB : v2 > vB * vB);
        rec->v = ramp ? sqrt(v2) : (s > sStep ? vB : vA);
        rec->ax = ramp ? ax : 0;
        return 0;
    }
};

class QORDrvShift : public QORDrvLongTest {
  protected:
    void SetUp() override
    {
        QORDrvLongTest::SetUp();
        p.nFGears = 5;
        for (int g = 1; g <= 5; g++) {
            p.iFGear[g] = Ratio[g];
            p.DecShift.nEngine.Limits.Max[g] = 500;
            p.DecShift.nEngine.Limits.Min[g] = 150;
            p.DecShift.nEngine.Shift.Down[g] = 350;
        }
        p.iDiff = 4;
        p.rWheel = 0.3;
        p.DecShift.nEngineIdle = Idle;
        p.DecShift.tSwitchGear = 0.5;
        p.DecShift.AsymClutch = p.DecShift.AsymClutchDown = p.DecShift.AsymShift = 0;
        p.Knowl.Long.tPreEngDead = 0;
        RampProfile::vA = RampProfile::vB = 20;
        RampProfile::sStep = 1e9;
        RampProfile::ax = 0;
    }
    // Set up driver x in gear g at speed v0 on the ramp profile.
    void start(tQORDrv *x, int g, double v0)
    {
        x->Dr.GearNo = g;
        QORDrv_ParamSet(&x->Dr, &p);
        x->t = x->tLastEval = x->tLastAcc = 0;
        x->dt = 0.01;
        x->rdt = 100;
        QORDrv_LongDynInit(&x->Dr);
        x->ManualShift = 1;
        tQORDrvLong &L = x->Long;
        L.ControlMode = LongCtrlFuncCourse;
        L.VelFunc.fn = RampProfile::fn;
        x->AS.vx_l = x->Dr.vx = x->vact = v0;
        x->Dr.nEngine = nWheel(v0, g);
        L.c = 0.2;
        QORDrv_LongDynInitCont(&x->Dr);
    }
    void start(int g, double v0)
    {
        v = v0;
        start(d, g, v0);
    }
    static double nWheel(double v, int g) { return g > 0 ? v / 0.3 * 4 * Ratio[g] : 0; }
    double nWheel(int g) const { return nWheel(v, g); }
    // One evaluation of driver x at time t (accepted, or a repetition of the step) with the car
    // at speed vx, acceleration ax, course position sx and engine speed n; the engine speeds the
    // starting logic predicts from them are set as it would.
    // The predictions are made from gear stepGear (-1: the gear in use), for a repeated step
    // the gear the step began with.
    static void evalOn(tQORDrv *x, double t, int accepted, double vx, double ax, double sx,
                       double n, int stepGear = -1)
    {
        tQORDrvLong &L = x->Long;
        const int gear = stepGear < 0 ? L.GearNo : stepGear;
        if (accepted) x->tLastAcc = x->tLastEval;
        x->t = x->tLastEval = t;
        x->dt = t - x->tLastAcc;
        x->rdt = 1 / x->dt;
        x->Accepted = accepted;
        x->AS.vx_l = x->Dr.vx = x->vact = vx;
        x->AS.ax_l = x->Dr.ax = ax;
        x->sAct = L.sact2 = sx;
        x->Dr.nEngine = n;
        if (accepted) Input2Driver_AcceptedOnly(x); // the host's gear request among the inputs
        // begun as the driver's step begins: the start states and the preview point kept or
        // taken back
        qorDrv_LongDynStartKeep(&x->Dr);
        qorDrv_LongDynPreviewKeep(&x->Dr);
        L.nEngineVact = nWheel(vx, gear);
        L.nClutchInOut = n - L.nEngineVact;
        QORDrv_LongDynEval(&x->Dr);
        x->Dr.ClutchIn = L.Clutch; // the host follows the clutch
    }
    void eval(double t) { evalOn(d, t, 1, v, a, s, d->Dr.nEngine); }
    double v = 20, a = 0, s = 0;
};

// The engine of the rig: locked to the wheels through the clutch while it is less than half
// pressed, else free, pulled up by the accelerator against its drag towards idle.
double engineStep(double n, double clutch, double gas, double nWheels)
{
    return clutch < 0.5 ? nWheels : n + (2000 * gas - (n - Idle)) * 0.01;
}

TEST_F(QORDrvShift, LookAheadShiftsDownBeforeASlowerStretch)
{
    // The host holds the car at 20 m/s in fourth, the engine at 293 rad/s below that gear's
    // minimum of 300: only a slower stretch seen ahead makes a downshift due. The profile falls
    // at 2 m/s^2 from s = 200 m on; the look-ahead reaches one look-ahead time (the preview
    // time, longer than the shift) ahead, so the driver shifts to third 20 m/s * tPro before it,
    // while it still has its foot on the accelerator.
    struct {
        double ax; // of the ramp from 200 m on
        bool shifts;
    } cases[] = {{-2, true}, {0, false}, {1, false}};
    for (auto c : cases) {
        p.DecShift.nEngine.Limits.Min[4] = 300;
        start(4, 20);
        tQORDrvLong &L = d->Long;
        RampProfile::vB = c.ax < 0 ? 10 : 30;
        RampProfile::sStep = 200;
        RampProfile::ax = c.ax;
        double sDecided = -1, cDecided = 0, tPro = 0;
        for (int i = 1; i <= 1000 && s < 200; i++) {
            d->Dr.nEngine = nWheel(L.GearNo);
            eval(0.01 * i);
            if (sDecided < 0 && L.ShiftDir != 0) {
                sDecided = s;
                cDecided = L.c;
                tPro = L.DecShift.tPro;
                EXPECT_EQ(L.ShiftDir, -1);
                EXPECT_EQ(L.GearNoTrgt, 3);
            }
            s += v * 0.01;
        }
        if (!c.shifts) {
            EXPECT_EQ(sDecided, -1) << c.ax;
            EXPECT_EQ(L.GearNo, 4);
            QORDrv_LongDynDelete(drv);
            continue;
        }
        ASSERT_GT(sDecided, 0) << "no downshift before the slower stretch";
        EXPECT_GE(tPro, p.DecShift.tSwitchGear);
        EXPECT_NEAR(sDecided, 200 - 20 * tPro, 0.45); // within one cycle's 0.2 m and the hint
        EXPECT_GT(cDecided, 0) << "decided before the brake";
        EXPECT_EQ(L.GearNo, 3); // in third before the stretch
        QORDrv_LongDynDelete(drv);
    }
}

TEST_F(QORDrvShift, KickdownDropsGearsAndTheEngineStaysUnderItsMaximum)
{
    // Gears go down while the engine speed carried down stays below the downshift speed of
    // 350 rad/s: from fifth at 15 m/s (170 rad/s) fourth gives 220, third 300, second 440, so
    // the driver drops to third. A faster stretch right ahead (3 m/s^2 to 40 m/s) or a floored
    // accelerator (a jump to 40 m/s) kicks down; from fourth at 20 m/s (293 rad/s) third would
    // give 400: no gear to drop. Not before 2 shift durations plus the minimum acceleration
    // phase (1 s) after the last shift.
    struct {
        int g;
        double v, ax;
        int want;
    } cases[] = {{5, 15, 3, 3}, {5, 15, 0, 3}, {4, 20, 3, 4}};
    for (auto c : cases) {
        start(c.g, c.v);
        tQORDrvLong &L = d->Long;
        RampProfile::vA = c.v;
        RampProfile::vB = 40;
        RampProfile::sStep = 0;
        RampProfile::ax = c.ax;
        double tDecided = -1, nMax = 0, n = nWheel(c.g);
        for (int i = 1; i <= 400; i++) {
            double t = 0.01 * i;
            n = engineStep(n, L.Clutch, d->Gas, nWheel(L.GearNo));
            d->Dr.nEngine = n;
            eval(t);
            if (tDecided < 0 && L.ShiftDir != 0) {
                tDecided = t;
                EXPECT_EQ(L.ShiftDir, -1);
                if (c.ax == 0) {
                    EXPECT_GT(L.c, 0.99) << "the floored accelerator";
                }
            }
            if (L.Clutch < 0.5) nMax = std::max(nMax, n);
            s += v * 0.01; // held at its speed by the host
        }
        EXPECT_EQ(L.GearNo, c.want) << c.g << " " << c.ax;
        if (c.want == c.g) {
            EXPECT_EQ(tDecided, -1);
        } else {
            // the first accepted step more than 2 s after the start (at 2.01 s), evaluated at 2.02 s
            EXPECT_NEAR(tDecided, 2.02, 1e-9);
            EXPECT_NEAR(nMax, nWheel(3), 1e-9); // 300 rad/s in third
            EXPECT_LT(nMax, p.DecShift.nEngine.Limits.Max[3]);
        }
        QORDrv_LongDynDelete(drv);
    }
}

TEST_F(QORDrvShift, TheHostsGearRequestIsFollowed)
{
    // From third at 20 m/s (400 rad/s). A requested gear is shifted to in one sequence (clutch
    // down by 0.2 s, gear in at 0.25 s, clutch back by 0.5 s); the driver's own decisions wait
    // while the host holds its request: second turns the engine at 587 rad/s, above the
    // maximum of 500, and the driver stays there until the request is withdrawn (at 3 s), then
    // Gear 0 is neutral (checked at 1.4 s, once the lever is there); the gear in use needs
    // nothing.
    struct {
        int req, gear; // requested, in use at 2.9 s (neutral: 1.4 s)
    } cases[] = {{2, 2}, {5, 5}, {0, 0}, {3, 3}};
    for (auto c : cases) {
        start(3, 20);
        tQORDrvLong &L = d->Long;
        int shifts = 0, prevState = 0;
        double tClutchIn = -1, tGear = -1, tBack = -1;
        for (int i = 1; i <= 600; i++) {
            double t = 0.01 * i;
            d->Dr.SetGearNo = t >= 1 && t < 3 ? c.req : -99; // the host's request
            d->Dr.nEngine = nWheel(L.GearNo);
            int gearBefore = L.GearNo;
            eval(t);
            s += v * 0.01;
            if (prevState == 0 && L.DecShiftState != DecIdle) shifts++;
            prevState = L.DecShiftState;
            // a shift begun on the accelerator keeps the foot off the brake
            if (t < 3 && c.req != 0) {
                ASSERT_EQ(d->Brake, 0) << c.req << " " << t;
            }
            if (t < 3) {
                if (tClutchIn < 0 && L.Clutch == 1) tClutchIn = t;
                if (tGear < 0 && L.GearNo != gearBefore) tGear = t;
                if (tGear > 0 && tBack < 0 && L.Clutch == 0) tBack = t;
            }
            // neutral is checked once in (the starting logic takes over a car in neutral)
            if (i == (c.req == 0 ? 140 : 290)) {
                EXPECT_EQ(L.GearNo, c.gear) << c.req;
                EXPECT_EQ(L.GearNoTrgt, c.gear);
                if (c.req == 3) EXPECT_EQ(shifts, 0);
                else EXPECT_EQ(shifts, 1) << "one sequence to the requested gear";
            }
        }
        if (c.req == 2) {
            EXPECT_GT(L.GearNo, 2) << "own decisions after the request";
        }
        if (c.req != 3) {
            // times from the request's accepted step at 1.00 s, one cycle of lag each
            EXPECT_NEAR(tClutchIn - 1, 0.2 + 0.01, 0.0101) << c.req;
            EXPECT_NEAR(tGear - 1, 0.25 + 0.01, 0.0101);
            if (c.req != 0) {
                EXPECT_NEAR(tBack - 1, 0.5 + 0.02, 0.0201);
            }
        }
        QORDrv_LongDynDelete(drv);
    }
}

TEST_F(QORDrvShift, RevMatchingMovesTheAcceleratorTowardsTheNewGearsEngineSpeed)
{
    // While the clutch comes back, each step moves the accelerator by dt times the matching
    // rate: the engine's gap to what the new gear will turn it at (n_p predicted over the
    // engine's compensation time), over that speed, with gain 0.1 while the pedal is not
    // rising, 1 on a downshift and 20 on an upshift, filtered with 0.05 s. With an engine dead
    // time above 0.05 s the upshift's 20 becomes (1 - clutch) 20, the gain is multiplied by the
    // pedal controller's gain of the step, and the result is blended with its cap at the shift
    // start by v = (0.2 - dead time) / 0.2. The rule only acts on an accelerator the pedal
    // controller keeps on (above 1e-6): where the controller has let off (its gain adapts
    // through the shift), the pedal is the controller's, off. A kickdown from fifth to third
    // (engine below the new gear's 300 rad/s) opens the accelerator; an upshift at the maximum
    // from second (engine above the new gear's speed) keeps it closed.
    struct {
        int g;
        double v;
        int dir;
        double dead;
    } cases[] = {{5, 15, -1, 0}, {2, 17.1, 1, 0}, {5, 15, -1, 0.1}};
    for (auto c : cases) {
        SCOPED_TRACE(c.dir * 10 + c.dead);
        p.Knowl.Long.tPreEngDead = c.dead;
        start(c.g, c.v);
        tQORDrvLong &L = d->Long;
        RampProfile::vA = c.v;
        RampProfile::vB = 40;
        RampProfile::sStep = 0;
        RampProfile::ax = 3;
        const bool dead = c.dead > 0.05;
        double n = nWheel(c.g);
        int steps = 0, rising = 0, above = 0, closed = 0, idle = 0, gainMoved = 0;
        double gainSeen = -1;
        for (int i = 1; i <= 400; i++) {
            double t = 0.01 * i;
            n = engineStep(n, L.Clutch, d->Gas, nWheel(L.GearNo));
            tQORDrvTP tp = L.RevMatchTP;
            double nAcc = L.DecShift.nEngineCur, cV0 = L.cV, rate0 = L.RevMatchRate;
            int state = L.DecShiftState;
            d->Dr.nEngine = n;
            eval(t);
            s += v * 0.01;
            if (state != 4 || L.DecShiftState != DecEngaging || L.ShiftDir != c.dir) continue;
            if (L.nClutchInOut > 10) {
                above++;
                closed += L.c == 0;
            }
            if (L.RevMatchState == RevMatched && L.nClutchInOut >= -10 && !(dead && L.Clutch > 0.5))
                continue; // the engine is there
            // by hand from the state before the step
            double nPro = L.nEnginePro;
            double np = n + (n - nAcc) * 100 * L.tPreEngDyn;
            double g = cV0 <= 0 ? 0.1 : (c.dir < 0 ? 1 : (dead ? (1 - L.Clutch) * 20 : 20));
            if (dead) g *= L.constp;
            double rate = qorDrv_LowPass2(&tp, (nPro - np) * g / nPro, 0.01, 0.05, 1);
            double want = std::min(1.0, std::max(0.0, L.c_prev + 0.01 * rate));
            if (dead) {
                double w = (0.2 - c.dead) / 0.2;
                want = want * w + std::min(want, L.cShiftLimit) * (1 - w);
            }
            if (L.RevMatchRate == rate0 && L.RevMatchRate != rate) {
                // the rule did not act: the controller had let off the accelerator
                EXPECT_LE(L.c, 1e-6) << t;
                idle++;
            } else if (L.c_prev > 1e-6 || want > 1e-6) {
                EXPECT_NEAR(L.RevMatchRate, rate, 1e-12) << t;
                EXPECT_NEAR(L.c, want, 1e-12) << t;
                steps++;
                rising += L.c > L.c_prev;
                if (gainSeen >= 0 && L.constp != gainSeen) gainMoved++;
                gainSeen = L.constp;
            }
        }
        if (c.dir < 0) {
            EXPECT_GT(steps, 5);
            EXPECT_EQ(rising, steps) << "the accelerator opens towards the lower gear's speed";
            EXPECT_EQ(L.GearNo, 3);
            EXPECT_GT(gainMoved, 0) << "the gain adapts through the shift";
        } else {
            EXPECT_GT(above, 5);
            EXPECT_EQ(closed, above) << "the accelerator stays closed above the new gear's speed";
            EXPECT_EQ(L.GearNo, 3);
        }
        QORDrv_LongDynDelete(drv);
    }
}

TEST_F(QORDrvShift, EngineDragBrakingStopsInGearWithoutTheBrake)
{
    // A gentle commanded stop (deceleration below 1.5 times the first gear's drag of 0.5 m/s^2)
    // with engine-drag braking on: the accelerator is let off at 1 per second and the brake is
    // never used, though the controller asks for it (Devax 2 m/s^2 with gain 0.5 lowers its
    // output by 1 per second). Off, a harder stop or no stop task: the brake is used.
    struct {
        double drag, decel;
        int stopTask, decelActive;
        bool brakes;
    } cases[] = {{1, 0.3, 1, 1, false}, {0, 0.3, 1, 1, true}, {1, 1.0, 1, 1, true},
                 {1, 0.3, 0, 1, true},  {1, 0.3, 1, 0, true}};
    for (auto c : cases) {
        p.Long.DragTorqueBraking = c.drag;
        start(3, 20);
        tQORDrvLong &L = d->Long;
        L.c = 0.3;
        QORDrv_LongDynInitCont(drv);
        L.constp = 0.5;
        L.Decel = c.decel;
        L.DecelActive = c.decelActive;
        d->Dr.StopTask = c.stopTask;
        double cMin = 1, cAtOff = -1;
        for (int i = 1; i <= 200; i++) {
            double t = 0.01 * i;
            d->tLastAcc = d->tLastEval;
            d->t = d->tLastEval = t;
            d->Accepted = 1;
            L.Devax = 2;
            QORDrv_LongDynPedalCtrl(drv);
            cMin = std::min(cMin, L.c);
            if (cAtOff < 0 && L.c < 0.1) cAtOff = t;
            if (!c.brakes && L.c < 0.1 && L.c > 0) {
                EXPECT_NEAR(L.c_prev - L.c, 0.01, 1e-12) << t; // 1 per second
            }
        }
        if (c.brakes) EXPECT_LT(cMin, -0.3) << c.drag << " " << c.decel << " " << c.stopTask;
        else EXPECT_EQ(cMin, 0);
        d->Dr.StopTask = StopNone;
        QORDrv_LongDynDelete(drv);
    }
    p.Long.DragTorqueBraking = 0;
}

TEST_F(QORDrvShift, InAStopSecondGearIsKeptDownToIdle)
{
    // The car rolls out in second at 120 rad/s, under that gear's minimum of 150 but above idle
    // (80): in a stop task with the accelerator off, second is kept for its drag; otherwise
    // the driver shifts down to first.
    for (int stopTask : {1, 0}) {
        p.Long.DragTorqueBraking = 1;
        start(2, 120 * 0.3 / (4 * Ratio[2]));
        tQORDrvLong &L = d->Long;
        // slowing down by a commanded deceleration below the profile: DecelActive
        RampProfile::vA = RampProfile::vB = v + 2;
        L.DriveMode = DriveDecel;
        L.Decel = 0.3;
        L.c = 0.05; // nearly off the accelerator
        d->Dr.StopTask = StopBraking;
        a = -0.3;
        for (int i = 1; i <= 300; i++) {
            d->Dr.StopTask = stopTask;
            d->Dr.nEngine = nWheel(L.GearNo);
            eval(0.01 * i);
            s += v * 0.01;
            if (stopTask) {
                ASSERT_GE(L.c, -1e-15) << "no brake";
            }
        }
        EXPECT_EQ(L.GearNo, stopTask ? 2 : 1);
        d->Dr.StopTask = StopNone;
        QORDrv_LongDynDelete(drv);
    }
    p.Long.DragTorqueBraking = 0;
}

TEST_F(QORDrvShift, OutsidePedalLimitCapsTheAccelerator)
{
    // The controller opens the accelerator at 0.2 per second from 0 (Devax -0.4 m/s^2, gain
    // 0.5): 0.6 after 3 s without a limit. An outside limit of 0.2 with a delay of 0.5 s holds
    // it at 0.2 from 0.5 s on (it would pass 0.2 at 1 s); a limit above the pedal, an unused
    // limit (-99) or a delay of 10 s or more limit nothing.
    struct {
        double coef, T, want;
    } cases[] = {{0.2, 0.5, 0.2}, {-99, 0.5, 0.6}, {0.2, 10, 0.6}, {0.9, 0.5, 0.6}};
    for (auto c : cases) {
        start(3, 20);
        tQORDrvLong &L = d->Long;
        L.c = 0;
        QORDrv_LongDynInitCont(drv);
        L.constp = 0.5;
        L.ADAS_LD_Coef = c.coef;
        L.ADAS_LD_T = c.T;
        double cLate = 0;
        for (int i = 1; i <= 300; i++) {
            double t = 0.01 * i;
            d->tLastAcc = d->tLastEval;
            d->t = d->tLastEval = t;
            d->Accepted = 1;
            L.Devax = -0.4;
            QORDrv_LongDynPedalCtrl(drv);
            if (t > 0.5) cLate = std::max(cLate, L.c);
        }
        EXPECT_NEAR(L.c, c.want, 0.01) << c.coef << " " << c.T;
        if (c.want == 0.2) {
            EXPECT_LE(cLate, 0.2 + 1e-12);
        }
        QORDrv_LongDynDelete(drv);
    }
}

TEST_F(QORDrvShift, TheInaccurateDriversPedalSagsOnTopOfTheController)
{
    // At 20 m/s with the accuracy coefficient 0.5 the controller's output relaxes towards 0 with
    // the accuracy time 50 * 0.5^4 + 2 = 5.125 s while it still integrates the deviation: with
    // r = gain * Devax, CU(t) = CU0 exp(-t/Ts) - r Ts (1 - exp(-t/Ts)). The accurate driver
    // integrates alone (CU0 - r t), and so does an inaccurate one below 5 m/s.
    struct {
        double coef, v, devax;
    } cases[] = {{0.5, 20, 0.2}, {0.5, 20, 0}, {0.5, 20, -0.2}, {1, 20, 0.2}, {0.5, 4, 0.2}};
    for (auto c : cases) {
        p.Long.AccuracyCoef = c.coef;
        p.Long.SmoothCoef = 0;
        p.Long.SmoothThrottleLimit = 1;
        start(3, c.v);
        tQORDrvLong &L = d->Long;
        L.c = 0.9;
        QORDrv_LongDynInitCont(drv);
        L.constp = 0.5;
        L.vx_l = c.v;
        for (int i = 1; i <= 200; i++) {
            d->tLastAcc = d->tLastEval;
            d->t = d->tLastEval = 0.01 * i;
            d->Accepted = 1;
            L.Devax = c.devax;
            QORDrv_LongDynPedalCtrl(drv);
            ASSERT_EQ(L.DriverType, 1);
        }
        double r = 0.5 * c.devax, t = 2, Ts = 50 * 0.0625 + 2;
        double want = c.coef < 0.999 && c.v > 5
                          ? 0.9 * exp(-t / Ts) - r * Ts * (1 - exp(-t / Ts))
                          : 0.9 - r * t;
        EXPECT_NEAR(L.CU, want, 0.005) << c.coef << " " << c.v << " " << c.devax;
        QORDrv_LongDynDelete(drv);
    }
    p.Long.AccuracyCoef = 1;
}

TEST_F(QORDrvShift, RepeatedStepsGiveTheOutputsOfASingleEvaluation)
{
    // Driver b evaluates every step three times: accepted, repeated with another engine speed,
    // speed and outside limit (the host's, which the driver takes with an accepted step), and
    // repeated with a's inputs. Through a kickdown with rev matching and an outside limit, each
    // step's last evaluation equals a's single one.
    tQORDrvDr *drvB = QORDrv_New();
    tQORDrv *b = qorDrv(drvB);
    start(5, 15);
    start(b, 5, 15);
    RampProfile::vA = 15;
    RampProfile::vB = 40;
    RampProfile::sStep = 0;
    RampProfile::ax = 3;
    d->Dr.ADAS_LD_Coef = b->Dr.ADAS_LD_Coef = 0.8;
    double n = nWheel(5);
    int diffs = 0, shifts = 0;
    double cMax = 0;
    for (int i = 1; i <= 400; i++) {
        double t = 0.01 * i;
        n = engineStep(n, d->Long.Clutch, d->Gas, nWheel(d->Long.GearNo));
        evalOn(d, t, 1, v, a, s, n);
        int gear = b->Long.GearNo;
        evalOn(b, t, 1, v, a, s, n);
        b->Dr.ADAS_LD_Coef = 0.1;
        evalOn(b, t, 0, v + 2, a - 1, s + 1, n + 60, gear);
        b->Dr.ADAS_LD_Coef = 0.8;
        evalOn(b, t, 0, v, a, s, n, gear);
        const tQORDrvLong &A = d->Long, &B = b->Long;
        diffs += A.c != B.c || A.Clutch != B.Clutch || A.GearNo != B.GearNo ||
                 A.GearNoTrgt != B.GearNoTrgt || A.DecShiftState != B.DecShiftState ||
                 A.RevMatchRate != B.RevMatchRate || A.ADASPedal != B.ADASPedal ||
                 d->Gas != b->Gas || d->Brake != b->Brake;
        shifts += A.DecShiftState == DecEngaging;
        if (t > 1) cMax = std::max(cMax, A.c);
        s += v * 0.01;
    }
    EXPECT_GT(shifts, 10); // the engagement ran
    EXPECT_EQ(d->Long.GearNo, 3);
    EXPECT_EQ(diffs, 0);
    EXPECT_NEAR(cMax, 0.8, 1e-12) << "the outside limit holds the accelerator";
    QORDrv_LongDynDelete(drvB);
    QORDrv_Finish(drvB);
}

TEST_F(QORDrvShift, SelectorChangeHoldsHalfBrakeAndTrailerStabilisationLetsOff)
{
    // A selector change from the accelerator at 0.3: with all pedal speeds 5 per second the
    // foot goes to half brake at a tenth of that, stays there (0.5 s at -0.5 moves state 1 to
    // 2), and in state 4 comes back to the resting pedal at a tenth of it, where the controller
    // restarts (state 5).
    p.Long.BrakeVelPush = p.Long.BrakeVelRelease = 5;
    p.Long.ThrottleVelPush = p.Long.ThrottleVelRelease = 5;
    p.Long.dtAccBrake = 0.2;
    start(3, 20);
    tQORDrvLong &L = d->Long;
    L.c = 0.3;
    QORDrv_LongDynInitCont(drv);
    L.constp = 0.5;
    L.SelectorChange = SelectorToHalfBrake;
    double tHalf = -1, tTwo = -1, tFive = -1, cAtFive = -1;
    auto step = [&](double t) {
        d->tLastAcc = d->tLastEval;
        d->t = d->tLastEval = t;
        d->Accepted = 1;
        L.Devax = 0;
        QORDrv_LongDynPedalCtrl(drv);
    };
    for (int i = 1; i <= 400; i++) {
        double t = 0.01 * i;
        double cBefore = L.c;
        step(t);
        if (L.SelectorChange == SelectorToHalfBrake && L.c > -0.5 && !L.AccBrakeChange) {
            ASSERT_NEAR(cBefore - L.c, 0.1 * 5 * 0.01, 1e-9) << t; // 0.5 per second
        }
        if (tHalf < 0 && L.c == -0.5) tHalf = t;
        if (tTwo < 0 && L.SelectorChange == SelectorHalfBrake) tTwo = t;
        if (L.SelectorChange == SelectorBack) {
            ASSERT_NEAR(L.c - cBefore, 0.1 * 5 * 0.01, 1e-9) << t;
        }
        if (L.SelectorChange == SelectorHalfBrake && t > 2.5)
            L.SelectorChange = SelectorBack; // the selector is in
        if (tFive < 0 && L.SelectorChange == SelectorDone) {
            tFive = t;
            cAtFive = L.c;
        }
    }
    // from 0.3 to -0.5 at 0.5 per second, with the foot's 0.2 s from one pedal to the other
    // (0.02 s shorter for a foot moving at a tenth of its speed)
    EXPECT_NEAR(tHalf, 0.8 / 0.5 + 0.2 - 0.02, 0.011);
    // more than 0.5 s after the foot passed -0.49 (two steps before -0.5)
    EXPECT_NEAR(tTwo, tHalf - 0.02 + 0.5, 0.011);
    EXPECT_NEAR(tFive, 2.5 + 0.5 / 0.5, 0.021);  // back to 0 at 0.5 per second
    EXPECT_GE(cAtFive, 0); // on the resting pedal when the controller takes up again
    EXPECT_LT(cAtFive, 0.005 + 1e-9);
    QORDrv_LongDynDelete(drv);

    // A trailer being stabilised: the accelerator comes off at 1 per second, though the
    // controller wants more.
    start(3, 20);
    L.c = 0.5;
    QORDrv_LongDynInitCont(drv);
    L.constp = 0.5;
    d->Lat.TrailerStab = 1;
    for (int i = 1; i <= 100; i++) {
        double cBefore = L.c;
        d->tLastAcc = d->tLastEval;
        d->t = d->tLastEval = 0.01 * i;
        d->Accepted = 1;
        L.Devax = -1;
        QORDrv_LongDynPedalCtrl(drv);
        if (i <= 50) {
            ASSERT_NEAR(cBefore - L.c, 0.01, 1e-12) << i;
        }
    }
    EXPECT_EQ(L.c, 0);
    d->Lat.TrailerStab = 0;
    QORDrv_LongDynDelete(drv);
}

TEST_F(QORDrvShift, ARejectedStepAndItsRepeatGiveWhatOneAcceptedStepGivesThroughASelectorChange)
{
    // The selector change of the test before, the pedal controller alone, run by driver a on
    // accepted steps and by driver b with every step first rejected: 25 ms long and with a
    // deviation of 2 m/s^2, then repeated as a's. A rejected step that is longer moves the
    // foot's states and the return to the resting pedal on first; where it reaches the pedal
    // the controller restarts, its histories anew, while the repeat's has not. Each step's
    // repeat gives a's pedal command, rate, controller output and selector state bit for bit.
    p.Long.BrakeVelPush = p.Long.BrakeVelRelease = 5;
    p.Long.ThrottleVelPush = p.Long.ThrottleVelRelease = 5;
    p.Long.dtAccBrake = 0.2;
    tQORDrvDr *drvB = QORDrv_New();
    tQORDrv *b = qorDrv(drvB);
    for (tQORDrv *x : {d, b}) {
        start(x, 3, 20);
        x->Long.c = 0.3;
        QORDrv_LongDynInitCont(&x->Dr);
        x->Long.constp = 0.5;
        x->Long.SelectorChange = SelectorToHalfBrake;
    }
    auto evalAt = [](tQORDrv *x, double t, int accepted, double devax) {
        if (accepted) x->tLastAcc = x->tLastEval;
        x->t = x->tLastEval = t;
        x->dt = t - x->tLastAcc;
        x->rdt = 1 / x->dt;
        x->Accepted = accepted;
        x->Long.Devax = devax;
        QORDrv_LongDynPedalCtrl(&x->Dr);
    };
    const tQORDrvLong &A = d->Long, &B = b->Long;
    double tRestartBad = -1, tRestart = -1;
    for (int i = 1; i <= 400; i++) {
        const double t = 0.01 * i;
        evalAt(d, t, 1, 0);
        evalAt(b, t + 0.015, 1, 2);
        if (tRestartBad < 0 && B.SelectorChange == SelectorDone) tRestartBad = t;
        evalAt(b, t, 0, 0);
        ASSERT_EQ(B.c, A.c) << t;
        ASSERT_EQ(B.cV, A.cV) << t;
        ASSERT_EQ(B.CU, A.CU) << t;
        ASSERT_EQ(B.SelectorChange, A.SelectorChange) << t;
        if (tRestart < 0 && A.SelectorChange == SelectorDone) tRestart = t;
        if (A.SelectorChange == SelectorHalfBrake && t > 2.5)
            d->Long.SelectorChange = b->Long.SelectorChange = SelectorBack; // the selector is in
    }
    EXPECT_NEAR(tRestart, 2.5 + 0.5 / 0.5, 0.021) << "the controller restarted at the pedal";
    EXPECT_LT(tRestartBad, tRestart) << "a rejected step restarted it first";
    // on from the restart the histories of the repeats are those of the accepted steps, and the
    // law integrates again: its output rises at constp Devax = 0.25 per second
    double CUmid = 0;
    for (int i = 401; i <= 500; i++) {
        const double t = 0.01 * i;
        evalAt(d, t, 1, -0.5);
        evalAt(b, t + 0.015, 1, 2);
        evalAt(b, t, 0, -0.5);
        ASSERT_EQ(B.c, A.c) << t;
        ASSERT_EQ(B.CU, A.CU) << t;
        if (i == 450) CUmid = A.CU;
    }
    EXPECT_NEAR((A.CU - CUmid) / 0.5, 0.25, 1e-3);
    QORDrv_LongDynDelete(drv);
    QORDrv_LongDynDelete(drvB);
    QORDrv_Finish(drvB);
}

TEST_F(QORDrvShift, ARejectedStepAndItsRepeatGiveWhatOneAcceptedStepGivesOnTheShiftsAccelerator)
{
    // The pedal controller alone through a shift's accelerator, run by driver a on accepted steps
    // and by driver b with every step first rejected, 25 ms long, then repeated as a's. While
    // the clutch comes back on a downshift (engine 250 rad/s, the new gear's 300) a rejected step
    // that finds the engine there (5 rad/s across the clutch instead of 30) ends the matching,
    // which a's step does not; while the clutch goes down the accelerator fades from what it was
    // as the fade began, and a rejected step with another deviation begins it from another
    // pedal. Each repeat gives a's accelerator, rate, matching state and fade bit for bit.
    struct {
        const char *name;
        int state, dir;  // the shift state and direction the gear shifting set
        double gapBad;   // speed across the clutch in the rejected step [rad/s]
        double devaxBad; // the deviation in the rejected step [m/s^2]
    } cases[] = {
        {"rev matching", DecEngaging, -1, 5, 0},
        {"the fade", DecClutchDown, 1, 30, 2},
    };
    for (auto cs : cases) {
        SCOPED_TRACE(cs.name);
        tQORDrvDr *drvB = QORDrv_New();
        tQORDrv *b = qorDrv(drvB);
        for (tQORDrv *x : {d, b}) {
            start(x, 3, 15);
            x->Long.c = 0.3;
            QORDrv_LongDynInitCont(&x->Dr);
            x->Long.constp = 0.5;
            x->Long.tShiftStart = -0.05; // the clutch began to go down before
        }
        auto evalAt = [&](tQORDrv *x, double t, int accepted, double gap, double devax) {
            tQORDrvLong &L = x->Long;
            if (accepted) x->tLastAcc = x->tLastEval;
            x->t = x->tLastEval = t;
            x->dt = t - x->tLastAcc;
            x->rdt = 1 / x->dt;
            x->Accepted = accepted;
            L.DecShiftState = cs.state;
            L.ShiftDir = cs.dir;
            L.nEnginePro = 300;
            x->Dr.nEngine = L.DecShift.nEngineAcc = 250;
            L.nClutchInOut = gap;
            L.Devax = devax;
            QORDrv_LongDynPedalCtrl(&x->Dr);
        };
        const tQORDrvLong &A = d->Long, &B = b->Long;
        int matchedBad = 0, fadeBad = 0, acted = 0;
        for (int i = 1; i <= 30; i++) {
            const double t = 0.01 * i;
            evalAt(d, t, 1, 30, 0);
            evalAt(b, t + 0.015, 1, cs.gapBad, cs.devaxBad);
            matchedBad += B.RevMatchState == RevMatched;
            fadeBad += B.cFadeStart >= 0 && B.cFadeStart != A.cFadeStart;
            evalAt(b, t, 0, 30, 0);
            ASSERT_EQ(B.c, A.c) << t;
            ASSERT_EQ(B.cV, A.cV) << t;
            ASSERT_EQ(B.RevMatchRate, A.RevMatchRate) << t;
            ASSERT_EQ(B.RevMatchState, A.RevMatchState) << t;
            ASSERT_EQ(B.cFadeStart, A.cFadeStart) << t;
            acted += cs.state == DecEngaging ? A.RevMatchState == RevMatching && A.RevMatchRate > 0
                                             : A.cFadeStart > 0 && A.c < A.cFadeStart;
        }
        if (cs.state == DecEngaging) {
            EXPECT_GT(matchedBad, 0) << "the rejected steps found the engine there";
        } else {
            EXPECT_GT(fadeBad, 0) << "the rejected step began the fade from another pedal";
        }
        EXPECT_GT(acted, 0) << "the rule moved a's accelerator";
        QORDrv_LongDynDelete(drv);
        QORDrv_LongDynDelete(drvB);
        QORDrv_Finish(drvB);
    }
}

TEST_F(QORDrvShift, CruisingOnALightAcceleratorShiftsUpEarly)
{
    // Held at 20 m/s in third (400 rad/s, below the maximum of 500) on a steady accelerator of
    // 0.2: the driver shifts up once the engine speed carried up (fourth: 293 rad/s) exceeds the
    // gear's cruising upshift speed, and no further when fifth would turn it at 226. Not with
    // a higher cruising speed, nor while the profile ahead asks for acceleration.
    struct {
        double up, ax; // cruising upshift speed of every gear, profile acceleration ahead
        int want;
    } cases[] = {{250, 0, 4}, {300, 0, 3}, {250, 1, 3}};
    for (auto c : cases) {
        for (int g = 1; g <= 5; g++) p.DecShift.nEngine.Shift.Up[g] = c.up;
        start(3, 20);
        tQORDrvLong &L = d->Long;
        RampProfile::sStep = 0;
        RampProfile::vB = c.ax > 0 ? 40 : 20;
        RampProfile::ax = c.ax;
        int ups = 0;
        for (int i = 1; i <= 500; i++) {
            d->Dr.nEngine = nWheel(L.GearNo);
            int before = L.ShiftDir;
            eval(0.01 * i);
            ups += before == 0 && L.ShiftDir == 1;
            s += v * 0.01;
        }
        EXPECT_EQ(L.GearNo, c.want) << c.up << " " << c.ax;
        EXPECT_EQ(ups, c.want - 3);
        QORDrv_LongDynDelete(drv);
    }
}

TEST_F(QORDrvShift, ATruckSkipsGearsThatWouldStillPull)
{
    // At the maximum of first (500 rad/s at 10.71 m/s) a car takes second; a truck counts the
    // gears whose carried-over engine speed stays above the minimum of 150 (second 314, third
    // 214, fourth 157, fifth 121: three) and takes one less: third.
    for (int cls : {0, 1}) {
        p.Knowl.Vhcl.Class = cls;
        double v0 = 500.0 * 0.3 / (4 * Ratio[1]);
        start(1, v0 + 1e-9);
        tQORDrvLong &L = d->Long;
        RampProfile::vA = RampProfile::vB = 30;
        int target = -1;
        for (int i = 1; i <= 100 && target < 0; i++) {
            d->Dr.nEngine = nWheel(L.GearNo);
            eval(0.01 * i);
            if (L.DecShiftState != DecIdle) target = L.GearNoTrgt;
            s += v * 0.01;
        }
        EXPECT_EQ(target, cls == 1 ? 3 : 2) << cls;
        QORDrv_LongDynDelete(drv);
    }
    p.Knowl.Vhcl.Class = 0;
}

TEST_F(QORDrvShift, AGearRequestedDuringAStart)
{
    // While starting, a requested gear goes in at once with the clutch down (neutral turns the
    // start back to its preparation), through the shift sequence with the clutch up, and from
    // neutral with the clutch not yet down the start is prepared for it (state 7). The sequence
    // is timed from the request: with an earlier shift's clock it would end at once, the gear
    // never changed.
    struct {
        int start, gear;
        double clutch;
        int req;
        int wantGear, wantState, wantDir, wantStart;
    } cases[] = {
        {1, 1, 1.0, 2, 2, 0, 0, 1},  // at once
        {2, 1, 1.0, 0, 0, 6, 0, 1},  // neutral: back to preparing
        {1, 1, 0.5, 3, 1, 1, 1, 1},  // the sequence runs, towards third
        {2, 0, 0.5, 1, 0, 7, 0, 1},  // from neutral: start prepared
        {1, 2, 1.0, 2, 2, 0, 0, 1},  // the gear in use: nothing
    };
    for (auto c : cases) {
        start(3, 20);
        tQORDrvLong &L = d->Long;
        L.DecShiftStart = c.start;
        L.GearNo = L.GearNoTrgt = c.gear;
        L.Clutch = c.clutch;
        L.GearRequest = c.req;
        d->tLastAcc = 1;
        d->t = d->tLastEval = 1.01;
        d->Accepted = 1;
        QORDrv_LongDynDecShift(drv);
        EXPECT_EQ(L.GearNo, c.wantGear) << c.start << " " << c.gear << " " << c.req;
        EXPECT_EQ(L.DecShiftState, c.wantState);
        EXPECT_EQ(L.ShiftDir, c.wantDir);
        EXPECT_EQ(L.DecShiftStart, c.wantStart);
        EXPECT_EQ(L.GearRequest_old, c.req); // noted
        if (c.wantState == 1) {
            EXPECT_EQ(L.GearNoTrgt, 3);
            EXPECT_EQ(L.tShift, 1); // timed from the request
            for (int i = 2; i <= 60; i++) {
                d->tLastAcc = d->tLastEval;
                d->t = d->tLastEval = 1 + 0.01 * i;
                QORDrv_LongDynDecShift(drv);
            }
            EXPECT_EQ(L.GearNo, 3) << "the requested gear is in";
            EXPECT_EQ(L.ShiftDir, 0);
        }
        if (c.wantState == 7) {
            EXPECT_EQ(L.tShift, 1);
        }
        if (c.wantState == 6) {
            EXPECT_EQ(L.NeutralState, NeutralDecide);
        }
        QORDrv_LongDynDelete(drv);
    }
}

TEST_F(QORDrvShift, ADownshiftOnTheBrakeWaitsForTheBrakeToBeLetOff)
{
    // Operating mode 1005: the host brakes the car at 2 m/s^2 from 20 m/s in fourth (under the
    // gear's minimum of 300 rad/s) to 7 m/s, the profile at 5 m/s, then holds it at 7 with the
    // profile at 9. The downshift decided on the brake waits, clutch down, until the brake is
    // let off; then it goes to second, the highest gear whose engine speed at 7 m/s (and that of
    // first) stays above the minimum of 150 (third: 140, second 205, first 327). In the normal
    // mode the driver shifts to third at once, braking or not.
    for (int mode : {1005, 1}) {
        p.OperatingMode = mode;
        p.DecShift.nEngine.Limits.Min[4] = 300;
        start(4, 20);
        tQORDrvLong &L = d->Long;
        RampProfile::vA = RampProfile::vB = 5;
        double tDecided = -1, tReleased = -1;
        int gearAtRelease = -1, gearSoonAfter = -1;
        for (int i = 1; i <= 1000; i++) {
            double t = 0.01 * i;
            bool braking = v > 7;
            a = braking ? -2 : 0;
            if (!braking) RampProfile::vA = RampProfile::vB = 9;
            d->Dr.nEngine = nWheel(L.GearNo);
            eval(t);
            s += v * 0.01;
            v = std::max(7.0, v + a * 0.01);
            if (tDecided < 0 && L.ShiftDir < 0) tDecided = t;
            if (tDecided > 0 && gearSoonAfter < 0 && t > tDecided + 0.3) gearSoonAfter = L.GearNo;
            if (mode == 1005 && tDecided > 0 && L.c <= -0.02 && t > tDecided + 0.3) {
                ASSERT_EQ(L.GearNo, 4) << t; // held, the clutch down
                ASSERT_EQ(L.Clutch, 1);
            }
            if (tDecided > 0 && tReleased < 0 && L.c > -0.02) {
                tReleased = t;
                gearAtRelease = L.GearNo;
            }
        }
        // decided at the first accepted step 0.1 s + two shift durations after the start
        EXPECT_NEAR(tDecided, 1.12, 1e-9);
        EXPECT_EQ(gearSoonAfter, mode == 1005 ? 4 : 3);
        if (mode == 1005) {
            EXPECT_EQ(gearAtRelease, 4);
            EXPECT_GT(tReleased, 6.5); // after the brake phase
            EXPECT_EQ(L.GearNo, 2);
        }
        QORDrv_LongDynDelete(drv);
    }
    p.OperatingMode = 1;
}

TEST_F(QORDrvShift, BrakingHardInAHighGearTheClutchGoesDownBeforeTheEngineStalls)
{
    // From fourth at 12 m/s the profile falls to 2 m/s at 7 m/s^2; the car is a point mass on
    // the driver's pedals (3 m/s^2 at full throttle through a clutch less than half pressed,
    // 8 m/s^2 at full brake). With 1.5 s shifts the downshifts (3.1 s apart) cannot keep up
    // with the braking: the engine, locked to the wheels while the clutch is less than half
    // pressed, falls towards idle in fourth. Braking, the driver presses the clutch once the engine
    // would be below 90 % of idle (72 rad/s) within 0.2 s; the engine never gets below that
    // while the clutch holds, and the clutch stays down while the driver brakes.
    // Driver b evaluates every step three times (accepted, repeated with other inputs, repeated
    // with a's): each step's last evaluation equals a's single one.
    p.DecShift.tSwitchGear = 1.5; // slow shifts, 3.1 s apart
    tQORDrvDr *drvB = QORDrv_New();
    tQORDrv *b = qorDrv(drvB);
    start(4, 12);
    start(b, 4, 12);
    RampProfile::vA = 12;
    RampProfile::vB = 2;
    RampProfile::sStep = 20;
    RampProfile::ax = -7;
    double n = nWheel(4), nLocked = 1e9;
    int diffs = 0, pressedBraking = 0, pressedGear = 0;
    for (int i = 1; i <= 400; i++) {
        double t = 0.01 * i;
        n = engineStep(n, d->Long.Clutch, d->Gas, nWheel(d->Long.GearNo));
        evalOn(d, t, 1, v, a, s, n);
        int gear = b->Long.GearNo;
        evalOn(b, t, 1, v, a, s, n);
        evalOn(b, t, 0, v + 1, a + 2, s + 1, n - 30, gear);
        evalOn(b, t, 0, v, a, s, n, gear);
        const tQORDrvLong &A = d->Long, &B = b->Long;
        diffs += A.c != B.c || A.Clutch != B.Clutch || A.GearNo != B.GearNo ||
                 A.ClutchStopState != B.ClutchStopState || A.NoGas != B.NoGas ||
                 A.DecShiftStart != B.DecShiftStart || d->Gas != b->Gas || d->Brake != b->Brake;
        if (A.Clutch < 0.5 && A.c < -0.1) nLocked = std::min(nLocked, nWheel(v, A.GearNo));
        if (A.ShiftDir == 0 && A.DecShiftStart == StartNone && A.Clutch > 0.99 && A.c < -0.1 &&
            !pressedBraking) {
            pressedBraking = i;
            pressedGear = A.GearNo;
        }
        if (pressedBraking && A.c < -0.1) {
            ASSERT_GT(A.Clutch, 0.99) << "held down while braking " << t;
        }
        if (pressedBraking && A.c > -0.1) break; // off the brake
        a = (A.Clutch < 0.5 ? 3 * d->Gas : 0) - 8 * d->Brake - 0.1;
        v = std::max(0.0, v + a * 0.01);
        s += v * 0.01;
    }
    EXPECT_GT(pressedBraking, 0) << "the clutch pressed while braking, outside a shift";
    EXPECT_GE(pressedGear, 2) << "in a higher gear";
    EXPECT_GT(nLocked, 0.9 * Idle) << "engine speed while braking with the clutch less than half pressed";
    EXPECT_LT(v, 4) << "most of the speed braked away";
    EXPECT_EQ(diffs, 0);
    QORDrv_LongDynDelete(drvB);
    QORDrv_Finish(drvB);
}

TEST_F(QORDrvShift, OffTheBrakeInAHighGearAtLowSpeedTheClutchStaysDown)
{
    // After braking, the car rolls at 2 m/s in third with the clutch down, the profile asking
    // for 2 m/s: through third the wheels would turn the engine at 2 / 0.3 * 4 * 1.5 = 40 rad/s,
    // half of idle. The engine of the rig idles freely while the clutch is more than half
    // pressed and is locked to the wheels below that. Outside a shift and a start the driver
    // never lets the clutch in while the gear would pull the engine under 90 % of idle, however
    // freely the engine idles with the clutch down; no release and press again, cycle after
    // cycle.
    start(3, 2);
    RampProfile::vA = RampProfile::vB = 2;
    tQORDrvLong &L = d->Long;
    L.Clutch = 1;
    L.c = 0;
    double n = Idle;
    int letIn = 0, checked = 0;
    for (int i = 1; i <= 300; i++) {
        double t = 0.01 * i;
        n = engineStep(n, L.Clutch, d->Gas, nWheel(2, L.GearNo));
        evalOn(d, t, 1, 2, 0, s, n);
        s += 2 * 0.01;
        if (L.ShiftDir == 0 && L.DecShiftStart == StartNone && nWheel(2, L.GearNo) < 0.9 * Idle) {
            checked++;
            letIn += L.Clutch < 0.5;
        }
    }
    EXPECT_GT(checked, 100) << "steps outside a shift in a gear too high for the speed";
    EXPECT_EQ(letIn, 0) << "steps with the clutch let in under the stall speed";
}

TEST_F(QORDrvShift, ADownshiftAtLowSpeedDoesNotLetTheClutchInUnderStallSpeed)
{
    // Rolling at 2 or 3 m/s in fourth or fifth with the clutch down, the profile asking for that
    // speed: the driver shifts down. Through third, fourth or fifth the wheels would turn the
    // engine at 40 .. 60 rad/s and less, under 90 % of idle (72); the rig's engine idles freely
    // behind the pressed clutch. No engagement lets the clutch in there (it is held and first
    // gear taken, 93 .. 140 rad/s): the engine is never pulled under the stall speed; the car
    // ends in first, the clutch in.
    for (int g0 : {4, 5})
        for (double v0 : {2.0, 3.0}) {
            SCOPED_TRACE(g0 * 10 + v0);
            start(g0, v0);
            RampProfile::vA = RampProfile::vB = v0;
            tQORDrvLong &L = d->Long;
            L.Clutch = 1;
            double n = Idle;
            int letIn = 0, shifts = 0, prevDir = 0;
            for (int i = 1; i <= 600; i++) {
                n = engineStep(n, L.Clutch, d->Gas, nWheel(v0, L.GearNo));
                evalOn(d, 0.01 * i, 1, v0, -0.5, s, n);
                s += v0 * 0.01;
                shifts += L.ShiftDir != 0 && prevDir == 0;
                prevDir = L.ShiftDir;
                letIn += nWheel(v0, L.GearNo) < 0.9 * Idle && L.Clutch < 0.5;
            }
            EXPECT_GE(shifts, 1);
            EXPECT_EQ(letIn, 0) << "steps with the clutch let in under the stall speed";
            EXPECT_EQ(L.GearNo, 1);
            EXPECT_LT(L.Clutch, 0.01);
            QORDrv_LongDynDelete(drv);
        }
}

TEST_F(QORDrvShift, TheGearRequestIsTakenWithTheAcceptedStepsInputs)
{
    // The host's gear request is an input of the accepted step: a repeated step that hands
    // another request (second gear, from fourth at 20 m/s) starts no shift and gives the outputs
    // of the accepted one; the next accepted step with it starts the shift to second.
    start(4, 20);
    tQORDrvLong &L = d->Long;
    d->Dr.SetGearNo = -99;
    for (int i = 1; i <= 50; i++) evalOn(d, 0.01 * i, 1, v, 0, s += 0.2, nWheel(4));
    const double gas = d->Gas, clutch = L.Clutch;
    d->Dr.SetGearNo = 2;
    evalOn(d, 0.5, 0, v, 0, s, nWheel(4));
    EXPECT_EQ(L.GearRequest, -99);
    EXPECT_EQ(L.ShiftDir, 0);
    EXPECT_EQ(L.GearNoTrgt, 4);
    EXPECT_EQ(d->Gas, gas);
    EXPECT_EQ(L.Clutch, clutch);
    evalOn(d, 0.51, 1, v, 0, s += 0.2, nWheel(4));
    EXPECT_EQ(L.GearRequest, 2);
    EXPECT_NE(L.ShiftDir, 0) << "the shift to the requested gear runs";
    EXPECT_EQ(L.GearNoTrgt, 2);
}

TEST_F(QORDrvShift, AfterAHeldNeutralTheGearInMotionKeepsTheEngineWithinItsLimits)
{
    // From third, the host asks for neutral from 1 s to 3 s while the car rolls at constant
    // speed. While the request holds the driver stays in neutral; once it ends, the gear is
    // searched by a shift: the highest gear whose engine speed is above its minimum of 150
    // rad/s, by hand from v / 0.3 * 4 * ratio. At 20 m/s fifth (227 rad/s, first would turn
    // 933); at 9 m/s third (180; fourth 132); at 6 m/s second (176; third 120).
    struct {
        double v;
        int gear;
    } cases[] = {{20, 5}, {9, 3}, {6, 2}};
    for (auto c : cases) {
        SCOPED_TRACE(c.v);
        RampProfile::vA = RampProfile::vB = c.v;
        start(3, c.v);
        tQORDrvLong &L = d->Long;
        double tBack = -1;
        for (int i = 1; i <= 500; i++) {
            double t = 0.01 * i;
            d->Dr.SetGearNo = t >= 1 && t < 3 ? 0 : -99;
            eval(t);
            d->Dr.nEngine = nWheel(L.GearNo);
            if (t > 1.5 && t < 3) {
                ASSERT_EQ(L.GearNo, 0) << "neutral while the host asks for it " << t;
            }
            if (t >= 3 && L.GearNo != 0) {
                if (tBack < 0) tBack = t;
                ASSERT_EQ(L.GearNo, c.gear) << t;
            }
            s += v * 0.01;
        }
        EXPECT_GT(tBack, 3);
        EXPECT_LT(tBack, 3.6) << "one short shift";
        const double nIn = nWheel(c.gear);
        EXPECT_GE(nIn, p.DecShift.nEngine.Limits.Min[c.gear]);
        EXPECT_LE(nIn, p.DecShift.nEngine.Limits.Max[c.gear]);
        EXPECT_EQ(L.DecShiftStart, StartNone) << "no start from rest";
        EXPECT_EQ(L.Clutch, 0);
        QORDrv_LongDynDelete(drv);
    }
    d->Dr.SetGearNo = -99;
}

} // namespace
