// The routing of a traffic object at the start: read from the test run or taken from the start
// position, the start checked against it (and moved onto later paths of a dynamic path list),
// a routing built from the start when the object has none, and the start of the centre of mass
// and the road-relative orientation on it. Test-run start thread; temporary evaluation handles
// are deleted before returning.
#include "driver/startpos/StartPosition_Traffic.h"

#include "core/rt/InfoUtils.h"
#include "road/core/RoadObject.h"
#include "road/network/RoadLanePath.h"
#include "road/network/RoadPath.h"
#include "road/network/RoadRoute.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

namespace {

// Slack for a point at the ends of a path, and for connections that count as lying at a path's
// end.
constexpr double EndEps = 1e-6;

const char *startKey(tInfo *inf, const char *prefix, const char *key)
{
    return inf ? iGetStrOpt(inf, trafficSPKey(prefix, key), nullptr) : nullptr;
}

// Makes the route the object's routing: Kind 0, or Kind 1 for a pathway, which is refused for all
// but pedestrians. rec is already changed when -1 is returned.
int routeRouting(tRoadInst *road, tStartPosTrfObj *rec, int routeObjId, const char *label, tStartPosLogFunc errF)
{
    tStartPosRouting &r = rec->Routing;
    r.Kind = 0;
    r.RouteObjId = routeObjId;
    r.RouteId = RoadRouteObjIdGetRouteId(road, routeObjId);
    r.nPaths = 0;
    if (RoadRouteGetType(road, routeObjId) == 1002) {
        if (rec->MotionKind != TrfMK_Pedestrian) {
            TrfStartPosLogF(errF, "%s: Route of type Pathway only available for traffic pedestrians", label);
            return -1;
        }
        r.Kind = 1;
    }
    return 0;
}

// An empty list is a valid interim state: TrafficObj_CheckForNewRoute later puts the path of the
// start position into it and keeps contMode.
void emptyPathList(tStartPosRouting &r, int contMode)
{
    r.Kind = 2;
    r.RouteId = r.RouteObjId = -1;
    r.ContMode = contMode;
    r.nPaths = 0;
}

// The rotation of obj in the road frame: R_road^T R_obj (the road frame's axes as columns).
void relToRoad(const double road[9], const double obj[9], double rel[9])
{
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++)
            rel[3 * i + j] = road[i] * obj[j] + road[3 + i] * obj[3 + j] + road[6 + i] * obj[6 + j];
}

// The road frame of a routing result as a matrix with the tangent, lateral and normal as columns.
void roadFrameOf(const tRoadRouteEvalExtRes &r, double m[9])
{
    for (int i = 0; i < 3; i++) m[3 * i] = r.suv[i], m[3 * i + 1] = r.tuv[i], m[3 * i + 2] = r.nuv[i];
}

// Covers the whole range of path types; a start on a path curve is held to 1006 alone further
// down.
bool isPath(tRoadInst *road, int id)
{
    const int t = RoadGetObjectType(road, id);
    return t >= 1003 && t <= 1006;
}

} // namespace

// Settles the routing from one of three sources: the lead for a semitrailer, the start position
// for an object that does not move or is asked for with fromStart, or else the Routing keys of the
// test run. It returns 0 with an empty path list when the path can only be found from the start
// point.
int trafficObj_GetRouteInfo(tInfo *inf, tRoadInst *road, tStartPosTrfObj *rec, tStartPosLogFunc errF,
                            tStartPosLogFunc warnF, int fromStart)
{
    if (!rec) return -1;
    char prefix[32], label[32];
    trafficSPRecPrefix(rec, prefix, label);
    tStartPosRouting &r = rec->Routing;
    if (rec->MotionKind == TrfMK_SemiTrailer) {
        if (!rec->Lead) {
            TrfStartPosLogF(errF, "%s: No parameter found for route/path selection\n", label);
            return -1;
        }
        // The routing of a lead that could not be placed would only fail again.
        if (rec->Lead->Failed) {
            TrfStartPosLogF(errF, "%s: Leading object's position could not be calculated\n", label);
            return -1;
        }
        // The struct copy below overwrites ContMode, so the trailer's own value is saved and put
        // back.
        const int cont = r.ContMode;
        r = rec->Lead->Routing;
        r.ContMode = cont;
        return 0;
    }
    if (!rec->Movable || (fromStart && !rec->RefByRelRoute)) {
        int nValues = 0, objId = -1, kind = PosKind_Route;
        if (trafficObj_GetStartPosition_KindObjId(inf, road, &nValues, &objId, &kind, nullptr, prefix, label, nullptr, 0) < 0)
            return -1;
        if (kind == PosKind_Route || kind == PosKind_RouteCurve) {
            // A route start without a usable id is an error for a movable object. One that does
            // not move gets an empty list instead, to be filled from its start point.
            if (objId >= 0) return routeRouting(road, rec, objId, label, errF);
            if (rec->Movable) {
                TrfStartPosLogF(errF, "%s: Invalid Route ObjId\n", label);
                return -1;
            }
            emptyPathList(r, 2);
        } else if (kind == PosKind_PathCurve) {
            r.Kind = 3;
            r.RouteId = r.RouteObjId = -1;
            // Lists of custom paths are not extended, hence continuation 0.
            r.ContMode = 0;
            r.nPaths = 1;
            r.PathObjId[0] = objId;
        } else {
            emptyPathList(r, 2);
        }
        return 0;
    }
    const char *type = startKey(inf, prefix, "Routing.Type");
    if (!type) {
        TrfStartPosLogF(errF, "%s: No parameter found for routing type", label);
        return -1;
    }
    if (strcmp(type, "Route") == 0) {
        const char *id = startKey(inf, prefix, "Routing.ObjId");
        // a route id with a tail ("523abc") or a fraction names no route: it is not taken as
        // its digits; words behind it are warned of
        int v[2] = {-1, -1};
        std::string bad, behind;
        const int n =
            id ? startPos_ReadIds(inf, trafficSPKey(prefix, "Routing.ObjId"), v, 2, &bad, &behind)
               : 0;
        // Exactly one id that is not negative is accepted. A missing key leaves n at 0 and ends
        // here too.
        if (n != 1 || v[0] < 0) {
            TrfStartPosLogF(errF, "%s: Invalid Route ObjId '%s', key '%s', file '%s'\n", label,
                            id ? iValueText(inf, trafficSPKey(prefix, "Routing.ObjId")) : "",
                            trafficSPKey(prefix, "Routing.ObjId"), iGetFilename(inf));
            return -1;
        }
        if (!behind.empty())
            TrfStartPosLogF(
                warnF, "%s: Words '%s' behind the last field are ignored, key '%s', file '%s'\n",
                label, behind.c_str(), trafficSPKey(prefix, "Routing.ObjId"), iGetFilename(inf));
        return routeRouting(road, rec, v[0], label, errF);
    }
    int cont;
    // The continuation decides what happens where the list ends: with 0,
    // trafficObj_LookForFurtherPaths does not search for successors.
    if (strcmp(type, "Off") == 0) cont = 0;
    else if (strcmp(type, "Path") == 0) cont = 1;
    else if (strcmp(type, "Lane") == 0) cont = 2;
    else {
        TrfStartPosLogF(errF, "%s: No parameter found for route/path selection\n", label);
        return -1;
    }
    // each id a whole number ("455.7" is refused, not taken as path 455); a longer list than a
    // path list holds, however long, is cut to its first paths and told
    const std::string idKey = trafficSPKey(prefix, "Routing.ObjId");
    int ids[StartPos_nPathMax];
    int n = startPos_RoutingIds(inf, idKey.c_str(), label, ids, StartPos_nPathMax, errF, warnF);
    if (n < 0) return -1;
    // n may be larger than the array, which holds only the first StartPos_nPathMax ids. Cutting it
    // here also keeps startPos_trafficObj_SetDynPath from warning a second time.
    if (n > StartPos_nPathMax) {
        TrfStartPosLogF(warnF,
                        "%s: Maximum number of dynamic paths exceeded. Value is limited to %d "
                        "paths., key '%s', file '%s'\n",
                        label, (int)StartPos_nPathMax, idKey.c_str(), iGetFilename(inf));
        n = StartPos_nPathMax;
    }
    // No ids given: the first path comes from the start position later.
    if (n == 0) {
        emptyPathList(r, cont);
        return 0;
    }
    if (startPos_trafficObj_SetDynPath(&r, road, n, ids, cont, 1, errF, warnF, rec->Index) != 0) return -1;
    // Kind 3 was set by the call above because the list contains a custom path.
    if (r.Kind == 3) {
        if (rec->MotionKind != TrfMK_Pedestrian) {
            TrfStartPosLogF(errF, "%s: Path list with custom paths only available for traffic pedestrians", label);
            return -1;
        }
        if (r.ContMode != 0) {
            TrfStartPosLogF(warnF, "%s: Dynamic path list extension not available for custom paths\n", label);
            r.ContMode = 0;
        }
    }
    return 0;
}

// Moves a start that lies beyond the first path onto the path it falls on, first along the list
// and then along successors chosen by traffic weight. With sMode set it counts the distance past
// sEnd; otherwise it evaluates the start point on each path. On success *s is the s on the path
// that now heads the list.
int trafficObj_LookForFurtherPaths(double sEnd, double *s, const tTrfStartRes *start, int sMode, tRoadInst *road,
                                   tStartPosTrfObj *rec, const char *label, const char *suffix,
                                   tStartPosLogFunc errF, tStartPosCDFFunc cdf, int *randomFlag, void *evalHdl,
                                   int *passed, int *nPassed)
{
    tStartPosRouting &r = rec->Routing;
    const bool custom = r.Kind == 3;
    auto fail = [&]() {
        TrfStartPosLogF(errF, "%s: Start road position is outside of route/path length%s\n", label, suffix);
        return -1;
    };
    // Notes the paths left behind, for callers that need them for the rear hitch. Beyond
    // StartPos_nPathMax further ids are dropped silently.
    auto pass = [&](int id) {
        if (passed && nPassed && *nPassed < StartPos_nPathMax) passed[(*nPassed)++] = id;
    };
    // Is the start on the path entered at sIn? In s mode from the distance beyond the previous
    // end, else by evaluating the start point on it.
    auto onPath = [&](int path, int next, double sIn, double sOut, double over, double *sNew) {
        // With sEnd 100 and *s 103, over is 3. A next path entered at 20 and left at 60 then gives
        // s 23, which lies on it.
        if (sMode) {
            *sNew = sIn + over;
            return *sNew <= sOut;
        }
        if (!start || !evalHdl) return false;
        tRoadRouteEvalExtRes res;
        // A routing of its own with at most two paths. The full list could let the evaluation
        // succeed on its third path and give an s that does not belong to the path being tested.
        tStartPosRouting one{};
        one.Kind = custom ? 3 : 2, one.nPaths = next >= 0 ? 2 : 1, one.PathObjId[0] = path, one.PathObjId[1] = next;
        const double q[5] = {0, 0, start->Pos[0], start->Pos[1], start->Pos[2]};
        void *h = evalHdl;
        if (startPos_traffic_RoadEval(&one, &h, road, 1, 0, q, &res) != 0) return false;
        *sNew = res.s;
        return res.s >= sIn - EndEps && res.s <= sOut + EndEps;
    };
    double over = *s - sEnd;
    // In s mode a start more than one object length past the end is refused rather than followed
    // any further.
    if (sMode && over > rec->Length) return fail();
    auto lenOf = custom ? startPos_DynPathCurve_GetLen : startPos_DynPath_GetLenRef;
    // Begins at 1 because the caller has already found the start to be beyond the first path.
    for (int i = 1; i < r.nPaths; i++) {
        double sIn = 0, sOut = 0;
        if (lenOf(road, r.PathObjId[i], r.PathObjId[i - 1], i + 1 < r.nPaths ? r.PathObjId[i + 1] : -1, &sIn, &sOut,
                  nullptr) != 0)
            return fail();
        double sNew;
        if (onPath(r.PathObjId[i], i + 1 < r.nPaths ? r.PathObjId[i + 1] : -1, sIn, sOut, over, &sNew)) {
            // The ids have to be noted before the shift, which removes them from the list.
            for (int k = 0; k < i; k++) pass(r.PathObjId[k]);
            trafficObj_ShiftDynamicPaths(&r, r.PathObjId[i]);
            *s = sNew;
            return 0;
        }
        // The stretch of the path just tested is used up: with over 3 and a stretch of 2, the next
        // path is tried with 1. Only s mode reads this value.
        over -= sOut - sIn;
    }
    // The list ends first: the last path alone, then its successors.
    for (int k = 0; k + 1 < r.nPaths; k++) pass(r.PathObjId[k]);
    // From here the list holds a single path, which the loop below replaces by its successor step
    // by step.
    if (r.nPaths > 1) trafficObj_ShiftDynamicPaths(&r, r.PathObjId[r.nPaths - 1]);
    if (custom || r.ContMode == 0) return fail();
    // At most ten successors are followed, which also ends the search where paths lead in a
    // circle.
    for (int step = 0; step < 10; step++) {
        const tRoadPath *cur = RoadGetRoadPathByObjId(road, r.PathObjId[0]);
        if (!cur) return fail();
        // Successors fall into two groups, each with its running weights. Group 1 takes those that
        // lead from link to link with a kind other than 1003, and group 0 takes the rest.
        const tRoadPath *cand[2][100];
        double cum[2][100];
        int nc[2] = {0, 0};
        const bool curOnLink = RoadGetObjectType(road, cur->rootObjId) == ROAD_OT_LINK;
        {
            const tRoadPathIOList *list = &cur->outList;
            for (int i = 0; i < list->count; i++) {
                const tRoadPathIOEntry &e = list->entries[i];
                // Only paths with a positive weight that connect at an end of the current path
                // qualify; those branching off on the way are left out.
                if (!e.path || e.path->trfWeight <= 0 || !(e.s < EndEps || e.s > cur->length - EndEps)) continue;
                const bool second = curOnLink && RoadGetObjectType(road, e.path->rootObjId) == ROAD_OT_LINK &&
                                    e.path->kind != 1003;
                const int g = second ? 1 : 0;
                if (nc[g] >= (g ? 99 : 100)) continue;
                // Running totals for the draw: weights 2 and 3 are stored as 2 and 5.
                cum[g][nc[g]] = (nc[g] ? cum[g][nc[g] - 1] : 0) + e.path->trfWeight;
                cand[g][nc[g]++] = e.path;
            }
        }
        // Group 1 is used only when group 0 is empty.
        const int g = nc[0] > 0 ? 0 : 1;
        if (nc[g] == 0) return fail();
        int pick = 0;
        // A lone candidate of group 0 needs no draw, so the random flag then stays untouched.
        // Without cdf the first candidate is taken.
        if (cdf && (g == 1 || nc[g] > 1)) {
            // The clamp keeps an index outside the group from reading past the candidates.
            pick = std::clamp(cdf(cum[g], nc[g]), 0, nc[g] - 1);
            if (randomFlag) *randomFlag = 1;
        }
        const tRoadPath *next = cand[g][pick];
        double sIn = 0, sOut = 0, sEndCur = cur->length;
        startPos_DynPath_GetLenRef(road, cur->objId, -1, next->objId, nullptr, &sEndCur, nullptr);
        // With no path after it, sOut is the full length of the successor.
        startPos_DynPath_GetLenRef(road, next->objId, cur->objId, -1, &sIn, &sOut, nullptr);
        const int ids[2] = {cur->objId, next->objId};
        // Both paths are set together so that their join is checked and the successor is measured
        // from where it is entered. The shift below then leaves the successor alone. Nothing is
        // logged here, since fail gives the message.
        if (startPos_trafficObj_SetDynPath(&r, road, 2, ids, r.ContMode, 0, nullptr, nullptr, rec->Index) != 0)
            return fail();
        pass(cur->objId);
        trafficObj_ShiftDynamicPaths(&r, next->objId);
        double sNew;
        if (onPath(next->objId, -1, sIn, sOut, over, &sNew)) {
            *s = sNew;
            return 0;
        }
        over -= sOut - sIn;
    }
    return 0;
}

// Checks *s against the routing and corrects it where the routing allows: further along a dynamic
// path list, or round a closed route. Pathway routes, Kind 1, pass unchecked.
int trafficObj_CheckForStartPosition(tRoadInst *road, tStartPosTrfObj *rec, double *s, const char *label,
                                     const char *suffix, tStartPosLogFunc errF, tStartPosCDFFunc cdf, int *randomFlag)
{
    if (!rec || !s) return -1;
    tStartPosRouting &r = rec->Routing;
    if (r.Kind == 2 || r.Kind == 3) {
        // An empty list has no length to check against.
        if (r.nPaths <= 0) return 0;
        double sEnd = 0;
        const int next = r.nPaths > 1 ? r.PathObjId[1] : -1;
        if (r.Kind == 2) {
            // The end is where the path is left for the next one, not its full length: on a path
            // of 80 that is left at 60, a start at 70 is already beyond. A custom path is measured
            // alone, over its full length.
            if (startPos_DynPath_GetLenRef(road, r.PathObjId[0], -1, next, nullptr, &sEnd, nullptr) != 0) {
                TrfStartPosLogF(errF, "%s: Failed to get road end on dynamic path\n", label);
                return -1;
            }
        } else if (startPos_DynPathCurve_GetLen(road, r.PathObjId[0], -1, -1, nullptr, &sEnd, nullptr) != 0) {
            TrfStartPosLogF(errF, "%s: Failed to get path end on dynamic path%s\n", label, suffix);
            return -1;
        }
        if (*s < 0) {
            TrfStartPosLogF(errF, "%s: Start road position must be positive%s\n", label, suffix);
            return -1;
        }
        if (*s > sEnd) {
            // With a trailer, the paths passed on the way are kept, as the hitch may still be on
            // one of them. The count starts again at 0 because ids are appended.
            const bool hitch = rec->HasTrailer && r.Kind == 2;
            if (hitch) rec->nHitchPaths = 0;
            // s mode needs neither a start point nor an evaluation handle, so both are null.
            return trafficObj_LookForFurtherPaths(sEnd, s, nullptr, 1, road, rec, label, suffix, errF, cdf, randomFlag,
                                                  nullptr, hitch ? rec->HitchPathObjId : nullptr,
                                                  hitch ? &rec->nHitchPaths : nullptr);
        }
        return 0;
    }
    if (r.Kind != 0) return 0;
    const double len = RoadRouteObjGetLength(road, r.RouteObjId);
    double loopStart = 0, loopLen = 0;
    if (RoadRouteObjClosed(road, r.RouteObjId, &loopStart, &loopLen) == 1) {
        if (*s < 0) {
            // A negative s can be wrapped only if the loop begins at the start of the route: with
            // length 1000, -30 becomes 970. If there is a lead-in before the loop, no place lies
            // before the start.
            if (loopStart < 0.001) *s += len;
            else {
                TrfStartPosLogF(errF, "%s: Start road position must be positive%s\n", label, suffix);
                return -1;
            }
        } else if (*s > len) {
            *s -= loopLen;
            // More than a lap beyond the end: no place of the route.
            if (*s > len) {
                TrfStartPosLogF(errF, "%s: Start road position is outside of route/path length%s\n",
                                label, suffix);
                return -1;
            }
        }
        return 0;
    }
    if (*s < 0) {
        TrfStartPosLogF(errF, "%s: Start road position must be positive%s\n", label, suffix);
        return -1;
    }
    if (*s > len) {
        TrfStartPosLogF(errF, "%s: Start road position is outside of route/path length%s\n", label, suffix);
        return -1;
    }
    return 0;
}

// Gives an object without a routing one that fits its start: the previous routing if the start
// point lies on it, else a list with the one path found from desc. A routing that already holds a
// route or paths is left alone.
int TrafficObj_CheckForNewRoute(tRoadInst *road, tStartPosRouting *r, const tPositionDesc *desc, const char *label,
                                tStartPosLogFunc errF, tStartPosLogFunc warnF, tStartPosCDFFunc cdf, int *randomFlag,
                                const tStartPosRouting *prev, const tTrfStartRes *start)
{
    (void)warnF;
    if (!road || !r || !desc) return -1;
    if ((r->Kind == 0 || r->Kind == 1) && r->RouteObjId >= 0) return 0;
    if ((r->Kind == 2 || r->Kind == 3) && r->nPaths > 0) return 0;
    // The previous routing is tried only if it is of the same kind and not empty and, for path
    // lists, has the same continuation.
    if (prev && start && prev->Kind == r->Kind && (r->Kind < 2 || prev->ContMode == r->ContMode) &&
        (prev->RouteObjId >= 0 || prev->nPaths > 0)) {
        // Works on a copy, so prev stays unchanged and r is written only once the start has been
        // found.
        tStartPosRouting p = *prev;
        for (;;) {
            tStartPosRoadEval e(road);
            if (!e.h) break;
            // The evaluation takes its route from the handle, so each new handle needs the route
            // set first.
            if (p.Kind == 0 && RoadEvalSetRouteByObjId(e.h, p.RouteObjId, 1) != 0) break;
            void *h = e.h;
            tRoadRouteEvalExtRes res;
            const double q[5] = {0, 0, start->Pos[0], start->Pos[1], start->Pos[2]};
            if (p.Kind != 3 && startPos_traffic_RoadEval(&p, &h, road, 1, 1, q, &res) == 0) {
                // Drops the paths before the one the start was found on, so the list begins where
                // the object stands.
                if (p.Kind >= 2 && res.Path) trafficObj_ShiftDynamicPaths(&p, res.Path->objId);
                *r = p;
                return 0;
            }
            // One evaluation reaches just the first few paths, so a long list is moved on by four
            // and tried again. With 11 paths the tries begin at the first and the fifth; the 3
            // then left end the search.
            if (p.Kind < 2 || p.nPaths < 5) break;
            for (int i = 4; i < p.nPaths; i++) p.PathObjId[i - 4] = p.PathObjId[i], p.PathEnd[i - 4] = p.PathEnd[i],
                                                p.PathLen[i - 4] = p.PathLen[i];
            p.nPaths -= 4;
            if (p.nPaths < 5) break;
        }
    }
    // A route cannot be made up from a start position, so for Kind 0 the search ends here. The
    // path kinds go on to find a first path.
    if (r->Kind == 0) {
        TrfStartPosLogF(errF, "%s: No Route specified\n", label);
        return -1;
    }
    int path = -1;
    switch (desc->Kind) {
    case PosKind_Route:
    case PosKind_RelativeRoute: {
        tStartPosRoadEval e(road, 514);
        if (!e.h) {
            TrfStartPosLogF(errF, "%s: Initialization of road eval handle failed\n", label);
            return -1;
        }
        // A relative start names its route in TargetObjId, a direct one in ObjId.
        const int route = desc->Kind == PosKind_Route ? desc->ObjId : desc->TargetObjId;
        if (RoadEvalSetRouteByObjId(e.h, route, 1) != 0) {
            TrfStartPosLogF(errF, "%s: Invalid route ObjId for position\n", label);
            return -1;
        }
        tRoadRouteEvalExtRes res;
        // Once the start has been computed its point is used; only a plain route start without one
        // is looked up by s and t.
        const bool byPoint = desc->Kind == PosKind_RelativeRoute || start;
        const tRoadRouteEvalIn in{desc->s, desc->t, start ? start->Pos[0] : desc->Pos[0],
                                  start ? start->Pos[1] : desc->Pos[1], start ? start->Pos[2] : desc->Pos[2]};
        if (RoadRouteEvalExt(e.h, nullptr, byPoint ? 1 : 0, &in, &res) != 0 || !res.Path) {
            TrfStartPosLogF(errF, "%s: Evaluation of position on route not possible\n", label);
            return -1;
        }
        path = res.Path->objId;
        break;
    }
    case PosKind_Global:
    case PosKind_RelativeGlobal:
    case PosKind_RelativeObject:
    case PosKind_Link:
    case PosKind_RelativeLink: {
        const bool link = desc->Kind == PosKind_Link || desc->Kind == PosKind_RelativeLink;
        tStartPosRoadEval e(road, link ? 514 : 1538);
        if (!e.h) {
            TrfStartPosLogF(errF, "%s: Initialization of road eval handle failed\n", label);
            return -1;
        }
        double pt[3] = {desc->Pos[0], desc->Pos[1], desc->Pos[2]};
        // Relative starts give no final point in desc, so the computed one replaces it. A global
        // start keeps its own coordinates.
        if (start && desc->Kind != PosKind_Global) memcpy(pt, start->Pos, sizeof pt);
        // A link start is given by s and t on the link, so its point is taken from the link frame
        // at that place.
        if (link && desc->Kind == PosKind_Link) {
            tStartPosFrame f;
            if (startPos_LinkFrame(e.h, road, desc->ObjId, desc->s, desc->t, &f) != 0) {
                TrfStartPosLogF(errF, "%s: Invalid position on link\n", label);
                return -1;
            }
            memcpy(pt, f.Pos, sizeof pt);
        }
        const tRoadGeoEvalIn in{pt[0], pt[1], pt[2], 0, 0};
        tRoadGeoEvalExtRes g;
        // A point off the road is refused for global starts but accepted for link starts.
        if (RoadGeoEvalExt(e.h, nullptr, &in, &g) != 0 || (!link && g.onRoad == 0)) {
            TrfStartPosLogF(errF, link ? "%s: Invalid position on link\n" : "%s: Start position is outside of road\n", label);
            return -1;
        }
        if (g.onJunction && !link && prev) {
            TrfStartPosLogF(errF, "%s: Invalid global position on junction\n", label);
            return -1;
        }
        // Off a junction the lane under the point names its path directly. On a junction, or on a
        // link without such a lane, the path starting nearest to the point is taken.
        if (!g.onJunction && g.LaneObjId >= 0) path = RoadLaneGetLanePathObjId(road, g.LaneObjId);
        if (path < 0 && (g.onJunction || link)) {
            if (trafficObj_GetPathOnJunction(road, label, errF, cdf, randomFlag, g.onJunction ? g.JuncObjId : g.LinkObjId,
                                             pt, &path) != 0)
                return -1;
        } else if (path < 0) {
            TrfStartPosLogF(errF, "%s: Creation of a path list as routing failed\n", label);
            return -1;
        }
        break;
    }
    case PosKind_Lane:
    case PosKind_RelativeLane:
        // A relative lane start names no lane: the lane is the one its computation found.
        path = RoadLaneGetLanePathObjId(road, desc->Kind == PosKind_RelativeLane && start ? start->ObjId : desc->ObjId);
        if (path < 0) {
            TrfStartPosLogF(errF, "%s: Creation of a path list as routing failed\n", label);
            return -1;
        }
        break;
    case PosKind_Path:
    case PosKind_RelativePath:
    case PosKind_PathCurve:
        // As with routes, the relative kind names its path in TargetObjId.
        path = desc->Kind == PosKind_RelativePath ? desc->TargetObjId : desc->ObjId;
        if (desc->Kind == PosKind_PathCurve ? RoadGetObjectType(road, path) != 1006 : !isPath(road, path))
            TrfStartPosLogF(errF, "%s: Invalid start path object ID. Use dynamic path list.\n", label);
        break;
    default:
        TrfStartPosLogF(errF, "%s: Initialization of route curve eval handle failed\n", label);
        return -1;
    }
    // A list of one path cannot exceed the limit, so no warning function is needed. The -1 appears
    // as the object number in error messages.
    return startPos_trafficObj_SetDynPath(r, road, 1, &path, r->ContMode, 1, errF, nullptr, -1);
}

// Computes the global start from desc into out and then sees to it that the object has a routing.
// Both steps belong together because the routing is searched with the computed point.
int trafficObj_GetStartPos_CheckRoute(tRoadInst *road, tStartPosTrfObj *rec, const tPositionDesc *desc,
                                      const char *label, tStartPosLogFunc errF, tStartPosLogFunc warnF,
                                      tStartPosCDFFunc cdf, int *randomFlag, const tStartPosRouting *prev,
                                      tTrfStartRes *out)
{
    tStartPosRoadEval e(road);
    if (!e.h || !desc || !out) return -1;
    // The route must be on the handle before Position_Calc, which is handed that handle for starts
    // given along a route.
    if (desc->Kind == PosKind_Route && RoadEvalSetRouteByObjId(e.h, desc->ObjId, 1) != 0) {
        TrfStartPosLogF(errF, "Could not set route with object id %d\n", desc->ObjId);
        return -1;
    }
    if (desc->Kind == PosKind_RelativeRoute && RoadEvalSetRouteByObjId(e.h, desc->TargetObjId, 1) != 0) {
        TrfStartPosLogF(errF, "Could not set route with object id %d\n", desc->TargetObjId);
        return -1;
    }
    tRoadEvalHdl h = e.h;
    tStartPosRoadEval aux(road);
    // Preset, so that a start that yields no object id leaves -1.
    out->ObjId = -1;
    if (Position_Calc(road, &h, desc, out->Pos, out->Rot, nullptr, aux.h, errF, out->st, &out->ObjId, nullptr) != 0) {
        TrfStartPosLogF(errF, "%s: Failed to get start position", label);
        return -1;
    }
    // out is passed as the start, so a new routing follows the computed place and not just the raw
    // description.
    return TrafficObj_CheckForNewRoute(road, &rec->Routing, desc, label, errF, warnF, cdf, randomFlag, prev, out);
}

// Expresses a known global pose in the coordinates of the object's routing: StartS and StartT, and
// the rotation relative to the road frame at that point.
int trafficObj_GetStartPosInSt(tRoadInst *road, tStartPosTrfObj *rec, const char *label, tStartPosLogFunc errF,
                               const double pos[3], const double rot[9], int id)
{
    if (!rec || !pos || !rot) return -1;
    void **slot = &rec->EvalHdl;
    std::optional<tStartPosRoadEval> own;
    void *tmp = nullptr;
    // Without a handle of its own the object gets one for this call; own releases it on return and
    // rec->EvalHdl stays null.
    if (!*slot) {
        own.emplace(road);
        tmp = own->h;
        if (rec->Routing.Kind == 0 && RoadEvalSetRouteByObjId(own->h, rec->Routing.RouteObjId, 1) != 0) return -1;
        slot = &tmp;
    }
    const double q[5] = {0, 0, pos[0], pos[1], pos[2]};
    tRoadRouteEvalExtRes res;
    if (startPos_traffic_RoadEval(&rec->Routing, slot, road, 1, 1, q, &res) != 0) {
        TrfStartPosLogF(errF, "%s: Invalid position, path/route %d not on route/dynamic path\n", label, id);
        return -1;
    }
    // The point may have been found on a later path. StartS counts on that path, so it has to
    // become the front of the list.
    if (rec->Routing.Kind >= 2 && res.Path) trafficObj_ShiftDynamicPaths(&rec->Routing, res.Path->objId);
    rec->StartS = res.s, rec->StartT = res.t;
    double road_[9];
    roadFrameOf(res, road_);
    relToRoad(road_, rot, rec->StartRotMat);
    startPos_RotMat2Angles(rec->StartRotMat, rec->StartRot);
    return 0;
}

// The start may be given for the centre of mass, the rear axle or the rear end. This moves it
// along the object's long axis to the centre of mass and finds s, t and the relative rotation
// there. It also works out the place of the rear hitch for global, link and lane starts.
int trafficObj_GetExactStartPos_CoM(tRoadInst *road, tStartPosTrfObj *rec, const tPositionDesc *desc,
                                    const char *label, tStartPosLogFunc errF, tStartPosLogFunc warnF,
                                    tStartPosCDFFunc cdf, int *randomFlag, const tStartPosRouting *prev, int refPoint)
{
    if (!rec || !desc) return -1;
    const double toCoM = refPoint == StartPosRef_CoM ? 0 : refPoint == StartPosRef_RearAxle ? rec->CoM2RearAxle : rec->Fr12CoM;
    // Signed distance from the reference point to the hitch. With the centre of mass 1.4 ahead of
    // the rear axle and the hitch 2.3 behind it, this is -0.9, so the hitch lies 0.9 behind the
    // axle.
    const double toHitch = toCoM - rec->CoM2RearHitch;
    if (desc->Kind == PosKind_Link && RoadGetObjectType(road, desc->ObjId) != ROAD_OT_LINK) {
        TrfStartPosLogF(errF, "Invalid link object ID for start position\n");
        return -1;
    }
    if (desc->Kind == PosKind_Lane && RoadGetObjectType(road, desc->ObjId) != ROAD_OT_LANE) {
        TrfStartPosLogF(errF, "Invalid lane object ID for start position\n");
        return -1;
    }
    tTrfStartRes start{};
    if (trafficObj_GetStartPos_CheckRoute(road, rec, desc, label, errF, warnF, cdf, randomFlag, prev, &start) != 0)
        return -1;
    // The first column of the rotation is the object's long axis in global coordinates.
    const double ex[3] = {start.Rot[0], start.Rot[3], start.Rot[6]};
    // Relies on the enum listing the global kinds first, up to PosKind_RelativeObject. A kind
    // inserted before that would be treated as global.
    const bool global = desc->Kind <= PosKind_RelativeObject;
    if (global)
        for (int i = 0; i < 3; i++) rec->RearHitchPos[i] = start.Pos[i] + toHitch * ex[i];
    const bool link = desc->Kind == PosKind_Link || desc->Kind == PosKind_RelativeLink;
    const bool lane = desc->Kind == PosKind_Lane || desc->Kind == PosKind_RelativeLane;
    // On links and lanes the hitch is followed back along the road, since a straight line
    // backwards could leave it in a bend.
    if ((link || lane) && rec->HasTrailer) {
        double rpy[3];
        // Global angles to begin with; they are replaced by angles relative to the road once the
        // frame there is known, and remain if it cannot be found.
        startPos_RotMat2Angles(start.Rot, rpy);
        int on = start.ObjId;
        double st0[2] = {start.st[0], start.st[1]}, st[2];
        if (lane) {
            // The lane's own path, and the start's coordinates on it.
            on = RoadLaneGetLanePathObjId(road, start.ObjId);
            // s and t so far belong to the lane, so they are found anew on its path before
            // anything is measured there.
            if (on < 0 || startPos_PathLocate(road, on, start.Pos, &st0[0], &st0[1]) != 0) return -1;
            double rel[9], fr[9];
            tStartPosFrame f;
            if (startPos_PathFrame(road, on, st0[0], st0[1], &f) == 0) {
                for (int i = 0; i < 3; i++) fr[3 * i] = f.T[i], fr[3 * i + 1] = f.L[i], fr[3 * i + 2] = f.N[i];
                relToRoad(fr, start.Rot, rel);
                startPos_RotMat2Angles(rel, rpy);
            }
        } else {
            tStartPosFrame f;
            double rel[9], fr[9];
            if (startPos_LinkFrame(road, on, st0[0], st0[1], &f) == 0) {
                for (int i = 0; i < 3; i++) fr[3 * i] = f.T[i], fr[3 * i + 1] = f.L[i], fr[3 * i + 2] = f.N[i];
                relToRoad(fr, start.Rot, rel);
                startPos_RotMat2Angles(rel, rpy);
            }
        }
        // Set before the call, which gets its address and can change it.
        rec->RearHitchDir = 1;
        if (goToPosRearST(road, st, &rec->RearHitchObjId, &rec->RearHitchDir, toHitch,
                          link ? PosKind_Link : PosKind_Lane, on, st0, rpy) != 0) {
            TrfStartPosLogF(errF, "%s: Failed to get hitch position ", label);
            return -1;
        }
        rec->RearHitchS = st[0], rec->RearHitchT = st[1];
    }
    double com[3];
    for (int i = 0; i < 3; i++) com[i] = start.Pos[i] + toCoM * ex[i];
    // The routing's own handle: the caller's when it has one, else one for this call.
    std::optional<tStartPosRoadEval> own;
    void *tmp = nullptr;
    // own must outlive slot, which may point to its handle through tmp; both last until the method
    // returns.
    if (!rec->EvalHdl) own.emplace(road), tmp = own->h;
    void **slot = rec->EvalHdl ? &rec->EvalHdl : &tmp;
    if (slot == &rec->EvalHdl && rec->Routing.Kind == 0) {
        // The object's handle may still carry the state of an earlier use, so it is reset before
        // the route is set on it again.
        RoadResetRoadEval(static_cast<tRoadEvalHdl>(rec->EvalHdl), road);
        if (rec->Routing.RouteObjId >= 0 &&
            RoadEvalSetRouteByObjId(static_cast<tRoadEvalHdl>(rec->EvalHdl), rec->Routing.RouteObjId, 1) != 0) {
            TrfStartPosLogF(errF, "%s: Invalid route object ID for start position ", label);
            return -1;
        }
    } else if (slot == &tmp && rec->Routing.Kind == 0 && RoadEvalSetRouteByObjId(own->h, rec->Routing.RouteObjId, 1) != 0) {
        TrfStartPosLogF(errF, "%s: Invalid route object ID for start position ", label);
        return -1;
    }
    // For a pathway the evaluation would return 0 with an empty result and place the object at s
    // 0, and custom paths need a curve handle where a road handle is used here. Both are refused
    // before evaluating.
    if (rec->Routing.Kind == 1 || rec->Routing.Kind == 3) {
        TrfStartPosLogF(errF, "%s: Invalid start position: CoM not on route/dynamic path\n", label);
        return -1;
    }
    const double q[5] = {0, 0, com[0], com[1], com[2]};
    tRoadRouteEvalExtRes res;
    if (startPos_traffic_RoadEval(&rec->Routing, slot, road, 1, 1, q, &res) != 0) {
        // A route has no further paths to search, so a centre of mass beside it is final.
        if (rec->Routing.Kind == 0) {
            TrfStartPosLogF(errF, "%s: Invalid start position: CoM not on route/dynamic path\n", label);
            return -1;
        }
        // On a path list the centre of mass may lie beyond the last path while the reference point
        // is still on it. If not even that point is on the list, there is nothing to continue
        // from.
        const double qs[5] = {0, 0, start.Pos[0], start.Pos[1], start.Pos[2]};
        if (startPos_traffic_RoadEval(&rec->Routing, slot, road, 1, 1, qs, &res) != 0) {
            TrfStartPosLogF(errF, "%s: Invalid start position: CoM not on route/dynamic path\n", label);
            return -1;
        }
        // The search evaluates at.Pos, so the copy gets the centre of mass while start keeps the
        // reference point.
        tTrfStartRes at = start;
        memcpy(at.Pos, com, sizeof com);
        double s = res.s;
        if (rec->HasTrailer) rec->nHitchPaths = 0;
        // Point mode: the end of 0 plays no part in finding the path. Afterwards the centre of
        // mass is evaluated again on the changed list, so that res matches it.
        if (trafficObj_LookForFurtherPaths(0, &s, &at, 0, road, rec, label, "", errF, cdf, randomFlag, *slot,
                                           rec->HasTrailer ? rec->HitchPathObjId : nullptr,
                                           rec->HasTrailer ? &rec->nHitchPaths : nullptr) != 0 ||
            startPos_traffic_RoadEval(&rec->Routing, slot, road, 1, 1, q, &res) != 0) {
            TrfStartPosLogF(errF, "%s: Invalid start position: CoM not on dynamic path\n", label);
            return -1;
        }
    }
    if (rec->Routing.Kind >= 2 && res.Path) trafficObj_ShiftDynamicPaths(&rec->Routing, res.Path->objId);
    rec->StartS = res.s, rec->StartT = res.t;
    double fr[9];
    roadFrameOf(res, fr);
    // The rotation is taken relative to the road under the centre of mass, not under the reference
    // point; in a bend the two differ.
    relToRoad(fr, start.Rot, rec->StartRotMat);
    startPos_RotMat2Angles(rec->StartRotMat, rec->StartRot);
    return 0;
}
