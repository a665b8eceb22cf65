// The adapter "TameTire" driven end to end through a stand-in of the outside library (a linear
// tire that heats with its sliding power, tests/vehicle/tire/standins): the head read from the
// property file, the cycle on the tire interface record, the quantities that outlive their
// tire, and the failures of a missing library, a missing entry point, a refused tire, a failing
// step and a force that is no number. 100 load-run-unload rounds run under the leak check.
#include "vehicle/tire/Tire_TameTire.h"

#include "core/dict/DataDict.h"
#include "core/rt/InfoUtils.h"
#include "core/rt/Log.h"
#include "core/rt/Model.h"
#include "core/rt/SimCore.h"
#include "vehicle/records/DriverRecords.h"
#include "infofile/Info.h"

#include "tests/common/LogCatch_TestUtil.h"
#include "tests/vehicle/tire/TireKind_TestUtil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <dlfcn.h>

namespace {

constexpr double Cy = 50000, Trail = 0.03; // the stand-in's

class TireTameTire : public TireKindTest {
  protected:
    TireTameTire() : TireKindTest("tametire", true) {}
    void SetUp() override
    {
        TireKindTest::SetUp();
        ASSERT_EQ(Tire_Register_TameTire(), 0);
        writeProp("SolverMode = 1\nCalcFrame = 1\nInfPress = 2.2\nVERTICAL_STIFFNESS = 210000\n"
                  "UNLOADED_RADIUS = 0.315\nWIDTH = 0.205\nRIM_RADIUS = 0.2\n");
        // SimCore and Env are shared by the whole test process, so their values are kept here
        // before being replaced and put back in TearDown.
        saved = {SimCore.SimParam, Env.Temperature};
        sim = InfoNew();
        InfoSetStr(sim, "TameTire.LibPath", VTX_STANDIN_TAMETIRE);
        SimCore.SimParam = sim;
        Env.Temperature = 293.15;
        unsetenv("VTX_STANDIN_FAIL");
    }
    void TearDown() override
    {
        // A failed ASSERT leaves a test early with its tire still alive, so the delete is repeated
        // here. It has to come before the count and library checks, which expect that nothing
        // remains.
        Tire_Delete(&tire);
        unsetenv("VTX_STANDIN_FAIL");
        EXPECT_EQ(Tire_TameTire_Count(), 0);
        EXPECT_FALSE(libraryLoaded(VTX_STANDIN_TAMETIRE));
        // The global is pointed back before InfoDelete, so that it never refers to a deleted tree.
        SimCore.SimParam = saved.sim;
        Env.Temperature = saved.temp;
        InfoDelete(sim);
        TireKindTest::TearDown();
    }
    // The temporary stream is destroyed at the end of the statement, which closes the file, so a
    // following Tire_New reads the complete text. Opening it truncates, so a second call replaces
    // the earlier content.
    void writeProp(const std::string &text) { std::ofstream(Dir + "/prop.tir") << text; }
    int newTire(const std::string &extra = "", int tireNo = 0)
    {
        // Deleting first lets a test call newTire repeatedly, as the case tables do, without
        // leaving the previous tire behind.
        Tire_Delete(&tire);
        tire.CPU = -1;
        const std::string p = Dir + "/tire";
        std::ofstream(p) << "FileIdent = Vantorix-Tire-TameTire 1\nPropertyFile = prop.tir\n" << extra;
        return Tire_New(&tire, p.c_str(), tireNo, 1, 0);
    }
    // What the contact-point step leaves in the record: the contact point's motion and the load.
    void setIF(int mode, double vx, double vy, double fz, double rotv)
    {
        // Only the fields below are written; the others keep what the previous cycle left. A test
        // that wants another input or a marker sets it after this call.
        tTireIF &f = tire.IF;
        f.TireCalcMode = mode;
        f.P_v0_W[0] = vx, f.P_v0_W[1] = vy;
        f.Frc_W[2] = fz;
        f.muRoad = 1;
        f.Rim_rotv = rotv;
    }
    int calc(double dt = 0.001) { return Tire_TameTire_Calc(tire.Model, &tire.IF, dt); }

    tInfo *sim = nullptr;
    tTire tire{};
    struct {
        tInfo *sim;
        double temp;
    } saved{};
};

TEST_F(TireTameTire, RunsTheLibrarysTireOnTheRecord)
{
    ASSERT_EQ(newTire(), 0) << LogCatch::take(LogKind_Err, true)[0];
    EXPECT_TRUE(libraryLoaded(VTX_STANDIN_TAMETIRE));
    EXPECT_EQ(tire.Desc.Tire_OwnContact, 0) << "the tire code finds the contact";
    // The head lies at the start of the tire's model, so h sees later changes by calc and must not
    // be read after Tire_Delete.
    const auto *h = static_cast<const tTireHead *>(tire.Model);
    EXPECT_DOUBLE_EQ(h->RadialStiffness, 210000) << "from the property file";
    EXPECT_NEAR(h->NomRadius, 0.315, 1e-6);
    EXPECT_NEAR(h->RimRadius, 0.2, 1e-6);
    EXPECT_EQ(h->RadialDamping, 0);

    setIF(TireCalcPrepOrientation, 20, 1, 4000, 0);
    // 123 is a marker that setIF does not touch: if the preparation mode wrote a longitudinal
    // force, it would be overwritten.
    tire.IF.Frc_W[0] = 123;
    ASSERT_EQ(calc(), 0);
    EXPECT_EQ(tire.IF.Frc_W[0], 123) << "the preparation does not call the library";

    double core0 = 0;
    for (int i = 0; i < 1000; i++) {
        setIF(TireCalcSim, 20, 0.2, 4000, 20 / 0.31);
        ASSERT_EQ(calc(), 0);
        // The reference is taken after the first cycle, so the later comparison needs real heating
        // over the remaining 999 cycles.
        if (i == 0) core0 = DDictGetEntry("TameTire.FL.TempCore")->GetFunc(DDictGetEntry("TameTire.FL.TempCore")->Var);
    }
    // With vy = 0.2 and vx = 20 the slip angle is about 0.01, which gives a force near -500 and,
    // over the trail of 0.03, a moment near +15.
    const double fy = -Cy * std::atan2(0.2, 20);
    EXPECT_NEAR(tire.IF.Frc_W[1], fy, 1e-9);
    EXPECT_NEAR(tire.IF.Trq_W[2], -Trail * fy, 1e-9);
    EXPECT_NEAR(tire.IF.Alpha, std::atan2(0.2, 20), 1e-12);
    // The same field held 210000 after creation, so calc must have written it.
    EXPECT_DOUBLE_EQ(h->RadialStiffness, 180000) << "the library's for the next cycle";
    tDDictEntry *e = DDictGetEntry("TameTire.FL.TempCore");
    ASSERT_NE(e, nullptr);
    EXPECT_GT(e->GetFunc(e->Var), core0) << "heats with the sliding power";
    EXPECT_NEAR(DDictGetEntry("TameTire.FL.Press")->GetFunc(DDictGetEntry("TameTire.FL.Press")->Var), 2.2e-5, 1e-9)
        << "the property file's pressure handed over";

    // Load and wheel speed are both negative here, which covers the clamping of the load and a
    // belt speed that keeps its sign.
    setIF(TireCalcSim, 20, 0, -100, -5);
    ASSERT_EQ(calc(), 0);
    EXPECT_EQ(tire.IF.Frc_W[2], 0) << "a negative load goes over as 0 and stays 0";
    EXPECT_DOUBLE_EQ(tire.IF.vBelt, -5 * tire.IF.rBelt_eff);
    // The dictionary entry e was fetched while the tire lived and is read once more after the
    // delete.
    Tire_Delete(&tire);
    EXPECT_EQ(e->GetFunc(e->Var), 0) << "rebound to the dummy";
}

TEST_F(TireTameTire, PropertyFileKeysAndTheirFindings)
{
    // Without a VERTICAL_STIFFNESS the expected value depends on SolverMode: 55000 when it is 1 or
    // 2, 550000 when it is 3 or absent. In the third case even the given stiffness of 1 does not
    // reach the head. The second case names RIM_RADIUS twice and expects 0.2, the later,
    // unindented one.
    const struct {
        const char *prop;
        double stiffness, rim; // the head's; rim < 0: not written
        const char *error;
    } Cases[] = {
        {"SolverMode = 1\nCalcFrame = 1\nUNLOADED_RADIUS = 0.3\n", 55000, -1, ""},
        {"SolverMode = 2\nCalcFrame = 1\n  RIM_RADIUS = 0.25\nRIM_RADIUS = 0.2\n", 55000, 0.2, ""},
        {"SolverMode = 3\nCalcFrame = 1\nVERTICAL_STIFFNESS = 1\n", 550000, -1,
         "1: Tire 0 'TameTire': supports only solvermode 1 and 2"},
        {"CalcFrame = 1\n", 550000, -1, "1: Tire 0 'TameTire': SolverMode not specified in Tire Property File"},
        // a number with a tail is none (it was read as 200000): the default stays, said with the line
        {"SolverMode = 1\nCalcFrame = 1\nVERTICAL_STIFFNESS = 2e5x\n", 55000, -1,
         "1: Tire 0 'TameTire': value '2e5x' of VERTICAL_STIFFNESS is no number, line 3 of Tire Property File"},
    };
    for (const auto &c : Cases) {
        writeProp(c.prop);
        // Creation succeeds in all these cases; a finding in the property file is only logged.
        ASSERT_EQ(newTire(), 0) << c.prop;
        const auto *h = static_cast<const tTireHead *>(tire.Model);
        EXPECT_DOUBLE_EQ(h->RadialStiffness, c.stiffness) << c.prop;
        if (c.rim > 0) {
            EXPECT_NEAR(h->RimRadius, c.rim, 1e-6) << c.prop;
        }
        const auto errors = LogCatch::take(LogKind_Err, true);
        if (c.error[0] == '\0') {
            EXPECT_TRUE(errors.empty()) << c.prop;
        } else {
            ASSERT_EQ(errors.size(), 1u) << c.prop;
            // rfind with position 0 can match only at the start, so this is a prefix test and the
            // message may carry further text.
            EXPECT_EQ(errors[0].rfind(c.error, 0), 0u) << errors[0];
        }
    }
}

TEST_F(TireTameTire, FailuresOfTheLibraryAreClearAndLeaveNothingLoaded)
{
    const struct {
        const char *lib, *fail, *error;
    } Cases[] = {
        {"/nonexistent/libtametire.so", "", "1: TameTire: Could not load library '/nonexistent/libtametire.so'"},
        {VTX_STANDIN_TAMETIRE_NOUSE, "", "1: TameTire: can't get tametire_use symbol from given library."},
        {VTX_STANDIN_TAMETIRE, "create", "1: TameTire FL returns error -3:\nstand-in refused the tire"},
    };
    for (const auto &c : Cases) {
        InfoSetStr(sim, "TameTire.LibPath", c.lib);
        setenv("VTX_STANDIN_FAIL", c.fail, 1);
        EXPECT_EQ(newTire(), -3) << c.error;
        const auto errors = LogCatch::take(LogKind_Err, true);
        ASSERT_GE(errors.size(), 1u) << c.error;
        EXPECT_EQ(errors[0].rfind(c.error, 0), 0u) << errors[0];
        // In the "create" case the library was already loaded when the tire was refused, so this
        // shows that a failed creation unloads it again.
        EXPECT_FALSE(libraryLoaded(c.lib)) << c.error;
    }
    InfoSetStr(sim, "TameTire.LibPath", VTX_STANDIN_TAMETIRE);
    for (const char *f : {"use", "nan"}) {
        // The tire is created with the failure switched off and the variable set only afterwards,
        // so that the fault strikes in the calculation step. Such a fault returns -1 and logs with
        // prefix 2, against -3 and prefix 1 at creation.
        unsetenv("VTX_STANDIN_FAIL");
        ASSERT_EQ(newTire(), 0);
        setenv("VTX_STANDIN_FAIL", f, 1);
        setIF(TireCalcSim, 10, 0, 3000, 10 / 0.31);
        EXPECT_EQ(calc(), -1);
        const auto errors = LogCatch::take(LogKind_Err, true);
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_EQ(errors[0], std::string(f) == "use"
                                 ? "2: TameTire FL returns error -7:\nstand-in refused the tire"
                                 : "2: TameTire FL: the library returned a force or moment that "
                                   "is not a number");
    }
}

// A tire file without its property file is refused by a text that names the key itself: the
// file follows, the key is not named again.
TEST_F(TireTameTire, MissingPropertyFileIsNamedOnce)
{
    // newTire would add the PropertyFile line, so the tire file is written by hand here.
    Tire_Delete(&tire);
    tire.CPU = -1;
    const std::string p = Dir + "/tire";
    std::ofstream(p) << "FileIdent = Vantorix-Tire-TameTire 1\n";
    EXPECT_NE(Tire_New(&tire, p.c_str(), 0, 1, 0), 0);
    const auto errors = LogCatch::take(LogKind_Err, true);
    ASSERT_GE(errors.size(), 1u);
    EXPECT_EQ(errors[0], "1: Tire 0 'TameTire': no entry 'PropertyFile', file '" + p + "'");
}

TEST_F(TireTameTire, HundredLoadRunUnloadRounds)
{
    for (int round = 0; round < 100; round++) {
        // The tire number runs through 0 to 3, so each number is taken again after its earlier
        // tire was deleted, 25 times in all.
        ASSERT_EQ(newTire("", round % 4), 0) << round;
        for (int i = 0; i < 10; i++) {
            setIF(TireCalcSim, 15, 0.3, 3500, 15 / 0.31);
            ASSERT_EQ(calc(), 0);
        }
        // Without this explicit delete the tire would live until the next newTire, and the check
        // below would still find the library loaded.
        Tire_Delete(&tire);
        ASSERT_FALSE(libraryLoaded(VTX_STANDIN_TAMETIRE)) << round;
    }
}

} // namespace
