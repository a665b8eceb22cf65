// Body equations of the variant Car, tested by physics: rotations in closed form, the structure
// of A, free fall, momentum balance, equivalent loads, each applied load against an independent
// Newton-Euler solve, the energy of an undamped motion, the steered carrier, and the log.
#include "vehicle/generated/Vhcl_MV.h"

#include "core/rt/Log.h"
#include "vehicle/generated/MV_Car.h"
#include "vehicle/generated/MV_Kernel.h"
#include "vehicle/records/CarModel.h"

#include "tests/common/AllocCount_TestUtil.h"
#include "tests/common/LogCatch_TestUtil.h"
#include "tests/vehicle/generated/MV_TestUtil.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace mvtest;

constexpr int nQ = 10;

double totalMass()
{
    double m = 0;
    for (tCarBdy *b : BodyFixed) m += b->Bdy.mass;
    for (int i = 0; i < 4; i++) m += car.SuspMod[i].Carrier.mass;
    return m;
}

void noWeights()
{
    for (tCarBdy *b : BodyFixed) b->Bdy.weight = 0;
    for (int i = 0; i < 4; i++) car.SuspMod[i].Carrier.weight = 0;
}

void calc()
{
    Vhcl_MV_Kin_Calc();
    Vhcl_MV_Dyn_Calc();
}

std::array<double, nQ> qpp()
{
    std::array<double, nQ> q;
    for (int k = 0; k < 3; k++) {
        q[k] = car.Fr1.a_0[k];
        q[3 + k] = car.Fr1.ra_zyx[k];
    }
    for (int i = 0; i < 4; i++) q[6 + i] = car.SuspMod[i].q0pp;
    return q;
}

void expectSame(const std::array<double, nQ> &a, const std::array<double, nQ> &b, double tol)
{
    for (int k = 0; k < nQ; k++)
        EXPECT_NEAR(a[k], b[k], tol * (1 + fabs(b[k]))) << "qpp[" << k << "]";
}

class CarMVTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        CarModel_Clear();
        Vhcl_MV_SetFcns_Car();
    }
    void TearDown() override
    {
        CarModel_Clear();
        Vhcl_MV_SetFcns_Car();
    }
};

// ---- selection ----

TEST_F(CarMVTest, SelectorPointsAtTheCarOperations)
{
    Vhcl_MV_Kin_Calc = nullptr;
    Vhcl_MV_Dyn_Calc = nullptr;
    Vhcl_MV_Fr1_Tr2Fr0_Calc = nullptr;
    Vhcl_Log_AnB = nullptr;
    Vhcl_MV_SetFcns_Car();
    EXPECT_EQ(Vhcl_MV_Kin_Calc, &Vhcl_Car_MV_Kin_Calc);
    EXPECT_EQ(Vhcl_MV_Dyn_Calc, &Vhcl_Car_MV_Dyn_Calc);
    EXPECT_EQ(Vhcl_MV_Fr1_Tr2Fr0_Calc, &Vhcl_Car_MV_Fr1_Tr2Fr0_Calc);
    EXPECT_EQ(Vhcl_Log_AnB, &Vhcl_Car_Log_AnB);
}

// ---- rotation and angular velocity ----

TEST_F(CarMVTest, FrameRotationAndAngularVelocityInClosedForm)
{
    struct Case {
        const char *name;
        V3 r, rv;
    };
    const Case cases[] = {
        {"zero angles", {0, 0, 0}, {0.3, -0.7, 1.1}},
        {"pure yaw", {0, 0, 0.8}, {0, 0, 1.7}},
        {"pure yaw, negative", {0, 0, -2.5}, {0, 0, -0.4}},
        {"general", {0.2, -0.3, 2.1}, {0.5, 0.4, -0.9}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        randomCar(1, true);
        put(car.Fr1.r_zyx, c.r);
        put(car.Fr1.rv_zyx, c.rv);
        Vhcl_MV_Kin_Calc();
        const M3 R = rotZYX(c.r);
        for (int i = 0; i < 3; i++)
            for (int j = 0; j < 3; j++) EXPECT_NEAR(car.Fr1.Tr2Fr0[i][j], R[i][j], 1e-15);
        // omega = rv_x about the twice-turned x axis + rv_y about the once-turned y axis + rv_z
        // about z.
        const V3 w = c.rv[0] * mul(R, V3{1, 0, 0}) + c.rv[1] * mul(rotZ(c.r[2]), V3{0, 1, 0}) +
                     V3{0, 0, c.rv[2]};
        for (int k = 0; k < 3; k++) EXPECT_NEAR(car.Fr1.omega_0[k], w[k], 1e-15);
        if (c.r == V3{0, 0, 0}) {
            for (int i = 0; i < 3; i++)
                for (int j = 0; j < 3; j++) EXPECT_EQ(car.Fr1.Tr2Fr0[i][j], i == j ? 1.0 : 0.0);
            for (int k = 0; k < 3; k++) EXPECT_EQ(car.Fr1.omega_0[k], c.rv[k]);
        }
        if (c.r[0] == 0 && c.r[1] == 0 && c.rv[0] == 0 && c.rv[1] == 0) {
            EXPECT_EQ(car.Fr1.omega_0[0], 0.0);
            EXPECT_EQ(car.Fr1.omega_0[1], 0.0);
            EXPECT_EQ(car.Fr1.omega_0[2], c.rv[2]);
        }
    }
}

// The kinematics writes no acceleration and leaves the coordinates and rates; the dynamics
// leaves them too.
TEST_F(CarMVTest, OperationsWriteOnlyTheirOutputs)
{
    randomCar(12, true, true);
    const double sentinel = 4242;
    for (tFrameMotion *fr : {&car.Fr1, &car.Fr1B, &car.SuspMod[0].C, &car.SuspMod[3].C})
        for (int k = 0; k < 3; k++) fr->a_0[k] = fr->alpha_0[k] = fr->ra_zyx[k] = sentinel;
    for (int i = 0; i < 4; i++) car.SuspMod[i].q0pp = sentinel;
    const tCarModel before = car;
    Vhcl_MV_Kin_Calc();
    for (tFrameMotion *fr : {&car.Fr1, &car.Fr1B, &car.SuspMod[0].C, &car.SuspMod[3].C})
        for (int k = 0; k < 3; k++) {
            EXPECT_EQ(fr->a_0[k], sentinel);
            EXPECT_EQ(fr->alpha_0[k], sentinel);
            EXPECT_EQ(fr->ra_zyx[k], sentinel);
        }
    for (int i = 0; i < 4; i++) EXPECT_EQ(car.SuspMod[i].q0pp, sentinel);
    Vhcl_MV_Dyn_Calc();
    for (int k = 0; k < 3; k++) {
        EXPECT_EQ(car.Fr1.t_0[k], before.Fr1.t_0[k]);
        EXPECT_EQ(car.Fr1.v_0[k], before.Fr1.v_0[k]);
        EXPECT_EQ(car.Fr1.r_zyx[k], before.Fr1.r_zyx[k]);
        EXPECT_EQ(car.Fr1.rv_zyx[k], before.Fr1.rv_zyx[k]);
        EXPECT_EQ(car.Fr1B.t_0[k], before.Fr1B.t_0[k]) << "the rigid car leaves Fr1B's origin";
    }
    for (int i = 0; i < 4; i++) {
        EXPECT_EQ(car.SuspMod[i].q0, before.SuspMod[i].q0);
        EXPECT_EQ(car.SuspMod[i].q0p, before.SuspMod[i].q0p);
        EXPECT_NE(car.SuspMod[i].q0pp, sentinel);
    }
}

TEST_F(CarMVTest, RotationOperationMatchesKinematics)
{
    for (unsigned seed = 1; seed <= 5; seed++) {
        randomCar(seed, true);
        Vhcl_MV_Fr1_Tr2Fr0_Calc();
        tFrameMotion fr1 = car.Fr1;
        for (int k = 0; k < 9; k++) EXPECT_EQ((&car.Fr1B.Tr2Fr0[0][0])[k], 0.0) << "Fr1B untouched";
        for (int k = 0; k < 3; k++) EXPECT_EQ(car.Fr1.omega_0[k], 0.0) << "only the rotation";
        Vhcl_MV_Kin_Calc();
        for (int i = 0; i < 3; i++)
            for (int j = 0; j < 3; j++) EXPECT_EQ(car.Fr1.Tr2Fr0[i][j], fr1.Tr2Fr0[i][j]);
    }
}

// Fr1B turns with Fr1.
TEST_F(CarMVTest, RearPartTurnsWithBody)
{
    randomCar(7, true);
    calc();
    for (int i = 0; i < 3; i++) {
        for (int j = 0; j < 3; j++) EXPECT_EQ(car.Fr1B.Tr2Fr0[i][j], car.Fr1.Tr2Fr0[i][j]);
        EXPECT_EQ(car.Fr1B.omega_0[i], car.Fr1.omega_0[i]);
        EXPECT_EQ(car.Fr1B.alpha_0[i], car.Fr1.alpha_0[i]);
    }
}

// Suspension kinematics of a carrier guided along a straight line and turning about a fixed
// axis with its travel: position, rotation and partial velocities at travel q0.
void guide(tSuspMod &s, V3 axis)
{
    put(s.dCoM_1, s.q0 * v3(s.dCoM_dq0_1));
    const double a = s.q0 * sqrt(dot(axis, axis));
    const V3 n = (1 / sqrt(dot(axis, axis))) * axis;
    // Rodrigues' formula.
    M3 M;
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++) {
            const double K = i == j ? 0 : (((i + 1) % 3 == j) ? -n[3 - i - j] : n[3 - i - j]);
            M[i][j] = (i == j ? cos(a) : 0) + sin(a) * K + (1 - cos(a)) * n[i] * n[j];
        }
    for (int r = 0; r < 3; r++) put(s.Tr2Fr1[r], M[r]);
    put(s.dOmega_dq0_1, axis);
}

// The accelerations the dynamics writes are the time derivatives of the velocities the
// kinematics writes, along the solved motion (central differences).
TEST_F(CarMVTest, AccelerationsAreDerivativesOfVelocities)
{
    randomCar(7, true);
    const V3 axes[4] = {{0.1, 0.5, -0.2}, {-0.3, 0.2, 0.4}, {0.6, 0, 0}, {0, 0, -0.5}};
    for (int i = 0; i < 4; i++) {
        tSuspMod &s = car.SuspMod[i];
        s.q0 = 0.01 * (i - 1.5);
        put(s.c_1, V3{0, 0, 0});
        put(s.d_1, V3{0, 0, 0});
        guide(s, axes[i]);
    }
    calc();
    const tCarModel c0 = car;
    const double h = 1e-6;
    struct Vel {
        V3 w, vC[4], wC[4];
    } vel[2];
    for (int side = 0; side < 2; side++) {
        const double dt = side ? h : -h;
        for (int k = 0; k < 3; k++) {
            car.Fr1.t_0[k] = c0.Fr1.t_0[k] + c0.Fr1.v_0[k] * dt + 0.5 * c0.Fr1.a_0[k] * dt * dt;
            car.Fr1.v_0[k] = c0.Fr1.v_0[k] + c0.Fr1.a_0[k] * dt;
            car.Fr1.r_zyx[k] =
                c0.Fr1.r_zyx[k] + c0.Fr1.rv_zyx[k] * dt + 0.5 * c0.Fr1.ra_zyx[k] * dt * dt;
            car.Fr1.rv_zyx[k] = c0.Fr1.rv_zyx[k] + c0.Fr1.ra_zyx[k] * dt;
        }
        for (int i = 0; i < 4; i++) {
            tSuspMod &s = car.SuspMod[i];
            const tSuspMod &s0 = c0.SuspMod[i];
            s.q0 = s0.q0 + s0.q0p * dt + 0.5 * s0.q0pp * dt * dt;
            s.q0p = s0.q0p + s0.q0pp * dt;
            guide(s, axes[i]);
        }
        Vhcl_MV_Kin_Calc();
        vel[side].w = v3(car.Fr1.omega_0);
        for (int i = 0; i < 4; i++) {
            vel[side].vC[i] = v3(car.SuspMod[i].C.v_0);
            vel[side].wC[i] = v3(car.SuspMod[i].C.omega_0);
        }
    }
    for (int k = 0; k < 3; k++) {
        EXPECT_NEAR(c0.Fr1.alpha_0[k], (vel[1].w[k] - vel[0].w[k]) / (2 * h), 1e-6);
        for (int i = 0; i < 4; i++) {
            EXPECT_NEAR(c0.SuspMod[i].C.a_0[k], (vel[1].vC[i][k] - vel[0].vC[i][k]) / (2 * h), 1e-5)
                << "carrier " << i;
            EXPECT_NEAR(c0.SuspMod[i].C.alpha_0[k], (vel[1].wC[i][k] - vel[0].wC[i][k]) / (2 * h),
                        1e-6)
                << "carrier " << i;
        }
    }
}

TEST_F(CarMVTest, CarrierFrameAtZeroAngles)
{
    randomCar(3, true);
    put(car.Fr1.r_zyx, V3{0, 0, 0});
    for (int i = 0; i < 4; i++)
        for (int r = 0; r < 3; r++)
            for (int c = 0; c < 3; c++) car.SuspMod[i].Tr2Fr1[r][c] = r == c;
    Vhcl_MV_Kin_Calc();
    for (int i = 0; i < 4; i++) {
        const tSuspMod &s = car.SuspMod[i];
        for (int r = 0; r < 3; r++)
            for (int c = 0; c < 3; c++) EXPECT_EQ(s.C.Tr2Fr0[r][c], r == c ? 1.0 : 0.0);
        for (int k = 0; k < 3; k++)
            EXPECT_DOUBLE_EQ(s.C.t_0[k], car.Fr1.t_0[k] + s.CoM_Design_1[k] + s.dCoM_1[k]);
    }
}

// Carrier kinematics by the rule for guided frames, with the prescribed steering motion.
TEST_F(CarMVTest, CarrierKinematicsIncludeSteeringMotion)
{
    for (bool steering : {false, true}) {
        SCOPED_TRACE(steering ? "steered" : "not steered");
        randomCar(11, true, steering);
        Vhcl_MV_Kin_Calc();
        const M3 R = rotZYX(v3(car.Fr1.r_zyx));
        const V3 w = v3(car.Fr1.omega_0);
        for (int i = 0; i < 4; i++) {
            const tSuspMod &s = car.SuspMod[i];
            const V3 p = mul(R, v3(s.CoM_Design_1) + v3(s.dCoM_1));
            const V3 v =
                v3(car.Fr1.v_0) + cross(w, p) + mul(R, s.q0p * v3(s.dCoM_dq0_1) + v3(s.vSteer_1));
            const V3 wc = w + mul(R, s.q0p * v3(s.dOmega_dq0_1) + v3(s.omegaSteer_1));
            const M3 RC = mul(R, m3(s.Tr2Fr1));
            for (int k = 0; k < 3; k++) {
                EXPECT_NEAR(s.C.t_0[k], car.Fr1.t_0[k] + p[k], 1e-12);
                EXPECT_NEAR(s.C.v_0[k], v[k], 1e-12);
                EXPECT_NEAR(s.C.omega_0[k], wc[k], 1e-12);
                for (int c = 0; c < 3; c++) EXPECT_NEAR(s.C.Tr2Fr0[k][c], RC[k][c], 1e-15);
            }
        }
    }
}

// ---- structure of A and free fall ----

TEST_F(CarMVTest, MassMatrixStructureAndDefiniteness)
{
    for (unsigned seed = 1; seed <= 20; seed++) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        randomCar(seed, true, seed % 2);
        // Sentinels: rows and columns beyond n and the upper triangle are never written.
        car.A[0][1] = car.A[3][9] = car.A[10][0] = car.B[10] = 12345;
        calc();
        EXPECT_EQ(car.A[1][0], 0.0);
        EXPECT_EQ(car.A[2][0], 0.0);
        EXPECT_EQ(car.A[2][1], 0.0);
        EXPECT_EQ(car.A[5][2], 0.0);
        for (int i = 6; i < nQ; i++)
            for (int j = 6; j < i; j++) EXPECT_EQ(car.A[i][j], 0.0) << i << "," << j;
        const double M = totalMass();
        EXPECT_EQ(car.A[0][0], car.A[1][1]);
        EXPECT_EQ(car.A[0][0], car.A[2][2]);
        EXPECT_NEAR(car.A[0][0], M, 1e-12 * M);
        // Everything else of the lower triangle is in general not zero.
        for (int i = 3; i < nQ; i++)
            for (int j = 0; j <= (i < 6 ? i : 5); j++)
                if (!(i == 5 && j == 2)) {
                    EXPECT_NE(car.A[i][j], 0.0) << i << "," << j;
                }
        EXPECT_TRUE(positiveDefinite(nQ));
        EXPECT_EQ(car.A[0][1], 12345);
        EXPECT_EQ(car.A[3][9], 12345);
        EXPECT_EQ(car.A[10][0], 12345);
        EXPECT_EQ(car.B[10], 12345);
    }
}

TEST_F(CarMVTest, FreeFallForAnyGeometry)
{
    for (unsigned seed = 1; seed <= 20; seed++) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        randomCar(seed, false);
        calc();
        const double M = totalMass();
        const auto q = qpp();
        for (int k = 0; k < nQ; k++) EXPECT_NEAR(q[k], k == 2 ? -g : 0.0, 1e-10) << k;
        EXPECT_NEAR(car.B[0], 0.0, 1e-9 * M);
        EXPECT_NEAR(car.B[1], 0.0, 1e-9 * M);
        EXPECT_NEAR(car.B[2], -g * M, 1e-12 * M);
        for (int i = 0; i < 4; i++)
            for (int k = 0; k < 3; k++) {
                EXPECT_NEAR(car.SuspMod[i].C.a_0[k], k == 2 ? -g : 0.0, 1e-10);
                EXPECT_NEAR(car.SuspMod[i].C.alpha_0[k], 0.0, 1e-10);
            }
    }
}

// ---- momentum: without external loads the motion keeps the total momentum ----

// Rate of the linear momentum and of the angular momentum about the origin of Fr0, minus the
// external loads (the weights), from the accelerations the dynamics wrote.
void momentumRates(V3 *dP, V3 *dL)
{
    const M3 R = m3(car.Fr1.Tr2Fr0);
    const V3 w = v3(car.Fr1.omega_0), al = v3(car.Fr1.alpha_0);
    *dP = {0, 0, 0};
    *dL = {0, 0, 0};
    auto add = [&](const tBdy &b, V3 x, V3 a, const M3 &Rb, V3 wb, V3 alb) {
        const M3 I = inertia0(b, Rb);
        const V3 f = b.mass * a - V3{0, 0, b.weight};
        *dP = *dP + f;
        *dL = *dL + cross(x, f) + mul(I, alb) + cross(wb, mul(I, wb));
    };
    for (int k = 0; k < 6; k++) {
        const V3 r = mul(R, bodyPos(k));
        const V3 a = v3(car.Fr1.a_0) + cross(al, r) + cross(w, cross(w, r));
        add(BodyFixed[k]->Bdy, v3(car.Fr1.t_0) + r, a, R, w, al);
    }
    for (int i = 0; i < 4; i++) {
        const tFrameMotion &C = car.SuspMod[i].C;
        add(car.SuspMod[i].Carrier, v3(C.t_0), v3(C.a_0), m3(C.Tr2Fr0), v3(C.omega_0),
            v3(C.alpha_0));
    }
}

// The wheel-travel equation: the carrier's inertial load has no part along the coordinate's
// partial velocities but the suspension force.
double travelResidual(int i)
{
    const tSuspMod &s = car.SuspMod[i];
    const M3 R = m3(car.Fr1.Tr2Fr0), RC = m3(s.C.Tr2Fr0);
    const M3 I = inertia0(s.Carrier, RC);
    const V3 w = v3(s.C.omega_0);
    const V3 f = s.Carrier.mass * v3(s.C.a_0) - V3{0, 0, s.Carrier.weight};
    const V3 t = mul(I, v3(s.C.alpha_0)) + cross(w, mul(I, w));
    return dot(mul(R, v3(s.dCoM_dq0_1)), f) + dot(mul(R, v3(s.dOmega_dq0_1)), t) - s.GenFrc0;
}

TEST_F(CarMVTest, MomentumAndTravelBalanceInAnyMotion)
{
    for (unsigned seed = 1; seed <= 10; seed++) {
        for (bool steering : {false, true}) {
            SCOPED_TRACE("seed " + std::to_string(seed) + (steering ? ", steered" : ""));
            randomCar(seed, true, steering);
            for (int i = 0; i < 4; i++) car.SuspMod[i].GenFrc0 = 300.0 * (i + 1) - 700;
            calc();
            V3 dP, dL;
            momentumRates(&dP, &dL);
            for (int k = 0; k < 3; k++) {
                EXPECT_NEAR(dP[k], 0.0, 1e-8) << k;
                EXPECT_NEAR(dL[k], 0.0, 1e-6) << k;
            }
            for (int i = 0; i < 4; i++) EXPECT_NEAR(travelResidual(i), 0.0, 1e-8) << i;
        }
    }
}

// The case: a steered carrier turning about its kingpin on a body at rest. Its inertial
// load, from its own Newton-Euler equations by hand, is what accelerates the rest of the car.
TEST_F(CarMVTest, SteeredCarrierLoadsTheBody)
{
    randomCar(5, false);
    noWeights();
    tSuspMod &s = car.SuspMod[0];
    // Steering rate ws and acceleration about the vertical through a kingpin 0.1 m inboard.
    const double ws = 1.5, as = -4.0;
    const V3 e{0, 0, 1}, arm{0, -0.1, 0}; // CoM relative to the kingpin, Fr1
    put(s.omegaSteer_1, ws * e);
    put(s.vSteer_1, cross(ws * e, arm));
    put(s.alphaSteer_1, as * e);
    put(s.aSteer_1, cross(as * e, arm) + cross(ws * e, cross(ws * e, arm)));
    calc();

    // The carrier's motion: the body's plus the steering (the body has no rate).
    const M3 R = m3(car.Fr1.Tr2Fr0), RC = m3(s.C.Tr2Fr0);
    const V3 r = mul(R, v3(s.CoM_Design_1) + v3(s.dCoM_1));
    const V3 aO = v3(car.Fr1.a_0), al = v3(car.Fr1.alpha_0);
    const V3 wC = mul(R, ws * e);
    EXPECT_NEAR(dot(v3(s.C.omega_0) - wC, v3(s.C.omega_0) - wC), 0.0, 1e-24);
    const V3 alC = al + mul(R, s.q0pp * v3(s.dOmega_dq0_1) + as * e);
    const V3 aC = aO + cross(al, r) + mul(R, s.q0pp * v3(s.dCoM_dq0_1) + v3(s.aSteer_1));
    for (int k = 0; k < 3; k++) {
        EXPECT_NEAR(s.C.alpha_0[k], alC[k], 1e-10);
        EXPECT_NEAR(s.C.a_0[k], aC[k], 1e-10);
    }
    // Newton-Euler of the carrier gives the load it puts on the body (about the body origin).
    const M3 IC = inertia0(s.Carrier, RC);
    const V3 F = -1.0 * (s.Carrier.mass * aC);
    const V3 T = -1.0 * (mul(IC, alC) + cross(wC, mul(IC, wC))) + cross(r, F);
    // The rest of the car (at rest, rigid apart from the other carriers) takes exactly that.
    V3 Fr{0, 0, 0}, Tr{0, 0, 0};
    for (int k = 0; k < 6; k++) {
        const V3 rk = mul(R, bodyPos(k));
        const V3 a = aO + cross(al, rk);
        const M3 I = inertia0(BodyFixed[k]->Bdy, R);
        Fr = Fr + BodyFixed[k]->Bdy.mass * a;
        Tr = Tr + cross(rk, BodyFixed[k]->Bdy.mass * a) + mul(I, al);
    }
    for (int i = 1; i < 4; i++) {
        const tSuspMod &o = car.SuspMod[i];
        const V3 ro = v3(o.C.t_0) - v3(car.Fr1.t_0);
        const M3 I = inertia0(o.Carrier, m3(o.C.Tr2Fr0));
        Fr = Fr + o.Carrier.mass * v3(o.C.a_0);
        Tr = Tr + cross(ro, o.Carrier.mass * v3(o.C.a_0)) + mul(I, v3(o.C.alpha_0));
    }
    for (int k = 0; k < 3; k++) {
        EXPECT_NEAR(Fr[k], F[k], 1e-8);
        EXPECT_NEAR(Tr[k], T[k], 1e-8);
    }
    // The gyroscopic and steering loads are not nothing: without the steering the car stays.
    double sum = 0;
    for (double q : qpp()) sum += fabs(q);
    EXPECT_GT(sum, 1e-3);
}

// ---- equivalent loads give the same accelerations ----

TEST_F(CarMVTest, EquivalentLoadsGiveSameAccelerations)
{
    const V3 P{-3.2, 0.1, 0.45}, F{-900, 350, 1200}, T{120, -80, 260};
    struct Case {
        const char *name;
        std::function<void()> a, b;
    };
    auto R = [] { return m3(car.Fr1.Tr2Fr0); };
    const Case cases[] = {
        {"hitch force == virtual force A",
         [&] {
             put(car.Hitch.pos, P);
             put(car.Hitch.Frc2Car, F);
         },
         [&] {
             put(car.Virtual.PoA, P);
             put(car.Virtual.Frc_1, mul(transp(R()), F));
         }},
        {"jack force == hitch force",
         [&] {
             put(car.Jack[2].pos, P);
             put(car.Jack[2].Frc_0, F);
         },
         [&] {
             put(car.Hitch.pos, P);
             put(car.Hitch.Frc2Car, F);
         }},
        {"hitch torque == virtual torque A", [&] { put(car.Hitch.Trq2Car, T); },
         [&] { put(car.Virtual.Trq_1, mul(transp(R()), T)); }},
        {"virtual wrench B == virtual wrench A",
         [&] {
             put(car.VirtualB.PoA, P);
             put(car.VirtualB.Frc_1, F);
             put(car.VirtualB.Trq_1, T);
         },
         [&] {
             put(car.Virtual.PoA, P);
             put(car.Virtual.Frc_1, F);
             put(car.Virtual.Trq_1, T);
         }},
        {"support torque A == virtual torque A", [&] { put(car.Trq_Supp2Bdy1, T); },
         [&] { put(car.Virtual.Trq_1, T); }},
        {"support torque B == virtual torque A", [&] { put(car.Trq_Supp2Bdy1B, T); },
         [&] { put(car.Virtual.Trq_1, T); }},
        {"aero force == virtual force A",
         [&] {
             put(car.Aero.RefPnt_1, P);
             put(car.Aero.Frc_1, F);
         },
         [&] {
             put(car.Virtual.PoA, P);
             put(car.Virtual.Frc_1, F);
         }},
        {"aero torque == virtual torque A", [&] { put(car.Aero.Trq_1, T); },
         [&] { put(car.Virtual.Trq_1, T); }},
        {"carrier weight == carrier force", [&] {},
         [&] {
             tSuspMod &s = car.SuspMod[1];
             const V3 W{0, 0, -g * s.Carrier.mass};
             s.Carrier.weight = 0;
             put(s.Frc2C_2, mul(transp(m3(s.C.Tr2Fr0)), W));
         }},
        {"joint torque has no effect", [&] {}, [&] { put(car.Flex.Trq_B2A, T); }},
        {"joint point changes nothing", [&] {},
         [&] {
             put(car.Flex.JointFr1Fr1B.pos, V3{-0.7, 0.05, 0.3});
         }},
    };
    for (const Case &c : cases) {
        for (unsigned seed : {2u, 9u}) {
            SCOPED_TRACE(std::string(c.name) + ", seed " + std::to_string(seed));
            randomCar(seed, true, true);
            Vhcl_MV_Kin_Calc();
            c.a();
            Vhcl_MV_Kin_Calc();
            Vhcl_MV_Dyn_Calc();
            const auto qa = qpp();
            randomCar(seed, true, true);
            Vhcl_MV_Kin_Calc();
            c.b();
            Vhcl_MV_Kin_Calc();
            Vhcl_MV_Dyn_Calc();
            expectSame(qpp(), qa, 1e-9);
        }
    }
}

// ---- each applied load against an independent Newton-Euler solve ----

// A load of the reference: force f at point r (Fr1 = Fr0 axes here) and torque t on the body
// (carrier -1) or on a carrier; or a generalised force Q on coordinate q.
struct RefLoad {
    int carrier;
    V3 r, f, t;
    int q = -1;
    double Q = 0;
};

// At rest with zero angles and carriers guided straight up without turning: per body the
// Jacobians of the centre-of-mass velocity and of the angular velocity by hand, Kane's
// equations M qpp = Q (M also into Mass), solved by Gaussian elimination with partial pivoting.
std::array<double, nQ> referenceQpp(const std::vector<RefLoad> &loads, double (*Mass)[nQ])
{
    double A[nQ][nQ] = {}, b[nQ] = {};
    auto jac = [](int carrier, V3 r, double Jv[3][nQ], double Jw[3][nQ]) {
        for (int i = 0; i < 3; i++)
            for (int j = 0; j < nQ; j++) Jv[i][j] = Jw[i][j] = 0;
        for (int i = 0; i < 3; i++) {
            Jv[i][i] = 1;
            Jw[i][3 + i] = 1;
        }
        // v = omega x r: column for omega_j is e_j x r.
        for (int j = 0; j < 3; j++) {
            V3 e{0, 0, 0};
            e[j] = 1;
            const V3 c = cross(e, r);
            for (int i = 0; i < 3; i++) Jv[i][3 + j] = c[i];
        }
        if (carrier >= 0) Jv[2][6 + carrier] = 1;
    };
    auto addBody = [&](int carrier, V3 r, const tBdy &bd) {
        double Jv[3][nQ], Jw[3][nQ];
        jac(carrier, r, Jv, Jw);
        for (int i = 0; i < nQ; i++)
            for (int j = 0; j < nQ; j++) {
                double s = 0;
                for (int k = 0; k < 3; k++) {
                    s += bd.mass * Jv[k][i] * Jv[k][j];
                    for (int l = 0; l < 3; l++) s += Jw[k][i] * bd.I[k][l] * Jw[l][j];
                }
                A[i][j] += s;
            }
    };
    for (int k = 0; k < 6; k++) addBody(-1, bodyPos(k), BodyFixed[k]->Bdy);
    for (int c = 0; c < 4; c++) {
        const tSuspMod &s = car.SuspMod[c];
        addBody(c, v3(s.CoM_Design_1) + v3(s.dCoM_1), s.Carrier);
    }
    for (const RefLoad &L : loads) {
        if (L.q >= 0) {
            b[L.q] += L.Q;
            continue;
        }
        double Jv[3][nQ], Jw[3][nQ];
        jac(L.carrier, L.r, Jv, Jw);
        for (int i = 0; i < nQ; i++)
            for (int k = 0; k < 3; k++) b[i] += Jv[k][i] * L.f[k] + Jw[k][i] * L.t[k];
    }
    for (int i = 0; i < nQ; i++)
        for (int j = 0; j < nQ; j++) Mass[i][j] = A[i][j];
    for (int c = 0; c < nQ; c++) {
        int p = c;
        for (int r = c + 1; r < nQ; r++)
            if (fabs(A[r][c]) > fabs(A[p][c])) p = r;
        for (int j = 0; j < nQ; j++) std::swap(A[c][j], A[p][j]);
        std::swap(b[c], b[p]);
        for (int r = c + 1; r < nQ; r++) {
            const double f = A[r][c] / A[c][c];
            for (int j = c; j < nQ; j++) A[r][j] -= f * A[c][j];
            b[r] -= f * b[c];
        }
    }
    std::array<double, nQ> x;
    for (int r = nQ - 1; r >= 0; r--) {
        double s = b[r];
        for (int j = r + 1; j < nQ; j++) s -= A[r][j] * x[j];
        x[r] = s / A[r][r];
    }
    return x;
}

TEST_F(CarMVTest, EachAppliedLoadMatchesNewtonEuler)
{
    const V3 P{-3.1, 0.2, 0.5}, F{-800, 120, -300}, T{50, -20, 100};
    const V3 none{0, 0, 0};
    auto carrierPos = [](int i) {
        return v3(car.SuspMod[i].CoM_Design_1) + v3(car.SuspMod[i].dCoM_1);
    };
    struct Case {
        const char *name;
        std::function<void()> set;
        std::function<std::vector<RefLoad>()> ref;
    };
    const Case cases[] = {
        {"carrier force", [&] { put(car.SuspMod[1].Frc2C_2, F); },
         [&] {
             return std::vector<RefLoad>{{1, carrierPos(1), F, none}};
         }},
        {"carrier torque", [&] { put(car.SuspMod[2].Trq2C_2, T); },
         [&] {
             return std::vector<RefLoad>{{2, carrierPos(2), none, T}};
         }},
        {"suspension force", [&] { car.SuspMod[3].GenFrc0 = 900; },
         [&] {
             return std::vector<RefLoad>{{-1, none, none, none, 9, 900}};
         }},
        {"aero force",
         [&] {
             put(car.Aero.RefPnt_1, P);
             put(car.Aero.Frc_1, F);
         },
         [&] {
             return std::vector<RefLoad>{{-1, P, F, none}};
         }},
        {"aero torque", [&] { put(car.Aero.Trq_1, T); },
         [&] {
             return std::vector<RefLoad>{{-1, none, none, T}};
         }},
        {"hitch force",
         [&] {
             put(car.Hitch.pos, P);
             put(car.Hitch.Frc2Car, F);
         },
         [&] {
             return std::vector<RefLoad>{{-1, P, F, none}};
         }},
        {"hitch torque", [&] { put(car.Hitch.Trq2Car, T); },
         [&] {
             return std::vector<RefLoad>{{-1, none, none, T}};
         }},
        {"jack force",
         [&] {
             put(car.Jack[3].pos, V3{-1.2, -0.7, -0.2});
             put(car.Jack[3].Frc_0, V3{30, -20, 5000});
         },
         [&] {
             return std::vector<RefLoad>{{-1, {-1.2, -0.7, -0.2}, {30, -20, 5000}, none}};
         }},
        {"support torque A", [&] { put(car.Trq_Supp2Bdy1, T); },
         [&] {
             return std::vector<RefLoad>{{-1, none, none, T}};
         }},
        {"support torque B", [&] { put(car.Trq_Supp2Bdy1B, T); },
         [&] {
             return std::vector<RefLoad>{{-1, none, none, T}};
         }},
        {"virtual wrench A",
         [&] {
             put(car.Virtual.PoA, P);
             put(car.Virtual.Frc_1, F);
             put(car.Virtual.Trq_1, T);
         },
         [&] {
             return std::vector<RefLoad>{{-1, P, F, T}};
         }},
        {"virtual wrench B",
         [&] {
             put(car.VirtualB.PoA, P);
             put(car.VirtualB.Frc_1, F);
             put(car.VirtualB.Trq_1, T);
         },
         [&] {
             return std::vector<RefLoad>{{-1, P, F, T}};
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        randomCar(4, false);
        noWeights();
        put(car.Fr1.r_zyx, none);
        for (int i = 0; i < 4; i++) {
            tSuspMod &s = car.SuspMod[i];
            for (int r = 0; r < 3; r++)
                for (int k = 0; k < 3; k++) s.Tr2Fr1[r][k] = r == k;
            put(s.dCoM_dq0_1, V3{0, 0, 1});
            put(s.dOmega_dq0_1, none);
        }
        c.set();
        calc();
        double Mass[nQ][nQ];
        const auto ref = referenceQpp(c.ref(), Mass);
        // At zero angles the angle rates are the angular velocity: A is the mass matrix.
        for (int i = 0; i < nQ; i++)
            for (int j = 0; j <= i; j++)
                EXPECT_NEAR(car.A[i][j], Mass[i][j], 1e-9 * Mass[0][0]) << i << "," << j;
        expectSame(qpp(), ref, 1e-9);
        double sum = 0;
        for (double q : ref) sum += fabs(q);
        EXPECT_GT(sum, 1e-3) << "the load moves the car";
    }
}

// ---- energy of an undamped motion ----

// Kinetic energy of all ten bodies and the spring energy, after a kinematics call.
double energy(double k)
{
    const M3 R = m3(car.Fr1.Tr2Fr0);
    const V3 w = v3(car.Fr1.omega_0);
    double E = 0;
    auto kin = [&](const tBdy &b, V3 v, const M3 &Rb, V3 wb) {
        E += 0.5 * b.mass * dot(v, v) + 0.5 * dot(wb, mul(inertia0(b, Rb), wb));
    };
    for (int i = 0; i < 6; i++)
        kin(BodyFixed[i]->Bdy, v3(car.Fr1.v_0) + cross(w, mul(R, bodyPos(i))), R, w);
    for (int i = 0; i < 4; i++) {
        const tSuspMod &s = car.SuspMod[i];
        kin(s.Carrier, v3(s.C.v_0), m3(s.C.Tr2Fr0), v3(s.C.omega_0));
        E += 0.5 * k * s.q0 * s.q0;
    }
    return E;
}

// Largest energy deviation over 2 s of a tumbling car whose carriers bounce on springs along
// straight guides, integrated by semi-implicit Euler with step dt.
double energyDrift(double dt)
{
    randomCar(21, true);
    noWeights();
    put(car.Fr1.rv_zyx, V3{0.4, -0.3, 2.0});
    put(car.Fr1.v_0, V3{0, 0, 0});
    const double k = 30000;
    for (int i = 0; i < 4; i++) {
        tSuspMod &s = car.SuspMod[i];
        put(s.dOmega_dq0_1, V3{0, 0, 0});
        put(s.c_1, V3{0, 0, 0});
        put(s.d_1, V3{0, 0, 0});
        s.q0 = 0.02 * (i + 1);
    }
    double E0 = 0, dev = 0;
    const int n = (int)lround(2.0 / dt);
    for (int step = 0; step <= n; step++) {
        for (int i = 0; i < 4; i++) {
            tSuspMod &s = car.SuspMod[i];
            put(s.dCoM_1, s.q0 * v3(s.dCoM_dq0_1));
            s.GenFrc0 = -k * s.q0;
        }
        Vhcl_MV_Kin_Calc();
        const double E = energy(k);
        if (step == 0) E0 = E;
        dev = std::max(dev, fabs(E - E0) / E0);
        Vhcl_MV_Dyn_Calc();
        for (int j = 0; j < 3; j++) {
            car.Fr1.v_0[j] += car.Fr1.a_0[j] * dt;
            car.Fr1.rv_zyx[j] += car.Fr1.ra_zyx[j] * dt;
            car.Fr1.t_0[j] += car.Fr1.v_0[j] * dt;
            car.Fr1.r_zyx[j] += car.Fr1.rv_zyx[j] * dt;
        }
        for (int i = 0; i < 4; i++) {
            tSuspMod &s = car.SuspMod[i];
            s.q0p += s.q0pp * dt;
            s.q0 += s.q0p * dt;
        }
    }
    return dev;
}

TEST_F(CarMVTest, UndampedMotionKeepsEnergyToFirstOrder)
{
    const double d1 = energyDrift(1e-3), d2 = energyDrift(5e-4);
    EXPECT_LT(d1, 2e-2);
    EXPECT_GT(d1, 0.0);
    EXPECT_GT(d1 / d2, 1.5);
    EXPECT_LT(d1 / d2, 2.6);
}

// ---- the cycle allocates nothing ----

TEST_F(CarMVTest, CycleAllocatesNothing)
{
    if (!testAllocCountingWorks()) GTEST_SKIP() << "allocations cannot be counted here";
    randomCar(8, true, true);
    TestAllocs = 0;
    TestCountAllocs = true;
    for (int i = 0; i < 100; i++) calc();
    TestCountAllocs = false;
    EXPECT_EQ(TestAllocs, 0);
}

// ---- log ----

TEST_F(CarMVTest, LogPrintsLowerTriangleQppAndB)
{
    auto saved = LogOutputHook;
    for (const char *label : {(const char *)nullptr, "start"}) {
        SCOPED_TRACE(label ? label : "null label");
        randomCar(6, true);
        calc();
        const auto q = qpp();
        LogCatch::start();
        Vhcl_Log_AnB(label);
        std::vector<std::string> lines = LogCatch::take(LogKind_Info, false);
        LogOutputHook = saved;
        for (std::string &l : lines) l.erase(0, l.find_first_not_of('\t'));
        ASSERT_EQ(lines.size(), (size_t)nQ + 1);
        EXPECT_EQ(lines[0], std::string("car: A * qpp = B:  ") + (label ? label : "") + "\n");
        for (int i = 0; i < nQ; i++) {
            char want[512];
            int n = snprintf(want, sizeof want, "%2d:", i);
            for (int k = 0; k < nQ; k++)
                n += snprintf(want + n, sizeof want - n, "  %12g", k <= i ? car.A[i][k] : 0.0);
            snprintf(want + n, sizeof want - n, "  %12g = %12g\n", q[i], car.B[i]);
            EXPECT_EQ(lines[1 + i], want);
            // The row holds i + 1 matrix values, then zeros, then qpp = B.
            std::istringstream in(lines[1 + i].substr(3));
            std::vector<double> v(nQ);
            for (double &x : v) in >> x;
            std::string eq;
            double qv, bv;
            in >> qv >> eq >> bv;
            EXPECT_EQ(eq, "=");
            for (int k = i + 1; k < nQ; k++) EXPECT_EQ(v[k], 0.0);
        }
        // In the last row the couplings between wheel travels print as 0.
        EXPECT_NE(lines[10].find("  " + std::string(11, ' ') + "0  " + std::string(11, ' ') +
                                 "0  " + std::string(11, ' ') + "0  "),
                  std::string::npos);
    }
}

} // namespace

// ---- a further description on the same kernel: a chain of guided frames ----

namespace chain {

// A body that turns and slides in a chain (frame 2 on frame 1 on Fr1, as a cab on a tilting
// mount), a body fixed to the chain's end off its origin, and a carrier on Fr1. The guided
// frames take their inputs from the spare wheel-suspension records 4, 5 and 7; unused members
// of records 5 and 6 hold the bodies' offsets and a load's point.
constexpr tMVFrame guided(int parent, int iq, int slot)
{
    tSuspMod &s = car.SuspMod[slot];
    return {.kind = MV_FrameGuided,
            .parent = parent,
            .iq = iq,
            .out = &s.C,
            .outMask = MV_OutAll,
            .pos = s.CoM_Design_1,
            .dpos = s.dCoM_1,
            .M = s.Tr2Fr1,
            .dp_dq = s.dCoM_dq0_1,
            .w_q = s.dOmega_dq0_1,
            .c = s.c_1,
            .d = s.d_1,
            .qp = &s.q0p,
            .qpp = &s.q0pp};
}

constexpr auto Desc = mv_Finish(tMVDesc<9, 5, 5, 3, 3>{
    .frame = {{.kind = MV_FrameBase, .parent = -1, .out = &car.Fr1, .outMask = MV_OutRot},
              guided(0, 6, 4),
              guided(1, 7, 5),
              {.kind = MV_FrameFixed,
               .parent = 2,
               .out = &car.SuspMod[6].C,
               .outMask = MV_OutAll,
               .pos = car.SuspMod[6].CoM_Design_1},
              guided(0, 8, 7)},
    .body = {{0, &car.BdyA.Bdy, car.BdyA.pos_Eq, nullptr},
             {1, &car.SuspMod[4].Carrier, nullptr, nullptr},
             {2, &car.SuspMod[5].Carrier, car.SuspMod[5].vSteer_1, nullptr},
             {3, &car.SuspMod[6].Carrier, car.SuspMod[6].dCoM_1, nullptr},
             {4, &car.SuspMod[7].Carrier, nullptr, nullptr}},
    .wrench = {{3, MV_AxesFrame, 1, car.SuspMod[6].Frc2C_2, car.SuspMod[6].Trq2C_2,
                car.SuspMod[6].aSteer_1, nullptr},
               {2, MV_AxesFr0, 1, car.SuspMod[5].Frc2C_2, car.SuspMod[5].Trq2C_2, nullptr, nullptr},
               {0, MV_AxesFr0, -1, car.SuspMod[5].Frc2C_2, car.SuspMod[5].Trq2C_2, nullptr,
                nullptr}},
    .genFrc = {{6, &car.SuspMod[4].GenFrc0},
               {7, &car.SuspMod[5].GenFrc0},
               {8, &car.SuspMod[7].GenFrc0}},
    .topo = {}});

tMVWork<9, 5> work;

void kin()
{
    mv_Kin<Desc>(work);
}
void dyn()
{
    mv_Dyn<Desc>(work);
}

// Bodies of the chain with the frame records they move with and their offsets (frame axes).
struct BodyOn {
    const tBdy *bdy;
    const tFrameMotion *fr;
    const double *pos;
};
const BodyOn bodies[] = {{&car.BdyA.Bdy, &car.Fr1, car.BdyA.pos_Eq},
                         {&car.SuspMod[4].Carrier, &car.SuspMod[4].C, nullptr},
                         {&car.SuspMod[5].Carrier, &car.SuspMod[5].C, car.SuspMod[5].vSteer_1},
                         {&car.SuspMod[6].Carrier, &car.SuspMod[6].C, car.SuspMod[6].dCoM_1},
                         {&car.SuspMod[7].Carrier, &car.SuspMod[7].C, nullptr}};

const int slots[3] = {4, 5, 7}; // records of coordinates 6, 7, 8
const V3 axes[3] = {{0, 0.8, 0}, {0.1, 0.2, -0.3}, {0.4, -0.1, 0.2}};

void randomChain(unsigned seed)
{
    CarModel_Clear();
    Rng rng(seed);
    setBody(car.BdyA.Bdy, 900, 1, rng);
    put(car.BdyA.pos_Eq, rng.v(1));
    for (int slot : {4, 5, 6, 7}) {
        tSuspMod &s = car.SuspMod[slot];
        setBody(s.Carrier, rng.u(50, 300), 0.5, rng);
        put(s.CoM_Design_1, rng.v(1.5));
        put(s.dCoM_dq0_1, rng.v(1));
        s.q0 = rng.u(-.1, .1);
        s.q0p = rng.u(-1, 1);
    }
    put(car.SuspMod[5].vSteer_1, rng.v(0.5)); // body offset on frame 2
    put(car.SuspMod[6].dCoM_1, rng.v(0.5));   // body offset on the fixed frame
    for (int k = 0; k < 3; k++) guide(car.SuspMod[slots[k]], axes[k]);
    put(car.Fr1.t_0, rng.v(5));
    put(car.Fr1.r_zyx, V3{rng.u(-.3, .3), rng.u(-.3, .3), rng.u(-3, 3)});
    put(car.Fr1.v_0, rng.v(5));
    put(car.Fr1.rv_zyx, rng.v(1));
}

} // namespace chain

// Momentum rate minus weights and external loads, from the frames' accelerations.
TEST_F(CarMVTest, ChainOfGuidedFramesKeepsMomentumBalance)
{
    using namespace chain;
    for (unsigned seed = 1; seed <= 5; seed++) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        randomChain(seed);
        // A load pair between the chain's middle and Fr1 (both signs, each at its frame's
        // origin) and a load on the fixed frame.
        put(car.SuspMod[5].Frc2C_2, V3{100, -200, 300});
        put(car.SuspMod[5].Trq2C_2, V3{-40, 10, 70});
        put(car.SuspMod[6].Frc2C_2, V3{-50, 80, 20});
        put(car.SuspMod[6].Trq2C_2, V3{5, -6, 7});
        put(car.SuspMod[6].aSteer_1, V3{0.2, 0.1, -0.3}); // point of that load
        for (int k = 0; k < 3; k++) car.SuspMod[slots[k]].GenFrc0 = 50.0 * (k - 1);
        kin();
        dyn();
        // Structure: coordinate 8 moves a frame outside the chain of 6 and 7.
        EXPECT_EQ(car.A[8][6], 0.0);
        EXPECT_EQ(car.A[8][7], 0.0);
        EXPECT_NE(car.A[7][6], 0.0);
        EXPECT_TRUE(positiveDefinite(9));

        V3 dP{0, 0, 0}, dL{0, 0, 0};
        for (const BodyOn &b : bodies) {
            const M3 R = m3(b.fr->Tr2Fr0);
            const V3 s = b.pos ? mul(R, v3(b.pos)) : V3{0, 0, 0};
            const V3 w = v3(b.fr->omega_0), al = v3(b.fr->alpha_0);
            const V3 a = v3(b.fr->a_0) + cross(al, s) + cross(w, cross(w, s));
            const M3 I = inertia0(*b.bdy, R);
            const V3 f = b.bdy->mass * a - V3{0, 0, b.bdy->weight};
            dP = dP + f;
            dL = dL + cross(v3(b.fr->t_0) + s, f) + mul(I, al) + cross(w, mul(I, w));
        }
        // The external load on the fixed frame, at its point.
        const tFrameMotion &F3 = car.SuspMod[6].C;
        const M3 R3 = m3(F3.Tr2Fr0);
        const V3 f3 = mul(R3, v3(car.SuspMod[6].Frc2C_2));
        const V3 x3 = v3(F3.t_0) + mul(R3, v3(car.SuspMod[6].aSteer_1));
        dP = dP - f3;
        dL = dL - cross(x3, f3) - mul(R3, v3(car.SuspMod[6].Trq2C_2));
        // The pair between frame 2 and Fr1 acts at the two origins: its moment remains.
        const V3 f2 = v3(car.SuspMod[5].Frc2C_2);
        dL = dL - cross(v3(car.SuspMod[5].C.t_0) - v3(car.Fr1.t_0), f2);
        for (int k = 0; k < 3; k++) {
            EXPECT_NEAR(dP[k], 0.0, 1e-8) << k;
            EXPECT_NEAR(dL[k], 0.0, 1e-7) << k;
        }
    }
}

TEST_F(CarMVTest, ChainOfGuidedFramesAccelerationsAreDerivatives)
{
    using namespace chain;
    randomChain(3);
    kin();
    dyn();
    const tCarModel c0 = car;
    const double h = 1e-6;
    V3 v[2][4], w[2][5];
    for (int side = 0; side < 2; side++) {
        const double dt = side ? h : -h;
        for (int k = 0; k < 3; k++) {
            car.Fr1.t_0[k] = c0.Fr1.t_0[k] + c0.Fr1.v_0[k] * dt + 0.5 * c0.Fr1.a_0[k] * dt * dt;
            car.Fr1.v_0[k] = c0.Fr1.v_0[k] + c0.Fr1.a_0[k] * dt;
            car.Fr1.r_zyx[k] =
                c0.Fr1.r_zyx[k] + c0.Fr1.rv_zyx[k] * dt + 0.5 * c0.Fr1.ra_zyx[k] * dt * dt;
            car.Fr1.rv_zyx[k] = c0.Fr1.rv_zyx[k] + c0.Fr1.ra_zyx[k] * dt;
        }
        for (int k = 0; k < 3; k++) {
            tSuspMod &s = car.SuspMod[slots[k]];
            const tSuspMod &s0 = c0.SuspMod[slots[k]];
            s.q0 = s0.q0 + s0.q0p * dt + 0.5 * s0.q0pp * dt * dt;
            s.q0p = s0.q0p + s0.q0pp * dt;
            guide(s, axes[k]);
        }
        kin();
        w[side][0] = v3(car.Fr1.omega_0);
        for (int i = 0; i < 4; i++) {
            v[side][i] = v3(car.SuspMod[4 + i].C.v_0);
            w[side][1 + i] = v3(car.SuspMod[4 + i].C.omega_0);
        }
    }
    for (int k = 0; k < 3; k++) {
        EXPECT_NEAR(c0.Fr1.alpha_0[k], (w[1][0][k] - w[0][0][k]) / (2 * h), 1e-6);
        for (int i = 0; i < 4; i++) {
            EXPECT_NEAR(c0.SuspMod[4 + i].C.a_0[k], (v[1][i][k] - v[0][i][k]) / (2 * h), 1e-5)
                << "frame " << 1 + i;
            EXPECT_NEAR(c0.SuspMod[4 + i].C.alpha_0[k], (w[1][1 + i][k] - w[0][1 + i][k]) / (2 * h),
                        1e-6)
                << "frame " << 1 + i;
        }
    }
}

// ---- the base frame's bodies in the equations ----

namespace composite {

// The variant Car's description with work records of the test's own: one used from cycle to
// cycle, one made anew for each comparison.
constexpr auto Desc = MV_CarDesc;
using Work = tMVWorkOf<Desc>;

Work kept, fresh;

// The bits of everything the dynamics writes: the accelerations, A's lower triangle and B.
std::vector<uint64_t> cycle(Work &w)
{
    mv_Kin<Desc>(w);
    mv_Dyn<Desc>(w);
    std::vector<uint64_t> out;
    for (double q : qpp()) out.push_back(std::bit_cast<uint64_t>(q));
    for (int i = 0; i < nQ; i++) {
        for (int j = 0; j <= i; j++) out.push_back(std::bit_cast<uint64_t>(car.A[i][j]));
        out.push_back(std::bit_cast<uint64_t>(car.B[i]));
    }
    return out;
}

} // namespace composite

// Every input of the base frame's bodies (masses, weights, inertias, their places and the joint
// point part B's places are taken from) enters the equations of the cycle it changes in, and a
// work record carries nothing from one cycle to the next: the same inputs give the same bits as
// a fresh record.
TEST_F(CarMVTest, EveryInputOfTheBaseBodiesEntersTheCycle)
{
    using namespace composite;
    struct Case {
        const char *what;
        double *input; // null: nothing changes
        bool matters;  // the accelerations change with it
    };
    const Case cases[] = {
        {"nothing", nullptr, false},
        {"mass of part A", &car.BdyA.Bdy.mass, true},
        {"weight of the trim load on A", &car.TrimLoadA.Bdy.weight, true},
        {"inertia of part B, xx", &car.BdyB.Bdy.I[0][0], true},
        {"inertia of the vehicle load on B, zy", &car.VhclLoadB.Bdy.I[2][1], true},
        {"vehicle load on A, its place in its record", &car.VhclLoadA.Bdy.pos[2], true},
        {"trim load on B, its design place", &car.TrimLoadB.pos_Eq[0], true},
        {"part A, its design place", &car.BdyA.pos_Eq[1], true},
        // Part B's bodies are placed from the joint point and its frame sits there: on a rigid
        // body the two cancel, to rounding.
        {"joint point", &car.Flex.JointFr1Fr1B.pos[1], false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        randomCar(3, true, true);
        kept = {};
        const std::vector<uint64_t> first = cycle(kept);
        EXPECT_EQ(cycle(kept), first); // the same inputs: the same bits
        if (c.input != nullptr) *c.input += 0.25 * (1 + std::fabs(*c.input));
        const std::vector<uint64_t> changed = cycle(kept);
        fresh = {};
        EXPECT_EQ(changed, cycle(fresh));
        if (c.matters) {
            EXPECT_NE(changed, first);
        }
    }
}
