// Tests of the equation solvers: inverses that multiply back to the identity whatever pivoting
// they need, singular matrices reported without a division by zero (trapped as a signal), the
// damped Newton solver on known roots (chord iterates in closed form), on systems without root
// (one whose step vanishes far from any), on a flat one; the scalar Newton iteration's failures.
#include "core/num/Solver.h"

#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

namespace {

using Mat = std::vector<double>;

// a * b for n x n row-major matrices.
Mat mul(const Mat &a, const Mat &b, int n)
{
    Mat c(n * n, 0.0);
    for (int i = 0; i < n; i++)
        for (int k = 0; k < n; k++)
            for (int j = 0; j < n; j++) c[i * n + j] += a[i * n + k] * b[k * n + j];
    return c;
}

// Inverts a copy of a; the result code and the inverse.
int invert(const Mat &a, int n, Mat &inv)
{
    Mat work = a;
    inv.assign(n * n, NAN);
    std::vector<int> perm(n);
    return m_gaujor_inv2(n, work.data(), inv.data(), perm.data());
}

// Traps a division by zero as SIGFPE while it lives.
struct TrapDivByZero {
    TrapDivByZero()
    {
        feclearexcept(FE_ALL_EXCEPT);
        feenableexcept(FE_DIVBYZERO);
    }
    ~TrapDivByZero() { fedisableexcept(FE_DIVBYZERO); }
};

// ---- systems for m_refal ----

struct Sys {
    int calls = 0;
    void (*f)(const double *x, double *r);
};

void sysCall(const double *x, double *r, void *user)
{
    Sys *s = (Sys *)user;
    s->calls++;
    s->f(x, r);
}

// Runs m_refal on a system of n unknowns from x.
int refal(Sys &s, int n, double *x, double tol = 1e-12)
{
    std::vector<double> work(M_REFAL_WORK_SIZE(n));
    std::vector<int> perm(n);
    return m_refal(n, sysCall, x, work.data(), perm.data(), &s, tol);
}

// ---- functions for NewtonEval: the current value lives in the record ----

struct Scalar {
    double x;
    double c;
};

double sqF(void *u)
{
    Scalar *s = (Scalar *)u;
    return s->x * s->x - s->c;
}

double sqDf(void *u)
{
    return 2 * ((Scalar *)u)->x;
}

double nanF(void *)
{
    return NAN;
}

int acceptPositive(double *x)
{
    return *x > 0;
}

} // namespace

// ---- matrix inversion ----

TEST(Solver, InverseMultipliesBackToIdentity)
{
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> u(-1, 1);
    std::vector<std::pair<int, Mat>> cases = {
        {2, {0, 1, 1, 0}},                      // needs pivoting
        {3, {1e-9, 2, 0, 3, 1e-9, 1, 0, 1, 4}}, // tiny diagonal, pivots off it
        {3, {2, 0, 0, 0, 0, 3, 0, 5, 0}},       // permutation times diagonal
    };
    for (int n : {1, 4, 7, 12}) {
        Mat a(n * n);
        for (double &v : a) v = u(rng);
        for (int i = 0; i < n; i++) a[i * n + i] += 2; // well conditioned
        cases.push_back({n, a});
    }
    for (auto &[n, a] : cases) {
        Mat inv;
        ASSERT_EQ(invert(a, n, inv), 0) << n;
        Mat id = mul(a, inv, n);
        for (int i = 0; i < n; i++)
            for (int j = 0; j < n; j++) EXPECT_NEAR(id[i * n + j], i == j, 1e-12) << n;
    }
    Mat inv;
    invert({0, 1, 1, 0}, 2, inv);
    EXPECT_EQ(inv, (Mat{0, 1, 1, 0}));
}

TEST(Solver, SingularMatrixIsReportedNotDividedByZero)
{
    struct {
        int n;
        Mat a;
        int left; // dimensions left at the zero pivot
    } cases[] = {
        {3, {1, 2, 3, 0, 0, 0, 4, 5, 6}, 1}, // zero row
        {3, {1, 2, 3, 2, 4, 6, 3, 6, 9}, 2}, // rank 1
        {3, {0, 0, 0, 0, 0, 0, 0, 0, 0}, 3}, // nothing invertible
        {2, {1, 1, 1, 1 + 1e-16}, 1},        // singular in floating point
        {2, {1e-15, 0, 0, 1e-15}, 2},        // below the pivot threshold
    };
    TrapDivByZero trap;
    for (auto &c : cases) {
        Mat inv;
        EXPECT_EQ(invert(c.a, c.n, inv), c.left) << c.n << " " << c.a[0];
    }
    // A pivot that is not a number is no pivot either: no NaN inverse reported as success.
    Mat inv;
    EXPECT_GT(invert({NAN, NAN, NAN, NAN}, 2, inv), 0);
}

// ---- damped Newton solver ----

TEST(Solver, RefalFindsKnownRoots)
{
    // Circle and diagonal: root (sqrt 2, sqrt 2) from (1, 0.5).
    Sys circle{0, [](const double *x, double *r) {
                   r[0] = x[0] * x[0] + x[1] * x[1] - 4;
                   r[1] = x[0] - x[1];
               }};
    double x2[2] = {1, 0.5};
    EXPECT_EQ(refal(circle, 2, x2), 0);
    EXPECT_NEAR(x2[0], std::sqrt(2.0), 1e-5);
    EXPECT_NEAR(x2[1], std::sqrt(2.0), 1e-5);

    // Rosenbrock's system from its classic start: root (1, 1).
    Sys rosen{0, [](const double *x, double *r) {
                  r[0] = 10 * (x[1] - x[0] * x[0]);
                  r[1] = 1 - x[0];
              }};
    double xr[2] = {-1.2, 1};
    EXPECT_EQ(refal(rosen, 2, xr), 0);
    EXPECT_NEAR(xr[0], 1, 1e-5);
    EXPECT_NEAR(xr[1], 1, 1e-5);

    // Three coupled equations with the root (1, 2, 3).
    Sys three{0, [](const double *x, double *r) {
                  r[0] = x[0] + x[1] + x[2] - 6;
                  r[1] = x[0] * x[1] * x[2] - 6;
                  r[2] = x[0] * x[0] + x[1] - x[2];
              }};
    double x3[3] = {1.3, 1.7, 3.2};
    EXPECT_EQ(refal(three, 3, x3), 0);
    EXPECT_NEAR(x3[0], 1, 1e-5);
    EXPECT_NEAR(x3[1], 2, 1e-5);
    EXPECT_NEAR(x3[2], 3, 1e-5);
}

TEST(Solver, RefalLinearSystemInOneStep)
{
    Sys lin{0, [](const double *x, double *r) {
                r[0] = 3 * x[0] + x[1] - x[2] - 4;
                r[1] = -x[0] + 2 * x[1] + x[2] - 1;
                r[2] = x[0] - x[1] + 4 * x[2] - 9;
            }};
    double x[3] = {10, -7, 3};
    EXPECT_EQ(refal(lin, 3, x, 1e-10), 0);
    EXPECT_EQ(lin.calls, 1 + 3 + 1); // start, Jacobian, one trial
    double r[3];
    lin.f(x, r);
    for (double v : r) EXPECT_NEAR(v, 0, 1e-8);
}

TEST(Solver, RefalStartPointAlreadySolved)
{
    Sys lin{0, [](const double *x, double *r) { r[0] = x[0] - 2; }};
    double x = 2 + 1e-9;
    EXPECT_EQ(refal(lin, 1, &x, 1e-12), 0); // residual 1e-9 <= sqrt(1e-12)
    EXPECT_EQ(lin.calls, 1);                // no Jacobian built
    EXPECT_EQ(x, 2 + 1e-9);
}

TEST(Solver, RefalWithoutRootReportsTheResidualReached)
{
    // x^2 + 1 = 0 has no root: the residual never falls below 1.
    Sys noRoot{0, [](const double *x, double *r) { r[0] = x[0] * x[0] + 1; }};
    double x = 1;
    EXPECT_EQ(refal(noRoot, 1, &x), M_REFAL_ResLarge);
    EXPECT_LT(noRoot.calls, 3000); // ends: bounded iterations and coordinate search
    double r;
    noRoot.f(&x, &r);
    EXPECT_LT(r, 1 + 1e-6); // left at the best point found, near x = 0

    // x^2 + c has the least residual c: the code gives its class.
    static double c;
    Sys shifted{0, [](const double *x, double *r) { r[0] = x[0] * x[0] + c; }};
    const struct {
        double c;
        int code;
    } cases[] = {{0.5, -1}, {0.05, -2}, {0.005, -3}, {0.0005, -4}, {0.00005, -5}};
    for (auto &k : cases) {
        c = k.c;
        double xs = 1;
        EXPECT_EQ(refal(shifted, 1, &xs, 1e-12), k.code) << k.c;
    }
}

TEST(Solver, RefalFlatSystemCannotInvert)
{
    Sys flat{0, [](const double *, double *r) {
                 r[0] = 1;
                 r[1] = -1;
             }};
    double x[2] = {0.5, 0.25};
    TrapDivByZero trap;
    EXPECT_EQ(refal(flat, 2, x), M_REFAL_NoInverse);
    EXPECT_EQ(flat.calls, 1 + 10 * 2); // start, then ten builds with growing perturbation
    EXPECT_EQ(x[0], 0.5);              // left at the start point
    EXPECT_EQ(x[1], 0.25);
}

// A residual without root whose finite-difference slope, taken across a steep wall, is huge:
// c + s e^x left of 0 (falling towards c > 0), c + s + K x right of it. From the wall the first
// step lands left of it; the stale slope then makes every further Newton step tiny while the
// residual stays near c. A vanishing step must not pass for convergence: the result follows
// the residual reached, so 0 only below sqrt(tol), and the tolerance edge decides.
TEST(Solver, RefalVanishingStepAwayFromRootIsNotConverged)
{
    const double tol = 1e-6, e = std::sqrt(tol);
    const double s = 1e-4, K = 1e13, x0 = 1e-5;
    static double c, sc, Kc;
    Sys wall{0, [](const double *x, double *r) {
                 r[0] = x[0] <= 0 ? c + sc * std::exp(x[0]) : c + sc + Kc * x[0];
             }};
    sc = s, Kc = K;
    const struct {
        double reached; // residual after the first step, the floor c plus s e^(x0 - e)
        int code;
    } cases[] = {{100, M_REFAL_ResLarge}, {0.5, M_REFAL_Res1}, {e * (1 + 1e-3), M_REFAL_Res1e2},
                 {e * (1 - 1e-3), M_REFAL_Converged}};
    for (auto &k : cases) {
        c = k.reached - s * std::exp(x0 - e);
        wall.calls = 0;
        double x = x0;
        EXPECT_EQ(refal(wall, 1, &x, tol), k.code) << k.reached;
        double r;
        wall.f(&x, &r);
        // Left of the wall, near where the first step went, with the residual the code names.
        EXPECT_NEAR(x, x0 - e, 1e-8) << k.reached;
        EXPECT_NEAR(r, k.reached, 1e-9 * k.reached) << k.reached;
        EXPECT_GT(r, c); // no root anywhere: never below the floor
        EXPECT_LT(wall.calls, 50) << k.reached; // ended at the vanishing step, not by the budget
    }
}

// A true root is still found through the same iterates. On x^2 - 2 from 1 the Jacobian built
// once, J0 = (f(1 - sqrt(tol)) - f(1)) / -sqrt(tol) = 2 - sqrt(tol), is kept (a chord
// iteration, fewer than 20 steps): each error shrinks by the closed-form factor
// 1 - (x + sqrt 2) / J0, and the solve ends converged at sqrt 2.
TEST(Solver, RefalChordIteratesOnTrueRoot)
{
    static std::vector<double> seen;
    seen.clear();
    Sys sq{0, [](const double *x, double *r) {
               seen.push_back(x[0]);
               r[0] = x[0] * x[0] - 2;
           }};
    const double tol = 1e-12, e = std::sqrt(tol), root = std::sqrt(2.0);
    double x = 1;
    EXPECT_EQ(refal(sq, 1, &x, tol), M_REFAL_Converged);
    EXPECT_NEAR(x, root, e);
    EXPECT_LT(std::fabs(x * x - 2), e);

    // Evaluations: the start, its perturbation, then one full step per iteration.
    ASSERT_GE(seen.size(), 4u);
    EXPECT_EQ(seen[0], 1);
    EXPECT_EQ(seen[1], 1 - e);
    const double J0 = 2 - e;
    double prev = seen[0];
    for (size_t k = 2; k < seen.size(); k++) {
        const double want = root + (prev - root) * (1 - (prev + root) / J0);
        // J0 itself is a difference quotient over sqrt(tol): good to about 1e-10.
        EXPECT_NEAR(seen[k], want, 1e-10 * std::fabs(prev * prev - 2) + 1e-15)
            << "iterate " << k - 1;
        prev = seen[k];
    }
    EXPECT_EQ(seen.back(), x);
    EXPECT_LT(seen.size(), 2u + 20u); // no rebuild of the Jacobian was needed
}

// ---- scalar Newton iteration ----

TEST(Solver, NewtonEvalConvergesAndFails)
{
    double set[NewtonSet_Count] = {1e-10, 1e-12, 50};
    Scalar s{1, 2};
    EXPECT_EQ(NewtonEval(set, sqF, sqDf, &s, &s.x, nullptr), 0);
    EXPECT_NEAR(s.x, std::sqrt(2.0), 1e-10);

    // The accept function has the last word.
    s = {-1, 2};
    EXPECT_EQ(NewtonEval(set, sqF, sqDf, &s, &s.x, acceptPositive), -1);
    EXPECT_NEAR(s.x, -std::sqrt(2.0), 1e-10);
    s = {1, 2};
    EXPECT_EQ(NewtonEval(set, sqF, sqDf, &s, &s.x, acceptPositive), 0);

    // Derivative zero: x^2 + 1 at 0.
    s = {0, -1};
    EXPECT_EQ(NewtonEval(set, sqF, sqDf, &s, &s.x, nullptr), -1);
    // A function value that is not a number.
    s = {1, 2};
    EXPECT_EQ(NewtonEval(set, nanF, sqDf, &s, &s.x, nullptr), -1);
    // Too few iterations to reach the tolerance.
    double few[NewtonSet_Count] = {1e-10, 1e-12, 2};
    s = {10, 2};
    EXPECT_EQ(NewtonEval(few, sqF, sqDf, &s, &s.x, nullptr), -1);

    // No iteration at all counts as a zero residual.
    double none[NewtonSet_Count] = {0, 0, 0};
    s = {10, 2};
    EXPECT_EQ(NewtonEval(none, sqF, sqDf, &s, &s.x, nullptr), 0);
    EXPECT_EQ(s.x, 10);
    none[NewtonSet_TolF] = -1;
    EXPECT_EQ(NewtonEval(none, sqF, sqDf, &s, &s.x, nullptr), -1);
}

// Held coordinates by hand: A = [[4, 1, 0], [1, 3, 1], [0, 1, 2]], B = (1, 2, 3), the middle one
// held. The others move as their own rows say without it, x0 = 1/4, x2 = 3/2; the middle one
// needs 1 * x0 + 1 * x2 - 2 = -1/4 more to stand still. Nothing held: 0; a part that is not
// positive definite: -1, force untouched.
TEST(Solver, HeldCoordinatesTakeTheForceThatHoldsThem)
{
    const double a[3][3] = {{4, 0, 0}, {1, 3, 0}, {0, 1, 2}}; // the lower triangle
    const double b[3] = {1, 2, 3};
    const bool held[3] = {false, true, false};
    double force[3] = {7, 7, 7};
    ASSERT_EQ(m_HeldForces(3, &a[0][0], 3, b, held, force), 1);
    EXPECT_DOUBLE_EQ(force[1], 0.25 + 1.5 - 2);
    EXPECT_EQ(force[0], 7);
    EXPECT_EQ(force[2], 7);
    const bool none[3] = {false, false, false};
    EXPECT_EQ(m_HeldForces(3, &a[0][0], 3, b, none, force), 0);
    const double bad[2][2] = {{-1, 0}, {0, 1}};
    const bool second[2] = {false, true};
    double f2[2] = {5, 5};
    EXPECT_EQ(m_HeldForces(2, &bad[0][0], 2, b, second, f2), -1);
    EXPECT_EQ(f2[1], 5);
}
