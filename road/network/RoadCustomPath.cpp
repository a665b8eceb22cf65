// Road custom paths: free paths of the road itself, kept in the road's custom-path table, each
// with its own reference line (kind path: one point-list segment whose support-point curve is
// the path) and a left and a right width profile; their update, widths and points, and the
// path-curve view of every path kind. One thread per instance.
#include "road/network/RoadCustomPath.h"

#include "road/core/Road.h"
#include "road/core/RoadKind.h"
#include "road/network/RoadNode1D.h"
#include "road/network/RoadPath.h"
#include "road/geometry/RoadRefLine.h"
#include "road/geometry/RoadSegment.h"
#include "road/network/RoadSupportPoint1D.h"
#include "road/geometry/RoadSupportPoint2D.h"
#include "road/geometry/RoadSupportPoint2DCurve.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

// Keeps one heap record per custom path, reached through the object entry of its id and through
// the road's slot table. Creating a path adds the record, the entry and a reference line and
// queues an update. The update copies length, ends and directions from the line into the curve
// view and remembers the line's 2D curve for later position look-ups. Width queries go to the two
// profiles by id. The kind hooks at the end route generic object calls to the same functions, and
// deletion takes the line and the profiles along.
struct tRoadCustomPathPriv {
    int objId;
    int slot;                // index in the road's custom-path table
    int cpAttrInt;
    tRoadPathCurve curve;    // the curve view; curveAttr holds cpAttr0
    double cpAttr1, cpAttr2;
    tRoadRefLinePriv *refLine;
    // Ids instead of pointers, so that each use looks the profile up again and notices when it is
    // gone.
    int widthProfile[2];     // left (0) and right (1) width profile ids, -1 none
    // Borrowed from the line, not owned. It is null until an update finds a curve with at least
    // two points.
    const tRoadSupportPoint2DCurvePriv *spCurve; // the curve of the line's first segment (update)
};

namespace {

// The type test guards the cast: an entry of another kind carries another record type. Callers
// only have to test the result for null.
tRoadCustomPathPriv *rec(const tRoadObjEntry *e)
{
    return e && e->Type == ROAD_OT_CUSTOMPATH ? static_cast<tRoadCustomPathPriv *>(e->Record) : nullptr;
}

const tRoadSupportPoint1DProfilePriv *profileOf(tRoadInst *road, int id)
{
    const tRoadObjEntry *e = roadGetObjEntry(road, id);
    return e && e->Type == ROAD_OT_SP1DPROFILE ? static_cast<const tRoadSupportPoint1DProfilePriv *>(e->Record) : nullptr;
}

// cpAttr0 has no field of its own but lives in the curve view, so readers of the view see a new
// value without waiting for an update.
void store(tRoadCustomPathPriv *c, const tRoadCustomPath *r)
{
    c->curve.curveAttr = r->cpAttr0;
    c->cpAttr1 = r->cpAttr1;
    c->cpAttr2 = r->cpAttr2;
    c->cpAttrInt = r->cpAttrInt;
}

} // namespace

tRoadCustomPathPriv *roadCustomPathOf(tRoadInst *road, int id)
{
    return rec(roadGetObjEntry(road, id));
}

// Builds the path in the order slot, object entry, reference line, and undoes the finished steps
// when a later one fails, so a failed call returns -1 and leaves no record in the table. The
// caller keeps ownership of r, whose values are copied.
int roadAddCustomPath(tRoadInst *road, const tRoadCustomPath *r, int refLineId, int id)
{
    if (!road || !r) return -1;
    auto *c = static_cast<tRoadCustomPathPriv *>(calloc(1, sizeof(tRoadCustomPathPriv)));
    const int slot = c ? roadSlotsAdd(road->CustomPathSlots, c) : -1;
    if (slot < 0) {
        free(c);
        roadLog(road, ROAD_ERR_MEMORY, ROAD_MSG_ERROR, "Adding custom path - memory allocation failed");
        return -1;
    }
    store(c, r);
    // calloc left 0 here, which the p >= 0 tests further down would take for a profile id.
    c->widthProfile[0] = c->widthProfile[1] = -1;
    const int got = roadAddObject(road, -1, ROAD_OT_CUSTOMPATH, c, id);
    if (got < 0) {
        roadSlotsRemove(road->CustomPathSlots, c);
        free(c);
        roadLog(road, -1, ROAD_MSG_ERROR, "Adding custom path - creating object failed");
        return -1;
    }
    c->objId = got;
    c->slot = slot;
    c->curve.objId = got;
    c->curve.kind = ROAD_OT_CUSTOMPATH;
    const tRoadRefLine line{};
    // The line is created as a child of the new object, so the object id must exist first.
    const int lineId = roadAddPathRefLine(road, got, &line, refLineId, 0);
    c->refLine = lineId >= 0 ? roadRefLineGet(road, lineId) : nullptr;
    if (!c->refLine) {
        // The entry and the slot both point at c, so they have to go before c is freed.
        roadDeleteObject(road, got);
        roadSlotsRemove(road->CustomPathSlots, c);
        free(c);
        return -1;
    }
    roadObjectSetInvalid(roadGetObjEntry(road, got));
    roadUpdateSetDependenciesAdd(road, got);
    roadUpdateSet(road, got);
    return got;
}

// Refreshes the curve view, then the profiles, then the lateral range of each piece. The entry is
// set invalid first and valid only at the very end, so each early return leaves it invalid.
int roadUpdateCustomPathGeo(tRoadInst *road, tRoadObjEntry *e)
{
    tRoadCustomPathPriv *c = rec(e);
    if (!c) return -1;
    roadObjectSetInvalid(e);
    roadUpdateObjectUpdated(road, e);
    tRoadRefLinePriv *line = c->refLine;
    const tRoadSupportPoint2DCurvePriv *curve = line && line->firstSeg ? line->firstSeg->curve : nullptr;
    // Cleared before the test below, so that after a failed update position look-ups return -1
    // instead of reading a curve that may no longer belong to the line.
    c->spCurve = nullptr;
    if (!curve || roadSP2DCount(curve) < 2) {
        roadLog(road, -1, ROAD_MSG_DEBUG, "Custom path update - no valid reference line defined");
        return -1;
    }
    double z0 = 0, z1 = 0;
    // A non-zero result means no end heights could be worked out from the support points.
    if (roadSupportPoint2DCurveCalcZ(road, curve, &z0, &z1, nullptr, nullptr) != 0) {
        // No point carries a height: the ends keep the heights the line's update gave them.
        z0 = line->start[2];
        z1 = line->end[2];
    }
    tRoadPathCurve &v = c->curve;
    v.length = line->length;
    for (int k = 0; k < 2; k++) v.posStart[k] = line->start[k], v.posEnd[k] = line->end[k];
    v.posStart[2] = z0, v.posEnd[2] = z1;
    v.dirStart[0] = line->startDir[0], v.dirStart[1] = line->startDir[1];
    v.dirEnd[0] = line->endDir[0], v.dirEnd[1] = line->endDir[1];
    // Set before the profiles are checked: a path without width profiles stays invalid, yet its
    // positions can already be read.
    c->spCurve = curve;
    tRoadSupportPoint1DProfilePriv *prof[2];
    for (int side = 0; side < 2; side++) {
        // The cast is needed because profileOf returns a const record, while the profile's update
        // takes a writable one. Both sides are required; one missing profile ends the update.
        prof[side] = const_cast<tRoadSupportPoint1DProfilePriv *>(profileOf(road, c->widthProfile[side]));
        if (!prof[side] || roadUpdateSupportPoint1DProfile(road, prof[side]) != 0) return -1;
    }
    // The lateral range each piece covers, for the searches that look for the path at a point.
    for (int i = 0; i + 1 < roadSP2DCount(curve); i++) {
        tRoadSupportPoint2DPriv *pt = roadSP2DPoint(curve, i);
        double left = -1, right = -1;
        // Samples the widths every 0.125 and once more exactly at the piece's end. A piece of
        // length 0.3 is read at 0, 0.125, 0.25 and 0.3; one of length 0 is read once.
        for (double h = 0;; h += 0.125) {
            const double hh = std::min(h, pt->length);
            double wl, wr;
            // A sample counts only if both sides can be read, so left and right come from the same
            // positions.
            if (roadSupportPoint1DProfileGetValueAndGradient(prof[0], pt->s0 + hh, &wl, nullptr) == 0 &&
                roadSupportPoint1DProfileGetValueAndGradient(prof[1], pt->s0 + hh, &wr, nullptr) == 0)
                left = std::max(left, wl), right = std::max(right, wr);
            if (hh >= pt->length) break;
        }
        // Left is positive and right negative: widths of at most 2 and 1.5 give the range -1.5 to
        // 2. If no sample could be read, the start values give tMin 1 above tMax -1, a range that
        // holds no point.
        pt->tMax = left;
        pt->tMin = -right;
    }
    roadObjectSetValid(e);
    return 0;
}

// Removes the children first, then the entry and the slot, and frees the record last, because the
// steps before still read it or point at it. An id that names no custom path is ignored.
void roadDeleteCustomPath(tRoadInst *road, int id)
{
    tRoadObjEntry *e = roadGetObjEntry(road, id);
    tRoadCustomPathPriv *c = rec(e);
    if (!c || road->CustomPathSlots.Cap == 0) return;
    if (c->refLine) roadDeleteRefLine(road, c->refLine);
    c->refLine = nullptr;
    for (int side = 0; side < 2; side++)
        if (c->widthProfile[side] >= 0 && profileOf(road, c->widthProfile[side]))
            RoadDeleteSupportPoint1DProfile(road, c->widthProfile[side]);
    roadDeleteObject(road, id);
    roadSlotsRemove(road->CustomPathSlots, c);
    free(c);
}

// Side 0 is left, 1 is right. w must not be null: it is set to 0 before any check, so it holds a
// defined value on failure too.
int roadCustomPathGetWidthForSide(tRoadInst *road, const tRoadCustomPathPriv *c, double s, int side, double *w)
{
    *w = 0;
    if (!c || (side != 0 && side != 1)) return -1;
    const tRoadSupportPoint1DProfilePriv *p = profileOf(road, c->widthProfile[side]);
    double v;
    if (!p || p->points.nElem == 0 || roadSupportPoint1DProfileGetValueAndGradient(p, s, &v, nullptr) != 0) return -1;
    *w = v;
    return 0;
}

// Reads both sides even if the first fails. With a left width of 2 and no right profile, w becomes
// {2, 0} and the result is -1.
int roadCustomPathGetWidth(tRoadInst *road, const tRoadCustomPathPriv *c, double s, double w[2])
{
    const int l = roadCustomPathGetWidthForSide(road, c, s, 0, &w[0]);
    const int r = roadCustomPathGetWidthForSide(road, c, s, 1, &w[1]);
    return l != 0 || r != 0 ? -1 : 0;
}

// Needs an update that found a curve. The curve look-up reports success with any value from 0 up,
// which is folded into 0 here.
int roadCustomPathGetXYSUV(const tRoadCustomPathPriv *c, double s, double xy[2], double dir[2])
{
    if (!c || !c->spCurve) return -1;
    return roadSupportPoint2DCurveS2XY(c->spCurve, -1, s, xy, dir) >= 0 ? 0 : -1;
}

// ---- public API ----

int RoadAddCustomPath(tRoadInst *road, const tRoadCustomPath *r)
{
    if (!road) return -1;
    return roadAddCustomPath(road, r, -1, -1);
}

int RoadGetCustomPath(tRoadInst *road, int id, tRoadCustomPath *r)
{
    if (const int rc = roadCheckObjId(road, "Getting custom path", id, ROAD_OT_CUSTOMPATH); rc != 0) return rc;
    const tRoadCustomPathPriv *c = roadCustomPathOf(road, id);
    // Filled in the order of the public record's fields, curveAttr standing for cpAttr0. With r
    // null the call only checks the id.
    if (r) *r = {c->curve.curveAttr, c->cpAttr1, c->cpAttr2, c->cpAttrInt};
    return 0;
}

// The values are readable at once; the queued update then lets the rest of the road follow the
// change.
int RoadSetCustomPath(tRoadInst *road, int id, const tRoadCustomPath *r)
{
    if (const int rc = roadCheckObjId(road, "Setting custom path", id, ROAD_OT_CUSTOMPATH); rc != 0) return rc;
    if (!r) return ROAD_ERR_ARGUMENT;
    store(roadCustomPathOf(road, id), r);
    roadUpdateSet(road, id);
    return 0;
}

int RoadDeleteCustomPath(tRoadInst *road, int id)
{
    if (const int rc = roadCheckObjId(road, "Deleting custom path", id, ROAD_OT_CUSTOMPATH); rc != 0) return rc;
    roadDeleteCustomPath(road, id);
    return 0;
}

int roadCustomPathObjId(const tRoadCustomPathPriv *c)
{
    return c ? c->objId : -1;
}

int RoadCustomPathGetRefLine(tRoadInst *road, int id)
{
    if (roadCheckObjId(road, "Getting custom path refline object id", id, ROAD_OT_CUSTOMPATH) != 0) return -1;
    const tRoadCustomPathPriv *c = roadCustomPathOf(road, id);
    return c->refLine ? c->refLine->id : -1;
}

int RoadCustomPathGetSupportPoint1DProfile(tRoadInst *road, int id, int side)
{
    if (roadCheckObjId(road, "Getting custom path width profile object id", id, ROAD_OT_CUSTOMPATH) != 0) return -1;
    if (side != 0 && side != 1)
        return roadLog(road, -1, ROAD_MSG_ERROR, "Getting width profile of custom path %h - invalid side '%d'", id, side);
    const int p = roadCustomPathOf(road, id)->widthProfile[side];
    // The stored id is checked again, so an id whose profile no longer exists is reported as -1.
    return p >= 0 && profileOf(road, p) ? p : -1;
}

// Returns the length copied by the last update that found a curve, or 0 from calloc if there was
// none. An id error comes back as its code converted to double, so test the sign before using the
// result.
double RoadCustomPathGetLength(tRoadInst *road, int id)
{
    if (const int rc = roadCheckObjId(road, "Getting custom path length", id, ROAD_OT_CUSTOMPATH); rc != 0) return rc;
    return roadCustomPathOf(road, id)->curve.length;
}

int RoadCustomPathGetWidth(tRoadInst *road, int id, double s, double w[2])
{
    if (const int rc = roadCheckObjId(road, "Getting custom path width", id, ROAD_OT_CUSTOMPATH); rc != 0) return rc;
    if (!w) return ROAD_ERR_ARGUMENT;
    return roadCustomPathGetWidth(road, roadCustomPathOf(road, id), s, w);
}

// ---- path curves ----

tRoadPathCurve *roadPathCurveGetRoadPathCurve(tRoadInst *road, int id)
{
    if (tRoadCustomPathPriv *c = roadCustomPathOf(road, id)) return &c->curve;
    tRoadPathPriv *p = roadPathPrivOf(road, id);
    return p ? &p->pub.curve : nullptr;
}

tRoadPathCurve *RoadGetRoadPathCurveByObjId(tRoadInst *road, int id)
{
    if (roadCheckObjId(road, nullptr, id, -1) != 0) return nullptr;
    return roadPathCurveGetRoadPathCurve(road, id);
}

// Only custom paths have a curve here; any other id yields null, as does a custom path whose last
// update found no curve.
const tRoadSupportPoint2DCurvePriv *roadPathCurveGetCurve(tRoadInst *road, int id)
{
    const tRoadCustomPathPriv *c = roadCustomPathOf(road, id);
    return c ? c->spCurve : nullptr;
}

namespace {

// Shared by both directions. The output pointers are nulled before the id check, so a caller can
// free them whatever the result is.
int curveNeighbours(tRoadInst *road, int id, int **ids, double **sv, bool out)
{
    const char *msg = out ? "Getting possible out paths" : "Getting possible in paths";
    if (ids) *ids = nullptr;
    if (sv) *sv = nullptr;
    if (const int rc = roadCheckObjId(road, msg, id, -1); rc != 0) return rc;
    if (roadCustomPathOf(road, id)) return 0; // a custom path has no neighbours
    const int n = out ? roadPathGetRoadPathOutObjIds(road, id, 0, ids, sv) : roadPathGetRoadPathInObjIds(road, id, 1e9, ids, sv);
    if (n < 0) roadLog(road, n, ROAD_MSG_ERROR, "%s - failed", msg);
    return n;
}

} // namespace

int RoadPathCurveGetPossibleOutPaths(tRoadInst *road, int id, int **ids, double **sv)
{
    return curveNeighbours(road, id, ids, sv, true);
}

int RoadPathCurveGetPossibleInPaths(tRoadInst *road, int id, int **ids, double **sv)
{
    return curveNeighbours(road, id, ids, sv, false);
}

int roadUpdatePathCurveIOLists(tRoadInst *)
{
    return 0;
}

// ---- kind ----

namespace {

int cuAdd(tRoadInst *road, const tRoadAddArgs *a)
{
    return roadAddCustomPath(road, static_cast<const tRoadCustomPath *>(a->Record), a->RelatedId, a->Id);
}
int cuGet(tRoadInst *road, int id, void *record, void *)
{
    return RoadGetCustomPath(road, id, static_cast<tRoadCustomPath *>(record));
}
int cuSet(tRoadInst *road, int id, void *record, int)
{
    return RoadSetCustomPath(road, id, static_cast<const tRoadCustomPath *>(record));
}
int cuDelete(tRoadInst *road, int id)
{
    return RoadDeleteCustomPath(road, id);
}
// Deleting takes the record out of its slot, so the loop goes by index and skips empty slots.
void cuDeleteAll(tRoadInst *road)
{
    for (int i = 0; i < road->CustomPathSlots.Cap; i++)
        if (tRoadCustomPathPriv *c = road->CustomPathSlots.Slot[i]) roadDeleteCustomPath(road, c->objId);
}
int cuUpdate(tRoadInst *road, tRoadObjEntry *e, int)
{
    return roadUpdateCustomPathGeo(road, e);
}
int cuInternalId(tRoadInst *, const tRoadObjEntry *e)
{
    const tRoadCustomPathPriv *c = rec(e);
    return c ? c->slot : -1;
}
tRoadObjEntry *cuRefLine(tRoadInst *road, const tRoadObjEntry *e)
{
    const tRoadCustomPathPriv *c = rec(e);
    return c && c->refLine ? roadGetObjEntry(road, c->refLine->id) : nullptr;
}
// Lists the line first, then the left and right profile ids that are set. An entry of another type
// simply has no children.
int cuChildIds(tRoadInst *, tRoadObjEntry *e, tRoadIdList *ids)
{
    const tRoadCustomPathPriv *c = rec(e);
    if (!c) return 0;
    if (c->refLine && roadIdListAdd(ids, c->refLine->id) != 0) return ROAD_ERR_MEMORY;
    for (int p : c->widthProfile)
        if (p >= 0 && roadIdListAdd(ids, p) != 0) return ROAD_ERR_MEMORY;
    return 0;
}
int cuLonRange(tRoadInst *, const tRoadObjEntry *e, tRoadLonRange *r)
{
    const tRoadCustomPathPriv *c = rec(e);
    if (!c || !c->refLine) return -1;
    // Taken from the line itself, not from the curve view, so it holds even when the path's own
    // update failed for want of profiles.
    const double L = c->refLine->length;
    *r = tRoadLonRange{0, L, 1, L, 0, 0, 0, L, 0};
    return 0;
}

// Hands out the address of the id field, through which a profile can be attached; apart from this,
// the record's ids are only written as -1 at creation.
int *profileSlot(tRoadInst *, tRoadObjEntry *carrier, int slot)
{
    tRoadCustomPathPriv *c = rec(carrier);
    return c && (slot == 0 || slot == 1) ? &c->widthProfile[slot] : nullptr;
}
double carrierLength(tRoadInst *, tRoadObjEntry *carrier)
{
    const tRoadCustomPathPriv *c = rec(carrier);
    return c && c->refLine ? c->refLine->length : -1;
}

} // namespace

void roadCustomPathRegisterKind(void)
{
    // Value initialisation leaves each hook that is not set below null.
    tRoadKind k{};
    k.RecordSize = sizeof(tRoadCustomPath);
    k.Add = cuAdd;
    k.Get = cuGet;
    k.Set = cuSet;
    k.Delete = cuDelete;
    k.DeleteAll = cuDeleteAll;
    k.Update = cuUpdate;
    k.InternalId = cuInternalId;
    k.RefLine = cuRefLine;
    k.ChildIds = cuChildIds;
    k.LonRange = cuLonRange;
    roadKindRegisterDefault(ROAD_OT_CUSTOMPATH, &k);
    // Makes custom paths carriers of profiles: slots 0 and 1 are the left and right width, and the
    // carrier's length is that of its line.
    const tRoadProfileCarrier carrier = {nullptr, profileSlot, carrierLength};
    roadProfileRegisterCarrier(ROAD_OT_CUSTOMPATH, &carrier);
}
