// The set-up, cycle and registration of the kind "FourLinkModExtend" on the hand-made axle of its
// equations' tests, written as a parameter file.
#include "tests/vehicle/susp/SuspAxle_TestUtil.h"

#include "core/rt/Model.h"
#include "tests/vehicle/generated/FourLinkModExtend_TestAxle.h"
#include "vehicle/susp/Susp_KnC.h"
#include "vehicle/susp/Susp_KnC_FourLinkModExtend.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using mvtest::V3;
using mvtest::operator+;
using mvtest::operator*;

// The hand-made axle's parameters: every bushing 2e5 N/m per axis with some turning stiffness,
// the right side the left's mirror, a small map grid.
std::string handMadeAxle()
{
    using flmxtest::tFLMXPoints;
    const tFLMXPoints p[2] = {tFLMXPoints{}, flmxtest::mirrorFLMX(tFLMXPoints{})};
    std::string t = "Cfg.nSteps_qComp = 3\nCfg.nSteps_qCompC = 3\nCfg.nSteps_Frc = 3\n"
                    "Cfg.qComp_max = 0.02\nCfg.qCompC_max = 0.02\nCfg.Frc_max = 500\n"
                    "Cfg.Trq_max = 100\n";
    auto pt = [&](const std::string &key, const V3 &a) {
        char b[160];
        snprintf(b, sizeof b, " = %.17g %.17g %.17g\n", a[0], a[1], a[2]);
        t += key + b;
    };
    auto bush = [&](const std::string &prefix, const std::string &name, const V3 &pos) {
        const std::string k = prefix + ".Bush" + name + ".";
        pt(k + "pos", pos);
        pt(k + "pntaxis", pos + V3{1, 0, 0});
        pt(k + "pntplane", pos + V3{0, 1, 0});
        for (const char *c : {"c_x", "c_y", "c_z"}) t += k + c + " = 2e5\n";
        t += k + "k = 300 300 300\n";
        t += k + "cT = 20 50 20\n";
        t += k + "kT = 1 1 1\n";
    };
    auto body = [&](const std::string &prefix, double mass) {
        t += prefix + ".mass = " + std::to_string(mass) + "\n" + prefix + ".I = 0.02 0.03 0.04\n";
    };
    for (int s = 0; s < 2; s++) {
        const tFLMXPoints &q = p[s];
        const std::string X = s == 0 ? "L" : "R";
        flmxtest::sideKeysFLMX(q, X, bush, pt, body);
        body("Damper" + X, 1.2);
        body("Spring" + X, 1.0);
    }
    body("Subframe", 20);
    body("StabiBar", 1.6);
    return t;
}

const std::string HandMade = handMadeAxle();
const flmxtest::tFLMXPoints Pts{};
const suspaxle_test::tAxlePlace Place{0, Pts.W[0], Pts.W[1], Pts.W[2], 0, {0, 0, 0}};

class FLMXNewTest : public SuspAxleTest<tSuspFLMX, FourLinkModExtend_New, FourLinkModExtend_Delete> {
  protected:
    FLMXNewTest() : SuspAxleTest(HandMade, Place) {}
};

// Built, the axle states its configuration, has found a calm sub-step count and holds its design
// position on zero inputs: after a second of cycles (the subframe's yaw and roll, which the start
// solution leaves free, have settled) the cycle's kinematics are those of the maps.
TEST_F(FLMXNewTest, NewBuildsTheAxleThatRestsAtItsDesignPosition)
{
    tSuspFLMX *m = make();
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(cfg.DoubleSided, 1);
    EXPECT_EQ(cfg.FrcFrame, SuspFrcFrame_Fr1);
    EXPECT_EQ(cfg.Use_qCompOpp, 1);
    EXPECT_GE(m->OSRate.OSRate, 3); // 3 per ms at least, raised by the search if need be
    EXPECT_NEAR(m->dqCompOpp, 0.02, 1e-15);
    tSuspKnC_IF L{}, R{};
    for (int c = 0; c < 1000; c++) ASSERT_EQ(FourLinkModExtend_Calc(m, &L, &R, 0.001), 0);
    for (const tSuspKnC_IF *x : {&L, &R})
        for (int k = 0; k < 6; k++) {
            EXPECT_TRUE(std::isfinite(x->Kin[k])) << k;
            EXPECT_LT(std::fabs(x->Com[k]), 1e-4) << k;
        }
    // Compressed by 1 cm the left wheel's map moves it up by about that, the right one barely.
    L.qComp = 0.01;
    ASSERT_EQ(FourLinkModExtend_Calc(m, &L, &R, 0.0), 0);
    EXPECT_NEAR(L.Kin[SuspKin_tz], 0.01, 2e-3);
    EXPECT_LT(std::fabs(R.Kin[SuspKin_tz]), 2e-3);
    // Held there, the sub-steps settle where the map's static solve stands.
    for (int c = 0; c < 1000; c++) ASSERT_EQ(FourLinkModExtend_Calc(m, &L, &R, 0.001), 0);
    for (const tSuspKnC_IF *x : {&L, &R})
        for (int k = 0; k < 6; k++) EXPECT_LT(std::fabs(x->Com[k]), 1e-4) << k;
    EXPECT_TRUE(errors().empty());
}

// The mirror-image axle's maps are mirror images: the right wheel compressed by its own and the
// opposite compression moves as the left one does, laterally and in roll and yaw reversed; the
// opposite wheel's compression reaches it through the stabilizer and the subframe, and the
// bushings' parasitic force moves with the compression.
TEST_F(FLMXNewTest, TheSidesMapsAreMirrorImagesOverOwnAndOppositeCompression)
{
    tSuspFLMX *m = make();
    ASSERT_NE(m, nullptr);
    tSuspKnC_IF L{}, R{}, L2{}, R2{};
    L.qComp = 0.013;
    R.qComp = -0.007;
    ASSERT_EQ(FourLinkModExtend_Calc(m, &L, &R, 0.0), 0);
    L2.qComp = -0.007;
    R2.qComp = 0.013;
    ASSERT_EQ(FourLinkModExtend_Calc(m, &L2, &R2, 0.0), 0);
    // Each map point is solved to the static solve's tolerance on the forces: some 1e-7 m of
    // the stiff translations, some 1e-6 rad of the far softer turning; the slopes come from
    // points 1 cm apart.
    const double sign[6] = {1, -1, 1, -1, 1, -1}; // tx ty tz rx ry rz
    for (int k = 0; k < 6; k++) {
        const double tol = k < 3 ? 2e-7 : 5e-6, tolSlope = k < 3 ? 5e-5 : 2e-3;
        EXPECT_NEAR(R2.Kin[k], sign[k] * L.Kin[k], tol) << k;
        EXPECT_NEAR(R2.dqComp[k], sign[k] * L.dqComp[k], tolSlope) << k;
        EXPECT_NEAR(R2.dqCompOpp[k], sign[k] * L.dqCompOpp[k], tolSlope) << k;
    }
    EXPECT_GT(std::fabs(L.dqCompOpp[SuspKin_tz]), 0.0);
    EXPECT_NEAR(R2.FrcParasiticStiff, L.FrcParasiticStiff, 1e-4 * std::fabs(L.FrcParasiticStiff));
    EXPECT_NE(L.FrcParasiticStiff, 0.0);
}

// Refused input names what failed.
TEST_F(FLMXNewTest, BadInputIsRefusedWithItsMessage)
{
    const struct {
        const char *extra;
        const char *message;
    } cases[] = {
        {"Integrator = LEIF\n", "Integrator LEIF is not supported for FourLinkModExtend model"},
        {"DynOSRate.OSRateMax = 2\n", "No numerical stability found with OSRate=2"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(make(c.extra), nullptr) << c.extra;
        const std::vector<std::string> e = errors();
        bool found = false;
        for (const std::string &s : e) found = found || s.find(c.message) != std::string::npos;
        EXPECT_TRUE(found) << c.extra;
    }
    // Switched off, the sub-step count is the file's (3 per ms) and not searched: the controller
    // has no bound to search below.
    tSuspFLMX *fixed = make("DynOSRate.Active = 0\n");
    ASSERT_NE(fixed, nullptr);
    EXPECT_EQ(fixed->OSRate.OSRate, 3);
    tSuspKnC_IF L{}, R{};
    for (int c = 0; c < 20; c++) ASSERT_EQ(FourLinkModExtend_Calc(fixed, &L, &R, 0.001), 0);
    EXPECT_EQ(fixed->OSRate.OSRate, 3);
    EXPECT_TRUE(errors().empty());
    tSuspFLMX *m = make();
    ASSERT_NE(m, nullptr);
    expectStaticStepOnNaNFails(m, FourLinkModExtend_Calc,
                               "2: Calculating FourLinkModExtend simulation step failed(nIter=");
}

// What a value alone shows wrong is refused as it is read, naming its key, its value and the
// file: a number that is none, a hardpoint metres off the axle, two points that coincide where a
// link or a line needs two, a damping below 0, a body without mass or a negative inertia.
TEST_F(FLMXNewTest, ValuesWrongByThemselvesAreRefusedByKey)
{
    expectRefusals({
        {"SpringFrcL_Upp.pos = nan 0.55 0.60\n",
         "Value 'nan 0.55 0.60' holds a number that is not finite, key 'SpringFrcL_Upp.pos', "
         "file '(memory block)'"},
        {"CarrierL.Joint2WishUpp.pos = -0.02 0.66 4.8\n",
         "Value '-0.02 0.66 4.8' lies 4.5 m from the nearer wheel centre (0.01 0.78 0.3), beyond "
         "the 2 m an axle's points reach, key 'CarrierL.Joint2WishUpp.pos'"},
        {"CarrierL.Joint2WishUpp.pos = 0.02 0.70 0.15\n",
         "FourLinkModExtend model: the steering axis of carrier 'CarrierL' has no length: its "
         "points 'CarrierL.Bush2WishLow.pos' and this one lie 0 mm apart, key "
         "'CarrierL.Joint2WishUpp.pos'"},
        {"CarrierR.Joint2WishUpp.pos = 0.10 -0.35 0.45\n",
         "FourLinkModExtend model: the front arm of wishbone 'WishUppR' has no length: its points "
         "'WishUppR.BushF2Vhcl.pos' and this one lie 0 mm apart, key "
         "'CarrierR.Joint2WishUpp.pos'"},
        {"SpringFrcR_Upp.pos = 0 -0.60 0.20\n",
         "FourLinkModExtend model: the spring's line has no length: its points "
         "'SpringFrcR_Low.pos' and this one lie 0 mm apart, key 'SpringFrcR_Upp.pos'"},
        {"StabiBarL.Joint2StLink.pos = 0.15 0.35 0.25\n",
         "FourLinkModExtend model: body 'StabiBarL' has no length: its points "
         "'Subframe.Joint2StBarL.pos' and this one lie 0 mm apart, key "
         "'StabiBarL.Joint2StLink.pos'"},
        {"TrailArmR.mass = 0\n",
         "body 'TrailArmR' must have a positive mass ('0'), key 'TrailArmR.mass'"},
        {"CarrierR.Bush2SteerRod.kT = 1 1 -1\n",
         "Bushing rotational damping must not be negative ('1 1 -1'), key "
         "'CarrierR.Bush2SteerRod.kT'"},
        {"DamperR.I = 0.02 -0.03 0.04\n",
         "body 'DamperR' must not have a negative inertia about an axis ('0.02 -0.03 0.04'), key "
         "'DamperR.I'"},
        {"CarrierL.StaticToe = nan\n", "Value 'nan' is no number, key 'CarrierL.StaticToe'"},
    });
}

// With the printout option New prints the model: the subframe's centre at the mean of its four
// mounts, labels padded to their section's width, the bushings, the tires and the solver's count.
TEST_F(FLMXNewTest, ThePrintoutShowsTheModelAsBuilt)
{
    tSuspFLMX *m = makePrinted();
    ASSERT_NE(m, nullptr);
    const std::string log = infoText();
    const flmxtest::tFLMXPoints Q = flmxtest::mirrorFLMX(Pts);
    const V3 sub = 0.25 * ((Pts.MF + Q.MF) + (Pts.MR + Q.MR)); // y exactly 0, mirrored
    char subLine[128], carLine[128], tz0[64], bench[64];
    snprintf(subLine, sizeof subLine, "Vhcl2Sub:          %12g %12g %12g m\n", sub[0], sub[1], sub[2]);
    const double *c2s = m->L.WC.Carrier2Spring.rel;
    snprintf(carLine, sizeof carLine, "Carrier2SpringL:    %12g %12g %12g m\n", c2s[0], c2s[1], c2s[2]);
    snprintf(tz0, sizeof tz0, "TireR tz0:      %12g\n", m->Plung[1].tz0);
    snprintf(bench, sizeof bench, "OSRate: %d\n", m->OSRate.OSRate);
    suspaxle_test::expectInLog(log, {"FourLinkModExtend Axle Model Parameters\n",
                                     "\n---- CoG to Forces (xtof): ------------------------\n",
                                     (const char *)subLine, (const char *)carLine,
                                     "Sub2WishUppRR:    ", "StrRod2VhclR", (const char *)tz0,
                                     "Bench: RegulaFalsi-Calls: ", (const char *)bench});
}

TEST(FourLinkModExtendKind, IsRegisteredForTheCar)
{
    Model_Init();
    ASSERT_GE(KnC_Register_FourLinkModExtend(), 0);
    suspaxle_test::expectKindServesTheCar("FourLinkModExtend");
    Model_Cleanup();
}

} // namespace
