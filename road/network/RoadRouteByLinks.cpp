// Road routes by waypoint links: the lane choice along a matched link list (which paths can carry
// the route into the next link, the chains of paths through a junction, the walk lane section by
// lane section that keeps to the preferred side far from the junction and changes lanes in time
// before it, the lane changes made as connector paths), the tidying of a route's driving path
// (lane changes taken back soon after dropped, short ones lengthened; connector paths the road
// had before are never deleted) and the builder that turns each reachable stretch of waypoints
// into a named, finished route. One thread per instance; not per cycle.
#include "road/network/RoadRouteMatching.h"

#include "road/core/Road.h"
#include "road/network/RoadConPath.h"
#include "road/network/RoadDrvPath.h"
#include "road/network/RoadJunction.h"
#include "road/network/RoadJunctionLink.h"
#include "road/network/RoadLane.h"
#include "road/network/RoadLaneTopology.h"
#include "road/network/RoadLink.h"
#include "road/network/RoadPath.h"
#include "road/network/RoadRoute.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

constexpr double Eps = 1e-9;
constexpr int MaxChainDepth = 16;

// ---- lanes and their states ----

bool usableKind(int kind)
{
    return kind == 0 || kind == 14 || kind == 15 || kind == 17 || kind == 18;
}

bool barrierKind(int kind)
{
    return kind == 12 || kind == 20;
}

const tRoadLanePriv *laneOf(tRoadInst *road, const tRoadPath *p)
{
    return p && p->kind == ROAD_OT_LANEPATH ? roadLanePathLane(road, roadPathPrivOfPub(p)) : nullptr;
}

bool usableLane(tRoadInst *road, const tRoadPath *p)
{
    const tRoadLanePriv *l = laneOf(road, p);
    return l && usableKind(l->kind) && l->lanePathId == p->objId;
}

// The width state at the start or the end (-1 at the start counts as fine).
bool drivable(const tRoadPath *p, bool atEnd)
{
    if (!atEnd) return p->widthOkAtStart != 0;
    const bool start = p->widthOkAtStart != 0;
    return (p->nWidthSwitch % 2 == 0) ? start : !start;
}

const tRoadLaneSectionPriv *lsOf(tRoadInst *road, const tRoadPath *p)
{
    const tRoadLanePriv *l = laneOf(road, p);
    return l ? roadLaneSectionOf(road, l->lsId) : nullptr;
}

tRoadPath *neighbour(const tRoadPath *p, int side)
{
    return side == 1 ? p->rightPath : p->leftPath;
}

bool onLink(tRoadInst *road, const tRoadPath *p)
{
    return roadLinkOf(road, p->rootObjId) != nullptr;
}

// The first neighbour on a side (1 right, 0 left) of usable kind with a successor on a link;
// NULL at a barrier or at the road's edge.
tRoadPath *getValidNeighborPath(tRoadInst *road, const tRoadPath *p, int side)
{
    for (tRoadPath *q = neighbour(p, side); q; q = neighbour(q, side)) {
        const tRoadLanePriv *l = laneOf(road, q);
        if (!l || barrierKind(l->kind)) return nullptr;
        if (!usableKind(l->kind)) continue;
        for (int i = 0; i < q->outList.count; i++)
            if (onLink(road, q->outList.entries[i].path)) return q;
    }
    return nullptr;
}

// The path the walk goes on to straight ahead: the last successor on a link that is a usable lane
// path usable at its start, else the first user or connector path leaving at or after s.
tRoadPath *pathGetNext(tRoadInst *road, const tRoadPath *p, double s)
{
    tRoadPath *lane = nullptr, *other = nullptr;
    for (int i = 0; i < p->outList.count; i++) {
        tRoadPath *q = p->outList.entries[i].path;
        if (!onLink(road, q)) continue;
        if (q->kind == ROAD_OT_LANEPATH) {
            if (usableLane(road, q) && drivable(q, false)) lane = q;
        } else if (!other && p->outList.entries[i].s >= s - Eps && q->kind != ROAD_OT_LANEPATH) {
            other = q;
        }
    }
    return lane ? lane : other;
}

// Lane changes from p to target: follow the straight way to target's lane section, then count
// neighbour steps; -1 when target cannot be reached so.
int countLaneChangesToPath(tRoadInst *road, const tRoadPath *p, const tRoadPath *target)
{
    const tRoadLaneSectionPriv *tls = lsOf(road, target);
    const tRoadPath *q = p;
    for (int guard = 0; q && lsOf(road, q) != tls && guard < 1000; guard++) {
        const tRoadPath *n = pathGetNext(road, q, 0);
        q = n && n->kind == ROAD_OT_LANEPATH ? n : nullptr;
    }
    if (!q) return -1;
    for (int side = 0; side < 2; side++) {
        int k = 0;
        for (const tRoadPath *x = q; x; x = neighbour(x, side), k++)
            if (x == target) return k;
    }
    return -1;
}

// Whether a lane path at least half a metre wide at its end can be changed onto.
bool canTake(tRoadInst *road, const tRoadPath *x, double leftOnCurrent)
{
    if (!x || leftOnCurrent <= 15.000000001) return false;
    if (x->kind != ROAD_OT_LANEPATH) return true;
    return roadPathGetWidth(road, x->objId, x->length, 1) >= 0.499999999;
}

// ---- one link of the matched list ----

struct tLinkInfo {
    int linkId, nextLinkId;
    int dir, nextDir;
    const tRoadJunctionPriv *junc; // between this link and the next, NULL none
    int entryArm, exitArm;
    double s0, s1;
    std::vector<tRoadPath *> candidates;
    std::vector<std::vector<tRoadPath *>> chains; // paths inside the junction
};

// Collects the chains from path p (entered at s) inside the junction link topology lt.
void chainsFrom(tRoadInst *road, tRoadPath *p, double sIn, const tRoadLaneTopology *lt, const tLinkInfo &li,
                std::vector<tRoadPath *> &cur, std::vector<std::vector<tRoadPath *>> &out, int depth)
{
    cur.push_back(p);
    for (int i = 0; i < p->outList.count && depth < MaxChainDepth; i++) {
        const tRoadPathIOEntry &e = p->outList.entries[i];
        if (e.s <= sIn + Eps && p->outList.count > 1 && e.s < p->length - Eps) continue;
        tRoadPath *q = e.path;
        const tRoadPathPriv *qp = roadPathPrivOfPub(q);
        if (q->rootObjId == li.nextLinkId && q->dirOnRef == li.nextDir) {
            out.push_back(cur);
        } else if (qp && qp->carrier == lt) {
            double s = 0;
            roadPathInRoadPathIOList(road, p->objId, &q->inList, &s);
            chainsFrom(road, q, s, lt, li, cur, out, depth + 1);
        }
    }
    cur.pop_back();
}

bool leadsOver(tRoadInst *road, const tRoadPath *p, const tLinkInfo &li)
{
    if (!li.junc) return false;
    if (li.junc->type == RJT_Direct) {
        for (int i = 0; i < p->outList.count; i++) {
            const tRoadPath *q = p->outList.entries[i].path;
            if (q->rootObjId != li.nextLinkId) continue;
            if (q->kind != ROAD_OT_LANEPATH || (usableLane(road, q) && drivable(q, false))) return true;
        }
        return false;
    }
    for (const auto &ch : li.chains) {
        if (roadPathInRoadPathIOList(road, ch.front()->objId, &p->outList, nullptr) < 0) continue;
        const tRoadPath *last = ch.back();
        for (int i = 0; i < last->outList.count; i++) {
            const tRoadPath *q = last->outList.entries[i].path;
            if (q->rootObjId != li.nextLinkId) continue;
            if (q->kind == ROAD_OT_USERPATH || (usableLane(road, q) && drivable(q, false))) return true;
        }
    }
    return false;
}

// Whether p goes on into a lane of the next link in its direction without a junction between
// (the two links meet in a joint).
bool joins(const tRoadPath *p, const tLinkInfo &li)
{
    for (int i = 0; i < p->outList.count; i++)
        if (const tRoadPath *q = p->outList.entries[i].path; q->rootObjId == li.nextLinkId && q->dirOnRef == li.nextDir)
            return true;
    return false;
}

// The Virtual junction on a link that begins (atStart) or ends at reference s x, NULL none.
const tRoadLinkVirJunc *virtualAt(const tRoadLinkRec *link, double x, bool atStart)
{
    const double L = roadLinkGetLength(link);
    if (std::fabs(x) <= Eps || std::fabs(x - L) <= Eps) return nullptr; // at a node
    for (int k = 0; k < link->nVirJunc; k++)
        if (const auto *v = static_cast<const tRoadLinkVirJunc *>(link->virJunc[k]);
            v && std::fabs((atStart ? v->sStart : v->sEnd) - x) <= Eps)
            return v;
    return nullptr;
}

int initLinkInfo(tRoadInst *road, tRoadRouteLink **links, const tRoadPath *startPath, const tRoadPath *endPath,
                 std::vector<tLinkInfo> &out)
{
    if (!links || !links[0]) return roadLog(road, -1, ROAD_MSG_ERROR, "Adding route by links - empty link list");
    int n = 0;
    while (links[n]) n++;
    for (int k = 0; k < 2; k++) {
        const tRoadPath *p = k ? endPath : startPath;
        const int link = links[k ? n - 1 : 0]->linkInfo.LinkId;
        if (p && roadPathGetRootObjIdAndRangeOnRef(road, p->objId, nullptr, nullptr) != link)
            return roadLog(road, -1, ROAD_MSG_ERROR, "Adding route by links - path %h is not on link %h!", p->objId, link);
    }
    out.assign(size_t(n), tLinkInfo{});
    for (int i = 0; i < n; i++) {
        tLinkInfo &li = out[size_t(i)];
        li.linkId = links[i]->linkInfo.LinkId;
        li.dir = links[i]->direction ? 1 : -1;
        li.nextLinkId = i + 1 < n ? links[i + 1]->linkInfo.LinkId : -1;
        li.nextDir = i + 1 < n ? (links[i + 1]->direction ? 1 : -1) : 0;
        li.s0 = links[i]->sStart, li.s1 = links[i]->sEnd;
        li.entryArm = li.exitArm = -1;
        const tRoadLinkRec *link = roadLinkOf(road, li.linkId), *next = roadLinkOf(road, li.nextLinkId);
        if (i == 0 && startPath) {
            double a, b;
            roadPathGetRootObjIdAndRangeOnRef(road, startPath->objId, &a, &b);
            if (li.dir == 1) li.s0 = std::max(li.s0, std::min(a, b)); else li.s1 = std::min(li.s1, std::max(a, b));
        }
        if (i == n - 1 && endPath) {
            double a, b;
            roadPathGetRootObjIdAndRangeOnRef(road, endPath->objId, &a, &b);
            if (li.dir == 1) li.s1 = std::min(li.s1, std::max(a, b)); else li.s0 = std::max(li.s0, std::min(a, b));
        }
        if (link && next) {
            // Left at a node or inside the link at a Virtual junction on it; the next link
            // entered at a node or inside it at a Virtual junction on it.
            const tRoadLinkNode &out1 = link->node[li.dir == 1 ? 1 : 0];
            const tRoadLinkNode &in2 = next->node[li.nextDir == 1 ? 0 : 1];
            int outJ = out1.juncId, outArm = out1.armId, inJ = in2.juncId, inArm = in2.armId;
            if (const tRoadLinkVirJunc *v = virtualAt(link, li.dir == 1 ? li.s1 : li.s0, li.dir == 1))
                outJ = v->juncObjId, outArm = li.dir == 1 ? v->startArm : v->endArm;
            if (const tRoadLinkVirJunc *v = virtualAt(next, li.nextDir == 1 ? links[i + 1]->sStart : links[i + 1]->sEnd,
                                                      li.nextDir != 1))
                inJ = v->juncObjId, inArm = li.nextDir == 1 ? v->endArm : v->startArm;
            if (outJ >= 0 && outJ == inJ && roadJunctionError(road, outJ) == 0) {
                li.junc = roadJunctionOf(road, outJ);
                li.entryArm = outArm, li.exitArm = inArm;
            }
        }
        // The paths through the junction, by its junction links between the two arms.
        if (li.junc && li.junc->type != RJT_Direct)
            for (int k = 0; k < li.junc->juncLinkCapacity; k++) {
                const tRoadJunctionLinkPriv *jl = li.junc->juncLinks ? li.junc->juncLinks[k] : nullptr;
                if (!jl || !jl->laneTopology || !jl->laneTopology->first) continue;
                const bool fwd = jl->startArmId == li.entryArm && jl->endArmId == li.exitArm;
                const bool rev = jl->endArmId == li.entryArm && jl->startArmId == li.exitArm;
                if (!fwd && !rev) continue;
                const tRoadLaneTopology *lt = jl->laneTopology;
                const tRoadLaneSectionPriv *ls = fwd ? lt->first : lt->last;
                std::vector<tRoadPath *> cur;
                for (int side = 0; side < 2; side++)
                    for (int j = 0; j < ls->nLanes[side]; j++) {
                        tRoadPath *p = RoadGetRoadPathByObjId(road, ls->lanes[side][j]->lanePathId);
                        if (p && p->dirOnRef == (fwd ? 1 : -1) && p->inList.count > 0)
                            chainsFrom(road, p, 0, lt, li, cur, li.chains, 0);
                    }
            }
        // Candidates: the paths at the link's exit that carry the route on.
        if (i == n - 1 && endPath) {
            li.candidates.push_back(const_cast<tRoadPath *>(endPath));
            continue;
        }
        const tRoadLaneSectionPriv *exitLS = link && link->lt ? (li.dir == 1 ? link->lt->last : link->lt->first) : nullptr;
        if (li.junc && li.junc->type == RJT_Virtual && li.junc->virJunc && li.junc->virJunc->linkObjId == li.linkId) {
            // Left inside the link: the lane section that reaches the junction.
            double sLS;
            const double x = li.dir == 1 ? li.junc->virJunc->sStart : li.junc->virJunc->sEnd;
            exitLS = roadLaneTopologyLSAt(link->lt, x, &sLS);
            if (exitLS && li.dir == 1 && exitLS->prev && std::fabs(exitLS->s - x) <= Eps) exitLS = exitLS->prev;
        }
        for (int side = 0; exitLS && side < 2; side++)
            for (int j = 0; j < exitLS->nLanes[side]; j++) {
                tRoadPath *p = RoadGetRoadPathByObjId(road, exitLS->lanes[side][j]->lanePathId);
                if (!p || !usableLane(road, p) || !drivable(p, true)) continue;
                if (li.junc ? leadsOver(road, p, li) : p->dirOnRef == li.dir && (!next || joins(p, li)))
                    li.candidates.push_back(p);
            }
        for (int j = 0; li.junc && link && j < link->lt->nConPaths; j++)
            if (auto *c = static_cast<tRoadPathPriv *>(link->lt->conPaths[j]); c && leadsOver(road, &c->pub, li))
                li.candidates.push_back(&c->pub);
    }
    return 0;
}

// ---- choosing among paths ----

bool pathIsBetterThanPath(tRoadInst *road, const tRoadPath *a, const tRoadPath *b, int side)
{
    if (!b) return true;
    if (a->kind == ROAD_OT_CONPATH && b->kind == ROAD_OT_CONPATH) {
        const tRoadConPathPriv *ca = roadConPathOf(road, a->objId), *cb = roadConPathOf(road, b->objId);
        const tRoadPath *sa = RoadGetRoadPathByObjId(road, ca->startPathObjId), *sb = RoadGetRoadPathByObjId(road, cb->startPathObjId);
        if (sa && sb && sa != sb) return pathIsBetterThanPath(road, sa, sb, side);
        const tRoadPath *ea = RoadGetRoadPathByObjId(road, ca->endPathObjId), *eb = RoadGetRoadPathByObjId(road, cb->endPathObjId);
        return ea && eb && ea != eb && pathIsBetterThanPath(road, ea, eb, side);
    }
    for (const tRoadPath *x = neighbour(b, side); x; x = neighbour(x, side))
        if (x == a) return true;
    return false;
}

tRoadPath *getBestOfOutPaths(tRoadInst *road, const std::vector<tRoadPath *> &cand, int side)
{
    tRoadPath *best = nullptr;
    bool bestLane = false;
    for (tRoadPath *p : cand) {
        const bool lane = p->kind == ROAD_OT_LANEPATH;
        if (best && bestLane && !lane) continue;
        if (!best || (lane && !bestLane) || pathIsBetterThanPath(road, p, best, side)) best = p, bestLane = lane;
    }
    return best;
}

// The chain through the junction to take, with the path I before it and the length of I left
// after the chain leaves it.
int getBestPathFromJunc(tRoadInst *road, const tLinkInfo &li, int side, double *remaining, int *chainIndex)
{
    unsigned long best = ~0ul;
    int bestI = -1;
    for (size_t k = 0; k < li.chains.size(); k++) {
        const auto &ch = li.chains[k];
        const tRoadPath *I = nullptr, *O = nullptr;
        for (int i = 0; i < ch.front()->inList.count; i++) {
            const tRoadPath *q = ch.front()->inList.entries[i].path;
            if (q->rootObjId != li.linkId) continue;
            if (q->kind == ROAD_OT_LANEPATH) { I = q; break; }
            if (q->kind == ROAD_OT_USERPATH) I = q;
        }
        for (int i = 0; i < ch.back()->outList.count; i++) {
            const tRoadPath *q = ch.back()->outList.entries[i].path;
            if (q->rootObjId != li.nextLinkId) continue;
            if (q->kind == ROAD_OT_LANEPATH) { O = q; break; }
            if (q->kind == ROAD_OT_USERPATH) O = q;
        }
        if (!I) continue;
        unsigned long score = 0;
        if (I->kind == ROAD_OT_LANEPATH && (!usableLane(road, I) || !drivable(I, false))) score += 837931;
        if (O && O->kind == ROAD_OT_LANEPATH && (!usableLane(road, O) || !drivable(O, true))) score += 837931;
        score += 837930 + 27930; // no wanted lanes
        int sides = 0;
        for (const tRoadPath *x = neighbour(I, side); x; x = neighbour(x, side)) sides++;
        for (const tRoadPath *x = O ? neighbour(O, side) : nullptr; x; x = neighbour(x, side)) sides++;
        score += 31ul * unsigned(sides);
        if (score <= best) best = score, bestI = int(k);
    }
    if (bestI < 0) return -1;
    const auto &ch = li.chains[size_t(bestI)];
    const tRoadPath *I = nullptr;
    for (int i = 0; i < ch.front()->inList.count && !I; i++)
        if (ch.front()->inList.entries[i].path->rootObjId == li.linkId) I = ch.front()->inList.entries[i].path;
    double s = 0;
    *remaining = I && roadPathInRoadPathIOList(road, ch.front()->objId, &I->outList, &s) >= 0 ? I->length - s : 0;
    *chainIndex = bestI;
    return I ? I->objId : -1;
}

int append(tRoadInst *road, tRoadDrvPath *dp, const tRoadPath *p)
{
    return roadDrvPathAddPath(road, dp, p->objId, 1);
}

// ---- connector paths that existed before a route was built ----

bool marked(tRoadInst *road, int id)
{
    const tRoadObjEntry *e = roadGetObjEntry(road, id);
    return e && (e->Flags & ROAD_OBJ_ROUTEMARK);
}

// Marks every connector path of the road (on) or clears the mark of every one (off).
void markConPaths(tRoadInst *road, bool on)
{
    int id = 0;
    for (tRoadObjEntry *e; (e = roadObjTableNext(&road->Obj, &id)); id++)
        if (e->Type == ROAD_OT_CONPATH)
            e->Flags = on ? e->Flags | ROAD_OBJ_ROUTEMARK : e->Flags & ~unsigned(ROAD_OBJ_ROUTEMARK);
}

// Deletes the connector paths without the mark: those a failed route made for itself.
void deleteUnmarkedConPaths(tRoadInst *road)
{
    std::vector<int> ids;
    int id = 0;
    for (tRoadObjEntry *e; (e = roadObjTableNext(&road->Obj, &id)); id++)
        if (e->Type == ROAD_OT_CONPATH && !(e->Flags & ROAD_OBJ_ROUTEMARK)) ids.push_back(id);
    for (int c : ids)
        if (roadConPathOf(road, c)) roadDeleteConPath(road, c); // one may have gone with another
}

bool inDrvPath(const tRoadDrvPath *dp, const tRoadPath *p)
{
    for (int i = 0; i < dp->count; i++)
        if (dp->pieces[i].path == p) return true;
    return false;
}

bool laneChangeOnLink(tRoadInst *road, const tRoadPath *p)
{
    return p->kind == ROAD_OT_CONPATH && onLink(road, p);
}

bool fullyUsable(const tRoadPath *p)
{
    return p->widthOkAtStart != 0 && p->nWidthSwitch == 0;
}

} // namespace

// ---- lane changes and the walk along a link ----

int addConPath(tRoadInst *road, tRoadDrvPath *dp, tRoadPath *from, tRoadPath *to, double sFrom, double sTo,
               double *sStart, double *sEnd)
{
    // A lane change that exists already and fits.
    for (int i = 0; i < from->outList.count; i++) {
        const tRoadPathIOEntry &e = from->outList.entries[i];
        const tRoadConPathPriv *c = e.path->kind == ROAD_OT_CONPATH ? roadConPathOf(road, e.path->objId) : nullptr;
        if (!c || c->p.pub.rootObjId != from->rootObjId || e.s <= sFrom + Eps) continue;
        if (c->p.pub.outList.count != 1 || c->p.pub.outList.entries[0].path != to) continue;
        const double endFromEnd = c->lonRefEnd == 1 ? c->sEnd : c->p.pub.length - c->sEnd;
        if (endFromEnd < sTo - Eps) continue;
        if (append(road, dp, &c->p.pub) != 0) return -1;
        *sStart = c->lonRefStart == 0 ? c->sStart : c->p.pub.length - c->sStart;
        *sEnd = endFromEnd;
        return 0;
    }
    double a, b;
    if (roadPathSPath2SRef(road, from->objId, sFrom, 0, &a, nullptr) != 0 ||
        roadPathSPath2SRef(road, to->objId, std::min(sTo, to->length), 1, &b, nullptr) != 0)
        return -1;
    const double d = std::fabs(b - a);
    double s0 = sFrom + 1.0, s1 = sTo + 1.0;
    if (d >= 39.999999999) {
        const double k = 40 / d;
        if (k >= 0.49999999900000003) {
            s0 = sFrom + (d - 40) * 0.5 * (1 - k);
            s1 = sTo + (d - 40) * 0.5 * (1 - k);
        } else {
            s0 = sFrom + 0.25 * (1 - k) * (d - 40);
            s1 = sTo + 0.75 * (1 - k) * (d - 40);
        }
    }
    s0 = std::clamp(s0, 0.5, std::max(0.5, from->length - 0.5));
    s1 = std::clamp(s1, 0.5, std::max(0.5, to->length - 0.5));
    tRoadConPath r{s0, s1, 1.0, -1.0, -1.0, 0, 0, 0, 1, from->objId, to->objId, 31};
    const int parent = RoadGetParentObjectId(road, from->objId, nullptr);
    const int owner = from->kind == ROAD_OT_LANEPATH ? roadLanePathLS(road, roadPathPrivOfPub(from))->ownerId : parent;
    const int id = roadAddConPath(road, owner, 0, &r, -1, -1);
    if (id < 0) return -1;
    // The new path's lists come with the next rebuild; the walk needs them now.
    roadUpdate(road, 17);
    if (roadDrvPathAddPath(road, dp, id, 1) != 0) return -1;
    *sStart = r.sStart;
    *sEnd = r.sEnd;
    return 0;
}

int addPaths2DrivingPath(tRoadInst *road, tRoadDrvPath *dp, tRoadPath *from, tRoadPath *to, double sFrom, double,
                         int dir, int side)
{
    tRoadPath *cur = from;
    double s = sFrom;
    const tRoadLinkRec *link = roadLinkOf(road, from->rootObjId);
    double remainingAtTarget = 0;
    if (to->kind == ROAD_OT_CONPATH) {
        const tRoadConPathPriv *c = roadConPathOf(road, to->objId);
        remainingAtTarget = c ? c->sStart : 0;
    }
    for (int guard = 0; guard < 10000; guard++) {
        if (cur == to) return append(road, dp, cur);
        if (cur->kind == ROAD_OT_CONPATH) {
            // A lane change is left at its end: on its end path at its end offset.
            const tRoadConPathPriv *c = roadConPathOf(road, cur->objId);
            tRoadPath *e = c ? RoadGetRoadPathByObjId(road, c->endPathObjId) : nullptr;
            if (!e || append(road, dp, cur) != 0) return -1;
            s = roadConPathOffsetOnPath(c->sEnd, c->lonRefEnd, e->length);
            cur = e;
            continue;
        }
        const tRoadLaneSectionPriv *cls = lsOf(road, cur), *tls = lsOf(road, to->kind == ROAD_OT_CONPATH
                                                                               ? RoadGetRoadPathByObjId(road, roadConPathOf(road, to->objId)->startPathObjId)
                                                                               : to);
        if (cls && tls && cls != tls) {
            if ((dir == 1 && cls->s > tls->s + Eps) || (dir == -1 && cls->s < tls->s - Eps)) return -1;
            if (append(road, dp, cur) != 0) return -1;
            tRoadPath *A = getValidNeighborPath(road, cur, side), *B = getValidNeighborPath(road, cur, 1 - side);
            tRoadPath *N = pathGetNext(road, cur, s);
            const tRoadPath *target = to->kind == ROAD_OT_CONPATH ? RoadGetRoadPathByObjId(road, roadConPathOf(road, to->objId)->startPathObjId) : to;
            const int cA = A ? countLaneChangesToPath(road, A, target) : -1;
            const int cB = B ? countLaneChangesToPath(road, B, target) : -1;
            const int cN = N && N->kind == ROAD_OT_LANEPATH ? countLaneChangesToPath(road, N, target) : -1;
            double sRef = 0;
            roadPathSPath2SRef(road, cur->objId, s, 0, &sRef, nullptr);
            const double toExit = link ? (dir == 1 ? link->node[1].s - sRef : sRef - link->node[0].s) : 0;
            const double left = cur->length - s;
            tRoadPath *take = nullptr;
            if (toExit > 250.000000001) {
                if (A && cA >= 0 && canTake(road, A, left)) take = A;
            } else {
                const bool considerA = A && !(cB >= 0 && (cA < 0 || cB < cA));
                const bool considerB = B && (cA < 0 || cA >= cB);
                const auto worth = [&](int c) { return c >= 0 && (cN < 0 || c < cN); };
                const bool wA = considerA && worth(cA), wB = considerB && worth(cB);
                if (wA && canTake(road, A, left))
                    take = A;
                else if (wB && canTake(road, B, left))
                    take = B;
                else if (wB && !N)
                    take = A ? A : B;
            }
            if (!take) {
                if (N) {
                    double sIn = 0;
                    roadPathInRoadPathIOList(road, cur->objId, &N->inList, &sIn);
                    cur = N, s = sIn;
                    continue;
                }
                take = A ? A : B;
                if (!take) return -1;
            }
            double s0, s1;
            if (addConPath(road, dp, cur, take, s, 0, &s0, &s1) != 0) return -1;
            s = std::max(0.0, take->length - s1);
            cur = take;
            continue;
        }
        // In the target's lane section.
        if (to->kind == ROAD_OT_CONPATH) {
            tRoadPath *sp = RoadGetRoadPathByObjId(road, roadConPathOf(road, to->objId)->startPathObjId);
            if (sp != cur) {
                if (append(road, dp, cur) != 0) return -1;
                double s0, s1;
                if (addConPath(road, dp, cur, sp, s, sp->length - remainingAtTarget, &s0, &s1) != 0) return -1;
            }
            if (sp == cur && append(road, dp, cur) != 0) return -1;
            if (sp != cur && append(road, dp, sp) != 0) return -1;
            return append(road, dp, to);
        }
        if (append(road, dp, cur) != 0) return -1;
        double s0, s1;
        if (addConPath(road, dp, cur, to, s, remainingAtTarget, &s0, &s1) != 0) return -1;
        return append(road, dp, to);
    }
    return -1;
}

// ---- tidying a driving path ----

int replacePathsInDrvPath(tRoadInst *road, tRoadDrvPath *dp, int first, int n, int k,
                          tRoadPath *const *paths)
{
    if (!dp || first < 0 || n < 0 || k < 0 || first + n > dp->count || (n == 0 && k == 0) ||
        (k > 0 && !paths))
        return 0;
    std::vector<int> gone;
    for (int i = first; i < first + n; i++)
        if (dp->pieces[i].path->kind == ROAD_OT_CONPATH) gone.push_back(dp->pieces[i].path->objId);
    const int count = dp->count - n + k;
    if (roadDrvPathReserve(dp, count) != 0) return 0;
    memmove(dp->pieces + first + k, dp->pieces + first + n,
            size_t(dp->count - first - n) * sizeof(tRoadDrvPathElem));
    for (int i = 0; i < k; i++) {
        dp->pieces[first + i] = tRoadDrvPathElem{};
        dp->pieces[first + i].path = paths[i];
    }
    dp->count = count;
    if (count == 0) roadDrvPathClear(dp);
    roadUpdateSet(road, dp->routeObjId);
    roadUpdateSet(road, dp->objId);
    // What the call made for the pieces it no longer takes goes; what the road had stays.
    for (int id : gone) {
        const tRoadPathPriv *c = roadPathPrivOf(road, id);
        if (c && !marked(road, id) && !inDrvPath(dp, &c->pub)) roadDeleteConPath(road, id);
    }
    return 1;
}

int conPGetTurnDir(tRoadInst *road, const tRoadPath *c)
{
    if (!c || c->kind != ROAD_OT_CONPATH) return -1;
    double p0[2], d0[2], p1[2], d1[2], t0 = 0, t1 = 0;
    if (roadPathS2XY(road, c->objId, 0, 0, p0, d0, &t0, nullptr) != 0 ||
        roadPathS2XY(road, c->objId, c->length, 0, p1, d1, &t1, nullptr) != 0)
        return -1;
    // A lane change leaves and joins its lanes parallel to them: the directions at its ends
    // agree and tell nothing; its side is where its lateral offset goes in the direction of
    // travel (t grows to the left of the reference line).
    if (roadPathPrivOfPub(c)->carrier) return (t1 - t0) * c->dirOnRef <= Eps ? 1 : 0;
    return d0[0] * d1[1] - d0[1] * d1[0] <= Eps ? 1 : 0;
}

int findLanePathListBetweenLanePaths(tRoadInst *road, const tRoadPath *from, const tRoadPath *to,
                                     tRoadPath ***list)
{
    *list = nullptr;
    std::vector<tRoadPath *> v;
    int changes = 0;
    for (const tRoadPath *cur = from;;) {
        tRoadPath *next = nullptr;
        for (int i = 0; i < cur->outList.count && !next; i++) {
            tRoadPath *q = cur->outList.entries[i].path;
            if (q->kind == ROAD_OT_LANEPATH && usableLane(road, q) && fullyUsable(q)) next = q;
        }
        if (!next || !onLink(road, next)) return -1;
        if (next->rootObjId != cur->rootObjId && ++changes > 10) return -1;
        if (next == to) break;
        // Lane paths that close on themselves without reaching `to`.
        if (next == from || std::find(v.begin(), v.end(), next) != v.end()) return -1;
        v.push_back(next);
        cur = next;
    }
    if (v.empty()) return 0;
    *list = static_cast<tRoadPath **>(malloc(v.size() * sizeof(tRoadPath *)));
    if (!*list) return -1;
    std::copy(v.begin(), v.end(), *list);
    return int(v.size());
}

namespace {

// A new lane change from rec's start path to its end path under root; its id when it joins
// exactly those two, else -1 (a lane change from the same point with the same offsets is taken
// for the same one whatever its end).
int newLaneChange(tRoadInst *road, int root, tRoadConPath *rec)
{
    const int id = RoadAddConPath(road, root, rec);
    const tRoadConPathPriv *c = id >= 0 ? roadConPathOf(road, id) : nullptr;
    const bool same = c && c->startPathObjId == rec->startPathObjId && c->endPathObjId == rec->endPathObjId;
    return same ? id : -1;
}

// Pieces i to j (both lane changes on links, B before i and A after j lane paths) replaced by a
// way that does without them: 1 done, 0 none found.
int dropBackAndForth(tRoadInst *road, tRoadDrvPath *dp, int i, int j)
{
    tRoadPath *B = dp->pieces[i - 1].path, *A = dp->pieces[j + 1].path;
    const int ci = dp->pieces[i].path->objId;
    if (B == A) return replacePathsInDrvPath(road, dp, i, j - i + 2, 0, nullptr);
    tRoadPath **list = nullptr;
    int n = findLanePathListBetweenLanePaths(road, B, A, &list);
    if (n >= 0) {
        const int rc = replacePathsInDrvPath(road, dp, i, j - i + 1, n, list);
        free(list);
        return rc;
    }
    // One lane change onto the first neighbour of B from which the lanes lead on to A.
    for (int side : {0, 1})
        for (tRoadPath *N = neighbour(B, side); N; N = neighbour(N, side)) {
            const tRoadLanePriv *l = laneOf(road, N);
            if (!l || barrierKind(l->kind)) break;
            if (!usableKind(l->kind)) continue;
            n = N == A ? 0 : findLanePathListBetweenLanePaths(road, N, A, &list);
            if (n < 0) continue;
            tRoadConPath rec;
            int id = -1;
            if (RoadGetConPath(road, ci, &rec) == 0) {
                rec.endPathObjId = N->objId;
                id = newLaneChange(road, N->rootObjId, &rec);
            }
            if (id < 0) {
                free(list);
                return 0;
            }
            std::vector<tRoadPath *> paths{&roadPathPrivOf(road, id)->pub};
            if (N != A) paths.push_back(N);
            paths.insert(paths.end(), list, list + n);
            free(list);
            return replacePathsInDrvPath(road, dp, i, j - i + 1, int(paths.size()), paths.data());
        }
    return 0;
}

} // namespace

int roadRouteMatchRemoveBackAndForth(tRoadInst *road, tRoadDrvPath *dp)
{
    int removed = 0;
    for (int i = 1; i < dp->count;) {
        bool done = false;
        const tRoadPath *ci = dp->pieces[i].path;
        if (laneChangeOnLink(road, ci) && dp->pieces[i - 1].path->kind == ROAD_OT_LANEPATH) {
            double between = 0;
            for (int j = i + 1; j < dp->count; j++) {
                const tRoadPath *cj = dp->pieces[j].path;
                if (cj->kind == ROAD_OT_CONPATH) {
                    if (!onLink(road, cj) || j + 1 >= dp->count ||
                        dp->pieces[j + 1].path->kind != ROAD_OT_LANEPATH)
                        break;
                    const int a = conPGetTurnDir(road, ci), b = conPGetTurnDir(road, cj);
                    if (a >= 0 && b >= 0 && a != b && (a == 0 || between < 249.999999999)) {
                        done = dropBackAndForth(road, dp, i, j) == 1;
                        break;
                    }
                }
                between += dp->pieces[j].lenPath;
            }
        }
        if (!done) {
            i++;
            continue;
        }
        // The pieces' lengths for the next look; piece i is looked at again.
        removed++;
        roadUpdate(road, 18);
    }
    return removed;
}

namespace {

bool fromStart(int lonRef)
{
    return (lonRef & 1) == 0;
}

// The short lane change at piece i rebuilt to start on the path before its start path (atStart)
// or to end on the path after its end path, delta farther out, in place of its piece and that
// start or end path's; true when done.
bool rebuildLaneChange(tRoadInst *road, tRoadDrvPath *dp, int i, bool atStart, double delta)
{
    const tRoadDrvPathElem &to = dp->pieces[atStart ? i - 2 : i + 2];
    tRoadConPath rec;
    if (RoadGetConPath(road, dp->pieces[i].path->objId, &rec) != 0) return false;
    const double offset = delta < 0.5 ? 0.5 : std::min(delta, to.lenPath - 1.0);
    if (atStart) {
        rec.startPathObjId = to.path->objId, rec.lonRefStart = 1, rec.sStart = offset;
    } else {
        rec.endPathObjId = to.path->objId, rec.lonRefEnd = 0, rec.sEnd = offset;
    }
    const int id = newLaneChange(road, to.path->rootObjId, &rec);
    tRoadPath *np = id >= 0 ? &roadPathPrivOf(road, id)->pub : nullptr;
    if (!np || replacePathsInDrvPath(road, dp, atStart ? i - 1 : i, 2, 1, &np) != 1) return false;
    roadUpdateSet(road, id);
    roadUpdate(road, 20);
    return true;
}

} // namespace

int roadRouteMatchLengthenLaneChanges(tRoadInst *road, tRoadDrvPath *dp)
{
    int changed = 0;
    for (int i = 1; i <= dp->count - 2; i++) {
        tRoadPath *C = dp->pieces[i].path;
        tRoadConPathPriv *c = laneChangeOnLink(road, C) ? roadConPathOf(road, C->objId) : nullptr;
        // A lane change the road had before is the road's own: left as it is.
        if (!c || C->length >= 39.999999999 || marked(road, C->objId)) continue;
        const tRoadPath *S = RoadGetRoadPathByObjId(road, c->startPathObjId);
        const tRoadPath *E = RoadGetRoadPathByObjId(road, c->endPathObjId);
        if (!S || !E) continue;
        const double len = C->length, delta = 40 - len;
        const tRoadDrvPathElem *pc = dp->pieces;
        // Earlier, where the route ran on the link before its start path and its end path is
        // wide enough at its start: the start moves back on its start path, or onto the path
        // before.
        const tRoadPath *X = i >= 3 ? pc[i - 2].path : nullptr;
        if (X && X->rootObjId == pc[i - 1].path->rootObjId && X->kind != ROAD_OT_CONPATH &&
            roadPathGetWidth(road, E->objId, E->dirOnRef == 1 ? 0 : E->length, 0) >= 0.499999999) {
            const bool fs = fromStart(c->lonRefStart);
            if (fs ? c->sStart - delta > Eps : S->length - delta - c->sStart > Eps) {
                c->sStart += fs ? -delta : delta;
                roadUpdateSet(road, C->objId);
                changed++;
            } else if (pc[i - 2].lenPath > 0.999999999 &&
                       rebuildLaneChange(road, dp, i, true, delta)) {
                changed++;
                i--; // the new lane change stands at i - 1 now
            }
            continue;
        }
        // Else later, where the route runs on along the link after its end path: the end moves
        // on along its end path, or onto the path after.
        const tRoadPath *Y = i < dp->count - 3 ? pc[i + 2].path : nullptr;
        if (!Y || Y->rootObjId != pc[i + 1].path->rootObjId || Y->kind == ROAD_OT_CONPATH ||
            std::fabs(roadPathGetWidth(road, S->objId, S->dirOnRef == 1 ? S->length : 0, 0)) <= Eps)
            continue;
        const bool fs = fromStart(c->lonRefEnd);
        if (fs ? E->length - delta - c->sEnd > Eps : c->sEnd - delta > Eps) {
            c->sEnd += fs ? delta : -delta;
            roadUpdateSet(road, C->objId);
            changed++;
        } else if (pc[i + 2].lenPath > 0.999999999 &&
                   rebuildLaneChange(road, dp, i, false, delta)) {
            changed++;
        }
    }
    return changed;
}

namespace {

// Builds one route over the link list; its object id or -1.
int buildRoute(tRoadInst *road, tRoadRouteLink **links, int side, const tRoadPath *startPath, const tRoadPath *endPath)
{
    // What the road has now is the road's: the tidying below deletes only what this route made.
    markConPaths(road, true);
    std::vector<tLinkInfo> info;
    if (initLinkInfo(road, links, startPath, endPath, info) != 0) {
        roadLog(road, -1, ROAD_MSG_ERROR, "Adding route by links - failed to initialize route matching information");
        markConPaths(road, false);
        return -1;
    }
    const int r = RoadAddRoute(road);
    // A failed route goes with the lane changes made for it.
    const auto fail = [&]() {
        RoadDeleteRoute(road, r);
        deleteUnmarkedConPaths(road);
        markConPaths(road, false);
        return -1;
    };
    const int dpId = r >= 0 ? roadAddDrvPath(road, r, -1) : -1;
    if (dpId < 0) return fail();
    char name[32];
    snprintf(name, sizeof name, "Route_%d", r);
    RoadRouteObjSetName(road, r, name);
    tRoadDrvPath *dp = roadDrvPathOf(road, dpId);
    for (size_t i = 0; i < info.size(); i++) {
        tLinkInfo &li = info[i];
        const tRoadLinkRec *link = roadLinkOf(road, li.linkId);
        tRoadPath *P = nullptr;
        double s = 0;
        if (i == 0 && startPath) {
            P = const_cast<tRoadPath *>(startPath);
        } else if (dp->count == 0) {
            const tRoadLaneSectionPriv *ls = link && link->lt ? (li.dir == 1 ? link->lt->first : link->lt->last) : nullptr;
            for (int sd = 0; ls && sd < 2; sd++)
                for (int j = 0; j < ls->nLanes[sd]; j++) {
                    tRoadPath *p = RoadGetRoadPathByObjId(road, ls->lanes[sd][j]->lanePathId);
                    if (p && p->dirOnRef == li.dir && usableLane(road, p) && drivable(p, false) &&
                        pathIsBetterThanPath(road, p, P, side))
                        P = p;
                }
        } else {
            tRoadPath *last = dp->pieces[dp->count - 1].path;
            if (last->kind == ROAD_OT_CONPATH && last->rootObjId == li.linkId) {
                const tRoadConPathPriv *c = roadConPathOf(road, last->objId);
                P = RoadGetRoadPathByObjId(road, c->endPathObjId);
                s = P ? roadConPathOffsetOnPath(c->sEnd, c->lonRefEnd, P->length) : 0;
            } else {
                tRoadPath *other = nullptr;
                for (int k = 0; k < last->outList.count && !P; k++) {
                    tRoadPath *q = last->outList.entries[k].path;
                    if (q->rootObjId != li.linkId) continue;
                    if (q->kind == ROAD_OT_LANEPATH) P = q;
                    else if (q->kind != ROAD_OT_CONPATH) other = q;
                }
                if (!P) P = other;
                if (P) roadPathInRoadPathIOList(road, last->objId, &P->inList, &s);
            }
        }
        tRoadPath *T = nullptr;
        int chain = -1;
        double remaining = 0;
        if (!li.junc || li.junc->type == RJT_Direct) {
            T = getBestOfOutPaths(road, li.candidates, side);
        } else {
            const int id = getBestPathFromJunc(road, li, side, &remaining, &chain);
            T = RoadGetRoadPathByObjId(road, id);
        }
        if (!P || !T) {
            roadLog(road, -1, ROAD_MSG_ERROR, "Adding route by links - failed to connect path %h with path %h on link %d",
                    P ? P->objId : -1, T ? T->objId : -1, li.linkId);
            return fail();
        }
        if (addPaths2DrivingPath(road, dp, P, T, s, 0, li.dir, side) != 0) {
            roadLog(road, -2, ROAD_MSG_ERROR, "Adding route by links - failed to connect path %h with path %h", P->objId,
                    T->objId);
            return fail();
        }
        if (chain >= 0)
            for (tRoadPath *p : li.chains[size_t(chain)])
                if (append(road, dp, p) != 0) {
                    roadLog(road, ROAD_ERR_MEMORY, ROAD_MSG_ERROR, "Adding route by links - memory allocation failed");
                    return fail();
                }
    }
    tRoadRoute *route = roadRouteOf(road, r);
    const auto finish = [&]() {
        if (dp->count > 0 && roadRouteFinish(road, route) == 0) return true;
        roadLog(road, -1, ROAD_MSG_ERROR, "Adding route by links  - failed to finish route");
        return false;
    };
    if (!finish()) return fail();
    // Tidied: no lane change that is taken back soon after, none shorter than 40 m.
    roadRouteMatchRemoveBackAndForth(road, dp);
    if (!finish()) return fail();
    roadRouteMatchLengthenLaneChanges(road, dp);
    if (!finish()) return fail();
    markConPaths(road, false);
    return r;
}

} // namespace

int RoadAddRouteByLinks(tRoadInst *road, const tRoadWaypointList *wps, int shortest, int side, int startPathObjId,
                        int endPathObjId)
{
    if (!road || !wps) return -1;
    const char *msg = "Adding route by links";
    if (wps->count < 2)
        return roadLog(road, -1, ROAD_MSG_ERROR, "%s - Too few waypoints. At least two waypoints have to be defined!", msg);
    if (wps->count > 60)
        return roadLog(road, -1, ROAD_MSG_ERROR, "%s - Too many waypoints. Number of waypoints is limited to 60!", msg);
    for (int i = 0; i < wps->count; i++)
        if (roadCheckObjId(road, msg, wps->wp[i].linkObjId, ROAD_OT_LINK) != 0) return -1;
    roadUpdate(road, 20);
    const tRoadPath *startPath = RoadGetRoadPathByObjId(road, startPathObjId);
    const tRoadPath *endPath = RoadGetRoadPathByObjId(road, endPathObjId);
    const int first = wps->wp[0].linkObjId, last = wps->wp[wps->count - 1].linkObjId;
    const int startDir = startPath && roadPathGetRootObjIdAndRangeOnRef(road, startPathObjId, nullptr, nullptr) == first
                             ? startPath->dirOnRef
                             : 0;
    const int endDir = endPath && roadPathGetRootObjIdAndRangeOnRef(road, endPathObjId, nullptr, nullptr) == last
                           ? endPath->dirOnRef
                           : 0;
    tRoadRouteMatchGraph g;
    if (roadRouteMatchGraphBuild(road, &g, shortest) != 0) {
        roadRouteMatchGraphFree(&g);
        return -1;
    }
    tRoadWPConnection *c = roadRouteMatchConnections(road, &g, wps, startDir, endDir);
    roadRouteMatchGraphFree(&g);
    if (!c) return -1;
    int result = -1;
    const int n = wps->count;
    for (int i = 0; i < n - 1;) {
        tRoadRouteLink **links = nullptr;
        const int reached = createLinkListFromBestWPConnections(road, c, n, i, &links, n > 15);
        if (reached < 0) {
            result = -1;
            break;
        }
        if (links && links[0]) {
            const int r = buildRoute(road, links, side, i == 0 ? startPath : nullptr,
                                     reached == n - 1 ? endPath : nullptr);
            roadRouteMatchFreeLinkList(links);
            if (r < 0) {
                result = -1;
                break;
            }
            result = r;
        } else {
            roadRouteMatchFreeLinkList(links);
        }
        if (reached == n - 1) break;
        roadLog(road, 0, ROAD_MSG_WARNING, "%s - failed to connect waypoint %d (link %h) with waypoint %d (link %h)", msg,
                reached, wps->wp[reached].linkObjId, reached + 1, wps->wp[reached + 1].linkObjId);
        i = reached == i ? i + 1 : reached;
    }
    free2DWPConnections(c, n - 1);
    return result;
}
