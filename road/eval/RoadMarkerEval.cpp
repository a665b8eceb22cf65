// Markers and speeds along routes: the marker evaluator's window walk over the point lists of the
// driving path's paths, the speed evaluator's walk over their speed profiles with its cursor, the
// route-bound marker lists and the markers that affect a path. Main thread or any thread that
// owns the evaluator; the searches and the speed look-up allocate nothing.
#include "road/eval/RoadMarkerEval.h"

#include "road/core/Road.h"
#include "road/core/RoadError.h"
#include "road/core/RoadObject.h"
#include "road/eval/RoadEval.h"
#include "road/geometry/RoadRefLine.h"
#include "road/network/RoadDrvPath.h"
#include "road/network/RoadPath.h"
#include "road/network/RoadRoute.h"
#include "road/objects/RoadMarker.h"
#include "road/objects/RoadPathMarker.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

// Tolerance for comparing s values. Tests are written as a difference against it, so two positions
// within 1e-9 of each other count as the same place.
const double Eps = 1e-9;

const tRoadDrvPath *drvPathOf(tRoadInst *road, int routeObjId)
{
    const tRoadRoute *r = road ? roadRouteOf(road, routeObjId) : nullptr;
    return r ? r->drvPath : nullptr;
}

// The piece that holds route s (the last that starts at or before it), -1 none.
int pieceAt(const tRoadDrvPath *dp, double s)
{
    int k = -1;
    // Relies on the pieces being sorted by sStartRoute, since the scan stops at the first one that
    // starts after s. On a joint the later piece wins: with pieces starting at 0 and 50, s = 50
    // gives index 1.
    for (int i = 0; i < dp->count && dp->pieces[i].sStartRoute - s <= Eps; i++) k = i;
    if (k < 0) return -1;
    const tRoadDrvPathElem &p = dp->pieces[k];
    // Rejects an s beyond the end of the piece found, which happens past the last piece or in a
    // gap between two.
    return s - (p.sStartRoute + p.lenRef) <= Eps ? k : -1;
}

// NULL for a piece without a path as well as for a path without a marker list; the walk treats
// both as an empty list.
const tRoadPM *pmOf(const tRoadDrvPathElem &p)
{
    const tRoadPathPriv *pp = p.path ? roadPathPrivOfPub(p.path) : nullptr;
    return pp ? pp->pmList : nullptr;
}

tRoadMarkerPriv *markerAt(tRoadInst *road, int id)
{
    const tRoadObjEntry *e = id >= 0 ? roadGetObjEntry(road, id) : nullptr;
    return e ? roadMarkerOf(e) : nullptr;
}

bool selected(int mask, int typeIndex)
{
    // Type indices 32 apart share a bit: type 33 is selected by bit 1. The unsigned casts keep the
    // shift count within 0 .. 31, and a mask of -1 selects every type.
    return (unsigned(mask) >> (unsigned(typeIndex) % 32u)) & 1u;
}

void fillInfo(const tRoadMarkerPriv *m, double s, tRoadMarkerInfo *info)
{
    *info = tRoadMarkerInfo{s, m->tRef, m->pos[0], m->pos[1], m->pos[2], m->latRef, m->typeIndex, m->item.ObjId,
                            (m->flags & ROAD_MARKER_ACTIVE) ? 1 : 0, m->dirValidity, m->params};
}

// With elem at -1, RoadRouteNextMarker answers 0 until the next RoadRouteFindMarker. linkIdx is
// left alone, so a bound link survives.
void clearCursor(tRoadMarkerEval *ev)
{
    ev->elem = ev->endElem = ev->markerIdx = -1;
    ev->marker = nullptr;
    ev->lower = ev->upper = ev->sMarker = 0;
    ev->forward = 1;
}

tRoadMarkerEval *newMarkerEval(tRoadInst *road, int routeObjId, int typeMask, int linkMode)
{
    auto *ev = static_cast<tRoadMarkerEval *>(calloc(1, sizeof(tRoadMarkerEval)));
    if (!ev) return nullptr;
    ev->road = road, ev->typeMask = typeMask, ev->linkMode = linkMode;
    // The zero from calloc would be a valid link index, so "no link bound" has to be set
    // explicitly.
    ev->routeObjId = routeObjId, ev->linkIdx = -1;
    clearCursor(ev);
    return ev;
}

// A marker at the end of one piece is listed again at the start of the next: the same one at the
// same route s is not reported twice.
bool repeated(const tRoadMarkerEval *ev, const tRoadDrvPathElem &p, const tRoadMarkerPriv *m, double s)
{
    // Converts path s to route s before comparing, because the two pieces measure s on different
    // paths. A marker at s 100 of a piece starting at route 0 (sIn 0) and at s 20 of the next,
    // starting at 100 (sIn 20), gives 100 both times and is reported once.
    return ev->marker == m && std::fabs(p.sStartRoute - p.sIn + s - ev->sMarker) <= Eps;
}

// Fills info from the current marker of piece k; 1.
int hit(tRoadMarkerEval *ev, const tRoadDrvPathElem &p, const tRoadMarkerPriv *m, double s, tRoadMarkerInfo *info)
{
    ev->marker = m;
    ev->sMarker = p.sStartRoute - p.sIn + s;
    fillInfo(m, ev->sMarker, info);
    return 1;
}

// The speed in force is kept with the cursor, so that the next query that starts from the
// cursor finds where it began.
int keepForce(tRoadSpeedEval *ev, const tRoadRouteSpeed *out, int n)
{
    // out[0] is the speed in force; with n = 0 the remembered one stays as it was.
    if (n > 0) ev->forceSpeed = out[0].speed, ev->forceS = out[0].s;
    return n;
}

} // namespace

// ---- marker evaluator ----

tRoadMarkerEval *RoadRouteObjGetMarkerEval(tRoadInst *road, int routeObjId, int typeMask)
{
    if (!road || !roadIsValidObjId(road, routeObjId) || RoadGetObjectType(road, routeObjId) != ROAD_OT_ROUTE)
        return nullptr;
    return newMarkerEval(road, routeObjId, typeMask, 1);
}

tRoadMarkerEval *RoadRouteGetMarkerEval(tRoadInst *road, int routeId, int typeMask)
{
    const tRoadRoute *r = road ? roadRouteById(road, routeId) : nullptr;
    return r ? RoadRouteObjGetMarkerEval(road, r->objId, typeMask) : nullptr;
}

// Rebinds an existing evaluator without allocating. On failure nothing in it has changed; on
// success the old window is dropped, so a find must come before the next call for a marker.
int RoadRouteResetMarkerEval(tRoadMarkerEval *ev, tRoadInst *road, int routeObjId, int typeMask)
{
    if (!ev || !road || !roadRouteOf(road, routeObjId)) return ROAD_ERR_FAILED;
    ev->road = road, ev->routeObjId = routeObjId, ev->typeMask = typeMask;
    clearCursor(ev);
    return 0;
}

void RoadRouteDeleteMarkerEval(tRoadMarkerEval *ev)
{
    free(ev);
}

// Sets the window and the two end pieces, then lets RoadRouteNextMarker do the search. Passing s0
// greater than s1 asks for a backward walk; lower and upper are stored in ascending order either
// way.
int RoadRouteFindMarker(tRoadMarkerEval *ev, double s0, double s1, tRoadMarkerInfo *info)
{
    if (!ev || !info) return 0;
    const tRoadDrvPath *dp = drvPathOf(ev->road, ev->routeObjId);
    if (!dp) return ROAD_ERR_MARKERTYPE;
    const double L = dp->totalLengthRef;
    // Both bounds are pulled into 0 .. L, so a caller can pass 1e300 to mean the end of the route,
    // as RoadGetAllMarkerByObjId does.
    auto clamp = [L](double s) { return std::min(std::max(s, 0.0), L); };
    ev->forward = s1 >= s0 - Eps ? 1 : 0;
    ev->lower = clamp(std::min(s0, s1)), ev->upper = clamp(std::max(s0, s1));
    const int a = pieceAt(dp, ev->lower), b = pieceAt(dp, ev->upper);
    if (a < 0 || b < 0) {
        clearCursor(ev);
        return 0;
    }
    // Forward from the piece of the lower bound to the one of the upper; backward the other way.
    ev->elem = ev->forward ? a : b;
    ev->endElem = ev->forward ? b : a;
    // -1 means the piece's list has not been started. The last marker is forgotten too, otherwise
    // the duplicate test could suppress the first hit of a repeated search.
    ev->markerIdx = -1;
    ev->marker = nullptr;
    return RoadRouteNextMarker(ev, info);
}

// Resumes at the stored piece and list index, so the window, direction and cursor must come from a
// preceding find. It walks piece by piece up to endElem and returns at the first marker that
// matches.
int RoadRouteNextMarker(tRoadMarkerEval *ev, tRoadMarkerInfo *info)
{
    if (!ev || !info || ev->elem < 0) return 0;
    const tRoadDrvPath *dp = drvPathOf(ev->road, ev->routeObjId);
    if (!dp) return 0;
    while (ev->elem >= 0 && ev->elem < dp->count) {
        const tRoadDrvPathElem &p = dp->pieces[ev->elem];
        const tRoadPM *l = pmOf(p);
        const double h = p.sStartRoute, e = p.sIn;
        // The window is converted to the s of this piece's path. For a piece starting at route 100
        // with sIn 20, a lower bound of 130 becomes 50; a bound before the piece becomes sIn.
        const double lo = ev->lower - h > Eps ? ev->lower - h + e : e;
        // The upper bound limits the piece only if it falls inside it. With the same piece 60
        // long, an upper bound of 150 gives 70, while 200 lets the search run to sOut.
        const bool holdsUpper = ev->upper - (h + p.lenRef) <= Eps;
        const double hi = holdsUpper ? ev->upper - h + e : p.sOut;
        if (ev->forward) {
            // The entries are expected in ascending s: those before the window are skipped and the
            // first one behind it ends the piece. A missing list makes the loop run zero times.
            for (int i = ev->markerIdx + 1; l && i < l->count; i++) {
                const tRoadPMEntry &x = l->entries[i];
                if (x.s - lo < -Eps) continue;
                if (x.s - hi > Eps) break;
                const tRoadMarkerPriv *m = markerAt(ev->road, x.markerObjId);
                if (m && selected(ev->typeMask, m->typeIndex) && !repeated(ev, p, m, x.s)) {
                    // Stored before returning so that the next call continues with the
                    // neighbouring entry.
                    ev->markerIdx = i;
                    return hit(ev, p, m, x.s, info);
                }
            }
            // Tested only after the list was searched, so the piece with the window's far end is
            // still covered.
            if (ev->elem == ev->endElem) break;
            ev->elem++;
        } else {
            // An unstarted piece begins at its last entry: with 5 entries at index 4. After a hit
            // at index 3 the next call goes on at 2, and after one at 0 the loop is empty and the
            // walk moves to the previous piece.
            for (int i = (ev->markerIdx < 0 ? (l ? l->count : 0) : ev->markerIdx) - 1; l && i >= 0; i--) {
                const tRoadPMEntry &x = l->entries[i];
                if (x.s - hi > Eps) continue;
                if (x.s - lo < -Eps) break;
                const tRoadMarkerPriv *m = markerAt(ev->road, x.markerObjId);
                if (m && selected(ev->typeMask, m->typeIndex) && !repeated(ev, p, m, x.s)) {
                    ev->markerIdx = i;
                    return hit(ev, p, m, x.s, info);
                }
            }
            if (ev->elem == ev->endElem) break;
            ev->elem--;
        }
        // Only the list index starts afresh. The marker and its route s are kept across the joint,
        // because the duplicate test needs them there.
        ev->markerIdx = -1;
    }
    // The window is exhausted; further calls return 0 instead of searching the last piece again.
    clearCursor(ev);
    return 0;
}

tRoadMarkerEval *RoadLinkGetMarkerEval(tRoadInst *road, int typeMask)
{
    return RoadLinkGetMarkerEvalExt(road, typeMask, 1);
}

tRoadMarkerEval *RoadLinkGetMarkerEvalExt(tRoadInst *road, int typeMask, int mode)
{
    return road ? newMarkerEval(road, -1, typeMask, mode) : nullptr;
}

void RoadLinkDeleteMarkerEval(tRoadMarkerEval *ev)
{
    free(ev);
}

// Remembers the link for RoadLinkNextMarker. The two window bounds are ignored and info is not
// written, although the result is 0.
int RoadLinkFindMarker(tRoadMarkerEval *ev, int linkIdx, double, double, tRoadMarkerInfo *info)
{
    if (!ev || !info || linkIdx < 0 || linkIdx >= ev->road->LinkSlots.Cap || !ev->road->LinkSlots.Slot[linkIdx])
        return ROAD_ERR_FAILED;
    ev->linkIdx = linkIdx;
    return 0;
}

// Checks the object's type only; unlike RoadLinkFindMarker it does not bind the link.
int RoadLinkObjFindMarker(tRoadMarkerEval *ev, int linkObjId, double, double, tRoadMarkerInfo *info)
{
    return ev && info && RoadGetObjectType(ev->road, linkObjId) == ROAD_OT_LINK ? 0 : ROAD_ERR_FAILED;
}

int RoadLinkNextMarker(tRoadMarkerEval *ev, tRoadMarkerInfo *info)
{
    return ev && info && ev->linkIdx >= 0 ? 0 : ROAD_ERR_FAILED;
}

// ---- speed evaluator ----

tRoadSpeedEval *RoadRouteObjGetSpeedEval(tRoadInst *road, int routeObjId, double lookAhead, const char *name)
{
    if (!road || !roadIsValidObjId(road, routeObjId) || !roadRouteOf(road, routeObjId)) return nullptr;
    auto *ev = static_cast<tRoadSpeedEval *>(calloc(1, sizeof(tRoadSpeedEval)));
    if (!ev) return nullptr;
    ev->name = name ? strdup(name) : nullptr;
    // A name that could not be copied fails the whole creation, and the half-made evaluator is
    // released.
    if (name && !ev->name) {
        free(ev);
        return nullptr;
    }
    ev->road = road;
    // The road and route were checked above, so the reset cannot fail here and its result is not
    // needed.
    RoadRouteResetSpeedEval(ev, routeObjId, lookAhead);
    return ev;
}

tRoadSpeedEval *RoadRouteGetSpeedEval(tRoadInst *road, int routeId, double lookAhead, const char *name)
{
    const tRoadRoute *r = road ? roadRouteById(road, routeId) : nullptr;
    return r ? RoadRouteObjGetSpeedEval(road, r->objId, lookAhead, name) : nullptr;
}

int RoadRouteResetSpeedEval(tRoadSpeedEval *ev, int routeObjId, double lookAhead)
{
    if (!ev || !ev->road) return ROAD_ERR_NO_HANDLE;
    if (!roadRouteOf(ev->road, routeObjId)) return ROAD_ERR_NO_ROUTE;
    ev->lookAhead = lookAhead;
    ev->routeObjId = routeObjId;
    ev->lastS = 0;
    ev->elem = ev->entry = 0;
    // 1e300 stands for "no remembered start": it lies behind every real position, so the next
    // query reports the start it finds itself.
    ev->forceSpeed = 0, ev->forceS = 1e300;
    return 0;
}

void RoadRouteDeleteSpeedEval(tRoadSpeedEval *ev)
{
    if (!ev) return;
    free(ev->name);
    free(ev);
}

int RoadRouteGetSpeed(tRoadSpeedEval *ev, double s, tRoadRouteSpeed out[3])
{
    if (!ev || !out) return 0;
    const tRoadRoute *r = roadRouteOf(ev->road, ev->routeObjId);
    if (!r || !r->drvPath) return ROAD_ERR_FAILED;
    // Only an open route ends. On a closed one, s may run past the length and is wrapped in the
    // call below.
    if (r->loopEntry < 0 && s - r->length >= -Eps) return 0;
    return roadPathMarkerGetDrvPathSpeed(ev, r->drvPath->objId, s, out);
}

// Starts from the cursor, finds the entry in force at s and collects up to two changes ahead.
// out[0] is the speed in force and the others follow in route order. Moving forward costs little,
// because the scan begins at the cached piece and entry.
int roadPathMarkerGetDrvPathSpeed(tRoadSpeedEval *ev, int drvPathObjId, double s, tRoadRouteSpeed out[3])
{
    tRoadInst *road = ev ? ev->road : nullptr;
    const tRoadDrvPath *dp = road ? roadDrvPathOf(road, drvPathObjId) : nullptr;
    if (!dp || dp->count == 0) return ROAD_ERR_FAILED;
    const tRoadRoute *r = roadRouteOf(road, dp->routeObjId);
    // The entry index and a positive loop length are checked here because the code below indexes
    // with the one and subtracts the other repeatedly, which would not end at zero.
    const bool closed = r && r->loopEntry >= 0 && r->loopEntry < dp->count && r->loopLength > Eps;
    const double L = dp->totalLengthRef;
    // The cached piece may lie outside the path if the path now has fewer pieces.
    if (ev->elem < 0 || ev->elem >= dp->count) ev->elem = ev->entry = 0;
    double end = s + ev->lookAhead;
    if (!closed) {
        if (s - L >= -Eps) return 0;
        end = std::min(end, L);
    } else {
        // Brings s back into the last loop: with L 1000 and a loop of 800, s = 1900 goes to 1100
        // and then 300. The cursor restarts at the loop's first piece.
        if (s - L > Eps) {
            while (s - L > Eps) s -= r->loopLength;
            ev->elem = r->loopEntry, ev->entry = 0, ev->forceS = 1e300;
        }
        // A jump back by about one loop: the cursor starts again at the loop.
        if (std::fabs(r->loopLength - ev->lastS + s) < 10.0 && s < ev->lastS)
            ev->elem = r->loopEntry, ev->entry = 0, ev->forceS = 1e300;
        // Computed again because s may have been wrapped.
        end = s + ev->lookAhead;
    }
    if (s < ev->lastS - Eps) ev->entry = 0; // behind the cursor's step
    // Holds the wrapped s, which the comparisons of the next query are made against.
    ev->lastS = s;
    int k = ev->elem;
    while (k > 0 && dp->pieces[k].sStartRoute - s > Eps) k--;
    // The cached entry indexes the profile of the old piece and means nothing in another.
    if (k != ev->elem) ev->entry = 0;
    // Starts one entry early. The scan below moves out[0] forward until it reaches s, so starting
    // too early is harmless while starting too late would miss the entry in force.
    int j0 = std::max(ev->entry - 1, 0);
    int n = 0;
    double offset = 0;
    bool secondRound = false;
    for (;;) {
        const tRoadDrvPathElem &E = dp->pieces[k];
        const tRoadPathPriv *P = E.path ? roadPathPrivOfPub(E.path) : nullptr;
        // Without a speed profile the scan ends here, and what was collected so far is the answer.
        if (!P || road->nPathMarkers <= 0 || P->nPMPSlots == 0 || !P->pmpSlots[0]) break;
        const tRoadPMP *pmp = P->pmpSlots[0];
        const double rs = E.sStartRoute, ps = E.sIn, pe = E.sOut;
        // The cached index is limited to this profile's last entry; an empty profile is passed
        // over.
        for (int j = std::min(j0, std::max(pmp->count - 1, 0)); j < pmp->count; j++) {
            const tRoadPMPValue &v = pmp->values[j];
            if (j + 1 < pmp->count && pmp->values[j + 1].s - ps <= Eps) continue; // superseded before the piece
            if (v.s - pe > Eps) break;
            // An entry that began before the piece takes effect at the piece's start. With the
            // piece at route 200 and sIn 10, an entry at s 4 gives 200 and one at s 35 gives 225;
            // offset adds the loop length on the second round.
            const double R = offset + (v.s - ps < 0 ? rs : rs + (v.s - ps));
            // Needs n > 0, so that the speed in force is found even with a look-ahead of zero.
            if (R - end >= -Eps && n > 0) return keepForce(ev, out, n);
            if (n > 0 && R - s <= Eps) { // still at or behind the position: the speed in force
                // (where it began: a path that carries it on does not begin it again)
                if (std::fabs(v.value - out[0].speed) > Eps) out[0] = tRoadRouteSpeed{v.value, R};
                n = 1, ev->elem = k, ev->entry = j;
            } else if (n == 0) {
                // The same speed as at the last query, begun no later than here, keeps its earlier
                // start. If it began at 120 and the scan now enters at a piece starting at 200, s
                // is still reported as 120.
                const bool same = std::fabs(v.value - ev->forceSpeed) <= Eps && ev->forceS - R <= Eps;
                out[n++] = tRoadRouteSpeed{v.value, same ? ev->forceS : R};
                ev->elem = k, ev->entry = j;
            } else if (std::fabs(R - out[n - 1].s) <= Eps) {
                // Two entries at the same place: the later one replaces the earlier.
                out[n - 1] = tRoadRouteSpeed{v.value, R};
            } else if (std::fabs(v.value - out[n - 1].speed) > Eps) {
                // The same speed again (the next path carrying it on) is no change.
                out[n++] = tRoadRouteSpeed{v.value, R};
                if (n == 3) return keepForce(ev, out, n);
            }
        }
        // The early start applies to the first piece scanned; the following ones are read from
        // their beginning.
        j0 = 0;
        if (++k == dp->count) {
            // A closed route is continued at the loop entry once only, which bounds the scan
            // however long the look-ahead is.
            if (!closed || secondRound) break;
            secondRound = true;
            k = r->loopEntry;
            offset += r->loopLength;
        }
        if (dp->pieces[k].sStartRoute + offset - end >= -Eps) break;
    }
    return keepForce(ev, out, n);
}

// ---- lists ----

int RoadGetAllMarkerByObjId(tRoadInst *road, int routeObjId, int typeMask, tRoadMarkerInfo **out)
{
    if (!road) return ROAD_ERR_ROAD;
    if (!out) return ROAD_ERR_FAILED;
    *out = nullptr;
    int n = 0, cap = 0;
    if (routeObjId == -1) {
        int id = 0;
        for (tRoadObjEntry *e; (e = roadObjTableNext(&road->Obj, &id)); id++) {
            if (e->Type != ROAD_OT_REFLINE || !e->Record) continue;
            const auto *line = static_cast<const tRoadRefLinePriv *>(e->Record);
            if (!line->itemLists) continue; // no items: none made here
            // The array, its count and its capacity are passed on by address, so the items of
            // successive lines collect in one growing array.
            if (roadMarkerListAppend(&line->itemLists[ROAD_RL_ITEMS_MARKERS], typeMask, 8, out, &n, &cap) < 0) {
                free(*out);
                *out = nullptr;
                return ROAD_ERR_MEMORY;
            }
        }
        return n;
    }
    if (const int rc = roadCheckObjId(road, "getting all marker", routeObjId, ROAD_OT_ROUTE); rc != 0) return rc;
    if (road->RouteSlots.Cap == 0 || !roadRouteOf(road, routeObjId)) return ROAD_ERR_NO_ROUTE;
    tRoadMarkerEval *ev = RoadRouteObjGetMarkerEval(road, routeObjId, typeMask);
    if (!ev) return ROAD_ERR_NO_HANDLE;
    tRoadMarkerInfo info;
    for (int rc = RoadRouteFindMarker(ev, 0, 1e300, &info); rc > 0; rc = RoadRouteNextMarker(ev, &info)) {
        // Grows while one slot is still spare: with a capacity of 8 the array is enlarged to 16
        // before the eighth marker is stored.
        if (n + 1 >= cap || !*out) {
            const int c = *out ? 2 * cap : 8;
            // Kept in a separate pointer, since a failed realloc leaves the old block allocated
            // and it must still be freed.
            void *a = realloc(*out, sizeof(tRoadMarkerInfo) * c);
            if (!a) {
                free(*out);
                *out = nullptr;
                RoadRouteDeleteMarkerEval(ev);
                return ROAD_ERR_MEMORY;
            }
            *out = static_cast<tRoadMarkerInfo *>(a);
            cap = c;
        }
        (*out)[n++] = info;
    }
    RoadRouteDeleteMarkerEval(ev);
    return n;
}

int RoadGetAllMarker(tRoadInst *road, int routeIdx, int typeMask, tRoadMarkerInfo **out)
{
    if (!road) return ROAD_ERR_ROAD;
    if (routeIdx < 0) return RoadGetAllMarkerByObjId(road, -1, typeMask, out);
    const tRoadRoute *r = roadRouteById(road, routeIdx);
    if (!r) return ROAD_ERR_NO_ROUTE;
    return RoadGetAllMarkerByObjId(road, r->objId, typeMask, out);
}

int RoadGetAllMarkerAffectingPath(tRoadInst *road, int pathId, tRoadPathMarkerInfo **out)
{
    if (!out) return ROAD_ERR_FAILED;
    *out = nullptr;
    if (pathId == -1) return 0;
    if (roadCheckObjId(road, "Get all path markers", pathId, -1) != 0) return ROAD_ERR_FAILED;
    tRoadPathPriv *P = roadPathPrivOf(road, pathId);
    const tRoadPM *l = P ? P->pmList : nullptr;
    if (!l || l->count == 0) return 0;
    tRoadEvalHdl h = RoadNewRoadEval(road, 1, 1, nullptr);
    // Sized for every entry of the list; skipped ones leave unused room at the end, and the count
    // returned tells how many are filled.
    auto *a = static_cast<tRoadPathMarkerInfo *>(calloc(l->count, sizeof(tRoadPathMarkerInfo)));
    if (!a) {
        RoadDeleteRoadEval(h);
        roadLog(road, ROAD_ERR_MEMORY, ROAD_MSG_ERROR, "Get all path markers - memory allocation failed");
        return ROAD_ERR_MEMORY;
    }
    int n = 0;
    // Carried from marker to marker: the height found at one is the input height of the query at
    // the next.
    double z = 0;
    for (int i = 0; i < l->count; i++) {
        const tRoadMarkerPriv *m = markerAt(road, l->entries[i].markerObjId);
        double xy[2], dir[2];
        // Entries whose marker is gone or whose position cannot be computed are left out, so the
        // result can be shorter than the path's list.
        if (!m || roadPathS2XY(road, pathId, l->entries[i].s, 0, xy, dir, nullptr, nullptr) != 0) continue;
        if (h) {
            const tRoadRefLinePriv *line = roadPathRefLineOf(P);
            RoadSetRoadEvalObjId(h, line ? roadObjIdGetRootObjId(road, line->id, 0) : -1);
            const tRoadGeoEvalIn in{xy[0], xy[1], z, 0, 0};
            tRoadGeoEvalRes res{};
            // The surface point replaces the path's own x and y only when the evaluation succeeds.
            // Without an evaluator the plain path position is returned.
            if (RoadGeoEval(h, nullptr, &in, &res) >= 0) xy[0] = res.xyz[0], xy[1] = res.xyz[1], z = res.xyz[2];
        }
        // params points into the marker's own block, so the list must not be used after the marker
        // is gone.
        a[n++] = tRoadPathMarkerInfo{l->entries[i].s, xy[0], xy[1], z, {dir[0], dir[1]}, m->typeIndex, m->item.ObjId,
                                     (m->flags & ROAD_MARKER_ACTIVE) ? 1 : 0, m->params};
    }
    RoadDeleteRoadEval(h);
    if (n == 0) {
        // All entries were skipped: the array is released and *out stays NULL, matching the count
        // of 0.
        free(a);
        return 0;
    }
    *out = a;
    return n;
}
