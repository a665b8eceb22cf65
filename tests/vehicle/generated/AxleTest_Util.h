// Checks and helpers the tests of the multibody axles' equations share, over any axle record
// that holds the solver system in `A` (row-major, N x N), `b` and the coordinate, rate and
// acceleration pointers `qPtr`, `qpPtr`, `qppPtr`: the system's log, a step that allocates
// nothing, the solve of a diagonal system and of the stored one, a non-finite load seen by the
// finiteness test, entry points that leave the record as
// it was, the state in and out of the record, the loads' generalised forces differentiated by
// the state, the stored mass matrix with its kinetic energy and the sub-step's state update.
#pragma once

#include "core/rt/Log.h"
#include "tests/common/AllocCount_TestUtil.h"
#include "tests/common/LogCatch_TestUtil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace axletest {

// The step allocates nothing (skipped where a sanitizer owns operator new).
template <class Step>
void expectStepAllocatesNothing(Step step)
{
    if (!testAllocCountingWorks()) GTEST_SKIP() << "allocations cannot be counted here";
    TestAllocs = 0;
    TestCountAllocs = true;
    step();
    TestCountAllocs = false;
    EXPECT_EQ(TestAllocs.load(), 0);
}

// What the axle's system log prints for `title`, leading tabs taken off.
template <class M>
std::vector<std::string> systemLog(void (*log)(const char *, const M *), const char *title, M *m)
{
    auto saved = LogOutputHook;
    LogCatch::start();
    log(title, m);
    std::vector<std::string> lines = LogCatch::take(LogKind_Info, false);
    LogOutputHook = saved;
    for (std::string &l : lines) l.erase(0, l.find_first_not_of('\t'));
    return lines;
}

// The log of the system: a title, then per coordinate the lower triangle of A, zeros for the
// upper one, qpp and b. Returns the lines for the caller's own checks.
template <int N, class M>
std::vector<std::string> expectSystemLog(void (*log)(const char *, const M *), const char *title,
                                         M *m)
{
    std::vector<std::string> lines = systemLog(log, title, m);
    EXPECT_EQ(lines.size(), static_cast<size_t>(N + 1));
    if (lines.size() != static_cast<size_t>(N + 1)) return lines;
    EXPECT_EQ(lines[0], title ? "susp: A * qpp = B:  " + std::string(title) + "\n"
                              : std::string("susp: A * qpp = B:  \n"));
    for (int i = 0; i < N; i++) {
        char want[1024];
        int n = snprintf(want, sizeof want, "%2d:", i);
        for (int k = 0; k < N; k++)
            n += snprintf(want + n, sizeof want - n, "  %12g", k <= i ? m->A[i * N + k] : 0.0);
        snprintf(want + n, sizeof want - n, "  %12g = %12g\n", *m->qppPtr[i], m->b[i]);
        EXPECT_EQ(lines[1 + i], want) << i;
    }
    return lines;
}

// A non-finite load on the right carrier: the first row of b stays finite while the
// acceleration `badCoord` does not, and the finiteness test says so; `whileBad` adds the
// caller's checks of that state. With the load finite again the test passes.
template <class M, class Step, class Finite, class Also>
void expectNonFiniteLoadSeen(M *m, Step step, Finite accelFinite, int badCoord, Also whileBad)
{
    m->Side[1].Frc2WC[0] = NAN;
    step();
    EXPECT_TRUE(std::isfinite(m->b[0]));
    EXPECT_FALSE(std::isfinite(*m->qppPtr[badCoord]));
    EXPECT_EQ(accelFinite(m), 0);
    whileBad();
    m->Side[1].Frc2WC[0] = 0;
    step();
    EXPECT_EQ(accelFinite(m), 1);
}

// A diagonal A (its upper triangle full of other values, which are never read) with random
// pivots and b: each acceleration `solve` gives is b times the reciprocal pivot, but those of the
// pivots in `divided` (the ones that end a side), which are divided: 49 * (1/49) is not 1 in
// doubles, 49 / 49 is.
template <int N, class Rec, class Solve>
void expectDiagonalSolve(Rec *m, Solve solve, std::initializer_list<int> divided, std::mt19937 &rng)
{
    std::uniform_real_distribution<double> u(0.5, 50);
    std::fill(std::begin(m->A), std::end(m->A), 0.0);
    for (int i = 0; i < N; i++)
        for (int j = i + 1; j < N; j++) m->A[i * N + j] = 7.0;
    for (int i = 0; i < N; i++) {
        m->A[i * N + i] = u(rng);
        m->b[i] = u(rng) - 25;
    }
    for (int k : divided) m->A[k * N + k] = m->b[k] = 49;
    ASSERT_NE(49 * (1 / 49.0), 1.0);
    solve(m);
    for (int i = 0; i < N; i++) {
        const double Aii = m->A[i * N + i];
        const bool div = std::find(divided.begin(), divided.end(), i) != divided.end();
        EXPECT_EQ(*m->qppPtr[i], div ? m->b[i] / Aii : m->b[i] * (1 / Aii)) << i;
    }
}

// The accelerations solve the stored system A qpp = b, A read as symmetric from its lower
// triangle, and b is not trivially small.
template <int N, class Rec>
void expectSolvesStoredSystem(const Rec *m)
{
    double scale = 0;
    for (int i = 0; i < N; i++) {
        double r = -m->b[i];
        for (int j = 0; j < N; j++)
            r += (j <= i ? m->A[i * N + j] : m->A[j * N + i]) * *m->qppPtr[j];
        scale = std::max(scale, std::fabs(m->b[i]));
        EXPECT_NEAR(r, 0.0, 1e-9 * (1 + std::fabs(m->b[i]))) << i;
    }
    EXPECT_GT(scale, 1.0);
}

// Undamped, the energy drifts, and less when the step is halved: `drift(dt)` runs a fresh axle
// at the step dt and gives its energy's drift, which is finite and not zero at the step dt and
// below `ratio` of that at dt / 2.
template <class Drift>
void expectDriftShrinksAsTheStepHalves(double dt, Drift drift, double ratio = 0.75)
{
    double d[2];
    for (int r = 0; r < 2; r++) {
        d[r] = drift(r == 0 ? dt : dt / 2);
        EXPECT_TRUE(std::isfinite(d[r]));
    }
    EXPECT_GT(d[0], 0.0);
    EXPECT_LT(d[1], ratio * d[0]) << d[0] << " " << d[1];
}

// The record's coordinates and rates set from, or copied to, q and qp.
template <class Rec>
void setState(Rec *m, const double *q, const double *qp)
{
    for (size_t i = 0; i < std::size(m->qPtr); i++) {
        *m->qPtr[i] = q[i];
        *m->qpPtr[i] = qp[i];
    }
}
template <class Rec>
void getState(const Rec *m, double *q, double *qp)
{
    for (size_t i = 0; i < std::size(m->qPtr); i++) {
        q[i] = *m->qPtr[i];
        qp[i] = *m->qpPtr[i];
    }
}

// dQ_i/dq_j (rate 0) or dQ_i/dqp_j (rate 1) of the loads' generalised forces elasticQ(m, Q) by
// central differences of 1e-6 at the record's state, which is restored.
template <int N, class Rec, class ElasticQ>
void elasticDifferences(Rec *m, int rate, double dQ[N][N], ElasticQ elasticQ)
{
    double q[N], qp[N];
    getState(m, q, qp);
    for (int j = 0; j < N; j++) {
        double Qm[N], Qp[N], *x = rate ? qp : q;
        const double h = 1e-6, xj = x[j];
        x[j] = xj - h;
        setState(m, q, qp);
        elasticQ(m, Qm);
        x[j] = xj + h;
        setState(m, q, qp);
        elasticQ(m, Qp);
        x[j] = xj;
        setState(m, q, qp);
        for (int i = 0; i < N; i++) dQ[i][j] = (Qp[i] - Qm[i]) / (2 * h);
    }
}

// The cells of A that step(m) writes, found over an A of NaN: their row-major indices, every one
// on or below the diagonal, nCells of them.
template <int N, class Rec, class Step>
std::vector<int> writtenCells(Rec *m, Step step, size_t nCells)
{
    for (double &x : m->A) x = std::nan("");
    step(m);
    std::vector<int> cells;
    for (int i = 0; i < N; i++)
        for (int j = 0; j < N; j++)
            if (!std::isnan(m->A[i * N + j])) {
                EXPECT_LE(j, i) << "written above the diagonal";
                cells.push_back(i * N + j);
            }
    EXPECT_EQ(cells.size(), nCells);
    return cells;
}

// At m's state every stored cell (on and below the diagonal) of K = JacQ_q and D = JacQ_qp is
// the central difference of elasticQ by the coordinates and the rates, within 2e-7 of the
// largest cell; a failure names the state.
template <int N, class Rec, class ElasticQ>
void expectJacobianIsTheLoadsDifferences(Rec *m, ElasticQ elasticQ, int state)
{
    for (int rate = 0; rate < 2; rate++) {
        const double *J = rate ? m->JacQ_qp : m->JacQ_q;
        double big = 0;
        for (int i = 0; i < N * N; i++) big = std::max(big, std::fabs(J[i]));
        double dQ[N][N];
        elasticDifferences<N>(m, rate, dQ, elasticQ);
        for (int j = 0; j < N; j++)
            for (int i = j; i < N; i++)
                EXPECT_NEAR(J[i * N + j], dQ[i][j], 2e-7 * big)
                    << (rate ? "D(" : "K(") << i << "," << j << ") state " << state;
    }
}

// A random state of the N coordinates: each coordinate qs times up to tSize where isTrans(i)
// (a translation), else up to rSize; each rate qps times up to 0.3 or 2.
template <int N, class Rec, class IsTrans>
void randomCoordinates(Rec *m, std::mt19937 &rng, double qs, double qps, IsTrans isTrans,
                       double tSize = 0.02, double rSize = 0.1)
{
    std::uniform_real_distribution<double> u(-1, 1);
    double q[N], qp[N];
    for (int i = 0; i < N; i++) {
        q[i] = qs * u(rng) * (isTrans(i) ? tSize : rSize);
        qp[i] = qps * u(rng) * (isTrans(i) ? 0.3 : 2.0);
    }
    setState(m, q, qp);
}
// The rack's travel, qs times up to 1 cm, and its speed, qps times up to 0.2 m/s, at random.
template <class Rec>
void randomRack(Rec *m, std::mt19937 &rng, double qs, double qps)
{
    std::uniform_real_distribution<double> u(-1, 1);
    m->StrRack.t_y = qs * 0.01 * u(rng);
    m->StrRack.v_y = qps * 0.2 * u(rng);
}

// M (full, symmetric, from A's lower triangle) and Q (b) of the system the last step stored.
template <int N, class Rec>
void storedSystem(const Rec *m, double M[N][N], double Q[N])
{
    for (int i = 0; i < N; i++) {
        Q[i] = m->b[i];
        for (int j = 0; j <= i; j++) M[i][j] = M[j][i] = m->A[i * N + j];
    }
}

// Kinetic energy 1/2 qp' M qp of the rates qp, or of the record's rates.
template <int N>
double kineticEnergy(const double qp[N], const double M[N][N])
{
    double T = 0;
    for (int i = 0; i < N; i++)
        for (int j = 0; j < N; j++) T += 0.5 * qp[i] * M[i][j] * qp[j];
    return T;
}
template <int N, class Rec>
double kineticEnergy(const Rec *m, const double M[N][N])
{
    double qp[N];
    for (int i = 0; i < N; i++) qp[i] = *m->qpPtr[i];
    return kineticEnergy<N>(qp, M);
}

// The linear-implicit Euler update of coordinates and rates from the accelerations of the
// step just taken with the record's own implicitness `dano`.
template <int N, class Rec>
void advance(Rec *m, double dt)
{
    for (int i = 0; i < N; i++) {
        *m->qPtr[i] += dt * (*m->qpPtr[i] + m->dano * dt * *m->qppPtr[i]);
        *m->qpPtr[i] += dt * *m->qppPtr[i];
    }
}

// Two instances a and b stepped interleaved (both kinematics, then both dynamics) give a the
// accelerations that a copy c of a gets alone: no instance keeps its work where another one
// finds it.
template <int N, class Rec, class SetPointers, class Kin, class Dyn>
void expectInstancesApart(Rec *a, Rec *b, Rec *c, SetPointers setPointers, Kin kin, Dyn dyn)
{
    *c = *a;
    setPointers(c);
    kin(c);
    dyn(c);
    kin(a);
    kin(b);
    dyn(a);
    dyn(b);
    for (int i = 0; i < N; i++) EXPECT_EQ(*a->qppPtr[i], *c->qppPtr[i]) << i;
}

// `calls` leaves every byte of the record as it was.
template <class M, class Calls>
void expectRecordUnchanged(const M *m, Calls calls)
{
    std::vector<unsigned char> before(sizeof *m);
    std::memcpy(before.data(), m, sizeof *m);
    calls();
    EXPECT_EQ(std::memcmp(before.data(), m, sizeof *m), 0);
}

} // namespace axletest
