// Equation solvers on caller-supplied arrays: inversion of a dense square matrix by Gauss-Jordan
// elimination with complete pivoting, a damped Newton solver for nonlinear systems with a
// finite-difference Jacobian, and a scalar Newton iteration. They allocate and log nothing and
// report only through their results, so models may call them in the cycle.
#pragma once

// ---- matrix inversion ----

// Pivots of smaller magnitude (and pivots that are not numbers) count as zero.
#define M_GAUJOR_PIVOT_MIN 1e-14

// inv = a^-1 for the row-major n x n matrix a, which is destroyed; perm is work space for n
// ints. 0, or the number n - j of dimensions left when the pivot of step j was zero (the
// matrix is singular and inv incomplete).
int m_gaujor_inv2(int n, double *a, double *inv, int *perm);

// ---- coordinates held at rest ----

// Largest system m_HeldForces takes.
#define M_HELD_NMAX 64

// For the symmetric positive definite system A qpp = B of n coordinates (the lower triangle of A
// in a, row i at a + i * stride), of which those with held[i] are held at rest: the generalised
// force each held coordinate needs in addition to its B so that it does not accelerate while the
// others move as the system without the held rows and columns gives them (solved by Cholesky).
// force[i] is set for the held i, the others are left. The number of held coordinates; -1 when
// that part is not positive definite or n exceeds M_HELD_NMAX (force untouched).
int m_HeldForces(int n, const double *a, int stride, const double *b, const bool *held,
                 double *force);

// ---- nonlinear systems ----

// Doubles of work space that m_refal needs for n unknowns: inverse Jacobian, Jacobian, residual,
// perturbed residual, perturbed point, base point, step.
#define M_REFAL_WORK_SIZE(n) (2 * (n) * (n) + 5 * (n))

// Results of m_refal besides 0 (converged): the Jacobian could not be inverted, or the class of
// the residual norm (sqrt of the sum of squares, divided by n) that was reached.
enum {
    M_REFAL_Converged = 0,
    M_REFAL_NoInverse = 1,
    M_REFAL_Res1e4 = -5, // below 1e-4
    M_REFAL_Res1e3 = -4, // below 1e-3
    M_REFAL_Res1e2 = -3, // below 0.01
    M_REFAL_Res1e1 = -2, // below 0.1
    M_REFAL_Res1 = -1,   // below 1
    M_REFAL_ResLarge = 3 // 1 or more
};

// Solves fcn(x) = 0 for n unknowns from the start point in x, which receives the solution (or
// the last accepted point). fcn writes the n residuals at x into f. work holds
// M_REFAL_WORK_SIZE(n) doubles, perm n ints. tol is the convergence tolerance (at least 1e-14);
// the residual norm must fall below sqrt(tol). A full Newton step so small that its norm times
// the residual norm is at most tol ends the solve too, but with 0 only when the residual is
// below sqrt(tol), else with the class of the residual reached.
int m_refal(int n, void (*fcn)(const double *x, double *f, void *user), double *x, double *work,
            int *perm, void *user, double tol);

// ---- scalar Newton iteration ----

// Indices of the settings array of NewtonEval.
enum {
    NewtonSet_TolF = 0,    // residual tolerance
    NewtonSet_TolStep = 1, // step tolerance
    NewtonSet_MaxIter = 2, // iteration limit (stored as a double)
    NewtonSet_Count = 3
};

// Newton iteration on *x: f and df evaluate the function and its derivative at the current *x,
// which they reach through user. 0 converged (and accepted by accept, when given), -1 failure
// (derivative zero or not a number, residual above tolF, or refused by accept).
int NewtonEval(const double *settings, double (*f)(void *user), double (*df)(void *user),
               void *user, double *x, int (*accept)(double *x));
