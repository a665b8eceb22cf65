// Electric driving's thresholds and what they make the parallel P2 car do while it accelerates
// on its engine below the electric speed limit: the module's Check against its defaults (entered
// while the drive-torque demand is at most the motor's whole torque, kept only while it is at
// most 90 % of it), and on the stand-in vehicle a demand between the two stops the engine (after
// the 1 s that an electric mode must be asked for) and starts it again at once when electric
// driving is entered (after the 0.2 s a start must be asked for), where a demand below 90 %
// stays electric and one above the motor's torque keeps the engine. This is what stops and
// restarts the engine of MidSizeCarP2 in the first acceleration of the test run HybridCycle.
#include "tests/vehicle/pt/HybridDrive_TestUtil.h"

#include "vehicle/pt/arch/PT_Strategy.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

// The Check with the defaults (50 km/h +- 2.5, 40 % +- 2.5 of charge, the demand up to 100 % of
// the motor's torque to enter and 90 % to stay): entering (the current mode another one) needs
// the lower speed, the higher charge and the larger demand share; staying the others.
TEST_F(HybridTest, ElecDriveEntersUpToTheWholeMotorTorqueAndStaysUpTo90Percent)
{
    tPTControlCfgIF cfg{};
    cfg.Motor[0].Level = PTLevel_HV1;
    cfg.BattHV.SOC_max = 100;
    tSMElecDrive *m = SM_ElecDrive_New(info(""), "PowerTrain.Control.", "T", &cfg, 0);
    ASSERT_NE(m, nullptr);
    tPTControlIF f{};
    f.MotorIn[0].TrqMot_max = 150;
    const struct {
        int cur;
        double x, v, soc; // demand [Nm], speed [km/h], charge [%]
        int want;
    } cases[] = {
        {SMode_EngDrive, 150, 40, 50, 1},   {SMode_EngDrive, 150.1, 40, 50, 0},
        {SMode_EngDrive, -150, 40, 50, 1},  {SMode_EngDrive, 140, 47.4, 50, 1},
        {SMode_EngDrive, 140, 47.6, 50, 0}, {SMode_EngDrive, 140, 40, 42.4, 0},
        {SMode_EngDrive, 140, 40, 42.6, 1}, {SMode_ElecDrive, 135, 40, 50, 1},
        {SMode_ElecDrive, 135.1, 40, 50, 0}, {SMode_ElecDrive, 140, 40, 50, 0},
        {SMode_ElecDrive, 100, 52.4, 50, 1}, {SMode_ElecDrive, 100, 52.6, 50, 0},
        {SMode_ElecDrive, 100, 40, 37.6, 1}, {SMode_ElecDrive, 100, 40, 37.4, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.cur) + " " + std::to_string(c.x) + " " + std::to_string(c.v) +
                     " " + std::to_string(c.soc));
        f.Velocity = c.v / 3.6;
        f.BattHVIn.SOC = c.soc;
        EXPECT_EQ(SM_ElecDrive_Check(m, &f, c.cur, c.x, 0), c.want);
    }
    SM_ElecDrive_Delete(m);
}

// MidSizeCarP2 on the stand-in car, on its engine in 2nd at 8.5 m/s (forced there), then the
// pedal held for a demand x = -30 + pedal x 380 Nm (the car made heavy, 6000 kg, so that it
// stays below 47.5 km/h and in 2nd, where the motor gives its whole 150 Nm):
//   155 Nm, above the motor's torque: electric driving is never asked for, the engine drives;
//   140 Nm, between 90 % and 100 % of it: asked for at once, the engine's stop begins 1 s later;
//     when it is through, electric driving is entered and at once left (140 > 135 Nm), and the
//     engine's start begins 0.2 s later;
//   120 Nm, below 90 %: the engine stops, and the car drives on electrically.
TEST_F(HybridTest, P2StopsAndRestartsItsEngineForADemandBetweenTheElecDriveThresholds)
{
    const struct {
        double x;
        bool stops, restarts;
    } cases[] = {{155, false, false}, {140, true, true}, {120, true, false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.x);
        readyToDrive("MidSizeCarP2");
        if (HasFatalFailure()) return;
        ptControl.StrategyMode_trg_SetManual = 1;
        ptControl.StrategyMode_trg = SMode_EngDrive;
        VehicleControl.Brake = 0;
        VehicleControl.Gas = 1;
        for (int i = 0; i < 20000 && car.v < 8.5; i++) ASSERT_TRUE(brakedCycle());
        ASSERT_GE(car.v, 8.5);
        ASSERT_EQ(PowerTrain.GearBox.IF[0].GearNo, 2);
        ASSERT_EQ(PowerTrain.Control.StrategyMode, SMode_EngDrive);
        ASSERT_TRUE(PowerTrain.Control.EngineIn.Engine_on);
        ptControl.StrategyMode_trg_SetManual = 0;
        car.Mass = 6000;
        VehicleControl.Gas = (c.x + 30) / 380;
        double tStop = -1, tElec = -1, tStart = -1, tLeave = -1;
        bool engineOff = false;
        int last = SMode_EngDrive;
        for (int i = 1; i <= 6000; i++) {
            ASSERT_TRUE(brakedCycle());
            const double t = i * Dt;
            const int mode = PowerTrain.Control.StrategyMode;
            EXPECT_NEAR(ptControl.GasInterpret.Trq_trg, c.x, 1e-6) << t;
            if (mode != last) {
                if (mode == SMode_EngStop && tStop < 0) tStop = t;
                if (mode == SMode_ElecDrive && tElec < 0) tElec = t;
                if (mode == SMode_EngStart && tStart < 0) tStart = t;
            }
            if (tElec > 0 && tLeave < 0 && ptControl.StrategyMode_trg != SMode_ElecDrive) tLeave = t;
            engineOff = engineOff || !PowerTrain.Control.EngineIn.Engine_on;
            last = mode;
        }
        EXPECT_LT(car.v, 47.5 / 3.6) << "below electric driving's speed limit";
        EXPECT_EQ(PowerTrain.GearBox.IF[0].GearNo, 2);
        if (!c.stops) {
            EXPECT_LT(tStop, 0);
            EXPECT_FALSE(engineOff);
            EXPECT_EQ(PowerTrain.Control.StrategyMode, SMode_EngDrive);
            PowerTrain_Delete();
            continue;
        }
        EXPECT_NEAR(tStop, 1, 2 * Dt) << "the stop after its observation time";
        EXPECT_TRUE(engineOff);
        ASSERT_GT(tElec, tStop);
        if (c.restarts) {
            EXPECT_NEAR(tLeave, tElec, 1.5 * Dt) << "electric driving left at once";
            EXPECT_NEAR(tStart - tElec, 0.2, 2 * Dt) << "the start after its observation time";
            EXPECT_TRUE(PowerTrain.Control.EngineIn.Engine_on) << "running again";
        } else {
            EXPECT_LT(tLeave, 0);
            EXPECT_LT(tStart, 0);
            EXPECT_EQ(PowerTrain.Control.StrategyMode, SMode_ElecDrive);
            EXPECT_FALSE(PowerTrain.Control.EngineIn.Engine_on);
        }
        EXPECT_TRUE(Reports.empty()) << joined(Reports);
        PowerTrain_Delete();
    }
}

} // namespace
