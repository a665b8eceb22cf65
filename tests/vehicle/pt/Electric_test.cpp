// Tests of the electric parts against hand computations: the Chen battery's charge, RC
// voltages and energy, the power supply's converters and element lists, the battery control
// unit's state of charge and temperature control, the inverters' current and loss, the motor
// kinds' torque curves, the PMSM's torque and power balance, the motor control unit's loads
// and field-oriented voltages; and the refusals of bad data with their messages and keys.
#include "tests/vehicle/pt/PT_TestUtil.h"

#include "core/num/LM.h"
#include "vehicle/pt/electric/PT_Electric.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

class ElecTest : public PTFixture {
  protected:
    void TearDown() override
    {
        Battery_Delete(battery);
        battery = nullptr;
        MotorCU_Delete(-1);
        for (int k = -1; k < 2; k++) {
            Inverter_Delete(k);
            Motor_Delete(k);
        }
        BatteryCU_Delete(-1);
        PowerSupply_Delete(-1);
        PowerTrain = tPowerTrain{};
        powerTrain = tPowerTrainData{};
        PTFixture::TearDown();
    }

    // A Chen battery "LV" from the keys under PowerTrain.PowerSupply.BattLV. (massless bodies
    // added); NULL when refused.
    tPTBattery *chen(const std::string &keys)
    {
        const std::string P = "PowerTrain.PowerSupply.BattLV.";
        battery = Battery_New(info("FileIdent = Vantorix-Car 14\n" + P + "Kind = Chen\n" + P +
                                   "Bdy.0.mass = 0\n" + P + "Bdy.1.mass = 0\n" + keys),
                              "LV");
        return battery;
    }
    // Steps the battery n times with current I.
    void steps(tPTBattery *b, double I, int n)
    {
        b->IF.Current = I;
        for (int i = 0; i < n; i++) ASSERT_EQ(Battery_Calc(b, Dt), 0);
    }

    tPTBattery *battery = nullptr;
};

// ---- batteries ----

// 10 Ah at 70 % hold 7 Ah; 36 A for 100 s take 1 Ah: 6 Ah and 60 %. Under the constant
// current each RC voltage follows I R_k (1 - exp(-t / (R_k C_k))) to within the explicit Euler
// step's error (of order I R_k dt / tau_k), and the terminal voltage is OCV - I R0 - U_RC1 -
// U_RC2 at every step; without a curve the energy is charge times terminal voltage.
TEST_F(ElecTest, ChenBatteryChargeAndRCVoltagesByHand)
{
    tPTBattery *b = chen("PowerTrain.PowerSupply.BattLV.Capacity = 10\n"
                         "PowerTrain.PowerSupply.BattLV.SOC = 70\n");
    ASSERT_NE(b, nullptr) << joined(Reports);
    EXPECT_DOUBLE_EQ(b->IF.AOC, 7.0);
    const double I = 36, R0 = 0.0012, R1 = 0.0004, C1 = 4074, R2 = 0.0011, C2 = 82000, U0 = 12;
    const double tau1 = R1 * C1, tau2 = R2 * C2;
    for (double t : {0.5, 1.0, 5.0, 100.0}) {
        SCOPED_TRACE("t = " + std::to_string(t));
        const int n = static_cast<int>(std::lround(t / Dt));
        const int done = static_cast<int>(std::lround(SimCore.Time / Dt));
        steps(b, I, n - done);
        SimCore.Time = t;
        const double u1 = I * R1 * (1 - std::exp(-t / tau1)), u2 = I * R2 * (1 - std::exp(-t / tau2));
        // The kind's RC states are behind its handle; the terminal voltage shows their sum.
        const double U = b->IF.Voltage;
        EXPECT_NEAR(U, U0 - I * R0 - u1 - u2, I * (R1 * Dt / tau1 + R2 * Dt / tau2));
        EXPECT_NEAR(b->IF.Energy, b->IF.AOC * U * 0.001, 1e-12);
    }
    EXPECT_NEAR(b->IF.AOC, 6.0, 1e-9);
    EXPECT_NEAR(b->IF.AOC / 10 * 100, 60.0, 1e-7);
    SimCore.Time = 0;
}

// With an open-circuit curve the energy is the mean open-circuit voltage over [0, SOC] times
// the charge: factors 0.9 at 0 % and 1.1 at 100 % give a mean factor of 0.95 at 50 %. An empty
// battery holds no energy: 0 (the formula's mean would divide by SOC 0), not NaN.
TEST_F(ElecTest, ChenEnergyFollowsTheCurveAndIsZeroWhenEmpty)
{
    const std::string curve = "PowerTrain.PowerSupply.BattLV.VoltCorr_SOC:\n\t0 0.9\n\t100 1.1\n"
                              "PowerTrain.PowerSupply.BattLV.Capacity = 10\n";
    tPTBattery *b = chen(curve + "PowerTrain.PowerSupply.BattLV.SOC = 50\n");
    ASSERT_NE(b, nullptr) << joined(Reports);
    steps(b, 0, 1);
    EXPECT_NEAR(b->IF.Voltage, 12 * 1.0, 1e-5);
    EXPECT_NEAR(b->IF.Energy, 12 * 0.95 * 5 * 0.001, 1e-6);
    Battery_Delete(b);
    battery = nullptr;
    b = chen(curve + "PowerTrain.PowerSupply.BattLV.SOC = 0\n");
    ASSERT_NE(b, nullptr) << joined(Reports);
    steps(b, 0, 1);
    EXPECT_EQ(b->IF.AOC, 0.0);
    EXPECT_NEAR(b->IF.Voltage, 12 * 0.9, 1e-5);
    EXPECT_EQ(b->IF.Energy, 0.0);
}

// Start values and power limits: "SOC" 120 starts full, -5 empty, each warned with what is
// taken; ByCurrent with 400 A at 12 V gives 4800 W; DVA gives 200 kW before the simulation runs.
TEST_F(ElecTest, ChenStartValuesAndPowerLimits)
{
    struct {
        const char *keys;
        double aoc, pwrMax;
        int state;
        const char *warning; // nullptr: none
    } cases[] = {
        {"PowerTrain.PowerSupply.BattLV.SOC = 120\n", 10, 100000, SCState_Simulate,
         "Value '120' is above 100: the battery starts at 100 %"},
        {"PowerTrain.PowerSupply.BattLV.SOC = -5\n", 0, 100000, SCState_Idle,
         "Value '-5' is below 0: the battery starts at 0 %"},
        {"PowerTrain.PowerSupply.BattLV.PwrMax.Kind = ByCurrent\n", 7, 4800, SCState_Simulate,
         nullptr},
        {"PowerTrain.PowerSupply.BattLV.PwrMax.Kind = DVA\n", 7, 200000, SCState_Idle, nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.keys);
        SimCore.State = c.state;
        takeReports();
        tPTBattery *b = chen(c.keys);
        ASSERT_NE(b, nullptr) << joined(Reports);
        if (c.warning != nullptr)
            EXPECT_TRUE(Reports.size() == 1 && anyReportHas(Reports, c.warning)) << joined(Reports);
        else
            EXPECT_TRUE(Reports.empty()) << joined(Reports);
        EXPECT_NEAR(b->IF.AOC, c.aoc, 1e-12);
        steps(b, 0, 1);
        EXPECT_NEAR(b->IF.Pwr_max, c.pwrMax, 1e-6 * c.pwrMax);
        Battery_Delete(b);
        battery = nullptr;
    }
    SimCore.State = SCState_Simulate;
}

// Refusals with the full key: an open-circuit curve not starting at SOC 0, one not ending at
// 100, and a non-positive circuit value.
TEST_F(ElecTest, ChenRefusesBadCurvesAndValues)
{
    const char *P = "PowerTrain.PowerSupply.BattLV.";
    struct {
        std::string keys, message;
    } cases[] = {
        {std::string(P) + "VoltCorr_SOC:\n\t10 0.9\n\t100 1.1\n",
         "first SOC value in curve 'PowerTrain.PowerSupply.BattLV.VoltCorr_SOC' must be zero, file "
         "'(memory block)'"},
        {std::string(P) + "VoltCorr_SOC:\n\t0 0.9\n\t90 1.1\n",
         "last SOC value in curve 'PowerTrain.PowerSupply.BattLV.VoltCorr_SOC' must be 100, file "
         "'(memory block)'"},
        {std::string(P) + "R1 = 0\n",
         "Parameter 'PowerTrain.PowerSupply.BattLV.R1' must be positive and non zero, file '(memory "
         "block)'"},
        // SOC values that fall make no curve
        {std::string(P) + "VoltCorr_SOC:\n\t0 0.9\n\t50 1\n\t20 1\n\t100 1.1\n",
         "can't initialize curve 'PowerTrain.PowerSupply.BattLV.VoltCorr_SOC', file '(memory block)'"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.keys);
        takeReports();
        EXPECT_EQ(chen(c.keys), nullptr);
        EXPECT_TRUE(anyReportHas(Reports, c.message)) << joined(Reports);
    }
    takeReports();
}

// ---- power supply and converters ----

class PowerSupplyTest : public ElecTest {
  protected:
    // A power supply of the kind with Chen batteries and the converter keys given; ignition on.
    bool supply(const char *kind, const std::string &keys = "")
    {
        std::string t = "FileIdent = Vantorix-Car 14\nPowerTrain.PowerSupply.Kind = " + std::string(kind) + "\n";
        for (const char *b : {"LV", "HV"}) {
            const std::string P = std::string("PowerTrain.PowerSupply.Batt") + b + ".";
            t += P + "Kind = Chen\n" + P + "Bdy.0.mass = 0\n" + P + "Bdy.1.mass = 0\n";
        }
        t += "PowerTrain.PowerSupply.BattHV.Voltage_oc = 400\n";
        PowerTrain.BatteryCU.Ignition = 1;
        return PowerSupply_New(info(t + keys), -1) == 0;
    }
    static void request(double P)
    {
        PowerTrain.BatteryCU.Pwr_HV1toLV_trg = P;
        ASSERT_EQ(PowerSupply_Calc(Dt, -1), 0);
    }
};

// A converter of efficiency 0.9 passing 1800 W to LV loads HV1 with 2000 W; passing -1800 W
// (LV feeds HV1) relieves HV1 by 1620 W. Requests beyond the 2 kW limit are clamped; without
// any request the converter moves nothing.
TEST_F(PowerSupplyTest, ConverterLoadsTheUpperLevelByItsEfficiency)
{
    ASSERT_TRUE(supply("LV_HV1", "PowerTrain.PowerSupply.DCDC_HV1_LV.Eta = 0.9\n")) << joined(Reports);
    tPTPwrSupplyIF &p = PowerTrain.PowerSupply;
    request(PT_NotSet);
    EXPECT_EQ(p.Pwr_HV1toLV, 0.0);
    struct {
        double trg, P, lv, hv1;
    } cases[] = {{1800, 1800, -1800, 2000}, {-1800, -1800, 1800, -1620},
                 {5000, 2000, -2000, 2000 / 0.9}, {-5000, -2000, 2000, -1800}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.trg);
        request(c.trg);
        EXPECT_DOUBLE_EQ(p.Pwr_HV1toLV, c.P);
        EXPECT_NEAR(p.Pwr_LV, c.lv, 1e-9);
        EXPECT_NEAR(p.Pwr_HV1, c.hv1, 1e-9);
        EXPECT_NEAR(p.BattHV.Current * 400, c.hv1, 0.01 * std::fabs(c.hv1)) << "the HV battery carries it";
    }
    // The request withdrawn: the converter goes on with its last power.
    request(PT_NotSet);
    EXPECT_DOUBLE_EQ(p.Pwr_HV1toLV, -2000);
}

// A converter of efficiency 0 takes its reciprocal as 0: what it moves loads neither side's
// partner, in either direction, and nothing becomes infinite.
TEST_F(PowerSupplyTest, ConverterOfZeroEfficiencyLoadsNoUpperLevel)
{
    ASSERT_TRUE(supply("LV_HV1", "PowerTrain.PowerSupply.DCDC_HV1_LV.Eta = 0\n")) << joined(Reports);
    tPTPwrSupplyIF &p = PowerTrain.PowerSupply;
    for (double trg : {1500.0, -1500.0}) {
        SCOPED_TRACE(trg);
        request(trg);
        EXPECT_EQ(p.Eta_HV1toLV, 0.0);
        EXPECT_NEAR(p.Pwr_LV, -trg, 1e-9);
        EXPECT_EQ(p.Pwr_HV1, 0.0);
    }
}

// An efficiency map (0, 0.8), (1, 0.95) gives 0.875 at half the limit; the HV2 converter
// passes at most its limit and leaves the rest as HV2 load, HV2 gets fac_Voltage times HV1.
TEST_F(PowerSupplyTest, EfficiencyMapAndTheSecondConverter)
{
    ASSERT_TRUE(supply("LV_HV1_HV2", "PowerTrain.PowerSupply.DCDC_HV1_LV.EtaKind = Map\n"
                                     "PowerTrain.PowerSupply.DCDC_HV1_LV.EtaMap:\n\t0 0.8\n\t1 0.95\n"
                                     "PowerTrain.PowerSupply.DCDC_HV1_HV2.Pwr_max = 3\n"))
        << joined(Reports);
    tPTPwrSupplyIF &p = PowerTrain.PowerSupply;
    tPTPwrElm *e = PowerSupply_AddPwrElm(PTLevel_HV2);
    ASSERT_NE(e, nullptr);
    e->Pwr = 5000;
    request(1000);
    EXPECT_NEAR(p.Eta_HV1toLV, 0.875, 1e-6);
    EXPECT_DOUBLE_EQ(p.Pwr_HV1toHV2, 3000);
    EXPECT_DOUBLE_EQ(p.Pwr_HV2, 2000) << "beyond the converter's limit";
    EXPECT_NEAR(p.Pwr_HV1, 1000 / 0.875 + 3000, 1e-6);
    request(1000);
    EXPECT_NEAR(p.Voltage_HV2, 2.5 * p.Voltage_HV1, 0.1) << "from the previous HV1 voltage";
    EXPECT_NEAR(e->Voltage, p.Voltage_HV2, 1e-12);
}

// The fourteenth element of a level doubles its list to 26 places and every element gets the
// level's voltage; with the ignition off no level has a load, auxiliary loads included.
TEST_F(PowerSupplyTest, ElementListsGrowAndIgnitionOffRemovesEveryLoad)
{
    ASSERT_TRUE(supply("LV", "PowerTrain.PowerSupply.Pwr_LV_aux = 100\n")) << joined(Reports);
    tPTPwrElm *e[14];
    for (auto &x : e) {
        x = PowerSupply_AddPwrElm(PTLevel_LV);
        ASSERT_NE(x, nullptr);
        x->Pwr = 10;
    }
    EXPECT_EQ(powerTrain.PowerSupply.Level[0].Capacity, 26);
    request(PT_NotSet);
    EXPECT_DOUBLE_EQ(PowerTrain.PowerSupply.Pwr_LV, 240);
    EXPECT_EQ(PowerTrain.PowerSupply.BattLV.Current, 0.0) << "no voltage yet in the first step";
    request(PT_NotSet);
    for (tPTPwrElm *x : e) EXPECT_DOUBLE_EQ(x->Voltage, PowerTrain.PowerSupply.Voltage_LV);
    EXPECT_NEAR(PowerTrain.PowerSupply.BattLV.Current * e[0]->Voltage, 240, 2.0);
    PowerTrain.BatteryCU.Ignition = 0;
    request(PT_NotSet);
    EXPECT_EQ(PowerTrain.PowerSupply.Pwr_LV, 0.0);
}

// Kind "null": no power supply, New succeeds, every element receives 0 V. A converter map
// ending below normed power 1 and a battery of kind "null" are refused with their messages.
TEST_F(PowerSupplyTest, NullKindAndRefusals)
{
    ASSERT_EQ(PowerSupply_New(info("FileIdent = Vantorix-Car 14\n"), -1), 0);
    tPTPwrElm *e = PowerSupply_AddPwrElm(PTLevel_HV1);
    ASSERT_NE(e, nullptr);
    e->Voltage = 5;
    e->Pwr = 100;
    ASSERT_EQ(PowerSupply_Calc(Dt, -1), 0);
    EXPECT_EQ(e->Voltage, 0.0);
    PowerSupply_Delete(-1);
    takeReports();
    EXPECT_FALSE(supply("LV_HV1", "PowerTrain.PowerSupply.DCDC_HV1_LV.EtaKind = Map\n"
                                  "PowerTrain.PowerSupply.DCDC_HV1_LV.EtaMap:\n\t0 0.8\n\t0.9 0.95\n"));
    EXPECT_TRUE(anyReportHas(Reports, "PowerTrain.PowerSupply LV_HV1: last value of normed power in "
                                      "'PowerTrain.PowerSupply.DCDC_HV1_LV.EtaMap' must be one, file '(memory "
                                      "block)'"))
        << joined(Reports);
    takeReports();
    // a map of fewer than two rows, not from 0, of a negative efficiency, of falling powers
    const std::string map = "PowerTrain.PowerSupply.DCDC_HV1_LV.EtaKind = Map\n"
                            "PowerTrain.PowerSupply.DCDC_HV1_LV.EtaMap:\n";
    const std::string inMap = "'PowerTrain.PowerSupply.DCDC_HV1_LV.EtaMap'";
    const struct {
        std::string rows, says;
    } maps[] = {
        {"\t0 0.8\n", "can't initialize map " + inMap},
        {"\t0.1 0.8\n\t1 0.95\n", "first value of normed power in " + inMap + " must be zero"},
        {"\t0 0.8\n\t1 -0.95\n", "efficiency value in " + inMap + " must be positive"},
        {"\t0 0.8\n\t0.6 0.9\n\t0.3 0.9\n\t1 0.95\n", "can't initialize map " + inMap},
    };
    for (const auto &m : maps) {
        SCOPED_TRACE(m.rows);
        EXPECT_FALSE(supply("LV_HV1", map + m.rows));
        EXPECT_TRUE(anyReportHas(Reports, "PowerTrain.PowerSupply LV_HV1: " + m.says + ", file '(memory block)'"))
            << joined(Reports);
        takeReports();
    }
    // an efficiency kind other than Value or Map ran as a constant efficiency without a word
    EXPECT_FALSE(supply("LV_HV1", "PowerTrain.PowerSupply.DCDC_HV1_LV.EtaKind = map\n"));
    EXPECT_TRUE(anyReportHas(Reports, "Value 'map' is none of 'Value', 'Map', key "
                                      "'PowerTrain.PowerSupply.DCDC_HV1_LV.EtaKind'"))
        << joined(Reports);
    takeReports();
    PowerTrain.BatteryCU.Ignition = 1;
    EXPECT_NE(PowerSupply_New(info("FileIdent = Vantorix-Car 14\nPowerTrain.PowerSupply.Kind = LV\n"
                                   "PowerTrain.PowerSupply.BattLV.Kind = null\n"),
                              -1),
              0);
    EXPECT_TRUE(anyReportHas(Reports, "PowerTrain.PowerSupply LV: Failed to initialize LV battery"))
        << joined(Reports);
    takeReports();
}

// ---- battery control unit ----

class BatteryCUTest : public ElecTest {
  protected:
    bool bcu(const std::string &keys)
    {
        powerTrain.PowerSupply.CfgIF.BattLV.Capacity = 50;
        powerTrain.PowerSupply.CfgIF.BattHV.Capacity = 100;
        return BatteryCU_New(info("FileIdent = Vantorix-Car 14\n" + keys), -1) == 0;
    }
};

// AOC 35 Ah of 50 Ah: SOC 70 % and SOH 100 %; with the ignition off SOC and SOH read 0 and the
// converter request becomes 0 whatever the control asked for.
TEST_F(BatteryCUTest, StateOfChargeAndIgnitionOff)
{
    ASSERT_TRUE(bcu("PowerTrain.BCU.Kind = LV_HV1_HV2\n")) << joined(Reports);
    PowerTrain.PowerSupply.BattLV.AOC = 35;
    PowerTrain.PowerSupply.BattHV.AOC = 25;
    PowerTrain.Control.Ignition = 1;
    PowerTrain.Control.PwrSupplyOut.Pwr_HV1toLV_trg = 800;
    ASSERT_EQ(BatteryCU_Calc(Dt, -1), 0);
    EXPECT_DOUBLE_EQ(PowerTrain.BatteryCU.BattLV.SOC, 70);
    EXPECT_DOUBLE_EQ(PowerTrain.BatteryCU.BattLV.SOH, 100);
    EXPECT_DOUBLE_EQ(PowerTrain.BatteryCU.BattHV.SOC, 25);
    EXPECT_DOUBLE_EQ(PowerTrain.BatteryCU.Pwr_HV1toLV_trg, 800);
    PowerTrain.Control.Ignition = 0;
    ASSERT_EQ(BatteryCU_Calc(Dt, -1), 0);
    EXPECT_EQ(PowerTrain.BatteryCU.BattLV.SOC, 0.0);
    EXPECT_EQ(PowerTrain.BatteryCU.BattHV.SOH, 0.0);
    EXPECT_EQ(PowerTrain.BatteryCU.Pwr_HV1toLV_trg, 0.0);
}

// PI temperature control: an unset target takes the parameter's 20 °C; with P 2, I 0 and the
// battery 5 K below the target the coolant inlet is target + 10 K, clamped to the 30 °C
// maximum; a target of 40 °C is clamped to 30 °C (3 K above a battery at 27 °C: the inlet
// is the integrator's 20 °C + 2 x 3 K). The coolant inlet reaches the power supply.
TEST_F(BatteryCUTest, TemperatureControlClampsTargetAndOutput)
{
    const char *P = "PowerTrain.BCU.LV.TempCtrl.";
    ASSERT_TRUE(bcu("PowerTrain.BCU.Kind = LV\n" + std::string(P) + "Mode = TempCtrl_PI\n" + P +
                    "P = 2\n" + P + "I = 0\n"))
        << joined(Reports);
    PowerTrain.Control.Ignition = 1;
    PowerTrain.Control.BattLVOut.Temp_trg = PT_NotSet;
    PowerTrain.PowerSupply.BattLV.Temp = 293.15 - 5;
    ASSERT_EQ(BatteryCU_Calc(Dt, -1), 0);
    EXPECT_DOUBLE_EQ(PowerTrain.BatteryCU.BattLV.Temp_trg, 293.15);
    EXPECT_NEAR(PowerTrain.BatteryCU.BattLV.TempCool_in, 303.15, 1e-9) << "293.15 + 2 x 5, at the maximum";
    EXPECT_NEAR(PowerTrain.PowerSupply.BattLV.TempCool_in, 303.15, 1e-9);
    PowerTrain.PowerSupply.BattLV.Temp = 293.15 + 1;
    ASSERT_EQ(BatteryCU_Calc(Dt, -1), 0);
    EXPECT_NEAR(PowerTrain.BatteryCU.BattLV.TempCool_in, 293.15 - 2, 1e-9);
    PowerTrain.Control.BattLVOut.Temp_trg = 313.15;
    PowerTrain.PowerSupply.BattLV.Temp = 300.15;
    ASSERT_EQ(BatteryCU_Calc(Dt, -1), 0);
    EXPECT_NEAR(PowerTrain.BatteryCU.BattLV.TempCool_in, 293.15 + 2 * 3, 1e-9) << "target clamped to 30 °C";
}

// In a job of its own the unit computes on a copy of its interface with the same inputs as
// inline; its state of charge arrives one call later.
TEST_F(BatteryCUTest, JobDeliversTheSameResultOneCallLate)
{
    // The cycle waits for the job (no time limit), so that the test does not race it.
    ASSERT_TRUE(bcu("PowerTrain.BCU.Kind = LV\nPowerTrain.BCU.Parallelization = 1\n"
                    "PowerTrain.BCU.Parallelization.Timeout = -1\n"))
        << joined(Reports);
    ASSERT_NE(powerTrain.BatteryCU.S.Job, nullptr);
    PowerTrain.Control.Ignition = 1;
    PowerTrain.PowerSupply.BattLV.AOC = 35;
    double soc[2];
    for (double &x : soc) {
        ASSERT_EQ(BatteryCU_Calc(Dt, -1), 0);
        x = PowerTrain.BatteryCU.BattLV.SOC;
    }
    EXPECT_EQ(soc[0], 0.0) << "nothing back from the job yet";
    EXPECT_DOUBLE_EQ(soc[1], 70);
}

// A misspelt mode and a target outside the range are refused with their messages.
TEST_F(BatteryCUTest, RefusesBadTemperatureControl)
{
    const std::string P = "PowerTrain.BCU.Kind = LV\nPowerTrain.BCU.LV.TempCtrl.";
    struct {
        std::string keys, message;
    } cases[] = {
        {P + "Mode = TempCtrl_P\n", "Invalid BCU temperature control mode 'TempCtrl_P'. Valid modes "
                                    "are 'TempCtrl_None' and 'TempCtrl_PI'"},
        {P + "Mode = TempCtrl_PI\n" + "PowerTrain.BCU.LV.TempCtrl.Temp_trg = 35\n",
         "Invalid BCU temperature range. Target temperature 35 °C with minum 10 °C and maximum 30°C"},
        {P + "Mode = TempCtrl_PI\n" + "PowerTrain.BCU.LV.TempCtrl.P = -1\nPowerTrain.BCU.LV.TempCtrl.I = 1\n",
         "BCU P value 'PowerTrain.BCU.LV.TempCtrl.P' must be positive., file '(memory block)'"},
        {P + "Mode = TempCtrl_PI\n" + "PowerTrain.BCU.LV.TempCtrl.P = 1\nPowerTrain.BCU.LV.TempCtrl.I = -1\n",
         "BCU I value 'PowerTrain.BCU.LV.TempCtrl.I' must be positive., file '(memory block)'"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.keys);
        takeReports();
        EXPECT_FALSE(bcu(c.keys));
        EXPECT_TRUE(anyReportHas(Reports, c.message)) << joined(Reports);
        EXPECT_TRUE(anyReportHas(Reports, "PowerTrain.BCU LV: Failed to initalitze LV BCU temperature control."));
    }
    takeReports();
}

// ---- inverters ----

// The inverter's battery current and loss: no power, the map's loss; a generator feeding back
// less than the loss, no current and the whole feedback counts as loss; otherwise (P + L) / U.
TEST_F(ElecTest, InverterCurrentAndLoss)
{
    struct {
        double P, L, U, I, loss;
    } cases[] = {{0, 50, 400, 0, 50}, {-30, 50, 400, 0, 30}, {-400, 50, 400, -350.0 / 400, 50},
                 {4000, 100, 400, 4100.0 / 400, 100}, {4000, 100, 0, 0, 100}};
    for (const auto &c : cases) {
        double I, loss;
        CalcCurrentAndPwrLoss(c.P, c.L, c.U, &I, &loss);
        EXPECT_DOUBLE_EQ(I, c.I) << c.P << " W " << c.U << " V";
        EXPECT_DOUBLE_EQ(loss, c.loss) << c.P;
    }
}

// A "Mapping" inverter's loss over machine speed and torque (0 and 15000 rpm, 0 and 300 Nm:
// 50, 250, 150 and 450 W) is bilinear, 50 + 100 a + 200 b + 100 a b at a = n / 15000 rpm and
// b = T / 300 Nm, held at the borders beyond them (the map keeps its speeds in single
// precision: 1e-7); with no electric power all of it is loss.
// The step keeps its last cell of the map: a path inside, beyond a border and back gives the
// map's values, and an inverter made anew with another map gives the new map's at once.
TEST_F(PowerSupplyTest, InverterLossFollowsItsMap)
{
    ASSERT_TRUE(supply("LV_HV1")) << joined(Reports);
    auto inverter = [this](double scale) {
        Inverter_Delete(0);
        std::string t = "FileIdent = Vantorix-Car 14\nPowerTrain.Inverter.0.Kind = Mapping\n"
                        "PowerTrain.Inverter.0.PowerLoss:\n";
        for (const char *row : {"0 0 50", "0 300 250", "15000 0 150", "15000 300 450"}) {
            double n, T, L;
            ASSERT_EQ(std::sscanf(row, "%lf %lf %lf", &n, &T, &L), 3);
            t += "\t" + std::to_string(n) + " " + std::to_string(T) + " " + std::to_string(L * scale) + "\n";
        }
        ASSERT_EQ(Inverter_New(info(t), 0), 0) << joined(Reports);
    };
    inverter(1);
    tPTInverterIF &v = PowerTrain.Inverter[0];
    const struct {
        double a, b, loss;
    } path[] = {{0.5, 0.5, 225}, {0.6, 0.2, 162}, {0.6, -1, 110}, {0.62, -2, 112},
                {4.0 / 3, 0.5, 300}, {0.1, 0.9, 249}, {0.1, 0.9, 249}};
    auto at = [&](double a, double b) {
        v.Motor_rotv = a * 15000 * PT_Rpm2Rad;
        v.Motor_Trq = b * 300;
        v.PwrElec = 0;
        EXPECT_EQ(Inverter_Calc(Dt, 0), 0);
        return v.PwrLoss;
    };
    for (const auto &p : path) EXPECT_NEAR(at(p.a, p.b), p.loss, 1e-7 * p.loss) << p.a << " " << p.b;
    inverter(2);
    EXPECT_NEAR(at(0.1, 0.9), 2 * 249, 1e-7 * 498) << "the new map's loss, not the old cell's";
}

// The supply hands every element its level's voltage of its last step, and a linked inverter
// takes it through its list: over sub-steps whose load moves the voltage (0, 600, 600 and
// -400 W on the level) the inverter's element and its input hold the level's voltage.
TEST_F(PowerSupplyTest, LinkedInverterTakesItsLevelsVoltage)
{
    for (int level : {PTLevel_LV, PTLevel_HV1}) {
        SCOPED_TRACE(level == PTLevel_LV ? "LV" : "HV1");
        ASSERT_TRUE(supply("LV_HV1")) << joined(Reports);
        const tPTPwrSupplyIF &p = PowerTrain.PowerSupply;
        const double &U = level == PTLevel_LV ? p.Voltage_LV : p.Voltage_HV1;
        tPTInverterSlot &s = *pt_InverterSlot(0);
        tPTInverterIF &v = PowerTrain.Inverter[0];
        tPTMotorIF &m = PowerTrain.Motor[0];
        s.CfgIF.Level = level;
        ASSERT_EQ(Inverter_New(info("FileIdent = Vantorix-Car 14\n"), 0), 0) << joined(Reports);
        SetupInverterLinks(&s, &v, &PowerTrain.MotorCU.MotorOut[0], &m, 3);
        double before = -1;
        for (double P : {0.0, 600.0, 600.0, -400.0}) {
            m.PwrElec = P;
            pt_InverterInputs(s);
            ASSERT_EQ(Inverter_Calc(Dt, 0), 0);
            ASSERT_EQ(s.PwrElm->Pwr, P) << "the inverter books the machine's power";
            s.PwrElm->Voltage = -1;
            request(PT_NotSet);
            ASSERT_NE(U, before) << "the step moves the level's voltage";
            before = U;
            EXPECT_EQ(s.PwrElm->Voltage, U) << "the element at " << P << " W";
            v.Volt_Batt = 0;
            pt_InverterInputs(s);
            EXPECT_EQ(v.Volt_Batt, U) << "the inverter's input at " << P << " W";
        }
        Inverter_Delete(0);
        PowerSupply_Delete(-1);
    }
}

// Every element gets its level's voltage of each step, whoever reads it: an inverter linked at
// set-up, one not linked (the modular power train links its inverters by name) and a
// consumer's own element.
TEST_F(PowerSupplyTest, EveryElementIsHandedItsLevelsVoltage)
{
    ASSERT_TRUE(supply("LV_HV1")) << joined(Reports);
    const tPTPwrSupplyIF &p = PowerTrain.PowerSupply;
    for (int k : {0, 1}) {
        pt_InverterSlot(k)->CfgIF.Level = PTLevel_HV1;
        ASSERT_EQ(Inverter_New(info("FileIdent = Vantorix-Car 14\n"), k), 0) << joined(Reports);
    }
    tPTPwrElm *own = PowerSupply_AddPwrElm(PTLevel_LV);
    ASSERT_NE(own, nullptr);
    SetupInverterLinks(pt_InverterSlot(0), &PowerTrain.Inverter[0], &PowerTrain.MotorCU.MotorOut[0],
                       &PowerTrain.Motor[0], 3);
    tPTPwrElm *linked = pt_InverterSlot(0)->PwrElm, *unlinked = pt_InverterSlot(1)->PwrElm;
    double before = -1;
    for (double P : {0.0, 300.0, -200.0}) {
        own->Pwr = P;
        unlinked->Pwr = 2 * P;
        own->Voltage = unlinked->Voltage = linked->Voltage = -1;
        request(PT_NotSet);
        ASSERT_NE(p.Voltage_HV1, before) << "the step moves the voltage";
        before = p.Voltage_HV1;
        EXPECT_EQ(linked->Voltage, p.Voltage_HV1) << P << " W";
        EXPECT_EQ(unlinked->Voltage, p.Voltage_HV1) << P << " W";
        EXPECT_EQ(own->Voltage, p.Voltage_LV) << P << " W";
    }
}

// ---- motors ----

class MotorTest : public ElecTest {
  protected:
    // Motor 0 (or the ISG for idx -1) of the kind with keys under its prefix.
    bool motor(int idx, const char *kind, const std::string &keys)
    {
        const std::string K = idx < 0 ? "PowerTrain.MotorISG." : "PowerTrain.Motor.";
        std::string t = "FileIdent = Vantorix-Car 14\n" + K + "Kind = " + kind + "\n" + K + "Bdy.mass = 0\n";
        for (std::string::size_type a = 0; a < keys.size();) {
            const auto b = keys.find('\n', a);
            const std::string line = keys.substr(a, b - a);
            t += (line[0] == '\t' ? "" : K) + line + "\n"; // table rows stay as they are
            a = b == std::string::npos ? keys.size() : b + 1;
        }
        return Motor_New(info(t), idx) == 0;
    }
    // One step of motor idx at shaft speed w with load and supply voltage.
    static double step(int idx, double w, double load, double volt = 400, double dt = Dt)
    {
        tPTMotorIF &m = *pt_MotorIF(idx);
        m.rotv = w;
        m.Load = load;
        m.VoltBatt = volt;
        Motor_Calc(dt, idx);
        return m.Trq;
    }
};

// Starter with the defaults (2 kW, 50 Nm, ratio 4): corner speed 40 rad/s; 50 Nm at 20 rad/s
// of the motor, 2000 / 100 = 20 Nm at 100 rad/s, 0 above 1.1 x 733 rad/s; at the driven shaft
// the torque times the ratio; all electric power becomes mechanical.
TEST_F(MotorTest, StarterCurveFromPowerAndTorque)
{
    ASSERT_TRUE(motor(-1, "Starter", "")) << joined(Reports);
    for (auto [wMot, T] : {std::pair{20.0, 50.0}, std::pair{100.0, 20.0}, std::pair{900.0, 0.0}}) {
        EXPECT_NEAR(step(-1, wMot / 4, 1), 4 * T, 4 * 0.01 * 20) << wMot;
        EXPECT_NEAR(PowerTrain.ISG.PwrElec, PowerTrain.ISG.Trq * PowerTrain.ISG.rotv, 1e-9);
    }
    EXPECT_NEAR(PowerTrain.ISG.Inert, 16e-6, 1e-15);
    EXPECT_EQ(powerTrain.ISG.CfgIF.Level, PTLevel_LV);
}

// The look-up beyond a curve's end gives exactly what the search gives, bit for bit: past the
// last point of a rising, a falling and a flat end, at the last point itself, inside, below
// the first point, far out and for NaN; equidistant maps go to the search.
TEST(MapLookUp, ShortcutBeyondTheEndMatchesTheSearch)
{
    const float x[] = {0, 0.5f, 2, 2, 7, 11}, xa[] = {0, 2, 4, 6, 8, 10};
    const float ends[][6] = {
        {5, 4, 3, 1, 0.5f, 0.75f}, {5, 4, 3, 1, 0.5f, 0}, {5, 4, 3, 1, 0.5f, 0.5f}};
    const double at[] = {-3, 0, 0.3, 2, 6.999, 11, 11.0000001, 12, 40, 1e300, NAN, -0.0};
    for (const auto &y : ends)
        for (int form : {LM_FORM_BREAKPOINTS, LM_FORM_AEQUI}) {
            tLinMap *m = LMInit(form == LM_FORM_AEQUI ? xa : x, y, 6, form);
            ASSERT_NE(m, nullptr);
            for (double v : at) {
                const double a = pt_LMEval(m, v), b = LMEval(m, v);
                EXPECT_TRUE(std::memcmp(&a, &b, sizeof a) == 0) << v << ": " << a << " vs " << b;
            }
            LMDelete(m);
        }
}

// A starter switched off (load 0 or -0) gives a zero torque with the load's sign at every
// speed, on the curve, on its falling tail and beyond its end; switched on, the curve again.
TEST_F(MotorTest, StarterSwitchedOffGivesTheSignedZeroOfItsCurve)
{
    ASSERT_TRUE(motor(-1, "Starter", "")) << joined(Reports);
    for (double wMot : {0.0, 20.0, 100.0, 700.0, 800.0, 807.0, 900.0, 1e6}) {
        for (double load : {0.0, -0.0}) {
            const double T = step(-1, wMot / 4, load);
            EXPECT_EQ(T, 0.0) << wMot;
            EXPECT_EQ(std::signbit(T), std::signbit(load)) << wMot << " at load " << load;
        }
    }
    EXPECT_NEAR(step(-1, 5, 1), 4 * 50, 4 * 0.01 * 20) << "switched on again";
}

// Mapping from values, 50 kW and 200 Nm: 200 Nm up to the corner speed 250 rad/s, P_max / w
// above it (100 Nm at 500 rad/s): the maps with friction (3e-4 x w, 0.15 Nm at 500 rad/s,
// more for the motor, less for the generator) give the limit at the shaft once the friction
// is taken off; driven by the shaft it generates with its generator limit (the same by
// default). Electric power over the machine's own torque times speed is the efficiency.
TEST_F(MotorTest, MappingGivesMaxPowerOverSpeedAboveTheCorner)
{
    ASSERT_TRUE(motor(0, "Mapping", "tBuildUp = 0\nMot.Eta = 0.9\nGen.Eta = 0.8\nVoltageLevel = HV1\n"))
        << joined(Reports);
    EXPECT_EQ(powerTrain.Motor[0].CfgIF.Level, PTLevel_HV1);
    for (double w : {100.0, 250.0, 500.0, 600.0}) {
        const double Tmax = w <= 250 ? 200 : 50000 / w;
        EXPECT_NEAR(step(0, w, 1), Tmax, 0.005 * Tmax) << w;
        const tPTMotorIF &m = PowerTrain.Motor[0];
        EXPECT_NEAR(m.PwrElec, (m.Trq + 3e-4 * w) * w / 0.9, 1e-6 * m.PwrElec);
        EXPECT_NEAR(step(0, w, -1), -Tmax, 0.005 * Tmax) << "generating at " << w;
        EXPECT_NEAR(PowerTrain.Motor[0].PwrElec, (PowerTrain.Motor[0].Trq + 3e-4 * w) * w * 0.8,
                    1e-6 * std::fabs(PowerTrain.Motor[0].PwrElec));
    }
    EXPECT_NEAR(step(0, 500, 1, 0), -500 * 3e-4, 1e-9) << "no supply voltage: only the friction";
    EXPECT_EQ(PowerTrain.Motor[0].PwrElec, 0.0);
}

// Load build-up: a step from 0 to 1 with tBuildUp 0.01 s reaches 1/11 after one 1 ms step;
// at 1.2 times its maximum speed the over-speed brake takes 3.3 x 0.2 x rotv_max off.
TEST_F(MotorTest, MappingLoadBuildUpAndOverSpeedBrake)
{
    ASSERT_TRUE(motor(0, "Mapping", "Fric = 0\nMot.rotv_max = 5000\n")) << joined(Reports);
    const double w1 = 200;
    EXPECT_NEAR(step(0, w1, 1), 200.0 / 11, 1e-4);
    for (int i = 0; i < 200; i++) step(0, w1, 1);
    const double wMax = 5000 * PT_Rpm2Rad, w = 1.2 * wMax;
    // Above the map's own end (1.1 wMax and 0 beyond) only the brake remains.
    EXPECT_NEAR(step(0, w, 1), -3.3 * 0.2 * wMax, 1e-3);
}

// Efficiency maps over the normed speed a = |w| / rotv_max and torque b = |T| / Trq_max, one
// plane each (motor 0.8 + 0.05 a + 0.1 b, generator 0.7 + 0.2 a + 0.05 b, exact on the grid's
// lines): the electric power is T w / eta driving and T w eta generating, at the torque the
// step gives, with no friction and no build-up.
TEST_F(MotorTest, MappingEfficiencyMapsScaleTheElectricPower)
{
    ASSERT_TRUE(motor(0, "Mapping",
                      "tBuildUp = 0\nFric = 0\nMot.EtaKind = Map\nGen.EtaKind = Map\n"
                      "Mot.EtaMap:\n\t0 0 0.8\n\t0 1 0.9\n\t1 0 0.85\n\t1 1 0.95\n"
                      "Gen.EtaMap:\n\t0 0 0.7\n\t0 1 0.75\n\t1 0 0.9\n\t1 1 0.95\n"))
        << joined(Reports);
    const double wMax = 7000 * PT_Rpm2Rad;
    const struct {
        double w, load;
    } steps[] = {{100, 1}, {300, 0.5}, {600, 0.25}, {100, -1}, {300, -0.5}, {600, -0.75}, {-300, 0.5}};
    for (const auto &s : steps) {
        const double T = step(0, s.w, s.load), a = std::fabs(s.w) / wMax, b = std::fabs(T) / 200;
        const bool driving = T * s.w >= 0;
        const double eta = driving ? 0.8 + 0.05 * a + 0.1 * b : 0.7 + 0.2 * a + 0.05 * b;
        ASSERT_GT(std::fabs(T), 10) << s.w << " rad/s, load " << s.load;
        EXPECT_NEAR(PowerTrain.Motor[0].PwrElec, driving ? T * s.w / eta : T * s.w * eta,
                    1e-5 * std::fabs(T * s.w))
            << s.w << " rad/s, load " << s.load;
    }
}

// Refusals: a generator speed for maximum torque above the corner speed, a torque map not
// starting at speed 0.
TEST_F(MotorTest, RefusesGeneratorSpeedBeyondCornerAndMapNotFromZero)
{
    takeReports();
    EXPECT_FALSE(motor(0, "Mapping", "Gen.Pwr_max = 50\nGen.rotv_Trq_max = 3000\n"));
    EXPECT_TRUE(anyReportHas(Reports, "PowerTrain.Motor Mapping: generator speed for maximum torque=3000 "
                                      "rpm must be smaller than the reference speed=2387.32 rpm"))
        << joined(Reports);
    takeReports();
    EXPECT_FALSE(motor(0, "Mapping", "Mot.TrqKind = Map\nMot.TrqMap:\n\t100 200\n\t5000 100\n"));
    EXPECT_TRUE(anyReportHas(Reports, "first rotation value in map 'PowerTrain.Motor.Mot.TrqMap' must be zero, "
                                      "file '(memory block)'"))
        << joined(Reports);
    takeReports();
    // no map, a map of falling speeds, an efficiency map that is none
    const struct {
        std::string keys, says;
    } maps[] = {
        {"Mot.TrqKind = Map\n", "can't initialize map 'PowerTrain.Motor.Mot.TrqMap'"},
        {"Mot.TrqKind = Map\nMot.TrqMap:\n\t0 200\n\t3000 150\n\t2000 100\n",
         "can't initialize map 'PowerTrain.Motor.Mot.TrqMap'"},
        {"Gen.EtaKind = Map\n", "can't initialize efficiency map 'PowerTrain.Motor.Gen.EtaMap'"},
    };
    for (const auto &m : maps) {
        SCOPED_TRACE(m.keys);
        EXPECT_FALSE(motor(0, "Mapping", m.keys));
        EXPECT_TRUE(anyReportHas(Reports, "PowerTrain.Motor Mapping: " + m.says + ", file '(memory block)'"))
            << joined(Reports);
        takeReports();
    }
}

// A damaged key of a motor or a battery is named with its key (and its file, here a text of
// none): a limit, ratio or speed below 0, which the kinds take by its absolute value, runs on
// warned with what is taken (-110 Nm drives with 110 Nm: 110 Nm at the shaft less its friction
// at 100 rad/s); an efficiency beyond 1 runs on warned; a ratio or torque limit of 0 and a start
// charge beyond 0 .. 100 % as below; the circuit values and curves refused by key.
TEST_F(MotorTest, BadKeysAreNamedByKey)
{
    const auto at = [](const std::string &key) { return ", key '" + key + "', file '(memory block)'"; };
    // a text that names its key itself gets the file only
    const std::string inFile = ", file '(memory block)'";
    const std::string M = "PowerTrain.Motor.", B = "PowerTrain.PowerSupply.BattLV.";
    struct {
        const char *kind; // a motor kind, or "Chen" for the battery LV
        std::string keys;
        bool made;
        std::string says;
        double taken = -1; // the torque at 100 rad/s [Nm], or the battery's start charge [Ah]
    } cases[] = {
        {"Mapping", "Fric = 0\ntBuildUp = 0\nMot.Trq_max = -110\n", true,
         "1: Value '-110' is below 0: its absolute value 110 is used" + at(M + "Mot.Trq_max"), 110},
        {"Mapping", "Ratio = -2\n", true, "1: Value '-2' is below 0: its absolute value 2 is used" + at(M + "Ratio")},
        {"Mapping", "Mot.Eta = 1.2\n", true,
         "1: PowerTrain.Motor Mapping: efficiency '1.2' is not within 0 .. 1: taken as it is" + at(M + "Mot.Eta")},
        {"Mapping", "Ratio = 0\n", false, "1: PowerTrain.Motor.Ratio must be positive and non zero" + inFile},
        {"Starter", "Trq_max = 0\n", false,
         "1: PowerTrain.Motor.Trq_max must be positive and non zero" + inFile},
        {"Mapping", "Gen.Pwr_max = 50\nGen.rotv_Trq_max = 3000\n", false,
         "rpm must be smaller than the reference speed=2387.32 rpm" + at(M + "Gen.rotv_Trq_max")},
        {"Mapping", "Mot.TrqKind = Map\nMot.TrqMap:\n\t0 200\n\t5000 0\n", false,
         "1: PowerTrain.Motor Mapping: motor/generator torque must be positive and non zero" + at(M + "Mot.TrqMap")},
        {"PMSM", "nPolePairs = 4\nL_d = 3e-4\nL_q = 0\nPsi_PM = 0.08\nR = 0.02\n", false,
         "Value under the Info File Key PowerTrain.Motor.L_q must be greater zero." + inFile},
        {"Chen", B + "SOC = 150\n", true, "1: Value '150' is above 100: the battery starts at 100 %" + at(B + "SOC"), 10},
        {"Chen", B + "SOC = -5\n", true, "1: Value '-5' is below 0: the battery starts at 0 %" + at(B + "SOC"), 0},
        {"Chen", B + "Capacity = 0\n", false,
         "Parameter 'PowerTrain.PowerSupply.BattLV.Capacity' must be positive and non zero" + inFile},
        {"Chen", B + "VoltCorr_SOC:\n\t0 0.9\n\t90 1.1\n", false,
         "last SOC value in curve 'PowerTrain.PowerSupply.BattLV.VoltCorr_SOC' must be 100" + inFile},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.keys);
        takeReports();
        const bool chenBattery = std::strcmp(c.kind, "Chen") == 0;
        const bool made = chenBattery ? chen(c.keys) != nullptr : motor(0, c.kind, c.keys);
        EXPECT_EQ(made, c.made) << joined(Reports);
        EXPECT_TRUE(anyReportHas(Reports, c.says)) << joined(Reports);
        if (made && c.taken >= 0) {
            const double got = chenBattery ? battery->IF.AOC : step(0, 100, 1);
            EXPECT_NEAR(got, c.taken, 1e-9);
        }
        Battery_Delete(battery);
        battery = nullptr;
        Motor_Delete(0);
    }
    takeReports();
}

// ---- PMSM ----

// The PMSM's torque is 1.5 p (psi i_q + (L_d - L_q) i_d i_q); held at constant speed with
// constant voltages its currents settle where u_d = R i_d - w L_q i_q and
// u_q = R i_q + w L_d i_d + w psi (w the electric speed), and there
// 1.5 (u_d i_d + u_q i_q) = 1.5 R (i_d^2 + i_q^2) + T w_mech. With zero voltages at standstill
// nothing moves; at speed the back EMF drives i_q negative. (The explicit step needs a sub-step
// well below the electric period: 10 us here.)
TEST_F(MotorTest, PMSMTorqueAndPowerBalance)
{
    const double p = 4, Ld = 3e-4, Lq = 5e-4, psi = 0.08, R = 0.02;
    ASSERT_TRUE(motor(0, "PMSM", "nPolePairs = 4\nL_d = 3e-4\nL_q = 5e-4\nPsi_PM = 0.08\nR = 0.02\n"))
        << joined(Reports);
    tPTMotorIF &m = PowerTrain.Motor[0];
    const double h = 1e-5;
    for (int i = 0; i < 100; i++) step(0, 0, 0, 400, h);
    EXPECT_EQ(m.Current_d, 0.0);
    EXPECT_EQ(m.Trq, 0.0);
    step(0, 100, 0, 400, h);
    EXPECT_LT(m.Current_q, 0.0) << "back EMF";
    const double wm = 100, we = p * wm, ud = -40, uq = 60;
    m.Voltage_d = ud;
    m.Voltage_q = uq;
    m.Current_d = m.Current_q = 0;
    for (int i = 0; i < 40000; i++) {
        m.rot += wm * h;
        step(0, wm, 0, 400, h);
    }
    // Steady state of the linear equations.
    const double a = R, b = -we * Lq, c = we * Ld, d = R, ed = ud, eq = uq - we * psi;
    const double det = a * d - b * c;
    const double id = (ed * d - b * eq) / det, iq = (a * eq - c * ed) / det;
    EXPECT_NEAR(m.Current_d, id, 1e-6 * std::fabs(id));
    EXPECT_NEAR(m.Current_q, iq, 1e-6 * std::fabs(iq));
    const double T = 1.5 * p * (psi * m.Current_q + (Ld - Lq) * m.Current_d * m.Current_q);
    EXPECT_NEAR(m.Trq, T, 1e-9 * std::fabs(T));
    const double Pel = 1.5 * (ud * m.Current_d + uq * m.Current_q);
    EXPECT_NEAR(m.PwrElec, Pel, 1e-9 * std::fabs(Pel));
    const double losses = 1.5 * R * (m.Current_d * m.Current_d + m.Current_q * m.Current_q);
    EXPECT_NEAR(m.PwrElec, losses + m.Trq * wm, 1e-5 * std::fabs(m.PwrElec));
    const double th = p * m.rot;
    EXPECT_NEAR(m.Current_u, m.Current_d * std::cos(th) - m.Current_q * std::sin(th), 1e-9);
}

// ---- motor control unit ----

class MotorCUTest : public MotorTest {
  protected:
    bool mcu(const std::string &keys = "")
    {
        powerTrain.MotorCU.CfgIF.nMotor = 1;
        return MotorCU_New(info("FileIdent = Vantorix-Car 14\nPowerTrain.MCU.Kind = Basic\n" + keys), -1) == 0;
    }
    static tPTMotorCUIn &in() { return PowerTrain.MotorCU.MotorIn[0]; }
    static tPTMotorCUOut &out() { return PowerTrain.MotorCU.MotorOut[0]; }
    static void calc(double load = PT_NotSet)
    {
        PowerTrain.MotorCU.Ignition = 1;
        PowerTrain.Control.MotorOut[0].Load = load;
        MotorCU_Calc_ModularPT(Dt, -1);
    }
};

// Mapping motor of 50 kW and 200 Nm: a torque target of 100 Nm at standstill with no torque
// yet gives 100/200 + 0.002 x 100 + 5 x 100 x 0.001 = 1.2, clamped to 1; the limits are the
// map's; a speed target above the maximum speed is held at the maximum less 1 rad/s; speed
// wins over torque; no target passes a preset load and clears the integrators; -50 Nm at
// 10 rad/s is generating, at -10 rad/s motoring; ignition off zeroes loads and limits.
TEST_F(MotorCUTest, LoadsFromTorqueSpeedAndPresetLoad)
{
    ASSERT_TRUE(motor(0, "Mapping", "")) << joined(Reports);
    ASSERT_TRUE(mcu()) << joined(Reports);
    in() = tPTMotorCUIn{};
    in().Trq_trg = 100;
    in().rotv_trg = PT_NotSet;
    calc();
    EXPECT_NEAR(out().TrqMot_max, 200, 1e-3);
    EXPECT_EQ(out().TrqGen_max, 0.0) << "a generator gives nothing at standstill";
    EXPECT_EQ(out().Load, 1.0);
    const double wMax = 7000 * PT_Rpm2Rad;
    in().rotv_trg = 2 * wMax;
    in().rotv = wMax - 1 - 0.01;
    calc();
    EXPECT_NEAR(out().Load, 0.1 * 0.01 + 50 * 0.01 * Dt, 1e-9) << "error to the limit wMax - 1: 0.01";
    in().rotv_trg = PT_NotSet;
    in().Trq_trg = PT_NotSet;
    calc(0.3);
    EXPECT_DOUBLE_EQ(out().Load, 0.3);
    EXPECT_EQ(GetMotorMode(-50, 10, 0.5), 0);
    EXPECT_EQ(GetMotorMode(-50, -10, 0.5), 1);
    PowerTrain.MotorCU.Ignition = 0;
    MotorCU_Calc_ModularPT(Dt, -1);
    EXPECT_EQ(out().Load, 0.0);
    EXPECT_EQ(out().TrqMot_max, 0.0);
}

// Motor and generator curves over the same speeds (0, 3000, 6000 rpm: 200, 200, 100 Nm and
// 100, 150, 80 Nm): the limits are each curve's own value, 150 and -115 Nm at 4500 rpm, 200
// and -125 Nm at 1500 rpm, 200 and -100 Nm at standstill, whichever way the machine turns.
TEST_F(MotorCUTest, LimitsOfCurvesOverOneSpeedGrid)
{
    ASSERT_TRUE(motor(0, "Mapping",
                      "Mot.TrqKind = Map\nMot.TrqMap:\n\t0 200\n\t3000 200\n\t6000 100\n"
                      "Gen.TrqKind = Map\nGen.TrqMap:\n\t0 100\n\t3000 150\n\t6000 80\n"))
        << joined(Reports);
    ASSERT_TRUE(mcu()) << joined(Reports);
    in() = tPTMotorCUIn{};
    in().rotv_trg = PT_NotSet;
    const struct {
        double rpm, mot, gen;
    } at[] = {{4500, 150, -115}, {1500, 200, -125}, {-4500, 150, -115}, {0, 200, -100}, {4500, 150, -115}};
    for (const auto &a : at) {
        in().rotv = a.rpm * PT_Rpm2Rad;
        calc();
        EXPECT_NEAR(out().TrqMot_max, a.mot, 1e-3) << a.rpm;
        EXPECT_NEAR(out().TrqGen_max, a.gen, 1e-3) << a.rpm;
    }
}

// The machine's limit follows its own speed, not the unit's. Curves over 0, 3000, 6000 rpm (200, 200, 100 Nm motoring;
// 100, 150, 80 Nm generating), no friction, no build-up, the unit stepped at 4500 rpm: the
// machine gives 150 and -115 Nm at 4500 rpm, 200 and -125 Nm at 1500 rpm, 100 and -80 Nm at
// 6000 rpm, whatever the unit saw. A machine made anew with curves over 0 and 9000 rpm
// (100 to 40 Nm, 80 to 20 Nm) gives 70 and -50 Nm at 4500 rpm before the unit steps again.
TEST_F(MotorCUTest, MachineTakesItsLimitAtItsOwnSpeed)
{
    const std::string curves = "Fric = 0\ntBuildUp = 0\nMot.TrqKind = Map\nGen.TrqKind = Map\n";
    ASSERT_TRUE(motor(0, "Mapping",
                      curves + "Mot.TrqMap:\n\t0 200\n\t3000 200\n\t6000 100\n"
                               "Gen.TrqMap:\n\t0 100\n\t3000 150\n\t6000 80\n"))
        << joined(Reports);
    ASSERT_TRUE(mcu()) << joined(Reports);
    in() = tPTMotorCUIn{};
    in().rotv_trg = PT_NotSet;
    const struct {
        double unitRpm, rpm, mot, gen;
    } at[] = {{4500, 4500, 150, -115}, {4500, 1500, 200, -125}, {1500, 1500, 200, -125},
              {1500, 6000, 100, -80},  {6000, 6000, 100, -80},  {6000, 4500, 150, -115}};
    for (const auto &a : at) {
        in().rotv = a.unitRpm * PT_Rpm2Rad;
        calc();
        const double w = a.rpm * PT_Rpm2Rad;
        EXPECT_NEAR(step(0, w, 1), a.mot, 1e-3) << a.unitRpm << " rpm in the unit, " << a.rpm << " in the machine";
        EXPECT_NEAR(step(0, w, -1), a.gen, 1e-3) << a.unitRpm << " rpm in the unit, " << a.rpm << " in the machine";
    }
    in().rotv = 4500 * PT_Rpm2Rad;
    calc();
    Motor_Delete(0);
    ASSERT_TRUE(motor(0, "Mapping", curves + "Mot.TrqMap:\n\t0 100\n\t9000 40\n"
                                             "Gen.TrqMap:\n\t0 80\n\t9000 20\n"))
        << joined(Reports);
    EXPECT_NEAR(step(0, 4500 * PT_Rpm2Rad, 1), 70, 1e-3);
    EXPECT_NEAR(step(0, 4500 * PT_Rpm2Rad, -1), -50, 1e-3);
}

// An ISG the car does not have (no torque curves, no field-oriented control): asked for no
// target it passes the preset load clamped to -1...1 and leaves its limits and voltages as
// they were; asked for a torque with its limits at 0 Nm (as it starts), it runs the torque
// controller on the error to 0 Nm: at -50 Nm 0.002 x 50 + 5 x 50 x 0.001 = 0.35, then 0.6 as the integrator
// grows; a step without a target clears the integrator, so the next torque step gives 0.35
// again.
TEST_F(MotorCUTest, AnAbsentISGPassesItsPresetLoad)
{
    ASSERT_TRUE(motor(0, "Mapping", "")) << joined(Reports);
    ASSERT_TRUE(mcu()) << joined(Reports);
    tPTMotorCUOut &o = PowerTrain.MotorCU.ISGOut;
    tPTControlIF &c = PowerTrain.Control;
    c.Ignition = 1;
    c.MotorOut[0].Trq_trg = c.MotorOut[0].rotv_trg = PT_NotSet;
    c.MotorOut[0].Load = 0;
    o.TrqMot_max = 7;
    o.TrqGen_max = -7;
    o.Voltage_d = o.Voltage_q = o.Voltage_u = 3;
    const struct {
        double preset, load;
    } loads[] = {{0.3, 0.3}, {-0.4, -0.4}, {1.5, 1.0}, {-2, -1.0}, {0, 0}};
    for (const auto &l : loads) {
        c.ISGOut.Trq_trg = c.ISGOut.rotv_trg = PT_NotSet;
        c.ISGOut.Load = l.preset;
        MotorCU_Calc(Dt, -1);
        EXPECT_EQ(o.Load, l.load) << l.preset;
        EXPECT_EQ(o.TrqMot_max, 7.0);
        EXPECT_EQ(o.TrqGen_max, -7.0);
        EXPECT_EQ(o.Voltage_d + o.Voltage_q + o.Voltage_u, 9.0);
    }
    PowerTrain.ISG.Trq = -50;
    o.TrqMot_max = o.TrqGen_max = 0;
    const struct {
        bool target;
        double load;
    } steps[] = {{true, 0.35}, {true, 0.6}, {false, 0.3}, {true, 0.35}};
    for (const auto &s : steps) {
        c.ISGOut.Trq_trg = s.target ? 100 : PT_NotSet;
        c.ISGOut.Load = 0.3;
        MotorCU_Calc(Dt, -1);
        EXPECT_NEAR(o.Load, s.load, 1e-12);
    }
    EXPECT_EQ(o.TrqMot_max, 0.0) << "no curve to look up";
    EXPECT_EQ(o.TrqGen_max, 0.0);
}

// In each sub-step of a cycle the unit takes the control's ignition, targets and preset load
// and the machine's torque and speed into its interface (all 0 here at first, ignition off)
// and controls from them. Mapping motor of 200 Nm up to
// 7000 rpm (wMax), Dt 1 ms: a speed target beyond wMax is held at wMax - 1; 0.01 below it the
// load is 0.1 x 0.01 + 50 x 0.01 x Dt = 0.0015, then 0.03 below 0.003 + 0.0005 + 0.0015 =
// 0.005; a preset load of 0.3 passes; 50 Nm asked at standstill against 20 Nm is
// 50/200 + 0.002 x 30 + 5 x 30 x Dt = 0.46; ignition off gives 0.
TEST_F(MotorCUTest, SubStepsTakeTargetsAndMachineEachStep)
{
    ASSERT_TRUE(motor(0, "Mapping", "")) << joined(Reports);
    ASSERT_TRUE(mcu()) << joined(Reports);
    tPTControlIF &c = PowerTrain.Control;
    tPTMotorIF &m = PowerTrain.Motor[0];
    tPTMotorCUIF &f = PowerTrain.MotorCU;
    in() = tPTMotorCUIn{};
    f.Ignition = 0;
    c.ISGOut = tPTCtrlMotorOut{0, PT_NotSet, PT_NotSet};
    const double wMax = 7000 * PT_Rpm2Rad, NS = PT_NotSet;
    const struct {
        int i, ignition;
        double rotv_trg, Trq_trg, preset, rotv, Trq, load;
    } steps[] = {
        {1, 1, 2 * wMax, NS, 0, wMax - 1.01, 0, 0.0015},
        {2, 1, 2 * wMax, NS, 0, wMax - 1.03, 0, 0.005},
        {3, 1, NS, NS, 0.3, wMax - 1.03, 0, 0.3},
        {4, 1, NS, 50, 0, 0, 20, 0.46},
        {1, 0, NS, 50, 0, 0, 20, 0},
    };
    for (const auto &s : steps) {
        c.Ignition = s.ignition;
        c.MotorOut[0] = tPTCtrlMotorOut{s.preset, s.Trq_trg, s.rotv_trg};
        m.rotv = s.rotv;
        m.Trq = s.Trq;
        ASSERT_EQ(MotorCU_Calc(Dt, -1), 0);
        EXPECT_NEAR(out().Load, s.load, 1e-12) << "sub-step " << s.i;
        if (s.i != 4) continue;
        EXPECT_NEAR(out().TrqMot_max, 200, 1e-3);
        // The interface shows what it was handed.
        EXPECT_EQ(f.Ignition, 1);
        EXPECT_EQ(in().Trq_trg, 50.0);
        EXPECT_EQ(in().rotv_trg, NS);
        EXPECT_EQ(in().Trq, 20.0);
        EXPECT_EQ(in().rotv, 0.0);
    }
    EXPECT_EQ(out().TrqMot_max, 0.0);
}

// The torque control takes the limit of its direction's curve. At 4500 rpm (ratio 1), with the machine's torque at the clamped
// target (no controller error), the load is the feed-forward T/limit alone: curves over one
// grid (0, 3000, 6000 rpm: 200, 200, 100 Nm motoring, 100, 150, 80 Nm generating) give 150
// and 115 Nm; a generator curve over 0, 2000, 6000 rpm (100, 150, 80 Nm) gives
// 150 - 70 x 2500/4000 = 106.25 Nm; the starter's one curve (2 kW, 50 Nm, ratio 4) gives
// 4 x 50 = 200 Nm at 2.5 rad/s both ways. Targets beyond a limit are held at it (load +-1).
// Between them a step at another speed (1500 rpm, 1 rad/s for the starter) gives both limits
// there, which the next step must not take for its own.
TEST_F(MotorCUTest, TorqueControlTakesTheLimitOfItsDirectionsCurve)
{
    const std::string grid = "Fric = 0\nMot.TrqKind = Map\nGen.TrqKind = Map\n"
                             "Mot.TrqMap:\n\t0 200\n\t3000 200\n\t6000 100\n";
    const struct {
        const char *kind;
        std::string keys;
        double rotv, rotvLast, mot, gen, lastMot, lastGen;
    } setups[] = {
        {"Mapping", grid + "Gen.TrqMap:\n\t0 100\n\t3000 150\n\t6000 80\n", 4500 * PT_Rpm2Rad,
         1500 * PT_Rpm2Rad, 150, 115, 200, -125},
        {"Mapping", grid + "Gen.TrqMap:\n\t0 100\n\t2000 150\n\t6000 80\n", 4500 * PT_Rpm2Rad,
         1500 * PT_Rpm2Rad, 150, 106.25, 200, -137.5},
        {"Starter", "", 2.5, 1, 200, 200, 200, -200},
    };
    tPTControlIF &c = PowerTrain.Control;
    tPTMotorIF &m = PowerTrain.Motor[0];
    c.ISGOut = tPTCtrlMotorOut{0, PT_NotSet, PT_NotSet};
    c.Ignition = 1;
    for (const auto &u : setups) {
        Motor_Delete(0);
        MotorCU_Delete(-1);
        ASSERT_TRUE(motor(0, u.kind, u.keys)) << joined(Reports);
        ASSERT_TRUE(mcu()) << joined(Reports);
        const struct {
            double Trq_trg, load;
        } rows[] = {{120, 120 / u.mot}, {400, 1}, {-60, -60 / u.gen}, {-400, -1}};
        for (const auto &r : rows) {
            c.MotorOut[0] = tPTCtrlMotorOut{0.3, PT_NotSet, PT_NotSet};
            m.rotv = u.rotvLast;
            ASSERT_EQ(MotorCU_Calc(Dt, -1), 0);
            EXPECT_NEAR(out().TrqMot_max, u.lastMot, 1e-3) << u.kind;
            EXPECT_NEAR(out().TrqGen_max, u.lastGen, 1e-3) << u.kind;
            c.MotorOut[0] = tPTCtrlMotorOut{0, r.Trq_trg, PT_NotSet};
            m.rotv = u.rotv;
            m.Trq = std::clamp(r.Trq_trg, -(r.Trq_trg > 0 ? u.mot : u.gen), r.Trq_trg > 0 ? u.mot : u.gen);
            ASSERT_EQ(MotorCU_Calc(Dt, -1), 0);
            EXPECT_NEAR(out().Load, r.load, 1e-6) << u.kind << " " << r.Trq_trg << " Nm";
        }
    }
}

// A control mode that is none and a field-oriented controller's current limit of zero are refused
// by texts that name their key themselves: the file follows, the key is not named again.
TEST_F(MotorCUTest, ModeAndCurrentLimitRefusalsNameTheirKeyOnce)
{
    ASSERT_TRUE(motor(0, "Mapping", "")) << joined(Reports);
    EXPECT_FALSE(mcu("PowerTrain.MCU.Motor.CtrlMode = Vector\n"));
    EXPECT_TRUE(anyReportHas(Reports, "IF-Key 'PowerTrain.MCU.Motor.CtrlMode = Vector' is not a valid motor "
                                      "control mode. Valid modes are 'Mapping', 'PMSM' and 'Plugin'., file "
                                      "'(memory block)'"))
        << joined(Reports);
    takeReports();
    MotorCU_Delete(-1);
    Motor_Delete(0);
    ASSERT_TRUE(motor(0, "PMSM", "nPolePairs = 4\nL_d = 3e-4\nL_q = 5e-4\nPsi_PM = 0.08\nR = 0.02\n"))
        << joined(Reports);
    EXPECT_FALSE(mcu("PowerTrain.MCU.Motor.CurCtrl_d.p = 0.5\nPowerTrain.MCU.Motor.CurCtrl_d.i = 0\n"
                     "PowerTrain.MCU.Motor.CurCtrl_q.p = 0.5\nPowerTrain.MCU.Motor.CurCtrl_q.i = 0\n"
                     "PowerTrain.MCU.Motor.Current_max = 0\n"));
    EXPECT_TRUE(anyReportHas(Reports, "Value under the Info File Key PowerTrain.MCU.Motor.Current_max must be "
                                      "greater zero., file '(memory block)'"))
        << joined(Reports);
    takeReports();
}

// Field-oriented control of a PMSM: load 0.5 of 300 A asks 150 A on the q axis; the d/q
// voltages are the current controllers plus the decoupling and back-EMF terms, and a vector
// beyond the supply voltage is scaled to it with its angle kept; u, v, w are its phase
// projections.
TEST_F(MotorCUTest, FieldOrientedVoltagesAreScaledToTheSupply)
{
    ASSERT_TRUE(motor(0, "PMSM", "nPolePairs = 4\nL_d = 3e-4\nL_q = 5e-4\nPsi_PM = 0.08\nR = 0.02\n"))
        << joined(Reports);
    ASSERT_TRUE(mcu("PowerTrain.MCU.Motor.CurCtrl_d.p = 0.5\nPowerTrain.MCU.Motor.CurCtrl_d.i = 0\n"
                    "PowerTrain.MCU.Motor.CurCtrl_q.p = 0.5\nPowerTrain.MCU.Motor.CurCtrl_q.i = 0\n"
                    "PowerTrain.MCU.Motor.Current_max = 300\n"))
        << joined(Reports);
    in() = tPTMotorCUIn{};
    in().Trq_trg = in().rotv_trg = PT_NotSet;
    in().rotv = 1000;
    in().rot = 0.3;
    in().Current_d = -20;
    in().Current_q = 100;
    in().VoltBatt = 1000;
    calc(0.5);
    const double we = 4 * 1000;
    const double Vd = 0.5 * 20 - we * 5e-4 * 100, Vq = 0.5 * 50 + we * 3e-4 * -20 + we * 0.08;
    EXPECT_NEAR(out().Voltage_d, Vd, 1e-9);
    EXPECT_NEAR(out().Voltage_q, Vq, 1e-9);
    const double mag = std::hypot(Vd, Vq);
    ASSERT_GT(mag, 300);
    in().VoltBatt = 300;
    calc(0.5);
    EXPECT_NEAR(std::hypot(out().Voltage_d, out().Voltage_q), 300, 1e-9);
    EXPECT_NEAR(out().Voltage_d / out().Voltage_q, Vd / Vq, 1e-9) << "the angle kept";
    const double th = 4 * 0.3;
    EXPECT_NEAR(out().Voltage_u, out().Voltage_d * std::cos(th) - out().Voltage_q * std::sin(th), 1e-9);
}

} // namespace
