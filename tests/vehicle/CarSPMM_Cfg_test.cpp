// The suspension test rig's settings by hand: the recorded-row spacing of "SPMM.UpdateRate",
// a variation's configurator keys over its defaults (switches, motion, carriers, brake rules,
// optional name) with the messages that name the key, the variation's texts, and the curve
// fit over the middle quarter of the range.
#include "vehicle/Car_SPMM.h"

#include "core/rt/InfoUtils.h"
#include "core/rt/Log.h"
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
    std::vector<std::string> info, errors;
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
    // Only the rear: the carriers as given.
    ASSERT_EQ(read(SPMMType_LongComp, SPMMSub_Braking, {{".Config.WheelCarrier_FL_FR_RL_RR", "0 0 1 1"}}), 0);
    const int want[4] = {0, 0, 1, 1};
    for (int k = 0; k < 4; k++) EXPECT_EQ(SPMMRig.Test.WheelCarrier[k], want[k]);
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
        {"Cos", nullptr, SPMMProfile_Lin, 8.0, 1, "Unsupported motion profile 'Cos'. 'Lin' is taken"},
        {nullptr, "20000", SPMMProfile_Lin, 10000.0, 0, "Cycle duration <= 10000.0 required. Value 10000.0 is taken"},
        {nullptr, "-1", SPMMProfile_Lin, 8.0, 1, "Invalid motion duration <= 0.0. Default value is taken"},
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
            EXPECT_TRUE(has(info, c.log)) << c.log;
        }
    }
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

} // namespace
