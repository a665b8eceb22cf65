// Grid splines of the tire library: cubic tensor-product splines over rectilinear grids, one
// block of 4^d single-precision coefficients per node. Generation (file reading, test-run start
// thread) keeps its work state in file-level records: one generation at a time. Evaluation only
// reads the spline, keeps its scratch on the stack and allocates nothing.
#include "vehicle/tire/lib/TireLib_Meas.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

constexpr int MaxDim = 11;          // evaluation handles up to this many dimensions
constexpr long MaxCoef = 1L << 25;  // coefficients of one spline at most (128 MB)

// Block position of a derivative pattern: bit (d - 1 - k) of pattern is the digit of dimension k.
int patternPos(int pattern, const tFSpline *s)
{
    int pos = 0;
    for (int k = 0; k < s->ndim; k++)
        if (pattern >> (s->ndim - 1 - k) & 1) pos += s->coef_stride[k];
    return pos;
}

// Work state of one generation: the current pattern and its dimensions (stage 2), the cell
// tensors (stage 3).
struct {
    const tFSpline *s;
    int pattern;      // derivative pattern D
    int a;            // dimension of the current line direction
    int posD, posDp;  // block positions of D and of D without a
    bool factored;    // tridiagonal factors of (D, a) are in the work arrays
    bool failed;      // a solve failed on the lines of (D, a)
    std::vector<double> lower, diag, upper, rhs, F;
    std::vector<double> tensor, next;
} st_gen;

// Visits every line along dimension a: index[a] = 0, the other indices over their range (only 0
// and n_k - 1 when boundary is set). fn(first node of the line).
template <class Fn> void forAllLines(const tFSpline *s, int a, bool boundary, Fn fn)
{
    const int d = s->ndim;
    int idx[MaxDim] = {0}, lim[MaxDim];
    for (int k = 0; k < d; k++) lim[k] = k == a ? 1 : boundary ? (s->gridsize[k] > 1 ? 2 : 1) : s->gridsize[k];
    for (;;) {
        int node = 0;
        for (int k = 0; k < d; k++) {
            const int i = boundary && k != a && idx[k] == 1 ? s->gridsize[k] - 1 : idx[k];
            node += i * s->node_stride[k];
        }
        fn(node);
        int k = d - 1;
        while (k >= 0 && ++idx[k] >= lim[k]) idx[k--] = 0;
        if (k < 0) return;
    }
}

// Stage 1: the pattern's values at both ends of every line along its highest dimension.
void endSlopes(tFSpline *s, int D)
{
    const int d = s->ndim;
    int a = -1;
    for (int k = d - 1; k >= 0 && a < 0; k--)
        if (D >> (d - 1 - k) & 1) a = k;
    const int Dp = D & ~(1 << (d - 1 - a));
    const int n = s->gridsize[a], stride = s->node_stride[a];
    const double *x = s->axis[a];
    const double h0 = x[1] - x[0], h1 = x[2] - x[1], g0 = x[n - 2] - x[n - 3], g1 = x[n - 1] - x[n - 2];
    if (h0 <= 0 || h1 <= 0 || g0 <= 0 || g1 <= 0) return;
    const int posD = patternPos(D, s), posDp = patternPos(Dp, s);
    const bool allOnes = D == (1 << d) - 1;
    forAllLines(s, a, allOnes, [&](int node) {
        auto F = [&](int i) { return (double)s->coef[node + i * stride][posDp]; };
        s->coef[node][posD] = tireToFloat((F(1) - F(0)) * (1 / h0 + 0.5 / (h0 + h1)) -
                                          (F(2) - F(1)) * h0 / (2 * h1 * (h0 + h1)));
        s->coef[node + (n - 1) * stride][posD] =
            tireToFloat((F(n - 1) - F(n - 2)) * (1 / g1 + 0.5 / (g0 + g1)) -
                        (F(n - 2) - F(n - 3)) * g1 / (2 * g0 * (g0 + g1)));
    });
}

// Stage 2 on one line from its first node: the interior values of the pattern from the clamped
// spline conditions along st_gen.a.
void interiorLine(tFSpline *s, int node)
{
    const int a = st_gen.a, n = s->gridsize[a], stride = s->node_stride[a], m = n - 2;
    const double *x = s->axis[a];
    auto F = [&](int i) { return (double)s->coef[node + i * stride][st_gen.posDp]; };
    const double S0 = s->coef[node][st_gen.posD], Sn = s->coef[node + (n - 1) * stride][st_gen.posD];
    if (!st_gen.factored) {
        for (int r = 0; r < m; r++) {
            const int i = r + 1;
            const double hl = x[i] - x[i - 1], hr = x[i + 1] - x[i];
            st_gen.lower[r] = 1 / hl;
            st_gen.diag[r] = 2 * (1 / hl + 1 / hr);
            st_gen.upper[r] = 1 / hr;
        }
    }
    for (int r = 0; r < m; r++) {
        const int i = r + 1;
        const double hl = x[i] - x[i - 1], hr = x[i + 1] - x[i];
        st_gen.rhs[r] = 3 * ((F(i) - F(i - 1)) / (hl * hl) + (F(i + 1) - F(i)) / (hr * hr));
    }
    // The end values move to the right-hand side (the first row's lower and the last row's upper
    // entry belong to them; factoring leaves neither changed).
    if (m > 0) {
        st_gen.rhs[0] -= (1 / (x[1] - x[0])) * S0;
        st_gen.rhs[m - 1] -= (1 / (x[n - 1] - x[n - 2])) * Sn;
    }
    const int rc = trdiag(m, st_gen.lower.data(), st_gen.diag.data(), st_gen.upper.data(),
                          st_gen.rhs.data(), st_gen.factored ? 1 : 0);
    if (rc != 0) {
        printf("\n*** Fehler in biku_rb_gen_dSdx beim Aufruf von trdiag! \n\n");
        return;
    }
    st_gen.factored = true;
    for (int r = 0; r < m; r++) s->coef[node + (r + 1) * stride][st_gen.posD] = tireToFloat(st_gen.rhs[r]);
}

// Stage 2 for the pair (D, a).
void interiorSlopes(tFSpline *s, int D, int a, bool firstOfAllOnes)
{
    const int d = s->ndim, n = s->gridsize[a];
    const double *x = s->axis[a];
    for (int i = 0; i + 1 < n; i++) {
        const double h = x[i + 1] - x[i];
        if (h <= 0) {
            printf("\n*** Fehler in biku_rb_gen:\n dx[%d] in %2d.-dim. = %8.4g\n\n", i, a, h);
            return;
        }
    }
    st_gen.pattern = D;
    st_gen.a = a;
    st_gen.posD = patternPos(D, s);
    st_gen.posDp = patternPos(D & ~(1 << (d - 1 - a)), s);
    st_gen.factored = false;
    const size_t m = n > 2 ? (size_t)(n - 2) : 0;
    st_gen.lower.assign(m, 0.0), st_gen.diag.assign(m, 0.0), st_gen.upper.assign(m, 0.0);
    st_gen.rhs.assign(m, 0.0);
    forAllLines(s, a, firstOfAllOnes, [&](int node) { interiorLine(s, node); });
}

// Stage 3 for the cell whose lower corner has the indices idx: Hermite data of its 2^d corners
// to the 4^d power coefficients, stored in the lower corner's block.
void cell(tFSpline *s, const int *idx)
{
    const int d = s->ndim, nc = s->ncoef, n2 = 1 << d;
    int base = 0;
    for (int k = 0; k < d; k++) base += idx[k] * s->node_stride[k];
    double *T = st_gen.tensor.data();
    // Gather: digit of dimension k = 2 c_k + D_k.
    for (int c = 0; c < n2; c++) {
        int node = base;
        for (int k = 0; k < d; k++)
            if (c >> (d - 1 - k) & 1) node += s->node_stride[k];
        const float *blk = s->coef[node];
        for (int D = 0; D < n2; D++) {
            int pos = 0;
            for (int k = 0; k < d; k++) {
                const int digit = 2 * (c >> (d - 1 - k) & 1) + (D >> (d - 1 - k) & 1);
                pos += digit * s->coef_stride[k];
            }
            T[pos] = blk[patternPos(D, s)];
        }
    }
    // Transform along dimension 0, 1, ..., d - 1: (u0, u0', u1, u1') -> power coefficients.
    for (int k = 0; k < d; k++) {
        const double h = s->axis[k][idx[k] + 1] - s->axis[k][idx[k]];
        const int cs = s->coef_stride[k];
        for (int p = 0; p < nc; p++) {
            if ((p / cs) % 4 != 0) continue; // first entry of each fiber along k
            const double u0 = T[p], d0 = T[p + cs], u1 = T[p + 2 * cs], d1 = T[p + 3 * cs];
            T[p] = u0;
            T[p + cs] = d0;
            T[p + 2 * cs] = -3 * u0 / (h * h) - 2 * d0 / h + 3 * u1 / (h * h) - d1 / h;
            T[p + 3 * cs] = 2 * u0 / (h * h * h) + d0 / (h * h) - 2 * u1 / (h * h * h) + d1 / (h * h);
        }
    }
    float *out = s->coef[base];
    for (int p = 0; p < nc; p++) out[p] = tireToFloat(T[p]);
}

// Bisection of 8.161: the node index below v (0 below the grid, n - 1 above it).
inline int findCell(const double *x, int n, double v)
{
    if (v < x[0]) return 0;
    if (v > x[n - 1]) return n - 1;
    int lo = 0, hi = n - 1;
    for (;;) {
        const int mid = (lo + hi) / 2;
        if (x[mid] > v)
            hi = mid;
        else if (v > x[mid + 1])
            lo = mid;
        else
            return mid;
    }
}

// Nested Horner schemes from dimension k on, the last dimension innermost, in double precision.
double horner(const float *c, const tFSpline *s, const double *t, int k, int pos)
{
    if (k == s->ndim) return c[pos];
    double acc = 0.0;
    for (int p = 3; p >= 0; p--) acc = acc * t[k] + horner(c, s, t, k + 1, pos + p * s->coef_stride[k]);
    return acc;
}

} // namespace

// ---- index functions ----

void ForAllDimsRecursive(int first, int ndim, int *index, const int *limit, tFSplineVisit fn,
                         void *ctx, tFSpline *grid)
{
    if (first >= ndim) {
        fn(ndim - 1, ndim, index, limit, ctx, grid);
        return;
    }
    for (index[first] = 0; index[first] < limit[first]; index[first]++)
        ForAllDimsRecursive(first + 1, ndim, index, limit, fn, ctx, grid);
}

int InAllDims_DirectAccess(int ndim, const int *stride, const int *index)
{
    int sum = 0;
    for (int k = 0; k < ndim; k++) sum += stride[k] * index[k];
    return sum;
}

int get_mat_index(int value, int k, const int *index, int ndim, const int *stride)
{
    int sum = 0;
    for (int j = 0; j < ndim; j++) sum += stride[j] * (j == k ? value : index[j]);
    return sum;
}

// ---- life cycle ----

tFSpline *InitFSpline(int ndim, const int *gridsize)
{
    if (ndim < 1 || ndim > MaxDim || gridsize == nullptr) return nullptr;
    long nodes = 1, ncoef = 1;
    for (int k = 0; k < ndim; k++) {
        if (gridsize[k] < 3 || gridsize[k] > (int)MaxCoef) return nullptr;
        nodes *= gridsize[k];
        ncoef *= 4;
        if (nodes * ncoef > MaxCoef) return nullptr;
    }
    auto *s = static_cast<tFSpline *>(calloc(1, sizeof(tFSpline)));
    if (s == nullptr) return nullptr;
    s->ndim = ndim;
    s->ncoef = (int)ncoef;
    s->nnodes = (int)nodes;
    s->gridsize = static_cast<int *>(calloc(ndim, sizeof(int)));
    s->node_stride = static_cast<int *>(calloc(ndim, sizeof(int)));
    s->coef_stride = static_cast<int *>(calloc(ndim, sizeof(int)));
    s->axis = static_cast<double **>(calloc(ndim, sizeof(double *)));
    s->coef = static_cast<float **>(calloc(nodes, sizeof(float *)));
    // One allocation holds every node's block: node i's block starts at i * 4^d.
    float *blocks = static_cast<float *>(calloc((size_t)(nodes * ncoef), sizeof(float)));
    bool ok = s->gridsize && s->node_stride && s->coef_stride && s->axis && s->coef && blocks;
    for (int k = 0; ok && k < ndim; k++) {
        s->gridsize[k] = gridsize[k];
        s->axis[k] = static_cast<double *>(calloc(gridsize[k], sizeof(double)));
        ok = s->axis[k] != nullptr;
    }
    if (!ok) {
        free(blocks);
        EndFSpline(s);
        return nullptr;
    }
    for (long i = 0; i < nodes; i++) s->coef[i] = blocks + i * ncoef;
    int ns = 1, cs = 1;
    for (int k = ndim - 1; k >= 0; k--) {
        s->node_stride[k] = ns;
        s->coef_stride[k] = cs;
        ns *= gridsize[k];
        cs *= 4;
    }
    return s;
}

void EndFSpline(tFSpline *s)
{
    if (s == nullptr) return;
    if (s->axis != nullptr)
        for (int k = 0; k < s->ndim; k++) free(s->axis[k]);
    if (s->coef != nullptr) free(s->coef[0]); // the blocks of every node
    free(s->axis);
    free(s->coef);
    free(s->gridsize);
    free(s->node_stride);
    free(s->coef_stride);
    free(s);
}

// ---- generation ----

int trdiag(int n, double *lower, double *diag, double *upper, double *rhs, int reuse)
{
    if (n < 2 || lower == nullptr || diag == nullptr || upper == nullptr || rhs == nullptr) return 1;
    const double eps = 2.220446049250313e-16; // 2^-52
    if (reuse == 0) {
        for (int i = 1; i < n; i++) {
            if (std::fabs(diag[i - 1]) < eps) return 2;
            lower[i] /= diag[i - 1];
            diag[i] -= lower[i] * upper[i - 1];
        }
    }
    if (std::fabs(diag[n - 1]) < eps) return 2;
    for (int i = 1; i < n; i++) rhs[i] -= lower[i] * rhs[i - 1];
    rhs[n - 1] /= diag[n - 1];
    for (int i = n - 2; i >= 0; i--) rhs[i] = (rhs[i] - upper[i] * rhs[i + 1]) / diag[i];
    return 0;
}

int bikub(tFSpline *s)
{
    const int d = s->ndim, n2 = 1 << d;
    st_gen.s = s;
    // 1. End slopes of every pattern.
    for (int D = 1; D < n2; D++) endSlopes(s, D);
    // 2. Interior slopes, per pattern and each of its dimensions in increasing order.
    for (int D = 1; D < n2; D++) {
        bool first = true;
        for (int a = 0; a < d; a++) {
            if (!(D >> (d - 1 - a) & 1)) continue;
            interiorSlopes(s, D, a, first && D == n2 - 1);
            first = false;
        }
    }
    // 3. Cells.
    bikub_cells(s);
    st_gen.s = nullptr;
    return 0;
}

void bikub_cells(tFSpline *s)
{
    const int d = s->ndim;
    st_gen.tensor.assign((size_t)s->ncoef, 0.0);
    int idx[MaxDim] = {0}, lim[MaxDim];
    for (int k = 0; k < d; k++) lim[k] = s->gridsize[k] - 1;
    for (;;) { // last dimension fastest: no block is overwritten before its last reader
        cell(s, idx);
        int k = d - 1;
        while (k >= 0 && ++idx[k] >= lim[k]) idx[k--] = 0;
        if (k < 0) break;
    }
}

int GenTp2FSpline(tFSpline *s)
{
    if (s == nullptr) return -1;
    return bikub(s);
}

int GenFSpline(double *const *axes, const double *values, tFSpline *s)
{
    if (s == nullptr || axes == nullptr || values == nullptr) return -1;
    for (int k = 0; k < s->ndim; k++) memcpy(s->axis[k], axes[k], s->gridsize[k] * sizeof(double));
    for (int i = 0; i < s->nnodes; i++) s->coef[i][0] = tireToFloat(values[i]);
    return bikub(s);
}

// ---- evaluation ----

void GetFSplinePoint(const double *point, const tFSpline *s, tFSplinePoint *p)
{
    const int d = s->ndim < 3 ? s->ndim : 3;
    int node = 0;
    for (int k = 0; k < d; k++) {
        const int i = findCell(s->axis[k], s->gridsize[k], point[k]);
        p->t[k] = tireToFloat(point[k] - s->axis[k][i]);
        node += i * s->node_stride[k];
    }
    p->node = node;
}

double GetFSplineAt(const tFSplinePoint *p, const tFSpline *s)
{
    const float *c = s->coef[p->node];
    switch (s->ndim) {
    case 1: {
        const float t = p->t[0];
        return ((c[3] * t + c[2]) * t + c[1]) * t + c[0];
    }
    case 2: {
        const float t0 = p->t[0], t1 = p->t[1];
        float acc = 0.0f;
        for (int p0 = 3; p0 >= 0; p0--) {
            const float *r = c + 4 * p0;
            acc = acc * t0 + (((r[3] * t1 + r[2]) * t1 + r[1]) * t1 + r[0]);
        }
        return acc;
    }
    case 3: {
        const float t0 = p->t[0], t1 = p->t[1], t2 = p->t[2];
        float acc = 0.0f;
        for (int p0 = 3; p0 >= 0; p0--) {
            float a1 = 0.0f;
            for (int p1 = 3; p1 >= 0; p1--) {
                const float *r = c + 16 * p0 + 4 * p1;
                a1 = a1 * t1 + (((r[3] * t2 + r[2]) * t2 + r[1]) * t2 + r[0]);
            }
            acc = acc * t0 + a1;
        }
        return acc;
    }
    default:
        return 0.0; // more than three dimensions: GetFSpline
    }
}

double GetFSpline(const double *point, const tFSpline *s)
{
    if (s->ndim <= 3) {
        tFSplinePoint p;
        GetFSplinePoint(point, s, &p);
        return GetFSplineAt(&p, s);
    }
    // More dimensions: in double precision from the single-precision coefficients and offsets,
    // nested Horner schemes with the last dimension innermost.
    const int d = s->ndim;
    int node = 0;
    double t[MaxDim];
    for (int k = 0; k < d; k++) {
        const int i = findCell(s->axis[k], s->gridsize[k], point[k]);
        t[k] = tireToFloat(point[k] - s->axis[k][i]);
        node += i * s->node_stride[k];
    }
    return horner(s->coef[node], s, t, 0, 0);
}
