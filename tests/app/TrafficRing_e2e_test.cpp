// Traffic objects end to end: the program runs the example test run TrafficRing (road Ring, the
// example car at 50 km/h on route Ring, four traffic objects computed every cycle of 1 ms) with
// every cycle stored, and the objects' road coordinates and speeds follow their steps as
// computed by hand from the step definitions of the test run:
// - Lead, 40 km/h, lane offset to -3.375 m (the centre of the 3.25 m lane beside the 3.5 m one)
//   between 1 s and 4 s and back between 7 s and 10 s, both sinusoidal;
// - Van, from rest at 2 m/s^2 to 60 km/h (at 25/3 s), then at 60 km/h;
// - Oncoming, 50 km/h on the left lane's path against the route: on its lane all the time;
// - Walker, at rest on link 5, crossing from path t -2.75 m to 6.25 m in 6 s after 2 s (a
//   quintic over the step's time).
// The result file keeps these quantities as 4-byte floats: speeds that the steps give exactly
// are compared within the rounding of such a float.
#include "road/core/Road.h"
#include "road/eval/RoadEval.h"
#include "road/file/RoadFile.h"

#include "tests/app/Erg_TestUtil.h"
#include "tests/app/ExampleRun_TestUtil.h"
#include "tests/app/Project_TestUtil.h"
#include "tests/app/RingRoad_TestUtil.h"
#include "tests/common/Child_TestUtil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr double Dt = 0.001;       // cycle time [s]
constexpr double Pi = std::numbers::pi;

// Half an ulp of a float of magnitude x, and a little for the sums of a run of 12 s.
double floatTol(double x)
{
    return std::max(std::fabs(x), 1.0) * 6e-8 + 1e-9;
}

// The program on the example test run TrafficRing, every cycle stored.
using RingRun = ExampleRun;

const RingRun &trafficRing()
{
    static const RingRun r = runExampleEveryCycle("vtx-trafficring", "TrafficRing");
    return r;
}

class TrafficRingTest : public ExampleRunFixture<trafficRing, 11000u> {};

// Sinusoidal transition from a to b over T at step time tau, and its rate.
double sinusoidal(double a, double b, double T, double tau)
{
    tau = std::clamp(tau, 0.0, T);
    return a + (b - a) * (1 - std::cos(Pi * tau / T)) / 2;
}
double sinusoidalRate(double a, double b, double T, double tau)
{
    return tau < 0 || tau > T ? 0.0 : (b - a) * Pi / (2 * T) * std::sin(Pi * tau / T);
}

// Quintic transition from a to b over T (zero speed and acceleration at both ends), its rate.
double quintic(double a, double b, double T, double tau)
{
    const double x = std::clamp(tau / T, 0.0, 1.0);
    return a + (b - a) * x * x * x * (10 - 15 * x + 6 * x * x);
}
double quinticRate(double a, double b, double T, double tau)
{
    const double x = tau / T;
    return x < 0 || x > 1 ? 0.0 : (b - a) / T * 30 * x * x * (1 - x) * (1 - x);
}

// The stored values of a cycle are those at its end: the object has moved for t + dt.
double since(double t)
{
    return t + Dt;
}

// The car ahead keeps 40 km/h and changes to the outer lane by its lane offset and back: the
// offset -3.375 m is reached at the end of the transition (4 s), held, and 0 again at 10 s.
// Moving sideways at w it moves along the straight at sqrt(v^2 - w^2) up and down its slope.
TEST_F(TrafficRingTest, LeadCarChangesToTheOuterLaneByItsOffsetAndBack)
{
    const auto &t = time(), &s = col("Traffic.Lead.sRoad"), &y = col("Traffic.Lead.tRoad"),
               &v = col("Traffic.Lead.LongVel");
    const double vLead = 40 / 3.6, off = -(3.5 + 3.25 / 2) + 1.75; // -3.375 m
    const auto shape = [&](double tau) {
        return tau < 7 ? sinusoidal(0, off, 3, tau - 1) : sinusoidal(off, 0, 3, tau - 7);
    };
    const auto rate = [&](double tau) {
        return tau < 7 ? sinusoidalRate(0, off, 3, tau - 1) : sinusoidalRate(off, 0, 3, tau - 7);
    };
    // Its rear end starts at route s 60, 40 m ahead of the example car's; sRoad is its centre's.
    EXPECT_NEAR(s[0], 60 + 4.5 / 2 + vLead * Dt, 1e-3);
    RingRoad ring;
    ASSERT_TRUE(ring.ok());
    double worstV = 0, worstS = 0, worstShape = 0, along = 0, tau = Dt;
    for (size_t i = 0; i < t.size(); i++) {
        worstV = std::max(worstV, std::fabs(v[i] - vLead));
        if (i > 0 && s[i] < 150) {
            // the road progress of the cycle by the midpoint rule
            const double w = rate(tau + Dt / 2);
            along += std::sqrt(vLead * vLead - w * w) * ring.onRoute(s[i - 1], y[i - 1]) * Dt;
        }
        tau += Dt;
        if (s[i] < 150) worstS = std::max(worstS, std::fabs(s[i] - s[0] - along));
        // The offset grows by the lateral speed of each cycle: within half a cycle's motion.
        worstShape = std::max(worstShape, std::fabs(y[i] - shape(since(t[i]))));
    }
    EXPECT_LT(worstV, floatTol(vLead)) << "40 km/h throughout";
    EXPECT_LT(worstS, 1e-3) << "sRoad on the straight";
    EXPECT_LT(worstShape, 0.5 * Dt * std::fabs(off) * Pi / 6 + 1e-6);
    EXPECT_NEAR(y[res->at(1.0)], 0, 1e-6) << "in its lane before the step";
    EXPECT_NEAR(y[res->at(4.0)], off, 1e-6) << "at the end of the transition";
    EXPECT_NEAR(y[res->at(5.5)], off, 1e-6) << "held in the outer lane";
    EXPECT_NEAR(y[res->at(10.0)], 0, 1e-6) << "back at the end of the second transition";
    EXPECT_NEAR(y[t.size() - 1], 0, 1e-6);
}

// The van starts from rest at 2 m/s^2: v = 2 t until 60 km/h at t = 25/3 s, then 60 km/h. Each
// cycle moves it by the speed of that cycle: after k cycles s = s0 + sum(2 j dt dt, j = 1..k)
// = s0 + tau^2 + tau dt with tau = k dt.
TEST_F(TrafficRingTest, VanStartsAtTwoMetresPerSecondSquaredToSixty)
{
    const auto &t = time(), &s = col("Traffic.Van.sRoad"), &v = col("Traffic.Van.LongVel"),
               &y = col("Traffic.Van.tRoad");
    const double vEnd = 60 / 3.6;
    const auto moved = [](double tau) { return tau * tau + tau * Dt; };
    EXPECT_NEAR(s[0], 120 + 5.3 / 2 + moved(Dt), 1e-3) << "its centre, its rear end at route s 120";
    double worstV = 0, worstS = 0, worstY = 0;
    for (size_t i = 0; i < t.size(); i++) {
        const double tau = since(t[i]), want = std::min(2 * tau, vEnd);
        worstV = std::max(worstV, std::fabs(v[i] - want) / floatTol(want));
        if (tau <= 5) worstS = std::max(worstS, std::fabs(s[i] - s[0] - (moved(tau) - moved(Dt))));
        worstY = std::max(worstY, std::fabs(y[i]));
    }
    EXPECT_LT(worstV, 1) << "v = min(2 t, 60 km/h) within a float's rounding";
    EXPECT_LT(worstS, 1e-3) << "on the straight";
    EXPECT_LT(worstY, 1e-6) << "keeps its lane";
}

// The oncoming car keeps 50 km/h on the left lane's path: on the lane's centre all the time,
// with a lane under it, and over the last 4 s, on the first link's straight, its path s
// advances by v t up its slope.
TEST_F(TrafficRingTest, OncomingCarKeepsTheLeftLane)
{
    const auto &t = time(), &s = col("Traffic.Oncoming.sRoad"), &y = col("Traffic.Oncoming.tRoad"),
               &v = col("Traffic.Oncoming.LongVel"), &lane = col("Traffic.Oncoming.Lane.Act.LaneId");
    const double vOn = 50 / 3.6;
    const size_t i8 = res->at(8.0);
    RingRoad ring;
    ASSERT_TRUE(ring.ok());
    double worstV = 0, worstS = 0, worstY = 0, along = 0;
    size_t offLane = 0;
    for (size_t i = 0; i < t.size(); i++) {
        worstV = std::max(worstV, std::fabs(v[i] - vOn));
        if (i > i8) along += vOn * ring.onPath(25, s[i - 1]) * Dt;
        if (i >= i8) worstS = std::max(worstS, std::fabs(s[i] - s[i8] - along));
        worstY = std::max(worstY, std::fabs(y[i]));
        offLane += lane[i] < 0;
    }
    EXPECT_NEAR(s[0] - vOn * Dt, 60 + 4.5 / 2, 1e-3) << "its centre, its rear end at path s 60";
    EXPECT_LT(worstV, floatTol(vOn));
    EXPECT_LT(worstS, 1e-3);
    EXPECT_LT(worstY, 1e-6) << "on its lane's centre";
    EXPECT_EQ(offLane, 0u) << "cycles without a lane under it";
}

// The pedestrian stands at the right edge of link 5 (path t -2.75 m on the right lane's path:
// lane 3.5 m and a border of 1 m), waits 2 s and crosses to the left edge (path t 6.25 m) in
// 6 s, walking at the quintic's rate.
TEST_F(TrafficRingTest, PedestrianCrossesLinkFive)
{
    const auto &t = time(), &s = col("Traffic.Walker.sRoad"), &y = col("Traffic.Walker.tRoad"),
               &v = col("Traffic.Walker.LongVel");
    const double y0 = -(3.5 + 1) + 1.75, y1 = 3.5 + 1 + 1.75;
    double worstS = 0, worstV = 0, worstShape = 0;
    for (size_t i = 0; i < t.size(); i++) {
        worstS = std::max(worstS, std::fabs(s[i] - (25 + 0.3 / 2)));
        const double w = quinticRate(y0, y1, 6, t[i] - 2);
        worstV = std::max(worstV, std::fabs(v[i] - w) / floatTol(w));
        worstShape = std::max(worstShape, std::fabs(y[i] - quintic(y0, y1, 6, since(t[i]) - 2)));
    }
    EXPECT_LT(worstS, 1e-3) << "crosses at s 25 m (its centre)";
    EXPECT_LT(worstV, 1) << "walks at the rate of the quintic";
    // The position grows by the rate of each cycle: within half a cycle's motion.
    EXPECT_LT(worstShape, 0.5 * Dt * quinticRate(y0, y1, 6, 3) + 1e-6);
    EXPECT_NEAR(y[res->at(2.0)], y0, 1e-6);
    EXPECT_NEAR(y[res->at(8.0)], y1, 1e-6) << "at the left edge at the end of the step";
    EXPECT_NEAR(y[t.size() - 1], y1, 1e-6);
}

// The example car keeps 50 km/h under the driver's speed control on its route.
TEST_F(TrafficRingTest, ExampleCarKeepsFifty)
{
    const auto &t = time(), &v = col("Vhcl.v");
    double worst = 0;
    for (size_t i = res->at(1.0); i < t.size(); i++) worst = std::max(worst, std::fabs(v[i] * 3.6 - 50));
    EXPECT_LT(worst, 2.5) << "km/h, over the Ring's hills";
}

} // namespace
