// Helpers the tests of the body equations share: small vector algebra, rotations, random
// physical bodies and a random car, and a definiteness test of the stored mass matrix.
#pragma once

#include "tests/common/Cholesky_TestUtil.h"
#include "vehicle/records/CarModel.h"

#include <array>
#include <cmath>
#include <random>
#include <vector>

namespace mvtest {

using V3 = std::array<double, 3>;
using M3 = std::array<V3, 3>;

inline V3 v3(const double *p)
{
    return {p[0], p[1], p[2]};
}
inline V3 operator+(V3 a, V3 b)
{
    return {a[0] + b[0], a[1] + b[1], a[2] + b[2]};
}
inline V3 operator-(V3 a, V3 b)
{
    return {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
}
inline V3 operator*(double s, V3 a)
{
    return {s * a[0], s * a[1], s * a[2]};
}
inline V3 cross(V3 a, V3 b)
{
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
inline double dot(V3 a, V3 b)
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}
inline M3 m3(const double (*p)[3])
{
    return {v3(p[0]), v3(p[1]), v3(p[2])};
}
inline V3 mul(const M3 &M, V3 v)
{
    return {dot(M[0], v), dot(M[1], v), dot(M[2], v)};
}
inline M3 transp(const M3 &M)
{
    M3 T;
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++) T[i][j] = M[j][i];
    return T;
}
inline M3 mul(const M3 &A, const M3 &B)
{
    M3 C{};
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++)
            for (int k = 0; k < 3; k++) C[i][j] += A[i][k] * B[k][j];
    return C;
}
// Elementary rotations and their product Rz(yaw) Ry(pitch) Rx(roll).
inline M3 rotX(double a)
{
    return {{{1, 0, 0}, {0, cos(a), -sin(a)}, {0, sin(a), cos(a)}}};
}
inline M3 rotY(double a)
{
    return {{{cos(a), 0, sin(a)}, {0, 1, 0}, {-sin(a), 0, cos(a)}}};
}
inline M3 rotZ(double a)
{
    return {{{cos(a), -sin(a), 0}, {sin(a), cos(a), 0}, {0, 0, 1}}};
}
inline M3 rotZYX(V3 r)
{
    return mul(rotZ(r[2]), mul(rotY(r[1]), rotX(r[0])));
}
// Inertia of a body turned into Fr0.
inline M3 inertia0(const tBdy &b, const M3 &R)
{
    return mul(R, mul(m3(b.I), transp(R)));
}

constexpr double g = BDY_GRAVITY;

struct Rng {
    std::mt19937 gen;
    explicit Rng(unsigned seed) : gen(seed) {}
    double u(double a, double b) { return std::uniform_real_distribution<double>(a, b)(gen); }
    V3 v(double a) { return {u(-a, a), u(-a, a), u(-a, a)}; }
};

inline void setBody(tBdy &b, double mass, double size, Rng &rng)
{
    b.mass = mass;
    b.weight = -g * mass;
    // L L^T with a positive diagonal: symmetric positive definite.
    double L[3][3] = {{rng.u(0.5, 1), 0, 0},
                      {rng.u(-.3, .3), rng.u(0.5, 1), 0},
                      {rng.u(-.3, .3), rng.u(-.3, .3), rng.u(0.5, 1)}};
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++) {
            double s = 0;
            for (int k = 0; k < 3; k++) s += L[i][k] * L[j][k];
            b.I[i][j] = mass * size * size * s;
        }
}

inline void put(double *dst, V3 v)
{
    for (int k = 0; k < 3; k++) dst[k] = v[k];
}

inline tCarBdy *const BodyFixed[6] = {&car.BdyA, &car.TrimLoadA, &car.VhclLoadA,
                                      &car.BdyB, &car.TrimLoadB, &car.VhclLoadB};

// The centre of mass the equations use for body k of BodyFixed, Fr1.
inline V3 bodyPos(int k)
{
    return k % 3 == 2 ? v3(BodyFixed[k]->Bdy.pos) : v3(BodyFixed[k]->pos_Eq);
}

// A physical car of random geometry. moving: random rates, wheel-travel rates and
// velocity-product terms; steering: also a prescribed carrier motion at every corner.
inline void randomCar(unsigned seed, bool moving, bool steering = false)
{
    CarModel_Clear();
    Rng rng(seed);
    car.dt = 0.001;
    const double masses[6] = {rng.u(300, 700), rng.u(10, 80), rng.u(5, 100),
                              rng.u(300, 700), rng.u(10, 80), rng.u(5, 100)};
    for (int k = 0; k < 6; k++) {
        setBody(BodyFixed[k]->Bdy, masses[k], rng.u(0.3, 1.2), rng);
        put(BodyFixed[k]->pos_Eq, V3{rng.u(-2, 2), rng.u(-.5, .5), rng.u(0, 1)});
        put(BodyFixed[k]->Bdy.pos, V3{rng.u(-2, 2), rng.u(-.5, .5), rng.u(0, 1)});
    }
    put(car.Flex.JointFr1Fr1B.pos, V3{rng.u(-1.5, 0), rng.u(-.1, .1), rng.u(0, .5)});
    for (int i = 0; i < 4; i++) {
        tSuspMod &s = car.SuspMod[i];
        s.iTire = i;
        put(s.CoM_Design_1, V3{i < 2 ? 1.3 : -1.4, i % 2 ? -0.8 : 0.8, 0.3} + rng.v(0.1));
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
        if (steering) {
            put(s.vSteer_1, rng.v(0.3));
            put(s.omegaSteer_1, V3{0, 0, rng.u(-1, 1)} + rng.v(0.1));
            put(s.aSteer_1, rng.v(1));
            put(s.alphaSteer_1, rng.v(3));
        }
    }
    put(car.Fr1.t_0, rng.v(50));
    put(car.Fr1.r_zyx, V3{rng.u(-.3, .3), rng.u(-.3, .3), rng.u(-3, 3)});
    if (moving) {
        put(car.Fr1.v_0, rng.v(20));
        put(car.Fr1.rv_zyx, rng.v(1));
    }
}

// Symmetric A from the lower triangle, factorised by plain Cholesky: positive definite when
// every pivot is positive.
inline bool positiveDefinite(int n)
{
    return choleskytest::positiveDefinite(n, [](int i, int j) { return car.A[i][j]; });
}

} // namespace mvtest
