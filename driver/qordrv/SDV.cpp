// Driver-model library: speed planning. Turns the planned course into the static desired-speed
// profile on a one-metre grid (curvature, vertical and banking limits, cruising speed, road and
// external speeds, forward acceleration and backward braking within the g-g ellipse, short bumps
// flattened) and stores it as a smoothing spline over the course points; answers the cycle's
// speed and acceleration queries and runs the learning procedures' analytic speed programme.
// Generation runs at set-up or on the worker thread into the generated slot (the new lap's
// profile, until that thread exists, in the cycle of the lap's wrap); queries run in the cycle
// on remembered indices and allocate nothing.
#include "driver/qordrv/qordriver_Internal.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

const char *const FnInit = "QORDrv_SDVInit";
const char *const FnSp = "QORDrv_SDVInitVelSp";

// Curvature of the course in use (the active one, the generated one before activation).
struct tCurv {
    // The curvature query keeps its own search index in hint, so a caller that walks along the
    // course goes on from the last segment. The mode is fixed at construction: 1 when the active
    // spline SpX exists, else 2.
    tQORDrvRoad *road;
    int mode;
    int hint = 0;
    explicit tCurv(tQORDrvRoad *r) : road(r), mode(r->SpX ? 1 : 2) {}
    double operator()(double s) { return QORDrv_SDCGetCurv(road, &hint, s, mode); }
};

// The profile spline's value and derivative at s (cubic of the segment; beyond the ends the
// end segments continue).
inline void profileAt(const tQORDrvRoad *c, const tQORDrvSpline *sp, double s, int *index,
                      double *p, double *dp)
{
    int i = qorDrv_CourseSeg(c, s, index);
    // The coefficients belong to the segment's start, so the cubic is evaluated in the distance e
    // from that point and not in s itself.
    double e = s - c->s[i];
    *p = ((sp->d[i] * e + sp->c[i]) * e + sp->b[i]) * e + sp->a[i];
    if (dp) *dp = (3 * sp->d[i] * e + 2 * sp->c[i]) * e + sp->b[i];
}

// Reports only. The caller puts in the replacement value and sets the return code.
void negativeAy(double s, double curv, double ay)
{
    QORDrv_ThrowEx(200, "Aerodynamics table returns negative lateral acceleration (s=%.3fm, Curve=%.3f1/m, ay=%.3fm/ss)",
                   s, curv, ay);
    QORDrv_ThrowEx(10, "Please check your input.");
    QORDrv_ThrowEx(10, "ay is set to zero -> vehicle may stop here.");
    QORDRV_FN(FnInit);
}

// Working arrays of one generation.
struct tGrid {
    // Sample k stands for s = k metres. The destructor hands n to the free functions as the size,
    // so n must not change once an array is allocated.
    int n = 0;
    // v is the speed, a[k] the acceleration on the metre from k to k + 1, ay the lateral limit,
    // lat the signed lateral acceleration v * v * curvature, and buf takes the averaged speeds.
    // The last three stay null when the speeds come straight from the route table.
    double *v = nullptr, *a = nullptr, *ay = nullptr, *lat = nullptr, *buf = nullptr;
    // 1 where the external limit sets the speed. Null without an external table, so it is tested
    // before each use.
    int *lim = nullptr;
    ~tGrid()
    {
        qorDrv_FreeD(v, n);
        qorDrv_FreeD(a, n);
        qorDrv_FreeD(ay, n);
        qorDrv_FreeD(lat, n);
        qorDrv_FreeD(buf, n);
        qorDrv_FreeI(lim, n);
    }
};

// Callers can return this directly: the destructor of their tGrid releases whatever had been
// allocated.
int noMemory()
{
    QORDrv_ThrowEx(401, "Internal Error: Not enough memory for sdv generation.");
    QORDRV_FN(FnInit);
    return 401;
}

// Speeds taken from the route speed table as they stand, with a ramp from the vehicle's state
// to the first point.
void fromRouteTable(const tQORDrvRoad *c, const tQORDrvSDVIF *si, tGrid &g)
{
    int last = g.n - 1, hint = 0, nT = c->nSpeedLim;
    const double *sT = c->sSpeedLim, *vT = c->vSpeedLim;
    for (int k = 0; k <= last; k++) {
        int i = QORDrv_Locate_Lin(sT, nT, hint, k);
        hint = i;
        // Tested first, because the interpolation below reads entry i + 1. Past the last table
        // point its speed is held.
        if (i == nT - 1) g.v[k] = vT[i];
        else if (k < sT[0]) g.v[k] = si->vAct + (k - si->sAct) * (vT[0] - si->vAct) / (sT[0] - si->sAct);
        else g.v[k] = vT[i] + (vT[i + 1] - vT[i]) * (k - sT[i]) / (sT[i + 1] - sT[i]);
        // Acceleration as v * dv over one metre, taken with the speed at the end of the metre:
        // from 10 to 12 m/s gives 12 * 2 = 24 m/s^2.
        if (k >= 1) g.a[k - 1] = g.v[k] * (g.v[k] - g.v[k - 1]);
    }
    g.a[last] = g.a[last - 1];
}

// The external speed limit at grid sample k, or -1 when none.
double externalLimit(const tQORDrvRoad *c, int k, int *hint)
{
    int n = c->nSpeedExt;
    const double *s = c->sSpeedExt, *v = c->vSpeedExt;
    int i = QORDrv_Locate_Lin(s, n, *hint, k);
    *hint = i;
    // The limit ends with the table: at its last point it still holds, beyond it there is none.
    // This also keeps entry i + 1 below inside the table.
    if (i == n - 1) return k <= s[i] ? v[i] : -1;
    if (k < s[0]) return -1;
    // A value above 99 at either end frees the whole segment. Interpolating between 30 and 100
    // would otherwise impose 65 halfway.
    if (v[i] > 99 || v[i + 1] > 99) return -1;
    return v[i] + (v[i + 1] - v[i]) * (k - s[i]) / (s[i + 1] - s[i]);
}

// Flattens speed minima shorter than dtMin at their speed (step 15).
void flattenBumps(tGrid &g, int s0, double dtMin)
{
    // A time below 0.01 s switches the flattening off.
    if (dtMin < 0.01) return;
    int R = g.n - 1;
    double *v = g.v, *a = g.a;
    int S = s0 + 1;
    while (S <= R) {
        // Braking into S and accelerating out of it: S is a local speed minimum. Starting at s0 +
        // 1 keeps S - 1 inside the planned range.
        if (!(a[S] > 1e-10 && a[S - 1] < -1e-10)) {
            S++;
            continue;
        }
        double V = v[S];
        // The distance covered in dtMin at the speed of the minimum: 2 s at 10 m/s gives 20
        // samples to search on each side.
        int D = (int)(dtMin * V);
        for (int k = S - 1; k >= std::max(S - D, s0 + 1) + 1; k--) {
            // A slower sample this near means the speed only rises briefly between it and S. That
            // rise is replaced by the constant speed V with zero acceleration.
            if (v[k] < V) {
                for (int i = k + 1; i <= S - 2; i++) {
                    a[i] = 0;
                    v[i + 1] = V;
                }
                break;
            }
        }
        // The same search ahead of the minimum. The bound R - 1 keeps the writes to v[i + 1]
        // inside the grid.
        int E = std::min(S + D, R - 1), next = S + 1;
        if (E > S + 1) {
            for (int k = S + 1; k <= E - 1; k++) {
                if (v[k] < V) {
                    for (int i = S; i <= k - 1; i++) {
                        a[i] = 0;
                        v[i + 1] = V;
                    }
                    // The search goes on behind the flattened stretch. S grows on every pass, so
                    // the loop ends.
                    next = k + 1;
                    break;
                }
            }
        }
        S = next;
    }
}

// The generated slot from the grid: a smoothing spline over the course points, refitted with
// weights raised where the first fit misses the grid.
int fitProfile(tQORDrvRoad *c, const tGrid &g)
{
    // Two different spacings meet here: nc course points at arbitrary s, and the grid with one
    // sample per metre. The grid is interpolated at the course points.
    int nc = c->nPoints, last = g.n - 1;
    double *val = qorDrv_AllocD(nc), *we = qorDrv_AllocD(nc);
    auto release = [&] {
        qorDrv_FreeD(val, nc);
        qorDrv_FreeD(we, nc);
    };
    if (!val || !we) {
        release();
        QORDrv_ThrowEx(401, "Can't allocate 'we' or 'v'.");
        QORDRV_FN(FnSp);
        return 401;
    }
    for (int i = 0; i < nc; i++) {
        double s = c->s[i];
        we[i] = 0.01;
        // The cast truncates towards zero, which is the sample below s only for s >= 0. Points
        // before the start therefore take the first sample.
        int k = s < 0 ? 0 : (int)s;
        double vv;
        if (s < 0) vv = g.v[0];
        else if (k < last) vv = g.v[k] + (g.v[k + 1] - g.v[k]) * (s - k);
        else vv = g.v[last];
        val[i] = std::max(0.1, vv);
        // The mark of an external limit is added to the point's flags with OR, so flags already
        // set there survive.
        if (c->PointFlags && g.lim) c->PointFlags[i] |= g.lim[std::min(k, last)];
    }
    // From here the previous generated profile is gone. If a fit fails the slot stays null, and
    // activation then leaves the running profile in place.
    QORDrv_SpDelete(c->SpGenV);
    c->SpGenV = QORDrv_GenApproxSpline(nc, c->s, val, we, 0);
    if (!c->SpGenV) {
        release();
        QORDrv_ThrowEx(400, "Can't generate spline (1).");
        QORDRV_FN(FnSp);
        return 400;
    }
    int hint = 0;
    for (int i = 0; i < nc; i++) {
        double p;
        // Reads the first fit back through the generated slot, so the fit must already be stored
        // there.
        QORDrv_SDVGetVelAccInit(c, c->s[i], &hint, &p, nullptr);
        // The weight grows with the miss: 0.05 m/s off turns 0.01 into 0.01 * (50 + 1) = 0.51,
        // while a point that was met keeps 0.01. The second fit is thus pulled to where the first
        // one strayed.
        we[i] *= 1000 * fabs(p - val[i]) + 1;
    }
    QORDrv_SpDelete(c->SpGenV);
    c->SpGenV = QORDrv_GenApproxSpline(nc, c->s, val, we, 0);
    release();
    if (!c->SpGenV) {
        QORDrv_ThrowEx(400, "Can't generate spline (2).");
        QORDRV_FN(FnSp);
        return 400;
    }
    return 0;
}

} // namespace

// Plans on the grid in a fixed order: curvature limit, smoothing, external limit, forward pass,
// backward pass, flattening, fit. Each step reads what the one before left in v, a and lat.
// Returns 0, or 200 when a lateral limit had to be replaced, in both cases with a profile in the
// generated slot; a 400 or 401 means none was made. A failed diagnostic file returns its own code
// although the profile exists.
int QORDrv_SDVInit(tQORDrvRoad *c, tQORDrvSDVIF *si)
{
    // With Regen at 1 a course that already went past CourseGenerated is accepted, as happens when
    // the profile is planned again.
    if (c->State != CourseGenerated && si->Regen != 1) {
        QORDrv_ThrowEx(400, "QORDrv_SDVInit: No Course for generation of speed profile available.");
        QORDRV_FN(FnInit);
        return 400;
    }
    if (c->nPoints < 4) {
        QORDrv_ThrowEx(400, "QORDrv_SDVInit: No Course for generation of speed profile available.");
        QORDRV_FN(FnInit);
        return 400;
    }
    // Changes the caller's record: without a route table its modes cannot be served, so planning
    // falls back to the vehicle limits.
    if (c->nSpeedLim <= 0) si->SpeedFromRoad = 0;
    if (si->SpeedFromRoad != 1 && (!si->SpAxAcc || !si->SpAxDec || !si->SpAy)) {
        // Without the acceleration characteristics there is no limit to plan with.
        QORDrv_ThrowEx(400, "QORDrv_SDVInit: No acceleration characteristics for generation of speed profile available.");
        QORDRV_FN(FnInit);
        return 400;
    }
    int result = 0;
    double L = c->sMax;
    if (si->LapDriving == 1 && L > c->sLapEnd + 500) L = c->sLapEnd + 500;
    tGrid g;
    // The last sample lies at L rounded to the nearest metre: 100.4 gives 101 samples, 0 to 100,
    // and 100.6 gives 102. The minimum of 10 keeps accesses such as last - 1 valid on very short
    // courses.
    g.n = std::max(10, (int)(L + 1.5));
    int n = g.n, last = n - 1;
    g.v = qorDrv_AllocD(n);
    g.a = qorDrv_AllocD(n);
    if (c->nSpeedExt > 0) g.lim = qorDrv_AllocI(n);
    if (!g.v || !g.a || (c->nSpeedExt > 0 && !g.lim)) return noMemory();

    tCurv curv(c);
    // First planned sample. It stays 0 unless the course begins on a steady circle.
    int s0 = 0;
    if (si->SpeedFromRoad == 1) {
        fromRouteTable(c, si, g);
    } else {
        g.ay = qorDrv_AllocD(n);
        g.lat = qorDrv_AllocD(n);
        g.buf = qorDrv_AllocD(n);
        if (!g.ay || !g.lat || !g.buf) return noMemory();
        double *v = g.v, *a = g.a, *ay = g.ay, *lat = g.lat;
        double k3 = si->Road3DRedCoef, ds = 1.5 * si->WheelBase;
        // One search index for each table, as every table is walked separately along the course.
        int hAy = 0, hInc = 0, hZ = 0, hLim = 0;

        // A course that begins on a steady circle starts its profile after six steady metres.
        int q = std::min(n, 50);
        double mean = 0;
        for (int x = 1; x < q; x++) mean += fabs(curv(x));
        mean /= std::max(1, q - 1);
        // Only a mean curvature above 0.001 1/m, a radius below 1000 m, counts as a circle.
        if (mean > 0.001) {
            int hits = 0;
            for (int x = 1; x < q; x++) {
                // One sample more than 10 % off the mean starts the count again, so six successive
                // samples must fit. With constant curvature from the start, s0 becomes 6.
                hits = fabs(fabs(curv(x)) - mean) / mean < 0.1 ? hits + 1 : 0;
                if (hits == 6) {
                    s0 = x;
                    break;
                }
            }
        }
        // The lateral limit at sample k for curvature curvK (its magnitude X): the table's value,
        // on a banked road corrected for the bank; a negative value is reported and replaced.
        auto permittedAy = [&](int k, double curvK, double X) {
            // Captured by reference, result and the search indices live on between calls: a single
            // replaced limit anywhere makes the whole generation return 200, but planning goes on.
            double lim = si->CF_axy * QORDrv_SpEvalY(si->SpAy, nullptr, X, &hAy);
            if (lim < 0) {
                negativeAy(k, curvK, lim);
                result = 200;
                // Slightly above zero, so that the square root taken of the limit stays defined.
                lim = 1e-10;
            }
            if (si->LatInclFromRoad) {
                lim = QORDrv_SDCGetayLatInc(c, k, curvK, lim, &hInc, k3);
                if (lim < 0) {
                    lim = 0.1;
                    result = 200;
                }
            }
            return lim;
        };
        // The floor of 1e-6 avoids a division by zero on a straight. With a limit of 8 m/s^2, a
        // curvature of 0.02 gives sqrt(8 / 0.02) = 20 m/s; on a straight the root is about 2800
        // m/s and the cruising speed decides.
        double k0 = std::max(1e-6, fabs(curv(s0)));
        a[s0] = 0;
        double ay0 = permittedAy(s0, k0, k0);
        ay[s0] = ay0;
        v[s0] = std::min(si->vCruise, sqrt(ay0 / k0));

        // speed limited by curvature, the vertical shape, the banking and the road
        for (int k = s0 + 1; k <= last; k++) {
            a[k] = 0;
            // Curvature is also looked up to 5 m ahead and behind, less when the previous sample
            // is slower than 5 m/s.
            double d = std::min(v[k - 1], 5.0);
            double ks = curv(k), kf = curv(k + d), kb = curv(k - d);
            // A tighter neighbour counts only when it bends the same way: 0.01 with 0.03 ahead
            // becomes 0.03, with -0.03 it stays 0.01.
            if (fabs(kf) > fabs(ks) && kf * ks > 0) ks = kf;
            if (fabs(kb) > fabs(ks) && kb * ks > 0) ks = kb;
            double X = fabs(ks);
            double ayk = permittedAy(k, ks, X);
            double u = sqrt(ayk / std::max(X, 1e-6));
            // Gets both the limit and the speed by address and may change them, so ay[k] is stored
            // only afterwards.
            QORDrv_SDCGetV_ZPos(c, k, &hZ, &ayk, &u, ds, k3);
            ay[k] = ayk;
            if (si->SpeedFromRoad == 2 || si->SpeedFromRoad == 3) {
                int nT = c->nSpeedLim;
                bool before = k < c->sSpeedLim[0];
                // The table value holds from its point on without interpolation. Before the first
                // point 1000 stands for no limit.
                double r = before ? 1000 : c->vSpeedLim[QORDrv_Locate(c->sSpeedLim, nT, k)];
                // Mode 2 takes the table as an upper bound, mode 3 as a factor: 0.8 turns 30 m/s
                // into 24. In mode 3, values of 98 and more leave the speed alone.
                if (si->SpeedFromRoad == 2) u = std::min(u, r);
                else if (!before && r < 98) u *= r;
            }
            // The cruising speed is applied after the factor, so a factor above 1 cannot exceed
            // it. The floor of 0.1 keeps the vehicle moving where the limit is close to zero.
            v[k] = std::max(0.1, std::min(si->vCruise, u));
        }
        a[last] = a[last - 1];

        if (last < s0 + 1) {
            lat[s0] = v[s0] * v[s0] * curv(s0);
        } else {
            // moving average over about 2.5 % of the speed in metres
            for (int k = s0 + 1; k <= last; k++) {
                // Half the window, truncated: at 100 m/s it is 2 and five samples are averaged.
                // Below 40 m/s it is 0 and the speed stays as it is.
                int w = v[k] < 4 ? 0 : (int)(0.025 * v[k]);
                int lo, hi;
                if (w < k - s0 && w < last - k) {
                    lo = k - w;
                    hi = k + w;
                } else if (w >= k - s0) {
                    // Near the ends the window shrinks but stays centred on k, so the average is
                    // not shifted along the course: with s0 = 0, k = 1 and w = 2 it covers samples
                    // 0 to 2.
                    lo = s0;
                    hi = 2 * k - s0;
                } else {
                    lo = 2 * k - last;
                    hi = last;
                }
                double sum = 0;
                for (int i = lo; i <= hi; i++) sum += v[i];
                // Collected in buf, because the windows that follow still need the unsmoothed
                // speeds.
                g.buf[k] = sum / (hi - lo + 1);
            }
            lat[s0] = v[s0] * v[s0] * curv(s0);
            for (int k = s0 + 1; k <= last; k++) {
                v[k] = g.buf[k];
                // Mean speed times speed difference, which is (v1^2 - v0^2) / 2 over one metre:
                // from 10 to 12 m/s gives 11 * 2 = 22 m/s^2.
                a[k - 1] = (v[k] + v[k - 1]) / 2 * (v[k] - v[k - 1]);
                lat[k] = v[k] * v[k] * curv(k);
            }
            a[last] = a[last - 1];
            if (g.lim) {
                for (int k = s0 + 1; k <= last; k++) {
                    // Applied after the averaging, which could otherwise lift a limited sample
                    // above its limit again.
                    double limit = externalLimit(c, k, &hLim);
                    if (limit >= 0 && limit < v[k]) {
                        v[k] = limit;
                        g.lim[k] = 1;
                    } else {
                        g.lim[k] = 0;
                    }
                    a[k - 1] = (v[k] - v[k - 1]) * (v[k] + v[k - 1]) / 2;
                }
            }
        }

        // forward: accelerate as the ellipse permits until a lower speed is met
        int hSp = 0;
        // The passes walk the height table anew, so the index starts at the beginning.
        hZ = 0;
        auto ellipse = [&](double x, double U, double Y, double ayLim, const tQORDrvSpline *sp,
                           tQORDrvSpline *tab) {
            return QORDrv_GetAccEllipse(x, U, Y, ayLim, sp, tab, si->CF_axy, si->CF_GGExp, si->Mass,
                                        si->LenRear, si->hCOG, si->WheelBase, si->DrivelineKind,
                                        si->GripLimit, c->nZ, c->sZ, c->z, &hZ, &hSp);
        };
        int b = s0;
        // Each round starts a run at b from the planned speed. The run goes on while the speed
        // reachable from the sample before stays within the plan; where the plan is lower it
        // stands, and a new run starts there.
        while (b <= last) {
            double U = v[b], Y = lat[b], x = b;
            int next = last + 1;
            for (int j = b + 1;; j++) {
                double acc = ellipse(x, U, Y, ay[j - 1], si->SpAxAcc, si->GGExpAcc);
                if (j > last) break;
                x += 1;
                // An externally limited sample keeps its speed and starts a new run, whatever
                // acceleration would lead to it.
                if (g.lim && g.lim[j]) {
                    next = j;
                    break;
                }
                // The speed one metre further on at constant acceleration. The tolerance of 1e-10
                // in the comparison below lets rounding pass without breaking the run.
                double U1 = U + acc * QORDrv_dt4ds(1, U, acc);
                double ks = curv(x), kb = curv(x - std::min(U1, 5.0));
                if (fabs(kb) > fabs(ks) && kb * ks > 0) ks = kb;
                if (U1 > v[j] + 1e-10) {
                    next = j;
                    break;
                }
                v[j] = U1;
                a[j - 1] = acc;
                // The lateral demand is renewed from the lowered speed, because the next call of
                // the ellipse depends on it.
                lat[j] = U1 * U1 * ks;
                U = U1;
                Y = lat[j];
            }
            b = next;
        }

        // backward: brake as the ellipse permits, from the end towards the start
        hSp = 0;
        double x = last;
        int S = n - 2;
        // S is moved on before the inner loop can be left, so every restart begins nearer to the
        // start and the loop ends.
        while (S >= s0) {
            double W = v[S + 1], Y = lat[S];
            int j = S - 1;
            bool restart = false;
            for (;;) {
                double acc = ellipse(x, W, Y, ay[std::min(j + 1, last)], si->SpAxDec, si->GGExpDec);
                x -= 1;
                S = j;
                if (j < s0) break;
                // Where two neighbouring samples are held by the external limit the braking run is
                // broken off and taken up again from there.
                if (g.lim && j > 0 && g.lim[j] && g.lim[j - 1]) {
                    restart = true;
                    break;
                }
                // Walking against the driving direction, a braking acc is negative and makes W1
                // higher than W: the speed one metre earlier.
                double W1 = W - acc * QORDrv_dt4ds(1, W, -acc);
                double ks = curv(x), kf = curv(x + std::min(W1, 5.0));
                if (fabs(kf) > fabs(ks) && kf * ks > 0) ks = kf;
                double Y1 = W1 * W1 * ks;
                if (W1 > v[j] + 1e-10) {
                    restart = true;
                    break;
                }
                v[j + 1] = W1;
                a[j + 1] = acc;
                lat[j] = Y1;
                W = W1;
                Y = Y1;
                j--;
            }
            if (!restart) break;
        }

        // Neither pass plans the samples before s0, so they take the speed of the first one after
        // it, at zero acceleration.
        for (int k = 0; k <= s0; k++) {
            v[k] = v[s0 + 1];
            a[k] = 0;
        }
        if (result > 299) return result;
    }

    flattenBumps(g, s0, si->dtMinAccelDecel);
    if (int rc = fitProfile(c, g)) return rc;
    // Must follow the fit, as the file is written from the generated spline and not from the grid.
    if (si->Store) {
        if (int r = QORDrv_SDVWrite(c, last, si->FName)) result = r;
    }
    // Reached only with a fitted profile; the error returns above leave the state as it was.
    c->State = CourseProfiled;
    return result;
}

void QORDrv_SDVActivate(tQORDrvRoad *c)
{
    // Without a generated profile the active one stays in use.
    if (!c->SpGenV) return;
    QORDrv_SpDelete(c->SpV);
    c->SpV = c->SpGenV;
    // Ownership has moved to SpV. Clearing the slot keeps the next generation from deleting the
    // active spline.
    c->SpGenV = nullptr;
}

// ---- queries ----

double QORDrv_SDVGetVelAccInit(tQORDrvRoad *c, double s, int *index, double *v, double *ax)
{
    double p, dp;
    profileAt(c, c->SpGenV, s, index, &p, &dp);
    // dv/ds times v is the acceleration over time: 20 m/s with a slope of -0.1 1/s gives -2 m/s^2.
    // It uses the fitted speed, before the floor of 0.2 is applied.
    if (ax) *ax = p < 0 ? 0 : p * dp;
    double r = std::max(0.2, p);
    if (v) *v = r;
    return r;
}

namespace {

// The end-reached flag and the captured start speed of the analytic programme.
double analyticSpeed(tQORDrv *d, double s)
{
    tQORDrvAnaF &f = d->AnaF;
    double v = QORDrv_AnaFGetVel(&f, s);
    if (!f.EndReached && s > f.sEnd) f.EndReached = 1;
    // Overwritten until the start point is passed, so the last speed before it remains as the
    // start speed.
    if (s <= f.sStart + 1e-6) f.vStart = v;
    return v;
}

// s is a reference: the clamp also moves the caller's s, which then serves for the segment search
// and the end test. The generated slot (type 2) is read unclamped.
const tQORDrvSpline *profileSlot(const tQORDrv *d, const tQORDrvRoad *c, double &s, int type)
{
    if (type == 2) return c->SpGenV;
    if (d->ClampFlag == 1 && s < d->sClamp) s = d->sClamp;
    return c->SpV;
}

} // namespace

double QORDrv_SDVGetVel(tQORDrvDr *drv, tQORDrvRoad *c, double s, int *index, int type)
{
    tQORDrv *d = qorDrv(drv);
    if (qorDrv_Learning(d)) return analyticSpeed(d, s);
    const tQORDrvSpline *sp = profileSlot(d, c, s, type);
    if (!sp) return 0.2;
    double v;
    if (s < c->s[c->nPoints - 1]) {
        profileAt(c, sp, s, index, &v, nullptr);
    } else {
        // At or beyond the last point its own value is held instead of continuing the cubic.
        v = sp->a[c->nPoints - 1];
        *index = c->nPoints - 1;
        // Reported only while no other error is pending, and not in the first 0.01 s.
        if (d->Prm.Course.IdentifyEndofCourse && d->ErrInd == 0 && d->t > 0.01) {
            QORDrv_ThrowEx(102, "End of road identified (s=%.3fm)", s);
            QORDrv_ThrowEx(10, "\tsimulation time = %.3f s", d->t);
            QORDRV_FN("QORDrv_SDVGetVel");
            if (d->ErrInd <= 299) d->ErrInd = 102;
        }
    }
    // Only type 1 applies the speed factor: -0.1 turns 20 m/s into 18. The floor follows, so the
    // result never falls below 0.2.
    if (type == 1) v *= 1 + d->SpeedFactor;
    return std::max(0.2, v);
}

double QORDrv_SDVGetax(tQORDrvDr *drv, tQORDrvRoad *c, double s, int *index, int type)
{
    tQORDrv *d = qorDrv(drv);
    if (qorDrv_Learning(d)) {
        tQORDrvAnaF &f = d->AnaF;
        double ax = 0;
        if (f.Mode == AnaFSpline && f.Sp) {
            double dv;
            QORDrv_SpEval(f.Sp, nullptr, s, nullptr, &dv, nullptr);
            // The slope is multiplied by the vehicle's actual speed, not by the programme's. In
            // the constant mode ax stays 0.
            ax = dv * d->vact;
        }
        if (!f.EndReached && s > f.sEnd) f.EndReached = 1;
        return ax;
    }
    const tQORDrvSpline *sp = profileSlot(d, c, s, type);
    // Matches the held speed beyond the end: constant speed, no acceleration.
    if (!sp || s >= c->s[c->nPoints - 1]) return 0;
    double p, dp;
    profileAt(c, sp, s, index, &p, &dp);
    double ax = p < 0 ? 0 : p * dp;
    if (type == 1) ax *= 1 + d->SpeedFactor;
    return ax;
}

int QORDrv_SDVGetInfo(tQORDrvDr *drv, double s, double *v, double *ax)
{
    tQORDrv *d = qorDrv(drv);
    // Clears the clamp so that the answer belongs to the s asked for. The flag stays cleared
    // afterwards. The two queries keep their own indices, apart from those of other callers.
    d->ClampFlag = 0;
    *v = QORDrv_SDVGetVel(drv, d->Road, s, &d->iSDVInfoV, 0);
    *ax = QORDrv_SDVGetax(drv, d->Road, s, &d->iSDVInfoA, 0);
    return 0;
}

int QORDrv_SDVWrite(tQORDrvRoad *c, int count, const char *fname)
{
    static const char *const names[6] = {"s", "v", "ax", "ay", "k", "t"};
    static const char *const units[6] = {"m", "m/s", "m/s^2", "m/s^2", "1/m", "s"};
    char fn[2100];
    qorDrv_DiagFileName(fn, sizeof fn, fname, ".sdv.info");
    if (qorDrv_WriteDescription(fn, "SDV.", 6, names, units)) {
        QORDrv_ThrowEx(320, "Write static desired velocity '%s' (.info)\n", fn);
        QORDRV_FN("QORDrv_SDVWrite");
        return 320;
    }
    qorDrv_DiagFileName(fn, sizeof fn, fname, ".sdv");
    FILE *f = qorDrv_OpenDiagData(fn, "SDV.", 6, names, units);
    if (!f) {
        QORDrv_ThrowEx(321, "Write static desired velocity '%s' (.sdv)", fn);
        QORDRV_FN("QORDrv_SDVWrite");
        return 321;
    }
    tCurv curv(c);
    int hint = 0;
    double t = 0;
    // One row per metre from 0 to count - 1, read from the generated slot, so this must run before
    // activation empties it.
    for (int s = 0; s < count; s++) {
        double v, ax;
        QORDrv_SDVGetVelAccInit(c, s, &hint, &v, &ax);
        double k = curv(s);
        // The time for one metre at this speed, summed up: 20 m/s adds 0.05 s.
        if (v != 0) t += 1 / v;
        fprintf(f, " %f  %f  %f  %f  %f  %f\n", (double)s, v, ax, v * v * k, k, t);
    }
    fclose(f);
    return 0;
}

// ---- set-up and regeneration ----

void QORDrv_SetSDVIF(tQORDrvDr *drv, tQORDrvSDVIF *si)
{
    tQORDrv *d = qorDrv(drv);
    const tQORDrvParam &P = d->Prm;
    memset(si, 0, sizeof *si);
    si->sAct = d->sAct;
    si->vAct = d->vact;
    si->Regen = d->RegenSDV;
    si->LapDriving = d->Road ? d->Road->LapFlag : 0;
    si->SpeedFromRoad = P.Vel.SpeedFromRoad;
    si->LatInclFromRoad = P.Vel.LatInclFromRoad;
    si->GripLimit = P.Long.DrivMaxSpeed == 1 || P.Adapt.MaxSpeed;
    si->vCruise = P.Vel.CruisingSpeed;
    // While the controller dynamics are learned the flattening time is fixed at 2 s in place of
    // the user's value.
    si->dtMinAccelDecel = P.Adapt.ControllerDyn ? 2.0 : P.Vel.dtMinAccelDecel;
    si->Road3DRedCoef = P.Long.Road3DRedCoef;
    // The characteristics are passed as pointers and stay the driver's property; they must live
    // until the generation has finished.
    si->SpAxAcc = d->SpAxAcc;
    si->SpAxDec = d->SpAxDec;
    si->SpAy = d->SpAy;
    si->GGExpAcc = d->GGExpAcc;
    si->GGExpDec = d->GGExpDec;
    si->CF_axy = d->CF_axy;
    si->CF_GGExp = d->CF_GGExp;
    si->WheelBase = d->WheelBase;
    si->Mass = P.Knowl.Vhcl.Mass;
    si->LenRear = P.Knowl.Vhcl.LenRear;
    si->hCOG = P.Knowl.Vhcl.hCOG;
    si->DrivelineKind = P.Knowl.Vhcl.DrivelineKind;
    si->Store = P.OutSdcv;
    si->FName = P.DrvFName;
}

int QORDrv_Learn_GenSDV(tQORDrvDr *drv)
{
    tQORDrv *d = qorDrv(drv);
    // Works on a copy, because QORDrv_SDVInit may change SpeedFromRoad in the record it is given.
    tQORDrvSDVIF si = d->LearnSdvIn; // taken by the cycle at the hand-over
    return qorDrv_TaskDone(d, QORDrv_SDVInit(d->Road, &si));
}

void qorDrv_LearnGenSDV_Take(tQORDrv *d) { QORDrv_SetSDVIF(&d->Dr, &d->LearnSdvIn); }

void QORDrv_Learn_GenSDV_Fin(tQORDrvDr *drv)
{
    tQORDrv *d = qorDrv(drv);
    // The profile is swapped here and not in the task, so queries use the old one until this call.
    QORDrv_SDVActivate(d->Road);
    d->TaskState = WorkIdle;
}

int QORDrv_SDVDriveNewLap(tQORDrvDr *drv)
{
    tQORDrv *d = qorDrv(drv);
    const tQORDrvParam &P = d->Prm;
    d->nNewLap++;
    int rc = 0;
    // Without longitudinal control no profile is planned and rc stays 0; the knowledge and the lap
    // time are still handled.
    if (P.Long.Active) {
        tQORDrvSDVIF si;
        QORDrv_SetSDVIF(drv, &si);
        rc = QORDrv_SDVInit(d->Road, &si);
        if (rc) qorDrv_SetErr(d, rc);
    }
    // what the laps taught is kept lap by lap, unless the knowledge is stored only at the end
    const bool learning = P.Adapt.VehicleLimits || P.Adapt.ControllerDyn || P.Adapt.MaxSpeed;
    // the acceleration limits identified so far go into the table of the knowledge
    if (P.Adapt.VehicleLimits || P.Adapt.MaxSpeed) QORDrv_StoreSpAero(drv, 2);
    if ((P.Adapt.KnowlFlag < 2 || P.Adapt.KnowlFlag == 3) && learning) QORDrv_KnowlWrite(drv);
    QORDrv_ThrowEx(100, "racing driver (t = %.3f[s]): internal laptime for lap %d = %.3f[s] (X/Y/s = %.3f/%.3f/%.3f [m]).\n",
                   d->t, d->Lat.Laps, d->Lat.tLap, drv->x, drv->y, d->sAct);
    // Marks the finished lap, but an error of 300 or more keeps its place.
    if (d->ErrInd <= 299) d->ErrInd = 100;
    d->TaskState = WorkDone;
    return rc;
}

void QORDrv_SDVDriveNewLap_Fin(tQORDrvDr *drv)
{
    tQORDrv *d = qorDrv(drv);
    QORDrv_SDVActivate(d->Road);
    d->TaskState = WorkIdle;
}

double QORDrv_AnaFGetVel(const tQORDrvAnaF *f, double s)
{
    if (f->Mode == AnaFConstant) return f->vIni;
    if (f->Mode == AnaFSpline && f->Sp) {
        double v;
        QORDrv_SpEval(f->Sp, nullptr, s, &v, nullptr, nullptr);
        return v;
    }
    // Also the answer in spline mode as long as no spline has been taken over.
    return 0;
}

void QORDrv_AnaFGenSpSDV(tQORDrvDr *drv)
{
    tQORDrv *d = qorDrv(drv);
    qorDrv_AnaFGenSp(d, d->AnaF);
}

// Builds the speed step from 21 points: ten at vIni, one at half the change, ten at vIni + dv. The
// caller may pass the driver's own AnaF, since only SpGen is written.
void qorDrv_AnaFGenSp(tQORDrv *d, const tQORDrvAnaF &in)
{
    // the new spline is the generation's until the cycle takes it over
    tQORDrvAnaF &f = d->AnaF;
    double x[21], y[21];
    for (int i = 0; i < 10; i++) {
        // The tenth point stops at 90 % of the constant part: from 0 to 100 m the points lie at 0,
        // 10 and so on up to 90.
        x[i] = in.sSpBegin + i * (in.sConstEnd - in.sSpBegin) / 10;
        y[i] = in.vIni;
    }
    // The middle point lies early in the transition for a rise and late for a drop: between 100
    // and 160 m at 119.8 or 139.6.
    x[10] = in.sConstEnd + (in.sTransEnd - in.sConstEnd) * (in.dv >= 0 ? 0.33 : 0.66);
    y[10] = in.vIni + in.dv / 2;
    for (int i = 1; i <= 10; i++) {
        x[10 + i] = in.sTransEnd + i * (in.sEnd - in.sTransEnd) / 10;
        y[10 + i] = in.vIni + in.dv;
    }
    QORDrv_SpDelete(f.SpGen);
    f.SpGen = QORDrv_SpGen(21, x, y, 0);
    if (!f.SpGen) {
        QORDrv_ThrowEx(300, "Can't generate SpSDV.");
        QORDRV_FN("QORDrv_Eval");
        qorDrv_SetErr(d, 300);
    }
    // Set last, when SpGen already holds its result, and also after a failure, in which case SpGen
    // is null.
    qorDrv_FlagSet(&d->TaskState, WorkDone);
}

void QORDrv_AnaFGenSpSDV_Fin(tQORDrvDr *drv)
{
    tQORDrv *d = qorDrv(drv);
    tQORDrvAnaF &f = d->AnaF;
    // After a failed generation the previous spline stays in use; the task state returns to idle
    // either way.
    if (f.SpGen) {
        QORDrv_SpDelete(f.Sp);
        f.Sp = f.SpGen;
        f.SpGen = nullptr;
    }
    d->TaskState = WorkIdle;
}


