// Road object table: ids (automatic, given, never in the reserved or blocked ranges), the
// paged slots and their growth, registration and unregistration of entries with their lists,
// the id check with its messages, validity and copy ids, the counters after bulk loads, and the
// editor's dirty lists. One thread per instance; nothing here runs per cycle.
#include "road/core/RoadObject.h"

#include "road/core/Road.h"
#include "road/core/RoadKind.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>
#include <unordered_map>

namespace {

// Takes a 64-bit id so that callers can test sums such as last + 1 without int overflow; both
// bounds belong to the range.
bool inReserved(long long id)
{
    return id >= ROAD_OBJID_RESERVED0 && id <= ROAD_OBJID_RESERVED1;
}

// One bound of -1 is enough to switch the blocked range off.
bool blockedInForce(const tRoadObjTable &t)
{
    return t.BlockedFirst != -1 && t.BlockedLast != -1;
}

bool inBlocked(const tRoadObjTable &t, long long id)
{
    return blockedInForce(t) && t.BlockedFirst <= id && id <= t.BlockedLast;
}

// The blocked range reaches past the reserved range.
bool blockedPastReserved(const tRoadObjTable &t)
{
    // True when the blocked range overlaps the reserved one or starts right behind it, and ends
    // beyond it. A last bound of -1 fails the second test, so a range that is switched off does
    // not count.
    return t.BlockedFirst != -1 && t.BlockedFirst <= ROAD_OBJID_ABOVE_RESERVED &&
           t.BlockedLast > ROAD_OBJID_RESERVED1;
}

// The first id after the blocked range: last + 1, or the first id above the reserved range
// when last + 1 lies in it.
long long afterBlocked(const tRoadObjTable &t)
{
    // With 14000000 .. 15000000 blocked, last + 1 is 15000001, which is reserved, so the result is
    // 16777215. The sum is formed in 64 bits because the last bound may be the highest int.
    const long long next = (long long)t.BlockedLast + 1;
    return inReserved(next) ? (long long)ROAD_OBJID_ABOVE_RESERVED : next;
}

// Counterpart of afterBlocked: with 16000000 .. 17000000 blocked, the first id above the reserved
// range is itself blocked, so the result is 17000001.
long long afterReserved(const tRoadObjTable &t)
{
    return blockedPastReserved(t) ? (long long)t.BlockedLast + 1 : (long long)ROAD_OBJID_ABOVE_RESERVED;
}

// First-free scan from start, bounded by the capacity: skips the blocked and the reserved range
// and occupied slots. The capacity or more when no free slot lies below it.
long long firstFreeFrom(const tRoadObjTable &t, long long c)
{
    if (c < 0) c = 0;
    // Each branch either returns or raises c, so the scan ends. A start at or above the capacity
    // comes back untested, even if it lies in one of the ranges; roadAddObject therefore scans
    // again after growing the table.
    while (c < t.Cap) {
        if (inBlocked(t, c)) {
            c = afterBlocked(t);
        } else if (inReserved(c)) {
            c = afterReserved(t);
        } else {
            tRoadObjEntry **page = t.Pages[c >> ROAD_OBJPAGE_SHIFT];
            if (!page) return c; // a whole empty page
            if (!page[c & (ROAD_OBJPAGE - 1)]) return c;
            c++;
        }
    }
    return c;
}

// Ids are computed in 64 bits and stored as int; a result past the int range is held at its top
// instead of wrapping to a negative id.
int clampId(long long id)
{
    return id > INT32_MAX ? INT32_MAX : int(id);
}

// Rounds up to whole pages: 1 and 1024 slots take one page, 1025 take two, 0 takes none
// (resizeTable raises that to one).
int pagesFor(long long cap)
{
    return int((cap + ROAD_OBJPAGE - 1) >> ROAD_OBJPAGE_SHIFT);
}

// Resizes the slot directory to cap slots: pages that lie wholly behind the new capacity are
// freed (they hold no entry), new directory slots are empty. false when memory runs out (the
// table is unchanged).
bool resizeTable(tRoadObjTable &t, long long cap)
{
    int nPages = pagesFor(cap);
    if (nPages < 1) nPages = 1;
    // Growth within the last page leaves the directory alone and only raises Cap. The caller must
    // not pass a capacity at or below an id in use, since the pages behind it are freed without a
    // look at their slots.
    if (nPages > t.nPages) {
        void *d = roadMemRecalloc(t.Pages, t.nPages, nPages, sizeof(tRoadObjEntry **));
        if (!d) return false;
        t.Pages = static_cast<tRoadObjEntry ***>(d);
        t.nPages = nPages;
    } else if (nPages < t.nPages) {
        for (int p = nPages; p < t.nPages; p++) {
            free(t.Pages[p]);
            // Cleared before the directory is reallocated: if that fails, the longer directory
            // stays in use and must not hold pointers to freed pages.
            t.Pages[p] = nullptr;
        }
        // A directory that cannot shrink stays as long, with its tail empty.
        if (void *d = roadMemRealloc(t.Pages, nPages, sizeof(tRoadObjEntry **))) {
            t.Pages = static_cast<tRoadObjEntry ***>(d);
            t.nPages = nPages;
        }
    }
    t.Cap = int(cap);
    return true;
}

// The slot of id (< Cap), its page allocated when missing; NULL when memory runs out.
tRoadObjEntry **slotFor(tRoadObjTable &t, int id)
{
    // A reference into the directory, so that a new page is stored there at once. Id 5000 is slot
    // 904 of page 4. Only the directory moves when the table grows, not the pages, so slot
    // addresses outlast growth.
    tRoadObjEntry **&page = t.Pages[id >> ROAD_OBJPAGE_SHIFT];
    if (!page) page = static_cast<tRoadObjEntry **>(roadMemCalloc(ROAD_OBJPAGE, sizeof(void *)));
    return page ? &page[id & (ROAD_OBJPAGE - 1)] : nullptr;
}

// The capacity the table must grow to so that it addresses needed ids and the first free id,
// with the range rules; 0 when it need not grow.
long long grownCapacity(const tRoadObjTable &t, long long needed)
{
    // Keeps at least one slot spare beyond the entry about to be added, and the first free id
    // addressable. A table of 2 slots with one entry already grows to 4.
    if (t.Cap > needed && t.Cap > (long long)t.nObj + 1 && t.Cap > t.FirstFreeId) return 0;
    const long long want = needed > (long long)t.nObj + 1 ? needed : (long long)t.nObj + 1;
    // Doubles from the present capacity, or from 2: for a given id 5000 (needed 5001) in a table
    // of 4 slots the result is 8192. The arithmetic is in 64 bits because the last doubling, to
    // 2147483648, would overflow an int before it is cut to ROAD_OBJID_CAPMAX.
    long long cap = t.Cap > 0 ? t.Cap : 2;
    while ((cap <= want || cap <= t.FirstFreeId) && cap < ROAD_OBJID_CAPMAX) cap *= 2;
    if (cap > ROAD_OBJID_CAPMAX) cap = ROAD_OBJID_CAPMAX;
    // A capacity that falls inside a barred range moves up to the first id behind it: with 10 ..
    // 20 blocked, 16 becomes 21.
    if (inBlocked(t, cap))
        cap = afterBlocked(t);
    else if (inReserved(cap))
        cap = afterReserved(t);
    return cap > ROAD_OBJID_CAPMAX ? (long long)ROAD_OBJID_CAPMAX : cap;
}

// In other modes a refused id shows only in the -1 that roadAddObject returns.
bool refusalsLogged(const tRoadInst *road)
{
    return (road->Mode & (ROAD_MODE_BULK | ROAD_MODE_EDIT | ROAD_MODE_BULK3)) != 0;
}

void freeObjList(tRoadObjList *l)
{
    // The arena wants the size of the piece back, so Cap must still be the capacity Entry was
    // taken with. The reset keeps the arena, so the emptied list can be filled again from the same
    // place.
    if (l->Arena)
        roadArenaGive(l->Arena, l->Entry, l->Cap * int(sizeof(tRoadObjEntry *)));
    else
        free(l->Entry);
    *l = tRoadObjList{0, 0, nullptr, l->Arena};
}

// Releases what the entry owns but does not take it out of other entries' lists: roadDeleteObject
// does that beforehand, and roadObjTableFree need not, as all entries go. The kind's record is
// left alone.
void freeEntry(tRoadInst *road, tRoadObjEntry *e)
{
    for (tRoadObjList *l : {&e->Children, &e->Groups, &e->DependsOn, &e->Dependents})
        freeObjList(l);
    // Done here as well as in roadDeleteObject because roadObjTableFree reaches the entries only
    // through this function.
    roadUpdateObjectCleanUpdateLists(road, e);
    if (e->SCE && e->SCEBytes > 0) {
        roadArenaGive(road->Arena, e->SCE, e->SCEBytes);
    } else if (e->SCE) {
        // The service is given the content while its block is still allocated; the block itself is
        // freed afterwards.
        if (Road_Services.FreeObjectContentSCE) Road_Services.FreeObjectContentSCE(e->SCE, e->Type);
        free(e->SCE);
    }
    free(e->Tag);
    // The entry goes last, since its type, content size and lists are read above.
    roadArenaGive(road->Arena, e, sizeof(tRoadObjEntry));
}

// ---- dirty lists ----

// The dirty list of a root kind, -1 for others (reference lines only of the global kind).
int dirtyIndex(const tRoadObjEntry *e)
{
    // The numbers are positions in road->Dirty, and roadDirtyObjListGet and roadDirtyObjListClear
    // take the same ones, so a new kind needs its own number and a larger ROAD_nDirtyLists.
    switch (e->Type) {
    case ROAD_OT_BGIMAGE: return 0;
    case ROAD_OT_JUNCTION: return 1;
    case ROAD_OT_LINK: return 2;
    case ROAD_OT_CTRL_TRFLIGHT: return 3;
    case ROAD_OT_CTRL_ROW: return 4;
    case ROAD_OT_REFLINE: {
        const tRoadKind *k = roadKindGet(ROAD_OT_REFLINE);
        return k->SubKind && k->SubKind(e) == ROAD_RL_GLOBAL ? 5 : -1;
    }
    case ROAD_OT_CUSTOMPATH: return 6;
    case ROAD_OT_ROUTE: return 7;
    default: return -1;
    }
}

bool dirtyRecord(tRoadDirtyList &l, int id, int flags)
{
    // An id stands in a list once and gathers its flags: added (2) and then changed (4) gives 6.
    for (int i = 0; i < l.n; i++)
        if (l.Ids[i] == id) return l.Flags[i] |= flags, true;
    if (l.n >= l.Cap) {
        const int cap = l.Cap > 0 ? 2 * l.Cap : 2;
        // Ids and Flags grow one after the other, and Cap is raised only when both have the new
        // size. If the second allocation fails, Ids is merely longer than Cap says and the list
        // stays usable.
        void *a = roadMemRealloc(l.Ids, cap, sizeof(int));
        if (!a) return false;
        l.Ids = static_cast<int *>(a);
        void *b = roadMemRealloc(l.Flags, cap, sizeof(int));
        if (!b) return false;
        l.Flags = static_cast<int *>(b);
        l.Cap = cap;
    }
    l.Ids[l.n] = id;
    l.Flags[l.n++] = flags;
    return true;
}

} // namespace

// ---- id lists ----

int roadIdListAdd(tRoadIdList *list, int id)
{
    // Duplicates are not looked for. When memory runs out the list keeps its ids and its capacity.
    if (list->n >= list->Cap) {
        const int cap = list->Cap > 0 ? 2 * list->Cap : 8;
        void *a = roadMemRealloc(list->Ids, cap, sizeof(int));
        if (!a) return ROAD_ERR_MEMORY;
        list->Ids = static_cast<int *>(a);
        list->Cap = cap;
    }
    list->Ids[list->n++] = id;
    return 0;
}

// The zeroed list can be filled again, and freeing it twice does no harm.
void roadIdListFree(tRoadIdList *list)
{
    free(list->Ids);
    *list = tRoadIdList{};
}

int roadIdListHandOut(tRoadIdList *list, int **ids)
{
    *ids = nullptr;
    const int n = list->n;
    if (n > 0) {
        *ids = static_cast<int *>(roadMemAlloc(n, sizeof(int)));
        // The list is released on failure too, so the caller has nothing to clean up whatever the
        // result.
        if (!*ids) {
            roadIdListFree(list);
            return ROAD_ERR_MEMORY;
        }
        memcpy(*ids, list->Ids, size_t(n) * sizeof(int));
    }
    roadIdListFree(list);
    return n;
}

tRoadObjEntry *roadObjTableNext(const tRoadObjTable *t, int *id)
{
    long long i = *id < 0 ? 0 : *id;
    // The walk ends at MaxUsedId, so an entry above a counter that is too low is not found;
    // roadObjectFinish raises the counter for that reason. An empty table gives -1 here, and Pages
    // is not touched.
    const long long last = t->MaxUsedId < t->Cap ? t->MaxUsedId : (long long)t->Cap - 1;
    while (i <= last) {
        tRoadObjEntry **page = t->Pages[i >> ROAD_OBJPAGE_SHIFT];
        if (!page) {
            // Jumps to the first id of the next page: from 5 on an empty page 0 to 1024.
            i = (i | (ROAD_OBJPAGE - 1)) + 1;
            continue;
        }
        if (tRoadObjEntry *e = page[i & (ROAD_OBJPAGE - 1)]) {
            *id = int(i);
            // *id is the id of the entry found, so a loop must raise it by one before the next
            // call or it gets the same entry again. The walk keeps no pointer between calls, which
            // is why entries may change meanwhile.
            return e;
        }
        i++;
    }
    return nullptr;
}

// ---- registration ----

int roadAddObject(tRoadInst *road, int parentId, int type, void *record, int id)
{
    // The refusals come first, then room is made, then the entry is built, and the slot and
    // counters are written last. A failed call may leave the capacity grown or the first free id
    // moved, but no half-registered entry.
    if (!road || !roadObjTypeIsValid(type)) return -1;
    tRoadObjTable &t = road->Obj;
    if (t.nObj >= ROAD_OBJID_MAX) return -1;
    // A negative id passes, as it asks for an automatic one. ROAD_OBJID_REFUSED lies just above
    // ROAD_OBJID_MAX, so it ends here too, but without a message.
    if (inReserved(id) || id > ROAD_OBJID_MAX) {
        if (refusalsLogged(road) && id != ROAD_OBJID_REFUSED)
            roadLog(road, ROAD_ERR_OBJID, ROAD_MSG_ERROR,
                    "Adding object - object id '%d' is in reserved range (%d %d)", id,
                    ROAD_OBJID_RESERVED0, ROAD_OBJID_RESERVED1);
        return -1;
    }
    // Only given ids are tested; for automatic ones firstFreeFrom steps over the range.
    if (id >= 0 && inBlocked(t, id)) {
        if (refusalsLogged(road))
            roadLog(road, ROAD_ERR_OBJID, ROAD_MSG_ERROR,
                    "Adding object - object id '%d' is in blocked range (%d %d)", id,
                    t.BlockedFirst, t.BlockedLast);
        return -1;
    }
    tRoadObjEntry *parent = nullptr;
    // A negative parentId makes a root, whereas a parentId without an entry refuses the object.
    if (parentId >= 0 && !(parent = roadObjTableGet(&t, parentId))) return -1;

    // An automatic id starts at the first free id; a first free id that was set from outside
    // onto an occupied or refused id moves on to the next free one.
    if (id < 0) t.FirstFreeId = clampId(firstFreeFrom(t, t.FirstFreeId));
    // Counts from the higher of the new id and the highest used one, so the capacity covers both;
    // for an automatic id (-1) the highest used id alone decides.
    const long long needed = (long long)(id > t.MaxUsedId ? id : t.MaxUsedId) + 1;
    const long long cap = grownCapacity(t, needed);
    if (cap > 0 && !resizeTable(t, cap)) return -1; // refused growth: the table as it was
    if (id < 0) {
        // Scanned again because the first scan did not test a start at or above the old capacity;
        // now those slots exist and the range rules apply to them.
        t.FirstFreeId = clampId(firstFreeFrom(t, t.FirstFreeId));
        if (t.FirstFreeId >= t.Cap) return -1;
        id = t.FirstFreeId;
    } else if (roadObjTableGet(&t, id)) {
        if (refusalsLogged(road))
            roadLog(road, ROAD_ERR_OBJID, ROAD_MSG_ERROR,
                    "Adding object - object id '%d' already in use", id);
        return -1;
    }
    if (id >= t.Cap) return -1;

    // Slot and entry are both requested before the test. A page allocated for an add that then
    // fails stays in the directory, empty, for later ids.
    tRoadObjEntry **slot = slotFor(t, id);
    auto *e = road->Arena ? static_cast<tRoadObjEntry *>(roadArenaTakeZeroed(road->Arena, sizeof(tRoadObjEntry)))
                          : static_cast<tRoadObjEntry *>(roadMemCalloc(1, sizeof(tRoadObjEntry)));
    if (!slot || !e) {
        roadArenaGive(road->Arena, e, sizeof(tRoadObjEntry));
        return -1;
    }
    // The lists must know their arena before anything is appended, since roadObjectAddToObjList
    // picks the allocator by it.
    e->Succ.Arena = road->Arena;
    for (tRoadObjList *l : {&e->Children, &e->Groups, &e->DependsOn, &e->Dependents})
        l->Arena = road->Arena;
    e->Id = id;
    // The entry comes zeroed, and 0 is a possible object id, so "none" has to be written as -1.
    e->CpyId = -1;
    e->NoteId = -1;
    e->Flags = ROAD_OBJ_VALID;
    e->Type = type;
    e->Record = record;
    if (parent) {
        // The parent's list is extended before the slot is filled: if memory runs out here, giving
        // back the entry undoes everything, as neither the table nor the parent knows it yet.
        if (roadObjectAddToObjList(road, e, &parent->Children) != 0) {
            roadArenaGive(road->Arena, e, sizeof(tRoadObjEntry));
            return -1;
        }
        e->Parent = parent;
    }
    *slot = e;
    t.nObj++;
    if (type == ROAD_OT_BGIMAGE) t.nBgImages++;
    if (id > t.MaxUsedId) t.MaxUsedId = id;
    // Only taking the first free id moves it on. With 3 free and 7 given, 3 stays the next
    // automatic id.
    if (id == t.FirstFreeId) t.FirstFreeId = clampId(firstFreeFrom(t, id));
    if (road->DrawContext) roadDrawAddObject(road, e);
    // Needs the slot filled and Parent set, because it looks the entry up by id and climbs to its
    // root.
    roadDirtyObjListAdd(road, id, ROAD_DIRTY_ADDED);
    return id;
}

// The order matters: dirty list and drawing are told while the entry is still in the table, then
// the links from other entries are cut, then the slot is emptied, and only then is the memory
// freed. A link left in another entry's list would point to freed memory.
void roadDeleteObject(tRoadInst *road, int id)
{
    if (!road) return;
    tRoadObjEntry *e = roadObjTableGet(&road->Obj, id);
    if (!e) return;
    roadUpdateSetDependenciesDelete(road, id);
    roadUpdateObjectCleanUpdateLists(road, e);
    if (e->NoteId != -1) {
        const tRoadKind *note = roadKindGet(ROAD_OT_NOTE);
        if (note->Delete) note->Delete(road, e->NoteId);
    }
    if (e->Type != ROAD_OT_OBJGROUP && e->Type != ROAD_OT_CTL) road->Mode |= ROAD_MODE_CHANGED;
    // Must come before the parent link and the slot go: for a child object the root is found
    // through Parent and marked as changed.
    roadDirtyObjListAdd(road, id, ROAD_DIRTY_DELETED);
    if (e->Parent) roadObjectRemoveFromObjList(road, e, &e->Parent->Children);
    if (road->DrawContext) roadDrawDelObject(road, e);
    // The kinds delete an object's children first; any child still there becomes a root.
    for (int i = 0; i < e->Children.Cap; i++)
        if (e->Children.Entry[i]) e->Children.Entry[i]->Parent = nullptr;
    // Needed because the groups hold pointers to the entry as well.
    if (e->Groups.nUsed > 0 && Road_Services.ObjGroupRemoveFromAll)
        Road_Services.ObjGroupRemoveFromAll(road, e);
    for (int i = 0; i < e->DependsOn.Cap; i++)
        if (tRoadObjEntry *on = e->DependsOn.Entry[i])
            roadObjectRemoveFromObjList(road, e, &on->Dependents);
    for (int i = 0; i < e->Dependents.Cap; i++)
        if (tRoadObjEntry *dep = e->Dependents.Entry[i])
            roadObjectRemoveFromObjList(road, e, &dep->DependsOn);
    *slotFor(road->Obj, id) = nullptr;
    road->Obj.nObj--;
    if (e->Type == ROAD_OT_BGIMAGE) road->Obj.nBgImages--;
    freeEntry(road, e);
    // During a bulk load the first free id is not lowered, so freed ids below it are not handed
    // out again until it is recomputed. Otherwise the lowest freed id is the next automatic one.
    if (!(road->Mode & ROAD_MODE_BULK) && id < road->Obj.FirstFreeId) road->Obj.FirstFreeId = id;
    road->Valid = 0;
}

int roadChangeObjId(tRoadInst *, int, int)
{
    return ROAD_ERR_OBJID;
}

void roadObjTableFree(tRoadInst *road)
{
    tRoadObjTable &t = road->Obj;
    // Frees entries without notes, dirty lists, drawing or the kinds' Delete being called, so the
    // kinds' records must be dealt with elsewhere.
    for (int p = 0; t.Pages && p < t.nPages; p++) {
        if (!t.Pages[p]) continue;
        for (int i = 0; i < ROAD_OBJPAGE; i++)
            if (t.Pages[p][i]) freeEntry(road, t.Pages[p][i]);
        free(t.Pages[p]);
    }
    free(t.Pages);
    t = tRoadObjTable{};
}

// ---- validation and attributes ----

int roadCheckObjId(tRoadInst *road, const char *msg, int id, int expectedType)
{
    if (!road) {
        // Without an instance there is no buffer: nothing can be stored.
        return ROAD_ERR_ROAD;
    }
    const tRoadObjTable &t = road->Obj;
    // An id above MaxUsedId counts as invalid without a look at its slot, so the counter must not
    // be lower than the highest id in the table.
    const tRoadObjEntry *e = id <= t.MaxUsedId ? roadObjTableGet(&t, id) : nullptr;
    if (!e) {
        if (msg) roadLog(road, ROAD_ERR_OBJID, ROAD_MSG_ERROR, "%s - invalid object id '%d'", msg, id);
        return ROAD_ERR_OBJID;
    }
    // From here the entry exists and each test relies on those before it: wanted type, record,
    // known type, then the parent, and last the kind's own check.
    if (expectedType != -1 && e->Type != expectedType) {
        if (msg)
            roadLog(road, -1, ROAD_MSG_ERROR, "%s - object %d invalid type (got '%d' expected '%d')",
                    msg, id, e->Type, expectedType);
        return -1;
    }
    if (!e->Record) {
        if (msg) roadLog(road, -1, ROAD_MSG_ERROR, "%s - empty object", msg);
        return -1;
    }
    if (!roadObjTypeIsValid(e->Type)) {
        if (msg)
            roadLog(road, -1, ROAD_MSG_ERROR, "%s - unknown type '%d' for object %h", msg, e->Type, id);
        return -1;
    }
    if (e->Type == ROAD_OT_JUNCTIONARM && (!e->Parent || e->Parent->Type != ROAD_OT_JUNCTION)) {
        if (msg)
            roadLog(road, ROAD_ERR_JUNCTION, ROAD_MSG_ERROR, "%s - junction %d seems not to exist",
                    msg, e->Parent ? e->Parent->Id : -1);
        return ROAD_ERR_JUNCTION;
    }
    // A segment needs its reference line with a record, not just a parent of the right type.
    if (e->Type == ROAD_OT_SEGMENT &&
        (!e->Parent || e->Parent->Type != ROAD_OT_REFLINE || !e->Parent->Record)) {
        if (msg) roadLog(road, ROAD_ERR_PARENT, ROAD_MSG_ERROR, "%s - invalid parent object", msg);
        return ROAD_ERR_PARENT;
    }
    const tRoadKind *k = roadKindGet(e->Type);
    if (k->Check) {
        // Only a negative result is a failure; it is passed on unchanged, and a positive one still
        // ends in 0.
        const int rc = k->Check(road, e);
        if (rc < 0) {
            if (msg) roadLog(road, rc, ROAD_MSG_ERROR, "%s - parent object error", msg);
            return rc;
        }
    }
    return 0;
}

// Asks only whether an entry exists. Whether its last computation succeeded is what
// roadObjIdIsValid answers, so an object can pass here and fail there.
int roadIsValidObjId(const tRoadInst *road, int id)
{
    return road && road->Obj.nObj > 0 && roadObjTableGet(&road->Obj, id) != nullptr;
}

int roadObjectIsValid(const tRoadObjEntry *entry)
{
    return entry && (entry->Flags & ROAD_OBJ_VALID) ? 1 : 0;
}

void roadObjectSetValid(tRoadObjEntry *entry)
{
    if (entry) entry->Flags |= ROAD_OBJ_VALID;
}

void roadObjectSetInvalid(tRoadObjEntry *entry)
{
    if (entry) entry->Flags &= ~unsigned(ROAD_OBJ_VALID);
}

int roadObjIdIsValid(const tRoadInst *road, int id)
{
    return roadObjectIsValid(roadGetObjEntry(road, id));
}

// Without an entry nothing happens, since roadObjectSetValid accepts NULL; the same holds for
// roadObjIdSetInvalid.
void roadObjIdSetValid(tRoadInst *road, int id)
{
    roadObjectSetValid(roadGetObjEntry(road, id));
}

void roadObjIdSetInvalid(tRoadInst *road, int id)
{
    roadObjectSetInvalid(roadGetObjEntry(road, id));
}

unsigned roadObjectNeedsDraw(const tRoadObjEntry *entry, unsigned mask)
{
    return entry ? entry->Flags & mask : 0;
}

int roadObjectDrawn(tRoadObjEntry *entry, unsigned mask)
{
    if (!entry) return -1;
    // Clears just the bits of mask, so a mask that contained ROAD_OBJ_VALID would also mark the
    // object invalid.
    entry->Flags &= ~mask;
    return 0;
}

int roadObjectSetCpyId(tRoadInst *road, int id, int copyId)
{
    tRoadObjEntry *e = roadGetObjEntry(road, id);
    if (!e) return -1;
    e->CpyId = copyId;
    return 0;
}

// -1 stands both for a missing entry and for one without a copy id.
int roadObjectGetCpyId(const tRoadInst *road, int id)
{
    const tRoadObjEntry *e = roadGetObjEntry(road, id);
    return e ? e->CpyId : -1;
}

void roadObjectClearAllCpyIds(tRoadInst *road)
{
    if (!road) return;
    int id = 0;
    for (tRoadObjEntry *e; (e = roadObjTableNext(&road->Obj, &id)); id++) e->CpyId = -1;
}

void *roadGetObject(tRoadInst *road, int id, int *type)
{
    tRoadObjEntry *e = roadGetObjEntry(road, id);
    if (!e) return nullptr;
    if (type) *type = e->Type;
    return e->Record;
}

// NULL for a missing entry, a root, or a parent without a record; in the first two cases
// *parentType is not written.
void *roadGetParentObject(tRoadInst *road, int id, int *parentType)
{
    tRoadObjEntry *e = roadGetObjEntry(road, id);
    if (!e || !e->Parent) return nullptr;
    if (parentType) *parentType = e->Parent->Type;
    return e->Parent->Record;
}

// ---- counters ----

void roadSetFirstFreeObjectId(tRoadInst *road, int id)
{
    // Any value is taken, even an occupied or barred id: roadAddObject moves on from it, but only
    // upwards, so free ids below it stay unused until one of them is freed outside a bulk load or
    // the value is recomputed.
    if (road) road->Obj.FirstFreeId = id;
}

// Scans from id 0 and skips the reserved and blocked ranges; the result is the capacity or more
// when no slot is free.
int roadObjectCalcFirstFreeObjId(tRoadInst *road)
{
    if (!road) return -1;
    return road->Obj.FirstFreeId = clampId(firstFreeFrom(road->Obj, 0));
}

void roadObjectCalcLastUsedObjId(tRoadInst *road)
{
    if (!road) return;
    tRoadObjTable &t = road->Obj;
    // While the highest used id still has its entry the counter is right, and the walk over the
    // table is saved.
    if (t.MaxUsedId < 0 || roadObjTableGet(&t, t.MaxUsedId)) return;
    int highest = 0, id = 0;
    for (tRoadObjEntry *e; (e = roadObjTableNext(&t, &id)); id++) highest = e->Id;
    t.MaxUsedId = highest;
}

void roadObjectFinish(tRoadInst *road)
{
    if (!road || road->Obj.nObj < 0) return;
    tRoadObjTable &t = road->Obj;
    int maxUsed = -1, id = 0;
    long long firstFree = -1;
    // Looks at the slots only, not at the ranges; a barred id found here is stepped over by
    // roadAddObject's own scan.
    for (long long want = 0; want < t.Cap;) { // the lowest free slot
        tRoadObjEntry **page = t.Pages[want >> ROAD_OBJPAGE_SHIFT];
        if (!page || !page[want & (ROAD_OBJPAGE - 1)]) {
            firstFree = want;
            break;
        }
        want++;
    }
    const int savedMax = t.MaxUsedId;
    // roadObjTableNext stops at MaxUsedId, which may be too low after a bulk load, so it is lifted
    // for the walk and put back in case resizing fails.
    t.MaxUsedId = t.Cap - 1; // every slot, whatever the counter said
    for (tRoadObjEntry *e; (e = roadObjTableNext(&t, &id)); id++) maxUsed = e->Id;
    t.MaxUsedId = savedMax;
    long long cap = t.Cap;
    // Halves as long as the highest id still fits: 64 slots with highest id 5 shrink to 8, since
    // half of 8 would no longer address it.
    if (maxUsed <= 1)
        cap = 2;
    else
        while (cap / 2 > maxUsed) cap /= 2;
    if (cap > t.Cap) cap = t.Cap; // it never grows here
    if (firstFree < 0) firstFree = cap;
    if (!resizeTable(t, cap)) return;
    t.MaxUsedId = maxUsed;
    t.FirstFreeId = clampId(firstFree);
    roadObjectDependenciesFinish(road);
}

tRoadInst *RoadSetBlockedObjectIdRange(tRoadInst *road, int first, int last)
{
    if (!road) return nullptr;
    tRoadObjTable &t = road->Obj;
    t.BlockedFirst = first;
    t.BlockedLast = last;
    const long long f = t.FirstFreeId;
    // If the first free id lies in the new range it moves behind it: blocking 100 .. 199 turns 150
    // into 200. Entries already in the range stay, and lifting the block later does not move the
    // id back.
    if (first != -1 && last != -1 && first <= f && f <= last)
        t.FirstFreeId = clampId(afterBlocked(t));
    else if (inReserved(f))
        t.FirstFreeId = first != -1 && blockedPastReserved(t) ? clampId((long long)last + 1)
                                                              : ROAD_OBJID_ABOVE_RESERVED;
    return road;
}

int RoadGetMaxUsedObjectId(const tRoadInst *road)
{
    return road ? road->Obj.MaxUsedId : -1;
}

int RoadGetObjectCount(const tRoadInst *road)
{
    return road ? road->Obj.nObj - road->Obj.nCTL - road->Obj.nGroups : -1;
}

// ---- entry lists and id lists ----

int roadObjectAddToObjList(tRoadInst *, tRoadObjEntry *entry, tRoadObjList *list)
{
    if (!entry || !list) return -1;
    int hole = -1;
    for (int i = 0; i < list->Cap; i++) {
        // An entry is listed once at most; adding it again succeeds without a change. The whole
        // list is searched for it, while the first hole is remembered for reuse.
        if (list->Entry[i] == entry) return 0;
        if (!list->Entry[i] && hole < 0) hole = i;
    }
    if (hole < 0 || list->nUsed >= list->Cap) {
        const int cap = list->Cap > 0 ? 2 * list->Cap : 2;
        void *a = nullptr;
        if (list->Arena) {
            // Most objects have a child or two: their lists come from the road's arena.
            const int bytes = int(sizeof(tRoadObjEntry *));
            if (cap > INT32_MAX / bytes || !(a = roadArenaTakeZeroed(list->Arena, cap * bytes)))
                return ROAD_ERR_MEMORY;
            // An arena piece cannot be extended in place, so the slots are copied to a larger one
            // before the old is given back. The new piece is zeroed, which makes its extra slots
            // empty.
            if (list->Cap > 0) memcpy(a, list->Entry, size_t(list->Cap) * sizeof(tRoadObjEntry *));
            roadArenaGive(list->Arena, list->Entry, list->Cap * bytes);
        } else {
            a = roadMemRecalloc(list->Entry, list->Cap, cap, sizeof(tRoadObjEntry *));
        }
        if (!a) return ROAD_ERR_MEMORY;
        list->Entry = static_cast<tRoadObjEntry **>(a);
        // Without a hole the entry takes the first new slot: a full list of 2 grows to 4 and uses
        // slot 2.
        if (hole < 0) hole = list->Cap;
        list->Cap = cap;
    }
    list->Entry[hole] = entry;
    list->nUsed++;
    return 0;
}

void roadObjectRemoveFromObjList(tRoadInst *, tRoadObjEntry *entry, tRoadObjList *list)
{
    if (!entry || !list) return;
    for (int i = 0; i < list->Cap; i++)
        if (list->Entry[i] == entry) {
            // Leaves a hole instead of moving the others up, so a caller may remove entries while
            // it walks the list by index. Walks must therefore run to Cap, not nUsed, and skip
            // NULL.
            list->Entry[i] = nullptr;
            list->nUsed--;
            return;
        }
}

int roadObjectIsInObjList(tRoadInst *, const tRoadObjEntry *entry, const tRoadObjList *list)
{
    if (!entry || !list) return 0;
    for (int i = 0; i < list->Cap; i++)
        if (list->Entry[i] == entry) return 1;
    return 0;
}

int *roadObjectAddToObjIdList(int id, int *count, int **ids)
{
    if (!count || !ids) return nullptr;
    // The array may move with each call, so pointers to it taken earlier must not be used
    // afterwards.
    void *a = roadMemRealloc(*ids, *count + 1, sizeof(int));
    if (!a) return nullptr;
    *ids = static_cast<int *>(a);
    (*ids)[(*count)++] = id;
    return *ids;
}

int roadObjectIsInObjIdList(int id, int count, const int *ids)
{
    for (int i = 0; ids && i < count; i++)
        if (ids[i] == id) return 1;
    return 0;
}

// ---- dirty lists ----

int roadDirtyObjListAdd(tRoadInst *road, int id, int flags)
{
    // With tracking off, or while ROAD_MODE_DELETING is set, nothing is recorded and the call
    // still counts as a success.
    if (!road || !(road->Mode & ROAD_MODE_DIRTY) || (road->Mode & ROAD_MODE_DELETING)) return 1;
    const tRoadObjEntry *e = roadGetObjEntry(road, id);
    if (!e) return -1;
    int index = dirtyIndex(e);
    // An object that has no list of its own is recorded through its root, and then as changed
    // whatever flags came in: adding a child marks the root with 4, not 2. A root without a list
    // gives -1.
    if (index < 0) {
        const tRoadObjEntry *root = e;
        while (root->Parent) root = root->Parent;
        if (root == e || (index = dirtyIndex(root)) < 0) return -1;
        id = root->Id;
        flags = ROAD_DIRTY_CHANGED;
    }
    return dirtyRecord(road->Dirty[index], id, flags) ? 1 : -1;
}

void roadDirtyObjListGet(tRoadInst *road, int index, tRoadDirtyList **list)
{
    // Hands out the instance's own list, not a copy; for a bad index *list is not written.
    if (road && list && index >= 0 && index < ROAD_nDirtyLists) *list = &road->Dirty[index];
}

void roadDirtyObjListClear(tRoadInst *road, int index)
{
    if (!road || index < 0 || index >= ROAD_nDirtyLists) return;
    tRoadDirtyList &l = road->Dirty[index];
    // Arrays reached earlier through roadDirtyObjListGet are gone after this, though the list
    // itself stays usable.
    free(l.Ids);
    free(l.Flags);
    l = tRoadDirtyList{};
}

// ---- invalid objects after a load ----

void roadCheckForInvalidObjects(tRoadInst *road)
{
    if (!road || !(road->Mode & ROAD_MODE_EDIT)) return;
    int id = 0;
    for (tRoadObjEntry *e; (e = roadObjTableNext(&road->Obj, &id)); id++)
        if (!roadObjectIsValid(e))
            roadLog(road, ROAD_ERR_WARNING, ROAD_MSG_WARNING, "Invalid '%s' object: %h",
                    RoadObjectType2Str(e->Type), id);
}

void roadCleanUpInvalidObjects(tRoadInst *road)
{
    if (!road) return;
    int id = 0;
    for (tRoadObjEntry *e; (e = roadObjTableNext(&road->Obj, &id)); id++) {
        if (roadObjectIsValid(e)) continue;
        // Invalid objects of other types stay in the table with their flag cleared.
        if (e->Type != ROAD_OT_JUNCTIONARM && e->Type != ROAD_OT_JUNCTIONLINK &&
            e->Type != ROAD_OT_JUNCTION)
            continue;
        const tRoadKind *k = roadKindGet(e->Type);
        // The entry must not be used after this call. The walk goes on by id alone, so it also
        // copes with a kind that deletes further entries.
        if (k->Delete) k->Delete(road, id);
    }
}

// ---- the file keys of objects ----

namespace {

using tReadKeys = std::unordered_map<int, std::string>;

} // namespace

void roadObjReadKeySet(tRoadInst *road, int id, const char *key)
{
    if (!road || id < 0 || !key) return;
    // Covers the map, its node and the string: running out of memory here must not stop the
    // reading of the road. A second key for the same id replaces the first.
    try {
        if (!road->ReadKeys) road->ReadKeys = new tReadKeys;
        (*static_cast<tReadKeys *>(road->ReadKeys))[id] = key;
    } catch (...) {
        // Without the note the update's warning names the object by its id alone.
    }
}

std::string roadObjReadKeyFormat(const tRoadInst *road, int id, const char *fmt)
{
    std::string out = fmt ? fmt : "";
    if (!road || !road->ReadKeys) return out;
    const tReadKeys &keys = *static_cast<const tReadKeys *>(road->ReadKeys);
    const auto at = keys.find(id);
    if (at == keys.end()) return out;
    // The result is used as a format, so only the key is escaped and the conversions of fmt stay:
    // "Bump %d" with key "a%b" becomes "Bump %d, key 'a%%b'".
    out += ", key '";
    for (char c : at->second) out += c == '%' ? std::string("%%") : std::string(1, c);
    return out + "'";
}

void roadObjReadKeysClear(tRoadInst *road)
{
    if (!road) return;
    // The cast back to the map type is needed for its destructor to run. With the pointer reset, a
    // second call does nothing and the next key starts a new map.
    delete static_cast<tReadKeys *>(road->ReadKeys);
    road->ReadKeys = nullptr;
}
