// Linear maps: locators and the per-cycle evaluations (value, vector, slope, inverse, integral,
// bilinear and trilinear). One locate per axis, no allocation, no logging, no state: a map is
// only read, so any map may be evaluated from several threads at once.
#include "core/num/LM.h"

#include "core/num/Mi_Internal.h"

#include <algorithm>
#include <cmath>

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
    double t;
    const int row = lmRow(map, x, &t);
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
