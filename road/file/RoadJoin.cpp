// Joining objects at their ends: a link node with a junction arm, two links merged into one (or
// one closed into a loop through a new Direct junction), two junctions through a new link, two
// global reference lines merged into one, a connect segment where ends do not meet, and routes
// continued by a path or another route. Editing only; one thread per road.
#include "road/file/RoadSplit.h"

#include "road/core/Road.h"
#include "road/core/RoadError.h"
#include "road/core/RoadMemory.h"
#include "road/core/RoadObject.h"
#include "road/core/RoadUpdate.h"
#include "road/geometry/RoadRefLine.h"
#include "road/geometry/RoadSegment.h"
#include "road/geometry/RoadSupportPoint2D.h"
#include "road/network/RoadConnect.h"
#include "road/network/RoadDrvPath.h"
#include "road/network/RoadJunction.h"
#include "road/network/RoadLink.h"
#include "road/network/RoadPath.h"
#include "road/network/RoadRoute.h"
#include "road/network/RoadRouteMatching.h"

#include <cmath>
#include <initializer_list>
#include <utility>

namespace {

// Tolerance for positions and for the components of unit directions; distances compared squared
// use limits of their own.
constexpr double Eps = 1e-9;
constexpr int Refused = -100; // the code of every refused request

// Gives callers one expression to log and fail with. The result is -1 although the logged code is
// Refused; connectLinkWithJunc logs for itself because it returns Refused. Arguments the format
// does not use stay 0.
int refuse(tRoadInst *road, const char *fmt, int a = 0, int b = 0, int c = 0, int d = 0)
{
    roadLog(road, Refused, ROAD_MSG_ERROR, fmt, a, b, c, d);
    return -1;
}

// Squared distance in the plane; height does not count. Limits compared with it must be squared
// too.
double dist2(const double *p, const double *q)
{
    return (p[0] - q[0]) * (p[0] - q[0]) + (p[1] - q[1]) * (p[1] - q[1]);
}
// Compares component by component, so both directions must have the same length, and opposite
// directions count as different.
bool sameDir(const double *a, const double *b)
{
    return std::fabs(a[0] - b[0]) <= Eps && std::fabs(a[1] - b[1]) <= Eps;
}

// The arm in slot index of a junction, NULL when none.
tRoadJunctionArmPriv *armAt(const tRoadJunctionRec *j, int index)
{
    // A null junction, an index outside the capacity, a missing arm array and an empty slot all
    // give NULL, so callers need one test only.
    return j && index >= 0 && index < j->armCapacity && j->arms ? j->arms[index] : nullptr;
}

// Checks both ids first, so that an id of -1 from a failed creation or an object of the wrong type
// ends here with -1.
int fasten(tRoadInst *road, int armId, int linkId, int node)
{
    if (roadCheckObjId(road, "Connecting link to junction arm", armId, ROAD_OT_JUNCTIONARM) != 0 ||
        roadCheckObjId(road, "Connecting link to junction arm", linkId, ROAD_OT_LINK) != 0)
        return -1;
    return RoadJunctionArmConnectLink(road, armId, linkId, node);
}

// A link closed into a loop: a Direct junction at its start with two arms at its two nodes.
int closeLoop(tRoadInst *road, tRoadLinkRec *link, int segId)
{
    // The new junction is placed at the start of the link's line, where the closed loop begins and
    // ends.
    const tRoadRefLinePriv *line = roadRefLineGet(road, link->objId);
    double heading = 0, z = 0, dz = 0, slope = 0, dslope = 0, camber = 0, dcamber = 0;
    roadLinkGetAngleAndZPAtLinkNode(road, link->objId, 0, &heading, &z, &dz, &slope, &dslope,
                                    &camber, &dcamber);
    // The heading comes from the line's start direction, the other six values from the link at
    // node 0. The record below only points at this array, so it must live until RoadAddJunction
    // has returned.
    double knots[7] = {roadDir2Heading(line->startDir[0], line->startDir[1]),
                       z,
                       dz,
                       slope,
                       dslope,
                       camber,
                       dcamber};
    const tRoadJunction rec{line->start[0],  line->start[1], link->friction, 0,      RJT_Direct,
                            link->speedType, ROAD_HM_SIMPLE, knots,          nullptr};
    const int j = RoadAddJunction(road, &rec);
    const tRoadJunctionArm arm{0, 0, 0};
    // Each creation runs only when the one before succeeded and otherwise passes on -1, so a2 >= 0
    // proves that the junction and both arms exist.
    const int a1 = j >= 0 ? RoadAddJunctionArm(road, j, &arm) : -1,
              a2 = a1 >= 0 ? RoadAddJunctionArm(road, j, &arm) : -1;
    // Success returns the link's id, not 0 as the merging of two links does; RoadConnect hands
    // either value on.
    if (a2 >= 0 && RoadJunctionSetMainArms(road, j, a1, a2) == 0 &&
        fasten(road, a1, link->objId, 0) == 0 && fasten(road, a2, link->objId, 1) == 0)
        return link->objId;
    // Undo: the connect segment goes only if connectLinks had to add one (segId is -1 when the
    // ends already met), then the junction if it was created.
    if (segId >= 0) RoadDeleteSegment(road, segId);
    if (j >= 0) RoadDeleteJunction(road, j);
    return -1;
}

// Brings every case to one form, the end of A meeting the start of B, by reversing links first: a
// = 1, b = 0 needs no reversal, a = 0, b = 1 reverses both. B is then copied onto the end of A and
// deleted, so idA survives and idB does not.
int connectLinks(tRoadInst *road, int idA, int a, int idB, int b)
{
    // Both nodes are checked before anything is changed.
    for (int n : {a, b})
        if (n != 0 && n != 1) return refuse(road, "Road connect - invalid link node id '%d'", n);
    tRoadLinkRec *A = roadLinkOf(road, idA), *B = roadLinkOf(road, idB);
    if (!A || !B) return refuse(road, "Road connect - received NULL pointer");
    const auto reverse = [&](tRoadLinkRec *l) {
        if (RoadLinkReverse(road, l->objId) == 0) return true;
        refuse(road, "Road connect - failed to reverse link %d (object %h)", l->linkIdx, l->objId);
        return false;
    };
    // Joining a link with itself needs both nodes free, as each gets an arm of the new junction.
    // Only a decides about the reversal here; b is checked for its range but has no further
    // effect.
    if (A == B) {
        if (A->node[0].juncId >= 0 || A->node[1].juncId >= 0)
            return refuse(road, "Road connect - failed to connect link %d (object %h) with itself",
                          A->linkIdx, A->objId);
        if (a == 0 && !reverse(A)) return -1;
    } else {
        if ((a == 0 && !reverse(A)) || (b == 1 && !reverse(B))) return -1;
        // A reversal swaps start and end, so the update has to come before the ends and lengths
        // are read below.
        roadUpdate(road, 20);
    }
    tRoadRefLinePriv *la = roadRefLineGet(road, idA), *lb = roadRefLineGet(road, idB);
    if (!la || !lb) return refuse(road, "Road connect - received NULL pointer");
    // Length of A before a connect segment is added; b2 below is the length after it. With A 100
    // long and a connect segment of 5, x is 100 and b2 is 105; without a gap both are the same.
    const double x = la->length;
    int seg = -1;
    // The limit is 0.005 squared: ends 0.004 apart (1.6e-5) count as meeting, ends 0.006 apart
    // (3.6e-5) get a connect segment.
    if (dist2(la->end, lb->start) <= 2.5e-5) {
        // Ends that meet at an angle are no reason to refuse; the merge goes on after the warning.
        if (!sameDir(la->endDir, lb->startDir))
            roadLog(road, ROAD_ERR_WARNING, ROAD_MSG_WARNING,
                    "Road connect - link %h will be rotated", idB);
    } else {
        // The segment runs to the start of B and arrives in B's start direction. For a loop, lb is
        // the same line as la, so it runs back to the link's own start.
        seg = addConnectSegment(road, la->id, lb->start, lb->startDir);
        if (seg < 0)
            return refuse(road,
                          "Road connect - failed to add connect segment to link %d (object %h)",
                          A->linkIdx, idA);
    }
    // A loop has no second link to copy or delete, so it leaves before the merge. The segment id
    // goes along for the undo.
    if (A == B) return closeLoop(road, A, seg);
    roadUpdate(road, 20);
    // Read again after the update, so that the length of A includes the connect segment.
    la = roadRefLineGet(road, idA), lb = roadRefLineGet(road, idB);
    const double b2 = la->length; // where B begins on A
    // The arm at the far end of B and B's start point are kept as values, because the copying and
    // the deletion below change what they are read from.
    const int endArm = B->node[1].armId;
    const double startPoint[3] = {lb->start[0], lb->start[1], lb->start[2]};
    // The mark that leads from B to A is set before the copying and stays until routes, junctions
    // and the end arm have been moved over.
    roadObjectSetCpyId(road, idB, idA);
    if (cpyLink(road, B, A, x, lb->length, startPoint, b2, ROAD_CPY_MERGE, 1) != 0) return -1;
    // Routes over B go on over its copy on A.
    roadDrvPathsFollowCopies(road, -HUGE_VAL);
    reassignVirJ(road, idB, idA, b2, 2);
    // If the far end of B was fastened to a junction, that arm is handed to A while B still
    // exists. A negative id means the end was free.
    if (endArm >= 0) {
        roadUpdate(road, 20);
        exchangeJArmConnection(road, endArm, idA);
    }
    roadObjectClearAllCpyIds(road);
    roadUpdateRefreshDependenciesLink(road, idA);
    roadUpdate(road, 20);
    // B goes last: it is the source of the copy, and whatever referred to it has to be moved to A
    // first.
    RoadDeleteLink(road, idB);
    return 0;
}

// For junctions a and b are arm slots, not node ids. The new link runs from the position of A to
// that of B, so its node 0 belongs to arm a and its node 1 to arm b.
int connectJunctions(tRoadInst *road, int idA, int a, int idB, int b)
{
    tRoadJunctionRec *A = roadJunctionOf(road, idA), *B = roadJunctionOf(road, idB);
    if (!A || !B) return refuse(road, "Road connect - received NULL pointer");
    const tRoadJunctionArmPriv *armA = armAt(A, a), *armB = armAt(B, b);
    if (!armA)
        return refuse(road, "Road connect - invalid arm id '%d' for junction %d (object %h)", a,
                      A->juncIdx, idA);
    if (!armB)
        return refuse(road, "Road connect - invalid arm id '%d' for junction %d (object %h)", b,
                      B->juncIdx, idB);
    // An arm carries one link at most; both must be free before the link is created.
    if (armA->linkId >= 0)
        return refuse(road, "Road connect - arm %d of junction %d (object %h) is already connected",
                      a, A->juncIdx, idA);
    if (armB->linkId >= 0)
        return refuse(road, "Road connect - arm %d of junction %d (object %h) is already connected",
                      b, B->juncIdx, idB);
    // Without a distance in the plane the link would have no direction. Height is not compared, so
    // junctions straight above each other are refused as well.
    if (std::fabs(A->x - B->x) <= Eps && std::fabs(A->y - B->y) <= Eps) {
        roadLog(road, Refused, ROAD_MSG_ERROR,
                "Road connect - junction %d (object %h) and junction %d (object %h) are at the "
                "same position",
                A->juncIdx, idA, B->juncIdx, idB);
        return -1;
    }
    // The link takes its speed type from the first junction.
    const tRoadLink rec{{A->x, A->y, A->z}, {B->x, B->y, B->z}, 0, 0, 0, A->speedType};
    const int link = RoadAddLink(road, &rec);
    if (link < 0) return -1;
    // The new line's own end direction is used as the arrival direction at B.
    const tRoadRefLinePriv *line = roadRefLineGet(road, link);
    const double xy[2] = {B->x, B->y};
    if (!line || addConnectSegment(road, line->id, xy, line->endDir) < 0) {
        RoadDeleteLink(road, link);
        return 0;
    }
    fasten(road, armA->objId, link, 0);
    fasten(road, armB->objId, link, 1);
    return 0;
}

// The same scheme as connectLinks for lines that belong to no link: reverse until the end of A
// faces the start of B, fill the gap, copy B onto A, delete B.
int connectRefLines(tRoadInst *road, int idA, int a, int idB, int b)
{
    tRoadRefLinePriv *A = roadRefLineGet(road, idA), *B = roadRefLineGet(road, idB);
    if (!A || !B) return refuse(road, "Road connect - received NULL pointer");
    // The line of a link or junction is refused, since it cannot be merged without its owner;
    // links are joined by connectLinks.
    if (A->kind != ROAD_RL_GLOBAL || B->kind != ROAD_RL_GLOBAL)
        return refuse(road, "Road connect - cannot connect non global reflines");
    for (int n : {a, b})
        if (n != 0 && n != 1) return refuse(road, "Road connect - invalid rl node id '%d'", n);
    // Unlike a link, a reference line cannot be closed into a loop here.
    if (A == B)
        return refuse(road, "Road connect - cannot connect rl (object %h) with itself", idA);
    // Pairs each line with whether it has to be turned: A when its start was named, B when its end
    // was named.
    for (auto [l, rev] : {std::pair{A, a == 0}, {B, b == 1}})
        if (rev && roadRefLineReverseGlobalRefLine(road, l) != 0)
            return refuse(road, "Road connect - failed to reverse refline (object %h)", l->id);
    roadUpdate(road, 20);
    const double x = A->length;
    // Much stricter than for links: each axis is compared with Eps, so a gap of 0.001 gets a
    // connect segment here but not in connectLinks.
    if (std::fabs(A->end[0] - B->start[0]) > Eps || std::fabs(A->end[1] - B->start[1]) > Eps) {
        if (addConnectSegment(road, idA, B->start, B->startDir) < 0)
            return refuse(road, "Road connect - failed to add connect segment to rl (object %h)",
                          idA);
    } else if (!sameDir(A->endDir, B->startDir)) {
        roadLog(road, ROAD_ERR_WARNING, ROAD_MSG_WARNING, "Road connect - rl %h will be rotated",
                idB);
    }
    roadUpdate(road, 20);
    roadObjectSetCpyId(road, idB, idA);
    // x is the length of A before the connect segment, A->length the one after it, which is where
    // B continues.
    if (cpyGlobalRefline(road, B, A, x, B->length, A->length, ROAD_CPY_MERGE) != 0) return -1;
    roadObjectClearAllCpyIds(road);
    roadUpdateRefreshDependenciesRL(road, idA);
    roadUpdate(road, 20);
    RoadDeleteRefLine(road, idB);
    return 0;
}

} // namespace

// Result 1 when the gap from p0 to p1 calls for a connect segment, 0 when it is small enough to
// ignore, -1 when the target lies too far to the side for its distance. dir must be a unit vector,
// or the cosine is wrong; dist and cosine may be NULL.
int roadNeedConSeg(const double p0[2], const double p1[2], const double dir[2], double *dist,
                   double *cosine)
{
    const double d[2] = {p1[0] - p0[0], p1[1] - p0[1]};
    const double d2 = d[0] * d[0] + d[1] * d[1], len = std::sqrt(d2);
    if (dist) *dist = len;
    // Points that coincide have no direction between them; leaving here also avoids the division
    // by zero below.
    if (len <= Eps) {
        if (cosine) *cosine = 0;
        return 0;
    }
    const double c = (d[0] * dir[0] + d[1] * dir[1]) / len;
    if (cosine) *cosine = c;
    // Gaps up to 0.015 (squared 2.25e-4) need nothing. From 10 on the direction no longer matters;
    // nextafter admits a square one rounding step below 100. With dir (1, 0), an offset (4, 3) has
    // cosine 0.8 and gives 1, (3, 4) has 0.6 and gives -1, and (6, 8) also has 0.6 but gives 1
    // because it is 10 away.
    if (d2 > 2.25e-4) return d2 >= std::nextafter(100.0, 0.0) || c >= 0.7 ? 1 : -1;
    return 0;
}

// Adds a point-list segment with the single point xy, which the line reaches in direction dir.
// Returns the segment's id, so that a caller can delete it again, or -1 with no segment left
// behind.
int addConnectSegment(tRoadInst *road, int lineId, const double xy[2], const double dir[2])
{
    tRoadSegment rec{};
    rec.kind = RST_PointList;
    rec.p[0] = dir[0], rec.p[1] = dir[1];
    rec.p[2] = 1.0; // absolute coordinates
    // The slot the KML import fills with its smoothing factor for the reference line.
    rec.p[3] = 1.0;
    rec.p[4] = 5;
    const int seg = RoadAddSegment(road, lineId, &rec, -1);
    if (seg < 0) return -1;
    const tRoadSupportPoint2D pt{
        xy[0], xy[1], 0, 0, RLR_Node0, ROAD_LATREF_REFLINE, ROAD_UNSET_VALUE, ROAD_UNSET_VALUE};
    // A segment without its point would be useless, so it is removed again.
    if (RoadAddSupportPoint2D(road, seg, &pt, -1, -1) < 0) {
        RoadDeleteSegment(road, seg);
        return -1;
    }
    const tRoadRefLinePriv *line = roadRefLineGet(road, lineId);
    // The update phase depends on what kind of line was extended; a line that cannot be found gets
    // the same phase 20 as the updates in the connect functions.
    const int phase = !line                            ? 20
                      : line->kind == ROAD_RL_LINK     ? 2
                      : line->kind == ROAD_RL_JUNCTION ? 9
                      : line->kind == ROAD_RL_PATH     ? 12
                                                       : 1;
    roadUpdate(road, phase);
    return seg;
}

// Refusals return Refused (-100), not the -1 of the other connect functions; otherwise the result
// is that of roadJunctionArmConnectLink.
int connectLinkWithJunc(tRoadInst *road, int linkId, int node, int juncId, int armIndex)
{
    tRoadLinkRec *link = roadLinkOf(road, linkId);
    tRoadJunctionRec *j = roadJunctionOf(road, juncId);
    if (!link || !j)
        return roadLog(road, Refused, ROAD_MSG_ERROR, "Road connect - received NULL pointer"),
               Refused;
    const tRoadJunctionArmPriv *arm = armIndex < j->nArms ? armAt(j, armIndex) : nullptr;
    if (!arm)
        return roadLog(road, Refused, ROAD_MSG_ERROR,
                       "Road connect - invalid arm id %d for junction %d (object %h)", armIndex,
                       j->juncIdx, juncId),
               Refused;
    if (arm->linkId >= 0)
        return roadLog(road, Refused, ROAD_MSG_ERROR,
                       "Road connect - arm %d of junction %d (object %h) is already connected",
                       armIndex, j->juncIdx, juncId),
               Refused;
    // Node -1 is accepted for a Virtual junction only.
    if (node != 0 && node != 1 && !(node == -1 && j->type == RJT_Virtual))
        return roadLog(road, Refused, ROAD_MSG_ERROR, "Road connect - invalid link node id '%d'",
                       node),
               Refused;
    // Node -1 is tested for being free as node 1, but the call at the end still receives the -1
    // itself.
    const int n = node < 0 ? 1 : node;
    if (link->node[n].juncId >= 0)
        return roadLog(road, Refused, ROAD_MSG_ERROR,
                       "Road connect - node %d of link %h already connected to junction %h", n,
                       linkId, link->node[n].juncId),
               Refused;
    return roadJunctionArmConnectLink(road, arm->objId, linkId, node);
}

// Chooses the operation by the two object types. nodeA and nodeB mean node 0 or 1 for a link or
// reference line and an arm slot for a junction. Other pairs, such as a link with a reference
// line, are refused.
int RoadConnect(tRoadInst *road, int idA, int nodeA, int idB, int nodeB)
{
    if (roadCheckObjId(road, "road connect", idA, -1) != 0 ||
        roadCheckObjId(road, "road connect", idB, -1) != 0)
        return ROAD_ERR_OBJID;
    const int tA = RoadGetObjectType(road, idA), tB = RoadGetObjectType(road, idB);
    if (tA == ROAD_OT_LINK && tB == ROAD_OT_JUNCTION)
        return connectLinkWithJunc(road, idA, nodeA, idB, nodeB);
    // Objects and nodes are swapped together, so that link and node stay a pair.
    if (tA == ROAD_OT_JUNCTION && tB == ROAD_OT_LINK)
        return connectLinkWithJunc(road, idB, nodeB, idA, nodeA);
    if (tA == ROAD_OT_LINK && tB == ROAD_OT_LINK) return connectLinks(road, idA, nodeA, idB, nodeB);
    if (tA == ROAD_OT_JUNCTION && tB == ROAD_OT_JUNCTION)
        return connectJunctions(road, idA, nodeA, idB, nodeB);
    if (tA == ROAD_OT_REFLINE && tB == ROAD_OT_REFLINE)
        return connectRefLines(road, idA, nodeA, idB, nodeB);
    return refuse(road, "Road connect - invalid object types '%d' and '%d'", tA, tB);
}

// ---- routes ----

namespace {

// Looks one step ahead only and compares the path objects themselves.
bool isSuccessor(const tRoadPath *from, const tRoadPath *to)
{
    for (int i = 0; i < from->outList.count; i++)
        if (from->outList.entries[i].path == to) return true;
    return false;
}

// The link on one side of a gap: a path on a link is that link (and is dropped from the bridge);
// a path on a junction is followed through single successors (forward) or predecessors until
// a path on another object. The link's id (-1 none), the path the bridge runs from or to.
int bridgeEnd(tRoadInst *road, const tRoadPath *p, bool forward, int *path, bool *onLink)
{
    *onLink = RoadGetObjectType(road, p->rootObjId) == ROAD_OT_LINK;
    // Sets *path to the path's own id and returns the link's id.
    if (*onLink) return *path = p->objId, p->rootObjId;
    const int root = p->rootObjId;
    // The limit ends the walk when paths inside the junction lead round in a circle.
    for (int guard = 0; guard < 1000 && p; guard++) {
        const tRoadPathIOList &l = forward ? p->outList : p->inList;
        // A fork or a dead end leaves no single way on, so no link can be named.
        if (l.count != 1) return -1;
        p = l.entries[0].path;
        // The first path on another object ends the walk, and it must lie on a link.
        if (p && p->rootObjId != root) {
            *path = p->objId;
            return RoadGetObjectType(road, p->rootObjId) == ROAD_OT_LINK ? p->rootObjId : -1;
        }
    }
    return -1;
}

} // namespace

// Extends the route in place. A direct successor is appended; otherwise, if bridge is set, a
// temporary route between the two ends fills the gap. Another route is deleted once its pieces are
// taken over, while a path stays. Returns 0, -1 for a refusal or failed bridge, -4 when a direct
// append fails.
int RoadConnectRoute(tRoadInst *road, int routeId, int otherId, int bridge)
{
    if (!road || RoadGetObjectType(road, routeId) != ROAD_OT_ROUTE ||
        !roadIsValidObjId(road, otherId))
        return -1;
    const int ot = RoadGetObjectType(road, otherId);
    const bool isRoute = ot == ROAD_OT_ROUTE;
    if (!isRoute && ot != ROAD_OT_LANEPATH && ot != ROAD_OT_USERPATH && ot != ROAD_OT_CONPATH)
        return roadLog(road, -1, ROAD_MSG_ERROR, "Connect route - invalid object type of object %h",
                       otherId),
               -1;
    tRoadRoute *r = roadRouteOf(road, routeId);
    tRoadDrvPath *dp = r ? r->drvPath : nullptr;
    // An empty route has no end to continue from: 0 is returned and nothing changes. An empty
    // other route is treated alike below and is not deleted.
    if (!dp || dp->count == 0) return 0;
    const tRoadPath *L = dp->pieces[dp->count - 1].path;
    const tRoadDrvPath *odp = nullptr;
    const tRoadPath *F = nullptr;
    if (isRoute) {
        const tRoadRoute *o = roadRouteOf(road, otherId);
        odp = o ? o->drvPath : nullptr;
        if (!odp || odp->count == 0) return 0;
        F = odp->pieces[0].path;
    } else {
        F = RoadGetRoadPathByObjId(road, otherId);
        if (!F)
            return roadLog(road, -1, ROAD_MSG_ERROR, "Connect route - invalid path (object %h)",
                           otherId),
                   -1;
    }
    const auto appendOther = [&]() {
        return isRoute ? roadDrvPathAppendPathList(road, dp, odp->pieces, odp->count)
                       : roadDrvPathAddPath(road, dp, F->objId, 1);
    };
    if (isSuccessor(L, F)) {
        if (appendOther() != 0)
            return isRoute ? roadLog(road, -4, ROAD_MSG_ERROR,
                                     "Connect route - memory allocation failed")
                           : roadLog(road, -4, ROAD_MSG_ERROR,
                                     "Connect route - failed to add path (object %h)", F->objId),
                   -4;
    } else if (!bridge) {
        return roadLog(road, -1, ROAD_MSG_ERROR,
                       "Connect route - end of route (object %h) and beginning of object %h do not "
                       "match",
                       routeId, otherId),
               -1;
    } else {
        // Number of paths before the bridge, the mark for taking additions back.
        const int had = dp->count;
        int startPath = -1, endPath = -1;
        bool dropL = false, dropF = false;
        // The end of the route is followed forward and the beginning of the other object backward,
        // so both searches run into the gap.
        const int from = bridgeEnd(road, L, true, &startPath, &dropL),
                  to = bridgeEnd(road, F, false, &endPath, &dropF);
        int temp = -1;
        bool ok = from >= 0 && to >= 0;
        if (ok) {
            const tRoadWaypoint wp[2] = {{from, 0}, {to, 0}};
            const tRoadWaypointList wps{2, wp};
            temp = RoadAddRouteByLinks(road, &wps, 1, 1, startPath, endPath);
            const tRoadRoute *t = temp >= 0 ? roadRouteOf(road, temp) : nullptr;
            ok = t && t->drvPath && t->drvPath->count > 0;
            // A bridge between links contains L and F themselves, so each is taken off once to
            // avoid doubles. Route K, L with bridge L, M, F and other route F, G: L is removed,
            // the bridge gives K, L, M, F, then F is removed and the append gives K, L, M, F, G.
            if (ok && dropL) ok = roadDrvPathRemovePath(road, dp, 1) == 0;
            if (ok)
                ok =
                    roadDrvPathAppendPathList(road, dp, t->drvPath->pieces, t->drvPath->count) == 0;
            if (ok && dropF) ok = roadDrvPathRemovePath(road, dp, 1) == 0;
            if (ok) ok = appendOther() == 0;
        }
        // The temporary route is deleted on success and failure alike, but only after its pieces
        // have been appended.
        if (temp >= 0) RoadDeleteRoute(road, temp);
        // Paths beyond the old count are taken off the end again.
        if (!ok) {
            while (dp->count > had) roadDrvPathRemovePath(road, dp, 1);
            return roadLog(road, -1, ROAD_MSG_ERROR,
                           "Connect route - failed to connect route (object %h) with object %h",
                           routeId, otherId),
                   -1;
        }
    }
    if (isRoute) RoadDeleteRoute(road, otherId);
    return 0;
}
