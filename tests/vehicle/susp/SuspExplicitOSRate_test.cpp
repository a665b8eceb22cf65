// The adaptive sub-step count of the axles integrated explicitly, on an undamped oscillator
// x'' = -w^2 x stepped as the axles step (qp += h qpp, then q += h qp): that step is stable
// exactly while h w < 2, so the count the set-up search finds and the one the cycle adapts to
// follow from w and the cycle's step by hand.
#include "vehicle/susp/Susp_KnC_MBSFrame.h"

#include "tests/common/LogCatch_TestUtil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

// The oscillator with its rate controller watching its acceleration.
struct tOsc {
    double w, x0, x, v = 0, acc = 0;
    int oscCount[1] = {};
    double last[1] = {};
    tDynOSRate r{};
    tOsc(double w_, double x0_, int rate) : w(w_), x0(x0_), x(x0_)
    {
        r.Active = 1;
        r.OSRate = rate;
        r.OSRateMin = 1;
        r.OSRateMax = 100;
        r.StabCountReq = 5;
        r.nStates = 1;
        r.OscCount = oscCount;
        r.Last = last;
    }
    const double *step(double h)
    {
        acc = -w * w * x;
        v += h * acc;
        x += h * v;
        return &acc;
    }
};

TEST(ExplicitOSRate, TheSetUpSearchFindsTheFirstStableCountOfItsSequence)
{
    const double dt = 1e-3, w = 21000; // stable from 11 sub-steps: 1e-3 / 11 * 21000 < 2
    for (bool realTime : {false, true}) {
        tOsc o(w, 1e-10, 3);
        std::vector<int> tried;
        const int rc = MBSFrame_SearchOSRate(
            &o.r, dt, realTime, [&](double h) { return o.step(h); },
            [&] {
                tried.push_back(o.r.OSRate);
                o.x = o.x0;
                o.v = 0;
            });
        EXPECT_EQ(rc, 0);
        if (realTime) {
            EXPECT_EQ(o.r.OSRate, 11);
            EXPECT_EQ(tried, (std::vector<int>{3, 4, 5, 6, 7, 8, 9, 10}));
        } else {
            EXPECT_EQ(o.r.OSRate, 13);
            EXPECT_EQ(tried, (std::vector<int>{3, 4, 5, 6, 8, 10}));
        }
        EXPECT_LT(dt / o.r.OSRate * w, 2.0);
        // The cycle lowers it no further: at rest, calm cycle after calm cycle, it stays.
        EXPECT_EQ(o.r.OSRateMin, o.r.OSRate);
        o.x = o.v = 0;
        for (int k = 0; k < 50; k++)
            MBSFrame_AdaptiveCycle(&o.r, dt, [&](double h, int) { return o.step(h); });
        EXPECT_EQ(o.r.OSRate, realTime ? 11 : 13);
    }
}

TEST(ExplicitOSRate, NoStableCountBelowTheMaximumFailsNamingIt)
{
    tOsc o(21000, 1e-10, 3);
    o.r.OSRateMax = 9;
    LogCatch::start();
    const int rc = MBSFrame_SearchOSRate(
        &o.r, 1e-3, true, [&](double h) { return o.step(h); },
        [&] {
            o.x = o.x0;
            o.v = 0;
        });
    EXPECT_EQ(rc, -1);
    EXPECT_TRUE(LogCatch::logged("No numerical stability found with OSRate=9"));
    // A non-finite acceleration counts as unstable too.
    tOsc n(1000, 1e-10, 3);
    n.r.OSRateMax = 5;
    double nan = std::nan("");
    EXPECT_EQ(MBSFrame_SearchOSRate(
                  &n.r, 1e-3, false, [&](double) { return &nan; }, [] {}),
              -1);
}

TEST(ExplicitOSRate, TheCycleRaisesTheCountOnAnOscillationAndLowersItWhenCalm)
{
    const double dt = 1e-3, w = 21000;
    // At 9 sub-steps the oscillator swings up: the count grows by 2, its minimum to 10.
    tOsc o(w, 1e-6, 9);
    int cycles = 0;
    while (o.r.OSRate == 9 && cycles < 20) {
        MBSFrame_AdaptiveCycle(&o.r, dt, [&](double h, int) { return o.step(h); });
        cycles++;
    }
    EXPECT_EQ(o.r.OSRate, 11);
    EXPECT_EQ(o.r.OSRateMin, 10);
    EXPECT_LE(cycles, 3);
    // Calm cycles lower the count by 1 after more than StabCountReq of them, not below the
    // minimum; a stable oscillator at 20 sub-steps.
    tOsc c(1000, 1e-3, 20);
    for (int k = 0; k < 6; k++)
        MBSFrame_AdaptiveCycle(&c.r, dt, [&](double h, int) { return c.step(h); });
    EXPECT_EQ(c.r.OSRate, 19);
    c.r.OSRateMin = 18;
    for (int k = 0; k < 30; k++)
        MBSFrame_AdaptiveCycle(&c.r, dt, [&](double h, int) { return c.step(h); });
    EXPECT_EQ(c.r.OSRate, 18);
    // The last flag comes on the cycle's last sub-step alone.
    int lastSeen = 0, steps = 0;
    MBSFrame_AdaptiveCycle(&c.r, dt, [&](double h, int last) {
        lastSeen += last;
        steps++;
        return c.step(h);
    });
    EXPECT_EQ(lastSeen, 1);
    EXPECT_EQ(steps, 18);
}

TEST(ExplicitOSRate, TheInitialRateCountsSubStepsPerMillisecond)
{
    const struct {
        double dt;
        int n;
    } cases[] = {{1e-3, 3}, {2e-3, 6}, {0.5e-3, 2}};
    for (const auto &c : cases) EXPECT_EQ(MBSFrame_SubStepCount(3, c.dt), c.n) << c.dt;
}

} // namespace
