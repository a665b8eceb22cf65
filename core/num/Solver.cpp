// Equation solvers: Gauss-Jordan inversion with complete pivoting, the damped Newton solver with
// line search, escalating Jacobian rebuilds and a last coordinate search, and the scalar Newton
// iteration. Everything works in the caller's arrays; nothing is allocated or logged.
#include "core/num/Solver.h"

#include <cmath>
#include <utility>

namespace {

constexpr int RefalMaxIter = 1000;    // iterations of the damped Newton solver
constexpr int RefalRebuildEvery = 20; // iterations between regular Jacobian rebuilds
constexpr int RefalMaxTrials = 8;     // line-search trials, halving the step each time
constexpr int RefalInvAttempts = 10;  // Jacobian builds with growing perturbation
constexpr int RefalMaxSweeps = 10;    // sweeps of the coordinate search
constexpr int RefalMaxCoordEvals = 1000;
constexpr double RefalTolMin = 1e-14;
constexpr double NewtonZero = 1e-9; // residual taken as zero, derivative too small to divide by

// sqrt(sum of squares) / n
double norm(const double *v, int n)
{
    double s = 0;
    for (int i = 0; i < n; i++) s += v[i] * v[i];
    return std::sqrt(s) / n;
}

int residualCode(double o)
{
    if (o < 1e-4) return M_REFAL_Res1e4;
    if (o < 1e-3) return M_REFAL_Res1e3;
    if (o < 1e-2) return M_REFAL_Res1e2;
    if (o < 1e-1) return M_REFAL_Res1e1;
    if (o < 1) return M_REFAL_Res1;
    return M_REFAL_ResLarge; // NaN too
}

// The damped Newton solver's state over the caller's work space.
struct Refal {
    int n;
    void (*fcn)(const double *x, double *f, void *user);
    void *user;
    double *x;    // current point (the caller's array)
    double *Jinv; // inverse Jacobian, n x n
    double *J;    // Jacobian, n x n, destroyed by the inversion
    double *f;    // residual at x
    double *fp;   // residual at a perturbed or trial point
    double *xp;   // perturbed point
    double *xb;   // base point of the current step
    double *dx;   // step
    int *perm;
    double g; // residual norm at x

    // Jacobian at x by forward differences, then its inverse. Component k is perturbed by the
    // last step's dx[k] when useStep and |dx[k]| >= R, else by -R. When nothing at all can be
    // inverted, R grows to sqrt(R) and the build is repeated. 0, or 1 when every build failed.
    int rebuild(double R, bool useStep)
    {
        for (int attempt = 0; attempt < RefalInvAttempts; attempt++) {
            for (int k = 0; k < n; k++) {
                const double h = useStep && std::fabs(dx[k]) >= R ? dx[k] : -R;
                for (int i = 0; i < n; i++) xp[i] = x[i];
                xp[k] += h;
                fcn(xp, fp, user);
                for (int i = 0; i < n; i++) J[i * n + k] = (fp[i] - f[i]) / h;
            }
            if (m_gaujor_inv2(n, J, Jinv, perm) != n) return 0;
            R = std::sqrt(R);
        }
        return 1;
    }

    // Probes each component by -V and +V from x, keeping every probe that lowers the residual
    // norm and probing that component again; V shrinks tenfold after a sweep with fewer than n
    // successes.
    void coordinateSearch(double V)
    {
        int evals = 0;
        for (int sweep = 0; sweep < RefalMaxSweeps && evals < RefalMaxCoordEvals; sweep++) {
            int nSuccess = 0;
            for (int k = 0; k < n && evals < RefalMaxCoordEvals; k++) {
                bool lowered = true;
                while (lowered && evals < RefalMaxCoordEvals) {
                    lowered = false;
                    for (double dir : {-1.0, 1.0}) {
                        if (evals >= RefalMaxCoordEvals) break;
                        const double xk = x[k];
                        x[k] = xk + dir * V;
                        fcn(x, fp, user);
                        evals++;
                        const double o = norm(fp, n);
                        if (o < g) {
                            g = o;
                            std::swap(f, fp);
                            nSuccess++;
                            lowered = true;
                            break;
                        }
                        x[k] = xk;
                    }
                }
            }
            if (nSuccess < n) V /= 10;
        }
    }
};

} // namespace

// ---- matrix inversion ----

int m_gaujor_inv2(int n, double *a, double *inv, int *perm)
{
    for (int i = 0; i < n; i++) {
        perm[i] = i;
        for (int k = 0; k < n; k++) inv[i * n + k] = i == k ? 1.0 : 0.0;
    }

    int left = 0;
    for (int j = 0; j < n; j++) {
        // Complete pivoting: the largest magnitude in the remaining block, first found on ties.
        int pr = j, pc = j;
        double best = -1;
        for (int r = j; r < n; r++)
            for (int c = j; c < n; c++)
                if (std::fabs(a[r * n + c]) > best) {
                    best = std::fabs(a[r * n + c]);
                    pr = r;
                    pc = c;
                }
        if (pr != j)
            for (int k = 0; k < n; k++) {
                std::swap(a[pr * n + k], a[j * n + k]);
                std::swap(inv[pr * n + k], inv[j * n + k]);
            }
        if (pc != j) {
            for (int r = 0; r < n; r++) std::swap(a[r * n + pc], a[r * n + j]);
            std::swap(perm[j], perm[pc]);
        }

        const double piv = a[j * n + j];
        if (!(std::fabs(piv) >= M_GAUJOR_PIVOT_MIN)) { // a NaN pivot is no pivot either
            left = n - j;
            break;
        }
        double *aj = a + j * n, *ij = inv + j * n;
        for (int k = 0; k < n; k++) {
            aj[k] /= piv;
            ij[k] /= piv;
        }
        for (int r = 0; r < n; r++) {
            if (r == j) continue;
            const double fct = a[r * n + j];
            if (fct == 0) continue;
            double *ar = a + r * n, *ir = inv + r * n;
            for (int k = j; k < n; k++) ar[k] -= fct * aj[k];
            for (int k = 0; k < n; k++) ir[k] -= fct * ij[k];
        }
    }

    // The column exchanges permuted the unknowns: row j of inv belongs to row perm[j].
    for (int j = 0; j < n; j++)
        while (perm[j] != j) {
            const int t = perm[j];
            for (int k = 0; k < n; k++) std::swap(inv[j * n + k], inv[t * n + k]);
            perm[j] = perm[t];
            perm[t] = t;
        }
    return left;
}

// ---- nonlinear systems ----

int m_refal(int n, void (*fcn)(const double *x, double *f, void *user), double *x, double *work,
            int *perm, void *user, double tol)
{
    if (n <= 0) return M_REFAL_Converged;
    if (!(tol >= RefalTolMin)) tol = RefalTolMin;
    const double e = std::sqrt(tol), e4 = std::sqrt(e), e8 = std::sqrt(e4);

    const int nn = n * n;
    Refal s;
    s.n = n;
    s.fcn = fcn;
    s.user = user;
    s.x = x;
    s.Jinv = work;
    s.J = work + nn;
    s.f = work + 2 * nn;
    s.fp = s.f + n;
    s.xp = s.f + 2 * n;
    s.xb = s.f + 3 * n;
    s.dx = s.f + 4 * n;
    s.perm = perm;
    for (int i = 0; i < n; i++) s.dx[i] = 0;

    fcn(x, s.f, user);
    s.g = norm(s.f, n);
    if (s.g <= e) return M_REFAL_Converged;

    bool rebuildDue = true; // regular rebuild: perturbations from the last step
    double forcedR = 0;     // > 0: rebuild from the base point, every perturbation -forcedR
    int sinceRebuild = 0;
    int nFail = 0; // failed line searches since the last successful step
    for (int iter = 0; iter < RefalMaxIter; iter++) {
        if (rebuildDue || forcedR > 0 || sinceRebuild >= RefalRebuildEvery) {
            if (s.rebuild(forcedR > 0 ? forcedR : e, forcedR <= 0)) return M_REFAL_NoInverse;
            rebuildDue = false;
            forcedR = 0;
            sinceRebuild = 0;
        }
        sinceRebuild++;

        // Newton step dx = J^-1 f from the base point.
        for (int i = 0; i < n; i++) {
            double sum = 0;
            for (int k = 0; k < n; k++) sum += s.Jinv[i * n + k] * s.f[k];
            s.dx[i] = sum;
            s.xb[i] = x[i];
        }
        double h = norm(s.dx, n);

        bool improved = false;
        for (int trial = 0; trial < RefalMaxTrials; trial++) {
            for (int i = 0; i < n; i++) x[i] = s.xb[i] - s.dx[i];
            fcn(x, s.fp, user);
            const double o = norm(s.fp, n);
            if (o < s.g) {
                std::swap(s.f, s.fp);
                s.g = o;
                if (o < e) return M_REFAL_Converged;
                // A full step too small to move x much ends the solve, but it proves nothing
                // about the residual: a stale Jacobian across a kink or a jump makes the Newton
                // step vanish far from any root. Only the residual says whether x is a root.
                if (trial == 0 && h * o <= tol) return residualCode(o);
                improved = true;
                break;
            }
            for (int i = 0; i < n; i++) s.dx[i] *= 0.5;
            h = norm(s.dx, n);
        }
        if (improved) {
            nFail = 0;
            continue;
        }

        // No trial improved: back to the base point, whose residual is still in f, and
        // escalate: rebuilds with growing perturbation, then the coordinate search.
        for (int i = 0; i < n; i++) x[i] = s.xb[i];
        nFail++;
        if (nFail == 1)
            forcedR = e;
        else if (nFail == 2)
            forcedR = e4;
        else if (nFail == 3)
            forcedR = e8;
        else {
            s.coordinateSearch(e);
            break;
        }
    }
    // The code describes the point left in x.
    return s.g < e ? M_REFAL_Converged : residualCode(s.g);
}

// ---- scalar Newton iteration ----

int NewtonEval(const double *settings, double (*f)(void *user), double (*df)(void *user),
               void *user, double *x, int (*accept)(double *x))
{
    const double tolF = settings[NewtonSet_TolF];
    const double tolStep = settings[NewtonSet_TolStep];
    const double maxIter = settings[NewtonSet_MaxIter];

    double v = 0; // no iteration at all counts as a zero residual
    for (long long i = 0; i < maxIter; i++) {
        v = f(user);
        const double d = df(user);
        if (std::fabs(v) < NewtonZero) break;
        if (!std::isfinite(v) || !std::isfinite(d) || std::fabs(d) < NewtonZero) return -1;
        const double step = v / d;
        *x -= step;
        if (std::fabs(step) < tolStep && std::fabs(v) < tolF) break;
    }
    if (std::fabs(v) > tolF) return -1;
    if (accept != nullptr) return accept(x) ? 0 : -1;
    return 0;
}

int m_HeldForces(int n, const double *a, int stride, const double *b, const bool *held,
                 double *force)
{
    if (n > M_HELD_NMAX) return -1;
    auto A = [a, stride](int i, int j) { return i >= j ? a[i * stride + j] : a[j * stride + i]; };
    int idx[M_HELD_NMAX], m = 0, nHeld = 0;
    for (int i = 0; i < n; i++)
        if (held[i])
            nHeld++;
        else
            idx[m++] = i;
    if (nHeld == 0) return 0;
    // the free part's motion: every principal part of a positive definite matrix is one
    double L[M_HELD_NMAX][M_HELD_NMAX], x[M_HELD_NMAX];
    for (int i = 0; i < m; i++) {
        for (int j = 0; j <= i; j++) {
            double sum = A(idx[i], idx[j]);
            for (int k = 0; k < j; k++) sum -= L[i][k] * L[j][k];
            if (i == j) {
                if (!(sum > 0)) return -1;
                L[i][i] = std::sqrt(sum);
            } else {
                L[i][j] = sum / L[j][j];
            }
        }
    }
    for (int i = 0; i < m; i++) {
        double sum = b[idx[i]];
        for (int k = 0; k < i; k++) sum -= L[i][k] * x[k];
        x[i] = sum / L[i][i];
    }
    for (int i = m - 1; i >= 0; i--) {
        double sum = x[i];
        for (int k = i + 1; k < m; k++) sum -= L[k][i] * x[k];
        x[i] = sum / L[i][i];
    }
    // what holds each held coordinate at rest: its row of A times that motion, less its B
    for (int h = 0; h < n; h++) {
        if (!held[h]) continue;
        double sum = -b[h];
        for (int i = 0; i < m; i++) sum += A(h, idx[i]) * x[i];
        force[h] = sum;
    }
    return nHeld;
}
