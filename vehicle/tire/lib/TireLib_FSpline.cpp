// Grid splines of the tire library: a cubic tensor-product spline per characteristic, held as
// node values with their mixed first derivatives and evaluated cell by cell as a cubic Hermite
// patch. Generation at data-set reading (allocates); evaluation allocates nothing and only reads.
#include "vehicle/tire/lib/TireLib_Meas.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

tFSpline *InitFSpline(int ndim, const int *gridsize)
{
    if (ndim < 1 || ndim > 3 || gridsize == nullptr) return nullptr;
    long nodes = 1;
    for (int k = 0; k < ndim; k++) {
        if (gridsize[k] < 2 || gridsize[k] > 100000) return nullptr;
        nodes *= gridsize[k];
        if (nodes > 10000000) return nullptr;
    }
    auto *s = static_cast<tFSpline *>(calloc(1, sizeof(tFSpline)));
    if (s == nullptr) return nullptr;
    s->ndim = ndim;
    s->nderiv = 1 << ndim;
    s->nnodes = (int)nodes;
    s->gridsize = static_cast<int *>(calloc(ndim, sizeof(int)));
    s->node_stride = static_cast<int *>(calloc(ndim, sizeof(int)));
    s->axis = static_cast<double **>(calloc(ndim, sizeof(double *)));
    s->coef = static_cast<float *>(calloc((size_t)nodes * s->nderiv, sizeof(float)));
    s->invStep = static_cast<double *>(calloc(ndim, sizeof(double)));
    bool ok = s->gridsize && s->node_stride && s->axis && s->coef && s->invStep;
    for (int k = 0; ok && k < ndim; k++) {
        s->gridsize[k] = gridsize[k];
        s->axis[k] = static_cast<double *>(calloc(gridsize[k], sizeof(double)));
        ok = s->axis[k] != nullptr;
    }
    if (!ok) {
        EndFSpline(s);
        return nullptr;
    }
    int stride = 1;
    for (int k = ndim - 1; k >= 0; k--) {
        s->node_stride[k] = stride;
        stride *= gridsize[k];
    }
    return s;
}

void EndFSpline(tFSpline *s)
{
    if (s == nullptr) return;
    if (s->axis != nullptr)
        for (int k = 0; k < s->ndim; k++) free(s->axis[k]);
    free(s->axis);
    free(s->gridsize);
    free(s->node_stride);
    free(s->coef);
    free(s->invStep);
    free(s);
}

namespace {

// Slopes of one line: F the values, x the coordinates (n >= 2), S out. End slopes: the one-sided
// difference moved halfway towards the three-point end derivative; interior: the clamped cubic
// spline (tridiagonal, Thomas algorithm; work arrays of n).
void lineSlopes(int n, const double *x, const double *F, double *S, double *c, double *d)
{
    if (n == 2) {
        S[0] = S[1] = (F[1] - F[0]) / (x[1] - x[0]);
        return;
    }
    const double h0 = x[1] - x[0], h1 = x[2] - x[1];
    const double g0 = x[n - 2] - x[n - 3], g1 = x[n - 1] - x[n - 2];
    S[0] = (F[1] - F[0]) * (1 / h0 + 0.5 / (h0 + h1)) - (F[2] - F[1]) * h0 / (2 * h1 * (h0 + h1));
    S[n - 1] = (F[n - 1] - F[n - 2]) * (1 / g1 + 0.5 / (g0 + g1)) -
               (F[n - 2] - F[n - 3]) * g1 / (2 * g0 * (g0 + g1));
    // Unknowns S_1 .. S_{n-2}: sub-diagonal a_i = 1/h_{i-1}, diagonal 2 (1/h_{i-1} + 1/h_i),
    // super-diagonal 1/h_i.
    const int m = n - 2;
    for (int r = 0; r < m; r++) {
        const int i = r + 1;
        const double hl = x[i] - x[i - 1], hr = x[i + 1] - x[i];
        const double a = 1 / hl, b = 2 * (1 / hl + 1 / hr), cc = 1 / hr;
        double rhs = 3 * ((F[i] - F[i - 1]) / (hl * hl) + (F[i + 1] - F[i]) / (hr * hr));
        if (r == 0) rhs -= a * S[0];
        if (r == m - 1) rhs -= cc * S[n - 1];
        const double den = r == 0 ? b : b - a * c[r - 1];
        c[r] = cc / den;
        d[r] = (rhs - (r == 0 ? 0.0 : a * d[r - 1])) / den;
    }
    for (int r = m - 1; r >= 0; r--) S[r + 1] = d[r] - (r == m - 1 ? 0.0 : c[r] * S[r + 2]);
}

} // namespace

int GenTp2FSpline(tFSpline *s)
{
    if (s == nullptr) return -1;
    const int d = s->ndim, nd = s->nderiv;
    for (int k = 0; k < d; k++)
        for (int i = 1; i < s->gridsize[k]; i++)
            if (!(s->axis[k][i] > s->axis[k][i - 1])) return -1;
    int nmax = 0;
    for (int k = 0; k < d; k++) {
        nmax = s->gridsize[k] > nmax ? s->gridsize[k] : nmax;
        // An equidistant axis finds its cell without a search.
        const int n = s->gridsize[k];
        const double *ax = s->axis[k], h = (ax[n - 1] - ax[0]) / (n - 1);
        bool equi = h > 0;
        for (int i = 1; equi && i < n; i++) equi = std::fabs(ax[i] - (ax[0] + i * h)) <= 1e-9 * (std::fabs(ax[i]) + h);
        s->invStep[k] = equi ? 1.0 / h : 0.0;
    }
    std::vector<double> F(nmax), S(nmax), c(nmax), w(nmax);
    // Pattern D (bit d-1-k for dimension k): the derivative along its highest dimension a of the
    // pattern without a, which comes earlier in this order.
    for (int D = 1; D < nd; D++) {
        int a = -1;
        for (int k = d - 1; k >= 0; k--)
            if (D >> (d - 1 - k) & 1) {
                a = k;
                break;
            }
        const int Dp = D & ~(1 << (d - 1 - a));
        const int n = s->gridsize[a], st = s->node_stride[a];
        for (int node = 0; node < s->nnodes; node++) {
            if ((node / st) % n != 0) continue; // first node of each line along a
            for (int i = 0; i < n; i++) F[i] = s->coef[(size_t)(node + i * st) * nd + Dp];
            lineSlopes(n, s->axis[a], F.data(), S.data(), c.data(), w.data());
            for (int i = 0; i < n; i++) s->coef[(size_t)(node + i * st) * nd + D] = (float)S[i];
        }
    }
    return 0;
}

void GetFSplinePoint(const double *point, const tFSpline *s, tFSplinePoint *p)
{
    const int d = s->ndim;
    int base = 0;
    for (int k = 0; k < d; k++) {
        const double *ax = s->axis[k];
        const int n = s->gridsize[k];
        const double x = point[k];
        int lo; // cell [lo, lo + 1] with ax[lo] <= x (the end cells extend beyond the grid)
        if (s->invStep[k] > 0.0) {
            const double u = (x - ax[0]) * s->invStep[k];
            lo = u <= 0.0 ? 0 : u >= n - 2 ? n - 2 : (int)u;
        } else {
            lo = 0;
            int hi = n - 1;
            while (hi - lo > 1) {
                const int mid = (lo + hi) / 2;
                if (ax[mid] <= x)
                    lo = mid;
                else
                    hi = mid;
            }
        }
        const double h = ax[lo + 1] - ax[lo], t = (x - ax[lo]) / h, t2 = t * t, t3 = t2 * t;
        p->B[k][0][0] = 2 * t3 - 3 * t2 + 1;
        p->B[k][1][0] = -2 * t3 + 3 * t2;
        p->B[k][0][1] = (t3 - 2 * t2 + t) * h;
        p->B[k][1][1] = (t3 - t2) * h;
        base += lo * s->node_stride[k];
    }
    p->base = base;
}

double GetFSplineAt(const tFSplinePoint *p, const tFSpline *s)
{
    const int d = s->ndim, nd = s->nderiv;
    if (d == 2) { // the usual grid of load and slip, unrolled
        const int s0 = s->node_stride[0], s1 = s->node_stride[1];
        double sum = 0.0;
        for (int c0 = 0; c0 < 2; c0++) {
            const double a0 = p->B[0][c0][0], a1 = p->B[0][c0][1];
            for (int c1 = 0; c1 < 2; c1++) {
                const float *v = s->coef + (size_t)(p->base + c0 * s0 + c1 * s1) * 4;
                const double b0 = p->B[1][c1][0], b1 = p->B[1][c1][1];
                sum += a0 * (v[0] * b0 + v[1] * b1) + a1 * (v[2] * b0 + v[3] * b1);
            }
        }
        return sum;
    }
    double sum = 0.0;
    for (int corner = 0; corner < nd; corner++) {
        int node = p->base;
        for (int k = 0; k < d; k++)
            if (corner >> (d - 1 - k) & 1) node += s->node_stride[k];
        const float *v = s->coef + (size_t)node * nd;
        for (int D = 0; D < nd; D++) {
            double f = v[D];
            for (int k = 0; k < d; k++) f *= p->B[k][corner >> (d - 1 - k) & 1][D >> (d - 1 - k) & 1];
            sum += f;
        }
    }
    return sum;
}

double GetFSpline(const double *point, const tFSpline *s)
{
    tFSplinePoint p;
    GetFSplinePoint(point, s, &p);
    return GetFSplineAt(&p, s);
}
