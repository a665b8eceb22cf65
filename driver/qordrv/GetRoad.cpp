// Driver-model library: road preview. Imports the whole route once through the host's six road
// callbacks into the driver's road handle (adaptive points with drivable widths, elevation and
// lateral-inclination profiles, speed limits, external speeds, pylon gates), converts between
// road and course coordinates, and generates the learning procedures' test roads. Set-up and
// worker thread only; the conversions run in the cycle on remembered indices without allocating.
#include "driver/qordrv/qordriver_Internal.h"

#include "core/num/Vec3.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

namespace {

// Passed to QORDRV_FN by the import's helpers as well, so an error raised deep in the sampling is
// filed under the public entry point.
const char *const FnImport = "QORDrv_RoadGetFromQORROAD";

// Value of a linear table at xq with the caller's remembered index; the first value before it,
// and beyond its end the last interval continued (the route's last 0.4 m lie past the table, and
// a clamped value would give the end point the coordinate of a point 0.4 m before it).
double tableEval(const tQORDrvSpline *t, double xq, int *hint)
{
    // Neither this early return nor the extrapolation below touches the remembered index; it
    // changes only when an interval is really looked up.
    if (xq <= t->x[0]) return t->a[0];
    int n = t->n;
    if (xq > t->x[n - 1])
        return t->a[n - 1] + (t->a[n - 1] - t->a[n - 2]) / (t->x[n - 1] - t->x[n - 2]) * (xq - t->x[n - 1]);
    int i = QORDrv_Locate_Lin(t->x, t->n - 1, *hint, xq);
    *hint = i;
    // The table holds a value a and a slope b for each interval start, so a lookup is one
    // multiplication and one addition.
    return (xq - t->x[i]) * t->b[i] + t->a[i];
}

// One conversion direction: the table inside its range, whole laps around it.
double convert(const tQORDrvSpline *tab, int *hint, double v, double tableMax, int lapFlag,
               double lapFrom, double lapTo)
{
    // Without a table, road and course coordinates count as equal.
    if (!tab) return v;
    // The range reaches 1 % past the table so that positions just behind the end still go through
    // tableEval and its continued last interval.
    if (v > 0 && v < 1.01 * tableMax) return tableEval(tab, v, hint);
    // Without laps, a position at or below zero or far beyond the table comes back unchanged.
    if (lapFlag != 1 || lapFrom <= 0) return v;
    // floor also handles positions before the start: with a lap of 1000 m, v = -5 gives k = -1, is
    // looked up at 995 and then moved back by one lap of the target coordinate.
    double k = floor(v / lapFrom);
    return tableEval(tab, v - k * lapFrom, hint) + k * lapTo;
}

} // namespace

// The slot selects the remembered index. Callers that follow different positions should use
// different slots, or each lookup starts from the other's interval.
double QORDrv_sRoad2sSDC_Eval(tQORDrvRoad *road, int slot, double sRoad)
{
    return convert(road->TabRoad2SDC, &road->Hint[slot], sRoad, road->sRoadTableMax,
                   road->LapFlag, road->LapLenRoad, road->LapLenCourse);
}

double QORDrv_sSDC2sRoad_Eval(tQORDrvRoad *road, int slot, double sCourse)
{
    // Unlike the opposite direction, a missing table is an error here: code 400 is recorded and
    // the input is handed back as the result.
    if (!road->TabSDC2Road) {
        QORDrv_ThrowEx(400, "No struct for converting sSDC to sRoad available.");
        QORDRV_FN("QORDrv_sSDC2sRoad_Eval");
        return sCourse;
    }
    // The reverse direction keeps its indices from 30 upwards, so a slot must stay below 30 or the
    // two directions would share an index. The two lap lengths are swapped against the forward
    // call.
    return convert(road->TabSDC2Road, &road->Hint[30 + slot], sCourse, road->sCourseTableMax,
                   road->LapFlag, road->LapLenCourse, road->LapLenRoad);
}

// Turns a road distance starting at sCourse into a course distance: go to the road coordinate, add
// the distance there, come back and subtract the start. The result depends on the place, because
// the ratio of the two coordinates changes along the route.
double QORDrv_dsRoad2dsSDC(tQORDrvRoad *road, int slot, double sCourse, double dsRoad)
{
    if (!road->TabSDC2Road) {
        QORDrv_ThrowEx(400, "No struct for converting sSDC to sRoad available.");
        QORDRV_FN("QORDrv_sSDC2sRoad_Eval");
        return dsRoad;
    }
    if (!road->TabRoad2SDC) return dsRoad;
    return QORDrv_sRoad2sSDC_Eval(road, slot, QORDrv_sSDC2sRoad_Eval(road, slot, sCourse) + dsRoad) -
           sCourse;
}

// Opposite of QORDrv_dsRoad2dsSDC; both end points are given in course coordinates, so two reverse
// lookups and their difference are enough.
double QORDrv_dsSDC2dsRoad(tQORDrvRoad *road, int slot, double sCourse, double dsSDC)
{
    if (!road->TabSDC2Road) {
        QORDrv_ThrowEx(400, "No struct for converting sSDC to sRoad available.");
        QORDRV_FN("QORDrv_sSDC2sRoad_Eval");
        return dsSDC;
    }
    return QORDrv_sSDC2sRoad_Eval(road, slot, sCourse + dsSDC) -
           QORDrv_sSDC2sRoad_Eval(road, slot, sCourse);
}

// ---- road handle ----

tQORDrvRoad *qorDrv_RoadNew(void)
{
    // The resize, store and delete functions rely on a new handle having null arrays and zero
    // counts.
    return static_cast<tQORDrvRoad *>(QORDrv_calloc(1, sizeof(tQORDrvRoad)));
}

int QORDrv_GetRoadIO(tQORDrvRoad *dst, const tQORDrvConfig *src)
{
    // All six callbacks are checked before the first is copied, so a failed call leaves dst as it
    // was. The import therefore needs to test only one of them.
    if (!dst || !src || !src->RouteEvalST || !src->RouteGetXYZ || !src->RouteEnv ||
        !src->RouteLength || !src->RouteClosed || !src->RoadLeftHandTraffic) {
        QORDrv_ThrowEx(300, "No functions for reading road information.");
        QORDRV_FN("QORDrv_GetRoadIO");
        return 300;
    }
    dst->RouteEvalST = src->RouteEvalST;
    dst->RouteGetXYZ = src->RouteGetXYZ;
    dst->RouteEnv = src->RouteEnv;
    dst->RouteLength = src->RouteLength;
    dst->RouteClosed = src->RouteClosed;
    dst->RoadLeftHandTraffic = src->RoadLeftHandTraffic;
    return 0;
}

// Frees the per-point arrays except s and leaves nPoints alone. The course coordinates stay usable
// with their count, and whoever frees s afterwards must also reset nPoints.
void QORDrv_RoadDeleteInit(tQORDrvRoad *road)
{
    if (!road || road->nPoints <= 0) return;
    int n = road->nPoints;
    qorDrv_FreeD(road->x, n);
    qorDrv_FreeD(road->y, n);
    qorDrv_FreeD(road->wLeft, n);
    qorDrv_FreeD(road->wRight, n);
    qorDrv_FreeD(road->Weight, n);
    qorDrv_FreeI(road->PointFlags, n);
}

// Empties the handle but does not free the handle itself. Each count is reset only after its
// arrays are gone, because the free functions are given the old length.
void QORDrv_RoadDelete(tQORDrvRoad *road)
{
    if (!road) return;
    QORDrv_RoadDeleteInit(road);
    qorDrv_FreeD(road->s, road->nPoints);
    road->nPoints = 0;
    qorDrv_FreeD(road->sZ, road->nZ);
    qorDrv_FreeD(road->z, road->nZ);
    road->nZ = 0;
    qorDrv_FreeD(road->sLatInc, road->nLatInc);
    qorDrv_FreeD(road->LatInc, road->nLatInc);
    road->nLatInc = 0;
    qorDrv_FreeD(road->sSpeedLim, road->nSpeedLim);
    qorDrv_FreeD(road->vSpeedLim, road->nSpeedLim);
    road->nSpeedLim = 0;
    qorDrv_FreeD(road->sSpeedExt, road->nSpeedExt);
    qorDrv_FreeD(road->vSpeedExt, road->nSpeedExt);
    road->nSpeedExt = 0;
    tQORDrvSpline **slots[] = {&road->SpGenX, &road->SpGenY, &road->SpGenV,
                               &road->SpX,    &road->SpY,    &road->SpV};
    // The slots are visited by address so that each spline pointer in the handle can be cleared
    // once its spline is deleted.
    for (tQORDrvSpline **sp : slots) {
        QORDrv_SpDelete(*sp);
        *sp = nullptr;
    }
    QORDrv_LinIntDelete(road->TabRoad2SDC);
    QORDrv_LinIntDelete(road->TabSDC2Road);
    road->TabRoad2SDC = road->TabSDC2Road = nullptr;
    for (double **g : {&road->GateS, &road->GateX, &road->GateY, &road->GateW}) qorDrv_FreeD(*g, road->nGates);
    road->nGates = 0;
}

// Brings all point arrays to n entries. On failure none is kept: the handle ends with zero points
// and 401 is returned without recording an error, so the caller must react to the code.
int qorDrv_RoadResizePoints(tQORDrvRoad *road, int n)
{
    int o = road->nPoints;
    double **arrays[] = {&road->s, &road->x, &road->y, &road->wLeft, &road->wRight, &road->Weight};
    bool ok = true;
    // The loop does not stop at a failed array; all of them are requested with the new length, so
    // the clean-up can use one count for all.
    for (double **a : arrays) {
        // an array freed by RoadDeleteInit counts as empty
        *a = qorDrv_ReallocD(*a, *a ? o : 0, n);
        ok = ok && *a;
    }
    road->PointFlags = qorDrv_ReallocI(road->PointFlags, road->PointFlags ? o : 0, n);
    ok = ok && road->PointFlags;
    // Set before the failure check because QORDrv_RoadDeleteInit takes the length from here and
    // does nothing at zero.
    road->nPoints = n;
    if (!ok) {
        QORDrv_RoadDeleteInit(road);
        qorDrv_FreeD(road->s, n);
        road->nPoints = 0;
        return 401;
    }
    return 0;
}

// ---- working arrays ----

int QORDrv_AddLocRoadMem(tQORDrvRoadWork *w, int add)
{
    bool ok = true;
    // Each group grows by its own size, at most 1000, plus the request: a capacity of 300 becomes
    // 602 for two more entries, 5000 becomes 6002. The strict comparison keeps one entry spare, so
    // asking for 2 leaves room for the 3 that addProfile can store in one call.
    auto grow = [&](int used, int &cap, std::initializer_list<double **> arrays) {
        if (used + add < cap) return;
        int newCap = cap + std::min(cap, 1000) + add;
        for (double **a : arrays) {
            *a = qorDrv_ReallocD(*a, cap, newCap);
            ok = ok && *a;
        }
        cap = newCap;
    };
    grow(w->n, w->cap, {&w->s, &w->x, &w->y, &w->wLeft, &w->wRight});
    // A zero capacity means that the profile is not in use, as on the learning road, and its
    // arrays stay unallocated.
    if (w->capZ > 0) grow(w->nZ, w->capZ, {&w->sZ, &w->z});
    if (w->capLat > 0) grow(w->nLat, w->capLat, {&w->sLat, &w->LatInc});
    return ok ? 0 : 401;
}

void QORDrv_FreeLocRoadMem(tQORDrvRoadWork *w)
{
    qorDrv_FreeD(w->s, w->cap);
    qorDrv_FreeD(w->x, w->cap);
    qorDrv_FreeD(w->y, w->cap);
    qorDrv_FreeD(w->wLeft, w->cap);
    qorDrv_FreeD(w->wRight, w->cap);
    qorDrv_FreeD(w->sZ, w->capZ);
    qorDrv_FreeD(w->z, w->capZ);
    qorDrv_FreeD(w->sLat, w->capLat);
    qorDrv_FreeD(w->LatInc, w->capLat);
    w->cap = w->n = w->capZ = w->nZ = w->capLat = w->nLat = 0;
}

// Copies the working arrays into arrays of exact length and frees the working arrays on success
// and failure alike, so callers must not free them again after this call.
int QORDrv_StoreRoad(tQORDrvRoad *road, tQORDrvRoadWork *w)
{
    // What the handle held before (an earlier import, a test road) gives way to the new road.
    QORDrv_RoadDeleteInit(road);
    // QORDrv_RoadDeleteInit leaves s in place, so it is freed here, while nPoints still holds the
    // old length.
    qorDrv_FreeD(road->s, road->nPoints);
    qorDrv_FreeD(road->sZ, road->nZ);
    qorDrv_FreeD(road->z, road->nZ);
    qorDrv_FreeD(road->sLatInc, road->nLatInc);
    qorDrv_FreeD(road->LatInc, road->nLatInc);
    int n = w->n;
    road->nPoints = n;
    // Zeroed first so that a profile missing from the new road does not keep the count of the old
    // one.
    road->nZ = road->nLatInc = 0;
    bool ok = true;
    auto move = [&](double *&dst, const double *src, int count) {
        dst = qorDrv_AllocD(count);
        if (dst) memcpy(dst, src, count * sizeof(double));
        else ok = false;
    };
    move(road->s, w->s, n);
    move(road->x, w->x, n);
    move(road->y, w->y, n);
    move(road->wLeft, w->wLeft, n);
    move(road->wRight, w->wRight, n);
    road->Weight = qorDrv_AllocD(n);
    road->PointFlags = qorDrv_AllocI(n);
    ok = ok && road->Weight && road->PointFlags;
    // Every point starts with the same small weight.
    if (ok)
        for (int i = 0; i < n; i++) road->Weight[i] = 0.01;
    if (ok && w->nZ > 0) {
        road->nZ = w->nZ;
        move(road->sZ, w->sZ, w->nZ);
        move(road->z, w->z, w->nZ);
    }
    if (ok && w->nLat > 0) {
        road->nLatInc = w->nLat;
        move(road->sLatInc, w->sLat, w->nLat);
        move(road->LatInc, w->LatInc, w->nLat);
    }
    QORDrv_FreeLocRoadMem(w);
    // A partly stored road is not kept. QORDrv_RoadDelete also drops the conversion tables, speed
    // lists and gates that the import has already put into the handle.
    if (!ok) {
        QORDrv_RoadDelete(road);
        QORDrv_ThrowEx(401, "Not enough memory for the course. (n=%d)", n);
        QORDRV_FN("QORDrv_StoreRoad");
        return 401;
    }
    road->sMax = n > 0 ? road->s[n - 1] : 0;
    return 0;
}

// ---- the import ----

namespace {

// Pylon state of the import: the next marker to fetch and the current one.
struct tPylonState {
    int iNext;      // index of the next marker to fetch
    int nPylon;     // number of markers
    int pending;    // a fetched marker waits to be placed
    double dNext;   // distance to the following marker: -2 first, 1e10 last
    // The marker's road coordinate, its plane position and its full width, already narrowed for
    // the first and the last marker.
    double s, x, y, width;
};

// Fetches the next pylon marker into the state; its approach distance, or -1 when none is left.
double getNextPylon(tQORDrvRoad *road, int nPylon, const tQORDrvPylon *pyl, tPylonState *ps)
{
    // Clearing the state also clears pending, which keeps the sampling loop from ever placing a
    // gate.
    if (nPylon <= 0 || !pyl) {
        *ps = tPylonState{};
        return -1;
    }
    // After the last marker pending goes to 0 and no further gate is due; the index returns to the
    // start of the list.
    if (ps->iNext >= nPylon) {
        ps->iNext = 0;
        ps->pending = 0;
        return -1;
    }
    int i = ps->iNext++;
    ps->nPylon = nPylon;
    ps->pending = 1;
    ps->s = pyl[i].s;
    ps->x = pyl[i].x;
    ps->y = pyl[i].y;
    ps->width = pyl[i].width;
    bool first = i == 0, last = i == nPylon - 1;
    ps->dNext = first ? -2 : (last ? 1e10 : pyl[i + 1].s - pyl[i].s);
    double p[3];
    road->RouteGetXYZ(ps->s, 0, p);
    // Distance of the marker from the route's own line at the same road coordinate.
    double d = hypot(ps->x - p[0], ps->y - p[1]);
    // The further a gate stands off the line, the earlier the points must leave it: 1.5 m off
    // gives an approach of 25 m.
    double A = 10 + 10 * d;
    double dir = 1;
    // With the next marker less than 50 m away, the distance to it becomes the approach, and the
    // curvature is then sampled before the gate instead of behind it.
    if (!first && !last && ps->dNext < 50) {
        A = ps->dNext;
        dir = -1;
    }
    // Curves near the gate shorten the approach.
    double sum = 0;
    int count = 0;
    // Steps of 5 m from the approach distance down to the gate; the -0.5 lets the sample at the
    // gate survive rounding. An approach of 10 m gives samples at 10, 5 and 0.
    for (double v = A; v >= -0.5; v -= 5) {
        double q = std::clamp(ps->s + dir * v, 0.0, road->sLapEnd);
        double rp[QORDrv_RP_n];
        // Samples that the host cannot evaluate are left out of the mean rather than ending the
        // import.
        if (road->RouteEvalST(q, 0, rp) == 0) {
            sum += fabs(rp[QORDrv_RP_Curv]);
            count++;
        }
    }
    double mean = count ? sum / count : 0;
    // The divisor grows from 1 at a mean curvature of 0.01 to 10 at 0.1 and stays there: at 0.05
    // an approach of 25 m becomes 5 m. It never falls below 2 m.
    if (mean > 0.01) A = std::max(2.0, A / (mean > 0.1 ? 10 : 100 * mean));
    if (first || last) ps->width *= 0.9;
    return A;
}

// The next speed-limit entry ahead of sLast lies within 100 m (idx advances along the list).
bool nearEntry(const double *s, int n, int &idx, double sLast)
{
    while (idx < n && s[idx] < sLast) idx++;
    // idx only moves forward, so calls for one list must come with a sLast that does not decrease.
    // Both values are course coordinates, and an exhausted list gives false.
    return idx < n && s[idx] - sLast <= 100;
}

// A road point in course coordinates, with the widths to its left and right.
struct tPoint {
    double s, x, y, wl, wr;
};

// Returns a copy, so a point stays valid after it has been removed from the arrays and its place
// overwritten.
tPoint pointAt(const tQORDrvRoadWork *w, int i)
{
    return {w->s[i], w->x[i], w->y[i], w->wLeft[i], w->wRight[i]};
}

// Does not check the capacity; QORDrv_AddLocRoadMem must have made room before.
void append(tQORDrvRoadWork *w, const tPoint &p)
{
    int n = w->n++;
    w->s[n] = p.s;
    w->x[n] = p.x;
    w->y[n] = p.y;
    w->wLeft[n] = p.wl;
    w->wRight[n] = p.wr;
}

// Points strictly between a and b, about 1 m apart (1/20 of intervals over 20 m), everything
// interpolated linearly in s; an interval of 1 m or less gets none.
void fillInterval(tQORDrvRoadWork *w, const tPoint &a, const tPoint &b)
{
    double len = b.s - a.s;
    if (len <= 1) return;
    double d = len / 20;
    // Rounds the spacing so that whole steps fit: 7.4 m is split into 7 steps of about 1.06 m. An
    // interval of 60 m keeps its 3 m steps.
    if (d < 1) d = len / floor(len);
    for (int k = 1;; k++) {
        double s = a.s + k * d;
        // Stops half a metre before b, so that rounding cannot create a second point almost on top
        // of b, which the caller appends itself.
        if (s >= b.s - 0.5) break;
        double f = (s - a.s) / len;
        append(w, {s, a.x + f * (b.x - a.x), a.y + f * (b.y - a.y), a.wl + f * (b.wl - a.wl),
                   a.wr + f * (b.wr - a.wr)});
    }
}

// Takes rows of the pylon history, where index 0 is the course coordinate and 1 and 2 are x and y.
double heading(const double *p, const double *q) { return atan2(q[2] - p[2], q[1] - p[1]); }

double angleDiff(double a, double b)
{
    // Wraps the difference into -pi to pi: 179 and -179 degrees give 2, not 358. The added 3 pi
    // keeps the argument of fmod positive for two atan2 results, which differ by at most 2 pi.
    double d = fmod(a - b + 3 * M_PI, 2 * M_PI) - M_PI;
    return fabs(d);
}

// Inserts the new point p3 after the last stored interval has been filled, or through the
// lane-change pattern of the last five pylons (hist: course coordinate, x, y). 0, 401, or the
// distance check's code.
int insertIntermediate(tQORDrvRoadWork *w, const tPoint &p3, const double hist[5][3], int nHist,
                       const tQORDrvCoursePar *par)
{
    // 60 is enough for the larger case: three fills of at most 19 points each, plus three single
    // points, less the two removed, make 58.
    if (QORDrv_AddLocRoadMem(w, 60)) {
        QORDrv_ThrowEx(401, "Not enough memory for the course. (n=%d)", w->cap);
        QORDRV_FN("QORDrv_CheckDistOfPoints");
        return 401;
    }
    // Needs at least three stored points, which the caller checks. These copies are used after the
    // originals have been taken out.
    tPoint p0 = pointAt(w, w->n - 3), p1 = pointAt(w, w->n - 2), p2 = pointAt(w, w->n - 1);
    // The newest history row is p3 itself, so rows 2 and 3 are the stored points p1 and p2,
    // between which the lane change happens.
    if (nHist == 5) {
        const double *H0 = hist[0], *H1 = hist[1], *H2 = hist[2], *H3 = hist[3], *H4 = hist[4];
        // The pattern is three gates in a line followed by two whose line runs parallel to it.
        if (angleDiff(heading(H0, H1), heading(H1, H2)) <= num::Deg2RadShort &&
            angleDiff(heading(H0, H2), heading(H3, H4)) <= num::Deg2RadShort) {
            double along, across;
            int rc = QORDrv_GetDistfrom2P(H3[1], H3[2], H0[1], H0[2], H2[1], H2[2], &along, &across);
            if (rc > 299) return rc;
            double g = p2.s - p1.s;
            // The lane change starts after p1 and ends before p2. With 30 m between them and
            // coefficients of, say, 0.1 and 0.2, it runs from 3 m behind p1 to 6 m before p2.
            double fd = par->PylonShiftFdCoef * g, bk = par->PylonShiftBkCoef * g;
            // A shift that would leave the middle interval 1 m or shorter is not made: the
            // points would crowd or change their order.
            if (fabs(across) >= 1 && (p2.s - bk) - (p1.s + fd) > 1) {
                double sn, cs;
                tPoint q1 = p1, q2 = p2;
                // Direction from the point just before p1, so that the start of the shift moves on
                // along the first lane; the end is moved back along the second lane in the same
                // way.
                QORDrv_SinCos(p1.x - p0.x, p1.y - p0.y, &sn, &cs);
                q1.s += fd;
                q1.x += fd * cs;
                q1.y += fd * sn;
                QORDrv_SinCos(p3.x - p2.x, p3.y - p2.y, &sn, &cs);
                q2.s -= bk;
                q2.x -= bk * cs;
                q2.y -= bk * sn;
                // Removes p1 and p2; the shifted points q1 and q2 take their places.
                w->n -= 2;
                fillInterval(w, p0, q1);
                append(w, q1);
                fillInterval(w, q1, q2);
                append(w, q2);
                fillInterval(w, q2, p3);
                append(w, p3);
                return 0;
            }
        }
    }
    // p2 is taken off and put back after the fill so that the new points come before it. The
    // interval from p2 to p3 stays open until the next insertion.
    w->n -= 1;
    fillInterval(w, p1, p2);
    append(w, p2);
    append(w, p3);
    return 0;
}

// One sample into a sparse profile (elevation with its gradient, or lateral inclination):
// flat stretches only by their ends. The elevation may refine the step h.
void addProfile(double *sP, double *vP, int &n, double u, double v, double g, bool withGrad,
                bool pylon, double uPrev, double vPrev, double &h, const char *what)
{
    const double eps = 1e-6;
    auto add = [&](double s, double val) {
        sP[n] = s;
        vP[n] = val;
        n++;
    };
    // The first three samples are stored whatever their values, so even a flat profile has a
    // beginning.
    if (n < 3) {
        add(u, v);
    } else if (fabs(v) > eps || (withGrad && fabs(g) > eps)) {
        // After a long flat stretch, two points mark its end. Without them interpolation would
        // ramp up from the last stored point: with that at 100 m, the flat ending at 150 m and h =
        // 0.97, points go in at about 149.56 and 150.
        if (uPrev - sP[n - 1] > 2 * h && fabs(vPrev) <= eps) {
            add(uPrev - 0.45 * h, vPrev);
            add(uPrev, vPrev);
        }
        add(u, v);
        // If the change in height differs by more than 0.01 from gradient times step, the next
        // step shrinks, for example from 0.97 to about 0.71. After a gate h is left alone, because
        // there it is the distance for leaving the gate.
        if (withGrad && !pylon && fabs(v - g * h - vPrev) > 0.01) h = std::max(0.337, 0.73 * h);
    } else if (fabs(vPrev) > eps) {
        // Back at zero, a second zero 0.45 h further on pins the start of the flat stretch.
        add(u, v);
        add(u + 0.45 * h, v);
    }
    // The positions must increase. An entry that does not is reported with code 200 and dropped,
    // and the import goes on.
    if (n >= 2 && sP[n - 1] - sP[n - 2] <= 1e-6) {
        QORDrv_ThrowEx(200, "Problem in getting %s at %s[%d]=%fm %s[%d]=%fm.", what,
                       withGrad ? "sZPos" : "sLatInc", n - 2, sP[n - 2],
                       withGrad ? "sZPos" : "sLatInc", n - 1, sP[n - 1]);
        QORDRV_FN(FnImport);
        n--;
    }
}

// Takes a speed list of the environment into course coordinates: the first entry always,
// later ones up to the lap end and more than 0.2 m beyond the last one taken.
int takeSpeeds(tQORDrvRoad *road, int nIn, const tQORDrvSV *in, int &nOut, double *&sOut,
               double *&vOut)
{
    nOut = 0;
    // An empty list leaves the output arrays untouched, so they must have been freed before.
    if (nIn <= 0 || !in) return 0;
    sOut = qorDrv_AllocD(nIn);
    vOut = qorDrv_AllocD(nIn);
    if (!sOut || !vOut) {
        qorDrv_FreeD(sOut, nIn);
        qorDrv_FreeD(vOut, nIn);
        return 401;
    }
    for (int i = 0; i < nIn; i++) {
        double r = in[i].s;
        if (i > 0 && r > road->sLapEnd) continue;
        double u = QORDrv_sRoad2sSDC_Eval(road, 0, r);
        if (i > 0) {
            // An entry in the last metre of the lap is moved 1 m forward, ahead of the end, and is
            // dropped if it then comes too close to the one before.
            if (road->sLapEnd - r <= 1) u -= 1;
            if (u <= sOut[nOut - 1] + 0.2) continue;
        }
        sOut[nOut] = u;
        vOut[nOut] = in[i].v;
        nOut++;
    }
    // The arrays were sized for the whole input; they are cut to the entries taken so that length
    // and count agree when they are freed.
    sOut = qorDrv_ReallocD(sOut, nIn, nOut);
    vOut = qorDrv_ReallocD(vOut, nIn, nOut);
    if (nOut > 0 && (!sOut || !vOut)) return 401;
    return 0;
}

// The road <-> course tables from samples 0.97 m apart along the route (with laps, extended
// past the end by the first 10 m of the next lap).
int buildTables(tQORDrvRoad *road, double L, int N)
{
    int cap = N + 16; // room for the lap extension even on a short closed route
    double *R = qorDrv_AllocD(cap), *G = qorDrv_AllocD(cap);
    if (!R || !G) {
        qorDrv_FreeD(R, cap);
        qorDrv_FreeD(G, cap);
        return 401;
    }
    double prev[3], cur[3];
    road->RouteGetXYZ(0, 0, prev);
    int m = N;
    // The sums start from R[0] and G[0] as allocated, so qorDrv_AllocD must deliver zeroed memory.
    for (int k = 1; k < m; k++) {
        R[k] = R[k - 1] + 0.97;
        // The last sample lies 0.4 m before the route's end. For L = 100 the grid reaches 98.94,
        // and the next value, 99.91, is replaced by 99.6. N is sized 10 % above the need, so this
        // point is reached within the arrays.
        if (R[k] >= L - 0.5) {
            R[k] = L - 0.4;
            m = k + 1;
        }
        road->RouteGetXYZ(R[k], 0, cur);
        // The course coordinate is the summed chord length in the plane; height does not enter.
        G[k] = G[k - 1] + hypot(cur[0] - prev[0], cur[1] - prev[1]);
        memcpy(prev, cur, sizeof prev);
    }
    int last = m - 1, cnt = m;
    road->LapLenCourse = road->sCourseTableMax = G[last];
    road->LapLenRoad = road->sRoadTableMax = R[last];
    if (road->LapFlag == 1) {
        // Ends on the first sample beyond 10 m, index 11 at this spacing, so the extension covers
        // slightly more than 10 m.
        int j = 1;
        while (j <= last && R[j] <= 10) j++;
        if (j > last) j = N - m;
        // Keeps the copy within the samples that exist and within the space left in the arrays.
        j = std::clamp(j, 0, std::min(last, cap - m));
        // Starts at 1 because sample 0 of the next lap is the last sample of this one.
        for (int i = 1; i <= j; i++, cnt++) {
            R[cnt] = R[i] + R[last];
            G[cnt] = G[i] + G[last];
        }
        road->sCourseTableMax = G[cnt - 1];
        road->sRoadTableMax = R[cnt - 1];
    }
    QORDrv_LinIntDelete(road->TabRoad2SDC);
    QORDrv_LinIntDelete(road->TabSDC2Road);
    road->TabRoad2SDC = QORDrv_LinIntGen(cnt, R, G);
    road->TabSDC2Road = QORDrv_LinIntGen(cnt, G, R);
    // Indices remembered for the old tables could lie outside the new ones.
    memset(road->Hint, 0, sizeof road->Hint);
    qorDrv_FreeD(R, cap);
    qorDrv_FreeD(G, cap);
    // A single sample may have no table, and that is not taken as a lack of memory.
    if (cnt > 1 && (!road->TabRoad2SDC || !road->TabSDC2Road)) return 401;
    return 0;
}

int roadError(double s, int e)
{
    QORDrv_ThrowEx(319, "Calculate road s = %8.3fm, error from QORRoad = %d.", s, e);
    QORDRV_FN(FnImport);
    return 319;
}

int noMemory(int n)
{
    QORDrv_ThrowEx(401, "Not enough memory for the course (n=%d).", n);
    QORDRV_FN(FnImport);
    return 401;
}

// The pylon gates in the road handle, in the order of the markers: their course coordinates and
// half their free widths as the points through them take them (the first and the last gate
// narrowed by a tenth). 0, or 401 without memory.
int takeGates(tQORDrvRoad *road, const tQORDrvRoadEnv &env)
{
    double **arrays[] = {&road->GateS, &road->GateX, &road->GateY, &road->GateW};
    // The old gates go first, while nGates still gives their length.
    for (double **g : arrays) qorDrv_FreeD(*g, road->nGates);
    road->nGates = 0;
    const int n = env.Pylon ? env.nPylon : 0;
    if (n <= 0) return 0;
    bool ok = true;
    // The allocation stands before && ok so that it runs for all four arrays even after a failure;
    // each pointer is then fresh or null when the clean-up frees it.
    for (double **g : arrays) ok = (*g = qorDrv_AllocD(n)) != nullptr && ok;
    if (!ok) {
        for (double **g : arrays) qorDrv_FreeD(*g, n);
        return 401;
    }
    for (int i = 0; i < n; i++) {
        road->GateS[i] = QORDrv_sRoad2sSDC_Eval(road, 0, env.Pylon[i].s);
        road->GateX[i] = env.Pylon[i].x;
        road->GateY[i] = env.Pylon[i].y;
        // A width of 3 m gives 1.5, at the first and the last gate 1.35, the same narrowing as in
        // getNextPylon.
        road->GateW[i] = env.Pylon[i].width / 2 * (i == 0 || i == n - 1 ? 0.9 : 1);
    }
    road->nGates = n;
    return 0;
}

// The pass of the sampling loop: the first sample lies 0.1 m on, the grid then goes on as if it
// had started at 0; the last pass samples the end.
enum tSamplePhase { SampleLast = 0, SampleFirst = 1, SampleSecond = 2, SampleGrid = 3 };

// The sampling loop: adaptive points, pylon gates, the two sparse profiles.
int sampleRoute(tQORDrvRoad *road, const tQORDrvCoursePar *par, const tQORDrvRoadEnv &env,
                tQORDrvRoadWork *w, int N)
{
    tPylonState ps{};
    double A = getNextPylon(road, env.nPylon, env.Pylon, &ps);
    const double sEnd = road->sLapEnd;
    // The start values make the first q zero. With the phases the samples fall at 0.1, 0.97, 1.94
    // and so on. rCurve lies far back, so no curve counts as near at the start.
    double r = -0.97, h = 0.97, rCurve = -1e10;
    int phase = SampleFirst, iLim = 0, iExt = 0, nHist = 0;
    double hist[5][3];
    bool prevPylon = false;
    struct {
        double u, z, inc; // course coordinate [m], height [m] and lateral slope of the last point stored
    } prev{};
    double rp[QORDrv_RP_n], ra[QORDrv_RP_n];
    for (;;) {
        if (QORDrv_AddLocRoadMem(w, 2)) return noMemory(N);
        double q = r + h;
        if (phase == SampleFirst) {
            q += 0.1;
            phase = SampleSecond;
        } else if (phase == SampleSecond) {
            q -= 0.1;
            phase = SampleGrid;
        }
        // A remainder below half a metre is not sampled separately; the step goes straight to the
        // end.
        if (q > sEnd - 0.5) {
            q = sEnd;
            phase = SampleLast;
        }
        if (int e = road->RouteEvalST(q, 0, rp)) return roadError(q, e);
        // A gate is due once the grid comes within its approach distance: at s = 200 with A = 25,
        // the first q beyond 175 is replaced by the gate itself. The first 1.2 m are always taken
        // from the route.
        bool pylon = !(q < 1.2 || !ps.pending || q <= ps.s - A);
        tPoint p;
        if (!pylon) {
            p = {0, rp[QORDrv_RP_x], rp[QORDrv_RP_y], rp[QORDrv_RP_wLeft], rp[QORDrv_RP_wRight]};
            double o;
            if (w->n < 3 || q >= sEnd - 10) {
                o = 0.485;
            } else {
                // The step is chosen from the curvature 50 m plus one step ahead, so that the
                // points are already dense when the curve begins.
                double a = q + 50 + h, ks;
                if (a < sEnd - 1.1) {
                    if (int e = road->RouteEvalST(a, 0, ra)) return roadError(a, e);
                    ks = std::max(fabs(ra[QORDrv_RP_Curv]), fabs(ra[QORDrv_RP_CurvZ]));
                    if (ks > 0.002) rCurve = a;
                } else {
                    // Looking beyond the end counts as a curve, which tightens the points towards
                    // the end of the route.
                    rCurve = a;
                    ks = 0.01;
                }
                // rCurve is a look-ahead position, so this holds from about 50 m before a curve
                // until about 50 m behind it.
                bool curveNear = q - rCurve < 50 + h;
                double sLast = w->s[w->n - 1];
                bool nearLim = nearEntry(road->sSpeedLim, road->nSpeedLim, iLim, sLast);
                bool nearExt = nearEntry(road->sSpeedExt, road->nSpeedExt, iExt, sLast);
                // Near a change of speed the step stays below about 1 m even on a straight. When a
                // speed limit is near but the external speeds have entries and none is near, the
                // limit only counts as a curve.
                if ((nearLim && (road->nSpeedExt == 0 || nearExt)) || (!nearLim && nearExt)) {
                    o = ks < 0.005 ? 0.485 : (ks > 0.2 ? 0.125 : (0.05 / ks > 0.97 ? 0.485 : 0.025 / ks));
                } else {
                    if (nearLim) curveNear = true;
                    if (ks < 0.005) o = curveNear ? 0.485 : 5;
                    else if (ks > 0.2) o = 0.125;
                    else o = (curveNear && 0.05 / ks > 0.97) ? 0.485 : 0.025 / ks;
                }
            }
            // Halving the old step and adding o makes h settle at 2 o without jumps: 0.485 leads
            // to 0.97 m, 5 to 10 m, 0.125 to 0.25 m. From 0.97 on a straight the steps are 5.49,
            // 7.74, 8.87 and so on.
            h = h / 2 + o;
            // A point from the route breaks the chain; the lane-change pattern needs five gates in
            // direct succession.
            nHist = 0;
            r = q;
        } else {
            double sP = ps.s;
            p = {0, ps.x, ps.y, ps.width / 2, ps.width / 2};
            r = sP;
            // The gate is left by the same distance as it was approached, but by no more than
            // three quarters of the remaining route. This must come before the next marker is
            // fetched, which replaces A and the state.
            h = std::min(A, 0.75 * (sEnd - sP));
            A = getNextPylon(road, env.nPylon, env.Pylon, &ps);
            // The position comes from the marker, but height and lateral slope still come from the
            // route at that place.
            if (int e = road->RouteEvalST(sP, 0, rp)) return roadError(sP, e);
            // Keeps a sliding window of the last five gates by dropping the oldest.
            if (nHist == 5) {
                memmove(hist[0], hist[1], 4 * sizeof hist[0]);
                nHist = 4;
            }
            hist[nHist][0] = QORDrv_sRoad2sSDC_Eval(road, 0, sP);
            hist[nHist][1] = p.x;
            hist[nHist][2] = p.y;
            nHist++;
        }

        double u = QORDrv_sRoad2sSDC_Eval(road, 0, r);
        p.s = u;
        bool stored = true;
        if (w->n == 0) {
            append(w, p);
        } else if (hypot(p.x - w->x[w->n - 1], p.y - w->y[w->n - 1]) < 0.1) {
            stored = false;
        } else if (w->n >= 3 && (prevPylon || w->s[w->n - 1] - w->s[w->n - 2] > 10.1)) {
            if (int rc = insertIntermediate(w, p, hist, nHist, par)) return rc;
        } else {
            append(w, p);
        }
        if (stored) {
            prevPylon = pylon;
            double z = rp[QORDrv_RP_z], inc = rp[QORDrv_RP_LatSlope];
            // The elevation goes first, since it may shorten h, and the lateral inclination then
            // works with the shortened step.
            addProfile(w->sZ, w->z, w->nZ, u, z, rp[QORDrv_RP_dzds], true, pylon, prev.u, prev.z,
                       h, "Z-coordinate");
            addProfile(w->sLat, w->LatInc, w->nLat, u, inc, 0, false, pylon, prev.u, prev.inc, h,
                       "LatInc");
            prev = {u, z, inc};
        }
        if (phase == SampleLast) break;
    }
    return 0;
}

} // namespace

int QORDrv_RoadGetFromQORROAD(tQORDrvRoad *road, const tQORDrvCoursePar *par)
{
    if (!road->RouteEvalST) {
        QORDrv_ThrowEx(400, "Can't get any course information.");
        QORDRV_FN(FnImport);
        return 400;
    }
    road->sLapBegin = 0;
    double L = road->RouteLength(road, par);
    // The lap limits are road coordinates during the whole import, as the sampling needs them, and
    // become course coordinates only at its end.
    road->sLapEnd = L;
    // A route too short for one table entry (below about 0.88 m) has no course to build.
    int N = L >= 0 ? (int)(L * 1.1 / 0.97) : 0;
    if (L < 0 || N < 1) {
        QORDrv_ThrowEx(319, "Problem with road interface: length of course is %.2f.", L);
        QORDRV_FN(FnImport);
        return 319;
    }
    road->LapFlag = 0;
    if (par->LapDriving) {
        double sStart = 0, len = 0;
        int rc = road->RouteClosed(&sStart, &len, L * 1.1 / 0.97);
        if (rc < 0) {
            QORDrv_ThrowEx(319, "Problem with road interface: function ClosedCourse sent %d.", rc);
            QORDRV_FN(FnImport);
            return 319;
        }
        if (rc == 1) {
            road->LapFlag = 1;
            road->sLapBegin = sStart;
            road->sLapEnd = sStart + len;
        } else {
            // A route that is not closed is no failure: code 100 is recorded and the import goes
            // on without laps.
            QORDrv_ThrowEx(100, "Lap driving not possible: function ClosedCourse sent %d.", rc);
            QORDRV_FN(FnImport);
        }
    }

    // Starts zeroed, so lists that the host does not fill are null, which free accepts.
    tQORDrvRoadEnv env{};
    int rcEnv = road->RouteEnv(road->sLapEnd, &env);
    struct EnvRelease { // the host's heap arrays go back on every way out
        tQORDrvRoadEnv &e;
        ~EnvRelease()
        {
            free(e.SpeedLim);
            free(e.Pylon);
            free(e.SpeedExt);
        }
    } envRelease{env};
    if (rcEnv < 0) {
        QORDrv_ThrowEx(319, "Problem with road interface: RoadEnv returned %d", rcEnv);
        QORDRV_FN(FnImport);
        return 319;
    }

    // Must come before the speed lists, the sampling and the gates, because they all convert
    // through these tables.
    if (buildTables(road, L, N)) return noMemory(N);

    // takeSpeeds resets the counts and allocates anew, so the old lists are freed here with their
    // old lengths.
    qorDrv_FreeD(road->sSpeedLim, road->nSpeedLim);
    qorDrv_FreeD(road->vSpeedLim, road->nSpeedLim);
    qorDrv_FreeD(road->sSpeedExt, road->nSpeedExt);
    qorDrv_FreeD(road->vSpeedExt, road->nSpeedExt);
    if (takeSpeeds(road, env.nSpeedLim, env.SpeedLim, road->nSpeedLim, road->sSpeedLim,
                   road->vSpeedLim) ||
        takeSpeeds(road, env.nSpeedExt, env.SpeedExt, road->nSpeedExt, road->sSpeedExt,
                   road->vSpeedExt))
        return noMemory(N);

    tQORDrvRoadWork w{};
    w.cap = w.capZ = w.capLat = N;
    w.s = qorDrv_AllocD(N);
    w.x = qorDrv_AllocD(N);
    w.y = qorDrv_AllocD(N);
    w.wLeft = qorDrv_AllocD(N);
    w.wRight = qorDrv_AllocD(N);
    w.sZ = qorDrv_AllocD(N);
    w.z = qorDrv_AllocD(N);
    w.sLat = qorDrv_AllocD(N);
    w.LatInc = qorDrv_AllocD(N);
    if (!w.s || !w.x || !w.y || !w.wLeft || !w.wRight || !w.sZ || !w.z || !w.sLat || !w.LatInc) {
        QORDrv_FreeLocRoadMem(&w);
        return noMemory(N);
    }
    if (int rc = sampleRoute(road, par, env, &w, N)) {
        QORDrv_FreeLocRoadMem(&w);
        return rc;
    }
    if (takeGates(road, env)) {
        QORDrv_FreeLocRoadMem(&w);
        return noMemory(env.nPylon);
    }
    road->sLapBegin = QORDrv_sRoad2sSDC_Eval(road, 0, road->sLapBegin);
    road->sLapEnd = QORDrv_sRoad2sSDC_Eval(road, 0, road->sLapEnd);
    // One elevation sample is no profile, so it is dropped.
    if (w.nZ == 1) w.nZ = 0;
    return QORDrv_StoreRoad(road, &w);
}

int QORDrv_RoadGet(tQORDrvDr *drv)
{
    if (!drv) {
        QORDrv_ThrowEx(400, "No drv struct available.");
        QORDRV_FN("QORDrv_RoadGet");
        return 400;
    }
    tQORDrv *d = qorDrv(drv);
    tQORDrvRoad *road = d->Road;
    // The host's road callbacks are not used in this branch.
    if (qorDrv_Learning(d)) {
        // The learning procedures drive on a fixed straight road.
        tQORDrvRoadWork w{};
        w.cap = w.n = 10;
        w.s = qorDrv_AllocD(10);
        w.x = qorDrv_AllocD(10);
        w.y = qorDrv_AllocD(10);
        w.wLeft = qorDrv_AllocD(10);
        w.wRight = qorDrv_AllocD(10);
        int rc = 401;
        if (w.s && w.x && w.y && w.wLeft && w.wRight) {
            // Ten points 100 m apart, from 0 to 900 m along x. The profile capacities stay zero,
            // so the road gets no elevation or lateral profile.
            for (int i = 0; i < 10; i++) w.s[i] = w.x[i] = 100.0 * i;
            rc = QORDrv_StoreRoad(road, &w);
        } else {
            // QORDrv_StoreRoad, which otherwise frees the working arrays, has not run on this
            // path.
            QORDrv_FreeLocRoadMem(&w);
            QORDrv_ThrowEx(401, "Not enough memory for the course. (n=%d)", 10);
            QORDRV_FN("QORDrv_StoreRoad");
        }
        if (rc) qorDrv_SetErr(d, rc);
        else if (d->ErrInd == 0)
            road->State = CourseRoadStored;
        return d->ErrInd;
    }
    int rc = QORDrv_RoadGetFromQORROAD(road, &d->Prm.Course);
    if (rc == 0) {
        road->State = CourseRoadStored;
        return d->ErrInd;
    }
    // An error of 300 or more that is already recorded takes precedence; otherwise the import's
    // own code becomes the driver's error.
    if (d->ErrInd >= 300) return d->ErrInd;
    d->ErrInd = rc;
    return rc;
}

// ---- test roads of the learning procedures ----

double QORDrv_GenRoad_Straight(tQORDrvRoad *road, double s0, int side, double x0, double y0,
                               double yaw)
{
    const int n = 250;
    // Returning s0 unchanged tells the caller that no road was generated.
    if (qorDrv_RoadResizePoints(road, n)) return s0;
    // The road leaves the given heading by a small angle towards the chosen side.
    double psi = yaw + side * num::Deg2RadShort;
    for (int i = 0; i < n; i++) {
        road->s[i] = s0 + 10.0 * i;
        road->x[i] = x0 + 10.0 * i * cos(psi);
        road->y[i] = y0 + 10.0 * i * sin(psi);
        road->wLeft[i] = road->wRight[i] = 0;
        road->PointFlags[i] = 0;
    }
    road->sMax = road->s[n - 1];
    // The usable end lies 250 m before the last point: the road is 2490 m long, so s0 + 2240 is
    // returned.
    return road->s[n - 1] - 250;
}

// Builds the road in a local frame starting at the origin along x: 500 m or so straight, curvature
// rising over 50 points, a constant arc, curvature falling over 50 points, and a straight end.
// Only then is it turned and moved to the start position.
double QORDrv_GenRoad_Curve(tQORDrvRoad *road, double v, double ay, double s0, int side,
                            double x0, double y0, double yaw)
{
    // The radius is laid out for half the given lateral acceleration: v = 20 and ay = 4 give 200
    // m. Below ay = 2 the divisor is held at 1, so the radius does not grow without limit.
    double R = ay / 2 >= 1 ? v * v / (ay / 2) : v * v;
    // The constant arc has m points about 5 m apart, so its length is about 10 v, or ten seconds
    // at speed v.
    int m = (int)(2 * v);
    int n = m + 200;
    if (qorDrv_RoadResizePoints(road, n)) return s0;
    double *lx = road->x, *ly = road->y;
    for (int i = 0; i < 50; i++) {
        road->s[i] = s0 + 10.0 * i;
        lx[i] = 10.0 * i;
        ly[i] = 0;
    }
    for (int i = 50; i < m + 150; i++) {
        // The share of the full curvature rises from 0.02 at point 50 to 1 at point 99 and falls
        // in the same steps from point m + 100 to 0.02 at m + 149.
        double f = i < 100 ? (i - 49) * 0.02 : (i < m + 100 ? 1 : (m + 150 - i) * 0.02);
        double rho = f < 1e-4 ? R * 10000 : R / f;
        // One step in the direction of the last chord: about 5 m forward and 25 / rho sideways,
        // which turns the heading by about 5 / rho. A positive side bends towards positive y.
        double cx = rho * sin(5 / rho), cy = 2 * rho * (1 - cos(5 / rho)) * side;
        // Needs two earlier points, which the straight part provides.
        double th = atan2(ly[i - 1] - ly[i - 2], lx[i - 1] - lx[i - 2]);
        lx[i] = lx[i - 1] + cx * cos(th) - cy * sin(th);
        ly[i] = ly[i - 1] + cx * sin(th) + cy * cos(th);
        road->s[i] = road->s[i - 1] + hypot(cx, cy);
    }
    double th = atan2(ly[m + 148] - ly[m + 147], lx[m + 148] - lx[m + 147]);
    for (int i = m + 150; i < n; i++) {
        lx[i] = lx[i - 1] + 10 * cos(th);
        ly[i] = ly[i - 1] + 10 * sin(th);
        road->s[i] = road->s[i - 1] + 10;
    }
    // Turning and shifting leave distances unchanged, so s needs no correction.
    for (int i = 0; i < n; i++) {
        double xr = lx[i] * cos(yaw) - ly[i] * sin(yaw), yr = lx[i] * sin(yaw) + ly[i] * cos(yaw);
        lx[i] = x0 + xr;
        ly[i] = y0 + yr;
        road->wLeft[i] = road->wRight[i] = 0;
        road->PointFlags[i] = 0;
    }
    road->sMax = road->s[n - 1];
    // 250 m behind the end of the curve, which is also 250 m before the last point, as on the
    // straight test road.
    return road->s[m + 149] + 250;
}
