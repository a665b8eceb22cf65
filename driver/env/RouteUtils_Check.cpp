// Route checks: membership of junctions and links in a route, the drive sections at a path's
// end, dead-end lanes ahead and circuits on one link. Read only; nothing allocated or logged.
#include "driver/env/RouteUtils.h"

#include "vehicle/records/DriverRecords.h"
#include "road/core/RoadObject.h"
#include "road/network/RoadPath.h"

namespace {

constexpr double EndTol = 1e-6; // a branch coordinate this close to a path end is that end

// The last drive section cannot be driven exactly when the number of boundaries and the start
// flag have the same parity.
bool endsNonDrivable(const tRoadPath *p)
{
    return p->nWidthSwitch > 0 && p->widthSwitchS &&
           p->nWidthSwitch % 2 == (p->widthOkAtStart == 1 ? 1 : 0);
}

bool atEnd(const tRoadPath *p, double x)
{
    return x > p->lengthRef - EndTol;
}

bool inside(const tRoadPath *p, double x)
{
    return x >= EndTol && x <= p->lengthRef - EndTol;
}

// The route's answer for an object of the given type found in its list, -1 for a bad argument.
template <class Member>
int onRoute(int routeObjId, int objId, int type, Member inList)
{
    if (!RouteList.Routes || RouteList.nRoutes <= 0) return -1;
    const tRU_RouteInfo *ri = RU_RouteInfoByObjID(routeObjId);
    if (!ri || !Env.Road || RoadGetObjectType(Env.Road, objId) != type) return -1;
    return inList(*ri, objId) ? 1 : 0;
}

} // namespace

int RU_CheckIfRouteOnJunc(int routeObjId, int juncObjId)
{
    return onRoute(routeObjId, juncObjId, ROAD_OT_JUNCTION, [](const tRU_RouteInfo &ri, int id) {
        for (int k = 0; k < ri.nJuncs; k++)
            if (ri.JuncObjIds[k] == id) return true;
        return false;
    });
}

int RU_CheckIfRouteOnLink(int routeObjId, int linkObjId)
{
    return onRoute(routeObjId, linkObjId, ROAD_OT_LINK, [](const tRU_RouteInfo &ri, int id) {
        for (int k = 0; k < ri.nLinks; k++)
            if (ri.Links[k].LinkObjId == id) return true;
        return false;
    });
}

int RU_CheckIfPathEndNonDriveSec(int pathId, double *sStart)
{
    const tRoadPath *p = Env.Road ? RoadGetRoadPathByObjId(Env.Road, pathId) : nullptr;
    const bool ends = p && endsNonDrivable(p);
    if (sStart) *sStart = ends ? p->widthSwitchS[p->nWidthSwitch - 1] : -1.0;
    return ends ? 1 : 0;
}

int RU_CheckIfPathPosInside(const tRoadPath *path, double s)
{
    return path && inside(path, s) ? 1 : 0;
}

int RU_GetNumSubseqPathAtEnd(const tRoadPath *path)
{
    if (!path) return 0;
    int n = 0;
    for (int i = 0; i < path->outList.count; i++) n += atEnd(path, path->outList.entries[i].s);
    return n;
}

int RU_CheckIfPathEndSucForRange(int pathId, double range)
{
    const tRoadPath *p = Env.Road ? RoadGetRoadPathByObjId(Env.Road, pathId) : nullptr;
    if (!p || !(range > 0) || p->outList.count == 0 || RU_GetNumSubseqPathAtEnd(p) == 0) return 0;
    const tRoadPath *P = nullptr;
    for (int i = 0; i < p->outList.count && !P; i++) {
        const tRoadPath *q = p->outList.entries[i].path;
        if (q && q->kind == ROAD_OT_LANEPATH) P = q;
    }
    if (!P) return 0;
    // Every step adds a path length: a lane chain of zero-length paths closing on itself is
    // walked no further than any real road could need.
    double d = 0;
    for (int steps = 0; d <= range && steps < 100000; steps++) {
        if (endsNonDrivable(P)) {
            d += P->widthSwitchS[P->nWidthSwitch - 1];
            if (d > range) return 0;
            for (int i = 0; i < P->outList.count; i++)
                if (inside(P, P->outList.entries[i].s)) return 0; // a way off before the end
            return 1;
        }
        d += P->lengthRef;
        if (P->outList.count != 1) return 0;
        P = P->outList.entries[0].path;
        if (!P || P->kind != ROAD_OT_LANEPATH) return 0;
    }
    return 0;
}

int RU_CheckIfCircuit(tRoadInst *road, const tRoadPath *a, const tRoadPath *b)
{
    if (!road || !a || !b || a->rootObjId != b->rootObjId || a->kind == ROAD_OT_CONPATH ||
        RoadGetObjectType(road, a->rootObjId) == ROAD_OT_JUNCTION)
        return 0;
    if (a == b || a->objId == b->objId) return 1;
    double aBack = 0, aAhead = 0, bBack = 0, bAhead = 0;
    if (RoadPathGetDistances(road, a->objId, a->length, &aBack, &aAhead) != 0 ||
        RoadPathGetDistances(road, b->objId, 0, &bBack, &bAhead) != 0)
        return 0;
    // Distances from the link's start in the direction of travel, so that a ring driven against
    // its line closes as one driven along it. Paths of opposite directions never follow each
    // other, whatever their ends.
    if (a->dirOnRef != b->dirOnRef) return 0;
    const double f = aBack, h = bBack, L = bBack + bAhead;
    return f + EndTol > L && h < EndTol ? 1 : 0;
}
