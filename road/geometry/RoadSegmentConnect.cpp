// Road library, segments of kind Connect: the piece that joins a chain to its line's end node,
// or, with segments after it, ends where those segments, turned by one angle, land exactly on
// the end node with its direction; its parameter check (one Connect per line) and record copies.
// One thread per instance; nothing here runs per cycle.
#include "road/core/Road.h"
#include "road/geometry/RoadRefLine.h"
#include "road/geometry/RoadSegment_Kinds.h"
#include "road/geometry/RoadSupportPoint2DCurve.h"

#include <cmath>

namespace {

const double Eps = 1e-9;

double angleOf(const double d[2])
{
    return std::fabs(d[0]) < Eps && std::fabs(d[1]) < Eps ? 0 : std::atan2(d[1], d[0]);
}

} // namespace

int segmentConnectParamsError(tRoadInst *road, const tRoadSegment *rec, const char *prefix,
                              tRoadRefLinePriv *line)
{
    if (rec->kind != RST_Connect) return 1;
    if (line->flags & ROAD_RL_HASCONNECT) {
        roadLog(road, ROAD_ERR_PARENT, ROAD_MSG_ERROR,
                "%s refline already contains a segment of type RST_Connect", prefix);
        return 1;
    }
    line->flags |= ROAD_RL_HASCONNECT;
    return 0;
}

int segmentConnectCpyRoadSeg2Seg(tRoadInst *, const tRoadSegment *rec, tRoadSegmentPriv *seg)
{
    if (rec->kind != RST_Connect) return ROAD_ERR_PARENT;
    for (double &p : seg->params) p = 0;
    seg->kind = rec->kind;
    seg->params[5] = rec->p[5] == -99999 ? 1 : rec->p[5];
    if (tRoadSupportPoint2DCurvePriv *c = seg->curve) {
        c->flags &= ~(ROAD_SP2D_PRESCRIBED | ROAD_SP2D_EXACT);
        c->smooth = 0;
        c->paramMode = 2;
    }
    return 0;
}

int segmentConnectCpySeg2RoadSeg(tRoadInst *, const tRoadSegmentPriv *seg, tRoadSegment *rec)
{
    if (seg->kind != RST_Connect) return ROAD_ERR_PARENT;
    *rec = tRoadSegment{};
    rec->kind = seg->kind;
    for (int i = 0; i < 8; i++) rec->p[i] = seg->params[i];
    return 0;
}

int segmentConnectUpdateCurve(tRoadInst *road, tRoadRefLinePriv *line, tRoadSegmentPriv *seg)
{
    if (segmentAdjustSupportPoint2DCurve(road, seg, 2) != 0) return -1;
    double P0[2], D[2];
    segmentStartFromCurve(seg, P0, D);
    double F[2] = {line->end[0], line->end[1]};
    double dirF[2] = {line->endDir[0], line->endDir[1]};
    if (seg->next) {
        // Trial run of the segments after it from the Connect segment's start.
        double Q[2] = {P0[0], P0[1]}, E[2] = {D[0], D[1]};
        for (const tRoadSegmentPriv *s = seg->next; s && s->kind != RST_Connect && s->kind != RST_File;
             s = s->next)
            roadSegmentStart2End(road, s, Q, E);
        const double g = angleOf(line->endDir) - angleOf(E);
        const double c = std::cos(g), sn = std::sin(g);
        const double v[2] = {Q[0] - P0[0], Q[1] - P0[1]};
        F[0] = line->end[0] - (c * v[0] - sn * v[1]);
        F[1] = line->end[1] - (sn * v[0] + c * v[1]);
        dirF[0] = c * D[0] - sn * D[1];
        dirF[1] = sn * D[0] + c * D[1];
        roadNormalize2(dirF);
    }
    segmentSetPoint(road, seg, 1, F, roadDir2Heading(dirF[0], dirF[1]), ROAD_UNDEF,
                    segmentJunction(road, seg));
    return 0;
}
