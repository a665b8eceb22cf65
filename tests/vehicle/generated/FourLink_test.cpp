// The four-link axle's equations on a small hand-made axle: kinematics against a chain worked
// out here, rotation products and difference quotients; the mass matrix, weights and unit loads
// by hand; the exact Jacobian against central differences of the force laws and by hand at the
// design position; free fall, energy, mirror symmetry, per-instance work, the printout and the
// model check.
#include "vehicle/generated/FourLink_LEIF_MS_IF.h"

#include "tests/vehicle/generated/AxleTest_Util.h"
#include "tests/vehicle/generated/BushJacobi_TestUtil.h"
#include "tests/vehicle/generated/FourLink_TestAxle.h"
#include "tests/vehicle/generated/MV_TestUtil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace fltest {
namespace {

constexpr int N = FourLink_nQ;
constexpr int nB = 16; // bodies: per side wheel, carrier, wishbones, arm, toe link, link, bar

using axletest::setState;
using axletest::getState;
bool isTranslation(int i)
{
    return i < 6;
}
void randomState(tSuspFourLink *m, std::mt19937 &rng, double qs, double qps)
{
    axletest::randomCoordinates<N>(m, rng, qs, qps, isTranslation);
}

// ---- an independent evaluation of the kinematics ----

struct tPose {
    M3 R; // body axes to the axle frame
    V3 O; // centre of mass
};
struct tPoses {
    tPose b[nB];
};
// Per side: wheel, carrier, lower and upper wishbone, trailing arm, toe link, stabilizer link,
// bar half (the right side's at 8 on).
tPoses poses(const tSuspFourLink *m, const double *q)
{
    tPoses p;
    for (int s = 0; s < 2; s++) {
        const tFLHalf &h = s == 0 ? m->L : m->R;
        const int i0 = s == 0 ? 6 : 22, it = s == 0 ? 0 : 3;
        tPose *b = p.b + 8 * s;
        const M3 RC = mul(rotZ(q[i0 + 13]), mul(rotX(q[i0 + 14]), rotY(q[i0 + 15])));
        const V3 OC = v3(h.WC.Vhcl2Carrier) + V3{q[it], q[it + 1], q[it + 2]};
        auto link = [&](const M3 &Rrel, const double *a, const double *bb) {
            const M3 R = mul(RC, Rrel);
            return tPose{R, OC + mul(RC, v3(a)) - mul(R, v3(bb))};
        };
        auto zxy = [&](int i) { return mul(rotZ(q[i]), mul(rotX(q[i + 1]), rotY(q[i + 2]))); };
        b[0] = {mul(RC, mul(rotZ(h.WC.StaticToe), rotX(h.WC.StaticCamber))),
                OC + mul(RC, v3(h.WC.Carrier2Wheel))};
        b[1] = {RC, OC};
        b[2] = link(zxy(i0), h.WC.Carrier2WishLow, h.WishLow.WishLow2Carrier);
        b[3] = link(zxy(i0 + 3), h.WC.Carrier2WishUpp, h.WishUpp.Link2Carrier);
        b[4] = link(rotZ(q[i0 + 6]), h.WC.Carrier2TrlArm, h.TrlArm.TrlArm2Carrier);
        b[5] = link(zxy(i0 + 7), h.WC.Carrier2StrRod, h.StrRod.Link2Carrier);
        const M3 RB = rotY(q[i0 + 12]);
        const M3 RS = mul(RB, mul(rotY(q[i0 + 10]), rotX(q[i0 + 11])));
        b[6] = {RS, v3(h.StbBar.Vhcl2StabiBar) + mul(RB, v3(h.StbBar.StBar2StLink)) -
                        mul(RS, v3(h.StbLink.StLink2StBar))};
        b[7] = {RB, v3(h.StbBar.Vhcl2StabiBar)};
    }
    return p;
}
tBdy &bodyData(tSuspFourLink *m, int k)
{
    tFLHalf &h = k < 8 ? m->L : m->R;
    tBdy *b[8] = {&m->Side[k < 8 ? 0 : 1].Wheel, &h.WC.Bdy, &h.WishLow.Bdy, &h.WishUpp.Bdy,
                  &h.TrlArm.Bdy, &h.StrRod.Bdy, &h.StbLink.Bdy, &h.StbBar.Bdy};
    return *b[k % 8];
}
// What of a body the equations take: the wheel without its spin inertia, the bar half its Jyy.
bool hasMass(int k)
{
    return k % 8 != 7;
}
V3 inertiaTaken(tSuspFourLink *m, int k)
{
    const tBdy &b = bodyData(m, k);
    const V3 J = {b.I[0][0], b.I[1][1], b.I[2][2]};
    if (k % 8 == 0) return {J[0], 0, J[2]};
    if (k % 8 == 7) return {0, J[1], 0};
    return J;
}
const double (*bodyR(const tSuspFourLink *m, int k))[3]
{
    const tFLHalf &h = k < 8 ? m->L : m->R;
    const double(*R[8])[3] = {m->Side[k < 8 ? 0 : 1].Tr2Fr0, h.WC.Tr2Fr0, h.WishLow.Tr2Fr0,
                              h.WishUpp.Tr2Fr0, h.TrlArm.Tr2Fr0, h.StrRod.Tr2Fr0,
                              h.StbLink.Tr2Fr0, h.StbBar.Tr2Fr0};
    return R[k % 8];
}

// Every marker the kinematics writes with the body that carries it (-1: the vehicle).
struct tMk {
    const tMBSMarker *mk;
    int body;
};
std::vector<tMk> markers(const tSuspFourLink *m)
{
    std::vector<tMk> v;
    for (int s = 0; s < 2; s++) {
        const tFLHalf &h = s == 0 ? m->L : m->R;
        const int o = 8 * s;
        for (const tMBSMarker *mk : {&h.WC.Carrier2StLink, &h.WC.Carrier2Spring, &h.WC.Carrier2Damper})
            v.push_back({mk, o + 1});
        for (const tMBSMarker *mk : {&h.WishLow.WishLow2Vhcl, &h.WishLow.WishLow2StLink,
                                     &h.WishLow.WishLow2Spring, &h.WishLow.WishLow2Damper})
            v.push_back({mk, o + 2});
        v.push_back({&h.WishUpp.Link2Vhcl, o + 3});
        v.push_back({&h.TrlArm.TrlArm2Vhcl, o + 4});
        v.push_back({&h.StrRod.Link2Vhcl, o + 5});
        v.push_back({&h.StbLink.StLink, o + 6});
        v.push_back({&m->Side[s].Wheel2Plung, o + 0});
        for (const tMBSMarker *mk : {&h.Vhcl2WishLow, &h.Vhcl2WishUpp, &h.Vhcl2TrlArm,
                                     &h.Vhcl2StrRod, &h.Vhcl2Spring, &h.Vhcl2Damper})
            v.push_back({mk, -1});
    }
    return v;
}

bool orthonormal(const double (*R)[3])
{
    const M3 A = m3(R), P = mul(transp(A), A);
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++)
            if (std::fabs(P[i][j] - (i == j)) > 1e-14) return false;
    return std::fabs(dot(A[0], cross(A[1], A[2])) - 1) < 1e-14;
}

// At the design position every body but the wheel is unturned and every point at the sum of
// its chain's design vectors; at random states the rotations and points are the chain worked
// out here (the lower wishbone turned with the carrier), every rotation orthonormal and every
// velocity the central difference of its point along the rates.
TEST(FourLinkKin, ChainByHandOrthonormalAndVelocitiesAreDifferences)
{
    tAxle a = makeAxle();
    tSuspFourLink *m = a.m.get();
    std::mt19937 rng(5);
    for (int c = 0; c < 4; c++) {
        if (c > 0) randomState(m, rng, c == 3 ? 20 : 1, 1); // the last far from design
        double q[N], qp[N];
        getState(m, q, qp);
        Susp_FourLink_LEIF_MS_Kin_Calc(m);
        const tPoses P = poses(m, q);
        for (int k = 0; k < nB; k++) {
            EXPECT_TRUE(orthonormal(bodyR(m, k))) << "body " << k << " state " << c;
            for (int i = 0; i < 3; i++)
                for (int j = 0; j < 3; j++) {
                    EXPECT_NEAR(bodyR(m, k)[i][j], P.b[k].R[i][j], 1e-14) << k;
                    if (c == 0 && k % 8 != 0) {
                        EXPECT_EQ(bodyR(m, k)[i][j], i == j ? 1.0 : 0.0);
                    }
                }
        }
        for (int s = 0; s < 2; s++) {
            const tFLHalf &h = s == 0 ? m->L : m->R;
            const tPose &C = P.b[8 * s + 1];
            for (int k = 0; k < 3; k++) {
                EXPECT_NEAR(m->Side[s].t_0[k], P.b[8 * s].O[k], 1e-14);
                EXPECT_NEAR(h.WC.t_WishLow[k], (C.O + mul(C.R, v3(h.WC.Carrier2WishLow)))[k], 1e-14);
                EXPECT_NEAR(h.WC.t_WishUpp[k], (C.O + mul(C.R, v3(h.WC.Carrier2WishUpp)))[k], 1e-14);
                if (c == 0) {
                    EXPECT_NEAR(h.WC.t_WishLow[k], a.p[s].JL[k], 1e-15);
                }
            }
        }
        std::vector<tMk> mks = markers(m);
        std::vector<V3> pos, vel;
        for (const tMk &x : mks) {
            const V3 want = x.body < 0 ? v3(x.mk->rel)
                                       : P.b[x.body].O + mul(P.b[x.body].R, v3(x.mk->rel));
            for (int k = 0; k < 3; k++) EXPECT_NEAR(x.mk->t_0[k], want[k], 1e-14);
            if (x.body < 0) {
                for (int k = 0; k < 3; k++) EXPECT_EQ(x.mk->v_0[k], 0.0);
            }
            vel.push_back(v3(x.mk->v_0));
        }
        if (c == 0) {
            // The chain of the lower wishbone's bushing point ends where it began.
            EXPECT_NEAR(m->L.WishLow.WishLow2Vhcl.t_0[1], a.p[0].BL[1], 1e-15);
            EXPECT_NEAR(m->R.StbLink.StLink.t_0[2], a.p[1].Lc[2], 1e-15);
        }
        const double hh = 1e-6;
        double qm[N], qpl[N];
        for (int i = 0; i < N; i++) {
            qm[i] = q[i] - hh * qp[i];
            qpl[i] = q[i] + hh * qp[i];
        }
        std::vector<V3> pm, pp;
        setState(m, qm, qp);
        Susp_FourLink_LEIF_MS_Kin_Calc(m);
        for (const tMk &x : mks) pm.push_back(v3(x.mk->t_0));
        setState(m, qpl, qp);
        Susp_FourLink_LEIF_MS_Kin_Calc(m);
        for (const tMk &x : mks) pp.push_back(v3(x.mk->t_0));
        setState(m, q, qp);
        for (size_t k = 0; k < mks.size(); k++)
            for (int e = 0; e < 3; e++)
                EXPECT_NEAR(vel[k][e], (pp[k][e] - pm[k][e]) / (2 * hh), 1e-7) << k;
    }
}

// The bar half turned by +d and the link by -d about the same y axis: the link's rotation is
// the same, its joint and points have moved with the bar end.
TEST(FourLinkKin, BarAndLinkAnglesAddAboutY)
{
    tAxle a = makeAxle();
    tSuspFourLink *m = a.m.get();
    std::mt19937 rng(8);
    for (double d : {0.05, -0.3, 1.0}) {
        randomState(m, rng, 2, 1);
        Susp_FourLink_LEIF_MS_Kin_Calc(m);
        const M3 R0 = m3(m->L.StbLink.Tr2Fr0);
        const V3 P0 = v3(m->L.StbLink.StLink.t_0);
        m->L.StbBar.r_y += d;
        m->L.StbLink.r_yx[1] -= d;
        Susp_FourLink_LEIF_MS_Kin_Calc(m);
        for (int i = 0; i < 3; i++)
            for (int j = 0; j < 3; j++) EXPECT_NEAR(m->L.StbLink.Tr2Fr0[i][j], R0[i][j], 1e-15);
        const V3 dP = v3(m->L.StbLink.StLink.t_0) - P0;
        // The whole link moved as the bar end did: a turn of the bar's lever about y.
        const V3 lever = mul(rotY(m->L.StbBar.r_y - d), v3(m->L.StbBar.StBar2StLink));
        const V3 want = mul(rotY(d), lever) - lever;
        for (int k = 0; k < 3; k++) EXPECT_NEAR(dP[k], want[k], 1e-14);
        EXPECT_GT(std::sqrt(dot(dP, dP)), 1e-3);
    }
}

// ---- dynamics ----

// M (full, symmetric) and Q of the state: the step with dt 0 leaves them in A and b.
void massForces(tSuspFourLink *m, double M[N][N], double Q[N])
{
    Susp_FourLink_LEIF_MS_Kin_Calc(m);
    Susp_FourLink_LEIF_MS_Dyn_Calc(m, 0, 1);
    axletest::storedSystem<N>(m, M, Q);
}
double sideMass(tSuspFourLink *m, int s)
{
    double sum = 0;
    for (int k = 0; k < 6; k++) sum += bodyData(m, 8 * s + k).mass;
    return sum;
}
bool positiveDefinite(const double M[N][N], double shift = 0)
{
    return choleskytest::positiveDefinite(
        N, [&](int i, int j) { return M[i][j] + (i == j ? shift : 0.0); });
}
// Kinetic energy of the bodies: centre velocities and body-axes angular velocities from central
// differences of the chain worked out here.
double kineticByHand(tSuspFourLink *m, const double *q, const double *qp)
{
    const double h = 1e-6;
    double qm[N], qpl[N];
    for (int i = 0; i < N; i++) {
        qm[i] = q[i] - h * qp[i];
        qpl[i] = q[i] + h * qp[i];
    }
    const tPoses Pm = poses(m, qm), Pp = poses(m, qpl), P = poses(m, q);
    double T = 0;
    for (int k = 0; k < nB; k++) {
        const V3 v = (1 / (2 * h)) * (Pp.b[k].O - Pm.b[k].O);
        M3 dR;
        for (int i = 0; i < 3; i++)
            for (int j = 0; j < 3; j++) dR[i][j] = (Pp.b[k].R[i][j] - Pm.b[k].R[i][j]) / (2 * h);
        const M3 W = mul(transp(P.b[k].R), dR);
        const V3 w = {W[2][1], W[0][2], W[1][0]};
        const V3 J = inertiaTaken(m, k);
        if (hasMass(k)) T += 0.5 * bodyData(m, k).mass * dot(v, v);
        for (int e = 0; e < 3; e++) T += 0.5 * J[e] * w[e] * w[e];
    }
    return T;
}

// At random states M is positive definite, its translation blocks are each side's moving mass
// and half qp M qp is the bodies' kinetic energy.
TEST(FourLinkDyn, MassMatrixDefiniteAndKineticEnergy)
{
    tAxle a = makeAxle();
    tSuspFourLink *m = a.m.get();
    std::mt19937 rng(11);
    for (int c = 0; c < 4; c++) {
        randomState(m, rng, c == 3 ? 10 : 1, 1);
        double q[N], qp[N], M[N][N], Q[N];
        getState(m, q, qp);
        massForces(m, M, Q);
        EXPECT_TRUE(positiveDefinite(M)) << c;
        for (int s = 0; s < 2; s++)
            for (int i = 0; i < 3; i++)
                for (int j = 0; j < 3; j++)
                    EXPECT_NEAR(M[3 * s + i][3 * s + j], i == j ? sideMass(m, s) : 0.0, 1e-12);
        const double T = axletest::kineticEnergy<N>(qp, M);
        EXPECT_NEAR(T, kineticByHand(m, q, qp), 1e-7 * T) << c;
    }
}

// At rest without loads b is the weights; with K = D = 0 the translation block of A is each
// side's moving mass; unit torques of the stabilizer and a trailing-arm pivot enter their own
// rows alone; what the equations do not take changes nothing.
TEST(FourLinkDyn, WeightsMassesAndUnitTorquesByHand)
{
    tAxle a = makeAxle();
    tSuspFourLink *m = a.m.get();
    Susp_FourLink_LEIF_MS_Kin_Calc(m);
    Susp_FourLink_LEIF_MS_Dyn_Calc(m, 1e-3, 0.6);
    std::vector<double> b0(m->b, m->b + N);
    for (int s = 0; s < 2; s++) {
        EXPECT_NEAR(m->b[2 + 3 * s], -gAxle * sideMass(m, s), 1e-10);
        for (int i = 0; i < 3; i++)
            for (int j = 0; j <= i; j++)
                EXPECT_NEAR(m->A[(3 * s + i) * N + 3 * s + j], i == j ? sideMass(m, s) : 0.0, 1e-12);
    }
    for (int i : {0, 1, 19, 35}) EXPECT_EQ(m->b[i], 0.0) << i;
    const struct {
        double *slot; // torque set to 1 N m
        int row, row2;
        double d, d2;
    } unit[] = {{&m->Trq_y, 18, 34, 1, -1}, {&m->L.TrlArm.Trq2WC[2], 12, -1, -1, 0},
                {&m->R.TrlArm.Trq2WC[2], 28, -1, -1, 0}};
    for (const auto &u : unit) {
        *u.slot = 1;
        Susp_FourLink_LEIF_MS_Kin_Calc(m);
        Susp_FourLink_LEIF_MS_Dyn_Calc(m, 1e-3, 0.6);
        *u.slot = 0;
        for (int i = 0; i < N; i++) {
            const double want = b0[i] + (i == u.row ? u.d : i == u.row2 ? u.d2 : 0.0);
            if (i == u.row || i == u.row2)
                EXPECT_NEAR(m->b[i], want, 1e-12) << i;
            else
                EXPECT_EQ(m->b[i], want) << i;
        }
    }
    // Products of inertia, the wheels' spin inertia and the bar's mass, at a moving state.
    std::mt19937 rng(3);
    randomState(m, rng, 2, 1);
    Susp_FourLink_LEIF_MS_Jacobi_Calc(m);
    Susp_FourLink_LEIF_MS_Kin_Calc(m);
    Susp_FourLink_LEIF_MS_Dyn_Calc(m, 1e-3, 0.6);
    std::vector<double> A1(m->A, m->A + N * N), b1(m->b, m->b + N);
    for (int k = 0; k < nB; k++) {
        tBdy &b = bodyData(m, k);
        b.I[0][1] = b.I[1][0] = 0.01;
        b.I[1][2] = b.I[2][1] = -0.02;
        b.I[0][2] = b.I[2][0] = 0.005;
        if (k % 8 == 0) b.I[1][1] = 7;
        if (k % 8 == 7) b.mass = 40;
    }
    Susp_FourLink_LEIF_MS_Kin_Calc(m);
    Susp_FourLink_LEIF_MS_Dyn_Calc(m, 1e-3, 0.6);
    EXPECT_EQ(std::memcmp(A1.data(), m->A, sizeof m->A), 0);
    EXPECT_EQ(std::memcmp(b1.data(), m->b, sizeof m->b), 0);
}

// ---- the solution ----

void bushingForces(tSuspFourLink *m, bool turning); // the bushings' law, below

// A diagonal A (its upper triangle full of other values): each acceleration is b times the
// reciprocal pivot, but the two that end a side, which are divided (49 * (1/49) is not 1 in
// doubles, 49 / 49 is); and the step's own system at a random state: A qpp = b with A read as
// symmetric from its lower triangle.
TEST(FourLinkSolve, DiagonalSystemLastPivotsAndTheStepsSystem)
{
    tAxle a = makeAxle();
    tSuspFourLink *m = a.m.get();
    std::mt19937 rng(3);
    axletest::expectDiagonalSolve<N>(m, FourLink_Solve, {21, 37}, rng);
    randomState(m, rng, 1, 1);
    Susp_FourLink_LEIF_MS_Jacobi_Calc(m);
    Susp_FourLink_LEIF_MS_Kin_Calc(m);
    bushingForces(m, true);
    Susp_FourLink_LEIF_MS_Dyn_Calc(m, 1e-3, 0.6);
    axletest::expectSolvesStoredSystem<N>(m);
}

TEST(FourLinkSolve, StepAllocatesNothing)
{
    tAxle a = makeAxle();
    tSuspFourLink *m = a.m.get();
    axletest::expectStepAllocatesNothing([m] {
        Susp_FourLink_LEIF_MS_Kin_Calc(m);
        Susp_FourLink_LEIF_MS_Dyn_Calc(m, 1e-3, 1);
    });
}

// ---- Jacobian ----

// The force laws of the Jacobian: each bushing f = C B^T d + Kd B^T d' on its second end, with B
// its axes turning with the body that carries it (turning) or held at the design (else), left
// in its slot in the current axes; the link bushing on the carrier or the lower wishbone by the
// switch (any non-zero: the carrier); the pivots' cT r_z + kT rv_z.
void bushingForces(tSuspFourLink *m, bool turning)
{
    for (tFLHalf *h : {&m->L, &m->R}) {
        const bool onWC = m->StLinkBushFrcOnWC != 0;
        const struct {
            tBushing *b;
            const tMBSMarker *m1, *m2;
            double *slot;
        } e[5] = {{&h->WishLow.Bush2Vhcl, &h->WishLow.WishLow2Vhcl, &h->Vhcl2WishLow, h->WishLow.Bush2Vhcl.Frc},
                  {&h->WishUpp.Bush2Vhcl, &h->WishUpp.Link2Vhcl, &h->Vhcl2WishUpp, h->WishUpp.Bush2Vhcl.Frc},
                  {&h->TrlArm.Bush2Vhcl, &h->TrlArm.TrlArm2Vhcl, &h->Vhcl2TrlArm, h->TrlArm.Bush2Vhcl.Frc},
                  {&h->StrRod.Bush2Vhcl, &h->StrRod.Link2Vhcl, &h->Vhcl2StrRod, h->StrRod.Bush2Vhcl.Frc},
                  {&h->StbLink.Bush, &h->StbLink.StLink,
                   onWC ? &h->WC.Carrier2StLink : &h->WishLow.WishLow2StLink,
                   onWC ? h->StLinkBush2WC : h->StLinkBush2WishLow}};
        for (double *s : {h->StLinkBush2WC, h->StLinkBush2WishLow})
            for (int k = 0; k < 6; k++) s[k] = 0;
        for (const auto &x : e) {
            const V3 d = v3(x.m1->t_0) - v3(x.m2->t_0), dd = v3(x.m1->v_0) - v3(x.m2->v_0);
            const M3 S = mul(m3(x.m1->Tr2Fr0), m3(x.b->TrFrBush2Bdy));
            const M3 B = turning ? S : m3(x.b->TrFrBush2Bdy);
            put(x.slot, mul(transp(S), bushtest::axisForce(*x.b, B, d, dd)));
            for (int k = 0; k < 3; k++) x.b->Trq[k] = 0;
        }
        h->TrlArm.Trq2WC[2] = h->TrlArm.cT * h->TrlArm.r_z + h->TrlArm.kT * h->TrlArm.rv_z;
    }
}
// Q of the laws alone: every mass and inertia 0, so that b holds the loads' virtual work.
void elasticQ(tSuspFourLink *m, double Q[N])
{
    Susp_FourLink_LEIF_MS_Kin_Calc(m);
    bushingForces(m, true);
    Susp_FourLink_LEIF_MS_Dyn_Calc(m, 0, 1);
    for (int i = 0; i < N; i++) Q[i] = m->b[i];
}
void massless(tSuspFourLink *m)
{
    for (int k = 0; k < nB; k++) putBdy(bodyData(m, k), 0, {0, 0, 0});
}
bool stabiWishLowCell(int i, int j)
{
    return (i >= 16 && i <= 18 && j >= 6 && j <= 8) || (i >= 32 && i <= 34 && j >= 22 && j <= 24);
}

// At random moving states, for either end of the link bushing: every stored cell is the central
// difference of Q (K(i, j) = dQ_i/dq_j, not the mirror dQ_j/dq_i, which differs under a
// deflection), D the difference in qp and negative semidefinite, every cell outside the stored
// ones zero; with the link on the carrier the cells pairing it with the lower wishbone are 0.
TEST(FourLinkJacobi, CellsAreDifferencesOfTheLaws)
{
    for (int onWC : {1, 0}) {
        tAxle a = makeAxle();
        tSuspFourLink *m = a.m.get();
        massless(m);
        m->StLinkBushFrcOnWC = onWC;
        std::mt19937 rng(17 + onWC);
        for (int c = 0; c < 2; c++) {
            randomState(m, rng, 2, 1);
            double q[N], qp[N];
            getState(m, q, qp);
            Susp_FourLink_LEIF_MS_Jacobi_Calc(m);
            double dQ[2][N][N]; // [rate][i][j]: dQ_i / dx_j
            for (int rate = 0; rate < 2; rate++)
                axletest::elasticDifferences<N>(m, rate, dQ[rate], elasticQ);
            double asym = 0, big = 0;
            for (int i = 0; i < N * N; i++) big = std::max(big, std::fabs(m->JacQ_q[i]));
            int linkWishLow = 0;
            for (int rate = 0; rate < 2; rate++) {
                const double *J = rate ? m->JacQ_qp : m->JacQ_q;
                for (int i = 0; i < N; i++)
                    for (int j = 0; j <= i; j++) {
                        EXPECT_NEAR(J[i * N + j], dQ[rate][i][j], 2e-7 * big)
                            << (rate ? "D(" : "K(") << i << "," << j << ") link on WC " << onWC;
                        if (stabiWishLowCell(i, j)) {
                            if (onWC) {
                                EXPECT_EQ(J[i * N + j], 0.0) << i << "," << j;
                            }
                            linkWishLow += J[i * N + j] != 0.0;
                        }
                        if (!rate) asym = std::max(asym, std::fabs(dQ[0][j][i] - dQ[0][i][j]));
                    }
            }
            if (!onWC) {
                EXPECT_GT(linkWishLow, 9) << "the link couples the wishbone";
            }
            EXPECT_GT(asym, 1e-3 * big) << "a deflection makes dQ/dq unsymmetric";
            double negD[N][N];
            for (int i = 0; i < N; i++)
                for (int j = 0; j <= i; j++) negD[i][j] = negD[j][i] = -m->JacQ_qp[i * N + j];
            EXPECT_TRUE(positiveDefinite(negD, 1e-9 * big)) << "D is negative semidefinite";
        }
    }
}

// Any non-zero switch places the link bushing as 1 does: the same matrices bit for bit.
TEST(FourLinkJacobi, AnyNonZeroSwitchIsTheCarrier)
{
    tAxle a = makeAxle();
    tSuspFourLink *m = a.m.get();
    std::mt19937 rng(23);
    randomState(m, rng, 2, 1);
    Susp_FourLink_LEIF_MS_Jacobi_Calc(m);
    std::vector<double> K1(m->JacQ_q, m->JacQ_q + N * N), D1(m->JacQ_qp, m->JacQ_qp + N * N);
    for (int sw : {2, -1, 0}) {
        m->StLinkBushFrcOnWC = sw;
        Susp_FourLink_LEIF_MS_Jacobi_Calc(m);
        const bool same = std::memcmp(K1.data(), m->JacQ_q, sizeof m->JacQ_q) == 0 &&
                          std::memcmp(D1.data(), m->JacQ_qp, sizeof m->JacQ_qp) == 0;
        EXPECT_EQ(same, sw != 0) << sw;
    }
}

// At the design position with unturned bushings of c = 1, 2, 3 and k = 4, 5, 6 and pivots of
// cT 7, kT 8: the translation cells sum the side's five bushings, whatever the geometry and the
// switch; with every geometry vector zero only the pivots' cells join them.
TEST(FourLinkJacobi, DesignPositionByHand)
{
    auto unitBushings = [](tSuspFourLink *m) {
        for (tFLHalf *h : {&m->L, &m->R}) {
            for (int i = 0; i < 5; i++) {
                tBushing *b = bushOf(*h, i);
                for (int r = 0; r < 3; r++)
                    for (int c = 0; c < 3; c++) b->TrFrBush2Bdy[r][c] = r == c;
                for (int ax = 0; ax < 3; ax++) {
                    b->Axis[ax].Stiff = 1 + ax;
                    b->k[ax] = 4 + ax;
                }
            }
            h->TrlArm.cT = 7;
            h->TrlArm.kT = 8;
        }
    };
    for (int zeroGeometry : {0, 1})
        for (int onWC : {1, 0}) {
            tAxle a = makeAxle();
            if (zeroGeometry) {
                a.m.reset(new tSuspFourLink{});
                FourLink_SetPointers(a.m.get());
            }
            tSuspFourLink *m = a.m.get();
            unitBushings(m);
            m->StLinkBushFrcOnWC = onWC;
            Susp_FourLink_LEIF_MS_Jacobi_Calc(m);
            for (int s = 0; s < 2; s++)
                for (int i = 0; i < 3; i++)
                    for (int j = 0; j <= i; j++) {
                        const int r = 3 * s + i, c = 3 * s + j;
                        EXPECT_EQ(m->JacQ_q[r * N + c], i == j ? -5.0 * (1 + i) : 0.0) << r << c;
                        EXPECT_EQ(m->JacQ_qp[r * N + c], i == j ? -5.0 * (4 + i) : 0.0) << r << c;
                    }
            if (!zeroGeometry) continue;
            for (int i = 0; i < N; i++)
                for (int j = 0; j < N; j++) {
                    if (i == j && (i < 6 || i == 12 || i == 28)) continue;
                    EXPECT_EQ(m->JacQ_q[i * N + j], 0.0) << i << "," << j;
                    EXPECT_EQ(m->JacQ_qp[i * N + j], 0.0) << i << "," << j;
                }
            for (int i : {12, 28}) {
                EXPECT_EQ(m->JacQ_q[i * N + i], -7.0);
                EXPECT_EQ(m->JacQ_qp[i * N + i], -8.0);
            }
        }
}

// ---- motion ----

// Potential of the design-axis bushings, the pivot springs and the weights, plus the kinetic
// energy by hand.
double energy(tSuspFourLink *m)
{
    Susp_FourLink_LEIF_MS_Kin_Calc(m);
    double V = 0;
    for (tFLHalf *h : {&m->L, &m->R}) {
        const struct {
            const tBushing *b;
            const tMBSMarker *m1, *m2;
        } e[5] = {{&h->WishLow.Bush2Vhcl, &h->WishLow.WishLow2Vhcl, &h->Vhcl2WishLow},
                  {&h->WishUpp.Bush2Vhcl, &h->WishUpp.Link2Vhcl, &h->Vhcl2WishUpp},
                  {&h->TrlArm.Bush2Vhcl, &h->TrlArm.TrlArm2Vhcl, &h->Vhcl2TrlArm},
                  {&h->StrRod.Bush2Vhcl, &h->StrRod.Link2Vhcl, &h->Vhcl2StrRod},
                  {&h->StbLink.Bush, &h->StbLink.StLink, &h->WC.Carrier2StLink}};
        for (const auto &x : e) {
            const V3 d = v3(x.m1->t_0) - v3(x.m2->t_0);
            for (int ax = 0; ax < 3; ax++) {
                const double s = dot(col(x.b->TrFrBush2Bdy, ax), d);
                V += 0.5 * x.b->Axis[ax].Stiff * s * s;
            }
        }
        V += 0.5 * h->TrlArm.cT * h->TrlArm.r_z * h->TrlArm.r_z;
    }
    double q[N], qp[N];
    getState(m, q, qp);
    const tPoses P = poses(m, q);
    for (int k = 0; k < nB; k++)
        if (hasMass(k)) V += gAxle * bodyData(m, k).mass * P.b[k].O[2];
    return V + kineticByHand(m, q, qp);
}
// A sub-step in its two halves: the kinematics with the forces, then the dynamics and the update.
void kinForces(tSuspFourLink *m, bool turning = true)
{
    Susp_FourLink_LEIF_MS_Kin_Calc(m);
    bushingForces(m, turning);
}
void dynUpdate(tSuspFourLink *m, double dt)
{
    Susp_FourLink_LEIF_MS_Dyn_Calc(m, dt, m->dano);
    axletest::advance<N>(m, dt);
}
void run(tSuspFourLink *m, double dt, int n, bool turning = true)
{
    for (int s = 0; s < n; s++) {
        kinForces(m, turning);
        dynUpdate(m, dt);
    }
}

// Without any element every body on a carrier falls alike at 9.806 m/s^2 and nothing turns
// (the links of the stabilizer, hung on the vehicle, weigh nothing here).
TEST(FourLinkMotion, FreeFallWithoutElements)
{
    tAxle a = makeAxle();
    tSuspFourLink *m = a.m.get();
    m->L.StbLink.Bdy.mass = m->R.StbLink.Bdy.mass = 0;
    std::mt19937 rng(2);
    randomState(m, rng, 2, 0);
    Susp_FourLink_LEIF_MS_Kin_Calc(m);
    Susp_FourLink_LEIF_MS_Dyn_Calc(m, 1e-3, 0.6);
    for (int i = 0; i < N; i++)
        EXPECT_NEAR(*m->qppPtr[i], i == 2 || i == 5 ? -gAxle : 0.0, 1e-9) << i;
    EXPECT_EQ(FourLink_AccelFinite(m), 1);
}

// Undamped, with conservative elements (bushings along their design axes, the pivot springs),
// the energy drifts little and less as the step halves.
TEST(FourLinkMotion, EnergyDriftShrinksWithTheStep)
{
    axletest::expectDriftShrinksAsTheStepHalves(1e-5, [](double dt) {
        tAxle a = makeAxle();
        tSuspFourLink *m = a.m.get();
        for (tFLHalf *h : {&m->L, &m->R}) {
            for (int i = 0; i < 5; i++)
                for (int ax = 0; ax < 3; ax++) bushOf(*h, i)->k[ax] = 0;
            h->TrlArm.kT = 0;
        }
        Susp_FourLink_LEIF_MS_Jacobi_Calc(m);
        m->dano = 0.5; // the step's second-order form: the stiff link modes keep their energy
        std::mt19937 rng(29);
        randomState(m, rng, 0.2, 0.1);
        const double E0 = energy(m);
        run(m, dt, static_cast<int>(0.01 / dt + 0.5), false);
        const double drift = std::fabs(energy(m) - E0);
        EXPECT_LT(drift, 0.05 * std::fabs(E0));
        return drift;
    });
}

// Mirrored data from a mirrored state stay mirrored: each right coordinate is its left twin's,
// negated for a translation along y and for an angle about z or x.
TEST(FourLinkMotion, MirroredDataMoveMirrored)
{
    tAxle a = makeAxle();
    tSuspFourLink *m = a.m.get();
    Susp_FourLink_LEIF_MS_Jacobi_Calc(m);
    const int left[19] = {0, 1, 2, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21};
    const double sign[19] = {1, -1, 1, -1, -1, 1, -1, -1, 1, -1, -1, -1, 1, 1, -1, 1, -1, -1, 1};
    auto twin = [](int i) { return i < 3 ? i + 3 : i + 16; };
    std::mt19937 rng(31);
    std::uniform_real_distribution<double> u(-1, 1);
    double q[N] = {}, qp[N] = {};
    for (int k = 0; k < 19; k++) {
        const int i = left[k];
        q[i] = u(rng) * (i < 3 ? 0.01 : 0.05);
        qp[i] = u(rng) * (i < 3 ? 0.1 : 0.5);
        q[twin(i)] = sign[k] * q[i];
        qp[twin(i)] = sign[k] * qp[i];
    }
    setState(m, q, qp);
    m->Side[0].Frc2WC[0] = m->Side[1].Frc2WC[0] = 300;
    m->Side[0].Frc2WC[1] = 200;
    m->Side[1].Frc2WC[1] = -200;
    run(m, 1e-4, 200);
    for (int k = 0; k < 19; k++) {
        const int i = left[k];
        EXPECT_NEAR(*m->qPtr[twin(i)], sign[k] * *m->qPtr[i], 1e-10) << i;
        EXPECT_NE(*m->qPtr[i], q[i]) << i; // it moved
    }
}

// Two records stepped in turn compute bit for bit what each computes alone: the kinematics a
// dynamics step reads are its own record's.
TEST(FourLinkMotion, InstancesDoNotShareWork)
{
    tAxle a1 = makeAxle(), a2 = makeAxle(), b1 = makeAxle(), b2 = makeAxle();
    std::mt19937 r1(1), r2(2), s1(1), s2(2);
    for (tAxle *x : {&a1, &a2, &b1, &b2}) Susp_FourLink_LEIF_MS_Jacobi_Calc(x->m.get());
    randomState(a1.m.get(), r1, 1, 1);
    randomState(a2.m.get(), r2, 1, 1);
    randomState(b1.m.get(), s1, 1, 1);
    randomState(b2.m.get(), s2, 1, 1);
    run(a1.m.get(), 1e-4, 50);
    run(a2.m.get(), 1e-4, 50);
    for (int s = 0; s < 50; s++) {
        // The kinematics of the one, then of the other, then each one's dynamics.
        kinForces(b1.m.get());
        kinForces(b2.m.get());
        dynUpdate(b1.m.get(), 1e-4);
        dynUpdate(b2.m.get(), 1e-4);
    }
    for (int i = 0; i < N; i++) {
        EXPECT_EQ(*a1.m->qPtr[i], *b1.m->qPtr[i]);
        EXPECT_EQ(*a2.m->qPtr[i], *b2.m->qPtr[i]);
    }
    EXPECT_NE(*a1.m->qPtr[0], *a2.m->qPtr[0]);
}

// ---- printout, empty entry points, model check ----

TEST(FourLinkLog, PrintsTheLowerTriangleRowByRow)
{
    tAxle a = makeAxle();
    tSuspFourLink *m = a.m.get();
    Susp_FourLink_LEIF_MS_Jacobi_Calc(m);
    Susp_FourLink_LEIF_MS_Kin_Calc(m);
    Susp_FourLink_LEIF_MS_Dyn_Calc(m, 1e-3, 1);
    m->A[N - 1] = 999; // above the diagonal: never printed
    for (const char *title : {"start", static_cast<const char *>(nullptr)}) {
        std::vector<std::string> lines =
            axletest::expectSystemLog<N>(Susp_FourLink_LEIF_Log_AnB, title, m);
        ASSERT_EQ(lines.size(), static_cast<size_t>(N + 1));
        EXPECT_EQ(lines[1].substr(0, 3), " 0:");
        EXPECT_EQ(lines[N].substr(0, 3), "37:");
    }
}

TEST(FourLinkLog, EmptyEntryPointsChangeNothing)
{
    tAxle a = makeAxle();
    tSuspFourLink *m = a.m.get();
    Susp_FourLink_LEIF_MS_Kin_Calc(m);
    axletest::expectRecordUnchanged(m, [m] {
        Susp_FourLink_MV_Kin_Calc(m);
        Susp_FourLink_MV_Dyn_Calc(m);
        Susp_FourLink_MV_Fr1_Tr2Fr0_Calc();
        Susp_FourLink_LEIF_MS_Fr1_Tr2Fr0_Calc();
        Susp_FourLink_Log_AnB();
    });
}

// A body that nothing backs is refused by name; what the check saw: the step turns that side's
// accelerations to NaN and leaves the other side and b(0) finite, which the all-accelerations
// test sees.
TEST(FourLinkCheck, RefusesABodyNothingBacks)
{
    const struct {
        int body; // made massless (-1: none)
        int ok;
        const char *msg;
        bool leftBad; // the side whose accelerations the zero pivot spoils
    } cases[] = {
        {-1, 0, "", false},
        {4, -1, "TrailArmL: no mass or inertia moves with its coordinate 12", true},
        {14, -1, "StabiLinkR: no mass or inertia moves with its coordinate 32", false},
    };
    for (const auto &c : cases) {
        tAxle a = makeAxle();
        tSuspFourLink *m = a.m.get();
        m->StLinkBushFrcOnWC = 2; // any value places the link bushing
        if (c.body >= 0) putBdy(bodyData(m, c.body), 0, {0, 0, 0});
        char msg[200];
        EXPECT_EQ(FourLink_CheckModel(m, msg, sizeof msg), c.ok) << c.body;
        EXPECT_STREQ(msg, c.msg);
        Susp_FourLink_LEIF_MS_Kin_Calc(m);
        Susp_FourLink_LEIF_MS_Dyn_Calc(m, 0, 1);
        EXPECT_EQ(FourLink_AccelFinite(m), c.ok == 0 ? 1 : 0);
        EXPECT_TRUE(std::isfinite(m->b[0]));
        if (c.ok == 0) continue;
        for (int i = 0; i < N; i++) {
            const bool left = i < 3 || (i >= 6 && i <= 21);
            EXPECT_EQ(std::isfinite(*m->qppPtr[i]), left != c.leftBad) << c.body << " " << i;
        }
    }
}

} // namespace
} // namespace fltest
