// Road evaluation on the flat road: the point under a position is its foot on z = 0 with the
// normal up and friction 1; there are no links or junctions, and routes are straight lines with
// lanes of one width. Handles are allocated at creation only; the queries allocate nothing.
#include "road/RoadEval.h"

#include "road/Road.h"

#include <algorithm>
#include <cmath>
#include <new>

struct tRoadEval {
    tRoadInst *Road;             // road the handle evaluates, NULL: the bare flat road
    const tRoadFlatRoute *Route; // bound route, NULL none
    int OnPath;                  // 1: evaluates along the route's driving path
};

namespace {

// Route coordinates, directions and (for the route itself) lanes of a position.
int routeEval(tRoadEvalHdl h, bool onPath, const double in[5], tRoadRouteEvalRes *res)
{
    if (!h || !in || !res) return ROAD_ERR_HANDLE;
    const tRoadFlatRoute *r = h->Route;
    if (!r || (h->OnPath != 0) != onPath) return ROAD_ERR_NO_ROUTE;
    const double c = std::cos(r->heading), s = std::sin(r->heading);
    const double dx = in[2] - r->x0, dy = in[3] - r->y0;
    tRoadLanes lanes = res->Lanes;
    *res = tRoadRouteEvalRes{};
    res->suv[0] = c, res->suv[1] = s;
    res->tuv[0] = -s, res->tuv[1] = c;
    res->nuv[2] = 1.0;
    res->s = c * dx + s * dy;
    res->t = -s * dx + c * dy - (onPath ? r->PathOffset : 0.0);
    if (onPath) {
        res->Lanes = lanes; // the path has no lane layout
        return 0;
    }
    tRoadLanes &L = res->Lanes;
    L.nLeft = std::clamp(r->nLeft, 0, (int)RoadEval_nLanes);
    L.nRight = std::clamp(r->nRight, 0, (int)RoadEval_nLanes);
    const double w = r->LaneWidth;
    for (int i = 0; i < RoadEval_nLanes; i++) {
        L.Left[i] = {i < L.nLeft ? w : 0.0, (i + 0.5) * w, 0, i, {}};
        L.Right[i] = {i < L.nRight ? w : 0.0, -(i + 0.5) * w, 0, i, {}};
    }
    L.ActIsRight = res->t < 0;
    const int i = w > 0 ? (int)std::floor(std::fabs(res->t) / w) : -1;
    L.iAct = i >= 0 && i < (L.ActIsRight ? L.nRight : L.nLeft) ? i : -1;
    return 0;
}

} // namespace

tRoadEvalHdl RoadNewRoadEval(tRoadInst *road, int, int, void *)
{
    return new (std::nothrow) tRoadEval{road, nullptr, 0};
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

int RoadEvalSetRouteByObjId(tRoadEvalHdl h, int routeObjId, int onPath)
{
    if (!h) return ROAD_ERR_HANDLE;
    const tRoadInst *road = h->Road;
    for (int i = 0; road && road->Routes && i < road->nRoutes; i++) {
        if (road->Routes[i].ObjId != routeObjId) continue;
        h->Route = &road->Routes[i];
        h->OnPath = onPath != 0;
        return 0;
    }
    return ROAD_ERR_NO_ROUTE;
}

int RoadRouteEvalExt(tRoadEvalHdl h, const char *, int, const double in[5], tRoadRouteEvalRes *res)
{
    return routeEval(h, false, in, res);
}

int RoadRouteEval(tRoadEvalHdl h, const char *, int, const double in[5], tRoadRouteEvalRes *res)
{
    return routeEval(h, true, in, res);
}
