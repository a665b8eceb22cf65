// Road junctions: the junction table of the road instance, adding, changing and deleting
// junctions, the update that dispatches to the kinds, the ring of arms with its main arms, the
// arm positions and boundary lines, the border and height queries, the validity report, the
// public queries and the kind records of junctions. One thread per instance; the height and
// border queries allocate nothing.
#include "road/network/RoadJunction.h"
#include "road/network/RoadPath.h"

#include "road/core/RoadMaterial.h"
#include "road/core/Road.h"
#include "road/network/RoadConPath.h"
#include "road/network/RoadConnect.h"
#include "road/network/RoadEvalJunction.h"
#include "road/geometry/RoadGeometry.h"
#include "road/network/RoadJunctionLink.h"
#include "road/network/RoadJunction_Internal.h"
#include "road/core/RoadKind.h"
#include "road/network/RoadLane.h"
#include "road/network/RoadLaneTopology.h"
#include "road/network/RoadLateralOffset.h"
#include "road/network/RoadLink.h"
#include "road/geometry/RoadRefLine.h"
#include "road/geometry/RoadSegment.h"
#include "road/core/RoadTools.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

using namespace roadJunc;

// ---- shared helpers ----

namespace roadJunc {

// Walks the ring from firstArm, so arms that sit in a slot but were left out of the ring are not
// counted. A null firstArm gives 0.
int ringCount(const tRoadJunctionPriv *j)
{
    int n = 0;
    for (const tRoadJunctionArmPriv *a = j->firstArm; a; a = ringNext(j, a)) n++;
    return n;
}

// A null junction gives a null entry, so callers need a single test for both cases.
tRoadObjEntry *entryOf(tRoadInst *road, const tRoadJunctionPriv *j)
{
    return j ? roadGetObjEntry(road, j->objId) : nullptr;
}

// Accepts null, which lets the loops over arm slots pass empty slots straight in.
int armIsValid(tRoadInst *road, const tRoadJunctionArmPriv *a)
{
    return a && roadObjIdIsValid(road, a->objId);
}

// A negative linkId is an arm without a link. Null also comes back when the id is not that of a
// link; armLine then goes on to try it as a junction link.
tRoadLinkRec *armLink(tRoadInst *road, const tRoadJunctionArmPriv *a)
{
    return a && a->linkId >= 0 ? roadLinkOf(road, a->linkId) : nullptr;
}

// The id is looked up as a link first and as a junction link second. A junction link has its line
// in its lane topology, so one without a topology gives null.
tRoadRefLinePriv *armLine(tRoadInst *road, const tRoadJunctionArmPriv *a)
{
    if (!a || a->linkId < 0) return nullptr;
    if (const tRoadLinkRec *l = roadLinkOf(road, a->linkId)) return roadRefLineGet(road, roadLinkGetRefLineId(l));
    if (const tRoadJunctionLinkPriv *jl = roadJunctionLinkOf(road, a->linkId))
        return jl->laneTopology ? jl->laneTopology->refLine : nullptr;
    return nullptr;
}

// Position of the arm's connection along its line, with -1 for "no position"; callers test for s <
// 0 before they evaluate anything there.
double armNodeS(tRoadInst *road, const tRoadJunctionArmPriv *a)
{
    if (const tRoadLinkRec *l = armLink(road, a)) {
        // A link stores s at each of its nodes, and these stored values are taken rather than 0
        // and the line's length.
        if (a->linkNode == 0) return l->node[0].s;
        if (a->linkNode == 1) return l->node[1].s;
        return -1;
    }
    const tRoadRefLinePriv *line = armLine(road, a);
    if (!line || a->linkNode < 0) return -1;
    // A junction link's line is used over its whole length: with a length of 40, node 0 gives 0
    // and any higher node number gives 40.
    return a->linkNode == 0 ? 0 : line->length;
}

// The stored pointer is handed out only while the object under bndRefLineId is still a reference
// line with that very record. After the line was deleted or its id went to another object the
// result is null, not a stale pointer.
tRoadRefLinePriv *armBndLine(tRoadInst *road, const tRoadJunctionArmPriv *a)
{
    const tRoadObjEntry *e = a && a->bndRefLineId >= 0 ? roadGetObjEntry(road, a->bndRefLineId) : nullptr;
    return e && e->Type == ROAD_OT_REFLINE && e->Record == a->bndRefLine ? a->bndRefLine : nullptr;
}

// Collects the reference lines among the junction's children. The return value counts every line
// found, even beyond cap, so a caller has to bound its loop by both: with 70 lines and cap 64 it
// returns 70 and fills 64 entries.
int junctionLines(tRoadInst *road, const tRoadJunctionPriv *j, tRoadRefLinePriv **lines, int cap)
{
    const tRoadObjEntry *e = entryOf(road, j);
    int n = 0;
    for (int i = 0; e && i < e->Children.Cap; i++) {
        const tRoadObjEntry *c = e->Children.Entry[i];
        if (!c || c->Type != ROAD_OT_REFLINE || !c->Record) continue;
        if (n < cap) lines[n] = static_cast<tRoadRefLinePriv *>(c->Record);
        n++;
    }
    return n;
}

// Changes to a junction take effect through the update set: the setters call this after writing
// the record instead of recomputing at once.
void queue(tRoadInst *road, const tRoadJunctionPriv *j)
{
    if (j) roadUpdateSet(road, j->objId);
}

// First half of a kind's update: the junction is invalid from here until finishOutlineUpdate, so
// an update that gives up in between leaves it invalid. Null means that there is no entry and
// nothing was changed.
tRoadObjEntry *beginKindUpdate(tRoadInst *road, tRoadJunctionPriv *j)
{
    tRoadObjEntry *e = entryOf(road, j);
    if (!e) return nullptr;
    roadObjectSetInvalid(e);
    roadUpdateObjectUpdated(road, e);
    // A junction can turn from Simple to Extended through RoadSetJunction, so data left from its
    // time as a Simple one is cleared when any other kind updates.
    if (j->type != RJT_Simple) roadSimpleJunctionCleanUpBPMs(road, j);
    return e;
}

// Passes the change on to the arms: those in the ring whose objects are valid are marked as
// updated too.
void markRingUpdated(tRoadInst *road, const tRoadJunctionPriv *j)
{
    for (const tRoadJunctionArmPriv *a = j->firstArm; a; a = ringNext(j, a))
        if (tRoadObjEntry *ae = armIsValid(road, a) ? roadGetObjEntry(road, a->objId) : nullptr)
            roadUpdateObjectUpdated(road, ae);
}

// Second half of a kind's update. The order matters: the crossing test comes before the report,
// which reads the outline's crossing flag, and the object is set valid before it, or the report
// would call each junction invalid. The report's result is not used, so a crossing outline is
// logged while the object stays valid.
void finishOutlineUpdate(tRoadInst *road, tRoadJunctionPriv *j, tRoadObjEntry *e)
{
    roadOutlineCheckSelfIntersection(j->outline);
    roadObjectSetValid(e);
    roadJunctionIsInvalid(road, j, 1);
}

// The nodes of the outline that end an edge of its ring, by part: the outline test finds each
// of them on that edge, so their heights need no test against the whole outline (which made
// the heights of a long outline quadratic in its nodes). A node that repeats the one before it
// (within Eps) ends no edge and is tested.
std::vector<std::vector<char>> ringEdgeEnds(const tRoadOutline *o)
{
    std::vector<std::vector<char>> ends(o && o->parts ? size_t(std::max(o->nParts, 0)) : 0);
    // The ring is closed, so the node before the very first one is the last node of the last part
    // that has nodes. With no nodes at all q stays null and the inner vectors stay empty.
    const tRoadPolylineNode *q = nullptr;
    for (int i = int(ends.size()) - 1; i >= 0 && !q; i--)
        if (o->parts[i].count > 0) q = &o->parts[i].nodes[o->parts[i].count - 1];
    for (size_t i = 0; q && i < ends.size(); i++) {
        ends[i].assign(size_t(std::max(o->parts[i].count, 0)), 0);
        for (int k = 0; k < o->parts[i].count; k++) {
            const tRoadPolylineNode *nd = &o->parts[i].nodes[k];
            // For the square (0,0), (4,0), (4,4), (0,4) q starts at (0,4) and all four nodes are
            // marked. With a fifth node (0,0) closing it, q starts at (0,0): the first node is
            // skipped and the other four are marked. A skipped node does not move q, so a run of
            // close nodes is measured from the last one kept.
            if (std::fabs(nd->x - q->x) <= Eps && std::fabs(nd->y - q->y) <= Eps) continue;
            ends[i][size_t(k)] = 1;
            q = nd;
        }
    }
    return ends;
}

// Gives the nodes of the polylines their heights from the junction's own surface. The junction is
// set valid for the time of the evaluation and put back to invalid afterwards if it was so before,
// so calling this in the middle of an update does not end the invalid state early.
void setOutlineHeights(tRoadInst *road, tRoadJunctionPriv *j, tRoadPolyline *const *parts, int n)
{
    tRoadObjEntry *e = entryOf(road, j);
    if (!e) return;
    const bool wasValid = roadObjectIsValid(e);
    roadObjectSetValid(e);
    const tRoadOutline *o = j->outline;
    const std::vector<std::vector<char>> ends = ringEdgeEnds(o);
    for (int i = 0; i < n; i++) {
        // The part's place in the outline, -1 for a polyline of another outline.
        const std::ptrdiff_t own = o && parts[i] >= o->parts && parts[i] < o->parts + ends.size() ? parts[i] - o->parts : -1;
        for (int k = 0; parts[i] && k < parts[i]->count; k++) {
            tRoadPolylineNode &node = parts[i]->nodes[k];
            const double xy[2] = {node.x, node.y};
            // The shortcut holds for parts of this junction's outline alone; nodes of any other
            // polyline go through the full outline test. The test for empty covers an outline
            // whose marks were never filled.
            const int on = own >= 0 && !ends[size_t(own)].empty() && ends[size_t(own)][size_t(k)];
            double z;
            // A node whose evaluation fails keeps the height it had.
            if (roadJunctionEvalXYOnOutline(road, j, xy, on, &z, nullptr, nullptr) == 0) node.z = z;
        }
    }
    if (!wasValid) roadObjectSetInvalid(e);
}

// Ends the life of the list either way: with ids it is handed out to the caller, without ids it is
// freed and only its count returned. The count has to be read before the list is freed.
int handOutIds(tRoadIdList *l, int **ids)
{
    if (ids) return roadIdListHandOut(l, ids);
    const int n = l->n;
    roadIdListFree(l);
    return n;
}

// Scales to length 1, (3,4) becoming (0.6,0.8). A vector no longer than Eps is multiplied by its
// own length instead, so a zero vector stays zero and nothing is divided by zero.
void unit2(double v[2])
{
    const double n = std::hypot(v[0], v[1]);
    const double f = n > Eps ? 1 / n : n;
    v[0] *= f, v[1] *= f;
}

// Same rule for short vectors as in unit2: (2,3,6) has length 7 and becomes (2/7,3/7,6/7), while
// (0,0,0) stays as it is.
void unit3(double v[3])
{
    const double n = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    const double f = n > Eps ? 1 / n : n;
    v[0] *= f, v[1] *= f, v[2] *= f;
}

} // namespace roadJunc

namespace {

// Declared ahead of its body because ownJunction compares the registered update function with it.
int kindUpdateHook(tRoadInst *road, tRoadObjEntry *e, int phase);

// The gate to the private record: the entry must be a junction, and the junction kind must be
// registered with this code's update hook. With another hook registered the records may have
// another layout, so the cast is refused and the junction counts as not found.
tRoadJunctionPriv *ownJunction(const tRoadObjEntry *e)
{
    return e && e->Type == ROAD_OT_JUNCTION && roadKindGet(ROAD_OT_JUNCTION)->Update == kindUpdateHook
               ? static_cast<tRoadJunctionPriv *>(e->Record)
               : nullptr;
}

// Zero lets the caller go on. The text names the operation for the message.
int checkJunction(tRoadInst *road, const char *msg, int id)
{
    return roadCheckObjId(road, msg, id, ROAD_OT_JUNCTION);
}

} // namespace

// Heading in degrees from the x axis, counter-clockwise: (0,-1) gives atan2 = -90 and so 270. A
// direction no longer than Eps in both components gives 0.
double roadJunctionHeading(double dx, double dy)
{
    if (std::fabs(dx) <= Eps && std::fabs(dy) <= Eps) return 0;
    double a = std::atan2(dy, dx) * Rad2Deg;
    // A result a hair below zero is left as it is; adding 360 would turn a heading of practically
    // 0 into one of practically 360 and put the arm at the other end of a sorted ring.
    if (a < -Eps) a += 360;
    return a;
}

// Compares pointers and does not look into arm, so a pointer that is no longer current can be
// asked about. An arm that was invalid at the last sorting is in a slot but not in the ring and
// gives 0.
int roadJunctionArmInRing(const tRoadJunctionPriv *j, const tRoadJunctionArmPriv *arm)
{
    for (const tRoadJunctionArmPriv *a = j->firstArm; a; a = ringNext(j, a))
        if (a == arm) return 1;
    return 0;
}

// Null for an unknown id and for an object of another kind, so the callers use it as their
// existence test as well.
tRoadJunctionPriv *roadJunctionOf(tRoadInst *road, int id)
{
    return ownJunction(roadGetObjEntry(road, id));
}

// The parent is tested too: an arm counts only under a junction that ownJunction accepts.
tRoadJunctionArmPriv *roadJunctionArmOf(tRoadInst *road, int id)
{
    const tRoadObjEntry *e = roadGetObjEntry(road, id);
    return e && e->Type == ROAD_OT_JUNCTIONARM && ownJunction(e->Parent)
               ? static_cast<tRoadJunctionArmPriv *>(e->Record)
               : nullptr;
}

// Goes by the arm's object id and the parent of its entry, so the answer follows the object tree.
tRoadJunctionPriv *roadJunctionOfArm(tRoadInst *road, const tRoadJunctionArmPriv *arm)
{
    const tRoadObjEntry *e = arm ? roadGetObjEntry(road, arm->objId) : nullptr;
    return e ? ownJunction(e->Parent) : nullptr;
}

// Beyond being a child, a line must be of the junction kind and name this junction as its first
// owner. An id that is no junction gives an empty list.
std::vector<tRoadRefLinePriv *> roadJunctionRefLines(tRoadInst *road, int juncId)
{
    std::vector<tRoadRefLinePriv *> lines;
    const tRoadObjEntry *je = roadJunctionOf(road, juncId) ? roadGetObjEntry(road, juncId) : nullptr;
    for (int i = 0; je && i < je->Children.Cap; i++) {
        const tRoadObjEntry *e = je->Children.Entry[i];
        auto *line = e && e->Type == ROAD_OT_REFLINE ? static_cast<tRoadRefLinePriv *>(e->Record) : nullptr;
        if (line && line->kind == ROAD_RL_JUNCTION && line->ownerId[0] == juncId) lines.push_back(line);
    }
    // Sorted by id, so the order does not depend on which child slots the lines happen to occupy.
    std::sort(lines.begin(), lines.end(), [](const tRoadRefLinePriv *a, const tRoadRefLinePriv *b) { return a->id < b->id; });
    return lines;
}

// Two arms are enough for a Simple or Extended junction but not for a Virtual one, which needs
// exactly three: its two main arms and the one that heads the ring. An unknown kind has no valid
// count.
int roadJunctionHasValidNumOfArms(int kind, int n)
{
    switch (kind) {
    case RJT_Simple:
    case RJT_Extended: return n >= 2;
    case RJT_Virtual: return n == 3;
    case RJT_Direct: return n >= 1;
    default: return 0;
    }
}

// Nonzero is the error: 1 when the id is not a junction, 0 when it is.
int roadJunctionError(tRoadInst *road, int id)
{
    return roadJunctionOf(road, id) ? 0 : 1;
}

int roadJunctionGetRJT(tRoadInst *road, int id)
{
    const tRoadJunctionPriv *j = roadJunctionOf(road, id);
    return j ? j->type : RJT_Unknown;
}

// True where z is an input taken from the height map parameters. roadUpdateJunction overwrites z
// for the other junctions, so a kind missing here would lose its given height at the next update.
int roadJunctionZIsUsed(const tRoadJunctionPriv *j)
{
    return (j->type == RJT_Extended && j->hmType == ROAD_HM_SIMPLE) || j->type == RJT_Direct;
}

// ---- adding, copying, changing, deleting ----

void cpRoadJunc2Junc(tRoadInst *road, const tRoadJunction *rec, tRoadJunctionPriv *j)
{
    j->type = rec->type;
    j->speedType = rec->speedType;
    j->x = rec->x, j->y = rec->y;
    j->friction = rec->friction;
    j->flags = rec->flags;
    j->hmType = rec->hmType;
    // The seven parameters are angle, z, gradient of z, slope, gradient of slope, camber and
    // gradient of camber, as roadJunctionZProfileEnd uses them.
    if (rec->hmParam) {
        const double *p = rec->hmParam;
        j->angle = p[0], j->z = p[1];
        // The values are reordered: slope and camber go to places 0 and 1, the three gradients to
        // 2, 3 and 4. From {0, 5, 0.01, 0.02, 0, 0.001, 0} the grid holds {0.02, 0.001, 0.01, 0,
        // 0}.
        const double g[5] = {p[3], p[5], p[2], p[4], p[6]};
        std::memcpy(j->gridParam, g, sizeof g);
    } else {
        j->angle = 0, j->z = 0;
        // Without parameters slope and camber are zero but the gradients are unset, not zero: an
        // unset gradient is passed on as such to the profile, while zero would demand a level end.
        const double g[5] = {0, 0, ROAD_UNSET_VALUE, ROAD_UNSET_VALUE, ROAD_UNSET_VALUE};
        std::memcpy(j->gridParam, g, sizeof g);
    }
    if (rec->hmType == ROAD_HM_MESH && rec->hmMesh && roadExtendedJunctionSetMesh(road, j, rec->hmMesh) != 0) return;
    // The cosine and sine are kept beside the angle, which is in degrees. Sorting, profile ends
    // and object queries read these two, so a change of angle has to renew them.
    j->cosAngle = std::cos(j->angle * Deg2Rad);
    j->sinAngle = std::sin(j->angle * Deg2Rad);
}

// Builds the record in steps: object entry, content, the part for Virtual junctions, slot. Returns
// the object id or -1, and each failure undoes the steps taken before it, so nothing half made
// stays behind.
int roadAddJunction(tRoadInst *road, const tRoadJunction *rec, int id)
{
    if (!road) return -1;
    if (!rec) return roadLog(road, ROAD_ERR_NULL_ROAD5, ROAD_MSG_ERROR, "Adding junction - missing junction record"), -1;
    // A Direct junction takes its height from these parameters alone, so it cannot be added
    // without them.
    if (rec->type == RJT_Direct && !rec->hmParam) {
        roadLog(road, -5, ROAD_MSG_ERROR, "Adding junction - missing height map parameters for junction of type RJT_Direct");
        return -1;
    }
    if (rec->type == RJT_Extended && rec->hmType == ROAD_HM_MESH && !rec->hmMesh) {
        roadLog(road, -5, ROAD_MSG_ERROR,
                "Adding junction - missing mesh height map parameters for junction of type RJT_Extended");
        return -1;
    }
    auto *j = static_cast<tRoadJunctionPriv *>(roadMemCalloc(1, sizeof(tRoadJunctionPriv)));
    if (!j) return roadLog(road, ROAD_ERR_MEMORY, ROAD_MSG_ERROR, "Adding junction - memory allocation failed"), -1;
    const int got = roadAddObject(road, -1, ROAD_OT_JUNCTION, j, id);
    if (got < 0) {
        free(j);
        return roadLog(road, ROAD_ERR_OBJID, ROAD_MSG_ERROR, "Adding junction - creating object failed"), -1;
    }
    // The record carries no object id until it has its slot; until then the id lives in got, which
    // the failure paths below use to remove the entry.
    j->objId = -1;
    cpRoadJunc2Junc(road, rec, j);
    j->mainPatch.valid = -1;
    // The record comes zeroed, but 0 counts as an object id in deleteObjectIfAny, so "none" has to
    // be written as -1.
    j->rowCtrlId = -1;
    j->autoMeshAngle = 0.0;
    j->autoMeshCellSize = 1.0;
    j->autoMeshSmoothing = 2;
    if (j->type == RJT_Virtual) {
        j->virJunc = static_cast<tRoadLinkVirJunc *>(roadMemCalloc(1, sizeof(tRoadLinkVirJunc)));
        // Here the entry goes first, then mesh content that the copy may have stored, then the
        // record that held both.
        if (!j->virJunc) {
            roadDeleteObject(road, got);
            roadExtendedJunctionFreeHMContent(road, j, ROAD_HM_MESH);
            free(j);
            return roadLog(road, ROAD_ERR_MEMORY, ROAD_MSG_ERROR, "Adding junction - memory allocation failed"), -1;
        }
        j->virJunc->juncObjId = got;
        // Link and arms are still unknown. They must not stay 0, since roadJunctionGetRefLine
        // compares link ids with linkObjId and takes the arm ids from here.
        j->virJunc->linkObjId = j->virJunc->startArm = j->virJunc->endArm = -1;
    }
    const int slot = roadSlotsAdd(road->JuncSlots, j);
    if (slot < 0) {
        roadDeleteObject(road, got);
        roadExtendedJunctionFreeHMContent(road, j, ROAD_HM_MESH);
        free(j->virJunc);
        free(j);
        return roadLog(road, ROAD_ERR_MEMORY, ROAD_MSG_ERROR, "Adding junction - memory allocation failed"), -1;
    }
    j->juncIdx = slot;
    j->objId = got;
    // The id is made known to the update dependencies before it is queued. Outline and heights
    // come with the update, not with this call.
    roadUpdateSetDependenciesAdd(road, got);
    queue(road, j);
    return got;
}

namespace {

// The entry is looked up before deleting because an earlier deletion may already have taken the
// object along; -1 stands for none.
void deleteObjectIfAny(tRoadInst *road, int id)
{
    if (id >= 0 && roadGetObjEntry(road, id)) RoadDeleteObject(road, id);
}

} // namespace

// Takes the junction apart from the outside in: objects that depend on it first, then its arms,
// its buffers, its object entry, its slot and at last the record. The caller's pointer is set to
// null. A null road, handle or junction is accepted and does nothing.
void roadDeleteJunction(tRoadInst *road, tRoadJunctionPriv **slot)
{
    if (!road || !slot || !*slot) return;
    tRoadJunctionPriv *j = *slot;
    deleteObjectIfAny(road, j->rowCtrlId);
    j->rowCtrlId = -1;
    if (j->type == RJT_Virtual && j->virJunc) {
        // The main link has to let go of the Virtual junction's record while that still exists; it
        // is freed further down.
        if (roadLinkOf(road, j->virJunc->linkObjId)) roadLinkDeleteVirJunc(road, j->virJunc->linkObjId, j->virJunc, 1);
    }
    // The id is read through a pointer to int, so the object id has to stay the first member of a
    // connection path record. The array is freed after the loop because a deletion empties its
    // slot in it.
    for (int i = 0; i < j->conPathCapacity; i++)
        if (j->conPaths && j->conPaths[i]) deleteObjectIfAny(road, *static_cast<int *>(j->conPaths[i]));
    free(j->conPaths);
    j->conPaths = nullptr, j->nConPaths = j->conPathCapacity = 0;
    for (int i = 0; i < j->juncLinkCapacity; i++)
        if (j->juncLinks && j->juncLinks[i]) roadDeleteJunctionLink(road, j->juncLinks[i]);
    free(j->juncLinks);
    j->juncLinks = nullptr, j->nJuncLinks = j->juncLinkCapacity = 0;
    tRoadRefLinePriv *lines[64];
    // Collected again after each round, since the buffer takes 64 lines and a deletion changes the
    // child list: 100 lines go in rounds of 64 and 36, and the third count is 0.
    for (int n; (n = junctionLines(road, j, lines, 64)) > 0;)
        for (int i = 0; i < n && i < 64; i++) roadDeleteRefLine(road, lines[i]);
    free(j->bumpCombs);
    j->bumpCombs = nullptr, j->nBumpCombs = 0;
    // The arms go after the lines, whose ends refer to them.
    for (int i = 0; i < j->armCapacity; i++)
        if (j->arms && j->arms[i]) roadDeleteJunctionArm(road, j->arms[i]);
    // Contents of every height map type are released, not just of the current one: the type may
    // have changed while older content stayed.
    for (int hm = 0; hm < 4; hm++) roadExtendedJunctionFreeHMContent(road, j, hm);
    free(j->arms);
    roadClearBPMBuffers(&j->mainPatch);
    // Clearing empties the outline but leaves the struct itself, which is freed next.
    if (j->outline) roadClearOutline(j->outline);
    free(j->outline);
    free(j->seq1);
    free(j->seq2);
    free(j->bboxList);
    free(j->patchCells);
    free(j->virJunc);
    roadDeleteMaterial(road, &j->material);
    const int id = j->objId;
    roadDeleteObject(road, id);
    roadSlotsRemove(road->JuncSlots, j);
    // Should the slot still hold the record, it is emptied here: the walks over JuncSlots read
    // each pointer that is not null, and this one is about to be freed.
    if (road->JuncSlots.Slot && j->juncIdx >= 0 && j->juncIdx < road->JuncSlots.Cap &&
        road->JuncSlots.Slot[j->juncIdx] == j)
        road->JuncSlots.Slot[j->juncIdx] = nullptr;
    free(j);
    *slot = nullptr;
}

// Asks for no particular object id; -1 is passed down to roadAddObject.
int RoadAddJunction(tRoadInst *road, const tRoadJunction *rec)
{
    return roadAddJunction(road, rec, -1);
}

// Fills the record with copies. hmParam and hmMesh are overwritten with fresh allocations that
// pass to the caller, to be released through roadJunctionFreeHMRecord; what the record pointed to
// before is not freed here.
int RoadGetJunction(tRoadInst *road, int id, tRoadJunction *rec)
{
    if (checkJunction(road, "getting junction", id) != 0) return ROAD_ERR_OBJID;
    const tRoadJunctionPriv *j = roadJunctionOf(road, id);
    if (!j || !rec) return -1;
    rec->x = j->x, rec->y = j->y;
    rec->friction = j->friction;
    rec->flags = j->flags;
    rec->type = j->type;
    rec->speedType = j->speedType;
    rec->hmType = j->hmType;
    // Seven doubles in the order that cpRoadJunc2Junc reads, so a record that was read can be
    // written back. The pointer is null if memory ran out.
    rec->hmParam = static_cast<double *>(roadMemCalloc(7, sizeof(double)));
    if (rec->hmParam) roadExtendedJunctionGetRoadHMContent(road, j, ROAD_HM_SIMPLE, rec->hmParam);
    rec->hmMesh = nullptr;
    if (j->hmMesh && j->hmMesh->mesh) {
        rec->hmMesh = static_cast<tRoadJunctionMesh *>(roadMemCalloc(1, sizeof(tRoadJunctionMesh)));
        if (rec->hmMesh) roadExtendedJunctionGetRoadHMContent(road, j, ROAD_HM_MESH, rec->hmMesh);
    }
    return 0;
}

// The checks come before the copy, so a refused change leaves the junction as it was. The kind may
// stay, come from Unknown, or switch between Simple and Extended: Extended to Simple passes,
// Virtual to Simple is refused.
int RoadSetJunction(tRoadInst *road, int id, const tRoadJunction *rec)
{
    if (checkJunction(road, "setting junction", id) != 0) return ROAD_ERR_OBJID;
    tRoadJunctionPriv *j = roadJunctionOf(road, id);
    if (!j || !rec) return -1;
    const int from = j->type, to = rec->type;
    const auto refuse = [&] {
        return roadLog(road, -23, ROAD_MSG_ERROR, "Setting junction - changing junction type from '%d' to '%d' is not allowed",
                       from, to);
    };
    if (to == RJT_Direct) {
        if (!rec->hmParam)
            return roadLog(road, -5, ROAD_MSG_ERROR,
                           "Setting junction - missing height map parameters for junction of type RJT_Direct"),
                   -1;
        if (from != RJT_Direct && from != RJT_Unknown) return refuse();
    }
    // In edit mode the mesh may still be missing, so the demand is dropped there.
    if (to == RJT_Extended && !(road->Mode & ROAD_MODE_EDIT) && rec->hmType == ROAD_HM_MESH && !rec->hmMesh)
        return roadLog(road, -5, ROAD_MSG_ERROR,
                       "Setting junction - missing mesh height map parameters for junction of type RJT_Extended"),
               -1;
    const bool allowed = from == to || from == RJT_Unknown || (from == RJT_Simple && to == RJT_Extended) ||
                         (from == RJT_Extended && to == RJT_Simple);
    if (!allowed) return refuse();
    cpRoadJunc2Junc(road, rec, j);
    // A failed connection test means that the junction was deleted, as the message says. The
    // function has to return here, because j must not be read or queued any more.
    if (j->type == RJT_Direct && roadJunctionCheckConnections(road, j) != 0)
        return roadLog(road, ROAD_ERR_WARNING, ROAD_MSG_WARNING,
                       "Setting junction - junction deleted due to invalid junction connections");
    queue(road, j);
    return 0;
}

// The deletion goes through a local pointer, which is what gets nulled; the caller has just the
// id.
int RoadDeleteJunction(tRoadInst *road, int id)
{
    const int rc = checkJunction(road, "deleting junction", id);
    if (rc != 0) return rc;
    tRoadJunctionPriv *j = roadJunctionOf(road, id);
    if (!j) return -1;
    roadDeleteJunction(road, &j);
    return 0;
}

// ---- update ----

int roadJunctionCheckConPathRefs(tRoadInst *road, tRoadJunctionPriv *j, int slot)
{
    // An index outside the slots, a missing array and an empty slot all count as nothing to do and
    // give 0. A result of 1 reports that a path had lost one of its ends.
    auto *c = j->conPaths && slot >= 0 && slot < j->conPathCapacity ? static_cast<tRoadConPathPriv *>(j->conPaths[slot])
                                                                      : nullptr;
    if (!c) return 0;
    // The third argument tells the start from the end. After the call the record may be gone, so
    // the function returns without looking at the other end.
    if (c->startPathObjId == -1) return roadConPathDeleteMissingRef(road, c, 1, 0), 1;
    if (c->endPathObjId == -1) return roadConPathDeleteMissingRef(road, c, 0, 0), 1;
    return 0;
}

void roadJunctionCheckConPaths(tRoadInst *road, tRoadJunctionPriv *j)
{
    // A deletion empties its slot; the slots are walked by index.
    for (int i = 0; i < j->conPathCapacity; i++) roadJunctionCheckConPathRefs(road, j, i);
}

int roadUpdateJunction(tRoadInst *road, tRoadJunctionPriv *j)
{
    // Kept apart from j, which may point to freed memory after the dispatch; only the id can still
    // be looked up then.
    const int id = j->objId;
    // The patches may change: the classes of their cells are made again with the boxes.
    free(j->patchCells);
    j->patchCells = nullptr;
    // Paths that lost an end go before the kind's update, which then works on the remaining ones.
    roadJunctionCheckConPaths(road, j);
    int rc;
    switch (j->type) {
    case RJT_Simple: rc = roadSimpleJunctionUpdate(road, j); break;
    case RJT_Extended: rc = roadExtendedJunctionUpdate(road, j); break;
    case RJT_Virtual: rc = roadVirtualJunctionUpdate(road, j); break;
    case RJT_Direct: rc = roadDirectJunctionUpdate(road, j); break;
    default: rc = -1; break;
    }
    if (rc != 0) return rc;
    // An update that found its junction broken beyond repair deleted it.
    if (roadJunctionOf(road, id) != j) return 0;
    // Where z is not an input it follows the surface at the junction's own x and y. If that point
    // has no height the former z stays.
    if (!roadJunctionZIsUsed(j)) {
        const double xy[2] = {j->x, j->y};
        double z;
        if (roadJunctionCalcZ(road, j, xy, &z, nullptr) == 0) j->z = z;
    }
    return 0;
}

void roadJunctionArmsUpdateXYZSUV(tRoadInst *road, tRoadJunctionPriv *j)
{
    for (int i = 0; i < j->armCapacity; i++) {
        tRoadJunctionArmPriv *a = j->arms ? j->arms[i] : nullptr;
        if (!a || a->linkId < 0) continue;
        const tRoadRefLinePriv *line = armLine(road, a);
        if (!line) continue;
        // The sign turns the line's direction into the junction: at the end node the line already
        // runs into it, at the start node it runs away. An eastward link gives (1,0) when its end
        // lies at the junction and (-1,0) when its start does.
        double s = armNodeS(road, a), sign = a->linkNode == 1 ? 1 : -1;
        // At a Virtual junction the arms other than firstArm sit on the main link at sStart and
        // sEnd rather than at its nodes. Before the start the link runs into the area, at the end
        // it runs out, hence the opposite signs.
        if (j->type == RJT_Virtual && j->virJunc && a != j->firstArm) {
            const bool start = a->objId == j->virJunc->startArm;
            s = start ? j->virJunc->sStart : j->virJunc->sEnd;
            sign = start ? 1 : -1;
        }
        if (s < 0) continue;
        double xy[2], d[2];
        if (roadRefLineS2XY(line, s, xy, d) != 0) continue;
        // Heights come from links; an arm on a junction link keeps 0.
        double z = 0;
        if (const tRoadLinkRec *l = armLink(road, a)) roadLinkCalcZ(l, s, 0, &z, nullptr, nullptr);
        a->pos[0] = xy[0], a->pos[1] = xy[1], a->pos[2] = z;
        a->dir[0] = sign * d[0], a->dir[1] = sign * d[1];
    }
}

// Renews the arms' angles, replaces main arms that are gone or invalid, and links the valid arms
// into a ring by rising angle. Returns 0 with a ring, or -1 when there is none; without a valid
// arm to head it firstArm and lastArm are null.
int roadJunctionResortArms(tRoadInst *road, tRoadJunctionPriv *j)
{
    // The range test relies on RJT_Direct being the highest kind number in use.
    if (j->type > RJT_Direct || j->type < 0) return -1;
    const double c = j->cosAngle, sn = j->sinAngle;
    if (j->nArms == 0 || !j->arms) {
        j->firstArm = j->lastArm = nullptr;
        if (j->type == RJT_Direct) setDirectJuncAngles(road, j);
        return -1;
    }
    double sideLen[2] = {0, 0};
    // Side of the junction's axis, from the cross product of axis and arm direction. With angle 0
    // an arm heading (0,1) gives 1 and side 0; an arm exactly along the axis gives 0 and falls to
    // side 1.
    const auto sideOf = [&](const tRoadJunctionArmPriv *a) { return a->dir[1] * c - a->dir[0] * sn > 0 ? 0 : 1; };
    if (j->type == RJT_Direct) {
        // Starts far above any real length so that the first line replaces it. Lines of 30 and 20
        // on one side leave 20, a distance that exists on both of them.
        sideLen[0] = sideLen[1] = 1e9;
        for (int i = 0; i < j->armCapacity; i++) {
            const tRoadJunctionArmPriv *a = j->arms[i];
            const tRoadRefLinePriv *line = armLine(road, a);
            if (!a || !line) continue;
            double &l = sideLen[sideOf(a)];
            if (line->length < l) l = line->length;
        }
    }
    tRoadJunctionArmPriv *head = nullptr, *smallest = nullptr;
    const bool virt = j->type == RJT_Virtual;
    for (int i = 0; i < j->armCapacity; i++) {
        tRoadJunctionArmPriv *a = j->arms[i];
        if (!a) continue;
        // Unlinked first and linked to itself only once found valid, so an invalid arm keeps no
        // pointers into an older ring.
        a->prev = a->next = nullptr;
        // The angle has to be set before the comparisons below, which choose the smallest and
        // later the place in the ring.
        roadJunctionArmSetAngle(road, a->objId, j->type == RJT_Direct ? sideLen[sideOf(a)] : 0);
        if (!armIsValid(road, a)) continue;
        a->prev = a->next = a;
        if (virt) {
            // A Virtual ring is headed by the arm that is neither main arm; with main arms alone
            // there is no head and thus no ring. Other kinds take the first valid slot.
            if (a != j->mainArm1 && a != j->mainArm2) head = a;
        } else if (!head) {
            head = a;
        }
        // The margin of Eps keeps the earlier slot when two angles are practically equal.
        if (!smallest || a->angle < smallest->angle - Eps) smallest = a;
    }
    if (!head) {
        j->firstArm = j->lastArm = nullptr;
        if (j->type == RJT_Direct) setDirectJuncAngles(road, j);
        return -1;
    }
    // The pointer is searched among the slots before it is used, since a main arm may have been
    // deleted since it was stored.
    const auto validArm = [&](const tRoadJunctionArmPriv *a) {
        for (int i = 0; a && i < j->armCapacity; i++)
            if (j->arms[i] == a) return armIsValid(road, a) != 0;
        return false;
    };
    // Takes the first valid arm that is not the other main arm. With one valid arm there is no
    // other choice, and both main arms end up as that arm.
    if (!validArm(j->mainArm1))
        for (int i = 0; i < j->armCapacity; i++) {
            tRoadJunctionArmPriv *a = j->arms[i];
            if (!a || !armIsValid(road, a)) continue;
            j->mainArm1 = a;
            if (a != j->mainArm2) break;
        }
    // Also runs when both main arms are the same, so a second valid arm is taken as soon as there
    // is one.
    if (!validArm(j->mainArm2) || j->mainArm2 == j->mainArm1)
        for (int i = 0; i < j->armCapacity; i++) {
            tRoadJunctionArmPriv *a = j->arms[i];
            if (!a || !armIsValid(road, a)) continue;
            j->mainArm2 = a;
            if (a != j->mainArm1) break;
        }
    j->firstArm = j->lastArm = head;
    // The ring sorted by angle; equal angles put later slots before earlier ones.
    smallest->prev = smallest->next = smallest;
    // With angles 200, 90, 90, 10 in slots 0 to 3 the ring starts from slot 3. Slot 0 goes behind
    // it, slot 1 before slot 0, and slot 2 before slot 1: 10, 90 (slot 2), 90 (slot 1), 200. The
    // head is slot 0, so lastArm becomes slot 1.
    for (int i = 0; i < j->armCapacity; i++) {
        tRoadJunctionArmPriv *a = j->arms[i];
        if (!a || a == smallest || !armIsValid(road, a)) continue;
        // Starts behind the smallest arm and ends there at the latest, so an arm with the largest
        // angle goes in just before it.
        tRoadJunctionArmPriv *w = smallest->next;
        while (w != smallest && w->angle < a->angle - Eps) w = w->next;
        a->next = w, a->prev = w->prev;
        w->prev->next = a;
        w->prev = a;
    }
    // Read from the finished ring; before the insertions the head's neighbours are not final.
    j->lastArm = j->firstArm->prev;
    if (j->type == RJT_Direct) setDirectJuncAngles(road, j);
    return 0;
}

// One failure does not stop the loop: the remaining arms are still checked and -1 is returned at
// the end.
int roadJunctionCheckBoundaryRefLines(tRoadInst *road, tRoadJunctionPriv *j)
{
    int rc = 0;
    for (int i = 0; i < j->armCapacity; i++)
        if (tRoadJunctionArmPriv *a = j->arms ? j->arms[i] : nullptr)
            if (roadJunctionArmCheckBoundaryRefLine(road, a->objId) != 0) rc = -1;
    return rc;
}

namespace {

// The boundary point and direction of an arm's link at its node on the given border.
bool armBoundary(tRoadInst *road, const tRoadJunctionArmPriv *a, int border, double xyz[3], double dir[2])
{
    // An arm without a position gives -1 here and fails before the link is asked. Of the link's
    // results only negative ones count as failures.
    const double s = armNodeS(road, a);
    double t, d[3];
    if (s < 0 || roadLinkGetBoundary(road, a->linkId, s, border, &t, xyz, d) < 0) return false;
    dir[0] = d[0], dir[1] = d[1];
    return true;
}

} // namespace

int roadJunctionUpdateBoundaryReflines(tRoadInst *road, tRoadJunctionPriv *j)
{
    // Each arm's boundary line joins it to the next arm of the ring. If the line or one of the two
    // border points is missing, that line keeps its former ends.
    for (tRoadJunctionArmPriv *a = j->firstArm; a; a = ringNext(j, a)) {
        tRoadJunctionArmPriv *n = a->next;
        tRoadRefLinePriv *line = armBndLine(road, a);
        if (!line || !n) continue;
        double p0[3], d0[2], p1[3], d1[2];
        // The line starts on arm a's right-hand side and ends on the next arm's left-hand side,
        // both seen facing the junction. A link that starts at the junction runs away from it, so
        // left and right are exchanged there.
        if (!armBoundary(road, a, a->linkNode == 1 ? ROAD_BORDER_RIGHT : ROAD_BORDER_LEFT, p0, d0) ||
            !armBoundary(road, n, n->linkNode == 1 ? ROAD_BORDER_LEFT : ROAD_BORDER_RIGHT, p1, d1))
            continue;
        // The start direction has to lead into the junction and the end direction out of it. A
        // link starting at the junction is therefore turned at the first arm, and a link ending
        // there at the second.
        if (a->linkNode == 0) d0[0] = -d0[0], d0[1] = -d0[1];
        if (n->linkNode == 1) d1[0] = -d1[0], d1[1] = -d1[1];
        std::memcpy(line->start, p0, sizeof p0);
        std::memcpy(line->end, p1, sizeof p1);
        line->startDir[0] = d0[0], line->startDir[1] = d0[1];
        line->endDir[0] = d1[0], line->endDir[1] = d1[1];
        roadUpdateRefLine(road, line);
    }
    return 0;
}

// The order of the two arms does not matter. The line's object id comes back, or -1 when there is
// no such line or no such junction.
int roadJunctionRefLineExists(tRoadInst *road, int juncId, int armA, int armB)
{
    const tRoadJunctionPriv *j = roadJunctionOf(road, juncId);
    if (!j) return -1;
    tRoadRefLinePriv *lines[64];
    const int n = junctionLines(road, j, lines, 64);
    for (int i = 0; i < n && i < 64; i++) {
        const tRoadRefLinePriv *l = lines[i];
        if ((l->startRefId == armA && l->endRefId == armB) || (l->startRefId == armB && l->endRefId == armA))
            return l->id;
    }
    return -1;
}

// Returns a valid existing line before it makes a new one. Such a line may run from endArm to
// startArm, so a caller that cares for the direction has to read the line's own ends.
int roadJunctionAddRefLine(tRoadInst *road, int juncId, int startArm, int endArm)
{
    const int found = roadJunctionRefLineExists(road, juncId, startArm, endArm);
    if (found >= 0 && roadObjIdIsValid(road, found)) return found;
    // The other fields stay zero; the two arms define the line, and its connecting segment is
    // added next.
    tRoadRefLine rec{};
    rec.startRefId = startArm;
    rec.endRefId = endArm;
    const int id = roadAddRefLine(road, juncId, &rec, -1, 0);
    if (id < 0 || roadRefLineAddConnectSeg(road, id) != 0) return -1;
    return id;
}

tRoadRefLinePriv *roadJunctionGetRefLine(tRoadInst *road, int juncId, double s1, double s2, int path1, int path2,
                                         int *dir)
{
    // Finds the line that leads from path1 to path2 across the junction. dir is 1 when the line
    // runs that way and -1 when it runs against it; it is left untouched when null is returned.
    tRoadJunctionPriv *j = roadJunctionOf(road, juncId);
    const tRoadObjEntry *e = entryOf(road, j);
    int along1 = 0, along2 = 0;
    const tRoadLinkRec *l1 = roadPathGetLink(road, path1, &along1), *l2 = roadPathGetLink(road, path2, &along2);
    if (!e || !l1 || !l2) return nullptr;
    const tRoadLinkVirJunc *v = j->type == RJT_Virtual ? j->virJunc : nullptr;
    int a1, a2;
    // s1 and s2 matter in this case alone; elsewhere the path directions decide the arms.
    if (v && l1 == l2) {
        // Both on one link: the arms at the two positions, measured on the link.
        double r1, r2;
        if (roadPathSPath2SRef(road, path1, s1, 0, &r1, nullptr) != 0 ||
            roadPathSPath2SRef(road, path2, s2, 0, &r2, nullptr) != 0 ||
            roadVirtualJunctionGetJArms(road, j, l1, r1, r2, &a1, &a2) != 0)
            return nullptr;
    } else {
        // Travelling along its line a path leaves at the end node and enters at the start node; on
        // the main link of a Virtual junction those are the junction's start and end arms.
        const auto arm = [&](const tRoadLinkRec *l, bool atEnd) {
            if (v && l->objId == v->linkObjId) return atEnd ? v->startArm : v->endArm;
            return l->node[atEnd ? 1 : 0].armId;
        };
        // With path1 along its line and path2 against its own, the arms are those at the end nodes
        // of both links: the first path leaves there and the second enters there.
        a1 = arm(l1, along1 != 0);
        a2 = arm(l2, along2 == 0);
    }
    // A link end without an arm has a negative id. Arms of another junction need no test, since
    // only this junction's children are searched.
    if (a1 < 0 || a2 < 0) return nullptr;
    // A line in the direction of travel comes first; else one that runs the other way.
    tRoadRefLinePriv *against = nullptr;
    for (int i = 0; i < e->Children.Cap; i++) {
        const tRoadObjEntry *c = e->Children.Entry[i];
        auto *line = c && c->Type == ROAD_OT_REFLINE ? static_cast<tRoadRefLinePriv *>(c->Record) : nullptr;
        if (!line) continue;
        if (line->startRefId == a1 && line->endRefId == a2) {
            if (dir) *dir = 1;
            return line;
        }
        if (!against && line->startRefId == a2 && line->endRefId == a1) against = line;
    }
    if (against && dir) *dir = -1;
    return against;
}

void roadJunctionDeleteRampRefLines(tRoadInst *road)
{
    // Goes through the Direct junctions that have lines, deletes the connection paths and then the
    // lines, and queues the junction so that its update sees the change. Deletion works in rounds
    // as in roadDeleteJunction.
    for (int i = 0; road && i < road->JuncSlots.Cap; i++) {
        tRoadJunctionPriv *j = road->JuncSlots.Slot[i];
        tRoadRefLinePriv *lines[64];
        if (!j || j->type != RJT_Direct || junctionLines(road, j, lines, 64) == 0) continue;
        for (int k = 0; k < j->conPathCapacity; k++)
            if (j->conPaths && j->conPaths[k]) deleteObjectIfAny(road, *static_cast<int *>(j->conPaths[k]));
        for (int n; (n = junctionLines(road, j, lines, 64)) > 0;)
            for (int k = 0; k < n && k < 64; k++) roadDeleteRefLine(road, lines[k]);
        queue(road, j);
    }
}

// ---- border and height ----

namespace {

// The border point of one arm with its height; 0 or -1.
int armBorderXYZ(tRoadInst *, const tRoadJunctionPriv *j, const tRoadJunctionArmPriv *a, const double xy[2],
                 double out[3])
{
    // The result -1 also says "not on this arm's border", on which borderXYZ moves on to another
    // arm.
    switch (j->type) {
    case RJT_Simple: {
        const double *c = roadJunctionGetJArmCurve(j, a);
        if (!c) return -1;
        // Twelve coefficients describe the border: four each for x, y and z over one common
        // parameter, so the parameter found in the plane gives the height too.
        const tRoadCubicPoly px{c[0], c[1], c[2], c[3]}, py{c[4], c[5], c[6], c[7]};
        double st[2];
        // A point whose lateral result exceeds 1 in size is refused, with a tiny margin for
        // rounding.
        if (road2DCPxy2st(&px, &py, 1, 10, 0.00001, 0.5, xy, st) < 0 || std::fabs(st[1]) > 1.000000001) return -1;
        const tRoadCubicPoly pz{c[8], c[9], c[10], c[11]};
        out[0] = roadCubicPolyCalc(px, st[0]);
        out[1] = roadCubicPolyCalc(py, st[0]);
        out[2] = roadCubicPolyCalc(pz, st[0]);
        return 0;
    }
    case RJT_Extended:
    case RJT_Virtual: {
        const tRoadPolyline *pl = roadJunctionGetJArmPolyline(j, a);
        double p[2];
        if (!pl || roadPolylineGetXYOnPolyline(pl, xy, 1, 1, p) != 0) return -1;
        // The junction's own height stands where the polyline has no segment to interpolate on.
        out[0] = p[0], out[1] = p[1], out[2] = j->z;
        // The height of the nearest border node's segment, linearly between its nodes.
        double best = 1e300;
        for (int i = 0; i + 1 < pl->count; i++) {
            const tRoadPolylineNode &n0 = pl->nodes[i], &n1 = pl->nodes[i + 1];
            const double ex = n1.x - n0.x, ey = n1.y - n0.y, l2 = ex * ex + ey * ey;
            // The foot of the point on the segment, held between its ends; a segment of no length
            // uses its first node. For nodes (0,0) and (10,0) with heights 1 and 2 the point (4,0)
            // gives f = 0.4 and height 1.4.
            double f = l2 > Eps ? ((p[0] - n0.x) * ex + (p[1] - n0.y) * ey) / l2 : 0;
            f = f < 0 ? 0 : f > 1 ? 1 : f;
            const double qx = n0.x + f * ex - p[0], qy = n0.y + f * ey - p[1], d = qx * qx + qy * qy;
            if (d < best) best = d, out[2] = n0.z + f * (n1.z - n0.z);
        }
        return 0;
    }
    default: return -1;
    }
}

int borderXYZ(tRoadInst *road, const tRoadJunctionPriv *j, const tRoadRefLinePriv *line, const double xy[2],
              double out[3])
{
    if (line) {
        const tRoadJunctionArmPriv *s = roadJunctionArmOf(road, line->startRefId);
        const tRoadJunctionArmPriv *e = roadJunctionArmOf(road, line->endRefId);
        if (!s || !e) return -1;
        // The border between two neighbouring arms belongs to the earlier one in the ring, so s is
        // taken if e follows it and e otherwise.
        const tRoadJunctionArmPriv *a = s->next == e ? s : e;
        if (armBorderXYZ(road, j, a, xy, out) == 0) return 0;
        // With two arms each follows the other, so the choice above does not tell which of the two
        // borders the line runs along; the second one is tried if the first has no point.
        return j->nArms == 2 && a->next ? armBorderXYZ(road, j, a->next, xy, out) : -1;
    }
    // Without a line the first arm in ring order that yields a point wins, which need not be the
    // nearest border.
    for (const tRoadJunctionArmPriv *a = j->firstArm; a; a = ringNext(j, a))
        if (armBorderXYZ(road, j, a, xy, out) == 0) return 0;
    return -1;
}

} // namespace

int roadJunctionGetBorderXY(tRoadInst *road, tRoadJunctionPriv *j, const tRoadRefLinePriv *line, const double xy[2],
                            double out[2])
{
    // Works on a buffer of its own, so out is written only on success.
    double p[3];
    if (!j || borderXYZ(road, j, line, xy, p) != 0) return -1;
    out[0] = p[0], out[1] = p[1];
    return 0;
}

int roadJunctionCalcZ(tRoadInst *road, tRoadJunctionPriv *j, const double xy[2], double *z, double grad[2])
{
    // Returns 0, or -1 where the junction has no height at the point. Either output may be null;
    // for the Simple kind the normal is asked for only when a gradient is wanted.
    switch (j->type) {
    case RJT_Simple: {
        double xyz[3] = {xy[0], xy[1], 0}, n[3];
        if (roadCalcSimpleJuncZNUV(road, j->objId, xyz, grad ? n : nullptr) != 0) return -1;
        if (z) *z = xyz[2];
        if (grad) roadNUV2DZDXY(n, grad);
        return 0;
    }
    case RJT_Extended: return roadJunctionEvalXYWithTransArea(road, j, xy, z, grad, nullptr);
    case RJT_Virtual: {
        // The junction's area comes first; outside it a Virtual junction falls back on the surface
        // of its main link.
        if (roadJunctionEvalXYWithTransArea(road, j, xy, z, grad, nullptr) == 0) return 0;
        const tRoadLinkRec *l = j->virJunc ? roadLinkOf(road, j->virJunc->linkObjId) : nullptr;
        double st[2] = {j->virJunc ? j->virJunc->sStart : 0, 0}, xyz[3], d[2], dz[2];
        if (!l || roadLinkEvalXY(road, l, xy, st, xyz, d, nullptr, dz) != 0) return -1;
        if (z) *z = xyz[2];
        // Turns the slopes along and across the line into slopes along x and y. With direction
        // (0,1), 0.05 along and 0.02 to the left the gradient is (-0.02, 0.05).
        if (grad) grad[0] = d[0] * dz[0] - d[1] * dz[1], grad[1] = d[1] * dz[0] + d[0] * dz[1];
        return 0;
    }
    // A Direct junction ends here with -1. roadUpdateJunction does not ask for it, as its z is
    // given.
    default: return -1;
    }
}

// ---- outlines and border geometry ----

const tRoadPolyline *roadJunctionGetJArmPolyline(const tRoadJunctionPriv *j, const tRoadJunctionArmPriv *a)
{
    if (!j->outline || !j->outline->parts) return nullptr;
    if (j->type == RJT_Virtual) {
        // A Virtual outline has fixed places: part 1 belongs to the first arm and part 3 to the
        // one after it. The remaining arm has no border of its own.
        if (a == j->firstArm) return j->outline->nParts > 1 ? &j->outline->parts[1] : nullptr;
        if (j->firstArm && a == j->firstArm->next) return j->outline->nParts > 3 ? &j->outline->parts[3] : nullptr;
        return nullptr;
    }
    // The ring is searched before borderIdx is used, because an arm outside the ring may carry an
    // index from an earlier outline.
    if (!j->firstArm || !roadJunctionArmInRing(j, a)) return nullptr;
    return a->borderIdx >= 0 && a->borderIdx < j->outline->nParts ? &j->outline->parts[a->borderIdx] : nullptr;
}

const double *roadJunctionGetJArmCurve(const tRoadJunctionPriv *j, const tRoadJunctionArmPriv *a)
{
    if (j->type != RJT_Simple || !j->outline || !j->outline->aux) return nullptr;
    if (a->borderIdx < 0 || a->borderIdx >= j->outline->counter) return nullptr;
    // Twelve doubles per border, so borderIdx 2 starts at element 24. The pointer goes into the
    // outline's own buffer and ends with it.
    return static_cast<const double *>(j->outline->aux) + 12 * a->borderIdx;
}

int roadJunctionGetOuline(tRoadInst *road, tRoadObjEntry *e, tRoadRoadOutline *out)
{
    // Extended and Virtual junctions can deliver an outline; the other kinds give -1.
    tRoadJunctionPriv *j = ownJunction(e);
    if (!j) return -1;
    if (j->type == RJT_Extended) return roadExtendedJunctionGetOutline(road, j, out);
    if (j->type == RJT_Virtual) return roadVirtualJunctionGetOutline(road, j, out);
    return -1;
}

// The outline is emptied before it is filled, without freeing earlier content, so a reused one has
// to go through roadFreeRoadOutline first.
int RoadJunctionGetOutline(tRoadInst *road, int id, tRoadRoadOutline *out)
{
    if (checkJunction(road, "getting junction outline", id) != 0 || !out) return ROAD_ERR_OBJID;
    *out = tRoadRoadOutline{};
    return roadJunctionGetOuline(road, roadGetObjEntry(road, id), out);
}

void roadFreeRoadOutline(tRoadRoadOutline *out)
{
    // Frees the nodes of each part, then the parts. The reset at the end makes a second call find
    // nothing to free.
    if (!out) return;
    for (int i = 0; i < out->nParts; i++) free(out->parts[i].nodes);
    free(out->parts);
    *out = tRoadRoadOutline{};
}

// ---- validity ----

int roadJunctionIsInvalid(tRoadInst *road, tRoadJunctionPriv *j, int log)
{
    // Goes on after the first finding, so that with log set each reason gets its message; with log
    // 0 the same tests run without these messages. The count serves just for the result, 1 or 0.
    int n = 0;
    const auto report = [&](const char *fmt) {
        n++;
        if (log) roadLog(road, ROAD_ERR_WARNING, ROAD_MSG_WARNING, fmt, j->objId);
    };
    if (!roadObjIdIsValid(road, j->objId)) report("Invalid Junction %h");
    if (j->outline && (j->outline->flags & ROAD_OUTLINE_CROSSES)) report("Invalid Junction %h - outline is self intersecting");
    if (j->flags & ROAD_JUNC_VIROUTSIDE)
        report("Invalid Junction %h - junction area at sublink connection is outside main link range");
    for (tRoadJunctionArmPriv *a = j->firstArm; a; a = ringNext(j, a))
        if (roadJunctionArmTransitionAreaIsInvalid(road, a, log)) n++;
    return n > 0 ? 1 : 0;
}

// An empty ring counts as not connected. Arms outside the ring are not looked at.
int roadJunctionAllJArmsConnected(tRoadInst *road, int juncId)
{
    const tRoadJunctionPriv *j = roadJunctionOf(road, juncId);
    if (!j || !j->firstArm) return 0;
    for (const tRoadJunctionArmPriv *a = j->firstArm; a; a = ringNext(j, a))
        if (a->linkId < 0) return 0;
    return 1;
}

// ---- public queries ----

int RoadJunctionSetMainArms(tRoadInst *road, int id, int arm1, int arm2)
{
    const char *what = "Setting junction main arms";
    if (checkJunction(road, what, id) != 0 || roadCheckObjId(road, what, arm1, ROAD_OT_JUNCTIONARM) != 0 ||
        roadCheckObjId(road, what, arm2, ROAD_OT_JUNCTIONARM) != 0)
        return ROAD_ERR_OBJID;
    tRoadJunctionPriv *j = roadJunctionOf(road, id);
    if (!j) return ROAD_ERR_OBJID;
    // The sorting of a Virtual junction finds its head as the arm that is neither main arm, so
    // these two must stay what they are.
    if (j->type == RJT_Virtual)
        return roadLog(road, ROAD_ERR_WARNING, ROAD_MSG_WARNING,
                       "Setting junction main arms - failed, main arms of virtual junction must not be changed"),
               ROAD_ERR_JUNCTION;
    tRoadJunctionArmPriv *a1 = roadJunctionArmOf(road, arm1), *a2 = roadJunctionArmOf(road, arm2);
    // Both arms have to belong to this junction. Naming the same arm twice passes; the next
    // sorting then gives mainArm2 another valid arm if there is one.
    if (!a1 || !a2 || roadJunctionOfArm(road, a1) != j || roadJunctionOfArm(road, a2) != j)
        return roadLog(road, ROAD_ERR_WARNING, ROAD_MSG_WARNING, "Setting junction main arms - failed"), ROAD_ERR_JUNCTION;
    j->mainArm1 = a1, j->mainArm2 = a2;
    queue(road, j);
    return 0;
}

// A main arm that is not set gives -1. Either output pointer may be null.
int RoadJunctionGetMainArms(tRoadInst *road, int id, int *arm1, int *arm2)
{
    if (checkJunction(road, "getting junction main arms", id) != 0) return ROAD_ERR_OBJID;
    const tRoadJunctionPriv *j = roadJunctionOf(road, id);
    if (!j) return ROAD_ERR_OBJID;
    if (arm1) *arm1 = j->mainArm1 ? j->mainArm1->objId : -1;
    if (arm2) *arm2 = j->mainArm2 ? j->mainArm2->objId : -1;
    return 0;
}

int RoadGetJunctionPOI(tRoadInst *road, int id, tRoadJunctionPOI *poi)
{
    if (!road || checkJunction(road, "getting junction POI", id) != 0) return -1;
    const tRoadJunctionPriv *j = roadJunctionOf(road, id);
    if (!j || !poi) return -1;
    // Without a ring there is nothing to report, and the caller's record is left untouched.
    if (!j->firstArm)
        return roadLog(road, ROAD_ERR_JUNCTION, ROAD_MSG_WARNING,
                       "Getting junction points of interest - no junction arms defined");
    *poi = tRoadJunctionPOI{};
    poi->x = j->x, poi->y = j->y, poi->z = j->z;
    poi->nArms = j->nArms;
    int k = 0;
    // Filled in ring order up to the size of the array, while nArms comes from the junction
    // itself; entries that were not reached stay zero.
    for (const tRoadJunctionArmPriv *a = j->firstArm; a && k < ROAD_JUNC_nArmsMax; a = ringNext(j, a))
        RoadGetJunctionArmPOI(road, a->objId, &poi->arm[k++]);
    return 0;
}

// Tests a box and not a distance: with tolXY 1 a junction 0.9 off in both x and y matches. The
// comparisons are strict, so a tolerance of 0 finds nothing, and the first match in slot order
// wins.
int RoadFindJunction(tRoadInst *road, double x, double y, double z, double tolXY, double tolZ)
{
    for (int i = 0; road && i < road->JuncSlots.Cap; i++) {
        const tRoadJunctionPriv *j = road->JuncSlots.Slot[i];
        if (j && std::fabs(j->x - x) < tolXY && std::fabs(j->y - y) < tolXY && std::fabs(j->z - z) < tolZ)
            return j->objId;
    }
    return -1;
}

int RoadGetJuncInfo(tRoadInst *road, int id, tRoadJunctionInfo *info)
{
    const tRoadJunctionPriv *j = road ? roadJunctionOf(road, id) : nullptr;
    if (!j || !info) return ROAD_ERR_JUNCTION;
    info->juncId = j->objId;
    info->nArms = j->nArms;
    int k = 0;
    // The links follow the ring order, with a negative id for an arm without a link. Entries
    // beyond the ring are not written.
    for (const tRoadJunctionArmPriv *a = j->firstArm; a && k < ROAD_JUNC_nArmsMax; a = ringNext(j, a))
        info->linkIds[k++] = a->linkId;
    return 0;
}

// The array passes to the caller, who frees it; without ids only the count comes back. The output
// is nulled first, so it is null after a failure. No junctions gives -1, not 0.
int RoadGetJunctionObjIds(tRoadInst *road, int **ids)
{
    if (ids) *ids = nullptr;
    if (!road || road->JuncSlots.n == 0) return -1;
    int *a = static_cast<int *>(roadMemCalloc(road->JuncSlots.n, sizeof(int)));
    if (!a) return ROAD_ERR_MEMORY;
    int n = 0;
    for (int i = 0; i < road->JuncSlots.Cap; i++)
        if (road->JuncSlots.Slot[i]) a[n++] = road->JuncSlots.Slot[i]->objId;
    if (ids)
        *ids = a;
    else
        free(a);
    return n;
}

// An empty road gives 0 here, and -1 means that there is no road.
int RoadGetJunctionCount(tRoadInst *road)
{
    return road ? road->JuncSlots.n : -1;
}

// Takes the slot number that a junction keeps in juncIdx; RoadJuncObjIdGetJuncId is the way back.
// A slot emptied by a deletion gives -1.
int RoadJuncIdGetJuncObjId(tRoadInst *road, int slot)
{
    if (!road || slot < 0 || slot >= road->JuncSlots.Cap || !road->JuncSlots.Slot[slot]) return -1;
    return road->JuncSlots.Slot[slot]->objId;
}

int RoadJuncObjIdGetJuncId(tRoadInst *road, int id)
{
    if (checkJunction(road, "getting junction id", id) != 0) return ROAD_ERR_OBJID;
    const tRoadJunctionPriv *j = roadJunctionOf(road, id);
    return j ? j->juncIdx : ROAD_ERR_OBJID;
}

// Accepts an arm, judged alone, or a junction, which is valid when each arm of its ring is. A
// junction without a ring therefore counts as valid.
int RoadJunctionAreaIsValid(tRoadInst *road, int id)
{
    if (roadCheckObjId(road, "checking junction area", id, -1) != 0) return 0;
    const tRoadObjEntry *e = roadGetObjEntry(road, id);
    if (e->Type == ROAD_OT_JUNCTIONARM) return roadJunctionArmBPMIsValid(road, id);
    const tRoadJunctionPriv *j = ownJunction(e);
    if (!j) return 0;
    for (const tRoadJunctionArmPriv *a = j->firstArm; a;) {
        if (roadJunctionArmBPMIsValid(road, a->objId) == 0) return 0;
        a = a->next == j->firstArm ? nullptr : a->next;
    }
    return 1;
}

int RoadJunctionGetType(tRoadInst *road, int id)
{
    // Any kind of object passes the check, so an object that is no junction yields RJT_Unknown.
    if (roadCheckObjId(road, "getting junction type", id, -1) != 0) return RJT_Unknown;
    return roadJunctionGetRJT(road, id);
}

int RoadJunctionGetOpenCRGObjId(tRoadInst *road, int id)
{
    if (checkJunction(road, "Getting junction OpenCRG objId", id) != 0) return -1;
    const tRoadJunctionPriv *j = roadJunctionOf(road, id);
    if (!j || j->type != RJT_Extended || !j->crgSurface) return -1;
    // The surface record is read as an int, so its object id has to stay its first member.
    return *static_cast<const int *>(j->crgSurface);
}

// A failed call also returns 0.0, which cannot be told from a junction at height zero.
double RoadJunctionGetKnotZ(tRoadInst *road, int id)
{
    if (checkJunction(road, "Getting junction knot real z", id) != 0) return 0.0;
    const tRoadJunctionPriv *j = roadJunctionOf(road, id);
    return j ? j->z : 0.0;
}

// ---- z profile ends ----

namespace {

// The junction and arm at a link end when both exist.
bool endJunction(tRoadInst *road, const tRoadLinkRec *link, int end, tRoadJunctionPriv **j, tRoadJunctionArmPriv **a)
{
    // Any nonzero end means the end node. Both outputs are written even when the result is false,
    // and one of them may then be null.
    const tRoadLinkNode &n = link->node[end ? 1 : 0];
    *j = n.juncId >= 0 ? roadJunctionOf(road, n.juncId) : nullptr;
    *a = n.armId >= 0 ? roadJunctionArmOf(road, n.armId) : nullptr;
    return *j && *a;
}

// Indexed like the profiles: 0 elevation, 1 slope, 2 camber. The order has to match the
// coefficients picked in roadJunctionZProfileEnd.
const int ProfileArmBit[3] = {ROAD_ARM_KEEPELEV, ROAD_ARM_KEEPSLOPE, ROAD_ARM_KEEPCAMBER};

} // namespace

int roadZProfileJunctionDefines(tRoadInst *road, const tRoadLinkRec *link, int index, int end)
{
    tRoadJunctionPriv *j;
    tRoadJunctionArmPriv *a;
    if (!link || index < 0 || index > 2 || !endJunction(road, link, end, &j, &a)) return 0;
    // An Extended junction sets the profile end unless the arm keeps that profile, or unless the
    // mesh is made automatically.
    if (j->type == RJT_Extended)
        return !(a->armFlags & ProfileArmBit[index]) &&
               !(j->hmType == ROAD_HM_MESH && (j->flags & ROAD_JUNC_AUTOMESH));
    if (j->type == RJT_Direct) return !(a->armFlags & ROAD_ARM_DIRECTFREE);
    return 0;
}

int roadJunctionZProfileEnd(tRoadInst *road, const tRoadLinkRec *link, int index, int end, double *value,
                            double *gradient)
{
    tRoadJunctionPriv *j;
    tRoadJunctionArmPriv *a;
    // The result 1 means that value and gradient were written; 0 means that the junction leaves
    // this profile end free and both are untouched.
    if (!link || index < 0 || index > 2 || !endJunction(road, link, end, &j, &a)) return 0;
    const tRoadLinkNode &node = link->node[end ? 1 : 0];
    if (j->type == RJT_Extended) {
        if (a->armFlags & ProfileArmBit[index]) return 0;
        const double s = node.s;
        double tl, tr, pl[2], pr[2];
        // Heights are sampled straight across the road between its two borders. If those cannot be
        // found the end is still set, to 0 with no gradient.
        if (roadLaneTopologyGetBorderT(road, link->objId, s, ROAD_BORDER_LEFT_RS, &tl, nullptr) != 0 ||
            roadLaneTopologyGetBorderT(road, link->objId, s, ROAD_BORDER_RIGHT_RS, &tr, nullptr) != 0 ||
            roadLinkCalcXY(link, s, tl, pl, nullptr) != 0 || roadLinkCalcXY(link, s, tr, pr, nullptr) != 0) {
            *value = 0, *gradient = ROAD_UNSET_VALUE;
            return 1;
        }
        // Fits z = c0 + c1 t + c2 t*t to ten heights across the road. At t = 0 that is the
        // elevation, c1 is the slope and c2 the camber, so index picks the coefficient directly.
        double A[30], b[10], c[3] = {0, 0, 0};
        for (int k = 0; k < 10; k++) {
            // The samples run from the left border to the right. With borders at 3.5 and -3.5, k =
            // 3 gives w = 1/3 and t = 1.17.
            const double w = k / 9.0, t = w * tr + (1 - w) * tl;
            const double p[2] = {w * pr[0] + (1 - w) * pl[0], w * pr[1] + (1 - w) * pl[1]};
            double z = 0;
            roadExtAndVirJunctionEvalXY(road, j, p, &z, nullptr, nullptr);
            A[3 * k] = 1, A[3 * k + 1] = t, A[3 * k + 2] = t * t;
            b[k] = z;
        }
        if (linSolveSORWithNoGuess(10, 3, A, b, c, 1.2) < 0) c[0] = c[1] = c[2] = 0;
        *value = c[index];
        *gradient = ROAD_UNSET_VALUE;
        // Only the elevation gets a gradient: the surface gradient projected on the line's
        // direction. For (0.03, 0.04) and direction (0,1) it is 0.04.
        if (index == 0) {
            double xy[2], d[2], z, g[2] = {0, 0};
            if (roadLinkCalcXY(link, s, 0, xy, d) == 0 && roadExtAndVirJunctionEvalXY(road, j, xy, &z, g, nullptr) == 0)
                *gradient = g[0] * d[0] + g[1] * d[1];
        }
        return 1;
    }
    if (j->type == RJT_Direct) {
        if (a->armFlags & ROAD_ARM_DIRECTFREE) return 0;
        const double *d = node.dir;
        // Compares the direction at the node with the junction's axis: sigma is 1 when they agree
        // and -1 when they oppose. Exactly across the axis, or without a direction, the arm's link
        // node decides.
        const double c = d ? j->cosAngle * d[0] + j->sinAngle * d[1] : 0;
        const double sigma = c > 0 ? 1 : c < 0 ? -1 : (a->linkNode == 0 ? -1 : 1);
        // An unset gradient must pass unchanged; with its sign turned it would no longer be
        // recognised as unset.
        const auto scaled = [&](double g) { return roadIsUnset(g) ? g : sigma * g; };
        const double slope = j->gridParam[0], camber = j->gridParam[1];
        const double t0 = node.tOff.a;
        switch (index) {
        // The height is taken at the node's lateral offset, not on the axis. With z 10, slope
        // 0.02, no camber and an offset of 3.5 it is 9.93 for sigma 1 and 10.07 for sigma -1.
        case 0:
            *value = j->z - sigma * slope * t0 + camber * t0 * t0;
            *gradient = scaled(j->gridParam[2]);
            break;
        case 1:
            *value = sigma * slope;
            *gradient = scaled(j->gridParam[3]);
            break;
        // Unlike the slope, the camber keeps its sign: it multiplies t*t, which is the same seen
        // from either direction.
        default:
            *value = camber;
            *gradient = scaled(j->gridParam[4]);
            break;
        }
        return 1;
    }
    return 0;
}

// ---- kinds ----

namespace {

// Short form of ownJunction for the kind functions below, which take null to mean that the entry
// is not theirs.
tRoadJunctionPriv *rec(const tRoadObjEntry *e)
{
    return ownJunction(e);
}

// Releases what the public record points to; the record itself stays with its owner.
void juncFreeContent(tRoadInst *, int, void *record)
{
    roadJunctionFreeHMRecord(static_cast<tRoadJunction *>(record));
}
int juncAdd(tRoadInst *road, const tRoadAddArgs *a)
{
    return roadAddJunction(road, static_cast<const tRoadJunction *>(a->Record), a->Id);
}
int juncGet(tRoadInst *road, int id, void *record, void *)
{
    return RoadGetJunction(road, id, static_cast<tRoadJunction *>(record));
}
int juncSet(tRoadInst *road, int id, void *record, int)
{
    return RoadSetJunction(road, id, static_cast<const tRoadJunction *>(record));
}
int juncDelete(tRoadInst *road, int id)
{
    return RoadDeleteJunction(road, id);
}
// Each junction empties its own slot while it is deleted, so the slot table has to live until the
// loop is done.
void juncDeleteAll(tRoadInst *road)
{
    for (int i = 0; i < road->JuncSlots.Cap; i++)
        if (road->JuncSlots.Slot[i]) {
            tRoadJunctionPriv *j = road->JuncSlots.Slot[i];
            roadDeleteJunction(road, &j);
        }
    roadSlotsFree(road->JuncSlots);
}
int juncInternalId(tRoadInst *, const tRoadObjEntry *e)
{
    return rec(e) ? rec(e)->juncIdx : -1;
}
int juncInfo(tRoadInst *, const tRoadObjEntry *e, void *info)
{
    const tRoadJunctionPriv *j = rec(e);
    auto *ji = static_cast<tRoadJuncInfo *>(info);
    if (!j || !ji) return -1;
    *ji = tRoadJuncInfo{};
    ji->JuncId = j->objId;
    ji->nArms = j->nArms;
    ji->MainArm[0] = j->mainArm1 ? j->mainArm1->objId : -1;
    ji->MainArm[1] = j->mainArm2 ? j->mainArm2->objId : -1;
    ji->Center[0] = j->x, ji->Center[1] = j->y, ji->Center[2] = j->z;
    int k = 0;
    // Stops at the end of the ring or of the array, whichever comes first; the entries left over
    // keep the reset values.
    for (const tRoadJunctionArmPriv *a = j->firstArm; a && k < ROAD_JUNC_MAXARMS; a = ringNext(j, a), k++)
        ji->Arm[k] = {a->objId, a->linkId, a->lengthOnLink};
    return 0;
}
int juncCtrlRoW(tRoadInst *, const tRoadObjEntry *e)
{
    return rec(e) ? rec(e)->rowCtrlId : -1;
}
int juncGetFlags(tRoadInst *, const tRoadObjEntry *e, unsigned *flags)
{
    if (!rec(e)) return -1;
    *flags = unsigned(rec(e)->flags);
    return 0;
}
int juncSetFlags(tRoadInst *road, tRoadObjEntry *e, int on, unsigned mask)
{
    tRoadJunctionPriv *j = rec(e);
    if (!j) return -1;
    // With flags 5 and mask 4, switching off gives 1 and switching on leaves 5; bits outside the
    // mask stay as they are.
    j->flags = on ? int(unsigned(j->flags) | mask) : int(unsigned(j->flags) & ~mask);
    queue(road, j);
    return 0;
}
int juncGetSpeedType(const tRoadObjEntry *e)
{
    return rec(e) ? rec(e)->speedType : ROAD_SPEED_UNDEFINED;
}
// Unlike juncSetFlags it queues no update; the new value is simply stored.
int juncSetSpeedType(tRoadObjEntry *e, int speedType)
{
    if (!rec(e)) return -1;
    rec(e)->speedType = speedType;
    return 0;
}
int juncSubKind(const tRoadObjEntry *e)
{
    return rec(e) ? rec(e)->type : -1;
}
// Its address also marks the records as belonging to this code, see ownJunction, so it has to be
// the function registered for the kind.
int kindUpdateHook(tRoadInst *road, tRoadObjEntry *e, int)
{
    tRoadJunctionPriv *j = ownJunction(e);
    return j ? roadUpdateJunction(road, j) : -1;
}
// After a junction (phase 8): its lines (9), its junction links (10), and at Area and Direct
// junctions the profiles of the links whose ends take their heights from it (6).
int juncSuccessors(tRoadInst *road, tRoadObjEntry *e)
{
    const tRoadJunctionPriv *j = rec(e);
    tRoadUpdList *l = roadUpdateSuccList(e, 8);
    // An entry that is no junction of this code has no successors and gives 0; a junction without
    // a list ran out of memory.
    if (!j || !l) return j ? ROAD_ERR_MEMORY : 0;
    for (int i = 0; i < e->Children.Cap; i++) {
        const tRoadObjEntry *c = e->Children.Entry[i];
        if (c && c->Type == ROAD_OT_REFLINE) roadUpdListInsert(l, c->Id, 9);
        if (c && c->Type == ROAD_OT_JUNCTIONLINK) roadUpdListInsert(l, c->Id, 10);
    }
    if (j->type != RJT_Extended && j->type != RJT_Direct) return 0;
    // Works on the slots, so arms left out of the ring count too. Arms without a link, or on a
    // junction link, have no profiles to update.
    for (int i = 0; i < j->armCapacity; i++) {
        const tRoadLinkRec *link = j->arms[i] ? armLink(road, j->arms[i]) : nullptr;
        for (int k = 0; link && k < 3; k++)
            if (link->zp[k].objId >= 0 && roadGetObjEntry(road, link->zp[k].objId))
                roadUpdListInsert(l, link->zp[k].objId, 6);
    }
    return 0;
}
// The links at the arms and the main link of a Virtual junction.
int juncRefreshNeighbours(tRoadInst *road, const tRoadObjEntry *e, tRoadIdList *ids)
{
    const tRoadJunctionPriv *j = rec(e);
    for (int i = 0; j && i < j->armCapacity; i++)
        if (j->arms[i] && j->arms[i]->linkId >= 0 && roadGetObjEntry(road, j->arms[i]->linkId))
            roadIdListAdd(ids, j->arms[i]->linkId);
    if (j && j->virJunc && roadLinkOf(road, j->virJunc->linkObjId)) roadIdListAdd(ids, j->virJunc->linkObjId);
    return 0;
}
int juncChildIds(tRoadInst *, tRoadObjEntry *e, tRoadIdList *ids)
{
    for (int i = 0; i < e->Children.Cap; i++)
        if (const tRoadObjEntry *c = e->Children.Entry[i]; c && roadIdListAdd(ids, c->Id) != 0) return ROAD_ERR_MEMORY;
    return 0;
}
// The unnamed number has no meaning for a junction: it has one reference point, so the same
// function serves XY and XYOnCenter.
int juncXY(tRoadInst *, tRoadObjEntry *e, double, double xy[2])
{
    const tRoadJunctionPriv *j = rec(e);
    if (!j) return -1;
    xy[0] = j->x, xy[1] = j->y;
    return 0;
}
int juncObjInfo(tRoadInst *, tRoadObjEntry *e, tRoadObjInfo *info)
{
    const tRoadJunctionPriv *j = rec(e);
    if (!j) return -1;
    info->xyz[0] = j->x, info->xyz[1] = j->y, info->xyz[2] = j->z;
    // Unit vector of the junction's angle, level in z.
    info->dir[0] = j->cosAngle, info->dir[1] = j->sinAngle, info->dir[2] = 0;
    std::memcpy(info->BBox, j->bbox, sizeof info->BBox);
    return 0;
}

// ---- what the reference lines ask of junctions ----

int svcJunctionCalcZ(tRoadInst *road, tRoadObjEntry *junction, const double xy[2], double *z, double grad[2])
{
    tRoadJunctionPriv *j = rec(junction);
    return j ? roadJunctionCalcZ(road, j, xy, z, grad) : -1;
}
int svcJunctionBorderZ(tRoadInst *road, tRoadObjEntry *junction, const double xy[2], double border[2], double *z)
{
    const tRoadJunctionPriv *j = rec(junction);
    double p[3];
    // No line is given, so the point comes from the first arm in ring order that has one.
    if (!j || borderXYZ(road, j, nullptr, xy, p) != 0) return -1;
    border[0] = p[0], border[1] = p[1];
    if (z) *z = p[2];
    return 0;
}
int svcRefObjNode(tRoadInst *road, tRoadRefLinePriv *line, int node, tRoadObjEntry *ref, double pos[3], double dir[2])
{
    if (ref->Type == ROAD_OT_JUNCTIONARM) {
        double d[2];
        // The offset counts backwards from the arm at the start and forwards at the end, hence the
        // different signs.
        const double off = node == 0 ? -line->startArmOffset : line->endArmOffset;
        if (!roadJunctionArmOf(road, ref->Id) || roadJunctionArmGetXYZSUV(road, ref->Id, off, pos, d) != 0) return -1;
        // At the end node the arm's direction is turned round, because a line that follows the
        // start arm's direction into the junction meets the end arm against it.
        dir[0] = node == 0 ? d[0] : -d[0];
        dir[1] = node == 0 ? d[1] : -d[1];
        return 0;
    }
    if (ref->Type == ROAD_OT_LANEPATH || ref->Type == ROAD_OT_USERPATH) return roadPathRefLineNode(road, line, node, ref->Id, pos, dir);
    if (ref->Type == ROAD_OT_ARP) {
        const auto *p = static_cast<const tRoadARP *>(ref->Record);
        double c[3];
        // The point itself supplies x, y and direction; its height is taken from the junction's
        // centre.
        roadRefLineJunctionCentre(road, line, c);
        pos[0] = p->x, pos[1] = p->y, pos[2] = c[2];
        // A flag for each end turns the stored direction round at that end alone.
        const bool reversed = (node == 0 && (p->flags & ROAD_ARP_AT_LINE_START)) ||
                              (node == 1 && (p->flags & ROAD_ARP_AT_LINE_END));
        dir[0] = reversed ? -p->dx : p->dx;
        dir[1] = reversed ? -p->dy : p->dy;
        return 0;
    }
    return -1;
}

tRoadMaterialPriv **juncMaterial(tRoadObjEntry *e, int)
{
    return &static_cast<tRoadJunctionPriv *>(e->Record)->material;
}

} // namespace

void roadJunctionRegisterKinds(void)
{
    // Must run before junctions are used: until the kind carries kindUpdateHook, ownJunction
    // accepts no entry and the lookups find nothing.
    tRoadKind k{};
    // Size of the public record that Get and Set exchange, not of the private one.
    k.RecordSize = sizeof(tRoadJunction);
    k.FreeContent = juncFreeContent;
    k.Add = juncAdd;
    k.Get = juncGet;
    k.Set = juncSet;
    k.Delete = juncDelete;
    k.DeleteAll = juncDeleteAll;
    k.InternalId = juncInternalId;
    k.GetInfo = juncInfo;
    k.CtrlRoWObjId = juncCtrlRoW;
    k.GetFlags = juncGetFlags;
    k.SetFlags = juncSetFlags;
    k.GetSpeedType = juncGetSpeedType;
    k.SetSpeedType = juncSetSpeedType;
    k.SubKind = juncSubKind;
    k.Update = kindUpdateHook;
    k.Successors = juncSuccessors;
    k.RefreshNeighbours = juncRefreshNeighbours;
    k.ChildIds = juncChildIds;
    k.XY = juncXY;
    k.XYOnCenter = juncXY;
    k.ObjInfo = juncObjInfo;
    k.Material = juncMaterial;
    roadKindRegisterDefault(ROAD_OT_JUNCTION, &k);
    roadJunctionArmRegisterKind();
    roadJunctionLinkRegisterKind();

    tRoadRefLineServices &svc = RoadRefLine_Services;
    // An entry that is already set is kept, so services installed earlier take precedence over
    // these.
    const auto fill = [](auto &entry, auto fn) {
        if (!entry) entry = fn;
    };
    fill(svc.JunctionCalcZ, svcJunctionCalcZ);
    fill(svc.JunctionBorderZ, svcJunctionBorderZ);
    fill(svc.RefObjNode, svcRefObjNode);
}
