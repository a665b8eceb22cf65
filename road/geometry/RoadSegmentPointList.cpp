// Road library, segments of kind PointList: a curve through points the user places, with its
// end direction, absolute or segment-relative coordinates, smoothing and parametrisation; its
// parameter check, record copies, start to end, the headings its curve update sets, and cuts at
// the front and the end. One thread per instance; nothing here runs per cycle.
#include "road/core/Road.h"
#include "road/geometry/RoadRefLine.h"
#include "road/geometry/RoadSegment_Kinds.h"
#include "road/geometry/RoadSupportPoint2DCurve.h"

#include <cmath>

namespace {

const double Eps = 1e-9;

// With params[2] at zero the points are offsets from the segment's start; any other value makes
// them absolute.
bool relative(const tRoadSegmentPriv *seg)
{
    return std::fabs(seg->params[2]) <= Eps;
}

// Only 2 and 3 survive; everything else, such as 0 or 2.5, becomes 5.
int keptMode(double p4)
{
    return p4 == 2 || p4 == 3 ? int(p4) : 5;
}

} // namespace

// Lines of kind path need no end direction, as segmentPointListUpdateCurve leaves their points
// alone.
int segmentPointListParamsError(tRoadInst *road, const tRoadSegment *rec, int lineKind,
                                const char *prefix)
{
    if (rec->kind != RST_PointList) return 1;
    if (lineKind == ROAD_RL_PATH) return 0;
    // Refused only when both components are near zero, since no heading follows from such a
    // vector; (0, 1) is fine.
    if (std::fabs(rec->p[0]) <= Eps && std::fabs(rec->p[1]) <= Eps) {
        roadLog(road, ROAD_ERR_PARENT, ROAD_MSG_ERROR, "%s invalid end direction vector %g %g", prefix,
                rec->p[0], rec->p[1]);
        return 1;
    }
    return 0;
}

int segmentPointListCpyRoadSeg2Seg(tRoadInst *road, const tRoadSegment *rec, tRoadSegmentPriv *seg)
{
    if (rec->kind != RST_PointList) return ROAD_ERR_PARENT;
    tRoadSupportPoint2DCurvePriv *c = seg->curve;
    // Compares the new coordinate mode with the old one, so it must come before params is
    // overwritten below.
    if (c && seg->line->kind != ROAD_RL_PATH && std::fabs(rec->p[2] - seg->params[2]) > Eps) {
        tRoadObjEntry *junc = segmentJunction(road, seg);
        // Relative points depend on the segment itself, absolute ones on the junction, or on -1
        // when there is none. The first and last points are left out of the loop.
        const int on = std::fabs(rec->p[2]) <= Eps ? seg->id : junc ? junc->Id : -1;
        for (int i = 1; i + 1 < roadSP2DCount(c); i++)
            roadSupportPoint2DSetDependsOnObject(road, roadSP2DPoint(c, i), on);
    }
    for (double &p : seg->params) p = 0;
    seg->kind = rec->kind;
    for (int i = 0; i < 4; i++) seg->params[i] = rec->p[i];
    seg->params[4] = keptMode(rec->p[4]);
    if (c) {
        // Keeps only the path flag, which also removes an EXACT flag left by a segment kind used
        // before.
        c->flags = (c->flags & ROAD_SP2D_PATH) | ROAD_SP2D_PRESCRIBED;
        c->smooth = seg->params[3];
        c->paramMode = int(seg->params[4]);
    }
    return 0;
}

int segmentPointListCpySeg2RoadSeg(tRoadInst *, const tRoadSegmentPriv *seg, tRoadSegment *rec)
{
    if (seg->kind != RST_PointList) return ROAD_ERR_PARENT;
    *rec = tRoadSegment{};
    rec->kind = seg->kind;
    for (int i = 0; i < 4; i++) rec->p[i] = seg->params[i];
    // Mode 5 is handed out as 0, which keptMode turns into 5 again, so a record survives the round
    // trip.
    if (seg->params[4] == 2 || seg->params[4] == 3) rec->p[4] = seg->params[4];
    return 0;
}

// The incoming direction isn't used: relative points are moved, not turned. With pos (100, 50) and
// a last point (20, 5) the end is (120, 55). The end direction is passed on as entered, without
// normalising.
int segmentPointListStart2End(const tRoadSegmentPriv *seg, const double pos[2], const double[2],
                              double outPos[2], double outDir[2])
{
    const tRoadSupportPoint2DCurvePriv *c = seg->curve;
    if (roadSP2DCount(c) < 1) return -1;
    const tRoadSupportPoint2DPriv *last = roadSP2DPoint(c, roadSP2DCount(c) - 1);
    outPos[0] = last->x, outPos[1] = last->y;
    if (relative(seg)) outPos[0] += pos[0], outPos[1] += pos[1];
    outDir[0] = seg->params[0], outDir[1] = seg->params[1];
    return 0;
}

int segmentPointListUpdateCurve(tRoadInst *road, tRoadRefLinePriv *line, tRoadSegmentPriv *seg)
{
    if (line->kind == ROAD_RL_PATH) return 0;
    tRoadSupportPoint2DCurvePriv *c = seg->curve;
    const int n = roadSP2DCount(c);
    if (n < 2)
        return roadLog(road, ROAD_ERR_PARENT, ROAD_MSG_ERROR,
                       "Updating curve of point list segment - not enough points defined");
    tRoadSupportPoint2DPriv *last = roadSP2DPoint(c, n - 1);
    // The last point decides whether the curve has given arc lengths; if so, they count from 0 at
    // the first point.
    roadSP2DPoint(c, 0)->sCurve = roadIsUndef(last->sCurve) ? ROAD_UNDEF : 0;
    for (int i = 1; i < n - 1; i++) roadSP2DPoint(c, i)->heading = ROAD_UNDEF;
    last->heading = roadDir2Heading(seg->params[0], seg->params[1]);
    return 0;
}

// Removes the first d metres of the curve. seg->startPos must still be the old start, as the shift
// is measured from it.
int segmentPointListCutAtFront(tRoadInst *road, tRoadSegmentPriv *seg, double d)
{
    if (seg->line->kind == ROAD_RL_PATH) return -1;
    tRoadSupportPoint2DCurvePriv *c = seg->curve;
    double xy[2];
    const int k = roadSupportPoint2DCurveS2XY(c, 0, d, xy, nullptr);
    if (k < 0) return -1;
    // Runs downwards because each deletion renumbers the points behind it. Point 0 stays as the
    // start.
    for (int i = k; i >= 1; i--) roadDeleteSupportPoint2D(road, roadSP2DPoint(c, i));
    // Relative points must be measured from the new start. With the old start at (100, 0) and the
    // cut at (130, 0) the shift is -30, so an offset of 50 becomes 20, still at x = 150.
    const double shift[2] = {seg->startPos[0] - xy[0], seg->startPos[1] - xy[1]};
    for (int i = 1; i < roadSP2DCount(c); i++) {
        tRoadSupportPoint2DPriv *p = roadSP2DPoint(c, i);
        if (!roadIsUndef(p->sCurve)) p->sCurve -= d;
        if (relative(seg)) p->x += shift[0], p->y += shift[1];
    }
    return 0;
}

// Cuts at seg->length, which must already hold the shortened length.
int segmentPointListCutAtEnd(tRoadInst *road, tRoadSegmentPriv *seg)
{
    if (seg->line->kind == ROAD_RL_PATH) return -1;
    tRoadSupportPoint2DCurvePriv *c = seg->curve;
    const double L = seg->length;
    double xy[2], dir[2];
    const int k = roadSupportPoint2DCurveS2XY(c, 0, L, xy, dir);
    if (k < 0) return -1;
    while (roadSP2DCount(c) - 2 > k) roadDeleteSupportPoint2D(road, roadSP2DPoint(c, roadSP2DCount(c) - 2));
    // A point lying on the cut would coincide with the last point once that is moved there.
    if (k > 0 && std::fabs(roadSP2DPoint(c, k)->s0 - L) <= Eps) roadDeleteSupportPoint2D(road, roadSP2DPoint(c, k));
    // Fetched after the deletions, since they change the count. The last point is never deleted
    // but moved to the cut.
    tRoadSupportPoint2DPriv *last = roadSP2DPoint(c, roadSP2DCount(c) - 1);
    // xy is in road coordinates, so the origin of the stored ones is subtracted: segment start,
    // junction centre or zero. Start (100, 0) and cut (130, 5) store (30, 5).
    double origin[3] = {0, 0, 0};
    if (relative(seg))
        origin[0] = seg->startPos[0], origin[1] = seg->startPos[1];
    else if (segmentJunction(road, seg))
        roadRefLineJunctionCentre(road, seg->line, origin);
    last->x = xy[0] - origin[0], last->y = xy[1] - origin[1];
    if (!roadIsUndef(last->sCurve)) last->sCurve = L;
    // The direction at the cut becomes the end direction; otherwise the next curve update would
    // restore the old end heading.
    seg->params[0] = dir[0], seg->params[1] = dir[1];
    return 0;
}
