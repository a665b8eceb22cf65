// The steps that drive by themselves: Manual pedal and gear ramps, the VelControl speed
// controller with start-off, automatic shifting and its gear key, and the steering-wheel
// signals (Step, Sinus with and without soft ramps, SinusSweep) by angle and by torque, each
// against the closed form of its profile.
#include "tests/driver/maneuver/DrivMan_TestUtil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

constexpr double Deg = 0.017453292; // the layer's factor from degrees to rad
constexpr double Pi = 3.14159265358979323846;

class DrivManStepsTest : public DrivManFixture {
  protected:
    // One maneuver, its steps uncombined, with these keys; started and run into Simulate.
    void run(std::initializer_list<std::pair<const char *, const char *>> kv)
    {
        keys({{"DrivMan.nMan", "1"}, {"DrivMan.Man.0.CombinedSteps", "0"}});
        keys(kv);
        ASSERT_EQ(start(), 0) << problems();
        begin();
    }
    // The current lateral step's time (after a cycle: the time its values were computed for).
    double latTime() const { return drivMan.Man[0].Lat[drivMan.Lat.Step].Time; }
};

TEST_F(DrivManStepsTest, ManualRampsPedalsAndShiftsTheGear)
{
    Vehicle.GearNo = 1;
    DrivMan.GearNo = 1;
    run({{"DrivMan.Man.0.nLongSteps", "1"},
         {"DrivMan.Man.0.LongStep.0.Dyn", "Manual"},
         {"DrivMan.Man.0.LongStep.0.Gear", "3 1 2 abs"},
         {"DrivMan.Man.0.LongStep.0.Brake", "0.5 1 0"},
         {"DrivMan.Man.0.LongStep.0.Gas", "0.2 0 2 offset"}});
    DrivMan.GearNo = 1; // the operator's first gear stays until the ramp starts
    const struct {
        double t;
        int gear, shifting;
        double brake, gas;
    } expect[] = {{0.5, 1, 0, 0, 0.05},    {0.999, 1, 0, 0, 0.0999},  {1.001, 1, 1, 0.5, 0.1001},
                  {1.499, 1, 1, 0.5, 0.1499}, {1.501, 0, 1, 0.5, 0.1501}, {2.499, 0, 1, 0.5, 0.2},
                  {2.501, 0, 1, 0.5, 0.2},    {2.7, 1, 1, 0.5, 0.2},      {2.9, 2, 1, 0.5, 0.2},
                  {2.999, 2, 1, 0.5, 0.2},    {3.001, 3, 0, 0.5, 0.2},    {4.0, 3, 0, 0.5, 0.2}};
    size_t k = 0;
    for (int i = 0; i <= 4000 && k < std::size(expect); i++) {
        cycle();
        const double t = drivMan.Man[0].Long[0].Time; // the step time of this cycle
        if (std::fabs(t - expect[k].t) < 1e-7) {
            EXPECT_EQ(DrivMan.GearNo, expect[k].gear) << t;
            EXPECT_EQ((int)DrivMan.Shifting, expect[k].shifting) << t;
            EXPECT_NEAR(DrivMan.Brake, expect[k].brake, 1e-12) << t; // dt 0: jumps at t0
            EXPECT_NEAR(DrivMan.Gas, expect[k].gas, 1e-9) << t;      // offset: from 0 up
            k++;
        }
    }
    EXPECT_EQ(k, std::size(expect));
}

TEST_F(DrivManStepsTest, VelControlStartsOffShiftsUpAndHoldsTheSpeed)
{
    keys({{"Driver.DecShift.nEngine.Limits", "1500 3000"}});
    run({{"DrivMan.Man.0.nLongSteps", "1"},
         {"DrivMan.Man.0.LongStep.0.Dyn", "VelControl 60 0 1 0 1"}});
    DrivMan.Clutch = 1; // where the operator leaves it
    const double up = 3000 * 0.104719755;
    struct tShift {
        double t, rotv;
        int from;
    };
    std::vector<tShift> shifts;
    double clutchAt[5] = {-1, -1, -1, -1, -1}; // after the second shift start: 0.05 .. 0.5 s
    unsigned wasShifting = 0;
    int wasGear = 0;
    double second = -1;
    for (int i = 0; i < 40000; i++) {
        cycle();
        const double t = SimCore.Time - Dt;
        if (DrivMan.Shifting && !wasShifting && DrivMan.GearNo == wasGear && wasGear > 0 &&
            Vehicle.v > 1) {
            shifts.push_back({t, Vehicle.Engine.rotv, DrivMan.GearNo});
            if (shifts.size() == 2) second = t;
        }
        if (second >= 0) {
            const double tau = t - second;
            static const double at[5] = {0.05, 0.15, 0.25, 0.35, 0.5};
            for (int k = 0; k < 5; k++)
                if (std::fabs(tau - at[k]) < 1e-7) clutchAt[k] = DrivMan.Clutch;
        }
        wasShifting = DrivMan.Shifting;
        wasGear = DrivMan.GearNo;
        move();
    }
    // From rest in first gear by the start-off clutch control, up through the gears at the
    // up-shift engine speed, and then at 60 km/h within a little.
    ASSERT_GE(shifts.size(), 2u);
    for (const tShift &s : shifts) {
        EXPECT_GE(s.rotv, up) << s.t;
        EXPECT_LT(s.rotv, up + 3) << s.t; // in the cycle the engine passes it
    }
    EXPECT_EQ(shifts[0].from, 1);
    EXPECT_EQ(shifts[1].from, 2);
    // The clutch by the default times: out in 0.1 s, held 0.1 s, in again within 0.25 s
    // (less the release of dt / 1 s that every cycle applies afterwards).
    EXPECT_NEAR(clutchAt[0], 0.5 - 0.001, 1e-6);
    EXPECT_NEAR(clutchAt[1], 1 - 0.001, 1e-6);
    EXPECT_NEAR(clutchAt[2], 1 - 0.2 - 0.001, 1e-6);
    EXPECT_NEAR(clutchAt[3], 1 - 0.6 - 0.001, 1e-6);
    EXPECT_EQ(clutchAt[4], 0.0);
    EXPECT_NEAR(Vehicle.v, 60 / 3.6, 0.5);
    EXPECT_NEAR(drivMan.vTrgt, 60 / 3.6, 1e-12);
    EXPECT_NEAR(drivMan.vdeltaTrgt, Vehicle.v - 60 / 3.6, 0.01); // the speed of the last cycle
}

// While another model of the chain (an emergency brake) holds the pedals, the speed controller
// holds its state: at 30 km/h the brake takes the car down to 20 km/h and keeps it there 3 s;
// after the release the controller goes on from where it was, back to 30 km/h without gas held
// at full for long and without overshooting (wound up over those 3 s it gave full gas for
// seconds and ran far beyond the set speed).
TEST_F(DrivManStepsTest, VelControlHoldsItsStateWhileThePedalsAreHeld)
{
    Vehicle.GearNo = DrivMan.GearNo = 3;
    Vehicle.v = Vehicle.PoI.vx_1 = 30 / 3.6;
    run({{"DrivMan.Man.0.nLongSteps", "1"},
         {"DrivMan.Man.0.LongStep.0.Dyn", "VelControl 30 0 1 0 0"}});
    DrivMan.Clutch = 0;
    drive(10000);
    ASSERT_NEAR(Vehicle.v, 30 / 3.6, 0.3);
    const int brake = 0; // the holder
    VehicleControl_HoldPedals(&brake, 1);
    for (int i = 0; i < 5000; i++) {
        cycle();
        // the brake's own law: down to 20 km/h at 6 m/s^2, then held there
        const double a = Vehicle.v > 20 / 3.6 ? -6.0 : 0.0;
        Vehicle.PoI.ax_1 = a;
        Vehicle.v = Vehicle.PoI.vx_1 = std::fmax(Vehicle.v + a * Dt, 20 / 3.6);
    }
    VehicleControl_HoldPedals(&brake, 0);
    double vMax = 0;
    int fullGas = 0;
    for (int i = 0; i < 15000; i++) {
        cycle();
        fullGas += DrivMan.Gas >= 1;
        move();
        vMax = std::fmax(vMax, Vehicle.v);
    }
    EXPECT_LT(vMax * 3.6, 31.5);
    EXPECT_LT(fullGas, 1000) << "ms of full gas after the release";
    EXPECT_NEAR(Vehicle.v * 3.6, 30, 0.5);
}

TEST_F(DrivManStepsTest, VelControlRunAgainEngagesItsGearAgain)
{
    // A step with a gear to engage once the target is reached: its gear state goes to 4 and
    // stops the automatic shifting. Entered again (by the list of a second execution), it
    // starts from gear state 0 and shifts again.
    keys({{"Driver.DecShift.nEngine.Limits", "1500 3000"}});
    run({{"DrivMan.Man.0.MaxExec", "2"},
         {"DrivMan.Man.0.nLongSteps", "1"},
         {"DrivMan.Man.0.LongStep.0.Dyn", "VelControl 30 0 1 1 1"},
         {"DrivMan.Man.0.LongStep.0.Gear", "3"}});
    DrivMan.Clutch = 1;
    const tDMLongStep &s = drivMan.Man[0].Long[0];
    int reachedFour = 0, prevState = 0, shiftsSecondRun = 0;
    bool wasShifting = false;
    for (int i = 0; i < 60000 && ManCtrl_Maneuver_getState(drivMan.ManCtrl, 0) != ManSM_Complete;
         i++) {
        cycle();
        if (s.VelCtrl.GearState == 4 && prevState != 4) reachedFour++;
        prevState = s.VelCtrl.GearState;
        const int execs = ManCtrl_Maneuver_getExecutionCount(drivMan.ManCtrl, 0);
        const bool shifting = drivMan.Shift.Trgt != 0; // a gear shift, not the start-off
        if (execs == 2 && shifting && !wasShifting) shiftsSecondRun++;
        wasShifting = shifting;
        move();
        if (execs == 1 && s.State == 2) { // the first run has ended: the second from rest
            Vehicle.v = Vehicle.PoI.vx_1 = Vehicle.PoI.ax_1 = 0;
            Vehicle.Engine.rotv = Vehicle.Cfg.rotv_Idle;
        }
    }
    EXPECT_EQ(ManCtrl_Maneuver_getState(drivMan.ManCtrl, 0), ManSM_Complete);
    EXPECT_EQ(reachedFour, 2);
    EXPECT_GT(shiftsSecondRun, 0);
}

TEST_F(DrivManStepsTest, SteeringWheelStep)
{
    const struct {
        const char *dyn;
        double y0; // the angle before the step
        double t;
        double value, rate;
    } cases[] = {
        {"Step 10 1 0.5", 0, 0.9, 0, 0},
        {"Step 10 1 0.5", 0, 1.25, 5 * Deg, 20 * Deg},
        {"Step 10 1 0.5", 0, 1.6, 10 * Deg, 0},
        {"Step 10 1 0.5 offset", 0.1, 1.6, 0.1 + 10 * Deg, 0},
        {"Step 10 1 0.5 abs 1", 0, 1.25, 5 * Deg, 10 * Deg * Pi}, // cosine ramp, at its middle
        {"Step 10 0.0003 0.0009", 0, 0.001, 10 * Deg, 0},          // shorter than a cycle
    };
    for (const auto &c : cases) {
        resetTestRun();
        DrivMan_Delete();
        run({{"DrivMan.Man.0.nLatSteps", "1"},
             {"DrivMan.Man.0.LatStep.0.SteerMode", "Angle"},
             {"DrivMan.Man.0.LatStep.0.Dyn", c.dyn}});
        DrivMan.Steer.Ang = c.y0;
        Vehicle.Steer.Trq = 1.5;
        bool seen = false;
        double maxAbs = 0;
        for (int i = 0; i < 2000; i++) {
            cycle();
            const double t = latTime();
            maxAbs = std::fmax(maxAbs, std::fabs(DrivMan.Steer.Ang));
            if (std::fabs(t - c.t) < 1e-7) {
                EXPECT_NEAR(DrivMan.Steer.Ang, c.value, 1e-9) << c.dyn;
                EXPECT_NEAR(DrivMan.Steer.AngVel, c.rate, 1e-9) << c.dyn;
                seen = true;
            }
        }
        EXPECT_TRUE(seen) << c.dyn;
        EXPECT_LE(maxAbs, std::fabs(c.y0) + 10 * Deg + 1e-12) << c.dyn; // never overshoots
        EXPECT_EQ(DrivMan.SteerBy, 1u) << c.dyn;
        EXPECT_EQ(DrivMan.Steer.Trq, 1.5) << c.dyn; // the other signal mirrors the vehicle's
    }
}

TEST_F(DrivManStepsTest, SineWithSoftRampsAndWithPhase)
{
    // "Sinus 30 x 2 0 1": period 2 s, one period, soft ramps: a quarter period up to 30 deg,
    // the sine to its last peak at 1.5 s, the ramp back to 0 at 2 s.
    run({{"DrivMan.Man.0.nLatSteps", "1"},
         {"DrivMan.Man.0.LatStep.0.SteerMode", "Angle"},
         {"DrivMan.Man.0.LatStep.0.Dyn", "Sinus 30 x 2 0 1 abs 1 0 1"}});
    const double A = 30 * Deg;
    auto expectAt = [A](double t) {
        if (t < 0.5) return (1 - std::cos(2 * Pi * 1.0 * t)) * A / 2;
        if (t < 1.5) return A * std::sin(Pi * t);
        if (t < 2.0) return -A + (1 - std::cos(2 * Pi * 1.0 * (t - 1.5))) * A / 2;
        return 0.0;
    };
    double maxErr = 0;
    int n = 0;
    while (DrivMan.Lat.ManIdx != -11 || n == 0) {
        cycle();
        const double t = latTime();
        if (DrivMan.Lat.ManIdx == 0) maxErr = std::fmax(maxErr, std::fabs(DrivMan.Steer.Ang - expectAt(t)));
        ASSERT_LT(++n, 3000);
    }
    EXPECT_LT(maxErr, 1e-9);
    EXPECT_EQ(n, 2001); // 2000 cycles of the sine, the step ends with it
}

TEST_F(DrivManStepsTest, SineWithPhaseJumpsBackAtItsEnd)
{
    run({{"DrivMan.Man.0.nLatSteps", "1"},
         {"DrivMan.Man.0.LatStep.0.SteerMode", "Angle"},
         {"DrivMan.Man.0.LatStep.0.Dyn", "Sinus 30 freq 0.5 0 1 abs 0 45"}});
    const double A = 30 * Deg;
    double maxErr = 0, freq = 0;
    for (int i = 0; i < 2500; i++) {
        cycle();
        const double t = latTime();
        const double e = t < 1.9995 ? A * std::sin(Pi * t + 45 * Deg) : 0.0;
        maxErr = std::fmax(maxErr, std::fabs(DrivMan.Steer.Ang - e));
        if (i == 100) freq = drivMan.SinusFreq;
    }
    EXPECT_LT(maxErr, 1e-9);
    EXPECT_DOUBLE_EQ(freq, 0.5);
    EXPECT_EQ(drivMan.SinusFreq, 0.0); // after the sine
}

TEST_F(DrivManStepsTest, ExponentialSweepCompletesItsPeriods)
{
    // From 0.2 Hz to 2 Hz exponentially in 10 periods: Ts = 10 ln 10 / 1.8 = 12.79 s.
    run({{"DrivMan.Man.0.nLatSteps", "1"},
         {"DrivMan.Man.0.LatStep.0.SteerMode", "Torque"},
         {"DrivMan.Man.0.LatStep.0.Dyn", "SinusSweep 10 10 freq 0.2 2 0 10 abs exp 1"}});
    const double Ts = 10 * std::log(10.0) / 1.8;
    EXPECT_NEAR(drivMan.Man[0].Lat[0].Sweep.Ts, Ts, 1e-12);
    Vehicle.Steer.Ang = 0.25;
    int n = 0, zeroCrossings = 0;
    double prev = 0, fStart = 0, fEnd = 0;
    while (DrivMan.Lat.ManIdx != -11 || n == 0) {
        cycle();
        if (DrivMan.Lat.ManIdx == 0) {
            if (n == 1) fStart = drivMan.SinusFreq;
            if (DrivMan.Steer.Trq * prev < 0) zeroCrossings++;
            prev = DrivMan.Steer.Trq;
            if (drivMan.SinusFreq > 0) fEnd = drivMan.SinusFreq;
            EXPECT_EQ(DrivMan.Steer.Ang, 0.25); // torque mode: the angle mirrors the vehicle's
            EXPECT_EQ(DrivMan.SteerBy, 2u);
        }
        ASSERT_LT(++n, 20000);
    }
    EXPECT_NEAR(n * Dt, Ts, 2 * Dt); // the step ends with the sweep
    EXPECT_NEAR(fStart, 0.2, 1e-3);
    EXPECT_NEAR(fEnd, 2.0, 2e-3);
    EXPECT_EQ(zeroCrossings, 19); // ten periods: 19 crossings inside
}

} // namespace
