// Tests of the ESP hydraulic system "HydESP" on a four-wheel car: the static characteristics
// against the closed-form steady state of booster, master cylinder and fluid volumes; a table of
// valve commands that holds, lowers and actively raises one wheel's pressure while the
// pressures stay between zero and their source; the pump motor's run-up; bad parameters; no
// allocation per cycle.
#include "vehicle/brake/Brake_HydESP.h"

#include "core/dict/DataDict.h"
#include "core/num/LM.h"
#include "core/rt/Model.h"
#include "tests/common/AllocCount_TestUtil.h"
#include "tests/common/DictFreed_TestUtil.h"
#include "tests/vehicle/brake/BrakeHydESP_TestUtil.h"
#include "tests/vehicle/brake/BrakeHyd_TestUtil.h"
#include "vehicle/brake/Brake.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace {

class HydESPTest : public HydLogFixture {
  protected:
    void SetUp() override
    {
        HydLogFixture::SetUp();
        savedVehicle = Brake_Vehicle;
        Brake_Vehicle.HasESP = &hasESP;
        Brake_HydESP_ResetBooster();
        cfg.nWheels = 4;
        cfg.BrakeKind = BrakeKind_Hyd;
        cfg.BrakeKindName = "Hyd";
        cfg.SysKind = HydSysKind_HydESP;
    }
    void TearDown() override
    {
        Brake_HydESP_Delete(esp);
        Brake_HydESP_ResetBooster();
        Brake_HydESP_SetBoosterFct(nullptr, nullptr);
        Brake_Vehicle = savedVehicle;
        HydLogFixture::TearDown();
    }
    tHydESP *make(const std::string &extra = "")
    {
        return Brake_HydESP_New(info(hydParamsWith(hydESPParams(), extra)), &cfg, "Brake.System.Kind");
    }
    // n steps of 1 ms on sys.
    void run(int n)
    {
        for (int i = 0; i < n; i++)
            Brake_HydESP_Calc(esp, &sys, 0.001);
    }

    tBrakeVehicle savedVehicle{};
    unsigned char hasESP = 0;
    tHydBrakeCfgIF cfg{};
    tHydESP *esp = nullptr;
    tHydBrakeSys_IF sys{};
};

// Steady state below run-out: F = 5 * 1200 N * pedal; the fluid that leaves the master cylinder
// fills C = sum(1/stiffness) per bar, moving the piston against its spring, so
// p * (A * 1e5 + S * C / A) = F - Preload - S * PosCompBore.
double steadyPressure(double pedal)
{
    const double A = 4e-4, S = 10000, C = 2 / 30e6 + 2 / 60e6 + 2 / 50e6;
    return (5 * 300 * 4 * pedal - 20 - S * 0.001) / (A * 1e5 + S * C / A);
}

TEST_F(HydESPTest, StaticCharacteristicsAreTheSteadyState)
{
    ASSERT_NE(esp = make(), nullptr);
    EXPECT_EQ(hasESP, 1);
    ASSERT_NE(cfg.Ped2pMC, nullptr);
    EXPECT_EQ(cfg.Ped2pMC, esp->Ped2pMC);
    EXPECT_NEAR(LMEval(cfg.Ped2pMC, 0), 0, 1e-6);
    for (double pedal : {0.3, 0.5, 0.7}) {
        const double p = steadyPressure(pedal);
        EXPECT_NEAR(LMEval(cfg.Ped2pMC, pedal), p, 0.01 * p) << pedal;
        // Wheel pressure equals the master-cylinder pressure at rest; torque by hand.
        const double front = 0.8 * (p - 0.5) * 20e-4 * 0.13 * 1e5;
        const double rear = 0.8 * (p - 0.5) * 10e-4 * 0.12 * 1e5;
        EXPECT_NEAR(LMEval(cfg.Trq_stat[0], pedal), front, 0.01 * front);
        EXPECT_NEAR(LMEval(cfg.Trq_stat[1], pedal), front, 0.01 * front);
        EXPECT_NEAR(LMEval(cfg.Trq_stat[2], pedal), rear, 0.01 * rear);
        EXPECT_NEAR(LMEval(cfg.Trq_stat[3], pedal), rear, 0.01 * rear);
    }
    // Beyond run-out (pedal 0.805) the booster adds nothing: the curve flattens.
    const double slopeLow = LMEval(cfg.Ped2pMC, 0.6) - LMEval(cfg.Ped2pMC, 0.5);
    const double slopeHigh = LMEval(cfg.Ped2pMC, 1.0) - LMEval(cfg.Ped2pMC, 0.9);
    EXPECT_NEAR(slopeHigh, slopeLow / 5, 0.02 * slopeLow);
    // New leaves the model at rest.
    for (int w = 0; w < 4; w++)
        EXPECT_NEAR(esp->Cyl[w].p, 0, 0.01);
}

TEST_F(HydESPTest, PressureOnlyBeyondTheCompensationBore)
{
    ASSERT_NE(esp = make(), nullptr);
    sys.Pedal = 0.05; // 300 N booster force against 30 N at the bore: the piston moves
    Brake_HydESP_Calc(esp, &sys, 0.001);
    EXPECT_EQ(sys.pMC, 0);
    EXPECT_GT(sys.PistTravel, 0);
    EXPECT_LT(sys.PistTravel, 0.001);
    int n = 0;
    while (sys.PistTravel <= 0.001 && n < 10000) {
        EXPECT_EQ(sys.pMC, 0);
        Brake_HydESP_Calc(esp, &sys, 0.001), n++;
    }
    run(2000);
    EXPECT_GT(sys.pMC, 0);
    EXPECT_NEAR(sys.PedTravel, 4 * sys.PistTravel, 1e-12);
    EXPECT_NEAR(sys.PedFrc, 15, 1e-12);
}

// A table of valve commands over one run. FL (wheel 0) is in circuit 1 with RR in the "X"
// layout. Each phase lasts 0.4 s; every wheel pressure stays at or above zero and at or below
// the pressure of its source (the master cylinder, or with pilot valve closed and the pump
// running the relief pressure of the pilot's pressure-limiting valve).
TEST_F(HydESPTest, ValveCommandsHoldLowerAndRaiseOneWheel)
{
    ASSERT_NE(esp = make(), nullptr);
    enum { Hold, Follow, Dump, Raise };
    struct Phase {
        double pedal;
        std::vector<int> valves; // commanded to 1
        double pump;
        int flExpect;
    } phases[] = {
        {0.5, {}, 0, Follow},
        {0.7, {0}, 0, Hold},        // inlet FL closed: FL keeps its pressure
        {0.7, {0, 4}, 0, Dump},     // and its outlet open: FL empties into the accumulator
        {0.7, {}, 0, Follow},       // released: FL back at the master cylinder
        {0.0, {9, 11, 3}, 1, Raise}, // pilot 1 closed, suction 1 open, pump, RR held: FL builds up
    };
    double pMCMax = 0, flBefore = 0;
    for (const Phase &ph : phases) {
        std::fill(std::begin(sys.Valve), std::end(sys.Valve), 0.0);
        for (int v : ph.valves)
            sys.Valve[v] = 1;
        sys.Pedal = ph.pedal;
        sys.PumpCtrl = ph.pump;
        flBefore = esp->Cyl[0].p;
        const double source = ph.pump > 0 ? 150 + 1 : 0;
        for (int i = 0; i < 400; i++) {
            Brake_HydESP_Calc(esp, &sys, 0.001);
            pMCMax = std::max(pMCMax, sys.pMC);
            for (int w = 0; w < 4; w++) {
                ASSERT_GE(esp->Cyl[w].p, -1e-3) << "wheel " << w << " step " << i;
                ASSERT_LE(esp->Cyl[w].p, std::max(pMCMax + 0.5, source)) << "wheel " << w;
                ASSERT_GE(sys.pWB[w], 0.0);
            }
        }
        const double fl = esp->Cyl[0].p;
        switch (ph.flExpect) {
        case Follow:
            EXPECT_NEAR(fl, sys.pMC, 0.01 * sys.pMC) << ph.pedal;
            break;
        case Hold:
            EXPECT_NEAR(fl, flBefore, 0.5);
            EXPECT_GT(sys.pMC, flBefore + 10);
            EXPECT_NEAR(esp->Cyl[1].p, sys.pMC, 0.01 * sys.pMC); // the others follow
            break;
        case Dump:
            EXPECT_LT(fl, 6.0);
            EXPECT_GT(esp->LPA[1].v, 0);
            EXPECT_NEAR(esp->Cyl[3].p, sys.pMC, 0.01 * sys.pMC);
            break;
        case Raise:
            EXPECT_EQ(sys.pMC, 0);
            EXPECT_GT(fl, 20.0);
            EXPECT_NEAR(esp->Cyl[1].p, 0, 0.5); // circuit 0 released with the pedal
            EXPECT_GT(sys.Trq_WB[0], 0);
            break;
        }
    }
}

TEST_F(HydESPTest, IILayoutPutsTheFrontWheelsInCircuitZero)
{
    ASSERT_NE(esp = make("CircuitConfig = II\n"), nullptr);
    EXPECT_EQ(esp->Circuit[0][0], 0);
    EXPECT_EQ(esp->Circuit[0][1], 1);
    EXPECT_EQ(esp->Circuit[1][0], 2);
    EXPECT_EQ(esp->Circuit[1][1], 3);
}

// Pump run-up with time constant "Pump.Full", run-down with "Pump.Zero"; the generator voltage
// follows GenVmax * nPump.
TEST_F(HydESPTest, PumpMotorRunsUpAndDown)
{
    ASSERT_NE(esp = make(), nullptr);
    sys.PumpCtrl = 1;
    run(50); // one time constant
    EXPECT_NEAR(esp->Motor, 1 - std::pow(1 - 0.001 / 0.05, 50), 1e-12);
    EXPECT_NEAR(esp->nPump, esp->Motor * esp->qPumpMap / esp->qMax, 1e-12);
    EXPECT_NEAR(esp->nPump, 1 - std::exp(-1.0), 0.02);
    EXPECT_DOUBLE_EQ(sys.PuRetVolt, 8 * esp->nPump);
    const double m = esp->Motor;
    sys.PumpCtrl = 0;
    run(100);
    EXPECT_NEAR(esp->Motor, m * std::pow(1 - 0.001 / 0.1, 100), 1e-12);
}

TEST_F(HydESPTest, UseOfExternalMasterCylinderPressure)
{
    ASSERT_NE(esp = make(), nullptr);
    sys.Use_pMCInput = 1;
    sys.pMC_in = 50;
    Brake_HydESP_Calc(esp, &sys, 0.001);
    EXPECT_EQ(sys.pMC, 50);
    EXPECT_EQ(sys.Rel_SW, 1);
    run(2000);
    EXPECT_NEAR(esp->Cyl[0].p, 50, 0.5);
    sys.pMC_in = 0;
    Brake_HydESP_Calc(esp, &sys, 0.001);
    EXPECT_EQ(sys.pMC, 0);
    EXPECT_EQ(sys.Rel_SW, 0);
    EXPECT_EQ(esp->Travel, 0);
    // The balance restarted from 0 and holds only what left through the valves in this step.
    EXPECT_DOUBLE_EQ(esp->vMC, -(esp->PV[0].dVFilt + esp->SV[0].dVFilt) -
                                   (esp->PV[1].dVFilt + esp->SV[1].dVFilt));
}

TEST_F(HydESPTest, BadParametersAreRefusedWithTheirKey)
{
    struct {
        int nWheels, brakeKind;
        std::string extra, message;
    } cases[] = {
        {6, 1, "", "Brake.System 'HydESP' supports only 2-Axle-Vehicle"},
        {4, 2, "", "Brake.System: Wrong Brake kind 'Hyd', 'HydESP' can only be used with 'HydBrake'"},
        {4, 1, "CircuitConfig = Y\n", "Brake.System: Bad kind of brake circuit configuration, key 'CircuitConfig', file '(memory block)'"},
        {4, 1, "Pump.p63Prcnt = -1\n", "Brake: Pump.p63Prcnt must be superior to Pump.pEdge, file '(memory block)'"},
        {4, 1, "Pump.Full = 0\n", "Brake: Pump.Full must be greater than zero, file '(memory block)'"},
        {4, 1, "Pump.Zero = -1\n", "Brake: Pump.Zero must be greater than zero, file '(memory block)'"},
        {4, 1, "LowPresAcc.pMin = 6\n",
         "Brake: LowPresAcc.pMin must be lower than LowPresAcc.pMax, file '(memory block)'"},
        {4, 1, "BrakeCyl.RL.Radius = 0\n", "BrakeCyl.RL.Radius <= 0. Must be positive, file '(memory block)'"},
        {4, 1, "PedalBooster.Mode = external\n",
         "Brake: No external booster model available"},
        // the older refusals name their key and file too
        {4, 1, "MasterCyl.Area = 0\n",
         "Brake.System: Master cylinder piston area <= 0, key 'MasterCyl.Area', file '(memory block)'"},
        // a negative holding torque would drive the wheel
        {4, 1, "Park.Torque_max:\n\t0\n\t0\n\t-1200\n\t-1200\n",
         "Brake.System 'HydESP': park-brake torque -1200 Nm of row 3 must not be negative, key "
         "'Park.Torque_max', file '(memory block)'"},
        // the key named once (the texts named it again)
        {4, 1, "Park.Torque_max:\n\t0\n\t0\n\t1200\n\t1200\n\t1200\n",
         "Too many points for table, key 'Park.Torque_max', file '(memory block)'"},
        // a gradient that makes no map: the booster force would never move
        {4, 1,
         "PedalBooster.Mode = PressureGradient\nPedalBooster.pMax = 100\n"
         "PedalBooster.pGrad.Data:\n\t10 1\n\t5 2\n",
         "Brake.System HydESP: Can't create mapping, key 'PedalBooster.pGrad.Data', file '(memory "
         "block)'"},
    };
    for (auto &c : cases) {
        cfg.nWheels = c.nWheels;
        cfg.BrakeKind = c.brakeKind;
        EXPECT_EQ(make(c.extra), nullptr) << c.extra;
        EXPECT_EQ(takeErrors(), std::vector<std::string>{c.message});
        EXPECT_EQ(cfg.Ped2pMC, nullptr);
    }
    cfg.nWheels = 4;
    cfg.BrakeKind = 1;
    // A missing mandatory key is reported by the parameter layer with its name.
    std::string params = hydESPParams();
    params.erase(params.find("Pedal.Ratio = 4\n"), 16);
    EXPECT_EQ(Brake_HydESP_New(info(params), &cfg, "Brake.System.Kind"), nullptr);
    const std::vector<std::string> errs = takeErrors();
    ASSERT_EQ(errs.size(), 1u);
    EXPECT_NE(errs[0].find("Pedal.Ratio"), std::string::npos) << errs[0];
    // Fewer park brake torques than wheels: the defaults, said naming the key once.
    ASSERT_NE(esp = make("Park.Torque_max:\n\t0\n\t0\n"), nullptr);
    EXPECT_EQ(takeWarnings(), std::vector<std::string>{
                                  "Brake.System 'HydESP' missing key, using default values for "
                                  "park brake. Please edit your brake parameter file!, key "
                                  "'Park.Torque_max', file '(memory block)'"});
}

// The booster values replaced by their defaults, said by texts that name their key themselves:
// the file follows, the key is not named again.
TEST_F(HydESPTest, ReplacedBoosterValuesNameTheirKeyOnce)
{
    LogDefineWarnLimit(EC_Init, 20, -1); // more warnings than the test gives in one window
    const struct {
        std::string extra, warning;
    } booster[] = {
        {"PedalBooster.Amplify = 0\n", "PedalBooster.Amplify <= 0. Must be positive"},
        {"PedalBooster.AmplifyOpt = -1\n",
         "PedalBooster.AmplifyOpt < 0. Must be positive, Optional Booster Parameters will be ignored"},
        {"PedalBooster.RunOutOpt = 200\n",
         "PedalBooster.RunOutOpt must be positive and lower then PedalBooster.RunOut, Optional Booster "
         "Parameters will be ignored"},
        {"PedalBooster.Mode = TargetPressure\nPedalBooster.Delay = 0.1\nPedalBooster.Sign2Press = 1\n"
         "PedalBooster.relF = 10\nPedalBooster.63Prcnt = 0\n",
         "PedalBooster.63Prcnt must be > 0"},
    };
    for (const auto &b : booster) {
        SCOPED_TRACE(b.extra);
        Brake_HydESP_Delete(esp);
        ASSERT_NE(esp = make(b.extra), nullptr);
        EXPECT_EQ(takeWarnings(), std::vector<std::string>{b.warning + ", file '(memory block)'"});
    }
    LogDefineWarnLimit(EC_Init, 3, -1);
}

TEST_F(HydESPTest, ExternalBoosterHook)
{
    static double lastIn;
    Brake_HydESP_SetBoosterFct(
        [](void *data, tHydBrakeSys_IF *, double fIn, double) {
            lastIn = fIn;
            return *(double *)data;
        },
        &lastIn);
    lastIn = 0;
    ASSERT_NE(esp = make("PedalBooster.Mode = external\n"), nullptr);
    sys.Pedal = 0.25;
    Brake_HydESP_Calc(esp, &sys, 0.001);
    EXPECT_DOUBLE_EQ(lastIn, 0.25 * 300 * 4);
    EXPECT_DOUBLE_EQ(esp->BoosterF, 0.25 * 300 * 4); // the hook returned its input
}

// A target-pressure booster waits out its delay, then approaches Sign2Frc + PreloadFrc. Its
// force is one per process: the static characteristics (booster signal 1) leave it at the
// target, so the delay is seen from a reset state.
TEST_F(HydESPTest, TargetPressureBoosterDelayAndRise)
{
    ASSERT_NE(esp = make("PedalBooster.Mode = TargetPressure\nPedalBooster.Delay = 0.1\n"
                         "PedalBooster.Sign2Press = 10\nPedalBooster.relF = 50\n"
                         "PedalBooster.63Prcnt = 0.05\n"),
              nullptr);
    const double target = 10 * 4e-4 * 1e5 + 20; // Sign2Frc + PreloadFrc
    Brake_HydESP_Calc(esp, &sys, 0.001);
    EXPECT_NEAR(esp->BoosterF, target * (1 - 0.001 / 0.05), 0.01); // signal 0: decays
    Brake_HydESP_ResetBooster();
    sys.BooSignal = 1;
    run(100);
    EXPECT_EQ(esp->BoosterF, 0.0);
    run(1000);
    EXPECT_NEAR(esp->BoosterF, target, 0.01 * target);
    EXPECT_EQ(sys.Rel_SW, 0);
}

// Older files give a solenoid valve's transfer in two columns (command, opening); New widens
// them to the three-column form, the same openings at every pressure difference.
TEST_F(HydESPTest, TwoColumnTransferTablesAreWidened)
{
    ASSERT_NE(esp = make("BrakeCyl.Outlet.FL.SolV.Transfer.Data.Kind = Standard\n"
                         "BrakeCyl.Outlet.FL.SolV.Transfer.Data:\n\t0 0\n\t0.5 0.2\n\t1 1\n"),
                  nullptr);
    const tLinMap2D *t = esp->Out[0].Dyn->Transfer;
    for (double dp : {0.0, 500.0, 1000.0}) {
        EXPECT_NEAR(LM2DEval(t, dp, 0.5), 0.2, 1e-6) << dp;
        EXPECT_NEAR(LM2DEval(t, dp, 1.0), 1.0, 1e-6) << dp;
    }
    EXPECT_EQ(esp->Out[1].Dyn, esp->Out[0].Dyn); // the symmetric partner shares it

    EXPECT_EQ(make("Pilot.SolV.Transfer.Data.Kind = Standard\n"), nullptr);
    EXPECT_EQ(takeErrors(), std::vector<std::string>{"Brake: Missing key, key 'Pilot.SolV.Transfer.Data', file '(memory block)'"});
}

TEST_F(HydESPTest, QuantitiesWithThePumpFlowForDirectAccess)
{
    DDictInit();
    ASSERT_NE(esp = make(), nullptr);
    Brake_HydESP_DeclQuants(esp);
    for (const char *n : {"Brake.Hyd.Sys.ESP.nPump", "Brake.Hyd.Sys.ESP.Cyl_RR.v",
                          "Brake.Hyd.Sys.ESP.In_FL.alpha", "Brake.Hyd.Sys.ESP.SV_1.state",
                          "Brake.Hyd.Sys.ESP.IN_RL.q", "Brake.Hyd.Sys.ESP.OUT_FR.dp",
                          "Brake.Hyd.Sys.ESP.Pump.dp", "Brake.Hyd.Sys.ESP.LPA_1.p"})
        EXPECT_NE(DDictGetEntry(n), nullptr) << n;
    EXPECT_NE(esp->Pu_qEntry[0], nullptr);
    EXPECT_EQ(esp->Pu_qEntry[0], DDictGetEntry("Brake.Hyd.Sys.ESP.Pu_0.q"));
    Brake_HydESP_Delete(esp);
    esp = nullptr;
    DDictUninit();
}

// The end of the test run frees the system; its quantities stay in the dictionary for the next
// one and read 0 from then on, none of them the freed record.
TEST_F(HydESPTest, QuantitiesLeaveTheFreedSystem)
{
    DDictInit();
    ASSERT_NE(esp = make(), nullptr);
    Brake_HydESP_DeclQuants(esp);
    const std::vector<std::string> names = {"Brake.Hyd.Sys.ESP.nPump",      "Brake.Hyd.Sys.ESP.Att_1.v",
                                            "Brake.Hyd.Sys.ESP.In_FL.alpha", "Brake.Hyd.Sys.ESP.SV_1.state",
                                            "Brake.Hyd.Sys.ESP.Pu_0.q",      "Brake.Hyd.Sys.ESP.Pump.dp"};
    const std::vector<const void *> vars = entryVars(names);
    Brake_HydESP_Delete(esp);
    esp = nullptr;
    expectEntriesLeftTheFreed(names, vars);
    DDictUninit();
}

TEST_F(HydESPTest, NoAllocationPerCycle)
{
    ASSERT_NE(esp = make(), nullptr);
    if (!testAllocCountingWorks())
        GTEST_SKIP() << "allocation counting not available";
    sys.Pedal = 0.6;
    sys.PumpCtrl = 1;
    sys.Valve[0] = sys.Valve[5] = sys.Valve[9] = 1;
    TestAllocs = 0;
    TestCountAllocs = true;
    run(500);
    TestCountAllocs = false;
    EXPECT_EQ(TestAllocs.load(), 0);
}

} // namespace
