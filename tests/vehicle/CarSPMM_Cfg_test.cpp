// The suspension test rig's settings by hand: the recorded-row spacing of "SPMM.UpdateRate",
// a variation's configurator keys over its defaults (switches, motion, carriers, brake rules,
// optional name) with the messages that name the key, the variation's texts, and the curve
// fit over the middle quarter of the range.
#include "vehicle/Car_SPMM.h"

#include "core/rt/InfoUtils.h"
#include "core/rt/Log.h"
#include "core/rt/SimCore.h"
#include "infofile/Info.h"

#include "tests/common/LogCatch_TestUtil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

TEST(SPMMSettings, UpdateRateGivesStepsBetweenRows)
{
    const struct {
        long rate;
        int steps;
    } cases[] = {{0, 1000}, {-7, 1000}, {1, 1000}, {3, 333}, {5, 200}, {1000, 1}, {2000, 1}};
    for (const auto &c : cases) EXPECT_EQ(SPMM_UpdateSteps(c.rate), c.steps) << c.rate;
}

// A variation read from a configurator of one key (or none) over the test's defaults.
class SPMMVariation : public ::testing::Test {
  protected:
    void SetUp() override
    {
        cfg = InfoNew();
        Saved = SPMMRig.Test;
        SavedHook = LogOutputHook;
    }
    void TearDown() override
    {
        LogOutputHook = SavedHook;
        SPMMRig.Test = Saved;
        InfoDelete(cfg);
    }
    // Defaults of a test of type and subtype; the result of reading; what was logged.
    int read(int type, int subtype, std::vector<std::pair<const char *, const char *>> keys, double D = 8.0)
    {
        tSPMMTest &t = SPMMRig.Test;
        t = tSPMMTest{};
        t.active = t.stdMotion = 1;
        t.type = type;
        t.subtype = subtype;
        t.ARB = t.PAS = 1;
        t.B = type == SPMMType_LongComp;
        t.duration = D;
        for (const auto &kv : keys) InfoSetStr(cfg, (std::string("SPMM.X.0") + kv.first).c_str(), kv.second);
        LogCatch::start();
        const int rc = SPMM_getTestCfg(nullptr, cfg, "SPMM.X.0", D);
        info = LogCatch::take(LogKind_Info, false);
        warnings = LogCatch::take(LogKind_Warn, false);
        errors = LogCatch::take(LogKind_Err, false);
        LogOutputHook = SavedHook;
        return rc;
    }
    static bool has(const std::vector<std::string> &lines, const std::string &text)
    {
        for (const std::string &l : lines)
            if (l.find(text) != std::string::npos) return true;
        return false;
    }
    tInfo *cfg = nullptr;
    tSPMMTest Saved{};
    decltype(LogOutputHook) SavedHook{};
    std::vector<std::string> info, warnings, errors;
};

TEST_F(SPMMVariation, OptionalNameOfFortyKeptFortyOneCut)
{
    const std::string forty(40, 'a'), fortyOne = forty + "b";
    ASSERT_EQ(read(SPMMType_Roll, SPMMSub_None, {{".OptName", forty.c_str()}}), 0);
    EXPECT_EQ(std::string(SPMMRig.Test.OptName), forty);
    EXPECT_FALSE(has(info, "Optional name exceeds"));
    ASSERT_EQ(read(SPMMType_Roll, SPMMSub_None, {{".OptName", fortyOne.c_str()}}), 0);
    EXPECT_EQ(std::string(SPMMRig.Test.OptName), forty);
    EXPECT_TRUE(has(info, "SPMM.X.0: Optional name exceeds maximum size of 40 characters and is "
                          "therefore cut off"));
}

TEST_F(SPMMVariation, WheelCarriersSkipOrFail)
{
    // All four off: the variation is skipped, not failed.
    ASSERT_EQ(read(SPMMType_LongComp, SPMMSub_Braking, {{".Config.WheelCarrier_FL_FR_RL_RR", "0 0 0 0"}}), 0);
    EXPECT_EQ(SPMMRig.Test.active, 0);
    EXPECT_TRUE(has(info, "All wheelcarriers are deactivated through key Config.WheelCarrier_FL_FR_RL_RR"));
    EXPECT_TRUE(errors.empty());
    const struct {
        const char *value, *message;
    } bad[] = {{"1 -1 1 1", "SPMM.X.0: Invalid negative value in key Config.WheelCarrier_FL_FR_RL_RR"},
               {"1 1 1", "SPMM.X.0: Error reading key Config.WheelCarrier_FL_FR_RL_RR"}};
    for (const auto &b : bad) {
        EXPECT_EQ(read(SPMMType_LongComp, SPMMSub_Braking, {{".Config.WheelCarrier_FL_FR_RL_RR", b.value}}), -1);
        EXPECT_TRUE(has(errors, b.message)) << b.value;
    }
    // Only the rear: the carriers as given, whole numbers as the parameter reader takes them
    // ("010" is octal: it was 10).
    const struct {
        const char *value;
        int want[4];
    } good[] = {{"0 0 1 1", {0, 0, 1, 1}}, {"0 0 010 1.0", {0, 0, 8, 1}}};
    for (const auto &g : good) {
        ASSERT_EQ(read(SPMMType_LongComp, SPMMSub_Braking, {{".Config.WheelCarrier_FL_FR_RL_RR", g.value}}), 0);
        for (int k = 0; k < 4; k++) EXPECT_EQ(SPMMRig.Test.WheelCarrier[k], g.want[k]) << g.value;
    }
}

TEST_F(SPMMVariation, SwitchesOverDefaultsAndTheRulesOfEachTest)
{
    const struct {
        int type, subtype;
        const char *switches;
        int ARB, PAS, SRL, B;
        const char *log; // expected information line, or null
    } cases[] = {
        {SPMMType_Roll, SPMMSub_None, "0 1 1 0", 0, 1, 1, 0, nullptr},
        {SPMMType_Steering, SPMMSub_None, "1 1 1 0", 1, 1, 0, 0,
         "Steering Rack Lock can't be activated for Steering Test"},
        {SPMMType_LongComp, SPMMSub_Braking, "1 1 0 0", 1, 1, 0, 1,
         "Brake can't be deactivated for Longitudinal Braking Test"},
        {SPMMType_LongComp, SPMMSub_Traction, "1 1 0 1", 1, 1, 0, 0,
         "Brake can't be activated for Longitudinal Traction Test"},
        // whole numbers as the parameter reader takes them: "010" is octal (it was 10)
        {SPMMType_Roll, SPMMSub_None, "010 0x2 0 1e0", 8, 2, 0, 1, nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.switches);
        ASSERT_EQ(read(c.type, c.subtype, {{".Config.ARB_PAS_SRL_B", c.switches}}), 0);
        const tSPMMTest &t = SPMMRig.Test;
        EXPECT_EQ(t.ARB, c.ARB);
        EXPECT_EQ(t.PAS, c.PAS);
        EXPECT_EQ(t.SRL, c.SRL);
        EXPECT_EQ(t.B, c.B);
        if (c.log != nullptr) {
            EXPECT_TRUE(has(info, c.log));
        }
    }
    EXPECT_EQ(read(SPMMType_Roll, SPMMSub_None, {{".Config.ARB_PAS_SRL_B", "1 0 1"}}), -1);
    EXPECT_TRUE(has(errors, "SPMM.X.0: Error reading key Config.ARB_PAS_SRL_B"));
}

TEST_F(SPMMVariation, MotionProfileAndDuration)
{
    const struct {
        const char *profile, *duration;
        int wantProfile;
        double wantDuration;
        int stdMotion;
        const char *log;
    } cases[] = {
        {nullptr, nullptr, SPMMProfile_Lin, 8.0, 1, nullptr},
        {"Sin", nullptr, SPMMProfile_Sin, 8.0, 0, nullptr},
        {"Lin", "4", SPMMProfile_Lin, 4.0, 0, nullptr},
        {"Cos", nullptr, SPMMProfile_Lin, 8.0, 1,
         "SPMM.X.0: Unsupported motion profile 'Cos'. 'Lin' is taken, key 'SPMM.X.0.Config.Motion.Profile'"},
        {nullptr, "20000", SPMMProfile_Lin, 10000.0, 0,
         "SPMM.X.0: Cycle duration <= 10000.0 required. Value 10000.0 is taken, key "
         "'SPMM.X.0.Config.Motion.CycleDuration'"},
        {nullptr, "-1", SPMMProfile_Lin, 8.0, 1,
         "SPMM.X.0: Invalid motion duration '-1' <= 0.0. Default value 8 s is taken, key "
         "'SPMM.X.0.Config.Motion.CycleDuration'"},
    };
    for (const auto &c : cases) {
        std::vector<std::pair<const char *, const char *>> keys;
        if (c.profile) keys.push_back({".Config.Motion.Profile", c.profile});
        if (c.duration) keys.push_back({".Config.Motion.CycleDuration", c.duration});
        InfoDelete(cfg);
        cfg = InfoNew();
        ASSERT_EQ(read(SPMMType_Roll, SPMMSub_None, keys), 0);
        const tSPMMTest &t = SPMMRig.Test;
        EXPECT_EQ(t.profile, c.wantProfile);
        EXPECT_DOUBLE_EQ(t.duration, c.wantDuration);
        EXPECT_EQ(t.stdMotion, c.stdMotion);
        if (c.log != nullptr) {
            EXPECT_TRUE(has(warnings, c.log)) << c.log;
        }
    }
    // A duration that is no number is refused by its key.
    EXPECT_EQ(read(SPMMType_Roll, SPMMSub_None, {{".Config.Motion.CycleDuration", "nan"}}), -1);
    EXPECT_TRUE(has(errors, "Value 'nan' is no number, key 'SPMM.X.0.Config.Motion.CycleDuration'"));
    // The standard vertical test keeps its own motion whatever the keys say.
    ASSERT_EQ(read(SPMMType_Vertical, SPMMSub_Standard, {{".Config.Motion.Profile", "Sin"}}), 0);
    EXPECT_EQ(SPMMRig.Test.profile, SPMMProfile_Lin);
    EXPECT_EQ(SPMMRig.Test.stdMotion, 1);
}

TEST(SPMMStrings, VariantSubtypeAndCarriers)
{
    const tSPMMTest saved = SPMMRig.Test;
    const struct {
        int type, subtype, ARB, PAS, SRL, B;
        int c[4];
        const char *sub, *carriers, *variant;
    } cases[] = {
        {SPMMType_Roll, SPMMSub_None, 1, 1, 0, 0, {1, 1, 1, 1}, "", "", "ARB PAS"},
        {SPMMType_Roll, SPMMSub_None, 0, 0, 0, 0, {0, 0, 0, 0}, "", "", "None"},
        {SPMMType_LatComp, SPMMSub_WithTrailAntiPhase, 1, 1, 1, 1, {0, 0, 0, 0},
         "With Trail Anti-Phase", "", "ARB PAS SRL B"},
        {SPMMType_LongComp, SPMMSub_Braking, 1, 1, 0, 1, {1, 1, 1, 1}, "Braking", "All", "ARB PAS B"},
        {SPMMType_LongComp, SPMMSub_Traction, 1, 0, 0, 0, {0, 0, 1, 1}, "Traction", "Rear", "ARB (Rear)"},
        {SPMMType_LongComp, SPMMSub_Braking, 0, 0, 0, 1, {1, 0, 0, 1}, "Braking", "FL, RR", "B (FL, RR)"},
        {SPMMType_LongComp, SPMMSub_Braking, 0, 0, 0, 1, {0, 1, 1, 1}, "Braking", "RHS, RL", "B (RHS, RL)"},
        {SPMMType_LongComp, SPMMSub_Braking, 0, 0, 0, 1, {1, 1, 1, 0}, "Braking", "LHS, FR", "B (LHS, FR)"},
    };
    for (const auto &c : cases) {
        tSPMMTest &t = SPMMRig.Test;
        t = tSPMMTest{};
        t.type = c.type, t.subtype = c.subtype, t.ARB = c.ARB, t.PAS = c.PAS, t.SRL = c.SRL, t.B = c.B;
        for (int k = 0; k < 4; k++) t.WheelCarrier[k] = c.c[k];
        SPMM_setStrings();
        EXPECT_STREQ(SPMMRig.SubtypeStr, c.sub);
        EXPECT_STREQ(SPMMRig.WheelCarrierStr, c.carriers);
        EXPECT_STREQ(SPMMRig.VariantStr, c.variant);
    }
    SPMMRig.Test = saved;
}

// The fit takes the points within mid -+ (xmax - xmin) / 8: a curve that is a straight line
// there and bends outside gives that line's slope and value at 0.
TEST(SPMMGradient, FitsTheMiddleQuarterOnly)
{
    std::vector<double> x, y;
    for (int i = 0; i <= 80; i++) {
        const double xi = -1.0 + 0.05 * i; // -1 .. 3, mid 1, window 0.5 .. 1.5
        x.push_back(xi);
        const double d = std::fabs(xi - 1.0);
        y.push_back(2.0 * xi - 3.0 + (d > 0.5 + 1e-9 ? 50.0 * (d - 0.5) * (d - 0.5) : 0.0));
    }
    double b = 0, a = 0;
    EXPECT_EQ(GetGradient(x.data(), y.data(), (int)x.size(), &b, &a), 21);
    EXPECT_NEAR(b, 2.0, 1e-12);
    EXPECT_NEAR(a, -3.0, 1e-12);
    // The explicit window: the same quarter by hand gives the same line; a window on the
    // straight part alone far from 0 still gives the line's value at 0 (means taken first).
    EXPECT_EQ(GetGradientIn(x.data(), y.data(), (int)x.size(), 0.5, 1.5, &b, &a), 21);
    EXPECT_NEAR(b, 2.0, 1e-12);
    EXPECT_NEAR(a, -3.0, 1e-12);
    EXPECT_EQ(GetGradientIn(x.data(), y.data(), (int)x.size(), 0.89, 1.11, &b, &a), 5);
    EXPECT_NEAR(b, 2.0, 1e-9);
    EXPECT_NEAR(a, -3.0, 1e-9);
    // A window between the points holds none: 0 and 0.
    b = a = 99;
    EXPECT_EQ(GetGradientIn(x.data(), y.data(), (int)x.size(), 0.51, 0.54, &b, &a), 0);
    EXPECT_EQ(b, 0.0);
    EXPECT_EQ(a, 0.0);
    // No point in the window (the points at the ends only), one point, none: 0 and 0.
    const double xe[2] = {-1, 3}, ye[2] = {5, 7};
    for (int n : {2, 1, 0}) {
        b = a = 99;
        EXPECT_EQ(GetGradient(xe, ye, n, &b, &a), 0) << n;
        EXPECT_EQ(b, 0.0);
        EXPECT_EQ(a, 0.0);
    }
}

// The excitation cycle on a quantity that follows its rate exactly (X += 0.001 R a step): the
// steps of each kind, the rates and where each phase ends, by hand.
struct ToyExcitation {
    double X = 0, R = 0;
    int pre = 0, silent = 0, rec = 0; // steps seen while X moved at -25 l, and the others
    double preRate = 0, lowest = 1e9, highest = -1e9, timeAtCrossing = 1e9;
    int failAt = -1; // this step fails (-1: none)
    int n = 0;

    static double x(void *p) { return static_cast<ToyExcitation *>(p)->X; }
    static void rate(void *p, double r) { static_cast<ToyExcitation *>(p)->R = r; }
    static int step(void *p)
    {
        auto &t = *static_cast<ToyExcitation *>(p);
        if (t.n++ == t.failAt) return -1;
        const double before = t.X;
        t.X += 0.001 * t.R;
        t.lowest = std::fmin(t.lowest, t.X);
        t.highest = std::fmax(t.highest, t.X);
        if (before < 0 && t.X >= 0 && t.timeAtCrossing == 1e9) t.timeAtCrossing = SPMM.time;
        return 0;
    }
    tSPMMExcitation cycle(double lo, double hi, double relMin)
    {
        return {lo, hi, relMin, 1e-4, false, "deg", 57.29577951, this, x, rate, step, nullptr};
    }
};

class SPMMExcite : public ::testing::Test {
  protected:
    void SetUp() override
    {
        savedRig = SPMMRig;
        savedQ = SPMM;
        SPMM = tSPMM{};
        SPMMRig.UpdateRate = 1000;
        SPMMRig.Verbose = 0;
        SPMMRig.SCState = (int)SimCore.State;
        SPMMRig.Test = tSPMMTest{};
    }
    void TearDown() override
    {
        SPMMRig = savedRig;
        SPMM = savedQ;
    }
    tSPMMRig savedRig{};
    tSPMM savedQ{};
};

// Linear, -400 .. 400 deg at 16 deg/s (its cycle 100 s) from half the lower end: pre-steps at 25
// times the rate down to -200 deg (500 steps), the time set to S / l = -12.5 s, silent steps
// back to 0 where the time is about 0, then up to 400, down to -400 and back to 0, each
// recorded step 1 ms.
TEST_F(SPMMExcite, LinearPrePositionsAtTwentyFiveTimesTheRate)
{
    const double d2r = M_PI / 180, lo = -400 * d2r, hi = 400 * d2r, l = 16 * d2r;
    SPMMRig.Test.profile = SPMMProfile_Lin;
    SPMMRig.Test.duration = 2 * (hi - lo) / l;
    ToyExcitation t;
    const tSPMMExcitation e = t.cycle(lo, hi, 0.5);
    ASSERT_EQ(SPMM_Excite(e), 0);
    // Down to -200 deg at 25 l: the lowest point is the pre-positioning's (the later down
    // phase only reaches -400 at l), so check the count from the steps instead.
    EXPECT_NEAR(t.lowest, lo, 0.001 * l + 1e-12);
    EXPECT_NEAR(t.highest, hi, 0.001 * l + 1e-12);
    EXPECT_NEAR(t.timeAtCrossing, 0.0, 0.001 * 25 + 1e-9);
    EXPECT_EQ(t.R, 0.0) << "the rate is cleared at the end";
    EXPECT_GE(t.X, 0.0);
    EXPECT_LT(t.X, 0.001 * l + 1e-12);
    // Recorded steps: 400 up, 800 down, 400 back at 16 deg/s = 100 s, the counter one per step.
    EXPECT_NEAR(SPMM.nStep, 100000, 2);
    // Steps in all: that plus 200 / 16 s silent and 200 / (25 x 16) s of pre-steps.
    EXPECT_NEAR(t.n, 100000 + 12500 + 500, 3);
}

// Sine, -1 .. 3 with no pre-positioning: the cycle starts at time 0 with the phase
// asin(-1/2), the phases end at 0.9999 of the range, and the whole cycle takes its duration.
TEST_F(SPMMExcite, SineStartsAtZeroWithItsPhaseAndEndsShortOfTheRange)
{
    SPMMRig.Test.profile = SPMMProfile_Sin;
    SPMMRig.Test.duration = 20;
    ToyExcitation t;
    ASSERT_EQ(SPMM_Excite(t.cycle(-1, 3, 0)), 0);
    const double A = 2, h = A * 2 * M_PI / 20;
    EXPECT_NEAR(t.highest, 0.9999 * 3, 0.001 * h);
    EXPECT_NEAR(t.lowest, 0.9999 * -1, 0.001 * h);
    // x(t) = A sin(w t + phi) + 1 returns to 0 after a whole cycle.
    EXPECT_NEAR(t.n * 0.001, 20.0, 0.01);
    EXPECT_NEAR(SPMM.time, 20.0, 0.01);
    // The first rate: h cos(phi), phi = asin(-1/2), at time 0.
    ToyExcitation first;
    first.failAt = 0;
    SPMM = tSPMM{};
    EXPECT_EQ(SPMM_Excite(first.cycle(-1, 3, 0)), -1);
    EXPECT_NEAR(first.R, h * std::cos(std::asin(-0.5)), 1e-12);
    EXPECT_EQ(SPMM.time, 0.0);
}

// A short sine (-1 .. 1 in 2 s): the steps' integration error of the rate (half a step's
// travel, 1.6e-3) exceeds the 1e-4 margin, so the down phase never reaches 0.9999 min; it ends
// where the rate turns, and the cycle after its one duration.
TEST_F(SPMMExcite, ShortSineEndsWhereItsRateTurns)
{
    SPMMRig.Test.profile = SPMMProfile_Sin;
    SPMMRig.Test.duration = 2;
    ToyExcitation t;
    ASSERT_EQ(SPMM_Excite(t.cycle(-1, 1, 0)), 0);
    EXPECT_NEAR(t.n * 0.001, 2.0, 0.005);
    EXPECT_NEAR(t.lowest, -1.0, 0.005);
    EXPECT_NEAR(t.highest, 1.0, 0.005);
}

// A range from 0 (a roll of 0 .. 5 deg): the down phase stops at 0 and the return has at most
// the one step that takes X back over 0.
TEST_F(SPMMExcite, ARangeFromZeroStopsTheDownPhaseThere)
{
    const double d2r = M_PI / 180, hi = 5 * d2r, l = 0.25 * d2r;
    SPMMRig.Test.profile = SPMMProfile_Lin;
    SPMMRig.Test.duration = 2 * hi / l; // 40 s: 20 s up, 20 s down
    ToyExcitation t;
    ASSERT_EQ(SPMM_Excite(t.cycle(0, hi, 0)), 0);
    EXPECT_NEAR(t.n, 40000, 2);
    EXPECT_GE(t.lowest, -0.001 * l - 1e-15);
    EXPECT_NEAR(t.highest, hi, 0.001 * l + 1e-15);
}

// A step that fails ends the cycle at once with -1; a change of the core's state with 1.
TEST_F(SPMMExcite, AFailedStepOrAStateChangeEndsTheCycle)
{
    SPMMRig.Test.profile = SPMMProfile_Lin;
    SPMMRig.Test.duration = 4;
    ToyExcitation t;
    t.failAt = 1500;
    EXPECT_EQ(SPMM_Excite(t.cycle(-1, 1, 0)), -1);
    EXPECT_EQ(t.n, 1501);
    ToyExcitation u;
    SPMMRig.SCState = (int)SimCore.State + 1;
    EXPECT_EQ(SPMM_Excite(u.cycle(-1, 1, 0)), 1);
    EXPECT_EQ(u.n, 0);
}

} // namespace
