// Tests of the force elements: the characteristic readers and their messages, 2-D maps, the
// shared front end (New, Calc, Delete, control vectors, "NotUsed" systems, GetCfgOutIF), the
// orchestration's transfer and its choice of the instance that computes a force, the
// substitutes of the static equilibrium, the top mount outside the simulation, the spring
// evaluation for multibody axles and the buffer-position search on a linear axle.
#include "vehicle/susp/Susp.h"
#include "vehicle/susp/Susp_FrcElWheel.h"

#include "core/rt/InfoUtils.h"
#include "core/rt/Log.h"
#include "core/rt/SimCore.h"
#include "infofile/Info.h"
#include "tests/common/LogCatch_TestUtil.h"
#include "vehicle/records/CarModel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

// A force-system kind that writes a known force into every output (index j: 100 j + type).
int testFsCalc(void *, tSusp_FrcSystemIF *f, double)
{
    for (int j = 0; j < Susp_nWheelMax; j++) {
        f->FrcSpring[j] = 100 * j + 1 + f->lSpring[j];
        f->FrcDamper[j] = 100 * j + 2;
        f->FrcBuffer[j] = 100 * j + 3;
        f->FrcStabi[j] = 100 * j + 4 + f->lStabi[j];
        f->FrcParasiticStiff[j] = 100 * j + 5;
        f->FrcParasiticFric[j] = 100 * j + 6;
    }
    return 0;
}
int TestHandle;
void *testNew(tInfo *, void *, const char *)
{
    return &TestHandle;
}
// A top-mount kind that passes half the damper force and reports its own motion.
int testTmCalc(void *, tSusp_TopMountIF *t, double dt)
{
    t->Force = 0.5 * t->damper_Force;
    t->length = dt;
    t->vel = 2 * dt;
    return 0;
}

class FrcElTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        ASSERT_GE(LogInitSingleThread(LOG_BUFFER_NAME), 0);
        LogCatch::startCounted();
        Model_Init();
        ASSERT_EQ(Susp_FrcEl_Register(), 0);
        tModelClassDesc d{};
        d.New = Model_Op(testNew);
        d.Calc = Model_Op(testFsCalc);
        ASSERT_EQ(Model_RegisterQOR(ModelClass_Susp_FrcSystem, "Test", &d), 0);
        d.Calc = Model_Op(testTmCalc);
        ASSERT_EQ(Model_RegisterQOR(ModelClass_Susp_TopMount, "Test", &d), 0);
        inf = InfoNew();
        savedSystems = Susp_CarSystems;
        savedAxle = Susp_AxleKin_Calc;
        savedState = SimCore.State;
        car.nWheels = 4;
        for (int j = 0; j < 4; j++) {
            car.SuspMod[j].iTire = j;
            car.SuspMod[j].FrcEl.Wheel = &W[j];
        }
        Susp_CarSystems = {&fs, &springSys, &damperSys, &bufferSys, &stabiSys};
    }
    void TearDown() override
    {
        Susp_FrcEl_Delete(&fs, &springSys, &damperSys, &bufferSys, &stabiSys, car.SuspMod);
        for (tSusp_FrcElWheel &w : W) w = tSusp_FrcElWheel{};
        InfoDelete(inf);
        Model_Cleanup();
        CarModel_Clear();
        Susp_CarSystems = savedSystems;
        Susp_AxleKin_Calc = savedAxle;
        SimCore.State = savedState;
        EXPECT_EQ(LogCatch::take(LogKind_Err, true), std::vector<std::string>{})
            << "unexpected errors";
        LogEmpty();
        LogCleanup();
    }

    // A value with line breaks becomes a text (a table).
    void set(const std::string &key, const char *value)
    {
        std::vector<std::string> lines;
        for (std::string v = value;;) {
            const auto nl = v.find('\n');
            lines.push_back(v.substr(0, nl));
            if (nl == std::string::npos) break;
            v = v.substr(nl + 1);
        }
        if (lines.size() == 1) {
            ASSERT_EQ(InfoSetStr(inf, key.c_str(), value), 0);
            return;
        }
        std::vector<const char *> txt;
        for (const std::string &l : lines) txt.push_back(l.c_str());
        txt.push_back(nullptr);
        ASSERT_EQ(InfoSetTxt(inf, key.c_str(), txt.data()), 0);
    }
    std::vector<std::string> errors()
    {
        return LogCatch::take(LogKind_Err, true);
    }

    tInfo *inf = nullptr;
    tSusp_FrcElWheel W[4] = {};
    tSusp_FrcSystem fs = {};
    tSusp_SpringSystem springSys = {};
    tSusp_DamperSystem damperSys = {};
    tSusp_BufferSystem bufferSys = {};
    tSusp_StabiSystem stabiSys = {};
    tSusp_VhclSystems savedSystems{};
    tSusp_AxleKinCalcFunc savedAxle = nullptr;
    int savedState = 0;
};

// ---- characteristics ----

TEST_F(FrcElTest, CharacteristicReaders)
{
    struct Case {
        const char *value, *amplify; // NULL: key absent
        int kind0;                    // Kind before the read
        int rc, kind;
        double x, force;
        const char *msg; // first error, "" none
    } cases[] = {
        {"12000", nullptr, 0, 0, 0, 0.01, 120.0, ""},
        {"12000", nullptr, 1, 0, 1, 0.01, 0.0, ""}, // Kind left as the caller had it
        {"-5", nullptr, 0, -1, 0, 0, 0, "1: Negative stiffness is set for 'K': -5, file ''"},
        {"100", "-1", 0, -1, 0, 0, 0, "1: Negative amplification is set for 'K': -1, key 'K.Amplify', file ''"},
        {"12000", "0", 0, 0, 0, 0.01, 0.0, ""},
        {"0.0\t0.0\n1.0\t24000.0", "2", 0, 0, 1, 0.5, 24000.0, ""},
        {"-1.0\t1000.0\n1.0\t-1000.0", nullptr, 0, -1, 1, 0, 0,
         "1: Characteristic 'K' with negative stiffness dF/-dl(0.0)=-1000 N/m), file ''"},
        {"0.1\t0.0\n0.0\t1.0", nullptr, 0, -1, 1, 0, 0, "1: Can't initalize characteristic 'K', file ''"},
        {nullptr, nullptr, 0, 0, 1, 0, 0, "1: Missing entry 'K'"},
        // -1 is a stiffness like any other negative one, not a table.
        {"-1", nullptr, 0, -1, 0, 0, 0, "1: Negative stiffness is set for 'K': -1, file ''"},
        {"0.2\t280", nullptr, 0, -1, 1, 0, 0, "1: Characteristic 'K' needs at least two points, file ''"},
        {"stiff", nullptr, 0, 0, 1, 0, 0, "1: Syntax error 'K'"},
        {"100", "x2", 0, -1, 0, 0, 0, "1: Syntax error 'K.Amplify': 'x2' is not a number"},
    };
    for (const Case &c : cases) {
        InfoDelete(inf);
        inf = InfoNew();
        if (c.value != nullptr) set("K", c.value);
        if (c.amplify != nullptr) set("K.Amplify", c.amplify);
        tSusp_FrcElMap m{};
        m.Kind = c.kind0;
        const int errs0 = GetInfoErrorCount();
        EXPECT_EQ(SuspMod_FrcEl_GetMap(inf, &m, "K"), c.rc) << c.value;
        EXPECT_EQ(m.Kind, c.kind) << c.value;
        const std::vector<std::string> e = errors();
        if (*c.msg == '\0') {
            EXPECT_TRUE(e.empty()) << c.value;
        } else {
            ASSERT_FALSE(e.empty()) << c.value;
            EXPECT_EQ(e[0].substr(0, strlen(c.msg)), c.msg);
        }
        if (c.value == nullptr) {
            EXPECT_GT(GetInfoErrorCount(), errs0) << "counted for the caller";
        }
        if (c.rc == 0 && c.value != nullptr && (c.kind == 0 || m.Map != nullptr)) {
            double F = -1;
            SuspMod_FrcEl_CalcFrc(&F, &m, c.x);
            EXPECT_NEAR(F, c.force, 1e-9) << c.value;
        }
        if (c.rc < 0) {
            EXPECT_EQ(m.Map, nullptr) << "freed on failure";
        }
        SuspMod_FrcEl_FreeMap(&m);
    }
}

TEST_F(FrcElTest, TwoDimensionalMap)
{
    set("D.CtrlIn", "0\n1\n2");
    // x, then the force at control inputs 0, 1, 2.
    set("D.Data", "-1 -10 -20 -40\n1 10 20 40");
    set("D.Amplify", "2");
    tSusp_FrcElMap m{};
    ASSERT_EQ(SuspMod_FrcEl_GetMap2D(inf, &m, "D"), 0);
    EXPECT_EQ(m.Kind, 0) << "the caller sets Kind 2";
    double F = -1;
    SuspMod_FrcEl2D_CalcFrc(&F, &m, 0.5, 0.5);
    EXPECT_EQ(F, 0.0) << "Kind not 2";
    m.Kind = 2;
    struct {
        double x, u, f;
    } pts[] = {{1, 0, 20}, {0.5, 0.5, 2 * 0.5 * 15}, {-1, 1.5, 2 * -30}, {0, 2, 0}};
    for (auto p : pts) {
        SuspMod_FrcEl2D_CalcFrc(&F, &m, p.x, p.u);
        EXPECT_NEAR(F, p.f, 1e-5) << p.x << " " << p.u;
    }
    SuspMod_FrcEl_FreeMap(&m);
    EXPECT_EQ(m.Map2D, nullptr);

    set("E.CtrlIn", "0\n1");
    tSusp_FrcElMap bad{};
    EXPECT_EQ(SuspMod_FrcEl_GetMap2D(inf, &bad, "E"), -1);
    const std::vector<std::string> e = errors();
    ASSERT_FALSE(e.empty());
    EXPECT_EQ(e.back(), "1: Data for 'E' invalid., file ''");
    // deflections that fall make no map
    set("F.CtrlIn", "0\n1");
    set("F.Data", "1 10 20\n-1 -10 -20");
    EXPECT_EQ(SuspMod_FrcEl_GetMap2D(inf, &bad, "F"), -1);
    const std::vector<std::string> f = errors();
    ASSERT_FALSE(f.empty());
    EXPECT_EQ(f.back(), "1: Can't initalize characteristic 'F', file ''");
}

// ---- the front end ----

TEST_F(FrcElTest, WheelFrontEndNewCalcDelete)
{
    set("SuspF.Spring.Kind", "Hookean");
    set("SuspF.Spring", "30000");
    set("SuspF.Spring.l0", "0.4");
    set("SuspF.Spring.nCtrlInOpt", "2");
    set("SuspF.Spring.nCtrlOutOpt", "6");
    tSuspMod &m = car.SuspMod[0];
    ASSERT_EQ(Susp_Spring_New(inf, &m), 0);
    tSusp_Spring &s = W[0].Spring;
    EXPECT_NE(s.Ops.handle, nullptr);
    EXPECT_EQ(s.IF.CfgIF, &s.CfgIF);
    EXPECT_EQ(s.CfgIF.SuspModID, 0);
    EXPECT_EQ(s.Bufs.nCtrlInOpt, 4) << "raised to the minimum";
    EXPECT_EQ(s.Bufs.nCtrlOutOpt, 6);
    ASSERT_EQ(s.IF.CtrlInOpt, s.Bufs.CtrlIn);
    ASSERT_EQ(s.IF.CtrlOutOpt, s.Bufs.CtrlOut);
    for (int i = 0; i < 4; i++) EXPECT_EQ(s.IF.CtrlInOpt[i], -99999.0);
    for (int i = 0; i < 6; i++) EXPECT_EQ(s.IF.CtrlOutOpt[i], -99999.0);
    EXPECT_EQ(s.IF.CtrlIn, -99999.0);
    EXPECT_EQ(m.FrcEl.Spring.SpringStartCond, 0);
    EXPECT_EQ(s.CfgIF.SubstModel.Active, 1);

    for (auto [len, F] : {std::pair{0.38, 600.0}, {0.42, -600.0}}) {
        s.IF.length = len;
        EXPECT_EQ(Susp_Spring_Calc(0.001, &m), 0);
        EXPECT_NEAR(s.IF.Force, F, 1e-9);
    }
    Susp_Spring_Delete(&m);
    EXPECT_EQ(s.Ops.handle, nullptr);
    EXPECT_EQ(s.Ops.Calc, nullptr);
    EXPECT_EQ(s.Bufs.CtrlIn, nullptr);
    EXPECT_EQ(s.CfgIF.SubstModel.Spring.Map, nullptr);
    EXPECT_EQ(s.IF.CtrlIn, -99999.0);
    EXPECT_EQ(Susp_Spring_Calc(0.001, &m), 0) << "no kind: nothing to compute";
}

TEST_F(FrcElTest, WheelFrontEndFailures)
{
    struct Case {
        const char *kind, *msg;
    } cases[] = {
        {nullptr, "1: No entry"},                                      // neither Kind nor FName
        {"Magic", "1: SuspR.Spring: Unknown kind 'Magic', version 0, key 'SuspR.Spring.Kind', file ''"}, // not registered
    };
    for (const Case &c : cases) {
        InfoDelete(inf);
        inf = InfoNew();
        if (c.kind != nullptr) set("SuspR.Spring.Kind", c.kind);
        EXPECT_EQ(Susp_Spring_New(inf, &car.SuspMod[2]), -1);
        EXPECT_EQ(W[2].Spring.Ops.handle, nullptr);
        EXPECT_EQ(W[2].Spring.Bufs.CtrlIn, nullptr) << "deleted after the failure";
        const std::vector<std::string> e = errors();
        if (c.kind != nullptr) {
            ASSERT_FALSE(e.empty());
            EXPECT_EQ(e.back(), c.msg);
        }
    }
}

TEST_F(FrcElTest, SystemsNotUsedHaveNoKind)
{
    for (const char *kind : {(const char *)nullptr, "NotUsed"}) {
        InfoDelete(inf);
        inf = InfoNew();
        if (kind != nullptr) set("Susp.SpringSystem.Kind", kind);
        ASSERT_EQ(Susp_SpringSystem_New(inf, &springSys, 1, 0), 0);
        EXPECT_EQ(springSys.Bufs.Active, 0);
        EXPECT_EQ(springSys.Ops.handle, nullptr);
        EXPECT_EQ(springSys.CfgIF.nWheels, 4);
        EXPECT_EQ(springSys.Bufs.nCtrlInOpt, 16) << "4 per wheel";
        for (double c : springSys.IF.CtrlIn) EXPECT_EQ(c, -99999.0);
        springSys.IF.length[0] = 0.3;
        EXPECT_EQ(Susp_SpringSystem_Calc(&springSys, 0.001), 0);
        for (double F : springSys.IF.Force) EXPECT_EQ(F, 0.0);
        Susp_SpringSystem_Delete(&springSys);
    }
    set("Susp.SpringSystem.Kind", "Dummy");
    ASSERT_EQ(Susp_SpringSystem_New(inf, &springSys, 1, 0), 0);
    EXPECT_EQ(springSys.Bufs.Active, 1);
    EXPECT_NE(springSys.Ops.handle, nullptr);
}

TEST_F(FrcElTest, SpringGetCfgOutIF)
{
    tSuspMod &m = car.SuspMod[1];
    double param = 0.0;
    struct Case {
        std::vector<std::pair<const char *, const char *>> keys;
        const char *kind;
        int rc, active, startCond;
        double param;  // what the pointer received
        bool pointer;  // StartCondParam left set
        const char *note; // the information line it writes (not an error)
        const char *err;
    } cases[] = {
        // Time invariant with a start value: stored, the start conditions vary it.
        {{{"SuspF.Spring.TimeInvariant", "1"}, {"SuspF.Spring.StartCondParam", "0.33"}},
         "Fmu", 0, 0, 1, 0.33, true, "", ""},
        // ... without one: a note, no variation.
        {{{"SuspF.Spring.TimeInvariant", "1"}}, "Fmu", 0, 0, 0, 0.0, true,
         "SuspFR.Spring: No entry for key SuspF.Spring.StartCondParam", ""},
        // Time variant: the substitute is required.
        {{{"SuspF.Spring.TimeInvariant", "0"},
          {"SuspF.Spring.SubstModel", "20000"},
          {"SuspF.Spring.SubstModel.l0", "0.3"}},
         "Fmu", 0, 1, 0, 0.0, false, "SuspFR.Spring: substitute model for preparation phase", ""},
        {{{"SuspF.Spring.TimeInvariant", "0"}, {"SuspF.Spring.SubstModel", "20000"}}, "Fmu", -1, 0,
         0, 0.0, false, "", "1: Missing entry: SuspF.Spring.SubstModel.l0, file ''"},
        {{}, "Fmu", -1, 0, 0, 0.0, true, "", "1: Missing entry: SuspF.Spring.TimeInvariant, file ''"},
        // a word is refused, and no substitute asked for as if it read 0
        {{{"SuspF.Spring.TimeInvariant", "yes"}}, "Fmu", -1, 0, 0, 0.0, true, "",
         "1: Value 'yes' is no whole number, key 'SuspF.Spring.TimeInvariant', file ''"},
        // VK4SL: always the substitute, never through the pointer.
        {{{"SuspF.Spring.SubstModel", "20000"}, {"SuspF.Spring.SubstModel.l0", "0.3"}}, "VK4SL", 0,
         1, 0, 0.0, false, "", ""},
    };
    for (const Case &c : cases) {
        InfoDelete(inf);
        inf = InfoNew();
        for (auto [k, v] : c.keys) set(k, v);
        m.FrcEl.Spring.SpringStartCond = 0;
        param = 0.0;
        tSusp_SpringCfgIF &cfg = W[1].Spring.CfgIF;
        cfg = tSusp_SpringCfgIF{};
        cfg.SuspModID = 1;
        EXPECT_EQ(Susp_Spring_GetCfgOutIF(inf, &cfg, c.kind, &param), c.rc) << c.note << c.err;
        if (c.rc == 0) {
            EXPECT_EQ(cfg.SubstModel.Active, c.active);
            EXPECT_EQ(cfg.StartCondParam != nullptr, c.pointer);
            if (c.active) {
                EXPECT_NEAR(SuspMod_FrcEl_Frc(&cfg.SubstModel.Spring, 0.01), 200, 1e-9);
                EXPECT_EQ(cfg.SubstModel.Spring.l0, 0.3);
            }
        }
        EXPECT_EQ(m.FrcEl.Spring.SpringStartCond, c.startCond);
        EXPECT_EQ(param, c.param);
        const std::vector<std::string> e = errors();
        if (*c.err != '\0') {
            ASSERT_FALSE(e.empty());
            EXPECT_EQ(e.back(), c.err);
        }
        Susp_Spring_Delete(&m);
    }
}

// The parasitic stiffness's time-invariance is a whole number: a word was read as 0 (time
// variant, a substitute asked for); it is refused by key and file.
TEST_F(FrcElTest, ParasiticStiffnessTimeInvarianceIsAWholeNumber)
{
    tSusp_ParasiticCfgIF cfg{};
    cfg.SuspModID = 1;
    set("SuspF.Parasitic.Stiffness.TimeInvariant", "yes");
    EXPECT_EQ(Susp_ParasiticStiffness_GetCfgOutIF(inf, &cfg, "Fmu"), -1);
    const std::vector<std::string> e = errors();
    ASSERT_FALSE(e.empty());
    EXPECT_EQ(e.back(), "1: Value 'yes' is no whole number, key 'SuspF.Parasitic.Stiffness.TimeInvariant', "
                        "file ''");
    cfg = tSusp_ParasiticCfgIF{};
    cfg.SuspModID = 1;
    set("SuspF.Parasitic.Stiffness.TimeInvariant", "1");
    EXPECT_EQ(Susp_ParasiticStiffness_GetCfgOutIF(inf, &cfg, "Fmu"), 0);
    EXPECT_EQ(cfg.SubstModel.Active, 0);
}

TEST_F(FrcElTest, SpringSystemGetCfgOutIF)
{
    double p[12] = {};
    double *ptr[12];
    for (int i = 0; i < 12; i++) ptr[i] = &p[i];
    tSusp_SpringSystemCfgIF &cfg = springSys.CfgIF;
    // Time invariant: the start values of the wheels that have one; the others a note.
    cfg = tSusp_SpringSystemCfgIF{};
    cfg.VehicleClassId = 1;
    cfg.nWheels = 4;
    set("Susp.SpringSystem.TimeInvariant", "1");
    set("Susp.SpringSystem.FR.StartCondParam", "0.31");
    EXPECT_EQ(Susp_SpringSystem_GetCfgOutIF(inf, &cfg, "Fmu", ptr), 0);
    EXPECT_EQ(p[1], 0.31);
    EXPECT_EQ(car.SuspMod[1].FrcEl.Spring.SpringStartCond, 1);
    EXPECT_EQ(car.SuspMod[0].FrcEl.Spring.SpringStartCond, 0);
    EXPECT_EQ(cfg.StartCondParam[0], &p[0]);
    // VK4SL: the substitutes of every wheel, no start values.
    cfg = tSusp_SpringSystemCfgIF{};
    cfg.VehicleClassId = 1;
    cfg.nWheels = 2;
    set("Susp.SpringSystem.SubstModel.FL", "1000");
    set("Susp.SpringSystem.SubstModel.FL.l0", "0.2");
    set("Susp.SpringSystem.SubstModel.FR", "2000");
    set("Susp.SpringSystem.SubstModel.FR.l0", "0.3");
    EXPECT_EQ(Susp_SpringSystem_GetCfgOutIF(inf, &cfg, "VK4SL", ptr), 0);
    for (int i = 0; i < 2; i++) {
        EXPECT_EQ(cfg.SubstModel[i].Active, 1);
        EXPECT_EQ(cfg.StartCondParam[i], nullptr);
        EXPECT_NEAR(SuspMod_FrcEl_Frc(&cfg.SubstModel[i].Spring, 0.01), 10.0 * (i + 1), 1e-9);
    }
    EXPECT_EQ(cfg.SubstModel[1].Spring.l0, 0.3);
    // No wheels and an active substitute: nothing to read.
    Susp_FrcEl_CfgFree(&cfg);
    cfg = tSusp_SpringSystemCfgIF{};
    cfg.VehicleClassId = 1;
    cfg.SubstModel[0].Active = 1;
    EXPECT_EQ(Susp_SpringSystem_GetCfgOutIF(inf, &cfg, "Fmu", ptr), 0);
    // Time variant without a substitute's l0: refused.
    InfoDelete(inf);
    inf = InfoNew();
    set("Susp.SpringSystem.TimeInvariant", "0");
    set("Susp.SpringSystem.SubstModel.FL", "1000");
    cfg = tSusp_SpringSystemCfgIF{};
    cfg.VehicleClassId = 1;
    cfg.nWheels = 1;
    EXPECT_EQ(Susp_SpringSystem_GetCfgOutIF(inf, &cfg, "Fmu", ptr), -1);
    EXPECT_EQ(errors(),
              std::vector<std::string>{"1: Missing entry: Susp.SpringSystem.SubstModel.FL.l0, file ''"});
    // No substitute and no word whether the system is time invariant: refused.
    Susp_FrcEl_CfgFree(&cfg);
    InfoDelete(inf);
    inf = InfoNew();
    cfg = tSusp_SpringSystemCfgIF{};
    cfg.VehicleClassId = 1;
    cfg.nWheels = 1;
    EXPECT_EQ(Susp_SpringSystem_GetCfgOutIF(inf, &cfg, "Fmu", ptr), -1);
    EXPECT_EQ(errors(), std::vector<std::string>{"1: Missing entry: Susp.SpringSystem.TimeInvariant, file ''"});
}

// One wheel at a time: the spring's force, replaced by its substitute while the start
// conditions run, and the totals.
TEST_F(FrcElTest, OneWheelAtATime)
{
    set("SuspF.Spring.Kind", "Hookean");
    set("SuspF.Spring", "10000");
    set("SuspF.Spring.l0", "0.3");
    set("SuspF.Stabi.Kind", "Dummy");
    tSuspMod &m = car.SuspMod[0];
    ASSERT_EQ(SuspMod_FrcEl_NewPre(inf, &m), 0);
    EXPECT_NE(W[0].Stabi.Ops.handle, nullptr);
    m.FrcEl.TopMnt.Off = 1;
    m.FrcEl.Spring.l = 0.28;
    m.FrcEl.Spring.Frc_ext = 1.0;
    EXPECT_EQ(SuspMod_FrcEl_Calc(&m, 0.001), 0);
    EXPECT_NEAR(m.FrcEl.Spring.Frc_tot, 201.0, 1e-9);
    W[0].SC.Spring.Active = 1;
    W[0].SC.Spring.m = tSusp_FrcElMap{0, nullptr, nullptr, 50000, 0.3, 1};
    car.StartCondSubst = 1;
    EXPECT_EQ(SuspMod_FrcEl_Calc(&m, 0.001), 0);
    EXPECT_NEAR(m.FrcEl.Spring.Frc, 1000.0, 1e-9);
    m.FrcEl.Spring.Off = 1;
    EXPECT_EQ(SuspMod_FrcEl_Calc(&m, 0.001), 0);
    EXPECT_EQ(m.FrcEl.Spring.Frc_tot, 1.0);
}

// ---- orchestration ----

// A force system that includes springs and stabilizers only writes those; the damper and
// buffer forces stay their own instances'. Its inputs get every wheel's motion.
TEST_F(FrcElTest, ForceSystemWritesOnlyWhatItIncludes)
{
    set("Susp.FrcSystem.Kind", "Test");
    set("Susp.FrcSystem.SpringIncluded", "1");
    set("Susp.FrcSystem.StabiIncluded", "1");
    for (const char *k : {"Susp.FrcSystem.DamperIncluded", "Susp.FrcSystem.BufferIncluded",
                          "Susp.FrcSystem.ParasiticsIncluded"})
        set(k, "0");
    ASSERT_EQ(Susp_FrcEl_NewPre_FrcSystem(inf, &fs, car.SuspMod, 1, 0, 4), 0);
    ASSERT_EQ(fs.Bufs.Active, 1);
    for (int j = 0; j < 4; j++) {
        auto &e = car.SuspMod[j].FrcEl;
        e.Spring.l = 0.1 * j;
        e.Damp.Frc = e.Buffer.Frc = -7.0;
        e.Stabi.l = 0.01 * j;
    }
    EXPECT_EQ(Susp_FrcEl_FrcSystem_Calc(&fs, car.SuspMod, 4, 0.001, 0), 0);
    for (int j = 0; j < 4; j++) {
        const auto &e = car.SuspMod[j].FrcEl;
        EXPECT_DOUBLE_EQ(e.Spring.Frc, 100 * j + 1 + 0.1 * j);
        EXPECT_DOUBLE_EQ(e.Stabi.Frc, 100 * j + 4 + 0.01 * j) << "left and right alike";
        EXPECT_EQ(e.Damp.Frc, -7.0);
        EXPECT_EQ(e.Buffer.Frc, -7.0);
        EXPECT_EQ(e.ParStiff.Frc, 0.0);
        EXPECT_DOUBLE_EQ(fs.IF.lSpring[j], 0.1 * j);
    }
    // With no wheels only the system's Calc runs: nothing is copied.
    car.SuspMod[0].FrcEl.Spring.Frc = -1;
    EXPECT_EQ(Susp_FrcEl_FrcSystem_Calc(&fs, car.SuspMod, 0, 0.001, 0), 0);
    EXPECT_EQ(car.SuspMod[0].FrcEl.Spring.Frc, -1);
}

// The spring of a wheel comes from the spring system when that is active, else from the
// wheel's own spring; a right wheel holds no stabilizer.
TEST_F(FrcElTest, SpringFromTheSystemOrTheWheel)
{
    set("Susp.SpringSystem.Kind", "Hookean");
    for (const char *p : {"SuspF", "SuspR"}) {
        set(std::string(p) + ".Spring", "10000");
        set(std::string(p) + ".Spring.l0", "0.3");
        set(std::string(p) + ".Spring.Kind", "Hookean");
        set(std::string(p) + ".Stabi.Kind", "Dummy");
    }
    ASSERT_EQ(Susp_FrcEl_NewPre_SpringSystem(inf, &springSys, car.SuspMod, 1, 0, 4), 0);
    ASSERT_EQ(springSys.Bufs.Active, 1);
    for (int j = 0; j < 4; j++) car.SuspMod[j].FrcEl.Spring.l = 0.3 - 0.01 * (j + 1);
    EXPECT_EQ(Susp_FrcEl_SpringSystem_Calc(&springSys, car.SuspMod, 4, 0.001), 0);
    for (int j = 0; j < 4; j++)
        EXPECT_NEAR(car.SuspMod[j].FrcEl.Spring.Frc, 100.0 * (j + 1), 1e-9);

    ASSERT_EQ(SuspMod_FrcEl_NewPre_Spring(inf, &car.SuspMod[2]), 0);
    car.SuspMod[2].FrcEl.Spring.l = 0.25;
    EXPECT_EQ(SuspMod_FrcEl_Spring_Calc(&car.SuspMod[2], 0.001), 0);
    EXPECT_NEAR(car.SuspMod[2].FrcEl.Spring.Frc, 500.0, 1e-9);
    EXPECT_NEAR(W[2].Spring.IF.length, 0.25, 0);

    EXPECT_EQ(SuspMod_FrcEl_NewPre_Stabi(inf, &car.SuspMod[1]), 0);
    EXPECT_EQ(W[1].Stabi.Ops.handle, nullptr) << "right wheel";
    EXPECT_EQ(SuspMod_FrcEl_NewPre_Stabi(inf, &car.SuspMod[0]), 0);
    EXPECT_NE(W[0].Stabi.Ops.handle, nullptr) << "left wheel";
}

TEST_F(FrcElTest, TotalsAndOff)
{
    auto &e = car.SuspMod[0].FrcEl;
    e.Spring.Frc = 100;
    e.Spring.Frc_ext = 5;
    e.Damp.Frc = 30;
    e.Damp.Off = 1;
    e.Damp.Frc_ext = 2;
    SuspMod_FrcEl_Totals(&car.SuspMod[0]);
    EXPECT_EQ(e.Spring.Frc_tot, 105);
    EXPECT_EQ(e.Damp.Frc, 0);
    EXPECT_EQ(e.Damp.Frc_tot, 2);
}

// While the start flag is 1 the substitutes replace the elements' forces.
TEST_F(FrcElTest, SubstituteStep)
{
    tSusp_StartCondSubst &S = W[0].SC;
    S.Spring.Active = 1;
    S.Spring.m = tSusp_FrcElMap{0, nullptr, nullptr, 20000, 0.3, 1};
    S.Buffer.Active = 1;
    S.Buffer.Push = tSusp_FrcElMap{0, nullptr, nullptr, 1e5, 0.10, 1};
    S.Buffer.Pull = tSusp_FrcElMap{0, nullptr, nullptr, 2e5, 0.20, 1};
    S.Stabi.Active = 1;
    S.Stabi.m = tSusp_FrcElMap{0, nullptr, nullptr, 5000, 0, 1};
    auto &e = car.SuspMod[0].FrcEl;
    auto &r = car.SuspMod[1].FrcEl;
    e.Spring.l = 0.29;
    e.Damp.Frc = 77; // no damper substitute: kept
    struct {
        double lBuf, F;
    } buf[] = {{0.08, 2000}, {0.15, 0}, {0.10, 0}, {0.23, -6000}};
    for (auto b : buf) {
        e.Buffer.l = b.lBuf;
        e.Buffer.Frc = 99;
        e.Stabi.l = r.Stabi.l = 0.05; // equal lengths: no stabilizer force
        Susp_FrcEl_SubstModels_Calc(&car.SuspMod[0]);
        EXPECT_NEAR(e.Buffer.Frc, b.F, 1e-9) << b.lBuf;
        EXPECT_NEAR(e.Spring.Frc, 200.0, 1e-9);
        EXPECT_EQ(e.Damp.Frc, 77);
        EXPECT_EQ(e.Stabi.Frc, 0.0);
        EXPECT_EQ(r.Stabi.Frc, 0.0);
    }
    r.Stabi.l = 0.07; // the right one longer by 0.02
    Susp_FrcEl_SubstModels_Calc(&car.SuspMod[0]);
    EXPECT_NEAR(e.Stabi.Frc, 100.0, 1e-9);
    EXPECT_NEAR(r.Stabi.Frc, -100.0, 1e-9);
    // A right wheel computes no stabilizer substitute of its own.
    W[1].SC = S;
    r.Stabi.Frc = 1;
    Susp_FrcEl_SubstModels_Calc(&car.SuspMod[1]);
    EXPECT_EQ(r.Stabi.Frc, 1);
}

// Outside Simulate with the start flag 0 the top mount passes the damper force through; in
// Simulate its kind computes it, and its motion is what the damper subtracts next.
TEST_F(FrcElTest, TopMountPassThroughAndDamperRule)
{
    tSuspMod &m = car.SuspMod[0];
    set("SuspF.Damper.TopMnt.Kind", "Test");
    ASSERT_EQ(SuspMod_FrcEl_NewPost2nd(inf, &m, nullptr), 0);
    EXPECT_EQ(m.FrcEl.TopMnt.Off, 0);
    SimCore.State = SCState_Idle;
    m.FrcEl.Damp.Frc_tot = 300;
    EXPECT_EQ(SuspMod_FrcEl_DamperTopMount_Calc(&m, 0.001, 0, 0.2, 0.1, -99999.0), 0);
    EXPECT_EQ(m.FrcEl.Damp.Frc_tot, 300);
    EXPECT_EQ(m.FrcEl.TopMnt.Frc, 300);
    EXPECT_EQ(m.FrcEl.TopMnt.Frc_tot, 300);
    EXPECT_EQ(W[0].TopMount.IF.Force, 300);
    EXPECT_EQ(W[0].TopMount.IF.damper_length, 0.2);

    SimCore.State = SCState_Simulate;
    EXPECT_EQ(SuspMod_FrcEl_DamperTopMount_Calc(&m, 0.001, 0, 0.2, 0.1, -99999.0), 0);
    EXPECT_EQ(m.FrcEl.Damp.Frc_tot, 150);
    EXPECT_EQ(m.FrcEl.TopMnt.l, 0.001);
    EXPECT_EQ(m.FrcEl.TopMnt.v, 0.002);

    // The damper sees its length less the top mount's, not while the start flag is 1.
    m.FrcEl.Damp.l = 0.3;
    m.FrcEl.Damp.v = 0.5;
    set("SuspF.Damper.Kind", "Dummy");
    ASSERT_EQ(SuspMod_FrcEl_NewPost_Damper(inf, &m), 0);
    SuspMod_FrcEl_Damper_Calc(&m, 0.001, 0);
    EXPECT_DOUBLE_EQ(W[0].Damper.IF.length, 0.299);
    EXPECT_DOUBLE_EQ(W[0].Damper.IF.vel, 0.498);
    SuspMod_FrcEl_Damper_Calc(&m, 0.001, 1);
    EXPECT_EQ(W[0].Damper.IF.length, 0.3);

    // "Dummy" (the default) means no top mount.
    InfoDelete(inf);
    inf = InfoNew();
    ASSERT_EQ(SuspMod_FrcEl_NewPost2nd(inf, &car.SuspMod[1], nullptr), 0);
    EXPECT_EQ(car.SuspMod[1].FrcEl.TopMnt.Off, 1);
    EXPECT_EQ(W[1].TopMount.Ops.handle, nullptr);
}

TEST_F(FrcElTest, ParasiticPresenceCodes)
{
    struct Case {
        const char *stiff, *fric;
        int stiffPresent, fricPresent;
    } cases[] = {{"Dummy", "Dummy", 1, 1}, {nullptr, "Dummy", 0, 1}, {"Dummy", nullptr, 1, 0},
                 {nullptr, nullptr, 0, 0}};
    for (const Case &c : cases) {
        InfoDelete(inf);
        inf = InfoNew();
        if (c.stiff) set("SuspF.Parasitic.Stiffness.Kind", c.stiff);
        if (c.fric) set("SuspF.Parasitic.Friction.Kind", c.fric);
        tSuspMod &m = car.SuspMod[0];
        m.FrcEl.ParasiticStiffPresent = m.FrcEl.ParasiticFricPresent = 0;
        ASSERT_EQ(SuspMod_FrcEl_NewPost_Parasitics(inf, &m), 0);
        EXPECT_EQ(m.FrcEl.ParasiticStiffPresent, c.stiffPresent);
        EXPECT_EQ(m.FrcEl.ParasiticFricPresent, c.fricPresent);
        m.FrcEl.ParStiff.Frc = 5;
        EXPECT_EQ(SuspMod_FrcEl_ParasiticEffects_Calc(&m, 0.001), 0);
        EXPECT_EQ(m.FrcEl.ParStiff.Frc, c.stiffPresent || c.fricPresent ? 0.0 : 5.0);
        Susp_ParasiticEffects_Delete(&m);
    }
}

// ---- evaluation for the multibody axles ----

TEST_F(FrcElTest, SpringForPendingAndSubstitutedWheels)
{
    for (int j = 0; j < 4; j++) {
        car.SuspMod[j].FrcEl.Spring.SpringStartCond = 1;
        car.SuspMod[j].FrcEl.Spring.Frc = 10.0 + j;
    }
    double fA = 0, fB = 0;
    // Both pending, no substitutes: unchanged, the first wheel named.
    EXPECT_EQ(Susp_FrcSpring_Calc(2, 3, 0.2, 0.2, 0, &fA, &fB), 2);
    EXPECT_EQ(fA, 12.0);
    EXPECT_EQ(fB, 13.0);
    EXPECT_EQ(car.SuspMod[2].FrcEl.Spring.l, 0.2);
    // The front left's id 0 would read as success.
    EXPECT_EQ(Susp_FrcSpring_Calc(0, 1, 0.2, 0.2, 0, &fA, &fB), Susp_SpringPendingId0);
    // B has a substitute: its force is computed, A still pending.
    W[3].Spring.CfgIF.SubstModel.Active = 1;
    W[3].Spring.CfgIF.SubstModel.Spring = tSusp_FrcElMap{0, nullptr, nullptr, 1000, 0.3, 1};
    EXPECT_EQ(Susp_FrcSpring_Calc(2, 3, 0.2, 0.25, 0, &fA, &fB), 2);
    EXPECT_EQ(fA, 12.0);
    EXPECT_NEAR(fB, 50.0, 1e-9);
    // Single-wheel form: with the substitute 0, pending 1.
    double f = 0;
    EXPECT_EQ(SuspMod_FrcSpring_Calc(3, 0.28, 0, &f), 0);
    EXPECT_NEAR(f, 20.0, 1e-9);
    EXPECT_EQ(SuspMod_FrcSpring_Calc(2, 0.28, 0, &f), 1);
    EXPECT_EQ(f, 12.0);
    // Neither pending: each wheel's own spring (none built: forces stay) and the substitute.
    car.SuspMod[2].FrcEl.Spring.SpringStartCond = 0;
    car.SuspMod[3].FrcEl.Spring.SpringStartCond = 0;
    EXPECT_EQ(Susp_FrcSpring_Calc(2, 3, 0.2, 0.29, 0, &fA, &fB), 0);
    EXPECT_NEAR(fB, 10.0, 1e-9);
}

TEST_F(FrcElTest, StabilizerSubstituteIsAntisymmetric)
{
    W[0].Stabi.CfgIF.SubstModel.Active = 1;
    W[0].Stabi.CfgIF.SubstModel.Spring = tSusp_FrcElMap{0, nullptr, nullptr, 4000, 0, 1};
    double fL = 1, fR = 1;
    EXPECT_EQ(Susp_FrcStabi_Calc(0, 0.1, 0.1, 0, &fL, &fR), 0);
    EXPECT_EQ(fL, 0.0);
    EXPECT_EQ(fR, 0.0);
    EXPECT_EQ(Susp_FrcStabi_Calc(0, 0.1, 0.125, 0, &fL, &fR), 0);
    EXPECT_NEAR(fL, 100.0, 1e-9);
    EXPECT_NEAR(fR, -100.0, 1e-9);
}

// ---- buffer position on a linear axle ----

// By hand: tz = 0.8 q0 + 0.1 q1 (q1 the other wheel's compression), buffer length
// 0.2 - 0.9 q0. Alone, tz = 0.04 needs q0 = 0.05 (buffer 0.155); with the other wheel moving
// along, 0.9 q0 = 0.04 (buffer 0.16).
int linearAxle(tSuspMod *mod, double *tz, double *g, double *lBuf)
{
    const tSuspMod &opp = car.SuspMod[mod->iTire ^ 1];
    *tz = 0.8 * mod->q0 + 0.1 * opp.q0;
    *g = 0.8;
    *lBuf = 0.2 - 0.9 * mod->q0;
    return 0;
}
int flatAxle(tSuspMod *, double *tz, double *g, double *lBuf)
{
    *tz = 0;
    *g = 0;
    *lBuf = 0.2;
    return 0;
}

TEST_F(FrcElTest, BufferPositionOnALinearAxle)
{
    Susp_AxleKin_Calc = linearAxle;
    struct Case {
        const char *text;
        double l0;
    } cases[] = {{"0.04", 0.155}, {"0.04 pa", 0.16}, {"0.04 parallel", 0.16}};
    for (const Case &c : cases) {
        tSusp_FrcElMap m{};
        car.SuspMod[2].q0 = 0.7; // the search starts from the design position
        car.SuspMod[3].q0 = 0.0;
        EXPECT_EQ(SuspMod_FrcEl_GetBufPos(inf, &m, "B", &car.SuspMod[2], c.text), 0) << c.text;
        EXPECT_NEAR(m.l0, c.l0, 1e-4) << c.text;
        EXPECT_EQ(car.SuspMod[2].q0, 0.0) << "back at the design position";
    }
    // The height is a number as the parameter reader takes one: read at its digits each of
    // these was 0.04 (the second word then taken as the mode).
    for (const char *text : {"0.04x", "0.04pa"}) {
        tSusp_FrcElMap m{};
        EXPECT_EQ(SuspMod_FrcEl_GetBufPos(inf, &m, "B", &car.SuspMod[2], text), -1) << text;
        EXPECT_EQ(errors(), std::vector<std::string>{std::string("1: Syntax error 'B.tz0': '") + text +
                                                     "' is not a wheel-carrier height, file ''"});
    }
    // The value's comment is none of its words (its second word was taken as the mode), and
    // words behind the mode are said.
    const struct {
        const char *text;
        double l0;
        const char *warned; // NULL: none
    } commented[] = {
        {"0.04#not parallel", 0.155, nullptr},
        {"0.04 parallel both", 0.16, "1: Words 'both' behind the last field are ignored, key 'B.tz0', file ''"},
    };
    for (const auto &c : commented) {
        tSusp_FrcElMap m{};
        car.SuspMod[2].q0 = 0.7;
        EXPECT_EQ(SuspMod_FrcEl_GetBufPos(inf, &m, "B", &car.SuspMod[2], c.text), 0) << c.text;
        EXPECT_NEAR(m.l0, c.l0, 1e-4) << c.text;
        EXPECT_EQ(LogCatch::take(LogKind_Warn, true),
                  c.warned != nullptr ? std::vector<std::string>{c.warned} : std::vector<std::string>{})
            << c.text;
    }
    // From the key when no text is given.
    set("K.tz0", "0.04");
    tSusp_FrcElMap k{};
    EXPECT_EQ(SuspMod_FrcEl_GetBufPos(inf, &k, "K", &car.SuspMod[2], nullptr), 0);
    EXPECT_NEAR(k.l0, 0.155, 1e-4);

    // A height the axle cannot reach.
    Susp_AxleKin_Calc = flatAxle;
    double tz = 0.05;
    EXPECT_EQ(SuspMod_KnC_Setq014tz(&car.SuspMod[2], &tz, 0, "B.tz0"), -1);
    EXPECT_EQ(errors(), std::vector<std::string>{"1: Suspension KnC rear left:\u00a0Can't detect "
                                                 "for tz=0.05 the compression B.tz0"});
    tSusp_FrcElMap m{};
    m.l0 = 1;
    SuspMod_FrcEl_GetBufPos(inf, &m, "B", &car.SuspMod[2], "0.05");
    EXPECT_EQ(m.l0, 0.0);
    EXPECT_EQ(errors().size(), 1u);
}

TEST_F(FrcElTest, WheelRecordsBySuspensionId)
{
    tSuspMod *m = nullptr;
    AssignSuspMod(&m, 3);
    EXPECT_EQ(m, &car.SuspMod[3]);
    tSusp_StartCondSubst *sc = nullptr;
    AssignSuspMod_SC(&sc, 3);
    EXPECT_EQ(sc, &W[3].SC);
    int pos = 0;
    EXPECT_EQ(SuspModID2SuspNo(&pos, 2003), 3);
    unsigned axle = 9;
    EXPECT_EQ(AssignIdxParamfid(&axle, 5), 2u);
    tSuspMod *keep = &car.SuspMod[0];
    AssignSuspMod(&keep, -1);
    EXPECT_EQ(keep, &car.SuspMod[0]) << "left unchanged";
    EXPECT_EQ(errors(), std::vector<std::string>{"1: Invalid SuspModId -1."});
}

// A trailer's wheels are found by their suspension ids once its set-up handed them over, and
// read their keys under the trailer's axle names, the middle axle's as "SuspM"; the car's ids
// keep theirs.
TEST_F(FrcElTest, TrailerWheelsBySuspensionIdWithTheTrailersKeyPrefixes)
{
    tSuspMod wheels[6]{};
    Susp_SetTrailerWheels(1, wheels);
    for (int pos = 0; pos < 6; pos++) {
        tSuspMod *m = nullptr;
        AssignSuspMod(&m, Susp_SuspId(4, 1, pos));
        EXPECT_EQ(m, &wheels[pos]) << pos;
    }
    const char *const pre[6] = {"SuspF", "SuspF", "SuspR", "SuspR", "SuspM", "SuspM"};
    for (int pos = 0; pos < 6; pos++)
        EXPECT_EQ(SuspMod_SuspPreOfId(Susp_SuspId(4, 1, pos)), std::string(pre[pos])) << pos;
    EXPECT_EQ(SuspMod_SuspPreOfId(4), std::string("SuspR2")) << "the car's third axle";
    EXPECT_EQ(SuspMod_SuspPreOfId(-1), std::string(""));
    EXPECT_TRUE(errors().empty());

    Susp_SetTrailerWheels(1, nullptr);
    tSuspMod *none = nullptr;
    AssignSuspMod(&none, Susp_SuspId(4, 1, 4));
    EXPECT_EQ(none, nullptr) << "taken back";
    AssignSuspMod(&none, Susp_SuspId(4, 0, 4));
    EXPECT_EQ(none, nullptr) << "never handed over";
    EXPECT_EQ(errors().size(), 2u);
}

TEST_F(FrcElTest, RegistrationOfEveryClass)
{
    for (int c : {ModelClass_Susp_FrcSystem, ModelClass_Susp_SpringSystem, ModelClass_SuspExtFrcs,
                  ModelClass_Susp_ParasiticEffects, ModelClass_Susp_TopMount,
                  ModelClass_Susp_DamperSystem, ModelClass_Susp_Damper,
                  ModelClass_Susp_StabiSystem, ModelClass_Susp_Stabi,
                  ModelClass_Susp_BufferSystem, ModelClass_Susp_Buffer, ModelClass_SuspControl})
        EXPECT_NE(Model_Lookup(c, "Dummy"), nullptr) << c;
    EXPECT_NE(Model_Lookup(ModelClass_Susp_Spring, "Hookean"), nullptr);
    EXPECT_EQ(Susp_FrcEl_Register(), 0) << "again, without conflict";
}

} // namespace
