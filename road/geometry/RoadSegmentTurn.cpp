// Road library, segments of kinds TurnLeft and TurnRight: a circular arc of a given radius and
// angle, its parameter check, record copies, start to end and the points of its curve, placed
// exactly on the arc every 10 degrees with their exact arc lengths. One thread per instance;
// nothing here runs per cycle.
#include "road/core/Road.h"
#include "road/geometry/RoadRefLine.h"
#include "road/geometry/RoadSegment_Kinds.h"
#include "road/geometry/RoadSupportPoint2DCurve.h"

#include <cmath>

namespace {

// Carries the whole difference between the two kinds: the formulas below are written once and
// mirrored by this sign.
double side(const tRoadSegmentPriv *seg)
{
    return seg->kind == RST_TurnLeft ? 1.0 : -1.0;
}

} // namespace

// Goes on after a fault so that one call reports all of them; only a wrong kind returns at once
// and without a message.
int segmentTurnParamsError(tRoadInst *road, const tRoadSegment *rec, const char *prefix)
{
    if (rec->kind != RST_TurnLeft && rec->kind != RST_TurnRight) return 1;
    int bad = 0;
    if (rec->p[0] <= 0) {
        roadLog(road, ROAD_ERR_PARENT, ROAD_MSG_ERROR, "%s invalid radius '%g'", prefix, rec->p[0]);
        bad = 1;
    }
    if (rec->p[1] <= 0) {
        roadLog(road, ROAD_ERR_PARENT, ROAD_MSG_ERROR, "%s invalid angle '%g'", prefix, rec->p[1]);
        bad = 1;
    }
    if (rec->p[1] > ROAD_SEG_ANGLE_MAX) {
        roadLog(road, ROAD_ERR_PARENT, ROAD_MSG_ERROR, "%s invalid angle '%g', valid range [0..%g]", prefix,
                rec->p[1], ROAD_SEG_ANGLE_MAX);
        bad = 1;
    }
    // The radius may be of any size, the arc not longer than a line a road holds.
    const double arc = rec->p[0] * rec->p[1] * M_PI / 180;
    // Skipped after an earlier fault, as the length would mean nothing then. Radius 100 and 90
    // degrees give 157.08 m.
    if (!bad && arc > ROAD_RL_LENGTH_MAX) {
        roadLog(road, ROAD_ERR_PARENT, ROAD_MSG_ERROR,
                "%s length %g m beyond the longest a road holds (%g m)", prefix, arc,
                ROAD_RL_LENGTH_MAX);
        bad = 1;
    }
    return bad;
}

int segmentTurnCpyRoadSeg2Seg(tRoadInst *, const tRoadSegment *rec, tRoadSegmentPriv *seg)
{
    if (rec->kind != RST_TurnLeft && rec->kind != RST_TurnRight) return ROAD_ERR_PARENT;
    for (double &p : seg->params) p = 0;
    seg->kind = rec->kind;
    seg->params[0] = rec->p[0];
    seg->params[1] = rec->p[1];
    if (tRoadSupportPoint2DCurvePriv *c = seg->curve) {
        // Makes the curve keep the arc lengths segmentTurnUpdateCurve stores at its points.
        c->flags |= ROAD_SP2D_PRESCRIBED | ROAD_SP2D_EXACT;
        c->smooth = 0;
        c->paramMode = 2;
    }
    return 0;
}

int segmentTurnCpySeg2RoadSeg(tRoadInst *, const tRoadSegmentPriv *seg, tRoadSegment *rec)
{
    if (seg->kind != RST_TurnLeft && seg->kind != RST_TurnRight) return ROAD_ERR_PARENT;
    *rec = tRoadSegment{};
    rec->kind = seg->kind;
    rec->p[0] = seg->params[0];
    rec->p[1] = seg->params[1];
    return 0;
}

// Works from the parameters alone, without the curve's points. From (0, 0) along x with radius 100
// and 90 degrees, a left turn ends at (100, 100) heading (0, 1), a right turn at (100, -100)
// heading (0, -1).
int segmentTurnStart2End(const tRoadSegmentPriv *seg, const double pos[2], const double dir[2],
                         double outPos[2], double outDir[2])
{
    const double R = seg->params[0], a = seg->params[1] * M_PI / 180, sg = side(seg);
    double d[2] = {dir[0], dir[1]};
    roadNormalize2(d);
    // Points from the start towards the centre of the circle.
    const double n[2] = {-sg * d[1], sg * d[0]};
    outPos[0] = pos[0] + R * std::sin(a) * d[0] + R * (1 - std::cos(a)) * n[0];
    outPos[1] = pos[1] + R * std::sin(a) * d[1] + R * (1 - std::cos(a)) * n[1];
    const double c = std::cos(sg * a), s = std::sin(sg * a);
    outDir[0] = c * d[0] - s * d[1];
    outDir[1] = s * d[0] + c * d[1];
    roadNormalize2(outDir);
    return 0;
}

int segmentTurnUpdateCurve(tRoadInst *road, tRoadSegmentPriv *seg, tRoadObjEntry *junction)
{
    const double R = seg->params[0], a = seg->params[1] * M_PI / 180, sg = side(seg);
    // Inner points, one for each full 10 degrees and at least one. The arc is then split into n +
    // 1 equal steps: 90 degrees give n = 9 and ten steps of 9 degrees, 5 degrees give n = 1 and
    // two steps of 2.5.
    int n = int(a * 5.72957795131);
    if (n < 1) n = 1;
    if (segmentAdjustSupportPoint2DCurve(road, seg, n + 2) != 0) return -1;
    const double delta = sg * a / (n + 1);
    double P0[2], D[2];
    segmentStartFromCurve(seg, P0, D);
    // The loop starts at point 1, so the length of the first point is set here.
    roadSP2DPoint(seg->curve, 0)->sCurve = 0;
    const double dx = D[0], dy = D[1];
    // The centre lies R to the left of the start direction, or to the right for a right turn: from
    // (0, 0) along x with R = 100 it is (0, 100) or (0, -100).
    const double C[2] = {P0[0] - sg * R * dy, P0[1] + sg * R * dx};
    for (int i = 1; i <= n + 1; i++) {
        const double phi = i * delta;
        const double xy[2] = {C[0] + sg * R * (dx * std::sin(phi) + dy * std::cos(phi)),
                              C[1] + sg * R * (dy * std::sin(phi) - dx * std::cos(phi))};
        // Only the end point gets a heading; the inner ones stay undefined.
        double heading = ROAD_UNDEF;
        if (i == n + 1) {
            const double c = std::cos(sg * a), s = std::sin(sg * a);
            heading = roadDir2Heading(c * dx - s * dy, s * dx + c * dy);
        }
        // delta is negative in a right turn while arc lengths must grow, hence fabs. With R = 100
        // and steps of 9 degrees each point adds 15.708 m, and the tenth lies at 157.08 m.
        segmentSetPoint(road, seg, i, xy, heading, i * std::fabs(R * delta), junction);
    }
    return 0;
}
