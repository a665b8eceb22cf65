// Road evaluation: the handle (creation, reset, start object, counters, copies and checks) and
// the point query RoadGeoEval / RoadGeoEvalExt: the cached object first, its neighbours across a
// link end or a junction's arms, then the global search. A handle is used by one thread; the
// queries allocate nothing and report a failure only through the caller's message prefix.
#include "road/eval/RoadEval.h"

#include "road/core/Road.h"
#include "road/eval/RoadEval_Internal.h"
#include "road/network/RoadLane.h"
#include "road/network/RoadLaneTopology.h"
#include "road/network/RoadLink.h"
#include "road/geometry/RoadRefLine.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// One threshold with three uses: the shortest vector that is normalised, the |t| that counts as on
// the reference line, and the direction components that count as zero.
const double Eps = 1e-9;

// The 0x800 and 0x400 rules of the evaluation flags and the gradients they ask for.
void setFlags(tRoadEval *h, int flags, bool expandAll)
{
    // Only creation expands 0x800; both reset functions pass false and keep that bit as a plain
    // flag. The expanded 0x7ff no longer contains 0x800 itself.
    if (expandAll && (flags & ROAD_EVAL_ALL)) flags = 0x7ff;
    // Distances need the direction vectors and the lanes, so 0x400 alone is stored as 0x607.
    // Applying the rule a second time changes nothing, which lets a reset run it on the stored
    // flags.
    if (flags & ROAD_EVAL_DIST) flags |= 0x207;
    h->evalFlags = flags;
    h->wantGrad = (flags & 0x3f) != 0;
}

void takeRoadSettings(tRoadEval *h, tRoadInst *road)
{
    h->road = road;
    // The defaults let a handle exist without a road. The value of linkTol set here lasts only
    // until the next point query, where roadREStepTolerance replaces it; juncTol is not touched
    // there.
    h->linkTol = road ? road->LinkEPS : 1e-5;
    h->juncTol = road ? road->JuncEPS : 1e-5;
    h->linkMaxIter = road ? road->LinkMaxIter : 10;
    h->juncMaxIter = road ? road->JuncMaxIter : 40;
}

int ownerTypeOf(const tRoadLaneTopology *lt)
{
    if (!lt) return -1;
    return lt->link ? ROAD_OT_LINK : ROAD_OT_JUNCTIONLINK;
}

bool finite3(const double v[3])
{
    return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]);
}

// A vector made unit: multiplied by the inverse of its length above 1e-9, else by the length.
void unit3(double v[3])
{
    const double l = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    // (3, 4, 0) has length 5 and becomes (0.6, 0.8, 0). The other branch avoids a division by
    // zero, and a zero vector stays zero.
    const double f = l > Eps ? 1.0 / l : l;
    v[0] *= f, v[1] *= f, v[2] *= f;
}

// Step 4 of the point query: the start object, when one is set, replaces the cached one.
void applyStartObject(tRoadEval *h, bool checkTableSize)
{
    const int id = h->startObjId;
    if (id == -1) return;
    tRoadInst *road = h->road;
    if (checkTableSize && id >= road->Obj.Cap) return;
    // The id was checked when it was set, but it outlives a road change through
    // roadREForgetIfChanged, so its object may be gone by now; the cache then stays as it is.
    const tRoadObjEntry *e = roadGetObjEntry(road, id);
    if (!e) return;
    if (e->Type == ROAD_OT_JUNCTION) {
        // With no link cached, updateRHdl takes its junction branch first.
        roadREClearLink(h);
        tRoadJunctionRec *j = static_cast<tRoadJunctionRec *>(e->Record);
        // For the same junction the patch, arm and position stay as the starting point of the next
        // search; another junction must not inherit them.
        if (j != h->junc.j) {
            roadREClearJunc(h);
            h->junc.j = j;
            h->ltOwnerType = -1;
        } else {
            h->ltOwnerType = ownerTypeOf(h->junc.pos.lt);
        }
    } else if (e->Type == ROAD_OT_LINK) {
        // Dropping the junction makes updateRHdl start on the link even if the last answer lay on
        // a junction.
        roadREClearJunc(h);
        roadResetLinkRE(h, static_cast<tRoadLinkRec *>(e->Record));
    }
}

// Lane id of the extended point query for a position on a link outside junction areas.
int laneAt(const tRoadEval *h, int heading)
{
    const tRoadLaneTopoPos &p = h->link.pos;
    if (!p.lt || !p.ls || !p.piece) return -1;
    const tRoadLaneSectionPriv *ls = p.ls;
    const int first = p.t > Eps ? ROAD_SIDE_LEFT : ROAD_SIDE_RIGHT;
    // The side that t points to is tried first, then the other one. Both 1 - first and the side ==
    // 0 test rely on the side constants being 0 for left and 1 for right.
    for (int k = 0; k < 2; k++) {
        const int side = k == 0 ? first : 1 - first;
        const int n = side == 0 ? p.piece->nLeft : p.piece->nRight;
        // Both limits are needed: the piece gives the number of lanes to look at, while the
        // section's count bounds the array that is indexed.
        for (int i = 0; i < n && i < ls->nLanes[side]; i++)
            if (isOnLane(&p, side, i)) return ls->lanes[side][i]->objId;
    }
    // On the reference line with no lane found, the traffic rule and the heading decide. In
    // right-hand traffic with two right lanes, heading 1 gives right lane 0 and heading -1 gives
    // left lane 0, or -1 if there is no left lane.
    if (std::fabs(p.t) <= Eps) {
        const int mode = RoadGetPathMode(h->road);
        if (mode == ROAD_RIGHTHAND && ls->nLanes[ROAD_SIDE_RIGHT] > 1)
            return heading > 0 ? ls->lanes[ROAD_SIDE_RIGHT][0]->objId
                               : (ls->nLanes[ROAD_SIDE_LEFT] > 0 ? ls->lanes[ROAD_SIDE_LEFT][0]->objId : -1);
        if (mode == ROAD_LEFTHAND && ls->nLanes[ROAD_SIDE_LEFT] > 1)
            return heading > 0 ? ls->lanes[ROAD_SIDE_LEFT][0]->objId
                               : (ls->nLanes[ROAD_SIDE_RIGHT] > 0 ? ls->lanes[ROAD_SIDE_RIGHT][0]->objId : -1);
    }
    return p.laneId;
}

// Steps 1 to 10 of the point query, common to both forms; 0 when the handle holds the point.
int locate(tRoadEval *h, const char *msg, const tRoadGeoEvalIn *in, bool ext)
{
    if (!h) return ROAD_ERR_NO_HANDLE;
    if (!h->road) return ROAD_ERR_ROAD;
    if (!h->road->Valid) return ROAD_ERR_NOT_VALID;
    // Has to precede every use of cached pointers, and itself needs the road pointer checked
    // above.
    roadREForgetIfChanged(h);
    if (!in) return ROAD_ERR_NOT_FOUND;
    h->nQueries++;
    // Compares the new point with h->pos, the previous answer, so it must run before the search
    // overwrites that position.
    roadREStepTolerance(h, in->x, in->y);
    roadResetRE(h);
    applyStartObject(h, !ext);
    // A point that is no number lies on no road.
    const bool found = std::isfinite(in->x) && std::isfinite(in->y) && updateRHdl(h, in) == 0;
    if (!found) {
        if (msg) roadREReport(msg, "xyz (%.2f %.2f %.2f) not found on Road", in->x, in->y, in->z);
        return ROAD_ERR_NOT_FOUND;
    }
    // The search can succeed and still yield a coordinate that is not finite; the handle keeps
    // that position, but the caller gets an error and no result.
    return finite3(h->pos) ? 0 : ROAD_ERR_NOT_FINITE;
}

bool onJunctionNow(const tRoadEval *h)
{
    return h->curType == ROAD_OT_JUNCTION || h->onJunction != ROAD_RE_AREA_NONE;
}

} // namespace

// ---- handles ----

// A handle last answered before its road was changed and finished again forgets what it cached
// (link, lane section, pieces, profile nodes, junction patch, route): those may have been freed
// or moved. What the caller set (name, bump mask, flags, start object) and the counters stay.
void roadREForgetIfChanged(tRoadEval *h)
{
    if (h->roadFinishes == h->road->Finishes) return;
    // The reset ends in roadInitRE, which clears the start object and both counters, so they are
    // saved here and put back afterwards. The route binding is not restored; the caller has to
    // bind it again.
    const int startObjId = h->startObjId, nQueries = h->nQueries, nGlobal = h->nGlobalSearches;
    RoadResetRoadEval(h, h->road);
    h->startObjId = startObjId;
    h->nQueries = nQueries;
    h->nGlobalSearches = nGlobal;
}

void roadRELaneTopoPosClear(tRoadLaneTopoPos *p)
{
    *p = tRoadLaneTopoPos{};
    p->laneId = -1;
    p->idx = -1;
    p->frameS = -1;
}

// Leaves junc.lastId alone, so the extended query can still report the last visited junction after
// the cached one is dropped.
void roadREClearJunc(tRoadEval *h)
{
    h->junc.j = nullptr;
    h->junc.patch = nullptr;
    h->junc.arm = -1;
    roadRELaneTopoPosClear(&h->junc.pos);
}

// Leaves link.lastId alone: on a junction the extended query reports it as the last visited link.
void roadREClearLink(tRoadEval *h)
{
    h->link.link = nullptr;
    h->link.end = -1;
    for (int &p : h->link.prof) p = -1;
    h->link.forward = 0;
    roadRELaneTopoPosClear(&h->link.pos);
    h->stretch.lt = nullptr;
    h->stretch.link = nullptr;
}

void roadResetLinkRE(tRoadEval *h, tRoadLinkRec *link)
{
    // Resetting to the link already cached keeps its position, so the next search continues from
    // the old s; only a different link starts from a cleared position.
    if (link != h->link.link) {
        roadREClearLink(h);
        h->link.link = link;
        h->link.pos.lt = link ? link->lt : nullptr;
    }
    h->ltOwnerType = ownerTypeOf(link ? link->lt : nullptr);
}

// Clears what belongs to a single query. The cached link, junction and position stay, since the
// next search and the step tolerance start from them.
void roadResetRE(tRoadEval *h)
{
    h->status &= ~(ROAD_RE_NO_GLOBAL | ROAD_RE_IN_GLOBAL);
    h->areaObjId = -1;
    h->onJunction = ROAD_RE_AREA_NONE;
    h->dzdx = h->dzdy = 0;
    h->gradAux[0] = h->gradAux[1] = 0;
    h->dzds = h->dzdt = 0;
    h->curvS = h->curvT = 0;
}

// Expects h->road to be set already, because the last line reads its finish count. Name, bump mask
// and evaluation flags are left alone.
void roadInitRE(tRoadEval *h)
{
    h->startObjId = -1;
    h->nQueries = h->nGlobalSearches = 0;
    h->status = 0;
    h->areaObjId = -1;
    h->onJunction = ROAD_RE_AREA_NONE;
    h->onRoad = 0;
    h->ltOwnerType = -1;
    h->curType = -1;
    for (double &v : h->pos) v = 0;
    for (double &v : h->tang) v = 0;
    h->lat[0] = h->lat[1] = h->latExtra = 0;
    h->dzdx = h->dzdy = h->dzds = h->dzdt = 0;
    h->gradAux[0] = h->gradAux[1] = 0;
    h->curvS = h->curvT = 0;
    h->friction = 0;
    h->margins[0] = h->margins[1] = 1e9;
    roadREClearJunc(h);
    h->junc.lastId = -1;
    h->junc.u = h->junc.v = 0.5;
    h->junc.rot = 0;
    roadREClearLink(h);
    h->link.lastId = -1;
    // Must follow roadREClearLink, which sets this field to 0.
    h->link.forward = 1;
    h->crgHit = 0;
    h->crgLastId[0] = h->crgLastId[1] = -1;
    for (tRoadOpenCRGQuery &q : h->crgQuery) roadOpenCRGQueryClear(&q, -1);
    h->route.rt = nullptr;
    h->route.piece = -1;
    h->route.pathMode = 0;
    h->route.ltPos = nullptr;
    h->route.s = -1;
    h->route.linkOfPath = nullptr;
    h->route.pathLink = nullptr;
    h->route.runPiece = -1;
    roadEvalStartJuncSteps(h);
    // Records which finish of the road the cache belongs to; roadREForgetIfChanged compares
    // against it.
    h->roadFinishes = h->road ? h->road->Finishes : 0;
}

tRoadEval *roadMemCpyRE(tRoadEval *dst, const tRoadEval *src)
{
    // A shallow copy: dst shares src's name and other pointers, and whatever dst held before is
    // overwritten without being freed. The two must therefore not both go to RoadDeleteRoadEval.
    std::memcpy(static_cast<void *>(dst), src, sizeof *dst);
    // ltPos may point into the handle itself. Copied unchanged it would still refer to src, so it
    // is moved to the same member of dst; a pointer to anywhere else becomes null.
    if (src->route.ltPos == &src->link.pos)
        dst->route.ltPos = &dst->link.pos;
    else if (src->route.ltPos == &src->junc.pos)
        dst->route.ltPos = &dst->junc.pos;
    else
        dst->route.ltPos = nullptr;
    return dst;
}

int roadCheckRE(tRoadEval *h, const char *msg, int needRoute)
{
    if (!h) {
        if (msg) roadREReport(msg, "invalid road eval handle");
        return ROAD_ERR_NO_HANDLE;
    }
    if (!h->road) {
        if (msg) roadREReport(msg, "invalid road handle");
        return ROAD_ERR_ROAD;
    }
    // Comes before the route test, since forgetting unbinds the route: after the road is finished
    // again, a caller that needs a route gets ROAD_ERR_ROUTE_HDL until it binds one.
    if (h->road->Valid) roadREForgetIfChanged(h);
    if (needRoute && !h->route.rt) {
        if (msg) roadREReport(msg, "invalid route handle");
        return ROAD_ERR_ROUTE_HDL;
    }
    return h->road->Valid ? 0 : ROAD_ERR_NOT_VALID;
}

void roadREStepTolerance(tRoadEval *h, double x, double y)
{
    // Small steps get a finer tolerance, half the step held between 1e-7 and 1e-5: a move of 1e-5
    // in x gives 5e-6, a move of 1 m gives 1e-5. Opposite changes in x and y cancel, which only
    // makes the tolerance finer.
    const double d = std::fabs((x + y) - (h->pos[0] + h->pos[1]));
    if (d < 2e-5)
        h->linkTol = d > 2e-7 ? d * 0.5 : 1e-7;
    else
        h->linkTol = 1e-5;
}

void roadREReport(const char *msg, const char *fmt, ...)
{
    if (!msg) return;
    char text[512];
    va_list ap;
    va_start(ap, fmt);
    // Longer text is cut to 511 characters and stays terminated.
    vsnprintf(text, sizeof text, fmt, ap);
    va_end(ap);
    RoadLogErr(2, "%s%s%s", msg, msg[0] ? " " : "", text);
}

tRoadEvalHdl RoadNewRoadEval(tRoadInst *road, int bumpMask, int evalFlags, const char *name)
{
    auto *h = static_cast<tRoadEval *>(roadMemCalloc(1, sizeof(tRoadEval)));
    char *copy = name ? roadStrDup(name, nullptr) : nullptr;
    // A failed name copy fails the whole creation. Either pointer may be null here, which free
    // accepts.
    if (!h || (name && !copy)) {
        free(h);
        free(copy);
        if (road) roadLog(road, ROAD_ERR_MEMORY, ROAD_MSG_ERROR, "Getting road eval handle - failed to allocate memory");
        return nullptr;
    }
    h->name = copy;
    h->bumpMask = bumpMask;
    setFlags(h, evalFlags, true);
    takeRoadSettings(h, road);
    roadInitRE(h);
    return h;
}

void RoadDeleteRoadEval(tRoadEvalHdl h)
{
    if (!h) return;
    // Takes the handle as its argument, so it has to run before the handle is freed.
    roadEvalFreeStepMemo(h);
    free(h->name);
    free(h);
}

void RoadResetRoadEval(tRoadEvalHdl h, tRoadInst *road)
{
    if (!h) return;
    takeRoadSettings(h, road);
    setFlags(h, h->evalFlags, false);
    roadInitRE(h);
}

void RoadResetMaskRoadEval(tRoadEvalHdl h, tRoadInst *road, int bumpMask, int evalFlags)
{
    if (!h) return;
    h->bumpMask = bumpMask;
    setFlags(h, evalFlags, false);
    takeRoadSettings(h, road);
    roadInitRE(h);
}

int RoadSetRoadEvalObjId(tRoadEvalHdl h, int objId)
{
    if (!h) return -1;
    // The range is tested before the look-up, so any id may be passed. As -1 is refused too, a
    // start object cannot be removed here; a reset of the handle does that.
    const tRoadObjEntry *e = h->road && objId >= 0 && objId < h->road->Obj.Cap ? roadGetObjEntry(h->road, objId) : nullptr;
    if (!e || (e->Type != ROAD_OT_LINK && e->Type != ROAD_OT_JUNCTION)) return -1;
    h->startObjId = objId;
    return 0;
}

int RoadGetRoadEvalObjId(tRoadEvalHdl h)
{
    return h ? h->startObjId : -1;
}

int RoadEvalGetStat(tRoadEvalHdl h, tRoadEvalStat *out)
{
    if (!h || !out) return -1;
    out->nQueries = h->nQueries;
    out->nGlobalSearches = h->nGlobalSearches;
    return 0;
}

const char *RoadEvalGetName(tRoadEvalHdl h)
{
    return h ? h->name : nullptr;
}

// ---- the local search ----

int updateRHdl(tRoadEval *h, const tRoadGeoEvalIn *in)
{
    tRoadInst *road = h->road;
    // The junction goes first when the last answer lay on it, or when no link is cached.
    const bool juncFirst = (h->curType == ROAD_OT_JUNCTION && h->junc.j) || (!h->link.link && h->junc.j);
    if (!juncFirst && h->link.link) {
        tRoadLinkRec *link = h->link.link;
        if (roadUpdateRHdlLinkShared(h, in) == 0) return 0;
        if (link->objId == h->startObjId) return -1; // a link given as start object is never left
        const double len = roadLinkGetLength(link);
        // Picks the link end nearer to the last s: on a link of length 100, s = 30 gives node 0
        // and s = 50 gives node 1.
        const int node = 0.5 * len > h->link.pos.s ? 0 : 1;
        h->link.end = node;
        tRoadJunctionRec *j = roadJunctionEvalOf(road, link->node[node].juncId);
        // Direct junctions are passed over here, and the query goes on to the global search.
        if (j && roadJunctionEvalKind(j) != ROAD_JUNC_KIND_DIRECT) {
            h->junc.arm = roadJunctionEvalArmIndex(road, j, link->node[node].armId);
            if (roadUpdateRHdlJunc(h, j, in, 0, 0) == 0) return 0;
        }
    } else if (h->junc.j) {
        // Unlike a start link, a start junction can be left: its arms and then the global search
        // follow.
        tRoadJunctionRec *j = h->junc.j;
        if (roadUpdateRHdlJunc(h, j, in, 0, 0) == 0) return 0;
        const int arm = h->junc.arm;
        // The link on the handle's current arm is tried before the others, and the loop below
        // skips that arm.
        const int armLink = arm >= 0 ? roadJunctionEvalArmLink(road, j, arm) : -1;
        if (armLink >= 0) {
            if (tRoadLinkRec *l = roadLinkOf(road, armLink)) {
                roadResetLinkRE(h, l);
                if (roadUpdateRHdlLink(h, in, 0, 1) == 0) return 0;
            }
        }
        for (int i = 0; i < roadJunctionEvalArmCount(j); i++) {
            if (i == arm) continue;
            tRoadLinkRec *l = roadLinkOf(road, roadJunctionEvalArmLink(road, j, i));
            if (!l) continue;
            // Each attempt replaces the cached link, so a failed one is not undone before the next
            // arm is tried.
            roadResetLinkRE(h, l);
            if (roadUpdateRHdlLink(h, in, 0, 1) == 0) return 0;
        }
    }
    // Also reached directly when nothing is cached, as on a new handle's first query.
    if (h->status & ROAD_RE_NO_GLOBAL) return -1;
    return roadGlobalSearch(h, in);
}

int roadOnRoad(const tRoadEval *h)
{
    // A junction position sets its own code (0 for a point projected onto a Standard border).
    return h->link.link || h->curType == ROAD_OT_JUNCTION ? h->onRoad : 1;
}

// ---- point queries ----

int RoadGeoEval(tRoadEvalHdl h, const char *msg, const tRoadGeoEvalIn *in, tRoadGeoEvalRes *res)
{
    const int rc = locate(h, msg, in, false);
    if (rc != 0) return rc;
    // Without a result record the call still moves the handle to the point.
    if (!res) return 0;
    *res = tRoadGeoEvalRes{};
    for (int i = 0; i < 3; i++) res->xyz[i] = h->pos[i];
    if (h->evalFlags & ROAD_EVAL_NORMAL) roadCalcNUV(h, res->nuv);
    res->onRoad = roadOnRoad(h);
    res->onJunction = onJunctionNow(h);
    res->muFric = h->friction;
    return 0;
}

int RoadGeoEvalExt(tRoadEvalHdl h, const char *msg, const tRoadGeoEvalIn *in, tRoadGeoEvalExtRes *res)
{
    const int rc = locate(h, msg, in, true);
    if (rc != 0) return rc;
    const int flags = h->evalFlags;
    // The normal first: one that is no number leaves the caller's record untouched.
    const bool vectors = (flags & (ROAD_EVAL_NORMAL | ROAD_EVAL_TANGENT | ROAD_EVAL_LATERAL)) != 0;
    double n[3];
    if (vectors) {
        roadCalcNUV(h, n);
        if (!finite3(n)) return ROAD_ERR_NOT_FINITE;
    }
    // Filled once, in place (a record of our own when the caller gives none).
    tRoadGeoEvalExtRes own;
    tRoadGeoEvalExtRes &r = res ? *res : own;
    r = tRoadGeoEvalExtRes{};
    for (int i = 0; i < 3; i++) r.xyz[i] = h->pos[i];
    const bool onJunc = onJunctionNow(h);
    if (onJunc) {
        r.onJunction = 1;
    } else {
        r.s = h->link.pos.s;
        r.t = h->link.pos.t;
    }
    r.muFric = h->friction;
    r.onRoad = roadOnRoad(h);
    // The remaining fields, ids included, keep the 0 from the clearing above.
    if (flags == 0) { // position, s, t, friction and the two flags only
        if (h->link.link) h->link.lastId = h->link.link->objId;
        return 0;
    }
    if (vectors) {
        for (int i = 0; i < 3; i++) r.nuv[i] = n[i];
        r.suv[0] = h->tang[0], r.suv[1] = h->tang[1], r.suv[2] = h->dzds;
        unit3(r.suv);
        // The horizontal tangent turned left by 90 degrees, with the lateral slope as its height
        // component.
        r.tuv[0] = -h->tang[1], r.tuv[1] = h->tang[0], r.tuv[2] = h->dzdt;
        unit3(r.tuv);
    }
    // With tuv filled, the test below has the sign of the dot product of travel and horizontal
    // tangent. For tangent (1, 0), tuv is (0, 1) and travel (-1, 0) gives -1; travel exactly
    // across the road gives 0 and also counts as -1.
    const double dx = in->dx, dy = in->dy;
    if (std::fabs(dx) <= Eps && std::fabs(dy) <= Eps)
        r.HeadingSign = 1;
    else
        r.HeadingSign = dx * r.tuv[1] - dy * r.tuv[0] > 0 ? 1 : -1;
    // The last ids are refreshed before they are reported, so an object that is no longer cached
    // still shows the id of the last visit.
    if (h->link.link) h->link.lastId = h->link.link->objId;
    if (h->junc.j) h->junc.lastId = roadJunctionEvalObjId(h->junc.j);
    r.LinkObjId = h->link.lastId;
    r.JuncObjId = h->junc.lastId;
    const bool onLink = h->link.link && !onJunc;
    r.LaneObjId = onLink ? laneAt(h, r.HeadingSign) : -1;
    r.nextJuncObjId = -1;
    if (flags & ROAD_EVAL_DIST) {
        // From here both vectors follow the direction of travel, height components included; the
        // normal is not turned.
        if (r.HeadingSign == -1)
            for (int i = 0; i < 3; i++) r.suv[i] = -r.suv[i], r.tuv[i] = -r.tuv[i];
        if (onLink) {
            const tRoadLinkRec *l = h->link.link;
            const double s = r.s;
            // With nodes at s = 0 and 100 and the point at s = 30, heading 1 gives 70 ahead and 30
            // behind, heading -1 the reverse. On a junction the distances stay 0 and the next
            // junction -1.
            if (r.HeadingSign > 0) {
                r.s2nextJunc = l->node[1].s - s;
                r.s2lastJunc = s - l->node[0].s;
                r.tTravel = r.t;
                r.nextJuncObjId = l->node[1].juncId;
            } else {
                r.s2nextJunc = s - l->node[0].s;
                r.s2lastJunc = l->node[1].s - s;
                r.tTravel = -r.t;
                r.nextJuncObjId = l->node[0].juncId;
            }
        }
    }
    return 0;
}
