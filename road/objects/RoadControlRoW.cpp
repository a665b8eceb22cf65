// Right-of-way controllers: the record under a junction or link with its stops, give-way and
// right-of-way paths, the checked public functions, and the update task that drops stale entries
// and computes the crossings. Owns every tRoadCtrlRoW; runs while a road is built; the queries
// hand out the controller's own arrays and allocate nothing.
#include "core/num/Vec3.h"
#include "road/objects/RoadControl.h"

#include "road/core/Road.h"
#include "road/core/RoadObject.h"
#include "road/core/RoadUpdate.h"
#include "road/geometry/RoadGeometry.h"
#include "road/network/RoadJunction.h"
#include "road/network/RoadLink.h"
#include "road/network/RoadPath.h"
#include "road/objects/RoadControl_Internal.h"
#include "road/objects/RoadMarker.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

using num::Rad2Deg;

// While this mode bit is set, ids may name objects that do not exist yet, so idUsable, checkCS and
// roadCtrlRoWAddStop relax their existence checks.
bool reading(const tRoadInst *road)
{
    return (road->Mode & ROAD_MODE_READING) != 0;
}

// Arrays that grow and shrink by one entry: appended (0, -4) and removed at i.
template <class T> int append(T *&arr, int &n, const T &v)
{
    // The result goes to a separate pointer first: when memory runs out, arr and n still describe
    // the old, intact array, and the caller can simply report the failure.
    void *a = roadMemRealloc(arr, n + 1, sizeof(T));
    if (!a) return ROAD_ERR_MEMORY;
    arr = static_cast<T *>(a);
    arr[n++] = v;
    return 0;
}
// Keeps the order of the remaining entries. It needs 0 <= i < n, and what the entry itself owns
// must be freed beforehand, since its bytes are overwritten. With n = 3 and i = 1 one entry moves
// down and n becomes 2.
template <class T> void removeAt(T *&arr, int &n, int i)
{
    std::memmove(arr + i, arr + i + 1, sizeof(T) * (n - i - 1));
    // An emptied array becomes NULL with count 0, the same state a fresh zeroed record has, so
    // append and the queries need no special case.
    if (--n == 0) {
        free(arr);
        arr = nullptr;
        return;
    }
    if (void *a = roadMemRealloc(arr, n, sizeof(T))) arr = static_cast<T *>(a); // shrinking keeps it
}

// Leaves the entry itself in its stop's array, empty; taking it out of there is the separate
// removeAt that callers run afterwards.
void freeGiveWay(tRoadCtrlRoWGiveWay &g)
{
    free(g.rightOfWay);
    g.rightOfWay = nullptr, g.nRightOfWay = 0;
}
// The inner arrays go first, because their pointers are stored in the array freed after them.
void freeStop(tRoadCtrlRoWStop &s)
{
    for (int i = 0; i < s.nGiveWay; i++) freeGiveWay(s.giveWay[i]);
    free(s.giveWay);
    s.giveWay = nullptr, s.nGiveWay = 0;
}

// Returns the position in the list or -1. A NULL controller counts as an empty list, so callers
// may pass the result of roadCtrlRoWOf unchecked.
int stopIndex(const tRoadCtrlRoW *c, int stopId)
{
    for (int i = 0; c && i < c->nStops; i++)
        if (c->stops[i].stopObjId == stopId) return i;
    return -1;
}
int giveWayIndex(const tRoadCtrlRoWStop &s, int pathId)
{
    for (int i = 0; i < s.nGiveWay; i++)
        if (s.giveWay[i].pathObjId == pathId) return i;
    return -1;
}
int rowIndex(const tRoadCtrlRoWGiveWay &g, int pathId)
{
    for (int i = 0; i < g.nRightOfWay; i++)
        if (g.rightOfWay[i].pathObjId == pathId) return i;
    return -1;
}

// The predicate handed to roadCtrlFreeNumber. Slots may be empty and controllers may lack a name,
// hence both tests before the comparison.
bool rowNameTaken(tRoadInst *road, const char *name)
{
    for (int i = 0; i < road->RoWCtrlSlots.Cap; i++)
        if (const tRoadCtrlRoW *c = road->RoWCtrlSlots.Slot[i]; c && c->name && std::strcmp(c->name, name) == 0)
            return true;
    return false;
}

// The parent's field that names its controller, NULL for other objects.
int *parentCtrlField(tRoadInst *road, int parentId)
{
    // Returns the address inside the parent's record, so that add and delete can read and change
    // the link through one pointer, whichever kind the parent is.
    if (tRoadJunctionPriv *j = roadJunctionOf(road, parentId)) return &j->rowCtrlId;
    if (tRoadLinkRec *l = roadLinkOf(road, parentId)) return &l->rowCtrlId;
    return nullptr;
}

// An id given to the internal functions: it must address an entry, except while the road is
// read (the object may come later).
bool idUsable(tRoadInst *road, int id)
{
    return reading(road) || roadIsValidObjId(road, id);
}

// Whether the crossing of two paths is computed: lane or user paths, or connector paths on links.
bool crossable(tRoadInst *road, int pathId)
{
    const tRoadObjEntry *e = roadGetObjEntry(road, pathId);
    if (!e) return false;
    if (e->Type == ROAD_OT_LANEPATH || e->Type == ROAD_OT_USERPATH) return true;
    // A connector path without a parent entry passes as well; just those directly under a junction
    // are left out.
    return e->Type == ROAD_OT_CONPATH && !(e->Parent && e->Parent->Type == ROAD_OT_JUNCTION);
}

// Fills r from the first crossing along the give-way path. Each early return leaves r untouched,
// so an entry without a computed crossing keeps its starting values or those of an earlier update.
void updateCrossing(tRoadInst *road, int giveWayId, tRoadCtrlRoWRightOfWay &r)
{
    if (!crossable(road, giveWayId) || !crossable(road, r.pathObjId)) return;
    double sG = 0, sR = 0, xy[2];
    if (roadCtrlPathCrossing(road, giveWayId, r.pathObjId, 0, &sG, &sR, xy) != 0) return;
    // The directions of both paths at the crossing are needed for the angle; both evaluations must
    // succeed before anything is written to r.
    double pG[2], pR[2], dG[2] = {0, 0}, dR[2] = {0, 0};
    if (roadPathS2XY(road, giveWayId, sG, 0, pG, dG, nullptr, nullptr) != 0 ||
        roadPathS2XY(road, r.pathObjId, sR, 0, pR, dR, nullptr, nullptr) != 0)
        return;
    r.sGiveWay = sG, r.sRightOfWay = sR;
    r.x = xy[0], r.y = xy[1];
    r.widthGiveWay = roadPathGetWidth(road, giveWayId, sG, 1);
    r.widthRightOfWay = roadPathGetWidth(road, r.pathObjId, sR, 1);
    // Rounding can push the dot product of two directions slightly past 1 or -1, where acos would
    // give NaN, so it is clamped first. The formula takes both directions as unit vectors.
    const double dot = std::fmax(-1.0, std::fmin(1.0, dG[0] * dR[0] + dG[1] * dR[1]));
    const double a = std::acos(dot) * Rad2Deg;
    // The sign comes from the cross product: positive when the right-of-way path points to the
    // left of the give-way path. Give-way (1, 0) against (0, 1) gives a dot of 0 and a cross of 1,
    // so +90; against (0, -1) it gives -90.
    r.angle = dG[0] * dR[1] - dG[1] * dR[0] > 0 ? a : -a;
}

} // namespace

// ---- crossings of two paths' sampled lines ----

int roadCtrlPathCrossing(tRoadInst *road, int pathA, int pathB, double from, double *sA, double *sB,
                         double xy[2])
{
    // A path without sampled pieces ends here with -1, the same answer as for two lines that do
    // not meet.
    const tRoadPathSampleList *a = roadPathGetSupP2DList(road, pathA);
    const tRoadPathSampleList *b = roadPathGetSupP2DList(road, pathB);
    if (!a || !b) return -1;
    return roadCtrlSampleCrossing(a, b, from, sA, sB, xy);
}

// Tests the pieces of A pairwise against those of B and keeps the crossing with the smallest s on
// A that is not before from. The outputs are written on success alone; on -1 the caller's
// variables keep their values.
int roadCtrlSampleCrossing(const tRoadPathSampleList *a, const tRoadPathSampleList *b, double from, double *sA,
                           double *sB, double xy[2])
{
    const double Eps = 1e-9;
    bool found = false;
    double best = 0, bestB = 0, bestP[2] = {0, 0};
    // A's pieces in s order: the first piece of A that crosses B holds the first crossing.
    for (int i = 0; i < a->n && !found; i++) {
        const tRoadPathSample &pa = a->pieces[i];
        // Skips pieces without length and those that end before from. With from = 10 a piece from
        // 4 to 9 is skipped, while one from 8 to 13 is tested, and a hit at 9 on it is then
        // rejected by the check on u.
        if (pa.length <= Eps || pa.s + pa.length < from - Eps) continue;
        for (int j = 0; j < b->n; j++) {
            const tRoadPathSample &pb = b->pieces[j];
            if (pb.length <= Eps) continue;
            double p[2], tA, tB;
            if (roadCubicPieceCrossing(pa.x, pa.y, pa.length, pb.x, pb.y, pb.length, p, &tA, &tB) != 0) continue;
            // tA counts from the start of the piece, so the piece's own s is added to get the s on
            // the path; tB is treated the same way for B.
            const double u = pa.s + tA;
            // The loop over B goes on after a hit, since a later piece of B may cross this piece
            // of A earlier. On equal u the first hit stays.
            if (u < from - Eps || (found && u >= best)) continue;
            found = true;
            best = u, bestB = pb.s + tB;
            bestP[0] = p[0], bestP[1] = p[1];
        }
    }
    if (!found) return -1;
    *sA = best, *sB = bestB;
    xy[0] = bestP[0], xy[1] = bestP[1];
    return 0;
}

// ---- records ----

tRoadCtrlRoW *roadCtrlRoWOf(tRoadInst *road, int id)
{
    // The type test has to come before the cast: ids of other objects give NULL instead of a
    // record read as the wrong type.
    const tRoadObjEntry *e = roadGetObjEntry(road, id);
    return e && e->Type == ROAD_OT_CTRL_ROW ? static_cast<tRoadCtrlRoW *>(e->Record) : nullptr;
}

// Creates the controller of a junction or link and returns its id, or -1. The steps are ordered so
// that a failure can be undone: object entry, name, slot, and last the parent's field, so the
// parent does not name a controller that failed half-way.
int roadAddCtrlRightOfWay(tRoadInst *road, int parentId, const tRoadCtrl *rec, int wantedId)
{
    if (!road) return -1;
    if (roadCtrlCheckF(road, "Adding right of way control - invalid parent object id %d", parentId, -1) != 0) return -1;
    const tRoadObjEntry *pe = roadGetObjEntry(road, parentId);
    int *field = parentCtrlField(road, parentId);
    if (!field) {
        roadLog(road, ROAD_ERR_WARNING, ROAD_MSG_WARNING, "Adding right of way control - invalid type '%s' for parent object",
                RoadObjectType2Str(pe->Type));
        return -1;
    }
    // A parent has at most one controller. If its field names a live one, that id is returned, and
    // rec and wantedId are ignored; a stale id in the field is replaced by a new controller.
    if (*field >= 0 && roadCtrlRoWOf(road, *field)) return *field;
    auto *c = static_cast<tRoadCtrlRoW *>(roadMemCalloc(1, sizeof(tRoadCtrlRoW)));
    if (!c) return roadLog(road, ROAD_ERR_MEMORY, ROAD_MSG_ERROR, "Adding right of way control - memory allocation failed"), -1;
    const int id = roadAddObject(road, parentId, ROAD_OT_CTRL_ROW, c, wantedId);
    // Nothing but the record exists at this point, so it is all there is to release.
    if (id < 0) {
        free(c);
        return roadLog(road, ROAD_ERR_OBJID, ROAD_MSG_ERROR, "Adding right of way control - creating object failed"), -1;
    }
    c->objId = id;
    c->parentObjId = parentId;
    if (rec && rec->name && *rec->name) {
        c->name = roadStrDup(rec->name, nullptr);
    } else {
        // Without a name in the record one is generated from the first free number: if CtrlRoW000
        // and CtrlRoW001 are taken, it becomes CtrlRoW002.
        char name[64];
        std::snprintf(name, sizeof name, "CtrlRoW%03d", roadCtrlFreeNumber("CtrlRoW", rowNameTaken, road));
        c->name = roadStrDup(name, nullptr);
    }
    // A failed name copy is turned into a failed slot, so that one branch undoes both cases; free
    // accepts the NULL name.
    const int slot = c->name ? roadSlotsAdd(road->RoWCtrlSlots, c) : -1;
    if (slot < 0) {
        roadDeleteObject(road, id);
        free(c->name), free(c);
        return roadLog(road, ROAD_ERR_MEMORY, ROAD_MSG_ERROR, "Adding right of way control - memory allocation failed"), -1;
    }
    c->slot = slot;
    *field = id;
    // The parent is marked as changed too, because its record now names the controller.
    roadUpdateSetDependenciesAdd(road, id);
    roadCtrlChanged(road, id, ROAD_TASK_ROWCTRLS);
    roadDirtyObjListAdd(road, parentId, ROAD_DIRTY_CHANGED);
    return id;
}

// Unhooks the controller from its parent and its stops before freeing it, so neither side keeps an
// id that no longer resolves.
int roadDeleteCtrlRightOfWay(tRoadInst *road, int id)
{
    tRoadCtrlRoW *c = roadCtrlRoWOf(road, id);
    if (!c) return -1;
    // The field is cleared only if it still names this controller; another one set there stays.
    if (int *field = parentCtrlField(road, c->parentObjId); field && *field == id) {
        *field = -1;
        roadDirtyObjListAdd(road, c->parentObjId, ROAD_DIRTY_CHANGED);
    }
    for (int i = 0; i < c->nStops; i++) {
        // A stop that has meanwhile been assigned to another controller keeps that assignment.
        if (tRoadMarkerStopParams *p = roadCtrlStopParams(roadCtrlStopOf(road, c->stops[i].stopObjId)); p && p->ctrlObjId == id)
            p->ctrlObjId = -1;
        freeStop(c->stops[i]);
    }
    free(c->stops);
    free(c->name);
    roadDeleteObject(road, id);
    // The slot number is read from the record and the slot still points at it, so this has to
    // precede the free.
    roadSlotsRemove(road->RoWCtrlSlots, c, c->slot);
    free(c);
    return 0;
}

// ---- internal changes ----

int roadCtrlRoWAddStop(tRoadInst *road, int ctrlId, int stopId)
{
    // Adding a stop twice is harmless: the list is left as it is and the marker's side is written
    // again. While the road is read the marker may be missing, and the stop is then listed by its
    // id alone.
    tRoadCtrlRoW *c = roadCtrlRoWOf(road, ctrlId);
    if (!c) return -1;
    tRoadMarkerPriv *m = roadCtrlStopOf(road, stopId);
    if (!m && !reading(road)) return -1;
    tRoadMarkerStopParams *p = roadCtrlStopParams(m);
    if (stopIndex(c, stopId) < 0) {
        // The new entry is made before the stop leaves its old controller, so running out of
        // memory leaves the stop where it was.
        if (append(c->stops, c->nStops, tRoadCtrlRoWStop{stopId, 0, nullptr}) != 0) return -1;
        if (p && p->ctrlObjId != -1 && p->ctrlObjId != ctrlId && roadCtrlRemoveStop(road, p->ctrlObjId, stopId) != 0)
            p->ctrlObjId = -1;
    }
    // Both directions of the link have to agree: rowStop finds a stop through this controller id
    // and accepts it only with kind 1.
    if (p) p->ctrlObjId = ctrlId, p->stopKind = 1;
    roadCtrlChanged(road, ctrlId, ROAD_TASK_ROWCTRLS);
    return 0;
}

int roadCtrlRoWRemoveStop(tRoadInst *road, int ctrlId, int stopId)
{
    // Needs an existing stop marker. An entry whose marker is gone gives -1 here and is dropped by
    // roadUpdateRoWCtrls instead.
    tRoadCtrlRoW *c = roadCtrlRoWOf(road, ctrlId);
    tRoadMarkerPriv *m = roadCtrlStopOf(road, stopId);
    const int i = m ? stopIndex(c, stopId) : -1;
    if (i < 0) return -1;
    roadCtrlStopParams(m)->ctrlObjId = -1;
    // The nested arrays are freed first, because removeAt overwrites the entry that points to
    // them.
    freeStop(c->stops[i]);
    removeAt(c->stops, c->nStops, i);
    roadCtrlChanged(road, ctrlId, ROAD_TASK_ROWCTRLS);
    return 0;
}

// The stop must already be listed, else -1. A path that is already there counts as success and
// queues no update.
int roadCtrlRoWStopAddGiveWayPath(tRoadInst *road, int ctrlId, int stopId, int pathId)
{
    tRoadCtrlRoW *c = roadCtrlRoWOf(road, ctrlId);
    const int i = c && idUsable(road, stopId) && idUsable(road, pathId) ? stopIndex(c, stopId) : -1;
    if (i < 0) return -1;
    tRoadCtrlRoWStop &s = c->stops[i];
    if (giveWayIndex(s, pathId) >= 0) return 0;
    // Growing may move the array, so a give-way list handed out earlier by a query must not be
    // used after this call.
    if (append(s.giveWay, s.nGiveWay, tRoadCtrlRoWGiveWay{pathId, 0, nullptr}) != 0) return -1;
    roadCtrlChanged(road, ctrlId, ROAD_TASK_ROWCTRLS);
    return 0;
}

// An unknown controller or unlisted stop gives -1, but a path that is not in the list gives 0: the
// wanted state is already reached.
int roadCtrlRoWStopRemoveGiveWayPath(tRoadInst *road, int ctrlId, int stopId, int pathId)
{
    tRoadCtrlRoW *c = roadCtrlRoWOf(road, ctrlId);
    const int i = c && idUsable(road, stopId) && idUsable(road, pathId) ? stopIndex(c, stopId) : -1;
    if (i < 0) return -1;
    tRoadCtrlRoWStop &s = c->stops[i];
    if (const int g = giveWayIndex(s, pathId); g >= 0) {
        freeGiveWay(s.giveWay[g]);
        removeAt(s.giveWay, s.nGiveWay, g);
        roadCtrlChanged(road, ctrlId, ROAD_TASK_ROWCTRLS);
    }
    return 0;
}

// Works down the levels controller, stop, give-way path, and gives -1 as soon as one is missing. A
// right-of-way path already listed keeps its entry, and the new x and y are then ignored.
int roadCtrlRoWGiveWayPathAddRightOfWay(tRoadInst *road, int ctrlId, int stopId, int pathId,
                                        const tRoadCtrlRoWRightOfWay *row)
{
    tRoadCtrlRoW *c = roadCtrlRoWOf(road, ctrlId);
    const int i = c && row && idUsable(road, stopId) && idUsable(road, pathId) && idUsable(road, row->pathObjId)
                      ? stopIndex(c, stopId)
                      : -1;
    const int g = i >= 0 ? giveWayIndex(c->stops[i], pathId) : -1;
    if (g < 0) return -1;
    tRoadCtrlRoWGiveWay &gw = c->stops[i].giveWay[g];
    if (rowIndex(gw, row->pathObjId) >= 0) return 0;
    // Just the path id and the point come from the caller. The remaining fields start at -1 or 0
    // until updateCrossing finds a crossing; if it finds none, the caller's point stays.
    const tRoadCtrlRoWRightOfWay r{row->pathObjId, -1, -1, 0, 0, 0, row->x, row->y};
    if (append(gw.rightOfWay, gw.nRightOfWay, r) != 0) return -1;
    roadCtrlChanged(road, ctrlId, ROAD_TASK_ROWCTRLS);
    return 0;
}

int roadCtrlRoWGiveWayPathRemoveRightOfWay(tRoadInst *road, int ctrlId, int stopId, int pathId,
                                           const tRoadCtrlRoWRightOfWay *row)
{
    tRoadCtrlRoW *c = roadCtrlRoWOf(road, ctrlId);
    // Of row only the path id is read, and it is not tested for existence, so an entry whose
    // right-of-way path was deleted can still be taken out.
    const int i = c && row && idUsable(road, stopId) && idUsable(road, pathId) ? stopIndex(c, stopId) : -1;
    const int g = i >= 0 ? giveWayIndex(c->stops[i], pathId) : -1;
    if (g < 0) return -1;
    tRoadCtrlRoWGiveWay &gw = c->stops[i].giveWay[g];
    if (const int r = rowIndex(gw, row->pathObjId); r >= 0) {
        removeAt(gw.rightOfWay, gw.nRightOfWay, r);
        roadCtrlChanged(road, ctrlId, ROAD_TASK_ROWCTRLS);
    }
    return 0;
}

// ---- checked public functions ----

namespace {

// The controller under the first text, the stop under the second (skipped while reading);
// 0 or -7.
int checkCS(tRoadInst *road, const char *ctrlText, int ctrlId, const char *stopText, int stopId, bool stopAlways = false)
{
    // The controller must exist even while reading; the check of the stop is put off then, unless
    // stopAlways asks for it.
    if (roadCtrlCheckF(road, ctrlText, ctrlId, ROAD_OT_CTRL_ROW) != 0) return ROAD_ERR_OBJID;
    if ((stopAlways || !reading(road)) && roadCtrlCheckF(road, stopText, stopId, ROAD_OT_MARKER_DRVSTOP) != 0)
        return ROAD_ERR_OBJID;
    return 0;
}

} // namespace

// A failed id check gives -7 and is told apart from -1, which comes from the internal function
// when the change itself is refused.
int RoadCtrlRoWAddStop(tRoadInst *road, int ctrlId, int stopId)
{
    if (checkCS(road, "Adding stop marker to right of way controller - invalid control objId %d", ctrlId,
                "Adding stop marker to right of way controller - invalid stop marker objId %d", stopId) != 0)
        return ROAD_ERR_OBJID;
    return roadCtrlRoWAddStop(road, ctrlId, stopId);
}

// Passes stopAlways, because the removal needs the marker itself to clear its controller id, also
// while reading.
int RoadCtrlRoWRemoveStop(tRoadInst *road, int ctrlId, int stopId)
{
    if (checkCS(road, "Remove stop marker from right of way controller - invalid control objId %d", ctrlId,
                "Remove stop marker from right of way controller - invalid stop marker objId %d", stopId, true) != 0)
        return ROAD_ERR_OBJID;
    return roadCtrlRoWRemoveStop(road, ctrlId, stopId);
}

// The path has no text of its own here: outside reading, an unusable path id is refused by the
// internal function with -1.
int RoadCtrlRoWStopAddGiveWayPath(tRoadInst *road, int ctrlId, int stopId, int pathId)
{
    if (checkCS(road, "Adding path to stop marker of right of way controller - invalid control objId %d", ctrlId,
                "Adding path to stop marker of right of way controller - invalid stop marker objId %d", stopId) != 0)
        return ROAD_ERR_OBJID;
    return roadCtrlRoWStopAddGiveWayPath(road, ctrlId, stopId, pathId);
}

int RoadCtrlRoWStopRemoveGiveWayPath(tRoadInst *road, int ctrlId, int stopId, int pathId)
{
    if (checkCS(road, "Remove path from stop marker of right of way controller - invalid control objId %d", ctrlId,
                "Remove path from stop marker of right of way controller - invalid stop marker objId %d", stopId) != 0)
        return ROAD_ERR_OBJID;
    return roadCtrlRoWStopRemoveGiveWayPath(road, ctrlId, stopId, pathId);
}

int RoadCtrlRoWGiveWayPathAddRightOfWay(tRoadInst *road, int ctrlId, int stopId, int pathId,
                                        const tRoadCtrlRoWRightOfWay *row)
{
    const char *pre = "Adding RightOfWay to path of stop marker of right of way controller - invalid";
    char t1[160], t2[160], t3[160];
    // The doubled percent sign survives this call as %d, so t1 to t3 are themselves formats into
    // which roadCtrlCheckF puts the id.
    std::snprintf(t1, sizeof t1, "%s control objId %%d", pre);
    std::snprintf(t2, sizeof t2, "%s stop marker objId %%d", pre);
    std::snprintf(t3, sizeof t3, "%s path objId %%d", pre);
    if (checkCS(road, t1, ctrlId, t2, stopId) != 0) return ROAD_ERR_OBJID;
    if (!reading(road) && roadCtrlCheckF(road, t3, pathId, -1) != 0) return ROAD_ERR_OBJID;
    return roadCtrlRoWGiveWayPathAddRightOfWay(road, ctrlId, stopId, pathId, row);
}

int RoadCtrlRoWGiveWayPathRemoveRightOfWay(tRoadInst *road, int ctrlId, int stopId, int pathId,
                                           const tRoadCtrlRoWRightOfWay *row)
{
    const char *pre = "Remove RightOfWay to path of stop marker of right of way controller - invalid";
    char t1[160], t2[160], t3[160];
    std::snprintf(t1, sizeof t1, "%s control objId %%d", pre);
    std::snprintf(t2, sizeof t2, "%s stop marker objId %%d", pre);
    std::snprintf(t3, sizeof t3, "%s path objId %%d", pre);
    if (checkCS(road, t1, ctrlId, t2, stopId) != 0) return ROAD_ERR_OBJID;
    if (!reading(road) && roadCtrlCheckF(road, t3, pathId, -1) != 0) return ROAD_ERR_OBJID;
    return roadCtrlRoWGiveWayPathRemoveRightOfWay(road, ctrlId, stopId, pathId, row);
}

// Returns the number of stops, with *stops pointing at the controller's own array, NULL when it is
// empty. The pointer holds until the next change of the list, and the caller must not free it.
int RoadCtrlRoWGetStopList(tRoadInst *road, int ctrlId, const tRoadCtrlRoWStop **stops)
{
    if (stops) *stops = nullptr;
    if (roadCheckObjId(road, "Getting right of way list", ctrlId, ROAD_OT_CTRL_ROW) != 0) return ROAD_ERR_OBJID;
    const tRoadCtrlRoW *c = roadCtrlRoWOf(road, ctrlId);
    if (stops) *stops = c->stops;
    return c->nStops;
}

namespace {

// The entry of a right-of-way stop (kind 1, listed by its right-of-way controller), NULL none.
tRoadCtrlRoWStop *rowStop(tRoadInst *road, int stopId)
{
    tRoadMarkerStopParams *p = roadCtrlStopParams(roadCtrlStopOf(road, stopId));
    // The kind is tested first, since the controller id of another kind of stop may name a
    // controller of another type.
    if (!p || p->stopKind != 1) return nullptr;
    tRoadCtrlRoW *c = roadCtrlRoWOf(road, p->ctrlObjId);
    const int i = stopIndex(c, stopId);
    return i >= 0 ? &c->stops[i] : nullptr;
}

} // namespace

// A stop that no right-of-way controller lists gives -1, whereas a listed stop without paths gives
// 0 and a NULL list.
int RoadCtrlRoWStopGetGiveRoWPathList(tRoadInst *road, int stopId, const tRoadCtrlRoWGiveWay **list)
{
    if (list) *list = nullptr;
    if (roadCheckObjId(road, "Get give way path list - invalid stop marker objId", stopId, ROAD_OT_MARKER_DRVSTOP) != 0)
        return ROAD_ERR_OBJID;
    const tRoadCtrlRoWStop *s = rowStop(road, stopId);
    if (!s) return -1;
    if (list) *list = s->giveWay;
    return s->nGiveWay;
}

int RoadCtrlRoWGiveWayPathGetRightOfWayList(tRoadInst *road, int stopId, int pathId,
                                            const tRoadCtrlRoWRightOfWay **list)
{
    if (list) *list = nullptr;
    if (roadCheckObjId(road, "Get right of way - invalid stop marker objId", stopId, ROAD_OT_MARKER_DRVSTOP) != 0)
        return ROAD_ERR_OBJID;
    const tRoadCtrlRoWStop *s = rowStop(road, stopId);
    const int g = s ? giveWayIndex(*s, pathId) : -1;
    if (g < 0) return -1;
    if (list) *list = s->giveWay[g].rightOfWay;
    return s->giveWay[g].nRightOfWay;
}

int RoadCtrlRoWGetParentObjId(tRoadInst *road, int ctrlId)
{
    if (roadCheckObjId(road, "Getting parent for right of way controller failed", ctrlId, ROAD_OT_CTRL_ROW) != 0)
        return ROAD_ERR_OBJID;
    // The check above has confirmed the type, so the lookup is used without a further test.
    return roadCtrlRoWOf(road, ctrlId)->parentObjId;
}

// ---- update ----

int roadUpdateRoWCtrls(tRoadInst *road)
{
    // Goes through all controllers, not just the changed ones, as a deleted marker or path may be
    // named in several of them.
    for (int k = 0; road && k < road->RoWCtrlSlots.Cap; k++) {
        tRoadCtrlRoW *c = road->RoWCtrlSlots.Slot[k];
        if (!c) continue;
        // Runs from the back, because a removal shifts just the entries behind it, which are done
        // already: if stop 1 of 3 goes, stop 2 moves to 1 and the loop continues with 0.
        for (int i = c->nStops - 1; i >= 0; i--) {
            tRoadCtrlRoWStop &s = c->stops[i];
            if (roadCheckObjId(road, nullptr, s.stopObjId, ROAD_OT_MARKER_DRVSTOP) != 0) {
                freeStop(s);
                removeAt(c->stops, c->nStops, i);
                // After removeAt the reference s points at another entry or at freed memory, so
                // the pass must not go on with it.
                continue;
            }
            for (int g = s.nGiveWay - 1; g >= 0; g--) {
                tRoadCtrlRoWGiveWay &gw = s.giveWay[g];
                if (roadCheckObjId(road, nullptr, gw.pathObjId, -1) != 0) {
                    freeGiveWay(gw);
                    removeAt(s.giveWay, s.nGiveWay, g);
                    continue;
                }
                for (int r = gw.nRightOfWay - 1; r >= 0; r--)
                    if (roadCheckObjId(road, nullptr, gw.rightOfWay[r].pathObjId, -1) != 0)
                        removeAt(gw.rightOfWay, gw.nRightOfWay, r);
                // Computed after the removals of this path, so no work is spent on dropped entries
                // and the array stays in place meanwhile.
                for (int r = 0; r < gw.nRightOfWay; r++) updateCrossing(road, gw.pathObjId, gw.rightOfWay[r]);
            }
        }
        roadUpdateObjectUpdated(road, roadGetObjEntry(road, c->objId));
    }
    return 0;
}
