// Tests of the axle's kinematics-and-compliance container and the services around it: kind
// selection with its messages, the calling order and the double-sided convention, the totals
// and element rates, the creation checks, steering axis, roll and pitch centres worked out by
// hand, the linear kinds' mirroring, the kind helpers, and the kinematics spline evaluation
// against cubics evaluated by hand.
#include "vehicle/susp/Susp.h"

#include "core/dict/DataDict.h"
#include "core/num/Sp.h"
#include "core/rt/InfoUtils.h"
#include "core/rt/Log.h"
#include "core/rt/SimCore.h"
#include "infofile/Info.h"
#include "tests/common/LogCatch_TestUtil.h"
#include "vehicle/records/CarModel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace {

// ---- test kinds that record their calls ----

std::vector<std::string> Calls; // "<kind> <own SuspNo> <opp SuspNo>" per call

struct tProbe {
    const char *name;
    int suspNo;
};

template <int DoubleSided>
void *probeKinNew(tInfo *, tSuspKnC_CfgIF *cfg, const char *, const char *)
{
    cfg->DoubleSided = DoubleSided;
    cfg->Use_qSteer = DoubleSided; // the double-sided probe uses q2: the right side must see it
    return new tProbe{DoubleSided ? "kin2" : "kin", cfg->SuspNo};
}
// Kinematics: tz follows q0, rz follows q2; the spring, damper and buffer shorten.
void setKin(tSuspKnC_IF *k, double tzGain)
{
    k->Kin[SuspKin_tz] = tzGain * k->qComp;
    k->dqComp[SuspKin_tz] = tzGain;
    for (int i = SuspKin_lSpring; i <= SuspKin_lBuf; i++) {
        k->Kin[i] = 0.2 - k->qComp;
        k->dqComp[i] = -1.0;
    }
    k->Kin[SuspKin_rz] = 0.1 * k->qSteer;
    k->dqSteer[SuspKin_rz] = 0.1;
}
int probeKinCalc(void *h, tSuspKnC_IF *own, tSuspKnC_IF *opp, double)
{
    const auto *p = static_cast<tProbe *>(h);
    Calls.push_back(std::string(p->name) + " " + std::to_string(own->CfgIF->SuspNo) + " " +
                    std::to_string(opp->CfgIF->SuspNo));
    setKin(own, p->name[3] == '2' ? 2.0 : 1.0);
    if (p->name[3] == '2') setKin(opp, 2.0);
    return 0;
}
void *probeComNew(tInfo *, tSuspKnC_CfgIF *cfg, const char *, const char *)
{
    return new tProbe{"com", cfg->SuspNo};
}
// Compliance: the spring length grows by the spring force / 1e5.
int probeComCalc(void *h, tSuspKnC_IF *own, tSuspKnC_IF *opp, double)
{
    const auto *p = static_cast<tProbe *>(h);
    Calls.push_back(std::string(p->name) + " " + std::to_string(own->CfgIF->SuspNo) + " " +
                    std::to_string(opp->CfgIF->SuspNo));
    own->Com[SuspKin_lSpring] += own->FrcSpring / 1e5;
    return 0;
}
void probeDelete(void *h)
{
    delete static_cast<tProbe *>(h);
}

void registerProbes()
{
    tModelClassDesc d{};
    d.Delete = Model_Op(probeDelete);
    d.New = Model_Op(probeKinNew<0>);
    d.Calc = Model_Op(probeKinCalc);
    ASSERT_EQ(Model_Register(ModelClass_SuspKnC_Kin, "Probe", &d), 0);
    d.New = Model_Op(probeKinNew<1>);
    ASSERT_EQ(Model_Register(ModelClass_SuspKnC_Kin, "Probe2", &d), 0);
    d.New = Model_Op(probeComNew);
    d.Calc = Model_Op(probeComCalc);
    ASSERT_EQ(Model_Register(ModelClass_SuspKnC_Com, "Probe", &d), 0);
}

class SuspKnCTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        ASSERT_GE(LogInitSingleThread(LOG_BUFFER_NAME), 0);
        LogCatch::startCounted();
        Model_Init();
        ASSERT_EQ(Susp_KnC_Register(), 0);
        registerProbes();
        Calls.clear();
        inf = InfoNew();
        for (int sd = 0; sd < 2; sd++) {
            Rec[sd] = tSuspMod{};
            Rec[sd].SuspNo = sd;
            Rec[sd].KnCCfgIF.SuspNo = sd;
            Rec[sd].KnCIF.CfgIF = &Rec[sd].KnCCfgIF;
            Rec[sd].Opp = &Rec[1 - sd];
            Axle.Susp[sd] = &Rec[sd];
        }
    }
    void TearDown() override
    {
        Susp_Delete(&Axle);
        InfoDelete(inf);
        Model_Cleanup();
        Calls.clear();
        EXPECT_EQ(LogCatch::take(LogKind_Err, true), std::vector<std::string>{})
            << "unexpected errors";
        LogEmpty();
        LogCleanup();
    }
    void set(const char *key, const char *value) { ASSERT_EQ(InfoSetStr(inf, key, value), 0); }
    // Susp_KnC_New with the front kinematics in a parameter file of their own, of the text text
    // in a project folder of the test's; its path into *path.
    int newFromFile(const std::string &text, std::string *path)
    {
        namespace fs = std::filesystem;
        const fs::path dir = fs::temp_directory_path() / ("knc_test_" + std::to_string(getpid()));
        fs::create_directories(dir / "Data" / "Chassis");
        *path = (dir / "Data" / "Chassis" / "axle").string();
        std::ofstream(*path) << text;
        char *const pd0 = SimCore.ProjectDir;
        char *const dd0 = SimCore.DataDir;
        SimCore.ProjectDir = const_cast<char *>(dir.c_str());
        SimCore.DataDir = nullptr;
        InfoSetStr(inf, "SuspF.Kin.FName", "axle");
        const int rc = Susp_KnC_New(inf, &Axle);
        SimCore.ProjectDir = pd0;
        SimCore.DataDir = dd0;
        fs::remove_all(dir);
        return rc;
    }

    tInfo *inf = nullptr;
    tSuspMod Rec[2];
    tSuspKnC Axle{};
};

TEST_F(SuspKnCTest, KindSelectionIsRefusedWithItsMessage)
{
    struct Case {
        std::vector<std::pair<const char *, const char *>> keys;
        std::string msg;
    };
    // each names the key it read (or looked for) and the file
    const auto at = [](const char *key) { return std::string(", key '") + key + "', file ''"; };
    const Case cases[] = {
        {{{"SuspF.Kin.N", "0"}}, "1: Suspension KnC SuspF: No kinematics selected" + at("SuspF.Kin.N")},
        {{{"Susp.Kin.N", "0"}}, "1: Suspension KnC SuspF: No kinematics selected" + at("Susp.Kin.N")},
        {{{"SuspF.Kin.N", "2"}, {"SuspF.Kin.0.Kind", "Probe"}, {"SuspF.Kin.1.Kind", "Probe"}},
         "1: Suspension KnC SuspF: No multiple kinematic models supported. Please contact "
         "Vantorix Service Team."},
        {{{"SuspF.Kin.Kind", "Magic 3"}},
         "1: Suspension KnC SuspF: Unknown kinematics kind 'Magic', model number 0" +
             at("SuspF.Kin.Kind")},
        // the text "1" selects the force-coupled kind, whose New finds no tire here
        {{{"SuspF.Kin.Kind", "DoubleWishbone"}, {"ForceCoupling", "1"}},
         "1: DoubleWishbone_FrcCpl model, Suspension module 0: no tire parameters for the left "
         "plunger"},
        // "1.0" is not the text "1": the plain kind is chosen, whose New finds no tire here
        {{{"SuspF.Kin.Kind", "FourLink"}, {"ForceCoupling", "1.0"}},
         "1: FourLink model, Suspension module 0: no tire parameters for the left plunger"},
        {{{"SuspF.Kin.Kind", "Probe"}, {"SuspF.Com.N", "1"}, {"SuspF.Com.Kind", "Magic"}},
         "1: Suspension KnC SuspF: Unknown compliance kind 'Magic', model number 0" +
             at("SuspF.Com.Kind")},
        {{{"SuspF.Kin.Kind", "Probe"}, {"SuspF.Com.N", "1"}},
         "1: Suspension KnC SuspF: No compliance selected, model number 0" + at("SuspF.Com.0.Kind")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.msg);
        InfoDelete(inf);
        inf = InfoNew();
        set("SuspF.Com.N", "0");
        for (auto [k, v] : c.keys) set(k, v);
        EXPECT_EQ(Susp_KnC_New(inf, &Axle), -1);
        EXPECT_EQ(LogCatch::take(LogKind_Err, true), std::vector<std::string>{c.msg});
        Susp_Delete(&Axle);
        EXPECT_EQ(Axle.KinList.Count, 0);
        EXPECT_EQ(Axle.ComList.Count, 0);
    }
    // Without any key both passes miss their model, and both say so.
    InfoDelete(inf);
    inf = InfoNew();
    EXPECT_EQ(Susp_KnC_New(inf, &Axle), -1);
    EXPECT_EQ(LogCatch::take(LogKind_Err, true),
              (std::vector<std::string>{
                  "1: Suspension KnC SuspF: No kinematics selected, model number 0, key "
                  "'SuspF.Kin.0.Kind', file ''",
                  "1: Suspension KnC SuspF: No compliance selected, model number 0, key "
                  "'SuspF.Com.0.Kind', file ''"}));
}

// Compliance N = 0 creates no compliance model; "Susp." keys serve every axle.
TEST_F(SuspKnCTest, GeneralKeysAndNoCompliance)
{
    set("Susp.Kin.Kind", "Probe");
    set("SuspF.Com.N", "0");
    ASSERT_EQ(Susp_KnC_New(inf, &Axle), 0);
    EXPECT_EQ(Axle.KinList.Count, 1);
    EXPECT_EQ(Axle.ComList.Count, 0);
    EXPECT_EQ(Rec[0].Flags, SuspMod_Use_q0);
}

// Every cycle: left then right of each kinematics model, then each compliance model; the
// double-sided model is called once with the left side first and gives the right wheel its
// flags; with "MultipKin" the later model's entries win.
TEST_F(SuspKnCTest, CallingOrderAndDoubleSidedConvention)
{
    tInfo *const simParam0 = SimCore.SimParam;
    SimCore.SimParam = InfoNew();
    InfoSetStr(SimCore.SimParam, "MultipKin", "1");
    set("SuspF.Kin.N", "2");
    set("SuspF.Kin.0.Kind", "Probe");
    set("SuspF.Kin.1.Kind", "Probe2");
    set("SuspF.Com.Kind", "Probe");
    const int rc = Susp_KnC_New(inf, &Axle);
    InfoDelete(SimCore.SimParam);
    SimCore.SimParam = simParam0;
    ASSERT_EQ(rc, 0);
    const std::vector<std::string> cycle = {"kin 0 1", "kin 1 0", "kin2 0 1", "com 0 1",
                                            "com 1 0"};
    EXPECT_EQ(Calls, cycle) << "the first computation at creation";
    EXPECT_EQ(Axle.KinList.Entry[1].DoubleSided, 1);
    EXPECT_EQ(Axle.KinList.Entry[1].HandleR, nullptr);
    EXPECT_EQ(Axle.ComList.Entry[0].DoubleSided, 0) << "a kind says so for itself only";
    for (const tSuspMod &r : Rec) {
        EXPECT_EQ(r.Flags, SuspMod_Use_q0 | SuspMod_Use_q2);
        EXPECT_EQ(r.dq0[SuspKin_tz], 2.0) << "the later model wrote tz";
    }
    Calls.clear();
    ASSERT_EQ(Susp_KnC_Calc(&Axle, 0.001), 0);
    EXPECT_EQ(Calls, cycle);
}

// Totals: kinematics + compliance + external, the lateral shift on ty; the element rate holds
// the compliance's change over the step; q1 comes from the other wheel.
TEST_F(SuspKnCTest, TotalsAndElementRates)
{
    set("SuspF.Kin.Kind", "Probe");
    set("SuspF.Com.Kind", "Probe");
    ASSERT_EQ(Susp_KnC_New(inf, &Axle), 0);
    tSuspMod &L = Rec[0];
    L.ShiftOut = 0.01;
    L.Kin_ext[SuspKin_lSpring] = 0.003;
    L.q0 = 0.02;
    L.q0p = 0.5;
    L.KnCIF.FrcSpring = 2000; // compliance 0.02
    const double dt = 0.01;
    ASSERT_EQ(Susp_KnC_Calc(&Axle, dt), 0);
    EXPECT_DOUBLE_EQ(L.Kin_kin[SuspKin_ty], 0.01);
    EXPECT_DOUBLE_EQ(L.Kin_tot[SuspKin_tz], 0.02);
    EXPECT_DOUBLE_EQ(L.Kin_com[SuspKin_lSpring], 0.02);
    EXPECT_DOUBLE_EQ(L.Kin_tot[SuspKin_lSpring], 0.2 - 0.02 + 0.02 + 0.003);
    // Before: compliance 0, external 0 (creation); now 0.023 in 0.01 s.
    EXPECT_NEAR(L.Vel_ext[SuspKin_lSpring], 2.3, 1e-12);
    EXPECT_NEAR(L.Vel_tot[SuspKin_lSpring], -0.5 + 2.3, 1e-12);
    EXPECT_NEAR(L.Vel_kin[SuspKin_tz], 0.5, 1e-12);
}

TEST_F(SuspKnCTest, CreationChecksTheGradients)
{
    set("SuspF.Kin.Kind", "Linear");
    set("SuspF.Kin.InputSide", "left+right");
    set("SuspF.Com.N", "0");
    struct Case {
        const char *key, *value, *msg;
    } cases[] = {
        {"SuspF.Kin.L.tz", "0 0",
         "1: Suspension KnC front left: No compression kinematics defined, dtz/dq0=0 < 1e-08"},
        {"SuspF.Kin.R.lDamp", "0.3 0.5",
         "0: Suspension KnC front right force element with inverse compression gradient "
         "(q0=0.000, q1=0.000, d/dq0 spring,ddamp,buf: -1.000, 0.500, -1.000)"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.key);
        set(c.key, c.value);
        EXPECT_EQ(Susp_KnC_New(inf, &Axle), -1);
        EXPECT_EQ(LogCatch::take(LogKind_Err, true), std::vector<std::string>{c.msg});
        Susp_Delete(&Axle);
        InfoDelKey(inf, c.key);
    }
    // A model check accepts the inverse gradient.
    set("SuspF.Kin.R.lDamp", "0.3 0.5");
    const unsigned char mc0 = AppStartInfo.ModelCheck;
    AppStartInfo.ModelCheck = 1;
    EXPECT_EQ(Susp_KnC_New(inf, &Axle), 0);
    AppStartInfo.ModelCheck = mc0;
}

// A parameter file named by FName whose FileIdent names the kind.
TEST_F(SuspKnCTest, FileIdentSelectsTheKind)
{
    std::string path;
    ASSERT_EQ(newFromFile("FileIdent = Vantorix-SuspKnC-Probe2 4\n", &path), 0);
    ASSERT_EQ(Axle.KinList.Count, 1);
    EXPECT_EQ(Axle.KinList.Entry[0].DoubleSided, 1);
    EXPECT_EQ(Axle.ComList.Count, 0) << "such a file holds no compliance model";
}

// The version of a file's identification is a whole number as the parameter reader takes one:
// read at its digits "4x" was version 4.
TEST_F(SuspKnCTest, FileIdentVersionIsAWholeNumber)
{
    std::string path;
    EXPECT_NE(newFromFile("FileIdent = Vantorix-SuspKnC-Probe2 4x\n", &path), 0);
    EXPECT_EQ(Axle.KinList.Count, 0);
    EXPECT_TRUE(LogCatch::logged("Wrong KnC FileIdent 'Vantorix-SuspKnC-Probe2 4x', file '" + path + "'"));
    LogCatch::take(LogKind_Err, false);
}

// Ackermann on a front axle: the right model's Calc overwrites both steer angles and gains with
// the corrected ones, the reference being the linear angle of the steering coordinate.
TEST_F(SuspKnCTest, AckermannThroughTheAxle)
{
    set("SuspF.Kin.Kind", "Linear2D");
    set("SuspF.Com.N", "0");
    set("SuspF.Kin.L.rz", "0 0 0.5");
    set("SuspF.Kin.Ackermann", "on");
    set("SuspF.Kin.Ackermann.wheelbase", "2.7");
    set("SuspF.Kin.Ackermann.trackwidth", "1.5");
    ASSERT_EQ(Susp_KnC_New(inf, &Axle), 0);
    for (tSuspMod &r : Rec) {
        EXPECT_EQ(r.Flags, SuspMod_Use_q0 | SuspMod_Use_q2);
        r.qSteer = 0.2;
    }
    ASSERT_EQ(Susp_KnC_Calc(&Axle, 0.001), 0);
    tSuspKnC_AckermannSteering ref{1, 1.5, 2.7, 1.0, 0, 0, 0};
    double dL, dR, gL, gR;
    Susp_KnC_AckermannSteering_Calc(&ref, 0.1, 0.5, &dL, &dR, &gL, &gR);
    EXPECT_GT(dL, 0.1);
    EXPECT_NEAR(Rec[0].Kin_tot[SuspKin_rz], dL, 1e-15);
    EXPECT_NEAR(Rec[1].Kin_tot[SuspKin_rz], dR, 1e-15);
    EXPECT_NEAR(Rec[0].dq2[SuspKin_rz], gL, 1e-15);
    EXPECT_NEAR(Rec[1].dq2[SuspKin_rz], gR, 1e-15);
    Susp_Delete(&Axle);

    // Without wheelbase or track width they come from the wheel positions; a missing one is
    // refused by a text that names its key, the file after it.
    InfoDelKey(inf, "SuspF.Kin.Ackermann.wheelbase");
    EXPECT_NE(Susp_KnC_New(inf, &Axle), 0);
    const std::vector<std::string> e = LogCatch::take(LogKind_Err, false);
    EXPECT_NE(std::find(e.begin(), e.end(),
                        "Wheel.fl.pos not found in InfoFile. Required if wheelbase and/or trackwidth are not "
                        "explictly provided for Ackermann steering., file ''"),
              e.end())
        << testing::PrintToString(e);
}

// ---- geometry by hand ----

// Steering axis through X0 = (1.02, 0.75, 0.3) along (-0.2, 0.1, 1), the contact point at
// (1, 0.8, 0) on flat ground: castor atan 0.2, kingpin atan 0.1 (outward tilt on each side
// positive), the axis meets the ground at (1.08, 0.72, 0).
TEST_F(SuspKnCTest, SteeringAxisByHand)
{
    const double w[3] = {-0.2, 0.1, 1.0}, C[3] = {1.0, 0.8, 0.3}, r0[3] = {0.02, -0.05, 0.0};
    for (tSuspMod &s : Rec) {
        s.Flags = SuspMod_Use_q0 | SuspMod_Use_q2;
        for (int i = 0; i < 3; i++) {
            s.C.t_0[i] = C[i];
            s.dOmega_dq[2][i] = 2 * w[i]; // the scale of the partial velocity does not matter
            s.C.Tr2Fr0[i][i] = 1.0;
        }
        // v = -w x r0: the carrier origin's velocity turning about the axis.
        s.dTransl_dq[2][0] = -2 * (w[1] * r0[2] - w[2] * r0[1]);
        s.dTransl_dq[2][1] = -2 * (w[2] * r0[0] - w[0] * r0[2]);
        s.dTransl_dq[2][2] = -2 * (w[0] * r0[1] - w[1] * r0[0]);
        s.TireCont[0].P_t_0[0] = 1.0;
        s.TireCont[0].P_t_0[1] = 0.8;
        s.TireCont[0].Z_W_0[2] = 1.0;
    }
    const double FrX[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    Susp_KnC_CalcSteerAxis(&Axle, FrX);
    for (int sd = 0; sd < 2; sd++) {
        const tSuspMod &s = Rec[sd];
        const double sg = sd == 0 ? -1 : 1;
        EXPECT_NEAR(s.CastorAng, std::atan(0.2), 1e-12);
        EXPECT_NEAR(s.KingpinAng, sg * std::atan(0.1), 1e-12);
        EXPECT_NEAR(s.SteerAxisGnd_0[0], 1.08, 1e-12);
        EXPECT_NEAR(s.SteerAxisGnd_0[1], 0.72, 1e-12);
        EXPECT_NEAR(s.SteerAxisGnd_0[2], 0.0, 1e-12);
        EXPECT_NEAR(s.CastorOffset, 0.08, 1e-12);
        EXPECT_NEAR(s.KingpinOffset, sg * -0.08, 1e-12);
    }
    // A wheel without steering keeps its values.
    Rec[0].Flags = SuspMod_Use_q0;
    Rec[0].CastorAng = 7.0;
    Susp_KnC_CalcSteerAxis(&Axle, FrX);
    EXPECT_EQ(Rec[0].CastorAng, 7.0);
}

void setAxis(tSuspMod &s, std::initializer_list<double> dir, std::initializer_list<double> pnt)
{
    std::copy(dir.begin(), dir.end(), s.CompAxisDir_0);
    std::copy(pnt.begin(), pnt.end(), s.CompAxisPnt_0);
}
void setContact(tSuspMod &s, std::initializer_list<double> p)
{
    std::copy(p.begin(), p.end(), s.TireCont[0].P_t_0);
}

// Contact points at y = +-0.8, poles at (0, +-0.2, 0.3): the lines through them meet at
// height 0.4 on the centre line.
TEST_F(SuspKnCTest, RollCentreByHandAndItsFallBacks)
{
    const double n[3] = {0, 0, 1};
    struct Case {
        const char *what;
        double PLy;             // left contact y
        double dirL[3], dirR[3]; // compression axis directions
        double poleRz;          // height of the right pole
        double y, z;            // expected, relative to the midpoint
        double x0, y0, z0;      // expected roll centre, Fr0
    } cases[] = {
        {"by hand", 0.8, {1, 0, 0}, {1, 0, 0}, 0.3, 0.0, 0.4, 0, 0, 0.4},
        // the right pole on the ground: the left line meets it at the left contact point
        {"right pole on the ground", 0.8, {1, 0, 0}, {1, 0, 0}, 0.0, 0.8, 0.0, 0, 0.8, 0},
        {"no compression axis", 0.8, {0, 0, 0}, {1, 0, 0}, 0.3, 0, 0, 0, 0, 0},
        {"axis in the plane", 0.8, {0, 1, 0}, {1, 0, 0}, 0.3, 0, 0, 0, 0, 0},
        {"parallel lines", 0.8, {1, 0, 0}, {1, 0, 0}, -0.3, 0, 0, 0, 0, 0},
        {"contact points together", -0.8, {1, 0, 0}, {1, 0, 0}, 0.3, 0, 0, 0, -0.8, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        setContact(Rec[0], {0, c.PLy, 0});
        setContact(Rec[1], {0, -0.8, 0});
        setAxis(Rec[0], {c.dirL[0], c.dirL[1], c.dirL[2]}, {-0.5, 0.2, 0.3});
        setAxis(Rec[1], {c.dirR[0], c.dirR[1], c.dirR[2]}, {-0.5, -0.2, c.poleRz});
        Susp_KnC_CalcRollCenter(&Axle, n);
        const tSuspKnC_RollCenter &rc = Axle.KinRollCenter;
        EXPECT_NEAR(rc.x, c.x0, 1e-12);
        EXPECT_NEAR(rc.y, c.y0, 1e-12);
        EXPECT_NEAR(rc.z, c.z0, 1e-12);
        EXPECT_NEAR(rc.yM, c.y, 1e-12);
        EXPECT_NEAR(rc.zM, c.z, 1e-12);
        EXPECT_NEAR(rc.z_1, c.z0, 1e-12) << "frame 1 is Fr0 here";
    }
    // The poles are stored; with the left cut failing the right pole is left alone.
    setContact(Rec[0], {0, 0.8, 0});
    setAxis(Rec[0], {1, 0, 0}, {-0.5, 0.2, 0.3});
    Susp_KnC_CalcRollCenter(&Axle, n);
    EXPECT_NEAR(Rec[0].Pole_0[1], 0.2, 1e-12);
    EXPECT_NEAR(Rec[1].Pole_0[2], 0.3, 1e-12);
    setAxis(Rec[0], {0, 0, 0}, {-0.5, 0.2, 0.3});
    Rec[1].Pole_0[2] = 9.0;
    Susp_KnC_CalcRollCenter(&Axle, n);
    EXPECT_EQ(Rec[0].Pole_0[1], 0.0);
    EXPECT_EQ(Rec[1].Pole_0[2], 9.0);
}

// Contact points at x = 1.5 and -1.2, poles at (1.0, 0.2) and (-0.7, 0.2) (x, z): the lines
// z = 0.4 (1.5 - x) and z = 0.4 (x + 1.2) meet at x = 0.15, z = 0.54.
TEST_F(SuspKnCTest, PitchCentreByHandAndItsFallBack)
{
    const double n[3] = {0, 0, 1};
    tSuspMod &F = Rec[0], &R = Rec[1];
    setContact(F, {1.5, 0.8, 0});
    setContact(R, {-1.2, 0.8, 0});
    setAxis(F, {0, 1, 0}, {1.0, 0.0, 0.2});
    setAxis(R, {0, -1, 0}, {-0.7, 3.0, 0.2});
    double out[8];
    Susp_KnC_CalcPitchCenter(&F, &R, out, n);
    const double want[8] = {0.15, 0.8, 0.54, 0.15, 0.8, 0.54, 1.35, 0.54};
    for (int i = 0; i < 8; i++) EXPECT_NEAR(out[i], want[i], 1e-12) << i;
    setAxis(F, {0, 0, 0}, {1.0, 0.0, 0.2});
    Susp_KnC_CalcPitchCenter(&F, &R, out, n);
    const double fall[8] = {-1.2, 0.8, 0, -1.2, 0.8, 0, 0, 0};
    for (int i = 0; i < 8; i++) EXPECT_NEAR(out[i], fall[i], 1e-12) << i;
}

// ---- linear kinds and helpers ----

// Parameters of the left side on the right wheel: ty, rx, rz change sign but for dqSteer, and
// with the steering in use the dqSteer column changes sign for tx, tz, ry and the lengths.
TEST_F(SuspKnCTest, Linear3DMirroredToTheRightSide)
{
    const double v[SuspKin_n][4] = {{0.01, 0.1, 0.2, 0.3},  {0.8, -0.1, 0.05, 0.4},
                                    {0.0, 1.0, 0.1, 0.02},  {0.02, 0.3, 0.01, 0.5},
                                    {-0.01, 0.2, 0.03, 0.6}, {0.003, 0.035, 0.07, 5},
                                    {0.15, -1, 0.1, 0.7},   {0.16, -0.9, 0.2, 0.8},
                                    {0.17, -0.8, 0.3, 0.9}, {0.0, 0.5, -0.5, 1.1}};
    for (int i = 0; i < SuspKin_n; i++) {
        char val[128];
        snprintf(val, sizeof val, "%g %g %g %g", v[i][0], v[i][1], v[i][2], v[i][3]);
        set((std::string("SuspF.Kin.L.") + SuspMod_GetKinName(i)).c_str(), val);
    }
    const double keep[SuspKin_n] = {1, -1, 1, -1, 1, -1, 1, 1, 1, 1};
    const double q0 = 0.02, q1 = -0.01, q2 = 0.03;
    for (int sd = 0; sd < 2; sd++) {
        tSuspKnC_CfgIF cfg{};
        cfg.SuspNo = sd;
        const tModelClassDesc *d = Model_Lookup(ModelClass_SuspKnC_Kin, "Linear3D");
        void *k = Model_OpAs<void *(tInfo *, tSuspKnC_CfgIF *, const char *, const char *)>(
            d->New)(inf, &cfg, "SuspF.Kin.Kind", "SuspF.Kin.");
        ASSERT_NE(k, nullptr);
        EXPECT_EQ(cfg.Use_qSteer, 1);
        EXPECT_EQ(cfg.Use_qCompOpp, 1);
        tSuspKnC_IF own{}, opp{};
        own.CfgIF = opp.CfgIF = &cfg;
        own.qComp = q0;
        own.qSteer = q2;
        opp.qComp = q1;
        Model_OpAs<int(void *, tSuspKnC_IF *, tSuspKnC_IF *, double)>(d->Calc)(k, &own, &opp, 0);
        for (int i = 0; i < SuspKin_n; i++) {
            SCOPED_TRACE(std::string(SuspMod_GetKinName(i)) + (sd ? " right" : " left"));
            const double s = sd ? keep[i] : 1.0, sSteer = sd ? -keep[i] : 1.0;
            EXPECT_DOUBLE_EQ(own.dqComp[i], s * v[i][1]);
            EXPECT_DOUBLE_EQ(own.dqCompOpp[i], s * v[i][2]);
            EXPECT_DOUBLE_EQ(own.dqSteer[i], sSteer * v[i][3]);
            EXPECT_NEAR(own.Kin[i], s * (v[i][0] + v[i][1] * q0 + v[i][2] * q1) +
                                        sSteer * v[i][3] * q2, 1e-15);
        }
        Model_OpAs<void(void *)>(d->Delete)(k);
    }
}

TEST_F(SuspKnCTest, PreparationOfSidesAndPrefixes)
{
    struct Case {
        const char *inputSide, *validSide; // NULL: key absent
        int suspNo;
        const char *prefix;
        int mirror, excluded;
    } cases[] = {
        {nullptr, nullptr, 1, "P.L.", 1, 0},        {nullptr, nullptr, 0, "P.L.", 0, 0},
        {"left+right", nullptr, 0, "P.L.", 0, 0},   {"left+right", nullptr, 1, "P.R.", 0, 0},
        {"Left", nullptr, 0, "P.R.", 1, 0},         {"right", "right", 0, "P.R.", 1, 1},
        {"right", "both", 1, "P.R.", 0, 0},         {"left", "left", 1, "P.L.", 1, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.suspNo) + " " + (c.inputSide ? c.inputSide : "-"));
        InfoDelete(inf);
        inf = InfoNew();
        if (c.inputSide) set("P.InputSide", c.inputSide);
        if (c.validSide) set("P.ValidSide", c.validSide);
        tSuspKnC_Prep p;
        EXPECT_EQ(Susp_KnC_PrepNew(inf, &p, c.suspNo, "P."), c.excluded);
        EXPECT_STREQ(p.Prefix, c.prefix);
        EXPECT_EQ(p.Mirror, c.mirror);
        EXPECT_EQ(p.RotOrder, 2);
        EXPECT_EQ(p.MirrorSign[SuspKin_rx][1], 1.0);
        EXPECT_EQ(p.MirrorSign[SuspKin_tz][3], -1.0);
    }
}

TEST_F(SuspKnCTest, NamesAndWrenchComponents)
{
    EXPECT_EQ(SuspMod_GetKinIndex("lShock"), SuspKin_lDamp);
    EXPECT_EQ(SuspMod_GetKinIndex("aStabi"), SuspKin_lStabi);
    EXPECT_EQ(SuspMod_GetKinIndex("tx "), -1);
    EXPECT_STREQ(SuspMod_GetKinName(10), "");
    int opp = 5;
    EXPECT_EQ(SuspMod_GetWrenchIndex("FrcDampOpp", &opp), 7);
    EXPECT_EQ(opp, 1);
    EXPECT_EQ(SuspMod_GetWrenchIndex("Frc.X", &opp), -1);
    EXPECT_EQ(opp, 0);
    EXPECT_EQ(SuspMod_GetWrenchIndex("TrqOpp.y", &opp), 4);
    tSuspKnC_IF k{};
    EXPECT_EQ(SuspMod_Com_GetWrench(&k, 4), &k.Trq2WC[1]);
    EXPECT_EQ(SuspMod_Com_GetWrench(&k, 6), &k.FrcDamp);
    EXPECT_EQ(SuspMod_Com_GetWrench(&k, 7), nullptr);
    EXPECT_EQ(Susp_SuspId(4, 1, 3), 2003);
    EXPECT_EQ(Susp_SuspNoGlobal(2003), 12 + 6 + 3);
    EXPECT_EQ(Susp_No2VhclNo(2003), 1);
    EXPECT_EQ(Susp_No2WheelPos(1007), -1);
}

TEST_F(SuspKnCTest, AckermannCorrection)
{
    set("P.Ackermann", "on");
    set("P.Ackermann.wheelbase", "2.7");
    set("P.Ackermann.trackwidth", "1.5");
    EXPECT_EQ(Susp_KnC_AckermannSteering_New(inf, 2, "P."), nullptr);
    EXPECT_EQ(LogCatch::take(LogKind_Err, true),
              std::vector<std::string>{"1: Ackermann steering is only available for front axles "
                                       "of the ego vehicle."});
    tSuspKnC_AckermannSteering *a = Susp_KnC_AckermannSteering_New(inf, 1, "P.");
    ASSERT_NE(a, nullptr);
    double dL, dR, gL, gR;
    Susp_KnC_AckermannSteering_Calc(a, 0.0, 0.2, &dL, &dR, &gL, &gR);
    EXPECT_EQ(dL, 0.0);
    EXPECT_EQ(dR, 0.0);
    EXPECT_NEAR(gL, 0.2, 1e-15);
    EXPECT_NEAR(gR, 0.2, 1e-15);
    Susp_KnC_AckermannSteering_Calc(a, 0.1, 0.2, &dL, &dR, &gL, &gR);
    EXPECT_GT(dL, 0.1);
    EXPECT_LT(dR, 0.1);
    EXPECT_NEAR(1 / std::tan(dR) - 1 / std::tan(dL), 1.5 / 2.7, 1e-12);
    // The gains against a central difference of the angles.
    const double h = 1e-6;
    double l1, r1, l2, r2, x;
    Susp_KnC_AckermannSteering_Calc(a, 0.1 + 0.2 * h, 0.2, &l1, &r1, &x, &x);
    Susp_KnC_AckermannSteering_Calc(a, 0.1 - 0.2 * h, 0.2, &l2, &r2, &x, &x);
    Susp_KnC_AckermannSteering_Calc(a, 0.1, 0.2, &dL, &dR, &gL, &gR);
    EXPECT_NEAR(gL, (l1 - l2) / (2 * h), 1e-7);
    EXPECT_NEAR(gR, (r1 - r2) / (2 * h), 1e-7);
    EXPECT_NEAR(a->drz_l, dL - 0.1, 1e-15);
    a->percentage = 0.0;
    Susp_KnC_AckermannSteering_Calc(a, 0.1, 0.2, &dL, &dR, &gL, &gR);
    EXPECT_EQ(dL, 0.1);
    EXPECT_EQ(gR, 0.2);
    Susp_KnC_AckermannSteering_Delete(a);
    set("P.Ackermann", "On");
    EXPECT_EQ(Susp_KnC_AckermannSteering_New(inf, 0, "P."), nullptr);
}

// The record's quantities under the wheel's prefix: the share writable, the corrections
// read-only; once the record is gone the names point at zeros of their own.
TEST_F(SuspKnCTest, AckermannQuantitiesFollowTheRecordAndOutliveIt)
{
    DDictInit();
    set("P.Ackermann", "on");
    set("P.Ackermann.wheelbase", "2.7");
    set("P.Ackermann.trackwidth", "1.5");
    tSuspKnC_AckermannSteering *a = Susp_KnC_AckermannSteering_New(inf, 1, "P.");
    ASSERT_NE(a, nullptr);
    const tDDictEntry *p = DDictGetEntry("Car.SuspF.Ackermann.percentage");
    const tDDictEntry *l = DDictGetEntry("Car.SuspF.Ackermann.drz_l");
    ASSERT_NE(p, nullptr);
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(p->Var, &a->percentage);
    EXPECT_EQ(p->DVAPlace, DDictPlace_VC);
    EXPECT_EQ(l->Var, &a->drz_l);
    EXPECT_EQ(l->DVAPlace, DDictPlace_None);
    Susp_KnC_AckermannSteering_Delete(a);
    EXPECT_NE(p->Var, nullptr);
    EXPECT_EQ(*static_cast<const double *>(p->Var), 0.0);
    DDictUninit();
}

// ---- spline evaluation ----

// Channel k's cubic on [0, 1] of the local coordinate: p3 = 0.1 k, p2 = -0.2, p1 = 1 + k,
// p0 = 0.5 k.
double cub(int k, double t)
{
    return ((0.1 * k * t - 0.2) * t + 1 + k) * t + 0.5 * k;
}
double dcub(int k, double t)
{
    return (0.3 * k * t - 0.4) * t + 1 + k;
}

TEST(SuspKnCSplineTest, OneArgumentAgainstTheCubics)
{
    tSpCell_f cell[SuspKin_n];
    for (int k = 0; k < SuspKin_n; k++)
        cell[k] = tSpCell_f{{0.1f * k, -0.2f, 1.0f + k, 0.5f * k}};
    tSpline_f s{};
    s.Tag = 1;
    s.nSeg = 1;
    s.nz = SuspKin_n;
    s.xMin = 1.0;
    s.xMax = 3.0;
    s.InvStep = 0.5; // one cell over two units of x
    s.nCell = SuspKin_n;
    s.Coeff = cell;
    s.Locate = SpGetCoeffx1DeltaConst_f;
    double v[SuspKin_n], d[SuspKin_n];
    struct Case {
        double x, t, e;
    } cases[] = {{2.0, 0.5, 0}, {1.0, 0.0, 0}, {3.0, 1.0, 0}, {0.5, 0.0, -0.5}, {4.0, 1.0, 1.0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.x);
        ASSERT_EQ(Car_SpVEvalKin(&s, c.x, v, d), 0);
        for (int k = 0; k < SuspKin_n; k++) {
            // Values from the float coefficients as stored.
            const double f = ((double(cell[k].c[0]) * c.t + cell[k].c[1]) * c.t + cell[k].c[2]) *
                                 c.t + cell[k].c[3];
            const double fd = 0.5 * ((3 * double(cell[k].c[0]) * c.t + 2 * double(cell[k].c[1])) *
                                         c.t + cell[k].c[2]);
            const bool lin = k == SuspKin_tz || (k >= SuspKin_lSpring && k <= SuspKin_lBuf);
            EXPECT_NEAR(v[k], f + (lin ? fd * c.e : 0.0), 1e-12) << k;
            EXPECT_NEAR(d[k], fd, 1e-12) << k;
            EXPECT_NEAR(f, cub(k, c.t), 1e-6) << k;
        }
    }
}

TEST(SuspKnCSplineTest, TwoArgumentsAgainstTheBicubics)
{
    // Channel k: z = P0(t) u^3 + P1(t) u^2 + P2(t) u + P3(t) with Pg(t) = cub(k + g, t).
    tSpCell2D_f cell[SuspKin_n];
    for (int k = 0; k < SuspKin_n; k++)
        for (int g = 0; g < 4; g++) {
            const int j = k + g;
            const float c[4] = {0.1f * j, -0.2f, 1.0f + j, 0.5f * j};
            for (int i = 0; i < 4; i++) cell[k].c[4 * g + i] = c[i];
        }
    tSpline2D_f s{};
    s.Tag = 1;
    s.nSeg1 = s.nSeg2 = 1;
    s.nz = SuspKin_n;
    s.x1Min = 0.0;
    s.x1Max = 2.0;
    s.x2Min = -1.0;
    s.x2Max = 0.0;
    s.x1InvStep = 0.5;
    s.x2InvStep = 1.0;
    s.nCell = SuspKin_n;
    s.Coeff = cell;
    s.Locate1 = Sp2DGetCoeffx1DeltaConst_f;
    s.Locate2 = Sp2DGetCoeffx2DeltaConst_f;
    double v[SuspKin_n], d1[SuspKin_n], d2[SuspKin_n];
    struct Case {
        double x1, x2, t, u, e;
    } cases[] = {{1.0, -0.5, 0.5, 0.5, 0}, {-1.0, 0.5, 0.0, 1.0, -1.0}, {3.0, -2.0, 1.0, 0.0, 1.0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.x1);
        ASSERT_EQ(Car_SpV2DEvalKin(&s, c.x1, c.x2, v, d1, d2), 0);
        for (int k = 0; k < SuspKin_n; k++) {
            const double u = c.u;
            double P[4], dP[4];
            for (int g = 0; g < 4; g++) {
                P[g] = cub(k + g, c.t);
                dP[g] = dcub(k + g, c.t);
            }
            const double z = ((P[0] * u + P[1]) * u + P[2]) * u + P[3];
            const double z1 = 0.5 * (((dP[0] * u + dP[1]) * u + dP[2]) * u + dP[3]);
            const double z2 = (3 * P[0] * u + 2 * P[1]) * u + P[2];
            const bool lin = k == SuspKin_tz || (k >= SuspKin_lSpring && k <= SuspKin_lBuf);
            EXPECT_NEAR(v[k], z + (lin ? z1 * c.e : 0.0), 1e-5) << k;
            EXPECT_NEAR(d1[k], z1, 1e-5) << k;
            EXPECT_NEAR(d2[k], z2, 1e-5) << k;
        }
    }
}

TEST(SuspKnCSplineTest, EveryCellGivesItsBicubic)
{
    // A spline of 3 x 2 cells with coefficients of every sign and size, and channels ry and
    // lStabi zero everywhere: in every cell, on the cell borders and beyond the range of both
    // arguments (x1 extrapolated along the tangent for tz and the lengths, x2 held), value and
    // slopes are those of the cell's bicubic sum over q[4 g + j] u^(3-g) t^(3-j), and the zero
    // channels give zero.
    constexpr int n1 = 3, n2 = 2;
    std::vector<tSpCell2D_f> cells(n1 * n2 * SuspKin_n);
    unsigned seed = 12345u;
    for (int cell = 0; cell < n1 * n2; cell++)
        for (int k = 0; k < SuspKin_n; k++)
            for (int i = 0; i < 16; i++) {
                seed = seed * 1103515245u + 12345u;
                const float r = static_cast<float>((seed >> 8) % 20001) / 10000.0f - 1.0f;
                const bool zero = k == SuspKin_ry || k == SuspKin_lStabi;
                cells[cell * SuspKin_n + k].c[i] = zero ? 0.0f : r * (1.0f + 100.0f * (i % 3));
            }
    tSpline2D_f s{};
    s.Tag = 1;
    s.nSeg1 = n1;
    s.nSeg2 = n2;
    s.nz = SuspKin_n;
    s.x1Min = -0.09;
    s.x1Max = 0.06;
    s.x2Min = -0.5;
    s.x2Max = 0.5;
    s.x1InvStep = n1 / (s.x1Max - s.x1Min);
    s.x2InvStep = n2 / (s.x2Max - s.x2Min);
    s.nCell = n1 * n2 * SuspKin_n;
    s.Coeff = cells.data();
    s.Locate1 = Sp2DGetCoeffx1DeltaConst_f;
    s.Locate2 = Sp2DGetCoeffx2DeltaConst_f;
    const double x1s[] = {-0.2, -0.09, -0.0723, -0.04, 0.0, 0.01, 0.0599, 0.06, 0.1};
    const double x2s[] = {-0.7, -0.5, -0.31, 0.0, 0.123, 0.5, 0.9};
    for (double x1 : x1s)
        for (double x2 : x2s) {
            SCOPED_TRACE(std::to_string(x1) + " " + std::to_string(x2));
            double v[SuspKin_n], d1[SuspKin_n], d2[SuspKin_n];
            ASSERT_EQ(Car_SpV2DEvalKin(&s, x1, x2, v, d1, d2), 0);
            const double h1 = std::clamp(x1, s.x1Min, s.x1Max), e = x1 - h1;
            double t, u;
            const int c1 = s.Locate1(&s, h1, &t);
            const int c2 = s.Locate2(&s, std::clamp(x2, s.x2Min, s.x2Max), &u);
            ASSERT_TRUE(c1 >= 0 && c1 < n1 && c2 >= 0 && c2 < n2);
            for (int k = 0; k < SuspKin_n; k++) {
                const float *q = cells[(c2 * n1 + c1) * SuspKin_n + k].c;
                double z = 0.0, zt = 0.0, zu = 0.0; // the sum and its derivatives by t and by u
                for (int g = 0; g < 4; g++)
                    for (int j = 0; j < 4; j++) {
                        const double c = q[4 * g + j];
                        const int a = 3 - g, b = 3 - j;
                        z += c * std::pow(u, a) * std::pow(t, b);
                        if (b > 0) zt += c * std::pow(u, a) * b * std::pow(t, b - 1);
                        if (a > 0) zu += c * a * std::pow(u, a - 1) * std::pow(t, b);
                    }
                const bool lin = k == SuspKin_tz || (k >= SuspKin_lSpring && k <= SuspKin_lBuf);
                const double want = z + (lin ? zt * s.x1InvStep * e : 0.0);
                const double scale = 1.0 + std::fabs(z) + std::fabs(zt) + std::fabs(zu);
                EXPECT_NEAR(v[k], want, 1e-12 * scale) << k;
                EXPECT_NEAR(d1[k], zt * s.x1InvStep, 1e-12 * scale * s.x1InvStep) << k;
                EXPECT_NEAR(d2[k], zu * s.x2InvStep, 1e-12 * scale * s.x2InvStep) << k;
                if (k == SuspKin_ry || k == SuspKin_lStabi) {
                    EXPECT_EQ(v[k], 0.0) << k;
                    EXPECT_EQ(d1[k], 0.0) << k;
                    EXPECT_EQ(d2[k], 0.0) << k;
                }
            }
        }
}

// Maps fitted through data whose channels are zero (of either sign, as a mirrored wheel's
// are), constant, linear or curved: the fit marks the zero and constant channels, and the
// evaluation that takes them as they are gives, bit for bit, what evaluating every channel gives
// (the same spline without its marks), at random points inside and beyond the grid, at its
// nodes and borders and at a -0 on a breakpoint at 0; for one argument and for two, in both
// forms of the axes.
TEST(SuspKnCSplineTest, ChannelsConstantOverTheGridGiveWhatTheirEvaluationGives)
{
    constexpr int N1 = 9, N2 = 7;
    const auto value = [](int k, double x1, double x2) {
        switch (k) {
        case SuspKin_tx: return 0.0;
        case SuspKin_ty: return -0.0;                          // the mirrored zero
        case SuspKin_rz: return -0.0026;                       // a constant
        case SuspKin_lStabi: return x2 > 0 ? 0.0 : -0.0;       // zeros of both signs
        case SuspKin_tz: return x1;                            // linear
        case SuspKin_rx: return 0.0087 + 0.35 * x1 - 0.2 * x2; // linear in both
        default: return 0.3 + 0.1 * k - 0.95 * x1 + 2.0 * x1 * x1 * x2 + std::sin(5 * x2);
        }
    };
    std::vector<float> x1(N1), x2(N2), z2((size_t)N1 * N2 * SuspKin_n), z1((size_t)N1 * SuspKin_n);
    for (int i = 0; i < N1; i++) x1[i] = -0.12f + 0.03f * i;  // a breakpoint at 0
    for (int j = 0; j < N2; j++) x2[j] = -0.06f + 0.02f * j;
    for (int i = 0; i < N1; i++)
        for (int j = 0; j < N2; j++)
            for (int k = 0; k < SuspKin_n; k++) {
                z2[k + SuspKin_n * (i + (size_t)N1 * j)] = (float)value(k, x1[i], x2[j]);
                if (j == 0) z1[k + SuspKin_n * (size_t)i] = (float)value(k, x1[i], 0.3);
            }
    std::mt19937_64 rng(20270401);
    std::uniform_real_distribution<double> a1(-0.2, 0.2), a2(-0.1, 0.1);
    std::vector<std::pair<double, double>> pts = {{0.0, 0.0}, {-0.0, -0.0}, {-0.12, -0.06},
                                                  {0.12, 0.06}, {-0.06, 0.02}, {0.03, -0.0}};
    for (int n = 0; n < 3000; n++) pts.push_back({a1(rng), a2(rng)});
    const auto sameBits = [](double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; };
    for (int form : {SP_FORM_BREAKPOINTS, SP_FORM_AEQUI}) {
        SCOPED_TRACE(form);
        tSpline2D_f *s = SpV2DInit_f(x1.data(), N1, x2.data(), N2, z2.data(), SuspKin_n, form, form);
        tSpline_f *s1 = SpVInit_f(x1.data(), N1, z1.data(), SuspKin_n, form);
        ASSERT_TRUE(s != nullptr && s1 != nullptr);
        ASSERT_NE(s->Var, nullptr);
        EXPECT_EQ(s->nVar, SuspKin_n - 4) << "tx, ty, rz and lStabi are constant";
        EXPECT_EQ(s1->nVar, SuspKin_n - 4);
        for (int i = s->nVar; i < SuspKin_n; i++) {
            const int k = s->Var[i];
            EXPECT_TRUE(k == SuspKin_tx || k == SuspKin_ty || k == SuspKin_rz || k == SuspKin_lStabi) << k;
        }
        tSpline2D_f all = *s; // the same cells, every channel evaluated
        all.Var = nullptr;
        tSpline_f all1 = *s1;
        all1.Var = nullptr;
        int mismatches = 0;
        for (const auto &[p, q] : pts) {
            double v[SuspKin_n], d1[SuspKin_n], d2[SuspKin_n], w[SuspKin_n], e1[SuspKin_n],
                e2[SuspKin_n];
            Car_SpV2DEvalKin(s, p, q, v, d1, d2);
            Car_SpV2DEvalKin(&all, p, q, w, e1, e2);
            double v1[SuspKin_n], dv1[SuspKin_n], w1[SuspKin_n], ew1[SuspKin_n];
            Car_SpVEvalKin(s1, p, v1, dv1);
            Car_SpVEvalKin(&all1, p, w1, ew1);
            for (int k = 0; k < SuspKin_n; k++) {
                const bool ok = sameBits(v[k], w[k]) && sameBits(d1[k], e1[k]) &&
                                sameBits(d2[k], e2[k]) && sameBits(v1[k], w1[k]) &&
                                sameBits(dv1[k], ew1[k]);
                if (!ok && ++mismatches <= 5) ADD_FAILURE() << "channel " << k << " at (" << p << ", " << q << ")";
            }
            EXPECT_NEAR(v[SuspKin_rz], -0.0026, 1e-9);
        }
        EXPECT_EQ(mismatches, 0);
        Sp2DDelete_f(s);
        SpDelete_f(s1);
    }
}

} // namespace
