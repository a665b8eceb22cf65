// Road lateral offsets and aligned reference points: the offset of a link's or lane section's
// centre line (its nodes recomputed by the carrier's update), and the six points of every lane
// at the start and end of its section, recomputed after the section and read by junction and
// path lines that start or end there. One thread per instance.
#include "road/network/RoadLateralOffset.h"

#include "road/core/Road.h"
#include "road/core/RoadKind.h"
#include "road/network/RoadLane.h"
#include "road/network/RoadLaneTopology.h"
#include "road/network/RoadLink.h"
#include "road/geometry/RoadRefLine.h"

#include <cmath>
#include <cstdlib>

namespace {

// Adds, reads, replaces and deletes the lateral offset of a carrier and the reference points of a
// lane, and registers both kinds with the object core. An offset is reachable as an object in the
// road's table and through the carrier's latOff pointer, and adding and deleting keep the two in
// step. Edits store nodes and mark objects for update; sorting and evaluating the nodes is left to
// the carrier. A reference point sits in its lane's arp array by kind. roadUpdateARP derives its
// place and flags, which RoadGetARP and roadRedefineLaneARPs then rely on.
const double Eps = 1e-9;

// The carrier's pointer to its lateral offset (link or junction link: its lane topology's;
// lane section: its own); NULL for another parent.
tRoadLateralOffsetPriv **carrierSlot(tRoadInst *road, tRoadObjEntry *parent)
{
    // An entry without a record is refused here, so callers have one thing to test, a null slot.
    // The address returned lies inside the carrier and not inside the offset, so it stays usable
    // after the offset it leads to has been freed; roadAddLatOff depends on that.
    if (!parent || !parent->Record) return nullptr;
    switch (parent->Type) {
    case ROAD_OT_LINK:
    case ROAD_OT_JUNCTIONLINK: {
        tRoadLaneTopology *lt = roadLaneTopologyGet(road, parent->Id, nullptr, nullptr);
        return lt ? &lt->latOff : nullptr;
    }
    case ROAD_OT_LANESECTION: return &static_cast<tRoadLaneSectionPriv *>(parent->Record)->latOff;
    default: return nullptr;
    }
}

// A node of an offset from a public record (the update resorts it).
tRoadNode1DPriv offsetNode(const tRoadNode1D &r)
{
    return roadNode1DFromRecord(r, -1);
}

// Appends the record's nodes with their index as the key (0.0, 1.0, 2.0 and so on), which keeps
// the caller's order until the update resorts them. With convert set, a reference to a link node
// becomes the matching line node, and the change is made in the caller's own array because
// rec->nodes is not copied first. A null record adds nothing.
void fillNodes(tRoadInst *road, tRoadLateralOffsetPriv *off, const tRoadLateralOffset *rec, bool convert)
{
    for (int i = 0; rec && i < rec->count; i++) {
        tRoadNode1D &r = rec->nodes[i];
        if (convert && (r.lonRef == RLR_LinkNode0 || r.lonRef == RLR_LinkNode1)) {
            const int to = r.lonRef == RLR_LinkNode0 ? RLR_Node0 : RLR_Node1;
            roadLog(road, ROAD_ERR_WARNING, ROAD_MSG_WARNING,
                    "Adding lateral offset - invalid longitudinal reference for node[%d]: '%d' changed to '%d'", i,
                    r.lonRef, to);
            r.lonRef = to;
        }
        tRoadNode1DPriv n = offsetNode(r);
        roadListAddElementDepr(road, &off->nodes, double(i), reinterpret_cast<const tRoadListElem *>(&n), -1);
    }
}

} // namespace

// Gives a carrier its offset and returns the new object id. A null rec creates an offset without
// nodes, which roadAddLatOffNode can fill later. The failure returns use the comma operator, so -1
// comes back whatever roadLog returns.
int roadAddLatOff(tRoadInst *road, int parentId, tRoadLateralOffset *rec, int id)
{
    if (roadCheckObjId(road, "adding lateral offset", parentId, -1) != 0) return -1;
    tRoadObjEntry *parent = roadGetObjEntry(road, parentId);
    tRoadLateralOffsetPriv **slot = carrierSlot(road, parent);
    if (!slot) return roadLog(road, -1, ROAD_MSG_ERROR, "Adding lateral offset - invalid parent object type"), -1;
    // A carrier holds one offset, so the old one goes first; its deletion also clears the slot and
    // marks the carrier. As this happens before the allocation, a failure further down leaves the
    // carrier with no offset.
    if (*slot) RoadDeleteLateralOffset(road, (*slot)->objId);
    auto *off = static_cast<tRoadLateralOffsetPriv *>(roadMemCalloc(1, sizeof(tRoadLateralOffsetPriv)));
    if (!off) return roadLog(road, ROAD_ERR_MEMORY, ROAD_MSG_ERROR, "Adding lateral offset - memory allocation failed"), -1;
    const int got = roadAddObject(road, parentId, ROAD_OT_LATOFFSET, off, id);
    if (got < 0) {
        // No object took the record over, so it still belongs to this function. Once the add has
        // succeeded, the record has to be removed through roadDeleteLatOffRec, which also removes
        // the nodes and the table entry.
        free(off);
        return roadLog(road, ROAD_ERR_MEMORY, ROAD_MSG_ERROR, "Adding lateral offset - failed to add object"), -1;
    }
    off->objId = got;
    // The list takes the new id as its owner, so it can be set up no earlier than here, and it has
    // to be ready before fillNodes appends to it.
    roadNode1DListInit(&off->nodes, got);
    *slot = off;
    fillNodes(road, off, rec, true);
    roadUpdateSetDependenciesAdd(road, got);
    roadUpdateSet(road, got);
    return got;
}

// Appends one node to an existing offset and returns the node's own object id, or -1. As in
// fillNodes, a link-node reference is rewritten in the caller's record. dependsOnId is handed on
// to the node, where fillNodes uses -1.
int roadAddLatOffNode(tRoadInst *road, int offsetId, tRoadNode1D *rec, int dependsOnId, int id)
{
    if (roadCheckObjId(road, "adding lateral offset node", offsetId, ROAD_OT_LATOFFSET) != 0 || !rec) return -1;
    auto *off = static_cast<tRoadLateralOffsetPriv *>(roadGetObjEntry(road, offsetId)->Record);
    if (rec->lonRef == RLR_LinkNode0 || rec->lonRef == RLR_LinkNode1) {
        const int to = rec->lonRef == RLR_LinkNode0 ? RLR_Node0 : RLR_Node1;
        roadLog(road, ROAD_ERR_WARNING, ROAD_MSG_WARNING,
                "Adding lateral offset node - invalid longitudinal reference '%d' changed to '%d'", rec->lonRef, to);
        rec->lonRef = to;
    }
    tRoadNode1DPriv n = roadNode1DFromRecord(*rec, dependsOnId);
    // The four numbers are stored as polynomial coefficients whatever the node's kind: value 0.5
    // and gradient 0.01 give a = 0.5 and b = 0.01. RoadGetLateralOffset reads a cubic node back
    // from these.
    n.p = {rec->value, rec->gradient, rec->p2, rec->p3};
    const int i = roadNode1DListAppend(road, &off->nodes, &n, id);
    if (i < 0) return -1;
    // The append returns a position in the list, which a later resort can change; the object id is
    // the lasting handle, so that is what gets marked and returned.
    const int nodeId = roadNode1DAt(&off->nodes, i)->objId;
    roadUpdateSet(road, nodeId);
    return nodeId;
}

// The node list is part of the record and objId is read from it, so both steps come before the
// free. The carrier is not marked for update here, which suits roadDeleteLink, where the carrier
// goes as well.
void roadDeleteLatOffRec(tRoadInst *road, tRoadLateralOffsetPriv *off)
{
    if (!off) return;
    roadListDeleteElementListDepr(road, &off->nodes);
    roadDeleteObject(road, off->objId);
    free(off);
}

int RoadAddLateralOffset(tRoadInst *road, int parentId, tRoadLateralOffset *rec)
{
    return road ? roadAddLatOff(road, parentId, rec, -1) : -1;
}

// Copies the user's nodes into a newly allocated array. rec->nodes is overwritten without being
// freed, so a record that is used again needs its old array released first. An offset without
// nodes gives count 0, a null array and return value 0.
int RoadGetLateralOffset(tRoadInst *road, int offsetId, tRoadLateralOffset *rec)
{
    if (roadCheckObjId(road, "getting lateral offset", offsetId, ROAD_OT_LATOFFSET) != 0) return ROAD_ERR_OBJID;
    if (!rec) return roadLog(road, ROAD_ERR_WARNING, ROAD_MSG_WARNING, "Getting lateral offset - invalid parameters"), -1;
    const auto *off = static_cast<const tRoadLateralOffsetPriv *>(roadGetObjEntry(road, offsetId)->Record);
    rec->count = 0;
    rec->nodes = nullptr;
    if (off->nodes.nElem == 0) return 0;
    // Sized for the whole list although automatic nodes are skipped below: with 5 nodes of which 2
    // are automatic, count ends at 3 in an array of 5.
    rec->nodes = static_cast<tRoadNode1D *>(roadMemCalloc(off->nodes.nElem, sizeof(tRoadNode1D)));
    if (!rec->nodes) return ROAD_ERR_MEMORY;
    for (int i = 0; i < off->nodes.nElem; i++) {
        const tRoadNode1DPriv *n = roadNode1DAt(&off->nodes, i);
        if (n->dependsOn == ROAD_NODE_AUTO) continue;
        tRoadNode1D &r = rec->nodes[rec->count++];
        r.s = n->sGiven;
        r.lonRef = n->lonRef;
        r.kind = n->kind;
        // A cubic node is defined by its coefficients, so these are returned. For other kinds
        // value and gradient are the input, and p2 and p3 are marked unset so that they are not
        // taken for zeros.
        if (n->kind == RNI_Cubic) {
            r.value = n->p.a, r.gradient = n->p.b, r.p2 = n->p.c, r.p3 = n->p.d;
        } else {
            r.value = n->value, r.gradient = n->gradient, r.p2 = r.p3 = ROAD_UNSET_VALUE;
        }
    }
    // If the list held nothing but automatic nodes, the array is released, so that count 0 goes
    // with a null pointer here as it does for an empty list.
    if (rec->count == 0) {
        free(rec->nodes);
        rec->nodes = nullptr;
    }
    return 0;
}

// Replaces the nodes but keeps the offset object and its id, unlike roadAddLatOff, which makes a
// new one. Link-node references are stored as given, since fillNodes is called without conversion.
int RoadSetLateralOffset(tRoadInst *road, int offsetId, const tRoadLateralOffset *rec)
{
    if (roadCheckObjId(road, "setting lateral offset", offsetId, ROAD_OT_LATOFFSET) != 0) return ROAD_ERR_OBJID;
    if (!rec) return roadLog(road, ROAD_ERR_WARNING, ROAD_MSG_WARNING, "Setting lateral offset - invalid parameters"), -1;
    tRoadObjEntry *e = roadGetObjEntry(road, offsetId);
    auto *off = static_cast<tRoadLateralOffsetPriv *>(e->Record);
    tRoadLateralOffsetPriv **slot = carrierSlot(road, e->Parent);
    if (!slot) return -1;
    *slot = off;
    // The nodes are left as they are when, of the four bits tested, 0x4 is set and 0x1, 0x20000
    // and 0x80000 are clear. The offset is marked for update in both cases.
    if ((road->Mode & 0xa0005) != 0x4) {
        roadListDeleteElementListDepr(road, &off->nodes);
        fillNodes(road, off, rec, false);
    }
    roadUpdateSet(road, offsetId);
    return 0;
}

// Detaches the offset from its carrier before freeing it, so that the carrier's pointer does not
// outlive the record. For a link the carrier itself is marked for update; for a lane section it is
// the object above the section.
void RoadDeleteLateralOffset(tRoadInst *road, int offsetId)
{
    if (roadCheckObjId(road, "deleting lateral offset", offsetId, ROAD_OT_LATOFFSET) != 0) return;
    tRoadObjEntry *e = roadGetObjEntry(road, offsetId);
    tRoadObjEntry *parent = e->Parent;
    if (parent && (parent->Type == ROAD_OT_LINK || parent->Type == ROAD_OT_JUNCTIONLINK)) {
        roadUpdateSet(road, parent->Id);
        if (tRoadLateralOffsetPriv **slot = carrierSlot(road, parent)) *slot = nullptr;
    } else if (parent && parent->Type == ROAD_OT_LANESECTION) {
        if (parent->Parent) roadUpdateSet(road, parent->Parent->Id);
        static_cast<tRoadLaneSectionPriv *>(parent->Record)->latOff = nullptr;
    }
    roadDeleteLatOffRec(road, static_cast<tRoadLateralOffsetPriv *>(e->Record));
}

int RoadGetLateralOffsetObjId(tRoadInst *road, int id)
{
    if (roadCheckObjId(road, "getting lateral offset object id", id, -1) != 0) return -1;
    tRoadObjEntry *e = roadGetObjEntry(road, id);
    if (e->Type != ROAD_OT_LINK && e->Type != ROAD_OT_JUNCTIONLINK && e->Type != ROAD_OT_LANESECTION) return -1;
    tRoadLateralOffsetPriv **slot = carrierSlot(road, e);
    return slot && *slot ? (*slot)->objId : -1;
}

// ---- aligned reference points ----

int roadAddARP(tRoadInst *road, int laneId, int kind, int id)
{
    tRoadLanePriv *lane = roadLaneOf(road, laneId);
    // A lane holds one point of each kind: a second would leave the first unreachable.
    if (!lane || kind < 0 || kind >= ROAD_nARPs || lane->arp[kind]) return -1;
    // The memory is zeroed, so until roadUpdateARP has succeeded once RoadGetARP reports position
    // (0, 0) and heading 0.
    auto *a = static_cast<tRoadARP *>(roadMemCalloc(1, sizeof(tRoadARP)));
    if (!a) return -1;
    const int got = roadAddObject(road, laneId, ROAD_OT_ARP, a, id);
    if (got < 0) {
        free(a);
        return -1;
    }
    a->objId = got;
    a->laneId = laneId;
    a->kind = kind;
    lane->arp[kind] = a;
    roadUpdateSetDependenciesAdd(road, got);
    return got;
}

// Removes a point and the references to it. Lines that start or end there get -1 for that end
// while the dependents are still listed, because deleting the object first would leave them with
// the id of a point that is gone. The dependents table can have holes, hence the loop to Cap with
// a null test.
void roadDeleteARP(tRoadInst *road, tRoadARP **slot)
{
    if (!slot || !*slot) return;
    tRoadARP *a = *slot;
    if (tRoadObjEntry *e = roadGetObjEntry(road, a->objId)) {
        for (int i = 0; i < e->Dependents.Cap; i++) {
            tRoadObjEntry *d = e->Dependents.Entry[i];
            if (!d || d->Type != ROAD_OT_REFLINE || !d->Record) continue;
            auto *line = static_cast<tRoadRefLinePriv *>(d->Record);
            if (line->startRefId == a->objId) line->startRefId = -1;
            if (line->endRefId == a->objId) line->endRefId = -1;
        }
    }
    roadDeleteObject(road, a->objId);
    free(a);
    *slot = nullptr;
}

// Moves the lines attached to one lane's points over to the points of the same kind on another
// lane. Mode 0 leaves points at the end of the reference line alone, mode 1 those at its start.
// The flags come from the last roadUpdateARP, so the points have to be up to date before the call.
void roadRedefineLaneARPs(tRoadInst *road, int mode, int laneFromId, int laneToId)
{
    tRoadLanePriv *from = roadLaneOf(road, laneFromId), *to = roadLaneOf(road, laneToId);
    if (!from || !to) return;
    for (int k = 0; k < ROAD_nARPs; k++) {
        const tRoadARP *a = from->arp[k], *b = to->arp[k];
        if (!a || !b) continue;
        if ((mode == 0 && (a->flags & ROAD_ARP_AT_LINE_END)) || (mode == 1 && (a->flags & ROAD_ARP_AT_LINE_START)))
            continue;
        tRoadObjEntry *e = roadGetObjEntry(road, a->objId);
        if (!e) continue;
        // The dependents change while they move: collect them first.
        tRoadIdList deps{};
        for (int i = 0; i < e->Dependents.Cap; i++)
            if (e->Dependents.Entry[i]) roadIdListAdd(&deps, e->Dependents.Entry[i]->Id);
        for (int i = 0; i < deps.n; i++) {
            tRoadObjEntry *d = roadGetObjEntry(road, deps.Ids[i]);
            if (d && d->Type == ROAD_OT_REFLINE && d->Record) {
                auto *line = static_cast<tRoadRefLinePriv *>(d->Record);
                // Both ends are tested separately because a line may start and end at the same
                // point. The stored ids change together with the dependency entry below; if one
                // were left out, the line would be updated by one point and read another.
                if (line->startRefId == a->objId) line->startRefId = b->objId;
                if (line->endRefId == a->objId) line->endRefId = b->objId;
            }
            roadObjectRedefineDependencies(road, 0, deps.Ids[i], a->objId, b->objId);
        }
        roadIdListFree(&deps);
    }
}

// Recomputes position, direction and flags of a point. The section may reach beyond either end of
// the reference line, in which case the point is taken at the line's end and not at the section's.
// It returns -72 when the lane, section, topology or line cannot be found, and then leaves the old
// position in place.
int roadUpdateARP(tRoadInst *road, tRoadARP *arp)
{
    tRoadObjEntry *e = roadGetObjEntry(road, arp->objId);
    tRoadLanePriv *lane = roadLaneOf(road, arp->laneId);
    tRoadLaneSectionPriv *ls = lane ? roadLaneGetSection(road, lane) : nullptr;
    tRoadLaneTopology *lt = ls ? roadLaneTopologyGet(road, ls->objId, nullptr, nullptr) : nullptr;
    if (!e || !lt || !lt->refLine) return -72;
    const double a = ls->s, l = ls->length, L = roadLaneTopologyLength(lt);
    double u0, u1;
    const tRoadLanePiece *p0, *p1;
    // With a section at s = -2 and length 10 the start is evaluated 2 m into the section, which is
    // s = 0 of the line. A section starting at 0 counts as clipped too, so its start points get
    // the flag.
    const bool clipped = 0 >= a - Eps && a + l > Eps;
    p0 = clipped ? roadLaneSectionGetLaneSub(ls, -a, &u0) : roadLaneSectionGetLaneSub(ls, 0, &u0);
    // With a section at s = 80, length 30 and a line of 100 m, the end is evaluated at 20 and not
    // at 30 within the section, so the point lies at s = 100.
    const bool atEnd = L - a > Eps && a + l - L >= -Eps;
    p1 = roadLaneSectionGetLaneSub(ls, atEnd ? L - a : l, &u1);
    if (!p0 || !p1) return -1;
    arp->flags &= ~(ROAD_ARP_AT_LINE_START | ROAD_ARP_AT_LINE_END);
    const int k = arp->kind;
    if (k >= 3 && atEnd) arp->flags |= ROAD_ARP_AT_LINE_END;
    if (k <= 2 && clipped) arp->flags |= ROAD_ARP_AT_LINE_START;
    const tRoadLanePiece *p = k <= 2 ? p0 : p1;
    const double u = k <= 2 ? u0 : u1;
    // Share of the lane width added to the centre offset, indexed by kind. Left is +0.5 on both
    // sides of the road because t grows to the left. With centre -1.75 and width 3.5, kinds 0 to 2
    // lie at t = 0, -1.75 and -3.5.
    static const double H[6] = {0.5, 0, -0.5, 0.5, 0, -0.5};
    if (k < 0 || k > 5) return -1;
    const double h = H[k];
    const int n = lane->side == ROAD_SIDE_LEFT ? p->nLeft : p->nRight;
    if (lane->index < 0 || lane->index >= n) return -1;
    const tRoadLanePieceEntry &le = (lane->side == ROAD_SIDE_LEFT ? p->left : p->right)[lane->index];
    const double w = roadCubicPolyCalc(le.w, u), m = roadCubicPolyCalc(le.t, u);
    // The u returned by the piece lookup counts from the start of the lane piece, so the line's s
    // is the sum of section start, piece start and u.
    const double st[2] = {a + p->s + u, m + h * w};
    double xy[2], dir[2];
    if (roadRefLineST2XY(road, lt->refLine, st, xy, dir, 0) != 0) return -1;
    // Angle of the border or centre line against the reference line, from its lateral slope per
    // metre of s: a slope of 0.1 gives about 5.7 degrees. The heading of the reference line is
    // then added.
    double ang = std::atan2(roadCubicPolyDeriv(le.t, u) + h * roadCubicPolyDeriv(le.w, u), 1.0);
    if (std::fabs(dir[0]) >= Eps || std::fabs(dir[1]) >= Eps) ang += std::atan2(dir[1], dir[0]);
    arp->x = xy[0];
    arp->y = xy[1];
    arp->dx = std::cos(ang);
    arp->dy = std::sin(ang);
    roadUpdateObjectUpdated(road, e);
    return 0;
}

int RoadGetARP(tRoadInst *road, int arpId, double xy[2], double *heading)
{
    if (roadCheckObjId(road, "getting aligned reference point", arpId, ROAD_OT_ARP) != 0) return ROAD_ERR_OBJID;
    const auto *a = static_cast<const tRoadARP *>(roadGetObjEntry(road, arpId)->Record);
    if (xy) xy[0] = a->x, xy[1] = a->y;
    if (heading) {
        // At the start of the line the stored direction is turned round, so the heading points out
        // of the line there as it does at its end. The record itself keeps the direction of
        // increasing s: (0, -1) is reported as 270 degrees, or as 90 with the start flag.
        const double s = (a->flags & ROAD_ARP_AT_LINE_START) ? -1.0 : 1.0;
        double deg = std::atan2(s * a->dy, s * a->dx) * 180.0 / M_PI;
        deg = std::fmod(deg, 360.0);
        *heading = deg < 0 ? deg + 360.0 : deg;
    }
    return 0;
}

// ---- kinds ----

namespace {

int offAdd(tRoadInst *road, const tRoadAddArgs *a)
{
    return roadAddLatOff(road, a->ParentId, static_cast<tRoadLateralOffset *>(a->Record), a->Id);
}
int offGet(tRoadInst *road, int id, void *record, void *)
{
    return RoadGetLateralOffset(road, id, static_cast<tRoadLateralOffset *>(record));
}
int offSet(tRoadInst *road, int id, void *record, int)
{
    return RoadSetLateralOffset(road, id, static_cast<const tRoadLateralOffset *>(record));
}
int offDelete(tRoadInst *road, int id)
{
    RoadDeleteLateralOffset(road, id);
    return 0;
}
// Frees the array inside a public record and not the record itself. Resetting pointer and count
// makes a second call harmless, as free accepts null.
void offFree(tRoadInst *, int, void *record)
{
    auto *r = static_cast<tRoadLateralOffset *>(record);
    free(r->nodes);
    r->nodes = nullptr;
    r->count = 0;
}
// Lists the nodes that have an object id; negative ids are passed over. The registration uses it
// for both the child ids and the 1D node ids, since the children of an offset are exactly these
// nodes.
int offChildIds(tRoadInst *, tRoadObjEntry *e, tRoadIdList *ids)
{
    const auto *off = static_cast<const tRoadLateralOffsetPriv *>(e->Record);
    for (int i = 0; off && i < off->nodes.nElem; i++)
        if (int id = roadNode1DAt(&off->nodes, i)->objId; id >= 0 && roadIdListAdd(ids, id) != 0) return ROAD_ERR_MEMORY;
    return 0;
}

int arpUpdate(tRoadInst *road, tRoadObjEntry *e, int)
{
    return e->Record ? roadUpdateARP(road, static_cast<tRoadARP *>(e->Record)) : -1;
}
// Before a point: its lane section.
int arpPredecessors(tRoadInst *, const tRoadObjEntry *e, tRoadUpdList *lists)
{
    // The parent of a point is its lane and the lane's parent the section, hence two steps up. The
    // section must be updated first because roadUpdateARP reads its start, length and lane pieces.
    // List and rank depend on whether the section belongs to a link.
    const tRoadObjEntry *ls = e->Parent ? e->Parent->Parent : nullptr;
    if (ls && ls->Type == ROAD_OT_LANESECTION) {
        const bool onLink = ls->Parent && ls->Parent->Type == ROAD_OT_LINK;
        roadUpdListInsert(&lists[onLink ? 6 : 12], ls->Id, onLink ? 4 : 11);
    }
    return 0;
}

} // namespace

void roadLateralOffsetRegisterKinds(void)
{
    // The offset gets no Update hook: for a link, roadUpdateLink resorts and evaluates the nodes
    // and reports the offset as updated.
    tRoadKind off{};
    off.RecordSize = sizeof(tRoadLateralOffset);
    off.FreeContent = offFree;
    off.Add = offAdd;
    off.Get = offGet;
    off.Set = offSet;
    off.Delete = offDelete;
    off.ChildIds = offChildIds;
    off.Node1DIds = offChildIds;
    roadKindRegisterDefault(ROAD_OT_LATOFFSET, &off);

    // Points get no Add or Delete hook here; roadAddARP and roadDeleteARP work on the lane's arp
    // slots directly.
    tRoadKind arp{};
    arp.Update = arpUpdate;
    arp.Predecessors = arpPredecessors;
    roadKindRegisterDefault(ROAD_OT_ARP, &arp);
}
