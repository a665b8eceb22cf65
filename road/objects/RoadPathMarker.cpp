// Path markers: the road-wide task that projects the markers of the lines onto the lane, user
// and connector paths (value profiles per range type, point lists), what a path and a marker ask
// of them when they go, the optimiser of path-bound limits, and the queries along path chains and
// routes. The task runs on the thread that updates the road; the queries allocate nothing.
#include "road/objects/RoadPathMarker.h"

#include "road/core/Road.h"
#include "road/core/RoadError.h"
#include "road/core/RoadKind.h"
#include "road/core/RoadObject.h"
#include "road/core/RoadUpdate.h"
#include "road/geometry/RoadRefLine.h"
#include "road/network/RoadDrvPath.h"
#include "road/network/RoadJunction.h"
#include "road/network/RoadJunctionLink.h"
#include "road/network/RoadLane.h"
#include "road/network/RoadLaneTopology.h"
#include "road/network/RoadLink.h"
#include "road/network/RoadPath.h"
#include "road/network/RoadRoute.h"
#include "road/network/RoadUserPath.h"
#include "road/objects/RoadMarker.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// Tolerance for positions in metres and for values alike. Comparisons are written as a difference
// against it, so two steps or markers closer than this count as being at the same s.
const double Eps = 1e-9;

// The three kinds whose record begins with the common path part; pathAt and the topology walks
// cast to that part on the strength of it, so a further kind belongs here only if its record
// starts the same way.
bool isPathType(int t)
{
    return t == ROAD_OT_LANEPATH || t == ROAD_OT_USERPATH || t == ROAD_OT_CONPATH;
}

// Looks the id up afresh on each call, so an id that is negative, without a record or of another
// type gives NULL. The callers use this as their test for "is a path".
tRoadPathPriv *pathAt(tRoadInst *road, int id)
{
    if (id < 0) return nullptr;
    const tRoadObjEntry *e = roadGetObjEntry(road, id);
    return e && e->Record && isPathType(e->Type) ? static_cast<tRoadPathPriv *>(e->Record) : nullptr;
}

// Steps that come from a default carry marker id -1, so callers may pass a step's markerObjId
// straight in and get NULL for it.
tRoadMarkerPriv *anyMarker(tRoadInst *road, int id)
{
    const tRoadObjEntry *e = id >= 0 ? roadGetObjEntry(road, id) : nullptr;
    return e ? roadMarkerOf(e) : nullptr;
}

// The default speed of the speed type of a path's carrier (its root link or junction).
double defaultSpeed(tRoadInst *road, const tRoadPathPriv *p)
{
    // Stays undefined when the root is neither link nor junction, or when its kind has no
    // GetSpeedType; the road's speed for the undefined type is then the default.
    int type = ROAD_SPEED_UNDEFINED;
    const tRoadObjEntry *root = roadGetObjEntry(road, p->pub.rootObjId);
    if (root && root->Record && (root->Type == ROAD_OT_LINK || root->Type == ROAD_OT_JUNCTION)) {
        const tRoadKind *k = roadKindGet(root->Type);
        if (k->GetSpeedType) type = k->GetSpeedType(root);
    }
    return RoadGetSpeedByTypeMS(road, type);
}

// ---- profiles ----

// Adds a step: replaces the one at s, else goes before the first beyond s; false for memory.
bool pmpAddValue(tRoadPMP *&pmp, double s, double value, int markerId, int kind)
{
    // pmp is a reference to the path's slot, so a profile made here is stored in the path at once.
    // The steps stay in ascending s, which valueIndexAt and the queries count on.
    if (!pmp && !(pmp = static_cast<tRoadPMP *>(calloc(1, sizeof(tRoadPMP))))) return false;
    int i = 0;
    for (; i < pmp->count; i++) {
        tRoadPMPValue &v = pmp->values[i];
        if (std::fabs(v.s - s) <= Eps) {
            // The later call wins at one s. A marker at path s 0 thus overwrites the default step
            // there, and setKind no longer reads ROAD_PMP_DEFAULT, which is what propagate and
            // carryIn test before they write.
            v.value = value, v.markerObjId = markerId, v.setKind = kind;
            return true;
        }
        if (v.s - s > Eps) break;
    }
    // The array grows while one place is still free: the first step makes room for 2, the second
    // makes it 4, the fourth makes it 8. On failure the old array and count stay as they were.
    if (pmp->count + 1 >= pmp->capacity || !pmp->values) {
        const int cap = pmp->capacity > 0 ? 2 * pmp->capacity : 2;
        void *q = realloc(pmp->values, sizeof(tRoadPMPValue) * cap);
        if (!q) return false;
        pmp->values = static_cast<tRoadPMPValue *>(q);
        pmp->capacity = cap;
    }
    memmove(pmp->values + i + 1, pmp->values + i, sizeof(tRoadPMPValue) * (pmp->count - i));
    pmp->values[i] = tRoadPMPValue{value, s, markerId, kind};
    pmp->count++;
    return true;
}

void freePMP(tRoadPMP *pmp)
{
    if (!pmp) return;
    free(pmp->values);
    free(pmp);
}

// Empties the path's profiles, sizes the slot array and sets the defaults at s 0.
void initPMP(tRoadInst *road, tRoadPathPriv *p, int nSlots)
{
    // The profiles beyond the new slot count must go before the array is cut, as their pointers
    // are lost with it.
    for (int i = nSlots; i < p->nPMPSlots; i++) freePMP(p->pmpSlots[i]);
    if (nSlots != p->nPMPSlots) {
        void *q = nSlots > 0 ? realloc(p->pmpSlots, sizeof(tRoadPMP *) * nSlots) : nullptr;
        // Without memory the old array is kept and the count is limited to what it holds, so a
        // path can have fewer slots than the road; this is why the accessors compare the slot with
        // nPMPSlots.
        if (nSlots > 0 && !q) nSlots = std::min(nSlots, p->nPMPSlots);
        else {
            // Zero slots are freed by hand and never passed to realloc, whose result for size 0 is
            // not dependable.
            if (nSlots == 0) free(p->pmpSlots);
            p->pmpSlots = static_cast<tRoadPMP **>(q);
        }
        for (int i = p->nPMPSlots; i < nSlots; i++) p->pmpSlots[i] = nullptr;
        p->nPMPSlots = nSlots;
    }
    for (int i = 0; i < p->nPMPSlots; i++) {
        // Only the count is reset; the step array keeps its memory for the next update.
        if (p->pmpSlots[i]) p->pmpSlots[i]->count = 0;
        // Slot 0 is the speed slot and starts with the default speed of the path's carrier, the
        // others with 0. The step at s 0 with no marker means "nothing set yet" to the later
        // stages.
        pmpAddValue(p->pmpSlots[i], 0, i == 0 ? defaultSpeed(road, p) : 0.0, -1, ROAD_PMP_DEFAULT);
    }
}

// The step in effect at the path's end, which is what propagate hands to the successors; NULL for
// a missing slot or an empty profile.
const tRoadPMPValue *lastValue(const tRoadPathPriv *p, int slot)
{
    const tRoadPMP *pmp = slot < p->nPMPSlots ? p->pmpSlots[slot] : nullptr;
    return pmp && pmp->count > 0 ? &pmp->values[pmp->count - 1] : nullptr;
}
// The step in effect at s: the last not beyond s, or the first.
int valueIndexAt(const tRoadPMP *pmp, double s)
{
    // With steps at 0, 50 and 120, s 50 gives index 1, s 49 gives 0 and s -3 gives 0 too. An empty
    // profile also yields 0, so callers check count before they index with it.
    int k = 0;
    while (k + 1 < pmp->count && pmp->values[k + 1].s - s <= Eps) k++;
    return k;
}

// Out of memory is not reported from here: the step is simply absent until the next update.
void addValue(tRoadPathPriv *p, int slot, double s, double value, int markerId, int kind)
{
    if (slot < p->nPMPSlots) pmpAddValue(p->pmpSlots[slot], s, value, markerId, kind);
}

// ---- the walk over the network ----

struct tMarkerValue {
    double value;
    int kind;
};

// A marker of the slot's type that is valid, with its value for the slot; false otherwise.
bool markerValue(tRoadInst *road, const tRoadMarkerPriv *m, int typeIndex, double dflt, tMarkerValue *v)
{
    // The value depends on dflt, the default speed of the path being written, so one marker can
    // give different values on different paths.
    const tRoadObjEntry *e = roadGetObjEntry(road, m->item.ObjId);
    if (m->typeIndex != typeIndex || !e || !roadObjectIsValid(e) || !m->params) return false;
    if (typeIndex == ROAD_MARKER_DRVSPEED) {
        // A negative speed ends a limit: the step takes the path's default and the kind
        // ROAD_PMP_END. A speed of 0 is a real limit of 0, not an end.
        const double sp = static_cast<const tRoadMarkerSpeedParams *>(m->params)->speed;
        *v = sp < -Eps ? tMarkerValue{dflt, ROAD_PMP_END} : tMarkerValue{sp, ROAD_PMP_SET};
    } else if (typeIndex == ROAD_MARKER_ENVWIND) {
        // Wind ends at strength 0, whereas a negative strength is still a value; the test is
        // therefore on the magnitude, unlike the one for speed.
        const double sp = static_cast<const tRoadMarkerWindParams *>(m->params)->speed;
        *v = std::fabs(sp) <= Eps ? tMarkerValue{0, ROAD_PMP_END} : tMarkerValue{sp, ROAD_PMP_SET};
    } else {
        *v = (m->flags & ROAD_MARKER_ACTIVE) ? tMarkerValue{1, ROAD_PMP_SET} : tMarkerValue{0, ROAD_PMP_END};
    }
    return true;
}

// Markers bound to a path are left out of the general projections, because projectDependent and
// projectJunction place them on that path alone. Markers bound to something else, such as a link,
// still count as general ones.
bool dependsOnPath(tRoadInst *road, const tRoadMarkerPriv *m)
{
    return m->dependsOnObjId >= 0 && pathAt(road, m->dependsOnObjId);
}

// Tells whether a path will get its starting value from a predecessor later on, in which case a
// marker further upstream must not be written at its s 0.
bool hasPredOfKind(const tRoadPathPriv *p, int kindA, int kindB)
{
    for (int i = 0; i < p->pub.inList.count; i++) {
        const int k = p->pub.inList.entries[i].path->kind;
        if (k == kindA || k == kindB) return true;
    }
    return false;
}

// The marker list of a line; NULL for a line without items (whose lists are not made here).
const tRoadItemList *lineMarkers(const tRoadRefLinePriv *line)
{
    return line && line->itemLists ? &line->itemLists[ROAD_RL_ITEMS_MARKERS] : nullptr;
}

const tRoadItemList *markersOf(tRoadInst *, const tRoadLaneTopology *lt)
{
    return lt ? lineMarkers(lt->refLine) : nullptr;
}

tRoadMarkerPriv *itemMarker(const tRoadItemList *l, int i)
{
    // Relies on the item being the first member of the marker record, so that both have the same
    // address.
    return reinterpret_cast<tRoadMarkerPriv *>(l->Item[i]);
}

// The lane paths of a section whose traffic runs in direction d.
template <class F> void forLanePaths(tRoadInst *road, const tRoadLaneSectionPriv *ls, int d, F f)
{
    // Lanes of both sides are looked at, since the direction is taken from the path and not from
    // the side. A lane without a path falls out through pathAt.
    for (int side = 0; side < 2; side++)
        for (int k = 0; k < ls->nLanes[side]; k++)
            if (tRoadPathPriv *p = pathAt(road, ls->lanes[side][k]->lanePathId); p && p->pub.dirOnRef == d) f(p);
}

// Onto the lane paths of a topology, from each marker's section on in its direction.
void projectLanePaths(tRoadInst *road, const tRoadLaneTopology *lt, int slot, int type)
{
    const tRoadItemList *l = markersOf(road, lt);
    // The backward marker handled before this one. The walk expects the list in ascending s, so
    // this is the nearest one at a lower s.
    const tRoadMarkerPriv *prevBack = nullptr;
    for (int i = 0; l && i < l->nItems; i++) {
        const tRoadMarkerPriv *m = itemMarker(l, i);
        tMarkerValue v;
        // The default 0 is a placeholder: this call only sorts out markers of another type or
        // without validity. put asks again with the default of the path it writes to.
        if (dependsOnPath(road, m) || !markerValue(road, m, type, 0, &v)) continue;
        const double s = m->item.s;
        double sLS;
        auto *ls = const_cast<tRoadLaneSectionPriv *>(roadLaneTopologyLSAt(lt, s, &sLS));
        if (!ls) continue;
        // first is true in the section where the walk starts. The conversion to path s is done
        // once per marker, for the first path that needs it there, and reused for the other lane
        // paths of that section.
        bool first = true, converted = false;
        double ps = 0;
        auto put = [&](tRoadPathPriv *p, bool firstSection, double dflt) {
            if (!markerValue(road, m, type, dflt, &v)) return;
            // The range is sorted first because sRefStart is the larger end on a path against the
            // line.
            const bool holds = (s - std::min(p->sRefStart, p->sRefEnd) >= -Eps) &&
                               (std::max(p->sRefStart, p->sRefEnd) - s >= -Eps);
            // With a marker at 120 and sections 100 to 200 and 200 to 300, the first path gets a
            // step at its s 20. A path in the second section that continues a lane path is left to
            // propagate; a lane that begins at 200 gets the step at its s 0.
            if (!holds && hasPredOfKind(p, ROAD_OT_LANEPATH, ROAD_OT_LANEPATH)) return;
            double at = 0;
            if (firstSection) {
                if (!converted && roadPathSRef2SPath(road, p->objId, s, 0, &ps) != 0) return;
                converted = true, at = ps;
            }
            addValue(p, slot, at, v.value, m->item.ObjId, v.kind);
        };
        if (m->dirValidity == 1) {
            // A marker on a section border goes to both sides of it: at the end of the path
            // before, so that propagate finds it as the last step, and at s 0 of the path after.
            // Starting in the section itself would leave the ending path without it.
            if (std::fabs(s - ls->s) <= Eps && ls->prev) ls = ls->prev;
            for (; ls; ls = ls->next, first = false)
                forLanePaths(road, ls, 1, [&](tRoadPathPriv *p) { put(p, first, defaultSpeed(road, p)); });
        } else if (m->dirValidity == -1) {
            // Traffic against the line goes to lower s, so the walk follows prev. With sections
            // from 0, 100 and 300 and backward markers at 150 and 420, the one at 420 covers
            // sections 300 and 100 and stops there; going on, it would overwrite at s 0 what the
            // marker at 150 put into section 0.
            for (; ls; ls = ls->prev, first = false) {
                forLanePaths(road, ls, -1, [&](tRoadPathPriv *p) { put(p, first, defaultSpeed(road, p)); });
                // A nearer backward marker of this slot already holds the sections before it.
                if (std::fabs(s - ls->s) > Eps && prevBack && s - prevBack->item.s > Eps &&
                    prevBack->item.s - ls->s >= -Eps)
                    break;
            }
            prevBack = m;
        }
    }
}

// Markers that depend on a path of the kind: at their converted s, whatever their validity.
void projectDependent(tRoadInst *road, const tRoadLaneTopology *lt, int slot, int type, int kind)
{
    // Runs after the general projection of the same kind of path. As pmpAddValue replaces a step
    // at the same s, a marker bound to the path wins over a general one at that place.
    const tRoadItemList *l = markersOf(road, lt);
    for (int i = 0; l && i < l->nItems; i++) {
        const tRoadMarkerPriv *m = itemMarker(l, i);
        tRoadPathPriv *p = pathAt(road, m->dependsOnObjId);
        tMarkerValue v;
        double ps;
        // An id of -1 or of something other than a path gives NULL and is skipped. The kind is
        // checked because each stage of the task handles one kind of path.
        if (!p || p->pub.kind != kind || !markerValue(road, m, type, defaultSpeed(road, p), &v)) continue;
        // Where the line s cannot be converted to this path, the marker leaves no step on it.
        if (roadPathSRef2SPath(road, p->objId, m->item.s, 0, &ps) == 0) addValue(p, slot, ps, v.value, m->item.ObjId, v.kind);
    }
}

void projectUserPaths(tRoadInst *road, const tRoadLaneTopology *lt, int slot, int type)
{
    const tRoadItemList *l = markersOf(road, lt);
    for (int k = 0; l && k < lt->nUserPaths; k++) {
        auto *u = static_cast<tRoadUserPathPriv *>(lt->userPaths[k]);
        if (!u) continue; // a free slot
        tRoadPathPriv *p = &u->p;
        double first, last;
        // The two ends are line positions in ascending order; the direction of the path decides
        // which of them is its start.
        roadUserPathNodeRange(u, &first, &last);
        const tRoadMarkerPriv *prevBack = nullptr;
        for (int i = 0; i < l->nItems; i++) {
            const tRoadMarkerPriv *m = itemMarker(l, i);
            tMarkerValue v;
            if (dependsOnPath(road, m) || m->dirValidity != p->pub.dirOnRef ||
                !markerValue(road, m, type, defaultSpeed(road, p), &v))
                continue;
            const double s = m->item.s;
            const int d = m->dirValidity;
            // True for a marker that lies before the path's start as seen in its direction: its
            // value already applies when the path begins.
            bool upstream = false;
            if (d == 1) {
                // Past the end of the path in its direction, so without effect on it.
                if (s - last > Eps) continue;
                if (first - s > Eps) upstream = true;
                else addValue(p, slot, s - first, v.value, m->item.ObjId, v.kind);
            } else {
                if (first - s > Eps) continue;
                // For a backward path from 50 to 200, its s 0 lies at 200: a marker at 180 gives a
                // step at 20, one at 250 lies upstream and one at 30 was dropped above.
                if (s - last > Eps) upstream = true;
                else addValue(p, slot, last - s, v.value, m->item.ObjId, v.kind);
            }
            // An upstream value goes to s 0 only if no lane or user path leads in, since carryIn
            // fetches it from there otherwise. In forward direction the nearer marker comes later
            // and replaces the farther one; in backward direction the nearer comes first, so a
            // farther one must be held off by prevBack.
            if (upstream && !hasPredOfKind(p, ROAD_OT_LANEPATH, ROAD_OT_USERPATH) &&
                !(d == -1 && prevBack && prevBack->item.s - last >= -Eps && s - prevBack->item.s > Eps))
                addValue(p, slot, 0, v.value, m->item.ObjId, v.kind);
            if (d == -1) prevBack = m;
        }
    }
}

void projectConPaths(tRoadInst *road, const tRoadLaneTopology *lt, int slot, int type)
{
    const tRoadItemList *l = markersOf(road, lt);
    for (int k = 0; l && k < lt->nConPaths; k++) {
        auto *p = static_cast<tRoadPathPriv *>(lt->conPaths[k]);
        // A free slot in the list has no path and ends this loop before its first marker.
        for (int i = 0; p && i < l->nItems; i++) {
            const tRoadMarkerPriv *m = itemMarker(l, i);
            tMarkerValue v;
            if (dependsOnPath(road, m) || m->dirValidity != p->pub.dirOnRef ||
                !markerValue(road, m, type, defaultSpeed(road, p), &v))
                continue;
            // a is the start in driving direction, so a exceeds b on a backward path: from 80 to
            // 60, a marker at 75 gives a step at 5. Markers outside the range leave nothing here;
            // what applies at the start comes through carryIn.
            const double s = m->item.s, a = p->sRefStart, b = p->sRefEnd;
            if (m->dirValidity == 1 && s - a >= -Eps && b - s >= -Eps)
                addValue(p, slot, s - a, v.value, m->item.ObjId, v.kind);
            else if (m->dirValidity == -1 && s - b >= -Eps && a - s >= -Eps)
                addValue(p, slot, a - s, v.value, m->item.ObjId, v.kind);
        }
    }
}

// A connector path through a junction takes the markers on the junction's line between its arms
// that depend on it, at their s there.
void projectJunction(tRoadInst *road, tRoadConPathPriv *c, int slot, int type)
{
    // The line's s is used as the path's s without conversion, and the direction of the marker is
    // not examined.
    const tRoadItemList *l = lineMarkers(c->juncLine);
    for (int i = 0; l && i < l->nItems; i++) {
        const tRoadMarkerPriv *m = itemMarker(l, i);
        tMarkerValue v;
        if (m->dependsOnObjId == c->p.objId && markerValue(road, m, type, defaultSpeed(road, &c->p), &v))
            addValue(&c->p, slot, m->item.s, v.value, m->item.ObjId, v.kind);
    }
}

// Carries the last step of a lane path into its successors that nothing set (and on).
void propagate(tRoadInst *road, tRoadLanePathPriv *from, int slot)
{
    // A work list in place of recursion, so long chains of lanes cost no stack.
    std::vector<tRoadLanePathPriv *> todo{from};
    while (!todo.empty()) {
        tRoadLanePathPriv *P = todo.back();
        todo.pop_back();
        const tRoadPMPValue *last = lastValue(&P->p, slot);
        // Nothing but a default on this path means there is nothing to hand on, and the branch
        // ends.
        if (!last || last->setKind == ROAD_PMP_DEFAULT) continue;
        // From a path inside a junction, the value is passed only to paths of the same junction,
        // not onto the links behind it.
        const bool inJunction = RoadGetObjectType(road, P->p.pub.rootObjId) == ROAD_OT_JUNCTION;
        for (int i = 0; i < P->p.pub.outList.count; i++) {
            const tRoadPath *q = P->p.pub.outList.entries[i].path;
            if (q->kind != ROAD_OT_LANEPATH || (inJunction && q->rootObjId != P->p.pub.rootObjId)) continue;
            auto *Q = reinterpret_cast<tRoadLanePathPriv *>(roadPathPrivOfPub(q));
            // A lane path is entered at most once per slot, which ends the walk on closed roads.
            // Where several predecessors meet, the first to arrive decides.
            if (!Q || (Q->flags & ROAD_LANEPATH_VISITED)) continue;
            tRoadPMP *pmp = slot < Q->p.nPMPSlots ? Q->p.pmpSlots[slot] : nullptr;
            // Only the starting step is replaced, and only while it is the default. Steps that
            // markers put further along stay, and the last of them is what goes on from here.
            if (pmp && pmp->count > 0 && pmp->values[0].setKind == ROAD_PMP_DEFAULT) {
                tRoadPMPValue &f = pmp->values[0];
                // An end of a limit is passed on as such, with the receiving path keeping its own
                // default: if P returns to 13.9 and Q has a default of 27.8, Q stays at 27.8 but
                // records the marker and the kind.
                f.value = last->setKind == ROAD_PMP_END ? f.value : last->value;
                f.markerObjId = last->markerObjId, f.setKind = last->setKind;
            }
            Q->flags |= ROAD_LANEPATH_VISITED;
            todo.push_back(Q);
        }
    }
}

// A user or connector path that nothing set takes the step in effect where it leaves the first
// lane or user path before it that has one.
void carryIn(tRoadInst *road, tRoadPathPriv *Q, int slot)
{
    // Reads the steps of the predecessors as they stand now, so it must run after propagate has
    // finished for the slot.
    tRoadPMP *pmp = slot < Q->nPMPSlots ? Q->pmpSlots[slot] : nullptr;
    if (!pmp || pmp->count == 0 || pmp->values[0].setKind != ROAD_PMP_DEFAULT) return;
    for (int i = 0; i < Q->pub.inList.count; i++) {
        const tRoadPath *r = Q->pub.inList.entries[i].path;
        if (r->kind != ROAD_OT_LANEPATH && r->kind != ROAD_OT_USERPATH) continue;
        const tRoadPathPriv *R = roadPathPrivOfPub(r);
        const tRoadPMP *rp = R && slot < R->nPMPSlots ? R->pmpSlots[slot] : nullptr;
        if (!rp || rp->count == 0) continue;
        // Position on R where Q branches off; negative when the two are not joined. The value is
        // taken there and not at R's end, because a path may leave midway.
        const double u = roadPathGetSFromPathIOList(road, Q->objId, R->objId, 0);
        if (u < 0) continue;
        const tRoadPMPValue &x = rp->values[valueIndexAt(rp, u)];
        // With a default up to 40 and a limit from there, a path leaving at 30 finds the default
        // and tries its next predecessor, while one leaving at 60 takes the limit.
        if (x.setKind == ROAD_PMP_DEFAULT) continue;
        tRoadPMPValue &f = pmp->values[0];
        f.value = x.setKind == ROAD_PMP_END ? f.value : x.value;
        f.markerObjId = x.markerObjId, f.setKind = x.setKind;
        return;
    }
}

// ---- point lists ----

void freePM(tRoadPathPriv *p)
{
    // Frees the path's list alone; the references that the markers hold to the path are dropped in
    // roadPathMarkerDeletePM.
    if (!p->pmList) return;
    free(p->pmList->entries);
    free(p->pmList);
    p->pmList = nullptr;
}

// The reverse of a point list: which paths a marker lies on. An entry with path id -1 is free and
// is used again before the table grows, so nPathRefs can be less than capPathRefs. A path already
// entered is left as it stands.
bool addPathRef(tRoadMarkerPriv *m, int pathId, double s)
{
    int freeAt = -1;
    for (int i = 0; i < m->capPathRefs; i++) {
        if (m->pathRefs[i].pathObjId == pathId) return true;
        if (freeAt < 0 && m->pathRefs[i].pathObjId == -1) freeAt = i;
    }
    if (freeAt < 0) {
        void *q = realloc(m->pathRefs, sizeof(tRoadMarkerPathRef) * (m->capPathRefs + 2));
        if (!q) return false;
        m->pathRefs = static_cast<tRoadMarkerPathRef *>(q);
        freeAt = m->capPathRefs;
        // Two places are added but one is used, and realloc leaves the other undefined; without
        // this mark it could be mistaken for a path.
        m->pathRefs[freeAt + 1] = tRoadMarkerPathRef{-1, 0};
        m->capPathRefs += 2;
    }
    m->pathRefs[freeAt] = tRoadMarkerPathRef{pathId, s};
    m->nPathRefs++;
    return true;
}

// Keeps the list in ascending path s, on which the queries rely when they stop at the first marker
// beyond their distance.
bool pmInsert(tRoadPathPriv *p, int markerId, double s)
{
    if (!p->pmList && !(p->pmList = static_cast<tRoadPM *>(calloc(1, sizeof(tRoadPM))))) return false;
    tRoadPM *l = p->pmList;
    if (l->count + 1 >= l->capacity || !l->entries) {
        const int cap = l->capacity > 0 ? 2 * l->capacity : 2;
        void *q = realloc(l->entries, sizeof(tRoadPMEntry) * cap);
        if (!q) return false;
        l->entries = static_cast<tRoadPMEntry *>(q);
        l->capacity = cap;
    }
    // A marker at the same s goes in front of those already there: into 10 and 40, another 40 is
    // placed at index 1.
    int i = 0;
    while (i < l->count && s - l->entries[i].s > Eps) i++;
    memmove(l->entries + i + 1, l->entries + i, sizeof(tRoadPMEntry) * (l->count - i));
    l->entries[i] = tRoadPMEntry{markerId, s};
    l->count++;
    return true;
}

// A connector path without carrier has a line of its own, and positions on that line are used
// directly as path s.
bool junctionConPath(const tRoadPathPriv *p)
{
    return p->pub.kind == ROAD_OT_CONPATH && !p->carrier;
}

void buildPM(tRoadInst *road, tRoadPathPriv *p)
{
    freePM(p);
    const bool juncCon = junctionConPath(p);
    // The cast holds because junctionConPath has just confirmed the kind.
    const tRoadRefLinePriv *line = juncCon ? reinterpret_cast<const tRoadConPathPriv *>(p)->ownLine
                                           : roadPathRefLineOf(p);
    if (!line) return;
    // Range and direction for a path with its own line: all of it, forward. Other paths replace
    // both below.
    double a = 0, b = line->length;
    int dir = 1;
    if (!juncCon) {
        roadPathGetRootObjIdAndRangeOnRef(road, p->objId, &a, &b);
        dir = p->pub.dirOnRef;
    }
    const double lo = std::min(a, b), hi = std::max(a, b);
    const tRoadItemList *l = lineMarkers(line);
    // The value -2 can match no dependency, as -1 stands for none and object ids are not negative.
    // With -1 here, the test below would read the same but blur the two cases.
    const int linkId = line->kind == ROAD_RL_LINK ? line->ownerId[0] : -2;
    for (int i = 0; l && i < l->nItems; i++) {
        tRoadMarkerPriv *m = itemMarker(l, i);
        const tRoadObjEntry *me = roadGetObjEntry(road, m->item.ObjId);
        if (!me || !roadObjectIsValid(me)) continue;
        const int dep = m->dependsOnObjId;
        // Taken are markers without dependency, those bound to the link of this line and those
        // bound to this very path.
        if (dep != -1 && dep != linkId && dep != p->objId) continue;
        // The direction must match exactly, and a marker with an extent must lie wholly within the
        // path's range: on 100 to 200, one from 190 to 210 is left out.
        if (m->dirValidity != dir || m->item.s - lo < -Eps || m->item.sEnd - hi > Eps) continue;
        double s = m->item.s;
        if (!juncCon && roadPathSRef2SPath(road, p->objId, m->item.s, 0, &s) != 0) continue;
        if (pmInsert(p, m->item.ObjId, s)) addPathRef(m, p->objId, s);
    }
    // pmInsert may have made the list and then failed to get room for entries. Afterwards pmList
    // is either NULL or holds at least one entry.
    if (p->pmList && p->pmList->count == 0) freePM(p);
}

// ---- enumeration ----

template <class F> void forTopologies(tRoadInst *road, F f)
{
    // Slots may be empty and a link may have no topology. Links come before the junction links,
    // and f sees each topology as a modifiable record.
    for (int i = 0; i < road->LinkSlots.Cap; i++)
        if (tRoadLinkRec *link = road->LinkSlots.Slot[i]; link && link->lt) f(link->lt);
    for (int j = 0; j < road->JuncSlots.Cap; j++)
        if (tRoadJunctionRec *junc = road->JuncSlots.Slot[j])
            for (int k = 0; k < junc->nJuncLinks; k++)
                if (junc->juncLinks[k] && junc->juncLinks[k]->laneTopology) f(junc->juncLinks[k]->laneTopology);
}

// Every lane, user and connector path of the road.
template <class F> void forAllPaths(tRoadInst *road, F f)
{
    for (int i = 0; i < road->LanePathSlots.Cap; i++)
        if (tRoadLanePathPriv *lp = road->LanePathSlots.Slot[i]) f(&lp->p);
    forTopologies(road, [&](tRoadLaneTopology *lt) {
        for (int k = 0; k < lt->nUserPaths; k++)
            if (lt->userPaths[k]) f(static_cast<tRoadPathPriv *>(lt->userPaths[k]));
        for (int k = 0; k < lt->nConPaths; k++)
            if (lt->conPaths[k]) f(static_cast<tRoadPathPriv *>(lt->conPaths[k]));
    });
    // Connector paths held by a junction itself belong to no topology and are reached only through
    // this table.
    for (int j = 0; j < road->JuncSlots.Cap; j++)
        if (tRoadJunctionRec *junc = road->JuncSlots.Slot[j])
            for (int k = 0; k < junc->conPathCapacity; k++) // slots with holes
                if (junc->conPaths[k]) f(static_cast<tRoadPathPriv *>(junc->conPaths[k]));
}

// The path's hook when it is deleted.
void releaseMarkers(tRoadInst *road, tRoadPathPriv *p)
{
    if (road->Mode & ROAD_MODE_DELETING) { // the markers go with the road
        freePM(p);
        for (int i = 0; i < p->nPMPSlots; i++) freePMP(p->pmpSlots[i]);
        free(p->pmpSlots);
    } else {
        // Both calls need the path still in the object table and nPMPSlots untouched, since
        // roadPathMarkerDeletePMP reads the number of profiles from there. The fields are
        // therefore cleared after them.
        roadPathMarkerDeletePM(road, p->objId, p->pmList);
        roadPathMarkerDeletePMP(road, p->objId, p->pmpSlots);
    }
    p->pmList = nullptr;
    p->pmpSlots = nullptr;
    p->nPMPSlots = 0;
}

int task(tRoadInst *road)
{
    return roadUpdatePathMarker(road);
}

// The entry path of a chain: where the previous path joins P (its in list), -1 none.
double joinS(const tRoadPath *P, int prevId)
{
    // The s on P at which the previous path comes in, which need not be 0. The negative result
    // tells the queries that the chain is broken.
    for (int i = 0; i < P->inList.count; i++)
        if (P->inList.entries[i].path->objId == prevId) return P->inList.entries[i].s;
    return -1;
}
// The counterpart for the exit: the s on P at which the next path branches off, possibly before
// P's end.
double leaveS(const tRoadPath *P, int nextId)
{
    for (int i = 0; i < P->outList.count; i++)
        if (P->outList.entries[i].path->objId == nextId) return P->outList.entries[i].s;
    return -1;
}

bool selectedStop(tRoadInst *road, int markerId, int mask, int *ctrl)
{
    const tRoadMarkerPriv *m = anyMarker(road, markerId);
    if (!m || m->type != ROAD_OT_MARKER_DRVSTOP || !m->params) return false;
    const auto *sp = static_cast<const tRoadMarkerStopParams *>(m->params);
    // The range is checked before the shift, as shifting by 32 or more is undefined. Stop kind 3
    // is selected by bit value 8, and a mask of -1 selects all 32 kinds.
    if (sp->stopKind < 0 || sp->stopKind > 31 || !(unsigned(mask) & (1u << sp->stopKind))) return false;
    *ctrl = sp->ctrlObjId;
    return true;
}

} // namespace

// ---- slots ----

int roadPathMarkerSlotOfType(int typeIndex)
{
    // Types with a value profile are speed, wind and those from ROAD_MARKER_nBUILTIN on; other
    // built-in types get -1. The offset 5 here must agree with roadPathMarkerTypeOfSlot and with
    // the slot count in roadUpdatePathMarker.
    if (typeIndex == ROAD_MARKER_DRVSPEED) return 0;
    if (typeIndex == ROAD_MARKER_ENVWIND) return 1;
    return typeIndex >= ROAD_MARKER_nBUILTIN ? typeIndex - 5 : -1;
}

int roadPathMarkerTypeOfSlot(int slot)
{
    // The inverse for slots in use: slot 4 belongs to type 9. It does not check the slot, so
    // callers pass one below nPathMarkers.
    return slot == 0 ? ROAD_MARKER_DRVSPEED : slot == 1 ? ROAD_MARKER_ENVWIND : slot + 5;
}

// ---- the task ----

int roadUpdatePathMarker(tRoadInst *road)
{
    // With 9 marker types there are 4 slots, for speed, wind and types 7 and 8.
    const int nSlots = std::max(0, road->nMarkerTypes - 5);
    road->nPathMarkers = nSlots;
    // All paths are reset before the first marker is placed, because the later stages read the
    // profiles of neighbouring paths and must not meet steps of the previous update.
    forAllPaths(road, [&](tRoadPathPriv *p) { initPMP(road, p, nSlots); });

    // The order inside is binding: first the markers are placed on lane, user and connector paths,
    // then lane values are propagated, and last the user and connector paths fetch theirs. A value
    // carried too early would take a place that a marker should have filled.
    for (int slot = 0; slot < nSlots; slot++) {
        const int type = roadPathMarkerTypeOfSlot(slot);
        // Every slot propagates alike: the marks are cleared before each.
        for (int i = 0; i < road->LanePathSlots.Cap; i++)
            if (tRoadLanePathPriv *lp = road->LanePathSlots.Slot[i]) lp->flags &= ~ROAD_LANEPATH_VISITED;
        forTopologies(road, [&](tRoadLaneTopology *lt) {
            projectLanePaths(road, lt, slot, type);
            projectDependent(road, lt, slot, type, ROAD_OT_LANEPATH);
        });
        forTopologies(road, [&](tRoadLaneTopology *lt) {
            if (lt->nUserPaths == 0) return;
            projectUserPaths(road, lt, slot, type);
            projectDependent(road, lt, slot, type, ROAD_OT_USERPATH);
        });
        forTopologies(road, [&](tRoadLaneTopology *lt) {
            if (lt->nConPaths == 0) return;
            projectConPaths(road, lt, slot, type);
            projectDependent(road, lt, slot, type, ROAD_OT_CONPATH);
        });
        // Connector paths of a junction are not in any topology, so their markers are placed here
        // from the junction's own line.
        for (int j = 0; j < road->JuncSlots.Cap; j++)
            if (const tRoadJunctionRec *junc = road->JuncSlots.Slot[j])
                for (int k = 0; k < junc->conPathCapacity; k++)
                    if (auto *c = static_cast<tRoadConPathPriv *>(junc->conPaths[k])) projectJunction(road, c, slot, type);
        // Waits until the markers of all topologies are placed, since successors may lie on
        // another link. A path already marked has been carried on from within an earlier call and
        // need not start again.
        for (int i = 0; i < road->LanePathSlots.Cap; i++)
            if (tRoadLanePathPriv *lp = road->LanePathSlots.Slot[i]; lp && !(lp->flags & ROAD_LANEPATH_VISITED))
                propagate(road, lp, slot);
        // Visits the paths of links only; junction connector paths keep what projectJunction gave
        // them.
        for (int i = 0; i < road->LinkSlots.Cap; i++)
            if (tRoadLinkRec *link = road->LinkSlots.Slot[i]; link && link->lt) {
                for (int k = 0; k < link->lt->nUserPaths; k++)
                    if (link->lt->userPaths[k]) carryIn(road, static_cast<tRoadPathPriv *>(link->lt->userPaths[k]), slot);
                // After the user paths of the link, because carryIn also accepts a user path as
                // predecessor and should find its value complete.
                for (int k = 0; k < link->lt->nConPaths; k++)
                    if (link->lt->conPaths[k]) carryIn(road, static_cast<tRoadPathPriv *>(link->lt->conPaths[k]), slot);
            }
    }
    // Lane paths get their point list whatever their state, user and connector paths only while
    // valid; an invalid one loses the list of the last update.
    forAllPaths(road, [&](tRoadPathPriv *p) {
        const tRoadObjEntry *e = roadGetObjEntry(road, p->objId);
        if (p->pub.kind == ROAD_OT_LANEPATH || (e && roadObjectIsValid(e))) buildPM(road, p);
        else freePM(p);
    });
    // Set after the profiles and lists are complete, so the flag on an entry stands for a finished
    // update.
    forAllPaths(road, [&](tRoadPathPriv *p) {
        if (tRoadObjEntry *e = roadGetObjEntry(road, p->objId)) e->Flags |= ROAD_OBJ_PATHMARKERS;
    });
    return 0;
}

// The profile stays the property of the path, and the next update refills it and may move its
// steps, so the pointer must not be kept. Before the first update nPathMarkers bars the access.
tRoadPMP *roadPathMarkerGetPMP(tRoadInst *road, int pathId, int typeIndex)
{
    const tRoadPathPriv *p = pathAt(road, pathId);
    const int slot = roadPathMarkerSlotOfType(typeIndex);
    if (!p || slot < 0 || slot >= road->nPathMarkers || slot >= p->nPMPSlots) return nullptr;
    return p->pmpSlots[slot];
}

// Owned by the path, and freed and rebuilt by the next update; NULL also when the path has no
// point markers.
tRoadPM *roadPathMarkerGetPM(tRoadInst *road, int pathId)
{
    const tRoadPathPriv *p = pathAt(road, pathId);
    return p ? p->pmList : nullptr;
}

// Removes one entry and closes the gap, which keeps the order by s. The marker's own reference to
// the path is not touched here.
void roadPathMarkerRemoveMarker(tRoadInst *road, int pathId, int markerId)
{
    tRoadPM *l = roadPathMarkerGetPM(road, pathId);
    for (int i = 0; l && i < l->count; i++)
        if (l->entries[i].markerObjId == markerId) {
            memmove(l->entries + i, l->entries + i + 1, sizeof(tRoadPMEntry) * (l->count - i - 1));
            l->count--;
            return;
        }
}

void roadPathMarkerDeletePM(tRoadInst *road, int pathId, tRoadPM *list)
{
    if (!list) return;
    // First pass: the markers forget the path. Their entry becomes free for reuse by addPathRef,
    // and the flag on the object reports the change.
    for (int i = 0; i < list->count; i++)
        if (tRoadMarkerPriv *m = anyMarker(road, list->entries[i].markerObjId)) {
            for (int k = 0; k < m->capPathRefs; k++)
                if (m->pathRefs[k].pathObjId == pathId) {
                    m->pathRefs[k] = tRoadMarkerPathRef{-1, 0};
                    m->nPathRefs--;
                }
            roadGetObjEntry(road, m->item.ObjId)->Flags |= ROAD_OBJ_PATHREFS_CHANGED;
        }
    // Second pass: markers bound to the path cannot outlive it. By now they no longer name the
    // path among their references. The markers are looked up again by id, as deletions go on in
    // this loop.
    for (int i = 0; i < list->count; i++)
        if (const tRoadMarkerPriv *m = anyMarker(road, list->entries[i].markerObjId); m && m->dependsOnObjId == pathId)
            RoadDeleteObject(road, m->item.ObjId);
    free(list->entries);
    free(list);
}

void roadPathMarkerDeletePMP(tRoadInst *road, int pathId, tRoadPMP **slots)
{
    if (!slots) return;
    const tRoadPathPriv *p = pathAt(road, pathId);
    // The number of profiles is not passed in but read from the path, which must therefore still
    // be registered when this is called.
    const int n = p ? p->nPMPSlots : 0;
    for (int i = 0; i < n; i++) {
        tRoadPMP *pmp = slots[i];
        // A marker may have steps on several paths, but only one that depends on this path is
        // deleted with it. Default steps name no marker and drop out.
        for (int k = 0; pmp && k < pmp->count; k++)
            if (const tRoadMarkerPriv *m = anyMarker(road, pmp->values[k].markerObjId); m && m->dependsOnObjId == pathId)
                RoadDeleteObject(road, m->item.ObjId);
        freePMP(pmp);
    }
    free(slots);
}

// ---- optimising ----

namespace {

// Reads the parameter block as starting with a double. roadPathMarkerOptimizePMs admits only speed
// and wind, and a further type would have to be laid out the same way.
double firstDouble(const tRoadMarkerPriv *m)
{
    return m->params ? *static_cast<const double *>(m->params) : 0.0;
}

// A predecessor of the path's that joins it at its start.
template <class F> void forStartPreds(const tRoadPathPriv *P, F f)
{
    // Predecessors that join midway are left out, since they have no influence on the value at the
    // path's start.
    for (int i = 0; i < P->pub.inList.count; i++)
        if (std::fabs(P->pub.inList.entries[i].s) <= Eps) f(P->pub.inList.entries[i].path);
}

// Deletes the path's own markers whose path s is s.
void deleteOwnAt(tRoadInst *road, std::vector<int> &own, int pathId, double s)
{
    // Deletes the objects and takes their ids out of own, so that the caller can stop as soon as
    // nothing is left. The iterator returned by erase replaces the one it invalidated.
    for (auto it = own.begin(); it != own.end();) {
        const tRoadMarkerPriv *m = anyMarker(road, *it);
        double ps;
        if (m && roadPathSRef2SPath(road, pathId, m->item.s, 0, &ps) == 0 && std::fabs(ps - s) <= Eps) {
            RoadDeleteObject(road, *it);
            it = own.erase(it);
        } else {
            ++it;
        }
    }
}

// Removes markers bound to P that change nothing: first duplicates at one place, then one at the
// start that repeats the value arriving there, then steps equal to the step before. It reads the
// profiles of the last update and does not recompute them.
void optimizePath(tRoadInst *road, tRoadPathPriv *P, int type)
{
    const int slot = roadPathMarkerSlotOfType(type);
    const tRoadPMP *pmp = slot < P->nPMPSlots ? P->pmpSlots[slot] : nullptr;
    const tRoadRefLinePriv *line = roadPathRefLineOf(P);
    const tRoadItemList *l = lineMarkers(line);
    if (!pmp || pmp->count == 0 || !l) return;
    double start = P->sRefStart;
    roadPathGetRootObjIdAndRangeOnRef(road, P->objId, &start, nullptr);
    const tRoadMarkerPriv *last = nullptr, *inForce = nullptr;
    std::vector<int> own;
    std::vector<int> ids; // the line's markers of the type, taken first: deleting changes the list
    for (int i = 0; i < l->nItems; i++)
        if (itemMarker(l, i)->typeIndex == type) ids.push_back(l->Item[i]->ObjId);
    for (int id : ids) {
        // Looked up by id in each round, because an earlier round may have deleted the marker.
        const tRoadMarkerPriv *m = anyMarker(road, id);
        if (!m) continue;
        // Same place and same value as the marker kept before it, so one of the two is enough.
        // This finds neighbours in the list, which is why last follows each marker that counts for
        // the path.
        const bool same = last && std::fabs(m->item.s - last->item.s) <= Eps &&
                          std::fabs(firstDouble(m) - firstDouble(last)) <= Eps;
        if (m->dependsOnObjId == P->objId) {
            if (same) {
                RoadDeleteObject(road, id);
                continue;
            }
            last = m;
            own.push_back(id);
        } else if (m->dependsOnObjId == -1 || m->dependsOnObjId == P->pub.rootObjId) {
            // The search is for the general marker nearest to the start on its upstream side.
            // Forward that is the last one at or before start, so later ones overwrite; backward
            // it is the first at or beyond start, so inForce is set once.
            if (P->pub.dirOnRef == 1 ? (m->dirValidity != -1 && m->item.s - start <= Eps)
                                     : (m->dirValidity != 1 && m->item.s - start >= -Eps && !inForce))
                inForce = m;
            else
                continue;
            // Where a general marker says the same at the same place, the bound one goes and the
            // general one stays, as it may serve other paths too.
            if (same && last->dependsOnObjId == P->objId) {
                own.erase(std::remove(own.begin(), own.end(), last->item.ObjId), own.end());
                RoadDeleteObject(road, last->item.ObjId);
            }
            last = m;
        }
    }
    const double dflt = type == ROAD_MARKER_DRVSPEED ? defaultSpeed(road, P) : 0.0;
    // The value that would hold at the path's start without its own markers, as far as the markers
    // of this line tell.
    const double mv = inForce ? firstDouble(inForce) : dflt;
    if (own.empty()) return;
    const double t = pmp->values[0].value;
    bool check = false;
    const tRoadLaneSectionPriv *ls = P->pub.kind == ROAD_OT_LANEPATH ? roadLanePathLS(road, P) : nullptr;
    const tRoadLinkRec *link = ls && P->carrier ? P->carrier->link : nullptr;
    // The section where the path's direction enters the link: the first one forward, the last one
    // backward.
    if (link && ls == (P->pub.dirOnRef == 1 ? link->lt->first : link->lt->last)) {
        bool fromLink = false;
        forStartPreds(P, [&](const tRoadPath *q) {
            fromLink |= RoadGetObjectType(road, q->rootObjId) == ROAD_OT_LINK;
        });
        // At the entry of a link the start marker is superfluous if the line already gives its
        // value and no path of another link joins there, whose value could differ.
        check = std::fabs(t - mv) <= Eps && !fromLink;
    } else {
        // Elsewhere the start marker is superfluous if all predecessors joining there end with the
        // same value; without any, the line's value decides. One predecessor without a profile is
        // enough to keep the marker.
        int n = 0;
        bool allEndWithT = true;
        forStartPreds(P, [&](const tRoadPath *q) {
            n++;
            const tRoadPathPriv *Q = roadPathPrivOfPub(q);
            const tRoadPMP *qp = Q && slot < Q->nPMPSlots ? Q->pmpSlots[slot] : nullptr;
            if (!qp || qp->count == 0 || std::fabs(qp->values[qp->count - 1].value - t) > Eps) allEndWithT = false;
        });
        check = n > 0 ? allEndWithT : std::fabs(t - mv) <= Eps;
    }
    if (check) deleteOwnAt(road, own, P->objId, pmp->values[0].s);
    // With the values 50 at 0, 50 at 100 and 80 at 200, the marker at 100 repeats its predecessor
    // and is deleted, while the one at 200 stays.
    for (int k = 1; k < pmp->count && !own.empty(); k++)
        if (std::fabs(pmp->values[k].value - pmp->values[k - 1].value) <= Eps)
            deleteOwnAt(road, own, P->objId, pmp->values[k].s);
}

} // namespace

int roadPathMarkerOptimizePMs(tRoadInst *road, int pathFlags, int typeIndex)
{
    // Other types are refused, because optimizePath compares the first double of the parameters
    // and uses a slot without checking for -1.
    if (!road || (typeIndex != ROAD_MARKER_DRVSPEED && typeIndex != ROAD_MARKER_ENVWIND)) return ROAD_ERR_FAILED;
    int *ids = nullptr;
    // The ids are an array of their own that is freed below, and each is looked up again when its
    // turn comes.
    const int n = roadPathGetObjIds(road, pathFlags, &ids);
    for (int i = 0; i < n; i++)
        if (tRoadPathPriv *P = pathAt(road, ids[i])) optimizePath(road, P, typeIndex);
    free(ids);
    return 0;
}

void roadPathMarkerRegister(void)
{
    // A hook that is already set is left alone, so repeated calls change nothing.
    if (!Road_Services.Task[ROAD_TASK_PATHMARKERS]) Road_Services.Task[ROAD_TASK_PATHMARKERS] = task;
    if (!RoadPath_Services.ReleaseMarkers) RoadPath_Services.ReleaseMarkers = releaseMarkers;
}

// ---- queries ----

int RoadPathGetSpeed(tRoadInst *road, const tRoadPathQuery *q, tRoadSpeedPoint out[3])
{
    // Without an update so far there are no profiles, and the query fails instead of reporting no
    // limits.
    if (!road || !q || !q->pathIds || !out || road->nPathMarkers <= 0) return -1;
    out[0] = tRoadSpeedPoint{0, 0};
    int n = 0;
    double sum = 0;
    // The ids end with a negative one, which also makes reading entry j + 1 permissible for each j
    // in the loop.
    for (int j = 0; q->pathIds[j] >= 0; j++) {
        const tRoadPathPriv *P = pathAt(road, q->pathIds[j]);
        if (!P || P->nPMPSlots == 0 || !P->pmpSlots[0]) return -1;
        // The part of each path that is driven runs from g, the query's s or the joining point, to
        // l, the branching point or the end.
        const double g = j == 0 ? q->s : joinS(&P->pub, q->pathIds[j - 1]);
        const double l = q->pathIds[j + 1] >= 0 ? leaveS(&P->pub, q->pathIds[j + 1]) : P->pub.lengthRef;
        if (g < 0 && j > 0) return -1;
        if (l < 0) return -1;
        const tRoadPMP *pmp = P->pmpSlots[0];
        double prev = g;
        if (pmp->count > 0) {
            // Begins with the step already in effect at g, so the first distance is zero or
            // negative. With s 70 and steps at 0 and 100, the points lie at -70 and 30.
            for (int k = valueIndexAt(pmp, g); k < pmp->count && pmp->values[k].s - l <= Eps; k++) {
                sum += pmp->values[k].s - prev;
                prev = pmp->values[k].s;
                if (sum - q->dist > Eps) return n;
                // The next path carrying the same limit on is no change of it.
                if (n > 0 && std::fabs(pmp->values[k].value - out[n - 1].value) <= Eps) continue;
                out[n++] = tRoadSpeedPoint{pmp->values[k].value, sum};
                if (n == 3) return n;
            }
        }
        // Adds the rest up to the exit, so that sum is again the distance from the query point to
        // the start of the next path: leaving at 150 in the same example gives 80.
        sum += l - prev;
        if (sum - q->dist > Eps) return n;
    }
    return n;
}

int RoadPathGetDrvStops(tRoadInst *road, const tRoadPathStopQuery *q, tRoadDrvStopInfo out[3])
{
    // Missing input gives 0 stops and not an error, unlike RoadPathGetSpeed.
    if (!road || !q || !q->ids || !out) return 0;
    int n = 0;
    double sum = 0;
    for (int j = 0; q->ids[j] >= 0 && n < 3; j++) {
        const tRoadPathPriv *P = pathAt(road, q->ids[j]);
        if (!P) break;
        const double f = j == 0 ? q->s : joinS(&P->pub, q->ids[j - 1]);
        const double g = q->ids[j + 1] >= 0 ? leaveS(&P->pub, q->ids[j + 1]) : P->pub.lengthRef;
        if ((j > 0 && f < 0) || g < 0) break; // the chain breaks here
        for (int i = 0; P->pmList && i < P->pmList->count; i++) {
            const tRoadPMEntry &x = P->pmList->entries[i];
            int ctrl;
            // Markers outside the driven part of the path are passed over, for instance those
            // behind the point where the next path branches off.
            if (!selectedStop(road, x.markerObjId, q->kindMask, &ctrl) || x.s - f < -Eps || x.s - g > Eps) continue;
            // From s 30 on a path of 100, the next path begins with sum 70; a stop at its s 5,
            // joined at 0, is thus 75 away.
            const double d = sum - f + x.s;
            // The entries ascend along the path and the paths follow one another, so everything
            // after this is farther still.
            if (d - q->dist > Eps) return n;
            if (d < -Eps) continue;
            out[n++] = tRoadDrvStopInfo{x.markerObjId, ctrl, d};
            if (n == 3) return n;
        }
        sum += g - f;
    }
    return n;
}

int RoadRouteGetDrvStops(tRoadInst *road, const tRoadPathStopQuery *q, tRoadDrvStopInfo out[3])
{
    if (!road) return ROAD_ERR_ROAD;
    if (!q || !q->ids || !out) return 0;
    // Here the first id names a route, not a path as in RoadPathGetDrvStops.
    const tRoadRoute *r = roadRouteOf(road, q->ids[0]);
    if (!r || !RoadRouteIsValid(road, r->objId) || !r->drvPath || r->drvPath->count == 0) return 0;
    const tRoadDrvPath *dp = r->drvPath;
    const double L = r->length;
    double f = q->s;
    // A position beyond the route's length is taken back by one length, once.
    if (f - L > Eps) f -= L;
    // The look-ahead is limited to one route length, so no stop is met twice through distance
    // alone.
    double g = f + std::min(q->dist, L);
    bool pass1 = false;
    if (g - L > Eps) {
        // The window crosses the end of a loop: the search runs to the end in a first pass and
        // resumes at the loop's entry. On an open route it is cut at the end instead.
        if (r->loopEntry >= 0) pass1 = true, g -= L;
        else g = L;
    }
    double h = 0;
    int n = 0;
    for (int k = 0; k < dp->count;) {
        const tRoadDrvPathElem &E = dp->pieces[k];
        const tRoadPathPriv *P = E.path ? roadPathPrivOfPub(E.path) : nullptr;
        if (!P) break; // a piece without path ends the search
        const double rs = E.sStartRoute, ps = E.sIn, pe = E.sOut;
        // Pieces that end before the starting position are skipped. The piece covers the path from
        // ps to pe, so its end on the route is rs plus that length.
        if (f - (rs + (pe - ps)) <= Eps)
            for (int i = 0; P->pmList && i < P->pmList->count; i++) {
                const tRoadPMEntry &x = P->pmList->entries[i];
                int ctrl;
                if (!selectedStop(road, x.markerObjId, q->kindMask, &ctrl) || x.s - ps < -Eps || x.s - pe > Eps) continue;
                const double R = rs + x.s - ps;
                if (R - f < -Eps) continue;
                // During the first pass of a loop g has already been wrapped and says nothing
                // about positions before the end, so the limit applies in the last pass alone.
                if (!pass1 && R - g > Eps) return n;
                out[n++] = tRoadDrvStopInfo{x.markerObjId, ctrl, h - f + R};
                if (n == 3) return n;
            }
        // Happens at most once, as pass1 is cleared. h keeps the distance driven up to the end:
        // with length 500, s 450 and loopStart 0, h is 50 and a stop at 20 is reported at 70.
        if (++k == dp->count && pass1) {
            pass1 = false;
            k = r->loopEntry;
            h = L - f;
            f = r->loopStart;
        }
    }
    return n;
}

int RoadRouteGetAllDrvStops(tRoadInst *road, int routeObjId, int kindMask, tRoadDrvStopList *list)
{
    if (!road) return ROAD_ERR_ROAD;
    if (!list) return ROAD_ERR_FAILED;
    // Set before the checks, so the caller may free the list after any result from here on. If
    // memory runs out, the stops found so far remain in it although the result is an error.
    list->stops = nullptr, list->count = 0;
    const tRoadRoute *r = roadRouteOf(road, routeObjId);
    if (!r || !RoadRouteIsValid(road, routeObjId) || !r->drvPath) return 0;
    for (int k = 0; k < r->drvPath->count; k++) {
        const tRoadDrvPathElem &E = r->drvPath->pieces[k];
        const tRoadPathPriv *P = E.path ? roadPathPrivOfPub(E.path) : nullptr;
        for (int i = 0; P && P->pmList && i < P->pmList->count; i++) {
            const tRoadPMEntry &x = P->pmList->entries[i];
            int ctrl;
            // A path may be driven in part, so only markers between the entry and the exit of the
            // piece count.
            if (!selectedStop(road, x.markerObjId, kindMask, &ctrl) || x.s - E.sIn < -Eps || x.s - E.sOut > Eps) continue;
            void *q = realloc(list->stops, sizeof(tRoadDrvStopInfo) * (list->count + 1));
            if (!q) return ROAD_ERR_FAILED;
            list->stops = static_cast<tRoadDrvStopInfo *>(q);
            // Distance from the route's start: a piece starting at 200 and entering its path at 10
            // reports a marker at 35 as 225.
            list->stops[list->count++] = tRoadDrvStopInfo{x.markerObjId, ctrl, E.sStartRoute + x.s - E.sIn};
        }
    }
    return list->count;
}

int RoadPathGetTrfLights(tRoadInst *road, const tRoadPathQuery *q, tRoadPathTrfLightInfo out[3])
{
    if (!road || !q || !q->pathIds || !out) return 0;
    int n = 0;
    double sum = 0;
    for (int j = 0; q->pathIds[j] >= 0; j++) {
        const tRoadPathPriv *P = pathAt(road, q->pathIds[j]);
        if (!P) break;
        for (int i = 0; P->pmList && i < P->pmList->count; i++) {
            const tRoadPMEntry &x = P->pmList->entries[i];
            int ctrl;
            // The mask -1 admits all stop kinds; what selects a light is that the stop names a
            // controller.
            if (!selectedStop(road, x.markerObjId, -1, &ctrl) || ctrl == -1) continue;
            // Distances here are built from the whole length of each path, without looking up
            // where the chain joins or leaves it, so the paths are expected to follow end to
            // start.
            const double d = sum - q->s + x.s;
            if (d - q->dist > Eps) return n;
            // Stops behind the query point on the first path.
            if (d < -Eps) continue;
            out[n++] = tRoadPathTrfLightInfo{ctrl, d};
            if (n == 3) return n;
        }
        sum += P->pub.lengthRef;
    }
    return n;
}

int RoadPathGetMarker(tRoadInst *road, int pathId, double s, int typeIndex, int *active, double *value)
{
    const tRoadPathPriv *P = pathAt(road, pathId);
    const tRoadPMP *pmp = road ? roadPathMarkerGetPMP(road, pathId, typeIndex) : nullptr;
    // Only the far end is checked. A position before 0 is accepted and answered with the first
    // step.
    if (!P || !pmp || pmp->count == 0 || s - P->pub.length > Eps) return ROAD_ERR_FAILED;
    const tRoadPMPValue &x = pmp->values[valueIndexAt(pmp, s)];
    // The step gives the marker, and the values are then read from the marker's parameters, so
    // changes of a marker's values show without another update. For a default step there is no
    // marker.
    const tRoadMarkerPriv *m = anyMarker(road, x.markerObjId);
    int act = 0;
    if (typeIndex == ROAD_MARKER_DRVSPEED) {
        act = 1;
        // Two doubles are written for speed. -1 means that no marker applies; a marker that ends a
        // limit returns its own negative speed, not the default that the profile holds.
        if (value) value[0] = m ? static_cast<const tRoadMarkerSpeedParams *>(m->params)->speed : -1.0, value[1] = 0;
    } else if (typeIndex == ROAD_MARKER_ENVWIND) {
        const auto *w = m ? static_cast<const tRoadMarkerWindParams *>(m->params) : nullptr;
        act = w && std::fabs(w->speed) > Eps ? 1 : 0;
        // Wind writes three doubles, so the caller's array must have room for them; without a
        // marker they are all 0.
        if (value) value[0] = w ? w->speed : 0.0, value[1] = w ? w->angle : 0.0, value[2] = 0;
    } else {
        // For other types only the active state is delivered, and value is left unwritten.
        act = m && (m->flags & ROAD_MARKER_ACTIVE) ? 1 : 0;
    }
    if (active) *active = act;
    return 0;
}

int RoadPathGetWind(tRoadInst *road, int pathId, double s, double *value)
{
    // value needs room for three doubles or may be NULL; whether wind is active is not passed on.
    return RoadPathGetMarker(road, pathId, s, ROAD_MARKER_ENVWIND, nullptr, value);
}
