// The driver model's values as a user plots them, end to end: the example DriverLearned (the
// driver starts the example car MidSizeCar from standstill and drives the Ring on his own speed
// profile) run for 30 s with the quantity groups "Driver-Long" and "Driver-ActSit" and the sum
// check of operating mode 6666, every cycle stored. The speed deviation, the longitudinal
// control's and the start's values and the sum check's summaries carry the driver's values and
// move with them, against the relations between them that the driver's equations give and the
// car's own quantities.
#include "tests/app/ExampleRun_TestUtil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace {

constexpr double Dt = 0.001;   // cycle and driver step [s]

const ExampleRun &driverRun()
{
    static const ExampleRun r = runExampleEveryCycle("vtx-drvvalues", "DriverLearned", [](const auto &project) {
        const std::string tr = "Data/TestRun/DriverLearned";
        return replaceInProjectFile(tr, "TStop = 120", "TStop = 30")(project) &&
               replaceInProjectFile(tr, "Driver.Vel.CruisingSpeed = 130",
                                    "Driver.Vel.CruisingSpeed = 130\nDriver.OperatingMode = 6666\nDriver.Debug = 1")(project) &&
               replaceInProjectFile(tr, "\tCar.YawRate\n",
                                    "\tCar.YawRate\n\tDM.Clutch\n\tDriver.Long.dv\n"
                                    "\tDriver.Debug.Long.vactTarget\n\tDriver.Debug.Long.axControlled\n"
                                    "\tDriver.Debug.Long.c\n\tDriver.Debug.Long.axPro\n"
                                    "\tDriver.Debug.Long.tPreviewDDC\n\tDriver.Debug.DecShift.tPreview\n"
                                    "\tDriver.Debug.DecShift.Start\n\tDriver.Debug.DecShift.nEngineVact\n"
                                    "\tDriver.Debug.DecShift.nClutchInOut\n\tDriver.Debug.ActSit.vx_l\n"
                                    "\tDriver.Debug.ActSit.vact\n\tDriver.SumCheck.all\n"
                                    "\tDriver.SumCheck.all_lon\n\tDriver.SumCheck.all_lat\n"
                                    "\tDriver.SumCheck.all_Dev\n")(project) &&
               replaceInProjectFile("Data/Config/SimParameters", "DataDict.AddQuants = Battery-BattECM Driver-OBLS",
                                    "DataDict.AddQuants = Battery-BattECM Driver-OBLS Driver-Long Driver-ActSit")(project);
    });
    return r;
}
using DriverValues = ExampleRunFixture<driverRun, 29000>;

// The number after text in the log; NAN when the text is missing.
double logged(const std::string &log, const std::string &text)
{
    const size_t at = log.find(text);
    return at == std::string::npos ? NAN : std::atof(log.c_str() + at + text.size());
}

// The speed deviation is the driver's speed less his target speed at the car, but 0 while the
// acceleration limit holds the target (the start: the car accelerates at its limit towards a
// target far above); it moves, and once the car follows the target it keeps within a few km/h.
TEST_F(DriverValues, SpeedDeviationIsTheSpeedLessTheTargetAtTheCar)
{
    const auto &dv = col("Driver.Long.dv"), &vx = col("Driver.Debug.ActSit.vx_l");
    const auto &target = col("Driver.Debug.Long.vactTarget"), &held = col("Driver.Debug.Long.axControlled");
    size_t bad = 0, freeRows = 0;
    double dvMax = 0;
    for (size_t k = 0; k < dv.size(); k++) {
        const double want = held[k] != 0 ? 0 : vx[k] - target[k];
        if (std::fabs(dv[k] - want) > 1e-4 * (1 + std::fabs(vx[k]))) bad++;
        if (held[k] == 0) freeRows++;
        dvMax = std::max(dvMax, std::fabs(dv[k]));
    }
    EXPECT_EQ(bad, 0u);
    EXPECT_GT(freeRows, dv.size() / 4) << "the target followed, not only held";
    EXPECT_GT(dvMax, 0.1) << "the deviation moves";
    // once the target is followed (the last 10 s) the car keeps to it within a few km/h
    double late = 0;
    for (size_t k = dv.size() - 10000; k < dv.size(); k++) late = std::max(late, std::fabs(dv[k]));
    EXPECT_GT(late, 0) << "the deviation moves";
    EXPECT_LT(late, 10 / 3.6);
}

// The pedal command is the accelerator while the car is on it and minus the brake while it
// brakes; the gear shifting's preview time is the longitudinal one; the start runs through its
// states and ends, after which, the clutch in and the engine caught up, the engine speed the
// wheels impose through the gear is the engine's (the slip speed across the clutch near 0).
TEST_F(DriverValues, LongitudinalAndStartValuesMoveWithTheCar)
{
    const auto &c = col("Driver.Debug.Long.c"), &gas = col("DM.Gas"), &brake = col("DM.Brake");
    size_t onGas = 0, onBrake = 0, wrong = 0;
    for (size_t k = 0; k < c.size(); k++) {
        if (gas[k] > 0.05) onGas++, wrong += c[k] <= 0;
        if (brake[k] > 0.05) onBrake++, wrong += c[k] >= 0;
    }
    EXPECT_GT(onGas, 1000u);
    EXPECT_GT(onBrake, 100u) << "it brakes for the Ring's bends";
    EXPECT_EQ(wrong, 0u);
    const auto &tPre = col("Driver.Debug.Long.tPreviewDDC"), &tShift = col("Driver.Debug.DecShift.tPreview");
    for (size_t k = 1; k < tPre.size(); k++) ASSERT_EQ(tShift[k], tPre[k]) << k;
    EXPECT_GT(*std::max_element(col("Driver.Debug.Long.axPro").begin(), col("Driver.Debug.Long.axPro").end()), 1);

    const auto &start = col("Driver.Debug.DecShift.Start");
    EXPECT_GE(*std::max_element(start.begin(), start.end()), 2) << "the engagement of the start";
    EXPECT_EQ(start.back(), 0) << "the start is over";
    const auto &nVact = col("Driver.Debug.DecShift.nEngineVact"), &n = col("Vhcl.Engine.rotv");
    const auto &slip = col("Driver.Debug.DecShift.nClutchInOut"), &clutch = col("DM.Clutch");
    const auto &gear = col("DM.GearNo");
    size_t locked = 0, far = 0, off = 0, settled = 0;
    double ratio = 0;
    for (size_t k = 1; k + 1 < n.size(); k++) {
        // the clutch in and the gear kept for 0.2 s: the engine has caught up with the wheels
        // (and not the cycle of a shift, whose gear the row shows a cycle later)
        settled = clutch[k] > 1e-6 || gear[k] != gear[k - 1] ? 0 : settled + 1;
        if (start[k] != 0 || settled < 200 || gear[k + 1] != gear[k] || n[k] < 100) continue;
        locked++;
        ratio += nVact[k] / n[k];
        // within the tires' drive slip and the wheel radius of the driver's knowledge
        far += std::fabs(nVact[k] - n[k]) > 0.06 * n[k];
        // the result row's engine speed is the one after the cycle's step, the driver's before it
        off += std::fabs(slip[k] - (n[k] - nVact[k])) > 5e-3 * n[k];
    }
    ASSERT_GT(locked, 10000u) << "driving on with the clutch in";
    EXPECT_NEAR(ratio / (double)locked, 1, 0.02) << "the engine turns with the wheels";
    EXPECT_EQ(far, 0u);
    EXPECT_EQ(off, 0u) << "the slip speed across the clutch";
}

// The sum check: the summaries grow by what each evaluation gives, the sum all by its three
// parts and the step, the speed and the two accelerations; at the end the log reports the sums
// per second: the steps add up to the time (1.000), the speeds to the mean speed per step.
TEST_F(DriverValues, SumCheckSummariesAndReport)
{
    const auto &all = col("Driver.SumCheck.all"), &lon = col("Driver.SumCheck.all_lon");
    const auto &lat = col("Driver.SumCheck.all_lat"), &dev = col("Driver.SumCheck.all_Dev");
    const auto &vact = col("Driver.Debug.ActSit.vact"), &v = col("Vhcl.v");
    ASSERT_GT(all.size(), 20000u);
    for (size_t k = 1; k < all.size(); k++) ASSERT_GE(all[k], all[k - 1]) << k;
    // over 10 s from 10 s on: all less its parts is the steps and speeds (and the accelerations)
    const size_t a = 10000, b = 20000;
    double steps = 0;
    for (size_t k = a + 1; k <= b; k++) steps += Dt + std::fabs(vact[k]);
    const double rest = (all[b] - all[a]) - (lon[b] - lon[a]) - (lat[b] - lat[a]) - (dev[b] - dev[a]);
    EXPECT_GT(rest, steps * 0.999);
    EXPECT_LT(rest, steps * 1.5) << "the accelerations add a part of the speeds'";
    EXPECT_GT(lat[b] - lat[a], 0) << "it steers";
    EXPECT_GT(lon[b] - lon[a], 0) << "it works the pedals";

    const std::string &log = exampleRun->log;
    ASSERT_NE(log.find("(SumCheck / Sim.Time t) result of the Simulation (t="), std::string::npos) << log;
    EXPECT_NEAR(logged(log, "SumCheck.Dt             = "), 1.0, 0.0015);
    double vMean = 0;
    for (double x : v) vMean += x;
    vMean /= (double)v.size();
    EXPECT_NEAR(logged(log, "SumCheck.vact           = ") * Dt, vMean, 0.01 * vMean) << "the mean speed";
    EXPECT_NEAR(logged(log, "SumCheck.all             = "), all.back(), 1e-3 * all.back());
}

} // namespace
