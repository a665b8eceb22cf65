// Road import and export: a whole road merged into another one through the copy engine (ids
// kept where free, unique names renamed, the imported top-level objects gathered in a new group
// and moved onto the road's projection), and a new road made of one object group's members.
// One thread holds both roads for the whole call; nothing here runs per cycle.
#include "road/RoadCopy.h"

#include "road/RoadCopy_Internal.h"
#include "road/core/Road.h"
#include "road/core/RoadGCS.h"
#include "road/geometry/RoadSegment.h"
#include "road/objects/RoadNote.h"
#include "road/objects/RoadObjGroup.h"

#include <cmath>
#include <cstdlib>

namespace {

// Bits the destination takes from the source road while an export copies into it; the full mode
// follows once the copy is done.
const unsigned KeptBits =
    0x8000u | ROAD_MODE_REFFORM | ROAD_MODE_NOERR | ROAD_MODE_NOWARN | ROAD_MODE_NOINFO;

// The import's check: every source object has a copy of the same type with as many
// dependencies each way; the road grew by the source's objects (less the note on the road
// itself, which stays behind) and the new group.
bool importIsCorrect(tRoadInst *road, tRoadInst *src, int before)
{
    // Negative error codes fold into -1, which no id in the loop below can equal, so without a
    // note nothing is skipped.
    const int roadNote = RoadObjectGetAttachedNoteObjId(src, -1);
    const int noteId = roadNote >= 0 ? roadNote : -1;
    // The -1 on the left is the new group. With 10 objects before and 5 in the source, one of them
    // the road's note, the road must now hold 15: 15 - 1 = 10 + 5 - 1.
    if (road->Obj.nObj - 1 != before + src->Obj.nObj - (noteId >= 0 ? 1 : 0)) return false;
    for (int id = 0; id <= src->Obj.MaxUsedId; id++) {
        const tRoadObjEntry *s = roadGetObjEntry(src, id);
        if (!s || id == noteId) continue;
        // The copy ids are kept in the source road, so this check has to run before they are
        // cleared.
        const tRoadObjEntry *d = roadGetObjEntry(road, roadObjectGetCpyId(src, id));
        if (!d || d->Type != s->Type || d->DependsOn.nUsed != s->DependsOn.nUsed ||
            d->Dependents.nUsed != s->Dependents.nUsed)
            return false;
    }
    return true;
}

} // namespace

// Returns 1 when both roads have projections that compare equal, 0 for other successful imports
// and a negative code on failure. Once copying has begun, an error does not end the import: the
// remaining steps still run, and this function takes nothing back out of the road.
int RoadImportRoad(tRoadInst *road, tRoadInst *src, int *groupId)
{
    if (groupId) *groupId = -1;
    if (!road) return ROAD_ERR_ROAD;
    if (!src)
        return roadLog(road, ROAD_ERR_ROAD, ROAD_MSG_ERROR,
                       "Failed to import road instance - invalid source road instance");
    if (RoadGetPathMode(road) != RoadGetPathMode(src))
        return roadLog(road, -1, ROAD_MSG_ERROR,
                       "Failed to import road instance - mismatching driving sides");
    roadObjectFinish(road);
    roadObjectFinish(src);
    // Saved for the restore after the copy. No return may come between the two, or the road would
    // keep the bulk bits and lose its edit bit.
    const unsigned mode = road->Mode;
    road->Mode = (road->Mode & ~unsigned(ROAD_MODE_EDIT)) | ROAD_MODE_BULK | ROAD_MODE_BULK2;
    const int before = road->Obj.nObj;

    // Projections: the road takes the source's when it has none; two that differ only in
    // their offsets move the imported objects by the difference.
    int result = 0;
    // Stays zero unless the projections compare equal, and zero means that nothing is moved later.
    double offset[3] = {0, 0, 0};
    tRoadGCSProjection sp{};
    if (RoadGetGCSProjection(src, &sp) == 0) {
        tRoadGCSProjection rp{};
        if (RoadGetGCSProjection(road, &rp) != 0) {
            RoadSetGCSProjection(road, &sp);
            road->Mode |= ROAD_MODE_CHANGED;
        } else if (roadGCSProjectionIsEqual(&sp, &rp, offset)) {
            result = 1;
        } else {
            // The comparison may have written differences before it failed; clearing them keeps
            // the imported objects at their own coordinates. Differing projections only warn.
            offset[0] = offset[1] = offset[2] = 0;
            roadLog(road, -2, ROAD_MSG_WARNING,
                    "GCS of imported road instance is not equal to GCS of current road instance");
            if (roadSegmentRoadContainsFile(src, 1))
                roadLog(road, -2, ROAD_MSG_WARNING,
                        "GCS of imported road instance was used by file segments - please note:\n"
                        "The reference of imported file segments is changed. This may lead to "
                        "unexpected behavior.");
        }
        free(rp.ProjString);
        free(sp.ProjString);
    }

    bool correct = true;
    auto incorrect = [&](const char *msg) {
        roadLog(road, -1, ROAD_MSG_ERROR, "%s", msg);
        correct = false;
    };
    if (cpyAllObjects(src, road, ROAD_CPY_IMPORT, -1) != 0)
        incorrect("Import of road instance incorrect - failed to copy all objects");
    if (cpyAllSCE(src, road, ROAD_CPY_IMPORT) != 0)
        incorrect("Import of road instance incorrect - failed to copy all NamedValues");
    // The caller's mode returns before the group is made. Only the changed bit is carried over, so
    // a projection taken from the source above still counts as a change.
    road->Mode = mode | (road->Mode & ROAD_MODE_CHANGED);

    const tRoadObjGroup none{};
    const int group = RoadAddObjGroup(road, &none);
    if (groupId) *groupId = group;
    if (group < 0) {
        incorrect("Import of road instance incorrect - failed to create object group");
    } else {
        bool added = true;
        // Ids can have gaps, hence the entry test. Only root objects that have a copy join the
        // group.
        for (int id = 0; id <= src->Obj.MaxUsedId; id++) {
            const int copy = roadGetObjEntry(src, id) ? roadObjectGetCpyId(src, id) : -1;
            if (copy >= 0 && roadObjGroupIsRootObject(src, id) &&
                RoadObjGroupAddElement(road, group, copy) != 0)
                added = false;
        }
        if (!added) incorrect("Import of road instance incorrect - failed to create object group");
    }
    // The shift goes through the new group, so it needs the group filled first. If no group could
    // be made, a needed shift is reported as an error too.
    if (std::fabs(offset[0]) > 1e-9 || std::fabs(offset[1]) > 1e-9 || std::fabs(offset[2]) > 1e-9) {
        const double pivot[2] = {0, 0};
        if (group >= 0 && RoadObjGroupTransformElements(road, group, pivot, 0, offset) == 0)
            roadLog(road, 0, ROAD_MSG_INFO,
                    "Imported objects adjusted to GCS - translated by xyz = %g %g %g", offset[0],
                    offset[1], offset[2]);
        else
            incorrect(
                "Import of road instance incorrect - failed to adjust imported objects to GCS");
    }
    roadCpyFinish(road);
    roadCpyChains(src, road, ROAD_CPY_IMPORT);
    if (group >= 0) roadObjGroupAdaptPositionToBBoxCenter(road, group);

    // Compares the roads while the copy ids still link them; a mismatch here gets only the closing
    // error message.
    if (!importIsCorrect(road, src, before)) correct = false;
    roadObjectClearAllCpyIds(src);
    if (!correct)
        return roadLog(road, -1, ROAD_MSG_ERROR,
                       "Import of road instance failed - incorrect import");
    return result;
}

int RoadExportRoad(tRoadInst *road, int groupId, tRoadInst **dst)
{
    if (!road) return ROAD_ERR_ROAD;
    const int rc =
        roadCheckObjId(road, "Failed to export road instance", groupId, ROAD_OT_OBJGROUP);
    if (rc != 0) return rc;
    // The kind is taken out first so that the group's content is released before the test and no
    // return below has to free it.
    tRoadObjGroup g{};
    if (RoadGetObjGroup(road, groupId, &g) != 0) return -1;
    const int kind = g.kind;
    RoadFreeObjGroupContent(&g);
    if (kind != ROAD_OBJGROUP_ROOT)
        return roadLog(road, -1, ROAD_MSG_ERROR,
                       "Failed to export road instance - object group has wrong type");
    // Errors up to here leave *dst untouched; after this it is NULL until the export has
    // succeeded.
    if (!dst)
        return roadLog(
            road, ROAD_ERR_ROAD, ROAD_MSG_ERROR,
            "Failed to export road instance - received NULL pointer for destination handle");
    *dst = nullptr;
    tRoadInst *d = RoadNew();
    if (!d)
        return roadLog(
            road, -1, ROAD_MSG_ERROR,
            "Failed to export road instance - failed to create destination road instance");
    roadObjectFinish(road);
    // Bulk mode holds for the copy only; the assignment after it replaces the whole mode with the
    // source's.
    d->Mode = ROAD_MODE_BULK | ROAD_MODE_BULK2 | (road->Mode & KeptBits);
    roadCpyRoadWideSettings(road, d);
    // Holds the first failure: when the objects fail, the named values are not tried.
    const char *why = nullptr;
    if (cpyAllObjects(road, d, ROAD_CPY_EXPORT, groupId) != 0)
        why = "Export of road instance failed - failed to copy all objects";
    else if (cpyAllSCE(road, d, ROAD_CPY_EXPORT) != 0)
        why = "Export of road instance failed - failed to copy all NamedValues";
    // Unlike the import, a failed export discards its result: the new road is deleted and the
    // source loses its copy ids.
    if (why) {
        roadObjectClearAllCpyIds(road);
        RoadDelete(d);
        return roadLog(road, -1, ROAD_MSG_ERROR, "%s", why);
    }
    // Set before the finish, so that it runs under the source's mode, as the import's finish runs
    // under the restored one.
    d->Mode = road->Mode;
    roadCpyFinish(d);
    roadObjectClearAllCpyIds(road);
    *dst = d;
    return 0;
}
