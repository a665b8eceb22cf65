// Road evaluation on reference lines: the incremental foot-point search of a handle on its link
// (current piece, neighbours, the jump guard), the lane test and the lateral class of a link
// position, the coarse scan for the closest piece, x/y at (s, t) from a remembered piece and the
// public query of a point on a reference line by s/t or x/y. One thread per handle; nothing here
// allocates.
#include "road/eval/RoadEval.h"

#include "road/core/Road.h"
#include "road/eval/RoadEval_Internal.h"
#include "road/network/RoadLane.h"
#include "road/network/RoadLaneTopology.h"
#include "road/network/RoadLink.h"
#include "road/geometry/RoadRefLine.h"
#include "road/geometry/RoadSegment.h"
#include "road/geometry/RoadSupportPoint2DCurve.h"

#include <algorithm>
#include <cmath>

namespace {

// Slack for comparing lengths and lateral offsets, so that rounding at a piece end or lane border
// does not decide the result.
const double Eps = 1e-9;
// This limit and the tolerance below serve linkLine's search over the whole line; the piece
// searches take theirs from the handle or the road.
const int LineIterations = 15;
const double LineTolerance = 1e-6;

// The curve's points bound its pieces, so 5 points give pieces 0 to 3. A null segment or curve
// gives 0, which makes every index test against it fail.
int nPieces(const tRoadSegmentPriv *seg)
{
    return seg && seg->curve ? roadSP2DCount(seg->curve) - 1 : 0;
}

// Does no checking: k must already have been tested against nPieces, which also covers a null
// segment or curve.
const tRoadSupportPoint2DPriv *pieceOf(const tRoadSegmentPriv *seg, int k)
{
    return roadSP2DPoint(seg->curve, k);
}

// t of a lane-topology border (ROAD_BORDER_*) at s; 0 or -1.
int borderAt(const tRoadLaneTopology *lt, double s, int border, double *t)
{
    double sl;
    const tRoadLaneSectionPriv *ls = roadLaneTopologyLSAt(lt, s, &sl);
    return ls ? roadLaneSectionGetBorderT(ls, sl, border, t, nullptr) : -1;
}

bool finite3(const double v[3])
{
    return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]);
}

} // namespace

// ---- the foot point on the handle's link ----

int linkSupP2Dxy2st(tRoadEval *h, double tol, double startS, int tryNeighbours, int checkAreas,
                    const double xy[2])
{
    // Starts from the piece the handle remembers and fails if there is none. A -1 up to and
    // including the jump guard leaves the stored position as it was; a later -1 comes after it has
    // been overwritten.
    tRoadLinkRec *link = h->link.link;
    tRoadLaneTopoPos &p = h->link.pos;
    if (!link || !link->lt || !link->lt->refLine || !p.seg || p.idx < 0 || p.idx >= nPieces(p.seg)) return -1;
    const tRoadRefLinePriv *line = link->lt->refLine;
    tRoadSegmentPriv *seg = p.seg;
    int idx = p.idx;
    const tRoadSupportPoint2DPriv *pc = pieceOf(seg, idx);
    double st[2], dir[2], kappa = 0;
    bool ok = roadSupportPoint2DXY2STFrame(pc, h->linkMaxIter, tol, h->margins, startS, xy, st, dir, &kappa) > 0;
    if (!ok && tryNeighbours) {
        // startS counts from the start of the piece. On a piece of length 10, a start at 7 tries
        // the next piece first and a start at 3 the previous one.
        const bool nextFirst = startS - 0.5 * pc->length >= -Eps;
        for (int k = 0; k < 2 && !ok; k++) {
            // Each try sets out from the remembered segment again, because the neighbour lookup
            // may move g to another one.
            tRoadSegmentPriv *g = p.seg;
            const bool next = (k == 0) == nextFirst;
            const int j = next ? roadRefLineGetNextSupP2D(line, &g, p.idx, 1) : roadRefLineGetPrevSupP2D(line, &g, p.idx, 1);
            if (j < 0 || !g || j >= nPieces(g)) continue;
            const tRoadSupportPoint2DPriv *q = pieceOf(g, j);
            // The old s in the neighbour's own coordinate, held to its ends. With old s 42,
            // segment start 30 and s0 15 the difference is -3, so the search begins at 0, the end
            // nearest the old position.
            const double u0 = std::clamp(p.s - g->sStart - q->s0, 0.0, q->length);
            if (roadSupportPoint2DXY2STFrame(q, h->linkMaxIter, tol, h->margins, u0, xy, st, dir, &kappa) > 0) {
                ok = true;
                seg = g, idx = j, pc = q;
            }
        }
    }
    if (!ok) return -1;
    const double L = line->length;
    // Keeps s on the line even if the local foot point falls slightly outside its piece.
    const double s = std::clamp(seg->sStart + pc->s0 + st[0], 0.0, L);
    // A foot point at the far end of a bent link belongs to that end, not to this position.
    const tRoadLinkNode *n = link->node;
    // The guard needs a previous position on this same link, and is skipped in global status or
    // when both end nodes share one junction.
    if (!(h->status & ROAD_RE_IN_GLOBAL) && h->link.lastId == link->objId &&
        (n[0].juncId < 0 || n[0].juncId != n[1].juncId)) {
        // p.s is still the old s here, so this test has to come before the position is written. On
        // a link of length 200, going from s 1 to 199.5 is refused, while going from 1 to 50
        // passes because 50 is not near the far end.
        const double near = 1.999999999, s0 = p.s;
        const bool jump = std::fabs(s - s0) > 10.000000001;
        if (jump && ((s0 <= near && L - s <= near) || (L - s0 <= near && s <= near))) return -1;
    }
    p.lt = link->lt;
    p.seg = seg;
    p.idx = idx;
    p.s = s;
    p.t = st[1];
    // The search ends with the line's tangent and bend at the foot point: kept for the height.
    p.frameS = s;
    p.dir[0] = dir[0], p.dir[1] = dir[1];
    p.kappa = kappa;
    // Works on the position just stored, so s, t and the piece must be in p before this call.
    if (roadUpdateRHdlLaneSection(h, &p) != 0) return -1;
    if (h->onRoad != 0 || !checkAreas) return 0;
    // Beyond the outer edges only within a junction or arm area that crosses the link.
    return linkSetOnVirJuncFlag(h, xy) == 0 ? 0 : -1;
}

// ---- lanes and the lateral class ----

int isOnLane(const tRoadLaneTopoPos *pos, int side, int i)
{
    // Relies on piece, x and t of the position belonging together; without a piece, or with an
    // index outside that side's lanes, the answer is 0.
    const tRoadLanePiece *pc = pos->piece;
    if (!pc) return 0;
    const int n = side == ROAD_SIDE_LEFT ? pc->nLeft : pc->nRight;
    if (i < 0 || i >= n) return 0;
    const tRoadLanePieceEntry &e = side == ROAD_SIDE_LEFT ? pc->left[i] : pc->right[i];
    // Centre and width are cubics in x. A left lane with centre 1.75 and width 3.5 holds 3.5 but
    // not 0, and its outer neighbour does not hold 3.5, so a shared border counts for one lane
    // only.
    const double hw = roadCubicPolyCalc(e.w, pos->x) / 2, c = roadCubicPolyCalc(e.t, pos->x), t = pos->t;
    // Each lane holds its outer border and not its inner one.
    if (side == ROAD_SIDE_LEFT) return c - hw + Eps < t && t <= c + hw + Eps;
    return c - hw - Eps <= t && t < c + hw - Eps;
}

// Returns 1 between tR and tL, 2 in the strip out to eL, 3 in the strip out to eR, and 0 beyond.
// With tL 3.5 and eL 5, t 3.5 gives 1, 4 gives 2, 5.0004 still gives 2 and 5.001 gives 0.
int isWithinLateralLaneTopo(const tRoadLaneTopoPos *pos)
{
    const double t = pos->t;
    if (pos->tR - Eps <= t && t <= pos->tL + Eps) return 1;
    if (t < pos->tR - Eps && t >= pos->eR - 5e-4) return 3;
    if (t <= pos->eL + 5e-4 && t > pos->tL + Eps) return 2;
    return 0;
}

// ---- the coarse scan ----

void check2DCurveUpToGivenS(tRoadInst *road, const tRoadLaneTopoPos *pos, const double xy[2],
                            const double margins[2], tRoadSegmentPriv *seg, int idx, double sMax,
                            double *best, double *bestS, int *inside, tRoadSegmentPriv **bestSeg,
                            int *bestIdx)
{
    // Walks forward from the given piece. The caller must set best beforehand, as it is compared
    // before it is written; bestS counts from the start of the best piece, not of the line.
    const tRoadLaneTopology *lt = pos->lt;
    const tRoadRefLinePriv *line = lt ? lt->refLine : nullptr;
    if (!line) return;
    const int maxIter = road ? road->LinkMaxIter : 10;
    const double tol = road ? road->LinkEPS : 1e-5;
    for (tRoadSegmentPriv *g = seg; g && idx >= 0;) {
        if (idx < nPieces(g)) {
            const tRoadSupportPoint2DPriv *pc = pieceOf(g, idx);
            // Only the start of a piece is held against sMax. With sMax 50, a piece from 45 to 60
            // is still searched whole and may yield s 58.
            if (g->sStart + pc->s0 - sMax > Eps) return;
            double st[2];
            // There is no earlier foot point to start from here, so the search begins mid-piece.
            if (roadSupportPoint2DXY2ST(pc, maxIter, tol, margins, 0.5 * pc->length, xy, st) > 0) {
                const double s = g->sStart + pc->s0 + st[0], t = st[1];
                double b;
                // The sign of t picks the border, with 0 going to the left one. Where no border is
                // found, the point does not count as inside.
                const bool known = borderAt(lt, s, t < 0 ? ROAD_BORDER_RIGHT : ROAD_BORDER_LEFT, &b) == 0;
                const bool in = known && (t < 0 ? t >= b - Eps : t <= b + Eps);
                if (in || *best - std::fabs(t) > Eps) {
                    *best = std::fabs(t);
                    *bestS = st[0];
                    *bestSeg = g;
                    *bestIdx = idx;
                }
                *inside = in;
            }
        } else if (g->sStart - sMax > Eps) {
            // Without a piece at idx there is no s0 to test, so the segment's own start decides
            // whether the scan is over.
            return;
        }
        idx = roadRefLineGetNextSupP2D(line, &g, idx, 0);
    }
}

// Uses the remembered piece if it holds s; otherwise looks the piece up and stores it in seg and
// idx for the next call. A failed lookup leaves both unchanged.
int calcRefLineXY(const tRoadRefLinePriv *line, tRoadSegmentPriv **seg, int *idx, const double st[2],
                  double xy[2], double tangent[2])
{
    const double s = st[0];
    tRoadSegmentPriv *g = *seg;
    int k = *idx;
    bool holds = false;
    if (g && k >= 0 && k < nPieces(g)) {
        const tRoadSupportPoint2DPriv *pc = pieceOf(g, k);
        const double a = s - g->sStart - pc->s0;
        // A piece holds its start but not its end: with length 10, an offset of 0 stays here while
        // 10 goes to the lookup.
        holds = a >= -Eps && pc->length - a > Eps;
    }
    if (!holds) {
        k = roadRefLineGetSegAndSupP2DIdx(line, s, &g);
        if (k < 0 || !g || k >= nPieces(g)) return -1;
        *seg = g, *idx = k;
    }
    const tRoadSupportPoint2DPriv *pc = pieceOf(g, k);
    roadSupportPoint2DCalc(pc, s - g->sStart - pc->s0, st[1], xy, tangent);
    return 0;
}

// ---- the public query on a reference line ----

namespace {

// Result fields by the flags, for a line position held by the handle: those of a link position,
// with the normal given (or, on a global line, from its tangent and slopes) and never on road
// on a global line.
void fillLineResult(const tRoadEval *h, const tRoadRefLinePriv *line, const double normal[3],
                    tRoadObjGeoEvalRes *res)
{
    // The general fill comes first because the normal and onRoad set below must replace what it
    // wrote.
    roadREFillObjResult(h, res);
    if (h->evalFlags & ROAD_EVAL_NORMAL) {
        if (normal) {
            for (int i = 0; i < 3; i++) res->nuv[i] = normal[i];
        } else if (line->kind == ROAD_RL_GLOBAL) {
            // Tangent and slopes are read from the handle, so the caller must have stored them
            // before this point.
            const double suv[2] = {h->tang[0], h->tang[1]}, g[2] = {h->dzds, h->dzdt};
            roadSUVDZDST2NUV(suv, g, res->nuv);
        }
    }
    res->onRoad = line->kind == ROAD_RL_GLOBAL ? 0 : roadOnRoad(h);
}

int lineNotFound(const char *msg, const tRoadObjGeoEvalIn *in, int lineId)
{
    roadREReport(msg, "xy (%f %f) not found on refline %d", in->x, in->y, lineId);
    return ROAD_ERR_NOT_FOUND;
}

int linkLineNotFound(const char *msg, const tRoadObjGeoEvalIn *in, const tRoadEval *h, int linkIdx)
{
    roadREReport(msg, "st %.2f %.2f (xy %f %f) not found on link %d", in->s, in->t, h->pos[0], h->pos[1], linkIdx);
    return ROAD_ERR_NOT_FOUND;
}

int globalLine(tRoadEval *h, const char *msg, const tRoadObjGeoEvalIn *in, const tRoadRefLinePriv *line,
               int lineId, tRoadObjGeoEvalRes *res)
{
    roadREClearJunc(h);
    roadREClearLink(h);
    double st[2] = {in->s, in->t};
    const double xyIn[2] = {in->x, in->y};
    // In x/y mode the search overwrites st; the position below is then computed from st in both
    // modes.
    if (!in->stMode && roadRefLineGetST_Mode0(h->road, lineId, xyIn, st, 0) != 0) return lineNotFound(msg, in, lineId);
    double xy[2], d[2], z, dzds;
    if (roadRefLineST2XY(h->road, line, st, xy, d, 0) != 0 || roadRefLineCalcZ(h->road, line, st, &z, &dzds, nullptr) != 0)
        return lineNotFound(msg, in, lineId);
    h->pos[0] = xy[0], h->pos[1] = xy[1], h->pos[2] = z;
    h->tang[0] = d[0], h->tang[1] = d[1], h->tang[2] = 0;
    // The line gives a slope along itself only, so the surface across it is taken as level.
    h->dzds = dzds, h->dzdt = 0;
    // Tested before res is cleared, so a failed query leaves the caller's result untouched.
    if (!finite3(h->pos)) return ROAD_ERR_NOT_FINITE;
    *res = tRoadObjGeoEvalRes{};
    fillLineResult(h, line, nullptr, res);
    res->s = st[0], res->t = st[1];
    return 0;
}

int linkLine(tRoadEval *h, const char *msg, const tRoadObjGeoEvalIn *in, const tRoadRefLinePriv *line,
             tRoadObjGeoEvalRes *res)
{
    tRoadLinkRec *link = roadLinkOf(h->road, line->ownerId[0]);
    roadREClearJunc(h);
    if (!link || !link->lt) return -1;
    roadResetLinkRE(h, link);
    tRoadLaneTopoPos &p = h->link.pos;
    if (in->stMode) {
        p.lt = link->lt;
        p.s = in->s, p.t = in->t;
        const double st[2] = {in->s, in->t};
        double xy[2], d[2];
        // The lane section is settled first, then calcRefLineXY tries p.seg and p.idx and replaces
        // them if they do not hold s.
        if (roadUpdateRHdlLaneSection(h, &p) != 0 || calcRefLineXY(line, &p.seg, &p.idx, st, xy, d) != 0)
            return linkLineNotFound(msg, in, h, link->linkIdx);
        h->pos[0] = xy[0], h->pos[1] = xy[1], h->pos[2] = 0;
        h->tang[0] = d[0], h->tang[1] = d[1], h->tang[2] = 0;
        if (roadCalcLinkZ(h, link) != 0) return linkLineNotFound(msg, in, h, link->linkIdx);
        if (!finite3(h->pos)) return ROAD_ERR_NOT_FINITE;
        *res = tRoadObjGeoEvalRes{};
        fillLineResult(h, line, nullptr, res);
        return 0; // s and t stay 0 in this mode
    }
    const double xy[2] = {in->x, in->y};
    double st[2];
    tRoadSegmentPriv *g = nullptr;
    int k = -1;
    if (roadRefLineXY2ST(h->road, line, xy, st, -1, LineIterations, LineTolerance, nullptr, nullptr, nullptr, &g, &k) != 0)
        return lineNotFound(msg, in, line->id);
    p.lt = link->lt;
    // Seeds the handle with the piece found by the whole-line search, so that the evaluation below
    // has a position on this link to start from.
    p.s = st[0], p.t = st[1], p.seg = g, p.idx = k;
    const tRoadGeoEvalIn q{in->x, in->y, in->z, 0, 0};
    tRoadGeoEvalRes geo;
    if (RoadGeoEval(h, nullptr, &q, &geo) != 0) return lineNotFound(msg, in, line->id);
    double d[2];
    // Takes s from the handle rather than from st, since the evaluation may have refined it; the
    // result's s and t below come from there too.
    roadRefLineGetSUV(h->road, line, h->link.pos.s, d);
    h->tang[0] = d[0], h->tang[1] = d[1];
    *res = tRoadObjGeoEvalRes{};
    fillLineResult(h, line, geo.nuv, res);
    res->s = h->link.pos.s, res->t = h->link.pos.t;
    return 0;
}

} // namespace

int RoadRefLineGeoEval(tRoadEvalHdl h, const char *msg, const tRoadObjGeoEvalIn *in, tRoadObjGeoEvalRes *res)
{
    if (!h) return ROAD_ERR_NO_HANDLE;
    if (!h->road) return ROAD_ERR_ROAD;
    if (!h->road->Valid) return ROAD_ERR_NOT_VALID;
    if (!in || !res) return ROAD_ERR_ARGUMENT;
    // Runs before any remembered position is used, as a changed road may have made it stale.
    roadREForgetIfChanged(h);
    tRoadInst *road = h->road;
    const int id = in->objId;
    // The id is checked against the table's capacity before the lookup; an entry that exists but
    // is not a reference line is turned away by the next lookup.
    const tRoadObjEntry *e = id >= 0 && id < road->Obj.Cap ? roadGetObjEntry(road, id) : nullptr;
    if (!e) return ROAD_ERR_REFLINE_OBJ;
    const tRoadRefLinePriv *line = roadRefLineGet(road, id);
    if (!line) return ROAD_ERR_REFLINE_OBJ;
    roadResetRE(h);
    // Counts queries that go on to fail as well, but not those rejected by the checks above.
    h->nQueries++;
    h->onRoad = 0;
    switch (line->kind) {
    case ROAD_RL_GLOBAL: return globalLine(h, msg, in, line, id, res);
    case ROAD_RL_LINK: return linkLine(h, msg, in, line, res);
    case ROAD_RL_JUNCTION: return roadJunctionLineGeoEval(h, msg, in, line, res);
    // Path lines use this same handle for the surface under the curve, so its state afterwards is
    // that of the surface query.
    case ROAD_RL_PATH: return refLinePathGeoEval(h, msg, in, res, line);
    default: return lineNotFound(msg, in, id);
    }
}
