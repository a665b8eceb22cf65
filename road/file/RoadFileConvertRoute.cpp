// Route s between the measures of versions 11 and 12: version 11 counted a lane path across a
// junction by the length of the junction's centre line between the same two arms, version 12
// by the path's own length. Caller's thread; allocates nothing.
#include "road/file/RoadFileConvert.h"

#include "road/core/Road.h"
#include "road/core/RoadError.h"
#include "road/core/RoadObject.h"
#include "road/geometry/RoadRefLine.h"
#include "road/network/RoadDrvPath.h"
#include "road/network/RoadJunctionLink.h"
#include "road/network/RoadPath.h"
#include "road/network/RoadRoute.h"

#include <cmath>

namespace {

constexpr double Eps = 1e-9;

// The centre line of a junction between two arms (either order, no offsets at its ends).
const tRoadRefLinePriv *centreLine(tRoadInst *road, int juncId, int armA, int armB)
{
    const tRoadObjEntry *e = roadGetObjEntry(road, juncId);
    for (int i = 0; e && i < e->Children.Cap; i++) {
        const tRoadObjEntry *c = e->Children.Entry[i];
        if (!c || c->Type != ROAD_OT_REFLINE) continue;
        const tRoadRefLinePriv *l = static_cast<const tRoadRefLinePriv *>(c->Record);
        if (!l || l->kind != ROAD_RL_JUNCTION || l->ownerId[1] >= 0) continue; // a junction link's own
        const bool arms = (l->startRefId == armA && l->endRefId == armB) ||
                          (l->startRefId == armB && l->endRefId == armA);
        if (arms && std::fabs(l->startArmOffset) <= Eps && std::fabs(l->endArmOffset) <= Eps) return l;
    }
    return nullptr;
}

// The version-11 length of a piece of the route: the centre line's for a lane path of a
// junction link, else its own.
double oldLength(tRoadInst *road, const tRoadDrvPathElem &piece)
{
    const double L = piece.lenRef;
    const tRoadPath *p = piece.path;
    if (!p || p->kind != ROAD_OT_LANEPATH || RoadGetObjectType(road, p->rootObjId) != ROAD_OT_JUNCTION)
        return L;
    const tRoadPathPriv *pp = roadPathPrivOfPub(p);
    const tRoadRefLinePriv *line = pp ? roadPathRefLineOf(pp) : nullptr;
    if (!line || line->kind != ROAD_RL_JUNCTION) return L;
    const tRoadJunctionLinkPriv *jl = roadJunctionLinkOf(road, line->ownerId[1]);
    if (!jl) return L;
    const tRoadRefLinePriv *c = centreLine(road, jl->juncObjId, jl->startArmId, jl->endArmId);
    return c ? c->length : L;
}

const tRoadDrvPath *routePieces(tRoadInst *road, int routeId, double s)
{
    if (roadCheckObjId(road, "convert s on route", routeId, ROAD_OT_ROUTE) != 0) return nullptr;
    if (s < 0) {
        roadLog(road, ROAD_ERR_FAILED, ROAD_MSG_ERROR, "convert s on route - s must be positive");
        return nullptr;
    }
    const tRoadRoute *r = roadRouteOf(road, routeId);
    const tRoadDrvPath *dp = r ? r->drvPath : nullptr;
    return dp && dp->count > 0 ? dp : nullptr;
}

// Walks the pieces with the measure "from" (old: version 11) to the other one.
double convert(tRoadInst *road, int routeId, double s, bool fromOld)
{
    const tRoadDrvPath *dp = routePieces(road, routeId, s);
    if (!dp) return -1;
    double sumFrom = 0, sumTo = 0;
    for (int i = 0; i < dp->count; i++) {
        const double E = oldLength(road, dp->pieces[i]), L = dp->pieces[i].lenRef;
        const double from = fromOld ? E : L, to = fromOld ? L : E;
        if (std::fabs(from) <= Eps) {
            sumTo += to;
            continue;
        }
        const double f = sumFrom + from;
        if (f >= s - Eps) return (s - sumFrom) * to / from + sumTo;
        sumFrom = f;
        sumTo += to;
    }
    return -1;
}

} // namespace

double RoadRouteCompatConvertS11To12(tRoadInst *road, int routeId, double s)
{
    return road ? convert(road, routeId, s, true) : -1;
}

double RoadRouteCompatConvertS12To11(tRoadInst *road, int routeId, double s)
{
    return road ? convert(road, routeId, s, false) : -1;
}
