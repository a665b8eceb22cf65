// Thin-plate splines of the tire library: the spline record, its fit through scattered points
// (a dense symmetric indefinite system, factored by diagonal pivoting in packed storage), its
// evaluation, and the block list the fit takes its working memory from. Fits run in the test-run
// start thread and allocate; an evaluation only reads the spline and allocates nothing.
#include "vehicle/tire/lib/TireLib_Meas.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// ---- block list ----

struct tTireVmBlock {
    tTireVmBlock *next; // the block allocated before
    void *data;         // the block's memory (row vectors: the pointer array)
    void **rows;        // row vectors of the matrix kinds (owned), else NULL
    long nRows;
};

tTireVmList *tire_vminit(void)
{
    auto *l = static_cast<tTireVmList *>(calloc(1, sizeof(tTireVmList)));
    if (l != nullptr) l->mark = 410;
    return l;
}

void *tire_vmalloc(tTireVmList *l, int kind, long n, long m)
{
    if (l == nullptr || l->mark != 410) return nullptr;
    auto *b = static_cast<tTireVmBlock *>(calloc(1, sizeof(tTireVmBlock)));
    if (b == nullptr) {
        l->failed = 1;
        return nullptr;
    }
    b->next = l->blocks;
    l->blocks = b;
    // Element size and row layout of the kinds.
    size_t elem = 0;
    bool matrix = false, triangle = false;
    switch (kind) {
    case 0: elem = sizeof(double), m = 1; break;
    case 1: elem = (size_t)m, m = 1; break;
    case 2: elem = sizeof(double), matrix = true; break;
    case 3: elem = sizeof(int), matrix = true; break;
    case 4: elem = 16 * sizeof(double), matrix = true; break;
    case 5: elem = 16 * sizeof(double), matrix = triangle = true; break;
    case 6: elem = sizeof(double *), matrix = true; break;
    default: l->failed = 1; return nullptr;
    }
    if (n < 0 || m < 0 || (elem == 0 && !matrix)) {
        l->failed = 1;
        return nullptr;
    }
    if (!matrix) {
        b->data = calloc(n > 0 ? (size_t)n : 1, elem);
        if (b->data == nullptr) l->failed = 1;
        return b->data;
    }
    b->rows = static_cast<void **>(calloc(n > 0 ? (size_t)n : 1, sizeof(void *)));
    if (b->rows == nullptr) {
        l->failed = 1;
        return nullptr;
    }
    b->nRows = n;
    for (long i = 0; i < n; i++) {
        const long cols = triangle ? i + 1 : m;
        b->rows[i] = calloc(cols > 0 ? (size_t)cols : 1, elem);
        if (b->rows[i] == nullptr) {
            // What the block already received goes; the block stays in the list, empty.
            for (long j = 0; j < i; j++) free(b->rows[j]);
            free(b->rows);
            b->rows = nullptr;
            b->nRows = 0;
            l->failed = 1;
            return nullptr;
        }
    }
    if (kind == 6)
        for (long i = 0; i < n; i++)
            for (long j = 0; j < m; j++) {
                auto **row = static_cast<double **>(b->rows[i]);
                row[j] = static_cast<double *>(tire_vmalloc(l, 0, 3, 0));
                if (row[j] == nullptr) return nullptr; // the list is marked failed
            }
    b->data = b->rows;
    return b->data;
}

int tire_vmcomplete(const tTireVmList *l)
{
    return l != nullptr && l->mark == 410 && !l->failed;
}

void tire_vmfree(tTireVmList *l)
{
    if (l == nullptr || l->mark != 410) return;
    for (tTireVmBlock *b = l->blocks; b != nullptr;) {
        tTireVmBlock *next = b->next;
        if (b->rows != nullptr) {
            for (long i = 0; i < b->nRows; i++) free(b->rows[i]);
            free(b->rows);
        } else {
            free(b->data);
        }
        free(b);
        b = next;
    }
    l->mark = 0;
    free(l);
}

// ---- packed symmetric solver ----

namespace {

// Vector kernels over 1-based arrays as the solver addresses them (x and y point at element 1).
inline void daxpy(int n, double a, const double *x, double *y)
{
    for (int i = 0; i < n; i++) y[i] += a * x[i];
}
// Four daxpy in one pass, y += m[0][j] x[0] + ..., each added in turn as four daxpy would.
inline void daxpy4(int n, double *const *m, int j, double *const *x, double *y)
{
    const double m0 = m[0][j], m1 = m[1][j], m2 = m[2][j], m3 = m[3][j];
    const double *x0 = x[0] + 1, *x1 = x[1] + 1, *x2 = x[2] + 1, *x3 = x[3] + 1;
    for (int i = 0; i < n; i++) {
        double c = y[i];
        c += m0 * x0[i];
        c += m1 * x1[i];
        c += m2 * x2[i];
        c += m3 * x3[i];
        y[i] = c;
    }
}
inline double ddot(int n, const double *x, const double *y)
{
    double s = 0.0;
    for (int i = 0; i < n; i++) s += x[i] * y[i];
    return s;
}
inline double dasum(int n, const double *x)
{
    double s = 0.0;
    for (int i = 0; i < n; i++) s += std::fabs(x[i]);
    return s;
}
inline void dscal(int n, double a, double *x)
{
    for (int i = 0; i < n; i++) x[i] *= a;
}
inline int idamax(int n, const double *x) // 1-based index of the largest |x|
{
    int best = 1;
    double m = std::fabs(x[0]);
    for (int i = 1; i < n; i++)
        if (std::fabs(x[i]) > m) m = std::fabs(x[i]), best = i + 1;
    return best;
}
inline void dswap(int n, double *x, double *y)
{
    for (int i = 0; i < n; i++) {
        const double t = x[i];
        x[i] = y[i];
        y[i] = t;
    }
}

// Forward pass with the transposed unit factor and the interchanges, on b (1-based).
void ux_b_loesen(const double *ap, int n, const int *kpvt, double *b)
{
    int k = 1, ik = 0;
    while (k <= n) {
        const int ks = kpvt[k] < 0 ? 2 : 1;
        if (k != 1) {
            b[k] += ddot(k - 1, &ap[ik + 1], &b[1]);
            if (ks == 2) b[k + 1] += ddot(k - 1, &ap[ik + k + 1], &b[1]);
            const int kp = std::abs(kpvt[k]);
            if (kp != k) {
                const double t = b[k];
                b[k] = b[kp];
                b[kp] = t;
            }
        }
        ik += k;
        if (ks == 2) ik += k + 1;
        k += ks;
    }
}

// The inverse of a 2x2 pivot block applied to (z[k-1], z[k]).
inline void inv2(const double *ap, int ik, int ikm1, int k, double *z)
{
    const int km1k = ik + k - 1, kk = ik + k, km1km1 = ikm1 + k - 1;
    const double ak = ap[kk] / ap[km1k], akm1 = ap[km1km1] / ap[km1k];
    const double bk = z[k] / ap[km1k], bkm1 = z[k - 1] / ap[km1k];
    const double denom = ak * akm1 - 1.0;
    z[k] = (akm1 * bk - bkm1) / denom;
    z[k - 1] = (ak * bkm1 - bk) / denom;
}

// The division by the pivot of row k in the condition estimate's solves: a 1x1 pivot divides
// z[k] (a zero pivot gives 1), after scaling z, and *scale with it, down by the ratio where z[k]
// exceeds the pivot, so that z cannot overflow; a 2x2 pivot block applies its inverse.
void divideByPivot(const double *ap, int n, int k, int ks, int ik, int ikm1, double *z,
                   double *scale)
{
    if (ks == 2) {
        inv2(ap, ik, ikm1, k, z);
        return;
    }
    const int kk = ik + k;
    if (std::fabs(z[k]) > std::fabs(ap[kk])) {
        const double s = std::fabs(ap[kk]) / std::fabs(z[k]);
        dscal(n, s, &z[1]);
        *scale *= s;
    }
    z[k] = ap[kk] != 0.0 ? z[k] / ap[kk] : 1.0;
}

// Scales z[1..n] to the 1-norm 1; the factor.
double toUnitNorm(int n, double *z)
{
    const double s = 1.0 / dasum(n, &z[1]);
    dscal(n, s, &z[1]);
    return s;
}

} // namespace

int sspfaDefer = 8;

int sspfa(double *ap, int n, int *kpvt)
{
    const double alpha = (1.0 + std::sqrt(17.0)) / 8.0;
    // The eliminations of the pivot steps are deferred and applied together, column by column,
    // in the order of the steps: every element sees the very operations of the step-by-step
    // elimination, while the triangle is swept once per group of steps instead of once per
    // step. Only the search for an interchange needs the columns up to date first. acol[p] holds
    // the pivot column of pending update p before its multipliers replaced it, mult[p] its
    // multipliers (both from row 1); a 2x2 pivot makes two updates, column k then k-1.
    const int P = sspfaDefer > 1 && n > 2 ? std::min(sspfaDefer, 16) : 0;
    double *work = P > 0 ? static_cast<double *>(malloc(sizeof(double) * 2 * P * (size_t)(n + 1))) : nullptr;
    double *acol[16], *mult[16];
    const int defer = work != nullptr ? P : 0;
    for (int p = 0; p < defer; p++) acol[p] = work + (size_t)2 * p * (n + 1), mult[p] = acol[p] + n + 1;
    int np = 0;
    auto flush = [&](int upto) {
        for (int j = upto; j >= 1; j--) {
            double *cj = &ap[j * (j - 1) / 2 + 1];
            int p = 0;
            for (; p + 4 <= np; p += 4) daxpy4(j, &mult[p], j, &acol[p], cj);
            for (; p < np; p++) daxpy(j, mult[p][j], acol[p] + 1, cj);
        }
        np = 0;
    };
    int info = 0, k = n, ik = n * (n - 1) / 2;
    while (k > 0) {
        // Column k takes the pending updates of the steps before it.
        for (int p = 0; p < np; p++) daxpy(k, mult[p][k], acol[p] + 1, &ap[ik + 1]);
        if (k == 1) {
            np = 0;
            kpvt[1] = 1;
            if (ap[1] == 0.0) info = 1;
            break;
        }
        const int km1 = k - 1, kk = ik + k;
        const double absakk = std::fabs(ap[kk]);
        const int imax = idamax(k - 1, &ap[ik + 1]);
        const int imk = ik + imax;
        const double colmax = std::fabs(ap[imk]);
        int kstep = 1, im = 0;
        bool swap = false;
        if (absakk < alpha * colmax) {
            if (np > 0) flush(km1); // the row search reads the columns below
            double rowmax = 0.0;
            im = imax * (imax - 1) / 2;
            int imj = im + 2 * imax;
            for (int j = imax + 1; j <= k; j++) {
                rowmax = std::fmax(rowmax, std::fabs(ap[imj]));
                imj += j;
            }
            if (imax != 1) {
                const int jmax = idamax(imax - 1, &ap[im + 1]);
                rowmax = std::fmax(rowmax, std::fabs(ap[jmax + im]));
            }
            if (std::fabs(ap[imax + im]) >= alpha * rowmax) {
                swap = true;
            } else if (absakk >= alpha * colmax * (colmax / rowmax)) {
                swap = false;
            } else {
                kstep = 2;
                swap = imax != km1;
            }
        }
        if (std::fmax(absakk, colmax) == 0.0) {
            // Column k is zero.
            kpvt[k] = k;
            info = k;
        } else if (kstep == 1) {
            if (swap) {
                dswap(imax, &ap[im + 1], &ap[ik + 1]);
                int imj = ik + imax;
                for (int jj = imax; jj <= k; jj++) {
                    const int j = k + imax - jj, jk = ik + j;
                    const double t = ap[jk];
                    ap[jk] = ap[imj];
                    ap[imj] = t;
                    imj -= j - 1;
                }
            }
            if (defer > 0) {
                const int p = np++;
                for (int i = 1; i <= k; i++) acol[p][i] = ap[ik + i];
                for (int j = 1; j <= km1; j++) ap[ik + j] = mult[p][j] = -acol[p][j] / ap[kk];
            } else {
                int ij = ik - (k - 1);
                for (int jj = 1; jj <= km1; jj++) {
                    const int j = k - jj, jk = ik + j;
                    const double mulk = -ap[jk] / ap[kk];
                    daxpy(j, mulk, &ap[ik + 1], &ap[ij + 1]);
                    ap[jk] = mulk;
                    ij -= j - 1;
                }
            }
            kpvt[k] = swap ? imax : k;
        } else {
            const int km1k = ik + k - 1, ikm1 = ik - (k - 1);
            if (swap) {
                dswap(imax, &ap[im + 1], &ap[ikm1 + 1]);
                int imj = ikm1 + imax;
                for (int jj = imax; jj <= km1; jj++) {
                    const int j = km1 + imax - jj, jkm1 = ikm1 + j;
                    const double t = ap[jkm1];
                    ap[jkm1] = ap[imj];
                    ap[imj] = t;
                    imj -= j - 1;
                }
                const double t = ap[km1k];
                ap[km1k] = ap[imk];
                ap[imk] = t;
            }
            const int km2 = k - 2;
            if (km2 != 0) {
                const double ak = ap[kk] / ap[km1k];
                const int km1km1 = ikm1 + k - 1;
                const double akm1 = ap[km1km1] / ap[km1k];
                const double denom = 1.0 - ak * akm1;
                if (defer > 0) { // np is 0 here: the row search flushed
                    double *a0 = acol[np], *a1 = acol[np + 1], *m0 = mult[np], *m1 = mult[np + 1];
                    np += 2;
                    for (int i = 1; i <= km2; i++) a0[i] = ap[ik + i], a1[i] = ap[ikm1 + i];
                    for (int j = 1; j <= km2; j++) {
                        const double bk = a0[j] / ap[km1k], bkm1 = a1[j] / ap[km1k];
                        ap[ik + j] = m0[j] = (akm1 * bk - bkm1) / denom;
                        ap[ikm1 + j] = m1[j] = (ak * bkm1 - bk) / denom;
                    }
                } else {
                    int ij = ik - (k - 1) - (k - 2);
                    for (int jj = 1; jj <= km2; jj++) {
                        const int j = km1 - jj, jk = ik + j, jkm1 = ikm1 + j;
                        const double bk = ap[jk] / ap[km1k], bkm1 = ap[jkm1] / ap[km1k];
                        const double mulk = (akm1 * bk - bkm1) / denom;
                        const double mulkm1 = (ak * bkm1 - bk) / denom;
                        daxpy(j, mulk, &ap[ik + 1], &ap[ij + 1]);
                        daxpy(j, mulkm1, &ap[ikm1 + 1], &ap[ij + 1]);
                        ap[jk] = mulk;
                        ap[jkm1] = mulkm1;
                        ij -= j - 1;
                    }
                }
            }
            kpvt[k] = swap ? -imax : 1 - k;
            kpvt[k - 1] = kpvt[k];
        }
        ik -= k - 1;
        if (kstep == 2) ik -= k - 2;
        k -= kstep;
        if (np >= defer - 1 && np > 0) flush(k);
    }
    free(work);
    return info;
}

void sspsl(const double *ap, int n, const int *kpvt, double *b)
{
    // Backward: the transformations and the inverse of D.
    int k = n, ik = n * (n - 1) / 2;
    while (k > 0) {
        const int kk = ik + k;
        if (kpvt[k] >= 0) {
            if (k != 1) {
                const int kp = kpvt[k];
                if (kp != k) {
                    const double t = b[k];
                    b[k] = b[kp];
                    b[kp] = t;
                }
                daxpy(k - 1, b[k], &ap[ik + 1], &b[1]);
            }
            b[k] /= ap[kk];
            k -= 1;
            ik -= k;
        } else {
            const int ikm1 = ik - (k - 1);
            if (k != 2) {
                const int kp = std::abs(kpvt[k]);
                if (kp != k - 1) {
                    const double t = b[k - 1];
                    b[k - 1] = b[kp];
                    b[kp] = t;
                }
                daxpy(k - 2, b[k], &ap[ik + 1], &b[1]);
                daxpy(k - 2, b[k - 1], &ap[ikm1 + 1], &b[1]);
            }
            inv2(ap, ik, ikm1, k, b);
            k -= 2;
            ik -= (k + 1) + k;
        }
    }
    // Forward: the transformations with the transposed factor.
    ux_b_loesen(ap, n, kpvt, b);
}

int sspco(double *ap, int n, int *kpvt, double *rcond)
{
    tTireVmList *list = tire_vminit();
    double *z1 = static_cast<double *>(tire_vmalloc(list, 0, n + 1, 0));
    if (z1 == nullptr) {
        tire_vmfree(list);
        return 1;
    }
    double *z = z1; // addressed from 1
    // The 1-norm of A from its upper half.
    int j1 = 1;
    for (int j = 1; j <= n; j++) {
        z[j] = dasum(j, &ap[j1]);
        int ij = j1;
        j1 += j;
        for (int i = 1; i <= j - 1; i++) z[i] += std::fabs(ap[ij++]);
    }
    double anorm = 0.0;
    for (int j = 1; j <= n; j++) anorm = std::fmax(anorm, z[j]);
    sspfa(ap, n, kpvt);

    // Solve U D W = E, E chosen for the largest local growth.
    double ek = 1.0;
    for (int j = 1; j <= n; j++) z[j] = 0.0;
    int k = n, ik = n * (n - 1) / 2;
    while (k > 0) {
        const int ikm1 = ik - (k - 1);
        const int ks = kpvt[k] < 0 ? 2 : 1;
        const int kp = std::abs(kpvt[k]), kps = k + 1 - ks;
        if (kp != kps) {
            const double t = z[kps];
            z[kps] = z[kp];
            z[kp] = t;
        }
        if (z[k] != 0.0) ek = std::copysign(ek, z[k]);
        z[k] += ek;
        daxpy(k - ks, z[k], &ap[ik + 1], &z[1]);
        if (ks == 2) {
            if (z[k - 1] != 0.0) ek = std::copysign(ek, z[k - 1]);
            z[k - 1] += ek;
            daxpy(k - ks, z[k - 1], &ap[ikm1 + 1], &z[1]);
        }
        divideByPivot(ap, n, k, ks, ik, ikm1, z, &ek);
        k -= ks;
        ik -= k;
        if (ks == 2) ik -= k + 1;
    }
    toUnitNorm(n, z);
    // Solve U^T Y = W.
    ux_b_loesen(ap, n, kpvt, z);
    toUnitNorm(n, z);
    double ynorm = 1.0;
    // Solve U D V = Y.
    k = n, ik = n * (n - 1) / 2;
    while (k > 0) {
        const int ikm1 = ik - (k - 1);
        const int ks = kpvt[k] < 0 ? 2 : 1;
        if (k != ks) {
            const int kp = std::abs(kpvt[k]), kps = k + 1 - ks;
            if (kp != kps) {
                const double t = z[kps];
                z[kps] = z[kp];
                z[kp] = t;
            }
            daxpy(k - ks, z[k], &ap[ik + 1], &z[1]);
            if (ks == 2) daxpy(k - ks, z[k - 1], &ap[ikm1 + 1], &z[1]);
        }
        divideByPivot(ap, n, k, ks, ik, ikm1, z, &ynorm);
        k -= ks;
        ik -= k;
        if (ks == 2) ik -= k + 1;
    }
    ynorm *= toUnitNorm(n, z);
    // Solve U^T Z = V.
    ux_b_loesen(ap, n, kpvt, z);
    ynorm *= toUnitNorm(n, z);
    *rcond = anorm != 0.0 ? ynorm / anorm : 0.0;
    tire_vmfree(list);
    return 0;
}

// ---- thin-plate splines ----

int tpNumPoly(int ndim, int order)
{
    if (order <= 0 || ndim < 1 || ndim > 9) return 0;
    int T[5][10];
    for (int c = 0; c < 10; c++) T[0][c] = 1;
    for (int r = 1; r < 5; r++) {
        T[r][0] = 0;
        T[r][1] = 1;
        for (int c = 2; c < 10; c++) T[r][c] = T[r - 1][c] + T[r][c - 1];
    }
    const int M = order > 5 ? 5 : order;
    int q = 0;
    for (int r = 0; r < M; r++) q += T[r][ndim];
    return q;
}

tTpSpline *InitTpSpline(int ndim, int npoints, int order)
{
    if (ndim < 1 || ndim > 9 || npoints < 1 || order < 1) return nullptr;
    auto *s = static_cast<tTpSpline *>(calloc(1, sizeof(tTpSpline)));
    if (s == nullptr) return nullptr;
    s->ndim = ndim;
    s->npoints = npoints;
    s->order = order;
    s->npoly = tpNumPoly(ndim, order);
    s->offset = static_cast<int *>(calloc(ndim, sizeof(int)));
    s->points = static_cast<double *>(calloc((size_t)ndim * npoints, sizeof(double)));
    s->coef = static_cast<double *>(calloc((size_t)npoints + s->npoly, sizeof(double)));
    double **arr[5] = {&s->x_min, &s->x_max, &s->x_mid, &s->x_half, &s->scale};
    bool ok = s->offset && s->points && s->coef;
    for (double **a : arr) ok = (*a = static_cast<double *>(calloc(ndim, sizeof(double)))) && ok;
    if (!ok) {
        EndTpSpline(s);
        return nullptr;
    }
    for (int k = 0; k < ndim; k++) s->offset[k] = k * npoints;
    return s;
}

void EndTpSpline(tTpSpline *s)
{
    if (s == nullptr) return;
    free(s->offset);
    free(s->points);
    free(s->coef);
    free(s->x_min);
    free(s->x_max);
    free(s->x_mid);
    free(s->x_half);
    free(s->scale);
    free(s);
}

namespace {

// Kernel of the squared distance s: s^(M-1) ln s, 0 at s = 0.
inline double kernel(double s, int M)
{
    if (s == 0.0) return 0.0;
    const double l = std::log(s);
    return M == 2 ? s * l : M == 3 ? s * s * l : s * s * s * l;
}

// The polynomial basis at the normalised point x (d coordinates) into p (npoly values).
void basis(const double *x, int d, int M, double *p)
{
    int t = 0;
    p[t++] = 1.0;
    for (int i = 0; i < d; i++) p[t++] = x[i];
    if (M >= 3)
        for (int i = 0; i < d; i++)
            for (int j = 0; j <= i; j++) p[t++] = x[i] * x[j];
    if (M == 4)
        for (int i = 0; i < d; i++)
            for (int j = 0; j <= i; j++)
                for (int k = 0; k <= j; k++) p[t++] = x[i] * x[j] * x[k];
}

} // namespace

int GenTpSpline(const double *x, const double *f, double rho, const double *w, const double *scale,
                tTpSpline *s)
{
    const int d = s->ndim, n = s->npoints, M = s->order, q = s->npoly, N = n + q;
    memcpy(s->scale, scale, d * sizeof(double));
    tTireVmList *list = tire_vminit();
    // Packed upper triangle addressed from 1 (element (i, j), i <= j counted from 0, at 1 + i +
    // j (j + 1) / 2), pivots from 1.
    auto *ap = static_cast<double *>(tire_vmalloc(list, 0, (long)N * (N + 1) / 2 + 1, 0));
    auto *kpvt = static_cast<int *>(tire_vmalloc(list, 1, N + 1, sizeof(int)));
    if (ap == nullptr || kpvt == nullptr || !tire_vmcomplete(list)) {
        tire_vmfree(list);
        return TpSpline_Order;
    }
    for (int k = 0; k < d; k++) {
        const double *xk = x + (size_t)k * n;
        double lo = xk[0], hi = xk[0];
        for (int j = 1; j < n; j++) lo = std::fmin(lo, xk[j]), hi = std::fmax(hi, xk[j]);
        s->x_min[k] = lo;
        s->x_max[k] = hi;
        s->x_mid[k] = (lo + hi) / 2;
        s->x_half[k] = (hi - lo) / 2;
        // Every point alike in this coordinate: no normalisation and no fit.
        if (!(s->x_half[k] > 0.0) || !std::isfinite(s->x_half[k])) {
            tire_vmfree(list);
            return TpSpline_Flat;
        }
        for (int j = 0; j < n; j++)
            s->points[k * n + j] = (xk[j] - s->x_mid[k]) * scale[k] / s->x_half[k];
    }
    if (M <= 1 || M > 4) {
        fprintf(stderr, "alpha2: Formel nur fuer M = 2 ... 4\n");
        tire_vmfree(list);
        return TpSpline_Order;
    }
    double *A = ap + 1; // 0-based view
    auto at = [A](int i, int j) -> double & { return A[i + (size_t)j * (j + 1) / 2]; };
    for (int j = 0; j < n; j++) {
        for (int i = 0; i < j; i++) {
            double ss = 0.0;
            for (int k = 0; k < d; k++) {
                const double dx = s->points[k * n + i] - s->points[k * n + j];
                ss += dx * dx;
            }
            at(i, j) = kernel(ss, M);
        }
        if (rho != 0.0) {
            if (w[j] <= 0.0) {
                tire_vmfree(list);
                return TpSpline_Weight;
            }
            at(j, j) = rho / w[j];
        } else {
            at(j, j) = 0.0;
        }
    }
    double xi[9], p[220];
    for (int i = 0; i < n; i++) {
        for (int k = 0; k < d; k++) xi[k] = s->points[k * n + i];
        basis(xi, d, M, p);
        for (int t = 0; t < q; t++) at(i, n + t) = p[t];
    }
    double rcond = 0.0;
    if (sspco(ap, N, kpvt, &rcond) != 0) {
        tire_vmfree(list);
        return TpSpline_Order;
    }
    // Also a condition estimate that is no number marks the matrix as singular.
    if (!(1.0 + rcond != 1.0) || !std::isfinite(rcond)) {
        tire_vmfree(list);
        return TpSpline_Singular;
    }
    auto *rhs = static_cast<double *>(tire_vmalloc(list, 0, N + 1, 0));
    if (rhs == nullptr) {
        tire_vmfree(list);
        return TpSpline_Order;
    }
    for (int j = 0; j < n; j++) rhs[1 + j] = f[j];
    sspsl(ap, N, kpvt, rhs);
    memcpy(s->coef, rhs + 1, N * sizeof(double));
    tire_vmfree(list);
    return TpSpline_Ok;
}

double GetTpSpline(const double *point, const tTpSpline *s)
{
    const int d = s->ndim, n = s->npoints, M = s->order;
    double x[9];
    for (int k = 0; k < d; k++) x[k] = (point[k] - s->x_mid[k]) * s->scale[k] / s->x_half[k];
    const double *a = s->coef + n;
    double v = a[0];
    int t = 1;
    for (int i = 0; i < d; i++) v += a[t++] * x[i];
    if (M >= 3)
        for (int i = 0; i < d; i++)
            for (int j = 0; j <= i; j++) v += a[t++] * x[i] * x[j];
    if (M == 4)
        for (int i = 0; i < d; i++)
            for (int j = 0; j <= i; j++)
                for (int k = 0; k <= j; k++) v += a[t++] * x[i] * x[j] * x[k];
    for (int j = 0; j < n; j++) {
        double ss = 0.0;
        for (int k = 0; k < d; k++) {
            const double dx = x[k] - s->points[k * n + j];
            ss += dx * dx;
        }
        if (ss != 0.0) v += s->coef[j] * kernel(ss, M);
    }
    return v;
}
