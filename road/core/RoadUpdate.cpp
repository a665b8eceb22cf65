// Road update: the sorted pair lists, queuing an object with everything its successor lists
// name, the update run phase by phase (each queued pair once, also pairs queued while the
// phase runs), the switch, the phases of each type and the visualisation change bits. One
// thread per instance; nothing here runs per cycle.
#include "road/core/RoadUpdate.h"

#include "road/core/Road.h"
#include "road/core/RoadKind.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

const tRoadUpdPair RoadUpdTaskPair[ROAD_nTasks] = {{0, 17}, {1, 17}, {2, 19},
                                                   {3, 17}, {4, 18}, {5, 18}};

// ---- update lists ----

namespace {

// Room for cap pairs (cap > l->Cap), the pairs kept; false when memory runs out (the list then
// stays as it was). A list of the arena moves to a larger piece of it.
bool growPairs(tRoadUpdList *l, int cap)
{
    if (!l->Arena) {
        void *a = roadMemRealloc(l->Pairs, cap, sizeof(tRoadUpdPair));
        if (!a) return false;
        l->Pairs = static_cast<tRoadUpdPair *>(a);
        l->Cap = cap;
        return true;
    }
    if (cap > INT32_MAX / int(sizeof(tRoadUpdPair))) return false;
    auto *p = static_cast<tRoadUpdPair *>(roadArenaTake(l->Arena, cap * int(sizeof(tRoadUpdPair))));
    if (!p) return false;
    if (l->n > 0) memcpy(p, l->Pairs, size_t(l->n) * sizeof(tRoadUpdPair));
    roadArenaGive(l->Arena, l->Pairs, l->Cap * int(sizeof(tRoadUpdPair)));
    l->Pairs = p;
    l->Cap = cap;
    return true;
}

// Position of the first pair with ObjId >= id.
int lowerBound(const tRoadUpdList *l, int id)
{
    int lo = 0, hi = l->n;
    while (lo < hi) {
        const int mid = (lo + hi) / 2;
        if (l->Pairs[mid].ObjId < id)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

} // namespace

int roadUpdListFind(const tRoadUpdList *list, int id, int phase)
{
    if (!list) return -1;
    for (int i = lowerBound(list, id); i < list->n && list->Pairs[i].ObjId == id; i++)
        if (list->Pairs[i].Phase == phase) return i;
    return -1;
}

namespace {

// Inserts at the place of id unless present: the index, or -1 when present, -4 out of memory.
int insertAt(tRoadUpdList *l, int id, int phase)
{
    const int lo = lowerBound(l, id);
    for (int i = lo; i < l->n && l->Pairs[i].ObjId == id; i++)
        if (l->Pairs[i].Phase == phase) return -1;
    if (l->n >= l->Cap) {
        const int old = l->Cap;
        if (!growPairs(l, old > 0 ? 2 * old : 2)) return ROAD_ERR_MEMORY;
        for (int i = old; i < l->Cap; i++) l->Pairs[i] = {-1, ROAD_UPD_NONE};
    }
    memmove(&l->Pairs[lo + 1], &l->Pairs[lo], size_t(l->n - lo) * sizeof(tRoadUpdPair));
    l->Pairs[lo] = {id, phase};
    l->n++;
    return lo;
}

void removeAt(tRoadUpdList *l, int i)
{
    memmove(&l->Pairs[i], &l->Pairs[i + 1], size_t(l->n - i - 1) * sizeof(tRoadUpdPair));
    l->Pairs[--l->n] = {-1, ROAD_UPD_NONE};
}

} // namespace

int roadUpdListInsert(tRoadUpdList *list, int id, int phase)
{
    if (!list) return -1;
    const int rc = insertAt(list, id, phase);
    return rc == ROAD_ERR_MEMORY ? rc : 0;
}

void roadUpdListRemove(tRoadUpdList *list, int id, int phase)
{
    const int i = roadUpdListFind(list, id, phase);
    if (i >= 0) removeAt(list, i);
}

void roadUpdListRemoveId(tRoadUpdList *list, int id)
{
    if (!list) return;
    const int i = lowerBound(list, id);
    while (i < list->n && list->Pairs[i].ObjId == id) removeAt(list, i);
}

void roadUpdListFree(tRoadUpdList *list)
{
    if (!list) return;
    tRoadArena *a = list->Arena;
    if (a)
        roadArenaGive(a, list->Pairs, list->Cap * int(sizeof(tRoadUpdPair)));
    else
        free(list->Pairs);
    *list = tRoadUpdList{};
    list->Arena = a;
}

tRoadUpdList *roadUpdListNew(void)
{
    return static_cast<tRoadUpdList *>(roadMemCalloc(1, sizeof(tRoadUpdList)));
}

void roadUpdListDelete(tRoadUpdList **list)
{
    if (!list || !*list) return;
    roadUpdListFree(*list);
    if ((*list)->Arena)
        roadArenaGive((*list)->Arena, *list, int(sizeof(tRoadUpdList)));
    else
        free(*list);
    *list = nullptr;
}

tRoadUpdList *roadUpdateSuccFind(const tRoadObjEntry *entry, int phase)
{
    if (!entry) return nullptr;
    const tRoadSuccLists &s = entry->Succ;
    for (int i = 0; i < s.n && s.At[i].Phase <= phase; i++)
        if (s.At[i].Phase == phase) return s.At[i].List;
    return nullptr;
}

tRoadUpdList *roadUpdateSuccList(tRoadObjEntry *entry, int phase)
{
    if (!entry || phase < 0 || phase >= ROAD_nUpdPhases) return nullptr;
    tRoadSuccLists &s = entry->Succ;
    int at = 0;
    while (at < s.n && s.At[at].Phase < phase) at++;
    if (at < s.n && s.At[at].Phase == phase) return s.At[at].List;
    if (s.n == s.Cap) {
        const int cap = s.Cap > 0 ? 2 * s.Cap : 1;
        void *a;
        if (s.Arena) {
            a = roadArenaTake(s.Arena, cap * int(sizeof(tRoadSuccList)));
            if (a && s.n > 0) memcpy(a, s.At, size_t(s.n) * sizeof(tRoadSuccList));
            if (a) roadArenaGive(s.Arena, s.At, s.Cap * int(sizeof(tRoadSuccList)));
        } else {
            a = realloc(s.At, size_t(cap) * sizeof(tRoadSuccList));
        }
        if (!a) return nullptr;
        s.At = static_cast<tRoadSuccList *>(a);
        s.Cap = cap;
    }
    tRoadUpdList *l = s.Arena ? static_cast<tRoadUpdList *>(roadArenaTakeZeroed(s.Arena, sizeof(tRoadUpdList)))
                              : roadUpdListNew();
    if (!l) return nullptr;
    l->Arena = s.Arena;
    memmove(s.At + at + 1, s.At + at, size_t(s.n - at) * sizeof(tRoadSuccList));
    s.At[at] = tRoadSuccList{phase, l};
    s.n++;
    return l;
}

// ---- the road's lists ----

namespace {

const unsigned JuncAutoMesh = 0x10000000;  // junction flag: automatic mesh
const unsigned JuncMeshRefit = 0x8000000;  // junction flag: mesh refit pending

// In editing mode a queued junction with an automatic mesh has it refitted.
void junctionMeshRule(tRoadInst *road, tRoadObjEntry *e)
{
    if (!(road->Mode & ROAD_MODE_EDIT) || e->Type != ROAD_OT_JUNCTION) return;
    const tRoadKind *k = roadKindGet(ROAD_OT_JUNCTION);
    unsigned flags = 0;
    if (k->GetFlags && k->SetFlags && k->GetFlags(road, e, &flags) == 0 && (flags & JuncAutoMesh))
        k->SetFlags(road, e, 1, JuncMeshRefit);
}

bool grow(tRoadUpdList *l)
{
    return growPairs(l, l->Cap > 0 ? 2 * l->Cap : 8);
}

// Appends (id, phase); false when memory runs out (the pair is then lost).
bool append(tRoadUpdList *l, int id, int phase)
{
    if (l->n >= l->Cap && !grow(l)) return false;
    l->Pairs[l->n++] = {id, phase};
    return true;
}

// The pairs of a phase set aside by queuePair, merged into its road list: the list then holds
// the sorted set of ids it would hold had every pair been inserted in place. Runs before a road
// list is read or run; the list being run has none aside.
void mergeAside(tRoadInst *road, int phase)
{
    tRoadUpdList &a = road->UpdAside[phase];
    if (a.n == 0) return;
    for (int k = 0; phase <= 16 && k < a.n; k++)
        if (tRoadObjEntry *e = roadGetObjEntry(road, a.Pairs[k].ObjId))
            e->AsidePhases &= ~(1u << phase);
    std::sort(a.Pairs, a.Pairs + a.n,
              [](const tRoadUpdPair &x, const tRoadUpdPair &y) { return x.ObjId < y.ObjId; });
    tRoadUpdList *l = road->UpdLists[phase];
    const int cap = std::max(l->Cap, l->n + a.n);
    auto *m = static_cast<tRoadUpdPair *>(roadMemAlloc(cap, sizeof(tRoadUpdPair)));
    if (!m) { // out of memory: in place, what fits
        for (int k = 0; k < a.n; k++) insertAt(l, a.Pairs[k].ObjId, phase);
        a.n = 0;
        return;
    }
    int n = 0;
    for (int j = 0, k = 0; j < l->n || k < a.n;) {
        const bool fromList = k == a.n || (j < l->n && l->Pairs[j].ObjId <= a.Pairs[k].ObjId);
        const tRoadUpdPair pr = fromList ? l->Pairs[j++] : a.Pairs[k++];
        if (n == 0 || m[n - 1].ObjId != pr.ObjId) m[n++] = pr;
    }
    for (int k = n; k < cap; k++) m[k] = {-1, ROAD_UPD_NONE};
    free(l->Pairs);
    l->Pairs = m, l->n = n, l->Cap = cap;
    a.n = 0;
}

// Sets (id, phase) aside. An object is queued again and again before it runs (a link's height
// profiles by each lane added to it): one that waits aside already is not set aside twice. A
// task (phases 17 to 19) is one of a few pairs, looked for in its list.
void setAside(tRoadInst *road, int id, int phase)
{
    tRoadUpdList &a = road->UpdAside[phase];
    tRoadObjEntry *e = phase <= 16 ? roadGetObjEntry(road, id) : nullptr;
    if (e && (e->AsidePhases & (1u << phase))) return;
    if (phase > 16 && (roadUpdListFind(road->UpdLists[phase], id, phase) >= 0 ||
                       (a.n > 0 && a.Pairs[a.n - 1].ObjId == id)))
        return;
    if (append(&a, id, phase) && e) e->AsidePhases |= 1u << phase;
}

void mergeAsideAll(tRoadInst *road)
{
    for (int p = 0; p < ROAD_nUpdPhases; p++) mergeAside(road, p);
}

// Queues (id, phase) in the road list of the phase. A pair queued into the list being run,
// ahead of the running pair, runs after the pass so that nothing is lost or run twice. Into a
// list not running, a pair that would go before its last one is set aside and merged in before
// the list is read: inserted in place one by one, a road's objects queued out of id order (as a
// road file's objects come after the ones made for it with new ids) moved the list each time.
void queuePair(tRoadInst *road, int id, int phase)
{
    tRoadUpdList *l = road->UpdLists[phase];
    if (phase != road->UpdWorkPhase && l->n > 0 && id < l->Pairs[l->n - 1].ObjId) {
        setAside(road, id, phase);
        return;
    }
    const int at = insertAt(l, id, phase);
    if (at < 0 || phase != road->UpdWorkPhase || at > road->UpdWorkIndex) return;
    road->UpdWorkIndex++;
    // The late pairs run in the order they came (appended, never re-sorted under the run).
    append(&road->UpdLate, id, phase);
}

void queueObject(tRoadInst *road, tRoadObjEntry *e, int phase)
{
    queuePair(road, e->Id, phase);
    junctionMeshRule(road, e);
}

// Takes every pair of id out of the road lists of phases 0 to 16.
void unqueueObject(tRoadInst *road, int id)
{
    if (!road->UpdLists) return;
    mergeAsideAll(road);
    for (int p = 0; p <= 16; p++) {
        tRoadUpdList *l = road->UpdLists[p];
        int i;
        while ((i = roadUpdListFind(l, id, p)) >= 0) {
            removeAt(l, i);
            if (p == road->UpdWorkPhase && i <= road->UpdWorkIndex) road->UpdWorkIndex--;
        }
        if (p != road->UpdWorkPhase) continue;
        for (int j = 0; j < road->UpdLate.n; j++) // cancelled in place: the run walks this list
            if (road->UpdLate.Pairs[j].ObjId == id) road->UpdLate.Pairs[j] = {-1, ROAD_UPD_NONE};
    }
}

// First visit of (x, k) in the walk stamp: true, and marked.
bool firstVisit(tRoadObjEntry *x, int k, unsigned stamp)
{
    if (x->WalkStamp != stamp) {
        x->WalkStamp = stamp;
        x->WalkPhases = 0;
    }
    const unsigned bit = 1u << k;
    if (x->WalkPhases & bit) return false;
    x->WalkPhases |= bit;
    return true;
}

// Walks successor list k of X: queues what it names and walks on. What one walk reached once
// it need not walk again: its successor lists do not change while it walks.
void walkSuccessors(tRoadInst *road, tRoadObjEntry *x, int k, unsigned stamp)
{
    if (!firstVisit(x, k, stamp)) return;
    const tRoadUpdList *l = roadUpdateSuccFind(x, k);
    for (int i = 0; l && i < l->n; i++) {
        const tRoadUpdPair pr = l->Pairs[i];
        if (pr.Phase > 16) {
            queuePair(road, pr.ObjId, pr.Phase);
            continue;
        }
        tRoadObjEntry *next = pr.ObjId != -1 ? roadGetObjEntry(road, pr.ObjId) : nullptr;
        if (!next) continue;
        if (pr.Phase != 0) queueObject(road, next, pr.Phase);
        walkSuccessors(road, next, pr.Phase, stamp);
    }
}

} // namespace

// ---- phases ----

int roadUpdateGetPhase(tRoadInst *road, const tRoadObjEntry *e, int phases[20])
{
    int local[ROAD_nUpdPhases];
    int *ph = phases ? phases : local;
    for (int i = 0; i < ROAD_nUpdPhases; i++) ph[i] = 0;
    if (!e) return ROAD_UPD_NONE;
    const tRoadKind *k = roadKindGet(e->Type);
    if (k->Phases) return k->Phases(road, e, ph);

    const int t = e->Type;
    const tRoadObjEntry *parent = e->Parent;
    const auto typeAt = [&](int levels) {
        const tRoadObjEntry *u = e;
        for (; u && levels > 0; levels--) u = u->Parent;
        return u ? u->Type : -1;
    };
    int main = ROAD_UPD_NONE;
    if ((t >= 1 && t <= 4) || (t >= 10 && t <= 12) || t == 21 || t == 51 || t == 101 ||
        t == 103 || t == 601 || t == 602)
        main = 0;
    else if (t == ROAD_OT_LINK)
        main = 3;
    else if (t == ROAD_OT_JUNCTION)
        main = 8;
    else if (t == ROAD_OT_JUNCTIONLINK)
        main = 10;
    else if (t >= 80 && t <= 82)
        main = 6;
    else if (roadObjTypeIsMarker(t) || t == 600 || (t >= 603 && t <= 607) || (t >= 650 && t <= 654))
        main = 15;
    else if (t == ROAD_OT_CUSTOMPATH)
        main = 14;
    else if (t == ROAD_OT_LANESECTION)
        main = typeAt(1) == ROAD_OT_JUNCTIONLINK ? 11 : 4;
    else if (t == ROAD_OT_ARP)
        main = typeAt(3) == ROAD_OT_JUNCTIONLINK ? 12 : 6;
    else if (t == ROAD_OT_LANEPATH)
        main = typeAt(3) == ROAD_OT_JUNCTIONLINK ? 13 : 8;
    else if (t == ROAD_OT_USERPATH)
        main = typeAt(1) == ROAD_OT_JUNCTIONLINK ? 13 : 8;
    else if (t == ROAD_OT_CONPATH)
        main = typeAt(1) == ROAD_OT_JUNCTIONLINK ? 14 : 10;
    else if (roadObjTypeIsBump(t)) {
        const tRoadKind *rl = roadKindGet(ROAD_OT_REFLINE);
        const bool onLink = parent && parent->Type == ROAD_OT_REFLINE && rl->SubKind &&
                            rl->SubKind(parent) == ROAD_RL_LINK;
        main = onLink ? 7 : 15;
        if (!onLink) ph[0] = 1;
    }
    if (main != ROAD_UPD_NONE) ph[main] = 1;
    return main;
}

// ---- queuing ----

int roadUpdateSet(tRoadInst *road, int id)
{
    if (!road || (road->Mode & ROAD_MODE_DELETING)) return 0;
    tRoadObjEntry *e = roadGetObjEntry(road, id);
    if (!e) return -1;
    switch (e->Type) {
    case ROAD_OT_CTRL_ROW:
        road->Mode |= ROAD_MODE_CHANGED;
        return 0;
    case ROAD_OT_BGIMAGE:
        e->Flags |= ROAD_OBJ_BGIMG_PENDING;
        road->Mode |= ROAD_MODE_CHANGED;
        road->Valid = 0;
        return 0;
    case ROAD_OT_JUNCTION: {
        // A junction follows its arms; its surface goes with it.
        tRoadObjEntry *crg = nullptr;
        for (int i = 0; i < e->Children.Cap; i++) {
            tRoadObjEntry *c = e->Children.Entry[i];
            if (c && c->Type == ROAD_OT_JUNCTIONARM) roadUpdateSet(road, c->Id);
            if (c && c->Type == ROAD_OT_OPENCRG) crg = c;
        }
        if (crg) roadUpdateSet(road, crg->Id);
        return 0;
    }
    default:
        break;
    }
    roadDirtyObjListAdd(road, id, ROAD_DIRTY_CHANGED);
    if ((e->Type == ROAD_OT_SUPPORTPOINT1D || e->Type == ROAD_OT_NODE1D) &&
        (road->Mode & (ROAD_MODE_BULK | ROAD_MODE_BULK2)))
        return 0;
    const int main = roadUpdateGetPhase(road, e, nullptr);
    if (main != 0 && main != ROAD_UPD_NONE) queueObject(road, e, main);
    const unsigned stamp = ++road->UpdWalkStamp;
    for (int k = 0; k < ROAD_nUpdPhases; k++) walkSuccessors(road, e, k, stamp);
    if (e->Type != ROAD_OT_CTL) road->Mode |= ROAD_MODE_CHANGED;
    road->Valid = 0;
    return 0;
}

int roadUpdateSetTask(tRoadInst *road, int task)
{
    if (!road) return ROAD_ERR_ROAD;
    if (task < 0 || task >= ROAD_nTasks) return -1;
    if (road->Mode & ROAD_MODE_DELETING) return 0;
    queuePair(road, RoadUpdTaskPair[task].ObjId, RoadUpdTaskPair[task].Phase);
    road->Mode |= ROAD_MODE_CHANGED;
    road->Valid = 0;
    return 0;
}

int roadUpdateSetAll(tRoadInst *road)
{
    if (!road) return ROAD_ERR_ROAD;
    int id = 0;
    for (tRoadObjEntry *e; (e = roadObjTableNext(&road->Obj, &id)); id++) {
        int ph[ROAD_nUpdPhases];
        const int main = roadUpdateGetPhase(road, e, ph);
        if (main == 0 || main == ROAD_UPD_NONE) continue;
        for (int j = 1; j < ROAD_nUpdPhases; j++)
            if (ph[j]) queueObject(road, e, j);
    }
    for (const tRoadUpdPair &t : RoadUpdTaskPair) queuePair(road, t.ObjId, t.Phase);
    road->Valid = 0;
    return 0;
}

// ---- running ----

namespace {

// Runs one pair of phase p; false on a failure (already reported).
bool runPair(tRoadInst *road, const tRoadUpdPair &pr, int p)
{
    if (p > 16) {
        for (int t = 0; t < ROAD_nTasks; t++) {
            if (RoadUpdTaskPair[t].ObjId != pr.ObjId || RoadUpdTaskPair[t].Phase != p) continue;
            if (t == ROAD_TASK_CTL && (road->Mode & ROAD_MODE_BULK2)) break;
            if (Road_Services.Task[t]) Road_Services.Task[t](road); // results are not used
            break;
        }
        return true;
    }
    tRoadObjEntry *e = roadGetObjEntry(road, pr.ObjId);
    if (!e) return true;
    const tRoadKind *k = roadKindGet(e->Type);
    if (k->Update && k->Update(road, e, p) >= 0) return true;
    roadLog(road, -1, ROAD_MSG_WARNING, "Builder update - failed to update %s %h",
            RoadObjectType2Str(e->Type), pr.ObjId);
    return false;
}

// Refreshes every background image; false when one failed outside bulk mode.
bool updateImages(tRoadInst *road)
{
    const tRoadKind *k = roadKindGet(ROAD_OT_BGIMAGE);
    // Not a walk of the whole table per update when there is no image: a reader updates per
    // link, and the walks would make a long road's read grow with the square of its links.
    if (!k->Update || road->Obj.nBgImages == 0) return true;
    int id = 0;
    for (tRoadObjEntry *e; (e = roadObjTableNext(&road->Obj, &id)); id++) {
        if (e->Type != ROAD_OT_BGIMAGE || k->Update(road, e, -1) >= 0) continue;
        roadLog(road, ROAD_ERR_WARNING, ROAD_MSG_WARNING,
                "Builder update - failed to update background image %d (object %h)",
                k->InternalId ? k->InternalId(road, e) : -1, id);
        if (!(road->Mode & ROAD_MODE_BULK)) return false;
    }
    return true;
}

} // namespace

int roadUpdate(tRoadInst *road, int maxPhase)
{
    if (!road) return ROAD_ERR_ROAD;
    if (road->Mode & (ROAD_MODE_DELETING | ROAD_MODE_UPDSUSP)) return 0;
    if (!updateImages(road)) return -1;
    if (maxPhase < 0) return 0;
    const int last = std::min(maxPhase, ROAD_nUpdPhases - 1);
    int nFail = 0;
    // An interrupted read or finish drops what is queued: the road stays invalid, to be deleted.
    bool stop = roadInterrupted(road);
    for (int p = 0; p <= last; p++) {
        mergeAside(road, p);
        tRoadUpdList *l = road->UpdLists[p];
        road->UpdWorkPhase = p;
        for (road->UpdWorkIndex = 0; road->UpdWorkIndex < l->n && !stop; road->UpdWorkIndex++) {
            nFail += !runPair(road, l->Pairs[road->UpdWorkIndex], p);
            stop = roadInterrupted(road);
        }
        // Pairs queued ahead of the running one while the phase ran (and their own).
        for (int i = 0; i < road->UpdLate.n && !stop; i++) {
            road->UpdWorkIndex = l->n; // the late pairs are already behind the pass
            nFail += !runPair(road, road->UpdLate.Pairs[i], p);
        }
        road->UpdLate.n = 0;
        road->UpdWorkPhase = -1;
        for (int i = 0; i < l->Cap; i++) l->Pairs[i] = {-1, ROAD_UPD_NONE};
        l->n = 0;
    }
    if (stop) {
        road->Valid = 0;
        return ROAD_ERR_INTERRUPTED;
    }
    return nFail > 0 && !(road->Mode & ROAD_MODE_BULK) ? -1 : 0;
}

int roadUpdateSwitch(tRoadInst *road, int on)
{
    if (!road) return ROAD_ERR_ROAD;
    if (on == 0)
        road->Mode |= ROAD_MODE_UPDSUSP;
    else if (on == 1)
        road->Mode &= ~unsigned(ROAD_MODE_UPDSUSP);
    else
        return -1;
    return 0;
}

int roadUpdateObjectNeedsUpdate(tRoadInst *road, int id)
{
    const tRoadObjEntry *e = roadGetObjEntry(road, id);
    if (!e) return 0;
    const int main = roadUpdateGetPhase(road, e, nullptr);
    if (main == 0 || main == ROAD_UPD_NONE) return 0;
    mergeAside(road, main);
    return roadUpdListFind(road->UpdLists[main], id, main) >= 0;
}

// ---- change bits ----

namespace {

void markGroups(tRoadObjEntry *e)
{
    for (int i = 0; i < e->Groups.Cap; i++)
        if (e->Groups.Entry[i]) e->Groups.Entry[i]->Flags |= 0x2;
}

} // namespace

int roadUpdateObjectUpdated(tRoadInst *road, tRoadObjEntry *e)
{
    if (!road || !e) return -1;
    const int t = e->Type;
    const tRoadKind *k = roadKindGet(t);
    unsigned bits = 0;
    bool groups = false;
    switch (t) {
    case 13: bits = 0; break; // its trajectory objects: the kind
    case 20: case 21: case 22: case 40: bits = 0x1802, groups = true; break;
    case 50: bits = 0x18002, groups = true; break;
    case 51: bits = 0x4000; break;
    case 80: case 81: case 82: bits = 0x400; break;
    case 100:
        bits = 0x2000;
        if (e->Parent && (e->Parent->Type == ROAD_OT_LINK || e->Parent->Type == ROAD_OT_JUNCTIONLINK))
            e->Parent->Flags |= 0x1802;
        break;
    case 101: bits = 0x2000; break;
    case 103: bits = 0; break; // what it marks depends on its reference line: the kind
    case 1: case 2: case 3: case 12: case 102: case 600: case 601: case 602: case 605: case 606:
    case 607: case 650: case 651:
        bits = 0x400;
        break;
    case 603: bits = 0x800002; break;
    case 604: bits = 0x400002; break;
    case 652: case 653: bits = 0xF00400; break;
    case 654: {
        bits = 0xF00400;
        tRoadObjEntry *rl = e->Parent;
        const tRoadKind *rk = roadKindGet(ROAD_OT_REFLINE);
        const int sk = rl && rl->Type == ROAD_OT_REFLINE && rk->SubKind ? rk->SubKind(rl) : -1;
        if (sk == ROAD_RL_LINK || sk == ROAD_RL_JUNCTION || sk == ROAD_RL_GLOBAL) rl->Flags |= 0x2;
        if ((sk == ROAD_RL_LINK || sk == ROAD_RL_JUNCTION) && rl->Parent) rl->Parent->Flags |= 0x2;
        break;
    }
    case 700: bits = 0; break;
    case 1000: bits = 0xE000000; break;
    case 1001: bits = 0x20000000; break;
    case 1003: case 1004: case 1005: bits = 0x34000000; break;
    case 1006: bits = 0x4000000; break;
    case 1300: bits = 0x80000402, groups = true; break;
    case 1500: bits = 0x402; break;
    case 1600: bits = 0x2; break;
    default:
        if (roadObjTypeIsBump(t)) {
            bits = 0x200000;
        } else if (roadObjTypeIsMarker(t)) {
            bits = 0x10100000;
        } else {
            return -1;
        }
        break;
    }
    e->Flags |= bits;
    if (groups) markGroups(e);
    if (k->Updated) k->Updated(road, e);
    return 0;
}

// ---- for the dependency rules ----

void roadUpdateMergeQueued(tRoadInst *road)
{
    if (road && road->UpdLists) mergeAsideAll(road);
}

void roadUpdateUnqueueObject(tRoadInst *road, int id)
{
    unqueueObject(road, id);
}
