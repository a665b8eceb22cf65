// Road evaluation, road limits and the global point query: the nearest lateral limits of the
// road (the traffic barriers' lines) left and right of the direction of travel at a point,
// and one point query without a handle of the caller's, through the global search on a scratch
// handle. One thread per handle; nothing here allocates.
#include "road/eval/RoadEval.h"

#include "road/core/Road.h"
#include "road/eval/RoadEval_Internal.h"
#include "road/network/RoadLane.h"
#include "road/network/RoadLaneTopology.h"
#include "road/network/RoadLink.h"
#include "road/core/RoadList.h"
#include "road/geometry/RoadRefLine.h"
#include "road/geometry/RoadSegment.h"
#include "road/geometry/RoadSupportPoint2DCurve.h"
#include "road/objects/RoadSensorObject_Internal.h"
#include "road/objects/RoadTrack.h"

#include <algorithm>
#include <cmath>

namespace {

const double Eps = 1e-9;

int nPieces(const tRoadSegmentPriv *seg)
{
    return seg && seg->curve ? roadSP2DCount(seg->curve) - 1 : 0;
}

// The foot point on the current piece of the handle's link or its neighbours (no lane section,
// height or area); the unnormalised derivative of the piece there in d. 0 or -1.
int trackOnLink(tRoadEval *h, const double xy[2], double d[2])
{
    tRoadLinkRec *link = h->link.link;
    tRoadLaneTopoPos &p = h->link.pos;
    if (!link || !link->lt || !link->lt->refLine || !p.seg || p.idx < 0 || p.idx >= nPieces(p.seg)) return -1;
    const tRoadRefLinePriv *line = link->lt->refLine;
    const tRoadSupportPoint2DPriv *pc = roadSP2DPoint(p.seg->curve, p.idx);
    const double u0 = p.s - p.seg->sStart - pc->s0;
    tRoadSegmentPriv *seg = p.seg;
    int idx = p.idx;
    double st[2];
    bool ok = roadSupportPoint2DXY2ST(pc, h->linkMaxIter, h->linkTol, h->margins, u0, xy, st) > 0;
    const bool nextFirst = u0 - 0.5 * pc->length >= -Eps;
    for (int k = 0; k < 2 && !ok; k++) {
        tRoadSegmentPriv *g = p.seg;
        const bool next = (k == 0) == nextFirst;
        const int j = next ? roadRefLineGetNextSupP2D(line, &g, p.idx, 1) : roadRefLineGetPrevSupP2D(line, &g, p.idx, 1);
        if (j < 0 || !g || j >= nPieces(g)) continue;
        const tRoadSupportPoint2DPriv *q = roadSP2DPoint(g->curve, j);
        const double u = std::clamp(p.s - g->sStart - q->s0, 0.0, q->length);
        if (roadSupportPoint2DXY2ST(q, h->linkMaxIter, h->linkTol, h->margins, u, xy, st) > 0)
            ok = true, seg = g, idx = j, pc = q;
    }
    if (!ok) return -1;
    p.seg = seg, p.idx = idx;
    p.s = std::clamp(seg->sStart + pc->s0 + st[0], 0.0, line->length);
    p.t = st[1];
    d[0] = roadCubicPolyDeriv(pc->xCoef, st[0]);
    d[1] = roadCubicPolyDeriv(pc->yCoef, st[0]);
    return 0;
}

// t at s of a barrier's line: its offset from its lateral reference, or between the points of
// its point list; false when it has none there.
bool barrierT(tRoadInst *road, const tRoadRefLinePriv *line, int id, double s, double *t)
{
    const tRoadSOLinePriv *b = roadSOLineOf(road, id);
    if (!b || b->h.type != ROAD_OT_TRFBARRIER) return false;
    if (b->nPoints == 0) {
        const tRoadTrackLine tl{b->h.tGiven, b->h.latRef, b->h.dependsOnId};
        *t = roadGetTrackT(road, line, s, &tl, nullptr, nullptr);
        return true;
    }
    for (int i = 0; i + 1 < b->nPoints; i++) {
        const double *p = &b->stPoints[2 * i];
        if (s < p[0] || s > p[2] || p[2] <= p[0]) continue;
        *t = p[1] + (p[3] - p[1]) * (s - p[0]) / (p[2] - p[0]);
        return true;
    }
    return false;
}

} // namespace

int RoadLimEval(tRoadEvalHdl h, const tRoadGeoEvalIn *in, tRoadLimEvalRes *res)
{
    if (!h) return ROAD_ERR_NO_HANDLE;
    if (!h->road) return ROAD_ERR_ROAD;
    if (!h->road->Valid) return ROAD_ERR_NOT_VALID;
    if (!in || !res) return ROAD_ERR_ARGUMENT;
    roadREForgetIfChanged(h);
    roadResetRE(h);
    *res = tRoadLimEvalRes{};
    res->LeftObjId = res->RightObjId = -1;
    const double xy[2] = {in->x, in->y};
    double d[2];
    if (trackOnLink(h, xy, d) == 0) {
        h->lat[0] = -d[1], h->lat[1] = d[0];
    } else {
        if (!std::isfinite(in->x) || !std::isfinite(in->y) || roadGlobalSearch(h, in) != 0) return -1;
        d[0] = h->tang[0], d[1] = h->tang[1];
        h->lat[0] = -h->tang[1], h->lat[1] = h->tang[0];
    }
    const tRoadLinkRec *link = h->link.link;
    if (!link || !link->lt || !link->lt->refLine) return -1;
    const tRoadLaneTopoPos &p = h->link.pos;
    const double s = p.s, t = p.t;
    double c = 100, e = -100;
    int leftId = -1, rightId = -1;
    // The barriers of the link's line whose range holds s: the nearest left and right of the
    // point, each at the t its line has there.
    const tRoadRefLinePriv *line = link->lt->refLine;
    const tRoadItemList *tracks = line->itemLists ? &line->itemLists[ROAD_RL_ITEMS_TRACKS] : nullptr;
    for (int i = 0; tracks && i < tracks->nItems; i++) {
        const tRoadItem *it = tracks->Item[i];
        if (!(it->s < s && s < it->sEnd) || !roadObjIdIsValid(h->road, it->ObjId)) continue;
        double tt;
        if (!barrierT(h->road, line, it->ObjId, s, &tt)) continue;
        const double dt = tt - t;
        if (t < tt) {
            if (dt < c) c = dt, leftId = it->ObjId;
        } else if (dt > e) {
            e = dt, rightId = it->ObjId;
        }
    }
    const bool along = d[0] * in->dx + d[1] * in->dy > 0;
    res->s = s, res->t = t;
    res->tang[0] = d[0], res->tang[1] = d[1];
    res->lat[0] = h->lat[0], res->lat[1] = h->lat[1];
    res->LeftObjId = along ? leftId : rightId;
    res->RightObjId = along ? rightId : leftId;
    const double dl = along ? c : e, dr = along ? e : c;
    res->dLeft = res->LeftObjId >= 0 ? std::fabs(dl) : 0;
    res->dRight = res->RightObjId >= 0 ? std::fabs(dr) : 0;
    return 0;
}

int RoadGlobalEval(tRoadInst *road, const tRoadGeoEvalIn *in, tRoadGlobalEvalRes *res)
{
    if (!road) return ROAD_ERR_ROAD;
    if (!road->Valid) return ROAD_ERR_NOT_VALID;
    if (!in || !res || !std::isfinite(in->x) || !std::isfinite(in->y)) return ROAD_ERR_NOT_FOUND;
    tRoadEval h{};
    h.road = road;
    h.linkTol = h.juncTol = 1e-5;
    h.linkMaxIter = 10;
    h.juncMaxIter = 40;
    h.bumpMask = ROAD_BUMP_ALL;
    h.evalFlags = ROAD_EVAL_NORMAL;
    roadInitRE(&h);
    h.wantGrad = 1;
    if (roadGlobalSearch(&h, in) != 0) return ROAD_ERR_NOT_FOUND;
    if (std::isnan(h.pos[0]) || std::isnan(h.pos[1]) || std::isnan(h.pos[2])) return ROAD_ERR_NOT_FOUND;
    *res = tRoadGlobalEvalRes{};
    for (int i = 0; i < 3; i++) res->xyz[i] = h.pos[i];
    roadCalcNUV(&h, res->nuv);
    res->onRoad = roadOnRoad(&h);
    res->onJunction = h.curType == ROAD_OT_JUNCTION && h.junc.j;
    res->Index = res->onJunction ? roadJunctionEvalIndex(h.junc.j) : h.link.link ? h.link.link->linkIdx : -1;
    return 0;
}
