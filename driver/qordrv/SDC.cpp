// Driver-model library: course generation. From the imported road points it builds the line the
// driver steers along: cleans the points, finds the start, extends a closed route by laps, narrows
// the usable width near start and ends, and shapes a line inside at each apex and outside before
// and after it, tuning the weights of two smoothing splines x(s), y(s) until the line keeps within
// the drivable width. Runs at set-up or on the worker thread; writes only the generated slots.
#include "driver/qordrv/qordriver_Internal.h"

#include "core/num/Vec3.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

const char *const FnInit = "QORDrv_SDCInit";


// Working arrays of one generation, from the accounted memory.
struct tWork {
    int n = 0;
    double *curv = nullptr, *bk = nullptr, *fw = nullptr, *phi = nullptr, *phi0 = nullptr;
    double *X = nullptr, *Y = nullptr;
    bool alloc(int count)
    {
        n = count;
        double **a[] = {&curv, &bk, &fw, &phi, &phi0, &X, &Y};
        bool ok = true;
        for (double **p : a) {
            *p = qorDrv_AllocD(n);
            ok = ok && *p;
        }
        return ok;
    }
    ~tWork()
    {
        double **a[] = {&curv, &bk, &fw, &phi, &phi0, &X, &Y};
        for (double **p : a) qorDrv_FreeD(*p, n);
    }
};

// Curvature of the generated course at point i's coordinate.
double curvAt(tQORDrvRoad *road, int *hint, double s) { return QORDrv_SDCGetCurv(road, hint, s, 2); }

// ---- stage 1: cleaning ----

int cleanPoints(tQORDrvRoad *road)
{
    int result = 0;
    int n = road->nPoints;
    bool removed = false;
    for (int i = 1; i < n; i++) {
        if (fabs(road->s[i] - road->s[i - 1]) < 0.1) {
            double *a[] = {road->s, road->x, road->y, road->wLeft, road->wRight};
            for (double *p : a) memmove(p + i, p + i + 1, (n - i - 1) * sizeof(double));
            n--;
            removed = true;
        }
    }
    if (removed && qorDrv_RoadResizePoints(road, n)) return 401;
    double *x = road->x, *y = road->y;
    for (int i = 2; i <= n - 2; i++) {
        double alpha = QORDrv_CalcAngle(x, y, i);
        double l1 = hypot(x[i - 1] - x[i - 2], y[i - 1] - y[i - 2]);
        double l2 = hypot(x[i] - x[i - 1], y[i] - y[i - 1]);
        if (fabs(alpha) > 2.0943950399999998 && (fabs(alpha) > 2.6179938 || l1 < 10 || l2 < 10)) {
            QORDrv_ThrowEx(200,
                           "Road points %d %d %d have contrary directions, will be exchanged.   "
                           "Pi-2=(%f; %f)  Pi-1=(%f; %f)  Pi=(%f; %f) alpha=%f",
                           i - 2, i - 1, i, x[i - 2], y[i - 2], x[i - 1], y[i - 1], x[i], y[i],
                           alpha * num::Rad2DegShort);
            QORDrv_ThrowEx(10, " Point %d will be corrected:", i - 1);
            x[i - 1] = 0.5 * (x[i - 2] + x[i]);
            y[i - 1] = 0.5 * (y[i - 2] + y[i]);
            QORDrv_ThrowEx(10, "  Pi-1=(%f; %f)", x[i - 1], y[i - 1]);
            QORDRV_FN(FnInit);
            result = 200;
        }
    }
    return result;
}

// Weights of the first splines: firm near the ends, loose elsewhere when corners are cut.
void baseWeights(tQORDrvRoad *road, double kc, bool laps)
{
    for (int i = 0; i < road->nPoints; i++) {
        double s = road->s[i];
        double w;
        if (laps) w = s < 100 ? 0.01 : 1e-5;
        else if (kc >= 0.01) w = (s < 100 || s > road->sLapEnd - 100) ? 0.01 : 1e-5;
        else w = 0.01;
        road->Weight[i] = w;
    }
}

// ---- stage 4: lap extension ----

// Repeats the lap part of a sparse list over the extended course; arrays hold exactly count.
int addPoints(tQORDrvRoad *road, double shift, double *&s, double *&v, int &count)
{
    if (count < 2) return 0;
    // One lap runs from its first point to where the copy of that point lands, shift further
    // on: the lap's last point and the closing gap after it. An entry at the lap's first point
    // starts every copy, and an entry in the closing gap stays: cut at the lap's last point, a
    // speed limit lifted there would be lost, and the lap's last limit would hold for every
    // further lap. Entries within 0.09 m of the next lap's start give way to its copy.
    double sB = road->s[road->iBOLap], sE = sB + shift - 0.09;
    double sLast = road->s[road->nPoints - 1];
    int a = -1, z = -1;
    for (int i = 0; i < count; i++) {
        if (a < 0 && s[i] >= sB) a = i;
        if (s[i] < sE) z = i;
    }
    if (a < 0 || z < 0) return 0;
    int cap = count, n = z + 1;
    for (int k = 1;; k++) {
        int src = a + k - 1;
        double sNew = s[src] + shift;
        if (sNew > sLast) break;
        if (n >= cap) {
            s = qorDrv_ReallocD(s, cap, cap + 500);
            v = qorDrv_ReallocD(v, cap, cap + 500);
            cap += 500;
            if (!s || !v) return 401;
        }
        s[n] = sNew;
        v[n] = v[src];
        n++;
    }
    s = qorDrv_ReallocD(s, cap, n);
    v = qorDrv_ReallocD(v, cap, n);
    count = n;
    if (n > 0 && (!s || !v)) return 401;
    for (int i = 1; i < n; i++) {
        if (s[i] - s[i - 1] < 0.09) {
            QORDrv_ThrowEx(200, "Internal Error: Ds too small at point %d: %f - %f = %f .", i, s[i],
                           s[i - 1], s[i] - s[i - 1]);
            QORDRV_FN("QORDrv_AddPoints");
        }
    }
    return 0;
}

// Stage 4; 0 or a warning, a code of 300 or more ends the generation. Switches lap driving off
// when the lap has no curve to connect at.
int extendLaps(tQORDrvRoad *road, const tQORDrvSDCIF *sif, double sS, int &result)
{
    double kc = sif->CoursePar->CornerCutCoef;
    double v = std::min(sif->vCruise, 83.33333333333334);
    double dB = 0;
    if (sif->axMin < -0.1) {
        dB = std::max(0.0, v * v / (2 * fabs(sif->axMin)));
    } else {
        QORDrv_ThrowEx(200, "Longitudinal decceleration too low, can lead to problems in lap driving");
        QORDRV_FN(FnInit);
        result = 200;
    }
    double a = sif->axMax > 0.01 ? sif->axMax : 0.01;
    double d = std::max(dB, v * v / (2 * a));
    if (sif->axMax < 0.01) {
        QORDrv_ThrowEx(200, "Longitudinal acceleration too low, can lead to problems in lap driving");
        QORDRV_FN(FnInit);
        result = 200;
    }
    d = std::min(d, 10000.0);
    double e = sS + d; // end of the run-up

    int n = road->nPoints;
    const double *s = road->s;
    int iB = road->iBOLap, iE = road->iEOLap;
    int iS1 = n;
    for (int i = iB; i < n; i++)
        if (s[i] > sS) {
            iS1 = i;
            break;
        }
    if (!(e < s[n - 1] + s[iE])) {
        QORDrv_ThrowEx(201, "(1) Course is too short, can lead to problems in lap driving. (s=%10.3f)",
                       s[n - 1]);
        QORDRV_FN(FnInit);
    }
    int hint = 0;
    double kmax = 0;
    for (int i = iB; i < iE; i++) kmax = std::max(kmax, fabs(curvAt(road, &hint, s[i])));
    if (kmax < 1e-5) {
        QORDrv_ThrowEx(200, "Problems in finding start/end of lap: max. curvature %8.5f 1/m indicates very big curves ",
                       kmax);
        QORDrv_ThrowEx(10, "Lap driving not possible (switched off).");
        QORDRV_FN(FnInit);
        road->LapFlag = 0;
        result = 200;
        return 0;
    }

    // Connection point: just past the first curvature peak after the start.
    double k0 = fabs(curvAt(road, &hint, s[iB]));
    int b = std::max(iS1, 1);
    int j0 = iB + b - 1, scanStart = j0;
    double theta = std::max(kmax / 4, k0), rho = k0;
    int ip = iE, jd = -1, m = 0;
    for (;;) {
        scanStart = j0;
        for (int j = j0; j < iE; j++) {
            double kj = fabs(curvAt(road, &hint, s[j]));
            if (kj > 1.05 * theta) {
                theta = kj;
                ip = j;
            } else if (kj < 0.95 * rho && ip < j) {
                jd = j;
                break;
            }
            rho = std::max(rho, kj);
        }
        if (jd >= 0) break;
        if (ip != iE) {
            jd = iE;
            break;
        }
        if (j0 - (b - 1) < 1) {
            ip = jd = iE;
            scanStart = 0;
            break;
        }
        if (b - 1 == 0) {
            // A retry would scan the same points again and find no peak: it would never end.
            QORDrv_ThrowEx(300, "Problems in finding start/end of lap: no curvature peak to connect the laps at (scan start %d).",
                           j0);
            QORDRV_FN(FnInit);
            return 300;
        }
        j0 -= b - 1;
        m++;
    }
    int jc = std::min((int)((ip + jd) / 2.0 - scanStart), n - 1);
    if (s[iE] + s[jc] < e) {
        QORDrv_ThrowEx(201, "(2) Course is too short, can lead to problems in lap driving. (s=%10.3f)",
                       s[n - 1]);
        QORDRV_FN(FnInit);
    }

    // Number of laps: up to 250 m beyond the farther of run-up end and connection point.
    double need = std::max(e, s[jc]) + 250;
    double lambda = s[iE] - s[iB];
    while (lambda < need) {
        need -= lambda;
        m++;
    }
    int jN = n;
    for (int j = iB; j < n; j++)
        if (need < s[j] - s[iB]) {
            jN = j;
            break;
        }
    int p = iE - iB;
    int extra = m * p + (need < s[jc] - s[iB] ? p : 0);
    double gap = hypot(road->x[iE] - road->x[iB], road->y[iE] - road->y[iB]);
    double sigma = lambda + gap;

    int k = extra + (jN - iB) + jc;
    int nNew = iE + k;
    if (qorDrv_RoadResizePoints(road, nNew)) return 401;
    for (int j = 1; j <= k - 1; j++) {
        int dst = iE + j, src = iB + j;
        road->s[dst] = road->s[src] + sigma;
        road->x[dst] = road->x[src];
        road->y[dst] = road->y[src];
        road->wLeft[dst] = road->wLeft[src];
        road->wRight[dst] = road->wRight[src];
        road->Weight[dst] = road->Weight[src];
        road->PointFlags[dst] = road->PointFlags[src];
    }
    n = nNew;
    if (addPoints(road, sigma, road->sZ, road->z, road->nZ) ||
        addPoints(road, sigma, road->sLatInc, road->LatInc, road->nLatInc) ||
        addPoints(road, sigma, road->sSpeedLim, road->vSpeedLim, road->nSpeedLim))
        return 401;

    for (int i = 0; i < n; i++) road->Weight[i] = kc >= 0.01 ? (road->s[i] < 100 ? 0.01 : 1e-5) : 0.01;
    int rc = QORDrv_SDCGenSplines(road, road->x, road->y);
    if (rc >= 300) return rc;

    double L = m > 2 ? lambda : 0;
    int iBOld = road->iBOLap;
    road->iBOLap = iB + jc;
    road->iEOLap = iE + jc + m * p;
    // The lap is one loop (sigma, closing gap included). The extension's own window spanned
    // every loop the run-up added to the course: with one of them a lap was two loops, and the
    // laps counted, their times and the lap offset of the course functions were twice what was
    // driven; without laps added, learning the maximal speed, it was a loop short by the gap,
    // so that the wrap did not take the vehicle back to the same place. The lap begin index
    // stays at the connection point: the corner cutting shapes the course from there.
    if (!sif->LearnMaxSpeed) {
        // ending where the extension places it, beyond the run-up and short of the course end
        road->sLapBegin = std::max(road->s[0], road->s[road->iEOLap] - L - sigma);
    } else {
        // timed from the route's own lap begin, the one as many loops on as the run-up needs
        road->sLapBegin = road->s[iBOld] + m * sigma;
    }
    road->sLapEnd = road->sLapBegin + sigma;
    road->sMax = road->s[n - 1];
    if (road->sMax - road->sLapEnd < 100) {
        QORDrv_ThrowEx(201, "Lap end to close at course end, can lead to problems in lap driving. (s_lap=%10.3f / smax=%10.3f)",
                       road->sLapEnd, road->sMax);
        QORDRV_FN(FnInit);
        result = 200;
    }
    if (sif->Verbose) {
        QORDrv_ThrowEx(10, "\nLap connection details: \n");
        QORDrv_ThrowEx(10, "  iBOLap = %d iEOLap = %d sLapBegin = %f  sLapEnd = %f\n", road->iBOLap,
                       road->iEOLap, road->sLapBegin, road->sLapEnd);
        QORDrv_ThrowEx(10, "  n_end = %d nCourse = %d sMax = %f\n", m, n, road->sMax);
        QORDrv_ThrowEx(10, "  xLapBegin = %f  xLapEnd = %f\n", road->x[road->iBOLap], road->x[road->iEOLap]);
        QORDrv_ThrowEx(10, "  yLapBegin = %f  yLapEnd = %f\n", road->y[road->iBOLap], road->y[road->iEOLap]);
        QORDRV_FN(FnInit);
    }
    return 0;
}

// ---- stage 6: usable width near start and ends ----

// Narrows the widths towards half the vehicle width at sR. A curve search runs from searchFrom
// in direction dir (not past limit) while within D0 of sR; the blend runs from blendFrom to the
// first curve's peak (length: the distance to the peak) or over the searched points (length D0).
void blendWidths(tQORDrvRoad *road, const double *curv, double sR, int searchFrom, int blendFrom,
                 int dir, int limit, double D0, double w2)
{
    double P = 0.02, peakK = 0;
    int peak = -1, end = searchFrom - dir;
    for (int i = searchFrom; dir > 0 ? i <= limit : i >= limit; i += dir) {
        if (fabs(road->s[i] - sR) >= D0) break;
        double k = curv[i], a = fabs(k);
        if (a > P) {
            if (peak >= 0 && num::sgn(peakK) != num::sgn(k)) break;
            P = a;
            peakK = k;
            peak = i;
        } else if (peak >= 0 && a < P / 2) {
            break;
        }
        end = i;
    }
    double D = D0;
    if (peak >= 0) {
        D = fabs(road->s[peak] - sR);
        end = peak;
    }
    double Dm = std::max(1.0, D);
    for (int i = blendFrom; dir > 0 ? i <= end : i >= end; i += dir) {
        double q = std::clamp(fabs(road->s[i] - sR) / Dm, 0.0, 1.0);
        road->wLeft[i] = (road->wLeft[i] - w2) * q * q + w2;
        road->wRight[i] = (road->wRight[i] - w2) * q * q + w2;
    }
}

// ---- stage 7: corner cutting ----

// One pass of the offset shape: dir -1 backward (approach to each apex, e = +1), +1 forward (exit).
void offsetShape(const tQORDrvRoad *road, const double *curv, double *shape, int from, int to,
                 int dir, double t, double Ka, double Kr, double Ks)
{
    int n = road->nPoints;
    const double *s = road->s;
    int listEnd = dir > 0 ? n - 1 : 0;
    double e = dir < 0 ? 1 : -1;
    double P = 0, K = 0;
    int ip = -1;
    auto inPass = [&](int j) { return dir > 0 ? j <= to : j >= to; };
    for (int j = from; inPass(j);) {
        double a = fabs(curv[j]);
        if (P > t && a < P) {
            double scale = (P - t) * Ks / (P + t);
            // end of the curve: |k| below the threshold or rising again
            int e1 = j;
            while (e1 != listEnd && !(fabs(curv[e1]) < t || fabs(curv[e1]) > fabs(curv[e1 - dir])))
                e1 += dir;
            double s1 = s[e1];
            // end of its influence: the next local minimum of |k|, at most about 1000 m on
            int e2 = e1;
            for (;;) {
                if (e2 == listEnd) break;
                if (fabs(curv[e2]) > t || fabs(curv[e2]) > fabs(curv[e2 - dir])) {
                    e2 -= dir;
                    break;
                }
                if (fabs(s[e2] - s1) >= 1000) {
                    e2 = std::clamp(e2 + dir, 0, n - 1);
                    break;
                }
                e2 += dir;
            }
            double dIn = std::max(1.0, fabs(s1 - s[ip]));
            double dOut = std::max(1.0, fabs(s[e2] - s[ip]));
            int jj = ip;
            for (;;) {
                double dist = fabs(s[jj] - s[ip]);
                double r = (P - fabs(curv[jj])) / P;
                double ap, q;
                if (dist < dIn && r < 0.25) {
                    double g = cos(6.28 * r);
                    ap = e * num::sgn(Ka) * (g - fabs(Ka)) * fabs(Ka);
                    q = (Kr + 1) * (g - std::max(0.0, Kr - 1));
                } else if (dist < dIn && r < 0.99) {
                    double g = cos(((r - 0.25) / 0.74 + 1) * 1.57);
                    ap = e * num::sgn(Ka) * (g - fabs(Ka)) * fabs(Ka);
                    q = Kr * (g - std::max(0.0, Kr - 1));
                } else if (dist < dIn) {
                    ap = -e * Ka;
                    q = -Kr;
                } else {
                    ap = -e * Ka * scale;
                    q = -Kr * scale;
                }
                shape[jj] = K < 0 ? -(ap + q) : ap + q;
                if (dist >= dOut || jj == listEnd) break;
                jj += dir;
            }
            P = K = 0;
            ip = -1;
            j = jj + 2 * dir;
        } else {
            if (a > fabs(K)) {
                K = curv[j];
                P = a;
                ip = j;
            }
            j += dir;
        }
    }
}

// The lateral distance (left positive) of the road point i from the generated course, seen on a
// chord of the course around s_i; 0 near the course end.
double distFromCourse(tQORDrvRoad *road, int i, int *hint)
{
    double si = road->s[i];
    if (si > road->sMax - 0.1) return 0;
    auto zero = [](double v) { return fabs(v) < 1e-20 ? 0.0 : v; };
    double etaPrev = 1e10;
    for (int k = 1; k <= 10; k++) {
        double eps = std::min(1.0, 0.05 * k);
        if (si + eps > road->sMax) return 0;
        double ax, ay, bx, by;
        QORDrv_SDCGetXY(road, si - eps, hint, &ax, &ay, nullptr, nullptr, 2);
        QORDrv_SDCGetXY(road, si + eps, hint, &bx, &by, nullptr, nullptr, 2);
        ax = zero(ax);
        ay = zero(ay);
        bx = zero(bx);
        by = zero(by);
        double cx = bx - ax, cy = by - ay, len = hypot(cx, cy);
        if (len < 1e-20) return etaPrev == 1e10 ? 0 : etaPrev;
        double px = road->x[i] - ax, py = road->y[i] - ay;
        double xi = zero((px * cx + py * cy) / len);
        double eta = zero((cx * py - cy * px) / len);
        if (fabs(eta) >= fabs(etaPrev)) return etaPrev;
        if ((xi >= 0 && xi < len) || k == 10) return eta;
        etaPrev = eta;
    }
    return 0;
}

// How far the car's outline, its reference point on the generated course, reaches over the
// pylons of gate g: the largest amount over its positions beside the gate [m] (0 or less: clear).
double gateOverlap(tQORDrvRoad *road, const tQORDrvSDCIF *sif, int g, int *hint)
{
    const double sg = road->GateS[g], gx = road->GateX[g], gy = road->GateY[g];
    const double front = std::max(0.0, sif->VehFront), rear = std::max(0.0, sif->VehRear);
    // the pylons' clearance the course leaves the outline: a tenth of a metre, or half what
    // the gate has to spare
    const double spare = road->GateW[g] - sif->VehWidth / 2, free = spare - std::min(0.1, spare / 2);
    double worst = -1e9;
    for (double s = sg - front; s <= sg + rear + 1e-9; s += 0.1) {
        if (s < road->s[0] || s > road->sMax) continue;
        double x, y, nx, ny;
        QORDrv_SDCGetXY(road, s, hint, &x, &y, &nx, &ny, 2);
        // the gate's centre in the car's frame: beside the car where it lies along its length
        const double along = (gx - x) * ny - (gy - y) * nx, lateral = (gx - x) * nx + (gy - y) * ny;
        if (along < -rear || along > front) continue;
        worst = std::max(worst, fabs(lateral) - free);
    }
    return worst;
}

// The course leads the car's outline through the pylon gates: where the outline along it reaches
// over a gate's pylons, the course is held nearer its points through and beside the gate (their
// weights raised) until it does not. The points through the gates lie on the gates' centres:
// that the course passes within a gate's width is not enough where it already turns there, the
// car's yaw swings the ends of its outline over the pylons. sx, sy are the course's targets. The
// generation's result, or that of a spline that failed.
int passGates(tQORDrvRoad *road, const tQORDrvSDCIF *sif, const double *sx, const double *sy)
{
    if (road->nGates <= 0) return 0;
    const int n = road->nPoints;
    const double front = std::max(0.0, sif->VehFront), rear = std::max(0.0, sif->VehRear);
    for (int round = 0; round < 40; round++) {
        int hint = 0, over = 0;
        for (int g = 0; g < road->nGates; g++) {
            if (road->GateW[g] <= sif->VehWidth / 2) continue; // narrower than the car: no course clears it
            if (gateOverlap(road, sif, g, &hint) <= 0) continue;
            over++;
            const double sg = road->GateS[g];
            for (int i = 0; i < n; i++)
                if (road->s[i] >= sg - front - 0.5 && road->s[i] <= sg + rear + 0.5)
                    road->Weight[i] = std::min(1e3, std::max(0.01, road->Weight[i]) * 2);
        }
        if (!over) return 0;
        if (int rc = QORDrv_SDCGenSplines(road, sx, sy)) return rc;
    }
    return 0;
}

// Stage 7; 0, a warning from the spline fits, or a code of 300 or more.
int cutCorners(tQORDrvRoad *road, const tQORDrvSDCIF *sif, tWork &w, int &result)
{
    const tQORDrvCoursePar *cp = sif->CoursePar;
    double Kc = cp->CornerCutCoef, Ka = cp->ApexShiftCoef, Kr = cp->CornerRoundCoef + 0.25;
    double Ks = cp->ShapeCoef, w2 = sif->VehWidth / 2;
    int n = road->nPoints;
    const double *s = road->s;
    int hint = 0;

    double t = Ks > 10 ? 9.99000999000999e-6 : (Ks < 0 ? 0.01 : 0.01 / (100 * Ks + 1));
    offsetShape(road, w.curv, w.bk, road->iEOLap - 1, road->iBOLap, -1, t, Ka, Kr, Ks);
    offsetShape(road, w.curv, w.fw, road->iBOLap, road->iEOLap - 1, +1, t, Ka, Kr, Ks);
    for (int i = 0; i < n; i++) {
        double b = w.bk[i], f = w.fw[i];
        w.phi[i] = (fabs(b) > 0.1 && fabs(f) > 0.1 && b * f < 0) ? 0 : std::clamp(b + f, -1.0, 1.0);
        w.phi0[i] = w.phi[i];
    }
    for (int i = 0; i < 3 && i < n; i++) {
        w.phi[i] = 0;
        w.phi[n - 1 - i] = 0;
    }
    if (n > 6) {
        for (int i = 3; i <= n - 4; i++) {
            double ak = fabs(w.curv[i]);
            double h = ak > 0.5 ? 1 : (ak < 0.05 ? 10 : 0.5 / ak);
            int e = i;
            while (e + 1 < n && s[e + 1] - s[i] < h) e++;
            e = std::max(e, i + 2);
            int a = 0;
            for (int k = i - 2; k >= 0; k--)
                if (s[i] - s[k] >= h) {
                    a = std::min(k, i - 3);
                    break;
                }
            double sum = 0;
            for (int k = a + 1; k <= e; k++) sum += (s[k] - s[k - 1]) * w.phi0[k];
            w.phi[i] = sum / (s[e] - s[a]);
        }
    }

    // Targets: shifted by the offset shape across the course direction, within the width.
    for (int i = 0; i < n; i++) {
        double o6[6];
        qorDrv_CourseEval(road, qorDrv_CourseSeg(road, s[i], &hint), s[i], 2, o6);
        double sn, cs;
        QORDrv_SinCos(o6[1], o6[4], &sn, &cs);
        double b = w.curv[i] >= 0 ? road->wLeft[i] : road->wRight[i];
        double o = 0.9 * Kc * std::max(0.05, b - w2);
        if (fabs(w.curv[i]) > 1e-5 && fabs(1 / w.curv[i]) <= o) o = fabs(1 / w.curv[i]);
        w.X[i] = road->x[i] - w.phi[i] * o * sn;
        w.Y[i] = road->y[i] + w.phi[i] * o * cs;
    }
    for (int i = 1; i < n; i++) road->Weight[i] = 1e-8;

    // Weight tuning: tighten the spline where the course leaves its allowed band.
    int L = 0, stall = 0, N = 0, Nbest = 1000000;
    double Bbest = 1e10, M = 0, Mx = 0, My = 0, sum = 0;
    for (;;) {
        int rc = QORDrv_SDCGenSplines(road, w.X, w.Y);
        if (rc >= 300) return rc;
        if (rc) {
            result = rc;
            return 0;
        }
        N = 0;
        M = 0;
        sum = 0;
        for (int i = 0; i < n; i++) {
            double eta = distFromCourse(road, i, &hint);
            double b = w.curv[i] >= 0 ? road->wLeft[i] : road->wRight[i];
            double E = Kc * std::max(0.05, b - w2);
            double u = eta / E, v = 0;
            if (w.curv[i] > 0.01 && w.phi[i] < -0.1 && u < -w.phi[i]) v = -w.phi[i] - u;
            else if (w.curv[i] < -0.01 && w.phi[i] > 0.1 && u > -w.phi[i]) v = w.phi[i] + u;
            if (fabs(u) > 1) v = std::min(10.0, 1 + 10 * (fabs(u) - 1));
            else v += 1;
            road->Weight[i] = std::clamp(road->Weight[i] * v, 1e-8, 1.0);
            double delta = fabs(eta) - E;
            if (delta > 0) {
                N++;
                sum += delta;
                if (delta > M) {
                    M = delta;
                    Mx = road->x[i];
                    My = road->y[i];
                }
            }
        }
        road->Weight[0] = std::max(road->Weight[0], 0.01);
        bool stalled = L > 10 && M < 0.25 && M >= Bbest - 1e-10 && N == Nbest;
        stall = stalled ? stall + 1 : 0;
        if (stall >= 2 || M <= 0.05 || L == 51 || (N < (int)(0.001 * n) && L > 10 && M < 0.25)) break;
        L++;
        Bbest = std::min(Bbest, M);
        Nbest = std::min(Nbest, N);
    }
    if (int rc = passGates(road, sif, w.X, w.Y)) {
        if (rc >= 300) return rc;
        result = rc;
        return 0;
    }
    QORDrv_ThrowEx(10, " ");
    QORDrv_ThrowEx(10, "Generating SDC: Course optimization successful.");
    QORDrv_ThrowEx(10, "\t   Numbers of spline points: %d ", n);
    QORDrv_ThrowEx(10, "\t   Numbers of optimization loops: %d ", L);
    QORDrv_ThrowEx(10, "\t   Max. distance lane borders crossed:  %.2fm (at x=%.1fm / y=%.1fm)", M, Mx, My);
    QORDrv_ThrowEx(10, "\t   %d road points (%5.3f %%) crossed (avg. dist. %.2fm).", N, 100.0 * N / n,
                   N ? sum / N : 0.0);
    QORDRV_FN(FnInit);
    return 0;
}

} // namespace

int QORDrv_SDCGenSplines(tQORDrvRoad *road, const double *x, const double *y)
{
    QORDrv_SpDelete(road->SpGenX);
    QORDrv_SpDelete(road->SpGenY);
    int n = road->nPoints;
    road->SpGenX = QORDrv_GenApproxSpline(n, road->s, x, road->Weight, 0);
    road->SpGenY = QORDrv_GenApproxSpline(n, road->s, y, road->Weight, 0);
    if (!road->SpGenX || !road->SpGenY) {
        QORDrv_SpDelete(road->SpGenX);
        QORDrv_SpDelete(road->SpGenY);
        road->SpGenX = road->SpGenY = nullptr;
        QORDrv_ThrowEx(401, "Not enough memory for static desired course (xy).");
        QORDRV_FN(FnInit);
        return 401;
    }
    return 0;
}

int QORDrv_AddPoints(tQORDrvRoad *road, double shift, double *&s, double *&v, int &count)
{
    return addPoints(road, shift, s, v, count);
}

int QORDrv_SDCInit(tQORDrvRoad *road, const tQORDrvSDCIF *sif)
{
    if (road->State == CourseEmpty) {
        QORDrv_ThrowEx(400, "QORDrv_SDCInit: No roadstruct available.");
        QORDRV_FN(FnInit);
        return 400;
    }
    if (road->nPoints < 4) {
        QORDrv_ThrowEx(316, "Too few course points (n=%d).", road->nPoints);
        QORDRV_FN(FnInit);
        return 316;
    }
    const tQORDrvCoursePar *cp = sif->CoursePar;
    double Kc = cp->CornerCutCoef;

    // stage 1: cleaning
    int result = cleanPoints(road);
    if (result >= 300) return result;
    int n = road->nPoints;
    const double *s = road->s;

    // stage 2: lap indices and the first splines
    road->iBOLap = 0;
    road->iEOLap = n - 1;
    if (road->LapFlag == 1) {
        road->iBOLap = 0;
        for (int m = 0; m <= n - 2; m++)
            if (s[m] <= road->sLapBegin) road->iBOLap = m;
        road->iEOLap = n - 1;
        for (int m = 0; m <= n - 2; m++)
            if (s[m] <= road->sLapEnd) road->iEOLap = m;
        road->sLapBeginRef = road->sLapBegin;
        road->sLapEndRef = road->sLapEnd;
    } else {
        road->sLapBeginRef = road->sLapBegin;
        road->sLapEnd = road->sLapEndRef = s[n - 1];
    }
    road->Equidistant = 0;
    road->sFirst = s[0];
    road->sMax = s[n - 1];
    baseWeights(road, Kc, road->LapFlag == 1);
    int rc = QORDrv_SDCGenSplines(road, road->x, road->y);
    if (rc >= 300) return rc;
    if (rc) result = rc;
    if (Kc < 0.01) {
        rc = passGates(road, sif, road->x, road->y);
        if (rc >= 300) return rc;
        if (rc) result = rc;
    }

    // stage 3: start point
    double sS;
    int iS;
    if (sif->FixedStart) {
        sS = sif->sStart;
        iS = 0;
    } else {
        double lim = fabs(sif->tStart) + 10.25, dmin = 1e300;
        int iNear = 0;
        iS = -1;
        for (int i = 0; i < n; i++) {
            double dx = road->x[i] - sif->xStart, dy = road->y[i] - sif->yStart;
            double d = dx * dx + dy * dy;
            if (d > dmin && dmin < lim * lim) {
                iS = i;
                break;
            }
            if (d < dmin) dmin = d, iNear = i;
        }
        if (iS < 0 && n > 0 && dmin >= lim * lim) {
            // The car is nowhere near the course: it stands beside it, not beyond its end.
            QORDrv_ThrowEx(316, "Start position of the car (x=%g, y=%g) is %g m away from the course, more than "
                                "%g m: the course follows the route along the centre of its lane, whose nearest "
                                "point (s=%g m) lies at x=%g, y=%g.",
                           sif->xStart, sif->yStart, sqrt(dmin), lim, s[iNear], road->x[iNear], road->y[iNear]);
            QORDRV_FN(FnInit);
            return 316;
        }
        if (iS < 0) {
            QORDrv_ThrowEx(316, "Starting distance of the car (%g) is too big. Bigger than the length of the course (%g).",
                           sif->sStart, s[road->iEOLap]);
            QORDRV_FN(FnInit);
            return 316;
        }
        sS = s[iS];
    }

    // stage 4: lap extension
    if (road->LapFlag == 1) {
        rc = extendLaps(road, sif, sS, result);
        if (rc >= 300) return rc;
        n = road->nPoints;
        s = road->s;
    }
    road->sMax = s[n - 1];

    if (Kc >= 0.01) {
        // stage 6: usable width near the start and the ends
        double w2 = sif->VehWidth / 2, D0 = std::min(100.0, road->sMax / 10);
        tWork w;
        if (!w.alloc(n)) {
            QORDrv_ThrowEx(401, "Can't allocate memory for optimization of SDC.");
            QORDRV_FN(FnInit);
            return 401;
        }
        int hint = 0;
        for (int i = 0; i < n; i++) w.curv[i] = curvAt(road, &hint, s[i]);
        const double *k = w.curv;
        if (sif->AtStart && !sif->LearnMaxSpeed) {
            blendWidths(road, k, sS, iS + 1, iS, +1, n - 1, D0, w2);
            if (iS - 1 >= 1) blendWidths(road, k, sS, iS - 1, iS - 1, -1, 1, D0, w2);
        }
        if (road->LapFlag != 1 && sS < road->sLapEnd - D0)
            blendWidths(road, k, road->sLapEnd, road->iEOLap, road->iEOLap, -1, iS, D0, w2);
        if (road->LapFlag != 1 && D0 < sS && iS > 0) blendWidths(road, k, 0, 0, 0, +1, n - 1, D0, w2);

        // stage 7: corner cutting
        rc = cutCorners(road, sif, w, result);
        if (rc >= 300) return rc;
    }

    // stage 8: end
    if (sif->Store) {
        rc = QORDrv_SDCWrite(road, sif->VehWidth, sif->WheelBase, sif->FName);
        if (rc) result = rc;
    }
    road->State = CourseGenerated;
    return result;
}

void qorDrv_ActivateCourse(tQORDrvRoad *road)
{
    if (road->SpGenX) {
        QORDrv_SpDelete(road->SpX);
        road->SpX = road->SpGenX;
        road->SpGenX = nullptr;
    }
    if (road->SpGenY) {
        QORDrv_SpDelete(road->SpY);
        road->SpY = road->SpGenY;
        road->SpGenY = nullptr;
    }
}

int QORDrv_SetSDCIF(tQORDrvDr *drv, tQORDrvSDCIF *sif)
{
    tQORDrv *d = qorDrv(drv);
    memset(sif, 0, sizeof *sif);
    sif->AtStart = d->t < 0.1;
    sif->FixedStart = qorDrv_Learning(d);
    sif->LearnMaxSpeed = d->Prm.Adapt.MaxSpeed;
    sif->sStart = d->sStartSDC;
    sif->xStart = d->xStartSDC;
    sif->yStart = d->yStartSDC;
    sif->tStart = d->tStartSDC;
    sif->VehWidth = d->VhclWidth;
    sif->VehFront = fabs(d->Prm.Knowl.Vhcl.Drv2CarEndFront);
    sif->VehRear = fabs(d->Prm.Knowl.Vhcl.Drv2CarEndRear);
    sif->WheelBase = d->WheelBase;
    sif->CoursePar = &d->Prm.Course;
    sif->vCruise = d->Prm.Vel.CruisingSpeed;
    sif->axMax = d->Prm.Acc.axMax;
    sif->axMin = d->Prm.Acc.axMin;
    sif->Verbose = d->Prm.OperatingMode == QORDrv_OpVerbose;
    sif->Store = d->Prm.OutSdcv;
    sif->FName = d->Prm.DrvFName;
    return sif->Verbose;
}

int QORDrv_Learn_GenSDC(tQORDrvDr *drv)
{
    tQORDrv *d = qorDrv(drv);
    tQORDrvSDCIF sif = d->LearnSdcIn; // taken by the cycle at the hand-over
    return qorDrv_TaskDone(d, QORDrv_SDCInit(d->Road, &sif));
}

double QORDrv_Learn_GenSDC_Fin(tQORDrvDr *drv)
{
    tQORDrv *d = qorDrv(drv);
    tQORDrvRoad *road = d->Road;
    qorDrv_ActivateCourse(road);
    double s0 = road->nPoints > 0 ? road->s[0] : 0;
    d->sAct = s0;
    d->Dr.sSDC = s0;
    d->iSDCInfo = d->iSDCInfoZ = 0;
    d->TaskState = WorkIdle;
    return s0; // the preview point: s0 plus the preview distance of the lateral control
}
