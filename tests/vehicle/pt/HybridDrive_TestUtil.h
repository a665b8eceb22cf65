// What the tests of the hybrid power trains share: the speed profile of the example test run
// "HybridCycle" and a fixture that drives it behind the test run's speed controller, with the
// stand-in's brake asking the power train for regenerative torque first.
#pragma once

#include "tests/vehicle/pt/PT_TestUtil.h"

#include "vehicle/pt/arch/PT_Control.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

inline std::string carFile(const char *name)
{
    return std::string(VTX_SOURCE_DIR "/examples/Project/Data/Vehicle/") + name;
}

// The speed profile of the example test run "HybridCycle": from rest to 80 km/h at 2 m/s^2,
// 8 s at 80 km/h, braking at 2 m/s^2 to rest, 4 s standing; twice (34.2 s a round).
inline double profileSpeed(double t)
{
    const double v = 80 / 3.6, a = 2, tUp = v / a, tRound = 2 * tUp + 12;
    const double u = std::fmod(t, tRound);
    if (u < tUp) return a * u;
    if (u < tUp + 8) return v;
    if (u < 2 * tUp + 8) return v - a * (u - tUp - 8);
    return 0;
}

class HybridTest : public PTFixture {
  protected:
    // An example data set with the keys of text set on top of it.
    tInfo *dataSet(const char *name, const std::string &text = "")
    {
        return carData(carFile(name).c_str(), text);
    }
    // Key to "start" with the brake at half pedal until the power train is in Drive.
    bool keyToDrive()
    {
        VehicleControl.Key = 4;
        VehicleControl.Brake = 0.5;
        VehicleControl.SelectorCtrl = 0;
        for (int i = 0; i < 5000 && PowerTrain.IF.OperationState != OperState_Drive; i++)
            if (!brakedCycle()) return false;
        VehicleControl.SelectorCtrl = 1;
        return PowerTrain.IF.OperationState == OperState_Drive;
    }
    // The stand-in car at rest with the example hybrid of this name (the keys of text set on
    // top of it), its key turned to drive.
    void readyToDrive(const char *name, const std::string &text = "")
    {
        takeReports();
        PowerTrain_Cleanup();
        car = tStandIn{};
        car.Cw = 0.4;
        ASSERT_EQ(PowerTrain_New(dataSet(name, text)), 0) << joined(Reports);
        ASSERT_EQ(start(0, 0, 0, 3.7), 0);
        ASSERT_TRUE(keyToDrive()) << joined(Reports);
    }
    // A cycle with the brake of the stand-in: the pedal asks 1500 Nm per wheel at full
    // pedal, of the power train first (as the example's serial brake control does), the
    // wheel brakes give the rest.
    bool brakedCycle()
    {
        for (int i = 0; i < 4; i++) {
            tWheel &w = wheel[i];
            const double demand = 1500 * VehicleControl.Brake;
            w.Trq_BrakeReg_trg = demand;
            w.Trq_Brake = std::max(0.0, demand - std::fabs(w.Trq_BrakeReg));
        }
        return cycle();
    }
    // The speed controller of the example test run: pedal from the speed error (P, with the
    // target's slope fed forward), the brake below the target.
    void speedControl(double t)
    {
        const double e = profileSpeed(t) - car.v;
        const double ff = profileSpeed(t + 0.5) - profileSpeed(t);
        VehicleControl.Gas = std::clamp(0.6 * e + 0.3 * ff + (profileSpeed(t) > 0 ? 0.08 : 0), 0.0, 1.0);
        VehicleControl.Brake = profileSpeed(t) == 0 && car.v < 0.5 ? 0.3 : std::clamp(-0.3 * e - 0.2 * ff, 0.0, 1.0);
        if (VehicleControl.Brake > 0.01) VehicleControl.Gas = 0;
    }
    // The energies of a run [J]: the engine's work, what the power train books besides it (the
    // batteries' terminals giving, the losses taking), what the wheels do on the tires and what
    // the wheel brakes take.
    struct tEnergy {
        double engine = 0, booked = 0, tires = 0, brakes = 0;
    };
    // The power flow of the cycle just run, booked into e.
    void bookEnergy(tEnergy &e)
    {
        PowerFlow_Calc();
        const auto &p = PowerDelta.PT;
        e.engine += -p.Engine * Dt;
        e.booked += (p.Total - p.Engine) * Dt;
        for (const tWheel &w : wheel) {
            e.tires += -w.Trq_T2W * w.rotv * Dt;
            e.brakes += w.Trq_B2WC * w.rotv * Dt;
        }
    }
    // The profile's first 12 s (up to 80 km/h, on the engine by then), then the pedals released
    // and the strategy mode forced (StrategyMode_trg_SetManual, which the caller clears).
    void cruiseThenForce(int mode)
    {
        for (int i = 0; i < 12000; i++) {
            speedControl(i * Dt);
            ASSERT_TRUE(brakedCycle());
        }
        ASSERT_TRUE(PowerTrain.Control.EngineIn.Engine_on) << "cruising on the engine";
        VehicleControl.Gas = VehicleControl.Brake = 0;
        ptControl.StrategyMode_trg_SetManual = 1;
        ptControl.StrategyMode_trg = mode;
    }
};
