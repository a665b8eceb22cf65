// Equidistant two-argument maps from text lines of (first, second, value): the lines form one
// curve per first-argument value, each with its own second-argument points; they are resampled
// by linear maps along every curve and then across the curves onto an evenly spaced grid.
// Runs once when a model is created; errors are logged in class EC_Init.
#include "core/num/MData.h"

#include "core/num/LM.h"
#include "core/num/Mi_Internal.h"
#include "core/rt/InfoUtils.h"
#include "core/rt/Log.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

constexpr int MaxPoints = 1000; // points of one curve, and curves of one map

using MapPtr = maps::MapPtr<tLinMap>;
using maps::TablePtr;

// One curve: its position on the first axis and its points (second argument, value).
struct Curve {
    float pos;
    std::vector<float> b;
    std::vector<float> v;
};

bool isDataLine(const char *line)
{
    while (*line != '\0' && isspace((unsigned char)*line)) line++;
    return *line != '\0' && *line != '#';
}

// The three numbers of a data line, each word as the readers take a number; false for a line of
// other words or another count (up to a comment).
bool threeNumbers(const char *line, double v[3])
{
    return iTextNumbers(line, v, 3) == 3;
}

// Linear map through the points (x, y) in breakpoint form, as built from a table; null when x
// does not rise strictly.
tLinMap *curveMap(const std::vector<float> &x, const std::vector<double> &y)
{
    TablePtr t(MData3DNew((int)x.size(), 0, 0, 1));
    if (t == nullptr) return nullptr;
    for (size_t i = 0; i < x.size(); i++) {
        MDataX1SetVal(t.get(), (int)i, x[i]);
        MData3DSetVal(t.get(), (int)i, 0, 0, 0, y[i]);
    }
    return LMInitMD(t.get(), LM_FORM_BREAKPOINTS);
}

} // namespace

tMData *GetAquiMap2D_f(const char *const *lines, const char *mapName, const char *firstName,
                       const char *secondName, void *reserved, double factor1, double factor2,
                       double factor3, double tolerance)
{
    (void)reserved;
    std::vector<Curve> curves;
    float minB = 0, maxB = 0, minPos = 0, maxPos = 0;
    bool open = false; // the last curve still takes points
    auto close = [&] {
        const Curve &c = curves.back();
        const auto [lo, hi] = std::minmax_element(c.b.begin(), c.b.end());
        const bool first = curves.size() == 1;
        minB = first ? *lo : std::min(minB, *lo);
        maxB = first ? *hi : std::max(maxB, *hi);
        minPos = first ? c.pos : std::min(minPos, c.pos);
        maxPos = first ? c.pos : std::max(maxPos, c.pos);
        open = false;
    };

    double prevA = -1e10;
    for (int i = 0; lines != nullptr && lines[i] != nullptr; i++) {
        if (!isDataLine(lines[i])) continue;
        double w[3];
        if (!threeNumbers(lines[i], w)) {
            LogErrF(EC_Init, "%s: expected three values at line %d", mapName, i);
            return nullptr;
        }
        const double a = w[0] * factor1;
        const float b = (float)(w[1] * factor2), v = (float)(w[2] * factor3);
        if (prevA - a > tolerance) {
            LogErrF(EC_Init, "%s: first argument '%s' must increase", mapName, firstName);
            return nullptr;
        }
        if (open && std::fabs(a - prevA) < tolerance) {
            if ((int)curves.back().b.size() >= MaxPoints) {
                LogErrF(EC_Init, "%s: too many different values for the %s (max is %d)", mapName,
                        secondName, MaxPoints);
                return nullptr;
            }
        } else {
            if (open) close();
            if ((int)curves.size() >= MaxPoints) {
                LogErrF(EC_Init, "%s: too many different values for the %s (max is %d)", mapName,
                        firstName, MaxPoints);
                return nullptr;
            }
            curves.push_back({(float)a, {}, {}});
            open = true;
        }
        curves.back().b.push_back(b);
        curves.back().v.push_back(v);
        prevA = a;
    }
    if (open) close();
    if (curves.empty()) return MData3DNew(0, 0, 0, 1);

    // along every curve: N2 evenly spaced second-argument values
    size_t maxPts = 0;
    for (const Curve &c : curves) maxPts = std::max(maxPts, c.b.size());
    const int N2 = (int)std::min<size_t>(10 * maxPts, MaxPoints);
    const double step2 = ((double)maxB - minB) / (N2 - 1);
    const int nCurves = (int)curves.size();
    std::vector<double> grid((size_t)nCurves * N2); // value of curve c at point j: [c * N2 + j]
    for (int c = 0; c < nCurves; c++) {
        const std::vector<double> v(curves[c].v.begin(), curves[c].v.end());
        MapPtr m(curveMap(curves[c].b, v));
        if (m == nullptr) {
            LogErrF(EC_Init, "%s: problem in generating aequidistant %s curves", mapName,
                    secondName);
            return nullptr;
        }
        for (int j = 0; j < N2; j++) grid[(size_t)c * N2 + j] = LMEval(m.get(), minB + j * step2);
    }

    // across the curves: N1 evenly spaced first-argument values
    const int N1 = std::min(10 * nCurves, MaxPoints);
    const double step1 = ((double)maxPos - minPos) / (N1 - 1);
    TablePtr result(MData3DNew(N1, N2, 0, 1));
    if (result == nullptr) return nullptr;
    for (int i = 0; i < N1; i++) MDataX1SetVal(result.get(), i, minPos + i * step1);
    for (int j = 0; j < N2; j++) MDataX2SetVal(result.get(), j, minB + j * step2);
    std::vector<float> pos(nCurves);
    for (int c = 0; c < nCurves; c++) pos[c] = curves[c].pos;
    std::vector<double> column(nCurves);
    for (int j = 0; j < N2; j++) {
        for (int c = 0; c < nCurves; c++) column[c] = grid[(size_t)c * N2 + j];
        MapPtr m(curveMap(pos, column));
        if (m == nullptr) {
            LogErrF(EC_Init, "%s: problem in generating aequidistant %s curves", mapName,
                    firstName);
            return nullptr;
        }
        for (int i = 0; i < N1; i++)
            MData3DSetVal(result.get(), i, j, 0, 0, LMEval(m.get(), result->x1Values[i]));
    }
    return result.release();
}
