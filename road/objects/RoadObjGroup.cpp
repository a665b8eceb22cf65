// Object groups: records, add, get, set, delete, element lists, membership by definition, below
// a root object and of junctions by their arms' links, the members' box, and the kind's
// registration. One thread per instance; nothing here runs per cycle.
#include "road/objects/RoadObjGroup.h"

#include "road/core/Road.h"
#include "road/core/RoadKind.h"
#include "road/geometry/RoadRefLine.h"
#include "road/network/RoadDrvPath.h"
#include "road/network/RoadJunction.h"
#include "road/network/RoadLink.h"
#include "road/network/RoadPath.h"
#include "road/network/RoadRoute.h"
#include "road/objects/RoadBgImage.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

// Optional hooks, each tested before its call. Without TrfLightCtrlObjIds a traffic light
// controller is judged by its root object; without BuilderFinish the collected group is centred on
// the box it has at that moment.
tRoadObjGroupServices RoadObjGroup_Services;

namespace {

// NULL for an id that is not a group. The public functions use the result untested because
// roadCheckObjId has already confirmed the type.
tRoadObjGroupPriv *groupOf(tRoadInst *road, int id)
{
    return roadObjGroupOf(roadGetObjEntry(road, id));
}

bool listed(const tRoadObjGroupPriv *g, int objId)
{
    // A linear search; an empty group gives an empty range and therefore false, as does a NULL
    // group.
    return g && std::find(g->elem, g->elem + g->nElem, objId) != g->elem + g->nElem;
}

// Takes objId out of the group's array (order kept) and the group out of the element's list.
void removeElement(tRoadInst *road, tRoadObjGroupPriv *g, int objId)
{
    // objId must stay a by-value parameter: std::remove compares through a reference, and one into
    // g->elem would change its value while the elements shift. The capacity is kept for later
    // additions.
    int *end = std::remove(g->elem, g->elem + g->nElem, objId);
    g->nElem = int(end - g->elem);
    tRoadObjEntry *ge = roadGetObjEntry(road, g->objId);
    // Membership is stored twice, in the group's array and in the element's Groups list, and both
    // sides have to change together.
    if (tRoadObjEntry *e = roadGetObjEntry(road, objId); e && ge) roadObjectRemoveFromObjList(road, ge, &e->Groups);
}

// The group changed its list: its entry is reported updated and the road is no longer valid.
void listChanged(tRoadInst *road, tRoadObjGroupPriv *g)
{
    if (tRoadObjEntry *ge = roadGetObjEntry(road, g->objId)) roadUpdateObjectUpdated(road, ge);
    road->Valid = 0;
}

// Releases memory only. The object entry, the slot and the elements' links to the group must be
// gone before, as roadDeleteObjGroup arranges.
void freeGroup(tRoadObjGroupPriv *g)
{
    if (!g) return;
    free(g->name);
    free(g->elem);
    free(g);
}

// The object that the first piece of a driving path refers to, -1 none.
int drvPathPieceObj(const tRoadDrvPath *dp, int i)
{
    // i selects the piece: a route asks for piece 0, a driving path for each in turn. An index
    // past the count or a piece without a path gives -1.
    return dp && i < dp->count && dp->pieces[i].path ? dp->pieces[i].path->objId : -1;
}

// Implicit membership in a root-object group (depth guards against cycles of references).
bool implicitMember(tRoadInst *road, const tRoadObjGroupPriv *g, int objId, int depth)
{
    // The list is tested before the depth, so an object that is itself listed counts at any level.
    // References are followed from depth 0 to 16; at 17 only this test is still made.
    if (listed(g, objId)) return true;
    const tRoadObjEntry *e = roadGetObjEntry(road, objId);
    if (!e || depth > 16) return false;
    switch (e->Type) {
    case ROAD_OT_CTRL_TRFLIGHT: {
        int *ids = nullptr;
        // One controlled object in the group is enough. If the hook names any objects, their
        // result is final; if it names none, the controller falls through to the root test at the
        // end. The id array belongs to this function and is freed here.
        const int n = RoadObjGroup_Services.TrfLightCtrlObjIds
                          ? RoadObjGroup_Services.TrfLightCtrlObjIds(road, objId, &ids)
                          : 0;
        bool member = false;
        for (int i = 0; i < n && !member; i++) member = implicitMember(road, g, ids[i], depth + 1);
        free(ids);
        if (n > 0) return member;
        break;
    }
    case ROAD_OT_CTRL_ROW: {
        // Its controlled object, where its kind names it.
        const tRoadKind *k = roadKindGet(e->Type);
        // No hook or no controlled object means no membership; unlike the traffic light case there
        // is no fall-back to the root object.
        const int on = k->GetDependsOn ? k->GetDependsOn(road, e) : -1;
        return on >= 0 && implicitMember(road, g, on, depth + 1);
    }
    case ROAD_OT_ROUTE: {
        const tRoadRoute *r = roadRouteOf(road, objId);
        // A route is judged by the first piece of its path alone, so one that starts outside the
        // group and later enters it is not a member.
        const int first = drvPathPieceObj(r ? r->drvPath : nullptr, 0);
        return first >= 0 && implicitMember(road, g, first, depth + 1);
    }
    case ROAD_OT_DRVPATH: {
        const tRoadDrvPath *dp = roadDrvPathOf(road, objId);
        // A driving path is a member as soon as any of its pieces is, wherever in the path that
        // piece lies.
        for (int i = 0; dp && i < dp->count; i++)
            if (const int o = drvPathPieceObj(dp, i); o >= 0 && implicitMember(road, g, o, depth + 1)) return true;
        return false;
    }
    default: break;
    }
    // Everything else belongs to the group through its root: an object whose root is link 5 is a
    // member when 5 is listed. A root equal to objId needs no second search, as the first line has
    // already looked for it.
    const int root = roadObjIdGetRootObjId(road, objId, 0);
    return root >= 0 && root != objId && listed(g, root);
}

// Joins box b into a (a[0] > a[3]: a is empty).
void join(double a[6], const double b[6])
{
    // An empty b must not be joined, since its inverted limits are not real coordinates. An empty
    // a needs no special case: with 1e300 as minimum and -1e300 as maximum, the first real box
    // replaces both.
    if (b[0] > b[3]) return;
    for (int i = 0; i < 3; i++) a[i] = std::min(a[i], b[i]), a[i + 3] = std::max(a[i + 3], b[i + 3]);
}

// The box of a root object as the builder left it; false when it has none.
bool rootBox(tRoadInst *road, int objId, double box[6])
{
    const tRoadObjEntry *e = roadGetObjEntry(road, objId);
    if (!e) return false;
    const double *b = nullptr;
    switch (e->Type) {
    case ROAD_OT_LINK:
        if (const tRoadLinkRec *l = roadLinkOf(road, objId)) b = l->bbox;
        break;
    case ROAD_OT_JUNCTION:
        if (const tRoadJunctionPriv *j = roadJunctionOf(road, objId)) b = j->bbox;
        break;
    case ROAD_OT_BGIMAGE:
        if (const tRoadBgImageObj *img = roadBgImageOf(e)) b = img->bbox;
        break;
    case ROAD_OT_REFLINE:
        if (const auto *line = static_cast<const tRoadRefLinePriv *>(e->Record)) b = line->bbox;
        break;
    default: return false;
    }
    // A box with its minimum above its maximum in x or y counts as none. box is written only on
    // success, so the caller may use it only after true.
    if (!b || b[0] > b[3] || b[1] > b[4]) return false;
    std::memcpy(box, b, 6 * sizeof(double));
    return true;
}

int kindAdd(tRoadInst *road, const tRoadAddArgs *a)
{
    return roadAddObjGroup(road, static_cast<const tRoadObjGroup *>(a->Record), a->Id);
}

int kindGet(tRoadInst *road, int id, void *rec, void *)
{
    return RoadGetObjGroup(road, id, static_cast<tRoadObjGroup *>(rec));
}

int kindSet(tRoadInst *road, int id, void *rec, int)
{
    return RoadSetObjGroup(road, id, static_cast<const tRoadObjGroup *>(rec));
}

void kindDeleteAll(tRoadInst *road)
{
    // Goes by record instead of by id, so no id check is needed; empty slots are skipped.
    for (int i = 0; i < road->GroupSlots.Cap; i++)
        if (tRoadObjGroupPriv *g = road->GroupSlots.Slot[i]) roadDeleteObjGroup(road, g);
}

// Reports the elements as the group's children, in list order. If the id list cannot grow, the
// walk stops with ROAD_ERR_MEMORY and the ids added so far stay in it.
int kindChildIds(tRoadInst *road, tRoadObjEntry *e, tRoadIdList *ids)
{
    const tRoadObjGroupPriv *g = roadObjGroupOf(e);
    for (int i = 0; g && i < g->nElem; i++)
        if (roadIdListAdd(ids, g->elem[i]) != 0) return ROAD_ERR_MEMORY;
    (void)road;
    return 0;
}

} // namespace

tRoadObjGroupPriv *roadObjGroupOf(const tRoadObjEntry *e)
{
    // The type test has to come before the cast because Record is untyped; NULL goes in and out,
    // so look-up results can be passed unchecked.
    return e && e->Type == ROAD_OT_OBJGROUP ? static_cast<tRoadObjGroupPriv *>(e->Record) : nullptr;
}

// Decides what a ROAD_OBJGROUP_ROOT group may hold. RoadObjGroupAddElement, RoadSetObjGroup and
// RoadObjGroupCollectAllRootObjects all ask here, so a new type added to the switch reaches all
// three; rootBox needs a case for it too, or it adds nothing to the group's box.
int roadObjGroupIsRootObject(tRoadInst *road, int objId)
{
    const tRoadObjEntry *e = roadGetObjEntry(road, objId);
    if (!e) return 0;
    switch (e->Type) {
    case ROAD_OT_JUNCTION:
    case ROAD_OT_LINK:
    case ROAD_OT_BGIMAGE: return 1;
    case ROAD_OT_REFLINE: {
        const auto *line = static_cast<const tRoadRefLinePriv *>(e->Record);
        // Of the reference lines only the global ones stand on their own as root objects.
        return line && line->kind == ROAD_RL_GLOBAL;
    }
    default: return 0;
    }
}

// ---- groups ----

int RoadAddObjGroup(tRoadInst *road, const tRoadObjGroup *rec)
{
    if (!road) return -1;
    return roadAddObjGroup(road, rec, -1);
}

// rec may be NULL, which gives an unnamed group with kind and position zero. Each failing step
// undoes the earlier ones, and the group counter is raised only once nothing can fail any more.
int roadAddObjGroup(tRoadInst *road, const tRoadObjGroup *rec, int wantedId)
{
    if (!road) return -1;
    auto *g = static_cast<tRoadObjGroupPriv *>(calloc(1, sizeof(tRoadObjGroupPriv)));
    char *name = rec && rec->name ? roadStrDup(rec->name, nullptr) : nullptr;
    // A record without a name is valid, so a NULL name is a failure only when there was one to
    // copy.
    if (!g || (rec && rec->name && !name)) {
        free(g);
        free(name);
        roadLog(road, ROAD_ERR_MEMORY, ROAD_MSG_ERROR, "Adding object group - memory allocation failed");
        return -1;
    }
    const int id = roadAddObject(road, -1, ROAD_OT_OBJGROUP, g, wantedId);
    if (id < 0) {
        roadLog(road, ROAD_ERR_OBJID, ROAD_MSG_ERROR, "Adding object group - creating object failed");
        free(name);
        free(g);
        return -1;
    }
    g->slot = roadSlotsAdd(road->GroupSlots, g);
    if (g->slot < 0) {
        roadLog(road, ROAD_ERR_MEMORY, ROAD_MSG_ERROR, "Adding object group - memory allocation failed");
        // roadAddObject has already entered g in the object table, so the entry is removed before
        // the record is freed.
        roadDeleteObject(road, id);
        free(name);
        free(g);
        return -1;
    }
    g->objId = id;
    g->name = name;
    if (rec) g->kind = rec->kind, g->x = rec->x, g->y = rec->y, g->z = rec->z;
    // Paired with the decrement in roadDeleteObjGroup.
    road->Obj.nGroups++;
    roadUpdateSetDependenciesAdd(road, id);
    return id;
}

int RoadGetObjGroup(tRoadInst *road, int groupObjId, tRoadObjGroup *rec)
{
    const int rc = roadCheckObjId(road, "Getting object group", groupObjId, ROAD_OT_OBJGROUP);
    if (rc != 0) return rc;
    if (!rec) return ROAD_ERR_ARGUMENT;
    const tRoadObjGroupPriv *g = groupOf(road, groupObjId);
    rec->kind = g->kind;
    // The copy belongs to the caller and is released with RoadFreeObjGroupContent. A name already
    // in rec is overwritten, not freed.
    rec->name = roadStrDup(g->name, nullptr);
    rec->x = g->x, rec->y = g->y, rec->z = g->z;
    return 0;
}

int RoadSetObjGroup(tRoadInst *road, int groupObjId, const tRoadObjGroup *rec)
{
    const int rc = roadCheckObjId(road, "Setting object group", groupObjId, ROAD_OT_OBJGROUP);
    if (rc != 0) return rc;
    if (!rec) return ROAD_ERR_ARGUMENT;
    tRoadObjGroupPriv *g = groupOf(road, groupObjId);
    // Only the change to a root-object group narrows what may be listed, so existing elements are
    // filtered just then; other changes of kind keep the list.
    if (rec->kind == ROAD_OBJGROUP_ROOT && g->kind != ROAD_OBJGROUP_ROOT) {
        int removed = 0;
        // i advances only past elements that stay, because a removal moves the next one into
        // position i. With 3, 8, 4 and only 8 not a root object, 8 goes at i = 1 and 4 is then
        // tested at the same index.
        for (int i = 0; i < g->nElem;) {
            if (roadObjGroupIsRootObject(road, g->elem[i])) {
                i++;
                continue;
            }
            removeElement(road, g, g->elem[i]);
            removed++;
        }
        if (removed > 0) {
            roadLog(road, 0, ROAD_MSG_INFO, "Setting object group - removed %d non-root objects", removed);
            // Reported once after the loop rather than for each removed element.
            listChanged(road, g);
        }
    }
    // The new name is copied before the old one is freed, so a failed copy leaves name, kind and
    // position as they were.
    char *name = rec->name ? roadStrDup(rec->name, nullptr) : nullptr;
    if (rec->name && !name) return ROAD_ERR_MEMORY;
    free(g->name);
    g->name = name;
    g->kind = rec->kind;
    g->x = rec->x, g->y = rec->y, g->z = rec->z;
    return 0;
}

int RoadDeleteObjGroup(tRoadInst *road, int groupObjId)
{
    const int rc = roadCheckObjId(road, "Deleting object group", groupObjId, ROAD_OT_OBJGROUP);
    if (rc != 0) return rc;
    roadDeleteObjGroup(road, groupOf(road, groupObjId));
    return 0;
}

void roadDeleteObjGroup(tRoadInst *road, tRoadObjGroupPriv *g)
{
    if (!road || !g) return;
    tRoadObjEntry *ge = roadGetObjEntry(road, g->objId);
    // The elements are unlinked while the group's entry still exists, since that entry is what is
    // taken out of their Groups lists.
    for (int i = 0; i < g->nElem && ge; i++)
        if (tRoadObjEntry *e = roadGetObjEntry(road, g->elem[i])) roadObjectRemoveFromObjList(road, ge, &e->Groups);
    // Emptied before the entry is deleted, so anything that reads the list during the deletion
    // finds no elements.
    g->nElem = 0;
    roadDeleteObject(road, g->objId);
    roadSlotsRemove(road->GroupSlots, g, g->slot);
    road->Obj.nGroups--;
    freeGroup(g);
}

void RoadFreeObjGroupContent(tRoadObjGroup *rec)
{
    if (!rec) return;
    free(rec->name);
    // Makes a second call on the same record harmless.
    rec->name = nullptr;
}

// ---- elements ----

int RoadObjGroupAddElement(tRoadInst *road, int groupObjId, int objId)
{
    const char *what = "Adding element to object group";
    int rc = roadCheckObjId(road, "Adding element to object group - invalid object group objId", groupObjId,
                            ROAD_OT_OBJGROUP);
    if (rc != 0) return rc;
    rc = roadCheckObjId(road, "Adding element to object group - invalid element objId", objId, -1);
    if (rc != 0) return rc;
    tRoadObjGroupPriv *g = groupOf(road, groupObjId);
    tRoadObjEntry *e = roadGetObjEntry(road, objId);
    // Groups do not nest, so no membership test has to descend from one group into another.
    if (e->Type == ROAD_OT_OBJGROUP)
        return roadLog(road, -1, ROAD_MSG_ERROR, "%s - an object group can not be element of an object group", what);
    // Together with the filter in RoadSetObjGroup this keeps a root-object group free of other
    // objects.
    if (g->kind == ROAD_OBJGROUP_ROOT && !roadObjGroupIsRootObject(road, objId))
        return roadLog(road, -1, ROAD_MSG_ERROR,
                       "%s - only certain root objects can be element of this object group", what);
    // Adding an element twice succeeds without a second entry and without making the road invalid.
    if (listed(g, objId)) return 0;
    if (g->nElem == g->elemCap) {
        // The capacity goes 2, 4, 8 and so on.
        const int cap = g->elemCap > 0 ? 2 * g->elemCap : 2;
        void *a = realloc(g->elem, size_t(cap) * sizeof(int));
        if (!a) return roadLog(road, ROAD_ERR_MEMORY, ROAD_MSG_ERROR, "%s - memory allocation failed", what);
        // Stored at once because realloc may have moved the array and the old pointer is then
        // dead. If the next step fails, only the capacity has changed.
        g->elem = static_cast<int *>(a);
        g->elemCap = cap;
    }
    // The link in the element comes first because it can fail; the append after it cannot, as the
    // room is already there. The two sides therefore never disagree.
    if (roadObjectAddToObjList(road, roadGetObjEntry(road, groupObjId), &e->Groups) != 0)
        return roadLog(road, ROAD_ERR_MEMORY, ROAD_MSG_ERROR, "%s - memory allocation failed", what);
    g->elem[g->nElem++] = objId;
    listChanged(road, g);
    return 0;
}

int RoadObjGroupRemoveElement(tRoadInst *road, int groupObjId, int objId)
{
    const int rc = roadCheckObjId(road, "Removing element from object group", groupObjId, ROAD_OT_OBJGROUP);
    if (rc != 0) return rc;
    tRoadObjGroupPriv *g = groupOf(road, groupObjId);
    // objId is not checked on its own: an id that does not exist is simply not listed and gives -1
    // as well.
    if (!listed(g, objId)) return -1;
    removeElement(road, g, objId);
    listChanged(road, g);
    return 0;
}

// Detaches one object from all its groups. It is reached through
// Road_Services.ObjGroupRemoveFromAll, which roadObjGroupRegisterKind sets.
void roadObjGroupRemoveFromAll(tRoadInst *road, tRoadObjEntry *e)
{
    if (!road || !e) return;
    for (int i = 0; i < e->Groups.Cap; i++) {
        tRoadObjEntry *ge = e->Groups.Entry ? e->Groups.Entry[i] : nullptr;
        tRoadObjGroupPriv *g = roadObjGroupOf(ge);
        if (!g) continue;
        // Has the element's entry at hand and uses it directly, where removeElement would look it
        // up by id. Array and Groups list are again changed as a pair.
        int *end = std::remove(g->elem, g->elem + g->nElem, e->Id);
        g->nElem = int(end - g->elem);
        roadObjectRemoveFromObjList(road, ge, &e->Groups);
        listChanged(road, g);
    }
}

int RoadObjGroupIsElement(tRoadInst *road, int groupObjId, int objId)
{
    const int rc = roadCheckObjId(road, "Checking element of object group", groupObjId, ROAD_OT_OBJGROUP);
    if (rc != 0) return rc;
    // Looks at the list only; objects that belong through their root are not found here.
    return roadObjGroupIsElementByDef(road, groupObjId, objId);
}

int roadObjGroupIsElementByDef(tRoadInst *road, int groupObjId, int objId)
{
    // An id that is not a group gives 0 rather than an error, because listed accepts NULL.
    return listed(groupOf(road, groupObjId), objId) ? 1 : 0;
}

int roadObjGroupIsElementByDefOrImplicit(tRoadInst *road, int groupObjId, int objId)
{
    const tRoadObjGroupPriv *g = groupOf(road, groupObjId);
    if (!g) return 0;
    // Only root-object groups have implicit members; in other kinds an object must be listed
    // itself.
    return g->kind == ROAD_OBJGROUP_ROOT ? roadObjGroupIsElementByDefOrRootObject(road, groupObjId, objId)
                                         : listed(g, objId) ? 1 : 0;
}

int roadObjGroupIsElementByDefOrRootObject(tRoadInst *road, int groupObjId, int objId)
{
    const tRoadObjGroupPriv *g = groupOf(road, groupObjId);
    if (!g) return 0;
    if (g->kind != ROAD_OBJGROUP_ROOT) return listed(g, objId) ? 1 : 0;
    return implicitMember(road, g, objId, 0) ? 1 : 0;
}

int roadObjGroupJArmIsElementByDep(tRoadInst *road, int groupObjId, int juncObjId, int armObjId, int *n,
                                   int **ids)
{
    const tRoadJunctionArmPriv *arm = roadJunctionArmOf(road, armObjId);
    tRoadObjEntry *je = roadGetObjEntry(road, juncObjId);
    // n may be NULL to ask only for the yes or no; with n given, ids is required.
    if (!arm || !je || (n && !ids)) return 0;
    (void)groupObjId;
    int found = 0;
    const auto add = [&](int id) {
        // Hits are counted even without lists or when the id is already in them, so the result is
        // the same in both uses.
        found++;
        if (n && !roadObjectIsInObjIdList(id, *n, *ids)) roadObjectAddToObjIdList(id, n, ids);
    };
    // The arm's link comes first; a negative linkId means the arm has none.
    if (arm->linkId >= 0) add(arm->linkId);
    for (int i = 0; i < je->Children.Cap; i++) {
        const tRoadObjEntry *c = je->Children.Entry[i];
        if (!c || c->Type != ROAD_OT_REFLINE) continue;
        const auto *line = static_cast<const tRoadRefLinePriv *>(c->Record);
        if (!line || line->kind != ROAD_RL_JUNCTION) continue;
        bool hit = false;
        // A line of the junction belongs to the arm if either end refers to the arm itself or to
        // something whose root is the arm's link. For an arm with link 12, a line starting at an
        // object below link 12 is a hit. Negative references are unset ends.
        for (int ref : {line->startRefId, line->endRefId}) {
            if (ref < 0) continue;
            if (ref == armObjId) hit = true;
            if (arm->linkId >= 0 && roadObjIdGetRootObjId(road, ref, 0) == arm->linkId) hit = true;
        }
        if (hit) add(c->Id);
    }
    return found > 0;
}

int roadObjGroupJuncIsElementByDep(tRoadInst *road, int groupObjId, int juncObjId, int *nArms, int **armIds,
                                   int *nObjs, int **objIds)
{
    // The lists are filled only when all four pointers are given. They are then reset before the
    // first return, so the caller can free them whatever the result.
    const bool lists = nArms && armIds && nObjs && objIds;
    if (lists) *nArms = *nObjs = 0, *armIds = *objIds = nullptr;
    const tRoadObjGroupPriv *g = groupOf(road, groupObjId);
    const tRoadJunctionPriv *j = roadJunctionOf(road, juncObjId);
    if (!g || !j) return 0;
    int nListed = 0;
    // The walk ends at lastArm whatever its next pointer holds.
    for (const tRoadJunctionArmPriv *a = j->firstArm; a; a = a == j->lastArm ? nullptr : a->next) {
        if (a->linkId >= 0 && listed(g, a->linkId)) {
            nListed++;
            // Without lists the answer is known once enough arms are listed; with lists the
            // remaining arms still have to be visited.
            if (!lists && roadJunctionHasValidNumOfArms(j->type, nListed)) return 1;
            continue;
        }
        if (!lists) continue;
        // The lists collect the arms whose link is not in the group, along with the links and
        // reference lines that go with them.
        roadObjectAddToObjIdList(a->objId, nArms, armIds);
        roadObjGroupJArmIsElementByDep(road, groupObjId, juncObjId, a->objId, nObjs, objIds);
    }
    if (roadJunctionHasValidNumOfArms(j->type, nListed)) return 1;
    if (lists) {
        // On a 0 result the lists are given back empty, so their contents mean something only
        // together with 1.
        free(*armIds), free(*objIds);
        *armIds = *objIds = nullptr;
        *nArms = *nObjs = 0;
    }
    return 0;
}

int RoadObjGroupGetAllElements(tRoadInst *road, int groupObjId, int **ids)
{
    // Cleared before the check, so the pointer is valid to free even after an error.
    if (ids) *ids = nullptr;
    const int rc = roadCheckObjId(road, "Getting all elements of object group", groupObjId, ROAD_OT_OBJGROUP);
    if (rc != 0) return rc;
    return RoadGetAllChildObjIds(road, groupObjId, ids);
}

void roadObjGroupsCalcBBoxes(tRoadInst *road)
{
    if (!road) return;
    // Image boxes are computed first because rootBox reads them in the loop below.
    for (int i = 0; i < road->BgImageSlots.Cap; i++)
        if (tRoadBgImageObj *img = road->BgImageSlots.Slot[i]) roadBgImageCalcBBox(img);
    for (int i = 0; i < road->GroupSlots.Cap; i++) {
        tRoadObjGroupPriv *g = road->GroupSlots.Slot[i];
        if (!g) continue;
        double box[6] = {1e300, 1e300, 1e300, -1e300, -1e300, -1e300}, b[6];
        for (int k = 0; k < g->nElem; k++) {
            // An element that is not a root object contributes the whole box of its root, so a
            // group with a single object of a link gets the box of that link.
            const int root = roadObjGroupIsRootObject(road, g->elem[k]) ? g->elem[k]
                                                                         : roadObjIdGetRootObjId(road, g->elem[k], 0);
            if (rootBox(road, root, b)) join(box, b);
        }
        // Still inverted means that no element had a box; the group then gets all zeros rather
        // than the 1e300 limits.
        if (box[0] > box[3]) std::fill(box, box + 6, 0.0);
        std::memcpy(g->bbox, box, sizeof box);
    }
}

int RoadObjGroupGetBoundingBox(tRoadInst *road, int groupObjId, double box[6])
{
    const int rc = roadCheckObjId(road, "Getting bbox of object group", groupObjId, ROAD_OT_OBJGROUP);
    if (rc != 0) return rc;
    if (!box) return ROAD_ERR_ARGUMENT;
    // Returns the box stored by the last roadObjGroupsCalcBBoxes; later changes to the list do not
    // show until that runs again.
    std::memcpy(box, groupOf(road, groupObjId)->bbox, 6 * sizeof(double));
    return 0;
}

int roadObjGroupAdaptPositionToBBoxCenter(tRoadInst *road, int groupObjId)
{
    const int rc = roadCheckObjId(road, "Adapt position of object group", groupObjId, ROAD_OT_OBJGROUP);
    if (rc != 0) return rc;
    tRoadObjGroupPriv *g = groupOf(road, groupObjId);
    // The midpoint on each axis: a box from 10 to 30 in x gives 20. A group with the all-zero box
    // is placed at the origin.
    g->x = (g->bbox[0] + g->bbox[3]) / 2;
    g->y = (g->bbox[1] + g->bbox[4]) / 2;
    g->z = (g->bbox[2] + g->bbox[5]) / 2;
    return 0;
}

int RoadObjGroupCollectAllRootObjects(tRoadInst *road)
{
    if (!road) return -1;
    const tRoadObjGroup rec{ROAD_OBJGROUP_ROOT, nullptr, 0, 0, 0};
    const int gid = roadAddObjGroup(road, &rec, -1);
    if (gid < 0) {
        roadLog(road, -1, ROAD_MSG_ERROR, "Collecting all root objects - adding object group failed");
        return -1;
    }
    int id = 0;
    // roadObjTableNext moves id to the entry it returns, and the increment steps past it. The new
    // group also turns up in this walk and is skipped, as a group is not a root object.
    for (tRoadObjEntry *e; (e = roadObjTableNext(&road->Obj, &id)); id++) {
        if (!roadObjGroupIsRootObject(road, id)) continue;
        if (RoadObjGroupAddElement(road, gid, id) != 0) {
            // A partly filled group is not left behind; deleting it also unlinks the elements
            // already added.
            RoadDeleteObjGroup(road, gid);
            return -1;
        }
    }
    // Must run before the position is set: a new group's box is all zero until the boxes have been
    // calculated.
    if (RoadObjGroup_Services.BuilderFinish) RoadObjGroup_Services.BuilderFinish(road);
    roadObjGroupAdaptPositionToBBoxCenter(road, gid);
    return gid;
}

void roadObjGroupRegisterKind(void)
{
    tRoadKind k{};
    k.RecordSize = sizeof(tRoadObjGroup);
    k.FreeContent = [](tRoadInst *, int, void *rec) { RoadFreeObjGroupContent(static_cast<tRoadObjGroup *>(rec)); };
    k.Add = kindAdd;
    k.Get = kindGet;
    k.Set = kindSet;
    // The checked function, so an id that is not a group gives the check's code.
    k.Delete = RoadDeleteObjGroup;
    k.DeleteAll = kindDeleteAll;
    k.InternalId = [](tRoadInst *, const tRoadObjEntry *e) {
        const tRoadObjGroupPriv *g = roadObjGroupOf(e);
        return g ? g->slot : -1;
    };
    k.ChildIds = kindChildIds;
    roadKindRegisterDefault(ROAD_OT_OBJGROUP, &k);
    // Set only while empty, so a function installed earlier stays in place and repeated
    // registration changes nothing.
    if (!Road_Services.ObjGroupRemoveFromAll) Road_Services.ObjGroupRemoveFromAll = roadObjGroupRemoveFromAll;
}
