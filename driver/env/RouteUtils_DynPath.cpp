// Dynamic paths: a moving object's window of its route's road paths, moved along path by path
// as the object drives, and the measures of how much of a path such a window uses.
#include "driver/env/RouteUtils.h"

#include "core/rt/InfoUtils.h"
#include "core/rt/Log.h"
#include "core/rt/SimCore.h"
#include "vehicle/records/DriverRecords.h"
#include "road/core/RoadObject.h"
#include "road/network/RoadCustomPath.h"
#include "road/network/RoadPath.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr double EndTol = 1e-6;     // an in/out position this close to a path end is that end
constexpr double StandStill = 0.1;  // [m/s] below this an object keeps its window
constexpr double TurnDot = 0.71;    // entry and exit headings of a corner differ by > ~44.8 deg

void resetState(tRU_Route2DynPath *h)
{
    h->Count = 0;
    h->Index = -1;
    h->Length = 0;
    h->sRoute = 0;
}

void zeroOut(tRU_DynPathOut *out)
{
    if (out) *out = tRU_DynPathOut{};
}

void copyOut(const tRU_Route2DynPath *h, tRU_DynPathOut *out)
{
    out->Count = h->Count;
    out->Index = h->Index;
    std::copy(h->Paths, h->Paths + h->Count, out->PathObjId);
    out->Length = h->Length;
}

// Route path index k as the route goes on: a closed route continues past its last path with the
// path where its loop begins. An open route's index past the end stays there (not below n).
int wrapIndex(const tRU_RouteInfo *ri, int k)
{
    const int n = ri->nPaths;
    if (!ri->Closed || ri->LoopStartIdx < 0 || ri->LoopStartIdx >= n) return k;
    while (k >= n) k = k - n + ri->LoopStartIdx;
    return k;
}

bool holds(const tRU_RoutePath &p, double s)
{
    return p.Start <= s && s < p.Start + p.Length;
}

int findPath(const tRU_RouteInfo *ri, double s)
{
    for (int k = 0; k < ri->nPaths; k++)
        if (holds(ri->Paths[k], s)) return k;
    return -1;
}

// The object type of what carries a path (link or junction), -1 unknown.
int carrierType(int pathId)
{
    const tRoadPath *rp = RoadGetRoadPathByObjId(Env.Road, pathId);
    return rp ? RoadGetObjectType(Env.Road, rp->rootObjId) : -1;
}

// Where path p is entered from its predecessor prev, in p's own reference units; -1 unknown.
bool inPosition(const tRoadPath *p, int prevId, double *s)
{
    for (int i = 0; i < p->inList.count; i++)
        if (p->inList.entries[i].path && p->inList.entries[i].path->objId == prevId) {
            *s = p->inList.entries[i].s;
            return true;
        }
    return false;
}
bool outPosition(const tRoadPath *p, int nextId, double *s)
{
    for (int i = 0; i < p->outList.count; i++)
        if (p->outList.entries[i].path && p->outList.entries[i].path->objId == nextId) {
            *s = p->outList.entries[i].s;
            return true;
        }
    return false;
}

// A position inside [0, end], away from both ends.
bool inside(double s, double end)
{
    return s >= EndTol && std::fabs(s - end) >= EndTol;
}

// The last index of the run of paths from p[k] on that path's junction; -1 when p[k] is not on a
// junction or unknown.
int lastJuncPath(int n, const int *p, int k)
{
    if (k < 0 || k >= n) return -1;
    const tRoadPath *rp = RoadGetRoadPathByObjId(Env.Road, p[k]);
    if (!rp || RoadGetObjectType(Env.Road, rp->rootObjId) != ROAD_OT_JUNCTION) return -1;
    int last = k;
    while (last + 1 < n) {
        const tRoadPath *q = RoadGetRoadPathByObjId(Env.Road, p[last + 1]);
        if (!q || q->rootObjId != rp->rootObjId) break;
        last++;
    }
    return last;
}

// Whether the junction run p[a .. b] turns: the headings at its entry and its exit differ by
// more than a corner allows. A run whose end paths cannot be read counts as turning.
bool runTurns(const int *p, int a, int b)
{
    const tRoadPath *first = RoadGetRoadPathByObjId(Env.Road, p[a]);
    const tRoadPath *last = RoadGetRoadPathByObjId(Env.Road, p[b]);
    if (!first || !last) return true;
    // The headings of travel at the run's two ends: a path against its reference line turns
    // both round, which leaves their product as it is.
    const double dot = first->dirStart[0] * last->dirEnd[0] + first->dirStart[1] * last->dirEnd[1];
    return dot < TurnDot;
}

// The first index >= k on a junction; with turn, the first such run that turns. -1 none.
int firstJunc(int n, const int *p, int k, bool turn)
{
    for (int i = std::max(k, 0); i < n; i++) {
        const int last = lastJuncPath(n, p, i);
        if (last < 0) continue;
        if (!turn || runTurns(p, i, last)) return i;
        i = last;
    }
    return -1;
}

// Length of the window from sigma on p[a] to the end of p[b]; -1 when a path fails.
double distStartToEnd(int n, const int *p, int a, int b, double sigma)
{
    if (a < 0 || a > b || b >= n || sigma < 0) return -1;
    double sum = 0;
    for (int k = a; k <= b; k++) {
        double sIn = 0, len = 0;
        if (RU_DynPath_GetLenRef(p[k], k > 0 ? p[k - 1] : -1, k + 1 < n ? p[k + 1] : -1, &sIn,
                                 nullptr, &len) != 0)
            return -1;
        sum += k == a ? len - (sigma - sIn) : len;
    }
    return sum;
}

// A window asked at an invalid s, without handle, output or route: the handle starts anew
// and the output reads empty.
bool refused(tRU_Route2DynPath *h, double s, tRU_DynPathOut *out)
{
    if (s >= 0 && h && out && h->RouteInfo) return false;
    if (h) resetState(h);
    zeroOut(out);
    return true;
}

} // namespace

// ---- handle ----

tRU_Route2DynPath *RU_Route2DynPath_Create(int routeObjId, int maxPaths)
{
    int rv = 0;
    tRU_Route2DynPath *h = static_cast<tRU_Route2DynPath *>(calloc(1, sizeof(tRU_Route2DynPath)));
    if (!h) {
        rv = -1;
    } else if (maxPaths <= 0) {
        rv = -2;
    } else {
        h->nPathsMax = std::min(maxPaths, int(RU_DynPathMax));
        h->Paths = static_cast<int *>(calloc(h->nPathsMax, sizeof(int)));
        if (!h->Paths) rv = -3;
    }
    if (rv != 0) {
        free(h);
        LogErrF(EC_Init, "RouteUtils: failed to create a handle for Route2DynPath (rv=%d)", rv);
        return nullptr;
    }
    h->nJunctionMax = 1;
    h->DistAfterFirstJunc = 30.0;
    h->CornerView = 0;
    h->CornerViewDistBefore = 70.0;
    h->CornerViewDistAfter = 30.0;
    h->RouteInfo = RU_RouteInfoByObjID(routeObjId);
    h->RouteObjId = h->RouteInfo ? routeObjId : -1;
    resetState(h);
    return h;
}

void RU_Route2DynPath_Delete(tRU_Route2DynPath *h)
{
    if (!h) return;
    free(h->Paths);
    free(h);
}

void RU_Route2DynPath_Reset(tRU_Route2DynPath *h)
{
    if (h) resetState(h);
}

int RU_Route2DynPath_SetCfg_NumJunctionMax(tRU_Route2DynPath *h, int n)
{
    if (!h || n <= 0) return -1;
    h->nJunctionMax = n;
    resetState(h);
    return 0;
}

int RU_Route2DynPath_SetCfg_DistAfterFirstJunc(tRU_Route2DynPath *h, double d)
{
    if (!h || !(d >= 0)) return -1;
    h->DistAfterFirstJunc = d;
    resetState(h);
    return 0;
}

int RU_Route2DynPath_SetCfg_CornerView(tRU_Route2DynPath *h, int on, double before, double after)
{
    if (!h || !(before >= 0) || !(after >= 0)) return -1;
    h->CornerView = on > 0;
    h->CornerViewDistBefore = before;
    h->CornerViewDistAfter = after;
    resetState(h);
    return 0;
}

int RU_Route2DynPath_ChangeRoute(tRU_Route2DynPath *h, int routeObjId)
{
    if (!h || routeObjId < 0) return -1;
    h->RouteObjId = routeObjId;
    h->RouteInfo = RU_RouteInfoByObjID(routeObjId);
    if (!h->RouteInfo) return -1;
    resetState(h);
    return 0;
}

void RU_Route2DynPath_DisableRoute(tRU_Route2DynPath *h)
{
    if (!h) return;
    h->RouteObjId = -1;
    h->RouteInfo = nullptr;
    resetState(h);
}

const tRU_RouteInfo *RU_RouteInfoByRoute2DynPath(const tRU_Route2DynPath *h)
{
    return h ? h->RouteInfo : nullptr;
}

// ---- evaluations ----

int RU_Route2DynPath_EvalForw(tRU_Route2DynPath *h, double v, double preview, double s,
                              tRU_DynPathOut *out)
{
    if (refused(h, s, out)) return -1;
    const tRU_RouteInfo *ri = h->RouteInfo;
    const int n = ri->nPaths;
    h->sRoute = s;
    if (h->Count > 0 && std::fabs(v) < StandStill) {
        copyOut(h, out);
        return 0;
    }

    // The path under the object: kept, or the next one with the window's first path dropped.
    const int i = h->Index;
    bool rebuild = true;
    if (h->Count > 0 && i >= 0 && i < n && s >= ri->Paths[i].Start) {
        if (s < ri->Paths[i].Start + ri->Paths[i].Length) {
            rebuild = false;
        } else if (h->Count > 1) {
            const int j = wrapIndex(ri, i + 1);
            if (j < n && s < ri->Paths[j].Start + ri->Paths[j].Length) {
                std::memmove(h->Paths, h->Paths + 1, (h->Count - 1) * sizeof(int));
                h->Count--;
                h->Index = j;
                rebuild = false;
            }
        }
    }
    if (rebuild) {
        const int k = findPath(ri, s);
        if (k < 0) {
            h->Count = 0;
            h->Index = -1;
            h->Length = 0;
            h->sRoute = 0;
            zeroOut(out);
            return 0;
        }
        h->Paths[0] = ri->Paths[k].PathObjId;
        h->Count = 1;
        h->Index = k;
    }

    const tRU_RoutePath &cur = ri->Paths[h->Index];
    double length = cur.Length - (s - cur.Start);
    for (int c = 1; c < h->Count; c++) length += ri->Paths[wrapIndex(ri, h->Index + c)].Length;

    const int cap = std::min(n, h->nPathsMax);
    while (length < preview && h->Count < cap) {
        const int next = wrapIndex(ri, h->Index + h->Count);
        if (next >= n) break; // an open route ends here
        const int cut = RU_DynPath_CutAfterJunc(h, h->Count, h->Paths, RU_Route2DynPath_Get_sPath(h));
        if (cut < 0) {
            resetState(h);
            zeroOut(out);
            return -1;
        }
        if (cut > 0) break;
        h->Paths[h->Count++] = ri->Paths[next].PathObjId;
        length += ri->Paths[next].Length;
    }
    if (preview > length && ri->Closed && h->Index == n - 1) {
        if (const tRoadPath *first = RoadGetRoadPathByObjId(Env.Road, h->Paths[0]))
            length += first->length;
    }
    h->Length = length;
    copyOut(h, out);
    return 0;
}

int RU_Route2DynPath_EvalBackw(tRU_Route2DynPath *h, double v, double lookBack, double s,
                               tRU_DynPathOut *out)
{
    (void)v;
    if (refused(h, s, out)) return -1;
    const tRU_RouteInfo *ri = h->RouteInfo;
    const int n = ri->nPaths;
    h->sRoute = s;

    int k = h->Index;
    if (!(k >= 0 && k < n && holds(ri->Paths[k], s))) {
        if (k >= 0 && k + 1 < n && holds(ri->Paths[k + 1], s))
            k = k + 1;
        else
            k = findPath(ri, s);
    }
    if (k < 0) {
        resetState(h);
        zeroOut(out);
        return 0;
    }
    h->Index = k;
    h->Count = 0;
    double length = 0;
    for (int j = k; j >= 0; j--) {
        h->Paths[h->Count++] = ri->Paths[j].PathObjId;
        length += j == k ? s - ri->Paths[k].Start : ri->Paths[j].Length;
        if (h->Count >= h->nPathsMax || length >= lookBack) break;
        if (j == 0 && ri->Closed) {
            h->Paths[h->Count++] = ri->Paths[n - 1].PathObjId;
            length += ri->Paths[n - 1].Length;
        }
    }
    h->Length = length;
    copyOut(h, out);
    return 0;
}

// ---- coordinates and lengths ----

double RU_Route2DynPath_Get_sPath(const tRU_Route2DynPath *h)
{
    if (!h || !h->RouteInfo || h->Index < 0 || h->Index >= h->RouteInfo->nPaths) return -1;
    const tRU_RoutePath &p = h->RouteInfo->Paths[h->Index];
    const double d = h->sRoute - p.Start;
    if (p.IsJunction) return p.Length > 0 ? d * p.LenRef / p.Length : d;
    if (h->Index == 0) return d;
    // A link path entered part way along (a lane change onto it) starts where it was entered.
    const tRoadPath *rp = RoadGetRoadPathByObjId(Env.Road, p.PathObjId);
    double sIn = 0;
    if (rp && inPosition(rp, h->RouteInfo->Paths[h->Index - 1].PathObjId, &sIn) &&
        inside(sIn, rp->lengthRef))
        return d + sIn;
    return d;
}

double RU_Route2DynPath_Get_sPath_noP(int routeObjId, double s)
{
    const tRU_RouteInfo *ri = RU_RouteInfoByObjID(routeObjId);
    if (!ri || s < 0 || ri->nPaths < 1) return -1;
    const int k = findPath(ri, s);
    if (k < 0) return -1;
    const tRU_RoutePath &p = ri->Paths[k];
    const double d = s - p.Start;
    return p.IsJunction && p.Length > 0 ? d * p.LenRef / p.Length : d;
}

int RU_Route2DynPath_Get_Out(const tRU_Route2DynPath *h, tRU_DynPathOut *out)
{
    if (!out) return -1;
    if (!h) {
        zeroOut(out);
        return -1;
    }
    copyOut(h, out);
    return 0;
}

int RU_Route2DynPath_Get_nDynPath(const tRU_Route2DynPath *h, int *dst)
{
    if (!h) return -1;
    if (dst) std::copy(h->Paths, h->Paths + h->Count, dst);
    return h->Count;
}

int RU_DynPath_GetLenRef(int pathId, int prevId, int nextId, double *sIn, double *sOut, double *len)
{
    const tRoadPath *p = RoadGetRoadPathByObjId(Env.Road, pathId);
    if (!p || (prevId >= 0 && !RoadGetRoadPathByObjId(Env.Road, prevId)) ||
        (nextId >= 0 && !RoadGetRoadPathByObjId(Env.Road, nextId)))
        return -1;
    const double e = p->lengthRef > 0 ? p->length / p->lengthRef : 1.0;
    double a = 0, b = p->length, pos = 0;
    if (prevId >= 0) {
        if (!inPosition(p, prevId, &pos)) return -1;
        a = inside(pos, p->lengthRef) ? pos * e : 0.0;
    }
    if (nextId >= 0) {
        if (!outPosition(p, nextId, &pos)) return -1;
        b = inside(pos, p->lengthRef) ? pos * e : p->length;
    }
    if (sIn) *sIn = a;
    if (sOut) *sOut = b;
    if (len) *len = b - a;
    return 0;
}

int RU_DynPathCurve_GetLen(int pathId, int prevId, int nextId, double *sIn, double *sOut, double *len)
{
    const tRoadPathCurve *c = RoadGetRoadPathCurveByObjId(Env.Road, pathId);
    if (!c || (prevId >= 0 && !RoadGetRoadPathCurveByObjId(Env.Road, prevId)) ||
        (nextId >= 0 && !RoadGetRoadPathCurveByObjId(Env.Road, nextId)))
        return -1;
    auto find = [](const tRoadPathIOList &l, int id, double *s) {
        for (int i = 0; i < l.count; i++)
            if (l.entries[i].path && l.entries[i].path->objId == id) {
                *s = l.entries[i].s;
                return true;
            }
        return false;
    };
    double a = 0, b = c->length, pos = 0;
    if (prevId >= 0) {
        if (!find(c->inList, prevId, &pos)) return -1;
        a = inside(pos, c->length) ? pos : 0.0;
    }
    if (nextId >= 0) {
        if (!find(c->outList, nextId, &pos)) return -1;
        b = inside(pos, c->length) ? pos : c->length;
    }
    if (sIn) *sIn = a;
    if (sOut) *sOut = b;
    if (len) *len = b - a;
    return 0;
}

int RU_DynPath_CutAfterJunc(const tRU_Route2DynPath *h, int n, const int *p, double sigma)
{
    if (!h || !p || n < 1 || sigma < 0 || h->nJunctionMax <= 0 || !(h->DistAfterFirstJunc > 0))
        return -1;
    if (n == 1) return 0;

    const tRoadPath *last = RoadGetRoadPathByObjId(Env.Road, p[n - 1]);
    if (!last) return -1;

    // Junction passages: junction paths that a link path follows, or that end the window.
    int passages = 0;
    for (int k = 0; k < n; k++)
        if (carrierType(p[k]) == ROAD_OT_JUNCTION &&
            (k == n - 1 || carrierType(p[k + 1]) == ROAD_OT_LINK))
            passages++;
    if (passages == 0) return 0;

    const int j1 = firstJunc(n, p, 0, false);
    const int jL = lastJuncPath(n, p, j1);
    if (jL >= 0 && jL < n - 1 && distStartToEnd(n, p, jL + 1, n - 1, 0) > h->DistAfterFirstJunc)
        return 1;
    // The window reaches the end of its link: one more path would enter the next junction.
    double dEnd = 0;
    if (RoadGetObjectType(Env.Road, last->rootObjId) == ROAD_OT_LINK &&
        passages == h->nJunctionMax &&
        RoadPathGetDistances(Env.Road, p[n - 1], last->length, nullptr, &dEnd) == 0 && dEnd < 0.5)
        return 1;
    if (!h->CornerView) return 0;

    int c = firstJunc(n, p, 0, true);
    if (c == 0) c = firstJunc(n, p, lastJuncPath(n, p, 0) + 1, true); // the object is inside it
    if (c < 0) return 0;
    if (h->CornerViewDistBefore < 0 || h->CornerViewDistAfter < 0) return -1;
    if (c > 0 && distStartToEnd(n, p, 0, c - 1, sigma) > h->CornerViewDistBefore) return 1;
    const int cL = lastJuncPath(n, p, c);
    if (cL < n - 1) {
        if (distStartToEnd(n, p, cL + 1, n - 1, 0) > h->CornerViewDistAfter) return 1;
        return firstJunc(n, p, cL + 1, true) >= 0 ? 1 : 0;
    }
    return 0;
}

// ---- routing extension ----

void RoutingExtendParam_ReadIn(tInfo *inf, const char *prefix, tInfo *globalInf,
                               const char *globalPrefix, tTrfRoutingExtend *r, int withDefaults)
{
    // Read for every traffic object made: the keys are put together on the stack (a prefix too
    // long for it takes the heap, whole). Each value is read in the readers' one grammar and
    // within what the path list takes (a count of junctions from 1, distances from 0), so that
    // "2.7" or "1e10" is refused by key and file rather than cut to a number of another meaning.
    auto get = [](tInfo *from, const char *pre, const char *key, auto read) {
        static constexpr char Mid[] = "Routing.ExtendList.";
        char buf[256];
        const size_t np = std::strlen(pre), nm = sizeof Mid - 1, nk = std::strlen(key);
        if (np + nm + nk < sizeof buf) {
            std::memcpy(buf, pre, np);
            std::memcpy(buf + np, Mid, nm);
            std::memcpy(buf + np + nm, key, nk + 1);
            read(from, buf);
            return;
        }
        read(from, (std::string(pre) + Mid + key).c_str());
    };
    auto rd = [&](const char *key, auto read) {
        if (globalInf != nullptr) get(globalInf, globalPrefix, key, read);
        if (inf != nullptr) get(inf, prefix, key, read);
    };
    auto count = [&](const char *key, int lo, int def) {
        int v = def;
        rd(key, [&](tInfo *from, const char *k) { iGetIntIn(from, k, v, lo, INT_MAX, &v); });
        return v;
    };
    auto dist = [&](const char *key, double def) {
        double v = def;
        rd(key, [&](tInfo *from, const char *k) { iGetNumIn(from, k, v, 0, HUGE_VAL, &v); });
        return v;
    };
    const bool d = withDefaults != 0;
    r->nJunctionMax = count("nJunctionMax", 1, d ? 2 : -1);
    r->distAfterFirstJunc = dist("distAfterFirstJunc", d ? 100 : -1);
    r->considerAngle = count("CornerView.ConsiderAngle", INT_MIN, d ? 0 : -1);
    r->distBeforeJunc = dist("CornerView.distBeforeJunc", d ? 70 : -1);
    r->distAfterJunc = dist("CornerView.distAfterJunc", d ? 30 : -1);
}

void RoutingExtendParam_ReadInEgo(tTrfRoutingExtend *r)
{
    RoutingExtendParam_ReadIn(SimCore.TestRunInf, "Vehicle.", SimCore.SimParam, "Vehicle.", r, 1);
}

int RU_Route2DynPath_SetCfg_RoutingExtend(tRU_Route2DynPath *h, const tTrfRoutingExtend *r)
{
    if (RU_Route2DynPath_SetCfg_NumJunctionMax(h, r->nJunctionMax) < 0 ||
        RU_Route2DynPath_SetCfg_DistAfterFirstJunc(h, r->distAfterFirstJunc) < 0 ||
        RU_Route2DynPath_SetCfg_CornerView(h, r->considerAngle, r->distBeforeJunc, r->distAfterJunc) < 0)
        return -1;
    return 0;
}
