// Objects by lane, the evaluation: the observer's lane and its neighbours along chains of road
// paths ahead and behind the POI, the objects within reach placed into the lanes their bounding
// points occupy, and per lane the nearest ones ahead and behind. Runs in the handle's thread
// whenever its user asks; nothing here allocates, and nothing is logged on success.
#include "traffic/ObjByLane.h"
#include "traffic/ObjByLane_Internal.h"

#include "core/num/ObjectId.h"
#include "core/rt/Log.h"
#include "core/rt/SimCore.h"
#include "driver/env/RouteUtils_DynPath.h"
#include "driver/env/TrafficObj.h"
#include "vehicle/records/DriverRecords.h"
#include "road/core/RoadObject.h"
#include "road/eval/RoadEval.h"
#include "road/network/RoadLanePath.h"
#include "road/network/RoadPath.h"
#include "traffic/TrfObjIndex.h"
#include "vehicle/Vehicle.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double RearLimitExt = -75.0; // window start behind when the rear chain left the lane [m]

// Lane-type index of a road lane-kind code, -1 for a code that never counts as a lane.
int laneTypeIndex(int code)
{
    static const int Codes[ObjByLane_nLaneTypes] = {0, 4, 10, 11, 12, 13, 14, 15, 16, 17, 18};
    for (int i = 0; i < ObjByLane_nLaneTypes; i++)
        if (Codes[i] == code) return i;
    return -1;
}

// One evaluation: the handle with the facts of this call.
struct Eval {
    tObjByLane *h;
    tRoadInst *road;
    int nTraffic;     // traffic objects of the scanned list
    int nFront;       // route paths ahead
    int key;          // direction key of FrontPaths[0]
    int dir;          // +1 observer's path along the route, -1 against it
    int obsPath;      // the observer's path
    double sRoute;    // POI on FrontPaths[0] [m]
    double tRoute;    // its lateral offset there [m]
    double tOffRoute; // that path's offset from the reference line there [m]
    double sObs;      // POI on the observer's path [m]
    double poi[3];    // POI, Fr0 [m]
    double pathDir[3]; // direction of FrontPaths[0] at the POI
    // FrontPaths[0] at (sPOI, tPOI): the handle's first slot for a POI on the path's middle, else
    // the handle's own record; read up to the observer's path evaluation, which takes that slot.
    const tRoadPathGeoEvalRes *first;
    int nLanesW[ObjByLane_nScopes];
    bool checkL, checkR; // direct-junction checks
};

const tRoadPath *pathOf(const Eval &e, int id)
{
    return id >= 0 ? RoadGetRoadPathByObjId(e.road, id) : nullptr;
}

// Lane path carried by a link (every other path is a junction path).
bool onLink(const Eval &e, const tRoadPath *p)
{
    return p != nullptr && p->kind == ROAD_OT_LANEPATH &&
           RoadGetObjectType(e.road, p->rootObjId) == ROAD_OT_LINK;
}

bool rootIsJunction(const Eval &e, const tRoadPath *p)
{
    const int t = RoadGetObjectType(e.road, p->rootObjId);
    return t == ROAD_OT_JUNCTION || t == ROAD_OT_JUNCTIONLINK;
}

bool inList(const int *ids, int n, int id)
{
    for (int i = 0; i < n; i++)
        if (ids[i] == id) return true;
    return false;
}

int leading(const int *ids)
{
    int n = 0;
    while (n < ObjByLane_nPathsMax && ids[n] >= 0) n++;
    return n;
}

// The lane of a lane path, -1 when its parent is no lane.
int parentLane(const Eval &e, int pathId)
{
    int type = -1;
    const int id = RoadGetParentObjectId(e.road, pathId, &type);
    return type == ROAD_OT_LANE ? id : -1;
}

// Path s in reference units, as the in and out lists give their positions.
double toRef(const tRoadPath *p, double s)
{
    return p->length > 0 && p->lengthRef > 0 ? s * p->lengthRef / p->length : s;
}

// The next path from p (step k): successors or predecessors by the rules of the chains.
const tRoadPath *nextPath(const Eval &e, const tRoadPath *p, int k, double sLimit, bool succ)
{
    const double lim = toRef(p, sLimit);
    if (succ) {
        const tRoadPathIOList &l = p->outList;
        if (!onLink(e, p)) {
            int nIn = 0, only = -1;
            for (int i = 0; i < l.count; i++)
                if (l.entries[i].s <= p->lengthRef + 1e-6) {
                    nIn++;
                    only = i;
                }
            if (nIn == 1 && (k != 1 || l.entries[only].s < lim)) return l.entries[only].path;
        }
        for (int i = 0; i < l.count; i++) {
            const tRoadPathIOEntry &en = l.entries[i];
            if (k == 1 && en.s < lim) continue;
            if (onLink(e, en.path)) return en.path;
            if (inList(e.h->FrontPaths, e.nFront, en.path->objId)) return en.path;
        }
        return nullptr;
    }
    const tRoadPathIOList &l = p->inList;
    if (l.count == 1 && l.entries[0].s <= 0) return l.entries[0].path;
    for (int i = 0; i < l.count; i++) {
        const tRoadPathIOEntry &en = l.entries[i];
        if (k == 1 && en.s > lim) continue;
        if (onLink(e, en.path)) return en.path;
        if (inList(e.h->RouteBehind, e.h->nRouteBehind, en.path->objId)) return en.path;
    }
    return nullptr;
}

// Evaluates path at (s, t) (mode 0) or at the point xyz (mode 1) into res; 0 or -8.
int evalPath(tRoadEvalHdl re, int mode, int path, double s, double t, const double *xyz,
             tRoadPathGeoEvalRes *res)
{
    tRoadPathGeoEvalIn in{s, t, 0, 0, 0, path, -1};
    if (xyz != nullptr) {
        in.x = xyz[0];
        in.y = xyz[1];
        in.z = xyz[2];
    }
    if (RoadPathGeoEval(re, nullptr, mode, &in, res) != 0 || res->onRoad == 0) return -8;
    return 0;
}

// A lane of a cross-section by its place across the road: place p > 0 is entry p - 1 of the
// first list, p <= 0 entry -p of the second; NULL outside.
const tRoadLaneListExtEntry *laneAt(const tRoadLaneListExt &x, int p)
{
    if (p > 0) return p - 1 < std::min(x.nLeft, (int)ROAD_LANELIST_MAX) ? &x.Left[p - 1] : nullptr;
    return -p < std::min(x.nRight, (int)ROAD_LANELIST_MAX) ? &x.Right[-p] : nullptr;
}

// Place of the lane holding the evaluated point, or of lane id; false when there is none.
bool placeOfAct(const tRoadLaneListExt &x, int *p)
{
    if (x.iAct < 0) return false;
    *p = x.ActIsRight ? -x.iAct : x.iAct + 1;
    return laneAt(x, *p) != nullptr;
}
bool placeOfLane(const tRoadLaneListExt &x, int lane, int *p)
{
    for (int i = 0; i < std::min(x.nLeft, (int)ROAD_LANELIST_MAX); i++)
        if (x.Left[i].LaneObjId == lane) return *p = i + 1, true;
    for (int i = 0; i < std::min(x.nRight, (int)ROAD_LANELIST_MAX); i++)
        if (x.Right[i].LaneObjId == lane) return *p = -i, true;
    return false;
}

// Step across the road towards scope L or R of the observer: the first list lies to the left of
// the path, and a path against the route sees the scopes the other way round.
int sideStep(const Eval &e, int scope)
{
    return (scope == ObjByLane_ScopeL ? 1 : -1) * e.dir;
}

// The neighbouring lane on the scope's side of the observer's lane in the POI's cross-section
// (kind code 0 only): its lane path, or NULL.
const tRoadPath *neighbourPath(const Eval &e, int scope)
{
    const tRoadLaneListExt &x = e.h->Front[0].Res.Lanes;
    int p = 0;
    if (!placeOfAct(x, &p)) return nullptr;
    const tRoadLaneListExtEntry *n = laneAt(x, p + sideStep(e, scope));
    if (n == nullptr || n->Type != 0) return nullptr;
    return pathOf(e, RoadLaneGetLanePathObjId(e.road, n->LaneObjId));
}

// ---- steps ----

// Whether object i of the scanned list (the ego vehicle and its trailers after the traffic)
// is within reach R of the POI and in the window [minR, maxR] along the route: its id and bound.
bool inReach(const Eval &e, int i, double minR, double maxR, double R, int *id, tBound **bound)
{
    const tObjByLane *h = e.h;
    const tTrafficObj *obj = nullptr;
    int objId = -1;
    if (i < e.nTraffic) {
        obj = h->Kind == ObjByLaneKind_Traffic ? Traffic_GetByInternalIndex(i) : Traffic_GetByTrfId(i);
        objId = obj != nullptr ? obj->ObjId : -1;
    } else {
        objId = i == e.nTraffic ? Vhcl_No2ObjId(0) : Tr_No2ObjId(i - e.nTraffic - 1);
    }
    bool skip = objId < 0 || objId == h->ObserverObjId;
    if (!skip && obj != nullptr) {
        const int bit = h->Kind == ObjByLaneKind_Sensor ? 1 : 2;
        skip = obj->State == TrfState_Inactive ||
               (obj->State == TrfState_Leaving && h->Kind == ObjByLaneKind_Sensor) ||
               (obj->DetectMask & bit) == 0;
        const tTrafficObj *m = obj;
        while (!skip && m->Towing != nullptr) m = m->Towing;
        for (; !skip && m != nullptr; m = m->Towed) skip = m->ObjId == h->ObserverObjId;
    }
    if (!skip && obj == nullptr) {
        // the ego vehicle and its trailers: one chain
        const tObjIdType t = Gen_ObjId2Type(h->ObserverObjId);
        skip = h->Kind == ObjByLaneKind_Sensor || t == ObjIdType_Vehicle || t == ObjIdType_Trailer;
    }
    if (!skip && h->Kind == ObjByLaneKind_Sensor && objId < ObjId_TrafficBase) skip = true;
    tBound *b = skip ? nullptr : Bound_GetInfoHandleByObjId(objId);
    if (b == nullptr) return false;
    double d2 = 0, d = 0;
    for (int k = 0; k < 3; k++) {
        const double dk = b->RefPos[k] - e.poi[k];
        d2 += dk * dk;
        d += dk * e.pathDir[k];
    }
    const double r = b->Radius;
    if ((R + r) * (R + r) < d2 || d + r < minR || d - r > maxR) return false;
    *id = objId;
    *bound = b;
    return true;
}

// The traffic objects of the scanned list that may be within reach R of the POI, ascending in
// h->Near, from the traffic index (every other one is out of reach); their number, -1 when the
// index handed more than there is room for.
int nearObjects(const Eval &e, double R)
{
    tObjByLane *h = e.h;
    const int n = TrfObjIndex_Near(e.poi, R, h->Near, h->nObjCap);
    if (n < 0) return -1;
    int m = 0;
    if (h->Kind == ObjByLaneKind_Traffic) {
        // internal indices are the list's own
        while (m < n && h->Near[m] < e.nTraffic) m++;
        return m;
    }
    for (int k = 0; k < n; k++) {
        const tTrafficObj *o = Traffic_GetByInternalIndex(h->Near[k]);
        const int i = o != nullptr ? o->TrfId : -1;
        if (i >= 0 && i < e.nTraffic) h->Near[m++] = i;
    }
    std::sort(h->Near, h->Near + m);
    return static_cast<int>(std::unique(h->Near, h->Near + m) - h->Near);
}

// Candidate list: every object within reach of the POI, in the order of the scanned list. The
// records of the objects it no longer holds are freed; those beyond this scan's count stay.
void refreshCandidates(Eval &e)
{
    tObjByLane *h = e.h;
    double minR = 0, maxR = 0;
    for (int s = 0; s < ObjByLane_nScopes; s++)
        if (e.nLanesW[s] > 0) {
            minR = std::min(minR, h->Range[s][0]);
            maxR = std::max(maxR, h->Range[s][1]);
        }
    h->minR = minR;
    h->maxR = maxR;
    const double R = std::max(-minR, maxR);
    const unsigned long long stamp = ++h->nRefresh;
    int nNext = 0;
    const auto take = [&](int i) {
        int objId = -1;
        tBound *b = nullptr;
        if (!inReach(e, i, minR, maxR, R, &objId, &b)) return;
        tOblObj &rec = h->Obj[i];
        if (rec.ObjId != objId)
            for (int &p : rec.PntPath) p = -1;
        rec.ObjId = objId;
        rec.Refresh = stamp;
        obl_LiveObj(h, i);
        h->CandNext[nNext++] = {b, i, objId};
    };
    const int nNear = h->ScanAll ? -1 : nearObjects(e, R);
    if (nNear < 0)
        for (int i = 0; i < e.nTraffic; i++) take(i);
    for (int k = 0; k < nNear; k++) take(h->Near[k]);
    for (int i = e.nTraffic; i < h->nObj; i++) take(i);
    int kept = 0;
    for (int k = 0; k < h->nLive; k++) {
        const int i = h->Live[k];
        tOblObj &rec = h->Obj[i];
        if (rec.Refresh == stamp || i >= h->nObj) {
            h->Live[kept++] = i;
        } else {
            obl_ClearObj(rec);
            rec.Live = 0;
        }
    }
    h->nLive = kept;
    std::copy(h->CandNext, h->CandNext + nNext, h->Cand);
    h->nCand = nNext;
    h->tRefresh = SimCore.Time;
}

// The route-behind list: FrontPaths[0] and its predecessors along RearPaths.
void buildRouteBehind(Eval &e)
{
    tObjByLane *h = e.h;
    h->nRouteBehind = leading(h->RearPaths);
    for (int i = 0; i < h->nRouteBehind; i++) h->RouteBehind[i] = h->RearPaths[i];
    int list[ObjByLane_nPathsMax];
    int n = 0;
    const tRoadPath *p = pathOf(e, h->FrontPaths[0]);
    for (int k = 1; p != nullptr && n < ObjByLane_nPathsMax; k++) {
        list[n++] = p->objId;
        p = nextPath(e, p, k, e.sRoute, false);
    }
    for (int i = 0; i < n; i++) h->RouteBehind[i] = list[i];
    h->nRouteBehind = n;
}

// Lanes between the lane under the POI and the route's lane.
int laneDiff(const Eval &e)
{
    const tRoadLaneListExt &x = e.first->Lanes;
    const int routeLane = parentLane(e, e.h->FrontPaths[0]);
    int nPoi = 0, nRoute = 0;
    if (x.LaneObjId < 0 || routeLane < 0 || !placeOfAct(x, &nPoi)) return 99;
    if (x.LaneObjId == routeLane || !placeOfLane(x, routeLane, &nRoute)) return 0;
    int count = 0;
    for (int p = std::min(nRoute, nPoi); p < std::max(nRoute, nPoi); p++) {
        const tRoadLaneListExtEntry *l = laneAt(x, p);
        if (l != nullptr && l->Width >= 1e-6) count++;
    }
    return nPoi > nRoute ? count : -count;
}

// Whether the observer's lane, or its neighbour on the scope's side, comes from (or leads into)
// another link without passing a junction.
bool directJunction(const Eval &e, int scope)
{
    const tRoadPath *obs = pathOf(e, e.obsPath);
    if (obs == nullptr || rootIsJunction(e, obs)) return false;
    const double L = obs->length, s = e.sRoute, maxR = e.h->maxR, minR = e.h->minR;
    const bool along = e.dir > 0;
    if (along ? (maxR < L - s && s > 70) : (s > maxR && L - s > 70)) return false;
    const tRoadPathIOList &l = along ? obs->inList : obs->outList;
    const tRoadPath *nb = l.count > 0 ? l.entries[0].path : nullptr;
    if (nb == nullptr || rootIsJunction(e, nb)) return false;
    if (nb->rootObjId != obs->rootObjId) return true;
    const tRoadPath *p = neighbourPath(e, scope);
    if (p == nullptr) return false;
    const bool same = p->dirOnRef == e.key;
    const double need = same ? maxR : -minR;
    double sum = 0;
    for (int k = 0; p != nullptr && k < 2 * ObjByLane_nPathsMax && sum < need; k++) {
        const tRoadPathIOList &m = same ? p->inList : p->outList;
        const tRoadPath *q = m.count > 0 ? m.entries[0].path : nullptr;
        if (q == nullptr || rootIsJunction(e, q)) return false;
        if (q->rootObjId != obs->rootObjId) return true;
        sum += q->length;
        p = q;
    }
    return false;
}

// Appends to the chain the paths that follow p (successors when succ) while there is room.
void appendFollowing(const Eval &e, tOblChain &c, const tRoadPath *p, bool succ)
{
    while (p != nullptr && c.n < ObjByLane_nPathsMax) {
        const tRoadPathIOList &l = succ ? p->outList : p->inList;
        p = l.count > 0 ? l.entries[0].path : nullptr;
        if (p == nullptr || inList(c.Path, c.n, p->objId)) break;
        c.Sgn[c.n] = succ ? 1 : -1;
        c.Path[c.n++] = p->objId;
    }
    (void)e;
}

// The chains ahead and behind; 0 or -11.
int buildChains(Eval &e, bool onRoute)
{
    tObjByLane *h = e.h;
    tOblChain &F = h->FrontChain, &B = h->RearChain;
    F.n = B.n = 0;
    if (onRoute) {
        for (int i = 0; i < e.nFront; i++) F.Path[F.n++] = h->FrontPaths[i];
        for (int i = 0; i < h->nRouteBehind; i++) B.Path[B.n++] = h->RouteBehind[i];
        if (B.n == 0) B.Path[B.n++] = e.obsPath;
        for (int i = 0; i < F.n; i++) F.Sgn[i] = 1;
        for (int i = 0; i < B.n; i++) B.Sgn[i] = -1;
    } else {
        const tRoadPath *obs = pathOf(e, e.obsPath);
        if (obs == nullptr) return -11;
        for (int c = 0; c < 2; c++) {
            tOblChain &C = c == 0 ? F : B;
            const bool succ = (c == 0) == (e.dir > 0);
            C.Path[0] = e.obsPath;
            C.Sgn[0] = succ ? 1 : -1;
            C.n = 1;
            const tRoadPath *p = obs;
            for (int k = 1; C.n < ObjByLane_nPathsMax; k++) {
                p = nextPath(e, p, k, e.sObs, succ);
                if (p == nullptr || inList(C.Path, C.n, p->objId)) break;
                C.Sgn[C.n] = succ ? 1 : -1;
                C.Path[C.n++] = p->objId;
            }
        }
    }
    F.Sgn[0] = e.dir;
    B.Sgn[0] = -e.dir;
    F.nOwn = F.n;
    B.nOwn = B.n;
    // along a neighbouring lane where the own lane leaves the link
    for (int scope : {ObjByLane_ScopeL, ObjByLane_ScopeR}) {
        if (!(scope == ObjByLane_ScopeL ? e.checkL : e.checkR)) continue;
        const tRoadPath *n = neighbourPath(e, scope);
        if (n == nullptr || n->dirOnRef != pathOf(e, e.obsPath)->dirOnRef) continue;
        const bool fwd = e.dir > 0;
        if (F.n < ObjByLane_nPathsMax) appendFollowing(e, F, n, fwd);
        if (B.n < ObjByLane_nPathsMax) appendFollowing(e, B, n, !fwd);
    }
    return 0;
}

// The link and junction sets of the chains, rebuilt when the route moved on.
void buildSets(Eval &e)
{
    tObjByLane *h = e.h;
    const int first = h->FrontChain.n > 0 ? h->FrontChain.Path[0] : -1;
    if (first == h->KeyFirst && e.nFront == h->KeyNFront && h->nRouteBehind == h->KeyNBehind) return;
    h->KeyFirst = first;
    h->KeyNFront = e.nFront;
    h->KeyNBehind = h->nRouteBehind;
    h->nLinkSet = h->nJuncSet = 0;
    for (const tOblChain *c : {&h->FrontChain, &h->RearChain})
        for (int i = 0; i < c->n; i++) {
            const tRoadPath *p = pathOf(e, c->Path[i]);
            if (p == nullptr) continue;
            const bool link = RoadGetObjectType(e.road, p->rootObjId) == ROAD_OT_LINK;
            int *set = link ? h->LinkSet : h->JuncSet;
            int &n = link ? h->nLinkSet : h->nJuncSet;
            int id = p->rootObjId;
            if (RoadGetObjectType(e.road, id) == ROAD_OT_JUNCTIONLINK) {
                int t = -1;
                id = RoadGetParentObjectId(e.road, id, &t);
            }
            if (!inList(set, n, id) && n < obl_nSetMax) set[n++] = id;
        }
}

// Keeps the candidates that touch the chains' road.
void filterCandidates(Eval &e)
{
    tObjByLane *h = e.h;
    int kept = 0;
    for (int i = 0; i < h->nCand; i++) {
        const tOblCand &c = h->Cand[i];
        int onJunc, link, junc, next;
        double toNext, toLast;
        const tTrafficObj *o = c.iObj >= e.nTraffic            ? nullptr
                               : h->Kind == ObjByLaneKind_Traffic ? Traffic_GetByInternalIndex(c.iObj)
                                                                  : Traffic_GetByTrfId(c.iObj);
        if (o != nullptr) {
            onJunc = o->onJunction;
            link = o->LinkObjId;
            junc = o->JuncObjId;
            next = o->nextJuncObjId;
            toNext = o->s2nextJunc;
            toLast = o->s2lastJunc;
        } else {
            onJunc = Vehicle.Road.onJunction;
            link = Vehicle.Road.LinkObjId;
            junc = Vehicle.Road.JuncObjId;
            next = Vehicle.Road.nextJuncObjId;
            toNext = Vehicle.Road.s2nextJunc;
            toLast = Vehicle.Road.s2lastJunc;
        }
        const tBound *b = c.Bound;
        const double ahead = std::max(0.0, b->RearOffset + b->Length), behind = std::max(0.0, -b->RearOffset);
        bool touch;
        if (o == nullptr && c.iObj < e.nTraffic)
            touch = false; // gone since the refresh
        else if (onJunc)
            touch = inList(h->JuncSet, h->nJuncSet, junc);
        else
            touch = inList(h->LinkSet, h->nLinkSet, link) ||
                    (ahead > toNext && inList(h->JuncSet, h->nJuncSet, next)) ||
                    (behind > toLast && inList(h->JuncSet, h->nJuncSet, junc));
        if (touch) h->Cand[kept++] = c;
        else obl_ClearObj(h->Obj[c.iObj]);
    }
    h->nCand = kept;
}

// Where the chain enters each path and how far it runs on it; cuts it after the window.
// 0, -8 or -9.
int chainLengths(Eval &e, tOblChain &c, tOblSlot *slots, double limit, double *sum)
{
    const tRoadPath *p0 = pathOf(e, c.Path[0]);
    *sum = 0;
    c.Entry[0] = e.sObs;
    c.Cum[0] = 0;
    if (c.Sgn[0] > 0) {
        double sOut = p0->length;
        if (c.n > 1) RU_DynPath_GetLenRef(c.Path[0], -1, c.Path[1], nullptr, &sOut, nullptr);
        c.Contrib[0] = sOut - e.sObs;
    } else {
        double sIn = 0;
        if (c.n > 1) RU_DynPath_GetLenRef(c.Path[0], c.Path[1], -1, &sIn, nullptr, nullptr);
        c.Contrib[0] = e.sObs - sIn;
    }
    *sum = c.Contrib[0];
    int n = 1;
    for (int k = 1; k < c.n && *sum <= limit; k++) {
        // where the chain leaves the own lane for the neighbouring one, the two are not joined
        const int prev = k == c.nOwn ? -1 : c.Path[k - 1];
        const int next = k + 1 < c.n && k + 1 != c.nOwn ? c.Path[k + 1] : -1;
        double sIn = 0, sOut = 0, len = 0;
        const bool along = c.Sgn[k] > 0;
        int rv = along ? RU_DynPath_GetLenRef(c.Path[k], prev, next, &sIn, &sOut, &len)
                       : RU_DynPath_GetLenRef(c.Path[k], next, prev, &sIn, &sOut, &len);
        if (rv != 0)
            rv = along ? RU_DynPath_GetLenRef(c.Path[k], next, prev, &sIn, &sOut, &len)
                       : RU_DynPath_GetLenRef(c.Path[k], prev, next, &sIn, &sOut, &len);
        if (rv != 0) return -9;
        // A path's start depends on the path alone (the handle's road is fixed): evaluated once
        // while the slot keeps the same path, not in every call.
        tOblSlot &sl = slots[k];
        if (sl.StartOf != c.Path[k]) {
            sl.StartOf = -1;
            if (evalPath(sl.RE, 0, c.Path[k], 0.01, 0, nullptr, &sl.Res) != 0) return -8;
            sl.StartOf = c.Path[k];
        }
        sl.Evaluated = 1;
        c.Entry[k] = along ? sIn : sOut;
        c.Cum[k] = *sum;
        c.Contrib[k] = std::abs(len);
        *sum += c.Contrib[k];
        n = k + 1;
    }
    c.n = n;
    c.nOwn = std::min(c.nOwn, n);
    // a closed circuit of one path
    if (c.nOwn == 1 && n == 1 && c.Sgn[0] > 0)
        for (int i = 0; i < p0->outList.count; i++)
            if (p0->outList.entries[i].path == p0) *sum += p0->length;
    for (int k = 0; k < c.nOwn; k++) {
        const int lane = parentLane(e, c.Path[k]);
        c.nLT[ObjByLane_ScopeC][k] = lane >= 0 ? 1 : 0;
        c.LT[ObjByLane_ScopeC][k][0] = lane;
    }
    return 0;
}

// Whether a lane counts as a lane of a side scope.
bool counts(const tObjByLane *h, const tRoadLaneListExtEntry &l)
{
    const int idx = laneTypeIndex(l.Type);
    return idx >= 0 && ((h->DrvOn[idx] == 1 && l.Width > h->LaneWidthMin) || h->DrvOver[idx] == 1);
}

// Does lane path p hold its lane at s? And the nearest toggle ahead (sgn) from s, if any.
bool laneExists(const tRoadPath *p, double s)
{
    int before = 0;
    for (int i = 0; i < p->nWidthSwitch; i++)
        if (p->widthSwitchS[i] < s) before++;
    return (p->widthOkAtStart == 1) == (before % 2 == 0);
}
bool nextToggle(const tRoadPath *p, double s, int sgn, double *dist)
{
    bool any = false;
    for (int i = 0; i < p->nWidthSwitch; i++) {
        const double d = sgn * (p->widthSwitchS[i] - s);
        if (d > 0 && (!any || d < *dist)) {
            *dist = d;
            any = true;
        }
    }
    return any;
}

// Length of lane i of a side scope along the chain (ahead: with the lane's toggles).
double laneLength(const Eval &e, const tOblChain &c, int scope, int i, bool front)
{
    double sum = 0;
    for (int p = 0; p < c.n; p++) {
        if (c.nLT[scope][p] <= i) break;
        const tRoadPath *lp = pathOf(e, RoadLaneGetLanePathObjId(e.road, c.LT[scope][p][i]));
        if (lp == nullptr) break;
        const tRoadPath *chainPath = pathOf(e, c.Path[p]);
        // the travel direction along the lane path, and where the chain stands on it
        const int sgn = lp->dirOnRef == chainPath->dirOnRef ? c.Sgn[p] : -c.Sgn[p];
        const double frac = chainPath->length > 0 ? (p == 0 ? e.sObs : c.Entry[p]) / chainPath->length : 0;
        const double sOwn = (lp->dirOnRef == chainPath->dirOnRef ? frac : 1 - frac) * lp->length;
        const double s = p == 0 ? sOwn : (sgn > 0 ? 0.0 : lp->length);
        const double rest = sgn > 0 ? lp->length - s : s;
        if (!front) {
            sum += p == 0 ? rest : lp->length;
            continue;
        }
        if (!laneExists(lp, p == 0 ? s : (sgn > 0 ? 1e-9 : lp->length - 1e-9))) break;
        double d = 0;
        if (nextToggle(lp, s, sgn, &d) && d < rest) {
            sum += d;
            break;
        }
        sum += rest;
    }
    return sum;
}

// Side scopes: lanes beside each chain position, and their lengths.
void sideScopes(Eval &e)
{
    tObjByLane *h = e.h;
    for (int scope : {ObjByLane_ScopeL, ObjByLane_ScopeR}) {
        const int want = std::min(h->nLanes[scope], h->nLanesMax[scope]);
        for (int d = 0; d < 2; d++) {
            tOblChain &c = d == 0 ? h->FrontChain : h->RearChain;
            for (int p = 0; p < ObjByLane_nPathsMax; p++) c.nLT[scope][p] = 0;
            if (want <= 0 || (d == 0 ? !(h->Range[scope][1] > 0) : !(h->Range[scope][0] < 0))) continue;
            for (int p = 0; p < c.n; p++) {
                const tOblSlot &sl = p == 0 ? h->Front[0] : (d == 0 ? h->Front[p] : h->Rear[p]);
                const tRoadPath *cp = pathOf(e, c.Path[p]);
                if (!onLink(e, cp) || sl.Res.onJuncLink) break;
                const tRoadLaneListExt &x = sl.Res.Lanes;
                int place = 0;
                if (!placeOfAct(x, &place)) break;
                int found = 0;
                const int step = sideStep(e, scope);
                while (found < want && (p == 0 || found < c.nLT[scope][p - 1])) {
                    place += step;
                    const tRoadLaneListExtEntry *l = laneAt(x, place);
                    if (l == nullptr || !counts(h, *l)) break;
                    c.LT[scope][p][found] = l->LaneObjId;
                    if (p == 0) {
                        tOblLane &rec = h->Lanes[scope][found];
                        const int idx = laneTypeIndex(l->Type);
                        rec.ObjId = l->LaneObjId;
                        rec.Type = idx;
                        rec.DrvOn = h->DrvOn[idx];
                        rec.Width = l->Width;
                        rec.tLat = e.dir * l->tMidLane;
                    }
                    found++;
                }
                c.nLT[scope][p] = found;
                if (found == 0) break;
            }
        }
    }
}

// Along the neighbouring lane of a scope whose direct-junction check succeeded: its own paths
// give the lane ids where the chain's cross-sections have none.
void directJunctionSections(Eval &e)
{
    tObjByLane *h = e.h;
    for (int scope : {ObjByLane_ScopeL, ObjByLane_ScopeR}) {
        if (!(scope == ObjByLane_ScopeL ? e.checkL : e.checkR) || h->nLanesMax[scope] == 0) continue;
        const tRoadPath *n = neighbourPath(e, scope);
        if (n == nullptr) continue;
        const bool same = n->dirOnRef == pathOf(e, e.obsPath)->dirOnRef;
        for (int d = 0; d < 2; d++) {
            tOblChain &c = d == 0 ? h->FrontChain : h->RearChain;
            const bool succ = (d == 0) == same;
            const tRoadPath *p = n;
            for (int k = 1; k < ObjByLane_nPathsMax && k < c.n; k++) {
                const tRoadPathIOList &l = succ ? p->outList : p->inList;
                p = l.count > 0 ? l.entries[0].path : nullptr;
                if (p == nullptr) break;
                if (d == 0 && c.nLT[scope][k] > 0) continue;
                const int lane = parentLane(e, p->objId);
                if (lane < 0) break;
                c.nLT[scope][k] = 1;
                c.LT[scope][k][0] = lane;
            }
        }
    }
}

// The scope and lane index of a lane at a chain position, false when it is in none.
bool findLane(const tOblChain &c, int k, int lane, int *scope, int *idx)
{
    for (int s : {ObjByLane_ScopeC, ObjByLane_ScopeL, ObjByLane_ScopeR})
        for (int i = 0; i < c.nLT[s][k]; i++)
            if (c.LT[s][k][i] == lane) return *scope = s, *idx = i, true;
    return false;
}

// Places every candidate into the lanes it occupies.
void placeObjects(Eval &e, bool rearExt)
{
    tObjByLane *h = e.h;
    const tOblChain &F = h->FrontChain, &B = h->RearChain;
    bool anyRear = false;
    for (int s = 0; s < ObjByLane_nScopes; s++) anyRear = anyRear || (e.nLanesW[s] > 0 && h->Range[s][0] < 0);
    const tRoadPath *obs = pathOf(e, e.obsPath);
    const tRoadPath *last = F.n > 0 ? pathOf(e, F.Path[F.n - 1]) : nullptr;
    bool circuit = false;
    for (int i = 0; last != nullptr && i < last->outList.count; i++) circuit = circuit || last->outList.entries[i].path == obs;
    double afterFirst = 0;
    for (int k = 1; k < F.n; k++) afterFirst += F.Contrib[k];
    const double reEval = h->UpdDist > 0 ? h->UpdDist : 1e-6;

    for (int ci = 0; ci < h->nCand; ci++) {
        const tOblCand &cand = h->Cand[ci];
        const tBound *b = cand.Bound;
        tOblObj &rec = h->Obj[cand.iObj];
        obl_LiveObj(h, cand.iObj); // its points' paths are kept below
        int counted[obl_nPnt] = {0};
        double dp2 = 0;
        for (int k = 0; k < 3; k++) dp2 += (b->RefPos[k] - e.poi[k]) * (b->RefPos[k] - e.poi[k]);
        const int nP = std::min(b->nPoints, (int)obl_nPnt);
        if (h->DetectObjSamePos == 1 && dp2 <= b->Radius * b->Radius) {
            for (int k = 0; k < nP; k++) counted[k] = 1;
        } else {
            Bound_EdgeDetect_Eval(h->Edge, e.poi, b, counted);
        }
        tObjByLaneObjOut o{};
        o.ObjID = cand.ObjId;
        o.sMin = o.tMin = 1000000.0;
        o.sMax = o.tMax = -1000000.0;
        bool lanes[ObjByLane_nScopes][ObjByLane_nLanesMax] = {};
        bool anyPlaced = false;
        int beyond = 0; // -1 / +1: a point lay beyond the right / left edge of a junction path
        double minDir[3] = {0, 0, 0};
        for (int ip = 0; ip < nP; ip++) {
            if (counted[ip] <= 0) continue;
            tBoundPntInfo q{};
            q.ObjId = cand.ObjId;
            q.iPnt = ip;
            q.PathObjId2 = -1;
            q.ReEvalDist = reEval;
            const tOblChain *chain = nullptr;
            int k = -1;
            int start = 0;
            for (int j = 0; j < F.n; j++)
                if (F.Path[j] == rec.PntPath[ip]) start = j;
            for (int j = 0; j < F.n && chain == nullptr; j++) {
                const int jj = (start + j) % F.n;
                q.PathObjId1 = F.Path[jj];
                if (Bound_GetPntInfo_REonPath(&q) == 0) chain = &F, k = jj;
            }
            for (int j = 1; anyRear && j < B.n && chain == nullptr; j++) {
                q.PathObjId1 = B.Path[j];
                if (Bound_GetPntInfo_REonPath(&q) == 0) chain = &B, k = j;
            }
            if (chain == nullptr) {
                rec.PntPath[ip] = -1;
                continue;
            }
            rec.PntPath[ip] = q.PathObjId1;
            const tRoadPath *cp = pathOf(e, chain->Path[k]);
            double s = chain->Cum[k] + chain->Sgn[k] * (q.s - chain->Entry[k]);
            if (chain == &B) s = -s;
            if (chain == &F && k == 0 && circuit && std::abs(s) > 1.5 * h->maxR)
                s += s < 0 ? obs->length + afterFirst : -obs->length;
            const double t = e.dir * q.t;
            int scope = ObjByLane_ScopeC, idx = 0;
            const tOblSlot &sl = k == 0 ? h->Front[0] : (chain == &F ? h->Front[k] : h->Rear[k]);
            if (onLink(e, cp) && q.Res[1] == 0) {
                const tBoundPntCache &cache = b->Cache[ip];
                const int lane = cache.Valid ? cache.LaneObjId : q.LaneObjId;
                if (!findLane(*chain, k, lane, &scope, &idx)) continue;
            } else {
                const double wl = h->LaneWidthFac * sl.Res.Width[0], wr = h->LaneWidthFac * sl.Res.Width[1];
                const int side = q.t > wl ? 1 : (q.t < -wr ? -1 : 0);
                if (side != 0) {
                    if (beyond == -side) {
                        beyond = 2; // spans the lane
                    } else {
                        if (beyond != 2) beyond = side;
                        continue;
                    }
                }
            }
            if (idx >= e.nLanesW[scope] && scope != ObjByLane_ScopeC) continue;
            lanes[scope][idx] = true;
            anyPlaced = true;
            if (s < o.sMin) {
                o.sMin = s;
                for (int m = 0; m < 3; m++) {
                    o.ex[m] = e.dir * q.sDir[m];
                    o.ey[m] = e.dir * q.tDir[m];
                    minDir[m] = q.sDir[m];
                }
            }
            o.sMax = std::max(o.sMax, s);
            o.tMin = std::min(o.tMin, t);
            o.tMax = std::max(o.tMax, t);
        }
        if (!anyPlaced) continue;
        // The object's own longitudinal speed: whether it comes towards the observer is told by
        // Oncoming, so the users (driver model, traffic) take the closing speed from both.
        o.VelLong = b->Speed;
        const double *v = std::abs(b->Speed) > 0.01 ? b->Vel : b->ex;
        const double dot = minDir[0] * v[0] + minDir[1] * v[1] + minDir[2] * v[2];
        o.Oncoming = (dot < 0) != (e.dir < 0) ? 1 : 0;
        for (int s = 0; s < ObjByLane_nScopes; s++)
            for (int i = 0; i < h->nLanesMax[s] && i < ObjByLane_nLanesMax; i++) {
                if (!lanes[s][i]) continue;
                tOblLane &l = h->Lanes[s][i];
                const double lower = rearExt ? RearLimitExt : h->Range[s][0];
                if (o.sMin >= 0 && o.sMin > l.LengthFront) continue;
                if (o.sMin < 0 && -o.sMin > l.LengthRear) continue;
                if (o.sMin < lower || o.sMin > h->Range[s][1]) continue;
                if (l.nObj < h->nObjCap) l.Obj[l.nObj++] = o;
            }
    }
}

// The lanes and their objects into out.
void output(Eval &e, tObjByLaneOut *out)
{
    tObjByLane *h = e.h;
    const double c0 = h->Lanes[ObjByLane_ScopeC] != nullptr ? h->Lanes[ObjByLane_ScopeC][0].tLat : 0;
    for (int s = 0; s < ObjByLane_nScopes; s++) {
        const int n = e.nLanesW[s];
        out->nLanes[s] = n;
        if (n == 0)
            for (int i = 0; i < ObjByLane_nLanesMax; i++) out->Lanes[s][i].ObjID = out->Lanes[s][i].Type = -1;
        for (int i = 0; i < n; i++) {
            tOblLane &l = h->Lanes[s][i];
            int nf = 0, nr = 0;
            for (int j = 0; j < l.nObj; j++) {
                const tObjByLaneObjOut &o = l.Obj[j];
                if (o.sMin <= 0 && o.sMax <= 0) {
                    h->SortR[nr++] = o;
                } else if (o.sMin >= 0 && o.sMax >= 0) {
                    h->SortF[nf++] = o;
                } else {
                    h->SortR[nr++] = o;
                    h->SortF[nf++] = o;
                }
            }
            std::sort(h->SortF, h->SortF + nf, [](const auto &a, const auto &b) { return a.sMin < b.sMin; });
            std::sort(h->SortR, h->SortR + nr, [](const auto &a, const auto &b) { return a.sMin > b.sMin; });
            tObjByLaneLaneOut &lo = out->Lanes[s][i];
            lo.ObjID = l.ObjId;
            lo.Type = l.Type;
            lo.DrvOn = l.DrvOn;
            lo.LengthFront = l.LengthFront;
            lo.LengthRear = l.LengthRear;
            lo.Width = l.Width;
            lo.InDrvDir = l.InDrvDir;
            lo.tPathOff = std::abs(c0 - l.tLat) * (s == ObjByLane_ScopeR ? -1 : 1);
            lo.nObjF = lo.ObjF != nullptr ? std::min(nf, h->nObjMax[s]) : 0;
            lo.nObjR = lo.ObjR != nullptr ? std::min(nr, h->nObjMax[s]) : 0;
            for (int j = 0; j < lo.nObjF; j++) lo.ObjF[j] = h->SortF[j];
            for (int j = 0; j < lo.nObjR; j++) lo.ObjR[j] = h->SortR[j];
        }
    }
}

// Warnings of a POI beside a junction path: once per path.
bool mayWarn(const tObjByLane *h)
{
    return h->Kind != ObjByLaneKind_Traffic || simCore.LogFlags[SCLog_Traffic] != 0;
}

int fail(tObjByLane *h, tObjByLaneOut *out, int code)
{
    obl_Reset(h, out);
    return code;
}

} // namespace

int ObjByLane_Eval(tObjByLane *h, tObjByLaneOut *out)
{
    bool anyLanes = false;
    for (int s = 0; h != nullptr && s < ObjByLane_nScopes; s++) anyLanes = anyLanes || h->Lanes[s] != nullptr;
    if (h == nullptr || h->Cand == nullptr || h->Obj == nullptr || !anyLanes) {
        LogErrF(EC_Sim, "%s: Eval - Invalid handle", "ObjectByLane");
        return -12;
    }
    Eval e{};
    e.h = h;
    e.road = Env.Road;
    // 1. preparation
    e.nTraffic = h->Kind == ObjByLaneKind_Traffic ? Traffic_GetNObj_Internal() : Traffic_GetNObj();
    h->nObj = std::min(h->nObjCap, std::max(0, e.nTraffic) + Vehicle_nTrailer + 1);
    e.nTraffic = std::min(e.nTraffic, h->nObj);
    int sum = 0;
    for (int s = 0; s < ObjByLane_nScopes; s++) {
        e.nLanesW[s] = std::clamp(h->nLanes[s], 0, h->nLanesMax[s]);
        sum += e.nLanesW[s];
    }
    if (sum == 0 || h->FrontPaths[0] < 0) return fail(h, out, -5);
    obl_ResetFull(out);
    e.nFront = leading(h->FrontPaths);
    for (auto &sl : h->Front) sl.Evaluated = 0;
    for (auto &sl : h->Rear) sl.Evaluated = 0;

    // 2. the POI on the route's path
    tOblSlot &s0 = h->Front[0];
    // The path's middle at the POI: for a POI on it (t 0, as the traffic's own objects have it)
    // that is the POI's own evaluation, the same inputs giving the same answer, made once into the
    // slot (a result of a few kilobytes, neither cleared nor copied a call).
    const bool onMiddle = h->tPOI == 0 && !std::signbit(h->tPOI);
    tRoadPathGeoEvalRes *poiRes = onMiddle ? &s0.Res : &h->PoiRes;
    if (evalPath(s0.RE, 0, h->FrontPaths[0], h->sPOI, h->tPOI, nullptr, poiRes) != 0) return fail(h, out, -8);
    e.first = poiRes;
    for (int k = 0; k < 3; k++) e.poi[k] = poiRes->xyz[k];
    e.sRoute = poiRes->s;
    e.tRoute = poiRes->t;
    e.tOffRoute = poiRes->tPathOff;
    if (!onMiddle && evalPath(s0.RE, 0, h->FrontPaths[0], h->sPOI, 0, nullptr, &s0.Res) != 0) return fail(h, out, -8);
    if (s0.Res.Path == nullptr) return fail(h, out, -8);
    for (int k = 0; k < 3; k++) e.pathDir[k] = s0.Res.suv[k];
    e.key = s0.Res.Path->dirOnRef;

    // 3. candidates, at the update period
    if (SimCore.Time - h->tRefresh >= h->UpdPeriod - 0.5 * SimCore.DeltaT) refreshCandidates(e);

    // 4. the route behind
    bool anyRear = false;
    for (int s = 0; s < ObjByLane_nScopes; s++) anyRear = anyRear || h->Range[s][0] < 0;
    if (anyRear) buildRouteBehind(e);

    // 5., 6. the lane difference and the observer's path
    int laneD = laneDiff(e);
    const double w = (std::abs(s0.Res.Width[0]) + std::abs(s0.Res.Width[1])) / 2 *
                     (s0.Res.Path->kind == ROAD_OT_LANEPATH ? 1.0 : h->LaneWidthFac);
    const bool onRoute = -w <= e.tRoute && e.tRoute <= w;
    if (onRoute) {
        e.obsPath = h->FrontPaths[0];
        e.dir = 1;
        laneD = 0;
    } else {
        const int lane = e.first->Lanes.LaneObjId;
        if (lane < 0) return fail(h, out, -11);
        const tRoadPath *fp = s0.Res.Path;
        if (e.first->onJuncLink || rootIsJunction(e, fp)) {
            if (h->WarnPathCur != fp->objId && mayWarn(h))
                LogWarnF(EC_Sim,
                         "ObjectByLane Sensor '%s': POI is on a junction but not within bounds of the "
                         "driving path. No information about objects can be collected outside the "
                         "bounds. QORDriver may not work correctly in this case.",
                         h->Name != nullptr ? h->Name : "");
            h->WarnPathCur = fp->objId;
            return fail(h, out, -11);
        }
        e.obsPath = RoadLaneGetLanePathObjId(e.road, lane);
        const tRoadPath *op = pathOf(e, e.obsPath);
        if (op == nullptr) {
            // once per route path: a memory that only a junction sets would never let it out
            if (h->WarnPathLast != fp->objId && mayWarn(h)) LogWarnF(EC_Sim, "ObjectByLane Sensor: POI not on a lane");
            h->WarnPathLast = fp->objId;
            return fail(h, out, -11);
        }
        e.dir = op->dirOnRef == e.key ? 1 : -1;
    }

    // 7. the POI on the observer's path (from here on the first slot holds it, not the POI's
    // evaluation on the route's path)
    e.first = nullptr;
    if (evalPath(s0.RE, 1, e.obsPath, 0, 0, e.poi, &s0.Res) != 0) return fail(h, out, -8);
    s0.Evaluated = 1;
    e.sObs = s0.Res.s;

    // 8., 9., 10., 11. direct junctions, chains, the road they cover, the candidates on it
    e.checkL = directJunction(e, ObjByLane_ScopeL);
    e.checkR = !e.checkL && directJunction(e, ObjByLane_ScopeR);
    if (buildChains(e, onRoute) != 0) return fail(h, out, -11);
    buildSets(e);
    filterCandidates(e);

    // 12. the centre scope and the chain lengths
    for (int s = 0; s < ObjByLane_nScopes; s++)
        for (int i = 0; i < h->nLanesMax[s]; i++) {
            tOblLane &l = h->Lanes[s][i];
            l.ObjId = l.Type = -1;
            l.DrvOn = l.nObj = l.InDrvDir = 0;
            l.LengthFront = l.LengthRear = l.Width = l.tLat = 0;
        }
    tOblChain &F = h->FrontChain, &B = h->RearChain;
    for (int s = 0; s < ObjByLane_nScopes; s++)
        for (int k = 0; k < ObjByLane_nPathsMax; k++) F.nLT[s][k] = B.nLT[s][k] = 0;
    double front = 0, rear = 0;
    if (h->maxR > 0) {
        const int rv = chainLengths(e, F, h->Front, h->maxR, &front);
        if (rv != 0) return fail(h, out, rv);
    } else {
        F.n = F.nOwn = 1;
        F.nLT[ObjByLane_ScopeC][0] = 1;
        F.LT[ObjByLane_ScopeC][0][0] = parentLane(e, e.obsPath);
        F.Cum[0] = 0;
        F.Entry[0] = e.sObs;
    }
    if (h->minR < 0) {
        const int rv = chainLengths(e, B, h->Rear, -h->minR, &rear);
        if (rv != 0) return fail(h, out, rv);
    } else {
        B.n = B.nOwn = 1;
        B.nLT[ObjByLane_ScopeC][0] = F.nLT[ObjByLane_ScopeC][0];
        B.LT[ObjByLane_ScopeC][0][0] = F.LT[ObjByLane_ScopeC][0][0];
        B.Cum[0] = 0;
        B.Entry[0] = e.sObs;
    }
    const bool rearExt = B.n > B.nOwn;
    if (h->Lanes[ObjByLane_ScopeC] != nullptr) {
        tOblLane &c = h->Lanes[ObjByLane_ScopeC][0];
        c.InDrvDir = e.dir;
        c.LengthFront = front;
        c.LengthRear = rear;
        c.Width = std::abs(s0.Res.Width[0]) + std::abs(s0.Res.Width[1]);
        c.tLat = e.dir * s0.Res.tPathOff;
        c.ObjId = parentLane(e, e.obsPath);
        int place = 0;
        const tRoadLaneListExtEntry *l = c.ObjId >= 0 && placeOfLane(s0.Res.Lanes, c.ObjId, &place)
                                             ? laneAt(s0.Res.Lanes, place) : nullptr;
        c.Type = c.ObjId < 0 ? -1 : (s0.Res.onJuncLink ? 0 : (l != nullptr ? laneTypeIndex(l->Type) : -1));
        c.DrvOn = c.Type >= 0 ? h->DrvOn[c.Type] : 0;
    }
    e.nLanesW[ObjByLane_ScopeC] = std::min(e.nLanesW[ObjByLane_ScopeC], F.nLT[ObjByLane_ScopeC][0]);

    // 13., 14. the side scopes
    sideScopes(e);
    directJunctionSections(e);
    for (int scope : {ObjByLane_ScopeL, ObjByLane_ScopeR}) {
        const int n = std::max(F.nLT[scope][0], B.nLT[scope][0]);
        e.nLanesW[scope] = std::min(e.nLanesW[scope], n);
        for (int i = 0; i < e.nLanesW[scope]; i++) {
            tOblLane &l = h->Lanes[scope][i];
            const tRoadPath *lp = pathOf(e, RoadLaneGetLanePathObjId(e.road, l.ObjId));
            l.InDrvDir = lp != nullptr && lp->dirOnRef != e.key ? -1 : 1;
            if (h->Range[scope][1] > 0) l.LengthFront = laneLength(e, F, scope, i, true);
            if (h->Range[scope][0] < 0) l.LengthRear = laneLength(e, B, scope, i, false);
        }
    }

    // 15. the objects
    placeObjects(e, rearExt);

    // 16. output
    if (out != nullptr) {
        out->LaneDiff = laneD;
        out->tPOI = e.dir * s0.Res.t;
        out->tPath = (h->Lanes[ObjByLane_ScopeC] != nullptr ? h->Lanes[ObjByLane_ScopeC][0].tLat : 0) -
                     (e.tOffRoute + e.tRoute);
        out->TimeStamp = SimCore.Time;
        output(e, out);
    }
    for (auto &sl : h->Front) sl.Evaluated = 0;
    for (auto &sl : h->Rear) sl.Evaluated = 0;
    return 0;
}
