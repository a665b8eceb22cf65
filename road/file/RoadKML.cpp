// Road library, KML import: every route of a KML file becomes a link through its points (a
// point-list reference line, the elevation profile from the points' heights, one lane section
// with three lanes a side and road markings); a route that cannot is removed again and counted.
// The settings record is the process's. One thread per road; nothing here runs per cycle.
#include "road/file/RoadKML.h"

#include "core/num/Vec3.h"
#include "road/core/Road.h"
#include "road/geometry/RoadGeometry.h"
#include "road/geometry/RoadKMLFile.h"
#include "road/geometry/RoadRefLine.h"
#include "road/geometry/RoadSegment.h"
#include "road/geometry/RoadSupportPoint2D.h"
#include "road/network/RoadLane.h"
#include "road/network/RoadLanePath.h"
#include "road/network/RoadLink.h"
#include "road/network/RoadNode1D.h"
#include "road/network/RoadZProfile.h"
#include "road/objects/RoadSensorObject.h"

#include <cmath>
#include <cstdlib>
#include <vector>

tRoadReadKMLSettings ReadKMLSettings = {};
tRoadLane LaneDefaultWidthL = {3.5, 3.5, 0, 0, {0, 0, 0}, 0, nullptr};
tRoadLane LaneDefaultWidthR = {3.5, 3.5, 0, 0, {0, 0, 0}, 0, nullptr};

namespace {

const double Eps = 1e-9;
const int LaneKindShoulder = 4; // the lane between the driving lane and the roadside

// Heading [deg] in [0, 360) of the direction from a to b; 0 for a direction of no length.
double heading(const tRoadKMLPoint &a, const tRoadKMLPoint &b, double dir[2])
{
    double d[2] = {b.x - a.x, b.y - a.y};
    const double len = std::hypot(d[0], d[1]);
    if (len > Eps) d[0] /= len, d[1] /= len;
    if (dir) dir[0] = d[0], dir[1] = d[1];
    if (std::fabs(d[0]) <= Eps && std::fabs(d[1]) <= Eps) return 0;
    double h = std::atan2(d[1], d[0]) * num::Rad2Deg;
    if (h < 0) h += 360;
    return h;
}

// A road marking on a lane section or lane: the whole length, at the reference or a border.
void addMarking(tRoadInst *road, int parentId, int lineType, int latRef)
{
    tRoadSensorObj rec{};
    tRoadSORoadMarking &m = rec.RoadMarking;
    m.lineType = lineType;
    m.latRef = latRef;
    m.lonRef[0] = RLR_Node0;
    m.lonRef[1] = RLR_Node1;
    m.param[0] = 0.15, m.param[1] = 0;
    m.param[2] = 4.0, m.param[3] = 2.0;
    RoadAddSensorObject(road, parentId, ROAD_OT_ROADMARKING, &rec);
}

// The lanes of one side: a driving lane with its marking, a shoulder and the roadside; 0 or -1.
int addLanes(tRoadInst *road, int lsId, int side)
{
    tRoadLane rec = side == 0 ? LaneDefaultWidthL : LaneDefaultWidthR;
    const int lane = RoadAddLane(road, lsId, side, &rec, -1);
    if (lane < 0 || roadAddDefaultLanePath(road, lane) < 0) return -1;
    addMarking(road, lane, 1, side == 0 ? 1 : -1);
    rec.startWidth = rec.endWidth = 1.0;
    rec.kind = LaneKindShoulder;
    const int shoulder = RoadAddLane(road, lsId, side, &rec, -1);
    if (shoulder < 0 || roadAddDefaultLanePath(road, shoulder) < 0) return -1;
    return roadLaneSectionEnsureOuterLaneIsRoadSide(road, lsId, side) < 0 ? -1 : 0;
}

// The elevation profile of the link from the points' heights; 0 or -1.
int addElevation(tRoadInst *road, int linkId, const tRoadRefLinePriv *line, const tRoadKMLRoute *r)
{
    const int zp = RoadGetZProfileObjId(road, linkId, ROAD_OT_ELEVATION);
    if (zp < 0) return -1;
    tRoadZProfile prof{};
    if (RoadGetZProfile(road, zp, &prof) < 0) return -1;
    prof.smoothing = ReadKMLSettings.SmoothElevation;
    const int rc = RoadSetZProfile(road, zp, &prof);
    free(prof.nodes);
    if (rc != 0) return -1;
    for (int i = 0; i < r->n; i++) {
        tRoadNode1D node{};
        node.value = r->p[i].z;
        node.gradient = node.p2 = node.p3 = ROAD_UNSET_VALUE;
        node.lonRef = i == r->n - 1 ? RLR_Node1 : RLR_Node0;
        if (i > 0 && i < r->n - 1) {
            const double xy[2] = {r->p[i].x, r->p[i].y};
            double st[2];
            if (roadRefLineXY2ST(road, line, xy, st, 1.0, 15, 1e-6, nullptr, nullptr, nullptr,
                                 nullptr, nullptr) != 0)
                continue;
            node.s = st[0];
        }
        if (RoadAddNode1D(road, zp, &node) < 0) return -1;
    }
    return 0;
}

// One route as a link; 0, or -1 with nothing of it left in the road.
int importRoute(tRoadInst *road, const tRoadKMLRoute *r)
{
    if (r->n < 2) return -1;
    const tRoadKMLPoint &first = r->p[0], &last = r->p[r->n - 1];
    double endDir[2];
    tRoadLink link{};
    link.start[0] = first.x, link.start[1] = first.y, link.start[2] = first.z;
    link.end[0] = last.x, link.end[1] = last.y, link.end[2] = last.z;
    link.startHeading = heading(first, r->p[1], nullptr);
    link.endHeading = heading(r->p[r->n - 2], last, endDir);
    link.friction = 1.0;
    link.speedType = ROAD_SPEED_UNDEFINED;
    const int linkId = RoadAddLink(road, &link);
    if (linkId < 0) return -1;
    auto fail = [&] {
        RoadDeleteLink(road, linkId);
        return -1;
    };
    tRoadSegment seg{};
    seg.kind = RST_PointList;
    seg.p[0] = endDir[0], seg.p[1] = endDir[1];
    seg.p[2] = 1.0;
    seg.p[3] = ReadKMLSettings.SmoothRefLine;
    seg.p[4] = 5.0;
    seg.crgObjId = -1;
    const int segId = RoadAddSegment(road, linkId, &seg, -1);
    if (segId < 0) return fail();
    for (int i = 1; i < r->n; i++) {
        tRoadSupportPoint2D sp{};
        sp.x = r->p[i].x, sp.y = r->p[i].y;
        sp.latRef = 100;
        sp.heading = sp.sCurve = ROAD_UNDEF;
        if (RoadAddSupportPoint2D(road, segId, &sp, -1, -1) < 0) return fail();
    }
    const int lineId = RoadGetLinkRefLineObjId(road, linkId);
    if (lineId < 0 || RoadUpdateRefLine(road, lineId) != 0) return fail();
    const tRoadRefLinePriv *line = roadRefLineOfEntry(road, roadGetObjEntry(road, lineId));
    if (!line || addElevation(road, linkId, line, r) != 0) return fail();
    tRoadLaneSection ls{0};
    const int lsId = RoadAddLaneSection(road, linkId, &ls);
    if (lsId < 0) return fail();
    addMarking(road, lsId, 2, 0);
    if (addLanes(road, lsId, 0) != 0 || addLanes(road, lsId, 1) != 0) return fail();
    return 0;
}

} // namespace

int RoadReadKML(tRoadInst *road, const char *name)
{
    if (!road) return ROAD_ERR_ROAD;
    tRoadKMLRoutes *routes = roadReadKMLFile(road, name);
    if (!routes) return -1;
    const tRoadReadKMLSettings set = ReadKMLSettings;
    for (int i = 0; i < routes->n; i++) {
        tRoadKMLRoute *r = routes->routes[i];
        if (set.Tolerance > Eps && r->n > 0) {
            std::vector<double> pts(size_t(r->n) * 3);
            for (int k = 0; k < r->n; k++)
                pts[3 * k] = r->p[k].x, pts[3 * k + 1] = r->p[k].y, pts[3 * k + 2] = r->p[k].z;
            roadReduceList(set.Tolerance, 50.0, &r->n, pts.data());
            for (int k = 0; k < r->n; k++) r->p[k] = {pts[3 * k], pts[3 * k + 1], pts[3 * k + 2]};
        }
        roadKMLRouteMinDistReduction(r, std::fmax(set.MinDist, 0.005));
    }
    int failed = 0;
    for (int i = 0; i < routes->n; i++)
        if (importRoute(road, routes->routes[i]) != 0) failed++;
    if (failed > 0)
        roadLog(road, ROAD_ERR_WARNING, ROAD_MSG_WARNING,
                "Reading KML file - %d route(s) could not be imported", failed);
    roadDeleteKMLFile(&routes);
    return 0;
}

void RoadGetReadKML(tRoadReadKMLSettings *settings)
{
    *settings = ReadKMLSettings;
}

void RoadSetReadKML(const tRoadReadKMLSettings *settings)
{
    ReadKMLSettings = *settings;
}

void RoadGetReadKMLDefault(tRoadReadKMLSettings *settings)
{
    *settings = tRoadReadKMLSettings{};
}

void RoadResetReadKML(void)
{
    ReadKMLSettings = tRoadReadKMLSettings{};
}
