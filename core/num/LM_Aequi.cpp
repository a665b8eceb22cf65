// Linear maps made from other maps: equidistant resampling (so evaluation needs no bisection),
// value/integral/derivative maps of a curve through smooth cubic segments, parallel and serial
// combination of curves, scaling and shifting. Runs when models are built; allocates freely.
#include "core/num/LM.h"

#include "core/num/MData.h"
#include "core/num/Mi_Internal.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace {

using maps::MapPtr;
using maps::TablePtr;

// Sample i of n evenly spaced over [min, max].
inline double sample(double min, double max, int n, int i)
{
    // Needs n >= 2, which the resizing functions check before they call it. With min 0, max 10 and
    // n = 5 the step is 2.5, so i = 3 gives 7.5.
    return (max - min) / (n - 1) * i + min;
}

// Breakpoints of a scalar map, computed for the equidistant form.
std::vector<double> breakpointsOf(const tLinMap *m)
{
    // Meant for scalar maps: there nRow counts breakpoints, while in a vector map it counts
    // segments and the last breakpoint would be left out.
    std::vector<double> x(m->nRow);
    for (int i = 0; i < m->nRow; i++) x[i] = LMXGetVal(m, i);
    return x;
}

} // namespace

// ---- equidistant resampling ----

tLinMap *LMResizeAequi(const tLinMap *map, int n)
{
    if (map == nullptr || n < 2) return nullptr;
    // The samples pass through a table because LMInitMD then builds the scalar or the vector
    // layout from nz alone. The smart pointer releases the table on each return path.
    TablePtr t(MData3DNew(n, 0, 0, map->nz));
    if (t == nullptr) return nullptr;
    std::vector<double> out(map->nz);
    for (int i = 0; i < n; i++) {
        // Only the sampled positions survive. Source breakpoints 0, 1, 10 resampled with n = 3
        // become 0, 5, 10, and the kink at 1 is lost, so n has to be large enough for the finest
        // detail that matters.
        const double x = sample(map->xMin, map->xMax, n, i);
        MDataX1SetVal(t.get(), i, x);
        if (map->nz == 1)
            out[0] = LMEval(map, x);
        else
            LMVEval(map, x, out.data());
        for (int k = 0; k < map->nz; k++) MData3DSetVal(t.get(), i, 0, 0, k, out[k]);
    }
    return LMInitMD(t.get(), LM_FORM_AEQUI);
}

tLinMap *LMCreateAequi(const tMData *table, int n)
{
    // Breakpoint form accepts the uneven axis of the table as it stands; this map serves only as
    // the source for sampling and is dropped on return. A table that LMInitMD refuses ends as null
    // here.
    MapPtr<tLinMap> m(LMInitMD(table, LM_FORM_BREAKPOINTS));
    return m == nullptr ? nullptr : LMResizeAequi(m.get(), n);
}

tLinMap2D *LM2DResizeAequi(const tLinMap2D *map, int n1, int n2)
{
    if (map == nullptr || n1 < 2 || n2 < 2) return nullptr;
    TablePtr t(MData3DNew(n1, n2, 0, map->nz));
    if (t == nullptr) return nullptr;
    for (int i = 0; i < n1; i++) MDataX1SetVal(t.get(), i, sample(map->x1Min, map->x1Max, n1, i));
    for (int j = 0; j < n2; j++) MDataX2SetVal(t.get(), j, sample(map->x2Min, map->x2Max, n2, j));
    std::vector<double> out(map->nz);
    for (int j = 0; j < n2; j++)
        for (int i = 0; i < n1; i++) {
            // Positions are read back from the table, so each value belongs to exactly the
            // coordinate stored beside it.
            const double x1 = t->x1Values[i], x2 = t->x2Values[j];
            if (map->nz == 1)
                out[0] = LM2DEval(map, x1, x2);
            else
                LMV2DEval(map, x1, x2, out.data());
            for (int k = 0; k < map->nz; k++) MData3DSetVal(t.get(), i, j, 0, k, out[k]);
        }
    return LM2DInitMD(t.get(), LM_FORM_AEQUI, LM_FORM_AEQUI);
}

tLinMap2D *LM2DCreateAequi(const tMData *table, int n1, int n2)
{
    MapPtr<tLinMap2D> m(LM2DInitMD(table, LM_FORM_BREAKPOINTS, LM_FORM_BREAKPOINTS));
    return m == nullptr ? nullptr : LM2DResizeAequi(m.get(), n1, n2);
}

tLinMap3D *LM3DResizeAequi(const tLinMap3D *map, int n1, int n2, int n3)
{
    // One point on an axis has no step, and sample would divide by zero.
    if (map == nullptr || n1 < 2 || n2 < 2 || n3 < 2) return nullptr;
    TablePtr t(MData3DNew(n1, n2, n3, map->nz));
    if (t == nullptr) return nullptr;
    for (int i = 0; i < n1; i++) MDataX1SetVal(t.get(), i, sample(map->x1Min, map->x1Max, n1, i));
    for (int j = 0; j < n2; j++) MDataX2SetVal(t.get(), j, sample(map->x2Min, map->x2Max, n2, j));
    for (int l = 0; l < n3; l++) MDataX3SetVal(t.get(), l, sample(map->x3Min, map->x3Max, n3, l));
    std::vector<double> out(map->nz);
    for (int l = 0; l < n3; l++)
        for (int j = 0; j < n2; j++)
            for (int i = 0; i < n1; i++) {
                const double x1 = t->x1Values[i], x2 = t->x2Values[j], x3 = t->x3Values[l];
                if (map->nz == 1)
                    out[0] = LM3DEval(map, x1, x2, x3);
                else
                    LMV3DEval(map, x1, x2, x3, out.data());
                for (int k = 0; k < map->nz; k++) MData3DSetVal(t.get(), i, j, l, k, out[k]);
            }
    return LM3DInitMD(t.get(), LM_FORM_AEQUI, LM_FORM_AEQUI, LM_FORM_AEQUI);
}

tLinMap3D *LM3DCreateAequi(const tMData *table, int n1, int n2, int n3)
{
    MapPtr<tLinMap3D> m(
        LM3DInitMD(table, LM_FORM_BREAKPOINTS, LM_FORM_BREAKPOINTS, LM_FORM_BREAKPOINTS));
    return m == nullptr ? nullptr : LM3DResizeAequi(m.get(), n1, n2, n3);
}

// ---- smooth resampling of a curve ----

double getDerivation(double x0, double y0, double x1, double y1, double x2, double y2, int mode)
{
    // A positive mode is also a multiplier: 1 gives the plain chord from the first to the last
    // point, 2 twice its slope. The middle point has no influence here.
    if (mode > 0) return (y2 - y0) / (x2 - x0) * mode;
    // Coinciding neighbours leave one usable chord, or none, in which case the slope is taken as
    // 0.
    if (x0 == x1 && x1 == x2) return 0;
    if (x0 == x1) return (y2 - y1) / (x2 - x1);
    if (x1 == x2) return (y1 - y0) / (x1 - x0);
    // slope of the bisector of the two chord directions
    const double ax = x1 - x0, ay = y1 - y0, bx = x2 - x1, by = y2 - y1;
    // Adding the two unit chord vectors and multiplying through by la * lb gives the quotient
    // below. Chords (3, 4) and (1, 0) have lengths 5 and 1, so the slope is (4 * 1 + 0 * 5) / (3 *
    // 1 + 1 * 5) = 0.5, where mode 1 would give 1.
    const double la = std::hypot(ax, ay), lb = std::hypot(bx, by);
    return (ay * lb + by * la) / (ax * lb + bx * la);
}

int LM_CreateAequiMaps2(double *x, float *y, int n, double factor, int *count, int refine, int mode,
                        tLinMap **valueMap, tLinMap **integralMap, tLinMap **derivativeMap)
{
    // The first segment asks for the slope at point 2, which reads point 3, so four points are the
    // minimum.
    if (n < 4) return -1;
    // a curve falling in x is worked on reversed and handed back in the caller's order
    const bool reversed = x[0] > x[1];
    if (reversed) {
        std::reverse(x, x + n);
        std::reverse(y, y + n);
    }

    double g = 1e9;
    int e = -1;
    for (int j = 0; j + 1 < n; j++) {
        // g becomes the narrowest gap between input points, e the segment that holds x = 0. e
        // stays -1 when zero lies outside the curve, and the integral then gets no shift.
        g = std::min(g, x[j + 1] - x[j]);
        if (x[j] <= 0 && 0 < x[j + 1]) e = j;
    }
    const double range = x[n - 1] - x[0];
    int N = *count;
    double h = N > 1 ? range / (N - 1) : 0;
    if (refine != 0) {
        // Refinement aims at about two output points in the narrowest gap and never lowers the
        // count. For x = 0, 1, 3, 10 and a count of 11, h = 1 exceeds g = 0.5, so N becomes 20 and
        // h 10/19. The caller learns the new count through *count.
        g /= 2;
        if (h > g) {
            N = (int)(range / g);
            *count = N;
            h = N > 1 ? range / (N - 1) : 0;
        }
    }

    // Reads both neighbours, so i must lie within 1 to n - 2; the end points get their slopes by
    // other means below.
    auto slopeAt = [&](int i) {
        return getDerivation(x[i - 1], y[i - 1], x[i], y[i], x[i + 1], y[i + 1], mode);
    };
    std::vector<double> X(std::max(N, 0));
    std::vector<double> value(X.size()), integral(X.size()), derivative(X.size());
    int seg = -1; // segment whose cubic is formed
    double w = 1, S0 = 0, S1 = 0, a2 = 0, a3 = 0;
    double J = 0, K = 0;
    for (int k = 0; k < N; k++) {
        X[k] = k * h + x[0];
        // Output positions never fall, so the search resumes at the current segment. It stops at
        // segment n - 2, which therefore also serves the last output point at t = 1.
        int j = std::max(seg, 0);
        while (j + 1 < n - 1 && x[j + 1] <= X[k]) j++;
        if (j != seg) { // first output point in segment j: form its cubic Hermite segment
            w = x[j + 1] - x[j];
            // Keeps the divisions by w finite when the last two input points coincide, a segment
            // the search cannot step past.
            if (w < 1e-9) w = 1;
            const double prevS0 = S0, prevS1 = S1;
            if (j == 0) {
                // S0 and S1 are slopes per unit of t, hence the factor w. The first point has no
                // left neighbour, so its slope is extrapolated: slopes of 3 at point 1 and 4 at
                // point 2 give 2 * 3 - 4 = 2.
                S1 = slopeAt(1) * w;
                S0 = 2 * S1 - slopeAt(2) * w;
            } else if (j < n - 2) {
                S0 = slopeAt(j) * w;
                S1 = slopeAt(j + 1) * w;
            } else {
                S0 = slopeAt(j) * w;
                S1 = prevS1 - prevS0 + S0;
            }
            // With these coefficients the cubic meets y[j] with slope S0 at t = 0 and y[j + 1]
            // with slope S1 at t = 1, so neighbouring inner segments join without a kink.
            a2 = 3 * (y[j + 1] - y[j]) - 2 * S0 - S1;
            a3 = 2 * (y[j] - y[j + 1]) + S0 + S1;
            J = k > 0 ? integral[k - 1] : 0.0;
            if (j == e) K = k > 0 ? -integral[k - 1] : 0.0;
            seg = j;
        }
        const double t = (X[k] - x[j]) / w;
        const double p = ((a3 * t + a2) * t + S0) * t + y[j];
        const double area = (((a3 / 4 * t + a2 / 3) * t + S0 / 2) * t + y[j]) * t * w;
        value[k] = p * factor;
        // The bracket is the derivative by t; dividing by w turns it into a slope per unit of x.
        derivative[k] = ((3 * a3 * t + 2 * a2) * t + S0) * factor / w;
        integral[k] = value[k] > 0 ? J - area : J + area;
    }
    for (double &v : integral) v += K;

    // Everything that reads x and y is done by now, so the caller's order can be restored.
    if (reversed) {
        std::reverse(x, x + n);
        std::reverse(y, y + n);
    }
    auto hand = [&](tLinMap **out, const std::vector<double> &v) {
        // A caller passes null for a map it does not want. With no output points the requested
        // maps are set to null, though the function still returns 0.
        if (out == nullptr) return;
        std::vector<float> f(v.begin(), v.end());
        *out = N < 1 ? nullptr : LMInit2(X.data(), f.data(), N, LM_FORM_AEQUI);
    };
    hand(valueMap, value);
    hand(integralMap, integral);
    hand(derivativeMap, derivative);
    return 0;
}

int LM_CreateAequiMaps(float *x, float *y, int n, double factor, int *count, int refine, int mode,
                       tLinMap **valueMap, tLinMap **integralMap, tLinMap **derivativeMap)
{
    if (n < 4) return -1;
    // The copy shields the caller's x from the reversal; y is passed on directly and is reversed
    // and restored in place. The check on n comes first because the copy relies on it as a length.
    std::vector<double> xd(x, x + n);
    return LM_CreateAequiMaps2(xd.data(), y, n, factor, count, refine, mode, valueMap, integralMap,
                               derivativeMap);
}

// ---- combination ----

tLinMap *LMAddZDim(const tLinMap *a, const tLinMap *b)
{
    if (a == nullptr || b == nullptr || a->nz != 1 || b->nz != 1) return nullptr;
    std::vector<double> xa = breakpointsOf(a), xb = breakpointsOf(b), x;
    // Between merged breakpoints both curves are straight, so their sum is too and no further
    // points are needed. Ranges 0 to 10 and 5 to 20 give a result over 0 to 20, each curve being
    // continued by its end segment where it has no points.
    std::merge(xa.begin(), xa.end(), xb.begin(), xb.end(), std::back_inserter(x));
    x.erase(std::unique(x.begin(), x.end()), x.end());
    std::vector<float> y(x.size());
    for (size_t i = 0; i < x.size(); i++) y[i] = (float)(LMEval(a, x[i]) + LMEval(b, x[i]));
    return LMInit2(x.data(), y.data(), (int)x.size(), LM_FORM_BREAKPOINTS);
}

tLinMap *LMAddXDim(const tLinMap *a, const tLinMap *b)
{
    if (a == nullptr || b == nullptr || a->nz != 1 || b->nz != 1) return nullptr;
    std::vector<float> ya, yb, y;
    // The last cell of a scalar map starts at the last point, so the offsets alone yield all the
    // values. They must rise, both for the merge and for LMEvalInv.
    for (int i = 0; i < a->nRow; i++) ya.push_back(a->Coeff[i].Offset);
    for (int i = 0; i < b->nRow; i++) yb.push_back(b->Coeff[i].Offset);
    std::merge(ya.begin(), ya.end(), yb.begin(), yb.end(), std::back_inserter(y));
    y.erase(std::unique(y.begin(), y.end()), y.end());
    std::vector<double> x(y.size());
    // At a common value of 4, curves y = 2x and y = x contribute positions 2 and 4, which gives
    // the point (6, 4).
    for (size_t i = 0; i < y.size(); i++) x[i] = LMEvalInv(a, y[i]) + LMEvalInv(b, y[i]);
    return LMInit2(x.data(), y.data(), (int)x.size(), LM_FORM_BREAKPOINTS);
}

// Scales every cell, so a vector map scales in all its components.
void LMAddFac(tLinMap *map, double factor)
{
    // Offset and slope must be scaled together, or the segments would no longer meet. The map must
    // not be null.
    for (int i = 0; i < map->nCell; i++) {
        map->Coeff[i].Offset = (float)(map->Coeff[i].Offset * factor);
        map->Coeff[i].Slope = (float)(map->Coeff[i].Slope * factor);
    }
}

void LMAddXOffset(tLinMap **map, double offset, int originFlag)
{
    tLinMap *m = *map;
    if (offset == 0 || m == nullptr) return;
    // Inserting a point needs a new map, which is why the caller's pointer is passed by address;
    // other copies of the old pointer are invalid afterwards. Points (0, 5) and (10, 8) with
    // offset 2 become (0, 0), (2, 5), (12, 8). The new first gap rarely matches the old step,
    // hence breakpoint form. A negative offset takes the plain shift below, whatever the flag.
    if (originFlag != 0 && offset > 0) {
        // new curve from the origin: (0, 0), then every old point moved by offset
        std::vector<double> x = breakpointsOf(m);
        std::vector<double> nx(1, 0.0);
        std::vector<float> ny(1, 0.0f);
        for (double xi : x) {
            nx.push_back(xi + offset);
            ny.push_back((float)LMEval(m, xi));
        }
        *map = LMInit2(nx.data(), ny.data(), (int)nx.size(), LM_FORM_BREAKPOINTS);
        LMDelete(m);
        return;
    }
    // InvStep depends only on the width of the range and the cells are relative to their segment
    // starts, so both stay valid. Stored breakpoints are absolute and have to move along.
    m->xMin += offset;
    m->xMax += offset;
    if (m->Breakpoints != nullptr)
        for (int i = 0; i < m->nRow; i++) m->Breakpoints[i] += offset;
}

int LM2DAincludesB(const tLinMap2D *a, const tLinMap2D *b)
{
    // Equal borders count as included. Only the ranges are compared, neither the grid points nor
    // the values.
    return a->x1Min <= b->x1Min && b->x1Max <= a->x1Max && a->x2Min <= b->x2Min &&
           b->x2Max <= a->x2Max;
}
