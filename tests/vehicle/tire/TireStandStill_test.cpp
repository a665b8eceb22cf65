// Tests of the standstill model: rolling and creeping slips at the speed limits, a sliding
// wheel's slip, the hand-over of a sliding contact to the springs near rest, the slips'
// sensitivities, one step of each spring-damper state worked out by hand from its law
// (smoothed sign, Stribeck factor, slope stiffness with its limits), the states kept at rest
// and reset by dt 0, the set-up checks, the fading rolling resistance, finite slips at zero
// speed, and a wheel held on a 10 % grade against gravity by a linear tire law without creep
// once it has settled.
#include "vehicle/tire/Tire_StandStill.h"

#include "core/rt/Log.h"
#include "infofile/Info.h"
#include "tests/common/AllocCount_TestUtil.h"
#include "tests/common/LogCatch_TestUtil.h"
#include "vehicle/tire/Tire.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

namespace {

class StandStillTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        ASSERT_GE(LogInitSingleThread(LOG_BUFFER_NAME), 0);
        LogCatch::start();
        inf = InfoNew();
    }
    void TearDown() override
    {
        TireTool_Delete(tool);
        InfoDelete(inf);
        EXPECT_EQ(LogCatch::take(LogKind_Err, true), std::vector<std::string>{})
            << "unexpected errors";
        LogEmpty();
        LogCleanup();
    }
    // A flat road, contact speed (vx, vy), belt speed vBelt.
    void motion(double vx, double vy, double vBelt)
    {
        f.P_v0_W[0] = vx;
        f.P_v0_W[1] = vy;
        f.vBelt = vBelt;
        f.Nev_0[0] = f.Nev_0[1] = 0.0;
        f.Nev_0[2] = 1.0;
    }

    tInfo *inf = nullptr;
    tTireTool *tool = nullptr;
    tTireIF f{};
};

// Above vMax (2 m/s) plain kinematic slips, states cleared; at 1 m/s only the base slip
// ax dv / vMax^2 = dv / 4 (no force term above vMaxLong 0.5) and the kinematic angle
// (above vMaxLat 0.25).
TEST_F(StandStillTest, RollingAndBaseSlip)
{
    tool = TireTool_New(inf);
    ASSERT_NE(tool, nullptr);
    struct Case {
        double vx, vy, vBelt, slp, alpha;
        int mode;
    } cases[] = {
        {3.0, 0.3, 3.3, 0.1, std::atan2(0.3, 3.0), TireTool_Rolling},
        {-3.0, -0.3, -3.6, -0.2, std::atan2(-0.3, 3.0), TireTool_Rolling},
        {1.0, 0.1, 1.2, 0.2 / 4, std::atan2(0.1, 1.0), TireTool_StandStill},
        {-1.0, 0.1, -1.2, 0.2 / 4 * -1, std::atan2(0.1, 1.0), TireTool_StandStill},
        {2.0, 0.0, 2.5, 0.5 / 2.0, 0.0, TireTool_StandStill}, // continuous at vMax
    };
    for (const Case &c : cases) {
        tool->xLong = tool->xLat = 0.01;
        motion(c.vx, c.vy, c.vBelt);
        EXPECT_EQ(TireTool_Kin_Calc(tool, &f, 0.001), 0);
        EXPECT_NEAR(f.Slp, c.slp, 1e-15) << c.vx;
        EXPECT_NEAR(f.Alpha, c.alpha, 1e-15) << c.vx;
        EXPECT_EQ(tool->Mode, c.mode);
        if (c.mode == TireTool_Rolling) {
            EXPECT_EQ(tool->xLong + tool->xLat, 0.0);
        }
    }
}

// A wheel slower than the road slides: its base slip is dv / D with D falling from the rolling
// wheel's vMax^2 / ax with its belt speed b (vMax^2 b / ax^2), down to ax itself, so that a
// locked wheel keeps the slip -1 of its sliding friction down to vMaxLong (0.5 m/s) and fades
// below as ax dv / vMaxLong^2. A wheel at least as fast as the road keeps ax dv / vMax^2.
TEST_F(StandStillTest, SlidingWheelKeepsItsSlip)
{
    tool = TireTool_New(inf);
    ASSERT_NE(tool, nullptr);
    struct Case {
        double vx, vBelt, slp;
    } cases[] = {
        {1.5, 0.0, -1.0},                            // locked
        {-1.0, 0.0, 1.0},                            // locked, rolling backwards: +1
        {0.6, 0.0, -1.0},                            // locked, just above vMaxLong
        {0.4, 0.0, -0.4 * 0.4 / 0.25},               // locked below: faded
        {1.5, 0.3, -1.2 / std::max(1.5, 4 * 0.3 / 2.25)}, // sliding, D = max(ax, vMax^2 b / ax^2)
        {1.5, 1.2, -0.3 / (4 * 1.2 / 2.25)},
        {1.0, 1.2, 1.0 * 0.2 / 4},                   // faster than the road: as rolling
        {2.0, 1.0, -0.5},                            // at vMax: dv / ax for every wheel
    };
    for (const Case &c : cases) {
        motion(c.vx, 0.0, c.vBelt);
        ASSERT_EQ(TireTool_Kin_Calc(tool, &f, 0.001), 0);
        if (std::fabs(c.vx) < 0.5) f.Slp -= (0.5 - std::fabs(c.vx)) / 0.5 * tool->FrcLong / 125000;
        EXPECT_NEAR(f.Slp, c.slp, 1e-14) << c.vx << " " << c.vBelt;
        tool->xLong = 0;
    }
}

// Near rest a sliding contact hands its force over to the springs: a kind that can takes the
// share of its force at the sliding slip dv / D (a locked wheel's -1 at any speed, +1
// backwards) and the rest at the springs' slip ax dv / vMax^2. The share is what the sliding
// slip keeps of the kinematic one, ax / D, times (|dv| / 0.05)^2 below 0.05 m/s of slip speed;
// a wheel at least as fast as the road does not slide (share 0). Both slips carry the springs'
// force term (taken off here as above). While the contact slides its share of the slip speed
// does not wind the spring: one step of 10 ms from a relaxed spring winds it by
// (1 - share) r dt.
TEST_F(StandStillTest, SlidingContactHandsOverToTheSprings)
{
    tool = TireTool_New(inf);
    ASSERT_NE(tool, nullptr);
    struct Case {
        double vx, vBelt, slide, stick, share;
    } cases[] = {
        {1.5, 0.0, -1.0, -1.5 * 1.5 / 4, 1.0},
        {0.3, 0.0, -1.0, -0.3 * 0.3 / 4, 1.0},
        {0.04, 0.0, -1.0, -0.04 * 0.04 / 4, 0.64},
        {-0.02, 0.0, 1.0, 0.02 * 0.02 / 4, 0.16},
        {1.0, 0.1, -0.9, -0.9 / 4, 1.0},   // D = ax while vMax^2 b / ax^2 is less
        {0.3, 0.001, -0.299 / 0.3, -0.3 * 0.299 / 4, 1.0},
        {0.3, 0.03, -0.27 / (4 * 0.03 / 0.09), -0.3 * 0.27 / 4, 0.3 / (4 * 0.03 / 0.09)},
        {0.03, 0.015, -0.015 / (4 * 0.015 / (0.03 * 0.03)), -0.03 * 0.015 / 4,
         0.03 / (4 * 0.015 / (0.03 * 0.03)) * 0.09},
        {0.04, 0.05, 0.04 * 0.01 / 4, 0.04 * 0.01 / 4, 0.0},
        {0.0, 0.0, 0.0, 0.0, 0.0},
    };
    for (const Case &c : cases) {
        const std::string where = std::to_string(c.vx) + " " + std::to_string(c.vBelt);
        tool->xLong = 0;
        motion(c.vx, 0.0, c.vBelt);
        ASSERT_EQ(TireTool_Kin_Calc(tool, &f, 0.01), 0);
        const double ax = std::fabs(c.vx);
        const double spring = ax < 0.5 ? (0.5 - ax) / 0.5 * tool->FrcLong / 125000 : 0.0;
        EXPECT_NEAR(tool->SlideShare, c.share, 1e-14) << where;
        EXPECT_NEAR(tool->SlpSlide - spring, c.slide, 1e-14) << where;
        EXPECT_NEAR(tool->SlpStick - spring, c.stick, 1e-14) << where;
        const double dv = c.vBelt - c.vx, e = std::exp(-dv * dv / 100);
        const double u = 100 * std::fabs(dv);
        const double sign = u >= 1 ? (dv < 0 ? -1.0 : 1.0) : 100 * dv * (1.5 * u - 0.5 * u * u * u);
        const double r = std::clamp(sign / 10000 * (1 - e) + dv * e, -0.15, 0.15);
        if (ax < 0.5) {
            EXPECT_NEAR(tool->xpLong, r, 1e-15) << where;
            EXPECT_NEAR(tool->xLong, (1 - c.share) * r * 0.01, 1e-17) << where;
        }
    }
}

// The slips' sensitivities to the belt speed and to the contact point's speed, which the kinds
// hand on to the wheel-spin step, are those of the slips themselves (and the sliding share's
// of its own): central differences of the same step (the springs' states restored in
// between), rolling, blended, sliding, on the standstill spring and in the hand-over near
// rest; the speed's change since the last call comes along.
TEST_F(StandStillTest, SlipSensitivitiesAreThoseOfTheSlip)
{
    tool = TireTool_New(inf);
    ASSERT_NE(tool, nullptr);
    const double dt = 0.001, h = 1e-6;
    for (auto [vx, vBelt] : {std::pair{5.0, 4.8}, {-3.0, -3.2}, {1.5, 1.6}, {1.5, 1.2},
                             {1.0, 0.1}, {0.4, 0.3}, {0.2, 0.25}, {-0.3, -0.2}, {0.3, 0.0},
                             {0.04, 0.0}, {0.03, 0.015}, {-0.02, -0.001}}) {
        tool->xLong = 0.001;
        // Slp, SlpSlide, SlpStick and SlideShare at the speeds (v, b)
        auto slips = [&](double v, double b) {
            const tTireTool saved = *tool;
            motion(v, 0.0, b);
            TireTool_Kin_Calc(tool, &f, dt);
            const std::array<double, 4> s{f.Slp, tool->SlpSlide, tool->SlpStick, tool->SlideShare};
            *tool = saved;
            return s;
        };
        const auto bp = slips(vx, vBelt + h), bm = slips(vx, vBelt - h);
        const auto vp = slips(vx + h, vBelt), vm = slips(vx - h, vBelt);
        motion(vx, 0.0, vBelt);
        ASSERT_EQ(TireTool_Kin_Calc(tool, &f, dt), 0);
        const double gotB[3] = {tool->dSlp_dvBelt, tool->dSlpSlide_dvBelt, tool->dSlpStick_dvBelt};
        const double gotV[4] = {tool->dSlp_dvx, tool->dSlpSlide_dvx, tool->dSlpStick_dvx,
                                tool->dSlideShare_dvx};
        for (int i = 0; i < 4; i++) {
            const std::string where = std::to_string(vx) + " " + std::to_string(vBelt) + " #" +
                                      std::to_string(i);
            const double dB = (bp[i] - bm[i]) / (2 * h), dV = (vp[i] - vm[i]) / (2 * h);
            if (i < 3) {
                EXPECT_NEAR(gotB[i], dB, 1e-6 * std::max(1.0, std::fabs(dB))) << where;
            }
            EXPECT_NEAR(gotV[i], dV, 1e-6 * std::max(1.0, std::fabs(dV))) << where;
        }
    }
    motion(1.0, 0.0, 1.0);
    TireTool_Kin_Calc(tool, &f, dt);
    motion(0.99, 0.0, 1.0);
    TireTool_Kin_Calc(tool, &f, dt);
    EXPECT_NEAR(tool->dvx, -0.01, 1e-15);
    TireTool_Kin_Calc(tool, &f, 0.0);
    EXPECT_EQ(tool->dvx, 0.0) << "dt 0 starts anew";
}

// One longitudinal step at 0.3 m/s with dv = 0.005 m/s on a flat road: k = 55000 * 0.01,
// sign = 100 dv (1.5 u - 0.5 u^3) with u = 0.5, e = exp(-dv^2 / 10^2),
// r = (sign / 10000) (1 - e) + dv e, x = r dt, F = 10000 r + k x,
// Slp = (0.5 - 0.3) / 0.5 * F / 125000 + 0.3 * 0.005 / 4.
TEST_F(StandStillTest, LongitudinalStepByHand)
{
    tool = TireTool_New(inf);
    ASSERT_NE(tool, nullptr);
    motion(0.3, 0.5, 0.305); // above vMaxLat: the kinematic angle
    ASSERT_EQ(TireTool_Kin_Calc(tool, &f, 0.01), 0);
    const double dv = 0.005, k = 550.0, sign = 100 * dv * (0.75 - 0.0625);
    const double e = std::exp(-dv * dv / 100), r = sign / 10000 * (1 - e) + dv * e;
    const double x = r * 0.01, F = 10000 * r + k * x;
    EXPECT_NEAR(tool->xpLong, r, 1e-15 * r);
    EXPECT_NEAR(tool->xLong, x, 1e-15 * x);
    EXPECT_NEAR(tool->FrcLong, F, 1e-12);
    EXPECT_NEAR(f.Slp, 0.4 * F / 125000 + 0.000375, 1e-15);
    EXPECT_NEAR(f.Alpha, std::atan2(0.5, 0.3), 1e-15);
}

// One lateral step at 0.1 m/s with vy = 0.05 m/s on a side slope n = (0, -0.6, 0.8): the slope
// 0.75 gives 0.75 * 3e6 - 50000 = 2.2e6, limited to 1.4e6, times 0.2: k = 280000;
// sign = 10 vy (1.5 u - 0.5 u^3), u = 0.5; Alpha = 0.1 / 0.25 atan2(vy, 0.25)
// + F (0.25 - 0.1) / 0.25 / 125000.
TEST_F(StandStillTest, LateralStepOnASlopeByHand)
{
    tool = TireTool_New(inf);
    ASSERT_NE(tool, nullptr);
    motion(0.1, 0.05, 0.1);
    f.Nev_0[1] = -0.6;
    f.Nev_0[2] = 0.8;
    ASSERT_EQ(TireTool_Kin_Calc(tool, &f, 0.01), 0);
    const double vy = 0.05, k = 280000, sign = 10 * vy * (0.75 - 0.0625);
    const double e = std::exp(-vy * vy / 100), r = sign / 10000 * (1 - e) + vy * e;
    const double x = r * 0.01, F = x * k + 10000 * r;
    EXPECT_NEAR(tool->xLat, x, 1e-15 * x);
    EXPECT_NEAR(tool->FrcLat, F, 1e-10);
    EXPECT_NEAR(f.Alpha, 0.4 * std::atan2(vy, 0.25) + F * 0.6 / 125000, 1e-14);
    // dv = 0 there: no longitudinal rate, the slip of the state alone (zero).
    EXPECT_EQ(f.Slp, 0.0);
}

// At rest the springs keep their stretch and the slips carry their forces: 550 N/m * 1 mm and
// 25000 N/m * 2 mm over 125000 N. A call with dt 0 relaxes both springs.
TEST_F(StandStillTest, RestingSpringsHoldAndDtZeroResets)
{
    tool = TireTool_New(inf);
    ASSERT_NE(tool, nullptr);
    tool->xLong = 0.001;
    tool->xLat = 0.002;
    motion(0, 0, 0);
    ASSERT_EQ(TireTool_Kin_Calc(tool, &f, 0.001), 0);
    EXPECT_EQ(tool->xLong, 0.001);
    EXPECT_EQ(tool->xLat, 0.002);
    EXPECT_NEAR(f.Slp, 550 * 0.001 / 125000, 1e-18);
    EXPECT_NEAR(f.Alpha, 25000 * 0.002 / 125000, 1e-18);
    ASSERT_EQ(TireTool_Kin_Calc(tool, &f, 0.0), 0);
    EXPECT_EQ(tool->xLong, 0.0);
    EXPECT_EQ(tool->xLat, 0.0);
    EXPECT_EQ(f.Slp, 0.0);
    EXPECT_EQ(f.Alpha, 0.0);
}

TEST_F(StandStillTest, SetUpFromKeysAndItsChecks)
{
    InfoSetStr(inf, "StandStill.vMax", "0");
    InfoSetStr(inf, "StandStill.cLong", "0");
    InfoSetStr(inf, "StandStill.Vel_Stribeck", "5");
    tool = TireTool_New(inf);
    ASSERT_NE(tool, nullptr);
    EXPECT_EQ(tool->vMax, 0.001);
    EXPECT_EQ(tool->cLong, 0.001);
    EXPECT_EQ(tool->Vel_Stribeck_inv2, 1.0 / 25);
    EXPECT_EQ(tool->ForceSlip_grad_inv, 1.0 / 125000);
    struct Case {
        const char *key, *msg;
    } cases[] = {
        {"StandStill.DampLong", "Damping of the standstill model must be positive."},
        {"StandStill.DampSide", "Damping of the standstill model must be positive."},
        {"StandStill.ForceSlip_grad",
         "Force-slip gradient of the standstill model must be positive."},
        {"StandStill.Vel_Stribeck", "Stribeck velocity of the standstill model must be positive."},
    };
    for (const Case &c : cases) {
        tInfo *bad = InfoNew();
        InfoSetStr(bad, c.key, "0");
        EXPECT_EQ(TireTool_New(bad), nullptr) << c.key;
        EXPECT_EQ(LogCatch::take(LogKind_Err, true), std::vector<std::string>{std::string("1: ") + c.msg});
        InfoDelete(bad);
    }
}

TEST_F(StandStillTest, RollingResistanceFadesAtZeroBeltSpeed)
{
    tool = TireTool_New(inf);
    ASSERT_NE(tool, nullptr);
    for (auto [v, fac] : {std::pair{0.02, 1.0}, {0.01, 1.0}, {0.005, 0.5}, {-0.005, 0.5}, {0.0, 0.0}}) {
        f.vBelt = v;
        f.Trq_W[1] = -12.0;
        ASSERT_EQ(TireTool_Forces_Calc(tool, &f), 0);
        EXPECT_NEAR(f.Trq_W[1], -12.0 * fac, 1e-12) << v;
    }
}

// Zero speed with any limit keys, a wheel spinning in place and steep or upside-down normals:
// the slips stay numbers (the speed limits divide nothing when they are 0).
TEST_F(StandStillTest, FiniteAtZeroSpeed)
{
    InfoSetStr(inf, "StandStill.vMaxLong", "0");
    InfoSetStr(inf, "StandStill.vMaxLat", "0");
    for (int variant = 0; variant < 2; variant++) {
        tool = TireTool_New(variant == 0 ? inf : nullptr);
        ASSERT_NE(tool, nullptr);
        for (double nz : {1.0, 0.0, -1.0}) {
            for (int i = 0; i < 500; i++) {
                motion(0.0, i % 2 ? 0.0 : 1e-3, 1.0);
                f.Nev_0[2] = nz;
                ASSERT_EQ(TireTool_Kin_Calc(tool, &f, 0.001), 0);
                ASSERT_TRUE(std::isfinite(f.Slp) && std::isfinite(f.Alpha)) << variant << nz;
            }
        }
        EXPECT_LE(std::fabs(tool->xpLong), 0.15) << "the rate stays within its limit";
        TireTool_Delete(tool);
        tool = nullptr;
    }
}

// A 400 kg wheel load, wheel locked (belt speed 0), on a 10 % grade: gravity pulls it down the
// slope with m g sin t; a linear tire law Fx = C Slp (C = 100000 N) holds it through the
// standstill spring, whose stiffness on the grade is (0.1 * 3e7 - 50000) * 0.01 = 29500 N/m.
// It comes to rest where C k x / 125000 balances gravity and then does not creep. It slid back
// by the spring's stretch and by the share of its travel that the contact slid (which does not
// stretch the spring).
TEST_F(StandStillTest, HoldsAWheelOnAGradeWithoutCreep)
{
    tool = TireTool_New(inf);
    ASSERT_NE(tool, nullptr);
    const double m = 400, g = 9.81, C = 100000, dt = 0.001;
    const double len = std::sqrt(1.01), sinT = 0.1 / len;
    const double Fg = -m * g * sinT; // down the slope, -x of W
    double p = 0, v = 0, p10 = 0, vMaxSeen = 0, slid = 0;
    for (int i = 1; i <= 20000; i++) {
        f.P_v0_W[0] = v;
        f.P_v0_W[1] = 0;
        f.vBelt = 0;
        f.Nev_0[0] = -0.1 / len;
        f.Nev_0[1] = 0;
        f.Nev_0[2] = 1 / len;
        ASSERT_EQ(TireTool_Kin_Calc(tool, &f, dt), 0);
        slid += tool->SlideShare * v * dt;
        const double a = (Fg + C * f.Slp) / m;
        v += a * dt;
        p += v * dt;
        vMaxSeen = std::max(vMaxSeen, std::fabs(v));
        if (i == 10000) p10 = p;
    }
    const double k = 29500, xWant = -Fg * 125000 / (C * k);
    EXPECT_NEAR(tool->xLong, xWant, 1e-9 * std::fabs(xWant)) << "forces balance";
    EXPECT_NEAR(C * f.Slp, -Fg, 1e-6);
    EXPECT_LT(std::fabs(v), 1e-12);
    EXPECT_LT(std::fabs(p - p10), 1e-12) << "no creep over the last 10 s";
    EXPECT_NEAR(p, -xWant + slid, 1e-5) << "it slid back by the spring's stretch and what slid";
    EXPECT_LT(std::fabs(slid), 0.2 * xWant) << "the contact mostly stuck";
    EXPECT_LT(vMaxSeen, 0.15);
}

TEST_F(StandStillTest, TheCycleAllocatesNothing)
{
    if (!testAllocCountingWorks()) GTEST_SKIP() << "operator new is not the counting one";
    tool = TireTool_New(inf);
    ASSERT_NE(tool, nullptr);
    TestAllocs = 0;
    TestCountAllocs = true;
    for (int i = 0; i < 100; i++) {
        motion(0.01 * i, 0.001 * i, 0.0);
        TireTool_Kin_Calc(tool, &f, 0.001);
        TireTool_Forces_Calc(tool, &f);
    }
    TestCountAllocs = false;
    EXPECT_EQ(TestAllocs.load(), 0);
}

} // namespace
