// Tests of the suspension: the linear kinematics kinds against their coefficients (defaults,
// the front suspension of the default vehicle on both sides, wrong entries), the carrier motion
// for the body equations against finite differences of the kinematics, and the spring
// "Hookean" against forces worked out by hand with its generalised force on q0.
#include "vehicle/susp/Susp.h"

#include "core/rt/Log.h"
#include "infofile/Info.h"
#include "tests/common/AllocCount_TestUtil.h"
#include "tests/common/LogCatch_TestUtil.h"
#include "vehicle/records/CarModel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

tSuspKnC_CfgIF kinCfg(int suspNo)
{
    tSuspKnC_CfgIF c{};
    c.SuspNo = suspNo;
    return c;
}
tSuspKnC_IF kinIF(tSuspKnC_CfgIF *cfg, double qComp, double qSteer)
{
    tSuspKnC_IF k{};
    k.CfgIF = cfg;
    k.qComp = qComp;
    k.qSteer = qSteer;
    return k;
}

// The wheel record's total kinematics as the axle container hands them over (no compliance).
void takeKin(tSuspMod *s, const tSuspKnC_IF &k)
{
    for (int i = 0; i < SuspKin_n; i++) {
        s->Kin_tot[i] = k.Kin[i];
        s->dq0[i] = k.dqComp[i];
    }
}

class SuspTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        ASSERT_GE(LogInitSingleThread(LOG_BUFFER_NAME), 0);
        LogCatch::startCounted();
        Model_Init();
        ASSERT_EQ(Susp_KnC_Register(), 0);
        ASSERT_EQ(Susp_FrcEl_Register(), 0);
        inf = InfoNew();
    }
    void TearDown() override
    {
        for (auto &[del, p] : made) del(p);
        InfoDelete(inf);
        Model_Cleanup();
        CarModel_Clear(); // the spring kinds set the wheels' start-condition flags
        EXPECT_EQ(LogCatch::take(LogKind_Err, true), std::vector<std::string>{})
            << "unexpected errors";
        LogEmpty();
        LogCleanup();
    }

    // A value with line breaks becomes a text (a table), as the vehicle data set writes it.
    void set(const char *key, const char *value)
    {
        std::vector<std::string> lines;
        for (std::string v = value;;) {
            const auto nl = v.find('\n');
            lines.push_back(v.substr(0, nl));
            if (nl == std::string::npos) break;
            v = v.substr(nl + 1);
        }
        if (lines.size() == 1) {
            ASSERT_EQ(InfoSetStr(inf, key, value), 0);
            return;
        }
        std::vector<const char *> txt;
        for (const std::string &l : lines) txt.push_back(l.c_str());
        txt.push_back(nullptr);
        ASSERT_EQ(InfoSetTxt(inf, key, txt.data()), 0);
    }

    // A kinematics instance of the kind for wheel suspNo, read under "SuspF.Kin.0.".
    void *newKin(const char *kind, tSuspKnC_CfgIF *cfg)
    {
        const tModelClassDesc *d = Model_Lookup(ModelClass_SuspKnC_Kin, kind);
        if (d == nullptr) return nullptr;
        void *k = Model_OpAs<void *(tInfo *, tSuspKnC_CfgIF *, const char *, const char *)>(
            d->New)(inf, cfg, "SuspF.Kin.0.Kind", "SuspF.Kin.0.");
        if (k != nullptr) made.push_back({Model_OpAs<void(void *)>(d->Delete), k});
        return k;
    }
    static void calc(const char *kind, void *k, tSuspKnC_IF *own, tSuspKnC_IF *opp)
    {
        const tModelClassDesc *d = Model_Lookup(ModelClass_SuspKnC_Kin, kind);
        ASSERT_EQ(Model_OpAs<int(void *, tSuspKnC_IF *, tSuspKnC_IF *, double)>(d->Calc)(k, own,
                                                                                      opp, 0.001),
                  0);
    }
    void *newSpring(tSusp_SpringCfgIF *cfg)
    {
        const tModelClassDesc *d = Model_Lookup(ModelClass_Susp_Spring, "Hookean");
        if (d == nullptr) return nullptr;
        void *s = Model_OpAs<void *(tInfo *, void *, const char *)>(d->New)(
            inf, cfg, "SuspF.Spring.Kind");
        if (s != nullptr) made.push_back({Model_OpAs<void(void *)>(d->Delete), s});
        return s;
    }
    static double springForce(void *s, double length)
    {
        const tModelClassDesc *d = Model_Lookup(ModelClass_Susp_Spring, "Hookean");
        tSusp_FrcElIF fif{};
        fif.length = length;
        EXPECT_EQ(Model_OpAs<int(void *, tSusp_FrcElIF *, double)>(d->Calc)(s, &fif, 0.001), 0);
        return fif.Force;
    }

    tInfo *inf = nullptr;
    std::vector<std::pair<void (*)(void *), void *>> made;
};

TEST_F(SuspTest, LinearWithoutKeysFollowsTheCompression)
{
    tSuspKnC_CfgIF cfg = kinCfg(2);
    void *k = newKin("Linear", &cfg);
    ASSERT_NE(k, nullptr);
    const double want[SuspKin_n] = {0, 0, 1, 0, 0, 0, -1, -1, -1, 1};
    for (double q : {-0.05, 0.0, 0.03}) {
        tSuspKnC_IF own = kinIF(&cfg, q, 0.0);
        calc("Linear", k, &own, nullptr);
        for (int i = 0; i < SuspKin_n; i++) {
            EXPECT_EQ(own.dqComp[i], want[i]) << SuspMod_GetKinName(i);
            EXPECT_DOUBLE_EQ(own.Kin[i], want[i] * q) << SuspMod_GetKinName(i);
        }
    }
    EXPECT_EQ(cfg.Use_qSteer, 0);
    EXPECT_EQ(cfg.Use_qCompOpp, 0);
}

// The front suspension of the default vehicle, given for the left side: on the left wheel the
// coefficients as written, on the right wheel ty, rx and rz mirrored (the steering column kept
// for rz); the second input is the steering on a front wheel.
TEST_F(SuspTest, DefaultFrontKinematicsOnBothSides)
{
    set("SuspF.Kin.0.L.InputSide", "left");
    set("SuspF.Kin.0.InputSide", "left");
    for (const char *c : {"tx", "ty", "ry"}) set((std::string("SuspF.Kin.0.L.") + c).c_str(), "0 0 0");
    set("SuspF.Kin.0.L.tz", "0     1     0");
    set("SuspF.Kin.0.L.rx", "0.01  0     0");
    set("SuspF.Kin.0.L.rz", "0.003 0.035 5");
    for (const char *c : {"lSpring", "lDamp", "lBuf", "lStabi"})
        set((std::string("SuspF.Kin.0.L.") + c).c_str(), "0.15 -1.0 0.0");

    const double q0 = 0.02, qs = 0.1;
    struct Case {
        int suspNo;
        double rx, rz;
    } cases[] = {{0, 0.01, 0.003 + 0.035 * q0 + 5 * qs}, {1, -0.01, -0.003 - 0.035 * q0 + 5 * qs}};
    for (const Case &c : cases) {
        tSuspKnC_CfgIF cfg = kinCfg(c.suspNo);
        void *k = newKin("Linear2D", &cfg);
        ASSERT_NE(k, nullptr);
        EXPECT_EQ(cfg.Use_qSteer, 1);
        EXPECT_EQ(cfg.Use_qCompOpp, 0);
        tSuspKnC_IF own = kinIF(&cfg, q0, qs), opp = kinIF(&cfg, 0.5, 0.0);
        calc("Linear2D", k, &own, &opp);
        EXPECT_DOUBLE_EQ(own.Kin[SuspKin_tz], q0);
        EXPECT_DOUBLE_EQ(own.Kin[SuspKin_rx], c.rx);
        EXPECT_DOUBLE_EQ(own.Kin[SuspKin_rz], c.rz);
        EXPECT_DOUBLE_EQ(own.Kin[SuspKin_lSpring], 0.15 - q0);
        EXPECT_DOUBLE_EQ(own.dqSteer[SuspKin_rz], 5.0);
        for (int i = 0; i < SuspKin_n; i++) EXPECT_EQ(own.dqCompOpp[i], 0.0);
    }
}

TEST_F(SuspTest, WrongNumberOfValuesIsRefused)
{
    set("SuspF.Kin.0.InputSide", "left");
    set("SuspF.Kin.0.L.tz", "0 1 0"); // three values for a kind of one input
    tSuspKnC_CfgIF cfg = kinCfg(0);
    EXPECT_EQ(newKin("Linear", &cfg), nullptr);
    EXPECT_EQ(LogCatch::take(LogKind_Err, true),
              std::vector<std::string>{
                  "1: Suspension KnC front left: Wrong entry for 'SuspF.Kin.0.L.tz', file ''"});
}

// Carrier motion from kinematics whose three angles all move with q0: the displacement is the
// coordinate itself, the partial velocity the finite difference of the displacement, the
// partial angular velocity the axial vector of dR/dq0 R^T, and the velocity-product term the
// change of the angular velocity along a motion at constant q0p.
TEST_F(SuspTest, CarrierMotionAgainstFiniteDifferences)
{
    set("SuspF.Kin.0.InputSide", "left");
    set("SuspF.Kin.0.L.tx", "0.01 0.2");
    set("SuspF.Kin.0.L.ty", "0.8 -0.1");
    set("SuspF.Kin.0.L.rx", "0.05 0.5");
    set("SuspF.Kin.0.L.ry", "-0.02 0.3");
    set("SuspF.Kin.0.L.rz", "0.03 0.7");
    tSuspKnC_CfgIF cfg = kinCfg(0);
    void *k = newKin("Linear", &cfg);
    ASSERT_NE(k, nullptr);
    auto at = [&](double q, double qp) {
        tSuspMod s{};
        s.q0 = q;
        s.q0p = qp;
        tSuspKnC_IF own = kinIF(&cfg, q, 0.0);
        calc("Linear", k, &own, nullptr);
        takeKin(&s, own);
        SuspMod_Joint_Calc(&s);
        return s;
    };
    const double q = 0.04, h = 1e-6, v = 2.0;
    const tSuspMod s = at(q, v), sp = at(q + h, v), sm = at(q - h, v);
    EXPECT_NEAR(s.dCoM_1[0], 0.01 + 0.2 * q, 1e-12);
    EXPECT_NEAR(s.dCoM_1[1], 0.8 - 0.1 * q, 1e-12);
    EXPECT_NEAR(s.dCoM_1[2], q, 1e-12);
    double dR[3][3];
    for (int i = 0; i < 3; i++) {
        EXPECT_NEAR(s.dCoM_dq0_1[i], (sp.dCoM_1[i] - sm.dCoM_1[i]) / (2 * h), 1e-8);
        EXPECT_EQ(s.c_1[i], 0.0);
        for (int j = 0; j < 3; j++) dR[i][j] = (sp.Tr2Fr1[i][j] - sm.Tr2Fr1[i][j]) / (2 * h);
    }
    // W = dR R^T is skew: W = [w]x.
    double W[3][3];
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++)
            W[i][j] = dR[i][0] * s.Tr2Fr1[j][0] + dR[i][1] * s.Tr2Fr1[j][1] +
                      dR[i][2] * s.Tr2Fr1[j][2];
    EXPECT_NEAR(s.dOmega_dq0_1[0], W[2][1], 1e-7);
    EXPECT_NEAR(s.dOmega_dq0_1[1], W[0][2], 1e-7);
    EXPECT_NEAR(s.dOmega_dq0_1[2], W[1][0], 1e-7);
    // The rotation stays a rotation.
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++) {
            const double rr = s.Tr2Fr1[0][i] * s.Tr2Fr1[0][j] + s.Tr2Fr1[1][i] * s.Tr2Fr1[1][j] +
                              s.Tr2Fr1[2][i] * s.Tr2Fr1[2][j];
            EXPECT_NEAR(rr, i == j ? 1.0 : 0.0, 1e-12);
        }
    // Angular velocity v * dOmega_dq0_1(q0(t)): its rate at constant v.
    for (int i = 0; i < 3; i++)
        EXPECT_NEAR(s.d_1[i], v * v * (sp.dOmega_dq0_1[i] - sm.dOmega_dq0_1[i]) / (2 * h), 1e-6);
    // At rest no velocity product.
    const tSuspMod r = at(q, 0.0);
    for (double d : r.d_1) EXPECT_EQ(d, 0.0);
}

// Force = Amplify * k * (l0 - length), positive while the spring is compressed; the
// generalised force on q0 is the force times dlSpring/dq0.
TEST_F(SuspTest, HookeanSpringForce)
{
    struct Case {
        const char *spring, *amplify;
        double l0, length, force;
    } cases[] = {
        {"30000", "1", 0.4, 0.38, 600.0},             // constant stiffness, compressed
        {"30000", "1", 0.4, 0.42, -600.0},            // stretched
        {"30000", "1", 0.4, 0.40, 0.0},               // at the force-free length
        {"0.0\t0.0\n1.0\t24000.0", "1", 0.1, 0.1, 0.0}, // the default vehicle's table
        {"0.0\t0.0\n1.0\t24000.0", "1", 0.1, 0.15, -1200.0}, // its design position q0 = 0
        {"0.0\t0.0\n1.0\t24000.0", "2", 0.1, 0.05, 2400.0},  // amplified
        {"30000", "0", 0.4, 0.38, 0.0},               // switched off by amplify 0
    };
    for (const Case &c : cases) {
        InfoDelete(inf);
        inf = InfoNew();
        set("SuspF.Spring", c.spring);
        set("SuspF.Spring.Amplify", c.amplify);
        set("SuspF.Spring.l0", std::to_string(c.l0).c_str());
        tSusp_SpringCfgIF cfg{};
        int &flag = car.SuspMod[0].FrcEl.Spring.SpringStartCond;
        flag = -1;
        void *s = newSpring(&cfg);
        ASSERT_NE(s, nullptr) << c.spring;
        const double F = springForce(s, c.length);
        EXPECT_NEAR(F, c.force, 1e-9) << c.spring << " length " << c.length;
        // The default kinematics: lSpring = 0.15 - q0, so dlSpring/dq0 = -1.
        EXPECT_NEAR(SuspMod_GenFrc0(F, -1.0), -c.force, 1e-9);
        if (std::string(c.amplify) != "0") EXPECT_EQ(flag, 0);
        else EXPECT_EQ(flag, -1) << "amplify 0 leaves the flag";
        // With l0 the same characteristic is the substitute; amplify 0 leaves it off.
        EXPECT_EQ(cfg.SubstModel.Active, std::string(c.amplify) != "0" ? 1 : 0);
        if (cfg.SubstModel.Active) {
            EXPECT_NEAR(SuspMod_FrcEl_Frc(&cfg.SubstModel.Spring, c.l0 - c.length), c.force, 1e-9);
        }
        SuspMod_FrcEl_FreeMap(&cfg.SubstModel.Spring);
        ASSERT_NE(cfg.StartCondParam, nullptr);
        EXPECT_EQ(*cfg.StartCondParam, std::string(c.amplify) != "0" ? c.l0 : 0.0);
    }
}

TEST_F(SuspTest, HookeanSpringWithoutForceFreeLength)
{
    set("SuspR.Spring", "20000");
    tSusp_SpringCfgIF cfg{};
    cfg.SuspModID = 3;
    void *s = newSpring(&cfg);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(car.SuspMod[3].FrcEl.Spring.SpringStartCond, 1) << "the start conditions find l0";
    EXPECT_EQ(cfg.SubstModel.Active, 0);
    ASSERT_NE(cfg.StartCondParam, nullptr);
    *cfg.StartCondParam = 0.3; // as the start conditions would
    EXPECT_NEAR(springForce(s, 0.25), 1000.0, 1e-9);
}

// The spring system "Hookean" of the default vehicle: the spring of each wheel's suspension,
// front and rear alike, for the wheels the vehicle has.
TEST_F(SuspTest, HookeanSpringSystemOfTheDefaultVehicle)
{
    for (const char *pre : {"SuspF", "SuspR"}) {
        set((std::string(pre) + ".Spring").c_str(), "0.0\t0.0\n1.0\t24000.0");
        set((std::string(pre) + ".Spring.Amplify").c_str(), "1");
        set((std::string(pre) + ".Spring.l0").c_str(), "0.1");
    }
    const tModelClassDesc *d = Model_Lookup(ModelClass_Susp_SpringSystem, "Hookean");
    ASSERT_NE(d, nullptr);
    tSusp_SpringSystemCfgIF cfg{};
    cfg.VehicleClassId = 1;
    cfg.nWheels = 4;
    void *sys = Model_OpAs<void *(tInfo *, void *, const char *)>(d->New)(
        inf, &cfg, "Susp.SpringSystem.Kind");
    ASSERT_NE(sys, nullptr);
    made.push_back({Model_OpAs<void(void *)>(d->Delete), sys});
    tSusp_SystemIF sif{};
    sif.CfgIF = &cfg;
    const double length[4] = {0.15, 0.1, 0.05, 0.08}, force[4] = {-1200.0, 0.0, 1200.0, 480.0};
    for (int i = 0; i < 4; i++) sif.length[i] = length[i];
    sif.length[4] = 0.0; // beyond the vehicle's wheels: not computed
    ASSERT_EQ(Model_OpAs<int(void *, tSusp_SystemIF *, double)>(d->Calc)(sys, &sif, 0.001), 0);
    for (int i = 0; i < 4; i++) {
        EXPECT_NEAR(sif.Force[i], force[i], 1e-9) << "wheel " << i;
        ASSERT_NE(cfg.StartCondParam[i], nullptr);
        EXPECT_EQ(*cfg.StartCondParam[i], 0.1);
        EXPECT_EQ(car.SuspMod[i].FrcEl.Spring.SpringStartCond, 0);
        EXPECT_EQ(cfg.SubstModel[i].Active, 1);
        SuspMod_FrcEl_FreeMap(&cfg.SubstModel[i].Spring);
    }
    EXPECT_EQ(sif.Force[4], 0.0);
    EXPECT_EQ(cfg.StartCondParam[4], nullptr);
}

TEST_F(SuspTest, BadCharacteristicsAreRefused)
{
    struct Case {
        const char *spring, *amplify, *msg;
    } cases[] = {
        {"-100", "1", "1: Negative stiffness is set for 'SuspF.Spring': -100, file ''"},
        {"100", "-1", "1: Negative amplification is set for 'SuspF.Spring': -1, key 'SuspF.Spring.Amplify', file ''"},
        // No characteristic at all: the table reader reports it, the error sum fails New.
        {nullptr, "1", "1: Missing entry 'SuspF.Spring'"},
        // Breakpoints that fall: no map.
        {"0.1\t0.0\n0.0\t100.0", "1", "1: Can't initalize characteristic 'SuspF.Spring', file ''"},
        // A force that falls at deflection 0.
        {"-1.0\t1000.0\n1.0\t-1000.0", "1",
         "1: Characteristic 'SuspF.Spring' with negative stiffness dF/-dl(0.0)=-1000 N/m), file ''"},
    };
    for (const Case &c : cases) {
        InfoDelete(inf);
        inf = InfoNew();
        if (c.spring != nullptr) set("SuspF.Spring", c.spring);
        set("SuspF.Spring.Amplify", c.amplify);
        tSusp_SpringCfgIF cfg{};
        EXPECT_EQ(newSpring(&cfg), nullptr);
        EXPECT_EQ(cfg.StartCondParam, nullptr) << "no pointer into a freed kind";
        const std::vector<std::string> msgs = LogCatch::take(LogKind_Err, true);
        ASSERT_EQ(msgs.size(), 1u) << c.msg;
        EXPECT_EQ(msgs[0].substr(0, strlen(c.msg)), c.msg);
    }
}

TEST_F(SuspTest, KindsRegisterOnceAndAgainWithoutConflict)
{
    EXPECT_EQ(Susp_KnC_Register(), 0);
    EXPECT_EQ(Susp_FrcEl_Register(), 0);
    for (const char *kind : {"Dummy", "Linear", "Linear2D", "Linear3D"})
        EXPECT_NE(Model_Lookup(ModelClass_SuspKnC_Kin, kind), nullptr) << kind;
    EXPECT_NE(Model_Lookup(ModelClass_Susp_Spring, "Hookean"), nullptr);
    EXPECT_NE(Model_Lookup(ModelClass_Susp_SpringSystem, "Dummy"), nullptr);
    EXPECT_NE(Model_Lookup(ModelClass_Susp_SpringSystem, "Hookean"), nullptr);
    EXPECT_EQ(SuspMod_SuspPre(0), std::string("SuspF"));
    EXPECT_EQ(SuspMod_SuspPre(3), std::string("SuspR"));
    EXPECT_EQ(SuspMod_SuspPre(12), std::string(""));
}

TEST_F(SuspTest, TheCycleAllocatesNothing)
{
    if (!testAllocCountingWorks()) GTEST_SKIP() << "operator new is not the counting one";
    set("SuspF.Spring", "0.0\t0.0\n1.0\t24000.0");
    set("SuspF.Spring.l0", "0.1");
    tSuspKnC_CfgIF cfg = kinCfg(0);
    void *k = newKin("Linear3D", &cfg);
    tSusp_SpringCfgIF scfg{};
    void *s = newSpring(&scfg);
    ASSERT_NE(k, nullptr);
    ASSERT_NE(s, nullptr);
    tSuspMod m{};
    tSuspKnC_IF own = kinIF(&cfg, 0.01, 0.0), opp = own;
    TestAllocs = 0;
    TestCountAllocs = true;
    double F = 0.0;
    for (int i = 0; i < 100; i++) {
        calc("Linear3D", k, &own, &opp);
        takeKin(&m, own);
        SuspMod_Joint_Calc(&m);
        F = springForce(s, own.Kin[SuspKin_lSpring]);
    }
    TestCountAllocs = false;
    EXPECT_EQ(TestAllocs.load(), 0);
    EXPECT_NEAR(F, 24000.0 * (0.1 - (0.0 - 0.01)), 1e-6); // default lSpring = -q0
    SuspMod_FrcEl_FreeMap(&scfg.SubstModel.Spring);
}

} // namespace
