// Body equations of every variant, two- to six-axle, tested by physics on random data: the
// mass matrix (symmetric positive definite, its structural zeros, the total mass, the kinetic
// energy it stands for), the solution, free fall, accelerations as derivatives of the
// velocities, the energy of an unforced motion, the log; the loads of the mounted bodies and of the
// joint; and reductions: stiff mounts and a stiff joint move like the rigid body, force coupling
// like the rigid body with massless carriers.
#include "vehicle/generated/Vhcl_MV.h"

#include "core/rt/Log.h"
#include "vehicle/records/CarModel.h"

#include "tests/common/AllocCount_TestUtil.h"
#include "tests/common/LogCatch_TestUtil.h"
#include "tests/vehicle/generated/MV_TestUtil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace mvtest;

// ---- the variants ----

enum { Cab = 0, Plf = 1, Eng = 2 };

// Wheel slots the variants use: FL, FR, RL, RR, RL2, RR2, FL2, FR2, RL3, RR3, RL4, RR4.
constexpr int nSlot = 12;

struct Variant {
    const char *name;
    int n;
    int wheel[nSlot]; // row of the travel of the wheel in each slot (-1: not a coordinate)
    int joint;        // row of the torsion, the bending follows (-1: rigid body)
    int emb[3];       // first row of the cab, platform, engine (-1: not mounted)
};

const Variant Variants[] = {
    {"Car", 10, {6, 7, 8, 9, -1, -1, -1, -1, -1, -1, -1, -1}, -1, {-1, -1, -1}},
    {"CarFrcCplf", 8, {-1, -1, 6, 7, -1, -1, -1, -1, -1, -1, -1, -1}, -1, {-1, -1, -1}},
    {"CarFrcCplr", 8, {6, 7, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1}, -1, {-1, -1, -1}},
    {"CarFrcCpl", 6, {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1}, -1, {-1, -1, -1}},
    {"CarCab", 20, {6, 7, 8, 9, -1, -1, -1, -1, -1, -1, -1, -1}, -1, {10, 15, -1}},
    {"CarEng", 15, {6, 7, 8, 9, -1, -1, -1, -1, -1, -1, -1, -1}, -1, {-1, -1, 10}},
    {"CarFlex", 12, {8, 9, 10, 11, -1, -1, -1, -1, -1, -1, -1, -1}, 6, {-1, -1, -1}},
    {"CarFlexCab", 22, {8, 9, 10, 11, -1, -1, -1, -1, -1, -1, -1, -1}, 6, {12, 17, -1}},
    {"CarFlexEng", 17, {8, 9, 10, 11, -1, -1, -1, -1, -1, -1, -1, -1}, 6, {-1, -1, 12}},
    {"Car3Axle", 22, {6, 7, 8, 9, 10, 11, -1, -1, -1, -1, -1, -1}, -1, {12, 17, -1}},
    {"Car3AxleFlex", 24, {8, 9, 10, 11, 12, 13, -1, -1, -1, -1, -1, -1}, 6, {14, 19, -1}},
    {"Car4Axle", 24, {6, 7, 8, 9, 10, 11, 12, 13, -1, -1, -1, -1}, -1, {14, 19, -1}},
    {"Car4AxleFlex", 26, {8, 9, 10, 11, 12, 13, 14, 15, -1, -1, -1, -1}, 6, {16, 21, -1}},
    {"Car5Axle", 26, {6, 7, 8, 9, 10, 11, 12, 13, 24, 25, -1, -1}, -1, {14, 19, -1}},
    {"Car5AxleFlex", 28, {8, 9, 10, 11, 12, 13, 14, 15, 26, 27, -1, -1}, 6, {16, 21, -1}},
    {"Car6Axle", 28, {6, 7, 8, 9, 10, 11, 12, 13, 24, 25, 26, 27}, -1, {14, 19, -1}},
    {"Car6AxleFlex", 30, {8, 9, 10, 11, 12, 13, 14, 15, 26, 27, 28, 29}, 6, {16, 21, -1}},
};

void PrintTo(const Variant &v, std::ostream *os)
{
    *os << v.name;
}

const Variant &variant(const char *name)
{
    for (const Variant &v : Variants)
        if (std::string(v.name) == name) return v;
    return Variants[0];
}

bool flex(const Variant &v)
{
    return v.joint >= 0;
}

// Rear wheels and the platform ride on part B.
bool onB(const Variant &v, bool rearWheelOrPlf)
{
    return flex(v) && rearWheelOrPlf;
}

// The wheels of the rear axles (slots 2 to 5, 8 to 11); the second front axle (6, 7) is a
// front one.
bool rearSlot(int i)
{
    return (i >= 2 && i < 6) || i >= 8;
}

// The frame that carries mounted body e: part B's for the platform of the flexible body.
const tFrameMotion &hostFrame(const Variant &v, int e)
{
    return onB(v, e == Plf) ? car.Fr1B : car.Fr1;
}

// q, qp, qpp of one coordinate.
struct Slot {
    double *q, *qp, *qpp;
};

std::vector<Slot> slots(const Variant &v)
{
    std::vector<Slot> s(v.n);
    tFrameMotion &f = car.Fr1;
    for (int k = 0; k < 3; k++) {
        s[k] = {&f.t_0[k], &f.v_0[k], &f.a_0[k]};
        s[3 + k] = {&f.r_zyx[k], &f.rv_zyx[k], &f.ra_zyx[k]};
    }
    if (flex(v))
        for (int k = 0; k < 2; k++)
            s[v.joint + k] = {&car.Fr1B.r_zyx[k], &car.Fr1B.rv_zyx[k], &car.Fr1B.ra_zyx[k]};
    for (int i = 0; i < nSlot; i++)
        if (v.wheel[i] >= 0) {
            tSuspMod &m = car.SuspMod[i];
            s[v.wheel[i]] = {&m.q0, &m.q0p, &m.q0pp};
        }
    for (int e = 0; e < 3; e++)
        if (v.emb[e] >= 0) {
            tCarEMB &m = car.EMB[e];
            for (int k = 0; k < 3; k++) s[v.emb[e] + k] = {&m.t[k], &m.v[k], &m.a[k]};
            s[v.emb[e] + 3] = {&m.rx, &m.rvx, &m.rax};
            s[v.emb[e] + 4] = {&m.ry, &m.rvy, &m.ray};
        }
    return s;
}

std::vector<double> qpp(const Variant &v)
{
    std::vector<double> q;
    for (const Slot &s : slots(v)) q.push_back(*s.qpp);
    return q;
}

// Bodies of mounted body e: the engine's loads are in its own body.
int nEmbBodies(int e)
{
    return e == Eng ? 1 : 3;
}
const tBdy &embBody(int e, int k, V3 *pos)
{
    tCarEMB &m = car.EMB[e];
    const tBdy *b[3] = {&m.Bdy_J, &m.TrimLoad_J, &m.VhclLoad_J};
    const double *p[3] = {m.Bdy_J.pos, m.TrimLoad_posEq, m.VhclLoad_J.pos};
    *pos = v3(p[k]);
    return *b[k];
}

double totalMass(const Variant &v)
{
    double M = 0;
    for (tCarBdy *b : BodyFixed) M += b->Bdy.mass;
    for (int i = 0; i < nSlot; i++)
        if (v.wheel[i] >= 0) M += car.SuspMod[i].Carrier.mass;
    for (int e = 0; e < 3; e++)
        if (v.emb[e] >= 0)
            for (int k = 0; k < nEmbBodies(e); k++) {
                V3 p;
                M += embBody(e, k, &p).mass;
            }
    return M;
}

void noWeights()
{
    for (tCarBdy *b : BodyFixed) b->Bdy.weight = 0;
    car.BdyAFrcCpl.Bdy.weight = 0;
    for (int i = 0; i < nSlot; i++) car.SuspMod[i].Carrier.weight = 0;
    for (tCarEMB &m : car.EMB) m.Bdy_J.weight = m.TrimLoad_J.weight = m.VhclLoad_J.weight = 0;
}

// Carriers guided along straight lines without turning: the suspension kinematics at q0.
void straightGuides()
{
    for (int i = 0; i < nSlot; i++) {
        tSuspMod &s = car.SuspMod[i];
        put(s.dOmega_dq0_1, V3{0, 0, 0});
        put(s.c_1, V3{0, 0, 0});
        put(s.d_1, V3{0, 0, 0});
    }
}
void guide()
{
    for (int i = 0; i < nSlot; i++)
        put(car.SuspMod[i].dCoM_1, car.SuspMod[i].q0 * v3(car.SuspMod[i].dCoM_dq0_1));
}

// A random car with random joint angles and mounted bodies (all three records filled; a
// variant reads those it has). moving: random rates.
void randomVariantCar(unsigned seed, bool moving)
{
    randomCar(seed, moving);
    Rng rng(seed + 1000);
    put(car.Fr1B.r_zyx, V3{rng.u(-.1, .1), rng.u(-.1, .1), 0});
    if (moving) put(car.Fr1B.rv_zyx, V3{rng.u(-1, 1), rng.u(-1, 1), 0});
    for (tCarEMB &m : car.EMB) {
        put(m.JointPos, V3{rng.u(-2, 2), rng.u(-.5, .5), rng.u(0, 1)});
        setBody(m.Bdy_J, rng.u(50, 400), rng.u(0.3, 0.8), rng);
        setBody(m.TrimLoad_J, rng.u(5, 50), rng.u(0.2, 0.5), rng);
        setBody(m.VhclLoad_J, rng.u(5, 50), rng.u(0.2, 0.5), rng);
        put(m.Bdy_J.pos, rng.v(0.5));
        put(m.TrimLoad_posEq, rng.v(0.5));
        put(m.VhclLoad_J.pos, rng.v(0.5));
        put(m.t, rng.v(0.05));
        m.rx = rng.u(-.2, .2);
        m.ry = rng.u(-.2, .2);
        if (moving) {
            put(m.v, rng.v(0.5));
            m.rvx = rng.u(-1, 1);
            m.rvy = rng.u(-1, 1);
        }
    }
    // The carriers of the second rear axle, RL2 and RR2, of the second front axle, FL2 and FR2,
    // then of the third and fourth rear axles, drawn last so that the data of the slots before
    // them do not depend on whether a variant has them.
    for (int i = 4; i < nSlot; i++) {
        tSuspMod &s = car.SuspMod[i];
        s.iTire = i;
        const double x = i < 6 ? -2.7 : i < 8 ? 1.1 : i < 10 ? -3.9 : -5.1;
        put(s.CoM_Design_1, V3{x, i % 2 ? -0.8 : 0.8, 0.3} + rng.v(0.1));
        setBody(s.Carrier, rng.u(30, 50), 0.25, rng);
        const M3 M = rotZYX(rng.v(0.1));
        for (int r = 0; r < 3; r++) put(s.Tr2Fr1[r], M[r]);
        put(s.dCoM_1, rng.v(0.05));
        put(s.dCoM_dq0_1, V3{rng.u(-.1, .1), rng.u(-.1, .1), 1});
        put(s.dOmega_dq0_1, rng.v(0.3));
        if (moving) {
            s.q0p = rng.u(-1, 1);
            put(s.c_1, rng.v(2));
            put(s.d_1, rng.v(2));
        }
    }
    car.BdyAFrcCpl = car.BdyA; // see calc
}

// The equations of the chosen variant on the car as it stands. The force-coupled variants move
// body part A as the vehicle forms it for their axles (car_FrcCplBodyA): these cars have no axle
// that moves bodies of its own, where that is part A itself.
void calc()
{
    car.BdyAFrcCpl = car.BdyA;
    Vhcl_MV_Kin_Calc();
    Vhcl_MV_Dyn_Calc();
}

// Kinetic energy of every body of the variant, from the frames the kinematics wrote.
double kineticEnergy(const Variant &v)
{
    double E = 0;
    auto body = [&](const tBdy &b, const tFrameMotion &f, V3 pos) {
        const M3 R = m3(f.Tr2Fr0);
        const V3 w = v3(f.omega_0);
        const V3 vc = v3(f.v_0) + cross(w, mul(R, pos));
        E += 0.5 * b.mass * dot(vc, vc) + 0.5 * dot(w, mul(inertia0(b, R), w));
    };
    for (int k = 0; k < 6; k++)
        body(BodyFixed[k]->Bdy, onB(v, k >= 3) ? car.Fr1B : car.Fr1, bodyPos(k));
    for (int i = 0; i < nSlot; i++)
        if (v.wheel[i] >= 0) body(car.SuspMod[i].Carrier, car.SuspMod[i].C, V3{0, 0, 0});
    for (int e = 0; e < 3; e++)
        if (v.emb[e] >= 0)
            for (int k = 0; k < nEmbBodies(e); k++) {
                V3 p;
                const tBdy &b = embBody(e, k, &p);
                body(b, car.EMB[e].Fr, p);
            }
    return E;
}

// Mirrored A.
std::vector<std::vector<double>> fullA(int n)
{
    std::vector<std::vector<double>> A(n, std::vector<double>(n));
    for (int i = 0; i < n; i++)
        for (int j = 0; j <= i; j++) A[i][j] = A[j][i] = car.A[i][j];
    return A;
}

// Gaussian elimination with partial pivoting of the mirrored A with b.
std::vector<double> solveA(int n, std::vector<double> b)
{
    auto A = fullA(n);
    for (int c = 0; c < n; c++) {
        int p = c;
        for (int r = c + 1; r < n; r++)
            if (fabs(A[r][c]) > fabs(A[p][c])) p = r;
        std::swap(A[p], A[c]);
        std::swap(b[p], b[c]);
        for (int r = c + 1; r < n; r++) {
            const double f = A[r][c] / A[c][c];
            for (int k = c; k < n; k++) A[r][k] -= f * A[c][k];
            b[r] -= f * b[c];
        }
    }
    std::vector<double> x(n);
    for (int r = n - 1; r >= 0; r--) {
        double s = b[r];
        for (int k = r + 1; k < n; k++) s -= A[r][k] * x[k];
        x[r] = s / A[r][r];
    }
    return x;
}
std::vector<double> solveAB(int n)
{
    return solveA(n, std::vector<double>(car.B, car.B + n));
}

// The inertia coordinate k shows a force on it while every other coordinate is free:
// 1 / (A^-1)[k][k].
double effectiveInertia(int n, int k)
{
    std::vector<double> e(n, 0.0);
    e[k] = 1;
    return 1 / solveA(n, e)[k];
}

// Coordinates i > j couple through A unless the structure of the tree parts them: the
// translations among themselves, yaw with the vertical, and coordinates on different
// branches (wheels among each other, a mounted body with the wheels, the other mounted body
// and the joint of the part it does not ride on).
bool coupled(const Variant &v, int i, int j)
{
    if (j < 6) return !((i == 1 && j == 0) || (i == 2 && j <= 1) || (i == 5 && j == 2));
    auto group = [&](int k, bool *onPartB) {
        *onPartB = false;
        if (k == v.joint || k == v.joint + 1) return 100;
        for (int w = 0; w < nSlot; w++)
            if (v.wheel[w] == k) {
                *onPartB = onB(v, rearSlot(w));
                return w;
            }
        for (int e = 0; e < 3; e++)
            if (v.emb[e] >= 0 && k >= v.emb[e] && k < v.emb[e] + 5) {
                *onPartB = onB(v, e == Plf);
                return 10 + e;
            }
        return -1;
    };
    bool bi, bj;
    const int gi = group(i, &bi), gj = group(j, &bj);
    return gi == gj || (gj == 100 && bi);
}

// Sentinels in storage the dynamics must not write.
void setSentinels(int n)
{
    car.A[0][1] = car.A[n][0] = car.A[n - 1][n] = car.B[n] = 12345;
}

class MVVariantTest : public ::testing::TestWithParam<Variant> {
  protected:
    void SetUp() override
    {
        CarModel_Clear();
        ASSERT_EQ(Vhcl_MV_SetFcns(GetParam().name), 0);
    }
    void TearDown() override
    {
        CarModel_Clear();
        Vhcl_MV_SetFcns_Car();
    }
    const Variant &v = GetParam();
};

// ---- mass matrix and solution ----

TEST_P(MVVariantTest, MassMatrixIsTheKineticEnergyAndSolvesForTheAccelerations)
{
    for (unsigned seed = 1; seed <= 10; seed++) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        randomVariantCar(seed, true);
        straightGuides(); // the carriers' velocities are then qp-linear: T = qp A qp / 2
        setSentinels(v.n);
        calc();
        EXPECT_TRUE(positiveDefinite(v.n));
        const double M = totalMass(v);
        EXPECT_EQ(car.A[0][0], car.A[1][1]);
        EXPECT_EQ(car.A[0][0], car.A[2][2]);
        EXPECT_NEAR(car.A[0][0], M, 1e-12 * M);
        for (int i = 1; i < v.n; i++)
            for (int j = 0; j < i; j++)
                if (!coupled(v, i, j)) {
                    EXPECT_EQ(car.A[i][j], 0.0) << i << "," << j;
                }
        EXPECT_EQ(car.A[0][1], 12345);
        EXPECT_EQ(car.A[v.n][0], 12345);
        EXPECT_EQ(car.A[v.n - 1][v.n], 12345);
        EXPECT_EQ(car.B[v.n], 12345);
        // Kinetic energy of the bodies as the frames move = qp A qp / 2.
        const auto A = fullA(v.n);
        std::vector<double> qp;
        for (const Slot &s : slots(v)) qp.push_back(*s.qp);
        double T = 0;
        for (int i = 0; i < v.n; i++)
            for (int j = 0; j < v.n; j++) T += 0.5 * qp[i] * A[i][j] * qp[j];
        EXPECT_NEAR(T, kineticEnergy(v), 1e-11 * T);
        // An independent solve of the written system gives the written accelerations.
        const auto x = solveAB(v.n), q = qpp(v);
        for (int k = 0; k < v.n; k++) EXPECT_NEAR(q[k], x[k], 1e-9 * (1 + fabs(x[k]))) << k;
    }
}

TEST_P(MVVariantTest, FreeFallForAnyGeometry)
{
    // Attitudes beyond the random ones: upside down, nose near the vertical (the angle rows are
    // singular only at pitch +-90 degrees), turned round.
    const V3 attitudes[] = {{2.6, 0.4, -3.0}, {-3.1, -1.45, 1.2}, {1.2, 1.5, 2.4}};
    for (unsigned seed = 1; seed <= 13; seed++) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        randomVariantCar(seed, false);
        if (seed > 10) put(car.Fr1.r_zyx, attitudes[seed - 11]);
        calc();
        const auto q = qpp(v);
        for (int k = 0; k < v.n; k++) EXPECT_NEAR(q[k], k == 2 ? -g : 0.0, 1e-10) << k;
        const double M = totalMass(v);
        EXPECT_NEAR(car.B[2], -g * M, 1e-12 * M);
        // Every frame falls with the body: carriers, mounted bodies and the rear part.
        std::vector<const tFrameMotion *> frames;
        for (int i = 0; i < nSlot; i++)
            if (v.wheel[i] >= 0) frames.push_back(&car.SuspMod[i].C);
        for (int e = 0; e < 3; e++)
            if (v.emb[e] >= 0) frames.push_back(&car.EMB[e].Fr);
        if (flex(v)) frames.push_back(&car.Fr1B);
        for (const tFrameMotion *f : frames)
            for (int k = 0; k < 3; k++) {
                EXPECT_NEAR(f->a_0[k], k == 2 ? -g : 0.0, 1e-10);
                EXPECT_NEAR(f->alpha_0[k], 0.0, 1e-10);
            }
    }
}

// At zero angles of the body and of the joint the rows of the angles against the translations
// are the cross-product matrix of the first moment S = sum m rho over every body, with rho its
// centre of mass from Fr1's origin, formed here from the records.
TEST_P(MVVariantTest, AngleRowsAgainstTranslationsAreTheFirstMomentAtZeroAngles)
{
    for (unsigned seed = 1; seed <= 5; seed++) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        randomVariantCar(seed, true);
        put(car.Fr1.r_zyx, V3{0, 0, 0});
        put(car.Fr1B.r_zyx, V3{0, 0, 0});
        calc();
        V3 S{0, 0, 0};
        double scale = 0;
        auto add = [&](double m, V3 rho) {
            S = S + m * rho;
            scale += m * sqrt(dot(rho, rho));
        };
        for (int k = 0; k < 6; k++) add(BodyFixed[k]->Bdy.mass, bodyPos(k));
        for (int i = 0; i < nSlot; i++)
            if (v.wheel[i] >= 0) {
                const tSuspMod &w = car.SuspMod[i];
                add(w.Carrier.mass, v3(w.CoM_Design_1) + v3(w.dCoM_1));
            }
        for (int e = 0; e < 3; e++)
            if (v.emb[e] >= 0) {
                const tCarEMB &m = car.EMB[e];
                const M3 RE = mul(rotX(m.rx), rotY(m.ry));
                for (int k = 0; k < nEmbBodies(e); k++) {
                    V3 pos;
                    const tBdy &b = embBody(e, k, &pos);
                    add(b.mass, v3(m.JointPos) + v3(m.t) + mul(RE, pos));
                }
            }
        const double want[3][3] = {{0, -S[2], S[1]}, {S[2], 0, -S[0]}, {-S[1], S[0], 0}};
        for (int i = 0; i < 3; i++)
            for (int j = 0; j < 3; j++)
                EXPECT_NEAR(car.A[3 + i][j], want[i][j], 1e-13 * scale) << 3 + i << "," << j;
    }
}

// Every carrier rides on the frame of its part (Fr1B for a rear wheel of the flexible body):
// its origin at the part's origin plus the part's rotation of its position, its axes the part's
// turned by its own rotation, its angular velocity the part's plus the travel rate's share.
TEST_P(MVVariantTest, CarriersRideOnTheFrameOfTheirPart)
{
    randomVariantCar(7, true);
    Vhcl_MV_Kin_Calc();
    for (int i = 0; i < nSlot; i++) {
        if (v.wheel[i] < 0) continue;
        SCOPED_TRACE("slot " + std::to_string(i));
        const tSuspMod &w = car.SuspMod[i];
        const tFrameMotion &part = onB(v, rearSlot(i)) ? car.Fr1B : car.Fr1;
        const M3 R = m3(part.Tr2Fr0);
        const V3 rho = mul(R, v3(w.CoM_Design_1) + v3(w.dCoM_1));
        const V3 t = v3(part.t_0) + rho;
        const V3 vel =
            v3(part.v_0) + cross(v3(part.omega_0), rho) + w.q0p * mul(R, v3(w.dCoM_dq0_1));
        const V3 om = v3(part.omega_0) + w.q0p * mul(R, v3(w.dOmega_dq0_1));
        const M3 C = mul(R, m3(w.Tr2Fr1));
        for (int k = 0; k < 3; k++) {
            EXPECT_NEAR(w.C.t_0[k], t[k], 1e-12 * (1 + fabs(t[k])));
            EXPECT_NEAR(w.C.v_0[k], vel[k], 1e-12 * (1 + fabs(vel[k])));
            EXPECT_NEAR(w.C.omega_0[k], om[k], 1e-13);
            for (int c = 0; c < 3; c++) EXPECT_NEAR(w.C.Tr2Fr0[k][c], C[k][c], 1e-15);
        }
    }
}

// ---- kinematics against dynamics ----

// Along the solved motion (q + qp h + qpp h^2 / 2), every frame's velocities are the
// derivatives of its position and rotation and its accelerations those of its velocities
// (central differences).
TEST_P(MVVariantTest, FrameMotionIsConsistent)
{
    randomVariantCar(5, true);
    straightGuides();
    guide();
    calc();
    std::vector<const tFrameMotion *> frames = {&car.Fr1};
    for (int i = 0; i < nSlot; i++)
        if (v.wheel[i] >= 0) frames.push_back(&car.SuspMod[i].C);
    for (int e = 0; e < 3; e++)
        if (v.emb[e] >= 0) frames.push_back(&car.EMB[e].Fr);
    const size_t nOwn = frames.size(); // frames whose origin the variant writes (Fr1: coordinate)
    frames.push_back(&car.Fr1B);
    std::vector<tFrameMotion> f0;
    for (const tFrameMotion *f : frames) f0.push_back(*f);
    const auto sl = slots(v);
    std::vector<double> q0, qp0, qpp0;
    for (const Slot &s : sl) {
        q0.push_back(*s.q);
        qp0.push_back(*s.qp);
        qpp0.push_back(*s.qpp);
    }
    const double h = 1e-6;
    std::vector<tFrameMotion> at[2];
    for (int side = 0; side < 2; side++) {
        const double dt = side ? h : -h;
        for (int k = 0; k < v.n; k++) {
            *sl[k].q = q0[k] + qp0[k] * dt + 0.5 * qpp0[k] * dt * dt;
            *sl[k].qp = qp0[k] + qpp0[k] * dt;
        }
        guide();
        Vhcl_MV_Kin_Calc();
        for (const tFrameMotion *f : frames) at[side].push_back(*f);
    }
    for (size_t i = 0; i < frames.size(); i++) {
        SCOPED_TRACE("frame " + std::to_string(i));
        const bool withOrigin = i < nOwn || flex(v);
        for (int k = 0; k < 3; k++) {
            const double dw = (at[1][i].omega_0[k] - at[0][i].omega_0[k]) / (2 * h);
            EXPECT_NEAR(f0[i].alpha_0[k], dw, 1e-6 * (1 + fabs(dw)));
            if (!withOrigin) continue;
            const double dv = (at[1][i].v_0[k] - at[0][i].v_0[k]) / (2 * h);
            const double dx = (at[1][i].t_0[k] - at[0][i].t_0[k]) / (2 * h);
            EXPECT_NEAR(f0[i].a_0[k], dv, 1e-6 * (1 + fabs(dv)));
            EXPECT_NEAR(f0[i].v_0[k], dx, 1e-6 * (1 + fabs(dx)));
        }
        // dR/dt R^T = [omega x]
        const M3 R = m3(f0[i].Tr2Fr0);
        M3 dR;
        for (int r = 0; r < 3; r++)
            for (int c = 0; c < 3; c++)
                dR[r][c] = (at[1][i].Tr2Fr0[r][c] - at[0][i].Tr2Fr0[r][c]) / (2 * h);
        const M3 W = mul(dR, transp(R));
        const V3 w = {W[2][1], W[0][2], W[1][0]};
        for (int k = 0; k < 3; k++) EXPECT_NEAR(f0[i].omega_0[k], w[k], 1e-6 * (1 + fabs(w[k])));
    }
}

// Largest relative deviation of the kinetic energy over 1 s of an unforced tumbling motion
// (no weights, no loads, free joint, free mounts, carriers sliding freely on straight guides),
// integrated by semi-implicit Euler with step dt as the car step does.
double energyDrift(const Variant &v, double dt)
{
    randomVariantCar(21, true);
    noWeights();
    straightGuides();
    put(car.Fr1.rv_zyx, V3{0.4, -0.3, 2.0});
    const auto sl = slots(v);
    double E0 = 0, dev = 0;
    const int n = (int)lround(1.0 / dt);
    for (int step = 0; step <= n; step++) {
        guide();
        Vhcl_MV_Kin_Calc();
        const double E = kineticEnergy(v);
        if (step == 0) E0 = E;
        dev = std::max(dev, fabs(E - E0) / E0);
        Vhcl_MV_Dyn_Calc();
        for (const Slot &s : sl) {
            *s.qp += *s.qpp * dt;
            *s.q += *s.qp * dt;
        }
    }
    return dev;
}

// Unforced (no weights, no loads, carriers on straight guides) the power of B balances the
// change of the mass matrix along the motion, u.B + u.(dA/dt)u / 2 = 0, the derivative of the
// kinetic energy u.A u / 2 at this instant; dA/dt as a central difference along q + u t.
TEST_P(MVVariantTest, UnforcedPowerBalancesTheChangeOfTheMassMatrix)
{
    for (unsigned seed = 1; seed <= 5; seed++) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        randomVariantCar(90 + seed, true);
        noWeights();
        straightGuides();
        guide();
        calc();
        const auto sl = slots(v);
        std::vector<double> q0, u;
        for (const Slot &s : sl) {
            q0.push_back(*s.q);
            u.push_back(*s.qp);
        }
        const std::vector<double> B(car.B, car.B + v.n);
        const double h = 1e-6;
        std::vector<std::vector<double>> A[2];
        for (int side = 0; side < 2; side++) {
            for (int k = 0; k < v.n; k++) *sl[k].q = q0[k] + (side ? h : -h) * u[k];
            guide();
            calc();
            A[side] = fullA(v.n);
        }
        double uB = 0, uAu = 0, scale = 0;
        for (int i = 0; i < v.n; i++) {
            uB += u[i] * B[i];
            scale += fabs(u[i] * B[i]);
            for (int j = 0; j < v.n; j++) {
                const double dA = (A[1][i][j] - A[0][i][j]) / (2 * h);
                uAu += u[i] * dA * u[j];
                scale += 0.5 * fabs(u[i] * dA * u[j]);
            }
        }
        EXPECT_GT(fabs(uB), 1e-3 * scale) << "the rates load B";
        EXPECT_NEAR(uB + 0.5 * uAu, 0.0, 1e-8 * scale) << uB << " " << uAu;
    }
}

TEST_P(MVVariantTest, UnforcedMotionKeepsKineticEnergyToFirstOrder)
{
    const double d1 = energyDrift(v, 1e-3), d2 = energyDrift(v, 5e-4);
    EXPECT_LT(d1, 2e-2);
    EXPECT_GT(d1, 0.0);
    EXPECT_GT(d1 / d2, 1.5) << d1 << " " << d2;
    EXPECT_LT(d1 / d2, 2.6) << d1 << " " << d2;
}

// ---- rotation and log ----

// The kinematics, the dynamics and the rotation of every variant allocate nothing.
TEST_P(MVVariantTest, CycleAllocatesNothing)
{
    if (!testAllocCountingWorks()) GTEST_SKIP() << "allocations cannot be counted here";
    randomVariantCar(9, true);
    TestAllocs = 0;
    TestCountAllocs = true;
    for (int i = 0; i < 20; i++) {
        calc();
        Vhcl_MV_Fr1_Tr2Fr0_Calc();
    }
    TestCountAllocs = false;
    EXPECT_EQ(TestAllocs, 0);
}

TEST_P(MVVariantTest, RotationOperationMatchesKinematics)
{
    randomVariantCar(3, true);
    Vhcl_MV_Kin_Calc();
    const tFrameMotion fr1 = car.Fr1;
    for (auto &row : car.Fr1.Tr2Fr0)
        for (double &x : row) x = 0;
    Vhcl_MV_Fr1_Tr2Fr0_Calc();
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++) EXPECT_EQ(car.Fr1.Tr2Fr0[i][j], fr1.Tr2Fr0[i][j]);
}

TEST_P(MVVariantTest, LogPrintsTheSystem)
{
    auto saved = LogOutputHook;
    for (const char *label : {(const char *)nullptr, "", "after", "load 100%d %s%"}) {
        SCOPED_TRACE(label ? label : "null label");
        randomVariantCar(6, true);
        calc();
        const auto q = qpp(v);
        car.A[0][v.n - 1] = 999; // above the diagonal: never printed
        LogCatch::start();
        Vhcl_Log_AnB(label);
        std::vector<std::string> lines = LogCatch::take(LogKind_Info, false);
        LogOutputHook = saved;
        for (std::string &l : lines) l.erase(0, l.find_first_not_of('\t'));
        ASSERT_EQ(lines.size(), (size_t)v.n + 1);
        EXPECT_EQ(lines[0], std::string("car: A * qpp = B:  ") + (label ? label : "") + "\n");
        for (int i = 0; i < v.n; i++) {
            char want[1024];
            int n = snprintf(want, sizeof want, "%2d:", i);
            for (int k = 0; k < v.n; k++)
                n += snprintf(want + n, sizeof want - n, "  %12g", k <= i ? car.A[i][k] : 0.0);
            snprintf(want + n, sizeof want - n, "  %12g = %12g\n", q[i], car.B[i]);
            EXPECT_EQ(lines[1 + i], want);
        }
    }
}

// The truck bodies' logs by their sizes: the header and one line per coordinate; row 0 holds the
// total mass and nothing else, the joint rows of the flexible ones the joint's accelerations.
TEST(MVTruckLog, LinesAndRowsOfTheTruckBodies)
{
    const struct {
        const char *name;
        size_t lines;
    } cases[] = {{"Car3Axle", 23}, {"Car3AxleFlex", 25}, {"Car4Axle", 25}, {"Car4AxleFlex", 27},
                 {"Car5Axle", 27}, {"Car5AxleFlex", 29}, {"Car6Axle", 29}, {"Car6AxleFlex", 31}};
    auto saved = LogOutputHook;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const Variant &v = variant(c.name);
        ASSERT_EQ(Vhcl_MV_SetFcns(c.name), 0);
        randomVariantCar(6, true);
        calc();
        LogCatch::start();
        Vhcl_Log_AnB("");
        std::vector<std::string> lines = LogCatch::take(LogKind_Info, false);
        LogOutputHook = saved;
        ASSERT_EQ(lines.size(), c.lines);
        // The numbers of a row: its n columns, then its qpp (reading stops at "=").
        auto numbers = [](const std::string &l) {
            std::istringstream in(l.substr(l.find(':') + 1));
            std::vector<double> r;
            for (double x; in >> x;) r.push_back(x);
            return r;
        };
        const std::vector<double> row0 = numbers(lines[1]);
        ASSERT_EQ(row0.size(), (size_t)v.n + 1);
        EXPECT_NEAR(row0[0], totalMass(v), 1e-5 * totalMass(v));
        for (int k = 1; k < v.n; k++) EXPECT_EQ(row0[k], 0.0) << k;
        if (flex(v))
            for (int k = 0; k < 2; k++) {
                const double ra = car.Fr1B.ra_zyx[k];
                EXPECT_NE(ra, 0.0);
                EXPECT_NEAR(numbers(lines[1 + v.joint + k]).at(v.n), ra, 1e-5 * fabs(ra));
            }
    }
    Vhcl_MV_SetFcns_Car();
}

// The third rear axle's travel takes the rows after the mounted bodies: RL3's generalised force
// moves row 24 of the rigid five- and six-axle bodies and row 26 of the flexible ones, alone.
// The five-axle rigid log has 26 columns on every row, its last row printed whole.
TEST(MVTruckLog, ThirdRearAxleAfterTheMountedBodies)
{
    const struct {
        const char *name;
        int row;
    } cases[] = {{"Car5Axle", 24}, {"Car5AxleFlex", 26}, {"Car6Axle", 24}, {"Car6AxleFlex", 26}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const int n = variant(c.name).n;
        ASSERT_EQ(Vhcl_MV_SetFcns(c.name), 0);
        randomVariantCar(18, true);
        calc();
        const std::vector<double> B0(car.B, car.B + n);
        car.SuspMod[8].GenFrc0 = 2500; // RL3
        calc();
        for (int i = 0; i < n; i++)
            EXPECT_NEAR(car.B[i] - B0[i], i == c.row ? 2500.0 : 0.0, 1e-9 * 2500) << i;
    }
    ASSERT_EQ(Vhcl_MV_SetFcns("Car5Axle"), 0);
    randomVariantCar(19, true);
    calc();
    auto saved = LogOutputHook;
    LogCatch::start();
    Vhcl_Log_AnB(nullptr);
    std::vector<std::string> lines = LogCatch::take(LogKind_Info, false);
    LogOutputHook = saved;
    ASSERT_EQ(lines.size(), 27u);
    for (size_t l = 1; l < lines.size(); l++) {
        const std::string row = lines[l].substr(0, lines[l].find('='));
        std::istringstream in(row.substr(row.find(':') + 1));
        std::vector<double> x;
        for (double a; in >> a;) x.push_back(a);
        ASSERT_EQ(x.size(), 27u) << l; // 26 columns and qpp
    }
    // Row 25 (RR3): every column its stored value, to the printed digits.
    std::istringstream last(lines[26].substr(lines[26].find(':') + 1));
    for (int k = 0; k < 26; k++) {
        double a;
        last >> a;
        EXPECT_NEAR(a, car.A[25][k], 1e-5 * (1 + fabs(car.A[25][k]))) << k;
    }
    CarModel_Clear();
    Vhcl_MV_SetFcns_Car();
}

// ---- loads ----

// B of one dynamics call at the present state.
std::vector<double> Bnow(int n)
{
    calc();
    return std::vector<double>(car.B, car.B + n);
}

// Rounding bound for differences of B: relative to its size.
double tolB(const std::vector<double> &B, double load)
{
    double m = fabs(load);
    for (double b : B) m = std::max(m, fabs(b));
    return 1e-11 * m;
}

// Generalised forces on Fr1's angles (and on the joint angles for a load on part B) of a
// torque T (Fr0) on the part that carries a mounted body.
std::vector<double> torqueRows(const Variant &v, V3 T, bool partB)
{
    std::vector<double> Q(v.n, 0.0);
    const M3 R = m3(car.Fr1.Tr2Fr0);
    const V3 r = v3(car.Fr1.r_zyx);
    Q[3] = dot(T, mul(R, V3{1, 0, 0}));
    Q[4] = dot(T, mul(rotZ(r[2]), V3{0, 1, 0}));
    Q[5] = T[2];
    if (partB) {
        Q[v.joint] = dot(T, mul(R, V3{1, 0, 0}));
        Q[v.joint + 1] = dot(T, mul(R, mul(rotX(car.Fr1B.r_zyx[0]), V3{0, 1, 0})));
    }
    return Q;
}

// The generalised components of a mounting: the translations load their own row (and, off
// the joint point, the part's angles by the couple they form with the reaction at the joint
// point); the roll torque its own row; the pitch torque its own row by cos(roll).
TEST_P(MVVariantTest, GeneralisedMountComponentsLoadTheirRows)
{
    for (int e = 0; e < 3; e++) {
        if (v.emb[e] < 0) continue;
        for (bool offJoint : {false, true})
            for (int k = 0; k < 5; k++) {
                SCOPED_TRACE("body " + std::to_string(e) + " component " + std::to_string(k) +
                             (offJoint ? " off the joint point" : ""));
                randomVariantCar(11 + k, true);
                tCarEMB &m = car.EMB[e];
                if (!offJoint) put(m.t, V3{0, 0, 0});
                const double F = 1500;
                const auto B0 = Bnow(v.n);
                m.GenFrcNeg[k] = -F;
                const auto B1 = Bnow(v.n);
                std::vector<double> dB(v.n, 0.0);
                const int r = v.emb[e];
                dB[r + k] = k == 4 ? F * cos(m.rx) : F;
                if (k < 3 && offJoint) {
                    const M3 Rh = m3(hostFrame(v, e).Tr2Fr0);
                    V3 Fv{0, 0, 0};
                    Fv[k] = F;
                    const auto Q =
                        torqueRows(v, cross(mul(Rh, v3(m.t)), mul(Rh, Fv)), onB(v, e == Plf));
                    for (int i = 0; i < v.n; i++) dB[i] += Q[i];
                }
                for (int i = 0; i < v.n; i++) EXPECT_NEAR(B1[i] - B0[i], dB[i], tolB(B0, F)) << i;
            }
    }
}

// A mount point whose two sides carry opposite forces at one point of space leaves the rows
// of Fr1 unchanged; every one of the five points enters (the engine's fifth too), on either
// vehicle-side list.
TEST_P(MVVariantTest, MountPointForcePairLeavesBodyRows)
{
    for (int e = 0; e < 3; e++) {
        if (v.emb[e] < 0) continue;
        for (int n = 0; n < CarEMB_nFrc; n++)
            for (int sideB = 0; sideB < 2; sideB++) {
                SCOPED_TRACE("body " + std::to_string(e) + " point " + std::to_string(n) +
                             (sideB ? " on Fr1B's list" : " on Fr1's list"));
                randomVariantCar(30 + n, true);
                tCarEMB &m = car.EMB[e];
                Rng rng(n);
                const V3 F = rng.v(2000), p = rng.v(0.4);
                const auto B0 = Bnow(v.n);
                put(m.FrcPnt[n].Frc, F);
                put(m.FrcPnt[n].pos, p);
                const auto B1 = Bnow(v.n);
                // The same point on the vehicle side, given in that list's frame.
                const V3 P0 = v3(m.Fr.t_0) + mul(m3(m.Fr.Tr2Fr0), p);
                const tFrameMotion &side = sideB && flex(v) ? car.Fr1B : car.Fr1;
                tCarEMBFrcPnt &bp = sideB ? m.FrcPntBdyB[n] : m.FrcPntBdy[n];
                put(bp.Frc, -1.0 * F);
                put(bp.pos, mul(transp(m3(side.Tr2Fr0)), P0 - v3(side.t_0)));
                const auto B2 = Bnow(v.n);
                bool moved = false;
                for (int i = 0; i < 6; i++) {
                    moved = moved || fabs(B1[i] - B0[i]) > 1e-3 * 2000;
                    EXPECT_NEAR(B2[i], B0[i], tolB(B0, 2000)) << i;
                }
                EXPECT_TRUE(moved) << "the part-side force alone loads the body rows";
                for (int i = v.emb[e]; i < v.emb[e] + 5; i++)
                    EXPECT_NEAR(B2[i], B1[i], tolB(B0, 2000)) << i;
            }
    }
}

// Loads on body part A load the rows of Fr1 only.
TEST_P(MVVariantTest, LoadsOnPartALeaveTheOtherRows)
{
    randomVariantCar(8, true);
    const auto B0 = Bnow(v.n);
    Rng rng(8);
    put(car.Virtual.Frc_1, rng.v(3000));
    put(car.Virtual.Trq_1, rng.v(3000));
    put(car.Virtual.PoA, rng.v(2));
    put(car.Aero.Frc_1, rng.v(3000));
    put(car.Aero.Trq_1, rng.v(3000));
    put(car.Aero.RefPnt_1, rng.v(2));
    put(car.Trq_Supp2Bdy1, rng.v(3000));
    const auto B1 = Bnow(v.n);
    for (int i = 6; i < v.n; i++) EXPECT_NEAR(B1[i], B0[i], tolB(B0, 3000)) << i;
    bool moved = false;
    for (int i = 0; i < 6; i++) moved = moved || fabs(B1[i] - B0[i]) > 1;
    EXPECT_TRUE(moved);
}

// The hitch torque (Fr0 axes) reaches each angle row by that angle's axis: roll by Fr1's x
// axis, pitch by the once-turned y axis, yaw by the vertical (its z component unchanged), and
// on the flexible body, whose rear part carries the hitch, the joint rows by the joint's axes.
TEST_P(MVVariantTest, HitchTorqueReachesTheAngleRowsByTheirAxes)
{
    for (unsigned seed = 1; seed <= 3; seed++) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        randomVariantCar(60 + seed, true);
        const auto B0 = Bnow(v.n);
        Rng rng(seed);
        const V3 T = rng.v(4000);
        put(car.Hitch.Trq2Car, T);
        const auto B1 = Bnow(v.n);
        const auto dB = torqueRows(v, T, flex(v));
        for (int i = 0; i < v.n; i++) EXPECT_NEAR(B1[i] - B0[i], dB[i], tolB(B0, 4000)) << i;
        EXPECT_NEAR(B1[5] - B0[5], T[2], tolB(B0, 4000));
    }
}

// Every call writes the whole lower triangle of A, its structural zeros as zeros (406 entries
// for the 28 coordinates of Car6Axle, 465 for the 30 of Car6AxleFlex), and B[0..n-1]; the upper
// triangle and every row and column from n on keep what they held.
TEST_P(MVVariantTest, WritesTheWholeLowerTriangleAndNothingElse)
{
    randomVariantCar(13, true);
    const double mark = -7.25e77;
    for (auto &row : car.A)
        for (double &a : row) a = mark;
    for (double &b : car.B) b = mark;
    calc();
    int written = 0, zeros = 0;
    for (int i = 0; i < CarModel_nEqn; i++) {
        for (int j = 0; j < CarModel_nEqn; j++) {
            const bool lower = i < v.n && j <= i;
            if (!lower) {
                EXPECT_EQ(car.A[i][j], mark) << i << "," << j;
                continue;
            }
            EXPECT_NE(car.A[i][j], mark) << i << "," << j;
            EXPECT_TRUE(std::isfinite(car.A[i][j])) << i << "," << j;
            written += car.A[i][j] != mark;
            zeros += car.A[i][j] == 0.0;
        }
        if (i < v.n)
            EXPECT_NE(car.B[i], mark) << i;
        else
            EXPECT_EQ(car.B[i], mark) << i;
    }
    EXPECT_EQ(written, v.n * (v.n + 1) / 2);
    EXPECT_GT(zeros, 0) << "the branches of the tree leave structural zeros";
}

// The generalised suspension force of each wheel loads its travel's row by itself and no other
// row.
TEST_P(MVVariantTest, WheelForceLoadsOnlyItsTravelRow)
{
    randomVariantCar(14, true);
    const auto B0 = Bnow(v.n);
    for (int w = 0; w < nSlot; w++) {
        if (v.wheel[w] < 0) continue;
        SCOPED_TRACE("slot " + std::to_string(w));
        const double F = 3100 + 100 * w;
        car.SuspMod[w].GenFrc0 = F;
        const auto B1 = Bnow(v.n);
        car.SuspMod[w].GenFrc0 = 0;
        for (int i = 0; i < v.n; i++)
            EXPECT_NEAR(B1[i] - B0[i], i == v.wheel[w] ? F : 0.0, tolB(B0, F)) << i;
    }
}

// At zero angles of the body, the joint and the mounts, the yaw row's diagonal is the moment of
// inertia of every body about Fr1's z axis through its origin: each body's own about its centre
// (in Fr1 axes) plus m (x^2 + y^2) of its centre of mass.
TEST_P(MVVariantTest, YawInertiaAtZeroAnglesIsThatOfAllBodiesAboutFr1z)
{
    for (unsigned seed = 1; seed <= 3; seed++) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        randomVariantCar(100 + seed, true);
        put(car.Fr1.r_zyx, V3{0, 0, 0});
        put(car.Fr1B.r_zyx, V3{0, 0, 0});
        for (tCarEMB &m : car.EMB) m.rx = m.ry = 0;
        calc();
        double J = 0;
        auto add = [&](const tBdy &b, const M3 &R, V3 rho) {
            J += inertia0(b, R)[2][2] + b.mass * (rho[0] * rho[0] + rho[1] * rho[1]);
        };
        const M3 I3 = rotX(0);
        for (int k = 0; k < 6; k++) add(BodyFixed[k]->Bdy, I3, bodyPos(k));
        for (int i = 0; i < nSlot; i++)
            if (v.wheel[i] >= 0) {
                const tSuspMod &w = car.SuspMod[i];
                add(w.Carrier, m3(w.Tr2Fr1), v3(w.CoM_Design_1) + v3(w.dCoM_1));
            }
        for (int e = 0; e < 3; e++)
            if (v.emb[e] >= 0) {
                const tCarEMB &m = car.EMB[e];
                for (int k = 0; k < nEmbBodies(e); k++) {
                    V3 pos;
                    const tBdy &b = embBody(e, k, &pos);
                    add(b, I3, v3(m.JointPos) + v3(m.t) + pos);
                }
            }
        EXPECT_NEAR(car.A[5][5], J, 1e-12 * J);
    }
}

// Quarter turns by hand: roll pi/2 alone turns y into z (Tr2Fr0 yy = 0, yz = -1, zy = 1,
// zz = 0), yaw pi/2 alone x into y (xy = -1, yx = 1).
TEST_P(MVVariantTest, QuarterTurnsOfTheBodyFrameByHand)
{
    const struct {
        V3 r;
        double want[3][3];
    } cases[] = {{{M_PI / 2, 0, 0}, {{1, 0, 0}, {0, 0, -1}, {0, 1, 0}}},
                 {{0, 0, M_PI / 2}, {{0, -1, 0}, {1, 0, 0}, {0, 0, 1}}},
                 {{0, 0, 0}, {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}}};
    for (const auto &c : cases) {
        randomVariantCar(15, true);
        put(car.Fr1.r_zyx, c.r);
        Vhcl_MV_Fr1_Tr2Fr0_Calc();
        for (int i = 0; i < 3; i++)
            for (int j = 0; j < 3; j++)
                EXPECT_NEAR(car.Fr1.Tr2Fr0[i][j], c.want[i][j], 1e-15)
                    << c.r[0] << " " << c.r[2] << ": " << i << "," << j;
    }
}

INSTANTIATE_TEST_SUITE_P(Variants, MVVariantTest, ::testing::ValuesIn(Variants),
                         [](const auto &info) { return std::string(info.param.name); });

// ---- the flexible body's joint ----

class MVFlexTest : public MVVariantTest {};

// The joint torque of B on A alone: -T_x on the torsion, -T_y cos(torsion) on the bending,
// nothing anywhere else.
TEST_P(MVFlexTest, JointTorqueLoadsOnlyTheJointRows)
{
    randomVariantCar(4, false);
    noWeights();
    const V3 T{700, -1100, 0};
    put(car.Flex.Trq_B2A, T);
    const auto B = Bnow(v.n);
    for (int i = 0; i < v.n; i++) {
        const double want = i == v.joint       ? -T[0]
                            : i == v.joint + 1 ? -T[1] * cos(car.Fr1B.r_zyx[0])
                                               : 0.0;
        EXPECT_NEAR(B[i], want, 1e-12 * 1100) << i;
    }
}

// With the joint point at Fr1's origin, part B's origin moves with Fr1's for any joint motion.
TEST_P(MVFlexTest, JointAtOriginKeepsPartBOrigin)
{
    randomVariantCar(9, true);
    put(car.Flex.JointFr1Fr1B.pos, V3{0, 0, 0});
    calc();
    for (int k = 0; k < 3; k++) {
        EXPECT_NEAR(car.Fr1B.t_0[k], car.Fr1.t_0[k], 1e-12 * (1 + fabs(car.Fr1.t_0[k])));
        EXPECT_NEAR(car.Fr1B.v_0[k], car.Fr1.v_0[k], 1e-12 * (1 + fabs(car.Fr1.v_0[k])));
        EXPECT_NEAR(car.Fr1B.a_0[k], car.Fr1.a_0[k], 1e-10 * (1 + fabs(car.Fr1.a_0[k])));
    }
}

// Of the wheel and mounted-body rows the joint's two couple with those on the rear part (RL to
// RR4 and the platform) and with none on the front part (FL, FR, FL2, FR2 and the cab). The
// platform's y translation runs along the bending axis, which moves nothing along itself: that
// entry is zero by geometry, to rounding.
TEST_P(MVFlexTest, JointRowsCoupleWithTheRearPartOnly)
{
    randomVariantCar(16, true);
    calc();
    for (int w = 0; w < nSlot; w++) {
        if (v.wheel[w] < 0) continue;
        for (int k = 0; k < 2; k++) {
            const double a = car.A[v.wheel[w]][v.joint + k];
            if (rearSlot(w))
                EXPECT_GT(fabs(a), 1e-6) << "slot " << w << " joint row " << k;
            else
                EXPECT_EQ(a, 0.0) << "slot " << w << " joint row " << k;
        }
    }
    for (int e : {Cab, Plf}) {
        if (v.emb[e] < 0) continue;
        for (int r = v.emb[e]; r < v.emb[e] + 5; r++)
            for (int k = 0; k < 2; k++) {
                const double a = car.A[r][v.joint + k];
                if (e == Cab)
                    EXPECT_EQ(a, 0.0) << "row " << r << " joint row " << k;
                else if (r == v.emb[Plf] + 1 && k == 1)
                    EXPECT_NEAR(a, 0.0, 1e-12 * car.A[0][0]);
                else
                    EXPECT_GT(fabs(a), 1e-6) << "row " << r << " joint row " << k;
            }
    }
}

// A twist about x with the joint point on Fr1's x axis turns the rear part about that axis: each
// rear carrier goes to t + Rx(twist) p (body level, p its place on the part), the left ones up
// and the right ones down for a positive twist, while the front axles' carriers stay put.
TEST_P(MVFlexTest, TwistMovesTheRearWheelsOppositeAndKeepsTheFront)
{
    randomVariantCar(17, false);
    put(car.Fr1.r_zyx, V3{0, 0, 0});
    put(car.Flex.JointFr1Fr1B.pos, V3{-0.9, 0, 0});
    put(car.Fr1B.r_zyx, V3{0, 0, 0});
    Vhcl_MV_Kin_Calc();
    std::vector<V3> straight;
    for (int w = 0; w < nSlot; w++) straight.push_back(v3(car.SuspMod[w].C.t_0));
    const double twist = 0.04;
    put(car.Fr1B.r_zyx, V3{twist, 0, 0});
    Vhcl_MV_Kin_Calc();
    const M3 Rx = rotX(twist);
    for (int w = 0; w < nSlot; w++) {
        if (v.wheel[w] < 0) continue;
        SCOPED_TRACE("slot " + std::to_string(w));
        const tSuspMod &s = car.SuspMod[w];
        const V3 p = v3(s.CoM_Design_1) + v3(s.dCoM_1);
        const V3 want = rearSlot(w) ? v3(car.Fr1.t_0) + mul(Rx, p) : straight[w];
        for (int k = 0; k < 3; k++) EXPECT_NEAR(s.C.t_0[k], want[k], 1e-12 * (1 + fabs(want[k])));
        const double dz = s.C.t_0[2] - straight[w][2];
        if (rearSlot(w)) {
            EXPECT_GT(w % 2 == 0 ? dz : -dz, 0.01);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Variants, MVFlexTest,
                         ::testing::Values(variant("CarFlex"), variant("CarFlexCab"),
                                           variant("CarFlexEng"), variant("Car3AxleFlex"),
                                           variant("Car4AxleFlex"), variant("Car5AxleFlex"),
                                           variant("Car6AxleFlex")),
                         [](const auto &info) { return std::string(info.param.name); });

// ---- mounted bodies ----

class MVMountTest : public MVVariantTest {};

// At zero coordinates a mounted body's frame is its carrying part's frame moved to the joint
// point.
TEST_P(MVMountTest, FrameAtZeroCoordinatesSitsAtTheJointPoint)
{
    randomVariantCar(10, true);
    for (tCarEMB &m : car.EMB) {
        put(m.t, V3{0, 0, 0});
        put(m.v, V3{0, 0, 0});
        m.rx = m.ry = m.rvx = m.rvy = 0;
    }
    Vhcl_MV_Kin_Calc();
    for (int e = 0; e < 3; e++) {
        if (v.emb[e] < 0) continue;
        SCOPED_TRACE("body " + std::to_string(e));
        const tFrameMotion &h = hostFrame(v, e), &f = car.EMB[e].Fr;
        const M3 R = m3(h.Tr2Fr0);
        const V3 r = mul(R, v3(car.EMB[e].JointPos));
        const V3 t = v3(h.t_0) + r, vel = v3(h.v_0) + cross(v3(h.omega_0), r);
        for (int i = 0; i < 3; i++) {
            for (int j = 0; j < 3; j++) EXPECT_NEAR(f.Tr2Fr0[i][j], R[i][j], 1e-15);
            EXPECT_NEAR(f.omega_0[i], h.omega_0[i], 1e-14);
            EXPECT_NEAR(f.t_0[i], t[i], 1e-12 * (1 + fabs(t[i])));
            EXPECT_NEAR(f.v_0[i], vel[i], 1e-12 * (1 + fabs(vel[i])));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Variants, MVMountTest,
                         ::testing::Values(variant("CarCab"), variant("CarEng"),
                                           variant("CarFlexCab"), variant("CarFlexEng"),
                                           variant("Car3Axle"), variant("Car3AxleFlex"),
                                           variant("Car4Axle"), variant("Car4AxleFlex"),
                                           variant("Car5Axle"), variant("Car5AxleFlex"),
                                           variant("Car6Axle"), variant("Car6AxleFlex")),
                         [](const auto &info) { return std::string(info.param.name); });

class MVCabTest : public MVVariantTest {};

// The cab's "GenFrc" pitch element acts about the y axis of the carrying part, its coordinate
// turns about that axis turned by the roll rx: the element reaches its row by cos(rx), at
// rx = +-90 degrees not at all, and no other row.
TEST_P(MVCabTest, PitchElementReachesItsRowByTheCosineOfTheRoll)
{
    const double F = 1800;
    for (double rx : {0.0, M_PI / 2, -M_PI / 2, M_PI / 3, -2.5}) {
        SCOPED_TRACE("rx " + std::to_string(rx));
        randomVariantCar(70, true);
        tCarEMB &m = car.EMB[Cab];
        m.rx = rx;
        const auto B0 = Bnow(v.n);
        m.GenFrcNeg[4] = -F;
        const auto B1 = Bnow(v.n);
        const int ry = v.emb[Cab] + 4;
        for (int i = 0; i < v.n; i++)
            EXPECT_NEAR(B1[i] - B0[i], i == ry ? F * cos(rx) : 0.0, tolB(B0, F)) << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Variants, MVCabTest,
                         ::testing::Values(variant("CarCab"), variant("CarFlexCab"),
                                           variant("Car3Axle"), variant("Car3AxleFlex"),
                                           variant("Car4Axle"), variant("Car4AxleFlex"),
                                           variant("Car5Axle"), variant("Car5AxleFlex"),
                                           variant("Car6Axle"), variant("Car6AxleFlex")),
                         [](const auto &info) { return std::string(info.param.name); });

class MVEngineTest : public MVVariantTest {};

// The power train's support torque on the engine (engine axes, z 0) turns the engine and, as
// any torque on a body the angles of Fr1 carry, loads Fr1's angles; nothing else.
TEST_P(MVEngineTest, SupportTorqueActsOnTheEngine)
{
    randomVariantCar(12, true);
    const auto B0 = Bnow(v.n);
    const double T[3] = {900, -600, 0};
    put(car.Trq_Supp2BdyEng, v3(T));
    const auto B1 = Bnow(v.n);
    const tCarEMB &m = car.EMB[Eng];
    const V3 T0 = mul(m3(m.Fr.Tr2Fr0), v3(T));
    auto dB = torqueRows(v, T0, false);
    const M3 R = m3(car.Fr1.Tr2Fr0);
    dB[v.emb[Eng] + 3] = dot(T0, mul(R, V3{1, 0, 0}));
    dB[v.emb[Eng] + 4] = dot(T0, mul(R, mul(rotX(m.rx), V3{0, 1, 0})));
    for (int i = 0; i < v.n; i++) EXPECT_NEAR(B1[i] - B0[i], dB[i], tolB(B0, 900)) << i;
}

INSTANTIATE_TEST_SUITE_P(Variants, MVEngineTest,
                         ::testing::Values(variant("CarEng"), variant("CarFlexEng")),
                         [](const auto &info) { return std::string(info.param.name); });

// ---- reductions ----

class MVReductionTest : public ::testing::Test {
  protected:
    void SetUp() override { CarModel_Clear(); }
    void TearDown() override
    {
        CarModel_Clear();
        Vhcl_MV_SetFcns_Car();
    }
};

// Simulated motion of Fr1 (t_0, r_zyx after 0.2 s, step 1e-4 s) under the weights and a
// virtual wrench on A, with sprung carriers. The caller's hook sets the stiff elements.
struct Fr1Path {
    V3 t, r;
};
Fr1Path simulate(const Variant &v, const std::function<void()> &elements)
{
    EXPECT_EQ(Vhcl_MV_SetFcns(v.name), 0);
    put(car.Virtual.Frc_1, V3{800, -300, 1500});
    put(car.Virtual.Trq_1, V3{400, 900, -200});
    put(car.Virtual.PoA, V3{0.5, 0.2, 0.3});
    const auto sl = slots(v);
    const double dt = 1e-4;
    for (int step = 0; step < 2000; step++) {
        guide();
        for (int i = 0; i < nSlot; i++) {
            tSuspMod &s = car.SuspMod[i];
            s.GenFrc0 = -30000 * s.q0 - 2000 * s.q0p;
        }
        Vhcl_MV_Kin_Calc();
        elements();
        Vhcl_MV_Dyn_Calc();
        for (const Slot &s : sl) {
            *s.qp += *s.qpp * dt;
            *s.q += *s.qp * dt;
        }
    }
    return {v3(car.Fr1.t_0), v3(car.Fr1.r_zyx)};
}

double dist(V3 a, V3 b)
{
    const V3 d = a - b;
    return sqrt(dot(d, d));
}

// The joint of the flexible body as a spring and damper: the torque of B on A.
void joint(double k, double d)
{
    for (int a = 0; a < 2; a++)
        car.Flex.Trq_B2A[a] = k * car.Fr1B.r_zyx[a] + d * car.Fr1B.rv_zyx[a];
}

// Stiff generalised mounts: each component a spring and damper of frequency 3000 rad/s and
// damping ratio 0.5 with the inertia its coordinate shows (all others free; a light body
// part reacts, so the mounted body's own inertia is not the measure). The mounted bodies then
// ride with their part, so Fr1 moves as in the variant without them when their bodies are put
// on the part as loads at the same place. The mounts yield by about g / 3000^2 = 1e-6 m and
// (weight x lever) / (roll or pitch stiffness) = 2e-5 rad, which with the mounted body's share
// of the mass (below 0.3) bounds the difference: tolerance 2e-5 m and rad, against motions of
// 0.2 m and 0.05 rad and a difference of 0.1 without the mounted masses.
// The mounting's elements write minus their force: GenFrcNeg = c x + d v restores.
TEST_F(MVReductionTest, StiffMountsMoveLikeTheBodyCarryingTheirMasses)
{
    const struct {
        const char *mounted, *rigid;
    } pairs[] = {
        {"CarCab", "Car"}, {"CarEng", "Car"}, {"CarFlexCab", "CarFlex"}, {"CarFlexEng", "CarFlex"}};
    for (const auto &p : pairs) {
        SCOPED_TRACE(p.mounted);
        const Variant &vm = variant(p.mounted), &vr = variant(p.rigid);
        randomVariantCar(40, true);
        straightGuides();
        tBdy none{};
        for (tCarEMB &m : car.EMB) {
            put(m.t, V3{0, 0, 0});
            put(m.v, V3{0, 0, 0});
            m.rx = m.ry = m.rvx = m.rvy = 0;
            m.TrimLoad_J = m.VhclLoad_J = none;
        }
        car.VhclLoadA.Bdy = car.VhclLoadB.Bdy = none;
        const tCarModel start = car;
        const double w = 3000;
        ASSERT_EQ(Vhcl_MV_SetFcns(vm.name), 0);
        calc();
        double mEff[3][5] = {};
        for (int e = 0; e < 3; e++)
            for (int k = 0; k < 5 && vm.emb[e] >= 0; k++)
                mEff[e][k] = effectiveInertia(vm.n, vm.emb[e] + k);
        const Fr1Path mounted = simulate(vm, [&] {
            joint(1e5, 1e3);
            for (int e = 0; e < 3; e++) {
                tCarEMB &m = car.EMB[e];
                const double q[5] = {m.t[0], m.t[1], m.t[2], m.rx, m.ry};
                const double qp[5] = {m.v[0], m.v[1], m.v[2], m.rvx, m.rvy};
                for (int k = 0; k < 5; k++)
                    m.GenFrcNeg[k] = w * w * mEff[e][k] * q[k] + w * mEff[e][k] * qp[k];
            }
        });
        // The rigid variant with the mounted bodies as vehicle loads of their parts.
        car = start;
        const Fr1Path without = simulate(vr, [] { joint(1e5, 1e3); });
        car = start;
        for (int e = 0; e < 3; e++) {
            if (vm.emb[e] < 0) continue;
            tCarBdy &load = e == Plf ? car.VhclLoadB : car.VhclLoadA;
            load.Bdy = start.EMB[e].Bdy_J;
            put(load.Bdy.pos, v3(start.EMB[e].JointPos) + v3(start.EMB[e].Bdy_J.pos));
        }
        const Fr1Path rigid = simulate(vr, [] { joint(1e5, 1e3); });
        EXPECT_LT(dist(mounted.t, rigid.t), 2e-5);
        EXPECT_LT(dist(mounted.r, rigid.r), 2e-5);
        EXPECT_GT(dist(without.t, rigid.t) + dist(without.r, rigid.r), 1e-2) << "the masses matter";
    }
}

// Pairs of a flexible variant and the rigid one with the same bodies.
const struct {
    const char *flex, *rigid;
} FlexRigid[] = {{"CarFlex", "Car"},           {"CarFlexCab", "CarCab"},
                 {"Car3AxleFlex", "Car3Axle"}, {"Car4AxleFlex", "Car4Axle"},
                 {"Car5AxleFlex", "Car5Axle"}, {"Car6AxleFlex", "Car6Axle"}};

// A stiff joint (1e9 Nm/rad, lightly damped) makes the flexible body rigid: Fr1 moves as in
// the rigid variant (the mounted bodies, free, ride along in both). The joint yields by about
// (weight moment of part B) / k = 1e-5 rad, which moves Fr1 by less (part B's share of the motion):
// tolerance 1e-5 m and rad.
TEST_F(MVReductionTest, StiffJointMovesLikeTheRigidBody)
{
    for (const auto &p : FlexRigid) {
        SCOPED_TRACE(p.flex);
        randomVariantCar(41, true);
        straightGuides();
        put(car.Fr1B.r_zyx, V3{0, 0, 0});
        put(car.Fr1B.rv_zyx, V3{0, 0, 0});
        const tCarModel start = car;
        const Fr1Path flexPath = simulate(variant(p.flex), [] { joint(1e9, 2e5); });
        car = start;
        const Fr1Path rigid = simulate(variant(p.rigid), [] {});
        EXPECT_LT(dist(flexPath.t, rigid.t), 1e-5);
        EXPECT_LT(dist(flexPath.r, rigid.r), 1e-5);
        car = start;
        const Fr1Path soft = simulate(variant(p.flex), [] { joint(1e4, 0); });
        // A hundred times the tolerance (the soft joint moves Fr1 of the three-axle body by
        // about 7e-3, of the two-axle ones by more than 1e-2).
        EXPECT_GT(dist(soft.t, rigid.t) + dist(soft.r, rigid.r), 1e-3) << "the joint matters";
    }
}

// Row of the rigid variant for each row of the flexible one (-1: a joint row).
std::vector<int> rigidRows(const Variant &vf, const Variant &vr)
{
    std::vector<int> r(vf.n, -1);
    for (int i = 0; i < 6; i++) r[i] = i;
    for (int w = 0; w < nSlot; w++)
        if (vf.wheel[w] >= 0) r[vf.wheel[w]] = vr.wheel[w];
    for (int e = 0; e < 3; e++)
        for (int k = 0; k < 5 && vf.emb[e] >= 0; k++) r[vf.emb[e] + k] = vr.emb[e] + k;
    return r;
}

// The frames a variant writes besides Fr1, in a fixed order.
std::vector<tFrameMotion> writtenFrames(const Variant &v)
{
    std::vector<tFrameMotion> f = {car.Fr1, car.Fr1B};
    for (int i = 0; i < nSlot; i++)
        if (v.wheel[i] >= 0) f.push_back(car.SuspMod[i].C);
    for (int e = 0; e < 3; e++)
        if (v.emb[e] >= 0) f.push_back(car.EMB[e].Fr);
    return f;
}

// With the joint straight and still, the flexible body is the rigid one: the same frames and,
// without the joint's rows and columns, the same A and B (to rounding), whatever the joint
// point and the joint torque.
TEST_F(MVReductionTest, StraightJointGivesTheRigidVariantsFramesAndSystem)
{
    for (const auto &p : FlexRigid) {
        SCOPED_TRACE(p.flex);
        const Variant &vf = variant(p.flex), &vr = variant(p.rigid);
        randomVariantCar(80, true);
        put(car.Fr1B.r_zyx, V3{0, 0, 0});
        put(car.Fr1B.rv_zyx, V3{0, 0, 0});
        put(car.Flex.Trq_B2A, V3{2500, -1700, 0});
        ASSERT_EQ(Vhcl_MV_SetFcns(vr.name), 0);
        const auto Br = Bnow(vr.n);
        const auto Ar = fullA(vr.n);
        const auto fr = writtenFrames(vr);
        ASSERT_EQ(Vhcl_MV_SetFcns(vf.name), 0);
        const auto Bf = Bnow(vf.n);
        const auto Af = fullA(vf.n);
        const auto ff = writtenFrames(vf);
        const auto rows = rigidRows(vf, vr);
        double scaleA = 0;
        for (const auto &row : Ar)
            for (double a : row) scaleA = std::max(scaleA, fabs(a));
        for (int i = 0; i < vf.n; i++) {
            if (rows[i] < 0) continue;
            EXPECT_NEAR(Bf[i], Br[rows[i]], tolB(Br, 2500)) << i;
            for (int j = 0; j < vf.n; j++) {
                if (rows[j] < 0) continue;
                EXPECT_NEAR(Af[i][j], Ar[rows[i]][rows[j]], 1e-13 * scaleA) << i << "," << j;
            }
        }
        ASSERT_EQ(fr.size(), ff.size());
        for (size_t n = 0; n < fr.size(); n++) {
            SCOPED_TRACE("frame " + std::to_string(n));
            for (int k = 0; k < 3; k++) {
                EXPECT_NEAR(ff[n].omega_0[k], fr[n].omega_0[k], 1e-13);
                for (int c = 0; c < 3; c++)
                    EXPECT_NEAR(ff[n].Tr2Fr0[k][c], fr[n].Tr2Fr0[k][c], 1e-15);
                if (n == 1) continue; // the rigid body leaves Fr1B's origin to the car model
                EXPECT_NEAR(ff[n].t_0[k], fr[n].t_0[k], 1e-12 * (1 + fabs(fr[n].t_0[k])));
                EXPECT_NEAR(ff[n].v_0[k], fr[n].v_0[k], 1e-12 * (1 + fabs(fr[n].v_0[k])));
            }
        }
    }
}

// The rigid body takes no notice of the joint: any joint point and any joint torque leave its
// A, B and accelerations as they are with both zero (to rounding).
TEST_F(MVReductionTest, RigidBodyIgnoresTheJoint)
{
    for (const char *name : {"Car", "CarCab", "Car3Axle", "Car4Axle", "Car5Axle", "Car6Axle"}) {
        SCOPED_TRACE(name);
        const Variant &v = variant(name);
        ASSERT_EQ(Vhcl_MV_SetFcns(name), 0);
        randomVariantCar(81, true);
        put(car.Flex.JointFr1Fr1B.pos, V3{0, 0, 0});
        put(car.Flex.Trq_B2A, V3{0, 0, 0});
        const auto B0 = Bnow(v.n);
        const auto A0 = fullA(v.n);
        const auto q0 = qpp(v);
        put(car.Flex.JointFr1Fr1B.pos, V3{-2.1, 0.15, 0.6});
        put(car.Flex.Trq_B2A, V3{3e4, -2e4, 5e3});
        const auto B1 = Bnow(v.n);
        const auto A1 = fullA(v.n);
        const auto q1 = qpp(v);
        for (int i = 0; i < v.n; i++) {
            EXPECT_NEAR(B1[i], B0[i], tolB(B0, 0)) << i;
            EXPECT_NEAR(q1[i], q0[i], 1e-10 * (1 + fabs(q0[i]))) << i;
            for (int j = 0; j <= i; j++)
                EXPECT_NEAR(A1[i][j], A0[i][j], 1e-13 * A0[0][0]) << i << "," << j;
        }
    }
}

// The force-coupled variants move body part A as the vehicle forms it for their axles
// (car.BdyAFrcCpl: part A less the axles' own bodies beyond their carriers), the others part A
// as it is: 12 kg taken off it leave the total mass 12 kg less in the coupled variants only.
TEST_F(MVReductionTest, TheCoupledVariantsMoveTheirOwnPartA)
{
    for (const char *name : {"Car", "CarFrcCplf", "CarFrcCplr", "CarFrcCpl"}) {
        SCOPED_TRACE(name);
        const bool coupled = std::string(name) != "Car";
        randomVariantCar(51, false);
        ASSERT_EQ(Vhcl_MV_SetFcns(name), 0);
        calc();
        const double m0 = car.A[0][0];
        tBdy off{};
        off.mass = -12;
        off.weight = 12 * BDY_GRAVITY;
        off.pos[0] = 1.3;
        Bdy_Add(&car.BdyAFrcCpl.Bdy, &off);
        Vhcl_MV_Kin_Calc();
        Vhcl_MV_Dyn_Calc();
        EXPECT_NEAR(car.A[0][0], coupled ? m0 - 12 : m0, 1e-12 * m0);
    }
}

// Force coupling: the coupled variant is the rigid one whose carriers of the coupled axle have
// no mass and no loads, plus the coupling records as a wrench on A (to rounding, 1e-12
// relative).
TEST_F(MVReductionTest, ForceCouplingIsTheRigidBodyWithMasslessCarriersPlusTheRecords)
{
    const struct {
        const char *name;
        bool front, rear; // the axle is force coupled
    } cases[] = {
        {"CarFrcCplf", true, false}, {"CarFrcCplr", false, true}, {"CarFrcCpl", true, true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const Variant &v = variant(c.name);
        randomVariantCar(50, true);
        for (int i = 0; i < 4; i++)
            if ((i < 2 && c.front) || (i >= 2 && c.rear)) {
                tSuspMod &s = car.SuspMod[i];
                s.Carrier = tBdy{};
                put(s.Frc2C_2, V3{0, 0, 0});
                put(s.Trq2C_2, V3{0, 0, 0});
            } else {
                car.SuspMod[i].GenFrc0 = 700.0 * (i + 1);
            }
        // Rows of the rigid variant that remain: 0..5 and the travels of the other axle.
        std::vector<int> rows = {0, 1, 2, 3, 4, 5};
        if (!c.front) rows.insert(rows.end(), {6, 7});
        if (!c.rear) rows.insert(rows.end(), {8, 9});
        ASSERT_EQ((int)rows.size(), v.n);
        ASSERT_EQ(Vhcl_MV_SetFcns("Car"), 0);
        calc();
        double Ar[32][32], Br[32];
        for (int i = 0; i < 10; i++) {
            Br[i] = car.B[i];
            for (int j = 0; j <= i; j++) Ar[i][j] = car.A[i][j];
        }
        ASSERT_EQ(Vhcl_MV_SetFcns(c.name), 0);
        for (int i = 0; i < 4; i++)
            car.SuspMod[i].q0pp = car.SuspMod[i].C.a_0[0] = car.SuspMod[i].C.t_0[0] = 4242;
        const auto B0 = Bnow(v.n);
        for (int i = 0; i < 4; i++) {
            const bool coupledAxle = (i < 2 && c.front) || (i >= 2 && c.rear);
            EXPECT_EQ(car.SuspMod[i].q0pp == 4242, coupledAxle) << "wheel " << i;
            EXPECT_EQ(car.SuspMod[i].C.a_0[0] == 4242, coupledAxle) << "wheel " << i;
            EXPECT_EQ(car.SuspMod[i].C.t_0[0] == 4242, coupledAxle) << "wheel " << i;
        }
        double scaleA = 0;
        for (int i = 0; i < v.n; i++) {
            EXPECT_NEAR(car.B[i], Br[rows[i]], tolB(B0, 0) * 10) << i;
            for (int j = 0; j <= i; j++) scaleA = std::max(scaleA, fabs(Ar[rows[i]][rows[j]]));
        }
        for (int i = 0; i < v.n; i++)
            for (int j = 0; j <= i; j++)
                EXPECT_NEAR(car.A[i][j], Ar[rows[i]][rows[j]], 1e-12 * scaleA) << i << "," << j;
        // The records: R Frc on the translations, T = Trq + PoA x Frc on the angles.
        Rng rng(50);
        for (tCarFrcCpl &r : car.FrcCpl) {
            put(r.PoA, rng.v(1.5));
            put(r.Frc_1, rng.v(5000));
            put(r.Trq_1, rng.v(2000));
        }
        const auto B1 = Bnow(v.n);
        std::vector<double> dB(v.n, 0.0);
        const M3 R = m3(car.Fr1.Tr2Fr0);
        const double phi = car.Fr1.r_zyx[0], th = car.Fr1.r_zyx[1];
        for (int k = 0; k < 2; k++) {
            if (k == 0 && !c.front) continue; // the rear-coupled variant ignores the front record
            const tCarFrcCpl &r = car.FrcCpl[k];
            const V3 F = mul(R, v3(r.Frc_1)), T = v3(r.Trq_1) + cross(v3(r.PoA), v3(r.Frc_1));
            for (int i = 0; i < 3; i++) dB[i] += F[i];
            dB[3] += T[0];
            dB[4] += cos(phi) * T[1] - sin(phi) * T[2];
            dB[5] += -sin(th) * T[0] + sin(phi) * cos(th) * T[1] + cos(phi) * cos(th) * T[2];
        }
        for (int i = 0; i < v.n; i++) EXPECT_NEAR(B1[i] - B0[i], dB[i], tolB(B0, 5000)) << i;
        // A vertical force at one metre ahead: -cos(roll) F on the pitch, -sin(roll) cos(pitch) F
        // on the yaw.
        for (tCarFrcCpl &r : car.FrcCpl) r = tCarFrcCpl{};
        const int k = c.rear ? 1 : 0;
        const double F = 2500;
        car.FrcCpl[k] = {{1, 0, 0}, {0, 0, F}, {0, 0, 0}};
        const auto B2 = Bnow(v.n);
        EXPECT_NEAR(B2[4] - B0[4], -cos(phi) * F, tolB(B0, F));
        EXPECT_NEAR(B2[5] - B0[5], -sin(phi) * cos(th) * F, tolB(B0, F));
    }
}

} // namespace
