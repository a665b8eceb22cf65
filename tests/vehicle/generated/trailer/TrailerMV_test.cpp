// Body equations of the semitrailers of one, two and three axles and of the drawbar trailers of
// two and three axles, tested by physics on random trailers: the mass matrix (symmetric positive
// definite, its structural zeros, the total mass, the kinetic energy), the written system and its
// untouched rest, a mirrored trailer, free fall, accelerations and velocities as derivatives, the
// energy of an unforced motion, the loads of the hitch, the joints and the suspension, exchanged
// wheels, two trailers of one model in turn, the selection and the check of the carriers.
#include "vehicle/generated/trailer/TrailerMV.h"

#include "tests/common/AllocCount_TestUtil.h"
#include "tests/vehicle/generated/MV_TestUtil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace {

using namespace mvtest;

struct Model {
    const char *name;
    int kind; // tTrailerModelKind
    int nWheel;
    bool drawbar() const { return kind > TrailerMdl_Semi3Axle; }
    // Coordinate of the travel of wheel 0: after the turntable's and the drawbar's angles.
    int w0() const { return drawbar() ? 8 : 6; }
    // Wheel k sits on the turntable (the front wheels of a drawbar trailer).
    bool onTurntable(int k) const { return drawbar() && k < 2; }
};

const Model Models[] = {
    {"Semi_1Axle", TrailerMdl_Semi1Axle, 2},       {"Semi_2Axle", TrailerMdl_Semi2Axle, 4},
    {"Semi_3Axle", TrailerMdl_Semi3Axle, 6},       {"Drawbar_2Axle", TrailerMdl_Drawbar2Axle, 4},
    {"Drawbar_3Axle", TrailerMdl_Drawbar3Axle, 6},
};

void PrintTo(const Model &m, std::ostream *os)
{
    *os << m.name;
}

constexpr int NE = Trailer_nEqnMax;
constexpr double Sentinel = 12345;

// Rotation by angle |a| about the axis a (Rodrigues).
M3 rotAxis(V3 a)
{
    const double t = std::sqrt(dot(a, a));
    M3 R = {V3{1, 0, 0}, V3{0, 1, 0}, V3{0, 0, 1}};
    if (t == 0) return R;
    const V3 k = (1 / t) * a;
    const double s = std::sin(t), c = std::cos(t);
    const M3 K = {V3{0, -k[2], k[1]}, V3{k[2], 0, -k[0]}, V3{-k[1], k[0], 0}};
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++) {
            double kk = 0;
            for (int l = 0; l < 3; l++) kk += K[i][l] * K[l][j];
            R[i][j] += s * K[i][j] + (1 - c) * kk;
        }
    return R;
}

void putM(double (*dst)[3], const M3 &M)
{
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++) dst[i][j] = M[i][j];
}

// One trailer record of a model in slot no, on the heap (the record is large).
struct Trailer {
    std::unique_ptr<tTrailerData> d = std::make_unique<tTrailerData>();
    const Model &m;
    Trailer(const Model &model, int no) : m(model)
    {
        d->TrailerNo = no;
        d->ModelKind = m.kind;
        d->nWheel = m.nWheel;
        d->nAxle = m.nWheel / 2;
        EXPECT_EQ(TrailerMV_SetFcns(d.get(), m.kind), 0);
    }
    int n() const { return m.w0() + m.nWheel; }
    double &A(int i, int j) { return d->A[i * NE + j]; }
    void kin() { d->MV_Kin_Calc(d.get()); }
    void dyn() { d->MV_Dyn_Calc(d.get()); }
    void calc()
    {
        kin();
        dyn();
    }
    // Coordinates, rates, accelerations of the rows.
    std::vector<double *> q()
    {
        std::vector<double *> r = {&d->Fr1.t_0[0],   &d->Fr1.t_0[1],   &d->Fr1.t_0[2],
                                   &d->Fr1.r_zyx[0], &d->Fr1.r_zyx[1], &d->Fr1.r_zyx[2]};
        if (m.drawbar()) r.insert(r.end(), {&d->Pvt.rz, &d->Drw.ry});
        for (int k = 0; k < m.nWheel; k++) r.push_back(&d->SuspMod[k].q0);
        return r;
    }
    std::vector<double *> qp()
    {
        std::vector<double *> r = {&d->Fr1.v_0[0],    &d->Fr1.v_0[1],    &d->Fr1.v_0[2],
                                   &d->Fr1.rv_zyx[0], &d->Fr1.rv_zyx[1], &d->Fr1.rv_zyx[2]};
        if (m.drawbar()) r.insert(r.end(), {&d->Pvt.rzv, &d->Drw.ryv});
        for (int k = 0; k < m.nWheel; k++) r.push_back(&d->SuspMod[k].q0p);
        return r;
    }
    std::vector<double> qpp() const
    {
        std::vector<double> r(d->Fr1.a_0, d->Fr1.a_0 + 3);
        r.insert(r.end(), d->Fr1.ra_zyx, d->Fr1.ra_zyx + 3);
        if (m.drawbar()) r.insert(r.end(), {d->Pvt.rza, d->Drw.rya});
        for (int k = 0; k < m.nWheel; k++) r.push_back(d->SuspMod[k].q0pp);
        return r;
    }
    std::vector<std::vector<double>> fullA()
    {
        std::vector<std::vector<double>> M(n(), std::vector<double>(n()));
        for (int i = 0; i < n(); i++)
            for (int j = 0; j <= i; j++) M[i][j] = M[j][i] = A(i, j);
        return M;
    }
    double totalMass() const
    {
        double M = d->Bdy1.mass + d->TrimLoad.mass + d->Load.mass;
        if (m.drawbar()) M += d->Pvt.mass + d->Drw.mass;
        for (int k = 0; k < m.nWheel; k++) M += d->SuspMod[k].Carrier.mass;
        return M;
    }
    // The turntable's and the drawbar's motion, from the coordinates by hand: rotations P and
    // D to Fr0, joint points (from the origin of Fr1) with their velocities, angular velocities.
    struct Joints {
        M3 P, D;
        V3 rP, vP, wP, rD, vD, wD;
    };
    Joints joints() const
    {
        const M3 R = rotZYX(v3(d->Fr1.r_zyx));
        const V3 w = v3(d->Fr1.omega_0);
        Joints j;
        j.P = mul(R, rotZ(d->Pvt.rz));
        j.D = mul(j.P, rotY(d->Drw.ry));
        j.rP = mul(R, v3(d->Pvt.Joint.pos));
        j.vP = v3(d->Fr1.v_0) + cross(w, j.rP);
        j.wP = w + d->Pvt.rzv * mul(R, V3{0, 0, 1});
        const V3 dD = mul(j.P, v3(d->Drw.Joint.pos));
        j.rD = j.rP + dD;
        j.vD = j.vP + cross(j.wP, dD);
        j.wD = j.wP + d->Drw.ryv * mul(j.P, V3{0, 1, 0});
        return j;
    }
    // Every wheel on a curved guide: the carrier point moves by q0 u + q0^2 kappa / 2 and
    // turns by Rx(a q0) Ry(b q0), both in Fr1; the guidance for the present travel and rate,
    // its velocity-product parts included.
    struct Guide {
        V3 u, kappa;
        double a, b;
    } guides[Trailer_nWheelMax];
    void guide()
    {
        for (int k = 0; k < m.nWheel; k++) {
            tSuspMod &s = d->SuspMod[k];
            const Guide &G = guides[k];
            const double q = s.q0, qp = s.q0p;
            put(s.dCoM_1, q * G.u + 0.5 * q * q * G.kappa);
            put(s.dCoM_dq0_1, G.u + q * G.kappa);
            put(s.c_1, qp * qp * G.kappa);
            const M3 Rx = rotX(G.a * q);
            putM(s.Tr2Fr1, mul(Rx, rotY(G.b * q)));
            const V3 ey = mul(Rx, V3{0, 1, 0});
            put(s.dOmega_dq0_1, V3{G.a, 0, 0} + G.b * ey);
            put(s.d_1, G.a * G.b * qp * qp * cross(V3{1, 0, 0}, ey));
        }
    }
    void noWeights()
    {
        for (tBdy *b : bodies()) b->weight = 0;
    }
    std::vector<tBdy *> bodies()
    {
        std::vector<tBdy *> b = {&d->Bdy1, &d->TrimLoad, &d->Load};
        if (m.drawbar()) b.insert(b.end(), {&d->Pvt, &d->Drw});
        for (int k = 0; k < m.nWheel; k++) b.push_back(&d->SuspMod[k].Carrier);
        return b;
    }
    // Kinetic energy of every body from the motion the kinematics wrote.
    double kineticEnergy()
    {
        const M3 R = m3(d->Fr1.Tr2Fr0);
        const V3 w = v3(d->Fr1.omega_0), v = v3(d->Fr1.v_0);
        double T = 0;
        const struct {
            const tBdy *b;
            const double *p;
        } fixed[] = {
            {&d->Bdy1, d->Bdy1.pos_1}, {&d->TrimLoad, d->TrimLoad.pos_1}, {&d->Load, d->Load.pos}};
        for (const auto &f : fixed) {
            const V3 vc = v + cross(w, mul(R, v3(f.p)));
            T += 0.5 * f.b->mass * dot(vc, vc) + 0.5 * dot(w, mul(inertia0(*f.b, R), w));
        }
        if (m.drawbar()) { // their masses at their joint points
            const Joints j = joints();
            T += 0.5 * d->Pvt.mass * dot(j.vP, j.vP) +
                 0.5 * dot(j.wP, mul(inertia0(d->Pvt, j.P), j.wP));
            T += 0.5 * d->Drw.mass * dot(j.vD, j.vD) +
                 0.5 * dot(j.wD, mul(inertia0(d->Drw, j.D), j.wD));
        }
        for (int k = 0; k < m.nWheel; k++) {
            const tSuspMod &s = d->SuspMod[k];
            const V3 vc = v3(s.C.v_0), wc = v3(s.C.omega_0);
            T += 0.5 * s.Carrier.mass * dot(vc, vc) +
                 0.5 * dot(wc, mul(inertia0(s.Carrier, m3(s.C.Tr2Fr0)), wc));
        }
        return T;
    }
    void setSentinels()
    {
        for (double &a : d->A) a = Sentinel;
        for (double &b : d->B) b = Sentinel;
    }
};

// A physical trailer of random geometry; moving: random rates, travel rates and
// velocity-product terms of the carriers.
void randomTrailer(Trailer &t, unsigned seed, bool moving)
{
    Rng rng(seed);
    tTrailerData &d = *t.d;
    setBody(d.Bdy1, rng.u(4000, 8000), 2.5, rng);
    setBody(d.TrimLoad, rng.u(100, 500), 1.0, rng);
    setBody(d.Load, rng.u(0, 10000), 1.5, rng);
    put(d.Bdy1.pos_1, V3{rng.u(-5, -3), rng.u(-.1, .1), rng.u(1, 1.6)});
    put(d.TrimLoad.pos_1, V3{rng.u(-6, 0), rng.u(-.5, .5), rng.u(.8, 1.8)});
    put(d.Load.pos, V3{rng.u(-7, -2), rng.u(-.3, .3), rng.u(1.2, 2)});
    put(d.Hitch.pos, V3{rng.u(-.2, .2), 0, rng.u(1.0, 1.3)});
    put(d.Hitch.FrcPos, v3(d.Hitch.pos) + rng.v(0.02));
    put(d.Hitch2.pos, V3{rng.u(-9, -8), rng.u(-.1, .1), rng.u(.6, 1)});
    put(d.Hitch2.FrcPos, v3(d.Hitch2.pos) + rng.v(0.02));
    put(d.Fr1.t_0, rng.v(50));
    put(d.Fr1.r_zyx, V3{rng.u(-.2, .2), rng.u(-.2, .2), rng.u(-3, 3)});
    put(d.Hitch.Frc2Tr_0, rng.v(20000));
    put(d.Hitch.Trq2Tr_0, rng.v(2000));
    put(d.Hitch2.Frc2Tr_0, rng.v(10000));
    put(d.Hitch2.Trq2Tr_0, rng.v(1000));
    put(d.Aero.Frc_1, rng.v(2000));
    put(d.Aero.Trq_1, rng.v(500));
    put(d.Aero.PoA_1, V3{rng.u(-6, -2), 0, rng.u(1, 3)});
    put(d.Virtual.FrcTot_1, rng.v(1000));
    put(d.Virtual.TrqTot_1, rng.v(300));
    put(d.Virtual.Frc.pos, rng.v(3));
    for (int k = 0; k < t.m.nWheel; k++) {
        tSuspMod &s = d.SuspMod[k];
        setBody(s.Carrier, rng.u(200, 600), 0.5, rng);
        const double x = k < 2 ? -5.0 : k < 4 ? -7.6 : -6.3; // front, rear, middle axle
        put(s.CoM_Design_1,
            V3{x + rng.u(-.05, .05), (k % 2 ? -1 : 1) * rng.u(.8, 1), rng.u(.4, .6)});
        put(s.dCoM_1, rng.v(0.03));
        putM(s.Tr2Fr1, rotAxis(rng.v(0.05)));
        put(s.dCoM_dq0_1, V3{rng.u(-.1, .1), rng.u(-.1, .1), rng.u(.8, 1.2)});
        put(s.dOmega_dq0_1, V3{rng.u(-.4, .4), rng.u(-.1, .1), rng.u(-.1, .1)});
        t.guides[k] = {v3(s.dCoM_dq0_1), rng.v(0.5), s.dOmega_dq0_1[0], rng.u(-.3, .3)};
        put(s.Frc2C_2, rng.v(5000));
        put(s.Trq2C_2, rng.v(500));
        s.GenFrc0 = rng.u(-20000, 0);
        s.q0 = rng.u(-.05, .05);
        s.q0p = moving ? rng.u(-.5, .5) : 0;
        put(s.c_1, moving ? rng.v(0.5) : V3{0, 0, 0});
        put(s.d_1, moving ? rng.v(0.5) : V3{0, 0, 0});
    }
    put(d.Fr1.v_0, moving ? rng.v(20) : V3{0, 0, 0});
    put(d.Fr1.rv_zyx, moving ? rng.v(0.5) : V3{0, 0, 0});
    if (!t.m.drawbar()) return;
    // Turntable ahead of the body, the drawbar joint ahead of it and a little lower, the hitch
    // some two metres ahead of that; the front carriers given from the turntable joint.
    setBody(d.Pvt, rng.u(100, 300), 1.0, rng);
    setBody(d.Drw, rng.u(50, 150), 0.8, rng);
    put(d.Pvt.Joint.pos, V3{rng.u(-1.2, -0.8), rng.u(-.05, .05), rng.u(.8, 1)});
    put(d.Drw.Joint.pos, V3{rng.u(.6, .9), rng.u(-.05, .05), rng.u(-.4, -.2)});
    put(d.Pvt.pos, rng.v(0.3));
    put(d.Drw.pos, V3{rng.u(.5, 1.2), rng.u(-.05, .05), rng.u(-.05, .05)});
    put(d.Hitch.pos, V3{rng.u(1.8, 2.4), rng.u(-.05, .05), 0});
    put(d.Hitch.FrcPos, v3(d.Hitch.pos) + rng.v(0.02));
    for (int k = 0; k < 2; k++) {
        double *c = d.SuspMod[k].CoM_Design_1;
        put(c, V3{rng.u(-.05, .05), (k % 2 ? -1 : 1) * rng.u(.8, 1), rng.u(-.5, -.3)});
    }
    d.Pvt.rz = rng.u(-.6, .6);
    d.Drw.ry = rng.u(-.3, .3);
    d.Pvt.rzv = moving ? rng.u(-.5, .5) : 0;
    d.Drw.ryv = moving ? rng.u(-.5, .5) : 0;
    d.Pvt.Trq = rng.u(-3000, 3000);
    d.Drw.Trq = rng.u(-500, 500);
}

// Only the weights load the trailer.
void noLoads(tTrailerData &d)
{
    for (double *p : {d.Hitch.Frc2Tr_0, d.Hitch.Trq2Tr_0, d.Hitch2.Frc2Tr_0, d.Hitch2.Trq2Tr_0,
                      d.Aero.Frc_1, d.Aero.Trq_1, d.Virtual.FrcTot_1, d.Virtual.TrqTot_1})
        put(p, V3{0, 0, 0});
    for (tSuspMod &s : d.SuspMod) {
        put(s.Frc2C_2, V3{0, 0, 0});
        put(s.Trq2C_2, V3{0, 0, 0});
        s.GenFrc0 = 0;
    }
    d.Pvt.Trq = d.Drw.Trq = 0;
}

class TrailerMVTest : public ::testing::TestWithParam<Model> {
  protected:
    const Model &m = GetParam();
};

INSTANTIATE_TEST_SUITE_P(Models, TrailerMVTest, ::testing::ValuesIn(Models), [](const auto &info) {
    std::string s = info.param.name;
    s.erase(std::remove(s.begin(), s.end(), '_'), s.end());
    return s;
});

// ---- the mass matrix and the written system ----

// Symmetric A from the lower triangle is positive definite when plain Cholesky finds every
// pivot positive.
bool positiveDefinite(std::vector<std::vector<double>> a)
{
    const int n = (int)a.size();
    for (int j = 0; j < n; j++) {
        for (int k = 0; k < j; k++) a[j][j] -= a[j][k] * a[j][k];
        if (!(a[j][j] > 0)) return false;
        a[j][j] = std::sqrt(a[j][j]);
        for (int i = j + 1; i < n; i++) {
            for (int k = 0; k < j; k++) a[i][j] -= a[i][k] * a[j][k];
            a[i][j] /= a[j][j];
        }
    }
    return true;
}

TEST_P(TrailerMVTest, MassMatrixIsTheKineticEnergyAndTheSystemIsSolved)
{
    Trailer t(m, 0);
    for (unsigned seed = 1; seed <= 8; seed++) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        randomTrailer(t, seed, true);
        t.guide(); // carrier velocities linear in the rates: T = qp A qp / 2
        t.setSentinels();
        t.calc();
        const int n = t.n();
        const auto A = t.fullA();
        EXPECT_TRUE(positiveDefinite(A));
        const double M = t.totalMass();
        EXPECT_NEAR(t.A(0, 0), M, 1e-12 * M);
        EXPECT_EQ(t.A(1, 1), t.A(0, 0));
        EXPECT_EQ(t.A(2, 2), t.A(0, 0));
        // Zero by structure: translations with each other, yaw with the vertical, one wheel's
        // travel with another's.
        EXPECT_EQ(t.A(1, 0), 0.0);
        EXPECT_EQ(t.A(2, 0), 0.0);
        EXPECT_EQ(t.A(2, 1), 0.0);
        EXPECT_EQ(t.A(5, 2), 0.0);
        // No two wheels' travels couple; on a drawbar trailer the drawbar's mass sits on its
        // axis (no row 7 against the translations), no wheel moves with the drawbar and the
        // wheels on the frame not with the turntable, while the front wheels and the drawbar do.
        for (int i = m.w0(); i < n; i++)
            for (int j = m.w0(); j < i; j++) EXPECT_EQ(t.A(i, j), 0.0) << i << "," << j;
        if (m.drawbar()) {
            for (int j = 0; j < 3; j++) EXPECT_EQ(t.A(7, j), 0.0) << j;
            EXPECT_NE(t.A(7, 6), 0.0);
            for (int k = 0; k < m.nWheel; k++) {
                EXPECT_EQ(t.A(8 + k, 7), 0.0) << k;
                if (k < 2)
                    EXPECT_NE(t.A(8 + k, 6), 0.0) << k;
                else
                    EXPECT_EQ(t.A(8 + k, 6), 0.0) << k;
            }
        }
        // Nothing above the diagonal, beyond row n or beyond B[n - 1] is written.
        for (int i = 0; i < NE; i++)
            for (int j = 0; j < NE; j++)
                if (j > i || i >= n) {
                    EXPECT_EQ(t.A(i, j), Sentinel) << i << "," << j;
                }
        for (int i = n; i < NE; i++) EXPECT_EQ(t.d->B[i], Sentinel) << i;
        // qp A qp / 2 is the kinetic energy of the bodies as the kinematics moves them.
        double T = 0;
        const auto qp = t.qp();
        for (int i = 0; i < n; i++)
            for (int j = 0; j < n; j++) T += 0.5 * *qp[i] * A[i][j] * *qp[j];
        EXPECT_NEAR(T, t.kineticEnergy(), 1e-11 * T);
        // The written accelerations solve the written system.
        const auto x = t.qpp();
        for (int i = 0; i < n; i++) {
            double r = 0, s = fabs(t.d->B[i]);
            for (int j = 0; j < n; j++) {
                r += A[i][j] * x[j];
                s += fabs(A[i][j] * x[j]);
            }
            EXPECT_NEAR(r, t.d->B[i], 1e-12 * s) << i;
        }
    }
}

// At rest and level the rows of the angles against the translations are the first moment of
// the masses S about the origin of Fr1 (e_i x S), and a travel's row is its carrier's mass
// times its partial velocity.
TEST_P(TrailerMVTest, CouplingRowsAtRestAreTheFirstMoments)
{
    Trailer t(m, 0);
    randomTrailer(t, 7, false);
    put(t.d->Fr1.r_zyx, V3{0, 0, 0});
    t.d->Pvt.rz = t.d->Drw.ry = 0;
    t.calc();
    const tTrailerData &d = *t.d;
    V3 S = d.Bdy1.mass * v3(d.Bdy1.pos_1) + d.TrimLoad.mass * v3(d.TrimLoad.pos_1) +
           d.Load.mass * v3(d.Load.pos);
    // Turntable and drawbar at their joints, the front carriers from the turntable joint.
    const V3 pj = v3(d.Pvt.Joint.pos);
    if (m.drawbar())
        S = S + d.Pvt.mass * pj + d.Drw.mass * (pj + v3(d.Drw.Joint.pos));
    for (int k = 0; k < m.nWheel; k++) {
        const tSuspMod &w = d.SuspMod[k];
        S = S + w.Carrier.mass * (v3(w.CoM_Design_1) + v3(w.dCoM_1) +
                                  (m.onTurntable(k) ? pj : V3{0, 0, 0}));
    }
    const double want[3][3] = {{0, -S[2], S[1]}, {S[2], 0, -S[0]}, {-S[1], S[0], 0}};
    const double tol = 1e-12 * (fabs(S[0]) + fabs(S[1]) + fabs(S[2]));
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++) EXPECT_NEAR(t.A(3 + i, j), want[i][j], tol) << i << "," << j;
    for (int k = 0; k < m.nWheel; k++) {
        const tSuspMod &w = d.SuspMod[k];
        for (int j = 0; j < 3; j++)
            EXPECT_NEAR(t.A(m.w0() + k, j), w.Carrier.mass * w.dCoM_dq0_1[j],
                        1e-12 * w.Carrier.mass);
    }
}

// The trailer mirrored in its x-z plane (left and right wheels exchanged) accelerates as the
// mirror image of the original.
TEST_P(TrailerMVTest, MirroredTrailerMovesMirrored)
{
    Trailer t(m, 0), u(m, 1);
    randomTrailer(t, 5, true);
    tTrailerData &a = *t.d, &b = *u.d;
    // Polar vectors flip y; axial vectors (angular velocities, torques) flip x and z; a tensor
    // or a rotation S M S.
    auto polar = [](double *dst, const double *src) { put(dst, V3{src[0], -src[1], src[2]}); };
    auto axial = [](double *dst, const double *src) { put(dst, V3{-src[0], src[1], -src[2]}); };
    auto tensor = [](double(*dst)[3], const double(*src)[3]) {
        const double s[3] = {1, -1, 1};
        for (int i = 0; i < 3; i++)
            for (int j = 0; j < 3; j++) dst[i][j] = s[i] * s[j] * src[i][j];
    };
    auto body = [&](tBdy &dst, const tBdy &src) {
        dst.mass = src.mass;
        dst.weight = src.weight;
        tensor(dst.I, src.I);
    };
    body(b.Bdy1, a.Bdy1);
    body(b.TrimLoad, a.TrimLoad);
    body(b.Load, a.Load);
    for (auto [dst, src] : {std::pair{b.Bdy1.pos_1, a.Bdy1.pos_1},
                            {b.TrimLoad.pos_1, a.TrimLoad.pos_1},
                            {b.Load.pos, a.Load.pos},
                            {b.Hitch.pos, a.Hitch.pos},
                            {b.Hitch.FrcPos, a.Hitch.FrcPos},
                            {b.Hitch2.pos, a.Hitch2.pos},
                            {b.Hitch2.FrcPos, a.Hitch2.FrcPos},
                            {b.Fr1.t_0, a.Fr1.t_0},
                            {b.Fr1.v_0, a.Fr1.v_0},
                            {b.Hitch.Frc2Tr_0, a.Hitch.Frc2Tr_0},
                            {b.Hitch2.Frc2Tr_0, a.Hitch2.Frc2Tr_0},
                            {b.Aero.Frc_1, a.Aero.Frc_1},
                            {b.Aero.PoA_1, a.Aero.PoA_1},
                            {b.Virtual.FrcTot_1, a.Virtual.FrcTot_1},
                            {b.Virtual.Frc.pos, a.Virtual.Frc.pos}})
        polar(dst, src);
    for (auto [dst, src] : {std::pair{b.Fr1.r_zyx, a.Fr1.r_zyx},
                            {b.Fr1.rv_zyx, a.Fr1.rv_zyx},
                            {b.Hitch.Trq2Tr_0, a.Hitch.Trq2Tr_0},
                            {b.Hitch2.Trq2Tr_0, a.Hitch2.Trq2Tr_0},
                            {b.Aero.Trq_1, a.Aero.Trq_1},
                            {b.Virtual.TrqTot_1, a.Virtual.TrqTot_1}})
        axial(dst, src); // the angles about x and z flip like an axial vector
    if (m.drawbar()) {
        // The turntable's angle about z flips, the drawbar's about y does not.
        body(b.Pvt, a.Pvt);
        body(b.Drw, a.Drw);
        for (auto [dst, src] : {std::pair{b.Pvt.Joint.pos, a.Pvt.Joint.pos},
                                {b.Drw.Joint.pos, a.Drw.Joint.pos},
                                {b.Pvt.pos, a.Pvt.pos},
                                {b.Drw.pos, a.Drw.pos}})
            polar(dst, src);
        b.Pvt.rz = -a.Pvt.rz, b.Pvt.rzv = -a.Pvt.rzv, b.Pvt.Trq = -a.Pvt.Trq;
        b.Drw.ry = a.Drw.ry, b.Drw.ryv = a.Drw.ryv, b.Drw.Trq = a.Drw.Trq;
    }
    for (int k = 0; k < m.nWheel; k++) {
        const tSuspMod &s = a.SuspMod[k];
        tSuspMod &r = b.SuspMod[k ^ 1];
        body(r.Carrier, s.Carrier);
        polar(r.CoM_Design_1, s.CoM_Design_1);
        polar(r.dCoM_1, s.dCoM_1);
        tensor(r.Tr2Fr1, s.Tr2Fr1);
        polar(r.dCoM_dq0_1, s.dCoM_dq0_1);
        axial(r.dOmega_dq0_1, s.dOmega_dq0_1);
        polar(r.c_1, s.c_1);
        axial(r.d_1, s.d_1);
        polar(r.Frc2C_2, s.Frc2C_2);
        axial(r.Trq2C_2, s.Trq2C_2);
        r.GenFrc0 = s.GenFrc0;
        r.q0 = s.q0;
        r.q0p = s.q0p;
    }
    t.calc();
    u.calc();
    const auto qa = t.qpp(), qb = u.qpp();
    const double sign[6] = {1, -1, 1, -1, 1, -1};
    for (int k = 0; k < 6; k++) EXPECT_NEAR(qb[k], sign[k] * qa[k], 1e-9 * (1 + fabs(qa[k]))) << k;
    if (m.drawbar()) {
        EXPECT_NEAR(qb[6], -qa[6], 1e-9 * (1 + fabs(qa[6])));
        EXPECT_NEAR(qb[7], qa[7], 1e-9 * (1 + fabs(qa[7])));
    }
    const int w0 = m.w0();
    for (int k = 0; k < m.nWheel; k++)
        EXPECT_NEAR(qb[w0 + (k ^ 1)], qa[w0 + k], 1e-9 * (1 + fabs(qa[w0 + k]))) << k;
    for (int i = 0; i < 3; i++) {
        const double s = i == 1 ? -1 : 1;
        EXPECT_NEAR(b.Hitch.a_0[i], s * a.Hitch.a_0[i], 1e-9 * (1 + fabs(a.Hitch.a_0[i])));
        EXPECT_NEAR(b.Hitch2.a_0[i], s * a.Hitch2.a_0[i], 1e-9 * (1 + fabs(a.Hitch2.a_0[i])));
        EXPECT_NEAR(b.Fr1.alpha_0[i], -s * a.Fr1.alpha_0[i], 1e-9 * (1 + fabs(a.Fr1.alpha_0[i])));
    }
}

TEST_P(TrailerMVTest, FreeFallForAnyAttitude)
{
    Trailer t(m, 0);
    const V3 attitudes[] = {{0, 0, 0}, {2.6, 0.4, -3.0}, {-3.1, -1.45, 1.2}, {1.2, 1.5, 2.4}};
    for (unsigned seed = 1; seed <= 4; seed++) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        randomTrailer(t, seed, false);
        noLoads(*t.d);
        put(t.d->Fr1.r_zyx, attitudes[seed - 1]);
        put(t.d->Pvt.pos, V3{0, 0, 0}); // the turntable's and drawbar's weights on their joints
        put(t.d->Drw.pos, V3{0, 0, 0});
        t.calc();
        const auto q = t.qpp();
        for (int k = 0; k < t.n(); k++) EXPECT_NEAR(q[k], k == 2 ? -g : 0.0, 1e-10) << k;
        // The coupling points and every carrier fall with the body, none of them turning.
        std::vector<const double *> acc = {t.d->Hitch.a_0, t.d->Hitch2.a_0};
        for (int k = 0; k < m.nWheel; k++) acc.push_back(t.d->SuspMod[k].C.a_0);
        for (const double *a : acc)
            for (int i = 0; i < 3; i++) EXPECT_NEAR(a[i], i == 2 ? -g : 0.0, 1e-10);
        for (int k = 0; k < m.nWheel; k++)
            for (int i = 0; i < 3; i++) EXPECT_NEAR(t.d->SuspMod[k].C.alpha_0[i], 0.0, 1e-10);
    }
}

// Positions, velocities and accelerations of what the equations write agree with central
// differences along the motion the accelerations give (curved guides: the carriers' poses
// follow their travel).
TEST_P(TrailerMVTest, VelocitiesAndAccelerationsAreDerivatives)
{
    Trailer t(m, 0);
    randomTrailer(t, 11, true);
    t.guide();
    t.calc();
    const int n = t.n();
    std::vector<double> x0, v0;
    for (double *p : t.q()) x0.push_back(*p);
    for (double *p : t.qp()) v0.push_back(*p);
    const auto a0 = t.qpp();
    // The outputs: points with their velocities and accelerations, frames' angular velocities
    // with their accelerations.
    struct Out {
        V3 x, v, a;
    };
    auto outputs = [&] {
        std::vector<Out> o;
        tTrailerData &d = *t.d;
        o.push_back({v3(d.Hitch.t_0), v3(d.Hitch.v_0), v3(d.Hitch.a_0)});
        o.push_back({v3(d.Hitch2.t_0), v3(d.Hitch2.v_0), v3(d.Hitch2.a_0)});
        o.push_back({V3{0, 0, 0}, v3(d.Fr1.omega_0), v3(d.Fr1.alpha_0)});
        for (int k = 0; k < m.nWheel; k++) {
            const tFrameMotion &c = d.SuspMod[k].C;
            o.push_back({v3(c.t_0), v3(c.v_0), v3(c.a_0)});
            o.push_back({V3{0, 0, 0}, v3(c.omega_0), v3(c.alpha_0)});
        }
        return o;
    };
    const auto o0 = outputs();
    const double h = 1e-5;
    auto at = [&](double s) {
        const auto q = t.q(), qp = t.qp();
        for (int i = 0; i < n; i++) {
            *q[i] = x0[i] + s * v0[i] + 0.5 * s * s * a0[i];
            *qp[i] = v0[i] + s * a0[i];
        }
        t.guide();
        t.kin();
        return outputs();
    };
    const auto op = at(h), om = at(-h);
    for (size_t j = 0; j < o0.size(); j++) {
        SCOPED_TRACE("output " + std::to_string(j));
        for (int i = 0; i < 3; i++) {
            const double dv = (op[j].v[i] - om[j].v[i]) / (2 * h);
            EXPECT_NEAR(dv, o0[j].a[i], 1e-5 * (1 + fabs(o0[j].a[i]))) << i;
            if (j == 2 || (j > 2 && (j - 3) % 2 == 1)) continue; // angular: no position
            const double dx = (op[j].x[i] - om[j].x[i]) / (2 * h);
            EXPECT_NEAR(dx, o0[j].v[i], 1e-6 * (1 + fabs(o0[j].v[i]))) << i;
        }
    }
}

// Largest relative deviation of the kinetic energy over 1 s of an unforced tumbling motion
// (no weights, no loads, carriers sliding freely on curved guides), semi-implicit Euler of
// step dt as the trailer step integrates.
double energyDrift(const Model &m, double dt)
{
    Trailer t(m, 0);
    randomTrailer(t, 21, true);
    noLoads(*t.d);
    t.noWeights();
    put(t.d->Fr1.rv_zyx, V3{0.4, -0.3, 1.0});
    double E0 = 0, dev = 0;
    const int n = (int)lround(1.0 / dt);
    const auto q = t.q(), qp = t.qp();
    for (int step = 0; step <= n; step++) {
        t.guide();
        t.kin();
        const double E = t.kineticEnergy();
        if (step == 0) E0 = E;
        dev = std::max(dev, fabs(E - E0) / E0);
        t.dyn();
        const auto a = t.qpp();
        for (int i = 0; i < t.n(); i++) {
            *qp[i] += a[i] * dt;
            *q[i] += *qp[i] * dt;
        }
    }
    return dev;
}

TEST_P(TrailerMVTest, UnforcedMotionKeepsKineticEnergyToFirstOrder)
{
    const double d1 = energyDrift(m, 1e-3), d2 = energyDrift(m, 5e-4);
    EXPECT_LT(d1, 2e-2);
    EXPECT_GT(d1, 0.0);
    EXPECT_GT(d1 / d2, 1.5) << d1 << " " << d2;
    EXPECT_LT(d1 / d2, 2.6) << d1 << " " << d2;
}

// ---- the loads ----

// B with one load added, less B without it.
template <class Set>
std::vector<double> dB(Trailer &t, Set set)
{
    t.calc();
    const std::vector<double> b0(t.d->B, t.d->B + t.n());
    set(*t.d);
    t.calc();
    std::vector<double> d(t.n());
    for (int i = 0; i < t.n(); i++) d[i] = t.d->B[i] - b0[i];
    return d;
}

TEST_P(TrailerMVTest, HitchForceAlongXAtHeightHActsOnTheTranslationAndThePitchOnly)
{
    if (m.drawbar()) GTEST_SKIP() << "the drawbar's hitch acts on the joints too";
    Trailer t(m, 0);
    const double F = 15000;
    for (double h : {0.0, 1.1, -0.4}) {
        SCOPED_TRACE("h " + std::to_string(h));
        randomTrailer(t, 3, true);
        put(t.d->Fr1.r_zyx, V3{0, 0, 0});
        put(t.d->Hitch.Frc2Tr_0, V3{0, 0, 0});
        put(t.d->Hitch.Trq2Tr_0, V3{0, 0, 0});
        put(t.d->Hitch.FrcPos, V3{0.3, 0, h}); // where along x does not matter
        const auto d = dB(t, [&](tTrailerData &r) { put(r.Hitch.Frc2Tr_0, V3{F, 0, 0}); });
        EXPECT_NEAR(d[0], F, 1e-9 * F);
        EXPECT_NEAR(d[4], F * h, 1e-9 * F);
        for (int i : {1, 2, 3, 5}) EXPECT_NEAR(d[i], 0.0, 1e-9 * F) << i;
        // The hitch acts on the frame, never on a travel.
        for (int i = 6; i < t.n(); i++) EXPECT_EQ(d[i], 0.0) << i;
    }
}

// Every applied load moves B by the work it does along each coordinate: for a virtual change
// of each rate, the power of the load at the velocities the kinematics gives.
TEST_P(TrailerMVTest, LoadsEnterBByTheirPower)
{
    Trailer t(m, 0);
    randomTrailer(t, 8, true);
    const int n = t.n();
    // Each load: its force, torque and point of application, and whether it is given in the
    // axes of Fr1 (else Fr0).
    struct Load {
        const char *name;
        double *(*frc)(tTrailerData &), *(*trq)(tTrailerData &), *(*pnt)(tTrailerData &);
        bool fr1Axes;
    };
    const Load loads[] = {
        {"Hitch", [](tTrailerData &r) { return r.Hitch.Frc2Tr_0; },
         [](tTrailerData &r) { return r.Hitch.Trq2Tr_0; },
         [](tTrailerData &r) { return r.Hitch.FrcPos; }, false},
        {"Hitch2", [](tTrailerData &r) { return r.Hitch2.Frc2Tr_0; },
         [](tTrailerData &r) { return r.Hitch2.Trq2Tr_0; },
         [](tTrailerData &r) { return r.Hitch2.FrcPos; }, false},
        {"Aero", [](tTrailerData &r) { return r.Aero.Frc_1; },
         [](tTrailerData &r) { return r.Aero.Trq_1; }, [](tTrailerData &r) { return r.Aero.PoA_1; },
         true},
        {"Virtual", [](tTrailerData &r) { return r.Virtual.FrcTot_1; },
         [](tTrailerData &r) { return r.Virtual.TrqTot_1; },
         [](tTrailerData &r) { return r.Virtual.Frc.pos; }, true},
    };
    const V3 F = {1200, -800, 400}, M = {300, 150, -250};
    for (const Load &l : loads) {
        SCOPED_TRACE(l.name);
        noLoads(*t.d);
        const auto d = dB(t, [&](tTrailerData &r) { put(l.frc(r), F), put(l.trq(r), M); });
        tTrailerData &r = *t.d;
        const M3 R = m3(r.Fr1.Tr2Fr0);
        const bool fr1Axes = l.fr1Axes;
        const double *pnt = l.pnt(r);
        const V3 F0 = fr1Axes ? mul(R, F) : F, M0 = fr1Axes ? mul(R, M) : M;
        // A drawbar trailer's hitch acts on the drawbar, its point given from the drawbar joint
        // in drawbar axes: it works along the turntable's and the drawbar's angles too.
        const bool onDrawbar = m.drawbar() && l.frc(r) == r.Hitch.Frc2Tr_0;
        const Trailer::Joints j = t.joints();
        const V3 p = onDrawbar ? j.rD + mul(j.D, v3(pnt)) : mul(R, v3(pnt));
        // Partial velocities of the point and partial angular velocities of the frame.
        const double s1 = std::sin(r.Fr1.r_zyx[1]), c1 = std::cos(r.Fr1.r_zyx[1]);
        const double s2 = std::sin(r.Fr1.r_zyx[2]), c2 = std::cos(r.Fr1.r_zyx[2]);
        const V3 e[3] = {{c1 * c2, c1 * s2, -s1}, {-s2, c2, 0}, {0, 0, 1}};
        for (int i = 0; i < 3; i++) EXPECT_NEAR(d[i], F0[i], 1e-9 * 2000) << i;
        for (int a = 0; a < 3; a++)
            EXPECT_NEAR(d[3 + a], dot(cross(e[a], p), F0) + dot(e[a], M0), 1e-9 * 20000) << a;
        if (m.drawbar()) {
            const V3 kP = mul(R, V3{0, 0, 1}), kD = mul(j.P, V3{0, 1, 0});
            const double want6 = onDrawbar ? dot(cross(kP, p - j.rP), F0) + dot(kP, M0) : 0;
            const double want7 = onDrawbar ? dot(cross(kD, p - j.rD), F0) + dot(kD, M0) : 0;
            EXPECT_NEAR(d[6], want6, 1e-9 * 20000);
            EXPECT_NEAR(d[7], want7, 1e-9 * 20000);
            if (onDrawbar) {
                EXPECT_GT(fabs(want7), 100.0); // the case is not a trivial one
            }
        }
        for (int i = m.w0(); i < n; i++) EXPECT_EQ(d[i], 0.0) << i;
    }
}

// The tire and suspension wrench on a carrier (its axes, at the carrier point) enters by its
// power at the carrier's velocities: the frame rows, and of the travels only the carrier's own.
TEST_P(TrailerMVTest, CarrierWrenchEntersByItsPower)
{
    Trailer t(m, 0);
    randomTrailer(t, 12, true);
    const V3 F = {900, -1500, 6000}, M = {-200, 350, 120};
    for (int k = 0; k < m.nWheel; k++) {
        SCOPED_TRACE("wheel " + std::to_string(k));
        noLoads(*t.d);
        const auto d = dB(t, [&](tTrailerData &r) {
            put(r.SuspMod[k].Frc2C_2, F);
            put(r.SuspMod[k].Trq2C_2, M);
        });
        const tTrailerData &r = *t.d;
        const tSuspMod &s = r.SuspMod[k];
        const M3 R = m3(r.Fr1.Tr2Fr0), Q = m3(s.C.Tr2Fr0);
        const V3 F0 = mul(Q, F), M0 = mul(Q, M), p = v3(s.C.t_0) - v3(r.Fr1.t_0);
        const double s1 = std::sin(r.Fr1.r_zyx[1]), c1 = std::cos(r.Fr1.r_zyx[1]);
        const double s2 = std::sin(r.Fr1.r_zyx[2]), c2 = std::cos(r.Fr1.r_zyx[2]);
        const V3 e[3] = {{c1 * c2, c1 * s2, -s1}, {-s2, c2, 0}, {0, 0, 1}};
        const double tol = 1e-9 * 60000;
        for (int i = 0; i < 3; i++) EXPECT_NEAR(d[i], F0[i], tol) << i;
        for (int a = 0; a < 3; a++)
            EXPECT_NEAR(d[3 + a], dot(cross(e[a], p), F0) + dot(e[a], M0), tol) << a;
        // A front carrier of a drawbar trailer is guided in the turntable's axes and turns
        // with it about its joint.
        const Trailer::Joints jt = t.joints();
        const M3 Mnt = m.onTurntable(k) ? jt.P : R;
        const V3 u = mul(Mnt, v3(s.dCoM_dq0_1)), w = mul(Mnt, v3(s.dOmega_dq0_1));
        if (m.drawbar()) {
            const V3 kP = mul(R, V3{0, 0, 1});
            const double want6 =
                m.onTurntable(k) ? dot(cross(kP, p - jt.rP), F0) + dot(kP, M0) : 0.0;
            EXPECT_NEAR(d[6], want6, tol);
            EXPECT_EQ(d[7], 0.0);
        }
        const int w0 = m.w0();
        for (int j = 0; j < m.nWheel; j++)
            if (j == k)
                EXPECT_NEAR(d[w0 + j], dot(u, F0) + dot(w, M0), tol);
            else
                EXPECT_EQ(d[w0 + j], 0.0) << j;
    }
}

TEST_P(TrailerMVTest, SuspensionForceOfAWheelActsOnItsTravelOnly)
{
    Trailer t(m, 0);
    randomTrailer(t, 4, true);
    for (int k = 0; k < m.nWheel; k++) {
        SCOPED_TRACE("wheel " + std::to_string(k));
        const double Q = 3210.5;
        const auto d = dB(t, [&](tTrailerData &r) { r.SuspMod[k].GenFrc0 += Q; });
        for (int i = 0; i < t.n(); i++)
            if (i == m.w0() + k)
                EXPECT_NEAR(d[i], Q, 1e-9 * Q);
            else
                EXPECT_EQ(d[i], 0.0) << i;
    }
}

// Two wheels' inputs exchanged (a semitrailer's FL and RL, a drawbar trailer's RL and RR, both
// on the frame): their rows and columns of the system exchange, and so do their accelerations.
TEST_P(TrailerMVTest, ExchangedWheelsExchangeTheirRows)
{
    if (m.nWheel < 4) GTEST_SKIP() << "one axle: no rear wheel";
    Trailer t(m, 0), u(m, 1);
    randomTrailer(t, 6, true);
    randomTrailer(u, 6, true);
    const int ka = m.drawbar() ? 2 : 0, kb = m.drawbar() ? 3 : 2;
    std::swap(u.d->SuspMod[ka], u.d->SuspMod[kb]);
    t.calc();
    u.calc();
    const int n = t.n();
    const int ia = m.w0() + ka, ib = m.w0() + kb;
    auto perm = [&](int i) { return i == ia ? ib : i == ib ? ia : i; };
    const auto At = t.fullA(), Au = u.fullA();
    for (int i = 0; i < n; i++) {
        for (int j = 0; j < n; j++)
            EXPECT_NEAR(Au[perm(i)][perm(j)], At[i][j], 1e-10 * (1 + fabs(At[i][j])))
                << i << "," << j;
        EXPECT_NEAR(u.d->B[perm(i)], t.d->B[i], 1e-10 * (1 + fabs(t.d->B[i]))) << i;
        EXPECT_NEAR(u.qpp()[perm(i)], t.qpp()[i], 1e-9 * (1 + fabs(t.qpp()[i]))) << i;
    }
}

// ---- the turntable and the drawbar ----

class TrailerDrawbarMVTest : public ::testing::TestWithParam<Model> {
  protected:
    const Model &m = GetParam();
};

INSTANTIATE_TEST_SUITE_P(Drawbars, TrailerDrawbarMVTest,
                         ::testing::Values(Models[3], Models[4]), [](const auto &info) {
                             std::string s = info.param.name;
                             s.erase(std::remove(s.begin(), s.end(), '_'), s.end());
                             return s;
                         });

// A joint's torque acts on its own angle and, with its reaction, nowhere else.
TEST_P(TrailerDrawbarMVTest, JointTorquesMoveOnlyTheirOwnRow)
{
    Trailer t(m, 0);
    randomTrailer(t, 13, true);
    const double T = 1234.5;
    for (int row : {6, 7}) {
        SCOPED_TRACE(row);
        const auto d = dB(t, [&](tTrailerData &r) { (row == 6 ? r.Pvt.Trq : r.Drw.Trq) += T; });
        for (int i = 0; i < t.n(); i++)
            if (i == row)
                EXPECT_NEAR(d[i], T, 1e-12 * T);
            else
                EXPECT_EQ(d[i], 0.0) << i;
    }
}

// A hitch force along the drawbar's lever arm (from its joint to the force point) has no
// moment about the drawbar's axis; one along the drawbar's own z axis has the moment -l f.
TEST_P(TrailerDrawbarMVTest, HitchForceAlongTheLeverArmLeavesTheDrawbarRow)
{
    Trailer t(m, 0);
    randomTrailer(t, 14, true);
    noLoads(*t.d);
    const double l = 2.1, f = 8000;
    put(t.d->Hitch.FrcPos, V3{l, 0, 0});
    t.kin();
    const Trailer::Joints j = t.joints();
    const V3 along = (f / l) * mul(j.D, V3{l, 0, 0}), up = f * mul(j.D, V3{0, 0, 1});
    const auto da = dB(t, [&](tTrailerData &r) { put(r.Hitch.Frc2Tr_0, along); });
    EXPECT_NEAR(da[7], 0.0, 1e-9 * f * l);
    EXPECT_GT(fabs(da[0]) + fabs(da[1]), 0.5 * f); // it does push the trailer
    noLoads(*t.d);
    const auto du = dB(t, [&](tTrailerData &r) { put(r.Hitch.Frc2Tr_0, up); });
    EXPECT_NEAR(du[7], -l * f, 1e-9 * f * l);
}

// The turntable's and the drawbar's masses sit on their joint axes: changed with their weights
// held, they leave their own rows alone, whatever the motion. Their weights act at their pos:
// off the joint by a along x (drawbar) or b along y (turntable), on a level trailer, they turn
// the drawbar by a g m and roll the trailer by b times the weight, but never the turntable.
TEST_P(TrailerDrawbarMVTest, JointMassesOnTheirAxesAndWeightsAtTheirPoints)
{
    Trailer t(m, 0);
    for (int row : {6, 7}) {
        SCOPED_TRACE(row);
        randomTrailer(t, 15, true);
        t.calc();
        std::vector<double> a0(t.d->A + row * NE, t.d->A + row * NE + row + 1);
        const double b0 = t.d->B[row];
        (row == 6 ? t.d->Pvt.mass : t.d->Drw.mass) *= 3.5;
        t.calc();
        for (int j = 0; j <= row; j++) EXPECT_EQ(t.A(row, j), a0[j]) << j;
        EXPECT_EQ(t.d->B[row], b0);
    }
    randomTrailer(t, 16, false);
    noLoads(*t.d);
    put(t.d->Fr1.r_zyx, V3{0, 0, 0});
    t.d->Pvt.rz = t.d->Drw.ry = 0;
    put(t.d->Pvt.pos, V3{0, 0, 0});
    put(t.d->Drw.pos, V3{0, 0, 0});
    const double a = 0.9, b = 0.3, Wd = t.d->Drw.weight, Wp = t.d->Pvt.weight;
    const auto dd = dB(t, [&](tTrailerData &r) { put(r.Drw.pos, V3{a, 0, 0}); });
    EXPECT_NEAR(dd[7], -a * Wd, 1e-9 * fabs(a * Wd));
    EXPECT_NEAR(dd[4], -a * Wd, 1e-9 * fabs(a * Wd));
    for (int i : {0, 1, 2, 3, 5, 6}) EXPECT_NEAR(dd[i], 0.0, 1e-9 * fabs(a * Wd)) << i;
    put(t.d->Drw.pos, V3{0, 0, 0});
    const auto dp = dB(t, [&](tTrailerData &r) { put(r.Pvt.pos, V3{0, b, 0}); });
    EXPECT_NEAR(dp[3], b * Wp, 1e-9 * fabs(b * Wp));
    for (int i : {0, 1, 2, 4, 5, 6, 7}) EXPECT_NEAR(dp[i], 0.0, 1e-9 * fabs(b * Wp)) << i;
}

// The chain from the frame to the hitch by hand: at zero angles the offsets add up; a quarter
// turn of the turntable turns the drawbar joint offset (dx, dy, dz) into (-dy, dx, dz) and the
// front carriers with it, leaving the rear ones and the rear coupling; a drawbar angle lowers
// the hitch; the turntable's rate moves the hitch and the front carriers about its axis.
TEST_P(TrailerDrawbarMVTest, KinematicsByHand)
{
    Trailer t(m, 0);
    randomTrailer(t, 17, false);
    tTrailerData &d = *t.d;
    put(d.Fr1.r_zyx, V3{0, 0, 0});
    d.Pvt.rz = d.Drw.ry = 0;
    t.kin();
    const V3 t0 = v3(d.Fr1.t_0), pj = v3(d.Pvt.Joint.pos), dj = v3(d.Drw.Joint.pos);
    const V3 hp = v3(d.Hitch.pos);
    auto near = [](V3 x, V3 y, double tol) {
        for (int i = 0; i < 3; i++) EXPECT_NEAR(x[i], y[i], tol) << i;
    };
    near(v3(d.Hitch.t_0), t0 + pj + dj + hp, 1e-12);
    const tSuspMod &fl = d.SuspMod[0];
    near(v3(fl.C.t_0), t0 + pj + v3(fl.CoM_Design_1) + v3(fl.dCoM_1), 1e-12);
    const V3 rl = v3(d.SuspMod[2].C.t_0), h2 = v3(d.Hitch2.t_0);

    d.Pvt.rz = M_PI / 2;
    put(d.Hitch.pos, V3{0, 0, 0});
    t.kin();
    near(v3(d.Hitch.t_0) - (t0 + pj), V3{-dj[1], dj[0], dj[2]}, 1e-12);
    const V3 c = v3(fl.CoM_Design_1) + v3(fl.dCoM_1);
    near(v3(fl.C.t_0) - (t0 + pj), V3{-c[1], c[0], c[2]}, 1e-12);
    near(v3(d.SuspMod[2].C.t_0), rl, 0);
    near(v3(d.Hitch2.t_0), h2, 0);
    near(v3(d.Pvt.Tr2Fr0[0]), V3{0, -1, 0}, 1e-15);

    d.Pvt.rz = 0;
    d.Drw.ry = 0.3;
    const double l = 2.2;
    put(d.Hitch.pos, V3{l, 0, 0});
    t.kin();
    near(v3(d.Hitch.t_0) - (t0 + pj + dj), l * V3{cos(0.3), 0, -sin(0.3)}, 1e-12);
    near(v3(fl.C.t_0), t0 + pj + c, 1e-12); // the drawbar reaches no carrier

    d.Drw.ry = 0;
    d.Pvt.rzv = 0.7;
    t.kin();
    const V3 ez = {0, 0, 1};
    near(v3(d.Hitch.v_0) - v3(d.Fr1.v_0), 0.7 * cross(ez, dj + V3{l, 0, 0}), 1e-12);
    near(v3(fl.C.v_0) - v3(d.Fr1.v_0), 0.7 * cross(ez, c), 1e-12);
    near(v3(fl.C.omega_0), V3{0, 0, 0.7}, 1e-15);
    near(v3(d.SuspMod[2].C.v_0), v3(d.Fr1.v_0), 1e-15);
    near(v3(d.Hitch2.v_0), v3(d.Fr1.v_0), 1e-15);
    near(v3(d.Fr1.omega_0), V3{0, 0, 0}, 0);
}

// ---- trailers, selection, checks ----

// What one call of a trailer writes, to compare two runs bit for bit.
std::vector<double> written(const Trailer &t)
{
    const tTrailerData &d = *t.d;
    std::vector<double> w(d.A, d.A + NE * NE);
    w.insert(w.end(), d.B, d.B + NE);
    for (const double *p : {d.Hitch.t_0, d.Hitch.v_0, d.Hitch.a_0, d.Hitch2.t_0, d.Hitch2.v_0,
                            d.Hitch2.a_0, d.Fr1.omega_0, d.Fr1.alpha_0, d.Fr1.a_0, d.Fr1.ra_zyx})
        w.insert(w.end(), p, p + 3);
    for (const auto &row : d.Fr1.Tr2Fr0) w.insert(w.end(), row, row + 3);
    for (const auto &row : d.Pvt.Tr2Fr0) w.insert(w.end(), row, row + 3);
    for (const auto &row : d.Drw.Tr2Fr0) w.insert(w.end(), row, row + 3);
    w.insert(w.end(), {d.Pvt.rza, d.Drw.rya});
    for (int k = 0; k < t.m.nWheel; k++) {
        const tFrameMotion &c = d.SuspMod[k].C;
        for (const double *p : {c.t_0, c.v_0, c.a_0, c.omega_0, c.alpha_0})
            w.insert(w.end(), p, p + 3);
        w.push_back(d.SuspMod[k].q0pp);
    }
    return w;
}

TEST_P(TrailerMVTest, TwoTrailersOfOneModelInTurnAsEachAlone)
{
    Trailer a(m, 0), b(m, 7);
    randomTrailer(a, 1, true);
    randomTrailer(b, 2, true);
    a.calc();
    const auto wa = written(a);
    b.calc();
    const auto wb = written(b);
    // Interleaved: each trailer's dynamics finds its own kinematics.
    randomTrailer(a, 1, true);
    randomTrailer(b, 2, true);
    a.kin();
    b.kin();
    a.dyn();
    b.dyn();
    EXPECT_EQ(written(a), wa);
    EXPECT_EQ(written(b), wb);
    EXPECT_NE(wa, wb);
}

TEST_P(TrailerMVTest, KinematicsByHand)
{
    if (m.drawbar()) GTEST_SKIP() << "the drawbar's hitch and front wheels: by hand below";
    Trailer t(m, 0);
    randomTrailer(t, 2, false);
    tTrailerData &d = *t.d;
    // Yaw 90 degrees: (x, y, z) of Fr1 lies along (-y, x, z) of Fr0; the yaw rate moves the
    // hitch sideways by the rate times its lever.
    put(d.Fr1.r_zyx, V3{0, 0, M_PI / 2});
    put(d.Fr1.rv_zyx, V3{0, 0, 1});
    put(d.Fr1.v_0, V3{3, 0, 0});
    put(d.Hitch.pos, V3{2, 0, 1});
    put(d.SuspMod[0].CoM_Design_1, V3{-5.2, 1, 0.5});
    put(d.SuspMod[0].dCoM_1, V3{0.2, 0, -0.5});
    t.kin();
    const V3 t0 = v3(d.Fr1.t_0);
    const V3 hitch = v3(d.Hitch.t_0) - t0, carrier = v3(d.SuspMod[0].C.t_0) - t0;
    const V3 wantHitch = {0, 2, 1}, wantCarrier = {-1, -5, 0}, wantV = {3 - 2, 0, 0};
    for (int i = 0; i < 3; i++) {
        EXPECT_NEAR(hitch[i], wantHitch[i], 1e-12);
        EXPECT_NEAR(carrier[i], wantCarrier[i], 1e-12);
        EXPECT_NEAR(d.Hitch.v_0[i], wantV[i], 1e-12);
    }
    // The carrier turns with the frame and by its own rotation.
    const M3 want = mul(m3(d.Fr1.Tr2Fr0), m3(d.SuspMod[0].Tr2Fr1));
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++) EXPECT_NEAR(d.SuspMod[0].C.Tr2Fr0[i][j], want[i][j], 1e-15);
}

TEST_P(TrailerMVTest, RotationOperationMatchesKinematics)
{
    Trailer t(m, 0);
    randomTrailer(t, 3, true);
    t.kin();
    double R[3][3];
    std::memcpy(R, t.d->Fr1.Tr2Fr0, sizeof R);
    std::memset(t.d->Fr1.Tr2Fr0, 0, sizeof R);
    t.d->MV_Fr1_Tr2Fr0_Calc(t.d.get());
    EXPECT_EQ(std::memcmp(R, t.d->Fr1.Tr2Fr0, sizeof R), 0);
}

TEST_P(TrailerMVTest, CycleAllocatesNothing)
{
    if (!testAllocCountingWorks()) GTEST_SKIP() << "allocations cannot be counted here";
    Trailer t(m, 0);
    randomTrailer(t, 9, true);
    TestAllocs = 0;
    TestCountAllocs = true;
    for (int i = 0; i < 20; i++) {
        t.calc();
        t.d->MV_Fr1_Tr2Fr0_Calc(t.d.get());
    }
    TestCountAllocs = false;
    EXPECT_EQ(TestAllocs, 0);
}

// A carrier whose travel moves no mass would make its pivot zero: the check names the wheel.
TEST_P(TrailerMVTest, CarrierCheckNamesTheWheelThatMovesNoMass)
{
    Trailer t(m, 0);
    randomTrailer(t, 10, false);
    EXPECT_EQ(TrailerMV_CarrierCheck(t.d.get()), -1);
    const int k = m.nWheel - 1;
    tSuspMod &s = t.d->SuspMod[k];
    const tSuspMod keep = s;
    struct Case {
        const char *what;
        void (*set)(tSuspMod &);
    };
    const Case cases[] = {
        {"no mass, no inertia",
         [](tSuspMod &r) { r.Carrier.mass = 0, std::memset(r.Carrier.I, 0, sizeof r.Carrier.I); }},
        {"travel moves and turns nothing",
         [](tSuspMod &r) {
             put(r.dCoM_dq0_1, V3{0, 0, 0}), put(r.dOmega_dq0_1, V3{0, 0, 0});
         }},
        {"not a number", [](tSuspMod &r) { r.Carrier.mass = NAN; }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        s = keep;
        c.set(s);
        EXPECT_EQ(TrailerMV_CarrierCheck(t.d.get()), k);
    }
    // A travel that only turns a carrier with inertia moves mass; one of a massless carrier
    // that only slides does not.
    s = keep;
    put(s.dCoM_dq0_1, V3{0, 0, 0});
    EXPECT_EQ(TrailerMV_CarrierCheck(t.d.get()), -1);
    s = keep;
    s.Carrier.mass = 0;
    put(s.dOmega_dq0_1, V3{0, 0, 0});
    EXPECT_EQ(TrailerMV_CarrierCheck(t.d.get()), k);
    // Wheels beyond the model's count are not looked at.
    s = keep;
    if (m.nWheel < Trailer_nWheelMax) {
        t.d->SuspMod[m.nWheel].Carrier.mass = 0;
        EXPECT_EQ(TrailerMV_CarrierCheck(t.d.get()), -1);
    }
}

TEST(TrailerMVSelection, UnknownKindsAndBadSlotsAreRefused)
{
    auto d = std::make_unique<tTrailerData>();
    d->TrailerNo = 3;
    for (int kind : {-1, 5}) {
        SCOPED_TRACE(kind);
        EXPECT_EQ(TrailerMV_SetFcns(d.get(), kind), -1);
        EXPECT_EQ(d->MV_Kin_Calc, nullptr);
        EXPECT_EQ(d->MV_Dyn_Calc, nullptr);
        EXPECT_EQ(d->MV_Fr1_Tr2Fr0_Calc, nullptr);
    }
    const struct {
        int kind;
        tTrailerMVFunc kin, dyn, rot;
    } want[] = {
        {TrailerMdl_Semi1Axle, Trailer_Semi1Axle_MV_Kin_Calc, Trailer_Semi1Axle_MV_Dyn_Calc,
         Trailer_Semi1Axle_MV_Fr1_Tr2Fr0_Calc},
        {TrailerMdl_Semi2Axle, Trailer_Semi2Axle_MV_Kin_Calc, Trailer_Semi2Axle_MV_Dyn_Calc,
         Trailer_Semi2Axle_MV_Fr1_Tr2Fr0_Calc},
        {TrailerMdl_Semi3Axle, Trailer_Semi3Axle_MV_Kin_Calc, Trailer_Semi3Axle_MV_Dyn_Calc,
         Trailer_Semi3Axle_MV_Fr1_Tr2Fr0_Calc},
        {TrailerMdl_Drawbar2Axle, Trailer_Drawbar2Axle_MV_Kin_Calc,
         Trailer_Drawbar2Axle_MV_Dyn_Calc, Trailer_Drawbar2Axle_MV_Fr1_Tr2Fr0_Calc},
        {TrailerMdl_Drawbar3Axle, Trailer_Drawbar3Axle_MV_Kin_Calc,
         Trailer_Drawbar3Axle_MV_Dyn_Calc, Trailer_Drawbar3Axle_MV_Fr1_Tr2Fr0_Calc},
    };
    for (const auto &w : want) {
        EXPECT_EQ(TrailerMV_SetFcns(d.get(), w.kind), 0);
        EXPECT_EQ(d->MV_Kin_Calc, w.kin);
        EXPECT_EQ(d->MV_Dyn_Calc, w.dyn);
        EXPECT_EQ(d->MV_Fr1_Tr2Fr0_Calc, w.rot);
    }
    // The work area is the slot's: a number outside the slots is refused.
    for (int no : {-1, (int)Trailer_nMax}) {
        d->TrailerNo = no;
        EXPECT_EQ(TrailerMV_SetFcns(d.get(), TrailerMdl_Semi2Axle), -1);
    }
}

} // namespace
