// Road connector paths: joins from a point on one path to a point on another, kept in the
// connector-path slots of their link's or junction link's lane topology. A lane change moves
// laterally from its start path to its end path along a cubic t(s) on the shared reference
// line. Parameter checks (with the offsets kept 0.5 m inside the joined paths), creation with
// the duplicate check, the update (ends, cubic, widths, samples), width nodes and deletion.
// One thread per instance.
#include "road/network/RoadConPath.h"

#include "road/core/Road.h"
#include "road/core/RoadUpdate.h"
#include "road/network/RoadDrvPath.h"
#include "road/network/RoadJunction.h"
#include "road/network/RoadJunctionLink.h"
#include "road/core/RoadKind.h"
#include "road/network/RoadLane.h"
#include "road/network/RoadLaneTopology.h"
#include "road/network/RoadLink.h"
#include "road/network/RoadNode1D.h"
#include "road/network/RoadPath.h"
#include "road/geometry/RoadPolynom.h"
#include "road/geometry/RoadRefLine.h"
#include "road/geometry/RoadSegment.h"
#include "road/network/RoadUserPath.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

// Tolerance for comparing s values, offsets, lengths and widths, so that values which differ by
// rounding alone count as equal. An s of 10.0000000005 still lies on a section that begins at 10.
constexpr double Eps = 1e-9;

// A null entry and an entry of another kind both give null, so callers need a single test before
// they touch the record.
tRoadConPathPriv *rec(const tRoadObjEntry *e)
{
    return e && e->Type == ROAD_OT_CONPATH ? static_cast<tRoadConPathPriv *>(e->Record) : nullptr;
}

// The kinds a connector path may join. Another connector path is among them, but that holds on
// links; classicConPathCheckConnectedPath accepts lane and user paths alone for a junction.
bool isLUC(int type)
{
    return type == ROAD_OT_LANEPATH || type == ROAD_OT_USERPATH || type == ROAD_OT_CONPATH;
}

// The connector-path slots of a parent (link or junction link): its lane topology.
tRoadLaneTopology *parentTopology(tRoadInst *road, int parentId)
{
    const int t = RoadGetObjectType(road, parentId);
    return t == ROAD_OT_LINK || t == ROAD_OT_JUNCTIONLINK ? roadLaneTopologyGet(road, parentId, nullptr, nullptr)
                                                          : nullptr;
}

// Returns the slot index, or a negative error code. The first empty slot is reused and the others
// stay where they are, because each path remembers its index in slotIndex. With slots {A, empty,
// C} a new path gets 1; with {A, B} the array grows by one and it gets 2.
int takeSlot(tRoadLaneTopology *lt, tRoadConPathPriv *c)
{
    for (int i = 0; i < lt->nConPaths; i++)
        if (!lt->conPaths[i]) return lt->conPaths[i] = c, i;
    // The result goes into its own pointer first: when realloc fails the old array is still
    // allocated, and the topology must keep pointing at it.
    void *a = realloc(lt->conPaths, size_t(lt->nConPaths + 1) * sizeof(void *));
    if (!a) return ROAD_ERR_MEMORY;
    lt->conPaths = static_cast<void **>(a);
    lt->conPaths[lt->nConPaths] = c;
    return lt->nConPaths++;
}

// Shared by adding and setting. It copies the values and nothing more: the caller marks the path
// for update, and for a junction path it resets the offsets afterwards, since those live in the
// own line.
void store(tRoadConPathPriv *c, const tRoadConPath *r)
{
    c->sStart = r->sStart;
    c->sEnd = r->sEnd;
    c->p.pub.trfWeight = r->trfWeight;
    c->widthStart = r->widthStart;
    c->widthEnd = r->widthEnd;
    c->p.trfDensity = roadPathStoredRatio(r->trfDensity);
    c->p.trfCarRatio = roadPathStoredRatio(r->trfCarRatio);
    c->lonRefStart = r->lonRefStart;
    c->lonRefEnd = r->lonRefEnd;
    c->startPathObjId = r->startPathObjId;
    c->endPathObjId = r->endPathObjId;
    c->p.pub.auxInt = r->auxInt;
}

// Brings joined paths that wait for their update up to date, so that their lengths and
// directions can be checked (not while a road file is read).
void updateJoined(tRoadInst *road, int a, int b)
{
    if (road->Mode & ROAD_MODE_BULK) return;
    if (roadUpdateObjectNeedsUpdate(road, a) || roadUpdateObjectNeedsUpdate(road, b)) roadUpdate(road, 14);
}

// s from the path's start of an offset on a path; the path's lonRef 0 or 1.
int pathLonRef(int lonRef)
{
    // Folds the four longitudinal references into two: 1 and 3 measure from the path's end,
    // everything else from its start.
    return lonRef == 1 || lonRef == 3 ? 1 : 0;
}

} // namespace

// Turns an offset into s from the path's start. On a path 20 long an offset of 3 gives 3 for
// lonRef 0 or 2, and 17 for lonRef 1 or 3. An unknown lonRef gives -1.
double roadConPathOffsetOnPath(double offset, int lonRef, double pathLength)
{
    switch (lonRef) {
    case 0:
    case 2: return offset;
    case 1:
    case 3: return pathLength - offset;
    default: return -1;
    }
}

// Returns 0 when the join is allowed; callers treat every other result as a refusal. The record is
// not just read: offsets too close to the start of a joined path are changed in place, so the
// caller's own record shows the adjusted values afterwards.
int checkConPathParams(tRoadInst *road, int id, tRoadConPath *r, int rootId, int junction)
{
    // The prefix names the operation and object in each message below, which lets adding (id below
    // 0) and setting share one set of checks.
    char prefix[64];
    if (id < 0)
        snprintf(prefix, sizeof prefix, "Adding");
    else if ((road->Mode & ROAD_MODE_REFFORM) && roadIsValidObjId(road, id))
        snprintf(prefix, sizeof prefix, "Setting (object <ref=%d>)", id);
    else
        snprintf(prefix, sizeof prefix, "Setting (object %d)", id);
    const char *P = prefix;
    if (roadCheckObjId(road, nullptr, r->startPathObjId, -1) != 0)
        return roadLog(road, ROAD_ERR_ARGUMENT, ROAD_MSG_ERROR, "%s connector path - invalid start path (object %h)", P,
                       r->startPathObjId);
    if (roadCheckObjId(road, nullptr, r->endPathObjId, -1) != 0)
        return roadLog(road, ROAD_ERR_ARGUMENT, ROAD_MSG_ERROR, "%s connector path - invalid end path (object %h)", P,
                       r->endPathObjId);
    const int ts = RoadGetObjectType(road, r->startPathObjId), te = RoadGetObjectType(road, r->endPathObjId);
    if (!isLUC(ts))
        return roadLog(road, ROAD_ERR_ARGUMENT, ROAD_MSG_ERROR, "%s connector path - invalid start path type '%d'", P, ts);
    if (!isLUC(te))
        return roadLog(road, ROAD_ERR_ARGUMENT, ROAD_MSG_ERROR, "%s connector path - invalid end path type '%d'", P, te);
    // Paths joined through a junction normally lie on different links, so the tests for one root
    // and one direction below cannot apply. What counts here is whether the start path leads into
    // the junction and the end path out of it.
    if (junction) {
        if (!classicConPathCheckConnectedPath(road, rootId, r->startPathObjId, 0) ||
            !classicConPathCheckConnectedPath(road, rootId, r->endPathObjId, 1))
            return roadLog(road, ROAD_ERR_ARGUMENT, ROAD_MSG_ERROR,
                           "%s connector path - invalid start (%h) or end path (%h) to connect", P, r->startPathObjId,
                           r->endPathObjId);
        // Leaves before the offset adjustment, so the 0.5 m rule applies to lane changes and not
        // to junction paths.
        return 0;
    }
    // Must come before the two records are read: the direction and length tests below would
    // otherwise work with values from before a pending change.
    updateJoined(road, r->startPathObjId, r->endPathObjId);
    const tRoadPathPriv *sp = roadPathPrivOf(road, r->startPathObjId), *ep = roadPathPrivOf(road, r->endPathObjId);
    if (sp->pub.rootObjId != rootId || ep->pub.rootObjId != rootId)
        return roadLog(road, ROAD_ERR_ARGUMENT, ROAD_MSG_ERROR,
                       "%s connector path - paths to be connected must belong to the same root object", P);
    if (sp->pub.dirOnRef != ep->pub.dirOnRef)
        return roadLog(road, ROAD_ERR_ARGUMENT, ROAD_MSG_ERROR,
                       "%s connector path - paths to be connected must have the same direction", P);
    // Every connection lies at least 0.5 m after the start of the path it is on. An offset from
    // the end needs the path's length, which a path not computed yet does not have.
    const auto adjust = [&](double &v, int lonRef, const tRoadPathPriv *path, const char *which) {
        const bool known = roadObjIdIsValid(road, path->objId) != 0;
        // An offset from the start is raised to 0.5, so 0.2 becomes 0.5. An offset from the end is
        // lowered instead, because a large one lies near the start: on a path 20 long, 19.8
        // becomes 19.5, which is again 0.5 after the start. The tolerance keeps an exact 0.5 from
        // being reported as adjusted.
        if ((lonRef == 0 || lonRef == 2) && v < 0.5 - Eps) {
            roadLog(road, ROAD_ERR_WARNING, ROAD_MSG_WARNING, "%s connector path - %s offset adjusted from '%f' to '%f'", P,
                    which, v, 0.5);
            v = 0.5;
        } else if ((lonRef == 1 || lonRef == 3) && known && v > path->pub.length - 0.5 - Eps) {
            roadLog(road, ROAD_ERR_WARNING, ROAD_MSG_WARNING, "%s connector path - %s offset adjusted from '%f' to %f", P,
                    which, v, path->pub.length - 0.5);
            v = path->pub.length - 0.5;
        }
    };
    adjust(r->sStart, r->lonRefStart, sp, "start");
    adjust(r->sEnd, r->lonRefEnd, ep, "end");
    return 0;
}

namespace {

// 1 when lane path X belongs to a lane on that side of lane section Q.
bool onSideOf(const tRoadLanePriv *lane, const tRoadLaneSectionPriv *Q, int side)
{
    // A missing lane or section simply does not match, so callers can pass on a failed lookup
    // without testing it.
    return lane && Q && lane->lsId == Q->objId && lane->side == side;
}

// The lane section of link K at reference s x; the one before when it begins exactly at x and
// `before` is set.
const tRoadLaneSectionPriv *lsAt(const tRoadLinkRec *K, double x, bool before)
{
    double sLS;
    const tRoadLaneSectionPriv *Q = K->lt ? roadLaneTopologyLSAt(K->lt, x, &sLS) : nullptr;
    // On a boundary two sections touch x, and the caller picks one. With sections beginning at 0
    // and 100, x = 100 finds the second; with `before` set the result is the first, the one a path
    // has just run through. The first section has no predecessor and is kept.
    if (Q && before && Q->prev && std::fabs(Q->s - x) <= Eps) Q = Q->prev;
    return Q;
}

} // namespace

// Decides whether a path may be the start (endFlag 0) or the end (endFlag 1) of a connector path
// through this junction. 1 means yes; a missing junction, path or link, and any kind other than
// lane or user path, gives 0. It is asked when a path is added or set and again at every update of
// a junction path.
int classicConPathCheckConnectedPath(tRoadInst *road, int juncId, int pathId, int endFlag)
{
    const tRoadJunctionPriv *J = RoadGetObjectType(road, juncId) == ROAD_OT_JUNCTION ? roadJunctionOf(road, juncId) : nullptr;
    const tRoadPathPriv *X = roadPathPrivOf(road, pathId);
    if (!J || (J->type == RJT_Virtual && !J->virJunc) || !X) return 0;
    const tRoadLinkRec *K = roadLinkOf(road, X->pub.rootObjId);
    if (!K) return 0;
    // A Virtual junction lies along its main link, which need not have a node in it. Paths on that
    // link are therefore tested against the junction's s range as well as against the link's
    // nodes.
    const bool virtualOnLink = J->type == RJT_Virtual && J->virJunc->linkObjId == K->objId;
    const bool atNode = K->node[0].juncId == juncId || K->node[1].juncId == juncId;
    if (X->pub.kind == ROAD_OT_LANEPATH) {
        // The lane side that fits at the link's node 1; at node 0 it is the opposite one. In
        // right-hand traffic a start path (endFlag 0) gives 1: it arrives at node 1 on side 1, or
        // at node 0 on side 0. An end path gives 0, and left-hand traffic swaps the two.
        int sigma = endFlag == 0 ? 1 : 0;
        if (RoadGetPathMode(road) != ROAD_RIGHTHAND) sigma = 1 - sigma;
        const tRoadLanePriv *lane = roadLanePathLane(road, X);
        if (virtualOnLink) {
            // Traffic reaches a Virtual junction from either direction. In right-hand traffic a
            // start path fits on side 1 of the section that ends at sStart, or on side 0 of the
            // section at sEnd. Without a match the link's nodes still get their chance below.
            if (onSideOf(lane, lsAt(K, J->virJunc->sStart, true), sigma) ||
                onSideOf(lane, lsAt(K, J->virJunc->sEnd, false), 1 - sigma))
                return 1;
        }
        if (!atNode) return 0;
        // Which node of the link the path has to touch. An end path running along the reference
        // line enters the link at node 0, and a start path running against it leaves there; the
        // other two cases use node 1.
        const bool startNode = (X->pub.dirOnRef == 1) == (endFlag == 1);
        // At node 1 the section before the boundary is wanted, as that is the one whose lanes
        // reach the node. When no section is found the path is accepted.
        const tRoadLaneSectionPriv *Q = lsAt(K, K->node[startNode ? 0 : 1].s, !startNode);
        return !Q || onSideOf(lane, Q, startNode ? 1 - sigma : sigma);
    }
    if (X->pub.kind == ROAD_OT_USERPATH) {
        double first, last;
        // The cast rests on the kind test just above. The range received is where the user path
        // begins and ends on the link's reference line, in increasing s whatever the driving
        // direction.
        roadUserPathNodeRange(reinterpret_cast<const tRoadUserPathPriv *>(X), &first, &last);
        const bool with = X->pub.dirOnRef == 1;
        if (virtualOnLink) {
            // A start path running with the reference line, or an end path running against it,
            // meets the junction at sStart; the other two combinations meet it at sEnd.
            const bool useStart = (endFlag == 0) == with;
            const double v = useStart ? J->virJunc->sStart : J->virJunc->sEnd;
            if (v >= first - Eps && v <= last + Eps) return 1;
            return useStart ? std::fabs(last - K->node[1].s) <= Eps : std::fabs(first - K->node[0].s) <= Eps;
        }
        if (!atNode) return 0;
        // At a node the user path has to reach the very end of the link. An end path running with
        // the reference line enters at node 0, so its range must begin there; a start path in the
        // same direction must have its range end at node 1.
        if (with == (endFlag == 1)) return std::fabs(first - K->node[0].s) <= Eps;
        return std::fabs(last - K->node[1].s) <= Eps;
    }
    return 0;
}

namespace {

// Null doubles as the answer to whether the parent is a junction at all; the code that follows
// branches on it between junction slots and lane topology slots.
tRoadJunctionPriv *parentJunction(tRoadInst *road, int parentId)
{
    return RoadGetObjectType(road, parentId) == ROAD_OT_JUNCTION ? roadJunctionOf(road, parentId) : nullptr;
}

// A junction's connector-path slots: made with room for 8, doubled when the count would reach
// the room; a new path takes the first empty slot.
int takeJunctionSlot(tRoadJunctionPriv *j, tRoadConPathPriv *c)
{
    // Growing one step early keeps at least one slot empty: with room for 8 the array doubles when
    // the eighth path arrives, while 7 are in use. The search below therefore finds a place as
    // long as nConPaths matches the filled slots.
    if (j->nConPaths + 1 >= j->conPathCapacity) {
        const int cap = j->conPathCapacity > 0 ? 2 * j->conPathCapacity : 8;
        void *a = realloc(j->conPaths, size_t(cap) * sizeof(void *));
        if (!a) return ROAD_ERR_MEMORY;
        j->conPaths = static_cast<void **>(a);
        // realloc leaves the added part uninitialised, and a null pointer is what marks a slot as
        // empty, so the new half must be cleared before anyone walks the array.
        for (int i = j->conPathCapacity; i < cap; i++) j->conPaths[i] = nullptr;
        j->conPathCapacity = cap;
    }
    for (int i = 0; i < j->conPathCapacity; i++)
        if (!j->conPaths[i]) {
            j->conPaths[i] = c;
            // The count says how many slots are filled, not where they are. Deleting leaves holes,
            // so loops over the slots have to run to conPathCapacity.
            j->nConPaths++;
            return i;
        }
    return ROAD_ERR_MEMORY;
}

// The arm of junction J where path P leaves its link (leaving) or enters it, at reference s x:
// the arm at the link's node, or on the main link of a Virtual junction the arm nearest to x.
int pathArm(tRoadInst *road, const tRoadJunctionPriv *J, const tRoadPathPriv *P, bool leaving, double x)
{
    const tRoadLinkRec *K = roadLinkOf(road, P->pub.rootObjId);
    if (!K) return -1;
    // A path running with the reference line leaves its link at node 1 and enters at node 0;
    // against the line it is the other way round.
    const int node = (P->pub.dirOnRef == 1) == leaving ? 1 : 0;
    int best = -1;
    double dist = INFINITY;
    // The walk ends after lastArm and does not look at what that arm's next points to.
    for (const tRoadJunctionArmPriv *a = J->firstArm; a; a = a == J->lastArm ? nullptr : a->next) {
        if (a->linkId != K->objId) continue;
        if (a->linkNode == node) return a->objId;
        // A negative linkNode marks an arm that sits along the link rather than at a node. Of
        // these the nearest wins: with arms at 40 and 60, x = 42 picks the one at 40. An arm at
        // the wanted node ends the search at once, even after a candidate was found.
        if (a->linkNode < 0 && std::fabs(a->lengthOnLink - x) < dist) best = a->objId, dist = std::fabs(a->lengthOnLink - x);
    }
    return best;
}

// The junction's line between the arms the connector path joins, with the direction the path
// runs on it (+1 when the line starts at the start path's arm); NULL when there is none.
tRoadRefLinePriv *junctionLineOf(tRoadInst *road, const tRoadJunctionPriv *J, const tRoadConPathPriv *c, int *dir,
                                 int *armA, int *armB)
{
    const tRoadPathPriv *S = roadPathPrivOf(road, c->startPathObjId), *E = roadPathPrivOf(road, c->endPathObjId);
    const tRoadRefLinePriv *own = c->ownLine;
    if (!S || !E || !own) return nullptr;
    double x0 = 0, x1 = 0;
    // Both offsets are brought to s from the path's start, so that the conversion to reference s
    // can use one longitudinal reference. On a start path 50 long an offset of 0 from the end
    // becomes 50.
    const double o0 = own->startPathFromEnd ? S->pub.length - own->startPathS : own->startPathS;
    const double o1 = own->endPathFromEnd ? E->pub.length - own->endPathS : own->endPathS;
    roadPathSPath2SRef(road, S->objId, o0, 0, &x0, nullptr);
    roadPathSPath2SRef(road, E->objId, o1, 0, &x1, nullptr);
    *armA = pathArm(road, J, S, true, x0);
    *armB = pathArm(road, J, E, false, x1);
    // Both results are already written, -1 for an arm not found, so that callers can name the arms
    // in their messages although no line comes back.
    if (*armA < 0 || *armB < 0) return nullptr;
    // A junction link from the one arm to the other, else any line joining them.
    tRoadRefLinePriv *line = nullptr;
    // A junction link counts here when it runs from arm A to arm B. The fallback below may also
    // find a line that runs from B to A, and that is when the direction becomes -1. Slots may be
    // empty, hence the test of each pointer.
    for (int i = 0; i < J->juncLinkCapacity && !line; i++) {
        const tRoadJunctionLinkPriv *jl = J->juncLinks ? J->juncLinks[i] : nullptr;
        if (jl && jl->laneTopology && jl->laneTopology->refLine && jl->laneTopology->refLine->startRefId == *armA &&
            jl->laneTopology->refLine->endRefId == *armB)
            line = jl->laneTopology->refLine;
    }
    if (!line) {
        const int id = roadJunctionRefLineExists(road, J->objId, *armA, *armB);
        line = id >= 0 ? roadRefLineGet(road, id) : nullptr;
    }
    if (line) *dir = line->startRefId == *armA ? 1 : -1;
    return line;
}

// The junction sort's lines: its own (given, or a new junction line with one Connect segment
// from the start path's connection to the end path's) holding the offsets, and the junction's
// line between the two arms. 0, or -1 with the error logged.
int addJunctionLines(tRoadInst *road, tRoadJunctionPriv *J, tRoadConPathPriv *c, const tRoadConPath *r, int refLineId)
{
    int lineId = refLineId;
    if (lineId >= 0) {
        const tRoadRefLinePriv *given = roadRefLineGet(road, lineId);
        if (RoadGetObjectType(road, lineId) != ROAD_OT_REFLINE || !given || given->kind != ROAD_RL_JUNCTION)
            return roadLog(road, ROAD_ERR_OBJID, ROAD_MSG_ERROR, "Adding connector path - invalid given reference line %d",
                           lineId);
    } else {
        tRoadRefLine rec{};
        rec.startRefId = r->startPathObjId;
        rec.endRefId = r->endPathObjId;
        // The new line runs between the two joined paths, not between arms. If its Connect segment
        // cannot be added, the half-made line is deleted again before the error is reported.
        lineId = roadAddRefLine(road, J->objId, &rec, -1, 0);
        if (lineId < 0 || roadRefLineAddConnectSeg(road, lineId) != 0) {
            if (lineId >= 0) roadDeleteRefLine(road, roadRefLineGet(road, lineId));
            return roadLog(road, ROAD_ERR_FAILED, ROAD_MSG_ERROR,
                           "Adding connector path - failed to add reference line of xyCurve");
        }
    }
    tRoadRefLinePriv *own = roadRefLineGet(road, lineId);
    // The own line keeps the offset and a from-end flag, not the lonRef itself. A lonRef of 3
    // given for a junction path therefore reads back as 1 after the next update, and 2 as 0.
    own->startPathS = r->sStart, own->startPathFromEnd = r->lonRefStart == 1 || r->lonRefStart == 3;
    own->endPathS = r->sEnd, own->endPathFromEnd = r->lonRefEnd == 1 || r->lonRefEnd == 3;
    own->flags |= ROAD_RL_XYCURVE;
    // Set before the arms are looked up, since junctionLineOf reads the offsets from the own line.
    // From here on roadDeleteConPath also takes the line with it, which the caller relies on when
    // the next step fails.
    c->ownLine = own;
    int dir = 1, a = -1, b = -1;
    c->juncLine = junctionLineOf(road, J, c, &dir, &a, &b);
    if (!c->juncLine)
        return roadLog(road, ROAD_ERR_OBJID, ROAD_MSG_ERROR,
                       "Adding connector path - missing junction (object %d) reference line (%h %h)", J->objId, a, b);
    // Replaces the direction taken from the start path: on a junction the direction is relative to
    // the junction's line between the arms.
    c->p.pub.dirOnRef = dir;
    roadObjectSetDependencies(road, lineId, c->p.objId);
    return 0;
}

} // namespace

// Returns the id of the new path, the id of an existing path that makes the same join, or -1. For
// an existing path the other values in r, such as widths and traffic data, are not applied.
// dupCheck matters for junctions; on lane topologies the search is made in any case. The record
// may come back with adjusted offsets.
int roadAddConPath(tRoadInst *road, int parentId, int dupCheck, tRoadConPath *r, int refLineId, int id)
{
    if (!road || !r || roadCheckObjId(road, nullptr, parentId, -1) != 0) return -1;
    tRoadJunctionPriv *junc = parentJunction(road, parentId);
    tRoadLaneTopology *lt = junc ? nullptr : parentTopology(road, parentId);
    if (!lt && !junc) return -1;
    // The same join asked for again gets the path that makes it (on links the end path too: a
    // change to another lane at the same offsets is another path); junctions look only when asked.
    const int nSlots = junc ? junc->conPathCapacity : lt->nConPaths;
    void **slots = junc ? junc->conPaths : lt->conPaths;
    for (int i = 0; (lt || dupCheck) && i < nSlots; i++) {
        const auto *c = static_cast<const tRoadConPathPriv *>(slots[i]);
        if (c && c->startPathObjId == r->startPathObjId && (junc || c->endPathObjId == r->endPathObjId) &&
            c->lonRefStart == r->lonRefStart && std::fabs(c->sStart - r->sStart) <= Eps &&
            std::fabs(c->sEnd - r->sEnd) <= Eps)
            return c->p.objId;
    }
    // A junction is its own root. For the other parents the root is looked up, and both joined
    // paths must share it.
    const int rootId = junc ? parentId : roadObjIdGetRootObjId(road, parentId, 0);
    if (checkConPathParams(road, -1, r, rootId, junc != nullptr) != 0) {
        // A reference line handed in for the new path has no use once the path is refused, so it
        // is deleted here.
        if (junc && refLineId >= 0 && RoadGetObjectType(road, refLineId) == ROAD_OT_REFLINE)
            roadDeleteRefLine(road, roadRefLineGet(road, refLineId));
        return -1;
    }
    // Through a junction from the start path's end to the end path's start (inside a Virtual
    // junction at the offsets given).
    if (junc && junc->type != RJT_Virtual) r->sStart = r->sEnd = 0, r->lonRefStart = 1;
    // The zeroed memory matters: ownLine and juncLine start as null, and roadDeleteConPath may run
    // on a path whose lines were never completed.
    auto *c = static_cast<tRoadConPathPriv *>(calloc(1, sizeof(tRoadConPathPriv)));
    // One test covers both failures, as a failed allocation is turned into a negative slot. free
    // then accepts the null pointer.
    const int slot = !c ? ROAD_ERR_MEMORY : junc ? takeJunctionSlot(junc, c) : takeSlot(lt, c);
    if (slot < 0) {
        free(c);
        roadLog(road, ROAD_ERR_MEMORY, ROAD_MSG_ERROR, "Adding connector path - memory allocation failed");
        return -1;
    }
    const int got = roadAddObject(road, parentId, ROAD_OT_CONPATH, c, id);
    if (got < 0) {
        // Undoes the slot before the record is freed, or the parent would keep a dangling pointer.
        // A lane topology's nConPaths is its array size and stays; a junction's is a count of
        // paths and goes down.
        if (junc) junc->conPaths[slot] = nullptr, junc->nConPaths--;
        else lt->conPaths[slot] = nullptr;
        free(c);
        roadLog(road, -1, ROAD_MSG_ERROR, "Adding connector path - creating object failed");
        return -1;
    }
    roadPathInitPriv(&c->p, got, ROAD_OT_CONPATH);
    c->p.pub.rootObjId = rootId;
    // Null for a junction path. Updating, setting and deleting tell the two sorts apart by this
    // field, so it must not be filled in for a junction.
    c->p.carrier = lt;
    c->p.slotIndex = slot;
    store(c, r);
    roadNode1DListInit(&c->widths, -1);
    // A first value until the geometry is computed. The junction branch below, or the first
    // update, sets the direction that belongs to the path itself.
    if (const tRoadPathPriv *sp = roadPathPrivOf(road, r->startPathObjId)) c->p.pub.dirOnRef = sp->pub.dirOnRef;
    if (junc) {
        // The offsets live in the own line; the path copies them at each update.
        c->sStart = c->sEnd = 0, c->lonRefStart = 1, c->lonRefEnd = 0;
        if (addJunctionLines(road, junc, c, r, refLineId) != 0) {
            // By now the path is a registered object with a slot, so the normal deletion is used;
            // it clears the object entry, the slot, the count and the own line together.
            roadDeleteConPath(road, got);
            return -1;
        }
    }
    // The path has no geometry yet. It stays invalid until the update queued below has run, and
    // the dependencies on both joined paths make later changes there reach it too.
    roadObjectSetInvalid(roadGetObjEntry(road, got));
    roadObjectSetDependencies(road, r->startPathObjId, got);
    roadObjectSetDependencies(road, r->endPathObjId, got);
    roadUpdateSetDependenciesAdd(road, got);
    roadUpdateSet(road, got);
    return got;
}

// Returns -1 so that the update can hand the result straight on. The message is written first
// because the deletion frees c; the caller must not use c or its entry afterwards.
int roadConPathDeleteMissingRef(tRoadInst *road, tRoadConPathPriv *c, int startMissing, int code)
{
    const bool junc = RoadGetObjectType(road, c->p.pub.rootObjId) == ROAD_OT_JUNCTION;
    roadLog(road, code, ROAD_MSG_WARNING, "%s %h - connector path %d deleted due to missing %s reference",
            junc ? "junction" : "link", c->p.pub.rootObjId, c->p.objId, startMissing ? "start" : "end");
    roadDeleteConPath(road, c->p.objId);
    return -1;
}

namespace {

// One end of a lane change: point, direction, t and slope on the joined path, and the
// reference s there. 0 or -1 (with the step that failed in *what).
int endOnPath(tRoadInst *road, int pathId, double offset, int lonRef, double xy[2], double dir[2], double *t,
              double *k, double *sRef, int *what)
{
    const int lr = pathLonRef(lonRef);
    // The failed step goes out as 0 for the position and 1 for the reference s, which is also the
    // column in the update's table of messages.
    if (roadPathS2XY(road, pathId, offset, lr, xy, dir, t, k) != 0) return *what = 0, -1;
    if (roadPathSPath2SRef(road, pathId, offset, lr, sRef, nullptr) != 0) return *what = 1, -1;
    return 0;
}

// A negative start or end width means that the width is taken from the joined path at the
// connection. The node positions depend on pub.length, so both updates set the length before they
// call this.
void rebuildWidths(tRoadInst *road, tRoadConPathPriv *c)
{
    const tRoadUserPathPriv *us = roadUserPathOf(road, c->startPathObjId);
    const tRoadUserPathPriv *ue = roadUserPathOf(road, c->endPathObjId);
    double w0 = c->widthStart, w1 = c->widthEnd;
    // When both ends and both joined user paths hold the same negative value, it is kept as it is
    // instead of being looked up. With -1 in all four places the end nodes get -1; if one user
    // path had 3.5, both ends would be looked up.
    if (c->widthStart < 0 && std::fabs(c->widthStart - c->widthEnd) <= Eps && us && ue &&
        std::fabs(us->widthStart - c->widthStart) <= Eps && std::fabs(ue->widthStart - c->widthStart) <= Eps) {
        w0 = w1 = c->widthStart;
    } else {
        if (w0 < 0) {
            const double L = roadPathGetLength(road, c->startPathObjId, 0);
            // The lookup needs s from the start of the path: a connection 10 before the end of a
            // path 100 long asks for the width at 90.
            w0 = roadPathGetWidth(road, c->startPathObjId, roadConPathOffsetOnPath(c->sStart, c->lonRefStart, L), 1);
        }
        if (w1 < 0) {
            const double L = roadPathGetLength(road, c->endPathObjId, 0);
            w1 = roadPathGetWidth(road, c->endPathObjId, roadConPathOffsetOnPath(c->sEnd, c->lonRefEnd, L), 1);
        }
    }
    // The end nodes the update made last time go; the given nodes are put again at their s over
    // the path's (new) length, the ends completed from the widths above.
    tRoadNodeList *l = &c->widths;
    // Runs backwards because deleting an element moves the later ones down; going forwards would
    // skip the neighbour of a deleted node.
    for (int i = l->nElem - 1; i >= 0; i--)
        if (roadNode1DAt(l, i)->dependsOn == ROAD_NODE_AUTO) roadListDeleteElementsDepr(road, l, i, i);
    roadResortNode1DList(road, nullptr, l, c->p.pub.length);
    roadUpdateNode1DList(road, l, RNI_Smooth, 0, 0, w0, ROAD_UNSET_VALUE, 1, c->p.pub.length, w1,
                         ROAD_UNSET_VALUE, 1);
}

} // namespace

namespace {

// The junction sort: checked joins, the own line brought up to date, the junction's line between
// the arms and the direction on it, the offsets from the own line; 0, or -1 when deleted.
int updateJunctionSort(tRoadInst *road, tRoadObjEntry *e, tRoadConPathPriv *c, bool wasValid)
{
    tRoadPath &pub = c->p.pub;
    const tRoadJunctionPriv *J = parentJunction(road, pub.rootObjId);
    // The test made at creation is repeated, as links and lanes may have changed since. A path
    // that no longer fits is deleted, not just left invalid, and -1 tells the caller that the
    // record is gone.
    for (int end = 0; end < 2; end++) {
        const int pathId = end ? c->endPathObjId : c->startPathObjId;
        if (!J || !classicConPathCheckConnectedPath(road, pub.rootObjId, pathId, end)) {
            roadLog(road, -1, ROAD_MSG_WARNING,
                    end ? "Junction %h - connector path %d deleted due to invalid end path (%h) to connect"
                        : "Junction %h - connector path %d deleted due to invalid start path (%h) to connect",
                    pub.rootObjId, e->Id, pathId);
            roadDeleteConPath(road, e->Id);
            return -1;
        }
    }
    tRoadRefLinePriv *own = c->ownLine;
    int dir = 1, a = -1, b = -1;
    // The own line supplies the path's length further down, so it has to be current first. If that
    // fails the path remains in the invalid state set at the start of the update.
    if (!own || roadUpdateRefLine(road, own) != 0) return 0;
    c->juncLine = junctionLineOf(road, J, c, &dir, &a, &b);
    const tRoadRefLinePriv *line = c->juncLine;
    if (!line || std::fabs(line->length) <= Eps) {
        // The warning appears when a valid path turns invalid. A path that was already invalid
        // stays quiet, so repeated updates do not fill the log.
        if (wasValid)
            roadLog(road, ROAD_ERR_WARNING, ROAD_MSG_WARNING,
                    "failed to update connector path %h - set invalid due to reference line %h has invalid length %g (%d %d)",
                    e->Id, line ? line->id : -1, line ? line->length : 0.0, a, b);
        return 0;
    }
    pub.dirOnRef = dir;
    c->p.sRefStart = dir == 1 ? 0 : line->length;
    c->p.sRefEnd = dir == 1 ? line->length : 0;
    // Two different lengths: lengthRef is that of the junction's line between the arms, length
    // that of the own curve the path follows. Width nodes are placed along the latter.
    pub.lengthRef = line->length;
    pub.length = own->length;
    // Copies the offsets back from the own line, where they are kept, so that endOnPath and
    // rebuildWidths can treat both sorts of path alike.
    c->sStart = own->startPathS, c->lonRefStart = own->startPathFromEnd ? 1 : 0;
    c->sEnd = own->endPathS, c->lonRefEnd = own->endPathFromEnd ? 1 : 0;
    double t, k, sRef;
    int what = 0;
    // A failure here deletes the path, while a lane change with the same problem is kept as
    // invalid. After the deletion c and e must not be used.
    if (endOnPath(road, c->startPathObjId, c->sStart, c->lonRefStart, pub.posStart, pub.dirStart, &t, &k, &sRef, &what) != 0 ||
        endOnPath(road, c->endPathObjId, c->sEnd, c->lonRefEnd, pub.posEnd, pub.dirEnd, &t, &k, &sRef, &what) != 0) {
        roadDeleteConPath(road, e->Id);
        return -1;
    }
    rebuildWidths(road, c);
    pub.posStart[2] = roadPathGetZ(road, e->Id, 0, 0);
    pub.posEnd[2] = roadPathGetZ(road, e->Id, 0, 1);
    roadObjectSetValid(e);
    return 0;
}

} // namespace

// Returns 0 also when the path could not be computed and stays invalid; -1 means that the entry is
// no connector path or that the path was deleted. The state starts as invalid and becomes valid at
// the end, so every early return leaves a consistent answer.
int roadUpdateConPathGeo(tRoadInst *road, tRoadObjEntry *e)
{
    tRoadConPathPriv *c = rec(e);
    if (!c) return -1;
    // Has to be read before the next line clears it, as the warnings below depend on the state
    // before this update.
    const bool wasValid = roadObjectIsValid(e) != 0;
    roadObjectSetInvalid(e);
    roadUpdateObjectUpdated(road, e);
    if (!roadPathPrivOf(road, c->startPathObjId)) return roadConPathDeleteMissingRef(road, c, 1, ROAD_ERR_WARNING);
    if (!roadPathPrivOf(road, c->endPathObjId)) return roadConPathDeleteMissingRef(road, c, 0, ROAD_ERR_WARNING);
    tRoadPath &pub = c->p.pub;
    const tRoadPathPriv *sp = roadPathPrivOf(road, c->startPathObjId), *ep = roadPathPrivOf(road, c->endPathObjId);
    if (!c->p.carrier) return updateJunctionSort(road, e, c, wasValid);
    // A joined path can end up under another root after this one was created. The path is then
    // kept but left invalid, and a later update can make it valid again.
    if (sp->pub.rootObjId != pub.rootObjId || ep->pub.rootObjId != pub.rootObjId) {
        if (wasValid)
            roadLog(road, ROAD_ERR_WARNING, ROAD_MSG_WARNING,
                    "failed to update connector path %h - path (%d %d) to connect must be on the same root object %h",
                    e->Id, c->startPathObjId, c->endPathObjId, pub.rootObjId);
        return 0;
    }
    double t0, k0, t1, k1, s0, s1;
    int what = 0;
    static const char *const Failed[2][2] = {
        {"failed to update connector path %h - set invalid due to beeing unable to calculate start position",
         "failed to update connector path %h - set invalid due to being unable to calculate s coordinates on reference line"},
        {"failed to update connector path %h - set invalid due to beeing unable to calculate end postion",
         "failed to update connector path %h - set invalid due to being unable to calculate s coordinates on reference line"}};
    if (endOnPath(road, c->startPathObjId, c->sStart, c->lonRefStart, pub.posStart, pub.dirStart, &t0, &k0, &s0, &what) != 0) {
        if (wasValid) roadLog(road, ROAD_ERR_WARNING, ROAD_MSG_WARNING, Failed[0][what], e->Id);
        return 0;
    }
    if (endOnPath(road, c->endPathObjId, c->sEnd, c->lonRefEnd, pub.posEnd, pub.dirEnd, &t1, &k1, &s1, &what) != 0) {
        if (wasValid) roadLog(road, ROAD_ERR_WARNING, ROAD_MSG_WARNING, Failed[1][what], e->Id);
        return 0;
    }
    // Stored before the swap, so the range keeps the driving order while the cubic gets increasing
    // s. A change from s 80 to s 50 stores 80 and 50 with direction -1; the cubic then runs from
    // 50 to 80 with L = 30, beginning at the end path's t and slope.
    c->p.sRefStart = s0;
    c->p.sRefEnd = s1;
    pub.dirOnRef = s0 > s1 ? -1 : 1;
    if (s0 > s1) std::swap(s0, s1), std::swap(t0, t1), std::swap(k0, k1);
    const double L = s1 - s0;
    const tRoadRefLinePriv *line = c->p.carrier->refLine;
    if (!line || std::fabs(line->length) <= Eps) {
        roadLog(road, ROAD_ERR_WARNING, ROAD_MSG_WARNING,
                "failed to update connector path %h - set invalid due to reference line %h has invalid length %g (%d %d)",
                e->Id, line ? line->id : -1, line ? line->length : 0.0, -1, -1);
        return 0;
    }
    // The coefficients are first made for a parameter from 0 to 1, which is why the slopes are
    // multiplied by L, then rescaled to metres. From t -1.75 to -5.25 with zero slopes the cubic
    // is -1.75 - 10.5u² + 7u³; for L = 50 it becomes -1.75 - 0.0042s² + 0.000056s³.
    roadGet1DCPCoeff(t0, t1, k0 * L, k1 * L, &c->cub);
    // With both connections at the same reference s there is no length to scale by, and the
    // coefficients stay as they are.
    if (L > Eps) RoadScalePolynom(L, 1, &c->cub, &c->cub);
    c->cubS0 = s0, c->cubS1 = s1, c->cubLength = L;
    // The length of a lane change is measured along the reference line, not along the curve: a
    // change over 50 m of reference line has length 50 however far it moves sideways.
    pub.lengthRef = pub.length = L;
    rebuildWidths(road, c);
    pub.posStart[2] = roadPathGetZ(road, e->Id, 0, 0);
    pub.posEnd[2] = roadPathGetZ(road, e->Id, 0, 1);
    roadObjectSetValid(e);
    deleteSupP2DList(&c->p.samples); // the old geometry's; sampled anew when asked for
    return 0;
}

// Does nothing when the id is not a connector path. The order matters: other objects drop their
// references while the path still exists, then its own parts go, then its entry and slot, and the
// record itself last because the steps before still read it.
void roadDeleteConPath(tRoadInst *road, int id)
{
    tRoadObjEntry *e = roadGetObjEntry(road, id);
    tRoadConPathPriv *c = rec(e);
    if (!c) return;
    // While the whole road is being torn down the other objects go too, so there is no point in
    // mending their lists or queueing tasks.
    if (!(road->Mode & ROAD_MODE_DELETING)) {
        removePathFromAllDrvPaths(road, id, (road->Mode & ROAD_MODE_EDIT) ? "Deleting connector path" : nullptr);
        roadRemovePathFromOtherRoadPathIOLists(road, id);
        roadUpdateSetTask(road, ROAD_TASK_ROWCTRLS); // the right-of-way controllers drop it
    }
    roadPathReleaseMarkers(road, &c->p);
    roadPathFreePriv(&c->p);
    roadNode1DListClear(road, &c->widths);
    // The junction sort's own line goes with it (the road's teardown frees it otherwise).
    if (c->ownLine && !(road->Mode & ROAD_MODE_DELETING) && roadRefLineGet(road, c->ownLine->id) == c->ownLine)
        roadDeleteRefLine(road, c->ownLine);
    roadDeleteObject(road, id);
    // The slot is cleared after checking that it still holds this very path, so a stale index
    // cannot remove another one. The array keeps its size and the hole is reused by takeSlot.
    if (tRoadLaneTopology *lt = c->p.carrier;
        lt && c->p.slotIndex >= 0 && c->p.slotIndex < lt->nConPaths && lt->conPaths[c->p.slotIndex] == c)
        lt->conPaths[c->p.slotIndex] = nullptr;
    // A junction path has no carrier, so its slots are found through the root object. If the
    // junction can no longer be found there is nothing to clear.
    if (tRoadJunctionPriv *j = c->p.carrier ? nullptr : parentJunction(road, c->p.pub.rootObjId);
        j && c->p.slotIndex >= 0 && c->p.slotIndex < j->conPathCapacity && j->conPaths[c->p.slotIndex] == c)
        j->conPaths[c->p.slotIndex] = nullptr, j->nConPaths--;
    free(c);
}

// Adds a width node to a junction path and returns its id, or -1. Lane changes on links are
// refused. The node joins the list at once, but the width profile follows at the next update, for
// which both path and node are queued.
int roadConPathAddPathWidth(tRoadInst *road, int pathId, const tRoadNode1D *r, int dependsOnId, int id)
{
    if (!roadConPathOf(road, pathId) || !r) return -1;
    // The range test below needs the current length, so pending updates run first.
    roadUpdate(road, 10);
    tRoadConPathPriv *c = roadConPathOf(road, pathId); // the update may have deleted it
    if (!c) return -1;
    const int root = c->p.pub.rootObjId;
    if (RoadGetObjectType(road, root) != ROAD_OT_JUNCTION) {
        roadLog(road, ROAD_ERR_WARNING, ROAD_MSG_WARNING, "Adding path width (object %h) - invalid parent (object %h)",
                pathId, root);
        return -1;
    }
    if (r->lonRef != RLR_Node0 && r->lonRef != RLR_Node1) {
        roadLog(road, ROAD_ERR_WARNING, ROAD_MSG_WARNING,
                "Adding path width (object %h) - invalid longitudinal reference '%d'", pathId, r->lonRef);
        return -1;
    }
    // Converts to s from the start for the range test alone; the node is stored with its own
    // reference. On a path 30 long, 5 measured from Node1 is tested as 25. In the bulk modes the
    // range is not tested.
    const double len = c->p.pub.length, s = r->lonRef == RLR_Node0 ? r->s : len - r->s;
    if (!(road->Mode & (ROAD_MODE_BULK | ROAD_MODE_BULK3)) && (s < -Eps || s > len + Eps)) {
        roadLog(road, ROAD_ERR_WARNING, ROAD_MSG_WARNING,
                "Adding path width (object %h) -  s=%f not in path range [%g %g]", pathId, s, 0.0, len);
        return -1;
    }
    if (roadNode1DRefuseNegativeWidth(road, "Adding path width", pathId, *r)) return -1;
    // The list has no owner, so the end nodes the update completes it with stay without ids;
    // a given node is an object of the path. Its place follows at the path's update.
    const tRoadNode1DPriv n = roadNode1DFromRecord(*r, dependsOnId);
    const int i = roadNode1DListAppend(road, &c->widths, &n, -1);
    tRoadNode1DPriv *node = i >= 0 ? roadNode1DAt(&c->widths, i) : nullptr;
    const int got = node ? roadAddObject(road, pathId, ROAD_OT_NODE1D, node, id) : -1;
    if (got < 0) {
        // Takes the node out again, so that the list does not keep a node that is no registered
        // object.
        if (node) roadListDeleteElementsDepr(road, &c->widths, i, i);
        roadLog(road, -10, ROAD_MSG_ERROR, "Adding path width (object %h) - add to list failed", pathId);
        return -1;
    }
    node->objId = got;
    roadUpdateSetDependenciesAdd(road, got);
    roadUpdateSet(road, pathId);
    roadUpdateSet(road, got);
    return got;
}

int roadConPathGetJArm(tRoadInst *, const tRoadConPathPriv *, int)
{
    return -1; // a lane change joins no arms
}

// Finds the first path that runs from startPathId to endPathId, whatever its offsets; the same two
// paths the other way round do not match. -1 means none, and also a parent that cannot hold
// connector paths.
int roadConPathPathExists(tRoadInst *road, int parentId, int startPathId, int endPathId)
{
    const tRoadJunctionPriv *junc = parentJunction(road, parentId);
    const tRoadLaneTopology *lt = junc ? nullptr : parentTopology(road, parentId);
    if (!lt && !junc) return -1;
    const int n = junc ? junc->conPathCapacity : lt->nConPaths;
    void *const *slots = junc ? junc->conPaths : lt->conPaths;
    roadLog(road, 0, ROAD_MSG_DEBUG, "ConPathExists - max=%d", n);
    for (int i = 0; i < n; i++) {
        const auto *c = static_cast<const tRoadConPathPriv *>(slots[i]);
        if (c && c->startPathObjId == startPathId && c->endPathObjId == endPathId) return c->p.objId;
    }
    return -1;
}

// side selects the lanes searched: 0 or 1 for one side, 2 for both. A missing section, or an id
// that is no lane path, gives 0.
int roadPathIsPartOfLS(tRoadInst *road, int pathId, const tRoadLaneSectionPriv *ls, int side)
{
    if (!ls || RoadGetObjectType(road, pathId) != ROAD_OT_LANEPATH) return 0;
    for (int sd = 0; sd < 2; sd++) {
        if (side != 2 && side != sd) continue;
        for (int i = 0; i < ls->nLanes[sd]; i++)
            if (ls->lanes[sd][i]->lanePathId == pathId) return 1;
    }
    return 0;
}

// ---- public API ----

int RoadAddConPath(tRoadInst *road, int parentId, tRoadConPath *r)
{
    if (!road) return -1;
    // No duplicate check is asked for, so on a junction each call makes a new path, while on a
    // link or junction link the same join still returns the existing id.
    return roadAddConPath(road, parentId, 0, r, -1, -1);
}

// Reads the values as they are stored and starts no update. For a junction path the offsets come
// from the last update; right after adding or setting they read 0 until the next one copies them
// back. A null r just checks the id.
int RoadGetConPath(tRoadInst *road, int id, tRoadConPath *r)
{
    if (const int rc = roadCheckObjId(road, "Getting connector path", id, ROAD_OT_CONPATH); rc != 0) return rc;
    const tRoadConPathPriv *c = roadConPathOf(road, id);
    if (r)
        *r = {c->sStart,     c->sEnd,        c->p.pub.trfWeight, c->widthStart,
              c->widthEnd,   roadPathStoredRatio(c->p.trfDensity), roadPathStoredRatio(c->p.trfCarRatio),
              c->lonRefStart, c->lonRefEnd,  c->startPathObjId,  c->endPathObjId, c->p.pub.auxInt};
    return 0;
}

// The new values are checked before anything is changed, so a refused call leaves the path as it
// was and returns -10. The parent cannot be changed this way, and the geometry follows at the next
// update.
int RoadSetConPath(tRoadInst *road, int id, tRoadConPath *r)
{
    if (const int rc = roadCheckObjId(road, "Setting connector path", id, ROAD_OT_CONPATH); rc != 0) return rc;
    if (!r) return ROAD_ERR_ARGUMENT;
    tRoadConPathPriv *c = roadConPathOf(road, id);
    if (checkConPathParams(road, id, r, c->p.pub.rootObjId, c->p.carrier == nullptr) != 0) return -10;
    // store overwrites both ids, and moving the dependencies afterwards needs to know which paths
    // they pointed to.
    const int oldStart = c->startPathObjId, oldEnd = c->endPathObjId;
    tRoadRefLinePriv *own = c->p.carrier ? nullptr : c->ownLine;
    if (own) {
        // Through a junction the own line holds the offsets and follows the joined paths.
        const tRoadJunctionPriv *J = parentJunction(road, c->p.pub.rootObjId);
        if (J && J->type != RJT_Virtual) r->sStart = r->sEnd = 0, r->lonRefStart = 1;
        own->startPathS = r->sStart, own->startPathFromEnd = r->lonRefStart == 1 || r->lonRefStart == 3;
        own->endPathS = r->sEnd, own->endPathFromEnd = r->lonRefEnd == 1 || r->lonRefEnd == 3;
        // The own line runs between the joined paths too, so it gets the new ends and its
        // dependencies move with them; otherwise it would keep following the old paths.
        own->startRefId = r->startPathObjId, own->endRefId = r->endPathObjId;
        roadObjectRedefineDependencies(road, 0, own->id, oldStart, r->startPathObjId);
        roadObjectRedefineDependencies(road, 0, own->id, oldEnd, r->endPathObjId);
        roadUpdateSet(road, own->id);
    }
    store(c, r);
    // Repeats the state a junction path has after creation: the real offsets wait in the own line
    // until the update copies them.
    if (own) c->sStart = c->sEnd = 0, c->lonRefStart = 1, c->lonRefEnd = 0;
    // With the same two paths as before the dependencies are still right and are left alone.
    if (oldStart != c->startPathObjId || oldEnd != c->endPathObjId) {
        roadObjectRedefineDependencies(road, 0, id, oldStart, c->startPathObjId);
        roadObjectRedefineDependencies(road, 0, id, oldEnd, c->endPathObjId);
        roadUpdateSetDependenciesDelete(road, id);
        roadUpdateSetDependenciesAdd(road, id);
    }
    roadUpdateSet(road, id);
    return 0;
}

int RoadDeleteConPath(tRoadInst *road, int id)
{
    if (const int rc = roadCheckObjId(road, "Deleting connector path", id, ROAD_OT_CONPATH); rc != 0) return rc;
    roadDeleteConPath(road, id);
    return 0;
}

// ---- kind ----

namespace {

int cpAdd(tRoadInst *road, const tRoadAddArgs *a)
{
    // RelatedId carries the reference line given for a junction path; a negative value has one
    // made.
    return roadAddConPath(road, a->ParentId, 0, static_cast<tRoadConPath *>(a->Record), a->RelatedId, a->Id);
}
int cpGet(tRoadInst *road, int id, void *record, void *)
{
    return RoadGetConPath(road, id, static_cast<tRoadConPath *>(record));
}
int cpSet(tRoadInst *road, int id, void *record, int)
{
    return RoadSetConPath(road, id, static_cast<tRoadConPath *>(record));
}
int cpDelete(tRoadInst *road, int id)
{
    return RoadDeleteConPath(road, id);
}
void cpDeleteAll(tRoadInst *road)
{
    int id = 0;
    // The search continues from id, which is raised after each round, and the entry is not used
    // again once its path is deleted, so removing objects does not disturb the walk.
    for (tRoadObjEntry *e; (e = roadObjTableNext(&road->Obj, &id)); id++)
        if (e->Type == ROAD_OT_CONPATH && rec(e)) roadDeleteConPath(road, id);
}
int cpUpdate(tRoadInst *road, tRoadObjEntry *e, int)
{
    return roadUpdateConPathGeo(road, e);
}
int cpInternalId(tRoadInst *, const tRoadObjEntry *e)
{
    const tRoadConPathPriv *c = rec(e);
    return c ? c->p.slotIndex : -1;
}
// Before a connector path: the two paths it joins.
int cpPredecessors(tRoadInst *road, const tRoadObjEntry *e, tRoadUpdList *lists)
{
    const tRoadConPathPriv *c = rec(e);
    // ROAD_UPD_NONE means that this path is not waiting for an update, and then nothing has to
    // come before it.
    const int main = roadUpdateGetPhase(road, e, nullptr);
    if (!c || main == ROAD_UPD_NONE) return 0;
    for (int id : {c->startPathObjId, c->endPathObjId}) {
        const tRoadObjEntry *p = roadGetObjEntry(road, id);
        const int ph = p ? roadUpdateGetPhase(road, p, nullptr) : ROAD_UPD_NONE;
        // A joined path is listed when it is itself waiting for an update, in the list of this
        // path's phase and with its own phase. The ends are computed from the joined paths, so
        // those must be finished first.
        if (ph != ROAD_UPD_NONE) roadUpdListInsert(&lists[main], id, ph);
    }
    return 0;
}
int cpLonRange(tRoadInst *, const tRoadObjEntry *e, tRoadLonRange *r)
{
    const tRoadConPathPriv *c = rec(e);
    if (!c) return -1;
    const tRoadRefLinePriv *line = roadPathRefLineOf(&c->p);
    *r = tRoadLonRange{c->p.sRefStart, c->p.sRefEnd, c->p.pub.dirOnRef, c->p.pub.length, 0, 0, 0,
                       line ? line->length : 0, 0};
    return 0;
}
tRoadObjEntry *cpRefLine(tRoadInst *road, const tRoadObjEntry *e)
{
    const tRoadConPathPriv *c = rec(e);
    const tRoadRefLinePriv *line = c ? roadPathRefLineOf(&c->p) : nullptr;
    return line ? roadGetObjEntry(road, line->id) : nullptr;
}

} // namespace

void roadConPathRegisterKind(void)
{
    // Zero-initialised, so callbacks not set below stay null.
    tRoadKind k{};
    k.RecordSize = sizeof(tRoadConPath);
    k.Add = cpAdd;
    k.Get = cpGet;
    k.Set = cpSet;
    k.Delete = cpDelete;
    k.DeleteAll = cpDeleteAll;
    k.Update = cpUpdate;
    k.InternalId = cpInternalId;
    k.Predecessors = cpPredecessors;
    k.LonRange = cpLonRange;
    // The lateral offset comes straight from the function for paths in general; the other
    // callbacks are the local ones above.
    k.LatRefOffset = roadPathLatRefOffset;
    k.RefLine = cpRefLine;
    roadKindRegisterDefault(ROAD_OT_CONPATH, &k);
}
