// Road lists: one interval search with the tolerance 1e-9 over sorted values, and on it the
// position lists, the older element lists with their elements' object entries, item lists,
// item combinations and the spatial lists. The kinds own lists and elements. One thread per
// instance; a search with a hint answers from the hint or its neighbours.
#include "road/core/RoadList.h"

#include "road/core/Road.h"
#include "road/core/RoadKind.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

// Comparisons of s in this file use this tolerance, so values that differ by no more than 1e-9
// count as the same position.
const double Eps = 1e-9;

// Interval search over v(0) .. v(n-1): the i with v(i) <= key (within the tolerance) and
// v(i+1) - key > Eps; of several equal values the last one's interval; -1 when none.
template <class V> int intervalSearch(int n, double key, V v)
{
    // The highest interval is n-2, because an interval needs a successor; a key at or behind the
    // last value therefore gives -1, and callers that want an answer there test for it first. With
    // the values 0, 5, 5, 10 and key 5, mid 1 is passed over because v(2) is not greater than 5,
    // and mid 2 is returned.
    int lo = 0, hi = n - 2;
    while (lo <= hi) {
        const int mid = (lo + hi) / 2;
        if (v(mid) - key > Eps)
            hi = mid - 1;
        else if (v(mid + 1) - key > Eps)
            return mid;
        else
            lo = mid + 1;
    }
    return -1;
}

// Makes room for one more pointer in a doubling array (from the capacity it carries, or 2).
template <class T> bool roomForOne(T **&a, int n, int &cap)
{
    // A doubling from 2 gives the capacities 2, 4, 8 and so on. The array pointer and the capacity
    // are written only after the allocation succeeded, so a failed call leaves the list as it was.
    if (a && n < cap) return true;
    int newCap = cap > 0 ? cap : 2;
    if (a) newCap = cap * 2;
    void *p = a ? roadMemRecalloc(a, cap, newCap, sizeof(T *)) : roadMemCalloc(newCap, sizeof(T *));
    if (!p) return false;
    a = static_cast<T **>(p);
    cap = newCap;
    return true;
}

// Shifts the tail up by one and counts the new pointer. The caller must have made room before; at
// may equal n, which moves nothing and appends.
template <class T> void insertPtr(T **a, int &n, int at, T *p)
{
    memmove(&a[at + 1], &a[at], size_t(n - at) * sizeof(T *));
    a[at] = p;
    n++;
}

// Closes the gap and clears the slot that falls free at the end. The object pointed to is not
// released.
template <class T> void removePtr(T **a, int &n, int at)
{
    memmove(&a[at], &a[at + 1], size_t(n - at - 1) * sizeof(T *));
    a[--n] = nullptr;
}

// In a position list an element loses this flag when another one is added at the same s: it then
// has zero length and no position lies in it.
bool covers(const tRoadListElem *e)
{
    return (e->Flags & ROAD_LISTELEM_COVERS) != 0;
}

// The range is half open: a position at sEnd belongs to the next element, so two neighbours do not
// both claim their common border.
bool containsS(const tRoadListElem *e, double s)
{
    return e->s - s <= Eps && e->sEnd - s > Eps;
}

// ---- element kinds of the older lists ----

tRoadListElemKind ElemKinds[ROAD_LISTKIND_MAX + 1];
// Tells a registered kind from an empty slot. Both tables are indexed by the kind number itself,
// slot 0 staying unused.
bool ElemKindSet[ROAD_LISTKIND_MAX + 1];

// NULL for a number out of range as well as for a kind not registered, so callers need just one
// test.
const tRoadListElemKind *elemKind(int kind)
{
    return kind >= 1 && kind <= ROAD_LISTKIND_MAX && ElemKindSet[kind] ? &ElemKinds[kind] : nullptr;
}

// Arrays hanging on the element go first, while their pointers can still be read. The entry in the
// object table is not touched here; callers whose element has one delete it beforehand.
void freeElem(int kind, tRoadListElem *e)
{
    if (!e) return;
    const tRoadListElemKind *k = elemKind(kind);
    if (k && k->FreeArrays) k->FreeArrays(e);
    free(e);
}

// Fixes s end and length of element i from its successor (its own s when last).
void fixLength(tRoadNodeList *l, int i)
{
    // An index out of range is ignored, which lets callers pass at - 1 even when at is 0. The last
    // element gets length 0: with elements at 0, 10 and 25 the lengths become 10, 15 and 0.
    if (i < 0 || i >= l->nElem) return;
    tRoadListElem *e = l->Elem[i];
    e->sEnd = i + 1 < l->nElem ? l->Elem[i + 1]->s : e->s;
    e->Length = e->sEnd - e->s;
}

// Registers an element of an owned list in the object table (announced to the update); its id
// or -1.
int registerElem(tRoadInst *road, const tRoadNodeList *l, tRoadListElem *e, int id)
{
    // A kind without an object type cannot be registered and ends as -1. The id, or the failure,
    // is also stored in the element, so that a later deletion knows whether there is an entry to
    // remove.
    const int type = roadListElemKindObjType(l->Kind);
    const int got = type < 0 ? -1 : roadAddObject(road, l->OwnerId, type, e, id);
    if (got >= 0) roadUpdateSetDependenciesAdd(road, got);
    e->ObjId = got;
    return got;
}

} // namespace

// Installs a copy of the descriptor. Size must cover at least the common head, because elements
// are allocated with Size bytes and then accessed through tRoadListElem.
int roadListRegisterElemKind(int kind, const tRoadListElemKind *desc)
{
    if (kind < 1 || kind > ROAD_LISTKIND_MAX || !desc || desc->Size < int(sizeof(tRoadListElem)))
        return -1;
    ElemKinds[kind] = *desc;
    ElemKindSet[kind] = true;
    return 0;
}

// Once a kind is gone, adding to lists of that kind answers -1 and freeing an element releases
// just its record, so lists whose elements own arrays should be emptied first.
void roadListUnregisterElemKind(int kind)
{
    if (kind < 1 || kind > ROAD_LISTKIND_MAX) return;
    ElemKinds[kind] = tRoadListElemKind{};
    ElemKindSet[kind] = false;
}

// Only these four kinds have entries in the object table; for the others -1 makes the registration
// fail in a list with an owner.
int roadListElemKindObjType(int kind)
{
    switch (kind) {
    case 3: return ROAD_OT_SUPPORTPOINT1D;
    case 4: return ROAD_OT_SUPPORTPOINT2D;
    case 5: return ROAD_OT_NODE1D;
    case 6: return ROAD_OT_PATHNODE;
    default: return -1;
    }
}

// ---- position lists ----

int roadListAddElement(tRoadPosList *list, tRoadListElem *element, double s)
{
    // The list stores the pointer itself, not a copy, and the result is the index at which the
    // element now stands. An element at an s already present goes behind the one that is there.
    if (!list || !element) return -1;
    const int n = list->nElem;
    int at;
    if (n == 0) {
        at = 0;
    } else if (list->Elem[0]->s - s > Eps) {
        at = 0;
    } else if (list->Elem[n - 1]->s - s <= Eps) {
        at = n;
    } else {
        const tRoadListElem *last = list->Elem[n - 1];
        if (n == 1 || s - last->sEnd > Eps) return -1;
        int i;
        if (s - last->sEnd >= -Eps) { // at the last element's end: behind the last covering one
            for (i = n - 2; i >= 0 && !covers(list->Elem[i]); i--) {}
        } else {
            i = intervalSearch(n, s, [&](int k) { return list->Elem[k]->s; });
        }
        if (i < 0) return -1;
        at = i + 1;
    }
    // Room is made before anything is changed, so that on a memory error both the list and the
    // element keep their state.
    if (!roomForOne(list->Elem, list->nElem, list->Cap)) return ROAD_ERR_MEMORY;
    insertPtr(list->Elem, list->nElem, at, element);
    element->s = s;
    element->Flags |= ROAD_LISTELEM_COVERS;
    // The new element ends where its successor begins; one added at the end of the list has length
    // 0 after this.
    fixLength(list, at);
    // The predecessor is cut at s. Adding 4 to a list with 0 and 10 leaves 0..4 and 4..10. If the
    // predecessor starts at s itself, nothing remains of it and it stops covering, so lookups pass
    // over it.
    if (at > 0) {
        tRoadListElem *prev = list->Elem[at - 1];
        prev->sEnd = s;
        prev->Length = s - prev->s;
        if (prev->s - s <= Eps && s - prev->s <= Eps) prev->Flags &= ~ROAD_LISTELEM_COVERS;
    }
    return at;
}

// Finds the covering element at s, trying the hint and its covering neighbours before the binary
// search. A list of fewer than two elements, or a position outside the list, gives -1.
int roadListGetId(const tRoadPosList *list, double s, int hint)
{
    if (!list || !list->Elem || list->nElem < 2) return -1;
    const int n = list->nElem;
    const tRoadListElem *last = list->Elem[n - 1];
    if (list->Elem[0]->s - s > Eps || s - last->sEnd > Eps) return -1;
    // The end position is counted to the last covering element before the final one, as the
    // half-open ranges would leave it without an answer. With elements at 0, 10 and 20, the last
    // of length 0, s = 20 gives 1.
    if (s - last->sEnd >= -Eps) {
        for (int i = n - 2; i >= 0; i--)
            if (covers(list->Elem[i])) return i;
        return -1;
    }
    if (hint >= 0 && hint < n) {
        // The covering element from the hint on, its successor, or its predecessor.
        int i = hint;
        while (i < n && !covers(list->Elem[i])) i++;
        if (i < n) {
            const tRoadListElem *e = list->Elem[i];
            if (containsS(e, s)) return i;
            // Past the end of the hinted element the next covering one is tried. Otherwise s must
            // lie before it, since it does not contain s, and the previous covering one is tried.
            // If that fails too, the binary search decides.
            if (s - e->sEnd >= -Eps) {
                int j = i + 1;
                while (j < n && !covers(list->Elem[j])) j++;
                if (j < n && containsS(list->Elem[j], s)) return j;
            } else {
                int j = i - 1;
                while (j >= 0 && !covers(list->Elem[j])) j--;
                if (j >= 0 && containsS(list->Elem[j], s)) return j;
            }
        }
    }
    // Among elements at equal s the search picks the last one, which fits the rule that the
    // earlier ones no longer cover.
    return intervalSearch(n, s, [&](int k) { return list->Elem[k]->s; });
}

// Compares addresses, so elements sharing the same s are still told apart.
int roadListGetIdByPtr(const tRoadPosList *list, const tRoadListElem *element)
{
    for (int i = 0; list && element && i < list->nElem; i++)
        if (list->Elem[i] == element) return i;
    return -1;
}

// Takes out the pointer only: the element is not freed, and sEnd and Length of its neighbours are
// not recomputed.
void roadListRemoveElementById(tRoadPosList *list, int index)
{
    if (!list || index < 0 || index >= list->nElem) return;
    removePtr(list->Elem, list->nElem, index);
}

void roadListRemoveElementByPtr(tRoadPosList *list, const tRoadListElem *element)
{
    roadListRemoveElementById(list, roadListGetIdByPtr(list, element));
}

// ---- older element lists ----

int roadListGetIdDepr(const tRoadNodeList *list, double s, int hint, int *direction)
{
    // Positions below 0 are refused whatever the list holds.
    if (!list || list->nElem == 0 || !list->Elem || s < -Eps) return -1;
    const int n = list->nElem;
    const tRoadListElem *first = list->Elem[0], *last = list->Elem[n - 1];
    if (s - last->s > Eps) return -1;
    // Tested before the end position, so that a list with a single element answers 0 there and not
    // n - 2 = -1.
    if (s - first->s <= Eps && first->s - s <= Eps) return 0;
    // The last element only marks the end, so its position belongs to the interval before it: with
    // 0, 10 and 20, s = 20 gives 1.
    if (s - last->s >= -Eps) return n - 2;
    if (hint >= 0 && hint < n) {
        const tRoadListElem *e = list->Elem[hint];
        if (containsS(e, s)) return hint;
        // The limit n - 2 keeps the step forward from reaching the closing element. direction is
        // written only when a neighbour of the hint is the answer, 1 forward and 0 backward; in
        // the other cases the caller's value stays.
        if (s - e->sEnd >= -Eps && hint < n - 2) {
            if (containsS(list->Elem[hint + 1], s)) {
                if (direction) *direction = 1;
                return hint + 1;
            }
        } else if (e->s - s > Eps && hint != 0) {
            if (s - list->Elem[hint - 1]->s >= -Eps) {
                if (direction) *direction = 0;
                return hint - 1;
            }
        }
    }
    return intervalSearch(n, s, [&](int k) { return list->Elem[k]->s; });
}

tRoadListElem *roadListGetElementDepr(const tRoadNodeList *list, int index)
{
    if (!list || index < 0 || index >= list->nElem) return nullptr;
    return list->Elem[index];
}

int roadListGetElementIdByPtrDepr(tRoadInst *, const tRoadNodeList *list, const tRoadListElem *element)
{
    for (int i = 0; list && element && list->Elem && i < list->Cap; i++)
        if (list->Elem[i] == element) return i;
    return -1;
}

// Overwrites the element in place, so pointers to it held elsewhere stay valid, and then settles
// which object entry belongs to it. size must be the full record size of the list's kind; without
// a source the element is zeroed.
void listReplaceElementDepr(tRoadInst *road, tRoadNodeList *list, int type,
                            const tRoadListElem *source, int size, int index, int id)
{
    if (!list || index < 0 || index >= list->nElem) return;
    tRoadListElem *e = list->Elem[index];
    const tRoadListElemKind *k = elemKind(list->Kind);
    if (list->Kind == 7 && k && k->FreeArrays) k->FreeArrays(e);
    // Has to be read before the copy, which overwrites ObjId with that of the source.
    const int oldId = e->ObjId;
    if (source)
        memcpy(static_cast<void *>(e), source, size_t(size));
    else {
        memset(static_cast<void *>(e), 0, size_t(size));
        e->ObjId = -1;
    }
    // A list without owner has no entries in the object table, so there is nothing to settle.
    if (list->OwnerId == -1) return;
    const int newId = e->ObjId;
    // The wanted id can name the source's entry or that of the replaced element. In both cases the
    // entry lives on and is pointed at this record. With oldId 7, a source without id and id = 7,
    // entry 7 is kept; with id = -1 it is deleted and a new one is made.
    const int keep = id >= 0 && id == newId ? newId : id >= 0 && id == oldId ? oldId : -1;
    if (tRoadObjEntry *entry = keep >= 0 ? roadGetObjEntry(road, keep) : nullptr) {
        entry->Record = e;
        e->ObjId = keep;
        return;
    }
    if (oldId >= 0) roadDeleteObject(road, oldId);
    const int objType = type > 0 ? type : roadListElemKindObjType(list->Kind);
    const int got = objType < 0 ? -1 : roadAddObject(road, list->OwnerId, objType, e, id);
    if (got >= 0) roadUpdateSetDependenciesAdd(road, got);
    e->ObjId = got;
}

int roadListAddElementDepr(tRoadInst *road, tRoadNodeList *list, double s,
                           const tRoadListElem *source, int id)
{
    // Adds a copy of the source, or an empty element without one. The result is the index; -999
    // means that the element already at s was kept, and other negative values are failures.
    if (!list || list->Kind < 1 || list->Kind > ROAD_LISTKIND_MAX) return -1;
    const tRoadListElemKind *k = elemKind(list->Kind);
    if (!k) return -1; // the element record of the kind is not known
    // Comes before any change to the object table, so the insertion further down cannot fail after
    // an entry has been made or redirected.
    if (!roomForOne(list->Elem, list->nElem, list->Cap)) return ROAD_ERR_MEMORY;
    const int n = list->nElem;
    const bool keepExisting = list->Kind == 5 && source && k->KeepsExisting && k->KeepsExisting(source);

    int same = -1;
    // The last element is compared directly, because the lookup answers n - 2 for its position:
    // with 0, 10 and 20 and s = 20 it would offer the element at 10 and miss the match.
    if (n > 0 && std::abs(list->Elem[n - 1]->s - s) <= Eps) {
        same = n - 1;
    } else if (n > 0) {
        const int i = roadListGetIdDepr(list, s, -1, nullptr);
        if (i >= 0 && std::abs(list->Elem[i]->s - s) <= Eps) same = i;
    }
    if (same >= 0) {
        if (keepExisting) {
            // The source is not going to be stored, so an entry it already has is removed along
            // with the refusal.
            if (source->ObjId >= 0) roadDeleteObject(road, source->ObjId);
            return -999;
        }
        listReplaceElementDepr(road, list, roadListElemKindObjType(list->Kind), source, k->Size,
                               same, id);
        // The replacement brought the source's s, or 0, so the position is set again before the
        // two lengths that depend on it are computed.
        list->Elem[same]->s = s;
        fixLength(list, same - 1);
        fixLength(list, same);
        return same;
    }

    int at;
    if (n == 0 || list->Elem[0]->s - s > Eps) {
        at = 0;
    } else if (s - list->Elem[n - 1]->s > Eps) {
        at = n;
    } else {
        // At this point s lies strictly between two elements: with 0, 10 and 20 and s = 12 the
        // lookup gives 1 and the new element goes to index 2.
        const int i = roadListGetIdDepr(list, s, -1, nullptr);
        if (i < 0) return -1;
        at = i + 1;
    }
    auto *e = static_cast<tRoadListElem *>(roadMemCalloc(1, k->Size));
    if (!e) return ROAD_ERR_MEMORY;
    // The copy is shallow: arrays the source points to are afterwards named by the new element
    // too, which hands them to its kind's FreeArrays when it is freed.
    if (source) memcpy(static_cast<void *>(e), source, size_t(k->Size));
    // Three cases: no owner, no entry; a source that already carries the wanted id passes its
    // entry on to the copy; otherwise the source's entry is dropped and a new one registered.
    if (list->OwnerId == -1) {
        e->ObjId = -1;
    } else if (source && source->ObjId >= 0 && source->ObjId == id) {
        if (tRoadObjEntry *entry = roadGetObjEntry(road, id)) entry->Record = e;
    } else {
        if (source && source->ObjId >= 0) roadDeleteObject(road, source->ObjId);
        if (registerElem(road, list, e, id) < 0) {
            // Only the record is released, because the source still refers to the arrays copied
            // with it. The element has not been inserted yet, so the list holds no pointer to it.
            free(e);
            return -1;
        }
    }
    insertPtr(list->Elem, list->nElem, at, e);
    // Must precede the length updates, since the predecessor takes its end from this s.
    e->s = s;
    fixLength(list, at - 1);
    fixLength(list, at);
    return at;
}

// Deletes the elements first to last, both included, with their object entries and arrays. A range
// that is not wholly inside the list gives -1 and deletes nothing.
int roadListDeleteElementsDepr(tRoadInst *road, tRoadNodeList *list, int first, int last)
{
    if (!list || first < 0 || last < first || last >= list->nElem) return -1;
    const int nDel = last - first + 1;
    const bool tail = last == list->nElem - 1;
    for (int i = first; i <= last; i++) {
        tRoadListElem *e = list->Elem[i];
        // The entry refers to the element's record, so it goes before the memory does.
        if (e->ObjId != -1) roadDeleteObject(road, e->ObjId);
        freeElem(list->Kind, e);
        list->Elem[i] = nullptr;
    }
    const int n = list->nElem;
    list->nElem = n - nDel;
    // An emptied list gives its array back as well; the next addition starts again with two slots.
    if (list->nElem == 0) {
        free(list->Elem);
        list->Elem = nullptr;
        list->Cap = 0;
        return 0;
    }
    memmove(&list->Elem[first], &list->Elem[last + 1], size_t(n - last - 1) * sizeof(void *));
    for (int i = list->nElem; i < n; i++) list->Elem[i] = nullptr;
    // The element before the gap now reaches to the one behind it: removing 10 from 0, 10 and 20
    // makes the first element end at 20.
    if (first > 0) fixLength(list, first - 1);
    if (tail) fixLength(list, list->nElem - 1);
    return 0;
}

void roadListDeleteElementDepr(tRoadInst *road, tRoadNodeList *list, int index)
{
    roadListDeleteElementsDepr(road, list, index, index);
}

// -1 when the element is not in the list, which is then unchanged.
int roadListDeleteElementByPtrDepr(tRoadInst *road, tRoadNodeList *list, const tRoadListElem *element)
{
    for (int i = 0; list && element && i < list->nElem; i++)
        if (list->Elem[i] == element) return roadListDeleteElementsDepr(road, list, i, i);
    return -1;
}

// Leaves an empty list ready for use again. The array is freed here too because a list without
// elements may still hold one; the list record itself stays with its owner.
void roadListDeleteElementListDepr(tRoadInst *road, tRoadNodeList *list)
{
    if (!list) return;
    if (list->nElem > 0) roadListDeleteElementsDepr(road, list, 0, list->nElem - 1);
    free(list->Elem);
    list->Elem = nullptr;
    list->nElem = list->Cap = 0;
}

// For an element outside a list; its object entry, if it has one, is not removed here.
void roadListFreeElementDepr(int kind, tRoadListElem *element)
{
    freeElem(kind, element);
}

// ---- item lists ----

int roadItemListGetId(const tRoadItemList *list, double s)
{
    // Unlike the element lists, positions outside are clamped to the first or last item, so only
    // an empty list gives -1. With items at 5 and 9, s = 2 gives 0 and s = 30 gives 1.
    if (!list || list->nItems == 0) return -1;
    const int n = list->nItems;
    if (list->Item[0]->s - s > Eps) return 0;
    if (list->Item[n - 1]->s - s <= Eps) return n - 1;
    return intervalSearch(n, s, [&](int k) { return list->Item[k]->s; });
}

int roadItemListAddItem(tRoadItemList *list, tRoadItem *item, int append)
{
    if (!list || !item) return -1;
    int at;
    // With append the order is not checked: the caller either adds in rising s or calls
    // roadItemListResortItems afterwards, as the binary search relies on sorted items.
    if (append || list->nItems == 0) {
        at = list->nItems;
    } else if (list->Item[0]->s - item->s > Eps) {
        at = 0;
    } else {
        // The lookup also answers 0 for a position before the first item, which is why that case
        // is decided above. An item with an s already present goes behind the existing one.
        const int i = roadItemListGetId(list, item->s);
        if (i < 0) return i;
        at = i + 1;
    }
    if (!roomForOne(list->Item, list->nItems, list->Cap)) return ROAD_ERR_MEMORY;
    insertPtr(list->Item, list->nItems, at, item);
    return 0;
}

// The item itself is not freed; the list holds only pointers.
void roadItemListRemoveItemById(tRoadItemList *list, int index)
{
    if (!list || index < 0 || index >= list->nItems) return;
    removePtr(list->Item, list->nItems, index);
}

void roadItemListRemoveItemByPtr(tRoadItemList *list, const tRoadItem *item)
{
    for (int i = 0; list && item && i < list->nItems; i++)
        if (list->Item[i] == item) return roadItemListRemoveItemById(list, i);
}

void roadItemListResortItems(tRoadItemList *list)
{
    if (!list || list->nItems < 2) return;
    // The old array is set aside and the list emptied, so each insertion searches only among items
    // already in order. Items with equal s keep their previous sequence.
    tRoadItem **old = list->Item;
    const int n = list->nItems;
    list->Item = nullptr;
    list->nItems = 0;
    list->Cap = 0;
    for (int i = 0; i < n; i++)
        if (old[i]) roadItemListAddItem(list, old[i], 0); // one that finds no room drops out
    free(old);
}

// ---- item combinations ----

namespace {

bool addToComb(tRoadItemComb &c, tRoadItem *item, int flags)
{
    // Grows by doubling from 7 entries. On failure the combination keeps its entries and count.
    if (c.nItems >= c.Cap) {
        const int cap = c.Cap > 0 ? 2 * c.Cap : 7;
        void *a = roadMemRealloc(c.Items, cap, sizeof(tRoadItemCombEntry));
        if (!a) return false;
        c.Items = static_cast<tRoadItemCombEntry *>(a);
        c.Cap = cap;
    }
    c.Items[c.nItems++] = {flags, item};
    return true;
}

} // namespace

tRoadItemComb *roadCreateItemComb(tRoadInst *road, const tRoadItemList *items, double sEnd, int *n)
{
    if (n) *n = 0;
    if (!items || !n) return nullptr;
    // The valid items in order of their start.
    tRoadItem **valid = static_cast<tRoadItem **>(roadMemCalloc(items->nItems > 0 ? items->nItems : 1,
                                                                sizeof(tRoadItem *)));
    if (!valid) return nullptr;
    int nValid = 0;
    for (int i = 0; i < items->nItems; i++)
        if (items->Item[i] && roadObjIdIsValid(road, items->Item[i]->ObjId))
            valid[nValid++] = items->Item[i];
    tRoadItemComb *combs = nullptr;
    int nComb = 0, cap = 0;
    bool ok = nValid > 0;
    // The pointer returned holds only until the next call, because growing may move the array.
    auto newComb = [&](double s0, double s1) -> tRoadItemComb * {
        if (nComb >= cap) {
            const int c = cap > 0 ? 2 * cap : 7;
            void *a = roadMemRealloc(combs, c, sizeof(tRoadItemComb));
            if (!a) return nullptr;
            combs = static_cast<tRoadItemComb *>(a);
            cap = c;
        }
        combs[nComb] = tRoadItemComb{s0, s1, 0, 0, nullptr};
        return &combs[nComb++];
    };
    // Items carried from the previous piece.
    tRoadItem **active = ok ? static_cast<tRoadItem **>(roadMemCalloc(nValid, sizeof(tRoadItem *)))
                            : nullptr;
    ok = ok && active;
    double pos = 0.0;
    // Items starting later than 0 leave a first piece without items.
    if (ok && valid[0]->s > Eps) {
        ok = newComb(0.0, valid[0]->s) != nullptr;
        pos = valid[0]->s;
    }
    int nActive = 0, next = 0;
    // An item adds at most two cuts, its start and its end, so n items make at most 2 n + 1
    // pieces; the count also bounds the loop. Two items reach the fifth piece with nComb = 4,
    // which still passes.
    while (ok && pos < sEnd - Eps && nComb <= 2 * nValid) {
        // Entries of active below this index come from the previous piece; those added after it
        // start here and get ROAD_COMB_BEGINS.
        const int carried = nActive;
        while (next < nValid && valid[next]->s <= pos + Eps) active[nActive++] = valid[next++];
        // The piece ends at the nearest of three positions: the end of the range, the start of the
        // next item and the earliest end among the active ones.
        double end = sEnd;
        if (next < nValid && valid[next]->s < end) end = valid[next]->s;
        for (int i = 0; i < nActive; i++)
            if (active[i]->sEnd < end) end = active[i]->sEnd;
        // An item that ends before it starts would pull the end back; it gets a piece of zero
        // length instead and then leaves the active set.
        if (end < pos) end = pos;
        tRoadItemComb *c = newComb(pos, end);
        ok = c != nullptr;
        // Items that go on are moved to the front of the same array; kept does not overtake i, so
        // no entry is overwritten before it is read.
        int kept = 0;
        for (int i = 0; ok && i < nActive; i++) {
            tRoadItem *it = active[i];
            const bool ends = std::min(it->sEnd, sEnd) <= end + Eps; // cut at sEnd
            ok = addToComb(*c, it, (i >= carried ? ROAD_COMB_BEGINS : 0) | (ends ? ROAD_COMB_ENDS : 0));
            if (!ends) active[kept++] = it;
        }
        nActive = kept;
        pos = end;
    }
    free(active);
    free(valid);
    // Pieces finished so far are released with their entries, so the caller gets the whole result
    // or none.
    if (!ok) {
        roadDeleteItemComb(combs, nComb);
        return nullptr;
    }
    *n = nComb;
    return combs;
}

void roadDeleteItemComb(tRoadItemComb *combinations, int n)
{
    if (!combinations) return;
    for (int i = 0; i < n; i++) free(combinations[i].Items);
    free(combinations);
}

// ---- spatial lists ----

namespace {

// Works on records that begin with two doubles, x and then y; anything put in such a list must
// have that layout.
double xyOf(const void *item, int axis)
{
    return static_cast<const double *>(item)[axis];
}

// Index in a sorted array by the rules of the spatial lists; -1 when the search fails.
template <class V> int spatialId(int n, double key, V v)
{
    if (n <= 0) return -1;
    // Keys outside are clamped to the first or last index. The last must be handled here, because
    // the interval search has no answer behind the final value.
    if (key - v(0) <= Eps) return 0;
    if (key - v(n - 1) >= -Eps) return n - 1;
    return intervalSearch(n, key, v);
}

// Insertion place of key in a sorted array: 0 before the first, the end when not before the
// last, else behind the index found; -1 when the search fails.
template <class V> int spatialPlace(int n, double key, V v)
{
    // An equal key is placed behind those present. The ends are decided first, so the search only
    // sees keys between the first and the last value.
    if (n == 0 || v(0) - key > Eps) return 0;
    if (v(n - 1) - key <= Eps) return n;
    const int i = intervalSearch(n, key, v);
    return i < 0 ? -1 : i + 1;
}

// Spatial arrays start with 10 slots and double when one more item would fill them.
template <class T> bool spatialRoom(T **&a, int n, int cap, int newCap)
{
    if (a && n + 1 < cap) return true;
    void *p = roadMemRealloc(a, newCap, sizeof(T *));
    if (!p) return false;
    a = static_cast<T **>(p);
    return true;
}

} // namespace

// The index counts in the array sorted by the chosen axis, so the same item generally has
// different indices for x and y.
int roadGetXYItemListId(const tRoadXYItemList *list, const double key[2], int axis)
{
    if (!list || !key || axis < 0 || axis > 1) return -1;
    void **a = axis == 0 ? list->ByX : list->ByY;
    return spatialId(list->n, key[axis], [&](int k) { return xyOf(a[k], axis); });
}

int roadXYItemListAddItem(tRoadXYItemList *list, const double key[2], void *item)
{
    if (!list || !key || !item) return -1;
    // Both places are found from key before either array changes. Later comparisons read the
    // coordinates from the item, so key must equal its x and y, and these must not change while it
    // is listed.
    const int atX = spatialPlace(list->n, key[0], [&](int k) { return xyOf(list->ByX[k], 0); });
    const int atY = spatialPlace(list->n, key[1], [&](int k) { return xyOf(list->ByY[k], 1); });
    if (atX < 0 || atY < 0) return -1;
    if (!list->ByX || list->n + 1 >= list->Cap) {
        const int cap = list->ByX ? 2 * list->Cap : 10;
        if (!spatialRoom(list->ByX, list->n, list->Cap, cap) ||
            !spatialRoom(list->ByY, list->n, list->Cap, cap))
            return ROAD_ERR_MEMORY;
        // One capacity describes both arrays, so it is raised after both have grown.
        list->Cap = cap;
    }
    // insertPtr counts up the variable it is given. A copy is used so that both arrays are shifted
    // with the same old count, and the list's own count rises once.
    int n = list->n;
    insertPtr(list->ByX, n, atX, item);
    n = list->n;
    insertPtr(list->ByY, n, atY, item);
    list->n++;
    return 0;
}

// Releases the two pointer arrays; the items belong to whoever added them.
void roadXYItemListFree(tRoadXYItemList *list)
{
    if (!list) return;
    free(list->ByX);
    free(list->ByY);
    *list = tRoadXYItemList{};
}

namespace {

// The box member an array is sorted by: min (byMax 0) or max (byMax 1) x (axis 0) or y (1).
int boxIndex(int byMax, int axis)
{
    // Gives 0 and 1 for the minimum x and y, 3 and 4 for the maximum; entries 2 and 5 of a box
    // take no part in the sorting.
    return byMax * 3 + axis;
}

// Returns a reference to the list's own pointer, so that growing the array through it updates the
// list.
tRoadBBoxItem **&boxArray(tRoadBBoxItemList *l, int byMax, int axis)
{
    return byMax ? (axis ? l->ByMaxY : l->ByMaxX) : (axis ? l->ByMinY : l->ByMinX);
}

} // namespace

int roadGetXYBBoxListId(const tRoadBBoxItemList *list, const double key[2], int byMax, int axis)
{
    if (!list || !key || byMax < 0 || byMax > 1 || axis < 0 || axis > 1) return -1;
    tRoadBBoxItem **a = boxArray(const_cast<tRoadBBoxItemList *>(list), byMax, axis);
    const int m = boxIndex(byMax, axis);
    return spatialId(list->n, key[axis], [&](int k) { return a[k]->BBox[m]; });
}

int roadXYBBoxListAddItem(tRoadBBoxItemList *list, const double *box, tRoadBBoxItem *item)
{
    if (!list || !box || !item) return -1;
    // The item keeps a pointer to the box, not a copy, and the sorting reads through it: the box
    // must outlive the item's stay in the list and keep its values.
    item->BBox = box;
    int at[2][2];
    for (int byMax = 0; byMax < 2; byMax++)
        for (int axis = 0; axis < 2; axis++) {
            tRoadBBoxItem **a = boxArray(list, byMax, axis);
            const int m = boxIndex(byMax, axis);
            // The item gets its own place in each of the four orders; the places are complete
            // before the first array is changed.
            at[byMax][axis] = spatialPlace(list->n, box[m], [&](int k) { return a[k]->BBox[m]; });
            if (at[byMax][axis] < 0) return -1;
        }
    if (!list->ByMinX || list->n + 1 >= list->Cap) {
        const int cap = list->ByMinX ? 2 * list->Cap : 10;
        for (int byMax = 0; byMax < 2; byMax++)
            for (int axis = 0; axis < 2; axis++)
                if (!spatialRoom(boxArray(list, byMax, axis), list->n, list->Cap, cap))
                    return ROAD_ERR_MEMORY;
        list->Cap = cap;
    }
    for (int byMax = 0; byMax < 2; byMax++)
        for (int axis = 0; axis < 2; axis++) {
            // A fresh copy of the count for each array, as insertPtr would otherwise raise the
            // shared one four times.
            int n = list->n;
            insertPtr(boxArray(list, byMax, axis), n, at[byMax][axis], item);
        }
    list->n++;
    return 0;
}

// Items and their boxes are left alone; only the four arrays go.
void roadXYBBoxListFree(tRoadBBoxItemList *list)
{
    if (!list) return;
    free(list->ByMinX);
    free(list->ByMinY);
    free(list->ByMaxX);
    free(list->ByMaxY);
    *list = tRoadBBoxItemList{};
}

// ---- the road's sensor objects ----

namespace {

// Carries the caller's context through the visitor's untyped pointer and gathers the overall
// result.
struct tXYVisit {
    tRoadXYListContext *Ctx;
    bool Ok;
};

void visitSensorObj(void *ctx, void *obj, int type)
{
    auto *v = static_cast<tXYVisit *>(ctx);
    const tRoadXYListContext *c = v->Ctx;
    // An empty type list means no filter, so objects of any type are taken.
    if (c->nTypes > 0) {
        bool listed = false;
        for (int i = 0; i < c->nTypes && !listed; i++) listed = c->Types[i] == type;
        if (!listed) return;
    }
    // The object serves as its own key, since it begins with x and y. A failure is remembered, but
    // the visit goes on with the remaining objects.
    if (roadXYItemListAddItem(c->List, static_cast<const double *>(obj), obj) != 0) v->Ok = false;
}

} // namespace

int roadCreateXYList(tRoadXYListContext *context)
{
    if (!context || !context->List || !context->Road || !context->Road->Valid) return -1;
    // Only the count is reset; arrays from an earlier call are used again. Without a sensor
    // service the list stays empty and the result is 0. With -1 from a failed insertion, the list
    // still holds the objects that were added.
    context->List->n = 0;
    tXYVisit v{context, true};
    if (Road_Services.SensorObjects) Road_Services.SensorObjects(context->Road, visitSensorObj, &v);
    return v.Ok ? 0 : -1;
}
