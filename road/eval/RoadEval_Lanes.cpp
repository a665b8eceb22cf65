// Road evaluation, lanes at a position: the lanes of the lane section at a link position listed
// across the road in the order of travel (basic, extended and direction-aware lists), with the
// lane holding the point, the distances to the section's ends and to the borders, and the
// public lane queries of a handle. One thread per handle; nothing here allocates.
#include "road/eval/RoadEval.h"

#include "road/core/Road.h"
#include "road/eval/RoadEval_Internal.h"
#include "road/network/RoadLane.h"
#include "road/network/RoadLaneTopology.h"
#include "road/geometry/RoadRefLine.h"
#include "road/geometry/RoadSegment.h"
#include "road/geometry/RoadSupportPoint2DCurve.h"

#include <cmath>
#include <type_traits>

namespace {

// A lane query first places the handle through RoadGeoEval, then turns the stored link position
// into lists seen in the direction of travel. All three list builders evaluate the width and
// centre cubics at pos->x, so the position's section and piece must already be looked up for its
// current s. Against s they swap the sides and negate the centres. The lane holding the point goes
// into the list and its object id into pos->laneId, though not on every path. Comparisons of
// lengths use the tolerance below.
const double Eps = 1e-9;

// The width and centre cubics of a side's lanes in the position's piece.
const tRoadLanePieceEntry *sideCubics(const tRoadLaneTopoPos *pos, int side)
{
    return side == ROAD_SIDE_LEFT ? pos->piece->left : pos->piece->right;
}

// The smallest of three limits, so one index is good for the piece's cubics, the section's lanes
// and the list's entries alike. A piece with 3 lanes in a section with 2 gives 2.
int nLanes(const tRoadLaneTopoPos *pos, int side)
{
    const int n = side == ROAD_SIDE_LEFT ? pos->piece->nLeft : pos->piece->nRight;
    const int m = pos->ls->nLanes[side];
    const int k = n < m ? n : m;
    return k < ROAD_LANELIST_MAX ? k : ROAD_LANELIST_MAX;
}

// The head both lists share: counts, distances to the section ends, border distances.
template <class tList> void listHead(const tRoadLaneTopoPos *pos, int alongS, tList *l)
{
    const tRoadLaneSectionPriv *ls = pos->ls;
    const double s = pos->s, t = pos->t, s0 = ls->s, L = ls->length, Lr = roadLaneTopologyLength(pos->lt);
    // The part of the section lying past the line's end, which does not count as road ahead. With
    // s0 = 90, L = 20 and Lr = 100, m is 10, so at s = 95 ahead is 110 - 95 - 10 = 5.
    const double m = s0 < Lr - Eps && s0 + L > Lr + Eps ? s0 + L - Lr : 0;
    // A section that begins before the line's start is measured from s = 0 instead of from its own
    // start.
    const double behind = s0 < -Eps && s0 + L > Eps ? s : s - s0, ahead = s0 + L - s - m;
    const int nl = nLanes(pos, ROAD_SIDE_LEFT), nr = nLanes(pos, ROAD_SIDE_RIGHT);
    l->nLeft = alongS ? nl : nr;
    l->nRight = alongS ? nr : nl;
    l->s2End = alongS ? ahead : behind;
    l->s2Start = alongS ? behind : ahead;
    l->dLeft = std::fabs((alongS ? pos->tL : pos->tR) - t);
    l->dRight = std::fabs((alongS ? pos->tR : pos->tL) - t);
    l->LSObjId = ls->objId;
}

// Lanes of a list holding the point by the list's rule; exact: equality within 1e-9 counts.
bool recorded(int list, double w, double c, double tq, bool exact)
{
    if (list == 0) {
        const double d = w / 2 + tq - c;
        return d > Eps || (exact && std::fabs(d) <= Eps);
    }
    const double d = w / 2 + c - tq;
    return d > Eps || (exact && std::fabs(d) <= Eps);
}

} // namespace

void roadLTGetLanes(tRoadLaneTopoPos *pos, int alongS, tRoadLaneList *l)
{
    l->iAct = -1;
    l->ActIsRight = 0;
    l->LaneObjId = -1;
    pos->laneId = -1;
    if (!pos->ls || !pos->piece) {
        l->OwnerId = pos->lt ? pos->lt->ownerId : -1;
        return;
    }
    if (!pos->lt) return;
    listHead(pos, alongS, l);
    const double tq = alongS ? pos->t : -pos->t;
    for (int list = 0; list < 2; list++) {
        // List 0 is the left of travel: the road's left side along s, its right side against it.
        const int side = (list == 0) == (alongS != 0) ? ROAD_SIDE_LEFT : ROAD_SIDE_RIGHT;
        tRoadLaneListEntry *out = list == 0 ? l->Left : l->Right;
        const tRoadLanePieceEntry *cubic = sideCubics(pos, side);
        const int n = nLanes(pos, side);
        for (int i = 0; i < n; i++) {
            const double w = roadCubicPolyCalc(cubic[i].w, pos->x);
            double c = roadCubicPolyCalc(cubic[i].t, pos->x);
            if (!alongS) c = -c;
            const tRoadLanePriv *lane = pos->ls->lanes[side][i];
            out[i] = {w, c, lane->kind, i};
            // With equality counted, a point on the edge shared by both innermost lanes matches in
            // both lists, and the right one wins because it runs second.
            if (recorded(list, w, c, tq, true)) l->iAct = i, l->ActIsRight = list, l->LaneObjId = lane->objId;
        }
    }
    if (l->LaneObjId < 0 && std::fabs(tq - pos->latOff) <= Eps && nLanes(pos, ROAD_SIDE_RIGHT) > 0) {
        l->iAct = 0;
        // Against s the road's right side stands in the left list, hence 0.
        l->ActIsRight = alongS ? 1 : 0;
        l->LaneObjId = pos->ls->lanes[ROAD_SIDE_RIGHT][0]->objId;
        pos->laneId = l->LaneObjId;
    }
}

// Returns the lane's object id, -1 when no lane or section is found, or 0 when the position has no
// lane topology.
int roadLTGetLanesExt(tRoadLaneTopoPos *pos, int drivingSide, int alongS, tRoadLaneListExt *l)
{
    l->iAct = -1;
    l->ActIsRight = 0;
    l->LaneObjId = -1;
    l->OwnerId = -1;
    if (!pos->ls || !pos->piece) return -1;
    if (!pos->lt) return 0;
    l->OwnerId = pos->lt->ownerId;
    listHead(pos, alongS, l);
    const double tq = alongS ? pos->t : -pos->t;
    for (int list = 0; list < 2; list++) {
        const int side = (list == 0) == (alongS != 0) ? ROAD_SIDE_LEFT : ROAD_SIDE_RIGHT;
        tRoadLaneListExtEntry *out = list == 0 ? l->Left : l->Right;
        const tRoadLanePieceEntry *cubic = sideCubics(pos, side);
        const int n = nLanes(pos, side);
        for (int i = 0; i < n; i++) {
            const double w = roadCubicPolyCalc(cubic[i].w, pos->x);
            double c = roadCubicPolyCalc(cubic[i].t, pos->x);
            if (!alongS) c = -c;
            const tRoadLanePriv *lane = pos->ls->lanes[side][i];
            // Field by field: the entry's tail padding keeps the record's cleared bytes, which a
            // whole-entry copy of a temporary need not (results are compared byte for byte).
            tRoadLaneListExtEntry &e = out[i];
            e.Width = w, e.tMidLane = c, e.Type = lane->kind, e.LaneObjId = lane->objId;
            for (int a = 0; a < 3; a++) e.Attr[a] = lane->attr[a];
            // Equality does not count here, so a point exactly on the line between the two sides
            // can stay without a lane and reach the choice below.
            if (recorded(list, w, c, tq, false)) l->iAct = i, l->ActIsRight = list, l->LaneObjId = lane->objId;
        }
    }
    if (l->LaneObjId < 0 && std::fabs(tq - pos->latOff) <= Eps) {
        const int nl = nLanes(pos, ROAD_SIDE_LEFT), nr = nLanes(pos, ROAD_SIDE_RIGHT);
        int side, list;
        // The driving side wins only if it has more than one lane; otherwise the list with more
        // lanes does, and a tie goes to the left list. Right-hand driving along s with 2 left
        // lanes and 1 right lane therefore picks the first left lane.
        if (drivingSide == ROAD_RIGHTHAND && nr > 1)
            side = ROAD_SIDE_RIGHT, list = alongS ? 1 : 0;
        else if (drivingSide == ROAD_LEFTHAND && nl > 1)
            side = ROAD_SIDE_LEFT, list = alongS ? 0 : 1;
        else
            list = l->nLeft < l->nRight ? 1 : 0, side = (list == 0) == (alongS != 0) ? ROAD_SIDE_LEFT : ROAD_SIDE_RIGHT;
        if (nLanes(pos, side) > 0) {
            l->iAct = 0, l->ActIsRight = list;
            l->LaneObjId = pos->ls->lanes[side][0]->objId;
        }
    }
    pos->laneId = l->LaneObjId;
    return l->LaneObjId;
}

// The centres are flipped for travel against s but t is compared as passed, so t must already be
// in the travel frame.
void roadLTGetLanesConsiderDirT(tRoadLaneTopoPos *pos, int drivingSide, tRoadLaneListDir *l, int direction,
                                double t)
{
    pos->laneId = -1;
    l->nLeft = l->nRight = 0;
    l->iAct = -1;
    l->ActIsRight = 0;
    if (!pos->ls || !pos->piece) return;
    const bool along = direction == 1;
    // Dir is relative to s, not to the travel direction: with right-hand driving, right-side lanes
    // get 1 and left-side lanes -1 whichever way the query looks.
    const int dirLeft = drivingSide == ROAD_LEFTHAND ? 1 : -1, dirRight = drivingSide == ROAD_RIGHTHAND ? 1 : -1;
    for (int list = 0; list < 2; list++) {
        const int side = (list == 0) == along ? ROAD_SIDE_LEFT : ROAD_SIDE_RIGHT;
        tRoadLaneListDirEntry *out = list == 0 ? l->Left : l->Right;
        const tRoadLanePieceEntry *cubic = sideCubics(pos, side);
        const int n = nLanes(pos, side);
        (list == 0 ? l->nLeft : l->nRight) = n;
        for (int i = 0; i < n; i++) {
            const double w = roadCubicPolyCalc(cubic[i].w, pos->x);
            double c = roadCubicPolyCalc(cubic[i].t, pos->x);
            if (!along) c = -c;
            const tRoadLanePriv *lane = pos->ls->lanes[side][i];
            tRoadLaneListDirEntry &e = out[i]; // field by field, as the extended entries
            e.Width = w, e.tMidLane = c, e.Type = lane->kind, e.Dir = side == ROAD_SIDE_LEFT ? dirLeft : dirRight, e.Index = i;
            // Strict and without tolerance: a point exactly on the inner edge is not held, and
            // with no fallback laneId can stay -1.
            const bool holds = list == 0 ? t > c - w / 2 : t < c + w / 2;
            if (holds) l->iAct = i, l->ActIsRight = list, pos->laneId = lane->objId;
        }
    }
}

int roadLTGetCurvature(const tRoadLaneTopoPos *pos, double *curv)
{
    // N support points bound N - 1 pieces, so with 5 points the last usable index is 3. On -1 curv
    // is not written.
    if (!pos->seg || !pos->seg->curve || pos->idx < 0 || pos->idx >= roadSP2DCount(pos->seg->curve) - 1) return -1;
    const tRoadSupportPoint2DPriv *pc = roadSP2DPoint(pos->seg->curve, pos->idx);
    return roadSupportPoint2DGetCurvature(pc, pos->s - pos->seg->sStart - pc->s0, curv);
}

namespace {

template <class tList> int laneEval(tRoadEval *h, const char *msg, const tRoadGeoEvalIn *in, tList *lanes)
{
    if (!h) return ROAD_ERR_NO_HANDLE;
    if (!h->road) return ROAD_ERR_ROAD;
    if (!h->road->Valid) return ROAD_ERR_NOT_VALID;
    if (!in || !lanes) return ROAD_ERR_ARGUMENT;
    // Called without a result, for its effect on the handle: the link position and tangent used
    // below. On an error the caller's list stays untouched.
    if (const int rc = RoadGeoEval(h, msg, in, nullptr); rc != 0) return rc;
    *lanes = tList{};
    // Off a link this is still a success, with the list just cleared.
    if (!h->link.link) return 0;
    // A direction square to the tangent, or a zero one, gives 0 and counts as against s.
    const int alongS = h->tang[0] * in->dx + h->tang[1] * in->dy > 0;
    if constexpr (std::is_same_v<tList, tRoadLaneList>)
        roadLTGetLanes(&h->link.pos, alongS, lanes);
    else
        roadLTGetLanesExt(&h->link.pos, RoadGetPathMode(h->road), alongS, lanes);
    return 0;
}

} // namespace

int RoadLaneEval(tRoadEvalHdl h, const char *msg, const tRoadGeoEvalIn *in, tRoadLaneList *lanes)
{
    return laneEval(h, msg, in, lanes);
}

int RoadLaneEvalExt(tRoadEvalHdl h, const char *msg, const tRoadGeoEvalIn *in, tRoadLaneListExt *lanes)
{
    // The list's type selects the extended builder, which also takes the road's path mode as
    // driving side.
    return laneEval(h, msg, in, lanes);
}
