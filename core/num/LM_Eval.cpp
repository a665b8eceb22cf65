// Linear maps: locators and the per-cycle evaluations (value, vector, slope, inverse, integral,
// bilinear and trilinear). One locate per axis, no allocation, no logging, no state: a map is
// only read, so any map may be evaluated from several threads at once. A kept row or cell is
// the caller's own.
#include "core/num/LM.h"

#include "core/num/Mi_Internal.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace {

// Row and parameter of a one-axis map: equidistant by one multiplication, else by bisection.
inline int lmRow(const tLinMap *m, double x, double *t)
{
    if (m->InvStep != 0) return maps::rowAequi((x - m->xMin) * m->InvStep, m->nRow, t);
    const int row = maps::locate(m->Breakpoints, m->nRow, x);
    *t = x - m->Breakpoints[row];
    return row;
}

// Index and interpolation weight of a grid axis: the weight is 0 at and beyond the last
// breakpoint and below the first, so the grid's border values are held outside it.
inline int gridAxis(double min, double invStep, int n, const double *bp, double x, double *w)
{
    if (invStep != 0) {
        const double u = (x - min) * invStep;
        if (!(u > 0)) {
            *w = 0;
            return 0;
        }
        if (u >= n - 1) {
            *w = 0;
            return n - 1;
        }
        const int i = (int)u;
        *w = u - i;
        return i;
    }
    const int i = maps::locate(bp, n, x);
    if (i >= n - 1) {
        *w = 0;
        return i;
    }
    double t = std::max(0.0, x - bp[i]);
    const double width = bp[i + 1] - bp[i];
    if (width != 0) t /= width;
    *w = t;
    return i;
}

// Bilinear blend of a cell's four grid values (corner k at index bit 0 along x1, bit 1 along
// x2); a neighbour is asked for only along an axis with a non-zero weight, so the last row and
// column need none.
template <class Corner>
inline double blend2D(const Corner &at, double w1, double w2)
{
    const double v0 = at(0);
    if (w2 == 0) return w1 == 0 ? v0 : v0 + (at(1) - v0) * w1;
    const double v2 = at(2);
    if (w1 == 0) return v0 + (v2 - v0) * w2;
    const double r = v0 + (at(1) - v0) * w1;
    const double s = v2 + (at(3) - v2) * w1;
    return r + (s - r) * w2;
}

// Bilinear interpolation on one block of grid values.
inline double eval2D(const tLinMap2D *m, const float *v, double x1, double x2)
{
    double w1, w2;
    const int i1 = gridAxis(m->x1Min, m->x1InvStep, m->nx1, m->x1Breakpoints, x1, &w1);
    const int i2 = gridAxis(m->x2Min, m->x2InvStep, m->nx2, m->x2Breakpoints, x2, &w2);
    const long h = i1 + (long)m->nx1 * i2;
    return blend2D([v, h, m](int k) { return (double)v[h + (k & 1) + (k >> 1) * (long)m->nx1]; },
                   w1, w2);
}

// The stretch of a grid axis around x in which gridAxis gives index i and the same weight
// rule: an open interval of the axis parameter. Beyond a border it reaches to infinity; below
// the first step of an equidistant axis it ends just above 0, as gridAxis holds the border
// there up to and with 0. A point on a grid line or a breakpoint, or NaN, gets an empty
// stretch: it is located again next time.
tLM2DCell::Axis keepAxis(double min, double invStep, int n, const double *bp, double x, int i)
{
    constexpr double inf = std::numeric_limits<double>::infinity();
    if (invStep != 0) {
        const double u = (x - min) * invStep;
        if (!(u > 0)) return {min, invStep, -inf, std::numeric_limits<double>::denorm_min(), 2};
        if (u >= n - 1) return {min, invStep, std::nextafter(double(n - 1), -inf), inf, 2};
        if (u > i) return {min, invStep, double(i), double(i + 1), 0};
        return {min, invStep, 0, 0, 0};
    }
    // (x - 0) * 1 is x bit for bit, -0 and NaN included.
    if (x < bp[0]) return {0, 1, -inf, bp[0], 2};
    if (x > bp[n - 1]) return {0, 1, bp[n - 1], inf, 2};
    if (i < n - 1 && bp[i] < x && x < bp[i + 1]) return {0, 1, bp[i], bp[i + 1], 1};
    return {0, 1, 0, 0, 1};
}

// Weight of x on a kept axis, as gridAxis gives it; false when x is outside the stretch. Inside
// the cell the weight is never 0 (t - Lo is not 0 for t above Lo; a quotient that rounds to 0 is
// left to the full look-up), and beyond a border there is none: so the blend's shape follows
// from the two axes' forms alone, as blendKept takes it.
inline bool keptWeight(const tLM2DCell::Axis &a, double x, double *w)
{
    const double t = (x - a.Min) * a.Inv;
    if (!(a.Lo < t && t < a.Hi)) return false;
    if (a.Form == 0) {
        *w = t - a.Lo;
    } else if (a.Form == 1) {
        *w = (t - a.Lo) / (a.Hi - a.Lo);
        return *w != 0;
    } else {
        *w = 0;
    }
    return true;
}

// blend2D on a kept cell: the same operations on the same values, with the rises taken once.
// The blend along both axes, where both weights count.
inline double blendBoth(const tLM2DCell &c, double w1, double w2)
{
    const double r = c.V0 + c.Rise1 * w1;
    const double s = c.V2 + c.Rise3 * w1;
    return r + (s - r) * w2;
}

inline double blendKept(const tLM2DCell &c, double w1, double w2)
{
    const bool along1 = c.A1.Form != 2, along2 = c.A2.Form != 2;
    if (!along2) return along1 ? c.V0 + c.Rise1 * w1 : c.V0;
    if (!along1) return c.V0 + c.Rise2 * w2;
    return blendBoth(c, w1, w2);
}

// Locates the point, takes its cell into *c and blends there (out of line: a cell mostly holds).
double takeCell(const tLinMap2D *m, const float *v, double x1, double x2,
                                          tLM2DCell *c)
{
    double w1, w2;
    const int i1 = gridAxis(m->x1Min, m->x1InvStep, m->nx1, m->x1Breakpoints, x1, &w1);
    const int i2 = gridAxis(m->x2Min, m->x2InvStep, m->nx2, m->x2Breakpoints, x2, &w2);
    c->Map = m;
    c->A1 = keepAxis(m->x1Min, m->x1InvStep, m->nx1, m->x1Breakpoints, x1, i1);
    c->A2 = keepAxis(m->x2Min, m->x2InvStep, m->nx2, m->x2Breakpoints, x2, i2);
    // A corner beyond the last row or column has weight 0 wherever the cell is kept.
    const long h = i1 + (long)m->nx1 * i2;
    const long d1 = i1 < m->nx1 - 1 ? 1 : 0, d2 = i2 < m->nx2 - 1 ? m->nx1 : 0;
    c->V0 = v[h];
    c->V2 = v[h + d2];
    c->Rise1 = v[h + d1] - c->V0;
    c->Rise2 = c->V2 - c->V0;
    c->Rise3 = v[h + d1 + d2] - c->V2;
    return blend2D([v, h, d1, d2](int k) { return (double)v[h + (k & 1 ? d1 : 0) + (k & 2 ? d2 : 0)]; }, w1,
                   w2);
}

// Trilinear interpolation, first along x1, then x2, then x3.
inline double eval3D(const tLinMap3D *m, const float *v, double x1, double x2, double x3)
{
    double w1, w2, w3;
    const int i1 = gridAxis(m->x1Min, m->x1InvStep, m->nx1, m->x1Breakpoints, x1, &w1);
    const int i2 = gridAxis(m->x2Min, m->x2InvStep, m->nx2, m->x2Breakpoints, x2, &w2);
    const int i3 = gridAxis(m->x3Min, m->x3InvStep, m->nx3, m->x3Breakpoints, x3, &w3);
    const long s2 = m->nx1, s3 = (long)m->nx1 * m->nx2;
    const long h = i1 + s2 * i2 + s3 * i3;
    auto along1 = [&](long b) {
        const double a = v[b];
        return w1 == 0 ? a : a + (v[b + 1] - a) * w1;
    };
    auto along2 = [&](long b) {
        const double a = along1(b);
        return w2 == 0 ? a : a + (along1(b + s2) - a) * w2;
    };
    const double a = along2(h);
    return w3 == 0 ? a : a + (along2(h + s3) - a) * w3;
}

} // namespace

// ---- locators ----

int lmLocateAequi(const tLinMap *map, double x, double *t)
{
    return maps::rowAequi((x - map->xMin) * map->InvStep, map->nRow, t);
}

int lmLocateSearch(const tLinMap *map, double x, double *t)
{
    const int row = maps::locate(map->Breakpoints, map->nRow, x);
    *t = x - map->Breakpoints[row];
    return row;
}

#define LM_LOCATORS(Type, Name, Axis, Count)                                                       \
    int Name##Aequi(const Type *map, double x, double *t)                                          \
    {                                                                                              \
        return maps::rowAequi((x - map->Axis##Min) * map->Axis##InvStep, map->Count, t);           \
    }                                                                                              \
    int Name##Search(const Type *map, double x, double *t)                                         \
    {                                                                                              \
        const int row = maps::locate(map->Axis##Breakpoints, map->Count, x);                       \
        *t = x - map->Axis##Breakpoints[row];                                                      \
        return row;                                                                                \
    }

LM_LOCATORS(tLinMap2D, lm2DX1Locate, x1, nx1)
LM_LOCATORS(tLinMap2D, lm2DX2Locate, x2, nx2)
LM_LOCATORS(tLinMap3D, lm3DX1Locate, x1, nx1)
LM_LOCATORS(tLinMap3D, lm3DX2Locate, x2, nx2)
LM_LOCATORS(tLinMap3D, lm3DX3Locate, x3, nx3)

// ---- one axis ----

double LMEval(const tLinMap *map, double x)
{
    double t;
    const tLinMapCell &c = map->Coeff[lmRow(map, x, &t)];
    return c.Offset + (double)c.Slope * t;
}

tLMPoint LMLocateFromRow(const tLinMap *map, double x, int *row)
{
    tLMPoint p;
    if (map->InvStep != 0 || map->nz != 1 || map->nRow < 2) {
        p.Row = lmRow(map, x, &p.t);
        return p;
    }
    const double *bp = map->Breakpoints;
    const int last = map->nRow - 1, r0 = *row;
    // The kept row first, as it mostly holds: inside it x lies below the last breakpoint, so
    // the test beyond it can follow.
    if (r0 >= 0 && r0 < last && bp[r0] < x && x < bp[r0 + 1])
        p.Row = r0;
    else if (x > bp[last])
        p.Row = last;
    else
        p.Row = maps::locate(bp, map->nRow, x);
    *row = p.Row;
    p.t = x - bp[p.Row];
    return p;
}

// Locates x as LMEval does and keeps its row's stretch in *k: the kept row's miss, out of line.
// Row 0 reaches down to -inf and the last row up to +inf, as the end segments are continued.
tLMPoint LMLocateKeptMiss(const tLinMap *m, double x, tLMRow *k)
{
    constexpr double inf = std::numeric_limits<double>::infinity();
    tLMPoint p;
    p.Row = lmRow(m, x, &p.t);
    const int r = p.Row, last = m->nRow - 1;
    k->Map = m;
    k->Row = r;
    if (m->InvStep != 0) {
        k->Min = m->xMin;
        k->Inv = m->InvStep;
        k->Start = r; // rowAequi's t = u - r, in the last row too
        k->Lo = r == 0 ? -inf : r;
        k->Hi = r == last ? inf : r + 1;
    } else {
        // (x - 0) * 1 is x bit for bit, -0 and NaN included.
        const double *bp = m->Breakpoints;
        k->Min = 0;
        k->Inv = 1;
        k->Start = bp[r];
        k->Lo = r == 0 ? -inf : bp[r];
        k->Hi = r == last ? inf : bp[r + 1];
    }
    return p;
}

double LMEvalFromRow(const tLinMap *map, double x, int *row)
{
    return LMEvalAt(map, LMLocateFromRow(map, x, row));
}

bool LMSameAxis(const tLinMap *a, const tLinMap *b)
{
    if (a == nullptr || b == nullptr || a->nz != 1 || b->nz != 1 || a->nRow != b->nRow) return false;
    if (a->InvStep != 0 || b->InvStep != 0)
        return std::memcmp(&a->InvStep, &b->InvStep, sizeof a->InvStep) == 0 &&
               std::memcmp(&a->xMin, &b->xMin, sizeof a->xMin) == 0;
    return a->Breakpoints != nullptr && b->Breakpoints != nullptr &&
           std::memcmp(a->Breakpoints, b->Breakpoints, sizeof(double) * a->nRow) == 0;
}

void LMVEval(const tLinMap *map, double x, double *out)
{
    double t;
    const tLinMapCell *c = map->Coeff + (long)lmRow(map, x, &t) * map->nz;
    for (int k = 0; k < map->nz; k++) out[k] = c[k].Offset + (double)c[k].Slope * t;
}

double LMEvalDerive(const tLinMap *map, double x)
{
    double t;
    const double s = map->Coeff[lmRow(map, x, &t)].Slope;
    return map->InvStep != 0 ? s * map->InvStep : s;
}

void LMVEvalDerive(const tLinMap *map, double x, double *out)
{
    double t;
    const tLinMapCell *c = map->Coeff + (long)lmRow(map, x, &t) * map->nz;
    const double scale = map->InvStep != 0 ? map->InvStep : 1.0;
    for (int k = 0; k < map->nz; k++) out[k] = c[k].Slope * scale;
}

double LMEvalInv(const tLinMap *map, double y)
{
    const tLinMapCell *c = map->Coeff;
    const int last = map->nRow - 1;
    int row;
    if (y <= c[0].Offset) {
        row = 0;
    } else if (y >= c[last].Offset) {
        row = last;
    } else { // first row whose next offset reaches y (values rise: one bisection)
        int lo = 0, hi = last - 1;
        while (lo < hi) {
            const int mid = (lo + hi) / 2;
            if (c[mid + 1].Offset >= y)
                hi = mid;
            else
                lo = mid + 1;
        }
        row = lo;
    }
    // a flat row holds every x of its segment: take its start rather than divide by 0
    const double d = c[row].Slope != 0 ? (y - c[row].Offset) / c[row].Slope : 0.0;
    if (map->InvStep != 0) return map->xMin + (row + d) / map->InvStep;
    return map->Breakpoints[row] + d;
}

double LMEvalIntegral(const tLinMap *map, double x)
{
    tLMPoint p;
    p.Row = lmRow(map, x, &p.t);
    return LMEvalIntegralAt(map, p);
}

double LMEvalIntegralAt(const tLinMap *map, tLMPoint p)
{
    const int row = p.Row;
    const double t = p.t;
    const tLinMapCell *c = map->Coeff;
    const bool aequi = map->InvStep != 0;
    const double d = aequi ? t / map->InvStep : t;
    double sum = (c[row].Slope * t + 2.0 * c[row].Offset) * d / 2;
    const double step = aequi ? 1 / map->InvStep : 0;
    for (int i = 0; i < row; i++) {
        const double h = aequi ? step : map->Breakpoints[i + 1] - map->Breakpoints[i];
        sum += h * (double)(c[i].Offset + c[i + 1].Offset) / 2;
    }
    return sum;
}

// ---- two and three axes ----

// A scalar and a vector map differ only in which of the two value fields holds the grid: the
// scalar evaluation of a vector map gives its first component, the vector evaluation of a
// scalar map its one value.
namespace {
template <class M>
inline const float *grid(const M *map)
{
    return map->Values != nullptr ? map->Values : map->VecValues;
}
} // namespace

double LM2DEval(const tLinMap2D *map, double x1, double x2)
{
    return eval2D(map, grid(map), x1, x2);
}

double LM2DEvalFromCell(const tLinMap2D *map, double x1, double x2, tLM2DCell *cell)
{
    double w1, w2;
    if (cell->Map == map) {
        // Mostly the point stays inside one cell of two equidistant axes: there both weights
        // are steps and the blend is the full one, as keptWeight and blendKept take them.
        const tLM2DCell::Axis &a1 = cell->A1, &a2 = cell->A2;
        if ((a1.Form | a2.Form) == 0) {
            const double t1 = (x1 - a1.Min) * a1.Inv, t2 = (x2 - a2.Min) * a2.Inv;
            if (a1.Lo < t1 && t1 < a1.Hi && a2.Lo < t2 && t2 < a2.Hi)
                return blendBoth(*cell, t1 - a1.Lo, t2 - a2.Lo);
        } else if (keptWeight(a1, x1, &w1) && keptWeight(a2, x2, &w2)) {
            return blendKept(*cell, w1, w2);
        }
    }
    return takeCell(map, grid(map), x1, x2, cell);
}

// Each component is evaluated on its own block through a local pointer: the record is not
// written, so vector maps too may be evaluated from several threads at once.
void LMV2DEval(const tLinMap2D *map, double x1, double x2, double *out)
{
    const float *v = grid(map);
    for (int k = 0; k < map->nz; k++) out[k] = eval2D(map, v + (long)k * map->nPoint, x1, x2);
}

double LM3DEval(const tLinMap3D *map, double x1, double x2, double x3)
{
    return eval3D(map, grid(map), x1, x2, x3);
}

void LMV3DEval(const tLinMap3D *map, double x1, double x2, double x3, double *out)
{
    const float *v = grid(map);
    for (int k = 0; k < map->nz; k++) out[k] = eval3D(map, v + (long)k * map->nPoint, x1, x2, x3);
}
