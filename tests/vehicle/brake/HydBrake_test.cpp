// Tests of the hydraulic brake kind on the example car's data (on the test's stand-in system):
// a pedal ramp gives the master-cylinder pressure, the wheel pressures and the wheel torques of
// the hand computation with the car's front/rear distribution; the park brake; the
// regeneration share handed to and taken from the wheel records; the order of control unit and
// system; the choice of the default control unit and the refusals.
#include "vehicle/brake/HydBrake.h"

#include "core/expr/DVA.h"
#include "core/num/LM.h"
#include "tests/common/AllocCount_TestUtil.h"
#include "tests/vehicle/brake/BrakeFixture_TestUtil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

class HydBrakeTest : public BrakeFixture {};

// Hand computation (the example car's comment block): pMC = 100 bar x pedal; every wheel
// brake sees pMC; torque = pWB2Trq x pWB with 24.09 Nm/bar front (piston 57 mm: 25.52 cm^2,
// two pad faces, mu 0.40, friction radius 0.118 m) and 6.90 Nm/bar rear (piston 34 mm:
// 9.08 cm^2, mu 0.38, radius 0.100 m).
TEST_F(HydBrakeTest, PedalRampGivesThePressuresAndTorquesOfTheHandComputation)
{
    ASSERT_EQ(Brake_New(info(ExampleHydBrake)), 0);
    const struct {
        double pedal, pMC, trqFront, trqRear;
    } points[] = {
        {0.0, 0.0, 0.0, 0.0},
        {0.3, 30.0, 722.7, 207.0},   // 30 x 24.09, 30 x 6.90
        {0.5, 50.0, 1204.5, 345.0},  // 50 x 24.09, 50 x 6.90
        {1.0, 100.0, 2409.0, 690.0}, // 100 x 24.09, 100 x 6.90
    };
    // The ramp 0 .. 1 in 1 s at 1 ms; the points are checked where the ramp passes them.
    size_t next = 0;
    for (int k = 0; k <= 1000 && next < std::size(points); k++) {
        Brake.Pedal = k / 1000.0;
        ASSERT_EQ(Brake_Calc(0.001), 0);
        if (std::fabs(Brake.Pedal - points[next].pedal) > 1e-9) continue;
        const auto &p = points[next++];
        SCOPED_TRACE(p.pedal);
        EXPECT_NEAR(Brake.HydSys.pMC, p.pMC, 1e-9);
        for (int i = 0; i < 4; i++) EXPECT_NEAR(Brake.HydSys.pWB[i], p.pMC, 1e-9);
        for (int i : {0, 1}) {
            EXPECT_NEAR(Brake.Trq_WB[i], p.trqFront, 1e-9);
            EXPECT_NEAR(wheel[i].Trq_Brake, p.trqFront, 1e-9);
        }
        for (int i : {2, 3}) {
            EXPECT_NEAR(Brake.Trq_WB[i], p.trqRear, 1e-9);
            EXPECT_NEAR(wheel[i].Trq_Brake, p.trqRear, 1e-9);
        }
        if (p.pedal > 0) { // front share 24.09 / (24.09 + 6.90) = 0.7773
            EXPECT_NEAR(Brake.Trq_WB[0] / (Brake.Trq_WB[0] + Brake.Trq_WB[2]), 0.7773, 1e-4);
        }
    }
    EXPECT_EQ(next, std::size(points));
    // The system's static maps reach the control unit and the maneuver layer.
    ASSERT_NE(Brake_HydSys_Ped2pMC, nullptr);
    EXPECT_NEAR(LMEval(Brake_HydSys_Ped2pMC, 0.5), 50.0, 1e-3);
    ASSERT_NE(Brake.HydCU.CfgIF, nullptr);
    ASSERT_NE(Brake.HydCU.CfgIF->Ped2pMC, Brake.HydSys.CfgIF->Ped2pMC) << "a copy of its own";
    EXPECT_EQ(Brake.HydCU.CfgIF->Trq_stat[2], Brake.HydSys.CfgIF->Trq_stat[2]) << "shared";
    EXPECT_EQ(Brake.HydSys.CfgIF->SysKind, HydSysKind_Other);
    EXPECT_EQ(Brake.HydSys.CfgIF->BrakeKind, BrakeKind_Hyd);
    EXPECT_STREQ(Brake.HydSys.CfgIF->BrakeKindName, "Hyd");
}

// Park brake 1200 Nm on each rear wheel at full actuation, nothing in front; the wheel's total
// is service plus park torque.
TEST_F(HydBrakeTest, ParkBrakeHoldsTheRearWheels)
{
    ASSERT_EQ(Brake_New(info(ExampleHydBrake)), 0);
    const struct {
        double park, pedal;
        double tot[4];
    } cases[] = {
        {1.0, 0.0, {0, 0, 1200, 1200}},
        {0.5, 0.0, {0, 0, 600, 600}},
        {1.0, 0.1, {240.9, 240.9, 1269, 1269}}, // 10 bar: 240.9 front, 69 + 1200 rear
    };
    for (const auto &c : cases) {
        Brake.Park = c.park;
        Brake.Pedal = c.pedal;
        ASSERT_EQ(Brake_Calc(0.001), 0);
        for (int i = 0; i < 4; i++) {
            EXPECT_NEAR(wheel[i].Trq_Brake, c.tot[i], 1e-9) << c.park << " " << c.pedal << " " << i;
            EXPECT_NEAR(Brake.Trq_PB[i], i < 2 ? 0.0 : 1200.0 * c.park, 1e-9);
        }
    }
}

// Mode Parallel, Ratio 0.5: the target is half the static torque, at most what the power train
// offers; the delivered share comes back through the wheel records into the control unit.
TEST_F(HydBrakeTest, RegenerationShareIsHandedOverThroughTheWheelRecords)
{
    ASSERT_EQ(Brake_New(info(std::string(ExampleHydBrake) + "Brake.Control.Mode = Parallel\n")), 0);
    for (int i = 0; i < 4; i++) {
        wheel[i].Trq_BrakeReg_max = 300.0;
        wheel[i].Trq_BrakeReg = 100.0;
    }
    Brake.Pedal = 0.5; // static torques 1204.5 front, 345 rear
    ASSERT_EQ(Brake_Calc(0.001), 0);
    for (int i = 0; i < 4; i++) {
        const double trg = i < 2 ? 300.0 : 172.5; // min(300, 0.5 x 1204.5), min(300, 0.5 x 345)
        EXPECT_NEAR(wheel[i].Trq_BrakeReg_trg, trg, 1e-3) << i;
        EXPECT_NEAR(Brake.Trq_Reg_trg[i], trg, 1e-3) << i;
        EXPECT_EQ(Brake.HydCU.Trq_Reg[i], 100.0);
        EXPECT_EQ(Brake.HydCU.Trq_Reg_max[i], 300.0);
    }
    // Friction plus regeneration above the demand: the outlet valves open, the pump runs.
    Brake.Pedal = 0.5;
    ASSERT_EQ(Brake_Calc(0.001), 0);
    EXPECT_GT(Brake.HydSys.Valve[4], 0.0);
    EXPECT_EQ(Brake.HydSys.PumpCtrl, 1.0);
}

// The control unit works on the system's results of the previous cycle, the system on the
// control unit's outputs of the same cycle.
TEST_F(HydBrakeTest, ControlUnitSeesThePreviousSystemStep)
{
    ASSERT_EQ(Brake_New(info(ExampleHydBrake)), 0);
    Brake.Pedal = 0.2;
    ASSERT_EQ(Brake_Calc(0.001), 0);
    Brake.Pedal = 0.4;
    ASSERT_EQ(Brake_Calc(0.001), 0);
    EXPECT_NEAR(Brake.HydCU.Trq_WB[0], 20 * 24.09, 1e-9);
    EXPECT_NEAR(Brake.HydCU.pMC, 20.0, 1e-9);
    EXPECT_NEAR(Brake.Trq_WB[0], 40 * 24.09, 1e-9);
    EXPECT_EQ(Brake.HydSys.Pedal, 0.4);
}

TEST_F(HydBrakeTest, ControlUnitDefaultsToHydBasicAndMustBeHydraulic)
{
    ASSERT_EQ(Brake_New(info(ExampleHydBrake)), 0);
    EXPECT_EQ(Brake.HydCU.CfgIF->BrakeKind, BrakeKind_Hyd);
    for (int i = 0; i < 4; i++) EXPECT_EQ(Brake.HydCU.Trq_Reg_max[i], 1000000.0);
    Brake_Delete();
    EXPECT_EQ(Brake.HydCU.CfgIF, nullptr);
    EXPECT_EQ(Brake.HydCU.p_trg, -99999.0) << "the control-unit defaults are back";
    EXPECT_EQ(Brake.HydSys.CfgIF, nullptr);
    EXPECT_EQ(Brake_HydSys_Ped2pMC, nullptr);

    // "HydHIL" computes nothing: what is written from outside reaches the system.
    ASSERT_EQ(Brake_New(info(std::string(ExampleHydBrake) + "Brake.Control.Kind = HydHIL\n")), 0);
    Brake.Pedal = 0.5;
    Brake.HydCU.Valve[3] = 0.25;
    ASSERT_EQ(Brake_Calc(0.001), 0);
    EXPECT_EQ(Brake.HydSys.Valve[3], 0.25);
    EXPECT_NEAR(Brake.Trq_WB[0], 50 * 24.09, 1e-9);
}

// A replayed master-cylinder pressure drives the car's system whatever the pedal, not a
// trailer's.
TEST_F(HydBrakeTest, ReplayedMasterCylinderPressureOverridesThePedal)
{
    const tExtInpIF savedExtInp = ExtInp_IF;
    ExtInp_IF.Slot[ExtInpSlot_pMC].Active = 1;
    ExtInp_IF.Slot[ExtInpSlot_pMC].Value = 50.0;
    ASSERT_EQ(Brake_New(info(ExampleHydBrake)), 0);
    Brake.Pedal = 0.1;
    ASSERT_EQ(Brake_Calc(0.001), 0);
    EXPECT_EQ(Brake.HydSys.Use_pMCInput, 1);
    EXPECT_EQ(Brake.HydSys.pMC, 50.0);
    EXPECT_NEAR(Brake.Trq_WB[0], 50 * 24.09, 1e-9);
    ExtInp_IF = savedExtInp;
}

// The access point BC between control unit and system: the plug-ins of the place run before
// and after its direct-access writes, and a write on a "CU." quantity overrides the control
// unit's output before the system sees it, in the same cycle; the system's private inputs
// "Sys.Use_pMCInput" and "Sys.pMC_in" written so make it work from 50 bar whatever the pedal.
TEST_F(HydBrakeTest, DirectAccessAtTheBrakeControlPlace)
{
    ASSERT_EQ(Brake_New(info(ExampleHydBrake)), 0);
    static std::vector<std::string> calls;
    calls.clear();
    Brake_Vehicle.Plugins_CalcBefore = [](int place, double) {
        calls.push_back("before " + std::to_string(place) + " " +
                        std::to_string(Brake.HydCU.Valve[3]));
    };
    Brake_Vehicle.Plugins_CalcAfter = [](int place, double) {
        calls.push_back("after " + std::to_string(place) + " " +
                        std::to_string(Brake.HydCU.Valve[3]));
    };
    DVA_SetDeltaT(0.001);
    DVA_SetTime(1.0, 1);
    // Written once (duration 0), each to its value.
    for (const auto &[name, value] : {std::pair<const char *, double>{"Brake.Hyd.CU.Valve_3", 1.0},
                                      {"Brake.Hyd.Sys.Use_pMCInput", 1.0},
                                      {"Brake.Hyd.Sys.pMC_in", 50.0}})
        ASSERT_EQ(DVA_WriteRequest(name, DVAMode_Value, 0, 0, 0, value, nullptr), 0) << name;
    Brake.Pedal = 0.1;
    const int rc = Brake_Calc(0.001);
    DVA_ReleaseQuant("*");
    DVA_SetTime(0, 0);
    ASSERT_EQ(rc, 0);
    EXPECT_EQ(calls, (std::vector<std::string>{"before 4 0.000000", "after 4 1.000000"}));
    EXPECT_EQ(Brake.HydSys.Valve[3], 1.0) << "the written valve command reached the system";
    EXPECT_EQ(Brake.HydSys.Use_pMCInput, 1);
    EXPECT_EQ(Brake.HydSys.pMC, 50.0);
    EXPECT_NEAR(Brake.Trq_WB[0], 50 * 24.09, 1e-9);
}

// The cycle allocates nothing: front end, hydraulic kind and blending control unit.
TEST_F(HydBrakeTest, CycleAllocatesNothing)
{
    if (!testAllocCountingWorks()) GTEST_SKIP() << "another operator new is in use";
    ASSERT_EQ(Brake_New(info(std::string(ExampleHydBrake) + "Brake.Control.Mode = Parallel\n")), 0);
    Brake_Calc(0.001); // the first cycle as every other
    TestAllocs = 0;
    TestCountAllocs = true;
    for (int k = 0; k < 100; k++) {
        Brake.Pedal = k / 100.0;
        Brake_Calc(0.001);
    }
    TestCountAllocs = false;
    EXPECT_EQ(TestAllocs.load(), 0);
}

// A system served from outside gives its static maps as tables: a wheel's torque over the pedal
// and the master-cylinder pressure over the pedal. A table of falling pedal values makes no map
// and is refused naming its key once, with the file.
TEST_F(HydBrakeTest, StaticMapsOfASystemServedFromOutside)
{
    tHydBrakeCfgIF cfg{};
    ASSERT_EQ(HydBrakeSystem_GetCfgOutIF(info("Brake.System.Wheel.1.Trq_stat:\n\t0 0\n\t1 2000\n"
                                              "Brake.System.Ped2pMC:\n\t0 0\n\t1 100\n"),
                                         &cfg, "Outside"),
              0);
    ASSERT_NE(cfg.Trq_stat[1], nullptr);
    ASSERT_NE(cfg.Ped2pMC, nullptr);
    EXPECT_DOUBLE_EQ(LMEval(cfg.Trq_stat[1], 0.25), 500.0);
    EXPECT_DOUBLE_EQ(LMEval(cfg.Ped2pMC, 0.5), 50.0);
    EXPECT_EQ(cfg.Trq_stat[0], nullptr);
    EXPECT_EQ(cfg.MapsOwned, 1);
    LMDelete(cfg.Trq_stat[1]);
    LMDelete(cfg.Ped2pMC);

    tHydBrakeCfgIF bad{};
    EXPECT_EQ(HydBrakeSystem_GetCfgOutIF(info("Brake.System.Wheel.1.Trq_stat:\n\t0 0\n\t0.5 400\n\t0.2 900\n"),
                                         &bad, "Outside"),
              -1);
    EXPECT_EQ(takeReports(), std::vector<std::string>{"1: Brake.System Outside: Can't initalize static brake "
                                                      "torque map for Tire 1 'Brake.System.Wheel.1.Trq_stat', "
                                                      "file '(memory block)'"});
    tHydBrakeCfgIF badP{};
    EXPECT_EQ(HydBrakeSystem_GetCfgOutIF(info("Brake.System.Ped2pMC:\n\t0 0\n\t0.5 40\n\t0.2 90\n"), &badP,
                                         "Outside"),
              -1);
    EXPECT_EQ(takeReports(), std::vector<std::string>{"1: Brake.System Outside: Can't initalize static map for "
                                                      "master cylinder pressure 'Brake.System.Ped2pMC', file "
                                                      "'(memory block)'"});
}

} // namespace
