// Driver-model library: numeric tools. Smoothing splines and linear tables with their searches,
// time ring buffers, the g-g acceleration ellipse, plane geometry, derivatives of sampled data,
// the two-stage lead filter, pseudo-random numbers and string helpers. No state of their own;
// generators allocate (set-up, worker), evaluations allocate nothing and run in the cycle.
#include "driver/qordrv/qordriver_Internal.h"
#include "sys/QORUtils.h"

#include <algorithm>
#include <cstdint>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>

// ---- splines ----

namespace {

// Releases the record and the arrays it holds.
void spFree(tQORDrvSpline *sp)
{
    if (!sp) return;
    qorDrv_FreeD(sp->x, sp->n);
    qorDrv_FreeD(sp->a, sp->n);
    qorDrv_FreeD(sp->b, sp->n);
    qorDrv_FreeD(sp->c, sp->n);
    qorDrv_FreeD(sp->d, sp->n);
    free(sp);
}

// The record comes zeroed from calloc, so arrays that are not allocated yet read as null and the
// offsets, the hint and the equidistant flag start at 0. The scales must start at 1 because the
// evaluations divide by xScale.
tQORDrvSpline *spRecord(int n)
{
    auto *sp = static_cast<tQORDrvSpline *>(calloc(1, sizeof(tQORDrvSpline)));
    if (!sp) return nullptr;
    sp->n = n;
    sp->xScale = sp->yScale = 1;
    return sp;
}

// Interval of u on the knots of a spline (u inside the knots).
inline int spInterval(const tQORDrvSpline *sp, const double *x, double u)
{
    // Equal spacing gives the index without a search: with x0 = 2 and invDx = 4, u = 2.6 lands at
    // 2.4 and so in interval 2. The clamp catches a rounding step past either end.
    if (sp->equidistant) {
        int i = (int)((u - sp->x0) * sp->invDx);
        return std::clamp(i, 0, sp->n - 1);
    }
    return QORDrv_Locate(x, sp->n, u);
}

} // namespace

// Allocates the four coefficient arrays but no knots: x stays null, and the evaluations then read
// the knots their caller passes. A failed allocation frees what was obtained and gives null.
tQORDrvSpline *QORDrv_SpNew(int n)
{
    if (n <= 0) return nullptr;
    tQORDrvSpline *sp = spRecord(n);
    if (!sp) return nullptr;
    sp->a = qorDrv_AllocD(n);
    sp->b = qorDrv_AllocD(n);
    sp->c = qorDrv_AllocD(n);
    sp->d = qorDrv_AllocD(n);
    if (!sp->a || !sp->b || !sp->c || !sp->d) {
        spFree(sp);
        return nullptr;
    }
    return sp;
}

void QORDrv_SpDelete(tQORDrvSpline *sp) { spFree(sp); }

// The copy owns its coefficient arrays and takes over the scaling. It carries no knots of its own,
// so evaluating it needs them passed in, in scaled coordinates.
tQORDrvSpline *QORDrv_SpCopy(const tQORDrvSpline *src)
{
    tQORDrvSpline *sp = QORDrv_SpNew(src->n);
    if (!sp) return nullptr;
    size_t bytes = src->n * sizeof(double);
    memcpy(sp->a, src->a, bytes);
    memcpy(sp->b, src->b, bytes);
    memcpy(sp->c, src->c, bytes);
    memcpy(sp->d, src->d, bytes);
    sp->x0 = src->x0;
    sp->invDx = src->invDx;
    sp->xScale = src->xScale;
    sp->yScale = src->yScale;
    sp->xOffset = src->xOffset;
    sp->yOffset = src->yOffset;
    return sp;
}

// The natural smoothing spline: c (half the second derivative) from the symmetric five-band
// system of the smoothness against the weighted distance to the data, then a, b, d.
tQORDrvSpline *QORDrv_GenApproxSpline(int n, const double *x, const double *y, const double *w,
                                      int equidistant)
{
    // Fewer than four points leave the system without an interior row to pivot on: refused.
    if (n < 4) return nullptr;
    tQORDrvSpline *sp = QORDrv_SpNew(n);
    double *h = qorDrv_AllocD(n), *r = qorDrv_AllocD(n), *p = qorDrv_AllocD(n);
    double *D = qorDrv_AllocD(n), *E = qorDrv_AllocD(n), *F = qorDrv_AllocD(n);
    double *R = qorDrv_AllocD(n);
    // Frees only the work arrays. The spline record is left out because it is the result; the
    // failure paths free it separately.
    auto release = [&]() {
        qorDrv_FreeD(h, n);
        qorDrv_FreeD(r, n);
        qorDrv_FreeD(p, n);
        qorDrv_FreeD(D, n);
        qorDrv_FreeD(E, n);
        qorDrv_FreeD(F, n);
        qorDrv_FreeD(R, n);
    };
    if (!sp || !h || !r || !p || !D || !E || !F || !R) {
        release();
        spFree(sp);
        return nullptr;
    }
    for (int i = 0; i < n - 1; i++) {
        h[i] = x[i + 1] - x[i];
        // Coincident knots would divide by zero; such an interval borrows the reciprocal of the
        // one before it, or 1 at the start.
        r[i] = fabs(h[i]) > 1e-20 ? 1 / h[i] : (i > 0 ? r[i - 1] : 1);
    }
    // A larger weight gives a smaller p and pulls the curve closer to its point: weight 500 gives
    // p = 0.012, weight 1000 gives 0.006, and p = 0 would interpolate. A weight must not be 0.
    for (int i = 0; i < n; i++) p[i] = 6 / w[i];
    // One row for each interior point: D is the diagonal, E and F the first and second
    // off-diagonals, R the right side. E and F are filled only where the neighbouring row exists,
    // and the elimination and back substitution below use the same limits, so the unset entries
    // are not read.
    for (int k = 1; k <= n - 2; k++) {
        D[k] = 2 * (h[k - 1] + h[k]) + p[k - 1] * r[k - 1] * r[k - 1] +
               p[k] * (r[k - 1] + r[k]) * (r[k - 1] + r[k]) + p[k + 1] * r[k] * r[k];
        if (k <= n - 3)
            E[k] = h[k] - p[k] * r[k] * (r[k - 1] + r[k]) - p[k + 1] * r[k] * (r[k] + r[k + 1]);
        if (k <= n - 4) F[k] = p[k + 1] * r[k] * r[k + 1];
        R[k] = 3 * ((y[k + 1] - y[k]) * r[k] - (y[k] - y[k - 1]) * r[k - 1]);
    }
    for (int k = 1; k <= n - 3; k++) {
        if (fabs(D[k]) <= 1e-30) {
            QORDrv_ThrowEx(308, "Can't generate sdc-spline!");
            QORDRV_FN("QORDrv_GenApproxSpline");
            release();
            spFree(sp);
            return nullptr;
        }
    }
    // Elimination without pivoting; the band stays symmetric, so one array serves both sides.
    for (int k = 1; k <= n - 2; k++) {
        if (k + 1 <= n - 2) {
            double f = E[k] / D[k];
            D[k + 1] -= f * E[k];
            if (k + 2 <= n - 2) E[k + 1] -= f * F[k];
            R[k + 1] -= f * R[k];
        }
        if (k + 2 <= n - 2) {
            double f = F[k] / D[k];
            D[k + 2] -= f * F[k];
            R[k + 2] -= f * R[k];
        }
        if (fabs(R[k]) <= 1e-20) R[k] = 0;
    }
    double *c = sp->c;
    // The natural end condition: no curvature at the first and last knot, which is why only the
    // interior values are unknowns.
    c[0] = c[n - 1] = 0;
    // Back substitution from the last interior row upwards; each row needs the one or two values
    // after it.
    for (int k = n - 2; k >= 1; k--) {
        double v = R[k];
        if (k + 1 <= n - 2) v -= E[k] * c[k + 1];
        if (k + 2 <= n - 2) v -= F[k] * c[k + 2];
        v /= D[k];
        c[k] = fabs(v) <= 1e-20 ? 0 : v;
    }
    // delta_i = r_i (c_{i+1} - c_i), zero outside the intervals
    for (int i = 0; i < n; i++) {
        // The smoothed value is the data point shifted by p/3 times the change in the slope of c
        // across the knot. The shift disappears for p = 0.
        double dNext = i <= n - 2 ? r[i] * (c[i + 1] - c[i]) : 0;
        double dPrev = i >= 1 ? r[i - 1] * (c[i] - c[i - 1]) : 0;
        sp->a[i] = y[i] - p[i] / 3 * (dNext - dPrev);
    }
    for (int i = 0; i < n - 1; i++) {
        // b is chosen so that the cubic, started at a[i], arrives exactly at a[i + 1] at the end
        // of the interval; with d taken from the linear run of c this keeps the curve continuous.
        sp->b[i] = r[i] * (sp->a[i + 1] - sp->a[i]) - (2 * c[i] + c[i + 1]) * h[i] / 3;
        sp->d[i] = (c[i + 1] - c[i]) * r[i] / 3;
    }
    // The last knot begins no interval, but an evaluation exactly on it selects this index. The
    // slope then comes from the last interval's coefficient, and the value is a[n - 1] because the
    // distance is 0.
    sp->b[n - 1] = sp->b[n - 2];
    sp->d[n - 1] = 0;
    sp->x0 = x[0];
    (void)equidistant; // every generator leaves the knots to be searched
    release();
    return sp;
}

// Scales the data to a range of about 10 in both directions before smoothing, so that the fixed
// weights act alike whatever the units. At least five points are needed; otherwise, and on
// failure, the result is null.
tQORDrvSpline *QORDrv_SpGen(int n, const double *x, const double *y, int equidistant)
{
    if (n <= 4) return nullptr;
    double xmin = x[0], xmax = x[0], ymin = y[0], ymax = y[0];
    for (int i = 1; i < n; i++) {
        xmin = std::min(xmin, x[i]);
        xmax = std::max(xmax, x[i]);
        ymin = std::min(ymin, y[i]);
        ymax = std::max(ymax, y[i]);
    }
    // Example: x from 20 to 70 gives xScale = 5 and xOffset = 4, so the knots run from 0 to 10.
    // The floor of 1e-5 keeps constant data from dividing by zero.
    double xScale = std::max(1e-5, 0.1 * (xmax - xmin));
    double yScale = std::max(1e-5, 0.1 * (ymax - ymin));
    double xOffset = x[0] / xScale, yOffset = y[0] / yScale;
    double *u = qorDrv_AllocD(n), *v = qorDrv_AllocD(n), *w = qorDrv_AllocD(n);
    tQORDrvSpline *sp = nullptr;
    if (u && v && w) {
        for (int i = 0; i < n; i++) {
            u[i] = x[i] / xScale - xOffset;
            v[i] = y[i] / yScale - yOffset;
            // The end points weigh twice as much as the others, so the curve stays closer to them.
            w[i] = (i == 0 || i == n - 1) ? 1000 : 500;
        }
        sp = QORDrv_GenApproxSpline(n, u, v, w, equidistant);
    }
    qorDrv_FreeD(v, n);
    qorDrv_FreeD(w, n);
    if (!sp) {
        qorDrv_FreeD(u, n);
        return nullptr;
    }
    // The scaled knots pass into the spline's ownership and are freed with it, which is why u is
    // released above only on failure.
    sp->x = u;
    sp->xScale = xScale;
    sp->yScale = yScale;
    sp->xOffset = xOffset;
    sp->yOffset = yOffset;
    return sp;
}

// Evaluates value, slope and curvature; each output may be null. The spline's own knots take
// precedence over the passed x, which is needed only when the spline has none.
void QORDrv_SpEval(const tQORDrvSpline *sp, const double *x, double xq, double *y, double *dy,
                   double *d2y)
{
    const double *k = sp->x ? sp->x : x;
    double u = xq / sp->xScale - sp->xOffset;
    double v, v1 = 0, v2 = 0;
    // Outside the knots the end value is held with zero slope and curvature. The first knot itself
    // counts as outside, the last one as inside.
    if (u <= k[0]) {
        v = sp->a[0];
    } else if (u > k[sp->n - 1]) {
        v = sp->a[sp->n - 1];
    } else {
        int i = spInterval(sp, k, u);
        double e = u - k[i];
        v = ((sp->d[i] * e + sp->c[i]) * e + sp->b[i]) * e + sp->a[i];
        v1 = (3 * sp->d[i] * e + 2 * sp->c[i]) * e + sp->b[i];
        v2 = 6 * sp->d[i] * e + 2 * sp->c[i];
    }
    if (y) *y = (v + sp->yOffset) * sp->yScale;
    // The chain rule takes the derivatives back to the caller's units: with xScale = 5 and yScale
    // = 2, a scaled slope of 1 becomes 0.4 and a scaled curvature of 1 becomes 0.08.
    if (dy) *dy = v1 * sp->yScale / sp->xScale;
    if (d2y) *d2y = v2 * sp->yScale / (sp->xScale * sp->xScale);
}

// The value alone, as QORDrv_SpEval gives it, but with the interval remembered in the caller's
// hint. The hint must not be null and is left alone when xq lies outside the knots.
double QORDrv_SpEvalY(const tQORDrvSpline *sp, const double *x, double xq, int *hint)
{
    const double *k = sp->x ? sp->x : x;
    double u = xq / sp->xScale - sp->xOffset;
    double v;
    if (u <= k[0]) {
        v = sp->a[0];
    } else if (u > k[sp->n - 1]) {
        v = sp->a[sp->n - 1];
    } else {
        int i = QORDrv_Locate_Lin(k, sp->n, *hint, u);
        *hint = i;
        double e = u - k[i];
        v = ((sp->d[i] * e + sp->c[i]) * e + sp->b[i]) * e + sp->a[i];
    }
    return (v + sp->yOffset) * sp->yScale;
}

// Writes a table of several splines and its description file. names and units need count + 1
// entries, since entry 0 belongs to the abscissa. The splines are evaluated without passed knots,
// so each must own its knots.
void QORDrv_SpWrite(tQORDrvSpline **sp, int count, const char *fileBase, const char *name,
                    int nRows, const char *const *names, const char *const *units)
{
    char base[2048];
    snprintf(base, sizeof base, "%s", fileBase);
    // The base name ends before the first ".input": "car.input.txt" becomes "car".
    if (char *cut = strstr(base, ".input")) *cut = '\0';
    char fn[2200];
    snprintf(fn, sizeof fn, "%s.%s.dat.info", base, name);
    if (qorDrv_WriteDescription(fn, "", count + 1, names, units)) {
        QORDrv_ThrowEx(320, "Write Spline '%s' (.info)\n", name);
        QORDRV_FN("QORDrv_SpPrint");
        return;
    }
    snprintf(fn, sizeof fn, "%s.%s.dat", base, name);
    FILE *f = fopen(fn, "w");
    if (!f) {
        QORDrv_ThrowEx(320, "Write Spline '%s'\n", name);
        QORDRV_FN("QORDrv_SpPrint");
        return;
    }
    fprintf(f, "#Name\t");
    for (int j = 0; j <= count; j++) fprintf(f, "%s\t\t", names[j]);
    fprintf(f, "\n#Unit\t");
    for (int j = 0; j <= count; j++) fprintf(f, "%s\t\t", units[j]);
    fprintf(f, "\n");
    for (int row = 0; row <= nRows && count > 0; row++) {
        // The rows span the scaled range 0 to 10 of the first spline, mapped back to its units;
        // the other splines are sampled at the same places. With offset 4, scale 5 and nRows =
        // 100, row 50 gives X = (5 + 4) * 5 = 45.
        double X = (row * 10.0 / nRows + sp[0]->xOffset) * sp[0]->xScale;
        fprintf(f, "\t%f", X);
        for (int j = 0; j < count; j++) {
            double v;
            QORDrv_SpEval(sp[j], nullptr, X, &v, nullptr, nullptr);
            fprintf(f, "\t%f", v);
        }
        fprintf(f, "\n");
    }
    fclose(f);
}

// ---- linear tables ----

tQORDrvSpline *QORDrv_LinIntNew(int n)
{
    // A linear table reuses the spline record: x holds the knots, a the values and b the slopes,
    // while c and d stay null.
    if (n <= 0) return nullptr;
    tQORDrvSpline *t = spRecord(n);
    if (!t) return nullptr;
    t->x = qorDrv_AllocD(n);
    t->a = qorDrv_AllocD(n);
    t->b = qorDrv_AllocD(n);
    if (!t->x || !t->a || !t->b) {
        spFree(t);
        return nullptr;
    }
    return t;
}

tQORDrvSpline *QORDrv_LinIntGen(int n, const double *x, const double *y)
{
    // x must rise strictly, because each slope divides by the knot distance: the points (0, 10)
    // and (2, 16) give a slope of 3.
    if (n <= 1) return nullptr;
    tQORDrvSpline *t = QORDrv_LinIntNew(n);
    if (!t) return nullptr;
    for (int i = 0; i < n - 1; i++) {
        t->x[i] = x[i];
        t->a[i] = y[i];
        t->b[i] = (y[i + 1] - y[i]) / (x[i + 1] - x[i]);
    }
    t->x[n - 1] = x[n - 1];
    t->a[n - 1] = y[n - 1];
    t->b[n - 1] = 0;
    return t;
}

// A null table leaves the outputs untouched, and the ellipse functions rely on this to keep their
// preset exponent of 1. The hint lives in the table, so an evaluation modifies it.
void QORDrv_LinIntEval(tQORDrvSpline *t, double xq, double *y, double *slope)
{
    if (!t) return;
    double v, s;
    if (xq <= t->x[0]) {
        v = t->a[0];
        s = 0;
    } else if (xq > t->x[t->n - 1]) {
        v = t->a[t->n - 1];
        s = 0;
    } else {
        // The search is given n - 1 knots, so the index is at most n - 2. At the last knot the
        // slope is therefore that of the last interval and not the 0 stored for the end.
        int i = QORDrv_Locate_Lin(t->x, t->n - 1, t->hint, xq);
        t->hint = i;
        v = (xq - t->x[i]) * t->b[i] + t->a[i];
        s = t->b[i];
    }
    if (y) *y = v;
    if (slope) *slope = s;
}

void QORDrv_LinIntDelete(tQORDrvSpline *t) { spFree(t); }

// ---- table search ----

int QORDrv_Locate(const double *v, int n, double xq)
{
    // Finds the last index whose value is not above xq; below the first value it gives 0, from the
    // last value on n - 1. The values must be ascending. With {0, 1, 2, 4} and 2.5: mid = 2 raises
    // lo to 2, mid = 3 lowers hi to 2, result 2.
    int lo = 0, hi = n - 1;
    while (lo < hi) {
        // Rounding up matters: with lo = 0 and hi = 1 a mid rounded down would be 0, and lo = mid
        // would loop forever.
        int mid = (lo + hi + 1) / 2;
        if (xq < v[mid]) hi = mid - 1;
        else lo = mid;
    }
    return lo;
}

// Tries the hinted interval and its two neighbours before the bisection, which suits a query that
// moves slowly. For ascending values the result equals that of QORDrv_Locate.
int QORDrv_Locate_Lin(const double *v, int n, int hint, double xq)
{
    // The upper limit keeps v[hint + 2] inside the array. An unusable hint costs only the full
    // search.
    if (hint >= 0 && hint < n - 2) {
        if (v[hint] <= xq && xq < v[hint + 1]) return hint;
        if (v[hint + 1] <= xq && xq < v[hint + 2]) return hint + 1;
        if (hint > 0 && v[hint - 1] <= xq && xq < v[hint]) return hint - 1;
    }
    return QORDrv_Locate(v, n, xq);
}

// ---- time ring buffers ----

namespace {

// Wrapping by a mask works only while QORDRV_RBUF_N is a power of two.
constexpr int RMask = QORDRV_RBUF_N - 1;

// Equal indices mean empty, so one slot stays free and the buffer holds at most QORDRV_RBUF_N - 1
// samples. The mask handles the wrap: with 8 slots, iOldest = 6 and iNext = 2 count (2 - 6) & 7 =
// 4.
inline int rbCount(const tQORDrvRBuf *b) { return (b->iNext - b->iOldest) & RMask; }
inline int rbSlot(const tQORDrvRBuf *b, int j) { return (b->iOldest + j) & RMask; }
inline double rbT(const tQORDrvRBuf *b, int j) { return b->t[rbSlot(b, j)]; }

// Adds a raw (already offset) value by the append rule.
void rbPush(tQORDrvRBuf *b, double t, double vRaw)
{
    // Times in the buffer rise strictly, which the searches and the divisions by time differences
    // need. A sample no later than the newest is dropped silently.
    if (b->iNext != b->iOldest && t <= b->t[(b->iNext - 1) & RMask]) return;
    b->t[b->iNext] = t;
    b->v[b->iNext] = vRaw;
    b->iNext = (b->iNext + 1) & RMask;
    // When the buffer is full the oldest sample gives way.
    if (b->iNext == b->iOldest) b->iOldest = (b->iOldest + 1) & RMask;
}

} // namespace

// Starts with five equal samples from t0 - 4 dt to t0, so that the cubic read, which reaches two
// samples back, works at once near t0. dt must be positive, or the later samples are refused by
// rbPush.
int QORDrv_RBufInit(tQORDrvRBuf *b, int id, double t0, double dt, double vInit)
{
    b->Id = id;
    b->iOldest = 0;
    b->iNext = 1;
    b->t[0] = t0 - 4 * dt;
    b->v[0] = vInit;
    b->iHint = 0;
    b->ValOffset = 0;
    b->Integral = 0;
    b->MinFalling = 0;
    for (int k = 3; k >= 0; k--) rbPush(b, t0 - k * dt, vInit);
    b->PendingT = t0;
    b->PendingV = vInit;
    return 0;
}

void QORDrv_RBufInitAve(tQORDrvRBuf *b, int id, double t0, double dt, double window, double vInit)
{
    b->Id = id;
    b->iOldest = b->iNext = 0;
    b->ValOffset = 0;
    b->MinFalling = 0;
    b->iHint = 0;
    b->PendingT = 0;
    // The history reaches about ten steps beyond the window: window 0.5 and dt 0.25 give k0 = 12,
    // thus 13 samples back to t0 - 3. The buffer must be large enough to hold them.
    int k0 = (int)(window / dt) + 10;
    for (int k = k0; k >= 0; k--) rbPush(b, t0 - k * dt, vInit);
    b->PendingV = vInit;
    // The integral matches the constant history, so the first average starts from vInit.
    b->Integral = window * vInit;
}

void QORDrv_RBufClear(tQORDrvRBuf *b)
{
    b->iOldest = b->iNext = 0;
    b->iHint = 0;
    b->ValOffset = 0;
    b->Integral = 0;
    b->MinFalling = 0;
    b->PendingT = b->PendingV = 0;
}

// Values are stored without the offset, which the reads add back: with an offset of 3, 15 is
// stored as 12 and read as 15.
void QORDrv_RBufAppend(tQORDrvRBuf *b, double t, double v) { rbPush(b, t, v - b->ValOffset); }

// Moves the whole history at once without touching a sample: a stored 10 read as 10 before reads
// as 13 after an offset of 3.
void QORDrv_RBufOffset(tQORDrvRBuf *b, double dv) { b->ValOffset += dv; }

void QORDrv_RBufCopy(tQORDrvRBuf *dst, const tQORDrvRBuf *src) { *dst = *src; }

void qorDrv_RBufTouch(tQORDrvRBuf *b) { QOR_MapPages(b, sizeof(*b)); }

// An accepted step keeps the head and the slot that the next append will write; a repeated step
// puts both back, which undoes one append. Append only once per step: on a full buffer a second
// append would overwrite the oldest live sample, which is not kept.
void qorDrv_RBufStepStart(int accepted, tQORDrvRBuf *b, tQORDrvRBufKept *kept)
{
    tQORDrvRBufHead &h = *b;
    if (accepted) {
        kept->Head = h;
        kept->t = b->t[h.iNext];
        kept->v = b->v[h.iNext];
    } else {
        h = kept->Head;
        b->t[h.iNext] = kept->t;
        b->v[h.iNext] = kept->v;
    }
}

// Reads the value at time t. The hint counts from the oldest sample, so once a full buffer drops
// one, the same time sits one index lower; the neighbours of the hint are tried for this as well
// as for advancing time.
double QORDrv_RBufGet(tQORDrvRBuf *b, double t, int mode)
{
    int m = rbCount(b);
    int newest = m - 1;
    auto inside = [&](int j) { return j >= 0 && j < newest && rbT(b, j) <= t && t < rbT(b, j + 1); };
    int j;
    if (inside(b->iHint)) j = b->iHint;
    else if (inside(b->iHint + 1)) j = b->iHint + 1;
    else if (inside(b->iHint - 1)) j = b->iHint - 1;
    else {
        int lo = 0, hi = newest;
        while (lo < hi) {
            int mid = (lo + hi + 1) / 2;
            if (t < rbT(b, mid)) hi = mid - 1;
            else lo = mid;
        }
        j = lo;
        // The cubic read needs two samples before the interval, so a request too close to the
        // oldest sample is reported and moved to index 2.
        if (j < 2) {
            QORDrv_ThrowEx(327, "RBUF, Buffer too small (tget=%g)!\n", t);
            QORDRV_FN("QORDrv_RBufGet");
            j = 2;
        }
    }
    b->iHint = j;
    int q = j;
    // The newest sample has no right neighbour; the last interval is used instead, so linear and
    // cubic reads at later times extrapolate from it.
    if (q == newest) q--;
    double v;
    if (mode == RBufCubic) {
        // Two samples before the interval's start, counting its own start as the third, and its
        // end form the cubic.
        double xs[4], ys[4];
        for (int k = 0; k < 4; k++) {
            int s = rbSlot(b, q - 2 + k);
            xs[k] = b->t[s];
            ys[k] = b->v[s];
        }
        v = QORDrv_Newtip3(xs, ys, t);
    } else if (mode == RBufLinear) {
        int s0 = rbSlot(b, q), s1 = rbSlot(b, q + 1);
        v = b->v[s0] + (b->v[s1] - b->v[s0]) * (t - b->t[s0]) / (b->t[s1] - b->t[s0]);
    } else if (mode == RBufNext) {
        v = b->v[rbSlot(b, q + 1)];
    } else {
        QORDrv_ThrowEx(400, "Wrong IntPolFlag %d (tget=%g)!\n", mode, t);
        QORDRV_FN("QORDrv_RBufGet");
        v = 0;
    }
    return v + b->ValOffset;
}

// Feeds every new sample to the raw buffer and only local minima to the minimum buffer. The
// pending sample is the last one seen and becomes a stored minimum once the values stop falling:
// after 5, the value 3 sets MinFalling, and the following 4 stores 3 with its own time.
int QORDrv_RBufAppendMin(tQORDrvRBuf *minBuf, tQORDrvRBuf *rawBuf, double t, double v)
{
    if (minBuf->iNext != minBuf->iOldest && t <= minBuf->t[(minBuf->iNext - 1) & RMask]) return 0;
    QORDrv_RBufAppend(rawBuf, t, v);
    if (!minBuf->MinFalling) {
        if (v <= minBuf->PendingV) minBuf->MinFalling = 1;
    } else if (v >= minBuf->PendingV) {
        // the candidate was a local minimum
        int s = minBuf->iNext;
        minBuf->t[s] = minBuf->PendingT;
        minBuf->v[s] = minBuf->PendingV - minBuf->ValOffset;
        minBuf->iNext = (s + 1) & RMask;
        if (minBuf->iNext == minBuf->iOldest) minBuf->iOldest = (minBuf->iOldest + 1) & RMask;
        minBuf->MinFalling = 0;
    }
    minBuf->PendingT = t;
    minBuf->PendingV = v;
    return 0;
}

// The smallest value between t and the newest sample: the newest raw value, the stored minima
// later than t and the interpolated value at t itself are compared. The minimum found is shifted
// by the offset of minBuf even when it came from rawBuf, so both buffers must be given the same
// offsets.
double QORDrv_RBufGetMin(tQORDrvRBuf *minBuf, tQORDrvRBuf *rawBuf, double t)
{
    double m = rawBuf->v[(rawBuf->iNext - 1) & RMask];
    int n = rbCount(minBuf);
    for (int j = n - 1; j >= 1; j--) {
        int s = rbSlot(minBuf, j);
        if (minBuf->t[s] <= t) break;
        m = std::min(m, minBuf->v[s]);
    }
    return std::min(m + minBuf->ValOffset, QORDrv_RBufGet(rawBuf, t, RBufCubic));
}

// A running mean: the new sample enters the integral and the one leaving the window goes out, both
// over the last time step. With window 1, a history of 2 and v = 4 after 0.1 s, the integral goes
// from 2 to 2.2. A time that is not newer gives v itself and changes nothing.
double QORDrv_RBufGetAve(tQORDrvRBuf *b, double t, double v, double window)
{
    if (b->iNext != b->iOldest && t <= b->t[(b->iNext - 1) & RMask]) return v;
    // Must be read before the append, which moves iNext.
    double tPrev = b->t[(b->iNext - 1) & RMask];
    QORDrv_RBufAppend(b, t, v);
    double dT = t - tPrev;
    double vOld = QORDrv_RBufGet(b, t - window, RBufCubic);
    b->Integral += (v - vOld) * dT;
    return b->Integral / window;
}

double QORDrv_RBufGetLastArg(const tQORDrvRBuf *b)
{
    // A cleared buffer has no last time and reports 0.
    if (b->iNext == 0 && b->iOldest == 0) return 0;
    return b->t[(b->iNext - 1) & RMask];
}

// ---- acceleration tools ----

double QORDrv_dt4ds(double ds, double v, double a)
{
    if (fabs(a) > 1e-10) {
        double e = v / a;
        double q = 2 * ds / a + e * e;
        if (q > 1e-20) {
            double sq = sqrt(q);
            double t1 = -e - sq;
            return t1 > 0 ? t1 : -e + sq;
        }
    }
    // Reached without noticeable acceleration, or when braking ends before ds: the time at
    // constant speed, with at least 0.1 so that standstill does not divide by zero.
    return ds / std::max(0.1, v);
}

namespace {

// Share of the driven axle in the total wheel load at longitudinal acceleration a.
double drivenShare(double a, double mass, double lenRear, double hCOG, double wheelBase,
                   int drivelineKind)
{
    // Moment balance about the rear axle: acceleration moves load to the rear. With mass 1000,
    // lenRear 1.5, hCOG 0.5, wheelBase 3 and a = 3, the front carries 4405 and the rear 5405, so a
    // rear drive has a share of 0.55.
    double front = mass * (9.81 * lenRear - a * hCOG) / wheelBase;
    double rear = 9.81 * mass - front;
    // A lifted front axle carries nothing, and the rear takes the whole weight.
    if (front < 0) {
        front = 0;
        rear = 9.81 * mass;
    }
    double sum = front + rear;
    return (drivelineKind == DrivelineRWD ? rear : front) / sum;
}

} // namespace

// The longitudinal acceleration left beside the lateral demand ay, from |ax / A|^n + |ay /
// ayMax|^n = 1. The sign of A carries through to the result, so a table of negative values gives
// decelerations.
double QORDrv_GetAccEllipse(double s, double v, double ay, double ayMax, const tQORDrvSpline *spAx,
                            tQORDrvSpline *tabExp, double axFactor, double expFactor, double mass,
                            double lenRear, double hCOG, double wheelBase, int drivelineKind,
                            int gripLimit, int nZ, const double *sZ, const double *z, int *zHint,
                            int *spHint)
{
    double A = QORDrv_SpEvalY(spAx, nullptr, v, spHint) * axFactor;
    QORDrv_SDCGetAx_ZPos(nZ, sZ, z, s, v, zHint, &A, 1.5 * wheelBase);
    double nExp = 1; // without an exponent table the diamond of exponent 1
    QORDrv_LinIntEval(tabExp, v, &nExp, nullptr);
    nExp *= expFactor;
    double r = fabs(ay / ayMax);
    // Beyond the lateral limit the demand is treated as exactly at the limit, where pow below
    // would otherwise get a negative base.
    if (r > 1) {
        r = 1;
        if (nExp >= 1) nExp = 1;
    } else {
        // near zero lateral acceleration the exponent rises towards 1.9, near the limit to 1
        if (nExp < 1.9 && r < 0.25) {
            // A cosine blend without a kink at r = 0.25: at r = 0.125, p is 0.5 and the exponent
            // goes halfway, from 1.5 to 1.7; at r = 0 it reaches 1.9.
            double p = 4 * (0.25 - r);
            nExp += (1.9 - nExp) * 0.5 * (1 - cos(p * M_PI));
        }
        if (nExp >= 1 && r > 0.75) {
            // The square makes the blend start gently: at r = 0.875, p is 0.25 and an exponent of
            // 1.8 becomes 1.6.
            double p = 4 * (r - 0.75);
            p *= p;
            nExp = (1 - p) * nExp + p;
        }
    }
    // The share of A that remains: with exponent 2 and r = 0.6, w is 0.8.
    double w = pow(1 - pow(r, nExp), 1 / nExp);
    if (nExp < 1 && fabs(w) < 0.1) {
        // Exponents below 1 make the curve run out very flat, so its part under 0.1 is replaced. A
        // parabola lifts w until B reaches C, where a constant joins it without a step; for
        // exponent 0.6, C = 0.2 and w holds at 0.084. From r = H it falls linearly to 0 at r = 1.
        double C = 0.5 * (1 - nExp);
        double B = std::min(1.0, (0.1 - fabs(w)) / 0.1);
        if (B < C) {
            w += 0.1 * B * B;
        } else {
            double H = pow(1 - pow(0.1 * (1 - C), nExp), 1 / nExp);
            H = std::clamp(H, 0.9, 0.9999999999);
            w = 0.1 * (C * C + 1 - C);
            if (r >= H) w *= 1 - (r - H) / (1 - H);
        }
        // Keeps w away from exactly 0 but lets it stay negligible.
        if (fabs(w) < 1e-10) w = w < 0 ? -1e-10 : 1e-10;
    }
    if (A < 0 || !gripLimit) return A * w;

    // Driven-axle grip: the load share moves with the acceleration, so iterate.
    if (drivelineKind != DrivelineFWD && drivelineKind != DrivelineRWD) return std::min(A, std::max(A, ayMax) * w);
    // The total grip is the larger of the two limits; the driven axle can use only its load share
    // of it, and the result never exceeds A.
    double M = std::max(A, ayMax);
    double a = A * w;
    double k = drivenShare(a, mass, lenRear, hCOG, wheelBase, drivelineKind);
    a = std::min(A, M * k * w);
    // The share depends on the acceleration and the acceleration on the share. At most nine rounds
    // follow the first estimate, ending once the share moves by no more than 0.01.
    for (int i = 1; i < 10; i++) {
        double kNew = drivenShare(a, mass, lenRear, hCOG, wheelBase, drivelineKind);
        a = std::min(A, M * kNew * w);
        if (fabs(kNew - k) <= 0.01) break;
        k = kNew;
    }
    return a;
}

void QORDrv_CalcAccEllipse(double v, double ax, double ay, double *axOut, double *ayOut,
                           const tQORDrvSpline *spAyMax, const tQORDrvSpline *spAxAcc,
                           const tQORDrvSpline *spAxDec, tQORDrvSpline *tabExpAcc,
                           tQORDrvSpline *tabExpDec)
{
    // Turns a combined acceleration into the equivalent pure ones: the points where the curve of
    // the same shape through (ax, ay) crosses the two axes. With exponent 1, limits 5 and 10, ax =
    // 2 and ay = 3, this gives ayOut = 7 and axOut = 3.5, both 70 % of their limit.
    int hint = 0;
    const tQORDrvSpline *spAx = ax >= 0 ? spAxAcc : spAxDec;
    tQORDrvSpline *tab = ax >= 0 ? tabExpAcc : tabExpDec;
    double axMax = QORDrv_SpEvalY(spAx, nullptr, v, &hint);
    double nExp = 1;
    QORDrv_LinIntEval(tab, v, &nExp, nullptr);
    // The next spline has its own knots, so the interval found in the other one says nothing here.
    hint = 0;
    double ayLim = QORDrv_SpEvalY(spAyMax, nullptr, v, &hint);
    double t = pow((pow(fabs(ax) * ayLim, nExp) + pow(fabs(ay) * fabs(axMax), nExp)) /
                       pow(fabs(axMax), nExp),
                   1 / nExp);
    *ayOut = copysign(t, ay);
    *axOut = copysign(fabs(t * axMax / ayLim), ax);
}

// Finds the exponent for which the point lies on the limit curve, by scanning 0.6 to 2.4 in steps
// of 0.2 for a change of sign. The result carries the sign of ax; 0 means that none was found.
double QORDrv_GetGGExpEllipse(double ax, double ay, double axMax, double ayMax)
{
    double rx = fabs(ax / axMax), ry = fabs(ay / ayMax);
    // Close to an axis or to a limit the exponent hardly shows in the point, so only the middle
    // range is evaluated.
    if (rx < 0.2 || rx > 0.8 || ry < 0.2 || ry > 0.8) return 0;
    auto f = [&](double n) { return 1 - (pow(rx, n) + pow(ry, n)); };
    double nPrev = 0.6, fPrev = f(0.6);
    for (int k = 1; k <= 9; k++) {
        double n = 0.6 + 0.2 * k;
        double fn = f(n);
        if (fn * fPrev < 0) {
            double q = fPrev / fn;
            // Straight-line interpolation between the two samples: both ratios 0.6 give f(1.2) =
            // -0.083 and f(1.4) = 0.022, hence about 1.36.
            double root = (nPrev - n * q) / (1 - q);
            return ax < 0 ? -root : root;
        }
        nPrev = n;
        fPrev = fn;
    }
    return 0;
}

// ---- geometry and derivatives ----

void QORDrv_SortData(double *key, double *val, int n)
{
    // Quicksort into ascending keys, with val carried along pair by pair. Equal keys may change
    // their order.
    int first = 0, last = n - 1;
    while (first < last) {
        double pivot = key[(first + last) / 2];
        int i = first, j = last;
        while (i <= j) {
            while (key[i] < pivot) i++;
            while (key[j] > pivot) j--;
            if (i <= j) {
                std::swap(key[i], key[j]);
                std::swap(val[i], val[j]);
                i++;
                j--;
            }
        }
        if (first < j) QORDrv_SortData(key + first, val + first, j - first + 1);
        first = i; // the right part by iteration
    }
}

namespace {

// A step of at least 1e-20 in magnitude (the sign of dx, + for 0), reported when it was smaller.
double guardedStep(double dx, const char *what, double at, const char *fn, int withPos)
{
    if (fabs(dx) >= 1e-20) return dx;
    if (withPos) QORDrv_ThrowEx(200, "Problems in calculation of gradient dx=%f at s=%f", dx, at);
    else QORDrv_ThrowEx(200, "Problems in calculation of gradient %s (%f)", what, dx);
    QORDRV_FN(fn);
    return dx < 0 ? -1e-20 : 1e-20;
}

} // namespace

// The mean slope of the two segments that meet at the knot found for xq: slopes 1 and 3 give 2. It
// is not interpolated between knots, and fewer than three points give 0.
double QORDrv_1stDeriv3Pts(const double *x, const double *y, int n, int *hint, double xq,
                           double *d1)
{
    double r = 0;
    if (n > 2) {
        int i = QORDrv_Locate_Lin(x, n, *hint, xq);
        *hint = i;
        // Both neighbours must exist, so queries in the end intervals use the nearest interior
        // knot.
        i = std::max(1, std::min(i, n - 2));
        double dx1 = guardedStep(x[i] - x[i - 1], "dx1", 0, "QORDrv_1stDeriv3Pts", 0);
        double dx2 = guardedStep(x[i + 1] - x[i], "dx2", 0, "QORDrv_1stDeriv3Pts", 0);
        r = 0.5 * ((y[i] - y[i - 1]) / dx1 + (y[i + 1] - y[i]) / dx2);
    }
    if (d1) *d1 = r;
    return r;
}

void QORDrv_2ndDeriv3Pts(const double *x, const double *y, int n, int *hint, double xq,
                         double *value, double *d1, double *d2, double window)
{
    *value = *d1 = *d2 = 0;
    if (n < 5) return;
    // Limited to n - 2 so that the interval has a right end for the interpolation.
    int g = std::min(QORDrv_Locate_Lin(x, n, *hint, xq), n - 2);
    *hint = g;
    if (xq < x[0]) {
        *value = y[0];
        return;
    }
    if (xq > x[n - 1]) {
        *value = y[n - 1];
        return;
    }
    *value = y[g] + (y[g + 1] - y[g]) * (xq - x[g]) / (x[g + 1] - x[g]);
    // By default the knots on both sides of g are used; at the first knot only one interval is
    // left and the second derivative is 0.
    int lo = std::max(g - 1, 0), hi = std::min(g + 1, n - 1);
    if (fabs(xq - x[g]) < window) {
        int l = g, h = g;
        while (l > 2 && fabs(xq - x[l - 1]) < window) l--;
        while (h < n - 3 && fabs(x[h + 1] - xq) < window) h++;
        // The wider range replaces the default only if it spans at least three intervals; with a
        // small window or coarse data the default remains.
        if (h - l > 2) {
            lo = l;
            hi = h;
        }
    }
    int m = hi - lo;
    int k = lo + 1;
    double dx = guardedStep(x[k] - x[k - 1], "", x[g], "QORDrv_2ndDeriv3Pts", 1);
    double sPrev = (y[k] - y[k - 1]) / dx;
    double s1 = sPrev, s2 = 0;
    for (k = lo + 2; k <= hi; k++) {
        double dxN = x[k] - x[k - 1];
        double s = (y[k] - y[k - 1]) / dxN;
        s1 += s;
        // The change of slope is divided by both adjoining interval lengths and the two results
        // averaged. For y = 0, 1, 4 at x = 0, 1, 2 the slopes 1 and 3 give a first and a second
        // derivative of 2.
        s2 += 0.5 * ((s - sPrev) / dxN + (s - sPrev) / dx);
        sPrev = s;
        dx = dxN;
    }
    *d1 = s1 / m;
    *d2 = m > 1 ? s2 / (m - 1) : s2;
}

double QORDrv_GetRoadRadius(const double P1[2], const double P2[2], const double P3[2],
                            const double P4[2])
{
    // The lines A + t1 da and B + t2 db meet in the centre. Their x - y equation gives t2 from
    // t1, their x equation then t1; when db runs along the diagonal the lines swap roles.
    const double *A = P1, *B = P3;
    double da[2] = {P2[0] - P1[0], P2[1] - P1[1]};
    double db[2] = {P4[0] - P3[0], P4[1] - P3[1]};
    bool swapped = fabs(db[0] - db[1]) < 1e-10;
    if (swapped) {
        std::swap(A, B);
        std::swap(da[0], db[0]);
        std::swap(da[1], db[1]);
    }
    double g = db[0] - db[1];
    if (fabs(g) < 1e-10) return 1000; // both along the diagonal: parallel
    double dAB = (A[0] - A[1]) - (B[0] - B[1]);
    double den = da[0] - db[0] * (da[0] - da[1]) / g;
    if (fabs(den) < 1e-10) return 1000; // parallel lines: no centre
    double ta = (B[0] - A[0] + db[0] * dAB / g) / den;
    double tb = (dAB + ta * (da[0] - da[1])) / g;
    // Undoes the exchange of the lines, so that each parameter meets the length of its own segment
    // below.
    double t1 = swapped ? tb : ta, t2 = swapped ? ta : tb;
    double l1 = hypot(P2[0] - P1[0], P2[1] - P1[1]);
    double l2 = hypot(P4[0] - P3[0], P4[1] - P3[1]);
    // The mean distance from the centre to the midpoints of P1P2 and P3P4. With (10, 0), (14, 0),
    // (0, 10), (0, 14) both parameters are -2.5, and 3 * 4 gives a radius of 12.
    return (fabs(t1 - 0.5) * l1 + fabs(t2 - 0.5) * l2) / 2;
}

// The cubic through four points by Newton's divided differences. The x values must all differ;
// outside them it extrapolates.
double QORDrv_Newtip3(const double x[4], const double y[4], double xq)
{
    double f01 = (y[1] - y[0]) / (x[1] - x[0]);
    double f12 = (y[2] - y[1]) / (x[2] - x[1]);
    double f23 = (y[3] - y[2]) / (x[3] - x[2]);
    double f012 = (f12 - f01) / (x[2] - x[0]);
    double f123 = (f23 - f12) / (x[3] - x[1]);
    double f0123 = (f123 - f012) / (x[3] - x[0]);
    return y[0] + (xq - x[0]) * (f01 + (xq - x[1]) * (f012 + (xq - x[2]) * f0123));
}

// The unsigned change of direction at point i - 1, from 0 to pi. It needs two points before i, so
// the first two indices give 0.
double QORDrv_CalcAngle(const double *x, const double *y, int i)
{
    if (i <= 1) return 0;
    double ax = x[i - 1] - x[i - 2], ay = y[i - 1] - y[i - 2];
    double bx = x[i] - x[i - 1], by = y[i] - y[i - 1];
    double la = std::max(1e-20, hypot(ax, ay)), lb = std::max(1e-20, hypot(bx, by));
    double c = (ax * bx + ay * by) / (la * lb);
    // Rounding can push the cosine slightly past ±1, where acos would give NaN.
    return c <= 1 ? acos(std::max(-1.0, c)) : 0;
}

// Position relative to the line from point 1 to point 2: along is measured from point 1 and may be
// negative or exceed the length, across is positive to the left. If the points coincide, the
// outputs stay unset and 400 is returned.
int QORDrv_GetDistfrom2P(double px, double py, double x1, double y1, double x2, double y2,
                         double *along, double *across)
{
    double dx = x2 - x1, dy = y2 - y1;
    double L = hypot(dx, dy);
    if (L < 1e-10) {
        QORDrv_ThrowEx(400, "no straight defined - ds = 0 (P1=%f/%f, P2=%f/%f)", x1, y1, x2, y2);
        QORDRV_FN("QORDrv_GetDistfrom2P");
        return 400;
    }
    *along = ((px - x1) * dx + (py - y1) * dy) / L;
    *across = (dx * (py - y1) - dy * (px - x1)) / L;
    return 0;
}

double QORDrv_Random(double *out, int *seed)
{
    // Unsigned arithmetic, because the product is meant to wrap. The same seed repeats the same
    // sequence.
    uint32_t s = (uint32_t)*seed * 1103515245u + 12345u;
    *seed = (int)(s & 0x7fffffffu);
    // Maps the 31-bit seed to -1 up to just below 1: seed 0 gives -1, 2^30 gives 0.
    double r = *seed * (2.0 / 2147483648.0) - 1;
    if (out) *out = r;
    return r;
}

// The inverse of QORDrv_RotInInertSys for the same angle. The coordinates come by value, so the
// outputs may be the caller's own x and y.
void QORDrv_RotInLocalSys(double x, double y, double sin, double cos, double *xl, double *yl)
{
    *xl = x * cos + y * sin;
    *yl = y * cos - x * sin;
}

void QORDrv_RotInInertSys(double x, double y, double sin, double cos, double *xi, double *yi)
{
    *xi = x * cos - y * sin;
    *yi = x * sin + y * cos;
}

void QORDrv_SinCos(double dx, double dy, double *sin, double *cos)
{
    // Vectors shorter than 1e-10 are divided by that floor; a zero vector gives sine and cosine 0,
    // not a unit direction.
    double r = std::max(1e-10, sqrt(dx * dx + dy * dy));
    *sin = dy / r;
    *cos = dx / r;
}

// ---- two-stage lead filter ----

void QORDrv_TPInit(tQORDrvTP *f, double x) { f->y1Prev = f->y2Prev = f->y1 = f->y2 = x; }

// Shifting the committed and the trial states alike moves the output by exactly dx, without a
// transient.
void QORDrv_TPOffset(tQORDrvTP *f, double dx)
{
    f->y1Prev += dx;
    f->y2Prev += dx;
    f->y1 += dx;
    f->y2 += dx;
}

double QORDrv_TPOPVEval(tQORDrvTP *f, double x, double dt, double T, int newStep)
{
    // A new step first commits the states of the last evaluation; without the flag the same step
    // can be evaluated again from unchanged starts.
    if (newStep) {
        f->y1Prev = f->y1;
        f->y2Prev = f->y2;
    }
    // Two parallel first-order lags; a step evaluated again starts from the same state.
    f->y1 = f->y1Prev + (x - f->y1Prev) * dt / (0.1 * T + dt);
    f->y2 = f->y2Prev + (x - f->y2Prev) * dt / (0.15 * T + dt);
    // The faster lag plus twice its lead over the slower one. From 0 with x = 1, dt = 0.01 and T =
    // 0.1 the lags give 0.5 and 0.4, the output 0.7; at rest both equal x and the lead vanishes.
    return f->y1 + 2 * (f->y1 - f->y2);
}

// ---- strings ----

namespace {

inline unsigned char lowerAscii(unsigned char c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; }

int compareFolded(const char *a, const char *b, long n)
{
    // Bytes compare as unsigned, so characters beyond ASCII sort after it. The loop ends at the
    // first difference, at a common terminator or after n characters.
    for (long i = 0; i < n; i++) {
        unsigned char ca = lowerAscii((unsigned char)a[i]), cb = lowerAscii((unsigned char)b[i]);
        if (ca != cb) return ca < cb ? -1 : 1;
        if (ca == '\0') return 0;
    }
    return 0;
}

} // namespace

int QORDrv_strcasecmp(const char *a, const char *b) { return compareFolded(a, b, LONG_MAX); }

int QORDrv_strncasecmp(const char *a, const char *b, int n)
{
    return n <= 0 ? 0 : compareFolded(a, b, n);
}

// base must lie between 2 and 36, and buf must hold the longest result: 33 characters with the
// terminator in base 2, 12 in base 10.
char *QORDrv_itoa(int value, char *buf, int base)
{
    // Digits of the magnitude (as an unsigned number, so the smallest integer works too); a sign
    // only in base 10, other bases show the two's-complement bits.
    unsigned u = (base == 10 && value < 0) ? 0u - (unsigned)value : (unsigned)value;
    char tmp[40];
    int n = 0;
    // The digits come out lowest first and are reversed below; running at least once makes 0 print
    // as "0".
    do {
        unsigned dgt = u % (unsigned)base;
        tmp[n++] = (char)(dgt < 10 ? '0' + dgt : 'a' + dgt - 10);
        u /= (unsigned)base;
    } while (u);
    int k = 0;
    if (base == 10 && value < 0) buf[k++] = '-';
    while (n) buf[k++] = tmp[--n];
    buf[k] = '\0';
    return buf;
}
