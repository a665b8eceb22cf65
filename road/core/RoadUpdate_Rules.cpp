// Road update dependency rules: every object fills its own successor lists (what follows it in
// each of its phases) and enters the lists of the objects it follows, mirror-image; the core
// applies the rules it sees in the object tree (an object recomputed within its parent, the
// road-wide tasks) and the kinds add those that live in their records. Kept right when objects
// come, go or change their place. One thread per instance; nothing here runs per cycle.
#include "road/core/RoadUpdate.h"

#include "road/core/Road.h"
#include "road/core/RoadKind.h"

#include <cstdlib>
#include <initializer_list>

namespace {

// Types recomputed within their parent: they name (their parent, its main phase) in list 0.
bool followsParent(int t)
{
    return t == 1 || t == 2 || t == 3 || t == 4 || (t >= 10 && t <= 12) || t == 21 || t == 101 ||
           t == 103 || t == 601 || t == 602;
}

void addSucc(tRoadObjEntry *e, int list, int id, int phase)
{
    if (tRoadUpdList *l = roadUpdateSuccList(e, list)) roadUpdListInsert(l, id, phase);
}

void addTasks(tRoadObjEntry *e, int list, std::initializer_list<int> tasks)
{
    for (int t : tasks) addSucc(e, list, RoadUpdTaskPair[t].ObjId, RoadUpdTaskPair[t].Phase);
}

// The successor rules of an object into its own lists.
void setSuccessorUpdates(tRoadInst *road, tRoadObjEntry *e)
{
    const int t = e->Type;
    if (followsParent(t) && e->Parent && e->Parent->Record) {
        const int pm = roadUpdateGetPhase(road, e->Parent, nullptr);
        if (pm != ROAD_UPD_NONE) addSucc(e, 0, e->Parent->Id, pm);
    }
    const int main = roadUpdateGetPhase(road, e, nullptr);
    if (t == ROAD_OT_CTRL_TRFLIGHT) addTasks(e, 0, {ROAD_TASK_TLCTRLS});
    if (t == ROAD_OT_CTRL_ROW) addTasks(e, 0, {ROAD_TASK_ROWCTRLS});
    if (t == ROAD_OT_ROUTE) addTasks(e, 0, {ROAD_TASK_ROUTES});
    if (roadObjTypeIsMarker(t)) addTasks(e, 15, {ROAD_TASK_PATHMARKERS, ROAD_TASK_ROWCTRLS});
    if (t == ROAD_OT_TRFBARRIER || t == ROAD_OT_ROADMARKING) addTasks(e, 15, {ROAD_TASK_CTL});
    if ((t == ROAD_OT_LANEPATH || t == ROAD_OT_USERPATH || t == ROAD_OT_CONPATH) &&
        main != ROAD_UPD_NONE)
        addTasks(e, main, {ROAD_TASK_PATHIOLISTS, ROAD_TASK_ROUTES, ROAD_TASK_PATHMARKERS,
                           ROAD_TASK_ROWCTRLS});
    const tRoadKind *k = roadKindGet(t);
    if (k->Successors) k->Successors(road, e);
}

// The predecessor pairs of X, one list per phase of X: the mirror of the parent rule (each
// child recomputed within X names X in its list 0), then the kind's own.
void getPredecessorUpdates(tRoadInst *road, const tRoadObjEntry *x, tRoadUpdList *lists)
{
    const int main = roadUpdateGetPhase(road, x, nullptr);
    if (main != ROAD_UPD_NONE && x->Record)
        for (int i = 0; i < x->Children.Cap; i++) {
            const tRoadObjEntry *c = x->Children.Entry[i];
            if (c && followsParent(c->Type)) roadUpdListInsert(&lists[main], c->Id, 0);
        }
    const tRoadKind *k = roadKindGet(x->Type);
    if (k->Predecessors) k->Predecessors(road, x, lists);
}

bool skipped(const tRoadInst *road, const tRoadObjEntry *e)
{
    return (e->Type == ROAD_OT_SUPPORTPOINT1D || e->Type == ROAD_OT_NODE1D) &&
           (road->Mode & (ROAD_MODE_BULK | ROAD_MODE_BULK2));
}

// Adds (true) or removes the pairs (x, k) in its predecessors' lists.
void linkPredecessors(tRoadInst *road, tRoadObjEntry *x, bool add)
{
    // Scratch lists, one set per object added or removed: from the road's arena, whose free
    // lists hand the same pieces out again for the next object.
    tRoadUpdList lists[ROAD_nUpdPhases] = {};
    for (tRoadUpdList &l : lists) l.Arena = road->Arena;
    getPredecessorUpdates(road, x, lists);
    for (int k = 0; k < ROAD_nUpdPhases; k++) {
        for (int i = 0; i < lists[k].n; i++) {
            tRoadObjEntry *p = roadGetObjEntry(road, lists[k].Pairs[i].ObjId);
            const int q = lists[k].Pairs[i].Phase;
            if (!p || q < 0 || q >= ROAD_nUpdPhases) continue;
            if (add)
                addSucc(p, q, x->Id, k);
            else
                roadUpdListRemove(roadUpdateSuccFind(p, q), x->Id, k);
        }
        roadUpdListFree(&lists[k]);
    }
}

// Empties the object's lists and fills them again from the rules. The lists keep their blocks:
// a refresh refills nearly the same pairs, and a junction's refresh runs once for each arm it
// connects over the trees of all its links, so freeing and allocating them again cost the reader
// more than the rules themselves. An empty list reads as no list.
void rebuildOwn(tRoadInst *road, tRoadObjEntry *e)
{
    tRoadSuccLists &s = e->Succ;
    for (int i = 0; i < s.n; i++) {
        tRoadUpdList *l = s.At[i].List;
        for (int j = 0; j < l->n; j++) l->Pairs[j] = {-1, ROAD_UPD_NONE};
        l->n = 0;
    }
    setSuccessorUpdates(road, e);
}

// Applies fn to the object id and to all its descendants (its children by its kind), each
// before its children and those in their order, as a walk down the tree takes them. The ids
// still to go wait in one list for the whole tree, so that a tree costs no allocation an object
// (a junction's arms refresh the trees of all its links).
void forTree(tRoadInst *road, int id, void (*fn)(tRoadInst *, tRoadObjEntry *))
{
    tRoadIdList pending{}, kids{};
    if (roadIdListAdd(&pending, id) != 0) return;
    while (pending.n > 0) {
        const int at = pending.Ids[--pending.n];
        tRoadObjEntry *e = roadGetObjEntry(road, at);
        if (!e) continue;
        fn(road, e);
        // The children as RoadGetAllChildObjIds names them.
        if (roadCheckObjId(road, "getting all child object ids", at, -1) != 0) continue;
        const tRoadKind *k = roadKindGet(e->Type);
        kids.n = 0;
        if (!k->ChildIds || k->ChildIds(road, e, &kids) < 0) continue;
        for (int i = kids.n - 1; i >= 0; i--)
            if (roadIdListAdd(&pending, kids.Ids[i]) != 0) break;
    }
    roadIdListFree(&pending);
    roadIdListFree(&kids);
}

// Rebuilds the lists of an object and of what its kind names with it.
void refreshOne(tRoadInst *road, tRoadObjEntry *e)
{
    rebuildOwn(road, e);
    const tRoadKind *k = roadKindGet(e->Type);
    tRoadIdList also{};
    if (k->RefreshAlso) k->RefreshAlso(road, e, &also);
    for (int i = 0; i < also.n; i++)
        if (tRoadObjEntry *a = roadGetObjEntry(road, also.Ids[i])) rebuildOwn(road, a);
    roadIdListFree(&also);
}

void refresh(tRoadInst *road, int id)
{
    forTree(road, id, refreshOne);
}

void refreshNeighbours(tRoadInst *road, int id)
{
    tRoadObjEntry *e = roadGetObjEntry(road, id);
    if (!e) return;
    const tRoadKind *k = roadKindGet(e->Type);
    tRoadIdList ids{};
    if (k->RefreshNeighbours) k->RefreshNeighbours(road, e, &ids);
    for (int i = 0; i < ids.n; i++) refresh(road, ids.Ids[i]);
    roadIdListFree(&ids);
}

// Rebuilds the successor lists of the lane paths of every lane of a lane section.
void refreshLanePaths(tRoadInst *road, const tRoadObjEntry *ls)
{
    for (int i = 0; ls && i < ls->Children.Cap; i++) {
        const tRoadObjEntry *lane = ls->Children.Entry[i];
        if (!lane || lane->Type != ROAD_OT_LANE) continue;
        for (int j = 0; j < lane->Children.Cap; j++) {
            tRoadObjEntry *p = lane->Children.Entry[j];
            if (p && p->Type == ROAD_OT_LANEPATH) rebuildOwn(road, p);
        }
    }
}

} // namespace

int roadUpdateSetDependenciesAdd(tRoadInst *road, int id)
{
    if (!road || (road->Mode & ROAD_MODE_DELETING)) return 0;
    tRoadObjEntry *e = roadGetObjEntry(road, id);
    if (!e) return -1;
    if (skipped(road, e)) return 0;
    setSuccessorUpdates(road, e);
    if (e->Type == ROAD_OT_SUPPORTPOINT2D) return 0; // it names others only
    linkPredecessors(road, e, true);
    return 0;
}

int roadUpdateSetDependenciesDelete(tRoadInst *road, int id)
{
    if (!road || (road->Mode & ROAD_MODE_DELETING)) return 0;
    tRoadObjEntry *e = roadGetObjEntry(road, id);
    if (!e) return -1;
    if (skipped(road, e)) return 0;
    const tRoadKind *k = roadKindGet(e->Type);
    if (e->Type == ROAD_OT_SUPPORTPOINT2D && k->DependenciesDelete)
        k->DependenciesDelete(road, e);
    else
        linkPredecessors(road, e, false);
    roadUpdateUnqueueObject(road, id);
    return 0;
}

int roadUpdateSetDependenciesAll(tRoadInst *road, int clearFirst)
{
    if (!road) return 0;
    int id = 0;
    for (tRoadObjEntry *e; (e = roadObjTableNext(&road->Obj, &id)); id++) {
        if (clearFirst == 1) roadUpdateObjectCleanUpdateLists(road, e);
        setSuccessorUpdates(road, e);
    }
    return road->Obj.Cap;
}

void roadUpdateRefreshDependenciesJunc(tRoadInst *road, int junctionId)
{
    refreshNeighbours(road, junctionId);
    refresh(road, junctionId);
}

void roadUpdateRefreshDependenciesLink(tRoadInst *road, int linkId)
{
    refresh(road, linkId);
    refreshNeighbours(road, linkId);
}

void roadUpdateRefreshDependenciesRL(tRoadInst *road, int refLineId)
{
    refresh(road, refLineId);
}

void roadUpdateRemoveUpdateDependencies(tRoadInst *road, int id)
{
    tRoadObjEntry *e = roadGetObjEntry(road, id);
    if (!e) return;
    linkPredecessors(road, e, false);
    roadUpdateObjectCleanUpdateLists(road, e);
}

void roadUpdateObjectCleanUpdateLists(tRoadInst *, tRoadObjEntry *entry)
{
    if (!entry) return;
    tRoadSuccLists &s = entry->Succ;
    for (int i = 0; i < s.n; i++) roadUpdListDelete(&s.At[i].List);
    tRoadArena *a = s.Arena;
    if (a)
        roadArenaGive(a, s.At, s.Cap * int(sizeof(tRoadSuccList)));
    else
        free(s.At);
    s = tRoadSuccLists{};
    s.Arena = a;
}

void roadUpdateObjectAndChildrenCleanUpdateLists(tRoadInst *road, int id)
{
    forTree(road, id, roadUpdateObjectCleanUpdateLists);
}

void roadUpdateHandleLSAdd(tRoadInst *road, int laneSectionId)
{
    const tRoadObjEntry *ls = roadGetObjEntry(road, laneSectionId);
    if (!ls) return;
    refreshLanePaths(road, ls);
    const int next = RoadObjIdGetNextObjId(road, ROAD_OT_LANESECTION, 1, laneSectionId);
    refreshLanePaths(road, roadGetObjEntry(road, next));
}

void roadUpdateHandleLSDelete(tRoadInst *road, int laneSectionId)
{
    refreshLanePaths(road, roadGetObjEntry(road, laneSectionId));
}
