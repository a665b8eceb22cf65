// The four-link multibody axle kind on the example rear axle's data: its keys and the scales
// they take, refused input, the start equilibrium, the maps over own and opposite compression
// against static solves and their mirror image, sub-steps and instances that compute alone.
#include "tests/vehicle/susp/SuspAxle_TestUtil.h"

#include "tests/common/LockCount_TestUtil.h"

#include "core/dict/DataDict.h"
#include "core/num/Bdy.h"
#include "core/rt/Model.h"
#include "vehicle/generated/FourLink_LEIF_MS_IF.h"
#include "vehicle/records/CarModel.h"
#include "vehicle/susp/Susp.h"
#include "vehicle/susp/Susp_FrcElWheel.h"
#include "vehicle/susp/Susp_KnC.h"
#include "vehicle/susp/Susp_KnC_FourLink.h"
#include "vehicle/susp/Susp_KnC_MBSFrame.h"

#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

namespace {

using namespace suspmbs_test;

using namespace suspaxle_test;

const std::string ExampleAxle = exampleAxle("MidSizeCarFourLink_RA");

// A coarse grid for the tests that do not look at the maps: the same equations, fewer solves.
const char *const Coarse =
    "Cfg.nSteps_qComp = 5\nCfg.nSteps_Frc = 3\nCfg.qComp_max = 0.04\nCfg.Frc_max = 2000\n"
    "Cfg.Trq_max = 500\n";

class FourLinkTest : public SuspAxleTest<tSuspFourLink, FourLink_New, FourLink_Delete> {
  protected:
    FourLinkTest() : SuspAxleTest(ExampleAxle, RearAxleNoCarrier) {}
};

std::vector<double> mapAt(const tSuspFourLink *m, int side, double qOwn, double qOpp)
{
    return kinMapAt(m, FourLink_nKinVal, side, qOwn, qOpp);
}

// ---- keys ----

TEST_F(FourLinkTest, KeysTakeTheirDefaultsAndScales)
{
    tSuspFourLink *m = make(std::string(Coarse) +
                            "CarrierL.StaticCamber = 1\nCarrierR.StaticCamber = 1\n"
                            "CarrierL.StaticToe = 60\nCarrierR.StaticToe = 60\n"
                            "StabiBar.mass = 4\nStabiBar.I = 0.2 0.02 0.2\n");
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->dano, 0.6);
    EXPECT_EQ(m->OSRate.OSRate, 3); // absent "OSRate" at 1 ms
    EXPECT_EQ(cfg.DoubleSided, 1);
    EXPECT_EQ(cfg.Use_qCompOpp, 1);
    EXPECT_EQ(cfg.Use_qSteer, 0);
    EXPECT_EQ(cfg.FrcFrame, SuspFrcFrame_Fr1);
    EXPECT_EQ(m->L.WC.StaticCamber, -0.017453292);
    EXPECT_EQ(m->R.WC.StaticCamber, 0.017453292);
    EXPECT_DOUBLE_EQ(m->L.WC.StaticToe, -0.017453292);
    EXPECT_DOUBLE_EQ(m->R.WC.StaticToe, 0.017453292);
    for (const tFLHalf *h : {&m->L, &m->R}) {
        EXPECT_EQ(h->StbBar.Bdy.mass, 2.0);
        EXPECT_EQ(h->StbBar.Bdy.I[0][0], 0.1);
        EXPECT_EQ(h->StbBar.Bdy.I[1][1], 0.01);
        EXPECT_EQ(h->StbBar.Bdy.I[2][2], 0.1);
    }
    EXPECT_EQ(m->Side[0].Wheel.mass, 18.0); // no twin wheel
    const tDDictEntry *os = DDictGetEntry("FourLink.SuspR.OSRate");
    ASSERT_NE(os, nullptr);
    EXPECT_EQ(DDictGetVar("FourLink.SuspR.OSRate", nullptr, nullptr, nullptr), &m->OSRate.OSRate);
    const tDeclared q[] = {
        {"FourLink.SuspR.WCL.tz", &m->L.WC.t[2], "m"},
        {"FourLink.SuspR.WCR.r_zxy.x", &m->R.WC.r_zxy[0], "rad"},
        {"FourLink.SuspR.WishLowL.Bush2Vhcl.Frc.z", &m->L.WishLow.Bush2Vhcl.Frc[2], "N"},
        {"FourLink.SuspR.StrRodR.rv_zxy.y", &m->R.StrRod.rv_zxy[1], "rad/s"},
        {"FourLink.SuspR.TrlArmL.Trq2WC_z", &m->L.TrlArm.Trq2WC[2], "Nm"},
        {"FourLink.SuspR.TrlArmR.r_z", &m->R.TrlArm.r_z, "rad"},
        {"FourLink.SuspR.StabiBar.Trq_y", &m->Trq_y, "Nm"},
        {"FourLink.SuspR.StbBarR.ra_y", &m->R.StbBar.ra_y, "rad/s^2"},
        {"FourLink.SuspR.StbLinkL.r_yx.y", &m->L.StbLink.r_yx[1], "rad"},
        {"FourLink.SuspR.PlungR.Frc2Wheel", &m->Plung[1].Frc, "N"},
    };
    expectDeclared(q);
    // "dano" as given; products of inertia of the bar stay whole in each half
    tSuspFourLink *d = make(std::string(Coarse) + "dano = 0.5\n" +
                            "StabiBar.mass = 4\nStabiBar.I = 0.2 0.02 0.2 0.01 0.02 0.03\n");
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->dano, 0.5);
    tBdy whole{};
    ASSERT_EQ(iGetBdyWoP(info("StabiBar.mass = 4\nStabiBar.I = 0.2 0.02 0.2 0.01 0.02 0.03\n"),
                         "StabiBar", &whole),
              0);
    for (const tFLHalf *h : {&d->L, &d->R})
        for (int i = 0; i < 3; i++)
            for (int j = 0; j < 3; j++)
                EXPECT_EQ(h->StbBar.Bdy.I[i][j], i == j ? 0.5 * whole.I[i][i] : whole.I[i][j])
                    << i << j;
    EXPECT_NE(whole.I[0][1], 0.0);
}

TEST_F(FourLinkTest, ATwinWheelCountsOnlyWithMass)
{
    tBdy noTwin = body(0, 1.05, 0.9, 0.2952, 0, 0, 0);
    tBdy twin = body(12, 1.05, 0.9, 0.2952, 0.3, 0.5, 0.3);
    cfg.TwinWheelBdy = &noTwin;
    cfg.TwinWheelBdyOpp = &twin;
    tSuspFourLink *m = make(Coarse);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->Side[0].Wheel.mass, 18.0);
    EXPECT_EQ(m->Side[0].Wheel.pos[1], 0.775);
    EXPECT_EQ(m->Side[1].Wheel.mass, 30.0);
    // the pair's centre of mass: 18 kg at -0.775 and 12 kg at 0.9
    EXPECT_NEAR(m->Side[1].Wheel.pos[1], (18 * -0.775 + 12 * 0.9) / 30, 1e-12);
}

// ---- refused input ----

TEST_F(FourLinkTest, ALowerWishboneWithoutTorsionalStiffnessIsRefusedWhenLoaded)
{
    const char *soft = "WishLowL.Bush2Vhcl.cT = 60 0.5 60\n";
    const struct {
        int spring, damper, link;
        bool refused;
    } cases[] = {{0, 1, 1, true}, {1, 0, 1, true}, {1, 1, 0, true}, {1, 1, 1, false}};
    for (const auto &c : cases) {
        char sw[160];
        snprintf(sw, sizeof sw,
                 "Vehicle.SpringFrcOnWC = %d\nVehicle.DamperFrcOnWC = %d\n"
                 "StabiLink.BushFrcOnWC = %d\n",
                 c.spring, c.damper, c.link);
        tSuspFourLink *m = make(std::string(Coarse) + soft + sw);
        const std::vector<std::string> e = errors();
        if (c.refused) {
            EXPECT_EQ(m, nullptr) << sw;
            ASSERT_EQ(e.size(), 1u) << sw;
            EXPECT_NE(e[0].find("FourLink MBS Model: Rotational stiffness of the bushing "
                                "'WishLow.Bush2Vhcl' y-axis must have an important value"),
                      std::string::npos)
                << e[0];
        } else {
            EXPECT_NE(m, nullptr) << sw;
            EXPECT_TRUE(e.empty()) << sw;
        }
    }
}

TEST_F(FourLinkTest, AMissingKeyRefusesTheAxle)
{
    // The pivot spring and a bushing key are counted by their readers; a missing body or table
    // ends New at once. Delete frees what was read (the sanitizer build sees any leak).
    for (const char *key : {"TrailArmL.cT", "TrailArmR.kT", "SteerRodR.Bush2Vhcl.pos",
                            "StabiLinkR.mass", "CarrierL.Joint2TrailArm.pos", "SpringR.I"}) {
        expectRefusedNaming(std::string(Coarse) + key + " -\n", key);
    }
    FourLink_Delete(nullptr);
}

// What a value alone shows wrong is refused as it is read, naming its key, its value and the
// file: a number that is none, a hardpoint metres off the axle, two points that coincide where a
// link or a line needs two, a stiffness below 0, a body's mass below 0.
TEST_F(FourLinkTest, ValuesWrongByThemselvesAreRefusedByKey)
{
    expectRefusals(
        {
            {"TrailArmL.cT = -200\n",
             "The pivot's torsion stiffness must not be negative ('-200'), key 'TrailArmL.cT', "
             "file '(memory block)'"},
            {"TrailArmR.kT = nan\n", "Value 'nan' holds a number that is not finite, key "
                                     "'TrailArmR.kT'"},
            {"CarrierR.Joint2TrailArm.pos = 1.05 -0.74 -2.25\n",
             "Value '1.05 -0.74 -2.25' lies 2.55 m from the nearer wheel centre (1.05 -0.775 "
             "0.2952), beyond the 2 m an axle's points reach, key 'CarrierR.Joint2TrailArm.pos'"},
            {"StabiBarL.Joint2StLink.pos = 1.35 0.45 0.22\n",
             "FourLink model: body 'StabiBarL' has no length: its points "
             "'Vehicle.Joint2StBarL.pos' and this one lie 0 mm apart, key "
             "'StabiBarL.Joint2StLink.pos'"},
            // the wishbones' joints together: nothing holds the carrier's camber
            {"CarrierL.Joint2WishUpp.pos = 1.05 0.72 0.14\n",
             "FourLink model: the steering axis of carrier 'CarrierL' has no length: its points "
             "'CarrierL.Joint2WishLow.pos' and this one lie 0 mm apart, key "
             "'CarrierL.Joint2WishUpp.pos'"},
            // the toe link on the upper joint: no arm to hold the toe by
            {"CarrierR.Joint2StrRod.pos = 1.02 -0.7 0.45\n",
             "FourLink model: the upper steering arm of carrier 'CarrierR' has no length: its "
             "points 'CarrierR.Joint2WishUpp.pos' and this one lie 0 mm apart, key "
             "'CarrierR.Joint2StrRod.pos'"},
            {"SpringFrcR_Low.pos = 1.05 -0.69 0.3616\n",
             "FourLink model: the spring's line has no length: its points 'SpringFrcR_Low.pos' "
             "and this one lie 0 mm apart, key 'SpringFrcR_Upp.pos'"},
            {"WishUppL.I = 0.012 0.002 nan\n",
             "Value '0.012 0.002 nan' holds a number that is not finite, key 'WishUppL.I'"},
            {"DamperL.mass = -2\n",
             "body 'DamperL' must not have a negative mass ('-2'), key 'DamperL.mass'"},
            {"CarrierL.StaticCamber = -inf\n",
             "Value '-inf' is no number, key 'CarrierL.StaticCamber'"},
        },
        Coarse);
}

TEST_F(FourLinkTest, AMasslessBodyIsRefusedByName)
{
    // A body with neither mass nor inertia leaves its coordinates without a pivot: that side's
    // accelerations would all turn NaN in the first sub-step. Either side, refused as it is
    // read, by its key.
    for (const char *body : {"StabiLinkR", "TrailArmR", "WishUppL", "SteerRodL"}) {
        const std::string b = body;
        EXPECT_EQ(make(std::string(Coarse) + b + ".mass = 0\n" + b + ".I = 0 0 0\n"), nullptr)
            << body;
        const std::vector<std::string> e = errors();
        ASSERT_EQ(e.size(), 1u) << body;
        EXPECT_EQ(e[0], "1: body '" + b + "' must have a positive mass ('0'), key '" + b +
                            ".mass', file '(memory block)'");
    }
}

// A travel written in millimetres where metres are meant (5 m) asks the maps for more than the
// links reach: the range is limited to the reach, with the warning that names it, and the maps
// are built over it.
TEST_F(FourLinkTest, AMapRangeBeyondTheLinksReachIsLimitedToIt)
{
    const tSuspFourLink *m = make("Cfg.nSteps_qComp = 3\nCfg.qComp_max = 5\nCfg.nSteps_Frc = 3\n");
    ASSERT_NE(m, nullptr) << ::testing::PrintToString(errors());
    const std::vector<std::string> w = LogCatch::take(LogKind_Warn, true);
    ASSERT_EQ(w.size(), 1u) << ::testing::PrintToString(w);
    EXPECT_NE(w[0].find("FourLink model, axle SuspR: the kinematic maps' range Cfg.qComp_max = "
                        "5 m lies beyond what the linkage reaches: "),
              std::string::npos)
        << w[0];
    char built[64];
    snprintf(built, sizeof built, "; maps built over +-%g m", m->qComp_max);
    EXPECT_NE(w[0].find(built), std::string::npos) << w[0];
    EXPECT_GT(m->qComp_max, 0.1); // the example's own range is in reach
    EXPECT_LT(m->qComp_max, 0.5);
}

TEST_F(FourLinkTest, AMapGridTooLargeToHoldIsRefused)
{
    // 9001 x 9001 points of all map values would exceed what one table can hold and take
    // hours of solves: the count is refused at its key before any table or solve.
    EXPECT_EQ(make("Cfg.nSteps_qComp = 9001\n"), nullptr);
    const std::vector<std::string> e = errors();
    ASSERT_EQ(e.size(), 1u);
    EXPECT_NE(e[0].find("Value '9001' is out of range (3 .. 101), key 'Cfg.nSteps_qComp'"),
              std::string::npos)
        << e[0];
}

// ---- the start equilibrium ----

TEST_F(FourLinkTest, DesignPositionIsTheStartEquilibrium)
{
    tSuspFourLink *m = make(Coarse);
    ASSERT_NE(m, nullptr);
    tSuspKnC_IF L, R;
    expectRestsAtTheDesignPosition(m, FourLink_nQ, FourLink_Calc_Step, L, R);
    // every acceleration finite, and the tires carry at least the wheels and carriers, at most
    // every moving part of the axle
    EXPECT_EQ(FourLink_AccelFinite(m), 1);
    const double least = 2 * (18 + 15) * BDY_GRAVITY;
    const double most = 2 * (18 + 15 + 3 + 1.5 + 0.9 + 2.5 + 0.3 + 1.3) * BDY_GRAVITY;
    EXPECT_GT(m->Plung[0].Frc + m->Plung[1].Frc, least);
    EXPECT_LT(m->Plung[0].Frc + m->Plung[1].Frc, most);
    EXPECT_NEAR(m->Plung[0].Frc, m->Plung[1].Frc, 1e-6); // mirrored data
    // the design lengths of spring (on the lower wishbone) and damper (on the carrier)
    EXPECT_NEAR(L.Kin[SuspKin_lSpring], 0.22, 1e-9);
    EXPECT_NEAR(L.Kin[SuspKin_lDamp], std::sqrt(0.02 * 0.02 + 0.30 * 0.30), 1e-9);
    EXPECT_EQ(L.Kin[SuspKin_lBuf], L.Kin[SuspKin_lDamp]);
    // the map's zero: no travel, the static camber and toe (-1 deg, 9 arc minutes in)
    const std::vector<double> v = mapAt(m, 0, 0, 0);
    for (int k : {SuspKin_tx, SuspKin_ty, SuspKin_tz, SuspKin_ry}) EXPECT_NEAR(v[k], 0, 1e-6) << k;
    EXPECT_NEAR(v[SuspKin_rx], 0.017453292, 1e-6);
    EXPECT_NEAR(v[SuspKin_rz], -0.017453292 * 9 / 60, 1e-6);
    // the lower-wishbone height of the wheel centre: 0.2952 over a bushing at 0.16
    EXPECT_NEAR(m->Side[0].tz_RefWheel2WishLow, 0.2952 - 0.16, 1e-9);
}

// ---- maps ----

// The walk of a map over (own, opposite) compression on the default grid of 17 x 17 points:
// each half of the rows starts at the design position, so the row of no own compression is
// solved twice and a side takes 306 solves; every point starts from its neighbour's solution
// towards the design position (the row's first point for a row's first negative column, the
// previous row's first point for a row's first point).
struct tWalk {
    using tRec = tSuspFourLink;
    static constexpr int nQ = FourLink_nQ;
};
TEST_F(FourLinkTest, AMapWalkSolvesEachPointFromItsNeighbour)
{
    tSuspFourLink *m = make(Coarse);
    ASSERT_NE(m, nullptr);
    // each solve leaves a coordinate that names its point: 100 i + j
    auto name = [](int i, int j) { return 100.0 * i + j; };
    std::vector<int> seen(17 * 17, 0);
    int nSolves = 0;
    bool fromNeighbour = true;
    const bool done = MBSFrame_WalkGrid<tWalk>(m, 8, 8, [&](int i, int j) {
        nSolves++;
        seen[(i + 8) * 17 + (j + 8)]++;
        // where this solve starts
        double expect;
        if (j > 0 || j < -1)
            expect = name(i, j > 0 ? j - 1 : j + 1);
        else if (j == -1)
            expect = name(i, 0);
        else if (i == 0)
            expect = 0.0; // a half's first point: the design position
        else
            expect = name(i > 0 ? i - 1 : i + 1, 0);
        if (m->refal_x0[0] != expect) fromNeighbour = false;
        *m->qPtr[0] = name(i, j);
        return true;
    });
    EXPECT_TRUE(done);
    EXPECT_EQ(nSolves, 306);
    EXPECT_TRUE(fromNeighbour);
    for (int i = -8; i <= 8; i++)
        for (int j = -8; j <= 8; j++)
            EXPECT_EQ(seen[(i + 8) * 17 + (j + 8)], i == 0 ? 2 : 1) << i << " " << j;
    // a point that fails ends the walk there
    nSolves = 0;
    EXPECT_FALSE(MBSFrame_WalkGrid<tWalk>(m, 8, 8, [&](int, int) { return ++nSolves < 5; }));
    EXPECT_EQ(nSolves, 5);
}

// The axle on the example car's rear springs (its Hookean spring system).
class FourLinkSprungTest : public SuspSprungTest<FourLinkTest> {
  protected:
    static constexpr double Stiffness = 31500; // the rear spring [N/m]
    static constexpr double L0 = 0.3216;       // its force-free length [m]
};

TEST_F(FourLinkSprungTest, MapsOverBothCompressionsAreTheStaticSolvesAndMirrorEachOther)
{
    tSuspFourLink *m = make();
    ASSERT_NE(m, nullptr);
    const double dC = 0.1 / 8; // the default grid's step on both axes
    EXPECT_EQ(m->dqCompOpp, dC);
    m->CalcMode = SuspMBS_CalcStat;
    const struct {
        double qL, qR, tol;
    } pts[] = {
        {0, 0, 3e-5},        {2 * dC, 0, 3e-5},       {2 * dC, -3 * dC, 3e-5},
        {-4 * dC, 5 * dC, 3e-5}, {2.5 * dC, 1.5 * dC, 2e-4}, {-4.5 * dC, -3.5 * dC, 2e-4},
    };
    double slope0L = 0, slope0R = 0; // travel per compression at the design position
    for (const auto &p : pts) {
        tSuspKnC_IF L{}, R{};
        L.qComp = p.qL;
        R.qComp = p.qR;
        ASSERT_EQ(FourLink_Calc(m, &L, &R, 0.001), 0) << p.qL << " " << p.qR;
        for (int s = 0; s < 2; s++) {
            const tFLHalf &h = s == 0 ? m->L : m->R;
            EXPECT_NEAR(h.Spring.Frc, Stiffness * (L0 - h.Spring.l), 1e-6) << s;
            EXPECT_GT(h.Spring.Frc, 1000.0) << s; // a car's preload
        }
        for (const tSuspKnC_IF *s : {&L, &R})
            for (int k : {SuspKin_tz, SuspKin_rx, SuspKin_rz, SuspKin_lSpring})
                EXPECT_NEAR(s->Com[k], 0.0, p.tol) << p.qL << " " << p.qR << " k" << k;
        // each wheel follows its own compression (and the spring shortens by its ratio)
        expectTravelIsTheSlopeIntegrated(L, p.qL, &slope0L);
        expectTravelIsTheSlopeIntegrated(R, p.qR, &slope0R);
        EXPECT_NEAR(L.dqComp[SuspKin_lSpring], -0.8, 0.1);
        // the right map at the swapped compressions is the left map mirrored
        const std::vector<double> l = mapAt(m, 0, p.qL, p.qR);
        const std::vector<double> r = mapAt(m, 1, p.qL, p.qR);
        expectMirrorImage(l, r);
    }
    // the slopes over the opposite compression are written (the stabilizer has no force here:
    // the sides couple only through the bushings' rigid vehicle, a small slope)
    expectOppositeSlopesAreTheMaps(m, FourLink_Calc, FourLink_nKinVal);
}

// The slots by the switches: only the body that carries the lower point or the link bushing
// gets its force, and that force is the line's force along it.
TEST_F(FourLinkSprungTest, ForceSlotsFollowTheirSwitches)
{
    const struct {
        int spring, damper, link;
    } cases[] = {{0, 1, 1}, {1, 0, 0}, {1, 1, 1}};
    for (const auto &c : cases) {
        char sw[160];
        snprintf(sw, sizeof sw,
                 "Vehicle.SpringFrcOnWC = %d\nVehicle.DamperFrcOnWC = %d\n"
                 "StabiLink.BushFrcOnWC = %d\n",
                 c.spring, c.damper, c.link);
        tSuspFourLink *m = make(std::string(Coarse) + sw);
        ASSERT_NE(m, nullptr) << sw;
        // a deflected state with a spring and damper force
        tSuspKnC_IF L{}, R{};
        L.FrcSpring = 3000;
        L.FrcDamp = 200;
        L.FrcBuf = 50;
        *m->qPtr[FL_qWCL_t + 2] = 0.01;
        *m->qPtr[FL_qStbBarL] = 0.02;
        setState(SCState_Simulate);
        FourLink_Calc_Step(m, &L, &R, 0.0, 1);
        setState(SCState_Idle);
        const tFLHalf &h = m->L;
        const double *sOn = c.spring ? h.Spring.Frc2WC : h.Spring.Frc2WishLow;
        const double *sOff = c.spring ? h.Spring.Frc2WishLow : h.Spring.Frc2WC;
        const double *dOn = c.damper ? h.Damper.Frc2WC : h.Damper.Frc2WishLow;
        const double *dOff = c.damper ? h.Damper.Frc2WishLow : h.Damper.Frc2WC;
        for (int i = 0; i < 3; i++) {
            EXPECT_DOUBLE_EQ(sOn[i], -3000 * h.Spring.e[i]) << sw;
            EXPECT_DOUBLE_EQ(dOn[i], -250 * h.Damper.e[i]) << sw;
            EXPECT_EQ(sOff[i], 0.0) << sw;
            EXPECT_EQ(dOff[i], 0.0) << sw;
        }
        // a compressed spring pushes its lower point down
        EXPECT_LT(sOn[2], -2900) << sw;
        const double *lOn = c.link ? h.StLinkBush2WC : h.StLinkBush2WishLow;
        const double *lOff = c.link ? h.StLinkBush2WishLow : h.StLinkBush2WC;
        double n = 0;
        for (int i = 0; i < 3; i++) {
            EXPECT_EQ(lOn[i], h.StbLink.Bush.Frc[i]) << sw;
            n += lOn[i] * lOn[i];
        }
        EXPECT_GT(std::sqrt(n), 10.0) << sw; // the turned bar end loads the link
        for (int i = 0; i < 6; i++) EXPECT_EQ(lOff[i], 0.0) << sw;
        // the pivot torque: cT r_z + kT rv_z about z
        EXPECT_EQ(h.TrlArm.Trq2WC[2], h.TrlArm.cT * h.TrlArm.r_z + h.TrlArm.kT * h.TrlArm.rv_z);
    }
}

// ---- the cycle ----

TEST_F(FourLinkTest, SubStepsAndInstancesComputeAlone)
{
    // One cycle of 3 sub-steps of the first instance equals 3 steps by hand on the second; the
    // third, interleaved with the first under other inputs, changes neither.
    tSuspFourLink *a = make(Coarse), *b = make(Coarse), *c = make(Coarse);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    ASSERT_NE(c, nullptr);
    auto inputs = [](tSuspKnC_IF &L, tSuspKnC_IF &R, double k) {
        L = tSuspKnC_IF{};
        R = tSuspKnC_IF{};
        L.qComp = 0.01 * k;
        L.qpComp = 0.1;
        R.qComp = -0.005 * k;
        L.Frc2WC[1] = 300 * k;
        R.Trq2WC[2] = 20 * k;
    };
    expectSubStepsAndInstancesComputeAlone(a, b, c, FourLink_Calc, FourLink_Calc_Step, 3,
                                           FourLink_nQ, inputs);
    EXPECT_NE(a->L.WC.t[2], 0.0);
    EXPECT_NE(a->L.WC.t[2], c->L.WC.t[2]);
}

// The animation message (id 41, 468 bytes): the wheel index, per side the three switches (the
// links' bushings on the carriers here) and the design geometry from the wheel's centre, the
// file's points by hand; the right side mirrors the left, the bushings' frame angles close it.
TEST_F(FourLinkTest, AnimationMessageCarriesFlagsAndTheDesignGeometry)
{
    tSuspFourLink *m = make(Coarse);
    ASSERT_NE(m, nullptr);
    ASSERT_TRUE(catchesAnimMsg(m, FourLink_AnimPublish, FourLink_CreateAnimMsg, 41, 468));
    EXPECT_EQ(be16(&caught.bytes[2]), 2) << "rear left";
    for (int at : {4, 236}) {
        EXPECT_EQ(caught.bytes[at + 0], 0) << "spring on the lower wishbone";
        EXPECT_EQ(caught.bytes[at + 1], 1) << "damper on the carrier";
        EXPECT_EQ(caught.bytes[at + 2], 1) << "link bushing on the carrier";
        EXPECT_EQ(caught.bytes[at + 3], 0);
    }
    auto val = [&](int side, int k) { return beFloat(&caught.bytes[8 + 232 * side + 4 * k]); };
    // The left side's points of the file, the wheel's centre at (1.05, 0.775, 0.2952).
    const double pts[15][3] = {
        {1.5, 0.72, 0.3},     {1.02, 0.42, 0.47},  {1.05, 0.35, 0.16}, {0.85, 0.38, 0.22},
        {0.98, 0.66, 0.5},    {1.05, 0.69, 0.3616}, {1.35, 0.45, 0.22}, {1.05, 0.74, 0.25},
        {1.02, 0.7, 0.45},    {1.05, 0.72, 0.14},  {0.85, 0.72, 0.22}, {0.98, 0.68, 0.2},
        {1.05, 0.69, 0.1416}, {1.1, 0.66, 0.38},   {1.1, 0.62, 0.22}};
    const double W[3] = {1.05, 0.775, 0.2952};
    for (int p = 0; p < 15; p++) {
        for (int i = 0; i < 3; i++) EXPECT_NEAR(val(0, 3 * p + i), pts[p][i] - W[i], 1e-6) << p;
        EXPECT_FLOAT_EQ(val(1, 3 * p), val(0, 3 * p)) << p;
        EXPECT_NEAR(val(1, 3 * p + 1), -val(0, 3 * p + 1), 1e-6) << p;
        EXPECT_FLOAT_EQ(val(1, 3 * p + 2), val(0, 3 * p + 2)) << p;
    }
    // The angles of the trailing arm's, the wishbones' and the toe link's bushings, x, y, z.
    const tBushing *b[4] = {&m->R.TrlArm.Bush2Vhcl, &m->R.WishUpp.Bush2Vhcl,
                            &m->R.WishLow.Bush2Vhcl, &m->R.StrRod.Bush2Vhcl};
    for (int j = 0; j < 4; j++) {
        double ang[3];
        MBSFrame_FrameAngles(b[j]->TrFrBush2Bdy, ang);
        for (int i = 0; i < 3; i++) EXPECT_FLOAT_EQ(val(1, 45 + 3 * j + i), float(ang[i])) << j;
    }
    EXPECT_EQ(FourLink_CreateAnimMsg(m), -1) << "without a publisher nothing goes out";
}

TEST_F(FourLinkTest, ACycleTakesNoAllocationNorLock)
{
    if (!lockCountingWorks()) GTEST_SKIP() << "the counting allocation functions are not in use";
    tSuspFourLink *m = make(Coarse);
    ASSERT_NE(m, nullptr);
    // the sub-steps and the maps in the run, the static solves before it, each over a bounce
    // under load
    expectBounceTakesNoAllocationNorLock(m, FourLink_Calc);
}

TEST_F(FourLinkTest, RegisteredForClass54)
{
    Model_Init();
    ASSERT_EQ(KnC_Register_FourLink(), 0);
    const tModelClassDesc *d = Model_Lookup(ModelClass_SuspKnC, "FourLink");
    ASSERT_NE(d, nullptr);
    EXPECT_NE(d->New, nullptr);
    EXPECT_NE(d->Calc, nullptr);
    EXPECT_NE(d->Delete, nullptr);
    Model_Cleanup();
}

} // namespace
