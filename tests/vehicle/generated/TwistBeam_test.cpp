// The twist-beam axle's equations on a small hand-made axle: kinematics against the design
// points, rotation products and difference quotients, the mass matrix and the joint and load
// forces by hand, the exact Jacobian against central differences of the force laws, free fall,
// energy, mirror symmetry, per-instance work, the printout and the model check.
#include "vehicle/generated/TwistBeam_LEIF_MS_IF.h"

#include "tests/common/LockCount_TestUtil.h"
#include "tests/common/LogCatch_TestUtil.h"
#include "tests/vehicle/generated/AxleTest_Util.h"
#include "tests/vehicle/generated/BushJacobi_TestUtil.h"
#include "tests/vehicle/generated/MV_TestUtil.h"
#include "tests/vehicle/generated/TwistBeam_TestAxle.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace mvtest;
using namespace twbtest;
constexpr int N = TwistBeam_nQ;

using axletest::getState;
using axletest::setState;
void randomState(tSuspTwistBeam *m, std::mt19937 &rng, double qs, double qps)
{
    axletest::randomCoordinates<N>(m, rng, qs, qps, [](int i) { return i <= 2; });
}

// ---- an independent evaluation of the kinematics ----

struct tBodies {
    M3 R[7];  // beam, arm L, arm R, carrier L, carrier R, wheel L, wheel R
    V3 O[7];  // their references
};
tBodies bodiesByHand(const tAxle &a, const double *q)
{
    const tSuspTwistBeam *m = a.m.get();
    tBodies b;
    b.R[0] = mul(rotZ(q[3]), mul(rotX(q[4]), rotY(q[5])));
    b.O[0] = a.beamRef + V3{q[0], q[1], q[2]};
    for (int s = 0; s < 2; s++) {
        const tTwbHalf &h = s == 0 ? m->L : m->R;
        const int i0 = s == 0 ? 6 : 10;
        b.R[1 + s] = mul(b.R[0], mul(rotZ(q[i0]), mul(rotY(q[i0 + 1]), rotX(q[i0 + 2]))));
        b.R[3 + s] = mul(b.R[1 + s], rotZ(q[i0 + 3]));
        b.R[5 + s] = mul(b.R[3 + s], mul(rotZ(m->Side[s].ToeAngle), rotX(m->Side[s].CamberAngle)));
        b.O[1 + s] = b.O[0] + mul(b.R[0], v3(m->TorsBeam.TrsBeam2TrlArm[s])) -
                     mul(b.R[1 + s], v3(h.TrlArm.TrlArm2TrsBeam));
        b.O[3 + s] = b.O[1 + s] + mul(b.R[1 + s], v3(h.TrlArm.TrlArm2Carrier)) -
                     mul(b.R[3 + s], v3(h.WC.Carrier2TrlArm));
        b.O[5 + s] = b.O[3 + s] + mul(b.R[3 + s], v3(h.WC.Carrier2Wheel));
    }
    return b;
}
const tBdy &bodyData(const tSuspTwistBeam *m, int k)
{
    const tBdy *b[7] = {&m->TorsBeam.Bdy, &m->L.TrlArm.Bdy, &m->R.TrlArm.Bdy, &m->L.WC.Bdy,
                        &m->R.WC.Bdy, &m->Side[0].Wheel, &m->Side[1].Wheel};
    return *b[k];
}
const double (*bodyRot(const tSuspTwistBeam *m, int k))[3]
{
    const double(*R[7])[3] = {m->TorsBeam.Tr2Fr0, m->L.TrlArm.Tr2Fr0, m->R.TrlArm.Tr2Fr0,
                              m->L.WC.Tr2Fr0,     m->R.WC.Tr2Fr0,     m->Side[0].Tr2Fr0,
                              m->Side[1].Tr2Fr0};
    return R[k];
}

// Every marker the kinematics writes, with the body (index as above) it sits on (-1: vehicle).
struct tMk {
    const tMBSMarker *mk;
    int body;
};
std::vector<tMk> markers(const tSuspTwistBeam *m)
{
    std::vector<tMk> v;
    for (int s = 0; s < 2; s++) {
        const tTwbHalf &h = s == 0 ? m->L : m->R;
        v.push_back({&h.TrlArm.TrlArm2Vhcl, 1 + s});
        v.push_back({&h.WC.Carrier2Spring, 3 + s});
        v.push_back({&h.WC.Carrier2Damper, 3 + s});
        v.push_back({&m->Side[s].Wheel2Plung, 5 + s});
        v.push_back({&h.Vhcl2TrlArm, -1});
        v.push_back({&h.Lines.Vhcl2Spring, -1});
        v.push_back({&h.Lines.Vhcl2Damper, -1});
    }
    return v;
}

// ---- kinematics ----

TEST(TwistBeamKin, DesignPositionIsIdentityAndDesignPoints)
{
    tAxle a = makeAxle();
    tSuspTwistBeam *m = a.m.get();
    Susp_TwistBeam_LEIF_MS_Kin_Calc(m);
    for (int k = 0; k < 5; k++)
        for (int i = 0; i < 3; i++)
            for (int j = 0; j < 3; j++) EXPECT_EQ(bodyRot(m, k)[i][j], i == j ? 1.0 : 0.0);
    for (int s = 0; s < 2; s++) {
        const tPoints &p = a.p[s];
        const tTwbHalf &h = s == 0 ? m->L : m->R;
        for (int k = 0; k < 3; k++) {
            EXPECT_NEAR(m->Side[s].t_0[k], p.W[k], 1e-15);
            EXPECT_NEAR(h.TrlArm.TrlArm2Vhcl.t_0[k], p.Bu[k], 1e-15);
            EXPECT_NEAR(h.WC.Carrier2Spring.t_0[k], p.Sl[k], 1e-15);
            EXPECT_NEAR(h.WC.Carrier2Damper.t_0[k], p.Dl[k], 1e-15);
            EXPECT_EQ(h.Vhcl2TrlArm.t_0[k], p.Bu[k]);
            EXPECT_EQ(h.TrlArm.TrlArm2Vhcl.v_0[k], 0.0);
        }
    }
    // Equal key values mirror the wheel matrices about the x-z plane: S R S.
    const M3 RL = m3(m->Side[0].Tr2Fr0), RR = m3(m->Side[1].Tr2Fr0);
    const double S[3] = {1, -1, 1};
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++) EXPECT_NEAR(RR[i][j], S[i] * RL[i][j] * S[j], 1e-16);
    EXPECT_GT(std::fabs(RL[1][2]), 0.01); // the camber turns it
}

// Rotations and points against the chain by hand, quarter turns included (exact, nothing
// linearised), and every marker velocity the central difference of its position.
TEST(TwistBeamKin, ChainByHandAndVelocityIsTheDifferenceOfPosition)
{
    tAxle a = makeAxle();
    tSuspTwistBeam *m = a.m.get();
    std::mt19937 rng(3);
    const double quarter = 2 * std::atan(1.0);
    for (int c = 0; c < 4; c++) {
        randomState(m, rng, 3, 1);
        if (c == 0)
            for (int i = 3; i < N; i++) *m->qPtr[i] = quarter;
        double q[N], qp[N];
        getState(m, q, qp);
        Susp_TwistBeam_LEIF_MS_Kin_Calc(m);
        const tBodies b = bodiesByHand(a, q);
        for (int k = 0; k < 7; k++)
            for (int i = 0; i < 3; i++)
                for (int j = 0; j < 3; j++) EXPECT_NEAR(bodyRot(m, k)[i][j], b.R[k][i][j], 1e-14);
        if (c == 0) // a quarter turn of every angle: entries of 0 and +-1
            for (int i = 0; i < 3; i++)
                for (int j = 0; j < 3; j++) {
                    const double e = m->TorsBeam.Tr2Fr0[i][j];
                    EXPECT_NEAR(e, std::round(e), 1e-15);
                }
        for (int s = 0; s < 2; s++)
            for (int k = 0; k < 3; k++) EXPECT_NEAR(m->Side[s].t_0[k], b.O[5 + s][k], 1e-14);
        std::vector<V3> t0, v0;
        for (const tMk &mk : markers(m)) {
            t0.push_back(v3(mk.mk->t_0));
            v0.push_back(v3(mk.mk->v_0));
            if (mk.body >= 0) {
                const V3 want = b.O[mk.body] + mul(b.R[mk.body], v3(mk.mk->rel));
                for (int k = 0; k < 3; k++) EXPECT_NEAR(mk.mk->t_0[k], want[k], 1e-14);
            }
        }
        const double h = 1e-6;
        std::vector<V3> tp, tm;
        for (int sgn = -1; sgn <= 1; sgn += 2) {
            double qh[N];
            for (int i = 0; i < N; i++) qh[i] = q[i] + sgn * h * qp[i];
            setState(m, qh, qp);
            Susp_TwistBeam_LEIF_MS_Kin_Calc(m);
            for (const tMk &mk : markers(m)) (sgn < 0 ? tm : tp).push_back(v3(mk.mk->t_0));
        }
        setState(m, q, qp);
        for (size_t k = 0; k < t0.size(); k++)
            for (int e = 0; e < 3; e++)
                EXPECT_NEAR(v0[k][e], (tp[k][e] - tm[k][e]) / (2 * h), 1e-7);
    }
}

// ---- dynamics ----

// M (full, symmetric) and Q of the state: the step with dt 0 leaves them in A and b.
void massForces(tSuspTwistBeam *m, double M[N][N], double Q[N])
{
    Susp_TwistBeam_LEIF_MS_Kin_Calc(m);
    Susp_TwistBeam_LEIF_MS_Dyn_Calc(m, 0, 1);
    axletest::storedSystem<N>(m, M, Q);
}
double totalMass(const tSuspTwistBeam *m)
{
    double s = 0;
    for (int k = 0; k < 7; k++) s += bodyData(m, k).mass;
    return s;
}
bool positiveDefinite(const double M[N][N])
{
    return choleskytest::positiveDefinite(N, [&](int i, int j) { return M[i][j]; });
}

// Kinetic energy of the seven bodies by hand: reference velocities and angular velocities from
// central differences of the chain by hand; the wheels without their spin inertia.
double kineticByHand(const tAxle &a, const double *q, const double *qp)
{
    const double h = 1e-6;
    double qm[N], qpl[N];
    for (int i = 0; i < N; i++) {
        qm[i] = q[i] - h * qp[i];
        qpl[i] = q[i] + h * qp[i];
    }
    const tBodies b0 = bodiesByHand(a, q), bm = bodiesByHand(a, qm), bp = bodiesByHand(a, qpl);
    double T = 0;
    for (int k = 0; k < 7; k++) {
        const tBdy &bd = bodyData(a.m.get(), k);
        const V3 v = (1 / (2 * h)) * (bp.O[k] - bm.O[k]);
        // Body-axes angular velocity: R^T dR/dt is its cross matrix.
        M3 dR;
        for (int i = 0; i < 3; i++)
            for (int j = 0; j < 3; j++) dR[i][j] = (bp.R[k][i][j] - bm.R[k][i][j]) / (2 * h);
        const M3 W = mul(transp(b0.R[k]), dR);
        const V3 w = {W[2][1], W[0][2], W[1][0]};
        const double Jy = k >= 5 ? 0.0 : bd.I[1][1];
        T += 0.5 * (bd.mass * dot(v, v) + bd.I[0][0] * w[0] * w[0] + Jy * w[1] * w[1] +
                    bd.I[2][2] * w[2] * w[2]);
    }
    return T;
}

TEST(TwistBeamDyn, MassMatrixByHandDefiniteAndKineticEnergy)
{
    tAxle a = makeAxle();
    tSuspTwistBeam *m = a.m.get();
    std::mt19937 rng(5);
    for (int c = 0; c < 5; c++) {
        randomState(m, rng, c == 0 ? 0 : 2, 1);
        double M[N][N], Q[N];
        massForces(m, M, Q);
        const double mt = totalMass(m);
        for (int i = 0; i < 3; i++) EXPECT_NEAR(M[i][i], mt, 1e-12);
        EXPECT_EQ(M[1][0], 0.0);
        EXPECT_EQ(M[2][0], 0.0);
        EXPECT_EQ(M[2][1], 0.0);
        EXPECT_NEAR(M[3][2], 0.0, 1e-13);
        // Left and right carry no coupling; the pattern leaves those cells at the zeros.
        for (int i = 10; i < N; i++)
            for (int j = 6; j < 10; j++) EXPECT_EQ(m->A[i * N + j], 0.0);
        EXPECT_TRUE(positiveDefinite(M));
        double q[N], qp[N];
        getState(m, q, qp);
        const double T = axletest::kineticEnergy<N>(qp, M);
        EXPECT_NEAR(T, kineticByHand(a, q, qp), 1e-6 * (1 + T));
    }
    // One kilogram more on the beam raises the three translational diagonal cells alone.
    double A0[N * N];
    Susp_TwistBeam_LEIF_MS_Kin_Calc(m);
    Susp_TwistBeam_LEIF_MS_Dyn_Calc(m, 0, 1);
    std::memcpy(A0, m->A, sizeof A0);
    m->TorsBeam.Bdy.mass += 1;
    Susp_TwistBeam_LEIF_MS_Dyn_Calc(m, 0, 1);
    for (int i = 0; i < N; i++)
        for (int j = 0; j <= i; j++)
            EXPECT_NEAR(m->A[i * N + j] - A0[i * N + j], i == j && i < 3 ? 1.0 : 0.0, 1e-12)
                << i << "," << j;
}

// Sets the joint torques by their laws, cT (angle + preload) + kT rate.
void jointTorques(tSuspTwistBeam *m)
{
    for (tTwbHalf *h : {&m->L, &m->R}) {
        for (int k = 0; k < 3; k++)
            h->TrlArm.Trq2TorsBeam[k] = h->TrlArm.cT[k] * (h->TrlArm.r_zyx[k] + h->TrlArm.r0[k]) +
                                        h->TrlArm.kT[k] * h->TrlArm.rv_zyx[k];
        h->WC.Trq2TrailArm[0] = h->WC.Trq2TrailArm[1] = 0;
        h->WC.Trq2TrailArm[2] = h->WC.cT * (h->WC.r_z + h->WC.r0) + h->WC.kT * h->WC.rv_z;
    }
}

// At rest without loads: gravity alone in b; each load moves the cells it works on, the joint
// torques by hand (-H^T T on the arm's angles, nothing on the beam's: equal and opposite).
TEST(TwistBeamDyn, RestForcesLoadsAndJointTorquesByHand)
{
    tAxle a = makeAxle();
    tSuspTwistBeam *m = a.m.get();
    double M[N][N], Q0[N], Q[N];
    massForces(m, M, Q0);
    EXPECT_EQ(Q0[0], 0.0);
    EXPECT_NEAR(Q0[1], 0.0, 1e-12);
    EXPECT_NEAR(Q0[2], -gA * totalMass(m), 1e-11);
    // Torques on one coordinate alone; the tire's vertical force on the beam's z by itself
    // (its lever arm turns the angles too, and x, y get nothing).
    struct tLoad {
        double *at;
        int cell;
        double dB;
        bool alone;
    } loads[] = {{&m->L.WC.Trq2TrailArm[2], 9, -1, true},
                 {&m->R.WC.Trq2TrailArm[2], 13, -1, true},
                 {&m->Plung[0].Frc, 2, 1, false},
                 {&m->L.TrlArm.Trq2TorsBeam[0], 8, -1, true},
                 {&m->R.TrlArm.Trq2TorsBeam[0], 12, -1, true}};
    for (const tLoad &l : loads) {
        *l.at = 1;
        massForces(m, M, Q);
        *l.at = 0;
        for (int i = 0; i < (l.alone ? N : 3); i++)
            EXPECT_NEAR(Q[i] - Q0[i], i == l.cell ? l.dB : 0.0, 1e-12) << l.cell << " " << i;
    }
    // The beam-arm torques at a turned, moving state, with preloads.
    std::mt19937 rng(11);
    randomState(m, rng, 3, 1);
    for (int k = 0; k < 3; k++) m->L.TrlArm.r0[k] = 0.01 * (k + 1);
    massForces(m, M, Q0);
    jointTorques(m);
    m->L.WC.Trq2TrailArm[2] = m->R.WC.Trq2TrailArm[2] = 0;
    for (int k = 0; k < 3; k++) m->R.TrlArm.Trq2TorsBeam[k] = 0;
    massForces(m, M, Q);
    const tTwbTrailArm &arm = m->L.TrlArm;
    V3 T;
    for (int k = 0; k < 3; k++) T[k] = -(arm.cT[k] * (arm.r_zyx[k] + arm.r0[k]) + arm.kT[k] * arm.rv_zyx[k]);
    const double px = arm.r_zyx[0], py = arm.r_zyx[1];
    const double want7 = -std::sin(py) * T[0] + std::sin(px) * std::cos(py) * T[1] +
                         std::cos(px) * std::cos(py) * T[2];
    const double want8 = std::cos(px) * T[1] - std::sin(px) * T[2];
    for (int i = 0; i < N; i++) {
        const double want = i == 6 ? want7 : i == 7 ? want8 : i == 8 ? T[0] : 0.0;
        EXPECT_NEAR(Q[i] - Q0[i], want, 1e-9 * (1 + std::fabs(want))) << i;
    }
}

// ---- Jacobian ----

// The bushing law of the Jacobian, f = -(C B^T d + Kd B^T d') with B the axes turning with the
// arm (turning = true) or held at the design (false); its force on the vehicle into Frc_0.
void bushingForces(tSuspTwistBeam *m, bool turning)
{
    for (tTwbHalf *h : {&m->L, &m->R}) {
        tBushing &b = h->TrlArm.Bush2Vhcl;
        const V3 d = v3(h->TrlArm.TrlArm2Vhcl.t_0) - v3(h->Vhcl2TrlArm.t_0);
        const V3 dd = v3(h->TrlArm.TrlArm2Vhcl.v_0);
        const M3 B = turning ? mul(m3(h->TrlArm.Tr2Fr0), m3(b.TrFrBush2Bdy)) : m3(b.TrFrBush2Bdy);
        put(b.Frc_0, bushtest::axisForce(b, B, d, dd));
        put(b.Trq_0, {0, 0, 0});
    }
}
// Q of the laws alone: every mass and inertia 0, so that b holds the loads' virtual work.
void elasticQ(tSuspTwistBeam *m, double Q[N])
{
    Susp_TwistBeam_LEIF_MS_Kin_Calc(m);
    bushingForces(m, true);
    jointTorques(m);
    Susp_TwistBeam_LEIF_MS_Dyn_Calc(m, 0, 1);
    for (int i = 0; i < N; i++) Q[i] = m->b[i];
}
void massless(tSuspTwistBeam *m)
{
    for (int k = 0; k < 7; k++) putBdy(const_cast<tBdy &>(bodyData(m, k)), 0, {0, 0, 0});
}

// At random moving states the kept cells are the central differences of Q in q and qp, and
// every other cell on or below the diagonal is zero in the differences too.
TEST(TwistBeamJacobi, ExactEntriesAreDifferencesOfTheLaws)
{
    tAxle a = makeAxle();
    tSuspTwistBeam *m = a.m.get();
    massless(m);
    for (int k = 0; k < 3; k++) m->R.TrlArm.r0[k] = 0.02 * (k - 1); // preloads change no cell
    std::mt19937 rng(17);
    for (int c = 0; c < 3; c++) {
        randomState(m, rng, 2, 1);
        Susp_TwistBeam_LEIF_MS_Jacobi_Calc(m);
        axletest::expectJacobianIsTheLoadsDifferences<N>(m, elasticQ, c);
    }
}

// The exact Jacobian takes its second derivatives from the heap at the set-up: without that
// memory it fails by its result with the error that says so, leaving the Jacobian as it was, so
// that the axle's start fails (it returned nothing, and the start went on with a Jacobian never
// computed); with memory again it gives the one it gives.
TEST(TwistBeamJacobi, WithoutMemoryItFailsByItsResult)
{
    if (!lockCountingWorks()) GTEST_SKIP() << "the sanitizer's allocator is in charge: no stand-in allocator";
    tAxle a = makeAxle();
    tSuspTwistBeam *m = a.m.get();
    std::mt19937 rng(5);
    randomState(m, rng, 2, 1);
    ASSERT_EQ(Susp_TwistBeam_LEIF_MS_Jacobi_Calc(m), 0);
    const std::vector<double> K(m->JacQ_q, m->JacQ_q + N * N), D(m->JacQ_qp, m->JacQ_qp + N * N);
    LogCatch::start();
    lockCountBegin(nullptr);
    lockCountFailAllocAt(0);
    const int rc = Susp_TwistBeam_LEIF_MS_Jacobi_Calc(m);
    lockCountEnd();
    const std::vector<std::string> errors = LogCatch::take(LogKind_Err, false);
    LogOutputHook = nullptr;
    EXPECT_EQ(rc, -1);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].rfind("Axle equations: no memory for the Jacobian's ", 0), 0u) << errors[0];
    EXPECT_EQ(std::vector<double>(m->JacQ_q, m->JacQ_q + N * N), K);
    ASSERT_EQ(Susp_TwistBeam_LEIF_MS_Jacobi_Calc(m), 0);
    EXPECT_EQ(std::vector<double>(m->JacQ_q, m->JacQ_q + N * N), K);
    EXPECT_EQ(std::vector<double>(m->JacQ_qp, m->JacQ_qp + N * N), D);
}

TEST(TwistBeamJacobi, DesignPositionAndJointsByHand)
{
    tAxle a = makeAxle();
    tSuspTwistBeam *m = a.m.get();
    auto only = [&](bool bushL, bool jointL) {
        for (tTwbHalf *h : {&m->L, &m->R}) {
            const bool left = h == &m->L;
            tBushing &b = h->TrlArm.Bush2Vhcl;
            for (int ax = 0; ax < 3; ax++) {
                b.Axis[ax].Stiff = left && bushL && ax == 0 ? 2e6 : 0;
                b.k[ax] = 0;
                h->TrlArm.cT[ax] = left && jointL ? 1000.0 * (ax + 1) : 0;
                h->TrlArm.kT[ax] = left && jointL ? 10.0 * (ax + 1) : 0;
                for (int r = 0; r < 3; r++) b.TrFrBush2Bdy[r][ax] = r == ax;
            }
            h->WC.cT = h->WC.kT = 0;
        }
    };
    auto K = [&](int i, int j) { return m->JacQ_q[(i - 1) * N + j - 1]; };
    auto D = [&](int i, int j) { return m->JacQ_qp[(i - 1) * N + j - 1]; };
    only(true, false);
    Susp_TwistBeam_LEIF_MS_Jacobi_Calc(m);
    const V3 s = a.p[0].Bu - a.beamRef;
    EXPECT_NEAR(K(1, 1), -2e6, 1e-6);
    EXPECT_NEAR(K(4, 1), 2e6 * s[1], 1e-6);
    EXPECT_NEAR(K(4, 4), -2e6 * s[1] * s[1], 1e-6);
    EXPECT_EQ(K(2, 1), 0.0);
    EXPECT_EQ(K(3, 1), 0.0);
    only(false, true);
    Susp_TwistBeam_LEIF_MS_Jacobi_Calc(m);
    const double cTx = 1000, cTy = 2000, cTz = 3000, kTz = 30, kTy = 20;
    EXPECT_EQ(K(7, 7), -cTz);
    EXPECT_EQ(K(8, 8), -cTy);
    EXPECT_EQ(K(9, 9), -cTx);
    EXPECT_EQ(K(8, 7), 0.0);
    EXPECT_EQ(D(7, 7), -kTz);
    for (int s2 = 0; s2 < 2; s2++) {
        *m->qPtr[s2 == 0 ? 8 : 7] = 0.3; // q9, then q8
        *m->qPtr[s2 == 0 ? 7 : 8] = 0;
        *m->qpPtr[6] = 0.7;
        Susp_TwistBeam_LEIF_MS_Jacobi_Calc(m);
        if (s2 == 0) {
            EXPECT_NEAR(K(7, 7), -cTz * std::cos(0.3), 1e-12);
            EXPECT_NEAR(K(8, 7), cTz * std::sin(0.3), 1e-12);
            EXPECT_NEAR(K(8, 8), -cTy * std::cos(0.3), 1e-12);
            EXPECT_NEAR(D(8, 7), kTz * std::sin(0.3), 1e-12); // dQ7/dqp8 = -kTy sin cos: not kept
            EXPECT_NE(D(8, 7), -kTy * std::sin(0.3));
        } else {
            EXPECT_NEAR(K(7, 7), -cTz * std::cos(0.3), 1e-12);
            EXPECT_NEAR(K(8, 7), 0.0, 1e-12);
        }
        EXPECT_EQ(K(9, 9), -cTx);
        EXPECT_EQ(K(9, 7), 0.0);
        EXPECT_EQ(K(9, 8), 0.0);
        EXPECT_EQ(K(13, 11), 0.0);
    }
    m->L.WC.cT = 777;
    m->L.WC.kT = 7;
    *m->qPtr[9] = 0.4;
    Susp_TwistBeam_LEIF_MS_Jacobi_Calc(m);
    EXPECT_EQ(K(10, 10), -777.0);
    EXPECT_EQ(D(10, 10), -7.0);
}

// The step's system: A = M - c (c K + D) on A's cells, b = Q + c K qp with K read symmetric
// from its lower cells (here off the design state, where K itself is not symmetric).
TEST(TwistBeamJacobi, SystemOfTheStep)
{
    tAxle a = makeAxle();
    tSuspTwistBeam *m = a.m.get();
    std::mt19937 rng(23);
    randomState(m, rng, 2, 1);
    Susp_TwistBeam_LEIF_MS_Jacobi_Calc(m);
    randomState(m, rng, 1, 1);
    double M[N][N], Q[N];
    massForces(m, M, Q);
    const double dt = 2e-3, dano = 0.6, c = dano * dt;
    Susp_TwistBeam_LEIF_MS_Dyn_Calc(m, dt, dano);
    auto K = [&](int i, int j) { return i >= j ? m->JacQ_q[i * N + j] : m->JacQ_q[j * N + i]; };
    for (int i = 0; i < N; i++) {
        double want = Q[i];
        for (int j = 0; j < N; j++) want += c * K(i, j) * *m->qpPtr[j];
        EXPECT_NEAR(m->b[i], want, 1e-9 * (1 + std::fabs(want))) << i;
        for (int j = 0; j <= i; j++) {
            const double w = M[i][j] - c * (c * m->JacQ_q[i * N + j] + m->JacQ_qp[i * N + j]);
            EXPECT_NEAR(m->A[i * N + j], w, 1e-9 * (1 + std::fabs(w))) << i << "," << j;
        }
    }
    for (int i = 0; i < 3; i++)
        EXPECT_NEAR(m->A[i * N + i],
                    totalMass(m) - c * (c * m->JacQ_q[i * N + i] + m->JacQ_qp[i * N + i]), 1e-9);
}

// ---- motion ----

// Potential of the design-axis bushings, the toe springs and the weights.
double energy(tSuspTwistBeam *m, const tAxle &a)
{
    Susp_TwistBeam_LEIF_MS_Kin_Calc(m);
    double V = 0;
    for (int s = 0; s < 2; s++) {
        const tTwbHalf &h = s == 0 ? m->L : m->R;
        const tBushing &b = h.TrlArm.Bush2Vhcl;
        const V3 d = v3(h.TrlArm.TrlArm2Vhcl.t_0) - v3(h.Vhcl2TrlArm.t_0);
        for (int ax = 0; ax < 3; ax++) {
            const double x = dot(col(b.TrFrBush2Bdy, ax), d);
            V += 0.5 * b.Axis[ax].Stiff * x * x;
        }
        V += 0.5 * h.WC.cT * h.WC.r_z * h.WC.r_z;
    }
    double q[N], qp[N];
    getState(m, q, qp);
    const tBodies b = bodiesByHand(a, q);
    for (int k = 0; k < 7; k++) V += gA * bodyData(m, k).mass * b.O[k][2];
    return V + kineticByHand(a, q, qp);
}
void run(tSuspTwistBeam *m, double dt, int n)
{
    for (int s = 0; s < n; s++) {
        Susp_TwistBeam_LEIF_MS_Kin_Calc(m);
        bushingForces(m, false);
        jointTorques(m);
        Susp_TwistBeam_LEIF_MS_Dyn_Calc(m, dt, m->dano);
        axletest::advance<N>(m, dt);
    }
}

// Without any element every body falls alike: the beam's z at -9.806, nothing else moves.
TEST(TwistBeamMotion, FreeFallWithoutElements)
{
    tAxle a = makeAxle();
    tSuspTwistBeam *m = a.m.get();
    std::mt19937 rng(2);
    randomState(m, rng, 2, 0);
    Susp_TwistBeam_LEIF_MS_Jacobi_Calc(m);
    std::memset(m->JacQ_q, 0, sizeof m->JacQ_q);
    std::memset(m->JacQ_qp, 0, sizeof m->JacQ_qp);
    Susp_TwistBeam_LEIF_MS_Kin_Calc(m);
    Susp_TwistBeam_LEIF_MS_Dyn_Calc(m, 1e-3, 0.6);
    for (int i = 0; i < N; i++) EXPECT_NEAR(*m->qppPtr[i], i == 2 ? -gA : 0.0, 1e-9) << i;
    EXPECT_EQ(TwistBeam_AccelFinite(m), 1);
}

// Undamped, with conservative elements (bushings along their design axes, toe springs; the
// beam springs' per-axis law is not a potential's), the energy drifts less as the step halves.
TEST(TwistBeamMotion, EnergyDriftShrinksWithTheStep)
{
    axletest::expectDriftShrinksAsTheStepHalves(2e-5, [](double dt) {
        tAxle a = makeAxle();
        tSuspTwistBeam *m = a.m.get();
        for (tTwbHalf *h : {&m->L, &m->R}) {
            for (int ax = 0; ax < 3; ax++)
                h->TrlArm.Bush2Vhcl.k[ax] = h->TrlArm.cT[ax] = h->TrlArm.kT[ax] = 0;
            h->WC.kT = 0;
        }
        Susp_TwistBeam_LEIF_MS_Jacobi_Calc(m);
        std::mt19937 rng(29);
        randomState(m, rng, 0.2, 0.1);
        const double E0 = energy(m, a);
        run(m, dt, static_cast<int>(0.01 / dt + 0.5));
        const double drift = std::fabs(energy(m, a) - E0);
        return drift;
    });
}

// Mirrored data from a mirrored state stay mirrored: the beam's y and its angles about z and x
// stay 0, the right arm's z and x angles and carrier angle are the left's negated.
TEST(TwistBeamMotion, MirroredDataMoveMirrored)
{
    tAxle a = makeAxle();
    tSuspTwistBeam *m = a.m.get();
    Susp_TwistBeam_LEIF_MS_Jacobi_Calc(m);
    const double q[N] = {0.01, 0, -0.02, 0, 0, 0.03, 0.02, -0.04, 0.05, 0.01, -0.02, -0.04, -0.05, -0.01};
    const double qp[N] = {0.1, 0, 0.2, 0, 0, -0.3, 0.5, 0.4, -0.2, 0.3, -0.5, 0.4, 0.2, -0.3};
    setState(m, q, qp);
    m->Side[0].Frc2WC[0] = m->Side[1].Frc2WC[0] = 300;
    m->Side[0].Frc2WC[1] = 200;
    m->Side[1].Frc2WC[1] = -200;
    run(m, 1e-4, 200);
    const double sign[4] = {-1, 1, -1, -1};
    for (int k = 0; k < 4; k++) {
        EXPECT_NEAR(*m->qPtr[10 + k], sign[k] * *m->qPtr[6 + k], 1e-12) << k;
        EXPECT_GT(std::fabs(*m->qPtr[6 + k]), 1e-5) << k; // it moved
    }
    for (int i : {1, 3, 4}) EXPECT_NEAR(*m->qPtr[i], 0.0, 1e-12) << i;
}

// Two records stepped in turn compute bit for bit what each computes alone.
TEST(TwistBeamMotion, InstancesDoNotShareWork)
{
    tAxle a1 = makeAxle(), a2 = makeAxle(), b1 = makeAxle(), b2 = makeAxle();
    std::mt19937 r1(1), r2(2), s1(1), s2(2);
    for (tSuspTwistBeam *m : {a1.m.get(), b1.m.get()}) Susp_TwistBeam_LEIF_MS_Jacobi_Calc(m);
    for (tSuspTwistBeam *m : {a2.m.get(), b2.m.get()}) Susp_TwistBeam_LEIF_MS_Jacobi_Calc(m);
    randomState(a1.m.get(), r1, 1, 1);
    randomState(a2.m.get(), r2, 1, 1);
    randomState(b1.m.get(), s1, 1, 1);
    randomState(b2.m.get(), s2, 1, 1);
    run(a1.m.get(), 1e-4, 50);
    run(a2.m.get(), 1e-4, 50);
    for (int s = 0; s < 50; s++) {
        run(b1.m.get(), 1e-4, 1);
        run(b2.m.get(), 1e-4, 1);
    }
    for (int i = 0; i < N; i++) {
        EXPECT_EQ(*a1.m->qPtr[i], *b1.m->qPtr[i]);
        EXPECT_EQ(*a2.m->qPtr[i], *b2.m->qPtr[i]);
    }
    EXPECT_NE(*a1.m->qPtr[0], *a2.m->qPtr[0]);
}

// ---- printout, empty entry points, model check ----

TEST(TwistBeamLog, PrintsTheLowerTriangleRowByRow)
{
    tAxle a = makeAxle();
    tSuspTwistBeam *m = a.m.get();
    Susp_TwistBeam_LEIF_MS_Jacobi_Calc(m);
    Susp_TwistBeam_LEIF_MS_Kin_Calc(m);
    Susp_TwistBeam_LEIF_MS_Dyn_Calc(m, 1e-3, 1);
    m->A[N - 1] = 999; // above the diagonal: never printed
    for (const char *title : {"start", static_cast<const char *>(nullptr)}) {
        std::vector<std::string> lines =
            axletest::expectSystemLog<N>(Susp_TwistBeam_LEIF_Log_AnB, title, m);
        ASSERT_EQ(lines.size(), static_cast<size_t>(N + 1));
    }
}

TEST(TwistBeamLog, EmptyEntryPointsChangeNothing)
{
    tAxle a = makeAxle();
    tSuspTwistBeam *m = a.m.get();
    Susp_TwistBeam_LEIF_MS_Kin_Calc(m);
    axletest::expectRecordUnchanged(m, [m] {
        Susp_TwistBeam_MV_Kin_Calc(m);
        Susp_TwistBeam_MV_Dyn_Calc(m);
        Susp_TwistBeam_MV_Fr1_Tr2Fr0_Calc();
        Susp_TwistBeam_LEIF_MS_Fr1_Tr2Fr0_Calc();
        Susp_TwistBeam_Log_AnB();
        Susp_TwistBeamExtend_MV_Kin_Calc(m);
        Susp_TwistBeamExtend_MV_Dyn_Calc(m);
        Susp_TwistBeamExtend_MV_Fr1_Tr2Fr0_Calc();
        Susp_TwistBeamExtend_Log_AnB();
    });
}

TEST(TwistBeamCheck, RefusesAMasslessCarrierOnAMasslessWheel)
{
    tAxle a = makeAxle();
    tSuspTwistBeam *m = a.m.get();
    char msg[200];
    EXPECT_EQ(TwistBeam_CheckModel(m, msg, sizeof msg), 0);
    EXPECT_STREQ(msg, "");
    putBdy(m->L.WC.Bdy, 0, {0, 0, 0});
    EXPECT_EQ(TwistBeam_CheckModel(m, msg, sizeof msg), 0); // the wheel still backs it
    putBdy(m->Side[0].Wheel, 0, {0, 0, 0});
    EXPECT_EQ(TwistBeam_CheckModel(m, msg, sizeof msg), -1);
    EXPECT_STREQ(msg, "CarrierL: no mass or inertia moves with its coordinate 9");
    // What the check saw: a zero step of this axle gives non-finite accelerations.
    Susp_TwistBeam_LEIF_MS_Kin_Calc(m);
    Susp_TwistBeam_LEIF_MS_Dyn_Calc(m, 0, 1);
    EXPECT_EQ(TwistBeam_AccelFinite(m), 0);
}

} // namespace
