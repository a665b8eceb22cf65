// Road evaluation, link and junction steps shared between handles: a user that asks one point
// through several handles in a cycle (the road sensor's point, route and path queries) lets the
// later handles take the foot point and the surface that the first one found there. A link step
// is a function of the point and of the state it starts from (the link, the place on it, the last
// point, the tolerances), so a handle whose state equals the one the source started from gets the
// source's answer bit for bit; any other handle makes the step itself. On a junction link the
// steps are the foot point on the junction link's line and the junction's surface at a point of
// it, functions of what they ask alone: a handle takes them from its source, or from its own
// query a moment before, where it asks the very same. One thread per group of handles; nothing
// here allocates but the setup.
#include "road/eval/RoadEval.h"

#include "road/core/Road.h"
#include "road/eval/RoadEval_Internal.h"
#include "road/network/RoadJunction.h"
#include "road/core/RoadMemory.h"
#include "road/geometry/RoadRefLine.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

// A foot point on a junction link's line within a range of s: what was asked, what it gave.
struct tRoadJuncFootMemo {
    bool valid;
    const tRoadRefLinePriv *line;
    double xy[2], range[2];
    int rc;
    double st[2];
};

// The junction's surface at a point: height and gradient.
struct tRoadJuncZMemo {
    bool valid;
    const tRoadJunctionRec *j;
    double xy[2];
    int rc;
    double z, g[2];
};

// One link step of a handle: what it started from and what it gave.
struct tRoadLinkStepMemo {
    bool valid;
    // From: the link and the place on it, the point asked and the one before it, the search's
    // tolerance, iteration limit and margins, the height-profile hints.
    const tRoadLinkRec *link;
    tRoadLaneTopoPos from;
    double xy[2], prev[2];
    double linkTol, margins[2];
    int linkMaxIter;
    int fromProf[3];
    // The surface's settings: the bump mask and the height flags (gradients, curvatures).
    int bumpMask, zFlags;
    // Gave: the place on the link, the line's tangent, the lateral class, the surface.
    tRoadLaneTopoPos pos;
    int prof[3];
    double tang[3];
    int onRoad;
    double z, dzdx, dzdy, dzds, dzdt, curvS, curvT, friction;
    int crgHit;
    // The junction steps of the handle's current query: the foot point on a junction link's
    // line, and the junction's surface at the two points a route query asks there (the point of
    // the line, and the same point as the junction link's query places it).
    tRoadJuncFootMemo foot;
    tRoadJuncZMemo surf[2];
    int surfNext; // the entry the next surface step overwrites
};

namespace {

// A step that moves more than this along the link may be refused near the link's ends by a
// handle that knows the link from its last query; such steps are not shared.
constexpr double MaxSharedMove = 10.0;

// The height flags the surface part of a step depends on.
int zFlags(const tRoadEval *h)
{
    const bool curv = (h->evalFlags & ROAD_EVAL_CURVZ) != 0;
    return (h->wantGrad || curv ? 1 : 0) | (curv ? 2 : 0) | ((h->evalFlags & ROAD_EVAL_BUMPS) ? 4 : 0);
}

// Whether h stands where the memo's step started, for the same point. The lane last listed at
// the position is no part of it: the lane lists of a handle write it, the step neither reads nor
// changes it.
bool sameStart(const tRoadEval *h, const tRoadLinkStepMemo &m, const double xy[2])
{
    if (!(m.valid && m.link == h->link.link && m.xy[0] == xy[0] && m.xy[1] == xy[1] && m.prev[0] == h->pos[0] &&
          m.prev[1] == h->pos[1] && m.linkTol == h->linkTol && m.linkMaxIter == h->linkMaxIter &&
          m.margins[0] == h->margins[0] && m.margins[1] == h->margins[1]))
        return false;
    tRoadLaneTopoPos p = h->link.pos;
    p.laneId = m.from.laneId;
    return p == m.from;
}

bool sameSurface(const tRoadEval *h, const tRoadLinkStepMemo &m)
{
    return m.bumpMask == h->bumpMask && m.zFlags == zFlags(h) && m.fromProf[0] == h->link.prof[0] &&
           m.fromProf[1] == h->link.prof[1] && m.fromProf[2] == h->link.prof[2];
}

// The memo's step taken over: the place on the link, and the surface there (or, with other
// surface settings, worked out here); 0 or -1.
int take(tRoadEval *h, const tRoadLinkStepMemo &m, const double xy[2])
{
    const int laneId = h->link.pos.laneId;
    h->link.pos = m.pos;
    h->link.pos.laneId = laneId;
    for (int i = 0; i < 3; i++) h->tang[i] = m.tang[i];
    h->pos[0] = xy[0], h->pos[1] = xy[1];
    h->onRoad = m.onRoad;
    h->nStepsTaken++;
    if (!sameSurface(h, m)) return roadCalcLinkZ(h, h->link.link);
    for (int k = 0; k < 3; k++) h->link.prof[k] = m.prof[k];
    h->pos[2] = m.z;
    h->dzdx = m.dzdx, h->dzdy = m.dzdy, h->dzds = m.dzds, h->dzdt = m.dzdt;
    h->curvS = m.curvS, h->curvT = m.curvT;
    h->friction = m.friction;
    h->crgHit = m.crgHit;
    h->curType = ROAD_OT_LINK;
    return 0;
}

void keepFrom(const tRoadEval *h, const double xy[2], tRoadLinkStepMemo &m)
{
    m.valid = false;
    m.link = h->link.link;
    m.from = h->link.pos;
    m.xy[0] = xy[0], m.xy[1] = xy[1];
    m.prev[0] = h->pos[0], m.prev[1] = h->pos[1];
    m.linkTol = h->linkTol;
    m.margins[0] = h->margins[0], m.margins[1] = h->margins[1];
    m.linkMaxIter = h->linkMaxIter;
    for (int k = 0; k < 3; k++) m.fromProf[k] = h->link.prof[k];
    m.bumpMask = h->bumpMask;
    m.zFlags = zFlags(h);
}

// What a successful step gave, kept when it is one that others may take: on the same link, on
// the road, outside junctions and their areas, and a short move.
void keepGave(const tRoadEval *h, bool juncBefore, tRoadLinkStepMemo &m)
{
    if (juncBefore || h->junc.j || h->curType != ROAD_OT_LINK || h->link.link != m.link ||
        h->onJunction != ROAD_RE_AREA_NONE || h->areaObjId != -1 || h->onRoad == 0 ||
        !(std::fabs(h->link.pos.s - m.from.s) <= MaxSharedMove))
        return;
    m.pos = h->link.pos;
    for (int k = 0; k < 3; k++) m.prof[k] = h->link.prof[k], m.tang[k] = h->tang[k];
    m.onRoad = h->onRoad;
    m.z = h->pos[2];
    m.dzdx = h->dzdx, m.dzdy = h->dzdy, m.dzds = h->dzds, m.dzdt = h->dzdt;
    m.curvS = h->curvS, m.curvT = h->curvT;
    m.friction = h->friction;
    m.crgHit = h->crgHit;
    m.valid = true;
}

// Bit for bit the same values (a NaN equals itself, -0 differs from 0).
bool same(const double *a, const double *b, int n)
{
    return std::memcmp(a, b, size_t(n) * sizeof *a) == 0;
}

const tRoadJuncFootMemo *footIn(const tRoadLinkStepMemo *m, const tRoadRefLinePriv *line, const double xy[2],
                                const double range[2])
{
    return m && m->foot.valid && m->foot.line == line && same(m->foot.xy, xy, 2) && same(m->foot.range, range, 2)
               ? &m->foot
               : nullptr;
}

const tRoadJuncZMemo *zIn(const tRoadLinkStepMemo *m, const tRoadJunctionRec *j, const double xy[2])
{
    for (int k = 0; m && k < 2; k++)
        if (m->surf[k].valid && m->surf[k].j == j && same(m->surf[k].xy, xy, 2)) return &m->surf[k];
    return nullptr;
}

} // namespace

int roadJuncLineFootShared(tRoadEval *h, const tRoadRefLinePriv *line, const double xy[2], double lo, double hi,
                           double st[2])
{
    const double range[2] = {lo, hi};
    const tRoadJuncFootMemo *m = footIn(h->stepSource ? h->stepSource->stepMemo : nullptr, line, xy, range);
    if (!m) m = footIn(h->stepMemo, line, xy, range);
    if (m) {
        st[0] = m->st[0], st[1] = m->st[1];
        h->nStepsTaken++;
        return m->rc;
    }
    const int rc = roadRefLineXY2ST(h->road, line, xy, st, -1, 15, 1e-6, nullptr, &lo, &hi, nullptr, nullptr);
    if (tRoadLinkStepMemo *own = h->stepMemo)
        own->foot = {true, line, {xy[0], xy[1]}, {lo, hi}, rc, {st[0], st[1]}};
    return rc;
}

int roadJunctionCalcZShared(tRoadEval *h, tRoadJunctionRec *j, const double xy[2], double *z, double g[2])
{
    const tRoadJuncZMemo *m = zIn(h->stepSource ? h->stepSource->stepMemo : nullptr, j, xy);
    if (!m) m = zIn(h->stepMemo, j, xy);
    if (m) {
        if (m->rc == 0) *z = m->z, g[0] = m->g[0], g[1] = m->g[1];
        h->nStepsTaken++;
        return m->rc;
    }
    double zz = 0, gg[2] = {0, 0};
    const int rc = roadJunctionCalcZ(h->road, j, xy, &zz, gg);
    if (rc == 0) *z = zz, g[0] = gg[0], g[1] = gg[1];
    if (tRoadLinkStepMemo *own = h->stepMemo) {
        own->surf[own->surfNext] = {true, j, {xy[0], xy[1]}, rc, zz, {gg[0], gg[1]}};
        own->surfNext = 1 - own->surfNext;
    }
    return rc;
}

void roadEvalStartJuncSteps(tRoadEval *h)
{
    if (tRoadLinkStepMemo *own = h->stepMemo) {
        own->foot.valid = false;
        own->surf[0].valid = own->surf[1].valid = false;
    }
}

int roadUpdateRHdlLinkShared(tRoadEval *h, const tRoadGeoEvalIn *in)
{
    const double xy[2] = {in->x, in->y};
    tRoadLinkStepMemo *own = h->stepMemo;
    const bool juncBefore = h->junc.j != nullptr;
    if (own) keepFrom(h, xy, *own);
    int rc;
    const tRoadLinkStepMemo *src = h->stepSource ? h->stepSource->stepMemo : nullptr;
    if (src && !juncBefore && sameStart(h, *src, xy))
        rc = take(h, *src, xy);
    else
        rc = roadUpdateRHdlLink(h, in, 0, 1);
    if (own && rc == 0) keepGave(h, juncBefore, *own);
    return rc;
}

void roadEvalFreeStepMemo(tRoadEval *h)
{
    free(h->stepMemo);
    h->stepMemo = nullptr;
}

int RoadEvalTakeStepsFrom(tRoadEvalHdl h, tRoadEvalHdl source)
{
    if (!h) return ROAD_ERR_NO_HANDLE;
    if (source && source != h && !source->stepMemo) {
        source->stepMemo = static_cast<tRoadLinkStepMemo *>(roadMemCalloc(1, sizeof(tRoadLinkStepMemo)));
        if (!source->stepMemo) {
            if (source->road)
                roadLog(source->road, ROAD_ERR_MEMORY, ROAD_MSG_ERROR, "Sharing road eval steps - failed to allocate memory");
            return ROAD_ERR_MEMORY;
        }
    }
    h->stepSource = source != h ? source : nullptr;
    return 0;
}
