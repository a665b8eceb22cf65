// Give-way markers generated from a junction's layout: where traffic from a side arm or leaving
// the main road waits (2 m before the first conflict, or just before the lanes first touch), as
// stops of the junction's (or a link's) right-of-way controller; and their removal. Runs while a
// road is built, never per cycle; its work lists are freed on return.
#include "road/objects/RoadControl.h"

#include "road/core/Road.h"
#include "road/core/RoadObject.h"
#include "road/core/RoadUpdate.h"
#include "road/geometry/RoadSupportPoint2D.h"
#include "road/network/RoadJunction.h"
#include "road/network/RoadJunctionLink.h"
#include "road/network/RoadLane.h"
#include "road/network/RoadLanePath.h"
#include "road/network/RoadLaneTopology.h"
#include "road/network/RoadLink.h"
#include "road/network/RoadPath.h"
#include "road/objects/RoadControl_Internal.h"
#include "road/objects/RoadMarker.h"
#include "road/objects/RoadTrack.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

const double Eps = 1e-9;

bool laneKindTakesPart(int kind)
{
    return kind != 4 && kind != 5 && kind != 11 && kind != 12 && kind != 13;
}

// A path through the junction with the arms it enters and leaves by.
struct tJPath {
    int id;
    const tRoadJunctionLinkPriv *jl;
    int dir;   // along its junction link +1, against -1, else 0
    int entry; // arm ids
    int exit;
};

tJPath jpathOf(tRoadInst *road, int id, const tRoadJunctionLinkPriv *jl)
{
    const tRoadPath *p = roadPathGetRoadPathByObjId(road, id);
    const int dir = p && (p->dirOnRef == 1 || p->dirOnRef == -1) ? p->dirOnRef : 0;
    const bool along = dir != -1;
    return tJPath{id, jl, dir, along ? jl->startArmId : jl->endArmId, along ? jl->endArmId : jl->startArmId};
}

// The lane, user and connector paths of every junction link of the junction.
std::vector<tJPath> junctionPaths(tRoadInst *road, const tRoadJunctionPriv *j)
{
    std::vector<tJPath> v;
    for (int i = 0; i < j->juncLinkCapacity; i++) {
        const tRoadJunctionLinkPriv *jl = j->juncLinks ? j->juncLinks[i] : nullptr;
        const tRoadLaneTopology *lt = jl ? jl->laneTopology : nullptr;
        if (!lt) continue;
        for (const tRoadLaneSectionPriv *ls = lt->first; ls; ls = ls->next)
            for (int side = 0; side < 2; side++)
                for (int k = 0; k < ls->nLanes[side]; k++) {
                    const tRoadLanePriv *lane = ls->lanes[side][k];
                    if (lane && laneKindTakesPart(lane->kind) && lane->lanePathId >= 0)
                        v.push_back(jpathOf(road, lane->lanePathId, jl));
                }
        for (int k = 0; k < lt->nUserPaths; k++)
            if (lt->userPaths[k]) v.push_back(jpathOf(road, *static_cast<const int *>(lt->userPaths[k]), jl));
        for (int k = 0; k < lt->nConPaths; k++)
            if (lt->conPaths[k]) v.push_back(jpathOf(road, *static_cast<const int *>(lt->conPaths[k]), jl));
    }
    return v;
}

const tJPath *findJPath(const std::vector<tJPath> &v, int id)
{
    for (const tJPath &p : v)
        if (p.id == id) return &p;
    return nullptr;
}

bool isSuccessor(tRoadInst *road, int pathId, int succId)
{
    const tRoadPath *p = roadPathGetRoadPathByObjId(road, pathId);
    for (int i = 0; p && i < p->outList.count; i++)
        if (p->outList.entries[i].path && p->outList.entries[i].path->objId == succId) return true;
    return false;
}

struct tArmCtx {
    tRoadInst *road;
    tRoadJunctionPriv *j;
    int ctrl;
    std::vector<tJPath> paths;
};

bool isMain(const tRoadJunctionPriv *j, int armId)
{
    return (j->mainArm1 && j->mainArm1->objId == armId) || (j->mainArm2 && j->mainArm2->objId == armId);
}

// One step round the ring, closing it at its ends.
const tRoadJunctionArmPriv *ringStep(const tRoadJunctionPriv *j, const tRoadJunctionArmPriv *a, bool next)
{
    if (next) return a == j->lastArm || !a->next ? j->firstArm : a->next;
    return a == j->firstArm || !a->prev ? j->lastArm : a->prev;
}

const tRoadJunctionArmPriv *armOf(const tRoadJunctionPriv *j, int id)
{
    for (int i = 0; i < j->armCapacity; i++)
        if (j->arms && j->arms[i] && j->arms[i]->objId == id) return j->arms[i];
    return nullptr;
}

// The arms met walking from `from` (included) to `to` (included).
std::vector<int> ringWalk(const tRoadJunctionPriv *j, int from, int to, bool next)
{
    std::vector<int> v;
    const tRoadJunctionArmPriv *a = armOf(j, from);
    for (int n = 0; a && n <= j->nArms; n++) {
        v.push_back(a->objId);
        if (a->objId == to) break;
        a = ringStep(j, a, next);
    }
    return v;
}

// The main road's border curve on the side of arm a: the edge of the main patch nearer to the
// arm's mouth, as one cubic piece over [0, 1]; false when the junction has none.
bool borderCurve(const tRoadJunctionPriv *j, const tRoadJunctionArmPriv *a, tRoadPathSampleList *out,
                 tRoadPathSample *piece)
{
    if (j->type != RJT_Simple || !j->mainArm1 || !j->mainArm2 || j->mainArm1 == j->mainArm2 || a == j->mainArm1 ||
        a == j->mainArm2)
        return false;
    const double(*sides[2])[4] = {j->mainPatch.side0, j->mainPatch.side1};
    double best = INFINITY;
    for (const auto *b : sides) {
        // Bezier to power basis in t.
        tRoadCubicPoly c[2];
        for (int k = 0; k < 2; k++) {
            const double *q = b[k];
            c[k] = tRoadCubicPoly{q[0], 3 * (q[1] - q[0]), 3 * (q[0] - 2 * q[1] + q[2]), q[3] - 3 * q[2] + 3 * q[1] - q[0]};
        }
        const double mx = roadCubicPolyCalc(c[0], 0.5) - a->pos[0], my = roadCubicPolyCalc(c[1], 0.5) - a->pos[1];
        const double d = mx * mx + my * my;
        if (d < best) best = d, *piece = tRoadPathSample{0, 1, c[0], c[1]};
    }
    if (!std::isfinite(best)) return false;
    *out = tRoadPathSampleList{1, piece};
    return true;
}

// A stop on a path at path s: a marker on the line the path's s is measured on, for the
// path's direction of travel, with the path as its give-way path; its id or -1.
int addStop(tRoadInst *road, int pathId, double s, int ctrl)
{
    int dir = 1, line = -1;
    double sRef = 0;
    roadPathGetDirValidity(road, pathId, &dir);
    if (roadPathSPath2SRef(road, pathId, s, 0, &sRef, &line) != 0 || line < 0) return -1;
    tRoadMarker r{};
    r.DrvStop = tRoadMarkerDrvStop{sRef, 0, 0, 0, dir, 1, ctrl, 0, nullptr};
    const int id = RoadAddMarker(road, line, ROAD_OT_MARKER_DRVSTOP, &r);
    if (id < 0) return -1;
    roadCtrlRoWAddStop(road, ctrl, id);
    roadCtrlRoWStopAddGiveWayPath(road, ctrl, id, pathId);
    return id;
}

void setStopS(tRoadInst *road, int id, int pathId, double s)
{
    tRoadMarker r{};
    double sRef;
    if (roadPathSPath2SRef(road, pathId, s, 0, &sRef, nullptr) != 0 || RoadGetMarker(road, id, &r) != 0) return;
    r.DrvStop.s = sRef;
    RoadSetMarker(road, id, &r);
    RoadFreeObjectContent(road, ROAD_OT_MARKER_DRVSTOP, &r);
}

// The stop's path s on its give-way path.
double stopS(tRoadInst *road, int id, int pathId)
{
    const tRoadMarkerPriv *m = roadCtrlStopOf(road, id);
    double s = 0;
    if (m) roadPathSRef2SPath(road, pathId, m->sDef, 0, &s);
    return s;
}

void addRightOfWay(tRoadInst *road, int ctrl, int stop, int giveWay, int row, const double xy[2])
{
    const tRoadCtrlRoWRightOfWay r{row, -1, -1, 0, 0, 0, xy[0], xy[1]};
    roadCtrlRoWGiveWayPathAddRightOfWay(road, ctrl, stop, giveWay, &r);
}

// The lane paths of arm a's link that lead into the junction (only: its lane path only).
std::vector<int> incomingLanePaths(tRoadInst *road, const tRoadJunctionArmPriv *a, int only)
{
    std::vector<int> v;
    const tRoadLinkRec *link = roadLinkOf(road, a->linkId);
    if (!link || !link->lt || (a->linkNode != 0 && a->linkNode != 1)) return v;
    const tRoadLaneSectionPriv *ls = a->linkNode == 1 ? link->lt->last : link->lt->first;
    for (int side = 0; ls && side < 2; side++)
        for (int k = 0; k < ls->nLanes[side]; k++) {
            const tRoadLanePriv *lane = ls->lanes[side][k];
            if (!lane || !laneKindTakesPart(lane->kind) || lane->lanePathId < 0) continue;
            if (only >= 0 && lane->lanePathId != only) continue;
            const tRoadPath *p = roadPathGetRoadPathByObjId(road, lane->lanePathId);
            // Its traffic drives into the junction: along the line to an end node, else against it.
            if (p && p->dirOnRef == (a->linkNode == 1 ? 1 : -1)) v.push_back(lane->lanePathId);
        }
    return v;
}

// The successors of m that run through the junction.
std::vector<const tJPath *> candidates(tRoadInst *road, const tArmCtx &c, int m)
{
    std::vector<const tJPath *> v;
    const tRoadPath *p = roadPathGetRoadPathByObjId(road, m);
    for (int i = 0; p && i < p->outList.count; i++) {
        const tRoadPath *q = p->outList.entries[i].path;
        if (!q || q->rootObjId != c.j->objId) continue;
        if (const tJPath *jp = findJPath(c.paths, q->objId)) v.push_back(jp);
    }
    return v;
}

void processSideArm(tArmCtx &c, const tRoadJunctionArmPriv *a, int m)
{
    tRoadInst *road = c.road;
    const bool allSide = (c.j->flags & 4) != 0;
    const bool next = road->PathMode != ROAD_RIGHTHAND;
    tRoadPathSample bpiece;
    tRoadPathSampleList border{};
    const bool hasBorder = borderCurve(c.j, a, &border, &bpiece);
    for (const tJPath *t : candidates(road, c, m)) {
        const tRoadPathSampleList *tl = roadPathGetSupP2DList(road, t->id);
        double s = 5;
        double w, wb, xy[2];
        if (hasBorder && tl && roadCtrlSampleCrossing(tl, &border, 0, &w, &wb, xy) == 0) s = w > 2.000000001 ? w - 2 : w;
        const int stop = addStop(road, t->id, s, c.ctrl);
        if (stop < 0) continue;
        const std::vector<int> turn = t->exit != a->objId ? ringWalk(c.j, a->objId, t->exit, next) : std::vector<int>{};
        for (const tJPath &o : c.paths) {
            if (o.id == t->id || isSuccessor(road, m, o.id)) continue;
            if ((allSide || !isMain(c.j, o.entry)) &&
                (o.entry == a->objId || std::find(turn.begin(), turn.end(), o.entry) != turn.end()))
                continue;
            double x, xo;
            if (roadCtrlPathCrossing(road, t->id, o.id, 0, &x, &xo, xy) != 0) continue;
            if (x > 2.000000001 && s > x - 1.999999999) s = x - 2;
            addRightOfWay(road, c.ctrl, stop, t->id, o.id, xy);
        }
        setStopS(road, stop, t->id, s);
    }
}

void processMainArm(tArmCtx &c, int m)
{
    tRoadInst *road = c.road;
    const tRoadJunctionPriv *j = c.j;
    const bool next = road->PathMode == ROAD_RIGHTHAND;
    const int m1 = j->mainArm1 ? j->mainArm1->objId : -1, m2 = j->mainArm2 ? j->mainArm2->objId : -1;
    for (const tJPath *u : candidates(road, c, m)) {
        if (!u->jl) continue;
        const int sa = u->jl->startArmId, ea = u->jl->endArmId;
        if (sa != ea && (sa == m1 || sa == m2) && (ea == m1 || ea == m2)) continue; // along the main road
        // A turn from a main arm that meets the other main arm on its way crosses the main road.
        int n = -1;
        if (isMain(j, u->entry)) {
            n = 0;
            const int other = u->entry == m1 ? m2 : m1;
            const tRoadJunctionArmPriv *x = armOf(j, u->entry);
            for (int k = 0; x && x->objId != u->exit && k <= j->nArms; k++) {
                x = ringStep(j, x, next);
                if (x->objId == other && other != u->exit) {
                    n = -1;
                    break;
                }
                n++;
            }
        }
        for (const tJPath &o : c.paths) {
            if (o.jl == u->jl || o.dir == 0 || !isMain(j, o.entry) || isSuccessor(road, m, o.id)) continue;
            if (n >= 0 && o.entry != u->entry) continue;
            double x, xo, xy[2];
            if (roadCtrlPathCrossing(road, u->id, o.id, 0, &x, &xo, xy) != 0) continue;
            // Its own stop 2 m before this crossing (at the start when it is nearer).
            const double s = std::min(100 > x - 1.999999999 ? (x > 2 ? x - 2 : 0) : 100, roadPathGetLength(road, u->id, 0));
            const int stop = addStop(road, u->id, s, c.ctrl);
            if (stop < 0) continue;
            addRightOfWay(road, c.ctrl, stop, u->id, o.id, xy);
        }
    }
}

void processArm(tArmCtx &c, const tRoadJunctionArmPriv *a, int only)
{
    const bool side = (c.j->flags & 4) != 0 || !isMain(c.j, a->objId);
    for (int m : incomingLanePaths(c.road, a, only)) {
        if (side) processSideArm(c, a, m);
        else processMainArm(c, m);
    }
}

// The arm by which a stop's give-way path enters the junction, -1 none.
int giveWayEntry(const std::vector<tJPath> &paths, int pathId)
{
    const tJPath *p = findJPath(paths, pathId);
    return p ? p->entry : -1;
}

// Of two stops with the same single give-way path the one further along goes, as long as any.
void deleteAllButOne(tRoadInst *road, int ctrl, const std::vector<tJPath> &paths, int arm)
{
    for (bool again = true; again;) {
        again = false;
        const tRoadCtrlRoW *c = roadCtrlRoWOf(road, ctrl);
        for (int i = 0; c && i < c->nStops && !again; i++) {
            const tRoadCtrlRoWStop &a = c->stops[i];
            if (a.nGiveWay != 1 || (arm >= 0 && giveWayEntry(paths, a.giveWay[0].pathObjId) != arm)) continue;
            for (int k = i + 1; k < c->nStops; k++) {
                const tRoadCtrlRoWStop &b = c->stops[k];
                if (b.nGiveWay != 1 || b.giveWay[0].pathObjId != a.giveWay[0].pathObjId) continue;
                const int g = a.giveWay[0].pathObjId;
                const int gone = stopS(road, b.stopObjId, g) > stopS(road, a.stopObjId, g) ? b.stopObjId : a.stopObjId;
                RoadDeleteMarker(road, gone);
                again = true;
                break;
            }
        }
    }
}

// The two borders of a lane path's lane as track lists (outer: the lane's; inner: the next inner
// lane's, or the section's reference line); false when one cannot be made.
bool laneBorders(tRoadInst *road, int pathId, tRoadTrjList *out[2])
{
    out[0] = out[1] = nullptr;
    const tRoadPathPriv *p = roadPathPrivOf(road, pathId);
    const tRoadLanePriv *lane = p ? roadLanePathLane(road, p) : nullptr;
    const tRoadLaneSectionPriv *ls = p ? roadLanePathLS(road, p) : nullptr;
    if (!lane || !ls) return false;
    const double s0 = ls->s, s1 = ls->s + ls->length;
    roadCreateLaneBorderTrajectory(road, lane->objId, s0, s1, 0.5, 0, 0, &out[0]);
    if (lane->index > 0 && lane->index - 1 < ls->nLanes[lane->side] && ls->lanes[lane->side][lane->index - 1])
        roadCreateLaneBorderTrajectory(road, ls->lanes[lane->side][lane->index - 1]->objId, s0, s1, 0.5, 0, 0, &out[1]);
    else
        roadCreateLSTrajectory(road, ls->objId, s0, s1, 0.5, 0, 1, &out[1]);
    if (out[0] && out[1]) return true;
    roadDeleteTrajectoryList(road, &out[0]);
    roadDeleteTrajectoryList(road, &out[1]);
    return false;
}

// The ends of a list (its first and last sample).
bool listEnds(const tRoadTrjList *l, double p[2][2])
{
    if (l->nTrj <= 0 || l->trj[0].nPieces <= 0 || l->trj[l->nTrj - 1].nPieces <= 0) return false;
    const tRoadTrj &f = l->trj[0], &e = l->trj[l->nTrj - 1];
    p[0][0] = f.pieces[0].x.a, p[0][1] = f.pieces[0].y.a;
    p[1][0] = e.pieces[e.nPieces - 1].x.a, p[1][1] = e.pieces[e.nPieces - 1].y.a;
    return true;
}

// The first point where two borders touch, passing over the points near an end the two share:
// lanes that meet at a mouth, one leaving where the other enters, share a border's end there
// and may run tangent to each other from it, which is no conflict.
bool firstTouch(const tRoadTrjList *a, const tRoadTrjList *b, double xy[2])
{
    double pa[2][2], pb[2][2];
    std::vector<std::array<double, 2>> shared;
    if (listEnds(a, pa) && listEnds(b, pb))
        for (const auto &p : pa)
            for (const auto &q : pb)
                if (std::hypot(p[0] - q[0], p[1] - q[1]) < 1e-6) shared.push_back({p[0], p[1]});
    for (double from = 0; from <= a->length;) {
        double ua = from, ub = 0;
        if (roadIntersectionOfTrajectoryLists(a, b, xy, &ua, &ub) != 0) return false;
        bool nearShared = false;
        for (const auto &p : shared) nearShared = nearShared || std::hypot(xy[0] - p[0], xy[1] - p[1]) < 0.1;
        if (!nearShared) return true;
        from = ua + 0.01;
    }
    return false;
}

void repositionByLaneWidth(tRoadInst *road, int ctrl, const std::vector<tJPath> &paths, int arm)
{
    roadUpdate(road, 19);
    const tRoadCtrlRoW *c = roadCtrlRoWOf(road, ctrl);
    std::vector<std::pair<int, int>> work; // stop, give-way path
    for (int i = 0; c && i < c->nStops; i++) {
        const tRoadCtrlRoWStop &s = c->stops[i];
        if (s.nGiveWay != 1 || s.giveWay[0].nRightOfWay == 0) continue;
        if (arm >= 0 && giveWayEntry(paths, s.giveWay[0].pathObjId) != arm) continue;
        work.push_back({s.stopObjId, s.giveWay[0].pathObjId});
    }
    for (const auto &[stop, g] : work) {
        const tRoadCtrlRoWRightOfWay *rows = nullptr;
        const int n = RoadCtrlRoWGiveWayPathGetRightOfWayList(road, stop, g, &rows);
        std::vector<int> rs;
        for (int k = 0; k < n; k++) rs.push_back(rows[k].pathObjId);
        tRoadTrjList *bg[2];
        if (!roadLanePathOf(road, g) || !laneBorders(road, g, bg)) continue;
        for (int r : rs) {
            tRoadTrjList *br[2];
            if (!roadLanePathOf(road, r) || !laneBorders(road, r, br)) continue;
            double u = roadPathGetLength(road, g, 0);
            for (tRoadTrjList *a : bg)
                for (tRoadTrjList *b : br) {
                    double xy[2], s;
                    if (firstTouch(a, b, xy) && roadPathXY2S(road, g, xy, 0, &s) == 0) u = std::min(u, s);
                }
            roadDeleteTrajectoryList(road, &br[0]);
            roadDeleteTrajectoryList(road, &br[1]);
            if (u > 0.250000001) u -= 0.25;
            if (stopS(road, stop, g) > u + Eps) setStopS(road, stop, g, u);
        }
        roadDeleteTrajectoryList(road, &bg[0]);
        roadDeleteTrajectoryList(road, &bg[1]);
    }
}

void removeWithoutRightOfWay(tRoadInst *road, int ctrl)
{
    const tRoadCtrlRoW *c = roadCtrlRoWOf(road, ctrl);
    std::vector<int> stops;
    for (int i = 0; c && i < c->nStops; i++) stops.push_back(c->stops[i].stopObjId);
    for (int s : stops) {
        c = roadCtrlRoWOf(road, ctrl);
        const tRoadCtrlRoWGiveWay *g = nullptr;
        std::vector<int> empty;
        const int n = RoadCtrlRoWStopGetGiveRoWPathList(road, s, &g);
        for (int k = 0; k < n; k++)
            if (g[k].nRightOfWay == 0) empty.push_back(g[k].pathObjId);
        for (int p : empty) roadCtrlRoWStopRemoveGiveWayPath(road, ctrl, s, p);
        if (RoadCtrlRoWStopGetGiveRoWPathList(road, s, nullptr) <= 0) RoadDeleteMarker(road, s);
    }
}

// The controller of parent with the stops of object removed (made when missing, named by text
// and number); its id or -1.
int resetController(tRoadInst *road, int parent, const char *text, int number, int object)
{
    const int have = RoadObjectGetCtrlRoWObjId(road, parent);
    if (have >= 0 && roadCtrlRoWOf(road, have)) {
        RoadCtrlRoWDeleteGiveWayMarkers(road, object);
        const int still = RoadObjectGetCtrlRoWObjId(road, parent);
        if (still >= 0 && roadCtrlRoWOf(road, still)) return still;
    }
    char name[96];
    std::snprintf(name, sizeof name, "%s %d", text, number);
    tRoadCtrl rec{name, 0, {}, nullptr};
    const int id = roadAddCtrlRightOfWay(road, parent, &rec, -1);
    return id >= 0 ? id : -1;
}

} // namespace

int RoadCtrlRoWAddGiveWayMarkers(tRoadInst *road, int id)
{
    if (roadCheckObjId(road, "Adding give way markers", id, -1) != 0) return ROAD_ERR_OBJID;
    const tRoadObjEntry *e = roadGetObjEntry(road, id);
    switch (e->Type) {
    case ROAD_OT_JUNCTION: {
        tRoadJunctionPriv *j = roadJunctionOf(road, id);
        tArmCtx c{road, j, resetController(road, id, "Junction", j->juncIdx, id), {}};
        if (c.ctrl < 0) return -1;
        c.paths = junctionPaths(road, j);
        std::vector<const tRoadJunctionArmPriv *> arms;
        for (int i = 0; i < j->armCapacity; i++)
            if (j->arms && j->arms[i]) arms.push_back(j->arms[i]);
        for (const tRoadJunctionArmPriv *a : arms) processArm(c, a, -1);
        deleteAllButOne(road, c.ctrl, c.paths, -1);
        repositionByLaneWidth(road, c.ctrl, c.paths, -1);
        removeWithoutRightOfWay(road, c.ctrl);
        return 0;
    }
    case ROAD_OT_JUNCTIONARM: {
        tRoadJunctionArmPriv *a = roadJunctionArmOf(road, id);
        tRoadJunctionPriv *j = a ? roadJunctionOfArm(road, a) : nullptr;
        if (!j) return -1;
        tArmCtx c{road, j, resetController(road, j->objId, "Junction", j->juncIdx, id), {}};
        if (c.ctrl < 0) return -1;
        c.paths = junctionPaths(road, j);
        processArm(c, a, -1);
        deleteAllButOne(road, c.ctrl, c.paths, id);
        repositionByLaneWidth(road, c.ctrl, c.paths, id);
        removeWithoutRightOfWay(road, c.ctrl);
        return 0;
    }
    case ROAD_OT_LANEPATH: {
        const tRoadPath *p = roadPathGetRoadPathByObjId(road, id);
        const tRoadLinkRec *link = p ? roadLinkOf(road, p->rootObjId) : nullptr;
        if (!link)
            return roadLog(road, ROAD_ERR_OBJID, ROAD_MSG_ERROR,
                           "Adding give way markers for lane path failed - lane path %h must be a link lane path", id);
        const int ctrl = resetController(road, link->objId, "Link", link->linkIdx, link->objId);
        if (ctrl < 0) return -1;
        // The end of the link that its traffic drives to must meet a junction at an arm, in the
        // section at that end.
        const tRoadLaneSectionPriv *ls = roadLanePathLS(road, roadPathPrivOf(road, id));
        const int end = p->dirOnRef == 1 ? 1 : 0;
        if (!ls || !link->lt || ls != (end == 1 ? link->lt->last : link->lt->first)) return -1;
        tRoadJunctionArmPriv *a = roadJunctionArmOf(road, link->node[end].armId);
        tRoadJunctionPriv *j = a ? roadJunctionOfArm(road, a) : nullptr;
        if (!j) return -1;
        tArmCtx c{road, j, ctrl, junctionPaths(road, j)};
        processArm(c, a, id);
        deleteAllButOne(road, ctrl, c.paths, a->objId);
        repositionByLaneWidth(road, ctrl, c.paths, a->objId);
        return 0;
    }
    case ROAD_OT_LINK: return 0;
    default:
        return roadLog(road, ROAD_ERR_OBJID, ROAD_MSG_ERROR, "Adding give way markers - invalid type '%s' for object %h",
                       RoadObjectType2Str(e->Type), id);
    }
}

int RoadCtrlRoWDeleteGiveWayMarkers(tRoadInst *road, int id)
{
    if (roadCheckObjId(road, "Deleting give way markers", id, -1) != 0) return ROAD_ERR_OBJID;
    const tRoadObjEntry *e = roadGetObjEntry(road, id);
    int ctrl = -1, arm = -1;
    std::vector<tJPath> paths;
    switch (e->Type) {
    case ROAD_OT_JUNCTIONARM: {
        tRoadJunctionArmPriv *a = roadJunctionArmOf(road, id);
        tRoadJunctionPriv *j = a ? roadJunctionOfArm(road, a) : nullptr;
        if (!j) return 0;
        ctrl = j->rowCtrlId, arm = id;
        paths = junctionPaths(road, j);
        break;
    }
    case ROAD_OT_LINK:
    case ROAD_OT_JUNCTION: ctrl = RoadObjectGetCtrlRoWObjId(road, id); break;
    default:
        return roadLog(road, ROAD_ERR_OBJID, ROAD_MSG_ERROR, "Deleting give way markers - invalid type '%s' for object %h",
                       RoadObjectType2Str(e->Type), id);
    }
    const tRoadCtrlRoW *c = roadCtrlRoWOf(road, ctrl);
    if (!c) return 0;
    std::vector<int> gone;
    for (int i = 0; i < c->nStops; i++) {
        const int s = c->stops[i].stopObjId;
        const tRoadMarkerPriv *m = roadCtrlStopOf(road, s);
        if (!m) continue;
        if (arm >= 0) {
            // The path the stop lies on: the first that lists it, else the one it waits on.
            const int path = m->nPathRefs > 0 ? m->pathRefs[0].pathObjId
                                              : (c->stops[i].nGiveWay > 0 ? c->stops[i].giveWay[0].pathObjId : -1);
            if (!roadObjIdIsValid(road, s) || path < 0 || giveWayEntry(paths, path) != arm) continue;
        }
        gone.push_back(s);
    }
    for (int s : gone) RoadDeleteMarker(road, s);
    if ((c = roadCtrlRoWOf(road, ctrl)) && c->nStops == 0) roadDeleteCtrlRightOfWay(road, ctrl);
    return 0;
}
