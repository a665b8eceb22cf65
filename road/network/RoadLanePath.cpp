// Road lane paths: one path along the centre of each lane (not the roadside lane) of a lane
// section, kept in the road's lane-path table: creation from a public record or with the
// defaults of the lane's kind, the update (direction from the driving side, the range on the
// lane topology, the width criterion, ends and samples), the neighbour look-ups across lane
// sections, the hand-over of junction paths and the deletion. One thread per instance.
#include "road/network/RoadLanePath.h"

#include "road/core/Road.h"
#include "road/core/RoadUpdate.h"
#include "road/network/RoadConPath.h"
#include "road/network/RoadDrvPath.h"
#include "road/core/RoadKind.h"
#include "road/network/RoadLane.h"
#include "road/network/RoadLaneTopology.h"
#include "road/network/RoadLink.h"
#include "road/network/RoadPath.h"
#include "road/geometry/RoadRefLine.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

// Tolerance for widths [m] and for the position along the path at which the first width sample is
// recognised.
constexpr double Eps = 1e-9;

// Width threshold and criterion by lane kind 0 .. 18.
const double DefaultThreshold[19] = {2.0, -1, -1, -1, 0.25, -1, -1, -1, -1, -1, 2.0,
                                     2.0, 0.25, 2.0, 2.0, 2.0, 2.0, 2.0, 2.0};
// 1 asks for a width of at least the threshold, 0 for at most the threshold. roadLanePathAtLeast
// tests the entry against 0, so -1 counts as at least. Together with the threshold of -1 that
// those kinds have, any width of 0 or more fulfils the criterion.
const int AtLeast[19] = {1, -1, -1, -1, 0, 0, -1, -1, -1, -1, 1, 1, 0, 1, 1, 1, 1, 1, 1};

// The type test guards the cast: a null entry or one of another object type gives nullptr, which
// the callers test instead of checking the id again.
tRoadLanePathPriv *rec(const tRoadObjEntry *e)
{
    return e && e->Type == ROAD_OT_LANEPATH ? static_cast<tRoadLanePathPriv *>(e->Record) : nullptr;
}

// Copies the public values only. The direction of the width criterion is not part of the record;
// it stays in the flags as set from the lane's kind at creation. Both ratios pass through
// roadPathStoredRatio here and again when RoadGetLanePath reads them.
void store(tRoadLanePathPriv *lp, const tRoadLanePath *r)
{
    lp->p.pub.trfWeight = r->trfWeight;
    lp->p.pub.attr1 = r->attr1;
    lp->p.pub.attr2 = r->attr2;
    lp->widthThreshold = r->widthThreshold;
    lp->p.trfDensity = roadPathStoredRatio(r->trfDensity);
    lp->p.trfCarRatio = roadPathStoredRatio(r->trfCarRatio);
}

// Direction of a lane's path on its line by the driving side.
int laneDirection(const tRoadInst *road, int side)
{
    // An unset mode (0) counts as right-hand traffic: lanes on the right run along s (1), those on
    // the left against it (-1). Left-hand traffic mirrors this. With any other mode the lanes of
    // both sides run against s.
    const int mode = road->PathMode;
    if (mode == ROAD_RIGHTHAND || mode == 0) return side == ROAD_SIDE_RIGHT ? 1 : -1;
    if (mode == ROAD_LEFTHAND) return side == ROAD_SIDE_LEFT ? 1 : -1;
    return -1;
}

// The criterion at one width: 1 fulfilled, 0 not.
int criterion(bool atLeast, double w, double limit)
{
    // A width equal to the limit within Eps fulfils both directions, so rounding noise in a lane
    // of exactly the threshold width creates no switches.
    if (std::fabs(w - limit) <= Eps) return 1;
    return atLeast ? w > limit : w < limit;
}

// Determines whether the lane fulfils its width criterion at the path's start and at which path
// positions this changes. It reads sRefStart, dirOnRef and length of the path and minWidth and
// maxWidth of the lane, so the path's range and the lane section must be up to date beforehand.
void widthCriterion(tRoadInst *road, tRoadLanePathPriv *lp, const tRoadLanePriv *lane, const tRoadLaneSectionPriv *ls)
{
    tRoadPath &pub = lp->p.pub;
    // The old list goes first, because the early returns below rely on an empty one.
    free(pub.widthSwitchS);
    pub.widthSwitchS = nullptr;
    pub.nWidthSwitch = 0;
    const bool atLeast = (lp->flags & ROAD_LANEPATH_ATLEAST) != 0;
    const double w = lp->widthThreshold;
    // Fulfilled everywhere, no sampling needed. The extremes cover the whole section and therefore
    // also a path that is clipped to a part of it.
    if (atLeast ? lane->minWidth >= w - Eps : lane->maxWidth <= w + Eps) {
        pub.widthOkAtStart = 1;
        return;
    }
    // Fulfilled nowhere: even the widest place is too narrow, or even the narrowest too wide.
    if (atLeast ? w > lane->maxWidth + Eps : lane->minWidth > w + Eps) {
        pub.widthOkAtStart = 0;
        return;
    }
    int prev = -1, n = 0, cap = 0;
    double *sw = nullptr;
    const double L = pub.length;
    // Samples every 0.2 m in the direction of travel, the last sample lying exactly on L. A switch
    // is the first sample with the new state, so it can lie up to 0.2 m behind the true crossing.
    // Example: at least 2.0 m, width falling from 3.0 to 1.0 over 10 m. At 5.0 the width is 2.0
    // and still fulfils, at 5.2 it is 1.96 and does not, so widthOkAtStart is 1 and the list holds
    // 5.2.
    for (double l = 0;; l += 0.2) {
        const double ll = std::min(l, L);
        // Path position to s on the reference line, which decreases for a path against s. The lane
        // query below wants s relative to the section, hence the subtraction of ls->s.
        const double sRef = lp->p.sRefStart + pub.dirOnRef * ll;
        double width;
        if (roadLaneGetWT(road, lane, sRef - ls->s, &width, nullptr, nullptr) != 0) break;
        const int ok = criterion(atLeast, width, w);
        // The first sample only sets the start state. Each later entry of the list toggles that
        // state, so readers need no state per switch.
        if (ll <= Eps) {
            pub.widthOkAtStart = ok;
        } else if (ok != prev) {
            if (n == cap) {
                cap = cap ? 2 * cap : 4;
                auto *a = static_cast<double *>(realloc(sw, size_t(cap) * sizeof(double)));
                if (!a) break;
                sw = a;
            }
            sw[n++] = ll;
        }
        prev = ok;
        if (ll >= L) break;
    }
    if (n == 0) {
        free(sw);
        return;
    }
    // Trims the spare capacity; if that fails, the larger block remains valid and is kept.
    if (auto *a = static_cast<double *>(realloc(sw, size_t(n) * sizeof(double)))) sw = a;
    pub.widthSwitchS = sw;
    pub.nWidthSwitch = n;
}

// The lane of a lane path entry.
tRoadLanePriv *laneOf(const tRoadObjEntry *e)
{
    // The lane is the parent object of its path, so this works only while the path's entry is
    // still in the object tree.
    return e && e->Parent && e->Parent->Type == ROAD_OT_LANE ? static_cast<tRoadLanePriv *>(e->Parent->Record) : nullptr;
}

} // namespace

// Kinds outside 0 .. 18 get the threshold -1, which in combination with the at-least rule never
// restricts the path. The last two values, traffic density and car ratio, are -1 for not given.
tRoadLanePath roadLanePathDefaults(int laneKind)
{
    const double thr = laneKind >= 0 && laneKind <= 18 ? DefaultThreshold[laneKind] : -1;
    return tRoadLanePath{10, 0.1, 0.1, thr, -1, -1};
}

int roadLanePathAtLeast(int laneKind)
{
    return laneKind >= 0 && laneKind <= 18 ? AtLeast[laneKind] != 0 : 1;
}

// Adds the path of a lane or, if the lane already has one, overwrites its values and returns the
// existing id. A lane thus never has two paths; asking for a different explicit id in that case
// fails. Roadside lanes are refused. Returns the object id or -1, with the lane unchanged on
// failure.
int roadAddLanePath(tRoadInst *road, int laneId, const tRoadLanePath *r, int id)
{
    if (!r || roadCheckObjId(road, "adding lane path", laneId, ROAD_OT_LANE) != 0) return -1;
    tRoadLanePriv *lane = roadLaneOf(road, laneId);
    if (!lane || lane->kind == ROAD_LANE_ROADSIDE) return -1;
    if (lane->lanePathId >= 0) {
        tRoadLanePathPriv *lp = roadLanePathOf(road, lane->lanePathId);
        if ((id != -1 && id != lane->lanePathId) || !lp) return -1;
        store(lp, r);
        return lane->lanePathId;
    }
    tRoadLaneTopology *lt = roadLaneTopologyGet(road, laneId, nullptr, nullptr);
    if (!lt) {
        const tRoadLaneSectionPriv *ls = roadLaneSectionOf(road, lane->lsId);
        roadLog(road, -10, ROAD_MSG_ERROR, "Adding lane path - failed to get lane topology for object %h",
                ls ? ls->ownerId : lane->lsId);
        return -1;
    }
    auto *lp = static_cast<tRoadLanePathPriv *>(calloc(1, sizeof(tRoadLanePathPriv)));
    const int slot = lp ? roadSlotsAdd(road->LanePathSlots, lp) : -1;
    if (slot < 0) {
        free(lp);
        roadLog(road, ROAD_ERR_MEMORY, ROAD_MSG_ERROR, "Adding lane path - memory allocation failed");
        return -1;
    }
    // Until the object exists nothing else refers to the record, so on failure it is enough to
    // give back the slot and the memory.
    const int got = roadAddObject(road, laneId, ROAD_OT_LANEPATH, lp, id);
    if (got < 0) {
        roadSlotsRemove(road->LanePathSlots, lp);
        free(lp);
        roadLog(road, -1, ROAD_MSG_ERROR, "Adding lane path - creating object failed");
        return -1;
    }
    roadPathInitPriv(&lp->p, got, ROAD_OT_LANEPATH);
    // After the initialisation, which marks the traffic density and car ratio as not given:
    // a path read from a file or copied keeps those of its record.
    store(lp, r);
    lp->p.carrier = lt;
    lp->p.slotIndex = slot;
    lp->p.pub.rootObjId = roadObjIdGetRootObjId(road, got, 0);
    // The record comes zeroed from calloc, so the flag needs setting only for the at-least case.
    if (roadLanePathAtLeast(lane->kind)) lp->flags |= ROAD_LANEPATH_ATLEAST;
    // The path has no geometry yet. It stays invalid until the update scheduled below has run
    // roadUpdateLanePathGeo.
    roadObjectSetInvalid(roadGetObjEntry(road, got));
    lane->lanePathId = got;
    roadUpdateSetDependenciesAdd(road, got);
    roadUpdateSet(road, got);
    return got;
}

// Returns 0 or -1, not the id. An existing path is left untouched, unlike with roadAddLanePath,
// which would overwrite it. A roadside lane yields -1, so callers going over all lanes skip it
// first.
int roadAddDefaultLanePath(tRoadInst *road, int laneId)
{
    const tRoadLanePriv *lane = roadLaneOf(road, laneId);
    if (!lane) return -1;
    if (lane->lanePathId >= 0) return 0;
    const tRoadLanePath r = roadLanePathDefaults(lane->kind);
    return roadAddLanePath(road, laneId, &r, -1) >= 0 ? 0 : -1;
}

// Fills gaps only: lanes with a path keep it. Empty link slots and links without a lane topology
// are passed over, and a lane whose path cannot be added does not stop the others.
int roadComplementLanePaths(tRoadInst *road)
{
    for (int i = 0; road && i < road->LinkSlots.Cap; i++) {
        const tRoadLinkRec *link = road->LinkSlots.Slot[i];
        for (const tRoadLaneSectionPriv *ls = link && link->lt ? link->lt->first : nullptr; ls; ls = ls->next)
            for (int side = 0; side < 2; side++)
                for (int k = 0; k < ls->nLanes[side]; k++) {
                    const tRoadLanePriv *lane = ls->lanes[side][k];
                    if (lane->lanePathId < 0 && lane->kind != ROAD_LANE_ROADSIDE) roadAddDefaultLanePath(road, lane->objId);
                }
    }
    return 0;
}

void roadDeleteLanePath(tRoadInst *road, int id)
{
    tRoadObjEntry *e = roadGetObjEntry(road, id);
    tRoadLanePathPriv *lp = rec(e);
    if (!road || !lp || road->LanePathSlots.Cap == 0) return;
    // While the road is being deleted, the cross-references are not maintained. Otherwise
    // everything that points to this path has to let go before its memory is freed.
    const bool deleting = (road->Mode & ROAD_MODE_DELETING) != 0;
    if (!deleting) {
        removePathFromAllDrvPaths(road, id, nullptr);
        roadPathDeleteConPathsInRoadPathIOList(road, &lp->p.pub.inList, 0);
        roadPathDeleteConPathsInRoadPathIOList(road, &lp->p.pub.outList, 0);
        roadRemovePathFromOtherRoadPathIOLists(road, id);
        roadUpdateSetTask(road, ROAD_TASK_ROWCTRLS); // the right-of-way controllers drop it
        // The neighbours of its lane section point to it.
        for (int i = 0; i < road->LanePathSlots.Cap; i++)
            if (tRoadLanePathPriv *o = road->LanePathSlots.Slot[i]) {
                // leftPath and rightPath point directly into this record, so a remaining one would
                // dangle after the free below.
                if (o->p.pub.leftPath == &lp->p.pub) o->p.pub.leftPath = nullptr;
                if (o->p.pub.rightPath == &lp->p.pub) o->p.pub.rightPath = nullptr;
            }
    }
    // Has to precede roadDeleteObject, since the lane is found through the entry's parent. The
    // reset lets the lane receive a new path later.
    if (tRoadLanePriv *lane = laneOf(e); lane && lane->lanePathId == id) lane->lanePathId = -1;
    roadPathReleaseMarkers(road, &lp->p);
    roadPathFreePriv(&lp->p);
    roadDeleteObject(road, id);
    // The slot index is read from the record itself, so the record is freed last.
    roadSlotsRemove(road->LanePathSlots, lp, lp->p.slotIndex);
    free(lp);
}

int roadUpdateLanePathGeo(tRoadInst *road, tRoadObjEntry *e)
{
    tRoadLanePathPriv *lp = rec(e);
    if (!lp) return -1;
    // Invalid from the start, so that each early return leaves the path marked as not usable.
    roadObjectSetInvalid(e);
    tRoadPath &pub = lp->p.pub;
    const tRoadLanePriv *lane = laneOf(e);
    const tRoadLaneSectionPriv *ls = lane ? roadLaneSectionOf(road, lane->lsId) : nullptr;
    double a = 0, b = 0;
    // a and b bound the range of s on the reference line that the lane topology covers.
    tRoadLaneTopology *lt = ls ? roadLaneTopologyGet(road, ls->ownerId, &a, &b) : nullptr;
    if (!lt) return -1;
    lp->p.carrier = lt;
    pub.dirOnRef = laneDirection(road, lane->side);
    const double s0 = ls->s, s1 = ls->s + ls->length;
    lp->flags &= ~ROAD_LANEPATH_OUTSIDE;
    // Only a section completely beyond the range is outside; one that merely touches a or b gives
    // a path of length 0. An outside path keeps its section's full range so that its values stay
    // defined, and the flag makes roadLanePathGetLinkSRange refuse it.
    if (s0 > b || s1 < a) {
        lp->flags |= ROAD_LANEPATH_OUTSIDE;
        lp->p.sRefStart = pub.dirOnRef == 1 ? s0 : s1;
        lp->p.sRefEnd = pub.dirOnRef == 1 ? s1 : s0;
    } else if (pub.dirOnRef == 1) {
        lp->p.sRefStart = std::max(a, s0);
        lp->p.sRefEnd = std::min(b, s1);
    } else {
        // Start and end are swapped against s. Example: section 100 .. 150, topology range 0 ..
        // 120, direction -1: the start is min(120, 150) = 120, the end max(0, 100) = 100, the
        // length 20.
        lp->p.sRefStart = std::min(b, s1);
        lp->p.sRefEnd = std::max(a, s0);
    }
    pub.lengthRef = pub.length = std::fabs(lp->p.sRefEnd - lp->p.sRefStart);
    // Needs the range, direction and length set above.
    widthCriterion(road, lp, lane, ls);
    if (roadPathS2XY(road, e->Id, 0, 0, pub.posStart, pub.dirStart, nullptr, nullptr) != 0 ||
        roadPathS2XY(road, e->Id, 0, 1, pub.posEnd, pub.dirEnd, nullptr, nullptr) != 0)
        return -1;
    pub.posStart[2] = roadPathGetZ(road, e->Id, 0, 0);
    pub.posEnd[2] = roadPathGetZ(road, e->Id, 0, 1);
    roadPathSetUpdated(road, e, 1);
    deleteSupP2DList(&lp->p.samples); // the old geometry's; sampled anew when asked for
    return 0;
}

// For a path against s the start is the larger value. Either output may be NULL.
int roadLanePathGetLinkSRange(tRoadInst *road, int id, double *sRefStart, double *sRefEnd)
{
    const tRoadLanePathPriv *lp = roadLanePathOf(road, id);
    if (!lp || (lp->flags & ROAD_LANEPATH_OUTSIDE)) return -1;
    if (sRefStart) *sRefStart = lp->p.sRefStart;
    if (sRefEnd) *sRefEnd = lp->p.sRefEnd;
    return 0;
}

namespace {

// The lane path that leads into this one (before) or that this one leads into, in its own
// direction of travel: the one whose end meets this path's start (whose start meets its end) in
// the neighbouring lane section on that side, the section before it by s for a path along s,
// the one after it for a path against s (whose start lies at its section's end).
int neighbourLanePath(tRoadInst *road, int id, bool before)
{
    if (roadCheckObjId(road, nullptr, id, ROAD_OT_LANEPATH) != 0) return -1;
    const tRoadLanePathPriv *lp = roadLanePathOf(road, id);
    const tRoadLanePriv *lane = roadLanePathLane(road, &lp->p);
    const tRoadLaneSectionPriv *ls = lane ? roadLaneSectionOf(road, lane->lsId) : nullptr;
    // Along s the path before lies in the previous section, against s in the next one. Example:
    // before is true and the direction -1, so lower is false and ls->next is taken.
    const bool lower = before == (lp->p.pub.dirOnRef != -1);
    // At the first or last section there is no neighbour; the search does not go on into other
    // links.
    const tRoadLaneSectionPriv *other = ls ? (lower ? ls->prev : ls->next) : nullptr;
    if (!other) return -1;
    const tRoadPath &me = lp->p.pub;
    for (int i = 0; i < other->nLanes[lane->side]; i++) {
        const tRoadPathPriv *q = roadPathPrivOf(road, other->lanes[lane->side][i]->lanePathId);
        // Lanes without a path, such as the roadside lane, have lanePathId -1 and are skipped.
        if (!q) continue;
        // Position and direction must both agree, so a path that only touches the point at another
        // angle is not taken. The first match wins.
        if (before ? xysuvMatch(q->pub.posEnd, me.posStart, q->pub.dirEnd, me.dirStart)
                   : xysuvMatch(q->pub.posStart, me.posEnd, q->pub.dirStart, me.dirEnd))
            return q->objId;
    }
    return -1;
}

} // namespace

int roadLanePathGetPreviousLanePath(tRoadInst *road, int id)
{
    return neighbourLanePath(road, id, true);
}

int roadLanePathGetSubsequentLanePath(tRoadInst *road, int id)
{
    return neighbourLanePath(road, id, false);
}

// Redirects the junction's connecting paths from oldId to newId when a lane section change gives
// the lane at a line end another path. The lists of the old path are read, so it must still exist
// at this time.
int roadJunctionPathHandleLSChange(tRoadInst *road, int oldId, int newId, int atEnd)
{
    if (oldId == -1 || newId == -1) return -1;
    tRoadPathPriv *p = roadPathPrivOf(road, oldId);
    if (!p) return -1;
    // The traffic leaves the line at its end on a path along s and at its start on a path against
    // s. There the connecting paths are in the outgoing list and begin at this path; at the
    // opposite end they are in the incoming list and finish at it.
    const bool outList = (p->pub.dirOnRef == 1 && atEnd) || (p->pub.dirOnRef == -1 && !atEnd);
    const tRoadPathIOList &l = outList ? p->pub.outList : p->pub.inList;
    for (int i = 0; i < l.count; i++) {
        const tRoadPath *q = l.entries[i].path;
        if (q->kind != ROAD_OT_CONPATH || RoadGetObjectType(road, q->rootObjId) != ROAD_OT_JUNCTION) continue;
        // The cast relies on tRoadPathPriv being at the very beginning of tRoadConPathPriv; it
        // must stay the first member.
        tRoadConPathPriv *c = reinterpret_cast<tRoadConPathPriv *>(roadPathPrivOfPub(q));
        if (outList)
            c->startPathObjId = newId;
        else
            c->endPathObjId = newId;
        // A connecting path with its own reference line also names its neighbours there. Both the
        // reference and the registered dependency must change, otherwise the line would still be
        // tied to the old path.
        if (tRoadRefLinePriv *own = c->ownLine) {
            (outList ? own->startRefId : own->endRefId) = newId;
            roadObjectRedefineDependencies(road, 0, own->id, oldId, newId);
        }
    }
    return 0;
}

// ---- public API ----

int RoadGetLanePath(tRoadInst *road, int id, tRoadLanePath *r)
{
    if (const int rc = roadCheckObjId(road, "Getting lane path", id, ROAD_OT_LANEPATH); rc != 0) return rc;
    const tRoadLanePathPriv *lp = roadLanePathOf(road, id);
    // Without a record the call merely checks the id. The initialiser follows the member order of
    // tRoadLanePath.
    if (r)
        *r = {lp->p.pub.trfWeight, lp->p.pub.attr1, lp->p.pub.attr2, lp->widthThreshold,
              roadPathStoredRatio(lp->p.trfDensity), roadPathStoredRatio(lp->p.trfCarRatio)};
    return 0;
}

int RoadSetLanePath(tRoadInst *road, int id, const tRoadLanePath *r)
{
    if (const int rc = roadCheckObjId(road, "Setting lane path", id, ROAD_OT_LANEPATH); rc != 0) return rc;
    if (!r) return ROAD_ERR_ARGUMENT;
    store(roadLanePathOf(road, id), r);
    // The threshold takes effect only with the update, which evaluates the width criterion anew.
    roadUpdateSet(road, id);
    return 0;
}

// A lane without a path gives -1.
int RoadLaneGetLanePathObjId(tRoadInst *road, int laneId)
{
    if (const int rc = roadCheckObjId(road, "Getting lane path object ID", laneId, ROAD_OT_LANE); rc != 0) return rc;
    return roadLaneOf(road, laneId)->lanePathId;
}

// ---- kind ----

namespace {

int lpAdd(tRoadInst *road, const tRoadAddArgs *a)
{
    return roadAddLanePath(road, a->ParentId, static_cast<const tRoadLanePath *>(a->Record), a->Id);
}
int lpGet(tRoadInst *road, int id, void *record, void *)
{
    return RoadGetLanePath(road, id, static_cast<tRoadLanePath *>(record));
}
int lpSet(tRoadInst *road, int id, void *record, int)
{
    return RoadSetLanePath(road, id, static_cast<const tRoadLanePath *>(record));
}
int lpDelete(tRoadInst *road, int id)
{
    roadDeleteLanePath(road, id);
    return 0;
}
// Deletes through roadDeleteLanePath, so each lane's lanePathId is reset as in a single deletion.
void lpDeleteAll(tRoadInst *road)
{
    for (int i = 0; i < road->LanePathSlots.Cap; i++)
        if (tRoadLanePathPriv *lp = road->LanePathSlots.Slot[i]) roadDeleteLanePath(road, lp->p.objId);
}
int lpUpdate(tRoadInst *road, tRoadObjEntry *e, int)
{
    return roadUpdateLanePathGeo(road, e);
}
int lpInternalId(tRoadInst *, const tRoadObjEntry *e)
{
    const tRoadLanePathPriv *lp = rec(e);
    return lp ? lp->p.slotIndex : -1;
}
// Before a lane path: its lane section, the link's line and elevation (lanes and heights).
int lpPredecessors(tRoadInst *road, const tRoadObjEntry *e, tRoadUpdList *lists)
{
    const tRoadLanePriv *lane = laneOf(e);
    const tRoadLaneSectionPriv *ls = lane ? roadLaneSectionOf(road, lane->lsId) : nullptr;
    if (!ls) return 0;
    const int main = roadUpdateGetPhase(road, e, nullptr);
    if (main == ROAD_UPD_NONE) return 0;
    // The section goes into the same phase list as the path itself, because the update reads its s
    // and length and its lanes' smallest and largest width.
    roadUpdListInsert(&lists[main], ls->objId, ls->ownerType == ROAD_OT_LINK ? 4 : 11);
    if (const tRoadLinkRec *link = roadLinkOf(road, ls->ownerId)) {
        // A negative id means that the link has no such object, and nothing is inserted.
        if (const int line = roadLinkGetRefLineId(link); line >= 0) roadUpdListInsert(&lists[main], line, 6);
        if (link->zp[0].objId >= 0) roadUpdListInsert(&lists[main], link->zp[0].objId, 6);
    }
    return 0;
}
int lpLonRange(tRoadInst *, const tRoadObjEntry *e, tRoadLonRange *r)
{
    const tRoadLanePathPriv *lp = rec(e);
    if (!lp) return -1;
    // Without a carrier or its reference line the line length is reported as 0.
    const double L = lp->p.carrier && lp->p.carrier->refLine ? lp->p.carrier->refLine->length : 0;
    *r = tRoadLonRange{lp->p.sRefStart, lp->p.sRefEnd, lp->p.pub.dirOnRef, lp->p.pub.length, 0, 0, 0, L, 0};
    return 0;
}
tRoadObjEntry *lpRefLine(tRoadInst *road, const tRoadObjEntry *e)
{
    const tRoadLanePathPriv *lp = rec(e);
    return lp && lp->p.carrier ? roadGetObjEntry(road, lp->p.carrier->refLineId) : nullptr;
}

} // namespace

void roadLanePathRegisterKind(void)
{
    // Value-initialised, so callbacks not set below are null.
    tRoadKind k{};
    k.RecordSize = sizeof(tRoadLanePath);
    k.Add = lpAdd;
    k.Get = lpGet;
    k.Set = lpSet;
    k.Delete = lpDelete;
    k.DeleteAll = lpDeleteAll;
    k.Update = lpUpdate;
    k.InternalId = lpInternalId;
    k.Predecessors = lpPredecessors;
    k.LonRange = lpLonRange;
    k.LatRefOffset = roadPathLatRefOffset;
    k.RefLine = lpRefLine;
    roadKindRegisterDefault(ROAD_OT_LANEPATH, &k);
}
