// Conversion of older road files, the connector paths of junctions: each way through a junction
// that an older file drew as a connector path becomes a lane of a junction link; connector paths
// that lie side by side (sharing a border) become the lanes of one junction link. The new lane
// path keeps the connector path's id and its place in every route. Reader's thread, once per
// read.
#include "road/file/RoadFileConvert.h"

#include "road/core/Road.h"
#include "road/core/RoadError.h"
#include "road/core/RoadObject.h"
#include "road/core/RoadUpdate.h"
#include "road/geometry/RoadRefLine.h"
#include "road/geometry/RoadSegment.h"
#include "road/network/RoadConPath.h"
#include "road/network/RoadDrvPath.h"
#include "road/network/RoadJunction.h"
#include "road/network/RoadJunctionLink.h"
#include "road/network/RoadLane.h"
#include "road/network/RoadLanePath.h"
#include "road/network/RoadLateralOffset.h"
#include "road/network/RoadLink.h"
#include "road/network/RoadNode1D.h"
#include "road/network/RoadPath.h"
#include "road/network/RoadRoute.h"
#include "road/objects/RoadMarker.h"

#include <cmath>
#include <vector>

namespace {

constexpr double Eps = 1e-9;

// A connector path of the junction while it is converted.
struct tConPathNode {
    int Id;                              // the connector path
    int Slot;                            // its slot in the junction's table
    double startLeft[2], startRight[2];  // its start point moved by +w0/2 and -w0/2 (left +)
    double endLeft[2], endRight[2];      // its end point moved by +w1/2 and -w1/2
    double w0, w1;                       // widths at its start and end [m]
    tConPathNode *left = nullptr, *right = nullptr;
    int side = 0;                        // lane side it gets
    bool grouped = false;
};

tRoadConPathPriv *conPath(tRoadInst *road, int id)
{
    return roadConPathOf(road, id);
}

bool near(const double a[2], const double b[2])
{
    return std::fabs(a[0] - b[0]) <= 0.001 && std::fabs(a[1] - b[1]) <= 0.001;
}

// The junction arm at which a joined lane path's link meets the junction; -1 none.
int armOfPath(tRoadInst *road, const tRoadJunctionRec *j, int pathId)
{
    int along = 0;
    const tRoadLinkRec *l = roadPathGetLink(road, pathId, &along);
    for (int i = 0; l && i < j->nArms; i++)
        if (const tRoadJunctionArmPriv *a = j->arms ? j->arms[i] : nullptr; a && a->linkId == l->objId) return a->objId;
    return -1;
}

// The arms a connector path joins, from the one it leaves by to the one it enters by: those of
// the junction line it runs along, in its direction (two arms of a Virtual junction stand on one
// link, which the joined paths' links cannot tell apart); without such a line, those of the
// joined paths' links.
void armsOf(tRoadInst *road, const tRoadJunctionRec *j, const tRoadConPathPriv *c, int *a, int *b)
{
    *a = *b = -1;
    if (const tRoadRefLinePriv *jl = c->juncLine) {
        const bool along = c->p.pub.dirOnRef == 1;
        *a = along ? jl->startRefId : jl->endRefId, *b = along ? jl->endRefId : jl->startRefId;
    }
    if (!roadJunctionArmOf(road, *a) || !roadJunctionArmOf(road, *b))
        *a = armOfPath(road, j, c->startPathObjId), *b = armOfPath(road, j, c->endPathObjId);
}

// The joined path's width where the connector path meets it.
double joinedWidth(tRoadInst *road, int pathId, double s, int lonRef)
{
    const tRoadPathPriv *p = roadPathPrivOf(road, pathId);
    if (!p) return -1;
    return roadPathGetWidth(road, pathId, roadConPathOffsetOnPath(s, lonRef, p->pub.length), 0);
}

// ---- the pieces of the new junction link ----

// Signed distance of the arm's reference point from p, positive when it lies left of d.
double junctionLinkCalcTOff(tRoadInst *road, const tRoadJunctionRec *j, int armId, const double p[2],
                            const double d[2])
{
    const tRoadJunctionArmPriv *a = roadJunctionArmOf(road, armId);
    const tRoadLinkRec *l = a ? roadLinkOf(road, a->linkId) : nullptr;
    const tRoadRefLinePriv *line = l ? roadRefLineGet(road, roadLinkGetRefLineId(l)) : nullptr;
    if (!line) return 0;
    double R[2];
    if (j->type == RJT_Virtual && j->firstArm && a != j->firstArm && j->virJunc) {
        const tRoadLinkVirJunc *v = j->virJunc;
        const double s = a->objId == v->startArm ? v->sStart : v->sEnd;
        double xy[2], dir[2];
        if (roadLinkCalcXY(l, s, 0, xy, dir) != 0) return 0;
        R[0] = xy[0], R[1] = xy[1];
    } else {
        const double *q = a->linkNode == 0 ? line->start : line->end;
        R[0] = q[0], R[1] = q[1];
    }
    const double v[2] = {R[0] - p[0], R[1] - p[1]};
    const double dist = std::hypot(v[0], v[1]);
    return v[1] * d[0] - v[0] * d[1] >= 0 ? dist : -dist;
}

// The lane kind of a connector path: that of the lanes it joins when they agree, else 0.
int laneKindOf(tRoadInst *road, const tRoadConPathPriv *c)
{
    const tRoadPathPriv *a = roadPathPrivOf(road, c->startPathObjId), *b = roadPathPrivOf(road, c->endPathObjId);
    if (!a || !b || a->pub.kind != ROAD_OT_LANEPATH || b->pub.kind != ROAD_OT_LANEPATH) return 0;
    const tRoadLanePriv *la = roadLanePathLane(road, a), *lb = roadLanePathLane(road, b);
    return la && lb && la->kind == lb->kind ? la->kind : 0;
}

int addRoadsideLanes(tRoadInst *road, int ls)
{
    tRoadLane side{};
    side.startWidth = side.endWidth = 1.0;
    side.kind = ROAD_LANE_ROADSIDE;
    side.widthKind = RNI_Linear;
    const int a = RoadAddLane(road, ls, 0, &side, -1), b = RoadAddLane(road, ls, 1, &side, -1);
    return a >= 0 && b >= 0 ? 0 : -1;
}

// The route pieces that run on a path, to be pointed at the path that takes its place.
std::vector<tRoadDrvPathElem *> piecesOn(tRoadInst *road, int pathId)
{
    std::vector<tRoadDrvPathElem *> v;
    for (int i = 0; i < road->RouteSlots.Cap; i++) {
        tRoadRoute *r = road->RouteSlots.Slot[i];
        tRoadDrvPath *dp = r ? r->drvPath : nullptr;
        for (int k = 0; dp && k < dp->count; k++)
            if (dp->pieces[k].path && dp->pieces[k].path->objId == pathId) v.push_back(&dp->pieces[k]);
    }
    return v;
}

// Removes a connector path; its reference line stays (a junction link has it now, or its items).
// The routes through it keep their pieces, which the caller points at the new path.
void deleteJuncConPath(tRoadInst *road, int id, std::vector<tRoadDrvPathElem *> &pieces)
{
    tRoadConPathPriv *c = conPath(road, id);
    if (!c) return;
    pieces = piecesOn(road, id);
    for (tRoadDrvPathElem *p : pieces) p->path = nullptr; // not found by the removal from routes
    if (c->ownLine) c->ownLine->flags &= ~unsigned(ROAD_RL_XYCURVE);
    c->ownLine = nullptr;
    roadDeleteConPath(road, id);
}

// The lane path of the lane under the connector path's id, in the routes in its place; -1.
// A marker taken off a connector path's line, to be added again on the junction link's.
struct tMovedMarker {
    int Id, Type, OnPath; // OnPath: measured on the connector path (then on its lane path)
    double sRef;          // its place on the junction link's line [m]
    tRoadMarker Rec;
};

// Where a marker's position, direction and lateral place lie in its kind's record.
void markerFields(tRoadMarker &r, int type, double **s, int **lonRef, double **s2, int **lonRef2, int **dir)
{
    *s2 = nullptr, *lonRef2 = nullptr;
    switch (type) {
    case ROAD_OT_MARKER_DRVSPEED:
        *s = &r.DrvSpeed.s, *lonRef = &r.DrvSpeed.lonRef, *s2 = &r.DrvSpeed.s2, *lonRef2 = &r.DrvSpeed.lonRef2;
        *dir = &r.DrvSpeed.dirValidity;
        break;
    case ROAD_OT_MARKER_DRVSTOP: *s = &r.DrvStop.s, *lonRef = &r.DrvStop.lonRef, *dir = &r.DrvStop.dirValidity; break;
    case ROAD_OT_MARKER_DRVPYLON:
        *s = &r.DrvPylon.s, *lonRef = &r.DrvPylon.lonRef, *dir = &r.DrvPylon.dirValidity;
        break;
    case ROAD_OT_MARKER_DRIVMANTRIGGER:
        *s = &r.DrivManTrigger.s, *lonRef = &r.DrivManTrigger.lonRef, *dir = &r.DrivManTrigger.dirValidity;
        break;
    case ROAD_OT_MARKER_ENVWIND:
        *s = &r.EnvWind.s, *lonRef = &r.EnvWind.lonRef, *s2 = &r.EnvWind.s2, *lonRef2 = &r.EnvWind.lonRef2;
        *dir = &r.EnvWind.dirValidity;
        break;
    case ROAD_OT_MARKER_USER:
        *s = &r.User.s, *lonRef = &r.User.lonRef, *s2 = &r.User.s2, *lonRef2 = &r.User.lonRef2;
        *dir = &r.User.dirValidity;
        break;
    default: *s = &r.DrivManCmd.s, *lonRef = &r.DrivManCmd.lonRef, *dir = &r.DrivManCmd.dirValidity; break;
    }
}

bool movableMarker(int type)
{
    return (type >= ROAD_OT_MARKER_DRVSPEED && type <= ROAD_OT_MARKER_DRVPYLON) ||
           (type >= ROAD_OT_MARKER_DRIVMANCMD && type <= ROAD_OT_MARKER_DRIVMANTRIGGER) ||
           type == ROAD_OT_MARKER_ENVWIND || type == ROAD_OT_MARKER_USER;
}

// Takes the markers off the connector path's line, placed for the junction link's line `to`
// (a marker running against it turns its direction round); what cannot move is named.
std::vector<tMovedMarker> takeMarkers(tRoadInst *road, int conId, const tRoadRefLinePriv *own,
                                      const tRoadRefLinePriv *to)
{
    std::vector<tMovedMarker> moved;
    // Its own line's items, and the markers measured on the path on the junction's line.
    std::vector<std::pair<const tRoadRefLinePriv *, tRoadItem>> items;
    tRoadObjEntry *oe = roadGetObjEntry(road, own->id);
    for (int k = 0; oe && k < ROAD_RL_nItemLists; k++)
        if (const tRoadItemList *l = roadRefLineGetItemList(oe, k))
            for (int i = 0; i < l->nItems; i++) items.push_back({own, *l->Item[i]});
    const tRoadConPathPriv *c = conPath(road, conId);
    if (tRoadObjEntry *je = c && c->juncLine && c->juncLine != own ? roadGetObjEntry(road, c->juncLine->id) : nullptr)
        if (const tRoadItemList *l = roadRefLineGetItemList(je, ROAD_RL_ITEMS_MARKERS))
            for (int i = 0; i < l->nItems; i++)
                if (const tRoadMarkerPriv *m = roadMarkerOf(roadGetObjEntry(road, l->Item[i]->ObjId));
                    m && m->dependsOnObjId == conId)
                    items.push_back({c->juncLine, *l->Item[i]});
    for (const auto &[from, it] : items) {
        tRoadObjEntry *le = roadGetObjEntry(road, from->id);
        const int type = RoadGetObjectType(road, it.ObjId);
        const tRoadMarkerPriv *m = movableMarker(type) ? roadMarkerOf(roadGetObjEntry(road, it.ObjId)) : nullptr;
        tMovedMarker x{it.ObjId, type, 0, 0, {}};
        double st[2] = {it.s, m ? m->tRef : 0}, delta = 0;
        if (!m || roadRefLineST2RefLineST(road, from, st, to, &delta) != 0 || RoadGetMarker(road, it.ObjId, &x.Rec) != 0) {
            double xyz[3] = {0, 0, 0};
            const double at[2] = {it.s, 0};
            roadRefLineObjectEvalST(road, le, at, xyz, nullptr, nullptr);
            roadLog(road, ROAD_ERR_FAILED, ROAD_MSG_ERROR, "%s - failed to handle object of type %s at %v",
                    "Converting connector path to junction link lane", RoadObjectType2Str(type), xyz);
            continue;
        }
        double deg = std::fabs(delta) * 180 / M_PI;
        deg = std::fmod(deg, 360);
        const int factor = deg > 90 && deg < 270 ? -1 : 1;
        double *s, *s2;
        int *lonRef, *lonRef2, *dir;
        markerFields(x.Rec, type, &s, &lonRef, &s2, &lonRef2, &dir);
        x.OnPath = m->dependsOnObjId == conId;
        x.sRef = st[0];
        if (!x.OnPath) {
            *s = st[0], *lonRef = RLR_Node0;
            if (s2) *s2 = st[0], *lonRef2 = RLR_Node0;
            if (type == ROAD_OT_MARKER_DRVPYLON) x.Rec.DrvPylon.t = st[1], x.Rec.DrvPylon.latRef = 100;
        }
        *dir *= factor;
        RoadDeleteMarker(road, it.ObjId);
        moved.push_back(x);
    }
    return moved;
}

int addLanePathFromConPath(tRoadInst *road, int conId, int lane, const tRoadRefLinePriv *moveTo = nullptr)
{
    const tRoadConPathPriv *c = conPath(road, conId);
    if (!c) return -1;
    std::vector<tMovedMarker> markers;
    if (moveTo && c->ownLine) {
        roadUpdate(road, 12);
        if (!(c = conPath(road, conId))) return -1;
        markers = takeMarkers(road, conId, c->ownLine, moveTo);
    }
    tRoadLanePath rec{};
    rec.trfWeight = c->p.pub.trfWeight;
    rec.attr1 = c->p.pub.attr1;
    rec.attr2 = c->p.pub.attr2;
    rec.widthThreshold = 2.0;
    rec.trfDensity = -1;
    rec.trfCarRatio = -1;
    // The connector path's own line (when no junction link took it over) goes unless something
    // still stands on it.
    const int ownLine = c->ownLine ? c->ownLine->id : -1;
    std::vector<tRoadDrvPathElem *> pieces;
    deleteJuncConPath(road, conId, pieces);
    if (tRoadObjEntry *oe = ownLine >= 0 ? roadGetObjEntry(road, ownLine) : nullptr) {
        int items = 0;
        for (int k = 0; k < ROAD_RL_nItemLists; k++)
            if (const tRoadItemList *l = roadRefLineGetItemList(oe, k)) items += l->nItems;
        if (items == 0) RoadDeleteRefLine(road, ownLine);
    }
    // The lane's own path, made with it, gives way to the one that keeps the id.
    const tRoadObjEntry *le = roadGetObjEntry(road, lane);
    if (const auto *l = le ? static_cast<const tRoadLanePriv *>(le->Record) : nullptr; l && l->lanePathId >= 0)
        roadDeleteLanePath(road, l->lanePathId);
    const int got = roadAddLanePath(road, lane, &rec, conId);
    const tRoadPathPriv *p = got >= 0 ? roadPathPrivOf(road, got) : nullptr;
    // The markers again, under their ids: on the lane path that took the connector path's id
    // when they were measured on it, else on the junction link's line.
    if (!markers.empty()) roadUpdate(road, 12);
    for (tMovedMarker &m : markers) {
        double *ms, *ms2;
        int *lonRef, *lonRef2, *dir;
        markerFields(m.Rec, m.Type, &ms, &lonRef, &ms2, &lonRef2, &dir);
        if (m.OnPath) {
            *ms = m.sRef, *lonRef = RLR_Node0;
            if (ms2) *ms2 = m.sRef, *lonRef2 = RLR_Node0;
        }
        const int id = roadAddMarker(road, moveTo->id, m.Type, &m.Rec, m.Id);
        // One measured on the connector path is measured on its lane path, in the same place.
        if (id >= 0 && m.OnPath && got >= 0) RoadObjectSetDependsOn(road, id, got, 1);
        // Turned round with the line it now lies on, one measured on its path holds against it.
        if (tRoadMarkerPriv *mp = id >= 0 ? roadMarkerOf(roadGetObjEntry(road, id)) : nullptr)
            mp->pathOpposite = *dir == -1 && mp->dependsOnObjId >= 0 &&
                               RoadGetRoadPathByObjId(road, mp->dependsOnObjId) != nullptr;
        if (id < 0)
            roadLog(road, ROAD_ERR_FAILED, ROAD_MSG_ERROR, "%s - failed to handle object of type %s at %v",
                    "Converting connector path to junction link lane", RoadObjectType2Str(m.Type), moveTo->start);
        RoadFreeObjectContent(road, m.Type, &m.Rec);
    }
    for (tRoadDrvPathElem *e : pieces) e->path = p ? const_cast<tRoadPath *>(&p->pub) : nullptr;
    for (int i = 0; i < road->RouteSlots.Cap; i++) {
        tRoadRoute *r = road->RouteSlots.Slot[i];
        tRoadDrvPath *dp = r ? r->drvPath : nullptr;
        if (!dp) continue;
        // Without the new path the routes lose the piece (as they would the deleted path's).
        int n = 0;
        for (int k = 0; k < dp->count; k++)
            if (dp->pieces[k].path) dp->pieces[n++] = dp->pieces[k];
        dp->count = n;
        roadUpdateSet(road, dp->objId);
    }
    return got;
}

// The width definitions of a connector path as lane width nodes (cubic ones with their four
// coefficients), scaled by f.
std::vector<tRoadNode1D> widthNodes(const tRoadConPathPriv *c, double f)
{
    std::vector<tRoadNode1D> v;
    for (int i = 0; i < c->widths.nElem; i++) {
        const tRoadNode1DPriv *n = roadNode1DAt(&c->widths, i);
        if (!n || n->dependsOn == ROAD_NODE_AUTO || !(n->value > Eps)) continue;
        tRoadNode1D r{};
        r.s = n->sGiven, r.lonRef = n->lonRef, r.kind = n->kind;
        const auto scaled = [f](double x) { return roadIsUnset(x) ? x : f * x; };
        r.value = scaled(n->value);
        r.gradient = scaled(n->gradient);
        r.p2 = n->kind == RNI_Cubic ? scaled(n->p.c) : ROAD_UNSET_VALUE;
        r.p3 = n->kind == RNI_Cubic ? scaled(n->p.d) : ROAD_UNSET_VALUE;
        v.push_back(r);
    }
    return v;
}

// One connector path as a junction link of its own on the connector path's line; its id or -1.
int convertConnectorPath(tRoadInst *road, tRoadJunctionRec *j, int conId)
{
    tRoadConPathPriv *c = conPath(road, conId);
    if (!c || !c->ownLine) return -1;
    const int P = road->PathMode;
    const tRoadPath &pub = c->p.pub;
    int armA = -1, armB = -1;
    armsOf(road, j, c, &armA, &armB);
    if (armA < 0 || armB < 0) return -1;
    tRoadJunctionLink rec{armA, armB, junctionLinkCalcTOff(road, j, armA, pub.posStart, pub.dirStart),
                          junctionLinkCalcTOff(road, j, armB, pub.posEnd, pub.dirEnd)};
    const double w0 = c->widthStart < -Eps ? joinedWidth(road, c->startPathObjId, c->sStart, c->lonRefStart)
                                           : c->widthStart;
    const double w1 = c->widthEnd < -Eps ? joinedWidth(road, c->endPathObjId, c->sEnd, c->lonRefEnd) : c->widthEnd;
    const int kind = laneKindOf(road, c);
    const std::vector<tRoadNode1D> widths = widthNodes(c, 1);
    const int lineId = c->ownLine->id;
    c->ownLine->flags &= ~unsigned(ROAD_RL_XYCURVE);
    const int jl = roadAddJunctionLink(road, j->objId, &rec, lineId, -1);
    if (jl < 0) return -1;
    c->ownLine = nullptr; // the junction link has the line now
    tRoadLaneSection ls{0};
    const int lsId = RoadAddLaneSection(road, jl, &ls);
    int lane = -1;
    if (lsId >= 0) {
        tRoadLane l{};
        l.startWidth = w0, l.endWidth = w1, l.kind = kind, l.widthKind = RNI_Linear;
        l.nWidths = int(widths.size());
        l.widths = const_cast<tRoadNode1D *>(widths.data());
        lane = RoadAddLane(road, lsId, P == ROAD_RIGHTHAND ? 1 : 0, &l, -1);
        if (tRoadLanePriv *lp = lane >= 0 ? static_cast<tRoadLanePriv *>(roadGetObjEntry(road, lane)->Record) : nullptr)
            roadLaneAddARPs(road, lp);
        if (addRoadsideLanes(road, lsId) != 0) lane = -1;
    }
    int off = -1;
    if (lane >= 0) {
        // The line runs on the lane's outer border: the lane's centre lies half its width inside.
        const double h = P == ROAD_RIGHTHAND ? 0.5 : -0.5;
        std::vector<tRoadNode1D> nodes = widthNodes(c, h);
        tRoadNode1D a{}, b{};
        a.s = 0, a.lonRef = RLR_Node0, a.value = h * w0, a.gradient = 0, a.p2 = a.p3 = ROAD_UNSET_VALUE;
        b.s = 0, b.lonRef = RLR_Node1, b.value = h * w1, b.gradient = 0, b.p2 = b.p3 = ROAD_UNSET_VALUE;
        a.kind = b.kind = RNI_Linear;
        nodes.push_back(a);
        nodes.push_back(b);
        tRoadLateralOffset lo{int(nodes.size()), nodes.data()};
        off = RoadAddLateralOffset(road, jl, &lo);
    }
    if (lsId < 0 || lane < 0 || off < 0) {
        RoadDeleteJunctionLink(road, jl);
        std::vector<tRoadDrvPathElem *> pieces;
        deleteJuncConPath(road, conId, pieces);
        return -1;
    }
    if (addLanePathFromConPath(road, conId, lane) < 0) {
        RoadDeleteJunctionLink(road, jl);
        return -1;
    }
    return jl;
}

// ---- candidates and groups ----

bool makeCandidate(tRoadInst *road, int id, int slot, tConPathNode &n)
{
    const tRoadConPathPriv *c = conPath(road, id);
    if (!c || !c->ownLine || c->ownLine->segCount != 1 || !c->ownLine->firstSeg ||
        c->ownLine->firstSeg->kind != RST_Connect)
        return false;
    if (RoadGetObjectType(road, c->startPathObjId) != ROAD_OT_LANEPATH ||
        RoadGetObjectType(road, c->endPathObjId) != ROAD_OT_LANEPATH || c->widths.nElem > 2)
        return false;
    const double len = c->p.pub.length;
    n.Id = id, n.Slot = slot;
    n.w0 = roadPathGetWidth(road, id, 0, 0);
    n.w1 = roadPathGetWidth(road, id, len, 0);
    if (std::fabs(joinedWidth(road, c->startPathObjId, c->sStart, c->lonRefStart) - n.w0) > Eps ||
        std::fabs(joinedWidth(road, c->endPathObjId, c->sEnd, c->lonRefEnd) - n.w1) > Eps)
        return false;
    if (n.w0 < 0 || n.w1 < 0) return false;
    return roadPathST2XY(road, id, 0, RLR_Node0, n.w0 / 2, n.startLeft, nullptr) == 0 &&
           roadPathST2XY(road, id, 0, RLR_Node0, -n.w0 / 2, n.startRight, nullptr) == 0 &&
           roadPathST2XY(road, id, 0, RLR_Node1, n.w1 / 2, n.endLeft, nullptr) == 0 &&
           roadPathST2XY(road, id, 0, RLR_Node1, -n.w1 / 2, n.endRight, nullptr) == 0;
}

// Whether C runs beside the member M (first of the four rules that holds), linking the two.
bool joins(tConPathNode &M, tConPathNode &C)
{
    if (near(M.startLeft, C.startRight) && near(M.endLeft, C.endRight))
        return C.side = M.side, M.left = &C, C.right = &M, true;
    if (near(M.startLeft, C.endLeft) && near(M.endLeft, C.startLeft))
        return C.side = 1 - M.side, M.left = &C, C.left = &M, true;
    if (near(M.startRight, C.startLeft) && near(M.endRight, C.endLeft))
        return C.side = M.side, M.right = &C, C.left = &M, true;
    if (near(M.startRight, C.endRight) && near(M.endRight, C.startRight))
        return C.side = 1 - M.side, M.right = &C, C.right = &M, true;
    return false;
}

// The outermost record of a group and the next one inwards, by the driving side.
tConPathNode *outward(tConPathNode *n, int P)
{
    const bool toLeft = P == ROAD_RIGHTHAND ? n->side == 1 : n->side == 0;
    return toLeft ? n->left : n->right;
}
tConPathNode *inward(tConPathNode *n, int P)
{
    const bool toRight = P == ROAD_RIGHTHAND ? n->side == 1 : n->side == 0;
    return toRight ? n->right : n->left;
}

// A group of connector paths side by side as one junction link with a lane for each; 0, or -1
// when the junction link could not be made (the paths stay for one by one).
int convertGroup(tRoadInst *road, tRoadJunctionRec *j, std::vector<tConPathNode *> &group)
{
    const int P = road->PathMode;
    tConPathNode *X = group.front();
    for (tConPathNode *n = X; n; n = outward(n, P)) X = n;
    // The link's ends on the outer border, in the direction of its lanes on side 1.
    const tRoadConPathPriv *cx = conPath(road, X->Id);
    const double *p0, *p1;
    double d0[2], d1[2];
    int a0, a1;
    const auto along = [&](const tConPathNode *n, bool leftBorder, bool reversed) {
        const tRoadConPathPriv *c = conPath(road, n->Id);
        int sa = -1, sb = -1;
        armsOf(road, j, c, &sa, &sb);
        const double *s = leftBorder ? n->startLeft : n->startRight, *e = leftBorder ? n->endLeft : n->endRight;
        if (!reversed) {
            p0 = s, p1 = e, a0 = sa, a1 = sb;
            d0[0] = c->p.pub.dirStart[0], d0[1] = c->p.pub.dirStart[1];
            d1[0] = c->p.pub.dirEnd[0], d1[1] = c->p.pub.dirEnd[1];
        } else {
            p0 = e, p1 = s, a0 = sb, a1 = sa;
            d0[0] = -c->p.pub.dirEnd[0], d0[1] = -c->p.pub.dirEnd[1];
            d1[0] = -c->p.pub.dirStart[0], d1[1] = -c->p.pub.dirStart[1];
        }
    };
    const auto followSide0 = [](tConPathNode *n, bool leftwards) {
        while (n) {
            tConPathNode *next = leftwards ? n->left : n->right;
            if (!next || next->side != 0) break;
            n = next;
        }
        return n;
    };
    if (!cx) return -1;
    if (P == ROAD_RIGHTHAND && X->side == 1)
        along(X, true, false);
    else if (P == ROAD_RIGHTHAND)
        along(followSide0(X, true), true, true);
    else if (P == ROAD_LEFTHAND && X->side == 0)
        along(followSide0(X, false), false, false);
    else if (X->side == 1)
        along(X, false, true);
    else
        along(followSide0(X, false), false, true);
    if (a0 < 0 || a1 < 0) return -1;
    const tRoadJunctionLink rec{a0, a1, junctionLinkCalcTOff(road, j, a0, p0, d0),
                                junctionLinkCalcTOff(road, j, a1, p1, d1)};
    const int jl = roadAddJunctionLink(road, j->objId, &rec, -1, -1);
    if (jl < 0) return -1;
    tRoadLaneSection ls{0};
    const int lsId = RoadAddLaneSection(road, jl, &ls);
    if (lsId < 0) {
        RoadDeleteJunctionLink(road, jl);
        return -1;
    }
    int after = -1;
    for (tConPathNode *n = X; n; n = inward(n, P)) {
        const tRoadConPathPriv *c = conPath(road, n->Id);
        if (!c) break;
        const bool keep = (P == ROAD_RIGHTHAND && n->side == 1) || (P == ROAD_LEFTHAND && n->side == 0);
        tRoadLane l{};
        l.startWidth = keep ? n->w0 : n->w1, l.endWidth = keep ? n->w1 : n->w0;
        l.kind = laneKindOf(road, c), l.widthKind = RNI_Linear;
        const int lane = RoadAddLane(road, lsId, n->side, &l, n->side == 0 ? after : -1);
        tRoadLanePriv *lp = lane >= 0 ? static_cast<tRoadLanePriv *>(roadGetObjEntry(road, lane)->Record) : nullptr;
        if (lp) roadLaneAddARPs(road, lp);
        if (!lp || addLanePathFromConPath(road, n->Id, lane, roadRefLineGet(road, RoadJunctionLinkGetRefLineObjId(road, jl))) < 0) {
            RoadDeleteJunctionLink(road, jl);
            return 0;
        }
        after = lane;
    }
    addRoadsideLanes(road, lsId);
    return 0;
}

void convertJunction(tRoadInst *road, tRoadJunctionRec *j)
{
    const int P = road->PathMode;
    std::vector<tConPathNode> nodes;
    nodes.reserve(size_t(j->conPathCapacity));
    std::vector<int> alone;
    for (int slot = 0; slot < j->conPathCapacity; slot++) {
        const auto *c = j->conPaths ? static_cast<const tRoadConPathPriv *>(j->conPaths[slot]) : nullptr;
        if (!c) continue;
        const int id = c->p.objId;
        if (std::fabs(c->p.pub.length) <= Eps) {
            roadLog(road, ROAD_ERR_WARNING, ROAD_MSG_WARNING, "Connector path %d on junction %h deleted - length is zero",
                    id, j->objId);
            RoadDeleteConPath(road, id);
            continue;
        }
        tConPathNode n{};
        if (makeCandidate(road, id, slot, n))
            nodes.push_back(n);
        else
            alone.push_back(id);
    }
    const auto fail = [&](int id) {
        roadLog(road, ROAD_ERR_FAILED, ROAD_MSG_ERROR,
                "Failed to convert junction connector path %d on junction %d to junction link", id, j->objId);
    };
    for (int id : alone)
        if (convertConnectorPath(road, j, id) < 0) fail(id);
    for (size_t seed = 0; seed < nodes.size(); seed++) {
        if (nodes[seed].grouped) continue;
        std::vector<tConPathNode *> group{&nodes[seed]};
        nodes[seed].grouped = true;
        nodes[seed].side = P == ROAD_RIGHTHAND ? 1 : 0;
        for (bool added = true; added;) {
            added = false;
            for (tConPathNode &C : nodes) {
                if (C.grouped) continue;
                for (tConPathNode *M : group)
                    if (joins(*M, C)) {
                        C.grouped = true, added = true;
                        group.push_back(&C);
                        break;
                    }
            }
        }
        if (group.size() == 1) {
            if (convertConnectorPath(road, j, group[0]->Id) < 0) fail(group[0]->Id);
        } else {
            convertGroup(road, j, group);
        }
        for (tConPathNode &n : nodes)
            if (!n.grouped) n.left = n.right = nullptr;
    }
    // What a group left behind goes one by one.
    for (int slot = 0; slot < j->conPathCapacity; slot++) {
        const auto *c = j->conPaths ? static_cast<const tRoadConPathPriv *>(j->conPaths[slot]) : nullptr;
        if (!c) continue;
        const int id = c->p.objId;
        if (convertConnectorPath(road, j, id) < 0) fail(id);
    }
}

} // namespace

int roadCompatConvertConPathsToJuncLinks(tRoadInst *road)
{
    roadUpdateSetAll(road);
    roadUpdate(road, ROAD_nUpdPhases);
    for (int i = 0; i < road->JuncSlots.Cap; i++)
        if (tRoadJunctionRec *j = road->JuncSlots.Slot[i]; j && j->nConPaths > 0) convertJunction(road, j);
    roadUpdateSetDependenciesAll(road, 0);
    roadUpdateSetAll(road);
    return roadUpdate(road, ROAD_nUpdPhases);
}
