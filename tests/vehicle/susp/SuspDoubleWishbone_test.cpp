// The double-wishbone multibody axle kind on the example axle's data, steered and unsteered: the
// configuration it states, the geometry it makes from the hardpoints (every joint closes at the
// design position), the start equilibrium, the maps against static solves and their mirror
// image, one rack travel for both sides, the held rack of the unsteered form and its maps over
// the opposite compression, the force slots its switches choose, sub-steps and instances that
// compute alone, the design position's Jacobian, refused input, quantities, log and animation
// message.
#include "tests/vehicle/susp/SuspAxle_TestUtil.h"

#include "tests/common/LockCount_TestUtil.h"

#include "core/dict/DataDict.h"
#include "core/rt/Model.h"
#include "vehicle/generated/DoubleWishbone_LEIF_MS_IF.h"
#include "vehicle/susp/Susp_KnC.h"
#include "vehicle/susp/Susp_KnC_DoubleWishbone.h"
#include "vehicle/susp/Susp_KnC_MBSFrame.h"

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <unistd.h>
#include <sstream>

namespace {

using namespace suspaxle_test;

constexpr int N = DoubleWishbone_nQ;

const std::string ExampleAxle = exampleAxle("MidSizeCarDoubleWishbone_FA");

// The map of a side at (qComp, second argument: rack travel or opposite compression).
std::vector<double> mapAt(const tSuspDW *m, int side, double qComp, double x2)
{
    std::vector<double> v(40), d1(40), d2(40);
    Car_SpV2DEvalKin(m->Side[side].KinMap, qComp, x2, v.data(), d1.data(), d2.data());
    return v;
}

// The two forms of the axle.
const char *const Steered = "WithSteering = 1\n";
const char *const Unsteered = "WithSteering = 0\n";

class DoubleWishboneTest
    : public SuspAxleTest<tSuspDW, DoubleWishbone_New, DoubleWishbone_Delete> {
  protected:
    DoubleWishboneTest() : SuspAxleTest(ExampleAxle, FrontAxle) {}
};

// ---- configuration, geometry, start ----

// Each form states what it maps over and how often it sub-steps by default; "OSRate" is a rate,
// its count the cycle's.
TEST_F(DoubleWishboneTest, EachFormStatesItsConfiguration)
{
    const struct {
        const char *extra;
        double dt;
        int steering, useSteer, useOpp, nSub;
    } cases[] = {
        {Steered, 0.001, 1, 1, 0, 3},
        {Unsteered, 0.001, 0, 0, 1, 1},
        {"WithSteering = 0\nOSRate = 3\n", 0.0005, 0, 0, 1, 2},
        {"WithSteering = 7\n", 0.001, 1, 1, 0, 3},
    };
    for (const auto &c : cases) {
        cfg.DoubleSided = 0;
        cfg.FrcFrame = SuspFrcFrame_Fr2;
        cfg.Use_qSteer = cfg.Use_qCompOpp = -1;
        SimCore.DeltaT = c.dt;
        tSuspDW *m = make(c.extra);
        ASSERT_NE(m, nullptr) << c.extra;
        EXPECT_EQ(cfg.DoubleSided, 1);
        EXPECT_EQ(cfg.FrcFrame, SuspFrcFrame_Fr1);
        EXPECT_EQ(m->WithSteering, c.steering) << c.extra;
        EXPECT_EQ(cfg.Use_qSteer, c.useSteer) << c.extra;
        EXPECT_EQ(cfg.Use_qCompOpp, c.useOpp) << c.extra;
        EXPECT_EQ(m->Use_qSteer, c.useSteer) << c.extra;
        EXPECT_EQ(m->Use_qCompOpp, c.useOpp) << c.extra;
        EXPECT_EQ(m->OSRate.OSRate, c.nSub) << c.extra;
        EXPECT_EQ(m->dano, 0.6);
        EXPECT_EQ(m->CalcMode, SuspMBS_CalcDyn);
        // the unsteered maps run over the opposite compression with the map's own step
        EXPECT_EQ(m->dqCompOpp, c.useOpp ? 0.1 / 8 : 0.0) << c.extra;
    }
}

TEST_F(DoubleWishboneTest, EveryJointClosesAtTheDesignPosition)
{
    tSuspDW *m = make("StabiBar.I = 0.50 0.05 0.60 0.01 0.02 0.03\n");
    ASSERT_NE(m, nullptr);
    for (const tDWHalf *h : {&m->L, &m->R}) {
        const double *cr = h->WC.Vhcl2Carrier;
        double a[3], b[3];
        const struct {
            const double *fromCarrier, *bodyPos, *fromBody;
        } joints[] = {
            {h->WC.Carrier2WishLow, h->WishLow.Bdy.pos, h->WishLow.WishLow2Carrier},
            {h->WC.Carrier2WishUpp, h->WishUpp.Bdy.pos, h->WishUpp.Wishbn2Carrier},
            {h->WC.Carrier2StrRod, h->StrRod.Bdy.pos, h->StrRod.StrRod2Carrier},
        };
        for (const auto &j : joints) {
            add(a, cr, j.fromCarrier);
            add(b, j.bodyPos, j.fromBody);
            EXPECT_LT(dist(a, b), 1e-12);
        }
        // the body bushings: each body's point is the vehicle's and the bushing's
        const struct {
            const double *bodyPos;
            const tMBSMarker *onBody, *onVhcl;
            const tBushing *b;
        } bush[] = {
            {h->WishLow.Bdy.pos, &h->WishLow.WishLow2VhclF, &h->Vhcl2WishLowF, &h->BushWishLowF},
            {h->WishLow.Bdy.pos, &h->WishLow.WishLow2VhclR, &h->Vhcl2WishLowR, &h->BushWishLowR},
            {h->WishUpp.Bdy.pos, &h->WishUpp.Wishbn2VhclF, &h->Vhcl2WishUppF, &h->BushWishUppF},
            {h->WishUpp.Bdy.pos, &h->WishUpp.Wishbn2VhclR, &h->Vhcl2WishUppR, &h->BushWishUppR},
        };
        for (const auto &x : bush) {
            add(a, x.bodyPos, x.onBody->rel);
            EXPECT_LT(dist(a, x.onVhcl->rel), 1e-12);
            EXPECT_LT(dist(a, x.b->pos), 1e-12);
        }
        add(a, h->StrRod.Bdy.pos, h->StrRod.StrRod2StrRack.rel);
        add(b, m->StrRack.Vhcl2StrRack, h->StrRack2StrRod.rel);
        EXPECT_LT(dist(a, b), 1e-12);
        EXPECT_LT(dist(a, h->BushStrRod.pos), 1e-12);
        // bar end from the bar and from the link; the link's lower point from the link, the
        // carrier and the lower wishbone
        add(a, h->StbBar.Vhcl2StabiBar, h->StbBar.StBar2StLink);
        add(b, h->StbLink.Bdy.pos, h->StbLink.StLink2StBar);
        EXPECT_LT(dist(a, b), 1e-12);
        add(a, h->StbLink.Bdy.pos, h->StbLink.StLink2Carrier.rel);
        add(b, cr, h->WC.Carrier2StLink.rel);
        EXPECT_LT(dist(a, b), 1e-12);
        add(b, h->WishLow.Bdy.pos, h->WishLow.WishLow2StLink.rel);
        EXPECT_LT(dist(a, b), 1e-12);
        EXPECT_LT(dist(a, h->BushStLink.pos), 1e-12);
        // spring and damper: the lower point is one point on the carrier and on the wishbone
        for (const auto &pr : {std::make_pair(&h->WC.Carrier2Spring, &h->WishLow.WishLow2Spring),
                               std::make_pair(&h->WC.Carrier2Damper, &h->WishLow.WishLow2Damper)}) {
            add(a, cr, pr.first->rel);
            add(b, h->WishLow.Bdy.pos, pr.second->rel);
            EXPECT_LT(dist(a, b), 1e-12);
        }
        // the wheel centre lies straight out of the carrier's centre: x and z exactly 0
        EXPECT_EQ(h->WC.Carrier2Wheel[0], 0.0);
        EXPECT_EQ(h->WC.Carrier2Wheel[2], 0.0);
        // the bar halves: half the mass and diagonal inertia, the products whole
        EXPECT_DOUBLE_EQ(h->StbBar.Bdy.mass, 1.6);
        EXPECT_DOUBLE_EQ(h->StbBar.Bdy.I[0][0], 0.25);
        EXPECT_DOUBLE_EQ(h->StbBar.Bdy.I[2][2], 0.30);
        EXPECT_NEAR(h->StbBar.Lever, 4.00 - 3.75, 1e-12);
    }
    // the carrier's centre: the wheel's x and z, y midway between the ball joints' mean and
    // the wheel: ((0.69 + 0.73) / 2 + 0.78) / 2
    EXPECT_DOUBLE_EQ(m->L.WC.Vhcl2Carrier[1], 0.5 * (0.5 * (0.69 + 0.73) + 0.78));
    double w[3];
    add(w, m->L.WC.Vhcl2Carrier, m->L.WC.Carrier2Wheel);
    EXPECT_LT(dist(w, wheelL.pos), 1e-12);
    EXPECT_DOUBLE_EQ(m->L.StbBar.Bdy.I[0][1], m->R.StbBar.Bdy.I[0][1]);
    EXPECT_NE(m->L.StbBar.Bdy.I[0][1], 0.0);
}

// The design position is the start equilibrium in both forms: a static evaluation there leaves
// every acceleration near zero, and the maps' zero is the design position.
TEST_F(DoubleWishboneTest, DesignPositionIsTheStartEquilibrium)
{
    for (const char *form : {Steered, Unsteered}) {
        tSuspDW *m = make(form);
        ASSERT_NE(m, nullptr);
        for (int i = 0; i < N; i++) ASSERT_EQ(*m->qPtr[i], 0.0) << i;
        tSuspKnC_IF L{}, R{};
        DoubleWishbone_Calc_Step(m, &L, &R, 0.0, 1);
        for (int i = 0; i < N; i++) EXPECT_NEAR(*m->qppPtr[i], 0.0, 1e-3) << form << i;
        // the tire carries the axle's weight: near the sum of its masses but for the wheel's
        // share the bushings take
        EXPECT_GT(m->Plung[0].Frc, 0.0);
        EXPECT_NEAR(m->Plung[0].tz0, m->Plung[1].tz0, 1e-9);
        for (int s = 0; s < 2; s++) {
            const std::vector<double> v = mapAt(m, s, 0, 0);
            for (int k = SuspKin_tx; k <= SuspKin_rz; k++) EXPECT_NEAR(v[k], 0.0, 1e-6) << k;
            // the spring's length at the design position: its two points' distance
            // (the maps hold floats)
            EXPECT_FLOAT_EQ(v[SuspKin_lSpring], std::sqrt(0.05 * 0.05 + 0.50 * 0.50));
            EXPECT_FLOAT_EQ(v[SuspKin_lDamp], std::sqrt(0.05 * 0.05 + 0.52 * 0.52));
        }
    }
}

// Static toe and camber turn each wheel on its carrier, mirrored on the right: the wheel's frame
// is Rz(toe) Rx(camber) while the carrier stays unturned, and the maps start there.
TEST_F(DoubleWishboneTest, StaticToeAndCamberTurnTheWheelsMirrored)
{
    tSuspDW *m = make("CarrierL.StaticToe = 20\nCarrierR.StaticToe = 20\n"
                      "CarrierL.StaticCamber = -1\nCarrierR.StaticCamber = -1\n");
    ASSERT_NE(m, nullptr);
    const double toe = 20 * 0.017453292 / 60, camber = -1 * 0.017453292;
    for (int i = 0; i < N; i++) ASSERT_EQ(*m->qPtr[i], 0.0) << i;
    Susp_DoubleWishbone_LEIF_MS_Kin_Calc(m);
    for (int s = 0; s < 2; s++) {
        const double sign = s == 0 ? -1.0 : 1.0, t = sign * toe, c = sign * camber;
        const double R[3][3] = {{std::cos(t), -std::sin(t) * std::cos(c), std::sin(t) * std::sin(c)},
                                {std::sin(t), std::cos(t) * std::cos(c), -std::cos(t) * std::sin(c)},
                                {0, std::sin(c), std::cos(c)}};
        const tDWHalf &h = s == 0 ? m->L : m->R;
        for (int i = 0; i < 3; i++)
            for (int j = 0; j < 3; j++) {
                EXPECT_NEAR(m->Side[s].Tr2Fr0[i][j], R[i][j], 1e-15) << s << " " << i << j;
                EXPECT_EQ(h.WC.Tr2Fr0[i][j], i == j ? 1.0 : 0.0) << s << " " << i << j;
            }
        const std::vector<double> v = mapAt(m, s, 0, 0);
        EXPECT_NEAR(v[SuspKin_rx], c, 1e-6) << s;
        EXPECT_NEAR(v[SuspKin_rz], t, 1e-6) << s;
        EXPECT_NEAR(v[SuspKin_ry], 0.0, 1e-6) << s;
        EXPECT_NEAR(v[SuspKin_tz], 0.0, 1e-6) << s;
    }
    // without the keys the wheels sit parallel to their carriers (+0: a negative zero would
    // flip atan2 on the negative axis)
    tSuspDW *plain = make();
    ASSERT_NE(plain, nullptr);
    for (double a : {plain->L.WC.StaticToe, plain->L.WC.StaticCamber, plain->R.WC.StaticToe,
                     plain->R.WC.StaticCamber}) {
        EXPECT_EQ(a, 0.0);
        EXPECT_FALSE(std::signbit(a));
    }
}

// ---- maps ----

// At grid points the maps are static solves of the same equations (from another start); the
// right map is the left one mirrored. Steered: over (compression, rack travel); unsteered: over
// (own, opposite compression), the rack held.
TEST_F(DoubleWishboneTest, MapsAreTheStaticSolvesAndMirrorEachOther)
{
    const double dC = 0.1 / 8, dS = 0.08 / 8;
    const double sign[10] = {1, -1, 1, -1, 1, -1, 1, 1, 1, 1};
    for (const char *form : {Steered, Unsteered}) {
        const bool steered = form == Steered;
        tSuspDW *m = make(form);
        ASSERT_NE(m, nullptr);
        m->CalcMode = SuspMBS_CalcStat;
        const struct {
            double q, x2;
        } pts[] = {{0, 0}, {2 * dC, 0}, {2 * dC, 2 * dS}, {-3 * dC, -1 * dS}, {5 * dC, -4 * dS}};
        for (const auto &p : pts) {
            // the second argument: the rack's travel or the opposite side's compression
            const double x2 = steered ? p.x2 : p.x2 / dS * dC;
            tSuspKnC_IF L{}, R{};
            L.qComp = p.q;
            R.qComp = steered ? p.q : x2;
            L.qSteer = steered ? x2 : 0.02; // not read unsteered
            ASSERT_EQ(DoubleWishbone_Calc(m, &L, &R, 0.001), 0) << form << p.q << " " << x2;
            for (const tSuspKnC_IF *s : {&L, &R})
                for (int k : {SuspKin_tz, SuspKin_rx, SuspKin_rz})
                    EXPECT_NEAR(s->Com[k], 0.0, 1e-5) << form << p.q << " " << x2 << " k" << k;
            EXPECT_NEAR(L.Kin[SuspKin_tz], p.q, 0.1 * std::fabs(p.q) + 1e-6);
            if (steered && x2 != 0) {
                // a rack travel to the left turns both wheels to the left
                EXPECT_GT(L.Kin[SuspKin_rz] * x2, 0);
                EXPECT_GT(R.Kin[SuspKin_rz] * x2, 0);
            }
            if (!steered) {
                EXPECT_EQ(m->StrRack.t_y, 0.0);
            }
            // the right map at the mirrored point is the left map mirrored, as far as the
            // solves that made them converged
            const std::vector<double> l = mapAt(m, 0, p.q, x2);
            const std::vector<double> r = mapAt(m, 1, p.q, steered ? -x2 : x2);
            for (int k = 0; k < SuspKin_n; k++) EXPECT_NEAR(r[k], sign[k] * l[k], 1e-5) << k;
        }
    }
}

// One rack for both tie rods: each side's map is read at the left record's rack travel, and
// the sub-step drives the rack from it too, whatever the right record carries.
TEST_F(DoubleWishboneTest, BothSidesReadTheLeftRecordsRackTravel)
{
    tSuspDW *m = make();
    ASSERT_NE(m, nullptr);
    tSuspKnC_IF L{}, R{};
    L.qComp = 0.01;
    R.qComp = -0.02;
    L.qSteer = 0.02;
    R.qSteer = -0.03;
    ASSERT_EQ(DoubleWishbone_Calc(m, &L, &R, 0.0), 0); // dt 0: the maps
    std::vector<double> v(40), dC(40), dS(40);
    Car_SpV2DEvalKin(m->Side[1].KinMap, -0.02, 0.02, v.data(), dC.data(), dS.data());
    for (int k = 0; k < SuspKin_n; k++) {
        EXPECT_FLOAT_EQ(R.Kin[k], v[k]) << k;
        EXPECT_FLOAT_EQ(R.dqSteer[k], dS[k]) << k;
        EXPECT_EQ(R.Com[k], 0.0) << k;
    }
    EXPECT_GT(R.Kin[SuspKin_rz], 0.1); // steered to the left by the left travel
    const std::vector<double> l = mapAt(m, 0, 0.01, 0.02);
    for (int k = 0; k < SuspKin_n; k++) EXPECT_FLOAT_EQ(L.Kin[k], l[k]) << k;
    DoubleWishbone_Calc_Step(m, &L, &R, 0.0005, 1);
    EXPECT_EQ(m->StrRack.t_y, 0.02);
}

// Without steering the rack never moves, whatever the records carry; the maps run over the
// opposite compression, whose slope Calc writes (and none over the rack).
TEST_F(DoubleWishboneTest, UnsteeredFormHoldsTheRackAndWritesTheOppositeSlope)
{
    tSuspDW *m = make(Unsteered);
    ASSERT_NE(m, nullptr);
    tSuspKnC_IF L{}, R{};
    L.qComp = 0.03;
    R.qComp = -0.03;
    L.qSteer = 0.02;
    L.qpSteer = 0.5;
    L.qppSteer = 10;
    for (int k = 0; k < SuspKin_n; k++) L.dqSteer[k] = R.dqSteer[k] = 7.0;
    for (int n = 0; n < 5; n++) ASSERT_EQ(DoubleWishbone_Calc(m, &L, &R, 0.001), 0);
    EXPECT_EQ(m->StrRack.t_y, 0.0);
    EXPECT_EQ(m->StrRack.v_y, 0.0);
    EXPECT_EQ(m->StrRack.a_y, 0.0);
    for (int k = 0; k < SuspKin_n; k++) EXPECT_EQ(L.dqSteer[k], 7.0) << k;
    // the slope is the map's over its second argument: the difference across it
    const double h = 1e-4;
    const std::vector<double> up = mapAt(m, 0, 0.03, -0.03 + h), dn = mapAt(m, 0, 0.03, -0.03 - h);
    for (int k = 0; k < SuspKin_n; k++)
        EXPECT_NEAR(L.dqCompOpp[k], (up[k] - dn[k]) / (2 * h),
                    1e-3 + 1e-2 * std::fabs(L.dqCompOpp[k]))
            << k;
    // the opposite wheel reaches this one through the stabilizer only: its travel does not
    // move the wheel centre by itself, but the bar's load bends the bushings a little
    EXPECT_NEAR(L.dqCompOpp[SuspKin_tz], 0.0, 0.02);
    EXPECT_NEAR(L.dqCompOpp[SuspKin_lStabi], 0.0, 1e-6);
}

// ---- the force slots the switches choose ----

TEST_F(DoubleWishboneTest, SwitchesPutEachForceOnItsBody)
{
    const struct {
        const char *extra;
        int spring, damper, link;
    } cases[] = {
        {"", 0, 0, 0},
        {"Vehicle.SpringFrcOnWC = 1\nVehicle.DamperFrcOnWC = 1\nStabiLink.BushFrcOnWC = 1\n", 1, 1,
         1},
        {"Vehicle.DamperFrcOnWC = 1\n", 0, 1, 0},
    };
    for (const auto &c : cases) {
        tSuspDW *m = make(c.extra);
        ASSERT_NE(m, nullptr) << c.extra;
        EXPECT_EQ(m->SpringFrcOnWC, c.spring);
        EXPECT_EQ(m->DamperFrcOnWC, c.damper);
        EXPECT_EQ(m->StLinkBushFrcOnWC, c.link);
        tSuspKnC_IF L{}, R{};
        L.qComp = 0.02;
        R.qComp = -0.01;
        setState(SCState_Simulate);
        L.FrcSpring = 5000;
        L.FrcDamp = 300;
        L.FrcBuf = 200;
        DoubleWishbone_Calc_Step(m, &L, &R, 0.0, 1);
        setState(SCState_Idle);
        const tDWHalf &h = m->L;
        // the spring's compression force pushes its lower point away from the vehicle's
        for (int i = 0; i < 3; i++) {
            const double fs = -5000 * h.Spring.e[i], fd = -500 * h.Damper.e[i];
            EXPECT_DOUBLE_EQ((c.spring ? h.Spring.Frc2WC : h.Spring.Frc2WishLow)[i], fs);
            EXPECT_EQ((c.spring ? h.Spring.Frc2WishLow : h.Spring.Frc2WC)[i], 0.0);
            EXPECT_DOUBLE_EQ((c.damper ? h.Damper.Frc2WC : h.Damper.Frc2WishLow)[i], fd);
            EXPECT_EQ((c.damper ? h.Damper.Frc2WishLow : h.Damper.Frc2WC)[i], 0.0);
        }
        // the line runs from the lower point (on the chosen body) to the vehicle's
        const tMBSMarker &low = c.spring ? h.WC.Carrier2Spring : h.WishLow.WishLow2Spring;
        EXPECT_NEAR(h.Spring.l, dist(low.t_0, h.Vhcl2Spring.t_0), 1e-12);
        EXPECT_NEAR(L.Kin[SuspKin_lSpring], h.Spring.l, 1e-12);
        // the link bushing's load in its axes on its body, nothing on the other
        const double *on = c.link ? h.StLinkBush2WC : h.StLinkBush2WishLow;
        const double *off = c.link ? h.StLinkBush2WishLow : h.StLinkBush2WC;
        for (int i = 0; i < 3; i++) {
            EXPECT_EQ(on[i], h.BushStLink.Frc[i]);
            EXPECT_EQ(on[3 + i], h.BushStLink.Trq[i]);
            EXPECT_EQ(off[i], 0.0);
            EXPECT_EQ(off[3 + i], 0.0);
        }
        EXPECT_GT(std::fabs(h.BushStLink.Frc[0]) + std::fabs(h.BushStLink.Frc[1]) +
                      std::fabs(h.BushStLink.Frc[2]),
                  0.0);
    }
}

// ---- the cycle ----

TEST_F(DoubleWishboneTest, SubStepsAndInstancesComputeAlone)
{
    // Per form three instances of the same data: one cycle of the first equals its sub-steps by
    // hand on the second; the third, interleaved under other inputs, changes neither.
    for (const char *form : {Steered, "WithSteering = 0\nOSRate = 3\n"}) {
        tSuspDW *a = make(form), *b = make(form), *c = make(form);
        ASSERT_NE(a, nullptr);
        ASSERT_NE(b, nullptr);
        ASSERT_NE(c, nullptr);
        ASSERT_EQ(a->OSRate.OSRate, 3);
        auto inputs = [](tSuspKnC_IF &L, tSuspKnC_IF &R, double k) {
            L = tSuspKnC_IF{};
            R = tSuspKnC_IF{};
            L.qComp = 0.01 * k;
            L.qpComp = 0.1;
            R.qComp = -0.005 * k;
            L.qSteer = 0.002 * k;
            L.Frc2WC[1] = 300 * k;
        };
        expectSubStepsAndInstancesComputeAlone(a, b, c, DoubleWishbone_Calc,
                                               DoubleWishbone_Calc_Step, 3, N, inputs, form);
        EXPECT_NE(a->L.WC.t[2], 0.0);
        EXPECT_NE(a->L.WC.t[2], c->L.WC.t[2]);
    }
}

TEST_F(DoubleWishboneTest, JacobianIsTheDesignPositions)
{
    for (const char *form : {Steered, Unsteered}) {
        tSuspDW *m = make(form);
        ASSERT_NE(m, nullptr);
        std::vector<double> K(m->JacQ_q, m->JacQ_q + N * N), D(m->JacQ_qp, m->JacQ_qp + N * N);
        tSuspKnC_IF L{}, R{};
        DoubleWishbone_Calc_Step(m, &L, &R, 0.0, 1);
        Susp_DoubleWishbone_LEIF_MS_Jacobi_Calc(m);
        for (int i = 0; i < N * N; i++) {
            EXPECT_EQ(m->JacQ_q[i], K[i]) << i;
            EXPECT_EQ(m->JacQ_qp[i], D[i]) << i;
        }
        EXPECT_LT(K[2 * N + 2], 0.0); // the bushings hold the carrier's height
    }
}

TEST_F(DoubleWishboneTest, CalcTakesNoAllocationNorLockOnAnyPath)
{
    if (!lockCountingWorks()) GTEST_SKIP() << "the counting allocation functions are not in use";
    for (const char *form : {Steered, Unsteered}) {
        tSuspDW *m = make(form);
        ASSERT_NE(m, nullptr);
        expectCalcTakesNoAllocationNorLock(m, DoubleWishbone_Calc, 20, 0.0005, 0, form);
    }
}

// ---- refused input and failed solves ----

TEST_F(DoubleWishboneTest, RefusedInputNamesItsCause)
{
    const struct {
        const char *extra;
        const char *message;
    } cases[] = {
        {"Integrator = MV\n", "Integrator MV is not supported for DoubleWishbone model"},
        {"Cfg.nSteps_qComp = 16\n", "DoubleWishbone: a map's step count must be odd ('16')"},
        {"StabiLink.BushFrcOnWC = 2\n", "StabiLink.BushFrcOnWC: 2"},
        {"StabiLinkR.mass = 0\nStabiLinkR.I = 0 0 0\n", "StabiLinkR"},
    };
    for (const auto &c : cases) expectRefusedNaming(c.extra, c.message);
    // read from its file, the refused axle names it beside the key
    namespace fs = std::filesystem;
    const fs::path file = fs::temp_directory_path() / ("dw_axle_" + std::to_string(getpid()));
    std::ofstream(file) << edited("StabiLink.BushFrcOnWC = -1\n");
    tInfo *inf = InfoNew();
    ASSERT_EQ(InfoRead(nullptr, inf, file.c_str()), 0);
    EXPECT_EQ(DoubleWishbone_New(inf, &cfg), nullptr);
    InfoDelete(inf);
    fs::remove(file);
    const std::vector<std::string> e = errors();
    ASSERT_FALSE(e.empty());
    EXPECT_NE(e[0].find("StabiLink.BushFrcOnWC: -1"), std::string::npos) << e[0];
    EXPECT_NE(e[0].find(", file '" + file.string() + "'"), std::string::npos) << e[0];
}

// What a value alone shows wrong is refused as it is read, naming its key, its value and the
// file: a number that is none, a hardpoint metres off the axle, two points that coincide where a
// joint or a line needs two, a damping or stiffness below 0, a body's mass below 0.
TEST_F(DoubleWishboneTest, ValuesWrongByThemselvesAreRefusedByKey)
{
    expectRefusals({
        {"CarrierL.Joint2WishUpp.pos = 3.79 0.69 nan\n",
         "Value '3.79 0.69 nan' holds a number that is not finite, key "
         "'CarrierL.Joint2WishUpp.pos', file '(memory block)'"},
        {"WishUppR.BushR2Vhcl.pos = 3.66 -0.46 4.49\n",
         "Value '3.66 -0.46 4.49' lies 4.22 m from the nearer wheel centre (3.8 -0.78 0.288), "
         "beyond the 2 m an axle's points reach, key 'WishUppR.BushR2Vhcl.pos'"},
        // both ball joints in one: the carrier has no axis to steer or camber about
        {"CarrierL.Joint2WishUpp.pos = 3.80 0.73 0.14\n",
         "DoubleWishbone model: the steering axis of carrier 'CarrierL' has no length: its points "
         "'CarrierL.Joint2WishLow.pos' and this one lie 0 mm apart, key "
         "'CarrierL.Joint2WishUpp.pos', file '(memory block)'"},
        {"CarrierR.Joint2StrRod.pos = 3.80 -0.73 0.14\n",
         "DoubleWishbone model: the lower steering arm of carrier 'CarrierR' has no length: its "
         "points 'CarrierR.Joint2WishLow.pos' and this one lie 0 mm apart, key "
         "'CarrierR.Joint2StrRod.pos'"},
        {"CarrierL.Joint2WishUpp.pos = 3.92 0.45 0.48\n",
         "DoubleWishbone model: the front arm of wishbone 'WishUppL' has no length: its points "
         "'WishUppL.BushF2Vhcl.pos' and this one lie 0 mm apart, key "
         "'CarrierL.Joint2WishUpp.pos'"},
        {"StabiBarR.Joint2StLink.pos = 4.00 -0.45 0.30\n",
         "DoubleWishbone model: body 'StabiBarR' has no length: its points "
         "'Vehicle.Joint2StBarR.pos' and this one lie 0 mm apart, key "
         "'StabiBarR.Joint2StLink.pos'"},
        {"StabiLinkL.Bush2WC.pos = 3.75 0.58 0.30\nStabiLinkL.Bush2WC.pntaxis = 3.85 0.58 0.30\n"
         "StabiLinkL.Bush2WC.pntplane = 3.75 0.68 0.30\n",
         "DoubleWishbone model: body 'StabiLinkL' has no length: its points "
         "'StabiBarL.Joint2StLink.pos' and this one lie 0 mm apart, key "
         "'StabiLinkL.Bush2WC.pos'"},
        {"DamperFrcL_Low.pos = 3.78 0.57 0.67\n",
         "DoubleWishbone model: the damper's line has no length: its points "
         "'DamperFrcL_Low.pos' and this one lie 0 mm apart, key 'DamperFrcL_Upp.pos'"},
        {"WishLowL.BushF2Vhcl.kT = 1 -1 1\n",
         "Bushing rotational damping must not be negative ('1 -1 1'), key "
         "'WishLowL.BushF2Vhcl.kT'"},
        {"SpringL.mass = -2\n",
         "body 'SpringL' must not have a negative mass ('-2'), key 'SpringL.mass'"},
        {"WishUppR.mass = nan\n",
         "Value 'nan' holds a number that is not finite, key 'WishUppR.mass'"},
        {"CarrierR.StaticToe = inf\n", "Value 'inf' is no number, key 'CarrierR.StaticToe'"},
    });
}

TEST_F(DoubleWishboneTest, AMissingKeyEndsNewAfterWhatExistsIsFreed)
{
    // A required point or body ends New at once; a bushing that cannot be read is named by its
    // reader, the others are still read, and the axle is refused with their count.
    const struct {
        const char *key;
        const char *last;
    } cases[] = {
        {"CarrierL.Joint2WishUpp.pos", "CarrierL.Joint2WishUpp.pos"},
        {"SpringR.mass", "SpringR"},
        {"WishUppR.BushR2Vhcl.k", "1 of its twelve bushings could not be read"},
        {"StabiLinkL.Bush2WC.pos", "1 of its twelve bushings could not be read"},
    };
    for (const auto &c : cases) {
        std::string text = ExampleAxle;
        const size_t at = text.find(std::string("\n") + c.key + " ");
        ASSERT_NE(at, std::string::npos) << c.key;
        text.erase(at + 1, text.find('\n', at + 1) - at);
        EXPECT_EQ(DoubleWishbone_New(info(text), &cfg), nullptr) << c.key;
        const std::vector<std::string> e = errors();
        ASSERT_FALSE(e.empty()) << c.key;
        EXPECT_NE(e.back().find(c.last), std::string::npos) << e.back();
    }
    DoubleWishbone_Delete(nullptr);
}

TEST_F(DoubleWishboneTest, FailedSolvesAreReportedWithTheirTexts)
{
    // Three map points over the rack travel: its first points off the design position lie
    // too far from it for one static solve.
    const std::string e = expectRefusedEndingWith(
        "Cfg.nSteps_qSteer = 3\nCfg.qSteer_max = 0.12\n",
        "1: Calculating doublewishbone steer&comp L kinematics (nIter=");
    EXPECT_NE(e.find(" qSteer=0.12 (axle SuspF, residual "), std::string::npos) << e;
    EXPECT_NE(e.find(": no equilibrium of its bodies found there, file '(memory block)'"),
              std::string::npos)
        << e;
    // A compression range beyond the linkage's reach no longer fails its map: it is limited
    // to the reach, with the warning that names it.
    const tSuspDW *l = make("WithSteering = 0\nCfg.nSteps_qComp = 3\nCfg.qComp_max = 0.3\n");
    ASSERT_NE(l, nullptr) << ::testing::PrintToString(errors());
    const std::vector<std::string> w = LogCatch::take(LogKind_Warn, true);
    ASSERT_EQ(w.size(), 1u) << ::testing::PrintToString(w);
    EXPECT_NE(w[0].find("DoubleWishbone model, axle SuspF: the kinematic maps' range "
                        "Cfg.qComp_max = 0.3 m lies beyond what the linkage reaches: "),
              std::string::npos)
        << w[0];
    EXPECT_GT(l->qComp_max, 0.1);
    EXPECT_LT(l->qComp_max, 0.3);
    // a static step on an input that is not a number fails in the cycle
    tSuspDW *m = make();
    ASSERT_NE(m, nullptr);
    expectStaticStepOnNaNFails(m, DoubleWishbone_Calc,
                               "2: Calculating DoubleWishbone simulation step failed(nIter=");
}

// ---- quantities, log, message, registration ----

TEST_F(DoubleWishboneTest, QuantitiesPointAtTheModel)
{
    tSuspDW *m = make();
    ASSERT_NE(m, nullptr);
    const tDeclared cases[] = {
        {"DoubleWishbone.SuspF.OSRate", &m->OSRate.OSRate, ""},
        {"DoubleWishbone.SuspF.WCL.tz", &m->L.WC.t[2], "m"},
        {"DoubleWishbone.SuspF.WCR.ra_zxy.y", &m->R.WC.ra_zxy[1], "rad/s^2"},
        {"DoubleWishbone.SuspF.WishLowL.r_zyx.x", &m->L.WishLow.r_zyx[0], "rad"},
        {"DoubleWishbone.SuspF.WishUppR.rv_zyx.z", &m->R.WishUpp.rv_zyx[2], "rad/s"},
        {"DoubleWishbone.SuspF.WishLowR.BushF2Vhcl.Frc.z", &m->R.BushWishLowF.Frc[2], "N"},
        {"DoubleWishbone.SuspF.WishUppL.BushR2Vhcl.Frc.y", &m->L.BushWishUppR.Frc[1], "N"},
        {"DoubleWishbone.SuspF.StrRack.t_y", &m->StrRack.t_y, "m"},
        {"DoubleWishbone.SuspF.StrRodL.r_zx.z", &m->L.StrRod.r_zx[1], "rad"},
        {"DoubleWishbone.SuspF.StrRodR.Bush2StrRack.tx", &m->R.BushStrRod.t[0], "m"},
        {"DoubleWishbone.SuspF.StabiBar.Trq_y", &m->Trq_y, "Nm"},
        {"DoubleWishbone.SuspF.StbBarR.ra_y", &m->R.StbBar.ra_y, "rad/s^2"},
        {"DoubleWishbone.SuspF.StbLinkL.Bush.Frc.x", &m->L.BushStLink.Frc[0], "N"},
        {"DoubleWishbone.SuspF.StbLinkR.r_yx.y", &m->R.StbLink.r_yx[1], "rad"},
        {"DoubleWishbone.SuspF.PlungR.Frc2Wheel", &m->Plung[1].Frc, "N"},
    };
    expectDeclared(cases);
    // the link bushings are read under "Bush2WC" but not declared so
    EXPECT_EQ(DDictGetEntry("DoubleWishbone.SuspF.StbLinkL.Bush2WC.Frc.x"), nullptr);
    EXPECT_EQ(DDictGetEntry("DoubleWishbone.SuspF.tz_RefWheel2WishLowL"), nullptr);
}

// Asked for, the wheel centre's height over the lower front wishbone bushing is declared per
// side and follows the wheel's travel from its design value.
TEST_F(DoubleWishboneTest, WheelOverWishboneHeightsWhenAskedFor)
{
    tInfo *saved = SimCore.SimParam;
    SimCore.SimParam = info("DataDict.AddQuants = FrX DoubleWishbone\n");
    tSuspDW *m = make();
    SimCore.SimParam = saved;
    ASSERT_NE(m, nullptr);
    const tDeclared cases[] = {
        {"DoubleWishbone.SuspF.tz_RefWheel2WishLowL", &m->Side[0].tz_RefWheel2WishLow, "m"},
        {"DoubleWishbone.SuspF.tz_RefWheel2WishLowR", &m->Side[1].tz_RefWheel2WishLow, "m"}};
    expectDeclared(cases);
    m->CalcMode = SuspMBS_CalcStat;
    tSuspKnC_IF L{}, R{};
    L.qComp = 0.03;
    R.qComp = -0.02;
    ASSERT_EQ(DoubleWishbone_Calc(m, &L, &R, 0.001), 0);
    const tSuspKnC_IF *sif[2] = {&L, &R};
    for (int s = 0; s < 2; s++) {
        const double travel = sif[s]->Kin[SuspKin_tz] + sif[s]->Com[SuspKin_tz];
        EXPECT_GT(std::fabs(travel), 0.01) << s;
        // the example's wheel centre 0.288 m high, the bushing at 0.14 m
        // The interface's travel is the map's at the compression (its departure along the
        // travel is the vehicle's), within the spline's error of the solve's own.
        EXPECT_NEAR(m->Side[s].tz_RefWheel2WishLow, 0.288 - 0.14 + travel, 1e-8) << s;
    }
}

TEST_F(DoubleWishboneTest, ParameterLogWithTheStartOption)
{
    tSuspDW *m = makePrinted();
    ASSERT_NE(m, nullptr);
    const std::string log = infoText();
    char joint[96], mark[96], tire[64];
    snprintf(joint, sizeof joint, "Vhcl2CarrierL:     %12g %12g %12g m\n", 3.80,
             m->L.WC.Vhcl2Carrier[1], 0.288);
    snprintf(mark, sizeof mark, "Wheel2PlungR:     %12g %12g %12g m\n", 0.0, 0.0, -0.2032);
    snprintf(tire, sizeof tire, "TireR tz0:      %12g\n", m->Plung[1].tz0);
    const char *const want[] = {"DoubleWishbone Axle Model Parameters\n",
                                "\n---- Bodies: --------------------------------------\n",
                                "\n---- CoG to Joints: -------------------------------\n",
                                joint,
                                "\n---- CoG to Forces (xtof): ------------------------\n",
                                mark,
                                "\n---- Bushing: -------------------------------------\n",
                                "StLinkR",
                                "\n---- Tire l0/tz0: ------------------------------\n",
                                tire,
                                "Carrier R GenMass:",
                                "Bench: RegulaFalsi-Calls: ",
                                "OSRate: 3\n\n"};
    size_t at = 0;
    for (const char *w : want) {
        const size_t p = log.find(w, at);
        EXPECT_NE(p, std::string::npos) << w;
        if (p != std::string::npos) at = p; // in this order
    }
}

TEST_F(DoubleWishboneTest, AnimationMessageCarriesFlagsAndTheMirroredDesignGeometry)
{
    tSuspDW *m = make("Vehicle.DamperFrcOnWC = 1\n");
    ASSERT_NE(m, nullptr);
    ASSERT_TRUE(
        catchesAnimMsg(m, DoubleWishbone_AnimPublish, DoubleWishbone_CreateAnimMsg, 43, 516));
    EXPECT_EQ(be16(&caught.bytes[2]), 0); // front left
    // the flags, as they are, before each side: steering, spring, damper, link bushing ends
    for (int at : {4, 260}) {
        EXPECT_EQ(caught.bytes[at + 0], 1) << at;
        EXPECT_EQ(caught.bytes[at + 1], 0) << at;
        EXPECT_EQ(caught.bytes[at + 2], 1) << at;
        EXPECT_EQ(caught.bytes[at + 3], 0) << at;
    }
    auto val = [&](int side, int k) { return beFloat(&caught.bytes[8 + 256 * side + 4 * k]); };
    // the lower front wishbone bushing relative to the wheel centre
    EXPECT_FLOAT_EQ(val(0, 0), float(3.95 - 3.80));
    EXPECT_FLOAT_EQ(val(0, 1), float(0.36 - 0.78));
    EXPECT_FLOAT_EQ(val(0, 2), float(0.14 - 0.288));
    // the upper ball joint (point 11) and the damper's lower point on the carrier (point 13)
    EXPECT_FLOAT_EQ(val(0, 30), float(3.79 - 3.80));
    EXPECT_FLOAT_EQ(val(0, 32), float(0.50 - 0.288));
    EXPECT_FLOAT_EQ(val(0, 38), float(0.15 - 0.288));
    // the example is mirrored: every point's y changes sign, x and z stay
    for (int p = 0; p < 16; p++) {
        EXPECT_FLOAT_EQ(val(1, 3 * p), val(0, 3 * p)) << p;
        EXPECT_NEAR(val(1, 3 * p + 1), -val(0, 3 * p + 1), 1e-6) << p;
        EXPECT_FLOAT_EQ(val(1, 3 * p + 2), val(0, 3 * p + 2)) << p;
    }
    // the last value, the right tie-rod bushing's angle about z, big-endian too
    double ang[3];
    MBSFrame_FrameAngles(m->R.BushStrRod.TrFrBush2Bdy, ang);
    EXPECT_FLOAT_EQ(beFloat(&caught.bytes[512]), float(ang[2]));
    MBSFrame_FrameAngles(m->L.BushWishLowF.TrFrBush2Bdy, ang);
    EXPECT_FLOAT_EQ(val(0, 48), float(ang[0]));
    EXPECT_FLOAT_EQ(val(0, 50), float(ang[2]));
    EXPECT_NE(ang[2], 0.0);                         // the pivot line runs a little across
    EXPECT_EQ(DoubleWishbone_CreateAnimMsg(m), -1); // without a publisher nothing goes out
}

// A trailer's axle adds 1000 (trailer number + 1) to the wheel position in its message.
TEST_F(DoubleWishboneTest, AnimationWheelIndexOfTrailerAxles)
{
    tSuspDW *m = make();
    ASSERT_NE(m, nullptr);
    const int own = m->SuspNo;
    const struct {
        int suspNo, index;
    } cases[] = {{0, 0}, {2, 2}, {Susp_SuspId(4, 0, 0), 1000}, {Susp_SuspId(4, 2, 4), 3004}};
    DoubleWishbone_AnimPublish = catchMsg;
    for (const auto &c : cases) {
        m->SuspNo = c.suspNo;
        caught = tCaught{};
        EXPECT_EQ(DoubleWishbone_CreateAnimMsg(m), 0) << c.suspNo;
        ASSERT_EQ(caught.bytes.size(), 516u) << c.suspNo;
        EXPECT_EQ(be16(&caught.bytes[2]), c.index) << c.suspNo;
    }
    DoubleWishbone_AnimPublish = nullptr;
    m->SuspNo = own;
}

TEST(DoubleWishboneRegistry, KindServesClass54WithItsSlots)
{
    ASSERT_GE(KnC_Register_DoubleWishbone(), 0);
    const tModelClassDesc *d = expectKindServesTheCar("DoubleWishbone");
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->DeclQuants, nullptr);
}

} // namespace
