// Road controllers: what both kinds share (add, get, set and delete by type, the id lists, a
// stop's joining and leaving by the controller's kind, the kinds' registration) and the
// traffic-light controllers with their lights, stops and phase programme. Owns every
// tRoadCtrlTL; runs while a road is built; the lists handed out allocate for their caller.
#include "road/objects/RoadControl.h"

#include "road/core/Road.h"
#include "road/core/RoadKind.h"
#include "road/core/RoadObject.h"
#include "road/core/RoadUpdate.h"
#include "road/objects/RoadControl_Internal.h"
#include "road/objects/RoadMarker.h"
#include "road/objects/RoadObjGroup.h"
#include "road/objects/RoadSensorObjectTrfLight.h"
#include "road/objects/RoadSensorObject_Internal.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// A null pointer and an empty text count alike as no name, which is how the add and set paths
// below decide to keep or generate one.
bool hasText(const char *s)
{
    return s && *s;
}

// Grows an array of pointers with free slots to hold one more (2, then doubled); the first
// free slot, or -1 when memory runs out.
template <class T> int freeSlot(T **&arr, int n, int &cap)
{
    // The count must equal the number of used slots: at n equal to cap the search is skipped and
    // the array grows. With cap 2 and both slots used, the capacity becomes 4 and slot 2 is handed
    // out. The caller raises its own count after filling the slot.
    if (n < cap)
        for (int i = 0; i < cap; i++)
            if (!arr[i]) return i;
    const int c = cap > 0 ? 2 * cap : 2;
    void *a = roadMemRecalloc(arr, cap, c, sizeof(T *));
    if (!a) return -1;
    // The caller's array pointer and capacity change only once the new block exists, and they
    // change together, so a failed call leaves both as they were.
    arr = static_cast<T **>(a);
    const int i = cap;
    cap = c;
    return i;
}

// Compares addresses, not contents. A null p would match the first free slot, so callers look up
// only pointers they have already found to be valid.
template <class T> int slotOf(T *const *arr, int cap, const T *p)
{
    for (int i = 0; i < cap; i++)
        if (arr[i] == p) return i;
    return -1;
}

// With flag 0 the name check answers -1 for a name in use; only zero or non-zero matters here, and
// the id is discarded.
bool tlNameTaken(tRoadInst *road, const char *name)
{
    int id;
    return roadCheckCtrlTrfLightName(road, name, 0, &id) != 0;
}

// The comparison is case-sensitive. A null name ends the loop before its first pass and finds
// nothing, and controllers still without a name are skipped.
tRoadCtrlTL *tlByName(tRoadInst *road, const char *name)
{
    for (int i = 0; name && i < road->TrfLightCtrlSlots.Cap; i++) {
        tRoadCtrlTL *c = road->TrfLightCtrlSlots.Slot[i];
        if (c && c->name && std::strcmp(c->name, name) == 0) return c;
    }
    return nullptr;
}

// Copies a public record in; 0, -1 (logged) for a name another controller bears, -4.
int cpRoadCtrlTrfLight2CtrlTrfLight(tRoadInst *road, tRoadCtrlTL *c, const tRoadCtrl *rec)
{
    if (hasText(rec->name)) {
        // Finding the controller itself is no clash, so a record that was read, edited and set
        // back under its own name is accepted.
        if (const tRoadCtrlTL *o = tlByName(road, rec->name); o && o != c)
            return roadLog(road, -1, ROAD_MSG_ERROR,
                           "Setting traffic light control name failed - '%s' already in use by traffic light control %h",
                           rec->name, o->objId);
    }
    // Both texts are copied before any field changes, so running out of memory leaves the
    // controller as it was. Copying before freeing also lets the record point at the controller's
    // own texts.
    char *name = hasText(rec->name) ? roadStrDup(rec->name, nullptr) : nullptr;
    char *cond = rec->startCondition ? roadStrDup(rec->startCondition, nullptr) : nullptr;
    if ((hasText(rec->name) && !name) || (rec->startCondition && !cond)) {
        free(name), free(cond);
        return ROAD_ERR_MEMORY;
    }
    c->initialPhase = rec->initialPhase;
    // The two texts are treated differently: a missing or empty name keeps the present one, while
    // a null start condition replaces, and so clears, the old one.
    if (name) free(c->name), c->name = name;
    free(c->startCondition);
    c->startCondition = cond;
    for (int i = 0; i < ROAD_CTRL_nPHASES; i++) c->phase[i] = rec->phase[i];
    roadCtrlChanged(road, c->objId, ROAD_TASK_TLCTRLS);
    return 0;
}

// Null for an unknown id as well as for an object of another type, so the cast is made only on a
// light's record.
tRoadTrfLightPriv *lightOf(tRoadInst *road, int id)
{
    const tRoadObjEntry *e = roadGetObjEntry(road, id);
    return e && e->Type == ROAD_OT_TRFLIGHT ? static_cast<tRoadTrfLightPriv *>(e->Record) : nullptr;
}

// ---- kind entries ----

int kindAdd(tRoadInst *road, const tRoadAddArgs *a)
{
    const auto *rec = static_cast<const tRoadCtrl *>(a->Record);
    if (a->Type == ROAD_OT_CTRL_TRFLIGHT) return roadAddCtrlTrfLight(road, rec, a->Id);
    return roadAddCtrlRightOfWay(road, a->ParentId, rec, a->Id);
}
int kindGet(tRoadInst *road, int id, void *rec, void *)
{
    return RoadGetCtrlObject(road, id, static_cast<tRoadCtrl *>(rec));
}
int kindSet(tRoadInst *road, int id, void *rec, int)
{
    return RoadSetCtrlObject(road, id, static_cast<const tRoadCtrl *>(rec));
}
int kindDelete(tRoadInst *road, int id)
{
    return RoadDeleteCtrlObject(road, id);
}
void kindFreeContent(tRoadInst *, int, void *rec)
{
    RoadCtrlFreeContent(static_cast<tRoadCtrl *>(rec));
}
// Goes by slot and not by count, since used slots can have gaps between them. The capacity and the
// slot are read afresh on each pass because every deletion changes the table.
void kindDeleteAllTL(tRoadInst *road)
{
    for (int i = 0; i < road->TrfLightCtrlSlots.Cap; i++)
        if (tRoadCtrlTL *c = road->TrfLightCtrlSlots.Slot[i]) roadDeleteCtrlTrfLight(road, c->objId);
}
void kindDeleteAllRoW(tRoadInst *road)
{
    for (int i = 0; i < road->RoWCtrlSlots.Cap; i++)
        if (tRoadCtrlRoW *c = road->RoWCtrlSlots.Slot[i]) roadDeleteCtrlRightOfWay(road, c->objId);
}
// The internal id is the position in the table of the controller's own kind, so a traffic-light
// and a right-of-way controller can both have 0. Any type other than traffic light is looked up as
// right of way.
int kindInternalId(tRoadInst *road, const tRoadObjEntry *e)
{
    if (e->Type == ROAD_OT_CTRL_TRFLIGHT) {
        const tRoadCtrlTL *c = roadCtrlTLOf(road, e->Id);
        return c ? c->slot : -1;
    }
    const tRoadCtrlRoW *c = roadCtrlRoWOf(road, e->Id);
    return c ? c->slot : -1;
}

int taskTL(tRoadInst *road)
{
    return roadUpdateTLCtrls(road);
}
int taskRoW(tRoadInst *road)
{
    return roadUpdateRoWCtrls(road);
}

// Adapts the internal call to the service's signature, which returns nothing: a failure to join is
// not reported to the light's side.
void svcAddLight(tRoadInst *road, int ctrlId, int lightId)
{
    roadCtrlTrfLightAddTrfLight(road, ctrlId, lightId);
}
void svcRemoveLight(tRoadInst *road, int ctrlId, int lightId)
{
    roadCtrlTrfLightRemoveTrfLight(road, ctrlId, lightId);
}

} // namespace

// ---- shared ----

tRoadMarkerPriv *roadCtrlStopOf(tRoadInst *road, int id)
{
    const tRoadObjEntry *e = roadGetObjEntry(road, id);
    tRoadMarkerPriv *m = e && e->Type == ROAD_OT_MARKER_DRVSTOP ? roadMarkerOf(e) : nullptr;
    return m && m->params ? m : nullptr;
}

// Lets null through, so that roadDeleteCtrlTrfLight can call it on free slots too.
tRoadMarkerStopParams *roadCtrlStopParams(tRoadMarkerPriv *m)
{
    return m ? static_cast<tRoadMarkerStopParams *>(m->params) : nullptr;
}

// Returns the lowest free number, not the next after the highest: with 000 and 002 taken it gives
// 1. Numbers above 999 simply take more digits. The prefix must leave room for the digits in the
// 64 bytes, otherwise each try would test the same text.
int roadCtrlFreeNumber(const char *prefix, bool (*taken)(tRoadInst *, const char *), tRoadInst *road)
{
    char name[64];
    for (int n = 0;; n++) {
        std::snprintf(name, sizeof name, "%s%03d", prefix, n);
        if (!taken(road, name)) return n;
    }
}

// Used for changes to a controller's own data: it requests the kind's road-wide update task and
// lists the controller as changed. Lights and stops that join or leave a traffic-light controller
// only cause the second.
void roadCtrlChanged(tRoadInst *road, int ctrlId, int task)
{
    roadUpdateSetTask(road, task);
    roadDirtyObjListAdd(road, ctrlId, ROAD_DIRTY_CHANGED);
}

// Builds the message text for the id check. The format must take exactly one int, the id; text
// beyond 255 characters is cut off.
int roadCtrlCheckF(tRoadInst *road, const char *fmt, int id, int type)
{
    char text[256];
    std::snprintf(text, sizeof text, fmt, id);
    return roadCheckObjId(road, text, id, type);
}

tRoadCtrlTL *roadCtrlTLOf(tRoadInst *road, int id)
{
    const tRoadObjEntry *e = roadGetObjEntry(road, id);
    return e && e->Type == ROAD_OT_CTRL_TRFLIGHT ? static_cast<tRoadCtrlTL *>(e->Record) : nullptr;
}

// A traffic-light controller belongs to a group through what it controls: its lights and its
// stop markers, in a new array the caller frees; their count.
static int svcGroupIds(tRoadInst *road, int ctrlId, int **ids)
{
    *ids = nullptr;
    const tRoadCtrlTL *c = roadCtrlTLOf(road, ctrlId);
    if (!c || c->nLights + c->nStops == 0) return 0;
    // Sized by the two counts but filled by walking the slots, so the counts must match the used
    // slots exactly or the array would be overrun. Two lights and one stop give three ids, lights
    // first.
    int *a = static_cast<int *>(malloc(sizeof(int) * (c->nLights + c->nStops)));
    if (!a) return 0;
    int n = 0;
    for (int i = 0; i < c->capLights; i++)
        if (c->lights[i]) a[n++] = c->lights[i]->h.objId;
    for (int i = 0; i < c->capStops; i++)
        if (c->stops[i]) a[n++] = c->stops[i]->item.ObjId;
    *ids = a;
    return n;
}

void roadControlRegisterKinds(void)
{
    tRoadKind k{};
    k.RecordSize = sizeof(tRoadCtrl);
    k.FreeContent = kindFreeContent;
    k.Add = kindAdd;
    k.Get = kindGet;
    k.Set = kindSet;
    k.Delete = kindDelete;
    k.InternalId = kindInternalId;
    k.DeleteAll = kindDeleteAllTL;
    roadKindRegisterDefault(ROAD_OT_CTRL_TRFLIGHT, &k);
    // The two kinds differ only in how all of their controllers are deleted. The other entries are
    // shared because they tell the kinds apart themselves, by type or by id.
    k.DeleteAll = kindDeleteAllRoW;
    roadKindRegisterDefault(ROAD_OT_CTRL_ROW, &k);
    // The tasks and services are filled in only where nothing is set yet, so a function installed
    // earlier stays in place and a repeated registration does not displace it.
    if (!Road_Services.Task[ROAD_TASK_TLCTRLS]) Road_Services.Task[ROAD_TASK_TLCTRLS] = taskTL;
    if (!Road_Services.Task[ROAD_TASK_ROWCTRLS]) Road_Services.Task[ROAD_TASK_ROWCTRLS] = taskRoW;
    if (!RoadTrfLight_Ctrl.AddTrfLight) RoadTrfLight_Ctrl.AddTrfLight = svcAddLight;
    if (!RoadTrfLight_Ctrl.RemoveTrfLight) RoadTrfLight_Ctrl.RemoveTrfLight = svcRemoveLight;
    if (!RoadObjGroup_Services.TrfLightCtrlObjIds) RoadObjGroup_Services.TrfLightCtrlObjIds = svcGroupIds;
}

// ---- both kinds ----

int RoadAddCtrlObject(tRoadInst *road, int parentId, int type, const tRoadCtrl *rec)
{
    // The comma makes the result -1 whatever the log call returns.
    if (!road) return roadLog(road, ROAD_ERR_ROAD, ROAD_MSG_ERROR, "Adding control - invalid road handle (%p)", (void *)road), -1;
    if (!rec) return -1;
    // The wanted id -1 means any id, and for a traffic-light controller it also allows the id of
    // an existing controller with the same name to be returned.
    if (type == ROAD_OT_CTRL_TRFLIGHT) return roadAddCtrlTrfLight(road, rec, -1);
    if (type == ROAD_OT_CTRL_ROW) return roadAddCtrlRightOfWay(road, parentId, rec, -1);
    return -1;
}

int RoadGetCtrlObject(tRoadInst *road, int id, tRoadCtrl *rec)
{
    if (roadCheckObjId(road, "Getting control", id, -1) != 0) return ROAD_ERR_OBJID;
    if (!rec) return ROAD_ERR_ARGUMENT;
    if (const tRoadCtrlTL *c = roadCtrlTLOf(road, id)) {
        // The texts are new copies that overwrite the record's pointers without freeing them, so a
        // record that is reused must go through RoadCtrlFreeContent first.
        rec->name = roadStrDup(c->name, nullptr);
        rec->initialPhase = c->initialPhase;
        for (int i = 0; i < ROAD_CTRL_nPHASES; i++) rec->phase[i] = c->phase[i];
        rec->startCondition = roadStrDup(c->startCondition, nullptr);
        return 0;
    }
    if (const tRoadCtrlRoW *c = roadCtrlRoWOf(road, id)) {
        *rec = tRoadCtrl{};
        rec->name = roadStrDup(c->name, nullptr);
        return 0;
    }
    return -1;
}

int RoadSetCtrlObject(tRoadInst *road, int id, const tRoadCtrl *rec)
{
    if (roadCheckObjId(road, "Setting control", id, -1) != 0) return ROAD_ERR_OBJID;
    if (!rec) return ROAD_ERR_ARGUMENT;
    if (tRoadCtrlTL *c = roadCtrlTLOf(road, id)) return cpRoadCtrlTrfLight2CtrlTrfLight(road, c, rec);
    if (tRoadCtrlRoW *c = roadCtrlRoWOf(road, id)) {
        // Names of right-of-way controllers are not checked for duplicates here. An empty name
        // keeps the old one, yet the controller is still reported as changed.
        if (hasText(rec->name)) {
            char *name = roadStrDup(rec->name, nullptr);
            if (!name) return ROAD_ERR_MEMORY;
            free(c->name);
            c->name = name;
        }
        roadCtrlChanged(road, id, ROAD_TASK_ROWCTRLS);
        return 0;
    }
    return -1;
}

int RoadDeleteCtrlObject(tRoadInst *road, int id)
{
    if (roadCheckObjId(road, "Deleting control", id, -1) != 0) return ROAD_ERR_OBJID;
    if (roadCtrlTLOf(road, id)) return roadDeleteCtrlTrfLight(road, id);
    if (roadCtrlRoWOf(road, id)) return roadDeleteCtrlRightOfWay(road, id);
    // Reached for a valid id whose object is not a controller; an invalid id has already returned
    // ROAD_ERR_OBJID.
    return -1;
}

void RoadCtrlFreeContent(tRoadCtrl *rec)
{
    if (!rec) return;
    free(rec->name);
    free(rec->startCondition);
    // Clearing the pointers allows a second call on the same record, as freeing null does nothing.
    rec->name = rec->startCondition = nullptr;
}

// Lets a caller that knows only the controller's id add a stop without knowing the kind; an object
// of any other type gives -1.
int roadCtrlAddStop(tRoadInst *road, int ctrlId, int stopId)
{
    const tRoadObjEntry *e = roadGetObjEntry(road, ctrlId);
    if (!e || !e->Record) return -1;
    if (e->Type == ROAD_OT_CTRL_TRFLIGHT) return roadCtrlTrfLightAddStop(road, ctrlId, stopId);
    if (e->Type == ROAD_OT_CTRL_ROW) return roadCtrlRoWAddStop(road, ctrlId, stopId);
    return -1;
}

int roadCtrlRemoveStop(tRoadInst *road, int ctrlId, int stopId)
{
    const tRoadObjEntry *e = roadGetObjEntry(road, ctrlId);
    if (!e || !e->Record) return -1;
    if (e->Type == ROAD_OT_CTRL_TRFLIGHT) return roadCtrlTrfLightRemoveStop(road, ctrlId, stopId);
    if (e->Type == ROAD_OT_CTRL_ROW) return roadCtrlRoWRemoveStop(road, ctrlId, stopId);
    return -1;
}

namespace {

int idsOf(tRoadInst *road, bool tl, bool row, int **ids)
{
    if (!road) return ROAD_ERR_ROAD;
    if (!ids) return ROAD_ERR_ARGUMENT;
    *ids = nullptr;
    // The count comes from both tables before anything is allocated. Two traffic-light and one
    // right-of-way controller give an array of three, with the right-of-way id last. No
    // controllers at all give -1 and a null array.
    const int n = (tl ? road->TrfLightCtrlSlots.n : 0) + (row ? road->RoWCtrlSlots.n : 0);
    if (n == 0) return -1;
    int *a = static_cast<int *>(malloc(sizeof(int) * n));
    if (!a) return ROAD_ERR_MEMORY;
    int k = 0;
    // The test against n keeps the writes inside the array, and the returned k is the number of
    // ids really stored.
    for (int i = 0; tl && i < road->TrfLightCtrlSlots.Cap; i++)
        if (const tRoadCtrlTL *c = road->TrfLightCtrlSlots.Slot[i]; c && k < n) a[k++] = c->objId;
    for (int i = 0; row && i < road->RoWCtrlSlots.Cap; i++)
        if (const tRoadCtrlRoW *c = road->RoWCtrlSlots.Slot[i]; c && k < n) a[k++] = c->objId;
    *ids = a;
    return k;
}

} // namespace

int RoadCtrlGetCtrlObjIds(tRoadInst *road, int **ids)
{
    return idsOf(road, true, true, ids);
}

int RoadCtrlGetCtrlOfTypeObjIds(tRoadInst *road, int type, int **ids)
{
    // The type is tested first, so another type gives 0 even without a road, and *ids is then left
    // as the caller had it. It must not be freed on that result unless the caller set it to null
    // beforehand.
    if (type != ROAD_OT_CTRL_TRFLIGHT && type != ROAD_OT_CTRL_ROW) return 0;
    return idsOf(road, type == ROAD_OT_CTRL_TRFLIGHT, type == ROAD_OT_CTRL_ROW, ids);
}

// ---- traffic-light controllers ----

int roadCheckCtrlTrfLightName(tRoadInst *road, const char *name, int flag, int *id)
{
    const tRoadCtrlTL *c = road ? tlByName(road, name) : nullptr;
    if (!c) return 0;
    // The flag selects what the caller learns: with it the result is -2 and *id names the holder,
    // without it -1 and *id is -1. When the name is free, *id is not written.
    if (flag) {
        if (id) *id = c->objId;
        return -2;
    }
    if (id) *id = -1;
    return -1;
}

int roadAddCtrlTrfLight(tRoadInst *road, const tRoadCtrl *rec, int wantedId)
{
    if (!road || !rec) return -1;
    if (hasText(rec->name) && road->TrfLightCtrlSlots.n > 0) {
        if (const tRoadCtrlTL *o = tlByName(road, rec->name)) {
            // A caller that left the id open gets the existing controller, whose programme stays
            // as it is: the record's phases and start condition are not applied. A caller that
            // asked for a certain id cannot be given another one, so that is an error.
            if (wantedId == -1) {
                roadLog(road, ROAD_ERR_WARNING, ROAD_MSG_WARNING,
                        "Adding traffic light control - using already existing control with name '%s'", rec->name);
                return o->objId;
            }
            roadLog(road, -1, ROAD_MSG_ERROR, "Adding traffic light control - control with name '%s' already exists",
                    rec->name);
            return -1;
        }
    }
    auto *c = static_cast<tRoadCtrlTL *>(roadMemCalloc(1, sizeof(tRoadCtrlTL)));
    if (!c) {
        roadLog(road, ROAD_ERR_MEMORY, ROAD_MSG_ERROR, "Adding traffic light control - memory allocation failed");
        return -1;
    }
    const int id = roadAddObject(road, -1, ROAD_OT_CTRL_TRFLIGHT, c, wantedId);
    if (id < 0) {
        free(c);
        roadLog(road, ROAD_ERR_OBJID, ROAD_MSG_ERROR, "Adding traffic light control - creating object failed");
        return -1;
    }
    // Must be set before the record is copied in, because the copy reports the change under this
    // id.
    c->objId = id;
    int rc = cpRoadCtrlTrfLight2CtrlTrfLight(road, c, rec);
    // A record without a name leaves the zeroed field null, and the controller is given the first
    // free generated name, such as CtrlTL000 on a road where that is not in use.
    if (rc == 0 && !c->name) {
        char name[64];
        std::snprintf(name, sizeof name, "CtrlTL%03d", roadCtrlFreeNumber("CtrlTL", tlNameTaken, road));
        c->name = roadStrDup(name, nullptr);
        if (!c->name) rc = ROAD_ERR_MEMORY;
    }
    const int slot = rc == 0 ? roadSlotsAdd(road->TrfLightCtrlSlots, c) : -1;
    if (slot < 0) {
        // Here -1 stands for a name clash that the copy has already logged, so only the other
        // failures are reported as lack of memory.
        if (rc != -1) roadLog(road, ROAD_ERR_MEMORY, ROAD_MSG_ERROR, "Adding traffic light control - memory allocation failed");
        // Undoes the steps so far: the object entry goes first, then the texts and the record it
        // referred to.
        roadDeleteObject(road, id);
        free(c->name), free(c->startCondition), free(c);
        return -1;
    }
    // The deletion hands this index back to the table and kindInternalId reports it, so it has to
    // stay in step with the controller's position.
    c->slot = slot;
    roadUpdateSetDependenciesAdd(road, id);
    roadCtrlChanged(road, id, ROAD_TASK_TLCTRLS);
    return id;
}

int roadDeleteCtrlTrfLight(tRoadInst *road, int id)
{
    tRoadCtrlTL *c = roadCtrlTLOf(road, id);
    if (!c) return -1;
    free(c->name), free(c->startCondition);
    // Lights and stop markers outlive the controller, so their references to it are reset while
    // the arrays that lead to them still exist. A stop keeps its stop kind.
    for (int i = 0; i < c->capLights; i++)
        if (c->lights[i]) c->lights[i]->ctrlId = -1;
    for (int i = 0; i < c->capStops; i++)
        if (tRoadMarkerStopParams *p = roadCtrlStopParams(c->stops[i])) p->ctrlObjId = -1;
    free(c->lights), free(c->stops);
    roadDeleteObject(road, id);
    // The record is freed last, since its slot index is still needed to take it out of the table.
    roadSlotsRemove(road->TrfLightCtrlSlots, c, c->slot);
    free(c);
    // Only the task is requested; the deleted id is not put on the list of changed objects here.
    roadUpdateSetTask(road, ROAD_TASK_TLCTRLS);
    return 0;
}

// This and the three functions after it are the public entries: they check both ids with a message
// and answer ROAD_ERR_OBJID, then pass on to the internal function of the same name in lower case,
// which returns a plain -1.
int RoadCtrlTrfLightAddTrfLight(tRoadInst *road, int ctrlId, int lightId)
{
    if (roadCheckObjId(road, "Adding traffic light to control - invalid control objId", ctrlId, ROAD_OT_CTRL_TRFLIGHT) != 0 ||
        roadCheckObjId(road, "Adding traffic light to control - invalid traffic light objId", lightId, ROAD_OT_TRFLIGHT) != 0)
        return ROAD_ERR_OBJID;
    return roadCtrlTrfLightAddTrfLight(road, ctrlId, lightId);
}

int RoadCtrlTrfLightRemoveTrfLight(tRoadInst *road, int ctrlId, int lightId)
{
    if (roadCheckObjId(road, "Removing traffic light to control - invalid control objId", ctrlId, ROAD_OT_CTRL_TRFLIGHT) != 0 ||
        roadCheckObjId(road, "Removing traffic light to control - invalid traffic light objId", lightId, ROAD_OT_TRFLIGHT) != 0)
        return ROAD_ERR_OBJID;
    return roadCtrlTrfLightRemoveTrfLight(road, ctrlId, lightId);
}

int RoadCtrlTrfLightAddStop(tRoadInst *road, int ctrlId, int stopId)
{
    if (roadCheckObjId(road, "Adding stop marker to control - invalid control objId", ctrlId, ROAD_OT_CTRL_TRFLIGHT) != 0 ||
        roadCheckObjId(road, "Adding stop marker to control - invalid stop marker objId", stopId, ROAD_OT_MARKER_DRVSTOP) != 0)
        return ROAD_ERR_OBJID;
    return roadCtrlTrfLightAddStop(road, ctrlId, stopId);
}

int RoadCtrlTrfLightRemoveStop(tRoadInst *road, int ctrlId, int stopId)
{
    if (roadCheckObjId(road, "Removing stop marker to control - invalid control objId", ctrlId, ROAD_OT_CTRL_TRFLIGHT) != 0 ||
        roadCheckObjId(road, "Removing stop marker to control - invalid stop marker objId", stopId, ROAD_OT_MARKER_DRVSTOP) != 0)
        return ROAD_ERR_OBJID;
    return roadCtrlTrfLightRemoveStop(road, ctrlId, stopId);
}

int roadCtrlTrfLightAddTrfLight(tRoadInst *road, int ctrlId, int lightId)
{
    tRoadCtrlTL *c = roadCtrlTLOf(road, ctrlId);
    tRoadTrfLightPriv *l = lightOf(road, lightId);
    if (!c || !l) return -1;
    // Adding a light twice takes no second slot: its controller id is set again and nothing is
    // reported as changed.
    if (slotOf(c->lights, c->capLights, l) >= 0) {
        l->ctrlId = ctrlId;
        return 0;
    }
    // The slot is secured before the light leaves its former controller, so when memory runs out
    // the light stays where it was.
    const int i = freeSlot(c->lights, c->nLights, c->capLights);
    if (i < 0) return -1;
    // A light belongs to one controller at most: it leaves the one it had.
    if (l->ctrlId != -1 && l->ctrlId != ctrlId) roadCtrlTrfLightRemoveTrfLight(road, l->ctrlId, lightId);
    c->lights[i] = l;
    l->ctrlId = ctrlId;
    c->nLights++;
    roadDirtyObjListAdd(road, ctrlId, ROAD_DIRTY_CHANGED);
    return 0;
}

int roadCtrlTrfLightRemoveTrfLight(tRoadInst *road, int ctrlId, int lightId)
{
    tRoadCtrlTL *c = roadCtrlTLOf(road, ctrlId);
    tRoadTrfLightPriv *l = lightOf(road, lightId);
    // The light must really be in this controller's list. Otherwise the result is -1 and its
    // controller id is untouched, as it may belong to another one.
    const int i = c && l ? slotOf(c->lights, c->capLights, l) : -1;
    if (i < 0) return -1;
    l->ctrlId = -1;
    // The slot is emptied and not closed up, so the other lights keep their order and the next one
    // added takes the first gap.
    c->lights[i] = nullptr;
    c->nLights--;
    roadDirtyObjListAdd(road, ctrlId, ROAD_DIRTY_CHANGED);
    return 0;
}

int roadCtrlTrfLightAddStop(tRoadInst *road, int ctrlId, int stopId)
{
    tRoadCtrlTL *c = roadCtrlTLOf(road, ctrlId);
    tRoadMarkerPriv *m = roadCtrlStopOf(road, stopId);
    if (!c || !m) return -1;
    tRoadMarkerStopParams *p = roadCtrlStopParams(m);
    if (slotOf(c->stops, c->capStops, m) >= 0) {
        // Joining a traffic-light controller also sets the marker's stop kind to 2, and does so
        // again for a stop that is already listed.
        p->stopKind = 2, p->ctrlObjId = ctrlId;
        return 0;
    }
    const int i = freeSlot(c->stops, c->nStops, c->capStops);
    if (i < 0) return -1;
    // The former controller may be of either kind, hence the call that chooses by type. If it no
    // longer exists or does not list the stop, the old id is just dropped and the stop still joins
    // here.
    if (p->ctrlObjId != -1 && p->ctrlObjId != ctrlId && roadCtrlRemoveStop(road, p->ctrlObjId, stopId) != 0)
        p->ctrlObjId = -1;
    c->stops[i] = m;
    p->ctrlObjId = ctrlId, p->stopKind = 2;
    c->nStops++;
    roadDirtyObjListAdd(road, ctrlId, ROAD_DIRTY_CHANGED);
    return 0;
}

int roadCtrlTrfLightRemoveStop(tRoadInst *road, int ctrlId, int stopId)
{
    tRoadCtrlTL *c = roadCtrlTLOf(road, ctrlId);
    tRoadMarkerPriv *m = roadCtrlStopOf(road, stopId);
    const int i = c && m ? slotOf(c->stops, c->capStops, m) : -1;
    if (i < 0) return -1;
    roadCtrlStopParams(m)->ctrlObjId = -1; // the kind stays
    c->stops[i] = nullptr;
    c->nStops--;
    roadDirtyObjListAdd(road, ctrlId, ROAD_DIRTY_CHANGED);
    return 0;
}

int RoadCtrlGetAllCtrlTL(tRoadInst *road, tRoadCtrlTLInfoVec *vec)
{
    if (!road) return ROAD_ERR_ROAD;
    if (!vec) return ROAD_ERR_ARGUMENT;
    const bool sim = road->Application == 2;
    for (int i = 0; i < road->TrfLightCtrlSlots.Cap; i++) {
        const tRoadCtrlTL *c = road->TrfLightCtrlSlots.Slot[i];
        // Application 2 gets only controllers that have lights, so the number of entries added can
        // be smaller than the number of controllers.
        if (!c || (sim && c->nLights == 0)) continue;
        // Grows by one entry at a time, and the count rises only once the entry is filled. After a
        // memory error the vector therefore still holds the complete entries made so far, for the
        // caller to free. It must come in either zeroed or filled by an earlier call.
        void *a = roadMemRealloc(vec->entries, vec->n + 1, sizeof(tRoadCtrlTLInfo));
        if (!a) return ROAD_ERR_MEMORY;
        vec->entries = static_cast<tRoadCtrlTLInfo *>(a);
        tRoadCtrlTLInfo &e = vec->entries[vec->n];
        // The values are given by position, so they must follow the order of the fields in
        // tRoadCtrlTLInfo.
        e = tRoadCtrlTLInfo{roadStrDup(c->name, ""), roadStrDup(c->startCondition, ""), c->objId, 16, c->initialPhase, {}};
        for (int k = 0; k < ROAD_CTRL_nPHASES; k++) e.phase[k] = c->phase[k];
        vec->n++;
    }
    // Counts earlier entries too: a vector that came in with two and gained three returns 5.
    return vec->n;
}

void RoadCtrlFreeTLInfoVec(tRoadCtrlTLInfoVec *vec)
{
    if (!vec) return;
    for (int i = 0; i < vec->n; i++) free(vec->entries[i].name), free(vec->entries[i].startCondition);
    free(vec->entries);
    // Leaves an empty vector that can be filled again.
    vec->entries = nullptr, vec->n = 0;
}

int RoadCtrlGetTrfLights(tRoadInst *road, int ctrlId, tRoadCtrlTrfLight **list)
{
    if (roadCheckObjId(road, "Getting traffic lights of controller", ctrlId, ROAD_OT_CTRL_TRFLIGHT) != 0)
        return ROAD_ERR_OBJID;
    if (!list) return ROAD_ERR_ARGUMENT;
    *list = nullptr;
    // Not tested for null, since the check above has confirmed both the id and the type.
    const tRoadCtrlTL *c = roadCtrlTLOf(road, ctrlId);
    if (c->nLights == 0) return 0;
    auto *a = static_cast<tRoadCtrlTrfLight *>(malloc(sizeof(tRoadCtrlTrfLight) * c->nLights));
    if (!a) return roadLog(road, ROAD_ERR_MEMORY, ROAD_MSG_ERROR, "Getting traffic lights of controller -  memory error");
    int n = 0;
    // Bounded by the slots and by the count that sized the array. Positions and directions are
    // copied, so the list does not follow later changes to the lights.
    for (int i = 0; i < c->capLights && n < c->nLights; i++)
        if (const tRoadTrfLightPriv *l = c->lights[i])
            a[n++] = tRoadCtrlTrfLight{l->h.xyz[0], l->h.xyz[1], l->h.xyz[2], l->dir[0], l->dir[1], l->dir[2],
                                       l->kind, l->h.objId};
    *list = a;
    return n;
}

int RoadCtrlGetDrvStop(tRoadInst *road, int ctrlId, tRoadCtrlDrvStops *out)
{
    if (roadCheckObjId(road, "Getting stop lines of controller", ctrlId, ROAD_OT_CTRL_TRFLIGHT) != 0)
        return ROAD_ERR_OBJID;
    if (!out) return ROAD_ERR_ARGUMENT;
    *out = tRoadCtrlDrvStops{};
    // An output that was cleared beforehand means a controller without stops, or a memory error,
    // leaves a null id array and a count of 0.
    const tRoadCtrlTL *c = roadCtrlTLOf(road, ctrlId);
    if (c->nStops == 0) return 0;
    int *a = static_cast<int *>(malloc(sizeof(int) * c->nStops));
    if (!a) return roadLog(road, ROAD_ERR_MEMORY, ROAD_MSG_ERROR, "Getting stop marker of controller -  memory error");
    int n = 0;
    for (int i = 0; i < c->capStops && n < c->nStops; i++)
        if (const tRoadMarkerPriv *m = c->stops[i]) a[n++] = m->item.ObjId;
    *out = tRoadCtrlDrvStops{a, n};
    return n;
}

int roadUpdateTLCtrls(tRoadInst *road)
{
    // Reports each controller whether or not it changed; without a road the loop does not run and
    // the result is still 0.
    for (int i = 0; road && i < road->TrfLightCtrlSlots.Cap; i++)
        if (const tRoadCtrlTL *c = road->TrfLightCtrlSlots.Slot[i])
            roadUpdateObjectUpdated(road, roadGetObjEntry(road, c->objId));
    return 0;
}
