// Road instance: creation with defaults, deletion with every object in a fixed order through the
// kinds, the road-wide settings (validity, change state, driving side, country, speeds by road
// speed type), the progress and display hooks with their defaults, and the string, hash and
// unit helpers of the kind modules. One thread per instance; nothing here runs per cycle.
#include "core/num/Vec3.h"
#include "road/core/Road.h"
#include "road/core/RoadUpdate.h"

#include "road/core/RoadKind.h"
#include "road/core/RoadMarkerType.h"
#include "road/core/RoadMaterial.h"
#include "road/core/RoadVis.h"

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

// Indexed by the ROAD_SPEED_* values, so the order must follow that enum. Entries are in m/s
// whatever unit the road shows: 50 km/h / 3.6 = 13.89. A negative entry means that the type has no
// default speed.
const double DefaultSpeed[ROAD_nSpeedTypes] = {
    13.88888888888889,  // Urban, 50 km/h
    27.77777777777778,  // Countryroad, 100 km/h
    -1,                 // Motorway: none
    8.333333333333334,  // Roundabout, 30 km/h
    19.444444444444443, // Ramp, 70 km/h
    13.88888888888889,  // Dirttrack, 50 km/h
    -1,                 // User
    -1                  // Undefined
};

// Each factor is the reciprocal of the other, so a speed set in mph by RoadSetSpeedByType reads
// back from RoadGetSpeedByType as the same number, up to rounding. Changing one alone would make
// values drift at each set and get.
const double mph2ms = 0.4470400004105615, ms2mph = 2.23693629;

bool isUnit(const char *u, const char *name)
{
    // A null unit matches no name, which is why a road whose SpeedUnit was never set is handled in
    // m/s. The comparison is case-sensitive.
    return u && strcmp(u, name) == 0;
}

// Replaces an owned string by a copy of s (NULL allowed).
void replaceStr(char **holder, const char *s)
{
    // The copy is taken before the old string is freed, because s may be that very string: in edit
    // mode RoadGetCountry hands out the road's own pointer, which may come straight back through
    // RoadSetCountry. A null s leaves the holder null.
    char *copy = roadStrDup(s, nullptr);
    free(*holder);
    *holder = copy;
}

// Edit mode: the string getters hand out the instance's own string.
char *ownOrCopy(const tRoadInst *road, char *s)
{
    if (!s) return nullptr;
    // The mode decides who owns the result. With the edit bit clear the caller frees it; with the
    // bit set it belongs to the road, must not be freed, and dangles after the next replaceStr on
    // the same string.
    return (road->Mode & ROAD_MODE_EDIT) ? s : roadStrDup(s, nullptr);
}

// ---- hook defaults ----

int progressDummy(const char *, double)
{
    return 0;
}
int progressInitDummy(const char *, int, int)
{
    return 0;
}
int progressCleanupDummy(void)
{
    return 0;
}
int progressSetTitleDummy(const char *)
{
    return 0;
}

int getMarkerDspListDummy(int, int, double)
{
    // -1 tells the caller that there is no display list to draw.
    return -1;
}
int getGeometryTextureDummy(const char *, double min[3], double max[3], int *textureId)
{
    // Each output is optional. The default box still has a usable size, 5 by 5 by 5, so a caller
    // can lay out a geometry whose file no display program has loaded.
    if (min) min[0] = 0.0, min[1] = -2.5, min[2] = 0.0;
    if (max) max[0] = 5.0, max[1] = 2.5, max[2] = 5.0;
    if (textureId) *textureId = -1;
    return 0;
}
int getTrfLightDspListDummy(int, float *width, float *height)
{
    if (width) *width = 0.3f;
    if (height) *height = 1.0f;
    return -1;
}
int getTrfSignDspListDummy(const char *, const char *, double, double, float *w, float *h)
{
    if (w) *w = 0.5f;
    if (h) *h = 0.5f;
    return -1;
}
int getRoadPaintingTextureDummy(const char *, int)
{
    return -1;
}
int getBgImageDspListDummy(const char *, double, int, int *, int *width, int *height)
{
    if (width) *width = 50;
    if (height) *height = 50;
    return -1;
}
int getTerrainZDummy(tRoadInst *road, double x, double y, double *z, double *normal)
{
    // Without a loaded scene or without the service, -1 is returned and z and normal stay as the
    // caller left them.
    if (!road || !road->Scene || !Road_Services.OBJGetZ) return -1;
    const double xy[2] = {x, y};
    return Road_Services.OBJGetZ(road, xy, z, normal);
}
int drawGetJArmSymWLDummy(tRoadInst *, int flag, double *width, double *length)
{
    // The flag picks between two symbol sizes: 0.75 by 7.5 when it is set, 0.5 by 7.0 when it is
    // not.
    if (width) *width = flag ? 0.75 : 0.5;
    if (length) *length = flag ? 7.5 : 7.0;
    return 0;
}
void drawObjectDummy(tRoadInst *, tRoadObjEntry *) {}
void drawDeleteDummy(tRoadInst *) {}
void deleteHandlesDummy(tRoadInst *, int) {}

// Frees the four arrays of a spatial bounding-box list.
void freeBoxList(tRoadBBoxItemList &l)
{
    if (l.Cap > 0) roadXYBBoxListFree(&l);
}

// The kinds whose objects the deletion removes first, in this order: notes, groups,
// parametric cubic curves, routes, connector paths, custom paths, user paths, lane paths,
// trajectory lists, traffic-light and right-of-way controllers, background images, junctions,
// links, global reference lines.
const int DeleteOrder[] = {1400, 1600, 14, 1000, 1005, 1006, 1004, 1003,
                           13,   700,  701, 1300, 20,   40,   50};

bool inDeleteOrder(int type)
{
    // Lets the second pass of RoadDelete skip the kinds that its first pass has already emptied.
    for (int t : DeleteOrder)
        if (t == type) return true;
    return false;
}

} // namespace

// The progress hooks start at a default, the setters ignore null and the unset functions put the
// default back, so code that reports progress can call them without a null test.
tRoadProgressFunc RoadProgress = progressDummy;
tRoadProgressInitFunc RoadProgressInit = progressInitDummy;
tRoadProgressCleanupFunc RoadProgressCleanup = progressCleanupDummy;
tRoadProgressSetTitleFunc RoadProgressSetTitle = progressSetTitleDummy;

// The display hooks have no setter here; a display program assigns them directly. Assign a
// function, not null: RoadDelete, for one, calls roadDrawDelete and
// RoadDeleteAllObjectHandlesExcept without a test.
int (*RoadGetMarkerDspList)(int, int, double) = getMarkerDspListDummy;
int (*RoadGetGeometryTexture)(const char *, double[3], double[3], int *) = getGeometryTextureDummy;
int (*RoadGetTrfLightDspList)(int, float *, float *) = getTrfLightDspListDummy;
int (*RoadGetTrfSignDspList)(const char *, const char *, double, double, float *,
                             float *) = getTrfSignDspListDummy;
int (*RoadGetRoadPaintingTexture)(const char *, int) = getRoadPaintingTextureDummy;
int (*RoadGetBgImageDspList)(const char *, double, int, int *, int *, int *) = getBgImageDspListDummy;
int (*roadGetTerrainZ)(tRoadInst *, double, double, double *, double *) = getTerrainZDummy;
int (*roadDrawGetJArmSymWL)(tRoadInst *, int, double *, double *) = drawGetJArmSymWLDummy;
void (*roadDrawAddObject)(tRoadInst *, tRoadObjEntry *) = drawObjectDummy;
void (*roadDrawDelObject)(tRoadInst *, tRoadObjEntry *) = drawObjectDummy;
void (*roadDrawDelete)(tRoadInst *) = drawDeleteDummy;
void (*RoadDeleteAllObjectHandlesExcept)(tRoadInst *, int) = deleteHandlesDummy;

// ---- creation and deletion ----

tRoadInst *roadNewInstance(void)
{
    // Allocation and construction are separate so that a lack of memory shows as a null result and
    // not as an exception. RoadDelete has to undo them in the same way, with an explicit
    // destructor call followed by free.
    void *mem = roadMemCalloc(1, sizeof(tRoadInst));
    if (!mem) return nullptr;
    tRoadInst *road = new (mem) tRoadInst{};
    road->Arena = roadArenaNew();
    road->Valid = 1;
    road->FileVersionMajor = ROAD_FILE_VERSION_MAJOR;
    road->FileVersionMinor = ROAD_FILE_VERSION_MINOR;
    road->Country = roadStrDup("DEU", nullptr);
    road->MsgPrefix = roadStrDup("Road: ", nullptr);
    road->MsgCap = 4;
    road->LinkEPS = road->JuncEPS = 1e-5;
    road->LinkMaxIter = 10;
    road->JuncMaxIter = 40;
    road->RoutePointDist = 0.25;
    road->GCSDefaultMode = 3;
    road->PathMode = ROAD_RIGHTHAND;
    // The boxes start inside out, minimum 1e9 and maximum -1e9, so the first point taken in
    // replaces both ends: x = 5 gives min(1e9, 5) = 5 and max(-1e9, 5) = 5. While minimum exceeds
    // maximum, the box holds nothing.
    for (int i = 0; i < 3; i++) {
        road->BBox[i] = road->SceneBBox[i] = 1e9;
        road->BBox[i + 3] = road->SceneBBox[i + 3] = -1e9;
    }
    memcpy(road->SpeedByType, DefaultSpeed, sizeof DefaultSpeed);
    // From here on, failures are gathered in ok and dealt with at one place at the end, where
    // RoadDelete releases whatever part was built.
    bool ok = road->Country && road->MsgPrefix && road->Arena;

    // Two null link slots, the object table with 32 free slots, room for 8 marker types.
    road->LinkSlots.Slot = static_cast<tRoadLinkRec **>(roadMemCalloc(2, sizeof(tRoadLinkRec *)));
    // The capacity follows the outcome of the allocation, since loops over the slots trust Cap and
    // would otherwise read through a null array when RoadDelete cleans up. MarkerTypeCap below is
    // set by the same rule.
    road->LinkSlots.Cap = road->LinkSlots.Slot ? 2 : 0;
    ok = ok && road->LinkSlots.Slot;
    road->Obj.Cap = 32;
    // -1 stands for no id used yet, and for an empty blocked range in the next line.
    road->Obj.MaxUsedId = -1;
    road->Obj.BlockedFirst = road->Obj.BlockedLast = -1;
    road->Obj.nPages = 1;
    // Only the array of page pointers is allocated here; its single page pointer starts as null.
    road->Obj.Pages = static_cast<tRoadObjEntry ***>(roadMemCalloc(1, sizeof(tRoadObjEntry **)));
    ok = ok && road->Obj.Pages;
    road->MarkerTypes =
        static_cast<tRoadMarkerTypeInfo *>(roadMemCalloc(8, sizeof(tRoadMarkerTypeInfo)));
    road->MarkerTypeCap = road->MarkerTypes ? 8 : 0;
    ok = ok && road->MarkerTypes;

    // The short circuit stops adding types after the first failure. This also keeps
    // RoadAddMarkerType from running on a road whose marker table could not be allocated.
    for (const tRoadMarkerBuiltIn &t : RoadMarkerBuiltIn)
        ok = ok && RoadAddMarkerType(road, t.Name, t.Format) >= 0;

    road->Vis = roadNewVisualization();
    ok = ok && road->Vis;

    // One pointer more than there are phases; being zeroed, the last one ends the list.
    road->UpdLists =
        static_cast<tRoadUpdList **>(roadMemCalloc(ROAD_nUpdPhases + 1, sizeof(tRoadUpdList *)));
    ok = ok && road->UpdLists;
    for (int p = 0; ok && p < ROAD_nUpdPhases; p++) {
        road->UpdLists[p] = roadUpdListNew();
        ok = road->UpdLists[p] != nullptr;
    }
    // RoadDelete has to cope with a partly built road because of this call, so a member added to
    // the instance must be releasable while it still has its initial value.
    if (!ok) {
        RoadDelete(road);
        return nullptr;
    }
    return road;
}

void RoadDelete(tRoadInst *road)
{
    if (!road) return;
    // Raised before any object goes, so that code called during the deletion can tell it from an
    // ordinary removal of single objects.
    road->Mode |= ROAD_MODE_DELETING;
    // The services are optional: a program that does not provide one leaves its pointer null, and
    // the step is skipped.
    if (Road_Services.OBJDeleteData) Road_Services.OBJDeleteData(road);
    if (Road_Services.DeleteEditorList) Road_Services.DeleteEditorList(road);

    // Every object, through its kind: first the kinds in the fixed order, then any other kind
    // that keeps objects of its own.
    for (int type : DeleteOrder) {
        // The order of DeleteOrder counts here. Junctions (20), links (40) and reference lines
        // (50) come last, after the routes, paths and controllers.
        const tRoadKind *k = roadKindGet(type);
        if (k->DeleteAll) k->DeleteAll(road);
    }
    // The bound must reach the highest type number in use, or objects of a kind above it would not
    // be deleted through their kind.
    for (int type = 1; type <= 1600; type++) {
        if (!roadObjTypeIsValid(type) || inDeleteOrder(type)) continue;
        const tRoadKind *k = roadKindGet(type);
        if (k->DeleteAll) k->DeleteAll(road);
    }
    // These calls free only the pointer arrays, not the objects in them, so they must come after
    // both passes over the kinds, whose deletions may still clear slots through roadSlotsRemove.
    roadSlotsFree(road->RouteSlots);
    roadSlotsFree(road->CustomPathSlots);
    roadSlotsFree(road->LanePathSlots);
    roadSlotsFree(road->CTLSlots);
    roadSlotsFree(road->PCCSlots);
    roadSlotsFree(road->TrfLightCtrlSlots);
    roadSlotsFree(road->RoWCtrlSlots);
    roadSlotsFree(road->BgImageSlots);
    roadSlotsFree(road->JuncSlots);
    roadSlotsFree(road->LinkSlots);
    roadSlotsFree(road->GlobalRefLineSlots);
    roadSlotsFree(road->NoteSlots);
    roadSlotsFree(road->GroupSlots);

    roadMarkerTypesFree(road);
    if (Road_Services.DeleteExtFiles) Road_Services.DeleteExtFiles(road);
    roadSlotsFree(road->ExtFileSlots);
    if (Road_Services.DeleteTrfSignTypeTable) Road_Services.DeleteTrfSignTypeTable(road);
    if (Road_Services.DeleteTerrain) Road_Services.DeleteTerrain(road);
    RoadDeleteMappingLists(road);

    // The table goes after the kinds, the external files and the terrain, since their deletion may
    // still look up objects by id.
    roadObjTableFree(road);
    if (Road_Services.DeleteLookUpStruct) Road_Services.DeleteLookUpStruct(road);
    if (road->GCS && Road_Services.GCSDelete) Road_Services.GCSDelete(road->GCS);
    road->GCS = nullptr;

    free(road->MsgPrefix);
    roadObjReadKeysClear(road);
    roadDeleteVisualization(&road->Vis);
    // Buffers that were never used are null, which free accepts.
    for (void *b : road->Buffer) free(b);

    // Every message, whatever its type and even while the buffer is suspended.
    roadMsgFreeAll(road);

    for (int i = 0; i < ROAD_nDirtyLists; i++) roadDirtyObjListClear(road, i);
    // The array itself is null when creation ran out of memory before reaching it.
    if (road->UpdLists)
        for (int p = 0; p < ROAD_nUpdPhases; p++) roadUpdListDelete(&road->UpdLists[p]);
    free(road->UpdLists);
    roadUpdListFree(&road->UpdLate);
    for (tRoadUpdList &a : road->UpdAside) roadUpdListFree(&a);

    roadStrListFree(road->Description);
    free(road->CRGFiles);
    free(road->SpeedUnit);
    free(road->Country);
    free(road->CountryFB);
    free(road->Creator);

    // The objects are gone by now, so a display program's function must use the road only as a key
    // to its own data and not walk the objects.
    roadDrawDelete(road);
    RoadDeleteAllObjectHandlesExcept(road, -1);
    freeBoxList(road->LSBoxes);
    freeBoxList(road->RaisedPBoxes);
    // Anything that still returns entries or lists to the arena must be placed above this line.
    roadArenaDelete(&road->Arena); // the last: the entries and their lists went back to it above
    road->~tRoadInst();
    free(road);
}

void RoadSetApplication(tRoadInst *road, int kind)
{
    if (road) road->Application = kind;
}

void RoadSetMode(tRoadInst *road, int mode)
{
    if (!road) return;
    // A preset replaces the whole mode word, so marks such as ROAD_MODE_CHANGED are lost as well;
    // other values of mode change nothing. Preset 1 includes EDIT, DIRTY and REFFORM (0x4 + 0x2 +
    // 0x800000), preset 2 is KEEPMSG with REFFORM (0x10000000 + 0x800000).
    if (mode == 0)
        road->Mode = 0;
    else if (mode == 1)
        road->Mode = 0x818006;
    else if (mode == 2)
        road->Mode = 0x10800000;
}

// ---- validity and change state ----

void RoadSetInvalid(tRoadInst *road)
{
    if (road) road->Valid = 0;
}

namespace {
// Atomic because the poll belongs to the whole process, while several threads may each be reading
// a road of their own. The relaxed loads suffice for fetching the pointer alone; they do not order
// any data that the poll function reads.
std::atomic<int (*)(void)> InterruptPoll{nullptr};
} // namespace

void RoadSetInterruptPoll(int (*poll)(void))
{
    InterruptPoll = poll;
}

int RoadInterruptPolled(void)
{
    int (*poll)(void) = InterruptPoll.load(std::memory_order_relaxed);
    return poll ? poll() : 0;
}

int roadInterrupted(tRoadInst *road)
{
    // Outside a scope the poll is not asked, so an ordinary edit cannot be ended halfway by a stop
    // request.
    if (!road || road->InterruptScope <= 0) return 0;
    // The answer is latched: after the first non-zero result the poll is not asked again, and all
    // nested steps see the same stop even if the poll's flag is reset meanwhile.
    if (!road->Interrupted) {
        int (*poll)(void) = InterruptPoll.load(std::memory_order_relaxed);
        if (poll && poll() != 0) road->Interrupted = 1;
    }
    return road->Interrupted;
}

void roadInterruptScopeBegin(tRoadInst *road)
{
    // Only the outermost begin clears the mark. Take a finish inside a read: the count goes 0, 1,
    // 2, and a stop noted in the finish survives its end (2 to 1), so the read stops too; the
    // read's own end (1 to 0) clears it. Each begin needs its end on every way out, or
    // roadUnfinished keeps reporting 1.
    if (road && road->InterruptScope++ == 0) road->Interrupted = 0;
}

void roadInterruptScopeEnd(tRoadInst *road)
{
    // The test for a positive count keeps a surplus end from driving it below zero, which would
    // make the next outermost begin miss its reset.
    if (road && road->InterruptScope > 0 && --road->InterruptScope == 0) road->Interrupted = 0;
}

void roadSetValid(tRoadInst *road)
{
    // Only the step from invalid to valid counts, so calling this twice does not make evaluation
    // handles drop their caches again. The road must not be null.
    if (!road->Valid) road->Finishes++;
    road->Valid = 1;
}

int RoadIsValid(const tRoadInst *road)
{
    // The code for a null road is non-zero too, so compare the result with 1 instead of using it
    // as a truth value.
    return road ? road->Valid : ROAD_ERR_NULL_ROAD5;
}

int roadUnfinished(const tRoadInst *road)
{
    return road && road->InterruptScope > 0 ? 1 : 0;
}

int roadHasNo3DObjects(const tRoadInst *road)
{
    return !road || (road->LinkSlots.n == 0 && road->JuncSlots.n == 0 &&
                     road->GlobalRefLineSlots.n == 0);
}

int RoadIsEmpty(const tRoadInst *road)
{
    // Lane paths, notes and groups are not looked at, so a road that holds nothing but these
    // counts as empty.
    return roadHasNo3DObjects(road) &&
           (!road || (road->BgImageSlots.n == 0 && road->TrfLightCtrlSlots.n == 0 &&
                      road->CustomPathSlots.n == 0 && road->RouteSlots.n == 0));
}

void RoadSetDirty(tRoadInst *road, int dirty)
{
    if (!road) return;
    if (dirty)
        road->Mode |= ROAD_MODE_CHANGED;
    else
        road->Mode &= ~unsigned(ROAD_MODE_CHANGED);
}

void RoadSetSaved(tRoadInst *road)
{
    if (!road) return;
    // Together with the current version numbers set below, this makes RoadIsDirty return 0 until
    // the next change.
    road->Mode &= ~unsigned(ROAD_MODE_CHANGED);
    road->FileVersionMajor = ROAD_FILE_VERSION_MAJOR;
    road->FileVersionMinor = ROAD_FILE_VERSION_MINOR;
}

int RoadIsDirty(const tRoadInst *road)
{
    if (!road) return ROAD_ERR_ROAD;
    // A change outranks the version check. For an unchanged road, 14.0 gives 0, 13.0 gives 2, and
    // a minor version of 99 gives 0 with any major version.
    if (road->Mode & ROAD_MODE_CHANGED) return 1;
    const int M = road->FileVersionMajor, m = road->FileVersionMinor;
    if (M != ROAD_FILE_VERSION_MAJOR) return m == 99 ? 0 : 2;
    if (m == 0) return 0;
    if (m == -1) return (road->FileFlags & ROAD_FILE_V7) ? 0 : 2;
    return m == 99 ? 0 : 2;
}

int RoadGradeAndSlopeInPercentage(const tRoadInst *road)
{
    if (!road) return ROAD_ERR_NULL_ROAD5;
    return (road->FileFlags & ROAD_FILE_PERCENT) ? 1 : 0;
}

// ---- driving side, country, message prefix ----

void RoadSetPathMode(tRoadInst *road, int mode)
{
    if (!road) return;
    // Any of these bits means that the road is being filled by a reader or in bulk, when the
    // driving side may arrive after the first link and must still be accepted.
    const unsigned building = ROAD_MODE_BULK | ROAD_MODE_SCE7 | ROAD_MODE_BULK3;
    if ((road->Mode & ROAD_MODE_EDIT) && !(road->Mode & building) &&
        (road->LinkSlots.n > 0 || road->JuncSlots.n > 0)) {
        roadLog(road, ROAD_ERR_WARNING, ROAD_MSG_WARNING,
                "Setting driving side ignored - setting the driving side must be done before "
                "adding the first link or junction");
        return;
    }
    if (mode != ROAD_CENTER) {
        road->PathMode = mode;
        return;
    }
    // The replacement of 'center' takes place in any mode, but only an editor user is told about
    // it.
    if (road->Mode & ROAD_MODE_EDIT)
        roadLog(road, ROAD_ERR_WARNING, ROAD_MSG_WARNING,
                "Setting driving side - 'center' is not an option anymore - changed to "
                "'right-hand driving'");
    road->PathMode = ROAD_RIGHTHAND;
}

int RoadGetPathMode(const tRoadInst *road)
{
    return road ? road->PathMode : ROAD_SIDE_UNDEFINED;
}

void RoadSetCountry(tRoadInst *road, const char *code)
{
    // An empty code is ignored, so the country cannot be cleared this way;
    // RoadCopyLocalizedSettings can clear it by copying a null string.
    if (road && code && *code) replaceStr(&road->Country, code);
}

void RoadSetCountryFB(tRoadInst *road, const char *code)
{
    if (road && code && *code) replaceStr(&road->CountryFB, code);
}

char *RoadGetCountry(tRoadInst *road)
{
    return road ? ownOrCopy(road, road->Country) : nullptr;
}

char *RoadGetCountryFB(tRoadInst *road)
{
    return road ? ownOrCopy(road, road->CountryFB) : nullptr;
}

void RoadSetErrorMsgPrefix(tRoadInst *road, const char *prefix)
{
    // Null is allowed and removes the prefix; the getter below then returns an empty string.
    if (road) replaceStr(&road->MsgPrefix, prefix);
}

const char *RoadGetErrorMsgPrefix(const tRoadInst *road)
{
    return road && road->MsgPrefix ? road->MsgPrefix : "";
}

// ---- speed by road speed type ----

int RoadSetSpeedByTypeUnit(tRoadInst *road, const char *unit)
{
    if (!road || !unit || !*unit) return -1;
    // Only the unit changes. The stored speeds are in m/s and need no conversion: 13.89 m/s reads
    // as 50 under "kmh" and as about 31.07 once the unit is "mph".
    replaceStr(&road->SpeedUnit, unit);
    return 0;
}

char *RoadGetSpeedByTypeUnit(tRoadInst *road)
{
    return road ? ownOrCopy(road, road->SpeedUnit) : nullptr;
}

int RoadSetSpeedByType(tRoadInst *road, int type, double value)
{
    // The cast turns a negative type into a large unsigned number, so one comparison checks both
    // ends of the range.
    if (!road || unsigned(type) >= ROAD_nSpeedTypes) return -1;
    // Negative input is reduced to the mark -1 before any conversion, so it is not scaled. Other
    // values are read in the road's unit: 50 under "mph" is stored as 22.352 m/s. Set the unit
    // first, because it is applied at this moment.
    if (value < 0)
        value = -1;
    else if (isUnit(road->SpeedUnit, "kmh"))
        value *= num::Kmh2Ms;
    else if (isUnit(road->SpeedUnit, "mph"))
        value *= mph2ms;
    road->SpeedByType[type] = value;
    roadUpdateSetTask(road, ROAD_TASK_PATHMARKERS); // the paths' default speeds follow
    return 0;
}

double RoadGetSpeedByType(const tRoadInst *road, int type)
{
    // A wrong argument gives 0.0, while a valid type without a default speed gives -1.0; callers
    // can tell the two apart.
    if (!road || unsigned(type) >= ROAD_nSpeedTypes) return 0.0;
    const double v = road->SpeedByType[type];
    if (v < 0) return -1.0;
    if (isUnit(road->SpeedUnit, "kmh")) return v * num::Ms2Kmh;
    if (isUnit(road->SpeedUnit, "mph")) return v * ms2mph;
    return v;
}

double RoadGetSpeedByTypeMS(const tRoadInst *road, int type)
{
    if (!road || unsigned(type) >= ROAD_nSpeedTypes) return 0.0;
    const double v = road->SpeedByType[type];
    return v < 0 ? -1.0 : v;
}

int RoadGetSpeedType(tRoadInst *road, int objId)
{
    // This check must come first: the entry fetched below is used without a null test.
    if (roadCheckObjId(road, "getting road speed type", objId, -1) != 0) return ROAD_ERR_OBJID;
    const tRoadObjEntry *e = roadGetObjEntry(road, objId);
    if (e->Type != ROAD_OT_JUNCTION && e->Type != ROAD_OT_LINK) return ROAD_SPEED_UNDEFINED;
    const tRoadKind *k = roadKindGet(e->Type);
    return k->GetSpeedType ? k->GetSpeedType(e) : ROAD_SPEED_UNDEFINED;
}

int RoadSetSpeedType(tRoadInst *road, int objId, int speedType)
{
    if (roadCheckObjId(road, "setting road speed type", objId, -1) != 0) return -1;
    tRoadObjEntry *e = roadGetObjEntry(road, objId);
    if (e->Type != ROAD_OT_JUNCTION && e->Type != ROAD_OT_LINK) return -1;
    const tRoadKind *k = roadKindGet(e->Type);
    // A kind without the function counts as a refusal, and the update is requested only after
    // success.
    const int rc = k->SetSpeedType ? k->SetSpeedType(e, speedType) : -1;
    // The paths' default speeds come from their carrier's speed type.
    if (rc == 0) roadUpdateSetTask(road, ROAD_TASK_PATHMARKERS);
    return rc;
}

void RoadCopyLocalizedSettings(const tRoadInst *src, tRoadInst *dst)
{
    if (!src || !dst) return;
    replaceStr(&dst->Country, src->Country);
    replaceStr(&dst->CountryFB, src->CountryFB);
    replaceStr(&dst->SpeedUnit, src->SpeedUnit);
    // Written directly, past the check in RoadSetPathMode, so the side is taken over even when dst
    // already has links or junctions.
    dst->PathMode = src->PathMode;
    memcpy(dst->SpeedByType, src->SpeedByType, sizeof dst->SpeedByType);
}

// ---- mapping lists ----

int RoadAddMappingList(tRoadInst *road, int kind, const char *const *from, const char *const *to)
{
    if (!road || !from || !to) return -1;
    char **f = roadStrListDup(from), **t = roadStrListDup(to);
    // The array grows only once both copies exist. When any of the three allocations fails, the
    // road's list is unchanged and the copies made so far are freed; roadStrListFree accepts the
    // null ones.
    void *a = f && t ? roadMemRealloc(road->MappingLists, road->nMappingLists + 1,
                                      sizeof(tRoadMappingList))
                     : nullptr;
    if (!a) {
        roadStrListFree(f);
        roadStrListFree(t);
        return ROAD_ERR_MEMORY;
    }
    road->MappingLists = static_cast<tRoadMappingList *>(a);
    road->MappingLists[road->nMappingLists++] = {kind, f, t};
    return 0;
}

void RoadDeleteMappingLists(tRoadInst *road)
{
    if (!road) return;
    for (int i = 0; i < road->nMappingLists; i++) {
        roadStrListFree(road->MappingLists[i].From);
        roadStrListFree(road->MappingLists[i].To);
    }
    free(road->MappingLists);
    // Pointer and count are reset so that lists can be added again or this function called a
    // second time.
    road->MappingLists = nullptr;
    road->nMappingLists = 0;
}

// ---- progress hooks ----

void RoadSetProgressBarCallback(tRoadProgressFunc fn)
{
    if (fn) RoadProgress = fn;
}
void RoadSetProgressBarInitCallback(tRoadProgressInitFunc fn)
{
    if (fn) RoadProgressInit = fn;
}
void RoadSetProgressBarCleanupCallback(tRoadProgressCleanupFunc fn)
{
    if (fn) RoadProgressCleanup = fn;
}
void RoadSetProgressBarSetTitleCallback(tRoadProgressSetTitleFunc fn)
{
    if (fn) RoadProgressSetTitle = fn;
}
tRoadProgressFunc RoadUnsetProgressBarCallback(void)
{
    return RoadProgress = progressDummy;
}
tRoadProgressInitFunc RoadUnsetProgressBarInitCallback(void)
{
    return RoadProgressInit = progressInitDummy;
}
tRoadProgressCleanupFunc RoadUnsetProgressBarCleanupCallback(void)
{
    return RoadProgressCleanup = progressCleanupDummy;
}
tRoadProgressSetTitleFunc RoadUnsetProgressBarSetTitleCallback(void)
{
    return RoadProgressSetTitle = progressSetTitleDummy;
}

// ---- helpers ----

char *roadStrDup(const char *str, const char *fallback)
{
    const char *s = str ? str : fallback;
    if (!s) return nullptr;
    const size_t n = strlen(s) + 1;
    // The allocator takes its count as an int, so a longer string is refused here rather than cut
    // by the conversion.
    if (n > size_t(INT32_MAX)) return nullptr;
    auto *copy = static_cast<char *>(roadMemAlloc(int(n), 1));
    if (copy) memcpy(copy, s, n);
    return copy;
}

void roadCpyStr(const char *src, char **dst, int flags)
{
    if (!dst) return;
    if (!src || !*src) {
        // Without the replace flag an existing string is kept, as for a non-empty source.
        if (flags & ROAD_CPYSTR_REPLACE) {
            free(*dst);
            *dst = nullptr;
        }
        return;
    }
    if (*dst) {
        // An equal string is left in place, which keeps pointers to it valid. Without the replace
        // flag an existing string wins, while an empty holder is filled whatever the flag says.
        if (strcmp(*dst, src) == 0 || !(flags & ROAD_CPYSTR_REPLACE)) return;
        free(*dst);
        *dst = nullptr;
    }
    if (!(flags & ROAD_CPYSTR_UNQUOTE)) {
        *dst = roadStrDup(src, nullptr);
        return;
    }
    size_t n = strlen(src);
    // One quote is taken off each end, independently of the other: "abc" in quotes becomes abc,
    // and so does abc with only a closing quote. A source that is a single quote leaves n = 0, so
    // the second test is skipped and an empty string results.
    if (*src == '"') src++, n--;
    if (n > 0 && src[n - 1] == '"') n--;
    auto *copy = static_cast<char *>(roadMemAlloc(int(n + 1), 1));
    if (!copy) return;
    memcpy(copy, src, n);
    copy[n] = '\0';
    *dst = copy;
}

namespace {

char *printed(const char *fmt, int digits, double value)
{
    char buf[64];
    // The star in the format takes the digit count, which must be an int placed before the value.
    // With 6 digits, 1234567 gives 1.23457e+06; trailing zeros are dropped. At 15 digits the
    // longest text stays far below 64 bytes.
    snprintf(buf, sizeof buf, fmt, digits, value);
    return roadStrDup(buf, nullptr);
}

} // namespace

char *roadInt2Str(int value)
{
    // The longest int, -2147483648, needs 12 bytes with its terminator.
    char buf[16];
    snprintf(buf, sizeof buf, "%d", value);
    return roadStrDup(buf, nullptr);
}

char *roadDbl2Str(double value)
{
    return printed("%.*g", 15, value);
}

char *roadFlt2Str(double value)
{
    return printed("%.*g", 6, value);
}

unsigned roadHashFcn(const char *name)
{
    if (!name || !*name) return 0;
    // Read as unsigned bytes, so that UTF-8 bytes above 127 are not sign-extended into the upper
    // bits of the hash.
    const auto *s = reinterpret_cast<const unsigned char *>(name);
    unsigned h = s[0];
    // Rotates the 32-bit value left by 7 and mixes in the next byte. For "ab": 97 rotated is
    // 12416, and 12416 xor 98 = 12514. Null and empty names share the hash 0.
    for (s++; *s; s++) h = unsigned(*s) ^ ((h << 7) | (h >> 25));
    return h;
}

int roadIsLittleEndian(void)
{
    return 1;
}

void roadSetVerbose(int *sw, int verbose)
{
    if (sw) *sw = verbose != 0;
}

namespace {

// Metres per unit; any other name counts as metres.
double metresPer(const char *u)
{
    if (isUnit(u, "km")) return 1000.0;
    if (isUnit(u, "ft")) return 0.3048;
    if (isUnit(u, "mile")) return 1609.344;
    return 1.0;
}

// 0 m/s, 1 km/h, 2 mph; any other name counts as m/s.
int speedUnit(const char *u)
{
    return isUnit(u, "kmh") ? 1 : isUnit(u, "mph") ? 2 : 0;
}

} // namespace

double roadConvertDistance(double x, const char *from, const char *to)
{
    if (!from || !to) return x;
    const double a = metresPer(from), b = metresPer(to);
    // Equal units return x itself, free of rounding. Otherwise the value goes through metres: 2
    // miles to km is 2 * (1609.344 / 1000) = 3.218688.
    return a == b ? x : x * (a / b);
}

double roadConvertSpeed(double x, const char *from, const char *to)
{
    if (!from || !to) return x;
    // Rows are the source and columns the target, in the numbering of speedUnit. The direct
    // factors between km/h and mph are products of the two steps through m/s, so a changed base
    // factor has to be carried into them.
    static const double factor[3][3] = {{1.0, num::Ms2Kmh, ms2mph},             // from m/s
                                        {num::Kmh2Ms, 1.0, 0.6213711916666667}, // from km/h
                                        {mph2ms, 1.6093440014780216, 1.0}};     // from mph
    const int a = speedUnit(from), b = speedUnit(to);
    return a == b ? x : x * factor[a][b];
}

double roadConvertMass(double x, const char *from, const char *to)
{
    if (!from || !to) return x;
    const bool ta = isUnit(from, "t"), tb = isUnit(to, "t");
    // Any name other than "t" counts as kilograms, so two such names leave x unchanged, just as
    // two tonnes do.
    if (ta == tb) return x;
    return ta ? x * 1000.0 : x * 0.001;
}

char **roadStrListDup(const char *const *list)
{
    if (!list) return nullptr;
    int n = 0;
    while (list[n]) n++;
    // Zeroed, with one entry more than the strings: this supplies the terminator and keeps a
    // half-filled list terminated, so that roadStrListFree can release it when a later copy fails.
    auto **copy = static_cast<char **>(roadMemCalloc(n + 1, sizeof(char *)));
    if (!copy) return nullptr;
    for (int i = 0; i < n; i++)
        if (!(copy[i] = roadStrDup(list[i], nullptr))) {
            roadStrListFree(copy);
            return nullptr;
        }
    return copy;
}

void roadStrListFree(char **list)
{
    if (!list) return;
    for (char **p = list; *p; p++) free(*p);
    free(list);
}
