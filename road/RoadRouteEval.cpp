// Road evaluation along routes: binding a route to a handle and the position along it. The road
// library has no route kind yet; until it has, a handle binds one of the straight routes the
// road instance carries for the flat road, and the route queries answer on that line with lanes
// of one width. The queries allocate nothing.
#include "road/RoadEval.h"

#include "road/Road.h"
#include "road/RoadEval_Internal.h"

#include <algorithm>
#include <cmath>

namespace {

// The position of in on the straight route: s, t and the route's directions.
void flatRouteST(const tRoadFlatRoute *r, const tRoadRouteEvalIn *in, bool onPath, double st[2], double suv[3],
                 double tuv[3])
{
    const double c = std::cos(r->heading), s = std::sin(r->heading);
    const double dx = in->x - r->x0, dy = in->y - r->y0;
    st[0] = c * dx + s * dy;
    st[1] = -s * dx + c * dy - (onPath ? r->PathOffset : 0.0);
    suv[0] = c, suv[1] = s, suv[2] = 0;
    tuv[0] = -s, tuv[1] = c, tuv[2] = 0;
}

int checkRoute(const tRoadEval *h, bool onPath, const tRoadRouteEvalIn *in, const void *res)
{
    if (!h) return ROAD_ERR_NO_HANDLE;
    if (!h->road) return ROAD_ERR_ROAD;
    if (!in || !res) return ROAD_ERR_ARGUMENT;
    if (!h->route.flat || (h->route.pathMode != 0) != onPath) return ROAD_ERR_NO_ROUTE;
    return 0;
}

} // namespace

int roadRouteIsBound(const tRoadEval *)
{
    return 0; // the straight routes of the flat road take no part in point queries
}

int roadRouteGlobalSearch(tRoadEval *, double, const tRoadGeoEvalIn *)
{
    return -1;
}

int roadRoutesCreateBB(tRoadInst *, int *)
{
    return 0;
}

void roadRoutesCollectBB(tRoadInst *, tRoadBBElem **, int *) {}

void roadRouteFinishBoxes(tRoadInst *, int) {}

int refLinePathGeoEval(tRoadEval *, const char *msg, const tRoadObjGeoEvalIn *in, tRoadObjGeoEvalRes *,
                       const tRoadRefLinePriv *)
{
    roadREReport(msg, "xy (%f %f) not found on refline %d", in->x, in->y, in->objId);
    return ROAD_ERR_NOT_FOUND; // no custom path exists yet to evaluate the line on
}

int RoadEvalSetRouteByObjId(tRoadEvalHdl h, int routeObjId, int pathMode)
{
    if (!h) return ROAD_ERR_NO_HANDLE;
    const tRoadInst *road = h->road;
    for (int i = 0; road && road->Routes && i < road->nRoutes; i++) {
        if (road->Routes[i].ObjId != routeObjId) continue;
        h->route.flat = &road->Routes[i];
        if (pathMode) h->route.pathMode = 1;
        return 0;
    }
    return ROAD_ERR_NO_ROUTE;
}

int RoadEvalGetRoute(tRoadEvalHdl h)
{
    return RoadEvalGetRouteObjId(h);
}

int RoadEvalGetRouteObjId(tRoadEvalHdl h)
{
    if (!h) return ROAD_ERR_NO_HANDLE;
    return h->route.flat ? h->route.flat->ObjId : -1;
}

int RoadRouteEvalExt(tRoadEvalHdl h, const char *, int, const tRoadRouteEvalIn *in, tRoadRouteEvalExtRes *res)
{
    if (const int rc = checkRoute(h, false, in, res); rc != 0) return rc;
    const tRoadFlatRoute *r = h->route.flat;
    tRoadRouteEvalExtRes out{};
    double st[2];
    flatRouteST(r, in, false, st, out.suv, out.tuv);
    out.xyz[0] = in->x, out.xyz[1] = in->y;
    out.nuv[2] = 1.0;
    out.s = st[0], out.t = st[1];
    out.muFric = 1.0;
    out.onRoad = 1;
    out.LinkObjId = out.JuncObjId = out.nextJuncObjId = -1;
    tRoadLaneListExt &L = out.Lanes;
    L.nLeft = std::clamp(r->nLeft, 0, (int)ROAD_LANELIST_MAX);
    L.nRight = std::clamp(r->nRight, 0, (int)ROAD_LANELIST_MAX);
    L.OwnerId = L.LSObjId = L.LaneObjId = -1;
    const double w = r->LaneWidth;
    for (int i = 0; i < ROAD_LANELIST_MAX; i++) {
        L.Left[i] = {i < L.nLeft ? w : 0.0, (i + 0.5) * w, 0, {0, 0, 0}, -1};
        L.Right[i] = {i < L.nRight ? w : 0.0, -(i + 0.5) * w, 0, {0, 0, 0}, -1};
    }
    L.ActIsRight = out.t < 0;
    const int i = w > 0 ? (int)std::floor(std::fabs(out.t) / w) : -1;
    L.iAct = i >= 0 && i < (L.ActIsRight ? L.nRight : L.nLeft) ? i : -1;
    *res = out;
    return 0;
}

int RoadRouteEval(tRoadEvalHdl h, const char *, int, const tRoadRouteEvalIn *in, tRoadRouteEvalRes *res)
{
    if (const int rc = checkRoute(h, true, in, res); rc != 0) return rc;
    tRoadRouteEvalRes out{};
    double st[2];
    flatRouteST(h->route.flat, in, true, st, out.suv, out.tuv);
    out.xyz[0] = in->x, out.xyz[1] = in->y;
    out.nuv[2] = 1.0;
    out.s = st[0], out.t = st[1];
    out.onRoad = 1;
    out.muFric = 1.0;
    *res = out;
    return 0;
}
