// Road evaluation along routes: binding a route to a handle and the position along it. A route
// of the network is walked piece by piece of its driving path: route s maps to the reference s
// of the link that carries the piece's path (route s in reference-line units), route t to the
// link's t in the driving direction (or, in path mode, from the path's own lateral position);
// x/y/z maps back through the point query. On a piece over a junction link the point comes from
// the junction link's line and the height and normal from the junction's surface there (the
// junction link's lanes and widths are not evaluated yet). Roads that carry the straight routes of the flat stand-in answer on
// those. The queries allocate nothing.
#include "road/RoadEval.h"

#include "road/Road.h"
#include "road/RoadDrvPath.h"
#include "road/RoadEval_Internal.h"
#include "road/RoadJunction.h"
#include "road/RoadJunctionLink.h"
#include "road/RoadEvalJunction.h"
#include "road/RoadRefLine.h"
#include "road/RoadLink.h"
#include "road/RoadPath.h"
#include "road/RoadRoute.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// The position of in on the straight route: s, t and the route's directions.
void flatRouteST(const tRoadFlatRoute *r, const tRoadRouteEvalIn *in, bool onPath, double st[2], double suv[3],
                 double tuv[3])
{
    const double c = std::cos(r->heading), s = std::sin(r->heading);
    const double dx = in->x - r->x0, dy = in->y - r->y0;
    st[0] = c * dx + s * dy;
    st[1] = -s * dx + c * dy - (onPath ? r->PathOffset : 0.0);
    suv[0] = c, suv[1] = s, suv[2] = 0;
    tuv[0] = -s, tuv[1] = c, tuv[2] = 0;
}

int checkRoute(const tRoadEval *h, bool onPath, const tRoadRouteEvalIn *in, const void *res)
{
    if (!h) return ROAD_ERR_NO_HANDLE;
    if (!h->road) return ROAD_ERR_ROAD;
    if (!in || !res) return ROAD_ERR_ARGUMENT;
    if (!h->route.rt && !h->route.flat) return ROAD_ERR_ROUTE_HDL;
    if (h->route.rt) return h->road->Valid ? 0 : ROAD_ERR_NOT_VALID;
    if (!h->route.flat || (h->route.pathMode != 0) != onPath) return ROAD_ERR_NO_ROUTE;
    return 0;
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
    const tRoadRefLinePriv *line; // the junction link's line, NULL on a link
    tRoadJunctionRec *junc;  // its junction
    bool held;               // the handle holds the link position (from the point query)
    double sRef, tRef; // on the link
    double s, t;       // route s and t
    double tPath;      // the path's t on the link at sRef
};

// The junction link's line and junction of a piece; false when the piece is on neither.
bool juncLinkOf(tRoadInst *road, const tRoadDrvPathElem &p, tNetPos *np)
{
    int along = 1;
    const int jl = p.path ? roadPathGetJunctionLink(road, p.path->objId, &along) : -1;
    const tRoadJunctionLinkPriv *rec = jl >= 0 ? roadJunctionLinkOf(road, jl) : nullptr;
    np->line = rec ? roadPathGetRefLine(road, p.path->objId, 0, &along) : nullptr;
    np->junc = rec ? roadJunctionOf(road, rec->juncObjId) : nullptr;
    return np->line && np->junc;
}

double pathT(tRoadInst *road, const tRoadDrvPathElem &p, double sRef)
{
    int hint = -1;
    double t = 0, dt = 0;
    return roadPathGetTRef(road, p.path->objId, sRef, &hint, &t, &dt) == 0 ? t : 0.0;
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
    np->line = nullptr, np->junc = nullptr;
    np->held = false;
    if (!link && !juncLinkOf(h->road, p, np)) return -1;
    np->piece = k;
    np->dir = pieceDir(p);
    np->linkId = link ? link->objId : -1;
    np->sRef = p.sRefIn + np->dir * (s - p.sStartRoute);
    np->tPath = pathT(h->road, p, np->sRef);
    np->s = s, np->t = t;
    np->tRef = h->route.pathMode ? np->tPath + np->dir * t : np->dir * t;
    return 0;
}

// A point on a junction to the piece over one of its junction links whose line holds it (the
// nearest to the line, then to the expected route s); 0 or -1.
int netFromJuncXY(tRoadEval *h, const tRoadRouteEvalIn *in, int juncObjId, tNetPos *np)
{
    const tRoadDrvPath *dp = h->route.rt->drvPath;
    const double xy[2] = {in->x, in->y};
    int best = -1;
    double bestD = 1e300, bestST[2] = {0, 0};
    tNetPos cand{};
    for (int k = 0; k < dp->count; k++) {
        const tRoadDrvPathElem &p = dp->pieces[k];
        if (!juncLinkOf(h->road, p, &cand) || cand.junc->objId != juncObjId) continue;
        const double lo = std::min(p.sRefIn, p.sRefOut), hi = std::max(p.sRefIn, p.sRefOut);
        double st[2];
        if (roadRefLineXY2ST(h->road, cand.line, xy, st, -1, 15, 1e-6, nullptr, &lo, &hi, nullptr, nullptr) != 0)
            continue;
        const double s = p.sStartRoute + pieceDir(p) * (st[0] - p.sRefIn);
        const double d = std::fabs(st[1]) + (in->s > 0 ? 1e-3 * std::fabs(s - in->s) : 0);
        if (d < bestD) bestD = d, best = k, bestST[0] = st[0], bestST[1] = st[1], *np = cand;
    }
    if (best < 0) return -1;
    const tRoadDrvPathElem &p = dp->pieces[best];
    np->piece = best;
    np->dir = pieceDir(p);
    np->linkId = -1;
    np->held = false;
    np->sRef = bestST[0], np->tRef = bestST[1];
    np->s = p.sStartRoute + np->dir * (bestST[0] - p.sRefIn);
    np->tPath = pathT(h->road, p, bestST[0]);
    np->t = h->route.pathMode ? np->dir * (bestST[1] - np->tPath) : np->dir * bestST[1];
    return 0;
}

// The link position of the point query to the piece that holds it, near the hint; 0 or -1.
int netFromXY(tRoadEval *h, const tRoadRouteEvalIn *in, tNetPos *np)
{
    const tRoadGeoEvalIn q{in->x, in->y, in->z, 0, 0};
    tRoadGeoEvalRes gr;
    if (RoadGeoEval(h, nullptr, &q, &gr) != 0) return -1;
    const tRoadDrvPath *dp = h->route.rt->drvPath;
    if (gr.onJunction || h->curType != ROAD_OT_LINK) return netFromJuncXY(h, in, h->junc.j ? h->junc.j->objId : -1, np);
    if (!h->link.link) return -1;
    struct {
        int LinkObjId;
        double s, t;
    } const g{h->link.link->objId, h->link.pos.s, h->link.pos.t};
    int best = -1;
    double bestD = 1e300;
    for (int k = 0; k < dp->count; k++) {
        const tRoadDrvPathElem &p = dp->pieces[k];
        int along = 1;
        const tRoadLinkRec *link = p.path ? roadPathGetLink(h->road, p.path->objId, &along) : nullptr;
        if (!link || link->objId != g.LinkObjId) continue;
        const double lo = std::min(p.sRefIn, p.sRefOut), hi = std::max(p.sRefIn, p.sRefOut);
        if (g.s - lo < -Eps || g.s - hi > Eps) continue;
        // Of pieces on the same stretch (a loop run twice) the one nearest the expected s wins.
        const double s = p.sStartRoute + pieceDir(p) * (g.s - p.sRefIn);
        const double d = k == h->route.piece ? -1 : in->s > 0 ? std::fabs(s - in->s) : 0;
        if (d < bestD) bestD = d, best = k;
    }
    if (best < 0) return -1;
    const tRoadDrvPathElem &p = dp->pieces[best];
    np->piece = best;
    np->dir = pieceDir(p);
    np->linkId = g.LinkObjId;
    np->line = nullptr, np->junc = nullptr;
    np->held = true;
    np->sRef = g.s, np->tRef = g.t;
    np->s = p.sStartRoute + np->dir * (g.s - p.sRefIn);
    np->tPath = pathT(h->road, p, g.s);
    np->t = h->route.pathMode ? np->dir * (g.t - np->tPath) : np->dir * g.t;
    return 0;
}

// The surface at the network position in the driving direction.
// On a junction link: x/y from its line, height and normal from the junction's surface.
// The surface fields of a route result, worked out before the result is touched.
struct tNetSurf {
    double xyz[3], nuv[3], suv[3], tuv[3];
    double s, t;
    double CurveXY;
    double Width[2];
    int onRoad;
    double LongSlope, LatSlope, CurveZ, muFric;
};

// Zeroes the result and writes the surface fields into it.
template <class Res>
void netPut(const tNetSurf &v, Res *out)
{
    std::memset(static_cast<void *>(out), 0, sizeof *out);
    for (int i = 0; i < 3; i++) {
        out->xyz[i] = v.xyz[i], out->nuv[i] = v.nuv[i];
        out->suv[i] = v.suv[i], out->tuv[i] = v.tuv[i];
    }
    out->s = v.s, out->t = v.t;
    out->CurveXY = v.CurveXY;
    out->Width[0] = v.Width[0], out->Width[1] = v.Width[1];
    out->onRoad = v.onRoad;
    out->LongSlope = v.LongSlope, out->LatSlope = v.LatSlope, out->CurveZ = v.CurveZ;
    out->muFric = v.muFric;
}

int netFillJunc(tRoadEval *h, const tNetPos &np, tNetSurf *out)
{
    const double st[2] = {np.sRef, np.tRef};
    double xy[2], dir[2], z = 0, g[2] = {0, 0}, kappa = 0;
    if (roadRefLineST2XY(h->road, np.line, st, xy, dir, 0) != 0 ||
        roadJunctionCalcZ(h->road, np.junc, xy, &z, g) != 0)
        return -1;
    roadRefLineGetCurvature(h->road, np.line, np.sRef, &kappa);
    const double d = np.dir, f[2] = {d * dir[0], d * dir[1]}, l[2] = {-f[1], f[0]};
    const double along = g[0] * f[0] + g[1] * f[1], across = g[0] * l[0] + g[1] * l[1];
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
    h->route.piece = np.piece;
    return 0;
}

int netFill(tRoadEval *h, const tNetPos &np, tNetSurf *out)
{
    if (np.line) return netFillJunc(h, np, out);
    tRoadObjGeoEvalRes r;
    if (np.held) {
        roadREFillObjResult(h, &r); // the point query placed the handle there already
    } else {
        const tRoadObjGeoEvalIn li{np.linkId, 1, np.sRef, np.tRef, 0, 0, 0};
        if (RoadLinkGeoEval(h, nullptr, &li, &r) != 0) return -1;
    }
    const double d = np.dir;
    for (int i = 0; i < 3; i++) {
        out->xyz[i] = r.xyz[i];
        out->nuv[i] = r.nuv[i];
        out->suv[i] = d * r.suv[i];
        out->tuv[i] = d * r.tuv[i];
    }
    out->s = np.s, out->t = np.t;
    out->CurveXY = d * r.CurveXY;
    out->Width[0] = d > 0 ? r.Width[0] : r.Width[1];
    out->Width[1] = d > 0 ? r.Width[1] : r.Width[0];
    out->onRoad = r.onRoad;
    out->LongSlope = d * r.dzds;
    out->LatSlope = d * r.dzdt;
    out->CurveZ = r.CurveZ;
    out->muFric = h->friction;
    h->route.piece = np.piece;
    return 0;
}

int netRoute(tRoadEval *h, int mode, const tRoadRouteEvalIn *in, tNetPos *np)
{
    return mode ? netFromXY(h, in, np) : netFromST(h, in->s, in->t, np);
}

} // namespace

int roadRouteIsBound(const tRoadEval *)
{
    return 0; // the straight routes of the flat road take no part in point queries
}

int roadRouteGlobalSearch(tRoadEval *, double, const tRoadGeoEvalIn *)
{
    return -1;
}

int roadRoutesCreateBB(tRoadInst *, int *)
{
    return 0;
}

void roadRoutesCollectBB(tRoadInst *, tRoadBBElem **, int *) {}

void roadRouteFinishBoxes(tRoadInst *, int) {}

int refLinePathGeoEval(tRoadEval *, const char *msg, const tRoadObjGeoEvalIn *in, tRoadObjGeoEvalRes *,
                       const tRoadRefLinePriv *)
{
    roadREReport(msg, "xy (%f %f) not found on refline %d", in->x, in->y, in->objId);
    return ROAD_ERR_NOT_FOUND; // no custom path exists yet to evaluate the line on
}

int RoadEvalSetRouteByObjId(tRoadEvalHdl h, int routeObjId, int pathMode)
{
    if (!h) return ROAD_ERR_NO_HANDLE;
    tRoadInst *road = h->road;
    if (const tRoadRoute *rt = road && routeObjId >= 0 ? roadRouteOf(road, routeObjId) : nullptr) {
        if (!rt->finished || !rt->drvPath || rt->drvPath->count <= 0) return ROAD_ERR_NO_ROUTE;
        h->route.rt = rt;
        h->route.flat = nullptr;
        if (pathMode) h->route.pathMode = 1;
        return 0;
    }
    for (int i = 0; road && road->Routes && i < road->nRoutes; i++) {
        if (road->Routes[i].ObjId != routeObjId) continue;
        h->route.flat = &road->Routes[i];
        h->route.rt = nullptr;
        if (pathMode) h->route.pathMode = 1;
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
    if (h->route.rt) return h->route.rt->objId;
    return h->route.flat ? h->route.flat->ObjId : -1;
}

int RoadRouteEvalExt(tRoadEvalHdl h, const char *, int mode, const tRoadRouteEvalIn *in, tRoadRouteEvalExtRes *res)
{
    if (const int rc = checkRoute(h, false, in, res); rc != 0) return rc;
    if (h->route.rt) {
        tNetPos np;
        tNetSurf v{};
        if (netRoute(h, mode, in, &np) != 0 || netFill(h, np, &v) != 0) return -1;
        tRoadRouteEvalExtRes &out = *res;
        netPut(v, &out);
        const tRoadDrvPathElem &p = h->route.rt->drvPath->pieces[np.piece];
        out.tPathOff = np.dir * np.tPath;
        out.s2End = p.sStartRoute + p.lenRef - np.s;
        out.s2Start = np.s - p.sStartRoute;
        out.sLinkStart = p.sStartRoute;
        out.sLinkEnd = p.sStartRoute + p.lenRef;
        out.LinkObjId = np.linkId;
        out.JuncObjId = np.junc ? np.junc->objId : -1;
        out.onJunction = np.junc != nullptr;
        const tRoadLinkRec *link = np.linkId >= 0 ? roadLinkOf(h->road, np.linkId) : nullptr;
        out.nextJuncObjId = link ? link->node[np.dir > 0 ? 1 : 0].juncId : -1;
        out.Path = p.path;
        if (link) roadLTGetLanesExt(&h->link.pos, RoadGetPathMode(h->road), np.dir > 0, &out.Lanes);
        return 0;
    }
    const tRoadFlatRoute *r = h->route.flat;
    tRoadRouteEvalExtRes out{};
    double st[2];
    flatRouteST(r, in, false, st, out.suv, out.tuv);
    out.xyz[0] = in->x, out.xyz[1] = in->y;
    out.nuv[2] = 1.0;
    out.s = st[0], out.t = st[1];
    out.muFric = 1.0;
    out.onRoad = 1;
    out.LinkObjId = out.JuncObjId = out.nextJuncObjId = -1;
    tRoadLaneListExt &L = out.Lanes;
    L.nLeft = std::clamp(r->nLeft, 0, (int)ROAD_LANELIST_MAX);
    L.nRight = std::clamp(r->nRight, 0, (int)ROAD_LANELIST_MAX);
    L.OwnerId = L.LSObjId = L.LaneObjId = -1;
    const double w = r->LaneWidth;
    for (int i = 0; i < ROAD_LANELIST_MAX; i++) {
        L.Left[i] = {i < L.nLeft ? w : 0.0, (i + 0.5) * w, 0, {0, 0, 0}, -1};
        L.Right[i] = {i < L.nRight ? w : 0.0, -(i + 0.5) * w, 0, {0, 0, 0}, -1};
    }
    L.ActIsRight = out.t < 0;
    const int i = w > 0 ? (int)std::floor(std::fabs(out.t) / w) : -1;
    L.iAct = i >= 0 && i < (L.ActIsRight ? L.nRight : L.nLeft) ? i : -1;
    *res = out;
    return 0;
}

int RoadRouteEval(tRoadEvalHdl h, const char *, int mode, const tRoadRouteEvalIn *in, tRoadRouteEvalRes *res)
{
    if (const int rc = checkRoute(h, true, in, res); rc != 0) return rc;
    if (h->route.rt) {
        tNetPos np;
        tNetSurf v{};
        if (netRoute(h, mode, in, &np) != 0 || netFill(h, np, &v) != 0) return -1;
        netPut(v, res);
        if (!np.line) roadLTGetLanesConsiderDirT(&h->link.pos, RoadGetPathMode(h->road), &res->Lanes, np.dir, np.tRef);
        return 0;
    }
    tRoadRouteEvalRes out{};
    double st[2];
    flatRouteST(h->route.flat, in, true, st, out.suv, out.tuv);
    out.xyz[0] = in->x, out.xyz[1] = in->y;
    out.nuv[2] = 1.0;
    out.s = st[0], out.t = st[1];
    out.onRoad = 1;
    out.muFric = 1.0;
    *res = out;
    return 0;
}
