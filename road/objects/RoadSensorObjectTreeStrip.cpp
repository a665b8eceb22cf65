// Road tree strips: the definition, copies and update of a strip, its trees drawn from a fixed
// random sequence as an instance list, and their boxes for the sensors' spatial queries. One
// thread per instance; not per cycle.
#include "road/objects/RoadSensorObjectTreeStrip.h"

#include "road/core/Road.h"
#include "road/core/RoadFileCompat.h"
#include "road/core/RoadMemory.h"
#include "road/core/RoadTools.h"
#include "road/geometry/RoadGeometry.h"
#include "road/geometry/RoadRefLine.h"
#include "road/network/RoadLane.h"
#include "road/network/RoadLaneTopology.h"
#include "road/objects/RoadSensorObject_Internal.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

const double Eps = 1e-9;
// Divisor that maps a draw of the random sequence onto 0 to 1 for headings and scales.
const double RandMax = 2147483647.0; // 2^31 - 1

// A scale between nominal/(1+v) and nominal·(1+v), by a draw.
double scaleOf(double nominal, double v, int draw)
{
    // With v = 0.25 the factor runs from 0.8 to 1.25, so a nominal 2 gives 1.6 to 2.5. With v = 0
    // every draw gives the nominal scale.
    const double lo = 1 / (1 + v), hi = 1 + v;
    return nominal * (lo + (hi - lo) * draw / RandMax);
}

} // namespace

// Null also answers an id of another object type, so callers use this as their type check.
tRoadTreeStripPriv *roadTreeStripOf(tRoadInst *road, int id)
{
    const tRoadObjEntry *e = roadGetObjEntry(road, id);
    return e && e->Type == ROAD_OT_TREESTRIP ? static_cast<tRoadTreeStripPriv *>(e->Record) : nullptr;
}

int roadCpRoadTreeStrip2TreeStrip(tRoadInst *road, tRoadTreeStripPriv *ts, const tRoadSOTreeStrip *r)
{
    // A name equal to the stored one is left alone, neither copied nor mapped again. A new one is
    // mapped through roadFileCompat, which gets the pointer's address, and replaces the old name
    // only afterwards. An empty name clears the stored one.
    if (r->name && *r->name && (!ts->name || strcmp(ts->name, r->name) != 0)) {
        char *name = strdup(r->name);
        if (!name) return ROAD_ERR_MEMORY;
        roadFileCompat(road, &name, 1);
        free(ts->name);
        ts->name = name;
    } else if (!r->name || !*r->name) {
        free(ts->name);
        ts->name = nullptr;
    }
    ts->h.sGiven[0] = r->s0, ts->h.sGiven[1] = r->s1;
    ts->h.lonRef[0] = r->lonRef0, ts->h.lonRef[1] = r->lonRef1;
    ts->h.tGiven = r->t;
    ts->h.latRef = r->latRef;
    ts->spacing = r->spacing < 0 ? 0 : r->spacing;
    ts->width = r->width;
    ts->hScale = r->hScale, ts->vScale = r->vScale;
    ts->hVar = r->hVar, ts->vVar = r->vVar;
    return 0;
}

int roadCpTreeStrip2RoadTreeStrip(tRoadInst *, const tRoadTreeStripPriv *ts, tRoadSOTreeStrip *r)
{
    *r = tRoadSOTreeStrip{};
    r->s0 = ts->h.sGiven[0], r->s1 = ts->h.sGiven[1];
    r->lonRef0 = ts->h.lonRef[0], r->lonRef1 = ts->h.lonRef[1];
    r->t = ts->h.tGiven;
    r->latRef = ts->h.latRef;
    r->spacing = ts->spacing;
    r->width = ts->width;
    r->hScale = ts->hScale, r->vScale = ts->vScale;
    r->hVar = ts->hVar, r->vVar = ts->vVar;
    r->name = ts->name ? strdup(ts->name) : nullptr;
    // A null copy is a failure only if the strip has a name to copy.
    return ts->name && !r->name ? ROAD_ERR_MEMORY : 0;
}

int roadDefTreeStrip(tRoadInst *road, tRoadObjEntry *carrier, int dependsOnId, const tRoadSOTreeStrip *rec,
                     int wantedId)
{
    auto *ts = static_cast<tRoadTreeStripPriv *>(roadMemCalloc(1, sizeof(tRoadTreeStripPriv)));
    if (!ts) return -1;
    roadSOHeadInit(&ts->h, ROAD_OT_TREESTRIP, carrier->Id, dependsOnId);
    // The list code reads any value from 0 up as a lane, so the zero of a fresh record would not
    // do for "none".
    ts->roadsideLaneId = -1;
    return roadSORegister(road, carrier, &ts->h, ts, roadCpRoadTreeStrip2TreeStrip(road, ts, rec) == 0, wantedId,
                          [](void *r) {
                              free(static_cast<tRoadTreeStripPriv *>(r)->name);
                              free(r);
                          });
}

void roadDeleteTreeStripRec(tRoadInst *road, tRoadTreeStripPriv *ts)
{
    if (!ts) return;
    roadSOItemListRemove(road, &ts->h);
    roadDeleteObject(road, ts->h.objId);
    free(ts->name);
    free(ts);
}

int roadUpdateTreeStrip(tRoadInst *road, tRoadTreeStripPriv *ts)
{
    // Cleared before anything can fail, so that a lane found by an earlier update does not outlive
    // a change of the strip.
    ts->roadsideLaneId = -1;
    double start[2], end[2];
    // Unlike a painting, a strip needs a run of positive length: equal or reversed ends are
    // refused.
    if (roadSOResolveRun(road, &ts->h, start, end) != 0 || start[0] >= end[0] - Eps) {
        roadLog(road, -2, ROAD_MSG_WARNING, "Tree strip %h ignored - invalid definition", ts->h.objId);
        return -1;
    }
    // A strip referred to a roadside lane may stand on it: its trees are not taken for trees on
    // the road.
    const int lat = ts->h.latRef;
    if (lat != ROAD_LATREF_REFLINE && (lat > 0 || lat < 0)) {
        // Positive references belong to side 0 and negative ones to side 1, with lanes counted
        // from 2 outwards: 2 gives index 0, 3 gives index 1, -2 gives index 0 on side 1. The
        // values 1 and -1 give index -1.
        const int side = lat > 0 ? 0 : 1, index = lat > 0 ? lat - 2 : -lat - 2;
        double off;
        const tRoadLanePriv *lane = roadLaneTopologyGetLane(road, ts->h.carrierId, start[0], start[1], &off);
        // The lane found at the strip's start must agree with the reference in side and index and
        // be a roadside lane. The start alone decides for the whole strip.
        if (lane && lane->side == side && lane->index == index && lane->kind == ROAD_LANE_ROADSIDE)
            ts->roadsideLaneId = lane->objId;
    }
    roadObjIdSetValid(road, ts->h.objId);
    return 0;
}

int roadGetTreeList(tRoadInst *road, int id, int useTerrain, double window, tRoadSensorObjListEntry **entries)
{
    *entries = nullptr;
    const tRoadTreeStripPriv *ts = roadTreeStripOf(road, id);
    tRoadObjEntry *e = roadGetObjEntry(road, id);
    // An unknown id or a strip that is not valid yields an empty list, not an error.
    if (!ts || !roadObjectIsValid(e)) return 0;
    const bool onLink = roadLaneTopologyGet(road, ts->h.carrierId, nullptr, nullptr) != nullptr;
    const double d = ts->spacing > 0.01 ? ts->spacing : 100;
    const double s0 = ts->h.item.s, s1 = ts->h.item.sEnd;
    const bool wide = std::fabs(ts->width) > Eps;
    // The state is local and starts from the same seed on each call, which is what makes the trees
    // repeatable. Adding, removing or reordering draws below would move or reshape the trees that
    // follow.
    uint32_t state = 1;
    int n = 0, cap = 0;
    tRoadSensorObjListEntry *a = nullptr;
    for (int k = 0;; k++) {
        // Computed from the index, not summed up, so rounding does not build up along a long
        // strip. A run from 0 to 25 with spacing 10 gives trees at 0, 10 and 20; one falling on
        // the end itself is kept.
        const double s = s0 + k * d;
        if (s > s1 + Eps) break;
        double lat = 0;
        if (onLink) {
            double w, dw, dt;
            if (roadLaneTopologyGetLatRefWT(road, ts->h.carrierId, s, ts->h.latRef, &w, &dw, &lat, &dt) != 0)
                continue; // nothing drawn for it
        }
        // A strip without width spends no lateral draw.
        double r = wide ? ts->width * double(float(roadRand(&state)) / 2147483648.0f) : 0;
        double t = ts->h.tGiven;
        // With t = 5 and width 4 the trees fall between 5 and 9 for reference 1, between 1 and 5
        // for -1, and between 3 and 7 otherwise.
        if (ts->h.latRef == -1) r = -r;
        else if (ts->h.latRef != 1 && wide) t -= ts->width / 2;
        const double st[2] = {s, lat + t + r};
        double xyz[3], tangent[3], normal[3];
        const bool placed = roadRefLineObjectCalc3D(road, e, st, xyz, tangent, nullptr, normal) == 0;
        if (!placed) continue; // the lateral draw is spent
        // All four draws are taken before the tests that can drop the tree, so window and
        // useTerrain decide which trees appear without changing the others.
        const int da = roadRand(&state), db = roadRand(&state), dc = roadRand(&state), de = roadRand(&state);
        double tl = 0, tr = 0, dtl, dtr;
        const bool borders = onLink && roadLaneTopologyGetLRBorderT(road, ts->h.carrierId, s, &tl, &dtl, &tr, &dtr) == 0;
        // Drops trees further than the window beyond either border: with borders at 4 and -4 and a
        // window of 10, a tree at 14.5 goes. A negative window switches the test off.
        if (window >= 0 && borders && (st[1] > tl + window || st[1] < tr - window)) continue;
        if (useTerrain && ts->roadsideLaneId < 0 && road->Terrain && roadGetTerrainZ) {
            double z, nt[3];
            // If the terrain gives no height here, the tree keeps the height of the road surface.
            if (roadGetTerrainZ(road, xyz[0], xyz[1], &z, nt) == 0) xyz[2] = z;
        } else if (borders && st[1] < tl - Eps && st[1] > tr + Eps) {
            // On the carriageway: no tree, unless it stands on the strip's own roadside lane.
            double off;
            const tRoadLanePriv *lane = roadLaneTopologyGetLane(road, ts->h.carrierId, s, st[1], &off);
            if (!lane || ts->roadsideLaneId < 0 || lane->objId != ts->roadsideLaneId) continue;
        }
        // The call takes the array's address and may move it, so the entry is fetched anew for
        // each tree and no reference to an earlier one may be kept.
        tRoadSensorObjListEntry *next = roadSOListNext(&a, n, &cap);
        if (!next) return ROAD_ERR_MEMORY;
        tRoadSensorObjListEntry &p = *next;
        for (int j = 0; j < 3; j++) p.xyz[j] = xyz[j];
        // Headings run from 10 to 170 degrees.
        p.rpy[2] = 10 + 160.0 * da / RandMax;
        p.scale[0] = scaleOf(ts->hScale, ts->hVar, db);
        p.scale[1] = scaleOf(ts->hScale, ts->hVar, dc);
        p.scale[2] = scaleOf(ts->vScale, ts->vVar, de);
        p.objId = id;
        p.name2 = ts->name ? strdup(ts->name) : nullptr;
        // Counted once the entry is filled, so n covers finished entries only.
        n++;
    }
    roadSOListTrim(&a, n, cap);
    *entries = a;
    return n;
}

int addTreeStripe2XYItemList(tRoadInst *road, int id, tRoadXYItemList *list)
{
    if (!roadTreeStripOf(road, id) || !list) return -1;
    tRoadSensorObjListEntry *trees = nullptr;
    // Asks for terrain heights and a window of 10 m beyond the road's borders, so trees further
    // out get no box.
    const int n = roadGetTreeList(road, id, 1, 10, &trees);
    if (n < 0) return n;
    int rc = 0;
    for (int i = 0; i < n && rc == 0; i++) {
        const tRoadSensorObjListEntry &p = trees[i];
        // At vertical scale 1 the box is 8 m high with its centre 3.9 m above the foot, so it
        // reaches from 0.1 m below the ground to 7.9 m above. At 1.5 it is 12 m high and reaches
        // 11.9 m.
        const double ext[3] = {0.2 * p.scale[0], 0.2 * p.scale[1], 8 * p.scale[2]};
        const double c[3] = {p.xyz[0], p.xyz[1], p.xyz[2] + 4 * p.scale[2] - 0.1};
        rc = roadSOAddBox(list, id, ROAD_SOBOX_TREE, c, ext, roadSORad(p.rpy[2]));
    }
    // Reached after a failed box too, so the tree list is released either way; boxes added before
    // the failure stay in the caller's list.
    roadFreeSensorObjList(trees, n);
    return rc;
}
