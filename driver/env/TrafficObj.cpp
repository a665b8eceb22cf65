// Traffic objects as the rest of the program finds them: the object lists with their look-ups by
// traffic id, internal index, object id and name. The traffic model fills the lists; nothing
// here moves or creates an object. Everything runs in the simulation thread; look-ups allocate
// nothing.
#include "driver/env/TrafficObj.h"

#include "core/num/ObjectId.h"
#include "core/rt/Log.h"
#include "core/rt/SimCore.h"
#include "driver/env/Environment.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

tTrafficData Traffic_Data;
tTrafficModule traffic;

namespace {

// Index of the object with that id in the internal list (sorted by ascending ObjId), -1 none.
// Ids below the traffic range are never searched. The test run's objects come first, object k
// with the id ObjId_TrafficBase + k, so theirs is found at once; any other by halving.
int internalIndexOf(int objId)
{
    if (objId < ObjId_TrafficBase || Traffic_Data.InternalList == nullptr) return -1;
    const int k = objId - ObjId_TrafficBase;
    if (k < Traffic_Data.nInternal) {
        const tTrafficObj *o = Traffic_Data.InternalList[k].Pub;
        if (o != nullptr && o->ObjId == objId) return k;
    }
    int lo = 0, hi = Traffic_Data.nInternal - 1;
    while (lo <= hi) {
        const int mid = (lo + hi) / 2;
        const tTrafficObj *o = Traffic_Data.InternalList[mid].Pub;
        if (o == nullptr) return -1; // the list has no gaps within its count
        if (o->ObjId == objId) return mid;
        if (o->ObjId < objId)
            lo = mid + 1;
        else
            hi = mid - 1;
    }
    return -1;
}

const tTrfObjPair *publicPair(int trfId)
{
    if (trfId < 0 || trfId >= Traffic_Data.nObj || Traffic_Data.PublicList == nullptr) return nullptr;
    const tTrfObjPair *p = &Traffic_Data.PublicList[trfId];
    if (p->Pub == nullptr || p->Pub->TrfId < 0) return nullptr;
    return p;
}

const tTrfObjPair *internalPair(int i)
{
    if (i < 0 || i >= Traffic_Data.nInternal || Traffic_Data.InternalList == nullptr) return nullptr;
    return &Traffic_Data.InternalList[i];
}

} // namespace

// ---- look-ups ----

int Traffic_GetNObjManeuver(void)
{
    return Traffic_Data.nObjManeuver;
}

int Traffic_GetNObj(void)
{
    return Traffic_Data.nObj;
}

int Traffic_GetNObj_max(void)
{
    return Traffic_Data.nObjMax;
}

int Traffic_GetNObj_Internal(void)
{
    return Traffic_Data.nInternal;
}

int Traffic_GetNObj_Internal_max(void)
{
    return Traffic_Data.nInternalMax;
}

int Traffic_GetNVehicle_max(void)
{
    return Traffic_Data.nVehicleMax;
}

tTrafficObj *Traffic_GetByTrfId(int trfId)
{
    const tTrfObjPair *p = publicPair(trfId);
    return p != nullptr ? p->Pub : nullptr;
}

tTrafficObjPriv *p_Traffic_GetByTrfId_p(int trfId)
{
    const tTrfObjPair *p = publicPair(trfId);
    return p != nullptr ? p->Priv : nullptr;
}

tTrafficObj *Traffic_GetByInternalIndex(int i)
{
    const tTrfObjPair *p = internalPair(i);
    return p != nullptr ? p->Pub : nullptr;
}

tTrafficObjPriv *p_Traffic_GetByInternalIndex_p(int i)
{
    const tTrfObjPair *p = internalPair(i);
    return p != nullptr ? p->Priv : nullptr;
}

int Traffic_GetInternalIndexByObjId(int objId)
{
    return internalIndexOf(objId);
}

tTrafficObj *Traffic_GetByObjId(int objId)
{
    const int i = internalIndexOf(objId);
    return i < 0 ? nullptr : Traffic_Data.InternalList[i].Pub;
}

tTrafficObjPriv *p_Traffic_GetByObjId_p(int objId)
{
    const int i = internalIndexOf(objId);
    return i < 0 ? nullptr : Traffic_Data.InternalList[i].Priv;
}

int Traffic_ObjId2TrfId(int objId)
{
    const int i = internalIndexOf(objId);
    return i < 0 ? -1 : Traffic_Data.InternalList[i].Pub->TrfId;
}

tTrfObjPair *p_Traffic_Data_GetManeuverObjs(int *n)
{
    if (n != nullptr) *n = Traffic_Data.nObjManeuver;
    return Traffic_Data.InternalList;
}

tTrfObjPair *p_Traffic_Data_GetTrailerList(int *n)
{
    if (n != nullptr) *n = Traffic_Data.nTrailer < 0 ? 0 : Traffic_Data.nTrailer;
    return Traffic_Data.TrailerList;
}

tTrafficObj **Traffic_GetVehicleList(int *nEgo, int *nVehicleMax)
{
    if (nEgo != nullptr) *nEgo = Traffic_Data.nEgo;
    if (nVehicleMax != nullptr) *nVehicleMax = Traffic_Data.nVehicleMax;
    return Traffic_Data.VehicleList;
}

tTrafficObj *p_Traffic_GetVehicleByObjId(int objId)
{
    int kind = -1;
    if (ObjId_GetTypeId(objId, &kind) < 0) return nullptr;
    if (kind == ObjIdType_Traffic) return Traffic_GetByObjId(objId);
    if (kind != ObjIdType_Vehicle && kind != ObjIdType_Trailer) return nullptr;
    if (Traffic_Data.VehicleList == nullptr) return nullptr;
    for (int i = 0; i < Traffic_Data.nEgo; i++) {
        tTrafficObj *o = Traffic_Data.VehicleList[i];
        if (o != nullptr && o->ObjId == objId) return o;
    }
    return nullptr;
}

tTrafficObj *Traffic_GetVehicle_ByObjId(int objId)
{
    tTrafficObj *o = p_Traffic_GetVehicleByObjId(objId);
    if (o == nullptr || objId < ObjId_TrafficBase) return o;
    // A traffic object counts only while it holds its entry of the public list.
    return Traffic_GetByTrfId(o->TrfId) == o ? o : nullptr;
}

tTrfObjPair *p_Traffic_Data_GetPublicObjs(int *n)
{
    if (n != nullptr) *n = Traffic_Data.nObj;
    return Traffic_Data.PublicList;
}

tTrfObjPair *p_Traffic_Data_GetInternalObjs(int *n)
{
    if (n != nullptr) *n = Traffic_Data.nInternal;
    return Traffic_Data.InternalList;
}

int Traffic_Object_Lookup(const char *name)
{
    if (name == nullptr) return -1;
    for (int i = 0; i < Traffic_Data.nObj; i++) {
        const tTrafficObj *o = Traffic_GetByTrfId(i);
        if (o != nullptr && std::strcmp(o->Name, name) == 0) return i;
    }
    return -1;
}

int trafficObj_IsVisible(const tTrafficObj *obj)
{
    // Hiding drops an object by the hide offset: below half of it, it is out of the scene.
    return obj != nullptr && obj->State != 0 && obj->TrfId >= 0 &&
           obj->t_0[2] > -0.5 * traffic.HideVerticalOffset;
}

int IsWaitingSrcObj(const tTrafficObjPriv *priv)
{
    return priv != nullptr && priv->WaitingSrcObj != 0 ? 1 : 0;
}

// ---- object classes ----

namespace {
// Names by class, from TrfClass_Toy (0) on.
const char *const ClassNames[] = {"Toy", "Animal", "People", "Bicycle", "Motorcycle",
                                  "Car", "Van", "Caravan", "Bus", "Coach",
                                  "Truck", "Truck_Semi", "Trailer"};
constexpr int nClassNames = static_cast<int>(sizeof ClassNames / sizeof ClassNames[0]);
} // namespace

int trafficObj_GetObjClassByStr(int *objClass, const char *name)
{
    int c = TrfClass_Unknown;
    int rc = name != nullptr && std::strcmp(name, "Unknown") == 0 ? 0 : -1;
    for (int i = 0; name != nullptr && i < nClassNames; i++)
        if (std::strcmp(name, ClassNames[i]) == 0) {
            c = i;
            rc = 0;
        }
    if (objClass != nullptr) *objClass = c;
    return rc;
}

int trafficObj_GetObjClassStr(int objClass, char *buf, int size)
{
    // 12 bytes hold the longest name with its terminator.
    if (buf == nullptr || size < 12) return -1;
    const char *s = objClass >= 0 && objClass < nClassNames ? ClassNames[objClass] : "Unknown";
    std::snprintf(buf, static_cast<size_t>(size), "%s", s);
    return 0;
}

int Traffic_GetObjClassStr(int objId, char *buf, int size)
{
    const tTrafficObjPriv *priv = p_Traffic_GetByObjId_p(objId);
    if (buf == nullptr || priv == nullptr) return -1;
    return trafficObj_GetObjClassStr(priv->ObjectClass, buf, size);
}
