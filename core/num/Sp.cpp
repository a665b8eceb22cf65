// Cubic splines: records, construction of natural cubic and bicubic splines from points and
// mapping data tables, equidistant resampling and the tridiagonal solver. Both members solve in
// double; the float member stores (and hands between stages) float arrays. Runs at model build.
#include "core/num/Sp.h"

#include "core/num/MData.h"
#include "core/num/Mi_Internal.h"
#include "core/num/Sp_Internal.h"

#include <array>
#include <cmath>
#include <memory>
#include <type_traits>
#include <vector>

using maps::SpTypes;

namespace {

using Cell4 = std::array<double, 4>; // c3, c2, c1, c0

// Natural cubic spline (second derivative 0 at both ends) through N >= 2 points of non-zero
// segment widths; widths are 1 in equidistant form, where the inner x are not used.
void naturalCells(const double *x, const double *y, int N, bool aequi, Cell4 *cells)
{
    // Every width must be non-zero, as the cells divide by it; curveCells cuts the curve at
    // repeated breakpoints before it calls this. With width 1 a cell is a polynomial in the
    // fraction 0..1 of its segment, otherwise in the distance x - x[i] from the segment start.
    auto width = [&](int i) { return aequi ? 1.0 : x[i + 1] - x[i]; };
    // Two points leave no inner node and so no system to solve; the curve is the straight line
    // between them.
    if (N == 2) {
        cells[0] = {0, 0, (y[1] - y[0]) / width(0), y[0]};
        return;
    }
    const int m = N - 2; // inner nodes
    // c[i] is half the second derivative at node i. Its first and last entries stay 0, which is
    // the natural end condition, so only the m inner entries are unknown.
    std::vector<double> h(N - 1), diag(m), off(m), rhs(m), c(N, 0.0);
    for (int i = 0; i < N - 1; i++) h[i] = width(i);
    // Row j states that the slope is continuous at node j + 1: h[j] * c[j] + 2 * (h[j] + h[j + 1])
    // * c[j + 1] + h[j + 1] * c[j + 2] = rhs[j].
    for (int j = 0; j < m; j++) {
        diag[j] = 2 * (h[j] + h[j + 1]);
        off[j] = h[j + 1];
        rhs[j] = 3 * (y[j + 2] - y[j + 1]) / h[j + 1] - 3 * (y[j + 1] - y[j]) / h[j];
    }
    // The matrix is symmetric, so off serves as both the lower and the upper diagonal. The result
    // goes to c + 1, between the two fixed zeros.
    tridag(off.data(), diag.data(), off.data(), rhs.data(), c.data() + 1, m);
    // Example in equidistant form with y = 0, 1, 0: diag = 4 and rhs = -6 give c[1] = -1.5, so the
    // cells are {-0.5, 0, 1.5, 0} and {0.5, -1.5, 0, 1}. The first one reaches -0.5 + 1.5 = 1 at
    // its end, which is where the second one starts.
    for (int i = 0; i < N - 1; i++) {
        const double d = (c[i + 1] - c[i]) / (3 * h[i]);
        const double b = (y[i + 1] - y[i]) / h[i] - (2 * c[i] + c[i + 1]) * h[i] / 3;
        cells[i] = {d, c[i], b, y[i]};
    }
}

// Cells of the curve through N points: max(N - 1, 1) cells. In breakpoint form two equal
// neighbouring breakpoints split the curve: each run between them is a spline of its own, and
// the zero-width segment (which no locate ever returns) holds the constant of its start.
void curveCells(const double *x, const double *y, int N, bool aequi, Cell4 *cells)
{
    if (N == 1) {
        cells[0] = {0, 0, 0, y[0]};
        return;
    }
    // Equidistant form does not look at x, so equal neighbours split the curve in breakpoint form
    // only.
    if (aequi) {
        naturalCells(x, y, N, true, cells);
        return;
    }
    // start is the first point of the current run. For x = 0, 1, 1, 2 the run 0..1 fills cell 0,
    // the pair 1, 1 gives the constant cell 1, and the last run starts at point 2 and fills cell
    // 2.
    int start = 0;
    for (int i = 0; i + 1 < N; i++) {
        if (x[i + 1] != x[i]) continue;
        // With three or more equal breakpoints the run between two pairs is a single point; it has
        // no segment and is skipped.
        if (i > start) naturalCells(x + start, y + start, i - start + 1, false, cells + start);
        cells[i] = {0, 0, 0, y[i]};
        start = i + 1;
    }
    // The last run has no equal pair behind it to close it. It is empty when the final two
    // breakpoints are equal.
    if (N - 1 > start) naturalCells(x + start, y + start, N - start, false, cells + start);
}

template <class T>
bool finiteAll(const T *v, long long n)
{
    for (long long i = 0; i < n; i++)
        if (!std::isfinite(v[i])) return false;
    return true;
}

// Axis check of every constructor: finite, not falling, and (for more than one point) a first
// value strictly below the last, so there is a step or a width to divide by.
template <class T>
bool axisOk(const T *x, int n)
{
    // The finite check has to come first: a comparison with NaN is false, so the order test below
    // would let NaN through.
    if (x == nullptr || !finiteAll(x, n)) return false;
    for (int i = 0; i + 1 < n; i++)
        if (x[i] > x[i + 1]) return false;
    return n == 1 || x[0] < x[n - 1];
}

template <class T>
T *copyArray(const T *src, int n)
{
    return maps::heapCopy(src, n);
}

template <class T>
typename SpTypes<T>::S1 *spBuild(const T *x, int n, const T *y, int nz, int form)
{
    using S1 = typename SpTypes<T>::S1;
    using Cell = typename SpTypes<T>::Cell;
    // The counts are checked before anything is read or allocated; a negative result means
    // refusal. finiteAll relies on nValues being the real length of y.
    const long long nValues = maps::checkedCount({n, nz});
    if (nz < 1 || nValues < 0 || !axisOk(x, n) || y == nullptr || !finiteAll(y, nValues))
        return nullptr;
    const bool aequi = form == SP_FORM_AEQUI;
    // A single point still gets one segment, which holds its constant.
    const int nSeg = n > 1 ? n - 1 : 1;
    const long long nCell = maps::checkedCount({nSeg, nz});
    if (nCell < 0) return nullptr;

    // calloc leaves the pointers null, so after a failed allocation below spFree receives a record
    // whose missing arrays are null.
    auto *s = (S1 *)calloc(1, sizeof(S1));
    if (s == nullptr) return nullptr;
    s->Tag = 1;
    s->nSeg = nSeg;
    s->nz = nz;
    s->xMin = x[0];
    s->xMax = x[n - 1];
    s->nCell = (int)nCell;
    s->Coeff = (Cell *)calloc(nCell, sizeof(Cell));
    if (aequi) {
        // Segments per unit of x: 4 segments over 0..2 give 2, so x = 1.5 lies at 3.0, the start
        // of segment 3. A single point has no width, and 0 avoids the division.
        s->InvStep = s->xMax > s->xMin ? nSeg / (s->xMax - s->xMin) : 0;
        s->Locate = SpTypes<T>::aequi;
    } else {
        s->Breakpoints = copyArray(x, n);
        s->Locate = SpTypes<T>::search;
    }
    if (s->Coeff == nullptr || (!aequi && s->Breakpoints == nullptr)) {
        maps::spFree(s);
        return nullptr;
    }

    // The points are widened to double, so the float member is also solved in double and rounded
    // only when the coefficients are stored.
    std::vector<double> xd(x, x + n), yk(n);
    std::vector<Cell4> cells(nSeg);
    for (int k = 0; k < nz; k++) {
        // The nz values of one point lie next to each other in y: with nz = 2, channel 1 of point
        // 2 is y[5]. Coeff keeps the same order, with the nz cells of one segment side by side.
        for (int j = 0; j < n; j++) yk[j] = y[(long long)j * nz + k];
        curveCells(xd.data(), yk.data(), n, aequi, cells.data());
        for (int i = 0; i < nSeg; i++)
            for (int c = 0; c < 4; c++) s->Coeff[(long long)i * nz + k].c[c] = (T)cells[i][c];
    }
    if constexpr (std::is_same_v<T, float>) maps::markChannels(s);
    return s;
}

template <class T>
typename SpTypes<T>::S1 *spInit(const T *x, const T *y, int n, int form)
{
    // One or two points are always built in equidistant form, whatever form says, because a
    // constant or a straight line needs no breakpoints. The form is checked from three points on.
    if (n < 1) return nullptr;
    if (n < 3)
        form = SP_FORM_AEQUI;
    else if (form > 1)
        return nullptr;
    return spBuild(x, n, y, 1, form);
}

template <class T>
typename SpTypes<T>::S1 *spVInit(const T *x, int n, const T *y, int nz, int form)
{
    // Unlike spInit, this refuses a single point.
    if (n < 2) return nullptr;
    if (n == 2)
        form = SP_FORM_AEQUI;
    else if (form > 1)
        return nullptr;
    return spBuild(x, n, y, nz, form);
}

template <class T>
typename SpTypes<T>::S2 *sp2DBuild(const T *x1, int N1, const T *x2, int N2, const T *z, int nz,
                                   int form1, int form2)
{
    using S2 = typename SpTypes<T>::S2;
    using Cell2 = typename SpTypes<T>::Cell2;
    // Both axes need at least two points. Together with axisOk this makes each range greater than
    // zero, which the inverse steps below divide by.
    if (N1 <= 1 || N2 <= 1 || form1 > 1 || form2 > 1 || nz < 1) return nullptr;
    if (!axisOk(x1, N1) || !axisOk(x2, N2)) return nullptr;
    const long long nValues = maps::checkedCount({N1, N2, nz});
    const int nSeg1 = N1 - 1, nSeg2 = N2 - 1;
    const long long nCell = maps::checkedCount({nSeg1, nSeg2, nz});
    if (nValues < 0 || nCell < 0 || z == nullptr || !finiteAll(z, nValues)) return nullptr;
    const bool aequi1 = form1 == SP_FORM_AEQUI, aequi2 = form2 == SP_FORM_AEQUI;

    auto *s = (S2 *)calloc(1, sizeof(S2));
    if (s == nullptr) return nullptr;
    s->Tag = 1;
    s->nSeg1 = nSeg1;
    s->nSeg2 = nSeg2;
    s->nz = nz;
    s->x1Min = x1[0];
    s->x1Max = x1[N1 - 1];
    s->x2Min = x2[0];
    s->x2Max = x2[N2 - 1];
    s->nCell = (int)nCell;
    s->Coeff = (Cell2 *)calloc(nCell, sizeof(Cell2));
    // ok collects the result of up to three allocations, so that one exit below frees whatever was
    // obtained.
    bool ok = s->Coeff != nullptr;
    if (aequi1) {
        s->x1InvStep = nSeg1 / (s->x1Max - s->x1Min);
        s->Locate1 = SpTypes<T>::aequi1;
    } else {
        s->x1Breakpoints = copyArray(x1, N1);
        ok = ok && s->x1Breakpoints != nullptr;
        s->Locate1 = SpTypes<T>::search1;
    }
    if (aequi2) {
        s->x2InvStep = nSeg2 / (s->x2Max - s->x2Min);
        s->Locate2 = SpTypes<T>::aequi2;
    } else {
        s->x2Breakpoints = copyArray(x2, N2);
        ok = ok && s->x2Breakpoints != nullptr;
        s->Locate2 = SpTypes<T>::search2;
    }
    if (!ok) {
        maps::sp2DFree(s);
        return nullptr;
    }

    const std::vector<double> x1d(x1, x1 + N1), x2d(x2, x2 + N2);
    std::vector<double> col(N2), row(N1);
    // cells2 holds nSeg2 cells for each of the N1 points on x1: points, not segments, because the
    // second pass interpolates between them. It is reused for every channel.
    std::vector<Cell4> cells2((size_t)N1 * nSeg2), cells1(nSeg1);
    for (int k = 0; k < nz; k++) {
        // first pass: the curve over x2 at every x1 point, rounded to the member's type
        for (int i1 = 0; i1 < N1; i1++) {
            // In z the channel runs fastest, then x1, then x2. With nz = 2 and N1 = 3, channel 1
            // at i1 = 2, i2 = 1 is z[1 + 2 * (2 + 3 * 1)] = z[11].
            for (int i2 = 0; i2 < N2; i2++)
                col[i2] = z[k + (long long)nz * (i1 + (long long)N1 * i2)];
            curveCells(x2d.data(), col.data(), N2, aequi2, &cells2[(size_t)i1 * nSeg2]);
            for (int i2 = 0; i2 < nSeg2; i2++)
                for (double &c : cells2[(size_t)i1 * nSeg2 + i2]) c = (T)c;
        }
        // second pass: each coefficient of those x2 polynomials as a curve over x1
        for (int i2 = 0; i2 < nSeg2; i2++)
            for (int g = 0; g < 4; g++) {
                for (int i1 = 0; i1 < N1; i1++) row[i1] = cells2[(size_t)i1 * nSeg2 + i2][g];
                curveCells(x1d.data(), row.data(), N1, aequi1, cells1.data());
                for (int i1 = 0; i1 < nSeg1; i1++) {
                    // Cells are ordered with the channel fastest, then the x1 segment, then the x2
                    // segment. Within a cell, g selects the power of x2 and c the power of x1,
                    // both from cubic down to constant: c[6] (g = 1, c = 2) belongs to x2 squared
                    // times x1, and c[15] is the value at the cell's corner.
                    Cell2 &cell = s->Coeff[((long long)i2 * nSeg1 + i1) * nz + k];
                    for (int c = 0; c < 4; c++) cell.c[4 * g + c] = (T)cells1[i1][c];
                }
            }
    }
    if constexpr (std::is_same_v<T, float>) maps::markChannels(s);
    return s;
}

// Axis values of a table axis (computed when equidistant) as the member's type; empty when
// they do not rise strictly.
template <class T>
std::vector<T> tableAxis(const tMData *t, int axis)
{
    const int n = axis == 0 ? t->nx1 : t->nx2;
    std::vector<double> x(n > 0 ? n : 0);
    for (int i = 0; i < n; i++) {
        x[i] = axis == 0 ? MDataX1GetVal(t, i) : MDataX2GetVal(t, i);
        // The negated comparison also refuses NaN. It is stricter than axisOk, which accepts equal
        // neighbours, and it is made on the doubles before they are narrowed to T.
        if (i > 0 && !(x[i] > x[i - 1])) return {};
    }
    return std::vector<T>(x.begin(), x.end());
}

template <class T>
typename SpTypes<T>::S1 *spInitMD(const tMData *table, int form)
{
    if (table == nullptr || table->nz < 1 || table->nx1 < 1 || table->Values == nullptr)
        return nullptr;
    // An empty axis means that the table's values do not rise strictly, so no spline is built.
    const std::vector<T> x = tableAxis<T>(table, 0);
    if (x.empty()) return nullptr;
    // Only the first nx1 * nz values are used. They are already in the order that spBuild expects,
    // with the channels of a point side by side.
    const std::vector<T> y(table->Values, table->Values + (long long)table->nx1 * table->nz);
    // A table with one point works only with one channel, because spVInit needs at least two
    // points.
    if (table->nz == 1) return spInit(x.data(), y.data(), table->nx1, form);
    return spVInit(x.data(), table->nx1, y.data(), table->nz, form);
}

template <class T>
typename SpTypes<T>::S2 *sp2DInitMD(const tMData *table, int form1, int form2)
{
    if (table == nullptr || table->nz < 1 || table->Values == nullptr) return nullptr;
    const std::vector<T> x1 = tableAxis<T>(table, 0), x2 = tableAxis<T>(table, 1);
    if (x1.empty() || x2.empty()) return nullptr;
    // Both axes are known to be non-empty here, so the product is positive; it is formed in long
    // long so that it cannot wrap in int.
    const long long n = (long long)table->nx1 * table->nx2 * table->nz;
    const std::vector<T> z(table->Values, table->Values + n);
    return sp2DBuild(x1.data(), table->nx1, x2.data(), table->nx2, z.data(), table->nz, form1,
                     form2);
}

// These overloads pick the _f or _d evaluation from the record's type, so that the resampling
// templates below can be written once for both members.
double spEvalAny(const tSpline_f *s, double x)
{
    return SpEval_f(s, x);
}
double spEvalAny(const tSpline_d *s, double x)
{
    return SpEval_d(s, x);
}
void spVEvalAny(const tSpline_f *s, double x, double *o)
{
    SpVEval_f(s, x, o);
}
void spVEvalAny(const tSpline_d *s, double x, double *o)
{
    SpVEval_d(s, x, o);
}
double sp2DEvalAny(const tSpline2D_f *s, double a, double b)
{
    return Sp2DEval_f(s, a, b);
}
double sp2DEvalAny(const tSpline2D_d *s, double a, double b)
{
    return Sp2DEval_d(s, a, b);
}
void spV2DEvalAny(const tSpline2D_f *s, double a, double b, double *o)
{
    SpV2DEval_f(s, a, b, o);
}
void spV2DEvalAny(const tSpline2D_d *s, double a, double b, double *o)
{
    SpV2DEval_d(s, a, b, o);
}

template <class T>
typename SpTypes<T>::S1 *spCreateAequi(const tMData *table, int n)
{
    if (n < 2) return nullptr; // one point has no step to resample with
    // Resampling takes two builds: a spline through the table's own points, evaluated at n even
    // steps into a temporary table, then an equidistant spline through those samples. The result
    // meets the first curve at the samples; between them it may differ, also at original points
    // that are not on the new grid.
    auto *s = spInitMD<T>(table, SP_FORM_BREAKPOINTS);
    if (s == nullptr) return nullptr;
    maps::TablePtr t(MData3DNew(n, 0, 0, s->nz));
    std::vector<double> out(s->nz);
    for (int i = 0; t != nullptr && i < n; i++) {
        // For a range 0..4 and n = 5 the samples lie at 0, 1, 2, 3 and 4; both ends are included.
        const double x = (s->xMax - s->xMin) / (n - 1) * i + s->xMin;
        MDataX1SetVal(t.get(), i, x);
        if (s->nz == 1)
            out[0] = spEvalAny(s, x);
        else
            spVEvalAny(s, x, out.data());
        for (int k = 0; k < s->nz; k++) MData3DSetVal(t.get(), i, 0, 0, k, out[k]);
    }
    // The first spline is released on both paths, also when the table could not be allocated. The
    // table itself belongs to t.
    maps::spFree(s);
    return t == nullptr ? nullptr : spInitMD<T>(t.get(), SP_FORM_AEQUI);
}

template <class T>
typename SpTypes<T>::S2 *sp2DCreateAequi(const tMData *table, int N1, int N2)
{
    if (N1 < 2 || N2 < 2) return nullptr;
    auto *s = sp2DInitMD<T>(table, SP_FORM_BREAKPOINTS, SP_FORM_BREAKPOINTS);
    if (s == nullptr) return nullptr;
    maps::TablePtr t(MData3DNew(N1, N2, 0, s->nz));
    std::vector<double> out(s->nz);
    if (t != nullptr) {
        // Both axes are filled before any value, because the loop below reads the coordinates back
        // from the table and evaluates the spline there.
        for (int i = 0; i < N1; i++)
            MDataX1SetVal(t.get(), i, (s->x1Max - s->x1Min) / (N1 - 1) * i + s->x1Min);
        for (int j = 0; j < N2; j++)
            MDataX2SetVal(t.get(), j, (s->x2Max - s->x2Min) / (N2 - 1) * j + s->x2Min);
        for (int j = 0; j < N2; j++)
            for (int i = 0; i < N1; i++) {
                const double x1 = t->x1Values[i], x2 = t->x2Values[j];
                if (s->nz == 1)
                    out[0] = sp2DEvalAny(s, x1, x2);
                else
                    spV2DEvalAny(s, x1, x2, out.data());
                for (int k = 0; k < s->nz; k++) MData3DSetVal(t.get(), i, j, 0, k, out[k]);
            }
    }
    maps::sp2DFree(s);
    return t == nullptr ? nullptr : sp2DInitMD<T>(t.get(), SP_FORM_AEQUI, SP_FORM_AEQUI);
}

template <class S>
S *spNew(int n)
{
    if (n <= 0) return nullptr;
    auto *s = (S *)calloc(n, sizeof(S));
    // The null test in the loop condition covers a failed calloc, which is then returned as NULL.
    for (int i = 0; s != nullptr && i < n; i++) s[i].Tag = 1;
    return s;
}

} // namespace

// ---- solver ----

void tridag(const double *sub, const double *diag, const double *super, const double *rhs,
            double *out, int n)
{
    if (n <= 0) return;
    // A zero pivot gives an all-zero result instead of an error code, so the caller cannot tell it
    // from a true zero solution.
    auto zero = [&] {
        for (int j = 0; j < n; j++) out[j] = 0;
    };
    // Elimination runs without row exchanges. The matrix from naturalCells suits this: with
    // positive widths each diagonal entry, 2 * (h[j] + h[j + 1]), exceeds the sum of its
    // neighbours in the row, so the pivots stay positive.
    if (diag[0] == 0) return zero();
    std::vector<double> gamma(n);
    double beta = diag[0];
    out[0] = rhs[0] / beta;
    // sub and super hold n - 1 entries: sub[j - 1] lies left of diag[j], super[j - 1] right of
    // diag[j - 1]. For diag 2, 2, both off-diagonals 1 and rhs 3, 3: out[0] = 1.5, gamma[1] = 0.5,
    // beta = 1.5, out[1] = 1.
    for (int j = 1; j < n; j++) {
        gamma[j] = super[j - 1] / beta;
        beta = diag[j] - sub[j - 1] * gamma[j];
        if (beta == 0) return zero();
        out[j] = (rhs[j] - sub[j - 1] * out[j - 1]) / beta;
    }
    // Back substitution from the second last row up; in the example out[0] becomes 1.5 - 0.5 * 1 =
    // 1.
    for (int j = n - 2; j >= 0; j--) out[j] -= gamma[j + 1] * out[j + 1];
}

// ---- records ----

tSpline_f *SpNew_f(int n)
{
    return spNew<tSpline_f>(n);
}

tSpline_d *SpNew_d(int n)
{
    return spNew<tSpline_d>(n);
}

tSpline2D_f *Sp2DNew_f(int n)
{
    return spNew<tSpline2D_f>(n);
}

tSpline2D_d *Sp2DNew_d(int n)
{
    return spNew<tSpline2D_d>(n);
}

void SpDelete_f(tSpline_f *s)
{
    maps::spFree(s);
}

void SpDelete_d(tSpline_d *s)
{
    maps::spFree(s);
}

void Sp2DDelete_f(tSpline2D_f *s)
{
    maps::sp2DFree(s);
}

void Sp2DDelete_d(tSpline2D_d *s)
{
    maps::sp2DFree(s);
}

// ---- one axis ----

tSpline_f *SpInit_f(const float *x, const float *y, int n, int form)
{
    // The member's type follows from the pointer types of x and y.
    return spInit(x, y, n, form);
}

tSpline_d *SpInit_d(const double *x, const double *y, int n, int form)
{
    return spInit(x, y, n, form);
}

tSpline_f *SpVInit_f(const float *x, int n, const float *y, int nz, int form)
{
    return spVInit(x, n, y, nz, form);
}

tSpline_d *SpVInit_d(const double *x, int n, const double *y, int nz, int form)
{
    return spVInit(x, n, y, nz, form);
}

tSpline_f *SpInitMD_f(const tMData *table, int form)
{
    // A table says nothing about the member's type, so it has to be named here.
    return spInitMD<float>(table, form);
}

tSpline_d *SpInitMD_d(const tMData *table, int form)
{
    return spInitMD<double>(table, form);
}

tSpline_f *SpCreateAequi_f(const tMData *table, int n)
{
    return spCreateAequi<float>(table, n);
}

tSpline_d *SpCreateAequi_d(const tMData *table, int n)
{
    return spCreateAequi<double>(table, n);
}

// ---- two axes ----

tSpline2D_f *Sp2DInit_f(const float *x1, int N1, const float *x2, int N2, const float *z, int form1,
                        int form2)
{
    // One channel, so z is read as z[i1 + N1 * i2].
    return sp2DBuild(x1, N1, x2, N2, z, 1, form1, form2);
}

tSpline2D_d *Sp2DInit_d(const double *x1, int N1, const double *x2, int N2, const double *z,
                        int form1, int form2)
{
    return sp2DBuild(x1, N1, x2, N2, z, 1, form1, form2);
}

tSpline2D_f *SpV2DInit_f(const float *x1, int N1, const float *x2, int N2, const float *z, int nz,
                         int form1, int form2)
{
    return sp2DBuild(x1, N1, x2, N2, z, nz, form1, form2);
}

tSpline2D_d *SpV2DInit_d(const double *x1, int N1, const double *x2, int N2, const double *z,
                         int nz, int form1, int form2)
{
    return sp2DBuild(x1, N1, x2, N2, z, nz, form1, form2);
}

tSpline2D_f *Sp2DInitMD_f(const tMData *table, int form1, int form2)
{
    return sp2DInitMD<float>(table, form1, form2);
}

tSpline2D_d *Sp2DInitMD_d(const tMData *table, int form1, int form2)
{
    return sp2DInitMD<double>(table, form1, form2);
}

tSpline2D_f *Sp2DCreateAequi_f(const tMData *table, int N1, int N2)
{
    return sp2DCreateAequi<float>(table, N1, N2);
}

tSpline2D_d *Sp2DCreateAequi_d(const tMData *table, int N1, int N2)
{
    return sp2DCreateAequi<double>(table, N1, N2);
}
