// Adaptive cruise control end to end: the program runs the example test run ACC (the sensor car
// with "AccelCtrl" in its vehicle-control chain, 70 km/h on route Ring behind a car at 50 km/h
// that moves to the outer lane at 25 s) with every cycle stored, and the result is checked
// against the cruise control's laws:
// - once settled, the car follows at the time gap of 1.8 s within 5 %;
// - the desired distance and acceleration of each cycle are those of the laws on the sensor's
//   and the car's values of the cycle before (the chain runs before the sensors);
// - with the own lane free it speeds up to its set speed, never asking for less than
//   -0.35 m/s^2 there.
#include "tests/app/ExampleRun_TestUtil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace {

constexpr double SetSpd = 70 / 3.6;                          // the start speed, the set speed [m/s]
constexpr double TGap = 1.8;                                 // desired time gap [s]
constexpr double DistMin = 20;                               // [m]
constexpr double Kd = 36, Kv = 2;                            // distance law [s^2], [s]
constexpr double KvSpd = 13;                                 // speed law [s]
constexpr double AxMin = -2.5, AxMax = 1, AxMinFree = -0.35; // [m/s^2]
constexpr double tSettled = 10, tLeave = 25; // following from 10 s; the lead leaves at 25 s

const ExampleRun &accRun()
{
    static const ExampleRun r = runExampleEveryCycle("vtx-acc", "ACC");
    return r;
}

class AccTest : public CleanExampleRunFixture<accRun, 64000u, true> {
  protected:
    const std::vector<double> &tgt(const std::string &tail) const
    {
        return col("Sensor.Object.Vhcl.Front.relvTgt." + tail);
    }
};

TEST_F(AccTest, FollowsAtTheTimeGapOnceSettled)
{
    const auto &t = col("Time"), &v = col("Vhcl.v"), &ds = tgt("NearPnt.ds_p");
    const auto &dtct = tgt("dtct"), &on = col("AccelCtrl.ACC.IsActive"), &brake = col("DM.Brake");
    const auto &lead = col("Traffic.Lead.LongVel");
    int n = 0;
    for (size_t i = 0; i < t.size(); i++) {
        ASSERT_EQ(on[i], 1) << t[i];
        ASSERT_EQ(brake[i], 0) << t[i];
        if (t[i] < tSettled || t[i] > tLeave) continue;
        ASSERT_EQ(dtct[i], 1) << t[i];
        EXPECT_NEAR(ds[i] / v[i], TGap, 0.05 * TGap) << t[i];
        EXPECT_NEAR(v[i], lead[i], 0.05 * lead[i]) << t[i];
        n++;
    }
    EXPECT_GT(n, 14000);
}

// The laws on the previous cycle's values: desired distance max(T·(v + dv), DistMin); demand
// min((vSet - v)/kv, (ds - dist)/kd + dv/kv) within AxMin and AxMax with a target, the speed
// demand within -0.35 and AxMax without. The result file keeps 4-byte floats.
TEST_F(AccTest, LawsOnThePreviousCycle)
{
    const auto &t = col("Time"), &v = col("Vhcl.v"), &ds = tgt("NearPnt.ds_p");
    const auto &dv = tgt("NearPnt.dv_p"), &dtct = tgt("dtct");
    const auto &dist = col("AccelCtrl.ACC.DesiredDist"), &ax = col("AccelCtrl.DesiredAx");
    const auto &spd = col("AccelCtrl.ACC.DesiredSpd"), &ttc = col("AccelCtrl.ACC.Time2Collision");
    int nTarget = 0, nFree = 0;
    for (size_t i = 1; i < t.size(); i++) {
        const size_t p = i - 1;
        ASSERT_NEAR(spd[i], SetSpd, 1e-5);
        const double axSpd = (SetSpd - v[p]) / KvSpd;
        if (dtct[p] != 0) {
            const double d = std::max(TGap * (v[p] + dv[p]), DistMin);
            ASSERT_NEAR(dist[i], d, 1e-4 * d) << t[i];
            const double axDist = (ds[p] - d) / Kd + dv[p] / Kv;
            ASSERT_NEAR(ax[i], std::clamp(std::min(axSpd, axDist), AxMin, AxMax), 1e-4) << t[i];
            ASSERT_NEAR(ttc[i], dv[p] < 0 ? -ds[p] / dv[p] : 0, 1e-4 * (1 + std::fabs(ttc[i])))
                << t[i];
            nTarget++;
        } else {
            ASSERT_NEAR(ax[i], std::clamp(axSpd, AxMinFree, AxMax), 1e-5) << t[i];
            ASSERT_EQ(dist[i], dist[p]) << t[i];
            nFree++;
        }
    }
    EXPECT_GT(nTarget, 24000);
    EXPECT_GT(nFree, 30000);
}

// The lead car leaves the lane within 3 s after 25 s; from then on the road ahead is free and
// the car goes back to its set speed, within 5 % in the last 10 s, without passing it.
TEST_F(AccTest, ResumesTheSetSpeedWhenTheLaneIsFree)
{
    const auto &t = col("Time"), &v = col("Vhcl.v"), &dtct = tgt("dtct");
    size_t lost = 0;
    for (size_t i = 0; i < t.size() && lost == 0; i++)
        if (t[i] > tLeave && dtct[i] == 0) lost = i;
    ASSERT_GT(lost, 0u);
    EXPECT_LT(t[lost], tLeave + 3);
    double vMax = 0;
    for (size_t i = lost; i < t.size(); i++) {
        ASSERT_EQ(dtct[i], 0) << t[i];
        vMax = std::max(vMax, v[i]);
        if (t[i] > t.back() - 10) {
            EXPECT_NEAR(v[i], SetSpd, 0.05 * SetSpd) << t[i];
        }
    }
    EXPECT_LT(vMax, SetSpd);
    EXPECT_GT(v.back(), v[lost] + 0.8 * (SetSpd - v[lost]));
}

} // namespace
