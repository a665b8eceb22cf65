// Tests of the integrated power brake "HydIPB": the pedal-to-pressure map of the bare piston, the
// booster chain (controller, plunger, motor) building the target pressure at the wheels, a
// table of valve commands that builds, holds and dumps one wheel's pressure within zero and the
// booster pressure, the master cylinder's compensation bores, user hooks, bad parameters and no
// allocation per cycle.
#include "vehicle/brake/Brake_HydIPB.h"

#include "core/num/LM.h"
#include "core/dict/DataDict.h"
#include "tests/common/AllocCount_TestUtil.h"
#include "tests/common/DictFreed_TestUtil.h"
#include "tests/vehicle/brake/BrakeHydIPB_TestUtil.h"
#include "tests/vehicle/brake/BrakeHyd_TestUtil.h"
#include "vehicle/brake/Brake.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace {

class HydIPBTest : public HydLogFixture {
  protected:
    void SetUp() override
    {
        HydLogFixture::SetUp();
        savedVehicle = Brake_Vehicle;
        Brake_Vehicle.HasESP = &hasESP;
        cfg.nWheels = 4;
        cfg.BrakeKind = BrakeKind_Hyd;
        cfg.BrakeKindName = "Hyd";
        cfg.SysKind = HydSysKind_HydIPB;
        for (double &c : sys.CtrlIn)
            c = -99999;
        sys.p_trg = sys.Trq_trg = -99999;
    }
    void TearDown() override
    {
        Brake_HydIPB_Delete(ipb);
        Brake_Hyd_SetPresBoosterFct(nullptr, nullptr);
        Brake_Hyd_SetPresBoosterCtrlFct(nullptr, nullptr);
        Brake_Hyd_SetMotorFct(nullptr, nullptr);
        Brake_Vehicle = savedVehicle;
        HydLogFixture::TearDown();
    }
    tHydIPB *make(const std::string &extra = "")
    {
        return Brake_HydIPB_New(info(hydParamsWith(hydIPBParams(), extra)), &cfg, "Brake.System.Kind");
    }
    void run(int n)
    {
        for (int i = 0; i < n; i++)
            Brake_HydIPB_Calc(ipb, &sys, 0.001);
    }
    // Brake by wire: chamber valves closed, booster and emulator valves open.
    void byWire()
    {
        for (int v = 8; v <= 12; v++)
            sys.Valve[v] = 1;
    }

    tBrakeVehicle savedVehicle{};
    unsigned char hasESP = 1;
    tHydBrakeCfgIF cfg{};
    tHydIPB *ipb = nullptr;
    tHydBrakeSys_IF sys{};
};

double wheelTorque(double p, double area, double radius)
{
    return p > 0.5 ? 0.8 * (p - 0.5) * area * radius * 1e5 : 0;
}

// The end of the test run frees the system; its quantities stay in the dictionary for the next
// one and read 0 from then on, none of them the freed record.
TEST_F(HydIPBTest, QuantitiesLeaveTheFreedSystem)
{
    DDictInit();
    ASSERT_NE(ipb = make(), nullptr);
    Brake_HydIPB_DeclQuants(ipb);
    byWire();
    sys.Pedal = 0.5;
    run(200);
    const std::vector<std::string> names = {"Brake.Hyd.Sys.IPB.PresBooster.p", "Brake.Hyd.Sys.IPB.PresBooster.Motor.Trq",
                                            "Brake.Hyd.Sys.IPB.Cyl_FL.p", "Brake.Hyd.Sys.IPB.Cyl_RR.v"};
    const std::vector<const void *> vars = entryVars(names);
    Brake_HydIPB_Delete(ipb);
    ipb = nullptr;
    expectEntriesLeftTheFreed(names, vars);
    DDictUninit();
}

TEST_F(HydIPBTest, StaticCharacteristicsThroughTheBooster)
{
    ASSERT_NE(ipb = make(), nullptr);
    EXPECT_EQ(hasESP, 0);
    // The bare piston: 300 N * pedal * 4 on 4 cm^2 gives 30 bar at full pedal.
    for (double pedal : {0.0, 0.25, 1.0})
        EXPECT_NEAR(LMEval(cfg.Ped2pMC, pedal), 30 * pedal, 1e-4);
    // The booster builds that pressure as its target at the wheels.
    for (double pedal : {0.5, 1.0}) {
        const double p = 30 * pedal;
        EXPECT_NEAR(LMEval(cfg.Trq_stat[0], pedal), wheelTorque(p, 20e-4, 0.13), 0.02 * wheelTorque(p, 20e-4, 0.13));
        EXPECT_NEAR(LMEval(cfg.Trq_stat[2], pedal), wheelTorque(p, 10e-4, 0.12), 0.02 * wheelTorque(p, 10e-4, 0.12));
    }
    // The state before the characteristics is restored and settled at rest.
    for (int w = 0; w < 4; w++)
        EXPECT_NEAR(ipb->Cyl[w].p, 0, 0.05);
}

// Pressure target 10 bar on a plunger of 5 cm^2 at 1000 rad/m: 10e5 * 5e-4 / 1000 = 0.5 Nm.
TEST_F(HydIPBTest, ControllerTurnsPressureIntoTorque)
{
    ASSERT_NE(ipb = make(), nullptr);
    sys.p_trg = 10;
    Brake_HydIPB_Calc(ipb, &sys, 0.001);
    EXPECT_NEAR(ipb->CtrlIO.Out[0], 0.5, 1e-12);
    EXPECT_EQ(ipb->CtrlIO.Out[1], -99999);
    sys.p_trg = -99999;
    sys.Trq_trg = 0.3;
    Brake_HydIPB_Calc(ipb, &sys, 0.001);
    EXPECT_EQ(ipb->CtrlIO.Out[0], 0.3);
    // Nothing set: the control signals pass; the motor takes -99999 as no demand.
    sys.Trq_trg = -99999;
    Brake_HydIPB_Calc(ipb, &sys, 0.001);
    EXPECT_EQ(ipb->CtrlIO.Out[0], -99999);
    EXPECT_EQ(ipb->DCMotor.TrqLoad_Demand, 0);
}

TEST_F(HydIPBTest, ValveCommandsBuildHoldAndDumpOneWheel)
{
    ASSERT_NE(ipb = make(), nullptr);
    enum { Follow, Hold, Dump, Release };
    struct Phase {
        double pTrg;
        std::vector<int> closed; // inlet closed / outlet open commands besides brake by wire
        int flExpect;
    } phases[] = {
        {40, {}, Follow},
        {60, {0}, Hold},    // inlet FL closed
        {60, {0, 4}, Dump}, // and outlet FL open to the reservoir
        {60, {}, Follow},
        {0, {}, Release},
    };
    double pPBMax = 0, flBefore = 0;
    for (const Phase &ph : phases) {
        std::fill(std::begin(sys.Valve), std::end(sys.Valve), 0.0);
        byWire();
        for (int v : ph.closed)
            sys.Valve[v] = 1;
        sys.p_trg = ph.pTrg;
        sys.Pedal = ph.pTrg > 0 ? 0.5 : 0;
        flBefore = ipb->Cyl[0].p;
        for (int i = 0; i < 500; i++) {
            Brake_HydIPB_Calc(ipb, &sys, 0.001);
            pPBMax = std::max(pPBMax, sys.p_PresBooster);
            for (int w = 0; w < 4; w++) {
                ASSERT_GE(ipb->Cyl[w].p, -1e-3) << "wheel " << w << " step " << i;
                ASSERT_LE(ipb->Cyl[w].p, pPBMax + 0.5) << "wheel " << w << " step " << i;
            }
        }
        const double fl = ipb->Cyl[0].p;
        switch (ph.flExpect) {
        case Follow:
            EXPECT_NEAR(sys.p_PresBooster, ph.pTrg, 0.02 * ph.pTrg);
            EXPECT_NEAR(fl, ph.pTrg, 0.02 * ph.pTrg);
            break;
        case Hold:
            EXPECT_NEAR(fl, flBefore, 0.5);
            EXPECT_NEAR(ipb->Cyl[1].p, ph.pTrg, 0.02 * ph.pTrg);
            break;
        case Dump:
            EXPECT_LT(fl, 1.0);
            EXPECT_NEAR(ipb->Cyl[3].p, ph.pTrg, 0.02 * ph.pTrg);
            break;
        case Release:
            for (int w = 0; w < 4; w++)
                EXPECT_LT(ipb->Cyl[w].p, 1.0) << w;
            break;
        }
        EXPECT_GT(ipb->Emul.v, 0) << "the pedal's fluid went into the emulator";
    }
}

// Below the compensation bore the pistons move freely: 0.001 m/(N s) times the net force.
TEST_F(HydIPBTest, MasterCylinderBelowItsBores)
{
    tHydIPBMasterCyl mc{};
    mc.Area = 4e-4;
    mc.InvArea = 1 / mc.Area;
    mc.Spring_1 = mc.Spring_2 = 5000;
    mc.Preload = 20;
    mc.PosCompBore_1 = mc.PosCompBore_2 = 0.001;
    masterCylinder(&mc, 120, 0.001);
    EXPECT_EQ(mc.p0, 0);
    EXPECT_EQ(mc.p1, 0);
    EXPECT_NEAR(mc.xPist_0, 0.001 * 100 * 0.001, 1e-15);
    EXPECT_EQ(mc.BoreOpen, 1);
    for (int i = 0; i < 20000 && mc.xPist_1 < mc.PosCompBore_2; i++)
        masterCylinder(&mc, 120, 0.001);
    masterCylinder(&mc, 120, 0.001);
    EXPECT_EQ(mc.BoreOpen, 0);
    EXPECT_GT(mc.p0, 0);
}

TEST_F(HydIPBTest, ExternalMasterCylinderPressureZeroResetsThePistons)
{
    ASSERT_NE(ipb = make(), nullptr);
    sys.Pedal = 1;
    run(500);
    sys.Use_pMCInput = 1;
    sys.pMC_in = 0;
    Brake_HydIPB_Calc(ipb, &sys, 0.001);
    EXPECT_EQ(sys.pMC, 0);
    EXPECT_EQ(sys.pMC_2nd, 0);
    EXPECT_EQ(ipb->MC.xPist_0, 0);
    EXPECT_EQ(ipb->MC.xPist_1, 0);
}

TEST_F(HydIPBTest, UserHooksReplaceBoosterControllerAndMotor)
{
    struct Calls {
        int booster = 0, ctrl = 0, motor = 0;
    };
    static Calls calls;
    calls = Calls{};
    Brake_Hyd_SetPresBoosterCtrlFct([](void *d, tHydIPBCtrlIO *io, double) {
        ((Calls *)d)->ctrl++;
        io->Out[0] = 0.25;
    }, &calls);
    Brake_Hyd_SetMotorFct([](void *d, tHydIPBMotorIO *io, double) {
        ((Calls *)d)->motor++;
        io->Trq = io->In[0]; // an ideal motor
    }, &calls);
    ASSERT_NE(ipb = make("PresBooster.Ctrl.Mode = User\nPresBooster.Motor.Mode = User\n"), nullptr);
    const Calls afterNew = calls;
    EXPECT_GT(afterNew.ctrl, 0); // the static characteristics ran through them
    Brake_HydIPB_Calc(ipb, &sys, 0.001);
    EXPECT_EQ(calls.ctrl, afterNew.ctrl + 1);
    EXPECT_EQ(calls.motor, afterNew.motor + 1);
    EXPECT_NEAR(sys.p_PresBooster, 1000 * 0.25 / 5e-4 / 1e5, 1e-9); // 5 bar

    Brake_Hyd_SetPresBoosterFct([](void *d, tHydIPBBoosterIO *io, double) {
        ((Calls *)d)->booster++;
        io->p = 7;
    }, &calls);
    tHydIPB *other = make("PresBooster.Mode = User\n");
    ASSERT_NE(other, nullptr);
    Brake_HydIPB_Calc(other, &sys, 0.001);
    EXPECT_EQ(sys.p_PresBooster, 7);
    Brake_HydIPB_Delete(other);
}

TEST_F(HydIPBTest, BadParametersAreRefused)
{
    struct {
        int nWheels;
        std::string extra, message;
    } cases[] = {
        {6, "", "Brake.System 'HydIPB' supports only 2-Axle-Vehicle"},
        {4, "CircuitConfig = Y\n", "Brake.System: Bad kind of brake circuit configuration, key 'CircuitConfig', file '(memory block)'"},
        {4, "PresBooster.Mode = \n", "Brake: No Pressure Booster model selected, key 'PresBooster.Mode', file '(memory block)'"},
        {4, "PresBooster.Mode = Hydraulic\n", "Brake: Bad Pressure Booster model selected, key 'PresBooster.Mode', file '(memory block)'"},
        {4, "PresBooster.Motor.Mode = User\n", "Brake: No Pressure Booster User Motor model available"},
        {4, "PresBooster.Ctrl.Mode = User\n", "Brake: No User Pressure Booster Controller model available"},
        {4, "MasterCyl.Spring_2 = -1\n", "MasterCyl.Spring_2 <= 0. Must be positive, file '(memory block)'"},
        {4, "PresBooster.Motor.Kt = 0\n", "PresBooster.Motor.Kt <= 0. Must be positive, file '(memory block)'"},
        {4, "Park.Torque_max:\n\t0\n\t0\n\t-1000\n\t1000\n",
         "Brake.System 'HydIPB': park-brake torque -1000 Nm of row 3 must not be negative, key "
         "'Park.Torque_max', file '(memory block)'"},
        // the key named once (the text named it again)
        {4, "Park.Torque_max:\n\t0\n\t0\n",
         "Brake.System 'HydIPB' missing key. Please edit your brake parameter file!, key "
         "'Park.Torque_max', file '(memory block)'"},
    };
    for (auto &c : cases) {
        cfg.nWheels = c.nWheels;
        EXPECT_EQ(make(c.extra), nullptr) << c.extra;
        EXPECT_EQ(takeErrors(), std::vector<std::string>{c.message}) << c.extra;
    }
    cfg.nWheels = 4;
    cfg.BrakeKind = 2;
    EXPECT_EQ(make(), nullptr);
    EXPECT_EQ(takeErrors(), std::vector<std::string>{"Brake.System: Wrong Brake kind 'Hyd', 'Integrated "
                                                      "Power Brake' can only be used with 'HydBrake'"});
}

TEST_F(HydIPBTest, NoAllocationPerCycle)
{
    ASSERT_NE(ipb = make(), nullptr);
    if (!testAllocCountingWorks())
        GTEST_SKIP() << "allocation counting not available";
    byWire();
    sys.Pedal = 0.5;
    sys.p_trg = 30;
    TestAllocs = 0;
    TestCountAllocs = true;
    run(500);
    TestCountAllocs = false;
    EXPECT_EQ(TestAllocs.load(), 0);
}

} // namespace
