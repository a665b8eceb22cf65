// Ground-truth lines along their arc length: the stretches in view from the crossings of the
// field-of-view boundary, the points of a sampled point list and the dash beginnings and ends of
// a broken marking. Pure functions of the calculation; nothing is allocated.
#include "sensors/GroundTruthSensor_Internal.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double DashEps = 1e-5; // a position this close past a period start begins a dash [m]

// x mod p in [0, p).
double modPos(double x, double p)
{
    const double f = std::fmod(x, p);
    return f < 0 ? f + p : f;
}

} // namespace

int groundTruthSensor_LineIntervals(const double *x, int n, double T, int closed, int startIn,
                                    tGTLineInterval *out, int nMax, int *dropped)
{
    *dropped = n > GTLine_nCrossingsMax ? 1 : 0;
    n = std::min(n, int(GTLine_nCrossingsMax));
    int k = 0;
    auto put = [&](double a, double b) {
        if (k < nMax) out[k++] = {a, b};
    };
    if (n == 0) {
        // Without a crossing a line that starts in view stays in view to its end.
        if (startIn) put(0, T);
        return k;
    }
    if (closed && startIn && n % 2 == 0) {
        // in view across the end of the chain: one stretch from the last crossing to the first
        put(x[n - 1], x[0]);
        for (int i = 1; i + 1 < n - 1; i += 2) put(x[i], x[i + 1]);
        return k;
    }
    // The boundaries in order: the line's start when it begins in view, the crossings, and the
    // line's end to close the last stretch. An odd count on a closed line, or an end state that
    // does not fit the crossings, lets the last stretch run to the line's end.
    double b[GTLine_nCrossingsMax + 2];
    int nb = 0;
    if (startIn) b[nb++] = 0;
    for (int i = 0; i < n; i++) b[nb++] = x[i];
    if (nb % 2 == 1) b[nb++] = T;
    for (int i = 0; i + 1 < nb; i += 2) put(b[i], b[i + 1]);
    return k;
}

int groundTruthSensor_DashEvents(double a, double b, double dash, double gap, int forward,
                                 double *s, int *isStart, int nMax)
{
    const double P = dash + gap;
    if (!(P > 0) || nMax <= 0) return 0;
    int n = 0;
    double pos;
    int begin;
    if (forward) {
        const double f = modPos(a, P);
        if (f > dash)
            pos = a - f + P, begin = 1;
        else if (f <= DashEps)
            pos = a - f, begin = 1;
        else
            pos = a - f + dash, begin = 0;
        while (pos <= b && n < nMax) {
            s[n] = pos, isStart[n] = begin, n++;
            pos += begin ? dash : gap;
            begin = !begin;
        }
    } else {
        const double f = modPos(b, P);
        if (f > dash)
            pos = b - f + dash, begin = 1;
        else
            pos = b - f, begin = 0;
        while (pos >= a && n < nMax) {
            s[n] = pos, isStart[n] = begin, n++;
            pos -= begin ? dash : gap;
            begin = !begin;
        }
    }
    return n;
}

int groundTruthSensor_SamplePositions(double a, double b, double step, int moving, int forward,
                                      double *s, int nMax)
{
    if (!(step > 0) || nMax <= 0 || b < a) return 0;
    int n = 0;
    double pos = forward ? b : a; // the far boundary
    const double farEnd = pos;
    pos = forward ? a : b;
    bool atEnd = false;
    while (n < nMax) {
        s[n++] = pos;
        if (atEnd) break;
        double d = step;
        if (n == 1 && !moving) {
            // from the first point to the next multiple of the step in the walking direction
            const double f = modPos(pos, step);
            d = forward ? step - f : (f > 0 ? f : step);
        }
        pos += forward ? d : -d;
        if (forward ? pos >= farEnd : pos <= farEnd) {
            pos = farEnd;
            atEnd = true;
            if (s[n - 1] == farEnd) break;
        }
    }
    return n;
}
