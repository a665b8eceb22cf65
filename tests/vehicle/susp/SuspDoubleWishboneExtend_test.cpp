// The subframe double-wishbone axle kind on the example axle's data: the configuration and keys
// it reads, the refusals of an axle without steering and of a right wheel's suspension, the
// start equilibrium by the forces from outside, the subframe angles it checks, the maps of 40
// channels, the cycle at rest, the Jacobian of the design position, the parameter log, quantities,
// the animation message and the registry.
#include "tests/vehicle/susp/SuspAxle_TestUtil.h"

#include "tests/common/LockCount_TestUtil.h"

#include "core/dict/DataDict.h"
#include "core/rt/Model.h"
#include "vehicle/generated/DoubleWishboneExtend_LEIF_MS_IF.h"
#include "vehicle/susp/Susp.h"
#include "vehicle/susp/Susp_KnC.h"
#include "vehicle/susp/Susp_KnC_DoubleWishboneExtend.h"
#include "vehicle/susp/Susp_KnC_MBSFrame.h"

#include <cmath>
#include <string>
#include <vector>

namespace {

using namespace suspaxle_test;

const std::string ExampleAxle = exampleAxle("MidSizeCarDoubleWishboneSubframe_FA");
constexpr int N = DoubleWishboneExtend_nQ;

// A small map grid over a smaller range, so that each continuation step of the map solves stays
// short: the tests need few points, not the whole range.
const char *const SmallGrid = "Cfg.nSteps_qSteer = 5\nCfg.nSteps_qComp = 5\nCfg.nSteps_Frc = 3\n"
                              "Cfg.qComp_max = 0.06\nCfg.qSteer_max = 0.04\n";

class DWExtTest
    : public SuspAxleTest<tSuspDWExt, DoubleWishboneExtend_New, DoubleWishboneExtend_Delete> {
  protected:
    DWExtTest() : SuspAxleTest(ExampleAxle, FrontAxle) {}
    tSuspDWExt *make(const std::string &extra = SmallGrid) { return makeFrom(edited(extra)); }
};

// The kind's own defaults: one sub-step per ms and the step factor 0.6; "dano" 1 gives the
// frame's step.
TEST_F(DWExtTest, NewStatesTheConfigurationAndReadsTheKeys)
{
    cfg.DoubleSided = 0;
    cfg.FrcFrame = SuspFrcFrame_Fr2;
    tSuspDWExt *m = make();
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(cfg.DoubleSided, 1);
    EXPECT_EQ(cfg.FrcFrame, SuspFrcFrame_Fr1);
    EXPECT_EQ(cfg.Use_qSteer, 1);
    EXPECT_EQ(m->CalcMode, SuspMBS_CalcDyn);
    EXPECT_EQ(m->Integrator, SuspMBS_IntegLEIF);
    EXPECT_EQ(m->dano, 0.6);
    EXPECT_EQ(m->OSRate.OSRate, 1);
    EXPECT_EQ(m->StLinkBushFrcOnWC, 0); // the example's links stand on the lower wishbones
    tSuspDWExt *r = make(std::string(SmallGrid) + "dano = 1\nOSRate = 3\n");
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->dano, 1.0);
    EXPECT_EQ(r->OSRate.OSRate, 3);
}

// Without steering there is no axle, for the left wheel's suspension and the right one's; a
// right wheel's number is refused on its own too.
TEST_F(DWExtTest, RefusesAnAxleWithoutSteeringAndARightWheelsSuspension)
{
    for (int no : {0, 1}) {
        cfg.SuspNo = no;
        EXPECT_EQ(make(std::string(SmallGrid) + "WithSteering = 0\n"), nullptr) << no;
        const std::vector<std::string> e = errors();
        ASSERT_EQ(e.size(), 1u) << no;
        EXPECT_NE(e[0].find("Double Wishbone Extended without Steering System not possible!"),
                  std::string::npos)
            << e[0];
        EXPECT_EQ(cfg.DoubleSided, 1);
        EXPECT_EQ(cfg.FrcFrame, SuspFrcFrame_Fr1);
    }
    cfg.SuspNo = 1;
    EXPECT_EQ(make(), nullptr);
    const std::vector<std::string> e = errors();
    ASSERT_EQ(e.size(), 1u);
    EXPECT_NE(e[0].find("DoubleWishboneExtend model, Suspension module 1"), std::string::npos)
        << e[0];
    for (const char *key : {"StabiLinkR.mass", "Subframe.Joint2StBarR.pos", "SteerBox.I",
                            "WishLowR.BushR2Sub.pos", "WishUppL.BushF2Vhcl.c_x"}) {
        cfg.SuspNo = 0;
        const std::string text = edited(SmallGrid);
        ASSERT_NE(without(text, key), text) << key;
        EXPECT_EQ(makeFrom(without(text, key)), nullptr) << key;
        EXPECT_FALSE(errors().empty()) << key;
    }
}

// At the design position every coordinate rests (the data are mirrored, so the subframe's yaw
// and roll, which the start leaves to the mounts, too), and the forces from outside, the tires,
// the upper wishbones' and the subframe's mounts on the body, carry the axle's weight.
TEST_F(DWExtTest, DesignPositionIsTheStartEquilibrium)
{
    tSuspDWExt *m = make();
    ASSERT_NE(m, nullptr);
    expectRestsAtTheDesignPosition(m, N, DoubleWishboneExtend_Calc_Step);
    double mass = m->Subfrm.Bdy.mass + m->StrBox.Bdy.mass + m->StrRack.Bdy.mass;
    for (int s = 0; s < 2; s++) {
        const tDWExtHalf &h = s == 0 ? m->L : m->R;
        mass += m->Side[s].Wheel.mass + h.WC.Bdy.mass + h.WishLow.Bdy.mass + h.WishUpp.Bdy.mass +
                h.StrRod.Bdy.mass + h.StbLink.Bdy.mass + h.StbBar.Bdy.mass;
    }
    EXPECT_NEAR(mass, 2 * 18 + 2 * 20.08 + 2 * 4 + 2 * 2 + 2 * 0.8 + 2 * 0.3 + 3.2 + 3 + 4 + 20,
                1e-9);
    double sum[3] = {0, 0, m->Plung[0].Frc + m->Plung[1].Frc - mass * BDY_GRAVITY};
    for (const tDWExtHalf *h : {&m->L, &m->R})
        for (const tBushing *b :
             {&h->BushWishUppF, &h->BushWishUppR, &h->BushSubF, &h->BushSubR}) // body second
            for (int i = 0; i < 3; i++) sum[i] -= b->Frc_0[i];
    for (int i = 0; i < 3; i++) EXPECT_NEAR(sum[i], 0.0, 0.05) << i;
    EXPECT_NEAR(m->Plung[0].Frc, m->Plung[1].Frc, 1e-6);
    double mounts = 0;
    for (const tDWExtHalf *h : {&m->L, &m->R})
        for (const tBushing *b : {&h->BushSubF, &h->BushSubR}) mounts -= b->Frc_0[2];
    EXPECT_GT(mounts, 20 * BDY_GRAVITY); // the subframe hangs on them with what it carries
}

// The mirrored example holds the subframe's yaw and roll, which the start leaves to the mounts;
// a heavier right carrier loads the subframe on one side, and New names the roll it cannot
// hold but builds the axle.
TEST_F(DWExtTest, UnbalancedSubframeAnglesAreWarnedAbout)
{
    LogDefineWarnLimit(EC_Init, 20, -1);
    ASSERT_NE(make(), nullptr);
    EXPECT_EQ(LogCatch::take(LogKind_Warn, false), std::vector<std::string>{});
    ASSERT_NE(make(std::string(SmallGrid) + "CarrierR.mass = 30\n"), nullptr);
    const std::vector<std::string> w = LogCatch::take(LogKind_Warn, false);
    ASSERT_FALSE(w.empty());
    EXPECT_NE(w.back().find("DoubleWishboneExtend model: the start condition leaves the "
                            "subframe's roll (about x)"),
              std::string::npos)
        << w.back();
    LogDefineWarnLimit(EC_Init, 3, -1);
}

// The kinematic map's values of a side at (compression, rack travel): 40 a point.
std::vector<double> mapAt(const tSuspDWExt *m, int side, double qComp, double qSteer)
{
    std::vector<double> v(40), d1(40), d2(40);
    Car_SpV2DEvalKin(m->Side[side].KinMap, qComp, qSteer, v.data(), d1.data(), d2.data());
    return v;
}

// At grid points the maps are the static solves (no compliance left), the right map at the
// mirrored travel is the left one mirrored, and the design position is their zero.
TEST_F(DWExtTest, MapsAreTheStaticSolvesAndMirrorEachOther)
{
    tSuspDWExt *m = make();
    ASSERT_NE(m, nullptr);
    m->CalcMode = SuspMBS_CalcStat;
    const double dC = 0.06 / 2, dS = 0.04 / 2; // the small grid's steps
    const struct {
        double qComp, qSteer;
    } pts[] = {{0, 0}, {dC, 0}, {dC, -dS}, {0, -dS}, {-dC, 0}};
    for (const auto &p : pts) {
        tSuspKnC_IF L{}, R{};
        L.qComp = R.qComp = p.qComp;
        L.qSteer = p.qSteer;
        ASSERT_EQ(DoubleWishboneExtend_Calc(m, &L, &R, 0.001), 0) << p.qComp << " " << p.qSteer;
        for (const tSuspKnC_IF *s : {&L, &R})
            for (int k : {SuspKin_tz, SuspKin_rx, SuspKin_rz})
                EXPECT_NEAR(s->Com[k], 0.0, 1e-5) << p.qComp << " " << p.qSteer << " k" << k;
        if (p.qSteer != 0) {
            EXPECT_GT(L.Kin[SuspKin_rz] * p.qSteer, 0);
            EXPECT_GT(R.Kin[SuspKin_rz] * p.qSteer, 0);
        }
        const std::vector<double> l = mapAt(m, 0, p.qComp, p.qSteer);
        const std::vector<double> r = mapAt(m, 1, p.qComp, -p.qSteer);
        expectMirrorImage(l, r);
    }
    const std::vector<double> v = mapAt(m, 0, 0, 0);
    for (int k = SuspKin_tx; k <= SuspKin_rz; k++) EXPECT_NEAR(v[k], 0.0, 1e-6) << k;
}

// The cycle at rest stays at rest, the Jacobian is the design position's and the cycle takes
// no allocation and no lock.
TEST_F(DWExtTest, CycleAndJacobianOfTheDesignPosition)
{
    tSuspDWExt *m = make();
    ASSERT_NE(m, nullptr);
    const std::vector<double> K(m->JacQ_q, m->JacQ_q + N * N);
    tSuspKnC_IF L{}, R{};
    DoubleWishboneExtend_Calc_Step(m, &L, &R, 0.0, 1);
    Susp_DoubleWishboneExtend_LEIF_MS_Jacobi_Calc(m);
    for (int i = 0; i < N * N; i++) EXPECT_EQ(m->JacQ_q[i], K[i]) << i;
    EXPECT_LT(K[DWX_qSubfrm_t * N + DWX_qSubfrm_t], 0.0);
    for (int i = 0; i < N; i++) *m->qPtr[i] = *m->qpPtr[i] = 0;
    for (int c = 0; c < 50; c++) ASSERT_EQ(DoubleWishboneExtend_Calc(m, &L, &R, 0.001), 0);
    for (int i = 0; i < N; i++) EXPECT_LT(std::fabs(*m->qpPtr[i]), 1e-3) << i;
    if (lockCountingWorks())
        expectCalcTakesNoAllocationNorLock(m, DoubleWishboneExtend_Calc, 10, 0.0005, 0);
}

// The subframe kind's keys of its wishbones and bar on the subframe: what a value alone shows
// wrong is refused by key, value and file (the rest is the rigid kind's table).
TEST_F(DWExtTest, ValuesWrongByThemselvesAreRefusedByKey)
{
    expectRefusals(
        {
            {"CarrierR.Joint2WishLow.pos = 3.6 -0.37 0.15\n",
             "DoubleWishbone model: the rear arm of wishbone 'WishLowR' has no length: its points "
             "'WishLowR.BushR2Sub.pos' and this one lie 0 mm apart, key "
             "'CarrierR.Joint2WishLow.pos', file '(memory block)'"},
            {"StabiBarL.Joint2StLink.pos = 4.00 0.45 0.30\n",
             "DoubleWishbone model: body 'StabiBarL' has no length: its points "
             "'Subframe.Joint2StBarL.pos' and this one lie 0 mm apart, key "
             "'StabiBarL.Joint2StLink.pos'"},
            {"Subframe.Joint2StBarL.pos = 4.00 0.45 -3\n",
             "Value '4.00 0.45 -3' lies 3.31 m from the nearer wheel centre (3.8 0.78 0.288), "
             "beyond the 2 m an axle's points reach, key 'Subframe.Joint2StBarL.pos'"},
            {"SteerBox.mass = -4\n",
             "body 'SteerBox' must have a positive mass ('-4'), key 'SteerBox.mass'"},
        },
        SmallGrid);
}

// Solves that fail name their sweep and the kind: a rack travel too far for one static solve
// in the maps, and a static step on an input that is not a number in the cycle.
TEST_F(DWExtTest, FailedSolvesAreReportedWithTheirTexts)
{
    const std::string e =
        expectRefusedEndingWith(std::string(SmallGrid) +
                                    "Cfg.nSteps_qSteer = 3\nCfg.qSteer_max = 0.2\n",
                                "1: Calculating doublewishbone steer&comp L kinematics (nIter=");
    EXPECT_NE(e.find(": no equilibrium of its bodies found there, file '(memory block)'"),
              std::string::npos)
        << e;
    tSuspDWExt *m = make();
    ASSERT_NE(m, nullptr);
    expectStaticStepOnNaNFails(m, DoubleWishboneExtend_Calc,
                               "2: Calculating DoubleWishboneExtend simulation step failed(nIter=");
}

// With the start option New prints the model as it built it: the subframe's centre of mass is
// the mean of its four mounts (on y = 0 for mirrored ones), then the carriers' mass check and the
// solver's count.
TEST_F(DWExtTest, ParameterLogWithTheStartOption)
{
    tSuspDWExt *m = makePrinted();
    ASSERT_NE(m, nullptr);
    const std::string log = infoText();
    char sub[128], tz0[64];
    snprintf(sub, sizeof sub, "Vhcl2Sub:         %12g %12g %12g m\n", (3.95 + 3.30) / 2, 0.0,
             (0.20 + 0.22) / 2);
    snprintf(tz0, sizeof tz0, "TireR tz0:      %12g\n", m->Plung[1].tz0);
    expectInLog(log,
                {"DoubleWishboneExtend Axle Model Parameters\n",
                 "\n---- Bodies: --------------------------------------\n",
                 "\n---- CoG to Joints: -------------------------------\n", (const char *)sub,
                 "\n---- CoG to Forces (xtof): ------------------------\n", "WishLow2SubRR:    ",
                 "\n---- Bushing: -------------------------------------\n", "SubR2StrBox",
                 "\n---- Tire l0/tz0: ------------------------------\n", (const char *)tz0,
                 "Carrier R GenMass:", "Bench: RegulaFalsi-Calls: ", "OSRate: 1\n\n"});
    expectCarrierCheckAfterTheParameters(log);
}

TEST_F(DWExtTest, QuantitiesPointAtTheModel)
{
    tSuspDWExt *m = make();
    ASSERT_NE(m, nullptr);
    const tDeclared cases[] = {
        {"DoubleWishbone.SuspF.OSRate", &m->OSRate.OSRate, ""},
        {"DoubleWishbone.SuspF.WCL.tz", &m->L.WC.t[2], "m"},
        {"DoubleWishbone.SuspF.WishLowL.BushF2Vhcl.Frc.z", &m->L.BushWishLowF.Frc[2], "N"},
        {"DoubleWishbone.SuspF.WishLowR.BushR2Vhcl.Frc.x", &m->R.BushWishLowR.Frc[0], "N"},
        {"DoubleWishbone.SuspF.WishUppL.BushR2Vhcl.Frc.y", &m->L.BushWishUppR.Frc[1], "N"},
        {"DoubleWishbone.SuspF.StbLinkL.Bush.Frc.x", &m->L.BushStLink.Frc[0], "N"},
        {"DoubleWishbone.SuspF.Subfrm.tz", &m->Subfrm.t[2], "m"},
        {"DoubleWishbone.SuspF.Subfrm.r_zyx.x", &m->Subfrm.r_zyx[0], "rad"},
        {"DoubleWishbone.SuspF.Subfrm.BushRR2Vhcl.Frc.y", &m->R.BushSubR.Frc[1], "N"},
        {"DoubleWishbone.SuspF.StrBox.vy", &m->StrBox.v[1], "m/s"},
        {"DoubleWishbone.SuspF.StrRack.t_y", &m->StrRack.t_y, "m"},
        {"DoubleWishbone.SuspF.StbBarR.rv_y", &m->R.StbBar.rv_y, "rad/s"},
        {"DoubleWishbone.SuspF.PlungR.Frc2Wheel", &m->Plung[1].Frc, "N"},
    };
    expectDeclared(cases);
}

// The animation message: the double-wishbone axle's layout (id 43, 516 bytes), the flags, the
// left side's points relative to its wheel, the right side's their mirror, the stabilizer
// halves' pivots on the subframe.
TEST_F(DWExtTest, AnimationMessageCarriesTheMirroredDesignGeometry)
{
    tSuspDWExt *m = make();
    ASSERT_NE(m, nullptr);
    ASSERT_TRUE(catchesAnimMsg(m, DoubleWishboneExtend_AnimPublish,
                               DoubleWishboneExtend_CreateAnimMsg, 43, 516));
    const unsigned char *b = caught.bytes.data();
    EXPECT_EQ(be16(b + 2), 0); // the front left wheel
    for (int s = 0; s < 2; s++) {
        const unsigned char *blk = b + 4 + 256 * s;
        EXPECT_EQ(blk[0], 1); // always steered
        EXPECT_EQ(blk[1], 0);
        EXPECT_EQ(blk[2], 0);
        EXPECT_EQ(blk[3], 0);
    }
    auto val = [&](int s, int i) { return beFloat(b + 8 + 256 * s + 4 * i); };
    const double *W = m->Side[0].Wheel.pos;
    // triple 8, the left bar half's pivot: the subframe's point relative to the wheel
    const double pivot[3] = {4.00, 0.45, 0.30};
    for (int c = 0; c < 3; c++) EXPECT_NEAR(val(0, 21 + c), pivot[c] - W[c], 1e-6) << c;
    for (int i = 0; i < 48; i++) {
        const double sign = i % 3 == 1 ? -1 : 1;
        EXPECT_NEAR(val(1, i), sign * val(0, i), 1e-6) << i;
    }
    EXPECT_EQ(DoubleWishboneExtend_CreateAnimMsg(m), -1); // without a publisher nothing goes out
}

TEST(DoubleWishboneExtendRegistry, KindServesClass54)
{
    ASSERT_GE(KnC_Register_DoubleWishboneExtend(), 0);
    const tModelClassDesc *d = Model_Lookup(ModelClass_SuspKnC, "DoubleWishboneExtend");
    ASSERT_NE(d, nullptr);
    EXPECT_NE(d->New, nullptr);
    EXPECT_NE(d->Calc, nullptr);
    EXPECT_NE(d->Delete, nullptr);
    EXPECT_NE(d->CreateAnimMsg, nullptr);
    EXPECT_EQ(d->VersionId, 1);
}

} // namespace
