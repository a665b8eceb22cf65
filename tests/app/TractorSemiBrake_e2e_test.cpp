// The example TractorSemiBrake run by the program, every cycle stored: the tractor and its
// two-axle semitrailer, both braked by air, stopped from 60 km/h at pedal 0.5. The figures come
// from the air brake files: the control line's 10 m at the speed of sound, the chambers' torque
// at 3.5 bar gauge and the valves' hold bands.
#include "tests/app/ExampleRun_TestUtil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace {

constexpr double Pi = 3.14159265358979323846;

const ExampleRun &brakeRun()
{
    static const ExampleRun r = runExampleEveryCycle("vtx-tractorsemibrake", "TractorSemiBrake");
    return r;
}
using TractorSemiBrakeRun = CleanExampleRunFixture<brakeRun, 7900>;

// The first cycle at or after from at which col rises more than dp above its value there.
size_t firstRise(const std::vector<double> &col, size_t from, double dp)
{
    for (size_t k = from; k < col.size(); k++)
        if (col[k] > col[from] + dp) return k;
    return col.size();
}

// The pedal steps to 0.5 at 2 s: the pressure reaches the semitrailer's relay valve through the
// 10 m control line 10 / 343 s = 29 ms after it left the tractor's trailer control valve, and
// the semitrailer brakes nothing before it arrives.
TEST_F(TractorSemiBrakeRun, ThePressureReachesTheSemitrailerAfterTheLineDelay)
{
    const auto &t = time(), &pedal = col("VC.Brake");
    const auto &pTV = col("Brake.Air.Sys.TV.22.Pressure"), &pRV = col("Tr.Brake.Air.Sys.RV.4.Pressure");
    const size_t k0 = firstRise(pedal, 0, 0.25);
    ASSERT_LT(k0, t.size());
    EXPECT_NEAR(t[k0], 2.0, 2e-3);
    const size_t kTV = firstRise(pTV, k0, 500), kRV = firstRise(pRV, k0, 500);
    ASSERT_LT(kRV, t.size());
    EXPECT_NEAR(t[kRV] - t[kTV], 10.0 / 343.0, 3e-3);
    for (const char *w : {"FL", "FR", "RL", "RR"}) {
        const auto &trq = col(std::string("Tr.Brake.Trq_") + w + "_tot");
        for (size_t k = k0 - 100; k <= kRV; k++) ASSERT_EQ(trq[k], 0.0) << w << ", t " << t[k];
    }
}

// At 3.5 bar gauge a chamber of 155 cm^2 pushes 5425 N against the return spring and the pads'
// clearance: 11397 Nm per wheel (the air brake file's own figure). The pressure settles within
// the hold bands of 5000 Pa of the three valves in series (foot valve, trailer control valve, the
// semitrailer's relay valve), each worth 2.184 Nm/N x 600000 / 610000 x 0.0155 m^2 = 0.0333 Nm/Pa,
// 167 Nm: all four wheels alike, at most 3 x 167 Nm below 11397.
TEST_F(TractorSemiBrakeRun, TheSemitrailerHoldsTheChambersTorqueAtHalfPedal)
{
    const double perPa = 2.184 * 600000.0 / 610000.0 * 0.0155;
    const double full = 11397, band = 3 * 5000 * perPa;
    const auto &t = time();
    const size_t last = t.size() - 1;
    std::vector<double> at;
    for (const char *w : {"FL", "FR", "RL", "RR"})
        at.push_back(col(std::string("Tr.Brake.Trq_") + w + "_tot")[last]);
    for (double T : at) {
        EXPECT_LE(T, full);
        EXPECT_GE(T, full - band - 0.002 * full);
        EXPECT_NEAR(T, at[0], 0.002 * full) << "the four chambers alike";
    }
    EXPECT_EQ(col("Tr.Brake.Trq_PB_RL")[last], 0.0) << "the springs held back by the charged supply";
    EXPECT_EQ(col("Tr.Brake.Trq_PB_RR")[last], 0.0);
}

// The semitrailer's wheels take its brakes' torque: from 3.5 to 4.5 s, braking fully, each
// wheel's tire forces (main and twin tire) on its loaded radius hold its brake torque, less what
// spins the wheel down (about 30 kg m^2 at 12 rad/s^2) and the rolling resistance, some 5 %.
TEST_F(TractorSemiBrakeRun, TheSemitrailersTiresCarryItsBrakeTorque)
{
    const auto &t = time();
    for (const char *w : {"FL", "RR"}) {
        SCOPED_TRACE(w);
        const auto &T = col(std::string("Tr.Brake.Trq_") + w + "_tot"), &Fx = col(std::string("Tr.Fx") + w),
                   &FxTwin = col(std::string("Tr.FxTwin") + w), &R = col(std::string("Tr.W") + w + ".Radius");
        for (size_t k = 0; k < t.size(); k++) {
            if (t[k] < 3.5 || t[k] > 4.5) continue;
            const double held = -(Fx[k] + FxTwin[k]) * R[k];
            ASSERT_GT(held, 0.9 * T[k]) << "t " << t[k];
            ASSERT_LT(held, T[k]) << "t " << t[k];
        }
    }
}

// The pair stops straight: the articulation stays below 1 deg, both units stand at the end, and
// while both brake fully the semitrailer, which brakes less for its mass than the tractor, pushes
// on the fifth wheel.
TEST_F(TractorSemiBrakeRun, ThePairStopsStraightWithTheSemitrailerPushing)
{
    const auto &t = time(), &yaw = col("Car.Yaw"), &trYaw = col("Tr.Yaw");
    double worst = 0;
    for (size_t k = 0; k < t.size(); k++) worst = std::max(worst, std::fabs(yaw[k] - trYaw[k]));
    EXPECT_LT(worst, Pi / 180);
    const auto &v = col("Vhcl.v"), &vt = col("Tr.v"), &F = col("Tr.Hitch.Frc2Tr.x_1");
    EXPECT_NEAR(v[0], 60 / 3.6, 1e-3);
    EXPECT_LT(v.back(), 0.05);
    EXPECT_LT(vt.back(), 0.05);
    for (size_t k = 0; k < t.size(); k++) {
        if (t[k] > 3.5 && t[k] < 4.5) {
            ASSERT_LT(F[k], 0.0) << "t " << t[k];
        }
    }
}

} // namespace
