// Road evaluation along routes and paths: binding a route to a handle and the position along it,
// and the position along one path (a single piece of the same walk). A route
// of the network is walked piece by piece of its driving path: route s maps to the reference s
// of the link that carries the piece's path (route s in reference-line units), route t to the
// link's t in the driving direction (or, in path mode, from the path's own lateral position);
// x/y/z maps back through the point query. On a piece over a junction link the point comes from
// the junction link's line, the height and normal from the junction's surface there, and the
// widths and lanes from the junction link's own lanes. The queries allocate nothing.
#include "road/eval/RoadEval.h"

#include "road/core/Road.h"
#include "road/network/RoadDrvPath.h"
#include "road/eval/RoadEval_Internal.h"
#include "road/network/RoadJunction.h"
#include "road/network/RoadJunctionLink.h"
#include "road/network/RoadLane.h"
#include "road/core/RoadObject.h"
#include "road/network/RoadEvalJunction.h"
#include "road/geometry/RoadRefLine.h"
#include "road/network/RoadLaneTopology.h"
#include "road/network/RoadLink.h"
#include "road/eval/RoadLookUp.h"
#include "road/network/RoadPath.h"
#include "road/network/RoadRoute.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <type_traits>
#include <utility>

namespace {

// The handle's own checks, with the arguments' before the route's. A route that went with a
// change of the road is forgotten there, so it must be bound again.
int checkRoute(tRoadEval *h, const tRoadRouteEvalIn *in, const void *res)
{
    if (!h) return ROAD_ERR_NO_HANDLE;
    if (!h->road) return ROAD_ERR_ROAD;
    if (!in || !res) return ROAD_ERR_ARGUMENT;
    return roadCheckRE(h, nullptr, 1);
}

const double Eps = 1e-9;

int pieceDir(const tRoadDrvPathElem &p)
{
    return p.sRefOut - p.sRefIn >= -Eps ? 1 : -1;
}

// The piece of the driving path that holds route s, the hint first; -1 none.
int pieceAtS(const tRoadDrvPath *dp, double s, int hint)
{
    auto holds = [&](int k) {
        const tRoadDrvPathElem &p = dp->pieces[k];
        return s - p.sStartRoute >= -Eps && p.sStartRoute + p.lenRef - s >= -Eps;
    };
    if (hint >= 0 && hint < dp->count && holds(hint)) return hint;
    int lo = 0, hi = dp->count - 1;
    while (lo < hi) { // the last piece that starts at or before s
        const int mid = (lo + hi + 1) / 2;
        if (dp->pieces[mid].sStartRoute - s > Eps) hi = mid - 1;
        else lo = mid;
    }
    return dp->count > 0 && holds(lo) ? lo : -1;
}

// The route position on the network: the piece, its link (or junction link), its s and t.
struct tNetPos {
    int piece;
    int dir;
    int linkId;              // -1 on a junction link
    int jlId;                // the junction link, -1 on a link
    const tRoadRefLinePriv *line; // the junction link's line, NULL on a link
    tRoadJunctionRec *junc;  // its junction
    bool held;               // the handle holds the link position (from the point query)
    double sRef, tRef; // on the link
    double s, t;       // route s and t
    double tPath;      // the path's t on the link at sRef (route queries: in path mode only)
    double dtPath = 0; // and its slope d tPath / d sRef (path queries; route queries in path mode)
};

// The junction link's line and junction of a piece; false when the piece is on neither.
bool juncLinkOf(tRoadInst *road, const tRoadDrvPathElem &p, tNetPos *np)
{
    int along = 1;
    const int jl = p.path ? roadPathGetJunctionLink(road, p.path->objId, &along) : -1;
    const tRoadJunctionLinkPriv *rec = jl >= 0 ? roadJunctionLinkOf(road, jl) : nullptr;
    np->line = rec ? roadPathGetRefLine(road, p.path->objId, 0, &along) : nullptr;
    np->junc = rec ? roadJunctionOf(road, rec->juncObjId) : nullptr;
    np->jlId = rec ? jl : -1;
    return np->line && np->junc;
}

// The path's t on its line at sRef, and its slope there when dt is given (0 where it has none).
double pathT(tRoadInst *road, const tRoadDrvPathElem &p, double sRef, double *dt = nullptr)
{
    int hint = -1;
    double t = 0, d = 0;
    const bool ok = roadPathGetTRef(road, p.path->objId, sRef, &hint, &t, &d) == 0;
    if (dt) *dt = ok ? d : 0.0;
    return ok ? t : 0.0;
}

// The path's t on the handle's link at its current position: for a lane path the centre of its
// lane in the lane-section piece the handle holds there (the lane is not looked up again, and
// for the path last placed on it was found when the handle came onto that path), else as pathT.
// At the link's far end the handle's piece is the last one while the lane's look-up takes the
// one before: there as pathT too.
double pathTHeld(tRoadEval *h, const tRoadDrvPathElem &p, double sRef, double *dt = nullptr)
{
    const tRoadLaneTopoPos &pos = h->link.pos;
    if (p.path->kind == ROAD_OT_LANEPATH && pos.s == sRef && pos.ls && pos.piece && pos.lt && pos.lt->refLine &&
        std::fabs(pos.lt->refLine->length - sRef) > Eps) {
        const tRoadLanePriv *lane = h->route.linkOfPath == p.path ? h->pathLane
                                                                  : roadLanePathLane(h->road, roadPathPrivOfPub(p.path));
        if (lane && lane->lsId == pos.ls->objId && lane->index >= 0) {
            const bool left = lane->side == ROAD_SIDE_LEFT;
            if (lane->index < (left ? pos.piece->nLeft : pos.piece->nRight)) {
                const tRoadCubicPoly &c = (left ? pos.piece->left : pos.piece->right)[lane->index].t;
                if (dt) *dt = roadCubicPolyDeriv(c, pos.x);
                return roadCubicPolyCalc(c, pos.x);
            }
        }
    }
    return pathT(h->road, p, sRef, dt);
}

// A horizontal direction v turned by a path's slope dt against its line: by atan2(dt, 1).
void turnBySlope(double dt, const double v[2], double out[2])
{
    const double a = std::atan2(dt, 1.0), c = std::cos(a), sn = std::sin(a);
    out[0] = c * v[0] - sn * v[1], out[1] = sn * v[0] + c * v[1];
}

// The handle's surface curvature in a direction at squared cosine c2 to the one of its curvature
// along s (flag 0x40): the curvatures along and across weighted by cos² and sin².
double curveZAt(const tRoadEval *h, double c2)
{
    return c2 * h->curvS + (1 - c2) * h->curvT;
}

// Route s/t to the link position of its piece; 0 or -1.
int netFromST(tRoadEval *h, double s, double t, tNetPos *np)
{
    const tRoadRoute *rt = h->route.rt;
    const tRoadDrvPath *dp = rt->drvPath;
    if (rt->loopEntry >= 0 && rt->loopLength > Eps)
        while (s - rt->length > Eps) s -= rt->loopLength;
    const int k = pieceAtS(dp, s, h->route.piece);
    if (k < 0) return -1;
    const tRoadDrvPathElem &p = dp->pieces[k];
    int along = 1;
    const tRoadLinkRec *link = p.path ? roadPathGetLink(h->road, p.path->objId, &along) : nullptr;
    np->line = nullptr, np->junc = nullptr, np->jlId = -1;
    np->held = false;
    if (!link && !juncLinkOf(h->road, p, np)) return -1;
    np->piece = k;
    np->dir = pieceDir(p);
    np->linkId = link ? link->objId : -1;
    np->sRef = p.sRefIn + np->dir * (s - p.sStartRoute);
    np->dtPath = 0;
    np->tPath = h->route.pathMode ? pathT(h->road, p, np->sRef, &np->dtPath) : 0;
    np->s = s, np->t = t;
    np->tRef = h->route.pathMode ? np->tPath + np->dir * t : np->dir * t;
    return 0;
}

// ---- placing x/y on a route piece ----

bool containsXY(const double *b, const double xy[2])
{
    return !(b[0] - xy[0] > Eps || xy[0] - b[3] > Eps || b[1] - xy[1] > Eps || xy[1] - b[4] > Eps);
}

// A point placed at st on a piece's junction link belongs to it inside the junction's box, or
// outside it within the junction link's own outer borders: a Virtual junction's box holds its
// side area only, while its junction link runs on over the whole through link.
bool juncLinkHolds(tRoadInst *road, const tNetPos &np, const double xy[2], const double st[2])
{
    if (containsXY(np.junc->bbox, xy)) return true;
    double tl, tr;
    return roadLaneTopologyGetBorderT(road, np.jlId, st[0], ROAD_BORDER_LEFT_RS, &tl, nullptr) == 0 &&
           roadLaneTopologyGetBorderT(road, np.jlId, st[0], ROAD_BORDER_RIGHT_RS, &tr, nullptr) == 0 &&
           st[1] - std::min(tl, tr) >= -Eps && std::max(tl, tr) - st[1] >= -Eps;
}

// The reference range of a piece.
void pieceRange(const tRoadDrvPathElem &p, double *lo, double *hi)
{
    *lo = std::min(p.sRefIn, p.sRefOut), *hi = std::max(p.sRefIn, p.sRefOut);
}

// Route s and t of a reference position on piece k (t in the driving direction, in path mode
// from the path); false when reference s lies outside the piece.
bool routeST(tRoadEval *h, int k, double sRef, double tRef, tNetPos *np, bool held = false)
{
    const tRoadDrvPathElem &p = h->route.rt->drvPath->pieces[k];
    const int dir = pieceDir(p);
    const double along = dir * (sRef - p.sRefIn);
    if (along < -Eps || along - p.lenRef > Eps) return false;
    np->piece = k;
    np->dir = dir;
    np->sRef = sRef, np->tRef = tRef;
    np->s = p.sStartRoute + along;
    np->dtPath = 0;
    np->tPath = !h->route.pathMode ? 0 : held ? pathTHeld(h, p, sRef, &np->dtPath) : pathT(h->road, p, sRef, &np->dtPath);
    np->t = h->route.pathMode ? dir * (tRef - np->tPath) : dir * tRef;
    return true;
}

// The handle's link block placed at xy on the link of a piece, from a foot point found on its
// line (seg NULL: from the block's cached piece); 0 when the link holds the point itself.
int placeOnLink(tRoadEval *h, tRoadLinkRec *link, const tRoadGeoEvalIn *q, const double st[2],
                tRoadSegmentPriv *seg, int idx)
{
    roadResetLinkRE(h, link);
    tRoadLaneTopoPos &p = h->link.pos;
    if (seg) {
        p.lt = link->lt;
        p.s = st[0], p.t = st[1];
        p.seg = seg, p.idx = idx;
    }
    if (roadUpdateRHdlLinkShared(h, q) != 0) return -1;
    return h->curType == ROAD_OT_LINK && h->link.link == link ? 0 : -1;
}

// x/y on piece k of the route: on a link by the link's own update, on a junction link by the
// foot point on its line inside the junction's box; 0 with np, or -1.
int placeOnPiece(tRoadEval *h, int k, const tRoadGeoEvalIn *q, tNetPos *np)
{
    const tRoadDrvPathElem &p = h->route.rt->drvPath->pieces[k];
    if (!p.path) return -1;
    np->line = nullptr, np->junc = nullptr, np->jlId = -1;
    // The link of the path last placed on is kept: a tracked point mostly stays on it.
    if (h->route.linkOfPath != p.path) {
        int along = 1;
        h->route.pathLink = roadPathGetLink(h->road, p.path->objId, &along);
        h->route.linkOfPath = p.path;
        h->pathLane = roadLanePathLane(h->road, roadPathPrivOfPub(p.path));
    }
    if (tRoadLinkRec *link = h->route.pathLink) {
        const double st[2] = {0, 0};
        if (placeOnLink(h, link, q, st, nullptr, -1) != 0) return -1;
        np->linkId = link->objId;
        np->held = true;
        return routeST(h, k, h->link.pos.s, h->link.pos.t, np, true) ? 0 : -1;
    }
    const double xy[2] = {q->x, q->y};
    if (!juncLinkOf(h->road, p, np)) return -1;
    double lo, hi, st[2];
    pieceRange(p, &lo, &hi);
    if (roadJuncLineFootShared(h, np->line, xy, lo, hi, st) != 0 || !juncLinkHolds(h->road, *np, xy, st))
        return -1;
    np->linkId = -1;
    np->held = false;
    return routeST(h, k, st[0], st[1], np) ? 0 : -1;
}

// The walk from the handle's piece on along the route: at most 10 further pieces or 500 m of
// them; 0 with np, or -1.
int walkFrom(tRoadEval *h, const tRoadGeoEvalIn *q, tNetPos *np)
{
    const tRoadRoute *rt = h->route.rt;
    const tRoadDrvPath *dp = rt->drvPath;
    const int first = h->route.piece;
    if (first < 0 || first >= dp->count) return -1;
    double passed = 0;
    for (int k = first, tried = 0;;) {
        if (placeOnPiece(h, k, q, np) == 0) return 0;
        if (k != first && (++tried > 10 || (passed += dp->pieces[k].lenRef) > 500.000000001)) return -1;
        k = k + 1 < dp->count ? k + 1 : rt->loopEntry >= 0 ? rt->loopEntry : 0;
        if (k == first) return -1;
    }
}

// The route piece under xy by the route's own boxes in the grid cell: the foot point on each
// candidate piece's line within its range; with a hint the route s nearest to it (then the
// smaller |t|), else the smallest |t|. 0 with the piece and its reference position, or -1.
struct tRouteHit {
    int piece;
    double st[2];
    tRoadSegmentPriv *seg;
    int idx;
    tNetPos np;
};

int routeCandidate(tRoadEval *h, double hint, const double xy[2], tRouteHit *hit)
{
    const tRoadRoute *rt = h->route.rt;
    const tRoadDrvPath *dp = rt->drvPath;
    // A route added to the finished road without its boxes being built is searched piece by
    // piece, each by the box of its link or junction.
    const bool boxed = rt->nBBox > 0;
    tRoadBBElem *const *list = boxed ? roadFindBBElemList(h->road, xy) : nullptr;
    if (boxed && !list) return -1;
    const auto inRoute = [&](double s) { return s >= -Eps && s - rt->length <= Eps; };
    if (!inRoute(hint)) hint = inRoute(h->route.s) ? h->route.s : -1;
    const bool hinted = hint >= 0;
    const int hintPiece = hinted ? pieceAtS(dp, hint, h->route.piece) : -1;
    double bestD = 1e300, bestT = 1e300;
    int found = 0;
    for (int n = 0;; n++) {
        const tRoadBBElem *e = nullptr;
        int k = n;
        if (boxed) {
            if (!(e = list[n])) break;
            if (e->kind != ROAD_BB_ROUTE || e->owner != rt || !containsXY(e->box, xy)) continue;
            k = e->routeElem;
        } else if (n >= dp->count) {
            break;
        }
        if (k < 0 || k >= dp->count) continue;
        const tRoadDrvPathElem &p = dp->pieces[k];
        int along = 1;
        tNetPos np{};
        const tRoadLinkRec *link = p.path ? roadPathGetLink(h->road, p.path->objId, &along) : nullptr;
        const tRoadRefLinePriv *line = link && link->lt ? link->lt->refLine : nullptr;
        if (!link && juncLinkOf(h->road, p, &np)) line = np.line;
        if (!line || (!boxed && link && !containsXY(link->bbox, xy))) continue;
        double lo, hi;
        pieceRange(p, &lo, &hi);
        if (link && e) lo = std::max(lo, e->s0), hi = std::min(hi, e->s1);
        // On the hint's piece the foot point is sought from the hint on; elsewhere the nearest.
        const double sHint = k == hintPiece ? p.sRefIn + pieceDir(p) * (hint - p.sStartRoute) : 0;
        tRoadSegmentPriv *seg = nullptr;
        int idx = -1;
        double st[2];
        if (roadRefLineXY2ST(h->road, line, xy, st, k == hintPiece ? -1 : -2, 10, 1e-5, k == hintPiece ? &sHint : nullptr,
                             &lo, &hi, &seg, &idx) != 0)
            continue;
        // Without the route's boxes a junction link's piece is judged by the foot point.
        if (!boxed && !link && !juncLinkHolds(h->road, np, xy, st)) continue;
        if (!routeST(h, k, st[0], st[1], &np)) continue;
        const double d = hinted ? std::fabs(np.s - hint) : 0, t = std::fabs(np.t);
        if (found && !(d < bestD - Eps || (std::fabs(d - bestD) <= Eps && t < bestT))) continue;
        found = 1, bestD = d, bestT = t;
        hit->piece = k;
        hit->st[0] = st[0], hit->st[1] = st[1];
        hit->seg = seg, hit->idx = idx;
        hit->np = np;
        hit->np.linkId = link ? link->objId : -1;
    }
    return found ? 0 : -1;
}

// The route global search for a route query: the chosen piece's link evaluated at x/y (or its
// junction link's position taken as found); 0 with np, or -1.
int searchRoute(tRoadEval *h, double hint, const tRoadGeoEvalIn *q, tNetPos *np)
{
    h->nGlobalSearches++;
    const double xy[2] = {q->x, q->y};
    tRouteHit hit;
    if (routeCandidate(h, hint, xy, &hit) != 0) return -1;
    *np = hit.np;
    if (np->linkId < 0) {
        np->held = false;
        return 0;
    }
    tRoadLinkRec *link = roadLinkOf(h->road, np->linkId);
    if (!link || placeOnLink(h, link, q, hit.st, hit.seg, hit.idx) != 0) return -1;
    np->held = true;
    return routeST(h, hit.piece, h->link.pos.s, h->link.pos.t, np) ? 0 : -1;
}

// x/y/z to the route position: the walk from the piece held, else the route global search
// with the input s as hint; 0 or -1 (the piece and route s then unknown).
int netFromXY(tRoadEval *h, const tRoadRouteEvalIn *in, tNetPos *np)
{
    roadResetRE(h);
    h->nQueries++;
    roadREStepTolerance(h, in->x, in->y);
    const tRoadGeoEvalIn q{in->x, in->y, in->z, 0, 0};
    h->status |= ROAD_RE_NO_GLOBAL;
    int rc = walkFrom(h, &q, np);
    h->status &= ~ROAD_RE_NO_GLOBAL;
    if (rc != 0) rc = searchRoute(h, in->s > Eps ? in->s : -1, &q, np);
    if (rc != 0) h->route.piece = -1, h->route.s = -1;
    return rc;
}

// Zeroes a result record but for the entries of its lane lists. A list that the flags do not
// ask for keeps counts 0 and its two kilobytes of entries are not touched; a list that is filled
// gets its entries beyond the counts zeroed (endLanes) once the lanes are written.
template <class Res>
void clearResult(Res *out)
{
    static_assert(std::is_standard_layout_v<Res> && std::is_trivially_copyable_v<Res>);
    using tList = decltype(out->Lanes);
    char *p = reinterpret_cast<char *>(out);
    constexpr size_t lanes = offsetof(Res, Lanes), entries = lanes + offsetof(tList, Left);
    constexpr size_t after = lanes + sizeof(tList);
    static_assert(offsetof(tList, Right) + sizeof out->Lanes.Right == sizeof(tList), "the entries end the list");
    std::memset(p, 0, entries);
    std::memset(p + after, 0, sizeof(Res) - after);
}

// The entries of a filled lane list beyond its counts, zeroed.
template <class tList>
void endLanes(tList *l)
{
    const int nL = std::clamp(l->nLeft, 0, int(ROAD_LANELIST_MAX)), nR = std::clamp(l->nRight, 0, int(ROAD_LANELIST_MAX));
    std::memset(static_cast<void *>(l->Left + nL), 0, (ROAD_LANELIST_MAX - nL) * sizeof l->Left[0]);
    std::memset(static_cast<void *>(l->Right + nR), 0, (ROAD_LANELIST_MAX - nR) * sizeof l->Right[0]);
}

// The surface at the network position in the driving direction, written once into the caller's
// record: it is zeroed (clearResult) and filled only once the surface there is known, so a
// failure leaves it untouched. On a junction link: x/y from its line, height and normal from the
// junction's surface, the widths from the junction link's own lanes.
template <class Res>
int netFillJunc(tRoadEval *h, const tNetPos &np, Res *out)
{
    const double st[2] = {np.sRef, np.tRef};
    double xy[2], dir[2], z = 0, g[2] = {0, 0}, kappa = 0;
    if (roadRefLineST2XY(h->road, np.line, st, xy, dir, 0) != 0 || roadJunctionCalcZShared(h, np.junc, xy, &z, g) != 0)
        return -1;
    roadRefLineGetCurvature(h->road, np.line, np.sRef, &kappa);
    const double d = np.dir, f[2] = {d * dir[0], d * dir[1]}, l[2] = {-f[1], f[0]};
    const double along = g[0] * f[0] + g[1] * f[1], across = g[0] * l[0] + g[1] * l[1];
    clearResult(out);
    out->xyz[0] = xy[0], out->xyz[1] = xy[1], out->xyz[2] = z;
    roadDZDXY2NUV(g, out->nuv);
    const double fs = 1 / std::sqrt(1 + along * along), ls = 1 / std::sqrt(1 + across * across);
    out->suv[0] = f[0] * fs, out->suv[1] = f[1] * fs, out->suv[2] = along * fs;
    out->tuv[0] = l[0] * ls, out->tuv[1] = l[1] * ls, out->tuv[2] = across * ls;
    out->s = np.s, out->t = np.t;
    out->CurveXY = d * kappa;
    out->onRoad = 1;
    out->LongSlope = along;
    out->LatSlope = across;
    out->muFric = np.junc->friction;
    // The junction link's own lanes give the widths (and leave the handle on its lane topology
    // for the lane lists); height and normal stay the junction surface's.
    const tRoadObjGeoEvalIn li{np.jlId, 1, np.sRef, np.tRef, 0, 0, 0};
    tRoadObjGeoEvalRes r;
    if (np.jlId >= 0 && RoadLinkGeoEval(h, nullptr, &li, &r) == 0) {
        out->Width[0] = d > 0 ? r.Width[0] : r.Width[1];
        out->Width[1] = d > 0 ? r.Width[1] : r.Width[0];
    }
    // The surface's vertical curvature (flag 0x40) from the handle's own evaluation of the
    // junction at the point: along the junction's heading there, in path mode turned onto the
    // path's direction.
    if (h->evalFlags & ROAD_EVAL_CURVZ) {
        const tRoadGeoEvalIn q{xy[0], xy[1], z, f[0], f[1]};
        if (roadUpdateRHdlJunc(h, np.junc, &q, 0, 0) == 0) {
            double c2 = 1;
            if (h->route.pathMode) {
                double v[2];
                turnBySlope(np.dtPath, f, v);
                const double cr = std::cos(h->junc.rot), sr = std::sin(h->junc.rot), m = std::hypot(v[0], v[1]);
                const double cosT = m > Eps ? (v[0] * cr + v[1] * sr) / m : 1;
                c2 = cosT * cosT;
            }
            out->CurveZ = curveZAt(h, c2);
        }
    }
    h->route.piece = np.piece;
    h->route.s = np.s;
    return 0;
}

template <class Res>
int netFill(tRoadEval *h, const tNetPos &np, Res *out)
{
    if (np.line) return netFillJunc(h, np, out);
    double dzds = 0, dzdt = 0;
    if (np.held) { // the point query placed the handle there already
        clearResult(out);
        roadREPutSurface(h, out, &dzds, &dzdt);
    } else {
        const tRoadObjGeoEvalIn li{np.linkId, 1, np.sRef, np.tRef, 0, 0, 0};
        tRoadObjGeoEvalRes r;
        if (RoadLinkGeoEval(h, nullptr, &li, &r) != 0) return -1;
        clearResult(out);
        for (int i = 0; i < 3; i++) out->xyz[i] = r.xyz[i], out->nuv[i] = r.nuv[i], out->suv[i] = r.suv[i], out->tuv[i] = r.tuv[i];
        out->CurveXY = r.CurveXY;
        out->Width[0] = r.Width[0], out->Width[1] = r.Width[1];
        out->onRoad = r.onRoad;
        dzds = r.dzds, dzdt = r.dzdt;
    }
    // The surface's curvature along the line; reversing the direction leaves it as it is.
    if (h->evalFlags & ROAD_EVAL_CURVZ) out->CurveZ = h->curvS;
    // Against the link's s the vectors, the curvature, the slopes and the sides turn round.
    const double d = np.dir;
    if (d < 0) {
        for (int i = 0; i < 3; i++) out->suv[i] = -out->suv[i], out->tuv[i] = -out->tuv[i];
        out->CurveXY = -out->CurveXY;
        std::swap(out->Width[0], out->Width[1]);
    }
    out->s = np.s, out->t = np.t;
    out->LongSlope = d * dzds;
    out->LatSlope = d * dzdt;
    out->muFric = h->friction;
    h->route.piece = np.piece;
    h->route.s = np.s;
    return 0;
}

// The link of a network position: the handle's own when it stands on it, NULL on a junction link.
const tRoadLinkRec *linkOf(const tRoadEval *h, const tNetPos &np)
{
    if (np.linkId < 0) return nullptr;
    return h->link.link && h->link.link->objId == np.linkId ? h->link.link : roadLinkOf(h->road, np.linkId);
}

// The lane-topology position of a placed network position: the link's, or the junction link's
// when the handle stands on it; NULL none.
tRoadLaneTopoPos *lanePos(tRoadEval *h, const tNetPos &np)
{
    if (np.linkId >= 0) return h->link.link && h->link.link->objId == np.linkId ? &h->link.pos : nullptr;
    return np.jlId >= 0 && h->ltOwnerType == ROAD_OT_JUNCTIONLINK && h->junc.pos.lt ? &h->junc.pos : nullptr;
}

// The lanes of a route result are asked by their flag (in path mode also by the widths').
bool wantLanes(const tRoadEval *h)
{
    return (h->evalFlags & (ROAD_EVAL_LANES | (h->route.pathMode ? ROAD_EVAL_WIDTH : 0))) != 0;
}

// The t in the driving direction around which a route result lists its lanes: the route t, in
// path mode the path's centre.
double laneListT(const tRoadEval *h, const tNetPos &np)
{
    return h->route.pathMode ? np.dir * np.tPath : np.t;
}

int netRoute(tRoadEval *h, int mode, const tRoadRouteEvalIn *in, tNetPos *np)
{
    roadEvalStartJuncSteps(h);
    return mode ? netFromXY(h, in, np) : netFromST(h, in->s, in->t, np);
}

// ---- one path ----

// The piece that a single path makes: its whole length, reference range and direction.
int pathPiece(tRoadInst *road, const tRoadPath *path, tRoadDrvPathElem *p)
{
    *p = tRoadDrvPathElem{};
    p->path = const_cast<tRoadPath *>(path);
    p->sOut = p->lenPath = path->length;
    if (roadPathSRefEnds(road, path->objId, &p->sRefIn, &p->sRefOut) != 0) return -1;
    p->lenRef = std::fabs(p->sRefOut - p->sRefIn);
    return 0;
}

// Path s/t to the position on the path's link or junction link; 0 or -1.
int pathFromST(tRoadEval *h, const tRoadDrvPathElem &p, double s, double t, tNetPos *np)
{
    int along = 1;
    const tRoadLinkRec *link = roadPathGetLink(h->road, p.path->objId, &along);
    np->line = nullptr, np->junc = nullptr, np->jlId = -1;
    if (!link && !juncLinkOf(h->road, p, np)) return -1;
    if (roadPathSPath2SRef(h->road, p.path->objId, s, 0, &np->sRef, nullptr) != 0)
        return -1;
    np->piece = h->route.piece;
    np->dir = p.path->dirOnRef >= 0 ? 1 : -1;
    np->linkId = link ? link->objId : -1;
    np->held = false;
    np->tPath = pathT(h->road, p, np->sRef, &np->dtPath);
    np->s = s, np->t = t;
    np->tRef = np->tPath + np->dir * t;
    return 0;
}

// x/y to the position on the path: on a link through the link query, on a junction link by the
// foot point on its line; within the path's reference range. 0 or -1.
int pathFromXY(tRoadEval *h, const tRoadDrvPathElem &p, const tRoadPathGeoEvalIn *in, tNetPos *np)
{
    int along = 1;
    const tRoadLinkRec *link = roadPathGetLink(h->road, p.path->objId, &along);
    np->line = nullptr, np->junc = nullptr, np->jlId = -1;
    const double lo = std::min(p.sRefIn, p.sRefOut), hi = std::max(p.sRefIn, p.sRefOut);
    double st[2];
    if (link) {
        const tRoadObjGeoEvalIn li{link->objId, 0, 0, 0, in->x, in->y, in->z};
        tRoadObjGeoEvalRes r;
        if (RoadLinkGeoEval(h, nullptr, &li, &r) != 0) return -1;
        st[0] = r.s, st[1] = r.t;
        np->held = true;
    } else {
        if (!juncLinkOf(h->road, p, np)) return -1;
        const double xy[2] = {in->x, in->y};
        if (roadRefLineXY2ST(h->road, np->line, xy, st, -1, 15, 1e-6, nullptr, &lo, &hi, nullptr, nullptr) != 0)
            return -1;
        np->held = false;
    }
    if (st[0] < lo - Eps || st[0] > hi + Eps) return -1;
    np->piece = h->route.piece;
    np->dir = p.path->dirOnRef >= 0 ? 1 : -1;
    np->linkId = link ? link->objId : -1;
    np->sRef = std::clamp(st[0], lo, hi), np->tRef = st[1];
    if (roadPathSRef2SPath(h->road, p.path->objId, np->sRef, 0, &np->s) != 0) return -1;
    np->tPath = pathT(h->road, p, np->sRef, &np->dtPath);
    np->t = np->dir * (st[1] - np->tPath);
    return 0;
}

// The curvature of the path at the position: the reference line's curve shifted sideways by the
// path's offset t(s) with its slope and bend, P = C + t·n, taken along the driving direction.
double pathCurvature(tRoadEval *h, const tRoadDrvPathElem &p, const tNetPos &np)
{
    const tRoadRefLinePriv *line = np.line;
    int along = 1;
    if (!line) line = roadPathGetRefLine(h->road, p.path->objId, 0, &along);
    if (!line) return 0;
    const double lo = std::min(p.sRefIn, p.sRefOut), hi = std::max(p.sRefIn, p.sRefOut);
    const double d = std::min(0.01, 0.5 * (hi - lo));
    const double s0 = std::clamp(np.sRef, lo + d, hi - d);
    double k = 0, ka = 0, kb = 0;
    if (d <= 0 || roadRefLineGetCurvature(h->road, line, np.sRef, &k) != 0) return 0;
    roadRefLineGetCurvature(h->road, line, s0 - d, &ka);
    roadRefLineGetCurvature(h->road, line, s0 + d, &kb);
    // The offsets at the point and d either side in one call (one look-up of the path's lane).
    const double at[3] = {np.sRef, s0 - d, s0 + d};
    double ts[3] = {0, 0, 0}, dts[3] = {0, 0, 0};
    roadPathGetTRefN(h->road, p.path->objId, 3, at, ts, dts);
    const double t = ts[0], dt = dts[0], dta = dts[1], dtb = dts[2];
    const double ddt = (dtb - dta) / (2 * d), dk = (kb - ka) / (2 * d);
    const double a = 1 - k * t;
    const double num = a * (a * k + ddt) + dt * (dk * t + 2 * k * dt);
    const double den = std::pow(a * a + dt * dt, 1.5);
    return den > Eps ? np.dir * num / den : 0;
}

// The forward direction along a path that runs at slope dt against its line: the line's tangent
// suv (in the driving direction) turned by atan2(dt, 1) and lifted into the surface plane of the
// normal n; the lateral vector tuv across it in that plane, both unit vectors; and the rise over
// run of each.
void pathFrame(const double n[3], double dt, double suv[3], double tuv[3], double *longSlope, double *latSlope)
{
    double v[2];
    turnBySlope(dt, suv, v);
    const double hx = v[0], hy = v[1];
    double f[3] = {hx, hy, std::fabs(n[2]) > Eps ? -(n[0] * hx + n[1] * hy) / n[2] : 0};
    double l[3] = {n[1] * f[2] - n[2] * f[1], n[2] * f[0] - n[0] * f[2], n[0] * f[1] - n[1] * f[0]};
    const auto norm = [](double x[3]) {
        const double m = std::sqrt(x[0] * x[0] + x[1] * x[1] + x[2] * x[2]);
        for (int i = 0; i < 3; i++) x[i] = m > Eps ? x[i] / m : 0;
    };
    norm(f);
    norm(l);
    const auto slope = [](const double x[3]) {
        const double h2 = std::hypot(x[0], x[1]);
        return h2 > Eps ? x[2] / h2 : 0.0;
    };
    for (int i = 0; i < 3; i++) suv[i] = f[i], tuv[i] = l[i];
    *longSlope = slope(f), *latSlope = slope(l);
}

// The surface's vertical curvature along a path at slope dt against its line (on a link): the
// curvatures along and across the line weighted by the squared cosine and sine of the path's
// angle to it. Without the flag it stays as it was (0).
double pathCurveZ(const tRoadEval *h, double dt, double curveZ)
{
    return h->evalFlags & ROAD_EVAL_CURVZ ? curveZAt(h, 1 / (1 + dt * dt)) : curveZ; // cos² of atan2(dt, 1)
}

// The extent of the lane that holds the path's centre (its t on the line), left and right of it
// in the driving direction; 0 and 0 when the position has no lane section or no lane holds it.
void laneWidth(const tRoadLaneTopoPos *pos, const tNetPos &np, double w[2])
{
    w[0] = w[1] = 0;
    if (!pos || !pos->ls || !pos->piece) return;
    for (const bool left : {true, false}) {
        const int n = left ? pos->piece->nLeft : pos->piece->nRight;
        const tRoadLanePieceEntry *e = left ? pos->piece->left : pos->piece->right;
        for (int i = 0; i < n; i++) {
            const double c = 0.5 * roadCubicPolyCalc(e[i].w, pos->x);
            const double b = (roadCubicPolyCalc(e[i].t, pos->x) - np.tPath) * np.dir;
            if (std::fabs(b) - c > Eps) continue;
            w[0] = std::max(c + b, 0.0), w[1] = std::max(c - b, 0.0);
            return;
        }
    }
}

// The widths of a route position in path mode, left and right in the driving direction: on a
// junction without lanes of its junction link half the path's width either side; a user or
// connector path's own width (-2: the road's borders from the path's centre, -1: its lane's, as
// a lane path's); a lane path's lane around the path's centre.
void pathWidths(tRoadEval *h, const tRoadDrvPathElem &p, const tNetPos &np, const tRoadLaneTopoPos *pos, double w[2])
{
    w[0] = w[1] = 0;
    const int id = p.path->objId;
    double sPath = 0;
    if (roadPathSRef2SPath(h->road, id, np.sRef, 0, &sPath) != 0) return;
    if (np.line && !pos) {
        w[0] = w[1] = 0.5 * roadPathGetWidth(h->road, id, sPath, 1);
        return;
    }
    if (p.path->kind != ROAD_OT_LANEPATH) {
        const double own = roadPathGetWidth(h->road, id, sPath, 0);
        if (std::fabs(own + 2) <= Eps) {
            if (pos && pos->lt && pos->ls) {
                const double l = std::fabs(pos->tL - np.tPath), r = std::fabs(pos->tR - np.tPath);
                w[0] = np.dir > 0 ? l : r, w[1] = np.dir > 0 ? r : l;
            }
            return;
        }
        if (std::fabs(own + 1) > Eps) {
            w[0] = w[1] = 0.5 * own;
            return;
        }
    }
    laneWidth(pos, np, w);
}

// A route result in path mode follows the path: its frame and slopes (pathFrame; a path parallel
// to its line leaves them as they are), its vertical curvature on a link, its curvature (flag
// 0x20) and its widths (0x100).
template <class Res>
void pathModeFill(tRoadEval *h, const tNetPos &np, Res *out)
{
    const int f = h->evalFlags;
    const tRoadDrvPathElem &p = h->route.rt->drvPath->pieces[np.piece];
    if (np.dtPath != 0 && (f & 0x5f)) {
        double ls = 0, lt = 0;
        pathFrame(out->nuv, np.dtPath, out->suv, out->tuv, &ls, &lt);
        if (f & ROAD_EVAL_DZDS) out->LongSlope = ls;
        if (f & ROAD_EVAL_DZDT) out->LatSlope = lt;
    }
    if (!np.line) out->CurveZ = pathCurveZ(h, np.dtPath, out->CurveZ);
    if (f & ROAD_EVAL_CURVXY) out->CurveXY = pathCurvature(h, p, np);
    if (f & ROAD_EVAL_WIDTH) pathWidths(h, p, np, lanePos(h, np), out->Width);
}

// The object a piece's path runs on: its link, or its junction link's junction; -1 none.
int rootObj(tRoadInst *road, const tRoadDrvPathElem &p)
{
    if (!p.path) return -1;
    int along = 1;
    if (const tRoadLinkRec *link = roadPathGetLink(road, p.path->objId, &along)) return link->objId;
    const int jl = roadPathGetJunctionLink(road, p.path->objId, &along);
    const tRoadJunctionLinkPriv *rec = jl >= 0 ? roadJunctionLinkOf(road, jl) : nullptr;
    return rec ? rec->juncObjId : -1;
}

// The route s where the run of pieces on the root object of piece k begins and where it ends (on
// a junction the run of the piece before it); 0 and 0 when there is none. Kept per piece: the
// route's pieces do not change while it is bound.
void routeRun(tRoadEval *h, int k, bool onJunction, double &start, double &end)
{
    if (h->route.runPiece != k) {
        const tRoadDrvPath *dp = h->route.rt->drvPath;
        h->route.runPiece = k;
        h->route.runS[0] = h->route.runS[1] = 0;
        const int at = onJunction ? k - 1 : k;
        const int root = at >= 0 ? rootObj(h->road, dp->pieces[at]) : -1;
        if (root >= 0) {
            int a = at, b = at;
            while (a > 0 && rootObj(h->road, dp->pieces[a - 1]) == root) a--;
            while (b + 1 < dp->count && rootObj(h->road, dp->pieces[b + 1]) == root) b++;
            const tRoadDrvPathElem &last = dp->pieces[b];
            h->route.runS[0] = dp->pieces[a].sStartRoute;
            h->route.runS[1] = last.sStartRoute + last.sOut - last.sIn;
        }
    }
    start = h->route.runS[0], end = h->route.runS[1];
}

// The result of a path query at the network position; the result is touched only once the
// surface there is known.
int pathFill(tRoadEval *h, const tRoadDrvPathElem &p, const tNetPos &np, tRoadPathGeoEvalRes *res)
{
    if (netFill(h, np, res) != 0) return -1;
    tRoadPathGeoEvalRes &out = *res;
    pathFrame(out.nuv, np.dtPath, out.suv, out.tuv, &out.LongSlope, &out.LatSlope);
    if (!np.line) out.CurveZ = pathCurveZ(h, np.dtPath, out.CurveZ);
    out.sLen = np.s;
    out.tPathOff = np.dir * np.tPath;
    out.dtRefds = np.dtPath;
    if (h->evalFlags & ROAD_EVAL_CURVXY) out.CurveXY = pathCurvature(h, p, np); // else left 0
    out.Path = p.path;
    const tRoadLinkRec *link = linkOf(h, np);
    out.LinkObjId = np.linkId;
    out.JuncObjId = np.junc ? np.junc->objId : -1;
    out.onJuncLink = np.junc != nullptr;
    // The lanes when asked, also by the widths (the road's borders of a path without a width of
    // its own come from them); a list not asked for keeps counts 0 and its entries untouched.
    const int flags = h->evalFlags;
    if (flags & (ROAD_EVAL_LANES | ROAD_EVAL_WIDTH)) {
        if (tRoadLaneTopoPos *pos = link ? &h->link.pos : lanePos(h, np))
            roadLTGetLanesExt(pos, RoadGetPathMode(h->road), np.dir > 0, &out.Lanes);
        endLanes(&out.Lanes);
    }
    if (link) {
        const double len = roadLinkGetLength(link);
        out.s2End = np.dir > 0 ? len - np.sRef : np.sRef;
        out.s2Start = np.dir > 0 ? np.sRef : len - np.sRef;
        out.nextJuncObjId = link->node[np.dir > 0 ? 1 : 0].juncId;
    } else {
        out.s2End = p.path->length - np.s, out.s2Start = np.s;
        out.nextJuncObjId = -1;
    }
    // The edges of the path when asked: a lane path's lane around the position, a given width
    // centred on the path, or (width -2) the road's borders. Not asked, they stay 0.
    if (!(flags & ROAD_EVAL_WIDTH)) return 0;
    out.Width[0] = out.Width[1] = 0; // not the road's widths the surface fill wrote
    const double w = roadPathGetWidth(h->road, p.path->objId, np.s, 0);
    if (p.path->kind == ROAD_OT_LANEPATH) {
        const double half = w > 0 ? 0.5 * w : 0;
        out.Width[0] = std::max(half - np.t, 0.0), out.Width[1] = std::max(half + np.t, 0.0);
    } else if (w >= 0) {
        out.Width[0] = out.Width[1] = 0.5 * w;
    } else if (std::fabs(w + 2) <= Eps) {
        out.Width[0] = out.Lanes.dLeft, out.Width[1] = out.Lanes.dRight;
    }
    return 0;
}

} // namespace

int roadRouteIsBound(const tRoadEval *h)
{
    return h->route.rt && h->route.rt->drvPath ? 1 : 0;
}

int roadRouteGlobalSearch(tRoadEval *h, double hint, const tRoadGeoEvalIn *in)
{
    if (!roadRouteIsBound(h)) return -1;
    const double xy[2] = {in->x, in->y};
    tRouteHit hit;
    if (routeCandidate(h, hint, xy, &hit) != 0) return -1;
    h->status |= ROAD_RE_IN_GLOBAL;
    int rc = -1;
    if (hit.np.linkId >= 0) {
        tRoadLinkRec *link = roadLinkOf(h->road, hit.np.linkId);
        roadREClearJunc(h);
        rc = link ? placeOnLink(h, link, in, hit.st, hit.seg, hit.idx) : -1;
    } else if (hit.np.junc) {
        roadREClearLink(h);
        rc = roadUpdateRHdlJunc(h, hit.np.junc, in, 0, 1);
    }
    h->status &= ~ROAD_RE_IN_GLOBAL;
    if (rc != 0) return -1;
    h->route.piece = hit.piece;
    h->route.s = hit.np.s;
    return 0;
}

int RoadEvalSetRouteByObjId(tRoadEvalHdl h, int routeObjId, int pathMode)
{
    if (!h) return ROAD_ERR_NO_HANDLE;
    tRoadInst *road = h->road;
    if (road && road->Valid) roadREForgetIfChanged(h); // a stale cache goes now, not the new route
    if (const tRoadRoute *rt = road && routeObjId >= 0 ? roadRouteOf(road, routeObjId) : nullptr) {
        if (!rt->finished || !rt->drvPath || rt->drvPath->count <= 0) return ROAD_ERR_NO_ROUTE;
        h->route.rt = rt;
        h->route.linkOfPath = nullptr;
        h->route.runPiece = -1;
        if (pathMode) { // the path's curvature is worked out in its lateral direction
            h->route.pathMode = 1;
            if (h->evalFlags & ROAD_EVAL_CURVXY) h->evalFlags |= ROAD_EVAL_LATERAL;
        }
        return 0;
    }
    return ROAD_ERR_NO_ROUTE;
}

int RoadEvalGetRoute(tRoadEvalHdl h)
{
    if (h && h->route.rt) return h->route.rt->routeId;
    return RoadEvalGetRouteObjId(h);
}

int RoadEvalGetRouteObjId(tRoadEvalHdl h)
{
    if (!h) return ROAD_ERR_NO_HANDLE;
    return h->route.rt ? h->route.rt->objId : -1;
}

int RoadRouteEvalExt(tRoadEvalHdl h, const char *, int mode, const tRoadRouteEvalIn *in, tRoadRouteEvalExtRes *res)
{
    if (const int rc = checkRoute(h, in, res); rc != 0) return rc;
    tNetPos np;
    if (netRoute(h, mode, in, &np) != 0 || netFill(h, np, res) != 0) return -1;
    tRoadRouteEvalExtRes &out = *res;
    const tRoadDrvPathElem &p = h->route.rt->drvPath->pieces[np.piece];
    out.tPathOff = np.dir * (h->route.pathMode ? np.tPath : np.held ? pathTHeld(h, p, np.sRef) : pathT(h->road, p, np.sRef));
    const tRoadLinkRec *link = linkOf(h, np);
    // The distances ahead and behind: to the link's ends, or along the junction path's length.
    if (link) {
        const double len = roadLinkGetLength(link);
        out.s2End = np.dir > 0 ? len - np.sRef : np.sRef;
        out.s2Start = np.dir > 0 ? np.sRef : len - np.sRef;
    } else {
        const double along = p.lenRef > Eps ? (np.s - p.sStartRoute) * (p.lenPath / p.lenRef) : 0;
        out.s2End = p.lenPath - along;
        out.s2Start = along;
    }
    routeRun(h, np.piece, link == nullptr, out.sLinkStart, out.sLinkEnd);
    out.LinkObjId = np.linkId;
    out.JuncObjId = np.junc ? np.junc->objId : -1;
    out.onJunction = np.junc != nullptr;
    out.nextJuncObjId = link ? link->node[np.dir > 0 ? 1 : 0].juncId : -1;
    out.Path = p.path;
    if (wantLanes(h)) {
        if (tRoadLaneTopoPos *pos = lanePos(h, np)) roadLTGetLanesExt(pos, RoadGetPathMode(h->road), np.dir > 0, &out.Lanes);
        endLanes(&out.Lanes);
    }
    if (h->route.pathMode) pathModeFill(h, np, &out);
    return 0;
}

int RoadRouteEval(tRoadEvalHdl h, const char *, int mode, const tRoadRouteEvalIn *in, tRoadRouteEvalRes *res)
{
    if (const int rc = checkRoute(h, in, res); rc != 0) return rc;
    tNetPos np;
    if (netRoute(h, mode, in, &np) != 0 || netFill(h, np, res) != 0) return -1;
    // The lanes are listed in the driving direction around the route t, in path mode around the
    // path's centre.
    if (wantLanes(h)) {
        if (tRoadLaneTopoPos *pos = lanePos(h, np))
            roadLTGetLanesConsiderDirT(pos, RoadGetPathMode(h->road), &res->Lanes, np.dir, laneListT(h, np));
        endLanes(&res->Lanes);
    }
    if (h->route.pathMode) pathModeFill(h, np, res);
    return 0;
}

int RoadPathGeoEval(tRoadEvalHdl h, const char *msg, int mode, const tRoadPathGeoEvalIn *in, tRoadPathGeoEvalRes *res)
{
    if (const int rc = roadCheckRE(h, msg, 0); rc != 0) return rc;
    if (!in || !res) return ROAD_ERR_ARGUMENT;
    if (!roadObjIdIsValid(h->road, in->pathObjId) && !roadPathPrivOf(h->road, in->pathObjId)) return ROAD_ERR_PATH;
    const tRoadPath *path = roadPathGetRoadPathByObjId(h->road, in->pathObjId);
    tRoadDrvPathElem p;
    if (!path || pathPiece(h->road, path, &p) != 0) return -1;
    const int start = h->startObjId;
    tNetPos np{};
    const bool fromXY = mode != 0;
    roadEvalStartJuncSteps(h);
    if (fromXY) roadREStepTolerance(h, in->x, in->y);
    int rc = fromXY ? pathFromXY(h, p, in, &np) : pathFromST(h, p, in->s, in->t, &np);
    // A next path that leaves this one ahead takes over beyond its branch point; it also takes
    // the position this path could not place.
    const tRoadPath *next = in->nextPathObjId >= 0 ? roadPathGetRoadPathByObjId(h->road, in->nextPathObjId) : nullptr;
    tRoadDrvPathElem pn;
    if (next && pathPiece(h->road, next, &pn) == 0) {
        if (rc != 0) {
            rc = fromXY ? pathFromXY(h, pn, in, &np) : pathFromST(h, pn, in->s, in->t, &np);
            p = pn;
        } else {
            double sBranch = 0, sRefBranch = 0, sNext = 0;
            if (roadPathIsInRoadPathIOList(h->road, next->objId, &path->outList, &sBranch) == 1 && sBranch > Eps &&
                next->rootObjId == path->rootObjId && next->dirOnRef == path->dirOnRef &&
                roadPathSPath2SRef(h->road, path->objId, sBranch, 0, &sRefBranch, nullptr) == 0 &&
                (np.sRef - sRefBranch) * np.dir >= -Eps &&
                roadPathSRef2SPath(h->road, next->objId, np.sRef, 0, &sNext) == 0) {
                np.s = sNext;
                np.tPath = pathT(h->road, pn, np.sRef, &np.dtPath);
                np.t = np.dir * (np.tRef - np.tPath);
                p = pn;
            }
        }
    }
    if (rc != 0 || pathFill(h, p, np, res) != 0) {
        h->startObjId = start;
        return -1;
    }
    return 0;
}

int RoadEvalSetRouteByName(tRoadEvalHdl h, const char *name, int pathMode)
{
    if (!h) return ROAD_ERR_NO_HANDLE;
    const int objId = h->road && name ? RoadRouteGetObjIdByName(h->road, name) : -1;
    return objId >= 0 ? RoadEvalSetRouteByObjId(h, objId, pathMode) : ROAD_ERR_NO_ROUTE;
}

int RoadEvalSetRoute(tRoadEvalHdl h, int routeId, int pathMode)
{
    if (const int rc = roadCheckRE(h, nullptr, 0); rc != 0) return rc;
    const int objId = RoadRouteIdGetRouteObjId(h->road, routeId);
    return objId >= 0 ? RoadEvalSetRouteByObjId(h, objId, pathMode) : ROAD_ERR_NO_ROUTE;
}

namespace {

// The handle placed at route s on its piece's path, t 0 (in path mode the path's centre), as a
// query from s/t places it; v takes the surface there. 0 with np, or -1.
int placeAtRouteS(tRoadEval *h, double routeS, tNetPos *np, tRoadRouteEvalRes *v)
{
    return netFromST(h, routeS, 0, np) == 0 && netFill(h, *np, v) == 0 ? 0 : -1;
}

} // namespace

int RoadRouteGetWidth(tRoadEvalHdl h, double routeS, double widths[2])
{
    if (widths) widths[0] = widths[1] = 0;
    if (!h || !h->road) return ROAD_ERR_NO_HANDLE;
    if (!widths || !h->route.rt || !h->route.rt->drvPath) return -1;
    tNetPos np;
    tRoadRouteEvalRes v; // zeroed by the fill but for its lane entries, which are not read
    if (placeAtRouteS(h, routeS, &np, &v) != 0) return -1;
    if (h->route.pathMode) {
        // On the path's centre: the extent of the lane that holds it, or the path's own width.
        pathWidths(h, h->route.rt->drvPath->pieces[np.piece], np, lanePos(h, np), widths);
    } else {
        widths[0] = v.Width[0], widths[1] = v.Width[1];
    }
    return 0;
}

int RoadRouteGetBorderT(tRoadEvalHdl h, double routeS, double borders[2])
{
    if (borders) borders[0] = borders[1] = 0;
    if (!borders || roadCheckRE(h, nullptr, 1) != 0 || !h->route.rt->drvPath) return -1;
    // The handle moves to route s (and stays there for the caller) unless the position it holds
    // is that of route s already: on the link or junction link of route s, at its reference s
    // and t. The route's own s is no sign of that, since point queries move the position
    // without it.
    const auto held = [h]() -> tRoadLaneTopoPos * {
        return h->ltOwnerType == ROAD_OT_LINK           ? &h->link.pos
               : h->ltOwnerType == ROAD_OT_JUNCTIONLINK ? &h->junc.pos
                                                        : nullptr;
    };
    tNetPos np;
    if (netFromST(h, routeS, 0, &np) != 0) return -1;
    const tRoadLaneTopoPos *at = lanePos(h, np);
    if (at != nullptr && np.jlId >= 0) {
        const tRoadJunctionLinkPriv *jl = roadJunctionLinkOf(h->road, np.jlId);
        if (jl == nullptr || at->lt != jl->laneTopology) at = nullptr;
    }
    if (at == nullptr || at != held() || std::fabs(at->s - np.sRef) > Eps || std::fabs(at->t - np.tRef) > Eps) {
        tRoadRouteEvalRes v;
        if (netFill(h, np, &v) != 0) return -1;
    }
    // The carriageway's borders of the lane-section piece there, on the reference line of the
    // link or junction link that carries the route.
    tRoadLaneTopoPos *pos = held();
    if (!pos || !pos->lt || !pos->piece || roadUpdateRHdlLaneSection(h, pos) != 0) return -1;
    borders[0] = pos->tL, borders[1] = pos->tR;
    return 0;
}
