// The subframe four-link axle kind on the example rear axle's data: its keys and the
// configuration it states, refused input, the start equilibrium with the subframe on its mounts,
// the pivot spring's torque by hand, the maps over own and opposite compression against static
// solves and their mirror image, the animation message and the registry.
#include "tests/vehicle/susp/SuspAxle_TestUtil.h"

#include "tests/common/LockCount_TestUtil.h"

#include "core/dict/DataDict.h"
#include "core/rt/Model.h"
#include "vehicle/generated/FourLinkExtend_LEIF_MS_IF.h"
#include "vehicle/records/CarModel.h"
#include "vehicle/susp/Susp.h"
#include "vehicle/susp/Susp_KnC.h"
#include "vehicle/susp/Susp_KnC_FourLink.h"
#include "vehicle/susp/Susp_KnC_FourLinkExtend.h"
#include "vehicle/susp/Susp_KnC_MBSFrame.h"

#include <cmath>
#include <string>
#include <vector>

namespace {

using namespace suspaxle_test;

const std::string ExampleAxle = exampleAxle("MidSizeCarFourLinkSubframe_RA");

// A coarse grid for the tests that do not look at the maps: the same equations, fewer solves.
const char *const Coarse =
    "Cfg.nSteps_qComp = 5\nCfg.nSteps_Frc = 3\nCfg.qComp_max = 0.04\nCfg.Frc_max = 2000\n"
    "Cfg.Trq_max = 500\n";

class FourLinkExtTest
    : public SuspAxleTest<tSuspFourLinkExt, FourLinkExtend_New, FourLinkExtend_Delete> {
  protected:
    FourLinkExtTest() : SuspAxleTest(ExampleAxle, RearAxleNoCarrier) {}
};

std::vector<double> mapAt(const tSuspFourLinkExt *m, int side, double qOwn, double qOpp)
{
    return kinMapAt(m, FourLink_nKinVal, side, qOwn, qOpp);
}

// ---- keys and refused input ----

TEST_F(FourLinkExtTest, KeysTakeTheirDefaultsAndTheQuantitiesPointAtTheModel)
{
    tSuspFourLinkExt *m = make(Coarse);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->dano, 0.6);
    EXPECT_EQ(m->OSRate.OSRate, 3); // absent "OSRate" at 1 ms
    EXPECT_EQ(cfg.DoubleSided, 1);
    EXPECT_EQ(cfg.Use_qCompOpp, 1);
    EXPECT_EQ(cfg.Use_qSteer, 0);
    EXPECT_EQ(cfg.FrcFrame, SuspFrcFrame_Fr1);
    // the subframe's reference: the mean of its four mounts
    EXPECT_DOUBLE_EQ(m->Subfrm.Vhcl2Sub[0], 1.0);
    EXPECT_DOUBLE_EQ(m->Subfrm.Vhcl2Sub[1], 0.0);
    EXPECT_DOUBLE_EQ(m->Subfrm.Vhcl2Sub[2], 0.21);
    EXPECT_EQ(m->Subfrm.Bdy.mass, 18.0);
    const tDeclared q[] = {
        {"FourLink.SuspR.Subfrm.tz", &m->Subfrm.t[2], "m"},
        {"FourLink.SuspR.Subfrm.r_zyx.x", &m->Subfrm.r_zyx[0], "rad"},
        {"FourLink.SuspR.Subfrm.BushRR2Vhcl.Frc.z", &m->R.BushSubR.Frc[2], "N"},
        {"FourLink.SuspR.WCL.tz", &m->L.H.WC.t[2], "m"},
        {"FourLink.SuspR.WishUppR.Bush2Vhcl.Trq.y", &m->R.H.WishUpp.Bush2Vhcl.Trq[1], "Nm"},
        {"FourLink.SuspR.TrlArmL.Trq2WC_z", &m->L.H.TrlArm.Trq2WC[2], "Nm"},
        {"FourLink.SuspR.StbLinkR.r_yx.y", &m->R.H.StbLink.r_yx[1], "rad"},
        {"FourLink.SuspR.PlungL.Frc2Wheel", &m->Plung[0].Frc, "N"},
    };
    expectDeclared(q);
    tSuspFourLinkExt *d = make(std::string(Coarse) + "dano = 1\nOSRate = 5\n");
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->dano, 1.0);
    EXPECT_EQ(d->OSRate.OSRate, 5);
}

TEST_F(FourLinkExtTest, RefusedInputNamesItsCause)
{
    const struct {
        const char *extra;
        const char *message;
    } cases[] = {
        {"Integrator = MV\n", "Integrator MV is not supported for FourLinkExtend model"},
        // the link bushing ends on one of two bodies: another value is no choice
        {"StabiLink.BushFrcOnWC = 2\n", "Value '2' is out of range (0 .. 1), key 'StabiLink.BushFrcOnWC'"},
        {"StabiLink.BushFrcOnWC = -1\n", "Value '-1' is out of range (0 .. 1)"},
        // a soft lower wishbone under the spring
        {"WishLowR.Bush2Vhcl.cT = 60 0.5 60\n",
         "FourLinkExtend MBS Model: Rotational stiffness of the bushing 'WishLow.Bush2Vhcl' y-axis "
         "must have an important value"},
        // keys counted by their readers refuse through the error count
        {"TrailArmR.kT -\n", "TrailArmR.kT"},
        {"Subframe.BushRL2Vhcl.pos -\n", "Subframe.BushRL2Vhcl.pos"},
        {"Subframe.Joint2StBarR.pos -\n", "Subframe.Joint2StBarR.pos"},
        {"Subframe.mass -\n", "Subframe"},
    };
    for (const auto &c : cases) expectRefusedNaming(std::string(Coarse) + c.extra, c.message);
    // a lower wishbone of exactly 1 Nm/rad about y passes
    EXPECT_NE(make(std::string(Coarse) + "WishLowR.Bush2Vhcl.cT = 60 1 60\n"), nullptr);
    EXPECT_TRUE(errors().empty());
    // the axle is built from its left wheel's suspension
    cfg.SuspNo = 3;
    EXPECT_EQ(make(Coarse), nullptr);
    const std::vector<std::string> e = errors();
    ASSERT_EQ(e.size(), 1u);
    EXPECT_NE(e[0].find("FourLinkExtend model, Suspension module 3"), std::string::npos) << e[0];
    FourLinkExtend_Delete(nullptr);
}

// ---- the start equilibrium ----

// The subframe and its bar joints: what a value alone shows wrong is refused by key, value and
// file (the four-link's own keys are the rigid kind's table).
TEST_F(FourLinkExtTest, ValuesWrongByThemselvesAreRefusedByKey)
{
    expectRefusals(
        {
            {"Subframe.mass = 0\n",
             "body 'Subframe' must have a positive mass ('0'), key 'Subframe.mass', file "
             "'(memory block)'"},
            {"Subframe.BushFL2Vhcl.pos = 13.0 0.40 0.20\n",
             "Value '13.0 0.40 0.20' lies 12 m from the nearer wheel centre (1.05 0.775 0.2952), "
             "beyond the 2 m an axle's points reach, key 'Subframe.BushFL2Vhcl.pos'"},
            {"StabiBarR.Joint2StLink.pos = 1.35 -0.45 0.22\n",
             "FourLink model: body 'StabiBarR' has no length: its points "
             "'Subframe.Joint2StBarR.pos' and this one lie 0 mm apart, key "
             "'StabiBarR.Joint2StLink.pos'"},
        },
        Coarse);
}

TEST_F(FourLinkExtTest, DesignPositionIsTheStartEquilibrium)
{
    tSuspFourLinkExt *m = make(Coarse);
    ASSERT_NE(m, nullptr);
    tSuspKnC_IF L, R;
    expectRestsAtTheDesignPosition(m, FourLinkExtend_nQ, FourLinkExtend_Calc_Step, L, R);
    EXPECT_EQ(FourLinkExtend_AccelFinite(m), 1);
    // the tires carry at least the wheels and carriers, at most every moving part of the axle
    // but the subframe, which hangs on its mounts
    const double least = 2 * (18 + 15) * BDY_GRAVITY;
    const double most = 2 * (18 + 15 + 3 + 1.5 + 0.9 + 2.5 + 0.3 + 1.3) * BDY_GRAVITY;
    const double tires = m->Plung[0].Frc + m->Plung[1].Frc;
    EXPECT_GT(tires, least);
    EXPECT_LT(tires, most);
    EXPECT_NEAR(m->Plung[0].Frc, m->Plung[1].Frc, 1e-6); // mirrored data
    // the mounts carry the subframe and its share of the links: each is preloaded
    for (const tBushing *b : {&m->L.BushSubF, &m->L.BushSubR, &m->R.BushSubF, &m->R.BushSubR})
        EXPECT_NE(b->l0[2], 0.0);
    // spring on the lower link, damper on the carrier: their design lengths
    EXPECT_NEAR(L.Kin[SuspKin_lSpring], 0.22, 1e-9);
    EXPECT_NEAR(L.Kin[SuspKin_lDamp], std::sqrt(0.02 * 0.02 + 0.30 * 0.30), 1e-9);
    const std::vector<double> v = mapAt(m, 0, 0, 0);
    for (int k : {SuspKin_tx, SuspKin_ty, SuspKin_tz, SuspKin_ry}) EXPECT_NEAR(v[k], 0, 1e-6) << k;
    EXPECT_NEAR(v[SuspKin_rx], 0.017453292, 1e-6);
    EXPECT_NEAR(m->Side[0].tz_RefWheel2WishLow, 0.2952 - 0.16, 1e-9);
}

// The pivot spring between trailing arm and carrier: cT r_z + kT rv_z.
TEST_F(FourLinkExtTest, PivotTorqueIsTheSpringAndDamperOfTheArmsAngle)
{
    tSuspFourLinkExt *m =
        make(std::string(Coarse) + "TrailArmL.cT = 1000\nTrailArmL.kT = 10\n");
    ASSERT_NE(m, nullptr);
    *m->qPtr[FLX_qTrlArmL] = 0.01;
    *m->qpPtr[FLX_qTrlArmL] = -0.1;
    tSuspKnC_IF L{}, R{};
    FourLinkExtend_Calc_Step(m, &L, &R, 0.0, 1);
    EXPECT_NEAR(m->L.H.TrlArm.Trq2WC[2], 9.0, 1e-12);
    EXPECT_EQ(m->R.H.TrlArm.Trq2WC[2], 0.0);
}

// Without any elastic element, plunger or pivot spring every body falls with g: the carriers'
// and the subframe's vertical accelerations are -g, every other coordinate stays at rest.
TEST_F(FourLinkExtTest, AxleWithoutItsElementsFallsFreely)
{
    tSuspFourLinkExt *m = make(Coarse);
    ASSERT_NE(m, nullptr);
    for (tFLExtHalf *x : {&m->L, &m->R}) {
        for (tBushing *b : {&x->H.WishLow.Bush2Vhcl, &x->H.WishUpp.Bush2Vhcl,
                            &x->H.TrlArm.Bush2Vhcl, &x->H.StrRod.Bush2Vhcl, &x->H.StbLink.Bush,
                            &x->BushSubF, &x->BushSubR}) {
            for (int i = 0; i < 3; i++)
                b->Axis[i].Stiff = b->k[i] = b->cT[i] = b->kT[i] = b->Trq_KO[i] = 0;
            b->RotActive = 0;
        }
        x->H.TrlArm.cT = x->H.TrlArm.kT = 0;
    }
    for (tPlunger &p : m->Plung) p.RadialStiff = p.RadialDamp = 0;
    tSuspKnC_IF L{}, R{};
    FourLinkExtend_Calc_Step(m, &L, &R, 0.0, 1);
    EXPECT_EQ(m->Plung[0].Frc, 0.0);
    EXPECT_EQ(m->Trq_y, 0.0);
    for (int i = 0; i < FourLinkExtend_nQ; i++) {
        const bool falls = i == FLX_qWCL_t + 2 || i == FLX_qWCR_t + 2 || i == FLX_qSubfrm_t + 2;
        EXPECT_NEAR(*m->qppPtr[i], falls ? -BDY_GRAVITY : 0.0, 1e-9) << i;
    }
}

// One cycle of 3 sub-steps of the first instance equals 3 steps by hand on the second; the
// third, interleaved with the first under other inputs, changes neither.
TEST_F(FourLinkExtTest, SubStepsAndInstancesComputeAlone)
{
    tSuspFourLinkExt *a = make(Coarse), *b = make(Coarse), *c = make(Coarse);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    ASSERT_NE(c, nullptr);
    auto inputs = [](tSuspKnC_IF &L, tSuspKnC_IF &R, double k) {
        L = tSuspKnC_IF{};
        R = tSuspKnC_IF{};
        L.qComp = 0.01 * k;
        L.qpComp = 0.1;
        R.qComp = -0.005 * k;
        L.Frc2WC[0] = -400 * k;
        R.Trq2WC[2] = 20 * k;
    };
    expectSubStepsAndInstancesComputeAlone(a, b, c, FourLinkExtend_Calc, FourLinkExtend_Calc_Step,
                                           3, FourLinkExtend_nQ, inputs);
    EXPECT_NE(a->Subfrm.t[0], 0.0); // the braking load moves the subframe
    EXPECT_NE(a->Subfrm.t[0], c->Subfrm.t[0]);
}

// ---- maps ----

TEST_F(FourLinkExtTest, MapsOverBothCompressionsAreTheStaticSolvesAndMirrorEachOther)
{
    tSuspFourLinkExt *m = make("Cfg.nSteps_qComp = 9\nCfg.nSteps_Frc = 3\nCfg.qComp_max = 0.06\n");
    ASSERT_NE(m, nullptr);
    const double dC = 0.06 / 4;
    EXPECT_EQ(m->dqCompOpp, dC);
    m->CalcMode = SuspMBS_CalcStat;
    const struct {
        double qL, qR, tol;
    } pts[] = {{0, 0, 3e-5}, {2 * dC, -dC, 3e-5}, {-3 * dC, 2 * dC, 3e-5}, {1.5 * dC, 0.5 * dC, 3e-4}};
    double slope0L = 0, slope0R = 0; // travel per compression at the design position
    for (const auto &p : pts) {
        tSuspKnC_IF L{}, R{};
        L.qComp = p.qL;
        R.qComp = p.qR;
        L.qSteer = R.qSteer = 0.05; // no rack: no effect
        ASSERT_EQ(FourLinkExtend_Calc(m, &L, &R, 0.001), 0) << p.qL << " " << p.qR;
        for (const tSuspKnC_IF *s : {&L, &R}) {
            for (int k : {SuspKin_tz, SuspKin_rx, SuspKin_rz, SuspKin_lSpring})
                EXPECT_NEAR(s->Com[k], 0.0, p.tol) << p.qL << " " << p.qR << " k" << k;
            for (int k = 0; k < SuspKin_n; k++) EXPECT_EQ(s->dqSteer[k], 0.0) << k;
        }
        // each wheel follows its own compression
        expectTravelIsTheSlopeIntegrated(L, p.qL, &slope0L);
        expectTravelIsTheSlopeIntegrated(R, p.qR, &slope0R);
        const std::vector<double> l = mapAt(m, 0, p.qL, p.qR);
        const std::vector<double> r = mapAt(m, 1, p.qL, p.qR);
        expectMirrorImage(l, r);
    }
    // the slopes over the opposite compression are written; through the subframe the sides
    // couple more than through a rigid body
    expectOppositeSlopesAreTheMaps(m, FourLinkExtend_Calc, FourLink_nKinVal);
}

// ---- sub-steps ----

TEST_F(FourLinkExtTest, SubStepsFromRestStayAtRestAndMirroredInputsStayMirrored)
{
    tSuspFourLinkExt *m = make(Coarse);
    ASSERT_NE(m, nullptr);
    // free of loads at the design position the axle stays there
    for (int n = 0; n < 50; n++) {
        tSuspKnC_IF L{}, R{};
        ASSERT_EQ(FourLinkExtend_Calc(m, &L, &R, 0.001), 0);
    }
    for (int i = 0; i < FourLinkExtend_nQ; i++) EXPECT_LT(std::fabs(*m->qPtr[i]), 1e-5) << i;
    // equal compression on both sides: left and right mirror each other, the subframe neither
    // rolls nor yaws nor moves sideways
    for (int n = 0; n < 100; n++) {
        tSuspKnC_IF L{}, R{};
        L.qComp = R.qComp = 0.02 * std::sin(0.05 * n);
        ASSERT_EQ(FourLinkExtend_Calc(m, &L, &R, 0.001), 0);
        ASSERT_EQ(FourLinkExtend_AccelFinite(m), 1);
        EXPECT_NEAR(L.Kin[SuspKin_tz], R.Kin[SuspKin_tz], 1e-6) << n; // the start solve's tolerance
        EXPECT_NEAR(L.Kin[SuspKin_ty], -R.Kin[SuspKin_ty], 1e-6) << n;
    }
    EXPECT_NEAR(m->Subfrm.t[1], 0.0, 1e-6);
    EXPECT_NEAR(m->Subfrm.r_zyx[0], 0.0, 1e-6);
    EXPECT_NEAR(m->Subfrm.r_zyx[2], 0.0, 1e-6);
    EXPECT_GT(std::fabs(m->Subfrm.t[2]), 0.0); // the mounts give: the subframe moves
}

// The start solution holds no yaw and no roll of the subframe: the mirrored example holds both,
// a heavier right carrier loads the subframe on one side and New warns of its roll.
TEST_F(FourLinkExtTest, AnUnbalancedSubframeRollIsWarnedAbout)
{
    LogDefineWarnLimit(EC_Init, 20, -1);
    ASSERT_NE(make(Coarse), nullptr);
    EXPECT_EQ(LogCatch::take(LogKind_Warn, false), std::vector<std::string>{});
    tSuspFourLinkExt *m = make(std::string(Coarse) + "CarrierR.mass = 30\n");
    ASSERT_NE(m, nullptr);
    const std::vector<std::string> w = LogCatch::take(LogKind_Warn, false);
    ASSERT_FALSE(w.empty());
    EXPECT_NE(w.back().find("FourLinkExtend model: the start condition leaves the subframe's "
                            "roll (about x) unbalanced"),
              std::string::npos)
        << w.back();
    LogDefineWarnLimit(EC_Init, 3, -1);
}

// On the map path the rack has no effect and the slopes over the opposite compression are the
// map's; no path of the cycle allocates or locks.
TEST_F(FourLinkExtTest, MapPathIgnoresTheRackAndNoPathAllocates)
{
    tSuspFourLinkExt *m = make(Coarse);
    ASSERT_NE(m, nullptr);
    m->CalcMode = SuspMBS_CalcMap;
    tSuspKnC_IF L0{}, R0{}, L1{}, R1{};
    L0.qComp = L1.qComp = 0.015;
    R0.qComp = R1.qComp = -0.01;
    L1.qSteer = R1.qSteer = 0.03;
    L1.qpSteer = 0.2;
    ASSERT_EQ(FourLinkExtend_Calc(m, &L0, &R0, 0.001), 0);
    ASSERT_EQ(FourLinkExtend_Calc(m, &L1, &R1, 0.001), 0);
    double slope = 0;
    for (int k = 0; k < SuspKin_n; k++) {
        EXPECT_EQ(L0.Kin[k], L1.Kin[k]) << k;
        EXPECT_EQ(R0.Kin[k], R1.Kin[k]) << k;
        EXPECT_EQ(L0.dqCompOpp[k], L1.dqCompOpp[k]) << k;
        EXPECT_EQ(L1.dqSteer[k], 0.0) << k;
        slope += std::fabs(L1.dqCompOpp[k]);
    }
    EXPECT_GT(slope, 0.0); // the sides couple through the subframe and the stabilizer
    if (!lockCountingWorks()) GTEST_SKIP() << "the counting allocation functions are not in use";
    expectBounceTakesNoAllocationNorLock(m, FourLinkExtend_Calc);
}

TEST_F(FourLinkExtTest, ParameterLogWithTheStartOption)
{
    tSuspFourLinkExt *m = makePrinted(Coarse);
    ASSERT_NE(m, nullptr);
    const std::string log = infoText();
    char sub[128], tz0[64];
    snprintf(sub, sizeof sub, "Vhcl2Sub:          %12g %12g %12g m\n", (1.30 + 0.70) / 2, 0.0,
             (0.20 + 0.22) / 2);
    snprintf(tz0, sizeof tz0, "TireR tz0:      %12g\n", m->Plung[1].tz0);
    expectInLog(log, {"FourLinkExtend Axle Model Parameters\n", (const char *)sub,
                      "Vhcl2SubRR:      ", "Wheel2PlungR:    ", "SubRR2Vhcl", "StLinkR",
                      (const char *)tz0,
                      "Carrier R GenMass:", "Bench: RegulaFalsi-Calls: ", "OSRate: 3\n\n"});
    // the bushings listed mounts first, and the carriers' lumped masses after the parameters
    const size_t bush = log.find("---- Bushing: ");
    EXPECT_LT(log.find("SubFL2Vhcl", bush), log.find("WishLowL2Vhcl", bush));
    expectCarrierCheckAfterTheParameters(log);
}

// ---- animation and registry ----

TEST_F(FourLinkExtTest, AnimationMessageCarriesFlagsAndTheMirroredDesignGeometry)
{
    tSuspFourLinkExt *m = make(Coarse);
    ASSERT_NE(m, nullptr);
    ASSERT_TRUE(
        catchesAnimMsg(m, FourLinkExtend_AnimPublish, FourLinkExtend_CreateAnimMsg, 41, 468));
    // springs on the lower links, dampers and link bushings on the carriers, on both sides
    for (int base : {4, 236}) {
        EXPECT_EQ(caught.bytes[base], 0);
        EXPECT_EQ(caught.bytes[base + 1], 1);
        EXPECT_EQ(caught.bytes[base + 2], 1);
        EXPECT_EQ(caught.bytes[base + 3], 0);
    }
    auto val = [&](int side, int k) { return beFloat(&caught.bytes[8 + 232 * side + 4 * k]); };
    const double W[3] = {1.05, 0.775, 0.2952};
    const struct {
        int point;
        double p[3];
    } pts[] = {
        {0, {1.5, 0.72, 0.3}},    // trailing-arm bushing on the body
        {6, {1.35, 0.45, 0.22}},  // stabilizer bearing on the subframe
        {7, {1.05, 0.74, 0.25}},  // the carrier's trailing-arm joint
        {12, {1.05, 0.69, 0.1416}}, // spring's lower point
        {14, {1.1, 0.62, 0.22}},  // the bar's link joint
    };
    for (const auto &c : pts)
        for (int i = 0; i < 3; i++)
            EXPECT_FLOAT_EQ(val(0, 3 * c.point + i), float(c.p[i] - W[i])) << c.point;
    for (int p = 0; p < 15; p++) {
        EXPECT_FLOAT_EQ(val(1, 3 * p), val(0, 3 * p)) << p;
        EXPECT_NEAR(val(1, 3 * p + 1), -val(0, 3 * p + 1), 1e-6) << p;
        EXPECT_FLOAT_EQ(val(1, 3 * p + 2), val(0, 3 * p + 2)) << p;
    }
    EXPECT_EQ(FourLinkExtend_CreateAnimMsg(m), -1); // without a publisher nothing goes out
}

TEST(FourLinkExtendRegistry, KindServesClass54WithItsSlots)
{
    ASSERT_GE(KnC_Register_FourLinkExtend(), 0);
    expectKindServesTheCar("FourLinkExtend");
}

} // namespace
