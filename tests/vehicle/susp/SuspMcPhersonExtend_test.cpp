// The subframe McPherson axle kind on the example axle's data: the configuration and modes it
// states, refused input and the faults it mends, the start equilibrium with its shared bushing
// offsets, the subframe angles left free, the maps against static solves and their mirror image,
// the sub-steps of a cycle, the bushing Jacobian that keeps the default sub-steps stable and
// stays per instance, quantities, animation message and the registry.
#include "tests/vehicle/susp/SuspAxle_TestUtil.h"

#include "tests/common/LockCount_TestUtil.h"

#include "core/dict/DataDict.h"
#include "core/rt/Model.h"
#include "vehicle/records/CarModel.h"
#include "vehicle/susp/Susp_FrcElWheel.h"
#include "vehicle/generated/McPhersonExtend_LEIF_MS_IF.h"
#include "vehicle/susp/Susp.h"
#include "vehicle/susp/Susp_KnC.h"
#include "vehicle/susp/Susp_KnC_MBSFrame.h"
#include "vehicle/susp/Susp_KnC_McPhersonExtend.h"
#include "vehicle/susp/Susp_KnC_SubframeAxle.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <sstream>

namespace {

using namespace suspaxle_test;

const std::string ExampleAxle = exampleAxle("MidSizeCarMcPhersonSubframe_FA");

// A small map grid over a smaller range, so that each continuation step of the map solves
// stays short (3 cm of travel, 2 cm of rack): the tests need few points, not the whole range.
const char *const SmallGrid = "Cfg.nSteps_qSteer = 5\nCfg.nSteps_qComp = 5\nCfg.nSteps_Frc = 3\n"
                              "Cfg.qComp_max = 0.06\nCfg.qSteer_max = 0.04\n";

class McPhExtTest
    : public SuspAxleTest<tSuspMcPhExt, McPhersonExtend_New, McPhersonExtend_Delete> {
  protected:
    McPhExtTest() : SuspAxleTest(ExampleAxle, FrontAxle) {}
    tSuspMcPhExt *make(const std::string &extra = SmallGrid) { return makeFrom(edited(extra)); }
};

// ---- configuration, modes and refused input ----

TEST_F(McPhExtTest, NewStatesTheConfigurationAndReadsTheModes)
{
    cfg.DoubleSided = 0;
    cfg.FrcFrame = SuspFrcFrame_Fr2;
    // without the key (the example has none) the kind's default
    tSuspMcPhExt *m = makeFrom(without(edited(SmallGrid), "OSRate"));
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(cfg.DoubleSided, 1);
    EXPECT_EQ(cfg.FrcFrame, SuspFrcFrame_Fr1);
    EXPECT_EQ(cfg.Use_qSteer, 1);
    EXPECT_EQ(m->CalcMode, SuspMBS_CalcDyn);
    EXPECT_EQ(m->Integrator, SuspMBS_IntegLEIF);
    EXPECT_EQ(m->dano, 1.0);
    // 2 sub-steps per ms unless "OSRate" says otherwise: two of 0.5 ms in a 1 ms cycle, one in a
    // cycle of 0.5 ms
    EXPECT_EQ(m->OSRate.OSRate, SubframeAxle_OSRateDefault);
    EXPECT_EQ(m->OSRate.OSRate, 2);
    SimCore.DeltaT = 0.0005;
    tSuspMcPhExt *h = makeFrom(without(edited(std::string(SmallGrid) + "CalcMode = Map\n"), "OSRate"));
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->OSRate.OSRate, 1);
    EXPECT_EQ(h->CalcMode, SuspMBS_CalcMap);
    SimCore.DeltaT = 0.001;
    tSuspMcPhExt *r = make(std::string(SmallGrid) + "OSRate = 5\nRefPointInputSystem = 0.01 0 0.005\n");
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->OSRate.OSRate, 5);
    EXPECT_DOUBLE_EQ(r->Side[0].Wheel.pos[0], 3.81);
    EXPECT_DOUBLE_EQ(r->Side[1].Wheel.pos[2], 0.293);
}

// The axle is built once, from the left wheel's (even) suspension number: the right wheel's
// number is refused instead of giving a record the cycle would read as an axle.
TEST_F(McPhExtTest, ARightWheelsSuspensionIsRefused)
{
    cfg.SuspNo = 1;
    EXPECT_EQ(make(), nullptr);
    const std::vector<std::string> e = errors();
    ASSERT_EQ(e.size(), 1u);
    EXPECT_NE(e[0].find("McPhersonExtend model, Suspension module 1"), std::string::npos) << e[0];
    EXPECT_EQ(cfg.DoubleSided, 1); // the configuration is stated all the same
    EXPECT_EQ(cfg.Use_qSteer, 1);
}

TEST_F(McPhExtTest, RefusedInputNamesItsCause)
{
    const struct {
        const char *extra;
        const char *message;
    } cases[] = {
        {"Integrator = MV\n", "Integrator MV is not supported for McPhersonExtend model"},
        // a count below 3 has no step, an even one leaves the grid's last cell unset
        {"Cfg.nSteps_qComp = 16\n", "a map's step count must be odd ('16')"},
        {"Cfg.nSteps_Frc = 1\n", "Value '1' is out of range (3 .. 101), key 'Cfg.nSteps_Frc'"},
        {"Cfg.nSteps_qCompC = 2\n", "Value '2' is out of range (3 .. 101), key 'Cfg.nSteps_qCompC'"},
        // coinciding damper force points give the damper no axis
        {"DamperFrcL_Upp.pos = 3.795 0.67 0.42\n",
         "the damper's line has no length: its points 'DamperFrcL_Low.pos' and this one lie 0 mm "
         "apart, key 'DamperFrcL_Upp.pos'"},
        {"DamperFrcR_Low.pos = 3.765 -0.58 0.72\n",
         "the damper's line has no length: its points 'DamperFrcR_Low.pos' and this one lie 0 mm "
         "apart, key 'DamperFrcR_Upp.pos'"},
    };
    for (const auto &c : cases) expectRefusedNaming(std::string(SmallGrid) + c.extra, c.message);
}

// What a value alone shows wrong in the subframe's keys is refused as it is read, naming key,
// value and file (the McPherson's own keys are the base kind's table).
TEST_F(McPhExtTest, ValuesWrongByThemselvesAreRefusedByKey)
{
    expectRefusals(
        {
            {"Subframe.BushFL2Vhcl.pos = 3.95 0.40 nan\n",
             "Value '3.95 0.40 nan' holds a number that is not finite, key "
             "'Subframe.BushFL2Vhcl.pos', file '(memory block)'"},
            {"Subframe.Joint2StBarR.pos = 3.95 -4.45 0.25\n",
             "Value '3.95 -4.45 0.25' lies 3.67 m from the nearer wheel centre (3.8 -0.78 0.288), "
             "beyond the 2 m an axle's points reach, key 'Subframe.Joint2StBarR.pos'"},
            {"StabiBarR.Joint2StLink.pos = 3.95 -0.45 0.25\n",
             "McPherson model: body 'StabiBarR' has no length: its points "
             "'Subframe.Joint2StBarR.pos' and this one lie 0 mm apart, key "
             "'StabiBarR.Joint2StLink.pos'"},
            // the steering box on one point turns freely about it
            {"Subframe.BushR2StrBox.pos = 3.98 0.25 0.22\n"
             "Subframe.BushR2StrBox.pntaxis = 4.08 0.25 0.22\n"
             "Subframe.BushR2StrBox.pntplane = 3.98 0.35 0.22\n",
             "McPhersonExtend model: the line between the mounts of body 'SteerBox' has no length: "
             "its points 'Subframe.BushL2StrBox.pos' and this one lie 0 mm apart, key "
             "'Subframe.BushR2StrBox.pos'"},
            {"Subframe.mass = 0\n",
             "body 'Subframe' must have a positive mass ('0'), key 'Subframe.mass'"},
            {"SteerBox.I = 0.12 -0.005 0.12\n",
             "body 'SteerBox' must have a positive inertia about each of its axes ('0.12 -0.005 "
             "0.12'), key 'SteerBox.I'"},
            {"Subframe.BushRR2Vhcl.k = 800 800 -800\n",
             "Bushing damping must not be negative ('800 800 -800'), key 'Subframe.BushRR2Vhcl.k'"},
        },
        SmallGrid);
}

// A car spring whose force-free length is still to be found by the vehicle's start condition
// cannot give the start solution its force.
TEST_F(McPhExtTest, ASpringWaitingForItsLengthIsRefused)
{
    tSusp_FrcElWheel W[4] = {};
    car.nWheels = 4;
    for (int j = 0; j < 4; j++) {
        car.SuspMod[j].FrcEl.Wheel = &W[j];
        car.SuspMod[j].FrcEl.Spring.SpringStartCond = 1;
    }
    EXPECT_EQ(make(), nullptr);
    CarModel_Clear();
    const std::vector<std::string> e = errors();
    ASSERT_EQ(e.size(), 1u);
    EXPECT_EQ(e[0], "1: McPhersonExtend model, Suspension module 0: For Hookean Spring model "
                    "Spring length l0 must be initialized. For other spring models start "
                    "condition calculation of internal parameter needs to be disabled.");
}

TEST_F(McPhExtTest, AMissingBodyOrTableEndsNewAfterWhatExistsIsFreed)
{
    // Keys late in the file leave bushings and bodies read before them: Delete frees what
    // exists (the sanitizer build sees a leak).
    for (const char *key : {"StabiLinkR.mass", "Subframe.Joint2StBarR.pos", "SteerBox.I",
                            "Subframe.BushRR2Vhcl.k", "SteerRodR.Bush2StrRack.pos"}) {
        const std::string text = edited(SmallGrid);
        ASSERT_NE(without(text, key), text) << key;
        EXPECT_EQ(makeFrom(without(text, key)), nullptr) << key;
        EXPECT_FALSE(errors().empty()) << key;
    }
    McPhersonExtend_Delete(nullptr);
}

// ---- start equilibrium ----

// A bushing's rest offset back in its first body's axes, where the start solution sets it.
void restOffset(const tBushing &b, double out[3])
{
    for (int i = 0; i < 3; i++) {
        out[i] = 0;
        for (int k = 0; k < 3; k++) out[i] += b.TrFrBush2Bdy[i][k] * b.l0[k];
    }
}

TEST_F(McPhExtTest, DesignPositionIsTheStartEquilibrium)
{
    tSuspMcPhExt *m = make();
    ASSERT_NE(m, nullptr);
    // every coordinate at rest, the subframe's yaw and roll too (the data are mirrored)
    expectRestsAtTheDesignPosition(m, McPhersonExtend_nQ, McPhersonExtend_Calc_Step);
    // At rest the axle's weight goes to the ground through the tires and to the body through
    // the top mounts and the subframe's four mounts: the forces from outside balance gravity.
    // Wheels, carriers, dampers, wishbones, subframe, box, rack, rods, bar, links:
    const double mass = 2 * 18 + 2 * 21.65 + 2 * 2.5 + 2 * 4.5 + 20 + 4.0 + 3.0 + 2 * 0.8 + 3.2 +
                        2 * 0.3;
    double sum[3] = {0, 0, m->Plung[0].Frc + m->Plung[1].Frc - mass * BDY_GRAVITY};
    for (const tBushing *b : {&m->L.BushTop, &m->R.BushTop}) // the axle is their second end
        for (int i = 0; i < 3; i++) sum[i] += b->Frc_0[i];
    for (const tBushing *b : {&m->L.BushSubF, &m->L.BushSubR, &m->R.BushSubF, &m->R.BushSubR})
        for (int i = 0; i < 3; i++) sum[i] -= b->Frc_0[i]; // the body is their second end
    for (int i = 0; i < 3; i++) EXPECT_NEAR(sum[i], 0.0, 0.05) << i;
    // the subframe hangs on its mounts: they carry at least its own weight
    double mounts = 0;
    for (const tBushing *b : {&m->L.BushSubF, &m->L.BushSubR, &m->R.BushSubF, &m->R.BushSubR})
        mounts -= b->Frc_0[2];
    EXPECT_GT(mounts, 20 * BDY_GRAVITY);
    // both plungers alike
    EXPECT_NEAR(m->Plung[0].tz0, m->Plung[1].tz0, 1e-9);
    EXPECT_NEAR(m->Plung[0].Frc, m->Plung[1].Frc, 1e-6);
    // The unknowns shared by several bushings: x of a wishbone's two bushings, y of the box's
    // two, x and y of the four mounts, z of the front and of the rear pair.
    double a[3], b[3];
    const struct {
        const tBushing *p, *q;
        int comp;
    } shared[] = {
        {&m->L.BushWishF, &m->L.BushWishR, 0}, {&m->R.BushWishF, &m->R.BushWishR, 0},
        {&m->L.BushStrBox, &m->R.BushStrBox, 1}, {&m->L.BushSubF, &m->R.BushSubR, 0},
        {&m->L.BushSubR, &m->R.BushSubF, 0},   {&m->L.BushSubF, &m->R.BushSubR, 1},
        {&m->L.BushSubF, &m->L.BushSubR, 1},   {&m->L.BushSubF, &m->R.BushSubF, 2},
        {&m->L.BushSubR, &m->R.BushSubR, 2},
    };
    for (const auto &s : shared) {
        restOffset(*s.p, a);
        restOffset(*s.q, b);
        EXPECT_DOUBLE_EQ(a[s.comp], b[s.comp]) << s.comp;
    }
    // the mounts are preloaded by what hangs on them, front and rear apart
    restOffset(m->L.BushSubF, a);
    restOffset(m->L.BushSubR, b);
    EXPECT_NE(a[2], 0.0);
    EXPECT_NE(a[2], b[2]);
}

// The start solution holds no yaw and no roll of the subframe; when they are left unbalanced a
// warning names them.
TEST_F(McPhExtTest, UnbalancedSubframeAnglesAreWarnedAbout)
{
    const struct {
        double yaw, roll;
        int warned;
        const char *names;
    } cases[] = {
        {0, 0, 0, ""},
        {1e-7, -1e-7, 0, ""}, // within the solve's tolerance
        {2e-3, 0, 1, "yaw"},
        {0, -0.5, 1, "roll"},
        {NAN, 3, 2, "yaw roll"},
    };
    LogDefineWarnLimit(EC_Init, 20, -1); // more warnings than a run gives in one window
    for (const auto &c : cases) {
        EXPECT_EQ(SubframeAxle_CheckUnheldAngles("McPhersonExtend", c.yaw, c.roll), c.warned);
        const std::vector<std::string> w = LogCatch::take(LogKind_Warn, false);
        ASSERT_EQ(w.size(), (size_t)c.warned) << c.names;
        std::istringstream names(c.names);
        std::string n;
        for (size_t k = 0; names >> n; k++) EXPECT_NE(w[k].find(n), std::string::npos) << w[k];
    }
    // the mirrored example holds both
    ASSERT_NE(make(), nullptr);
    EXPECT_EQ(LogCatch::take(LogKind_Warn, false), std::vector<std::string>{});
    // a heavier right carrier loads the subframe on one side: the shared mount offsets cannot
    // hold its roll, and New says so but builds the axle
    tSuspMcPhExt *m = make(std::string(SmallGrid) + "CarrierR.mass = 30\n");
    ASSERT_NE(m, nullptr);
    const std::vector<std::string> w = LogCatch::take(LogKind_Warn, false);
    ASSERT_FALSE(w.empty());
    EXPECT_NE(w.back().find("roll (about x)"), std::string::npos) << w.back();
    LogDefineWarnLimit(EC_Init, 3, -1);
}

// ---- maps and the cycle ----

// The kinematic map's values of a side at (compression, rack travel).
std::vector<double> mapAt(const tSuspMcPhExt *m, int side, double qComp, double qSteer)
{
    std::vector<double> v(22), d1(22), d2(22);
    Car_SpV2DEvalKin(m->Side[side].KinMap, qComp, qSteer, v.data(), d1.data(), d2.data());
    return v;
}

TEST_F(McPhExtTest, MapsAreTheStaticSolvesAndMirrorEachOther)
{
    tSuspMcPhExt *m = make();
    ASSERT_NE(m, nullptr);
    m->CalcMode = SuspMBS_CalcStat;
    const double dC = 0.06 / 2, dS = 0.04 / 2; // the small grid's steps
    // At a grid point map and solve are two solutions of the same equations from different
    // starts (the small grid's spline is too coarse to compare between its points). Each
    // cycle's solve starts from the last: the points go from neighbour to neighbour.
    const struct {
        double qComp, qSteer, tol;
    } pts[] = {
        {0, 0, 1e-5}, {dC, 0, 1e-5}, {dC, -dS, 1e-5}, {0, -dS, 1e-5}, {-dC, 0, 1e-5},
    };
    for (const auto &p : pts) {
        tSuspKnC_IF L{}, R{};
        L.qComp = R.qComp = p.qComp;
        L.qSteer = p.qSteer;
        ASSERT_EQ(McPhersonExtend_Calc(m, &L, &R, 0.001), 0) << p.qComp << " " << p.qSteer;
        for (const tSuspKnC_IF *s : {&L, &R})
            for (int k : {SuspKin_tz, SuspKin_rx, SuspKin_rz})
                EXPECT_NEAR(s->Com[k], 0.0, p.tol) << p.qComp << " " << p.qSteer << " k" << k;
        // the plunger's ground follows the compression: the wheel goes most of the way
        EXPECT_NEAR(L.Kin[SuspKin_tz], p.qComp, 0.3 * std::fabs(p.qComp) + 1e-3);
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
    // the design position is the maps' zero: no travel, the design lengths
    const std::vector<double> v = mapAt(m, 0, 0, 0);
    for (int k = SuspKin_tx; k <= SuspKin_rz; k++) EXPECT_NEAR(v[k], 0.0, 1e-6) << k;
    EXPECT_NEAR(v[SuspKin_lDamp], std::sqrt(0.03 * 0.03 + 0.09 * 0.09 + 0.30 * 0.30), 1e-6);
}

// The grid walk of the maps over this record: every half starts at the design position, so
// the row of zero compression is solved twice, the second time from scratch.
struct tWalkKind {
    using tRec = tSuspMcPhExt;
    static constexpr int nQ = McPhersonExtend_nQ;
};
TEST_F(McPhExtTest, MapWalkSolvesTheZeroRowTwiceFromTheDesignPosition)
{
    tSuspMcPhExt *m = make();
    ASSERT_NE(m, nullptr);
    std::vector<std::pair<int, int>> seen;
    std::vector<double> startNorm;
    MBSFrame_WalkGrid<tWalkKind>(m, 1, 1, [&](int i, int j) {
        seen.push_back({i, j});
        double n = 0;
        for (double x : m->refal_x0) n += std::fabs(x);
        startNorm.push_back(n);
        *m->qPtr[McPhExt_qSubfrm_t + 2] = 0.001 * (i + 2) + 0.0001 * (j + 2); // a "solution"
        return true;
    });
    const std::vector<std::pair<int, int>> want = {{0, 0},  {0, 1},  {0, -1}, {1, 0},
                                                   {1, 1},  {1, -1}, {0, 0},  {0, 1},
                                                   {0, -1}, {-1, 0}, {-1, 1}, {-1, -1}};
    EXPECT_EQ(seen, want);
    EXPECT_EQ(startNorm[0], 0.0);
    EXPECT_GT(startNorm[5], 0.0);
    EXPECT_EQ(startNorm[6], 0.0); // the falling half begins from the design position again
    MBSFrame_ResetCoords<tWalkKind>(m);
}

TEST_F(McPhExtTest, ComplianceSpansItsGridOnlyInMapMode)
{
    // Outside Map mode each compression has only its neighbourhood, +-1 % of the range.
    tSuspMcPhExt *m = make(std::string(SmallGrid) + "Cfg.qCompC_max = 0.05\n");
    ASSERT_NE(m, nullptr);
    tSuspMcPhExt *p = make(std::string(SmallGrid) + "Cfg.qCompC_max = 0.05\nCalcMode = Map\n");
    ASSERT_NE(p, nullptr);
    for (int s = 0; s < 2; s++)
        for (int k = 0; k < 5; k++)
            for (const tLinMap2D *c : {m->Side[s].ComMap[k], m->Side[s].ComMapOpp[k]}) {
                ASSERT_NE(c, nullptr);
                EXPECT_EQ(c->nx1, 3);
                EXPECT_DOUBLE_EQ(c->x1Min, -0.01 * 0.05);
                EXPECT_DOUBLE_EQ(c->x1Max, 0.01 * 0.05);
                EXPECT_EQ(c->nx2, 3);
            }
    const tLinMap2D *c = p->Side[1].ComMapOpp[4];
    EXPECT_EQ(c->nx1, 7); // "Cfg.nSteps_qCompC" of its default
    EXPECT_DOUBLE_EQ(c->x1Min, -0.05);
    EXPECT_DOUBLE_EQ(c->x1Max, 0.05);
    EXPECT_DOUBLE_EQ(p->Side[0].ComMap[0]->x2Max, 7000); // "Cfg.Frc_max"
    EXPECT_DOUBLE_EQ(p->Side[0].ComMap[2]->x2Max, 2000); // "Cfg.Trq_max" for the moments
}

TEST_F(McPhExtTest, MapPathUnloadedHasNoComplianceAndRightFollowsLeftRack)
{
    tSuspMcPhExt *m = make();
    ASSERT_NE(m, nullptr);
    tSuspKnC_IF L{}, R{};
    L.qComp = 0.02;
    R.qComp = -0.01;
    L.qSteer = 0.03;
    R.qSteer = 0.07; // not read: both rods hang on the left record's rack
    ASSERT_EQ(McPhersonExtend_Calc(m, &L, &R, 0.0), 0); // dt 0: the maps
    for (int k = 0; k < SuspKin_n; k++) {
        EXPECT_EQ(L.Com[k], 0.0) << k;
        EXPECT_EQ(R.Com[k], 0.0) << k;
    }
    const std::vector<double> r = mapAt(m, 1, -0.01, 0.03);
    for (int k = 0; k < SuspKin_n; k++) EXPECT_FLOAT_EQ(R.Kin[k], r[k]) << k;
    EXPECT_GT(R.Kin[SuspKin_rz], 0.1); // the right wheel is steered by the left travel
    for (int i = 0; i < McPhersonExtend_nQ; i++) EXPECT_EQ(*m->qPtr[i], 0.0) << i;
    // a lateral load on the left carrier moves it sideways, and the right one less
    tSuspKnC_IF L2{}, R2{};
    L2.Frc2WC[1] = 2000;
    ASSERT_EQ(McPhersonExtend_Calc(m, &L2, &R2, 0.0), 0);
    EXPECT_GT(std::fabs(L2.Com[SuspKin_ty]), 1e-5);
    EXPECT_GT(std::fabs(L2.Com[SuspKin_ty]), std::fabs(R2.Com[SuspKin_ty]));
}

TEST_F(McPhExtTest, ACycleIsItsSubStepsAndOnlyTheLastWritesKin)
{
    // Two instances of the same data: a cycle of the default 2 sub-steps on the first equals two
    // steps of 0.5 ms by hand on the second; the first of them leaves Kin alone.
    const std::string twoPerMs = std::string(SmallGrid) + "OSRate = 2\n";
    tSuspMcPhExt *a = make(twoPerMs), *b = make(twoPerMs);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    ASSERT_EQ(a->OSRate.OSRate, 2);
    a->Follow.Seeded = 1; // from the design position, as b is stepped
    for (int cyc = 1; cyc <= 4; cyc++) {
        tSuspKnC_IF La{}, Ra{}, Lb{}, Rb{};
        for (tSuspKnC_IF *s : {&La, &Lb}) {
            s->qComp = 0.002 * cyc;
            s->qpComp = 2.0;
            s->qSteer = 0.001 * cyc;
            s->Frc2WC[0] = 200.0 * cyc;
        }
        a->Follow.qAt[0] = La.qComp; // the bodies stand where these compressions put them
        a->Follow.qpAt[0] = La.qpComp;
        ASSERT_EQ(McPhersonExtend_Calc(a, &La, &Ra, 0.001), 0);
        McPhersonExtend_Calc_Step(b, &Lb, &Rb, 0.0005, 0);
        for (int k = 0; k < SuspKin_n; k++) ASSERT_EQ(Lb.Kin[k], 0.0) << k;
        McPhersonExtend_Calc_Step(b, &Lb, &Rb, 0.0005, 1);
        for (int i = 0; i < McPhersonExtend_nQ; i++) {
            ASSERT_EQ(*a->qPtr[i], *b->qPtr[i]) << cyc << " " << i;
            ASSERT_EQ(*a->qpPtr[i], *b->qpPtr[i]) << cyc << " " << i;
        }
        EXPECT_NE(Lb.Kin[SuspKin_tz], 0.0);
    }
    // the state moved: the sub-steps integrate
    EXPECT_NE(a->L.WC.t[2], 0.0);
    EXPECT_NE(a->Subfrm.t[0], 0.0); // the longitudinal load reaches the subframe
}

// The start equilibrium is one of the sub-steps too: left alone, the axle stays at its design
// position; mirrored inputs (both wheels bounced and braked alike) keep it mirrored, the
// subframe moving along x and z only, and the motion stays that of a few millimetres.
TEST_F(McPhExtTest, SubStepsHoldTheRestAndKeepMirroredInputsMirrored)
{
    tSuspMcPhExt *m = make(); // the default 2 sub-steps per ms
    ASSERT_NE(m, nullptr);
    for (int n = 0; n < 200; n++) {
        tSuspKnC_IF L{}, R{};
        ASSERT_EQ(McPhersonExtend_Calc(m, &L, &R, 0.001), 0);
    }
    for (int i = 0; i < McPhersonExtend_nQ; i++) {
        EXPECT_LT(std::fabs(*m->qPtr[i]), 1e-6) << i;
        EXPECT_LT(std::fabs(*m->qpPtr[i]), 1e-5) << i;
    }
    double most = 0;
    for (int n = 0; n < 300; n++) {
        const double t = 0.001 * n, w = 2 * M_PI * 3;
        tSuspKnC_IF L{}, R{};
        L.qComp = R.qComp = 0.02 * std::sin(w * t);
        L.qpComp = R.qpComp = 0.02 * w * std::cos(w * t);
        L.Frc2WC[0] = R.Frc2WC[0] = -2000; // braking
        ASSERT_EQ(McPhersonExtend_Calc(m, &L, &R, 0.001), 0);
        const double y[SuspKin_n] = {1, -1, 1, -1, 1, -1, 1, 1, 1, 1};
        for (int k = 0; k < SuspKin_n; k++) {
            const double l = L.Kin[k] + L.Com[k], r = R.Kin[k] + R.Com[k];
            ASSERT_NEAR(r, y[k] * l, 1e-9 + 1e-6 * std::fabs(l)) << n << " k" << k;
        }
        most = std::max(most, std::fabs(m->Subfrm.t[0]));
    }
    EXPECT_LT(std::fabs(m->Subfrm.t[1]), 1e-9);
    EXPECT_LT(std::fabs(m->Subfrm.r_zyx[0]), 1e-9);
    EXPECT_LT(std::fabs(m->Subfrm.r_zyx[2]), 1e-9);
    EXPECT_GT(most, 1e-5); // the braking load moves the subframe in its mounts
    EXPECT_LT(most, 5e-3);
}

// New leaves the bushing Jacobian of the design position at rest: a step there and the
// Jacobian again give the same cells, and a tabulated top mount enters with its slope there
// (the middle segment), not with that of the compliance maps' last point far out.
TEST_F(McPhExtTest, JacobianIsTheDesignPositions)
{
    const std::string table = "Vehicle.Bush2DampL.c_z:\n\t-0.05 -27500\n\t-0.005 -1000\n"
                              "\t0.005 1000\n\t0.05 27500\n";
    tSuspMcPhExt *m = makeFrom(without(edited(SmallGrid), "Vehicle.Bush2DampL.c_z") + table);
    ASSERT_NE(m, nullptr);
    ASSERT_EQ(m->L.BushTop.Axis[2].UseChar, 1);
    EXPECT_NEAR(m->L.BushTop.Axis[2].Stiff, 2e5, 1.0);
    constexpr int N = McPhersonExtend_nQ;
    const std::vector<double> K(m->JacQ_q, m->JacQ_q + N * N), D(m->JacQ_qp, m->JacQ_qp + N * N);
    tSuspKnC_IF L{}, R{};
    McPhersonExtend_Calc_Step(m, &L, &R, 0.0, 1);
    Susp_McPhersonExtend_LEIF_MS_Jacobi_Calc(m);
    for (int i = 0; i < N * N; i++) {
        EXPECT_EQ(m->JacQ_q[i], K[i]) << i;
        EXPECT_EQ(m->JacQ_qp[i], D[i]) << i;
    }
    // the mounts' stiffness reaches the carrier's travel and the subframe's
    EXPECT_LT(K[McPhExt_qWCL_t * N + McPhExt_qWCL_t], 0.0);
    EXPECT_LT(K[McPhExt_qSubfrm_t * N + McPhExt_qSubfrm_t], 0.0);
}

// At the default two sub-steps per ms, from a displaced state (the left carrier 5 mm up, the
// subframe 2 mm back, the left wishbone turned) the axle's motion dies away within the
// displacement (the carrier has no car spring here, so its slow travel mode lingers); with the
// bushing Jacobian zeroed the same cycles blow up, the instability reported.
TEST_F(McPhExtTest, DefaultSubStepsSettleOnTheJacobianAndDivergeWithout)
{
    for (int withJac = 1; withJac >= 0; withJac--) {
        tSuspMcPhExt *m = make();
        ASSERT_NE(m, nullptr);
        ASSERT_EQ(m->OSRate.OSRate, 2);
        constexpr int N = McPhersonExtend_nQ;
        if (!withJac) {
            std::fill(m->JacQ_q, m->JacQ_q + N * N, 0.0);
            std::fill(m->JacQ_qp, m->JacQ_qp + N * N, 0.0);
        }
        *m->qPtr[McPhExt_qWCL_t + 2] = 0.005;
        *m->qPtr[McPhExt_qSubfrm_t] = -0.002;
        *m->qPtr[McPhExt_qWshbL] = 0.01;
        m->Follow.Seeded = 1; // the sub-steps start from this state, not the inputs' rest
        double early = 0, late = 0;
        for (int n = 0; n < 400; n++) {
            tSuspKnC_IF L{}, R{};
            McPhersonExtend_Calc(m, &L, &R, 0.001);
            double most = 0;
            for (int i = 0; i < N; i++)
                most =
                    std::max(most, std::isfinite(*m->qpPtr[i]) ? std::fabs(*m->qpPtr[i]) : 1e300);
            if (n < 20) early = std::max(early, most);
            if (n >= 380) late = std::max(late, most);
        }
        const std::vector<std::string> e = errors();
        const bool instability = std::any_of(e.begin(), e.end(), [](const std::string &s) {
            return s.rfind("Model instability", 0) == 0;
        });
        if (withJac) {
            EXPECT_FALSE(instability);
            EXPECT_GT(early, 1e-3); // it did move
            EXPECT_LT(late, 1e-3 * early);
            for (int i = 0; i < N; i++) EXPECT_LT(std::fabs(*m->qPtr[i]), 0.005) << i;
        } else {
            EXPECT_TRUE(instability || late > 1e3) << late;
        }
    }
}

// Two axles of different geometry (rear subframe mounts 5 cm further back and wider, stiffer
// front mounts) made one after the other each keep the Jacobian of their own design position,
// and stepped interleaved each moves exactly as it does alone.
TEST_F(McPhExtTest, EachAxleKeepsItsOwnJacobianAndMotion)
{
    const std::string other = std::string(SmallGrid) +
                              "Subframe.BushRL2Vhcl.pos = 3.25 0.44 0.22\n"
                              "Subframe.BushRL2Vhcl.pntaxis = 3.35 0.44 0.22\n"
                              "Subframe.BushRL2Vhcl.pntplane = 3.25 0.54 0.22\n"
                              "Subframe.BushRR2Vhcl.pos = 3.25 -0.44 0.22\n"
                              "Subframe.BushRR2Vhcl.pntaxis = 3.35 -0.44 0.22\n"
                              "Subframe.BushRR2Vhcl.pntplane = 3.25 -0.54 0.22\n"
                              "Subframe.BushFL2Vhcl.c_z = 2.5e6\n"
                              "Subframe.BushFR2Vhcl.c_z = 2.5e6\n";
    constexpr int N = McPhersonExtend_nQ;
    struct tRun {
        std::vector<double> K, D, q;
    };
    auto cycles = [](std::initializer_list<tSuspMcPhExt *> ms, std::vector<tRun> &out) {
        for (int n = 0; n < 60; n++)
            for (tSuspMcPhExt *m : ms) {
                tSuspKnC_IF L{}, R{};
                L.qComp = 0.01 * std::sin(0.1 * n);
                L.qpComp = 1.0 * std::cos(0.1 * n);
                R.qComp = -0.5 * L.qComp;
                L.qSteer = 0.002 * n / 60.0;
                L.Frc2WC[0] = R.Frc2WC[0] = -1500;
                ASSERT_EQ(McPhersonExtend_Calc(m, &L, &R, 0.001), 0);
            }
        for (tSuspMcPhExt *m : ms) {
            tRun r{std::vector<double>(m->JacQ_q, m->JacQ_q + N * N),
                   std::vector<double>(m->JacQ_qp, m->JacQ_qp + N * N),
                   {}};
            for (int i = 0; i < N; i++) r.q.push_back(*m->qPtr[i]);
            out.push_back(r);
        }
    };
    std::vector<tRun> alone, together;
    tSuspMcPhExt *a = make();
    ASSERT_NE(a, nullptr);
    const std::vector<double> Ka(a->JacQ_q, a->JacQ_q + N * N);
    cycles({a}, alone);
    tSuspMcPhExt *b = makeFrom(edited(other));
    ASSERT_NE(b, nullptr);
    cycles({b}, alone);
    tSuspMcPhExt *a2 = make(), *b2 = makeFrom(edited(other)); // b2 the last made
    ASSERT_NE(a2, nullptr);
    ASSERT_NE(b2, nullptr);
    EXPECT_EQ(std::vector<double>(a2->JacQ_q, a2->JacQ_q + N * N), Ka);
    cycles({a2, b2}, together);
    ASSERT_EQ(together.size(), 2u);
    for (int k = 0; k < 2; k++) {
        EXPECT_EQ(together[k].K, alone[k].K) << k;
        EXPECT_EQ(together[k].D, alone[k].D) << k;
        EXPECT_EQ(together[k].q, alone[k].q) << k;
    }
    // The mounts reach the subframe's rows only: its travel's stiffness, and every lever about
    // its reference, which is their centre.
    int differ = 0;
    for (int c = 0; c < N * N; c++) {
        if (alone[0].K[c] == alone[1].K[c]) continue;
        differ++;
        const int row = c / N;
        EXPECT_TRUE((row >= McPhExt_qSubfrm_t && row < McPhExt_qSubfrm_t + 3) ||
                    row >= McPhExt_qSubfrm_r)
            << row << "," << c % N;
    }
    EXPECT_GT(differ, 40);
    double moved = 0;
    for (int i = 0; i < N; i++) moved = std::max(moved, std::fabs(alone[0].q[i] - alone[1].q[i]));
    EXPECT_GT(moved, 1e-6); // and the motion
}

TEST_F(McPhExtTest, CalcTakesNoAllocationNorLockOnAnyPath)
{
    if (!lockCountingWorks()) GTEST_SKIP() << "the counting allocation functions are not in use";
    // the default 2 sub-steps per ms, implicit in the bushings through their Jacobian
    tSuspMcPhExt *m = make();
    ASSERT_NE(m, nullptr);
    expectCalcTakesNoAllocationNorLock(m, McPhersonExtend_Calc, 10, 0.0005, 0);
}

TEST_F(McPhExtTest, FailedSolvesAreReportedWithTheirTexts)
{
    const struct {
        const char *extra;
        const char *message;
    } cases[] = {
        // a mount stiffness that is not a number is refused as it is read, not left to break
        // the start solution
        {"Subframe.BushFL2Vhcl.c_z = nan\n",
         "1: Value 'nan' holds a number that is not finite, key 'Subframe.BushFL2Vhcl.c_z', file "
         "'(memory block)'"},
        // three rack points: the first steered points lie 20 cm of rack travel from the design
        // position, too far for one static solve to reach
        {"Cfg.nSteps_qSteer = 3\nCfg.qSteer_max = 0.2\n",
         "1: Calculating mcpherson steer&comp L kinematics (nIter="},
        // 100 kN on a wheel: beyond what the bushings can hold
        {"Cfg.Frc_max = 1e8\n", "1: Calculating McPhersonExtend Fx compliance (nIter="},
    };
    for (const auto &c : cases)
        expectRefusedEndingWith(std::string(SmallGrid) + c.extra, c.message);
    // A static step on an input that is not a number fails in the cycle.
    tSuspMcPhExt *m = make();
    ASSERT_NE(m, nullptr);
    expectStaticStepOnNaNFails(m, McPhersonExtend_Calc,
                               "2: Calculating mcpherson simulation step failed(nIter=");
}

// ---- quantities, animation message, registry ----

TEST_F(McPhExtTest, ParameterLogWithTheStartOption)
{
    tSuspMcPhExt *m = makePrinted();
    ASSERT_NE(m, nullptr);
    const std::string log = infoText();
    // the subframe's centre of mass is the mean of its four mounts, on y = 0 for mirrored ones
    char sub[128], tz0[64];
    snprintf(sub, sizeof sub, "Vhcl2Sub:         %12g %12g %12g m\n", (3.95 + 3.30) / 2, 0.0,
             (0.20 + 0.22) / 2);
    snprintf(tz0, sizeof tz0, "TireR tz0:      %12g\n", m->Plung[1].tz0);
    expectInLog(log,
                {"McPhersonExtend Axle Model Parameters\n",
                 "\n---- Bodies: --------------------------------------\n",
                 "\n---- CoG to Joints: -------------------------------\n", (const char *)sub,
                 "\n---- CoG to Forces (xtof): ------------------------\n", "WishLow2SubRR:   ",
                 "\n---- Bushing: -------------------------------------\n", "SubR2StrBox",
                 "\n---- Tire l0/tz0: ------------------------------\n", (const char *)tz0,
                 "Carrier R GenMass:", "Bench: RegulaFalsi-Calls: ", "OSRate: 2\n\n"});
    expectCarrierCheckAfterTheParameters(log);
}

TEST_F(McPhExtTest, QuantitiesPointAtTheModel)
{
    tSuspMcPhExt *m = make();
    ASSERT_NE(m, nullptr);
    const tDeclared cases[] = {
        {"McPherson.SuspF.OSRate", &m->OSRate.OSRate, ""},
        {"McPherson.SuspF.WCL.tz", &m->L.WC.t[2], "m"},
        {"McPherson.SuspF.WCR.ra_zxy.y", &m->R.WC.ra_zxy[1], "rad/s^2"},
        {"McPherson.SuspF.DampR.v", &m->R.Damp.v, "m/s"},
        {"McPherson.SuspF.WshbL.BushR2Sub.Frc.z", &m->L.BushWishR.Frc[2], "N"},
        {"McPherson.SuspF.Subfrm.tz", &m->Subfrm.t[2], "m"},
        {"McPherson.SuspF.Subfrm.r_zyx.x", &m->Subfrm.r_zyx[0], "rad"},
        {"McPherson.SuspF.Subfrm.BushRR2Vhcl.Frc.y", &m->R.BushSubR.Frc[1], "N"},
        {"McPherson.SuspF.Subfrm.BushL2StrBox.tx", &m->L.BushStrBox.t[0], "m"},
        {"McPherson.SuspF.StrBox.vy", &m->StrBox.v[1], "m/s"},
        {"McPherson.SuspF.StrBox.r_zx.z", &m->StrBox.r_zx[1], "rad"},
        {"McPherson.SuspF.StrRack.t_y", &m->StrRack.t_y, "m"},
        {"McPherson.SuspF.StrRodR.Bush2StrRack.tx", &m->R.BushStrRod.t[0], "m"},
        {"McPherson.SuspF.StabiBar.Trq_y", &m->Trq_y, "Nm"},
        {"McPherson.SuspF.StbBarR.rv_y", &m->R.StbBar.rv_y, "rad/s"},
        {"McPherson.SuspF.StbLinkL.r_yx.y", &m->L.StbLink.r_yx[1], "rad"},
        {"McPherson.SuspF.Vhcl.Bush2DampR.Frc.x", &m->R.BushTop.Frc[0], "N"},
        {"McPherson.SuspF.PlungR.Frc2Wheel", &m->Plung[1].Frc, "N"},
    };
    expectDeclared(cases);
    EXPECT_EQ(DDictGetEntry("McPherson.SuspF.tz_RefWheel2WishLowL"), nullptr);
}

TEST_F(McPhExtTest, AnimationMessageCarriesTheMirroredDesignGeometry)
{
    tSuspMcPhExt *m = make();
    ASSERT_NE(m, nullptr);
    ASSERT_TRUE(
        catchesAnimMsg(m, McPhersonExtend_AnimPublish, McPhersonExtend_CreateAnimMsg, 40, 316));
    EXPECT_EQ((caught.bytes[2] << 8) | caught.bytes[3], 0); // front left
    auto val = [&](int side, int k) { return beFloat(&caught.bytes[4 + 156 * side + 4 * k]); };
    const double W[3] = {3.80, 0.78, 0.288};
    const struct {
        int point;
        double p[3];
    } pts[] = {
        {0, {3.765, 0.58, 0.73}}, // top mount
        {3, {3.94, 0.0, 0.20}},   // rack: midway between the rods' rack bushings
        {4, {3.95, 0.45, 0.25}},  // stabilizer pivot on the subframe
        {7, {3.80, 0.72, 0.13}},  // the carrier's wishbone joint
        {10, {3.70, 0.60, 0.25}}, // the bar's link joint
    };
    for (const auto &c : pts)
        for (int i = 0; i < 3; i++) EXPECT_FLOAT_EQ(val(0, 3 * c.point + i), float(c.p[i] - W[i]));
    // the example is mirrored: every point's y changes sign, x and z stay
    for (int p = 0; p < 11; p++) {
        EXPECT_FLOAT_EQ(val(1, 3 * p), val(0, 3 * p)) << p;
        EXPECT_NEAR(val(1, 3 * p + 1), -val(0, 3 * p + 1), 1e-6) << p;
        EXPECT_FLOAT_EQ(val(1, 3 * p + 2), val(0, 3 * p + 2)) << p;
    }
    // the message is design geometry: the axle moving changes nothing
    tSuspKnC_IF L{}, R{};
    L.qComp = 0.03;
    ASSERT_EQ(McPhersonExtend_Calc(m, &L, &R, 0.001), 0);
    const std::vector<unsigned char> first = caught.bytes;
    McPhersonExtend_AnimPublish = catchMsg;
    McPhersonExtend_CreateAnimMsg(m);
    McPhersonExtend_AnimPublish = nullptr;
    EXPECT_EQ(caught.bytes, first);
    EXPECT_EQ(McPhersonExtend_CreateAnimMsg(m), -1); // without a publisher nothing goes out
}

TEST(McPhersonExtendRegistry, KindServesClass54WithItsSlots)
{
    ASSERT_GE(KnC_Register_McPhersonExtend(), 0);
    expectKindServesTheCar("McPhersonExtend");
}
} // namespace
