// The McPherson multibody axle kind on the example axle's data: its readers and modes, the
// geometry it makes from the hardpoints (every joint closes at the design position), the damper
// frame, the lumped carrier of the mass check, the animation message, refused input, the start
// equilibrium, the maps against static solves and their mirror image, the map path, sub-steps
// and instances that compute alone, and the design position's Jacobian.
#include "tests/vehicle/susp/SuspAxle_TestUtil.h"

#include "tests/common/LockCount_TestUtil.h"

#include "core/dict/DataDict.h"
#include "core/rt/Model.h"
#include "vehicle/records/CarModel.h"
#include "vehicle/susp/Susp.h"
#include "vehicle/susp/Susp_FrcElWheel.h"
#include "vehicle/susp/Susp_KnC.h"
#include "vehicle/generated/McPherson_LEIF_MS_IF.h"
#include "vehicle/susp/Susp_KnC_MBSFrame.h"
#include "vehicle/susp/Susp_KnC_McPherson.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <sstream>
#include <utility>

namespace {

using namespace suspmbs_test;

using namespace suspaxle_test;

const std::string ExampleAxle = exampleAxle("MidSizeCarMcPherson_FA");

class McPhersonTest : public SuspAxleTest<tSuspMBS, McPherson_New, McPherson_Delete> {
  protected:
    McPhersonTest() : SuspAxleTest(ExampleAxle, FrontAxle) {}
};

// ---- readers and modes ----

TEST(McPhersonModes, SubStepsFillTheCycleAtTheRate)
{
    const struct {
        int rate;
        double dt;
        int n;
    } cases[] = {{4, 0.001, 4}, {4, 0.0005, 2}, {3, 0.0005, 2}, {1, 0.001, 1},
                 {10, 0.001, 10}, {4, 0.002, 8}, {1, 0.0001, 1}, {4, 0.0, 1}};
    for (const auto &c : cases)
        EXPECT_EQ(MBSFrame_SubStepCount(c.rate, c.dt), c.n) << c.rate << " kHz, " << c.dt;
}

TEST(McPhersonModes, CalcModeTextIsExact)
{
    const struct {
        const char *text;
        int mode;
    } cases[] = {{"Map", SuspMBS_CalcMap}, {"Stat", SuspMBS_CalcStat}, {"Dyn", SuspMBS_CalcDyn},
                 {"map", SuspMBS_CalcDyn}, {"stat", SuspMBS_CalcDyn}, {"", SuspMBS_CalcDyn}};
    for (const auto &c : cases) EXPECT_EQ(MBSFrame_CalcModeOf(c.text), c.mode) << c.text;
}

TEST_F(SuspMBSTest, McPhersonGridDefaultsAndRefusesEvenCounts)
{
    tMBSGrid g{};
    ASSERT_EQ(MBSFrame_GridRead(info(""), "McPherson", &g), 0);
    EXPECT_EQ(g.nSteps_qSteer, 17);
    EXPECT_EQ(g.nSteps_qComp, 17);
    EXPECT_EQ(g.nSteps_qCompC, 7);
    EXPECT_EQ(g.nSteps_Frc, 11);
    EXPECT_DOUBLE_EQ(g.qSteer_max, 0.08);
    EXPECT_DOUBLE_EQ(g.qComp_max, 0.1);
    EXPECT_DOUBLE_EQ(g.qCompC_max, 0.1);
    EXPECT_DOUBLE_EQ(g.Frc_max, 7000);
    EXPECT_DOUBLE_EQ(g.Trq_max, 2000);
    for (const char *key : {"Cfg.nSteps_qSteer", "Cfg.nSteps_qComp", "Cfg.nSteps_qCompC",
                            "Cfg.nSteps_Frc"}) {
        EXPECT_EQ(MBSFrame_GridRead(info(std::string(key) + " = 8\n"), "McPherson", &g), -1) << key;
        const std::vector<std::string> e = errors();
        ASSERT_EQ(e.size(), 1u) << key;
        EXPECT_NE(e[0].find("McPherson: a map's step count must be odd ('8'), key '" + std::string(key)),
                  std::string::npos)
            << e[0];
    }
    EXPECT_EQ(MBSFrame_GridRead(info("Cfg.qComp_max = 0\n"), "McPherson", &g), -1);
    EXPECT_EQ(errors().size(), 1u);
}

// ---- geometry ----

TEST(McPhersonGeo, DamperFrameIsOrthonormalAboutItsAxis)
{
    const double axes[][3] = {{0, 0, 1}, {-0.0954, -0.2862, 0.9535}, {0, 1, 0}, {0.6, 0, -0.8}};
    for (const auto &a : axes) {
        double u[3], Tr[3][3];
        const double l = std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]);
        for (int i = 0; i < 3; i++) u[i] = a[i] / l;
        ASSERT_EQ(McPherson_Damper_TrDamp2BdyCalc(u, Tr), 0);
        for (int i = 0; i < 3; i++) EXPECT_NEAR(Tr[i][1], u[i], 1e-15); // middle column: axis
        for (int c = 0; c < 3; c++)
            for (int d = 0; d < 3; d++) {
                double s = 0;
                for (int i = 0; i < 3; i++) s += Tr[i][c] * Tr[i][d];
                EXPECT_NEAR(s, c == d ? 1.0 : 0.0, 1e-14);
            }
        // third column normal to x: e_a = x cross u
        EXPECT_NEAR(Tr[0][2], 0.0, 1e-15);
        const double det = Tr[0][0] * (Tr[1][1] * Tr[2][2] - Tr[1][2] * Tr[2][1]) -
                           Tr[0][1] * (Tr[1][0] * Tr[2][2] - Tr[1][2] * Tr[2][0]) +
                           Tr[0][2] * (Tr[1][0] * Tr[2][1] - Tr[1][1] * Tr[2][0]);
        EXPECT_NEAR(det, 1.0, 1e-14);
    }
    double Tr[3][3] = {{7}};
    const double alongX[3] = {-1, 0, 0};
    EXPECT_EQ(McPherson_Damper_TrDamp2BdyCalc(alongX, Tr), -1);
    EXPECT_EQ(Tr[0][0], 7); // untouched
}

TEST(McPhersonGeo, FrameAnglesInvertRzRyRx)
{
    const double cases[][3] = {{0.1, -0.2, 0.3}, {-1.0, 0.5, 2.5}, {0, 0, 0}, {0.7, -1.2, -3.0}};
    for (const auto &a : cases) {
        const tMat R = mul(rotZ(a[2]), mul(rotY(a[1]), rotX(a[0])));
        double ang[3];
        MBSFrame_FrameAngles(R.m, ang);
        for (int i = 0; i < 3; i++) EXPECT_NEAR(ang[i], a[i], 1e-12) << i;
    }
}

TEST_F(McPhersonTest, EveryJointClosesAtTheDesignPosition)
{
    tSuspMBS *m = make();
    ASSERT_NE(m, nullptr);
    for (const tMcPhHalf *h : {&m->L, &m->R}) {
        double a[3], b[3];
        // ball joint: from the carrier and from the wishbone
        add(a, h->WC.Vhcl2Carrier, h->WC.Carrier2Wishbn);
        add(b, h->Wshb.Bdy.pos, h->Wshb.Wishbn2Carrier);
        EXPECT_LT(dist(a, b), 1e-12);
        // rod joint: from the carrier and from the rod
        add(a, h->WC.Vhcl2Carrier, h->WC.Carrier2StrRod);
        add(b, h->StrRod.Bdy.pos, h->StrRod.StrRod2Carrier);
        EXPECT_LT(dist(a, b), 1e-12);
        // rack bushing: the rod's end and the rack's point are the same point
        add(a, h->StrRod.Bdy.pos, h->StrRod.StrRod2StrRack.rel);
        add(b, m->StrRack.Vhcl2StrRack, h->StrRack2StrRod.rel);
        EXPECT_LT(dist(a, b), 1e-12);
        EXPECT_LT(dist(a, h->BushStrRod.pos), 1e-12);
        // bar end: from the bar and from the link
        add(a, h->StbBar.Vhcl2StabiBar, h->StbBar.StBar2StLink);
        add(b, h->StbLink.Bdy.pos, h->StbLink.StLink2StBar);
        EXPECT_LT(dist(a, b), 1e-12);
        // the link's carrier bushing: from the link and from the carrier
        add(a, h->StbLink.Bdy.pos, h->StbLink.StLink2Carrier.rel);
        add(b, h->WC.Vhcl2Carrier, h->WC.Carrier2StLink.rel);
        EXPECT_LT(dist(a, b), 1e-12);
        EXPECT_LT(dist(a, h->BushStLink.pos), 1e-12);
        // top mount: the damper's point is the vehicle's
        add(a, h->Damp.Bdy.pos, h->Damp.Damp2Vhcl.rel);
        EXPECT_LT(dist(a, h->Vhcl2Damp.rel), 1e-12);
        EXPECT_LT(dist(a, h->BushTop.pos), 1e-12);
        // wishbone bushings: the wishbone's points are the vehicle's
        add(a, h->Wshb.Bdy.pos, h->Wshb.Wishbn2VhclF.rel);
        EXPECT_LT(dist(a, h->Vhcl2WishF.rel), 1e-12);
        add(a, h->Wshb.Bdy.pos, h->Wshb.Wishbn2VhclR.rel);
        EXPECT_LT(dist(a, h->Vhcl2WishR.rel), 1e-12);
        // damper reference: from the carrier, and the midpoint of its force points
        add(a, h->WC.Vhcl2Carrier, h->WC.Carrier2Damper);
        EXPECT_LT(dist(a, h->Damp.Bdy.pos), 1e-12);
        double lo[3], up[3];
        add(lo, h->WC.Vhcl2Carrier, h->WC.DampFrc2WC.rel);
        add(up, h->Damp.Bdy.pos, h->Damp.DampFrc2Damp.rel);
        for (int i = 0; i < 3; i++)
            EXPECT_NEAR(0.5 * (lo[i] + up[i]), h->Damp.Bdy.pos[i], 1e-12);
        // the strut axis runs from the lower to the upper damper point
        const double l = dist(lo, up);
        for (int i = 0; i < 3; i++)
            EXPECT_NEAR(h->Damp.TrDamp2Bdy[i][1], (up[i] - lo[i]) / l, 1e-12);
    }
    // wheel centre from the carrier; the carrier's reference midway to the ball joint in y
    double w[3];
    add(w, m->L.WC.Vhcl2Carrier, m->L.WC.Carrier2Wheel);
    EXPECT_LT(dist(w, wheelL.pos), 1e-12);
    EXPECT_DOUBLE_EQ(m->L.WC.Vhcl2Carrier[1], 0.5 * (0.78 + 0.72));
    // the stabilizer lever: bar joint x minus bar end x of the example (3.95 - 3.70)
    EXPECT_NEAR(m->L.StbBar.Lever, 0.25, 1e-12);
    EXPECT_NEAR(m->R.StbBar.Lever, 0.25, 1e-12);
}

TEST_F(McPhersonTest, BarHalvesShareMassAndDiagonalInertiaButNotProducts)
{
    tSuspMBS *m = make("StabiBar.I = 0.50 0.05 0.60 0.01 0.02 0.03\n");
    ASSERT_NE(m, nullptr);
    for (const tMcPhHalf *h : {&m->L, &m->R}) {
        EXPECT_DOUBLE_EQ(h->StbBar.Bdy.mass, 1.6);
        EXPECT_DOUBLE_EQ(h->StbBar.Bdy.weight, -BDY_GRAVITY * 1.6);
        EXPECT_DOUBLE_EQ(h->StbBar.Bdy.I[0][0], 0.25);
        EXPECT_DOUBLE_EQ(h->StbBar.Bdy.I[1][1], 0.025);
        EXPECT_DOUBLE_EQ(h->StbBar.Bdy.I[2][2], 0.30);
    }
    tBdy whole{};
    ASSERT_EQ(iGetBdyWoP(info("B.mass = 3.2\nB.I = 0.50 0.05 0.60 0.01 0.02 0.03\n"), "B", &whole),
              0);
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++)
            if (i != j) {
                EXPECT_DOUBLE_EQ(m->L.StbBar.Bdy.I[i][j], whole.I[i][j]);
                EXPECT_NE(whole.I[i][j], 0.0);
            }
}

TEST(McPhersonGeo, LumpedCarrierByHand)
{
    // Point masses: carrier at its reference, link 0.1 m above it, a vertical damper (its full
    // mass goes to the carrier), a level rod and a level wishbone (half each).
    tMcPhersonPts p{};
    const double W[3] = {1, 0.8, 0.3};
    for (int i = 0; i < 3; i++) p.Wheel[i] = W[i];
    const double bj[3] = {1, 0.7, 0.3}, lowD[3] = {1, 0.75, 0.4}, uppD[3] = {1, 0.75, 0.8};
    const double rodJ[3] = {1.2, 0.75, 0.3}, rodR[3] = {1.2, 0.35, 0.3};
    const double wf[3] = {1.1, 0.3, 0.3}, wr[3] = {0.9, 0.3, 0.3};
    for (int i = 0; i < 3; i++) {
        p.BallJoint[i] = bj[i];
        p.DampLow[i] = p.SpringLow[i] = lowD[i];
        p.DampUpp[i] = p.SpringUpp[i] = p.TopMount[i] = uppD[i];
        p.RodJoint[i] = rodJ[i];
        p.RodRack[i] = rodR[i];
        p.WishF[i] = wf[i];
        p.WishR[i] = wr[i];
        p.BarJoint[i] = p.BarLink[i] = p.LinkWC[i] = W[i];
    }
    p.BarJoint[0] = 1.3;
    p.LinkWC[2] = p.BarLink[2] = 0.4;
    tMcPhersonSideGeo g;
    ASSERT_EQ(McPherson_SideGeo(&p, &g), 0);
    const double ref[3] = {1, 0.75, 0.3};
    for (int i = 0; i < 3; i++) ASSERT_DOUBLE_EQ(g.CarrierRef[i], ref[i]);
    tMcPhersonSideBodies b{};
    auto at = [](double m, const double pos[3]) {
        tBdy x{};
        x.mass = m;
        x.weight = -BDY_GRAVITY * m;
        for (int i = 0; i < 3; i++) x.pos[i] = pos[i];
        return x;
    };
    b.Carrier = at(10, g.CarrierRef);
    b.Link = at(1, g.LinkRef);
    b.Damper = at(2, g.DamperRef);
    b.Rod = at(4, g.RodRef);
    b.Wish = at(6, g.WishRef);
    tBdy out;
    McPherson_LumpedCarrier(&b, &p, &g, &out);
    EXPECT_DOUBLE_EQ(Calc_MassDistribFacForAngle(M_PI / 2), 1.0);
    EXPECT_DOUBLE_EQ(Calc_MassDistribFacForAngle(0), 0.5);
    const struct {
        double m;
        const double *pos;
    } parts[] = {{10, g.CarrierRef}, {1, g.LinkRef}, {2, g.DamperRef}, {2, g.RodRef},
                 {3, g.WishRef}};
    double mass = 0, I[3] = {0, 0, 0};
    for (const auto &q : parts) {
        double d[3];
        for (int i = 0; i < 3; i++) d[i] = q.pos[i] - ref[i];
        mass += q.m;
        I[0] += q.m * (d[1] * d[1] + d[2] * d[2]);
        I[1] += q.m * (d[0] * d[0] + d[2] * d[2]);
        I[2] += q.m * (d[0] * d[0] + d[1] * d[1]);
    }
    EXPECT_NEAR(out.mass, mass, 1e-12);
    for (int i = 0; i < 3; i++) {
        EXPECT_NEAR(out.I[i][i], I[i], 1e-12) << i;
        EXPECT_DOUBLE_EQ(out.pos[i], ref[i]);
    }
    // the check's margins: 0.1 kg and 0.01 kg m^2
    tBdy v = out;
    v.mass += 0.1;
    EXPECT_EQ(McPherson_MassDiffers(&out, &v), 0);
    v.mass += 0.01;
    EXPECT_EQ(McPherson_MassDiffers(&out, &v), 1);
    v = out;
    v.I[2][2] += 0.011;
    EXPECT_EQ(McPherson_MassDiffers(&out, &v), 1);
}

// The carrier check compares the lumped carrier with its wheel against the vehicle's carrier
// body with the same wheel: the example car's carrier (27 kg, 0.728 0.505 0.506 kgm^2) is the
// axle's (no notice, where the wheel's 18 kg had been asked for on top of it), and one 2 kg
// lighter is told the mass and inertia to take, the wheel's share taken off the lumped carrier's.
TEST_F(McPhersonTest, CarrierNoticeComparesTheCarrierWithItsWheel)
{
    for (tBdy *b : {&wcL, &wcR}) {
        b->I[0][0] = 0.728;
        b->I[1][1] = 0.505;
        b->I[2][2] = 0.506;
    }
    ASSERT_NE(make(), nullptr);
    EXPECT_EQ(infoText().find("Please adapt"), std::string::npos);
    wcL.mass -= 2;
    tSuspMBS *m = make();
    ASSERT_NE(m, nullptr);
    const std::string log = infoText();
    const size_t at = log.find("McPherson MBS Model: Please adapt the mass/inertia of the front "
                               "left wheel carrier in the vehicle to: mass=");
    ASSERT_NE(at, std::string::npos) << log;
    double mass = 0, ixx = 0;
    ASSERT_EQ(sscanf(log.c_str() + log.find("mass=", at), "mass=%lf Ixx=%lf", &mass, &ixx), 2);
    EXPECT_NEAR(mass, 27.0, 0.1); // the lumped carrier without the wheel
    EXPECT_NEAR(ixx, 0.728, 0.001); // without the wheel's 0.48
    EXPECT_EQ(log.find("front right wheel carrier"), std::string::npos) << log;
}

// ---- animation message ----

TEST_F(McPhersonTest, AnimationMessageCarriesTheMirroredDesignGeometry)
{
    tSuspMBS *m = make();
    ASSERT_NE(m, nullptr);
    ASSERT_TRUE(catchesAnimMsg(m, McPherson_AnimPublish, McPherson_CreateAnimMsg, 40, 316));
    EXPECT_EQ(be16(&caught.bytes[2]), 0); // front left
    auto val = [&](int side, int k) { return beFloat(&caught.bytes[4 + 156 * side + 4 * k]); };
    // point 1, the top mount, relative to the wheel centre: 3.765 - 3.80, 0.58 - 0.78, 0.73 - 0.288
    EXPECT_FLOAT_EQ(val(0, 0), float(3.765 - 3.80));
    EXPECT_FLOAT_EQ(val(0, 1), float(0.58 - 0.78));
    EXPECT_FLOAT_EQ(val(0, 2), float(0.73 - 0.288));
    // point 8, the ball joint
    EXPECT_FLOAT_EQ(val(0, 21), float(3.80 - 3.80));
    EXPECT_FLOAT_EQ(val(0, 22), float(0.72 - 0.78));
    EXPECT_FLOAT_EQ(val(0, 23), float(0.13 - 0.288));
    // the example is mirrored: every point's y changes sign, x and z stay
    for (int p = 0; p < 11; p++) {
        EXPECT_FLOAT_EQ(val(1, 3 * p), val(0, 3 * p)) << p;
        EXPECT_NEAR(val(1, 3 * p + 1), -val(0, 3 * p + 1), 1e-6) << p;
        EXPECT_FLOAT_EQ(val(1, 3 * p + 2), val(0, 3 * p + 2)) << p;
    }
    // without a publisher nothing goes out
    EXPECT_EQ(McPherson_CreateAnimMsg(m), -1);
}

// ---- refused input and the life cycle ----

TEST_F(McPhersonTest, RefusedInputNamesItsCause)
{
    const struct {
        const char *extra;
        const char *message;
    } cases[] = {
        {"Integrator = MV\n", "Integrator MV is not supported for McPherson model"},
        {"Cfg.nSteps_qComp = 16\n", "a map's step count must be odd ('16'), key 'Cfg.nSteps_qComp'"},
        {"DamperFrcL_Upp.pos = 3.995 0.67 0.42\n",
         "McPherson model: the axis of body 'DamperL' (from 'DamperFrcL_Low.pos' to 'DamperFrcL_Upp.pos') lies "
         "along x or has no length: its frame is undefined ('3.995 0.67 0.42'), file '"},
        {"DamperFrcR_Low.pos = 3.765 -0.58 0.72\n",
         "McPherson model: the damper's line has no length: its points 'DamperFrcR_Low.pos' and "
         "this one lie 0 mm apart, key 'DamperFrcR_Upp.pos'"},
        {"StabiLinkR.mass = 0\nStabiLinkR.I = 0 0 0\n",
         "body 'StabiLinkR' must have a positive mass ('0'), key 'StabiLinkR.mass'"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(make(c.extra), nullptr) << c.extra;
        const std::vector<std::string> e = errors();
        ASSERT_FALSE(e.empty()) << c.extra;
        EXPECT_NE(e[0].find(c.message), std::string::npos) << e[0];
    }
}

// What a value alone shows wrong is refused as it is read, naming its key, its value and the
// file: a number that is none, a hardpoint metres off the axle, two points that coincide where a
// joint or a line needs two, a damping or stiffness below 0, a body without mass or inertia.
TEST_F(McPhersonTest, ValuesWrongByThemselvesAreRefusedByKey)
{
    expectRefusals({
        {"CarrierL.Joint2Wish.pos = 3.80 nan 0.13\n",
         "Value '3.80 nan 0.13' holds a number that is not finite, key 'CarrierL.Joint2Wish.pos', "
         "file '(memory block)'"},
        {"CarrierL.Joint2Wish.pos = 3.80 5.72 0.13\n",
         "Value '3.80 5.72 0.13' lies 4.94 m from the nearer wheel centre (3.8 0.78 0.288), "
         "beyond the 2 m an axle's points reach, key 'CarrierL.Joint2Wish.pos', file "
         "'(memory block)'"},
        // a bushing's point in decimetres
        {"WishLowR.BushR2Sub.pntaxis = 30.8 -0.40 0.17\n",
         "Value '30.8 -0.40 0.17' lies 27 m from the nearer wheel centre (3.8 -0.78 0.288), "
         "beyond the 2 m an axle's points reach, key 'WishLowR.BushR2Sub.pntaxis'"},
        // the ball joint on the tie rod's joint: nothing steers the carrier
        {"CarrierL.Joint2Wish.pos = 3.94 0.69 0.20\n",
         "McPherson model: the lower steering arm of carrier 'CarrierL' has no length: its "
         "points 'CarrierL.Joint2Wish.pos' and this one lie 0 mm apart, key "
         "'CarrierL.Joint2StrRod.pos', file '(memory block)'"},
        // the rod's joint on the top mount: no arm to steer by
        {"CarrierL.Joint2StrRod.pos = 3.765 0.58 0.73\n",
         "McPherson model: the upper steering arm of carrier 'CarrierL' has no length: its "
         "points 'Vehicle.Bush2DampL.pos' and this one lie 0 mm apart, key "
         "'CarrierL.Joint2StrRod.pos'"},
        // the top mount on the ball joint: the strut has no axis to turn about
        {"Vehicle.Bush2DampL.pos = 3.80 0.72 0.13\nVehicle.Bush2DampL.pntaxis = 3.90 0.72 0.13\n"
         "Vehicle.Bush2DampL.pntplane = 3.80 0.82 0.13\n",
         "McPherson model: the steering axis of carrier 'CarrierL' has no length: its points "
         "'CarrierL.Joint2Wish.pos' and this one lie 0 mm apart, key 'Vehicle.Bush2DampL.pos'"},
        // the ball joint on a wishbone bushing: the wishbone holds it on its pivot
        {"CarrierR.Joint2Wish.pos = 3.45 -0.38 0.16\n",
         "McPherson model: the rear arm of wishbone 'WishLowR' has no length: its points "
         "'WishLowR.BushR2Sub.pos' and this one lie 0 mm apart, key 'CarrierR.Joint2Wish.pos'"},
        // the bar's link on its bearing: no lever
        {"StabiBarL.Joint2StLink.pos = 3.95 0.45 0.25\n",
         "McPherson model: body 'StabiBarL' has no length: its points 'Vehicle.Joint2StBarL.pos' "
         "and this one lie 0 mm apart, key 'StabiBarL.Joint2StLink.pos'"},
        // the spring's two points together: its force has no direction (it was dropped)
        {"SpringFrcL_Low.pos = 3.765 0.58 0.72\n",
         "McPherson model: the spring's line has no length: its points 'SpringFrcL_Low.pos' and "
         "this one lie 0 mm apart, key 'SpringFrcL_Upp.pos'"},
        {"WishLowL.BushF2Sub.k = 500 -500 500\n",
         "Bushing damping must not be negative ('500 -500 500'), key 'WishLowL.BushF2Sub.k'"},
        {"WishLowR.BushR2Sub.cT = 60 -200 200\n",
         "Bushing rotational stiffness must not be negative ('60 -200 200'), key "
         "'WishLowR.BushR2Sub.cT'"},
        {"SteerRodL.mass = -0.8\n",
         "body 'SteerRodL' must have a positive mass ('-0.8'), key 'SteerRodL.mass', file "
         "'(memory block)'"},
        {"WishLowL.I = 0.08 0 0.10\n",
         "body 'WishLowL' must have a positive inertia about each of its axes ('0.08 0 0.10'), "
         "key 'WishLowL.I'"},
        {"DamperR.I = 0.02 nan 0.003\n",
         "Value '0.02 nan 0.003' holds a number that is not finite, key 'DamperR.I'"},
        {"SteerRack.mass = -3\n",
         "body 'SteerRack' must not have a negative mass ('-3'), key 'SteerRack.mass'"},
        {"CarrierL.StaticCamber = nan\n", "Value 'nan' is no number, key 'CarrierL.StaticCamber'"},
        {"RefPointInputSystem = 0 inf 0\n",
         "Value '0 inf 0' holds a number that is not finite, key 'RefPointInputSystem'"},
    });
}

TEST_F(McPhersonTest, AMissingBodyOrTableEndsNewAfterWhatExistsIsFreed)
{
    // Removing a key late in the file leaves bushings and bodies read before it: Delete frees
    // what exists (the sanitizer build sees any leak).
    for (const char *key : {"StabiLinkR.mass", "CarrierL.Joint2Wish.pos", "SteerRack.I",
                            "WishLowR.BushR2Sub.k"}) {
        std::string text = ExampleAxle;
        const size_t at = text.find(std::string("\n") + key + " ");
        ASSERT_NE(at, std::string::npos) << key;
        text.erase(at + 1, text.find('\n', at + 1) - at);
        EXPECT_EQ(McPherson_New(info(text), &cfg), nullptr) << key;
        EXPECT_FALSE(errors().empty()) << key;
    }
    McPherson_Delete(nullptr);
}

TEST_F(McPhersonTest, NewStatesTheConfigurationAndReadsTheModes)
{
    cfg.DoubleSided = 0;
    cfg.FrcFrame = SuspFrcFrame_Fr2;
    tSuspMBS *m = make();
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(cfg.DoubleSided, 1);
    EXPECT_EQ(cfg.FrcFrame, SuspFrcFrame_Fr1);
    EXPECT_EQ(cfg.Use_qSteer, 1);
    EXPECT_EQ(m->CalcMode, SuspMBS_CalcDyn);
    EXPECT_EQ(m->Integrator, SuspMBS_IntegLEIF);
    EXPECT_EQ(m->dano, 1.0);
    EXPECT_EQ(m->OSRate.OSRate, 4);
    EXPECT_EQ(m->OSRate.Active, 0);
    SimCore.DeltaT = 0.0005;
    tSuspMBS *h = make("CalcMode = Map\n");
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->OSRate.OSRate, 2);
    EXPECT_EQ(h->CalcMode, SuspMBS_CalcMap);
    // the plungers from the tire: the wheel point on the rim, the relaxed length the sidewall
    for (int s = 0; s < 2; s++) {
        EXPECT_DOUBLE_EQ(m->Side[s].Wheel2Plung.rel[2], -0.2032);
        EXPECT_DOUBLE_EQ(m->Plung[s].l0, 0.31 - 0.2032);
        EXPECT_DOUBLE_EQ(m->Plung[s].RadialStiff, 220000);
    }
    // RefPointInputSystem shifts the wheels
    tSuspMBS *r = make("RefPointInputSystem = 0.1 0 0.02\n");
    ASSERT_NE(r, nullptr);
    EXPECT_DOUBLE_EQ(r->Side[0].Wheel.pos[0], 3.90);
    EXPECT_DOUBLE_EQ(r->Side[1].Wheel.pos[2], 0.308);
}

TEST_F(McPhersonTest, QuantitiesPointAtTheModel)
{
    tSuspMBS *m = make();
    ASSERT_NE(m, nullptr);
    const tDeclared cases[] = {
        {"McPherson.SuspF.OSRate", &m->OSRate.OSRate, ""},
        {"McPherson.SuspF.WCL.tz", &m->L.WC.t[2], "m"},
        {"McPherson.SuspF.WCR.vx", &m->R.WC.v[0], "m/s"},
        {"McPherson.SuspF.WCL.r_zxy.z", &m->L.WC.r_zxy[2], "rad"},
        {"McPherson.SuspF.WCR.ra_zxy.y", &m->R.WC.ra_zxy[1], "rad/s^2"},
        {"McPherson.SuspF.DampL.t", &m->L.Damp.t, "m"},
        {"McPherson.SuspF.WshbL.BushF2Vhcl.Frc.z", &m->L.BushWishF.Frc[2], "N"},
        {"McPherson.SuspF.WshbR.rv_zyx.x", &m->R.Wshb.rv_zyx[0], "rad/s"},
        {"McPherson.SuspF.StrRack.t_y", &m->StrRack.t_y, "m"},
        {"McPherson.SuspF.StrRodL.r_zx.z", &m->L.StrRod.r_zx[1], "rad"},
        {"McPherson.SuspF.StrRodR.Bush2StrRack.tx", &m->R.BushStrRod.t[0], "m"},
        {"McPherson.SuspF.StabiBar.Trq_y", &m->Trq_y, "Nm"},
        {"McPherson.SuspF.StbBarR.r_y", &m->R.StbBar.r_y, "rad"},
        {"McPherson.SuspF.StbLinkL.r_yx.y", &m->L.StbLink.r_yx[1], "rad"},
        {"McPherson.SuspF.Vhcl.Bush2DampR.Frc.x", &m->R.BushTop.Frc[0], "N"},
        {"McPherson.SuspF.PlungL.Frc2Wheel", &m->Plung[0].Frc, "N"},
    };
    expectDeclared(cases);
    // the wheel-to-wishbone heights only when asked for
    EXPECT_EQ(DDictGetEntry("McPherson.SuspF.tz_RefWheel2WishLowL"), nullptr);
}

// Asked for among the additional quantities, the axle declares the height of each wheel centre
// above its front wishbone bushing, and the static solve keeps it: the design height plus the
// wheel's travel.
TEST_F(McPhersonTest, WheelOverWishboneHeightsWhenAskedFor)
{
    tInfo *saved = SimCore.SimParam;
    SimCore.SimParam = info("DataDict.AddQuants = FrX McPherson\n");
    tSuspMBS *m = make();
    SimCore.SimParam = saved;
    ASSERT_NE(m, nullptr);
    const tDeclared cases[] = {
        {"McPherson.SuspF.tz_RefWheel2WishLowL", &m->Side[0].tz_RefWheel2WishLow, "m"},
        {"McPherson.SuspF.tz_RefWheel2WishLowR", &m->Side[1].tz_RefWheel2WishLow, "m"}};
    expectDeclared(cases);
    m->CalcMode = SuspMBS_CalcStat;
    tSuspKnC_IF L{}, R{};
    L.qComp = 0.03;
    R.qComp = -0.02;
    ASSERT_EQ(McPherson_Calc(m, &L, &R, 0.001), 0);
    const tSuspKnC_IF *sif[2] = {&L, &R};
    for (int s = 0; s < 2; s++) {
        const double travel = sif[s]->Kin[SuspKin_tz] + sif[s]->Com[SuspKin_tz];
        EXPECT_GT(std::fabs(travel), 0.01) << s;
        const double design = m->Side[s].Wheel.pos[2] - (s == 0 ? m->L : m->R).BushWishF.pos[2];
        // The interface's travel is the map's at the compression (its departure along the
        // travel is the vehicle's), within the spline's error of the solve's own.
        EXPECT_NEAR(m->Side[s].tz_RefWheel2WishLow, design + travel, 1e-8) << s;
    }
}

// A trailer's axle adds 1000 (trailer number + 1) to the wheel position in its animation message.
TEST_F(McPhersonTest, AnimationWheelIndexOfTrailerAxles)
{
    tSuspMBS *m = make();
    ASSERT_NE(m, nullptr);
    const int own = m->SuspNo;
    const struct {
        int suspNo, index;
    } cases[] = {{0, 0}, {2, 2}, {10, 10}, {Susp_SuspId(4, 0, 0), 1000},
                 {Susp_SuspId(4, 0, 2), 1002}, {Susp_SuspId(4, 2, 4), 3004}};
    McPherson_AnimPublish = catchMsg;
    for (const auto &c : cases) {
        m->SuspNo = c.suspNo;
        caught = tCaught{};
        EXPECT_EQ(McPherson_CreateAnimMsg(m), 0) << c.suspNo;
        ASSERT_EQ(caught.bytes.size(), 316u) << c.suspNo;
        EXPECT_EQ(be16(&caught.bytes[2]), c.index) << c.suspNo;
    }
    McPherson_AnimPublish = nullptr;
    m->SuspNo = own;
}

// ---- start equilibrium, maps and modes ----

// The kinematic map's values of a side at (compression, rack travel).
std::vector<double> mapAt(const tSuspMBS *m, int side, double qComp, double qSteer)
{
    std::vector<double> v(22), d1(22), d2(22);
    Car_SpV2DEvalKin(m->Side[side].KinMap, qComp, qSteer, v.data(), d1.data(), d2.data());
    return v;
}

TEST_F(McPhersonTest, DesignPositionIsTheStartEquilibrium)
{
    tSuspMBS *m = make();
    ASSERT_NE(m, nullptr);
    for (int i = 0; i < McPherson_nQ; i++) {
        ASSERT_EQ(*m->qPtr[i], 0.0) << i;
        ASSERT_EQ(*m->qpPtr[i], 0.0) << i;
    }
    tSuspKnC_IF L{}, R{};
    McPherson_Calc_Step(m, &L, &R, 0.0, 1);
    double norm = 0;
    for (int i = 0; i < McPherson_nQ; i++) norm += m->b[i] * m->b[i];
    EXPECT_LT(std::sqrt(norm), 1e-3); // the static solves' residual bound
    for (int i = 0; i < McPherson_nQ; i++) EXPECT_LT(std::fabs(*m->qppPtr[i]), 1e-3) << i;
    // the tires carry at least the wheels and carriers, at most every moving part of the axle
    const double least = 2 * (18 + 21.65) * BDY_GRAVITY;
    const double most = 2 * (18 + 21.65 + 2.5 + 4.5 + 0.8 + 0.3 + 1.6) * BDY_GRAVITY;
    EXPECT_GT(m->Plung[0].Frc + m->Plung[1].Frc, least);
    EXPECT_LT(m->Plung[0].Frc + m->Plung[1].Frc, most);
    // the data are mirrored: both plungers sit alike
    EXPECT_NEAR(m->Plung[0].tz0, m->Plung[1].tz0, 1e-9);
    EXPECT_NEAR(m->Plung[0].Frc, m->Plung[1].Frc, 1e-6);
    // the design position is the maps' zero: no travel, the design lengths
    const std::vector<double> v = mapAt(m, 0, 0, 0);
    for (int k = SuspKin_tx; k <= SuspKin_rz; k++) EXPECT_NEAR(v[k], 0.0, 1e-6) << k;
    EXPECT_NEAR(v[SuspKin_lDamp], std::sqrt(0.03 * 0.03 + 0.09 * 0.09 + 0.30 * 0.30), 1e-6);
}

// Static toe (arc minutes) and camber (degrees) turn each wheel on its carrier, Rz(toe) Rx(camber),
// with the left side's angles negated so that equal keys give a mirror-image axle; at the design
// position the map's camber and toe are these angles.
TEST_F(McPhersonTest, StaticToeAndCamberTurnTheWheelsMirrored)
{
    tSuspMBS *m = make("CarrierL.StaticToe = 30\nCarrierR.StaticToe = 30\n"
                       "CarrierL.StaticCamber = -1.5\nCarrierR.StaticCamber = -1.5");
    ASSERT_NE(m, nullptr);
    const double toe = 30 * 0.017453292 / 60, camber = -1.5 * 0.017453292;
    EXPECT_DOUBLE_EQ(m->L.WC.StaticToe, -toe);
    EXPECT_DOUBLE_EQ(m->R.WC.StaticToe, toe);
    EXPECT_DOUBLE_EQ(m->L.WC.StaticCamber, -camber);
    EXPECT_DOUBLE_EQ(m->R.WC.StaticCamber, camber);
    for (int i = 0; i < McPherson_nQ; i++) ASSERT_EQ(*m->qPtr[i], 0.0) << i;
    Susp_McPherson_LEIF_MS_Kin_Calc(m);
    for (int s = 0; s < 2; s++) {
        const double sign = s == 0 ? -1.0 : 1.0, t = sign * toe, c = sign * camber;
        // Rz(t) Rx(c) written out
        const double R[3][3] = {{std::cos(t), -std::sin(t) * std::cos(c), std::sin(t) * std::sin(c)},
                                {std::sin(t), std::cos(t) * std::cos(c), -std::cos(t) * std::sin(c)},
                                {0, std::sin(c), std::cos(c)}};
        for (int i = 0; i < 3; i++)
            for (int j = 0; j < 3; j++)
                EXPECT_NEAR(m->Side[s].Tr2Fr0[i][j], R[i][j], 1e-15) << s << " " << i << j;
        // the carrier itself stays unturned
        for (int i = 0; i < 3; i++)
            for (int j = 0; j < 3; j++)
                EXPECT_EQ((s == 0 ? m->L : m->R).WC.Tr2Fr0[i][j], i == j ? 1.0 : 0.0) << s << " " << i << j;
        const std::vector<double> v = mapAt(m, s, 0, 0);
        EXPECT_NEAR(v[SuspKin_rx], c, 1e-6) << s;
        EXPECT_NEAR(v[SuspKin_rz], t, 1e-6) << s;
        EXPECT_NEAR(v[SuspKin_ry], 0.0, 1e-6) << s;
        EXPECT_NEAR(v[SuspKin_tz], 0.0, 1e-6) << s;
    }
    // without the keys the wheels sit parallel to their carriers
    tSuspMBS *plain = make();
    ASSERT_NE(plain, nullptr);
    for (double a : {plain->L.WC.StaticToe, plain->L.WC.StaticCamber, plain->R.WC.StaticToe,
                     plain->R.WC.StaticCamber}) {
        EXPECT_EQ(a, 0.0);
        EXPECT_FALSE(std::signbit(a)); // a negative zero would flip atan2 on the negative axis
    }
}

// The axle on the example car's front springs (its Hookean spring system): with them the carrier
// sits vertically on a car's stiffness, not on the few hundred N/m of its bushings alone.
class McPhersonSprungTest : public SuspSprungTest<McPhersonTest> {
  protected:
    void SetUp() override
    {
        SuspSprungTest::SetUp();
        ASSERT_EQ(springSys.Bufs.Active, 1);
    }
    static constexpr double Stiffness = 27500; // the front spring [N/m]
    static constexpr double L0 = 0.4016;       // its force-free length [m]
};

TEST_F(McPhersonSprungTest, MapsAreTheStaticSolvesAndMirrorEachOther)
{
    tSuspMBS *m = make();
    ASSERT_NE(m, nullptr);
    m->CalcMode = SuspMBS_CalcStat;
    const double dC = 0.1 / 8, dS = 0.08 / 8; // the default grid's steps
    // At a grid point map and solve are two solutions of the same equations from different
    // starts. The solver ends either below its residual bound or when a full Newton step times
    // the residual is below its tolerance; the axle takes both, and the second leaves residuals
    // of 0.05 to 10 N here, several micrometres of wheel travel even on the car's spring: 1e-5
    // there. Between the points the spline's error counts, 2e-4.
    const struct {
        double qComp, qSteer, tol;
    } pts[] = {
        {0, 0, 1e-5},           {2 * dC, 0, 1e-5},          {2 * dC, 2 * dS, 1e-5},
        {-3 * dC, -1 * dS, 1e-5}, {5 * dC, -4 * dS, 1e-5},  {2.5 * dC, 1.5 * dS, 2e-4},
        {-4.5 * dC, 3.5 * dS, 2e-4},
    };
    for (const auto &p : pts) {
        tSuspKnC_IF L{}, R{};
        L.qComp = R.qComp = p.qComp;
        L.qSteer = p.qSteer;
        ASSERT_EQ(McPherson_Calc(m, &L, &R, 0.001), 0) << p.qComp << " " << p.qSteer;
        // the spring is the car's: Hooke's law at the spring length of the solve
        for (int s = 0; s < 2; s++) {
            const tMcPhDamper &d = (s == 0 ? m->L : m->R).Damp;
            EXPECT_NEAR(-d.FrcSpring, Stiffness * (L0 - d.lSpring), 1e-6) << s;
            EXPECT_GT(-d.FrcSpring, 2000.0) << s; // a car's preload, not a stand-in's
        }
        // the multibody model's deviation from the map: toe, camber, wheel travel
        for (const tSuspKnC_IF *s : {&L, &R})
            for (int k : {SuspKin_tz, SuspKin_rx, SuspKin_rz})
                EXPECT_NEAR(s->Com[k], 0.0, p.tol) << p.qComp << " " << p.qSteer << " k" << k;
        EXPECT_NEAR(L.Kin[SuspKin_tz], p.qComp, 0.3 * std::fabs(p.qComp) + 1e-6);
        // steering to the left (positive rack travel) turns both wheels to the left
        if (p.qSteer != 0) {
            EXPECT_GT(L.Kin[SuspKin_rz] * p.qSteer, 0);
            EXPECT_GT(R.Kin[SuspKin_rz] * p.qSteer, 0);
        }
        // the right map at the mirrored travel is the left map mirrored
        const std::vector<double> l = mapAt(m, 0, p.qComp, p.qSteer);
        const std::vector<double> r = mapAt(m, 1, p.qComp, -p.qSteer);
        expectMirrorImage(l, r);
    }
}

TEST_F(McPhersonTest, MapPathUnloadedHasNoComplianceAndRightFollowsLeftRack)
{
    tSuspMBS *m = make();
    ASSERT_NE(m, nullptr);
    double q0[McPherson_nQ];
    for (int i = 0; i < McPherson_nQ; i++) q0[i] = *m->qPtr[i];
    tSuspKnC_IF L{}, R{};
    L.qComp = 0.02;
    R.qComp = -0.01;
    L.qSteer = 0.03;
    R.qSteer = 0.07; // not read: both rods hang on the left record's rack
    ASSERT_EQ(McPherson_Calc(m, &L, &R, 0.0), 0); // dt 0: the maps
    for (int k = 0; k < SuspKin_n; k++) {
        EXPECT_EQ(L.Com[k], 0.0) << k;
        EXPECT_EQ(R.Com[k], 0.0) << k;
    }
    const std::vector<double> r = mapAt(m, 1, -0.01, 0.03);
    for (int k = 0; k < SuspKin_n; k++) EXPECT_FLOAT_EQ(R.Kin[k], r[k]) << k;
    EXPECT_GT(R.Kin[SuspKin_rz], 0.1); // the right wheel is steered by the left travel
    // the map path leaves the axle's state alone; a requested model check takes it in Dyn mode
    for (int i = 0; i < McPherson_nQ; i++) EXPECT_EQ(*m->qPtr[i], q0[i]) << i;
    const unsigned char mc = AppStartInfo.ModelCheck;
    AppStartInfo.ModelCheck = 1;
    tSuspKnC_IF L1 = L, R1 = R;
    memset(L1.Kin, 0, sizeof L1.Kin);
    memset(R1.Com, 0, sizeof R1.Com);
    memset(L1.Com, 0, sizeof L1.Com);
    const int rc = McPherson_Calc(m, &L1, &R1, 0.001);
    AppStartInfo.ModelCheck = mc;
    ASSERT_EQ(rc, 0);
    for (int i = 0; i < McPherson_nQ; i++) EXPECT_EQ(*m->qPtr[i], q0[i]) << i;
    for (int k = 0; k < SuspKin_n; k++) EXPECT_EQ(L1.Kin[k], L.Kin[k]) << k;
    // a lateral load on the left carrier moves it sideways, and the right one a little
    tSuspKnC_IF L2{}, R2{};
    L2.Frc2WC[1] = 2000;
    m->CalcMode = SuspMBS_CalcMap;
    ASSERT_EQ(McPherson_Calc(m, &L2, &R2, 0.001), 0);
    EXPECT_GT(std::fabs(L2.Com[SuspKin_ty]), 1e-5);
    EXPECT_GT(std::fabs(L2.Com[SuspKin_ty]), std::fabs(R2.Com[SuspKin_ty]));
}

TEST_F(McPhersonTest, SubStepsAndInstancesComputeAlone)
{
    // Three instances of the same data: one cycle of 4 sub-steps of the first equals 4 steps by
    // hand on the second; the third, interleaved with the first under other inputs, changes
    // neither.
    tSuspMBS *a = make(), *b = make(), *c = make();
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    ASSERT_NE(c, nullptr);
    auto inputs = [](tSuspKnC_IF &L, tSuspKnC_IF &R, double k) {
        L = tSuspKnC_IF{};
        R = tSuspKnC_IF{};
        L.qComp = 0.01 * k;
        L.qpComp = 0.1;
        R.qComp = -0.005 * k;
        L.qSteer = 0.002 * k;
        L.Frc2WC[1] = 300 * k;
    };
    expectSubStepsAndInstancesComputeAlone(a, b, c, McPherson_Calc, McPherson_Calc_Step, 4,
                                           McPherson_nQ, inputs);
    // the state moved: the sub-steps integrate
    EXPECT_NE(a->L.WC.t[2], 0.0);
    EXPECT_NE(a->L.WC.t[2], c->L.WC.t[2]);
}

TEST_F(McPhersonTest, JacobianIsTheDesignPositions)
{
    tSuspMBS *m = make();
    ASSERT_NE(m, nullptr);
    std::vector<double> K(m->JacQ_q, m->JacQ_q + McPherson_nQ * McPherson_nQ);
    std::vector<double> D(m->JacQ_qp, m->JacQ_qp + McPherson_nQ * McPherson_nQ);
    tSuspKnC_IF L{}, R{};
    McPherson_Calc_Step(m, &L, &R, 0.0, 1);
    Susp_McPherson_LEIF_MS_Jacobi_Calc(m);
    for (int i = 0; i < McPherson_nQ * McPherson_nQ; i++) {
        EXPECT_EQ(m->JacQ_q[i], K[i]) << i;
        EXPECT_EQ(m->JacQ_qp[i], D[i]) << i;
    }
    // the stiffness reaches the wheel travel
    EXPECT_LT(K[1 * McPherson_nQ + 1], 0.0);
}

TEST_F(McPhersonTest, CalcTakesNoAllocationNorLockOnAnyPath)
{
    if (!lockCountingWorks()) GTEST_SKIP() << "the counting allocation functions are not in use";
    tSuspMBS *m = make();
    ASSERT_NE(m, nullptr);
    expectCalcTakesNoAllocationNorLock(m, McPherson_Calc, 20, 0.0005, 0);
}

TEST_F(McPhersonTest, FailedSolvesAreReportedWithTheirTexts)
{
    // Three rack points: the map's steered points lie 8 cm of rack travel from their rows' first
    // points; those of the compressed rows the linkage cannot take that way. The message names
    // the point and the axle with the residual left.
    const std::string e = expectRefusedEndingWith(
        "Cfg.nSteps_qSteer = 3\n", "1: Calculating mcpherson steer&comp L kinematics (nIter=");
    EXPECT_NE(e.find(" qSteer=-0.08 (axle SuspF, residual "), std::string::npos) << e;
    // what it could not find there, and in which file
    EXPECT_NE(e.find(": no equilibrium of its bodies found there, file '(memory block)'"),
              std::string::npos)
        << e;
    // A static step on an input that is not a number fails in the cycle: -1 and the
    // simulation's message.
    tSuspMBS *m = make();
    ASSERT_NE(m, nullptr);
    expectStaticStepOnNaNFails(m, McPherson_Calc,
                               "2: Calculating mcpherson simulation step failed(nIter=");
}

TEST_F(McPhersonTest, ParameterLogWithTheStartOption)
{
    tSuspMBS *m = makePrinted();
    ASSERT_NE(m, nullptr);
    const std::string log = infoText();
    char line[128];
    snprintf(line, sizeof line, "Vhcl2CarrierL:    %12g %12g %12g m\n", 3.80, 0.75, 0.288);
    snprintf(line + 64, 64, "TireL tz0:      %12g\n", m->Plung[0].tz0);
    expectInLog(log,
                {"McPherson Axle Model Parameters\n",
                 "\n---- Bodies: --------------------------------------\n",
                 "\n---- CoG to Joints: -------------------------------\n", (const char *)line,
                 "\n---- CoG to Forces (xtof): ------------------------\n",
                 "\n---- Bushing: -------------------------------------\n", "WishRR2Vhcl",
                 "\n---- Tire l0/tz0: ------------------------------\n", (const char *)line + 64,
                 "Carrier R GenMass:", "Bench: RegulaFalsi-Calls: ", "OSRate: 4\n\n"});
    expectCarrierCheckAfterTheParameters(log);
}

TEST(McPhersonRegistry, KindServesClass54WithItsSlots)
{
    ASSERT_GE(KnC_Register_McPherson(), 0);
    const tModelClassDesc *d = expectKindServesTheCar("McPherson");
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->DeclQuants, nullptr);
}

} // namespace

// In the run the static solve of "CalcMode = Stat" finds the equilibrium it finds before the
// run, with the car's spring force handed in through the record as the vehicle does. A moving
// wheel and rack and the vehicle's damper force do not move it: an equilibrium has no rates,
// and the damper's speed comes from the change of these very compliances (a vehicle-like damper
// on that change, fed back over many cycles, leaves the carrier where it stands). A braked
// wheel's loads are solved as well. The bound is that of the map test above: 1e-5 m.
TEST_F(McPhersonSprungTest, StaticSolveInTheRunStandsWhereItStandsBefore)
{
    const struct {
        const char *what;
        double fx, fy, my;
    } loads[] = {{"unloaded", 0, 0, 0}, {"braked", -3400, -720, 970}};
    for (const auto &ld : loads) {
        tSuspMBS *m = make();
        ASSERT_NE(m, nullptr);
        m->CalcMode = SuspMBS_CalcStat;
        auto loaded = [&] {
            tSuspKnC_IF L{}, R{};
            L.qComp = R.qComp = 0.02;
            for (tSuspKnC_IF *s : {&L, &R}) {
                s->Frc2WC[0] = ld.fx;
                s->Trq2WC[1] = ld.my;
            }
            L.Frc2WC[1] = ld.fy;
            R.Frc2WC[1] = -ld.fy;
            return std::pair{L, R};
        };
        auto [L0, R0] = loaded();
        ASSERT_EQ(McPherson_Calc(m, &L0, &R0, 0.001), 0) << ld.what;
        const double spring[2] = {-m->L.Damp.FrcSpring, -m->R.Damp.FrcSpring};
        const double tz0[2] = {L0.Kin[SuspKin_tz] + L0.Com[SuspKin_tz],
                               R0.Kin[SuspKin_tz] + R0.Com[SuspKin_tz]};
        setState(SCState_Simulate);
        double lDampOld[2] = {L0.Kin[SuspKin_lDamp] + L0.Com[SuspKin_lDamp],
                              R0.Kin[SuspKin_lDamp] + R0.Com[SuspKin_lDamp]};
        double damp[2] = {500, -500}; // a first kick
        int failed = 0;
        double worst = 0;
        for (int n = 0; n < 200; n++) {
            auto [L, R] = loaded();
            tSuspKnC_IF *sif[2] = {&L, &R};
            for (int s = 0; s < 2; s++) {
                sif[s]->FrcSpring = spring[s];
                sif[s]->FrcDamp = damp[s];
                sif[s]->qpComp = 0.5 * std::sin(0.1 * n); // the wheel moves ...
            }
            L.qpSteer = 0.05; // ... and so does the rack
            L.qppSteer = R.qppSteer = 2;
            failed += McPherson_Calc(m, &L, &R, 0.001) != 0;
            for (int s = 0; s < 2; s++) {
                const double tz = sif[s]->Kin[SuspKin_tz] + sif[s]->Com[SuspKin_tz];
                worst = std::max(worst, std::fabs(tz - tz0[s]));
                const double lDamp = sif[s]->Kin[SuspKin_lDamp] + sif[s]->Com[SuspKin_lDamp];
                damp[s] = 3000 * (lDamp - lDampOld[s]) / 0.001; // the car's damper on that rate
                lDampOld[s] = lDamp;
            }
        }
        setState(SCState_Idle);
        EXPECT_EQ(failed, 0) << ld.what;
        EXPECT_LT(worst, 1e-5) << ld.what;
        EXPECT_GT(std::fabs(tz0[0]), 0.01) << ld.what; // the wheel has travelled
    }
}

// A map range beyond what the linkage reaches is limited there, with one warning naming axle,
// key, wheel and travel; the probe is sharp: a range at the travel it names is in reach, one
// 10 mm beyond it is not.
TEST_F(McPhersonTest, MapRangeBeyondTheLinkagesReachIsLimitedThere)
{
    const auto warnings = [] { return LogCatch::take(LogKind_Warn, true); };
    warnings();
    const std::string Grid = "Cfg.nSteps_qComp = 9\nCfg.nSteps_qSteer = 3\nCfg.qSteer_max = 0.01\n"
                             "Cfg.nSteps_Frc = 3\n";
    const tSuspMBS *m = make(Grid + "Cfg.qComp_max = 0.25\n");
    ASSERT_NE(m, nullptr) << ::testing::PrintToString(errors());
    const double range = m->qComp_max;
    std::vector<std::string> w = warnings();
    ASSERT_EQ(w.size(), 1u) << ::testing::PrintToString(w);
    EXPECT_NE(w[0].find("McPherson model, axle SuspF: the kinematic maps' range Cfg.qComp_max = "
                        "0.25 m lies beyond what the linkage reaches: "),
              std::string::npos)
        << w[0];
    const std::string::size_type at = w[0].find(" wheel ");
    ASSERT_NE(at, std::string::npos) << w[0];
    const double travel = std::atof(w[0].c_str() + at + 7);
    char built[64];
    snprintf(built, sizeof built, "; maps built over +-%g m", range);
    EXPECT_NE(w[0].find(built), std::string::npos) << w[0];
    // the range is the travel reached in whole millimetres, well inside the 0.25 m asked
    EXPECT_NEAR(range, std::floor(travel * 1e3) * 1e-3, 1e-12);
    EXPECT_GT(range, 0.1); // the example's own range is in reach
    EXPECT_LT(range, 0.24);
    const struct {
        double q;
        bool limited;
    } cases[] = {{range, false}, {range + 0.01, true}};
    for (const auto &c : cases) {
        const tSuspMBS *a = make(Grid + "Cfg.qComp_max = " + std::to_string(c.q) + "\n");
        ASSERT_NE(a, nullptr) << c.q << ::testing::PrintToString(errors());
        w = warnings();
        EXPECT_EQ(w.size(), c.limited ? 1u : 0u) << c.q << ::testing::PrintToString(w);
        EXPECT_NEAR(a->qComp_max, c.limited ? range : c.q, c.limited ? 2e-3 : 1e-12) << c.q;
    }
}
