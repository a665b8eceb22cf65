// Road Virtual junctions: a T-junction laid onto a stretch of a main link without cutting it;
// two arms on the main link at positions along it, the side arm at the side link's end, and
// an area bounded by the main link's border and two cubic boundary curves from the side link's
// borders: the update of the record, curves, outline and the side arm's transition area, the
// public outline, the arms by position and the public getter. One thread per instance.
#include "road/network/RoadJunction.h"

#include "road/core/Road.h"
#include "road/network/RoadConPath.h"
#include "road/network/RoadEvalJunction.h"
#include "road/geometry/RoadGeometry.h"
#include "road/network/RoadJunction_Internal.h"
#include "road/network/RoadLane.h"
#include "road/network/RoadLanePath.h"
#include "road/network/RoadLaneTopology.h"
#include "road/network/RoadLink.h"
#include "road/core/RoadObject.h"
#include "road/network/RoadPath.h"
#include "road/geometry/RoadPolynom.h"
#include "road/geometry/RoadRefLine.h"
#include "road/geometry/RoadSpline.h"
#include "road/network/RoadUserPath.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <initializer_list>
#include <cstring>
#include <vector>

using namespace roadJunc;

namespace {

const double CosHalfDeg = 0.9999619230641713;

// A boundary curve gets a node every 0.2 m, up to this many intervals (a curve of 200 m, far
// wider than any junction). Each node costs a foot-point search on the main line; a side link
// whose border lies kilometres off (a lane of absurd width) would make a curve of that length and
// hundreds of thousands of searches at every update. Past the cap the nodes spread evenly over
// the curve.
const int MaxCurveIntervals = 1000;

// The intervals of a boundary curve of length L, with a warning when the cap spreads them.
int curveIntervals(tRoadInst *road, const tRoadJunctionPriv *j, double L)
{
    const double want = 5 * L;
    if (!(want > MaxCurveIntervals)) return want >= 3 ? int(std::floor(want)) : 3; // NaN too
    roadLog(road, ROAD_ERR_WARNING, ROAD_MSG_WARNING,
            "Virtual junction %d - boundary curve of %g m laid out with %d nodes only", j->objId, L,
            MaxCurveIntervals + 1);
    return MaxCurveIntervals;
}

void addNode(tRoadPolyline *pl, const double p[3], double u, uint32_t flags)
{
    const tRoadPolylineNode n{p[0], p[1], p[2], u, flags};
    roadPolylineAddNode(pl, &n);
}

void copy3(double d[3], const tRoadPolylineNode &n)
{
    d[0] = n.x, d[1] = n.y, d[2] = n.z;
}

double cubicAt(const double c[4], double s)
{
    return c[0] + s * (c[1] + s * (c[2] + s * c[3]));
}

// A node of a boundary curve at s; false when it has no foot point or border point.
bool curveNode(tRoadInst *road, tRoadLinkVirJunc *r, const tRoadRefLinePriv *mainLine, const double cx[4],
               const double cy[4], double s, uint32_t flags, tRoadPolyline *pl)
{
    const double xy[2] = {cubicAt(cx, s), cubicAt(cy, s)};
    double st[2] = {0, 0};
    const double s0 = r->sStart;
    r->footSearches++;
    if (roadRefLineXY2ST(road, mainLine, xy, st, -1.0, 15, 1e-6, &s0, nullptr, nullptr, nullptr, nullptr) != 0)
        return false;
    double t, p[3], d[3];
    if (roadLinkGetBoundary(road, r->linkObjId, st[0], r->side, &t, p, d) < 0) return false;
    const double q[3] = {xy[0], xy[1], p[2]};
    addNode(pl, q, s, flags);
    return true;
}

// The s positions on the main link where lane pieces meet (within and between sections).
std::vector<double> pieceBoundaries(const tRoadLinkRec *l)
{
    std::vector<double> b;
    for (const tRoadLaneSectionPriv *ls = l->lt ? l->lt->first : nullptr; ls; ls = ls->next) {
        if (ls != l->lt->first) b.push_back(ls->s);
        for (int i = 1; i + 1 < ls->pieces.nElem; i++)
            b.push_back(ls->s + reinterpret_cast<const tRoadLanePiece *>(ls->pieces.Elem[i])->s);
    }
    std::sort(b.begin(), b.end());
    return b;
}

// Part 2: the main link's border on the junction side, from M2 to M1.
int mainBorder(tRoadInst *road, tRoadJunctionPriv *j, tRoadPolyline *pl)
{
    const tRoadLinkVirJunc *r = j->virJunc;
    const tRoadLinkRec *l = roadLinkOf(road, r->linkObjId);
    if (!l) return -1;
    const bool up = r->side == 0;
    const double first = up ? r->sStart : r->sEnd, last = up ? r->sEnd : r->sStart;
    const double D = r->sEnd - r->sStart;
    // capped like the boundary curves: a main link whose junction range is kilometres long
    // would otherwise be walked node by node every 0.2 m
    const int n = curveIntervals(road, j, D);
    const double h = D / n, dir = up ? 1 : -1;
    std::vector<double> bounds = pieceBoundaries(l);
    // The boundaries ahead of the first s, in walking order.
    std::vector<double> ahead;
    for (double b : bounds)
        if (up ? b >= first - Eps : b < first - Eps) ahead.push_back(b);
    if (!up) std::reverse(ahead.begin(), ahead.end());
    size_t next = 0;
    const auto node = [&](double s, uint32_t flags) {
        double t, p[3], d[3];
        if (roadLinkGetBoundary(road, l->objId, s, r->side, &t, p, d) < 0) return false;
        addNode(pl, p, -1, flags);
        return true;
    };
    double s = first;
    bool forceKeep = false;
    for (int k = 0; k < 100000; k++) {
        const bool atLast = std::fabs(s - last) <= Eps;
        uint32_t f = k == 0 || (k - 1) % 4 == 0 || forceKeep || atLast ? ROAD_PLNODE_KEEP : 0;
        forceKeep = false;
        if (!node(s, f)) return -1;
        if (atLast) break;
        double sn = s + dir * h;
        if (next < ahead.size() && (up ? ahead[next] < sn - Eps : ahead[next] > sn + Eps)) {
            const double b = ahead[next++];
            if (!node(b - dir * 5e-7, ROAD_PLNODE_KEEP)) return -1;
            if (std::fabs(b - last) <= Eps) break;
            sn = b + dir * 5e-7;
            forceKeep = true;
        }
        s = sn;
        if (up ? s > last + Eps : s < last - Eps) s = last;
    }
    roadPolylineReduce(pl, 0.02);
    return pl->count >= 2 ? 0 : -1;
}

// Part 1: boundary curve 2 from E2 (s = 0) to M2.
bool curve2Part(tRoadInst *road, tRoadJunctionPriv *j, tRoadJunctionArmPriv *side, const tRoadRefLinePriv *mainLine,
                tRoadPolyline *pl)
{
    tRoadLinkVirJunc *r = j->virJunc;
    const double L = r->len2;
    const int n = curveIntervals(road, j, L);
    const double t = std::min(L, side->trans.length);
    bool transDone = false;
    for (int i = 0; i <= n; i++) {
        const double s = i == n ? L : i * L / n;
        uint32_t f = i == 0 || i == n ? ROAD_PLNODE_KEEP : 0;
        if (!transDone) {
            if (s >= t - Eps) {
                if (!curveNode(road, r, mainLine, r->curve2X, r->curve2Y, t, 3, pl)) return false;
                copy3(side->trans.p2, pl->nodes[pl->count - 1]);
                transDone = true;
            } else {
                f |= ROAD_PLNODE_TRANS;
            }
        }
        if (!curveNode(road, r, mainLine, r->curve2X, r->curve2Y, s, f, pl)) return false;
    }
    copy3(side->trans.p1, pl->nodes[0]);
    return true;
}

// Part 3: boundary curve 1 from M1 (s = len1) back to E1.
bool curve1Part(tRoadInst *road, tRoadJunctionPriv *j, tRoadJunctionArmPriv *side, const tRoadRefLinePriv *mainLine,
                tRoadPolyline *pl)
{
    tRoadLinkVirJunc *r = j->virJunc;
    const double L = r->len1;
    const int n = curveIntervals(road, j, L);
    const double t = std::min(L, side->trans.length);
    bool transDone = false;
    for (int i = 0; i <= n; i++) {
        const double s = i == n ? 0 : L - i * L / n;
        uint32_t f = i == 0 || i == n ? ROAD_PLNODE_KEEP : 0;
        if (transDone) {
            f |= ROAD_PLNODE_TRANS;
        } else if (s <= t + Eps) {
            if (!curveNode(road, r, mainLine, r->curve1X, r->curve1Y, t, 3, pl)) return false;
            copy3(side->trans.p3, pl->nodes[pl->count - 1]);
            transDone = true;
            f |= ROAD_PLNODE_TRANS;
        }
        if (!curveNode(road, r, mainLine, r->curve1X, r->curve1Y, s, f, pl)) return false;
    }
    copy3(side->trans.p0, pl->nodes[pl->count - 1]);
    return true;
}

void unitFromTo(const tRoadPolylineNode &a, const tRoadPolylineNode &b, double u[2])
{
    u[0] = b.x - a.x, u[1] = b.y - a.y;
    unit2(u);
}

void virJuncOutlineGetZ(tRoadInst *road, tRoadJunctionPriv *j)
{
    if (!j->outline || j->outline->nParts < 4) return;
    tRoadPolyline *const parts[2] = {&j->outline->parts[1], &j->outline->parts[3]};
    setOutlineHeights(road, j, parts, 2);
}

// The side link's corner and direction at a border, pointing into the junction.
bool borderAt(tRoadInst *road, int linkId, double s, int border, bool negate, double p[3], double d[2])
{
    double t, dd[3];
    if (roadLinkGetBoundary(road, linkId, s, border, &t, p, dd) < 0) return false;
    d[0] = negate ? -dd[0] : dd[0], d[1] = negate ? -dd[1] : dd[1];
    return true;
}

tRoadConPathPriv *conPathAt(const tRoadJunctionPriv *j, int slot)
{
    return j->conPaths ? static_cast<tRoadConPathPriv *>(j->conPaths[slot]) : nullptr;
}

// The lane section of a lane path's lane; NULL for any other path.
const tRoadLaneSectionPriv *lanePathSection(tRoadInst *road, int pathId)
{
    if (RoadGetObjectType(road, pathId) != ROAD_OT_LANEPATH) return nullptr;
    const tRoadLanePriv *lane = roadLanePathLane(road, roadPathPrivOf(road, pathId));
    return lane ? roadLaneSectionOf(road, lane->lsId) : nullptr;
}

// After the main link's lane section at an arm changed from `from` to `to` (the start arm at
// sStart, or the end arm at sEnd): the connector paths whose junction line meets that arm and
// that start or end on a lane path of the old section are put onto the lane path that continues
// it into the new one. A path leaving the main link at the start arm runs along s, so it
// continues into the previous section through the lane path before it and into any other through
// the one after it; the three other ends mirror this by their direction on the link. Without
// such a lane path in the new section the reference becomes -1 (the path check deletes it).
void reAssignVirJConPathsConnectedToLanePaths(tRoadInst *road, tRoadJunctionPriv *j, const tRoadLaneSectionPriv *from,
                                              const tRoadLaneSectionPriv *to, int arm)
{
    const bool startArm = arm == j->virJunc->startArm;
    for (int i = 0; i < j->conPathCapacity; i++) {
        tRoadConPathPriv *c = conPathAt(j, i);
        const tRoadRefLinePriv *line = c ? c->juncLine : nullptr;
        if (!line || (line->startRefId != arm && line->endRefId != arm)) continue;
        for (int end = 0; end < 2; end++) {
            int &ref = end ? c->endPathObjId : c->startPathObjId;
            if (lanePathSection(road, ref) != from) continue;
            const tRoadLaneSectionPriv *back = startArm == (end == 0) ? from->prev : from->next;
            const int next = to == back ? roadLanePathGetPreviousLanePath(road, ref) : roadLanePathGetSubsequentLanePath(road, ref);
            if (next < 0 || lanePathSection(road, next) != to) {
                ref = -1;
                continue;
            }
            if (tRoadRefLinePriv *own = c->ownLine) {
                roadObjectRedefineDependencies(road, 0, own->id, ref, next);
                (end ? own->endRefId : own->startRefId) = next;
                roadUpdateSet(road, own->id);
            }
            ref = next;
        }
    }
}

// The connector path of a slot that leaves or enters the main link on a user path: the user path
// must reach the junction's entry at the arm where the connector path touches the main link
// (sStart at the start arm, sEnd at the end arm); 1 when it does not and the path was deleted.
int deletedJunctionClassicConPathConnectedToUserPath(tRoadInst *road, tRoadJunctionPriv *j, tRoadConPathPriv *c,
                                                     int atEnd)
{
    const tRoadLinkVirJunc *r = j->virJunc;
    const int userId = atEnd ? c->endPathObjId : c->startPathObjId;
    const tRoadUserPathPriv *u = roadUserPathOf(road, userId);
    const tRoadRefLinePriv *line = c->juncLine;
    if (!u || !line || u->p.pub.rootObjId != r->linkObjId) return 0;
    const bool lineStart = c->p.pub.dirOnRef == (atEnd ? -1 : 1);
    const int arm = lineStart ? line->startRefId : line->endRefId;
    if (arm != r->startArm && arm != r->endArm) return 0;
    const int entry = arm == r->startArm ? 0 : 1;
    const double s = entry == 0 ? r->sStart : r->sEnd;
    double first, last;
    roadUserPathNodeRange(u, &first, &last);
    if (s >= first - Eps && s <= last + Eps) return 0;
    roadLog(road, 0, ROAD_MSG_WARNING,
            "junction %h - connector path %d deleted due to user path %h range (%f %f) does not cover virtual junction "
            "entry %d (%f)",
            j->objId, c->p.objId, userId, first, last, entry, s);
    roadDeleteConPath(road, c->p.objId);
    return 1;
}

// After the update: connector paths without a start or end reference go, and those on a user path
// of the main link that does not reach the junction's entry they use.
void checkConPaths(tRoadInst *road, tRoadJunctionPriv *j)
{
    for (int i = 0; i < j->conPathCapacity; i++) {
        if (roadJunctionCheckConPathRefs(road, j, i)) continue;
        tRoadConPathPriv *c = conPathAt(j, i);
        if (!c) continue;
        if (RoadGetObjectType(road, c->startPathObjId) == ROAD_OT_USERPATH &&
            deletedJunctionClassicConPathConnectedToUserPath(road, j, c, 0))
            continue;
        if (RoadGetObjectType(road, c->endPathObjId) == ROAD_OT_USERPATH)
            deletedJunctionClassicConPathConnectedToUserPath(road, j, c, 1);
    }
}

} // namespace

void roadVirtualJunctionResort(tRoadInst *road, int linkId)
{
    tRoadLinkRec *l = linkId >= 0 ? roadLinkOf(road, linkId) : nullptr;
    if (!l || l->nVirJunc < 2) return;
    std::stable_sort(l->virJunc, l->virJunc + l->nVirJunc, [](void *a, void *b) {
        const double sa = static_cast<tRoadLinkVirJunc *>(a)->sStart, sb = static_cast<tRoadLinkVirJunc *>(b)->sStart;
        return sa < sb - Eps;
    });
}

int roadVirtualJunctionUpdate(tRoadInst *road, tRoadJunctionPriv *j)
{
    tRoadObjEntry *e = beginKindUpdate(road, j);
    if (!e) return -1;
    tRoadLinkVirJunc *r = j->virJunc;
    if (!r || j->nArms != 3 || !j->mainArm1 || !j->mainArm2 || j->mainArm1 == j->mainArm2 || j->mainArm1->linkId < 0 ||
        j->mainArm1->linkId != j->mainArm2->linkId)
        return -1;
    if (j->mainArm1->lengthOnLink - j->mainArm2->lengthOnLink > Eps) std::swap(j->mainArm1, j->mainArm2);
    r->sStart = j->mainArm1->lengthOnLink;
    r->sEnd = j->mainArm2->lengthOnLink;
    r->startArm = j->mainArm1->objId;
    r->endArm = j->mainArm2->objId;
    const int id = j->objId;
    tRoadLinkRec *ml = r->linkObjId >= 0 ? roadLinkOf(road, r->linkObjId) : nullptr;
    if (!ml) {
        roadLog(road, ROAD_ERR_WARNING, ROAD_MSG_WARNING, "Virtual junction %d deleted - invalid main link %d", id, r->linkObjId);
        roadDeleteJunction(road, &j);
        return 0;
    }
    const double S0 = ml->node[0].s, S1 = ml->node[1].s;
    if (std::fabs(r->sStart - S1) <= Eps || r->sStart > S1 || r->sStart < S0 - Eps) {
        roadLog(road, ROAD_ERR_WARNING, ROAD_MSG_WARNING, "Virtual junction %d deleted - invalid start position %g on link %h",
                id, r->sStart, ml->objId);
        roadDeleteJunction(road, &j);
        return 0;
    }
    if (std::fabs(r->sEnd - S0) <= Eps || r->sEnd < S0 || r->sEnd > S1 + Eps) {
        roadLog(road, -1, ROAD_MSG_WARNING, "Virtual junction %d deleted - invalid end position %g on link %h", id, r->sEnd,
                ml->objId);
        roadDeleteJunction(road, &j);
        return 0;
    }
    // A move of sStart or sEnd into another lane section takes the connector paths on the lane
    // paths there along.
    tRoadLaneSectionPriv *startLS = roadLaneTopologyGetLS(road, ml->objId, r->sStart, nullptr);
    if (r->startLS && r->startLS != startLS)
        reAssignVirJConPathsConnectedToLanePaths(road, j, r->startLS, startLS, r->startArm);
    r->startLS = startLS;
    tRoadLaneSectionPriv *endLS = roadLaneTopologyGetLS(road, ml->objId, r->sEnd, nullptr);
    if (r->endLS && r->endLS != endLS) reAssignVirJConPathsConnectedToLanePaths(road, j, r->endLS, endLS, r->endArm);
    r->endLS = endLS;
    roadVirtualJunctionResort(road, ml->objId);
    if (roadJunctionResortArms(road, j) != 0) return -1;
    roadJunctionArmsUpdateXYZSUV(road, j);
    tRoadJunctionArmPriv *side = j->firstArm;
    if (!side || side == j->mainArm1 || side == j->mainArm2 || side->linkId < 0 || side->linkNode < 0) return -1;
    r->side = side->next == j->mainArm1 ? 0 : 1;
    const tRoadLinkRec *sl = roadLinkOf(road, side->linkId);
    const tRoadRefLinePriv *mainLine = roadRefLineGet(road, roadLinkGetRefLineId(ml));
    if (!sl || !mainLine) return -1;
    const tRoadLinkNode &sn = sl->node[side->linkNode];
    j->cosAngle = side->linkNode == 1 ? sn.dir[0] : -sn.dir[0];
    j->sinAngle = side->linkNode == 1 ? sn.dir[1] : -sn.dir[1];
    // Corners with their directions into the junction.
    double E1[3], E2[3], M1[3], M2[3], dE1[2], dE2[2], dM1[2], dM2[2];
    const bool endNode = side->linkNode == 1;
    const double sM1 = side->prev && side->prev->objId == r->startArm ? r->sStart : r->sEnd;
    const double sM2 = side->next && side->next->objId == r->startArm ? r->sStart : r->sEnd;
    if (!borderAt(road, sl->objId, sn.s, endNode ? ROAD_BORDER_LEFT : ROAD_BORDER_RIGHT, !endNode, E1, dE1) ||
        !borderAt(road, sl->objId, sn.s, endNode ? ROAD_BORDER_RIGHT : ROAD_BORDER_LEFT, !endNode, E2, dE2) ||
        !borderAt(road, ml->objId, sM1, r->side, r->side == 1, M1, dM1) ||
        !borderAt(road, ml->objId, sM2, r->side, r->side == 0, M2, dM2))
        return -1;
    const double d1 = std::hypot(M1[0] - E1[0], M1[1] - E1[1]), d2 = std::hypot(M2[0] - E2[0], M2[1] - E2[1]);
    double T1[2] = {dE1[0] * d1, dE1[1] * d1}, T3[2] = {dM1[0] * d1, dM1[1] * d1};
    double T2[2] = {dE2[0] * d2, dE2[1] * d2}, T4[2] = {dM2[0] * d2, dM2[1] * d2};
    const auto turn = [](double v[2], double a) {
        if (std::fabs(a) <= Eps) return;
        const double c = std::cos(a), s = std::sin(a), x = v[0];
        v[0] = x * c - v[1] * s, v[1] = x * s + v[1] * c;
    };
    turn(T1, side->bndAngle[0]);
    turn(T3, side->bndAngle[1]);
    turn(T2, side->bndAngle[2]);
    turn(T4, side->bndAngle[3]);
    const auto curve = [&](const double *A, const double *B, const double *TA, const double *TB, double d, double cx[4],
                           double cy[4], double *len) {
        tRoadCubicPoly c[2];
        roadGet2DCPCoeff(A, B, TA, TB, c);
        *len = roadApproxRealCurveLengthAndRescale(d > Eps ? d : 1, 1, 0.2, &c[0], &c[1], nullptr);
        const tRoadCubicPoly *q = c;
        cx[0] = q[0].a, cx[1] = q[0].b, cx[2] = q[0].c, cx[3] = q[0].d;
        cy[0] = q[1].a, cy[1] = q[1].b, cy[2] = q[1].c, cy[3] = q[1].d;
    };
    curve(E1, M1, T1, T3, d1, r->curve1X, r->curve1Y, &r->len1);
    curve(E2, M2, T2, T4, d2, r->curve2X, r->curve2Y, &r->len2);
    {
        double st[2];
        const bool f2 = roadRefLineXY2ST(road, mainLine, E2, st, -1.0, 15, 1e-6, nullptr, nullptr, nullptr, nullptr, nullptr) == 0;
        const bool f1 = f2 && roadRefLineXY2ST(road, mainLine, E1, st, -1.0, 15, 1e-6, nullptr, nullptr, nullptr, nullptr,
                                               nullptr) == 0;
        if (f1 && f2)
            j->flags &= ~ROAD_JUNC_VIROUTSIDE;
        else
            j->flags |= ROAD_JUNC_VIROUTSIDE;
    }
    if (side->linkId < 0 || r->linkObjId < 0) return -1;
    r->footSearches = 0;
    if (!j->outline) j->outline = static_cast<tRoadOutline *>(roadMemCalloc(1, sizeof(tRoadOutline)));
    if (!j->outline) return ROAD_ERR_MEMORY;
    roadClearOutline(j->outline);
    j->outline->parts = static_cast<tRoadPolyline *>(roadMemCalloc(4, sizeof(tRoadPolyline)));
    if (!j->outline->parts) return ROAD_ERR_MEMORY;
    j->outline->nParts = 4;
    tRoadPolyline *P = j->outline->parts;
    if (mainBorder(road, j, &P[2]) != 0) return -1;
    if (!curve2Part(road, j, side, mainLine, &P[1]) || P[1].count < 3) return -1;
    double u[2], v[2];
    unitFromTo(P[2].nodes[1], P[1].nodes[P[1].count - 1], u);
    while (P[1].count >= 4) {
        unitFromTo(P[1].nodes[P[1].count - 2], P[1].nodes[P[1].count - 1], v);
        if (dot2(u, v) > CosHalfDeg && !(P[1].nodes[P[1].count - 2].flags & ROAD_PLNODE_TRANS))
            roadPolylineDeleteNode(&P[1], P[1].count - 2);
        else
            break;
    }
    P[1].nodes[P[1].count - 2].flags |= ROAD_PLNODE_KEEP;
    if (!curve1Part(road, j, side, mainLine, &P[3]) || P[3].count < 3) return -1;
    unitFromTo(P[2].nodes[P[2].count - 2], P[3].nodes[0], u);
    while (P[3].count >= 4) {
        unitFromTo(P[3].nodes[1], P[3].nodes[0], v);
        if (dot2(u, v) > CosHalfDeg && !(P[3].nodes[1].flags & ROAD_PLNODE_TRANS))
            roadPolylineDeleteNode(&P[3], 1);
        else
            break;
    }
    P[3].nodes[1].flags |= ROAD_PLNODE_KEEP;
    roadTransitionAreaCompleteParams(&side->trans);
    roadCalcJArmLinkZ(road, side, j, 0, &side->trans.p0[2], nullptr);
    roadCalcJArmLinkZ(road, side, j, 1, &side->trans.p1[2], nullptr);
    side->mouthIdx = 0;
    addNode(&P[0], side->trans.p0, 0, ROAD_PLNODE_KEEP);
    addNode(&P[0], side->trans.p1, 0, ROAD_PLNODE_KEEP);
    for (tRoadJunctionArmPriv *m : {j->mainArm1, j->mainArm2}) {
        const bool start = m->objId == r->startArm;
        const double s = start ? r->sStart : r->sEnd;
        double t, p[3], d[3];
        if (roadLinkGetBoundary(road, ml->objId, s, start ? ROAD_BORDER_RIGHT : ROAD_BORDER_LEFT, &t, p, d) >= 0)
            std::memcpy(m->trans.p0, p, sizeof p);
        if (roadLinkGetBoundary(road, ml->objId, s, start ? ROAD_BORDER_LEFT : ROAD_BORDER_RIGHT, &t, p, d) >= 0)
            std::memcpy(m->trans.p1, p, sizeof p);
    }
    roadTransitionAreaCompleteParams(&side->trans);
    virJuncOutlineGetZ(road, j);
    roadPolylineReduce(&P[1], 0.01);
    roadPolylineReduce(&P[3], 0.01);
    if (roadJunctionArmTransitionAreaUpdateOutline(road, side) != 0) return -1;
    virJuncOutlineGetZ(road, j);
    checkConPaths(road, j);
    roadUpdateObjectUpdated(road, e);
    markRingUpdated(road, j);
    finishOutlineUpdate(road, j, e);
    return 0;
}

int roadVirtualJunctionGetOutline(tRoadInst *, tRoadJunctionPriv *j, tRoadRoadOutline *out)
{
    const tRoadLinkVirJunc *r = j->virJunc;
    if (!out || !r || !j->outline || j->outline->nParts != 4 || j->outline->parts[0].count != 2 || !j->firstArm) return -1;
    *out = tRoadRoadOutline{};
    out->parts = static_cast<tRoadRoadPolyline *>(roadMemCalloc(4, sizeof(tRoadRoadPolyline)));
    if (!out->parts) return -1;
    out->nParts = 4;
    const int sideLink = j->firstArm->linkId;
    for (int k = 0; k < 4; k++) {
        const tRoadPolyline &src = j->outline->parts[k];
        tRoadRoadPolyline &dst = out->parts[k];
        dst.nodes = static_cast<tRoadRoadPolylineNode *>(roadMemCalloc(src.count > 0 ? src.count : 1, sizeof(tRoadRoadPolylineNode)));
        if (!dst.nodes) {
            roadFreeRoadOutline(out);
            return -1;
        }
        dst.count = src.count;
        for (int i = 0; i < src.count; i++) dst.nodes[i] = {src.nodes[i].x, src.nodes[i].y, src.nodes[i].z, refPair(-1, -1)};
    }
    out->parts[0].ref[0] = j->firstArm->objId, out->parts[0].ref[1] = sideLink;
    out->parts[0].nodes[0].ref = refPair(sideLink, -1);
    out->parts[0].nodes[1].ref = refPair(-1, sideLink);
    for (int k : {1, 3}) out->parts[k].ref[0] = j->objId, out->parts[k].ref[1] = -1;
    // The main link's border: its stretch runs over every node.
    tRoadRoadPolyline &m = out->parts[2];
    m.ref[0] = j->objId, m.ref[1] = r->linkObjId;
    const int n = m.count;
    std::vector<int> a(size_t(2 * n), -1);
    for (int i = 0; i < n; i++) std::memcpy(&a[size_t(2 * i)], &m.nodes[i].ref, sizeof(int) * 2);
    if (n > 0 && a[0] == -1) a[0] = r->linkObjId;
    for (int i = 0; i < n; i++) {
        if (a[2 * i] == -1 && a[2 * i + 1] != -1 && i + 1 < n && a[2 * (i + 1)] == -1) a[2 * (i + 1)] = r->linkObjId;
        if (a[2 * i] != -1 && a[2 * i + 1] == -1 && i > 0 && a[2 * (i - 1) + 1] == -1) a[2 * (i - 1) + 1] = r->linkObjId;
    }
    if (n > 0 && a[2 * (n - 1) + 1] == -1) a[2 * (n - 1) + 1] = r->linkObjId;
    for (int i = 0; i < n; i++) m.nodes[i].ref = refPair(a[2 * i], a[2 * i + 1]);
    return 0;
}

int roadVirtualJunctionGetJArms(tRoadInst *, tRoadJunctionPriv *j, const tRoadLinkRec *link, double s1, double s2,
                                int *arm1, int *arm2)
{
    const tRoadLinkVirJunc *r = j->virJunc;
    if (!r || !link || link->objId != r->linkObjId) return -1;
    const auto armAt = [&](double s) {
        if (std::fabs(s - r->sStart) <= 0.001) return r->startArm;
        if (std::fabs(s - r->sEnd) <= 0.001) return r->endArm;
        const int node = link->node[0].juncId == j->objId ? 0 : 1;
        return std::fabs(s - link->node[node].s) <= 0.001 ? link->node[node].armId : -1;
    };
    const int a = armAt(s1), b = armAt(s2);
    if (arm1) *arm1 = a;
    if (arm2) *arm2 = b;
    return a >= 0 && b >= 0 ? 0 : -1;
}

int RoadGetVirJunction(tRoadInst *road, int id, tRoadVirJunction *out)
{
    if (roadCheckObjId(road, "Junction arm get connected link", id, ROAD_OT_JUNCTION) != 0) return -1;
    const tRoadJunctionPriv *j = roadJunctionOf(road, id);
    if (!j) return -1;
    if (j->type != RJT_Virtual)
        return roadLog(road, -1, ROAD_MSG_ERROR, "Get Virtual Junction - junction %h has wrong type", id), -1;
    const tRoadLinkVirJunc *r = j->virJunc;
    if (!r || !out) return -1;
    out->side = r->side;
    out->sStart = r->sStart;
    out->sEnd = r->sEnd;
    out->sideArm = j->firstArm ? j->firstArm->objId : -1;
    out->startArm = r->startArm;
    out->endArm = r->endArm;
    return 0;
}
