// The example test run AxleMcPherson end to end: the maneuver of SteerAndBrake on the car whose
// front axle is the McPherson multibody axle. The program runs both with every cycle stored; the
// multibody car ends cleanly, turns as the car on its linear front kinematics does (within 10 %),
// dives as it brakes, steers its front wheels to the left and stores the axle's quantities.
#include "tests/app/ExampleRun_TestUtil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

constexpr double Dt = 0.001; // cycle time [s]

double meanBetween(const std::vector<double> &c, double from, double to)
{
    double sum = 0;
    size_t n = 0;
    for (size_t k = (size_t)std::lround(from / Dt); k < c.size() && k <= (size_t)std::lround(to / Dt);
         k++, n++)
        sum += c[k];
    return n ? sum / (double)n : NAN;
}

const ExampleRun &mcphRun()
{
    static const ExampleRun r = runExampleEveryCycle("vtx-mcpherson", "AxleMcPherson");
    return r;
}
const ExampleRun &linearRun()
{
    static const ExampleRun r = runExampleEveryCycle("vtx-steerbrake", "SteerAndBrake");
    return r;
}

TEST(AxleMcPherson, EndsCleanlyAndTurnsAsTheLinearCar)
{
    const ExampleRun &m = mcphRun(), &l = linearRun();
    ASSERT_EQ(m.status, 0) << m.log;
    ASSERT_EQ(l.status, 0) << l.log;
    EXPECT_EQ(m.log.find("Model instability"), std::string::npos) << m.log;
    EXPECT_EQ(m.log.find("ERROR"), std::string::npos) << m.log;
    EXPECT_EQ(m.log.find("WARN"), std::string::npos) << m.log;

    // Held steering from 1.5 s to 3 s: the steady lateral acceleration of both cars.
    const double ayM = meanBetween(m.result["Car.ay"], 2.0, 3.0);
    const double ayL = meanBetween(l.result["Car.ay"], 2.0, 3.0);
    EXPECT_NEAR(ayL, 2.2, 0.22);
    EXPECT_NEAR(ayM, ayL, 0.1 * ayL);
    EXPECT_GT(ayM, 0); // to the left, as the steering wheel turns
}

TEST(AxleMcPherson, StoresTheAxlesMotion)
{
    const ExampleRun &m = mcphRun();
    ASSERT_EQ(m.status, 0) << m.log;
    const std::vector<double> &tz = m.result["McPherson.SuspF.WCL.tz"];
    const std::vector<double> &rz = m.result["McPherson.SuspF.WCL.r_zxy.z"];
    const std::vector<double> &os = m.result["McPherson.SuspF.OSRate"];
    const std::vector<double> &fz = m.result["McPherson.SuspF.PlungL.Frc2Wheel"];
    ASSERT_GT(tz.size(), 7000u);
    ASSERT_EQ(rz.size(), tz.size());
    ASSERT_EQ(os.size(), tz.size());
    ASSERT_EQ(fz.size(), tz.size());
    EXPECT_EQ(os[100], 4); // 4 kHz at 1 ms
    // Braking from 5 s loads the front axle: the carrier rises against the body (the car dives)
    // and the tire carries more; at rest before, the carrier sits at its coasting height.
    const double tzCoast = meanBetween(tz, 4.5, 5.0), tzBrake = meanBetween(tz, 6.0, 7.5);
    const double fzCoast = meanBetween(fz, 4.5, 5.0), fzBrake = meanBetween(fz, 6.0, 7.5);
    EXPECT_GT(tzBrake - tzCoast, 0.005);
    EXPECT_GT(fzBrake, fzCoast + 300);
    // The left turn steers the left wheel's carrier to the left (a positive rotation about z);
    // the outer (right) wheel's load grows and the left one's falls as the car rolls.
    const double rzCoast = meanBetween(rz, 0.5, 1.0), rzTurn = meanBetween(rz, 2.0, 3.0);
    EXPECT_GT(rzTurn - rzCoast, 0.005);
    EXPECT_LT(meanBetween(fz, 2.0, 3.0), fzCoast - 200);
}

} // namespace
