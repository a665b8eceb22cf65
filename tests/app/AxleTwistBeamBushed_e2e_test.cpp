// The example test run AxleTwistBeamBushed end to end: the maneuver of SteerAndBrake on the car
// whose rear axle is the twist-beam multibody axle with its trailing arms on the beam in
// bushings. The program runs it with every cycle stored beside AxleTwistBeam, the same car with
// the arms on the beam's rotational springs: it ends cleanly, turns within 10 % of that car,
// and its arms move against the beam in their bushings as the loads say.
#include "tests/app/AxleRun_TestUtil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

using namespace axlerun_test;

const ExampleRun &bushedRun()
{
    static const ExampleRun r = runExampleEveryCycle("vtx-twbbushed", "AxleTwistBeamBushed");
    return r;
}
const ExampleRun &twistBeamRun()
{
    static const ExampleRun r = runExampleEveryCycle("vtx-twistbeam", "AxleTwistBeam");
    return r;
}

TEST(AxleTwistBeamBushed, EndsCleanlyAndTurnsAsTheTwistBeamCar)
{
    SKIP_LONG_RUN_UNDER_SANITIZERS();
    const ExampleRun &m = bushedRun(), &t = twistBeamRun();
    expectEndsCleanlyAndTurnsAsTheLinearCar(m);
    if (HasFatalFailure()) return;
    EXPECT_EQ(m.log.find("Model instability"), std::string::npos);
    ASSERT_EQ(t.status, 0) << t.log;
    const double yrM = meanBetween(m.result["Car.YawRate"], 2.0, 3.0);
    const double yrT = meanBetween(t.result["Car.YawRate"], 2.0, 3.0);
    EXPECT_NEAR(yrM, yrT, 0.1 * std::fabs(yrT));
}

TEST(AxleTwistBeamBushed, StoresTheArmsMotionAgainstTheBeam)
{
    SKIP_LONG_RUN_UNDER_SANITIZERS();
    const ExampleRun &m = bushedRun();
    ASSERT_EQ(m.status, 0) << m.log;
    const std::vector<double> &tx = m.result["TwistBeam.SuspR.TrlArmL.tx"];
    const std::vector<double> &ty = m.result["TwistBeam.SuspR.TrlArmL.ty"];
    const std::vector<double> &os = m.result["TwistBeam.SuspR.OSRate"];
    const std::vector<double> &fz = m.result["TwistBeam.SuspR.PlungL.Frc2Wheel"];
    ASSERT_GT(tx.size(), 7000u);
    for (const std::vector<double> *c : {&ty, &os, &fz}) ASSERT_EQ(c->size(), tx.size());
    EXPECT_EQ(os[100], 1);
    // Cornering from 1 s loads the arm sideways against the beam: its bushing there (2e7 N/m)
    // gives way by micrometres; lengthwise the arm moves too, and nothing runs away.
    const double tyCoast = meanBetween(ty, 0.5, 1.0);
    EXPECT_GT(std::fabs(meanBetween(ty, 2.0, 3.0) - tyCoast), 1e-6);
    double lo = tx[0], hi = tx[0];
    for (double v : tx) lo = std::min(lo, v), hi = std::max(hi, v);
    EXPECT_GT(hi - lo, 1e-7);
    EXPECT_LT(std::max(std::fabs(lo), std::fabs(hi)), 1e-3);
    // The left turn unloads the inner left tire, braking the rear.
    const double fzCoast = meanBetween(fz, 4.5, 5.0);
    EXPECT_LT(meanBetween(fz, 2.0, 3.0), fzCoast - 100);
    EXPECT_LT(meanBetween(fz, 6.0, 7.5), fzCoast - 100);
}

} // namespace
