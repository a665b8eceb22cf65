// Measures in road coordinates: every reference point of two entities is placed on the one
// shared path list (the trigger's route, or the searched chain of paths towards the reference),
// and distances, time headways and times to collision are taken along the list. Simulation
// thread; the list, the placements and the combination records exist beforehand, so an
// evaluation allocates nothing.
#include "driver/maneuver/Measures_Internal.h"

#include "core/num/Vec3.h"
#include "core/rt/Log.h"
#include "driver/env/RouteUtils.h"
#include "vehicle/records/DriverRecords.h"
#include "road/network/RoadLink.h"
#include "road/network/RoadPath.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

tMeasPathList *Measures_PathList = nullptr;

namespace {

constexpr int nPairs = MeasRefPnt_n * MeasRefPnt_n;
constexpr double VelEps = 1e-6;
constexpr double JoinEps = 0.001;

// The winner of one pair of reference point records.
struct tComb {
    double Comp[3];               // longitudinal, lateral, euclidean component [m]
    double Time[3];               // time values belonging to them [s]
    int TimeOk[3];                // 1 when that time value could be computed
    double Speed;                 // speed of the tracking time gap [m/s]
    int iTrig, kTrig, iRef, kRef; // records and candidates of the pair
    int SideFlag, Flag;
    double Value; // the pair's value
};

tComb Comb[nPairs];
int Invalid[nPairs];
int SearchIds[MeasPathList_nMax];

using vec3::dot;

void clearList(tMeasPathList *L)
{
    L->n = 0;
    L->Closed = 0;
    L->LoopStart = -1;
    L->CurLink = -1;
    for (auto &p : L->Path) p = nullptr;
}

// Fills the list from path object ids; -1 when one cannot be resolved (the list stays empty).
int listFromIds(tMeasPathList *L, const int *ids, int n)
{
    if (n > MeasPathList_nMax) n = MeasPathList_nMax;
    for (int k = 0; k < n; k++) {
        const tRoadPath *p = RoadGetRoadPathByObjId(Env.Road, ids[k]);
        if (!p) {
            clearList(L);
            return -1;
        }
        L->Path[k] = p;
    }
    L->n = n;
    return 0;
}

// What the paths of the list contribute, worked out once whenever the list changes.
struct tListGeo {
    int Ok;                          // 0 when a path's part could not be found
    double sIn[MeasPathList_nMax];   // offset at which the list enters path k [m]
    double Len[MeasPathList_nMax];   // length of path k between its neighbours [m]
    double Start[MeasPathList_nMax]; // list coordinate where path k's part begins [m]
    double Total;                    // length of the list [m]
    double LoopStart;                // list coordinate where the loop begins [m]
};
tListGeo Geo;

// The part of each path that the list uses (path's own length). A pair of neighbours that does
// not connect counts the whole path.
void geoUpdate(const tMeasPathList *L)
{
    Geo.Ok = 1;
    Geo.Total = Geo.LoopStart = 0;
    for (int k = 0; k < L->n; k++) {
        const int id = L->Path[k]->objId;
        const int prev = k > 0 ? L->Path[k - 1]->objId : -1;
        const int next = k + 1 < L->n ? L->Path[k + 1]->objId : -1;
        double sOut = 0;
        Geo.sIn[k] = Geo.Len[k] = 0;
        if (RU_DynPath_GetLenRef(id, prev, next, &Geo.sIn[k], &sOut, &Geo.Len[k]) != 0 &&
            RU_DynPath_GetLenRef(id, -1, -1, &Geo.sIn[k], &sOut, &Geo.Len[k]) != 0)
            Geo.Ok = 0;
        Geo.Start[k] = Geo.Total;
        Geo.Total += Geo.Len[k];
    }
    if (L->Closed && L->LoopStart >= 0 && L->LoopStart < L->n) {
        // The last path joins the loop-start path at some offset into it.
        double join = 0, sOut = 0, len = 0;
        Geo.LoopStart = Geo.Start[L->LoopStart];
        if (RU_DynPath_GetLenRef(L->Path[L->LoopStart]->objId, L->Path[L->n - 1]->objId, -1, &join,
                                 &sOut, &len) == 0)
            Geo.LoopStart += join;
    }
}

void clearPlacements(tMeasRefPntPath *p)
{
    std::memset(p, 0, MeasRefPnt_n * sizeof(*p));
}

int pathlist_Set(int routeObjId, int trigPath, int refPath, int refCode,
                 const tMeasRefPnt *refRefPnts)
{
    tMeasPathList *L = Measures_PathList;
    if (!L) return -1;
    clearList(L);
    if (routeObjId >= 0) {
        const tRU_RouteInfo *ri = RU_RouteInfoByObjID(routeObjId);
        tRU_GenericPathList g;
        if (!ri || RU_RouteInfo_Get_GenericPathlist(ri, &g) < 0) return -1;
        if (listFromIds(L, g.PathObjId, g.nPaths) < 0) return -1;
        L->Closed = g.Closed;
        L->LoopStart = g.Closed ? g.LoopStartIdx : -1;
        geoUpdate(L);
        return 0;
    }
    if (!refRefPnts || refCode < 0 || refCode > MeasRefPnt_FreeSpace) return -1;
    const tMeasRefPnt &rp =
        refRefPnts[refCode == MeasRefPnt_FreeSpace ? MeasRefPnt_BoxFL : refCode];
    int count = 0;
    if (Measures_GetPathListWithDijkstra(rp.RoadEval, rp.Pnt, refPath, refCode == MeasRefPnt_Pos,
                                         trigPath, SearchIds, MeasPathList_nMax, &count) < 0)
        return -1;
    if (listFromIds(L, SearchIds, count) < 0) return -1;
    geoUpdate(L);
    return 0;
}

// The longest path joining the list at its start goes in front, the longest one leaving it at
// its end goes behind. A full list takes no further path.
int pathlist_ExtendInOut()
{
    tMeasPathList *L = Measures_PathList;
    if (!L) return 0;
    L->CurLink = -1;
    if (L->n == 0) return 0;
    const auto longest = [](const tRoadPathIOList &l, bool in, double end) {
        const tRoadPath *best = nullptr;
        for (int i = 0; i < l.count; i++) {
            const tRoadPath *p = l.entries[i].path;
            const bool joins = in ? l.entries[i].s < JoinEps : l.entries[i].s > end - JoinEps;
            if (p && joins && (!best || std::fabs(p->length) > std::fabs(best->length))) best = p;
        }
        return best;
    };
    const tRoadPath *front = longest(L->Path[0]->inList, true, 0);
    if (front && L->n < MeasPathList_nMax) {
        for (int k = L->n; k > 0; k--) L->Path[k] = L->Path[k - 1];
        L->Path[0] = front;
        L->n++;
        if (L->Closed && L->LoopStart >= 0) L->LoopStart++;
    }
    const tRoadPath *last = L->Path[L->n - 1];
    const tRoadPath *back = longest(last->outList, false, last->lengthRef);
    if (back && L->n < MeasPathList_nMax) L->Path[L->n++] = back;
    geoUpdate(L);
    return 0;
}

// The reference extent of path k as the list uses it [m].
double refExtent(const tMeasPathList *L, int k)
{
    const tRoadPath *p = L->Path[k];
    return p->length > 0 ? Geo.Len[k] * p->lengthRef / p->length : Geo.Len[k];
}

int refPnt_EvalOnPathlist(tMeasRefPntPath *pl, const tMeasRefPnt *rp)
{
    pl->nCand = 0;
    tMeasPathList *L = Measures_PathList;
    // No direction of travel: the query answers along the reference line (heading sign 1).
    const tRoadGeoEvalIn in{rp->Pnt[0], rp->Pnt[1], rp->Pnt[2], 0, 0};
    tRoadGeoEvalExtRes g{};
    if (!L || L->n == 0 || RoadGeoEvalExt(rp->RoadEval, nullptr, &in, &g) != 0) {
        pl->State = MeasPlace_NotOnList;
        return 0;
    }
    bool mark[MeasPathList_nMax] = {};
    bool single = false;
    if (g.onJunction) {
        for (int k = 0; k < L->n; k++) mark[k] = L->Path[k]->rootObjId == g.JuncObjId;
    } else if (g.LinkObjId >= 0) {
        const int link = g.LinkObjId;
        int vj[9];
        const int nv = RoadGetLinkVirJuncObjIds(Env.Road, link, g.s, vj);
        for (int k = 0; k < L->n; k++)
            for (int i = 0; i < nv; i++) mark[k] = mark[k] || L->Path[k]->rootObjId == vj[i];
        bool all = true;
        for (int k = 0; k < L->n && all; k++) all = L->Path[k]->rootObjId == link;
        if (all) L->CurLink = link;
        single = L->CurLink == link;
        if (!single) {
            // Distances of the point along the link from the end where the paths enter and
            // from the end where they leave (with heading sign 1: behind = link start).
            const double dStart = g.s2lastJunc, dEnd = g.s2nextJunc;
            const auto entry = [&](int k) { return L->Path[k]->dirOnRef > 0 ? dStart : dEnd; };
            const auto exit = [&](int k) { return L->Path[k]->dirOnRef > 0 ? dEnd : dStart; };
            // The run at the start of the list ends at the link's end: walk it backwards.
            int run = 0;
            while (run < L->n && L->Path[run]->rootObjId == link) run++;
            double acc = 0;
            for (int k = run - 1; k >= 0; k--) {
                const double len = refExtent(L, k), J = exit(k);
                if (acc <= J && J < acc + len) mark[k] = true;
                acc += len;
            }
            // Later runs enter the link at its start end: accumulate forwards.
            acc = 0;
            for (int k = run; k < L->n; k++) {
                if (L->Path[k]->rootObjId != link) {
                    acc = 0;
                    continue;
                }
                const double len = refExtent(L, k), J = entry(k);
                if (acc <= J && J <= acc + len) mark[k] = true;
                acc += len;
            }
        }
    }
    if (single) {
        // Link coordinates in the list's direction.
        const double sign = L->Path[0]->dirOnRef == 1 ? 1.0 : -1.0;
        pl->sLink = sign * g.s;
        pl->tLink = sign * g.t;
        pl->PathObjId[0] = L->Path[0]->objId;
        pl->sPath[0] = pl->sList[0] = pl->sLink;
        pl->tPath[0] = pl->tLink;
        for (int i = 0; i < 3; i++) {
            pl->Tangent[0][i] = sign * g.suv[i];
            pl->Lateral[0][i] = sign * g.tuv[i];
        }
        pl->nCand = 1;
        pl->State = MeasPlace_Placed;
        return 0;
    }
    for (int k = 0; k < L->n; k++) {
        if (!mark[k]) continue;
        if (pl->nCand == MeasPlace_nCand) {
            LogWarnF(EC_Sim, "Distance along route might be false (too many possible paths)");
            break;
        }
        tRoadPathGeoEvalIn pin{};
        pin.x = rp->Pnt[0], pin.y = rp->Pnt[1], pin.z = rp->Pnt[2];
        pin.pathObjId = L->Path[k]->objId;
        pin.nextPathObjId = -1;
        tRoadPathGeoEvalRes r;
        if (RoadPathGeoEval(rp->RoadEval, nullptr, 2, &pin, &r) != 0) return -1;
        const int c = pl->nCand++;
        pl->PathObjId[c] = pin.pathObjId;
        pl->sPath[c] = r.s;
        pl->tPath[c] = r.t;
        for (int i = 0; i < 3; i++) {
            pl->Tangent[c][i] = r.suv[i];
            pl->Lateral[c][i] = r.tuv[i];
        }
    }
    pl->State = pl->nCand > 0 ? MeasPlace_Placed : MeasPlace_NotOnList;
    return 0;
}

void refPnt_roadCOS_CalcsOnPathlist(tMeasRefPntPath *pl)
{
    const tMeasPathList *L = Measures_PathList;
    if (!L || pl->State != MeasPlace_Placed || L->CurLink >= 0) return;
    for (int c = 0; c < pl->nCand; c++) {
        pl->sList[c] = Geo.Total; // not in the list: beyond its end
        for (int k = 0; k < L->n; k++)
            if (L->Path[k]->objId == pl->PathObjId[c]) {
                pl->sList[c] = Geo.Start[k] + pl->sPath[c] - Geo.sIn[k];
                break;
            }
    }
}

// 1 with the distance the other way round the loop when both list coordinates lie on the loop
// of a closed list, 0 otherwise, -1 when a path's part could not be found.
int refPnt_roadCOS_CheckIfInsideLoop(double sA, double sB, double *out)
{
    const tMeasPathList *L = Measures_PathList;
    if (!L || !L->Closed || L->LoopStart < 0 || L->LoopStart >= L->n) return 0;
    if (!Geo.Ok) return -1;
    const double f = Geo.LoopStart, total = Geo.Total;
    if (sA < f || sB < f) return 0;
    *out = sA <= sB ? -((sA - f) + (total - sB)) : (sB - f) + (total - sA);
    return 1;
}

// Places the records a reference point code needs; 1 when one is not on the list, -1 failure.
int measures_roadCOS_EvalRefPnts(int trigCode, int refCode, const tMeasRefPnt *trigRefPnts,
                                 const tMeasRefPnt *refRefPnts, tMeasRefPntPath *trigPl,
                                 tMeasRefPntPath *refPl)
{
    int missing = 0;
    const auto place = [&](int code, const tMeasRefPnt *pnts, tMeasRefPntPath *pl) {
        if (code < 0 || code > MeasRefPnt_FreeSpace) return -1;
        const int first = code == MeasRefPnt_FreeSpace ? MeasRefPnt_BoxFL : code;
        const int last = code == MeasRefPnt_FreeSpace ? MeasRefPnt_BoxRR : code;
        for (int c = first; c <= last; c++) {
            pl[c].State = MeasPlace_ToPlace;
            if (refPnt_EvalOnPathlist(&pl[c], &pnts[c]) < 0) return -1;
            refPnt_roadCOS_CalcsOnPathlist(&pl[c]);
            if (pl[c].State != MeasPlace_Placed) missing = 1;
        }
        return 0;
    };
    if (place(trigCode, trigRefPnts, trigPl) < 0 || place(refCode, refRefPnts, refPl) < 0)
        return -1;
    return missing;
}

// Direction of the measure for the distance type: (ds, 0), (0, dt) or (ds, dt), made a unit
// pair when it is not vanishingly short.
void measureDir(int distType, double ds, double dt, double *dist, double *a, double *b)
{
    *a = distType == MeasDist_Lat ? 0 : ds;
    *b = distType == MeasDist_Long ? 0 : dt;
    *dist = std::sqrt(*a * *a + *b * *b);
    if (*dist > VelEps) *a /= *dist, *b /= *dist;
}

int refPnt_roadCOS_CalcTHW(const double tangent[3], const double lateral[3],
                           const double velocity[3], int distType, double ds, double dt,
                           double *dist, double *speed, double *thw)
{
    double a = 0, b = 0;
    measureDir(distType, ds, dt, dist, &a, &b);
    const double v = dot(tangent, velocity) * a + dot(lateral, velocity) * b;
    *speed = std::fabs(v);
    if (v < 0 || std::fabs(v) < VelEps) return -1;
    *thw = std::fabs(*dist) / std::fabs(v);
    return 0;
}

int refPnt_roadCOS_CalcTTC(const double tangentA[3], const double lateralA[3],
                           const double velocityA[3], const double tangentB[3],
                           const double lateralB[3], const double velocityB[3], int distType,
                           double ds, double dt, double *dist, double *relSpeed, double *ttc)
{
    double a = 0, b = 0;
    measureDir(distType, ds, dt, dist, &a, &b);
    const double vA = dot(tangentA, velocityA) * a + dot(lateralA, velocityA) * b;
    const double vB = dot(tangentB, velocityB) * a + dot(lateralB, velocityB) * b;
    if (Measures_relVel_Calc(vA, vB, relSpeed) != 0 || std::fabs(*relSpeed) < VelEps) return -1;
    *ttc = std::fabs(*dist) / *relSpeed;
    return *ttc < 0 ? -1 : 0;
}

} // namespace

int Measures_relVel_Calc(double vA, double vB, double *out)
{
    if (vA < 0 && vB >= 0) { // moving apart
        *out = std::fabs(vA) + std::fabs(vB);
        return -1;
    }
    if (vA >= 0 && vB >= 0)
        *out = vA - vB;
    else if (vA >= 0)
        *out = std::fabs(vA) + std::fabs(vB);
    else
        *out = std::fabs(vB) - std::fabs(vA);
    return 0;
}

int Measures_RefPnt_GetDisplacementSign(double d, int state, double *out, int *sideFlag, int *flag)
{
    int f;
    if (d >= 0)
        f = state == MeasTrack_Any || state == MeasTrack_Trailing || state == MeasTrack_Right;
    else
        f = !(state == MeasTrack_Any || state == MeasTrack_Leading || state == MeasTrack_Left);
    *out = f == (d >= 0) ? std::fabs(d) : -std::fabs(d);
    *sideFlag = *flag = f;
    return f;
}

namespace {

// Fills Comb and Invalid for every pair of placed records; tracking signs the components for
// the tracking state.
int measure_roadCos_CalcMeasureRefPnts(const tMeasRequest *req, const tMeasEntity *trig,
                                       const tMeasEntity *ref, int tracking, int state)
{
    const tMeasPathList *L = Measures_PathList;
    const tMeasRefPntPath *tp = trig->RefPntPathList, *rp = ref->RefPntPathList;
    const double refX[3] = {ref->Envelope.Rot[0], ref->Envelope.Rot[3], ref->Envelope.Rot[6]};
    const int type = req->DistType;
    for (int i = 0; i < MeasRefPnt_n; i++)
        for (int j = 0; j < MeasRefPnt_n; j++) {
            const int idx = i * MeasRefPnt_n + j;
            tComb &best = Comb[idx];
            Invalid[idx] = 1;
            const tMeasRefPntPath &A = tp[i], &B = rp[j];
            if (A.State != MeasPlace_Placed || B.State != MeasPlace_Placed) continue;
            for (int k = 0; k < A.nCand; k++)
                for (int l = 0; l < B.nCand; l++) {
                    double dsAlt[2];
                    int nAlt = 1;
                    double dt;
                    if (L->CurLink >= 0) {
                        dsAlt[0] = B.sLink - A.sLink;
                        dt = B.tLink - A.tLink;
                    } else {
                        dsAlt[0] = B.sList[l] - A.sList[k];
                        dt = B.tPath[l] - A.tPath[k];
                        if (refPnt_roadCOS_CheckIfInsideLoop(A.sList[k], B.sList[l], &dsAlt[1]) ==
                            1)
                            nAlt = 2;
                    }
                    for (int m = 0; m < nAlt; m++) {
                        tComb c{};
                        c.Comp[0] = dsAlt[m];
                        c.Comp[1] = dt;
                        c.Comp[2] = std::sqrt(dsAlt[m] * dsAlt[m] + dt * dt);
                        c.iTrig = i, c.kTrig = k, c.iRef = j, c.kRef = l;
                        double v = c.Comp[type];
                        if (tracking) {
                            if (dot(refX, B.Tangent[l]) < 0) v = -v;
                            Measures_RefPnt_GetDisplacementSign(v, state, &v, &c.SideFlag, &c.Flag);
                        }
                        bool ok = true;
                        if (req->Mode != MeasMode_Dist) {
                            for (int t = 0; t < 3; t++) {
                                double dist = 0, sp = 0;
                                c.TimeOk[t] = req->Mode == MeasMode_THW
                                                  ? refPnt_roadCOS_CalcTHW(
                                                        A.Tangent[k], A.Lateral[k], trig->Vel, t,
                                                        dsAlt[m], dt, &dist, &sp, &c.Time[t]) == 0
                                                  : refPnt_roadCOS_CalcTTC(
                                                        A.Tangent[k], A.Lateral[k], trig->Vel,
                                                        B.Tangent[l], B.Lateral[l], ref->Vel, t,
                                                        dsAlt[m], dt, &dist, &sp, &c.Time[t]) == 0;
                            }
                            if (tracking && req->Mode == MeasMode_THW) {
                                const bool refBackwards = dot(ref->Vel, refX) < 0;
                                const double sp = (c.Flag != 0) != refBackwards
                                                      ? dot(trig->Vel, A.Tangent[k])
                                                      : dot(ref->Vel, B.Tangent[l]);
                                c.Speed = sp;
                                if (std::fabs(sp) >= VelEps) v /= std::fabs(sp);
                            } else {
                                ok = c.TimeOk[type];
                                v = c.Time[type];
                            }
                        }
                        if (!ok) continue;
                        c.Value = v;
                        if (Invalid[idx] || std::fabs(v) < std::fabs(best.Value)) best = c;
                        Invalid[idx] = 0;
                    }
                }
        }
    return 0;
}

// The measure over all record pairs, with the overlap of the two entities in either component.
int measure_roadCOS_CalcMinMeasure(tMeasRequest *req, const tMeasEntity *trig,
                                   const tMeasEntity *ref)
{
    measure_roadCos_CalcMeasureRefPnts(req, trig, ref, 0, MeasTrack_Any);
    const double limit = trig->Envelope.Radius + ref->Envelope.Radius;
    int signLong = 0, signLat = 0;
    bool overLong = false, overLat = false;
    for (int p = 0; p < nPairs; p++) {
        if (Invalid[p]) continue;
        overLong = Measures_checkIfDifferentSign(Comb[p].Comp[0], &signLong, limit) || overLong;
        overLat = Measures_checkIfDifferentSign(Comb[p].Comp[1], &signLat, limit) || overLat;
    }
    int use = req->DistType; // component whose value counts
    if (req->DistType == MeasDist_Long || req->DistType == MeasDist_Lat) {
        if (req->DistType == MeasDist_Long ? overLong : overLat) {
            req->Result = 0;
            return 0;
        }
    } else if (overLong && overLat) {
        req->Result = 0;
        return 0;
    } else if (overLat) {
        use = MeasDist_Long;
    } else if (overLong) {
        use = MeasDist_Lat;
    }
    bool have = false;
    double result = 0;
    for (int p = 0; p < nPairs; p++) {
        if (Invalid[p]) continue;
        double v = Comb[p].Value;
        if (use != req->DistType) {
            if (req->Mode == MeasMode_Dist)
                v = Comb[p].Comp[use];
            else if (Comb[p].TimeOk[use])
                v = Comb[p].Time[use];
            else
                continue;
        }
        if (!have || std::fabs(v) < std::fabs(result)) result = v;
        have = true;
    }
    if (!have) return -1;
    req->Result = result;
    return 0;
}

bool ready(const tMeasRequest *req, const tMeasEntity *trig, const tMeasEntity *ref)
{
    return req && req->DistType >= MeasDist_Long && req->DistType <= MeasDist_Eucl &&
           req->Mode >= MeasMode_Dist && req->Mode <= MeasMode_TTC && trig && ref &&
           trig->RefPntPathList && ref->RefPntPathList && Measures_PathList;
}

void clearBoth(tMeasEntity *trig, tMeasEntity *ref)
{
    clearPlacements(trig->RefPntPathList);
    clearPlacements(ref->RefPntPathList);
}

int evalBoth(tMeasEntity *trig, tMeasEntity *ref)
{
    clearBoth(trig, ref);
    return measures_roadCOS_EvalRefPnts(trig->RefPnt, ref->RefPnt, trig->RefPnts, ref->RefPnts,
                                        trig->RefPntPathList, ref->RefPntPathList);
}

} // namespace

// Every call site of a measure and every tracking record uses the one list; it goes with the
// last of them, so that freeing one expression does not leave the others failing.
static int pathListUsers = 0;

int Measures_pathlist_Create(void)
{
    if (!Measures_PathList) {
        Measures_PathList = static_cast<tMeasPathList *>(std::calloc(1, sizeof(tMeasPathList)));
        if (!Measures_PathList) return -1;
        clearList(Measures_PathList);
    }
    pathListUsers++;
    return 0;
}

void Measures_pathlist_Delete(void)
{
    if (pathListUsers > 0) pathListUsers--;
    if (pathListUsers > 0) return;
    std::free(Measures_PathList);
    Measures_PathList = nullptr;
}

int Measures_RefPointPathList_Create(tMeasRefPntPath **list)
{
    if (!list) return -1;
    if (*list) return 0;
    *list = static_cast<tMeasRefPntPath *>(std::calloc(MeasRefPnt_n, sizeof(tMeasRefPntPath)));
    return *list ? 0 : -1;
}

void Measures_RefPointPathList_Delete(tMeasRefPntPath **list)
{
    if (!list) return;
    std::free(*list);
    *list = nullptr;
}

int Measures_roadCOS_CalcMeasure(tMeasRequest *req, int trigPath, int refPath, tMeasEntity *trig,
                                 tMeasEntity *ref)
{
    if (!ready(req, trig, ref)) return -1;
    clearBoth(trig, ref);
    if (pathlist_Set(req->RouteObjId, trigPath, refPath, ref->RefPnt, ref->RefPnts) < 0) return -1;
    int rc = evalBoth(trig, ref);
    if (rc == 1) {
        pathlist_ExtendInOut();
        rc = evalBoth(trig, ref);
    }
    if (rc < 0) return -1;
    return measure_roadCOS_CalcMinMeasure(req, trig, ref);
}

int Measures_roadCOS_CalcTrackingDist(tMeasRequest *req, double *speed, int trigPath, int refPath,
                                      tMeasEntity *trig, tMeasEntity *ref, int nPaths,
                                      const int *pathIds, int state, double dirA[3], double dirB[3],
                                      int *sideFlag, int *flag)
{
    if (!ready(req, trig, ref)) return -1;
    clearBoth(trig, ref);
    tMeasPathList *L = Measures_PathList;
    if (nPaths > 0 && pathIds && req->RouteObjId < 0) {
        clearList(L);
        if (listFromIds(L, pathIds, nPaths) < 0) return -1;
        geoUpdate(L);
    } else if (pathlist_Set(req->RouteObjId, trigPath, refPath, ref->RefPnt, ref->RefPnts) < 0) {
        return -1;
    }
    int rc = evalBoth(trig, ref);
    if (rc != 0) {
        // Beside one another the entities need not share the path list: search it afresh.
        if (req->DistType != MeasDist_Lat) return -1;
        if (pathlist_Set(-1, trigPath, refPath, ref->RefPnt, ref->RefPnts) < 0) return -1;
        rc = evalBoth(trig, ref);
        if (rc == 1) {
            pathlist_ExtendInOut();
            rc = evalBoth(trig, ref);
        }
        if (rc < 0) return -1;
    }
    measure_roadCos_CalcMeasureRefPnts(req, trig, ref, 1, state);
    int win = -1;
    for (int p = 0; p < nPairs; p++)
        if (!Invalid[p] && (win < 0 || Comb[p].Value < Comb[win].Value)) win = p;
    if (win < 0) return -1;
    const tComb &c = Comb[win];
    req->Result = c.Value;
    if (sideFlag) *sideFlag = c.SideFlag;
    if (flag) *flag = c.Flag;
    const tMeasRefPntPath &A = trig->RefPntPathList[c.iTrig], &B = ref->RefPntPathList[c.iRef];
    const bool lat = req->DistType == MeasDist_Lat;
    for (int i = 0; i < 3; i++) {
        if (dirA) dirA[i] = lat ? A.Lateral[c.kTrig][i] : A.Tangent[c.kTrig][i];
        if (dirB) dirB[i] = lat ? B.Lateral[c.kRef][i] : B.Tangent[c.kRef][i];
    }
    if (speed && req->Mode == MeasMode_THW) *speed = c.Speed;
    return 0;
}
