// The road frame under a start: point, tangent, lateral and normal at (s, t) of a route, link
// or path, and the road coordinates of a point, all asked of the road evaluation, so that a
// vehicle starts on the very surface its tires later find. Route coordinates are those of the
// route evaluation: s in reference-line units along the route, t to the left in the route's
// direction, from the route's driving path or from the reference line as the caller asks. The
// queries without a handle make their own (start code only); those given one allocate nothing.
#include "driver/startpos/StartPosition.h"

#include "core/num/Vec3.h"
#include "road/Road.h"
#include "road/eval/RoadEval.h"
#include "road/network/RoadJunctionLink.h"
#include "road/network/RoadLanePath.h"
#include "road/network/RoadLaneTopology.h"
#include "road/network/RoadLink.h"
#include "road/network/RoadPath.h"
#include "road/geometry/RoadRefLine.h"
#include "road/network/RoadRoute.h"

#include <algorithm>
#include <cmath>

namespace {

using vec3::cross;

void normalise(double v[3])
{
    const double n = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    if (n > 0) v[0] /= n, v[1] /= n, v[2] /= n;
}

// The evaluation's point and normal as they are; the tangent along the surface and the lateral
// normal to both, so that the frame is orthonormal also where slope and camber meet.
void frameOf(const double xyz[3], const double suv[3], const double nuv[3], tStartPosFrame *f)
{
    for (int i = 0; i < 3; i++) f->Pos[i] = xyz[i], f->N[i] = nuv[i], f->T[i] = suv[i];
    cross(f->L, f->N, f->T);
    normalise(f->L);
    cross(f->T, f->L, f->N);
}

} // namespace

tStartPosRoadEval::tStartPosRoadEval(tRoadInst *road)
    : tStartPosRoadEval(road, ROAD_EVAL_NORMAL | ROAD_EVAL_TANGENT | ROAD_EVAL_LATERAL | ROAD_EVAL_LANES)
{
}

tStartPosRoadEval::tStartPosRoadEval(tRoadInst *road, int evalFlags)
    : h(road ? RoadNewRoadEval(road, 0, evalFlags, nullptr) : nullptr)
{
}

tStartPosRoadEval::~tStartPosRoadEval()
{
    RoadDeleteRoadEval(h);
}

int startPos_RouteBound(tRoadInst *road, int routeObjId, double s, double ext, double *sOut)
{
    if (!road || !std::isfinite(s)) return -1;
    // A closed route carries on over its loop; the route evaluation wraps the s.
    if (RoadRouteObjClosed(road, routeObjId, nullptr, nullptr) == 1) {
        *sOut = s;
        return 0;
    }
    const double len = RoadRouteObjGetLength(road, routeObjId);
    if (len < 0) return -1;
    const double in = std::clamp(s, 0.0, len);
    if (std::fabs(s - in) > ext + 1e-12) return -1;
    *sOut = in;
    return 0;
}

int startPos_RouteFrame(tRoadInst *road, int routeObjId, int fromPath, double s, double t,
                        tStartPosFrame *f, double ext)
{
    tStartPosRoadEval e(road);
    if (!e.h || RoadEvalSetRouteByObjId(e.h, routeObjId, fromPath) < 0) return -1;
    return startPos_RouteFrame(e.h, road, s, t, f, ext);
}

int startPos_RouteFrame(tRoadEvalHdl h, tRoadInst *road, double s, double t, tStartPosFrame *f, double ext)
{
    double sIn;
    if (!h || !f || !std::isfinite(t) || startPos_RouteBound(road, RoadEvalGetRouteObjId(h), s, ext, &sIn) != 0)
        return -1;
    const tRoadRouteEvalIn in{sIn, t, 0, 0, 0};
    tRoadRouteEvalExtRes r;
    if (RoadRouteEvalExt(h, nullptr, 0, &in, &r) != 0) return -1;
    frameOf(r.xyz, r.suv, r.nuv, f);
    f->PathObjId = r.Path ? r.Path->objId : -1;
    f->LinkObjId = r.LinkObjId;
    return 0;
}

int startPos_LinkFrame(tRoadInst *road, int linkObjId, double s, double t, tStartPosFrame *f)
{
    tStartPosRoadEval e(road);
    return startPos_LinkFrame(e.h, road, linkObjId, s, t, f);
}

int startPos_LinkFrame(tRoadEvalHdl h, tRoadInst *road, int linkObjId, double s, double t, tStartPosFrame *f)
{
    if (!h || !road || !f) return -1;
    // A link or junction link, evaluated within its reference line's length.
    const tRoadLinkRec *link = roadLinkOf(road, linkObjId);
    const tRoadJunctionLinkPriv *jl = link ? nullptr : roadJunctionLinkOf(road, linkObjId);
    const tRoadRefLinePriv *line = jl && jl->laneTopology ? jl->laneTopology->refLine : nullptr;
    const double len = link ? roadLinkGetLength(link) : line ? line->length : -1;
    if (len < 0 || !(s >= -1e-9 && s <= len + 1e-9)) return -1;
    const tRoadObjGeoEvalIn in{linkObjId, 1, std::clamp(s, 0.0, len), t, 0, 0, 0};
    tRoadObjGeoEvalRes r;
    if (RoadLinkGeoEval(h, nullptr, &in, &r) != 0) return -1;
    frameOf(r.xyz, r.suv, r.nuv, f);
    f->PathObjId = -1;
    f->LinkObjId = link ? linkObjId : -1;
    return 0;
}

int startPos_PathFrame(tRoadInst *road, int pathObjId, double s, double t, tStartPosFrame *f)
{
    tStartPosRoadEval e(road);
    return startPos_PathFrame(e.h, road, pathObjId, s, t, f);
}

int startPos_PathFrame(tRoadEvalHdl h, tRoadInst *road, int pathObjId, double s, double t, tStartPosFrame *f)
{
    const tRoadPath *p = road ? RoadGetRoadPathByObjId(road, pathObjId) : nullptr;
    if (!h || !p || !f || s < -1e-9 || s > p->length + 1e-9) return -1;
    const tRoadPathGeoEvalIn in{std::clamp(s, 0.0, p->length), t, 0, 0, 0, pathObjId, -1};
    tRoadPathGeoEvalRes r;
    if (RoadPathGeoEval(h, nullptr, 0, &in, &r) != 0) return -1;
    frameOf(r.xyz, r.suv, r.nuv, f);
    f->PathObjId = pathObjId;
    f->LinkObjId = r.LinkObjId;
    return 0;
}

int startPos_RouteLocate(tRoadInst *road, int routeObjId, int fromPath, const double xyz[3],
                         double sHint, double *s, double *t)
{
    if (!road || !xyz) return -1;
    tStartPosRoadEval e(road);
    if (!e.h || RoadEvalSetRouteByObjId(e.h, routeObjId, fromPath) < 0) return -1;
    return startPos_RouteLocate(e.h, xyz, sHint, s, t);
}

int startPos_RouteLocate(tRoadEvalHdl h, const double xyz[3], double sHint, double *s, double *t)
{
    if (!h || !xyz) return -1;
    // The hint tells apart the passes of a route that runs over the same road twice.
    const tRoadRouteEvalIn in{sHint, 0, xyz[0], xyz[1], xyz[2]};
    tRoadRouteEvalExtRes r;
    if (RoadRouteEvalExt(h, nullptr, 1, &in, &r) != 0) return -1;
    if (s) *s = r.s;
    if (t) *t = r.t;
    return 0;
}

int startPos_PointOnRoad(tRoadInst *road, const double xyz[3], int *linkObjId, double st[2],
                         int *juncObjId)
{
    tStartPosRoadEval e(road);
    return startPos_PointOnRoad(e.h, xyz, linkObjId, st, juncObjId);
}

int startPos_PointOnRoad(tRoadEvalHdl h, const double xyz[3], int *linkObjId, double st[2], int *juncObjId)
{
    if (!h || !xyz) return -1;
    const tRoadGeoEvalIn in{xyz[0], xyz[1], xyz[2], 0, 0};
    tRoadGeoEvalExtRes r;
    if (RoadGeoEvalExt(h, nullptr, &in, &r) != 0) return -1;
    if (r.onJunction) {
        if (juncObjId) *juncObjId = r.JuncObjId;
        if (linkObjId) *linkObjId = -1;
        return 0;
    }
    if (r.LinkObjId < 0) return -1;
    if (linkObjId) *linkObjId = r.LinkObjId;
    if (juncObjId) *juncObjId = -1;
    if (st) st[0] = r.s, st[1] = r.t;
    return 0;
}

int startPos_PathLocate(tRoadInst *road, int pathObjId, const double xyz[3], double *s, double *t)
{
    tStartPosRoadEval e(road);
    return startPos_PathLocate(e.h, road, pathObjId, xyz, s, t);
}

int startPos_PathLocate(tRoadEvalHdl h, tRoadInst *road, int pathObjId, const double xyz[3], double *s, double *t)
{
    if (!h || !road || !xyz || !RoadGetRoadPathByObjId(road, pathObjId)) return -1;
    const tRoadPathGeoEvalIn in{0, 0, xyz[0], xyz[1], xyz[2], pathObjId, -1};
    tRoadPathGeoEvalRes r;
    if (RoadPathGeoEval(h, nullptr, 1, &in, &r) != 0) return -1;
    if (s) *s = r.s;
    if (t) *t = r.t;
    return 0;
}

int startPos_LanePathAt(tRoadInst *road, int linkObjId, const double xyz[3])
{
    if (!road || !xyz) return -1;
    tStartPosRoadEval e(road);
    const tRoadGeoEvalIn in{xyz[0], xyz[1], xyz[2], 0, 0};
    tRoadGeoEvalExtRes r;
    if (!e.h || RoadGeoEvalExt(e.h, nullptr, &in, &r) != 0 || r.onJunction || r.LinkObjId != linkObjId ||
        r.LaneObjId < 0)
        return -1;
    return RoadLaneGetLanePathObjId(road, r.LaneObjId);
}
