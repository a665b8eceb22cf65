// Traffic swarm generator: piecewise linear look-up tables over route and subroute positions,
// and the choice of the samples that a table keeps. The caller's thread; a table is allocated
// once when a route or subroute is prepared and read with a binary search afterwards.
#include "road/traffic/TrafficSD_Internal.h"

#include "road/core/RoadError.h"
#include "road/core/RoadMemory.h"

#include <cmath>
#include <cstdlib>

// Builds a table that owns copies of x and v. Returns null for fewer than two points, a null array
// or a failed allocation. x has to be non-decreasing, which is not checked here.
tTrafficSDLUT *tsd_LUT_New(const float *x, const float *v, int n)
{
    if (n < 2 || !x || !v) return nullptr;
    auto *t = static_cast<tTrafficSDLUT *>(roadMemCalloc(1, sizeof(tTrafficSDLUT)));
    if (!t) return nullptr;
    t->x = static_cast<float *>(roadMemCalloc(n, sizeof(float)));
    t->p = static_cast<tTrafficSDLUTPnt *>(roadMemCalloc(n, sizeof(tTrafficSDLUTPnt)));
    // Both arrays are requested before this check, so the delete releases whichever of them was
    // obtained.
    if (!t->x || !t->p) {
        tsd_LUT_Delete(t);
        return nullptr;
    }
    t->nP = n;
    for (int k = 0; k < n; k++) {
        t->x[k] = x[k];
        t->p[k].v = v[k];
    }
    for (int k = 0; k + 1 < n; k++) {
        const float dx = x[k + 1] - x[k];
        // Two equal breakpoints describe a jump; slope 0 avoids the division by zero.
        t->p[k].slope = dx == 0 ? 0.0f : (v[k + 1] - v[k]) / dx;
    }
    t->p[n - 1].slope = t->p[n - 2].slope;
    return t;
}

void tsd_LUT_Delete(tTrafficSDLUT *t)
{
    if (!t) return;
    free(t->x);
    free(t->p);
    free(t);
}

float tsd_LUT_Eval(const tTrafficSDLUT *t, double xd)
{
    const int n = t->nP;
    float x = float(xd);
    // Clamping holds the end values outside the table instead of extrapolating.
    if (x < t->x[0]) x = t->x[0];
    if (x > t->x[n - 1]) x = t->x[n - 1];
    // Segment k with x[k] <= x < x[k+1]; a hit on an interior breakpoint takes the one ending there.
    int lo = 0, hi = n - 1;
    while (hi - lo > 1) {
        const int mid = (lo + hi) / 2;
        // With x = 0, 10, 10, 20 and v = 1, 1, 5, 5, position 10 gives 1 (k = 0) and 10.1 gives 5
        // (k = 2).
        if (t->x[mid] < x) lo = mid;
        else hi = mid;
    }
    const int k = lo;
    return t->p[k].v + (x - t->x[k]) * t->p[k].slope;
}

// Marks the samples to keep with 1 and counts them in nP. A negative flag excludes a sample,
// except at first and last, which are overwritten.
void DeterminePnt2Use(int *flags, int first, int last, int *nP, const float *v, double tol)
{
    for (int i = first; i <= last; i++)
        if (flags[i] == 1) flags[i] = 0;
    flags[first] = 1;
    flags[last] = 1;
    *nP = first == last ? 1 : 2;
    for (int i = first + 1; i <= last - 1; i++) {
        bool choose;
        // A sample stays if exactly one neighbour is excluded, or if both are usable and differ by
        // more than tol: v = 0, 0, 0, 5, 5, 5 with tol 1 keeps samples 0, 2, 3 and 5.
        if (flags[i - 1] < 0) choose = flags[i + 1] >= 0;
        else choose = flags[i + 1] < 0 || std::fabs(double(v[i - 1]) - double(v[i + 1])) > tol;
        if (choose && flags[i] >= 0) {
            flags[i] = 1;
            (*nP)++;
        }
    }
}

tTrafficSDLUT *tsd_LUT_NewFromPnts(tRoadInst *road, const int *flags, int first, int last, int nP,
                                   const float *x, const float *v, const char *xName,
                                   const char *vName, double dispFac)
{
    if (nP < 2) return nullptr;
    float *px = static_cast<float *>(roadMemAlloc(nP, sizeof(float)));
    float *pv = static_cast<float *>(roadMemAlloc(nP, sizeof(float)));
    tTrafficSDLUT *t = nullptr;
    int n = 0;
    bool sorted = px && pv;
    for (int i = first; sorted && i <= last; i++) {
        if (flags[i] != 1) continue;
        // nP sizes the buffers, so one more marked sample than that, or a decreasing x, ends in a
        // null result; equal x values pass.
        if (n == nP || (n > 0 && x[i] < px[n - 1])) {
            sorted = false;
            break;
        }
        px[n] = x[i];
        pv[n] = v[i];
        n++;
    }
    if (sorted && n >= 2) t = tsd_LUT_New(px, pv, n);
    free(px);
    free(pv);
    // dispFac scales the logged values alone, not the table.
    if (t && vName) {
        roadLog(road, 0, TrafficSD_MsgDebug, "TrafficSD: %s look-up with nP=%d:", vName, t->nP);
        for (int k = 0; k < t->nP; k++)
            roadLog(road, 0, TrafficSD_MsgDebug, "   %s=%g %s=%g", xName ? xName : "sRoute",
                    double(t->x[k]), vName, double(t->p[k].v) * dispFac);
    }
    return t;
}
