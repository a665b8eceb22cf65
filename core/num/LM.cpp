// Linear maps: construction from arrays and mapping data tables, copy, release and accessors.
// All checks of the input happen here, once; a map that exists is valid for evaluation. Runs
// when models are built; records and arrays come from malloc so they are freed field by field.
#include "core/num/LM.h"

#include "core/num/MData.h"
#include "core/num/Mi_Internal.h"

#include <cmath>
#include <cstdlib>
#include <vector>

namespace {

// A count of 0 or less passes as finite, so callers check their counts themselves.
bool allFinite(const double *v, long long n)
{
    for (long long i = 0; i < n; i++)
        if (!std::isfinite(v[i])) return false;
    return true;
}

bool allFinite(const float *v, long long n)
{
    for (long long i = 0; i < n; i++)
        if (!std::isfinite(v[i])) return false;
    return true;
}

// Breakpoints that do not fall (equal neighbours allowed) and are all finite.
bool notFalling(const double *x, int n)
{
    // Must come before the order test: a comparison with NaN is false, so a NaN breakpoint would
    // pass the loop below.
    if (!allFinite(x, n)) return false;
    for (int i = 0; i + 1 < n; i++)
        if (x[i] > x[i + 1]) return false;
    return true;
}

// Lets the float constructors share the double ones. x is read here, so callers rule out a null
// pointer first.
std::vector<double> widen(const float *x, int n)
{
    return n > 0 ? std::vector<double>(x, x + n) : std::vector<double>();
}

// Axis values of a table axis, computed for an equidistant axis; empty when they do not rise
// strictly (the table forms of the constructors demand that).
std::vector<double> tableAxis(const tMData *t, int axis)
{
    const int n = axis == 0 ? t->nx1 : axis == 1 ? t->nx2 : t->nx3;
    std::vector<double> x(n > 0 ? n : 0);
    for (int i = 0; i < n; i++) {
        x[i] = axis == 0   ? MDataX1GetVal(t, i)
               : axis == 1 ? MDataX2GetVal(t, i)
                           : MDataX3GetVal(t, i);
        // Written as a negated "greater" so that NaN fails too. The empty result is the error
        // sign, which also covers an axis without points.
        if (i > 0 && !(x[i] > x[i - 1])) return {};
    }
    return x;
}

// Allocates a one-axis map with zeroed cells and the locator of its form; the caller fills in
// range, InvStep, breakpoints and cells. What a row means is up to the caller: LMInit2 uses one
// per point, LMVInit2 one per segment.
tLinMap *newMap(int nRow, int nz, bool aequi)
{
    const long long nCell = maps::checkedCount({nRow, nz});
    if (nCell < 1) return nullptr;
    // Zeroed memory leaves the array pointers null, so LMDelete can release a half-built map.
    auto *m = (tLinMap *)calloc(1, sizeof(tLinMap));
    if (m == nullptr) return nullptr;
    m->Tag = 3;
    m->nRow = nRow;
    m->nz = nz;
    m->nCell = (int)nCell;
    m->Coeff = (tLinMapCell *)calloc(nCell, sizeof(tLinMapCell));
    // An equidistant map keeps no breakpoints; xMin and InvStep describe its axis.
    if (!aequi) m->Breakpoints = (double *)calloc(nRow, sizeof(double));
    if (m->Coeff == nullptr || (!aequi && m->Breakpoints == nullptr)) {
        LMDelete(m);
        return nullptr;
    }
    // The locator has to match the form, since Breakpoints is null in an equidistant map.
    m->Locate = aequi ? lmLocateAequi : lmLocateSearch;
    return m;
}

// Slope of a segment: per step in equidistant form, per axis unit otherwise (0 over a zero
// width); computed in double.
double slope(double y0, double y1, double x0, double x1, bool aequi)
{
    // For y going from 2 to 5 while x goes from 10 to 20, the equidistant form gives 3 and the
    // other 0.3. Evaluation must therefore multiply by the fraction of a step in one form and by
    // the distance in x in the other.
    if (aequi) return y1 - y0;
    return x1 != x0 ? (y1 - y0) / (x1 - x0) : 0.0;
}

// One axis of a grid map after the single-point rule: breakpoints, form, and whether its
// values are repeated from a single source point.
struct GridAxis {
    // Axis values after the single-point rule, so at least two once makeAxis has succeeded.
    std::vector<double> bp;
    bool aequi = false;
    // Tells gatherValues to read source index 0 for both points of this axis.
    bool single = false;
    // Steps per axis unit in equidistant form, 0 in breakpoint form.
    double invStep = 0;
};

// Checks one axis and fills ax; false for an empty, falling or non-finite axis and for one without
// extent. A single point becomes two points one unit apart and is made equidistant whatever form
// asks for.
bool makeAxis(const double *x, int n, int form, GridAxis &ax)
{
    if (n < 1 || !notFalling(x, n)) return false;
    if (n == 1) {
        ax.bp = {x[0], x[0] + 1};
        ax.aequi = true;
        ax.single = true;
    } else {
        ax.bp.assign(x, x + n);
        ax.aequi = form == LM_FORM_AEQUI;
    }
    // Catches an axis whose points are all equal, which would divide by zero below. It also
    // catches a single point so large that adding 1 does not change it, such as 1e17.
    if (!(ax.bp.front() < ax.bp.back())) return false;
    // Five points from 0 to 2 give 4 / 2 = 2 steps per unit. Only the ends and the count enter
    // here, so an equidistant axis is taken to be evenly spaced between them.
    ax.invStep = ax.aequi ? (ax.bp.size() - 1) / (ax.bp.back() - ax.bp.front()) : 0;
    return true;
}

// Grid values of up to three axes in map layout (component blocks), gathered from the
// caller's layout z[k + nz * (s1 + n1 * (s2 + n2 * s3))] with single-point axes repeated.
bool gatherValues(const GridAxis *ax, int nAxes, const int *nSrc, const float *z, int nz,
                  float *out, long long nPoint)
{
    const int n1 = (int)ax[0].bp.size();
    const int n2 = (int)ax[1].bp.size();
    // Two-axis maps run through the same loops with a third axis of length 1.
    const int n3 = nAxes > 2 ? (int)ax[2].bp.size() : 1;
    for (int i3 = 0; i3 < n3; i3++)
        for (int i2 = 0; i2 < n2; i2++)
            for (int i1 = 0; i1 < n1; i1++) {
                const long long s1 = ax[0].single ? 0 : i1;
                const long long s2 = ax[1].single ? 0 : i2;
                const long long s3 = nAxes > 2 && !ax[2].single ? i3 : 0;
                // The source index uses the caller's axis lengths, the target index the lengths
                // after repetition; they differ as soon as an axis has a single point.
                const long long src = s1 + nSrc[0] * (s2 + (long long)nSrc[1] * s3);
                const long long dst = i1 + (long long)n1 * (i2 + (long long)n2 * i3);
                for (int k = 0; k < nz; k++) {
                    const float v = z[k + nz * src];
                    if (!std::isfinite(v)) return false;
                    // Input holds the nz components of a point side by side, output holds one
                    // block of nPoint values per component. With n1 = 2, n2 = 3 and nz = 2, point
                    // (1, 2) has index 5: z[10] and z[11] go to out[5] and out[11].
                    out[k * nPoint + dst] = v;
                }
            }
    return true;
}

// Null is the regular result for an equidistant axis, so a failed allocation is told apart through
// ok. It is only ever turned to false, which lets the caller test it once after several axes.
double *axisArray(const GridAxis &ax, bool &ok)
{
    if (ax.aequi) return nullptr;
    double *p = maps::heapCopy(ax.bp.data(), ax.bp.size());
    ok = ok && p != nullptr;
    return p;
}

// Builds scalar and vector maps alike: vector only decides whether the values hang on VecValues or
// Values, and it does so even for nz = 1. Input is checked before the record is allocated, except
// for the finiteness of the values, which is tested while they are copied.
tLinMap2D *build2D(const double *x1, int n1, const double *x2, int n2, const float *z, int nz,
                   int form1, int form2, bool vector)
{
    GridAxis ax[2];
    if (!makeAxis(x1, n1, form1, ax[0]) || !makeAxis(x2, n2, form2, ax[1])) return nullptr;
    if (nz < 1 || z == nullptr) return nullptr;
    const int nx1 = (int)ax[0].bp.size(), nx2 = (int)ax[1].bp.size();
    const long long nPoint = maps::checkedCount({nx1, nx2});
    // The product with nz is checked as well, because the size of the value array is computed from
    // it below.
    if (nPoint < 0 || maps::checkedCount({nPoint, nz}) < 0) return nullptr;

    auto *m = (tLinMap2D *)calloc(1, sizeof(tLinMap2D));
    if (m == nullptr) return nullptr;
    m->Tag = 3;
    m->x1Min = ax[0].bp.front();
    m->x1Max = ax[0].bp.back();
    m->x2Min = ax[1].bp.front();
    m->x2Max = ax[1].bp.back();
    m->x1InvStep = ax[0].invStep;
    m->x2InvStep = ax[1].invStep;
    m->nx1 = nx1;
    m->nx2 = nx2;
    m->nz = nz;
    m->nPoint = (int)nPoint;
    // Allocation failures are collected and handled at one place, after the pointers are all in
    // the map.
    bool ok = true;
    m->x1Breakpoints = axisArray(ax[0], ok);
    m->x2Breakpoints = axisArray(ax[1], ok);
    m->Locate1 = ax[0].aequi ? lm2DX1LocateAequi : lm2DX1LocateSearch;
    m->Locate2 = ax[1].aequi ? lm2DX2LocateAequi : lm2DX2LocateSearch;
    // Stored in the map before it is tested, so that LM2DDelete frees it on the error path too.
    float *values = (float *)malloc(nPoint * nz * sizeof(float));
    (vector ? m->VecValues : m->Values) = values;
    const int nSrc[2] = {n1, n2};
    // The null test has to stand before gatherValues, which writes through the pointer.
    if (!ok || values == nullptr || !gatherValues(ax, 2, nSrc, z, nz, values, nPoint)) {
        LM2DDelete(m);
        return nullptr;
    }
    return m;
}

// Follows build2D step by step with a third axis; a change to the checks or to the order of
// allocation and release belongs in both.
tLinMap3D *build3D(const double *x1, int n1, const double *x2, int n2, const double *x3, int n3,
                   const float *v, int nz, int form1, int form2, int form3, bool vector)
{
    GridAxis ax[3];
    if (!makeAxis(x1, n1, form1, ax[0]) || !makeAxis(x2, n2, form2, ax[1]) ||
        !makeAxis(x3, n3, form3, ax[2]))
        return nullptr;
    if (nz < 1 || v == nullptr) return nullptr;
    const int nx1 = (int)ax[0].bp.size(), nx2 = (int)ax[1].bp.size(), nx3 = (int)ax[2].bp.size();
    // Counts the points after single-point axes have doubled: 1 x 4 x 3 source points become 2 x 4
    // x 3 = 24.
    const long long nPoint = maps::checkedCount({nx1, nx2, nx3});
    if (nPoint < 0 || maps::checkedCount({nPoint, nz}) < 0) return nullptr;

    auto *m = (tLinMap3D *)calloc(1, sizeof(tLinMap3D));
    if (m == nullptr) return nullptr;
    m->Tag = 3;
    m->x1Min = ax[0].bp.front();
    m->x1Max = ax[0].bp.back();
    m->x2Min = ax[1].bp.front();
    m->x2Max = ax[1].bp.back();
    m->x3Min = ax[2].bp.front();
    m->x3Max = ax[2].bp.back();
    m->x1InvStep = ax[0].invStep;
    m->x2InvStep = ax[1].invStep;
    m->x3InvStep = ax[2].invStep;
    m->nx1 = nx1;
    m->nx2 = nx2;
    m->nx3 = nx3;
    m->nz = nz;
    m->nPoint = (int)nPoint;
    bool ok = true;
    m->x1Breakpoints = axisArray(ax[0], ok);
    m->x2Breakpoints = axisArray(ax[1], ok);
    m->x3Breakpoints = axisArray(ax[2], ok);
    m->Locate1 = ax[0].aequi ? lm3DX1LocateAequi : lm3DX1LocateSearch;
    m->Locate2 = ax[1].aequi ? lm3DX2LocateAequi : lm3DX2LocateSearch;
    m->Locate3 = ax[2].aequi ? lm3DX3LocateAequi : lm3DX3LocateSearch;
    float *values = (float *)malloc(nPoint * nz * sizeof(float));
    (vector ? m->VecValues : m->Values) = values;
    // The caller's lengths, not nx1 to nx3: gatherValues needs them to find its way in v.
    const int nSrc[3] = {n1, n2, n3};
    if (!ok || values == nullptr || !gatherValues(ax, 3, nSrc, v, nz, values, nPoint)) {
        LM3DDelete(m);
        return nullptr;
    }
    return m;
}

} // namespace

// ---- one axis ----

tLinMap *LMInit2(const double *x, const float *y, int n, int form)
{
    if (n < 1 || x == nullptr || y == nullptr) return nullptr;
    if (!notFalling(x, n) || !allFinite(y, n)) return nullptr;
    if (n == 1) { // a constant over [x0, x0 + 1]
        // Both rows hold the value with slope 0, so the result is the same wherever in the range
        // it is evaluated.
        tLinMap *m = newMap(2, 1, true);
        if (m == nullptr) return nullptr;
        m->xMin = x[0];
        m->xMax = x[0] + 1;
        m->InvStep = 1;
        m->Coeff[0] = m->Coeff[1] = {y[0], 0.0f};
        return m;
    }
    const bool aequi = form == LM_FORM_AEQUI;
    if (aequi && !(x[0] < x[n - 1])) return nullptr; // no step to divide by
    tLinMap *m = newMap(n, 1, aequi);
    if (m == nullptr) return nullptr;
    m->xMin = x[0];
    m->xMax = x[n - 1];
    if (aequi)
        m->InvStep = (n - 1) / (m->xMax - m->xMin);
    else
        for (int i = 0; i < n; i++) m->Breakpoints[i] = x[i];
    // Each cell holds the value at its point and the slope towards the next. The points (0, 1),
    // (2, 5), (3, 4) in breakpoint form give {1, 2}, {5, -1} and, from the line after the loop,
    // {4, -1}.
    for (int i = 0; i + 1 < n; i++)
        m->Coeff[i] = {y[i], (float)slope(y[i], y[i + 1], x[i], x[i + 1], aequi)};
    // The last point has no segment of its own and takes over the slope of the one before. n is at
    // least 2 here, so the index n - 2 exists.
    m->Coeff[n - 1] = {y[n - 1], m->Coeff[n - 2].Slope};
    return m;
}

tLinMap *LMInit(const float *x, const float *y, int n, int form)
{
    if (n < 1 || x == nullptr) return nullptr;
    // The widened copy lives until the call returns; that is enough, as LMInit2 copies the values
    // it keeps.
    return LMInit2(widen(x, n).data(), y, n, form);
}

// Vector counterpart of LMInit2 with another row layout: one row of nz cells per segment, so n
// points give n - 1 rows. y holds the nz components of a point side by side.
tLinMap *LMVInit2(const double *x, int n, const float *y, int nz, int form)
{
    if (n < 1 || x == nullptr || y == nullptr || !notFalling(x, n)) return nullptr;
    if (n == 1) { // a constant vector over [x0, x0 + 1]
        // Only a single point tolerates a component count below 1; with more points it is refused.
        if (nz < 1) nz = 1;
        if (!allFinite(y, nz)) return nullptr;
        tLinMap *m = newMap(1, nz, true);
        if (m == nullptr) return nullptr;
        m->xMin = x[0];
        m->xMax = x[0] + 1;
        m->InvStep = 1;
        for (int k = 0; k < nz; k++) m->Coeff[k] = {y[k], 0.0f};
        return m;
    }
    if (nz < 1 || maps::checkedCount({n, nz}) < 0 || !allFinite(y, (long long)n * nz))
        return nullptr;
    const bool aequi = form == LM_FORM_AEQUI;
    if (aequi && !(x[0] < x[n - 1])) return nullptr;
    tLinMap *m = newMap(n - 1, nz, aequi);
    if (m == nullptr) return nullptr;
    m->xMin = x[0];
    m->xMax = x[n - 1];
    if (aequi)
        m->InvStep = m->nRow / (m->xMax - m->xMin);
    else
        for (int i = 0; i < n - 1; i++) m->Breakpoints[i] = x[i];
    for (int i = 0; i < n - 1; i++)
        for (int k = 0; k < nz; k++) {
            // For nz = 2, segment 1 and component 0 this takes y[2] and y[4]: the same component
            // of neighbouring points lies nz values apart.
            const double y0 = y[i * nz + k], y1 = y[(i + 1) * nz + k];
            m->Coeff[i * nz + k] = {(float)y0, (float)slope(y0, y1, x[i], x[i + 1], aequi)};
        }
    return m;
}

tLinMap *LMVInit(const float *x, int n, const float *y, int nz, int form)
{
    if (n < 1 || x == nullptr) return nullptr;
    return LMVInit2(widen(x, n).data(), n, y, nz, form);
}

// Chooses the cell layout by the table's component count: one component gives a row per point,
// several give a row per segment. A table axis with equal neighbours is refused, although LMInit2
// itself would accept it.
tLinMap *LMInitMD(const tMData *table, int form)
{
    if (table == nullptr || table->nx1 < 1 || table->nz < 1 || table->Values == nullptr)
        return nullptr;
    std::vector<double> x = tableAxis(table, 0);
    if (x.empty()) return nullptr;
    if (table->nz == 1) return LMInit2(x.data(), table->Values, table->nx1, form);
    return LMVInit2(x.data(), table->nx1, table->Values, table->nz, form);
}

// ---- two and three axes ----

tLinMap2D *LM2DInit2(const double *x1, int n1, const double *x2, int n2, const float *z, int form1,
                     int form2)
{
    return build2D(x1, n1, x2, n2, z, 1, form1, form2, false);
}

tLinMap2D *LM2DInit(const float *x1, int n1, const float *x2, int n2, const float *z, int form1,
                    int form2)
{
    if (n1 < 1 || n2 < 1 || x1 == nullptr || x2 == nullptr) return nullptr;
    return LM2DInit2(widen(x1, n1).data(), n1, widen(x2, n2).data(), n2, z, form1, form2);
}

tLinMap2D *LMV2DInit2(const double *x1, int n1, const double *x2, int n2, const float *z, int nz,
                      int form1, int form2)
{
    return build2D(x1, n1, x2, n2, z, nz, form1, form2, true);
}

tLinMap2D *LMV2DInit(const float *x1, int n1, const float *x2, int n2, const float *z, int nz,
                     int form1, int form2)
{
    if (n1 < 1 || n2 < 1 || x1 == nullptr || x2 == nullptr) return nullptr;
    return LMV2DInit2(widen(x1, n1).data(), n1, widen(x2, n2).data(), n2, z, nz, form1, form2);
}

tLinMap2D *LM2DInitMD(const tMData *table, int form1, int form2)
{
    if (table == nullptr || table->nz < 1 || table->Values == nullptr) return nullptr;
    std::vector<double> x1 = tableAxis(table, 0), x2 = tableAxis(table, 1);
    // An empty axis stands for one without points or one that does not rise strictly.
    if (x1.empty() || x2.empty()) return nullptr;
    if (table->nz == 1)
        return LM2DInit2(x1.data(), table->nx1, x2.data(), table->nx2, table->Values, form1, form2);
    return LMV2DInit2(x1.data(), table->nx1, x2.data(), table->nx2, table->Values, table->nz, form1,
                      form2);
}

tLinMap3D *LM3DInit2(const double *x1, int n1, const double *x2, int n2, const double *x3, int n3,
                     const float *v, int form1, int form2, int form3)
{
    return build3D(x1, n1, x2, n2, x3, n3, v, 1, form1, form2, form3, false);
}

tLinMap3D *LM3DInit(const float *x1, int n1, const float *x2, int n2, const float *x3, int n3,
                    const float *v, int form1, int form2, int form3)
{
    if (n1 < 1 || n2 < 1 || n3 < 1 || x1 == nullptr || x2 == nullptr || x3 == nullptr)
        return nullptr;
    return LM3DInit2(widen(x1, n1).data(), n1, widen(x2, n2).data(), n2, widen(x3, n3).data(), n3,
                     v, form1, form2, form3);
}

tLinMap3D *LMV3DInit2(const double *x1, int n1, const double *x2, int n2, const double *x3, int n3,
                      const float *v, int nz, int form1, int form23)
{
    // x2 and x3 share one form; a single-point x2 makes both equidistant
    const int form3 = n2 == 1 ? LM_FORM_AEQUI : form23;
    // A single-point x3 is made equidistant by makeAxis in any case, while an x2 with several
    // points keeps form23.
    return build3D(x1, n1, x2, n2, x3, n3, v, nz, form1, form23, form3, true);
}

tLinMap3D *LMV3DInit(const float *x1, int n1, const float *x2, int n2, const float *x3, int n3,
                     const float *v, int nz, int form1, int form23)
{
    if (n1 < 1 || n2 < 1 || n3 < 1 || x1 == nullptr || x2 == nullptr || x3 == nullptr)
        return nullptr;
    return LMV3DInit2(widen(x1, n1).data(), n1, widen(x2, n2).data(), n2, widen(x3, n3).data(), n3,
                      v, nz, form1, form23);
}

tLinMap3D *LM3DInitMD(const tMData *table, int form1, int form2, int form3)
{
    if (table == nullptr || table->nz < 1 || table->Values == nullptr) return nullptr;
    std::vector<double> x1 = tableAxis(table, 0), x2 = tableAxis(table, 1),
                        x3 = tableAxis(table, 2);
    if (x1.empty() || x2.empty() || x3.empty()) return nullptr;
    if (table->nz == 1)
        return LM3DInit2(x1.data(), table->nx1, x2.data(), table->nx2, x3.data(), table->nx3,
                         table->Values, form1, form2, form3);
    // form3 has no effect for tables with several components, as form2 then covers both x2 and x3.
    return LMV3DInit2(x1.data(), table->nx1, x2.data(), table->nx2, x3.data(), table->nx3,
                      table->Values, table->nz, form1, form2);
}

// ---- copy and release ----

tLinMap *LMCopy(const tLinMap *map)
{
    if (map == nullptr) return nullptr;
    auto *m = (tLinMap *)malloc(sizeof(tLinMap));
    if (m == nullptr) return nullptr;
    *m = *map;
    // The struct assignment has copied the source's pointers. Both are replaced before LMDelete
    // can run on the copy, as otherwise a failed allocation would free arrays that belong to map.
    m->Breakpoints = nullptr;
    m->Coeff = maps::heapCopy(map->Coeff, map->nCell);
    // Stays null for an equidistant source, which is why the test below looks at the source's
    // pointer before it calls a null a failure.
    if (map->Breakpoints != nullptr) m->Breakpoints = maps::heapCopy(map->Breakpoints, map->nRow);
    if (m->Coeff == nullptr || (map->Breakpoints != nullptr && m->Breakpoints == nullptr)) {
        LMDelete(m);
        return nullptr;
    }
    return m;
}

void LMDelete(tLinMap *map)
{
    if (map == nullptr) return;
    free(map->Breakpoints);
    free(map->Coeff);
    free(map);
}

// Frees both value arrays, since a map fills just one of them and the other stays null. This also
// serves the builders' error path, where some arrays may not exist yet.
void LM2DDelete(tLinMap2D *map)
{
    if (map == nullptr) return;
    free(map->x1Breakpoints);
    free(map->x2Breakpoints);
    free(map->Values);
    free(map->VecValues);
    free(map);
}

void LM3DDelete(tLinMap3D *map)
{
    if (map == nullptr) return;
    free(map->x1Breakpoints);
    free(map->x2Breakpoints);
    free(map->x3Breakpoints);
    free(map->Values);
    free(map->VecValues);
    free(map);
}

// ---- accessors ----

using maps::axisValue;

// In a map from LMVInit2 the rows are segments, so the values are segment starts and the end of
// the axis is found in xMax only.
double LMXGetVal(const tLinMap *map, int i)
{
    return axisValue(map->xMin, map->InvStep, map->Breakpoints, map->nRow, i);
}

// Hands over the data of both forms; x1Breakpoints is null for an equidistant axis, which x1Min
// and x1InvStep describe. Like the other accessors, it needs an existing map.
double LM2DX1GetVal(const tLinMap2D *map, int i)
{
    return axisValue(map->x1Min, map->x1InvStep, map->x1Breakpoints, map->nx1, i);
}

double LM2DX2GetVal(const tLinMap2D *map, int i)
{
    return axisValue(map->x2Min, map->x2InvStep, map->x2Breakpoints, map->nx2, i);
}

double LM3DX1GetVal(const tLinMap3D *map, int i)
{
    return axisValue(map->x1Min, map->x1InvStep, map->x1Breakpoints, map->nx1, i);
}

double LM3DX2GetVal(const tLinMap3D *map, int i)
{
    return axisValue(map->x2Min, map->x2InvStep, map->x2Breakpoints, map->nx2, i);
}

double LM3DX3GetVal(const tLinMap3D *map, int i)
{
    return axisValue(map->x3Min, map->x3InvStep, map->x3Breakpoints, map->nx3, i);
}

// Rows, not always points: five breakpoints give 5 for a scalar map and 4 for a vector map, a
// single breakpoint gives 2 and 1.
int LMXGetDim(const tLinMap *map)
{
    return map->nRow;
}

int LMZGetDim(const tLinMap *map)
{
    return map->nz;
}

// Counts the points in the map, so an axis given by a single point reports 2.
int LM2DX1GetDim(const tLinMap2D *map)
{
    return map->nx1;
}

int LM2DX2GetDim(const tLinMap2D *map)
{
    return map->nx2;
}

int LM2DZGetDim(const tLinMap2D *map)
{
    return map->nz;
}

int LM3DX1GetDim(const tLinMap3D *map)
{
    return map->nx1;
}

int LM3DX2GetDim(const tLinMap3D *map)
{
    return map->nx2;
}

int LM3DX3GetDim(const tLinMap3D *map)
{
    return map->nx3;
}

// 1 for a scalar map, whose values lie in Values; a vector map can have 1 as well, so this does
// not tell the two kinds apart.
int LM3DZGetDim(const tLinMap3D *map)
{
    return map->nz;
}
