// Tests of the dynamic sub-step rate: the count of growing sign reversals state by state, the
// rise after an oscillation with its new minimum, the fall after the calm cycles, the bounds read
// from the parameters and the inactive controller that keeps its owner's rate.
#include "core/num/DynOSRate.h"

#include "infofile/Info.h"

#include <gtest/gtest.h>

#include <string>

namespace {

class DynOSRateTest : public ::testing::Test {
  protected:
    void TearDown() override
    {
        DynOSRate_Delete(&r);
        InfoDelete(inf);
    }
    // The controller under "Susp." read from the text, watching n states, owner's rate 4.
    void make(const std::string &text, int n, int defActive = 1)
    {
        ASSERT_EQ(InfoReadMem(nullptr, inf, text.data(), static_cast<int>(text.size())), 0);
        ASSERT_EQ(DynOSRate_New(inf, "Susp.", &r, defActive, n, 4), 0);
    }

    tInfo *inf = InfoNew();
    tDynOSRate r{};
};

TEST_F(DynOSRateTest, GrowingReversalsAreCountedUntilTheFourthIsAnOscillation)
{
    make("Susp.DynOSRate.Active = 1\n", 2);
    // State 0 swings with growing amplitude; state 1 swings without growing, then from 0.
    const double x0[] = {2, -3, 4, -5, 6};
    const double x1[] = {2, -2, 0, -5, 6};
    const int count0[] = {0, 1, 2, 3, 4};
    // -2/2 is not below -1; after a last value 0 nothing counts; then -5 to 6 counts again
    const int count1[] = {0, 0, 0, 0, 1};
    for (int k = 0; k < 5; k++) {
        const double x[2] = {x0[k], x1[k]};
        EXPECT_EQ(DynOSRate_DetectOsc(&r, x), k == 4 ? 1 : 0) << k;
        EXPECT_EQ(r.OscCount[0], count0[k]) << k;
        EXPECT_EQ(r.OscCount[1], count1[k]) << k;
    }
    // Reversals of magnitude 1 or less are no oscillation.
    DynOSRate_Reset(&r);
    for (double v : {0.5, -0.6, 0.7, -0.8, 0.9, -1.0}) {
        const double x[2] = {v, 0};
        EXPECT_EQ(DynOSRate_DetectOsc(&r, x), 0) << v;
    }
}

TEST_F(DynOSRateTest, OscillationRaisesTheRateAndItsMinimumCalmCyclesLowerIt)
{
    make("Susp.DynOSRate.Active = 1\nSusp.DynOSRate.StabCountReq = 5\n", 1);
    EXPECT_EQ(r.OSRate, 4); // "OSRateInit" absent: the owner's rate
    EXPECT_EQ(r.OSRateMax, 100);
    for (double v : {2.0, -3.0, 4.0, -5.0, 6.0}) DynOSRate_DetectOsc(&r, &v);
    DynOSRate_AdaptOSRate(&r);
    EXPECT_EQ(r.OSRate, 6);
    EXPECT_EQ(r.OSRateMin, 5);
    EXPECT_EQ(r.OscCount[0], 0);
    EXPECT_EQ(r.Last[0], 0);
    // The rate falls at the sixth calm adaptation, and not below the new minimum.
    const int rate[] = {6, 6, 6, 6, 6, 5, 5, 5, 5, 5, 5, 5};
    for (int k = 0; k < 12; k++) {
        DynOSRate_AdaptOSRate(&r);
        EXPECT_EQ(r.OSRate, rate[k]) << "calm cycle " << k + 1;
    }
}

TEST_F(DynOSRateTest, BoundsFromTheParameters)
{
    const struct {
        const char *text;
        int rate, min, max, stab;
    } cases[] = {
        {"Susp.DynOSRate.Active = 1\nSusp.DynOSRate.OSRateMin = 0\n", 4, 1, 100, 5},
        {"Susp.DynOSRate.Active = 1\nSusp.DynOSRate.OSRateMin = -3\n", 4, 1, 100, 5},
        {"Susp.DynOSRate.OSRateInit = 7\nSusp.DynOSRate.OSRateMin = 2\n"
         "Susp.DynOSRate.OSRateMax = 8\nSusp.DynOSRate.StabCountReq = 3\n",
         7, 2, 8, 3},
    };
    for (const auto &c : cases) {
        DynOSRate_Delete(&r);
        InfoDelete(inf);
        inf = InfoNew();
        make(c.text, 1);
        EXPECT_EQ(r.OSRate, c.rate) << c.text;
        EXPECT_EQ(r.OSRateMin, c.min) << c.text;
        EXPECT_EQ(r.OSRateMax, c.max) << c.text;
        EXPECT_EQ(r.StabCountReq, c.stab) << c.text;
    }
    // At the upper bound an oscillation keeps the rate there.
    for (double v : {2.0, -3.0, 4.0, -5.0, 6.0}) DynOSRate_DetectOsc(&r, &v);
    DynOSRate_AdaptOSRate(&r);
    EXPECT_EQ(r.OSRate, 8);
    EXPECT_EQ(r.OSRateMin, 8);
}

TEST_F(DynOSRateTest, InactiveKeepsTheOwnersRateAndNeverDetects)
{
    make("Susp.DynOSRate.Active = 0\nSusp.DynOSRate.OSRateInit = 9\n", 1);
    EXPECT_EQ(r.OSRate, 4);
    EXPECT_EQ(r.OscCount, nullptr);
    for (double v : {2.0, -3.0, 4.0, -5.0, 6.0, -7.0}) EXPECT_EQ(DynOSRate_DetectOsc(&r, &v), 0);
    for (int k = 0; k < 10; k++) DynOSRate_AdaptOSRate(&r);
    EXPECT_EQ(r.OSRate, 4);
    DynOSRate_Reset(&r); // safe without arrays
    tDynOSRate zero{};
    DynOSRate_Delete(&zero);
    EXPECT_EQ(zero.Last, nullptr);
}

TEST_F(DynOSRateTest, EmptyPrefixAndTheOwnersDefault)
{
    ASSERT_EQ(InfoReadMem(nullptr, inf, "DynOSRate.OSRateMax = 12\n", 25), 0);
    ASSERT_EQ(DynOSRate_New(inf, "", &r, 1, 0, 3), 0); // active by the owner's default
    EXPECT_EQ(r.Active, 1);
    EXPECT_EQ(r.OSRateMax, 12);
    // no states: every adaptation is calm
    for (int k = 0; k < 6; k++) DynOSRate_AdaptOSRate(&r);
    EXPECT_EQ(r.OSRate, 2);
}

} // namespace
