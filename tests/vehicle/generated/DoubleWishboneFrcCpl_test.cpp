// The force-coupled double-wishbone axle's equations on the hand-made axle moved onto the body
// frame: kinematics against the design and time differences, masses and loads by hand, the mass
// matrix as kinetic energy, the Jacobian's entries by hand and against differences of the
// bushing rule; motion in the moving frame, energy, mirror, separate instances; the model check
// and the log. Each test builds its record.
#include "vehicle/generated/DoubleWishbone_FrcCpl_LEIF_MS_IF.h"

#include "tests/vehicle/generated/AxleTest_Util.h"
#include "tests/vehicle/generated/FrcCplAxle_TestUtil.h"
#include "tests/vehicle/generated/DoubleWishboneFrcCpl_TestAxle.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace dwfctest;
using namespace fcaxletest;
using dwtest::tPoints;
constexpr int N = DWFrcCpl_nQ, NI = DWFrcCpl_nIn;
constexpr double g = gAxle;

// The bushings as the tests see them, the link's second end by the switch.
std::vector<tBu> bushings(tSuspDWFrcCpl *m)
{
    std::vector<tBu> l;
    for (tDWFcHalf *h : {&m->L, &m->R}) {
        const double(*WL)[3] = h->WishLow.Tr2Fr0, (*WU)[3] = h->WishUpp.Tr2Fr0;
        l.push_back({&h->WishLow.WishLow2VhclF, &h->Vhcl2WishLowF, &h->BushWishLowF, WL});
        l.push_back({&h->WishLow.WishLow2VhclR, &h->Vhcl2WishLowR, &h->BushWishLowR, WL});
        l.push_back({&h->WishUpp.Wishbn2VhclF, &h->Vhcl2WishUppF, &h->BushWishUppF, WU});
        l.push_back({&h->WishUpp.Wishbn2VhclR, &h->Vhcl2WishUppR, &h->BushWishUppR, WU});
        l.push_back({&h->StrRod.StrRod2StrRack, &h->StrRack2StrRod, &h->BushStrRod,
                     h->StrRod.Tr2Fr0});
        l.push_back({&h->StbLink.StLink2Carrier,
                     m->StLinkBushFrcOnWC ? &h->WC.Carrier2StLink : &h->WishLow.WishLow2StLink,
                     &h->BushStLink, h->StbLink.Tr2Fr0});
        l.push_back({&h->StbBar.StBar2Vhcl, &h->Vhcl2StBar, &h->BushStBar, h->StbBar.Tr2Fr0});
    }
    return l;
}

using tProj = tProjOf<N>;

// The bodies' centres, rotations and inertias as the kinematics' outputs give them.
std::vector<tBody> bodies(const tSuspDWFrcCpl *m)
{
    std::vector<tBody> l;
    auto at = [&](const tMBSMarker &mk, const double (*R)[3], const tBdy &b) {
        const M3 Rm = m3(R);
        l.push_back({v3(mk.t_0) - mul(Rm, v3(mk.rel)), Rm, &b, false});
    };
    for (int s = 0; s < 2; s++) {
        const tDWFcHalf &h = s == 0 ? m->L : m->R;
        const tMBSSide &sd = m->Side[s];
        l.push_back({v3(sd.t_0), m3(sd.Tr2Fr0), &sd.Wheel, true});
        at(h.WC.Carrier2StLink, h.WC.Tr2Fr0, h.WC.Bdy);
        at(h.WishLow.WishLow2VhclF, h.WishLow.Tr2Fr0, h.WishLow.Bdy);
        at(h.WishUpp.Wishbn2VhclF, h.WishUpp.Tr2Fr0, h.WishUpp.Bdy);
        at(h.StrRod.StrRod2StrRack, h.StrRod.Tr2Fr0, h.StrRod.Bdy);
        at(h.StbLink.StLink2Carrier, h.StbLink.Tr2Fr0, h.StbLink.Bdy);
        at(h.StbBar.StBar2Vhcl, h.StbBar.Tr2Fr0, h.StbBar.Bdy);
    }
    return l;
}

} // namespace

// What the shared checks need of this axle.
template <>
struct fcaxletest::tFcEquations<tSuspDWFrcCpl> {
    static constexpr int N = ::N, NI = ::NI;
    static constexpr double g = ::g;
    static void dyn(tSuspDWFrcCpl *m, double dt, double dano, double danoFrc)
    {
        Susp_DoubleWishbone_FrcCpl_LEIF_MS_Dyn_Calc(m, dt, dano, danoFrc);
    }
    static void jacobi(tSuspDWFrcCpl *m) { Susp_DoubleWishbone_FrcCpl_LEIF_MS_Jacobi_Calc(m); }
    static void kin(tSuspDWFrcCpl *m) { Susp_DoubleWishbone_FrcCpl_LEIF_MS_Kin_Calc(m); }
    static std::vector<tBu> bushings(tSuspDWFrcCpl *m) { return ::bushings(m); }
    static std::vector<tBody> bodies(const tSuspDWFrcCpl *m) { return ::bodies(m); }
};

namespace {

// The bushings' forces by their linear law, as the axle kind would leave them: in the bushing
// axes on the second end, no torque; the link's in the slot of its end.
void bushForces(tSuspDWFrcCpl *m)
{
    linearBushForces(m);
    for (tDWFcHalf *h : {&m->L, &m->R}) {
        double *slot = m->StLinkBushFrcOnWC ? h->StLinkBush2WC : h->StLinkBush2WishLow;
        double *other = m->StLinkBushFrcOnWC ? h->StLinkBush2WishLow : h->StLinkBush2WC;
        for (int a = 0; a < 3; a++) {
            slot[a] = h->BushStLink.Frc[a];
            slot[3 + a] = 0;
            other[a] = other[3 + a] = 0;
        }
    }
}

// One sub-step as the axle kind runs it, with the bushings' linear law as the only forces.
void subStep(tSuspDWFrcCpl *m, double dt)
{
    fcaxletest::subStep(m, dt, bushForces);
}

void bushingsOff(tSuspDWFrcCpl *m)
{
    for (const tBu &u : bushings(m))
        for (int k = 0; k < 3; k++) u.b->Axis[k].Stiff = u.b->k[k] = 0;
}

void identityAxes(tBushing &b)
{
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++) b.TrFrBush2Bdy[i][j] = i == j ? 1.0 : 0.0;
}

// ---- kinematics ----

// At the design position every frame lies along the body's, every force point at its design
// point, the carriers at their start points; the wheel's angles to the body are its static
// camber and toe, (camber, 0, toe). A body yaw alone turns the body's and the rack's points
// about the reference point and leaves the carriers' side where it is.
TEST(DoubleWishboneFrcCplKin, DesignPositionAndBodyYawByHand)
{
    tFcAxle a = makeFcAxle();
    tSuspDWFrcCpl *m = a.m.get();
    Susp_DoubleWishbone_FrcCpl_LEIF_MS_Kin_Calc(m);
    const M3 I = rotZ(0);
    for (int s = 0; s < 2; s++) {
        const tDWFcHalf &h = s == 0 ? m->L : m->R;
        const tPoints &p = a.p[s];
        const std::pair<const tMBSMarker *, V3> pts[] = {
            {&h.WishLow.WishLow2VhclF, p.FL}, {&h.Vhcl2WishLowF, p.FL},
            {&h.WishUpp.Wishbn2VhclR, p.RU},  {&h.Vhcl2WishUppR, p.RU},
            {&h.StrRod.StrRod2StrRack, p.Ri}, {&h.StrRack2StrRod, p.Ri},
            {&h.StbLink.StLink2Carrier, p.Lc}, {&h.WC.Carrier2StLink, p.Lc},
            {&h.WishLow.WishLow2StLink, p.Lc}, {&h.StbBar.StBar2Vhcl, p.Bj},
            {&h.Vhcl2StBar, p.Bj},            {&h.WC.Carrier2Spring, p.Sc}};
        for (const auto &pt : pts)
            for (int c = 0; c < 3; c++) {
                EXPECT_NEAR(pt.first->t_0[c], pt.second[c], 1e-12) << s;
                EXPECT_EQ(pt.first->v_0[c], 0.0);
            }
        for (const double(*R)[3] : {h.WC.Tr2Fr0, h.WishLow.Tr2Fr0, h.WishUpp.Tr2Fr0,
                                     h.StrRod.Tr2Fr0, h.StbLink.Tr2Fr0, h.StbBar.Tr2Fr0})
            for (int i = 0; i < 3; i++)
                for (int j = 0; j < 3; j++) EXPECT_NEAR(R[i][j], I[i][j], 1e-15);
        EXPECT_NEAR(h.Wheel.rRel_zxy[0], h.WC.StaticCamber, 1e-15);
        EXPECT_NEAR(h.Wheel.rRel_zxy[1], 0, 1e-15);
        EXPECT_NEAR(h.Wheel.rRel_zxy[2], h.WC.StaticToe, 1e-15);
        for (int c = 0; c < 3; c++) {
            EXPECT_NEAR(h.Wheel.tRel[c], 0, 1e-15);
            EXPECT_NEAR(m->Side[s].t_0[c], p.W[c], 1e-15);
            EXPECT_NEAR(h.StbBar.Lever[c], p.Bj[c] - p.Bl[c], 1e-15);
        }
    }
    const double psi = 0.3;
    m->AF.r_zyx[2] = psi;
    Susp_DoubleWishbone_FrcCpl_LEIF_MS_Kin_Calc(m);
    const M3 Rz = rotZ(psi);
    for (int s = 0; s < 2; s++) {
        const tDWFcHalf &h = s == 0 ? m->L : m->R;
        const tPoints &p = a.p[s];
        const V3 rack = a.ref + mul(Rz, p.Ri - a.ref), mount = a.ref + mul(Rz, p.Bj - a.ref);
        for (int c = 0; c < 3; c++) {
            EXPECT_NEAR(h.StrRack2StrRod.t_0[c], rack[c], 1e-12);
            EXPECT_NEAR(h.Vhcl2StBar.t_0[c], mount[c], 1e-12);
            EXPECT_NEAR(h.WC.Carrier2StLink.t_0[c], p.Lc[c], 1e-15);
            EXPECT_NEAR(h.WishLow.WishLow2VhclF.t_0[c], p.FL[c], 1e-15);
            EXPECT_NEAR(m->Side[s].t_0[c], p.W[c], 1e-15);
        }
        // Seen from the yawed body the wheel turned back by the yaw.
        EXPECT_NEAR(h.Wheel.rRel_zxy[2], h.WC.StaticToe - psi, 1e-12);
    }
}

// Every force point's velocity and its body's angular velocity, the wheels' and the levers'
// rates are the time derivatives of their positions and rotations, the body moving and turning.
TEST(DoubleWishboneFrcCplKin, RatesAreTimeDerivatives)
{
    tFcAxle a = makeFcAxle();
    tSuspDWFrcCpl *m = a.m.get();
    Rng rng(7);
    randomState(m, rng, 1);
    const double h = 1e-6;
    auto advance = [&](double s) {
        for (int i = 0; i < N; i++) *m->qPtr[i] += s * *m->qpPtr[i];
        for (int k = 0; k < NI; k++) *inVal(m, k) += s * *inRate(m, k);
    };
    auto markers = [&](int s) {
        const tDWFcHalf &hh = s == 0 ? m->L : m->R;
        return std::vector<const tMBSMarker *>{
            &hh.WishLow.WishLow2VhclF, &hh.WishLow.WishLow2StLink, &hh.WishUpp.Wishbn2VhclF,
            &hh.StrRod.StrRod2StrRack, &hh.StrRack2StrRod,        &hh.StbLink.StLink2Carrier,
            &hh.WC.Carrier2Damper,     &hh.StbBar.StBar2Vhcl,     &hh.Vhcl2WishUppR,
            &m->Side[s].Wheel2Plung};
    };
    auto snap = [&] {
        Susp_DoubleWishbone_FrcCpl_LEIF_MS_Kin_Calc(m);
        std::vector<std::pair<V3, M3>> x;
        for (int s = 0; s < 2; s++) {
            const tDWFcHalf &hh = s == 0 ? m->L : m->R;
            for (const tMBSMarker *mk : markers(s)) x.push_back({v3(mk->t_0), m3(mk->Tr2Fr0)});
            x.push_back({v3(m->Side[s].t_0), m3(m->Side[s].Tr2Fr0)});
            x.push_back({mul(m3(m->VhclTr2Fr0), v3(hh.StbBar.Lever)), m3(m->VhclTr2Fr0)});
        }
        return x;
    };
    advance(h);
    const auto sp = snap();
    advance(-2 * h);
    const auto sm = snap();
    advance(h);
    const auto s0 = snap();
    size_t n = 0;
    for (int s = 0; s < 2; s++) {
        const tDWFcHalf &hh = s == 0 ? m->L : m->R;
        std::vector<std::pair<V3, V3>> got;
        for (const tMBSMarker *mk : markers(s)) got.push_back({v3(mk->v_0), v3(mk->omega_0)});
        got.push_back({v3(hh.Wheel.v_0), v3(hh.Wheel.omega_0)});
        got.push_back({mul(m3(m->VhclTr2Fr0), v3(hh.StbBar.LeverRate)), {0, 0, 0}});
        for (size_t k = 0; k < got.size(); k++, n++) {
            const V3 v = (1 / (2 * h)) * (sp[n].first - sm[n].first);
            for (int c = 0; c < 3; c++) EXPECT_NEAR(got[k].first[c], v[c], 1e-6) << n;
            if (k + 1 == got.size()) continue; // the lever has no body of its own
            M3 dR;
            for (int i = 0; i < 3; i++)
                for (int j = 0; j < 3; j++)
                    dR[i][j] = (sp[n].second[i][j] - sm[n].second[i][j]) / (2 * h);
            const M3 W = mul(dR, transp(s0[n].second));
            const V3 w = {W[2][1], W[0][2], W[1][0]};
            for (int c = 0; c < 3; c++) EXPECT_NEAR(got[k].second[c], w[c], 1e-6) << n;
        }
    }
}

// The wheels' acceleration and angular acceleration, taken with the carrier accelerations the
// record holds from the last solve, are the time derivatives of their velocity and angular
// velocity along them.
TEST(DoubleWishboneFrcCplKin, WheelAccelerationsReadTheLastSolve)
{
    tFcAxle a = makeFcAxle();
    tSuspDWFrcCpl *m = a.m.get();
    Rng rng(19);
    randomState(m, rng, 1);
    // Accelerations as a solve leaves them (of moderate size, so that the differences hold).
    for (int i = 0; i < N; i++) *m->qppPtr[i] = rng.u(-5, 5);
    double q0[N], qp0[N];
    for (int i = 0; i < N; i++) {
        q0[i] = *m->qPtr[i];
        qp0[i] = *m->qpPtr[i];
    }
    auto at = [&](double t) {
        for (int i = 0; i < N; i++) {
            *m->qPtr[i] = q0[i] + t * qp0[i] + 0.5 * t * t * *m->qppPtr[i];
            *m->qpPtr[i] = qp0[i] + t * *m->qppPtr[i];
        }
        Susp_DoubleWishbone_FrcCpl_LEIF_MS_Kin_Calc(m);
        return std::array<tMcPhFcWheel, 2>{m->L.Wheel, m->R.Wheel};
    };
    const double h = 1e-6;
    const auto wp = at(h), wm = at(-h), w0 = at(0);
    for (int s = 0; s < 2; s++)
        for (int c = 0; c < 3; c++) {
            const double a0 = w0[s].a_0[c], al0 = w0[s].alpha_0[c];
            EXPECT_NEAR(a0, (wp[s].v_0[c] - wm[s].v_0[c]) / (2 * h), 1e-7 * (1 + std::fabs(a0)));
            EXPECT_NEAR(al0, (wp[s].omega_0[c] - wm[s].omega_0[c]) / (2 * h),
                        1e-7 * (1 + std::fabs(al0)));
        }
    // Another carrier acceleration moves the wheel's.
    const double ax = w0[0].a_0[0];
    *m->qppPtr[DWFc_qWCL_t] += 1.5;
    Susp_DoubleWishbone_FrcCpl_LEIF_MS_Kin_Calc(m);
    EXPECT_NEAR(m->L.Wheel.a_0[0], ax + 1.5, 1e-12);
}

// The twist turns the right bar half by Ry(-q38), its link with it, and nothing on the left.
TEST(DoubleWishboneFrcCplKin, TwistTurnsTheRightHalfAlone)
{
    tFcAxle a = makeFcAxle();
    tSuspDWFrcCpl *m = a.m.get();
    Susp_DoubleWishbone_FrcCpl_LEIF_MS_Kin_Calc(m);
    const tDWFcHalf L0 = m->L, R0 = m->R;
    *m->qPtr[DWFc_qBarTwist] = 0.05;
    Susp_DoubleWishbone_FrcCpl_LEIF_MS_Kin_Calc(m);
    auto same = [](const double *x, const double *y, int n) {
        return std::memcmp(x, y, n * sizeof(double)) == 0;
    };
    EXPECT_TRUE(same(&m->L.StbBar.Tr2Fr0[0][0], &L0.StbBar.Tr2Fr0[0][0], 9));
    EXPECT_TRUE(same(&m->L.StbLink.Tr2Fr0[0][0], &L0.StbLink.Tr2Fr0[0][0], 9));
    EXPECT_TRUE(same(m->L.StbLink.StLink2Carrier.t_0, L0.StbLink.StLink2Carrier.t_0, 3));
    EXPECT_FALSE(same(m->R.StbLink.StLink2Carrier.t_0, R0.StbLink.StLink2Carrier.t_0, 3));
    EXPECT_TRUE(same(m->R.WC.Carrier2StLink.t_0, R0.WC.Carrier2StLink.t_0, 3));
    const M3 want = rotY(-0.05);
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++) {
            EXPECT_NEAR(m->R.StbBar.Tr2Fr0[i][j], want[i][j], 1e-15);
            EXPECT_NEAR(m->R.StbLink.Tr2Fr0[i][j], want[i][j], 1e-15);
        }
    // The right link joint turned about the bar axis through the bar centre.
    const V3 c = v3(m->Bar.Ctr), bl = a.p[1].Bl;
    const V3 wantJ = c + mul(want, bl - c);
    const V3 got = v3(m->R.StbLink.StLink2Carrier.t_0) -
                   mul(m3(m->R.StbLink.Tr2Fr0), v3(m->R.StbLink.StLink2Carrier.rel)) +
                   mul(m3(m->R.StbLink.Tr2Fr0), v3(m->R.StbLink.StLink2StBar));
    for (int k = 0; k < 3; k++) EXPECT_NEAR(got[k], wantJ[k], 1e-14);
    EXPECT_DOUBLE_EQ(m->R.StbBar.r_y, -0.05);
    EXPECT_EQ(m->L.StbBar.r_y, 0.0);
}

// ---- dynamics ----

// The masses by hand: each carrier translation carries the five carrier-side bodies, the bar's
// translations the four stabilizer bodies, uncoupled across axes. At rest only weight acts:
// -g times those masses in the vertical rows, nothing horizontal nor about the vertical. A unit
// x tire force, a unit plunger force and a unit stabilizer torque reach rows 0, 2 and the twist;
// the body's vertical acceleration adds to gravity in the rows of the bodies on the bar.
TEST(DoubleWishboneFrcCplDyn, MassesAndRestLoadsByHand)
{
    tFcAxle a = makeFcAxle();
    tSuspDWFrcCpl *m = a.m.get();
    Susp_DoubleWishbone_FrcCpl_LEIF_MS_Jacobi_Calc(m);
    Susp_DoubleWishbone_FrcCpl_LEIF_MS_Kin_Calc(m);
    Susp_DoubleWishbone_FrcCpl_LEIF_MS_Dyn_Calc(m, 0, 0, 0);
    const tDWFcHalf &L = m->L, &R = m->R;
    const double mL = m->Side[0].Wheel.mass + L.WC.Bdy.mass + L.WishLow.Bdy.mass +
                      L.WishUpp.Bdy.mass + L.StrRod.Bdy.mass;
    const double mBar = L.StbBar.Bdy.mass + R.StbBar.Bdy.mass + L.StbLink.Bdy.mass +
                        R.StbLink.Bdy.mass;
    for (int k = 0; k < 3; k++) {
        EXPECT_NEAR(m->A[k * N + k], mL, 1e-12);
        for (int j = 0; j < 3; j++)
            EXPECT_NEAR(m->A[(6 + k) * N + 6 + j], k == j ? mBar : 0.0, 1e-12) << k << j;
    }
    EXPECT_EQ(m->A[1 * N + 0], 0.0);
    EXPECT_NEAR(m->b[2], -g * mL, 1e-11);
    EXPECT_NEAR(m->b[8], -g * mBar, 1e-11);
    for (int r : {0, 1, 3, 4, 6, 7, 19, 32}) EXPECT_NEAR(m->b[r], 0, 1e-12) << r;

    Susp_DoubleWishbone_FrcCpl_LEIF_MS_Dyn_Calc(m, 1e-3, 0.5, 0.5);
    double b0[N];
    std::memcpy(b0, m->b, sizeof b0);
    auto diff = [&](int row) {
        Susp_DoubleWishbone_FrcCpl_LEIF_MS_Kin_Calc(m);
        Susp_DoubleWishbone_FrcCpl_LEIF_MS_Dyn_Calc(m, 1e-3, 0.5, 0.5);
        return m->b[row] - b0[row];
    };
    m->Side[0].Frc2WC[0] = 1;
    EXPECT_NEAR(diff(0), 1, 1e-12);
    for (int r : {1, 2}) EXPECT_NEAR(m->b[r], b0[r], 1e-12);
    m->Side[0].Frc2WC[0] = 0;
    m->Plung[0].Frc = 1;
    EXPECT_NEAR(diff(2), 1, 1e-12);
    for (int r : {0, 1, 19}) EXPECT_NEAR(m->b[r], b0[r], 1e-12);
    m->Plung[0].Frc = 0;
    m->Trq_y = 1;
    EXPECT_NEAR(diff(38), 1, 1e-12);
    for (int r = 0; r < N - 1; r++) EXPECT_NEAR(m->b[r], b0[r], 1e-12) << r;
    m->Trq_y = 0;
    const double acc = 1.3;
    m->AF.a_0[2] = acc;
    diff(0);
    const bool onBar[N] = {false, false, false, false, false, false, true,  true,  true,  false,
                           false, false, false, false, false, false, false, true,  true,  false,
                           false, false, false, false, false, false, false, false, false, false,
                           true,  true,  false, false, false, true,  true,  true,  true};
    for (int r = 0; r < N; r++) {
        if (onBar[r])
            EXPECT_NEAR(m->b[r], b0[r] * (g + acc) / g, 1e-12 * (1 + std::fabs(b0[r]))) << r;
        else
            EXPECT_EQ(m->b[r], b0[r]) << r;
    }
}

// One carrier-side body alone: b(2) = -g m, nothing in rows 0, 1 and 19.
TEST(DoubleWishboneFrcCplDyn, OneCarrierBodyWeighsItsMass)
{
    tFcAxle a = makeFcAxle();
    tSuspDWFrcCpl *m = a.m.get();
    for (tDWFcHalf *h : {&m->L, &m->R})
        for (tBdy *b : {&h->WC.Bdy, &h->WishUpp.Bdy, &h->StrRod.Bdy})
            putBdy(*b, 0, {0.01, 0.01, 0.01});
    putBdy(m->Side[0].Wheel, 0, {0.01, 0.01, 0.01});
    Susp_DoubleWishbone_FrcCpl_LEIF_MS_Kin_Calc(m);
    Susp_DoubleWishbone_FrcCpl_LEIF_MS_Dyn_Calc(m, 0, 0, 0);
    EXPECT_NEAR(m->b[2], -g * m->L.WishLow.Bdy.mass, 1e-12);
    for (int r : {0, 1, 19}) EXPECT_NEAR(m->b[r], 0, 1e-12) << r;
}

// Zero factors ("EE") or a zero step give A = M and b = Q: the Jacobian blocks drop out.
TEST(DoubleWishboneFrcCplDyn, ZeroFactorsOrStepGiveTheMassMatrix)
{
    tFcAxle a = makeFcAxle();
    tSuspDWFrcCpl *m = a.m.get();
    Rng rng(3);
    randomState(m, rng, 1);
    Susp_DoubleWishbone_FrcCpl_LEIF_MS_Kin_Calc(m);
    bushForces(m);
    Susp_DoubleWishbone_FrcCpl_LEIF_MS_Dyn_Calc(m, 0, 0, 0);
    const std::vector<double> M = fullA(m);
    const std::vector<double> Q(m->b, m->b + N);
    Susp_DoubleWishbone_FrcCpl_LEIF_MS_Jacobi_Calc(m);
    struct {
        double dt, dano, danoFrc;
    } cases[] = {{1e-3, 0, 0}, {0, 0.5, 0.5}};
    for (const auto &c : cases) {
        Susp_DoubleWishbone_FrcCpl_LEIF_MS_Kin_Calc(m);
        Susp_DoubleWishbone_FrcCpl_LEIF_MS_Dyn_Calc(m, c.dt, c.dano, c.danoFrc);
        EXPECT_EQ(fullA(m), M) << c.dt;
        EXPECT_EQ(std::vector<double>(m->b, m->b + N), Q) << c.dt;
    }
    Susp_DoubleWishbone_FrcCpl_LEIF_MS_Kin_Calc(m);
    Susp_DoubleWishbone_FrcCpl_LEIF_MS_Dyn_Calc(m, 1e-3, 0.5, 0.5);
    EXPECT_NE(fullA(m), M);
    EXPECT_NE(std::vector<double>(m->b, m->b + N), Q);
}

// The mass matrix is the kinetic energy of the bodies' motion, 1/2 qp M qp with the body at
// rest, and positive definite, at random states.
TEST(DoubleWishboneFrcCplDyn, MassMatrixIsTheKineticEnergy)
{
    for (unsigned seed : {1u, 2u}) {
        tFcAxle a = makeFcAxle();
        tSuspDWFrcCpl *m = a.m.get();
        Rng rng(seed);
        randomState(m, rng, 1);
        for (int k = 0; k < NI; k++) *inRate(m, k) = 0;
        for (int k = 0; k < 3; k++) m->AF.a_0[k] = m->AF.ra_zyx[k] = 0;
        expectMassMatrixIsTheKineticEnergy(m, 0, seed);
    }
}

// The bushings' forces in their own axes reach the equations as the rule's generalised forces,
// the link bushing's on the end its switch names; the bar mounts' torque acts on nothing.
TEST(DoubleWishboneFrcCplDyn, BushingLoadsAreTheRulesForces)
{
    for (int onWC : {1, 0}) {
        tFcAxle a = makeFcAxle();
        tSuspDWFrcCpl *m = a.m.get();
        m->StLinkBushFrcOnWC = onWC;
        Rng rng(17);
        randomState(m, rng, 1);
        SCOPED_TRACE(onWC);
        expectBushingLoadsAreTheRulesForces(m, bushForces);
    }
}

// ---- Jacobian ----

// The steering rod's rows by the rack bushing alone: c = (1, 2, 3), axes the carrier's, the
// bushing point d = (0.2, -0.5, 0.4) from the rod's joint give K(15, 0..2) = -0.5, -0.4, 0 and
// K(16, 0..2) = 0, 0.8, 1.5. The link's rows by its bushing: c = (1e5, 2e5, 3e5), r = (0.02,
// -0.01, -0.3) from the link's bar joint give K(17, 0..2) = -30000, 0, -6000, K(18, 0..2) = 0,
// 60000, -3000, the bar translations their negatives at rest and, with damping (100, 200, 300)
// and a yaw rate of 0.5, K(17, 6..8) = 30000, -15, 6000 and K(18, 6..8) = -30, -60000, 3000;
// the same on either end of the link bushing.
TEST(DoubleWishboneFrcCplJacobi, RodAndLinkRowsByHand)
{
    for (int onWC : {1, 0}) {
        tFcAxle a = makeFcAxle();
        tSuspDWFrcCpl *m = a.m.get();
        m->StLinkBushFrcOnWC = onWC;
        tDWFcHalf &L = m->L;
        identityAxes(L.BushStrRod);
        const double cr[3] = {1, 2, 3};
        for (int k = 0; k < 3; k++) L.BushStrRod.Axis[k].Stiff = cr[k];
        put(L.StrRod.StrRod2StrRack.rel, v3(L.StrRod.StrRod2Carrier) + V3{0.2, -0.5, 0.4});
        identityAxes(L.BushStLink);
        const double cl[3] = {1e5, 2e5, 3e5}, kl[3] = {100, 200, 300};
        for (int k = 0; k < 3; k++) {
            L.BushStLink.Axis[k].Stiff = cl[k];
            L.BushStLink.k[k] = 0;
        }
        put(L.StbLink.StLink2Carrier.rel, v3(L.StbLink.StLink2StBar) + V3{0.02, -0.01, -0.3});
        Susp_DoubleWishbone_FrcCpl_LEIF_MS_Jacobi_Calc(m);
        const double want15[3] = {-0.5, -0.4, 0}, want16[3] = {0, 0.8, 1.5};
        const double want17[3] = {-30000, 0, -6000}, want18[3] = {0, 60000, -3000};
        for (int k = 0; k < 3; k++) {
            EXPECT_NEAR(K(m, 15, k), want15[k], 1e-12) << k;
            EXPECT_NEAR(K(m, 16, k), want16[k], 1e-12) << k;
            EXPECT_NEAR(K(m, 17, k), want17[k], 1e-8) << onWC << k;
            EXPECT_NEAR(K(m, 18, k), want18[k], 1e-8) << onWC << k;
            EXPECT_NEAR(K(m, 17, 6 + k), -want17[k], 1e-8) << onWC << k;
            EXPECT_NEAR(K(m, 18, 6 + k), -want18[k], 1e-8) << onWC << k;
        }
        for (int k = 0; k < 3; k++) L.BushStLink.k[k] = kl[k];
        m->AF.rv_zyx[2] = 0.5;
        Susp_DoubleWishbone_FrcCpl_LEIF_MS_Jacobi_Calc(m);
        const double w17[3] = {30000, -15, 6000}, w18[3] = {-30, -60000, 3000};
        for (int k = 0; k < 3; k++) {
            EXPECT_NEAR(K(m, 17, 6 + k), w17[k], 1e-8) << onWC << k;
            EXPECT_NEAR(K(m, 18, 6 + k), w18[k], 1e-8) << onWC << k;
        }
    }
}

// The rack bushing's damping and input columns alone (every other bushing off, the body's
// reference and position at the origin, the rod's reference at its joint): damping (1, 2, 3)
// and d = (0.2, -0.5, 0.4) give D(16, 16) = -1.07; stiffness (1, 2, 3), damping (10, 20, 30),
// the rack at (0.1, 0.3, 0.2) and its rod point (0, 0.4, 0) from it give X(15, 0..6) = (-0.31,
// 0.1, -0.08, 0.5, 0.4, 0, 0.4) and X(0, 0..6) = (-0.7, 0.2, 0, 1, 0, 0, 0); a yaw rate of 1
// makes X(15, 0..6) (-3.61, 0.9, 0.92, 0.5, 0.4, 0, -4.6).
TEST(DoubleWishboneFrcCplJacobi, RackBushingDampingAndInputsByHand)
{
    tFcAxle a = makeFcAxle();
    tSuspDWFrcCpl *m = a.m.get();
    bushingsOff(m);
    for (int k = 0; k < 3; k++) m->RefPointInputSystem[k] = m->AF.t_0[k] = 0;
    put(m->StrRack.Vhcl2StrRack, {0.1, 0.3, 0.2});
    put(m->L.StrRack2StrRod.rel, {0, 0.4, 0});
    put(m->L.StrRod.StrRod2Carrier, {0, 0, 0});
    put(m->L.StrRod.StrRod2StrRack.rel, {0.2, -0.5, 0.4});
    tBushing &b = m->L.BushStrRod;
    identityAxes(b);
    for (int k = 0; k < 3; k++) b.k[k] = k + 1.0;
    Susp_DoubleWishbone_FrcCpl_LEIF_MS_Jacobi_Calc(m);
    EXPECT_NEAR(m->JacQ_qp[16 * N + 16], -1.07, 1e-14);
    for (int k = 0; k < 3; k++) {
        b.Axis[k].Stiff = k + 1.0;
        b.k[k] = 10.0 * (k + 1);
    }
    Susp_DoubleWishbone_FrcCpl_LEIF_MS_Jacobi_Calc(m);
    const double x15[NI] = {-0.31, 0.1, -0.08, 0.5, 0.4, 0, 0.4}, x0[NI] = {-0.7, 0.2, 0, 1, 0, 0, 0};
    for (int k = 0; k < NI; k++) {
        EXPECT_NEAR(m->JacQ_u[15 * NI + k], x15[k], 1e-14) << k;
        EXPECT_NEAR(m->JacQ_u[0 * NI + k], x0[k], 1e-14) << k;
    }
    m->AF.rv_zyx[2] = 1;
    Susp_DoubleWishbone_FrcCpl_LEIF_MS_Jacobi_Calc(m);
    const double w15[NI] = {-3.61, 0.9, 0.92, 0.5, 0.4, 0, -4.6};
    for (int k = 0; k < NI; k++) EXPECT_NEAR(m->JacQ_u[15 * NI + k], w15[k], 1e-13) << k;
}

// The twist's row by the right link bushing with the mount on the bar axis: the right mount
// (0, -0.45, 0) from the bar centre, the link joint (-0.25, -0.15, 0) from the mount, the link
// bushing (0, 0, -0.3) below it, c = (1e5, 2e5, 3e5), undeflected at rest: K(38, 3..5) = 30000,
// 0, -75000, K(38, 6..8) their negatives, K(38, 38) = -27750 = -K(38, 37); a yaw rate of 0.5
// with damping (100, 200, 300) makes K(38, 7) 15. K(38, 38) + K(38, 37) = 0 in any state.
TEST(DoubleWishboneFrcCplJacobi, TwistRowByHand)
{
    tFcAxle a = makeFcAxle();
    tSuspDWFrcCpl *m = a.m.get();
    tDWFcHalf &R = m->R;
    const V3 ctr = v3(m->Bar.Ctr), mount = ctr + V3{0, -0.45, 0};
    const V3 joint = mount + V3{-0.25, -0.15, 0}, bush = joint + V3{0, 0, -0.3};
    put(R.StbBar.Joint2Ctr, ctr - mount);
    put(R.Vhcl2StBar.rel, mount);
    put(R.StbBar.StBar2StLink, joint - mount);
    put(R.StbLink.StLink2StBar, joint - mid(joint, bush));
    put(R.StbLink.StLink2Carrier.rel, bush - mid(joint, bush));
    put(R.WC.Carrier2StLink.rel, bush - v3(R.WCStart));
    identityAxes(R.BushStLink);
    const double cl[3] = {1e5, 2e5, 3e5}, kl[3] = {100, 200, 300};
    for (int k = 0; k < 3; k++) {
        R.BushStLink.Axis[k].Stiff = cl[k];
        R.BushStLink.k[k] = kl[k];
    }
    Susp_DoubleWishbone_FrcCpl_LEIF_MS_Jacobi_Calc(m);
    const double want[3] = {30000, 0, -75000};
    for (int k = 0; k < 3; k++) {
        EXPECT_NEAR(K(m, 38, 3 + k), want[k], 1e-8) << k;
        EXPECT_NEAR(K(m, 38, 6 + k), -want[k], 1e-8) << k;
    }
    EXPECT_NEAR(K(m, 38, 38), -27750, 1e-8);
    EXPECT_NEAR(K(m, 38, 37), 27750, 1e-8);
    m->AF.rv_zyx[2] = 0.5;
    Susp_DoubleWishbone_FrcCpl_LEIF_MS_Jacobi_Calc(m);
    EXPECT_NEAR(K(m, 38, 7), 15, 1e-8);
    Rng rng(23);
    randomState(m, rng, 1);
    Susp_DoubleWishbone_FrcCpl_LEIF_MS_Jacobi_Calc(m);
    ASSERT_GT(std::fabs(K(m, 38, 38)), 1000);
    EXPECT_NEAR(K(m, 38, 38) + K(m, 38, 37), 0, 1e-9 * std::fabs(K(m, 38, 38)));
}

// K, D and X are the central differences of the bushings' rule by the coordinates, the rates
// and the inputs at a moving state, in every cell, with the link bushing on either end.
TEST(DoubleWishboneFrcCplJacobi, BlocksAreDifferencesOfTheRule)
{
    for (int onWC : {1, 0}) {
        tFcAxle a = makeFcAxle();
        tSuspDWFrcCpl *m = a.m.get();
        m->StLinkBushFrcOnWC = onWC;
        Rng rng(5);
        randomState(m, rng, 1);
        SCOPED_TRACE(onWC);
        expectJacobianIsTheRulesDifferences(m);
    }
}

// Without steering the rack stays where the body carries it: a travel or speed left in the
// record moves no point and no cell of the Jacobian.
TEST(DoubleWishboneFrcCplJacobi, UnsteeredRackHeld)
{
    tFcAxle a = makeFcAxle();
    tSuspDWFrcCpl *m = a.m.get();
    m->WithSteering = 0;
    Rng rng(29);
    randomState(m, rng, 1);
    const double t = m->StrRack.t_y;
    Susp_DoubleWishbone_FrcCpl_LEIF_MS_Jacobi_Calc(m);
    Susp_DoubleWishbone_FrcCpl_LEIF_MS_Kin_Calc(m);
    const std::vector<double> K0(m->JacQ_q, m->JacQ_q + N * N);
    const V3 p0 = v3(m->L.StrRack2StrRod.t_0);
    EXPECT_EQ(m->StrRack.t_y, 0.0);
    m->StrRack.t_y = t + 0.01;
    m->StrRack.v_y = 0.4;
    Susp_DoubleWishbone_FrcCpl_LEIF_MS_Jacobi_Calc(m);
    Susp_DoubleWishbone_FrcCpl_LEIF_MS_Kin_Calc(m);
    EXPECT_EQ(std::vector<double>(m->JacQ_q, m->JacQ_q + N * N), K0);
    EXPECT_EQ(v3(m->L.StrRack2StrRod.t_0), p0);
}

// ---- motion ----

// With every bushing off the carriers and everything on them fall at 9.806 in the inertial
// frame, and the stabilizer falls freely too: relative to the body moving and accelerating
// without turning, the bar translates at R^T (-g ez - a_0).
TEST(DoubleWishboneFrcCplMotion, FreeFallInTheMovingFrame)
{
    tFcAxle a = makeFcAxle();
    tSuspDWFrcCpl *m = a.m.get();
    bushingsOff(m);
    expectFreeFallInTheMovingFrame(m, 2, 5, 6);
}

// With every bushing off, each group of bodies that only joints hold together is free: at any
// state, the body turning and accelerating, the momentum of each group changes by its weight
// alone; the accelerations of the bodies' centres taken as second time differences along the
// solution and the body's motion.
TEST(DoubleWishboneFrcCplMotion, FreeGroupsChangeMomentumByWeightAlone)
{
    tFcAxle a = makeFcAxle();
    tSuspDWFrcCpl *m = a.m.get();
    bushingsOff(m);
    Rng rng(31);
    randomState(m, rng, 1);
    // Per side: wheel, carrier, both wishbones, rod (the carrier group); links and bar halves.
    const std::vector<std::vector<int>> groups = {{0, 1, 2, 3, 4}, {7, 8, 9, 10, 11},
                                                  {5, 6, 12, 13}};
    expectFreeGroupsChangeMomentumByWeight(m, groups);
}

// Undamped and isotropic, the body at rest: the energy drift of a swing shrinks as the step
// halves.
TEST(DoubleWishboneFrcCplMotion, UndampedEnergyDriftFallsWithTheStep)
{
    axletest::expectDriftShrinksAsTheStepHalves(
        5e-5,
        [](double dt) {
            tFcAxle a = makeFcAxle();
            tSuspDWFrcCpl *m = a.m.get();
            // Isotropic, so that the turning axes do no work: the potential is the whole.
            for (const tBu &u : bushings(m)) {
                const double c = (u.b->Axis[0].Stiff + u.b->Axis[1].Stiff + u.b->Axis[2].Stiff) / 3;
                for (int k = 0; k < 3; k++) {
                    u.b->Axis[k].Stiff = c;
                    u.b->k[k] = 0;
                }
            }
            *m->qPtr[2] = 0.004;
            *m->qPtr[5] = -0.002;
            *m->qPtr[8] = 0.002;
            *m->qpPtr[21] = 0.3;
            const double E0 = kineticEnergy(m, 1e-7) + potentialEnergy(m);
            for (int n = 0; n < static_cast<int>(0.01 / dt + 0.5); n++) subStep(m, dt);
            return std::fabs(kineticEnergy(m, 1e-7) + potentialEnergy(m) - E0);
        },
        0.6);
}

// The mirror image of a state in the body's mid plane gives the mirror image of the solution:
// the sides exchange, lateral translations and the turns about x and z change sign; the twist
// exchanges the halves (q37' = q37 - q38, q38' = -q38). Either end of the link bushing.
TEST(DoubleWishboneFrcCplMotion, MirrorStateGivesMirrorAccelerations)
{
    double S[N][N] = {};
    auto pair = [&](int l, int r, double sg) { S[r][l] = S[l][r] = sg; };
    const double t[3] = {1, -1, 1}, zyx[3] = {-1, 1, -1}, zxy[3] = {-1, -1, 1};
    for (int k = 0; k < 3; k++) {
        pair(k, 3 + k, t[k]);
        S[6 + k][6 + k] = t[k];
        pair(9 + k, 22 + k, zyx[k]);
        pair(12 + k, 25 + k, zyx[k]);
        pair(19 + k, 32 + k, zxy[k]);
    }
    pair(15, 28, -1);
    pair(16, 29, -1);
    pair(17, 30, 1);
    pair(18, 31, -1);
    S[35][35] = S[36][36] = -1;
    S[37][37] = 1;
    S[37][38] = -1;
    S[38][38] = -1;
    auto map = [&](const double *x, double *y) {
        for (int i = 0; i < N; i++) {
            y[i] = 0;
            for (int j = 0; j < N; j++) y[i] += S[i][j] * x[j];
        }
    };
    for (int onWC : {1, 0}) {
        tFcAxle a = makeFcAxle(), b = makeFcAxle();
        tSuspDWFrcCpl *ma = a.m.get(), *mb = b.m.get();
        ma->StLinkBushFrcOnWC = mb->StLinkBushFrcOnWC = onWC;
        SCOPED_TRACE(onWC);
        expectMirrorStateGivesMirrorAccelerations(ma, mb, map, bushForces);
    }
}

// Two records stepped in turn compute as each alone: nothing is shared between instances.
TEST(DoubleWishboneFrcCplMotion, TwoRecordsInterleavedComputeAsEachAlone)
{
    tFcAxle a = makeFcAxle(), b = makeFcAxle(), c = makeFcAxle();
    Rng r1(21), r2(22), r3(22);
    randomState(a.m.get(), r1, 1);
    randomState(b.m.get(), r2, 1);
    randomState(c.m.get(), r3, 1);
    expectRecordsInTurnComputeAsEachAlone(a.m.get(), b.m.get(), c.m.get(), bushForces);
}

// ---- model check and outputs ----

TEST(DoubleWishboneFrcCplCheck, RefusesWhatTheEquationsCannotRun)
{
    char msg[200];
    {
        tFcAxle a = makeFcAxle();
        EXPECT_EQ(DoubleWishbone_FrcCpl_CheckModel(a.m.get(), msg, sizeof msg), 0) << msg;
    }
    struct {
        void (*spoil)(tSuspDWFrcCpl *);
        const char *want;
    } cases[] = {
        {[](tSuspDWFrcCpl *m) { m->StLinkBushFrcOnWC = 2; }, "StabiLink.BushFrcOnWC: 2"},
        {[](tSuspDWFrcCpl *m) { m->R.BushStBar.TrFrBush2Bdy[0][1] = 0.1; }, "StabiBar R"},
        {[](tSuspDWFrcCpl *m) {
             m->L.StrRod.Bdy.mass = 0;
             for (int k = 0; k < 3; k++) m->L.StrRod.Bdy.I[k][k] = 0;
         },
         "SteerRodL"},
    };
    for (const auto &c : cases) {
        tFcAxle a = makeFcAxle();
        c.spoil(a.m.get());
        EXPECT_EQ(DoubleWishbone_FrcCpl_CheckModel(a.m.get(), msg, sizeof msg), -1) << c.want;
        EXPECT_NE(std::string(msg).find(c.want), std::string::npos) << msg;
    }
}

// A non-finite acceleration anywhere is seen, also where b(0) stays finite.
TEST(DoubleWishboneFrcCplCheck, AccelFiniteSeesEveryAcceleration)
{
    tFcAxle a = makeFcAxle();
    tSuspDWFrcCpl *m = a.m.get();
    expectAccelFiniteSeesTheTwistLoad(m, DoubleWishbone_FrcCpl_AccelFinite);
    m->Trq_y = 0;
    Susp_DoubleWishbone_FrcCpl_LEIF_MS_Dyn_Calc(m, 1e-3, 0.5, 0.5);
    *m->qppPtr[DWFc_qWCR_r] = INFINITY;
    EXPECT_EQ(DoubleWishbone_FrcCpl_AccelFinite(m), 0);
}

// The log shows the whole system, every row with its acceleration, and changes nothing.
TEST(DoubleWishboneFrcCplCheck, LogPrintsTheSystem)
{
    tFcAxle a = makeFcAxle();
    tSuspDWFrcCpl *m = a.m.get();
    Susp_DoubleWishbone_FrcCpl_LEIF_MS_Jacobi_Calc(m);
    Susp_DoubleWishbone_FrcCpl_LEIF_MS_Kin_Calc(m);
    Susp_DoubleWishbone_FrcCpl_LEIF_MS_Dyn_Calc(m, 1e-3, 0.5, 0.5);
    m->A[N - 1] = 999; // above the diagonal: never printed
    for (const char *title : {"start", static_cast<const char *>(nullptr)})
        axletest::expectSystemLog<N>(Susp_DoubleWishbone_FrcCpl_LEIF_Log_AnB, title, m);
    axletest::expectRecordUnchanged(m, [] { Susp_DoubleWishbone_FrcCpl_LEIF_MS_Fr1_Tr2Fr0_Calc(); });
}

} // namespace
