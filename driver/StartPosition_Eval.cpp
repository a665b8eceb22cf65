// The road frame under a start: point, tangent, lateral and normal at (s, t) of a route, link
// or path, taken from the reference line that carries the object and the height profiles of
// its lane topology. Route coordinates are those of the driving path: s in reference-line units
// along the route, t to the left of the reference line in the route's direction.
#include "driver/StartPosition.h"

#include "road/Road.h"
#include "road/RoadDrvPath.h"
#include "road/RoadJunction.h"
#include "road/RoadLaneTopology.h"
#include "road/RoadLink.h"
#include "road/RoadPath.h"
#include "road/RoadRefLine.h"
#include "road/RoadRoute.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

void normalise(double v[3])
{
    const double n = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    if (n > 0) v[0] /= n, v[1] /= n, v[2] /= n;
}

void cross(const double a[3], const double b[3], double c[3])
{
    c[0] = a[1] * b[2] - a[2] * b[1];
    c[1] = a[2] * b[0] - a[0] * b[2];
    c[2] = a[0] * b[1] - a[1] * b[0];
}

// The frame at (sRef, tRef) of a line; along 0 turns it to run against the line (tRef is then
// already measured on the line's own side). carrier gives the heights (NULL: the line's own).
int lineFrame(tRoadInst *road, const tRoadRefLinePriv *line, const tRoadLaneTopology *carrier,
              double sRef, double tRef, bool along, tStartPosFrame *f)
{
    if (!line || !std::isfinite(sRef) || !std::isfinite(tRef)) return -1;
    const double st[2] = {sRef, tRef};
    double xy[2], dir[2], z = 0, dzds = 0, dzdt = 0;
    if (roadRefLineST2XY(road, line, st, xy, dir, 0) != 0) return -1;
    const int zrv = carrier ? roadLaneTopologyCalcZ(road, carrier, st, &z, &dzds, &dzdt)
                            : roadRefLineCalcZ(road, line, st, &z, &dzds, &dzdt);
    if (zrv != 0) return -1;
    // The surface (s, t) -> (x, y, z): its two partial derivatives span the tangent plane.
    const double ds[3] = {dir[0], dir[1], dzds}, dt[3] = {-dir[1], dir[0], dzdt};
    double n[3];
    cross(ds, dt, n);
    normalise(n);
    const double sign = along ? 1.0 : -1.0;
    double tg[3] = {sign * ds[0], sign * ds[1], sign * ds[2]};
    normalise(tg);
    f->Pos[0] = xy[0], f->Pos[1] = xy[1], f->Pos[2] = z;
    for (int i = 0; i < 3; i++) f->T[i] = tg[i], f->N[i] = n[i];
    cross(f->N, f->T, f->L);
    return 0;
}

// How far path id lies at path s to the left of the reference line it runs on (in its own
// direction of travel): route t is measured from the reference line.
int pathOffset(tRoadInst *road, int id, double s, double *off)
{
    double c[2], dir[2], r[2];
    if (roadPathS2XY(road, id, s, 0, c, dir, nullptr, nullptr) != 0) return -1;
    if (roadPathS2XYOnRef(road, id, s, 0, r, nullptr) != 0) return -1;
    *off = -(c[0] - r[0]) * dir[1] + (c[1] - r[1]) * dir[0];
    return 0;
}

int linkOf(const tRoadRefLinePriv *line)
{
    return line && line->kind == ROAD_RL_LINK ? line->ownerId[0] : -1;
}

} // namespace

int startPos_RouteFrame(tRoadInst *road, int routeObjId, double s, double t, tStartPosFrame *f,
                        double ext)
{
    const tRoadRoute *route = road ? roadRouteOf(road, routeObjId) : nullptr;
    if (!route || !route->drvPath || !f || !std::isfinite(s)) return -1;
    // Beyond an end the frame of the end carries on straight, as far as the caller allows: a
    // vehicle at the very end looks half a wheel base ahead for its attitude.
    const double len = route->drvPath->totalLengthRef;
    const double sIn = std::clamp(s, 0.0, len), over = s - sIn;
    if (std::fabs(over) > ext) return -1;
    double sp;
    const int k = roadDrvPathSRef2PathS(road, 1, -1, route->drvPath, sIn, &sp);
    if (k < 0 || !route->drvPath->pieces[k].path) return -1;
    const int path = route->drvPath->pieces[k].path->objId;
    double off;
    if (pathOffset(road, path, sp, &off) != 0 || startPos_PathFrame(road, path, sp, t - off, f) != 0) return -1;
    for (int i = 0; i < 3; i++) f->Pos[i] += over * f->T[i];
    return 0;
}

int startPos_LinkFrame(tRoadInst *road, int linkObjId, double s, double t, tStartPosFrame *f)
{
    tRoadLinkRec *link = road ? roadLinkOf(road, linkObjId) : nullptr;
    if (!link || !f) return -1;
    const double len = roadLinkGetLength(link);
    if (len < 0 || s < -1e-9 || s > len + 1e-9) return -1;
    tRoadLinkProperty prop;
    if (roadLinkGetProperty(road, link, s, t, &prop) != 0) return -1;
    f->Pos[0] = prop.x, f->Pos[1] = prop.y, f->Pos[2] = prop.z;
    for (int i = 0; i < 3; i++) f->T[i] = prop.tangent[i], f->N[i] = prop.normal[i];
    // The tangent follows the slope, the normal also the camber: the lateral is normal to both.
    cross(f->N, f->T, f->L);
    normalise(f->L);
    cross(f->L, f->N, f->T);
    f->PathObjId = -1;
    f->LinkObjId = linkObjId;
    return 0;
}

int startPos_PathFrame(tRoadInst *road, int pathObjId, double s, double t, tStartPosFrame *f)
{
    const tRoadPathPriv *p = road ? roadPathPrivOf(road, pathObjId) : nullptr;
    if (!p || !f || s < -1e-9 || s > p->pub.length + 1e-9) return -1;
    double sRef, tRef;
    if (roadPathSPath2SRef(road, pathObjId, s, 0, &sRef, nullptr) != 0) return -1;
    const tRoadRefLinePriv *line = roadPathRefLineOf(p);
    const bool along = p->pub.dirOnRef == 1;
    if (p->carrier) {
        if (roadPathGetTRef(road, pathObjId, sRef, nullptr, &tRef, nullptr) != 0) return -1;
    } else {
        tRef = 0; // a junction path runs on its own line
        line = roadPathGetRefLine(road, pathObjId, 1, nullptr);
    }
    // t to the left in the path's direction of travel.
    if (lineFrame(road, line, p->carrier, sRef, tRef + (along ? t : -t), along, f) != 0) return -1;
    f->PathObjId = pathObjId;
    f->LinkObjId = linkOf(line);
    return 0;
}

int startPos_RouteLocate(tRoadInst *road, int routeObjId, const double xyz[3], double sHint,
                         double *s, double *t)
{
    const tRoadRoute *route = road ? roadRouteOf(road, routeObjId) : nullptr;
    if (!route || !route->drvPath || !xyz) return -1;
    const tRoadDrvPath *dp = route->drvPath;
    // Of every piece whose stretch of path holds the foot point, the one nearest the point and,
    // among equally near ones (a loop passing twice), the one nearest the hint.
    double best = INFINITY, bestS = 0, bestT = 0;
    for (int i = 0; i < dp->count; i++) {
        const tRoadDrvPathElem &e = dp->pieces[i];
        double sp, tp, sRef;
        if (!e.path || startPos_PathLocate(road, e.path->objId, xyz, &sp, &tp) != 0) continue;
        const double lo = std::min(e.sIn, e.sOut), hi = std::max(e.sIn, e.sOut);
        if (sp < lo - 1e-6 || sp > hi + 1e-6) continue;
        if (roadPathSPath2SRef(road, e.path->objId, sp, 0, &sRef, nullptr) != 0) continue;
        double off;
        if (pathOffset(road, e.path->objId, sp, &off) != 0) continue;
        const double sr = e.sStartRoute + std::fabs(sRef - e.sRefIn);
        const double cost = std::fabs(tp) + 1e-6 * std::fabs(sr - sHint);
        if (cost < best) best = cost, bestS = sr, bestT = tp + off;
    }
    if (!std::isfinite(best)) return -1;
    if (s) *s = bestS;
    if (t) *t = bestT;
    return 0;
}

int startPos_PointOnRoad(tRoadInst *road, const double xyz[3], int *linkObjId, double st[2],
                         int *juncObjId)
{
    if (!road || !xyz) return -1;
    // A point over a junction's surface lies on the junction.
    int *ids = nullptr;
    int n = RoadGetJunctionObjIds(road, &ids);
    int junc = -1;
    for (int i = 0; i < n && junc < 0; i++) {
        double z = 0;
        tRoadJunctionPriv *j = roadJunctionOf(road, ids[i]);
        if (j && roadJunctionCalcZ(road, j, xyz, &z, nullptr) == 0) junc = ids[i];
    }
    free(ids);
    if (junc >= 0) {
        if (juncObjId) *juncObjId = junc;
        if (linkObjId) *linkObjId = -1;
        return 0;
    }
    ids = nullptr;
    n = RoadGetLinkObjIds(road, &ids);
    int found = -1;
    double best = INFINITY, bestST[2] = {0, 0};
    for (int i = 0; i < n; i++) {
        tRoadLinkRec *link = roadLinkOf(road, ids[i]);
        const tRoadRefLinePriv *line = link && link->lt ? link->lt->refLine : nullptr;
        if (!line) continue;
        double p[2];
        // Within the carriageway of the link only.
        if (roadRefLineXY2ST(road, line, xyz, p, 0.0, 20, 1e-7, nullptr, nullptr, nullptr, nullptr, nullptr) != 0)
            continue;
        if (p[0] < -1e-9 || p[0] > roadLinkGetLength(link) + 1e-9) continue;
        if (std::fabs(p[1]) < best) best = std::fabs(p[1]), found = ids[i], bestST[0] = p[0], bestST[1] = p[1];
    }
    free(ids);
    if (found < 0) return -1;
    if (linkObjId) *linkObjId = found;
    if (juncObjId) *juncObjId = -1;
    if (st) st[0] = bestST[0], st[1] = bestST[1];
    return 0;
}

int startPos_PathLocate(tRoadInst *road, int pathObjId, const double xyz[3], double *s, double *t)
{
    const tRoadPathPriv *p = road ? roadPathPrivOf(road, pathObjId) : nullptr;
    if (!p) return -1;
    const double xy[2] = {xyz[0], xyz[1]};
    double sp = 0;
    if (roadPathXY2S(road, pathObjId, xy, 0, &sp) != 0) return -1;
    double c[2], dir[2];
    if (roadPathS2XY(road, pathObjId, sp, 0, c, dir, nullptr, nullptr) != 0) return -1;
    // A foot point held at an end of the path leaves the point before or behind it.
    if (std::fabs((xy[0] - c[0]) * dir[0] + (xy[1] - c[1]) * dir[1]) > 1e-3) return -1;
    if (s) *s = sp;
    if (t) *t = -(xy[0] - c[0]) * dir[1] + (xy[1] - c[1]) * dir[0];
    return 0;
}

int startPos_LanePathAt(tRoadInst *road, int linkObjId, const double xyz[3])
{
    tRoadLinkRec *link = road ? roadLinkOf(road, linkObjId) : nullptr;
    if (!link) return -1;
    int *ids = nullptr;
    const int n = roadPathGetObjIdsFromLink(road, link, ROAD_PATHSEL_LANE, &ids);
    int found = -1;
    for (int i = 0; i < n && found < 0; i++) {
        double s, t;
        if (startPos_PathLocate(road, ids[i], xyz, &s, &t) != 0) continue;
        if (std::fabs(t) <= 0.5 * roadPathGetWidth(road, ids[i], s, 1) + 1e-9) found = ids[i];
    }
    free(ids);
    return found;
}
