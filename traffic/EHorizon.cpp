// Electronic horizon: the preview points ahead of a traffic object along its route or path list
// in a ring that keeps what earlier calls evaluated, the traffic lights and the speed limits
// ahead. Simulation thread; EHorizon_New allocates the ring and the road handles once, the
// evaluation allocates nothing and logs nothing.
#include "traffic/EHorizon.h"

#include "core/num/VecMath.h"
#include "core/rt/Log.h"
#include "core/rt/SimCore.h"
#include "driver/env/RouteUtils_DynPath.h"
#include "vehicle/records/DriverRecords.h"
#include "road/eval/RoadEval.h"
#include "road/eval/RoadMarkerEval.h"
#include "road/network/RoadPath.h"
#include "road/network/RoadRoute.h"
#include "road/objects/RoadPathMarker.h"
#include "traffic/TrfLight.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Stop kinds of the road's stop queries, as a mask: bit 2 the traffic-light stops.
constexpr int TrfLightStopMask = 1 << 2;
// The light search goes on this far behind the stop found [m], at most this many times a call.
constexpr double LightStep = 0.1;
constexpr int MaxLightSearches = 8;
// How far behind the first point the object may be before the ring is evaluated anew [m].
constexpr double BehindMargin = 5.0;

// The usable part of one listed path: start and end along its length [m].
struct tPathRange {
    double a, b;
};

tEHorizonPnt &pntAt(tEHorizon *h, int k) // k-th valid point from the nearest
{
    return h->Pnt[(h->iFirst + k) % h->nPnt];
}

// Walks the valid points k = from .. from + n - 1 in order, f(k, point): the ring's slots one
// after the other, wrapping at its end, so that a call costs one step per point and not an index
// computation for each.
template <class F>
void forPoints(tEHorizon *h, int from, int n, F f)
{
    int i = (h->iFirst + from) % h->nPnt;
    for (int k = from; k < from + n; k++) {
        f(k, h->Pnt[i]);
        if (++i == h->nPnt) i = 0;
    }
}

// The first valid point, counted from the nearest, for which pred(point) holds; nValid for none.
template <class F>
int firstPoint(tEHorizon *h, F pred)
{
    int i = h->iFirst;
    for (int k = 0; k < h->nValid; k++) {
        if (pred(h->Pnt[i])) return k;
        if (++i == h->nPnt) i = 0;
    }
    return h->nValid;
}

void dropPoints(tEHorizon *h)
{
    h->nValid = 0;
    h->iFirst = 0;
    h->iLast = h->nPnt - 1;
    h->nPathC = 0;
    h->UValid = 1; // no point, nothing to count on from
}

// The nearest n points go; their route positions counted on from the new nearest one are
// rebuilt by the next call (the present call still measures by those it began with).
void dropFront(tEHorizon *h, int n)
{
    if (n <= 0) return;
    h->iFirst = (h->iFirst + n) % h->nPnt;
    h->nValid -= n;
    h->UValid = 0;
    if (h->nValid == 0) dropPoints(h);
}

tEHorizonPnt *appendPoint(tEHorizon *h)
{
    h->iLast = (h->iLast + 1) % h->nPnt;
    h->nValid++;
    tEHorizonPnt *p = &h->Pnt[h->iLast];
    *p = tEHorizonPnt{};
    return p;
}

// The values every point takes from a road result, route or path alike.
template <class tRes>
void fillPoint(const tEHorizon *h, const tRes &r, double s, tEHorizonPnt *p)
{
    p->s = s;
    for (int i = 0; i < 3; i++) p->xyz[i] = r.xyz[i];
    p->LinkObjId = r.LinkObjId;
    p->JuncObjId = r.JuncObjId;
    p->s2End = r.s2End;
    p->s2Start = r.s2Start;
    p->PathObjId = r.Path ? r.Path->objId : -1;
    if (h->Flags & EHorizonFlag_Fric) p->muFric = r.muFric;
    if (h->Flags & EHorizonFlag_Slope) p->SlopeAng = VecMath_Atan(r.LongSlope);
    if (h->Flags & EHorizonFlag_Curv) p->Curv = r.CurveXY;
    if ((h->Flags & EHorizonFlag_Lane) && r.Lanes.iAct >= 0 && r.Lanes.iAct < ROAD_LANELIST_MAX)
        p->LaneWidth = (r.Lanes.ActIsRight ? r.Lanes.Right : r.Lanes.Left)[r.Lanes.iAct].Width;
}

// Route id, length and closed flag of the horizon's route, and the route bound to its handle;
// 0 or -1.
int bindRoute(tEHorizon *h)
{
    tRoadInst *road = Env.Road;
    h->RouteId = RoadRouteObjIdGetRouteId(road, h->RouteObjId);
    if (h->RouteId < 0) return -1;
    h->RouteLength = RoadRouteObjGetLength(road, h->RouteObjId);
    h->RouteClosed = RoadRouteObjClosed(road, h->RouteObjId, nullptr, nullptr) > 0;
    if (h->RouteLength <= 0) return -1;
    return RoadEvalSetRouteByObjId(h->RoadEval, h->RouteObjId, h->Mode == EHorizonMode_RoutePath) ==
                   0
               ? 0
               : -1;
}

bool onRoute(const tEHorizon *h)
{
    return h->Mode != EHorizonMode_PathList;
}

// ---- traffic lights and speed limits ----

void routeLights(const tEHorizon *h, double s, tEHorizonIO *io)
{
    // A light is sought within what is left of the preview from just behind the stop before (the
    // light search takes no s of 0, the route's very start); a stop that no light of the run
    // switches is passed over.
    double ahead = 0, from = std::max(s, 1e-9);
    for (int k = 0; k < MaxLightSearches && io->nTrfLight < EHorizon_nTrfLightMax; k++) {
        if (h->Length - ahead <= 0) break;
        double d = -1;
        const int idx = TrfLight_GetDist2NextObj2(h->RouteObjId, from, h->Length - ahead, &d);
        if (d < 0 || ahead + d >= h->Length) break;
        ahead += d;
        if (idx >= 0) {
            io->TrfLight[io->nTrfLight].Idx = idx;
            io->TrfLight[io->nTrfLight].ds = ahead;
            io->nTrfLight++;
        }
        ahead += LightStep;
        from += d + LightStep;
        if (from > h->RouteLength) {
            if (!h->RouteClosed) break;
            from -= h->RouteLength;
        }
    }
}

void pathLights(const tEHorizon *h, const int *ids, double s, tEHorizonIO *io)
{
    // The road gives three stops at a time; behind a stop that no light of the run switches the
    // search goes on from just behind the third (counted on from s along the first path).
    double ahead = 0;
    for (int k = 0; k < MaxLightSearches && io->nTrfLight < EHorizon_nTrfLightMax; k++) {
        tRoadDrvStopInfo stops[EHorizon_nTrfLightMax];
        const tRoadPathStopQuery q{ids, TrfLightStopMask, s + ahead, h->Length - ahead};
        const int n = h->Length - ahead > 0 ? RoadPathGetDrvStops(Env.Road, &q, stops) : 0;
        for (int i = 0; i < n && io->nTrfLight < EHorizon_nTrfLightMax; i++) {
            const int idx = TrfLight_Object_LookupByObjId(stops[i].ctrlObjId);
            if (idx < 0) continue;
            io->TrfLight[io->nTrfLight].Idx = idx;
            io->TrfLight[io->nTrfLight].ds = ahead + stops[i].dist;
            io->nTrfLight++;
        }
        if (n < EHorizon_nTrfLightMax) break;
        ahead += stops[n - 1].dist + LightStep;
    }
}

void routeSpeedLimits(const tEHorizon *h, double s, tEHorizonIO *io)
{
    tRoadRouteSpeed v[EHorizon_nSpeedLimMax];
    const int n = RoadRouteGetSpeed(h->SpeedEval, s, v);
    for (int i = 0; i < n && i < EHorizon_nSpeedLimMax; i++) {
        double ds = v[i].s - s;
        if (i > 0 && ds < 0) ds += h->RouteLength; // ahead over the start of a closed route
        io->SpeedLim[i].Speed = v[i].speed;
        io->SpeedLim[i].ds = ds;
        io->nSpeedLim = i + 1;
    }
}

void pathSpeedLimits(const tEHorizon *h, const int *ids, double s, tEHorizonIO *io)
{
    tRoadSpeedPoint v[EHorizon_nSpeedLimMax];
    const tRoadPathQuery q{ids, s, h->Length};
    const int n = RoadPathGetSpeed(Env.Road, &q, v);
    for (int i = 0; i < n && i < EHorizon_nSpeedLimMax; i++) {
        io->SpeedLim[i].Speed = v[i].value;
        io->SpeedLim[i].ds = v[i].dist;
        io->nSpeedLim = i + 1;
    }
}

// ---- points along a route ----

// The route position of a point after the one at prevS, prevU: one route length further where
// it passes the start of a closed route.
double unwrapNext(const tEHorizon *h, double prevU, double prevS, double s)
{
    double u = prevU + (s - prevS);
    if (s < prevS) u += h->RouteLength;
    return u;
}

// The route positions of the valid points counted on from the nearest, into U.
void unwrapRoute(tEHorizon *h)
{
    double prevS = 0, prevU = 0;
    forPoints(h, 0, h->nValid, [&](int k, const tEHorizonPnt &p) {
        const double u = k == 0 ? p.s : unwrapNext(h, prevU, prevS, p.s);
        h->U[&p - h->Pnt] = u;
        prevS = p.s;
        prevU = u;
    });
    h->UValid = 1;
}

int routePoints(tEHorizon *h, const tEHorizonIO *io, int nWant, int nREMax)
{
    const double L = h->RouteLength, s = io->s;
    if (!(s >= 0 && s <= L)) return -6;

    // The object's s counted as the ring counts: on a closed route within half a lap of the
    // nearest point. The points it has passed go.
    double sc = s;
    if (h->nValid > 0) {
        const double first = pntAt(h, 0).s;
        if (h->RouteClosed) {
            if (sc - first > 0.5 * L)
                sc -= L;
            else if (first - sc > 0.5 * L)
                sc += L;
        }
        if (!h->UValid) unwrapRoute(h);
        if (h->U[h->iFirst] - sc > h->dsPnt + BehindMargin)
            dropPoints(h);
        else
            dropFront(h, firstPoint(h, [&](const tEHorizonPnt &p) { return !(h->U[&p - h->Pnt] < sc); }));
    }
    const int nKept = h->nValid;

    // New points one spacing beyond the farthest; their distances ahead are counted on from it
    // by the spacing.
    const tEHorizonPnt *last = h->nValid > 0 ? &pntAt(h, h->nValid - 1) : nullptr;
    double sNext = last != nullptr ? last->s + h->dsPnt : s + h->dsPnt;
    double uNext = last != nullptr ? h->U[last - h->Pnt] + h->dsPnt : sc + h->dsPnt;
    while (h->nValid < nWant && h->nRoadEval < nREMax) {
        if (sNext > L) {
            if (!h->RouteClosed) break; // the open route ends
            sNext -= L;
        }
        const tRoadRouteEvalIn in{sNext, 0, 0, 0, 0};
        tRoadRouteEvalExtRes r;
        h->nRoadEval++;
        if (RoadRouteEvalExt(h->RoadEval, nullptr, 0, &in, &r) != 0 || !r.Path) return -7;
        const double prevS = last != nullptr ? last->s : 0, prevU = last != nullptr ? h->U[last - h->Pnt] : 0;
        tEHorizonPnt *p = appendPoint(h);
        fillPoint(h, r, sNext, p);
        p->t = h->Mode == EHorizonMode_RoutePath ? r.t + r.tPathOff : r.t;
        p->ds = uNext - sc;
        h->U[h->iLast] = last != nullptr ? unwrapNext(h, prevU, prevS, sNext) : sNext;
        last = p;
        sNext += h->dsPnt;
        uNext += h->dsPnt;
    }
    forPoints(h, 0, nKept, [&](int, tEHorizonPnt &p) { p.ds = h->U[&p - h->Pnt] - sc; });
    return 0;
}

// ---- points along a path list ----

int pathPoints(tEHorizon *h, const tEHorizonIO *io, int nWant, int nREMax)
{
    const int n = io->nPath;
    const int *P = io->PathObjId;
    tPathRange R[EHorizon_nPathMax];
    for (int j = 0; j < n; j++) {
        double a = 0, b = 0;
        if (RU_DynPath_GetLenRef(P[j], j > 0 ? P[j - 1] : -1, j + 1 < n ? P[j + 1] : -1, &a, &b,
                                 nullptr) != 0)
            return -4;
        R[j] = {a, b};
    }
    const double s = io->s;
    if (!(s >= R[0].a && s <= R[0].b)) return -3;

    // Distance of path s on listed path j from the object.
    double off[EHorizon_nPathMax];
    off[0] = R[0].a - s;
    for (int j = 1; j < n; j++) off[j] = off[j - 1] + (R[j - 1].b - R[j - 1].a);
    const auto dist = [&](int j, double sp) { return off[j] + (sp - R[j].a); };

    // Index of path id in the list from index `from` on, -1 when it is not there.
    const auto listed = [&](int id, int from) {
        for (int i = from; i < n; i++)
            if (P[i] == id) return i;
        return -1;
    };
    // The ring stays as far as it still lies along the list: points on passed paths or behind
    // the object go from the front, points beyond where the list and the ring part go from the
    // back, and a ring that begins too far ahead of the object is evaluated anew.
    dropFront(h, firstPoint(h, [&](const tEHorizonPnt &p) {
                  const int jp = listed(p.PathObjId, 0);
                  return jp >= 0 && dist(jp, p.s) >= 0;
              }));
    int jk = 0;
    h->nValid = firstPoint(h, [&](const tEHorizonPnt &p) {
        jk = listed(p.PathObjId, jk);
        return jk < 0 || p.s < R[jk].a || p.s > R[jk].b;
    });
    h->iLast = (h->iFirst + h->nValid - 1 + h->nPnt) % h->nPnt;
    if (h->nValid == 0)
        dropPoints(h);
    else if (dist(listed(pntAt(h, 0).PathObjId, 0), pntAt(h, 0).s) > h->dsPnt + BehindMargin)
        dropPoints(h);

    // New points one spacing beyond the farthest, on into the next listed path beyond the end of
    // one, the spacing kept across the joint.
    int j = 0;
    double sNext = s + h->dsPnt;
    if (h->nValid > 0) {
        const tEHorizonPnt &last = pntAt(h, h->nValid - 1);
        j = listed(last.PathObjId, 0);
        sNext = last.s + h->dsPnt;
    }
    while (h->nValid < nWant && h->nRoadEval < nREMax) {
        while (j < n && sNext > R[j].b) {
            if (j + 1 >= n) break;
            sNext = R[j + 1].a + (sNext - R[j].b);
            j++;
        }
        if (sNext > R[j].b) break; // the list ends
        const tRoadPathGeoEvalIn in{sNext, 0, 0, 0, 0, P[j], j + 1 < n ? P[j + 1] : -1};
        tRoadPathGeoEvalRes r;
        h->nRoadEval++;
        if (RoadPathGeoEval(h->RoadEval, nullptr, 0, &in, &r) != 0 || !r.Path) return -5;
        tEHorizonPnt *p = appendPoint(h);
        fillPoint(h, r, sNext, p);
        p->PathObjId = P[j];
        p->t = r.t;
        sNext += h->dsPnt;
    }

    // The cached path list: the listed paths up to the farthest point, with their ranges.
    h->nPathC = 0;
    j = 0;
    forPoints(h, 0, h->nValid, [&](int, tEHorizonPnt &p) {
        j = listed(p.PathObjId, j);
        p.ds = dist(j, p.s);
    });
    const int jEnd = h->nValid > 0 ? j : -1;
    for (int i = 0; i <= jEnd; i++) {
        h->PathC[i] = P[i];
        h->sStartC[i] = R[i].a;
        h->LenC[i] = R[i].b - R[i].a;
        h->nPathC = i + 1;
    }
    return 0;
}

} // namespace

// ---- life cycle ----

tEHorizon *EHorizon_New(const tEHorizonSettings *set, const char *name)
{
    if (!name) name = "";
    tEHorizon *h = set ? static_cast<tEHorizon *>(calloc(1, sizeof(tEHorizon))) : nullptr;
    const auto fail = [&]() -> tEHorizon * {
        EHorizon_Delete(h);
        LogErrF(EC_Init, "%s: failed to initialize new EHorizon struct", name);
        return nullptr;
    };
    if (!h) return fail();
    if (!(set->dsPnt > 0) || !(set->Length > 0) || set->nRoadEvalMax <= 0 ||
        set->Mode < EHorizonMode_RoutePath || set->Mode > EHorizonMode_PathList)
        return fail();
    double n = std::floor(set->Length / set->dsPnt + 0.5) + 1;
    if (n > double(EHorizon_nPntMax)) {
        n = EHorizon_nPntMax;
        Log("%s: maximum number of preview points exceeded. Number is limited to %d\n", name,
            EHorizon_nPntMax);
    }
    h->Mode = set->Mode;
    h->RouteObjId = set->RouteObjId;
    h->Flags = set->Flags;
    h->nRoadEvalMax = set->nRoadEvalMax;
    h->dsPnt = set->dsPnt;
    h->Length = set->Length;
    h->Reset = 1;
    h->nPnt = int(n);
    h->RouteId = -1;
    h->Name = strdup(name);
    h->Pnt = static_cast<tEHorizonPnt *>(calloc(size_t(n), sizeof(tEHorizonPnt)));
    h->U = static_cast<double *>(calloc(size_t(n), sizeof(double)));
    if (!h->Name || !h->Pnt || !h->U) return fail();
    dropPoints(h);

    char evalName[256];
    snprintf(evalName, sizeof evalName, "EHorizon %s", name);
    // A path's slope comes from the surface normal and its tangent turned onto the path (path
    // lists, and a route's driving path where it leaves its line): without them every point
    // would lie level.
    int evalFlags = int(h->Flags & EHorizonFlag_RoadEval);
    if (h->Flags & EHorizonFlag_Slope) evalFlags |= ROAD_EVAL_NORMAL | ROAD_EVAL_TANGENT;
    h->RoadEval = RoadNewRoadEval(Env.Road, 0, evalFlags, evalName);
    if (!h->RoadEval) return fail();
    if (onRoute(h)) {
        if (bindRoute(h) != 0) return fail();
        if (h->Flags & EHorizonFlag_SpeedLim) {
            h->SpeedEval = RoadRouteObjGetSpeedEval(Env.Road, h->RouteObjId, h->Length, name);
            if (!h->SpeedEval) return fail();
        }
    }
    return h;
}

void EHorizon_Reset(tEHorizon *h, int mode, int routeObjId)
{
    if (!h) return;
    h->Mode = mode;
    h->RouteObjId = routeObjId;
    h->Reset = 1;
}

int EHorizon_GetNumberRECalls(const tEHorizon *h)
{
    return h ? h->nRoadEval : 0;
}

void EHorizon_Delete(tEHorizon *h)
{
    if (!h) return;
    RoadDeleteRoadEval(h->RoadEval);
    RoadRouteDeleteSpeedEval(h->SpeedEval);
    free(h->Pnt);
    free(h->U);
    free(h->Name);
    free(h);
}

// ---- evaluation ----

int EHorizon_Eval(tEHorizon *h, tEHorizonIO *io)
{
    if (!h || !io) return -1;
    const int nREMax =
        SimCore.State < SCState_StartLastCycle ? int(EHorizon_nRoadEvalStart) : h->nRoadEvalMax;
    io->nPnt = io->nTrfLight = io->nSpeedLim = 0;
    h->nRoadEval = 0;

    if (h->Reset) {
        if (h->Mode < EHorizonMode_RoutePath || h->Mode > EHorizonMode_PathList) return -1;
        if (onRoute(h)) {
            if (bindRoute(h) != 0) return -1;
            if (h->Flags & EHorizonFlag_SpeedLim) {
                // A horizon made for a path list gets its evaluator when it moves onto a route.
                if (!h->SpeedEval)
                    h->SpeedEval =
                        RoadRouteObjGetSpeedEval(Env.Road, h->RouteObjId, h->Length, h->Name);
                else if (RoadRouteResetSpeedEval(h->SpeedEval, h->RouteObjId, h->Length) != 0)
                    return -1;
                if (!h->SpeedEval) return -1;
            }
        }
        dropPoints(h);
        h->Reset = 0;
    }

    // The path list as the road's chain queries take it, ended by -1.
    int ids[EHorizon_nPathMax + 1];
    if (!onRoute(h)) {
        if (io->nPath < 1 || io->nPath > EHorizon_nPathMax) return -2;
        for (int i = 0; i < io->nPath; i++) ids[i] = io->PathObjId[i];
        ids[io->nPath] = -1;
    }

    if (h->Flags & EHorizonFlag_TrfLight) {
        if (onRoute(h))
            routeLights(h, io->s, io);
        else
            pathLights(h, ids, io->s, io);
    }
    if (h->Flags & EHorizonFlag_SpeedLim) {
        if (onRoute(h))
            routeSpeedLimits(h, io->s, io);
        else
            pathSpeedLimits(h, ids, io->s, io);
    }

    int nWant = h->nPnt;
    if (io->PreviewDist > 0)
        nWant = int(std::min<double>(h->nPnt, std::floor(io->PreviewDist / h->dsPnt + 0.5) + 1));
    const int rc = onRoute(h) ? routePoints(h, io, nWant, nREMax) : pathPoints(h, io, nWant, nREMax);
    if (rc != 0) {
        dropPoints(h);
        return rc;
    }
    io->nPnt = std::min(h->nValid, nWant);
    const bool same = io == h->OutIO && io->PntBy == h && h->iFirst == h->OutFirst;
    const int from = same ? std::min(h->OutN, io->nPnt) : 0;
    forPoints(h, from, io->nPnt - from, [&](int k, tEHorizonPnt &p) { io->Pnt[k] = &p; });
    io->PntBy = h;
    h->OutIO = io;
    h->OutFirst = h->iFirst;
    h->OutN = io->nPnt;
    return 0;
}
