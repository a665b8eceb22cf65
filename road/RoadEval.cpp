// Road evaluation on the flat road: the point under a position is its foot on z = 0 with the
// normal up and friction 1; there are no links, junctions or routes, so every route binding
// fails. Handles are allocated at creation only; the queries allocate nothing.
#include "road/RoadEval.h"

#include <cmath>
#include <new>

struct tRoadEval {
    tRoadInst *Road; // road the handle evaluates
    int RouteObjId;  // bound route, -1 none
    int OnPath;      // 1: evaluates along the route's driving path
};

tRoadEvalHdl RoadNewRoadEval(tRoadInst *road, int, int, void *)
{
    return new (std::nothrow) tRoadEval{road, -1, 0};
}

void RoadDeleteRoadEval(tRoadEvalHdl h)
{
    delete h;
}

void RoadResetRoadEval(tRoadEvalHdl h, tRoadInst *road)
{
    if (!h) return;
    h->Road = road; // the route binding stays until the next one succeeds
}

int RoadEvalSetRouteByObjId(tRoadEvalHdl h, int, int)
{
    if (!h) return ROAD_ERR_HANDLE;
    return ROAD_ERR_NO_ROUTE; // the flat road has no routes
}

int RoadGeoEvalExt(tRoadEvalHdl h, const char *, const double in[5], tRoadGeoEvalRes *res)
{
    if (!h || !in || !res) return ROAD_ERR_HANDLE;
    if (!std::isfinite(in[0]) || !std::isfinite(in[1])) return ROAD_ERR_NOT_FOUND;
    *res = tRoadGeoEvalRes{};
    res->xyz[0] = in[0];
    res->xyz[1] = in[1];
    res->nuv[2] = 1.0;
    res->muFric = 1.0;
    res->LinkObjId = res->JuncObjId = res->nextJuncObjId = -1;
    return 0;
}

int RoadRouteEvalExt(tRoadEvalHdl h, const char *, int, const double in[5], tRoadRouteEvalRes *res)
{
    if (!h || !in || !res) return ROAD_ERR_HANDLE;
    return ROAD_ERR_NO_ROUTE;
}

int RoadRouteEval(tRoadEvalHdl h, const char *, int, const double in[5], tRoadRouteEvalRes *res)
{
    if (!h || !in || !res) return ROAD_ERR_HANDLE;
    return ROAD_ERR_NO_ROUTE;
}
