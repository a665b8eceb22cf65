// Connected trajectory lists, their building: the search for the marking or barrier that
// continues a chain's end (on its own reference line, in the junction at a link's end, on the
// links leaving a junction), putting one track list behind another, and the passes that chain
// every marking and barrier of a road. Built when the road is built or changed, never per
// cycle; one thread per road.
#include "road/objects/RoadCTL.h"

#include "road/core/Road.h"
#include "road/core/RoadUpdate.h"
#include "road/geometry/RoadRefLine.h"
#include "road/network/RoadJunction.h"
#include "road/network/RoadLaneTopology.h"
#include "road/network/RoadLink.h"
#include "road/objects/RoadSensorObject_Internal.h"
#include "road/objects/RoadTrack.h"

#include <cmath>
#include <vector>

namespace {

// Lies outside the join codes 0 to 3, so ctlAddTL2TL refuses to append or prepend by it.
enum { NoSuccessor = 99 };
constexpr double SEps = 2.01e-7;

// Must agree with the test in RoadCTL.cpp: a looser one here would join lists that ctlUpdateCTL
// cuts apart again.
bool touch(const double *a, const double *b)
{
    return a && b && std::fabs(a[0] - b[0]) <= 0.01 && std::fabs(a[1] - b[1]) <= 0.01 &&
           std::fabs(a[2] - b[2]) <= 0.01;
}

int listOf(int type)
{
    return type == ROAD_OT_TRFBARRIER ? 5 : 6;
}

tRoadRefLinePriv *carrierLine(tRoadInst *road, const tRoadSOLinePriv *l)
{
    tRoadObjEntry *c = roadGetObjEntry(road, l->h.carrierId);
    return c && c->Type == ROAD_OT_REFLINE ? static_cast<tRoadRefLinePriv *>(c->Record) : nullptr;
}

// The markings or barriers of a line that may be entered: with a track list that nothing
// precedes.
std::vector<tRoadSOLinePriv *> candidates(tRoadInst *road, const tRoadRefLinePriv *line, int type, int exceptId)
{
    // The first list of an open chain qualifies; that of a ring has prev set and drops out, as do
    // the lists behind a first one. The result is a copy, so joins do not disturb a walk over it.
    std::vector<tRoadSOLinePriv *> v;
    if (!line || !line->itemLists) return v;
    const tRoadItemList &l = line->itemLists[listOf(type)];
    for (int i = 0; i < l.nItems; i++) {
        tRoadSOLinePriv *o = roadSOLineOf(road, l.Item[i]->ObjId);
        if (o && o->h.objId != exceptId && o->h.type == type && o->trj && !o->trj->prev) v.push_back(o);
    }
    return v;
}

// Whether candidate o, entered at point p, may follow cur leaving at exit.
bool accepts(tRoadInst *road, const tRoadSOLinePriv *cur, const double *exit, const tRoadSOLinePriv *o,
             const double *p, int sameSense)
{
    if (cur->h.type == ROAD_OT_TRFBARRIER) return ctlIsTBSuccessor(road, cur->h.objId, exit, o->h.objId, p) != 0;
    return touch(exit, p) && ctlIsRMSuccessor(road, cur->h.objId, exit, o->h.objId, p, sameSense) != 0;
}

tRoadLinkRec *linkOf(tRoadInst *road, int id)
{
    tRoadObjEntry *e = roadGetObjEntry(road, id);
    return e && e->Type == ROAD_OT_LINK ? static_cast<tRoadLinkRec *>(e->Record) : nullptr;
}

tRoadJunctionRec *junctionOf(tRoadInst *road, int id)
{
    tRoadObjEntry *e = id >= 0 ? roadGetObjEntry(road, id) : nullptr;
    return e && e->Type == ROAD_OT_JUNCTION ? static_cast<tRoadJunctionRec *>(e->Record) : nullptr;
}

// Along one line the direction does not change, so orient 1 enters at a start (code 2) and orient
// -1 at an end (code 1), both with sameSense 1.
int ctlGetBestSuccessorOnActualRefLine(tRoadInst *road, const tRoadRefLinePriv *line, int orient, int latRef,
                                       tRoadTrjList *cur, tRoadTrjList **succ, int *code)
{
    *succ = nullptr;
    *code = NoSuccessor;
    const tRoadSOLinePriv *c = roadSOLineOf(road, cur->ownerId);
    if (!c) return -1;
    const double *exit = orient == 1 ? cur->endPoint : cur->startPoint;
    tRoadSOLinePriv *best = nullptr;
    for (tRoadSOLinePriv *o : candidates(road, line, c->h.type, c->h.objId)) {
        if (!accepts(road, c, exit, o, orient == 1 ? o->start : o->end, 1)) continue;
        // The first acceptable candidate stays unless a later one has the wanted latRef. With
        // candidates of latRef 2, 1, 1 and 1 wanted, the third wins.
        if (!best || o->h.latRef == latRef) best = o;
    }
    if (!best) return -1;
    *succ = best->trj;
    *code = orient == 1 ? 2 : 1;
    return best->h.objId;
}

// Takes the first match in arm order. skipArmId keeps the search from turning back into the arm it
// came through; a walk that comes from a line inside the junction passes -1.
int ctlGetFirstSuccessorOnLinkAfterJunc(tRoadInst *road, int juncId, int skipArmId, int orient, tRoadTrjList *cur,
                                        tRoadTrjList **succ, const double *exit, int *code)
{
    *succ = nullptr;
    *code = NoSuccessor;
    const tRoadJunctionRec *j = junctionOf(road, juncId);
    const tRoadSOLinePriv *c = roadSOLineOf(road, cur->ownerId);
    if (!j || !c) return -1;
    const tRoadJunctionArmPriv *arm = j->firstArm;
    for (int k = 0; arm && k < j->nArms; k++, arm = arm->next) {
        if (arm->linkId == -1 || arm->objId == skipArmId) continue;
        double r0 = 0, r1 = 0;
        const tRoadLaneTopology *lt = roadLaneTopologyGet(road, arm->linkId, &r0, &r1);
        const tRoadLinkRec *link = linkOf(road, arm->linkId);
        if (!lt || !lt->refLine || !link) continue;
        // The arm tells which end of the link lies here, even for a link with both ends at this
        // junction. With orient 1 and the link's end here, the link is run backwards: sameSense is
        // 0 and the code 2 + 1 = 3.
        const bool atStart = link->node[0].armId == arm->objId;
        const int sameSense = (atStart && orient == 1) || (!atStart && orient == -1);
        for (tRoadSOLinePriv *o : candidates(road, lt->refLine, c->h.type, c->h.objId)) {
            // An object can be entered only if it reaches the link end at this junction: its s
            // must meet r0 there, or its sEnd r1.
            if (atStart ? std::fabs(o->h.item.s - r0) > SEps : std::fabs(o->h.item.sEnd - r1) > SEps) continue;
            if (!accepts(road, c, exit, o, atStart ? o->start : o->end, sameSense)) continue;
            *succ = o->trj;
            *code = (orient == 1 ? 2 : 0) + (atStart ? 0 : 1);
            return o->h.objId;
        }
    }
    return -1;
}

int ctlGetFirstSuccessorOnJunctionAfterLink(tRoadInst *road, int juncId, int armId, int orient, tRoadTrjList *cur,
                                            tRoadTrjList **succ, const double *exit, int *code)
{
    // A direct junction leads straight to the links of its other arms. Otherwise the junction's
    // lines are tried in order and the first match wins; no station is compared, contact with exit
    // decides.
    const tRoadJunctionRec *j = junctionOf(road, juncId);
    if (j && j->type == RJT_Direct)
        return ctlGetFirstSuccessorOnLinkAfterJunc(road, juncId, armId, orient, cur, succ, exit, code);
    *succ = nullptr;
    *code = NoSuccessor;
    const tRoadSOLinePriv *c = roadSOLineOf(road, cur->ownerId);
    if (!j || !c) return -1;
    for (const tRoadRefLinePriv *line : roadJunctionRefLines(road, juncId)) {
        if (!line->itemLists) continue;
        for (tRoadSOLinePriv *o : candidates(road, line, c->h.type, c->h.objId)) {
            // The start is tried before the end. Orient 1 gives code 2 or 3, orient -1 gives 0 or
            // 1; the odd codes mean that o is run backwards from its end.
            if (accepts(road, c, exit, o, o->start, orient == 1)) {
                *succ = o->trj;
                *code = orient == 1 ? 2 : 0;
                return o->h.objId;
            }
            if (accepts(road, c, exit, o, o->end, orient == -1)) {
                *succ = o->trj;
                *code = orient == 1 ? 3 : 1;
                return o->h.objId;
            }
        }
        // A barrier continues on the first of the junction's lines that carries objects.
        if (c->h.type == ROAD_OT_TRFBARRIER) break;
    }
    return -1;
}

int ownerOfLast(tRoadInst *road, int chainId)
{
    const tRoadCTL *c = roadCTLOf(road, chainId);
    return c && c->last ? c->last->ownerId : -1;
}

// Appends y to x's chain c by the join code; y's owner id or -1.
int appendTo(tRoadCTL *c, tRoadTrjList *x, tRoadTrjList *y, int code)
{
    // The checks come before any write, so -1 leaves the chain as it was. x only supplies the
    // direction; y goes behind c->last, so x must be that list.
    if ((code == 2 || code == 3) && x->orientation == -1) return -1;
    if ((code == 0 || code == 1) && x->orientation == 1) return -1;
    if (code < 0 || code > 3) return -1;
    y->orientation = code == 0 || code == 2 ? 1 : -1;
    c->endPoint = y->orientation == 1 ? y->endPoint : y->startPoint;
    y->chainId = c->objId;
    // Read before the length grows: behind a chain of 30, a list of 12 gets offset 30 and the
    // chain becomes 42 long.
    y->chainOffset = c->length;
    y->prev = c->last;
    c->last->next = y;
    y->next = nullptr;
    c->last = y;
    c->length += y->length;
    return y->ownerId;
}

} // namespace

// A chained x has a free y appended or y's whole chain joined on. Two free lists start a new
// chain, and a free x is put in front of y's chain. The result matters to the callers only by its
// sign.
int ctlAddTL2TL(tRoadInst *road, tRoadTrjList *x, tRoadTrjList *y, int code)
{
    if (!x || !y) return -1;
    if (tRoadCTL *c = roadCTLOf(road, x->chainId)) {
        // y begins x's own chain, so the ring is closed; -1 is still returned, which ends the walk
        // in ctlAddAllSuccessors.
        if (y == c->first) {
            y->prev = c->last;
            c->last->next = y;
            c->closed = 1;
            return -1;
        }
        if (y->chainId >= 0 && y->chainId != c->objId)
            return ctlAddConTL2ConTL(road, c->objId, y->chainId) == 0 ? ownerOfLast(road, c->objId) : -1;
        if (y->chainId >= 0) return -1;
        return appendTo(c, x, y, code);
    }
    if (y->chainId < 0) {
        const int id = ctlAddCTL(road, x, nullptr);
        tRoadCTL *c = roadCTLOf(road, id);
        if (!c) return -1;
        // ctlAddCTL starts x forwards, but codes 0 and 1 need it backwards. Reversing also moves
        // the chain's end to x's startPoint, where y is attached.
        if (code == 0 || code == 1) ctlReverseCTL(c);
        return appendTo(c, x, y, code);
    }
    tRoadCTL *d = roadCTLOf(road, y->chainId);
    if (!d || d->first != y) return -1;
    // y must already run the way the code enters it: forwards for 0 and 2, backwards for 1 and 3.
    // Code 3, for example, puts a forward x before a backward y.
    switch (code) {
    case 2: if (y->orientation == -1) return -1; x->orientation = 1; break;
    case 3: if (y->orientation == 1) return -1; x->orientation = 1; break;
    case 0: if (y->orientation == -1) return -1; x->orientation = -1; break;
    case 1: if (y->orientation == 1) return -1; x->orientation = -1; break;
    default: return -1;
    }
    d->startPoint = x->orientation == 1 ? x->startPoint : x->endPoint;
    x->prev = nullptr;
    x->next = y;
    y->prev = x;
    d->first = x;
    x->chainId = d->objId;
    // The offsets of the lists behind x are not shifted here; settle renumbers them.
    d->length += x->length;
    return ownerOfLast(road, d->objId);
}

// Each step finds the exit of the current list, searches where that exit lies, joins what it finds
// and goes on from there. The result is set by the first successful join, so -1 also comes back
// for a chained list that gains nothing.
int ctlAddAllSuccessors(tRoadInst *road, int objId)
{
    int result = -1;
    // Every step joins one more list: the walk cannot take more steps than there are objects.
    for (int guard = road->Obj.nObj + 1; guard > 0; guard--) {
        tRoadSOLinePriv *o = roadSOLineOf(road, objId);
        tRoadTrjList *t = o ? o->trj : nullptr;
        // A list with a follower has no free end. This also ends the walk after joining a chain
        // that already runs on.
        if (!t || t->next) break;
        const tRoadRefLinePriv *line = carrierLine(road, o);
        if (!line) break;
        const double *exit = t->endPoint;
        double exitS = o->h.item.sEnd;
        int orient = 1;
        if (t->chainId >= 0) {
            const tRoadCTL *c = roadCTLOf(road, t->chainId);
            if (!c || c->last != t) break;
            exit = c->endPoint;
            // endPoint of the chain is the very pointer of one of the list's two points, so
            // comparing pointers tells whether the exit lies at sEnd or at s.
            exitS = exit == t->endPoint ? o->h.item.sEnd : o->h.item.s;
            orient = t->orientation;
        }
        tRoadTrjList *succ = nullptr;
        int code = NoSuccessor, next = -1;
        if (line->kind == ROAD_RL_JUNCTION) {
            // At either end of a junction's line the walk passes to the links; short of it, the
            // search stays on the same line.
            if ((orient == 1 && std::fabs(exitS - line->length) <= SEps) || (orient == -1 && std::fabs(exitS) <= SEps))
                next = ctlGetFirstSuccessorOnLinkAfterJunc(road, line->ownerId[0], -1, orient, t, &succ, exit, &code);
            else
                next = ctlGetBestSuccessorOnActualRefLine(road, line, orient, o->h.latRef, t, &succ, &code);
        } else if (line->kind == ROAD_RL_LINK) {
            const tRoadLinkRec *link = linkOf(road, line->ownerId[0]);
            if (!link) break;
            // Forwards leads to node 1, backwards to node 0. An exit short of the node continues
            // on the link itself; at a node without a junction the chain ends.
            const int node = orient == 1 ? 1 : 0;
            if (std::fabs(exitS - link->node[node].s) <= SEps) {
                if (link->node[node].juncId < 0) break;
                next = ctlGetFirstSuccessorOnJunctionAfterLink(road, link->node[node].juncId, link->node[node].armId,
                                                               orient, t, &succ, exit, &code);
            } else {
                next = ctlGetBestSuccessorOnActualRefLine(road, line, orient, o->h.latRef, t, &succ, &code);
            }
        } else {
            next = ctlGetBestSuccessorOnActualRefLine(road, line, orient, o->h.latRef, t, &succ, &code);
        }
        if (next < 0 || !succ) break;
        if (ctlAddTL2TL(road, t, succ, code) < 0) break;
        // Read after the join, because a free t gets its chain id only there. Later joins keep
        // this chain and delete the other one, so the id stays valid.
        if (result < 0) result = t->chainId;
        const tRoadCTL *c = roadCTLOf(road, result);
        if (!c || c->first == succ) break;
        objId = next;
    }
    return result;
}

// ---- the passes ----

namespace {

// Extends the free ends of the markings, then the barriers, of one line.
void extendLine(tRoadInst *road, const tRoadRefLinePriv *line)
{
    if (!line || !line->itemLists) return;
    for (int type : {ROAD_OT_ROADMARKING, ROAD_OT_TRFBARRIER}) {
        // Holds just the final call's result, -1 if that joined nothing; settle later tests each
        // chain for closure.
        int last = -1;
        const tRoadItemList &l = line->itemLists[listOf(type)];
        for (int i = 0; i < l.nItems; i++) {
            const tRoadSOLinePriv *o = roadSOLineOf(road, l.Item[i]->ObjId);
            if (o && o->trj && !o->trj->next) last = ctlAddAllSuccessors(road, o->h.objId);
        }
        if (tRoadCTL *c = roadCTLOf(road, last)) ctlCheckClosed(road, c);
    }
}

// f may add chains to the object table during this walk; the type test passes over them.
template <class F> void eachLine(tRoadInst *road, int kind, F f)
{
    int id = 0;
    for (tRoadObjEntry *e; (e = roadObjTableNext(&road->Obj, &id)); id++) {
        if (e->Type != ROAD_OT_REFLINE) continue;
        auto *line = static_cast<tRoadRefLinePriv *>(e->Record);
        if (line && line->kind == kind) f(line);
    }
}

// The links' start nodes at a junction: a free start of a marking or barrier there joins what
// the junction holds.
void joinAtLinkStarts(tRoadInst *road)
{
    // Needed because ctlAddAllSuccessors takes a free list forwards only, so nothing has yet
    // searched backwards from a list at its link's start.
    for (int i = 0; i < road->LinkSlots.Cap; i++) {
        const tRoadLinkRec *link = road->LinkSlots.Slot[i];
        if (!link || link->node[0].juncId < 0 || !link->lt || !link->lt->refLine) continue;
        const tRoadRefLinePriv *line = link->lt->refLine;
        if (!line->itemLists) continue;
        for (int type : {ROAD_OT_ROADMARKING, ROAD_OT_TRFBARRIER}) {
            const tRoadItemList &l = line->itemLists[listOf(type)];
            for (int k = 0; k < l.nItems; k++) {
                tRoadSOLinePriv *o = roadSOLineOf(road, l.Item[k]->ObjId);
                tRoadTrjList *t = o ? o->trj : nullptr;
                if (!t || std::fabs(o->h.item.s - link->node[0].s) > SEps) continue;
                const tRoadCTL *tc = roadCTLOf(road, t->chainId);
                if (tc && tc->closed) continue;
                int orient;
                // A free list is left backwards through its start. A chained one qualifies only if
                // nothing is joined at that start: prev is null when it runs forwards, next when
                // it runs backwards.
                if (t->chainId < 0) orient = -1;
                else if (t->orientation == 1 && !t->prev) orient = 1;
                else if (t->orientation == -1 && !t->next) orient = -1;
                else continue;
                tRoadTrjList *s = nullptr;
                int code = NoSuccessor;
                if (ctlGetFirstSuccessorOnJunctionAfterLink(road, link->node[0].juncId, link->node[0].armId, orient, t,
                                                            &s, t->startPoint, &code) < 0 || !s)
                    continue;
                // Seen from s the join reads the other way round. For a free t, code 1 (s entered
                // at its end) becomes 2, s forwards and t entered at its start; code 0, where two
                // starts meet, stays 0.
                static const int remap[4] = {0, 2, 1, 3};
                if (s->chainId < 0) ctlAddTL2TL(road, s, t, code >= 0 && code < 4 ? remap[code] : code);
                else if (t->chainId < 0) ctlAddTL2TL(road, t, s, code);
                else if (s->chainId != t->chainId) ctlAddConTL2ConTL(road, s->chainId, t->chainId);
            }
        }
    }
}

void settle(tRoadInst *road, tRoadCTL *c)
{
    // Turned only if both ends run backwards; with mixed ends the order stays. This comes first
    // because offsets and end points below follow from the final order.
    if (c->first->orientation == -1 && c->last->orientation == -1) ctlReverseCTL(c);
    // Opening a ring lets the walk end on null; ctlCheckClosed closes it again if its ends still
    // match.
    c->first->prev = nullptr;
    c->last->next = nullptr;
    c->first->chainOffset = 0;
    double len = 0;
    for (tRoadTrjList *x = c->first; x; x = x->next) {
        x->chainOffset = len;
        len += x->length;
    }
    c->length = len;
    c->startPoint = c->first->orientation == -1 ? c->first->endPoint : c->first->startPoint;
    c->endPoint = c->last->orientation == -1 ? c->last->startPoint : c->last->endPoint;
    ctlCheckClosed(road, c);
    roadUpdateObjectUpdated(road, roadGetObjEntry(road, c->objId));
}

bool chainsKept(const tRoadInst *road)
{
    return (road->Mode & ROAD_MODE_CHAINS) && !(road->Mode & ROAD_MODE_CHAINSUSP);
}

// Existing chains are validated first, so that the ends freed by cuts can be joined again by the
// passes over the lines. settle comes last because the joins leave offsets and closure unfinished.
void runPasses(tRoadInst *road)
{
    for (int i = 0; i < road->CTLSlots.Cap; i++) {
        tRoadCTL *c = road->CTLSlots.Slot[i];
        if (!c) continue;
        // After -1 the record is freed, so c must not be read again.
        if (ctlUpdateCTL(road, c) < 0) continue;
        if (!c->closed && c->last) ctlAddAllSuccessors(road, c->last->ownerId);
    }
    for (int kind : {ROAD_RL_LINK, ROAD_RL_JUNCTION, ROAD_RL_GLOBAL})
        eachLine(road, kind, [&](const tRoadRefLinePriv *line) { extendLine(road, line); });
    joinAtLinkStarts(road);
    for (int i = 0; i < road->CTLSlots.Cap; i++)
        if (tRoadCTL *c = road->CTLSlots.Slot[i]) settle(road, c);
}

} // namespace

int roadCTLUpdate(tRoadInst *road)
{
    if (road && chainsKept(road)) runPasses(road);
    return 0;
}

void roadCTLCreate(tRoadInst *road, int which, int withZ)
{
    if (!road || !(road->Mode & (ROAD_MODE_TRJMARKINGS | ROAD_MODE_TRJBARRIERS | ROAD_MODE_CHAINS))) return;
    const bool markings = (which & 0x1) && !(road->Mode & ROAD_MODE_TRJMARKINGS);
    const bool barriers = (which & 0x2) && !(road->Mode & ROAD_MODE_TRJBARRIERS);
    for (int kind : {ROAD_RL_LINK, ROAD_RL_JUNCTION, ROAD_RL_GLOBAL})
        eachLine(road, kind, [&](const tRoadRefLinePriv *line) {
            if (!line->itemLists) return;
            for (int type : {ROAD_OT_ROADMARKING, ROAD_OT_TRFBARRIER}) {
                if (type == ROAD_OT_ROADMARKING ? !markings : !barriers) continue;
                const tRoadItemList &l = line->itemLists[listOf(type)];
                // The ids are copied first and each is checked again before use, so the loop does
                // not depend on the item list staying unchanged while track lists are built.
                std::vector<int> ids;
                for (int i = 0; i < l.nItems; i++) ids.push_back(l.Item[i]->ObjId);
                for (int id : ids)
                    if (roadObjIdIsValid(road, id)) roadCreateSensorObjTrajectory(road, id, 0.5, withZ);
            }
        });
    if (chainsKept(road)) runPasses(road);
    if (which & 0x1) road->Mode |= ROAD_MODE_TRJMARKINGS;
    if (which & 0x2) road->Mode |= ROAD_MODE_TRJBARRIERS;
    road->Valid = 1;
}
