// Adaptive cruise control end to end: the program runs the example test run ACC (the sensor car
// with an automatic gearbox and "AccelCtrl" in its vehicle-control chain, 70 km/h on route Ring
// behind a car at 50 km/h that brakes to rest at 3 m/s^2 from 25 s) with every cycle stored, and
// the result is checked against the cruise control's laws:
// - once settled, the car follows at the time gap of 1.8 s within 5 %;
// - the desired distance and acceleration of each cycle are those of the laws on the sensor's
//   and the car's values of the cycle before (the chain runs before the sensors), the
//   kinematics of the lead's braking among them;
// - behind the braking lead it stops at the gap the description gives, the cruise control on,
//   and stands.
#include "tests/app/ExampleDescription_TestUtil.h"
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
constexpr double BrakeThreshold = 0.2; // a driver's brake above it switches the control off
constexpr double tSettled = 10, tBrake = 25; // following from 10 s; the lead brakes at 25 s

const ExampleRun &accRun()
{
    static const ExampleRun r = runExampleEveryCycle("vtx-acc", "ACC");
    return r;
}

class AccTest : public CleanExampleRunFixture<accRun, 39000u, true> {
  protected:
    const std::vector<double> &tgt(const std::string &tail) const
    {
        return col("Sensor.Object.Vhcl.Front.relvTgt." + tail);
    }
};

// The cruise control stays on all along: the maneuver layer's brake never passes the threshold
// of 0.2 that would switch it off (its speed control holds a trace of brake only in the first
// cycles, as the automatic takes the drive).
TEST_F(AccTest, FollowsAtTheTimeGapOnceSettled)
{
    const auto &t = col("Time"), &v = col("Vhcl.v"), &ds = tgt("NearPnt.ds_p");
    const auto &dtct = tgt("dtct"), &on = col("AccelCtrl.ACC.IsActive"), &brake = col("DM.Brake");
    const auto &lead = col("Traffic.Lead.LongVel");
    int n = 0;
    for (size_t i = 0; i < t.size(); i++) {
        ASSERT_EQ(on[i], 1) << t[i];
        ASSERT_LE(brake[i], BrakeThreshold) << t[i];
        if (t[i] < tSettled || t[i] > tBrake) continue;
        ASSERT_EQ(dtct[i], 1) << t[i];
        EXPECT_NEAR(ds[i] / v[i], TGap, 0.05 * TGap) << t[i];
        EXPECT_NEAR(v[i], lead[i], 0.05 * lead[i]) << t[i];
        n++;
    }
    EXPECT_GT(n, 14000);
}

// The laws on the previous cycle's values: desired distance max(T·(v + dv), DistMin); demand
// min((vSet - v)/kv, (ds - dist)/kd + dv/kv, -need) within AxMin and AxMax with a target, the
// speed demand within -0.35 and AxMax without. need is what the lead's braking (b, its
// deceleration) asks to stand no nearer than DistMin, or than half the gap within twice DistMin:
// with g = max(ds - DistMin, ds/2) the car stands behind where the lead stands, v^2/(2 (g + vL^2/
// (2 b))), or comes down to its speed at it while it still moves, c^2/(2 g) + b. The result file
// keeps 4-byte floats.
TEST_F(AccTest, LawsOnThePreviousCycle)
{
    const auto &t = col("Time"), &v = col("Vhcl.v"), &ds = tgt("NearPnt.ds_p");
    const auto &dv = tgt("NearPnt.dv_p"), &dtct = tgt("dtct"), &aL = col("Traffic.Lead.LongAcc");
    const auto &dist = col("AccelCtrl.ACC.DesiredDist"), &ax = col("AccelCtrl.DesiredAx");
    const auto &spd = col("AccelCtrl.ACC.DesiredSpd"), &ttc = col("AccelCtrl.ACC.Time2Collision");
    int nTarget = 0, nKin = 0;
    for (size_t i = 1; i < t.size(); i++) {
        const size_t p = i - 1;
        ASSERT_NEAR(spd[i], SetSpd, 1e-5);
        const double axSpd = (SetSpd - v[p]) / KvSpd;
        if (dtct[p] != 0) {
            const double d = std::max(TGap * (v[p] + dv[p]), DistMin);
            ASSERT_NEAR(dist[i], d, 1e-4 * d) << t[i];
            const double axDist = (ds[p] - d) / Kd + dv[p] / Kv;
            const double g = std::max(ds[p] - DistMin, ds[p] / 2), vL = std::max(v[p] + dv[p], 0.0);
            const double b = aL[i] < -0.1 ? -aL[i] : 0, c = -dv[p];
            double need = 0;
            if (c > 0 && (b == 0 || 2 * g / c * b < vL)) need = c * c / (2 * g) + b;
            if (b > 0) need = std::max(need, v[p] * v[p] / (2 * (g + vL * vL / (2 * b))));
            const double axKin = need > 0 ? -need : AxMax;
            if (axKin < std::min(axSpd, axDist) - 0.05) nKin++;
            ASSERT_NEAR(ax[i], std::clamp(std::min({axSpd, axDist, axKin}), AxMin, AxMax), 1e-4)
                << t[i];
            ASSERT_NEAR(ttc[i], dv[p] < 0 ? -ds[p] / dv[p] : 0, 1e-4 * (1 + std::fabs(ttc[i])))
                << t[i];
            nTarget++;
        } else {
            ASSERT_NEAR(ax[i], std::clamp(axSpd, AxMinFree, AxMax), 1e-5) << t[i];
            ASSERT_EQ(dist[i], dist[p]) << t[i];
        }
    }
    EXPECT_GT(nTarget, 38000);
    EXPECT_GT(nKin, 3000); // behind the braking lead the kinematics ask most
}

// Behind the lead braking at 3 m/s^2 from the settled gap: the cruise control brakes at once at
// what the kinematics ask (2.2 m/s^2 where the distance law alone asked almost nothing), never
// beyond its -2.5 m/s^2, stops behind the lead without coming nearer than the gap it stands at,
// and stands there with the cruise control on, no gas, to the end.
TEST_F(AccTest, StopsBehindTheBrakingLead)
{
    const auto &t = col("Time"), &v = col("Vhcl.v"), &ds = tgt("NearPnt.ds_p");
    const auto &ax = col("AccelCtrl.DesiredAx"), &gas = col("VC.Gas"), &dtct = tgt("dtct");
    const std::string d = exampleDescription("ACC");
    size_t brake = 0, stand = 0;
    double axMin = 0, dsMin = 1e9;
    for (size_t i = 0; i < t.size(); i++) {
        if (t[i] < tBrake) continue;
        if (brake == 0) brake = i;
        ASSERT_EQ(dtct[i], 1) << t[i];
        axMin = std::min(axMin, ax[i]);
        dsMin = std::min(dsMin, ds[i]);
        if (stand == 0 && v[i] < 0.1) stand = i;
        if (stand != 0) {
            ASSERT_LT(v[i], 0.1) << t[i];
            ASSERT_EQ(gas[i], 0) << t[i];
        }
    }
    ASSERT_GT(stand, brake);
    EXPECT_GT(axMin, AxMin);
    EXPECT_FIGURE_WITHIN(-ax[brake + 200], d, "ask # m/s^2 at once", 0.05);
    EXPECT_FIGURE_WITHIN(-axMin, d, "(# m/s^2 at most)", 0.05);
    EXPECT_FIGURE_WITHIN(ds[stand], d, "car stops # m behind Lead", 0.1);
    EXPECT_FIGURE_WITHIN(t[stand], d, "behind Lead at # s", 0.1);
    EXPECT_GT(dsMin, ds[stand] - 0.1);
}

} // namespace
