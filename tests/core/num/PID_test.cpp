// Tests of the PID controller with tolerance band (engaging, moved target, closed-form outputs of
// both integral forms, disengaging, limits in output units, preset, print) and of the stick-slip
// friction element (growing sticking force, transition to sliding at the sticking limit, sliding
// until the predicted velocity turns, evaluation without commit, no force without load).
#include "core/num/PID.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

namespace {

// Controller with gain k, gains p, i, d, band width and limits.
tCtrl makeCtrl(double k, double p, double i, double d, double band, double lo = -1e9,
               double hi = 1e9, double target = 10)
{
    tCtrl c;
    const double par[CtrlPar_Count] = {k, p, i, d, band, lo, hi};
    EXPECT_EQ(Ctrl_Init(&c, CtrlType_PID, CtrlPar_Count, par), 0);
    Ctrl_SetTarget(&c, target);
    return c;
}

} // namespace

// ---- controller ----

TEST(PID, InitRefusesBadParameters)
{
    const double par[CtrlPar_Count] = {-2, 1, 2, 3, -4, -5, 5};
    tCtrl c;
    EXPECT_EQ(Ctrl_Init(&c, CtrlType_PID, CtrlPar_Count, par), 0);
    EXPECT_EQ(c.k, 2);        // magnitude
    EXPECT_EQ(c.halfBand, 2); // half the magnitude
    EXPECT_EQ(c.p, 1);
    EXPECT_EQ(c.i, 2);
    EXPECT_EQ(c.d, 3);
    EXPECT_EQ(c.outMin, -5);
    EXPECT_EQ(c.outMax, 5);
    EXPECT_EQ(c.state, 0);

    const double zeroK[CtrlPar_Count] = {0, 1, 2, 3, 4, -5, 5};
    EXPECT_EQ(Ctrl_Init(&c, CtrlType_PID, CtrlPar_Count, zeroK), -1);
    EXPECT_EQ(c.k, 0.001); // still usable
    EXPECT_EQ(c.p, 1);
    EXPECT_EQ(Ctrl_Init(&c, 2, CtrlPar_Count, par), -1);
    EXPECT_EQ(Ctrl_Init(&c, CtrlType_PID, 6, par), -1);
    EXPECT_EQ(Ctrl_Init(&c, CtrlType_PID, CtrlPar_Count, nullptr), -1);
    EXPECT_EQ(Ctrl_Init(nullptr, CtrlType_PID, CtrlPar_Count, par), -1);
}

TEST(PID, EngagesOutsideTheBandAndFollowsTheClosedForm)
{
    const double dt = 0.1, p = 2, i = 0.5, d = 0.3;
    for (bool scaled : {true, false}) {
        tCtrl c = makeCtrl(1, p, i, d, 2); // band 2: half band 1, set target 10
        auto step = [&](double actual) {
            return scaled ? Ctrl_Calc2(&c, dt, actual) : Ctrl_Calc(&c, dt, actual);
        };
        // Inside the band: not engaged, output held.
        EXPECT_EQ(step(9.5), 0);
        EXPECT_EQ(c.state, 0);
        EXPECT_EQ(c.target, 10);
        // Leaving it below: engaged from below, target moved to 9, output still held.
        EXPECT_EQ(step(8.5), 0);
        EXPECT_EQ(c.state, 1);
        EXPECT_EQ(c.target, 9);
        double integ = 0.5 + 1.5;
        // Constant actual 8: error 1 against the moved target; the sum grows by 1 per step.
        double lastErr = 1.5;
        for (int n = 0; n < 5; n++) {
            const double err = 1, dErr = (err - lastErr) / dt;
            integ += err;
            const double expect = p * err + d * dErr + i * (scaled ? dt : 1) * integ;
            EXPECT_NEAR(step(8), expect, 1e-12) << n << (scaled ? " Calc2" : " Calc");
            lastErr = err;
        }
        EXPECT_EQ(c.integ, integ);
    }
}

TEST(PID, DisengagesWhenCrossingTheSetTarget)
{
    tCtrl c = makeCtrl(1, 1, 0, 0, 2);
    Ctrl_Calc2(&c, 0.1, 8.5); // engaged from below, target 9
    const double held = Ctrl_Calc2(&c, 0.1, 8.5);
    EXPECT_NEAR(held, 0.5, 1e-12);
    // Above the set target: disengaged with error 0, output held.
    EXPECT_EQ(Ctrl_Calc2(&c, 0.1, 10.2), held);
    EXPECT_EQ(c.state, 0);
    EXPECT_EQ(c.err, 0);
    EXPECT_NEAR(c.dErr, -0.5 / 0.1, 1e-12);
    // The target stays moved: 10.5 is 1.5 above it, so the controller engages from above.
    EXPECT_EQ(Ctrl_Calc2(&c, 0.1, 10.5), held);
    EXPECT_EQ(c.state, -1);
    EXPECT_EQ(c.target, 11);

    // Without a band the controller disengages after computing the crossing step.
    tCtrl z = makeCtrl(1, 1, 0, 0, 0);
    Ctrl_Calc2(&z, 0.1, 9);                     // engages, target stays 10
    EXPECT_EQ(Ctrl_Calc2(&z, 0.1, 9), 1);       // p * err
    EXPECT_EQ(Ctrl_Calc2(&z, 0.1, 10.5), -0.5); // computed, then disengaged
    EXPECT_EQ(z.state, 0);
}

TEST(PID, LimitsApplyToTheOutput)
{
    // A step far below the target asks for p * err = 1000 before the limits.
    for (double k : {1.0, 2.0, 0.25}) {
        tCtrl c = makeCtrl(k, 100, 0, 0, 0, -3, 4);
        Ctrl_Calc2(&c, 0.1, 0); // engages
        EXPECT_DOUBLE_EQ(Ctrl_Calc2(&c, 0.1, 0), 4) << k;
        EXPECT_DOUBLE_EQ(c.out, 4 / k) << k;
        // Just inside the limit the output is k * p * err.
        tCtrl e = makeCtrl(k, 1, 0, 0, 0, -3, 4, 3.5 / k);
        Ctrl_Calc2(&e, 0.1, 0);
        EXPECT_DOUBLE_EQ(Ctrl_Calc2(&e, 0.1, 0), 3.5) << k;
        // Far above the target: the lower limit.
        tCtrl f = makeCtrl(k, 100, 0, 0, 0, -3, 4);
        Ctrl_Calc2(&f, 0.1, 20);
        EXPECT_DOUBLE_EQ(Ctrl_Calc2(&f, 0.1, 20), -3) << k;
        // A step of no time repeats the last output.
        EXPECT_DOUBLE_EQ(Ctrl_Calc2(&f, 0, 5), -3) << k;
        EXPECT_DOUBLE_EQ(Ctrl_Calc(&f, 0, 5), -3) << k;
    }
}

TEST(PID, PresetAndReset)
{
    tCtrl c = makeCtrl(2, 1.5, 0.5, 0, 2, -4, 4);
    EXPECT_EQ(Ctrl_FitOut(&c, 12, 3), 0);
    EXPECT_EQ(c.out, 1.5); // output / k
    EXPECT_DOUBLE_EQ(c.integ, (1.5 - 2 * (12 - 10)) / 0.5);
    EXPECT_EQ(c.state, 0);
    // iScale scales the integral gain; the output is limited first.
    EXPECT_EQ(Ctrl_FitOut2(&c, 12, 30, 2), 0);
    EXPECT_EQ(c.out, 2);
    EXPECT_DOUBLE_EQ(c.integ, (2 - 2.5 * 2) / 1);
    // The state follows the last error.
    c.err = 1.5;
    Ctrl_FitOut(&c, 10, 0);
    EXPECT_EQ(c.state, -1);
    c.err = -1.5;
    Ctrl_FitOut(&c, 10, 0);
    EXPECT_EQ(c.state, 1);
    EXPECT_EQ(Ctrl_FitOut(nullptr, 0, 0), -1);

    Ctrl_Reset(&c);
    EXPECT_EQ(c.state, 0);
    EXPECT_EQ(c.err, 0);
    EXPECT_EQ(c.dErr, 0);
    EXPECT_EQ(c.out, 0);
    EXPECT_EQ(c.integ, 0);
    EXPECT_EQ(c.target, 10);
    Ctrl_Delete(&c);
}

TEST(PID, PrintsTheController)
{
    tCtrl c = makeCtrl(2, 1, 0.5, 0.25, 3, -1, 1.5);
    char *text = nullptr;
    size_t len = 0;
    FILE *f = open_memstream(&text, &len);
    ASSERT_NE(f, nullptr);
    Ctrl_Log(&c, f);
    fclose(f);
    char addr[32];
    snprintf(addr, sizeof addr, "%p", (void *)&c);
    EXPECT_EQ(std::string(text), std::string("Ctrl: ControlPID, ") + addr +
                                     "\n"
                                     "  target =\t10\t+-1.5\n"
                                     "  limits =\t-1 .. 1.5\n"
                                     "  k =\t\t2\n"
                                     "  pid =\t\t1\t0.5\t0.25\n"
                                     "  out =\t\t0\t0\t0\n");
    free(text);
}

// ---- friction element ----

namespace {

struct FricFree {
    void operator()(tFric *f) const { FricDelete(f); }
};
using Fric = std::unique_ptr<tFric, FricFree>;

constexpr double MuSlide = 0.3, MuStick = 0.5, K = 20, N = 1000, Dt = 0.01;

} // namespace

TEST(PID, FrictionSticksThenSlidesThenSticksAgain)
{
    Fric fr(FricNew(MuSlide, MuStick, K));
    ASSERT_NE(fr, nullptr);
    EXPECT_EQ(fr->slip, 0);
    EXPECT_EQ(fr->muSum, MuSlide + MuStick);

    // A slow creep: the sticking force grows each step until it passes muStick N.
    const double v = 0.05;
    double x = 0, last = 0;
    int k = 1;
    for (; k < 1000 && fr->slip == 0; k++) {
        x += v * Dt;
        const double force = FricEval(fr.get(), 1, k * Dt, x, v, 0, N);
        EXPECT_LT(force, last) << k; // opposes the motion, growing
        EXPECT_GE(force, -1.01 * MuStick * N);
        if (fr->slip == 0) {
            EXPECT_LE(-force, MuStick * N);
        } else {
            EXPECT_GT(-force, MuStick * N); // the step that broke loose
        }
        last = force;
    }
    ASSERT_EQ(fr->slip, 1);
    EXPECT_NEAR(fr->dt, Dt, 1e-12);

    // Sliding: the sliding force against the velocity, while the predicted velocity keeps its
    // sign (a deceleration that does not reverse it within the step).
    for (int n = 0; n < 5; n++, k++) {
        x += v * Dt;
        EXPECT_DOUBLE_EQ(FricEval(fr.get(), 1, k * Dt, x, v, -1, N), -MuSlide * N);
        EXPECT_EQ(fr->slip, 1);
    }
    // The predicted velocity v + dt a turns negative: sticking starts at this position with the
    // sliding force of this step carried over.
    const double force = FricEval(fr.get(), 1, k * Dt, x, 0.005, -1, N);
    EXPECT_DOUBLE_EQ(force, -MuSlide * N);
    EXPECT_EQ(fr->slip, 0);
    EXPECT_EQ(fr->x0, x);
    EXPECT_DOUBLE_EQ(fr->fi, MuSlide * N * (MuSlide + MuStick));
}

TEST(PID, FrictionWithoutCommitDoesNotAdvance)
{
    Fric fr(FricNew(MuSlide, MuStick, K));
    double x = 0;
    int nSlip = 0, nStick = 0;
    for (int k = 1; k < 400; k++) {
        const double t = k * Dt, v = 0.2 * sin(k * 0.05), acc = 0.2 * 0.05 / Dt * cos(k * 0.05);
        x += v * Dt;
        const int slip0 = fr->slip;
        const double force = FricEval(fr.get(), 1, t, x, v, acc, N);
        const tFric committed = *fr;
        (committed.slip ? nSlip : nStick)++;
        // Re-evaluations of the same step with other inputs start from the saved values and
        // change neither the mode nor what the step started from.
        for (double scale : {-1.0, 3.0, 0.5}) {
            FricEval(fr.get(), 0, t, x + scale, scale * v, scale * acc, scale * N);
            EXPECT_EQ(fr->slip, committed.slip) << k;
            EXPECT_EQ(fr->x0, committed.x0) << k;
            EXPECT_EQ(fr->fiSaved, committed.fiSaved) << k;
            EXPECT_EQ(fr->rSaved, committed.rSaved) << k;
            EXPECT_EQ(fr->dt, committed.dt) << k;
            EXPECT_EQ(fr->tPrev, committed.tPrev) << k;
        }
        // With the committed inputs again, the same force (unless the commit switched modes).
        const double again = FricEval(fr.get(), 0, t, x, v, acc, N);
        if (committed.slip == slip0) {
            EXPECT_DOUBLE_EQ(again, force) << k;
        }
    }
    EXPECT_GT(nSlip, 0); // both modes were exercised
    EXPECT_GT(nStick, 0);
}

TEST(PID, FrictionNeedsLoadAndCoefficients)
{
    Fric fr(FricNew(MuSlide, MuStick, K));
    for (int k = 1; k < 50; k++) EXPECT_EQ(FricEval(fr.get(), 1, k * Dt, k * 0.01, 1, 0, -N), 0);
    fr->slip = 1;
    EXPECT_EQ(FricEval(fr.get(), 1, 51 * Dt, 0.5, 1, 0, -N), 0);

    // No coefficients: no force, and no 0 / 0 in the sticking state.
    Fric none(FricNew(0, 0, K));
    for (int k = 1; k < 50; k++) {
        const double f = FricEval(none.get(), 1, k * Dt, k * 0.01, 1, 0, N);
        EXPECT_EQ(f, 0) << k;
    }
    FricDelete(nullptr);
}
