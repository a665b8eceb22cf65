// Tests of the equivalent-circuit battery against hand computations: pack sizing by energy,
// RC step responses, the terminal voltage, the mean open-circuit voltage, the heat balance's
// relaxation, parameters over temperature; and the refusals of RC lists and thermal data.
#include "tests/vehicle/pt/PT_TestUtil.h"

#include "core/dict/DataDict.h"
#include "vehicle/pt/electric/PT_Electric.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

namespace {

class BattECMTest : public PTFixture {
  protected:
    void SetUp() override
    {
        PTFixture::SetUp();
        savedSimParam = SimCore.SimParam;
    }
    void TearDown() override
    {
        Battery_Delete(battery);
        battery = nullptr;
        SimCore.SimParam = savedSimParam;
        powerTrain = tPowerTrainData{};
        PTFixture::TearDown();
    }
    // An ECM battery "HV" from the keys under PowerTrain.PowerSupply.BattHV.; NULL when refused.
    tPTBattery *ecm(const std::string &keys)
    {
        std::string t = "FileIdent = Vantorix-Car 14\n";
        const std::string P = "PowerTrain.PowerSupply.BattHV.";
        t += P + "Kind = BattECM\n" + P + "Bdy.0.mass = 0\n" + P + "Bdy.1.mass = 0\n" + P +
             "PwrMax.Pwr_max = 150\n";
        for (std::string::size_type a = 0; a < keys.size();) {
            const auto b = keys.find('\n', a);
            const std::string line = keys.substr(a, b - a);
            t += (line[0] == '\t' ? "" : P) + line + "\n"; // table rows stay as they are
            a = b == std::string::npos ? keys.size() : b + 1;
        }
        battery = Battery_New(info(t), "HV");
        return battery;
    }
    void steps(double I, int n)
    {
        battery->IF.Current = I;
        for (int i = 0; i < n; i++) ASSERT_EQ(Battery_Calc(battery, Dt), 0) << joined(Reports);
    }
    // Selects the kind's detail quantities for the batteries made after it.
    void detailQuants() { SimCore.SimParam = info("DataDict.AddQuants = Battery-BattECM\n"); }
    static double quant(const char *name)
    {
        tDDictEntry *e = DDictGetEntry(name);
        EXPECT_NE(e, nullptr) << name;
        return e != nullptr ? *static_cast<double *>(e->Var) : NAN;
    }

    tPTBattery *battery = nullptr;
    tInfo *savedSimParam = nullptr;
};

// "ByPackEnergy" with 50 kWh, 400 V, cells of 50 Ah and a constant 3.6 V: 400 / 3.6 = 111.1
// gives 112 cells in series (403.2 V), 50000 / (403.2 x 50) = 2.48 gives 3 strings; the pack
// holds 150 Ah and 3 x 50 x 112 x 3.6 = 60480 Wh, which a full pack at rest reports.
TEST_F(BattECMTest, PackSizedByEnergy)
{
    ASSERT_NE(ecm("Capacity = 50\nVoltage_oc = 3.6\nSOC = 100\nSOC_max = 100\n"
                  "PackSize.Mode = ByPackEnergy\nPackSize.PackEnergy = 50\nPackSize.PackVoltage = 400\n"),
              nullptr)
        << joined(Reports);
    EXPECT_DOUBLE_EQ(battery->Cfg.Capacity, 150);
    EXPECT_DOUBLE_EQ(battery->IF.AOC, 150);
    steps(0, 1);
    EXPECT_NEAR(battery->IF.Voltage, 112 * 3.6, 1e-9);
    EXPECT_NEAR(battery->IF.Energy, 60.48, 1e-9);
    Battery_Delete(battery);
    // "Pack": one cell, one string; the interface shows the cell.
    ASSERT_NE(ecm("Capacity = 50\nVoltage_oc = 3.6\n"), nullptr) << joined(Reports);
    steps(0, 1);
    EXPECT_NEAR(battery->IF.Voltage, 3.6, 1e-12);
    EXPECT_DOUBLE_EQ(battery->Cfg.Capacity, 50);
}

// Two RC pairs under a constant current of 2 strings x 50 A: each RC voltage follows
// I R_k (1 - exp(-t / (R_k C_k))) of the string current to within the explicit Euler step's
// error, the terminal voltage is n_s (OCV - I R0 - U_RC1 - U_RC2), and the charge the pack
// lost is the integral of its current.
TEST_F(BattECMTest, RCStepResponsesAndTerminalVoltage)
{
    detailQuants();
    ASSERT_NE(ecm("Capacity = 60\nVoltage_oc = 3.7\nR0 = 0.002\nRC1.R = 0.001\nRC1.C = 2000\n"
                  "RC2.R = 0.0015\nRC2.C = 40000\nPackSize.Mode = ByCellNumber\n"
                  "PackSize.nSerial = 100\nPackSize.nParallel = 2\n"),
              nullptr)
        << joined(Reports);
    const double Ipack = 100, I = Ipack / 2, aoc0 = battery->IF.AOC;
    const double R1 = 0.001, C1 = 2000, R2 = 0.0015, C2 = 40000;
    int done = 0;
    for (double t : {0.5, 2.0, 10.0, 60.0}) {
        SCOPED_TRACE(t);
        const int n = static_cast<int>(std::lround(t / Dt));
        steps(Ipack, n - done);
        done = n;
        const double u1 = I * R1 * (1 - std::exp(-t / (R1 * C1)));
        const double u2 = I * R2 * (1 - std::exp(-t / (R2 * C2)));
        EXPECT_NEAR(quant("PT.BattHV.RC1.Voltage"), u1, I * R1 * Dt / (R1 * C1));
        EXPECT_NEAR(quant("PT.BattHV.RC2.Voltage"), u2, I * R2 * Dt / (R2 * C2));
        const double cell = 3.7 - I * 0.002 - quant("PT.BattHV.RC1.Voltage") - quant("PT.BattHV.RC2.Voltage");
        EXPECT_NEAR(battery->IF.Voltage, 100 * cell, 1e-9);
    }
    EXPECT_NEAR(aoc0 - battery->IF.AOC, Ipack * 60 / 3600, 1e-9);
    EXPECT_NEAR(quant("PT.BattHV.PackChargeConsump"), Ipack * 60 / 3600, 1e-9);
}

// An open-circuit curve (0, 3.0), (100, 4.0): the nominal (mean) voltage at 100 % is 3.5 V,
// the mean over [0, 50 %] is 3.25 V: a cell at 50 % and at rest holds 3.25 V x 25 Ah.
TEST_F(BattECMTest, MeanOpenCircuitVoltageOverTheCurve)
{
    ASSERT_NE(ecm("Capacity = 50\nVoltage_oc.Mode = SOC\nVoltage_oc.Data:\n\t0 3.0\n\t100 4.0\nSOC = 50\n"
                  "PackSize.Mode = ByCellNumber\nPackSize.nSerial = 10\nPackSize.nParallel = 1\n"),
              nullptr)
        << joined(Reports);
    steps(0, 1);
    EXPECT_NEAR(battery->IF.Voltage, 10 * 3.5, 1e-6) << "the curve at 50 %";
    EXPECT_NEAR(battery->IF.Energy, 10 * 3.25 * 25 * 0.001, 1e-6);
}

// R0 over SOC, on the open-circuit curve's own SOC points and on points of its own: with
// V_oc 3.0 .. 4.0 V and R0 2 .. 4 mOhm over 0 .. 100 %, a cell at 25 % under 10 A holds
// 3.25 - 10 x 0.0025 = 3.225 V in its first step either way.
TEST_F(BattECMTest, ResistanceOverSocOnEitherGrid)
{
    for (const char *r0 : {"\t0 0.002\n\t100 0.004\n", "\t0 0.002\n\t60 0.0032\n\t100 0.004\n"}) {
        SCOPED_TRACE(r0);
        ASSERT_NE(ecm(std::string("Capacity = 50\nVoltage_oc.Mode = SOC\nVoltage_oc.Data:\n\t0 3.0\n\t100 4.0\n"
                                  "SOC = 25\nR0.Mode = SOC\nR0.Data:\n") + r0),
                  nullptr)
            << joined(Reports);
        steps(10, 1);
        EXPECT_NEAR(battery->IF.Voltage, 3.25 - 10 * 0.0025, 1e-6);
        Battery_Delete(battery);
        battery = nullptr;
    }
}

// An RC pair whose R lies over SOC (1 .. 3 mOhm over 0 .. 100 %, 2 mOhm at 50 %) with C = 10 F
// under 10 A: explicit Euler gives U_1 = I/C dt = 1 mV after one step and
// U_2 = U_1 + (I/C - U_1/(R C)) dt = 1 + (1 - 0.05) = 1.95 mV after two.
TEST_F(BattECMTest, RCPairOverSoc)
{
    detailQuants();
    ASSERT_NE(ecm("Capacity = 50\nSOC = 50\nVoltage_oc = 3.6\nRC1.R.Mode = SOC\nRC1.R.Data:\n"
                  "\t0 0.001\n\t100 0.003\nRC1.C = 10\n"),
              nullptr)
        << joined(Reports);
    steps(10, 1);
    EXPECT_NEAR(quant("PT.BattHV.RC1.Voltage"), 0.001, 1e-12);
    steps(10, 1);
    EXPECT_NEAR(quant("PT.BattHV.RC1.R"), 0.002, 1e-9);
    EXPECT_NEAR(quant("PT.BattHV.RC1.C"), 10, 1e-12);
    EXPECT_NEAR(quant("PT.BattHV.RC1.Voltage"), 0.00195, 1e-9);
    EXPECT_NEAR(battery->IF.Voltage, 3.6 - 0.00195, 1e-9);
}

// The open-circuit curve (0, 3.0), (50, 3.5), (100, 4.5) V and R0 over the same SOC points
// (0, 1), (50, 2), (100, 4) mOhm: a cell of 10 mAh starting at 50.45 % loses 0.1 % a step at
// 36 A and gains it back at -36 A, crossing the 50 % point either way. Each step's terminal
// voltage is V_oc(s) - I R0(s) at the SOC s before it, on whichever side of 50 % s lies.
TEST_F(BattECMTest, OpenCircuitVoltageAcrossTheCurvesPoints)
{
    ASSERT_NE(ecm("Capacity = 0.01\nSOC = 50.45\nVoltage_oc.Mode = SOC\nVoltage_oc.Data:\n"
                  "\t0 3.0\n\t50 3.5\n\t100 4.5\nR0.Mode = SOC\nR0.Data:\n"
                  "\t0 0.001\n\t50 0.002\n\t100 0.004\n"),
              nullptr)
        << joined(Reports);
    auto voc = [](double s) { return s <= 50 ? 3.0 + 0.01 * s : 3.5 + 0.02 * (s - 50); };
    auto r0 = [](double s) { return s <= 50 ? 0.001 + 0.00002 * s : 0.002 + 0.00004 * (s - 50); };
    double s = 50.45;
    for (double I : {36.0, -36.0}) {
        for (int k = 0; k < 10; k++) {
            SCOPED_TRACE(s);
            steps(I, 1);
            EXPECT_NEAR(battery->IF.Voltage, voc(s) - I * r0(s), 1e-6);
            s -= I * Dt / 3600 / 0.01 * 100;
        }
    }
    EXPECT_NEAR(s, 50.45, 1e-9);
}

// V_oc and R0 over SOC and temperature, each linear on either side of a bend in SOC at
// Ks = 1500/29 % and in temperature at KT = 600/29 °C, given on the points 0, Ks, 100 % and
// 0, KT, 40 °C. The table is resampled onto 30 x 30 evenly spaced points (steps 100/29 % and
// 40/29 K), on which the bends lie, so the map is the hand function: V_oc = 3.0 + 0.01 s +
// 0.005 T + 0.001 |T - KT| V, R0 = 2 + 0.04 s + 0.05 T + 0.01 |s - Ks| + 0.02 |T - KT| mOhm;
// the mean of V_oc over [0, s] is 3.0 + 0.005 s + 0.005 T + 0.001 |T - KT|. A 10 mAh cell from
// 52.2 % loses 0.1 % a step at 36 A and gains it back at -36 A while its temperature falls from
// 30 °C towards the coolant's 10 °C by T' = T + (T_cool - T) dt / (R_th C_th) = T + 0.1 (10 - T):
// both cross a bend, where a look-up kept from the cell before would miss it. Each step gives
// V_oc(s, T) - I R0(s, T) at the step's SOC and temperature, and holds the energy
// (V_mean(s, T') - I R0) AOC' with the temperature and charge after it.
TEST_F(BattECMTest, ParametersOverSocAndTemperatureAcrossTheGrid)
{
    const double Ks = 1500.0 / 29, KT = 600.0 / 29;
    auto voc = [=](double s, double T) { return 3.0 + 0.01 * s + 0.005 * T + 0.001 * std::fabs(T - KT); };
    auto r0 = [=](double s, double T) {
        return 0.002 + 0.00004 * s + 0.00005 * T + 0.00001 * std::fabs(s - Ks) + 0.00002 * std::fabs(T - KT);
    };
    auto mean = [=](double s, double T) { return 3.0 + 0.005 * s + 0.005 * T + 0.001 * std::fabs(T - KT); };
    auto table = [=](auto f) {
        std::string t;
        char row[96];
        for (double s : {0.0, Ks, 100.0})
            for (double T : {0.0, KT, 40.0}) {
                snprintf(row, sizeof row, "\t%.9g %.9g %.9g\n", s, T, f(s, T));
                t += row;
            }
        return t;
    };
    ASSERT_NE(ecm("Capacity = 0.01\nSOC = 52.2\nTemp_init = 30\nThermal.Mode = NoJouleHeating\n"
                  "Thermal.TempCool_init = 10\nThermal.R_th = 0.01\nThermal.C_th = 1\n"
                  "Voltage_oc.Mode = SOC_T\nVoltage_oc.Data:\n" +
                  table(voc) + "R0.Mode = SOC_T\nR0.Data:\n" + table(r0)),
              nullptr)
        << joined(Reports);
    battery->IF.TempCool_in = 283.15;
    double s = 52.2, T = 30, aoc = 0.01 * 0.522;
    bool crossedSoc = false, crossedT = false;
    for (double I : {36.0, -36.0}) {
        for (int k = 0; k < 10; k++) {
            SCOPED_TRACE(testing::Message() << "SOC " << s << ", T " << T);
            steps(I, 1);
            EXPECT_NEAR(battery->IF.Voltage, voc(s, T) - I * r0(s, T), 1e-6);
            const double T1 = T + 0.1 * (10 - T);
            aoc -= I * Dt / 3600;
            EXPECT_NEAR(battery->IF.Temp, T1 + 273.15, 1e-9);
            EXPECT_NEAR(battery->IF.Energy, (mean(s, T1) - I * r0(s, T)) * aoc * 0.001, 2e-11);
            const double s1 = s - I * Dt / 3600 / 0.01 * 100;
            crossedSoc |= (s - Ks) * (s1 - Ks) < 0;
            crossedT |= (T - KT) * (T1 - KT) < 0;
            s = s1;
            T = T1;
        }
    }
    EXPECT_TRUE(crossedSoc && crossedT);
}

// Without Joule heating the temperature relaxes to the coolant's with the time constant
// R_th C_th (explicit Euler: within its step error); with a temperature map of R0 over
// 0 .. 40 °C the value at 60 °C is the one at 40 °C.
TEST_F(BattECMTest, TemperatureRelaxesWithTheThermalTimeConstant)
{
    ASSERT_NE(ecm("Capacity = 50\nVoltage_oc = 3.6\nTemp_init = 40\nThermal.Mode = NoJouleHeating\n"
                  "Thermal.TempCool_init = 20\nThermal.R_th = 0.5\nThermal.C_th = 20\n"),
              nullptr)
        << joined(Reports);
    battery->IF.TempCool_in = 293.15;
    const double tau = 0.5 * 20;
    steps(100, 10000);
    const double hand = 293.15 + 20 * std::exp(-10.0 / tau);
    EXPECT_NEAR(battery->IF.Temp, hand, 20 * 10.0 / tau * Dt / tau) << "after 10 s";
    Battery_Delete(battery);
    battery = nullptr;
    detailQuants();
    ASSERT_NE(ecm("Capacity = 50\nVoltage_oc = 3.6\nTemp_init = 60\nR0.Mode = T\n"
                  "R0.Data:\n\t0 0.004\n\t40 0.002\n"),
              nullptr)
        << joined(Reports);
    steps(10, 1);
    EXPECT_NEAR(quant("PT.BattHV.R0"), 0.002, 1e-9);
    EXPECT_NEAR(battery->IF.Voltage, 3.6 - 10 * 0.002, 1e-6);
}

// RC lists: six pairs are refused; a pair with one member only is refused whether that member
// is a data table or a plain value (the plain form used to end the list silently and drop the
// pair); the thermal mode must be one of three.
TEST_F(BattECMTest, RefusesBadRCListsAndThermalModes)
{
    std::string six;
    for (int i = 1; i <= 6; i++)
        six += "RC" + std::to_string(i) + ".R = 0.001\nRC" + std::to_string(i) + ".C = 1000\n";
    struct {
        std::string keys, message;
    } cases[] = {
        {six, "Only up to 5 RC elements allowed."},
        {"RC1.R = 0.001\nRC1.C = 1000\nRC2.R.Mode = SOC\nRC2.R.Data:\n\t0 0.001\n\t100 0.002\n",
         "Only one RC member 'PowerTrain.PowerSupply.BattHV.RC2.R' defined of RC pair RC2., file "
         "'(memory block)'"},
        {"RC1.R = 0.001\nRC1.C = 1000\nRC2.C = 3000\n",
         "Only one RC member 'PowerTrain.PowerSupply.BattHV.RC2.C' defined of RC pair RC2., file "
         "'(memory block)'"},
        {"Thermal.Mode = Joule\n",
         "Unknown battery thermal mode 'Joule'. Valid entries: 'Const', 'NoJouleHeating', 'JouleHeating'."},
        // the texts that name their key themselves get the file only
        {"RC1.R = 0\nRC1.C = 1000\n",
         "Characteristic value 'PowerTrain.PowerSupply.BattHV.RC1.R' must be greater zero, file '(memory "
         "block)'"},
        {"RC1.R = 0\nRC1.C = 1000\n",
         "Failed to access 'PowerTrain.PowerSupply.BattHV.RC1.R'., file '(memory block)'"},
        {"RC1.R = 0.001\nRC1.C = -5\n",
         "Failed to access 'PowerTrain.PowerSupply.BattHV.RC1.C'., file '(memory block)'"},
        {"R0 = -1\n", "Failed to read parameter 'PowerTrain.PowerSupply.BattHV.R0'., file '(memory block)'"},
        {"PwrMax.Kind = Peak\n",
         "'PowerTrain.PowerSupply.BattHV.PwrMax.Kind': Invalid power mode 'Peak'. Valid entries are "
         "'Const', 'ByCurrent', or 'DVA', file '(memory block)'"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.keys);
        takeReports();
        EXPECT_EQ(ecm("Capacity = 50\nVoltage_oc = 3.6\n" + c.keys), nullptr);
        EXPECT_TRUE(anyReportHas(Reports, c.message)) << joined(Reports);
    }
    takeReports();
    EXPECT_EQ(ecm("Capacity = 50\nVoltage_oc = 0\n"), nullptr);
    EXPECT_TRUE(anyReportHas(Reports, "Battery 'HV': Failed to read parameter "
                                      "'PowerTrain.PowerSupply.BattHV.Voltage_oc'., file '(memory block)'"))
        << joined(Reports);
    takeReports();
    const std::string P = "PowerTrain.PowerSupply.BattHV.";
    battery = Battery_New(info("FileIdent = Vantorix-Car 14\n" + P + "Kind = BattECM\n" + P + "Capacity = 50\n" +
                               P + "Voltage_oc = 3.6\n" + P + "PwrMax.Pwr_max = 0\n"),
                          "HV");
    EXPECT_EQ(battery, nullptr);
    EXPECT_TRUE(anyReportHas(Reports, "'PowerTrain.PowerSupply.BattHV.PwrMax.Pwr_max': maximum battery output "
                                      "power must be greater zero., file '(memory block)'"))
        << joined(Reports);
    takeReports();
}

// A damaged value of the battery is named with its key and file (here a text of none): a
// capacity of 0 and one below 0 (whose charge would be limited to 0 .. below 0), a pack
// voltage of 0, a characteristic value of 0, a thermal resistance of 0 and a row of a 2D table
// with a number that has a tail are refused; a start charge beyond 100 % starts full, warned.
TEST_F(BattECMTest, BadValuesAreNamedByKey)
{
    const std::string P = "PowerTrain.PowerSupply.BattHV.";
    const auto at = [&P](const std::string &key) { return ", key '" + P + key + "', file '(memory block)'"; };
    struct {
        std::string keys;
        bool made;
        std::string says;
    } cases[] = {
        {"Capacity = 0\nVoltage_oc = 3.6\n", false, "Battery 'HV':No Battery capacity defined." + at("Capacity")},
        {"Capacity = -50\nVoltage_oc = 3.6\n", false, "Battery 'HV': capacity -50 Ah below 0" + at("Capacity")},
        {"Capacity = 50\nVoltage_oc = 0\n", false,
         "Characteristic value 'PowerTrain.PowerSupply.BattHV.Voltage_oc' must be greater zero, file '(memory "
         "block)'"},
        {"Capacity = 50\nVoltage_oc = 3.6\nPackSize.Mode = ByPackEnergy\nPackSize.PackEnergy = 50\n"
         "PackSize.PackVoltage = 0\n",
         false, "Invalid battery pack voltage 0 V in 'HV'. Only values greater zero allowed." + at("PackSize.PackVoltage")},
        {"Capacity = 50\nVoltage_oc = 3.6\nThermal.Mode = NoJouleHeating\nThermal.R_th = 0\nThermal.C_th = 1000\n",
         false,
         "Invalid battery thermal resistance of 0 K/W for 'HV'. Only values greater zero allowed." + at("Thermal.R_th")},
        {"Capacity = 50\nVoltage_oc.Mode = SOC_T\nVoltage_oc.Data:\n\t0 20 3.6\n\t100 20 4.1x\n", false,
         "row 2 '100 20 4.1x' of 2D lookup holds a word that is no number" + at("Voltage_oc.Data")},
        {"Capacity = 50\nVoltage_oc = 3.6\nSOC = 150\n", true,
         "Value '150' is above 100: the battery starts at 100 %" + at("SOC")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.keys);
        takeReports();
        EXPECT_EQ(ecm(c.keys) != nullptr, c.made) << joined(Reports);
        EXPECT_TRUE(anyReportHas(Reports, c.says)) << joined(Reports);
        if (battery != nullptr) {
            EXPECT_NEAR(battery->IF.AOC, 50, 1e-12) << "full";
        }
        Battery_Delete(battery);
        battery = nullptr;
    }
    takeReports();
}

} // namespace
