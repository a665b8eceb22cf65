// Road object facade: one entry point per operation (add, get, set, delete from a kind's public
// record), dispatched by type code to the kinds, and the kind-independent queries by object id
// (type, user type, tag, parent, internal index, link and junction information, neighbours,
// controller, flags). One thread per instance; nothing here runs per cycle.
#include "road/core/RoadObject.h"

#include "road/core/Road.h"
#include "road/core/RoadKind.h"

#include <cstdlib>

namespace {

enum tOp { OpAdd, OpGet, OpSet, OpDelete };

// Whether the facade offers the operation for the type (the kinds' own entries may be missing).
bool facadeOffers(int type, tOp op)
{
    switch (type) {
    case ROAD_OT_CTL: return op == OpAdd;             // refused by the sensor objects' add
    case ROAD_OT_ROUTE: return op == OpDelete;
    case ROAD_OT_DRVPATH: return op == OpAdd;
    case ROAD_OT_LANEPATH: return op != OpDelete;
    case ROAD_OT_PCC:
    case ROAD_OT_PATHWAY:
    case ROAD_OT_ARP:
        return false;
    default:
        return roadObjTypeIsValid(type) != 0;
    }
}

const tRoadKind *kindFor(int type, tOp op)
{
    if (!facadeOffers(type, op)) return nullptr;
    // A trajectory list comes through the sensor objects' add, which refuses it.
    return roadKindGet(type == ROAD_OT_CTL ? ROAD_OT_MOUNT : type);
}

// An entry for the queries: NULL for a NULL road, an empty table, an id outside 0 .. highest
// used id or a free slot.
tRoadObjEntry *queryEntry(tRoadInst *road, int id)
{
    if (!road || road->Obj.nObj == 0 || id < 0 || id > road->Obj.MaxUsedId) return nullptr;
    return roadGetObjEntry(road, id);
}

// Edit mode with a road awaiting its update: a getter runs the update first.
void updateBeforeGet(tRoadInst *road)
{
    const unsigned building = ROAD_MODE_BULK | ROAD_MODE_SCE7 | ROAD_MODE_BULK3;
    if (road && (road->Mode & ROAD_MODE_EDIT) && !(road->Mode & building) && !road->Valid)
        roadUpdate(road, ROAD_UPD_NONE);
}

bool isSupportPoint(int type)
{
    return type == ROAD_OT_SUPPORTPOINT1D || type == ROAD_OT_SUPPORTPOINT2D;
}

int setObject(tRoadInst *road, int id, int type, void *record, bool withOn, int onId,
              const char *what)
{
    const tRoadObjEntry *e = queryEntry(road, id);
    if (!road) return ROAD_ERR_ROAD;
    const int has = e ? e->Type : -1;
    if (has != type)
        return roadLog(road, -1, ROAD_MSG_ERROR, "%s - type mismatch: object has type '%d' but got '%d'",
                       what, has, type);
    const tRoadKind *k = kindFor(type, OpSet);
    if (!k || !k->Set) return -1;
    if (!isSupportPoint(type))
        onId = -1;
    else if (!withOn)
        onId = k->GetDependsOn ? k->GetDependsOn(road, e) : -1;
    return k->Set(road, id, record, onId);
}

} // namespace

// ---- generic operations ----

int RoadAddObject(tRoadInst *road, int parentId, int auxArg, int type, void *record, int extraArg)
{
    return roadAddObjectData(road, parentId, auxArg, type, record, extraArg, -1, -1);
}

int roadAddObjectData(tRoadInst *road, int parentId, int auxArg, int type, void *record,
                      int extraArg, int relatedId, int id)
{
    if (!road) return ROAD_ERR_ROAD;
    const tRoadKind *k = kindFor(type, OpAdd);
    if (!k || !k->Add) return -1;
    const tRoadAddArgs args{parentId, auxArg, type, record, extraArg, relatedId, id};
    return k->Add(road, &args);
}

int RoadGetObject(tRoadInst *road, int id, int type, void *record)
{
    if (!road) return ROAD_ERR_ROAD;
    updateBeforeGet(road);
    const tRoadKind *k = kindFor(type, OpGet);
    return k && k->Get ? k->Get(road, id, record, nullptr) : -1;
}

int RoadGetObjectAndDependsOn(tRoadInst *road, int id, int type, void *record, int *onId)
{
    if (onId) *onId = -1;
    if (!road) return ROAD_ERR_ROAD;
    updateBeforeGet(road);
    const tRoadKind *k = kindFor(type, OpGet);
    if (!k || !k->Get) return -1;
    return k->Get(road, id, record, isSupportPoint(type) ? onId : nullptr);
}

int RoadSetObject(tRoadInst *road, int id, int type, void *record)
{
    return setObject(road, id, type, record, false, -1, "Setting object");
}

int RoadSetObjectAndDependsOn(tRoadInst *road, int id, int type, void *record, int onId)
{
    return setObject(road, id, type, record, true, onId, "Setting object and dependency object");
}

void RoadDeleteObject(tRoadInst *road, int id)
{
    const tRoadObjEntry *e = queryEntry(road, id);
    if (!e || roadCheckObjId(road, "delete object", id, -1) != 0) return;
    const tRoadKind *k = kindFor(e->Type, OpDelete);
    if (k && k->Delete) k->Delete(road, id);
}

// ---- queries by id ----

int RoadGetObjectType(tRoadInst *road, int id)
{
    const tRoadObjEntry *e = queryEntry(road, id);
    return e ? e->Type : -1;
}

int RoadGetObjectUserType(tRoadInst *road, int id)
{
    const tRoadObjEntry *e = queryEntry(road, id);
    return e ? e->UserType - 2000 : -1;
}

int RoadSetObjectUserType(tRoadInst *road, int id, int userType)
{
    const int rc = roadCheckObjId(road, "setting object user type", id, -1);
    if (rc != 0) return rc;
    if (userType < 1)
        return roadLog(road, -1, ROAD_MSG_ERROR,
                       "Setting object user type - invalid value for user type '%d'", userType);
    roadGetObjEntry(road, id)->UserType = userType + 2000;
    return 0;
}

int RoadSetObjectTag(tRoadInst *road, int id, const char *tag)
{
    const int rc = roadCheckObjId(road, "setting object tag", id, -1);
    if (rc != 0) return rc;
    if (!tag) return ROAD_ERR_ARGUMENT;
    char *copy = roadStrDup(tag, nullptr);
    if (!copy) return ROAD_ERR_MEMORY;
    tRoadObjEntry *e = roadGetObjEntry(road, id);
    free(e->Tag);
    e->Tag = copy;
    return 0;
}

const char *RoadGetObjectTag(tRoadInst *road, int id)
{
    const tRoadObjEntry *e = queryEntry(road, id);
    return e ? e->Tag : nullptr;
}

int RoadGetParentObjectType(tRoadInst *road, int id)
{
    const tRoadObjEntry *e = queryEntry(road, id);
    return e && e->Parent ? e->Parent->Type : -1;
}

int RoadGetParentObjectId(tRoadInst *road, int id, int *parentType)
{
    const tRoadObjEntry *e = queryEntry(road, id);
    if (parentType) *parentType = e && e->Parent ? e->Parent->Type : -1;
    return e && e->Parent ? e->Parent->Id : -1;
}

int RoadObjIdGetInternalId(tRoadInst *road, int id)
{
    const tRoadObjEntry *e = queryEntry(road, id);
    if (!e) return -1;
    const tRoadKind *k = roadKindGet(e->Type);
    return k->InternalId ? k->InternalId(road, e) : -1;
}

int RoadObjIdGetInfo(tRoadInst *road, int id, int infoType, void *info)
{
    if (!info || (infoType != ROAD_OT_LINK && infoType != ROAD_OT_JUNCTION)) return -1;
    const char *msg = infoType == ROAD_OT_LINK ? "getting link info" : "getting junction info";
    const int rc = roadCheckObjId(road, msg, id, infoType);
    if (rc != 0) return rc == ROAD_ERR_OBJID ? ROAD_ERR_OBJID : -1;
    const tRoadObjEntry *e = roadGetObjEntry(road, id);
    const tRoadKind *k = roadKindGet(infoType);
    return k->GetInfo ? k->GetInfo(road, e, info) : -1;
}

int RoadObjIdGetNextObjId(tRoadInst *road, int typeFilter, int direction, int id)
{
    const tRoadObjEntry *e = queryEntry(road, id);
    if (!e || direction == 0) return -1;
    if (e->Type != ROAD_OT_SEGMENT && e->Type != ROAD_OT_LANESECTION) return -1;
    if (typeFilter != -1 && typeFilter != e->Type) return -1;
    if (e->Type == ROAD_OT_SEGMENT && roadCheckObjId(road, nullptr, id, ROAD_OT_SEGMENT) != 0) return -1;
    const tRoadKind *k = roadKindGet(e->Type);
    return k->NextObjId ? k->NextObjId(road, e, direction) : -1;
}

int RoadObjectGetCtrlRoWObjId(tRoadInst *road, int id)
{
    if (roadCheckObjId(road, "getting object right of way controller", id, -1) != 0) return -1;
    const tRoadObjEntry *e = roadGetObjEntry(road, id);
    if (e->Type != ROAD_OT_JUNCTION && e->Type != ROAD_OT_LINK) return -1;
    const tRoadKind *k = roadKindGet(e->Type);
    return k->CtrlRoWObjId ? k->CtrlRoWObjId(road, e) : -1;
}

namespace {

bool hasFlagWord(int type)
{
    return type == ROAD_OT_LINK || type == ROAD_OT_REFLINE || type == ROAD_OT_JUNCTION;
}

const unsigned RefLineFlagMask = 0x3fffff; // reference lines keep 22 flag bits

} // namespace

int RoadObjectGetFlags(tRoadInst *road, int id)
{
    if (roadCheckObjId(road, "Get object flags", id, -1) != 0) return ROAD_ERR_OBJID;
    const tRoadObjEntry *e = roadGetObjEntry(road, id);
    const tRoadKind *k = roadKindGet(e->Type);
    unsigned flags = 0;
    if (!hasFlagWord(e->Type) || !k->GetFlags)
        return roadLog(road, -1, ROAD_MSG_ERROR, "Get object flags - invalid object");
    if (k->GetFlags(road, e, &flags) != 0) return -1;
    if (e->Type == ROAD_OT_REFLINE) flags &= RefLineFlagMask;
    return int(flags);
}

int RoadObjectSetFlags(tRoadInst *road, int id, int on, unsigned mask)
{
    if (roadCheckObjId(road, "Set objects flags", id, -1) != 0) return ROAD_ERR_OBJID;
    tRoadObjEntry *e = roadGetObjEntry(road, id);
    const tRoadKind *k = roadKindGet(e->Type);
    if (!hasFlagWord(e->Type) || !k->SetFlags)
        return roadLog(road, -1, ROAD_MSG_ERROR, "Set object flags - invalid object");
    if (e->Type == ROAD_OT_REFLINE) mask &= RefLineFlagMask;
    return k->SetFlags(road, e, on, mask);
}
