// What the end-to-end runs of the example FMU AeroDrag in its FMI 1.0, 2.0 and 3.0 forms check
// alike: the drag the FMU hands to the coasting car, and the same force and speed cycle by cycle
// as another run (another form, or the built-in kind of the same coefficient).
#pragma once

#include "tests/app/ExampleRun_TestUtil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <sys/wait.h>
#include <vector>

// The Coeff6x1 keys of the same drag: c_D 1 at every flow angle on the area cdA, no other
// coefficient, the FMU's point of attack.
inline const char *const AeroBuiltInDrag = "Aero.Kind = Coeff6x1\nAero.Ax = 0.638\nAero.pos = 2.425 0 0\n"
                                           "Aero.Coeff:\n\t-180 1 0 0 0 0 0\n\t180 1 0 0 0 0 0\n";

// The drag of the run res through the FMU fmu (its quantities FMU.<fmu>.In/Out.*), from the first
// cycle on: the air comes at the car with its speed, the drag is 1/2 rho cdA v^2 against it,
// handed to the car as the FMU gave it (the car's force is stored with 4 bytes); the car coasts
// down; the point of attack is the car's own parameter. Call it in ASSERT_NO_FATAL_FAILURE.
inline void expectAeroDragOfTheFMU(const ErgResult &res, const std::string &fmu)
{
    auto col = [&res](const std::string &name) -> const std::vector<double> & {
        const std::vector<double> &c = res[name];
        EXPECT_EQ(c.size(), res["Time"].size()) << name;
        return c;
    };
    const std::string q = "FMU." + fmu;
    const std::vector<double> &frc = col("Car.Aero.Frc_1.x"), &out = col(q + ".Out.Frc_1.x"),
                              &in = col(q + ".In.ApproachVel_1.x"), &vx = col("Car.vx");
    ASSERT_FALSE(frc.empty());
    EXPECT_NEAR(frc[0], -189.8, 0.05) << "0.5 x 1.205 x 0.638 m^2 x (80 km/h)^2";
    for (size_t i = 0; i < frc.size(); ++i) {
        ASSERT_NEAR(in[i], -vx[i], 1e-5 * std::fabs(vx[i])) << i;
        ASSERT_NEAR(out[i], -0.5 * 1.205 * 0.638 * in[i] * in[i], 1e-9 * std::fabs(out[i])) << i;
        ASSERT_EQ(frc[i], (double)(float)out[i]) << i;
    }
    EXPECT_LT(vx.back(), vx.front() - 1) << "the car coasts down";
    for (double v : col(q + ".Out.PoA_1.x")) ASSERT_EQ(v, 2.425) << "the car's own parameter";
}

// The run other ended cleanly with the force and speed of the run res in every cycle. Call it in
// ASSERT_NO_FATAL_FAILURE.
inline void expectTheSameDragAndSpeed(const ErgResult &res, const ExampleRun &other)
{
    ASSERT_TRUE(WIFEXITED(other.status) && WEXITSTATUS(other.status) == 0) << other.log;
    const std::vector<double> &frc = res["Car.Aero.Frc_1.x"], &vx = res["Car.vx"];
    const std::vector<double> &ofrc = other.result["Car.Aero.Frc_1.x"], &ovx = other.result["Car.vx"];
    ASSERT_EQ(ofrc.size(), frc.size());
    for (size_t i = 0; i < frc.size(); ++i) {
        ASSERT_NEAR(frc[i], ofrc[i], 1e-9) << i;
        ASSERT_EQ(vx[i], ovx[i]) << i;
    }
}
