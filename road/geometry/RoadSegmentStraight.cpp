// Road library, segments of kind Straight: a straight line of a given length from the end of the
// segment before, its parameter check, record copies, start to end and the two points of its
// curve. One thread per instance; nothing here runs per cycle.
#include "road/core/Road.h"
#include "road/geometry/RoadRefLine.h"
#include "road/geometry/RoadSegment_Kinds.h"
#include "road/geometry/RoadSupportPoint2DCurve.h"

int segmentStraightParamsError(tRoadInst *road, const tRoadSegment *rec, const char *prefix)
{
    if (rec->kind != RST_Straight) return 1;
    if (rec->p[0] <= 0) {
        roadLog(road, ROAD_ERR_PARENT, ROAD_MSG_ERROR, "%s invalid length '%g'", prefix, rec->p[0]);
        return 1;
    }
    // No line a road holds is longer (and its points would leave the road's numbers).
    if (rec->p[0] > ROAD_RL_LENGTH_MAX) {
        roadLog(road, ROAD_ERR_PARENT, ROAD_MSG_ERROR,
                "%s length %g m beyond the longest a road holds (%g m)", prefix, rec->p[0],
                ROAD_RL_LENGTH_MAX);
        return 1;
    }
    return 0;
}

int segmentStraightCpyRoadSeg2Seg(tRoadInst *, const tRoadSegment *rec, tRoadSegmentPriv *seg)
{
    if (rec->kind != RST_Straight) return ROAD_ERR_PARENT;
    for (double &p : seg->params) p = 0;
    seg->kind = rec->kind;
    seg->params[0] = rec->p[0];
    if (tRoadSupportPoint2DCurvePriv *c = seg->curve) {
        c->flags &= ~(ROAD_SP2D_PRESCRIBED | ROAD_SP2D_EXACT);
        c->smooth = 0;
        c->paramMode = 2;
    }
    return 0;
}

int segmentStraightCpySeg2RoadSeg(tRoadInst *, const tRoadSegmentPriv *seg, tRoadSegment *rec)
{
    if (seg->kind != RST_Straight) return ROAD_ERR_PARENT;
    *rec = tRoadSegment{};
    rec->kind = seg->kind;
    rec->p[0] = seg->params[0];
    return 0;
}

int segmentStraightStart2End(const tRoadSegmentPriv *seg, const double pos[2], const double dir[2],
                             double outPos[2], double outDir[2])
{
    outPos[0] = pos[0] + seg->params[0] * dir[0];
    outPos[1] = pos[1] + seg->params[0] * dir[1];
    outDir[0] = dir[0], outDir[1] = dir[1];
    return 0;
}

int segmentStraightUpdateCurve(tRoadInst *road, tRoadSegmentPriv *seg, tRoadObjEntry *junction)
{
    if (segmentAdjustSupportPoint2DCurve(road, seg, 2) != 0) return -1;
    double P0[2], D[2];
    segmentStartFromCurve(seg, P0, D);
    const double P1[2] = {P0[0] + seg->params[0] * D[0], P0[1] + seg->params[0] * D[1]};
    segmentSetPoint(road, seg, 1, P1, roadDir2Heading(D[0], D[1]), ROAD_UNDEF, junction);
    return 0;
}
