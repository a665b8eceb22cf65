// Tests of the air brake on the example tractor and semi-trailer (their data sets'
// comment blocks give the hand computations): the static characteristics made at creation, a
// pedal step through the start-up states to the wheels, the park brake, the trailer's brake
// system fed through the coupling head with its emergency braking on a broken supply line, the
// control unit's blending law against a hand computation, the refusals, and a cycle without
// allocations.
#include "vehicle/brake/AirBrake.h"

#include "core/expr/DVA.h"
#include "core/num/LM.h"
#include "tests/common/AllocCount_TestUtil.h"
#include "tests/vehicle/brake/BrakeFixture_TestUtil.h"
#include "vehicle/brake/Brake_Internal.h"
#include "vehicle/pneu/Pneu.h"
#include "vehicle/records/TireNo.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace {

constexpr double p0 = 101325.0;
const std::string Misc = std::string(VTX_SOURCE_DIR) + "/examples/Project/Data/Misc/";

// The example's disc brake at gauge pressure pg [Pa] on a chamber of area A [m^2]: push-rod
// stiffness 600000 N/m beyond 12 mm, return spring 10000 N/m, 0.80 x 15.6 x 0.175 m.
double serviceTorque(double pg, double A)
{
    const double x = (pg * A + 600000 * 0.012) / 610000;
    return 0.80 * 15.6 * 0.175 * 600000 * std::max(x - 0.012, 0.0);
}
// The spring's torque of a type 24/30 chamber with its spring chamber at p12 and the service
// chamber vented: spring rate 166719 N/m from 0.0194 x 5.5e5 N at 0.064 m.
double springTorque(double p12)
{
    const double A12 = 0.0194, kl = A12 * 5.5e5 / 0.064;
    const double x = (kl * 0.064 - (p12 - p0) * A12 + 600000 * 0.012) / (10000 + 600000 + kl);
    return 0.80 * 15.6 * 0.175 * 600000 * std::max(x - 0.012, 0.0);
}

class AirBrakeTest : public BrakeFixture {
  protected:
    void SetUp() override
    {
        BrakeFixture::SetUp();
        savedProject = SimCore.ProjectDir;
        savedMC = AppStartInfo.ModelCheck;
        savedTrucks = SimCore.VhclClass;
        SimCore.ProjectDir = const_cast<char *>(Project.c_str());
        SimCore.VhclClass = VhclClass_Truck;
        savedPneuIF = PneuIF;
        savedFinal = SimCore.RampUpFinal; // the start-up cycles clear it while a brake holds
        Env.AirPressure = 1.01325;
        Env.Temperature = 293.15;
        AirBrake_Vehicle = tAirBrakeVehicle{};
    }
    void TearDown() override
    {
        AirBrake_Delete(trailer);
        BrakeFixture::TearDown();
        SimCore.ProjectDir = savedProject;
        AppStartInfo.ModelCheck = savedMC;
        SimCore.VhclClass = savedTrucks;
        AirBrake_Vehicle = tAirBrakeVehicle{};
        PneuIF = savedPneuIF;
        SimCore.RampUpFinal = savedFinal;
        Pneu_ResetHooks(); // the air brake pointed them at the log and the dictionary
    }

    // A data set made of an example file with the brake kind keys in front and the sweep
    // shortened (the maps are checked on the example as it is shipped).
    std::string inlineExample(const char *file, const char *kinds, int reach = 400, int release = 300)
    {
        tInfo *inf = InfoNew();
        EXPECT_EQ(InfoRead(nullptr, inf, (Misc + file).c_str()), 0) << file;
        InfoDelKey(inf, "FileIdent");
        InfoSetInt(inf, "AirBrakeCU.TimeStepsToReachBrkPressure", reach);
        InfoSetInt(inf, "AirBrakeCU.TimeStepsToReleaseBrkPressure", release);
        int len = 0;
        char *text = InfoWriteMem(inf, &len);
        std::string s = std::string(kinds) + std::string(text, len);
        free(text);
        InfoDelete(inf);
        return s;
    }

    // The start-up as the core runs it: a few cycles of StartSim, the last start-up cycle, then
    // simulation.
    void start()
    {
        SimCore.State = SCState_StartSim;
        for (int k = 0; k < 20; k++) cycle();
        SimCore.State = SCState_StartLastCycle;
        cycle();
        SimCore.State = SCState_Simulate;
    }
    // One cycle of the tractor's brake, then the trailer's (fed from the same pedal).
    void cycle()
    {
        ASSERT_EQ(Brake_Calc(0.001), 0);
        if (trailer != nullptr) {
            trBrake.Pedal = Brake.Pedal;
            trBrake.T_env = Env.Temperature;
            ASSERT_EQ(AirBrake_Calc(trailer, &trBrake, 0.001), 0);
        }
    }
    void run(double seconds)
    {
        for (int k = 0; k < int(seconds * 1000 + 0.5); k++) cycle();
    }
    static double port(const char *sys, const char *comp, int port)
    {
        double V, p, T, rho;
        EXPECT_EQ(Pneu_GetPortState(sys, comp, port, &V, &p, &T, &rho), 0) << comp << port;
        return p;
    }

    tAirBrake *trailer = nullptr;
    tBrake trBrake{};
    tBrakeCfgIF trCfg{VhclClass_Trailer, 0, 4};

  private:
    const std::string Project = std::string(VTX_SOURCE_DIR) + "/examples/Project";
    char *savedProject = nullptr;
    unsigned char savedMC = 0;
    int savedTrucks = 0;
    tPneuIF savedPneuIF{};
    int savedFinal = 0;
};

// The example as shipped: the static characteristics of its comment block, made by running two
// private copies of the network to rest at 20 pedal values.
TEST_F(AirBrakeTest, ExampleTractorsStaticCharacteristics)
{
    ASSERT_EQ(Brake_New(info("Brake.Kind = Air\nBrake.System.FName = Tractor2Axle_AirBrake\n")), 0);
    tAirBrake *ab = static_cast<tAirBrake *>(brake.handle);
    const tAirBrakeSysCfgIF *cfg = AirBrake_SysIF(ab)->CfgIF;
    ASSERT_NE(cfg, nullptr);
    EXPECT_EQ(cfg->ALB_tz_Unloaded, -99999.0) << "no load valve";
    EXPECT_EQ(cfg->BrakeKind, 2);
    EXPECT_STREQ(cfg->BrakeKindName, "Air");
    // Full pedal, 7 bar gauge: 19141 Nm front, 23050 Nm rear; pedal 0.5 = 3.5 bar gauge. The
    // chambers stop within the hold bands of foot valve and relay valve (5000 Pa each; 0.028
    // Nm/Pa front, 0.033 Nm/Pa rear).
    EXPECT_NEAR(LMEval(cfg->Trq_stat_loaded[0], 1.0), 19141, 0.01 * 19141);
    EXPECT_NEAR(LMEval(cfg->Trq_stat_loaded[3], 1.0), 23050 - 0.033 * 5000, 0.033 * 5000 + 0.005 * 23050);
    const double front05 = serviceTorque(3.5e5, 0.0129);
    EXPECT_NEAR(front05, 9441, 1);
    EXPECT_NEAR(LMEval(cfg->Trq_stat_loaded[1], 9.0 / 19),
                serviceTorque(9.0 / 19 * 7e5 - 2500, 0.0129), 0.028 * 2500 + 0.005 * front05);
    EXPECT_NEAR(LMEval(cfg->Trq_stat_unloaded[0], 1.0), LMEval(cfg->Trq_stat_loaded[0], 1.0), 1.0)
        << "without a load valve both sweeps agree";
    // The inverse map: the front circuit's pressure for a torque.
    EXPECT_NEAR(LMEval(cfg->Trq2pFV[0], serviceTorque(7e5 * 12 / 19, 0.0129)), p0 + 7e5 * 12 / 19, 6000);
    EXPECT_NEAR(LMEval(cfg->Trq2pFV[1], serviceTorque(7e5 * 12 / 19, 0.0155)), p0 + 7e5 * 12 / 19, 6000);
    // The control unit shares the maps.
    EXPECT_EQ(AirBrake_CUIF(ab)->CfgIF->Trq_stat_loaded[2], cfg->Trq_stat_loaded[2]);
}

// A pedal step at pedal 0.5 reaches 3.5 bar gauge in every chamber (hold band 0.05 bar) and the
// torques of the hand computation at the wheels; before the last start-up cycle nothing reaches
// the interface, whatever the pedal.
TEST_F(AirBrakeTest, PedalStepReachesTheWheelsFromTheLastStartUpCycleOn)
{
    ASSERT_EQ(Brake_New(info(inlineExample("Tractor2Axle_AirBrake",
                                           "Brake.Kind = Air\nBrake.System.Kind = Airbrake\n"))),
              0);
    SimCore.State = SCState_Start;
    Brake.Pedal = 1.0;
    for (int k = 0; k < 50; k++) cycle();
    EXPECT_EQ(Brake.Trq_WB[0], 0.0);
    EXPECT_EQ(Brake.Trq_WB[3], 0.0);
    Brake.Pedal = 0.0;
    start();

    Brake.Pedal = 0.5;
    run(2.0);
    for (const char *c : {"FL", "FR"}) {
        const double p = port("Brake.Air.Sys", c, 1);
        EXPECT_NEAR(p - p0, 3.5e5, 5000 + 1500) << c;
    }
    for (int i : {0, 1}) {
        const double pg = port("Brake.Air.Sys", i == 0 ? "FL" : "FR", 1) - p0;
        EXPECT_NEAR(Brake.Trq_WB[i], serviceTorque(pg, 0.0129), 0.005 * Brake.Trq_WB[i]) << i;
        EXPECT_NEAR(Brake.Trq_WB[i], 9441, 0.02 * 9441) << i;
        EXPECT_EQ(wheel[i].Trq_Brake, Brake.Trq_tot[i]);
    }
    // Behind the relay valve: within both hold bands, 11397 Nm at 3.5 bar gauge.
    for (int i : {2, 3}) {
        const double pg = port("Brake.Air.Sys", i == 2 ? "RL" : "RR", 11) - p0;
        EXPECT_GE(pg, 3.5e5 - 10000 - 1500) << i;
        EXPECT_LE(pg, 3.5e5 + 1500) << i;
        EXPECT_NEAR(Brake.Trq_WB[i], serviceTorque(pg, 0.0155), 0.005 * Brake.Trq_WB[i]) << i;
        EXPECT_NEAR(Brake.Trq_WB[i], 11397, 0.04 * 11397) << i;
        EXPECT_EQ(Brake.Trq_PB[i], 0.0) << "the springs are held back";
    }
    const tAirBrakeSys_IF *sys = AirBrake_SysIF(static_cast<tAirBrake *>(brake.handle));
    EXPECT_NEAR(sys->pWB[0] * 1e5, port("Brake.Air.Sys", "FL", 1) - p0, 1e-6);
    EXPECT_NEAR(sys->p_FV.Front, port("Brake.Air.Sys", "FV", 22), 1e-9);

    Brake.Pedal = 0.0;
    run(3.0);
    for (int i = 0; i < 4; i++) EXPECT_LT(Brake.Trq_WB[i], 0.02 * 9441) << "released " << i;
}

// The access point BC between control unit and system: the plug-ins of the place run before
// and after its direct-access writes, and a write on "CU.Pedal" changes the pedal that the
// pneumatic system sees in the same cycle.
TEST_F(AirBrakeTest, DirectAccessAtTheBrakeControlPlace)
{
    ASSERT_EQ(Brake_New(info(inlineExample("Tractor2Axle_AirBrake",
                                           "Brake.Kind = Air\nBrake.System.Kind = Airbrake\n"))),
              0);
    start();
    static std::vector<std::string> calls;
    calls.clear();
    Brake_Vehicle.Plugins_CalcBefore = [](int place, double) {
        calls.push_back("before " + std::to_string(place));
    };
    Brake_Vehicle.Plugins_CalcAfter = [](int place, double) {
        calls.push_back("after " + std::to_string(place));
    };
    DVA_SetDeltaT(0.001);
    DVA_SetTime(1.0, 1);
    ASSERT_EQ(DVA_WriteRequest("Brake.Air.CU.Pedal", DVAMode_Value, 0, 0, 0, 0.5, nullptr), 0);
    Brake.Pedal = 0.0;
    cycle();
    DVA_ReleaseQuant("*");
    DVA_SetTime(0, 0);
    EXPECT_EQ(calls, (std::vector<std::string>{"before 4", "after 4"}));
    const tAirBrakeSys_IF *sys = AirBrake_SysIF(static_cast<tAirBrake *>(brake.handle));
    EXPECT_FLOAT_EQ(sys->Pedal, 0.5) << "the written pedal reached the system";
}

// Park brake applied: the spring line vents and the springs brake the rear wheels with the
// torque of their equilibrium; released again they let go.
TEST_F(AirBrakeTest, ParkBrakeAppliesTheRearSpringBrakes)
{
    ASSERT_EQ(Brake_New(info(inlineExample("Tractor2Axle_AirBrake",
                                           "Brake.Kind = Air\nBrake.System.Kind = Airbrake\n"))),
              0);
    start();
    run(2.0);
    EXPECT_EQ(Brake.Trq_PB[2], 0.0);
    Brake.Park = 1.0;
    run(5.0);
    for (int i : {2, 3}) {
        const double p12 = port("Brake.Air.Sys", i == 2 ? "RL" : "RR", 12);
        EXPECT_NEAR(Brake.Trq_PB[i], springTorque(p12), 0.01 * springTorque(p12)) << i;
        EXPECT_GT(Brake.Trq_PB[i], 0.85 * 14423) << i;
        EXPECT_EQ(Brake.Trq_tot[i], Brake.Trq_WB[i] + Brake.Trq_PB[i]);
    }
    EXPECT_EQ(Brake.Trq_PB[0], 0.0) << "no springs in front";
    Brake.Park = 0.0;
    run(3.0);
    EXPECT_EQ(Brake.Trq_PB[2], 0.0);
}

// The pair at rest, pedal and park lever released, started as the core starts it: StartSim
// goes on while a network brakes (its outputs not yet bound), so the start waits until the
// tractor's park line has charged (which lets the trailer valve vent the control line) and the
// springs are held back. The run then begins with the lines charged and no brake torque at t = 0
// nor later; an uncharged start had the semi-trailer braking some 440 Nm per wheel at t = 0.
TEST_F(AirBrakeTest, PairStartsChargedWithItsBrakesReleased)
{
    ASSERT_EQ(Brake_New(info("Brake.Kind = Air\nBrake.System.FName = Tractor2Axle_AirBrake\n")), 0);
    trailer = AirBrake_New(info("Brake.Kind = Air\nBrake.System.FName = SemiTrailer2Axle_AirBrake\n"),
                           &trCfg, "Brake.Kind");
    ASSERT_NE(trailer, nullptr);
    SimCore.State = SCState_StartSim;
    int cycles = 0;
    do {
        SimCore.RampUpFinal = 1; // as the core sets it before each ramp-up cycle
        cycle();
        ASSERT_LT(++cycles, 20000) << "the brakes never released";
    } while (SimCore.RampUpFinal == 0);
    EXPECT_GT(cycles, 100) << "an uncharged network brakes at first";
    // The park line charged, the control line vented, the trailer's spring chambers held back.
    EXPECT_GT(port("Brake.Air.Sys", "TV", 43) - p0, 5.5e5);
    EXPECT_LT(port("Brake.Air.Sys", "TV", 22) - p0, 5000.0);
    EXPECT_GT(port("Tr.Brake.Air.Sys", "RL", 12) - p0, 5.5e5);
    for (int w = 0; w < 4; w++) {
        EXPECT_EQ(Brake.Trq_WB[w], 0.0) << "torques stay off the interface before the last cycle";
        EXPECT_EQ(trBrake.Trq_WB[w], 0.0);
    }
    SimCore.State = SCState_StartLastCycle;
    cycle();
    SimCore.State = SCState_Simulate;
    for (int k = 0; k <= 1500; k++) {
        if (k > 0) cycle();
        for (int w = 0; w < 4; w++) {
            ASSERT_LE(trBrake.Trq_WB[w] + trBrake.Trq_PB[w], 0.01) << "trailer wheel " << w << ", " << k << " ms";
            ASSERT_LE(Brake.Trq_WB[w] + Brake.Trq_PB[w], 0.01) << "tractor wheel " << w << ", " << k << " ms";
        }
    }
}

// The tractor alone (nothing on its coupling head), with and without an environment model, and
// with its semi-trailer: started as the core starts it, every pressure and torque stays finite;
// the start ends with the supply line charged and the control line vented; pedal 0.5 gives the
// front chambers 3.5 bar gauge and the torques of the hand computation, whether a trailer draws
// on the lines or not, the closed control line following the rear circuit; released, all let
// go. Without an environment (its pressure and temperature 0) the standard atmosphere stands in:
// venting into 0 Pa at 0 K made the trailer valve's control line NaN as the park line charged.
TEST_F(AirBrakeTest, TractorBrakesAloneAsWithItsTrailer)
{
    const struct {
        const char *name;
        bool withTrailer;
        double airPressure; // [bar], 0: no environment model
        double temperature; // [K]
    } cases[] = {{"alone", false, 1.01325, 293.15},
                 {"alone without environment", false, 0.0, 0.0},
                 {"with its semi-trailer", true, 1.01325, 293.15}};
    const auto finite = [](const tBrake &b) {
        for (int w = 0; w < 4; w++)
            if (!std::isfinite(b.Trq_WB[w]) || !std::isfinite(b.Trq_PB[w])) return false;
        return true;
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Env.AirPressure = c.airPressure;
        Env.Temperature = c.temperature;
        ASSERT_EQ(Brake_New(info("Brake.Kind = Air\nBrake.System.FName = Tractor2Axle_AirBrake\n")), 0);
        if (c.withTrailer) {
            trailer = AirBrake_New(
                info("Brake.Kind = Air\nBrake.System.FName = SemiTrailer2Axle_AirBrake\n"), &trCfg,
                "Brake.Kind");
            ASSERT_NE(trailer, nullptr);
        }
        SimCore.State = SCState_StartSim;
        int cycles = 0;
        do {
            SimCore.RampUpFinal = 1;
            cycle();
            ASSERT_TRUE(std::isfinite(port("Brake.Air.Sys", "TV", 22))) << cycles << " ms";
            ASSERT_LT(++cycles, 20000) << "the brakes never released";
        } while (SimCore.RampUpFinal == 0);
        // The supply valve's opening shrinks as the line nears the supply (the control line's
        // release valve likewise near ambient): both lines approach their end slowly.
        const double p21 = port("Brake.Air.Sys", "TV", 21);
        EXPECT_GT(p21 - p0, 0.9 * 8.5e5) << "supply line charged";
        EXPECT_LE(p21, 951325 + 1.0) << "never above the supply";
        EXPECT_LT(port("Brake.Air.Sys", "TV", 22) - p0, 10000.0) << "control line vented";
        SimCore.State = SCState_StartLastCycle;
        cycle();
        SimCore.State = SCState_Simulate;

        Brake.Pedal = 0.5;
        for (int k = 0; k < 2000; k++) {
            cycle();
            ASSERT_TRUE(finite(Brake)) << k << " ms";
        }
        for (int i : {0, 1}) {
            const double pg = port("Brake.Air.Sys", i == 0 ? "FL" : "FR", 1) - p0;
            EXPECT_NEAR(pg, 3.5e5, 5000 + 1500) << i;
            EXPECT_NEAR(Brake.Trq_WB[i], serviceTorque(pg, 0.0129), 0.005 * Brake.Trq_WB[i]) << i;
        }
        for (int i : {2, 3}) {
            const double pg = port("Brake.Air.Sys", i == 2 ? "RL" : "RR", 11) - p0;
            EXPECT_NEAR(Brake.Trq_WB[i], serviceTorque(pg, 0.0155), 0.005 * Brake.Trq_WB[i]) << i;
            EXPECT_NEAR(Brake.Trq_WB[i], 11397, 0.04 * 11397) << i;
            EXPECT_EQ(Brake.Trq_PB[i], 0.0) << "the springs are held back " << i;
        }
        const double p42 = port("Brake.Air.Sys", "TV", 42), p22 = port("Brake.Air.Sys", "TV", 22);
        EXPECT_GE(p22, p42 - 5000 - 1500);
        EXPECT_LE(p22, p42 + 1500);

        Brake.Pedal = 0.0;
        for (int k = 0; k < 3000; k++) {
            cycle();
            ASSERT_TRUE(finite(Brake)) << k << " ms";
        }
        for (int i = 0; i < 4; i++) EXPECT_LT(Brake.Trq_WB[i], 0.02 * 9441) << "released " << i;
        EXPECT_LT(port("Brake.Air.Sys", "TV", 22) - p0, 10000.0);
        AirBrake_Delete(trailer); // before the tractor's, whose volumes it draws on
        trailer = nullptr;
        Brake_Delete();
    }
    Env.AirPressure = 1.01325;
    Env.Temperature = 293.15;
}

// A network that still holds the start says so to the front ends, and one deleted while it held
// the start holds no later one (a test run with no air brake after an aborted start would never
// leave its start-up cycles).
TEST_F(AirBrakeTest, ADeletedNetworkHoldsNoLaterStart)
{
    ASSERT_EQ(Brake_New(info("Brake.Kind = Air\nBrake.System.FName = Tractor2Axle_AirBrake\n")), 0);
    SimCore.State = SCState_StartSim;
    SimCore.RampUpFinal = 1;
    cycle();
    EXPECT_EQ(BrakeAirSys_StartHeld(), 1) << "an uncharged network brakes at first";
    EXPECT_EQ(SimCore.RampUpFinal, 0);
    Brake_Delete();
    EXPECT_EQ(BrakeAirSys_StartHeld(), 0);
}

// The semi-trailer's system, made after the tractor's, draws its air through the coupling head:
// its chambers reach the control line's pressure, which the tractor's trailer valve sets to the
// rear circuit's; a broken supply line vents its spring chambers and the springs brake.
TEST_F(AirBrakeTest, TrailerBrakesThroughTheCouplingHeadAndOnABrokenSupplyLine)
{
    ASSERT_EQ(Brake_New(info(inlineExample("Tractor2Axle_AirBrake",
                                           "Brake.Kind = Air\nBrake.System.Kind = Airbrake\n"))),
              0);
    trailer = AirBrake_New(info("Brake.Kind = Air\nBrake.System.FName = SemiTrailer2Axle_AirBrake\n"),
                           &trCfg, "Brake.Kind");
    ASSERT_NE(trailer, nullptr);
    AirBrake_DeclQuants(trailer);
    EXPECT_NE(DDictGetEntry("Tr.Brake.Air.Sys.Cpl.Supply.Pressure"), nullptr);
    EXPECT_NE(DDictGetEntry("Tr.Brake.Air.CU.Pedal"), nullptr);
    start();
    run(10.0); // the trailer's tank charges through the supply line
    EXPECT_NEAR(port("Tr.Brake.Air.Sys", "Tank", 1), 951325, 0.05 * 8.5e5);
    EXPECT_EQ(trBrake.Trq_PB[2], 0.0);

    Brake.Pedal = 0.5;
    run(3.0);
    const double p42 = port("Brake.Air.Sys", "TV", 42);
    EXPECT_NEAR(p42 - p0, 3.5e5, 0.03 * 3.5e5);
    // Within the hold bands of the trailer valve and the trailer's relay valve.
    for (const char *c : {"FL", "FR", "RL", "RR"}) {
        const double p = port("Tr.Brake.Air.Sys", c, c[0] == 'F' ? 1 : 11);
        EXPECT_GE(p, p42 - 10000 - 0.01 * (p42 - p0)) << c;
        EXPECT_LE(p, p42 + 0.01 * (p42 - p0)) << c;
    }
    for (int i = 0; i < 4; i++) EXPECT_NEAR(trBrake.Trq_WB[i], 11397, 0.05 * 11397) << i;

    Brake.Pedal = 0.0;
    run(3.0);
    tPneuVolume *line = PneuIF.TrailerSupplyVol;
    ASSERT_NE(line, nullptr);
    for (int k = 0; k < 8000; k++) {
        ASSERT_EQ(Brake_Calc(0.001), 0);
        line->p = p0; // the break at the coupling
        line->rho = p0 / (Pneu_R * line->T);
        trBrake.Pedal = 0.0;
        ASSERT_EQ(AirBrake_Calc(trailer, &trBrake, 0.001), 0);
    }
    for (int i : {2, 3}) {
        const double p12 = port("Tr.Brake.Air.Sys", i == 2 ? "RL" : "RR", 12);
        EXPECT_LT(p12 - p0, 0.1 * 5.5e5);
        EXPECT_NEAR(trBrake.Trq_PB[i], springTorque(p12), 0.01 * springTorque(p12)) << i;
        EXPECT_GT(trBrake.Trq_PB[i], 0.8 * 14423) << i;
    }
}

// The blending law of "AirBasic" on maps of its own: loaded 1000 Nm x pedal, unloaded 500 Nm x
// pedal, pressure = 1e5 Pa + 100 Pa/Nm x torque; four wheels, rates 100 and 200 1/s.
TEST_F(AirBrakeTest, ControlUnitBlendsAndCommandsTheFootValve)
{
    const tModelClassDesc *d = Model_Lookup(ModelClass_AirBrakeControl, "AirBasic");
    ASSERT_NE(d, nullptr);
    const float px[2] = {0, 1}, ty[2] = {0, 1000}, tu[2] = {0, 500}, tx[2] = {0, 1000},
                py[2] = {1e5f, 2e5f};
    tAirBrakeCUCfgIF cfg{};
    cfg.VehicleClassId = VhclClass_Truck;
    cfg.nWheels = 4;
    cfg.BrakeKind = 2;
    cfg.ALB_tz_Unloaded = 0.03;
    for (int i = 0; i < 4; i++) {
        cfg.Trq_stat_loaded[i] = LMInit(px, ty, 2, LM_FORM_BREAKPOINTS);
        cfg.Trq_stat_unloaded[i] = LMInit(px, tu, 2, LM_FORM_BREAKPOINTS);
    }
    cfg.Trq2pFV[0] = LMInit(tx, py, 2, LM_FORM_BREAKPOINTS);
    cfg.Trq2pFV[1] = LMInit(tx, py, 2, LM_FORM_BREAKPOINTS);
    auto New = Model_OpAs<void *(tInfo *, tAirBrakeCUCfgIF *, const char *)>(d->New);
    auto Calc = Model_OpAs<int(void *, tAirBrakeCU_IF *, double)>(d->Calc);
    auto Delete = Model_OpAs<void(void *)>(d->Delete);

    void *none = New(info(""), &cfg, "Brake.Control.Kind");
    ASSERT_NE(none, nullptr);
    tAirBrakeCU_IF cu{};
    ASSERT_EQ(Calc(none, &cu, 0.001), 0);
    EXPECT_EQ(cu.Valve.F_Inlet, -99999.0) << "no mode: the foot valve from the pedal";
    Delete(none);

    void *h = New(info("Brake.Control.Mode = Parallel\n"), &cfg, "Brake.Control.Kind");
    ASSERT_NE(h, nullptr);
    cu = tAirBrakeCU_IF{};
    cu.Pedal = 0.6;
    for (int i = 0; i < 4; i++) {
        cu.Trq_Reg_max[i] = 200;
        cu.Trq_Reg[i] = i < 2 ? 100 : 0; // front wheels regenerate
    }
    cu.qALBValve = 0.02; // below the unloaded position: the unloaded map gives the demand
    cu.p_FV.Front = 1.2e5;
    cu.p_FV.Rear = 1.9e5;
    cu.Valve.F_Outlet = 0.04;
    cu.Valve.R_Inlet = 0.5;
    cu.Valve.R_Outlet = 0.3;
    ASSERT_EQ(Calc(h, &cu, 0.001), 0);
    // Demand 500 x 0.6 = 300 Nm unloaded; regeneration target min(200, 0.5 x 300) = 150 Nm.
    for (int i = 0; i < 4; i++) EXPECT_DOUBLE_EQ(cu.Trq_Reg_trg[i], 150.0);
    // The friction error follows the loaded map: front 600 - 100, rear 600; pressure targets
    // 1e5 + 100 x 500 = 1.5e5 Pa and 1.6e5 Pa.
    const double b = 100 * 0.001, a = 1 - 200 * 0.001;
    // Front below its target: the outlet closes (0.04 a < 0.05), the inlet opens toward
    // (1.5e5 - 1.2e5) / 1e5 = 0.3.
    EXPECT_DOUBLE_EQ(cu.Valve.F_Outlet, 0.04 * a);
    EXPECT_DOUBLE_EQ(cu.Valve.F_Inlet, b * 0.3);
    // Rear above its target: the inlet closes (0.5 a = 0.4, not below 0.05): the outlet holds.
    EXPECT_DOUBLE_EQ(cu.Valve.R_Inlet, 0.5 * a);
    EXPECT_DOUBLE_EQ(cu.Valve.R_Outlet, 0.3);
    // Once the inlet is nearly shut the outlet vents toward (p - ambient) / dpMax.
    cu.Valve.R_Inlet = 0.01;
    ASSERT_EQ(Calc(h, &cu, 0.001), 0);
    EXPECT_DOUBLE_EQ(cu.Valve.R_Outlet, (1 - b) * 0.3 + b * (1.9e5 - 101325) / 1e5);
    // Loaded (above the unloaded position): the demand is the loaded map's.
    cu.qALBValve = 0.05;
    ASSERT_EQ(Calc(h, &cu, 0.001), 0);
    EXPECT_DOUBLE_EQ(cu.Trq_Reg_trg[0], 200.0) << "min(200, 0.5 x 600)";
    Delete(h);
    for (int i = 0; i < 4; i++) {
        LMDelete(cfg.Trq_stat_loaded[i]);
        LMDelete(cfg.Trq_stat_unloaded[i]);
    }
    LMDelete(cfg.Trq2pFV[0]);
    LMDelete(cfg.Trq2pFV[1]);
}

// The end of the test run frees the brake and its control unit; their quantities stay in the
// dictionary for the next one and read 0 from then on, none of them the freed records: the
// control unit's interface and the blending unit's record and buffers.
TEST_F(AirBrakeTest, QuantitiesLeaveTheFreedBrake)
{
    tBrakeCfgIF tractor{VhclClass_Truck, 0, 4};
    tAirBrake *ab =
        AirBrake_New(info(inlineExample("Tractor2Axle_AirBrake",
                                        "Brake.Kind = Air\nBrake.System.Kind = Airbrake\n", 1, 1)),
                     &tractor, "Brake.Kind");
    ASSERT_NE(ab, nullptr);
    AirBrake_DeclQuants(ab);
    const std::vector<std::string> brake = {"Brake.Air.CU.Pedal", "Brake.Air.CU.Park"};
    const std::vector<const void *> brakeVars = entryVars(brake);
    AirBrake_Delete(ab);
    expectEntriesLeftTheFreed(brake, brakeVars);

    const tModelClassDesc *d = Model_Lookup(ModelClass_AirBrakeControl, "AirBasic");
    ASSERT_NE(d, nullptr);
    const float x[2] = {0, 1}, y[2] = {0, 1000};
    tAirBrakeCUCfgIF cfg{};
    cfg.VehicleClassId = VhclClass_Truck;
    cfg.nWheels = 4;
    cfg.BrakeKind = BrakeKind_Air;
    for (int i = 0; i < 4; i++)
        cfg.Trq_stat_loaded[i] = cfg.Trq_stat_unloaded[i] = LMInit(x, y, 2, LM_FORM_BREAKPOINTS);
    cfg.Trq2pFV[0] = cfg.Trq2pFV[1] = cfg.Trq_stat_loaded[0];
    void *h = Model_OpAs<void *(tInfo *, tAirBrakeCUCfgIF *, const char *)>(d->New)(
        info("Brake.Control.Mode = Parallel\n"), &cfg, "Brake.Control.Kind");
    ASSERT_NE(h, nullptr);
    d->DeclQuants(h);
    std::vector<std::string> unit = {"Brake.Air.CU.Basic.p_trg0", "Brake.Air.CU.Basic.p_trg1"};
    for (int i = 0; i < 4; i++)
        for (const char *q : {"regCover_", "desiredTrq_", "dTrq_"})
            unit.push_back(std::string("Brake.Air.CU.Basic.") + q +
                           Vehicle_TireNo_StrC(VhclClass_Truck, i));
    const std::vector<const void *> unitVars = entryVars(unit);
    Model_OpAs<void(void *)>(d->Delete)(h);
    expectEntriesLeftTheFreed(unit, unitVars);
    for (int i = 0; i < 4; i++) LMDelete(cfg.Trq_stat_loaded[i]);
}

TEST_F(AirBrakeTest, RefusalsNameTheirReason)
{
    const std::string tractor = inlineExample("Tractor2Axle_AirBrake", "Brake.Kind = Air\nBrake.System.Kind = Airbrake\n", 1, 1);
    const std::string trailerSys = inlineExample("SemiTrailer2Axle_AirBrake", "Brake.Kind = Air\nBrake.System.Kind = TrAirbrake\n");
    struct tCase {
        const char *what;
        std::string text;
        tBrakeCfgIF cfg;
        std::string report;
    };
    const tCase cases[] = {
        {"truck system in a car", tractor, {VhclClass_Car, 0, 4},
         "1: Brake.System: Brake class (Truck) does not match Vehicle class (Car)"},
        {"more than 8 wheels", tractor, {VhclClass_Truck, 0, 10},
         "1: Brake.System: Brake class (Truck) does not support more than 8 wheels"},
        {"trailer system in a truck", trailerSys, {VhclClass_Truck, 0, 4},
         "1: Brake.System: Brake class (Truck) does not match Vehicle class (Truck)"},
        {"third trailer", trailerSys, {VhclClass_Trailer, 2, 4},
         "1: AirBrake not supported for more than two trailers. AirBrake found in Trailer 3."},
        {"trailer without a towing valve", trailerSys, {VhclClass_Trailer, 0, 4},
         "1: Tr.Brake.Air.Sys - Trailer: No 'TrailerValve' available!"},
        {"the second trailer's network", trailerSys, {VhclClass_Trailer, 1, 4},
         "1: Tr2.Brake.Air.Sys - Trailer: No 'TrailerValve' available!"},
        {"unknown control unit", tractor + "Brake.Control.Kind = HydBasic\n", {VhclClass_Truck, 0, 4},
         "1: Brake.Control: Unknown kind 'HydBasic', version 0"},
        {"unknown system", "Brake.Kind = Air\nBrake.System.Kind = Pneumatic\n", {VhclClass_Truck, 0, 4},
         "1: Brake.System: Unknown kind 'Pneumatic', version 0"},
    };
    for (const tCase &c : cases) {
        SCOPED_TRACE(c.what);
        tBrakeCfgIF cfg = c.cfg;
        EXPECT_EQ(AirBrake_New(info(c.text), &cfg, "Brake.Kind"), nullptr);
        const std::vector<std::string> r = takeReports();
        EXPECT_TRUE(anyReportHas(r, c.report)) << testing::PrintToString(r);
    }
    // The system refuses any brake kind but the air brake's.
    tAirBrakeSysCfgIF cfg{VhclClass_Trailer, 0, 4, 1, "Hyd", {}, {}, {}, 0};
    EXPECT_EQ(TrBrake_Airbrake_New(info(trailerSys), &cfg, "Brake.System.Kind"), nullptr);
    EXPECT_EQ(takeReports(), std::vector<std::string>{"1: Brake.System: Wrong Brake kind '1', 'Airbrake' can only be used with 'AirBrake'"});
}

// A system served from outside gives its static torques as tables "Brake.System.Wheel.<i>.Trq_stat":
// the same characteristic for the loaded and the unloaded maps; wheels without a table get none.
TEST_F(AirBrakeTest, StaticTorquesOfASystemServedFromOutside)
{
    tAirBrakeSysCfgIF cfg{};
    ASSERT_EQ(AirBrakeSystem_GetCfgOutIF(info("Brake.System.Wheel.2.Trq_stat:\n\t0 0\n\t0.5 4000\n\t1 9000\n"),
                                         &cfg, "Outside"),
              0);
    ASSERT_NE(cfg.Trq_stat_loaded[2], nullptr);
    ASSERT_NE(cfg.Trq_stat_unloaded[2], nullptr);
    EXPECT_NE(cfg.Trq_stat_loaded[2], cfg.Trq_stat_unloaded[2]) << "two maps";
    EXPECT_DOUBLE_EQ(LMEval(cfg.Trq_stat_loaded[2], 0.75), 6500.0);
    EXPECT_DOUBLE_EQ(LMEval(cfg.Trq_stat_unloaded[2], 0.25), 2000.0);
    EXPECT_EQ(cfg.Trq_stat_loaded[0], nullptr);
    LMDelete(cfg.Trq_stat_loaded[2]);
    LMDelete(cfg.Trq_stat_unloaded[2]);
    tAirBrakeSysCfgIF bad{};
    EXPECT_EQ(AirBrakeSystem_GetCfgOutIF(info("Brake.System.Wheel.1.Trq_stat:\n\t0 0\n\t0.5 4000\n\t0.2 9000\n"),
                                         &bad, "Outside"),
              -1);
    EXPECT_EQ(takeReports(), std::vector<std::string>{"1: Brake.System Outside: Can't initalize static brake "
                                                      "torque map for Tire 1 'Brake.System.Wheel.1.Trq_stat', file '(memory block)'"});
}

TEST_F(AirBrakeTest, ModelCheckRunsAreRefusedEveryCycle)
{
    ASSERT_EQ(Brake_New(info(inlineExample("Tractor2Axle_AirBrake",
                                           "Brake.Kind = Air\nBrake.System.Kind = Airbrake\n", 1, 1))),
              0);
    AppStartInfo.ModelCheck = 1;
    EXPECT_EQ(Brake_Calc(0.001), -1);
    EXPECT_EQ(Brake_Calc(0.001), -1);
    EXPECT_EQ(takeReports(), (std::vector<std::string>{"0: Model Check not possible for AirBrake.",
                                                       "0: Model Check not possible for AirBrake."}));
}

// The load signal of a truck is the mean height of its rear wheels, every cycle.
TEST_F(AirBrakeTest, LoadSignalIsTheRearWheelsMeanHeight)
{
    ASSERT_EQ(Brake_New(info(inlineExample("Tractor2Axle_AirBrake",
                                           "Brake.Kind = Air\nBrake.System.Kind = Airbrake\n", 1, 1))),
              0);
    double rl[3] = {0, 0, 0.48}, rr[3] = {0, 0, 0.52};
    AirBrake_Vehicle.WheelPos[2] = rl;
    AirBrake_Vehicle.WheelPos[3] = rr;
    ASSERT_EQ(Brake_Calc(0.001), 0);
    const tAirBrakeSys_IF *sys = AirBrake_SysIF(static_cast<tAirBrake *>(brake.handle));
    EXPECT_DOUBLE_EQ(sys->qALBValve, 0.5);
    rr[2] = 0.60;
    ASSERT_EQ(Brake_Calc(0.001), 0);
    EXPECT_DOUBLE_EQ(sys->qALBValve, 0.54);
    EXPECT_DOUBLE_EQ(AirBrake_CUIF(static_cast<tAirBrake *>(brake.handle))->qALBValve, 0.5)
        << "the control unit sees the last cycle's";
}

// With "Brake.System.Parallelization" the network runs in a job of its own on a copy of the
// interface: its torques are those of the direct run one cycle later (the control unit without
// blending hands the pedal through, so both runs see the same inputs). A job of the control unit
// returns only its outputs, of which the system uses the foot-valve marker, the same every
// cycle: the pedal reaches the system as without the job.
TEST_F(AirBrakeTest, JobsDelayTheTorquesByOneCycle)
{
    const std::string base = inlineExample("Tractor2Axle_AirBrake",
                                           "Brake.Kind = Air\nBrake.System.Kind = Airbrake\n", 1, 1);
    auto trace = [&](const char *jobs) {
        std::vector<double> trq;
        EXPECT_EQ(Brake_New(info(base + jobs)), 0) << jobs;
        start();
        Brake.Pedal = 0.6;
        for (int k = 0; k < 300; k++) {
            cycle();
            trq.push_back(Brake.Trq_WB[0]);
        }
        Brake_Delete();
        return trq;
    };
    const std::vector<double> direct = trace("");
    const std::vector<double> sysJob =
        trace("Brake.System.Parallelization = 1\nBrake.System.Parallelization.Timeout = -1\n");
    const std::vector<double> cuJob =
        trace("Brake.Control.Parallelization = 1\nBrake.Control.Parallelization.Timeout = -1\n");
    EXPECT_GT(direct.back(), 5000.0) << "the chambers fill within 0.3 s";
    for (size_t k = 1; k < direct.size(); k++) {
        EXPECT_EQ(sysJob[k], direct[k - 1]) << k;
        EXPECT_EQ(cuJob[k], direct[k]) << k;
    }
}

// Front end, air kind, control unit and both networks: the cycle allocates nothing.
TEST_F(AirBrakeTest, CycleAllocatesNothing)
{
    if (!testAllocCountingWorks()) GTEST_SKIP() << "another operator new is in use";
    ASSERT_EQ(Brake_New(info(inlineExample("Tractor2Axle_AirBrake",
                                           "Brake.Kind = Air\nBrake.System.Kind = Airbrake\n", 1, 1))),
              0);
    trailer = AirBrake_New(info(inlineExample("SemiTrailer2Axle_AirBrake",
                                              "Brake.Kind = Air\nBrake.System.Kind = TrAirbrake\n")),
                           &trCfg, "Brake.Kind");
    ASSERT_NE(trailer, nullptr);
    start();
    TestAllocs = 0;
    TestCountAllocs = true;
    for (int k = 0; k < 200; k++) {
        Brake.Pedal = k / 200.0;
        cycle();
    }
    TestCountAllocs = false;
    EXPECT_EQ(TestAllocs.load(), 0);
}

} // namespace
