// Road evaluation, global search: every junction and link piece of the grid cell under a point
// is evaluated on a scratch copy of the handle and the best one kept, stacked surfaces told
// apart by the query's z with a preference of 1 m for positions inside the lane borders. Both
// copies live on the stack: nothing is allocated.
#include "road/eval/RoadEval.h"

#include "road/core/Road.h"
#include "road/eval/RoadEval_Internal.h"
#include "road/network/RoadLaneTopology.h"
#include "road/network/RoadLink.h"
#include "road/eval/RoadLookUp.h"
#include "road/geometry/RoadRefLine.h"
#include "road/geometry/RoadSegment.h"
#include "road/geometry/RoadSupportPoint2DCurve.h"

#include <algorithm>
#include <cmath>

namespace {

const double Eps = 1e-9;

enum { BestNone, BestLink, BestJunction, BestWeakJunction };

// b: minimum x, y, maximum x, y.
bool containsXY(const double b[4], double x, double y)
{
    return !(b[0] - x > Eps || x - b[2] > Eps || b[1] - y > Eps || y - b[3] > Eps);
}

// Whether a link candidate (inside the lane borders or not, dz away) replaces the best.
bool linkAccepted(int bestKind, bool bestOutside, bool outside, double dz, double D)
{
    if (bestKind == BestNone || bestKind == BestWeakJunction) return true;
    const bool bestOut = bestKind == BestLink && bestOutside;
    if (outside) {
        if (bestOut) return std::fabs(dz - D) <= Eps || D - dz > Eps;
        return std::fabs(dz + 1 - D) <= Eps || D - dz > 1.000000001;
    }
    if (bestOut) return std::fabs(dz - 1 - D) <= Eps || D - dz > -0.999999999;
    return std::fabs(dz - D) <= Eps || D - dz > Eps;
}

} // namespace

bool roadSP2DPieceCannotHoldFoot(const tRoadSupportPoint2DPriv *pc, double tol, const double xy[2])
{
    // The foot point solves f(u) = (P(u) - xy)·P'(u) = 0, and the search takes a u of the piece
    // with |f(u)| < tol. An f beyond tol at an end (by a margin far beyond the rounding of the
    // search's own f) keeps beyond it over the whole piece where f rises all along it.
    const tRoadCubicPoly &X = pc->xCoef, &Y = pc->yCoef;
    const double L = pc->length, beyond = tol + 1e-6;
    const double ex = X.a - xy[0], ey = Y.a - xy[1];
    if (ex * X.b + ey * Y.b < beyond) {
        const double px = X.a + L * (X.b + L * (X.c + L * X.d)), py = Y.a + L * (Y.b + L * (Y.c + L * Y.d));
        const double dx = X.b + L * (2 * X.c + 3 * L * X.d), dy = Y.b + L * (2 * Y.c + 3 * L * Y.d);
        if ((px - xy[0]) * dx + (py - xy[1]) * dy > -beyond) return false;
    }
    // f' = |P'|² + (P - xy)·P'' > 0 all along the piece. Bounds over the piece: P'' is linear in
    // u, so its length and its product with P(0) - xy take their extremes at the ends; |P'|
    // stays within L·max|P''| of its start value; P(u) - P(0) is at most L·max|P'| long.
    const double a0[2] = {2 * X.c, 2 * Y.c}, aL[2] = {2 * X.c + 6 * X.d * L, 2 * Y.c + 6 * Y.d * L};
    const double m2 = std::sqrt(std::max(a0[0] * a0[0] + a0[1] * a0[1], aL[0] * aL[0] + aL[1] * aL[1]));
    const double d0 = std::sqrt(X.b * X.b + Y.b * Y.b), m1 = d0 - L * m2, M1 = d0 + L * m2;
    const double bend = std::min(ex * a0[0] + ey * a0[1], ex * aL[0] + ey * aL[1]);
    return m1 > 0 && m1 * m1 + bend - L * M1 * m2 > 1e-3;
}

void roadGlobalSearchInitRE(tRoadEval *h)
{
    h->status &= ~(ROAD_RE_NO_GLOBAL | ROAD_RE_IN_GLOBAL);
    roadREClearJunc(h);
    roadREClearLink(h);
    h->curType = -1;
    h->junc.u = h->junc.v = 0.5;
    h->crgHit = 0;
    h->crgLastId[0] = -1;
    h->crgLastId[1] = -1;
}

int roadGlobalSearch(tRoadEval *h, const tRoadGeoEvalIn *in)
{
    h->nGlobalSearches++;
    if (roadRouteIsBound(h)) return roadRouteGlobalSearch(h, -1, in);
    tRoadInst *road = h->road;
    const double x = in->x, y = in->y, xy[2] = {x, y};
    // The leaf's junction and link elements with their boxes (its route elements are no
    // candidates here).
    const tRoadLookUp *leaf = roadBBListGetLeaf(road->LookUp, road->BBox, xy);
    if (!leaf || leaf->nCand == 0) return -1;
    h->status |= ROAD_RE_IN_GLOBAL;
    // Two records trade roles by index, the handle itself and a spare: the best stays where it
    // was evaluated and the next candidate goes into the other one, so a best found in the
    // handle is not copied at all. The handle as it came is kept aside: it makes the spare for a
    // new candidate and is put back when nothing is found.
    tRoadEval kept, spare;
    roadMemCpyRE(&kept, h);
    tRoadLaneTopoPos *const ltPos = h->route.ltPos;
    // As in a copy, the route state's lane-topology pointer leads into the record or nowhere.
    if (ltPos != &h->link.pos && ltPos != &h->junc.pos) h->route.ltPos = nullptr;
    tRoadEval *const rec[2] = {h, &spare};
    int cur = 0, best = -1;
    bool spareMade = false, touched = false;
    // Leaves the record that holds the best for the other one, made like the first from the
    // handle as it came (a new candidate) or from the best (the next piece of the same link).
    const auto leaveBest = [&](bool fromBest) {
        if (cur != best) return;
        cur = 1 - cur;
        if (fromBest)
            roadMemCpyRE(rec[cur], rec[best]);
        else if (!spareMade)
            roadMemCpyRE(rec[cur], &kept);
        spareMade = true;
    };
    const auto notFound = [&] {
        if (touched) roadMemCpyRE(h, &kept);
        h->route.ltPos = ltPos;
        h->status &= ~ROAD_RE_IN_GLOBAL;
        return -1;
    };
    const int start = h->startObjId;
    const tRoadObjEntry *se = start != -1 ? roadGetObjEntry(road, start) : nullptr;
    const bool restricted = start != -1 && !(se && se->Type == ROAD_OT_JUNCTIONLINK);
    int bestKind = BestNone;
    bool bestOutside = false;
    double D = 1e9;
    for (int i = 0; i < leaf->nCand; i++) {
        if (!containsXY(leaf->cand[i].box, x, y)) continue;
        const tRoadBBElem *e = leaf->cand[i].elem;
        leaveBest(false);
        tRoadEval *work = rec[cur];
        touched = touched || work == h;
        roadGlobalSearchInitRE(work);
        if (e->kind == ROAD_BB_JUNCTION) {
            tRoadJunctionRec *j = static_cast<tRoadJunctionRec *>(e->owner);
            const int kind = roadJunctionEvalKind(j);
            if (kind == ROAD_JUNC_KIND_DIRECT) continue;
            if (restricted && roadJunctionEvalObjId(j) != start && kind != ROAD_JUNC_KIND_VIRTUAL) continue;
            if (roadUpdateRHdlJunc(work, j, in, 0, 1) != 0) continue;
            const bool weak = (work->status & (ROAD_RE_NO_GLOBAL | ROAD_RE_IN_GLOBAL)) != 0;
            if (bestKind != BestNone && weak) continue;
            const double dz = std::fabs(in->z - work->pos[2]);
            if (dz < D) {
                D = dz;
                bestKind = weak ? BestWeakJunction : BestJunction;
                bestOutside = false;
                best = cur;
            }
            continue;
        }
        if (e->kind != ROAD_BB_LINK) continue;
        tRoadLinkRec *link = static_cast<tRoadLinkRec *>(e->owner);
        if (restricted && link->objId != start) continue;
        const tRoadRefLinePriv *line = link->lt ? link->lt->refLine : nullptr;
        if (!line) continue;
        roadResetLinkRE(work, link);
        work->link.pos.lt = link->lt;
        // The foot point on a candidate is no step of a tracked position: no jump guard here.
        work->status |= ROAD_RE_IN_GLOBAL;
        tRoadSegmentPriv *g = nullptr;
        int k = roadRefLineGetSegAndSupP2DIdx(line, e->s0, &g);
        for (; g && k >= 0; k = roadRefLineGetNextSupP2D(line, &g, k, 0)) {
            if (!g->curve || k >= roadSP2DCount(g->curve) - 1) continue;
            const tRoadSupportPoint2DPriv *pc = roadSP2DPoint(g->curve, k);
            if (g->sStart + pc->s0 - e->s1 > Eps) break;
            leaveBest(true);
            work = rec[cur];
            work->link.pos.seg = g, work->link.pos.idx = k;
            // A piece that cannot hold the foot point is passed without its search.
            if (roadSP2DPieceCannotHoldFoot(pc, work->linkTol, xy)) continue;
            if (linkSupP2Dxy2st(work, work->linkTol, 0.5 * pc->length, 0, 1, xy) != 0) continue;
            const tRoadLaneTopoPos &p = work->link.pos; // the foot point left the line's tangent
            work->tang[0] = p.dir[0], work->tang[1] = p.dir[1], work->tang[2] = 0;
            work->pos[0] = x, work->pos[1] = y;
            if (roadCalcLinkZ(work, link) != 0) continue;
            work->ltOwnerType = ROAD_OT_LINK;
            const bool inside = (std::fabs(p.t - p.tR) <= Eps || p.t - p.tR > Eps) &&
                                (std::fabs(p.t - p.tL) <= Eps || p.tL - p.t > Eps);
            const double dz = std::fabs(in->z - work->pos[2]);
            if (linkAccepted(bestKind, bestOutside, !inside, dz, D)) {
                D = dz;
                bestKind = BestLink;
                bestOutside = !inside;
                best = cur;
            }
        }
    }
    if (bestKind == BestNone) return notFound();
    tRoadEval &b = *rec[best];
    if (b.curType == ROAD_OT_LINK) {
        if (!b.link.link) return notFound();
        if (!b.link.pos.lt) b.link.pos.lt = b.link.link->lt;
        b.ltOwnerType = ROAD_OT_LINK;
        if (b.onJunction == ROAD_RE_AREA_NONE) roadREClearJunc(&b);
    } else if (b.curType == ROAD_OT_JUNCTION) {
        if (!b.junc.j) return notFound();
        b.junc.pos.lt = nullptr;
        b.ltOwnerType = -1;
        if (b.onJunction == ROAD_RE_AREA_NONE) roadREClearLink(&b);
    } else {
        return notFound();
    }
    if (&b != h) roadMemCpyRE(h, &b);
    h->status &= ~ROAD_RE_IN_GLOBAL;
    return 0;
}
