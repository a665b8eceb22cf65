// Road library, reference lines: the edits that keep other objects in place when a line
// changes: end shifts with the moved-end rule, the start node from the first segment,
// reversing (segment kinds and curves turned round), copying a line from a position on, the
// conversion of Connect segments to point lists, and the export of a line-relative curve as a
// global spline. One thread per instance; nothing here runs per cycle.
#include "road/geometry/RoadRefLine.h"

#include "road/core/Road.h"
#include "road/core/RoadKind.h"
#include "road/geometry/RoadRefLine_Internal.h"
#include "road/geometry/RoadSegment.h"
#include "road/geometry/RoadSpline.h"
#include "road/geometry/RoadSupportPoint2DCurve.h"

#include <cmath>
#include <utility>
#include <vector>

namespace {

// Positions along a line that differ by no more than this count as equal, and offsets no larger
// count as zero.
const double Eps = 1e-9;

tRoadRefLinePriv *lineOf(const tRoadObjEntry *e)
{
    return e && e->Type == ROAD_OT_REFLINE ? static_cast<tRoadRefLinePriv *>(e->Record) : nullptr;
}

// Whether a position reference is measured from the given node. A node other than 0 is tested
// against the node 1 references, so callers that need a strict 0 or 1 check it themselves, as
// roadRefLineAdjustPos does.
bool fits(int lonRef, int node)
{
    return node == 0 ? (lonRef == RLR_Node0 || lonRef == RLR_LinkNode0)
                     : (lonRef == RLR_Node1 || lonRef == RLR_LinkNode1);
}

// Lane section of a lane or lane path (its parent chain), else -1.
int laneSectionOf(const tRoadObjEntry *e)
{
    for (; e; e = e->Parent)
        if (e->Type == ROAD_OT_LANESECTION) return e->Id;
    return -1;
}

// Yields 0 when the kind has no LonRange or the call fails. roadRefLineConsiderDependsOn treats
// that 0 as neither along nor against the line.
int pathDirection(tRoadInst *road, tRoadObjEntry *path)
{
    tRoadLonRange r{};
    const tRoadKind *k = roadKindGet(path->Type);
    return k->LonRange && k->LonRange(road, path, &r) == 0 ? r.d : 0;
}

} // namespace

// ---- end shifts ----

double roadRefLineMovedEnd(double value, int lonRef, double ds, int node)
{
    // A value counted from the moved end grows by ds, one counted from the other end stays. With
    // value 10 from node 0 and ds 2, a move of node 0 gives 12 and a move of node 1 leaves 10.
    return fits(lonRef, node) ? value + ds : value;
}

// Decides whether a position that depends on object onId moves with the line's end, and by what
// shift and node. Returns 1 if it does. The outputs are preset to ds and node, so they hold values
// even when the result is 0.
int roadRefLineConsiderDependsOn(tRoadInst *road, int onId, double ds, int node, int lsId, double lsShift,
                                 double *shift, int *useNode)
{
    tRoadObjEntry *on = roadGetObjEntry(road, onId);
    *shift = ds, *useNode = node;
    if (!on) return 0;
    switch (on->Type) {
    case ROAD_OT_LINK:
    case ROAD_OT_REFLINE:
        return 1;
    case ROAD_OT_LANESECTION:
    case ROAD_OT_LANE:
        // Lanes follow just when they belong to the section lsId, and then with that section's own
        // shift. The test for a negative lsId comes first because laneSectionOf also returns -1,
        // and two missing sections must not count as a match.
        if (lsId < 0 || laneSectionOf(on) != lsId) return 0;
        *shift = lsShift;
        return 1;
    case ROAD_OT_LANEPATH: {
        if (lsId < 0 || laneSectionOf(on) != lsId) return 0;
        *shift = lsShift;
        // A path with direction -1 has its ends the other way round, so a move of node 0 reaches
        // it as a move of node 1 and vice versa. If the direction is neither 1 nor -1, node 1 is
        // used.
        const int d = pathDirection(road, on);
        if (d == -1) *useNode = 1 - node;
        else if (d != 1) *useNode = 1;
        return 1;
    }
    default:
        return 0;
    }
}

// Shifts the start and end of one position definition for an end move. Returns 0 with def
// untouched if the object it depends on is not affected, else 1.
int roadRefLineAdjustPos(tRoadInst *road, const tRoadRefLinePriv *line, tRoadPosDef *def, int onId,
                         int stretch, double ds, int node, int lsId, double lsShift)
{
    // ds and node are by-value parameters that the call overwrites here, so everything below works
    // with the shift and node that hold for the object depended on.
    if (onId >= 0 && !roadRefLineConsiderDependsOn(road, onId, ds, node, lsId, lsShift, &ds, &node)) return 0;
    if (node != 0 && node != 1) return 1;
    // A stretching object on a link keeps an end that sits exactly on its node. With sStart 0 from
    // node 0 and ds 3 at node 0 the start stays 0 and the object grows with the link, while an
    // sStart of 5 becomes 8.
    const bool stretchy = stretch && line->kind == ROAD_RL_LINK;
    if (fits(def->lonRefStart, node)) {
        if (!stretchy || node == 1 || std::fabs(def->sStart) > Eps) def->sStart += ds;
    }
    if (fits(def->lonRefEnd, node)) {
        if (!stretchy || node == 0 || std::fabs(def->sEnd) > Eps) def->sEnd += ds;
    }
    return 1;
}

// Passes an end move on to what hangs on the line: the profile of a global line, or the link with
// its objects, then the items in the line's own lists. Junction and path lines have nothing to
// adjust and return 0. Services that are not set are skipped.
int RoadRefLineAdjustObjects(tRoadInst *road, int lineId, double ds, int node)
{
    if (roadCheckObjId(road, "Adjusting refline objects", lineId, ROAD_OT_REFLINE) != 0) return ROAD_ERR_OBJID;
    tRoadRefLinePriv *line = lineOf(roadGetObjEntry(road, lineId));
    if (line->kind == ROAD_RL_JUNCTION || line->kind == ROAD_RL_PATH) return 0;
    const tRoadRefLineServices &sv = RoadRefLine_Services;
    int lsId = -1;
    double lsShift = 0;
    if (line->kind == ROAD_RL_GLOBAL) {
        tRoadObjEntry *profile = roadGetObjEntry(road, line->ownerId[0]);
        if (profile && sv.ProfileAdjust) sv.ProfileAdjust(road, profile, ds, node);
    } else {
        tRoadObjEntry *link = roadGetObjEntry(road, line->ownerId[0]);
        // Fills the lane section and shift that the items need further down. It runs before the
        // link's objects are adjusted. Without it lsId stays -1 and positions that depend on lanes
        // are left alone.
        if (link && sv.LaneSectionShift) sv.LaneSectionShift(road, link, ds, node, &lsId, &lsShift);
        if (link && sv.LinkAdjustObjects) sv.LinkAdjustObjects(road, link, ds, node);
    }
    if (line->itemLists && sv.ItemAdjust) {
        for (int list = 0; list < ROAD_RL_nItemLists; list++) {
            if (list == 3 || list == 4) continue; // signs and lights sit on mounts
            const tRoadItemList &l = line->itemLists[list];
            std::vector<int> ids;
            // The ids are gathered first and each item is looked up again before its call, so a
            // list that changes during ItemAdjust cannot upset the walk, and an item that is gone
            // by then is skipped.
            for (int i = 0; i < l.nItems; i++) ids.push_back(l.Item[i]->ObjId);
            for (int id : ids)
                if (tRoadObjEntry *item = roadGetObjEntry(road, id)) sv.ItemAdjust(road, item, line, ds, node, lsId, lsShift);
        }
    }
    return 0;
}

int RoadRefLineAdjustNode0(tRoadInst *road, int lineId)
{
    if (roadCheckObjId(road, "Adjusting refline node 0", lineId, ROAD_OT_REFLINE) != 0) return ROAD_ERR_OBJID;
    tRoadRefLinePriv *line = lineOf(roadGetObjEntry(road, lineId));
    if (!line->firstSeg) return -1;
    // The segment call works on copies, so if it fails the line keeps its old start. Only x, y and
    // the direction are taken over; the start height stays.
    double pos[2] = {line->start[0], line->start[1]}, dir[2] = {line->startDir[0], line->startDir[1]};
    if (roadSegmentStart2End(road, line->firstSeg, pos, dir) != 0) return -1;
    line->start[0] = pos[0], line->start[1] = pos[1];
    roadNormalize2(dir);
    line->startDir[0] = dir[0], line->startDir[1] = dir[1];
    roadUpdateSet(road, lineId);
    return 0;
}

// ---- reversing ----

int roadRefLineReverse(tRoadInst *road, tRoadRefLinePriv *line)
{
    // The index holds s ranges and the pieces' place in the old order, so it must go before the
    // chain is turned. Until it is built again the look-ups walk the chain.
    roadRefLineDropIndex(line);
    for (int j = 0; j < 3; j++) std::swap(line->start[j], line->end[j]);
    for (int j = 0; j < 2; j++) {
        std::swap(line->startDir[j], line->endDir[j]);
        // The ends trade directions and each is negated, because travel now runs the other way:
        // startDir (1,0) and endDir (0,1) become startDir (0,-1) and endDir (-1,0).
        line->startDir[j] = -line->startDir[j];
        line->endDir[j] = -line->endDir[j];
    }
    std::swap(line->startArmOffset, line->endArmOffset);
    // The step uses prev because the swap in the body has just put the old next pointer there. The
    // curves carry a chain of their own, which has to be turned along with that of the segments.
    for (tRoadSegmentPriv *s = line->firstSeg; s; s = s->prev) {
        std::swap(s->prev, s->next);
        if (s->curve) std::swap(s->curve->prev, s->curve->next);
    }
    std::swap(line->firstSeg, line->lastSeg);
    for (tRoadSegmentPriv *s = line->firstSeg; s; s = s->next) {
        double *p = s->params;
        switch (s->kind) {
        case RST_TurnLeft: s->kind = RST_TurnRight; break;
        case RST_TurnRight: s->kind = RST_TurnLeft; break;
        // Driven backwards a spiral bends to the other side, so the kind flips, and the parameter
        // pairs 0/1 and 4/5 change places.
        case RST_ClothLeft:
        case RST_ClothRight:
            s->kind = s->kind == RST_ClothLeft ? RST_ClothRight : RST_ClothLeft;
            std::swap(p[0], p[1]);
            std::swap(p[4], p[5]);
            break;
        case RST_PointList:
            if (s->curve && roadSP2DCount(s->curve) > 0 && s->length > Eps) {
                // The old first point becomes the last one, so the new end direction is its
                // tangent negated; the b coefficients are the derivative at the piece's start.
                // This must be read before the curve itself is reversed below.
                const tRoadSupportPoint2DPriv *f = roadSP2DPoint(s->curve, 0);
                double d[2] = {f->xCoef.b, f->yCoef.b};
                roadNormalize2(d);
                p[0] = -d[0], p[1] = -d[1];
            } else {
                // A point list that never got a length: its end direction turns round.
                p[0] = -p[0], p[1] = -p[1];
            }
            if (s->curve) roadSupportPoint2DCurveReverse(road, s->curve);
            break;
        case RST_File:
            // Toggled rather than set, so that reversing twice restores the original state.
            if (s->fileParams) s->fileParams->reverse = !s->fileParams->reverse;
            break;
        default:
            // The continue also skips the roadUpdateSet after the switch, so segments of these
            // kinds are not registered for the update on their own.
            continue; // Straight, Polynom, Connect stay as they are
        }
        roadUpdateSet(road, s->id);
    }
    roadUpdateSet(road, line->id);
    roadUpdate(road, roadRefLinePhase(line));
    return 0;
}

int roadRefLineReverseGlobalRefLine(tRoadInst *road, tRoadRefLinePriv *line)
{
    if (!line || line->kind != ROAD_RL_GLOBAL) return -1;
    roadRefLineReverse(road, line);
    const tRoadRefLineServices &sv = RoadRefLine_Services;
    tRoadObjEntry *profile = roadGetObjEntry(road, line->ownerId[0]);
    if (profile && sv.ProfileReverse) sv.ProfileReverse(road, profile);
    if (sv.ItemsReverse) sv.ItemsReverse(road, line);
    roadUpdate(road, 20);
    roadUpdateSet(road, line->id);
    roadUpdate(road, 20);
    return 0;
}

// ---- copying ----

int roadRefLineCpy(tRoadInst *road, int srcId, int dstId, double s)
{
    // Copies the segments of src from position s on into dst. For s > 0 the segment holding s is
    // copied whole, laid at its place in the source, then shortened at the front and finally moved
    // to the start that dst had.
    tRoadRefLinePriv *src = lineOf(roadGetObjEntry(road, srcId)), *dst = lineOf(roadGetObjEntry(road, dstId));
    if (!src || !dst) return -1;
    roadObjectSetCpyId(road, srcId, dstId);
    const int phase = roadRefLinePhase(dst);
    if (std::fabs(s) <= Eps) {
        for (const tRoadSegmentPriv *g = src->firstSeg; g; g = g->next) roadSegmentCpy(road, g, dstId);
        roadUpdate(road, phase);
        return 0;
    }
    for (tRoadSegmentPriv *g = src->firstSeg; g; g = g->next)
        if (g->kind == RST_Connect) {
            // This changes the source line itself, not just the copy. The line is updated straight
            // after, so that the look-up of s below works on current positions and a current
            // index.
            if (roadSegmentConvertSegment2PointList(road, g) != 0) return ROAD_ERR_PARENT;
            roadUpdateRefLine(road, src);
            break;
        }
    const tRoadSegmentPriv *found = roadRefLineGetSeg(src, s);
    if (!found) return -1;
    const double keptStart[3] = {dst->start[0], dst->start[1], dst->start[2]};
    const double keptDir[2] = {dst->startDir[0], dst->startDir[1]};
    // The first update has to lay the copied segments where they lie in the source, so dst borrows
    // the start of the found segment. Its own start and direction were saved above and return
    // after the cut.
    dst->start[0] = found->startPos[0], dst->start[1] = found->startPos[1];
    dst->startDir[0] = found->startDir[0], dst->startDir[1] = found->startDir[1];
    while (dst->firstSeg && dst->firstSeg->next) roadDeleteSegment(road, dst->lastSeg->id);
    // The part of the found segment that lies before s: with s = 70 and a segment starting at 50,
    // 20 is cut from its front.
    const double cutBy = s - found->sStart;
    for (const tRoadSegmentPriv *g = found; g; g = g->next) roadSegmentCpy(road, g, dstId);
    roadUpdate(road, phase);
    // Looked up afresh after the update instead of relying on the earlier pointer; a line that is
    // gone ends the copy with -1.
    dst = lineOf(roadGetObjEntry(road, dstId));
    if (!dst || !dst->firstSeg || roadSegmentCutAtFront(road, dst->firstSeg, cutBy) != 0) return -1;
    roadUpdateSet(road, dst->firstSeg->id);
    for (int j = 0; j < 3; j++) dst->start[j] = keptStart[j];
    dst->startDir[0] = keptDir[0], dst->startDir[1] = keptDir[1];
    roadUpdate(road, phase);
    return 0;
}

// Takes the id of a link, not of a reference line; any other object, or a link without a line,
// gives -12. The line is updated after each conversion, so the next Connect segment is converted
// on current positions. The conversion's own result is not looked at.
int roadRefLineConvertSegCon2SegPointList(tRoadInst *road, int linkId)
{
    if (!road) return ROAD_ERR_ROAD;
    const tRoadObjEntry *link = roadGetObjEntry(road, linkId);
    tRoadRefLinePriv *line = link && link->Type == ROAD_OT_LINK ? roadRefLineOfEntry(road, link) : nullptr;
    if (!line) return -12;
    for (tRoadSegmentPriv *g = line->firstSeg; g; g = g->next)
        if (g->kind == RST_Connect) {
            roadSegmentConvertSegment2PointList(road, g);
            roadUpdateRefLine(road, line);
        }
    return 0;
}

// ---- global spline of a line-relative curve ----

tRoadSpline2D *roadReflineSpline2GlobalSpline(tRoadInst *road, const tRoadRefLinePriv *line,
                                              const tRoadSpline2D *curve, double step, double offset,
                                              int zFlag, tRoadSpline **zSpline)
{
    // Cleared first, so the caller finds null after every failure and also when zFlag is 0.
    // Writing the step test as !(step > 0) rejects a step that is no number as well.
    if (zSpline) *zSpline = nullptr;
    if (!line || !curve || curve->n < 2 || !(step > 0)) return nullptr;
    try {
        std::vector<double> xy, z, u;
        xy.reserve(size_t(10) * curve->n);
        double dir0[2] = {0, 0}, dir1[2] = {0, 0}, g0 = 0, g1 = 0;
        bool first = true;
        auto sample = [&](double w) {
            double st[2], d[2];
            if (Spline2DCalc(curve, w, st, d) < 0) return false;
            // Moves the point by offset to the left of the curve's direction d, whose left normal
            // is (-d[1], d[0]). With d = (1,0) and offset 2 the point (s, t) becomes (s, t + 2).
            const double p[2] = {st[0] - offset * d[1], st[1] + offset * d[0]};
            double q[2], dq[2];
            if (roadRefLineST2XY(road, line, p, q, dq, 0) != 0) return false;
            double zz = 0, g = 0;
            if (zFlag && roadRefLineCalcZ(road, line, p, &zz, &g, nullptr) != 0) return false;
            xy.push_back(q[0]), xy.push_back(q[1]);
            z.push_back(zz);
            // The direction and slope of the first sample are kept once; those of the last are
            // overwritten by each call, so after the loop they belong to the final sample. The
            // splines take them as end conditions.
            if (first) dir0[0] = dq[0], dir0[1] = dq[1], g0 = g, first = false;
            dir1[0] = dq[0], dir1[1] = dq[1], g1 = g;
            return true;
        };
        for (int i = 0; i + 1 < curve->n; i++) {
            const double a = curve->s[i], b = curve->s[i + 1], h = b - a;
            // At least five samples per interval, more if it is longer than five steps. With step
            // 2, h = 8 gives 5 samples and h = 12 gives 6.
            const int count = 5 * step > h ? 5 : int(h / step);
            for (int j = 0; j < count; j++)
                if (!sample(a + h * j / count)) return nullptr;
            // The inner loop leaves out the end of its interval because the next one starts there.
            // Only the last interval adds its end, so no point is sampled twice.
            if (i + 2 == curve->n && !sample(b)) return nullptr;
        }
        const int n = int(xy.size() / 2);
        tRoadSpline2D *sp = Spline2DNew(n, xy.data(), ROAD_SPLINE_NATURAL, 3, nullptr, dir0, dir1);
        if (!sp || !zFlag) return sp;
        // Built over the parameters of the x/y spline, so both splines are evaluated with the same
        // s. If this one fails, the first is freed and nothing is returned. On success the caller
        // owns what it receives.
        tRoadSpline *zs = SplineNew(n, sp->s, z.data(), ROAD_SPLINE_NATURAL, nullptr, g0, g1);
        if (!zs) {
            Spline2DDelete(&sp);
            return nullptr;
        }
        if (zSpline)
            *zSpline = zs;
        else
            SplineDelete(&zs);
        return sp;
    } catch (...) {
        return nullptr;
    }
}
