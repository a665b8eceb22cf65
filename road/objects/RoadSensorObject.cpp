// Road sensor objects, the part all kinds share: where each kind may be placed, the add, get,
// set and delete that hand the record to the kind module, the carriers' item lists, the id
// queries, the position record, the boxes of mounts, signs and lights, reversal, and the kind
// records and services that make the core reach them. One thread per instance; not per cycle.
#include "road/objects/RoadSensorObject.h"

#include "road/core/Road.h"
#include "road/core/RoadKind.h"
#include "road/core/RoadMaterial.h"
#include "road/core/RoadMemory.h"
#include "road/core/RoadTools.h"
#include "road/core/RoadUpdate.h"
#include "road/geometry/RoadRefLine.h"
#include "road/objects/RoadCTL.h"
#include "road/network/RoadLaneTopology.h"
#include "road/objects/RoadSensorObject_Internal.h"

#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <utility>
#include <vector>

namespace {

// The thirteen kinds: their item list and whether a global reference line may carry them.
struct tKindRow {
    // The type is the search key of rowOf; a type without a row cannot be added and has no item
    // list.
    int type;
    // Index into the item lists of the carrying reference line. The reversal code names these
    // numbers directly (2 for mounts, 5 and 6 for barriers and markings, 7 to 14 for the rest), so
    // a renumbered row needs its loops changed as well.
    int list;
    // Read only when the carrier is a global line; link and junction lines take every kind in the
    // table.
    bool onGlobal;
};
const tKindRow Kinds[] = {
    {ROAD_OT_MOUNT, 2, true},         {ROAD_OT_TRFSIGN, 3, true},     {ROAD_OT_TRFLIGHT, 4, true},
    {ROAD_OT_TRFBARRIER, 5, true},    {ROAD_OT_ROADMARKING, 6, false}, {ROAD_OT_ROADPAINTING, 10, false},
    {ROAD_OT_ROADSURFACE, 14, false}, {ROAD_OT_GUIDEPOST, 9, true},   {ROAD_OT_BRIDGE, 12, false},
    {ROAD_OT_TUNNEL, 13, false},      {ROAD_OT_TREESTRIP, 7, true},   {ROAD_OT_SIGNPLATE, 11, true},
    {ROAD_OT_GEOMETRY, 8, true},
};

// A linear search that gives nullptr for an unknown type. roadSensorObjItemList turns that into
// -1, and roadAddSensorObject uses it to reject the type before it looks for a carrier.
const tKindRow *rowOf(int type)
{
    for (const tKindRow &r : Kinds)
        if (r.type == type) return &r;
    return nullptr;
}

const char *AddMsg = "Adding sensor object";

// The record head behind an item of a carrier's list.
tRoadSOHead *headOfItem(tRoadItem *item)
{
    // Steps back from the embedded item to the record that contains it. This works only because
    // roadSOItemListAdd puts the address of the head's own item member into the list; an item
    // allocated on its own would yield a pointer to foreign memory.
    return reinterpret_cast<tRoadSOHead *>(reinterpret_cast<char *>(item) - offsetof(tRoadSOHead, item));
}

// Doubles as a type test: a null entry or one of another type gives nullptr, so callers can branch
// on the result without looking at the entry first.
tRoadRefLinePriv *lineOfEntry(tRoadObjEntry *e)
{
    return e && e->Type == ROAD_OT_REFLINE ? static_cast<tRoadRefLinePriv *>(e->Record) : nullptr;
}

// The ids in a list handed out as a new array; the count or -4.
int handOut(const std::vector<int> &v, int **ids)
{
    *ids = nullptr;
    // An empty result is a success with count 0 and a null array, so the caller has nothing to
    // free.
    if (v.empty()) return 0;
    *ids = static_cast<int *>(malloc(v.size() * sizeof(int)));
    // The negative code cannot be mistaken for a count, and *ids is null here too.
    if (!*ids) return ROAD_ERR_MEMORY;
    for (size_t i = 0; i < v.size(); i++) (*ids)[i] = v[i];
    return int(v.size());
}

// Collects the ids of a mount's parts for the three public part queries. A negative partKind
// selects parts of every kind. The result is a count from 0 up, or a negative code, and the array
// belongs to the caller.
int partIds(tRoadInst *road, const char *msg, int mountId, int partKind, int **ids)
{
    if (!ids) return -1;
    *ids = nullptr;
    // The check also demands the mount type, which is why the mount record is used below without a
    // null test.
    if (const int rc = roadCheckObjId(road, msg, mountId, ROAD_OT_MOUNT); rc != 0) return rc;
    const tRoadMountPriv *m = roadMountOf(road, mountId);
    std::vector<int> v;
    // A part slot may have no object behind it; it is left out, so the count returned can be
    // smaller than nParts.
    for (int i = 0; i < m->nParts; i++)
        if ((partKind < 0 || m->parts[i].kind == partKind) && m->parts[i].obj)
            v.push_back(m->parts[i].obj->objId);
    return handOut(v, ids);
}

// Hands one record to the delete of its kind and leaves a mount's parts alone, which is why
// RoadDeleteSensorObject empties the mount beforehand. The result is -1 only for a type that is no
// sensor object.
int deleteOne(tRoadInst *road, tRoadObjEntry *e)
{
    switch (e->Type) {
    case ROAD_OT_MOUNT: roadDeleteMountRec(road, static_cast<tRoadMountPriv *>(e->Record)); return 0;
    case ROAD_OT_TRFSIGN: roadDeleteTrfSignRec(road, static_cast<tRoadTrfSignPriv *>(e->Record)); return 0;
    case ROAD_OT_TRFLIGHT: roadDeleteTrfLightRec(road, static_cast<tRoadTrfLightPriv *>(e->Record)); return 0;
    case ROAD_OT_TRFBARRIER:
    case ROAD_OT_ROADMARKING: roadDeleteSOLineRec(road, static_cast<tRoadSOLinePriv *>(e->Record)); return 0;
    case ROAD_OT_GUIDEPOST: roadDeleteGuidePostRec(road, static_cast<tRoadGuidePostPriv *>(e->Record)); return 0;
    case ROAD_OT_TREESTRIP: roadDeleteTreeStripRec(road, static_cast<tRoadTreeStripPriv *>(e->Record)); return 0;
    case ROAD_OT_GEOMETRY: roadDeleteGeometryRec(road, static_cast<tRoadGeometryPriv *>(e->Record)); return 0;
    case ROAD_OT_ROADPAINTING:
    case ROAD_OT_ROADSURFACE:
    // The cast from the bare record pointer to the head holds only while tRoadSOHead is the first
    // member of each record; the dependency hook and the reversal rely on the same layout.
    case ROAD_OT_SIGNPLATE: roadDeleteFlatRec(road, static_cast<tRoadSOHead *>(e->Record)); return 0;
    case ROAD_OT_BRIDGE:
    case ROAD_OT_TUNNEL: roadDeleteSpanRec(road, static_cast<tRoadSpanPriv *>(e->Record)); return 0;
    default: return -1;
    }
}

} // namespace

// ---- shared steps ----

double roadSORad(double deg)
{
    return deg * M_PI / 180.0;
}

double roadSODeg(double rad)
{
    return rad * 180.0 / M_PI;
}

// Builds yaw about z, times pitch about y, times roll about x, all in radians. The columns are the
// turned x, y and z axes in the outer frame. With yaw 90 degrees and no pitch or roll, column 0 is
// (0, 1, 0), so the local x axis points along y. A positive pitch makes R[2][0] negative, which
// tips the x axis downwards.
void roadSORotation(double yaw, double pitch, double roll, double R[3][3])
{
    const double cy = std::cos(yaw), sy = std::sin(yaw), cp = std::cos(pitch), sp = std::sin(pitch);
    const double cr = std::cos(roll), sr = std::sin(roll);
    R[0][0] = cy * cp, R[0][1] = cy * sp * sr - sy * cr, R[0][2] = cy * sp * cr + sy * sr;
    R[1][0] = sy * cp, R[1][1] = sy * sp * sr + cy * cr, R[1][2] = sy * sp * cr - cy * sr;
    R[2][0] = -sp, R[2][1] = cp * sr, R[2][2] = cp * cr;
}

int roadSensorObjItemList(int type)
{
    const tKindRow *r = rowOf(type);
    // The -1 stands for a type that has no list; callers pass it straight on to
    // roadRefLineGetItemList.
    return r ? r->list : -1;
}

// Sets only the identity fields. Both object ids stay -1 until roadSORegister has a table id, and
// the position fields are left to the caller.
void roadSOHeadInit(tRoadSOHead *h, int type, int carrierId, int dependsOnId)
{
    h->type = type;
    h->carrierId = carrierId;
    h->dependsOnId = dependsOnId;
    h->objId = -1;
    h->item.ObjId = -1;
}

// Takes over the record in every case: on each -1 return it has been given to release, so the
// caller must not touch or free it afterwards. A false copied says that filling the record already
// failed; passing that in here lets the caller share the one clean-up path.
int roadSORegister(tRoadInst *road, tRoadObjEntry *carrier, tRoadSOHead *h, void *record, bool copied,
                   int wantedId, void (*release)(void *record))
{
    const int id = copied ? roadAddObject(road, carrier->Id, h->type, record, wantedId) : -1;
    if (id < 0) return release(record), -1;
    // The id has to be in the head before the list step, because roadSOItemListAdd copies it from
    // there into the item.
    h->objId = id;
    if (roadSOItemListAdd(road, carrier, h) != 0) {
        // The object is deleted by its id before its record is released, so no table entry is left
        // for a record that is gone.
        roadDeleteObject(road, id);
        return release(record), -1;
    }
    return id;
}

// Needs h->objId to be set. The list receives a pointer into the record, not a separate item, so
// the record must stay where it is until roadSOItemListRemove has taken the item out.
int roadSOItemListAdd(tRoadInst *, tRoadObjEntry *carrier, tRoadSOHead *h)
{
    tRoadItemList *l = roadRefLineGetItemList(carrier, roadSensorObjItemList(h->type));
    if (!l) return ROAD_ERR_MEMORY;
    h->item.ObjId = h->objId;
    return roadItemListAddItem(l, &h->item, 1) == 0 ? 0 : ROAD_ERR_MEMORY;
}

// Turns the given s values, each with its own reference, into positions on the line, and stores
// the start in the head and both ends in the list item. start and end are returned as (s, t)
// pairs. A -1 from the last step comes after st, item.s and item.sEnd have been written, so a
// failed call may still have moved them.
int roadSOResolveRun(tRoadInst *road, tRoadSOHead *h, double start[2], double end[2])
{
    tRoadObjEntry *e = roadGetObjEntry(road, h->objId);
    if (!e) return -1;
    // Done before the steps that can fail, so none of the -1 returns below skips it.
    roadObjectSetInvalid(e);
    roadUpdateObjectUpdated(road, e);
    const tRoadPosDef pos{h->sGiven[0], h->sGiven[1], h->tGiven, h->lonRef[0], h->lonRef[1], h->latRef};
    const int limit = roadObjectGetLonRefLimit(road, e);
    if (roadObjectGetST(road, e, h->dependsOnId, &pos, limit, limit, start, end) != 0) return -1;
    roadObjectWarnOutside(road, e, h->dependsOnId, h->sGiven[0], h->lonRef[0], start[0], nullptr);
    h->st[0] = start[0], h->st[1] = start[1];
    // The run kept in the item is measured along the line, whatever end the given values count
    // from. The reversal of geometry objects reads this pair to find out how many instances fit.
    h->item.s = start[0], h->item.sEnd = end[0];
    double dir[2], normal[3];
    // Only the point at the start is kept; direction and normal are computed into locals and
    // dropped.
    if (roadRefLineObjectEvalST(road, e, h->st, h->xyz, dir, normal) != 0) return -1;
    return 0;
}

// Gives the lateral position at s. Without a lane topology on the carrier the given t is final.
// With one, the offset of the lateral reference at s is added, so tGiven 1.5 with an offset of
// -3.5 gives -2.0. Since the offset depends on s, callers ask again for each s they need. On -1,
// *t holds the given value without the offset.
int roadSOLateralAt(tRoadInst *road, const tRoadSOHead *h, double s, double *t, bool *onLinkLine)
{
    *onLinkLine = roadLaneTopologyGet(road, h->carrierId, nullptr, nullptr) != nullptr;
    *t = h->tGiven;
    if (!*onLinkLine) return 0;
    double w, dw, off, dt;
    if (roadLaneTopologyGetLatRefWT(road, h->carrierId, s, h->latRef, &w, &dw, &off, &dt) != 0) return -1;
    *t += off;
    return 0;
}

// Accepts a null list whatever n is. Entries below n must have been zeroed or filled, as both
// names are freed; roadSOListNext zeroes each one it hands out.
void roadFreeSensorObjList(tRoadSensorObjListEntry *entries, int n)
{
    for (int i = 0; entries && i < n; i++) free(entries[i].name1), free(entries[i].name2);
    free(entries);
}

// Returns entry n, zeroed, and grows the array when it is full: 10 entries at first, then 20, 40
// and so on. The caller counts n up itself, one at a time, since growth is triggered by n being
// equal to *cap. Growing may move the array, so a pointer from an earlier call must not be used
// after the next one.
tRoadSensorObjListEntry *roadSOListNext(tRoadSensorObjListEntry **list, int n, int *cap)
{
    if (n == *cap) {
        const int grown = *cap ? 2 * *cap : 10;
        void *b = roadMemRealloc(*list, grown, sizeof(tRoadSensorObjListEntry));
        if (!b) {
            // On failure the whole list goes, with the names in its first n entries, and the
            // caller's pointer becomes null. The caller only has to report the error and must not
            // free the list again.
            roadFreeSensorObjList(*list, n);
            *list = nullptr;
            return nullptr;
        }
        *list = static_cast<tRoadSensorObjListEntry *>(b);
        *cap = grown;
    }
    (*list)[n] = tRoadSensorObjListEntry{};
    return &(*list)[n];
}

void roadSOListTrim(tRoadSensorObjListEntry **list, int n, int cap)
{
    // A length of 0 is left alone, so realloc is not asked for an empty block. If the shrink
    // fails, the larger block stays in use, which costs memory but loses no entry.
    if (n > 0 && n < cap)
        if (void *b = roadMemRealloc(*list, n, sizeof(tRoadSensorObjListEntry)))
            *list = static_cast<tRoadSensorObjListEntry *>(b);
}

void roadSOItemListRemove(tRoadInst *road, tRoadSOHead *h)
{
    // A carrier that is already gone, or one without the list, is no error: there is then nothing
    // to take the item out of. The item is found by its address, not by its id.
    tRoadObjEntry *carrier = roadGetObjEntry(road, h->carrierId);
    if (tRoadItemList *l = carrier ? roadRefLineGetItemList(carrier, roadSensorObjItemList(h->type)) : nullptr)
        roadItemListRemoveItemByPtr(l, &h->item);
}

// ---- add, get, set, delete ----

int RoadAddSensorObject(tRoadInst *road, int parentId, int type, const tRoadSensorObj *rec)
{
    // The public call wishes for no particular id; soAdd uses the same path but passes the id from
    // its arguments.
    return roadAddSensorObject(road, parentId, type, rec, -1);
}

// Runs in stages: check the parameters, find the carrier, check what it may carry, let the kind
// module build the record, then queue the update. Nothing has been created up to the switch, so
// the returns before it need no clean-up. The result is the object id or -1, and each refusal
// tested here after the id check logs its reason.
int roadAddSensorObject(tRoadInst *road, int parentId, int type, const tRoadSensorObj *rec, int wantedId)
{
    if (roadCheckObjId(road, AddMsg, parentId, -1) != 0) return -1;
    const tKindRow *row = rowOf(type);
    if (!row) return roadLog(road, -19, ROAD_MSG_ERROR, "%s - invalid object type '%d'", AddMsg, type), -1;
    if (!rec) return roadLog(road, -17, ROAD_MSG_ERROR, "%s - invalid parameters", AddMsg), -1;
    if (roadObjectCheckParams(road, parentId, type, rec) != 0)
        return roadLog(road, -17, ROAD_MSG_ERROR, "%s - invalid parameters", AddMsg), -1;
    tRoadObjEntry *parent = roadGetObjEntry(road, parentId);
    int onId = -1;
    // The parent named by the caller need not be the carrier. The call returns the object that
    // will hold the new one and puts into onId the object it depends on, with -1 for none.
    tRoadObjEntry *carrier = roadObjectGetRefLineAsParentObject(road, type, parent, &onId);
    // Only signs and lights hang on a mount; no other kind can be placed on one.
    const bool part = type == ROAD_OT_TRFSIGN || type == ROAD_OT_TRFLIGHT;
    if (carrier && !part && carrier->Type != ROAD_OT_REFLINE) carrier = nullptr;
    if (!carrier) return roadLog(road, -19, ROAD_MSG_ERROR, "%s - failed to get parent", AddMsg), -1;
    if (onId != -1) {
        const tRoadObjEntry *on = roadGetObjEntry(road, onId);
        // The combination is judged by the carrier's type as found, not by the type of the parent
        // the caller named.
        if (!on || !roadIsValidDependsOnComb(road, type, carrier->Type, on->Type))
            return roadLog(road, -19, ROAD_MSG_ERROR, "%s - invalid dependsOn object type", AddMsg), -1;
    }
    // For a sign or light on a mount lineOfEntry gives nullptr, so the tests of the line are
    // skipped.
    if (const tRoadRefLinePriv *line = lineOfEntry(carrier)) {
        // A line without segments has no s range to place anything on.
        if (line->segCount == 0)
            return roadLog(road, -19, ROAD_MSG_ERROR, "%s - invalid reference line", AddMsg), -1;
        if (line->kind == ROAD_RL_PATH)
            return roadLog(road, -19, ROAD_MSG_ERROR, "%s - cannot add object of type %s to path reference line",
                           AddMsg, RoadObjectType2Str(type)),
                   -1;
        // This refuses markings, paintings, surfaces, bridges and tunnels on a global line, the
        // five rows of the table with onGlobal false.
        if (line->kind == ROAD_RL_GLOBAL && !row->onGlobal)
            return roadLog(road, -19, ROAD_MSG_ERROR,
                           "%s - cannot add object of type %s to global reference line", AddMsg,
                           RoadObjectType2Str(type)),
                   -1;
    }
    int id = -1;
    bool existing = false;
    // Each case passes the union member of its type, so rec must have been filled for exactly this
    // type. Signs, lights and paintings are defined without onId. Bridges and tunnels get the
    // whole record, as they share one function but not one member.
    switch (type) {
    case ROAD_OT_MOUNT: id = roadDefMount(road, carrier, onId, &rec->Mount, wantedId, &existing); break;
    case ROAD_OT_TRFSIGN: id = roadDefTrfSign(road, carrier, &rec->TrfSign, wantedId); break;
    case ROAD_OT_TRFLIGHT: id = roadDefTrfLight(road, carrier, &rec->TrfLight, wantedId); break;
    case ROAD_OT_TRFBARRIER: id = roadDefSOLine(road, carrier, onId, type, &rec->TrfBarrier, wantedId); break;
    case ROAD_OT_ROADMARKING: id = roadDefSOLine(road, carrier, onId, type, &rec->RoadMarking, wantedId); break;
    case ROAD_OT_GUIDEPOST: id = roadDefGuidePost(road, carrier, onId, &rec->GuidePost, wantedId); break;
    case ROAD_OT_TREESTRIP: id = roadDefTreeStrip(road, carrier, onId, &rec->TreeStrip, wantedId); break;
    case ROAD_OT_GEOMETRY: id = roadDefGeometry(road, carrier, onId, &rec->Geometry, wantedId); break;
    case ROAD_OT_ROADPAINTING: id = roadDefRoadPainting(road, carrier, &rec->RoadPainting, wantedId); break;
    case ROAD_OT_ROADSURFACE: id = roadDefRoadSurface(road, carrier, onId, &rec->RoadSurface, wantedId); break;
    case ROAD_OT_SIGNPLATE: id = roadDefSignPlate(road, carrier, onId, &rec->SignPlate, wantedId); break;
    case ROAD_OT_BRIDGE:
    case ROAD_OT_TUNNEL: id = roadDefSpan(road, carrier, onId, type, rec, wantedId); break;
    default: break;
    }
    if (id < 0) return -1;
    // Only roadDefMount can set this flag. The id returned then belongs to an object that was
    // there before, and its dependencies are not registered a second time.
    if (existing) { // the mount that stands there already, queued again
        roadUpdateSet(road, id);
        return id;
    }
    if (type == ROAD_OT_ROADPAINTING) onId = -1; // kept on its reference line alone
    // The dependencies are entered first and the object is queued last, so it is already linked
    // when its update is requested.
    if (onId != -1) roadObjectSetDependencies(road, onId, id);
    roadUpdateSetDependenciesAdd(road, id);
    roadUpdateSet(road, id);
    return id;
}

// The id is checked before rec, so a bad id gives ROAD_ERR_OBJID even when rec is null. The type
// of the object decides which member of rec is filled; a caller that does not know it must ask for
// the type before reading the record.
int RoadGetSensorObject(tRoadInst *road, int id, tRoadSensorObj *rec)
{
    if (roadCheckObjId(road, "Get sensor object", id, -1) != 0) return ROAD_ERR_OBJID;
    const tRoadObjEntry *e = roadGetObjEntry(road, id);
    if (!rec) return roadLog(road, -1, ROAD_MSG_ERROR, "Get sensor object - invalid parameter 'rec'"), -1;
    switch (e->Type) {
    case ROAD_OT_MOUNT: return roadCpMount2RoadMount(road, static_cast<tRoadMountPriv *>(e->Record), &rec->Mount);
    case ROAD_OT_TRFSIGN:
        return roadCpTrfSign2RoadTrfSign(road, static_cast<tRoadTrfSignPriv *>(e->Record), &rec->TrfSign);
    case ROAD_OT_TRFLIGHT:
        return roadCpTrfLight2RoadTrfLight(road, static_cast<tRoadTrfLightPriv *>(e->Record), &rec->TrfLight);
    case ROAD_OT_TRFBARRIER:
        return roadCpTrfBarrier2RoadTrfBarrier(road, static_cast<tRoadSOLinePriv *>(e->Record), &rec->TrfBarrier);
    case ROAD_OT_ROADMARKING:
        return roadCpRoadMarking2RoadRoadMarking(road, static_cast<tRoadSOLinePriv *>(e->Record), &rec->RoadMarking);
    case ROAD_OT_GUIDEPOST:
        return roadCpGuidePost2RoadGuidePost(road, static_cast<tRoadGuidePostPriv *>(e->Record), &rec->GuidePost);
    case ROAD_OT_TREESTRIP:
        return roadCpTreeStrip2RoadTreeStrip(road, static_cast<tRoadTreeStripPriv *>(e->Record), &rec->TreeStrip);
    case ROAD_OT_GEOMETRY:
        return roadCpGeometry2RoadGeometry(road, static_cast<tRoadGeometryPriv *>(e->Record), &rec->Geometry);
    case ROAD_OT_ROADPAINTING:
        return roadCpRoadPainting2RoadRoadPainting(road, static_cast<tRoadPaintingPriv *>(e->Record),
                                                   &rec->RoadPainting);
    case ROAD_OT_ROADSURFACE:
        return roadCpRoadSurface2RoadRoadSurface(road, static_cast<tRoadSurfacePriv *>(e->Record), &rec->RoadSurface);
    case ROAD_OT_SIGNPLATE:
        return roadCpSignPlate2RoadSignPlate(road, static_cast<tRoadSignPlatePriv *>(e->Record), &rec->SignPlate);
    case ROAD_OT_BRIDGE:
    // The whole record goes down because bridge and tunnel are kept in one private type but have
    // separate public ones.
    case ROAD_OT_TUNNEL: return roadCpSpan2Public(road, static_cast<tRoadSpanPriv *>(e->Record), rec);
    default:
        return roadLog(road, -1, ROAD_MSG_ERROR, "Get sensor object - object %h has invalid object type '%d'", id,
                       e->Type),
               -1;
    }
}

// Writes the public record into the private one and queues the object. The member of rec that is
// read follows from the type of the stored object, so a record filled for another kind would be
// misread.
int RoadSetSensorObject(tRoadInst *road, int id, const tRoadSensorObj *rec)
{
    if (roadCheckObjId(road, "Set sensor object", id, -1) != 0) return ROAD_ERR_OBJID;
    const tRoadObjEntry *e = roadGetObjEntry(road, id);
    if (!rec) return roadLog(road, -1, ROAD_MSG_ERROR, "Set sensor object - invalid parameter 'rec'"), -1;
    int rc;
    switch (e->Type) {
    case ROAD_OT_MOUNT: rc = roadCpRoadMount2Mount(road, static_cast<tRoadMountPriv *>(e->Record), &rec->Mount); break;
    case ROAD_OT_TRFSIGN:
        rc = roadCpRoadTrfSign2TrfSign(road, static_cast<tRoadTrfSignPriv *>(e->Record), &rec->TrfSign);
        break;
    case ROAD_OT_TRFLIGHT:
        rc = roadCpRoadTrfLight2TrfLight(road, static_cast<tRoadTrfLightPriv *>(e->Record), &rec->TrfLight);
        break;
    case ROAD_OT_TRFBARRIER: // a barrier's chain never takes its parameters
        // When the chain does not take the parameters, the barrier's own record does. Either way
        // the path leads to the update request at the end, unlike a marking taken by its chain.
        rc = roadCTLSetTBParams(road, id, &rec->TrfBarrier) == 0
                 ? 0
                 : roadCpRoadTrfBarrier2TrfBarrier(road, static_cast<tRoadSOLinePriv *>(e->Record), &rec->TrfBarrier);
        break;
    case ROAD_OT_ROADMARKING: // the chain may take a marking's, for all its markings
        // This return skips the update request below; it is reached only when the chain has
        // accepted the parameters. Otherwise the marking's own record is written, as for the other
        // kinds.
        if (roadCTLSetRMParams(road, id, &rec->RoadMarking) == 0) return 0;
        rc = roadCpRoadRoadMarking2RoadMarking(road, static_cast<tRoadSOLinePriv *>(e->Record), &rec->RoadMarking);
        break;
    case ROAD_OT_GUIDEPOST:
        rc = roadCpRoadGuidePost2GuidePost(road, static_cast<tRoadGuidePostPriv *>(e->Record), &rec->GuidePost);
        break;
    case ROAD_OT_TREESTRIP:
        rc = roadCpRoadTreeStrip2TreeStrip(road, static_cast<tRoadTreeStripPriv *>(e->Record), &rec->TreeStrip);
        break;
    case ROAD_OT_GEOMETRY:
        rc = roadCpRoadGeometry2Geometry(road, static_cast<tRoadGeometryPriv *>(e->Record), &rec->Geometry);
        break;
    case ROAD_OT_ROADPAINTING:
        rc = roadCpRoadRoadPainting2RoadPainting(road, static_cast<tRoadPaintingPriv *>(e->Record),
                                                 &rec->RoadPainting);
        break;
    case ROAD_OT_ROADSURFACE:
        rc = roadCpRoadRoadSurface2RoadSurface(road, static_cast<tRoadSurfacePriv *>(e->Record), &rec->RoadSurface);
        break;
    case ROAD_OT_SIGNPLATE:
        rc = roadCpRoadSignPlate2SignPlate(road, static_cast<tRoadSignPlatePriv *>(e->Record), &rec->SignPlate);
        break;
    case ROAD_OT_BRIDGE:
    case ROAD_OT_TUNNEL: rc = roadCpPublic2Span(road, static_cast<tRoadSpanPriv *>(e->Record), rec); break;
    default: return roadLog(road, -1, ROAD_MSG_ERROR, "Set sensor object - invalid object type '%d'", e->Type), -1;
    }
    // A refused record queues nothing, and the code of the kind module is passed on unchanged.
    if (rc != 0) return rc;
    roadUpdateSet(road, id);
    return 0;
}

int RoadDeleteSensorObject(tRoadInst *road, int id)
{
    if (const int rc = roadCheckObjId(road, "Deleting sensor object", id, -1); rc != 0) return rc;
    tRoadObjEntry *e = roadGetObjEntry(road, id);
    if (e->Type == ROAD_OT_MOUNT) {
        // Its parts first, the last one first.
        tRoadMountPriv *m = static_cast<tRoadMountPriv *>(e->Record);
        // Signs and lights hold their index in this array, and taking the last part shifts no
        // other index. The loop ends only when nParts reaches 0, so the delete of a sign or light
        // has to take its part out of the array; a version that left it there would loop forever.
        while (m->nParts > 0) {
            const tRoadSOHead *p = m->parts[m->nParts - 1].obj;
            tRoadObjEntry *pe = p ? roadGetObjEntry(road, p->objId) : nullptr;
            // A slot without an object or table entry, or one whose delete fails, is removed by
            // hand, so that the count still goes down by one.
            if (!pe || deleteOne(road, pe) != 0) roadMountRemovePart(m, m->nParts - 1);
        }
    }
    return deleteOne(road, e);
}

// The result has three meanings: a positive number is the count of parts that keep the mount in
// place, 0 says it was deleted, and a negative code is an error. A caller that tests only for
// nonzero would take a mount in use for a failure.
int RoadDeleteUnusedMount(tRoadInst *road, int mountId)
{
    if (const int rc = roadCheckObjId(road, "Delete unused mount", mountId, ROAD_OT_MOUNT); rc != 0) return rc;
    const tRoadMountPriv *m = roadMountOf(road, mountId);
    if (m->nParts > 0) return m->nParts;
    return RoadDeleteSensorObject(road, mountId);
}

// ---- queries ----

int RoadSensorObjectGetPosition(tRoadInst *road, int id, tRoadSensorObjPos *pos)
{
    if (roadCheckObjId(road, "Getting sensor object position", id, -1) != 0) return ROAD_ERR_OBJID;
    if (!pos) return -1;
    *pos = tRoadSensorObjPos{};
    const tRoadObjEntry *e = roadGetObjEntry(road, id);
    // A mount answers from its own record, with the angles converted to degrees in the order roll,
    // pitch, heading. Its mountId is -1, because it hangs on no other mount.
    if (e->Type == ROAD_OT_MOUNT) {
        const tRoadMountPriv *m = static_cast<const tRoadMountPriv *>(e->Record);
        pos->mountId = -1;
        for (int j = 0; j < 3; j++) pos->xyz[j] = m->h.xyz[j];
        pos->rpy[0] = roadSODeg(m->roll), pos->rpy[1] = roadSODeg(m->pitch), pos->rpy[2] = roadSODeg(m->heading);
        return 0;
    }
    if (e->Type == ROAD_OT_TRFSIGN) {
        const tRoadTrfSignPriv *s = static_cast<const tRoadTrfSignPriv *>(e->Record);
        // The parent's type is tested before the mount pointer is handed on, so a sign whose
        // parent is not a mount gives -1 with the position zeroed.
        if (!e->Parent || e->Parent->Type != ROAD_OT_MOUNT) return -1;
        return roadMountPartPos(road, &s->h, s->mount, s->part, s->orient, pos);
    }
    if (e->Type == ROAD_OT_TRFLIGHT) {
        const tRoadTrfLightPriv *l = static_cast<const tRoadTrfLightPriv *>(e->Record);
        if (!e->Parent || e->Parent->Type != ROAD_OT_MOUNT) return -1;
        return roadMountPartPos(road, &l->h, l->mount, l->part, l->orient, pos);
    }
    // The other kinds have no single position; pos has been zeroed by then, so nothing stale
    // remains in it.
    return -1;
}

int RoadGetSensorObjectList(tRoadInst *road, int id, int useTerrain, tRoadSensorObjListEntry **list)
{
    if (roadCheckObjId(road, "Getting sensor object list", id, -1) != 0) return ROAD_ERR_OBJID;
    // The list must come in as a null pointer. A pointer left over from an earlier call is refused
    // rather than overwritten, which would lose the block it points to.
    if (!list || *list)
        return roadLog(road, -1, ROAD_MSG_ERROR, "Getting sensor object list - invalid parameter 'list'"), -1;
    switch (roadGetObjEntry(road, id)->Type) {
    case ROAD_OT_GUIDEPOST: return roadGetGuidePostList(road, id, useTerrain, list);
    case ROAD_OT_TREESTRIP: return roadGetTreeList(road, id, useTerrain, -1, list);
    case ROAD_OT_GEOMETRY: return roadGetGeometryList(road, id, useTerrain, list);
    // For these kinds the result is 0 and *list stays null, the same as an empty list.
    default: return 0; // the kinds that stand alone
    }
}

int RoadGetMountObjIds(tRoadInst *road, int id, int **ids)
{
    if (!ids) return -1;
    *ids = nullptr;
    if (const int rc = roadCheckObjId(road, "getting mount objIds", id, -1); rc != 0) return rc;
    // The id may name something other than the line itself, as long as a reference line can be
    // found for it; the list is therefore read from the entry of line->id and not from that of id.
    tRoadRefLinePriv *line = roadRefLineGet(road, id);
    if (!line)
        return roadLog(road, -1, ROAD_MSG_ERROR, "Getting mount object ids - invalid parent type '%d'",
                       RoadGetObjectType(road, id)),
               -1;
    const tRoadItemList *l = roadRefLineGetItemList(roadGetObjEntry(road, line->id), 2);
    std::vector<int> v;
    // The ids come out in the order of the item list; a line without a mount list gives 0.
    for (int i = 0; l && i < l->nItems; i++) v.push_back(l->Item[i]->ObjId);
    return handOut(v, ids);
}

int RoadGetTrfSignObjIds(tRoadInst *road, int mountId, int **ids)
{
    return partIds(road, "getting traffic sign objIds", mountId, ROAD_MOUNTPART_SIGN, ids);
}

int RoadGetTrfLightObjIds(tRoadInst *road, int mountId, int **ids)
{
    return partIds(road, "getting traffic light objIds", mountId, ROAD_MOUNTPART_LIGHT, ids);
}

int RoadGetMountPartObjIds(tRoadInst *road, int mountId, int **ids)
{
    // The -1 is no part kind but switches the filter off, so signs and lights come out together in
    // the order of the parts.
    return partIds(road, "getting mount part objIds", mountId, -1, ids);
}

// ---- boxes ----

namespace {

// Allocates one box and hands it to the list. ext holds full edge lengths, not halves. Only the x
// and y axes are stored, the first two columns of R; the third follows from them, as R is a
// rotation. After success the box is the list's, to be freed by roadSOBoxListFree.
int addBox(tRoadXYItemList *list, int id, int kind, const double centre[3], const double ext[3],
           const double R[3][3])
{
    auto *b = static_cast<tRoadSOBox *>(roadMemCalloc(1, sizeof(tRoadSOBox)));
    if (!b) return ROAD_ERR_MEMORY;
    for (int j = 0; j < 3; j++) {
        b->centre[j] = b->key[j] = centre[j];
        b->ext[j] = ext[j];
        b->xAxis[j] = R[j][0];
        b->yAxis[j] = R[j][1];
    }
    b->objId = b->objId2 = id;
    b->kind = kind;
    // If the list does not take the box nobody else knows it, so it is freed here.
    if (roadXYItemListAddItem(list, b->centre, b) != 0) {
        free(b);
        return ROAD_ERR_MEMORY;
    }
    return 0;
}

} // namespace

int roadSOAddBox(tRoadXYItemList *list, int id, int kind, const double centre[3], const double ext[3],
                 double heading)
{
    double R[3][3];
    // With pitch and roll 0 the z axis stays vertical: this version is for upright boxes, and
    // roadSOAddBoxR is for tilted ones.
    roadSORotation(heading, 0, 0, R);
    return addBox(list, id, kind, centre, ext, R);
}

int roadSOAddBoxR(tRoadXYItemList *list, int id, int kind, const double centre[3], const double ext[3],
                  const double R[3][3])
{
    return addBox(list, id, kind, centre, ext, R);
}

int addMount2XYItemList(tRoadInst *road, int mountId, tRoadXYItemList *list)
{
    const tRoadMountPriv *m = roadMountOf(road, mountId);
    if (!m || !list) return -1;
    // Other mount kinds have no box. The result is still 0, so 0 does not prove that the list has
    // grown.
    if (m->kind != ROAD_MOUNT_POLE1 && m->kind != ROAD_MOUNT_POLE5) return 0;
    // The pole's box turns with the pole: the mount frame of its update.
    const double ext[3] = {2 * m->box[0], 2 * m->box[0], m->height};
    double c[3];
    // The mount's point is the foot of the pole, and the centre lies half the height up along the
    // pole's own z axis, the third column of R. A pole 3 m high has its centre 1.5 m along that
    // axis, which keeps the box on a leaning pole.
    for (int j = 0; j < 3; j++) c[j] = m->h.xyz[j] + 0.5 * m->height * m->R[j][2];
    return addBox(list, mountId, ROAD_SOBOX_MOUNT, c, ext, m->R);
}

int addTrfSign2XYItemList(tRoadInst *road, int signId, tRoadXYItemList *list)
{
    const tRoadTrfSignPriv *s = roadTrfSignOf(road, signId);
    if (!s || !list) return -1;
    // The sign finds its panel by index, so the index is tested against the current number of
    // parts before the array is read.
    if (!s->mount || s->part < 0 || s->part >= s->mount->nParts) return -1;
    const tRoadMountPart &p = s->mount->parts[s->part];
    double R[3][3];
    roadSORotation(p.wYaw, p.wPitch, p.wRoll, R);
    // The panel is a plate 5 mm thick. Its centre is moved by half of that, 0.0025 m, along the
    // facing axis, so the back of the box lies at the sign's point and the front 5 mm ahead of it.
    const double ext[3] = {0.005, p.width, p.hgt};
    double c[3];
    for (int j = 0; j < 3; j++) c[j] = s->h.xyz[j] + 0.0025 * R[j][0];
    return addBox(list, signId, ROAD_SOBOX_TRFSIGN, c, ext, R);
}

int addTrfLight2XYItemList(tRoadInst *road, int lightId, tRoadXYItemList *list)
{
    const tRoadTrfLightPriv *l = roadTrfLightOf(road, lightId);
    if (!l || !list) return -1;
    if (!l->mount || l->part < 0 || l->part >= l->mount->nParts) return -1;
    const tRoadMountPart &p = l->mount->parts[l->part];
    double R[3][3], ext[3], off;
    roadSORotation(p.wYaw, p.wPitch, p.wRoll, R);
    // Size and offset depend only on the kind of light. The offset is measured from the light's
    // point along its facing axis, as the 2.5 mm of a sign are, and moves the centre of the box
    // there.
    roadTrfLightBox(l->kind, ext, &off);
    double c[3];
    for (int j = 0; j < 3; j++) c[j] = l->h.xyz[j] + off * R[j][0];
    return addBox(list, lightId, ROAD_SOBOX_TRFLIGHT, c, ext, R);
}

void roadSOBoxListFree(tRoadXYItemList *list)
{
    if (!list) return;
    // The boxes are freed first because the list's array holds the pointers to them; once the list
    // has been freed they could not be reached.
    for (int i = 0; i < list->n; i++) free(list->ByX[i]);
    roadXYItemListFree(list);
}

// ---- reversal ----

namespace {

// An offset angle turned round: + 180 degrees below 180 (179.999999999 for the one-point kinds),
// else - 180.
double turnedRound(double rad, double below = 180)
{
    // 90 degrees becomes 270, and 270 becomes 90. The limit matters at 180: an angle that the
    // conversion from radians leaves a hair under 180 would become almost 360 with the plain
    // limit, while the lower one sends it to about 0. The result is not brought into a fixed
    // range.
    return roadSODeg(rad) < below ? rad + M_PI : rad - M_PI;
}

// The references of a run: both reversed when equal, else left; its ends exchanged either way.
void reverseRun(tRoadSOHead *h)
{
    // With both ends counted from the line's start, 10 and 30 on a 100 m line become 30 and 10
    // from its end, the same stretch, now from s 70 to 90. With the start at 10 from the line's
    // start and the end at 20 from its end, the references already fit the new direction, and
    // exchanging the values is enough.
    if (h->lonRef[0] == h->lonRef[1]) h->lonRef[0] = h->lonRef[1] = roadReverseLonRef(h->lonRef[0]);
    std::swap(h->sGiven[0], h->sGiven[1]);
}

void mirrorLateral(tRoadSOHead *h)
{
    h->tGiven = -h->tGiven;
    // A lateral reference carries its side in its sign, so left and right change places by
    // negation. The reference line itself has no side and keeps its value.
    if (h->latRef != ROAD_LATREF_REFLINE) h->latRef = -h->latRef;
}

// The kinds beside the mounts on a line whose direction is being reversed.
void reverseOthers(tRoadInst *road, tRoadObjEntry *le)
{
    // Lists 7 to 14 cover tree strips, geometry objects, guide posts, paintings, sign plates,
    // bridges, tunnels and surfaces. Signs and lights are turned through their mounts in
    // roadReverseSensorObjectDef.
    for (int list = 7; list <= 14; list++) {
        const tRoadItemList *l = roadRefLineGetItemList(le, list);
        for (int i = 0; l && i < l->nItems; i++) {
            tRoadSOHead *h = headOfItem(l->Item[i]);
            switch (h->type) {
            case ROAD_OT_TREESTRIP:
            case ROAD_OT_GUIDEPOST:
                mirrorLateral(h);
                reverseRun(h);
                break;
            case ROAD_OT_GEOMETRY: {
                // The end moved to the last instance first.
                auto *g = reinterpret_cast<tRoadGeometryPriv *>(h);
                // From here on both ends count from the same reference, so the new end can be
                // worked out from the start by plain addition.
                h->lonRef[1] = h->lonRef[0];
                // The division is cut off to whole spacings: a run from 10 to 35 with spacing 10
                // gives n = 2, so the last instance stands at 30. A spacing of practically 0 gives
                // n = 0 and avoids the division. item.s and item.sEnd must still be those of the
                // last update.
                const int n = std::fabs(g->spacing) <= 1e-9 ? 0 : int((h->item.sEnd - h->item.s) / g->spacing);
                const bool forward = h->lonRef[0] == RLR_Node0 || h->lonRef[0] == RLR_LinkNode0;
                // Counted from the start of a line or link the instances go up, counted from the
                // end they go down. In the example the end becomes 10 + 2 * 10 = 30. After the
                // exchange below the row starts there and the instances keep their places;
                // starting at 35 would shift them all by 5 m.
                h->sGiven[1] = h->sGiven[0] + (forward ? n : -n) * g->spacing;
                mirrorLateral(h);
                g->heading = turnedRound(g->heading);
                h->lonRef[0] = h->lonRef[1] = roadReverseLonRef(h->lonRef[0]);
                std::swap(h->sGiven[0], h->sGiven[1]);
                break;
            }
            case ROAD_OT_ROADPAINTING: {
                auto *p = reinterpret_cast<tRoadPaintingPriv *>(h);
                mirrorLateral(h);
                p->heading = turnedRound(p->heading, 179.999999999);
                // A painting has one point, so both references follow the first and the given s
                // stays as it is: the same distance counted from the same physical end.
                h->lonRef[0] = h->lonRef[1] = roadReverseLonRef(h->lonRef[0]);
                break;
            }
            case ROAD_OT_SIGNPLATE: {
                auto *p = reinterpret_cast<tRoadSignPlatePriv *>(h);
                mirrorLateral(h);
                p->headingOff = turnedRound(p->headingOff, 179.999999999);
                h->lonRef[0] = h->lonRef[1] = roadReverseLonRef(h->lonRef[0]);
                break;
            }
            case ROAD_OT_ROADSURFACE: {
                auto *p = reinterpret_cast<tRoadSurfacePriv *>(h);
                mirrorLateral(h);
                p->angle = turnedRound(p->angle, 179.999999999);
                // Each reference is reversed on its own and the given values are not exchanged, so
                // each of the two points keeps its place on the road.
                h->lonRef[0] = roadReverseLonRef(h->lonRef[0]);
                h->lonRef[1] = roadReverseLonRef(h->lonRef[1]);
                break;
            }
            case ROAD_OT_BRIDGE:
            case ROAD_OT_TUNNEL: {
                auto *p = reinterpret_cast<tRoadSpanPriv *>(h);
                // Skew and margin belong to the ends of the span, so they change places together
                // with the ends. There is no lateral part to mirror.
                std::swap(p->skew[0], p->skew[1]);
                std::swap(p->margin[0], p->margin[1]);
                reverseRun(h);
                break;
            }
            // A head of another type is left unchanged and is not queued either.
            default: continue;
            }
            // The definitions now describe the turned line, but the positions derived from them
            // are still the old ones until this update has run.
            roadUpdateSet(road, h->objId);
        }
    }
}

} // namespace

// Rewrites the definitions of all objects on the line so that they describe the same places after
// the line has changed direction. An id that is no reference line is ignored. The resolved
// positions are not touched here.
void roadReverseSensorObjectDef(tRoadInst *road, int refLineId)
{
    tRoadObjEntry *le = roadGetObjEntry(road, refLineId);
    if (!lineOfEntry(le)) return;
    reverseOthers(road, le);
    const tRoadItemList *mounts = roadRefLineGetItemList(le, 2);
    for (int i = 0; mounts && i < mounts->nItems; i++) {
        tRoadMountPriv *m = roadMountOf(road, mounts->Item[i]->ObjId);
        if (!m) continue;
        m->h.tGiven = -m->h.tGiven;
        // ROAD_LATREF_REFLINE and -99 are kept as they are, since negating them would not name the
        // other side of the road. The parts below have their own exceptions, 98 and 99.
        if (m->h.latRef != ROAD_LATREF_REFLINE && m->h.latRef != -99) m->h.latRef = -m->h.latRef;
        // A mount stands at one s, so there are no ends to exchange; the given distance stays and
        // counts from the other reference.
        m->h.lonRef[0] = m->h.lonRef[1] = roadReverseLonRef(m->h.lonRef[0]);
        for (int k = 0; k < m->nParts; k++) {
            tRoadSOHead *p = m->parts[k].obj;
            if (!p) continue;
            p->tGiven = -p->tGiven;
            if (p->latRef != 98 && p->latRef != 99 && p->latRef != ROAD_LATREF_REFLINE) p->latRef = -p->latRef;
            if (p->type == ROAD_OT_TRFSIGN) {
                auto *s = reinterpret_cast<tRoadTrfSignPriv *>(p);
                // The orientation is signed too and turns with the side.
                s->orient = -s->orient;
            } else if (p->type == ROAD_OT_TRFLIGHT) {
                auto *l = reinterpret_cast<tRoadTrfLightPriv *>(p);
                l->orient = -l->orient;
            }
        }
        // One request for the mount is enough for its parts, because their own update does nothing
        // and the mount's places them.
        roadUpdateSet(road, m->h.objId);
    }
    // Barriers and markings are turned by the module that owns their record, one object at a time.
    for (int list : {5, 6}) {
        const tRoadItemList *l = roadRefLineGetItemList(le, list);
        for (int i = 0; l && i < l->nItems; i++)
            if (tRoadSOLinePriv *o = roadSOLineOf(road, l->Item[i]->ObjId)) roadReverseSOLine(road, o);
    }
}

// ---- kinds and services ----

namespace {

// The functions from here on give the public calls the signatures of the kind record. This one
// takes parent, type, record and wanted id out of the argument block.
int soAdd(tRoadInst *road, const tRoadAddArgs *a)
{
    return roadAddSensorObject(road, a->ParentId, a->Type, static_cast<const tRoadSensorObj *>(a->Record), a->Id);
}
int soGet(tRoadInst *road, int id, void *record, void *)
{
    return RoadGetSensorObject(road, id, static_cast<tRoadSensorObj *>(record));
}
int soSet(tRoadInst *road, int id, void *record, int)
{
    // The last parameter of the hook is ignored; a set is always handled as a whole record.
    return RoadSetSensorObject(road, id, static_cast<const tRoadSensorObj *>(record));
}
int soDelete(tRoadInst *road, int id)
{
    return RoadDeleteSensorObject(road, id);
}
void signFree(tRoadInst *, int, void *record)
{
    roadFreeTrfSignContent(static_cast<tRoadSOTrfSign *>(record));
}

int mountUpdate(tRoadInst *road, tRoadObjEntry *e, int)
{
    // A mount that cannot be placed stays in the road, invalid, with its warning.
    if (e->Record) roadUpdateMount(road, static_cast<tRoadMountPriv *>(e->Record), 1);
    return 0;
}
// Signs and lights are placed by their mount's update, which follows theirs.
int partUpdate(tRoadInst *, tRoadObjEntry *, int)
{
    return 0;
}
// A repeated kind that cannot be placed stays in the road, invalid, with its warning.
int rowUpdate(tRoadInst *road, tRoadObjEntry *e, int)
{
    // One function serves eight kinds and picks the update by the entry's type. A new kind that is
    // registered with the row template needs a line here, or its update silently does nothing.
    if (!e->Record) return 0;
    if (e->Type == ROAD_OT_GUIDEPOST) roadUpdateGuidePost(road, static_cast<tRoadGuidePostPriv *>(e->Record));
    if (e->Type == ROAD_OT_TREESTRIP) roadUpdateTreeStrip(road, static_cast<tRoadTreeStripPriv *>(e->Record));
    if (e->Type == ROAD_OT_GEOMETRY) roadUpdateGeoObject(road, static_cast<tRoadGeometryPriv *>(e->Record));
    if (e->Type == ROAD_OT_ROADPAINTING) roadUpdateRoadPainting(road, static_cast<tRoadPaintingPriv *>(e->Record));
    if (e->Type == ROAD_OT_ROADSURFACE) roadUpdateRoadSurface(road, static_cast<tRoadSurfacePriv *>(e->Record));
    if (e->Type == ROAD_OT_SIGNPLATE) roadUpdateSignPlate(road, static_cast<tRoadSignPlatePriv *>(e->Record));
    if (e->Type == ROAD_OT_BRIDGE || e->Type == ROAD_OT_TUNNEL)
        roadUpdateSpan(road, static_cast<tRoadSpanPriv *>(e->Record));
    return 0;
}
void guidePostFree(tRoadInst *, int, void *record)
{
    auto *r = static_cast<tRoadSOGuidePost *>(record);
    // Frees what the public record owns, not the record itself. The pointer is cleared, so a
    // second call does no harm.
    free(r->text);
    r->text = nullptr;
}
void treeStripFree(tRoadInst *, int, void *record)
{
    auto *r = static_cast<tRoadSOTreeStrip *>(record);
    free(r->name);
    r->name = nullptr;
}
int geometryRotPositions(tRoadInst *road, tRoadObjEntry *e, double **points, double **angles, int includeEnd)
{
    return roadGetGeometryRotPositions(road, static_cast<const tRoadGeometryPriv *>(e->Record), includeEnd, points,
                                       angles);
}
void geometryFree(tRoadInst *, int, void *record)
{
    auto *r = static_cast<tRoadSOGeometry *>(record);
    free(r->fname), free(r->text);
    r->fname = r->text = nullptr;
}
int rowLatRef(int type, const void *record, int *latRef)
{
    // The record is the public union and the type tells which member to read. Bridges and tunnels
    // are not in the switch because their kind record has no such hook.
    const auto *r = static_cast<const tRoadSensorObj *>(record);
    switch (type) {
    case ROAD_OT_GUIDEPOST: *latRef = r->GuidePost.latRef; break;
    case ROAD_OT_GEOMETRY: *latRef = r->Geometry.latRef; break;
    case ROAD_OT_TREESTRIP: *latRef = r->TreeStrip.latRef; break;
    case ROAD_OT_ROADPAINTING: *latRef = r->RoadPainting.latRef; break;
    case ROAD_OT_ROADSURFACE: *latRef = r->RoadSurface.latRef; break;
    case ROAD_OT_SIGNPLATE: *latRef = r->SignPlate.latRef; break;
    default: return -1;
    }
    return 0;
}
void flatFree(tRoadInst *, int type, void *record)
{
    auto *r = static_cast<tRoadSensorObj *>(record);
    // Anything that is neither a painting nor a surface is taken for a sign plate, so this hook
    // may be registered for these three types only.
    char **text = type == ROAD_OT_ROADPAINTING  ? &r->RoadPainting.text
                  : type == ROAD_OT_ROADSURFACE ? &r->RoadSurface.text
                                                : &r->SignPlate.text;
    free(*text);
    *text = nullptr;
    // A surface also owns an array of values; its count is reset with it, so the record does not
    // announce values that are gone.
    if (type == ROAD_OT_ROADSURFACE) {
        free(r->RoadSurface.values);
        r->RoadSurface.values = nullptr;
        r->RoadSurface.nValues = 0;
    }
}
// Returns the address of the material pointer inside the record, so a caller can replace the
// material as well as read it. Each of these kinds has slot 0 only.
tRoadMaterialPriv **flatMaterial(tRoadObjEntry *e, int slot)
{
    if (!e->Record || slot != 0) return nullptr;
    switch (e->Type) {
    case ROAD_OT_ROADPAINTING: return &static_cast<tRoadPaintingPriv *>(e->Record)->material;
    case ROAD_OT_ROADSURFACE: return &static_cast<tRoadSurfacePriv *>(e->Record)->material;
    case ROAD_OT_SIGNPLATE: return &static_cast<tRoadSignPlatePriv *>(e->Record)->material;
    case ROAD_OT_BRIDGE:
    case ROAD_OT_TUNNEL: return &static_cast<tRoadSpanPriv *>(e->Record)->material;
    default: return nullptr;
    }
}

int mountDependsOn(tRoadInst *, const tRoadObjEntry *e)
{
    // Reads just the head, which is why barriers, markings and the row kinds can share this hook
    // with the mounts. An entry without a record depends on nothing.
    return e->Record ? static_cast<const tRoadSOHead *>(e->Record)->dependsOnId : -1;
}
int mountLatRef(int, const void *record, int *latRef)
{
    *latRef = static_cast<const tRoadSOMount *>(record)->latRef;
    return 0;
}
// After a mount: its line's item lists are resorted.
int mountSuccessors(tRoadInst *, tRoadObjEntry *e)
{
    // The mount's own work is in phase 15 and the line is entered for phase 16, so the sorting
    // sees positions that have just been updated. The line and row kinds register the same hook.
    if (e->Parent && e->Parent->Type == ROAD_OT_REFLINE)
        if (tRoadUpdList *l = roadUpdateSuccList(e, 15)) roadUpdListInsert(l, e->Parent->Id, 16);
    return 0;
}
// Before a mount: its reference line, the line's owner and the object it depends on.
int mountPredecessors(tRoadInst *road, const tRoadObjEntry *e, tRoadUpdList *lists)
{
    const tRoadObjEntry *rl = e->Parent;
    std::vector<int> before;
    if (rl) before.push_back(rl->Id);
    // A junction's line keeps its owner in ownerId[1] and a link's line in ownerId[0]; the
    // comparison yields that index as 1 or 0. Global lines have no owner to wait for.
    if (const tRoadRefLinePriv *line = lineOfEntry(const_cast<tRoadObjEntry *>(rl)))
        if (line->kind == ROAD_RL_LINK || line->kind == ROAD_RL_JUNCTION) before.push_back(line->ownerId[line->kind == ROAD_RL_JUNCTION]);
    if (e->Record) before.push_back(static_cast<const tRoadSOHead *>(e->Record)->dependsOnId);
    for (int id : before) {
        // dependsOnId may be -1, and an owner may have no entry; such ids are dropped here instead
        // of being tested when they are collected.
        const tRoadObjEntry *o = id >= 0 ? roadGetObjEntry(road, id) : nullptr;
        if (!o) continue;
        const int p = roadUpdateGetPhase(road, o, nullptr);
        // Objects without a pending phase are not waited for; the others are entered with the
        // phase in which they will be done.
        if (p != ROAD_UPD_NONE) roadUpdListInsert(&lists[15], id, p);
    }
    return 0;
}
// One display position (x, y, z) and its heading [deg] in arrays for the caller; 1, or -4.
int handOutRotPosition(const double xy[2], double z, double heading, double **points, double **angles)
{
    *points = static_cast<double *>(malloc(3 * sizeof(double)));
    *angles = static_cast<double *>(malloc(sizeof(double)));
    // If only one of the two allocations worked it is freed again, so on an error the caller gets
    // two null pointers.
    if (!*points || !*angles) {
        free(*points), free(*angles);
        *points = *angles = nullptr;
        return ROAD_ERR_MEMORY;
    }
    (*points)[0] = xy[0], (*points)[1] = xy[1], (*points)[2] = z;
    **angles = roadSODeg(heading);
    return 1;
}
// The last argument of this hook means something different for each kind: here it is poleHead, for
// geometry objects it is includeEnd, and for signs and lights it is unused.
int mountRotPositions(tRoadInst *road, tRoadObjEntry *e, double **points, double **angles, int poleHead)
{
    const auto *m = static_cast<const tRoadMountPriv *>(e->Record);
    double xy[2], h;
    roadGetMountRotPosition(road, m, xy, &h, poleHead);
    return handOutRotPosition(xy, m->h.xyz[2], h, points, angles);
}
int partRotPositions(tRoadInst *road, tRoadObjEntry *e, double **points, double **angles, int)
{
    const tRoadSOHead *h = static_cast<const tRoadSOHead *>(e->Record);
    const tRoadMountPriv *m = nullptr;
    int index = -1, orient = -1;
    // Signs and lights keep mount, part index and orientation in different record types, so they
    // are copied into common locals first. The hook is registered for these two types only, which
    // makes the else branch a light.
    if (e->Type == ROAD_OT_TRFSIGN) {
        const auto *s = static_cast<const tRoadTrfSignPriv *>(e->Record);
        m = s->mount, index = s->part, orient = s->orient;
    } else {
        const auto *l = static_cast<const tRoadTrfLightPriv *>(e->Record);
        m = l->mount, index = l->part, orient = l->orient;
    }
    double xy[2], heading;
    if (roadGetMountPartRotPosition(road, m, index, orient, xy, &heading) != 0) return -1;
    return handOutRotPosition(xy, h->xyz[2], heading, points, angles);
}
int mountChildIds(tRoadInst *, tRoadObjEntry *e, tRoadIdList *ids)
{
    const auto *m = static_cast<const tRoadMountPriv *>(e->Record);
    for (int i = 0; m && i < m->nParts; i++)
        if (m->parts[i].obj && roadIdListAdd(ids, m->parts[i].obj->objId) != 0) return ROAD_ERR_MEMORY;
    return 0;
}

// Whatever mounts remain when the road goes (their lines delete the others with them).
void mountDeleteAll(tRoadInst *road)
{
    int id = 0;
    // The walk goes by id, not by entry pointer, so it can go on after the current entry has been
    // deleted. The ids of the mount's parts disappear with it and are simply no longer found.
    for (tRoadObjEntry *e; (e = roadObjTableNext(&road->Obj, &id)); id++)
        if (e->Type == ROAD_OT_MOUNT) RoadDeleteSensorObject(road, id);
}

// Visits the sensor objects of the lines of one kind, in id order.
void visitLines(tRoadInst *road, int kind, void (*visit)(void *, void *, int), void *ctx)
{
    int id = 0;
    for (tRoadObjEntry *e; (e = roadObjTableNext(&road->Obj, &id)); id++) {
        const tRoadRefLinePriv *line = lineOfEntry(e);
        // A line that has had no item yet may have no lists at all.
        if (!line || line->kind != kind || !line->itemLists) continue;
        // The first two lists do not belong to sensor objects. Every list from 2 up must hold
        // items embedded in a tRoadSOHead, or headOfItem would give a wrong address. The visitor
        // gets the record, and it must not add or remove items while the index runs over the list.
        for (int list = 2; list < ROAD_RL_nItemLists; list++) {
            const tRoadItemList &l = line->itemLists[list];
            for (int i = 0; i < l.nItems; i++) {
                tRoadSOHead *h = headOfItem(l.Item[i]);
                visit(ctx, h, h->type);
            }
        }
    }
}

void visitSensorObjects(tRoadInst *road, void (*visit)(void *, void *, int), void *ctx)
{
    // The id order holds within each of the three passes, not across them. Path lines are left
    // out, since roadAddSensorObject puts nothing on them.
    for (int kind : {ROAD_RL_LINK, ROAD_RL_JUNCTION, ROAD_RL_GLOBAL}) visitLines(road, kind, visit, ctx);
}

void reverseItems(tRoadInst *road, tRoadRefLinePriv *line)
{
    roadReverseSensorObjectDef(road, line->id);
}

// An end of the line moved: a mount counted from that end moves with it (its signs and lights
// follow at its update); the items of other kinds are theirs to move.
void adjustItem(tRoadInst *road, tRoadObjEntry *item, tRoadRefLinePriv *line, double ds, int node, int lsId,
                double lsShift)
{
    if (item->Type != ROAD_OT_MOUNT || !item->Record) return;
    auto *m = static_cast<tRoadMountPriv *>(item->Record);
    // The adjustment works on a copy of the definition, and only a changed s is written back. A
    // mount that does not count from the moved end keeps its values and is not queued.
    tRoadPosDef def{m->h.sGiven[0], m->h.sGiven[1], m->h.tGiven, m->h.lonRef[0], m->h.lonRef[1], m->h.latRef};
    if (!roadRefLineAdjustPos(road, line, &def, m->h.dependsOnId, 0, ds, node, lsId, lsShift)) return;
    // A mount has one position, so both given values are kept equal.
    m->h.sGiven[0] = m->h.sGiven[1] = def.sStart;
    roadUpdateSet(road, item->Id);
}

} // namespace

// Each kind record starts as a copy of k with the four common hooks, then gets its own. Copies are
// made from a template at the moment of copying, so a hook added to k or row further down would
// not reach the kinds copied before.
void roadSensorObjectRegisterKinds(void)
{
    tRoadKind k{};
    k.Add = soAdd;
    k.Get = soGet;
    k.Set = soSet;
    k.Delete = soDelete;

    tRoadKind mount = k;
    mount.RecordSize = sizeof(tRoadSOMount);
    mount.Update = mountUpdate;
    mount.GetDependsOn = mountDependsOn;
    mount.PublicLatRef = mountLatRef;
    mount.Successors = mountSuccessors;
    mount.Predecessors = mountPredecessors;
    mount.ChildIds = mountChildIds;
    mount.DeleteAll = mountDeleteAll;
    mount.RotPositions = mountRotPositions;
    roadKindRegisterDefault(ROAD_OT_MOUNT, &mount);

    // Signs and lights get no dependency, successor or predecessor hooks: they are placed with
    // their mount, whose hooks order the work.
    tRoadKind sign = k;
    sign.RecordSize = sizeof(tRoadSOTrfSign);
    sign.FreeContent = signFree;
    sign.Update = partUpdate;
    sign.RotPositions = partRotPositions;
    roadKindRegisterDefault(ROAD_OT_TRFSIGN, &sign);

    tRoadKind light = k;
    light.RecordSize = sizeof(tRoadSOTrfLight);
    light.Update = partUpdate;
    light.RotPositions = partRotPositions;
    roadKindRegisterDefault(ROAD_OT_TRFLIGHT, &light);

    for (int type : {ROAD_OT_TRFBARRIER, ROAD_OT_ROADMARKING}) {
        tRoadKind line = k;
        line.GetDependsOn = mountDependsOn;
        line.Successors = mountSuccessors;
        line.Predecessors = mountPredecessors;
        // The shared hooks are set first, so the line module receives a record that is already
        // partly filled and can add to it or replace entries.
        roadSOLineKindFill(&line, type);
        roadKindRegisterDefault(type, &line);
    }
    roadCTLRegisterKinds();
    // Guide posts, tree strips and geometry objects: rows along their line, placed like a mount.
    tRoadKind row = k;
    // The template for the eight kinds that rowUpdate serves. It takes the ordering hooks of the
    // mounts, since these read only the head and the parent.
    row.Update = rowUpdate;
    row.GetDependsOn = mountDependsOn;
    row.PublicLatRef = rowLatRef;
    row.Successors = mountSuccessors;
    row.Predecessors = mountPredecessors;
    tRoadKind post = row;
    post.RecordSize = sizeof(tRoadSOGuidePost);
    post.FreeContent = guidePostFree;
    roadKindRegisterDefault(ROAD_OT_GUIDEPOST, &post);
    tRoadKind strip = row;
    strip.RecordSize = sizeof(tRoadSOTreeStrip);
    strip.FreeContent = treeStripFree;
    roadKindRegisterDefault(ROAD_OT_TREESTRIP, &strip);
    tRoadKind geo = row;
    geo.RotPositions = geometryRotPositions;
    geo.RecordSize = sizeof(tRoadSOGeometry);
    geo.FreeContent = geometryFree;
    roadKindRegisterDefault(ROAD_OT_GEOMETRY, &geo);
    // Paintings, surfaces and sign plates: one material each.
    for (int type : {ROAD_OT_ROADPAINTING, ROAD_OT_ROADSURFACE, ROAD_OT_SIGNPLATE}) {
        tRoadKind flat = row;
        // The size of the public record differs between the three types, while all their hooks are
        // shared and tell them apart by type.
        flat.RecordSize = type == ROAD_OT_ROADPAINTING  ? sizeof(tRoadSORoadPainting)
                          : type == ROAD_OT_ROADSURFACE ? sizeof(tRoadSORoadSurface)
                                                        : sizeof(tRoadSOSignPlate);
        flat.FreeContent = flatFree;
        flat.Material = flatMaterial;
        roadKindRegisterDefault(type, &flat);
    }
    // Bridges and tunnels: no lateral reference, one material.
    for (int type : {ROAD_OT_BRIDGE, ROAD_OT_TUNNEL}) {
        tRoadKind span = row;
        span.RecordSize = type == ROAD_OT_BRIDGE ? sizeof(tRoadSOBridge) : sizeof(tRoadSOTunnel);
        // Takes back the hook inherited from the row template; rowLatRef would answer -1 for these
        // two types.
        span.PublicLatRef = nullptr;
        span.Material = flatMaterial;
        roadKindRegisterDefault(type, &span);
    }

    // A service is filled in only while it is still empty. One that was installed earlier stays in
    // force, and running the registration again does not replace it.
    if (!Road_Services.SensorObjects) Road_Services.SensorObjects = visitSensorObjects;
    if (!Road_Services.DeleteTrfSignTypeTable) Road_Services.DeleteTrfSignTypeTable = roadDeleteTrfSignTypeTable;
    if (!RoadRefLine_Services.ItemsReverse) RoadRefLine_Services.ItemsReverse = reverseItems;
    if (!RoadRefLine_Services.ItemAdjust) RoadRefLine_Services.ItemAdjust = adjustItem;
}
