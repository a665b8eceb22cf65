// Road evaluation on links: a handle's update on its link by x/y or by s/t, the lane-section
// look-up that gives the lane borders and the on-road class, the height model of a link
// (elevation, cross slope and crown about the node offsets) with its gradients and curvatures,
// the conversions between normals and gradients and the public query of a point of a link or
// junction link. One thread per handle; nothing here allocates.
#include "road/eval/RoadEval.h"

#include "road/core/Road.h"
#include "road/eval/RoadEval_Internal.h"
#include "road/eval/RoadOpenCRGEval.h"
#include "road/network/RoadLane.h"
#include "road/network/RoadLaneTopology.h"
#include "road/network/RoadLink.h"
#include "road/eval/RoadLookUp.h"
#include "road/network/RoadNode1D.h"
#include "road/geometry/RoadRefLine.h"
#include "road/geometry/RoadSegment.h"
#include "road/geometry/RoadSupportPoint2DCurve.h"

#include <algorithm>
#include <cmath>

namespace {

const double Eps = 1e-9;
const double CoarseScanLength = 75; // links shorter than this are scanned whole [m]
const double MoveHint = 5;           // moves up to this lead the foot-point search's start [m]

int nPieces(const tRoadSegmentPriv *seg)
{
    return seg && seg->curve ? roadSP2DCount(seg->curve) - 1 : 0;
}

double factor(double len)
{
    return len > Eps ? 1.0 / len : len;
}

// The piece of a lane section at section-relative s: the cached one when it still holds s.
const tRoadLanePiece *pieceIn(const tRoadLaneSectionPriv *ls, const tRoadLanePiece *cached, double sl, double *x)
{
    if (cached && sl - cached->s >= -Eps && cached->sEnd - sl > Eps) {
        *x = sl - cached->s;
        return cached;
    }
    return roadLaneSectionGetLaneSub(ls, sl, x);
}

// The section of a lane topology at s: the cached one when it still holds s.
const tRoadLaneSectionPriv *sectionAt(const tRoadLaneTopology *lt, const tRoadLaneSectionPriv *cached, double s,
                                      double *sl)
{
    if (cached && s - cached->s >= -Eps && (cached->next ? cached->next->s - s > Eps : s - (cached->s + cached->length) <= Eps)) {
        *sl = s - cached->s;
        return cached;
    }
    return roadLaneTopologyLSAt(lt, s, sl);
}

// The piece of a height profile that holds s: the cached one when it still does (as the list
// look-up would find it), else the list look-up from the cached index; -1 none.
int profilePiece(const tRoadNodeList &l, double s, int hint)
{
    if (hint >= 0 && hint < l.nElem - 1) {
        const tRoadListElem *e = l.Elem[hint];
        const bool holds = e->s - s <= Eps && e->sEnd - s > Eps;
        if (holds && (hint == 0 || std::fabs(s - l.Elem[0]->s) > Eps)) return hint;
    }
    return roadListGetIdDepr(&l, s, hint, nullptr);
}

// A link-piece element of the grid leaf under xy that belongs to link: the scan range.
bool coarseByGrid(tRoadEval *h, const tRoadLinkRec *link, const double xy[2], double *best, double *bestS, int *inside,
                  tRoadSegmentPriv **bestSeg, int *bestIdx)
{
    tRoadBBElem *const *list = roadFindBBElemList(h->road, xy);
    const tRoadRefLinePriv *line = link->lt->refLine;
    for (; list && *list; list++) {
        const tRoadBBElem *e = *list;
        if (e->kind != ROAD_BB_LINK || e->owner != link) continue;
        tRoadSegmentPriv *g = nullptr;
        const int k = roadRefLineGetSegAndSupP2DIdx(line, e->s0, &g);
        if (k < 0 || !g) continue;
        check2DCurveUpToGivenS(h->road, &h->link.pos, xy, h->margins, g, k, e->s1, best, bestS, inside, bestSeg, bestIdx);
    }
    return *bestSeg != nullptr;
}

// roadRefScale at the position; 1 without a placed curve piece.
double refScaleAt(const tRoadLaneTopoPos &p)
{
    if (p.t == 0) return 1;
    double kappa = p.kappa;
    if (p.frameS != p.s) { // not placed by a foot point at this s
        if (!p.seg || p.idx < 0 || p.idx >= nPieces(p.seg)) return 1;
        const tRoadSupportPoint2DPriv *pc = roadSP2DPoint(p.seg->curve, p.idx);
        roadSupportPoint2DGetCurvature(pc, p.s - p.seg->sStart - pc->s0, &kappa);
    }
    return roadRefScale(kappa, p.t);
}

// A stretch ends this far inside the ends of every piece it spans, so that inside it each
// look-up's tolerance rules (1e-9 m about the piece ends) give the same piece [m].
const double StretchMargin = 1e-7;

// The lane part of the handle's stretch after the look-up at s gave the section ls and its
// piece pc: the s inside both, away from the line's ends (which have rules of their own).
void keepLaneStretch(tRoadEval *h, const tRoadLaneTopology *lt, const tRoadLaneSectionPriv *ls,
                     const tRoadLanePiece *pc, double L, double s)
{
    auto &st = h->stretch;
    const double end = ls->next ? ls->next->s : ls->s + ls->length;
    const double lo = std::max({0.0, ls->s, ls->s + pc->s}) + StretchMargin;
    const double hi = std::min({L, end, ls->s + pc->sEnd}) - StretchMargin;
    st.lt = lo <= s && s < hi ? lt : nullptr;
    st.laneS[0] = lo, st.laneS[1] = hi;
    st.ls = ls, st.piece = pc;
}

// The height part of the handle's stretch at s of link: each evaluated profile's piece by the
// look-up from the handle's index, the crown offset's side, and the s inside all of them; 0, or
// -1 when a profile holds no piece at s (the stretch then stays empty).
int findHeightPieces(tRoadEval *h, const tRoadLinkRec *link, double s)
{
    auto &st = h->stretch;
    st.link = nullptr;
    const double L = roadLinkGetLength(link);
    const tRoadLinkNode &n0 = link->node[0], &n1 = link->node[1];
    double lo = StretchMargin, hi = L - StretchMargin;
    // The crown offset of the start node reaches to its length, the end node's from L less its.
    const double c0 = n0.tOffLength, c1 = L - n1.tOffLength;
    if (s < c0) {
        st.crown = 1;
        hi = std::min(hi, c0 - StretchMargin);
    } else if (s - c1 > Eps) {
        st.crown = 2;
        lo = std::max({lo, c0 + StretchMargin, c1 + StretchMargin});
    } else {
        st.crown = 0;
        lo = std::max(lo, c0 + StretchMargin);
        hi = std::min(hi, c1 - StretchMargin);
    }
    for (int k = 0; k < 3; k++) {
        const tRoadNodeList &l = link->zp[k].evaluated;
        st.node[k] = nullptr;
        if (l.nElem == 0 || (h->bumpMask & (ROAD_BUMP_NO_ELEVATION << k))) continue;
        const int i = profilePiece(l, s, h->link.prof[k]);
        if (i < 0) return -1;
        h->link.prof[k] = i;
        const tRoadNode1DPriv *n = roadNode1DAt(&l, i);
        const tRoadListElem *e = l.Elem[i];
        st.node[k] = n, st.prof[k] = i;
        lo = std::max(lo, e->s + StretchMargin);
        hi = std::min(hi, e->sEnd - StretchMargin);
    }
    st.zS[0] = lo, st.zS[1] = hi;
    st.length = L;
    if (lo <= s && s < hi) st.link = link;
    return 0;
}

} // namespace

// ---- normals and gradients ----

void roadCalcNUV(const tRoadEval *h, double n[3])
{
    const double g[2] = {h->dzdx, h->dzdy};
    roadDZDXY2NUV(g, n);
}

void roadSUVNUV2DZDST(const double suv[2], const double n[3], double dzdst[2])
{
    double u[2] = {suv[0], suv[1]}, g[2];
    roadNormalize2(u);
    roadNUV2DZDXY(n, g);
    dzdst[0] = u[0] * g[0] + u[1] * g[1];
    dzdst[1] = u[0] * g[1] - u[1] * g[0];
}

// ---- lane sections ----

int roadUpdateRHdlLaneSection(tRoadEval *h, tRoadLaneTopoPos *p)
{
    const tRoadLaneTopology *lt = p->lt;
    if (!lt || !lt->refLine) return -1;
    const double L = lt->refLine->length, s = p->s;
    const tRoadLaneSectionPriv *ls = nullptr;
    const tRoadLanePiece *pc = nullptr;
    double sl = 0, x = 0;
    const bool onLink = p == &h->link.pos;
    auto &st = h->stretch;
    if (onLink && st.lt == lt && s >= st.laneS[0] && s < st.laneS[1]) {
        ls = st.ls, pc = st.piece;
        sl = s - ls->s;
        x = sl - pc->s;
        p->lookup = x;
    } else if (std::fabs(s) <= Eps && lt->first && lt->first->pieces.nElem > 0) {
        ls = lt->first;
        pc = reinterpret_cast<const tRoadLanePiece *>(ls->pieces.Elem[0]);
        sl = 0;
        p->lookup = 0;
    } else if (std::fabs(L - s) <= Eps && lt->last && lt->last->pieces.nElem > 0) {
        ls = lt->last;
        pc = reinterpret_cast<const tRoadLanePiece *>(ls->pieces.Elem[ls->pieces.nElem - 1]);
        sl = s - ls->s;
        p->lookup = 0;
    } else {
        ls = sectionAt(lt, p->ls, s, &sl);
        pc = ls ? pieceIn(ls, ls == p->ls ? p->piece : nullptr, sl, &x) : nullptr;
        if (!pc) return -1;
        p->lookup = x;
        if (onLink) keepLaneStretch(h, lt, ls, pc, L, s);
    }
    p->ls = ls;
    p->piece = pc;
    p->sLS = sl;
    p->x = x;
    p->tL = roadCubicPolyCalc(pc->border[ROAD_BORDER_LEFT], x);
    p->tR = roadCubicPolyCalc(pc->border[ROAD_BORDER_RIGHT], x);
    p->eL = roadCubicPolyCalc(pc->border[ROAD_BORDER_LEFT_RS], x);
    p->eR = roadCubicPolyCalc(pc->border[ROAD_BORDER_RIGHT_RS], x);
    p->latOff = roadCubicPolyCalc(pc->border[ROAD_BORDER_CENTER], x);
    h->onRoad = isWithinLateralLaneTopo(p);
    return 0;
}

// ---- a handle on its link ----

int updateLinkSTAndLaneTopoXY(tRoadEval *h, const double xy[2], int checkAreas)
{
    tRoadLinkRec *link = h->link.link;
    tRoadLaneTopoPos &p = h->link.pos;
    const tRoadRefLinePriv *line = link->lt ? link->lt->refLine : nullptr;
    if (!line) return -1;
    const tRoadLaneTopoPos saved = p;
    const int savedArea = h->areaObjId, savedOnJunc = h->onJunction;
    auto putBack = [&] {
        p = saved;
        h->areaObjId = savedArea;
        h->onJunction = savedOnJunc;
        return -1;
    };
    bool found = false;
    if (p.seg && p.idx >= 0 && p.idx < nPieces(p.seg)) {
        const tRoadSupportPoint2DPriv *pc = roadSP2DPoint(p.seg->curve, p.idx);
        double u0 = p.s - p.seg->sStart - pc->s0;
        // From a foot point of the last query the search starts where the point's move along
        // the line's tangent leads (a metre at t is 1 / (1 - kappa t) metres of s): for the
        // small steps of a tracked point that start already holds the foot point.
        const double mx = xy[0] - h->pos[0], my = xy[1] - h->pos[1], a = 1 - p.kappa * p.t;
        if (p.frameS == p.s && a > Eps && std::fabs(mx) + std::fabs(my) < MoveHint)
            u0 += (mx * p.dir[0] + my * p.dir[1]) / a;
        found = linkSupP2Dxy2st(h, h->linkTol, u0, 1, checkAreas, xy) == 0;
        if (!found) putBack();
    }
    if (!found) {
        double best = 1e9, bestS = 0;
        int inside = 0, bestIdx = -1;
        tRoadSegmentPriv *bestSeg = nullptr;
        if (p.lt != link->lt) p.lt = link->lt;
        if (line->length < CoarseScanLength) {
            tRoadSegmentPriv *g = nullptr;
            const int k = roadRefLineGetSegAndSupP2DIdx(line, 0, &g);
            if (k >= 0 && g)
                check2DCurveUpToGivenS(h->road, &p, xy, h->margins, g, k, line->length, &best, &bestS, &inside,
                                       &bestSeg, &bestIdx);
        } else {
            const tRoadInst *road = h->road;
            const double *b = road->BBox;
            if (xy[0] >= b[0] && xy[0] <= b[3] && xy[1] >= b[1] && xy[1] <= b[4])
                coarseByGrid(h, link, xy, &best, &bestS, &inside, &bestSeg, &bestIdx);
        }
        if (!bestSeg) return putBack();
        p.seg = bestSeg, p.idx = bestIdx;
        if (linkSupP2Dxy2st(h, h->linkTol, bestS, 1, checkAreas, xy) != 0) return putBack();
    }
    p.s = std::clamp(p.s, link->node[0].s, link->node[1].s);
    double d[2] = {p.dir[0], p.dir[1]};
    if (p.frameS != p.s) {
        const tRoadSupportPoint2DPriv *pc = roadSP2DPoint(p.seg->curve, p.idx);
        roadSupportPoint2DGetSUV(pc, p.s - p.seg->sStart - pc->s0, d);
    }
    h->tang[0] = d[0], h->tang[1] = d[1], h->tang[2] = 0;
    h->pos[0] = xy[0], h->pos[1] = xy[1];
    return 0;
}

int updateLinkSTAndLaneTopoST(tRoadEval *h, const double st[2], int mode)
{
    tRoadLinkRec *link = h->link.link;
    tRoadLaneTopoPos &p = h->link.pos;
    const tRoadRefLinePriv *line = link->lt ? link->lt->refLine : nullptr;
    if (!line) return -1;
    tRoadSegmentPriv *g = nullptr;
    const int k = roadRefLineGetSegAndSupP2DIdx(line, st[0], &g);
    if (k < 0 || !g || k >= nPieces(g)) return -1;
    h->link.forward = k >= p.idx;
    p.lt = link->lt;
    p.s = st[0], p.t = st[1];
    p.seg = g, p.idx = k;
    if (roadUpdateRHdlLaneSection(h, &p) != 0) return -1;
    const tRoadSupportPoint2DPriv *pc = roadSP2DPoint(g->curve, k);
    double xy[2], d[2];
    roadSupportPoint2DCalc(pc, st[0] - g->sStart - pc->s0, st[1], xy, d);
    if (h->onRoad == 0) {
        linkSetOnVirJuncFlag(h, xy);
        if (!(mode & 4) && h->onJunction == ROAD_RE_AREA_NONE) return -1;
    }
    h->pos[0] = xy[0], h->pos[1] = xy[1], h->pos[2] = 0;
    h->tang[0] = d[0], h->tang[1] = d[1], h->tang[2] = 0;
    return 0;
}

int roadUpdateRHdlLink(tRoadEval *h, const tRoadGeoEvalIn *in, int mode, int checkAreas)
{
    tRoadLinkRec *link = h->link.link;
    if (!link) return -1;
    if (mode & 1) {
        const double st[2] = {in->x, in->y}; // s/t mode: (s, t) in the first two members
        if (updateLinkSTAndLaneTopoST(h, st, mode) != 0) return -1;
    } else {
        const double xy[2] = {in->x, in->y};
        if (updateLinkSTAndLaneTopoXY(h, xy, checkAreas) != 0) return -1;
    }
    if (checkAreas && h->onJunction != ROAD_RE_AREA_NONE && h->areaObjId != -1) {
        const int rc = roadLinkAreaContinue(h, in, mode);
        if (rc <= 0) return rc;
    }
    if (h->junc.j) {
        const int j0 = link->node[0].juncId;
        h->link.forward = j0 >= 0 && j0 == roadJunctionEvalObjId(h->junc.j);
        if (!roadJunctionEvalIsVirtualOn(h->junc.j, link)) roadREClearJunc(h);
    }
    return roadCalcLinkZ(h, link);
}

// ---- heights ----

int roadCalcLinkZ(tRoadEval *h, const tRoadLinkRec *link)
{
    const tRoadLaneTopoPos &p = h->link.pos;
    const double s = p.s, t = p.t, tL = p.tL, tR = p.tR;
    const double lo = std::min(tL, tR), hi = std::max(tL, tR);
    const double D = h->onRoad == 2 ? tL : std::clamp(t, lo, hi);
    const bool inside = t - tR > Eps && tL - t > Eps;
    // The pieces of the last query's stretch while s stays in it, else the look-ups.
    const auto &st = h->stretch;
    if (!(st.link == link && s >= st.zS[0] && s < st.zS[1])) {
        if (findHeightPieces(h, link, s) != 0) return -1;
    } else {
        for (int k = 0; k < 3; k++)
            if (st.node[k]) h->link.prof[k] = st.prof[k];
    }
    const tRoadLinkNode &n0 = link->node[0], &n1 = link->node[1];
    double c = 0;
    if (st.crown == 1)
        c = roadCubicPolyCalc(n0.tOff, s);
    else if (st.crown == 2)
        c = roadCubicPolyCalc(n1.tOff, st.length - s);
    const double w = D - c;

    const bool grad = h->wantGrad || (h->evalFlags & ROAD_EVAL_CURVZ);
    const bool curv = (h->evalFlags & ROAD_EVAL_CURVZ) != 0;
    double v[3] = {n0.z, 0, 0}, d1[3] = {0, 0, 0}, d2[3] = {0, 0, 0};
    for (int k = 0; k < 3; k++) {
        const tRoadNode1DPriv *n = st.node[k];
        if (!n) continue;
        const double d = s - n->s;
        v[k] = roadCubicPolyCalc(n->p, d);
        if (grad) d1[k] = roadCubicPolyDeriv(n->p, d);
        if (curv) d2[k] = roadCubicPolyDeriv2(n->p, d);
    }
    // An OpenCRG file's centre line may stand for the link's elevation where it lies.
    if (link->nCRG > 0) {
        double e[3];
        if (roadOpenCRGLinkElevation(link, s, e)) v[0] = e[0], d1[0] = e[1], d2[0] = e[2];
    }
    const double f = v[0], g = v[1], l = v[2];
    h->pos[2] = f + D * g + (w * w - c * c) * l;
    // The profiles run along reference s; on a curved line a metre of reference s is
    // (1 - kappa t) metres at the offset t, so the slope along the road there is steeper by the
    // factor and its rate of change by the factor squared.
    const double q = grad ? refScaleAt(p) : 1;
    if (grad) {
        h->dzdt = inside ? 2 * w * l + g : 0;
        h->dzds = (d1[0] + D * d1[1] + w * w * d1[2]) * q;
        h->dzdx = h->dzds * h->tang[0] - h->dzdt * h->tang[1];
        h->dzdy = h->dzds * h->tang[1] + h->dzdt * h->tang[0];
    }
    if (curv) {
        h->curvS = (d2[0] + D * d2[1] + w * w * d2[2]) * q * q / std::pow(1 + h->dzds * h->dzds, 1.5);
        h->curvT = inside ? 2 * l / std::pow(1 + h->dzdt * h->dzdt, 1.5) : 0;
    }
    h->friction = link->friction;
    h->crgHit = 0;
    h->curType = ROAD_OT_LINK;
    // OpenCRG surfaces: only links that carry one pay for the look-up; a patch of the link
    // that does not add on to them takes their place in its area.
    if (link->nCRG > 0 && !roadOpenCRGBumpHidesSurface(h)) h->crgHit = roadCalcLinkOpenCRG(h);
    roadCalcBumps(h);
    return 0;
}

// ---- a junction link by x/y ----

int roadJunctionLinkXYEval(tRoadEval *h, const tRoadGeoEvalIn *in)
{
    tRoadJunctionRec *j = h->junc.j;
    const tRoadLaneTopology *lt = h->junc.pos.lt;
    if (!j || !lt || !lt->refLine) return -1;
    const tRoadLaneTopoPos held = h->junc.pos;
    // Height, gradients and friction from the junction's surface; the position across it from
    // the junction link's line, searched from where the handle stood on it.
    const int rc = roadUpdateRHdlJunc(h, j, in, 0, h->junc.patch == nullptr);
    if (rc != 0) return rc;
    h->junc.j = j;
    tRoadLaneTopoPos &p = h->junc.pos;
    if (p.lt != lt) p = held;
    const double xy[2] = {in->x, in->y};
    const double start = p.s;
    double st[2];
    tRoadSegmentPriv *seg = nullptr;
    int idx = -1;
    if (roadRefLineXY2ST(h->road, lt->refLine, xy, st, -1, h->linkMaxIter, h->linkTol, p.seg ? &start : nullptr, nullptr,
                         nullptr, &seg, &idx) != 0 ||
        !seg || idx < 0 || idx >= nPieces(seg))
        return ROAD_ERR_NOT_FOUND;
    p.s = st[0], p.t = st[1];
    p.seg = seg, p.idx = idx;
    const tRoadSupportPoint2DPriv *pc = roadSP2DPoint(seg->curve, idx);
    double d[2];
    roadSupportPoint2DGetSUV(pc, p.s - seg->sStart - pc->s0, d);
    h->tang[0] = d[0], h->tang[1] = d[1], h->tang[2] = 0;
    // The slopes along and across the junction link's line at the point.
    h->dzds = h->dzdx * d[0] + h->dzdy * d[1];
    h->dzdt = -h->dzdx * d[1] + h->dzdy * d[0];
    const int onRoad = h->onRoad;
    if (roadUpdateRHdlLaneSection(h, &p) != 0) return ROAD_ERR_NOT_FOUND;
    h->onRoad = onRoad; // the junction's own code: its surface answers
    h->ltOwnerType = ROAD_OT_JUNCTIONLINK;
    return 0;
}

// ---- the public query on a link or junction link ----

namespace {

int linkNotFound(const char *msg, const tRoadObjGeoEvalIn *in, const tRoadEval *h, int rc)
{
    roadREReport(msg, "st %.2f %.2f (xy %f %f) not found on object %d", in->s, in->t, h->pos[0], h->pos[1],
                 in->objId);
    return rc;
}


bool finite3(const double v[3])
{
    return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]);
}

// The link query on the handle's link or junction link (steps 3 to 5).
int linkQuery(tRoadEval *h, const char *msg, const tRoadObjGeoEvalIn *in, int type, tRoadObjGeoEvalRes *res)
{
    h->onRoad = 0;
    if (in->stMode) {
        tRoadLaneTopoPos *p = type == ROAD_OT_LINK ? &h->link.pos : &h->junc.pos;
        if (h->ltOwnerType != type || !p->lt) return -1;
        p->s = in->s, p->t = in->t;
        const double st[2] = {in->s, in->t};
        double xy[2], d[2];
        if (roadUpdateRHdlLaneSection(h, p) != 0 || calcRefLineXY(p->lt->refLine, &p->seg, &p->idx, st, xy, d) != 0)
            return linkNotFound(msg, in, h, ROAD_ERR_NOT_FOUND);
        h->pos[0] = xy[0], h->pos[1] = xy[1];
        h->tang[0] = d[0], h->tang[1] = d[1], h->tang[2] = 0;
        if (type == ROAD_OT_LINK) {
            if (roadCalcLinkZ(h, h->link.link) != 0 && roadLinkSTAreaFallback(h) != 0)
                return linkNotFound(msg, in, h, ROAD_ERR_NOT_FOUND);
        } else {
            const int rc = roadJunctionLinkSTEval(h);
            if (rc < 0) return linkNotFound(msg, in, h, rc);
            if (rc > 0) return linkNotFound(msg, in, h, ROAD_ERR_NOT_FOUND);
            h->ltOwnerType = ROAD_OT_JUNCTIONLINK;
        }
        if (!finite3(h->pos)) return linkNotFound(msg, in, h, ROAD_ERR_NOT_FINITE);
        roadREFillObjResult(h, res);
        res->s = in->s, res->t = in->t;
        return 0;
    }
    roadREStepTolerance(h, in->x, in->y);
    const tRoadGeoEvalIn q{in->x, in->y, in->z, 0, 0};
    int rc;
    if (type == ROAD_OT_LINK)
        rc = roadUpdateRHdlLink(h, &q, 0, 1);
    else
        rc = roadJunctionLinkXYEval(h, &q);
    if (rc != 0) return linkNotFound(msg, in, h, rc);
    // A junction link's query answers on the junction link's own line, also where a Virtual
    // junction's update left the handle on the through link under it.
    const tRoadLaneTopoPos *p = nullptr;
    if (type == ROAD_OT_JUNCTIONLINK)
        p = h->junc.j && h->junc.pos.lt ? &h->junc.pos : nullptr;
    else if (h->curType == ROAD_OT_LINK && h->link.link)
        p = &h->link.pos;
    else if (h->curType == ROAD_OT_JUNCTION && h->junc.j && h->junc.pos.lt)
        p = &h->junc.pos;
    if (!p) {
        roadREReport(msg, "xy (%f %f) something went wrong while evaluating object %d", in->x, in->y, in->objId);
        return ROAD_ERR_NOT_FOUND;
    }
    if (!finite3(h->pos)) return linkNotFound(msg, in, h, ROAD_ERR_NOT_FINITE);
    roadREFillObjResult(h, res);
    res->s = p->s, res->t = p->t;
    return 0;
}

} // namespace

// The surface fields by the flags at the handle's position, written where they stand in res;
// the slopes go to dzds and dzdt by their flags. The other fields are left as they are.
template <class Res>
void roadREPutSurface(const tRoadEval *h, Res *res, double *dzds, double *dzdt)
{
    const int f = h->evalFlags;
    for (int i = 0; i < 3; i++) res->xyz[i] = h->pos[i];
    if (f & ROAD_EVAL_NORMAL) roadCalcNUV(h, res->nuv);
    auto unit3 = [](double v[3]) {
        const double l = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
        const double k = factor(l);
        v[0] *= k, v[1] *= k, v[2] *= k;
    };
    if (f & (ROAD_EVAL_TANGENT | ROAD_EVAL_LATERAL)) {
        res->suv[0] = h->tang[0], res->suv[1] = h->tang[1], res->suv[2] = h->dzds;
        unit3(res->suv);
    }
    if (f & ROAD_EVAL_LATERAL) {
        res->tuv[0] = -h->tang[1], res->tuv[1] = h->tang[0], res->tuv[2] = h->dzdt;
        unit3(res->tuv);
    }
    if (f & ROAD_EVAL_DZDS) *dzds = h->dzds;
    if (f & ROAD_EVAL_DZDT) *dzdt = h->dzdt;
    const tRoadLaneTopoPos *p = h->ltOwnerType == ROAD_OT_LINK         ? &h->link.pos
                                : h->ltOwnerType == ROAD_OT_JUNCTIONLINK ? &h->junc.pos
                                                                         : nullptr;
    if ((f & ROAD_EVAL_WIDTH) && p && p->lt) {
        res->Width[0] = std::fabs(p->tL - p->latOff);
        res->Width[1] = std::fabs(p->tR - p->latOff);
    }
    if ((f & ROAD_EVAL_CURVXY) && p && p->seg && p->idx >= 0 && p->idx < nPieces(p->seg)) {
        const tRoadSupportPoint2DPriv *pc = roadSP2DPoint(p->seg->curve, p->idx);
        roadSupportPoint2DGetCurvature(pc, p->s - p->seg->sStart - pc->s0, &res->CurveXY);
    }
    res->onRoad = h->onRoad;
}

template void roadREPutSurface(const tRoadEval *, tRoadRouteEvalRes *, double *, double *);
template void roadREPutSurface(const tRoadEval *, tRoadRouteEvalExtRes *, double *, double *);
template void roadREPutSurface(const tRoadEval *, tRoadPathGeoEvalRes *, double *, double *);

// Result fields by the flags at the handle's position.
void roadREFillObjResult(const tRoadEval *h, tRoadObjGeoEvalRes *res)
{
    *res = tRoadObjGeoEvalRes{};
    roadREPutSurface(h, res, &res->dzds, &res->dzdt);
}

int RoadLinkGeoEval(tRoadEvalHdl h, const char *msg, const tRoadObjGeoEvalIn *in, tRoadObjGeoEvalRes *res)
{
    if (!h || !h->road) return ROAD_ERR_ROAD;
    tRoadInst *road = h->road;
    if (!road->Valid) return ROAD_ERR_NOT_VALID;
    if (!in || !res) return ROAD_ERR_ARGUMENT;
    roadREForgetIfChanged(h);
    roadResetRE(h);
    const int id = in->objId;
    const tRoadObjEntry *e = id >= 0 && id < road->Obj.Cap ? roadGetObjEntry(road, id) : nullptr;
    if (!e) return ROAD_ERR_LINK_OBJ;
    h->nQueries++;
    const int savedStart = h->startObjId;
    if (id != h->startObjId) {
        h->startObjId = id;
        if (e->Type == ROAD_OT_JUNCTIONLINK) {
            roadREClearLink(h);
            if (roadResetJuncRELink(h, id) != 0) {
                roadREClearJunc(h);
                h->startObjId = savedStart;
                return ROAD_ERR_LINK_OBJ;
            }
        } else if (e->Type == ROAD_OT_LINK) {
            roadREClearJunc(h);
            roadResetLinkRE(h, static_cast<tRoadLinkRec *>(e->Record));
        } else {
            roadREClearJunc(h);
            roadREClearLink(h);
            h->startObjId = savedStart;
            return ROAD_ERR_LINK_OBJ;
        }
    }
    const int rc = linkQuery(h, msg, in, e->Type == ROAD_OT_LINK ? ROAD_OT_LINK : ROAD_OT_JUNCTIONLINK, res);
    h->startObjId = savedStart;
    return rc;
}
