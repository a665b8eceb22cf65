// Road Direct junctions: link ends meeting end to end across a straight junction line through
// the centre, without a surface of their own: the arm angles, the update (every arm parallel to
// the junction direction), the connection test of a link end against the line, and deriving a
// junction from a set of link ends. One thread per instance; the test allocates nothing.
#include "road/network/RoadJunction.h"

#include "road/core/Road.h"
#include "road/network/RoadJunction_Internal.h"
#include "road/network/RoadLane.h"
#include "road/network/RoadLaneTopology.h"
#include "road/network/RoadLink.h"
#include "road/geometry/RoadRefLine.h"
#include "road/core/RoadTools.h"

#include <cmath>
#include <cstdlib>

using namespace roadJunc;

namespace {

const double ParallelCos = 0.9998476961563912; // cos 1° + 1e-9
const double LineTol = 0.014999999;            // a link end lies on the line within this

struct tEnd {
    double P[2]; // node point
    double D[2]; // the line's direction at the node
};

bool endOf(const tRoadRefLinePriv *line, int node, tEnd *e)
{
    if (!line) return false;
    const double *p = node == 0 ? line->start : line->end, *d = node == 0 ? line->startDir : line->endDir;
    e->P[0] = p[0], e->P[1] = p[1], e->D[0] = d[0], e->D[1] = d[1];
    return true;
}

// The connection test of Part of the junction line: along J the distance d, along N the position l.
bool onLine(const tEnd &e, const double C[2], double angleRad, double cross[2], double J[2], double dl[2])
{
    J[0] = std::cos(angleRad), J[1] = std::sin(angleRad);
    if (dot2(e.D, J) <= Eps) J[0] = -J[0], J[1] = -J[1];
    const double N[2] = {-J[1], J[0]};
    const double r[2] = {C[0] - e.P[0], C[1] - e.P[1]};
    const double d = dot2(r, J), l = -dot2(r, N);
    cross[0] = e.P[0] + d * J[0], cross[1] = e.P[1] + d * J[1];
    dl[0] = d, dl[1] = l;
    return std::fabs(dot2(e.D, J)) > ParallelCos && std::fabs(d) < LineTol;
}

// The carriageway borders (left, right t) at a link end: from the lane topology, or, before
// its sections are computed, from the widths of the lanes of the end's section.
void borderT(tRoadInst *road, const tRoadLinkRec *l, int node, double s, double *tl, double *tr)
{
    if (roadLaneTopologyGetLRBorderT(road, l->objId, s, tl, nullptr, tr, nullptr) == 0) return;
    *tl = *tr = 0;
    const tRoadLaneSectionPriv *ls = l->lt ? (node == 0 ? l->lt->first : l->lt->last) : nullptr;
    for (int side = 0; ls && side < 2; side++)
        for (int i = 0; i < ls->nLanes[side]; i++) {
            const tRoadLanePriv *lane = ls->lanes[side][i];
            if (lane->kind == ROAD_LANE_ROADSIDE) continue;
            const double w = node == 0 ? lane->startWidth : lane->endWidth;
            (side == ROAD_SIDE_LEFT ? *tl : *tr) += side == ROAD_SIDE_LEFT ? w : -w;
        }
}

// The carriageway of a link end as an interval along the junction line's normal N (through C).
bool carriageway(tRoadInst *road, int linkId, int node, const double C[2], const double N[2], double iv[2])
{
    const tRoadLinkRec *l = roadLinkOf(road, linkId);
    tEnd e;
    if (!l || !endOf(roadRefLineGet(road, roadLinkGetRefLineId(l)), node, &e)) return false;
    double tl, tr;
    borderT(road, l, node, node == 0 ? l->node[0].s : l->node[1].s, &tl, &tr);
    const double left[2] = {-e.D[1], e.D[0]};
    const auto along = [&](double t) { return (e.P[0] + t * left[0] - C[0]) * N[0] + (e.P[1] + t * left[1] - C[1]) * N[1]; };
    const double la = along(tl), lb = along(tr);
    iv[0] = std::fmin(la, lb), iv[1] = std::fmax(la, lb);
    return true;
}

// The junction line is not endless: it reaches over the carriageways of the link ends it joins
// and the centre. A link end whose carriageway lies beyond that (on the line's far extension)
// does not connect. others: link ends (id, node) already on the line.
bool withinExtent(tRoadInst *road, int linkId, int node, const double C[2], double angleRad, const int *others,
                  int nOthers)
{
    const double N[2] = {-std::sin(angleRad), std::cos(angleRad)};
    double own[2];
    if (!carriageway(road, linkId, node, C, N, own)) return true;
    double lo = 0, hi = 0;
    for (int i = 0; i < nOthers; i++) {
        double iv[2];
        if (!carriageway(road, others[2 * i], others[2 * i + 1], C, N, iv)) continue;
        lo = std::fmin(lo, iv[0]), hi = std::fmax(hi, iv[1]);
    }
    return own[1] >= lo - LineTol && own[0] <= hi + LineTol;
}

} // namespace

int roadDirectJunctionCheckConnection(tRoadInst *road, const tRoadJunctionPriv *j, const tRoadRefLinePriv *line,
                                      int node, double cross[2], double dir[2], double dl[2])
{
    tEnd e;
    if (!j || !endOf(line, node, &e)) return -1;
    const double C[2] = {j->x, j->y};
    const double a = j->angle * Deg2Rad;
    if (!onLine(e, C, a, cross, dir, dl)) return -1;
    // The link ends at the other arms.
    int others[2 * ROAD_JUNC_nArmsMax], n = 0;
    const int linkId = line->kind == ROAD_RL_LINK ? line->ownerId[0] : -1;
    for (int i = 0; i < j->armCapacity; i++) {
        const tRoadJunctionArmPriv *arm = j->arms[i];
        if (!arm || arm->linkId < 0 || arm->linkNode < 0 || (arm->linkId == linkId && arm->linkNode == node)) continue;
        others[2 * n] = arm->linkId, others[2 * n + 1] = arm->linkNode;
        n++;
    }
    return linkId < 0 || withinExtent(road, linkId, node, C, a, others, n) ? 0 : -1;
}

void setDirectJuncAngles(tRoadInst *road, tRoadJunctionPriv *j)
{
    for (int i = 0; i < j->armCapacity; i++) {
        tRoadJunctionArmPriv *a = j->arms ? j->arms[i] : nullptr;
        tEnd e;
        if (!a || a->linkNode < 0 || !endOf(armLine(road, a), a->linkNode, &e)) continue;
        const double s = a->linkNode == 0 ? 1 : -1;
        a->angle = roadJunctionHeading(s * e.D[0], s * e.D[1]);
    }
}

int roadDirectJunctionUpdate(tRoadInst *road, tRoadJunctionPriv *j)
{
    tRoadObjEntry *e = beginKindUpdate(road, j);
    if (!e) return -1;
    roadJunctionArmsUpdateXYZSUV(road, j);
    if (roadJunctionResortArms(road, j) != 0) return -1;
    const double lim = 0.9998476951563913 + Eps;
    for (const tRoadJunctionArmPriv *a = j->firstArm; a; a = ringNext(j, a)) {
        const double c = std::cos(a->angle * Deg2Rad) * j->cosAngle + std::sin(a->angle * Deg2Rad) * j->sinAngle;
        if (c >= -lim && c <= lim) return 0;
    }
    markRingUpdated(road, j);
    roadObjectSetValid(e);
    return 0;
}

int roadJunctionCheckConnections(tRoadInst *road, tRoadJunctionPriv *j)
{
    if (j->type != RJT_Direct) return 0;
    if (roadJunctionOf(road, j->objId) != j) return roadCheckObjId(road, "deleting junction", j->objId, ROAD_OT_JUNCTION), -1;
    for (int i = 0; i < j->armCapacity; i++) {
        const tRoadJunctionArmPriv *a = j->arms[i];
        if (!a || a->linkId < 0 || a->linkNode < 0) continue;
        double cross[2], dir[2], dl[2];
        if (roadDirectJunctionCheckConnection(road, j, armLine(road, a), a->linkNode, cross, dir, dl) != 0) {
            roadDeleteJunction(road, &j);
            return -1;
        }
    }
    return 0;
}

int RoadDirectJunctionCheckConnection(tRoadInst *road, const double centre[2], double angleDeg, int linkId, int node)
{
    if (roadCheckObjId(road, "Checking link connection", linkId, ROAD_OT_LINK) != 0) return ROAD_ERR_OBJID;
    const tRoadLinkRec *l = roadLinkOf(road, linkId);
    tEnd e;
    if (!l || (node != 0 && node != 1) || !endOf(roadRefLineGet(road, roadLinkGetRefLineId(l)), node, &e)) return -1;
    double cross[2], J[2], dl[2];
    const double a = angleDeg * Deg2Rad;
    if (!onLine(e, centre, a, cross, J, dl)) return -1;
    return withinExtent(road, linkId, node, centre, a, nullptr, 0) ? 0 : -1;
}

int RoadDirectJunctionGetConnections(tRoadInst *road, int n, const int *linkIds, const int *nodes, double centre[2],
                                     double *angleDeg, int **flags)
{
    if (flags) *flags = nullptr;
    if (n < 1 || !linkIds || !nodes)
        return roadLog(road, -10, ROAD_MSG_ERROR, "Getting direct junction connections failed - invalid number of links '%d'", n);
    const char *what = "Getting direct junction connections";
    if (roadCheckObjId(road, what, linkIds[0], ROAD_OT_LINK) != 0) return ROAD_ERR_OBJID;
    const auto nodeEnd = [&](int i, tEnd *e, double out[2]) {
        const tRoadLinkRec *l = roadLinkOf(road, linkIds[i]);
        if (!l || !endOf(roadRefLineGet(road, roadLinkGetRefLineId(l)), nodes[i], e)) return false;
        const double s = nodes[i] == 0 ? 1 : -1;
        out[0] = s * e->D[0], out[1] = s * e->D[1];
        return true;
    };
    tEnd e1, e2;
    double D1[2], D2[2];
    if (!nodeEnd(0, &e1, D1)) return -1;
    double C[2] = {e1.P[0], e1.P[1]};
    double angle = roadJunctionHeading(D1[0], D1[1]);
    if (n == 2) {
        if (roadCheckObjId(road, what, linkIds[1], ROAD_OT_LINK) != 0) return ROAD_ERR_OBJID;
        if (!nodeEnd(1, &e2, D2)) return -1;
        C[0] = 0.5 * (e1.P[0] + e2.P[0]), C[1] = 0.5 * (e1.P[1] + e2.P[1]);
        double a[2] = {D1[0], D1[1]}, b[2] = {D2[0], D2[1]};
        double E = roadGetVectorAngle(a, b);
        if (std::fabs(E) > 1.57079632681235) E += E > 0 ? -M_PI : M_PI;
        angle += 0.5 * E * Rad2Deg;
        if (angle < -Eps) angle += 360;
        if (std::fabs(angle - 360) <= Eps || angle > 360.000000001) angle -= 360;
    }
    int *f = static_cast<int *>(roadMemCalloc(n, sizeof(int)));
    if (!f) return ROAD_ERR_MEMORY;
    int *pairs = static_cast<int *>(roadMemCalloc(2 * n, sizeof(int)));
    if (!pairs) {
        free(f);
        return ROAD_ERR_MEMORY;
    }
    int count = 0;
    for (int i = 0; i < n; i++) {
        if (roadCheckObjId(road, "Checking link connection", linkIds[i], ROAD_OT_LINK) != 0) continue;
        tEnd e;
        double D[2], cross[2], J[2], dl[2];
        if (!nodeEnd(i, &e, D) || !onLine(e, C, angle * Deg2Rad, cross, J, dl)) continue;
        int m = 0;
        for (int k = 0; k < n; k++)
            if (k != i) pairs[2 * m] = linkIds[k], pairs[2 * m + 1] = nodes[k], m++;
        if (!withinExtent(road, linkIds[i], nodes[i], C, angle * Deg2Rad, pairs, m)) continue;
        f[i] = 1;
        count++;
    }
    free(pairs);
    if (n != 2 || count >= 2) {
        if (count == 0) {
            free(f);
            return roadLog(road, -1, ROAD_MSG_ERROR, "Getting direct junction connections failed - no valid connections");
        }
    } else {
        C[0] = e1.P[0], C[1] = e1.P[1];
        angle = roadJunctionHeading(D1[0], D1[1]);
        f[0] = 1, f[1] = 0;
        count = 1;
    }
    if (centre) centre[0] = C[0], centre[1] = C[1];
    if (angleDeg) *angleDeg = angle;
    if (flags)
        *flags = f;
    else
        free(f);
    return count;
}
