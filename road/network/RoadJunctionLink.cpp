// Road junction links: the stretches of road that lead the lanes across a junction from arm to
// arm, each with its junction reference line and lane topology; adding (with a new or a given
// line), deleting, the update step, the public API, the conversion of a free link into a
// junction link and the kind record. One thread per instance.
#include "road/network/RoadJunctionLink.h"

#include "road/core/Road.h"
#include "road/network/RoadJunction.h"
#include "road/network/RoadJunction_Internal.h"
#include "road/core/RoadKind.h"
#include "road/network/RoadLane.h"
#include "road/network/RoadLaneTopology.h"
#include "road/network/RoadLateralOffset.h"
#include "road/network/RoadLink.h"
#include "road/network/RoadNode1D.h"
#include "road/network/RoadPath.h"
#include "road/geometry/RoadRefLine.h"
#include "road/network/RoadRoute.h"
#include "road/geometry/RoadSegment.h"
#include "road/geometry/RoadSupportPoint2D.h"
#include "road/geometry/RoadSupportPoint2DCurve.h"
#include "road/core/RoadUpdate.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <new>
#include <vector>

using namespace roadJunc;

namespace {

// Declared ahead because ownJL compares a kind's Update pointer with this function, whose body
// needs ownJL in turn.
int kindUpdateHook(tRoadInst *road, tRoadObjEntry *e, int phase);

// Gives the record behind an entry, or null if the entry is null or of another type. The
// registered Update hook is compared too: if another implementation were registered for this type,
// its records could have a different layout, and the cast would read them wrongly.
tRoadJunctionLinkPriv *ownJL(const tRoadObjEntry *e)
{
    return e && e->Type == ROAD_OT_JUNCTIONLINK && roadKindGet(ROAD_OT_JUNCTIONLINK)->Update == kindUpdateHook
               ? static_cast<tRoadJunctionLinkPriv *>(e->Record)
               : nullptr;
}

// The link connected to an arm of the junction, -1 none.
int armLinkId(const tRoadJunctionPriv *j, int armId)
{
    // Slots of the arm array may be null. A result below 0 has two meanings for the callers: the
    // arm is not one of this junction, or it is but stores no link.
    for (int i = 0; i < j->armCapacity; i++)
        if (j->arms[i] && j->arms[i]->objId == armId) return j->arms[i]->linkId;
    return -1;
}

// Reserves room for one more junction link and counts it at once, before a slot is filled. A
// caller that fails afterwards has to take nJuncLinks down again, or the count runs ahead of the
// filled slots.
int growSlots(tRoadJunctionPriv *j)
{
    if (j->nJuncLinks + 1 > j->juncLinkCapacity) {
        // The capacity doubles from 2: the first link makes 2 slots, the third 4, the fifth 8.
        // freeSlot looks for null entries, so the added ones have to come back zeroed.
        const int cap = j->juncLinkCapacity > 0 ? 2 * j->juncLinkCapacity : 2;
        void *a = roadMemRecalloc(j->juncLinks, j->juncLinkCapacity, cap, sizeof(tRoadJunctionLinkPriv *));
        // Neither the count nor the capacity has changed here, so a failed growth needs no undoing
        // by the caller.
        if (!a) return -1;
        j->juncLinks = static_cast<tRoadJunctionLinkPriv **>(a);
        j->juncLinkCapacity = cap;
    }
    j->nJuncLinks++;
    return 0;
}

// Finds the lowest empty slot. Deleting leaves gaps and links are not moved to close them, so the
// index kept in a link's slot field stays valid for its lifetime, and a gap is reused by the next
// link.
int freeSlot(const tRoadJunctionPriv *j)
{
    for (int i = 0; i < j->juncLinkCapacity; i++)
        if (!j->juncLinks[i]) return i;
    return -1;
}

} // namespace

// Null unless the id belongs to a junction link of this kind, so callers can use it as the type
// check as well.
tRoadJunctionLinkPriv *roadJunctionLinkOf(tRoadInst *road, int id)
{
    return ownJL(roadGetObjEntry(road, id));
}

tRoadLaneTopology *roadJunctionLinkLaneTopology(const tRoadObjEntry *e)
{
    const tRoadJunctionLinkPriv *jl = ownJL(e);
    return jl ? jl->laneTopology : nullptr;
}

// Builds a junction link in the order count, memory, object entry, reference line, slot, update
// rules. A negative refLineId asks for a new line, and id is handed on to roadAddObject. Returns
// the object id, or -1 after taking back the steps done so far.
int roadAddJunctionLink(tRoadInst *road, int juncId, const tRoadJunctionLink *rec, int refLineId, int id)
{
    const char *what = "Adding junction link";
    if (!road || !rec || roadCheckObjId(road, what, juncId, ROAD_OT_JUNCTION) != 0 ||
        roadCheckObjId(road, what, rec->startArmId, ROAD_OT_JUNCTIONARM) != 0 ||
        roadCheckObjId(road, what, rec->endArmId, ROAD_OT_JUNCTIONARM) != 0)
        return -1;
    tRoadJunctionPriv *j = roadJunctionOf(road, juncId);
    if (!j) return -1;
    if (growSlots(j) != 0)
        return roadLog(road, ROAD_ERR_MEMORY, ROAD_MSG_ERROR, "Adding junction link - memory allocation failed"), -1;
    auto *jl = static_cast<tRoadJunctionLinkPriv *>(roadMemCalloc(1, sizeof(tRoadJunctionLinkPriv)));
    // The topology is requested only if the record was obtained, so the single test of lt below
    // covers both allocations.
    auto *lt = jl ? static_cast<tRoadLaneTopology *>(roadMemCalloc(1, sizeof(tRoadLaneTopology))) : nullptr;
    // Takes back just the count and the two memory blocks. Once the object entry or a new
    // reference line exists, the failing step has to delete those itself before calling this,
    // because the entry points at jl.
    const auto undo = [&] {
        j->nJuncLinks--;
        free(lt);
        free(jl);
    };
    if (!lt) {
        undo();
        return roadLog(road, ROAD_ERR_MEMORY, ROAD_MSG_ERROR, "Adding junction link - memory allocation failed"), -1;
    }
    const int got = roadAddObject(road, juncId, ROAD_OT_JUNCTIONLINK, jl, id);
    if (got < 0) {
        undo();
        return roadLog(road, ROAD_ERR_MEMORY, ROAD_MSG_ERROR, "Adding junction link - failed to add object"), -1;
    }
    jl->objId = got;
    jl->juncObjId = juncId;
    jl->startArmId = rec->startArmId;
    jl->endArmId = rec->endArmId;
    // The links are looked up among the arms of this junction, while the id checks above test the
    // type alone. An arm of another junction therefore passes those checks and is turned away here
    // with -1.
    jl->startLinkId = armLinkId(j, rec->startArmId);
    jl->endLinkId = armLinkId(j, rec->endArmId);
    if (jl->startLinkId < 0 || jl->endLinkId < 0) {
        roadDeleteObject(road, got);
        undo();
        return roadLog(road, ROAD_ERR_MEMORY, ROAD_MSG_ERROR, "Adding junction link - failed to connect to links"), -1;
    }
    int lineId = -1;
    bool made = false;
    if (refLineId >= 0) {
        const tRoadObjEntry *le = roadGetObjEntry(road, refLineId);
        // A given line is taken over only if it is a reference line whose parent is a junction.
        // Otherwise lineId stays -1, a warning is logged and the next block makes a new line, so a
        // bad line id does not make the call fail.
        if (le && le->Type == ROAD_OT_REFLINE && le->Parent && le->Parent->Type == ROAD_OT_JUNCTION) {
            lineId = refLineId;
            // The line's update rules are taken off while it still names its former start and end
            // references. They are set up again at the end of the function, when the new arms and
            // the owner are in place.
            roadUpdateSetDependenciesDelete(road, lineId);
            tRoadRefLinePriv *line = roadRefLineGet(road, lineId);
            line->startRefId = rec->startArmId;
            line->endRefId = rec->endArmId;
        } else {
            roadLog(road, ROAD_ERR_OBJID, ROAD_MSG_WARNING, "Adding junction link - invalid given reference line %d", refLineId);
        }
    }
    if (lineId < 0) {
        tRoadRefLine r{};
        r.startRefId = rec->startArmId;
        r.endRefId = rec->endArmId;
        lineId = roadAddRefLine(road, juncId, &r, -1, 0);
        // A new line needs a Connect segment between the two arms. If that cannot be added, the
        // line goes first, then the entry, then the memory.
        if (lineId < 0 || roadRefLineAddConnectSeg(road, lineId) != 0) {
            if (lineId >= 0) roadDeleteRefLine(road, roadRefLineGet(road, lineId));
            roadDeleteObject(road, got);
            undo();
            return roadLog(road, -10, ROAD_MSG_ERROR, "Adding junction link - failed to add reference line of xyCurve"), -1;
        }
        // Remembers that the line was created here. If a later step fails, such a line is deleted,
        // whereas a line given by the caller is kept.
        made = true;
    }
    tRoadRefLinePriv *line = roadRefLineGet(road, lineId);
    lt->ownerId = got;
    lt->refLine = line;
    lt->refLineId = lineId;
    // RoadJunctionLinkConvertLink sets the same four values; a change here has to be made there
    // too, so that both ways of making a junction link leave the line in the same state.
    line->startPathS = line->endPathS = 0;
    line->startPathFromEnd = 0, line->endPathFromEnd = 1;
    // The lateral offsets at the arms are stored on the reference line and not in the junction
    // link record. RoadGetJunctionLink and RoadSetJunctionLink read and write them there.
    line->startArmOffset = rec->startArmOffset;
    line->endArmOffset = rec->endArmOffset;
    line->ownerId[1] = got;
    roadObjectSetDependencies(road, juncId, lineId);
    jl->laneTopology = lt;
    // growSlots has already made the capacity at least as large as the count, which includes this
    // link, so a null slot exists as long as count and slots agree.
    const int slot = freeSlot(j);
    if (slot < 0) {
        if (made) roadDeleteRefLine(road, line);
        roadDeleteObject(road, got);
        undo();
        return roadLog(road, ROAD_ERR_MEMORY, ROAD_MSG_ERROR, "Adding junction link - failed to add object"), -1;
    }
    jl->slot = slot;
    j->juncLinks[slot] = jl;
    // The line now follows its junction link: its successor lists say so.
    roadUpdateSetDependenciesAdd(road, lineId);
    roadUpdateRefreshDependenciesRL(road, lineId);
    roadUpdateSet(road, lineId);
    roadUpdateSetDependenciesAdd(road, got);
    roadUpdateSet(road, got);
    return got;
}

// Takes down what hangs on the link first, then its reference line, the object entry and the
// junction's slot. The topology and the record are freed last, because the steps before still read
// them. Null is ignored.
void roadDeleteJunctionLink(tRoadInst *road, tRoadJunctionLinkPriv *jl)
{
    if (!jl) return;
    tRoadJunctionPriv *j = roadJunctionOf(road, jl->juncObjId);
    tRoadLaneTopology *lt = jl->laneTopology;
    if (lt) {
        // The list holds untyped pointers, and the first int behind a pointer is read as the
        // object id. A record put into conPaths or userPaths therefore has to begin with its id.
        for (int i = 0; i < lt->nConPaths; i++)
            if (lt->conPaths && lt->conPaths[i]) RoadDeleteObject(road, *static_cast<int *>(lt->conPaths[i]));
        free(lt->conPaths);
        // Cleared before the sections go, so that nothing called from here on meets the freed
        // list. The loop that follows has no counter: it ends because roadDeleteLaneSection is
        // expected to unlink the section and move lt->last, down to null.
        lt->conPaths = nullptr, lt->nConPaths = 0;
        while (lt->last) roadDeleteLaneSection(road, lt->last);
        free(lt->slots);
        lt->slots = nullptr, lt->first = lt->last = nullptr;
        if (lt->latOff) RoadDeleteLateralOffset(road, lt->latOff->objId);
        lt->latOff = nullptr;
        for (int i = 0; i < lt->nUserPaths; i++)
            if (lt->userPaths && lt->userPaths[i]) RoadDeleteObject(road, *static_cast<int *>(lt->userPaths[i]));
        free(lt->userPaths);
    }
    free(jl->book);
    // The pointer is cleared right after the line is deleted, since the topology itself lives on
    // until the end of the function.
    if (lt && lt->refLine) roadDeleteRefLine(road, lt->refLine);
    if (lt) lt->refLine = nullptr;
    roadDeleteObject(road, jl->objId);
    // The slot is emptied only if it still holds this very link, and the count goes down with it,
    // so the two stay in step. The junction may already be gone, in which case j is null. The
    // array keeps its size.
    if (j && jl->slot >= 0 && jl->slot < j->juncLinkCapacity && j->juncLinks[jl->slot] == jl) {
        j->juncLinks[jl->slot] = nullptr;
        j->nJuncLinks--;
    }
    free(lt);
    free(jl);
}

// Sorts the lane sections, brings the lateral offset nodes to the line's length and marks the
// offset and the link as updated. The code -71 means that the line or the lanes are not there yet;
// kindUpdateHook turns exactly this value into success.
int roadUpdateJunctionLink(tRoadInst *road, tRoadJunctionLinkPriv *jl)
{
    tRoadLaneTopology *lt = jl->laneTopology;
    if (!lt || !lt->refLine || !lt->first)
        return roadLog(road, 0, ROAD_MSG_DEBUG, "Junction link update - no reference line or lane section defined"), -71;
    roadLaneTopologyResort(road, jl->objId);
    // The length is read as it stands, so the reference line has to be updated before its junction
    // link. Otherwise the offset nodes would be fitted to an old length.
    const double L = lt->refLine->length;
    if (lt->latOff && lt->latOff->nodes.nElem > 0) {
        tRoadNodeList *l = &lt->latOff->nodes;
        roadResortNode1DList(road, roadGetObjEntry(road, lt->refLineId), l, L);
        roadUpdateNode1DList(road, l, RNI_Smooth, 0, 0, 0, ROAD_UNSET_VALUE, 0, L, 0, ROAD_UNSET_VALUE, 0);
        // The lateral offset is an object with an entry of its own, so marking the link below does
        // not cover it.
        if (tRoadObjEntry *oe = roadGetObjEntry(road, lt->latOff->objId)) roadUpdateObjectUpdated(road, oe);
    }
    if (tRoadObjEntry *e = roadGetObjEntry(road, jl->objId)) roadUpdateObjectUpdated(road, e);
    return 0;
}

// Tests whether a link end fits an arm and finds the sideways distance between them. It intersects
// the line through the arm along its direction with the line through the node along its right
// normal. Example for endFlag 0: arm at (0,0) and node at (0,2), both heading (1,0). Then nd is
// (0,-1), det 1, p 0 and q 2, so the offset is -2: the arm lies 2 to the right of the node.
// Returns 0 for a fit, -1 otherwise.
int calcJunctionLinkLatOff(const tRoadLinkRec *link, const tRoadJunctionArmPriv *arm, int endFlag, double *offset)
{
    if (!link || !arm) return -1;
    double ad[2] = {arm->dir[0], arm->dir[1]};
    if (endFlag == 1) ad[0] = -ad[0], ad[1] = -ad[1];
    const tRoadLinkNode &n = link->node[endFlag ? 1 : 0];
    if (!n.pos || !n.dir) return -1;
    const double h[2] = {n.dir[0], n.dir[1]};
    const double nd[2] = {h[1], -h[0]};
    // arm.pos + p·ad = node.pos + q·nd
    const double det = ad[0] * (-nd[1]) - ad[1] * (-nd[0]);
    // With nd the right normal of h, det equals the dot product of ad and h. It vanishes when arm
    // and node stand at right angles: the two lines are then parallel, and the division below
    // would fail.
    if (std::fabs(det) <= Eps) return -1;
    const double rx = n.pos[0] - arm->pos[0], ry = n.pos[1] - arm->pos[1];
    const double p = (rx * (-nd[1]) - ry * (-nd[0])) / det;
    const double q = (ad[0] * ry - ad[1] * rx) / det;
    // Written before the fit is judged, so a caller may find a value here even when the result is
    // -1.
    if (offset) *offset = -q; // positive to the left of the node direction
    // The directions may be the same or opposite, within about one degree. Along the arm direction
    // the gap p must stay below 0.015, while the sideways distance is not limited. In the example
    // above the node 2 to the side fits; moved 0.02 forward to (0.02,2) it gives p = 0.02 and is
    // refused.
    return std::fabs(dot2(h, ad)) > 0.9998476961563912 && std::fabs(p) < 0.014999999 ? 0 : -1;
}

// ---- public API ----

int RoadAddJunctionLink(tRoadInst *road, int juncId, const tRoadJunctionLink *rec)
{
    // Passing -1 as the line id means that a new reference line is made.
    return road ? roadAddJunctionLink(road, juncId, rec, -1, -1) : -1;
}

// Arm ids come from the link record, the offsets from its reference line. Without a line there is
// nothing to report and the call fails before rec is touched.
int RoadGetJunctionLink(tRoadInst *road, int id, tRoadJunctionLink *rec)
{
    const int rc = roadCheckObjId(road, "Getting junction link", id, ROAD_OT_JUNCTIONLINK);
    if (rc != 0) return rc;
    const tRoadJunctionLinkPriv *jl = roadJunctionLinkOf(road, id);
    if (!jl || !rec) return -1;
    const tRoadRefLinePriv *line = jl->laneTopology ? jl->laneTopology->refLine : nullptr;
    if (!line) return roadLog(road, -1, ROAD_MSG_ERROR, "Getting junction link - missing reference line"), -1;
    rec->startArmId = jl->startArmId;
    rec->endArmId = jl->endArmId;
    rec->startArmOffset = line->startArmOffset;
    rec->endArmOffset = line->endArmOffset;
    return 0;
}

// Changes the two arm offsets. The arm ids in rec have to repeat the current ones: the link ids,
// the topology and the update rules were set up for these arms, and other ids are refused with
// -23.
int RoadSetJunctionLink(tRoadInst *road, int id, const tRoadJunctionLink *rec)
{
    const char *what = "Setting junction link";
    const int rc = roadCheckObjId(road, what, id, ROAD_OT_JUNCTIONLINK);
    if (rc != 0) return rc;
    const tRoadJunctionLinkPriv *jl = roadJunctionLinkOf(road, id);
    if (!jl || !rec || roadCheckObjId(road, what, jl->juncObjId, ROAD_OT_JUNCTION) != 0 ||
        roadCheckObjId(road, what, rec->startArmId, ROAD_OT_JUNCTIONARM) != 0 ||
        roadCheckObjId(road, what, rec->endArmId, ROAD_OT_JUNCTIONARM) != 0)
        return -1;
    if (rec->startArmId != jl->startArmId || rec->endArmId != jl->endArmId)
        return roadLog(road, -23, ROAD_MSG_ERROR,
                       "Setting junction link - it is not allowed to exchange the connected junction arms");
    tRoadRefLinePriv *line = jl->laneTopology ? jl->laneTopology->refLine : nullptr;
    if (!line) return roadLog(road, -1, ROAD_MSG_ERROR, "Setting junction link - missing reference line"), -1;
    line->startRefId = rec->startArmId;
    line->endRefId = rec->endArmId;
    line->startArmOffset = rec->startArmOffset;
    line->endArmOffset = rec->endArmOffset;
    // The offsets belong to the line, so it is the line that is flagged for the next update.
    roadUpdateSet(road, line->id);
    return 0;
}

void RoadDeleteJunctionLink(tRoadInst *road, int id)
{
    if (roadCheckObjId(road, "Deleting junction link", id, ROAD_OT_JUNCTIONLINK) != 0) return;
    roadDeleteJunctionLink(road, roadJunctionLinkOf(road, id));
}

// Lists the ids in slot order, which need not be the order of creation: if the link in slot 0 is
// deleted and another added, the new one comes first. *ids is null on the error returns before the
// list is handed out.
int RoadGetJunctionLinkObjIds(tRoadInst *road, int juncId, int **ids)
{
    if (ids) *ids = nullptr;
    if (!road || road->JuncSlots.n == 0) return -1;
    if (roadCheckObjId(road, "getting junction link objIds", juncId, ROAD_OT_JUNCTION) != 0) return ROAD_ERR_OBJID;
    const tRoadJunctionPriv *j = roadJunctionOf(road, juncId);
    if (!j) return ROAD_ERR_OBJID;
    tRoadIdList l{};
    for (int i = 0; i < j->juncLinkCapacity; i++)
        if (j->juncLinks[i] && roadIdListAdd(&l, j->juncLinks[i]->objId) != 0) return roadIdListFree(&l), ROAD_ERR_MEMORY;
    return handOutIds(&l, ids);
}

int RoadJunctionLinkGetRefLineObjId(tRoadInst *road, int id)
{
    if (roadCheckObjId(road, "Getting junction link refline", id, ROAD_OT_JUNCTIONLINK) != 0) return -1;
    const tRoadJunctionLinkPriv *jl = roadJunctionLinkOf(road, id);
    return jl && jl->laneTopology ? jl->laneTopology->refLineId : -1;
}

namespace {

// What the conversion changes on a segment before it cannot go back: kept to restore the link.
struct tSegState {
    // Points to the live segment, not to a copy. The undo step writes back through it, so no
    // segment of the chain may be freed while the saved states are in use.
    tRoadSegmentPriv *seg;
    int kind;
    unsigned flags;
    double params[8];
    // This and the two fields below mirror the segment's curve and stay 0 when it has none.
    int curveFlags;
    double smooth;
    int paramMode;
};

// The ids of an entry and of everything below it by the kinds' child lists (the entry first);
// false when memory ran out.
bool collectTree(tRoadInst *road, int id, std::vector<int> &ids)
{
    // An id without an entry counts as success and adds nothing. On a real failure the ids found
    // so far stay in the vector, which the second use in the conversion relies on. push_back may
    // throw, so callers have to catch std::bad_alloc.
    if (!roadGetObjEntry(road, id)) return true;
    ids.push_back(id);
    int *kids = nullptr;
    const int n = RoadGetAllChildObjIds(road, id, &kids);
    bool ok = n >= 0;
    for (int i = 0; ok && i < n; i++) ok = collectTree(road, kids[i], ids);
    free(kids);
    return ok;
}

// Tells the drawing side about the link entry, its line and the line's segments, in this order.
// The conversion calls it once before the entry changes its type and once after, so the removal
// sees the old type and the addition the new one.
void drawHook(tRoadInst *road, tRoadRefLinePriv *line, tRoadObjEntry *e, bool add)
{
    if (!road->DrawContext) return;
    void (*hook)(tRoadInst *, tRoadObjEntry *) = add ? roadDrawAddObject : roadDrawDelObject;
    if (!hook) return;
    hook(road, e);
    hook(road, roadGetObjEntry(road, line->id));
    for (const tRoadSegmentPriv *g = line->firstSeg; g; g = g->next)
        if (tRoadObjEntry *ge = roadGetObjEntry(road, g->id)) hook(road, ge);
}

// Bridges and tunnels do not cross a junction: those on the line go, with one warning.
void deleteBridgesAndTunnels(tRoadInst *road, tRoadRefLinePriv *line)
{
    // The ids are gathered first and deleted afterwards, because a deletion may alter the item
    // lists being walked.
    std::vector<int> doomed;
    for (int i = 0; line->itemLists && i < ROAD_RL_nItemLists; i++)
        for (int k = 0; k < line->itemLists[i].nItems; k++) {
            const int id = line->itemLists[i].Item[k]->ObjId;
            const tRoadObjEntry *e = roadGetObjEntry(road, id);
            if (e && (e->Type == ROAD_OT_BRIDGE || e->Type == ROAD_OT_TUNNEL)) doomed.push_back(id);
        }
    if (doomed.empty()) return;
    roadLog(road, -2, ROAD_MSG_WARNING, "Converting to junction link - all bridges and tunnels are deleted");
    // Looked up again, since an earlier deletion may have removed this entry too, or the same id
    // may have been listed twice.
    for (int id : doomed)
        if (roadGetObjEntry(road, id)) RoadDeleteObject(road, id);
}

} // namespace

// Returns linkId on success, as the object keeps its id, and -1 on refusal. The link record l is
// freed on the way, while its topology and reference line go on in the new record; pointers to l
// held elsewhere become invalid.
int RoadJunctionLinkConvertLink(tRoadInst *road, int linkId, int juncId, int startArmId, int endArmId)
{
    // A free link whose ends lie on two arms becomes a junction link of that junction in place:
    // its object id, lane topology and reference line (with its shape) carry over. Everything
    // that can fail is done first and can be undone, so that a refused conversion leaves the
    // link as it was; only then is the link taken apart.
    const char *what = "Converting to junction link";
    if (roadCheckObjId(road, what, linkId, ROAD_OT_LINK) != 0) return -1;
    tRoadLinkRec *l = roadLinkOf(road, linkId);
    if (!l || !l->lt || !l->lt->refLine) return -1;
    if (l->node[0].juncId >= 0 || l->node[1].juncId >= 0 || l->nVirJunc > 0)
        return roadLog(road, -1, ROAD_MSG_ERROR, "Converting to junction link - link is connected to junction"), -1;
    tRoadRefLinePriv *line = l->lt->refLine;
    if (line->flags & ROAD_RL_HASFILE)
        return roadLog(road, -1, ROAD_MSG_ERROR, "Converting to junction link - link has segments of type 'file'"), -1;
    if (roadCheckObjId(road, what, juncId, ROAD_OT_JUNCTION) != 0 ||
        roadCheckObjId(road, what, startArmId, ROAD_OT_JUNCTIONARM) != 0 ||
        roadCheckObjId(road, what, endArmId, ROAD_OT_JUNCTIONARM) != 0)
        return -1;
    double o0, o1;
    // Besides testing both ends, this yields o0 and o1, which later become the line's arm offsets.
    // They have to be computed now, because they need the nodes of the link record.
    if (calcJunctionLinkLatOff(l, roadJunctionArmOf(road, startArmId), 0, &o0) != 0 ||
        calcJunctionLinkLatOff(l, roadJunctionArmOf(road, endArmId), 1, &o1) != 0)
        return roadLog(road, -1, ROAD_MSG_ERROR, "Converting to junction link - link %h is not suitable for junction arms %h and %d",
                       linkId, startArmId, endArmId),
               -1;
    tRoadJunctionPriv *j = roadJunctionOf(road, juncId);
    tRoadObjEntry *je = roadGetObjEntry(road, juncId), *le = roadGetObjEntry(road, linkId);
    tRoadObjEntry *re = roadGetObjEntry(road, line->id);
    if (!j || !je || !le || !re) return -1;
    // The links at the two arms are looked up before anything changes.
    const int startLinkId = armLinkId(j, startArmId), endLinkId = armLinkId(j, endArmId);
    // Also refuses arms that belong to another junction, as the id checks above look at the type
    // alone.
    if (startLinkId < 0 || endLinkId < 0)
        return roadLog(road, ROAD_ERR_MEMORY, ROAD_MSG_ERROR, "Converting to junction link - failed to connect to links"), -1;

    // ---- the steps that can fail: a failure undoes what the steps before it did ----
    const auto memoryFailed = [&] {
        return roadLog(road, ROAD_ERR_MEMORY, ROAD_MSG_ERROR, "Converting to junction link - memory allocation failed"), -1;
    };
    // From here the junction counts one link more, so the exits below lower nJuncLinks again,
    // either directly or through undo.
    if (growSlots(j) != 0) return memoryFailed();
    auto *jl = static_cast<tRoadJunctionLinkPriv *>(roadMemCalloc(1, sizeof(tRoadJunctionLinkPriv)));
    if (!jl) {
        j->nJuncLinks--;
        return memoryFailed();
    }
    // The slot is only chosen here and filled after the last step that can fail, so undo has
    // nothing to do for it.
    const int slot = freeSlot(j);
    if (slot < 0) {
        free(jl);
        j->nJuncLinks--;
        return roadLog(road, ROAD_ERR_MEMORY, ROAD_MSG_ERROR, "Converting to junction link - failed to add object"), -1;
    }
    std::vector<tSegState> saved;
    std::vector<int> before;
    // They record which entries have reached the junction's child list, so that undo removes just
    // those.
    bool listedLink = false, listedLine = false;
    const unsigned lineFlags = line->flags;
    // Can run after any of the steps below: with nothing saved the loop is empty, and the two
    // flags guard the list removals. The line and the link are flagged for update because their
    // segments may have been converted in between.
    const auto undo = [&] {
        for (const tSegState &g : saved) {
            g.seg->kind = g.kind;
            g.seg->flags = g.flags;
            std::copy(g.params, g.params + 8, g.seg->params);
            if (g.seg->curve) g.seg->curve->flags = g.curveFlags, g.seg->curve->smooth = g.smooth, g.seg->curve->paramMode = g.paramMode;
        }
        line->flags = lineFlags;
        if (listedLine) roadObjectRemoveFromObjList(road, re, &je->Children);
        if (listedLink) roadObjectRemoveFromObjList(road, le, &je->Children);
        free(jl);
        j->nJuncLinks--;
        roadUpdateSet(road, line->id);
        roadUpdateSet(road, linkId);
    };
    bool collected = false;
    try {
        // Reserving here keeps the push_back calls further down from allocating. They stand
        // outside this try block, so an exception there would leave the function without the undo.
        saved.reserve(size_t(line->segCount));
        // The ids are taken while the link is still whole. After the re-typing its child list
        // follows another kind, and parts that exist now could no longer be found to remove their
        // update rules.
        collected = collectTree(road, linkId, before);
    } catch (const std::bad_alloc &) {
        collected = false;
    }
    if (!collected) {
        undo();
        return memoryFailed();
    }
    for (tRoadSegmentPriv *g = line->firstSeg; g; g = g->next) {
        tSegState st{g, g->kind, g->flags, {}, 0, 0, 0};
        std::copy(g->params, g->params + 8, st.params);
        if (g->curve) st.curveFlags = g->curve->flags, st.smooth = g->curve->smooth, st.paramMode = g->curve->paramMode;
        saved.push_back(st);
    }
    // Adding to a child list can fail, so both entries are put under the junction before the link
    // is touched. Until the re-parenting below, the line stands in its old parent's list as well.
    listedLink = roadObjectAddToObjList(road, le, &je->Children) == 0;
    listedLine = listedLink && roadObjectAddToObjList(road, re, &je->Children) == 0;
    if (!listedLine) {
        undo();
        return memoryFailed();
    }
    // The chain becomes point lists through the points it has (the shape stays), then the
    // Connect segment that joins it to the end node the end arm places.
    for (const tSegState &g : saved) roadSegmentConvertSegment2PointList(road, g.seg);
    // The last step that can fail. The segments are point lists by now, and undo puts back their
    // saved kind, flags and parameters.
    if (roadRefLineAddConnectSeg(road, line->id) != 0) {
        undo();
        return roadLog(road, -1, ROAD_MSG_ERROR, "Converting to junction link - failed to convert reference line"), -1;
    }

    // ---- from here on nothing fails: the link is taken apart and re-typed ----
    drawHook(road, line, le, false);
    for (int id : before) roadUpdateRemoveUpdateDependencies(road, id);
    // The chain is walked afresh because it now holds the Connect segment, which was added after
    // the ids in before were collected.
    for (const tRoadSegmentPriv *g = line->firstSeg; g; g = g->next) roadUpdateRemoveUpdateDependencies(road, g->id);
    // Fetched while l still exists, since l is freed a few lines below.
    tRoadLaneTopology *lt = l->lt;
    // A route that starts on the link cannot stay: it names the link record, which goes.
    roadRouteDeleteInvalidRoutes(road, l);
    // Must leave the lane topology and the reference line alone, as both are used from here on by
    // the junction link.
    roadLinkFreeOwnParts(road, l);
    roadSlotsRemove(road->LinkSlots, l);
    free(l);
    // The topology would otherwise keep pointing at the freed link record.
    lt->link = nullptr;
    if (re->Parent) roadObjectRemoveFromObjList(road, re, &re->Parent->Children);
    re->Parent = je;
    // Type and Record have to change together: ownJL casts Record on the strength of Type, so a
    // lookup between the two lines would read the wrong structure.
    le->Type = ROAD_OT_JUNCTIONLINK;
    le->Record = jl;
    le->Parent = je;

    // The same fields that roadAddJunctionLink fills. A new field in the record needs a value in
    // both places.
    jl->slot = slot;
    jl->objId = linkId;
    jl->juncObjId = juncId;
    jl->laneTopology = lt;
    jl->startArmId = startArmId, jl->endArmId = endArmId;
    jl->startLinkId = startLinkId, jl->endLinkId = endLinkId;
    j->juncLinks[slot] = jl;

    // The line's slot is the number of other reference lines under the junction: with two already
    // there it gets 2. The line itself is skipped because it joined the child list earlier, and
    // the list may contain null entries.
    int lineSlot = 0;
    for (int i = 0; i < je->Children.Cap; i++)
        if (je->Children.Entry[i] && je->Children.Entry[i] != re && je->Children.Entry[i]->Type == ROAD_OT_REFLINE)
            lineSlot++;
    line->kind = ROAD_RL_JUNCTION;
    line->slot = lineSlot;
    // For a free link the first owner is the link; for a junction line the first is the junction
    // and the second the junction link.
    line->ownerId[0] = juncId, line->ownerId[1] = linkId;
    line->startRefId = startArmId, line->endRefId = endArmId;
    line->startArmOffset = o0, line->endArmOffset = o1;
    line->startPathS = line->endPathS = 0;
    line->startPathFromEnd = 0, line->endPathFromEnd = 1;
    double c[3];
    roadRefLineJunctionCentre(road, line, c);
    line->junctionCentre[0] = c[0], line->junctionCentre[1] = c[1];

    // What hangs on the lane topology now lies on the junction.
    const auto onJunction = [&](int pathId) {
        // Lanes may have no path yet; an id that leads to no path is passed over.
        if (tRoadPathPriv *p = roadPathPrivOf(road, pathId)) p->pub.rootObjId = juncId;
    };
    for (tRoadLaneSectionPriv *ls = lt->first; ls; ls = ls->next) {
        ls->ownerType = ROAD_OT_JUNCTIONLINK;
        for (int side = 0; side < 2; side++)
            for (int i = 0; i < ls->nLanes[side]; i++)
                if (ls->lanes[side][i]) onJunction(ls->lanes[side][i]->lanePathId);
    }
    for (int i = 0; i < lt->nConPaths; i++)
        if (lt->conPaths && lt->conPaths[i]) onJunction(*static_cast<const int *>(lt->conPaths[i]));
    for (int i = 0; i < lt->nUserPaths; i++)
        if (lt->userPaths && lt->userPaths[i]) onJunction(*static_cast<const int *>(lt->userPaths[i]));
    deleteBridgesAndTunnels(road, line);
    // Points with absolute coordinates now hang on the junction, relative to its centre.
    for (tRoadSegmentPriv *g = line->firstSeg; g; g = g->next) {
        if (g->kind != RST_PointList || std::fabs(g->params[2]) <= Eps || !g->curve) continue;
        for (int i = 0; i < roadSP2DCount(g->curve); i++) {
            tRoadSupportPoint2DPriv *p = roadSP2DPoint(g->curve, i);
            // A point that already depends on an object has coordinates relative to that object,
            // and shifting it would move it.
            if (p->dependsOn >= 0) continue;
            // With the centre at (100,50), a point at (103,49) becomes (3,-1). The subtraction and
            // the new dependency belong together: one without the other would displace the point.
            p->x -= c[0], p->y -= c[1];
            roadSupportPoint2DSetDependsOnObject(road, p, juncId);
        }
    }

    roadObjectSetDependencies(road, juncId, line->id);
    for (int ref : {startArmId, endArmId}) roadObjectSetDependencies(road, ref, line->id);
    std::vector<int> after;
    try {
        // Two calls are needed, because jlChildIds does not list the reference line among the
        // children of a junction link.
        collectTree(road, line->id, after);
        collectTree(road, linkId, after);
    } catch (const std::bad_alloc &) {
        // Without memory for the list the entries found so far get their rules.
    }
    // Done after the re-typing, so that the rules are those of the new kind and the new parents.
    for (int id : after) roadUpdateSetDependenciesAdd(road, id);
    drawHook(road, line, le, true);
    roadUpdateRefreshDependenciesJunc(road, juncId);
    roadUpdateSet(road, line->id);
    roadUpdateSet(road, linkId);
    return linkId;
}

// ---- kind ----

namespace {

// The generic add arguments carry the reference line to take over in RelatedId.
int jlAdd(tRoadInst *road, const tRoadAddArgs *a)
{
    return roadAddJunctionLink(road, a->ParentId, static_cast<const tRoadJunctionLink *>(a->Record), a->RelatedId, a->Id);
}
int jlGet(tRoadInst *road, int id, void *record, void *)
{
    return RoadGetJunctionLink(road, id, static_cast<tRoadJunctionLink *>(record));
}
int jlSet(tRoadInst *road, int id, void *record, int)
{
    return RoadSetJunctionLink(road, id, static_cast<const tRoadJunctionLink *>(record));
}
// Reports 0 even for an invalid id, as the deletion itself returns nothing and just leaves such an
// id alone.
int jlDelete(tRoadInst *road, int id)
{
    RoadDeleteJunctionLink(road, id);
    return 0;
}
// The internal id is the slot in the junction. It is unique only among the present links of one
// junction and may be given out again after a deletion.
int jlInternalId(tRoadInst *, const tRoadObjEntry *e)
{
    const tRoadJunctionLinkPriv *jl = ownJL(e);
    return jl ? jl->slot : -1;
}
int kindUpdateHook(tRoadInst *road, tRoadObjEntry *e, int)
{
    tRoadJunctionLinkPriv *jl = ownJL(e);
    if (!jl) return -1;
    // A junction link waits for its lanes: no failure until it has them.
    const int rc = roadUpdateJunctionLink(road, jl);
    return rc == -71 ? 0 : rc;
}
tRoadObjEntry *jlRefLine(tRoadInst *road, const tRoadObjEntry *e)
{
    const tRoadJunctionLinkPriv *jl = ownJL(e);
    return jl && jl->laneTopology ? roadGetObjEntry(road, jl->laneTopology->refLineId) : nullptr;
}
int jlLonRange(tRoadInst *, const tRoadObjEntry *e, tRoadLonRange *r)
{
    const tRoadJunctionLinkPriv *jl = ownJL(e);
    const tRoadRefLinePriv *line = jl && jl->laneTopology ? jl->laneTopology->refLine : nullptr;
    if (!line) return -1;
    *r = tRoadLonRange{0, line->length, 1, line->length, 0, 0, line->length, line->length, 0};
    return 0;
}
// The topology function takes the width before the lateral position, the reverse of the order
// here. Its failure codes are all reported as -1.
int jlLatRef(tRoadInst *road, const tRoadObjEntry *e, double s, int latRef, double *t, double *width)
{
    return roadLaneTopologyGetLatRefWT(road, e->Id, s, latRef, width, nullptr, t, nullptr) == 0 ? 0 : -1;
}
// After a junction link (phase 10): its lane sections (11).
int jlSuccessors(tRoadInst *, tRoadObjEntry *e)
{
    const tRoadJunctionLinkPriv *jl = ownJL(e);
    // The list is requested even when there are no lanes yet; it then stays empty and the call
    // still succeeds.
    tRoadUpdList *l = roadUpdateSuccList(e, 10);
    if (!l) return ROAD_ERR_MEMORY;
    for (const tRoadLaneSectionPriv *ls = jl && jl->laneTopology ? jl->laneTopology->first : nullptr; ls; ls = ls->next)
        roadUpdListInsert(l, ls->objId, 11);
    return 0;
}
// Children are the lane sections from first to last, then the lateral offset if there is one.
int jlChildIds(tRoadInst *, tRoadObjEntry *e, tRoadIdList *ids)
{
    const tRoadJunctionLinkPriv *jl = ownJL(e);
    const tRoadLaneTopology *lt = jl ? jl->laneTopology : nullptr;
    for (const tRoadLaneSectionPriv *ls = lt ? lt->first : nullptr; ls; ls = ls->next)
        if (roadIdListAdd(ids, ls->objId) != 0) return ROAD_ERR_MEMORY;
    if (lt && lt->latOff && roadIdListAdd(ids, lt->latOff->objId) != 0) return ROAD_ERR_MEMORY;
    return 0;
}
// f is a fraction of the line's length: 0.25 on a line of length 80 gives the point at s = 20.
int jlXY(tRoadInst *road, tRoadObjEntry *e, double f, double xy[2])
{
    const tRoadObjEntry *le = jlRefLine(road, e);
    const auto *line = le ? static_cast<const tRoadRefLinePriv *>(le->Record) : nullptr;
    return line && roadRefLineS2XY(line, f * line->length, xy, nullptr) == 0 ? 0 : -1;
}

} // namespace

// Has to run before junction links are looked up, because ownJL recognises its records by the
// Update hook registered here. XY and XYOnCenter share one function, as both give a point on the
// reference line.
void roadJunctionLinkRegisterKind(void)
{
    tRoadKind k{};
    k.RecordSize = sizeof(tRoadJunctionLink);
    k.Add = jlAdd;
    k.Get = jlGet;
    k.Set = jlSet;
    k.Delete = jlDelete;
    k.InternalId = jlInternalId;
    k.Update = kindUpdateHook;
    k.RefLine = jlRefLine;
    k.LonRange = jlLonRange;
    k.LatRefOffset = jlLatRef;
    k.Successors = jlSuccessors;
    k.ChildIds = jlChildIds;
    k.XY = jlXY;
    k.XYOnCenter = jlXY;
    roadKindRegisterDefault(ROAD_OT_JUNCTIONLINK, &k);
}
