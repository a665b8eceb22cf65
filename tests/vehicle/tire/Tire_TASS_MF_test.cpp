// The adapter "TASS_MF" driven end to end through a stand-in of the outside library (a linear
// tire, tests/vehicle/tire/standins): loading, creation, the cycle in the library's and in the
// adapter's own solver mode (Euler steps of the library's state derivative), the substitute
// force of the preparation, the model check, state saving, the library's messages, the
// quantities that outlive their tire, and the failures of a missing library, a missing entry
// point, a failing create call and a force that is no number. 100 load-run-unload rounds run
// under the sanitizers' leak check.
#include "tests/common/SharedData_TestUtil.h"
#include "vehicle/tire/Tire_TASS_MF.h"

#include "core/dict/DataDict.h"
#include "core/rt/InfoUtils.h"
#include "core/rt/Log.h"
#include "core/rt/Model.h"
#include "core/rt/SimCore.h"
#include "infofile/Info.h"

#include "tests/common/LogCatch_TestUtil.h"
#include "tests/vehicle/tire/TireKind_TestUtil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include <dlfcn.h>

namespace {

// The stand-in's figures (MFSwift_StandIn.cpp): lateral stiffness, relaxation length.
constexpr double Cy = 50000, Sigma = 0.5;
// The property file's.
constexpr double R0 = 0.3135, K = 209651;

class TireTASSMF : public TireKindTest {
  protected:
    TireTASSMF() : TireKindTest("tassmf", true) {}
    void SetUp() override
    {
        TireKindTest::SetUp();
        ASSERT_EQ(Tire_Register_TASS_MF(), 0);
        saved = {SimCore.SimParam, SimCore.DeltaT, SimCore.ProjectDir};
        sim = InfoNew();
        InfoSetStr(sim, "TASS_MF.LibPath", VTX_STANDIN_MFSWIFT);
        SimCore.SimParam = sim;
        SimCore.DeltaT = 0.001;
        unsetenv("VTX_STANDIN_FAIL");
        VTX_REQUIRE_SHARED_DATA(VTX_TIRE_SAMPLES "/externdata_sample_mf61.tir");
        std::filesystem::copy_file(VTX_TIRE_SAMPLES "/externdata_sample_mf61.tir",
                                   Dir + "/prop.tir");
    }
    void TearDown() override
    {
        Tire_Delete(&tire);
        unsetenv("VTX_STANDIN_FAIL");
        EXPECT_EQ(Tire_TASS_MF_Count(), 0);
        EXPECT_FALSE(libraryLoaded(VTX_STANDIN_MFSWIFT)) << "unloaded with the last tire";
        SimCore.SimParam = saved.sim;
        SimCore.DeltaT = saved.dt;
        SimCore.ProjectDir = saved.project;
        InfoDelete(sim);
        TireKindTest::TearDown();
    }

    // The tire file: the base keys, those of extra ("key = value" lines) replacing them.
    std::string tireFile(const std::string &extra = "")
    {
        std::vector<std::pair<std::string, std::string>> keys = {
            {"FileIdent", "Vantorix-Tire-TASS_MF 1"}, {"AdamsPropertyFile", "prop.tir"},
            {"TyreSide", "auto"},                     {"ContactMethod", "smooth_road"},
            {"Dynamics", "steady_state"},             {"TemperatureAndVelocityMode", "disabled"},
            {"SlipForces", "combined"},               {"INFLPRES.Override", "1"},
            {"INFLPRES.StartVal", "200000"}};
        size_t b = 0;
        while (b < extra.size()) {
            const size_t e = extra.find('\n', b), eq = extra.find(" = ", b);
            const std::string k = extra.substr(b, eq - b), v = extra.substr(eq + 3, e - eq - 3);
            bool found = false;
            for (auto &kv : keys)
                if (kv.first == k) kv.second = v, found = true;
            if (!found) keys.emplace_back(k, v);
            b = e + 1;
        }
        const std::string p = Dir + "/tire";
        std::ofstream f(p);
        for (const auto &kv : keys) f << kv.first << " = " << kv.second << "\n";
        return p;
    }
    int newTire(const std::string &extra = "", tTire *into = nullptr, int tireNo = 0)
    {
        tTire *t = into != nullptr ? into : &tire;
        Tire_Delete(t);
        t->CPU = -1;
        return Tire_New(t, tireFile(extra).c_str(), tireNo, 1, 0);
    }
    void *model() const { return tire.Model; }
    // An upright wheel at height z moving at (vx, vy), rolling freely.
    void setIF(int mode, double z, double vx, double vy)
    {
        tTireIF &f = tire.IF;
        f.TireCalcMode = mode;
        for (int i = 0; i < 3; i++)
            for (int j = 0; j < 3; j++) f.FrC_Tr2Fr0[i][j] = i == j;
        f.WC_t_0[0] = f.WC_t_0[1] = 0, f.WC_t_0[2] = z;
        f.WC_v_C[0] = vx, f.WC_v_C[1] = vy, f.WC_v_C[2] = 0;
        const double re = R0 - (R0 - z) / 3;
        f.Rim_rotv = vx / re;
    }
    int calc(double dt = 0.001)
    {
        return Tire_TASS_MF_Calc(tire.Model, &tire.IF, dt);
    }

    tInfo *sim = nullptr;
    tTire tire{};
    struct {
        tInfo *sim;
        double dt;
        char *project;
    } saved{};
};

// In the library's own solver mode the stand-in lags its lateral force over its relaxation
// length at its solver frequency (1000 Hz from the time step); the adapter hands over its force
// on the carrier, its outputs and its head; the quantities outlive the tire at 0.
TEST_F(TireTASSMF, RunsTheLibrarysTireAndKeepsItsQuantitiesAfterDelete)
{
    ASSERT_EQ(newTire(), 0) << LogCatch::take(LogKind_Err, true)[0];
    EXPECT_TRUE(libraryLoaded(VTX_STANDIN_MFSWIFT));
    EXPECT_EQ(Tire_TASS_MF_Count(), 1);
    EXPECT_NE(tire.Desc.Tire_OwnContact, 0);
    const auto *h = static_cast<const tTireHead *>(model());
    EXPECT_DOUBLE_EQ(h->NomRadius, R0);
    EXPECT_DOUBLE_EQ(h->RadialStiffness, K) << "INFLPRES = NOMPRES";
    EXPECT_DOUBLE_EQ(h->KinRollRadius, 0.98 * R0);

    const double z = 0.30, fz = K * (R0 - z), v = 20, a = 0.01;
    const double fss = -Cy * std::atan2(v * std::tan(a), v);
    for (int n = 1; n <= 100; n++) {
        setIF(TireCalcSim, z, v, v * std::tan(a));
        ASSERT_EQ(calc(), 0);
        ASSERT_NEAR(tire.IF.Frc_W[2], fz, 1e-6);
        // One library step of 1 ms per cycle: Fy_n = Fss (1 - (1 - v / (sigma f))^n).
        EXPECT_NEAR(tire.IF.Frc_W[1], fss * (1 - std::pow(1 - v / Sigma / 1000, n)), 1e-6 * Cy)
            << n;
    }
    EXPECT_NEAR(tire.IF.Frc_C[2], fz, 1e-6) << "the carrier frame is frame 0 here";
    EXPECT_NEAR(tire.IF.Trq_C[0], z * tire.IF.Frc_C[1], 1e-6) << "r x F with r = -z e_z";
    EXPECT_NEAR(tire.IF.CP_Dist, z, 1e-12);
    EXPECT_EQ(tire.IF.onRoad, 1);
    EXPECT_NEAR(tire.IF.FrW_Tr2Fr0[2][2], 1, 1e-12) << "frame W from the road normal";
    tDDictEntry *e = DDictGetEntry("MFSwift.FL.contact_point_force_vertical");
    ASSERT_NE(e, nullptr);
    EXPECT_NEAR(e->GetFunc(e->Var), fz, 1e-6);
    ASSERT_NE(DDictGetEntry("MFSwift.FL.Param.INFLPRES_override"), nullptr);
    Tire_Delete(&tire);
    EXPECT_EQ(e->GetFunc(e->Var), 0) << "rebound to the dummy";
    tDDictEntry *o = DDictGetEntry("MFSwift.FL.Param.INFLPRES_override");
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(o->GetFunc(o->Var), 0) << "no longer in the freed tire";
}

// In the adapter's own solver mode it takes explicit Euler steps of the library's state
// derivative dFy/dt = (Fss - Fy) v / sigma, OSRate of them per cycle: Fy_n = Fss (1 - (1 - h v /
// sigma)^n) with h = dt / OSRate.
TEST_F(TireTASSMF, OwnSolverTakesEulerStepsOfTheLibrarysDerivative)
{
    ASSERT_EQ(newTire("SolverMode = Vantorix_withOversampling\nOSRate = 3\n"), 0);
    const double z = 0.30, v = 20, a = 0.01, dt = 0.003, hs = dt / 3;
    const double fss = -Cy * std::atan2(v * std::tan(a), v);
    for (int n = 1; n <= 30; n++) {
        setIF(TireCalcSim, z, v, v * std::tan(a));
        ASSERT_EQ(calc(dt), 0);
        // The output of a sub-step is taken before its Euler step: 3n - 1 steps are in it.
        const double want = fss * (1 - std::pow(1 - hs * v / Sigma, 3 * n - 1));
        EXPECT_NEAR(tire.IF.Frc_W[1], want, 1e-6 * Cy) << n;
    }
}

// The wheel's inertias less the belt's: three numbers as the parameter reader takes them, else
// none ("3x" read at its digits would leave 0.9 1.8 2.9).
TEST_F(TireTASSMF, WheelInertiasOfATextWithATailAreNone)
{
    ASSERT_EQ(newTire("Dynamics = rigid_ring\nWheel.mass = 20\nWheel.I = 1 2 3x\n"), 0);
    EXPECT_STREQ(iGetStrOpt(tire.Inf, "Wheel.I", ""), "-0.1000 -0.2000 -0.1000");
}

// Preparation: the substitute vertical force is the stand-in's own spring law, sampled by the
// adapter over 50 loads; the grip forces are 0. The model check finds the height of the load
// (a negative one counts as 0.001 N).
TEST_F(TireTASSMF, SubstituteForceAndModelCheck)
{
    ASSERT_EQ(newTire("Dynamics = rigid_ring\nWheel.mass = 20\nWheel.I = 1 2 3\n"), 0);
    EXPECT_NEAR(iGetDblOpt(tire.Inf, "Wheel.mass", 0), 16, 1e-9) << "the belt moves inside";
    EXPECT_STREQ(iGetStrOpt(tire.Inf, "Wheel.I", ""), "0.9000 1.8000 2.9000");
    for (double z : {0.30, 0.25}) {
        setIF(TireCalcPrepOrientation, z, 0, 0);
        ASSERT_EQ(calc(), 0);
        EXPECT_NEAR(tire.IF.Frc_W[2], K * (R0 - z), 1.0) << z;
        EXPECT_EQ(tire.IF.Frc_W[0], 0);
        EXPECT_EQ(tire.IF.Frc_W[1], 0);
    }
    ASSERT_EQ(newTire(), 0);
    for (double target : {3000.0, -5.0}) {
        tire.IF = tTireIF{};
        tire.IF.TireCalcMode = TireCalcModelCheck;
        tire.IF.Frc_W[2] = target;
        tire.IF.muRoad = 1;
        ASSERT_EQ(calc(), 0);
        const double want = target < 0 ? 0.001 : target;
        EXPECT_EQ(tire.IF.Frc_W[2], want);
        EXPECT_NEAR(tire.IF.Frc_C[2], want, 0.01);
    }
    EXPECT_EQ(LogCatch::take(LogKind_Warn, true).size(), 0u) << "steady state, smooth road";
}

// The saved internal state brings back the next step as it was right after the save.
TEST_F(TireTASSMF, SavedStateRestoresTheNextStep)
{
    ASSERT_EQ(newTire("", nullptr, 3), 0);
    ASSERT_EQ(Tire_StateHooks[3].SaveState, Tire_TASS_MF_SaveState);
    for (int i = 0; i < 50; i++) {
        setIF(TireCalcSim, 0.30, 20, 0.5);
        ASSERT_EQ(calc(), 0);
    }
    ASSERT_EQ(Tire_StateHooks[3].SaveState(tire.Model, &tire), 0);
    const tTireIF in = tire.IF;
    setIF(TireCalcSim, 0.30, 20, -0.5);
    ASSERT_EQ(calc(), 0);
    const double fy = tire.IF.Frc_W[1];
    for (int i = 0; i < 300; i++) {
        setIF(TireCalcSim, 0.30, 10, 1);
        ASSERT_EQ(calc(), 0);
    }
    ASSERT_EQ(Tire_StateHooks[3].LoadState(tire.Model, &tire), 0);
    tire.IF = in;
    setIF(TireCalcSim, 0.30, 20, -0.5);
    ASSERT_EQ(calc(), 0);
    EXPECT_DOUBLE_EQ(tire.IF.Frc_W[1], fy);
}

// Two tires load the library once; the first Delete keeps it, the second unloads it. A level-3
// message of the library is an EC_Sim error.
TEST_F(TireTASSMF, TwoTiresShareTheLibraryAndItsMessagesAreLogged)
{
    tTire second{};
    ASSERT_EQ(newTire(), 0);
    ASSERT_EQ(newTire("", &second, 1), 0);
    EXPECT_EQ(Tire_TASS_MF_Count(), 2);
    EXPECT_TRUE(LogCatch::logged("MF stand-in: tire initialised")) << "level 1 logged";
    Tire_Delete(&tire);
    EXPECT_TRUE(libraryLoaded(VTX_STANDIN_MFSWIFT));
    setenv("VTX_STANDIN_FAIL", "msg3", 1);
    tire = second;
    second = tTire{};
    setIF(TireCalcSim, 0.3, 10, 0);
    ASSERT_EQ(calc(), 0);
    EXPECT_EQ(LogCatch::take(LogKind_Err, true),
              std::vector<std::string>{"2: MF-Tyre/MF-Swift: stand-in error message"});
}

TEST_F(TireTASSMF, FailuresOfTheLibraryAreClearAndLeaveNothingLoaded)
{
    const struct {
        const char *lib, *fail, *error;
    } Cases[] = {
        {"/nonexistent/libmfswift_tire_interface.so", "",
         "1: MF-Tyre/MF-Swift: Could not load library '/nonexistent/libmfswift_tire_interface.so'"},
        {VTX_STANDIN_MFSWIFT_NOUPDATE, "", "1: MF-Tyre/MF-Swift: Problem loading MF-Tire/MF-Swift library API."},
        {VTX_STANDIN_MFSWIFT, "simcreate", "1: MF-Tyre/MF-Swift: Error creating global simulation object"},
        {VTX_STANDIN_MFSWIFT, "create", "1: MF-Tyre/MF-Swift: Error creating tire object"},
    };
    for (const auto &c : Cases) {
        InfoSetStr(sim, "TASS_MF.LibPath", c.lib);
        setenv("VTX_STANDIN_FAIL", c.fail, 1);
        EXPECT_EQ(newTire(), -3) << c.error;
        const auto errors = LogCatch::take(LogKind_Err, true);
        ASSERT_GE(errors.size(), 1u) << c.error;
        EXPECT_EQ(errors[0].rfind(c.error, 0), 0u) << errors[0];
        EXPECT_EQ(Tire_TASS_MF_Count(), 0);
        EXPECT_FALSE(libraryLoaded(c.lib)) << c.error;
    }
    InfoSetStr(sim, "TASS_MF.LibPath", VTX_STANDIN_MFSWIFT);
    setenv("VTX_STANDIN_FAIL", "nan", 1);
    ASSERT_EQ(newTire(), 0) << "the preparation's substitute model needs no force";
    setIF(TireCalcSim, 0.3, 10, 0);
    EXPECT_EQ(calc(), -1);
    EXPECT_EQ(LogCatch::take(LogKind_Err, true),
              std::vector<std::string>{"2: MF-Tyre/MF-Swift: Tire 0: the library returned a "
                                       "force or moment that is not a number"});
    EXPECT_EQ(newTire("ContactMethod = 3d\n"), -3);
    const std::string inFile = "', file '" + Dir + "/tire'";
    EXPECT_EQ(LogCatch::take(LogKind_Err, true)[0],
              "1: MF-Tyre/MF-Swift: contact_method = 3d is not valid, key 'ContactMethod" + inFile);
    EXPECT_EQ(newTire("FileIdent = Vantorix-Tire-TASS_MF 2\n"), -3);
    EXPECT_EQ(LogCatch::take(LogKind_Err, true),
              std::vector<std::string>{"1: Tire 0 'TASS_MF': Wrong version (got 2, expected 1), key 'FileIdent" +
                                       inFile});
}

// Loading, running and unloading 100 times: the sanitizers' leak check sees what stays.
TEST_F(TireTASSMF, HundredLoadRunUnloadRounds)
{
    for (int round = 0; round < 100; round++) {
        ASSERT_EQ(newTire(round % 2 ? "SolverMode = Vantorix_withOversampling\n" : ""), 0) << round;
        for (int i = 0; i < 10; i++) {
            setIF(TireCalcSim, 0.30, 15, 0.2);
            ASSERT_EQ(calc(), 0);
        }
        ASSERT_EQ(Tire_StateHooks[0].SaveState(tire.Model, &tire), 0);
        Tire_Delete(&tire);
        ASSERT_FALSE(libraryLoaded(VTX_STANDIN_MFSWIFT)) << round;
    }
}

} // namespace
