// Emergency braking end to end: the program runs the example test run AEB (the sensor car with
// "GenLongCtrl" in its vehicle-control chain, 50 km/h on the flat test area towards a car
// standing 150 m ahead) with every cycle stored, and the result is checked against the laws of
// the emergency brake and against the geometry:
// - the gap is the distance from the front bumper to the standing car's rear;
// - time to collision gap/v, time to brake tau_B + v/(2·Decel_max), Decel_req v²/(2·gap);
// - the warning goes to level 1, then 2, then braking starts, when the time to brake exceeds
//   the time to collision, at 50 km/h; the car brakes at about Decel_max and stops before the
//   standing car, and stays.
#include "tests/app/ExampleRun_TestUtil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

constexpr double TauB = 0.2, DecelMax = 6, DistMin = 5; // [s], [m/s^2], [m]
constexpr double TauWarn1 = 2, TauWarn2 = 1;            // [s]
constexpr double V0 = 50 / 3.6;                         // [m/s]
constexpr double CarFront = 4.75;   // the outer skin's front and the sensor, from Fr1 [m]
constexpr double SensorStale = 0.6; // what 40 ms of the sensor's cycle drive at 50 km/h [m]

const ExampleRun &aebRun()
{
    static const ExampleRun r = runExampleEveryCycle("vtx-aeb", "AEB");
    return r;
}

class AebTest : public CleanExampleRunFixture<aebRun, 24000u> {
  protected:
    const std::vector<double> &aeb(const std::string &tail) const
    {
        return col("LongCtrl.AEB." + tail);
    }
    // The first record where column c reaches value, the end when never.
    size_t first(const std::vector<double> &c, double value) const
    {
        size_t i = 0;
        while (i < c.size() && c[i] < value) i++;
        return i;
    }
};

// The gap the brake reads is the one between the front bumper and the standing car's rear
// face, as late as the sensor's last cycle; before the stop it never shrinks below it.
TEST_F(AebTest, GapIsFrontBumperToTheStandingCar)
{
    const auto &t = col("Time"), &x = col("Car.Fr1.tx"), &rear = col("Traffic.Parked.t.x");
    const auto &id = aeb("Target.ObjId"), &gap = aeb("dDist");
    int n = 0;
    for (size_t i = 0; i < t.size(); i++) {
        const double g = rear[i] - (x[i] + CarFront);
        ASSERT_GT(g, 0.5) << t[i];
        if (id[i] < 0) continue;
        EXPECT_GE(gap[i], g - 0.02) << t[i];
        EXPECT_LE(gap[i], g + SensorStale) << t[i];
        n++;
    }
    EXPECT_GT(n, 20000);
}

// Times and Decel_req of each cycle from its gap and closing speed (4-byte floats); the warning
// level from them.
TEST_F(AebTest, TimesAndWarningByHand)
{
    const auto &t = col("Time"), &v = col("Vhcl.v"), &id = aeb("Target.ObjId");
    const auto &gap = aeb("dDist"), &dVel = aeb("dVel"), &ttc = aeb("Time2Collision");
    const auto &ttb = aeb("Time2Brake"), &req = aeb("Decel_req"),
               &warn = col("LongCtrl.FCW.WarnLevel");
    int nClosing = 0;
    for (size_t i = 1; i < t.size(); i++) {
        if (id[i] < 0) continue;
        if (gap[i] < DistMin) {
            ASSERT_EQ(ttb[i], 0) << t[i];
            ASSERT_EQ(ttc[i], -1) << t[i];
            ASSERT_EQ(req[i], DecelMax) << t[i];
            ASSERT_EQ(warn[i], 2) << t[i];
            continue;
        }
        if (v[i - 1] <= 0.1 || dVel[i] <= 0) continue;
        const double c = gap[i] / dVel[i], b = TauB + dVel[i] / (2 * DecelMax);
        ASSERT_NEAR(ttc[i], c, 1e-5 * c) << t[i];
        ASSERT_NEAR(ttb[i], b, 1e-5 * b) << t[i];
        ASSERT_NEAR(req[i], dVel[i] * dVel[i] / (2 * gap[i]), 1e-4) << t[i];
        const double m2 = b + TauWarn2 - c, m1 = b + TauWarn1 - c;
        if (std::fabs(m2) > 1e-4 && std::fabs(m1) > 1e-4) {
            ASSERT_EQ(warn[i], m2 > 0 ? 2 : m1 > 0 ? 1 : 0) << t[i];
        }
        nClosing++;
    }
    EXPECT_GT(nClosing, 9000);
}

// Level 1, then 2, then braking, all at 50 km/h; braking starts in the cycle its time to brake
// passes the time to collision, at about Decel_max, and the car stops and stays stopped.
TEST_F(AebTest, WarnsTwiceThenBrakesAndStops)
{
    const auto &t = col("Time"), &v = col("Vhcl.v"), &ax = col("Vhcl.PoI.ax_1");
    const auto &warn = col("LongCtrl.FCW.WarnLevel"), &on = aeb("IsActive");
    const auto &ttc = aeb("Time2Collision"), &ttb = aeb("Time2Brake"), &trg = aeb("Decel_trg");
    const auto &gas = col("VC.Gas"), &brake = col("VC.Brake");
    const size_t w1 = first(warn, 1), w2 = first(warn, 2), a = first(on, 1);
    ASSERT_LT(a, t.size());
    EXPECT_LT(w1, w2);
    EXPECT_LT(w2, a);
    EXPECT_GT(t[w2] - t[w1], 0.5);
    EXPECT_GT(t[a] - t[w2], 0.5);
    EXPECT_NEAR(v[a], V0, 0.05 * V0);
    EXPECT_GT(ttb[a], ttc[a]);
    EXPECT_LE(ttb[a - 1], ttc[a - 1]);
    EXPECT_EQ(trg[a], DecelMax);
    // The PI law's first step (p 0.001, i 3, 1 ms) from the gas pedal the maneuver layer holds.
    const double e = -DecelMax - ax[a - 1];
    EXPECT_NEAR(gas[a], gas[a - 1] + 3 * e * 1e-3 + 0.001 * e, 1e-3);

    double sum = 0;
    int n = 0;
    size_t stop = t.size();
    for (size_t i = a; i < t.size(); i++) {
        ASSERT_EQ(on[i], 1) << t[i];
        // The integrator starts from the gas pedal: it winds down 24e-3 per cycle (3 · 6 ·
        // 1 ms + 0.001 · 6) from about 0.13, then the brake acts; where the car decelerates
        // beyond 6 m/s^2 the law lets go of the brake, never both pedals at once.
        ASSERT_EQ(gas[i] * brake[i], 0) << t[i];
        if (t[i] > t[a] + 0.01) {
            ASSERT_LT(gas[i], 0.05) << t[i];
        }
        if (v[i] > 1 && t[i] > t[a] + 0.3) sum += ax[i], n++;
        if (stop == t.size() && v[i] < 0.1) stop = i;
    }
    ASSERT_GT(n, 0);
    EXPECT_NEAR(sum / n, -DecelMax, 1);
    ASSERT_LT(stop, t.size());
    for (size_t i = stop; i < t.size(); i++) ASSERT_LT(v[i], 0.1) << t[i];
}

} // namespace
