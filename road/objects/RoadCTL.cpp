// Connected trajectory lists, the chains themselves: the road's chain table, the successor tests
// of markings and barriers, creating, joining, revalidating, closing, cutting and deleting a
// chain, and the parameter and material changes a marking hands along its chain. Built when
// the road is built or changed, never per cycle; one thread per road.
#include "road/objects/RoadCTL.h"

#include "road/core/Road.h"
#include "road/core/RoadKind.h"
#include "road/core/RoadMaterial.h"
#include "road/core/RoadMemory.h"
#include "road/core/RoadUpdate.h"
#include "road/objects/RoadSensorObject_Internal.h"
#include "road/objects/RoadTrack.h"

#include <cmath>
#include <cstdlib>
#include <utility>

namespace {

// Compares each axis on its own, bounds included, so points 0.008 apart in both x and y touch
// although their distance is about 0.011. A null point touches nothing.
bool touch(const double *a, const double *b)
{
    return a && b && std::fabs(a[0] - b[0]) <= 0.01 && std::fabs(a[1] - b[1]) <= 0.01 &&
           std::fabs(a[2] - b[2]) <= 0.01;
}

double *leavingPoint(const tRoadTrjList *p)
{
    return p->orientation == -1 ? p->startPoint : p->endPoint;
}
double *enteringPoint(const tRoadTrjList *r)
{
    return r->orientation == -1 ? r->endPoint : r->startPoint;
}

// Clears the list's own fields and nothing else. Neighbours and the chain record may still point
// at it, so callers read next beforehand and mend those links themselves.
void detach(tRoadTrjList *l)
{
    l->chainId = -1;
    l->chainOffset = 0;
    l->orientation = 0;
    l->prev = l->next = nullptr;
}

// The chain borrows these pointers from its first and last lists, so they must be set again
// whenever either end or its orientation changes.
void setEnds(tRoadCTL *c)
{
    c->startPoint = c->first->orientation == -1 ? c->first->endPoint : c->first->startPoint;
    c->endPoint = leavingPoint(c->last);
}

// The chain record leaves the object table and its slot.
void freeChain(tRoadInst *road, tRoadCTL *c)
{
    // The lists are not touched here: they must be detached or moved to another chain, or they
    // keep the id of a chain that is gone.
    if (roadGetObjEntry(road, c->objId)) roadDeleteObject(road, c->objId);
    roadSlotsRemove(road->CTLSlots, c);
    free(c);
}

// Whether R continues P within a chain (by their orientations).
bool pairHolds(tRoadInst *road, const tRoadTrjList *p, const tRoadTrjList *r)
{
    if (p->kind != r->kind) return false;
    if (p->kind == ROAD_TRJ_BARRIER)
        return ctlIsTBSuccessor(road, p->ownerId, leavingPoint(p), r->ownerId, enteringPoint(r)) != 0;
    // ctlIsRMSuccessor ignores its points, so contact is tested here; ctlIsTBSuccessor tests it
    // itself.
    if (p->kind == ROAD_TRJ_MARKING)
        return touch(leavingPoint(p), enteringPoint(r)) &&
               ctlIsRMSuccessor(road, p->ownerId, leavingPoint(p), r->ownerId, enteringPoint(r),
                                r->orientation == p->orientation) != 0;
    return false;
}

void detachAll(tRoadCTL *c)
{
    for (tRoadTrjList *x = c->first; x;) {
        tRoadTrjList *n = x->next;
        detach(x);
        x = n == c->first ? nullptr : n;
    }
}

} // namespace

tRoadCTL *roadCTLOf(tRoadInst *road, int chainId)
{
    // An unchained list carries chainId -1, so callers may pass chainId straight in and get null
    // back.
    tRoadObjEntry *e = chainId >= 0 ? roadGetObjEntry(road, chainId) : nullptr;
    return e && e->Type == ROAD_OT_CTL ? static_cast<tRoadCTL *>(e->Record) : nullptr;
}

// ---- successor tests ----

int ctlIsRMSuccessor(tRoadInst *road, int id, const double *, int nextId, const double *, int sameSense)
{
    const tRoadSOLinePriv *a = roadSOLineOf(road, id), *b = roadSOLineOf(road, nextId);
    if (!a || !b || a->h.type != ROAD_OT_ROADMARKING || b->h.type != ROAD_OT_ROADMARKING) return 0;
    // Compared exactly, without tolerance. param[2] and param[3] count only for kinds 2, 5, 7 and
    // 8.
    if (a->param[0] != b->param[0] || a->param[1] != b->param[1] || a->colour != b->colour || a->kind > 10) return 0;
    const bool same34 = a->param[2] == b->param[2] && a->param[3] == b->param[3];
    switch (a->kind) {
    case 1: case 3: case 4: case 6: return b->kind == a->kind;
    case 2: case 5: return b->kind == a->kind && same34;
    // 7 pairs with 8, and 9 with 10, when the two lists run opposite ways: a 7 followed by a list
    // traversed the other way must meet an 8.
    case 7: return same34 && b->kind == (sameSense ? 7 : 8);
    case 8: return same34 && b->kind == (sameSense ? 8 : 7);
    case 9: return b->kind == (sameSense ? 9 : 10);
    case 10: return b->kind == (sameSense ? 10 : 9);
    default: return 0;
    }
}

int ctlIsTBSuccessor(tRoadInst *road, int id, const double *point, int nextId, const double *nextPoint)
{
    const tRoadSOLinePriv *a = roadSOLineOf(road, id), *b = roadSOLineOf(road, nextId);
    if (!a || !b || a->h.type != ROAD_OT_TRFBARRIER || b->h.type != ROAD_OT_TRFBARRIER) return 0;
    if (!touch(point, nextPoint)) return 0;
    return a->param[0] == b->param[0] && a->param[1] == b->param[1] && a->param[2] == b->param[2] &&
           a->kind == b->kind && a->postKind == b->postKind && a->colour == b->colour;
}

// ---- changes of chains ----

void ctlCheckClosed(tRoadInst *road, tRoadCTL *c)
{
    // Needs startPoint and endPoint up to date. Asking the first list about the last works because
    // both successor tests are symmetric. A single list whose two ends touch becomes a ring of
    // one.
    tRoadTrjList *f = c->first, *l = c->last;
    if (!f || !l) return;
    bool ring = false;
    if (f->kind == l->kind && f->kind == ROAD_TRJ_MARKING)
        ring = touch(c->startPoint, c->endPoint) &&
               ctlIsRMSuccessor(road, f->ownerId, c->startPoint, l->ownerId, c->endPoint,
                                l->orientation == f->orientation);
    else if (f->kind == l->kind && f->kind == ROAD_TRJ_BARRIER)
        ring = ctlIsTBSuccessor(road, f->ownerId, c->startPoint, l->ownerId, c->endPoint);
    // These two links are all that closes a ring. A walk that ends on null must open them
    // beforehand; the others stop when they meet c->first again.
    f->prev = ring ? l : nullptr;
    l->next = ring ? f : nullptr;
    c->closed = ring;
}

int ctlAddCTL(tRoadInst *road, tRoadTrjList *first, tRoadTrjList *last)
{
    return ctlAddCTLAs(road, first, last, -1);
}

// With last given, first to last must already be linked through next and carry their orientations.
// The result is then that of ctlUpdateCTL, so -1 can also mean that the new chain was dissolved at
// once.
int ctlAddCTLAs(tRoadInst *road, tRoadTrjList *first, tRoadTrjList *last, int id)
{
    if (!first) return -1;
    auto *c = static_cast<tRoadCTL *>(roadMemCalloc(1, sizeof(tRoadCTL)));
    if (!c) return -1;
    const int slot = roadSlotsAdd(road->CTLSlots, c);
    if (slot < 0) return free(c), -1;
    c->slot = slot;
    c->objId = roadAddObject(road, -1, ROAD_OT_CTL, c, id);
    if (c->objId < 0) {
        roadSlotsRemove(road->CTLSlots, c);
        free(c);
        return -1;
    }
    c->first = first;
    c->length = first->length;
    first->prev = nullptr;
    first->chainOffset = 0;
    roadUpdateSet(road, c->objId);
    if (last) {
        c->last = last;
        last->next = nullptr;
        for (tRoadTrjList *x = first; x; x = x->next) x->chainId = c->objId;
        setEnds(c);
        return ctlUpdateCTL(road, c);
    }
    // A chain of one list is not validated here, so that ctlAddTL2TL can append to it next. If it
    // is still alone at the next ctlUpdateCTL, it is dissolved unless it closes on itself.
    first->orientation = 1;
    first->next = nullptr;
    first->chainId = c->objId;
    c->last = first;
    setEnds(c);
    return c->objId;
}

// Walks from the last list back to the first. Lists of length 3, 5 and 2 at offsets 0, 3 and 8 end
// up in the order 2, 5, 3 at offsets 0, 2 and 7. A ring stays linked as a ring, which is why the
// walk stops at the old first list and not on null.
void ctlReverseCTL(tRoadCTL *c)
{
    tRoadTrjList *oldFirst = c->first;
    double off = 0;
    for (tRoadTrjList *x = c->last; x;) {
        tRoadTrjList *next = x->prev;
        x->chainOffset = off;
        off += x->length;
        x->orientation = -x->orientation;
        std::swap(x->prev, x->next);
        if (x == oldFirst) break;
        x = next;
    }
    c->length = off;
    std::swap(c->first, c->last);
    setEnds(c);
}

// Chain a and its id survive whichever chain is reversed. Contact of the ends is all that is
// tested; the parameters are compared when ctlUpdateCTL next runs.
int ctlAddConTL2ConTL(tRoadInst *road, int chainA, int chainB)
{
    tRoadCTL *a = roadCTLOf(road, chainA), *b = roadCTLOf(road, chainB);
    if (!a || !b || a == b) return -1;
    if (touch(a->endPoint, b->startPoint)) {
    } else if (touch(a->endPoint, b->endPoint)) {
        ctlReverseCTL(b);
    } else if (touch(a->startPoint, b->startPoint)) {
        ctlReverseCTL(a);
    } else {
        return -1;
    }
    // Both open before they are joined.
    a->first->prev = nullptr, a->last->next = nullptr;
    b->first->prev = nullptr, b->last->next = nullptr;
    a->last->next = b->first;
    b->first->prev = a->last;
    a->last = b->last;
    // The point belongs to a track list, not to b's record, so the pointer outlives freeChain
    // below.
    a->endPoint = b->endPoint;
    // a->length serves as the running offset: with a 20 long and b holding lists of 5 and 7, these
    // get offsets 20 and 25 and a ends at 32.
    for (tRoadTrjList *x = b->first; x && x != a->first; x = x->next) {
        x->chainOffset = a->length;
        x->chainId = a->objId;
        a->length += x->length;
    }
    ctlCheckClosed(road, a);
    freeChain(road, b);
    return 0;
}

// A failing pair is treated by its place. In A B|C D this chain keeps A B, and C D become a new
// one; in A B|C the C is detached; in A|B C the A is detached and the walk goes on from B. After
// -1 the record is freed and must not be used.
int ctlUpdateCTL(tRoadInst *road, tRoadCTL *c)
{
    tRoadTrjList *f = c->first;
    f->chainOffset = 0;
    double len = f->length;
    f->prev = nullptr;
    // Opens a ring so that the walk ends, and makes !r->next below mean that r is the last list.
    c->last->next = nullptr;
    for (tRoadTrjList *p = f; p != c->last;) {
        tRoadTrjList *r = p->next;
        if (!r) break;
        if (pairHolds(road, p, r)) {
            r->chainOffset = len;
            len += r->length;
            p = r;
            continue;
        }
        if (p != c->first) {
            tRoadTrjList *oldLast = c->last;
            c->last = p;
            p->next = nullptr;
            r->prev = nullptr;
            // ctlAddCTL runs ctlUpdateCTL on the rest, which may cut it again; each rest is
            // shorter, so the recursion ends.
            if (r->next) ctlAddCTL(road, r, oldLast);
            else detach(r);
            break;
        }
        if (!r->next) {
            c->last = p;
            p->next = nullptr;
            detach(r);
            break;
        }
        detach(p);
        r->prev = nullptr;
        c->first = r;
        r->chainOffset = 0;
        len = r->length;
        p = r;
    }
    c->length = len;
    setEnds(c);
    ctlCheckClosed(road, c);
    if (c->first != c->last || c->closed) {
        roadUpdateObjectUpdated(road, roadGetObjEntry(road, c->objId));
        return c->objId;
    }
    detachAll(c);
    freeChain(road, c);
    return -1;
}

// A ring is opened at its closing link, not at x. Removing B from a ring A B C D therefore
// detaches A, left alone, and makes C D a new chain, even if D and A still touch.
void roadCTLRemoveTL(tRoadInst *road, int chainId, tRoadTrjList *x)
{
    tRoadCTL *c = roadCTLOf(road, chainId);
    if (!c || !x) return;
    if (c->closed) { // opened where it closed, so the walks below end
        c->first->prev = nullptr;
        c->last->next = nullptr;
        c->closed = 0;
    }
    if (x == c->first) {
        c->first = x->next;
        if (c->first) c->first->prev = nullptr;
    } else if (x == c->last) {
        c->last = x->prev;
        if (c->last) c->last->next = nullptr;
    } else {
        tRoadTrjList *s = c->first;
        while (s && s->next != x) s = s->next;
        if (s) {
            tRoadTrjList *oldLast = c->last;
            c->last = s;
            s->next = nullptr;
            tRoadTrjList *y = x->next;
            if (y) {
                y->prev = nullptr;
                if (y->next) ctlAddCTL(road, y, oldLast);
                else detach(y);
            }
        }
    }
    detach(x);
    // Two or more lists remain. Offsets and length keep their old values here; ctlUpdateCTL
    // computes them anew.
    if (c->first && c->last && c->first != c->last) {
        setEnds(c);
        roadUpdateSet(road, c->objId);
        return;
    }
    if (c->first) detachAll(c);
    freeChain(road, c);
}

void roadCTLDelete(tRoadInst *road, tRoadCTL *c)
{
    if (!c) return;
    // In a ring the walk returns to the first list, whose next is null by then, and ends after
    // detaching it a second time.
    for (tRoadTrjList *x = c->first; x;) {
        tRoadTrjList *n = x->next;
        x->next = nullptr;
        detach(x);
        x = n;
    }
    freeChain(road, c);
}

// ---- changes carried along a chain ----

namespace {

// The chained track list of a marking whose flag bit is set, NULL otherwise.
tRoadTrjList *adoptingList(tRoadInst *road, int markingId, int bit)
{
    const tRoadSOLinePriv *m = roadSOLineOf(road, markingId);
    if (!m || m->h.type != ROAD_OT_ROADMARKING || !m->trj || m->trj->chainId < 0) return nullptr;
    if (!roadCTLOf(road, m->trj->chainId) || !(m->trj->flags & bit)) return nullptr;
    return m->trj;
}

} // namespace

int roadCTLSetRMParams(tRoadInst *road, int markingId, const tRoadSORoadMarking *rec)
{
    tRoadTrjList *own = adoptingList(road, markingId, ROAD_TRJ_ADOPTPARAMS);
    if (!own) return -1;
    // The request is used up even if the change is refused below; the caller then applies it to
    // this marking alone.
    own->flags &= ~ROAD_TRJ_ADOPTPARAMS;
    const tRoadSOLinePriv *m = roadSOLineOf(road, markingId);
    // A change of extent, references or mode concerns the single marking and is not shared. The
    // lineType range also keeps the index into mirror within its 11 entries.
    if (rec->mode != m->mode || (road->Mode & ROAD_MODE_BULK) || std::fabs(rec->s0 - m->h.sGiven[0]) > 1e-9 ||
        std::fabs(rec->s1 - m->h.sGiven[1]) > 1e-9 || rec->lonRef[0] != m->h.lonRef[0] ||
        rec->lonRef[1] != m->h.lonRef[1] || rec->latRef != m->h.latRef || rec->lineType < 1 || rec->lineType > 10)
        return -1;
    // Taken before the loop, which changes this marking's tGiven too. The chain receives the
    // shift, not the value: going from 1.50 to 1.75 moves a marking at 3.00 to 3.25 if it has the
    // same orientation, and to 2.75 if it runs the other way.
    const double dt = rec->t - m->h.tGiven;
    // Swaps 7 with 8 and 9 with 10 for lists running the other way, the pairing ctlIsRMSuccessor
    // demands, so the chain still holds after the change.
    static const int mirror[11] = {0, 1, 2, 3, 4, 5, 6, 8, 7, 10, 9};
    const tRoadCTL *c = roadCTLOf(road, own->chainId);
    for (tRoadTrjList *x = c->first; x;) {
        tRoadSOLinePriv *o = roadSOLineOf(road, x->ownerId);
        if (o) {
            for (int j = 0; j < 4; j++) o->param[j] = rec->param[j];
            o->sensorValue = rec->sensorValue;
            o->further[0] = rec->further[0], o->further[1] = rec->further[1];
            o->colour = rec->colour;
            const bool same = x->orientation == own->orientation;
            o->h.tGiven += same ? dt : -dt;
            o->kind = same ? rec->lineType : mirror[rec->lineType];
            if (roadSOLineParamsFollowWidth(o->kind)) o->param[2] = o->param[3] = o->param[0];
            roadUpdateSet(road, o->h.objId);
        }
        x = x->next == c->first ? nullptr : x->next;
    }
    return 0;
}

int roadCTLSetRMMaterial(tRoadInst *road, int markingId, const tRoadMaterial *mat)
{
    if (road->Mode & ROAD_MODE_BULK) return -1;
    tRoadTrjList *own = adoptingList(road, markingId, ROAD_TRJ_ADOPTMATERIAL);
    if (!own) return -1;
    own->flags &= ~ROAD_TRJ_ADOPTMATERIAL;
    const tRoadCTL *c = roadCTLOf(road, own->chainId);
    for (tRoadTrjList *x = c->first; x;) {
        if (tRoadSOLinePriv *o = roadSOLineOf(road, x->ownerId)) {
            // Only the edited marking reports its own refusals.
            const unsigned keep = road->Mode & ROAD_MODE_EDIT;
            if (x != own) road->Mode &= ~ROAD_MODE_EDIT;
            roadSetMaterial(road, mat, &o->mat[0]);
            road->Mode |= keep;
        }
        x = x->next == c->first ? nullptr : x->next;
    }
    return 0;
}

int roadCTLSetTBParams(tRoadInst *, int, const tRoadSOTrfBarrier *)
{
    // Barrier parameters are not carried along a chain: -1 leaves the change to the caller.
    return -1;
}

int RoadAdoptParamsForCTL(tRoadInst *road, int objId, int on)
{
    if (roadCheckObjId(road, "setting ctl", objId, -1) != 0) return ROAD_ERR_OBJID;
    tRoadSOLinePriv *l = roadSOLineOf(road, objId);
    if (!l) return -1;
    if (!l->trj) return 0;
    if (on) l->trj->flags |= ROAD_TRJ_ADOPTPARAMS | ROAD_TRJ_ADOPTMATERIAL;
    else l->trj->flags &= ~ROAD_TRJ_ADOPTPARAMS;
    return 0;
}

// ---- kind ----

namespace {

void chainsDeleteAll(tRoadInst *road)
{
    for (int i = 0; i < road->CTLSlots.Cap; i++)
        if (road->CTLSlots.Slot[i]) roadCTLDelete(road, road->CTLSlots.Slot[i]);
}
// Chains are recomputed by the road-wide task, not one by one.
int chainUpdate(tRoadInst *, tRoadObjEntry *, int)
{
    return 0;
}
void removeFromChain(tRoadInst *road, tRoadTrjList *list)
{
    roadCTLRemoveTL(road, list->chainId, list);
}
// A marking's or barrier's tracks for the evaluation above: its list (built when asked), its
// track kind, its line and reference line.
int lineTracks(tRoadInst *road, int objId, int build, tRoadTrjList **list, int *trackKind, tRoadTrackLine *line,
               const tRoadRefLinePriv **refLine)
{
    tRoadSOLinePriv *l = roadSOLineOf(road, objId);
    if (!l) return -1;
    // Without build a missing list is no error: 0 is returned with *list null.
    if (!l->trj && build && roadCreateSensorObjTrajectory(road, objId, 0.5, 0) != 0) return -1;
    const tRoadObjEntry *c = roadGetObjEntry(road, l->h.carrierId);
    if (list) *list = l->trj;
    if (trackKind) *trackKind = l->mode;
    if (line) *line = tRoadTrackLine{l->h.tGiven, l->h.latRef, l->h.dependsOnId};
    if (refLine)
        *refLine = c && c->Type == ROAD_OT_REFLINE ? static_cast<const tRoadRefLinePriv *>(c->Record) : nullptr;
    return 0;
}
// The line sensors' request: track lists of the kinds asked for, chained, kept up to date.
void prepareLines(tRoadInst *road, int kinds)
{
    // Set before the call, because roadCTLCreate returns at once when none of its modes is on and
    // chains only while ROAD_MODE_CHAINS is set.
    road->Mode |= ROAD_MODE_TRACKS | ROAD_MODE_CHAINS;
    roadCTLCreate(road, kinds & 0x3, 0);
}

} // namespace

void roadCTLRegisterKinds(void)
{
    tRoadKind k{};
    k.DeleteAll = chainsDeleteAll;
    k.Update = chainUpdate;
    roadKindRegisterDefault(ROAD_OT_CTL, &k);
    // A service or task that is already filled in is left as it is.
    if (!RoadTrack_Services.RemoveFromChain) RoadTrack_Services.RemoveFromChain = removeFromChain;
    if (!RoadTrack_Services.LineTracks) RoadTrack_Services.LineTracks = lineTracks;
    if (!RoadTrack_Services.PrepareLines) RoadTrack_Services.PrepareLines = prepareLines;
    if (!Road_Services.Task[ROAD_TASK_CTL]) Road_Services.Task[ROAD_TASK_CTL] = roadCTLUpdate;
}
