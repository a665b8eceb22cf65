// Road connections of links to junctions: fastening a link node to a junction arm and
// releasing it, on both sides at once and by the junction's kind (a Direct junction checks the
// link end against its line, a Virtual junction places its main-link arms by s), moving a
// fastening to another link, the Direct junctions' node offsets, and the links and junction
// links reachable at a link end. One thread per instance.
#include "road/network/RoadConnect.h"

#include "road/core/Road.h"
#include "road/network/RoadJunction.h"
#include "road/network/RoadJunctionLink.h"
#include "road/network/RoadJunction_Internal.h"
#include "road/network/RoadLane.h"
#include "road/network/RoadLaneTopology.h"
#include "road/network/RoadLateralOffset.h"
#include "road/network/RoadLink.h"
#include "road/geometry/RoadRefLine.h"

#include <cmath>
#include <cstdlib>
#include <initializer_list>

using namespace roadJunc;

namespace {

// The two checks every fastening makes: 0 to go on, 1 when it already stands, else the code.
int checkFree(tRoadInst *road, const tRoadJunctionArmPriv *a, const tRoadLinkRec *l, int node)
{
    // Both sides are tested because the fastening is stored twice, in the arm (linkId, linkNode)
    // and in the link's node (juncId, armId). Both must be free; a match with the pair asked for
    // on either side gives 1.
    if (a->linkId >= 0) {
        if (a->linkId == l->objId && a->linkNode == node) return 1;
        return roadLog(road, -90, ROAD_MSG_ERROR,
                       "Connecting link %h to junction arm %h - failed: junction arm is already connected to node %d of link %d",
                       l->objId, a->objId, a->linkNode, a->linkId);
    }
    const tRoadLinkNode &n = l->node[node];
    if (n.armId >= 0) {
        if (n.armId == a->objId) return 1;
        return roadLog(road, -90, ROAD_MSG_ERROR,
                       "Connecting link %h to junction arm %h - failed: node %d is already connected to junction arm %d of junction %d",
                       l->objId, a->objId, node, n.armId, n.juncId);
    }
    return 0;
}

// Writes the two halves of a fastening together. The release code compares them again: freeNodes
// finds the link's node by exactly the juncId and armId set here. The junction's dependencies are
// refreshed once the new ids stand, then the junction and the link's reference line are marked for
// update.
void fasten(tRoadInst *road, tRoadJunctionPriv *j, tRoadJunctionArmPriv *a, tRoadLinkRec *l, int node)
{
    l->node[node].juncId = j->objId;
    l->node[node].armId = a->objId;
    a->linkId = l->objId;
    a->linkNode = node;
    roadUpdateRefreshDependenciesJunc(road, j->objId);
    roadUpdateSet(road, j->objId);
    roadUpdateSet(road, roadLinkGetRefLineId(l));
}

int connectSimple(tRoadInst *road, tRoadJunctionPriv *j, tRoadJunctionArmPriv *a, tRoadLinkRec *l, int node)
{
    const int rc = checkFree(road, a, l, node);
    // The internal result 1 (already fastened this way) becomes 0, so repeating a connection
    // succeeds without touching the records or marking an update.
    if (rc != 0) return rc == 1 ? 0 : rc;
    fasten(road, j, a, l, node);
    return 0;
}

int connectDirectJArm(tRoadInst *road, tRoadJunctionPriv *j, tRoadJunctionArmPriv *a, tRoadLinkRec *l, int node)
{
    const int rc = checkFree(road, a, l, node);
    if (rc != 0) return rc == 1 ? 0 : rc;
    const tRoadRefLinePriv *line = roadRefLineGet(road, roadLinkGetRefLineId(l));
    double cross[2], dir[2], dl[2];
    // The geometric check runs before anything is written, so a link end that does not fit leaves
    // the arm, the node and its offset as they were.
    if (!line || !roadGetObjEntry(road, l->objId) ||
        roadDirectJunctionCheckConnection(road, j, line, node, cross, dir, dl) != 0) {
        const double *p = node == 0 ? line->start : line->end;
        return roadLog(road, -90, ROAD_MSG_ERROR,
                       "Connecting link %h at node %d to junction arm %h failed - link point (%v) not on straight orthogonal to junction arm angle",
                       l->objId, node, a->objId, p);
    }
    // dl is filled by the check above; its second value becomes the node's tOff.a.
    // roadGetLinkNodeTOff stores the same value when the offset is computed again later.
    // roadLinkNodeUpdateTOff follows once the node is fastened.
    l->node[node].tOff.a = dl[1];
    fasten(road, j, a, l, node);
    roadLinkNodeUpdateTOff(road, l);
    return 0;
}

// Fastens an arm somewhere along the main link instead of at one of its nodes. The position is the
// arm's lengthOnLink, and the pair of arms is kept in the link's record for this junction, ordered
// so that sStart lies before sEnd whichever arm is connected first.
int connectVirtualMain(tRoadInst *road, tRoadJunctionPriv *j, tRoadJunctionArmPriv *a, tRoadLinkRec *l)
{
    tRoadLinkVirJunc *r = roadLinkGetVirJunc(road, l->objId, j->objId);
    if (!r)
        return roadLog(road, -90, ROAD_MSG_ERROR,
                       "Connecting link %h to junction arm %h of virtual junction %d - failed to add virtual junction to link",
                       l->objId, a->objId, j->objId);
    const double s = a->lengthOnLink, L = roadLinkGetLength(l);
    // A line not computed yet has no length to hold s against; the junction's update checks
    // the range then.
    if (L > Eps && s - L > Eps)
        return roadLog(road, -90, ROAD_MSG_ERROR,
                       "Connecting link %h to junction arm %h of virtual junction %d - failed: s=%f behind link %f",
                       l->objId, a->objId, j->objId, s, L);
    // An arm already in the record is reported as information and counts as success. This test
    // must come before the full-record test below, or connecting one of two existing arms again
    // would be refused with -90.
    if (r->startArm == a->objId || r->endArm == a->objId)
        return roadLog(road, 0, ROAD_MSG_INFO,
                       "Connecting link %h to junction arm %h of virtual junction %d - nothing to do because this junction arm is already connected",
                       l->objId, a->objId, j->objId);
    const bool hasStart = r->startArm >= 0, hasEnd = r->endArm >= 0;
    if (hasStart && hasEnd)
        return roadLog(road, -90, ROAD_MSG_ERROR,
                       "Connecting link %h to junction arm %h of virtual junction %d - failed: main link is already connected",
                       l->objId, a->objId, j->objId);
    // Two arms of one record may not share a position. With one at 40 m, a second within Eps of 40
    // m gives 0 with a message, and neither the record nor the arm is changed. The ordering below
    // can therefore rely on a real difference in s.
    if ((hasStart && std::fabs(r->sStart - s) <= Eps) || (hasEnd && std::fabs(r->sEnd - s) <= Eps))
        return roadLog(road, 0, ROAD_MSG_INFO,
                       "Connecting link %h to junction arm %h of virtual junction %d - a junction arm with s=%f already exists for this virtual junction",
                       l->objId, a->objId, j->objId, s);
    // The first arm takes the start slot wherever it lies; the second one may push it to the end
    // slot.
    if (!hasStart && !hasEnd) {
        r->startArm = a->objId, r->sStart = s;
    } else if (hasStart) {
        // With the start at 40, a new arm at 60 becomes the end. A new arm at 25 gives 25 - 40 =
        // -15, so the old start moves to the end slot with its 40 and the new arm becomes the
        // start at 25.
        if (s - r->sStart > Eps) {
            r->endArm = a->objId, r->sEnd = s;
        } else {
            r->endArm = r->startArm, r->sEnd = r->sStart;
            r->startArm = a->objId, r->sStart = s;
        }
    } else {
        // Only the end slot is filled, as after disconnectVirtualJArm released the start arm. With
        // the end at 80, a new arm at 50 becomes the start; a new arm at 120 makes the old end the
        // start at 80 and takes the end slot itself.
        if (r->sEnd - s > Eps) {
            r->startArm = a->objId, r->sStart = s;
        } else {
            r->startArm = r->endArm, r->sStart = r->sEnd;
            r->endArm = a->objId, r->sEnd = s;
        }
    }
    // The junction's own arm pointers are taken from the record after the ordering, since the arm
    // just added may have swapped the slots. The start slot is filled in every branch above, while
    // the end may still be empty.
    j->mainArm1 = roadJunctionArmOf(road, r->startArm);
    if (r->endArm >= 0) j->mainArm2 = roadJunctionArmOf(road, r->endArm);
    j->virJunc = r;
    a->linkId = l->objId;
    // Node -1 marks an arm on the main link rather than at a link end. The link's node entries
    // stay untouched, so such an arm is released through the record's startArm and endArm.
    a->linkNode = -1;
    roadUpdateRefreshDependenciesJunc(road, j->objId);
    roadUpdateSet(road, j->objId);
    return 0;
}

} // namespace

// Chooses the way of fastening by the junction's type. A missing arm, junction or link gives
// ROAD_ERR_OBJID; a node that does not suit a Simple, Extended or Direct junction, or an unknown
// type, gives -1 without a message. In a Virtual junction node -1 means the main link, and a real
// node is fastened as in a Simple one.
int roadJunctionArmConnectLink(tRoadInst *road, int armId, int linkId, int node)
{
    tRoadJunctionArmPriv *a = roadJunctionArmOf(road, armId);
    tRoadJunctionPriv *j = roadJunctionOfArm(road, a);
    tRoadLinkRec *l = roadLinkOf(road, linkId);
    if (!a || !j || !l) return ROAD_ERR_OBJID;
    switch (j->type) {
    case RJT_Simple:
    case RJT_Extended: return node == 0 || node == 1 ? connectSimple(road, j, a, l, node) : -1;
    case RJT_Virtual:
        if (node == -1) return connectVirtualMain(road, j, a, l);
        return connectSimple(road, j, a, l, node);
    case RJT_Direct: return node == 0 || node == 1 ? connectDirectJArm(road, j, a, l, node) : -1;
    default: return -1;
    }
}

int RoadJunctionArmConnectLink(tRoadInst *road, int armId, int linkId, int node)
{
    if (roadCheckObjId(road, "Connecting link to junction arm - junction arm object id", armId, ROAD_OT_JUNCTIONARM) != 0 ||
        roadCheckObjId(road, "Connecting link to junction arm - link object id", linkId, ROAD_OT_LINK) != 0)
        return ROAD_ERR_OBJID;
    const tRoadJunctionPriv *j = roadJunctionOfArm(road, roadJunctionArmOf(road, armId));
    if (!j) return ROAD_ERR_OBJID;
    // Node -1 is accepted for Virtual junctions alone, because there it stands for a place along
    // the main link.
    if (!(node == 0 || node == 1 || (node == -1 && j->type == RJT_Virtual)))
        return roadLog(road, -90, ROAD_MSG_ERROR, "Connecting link to junction arm - invalid link node id '%d'", node);
    return roadJunctionArmConnectLink(road, armId, linkId, node);
}

// ---- disconnecting ----

namespace {

// Steps 1 to 3 of every kind: 0 to go on with the link's side (in *l, NULL when gone).
int releaseArm(tRoadInst *road, tRoadJunctionArmPriv *a, int mode, tRoadLinkRec **l)
{
    // An arm without a link ends here with *l not set, so callers must test the result before they
    // use it.
    if (a->linkId < 0) return roadLog(road, ROAD_ERR_OBJID, ROAD_MSG_ERROR, "Disconnect failed");
    *l = roadLinkOf(road, a->linkId);
    // This needs the link id and so comes before the arm is cleared. It is left out in mode 1,
    // where the connection is about to move to another link.
    if (mode == 0 && (road->Mode & ROAD_MODE_EDIT) && *l) roadRefLineConvertSegCon2SegPointList(road, a->linkId);
    roadFreeBPM(&a->bpm);
    a->linkId = -1;
    a->linkNode = -1;
    return 0;
}

// Common end of each disconnection. While the road is in deleting mode the dependency refresh is
// skipped, but the update marks are still set. l may be NULL when the link no longer exists; then
// only the junction is handled.
int finish(tRoadInst *road, tRoadJunctionPriv *j, tRoadLinkRec *l)
{
    if (!(road->Mode & ROAD_MODE_DELETING)) {
        roadUpdateRefreshDependenciesJunc(road, j->objId);
        if (l) roadUpdateRefreshDependenciesLink(road, l->objId);
    }
    if (l) roadUpdateSet(road, roadLinkGetRefLineId(l));
    roadUpdateSet(road, j->objId);
    return 0;
}

// Frees the link's nodes at this junction and arm; whether one was.
bool freeNodes(tRoadLinkRec *l, const tRoadJunctionPriv *j, int armId, int *freed)
{
    bool any = false;
    // The arm is compared as well as the junction, because both ends of a link can sit at
    // different arms of one junction and only the end at this arm may be freed. With l NULL the
    // loop does not run and the result is false. The lateral offset is cleared too, as it belonged
    // to this connection.
    for (int k = 0; l && k < 2; k++)
        if (l->node[k].juncId == j->objId && l->node[k].armId == armId) {
            l->node[k].juncId = l->node[k].armId = -1;
            l->node[k].tOff = {0, 0, 0, 0};
            l->node[k].tOffLength = 0;
            if (freed) *freed = k;
            any = true;
        }
    return any;
}

} // namespace

int disconnectSimpleJArm(tRoadInst *road, tRoadJunctionPriv *j, tRoadJunctionArmPriv *a, int mode)
{
    // Both ids are copied first, since releaseArm clears the arm's linkId and the warning below
    // still needs it.
    const int linkId = a->linkId, armId = a->objId;
    tRoadLinkRec *l;
    if (releaseArm(road, a, mode, &l) != 0) return ROAD_ERR_OBJID;
    int freed = -1;
    // A link that does not know of the connection gives a warning only: the arm's side is already
    // released, and the updates in finish still have to run.
    if (!freeNodes(l, j, armId, &freed))
        roadLog(road, ROAD_ERR_WARNING, ROAD_MSG_WARNING, "Disconnect junction arm %h failed - link %h seems not to be connected",
                armId, linkId);
    return finish(road, j, l);
}

// A Direct junction needs no step of its own, since freeNodes already resets the node offset that
// connectDirectJArm stored.
int disconnectDirectJArm(tRoadInst *road, tRoadJunctionPriv *j, tRoadJunctionArmPriv *a, int mode)
{
    const int rc = disconnectSimpleJArm(road, j, a, mode);
    return rc;
}

int disconnectVirtualJArm(tRoadInst *road, tRoadJunctionPriv *j, tRoadJunctionArmPriv *a, int mode)
{
    const int armId = a->objId;
    tRoadLinkRec *l;
    if (releaseArm(road, a, mode, &l) != 0) return ROAD_ERR_OBJID;
    tRoadLinkVirJunc *r = j->virJunc;
    // An arm in one of the record's slots lies on the main link, so its slot is emptied. Any other
    // arm was fastened to a link node, which is freed instead. The remaining slot keeps its place
    // and its s; connectVirtualMain orders the pair again when a new arm comes.
    if (r && r->startArm == armId) {
        r->startArm = -1;
    } else if (r && r->endArm == armId) {
        r->endArm = -1;
    } else {
        freeNodes(l, j, armId, nullptr);
    }
    // Once both slots are empty the main link has no more part in the junction and the record is
    // taken off it. Setting linkObjId to -1 keeps a later call from detaching it a second time,
    // which is why the id is copied to mainLink first.
    if (r && r->startArm < 0 && r->endArm < 0 && r->linkObjId >= 0) {
        const int mainLink = r->linkObjId;
        roadLinkDeleteVirJunc(road, mainLink, r, 1);
        r->linkObjId = -1;
        if (mode == 0) {
            // The record stays with the junction (it is made with it), emptied.
            r->sStart = r->sEnd = 0;
            r->startLS = r->endLS = nullptr;
        }
        // If the arm's own link is gone, the main link takes its place in finish, so that its
        // dependencies and line are updated.
        if (tRoadLinkRec *ml = roadLinkOf(road, mainLink); ml && !l) l = ml;
    }
    return finish(road, j, l);
}

// Disconnects an arm in its own right (mode 0). Junction lines resting on the freed link end are
// deleted first, while the arm still holds the linkId and linkNode needed to recognise them. Arms
// on a main link have linkNode -1 and skip that step.
int roadJunctionArmDisconnectLink(tRoadInst *road, int armId)
{
    tRoadJunctionArmPriv *a = roadJunctionArmOf(road, armId);
    tRoadJunctionPriv *j = roadJunctionOfArm(road, a);
    if (!a || !j) return ROAD_ERR_OBJID;
    // Junction lines that start or end at an aligned reference point of the freed node go first.
    if (a->linkId >= 0 && a->linkNode >= 0) {
        tRoadRefLinePriv *lines[64];
        // The list is fetched anew after each deletion, because the pointers in it may no longer
        // be valid. The loop ends with the first pass that deletes nothing.
        for (bool again = true; again;) {
            again = false;
            const int n = junctionLines(road, j, lines, 64);
            for (int i = 0; i < n && i < 64 && !again; i++)
                for (int ref : {lines[i]->startRefId, lines[i]->endRefId}) {
                    const tRoadObjEntry *e = ref >= 0 ? roadGetObjEntry(road, ref) : nullptr;
                    // Only reference points that belong to the link being released count; a line
                    // between other links stays.
                    if (!e || e->Type != ROAD_OT_ARP || roadObjIdGetRootObjId(road, ref, 0) != a->linkId) continue;
                    const auto *p = static_cast<const tRoadARP *>(e->Record);
                    // The point must also sit at the freed end: for node 0 the line start flag,
                    // for node 1 the line end flag. Points at the link's other end keep their
                    // lines.
                    const int bit = a->linkNode == 0 ? ROAD_ARP_AT_LINE_START : ROAD_ARP_AT_LINE_END;
                    if (!(p->flags & bit)) continue;
                    roadDeleteRefLine(road, lines[i]);
                    again = true;
                    break;
                }
        }
    }
    switch (j->type) {
    case RJT_Simple:
    case RJT_Extended: return disconnectSimpleJArm(road, j, a, 0);
    case RJT_Virtual: return disconnectVirtualJArm(road, j, a, 0);
    case RJT_Direct: return disconnectDirectJArm(road, j, a, 0);
    default: return -1;
    }
}

int RoadJunctionArmDisconnectLink(tRoadInst *road, int armId)
{
    if (roadCheckObjId(road, "Disconnecting link from junction arm", armId, ROAD_OT_JUNCTIONARM) != 0) return ROAD_ERR_OBJID;
    if (roadJunctionArmDisconnectLink(road, armId) != 0) return -1;
    // When ROAD_MODE_EDIT is what remains of the mode under this mask, the arm is deleted along
    // with its connection, so the caller must not use armId afterwards. The internal function
    // leaves the arm in place.
    if ((road->Mode & 0xa0005) == ROAD_MODE_EDIT) RoadDeleteJunctionArm(road, armId);
    return 0;
}

// ---- moving a fastening ----

int exchangeJArmConnection(tRoadInst *road, int armId, int newLinkId)
{
    tRoadJunctionArmPriv *a = roadJunctionArmOf(road, armId);
    tRoadJunctionPriv *j = roadJunctionOfArm(road, a);
    tRoadLinkRec *l = roadLinkOf(road, newLinkId);
    if (!a || !j || !l) return ROAD_ERR_OBJID;
    // The release must come first, since checkFree refuses an arm that still holds another link.
    // Mode 1 tells the release that the connection moves on.
    const int rc = j->type == RJT_Virtual ? disconnectVirtualJArm(road, j, a, 1)
                   : j->type == RJT_Direct ? disconnectDirectJArm(road, j, a, 1)
                                           : disconnectSimpleJArm(road, j, a, 1);
    if (rc != 0) return rc;
    // The new link is fastened with its end, node 1, whichever node the old link had at the arm.
    const int c = j->type == RJT_Direct ? connectDirectJArm(road, j, a, l, 1) : connectSimple(road, j, a, l, 1);
    if (c != 0) return c;
    if (j->type != RJT_Direct) {
        // References are moved to the copies after the new fastening stands. The dependencies are
        // then refreshed again, because the refresh inside fasten ran before the references
        // changed.
        reassignRefLineAndJuncLinkReferences(road, j, a, nullptr);
        roadUpdateRefreshDependenciesJunc(road, j->objId);
        roadUpdateSet(road, j->objId);
    }
    return 0;
}

void reassignRefLineAndJuncLinkReferences(tRoadInst *road, tRoadJunctionPriv *j, const tRoadJunctionArmPriv *,
                                          const tRoadJunctionArmPriv *)
{
    // Junction lines that are not a connector path's own: their node references (aligned
    // reference points) follow their copies. Connector paths and the lane references of
    // junction links come with the paths' kinds.
    tRoadRefLinePriv *lines[64];
    const int n = junctionLines(road, j, lines, 64);
    for (int i = 0; i < n && i < 64; i++) {
        tRoadRefLinePriv *l = lines[i];
        if (l->flags & 0x08000000) continue;
        // Pointers to the two fields are used so that a reference can be replaced in place. A
        // reference without an existing copy keeps its old target.
        for (int *ref : {&l->startRefId, &l->endRefId}) {
            const tRoadObjEntry *e = *ref >= 0 ? roadGetObjEntry(road, *ref) : nullptr;
            if (!e || e->Type != ROAD_OT_ARP) continue;
            const int copy = roadObjectGetCpyId(road, *ref);
            if (copy < 0 || !roadGetObjEntry(road, copy)) continue;
            // The dependency is moved from the old point to the copy before the field is
            // overwritten, as the call needs both ids.
            roadObjectRedefineDependencies(road, 0, l->id, *ref, copy);
            *ref = copy;
        }
    }
}

// Moves the virtual junctions of one link to another and shifts their positions: by -s in mode 1,
// by +s otherwise. With s = 100, mode 1 turns a record from 120 to 150 into 20 to 50 and leaves
// one from 40 to 80 on the old link; mode 0 turns 20 to 50 into 120 to 150.
int reassignVirJ(tRoadInst *road, int oldLinkId, int newLinkId, double s, int mode)
{
    tRoadLinkRec *from = roadLinkOf(road, oldLinkId), *to = roadLinkOf(road, newLinkId);
    if (!from || !to) return ROAD_ERR_OBJID;
    for (int i = 0; i < from->nVirJunc;) {
        auto *r = static_cast<tRoadLinkVirJunc *>(from->virJunc[i]);
        // Records with only one main arm stay where they are, and in mode 1 so do those that end
        // before s. The index advances only here: after a move the loop relies on
        // roadLinkDeleteVirJunc having taken the record out of the list, so that the next one
        // stands at i.
        if (!r || r->startArm < 0 || r->endArm < 0 || (mode == 1 && s - r->sEnd > Eps)) {
            i++;
            continue;
        }
        tRoadJunctionPriv *j = roadJunctionOf(road, r->juncObjId);
        tRoadJunctionArmPriv *a1 = roadJunctionArmOf(road, r->startArm), *a2 = roadJunctionArmOf(road, r->endArm);
        const double shift = mode == 1 ? -s : s;
        for (tRoadJunctionArmPriv *a : {a1, a2})
            if (a) a->linkId = newLinkId, a->lengthOnLink += shift;
        r->sStart += shift, r->sEnd += shift;
        // The lane sections belong to the new link and are looked up with the shifted positions,
        // so this has to follow the shift.
        r->startLS = roadLaneTopologyGetLS(road, newLinkId, r->sStart, nullptr);
        r->endLS = roadLaneTopologyGetLS(road, newLinkId, r->sEnd, nullptr);
        // The arm ids are held across taking the record off one link and adding it to the other,
        // then written back, so the pair survives the move.
        const int startArm = r->startArm, endArm = r->endArm;
        roadLinkDeleteVirJunc(road, oldLinkId, r, 1);
        roadLinkAddVirJunc(road, newLinkId, r);
        r->startArm = startArm, r->endArm = endArm;
        if (j) {
            reassignRefLineAndJuncLinkReferences(road, j, a1, a2);
            roadUpdateRefreshDependenciesJunc(road, j->objId);
            roadUpdateSet(road, j->objId);
        }
    }
    return 0;
}

// ---- Direct junctions: node offsets ----

int roadGetLinkNodeTOff(tRoadInst *road, tRoadJunctionPriv *j, int linkId, int node)
{
    tRoadLinkRec *l = linkId >= 0 ? roadLinkOf(road, linkId) : nullptr;
    const tRoadRefLinePriv *line = l ? roadRefLineGet(road, roadLinkGetRefLineId(l)) : nullptr;
    double cross[2], dir[2], dl[2];
    // On failure the node keeps the offset it had. The connection itself is not touched here.
    if (!line || !j || roadDirectJunctionCheckConnection(road, j, line, node, cross, dir, dl) != 0) return -1;
    l->node[node].tOff.a = dl[1];
    roadLinkNodeUpdateTOff(road, l);
    return 0;
}

// Recomputes the offsets at both ends of a link, at Direct junctions only. The result is 0
// whenever the link exists, even if one node could not be computed.
int roadGetLinkTOff(tRoadInst *road, int linkId)
{
    tRoadLinkRec *l = roadLinkOf(road, linkId);
    if (!l) return -1;
    for (int k = 0; k < 2; k++) {
        tRoadJunctionPriv *j = roadJunctionOf(road, l->node[k].juncId);
        if (j && j->type == RJT_Direct) roadGetLinkNodeTOff(road, j, linkId, k);
    }
    return 0;
}

// ---- queries ----

namespace {

// Appends a pair to two parallel arrays that share one count and one capacity, growing 2, 4, 8 and
// so on.
int addToConLists(int **a, int **b, int *n, int *cap, int x, int y)
{
    if (*n >= *cap) {
        const int c = *cap > 0 ? 2 * *cap : 2;
        void *na = roadMemRealloc(*a, c, sizeof(int)), *nb = na ? roadMemRealloc(*b, c, sizeof(int)) : nullptr;
        // The first array is stored even if the second could not grow, because its block may have
        // moved. The capacity is raised only when both have grown, so the caller can still free
        // both after ROAD_ERR_MEMORY.
        if (na) *a = static_cast<int *>(na);
        if (!na || !nb) return ROAD_ERR_MEMORY;
        *b = static_cast<int *>(nb);
        *cap = c;
    }
    (*a)[*n] = x, (*b)[*n] = y;
    (*n)++;
    return 0;
}

// Passes the arrays to the caller, or frees those the caller did not ask for. With n = 0 both are
// freed and NULL is handed out; the queries use this on a memory failure to drop a partly filled
// list.
int handOut(int *a, int *b, int n, int **outA, int **outB)
{
    if (n == 0) {
        free(a), free(b);
        a = b = nullptr;
    }
    if (outA)
        *outA = a;
    else
        free(a);
    if (outB)
        *outB = b;
    else
        free(b);
    return n;
}

} // namespace

// Lists what is fastened at the other arms of the junction. A link with both ends at this junction
// can therefore appear in its own list, by its other node. Arms on a Virtual junction's main link
// are listed with node -1.
int roadJuncArmGetPossibleLinks(tRoadInst *road, const tRoadJunctionPriv *j, const tRoadJunctionArmPriv *arm, int **links,
                                int **nodes)
{
    if (links) *links = nullptr;
    if (nodes) *nodes = nullptr;
    if (!j || !arm) return 0;
    int *a = nullptr, *b = nullptr, n = 0, cap = 0;
    for (const tRoadJunctionArmPriv *w = j->firstArm; w; w = ringNext(j, w)) {
        if (w == arm || w->linkId < 0 || !roadGetObjEntry(road, w->linkId)) continue;
        // In a Direct junction, arms with the same angle as this one are left out: of arms at
        // angles 0, 0 and 3.14, the first reaches only the third.
        if (j->type == RJT_Direct && std::fabs(w->angle - arm->angle) <= Eps) continue;
        if (addToConLists(&a, &b, &n, &cap, w->linkId, w->linkNode) != 0) return handOut(a, b, 0, links, nodes), ROAD_ERR_MEMORY;
    }
    return handOut(a, b, n, links, nodes);
}

int roadJuncArmGetPossibleJunctionLinks(tRoadInst *road, const tRoadJunctionPriv *j, const tRoadJunctionArmPriv *arm,
                                        int **ids, int **ends)
{
    if (ids) *ids = nullptr;
    if (ends) *ends = nullptr;
    if (!j || !arm || j->nJuncLinks == 0) return 0;
    int *a = nullptr, *b = nullptr, n = 0, cap = 0;
    // The loop runs over the capacity, not the count, since slots can be empty. A junction link
    // whose lane topology has no reference line cannot be matched to an arm and is passed over.
    for (int i = 0; i < j->juncLinkCapacity; i++) {
        const tRoadJunctionLinkPriv *jl = j->juncLinks[i];
        const tRoadRefLinePriv *line = jl && jl->laneTopology ? jl->laneTopology->refLine : nullptr;
        if (!line) continue;
        // Start and end are tested independently, so a junction link that leaves from and returns
        // to the same arm is listed twice, with end 0 and end 1.
        if (line->startRefId == arm->objId && addToConLists(&a, &b, &n, &cap, jl->objId, 0) != 0)
            return handOut(a, b, 0, ids, ends), ROAD_ERR_MEMORY;
        if (line->endRefId == arm->objId && addToConLists(&a, &b, &n, &cap, jl->objId, 1) != 0)
            return handOut(a, b, 0, ids, ends), ROAD_ERR_MEMORY;
    }
    (void)road;
    return handOut(a, b, n, ids, ends);
}

namespace {

// Shared body of the four public queries. The outputs are set to NULL before the first check, so
// they are defined on an error return too. A node with no junction or arm found gives a count of
// 0, not an error.
int possible(tRoadInst *road, int linkId, int node, const char *what, bool junctionLinks, int **a, int **b)
{
    if (a) *a = nullptr;
    if (b) *b = nullptr;
    if (!road) return -1;
    if (roadCheckObjId(road, what, linkId, ROAD_OT_LINK) != 0) return ROAD_ERR_OBJID;
    const tRoadLinkRec *l = roadLinkOf(road, linkId);
    if (!l) return ROAD_ERR_OBJID;
    const tRoadJunctionPriv *j = roadJunctionOf(road, l->node[node].juncId);
    const tRoadJunctionArmPriv *arm = roadJunctionArmOf(road, l->node[node].armId);
    return junctionLinks ? roadJuncArmGetPossibleJunctionLinks(road, j, arm, a, b)
                         : roadJuncArmGetPossibleLinks(road, j, arm, a, b);
}

} // namespace

// The In queries look through the junction at the link's start, node 0, and the Out queries
// through the one at its end, node 1. A negative result is an error code.
int RoadLinkGetPossibleInLinks(tRoadInst *road, int linkId, int **links, int **nodes)
{
    return possible(road, linkId, 0, "Getting possible in links", false, links, nodes);
}

int RoadLinkGetPossibleOutLinks(tRoadInst *road, int linkId, int **links, int **nodes)
{
    return possible(road, linkId, 1, "Getting possible out links", false, links, nodes);
}

int RoadLinkGetPossibleInJunctionLinks(tRoadInst *road, int linkId, int **ids, int **ends)
{
    return possible(road, linkId, 0, "Getting possible in junction links", true, ids, ends);
}

int RoadLinkGetPossibleOutJunctionLinks(tRoadInst *road, int linkId, int **ids, int **ends)
{
    return possible(road, linkId, 1, "Getting possible out junction links", true, ids, ends);
}

int RoadJunctionArmGetConnectedLink(tRoadInst *road, int armId, int *node)
{
    if (roadCheckObjId(road, "Getting connected link to junction arm", armId, ROAD_OT_JUNCTIONARM) != 0) return -1;
    const tRoadJunctionArmPriv *a = roadJunctionArmOf(road, armId);
    if (!a) return -1;
    // A node of -1 comes both from a free arm and from one on a Virtual junction's main link; the
    // returned link id tells them apart, being -1 only for the free arm.
    if (node) *node = a->linkNode;
    return a->linkId;
}

int RoadLinkGetConnectedJunctionArm(tRoadInst *road, int linkId, int node)
{
    if (roadCheckObjId(road, "Getting link connection", linkId, ROAD_OT_LINK) != 0) return -1;
    // The code -100 goes to the log only; the caller gets -1, the same as for a node that is not
    // connected.
    if (node != 0 && node != 1)
        return roadLog(road, -100, ROAD_MSG_ERROR, "Getting link connection - invalid link node id '%d'", node), -1;
    const tRoadLinkRec *l = roadLinkOf(road, linkId);
    // Read from the link's node, so arms placed along the link as main arms of a Virtual junction
    // are not reported here.
    return l ? l->node[node].armId : -1;
}
