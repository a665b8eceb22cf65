// Road user paths: paths drawn by nodes across the lanes of a link or junction link, kept in
// the lane topology's user-path slots; creation, the update (nodes resorted onto the line,
// their pieces, the ends, the width profile between the start and end widths, the samples),
// link reversal and deletion. One thread per instance.
#include "road/network/RoadUserPath.h"

#include "road/core/Road.h"
#include "road/core/RoadUpdate.h"
#include "road/network/RoadConPath.h"
#include "road/network/RoadDrvPath.h"
#include "road/core/RoadKind.h"
#include "road/network/RoadLane.h"
#include "road/network/RoadLaneTopology.h"
#include "road/network/RoadLink.h"
#include "road/network/RoadNode1D.h"
#include "road/network/RoadPath.h"
#include "road/network/RoadPathNode.h"
#include "road/geometry/RoadRefLine.h"
#include "road/core/RoadTools.h"

#include <cmath>
#include <cstdlib>

namespace {

// Tolerance for recognising the width markers -1 and -2 and for telling a positive width from
// none.
constexpr double Eps = 1e-9;

// A null entry and an entry of another type both give null, so callers can pass whatever entry
// they hold and test one pointer.
tRoadUserPathPriv *rec(const tRoadObjEntry *e)
{
    return e && e->Type == ROAD_OT_USERPATH ? static_cast<tRoadUserPathPriv *>(e->Record) : nullptr;
}

// The list holds generic element pointers, so the cast is right only for lists of path nodes.
// There is no bounds check; callers look at nElem first.
tRoadPathNodePriv *nodeAt(const tRoadNodeList &l, int i)
{
    return reinterpret_cast<tRoadPathNodePriv *>(l.Elem[i]);
}

void store(tRoadUserPathPriv *u, const tRoadUserPath *r)
{
    u->p.pub.trfWeight = r->trfWeight;
    // A marker in widthStart is taken for both widths: start -1 with end 3.5 stores -1 twice.
    // Without a marker, each width that is not above Eps is stored as 0.
    if (std::fabs(r->widthStart + 1) <= Eps || std::fabs(r->widthStart + 2) <= Eps) {
        u->widthStart = u->widthEnd = r->widthStart;
    } else {
        u->widthStart = r->widthStart > Eps ? r->widthStart : 0;
        u->widthEnd = r->widthEnd > Eps ? r->widthEnd : 0;
    }
    u->p.trfDensity = roadPathStoredRatio(r->trfDensity);
    u->p.trfCarRatio = roadPathStoredRatio(r->trfCarRatio);
    // Reduces any integer to 1 or -1, so 0 becomes -1. The update, the reversal and the
    // longitudinal range rely on these two values.
    u->p.pub.dirOnRef = r->direction >= 1 ? 1 : -1;
}

// Puts u into the first free user-path slot of its topology; the slot or -4.
int takeSlot(tRoadLaneTopology *lt, tRoadUserPathPriv *u)
{
    // Emptied slots are reused before the array grows, and the other paths keep their indices,
    // which they hold in slotIndex.
    for (int i = 0; i < lt->nUserPaths; i++)
        if (!lt->userPaths[i]) return lt->userPaths[i] = u, i;
    // The result goes to a temporary first: if realloc fails, the old array is still valid and
    // still owned by the topology. The count rises only once the new slot is filled.
    void *a = realloc(lt->userPaths, size_t(lt->nUserPaths + 1) * sizeof(void *));
    if (!a) return ROAD_ERR_MEMORY;
    lt->userPaths = static_cast<void **>(a);
    lt->userPaths[lt->nUserPaths] = u;
    return lt->nUserPaths++;
}

// Lane width under a node's (s, t); 0 when the query fails.
double laneWidthAt(tRoadInst *road, const tRoadUserPathPriv *u, const tRoadPathNodePriv *n)
{
    double st[2], w = 0;
    if (!u->p.carrier || roadPathNodeGetST(road, n, st) != 0) return 0;
    return roadLaneTopologyGetLaneWidth(road, u->p.carrier->ownerId, st[0], st[1], &w) == 0 ? w : 0;
}

} // namespace

// Relies on list order rather than searching for extremes, so the range is meaningful once the
// nodes have been resorted. A single node gives the same value twice.
void roadUserPathNodeRange(const tRoadUserPathPriv *u, double *first, double *last)
{
    const tRoadNodeList &l = u->nodes;
    *first = l.nElem ? nodeAt(l, 0)->s : 0;
    *last = l.nElem ? nodeAt(l, l.nElem - 1)->s : 0;
}

// Takes a topology slot first, then an object id, and fills the record last; a failure undoes the
// earlier steps. Returns the new object's id, or -1 for each kind of failure.
int roadAddUserPath(tRoadInst *road, int parentId, const tRoadUserPath *r, int id)
{
    if (!r || roadCheckObjId(road, "Adding user path", parentId, -1) != 0) return -1;
    tRoadLaneTopology *lt = roadLaneTopologyGet(road, parentId, nullptr, nullptr);
    if (!lt) {
        roadLog(road, ROAD_ERR_MEMORY, ROAD_MSG_ERROR, "Adding user path - object %h invalid type", parentId);
        return -1;
    }
    auto *u = static_cast<tRoadUserPathPriv *>(calloc(1, sizeof(tRoadUserPathPriv)));
    const int slot = u ? takeSlot(lt, u) : -1;
    if (slot < 0) {
        free(u);
        roadLog(road, ROAD_ERR_MEMORY, ROAD_MSG_ERROR, "Adding user path - memory allocation failed");
        return -1;
    }
    // The object hangs under the topology's owner, which need not be the parentId passed in.
    const int got = roadAddObject(road, lt->ownerId, ROAD_OT_USERPATH, u, id);
    if (got < 0) {
        // The slot must be emptied before the record is freed, or the topology would keep a
        // dangling pointer. The next path added can take the slot.
        lt->userPaths[slot] = nullptr;
        free(u);
        roadLog(road, -1, ROAD_MSG_ERROR, "Adding user path - creating object failed");
        return -1;
    }
    roadPathInitPriv(&u->p, got, ROAD_OT_USERPATH);
    store(u, r);
    u->p.carrier = lt;
    u->p.slotIndex = slot;
    u->p.pub.rootObjId = roadObjIdGetRootObjId(road, got, 0);
    u->nodes = tRoadNodeList{0, 0, 6, got, nullptr};
    roadNode1DListInit(&u->widths, -1);
    // A new path has no nodes and therefore no geometry. It stays invalid until an update finds at
    // least two nodes and gets through.
    roadObjectSetInvalid(roadGetObjEntry(road, got));
    roadUpdateSetDependenciesAdd(road, got);
    roadUpdateSet(road, got);
    return got;
}

// Marks the path invalid at the start and valid only near the end, so each early exit after that
// leaves it invalid. The return value is 0 in all cases; failure shows in the validity alone.
int roadUpdateUserPathGeo(tRoadInst *road, tRoadObjEntry *e)
{
    tRoadUserPathPriv *u = rec(e);
    if (!u) return 0;
    roadObjectSetInvalid(e);
    roadUpdateObjectUpdated(road, e);
    tRoadPath &pub = u->p.pub;
    pub.lengthRef = pub.length = 0;
    // The count is tested again after the resort because everything below needs two nodes in the
    // list.
    if (u->nodes.nElem < 2 || roadResortPathNodeList(road, &u->nodes) != 0 || u->nodes.nElem < 2) return 0;
    roadUpdatePathNodeList(road, &u->nodes, 0);
    double first, last;
    roadUserPathNodeRange(u, &first, &last);
    // The length is measured along the reference line, not along the drawn curve: nodes at s 20
    // and 65 give 45, whatever their offsets.
    pub.lengthRef = pub.length = last - first;
    if (roadPathS2XY(road, e->Id, 0, 0, pub.posStart, pub.dirStart, nullptr, nullptr) != 0 ||
        roadPathS2XY(road, e->Id, 0, 1, pub.posEnd, pub.dirEnd, nullptr, nullptr) != 0)
        return 0;
    pub.posStart[2] = roadPathGetZ(road, e->Id, 0, 0);
    pub.posEnd[2] = roadPathGetZ(road, e->Id, 0, 1);
    // n0 and n1 are the ends in travel direction. With nodes at s 10, 40 and 80 and dirOnRef -1,
    // n0 is the node at 80 and n1 the one at 10, so widthStart applies where travel begins.
    const tRoadPathNodePriv *n0 = nodeAt(u->nodes, pub.dirOnRef == 1 ? 0 : u->nodes.nElem - 1);
    const tRoadPathNodePriv *n1 = nodeAt(u->nodes, pub.dirOnRef == 1 ? u->nodes.nElem - 1 : 0);
    // Only -1 is replaced by a lane width; -2 passes into the profile unchanged. The stored field
    // keeps its marker, so the lane width is looked up again on each update.
    const double w0 = std::fabs(u->widthStart + 1) <= Eps ? laneWidthAt(road, u, n0) : u->widthStart;
    const double w1 = std::fabs(u->widthEnd + 1) <= Eps ? laneWidthAt(road, u, n1) : u->widthEnd;
    roadNode1DListClear(road, &u->widths);
    // The width profile runs from 0 to the path's length, not over the reference line's s.
    roadUpdateNode1DList(road, &u->widths, RNI_Smooth, 0, 0, w0, ROAD_UNSET_VALUE, 1, pub.length, w1,
                         ROAD_UNSET_VALUE, 1);
    roadObjectSetValid(e);
    deleteSupP2DList(&u->p.samples); // the old geometry's; sampled anew when asked for
    return 0;
}

void roadDeleteUserPath(tRoadInst *road, int id)
{
    tRoadObjEntry *e = roadGetObjEntry(road, id);
    tRoadUserPathPriv *u = rec(e);
    if (!u) return;
    // With the deleting flag set, the references other objects hold to this path are left as they
    // are; otherwise they are removed while the path's entry and record still exist.
    if (!(road->Mode & ROAD_MODE_DELETING)) {
        removePathFromAllDrvPaths(road, id, (road->Mode & ROAD_MODE_EDIT) ? "Deleting user path" : nullptr);
        roadPathDeleteConPathsInRoadPathIOList(road, &u->p.pub.inList, 0);
        roadPathDeleteConPathsInRoadPathIOList(road, &u->p.pub.outList, 0);
        roadRemovePathFromOtherRoadPathIOLists(road, id);
        roadUpdateSetTask(road, ROAD_TASK_ROWCTRLS); // the right-of-way controllers drop it
    }
    roadPathReleaseMarkers(road, &u->p);
    roadPathFreePriv(&u->p);
    roadListDeleteElementListDepr(road, &u->nodes);
    roadNode1DListClear(road, &u->widths);
    free(u->widths.Elem);
    roadDeleteObject(road, id);
    // The record is still read here, so it is freed last. The slot is emptied only if it holds
    // this very path, and it is not removed, which keeps the other paths' indices.
    if (tRoadLaneTopology *lt = u->p.carrier;
        lt && u->p.slotIndex >= 0 && u->p.slotIndex < lt->nUserPaths && lt->userPaths[u->p.slotIndex] == u)
        lt->userPaths[u->p.slotIndex] = nullptr;
    free(u);
}

// Called for a reversed link: the path keeps its place and travel direction while the line beneath
// it turns. An offset t of 1.5 becomes -1.5 and dirOnRef 1 becomes -1.
void roadUserPathRevertAllOnLink(tRoadInst *road, tRoadLinkRec *link)
{
    tRoadLaneTopology *lt = link ? link->lt : nullptr;
    for (int i = 0; lt && i < lt->nUserPaths; i++) {
        auto *u = static_cast<tRoadUserPathPriv *>(lt->userPaths[i]);
        if (!u || u->nodes.nElem == 0) continue;
        for (int k = 0; k < u->nodes.nElem; k++) {
            tRoadPathNodePriv *n = nodeAt(u->nodes, k);
            n->lonRef = roadReverseLonRef(n->lonRef);
            n->t = -n->t;
            if (!roadIsUnset(n->gradient)) n->gradient = -n->gradient;
        }
        // The two widths are not swapped, because they belong to the ends in travel direction,
        // which stay the same.
        u->p.pub.dirOnRef = -u->p.pub.dirOnRef;
        roadUpdateSet(road, u->p.objId);
    }
}

// ---- public API ----

int RoadAddUserPath(tRoadInst *road, int parentId, const tRoadUserPath *r)
{
    return roadAddUserPath(road, parentId, r, -1);
}

// Returns the widths as stored, so a marker comes back as the marker and not as the lane width in
// use. A null r makes this a mere check of the id.
int RoadGetUserPath(tRoadInst *road, int id, tRoadUserPath *r)
{
    if (const int rc = roadCheckObjId(road, "Getting user path", id, ROAD_OT_USERPATH); rc != 0) return rc;
    const tRoadUserPathPriv *u = roadUserPathOf(road, id);
    if (r)
        *r = {u->p.pub.trfWeight, u->widthStart, u->widthEnd, roadPathStoredRatio(u->p.trfDensity),
              roadPathStoredRatio(u->p.trfCarRatio), u->p.pub.dirOnRef};
    return 0;
}

// Overwrites the whole record but leaves the nodes alone. Geometry and width profile follow only
// when the queued update runs.
int RoadSetUserPath(tRoadInst *road, int id, const tRoadUserPath *r)
{
    if (const int rc = roadCheckObjId(road, "Setting user path", id, ROAD_OT_USERPATH); rc != 0) return rc;
    if (!r) return ROAD_ERR_ARGUMENT;
    store(roadUserPathOf(road, id), r);
    roadUpdateSet(road, id);
    return 0;
}

int RoadDeleteUserPath(tRoadInst *road, int id)
{
    if (const int rc = roadCheckObjId(road, "Deleting user path", id, ROAD_OT_USERPATH); rc != 0) return rc;
    roadDeleteUserPath(road, id);
    return 0;
}

// ---- kind ----

namespace {

int upAdd(tRoadInst *road, const tRoadAddArgs *a)
{
    return roadAddUserPath(road, a->ParentId, static_cast<const tRoadUserPath *>(a->Record), a->Id);
}
int upGet(tRoadInst *road, int id, void *record, void *)
{
    return RoadGetUserPath(road, id, static_cast<tRoadUserPath *>(record));
}
int upSet(tRoadInst *road, int id, void *record, int)
{
    return RoadSetUserPath(road, id, static_cast<const tRoadUserPath *>(record));
}
int upDelete(tRoadInst *road, int id)
{
    return RoadDeleteUserPath(road, id);
}
void upDeleteAll(tRoadInst *road)
{
    // The table search moves id on to the entry it finds. Each round searches again by id, so no
    // pointer to a deleted entry is carried over.
    int id = 0;
    for (tRoadObjEntry *e; (e = roadObjTableNext(&road->Obj, &id)); id++)
        if (e->Type == ROAD_OT_USERPATH && rec(e)) roadDeleteUserPath(road, id);
}
int upUpdate(tRoadInst *road, tRoadObjEntry *e, int)
{
    return roadUpdateUserPathGeo(road, e);
}
int upInternalId(tRoadInst *, const tRoadObjEntry *e)
{
    const tRoadUserPathPriv *u = rec(e);
    return u ? u->p.slotIndex : -1;
}
// Before a user path: its owner and the owner's lane sections (node offsets by lanes).
int upPredecessors(tRoadInst *road, const tRoadObjEntry *e, tRoadUpdList *lists)
{
    const tRoadUserPathPriv *u = rec(e);
    // The phase serves as the index into lists, so ROAD_UPD_NONE has to be turned away before the
    // first insertion.
    const int main = roadUpdateGetPhase(road, e, nullptr);
    if (!u || !u->p.carrier || main == ROAD_UPD_NONE) return 0;
    const tRoadLaneTopology *lt = u->p.carrier;
    const bool onLink = roadLinkOf(road, lt->ownerId) != nullptr;
    roadUpdListInsert(&lists[main], lt->ownerId, onLink ? 3 : 10);
    for (const tRoadLaneSectionPriv *ls = lt->first; ls; ls = ls->next)
        roadUpdListInsert(&lists[main], ls->objId, onLink ? 4 : 11);
    if (lt->refLineId >= 0) roadUpdListInsert(&lists[main], lt->refLineId, onLink ? 6 : 12);
    return 0;
}
int upLonRange(tRoadInst *, const tRoadObjEntry *e, tRoadLonRange *r)
{
    const tRoadUserPathPriv *u = rec(e);
    if (!u) return -1;
    double f, l;
    roadUserPathNodeRange(u, &f, &l);
    // The range is given in travel direction: nodes at s 20 and 65 with direction -1 run from 65
    // to 20. L is the carrier line's full length, or 0 without a line.
    const int d = u->p.pub.dirOnRef;
    const double L = u->p.carrier && u->p.carrier->refLine ? u->p.carrier->refLine->length : 0;
    *r = tRoadLonRange{d == 1 ? f : l, d == 1 ? l : f, d, u->p.pub.length, 0, 0, 0, L, 0};
    return 0;
}
tRoadObjEntry *upRefLine(tRoadInst *road, const tRoadObjEntry *e)
{
    const tRoadUserPathPriv *u = rec(e);
    return u && u->p.carrier ? roadGetObjEntry(road, u->p.carrier->refLineId) : nullptr;
}
int upChildIds(tRoadInst *, tRoadObjEntry *e, tRoadIdList *ids)
{
    const tRoadUserPathPriv *u = rec(e);
    for (int i = 0; u && i < u->nodes.nElem; i++)
        if (roadIdListAdd(ids, u->nodes.Elem[i]->ObjId) != 0) return ROAD_ERR_MEMORY;
    return 0;
}

tRoadNodeList *hostNodes(tRoadInst *, tRoadObjEntry *path)
{
    tRoadUserPathPriv *u = rec(path);
    return u ? &u->nodes : nullptr;
}
// Gives -1 when the carrier's owner is not a link, as with a path on a junction link.
int hostLinkId(tRoadInst *road, tRoadObjEntry *path)
{
    const tRoadUserPathPriv *u = rec(path);
    return u && u->p.carrier && roadLinkOf(road, u->p.carrier->ownerId) ? u->p.carrier->ownerId : -1;
}
void hostDeletePath(tRoadInst *road, int id)
{
    RoadDeleteUserPath(road, id);
}

} // namespace

void roadUserPathRegisterKind(void)
{
    tRoadKind k{};
    k.RecordSize = sizeof(tRoadUserPath);
    k.Add = upAdd;
    k.Get = upGet;
    k.Set = upSet;
    k.Delete = upDelete;
    k.DeleteAll = upDeleteAll;
    k.Update = upUpdate;
    k.InternalId = upInternalId;
    k.Predecessors = upPredecessors;
    k.LonRange = upLonRange;
    k.LatRefOffset = roadPathLatRefOffset;
    k.RefLine = upRefLine;
    k.ChildIds = upChildIds;
    roadKindRegisterDefault(ROAD_OT_USERPATH, &k);
    // The node host is installed only if this file's kind is the one in force and no host has been
    // set, so an earlier registration is not overwritten.
    if (roadKindGet(ROAD_OT_USERPATH)->Update == upUpdate && !RoadUserPath_NodeHost.Nodes)
        RoadUserPath_NodeHost = {hostNodes, hostLinkId, hostDeletePath};
}
