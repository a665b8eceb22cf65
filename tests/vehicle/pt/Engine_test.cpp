// The engine kinds "Linear", "DVA", "Sherpa" and "Mapping" built by the engine wrapper from a
// data set and stepped through it: the torque (and the Mapping kind's fuel flow) against their
// equations computed here by hand (the load's torque with the speed limits of the speed range,
// the zero-load curve, the torque written from outside, the torque with the ignition off, the
// fade to zero within 2 rpm of standstill and the sign of the speed, the blend of drag and
// full-load curves), their inertia, what they hand to the configuration, and the data they
// refuse with their messages.
#include "tests/vehicle/pt/PT_TestUtil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace {

constexpr double Rpm = 0.104719755; // rad/s per rpm

class EngineTest : public PTFixture {
  protected:
    void TearDown() override
    {
        Engine_Delete(0);
        PTFixture::TearDown();
    }

    // The engine of the data set text: Engine_New's result.
    int build(const std::string &text) { return Engine_New(info(text), 0); }

    // One step at speed rotv [rad/s] with the ignition and load given: the engine's torque.
    static double torque(double rotv, int ignition, double load, double fuelLevel = 50)
    {
        tPTEngineIF &e = PowerTrain.Engine;
        e.rotv = rotv;
        e.Ignition = ignition;
        e.Load = load;
        e.FuelLevel = fuelLevel;
        EXPECT_EQ(Engine_Calc(Dt, 0), 0);
        return e.Trq;
    }

    // Within 2 rpm (0.2094 rad/s) of standstill the torque fades with half a cosine wave.
    static double fade(double rotv)
    {
        const double a = std::fabs(rotv);
        return a >= 0.20943951 ? 1.0 : 0.5 * (1 - std::cos(M_PI * a / 0.20943951));
    }
};

const char *const LinearEngine = "PowerTrain.Engine.Kind = Linear\n"
                                 "PowerTrain.Engine.I = 0.2\n"
                                 "PowerTrain.Engine.PowerRatio = 200\n"
                                 "PowerTrain.Engine.SpeedRange = 1000 6000\n"
                                 "PowerTrain.Engine.nIdle = 900\n"
                                 "PowerTrain.Engine.TrqKl15Off = -50\n"
                                 "PowerTrain.Engine.Crankshaft.Orientation = x-axis\n"
                                 "PowerTrain.Engine.Bdy.mass = 0\n"
                                 "PowerTrain.Engine.Tank.Bdy.mass = 0\n";

// The Linear engine between 1000 and 6000 rpm with 200 Nm at full load: the load's share of
// it in the speed range, falling to -90 Nm at standstill below it and by a tenth of itself per
// rpm above it; with no load (or an empty tank) 10 Nm at the lower limit falling by 100 Nm over
// the range, and below it by 100 Nm down to standstill; -50 Nm with the ignition off. A
// negative speed turns the torque round, and within 2 rpm of standstill it fades to 0.
TEST_F(EngineTest, LinearFollowsItsLoadAndItsSpeedRange)
{
    ASSERT_EQ(build(LinearEngine), 0) << joined(Reports);
    const double nMin = 1000 * Rpm, nMax = 6000 * Rpm;
    const struct {
        double rotv, load, fuel;
        int ignition;
        double T; // by hand
    } cases[] = {
        {300, 0.5, 50, 1, 100},
        {300, 1.0, 50, 1, 200},
        {50, 0.5, 50, 1, 100 + (90 + 100) / nMin * (50 - nMin)},
        {700, 0.5, 50, 1, 100 - 100 / 10.4719755 * (700 - nMax)},
        {300, 0.0, 50, 1, 10 - 100 * (300 - nMin) / (nMax - nMin)},
        {50, 0.0, 50, 1, 10 - 100 * (nMin - 50) / nMin},
        {300, 0.5, 0, 1, 10 - 100 * (300 - nMin) / (nMax - nMin)}, // empty tank
        {300, 0.5, 50, 0, -50},
        {-300, 0.0, 50, 0, 50},  // turning backwards, ignition off: the drag turns round
        {0.1, 0.5, 50, 1, 100 + (90 + 100) / nMin * (0.1 - nMin)},
        {0.0, 0.5, 50, 1, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.rotv) + " rad/s, load " + std::to_string(c.load));
        EXPECT_NEAR(torque(c.rotv, c.ignition, c.load, c.fuel), c.T * fade(c.rotv), 1e-9);
        EXPECT_EQ(PowerTrain.Engine.Inert, 0.2);
    }
    // What it hands to the configuration: stalling speed (the lower limit by default), the
    // upper limit, the idle speed, and the crankshaft along the vehicle's x axis.
    const tPTEngineCfgIF &cfg = *PowerTrain.Engine.CfgIF;
    EXPECT_NEAR(cfg.rotv_off, nMin, 1e-9);
    EXPECT_NEAR(cfg.rotv_max, nMax, 1e-9);
    EXPECT_NEAR(cfg.rotv_idle, 900 * Rpm, 1e-9);
    EXPECT_EQ(cfg.CrankAxis[0], 1.0);
    EXPECT_EQ(cfg.CrankAxis[1], 0.0);
    EXPECT_EQ(cfg.CrankAxis[2], 0.0);
    EXPECT_TRUE(Reports.empty()) << joined(Reports);
}

// Data the Linear engine refuses, each with its message: a speed range that does not rise, a
// torque with the ignition off that is not negative, a missing power ratio, an idle speed above
// the speed range.
TEST_F(EngineTest, LinearRefusesBadData)
{
    const struct {
        const char *key, *value, *message;
    } cases[] = {
        {"PowerTrain.Engine.SpeedRange", "6000 1000",
         "Wrong SpeedRange boundary (rotv_Min=6000.0rpm, rotv_Max=1000.0rpm)"},
        {"PowerTrain.Engine.TrqKl15Off", "20",
         "Engine torque for Kl15 off has to be negative ('PowerTrain.Engine.TrqKl15Off'), file "
         "'(memory block)'"},
        {"PowerTrain.Engine.PowerRatio", nullptr, "PowerTrain.Engine.PowerRatio"},
        // an idle the engine never reaches: the car waited for its start state 60 s
        {"PowerTrain.Engine.nIdle", "6500",
         "Value '6500' is above 6000 rpm, the upper end of the engine's SpeedRange, key "
         "'PowerTrain.Engine.nIdle', file '(memory block)'"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.key);
        Reports.clear();
        tInfo *inf = info(LinearEngine);
        if (c.value != nullptr)
            InfoSetStr(inf, c.key, c.value);
        else
            InfoDelKey(inf, c.key);
        EXPECT_LT(Engine_New(inf, 0), 0);
        EXPECT_TRUE(anyReportHas(Reports, c.message)) << joined(Reports);
        Engine_Delete(0);
    }
    Reports.clear();
}

// The DVA and Sherpa engines give the torque written into their quantity ("PT.Engine.DVA.Trq",
// which direct variable access may write in the vehicle-control phase, and
// "PT.Engine.Sherpa.Trq") while the ignition is on, and their torque for the ignition off
// (-80 Nm by default) when it is off; the fade at standstill and the sign of the speed as the
// other kinds. Their configuration comes from the standard engine keys; deleted, the quantity
// is bound to a placeholder.
TEST_F(EngineTest, OutsideTorqueKindsGiveTheirQuantity)
{
    const struct {
        const char *kind, *quantity;
        tDDictPlace place;
    } kinds[] = {{"DVA", "PT.Engine.DVA.Trq", DDictPlace_VC},
                 {"Sherpa", "PT.Engine.Sherpa.Trq", DDictPlace_None}};
    for (const auto &k : kinds) {
        SCOPED_TRACE(k.kind);
        ASSERT_EQ(build(std::string("PowerTrain.Engine.Kind = ") + k.kind +
                        "\nPowerTrain.Engine.I = 0.12\nPowerTrain.Engine.rotv_idle = 750\n"
                        "PowerTrain.Engine.Tank.Bdy.mass = 0\n"),
                  0)
            << joined(Reports);
        tDDictEntry *e = DDictGetEntry(k.quantity);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->DVAPlace, k.place);
        double *trq = static_cast<double *>(e->Var);
        *trq = 150;
        EXPECT_EQ(torque(300, 1, 0.0), 150) << "the load does not matter";
        EXPECT_EQ(PowerTrain.Engine.Inert, 0.12);
        EXPECT_EQ(torque(-300, 1, 1.0), -150);
        EXPECT_NEAR(torque(0.05, 1, 1.0), 150 * fade(0.05), 1e-9);
        EXPECT_EQ(torque(300, 0, 1.0), -80) << "ignition off";
        EXPECT_NEAR(PowerTrain.Engine.CfgIF->rotv_idle, 750 * Rpm, 1e-9);
        Engine_Delete(0);
        e = DDictGetEntry(k.quantity);
        ASSERT_NE(e, nullptr);
        EXPECT_NE(e->Var, static_cast<void *>(trq)) << "bound to the placeholder";
        EXPECT_EQ(e->DVAPlace, k.place);
    }
    EXPECT_TRUE(Reports.empty()) << joined(Reports);
}

const char *const MappingEngine = "PowerTrain.Engine.Kind = Mapping\n"
                                  "PowerTrain.Engine.I = 0.15\n"
                                  "PowerTrain.Engine.nIdle = 1200\n"
                                  "PowerTrain.Engine.rotvOff = 900\n"
                                  "PowerTrain.Engine.FuelDensity = 0.8\n"
                                  "PowerTrain.Engine.Mapping.Kind = DragFullLoad\n"
                                  "PowerTrain.Engine.Exponent = 1\n"
                                  "PowerTrain.Engine.FullLoadPower:\n\t1000 100\n\t3000 200\n\t3100 196\n\t6900 0\n"
                                  "PowerTrain.Engine.DragPower:\n\t1000 -10\n\t6900 -39.5\n"
                                  "PowerTrain.Engine.FuelConsume = 1\n"
                                  "PowerTrain.Engine.FuelMap.Data:\n"
                                  "\t1000 0 320\n\t1000 100 270\n\t1000 200 220\n"
                                  "\t3000 0 360\n\t3000 100 310\n\t3000 200 260\n"
                                  "\t5000 0 400\n\t5000 100 350\n\t5000 200 300\n"
                                  "PowerTrain.Engine.Crankshaft.Orientation = x-axis\n"
                                  "PowerTrain.Engine.Bdy.mass = 0\n"
                                  "PowerTrain.Engine.Tank.Bdy.mass = 0\n";

// The Mapping engine's full-load torque by hand: 100 Nm at 1000 rpm, 200 Nm at 3000 rpm, 196 Nm
// at 3100 rpm, 0 at 6900 rpm, straight between.
double MappingFullLoad(double rpm)
{
    return rpm < 3000   ? 100 + 0.05 * (rpm - 1000)
           : rpm < 3100 ? 200 - 0.04 * (rpm - 3000)
                        : 196 - 196 * (rpm - 3100) / 3800;
}

// The Mapping engine with a torque map blended from a drag and a full-load curve (exponent 1)
// and a map of the specific consumption over speed and torque, whose every point has its value
// by hand: T = drag(n) + load (full(n) - drag(n)), with full 100 Nm at 1000 rpm, 200 Nm at
// 3000 rpm, 196 Nm at 3100 rpm and 0 at 6900 rpm, straight between, and drag -10 Nm falling by
// 5 Nm per 1000 rpm (the map's 60 speed points lie 100 rpm apart, on the bends); be = 300 + 0.02
// n[rpm] - 0.5 T[Nm] g/kWh, below zero torque falling from its value at 0 to none at the drag
// curve; the fuel flow |P| be / ρ. The engine is stepped along a speed ramp that creeps through
// many grid cells of both maps and over their bends, with load steps, full and zero load and a
// stall below its stalling speed: its kept map cells must give every point's own value.
TEST_F(EngineTest, MappingFollowsItsTorqueAndFuelMaps)
{
    ASSERT_EQ(build(MappingEngine), 0) << joined(Reports);
    const auto full = MappingFullLoad;
    auto drag = [](double rpm) { return -10 - 0.005 * (rpm - 1000); };
    auto be = [](double rpm, double T) { return 300 + 0.02 * rpm - 0.5 * T; };
    int steps = 0;
    for (double rpm = 1100; rpm < 4900; rpm += 7.3, steps++) {
        // load in steps of a tenth every 40 steps, full load and no load among them
        const double load = (steps / 40) % 11 / 10.0;
        SCOPED_TRACE(std::to_string(rpm) + " rpm, load " + std::to_string(load));
        const double T = drag(rpm) + load * (full(rpm) - drag(rpm));
        ASSERT_NEAR(torque(rpm * Rpm, 1, load), T, 2e-3);
        // below zero torque the consumption at zero torque falls to nothing at the drag curve
        const double bT = T >= 0 ? be(rpm, T) : be(rpm, 0) * (1 - T / drag(rpm));
        const double flow = std::fabs(T) * rpm * Rpm / 1000 * bT / 3600 / 1000 / 0.8;
        ASSERT_NEAR(PowerTrain.Engine.FuelFlow, flow, 1e-9 + 1e-5 * flow);
    }
    EXPECT_GT(steps, 500);
    EXPECT_NEAR(torque(3050 * Rpm, 1, 0.5), 0.5 * (198 - 20.25), 2e-3);
    EXPECT_GT(PowerTrain.Engine.FuelFlow, 0);
    torque(850 * Rpm, 1, 0.5);
    EXPECT_EQ(PowerTrain.Engine.FuelFlow, 0) << "below the stalling speed";
    EXPECT_TRUE(Reports.empty()) << joined(Reports);
}

// The Linear2D torque table's rows as the table reader takes them: a comment line, an inline
// comment, a row longer than a line buffer of 256 bytes (it was cut and refused). At a speed of
// the table the engine gives the table's torque, linear in the load between its gas points.
TEST_F(EngineTest, MappingTableRowsAsTheTableReaderTakesThem)
{
    std::string text = MappingEngine;
    const std::string kind = "PowerTrain.Engine.Mapping.Kind = DragFullLoad\n";
    text.replace(text.find(kind), kind.size(),
                 "PowerTrain.Engine.Mapping.Kind = Linear2D\n"
                 "PowerTrain.Engine.Mapping.Data:\n"
                 "\t# speed [rpm], gas, torque [Nm]\n"
                 "\t1000 0 -10\n\t1000 1 100 #<full load>\n\t4000 0 -25\n"
                 "\t4000" + std::string(300, ' ') + "1 150\n\t7000 0 -40\n\t7000 1 0\n");
    ASSERT_EQ(build(text), 0) << joined(Reports);
    for (double load : {0.0, 0.5, 1.0})
        EXPECT_NEAR(torque(4000 * Rpm, 1, load), -25 + load * (150 + 25), 2e-3) << load;
    EXPECT_TRUE(Reports.empty()) << joined(Reports);
}

// The Mapping engine's damaged data named by key and file (here a text of none): an inertia of
// 0, a stalling speed of 0, an idle speed above the torque map's speeds, a drag curve that drives at low speed, a torque table's row whose
// number has a tail (it was read as its leading digits) and one of four numbers (the fourth was
// left out), each named by its line of the table (it was the line before).
TEST_F(EngineTest, MappingRefusalsNameTheirKey)
{
    const auto at = [](const char *key) { return std::string(", key '") + key + "', file '(memory block)'"; };
    const std::string inFile = ", file '(memory block)'";
    const std::string imp = "PowerTrain.Engine.IMP.Active = 1\nPowerTrain.Engine.IMP.Kind = Dynamic\n";
    const std::string table = "PowerTrain.Engine.Mapping.Kind = Linear2D\n"
                              "PowerTrain.Engine.Mapping.Data:\n"
                              "\t1000 0 -10\n\t1000 1 100\n\t4000 0 -25\n\t4000 1 150x\n\t7000 0 -40\n\t7000 1 0\n";
    const struct {
        std::string keys, says;
    } cases[] = {
        {"PowerTrain.Engine.I = 0\n",
         "Engine inertia isn't allowed to be zero or negative" + at("PowerTrain.Engine.I")},
        {"PowerTrain.Engine.rotvOff = 0\n",
         "No positive engine stalling velocity (   0.000rpm)" + at("PowerTrain.Engine.rotvOff")},
        // an idle above the map's highest speed (its 60 speeds from 1000 to 6900 rpm: 6800 rpm)
        {"PowerTrain.Engine.nIdle = 6900\n",
         "Value '6900' is above 6800 rpm, the highest speed of the engine's torque map" +
             at("PowerTrain.Engine.nIdle")},
        {"PowerTrain.Engine.DragPower:\n\t1000 10\n\t6900 -39.5\n",
         "Engine torque must be negative for low rot. speeds ( 1000.00rpm, gas=0: T= 10.00)" +
             at("PowerTrain.Engine.DragPower")},
        {table, "Problem in engine torque mapping (line 4)" + at("PowerTrain.Engine.Mapping.Data")},
        {"PowerTrain.Engine.Mapping.Kind = Linear2D\n"
         "PowerTrain.Engine.Mapping.Data:\n"
         "\t1000 0 -10\n\t1000 1 100\n\t4000 0 -25 7\n\t4000 1 150\n\t7000 0 -40\n\t7000 1 0\n",
         "Problem in engine torque mapping (line 3)" + at("PowerTrain.Engine.Mapping.Data")},
        // the texts that name their key themselves get the file only
        {"PowerTrain.Engine.Mapping.Kind = Linear2D\n",
         "No entry for key 'PowerTrain.Engine.Mapping.Data'" + inFile},
        {"PowerTrain.Engine.Mapping.Kind = Linear2D\nPowerTrain.Engine.Mapping.Data:\n\t1000 0 -10\n\t1000 1 100\n",
         "Problem in engine torque mapping: at least two speeds with two gas points each are needed "
         "('PowerTrain.Engine.Mapping.Data')" + inFile},
        {"PowerTrain.Engine.Mapping.Kind = Bogus\n",
         "Unknown value 'Bogus' for 'PowerTrain.Engine.Mapping.Kind'" + inFile},
        {"PowerTrain.Engine.Mapping.Kind =\n",
         "Missing engine torque mapping kind (key 'PowerTrain.Engine.Mapping.Kind')" + inFile},
        {"PowerTrain.Engine.DragPower:\n",
         "No DragPower characteristic PowerTrain.Engine.DragPower" + inFile},
        {"PowerTrain.Engine.TrqKl15Off = 10\n",
         "Engine torque for Kl15 off must be negative ('PowerTrain.Engine.TrqKl15Off')" + inFile},
        {"PowerTrain.Engine.FuelMap.Data:\n\t1000 0 320\n",
         "Can't generate PowerTrain.Engine.FuelMap.Data" + inFile},
        {"PowerTrain.Engine.Turbo.Active = 1\n",
         "Turbo: Can't initialize look-up table 'PowerTrain.Engine.Turbo.TrqGrad_1' for torque gradient in "
         "phase 1" + inFile},
        {"PowerTrain.Engine.Turbo.Active = 1\n",
         "Turbo: Can't initialize look-up table 'PowerTrain.Engine.Turbo.TrqGrad_2' for torque gradient in "
         "phase 2" + inFile},
        {"PowerTrain.Engine.Turbo.Active = 1\n",
         "Turbo: Can't initialize look-up table 'PowerTrain.Engine.Turbo.tPhase_1' for delay time in phase 1" +
             inFile},
        {"PowerTrain.Engine.Turbo.Active = 1\n",
         "Turbo: Can't initialize look-up table 'PowerTrain.Engine.Turbo.Curvature_2' for torque curvature in "
         "phase 2" + inFile},
        {"PowerTrain.Engine.Turbo.Active = 1\n",
         "Turbo: Can't initialize look-up table 'PowerTrain.Engine.Turbo.tPhase_0' for reaction time" + inFile},
        {"PowerTrain.Engine.IMP.Active = 1\n",
         "IMP: Can't read look-up table 'PowerTrain.Engine.IMP.RelRho_im.Data' for relative density" + inFile},
        {"PowerTrain.Engine.IMP.Active = 1\nPowerTrain.Engine.IMP.RelRho_im.Data:\n\t1000 0 1\n",
         "IMP: Can't initialize look-up table 'PowerTrain.Engine.IMP.RelRho_im.Data' for relative density" +
             inFile},
        {imp + "PowerTrain.Engine.IMP.Alpha:\n\t0.1 0\n\t1 1\n",
         "IMP: First throttle value in look-up table 'PowerTrain.Engine.IMP.Alpha' must be 0" + inFile},
        {imp + "PowerTrain.Engine.IMP.Alpha:\n\t0 0\n\t0.9 1\n",
         "IMP: Last throttle value in look-up table 'PowerTrain.Engine.IMP.Alpha' must be 1" + inFile},
        {imp + "PowerTrain.Engine.IMP.Alpha:\n\t0 0\n\t0.6 0.5\n\t0.3 0.7\n\t1 1\n",
         "IMP: Can't initialize look-up table 'PowerTrain.Engine.IMP.Alpha' for alpha" + inFile},
        {imp + "PowerTrain.Engine.IMP.Alpha:\n\t0 0\n\t1 1\n",
         "IMP: Can't read look-up table 'PowerTrain.Engine.IMP.Lambda.Data' for lambda" + inFile},
        {imp + "PowerTrain.Engine.IMP.Alpha:\n\t0 0\n\t1 1\nPowerTrain.Engine.IMP.Lambda.Data:\n\t1000 0 1\n",
         "IMP: Can't initialize look-up table 'PowerTrain.Engine.IMP.Lambda.Data' for lambda" + inFile},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.keys);
        Reports.clear();
        // the case's keys replace the engine's own
        std::string text = MappingEngine;
        for (const char *k : {"PowerTrain.Engine.I =", "PowerTrain.Engine.nIdle =", "PowerTrain.Engine.rotvOff =",
                              "PowerTrain.Engine.Mapping.Kind =",
                              "PowerTrain.Engine.DragPower:", "PowerTrain.Engine.FuelMap.Data:"})
            if (c.keys.find(k) != std::string::npos) {
                const size_t a = text.find(k), b = text.find('\n', a);
                size_t e = b + 1;
                while (e < text.size() && text[e] == '\t') e = text.find('\n', e) + 1;
                text.erase(a, e - a);
            }
        EXPECT_LT(build(text + c.keys), 0);
        EXPECT_TRUE(anyReportHas(Reports, c.says)) << joined(Reports);
        Engine_Delete(0);
    }
    Reports.clear();
}

// The basic engine control on the Mapping engine above: once the engine runs, it hands on the
// engine's full-load and drag torque at its speed, by hand (full 100 Nm at 1000 rpm, 200 Nm at
// 3000 rpm, 196 Nm at 3100 rpm, 0 at 6900 rpm, straight between; drag -10 Nm falling by 5 Nm
// per 1000 rpm), along a speed ramp up and down that creeps through many rows of the curves'
// 100 rpm grid and over their bends, then jumps: its kept curve rows must give every speed's own
// values.
TEST_F(EngineTest, ControlHandsOnTheCurvesAtTheEngineSpeed)
{
    ASSERT_EQ(build(MappingEngine), 0) << joined(Reports);
    ASSERT_EQ(EngineCU_New(info("PowerTrain.ECU.Kind = Basic\n"), 0), 0) << joined(Reports);
    const auto full = MappingFullLoad;
    auto drag = [](double rpm) { return -10 - 0.005 * (rpm - 1000); };
    tPTControlIF &c = PowerTrain.Control;
    c.Ignition = 1;
    c.EngineOut.Trq_trg = 50;
    c.EngineOut.rotv_trg = PT_NotSet;
    std::vector<double> ramp;
    for (double rpm = 1300; rpm < 4900; rpm += 7.3) ramp.push_back(rpm);
    for (double rpm = 4900; rpm > 1300; rpm -= 11.9) ramp.push_back(rpm);
    for (double rpm : {3050.0, 1500.0, 6000.0, 2999.0, 3000.0, 3000.5}) ramp.push_back(rpm);
    for (double rpm : ramp) {
        SCOPED_TRACE(std::to_string(rpm) + " rpm");
        PowerTrain.Engine.rotv = rpm * Rpm;
        ASSERT_EQ(EngineCU_Calc(Dt, 0), 0);
        ASSERT_EQ(PowerTrain.EngineCU.Engine_on, 1);
        ASSERT_NEAR(PowerTrain.EngineCU.TrqFull, full(rpm), 1e-4);
        ASSERT_NEAR(PowerTrain.EngineCU.TrqDrag, drag(rpm), 1e-4);
    }
    EngineCU_Delete(0);
    EXPECT_TRUE(Reports.empty()) << joined(Reports);
}


// The engine control stepped as the hybrids step it, five sub-steps a cycle: the control's
// ignition, demands and the load limits hold for a cycle, and each sub-step takes them. Its load follows by hand the speed control (P 0.1,
// I 50 /s on the target: idle speed 1200 rpm for a demand below it), the limits (written before
// a cycle, clamped to 0..1 and shown so after it) and the idle-speed control (below 1400 rpm,
// when requested: P 0.1 on the idle speed's error, the integral scaled over 1200..1400 rpm),
// over cycles whose demands change, one with the ignition off, and one whose engine starts only
// in its third sub-step.
TEST_F(EngineTest, ControlSubStepsTakeEachCyclesDemandsAndLimits)
{
    ASSERT_EQ(build(MappingEngine), 0) << joined(Reports);
    ASSERT_EQ(EngineCU_New(info("PowerTrain.ECU.Kind = Basic\n"), 0), 0) << joined(Reports);
    auto var = [](const char *name) {
        tDDictEntry *e = DDictGetEntry(name);
        return e != nullptr ? static_cast<double *>(e->Var) : nullptr;
    };
    double *limMin = var("PT.ECU.Load_lim_min"), *limMax = var("PT.ECU.Load_lim_max");
    ASSERT_TRUE(limMin != nullptr && limMax != nullptr);
    constexpr int N = 5;
    const double h = Dt / N, idle = 1200 * Rpm, iscOff = 1400 * Rpm;
    const struct {
        int ignition, isc;
        double trgRpm, limMin, limMax; // limits written before the cycle (NaN: none)
        double rpm[N];
    } cycles[] = {
        {1, 0, 2000, NAN, NAN, {1980, 1985, 1990, 1995, 2000}},
        {1, 1, 500, NAN, NAN, {1210, 1205, 1200, 1195, 1190}},
        {0, 1, 2000, NAN, NAN, {1300, 1300, 1300, 1300, 1300}},
        {1, 0, 3000, -0.5, 1.7, {1000, 1100, 2990, 2995, 3000}},
        {1, 1, 1300, NAN, 0.25, {1290, 1295, 1300, 1290, 1280}},
        {1, 0, 1300, NAN, NAN, {1290, 1295, 1300, 1290, 1280}},
    };
    tPTControlIF &c = PowerTrain.Control;
    const tPTEngineCUIF &f = PowerTrain.EngineCU;
    c.EngineOut.Trq_trg = PT_NotSet;
    c.EngineOut.Load = 0;
    c.EngineOut.FuelCutOff = 0;
    double I = 0, isI = 0, lo = 0, hi = 1; // the integrals and limits by hand
    for (size_t k = 0; k < std::size(cycles); k++) {
        const auto &cy = cycles[k];
        c.Ignition = cy.ignition;
        c.EngineOut.set_ISC = cy.isc;
        c.EngineOut.rotv_trg = cy.trgRpm * Rpm;
        if (!std::isnan(cy.limMin)) *limMin = cy.limMin;
        if (!std::isnan(cy.limMax)) *limMax = cy.limMax;
        bool on = f.Engine_on != 0;
        for (int i = 0; i < N; i++) {
            SCOPED_TRACE("cycle " + std::to_string(k) + ", sub-step " + std::to_string(i));
            const double n = cy.rpm[i] * Rpm;
            PowerTrain.Engine.rotv = n;
            ASSERT_EQ(EngineCU_Calc(h, 0), 0);
            on = cy.ignition && (on || n > idle);
            double load = 0;
            if (on) {
                if (!std::isnan(cy.limMin)) lo = std::clamp(cy.limMin, 0.0, 1.0);
                if (!std::isnan(cy.limMax)) hi = std::clamp(cy.limMax, 0.0, 1.0);
                const double err = std::max(cy.trgRpm * Rpm, idle) - n;
                I = std::clamp(I + 50 * err * h, 0.0, 1.0);
                load = std::clamp(0.1 * err + I, lo, hi);
                if (cy.isc && n < iscOff) {
                    if (load < 0.001) isI = std::clamp(isI + 50 * (idle - n) * h, 0.0, 1.0);
                    const double w = load < 0.001 ? 1 : std::clamp(1 - (n - idle) / (iscOff - idle), 0.0, 1.0);
                    load += std::min(isI * w + std::max(0.0, 0.1 * (idle - n)), 1.0);
                } else {
                    isI = 0;
                }
            }
            ASSERT_EQ(f.Engine_on, on ? 1 : 0);
            ASSERT_NEAR(f.Load, load, 1e-12);
        }
        EXPECT_EQ(*limMin, lo) << "cycle " << k;
        EXPECT_EQ(*limMax, hi) << "cycle " << k;
    }
    EngineCU_Delete(0);
    EXPECT_TRUE(Reports.empty()) << joined(Reports);
}

// The optimum torque after a cycle of five sub-steps, as the control reads it before the next:
// on the Mapping engine above the least consumption (be falls with the torque) lies on the
// full-load curve, so by hand full(n) at the speed of the cycle's last sub-step, plus the outer
// torque on the shaft taken once; with the ignition off only that outer torque. The speeds of a
// cycle lie apart, in other rows of the curve, so an earlier sub-step's value would show.
TEST_F(EngineTest, ControlSubStepsLeaveTheOptimumTorqueOfTheLastOne)
{
    ASSERT_EQ(build(MappingEngine), 0) << joined(Reports);
    ASSERT_EQ(EngineCU_New(info("PowerTrain.ECU.Kind = Basic\n"), 0), 0) << joined(Reports);
    const auto full = MappingFullLoad;
    constexpr int N = 5;
    const struct {
        int ignition;
        double ext; // outer torque on the engine's shaft [Nm]
        double rpm[N];
    } cycles[] = {
        {1, 0, {2000, 2500, 3050, 4000, 1500}},
        {1, 7, {1500, 4000, 2200, 1800, 3050}},
        {1, -3, {3050, 3050, 3050, 3050, 2600}},
        {0, 7, {2600, 2600, 2600, 2600, 2600}},
        {1, 2.5, {1400, 5000, 6000, 2000, 4500}},
    };
    tPTControlIF &c = PowerTrain.Control;
    const tPTEngineCUIF &f = PowerTrain.EngineCU;
    c.EngineOut.Trq_trg = 50;
    c.EngineOut.rotv_trg = PT_NotSet;
    c.EngineOut.FuelCutOff = 0;
    for (size_t k = 0; k < std::size(cycles); k++) {
        const auto &cy = cycles[k];
        SCOPED_TRACE("cycle " + std::to_string(k));
        c.Ignition = cy.ignition;
        PowerTrain.Trq_Ext2E = cy.ext;
        for (int i = 0; i < N; i++) {
            PowerTrain.Engine.rotv = cy.rpm[i] * Rpm;
            ASSERT_EQ(EngineCU_Calc(Dt / N, 0), 0);
        }
        const double last = cy.rpm[N - 1];
        EXPECT_NEAR(f.TrqOpt, (cy.ignition ? full(last) : 0) + cy.ext, 1e-4);
        EXPECT_NEAR(f.TrqFull, (cy.ignition ? full(last) : 0) + cy.ext, 1e-4);
    }
    PowerTrain.Trq_Ext2E = 0;
    EngineCU_Delete(0);
    EXPECT_TRUE(Reports.empty()) << joined(Reports);
}

} // namespace
