// The object store of the traffic: the records of the test run's objects, the public, internal,
// trailer and vehicle lists over them and the ego records, built at the test-run start and
// emptied at its end. Test-run start thread; nothing here runs in the cycle.
#include "traffic/Traffic_Internal.h"

#include "core/num/ObjectId.h"
#include "core/rt/Log.h"
#include "traffic/Traffic.h"
#include "vehicle/Vehicle.h"

#include <cstdlib>
#include <cstring>

namespace {

// 10, doubled until it holds n.
int capacityFor(int n)
{
    int c = 10;
    while (c < n) c *= 2;
    return c;
}

// Array of n zeroed elements in place of *p when *p holds fewer (have); false when memory runs
// out (*p unchanged).
template <typename T> bool grow(T **p, int have, int n)
{
    if (*p != nullptr && have >= n) return true;
    T *q = static_cast<T *>(std::calloc(static_cast<size_t>(n), sizeof(T)));
    if (q == nullptr) return false;
    std::free(*p);
    *p = q;
    return true;
}

// The ego's record and its trailers' (TrfId -1, -2-k) and the vehicle list for n objects.
bool egoAndVehicleList(int n)
{
    tTrafficData &d = Traffic_Data;
    const int nEgo = 1 + Vehicle_nTrailer;
    const int cap = capacityFor(nEgo);
    if (!grow(&d.Ego, d.nEgoCapacity, cap)) return false;
    if (d.nEgoCapacity < cap) d.nEgoCapacity = cap;
    d.nEgo = nEgo;
    for (int k = 0; k < nEgo; k++) {
        d.Ego[k] = {};
        d.Ego[k].TrfId = -1 - k;
        d.Ego[k].ObjId = k == 0 ? Vhcl_No2ObjId(0) : Tr_No2ObjId(k - 1);
    }
    const int nMax = n + nEgo;
    const int vcap = capacityFor(nMax);
    if (!grow(&d.VehicleList, d.nVehicleCapacity, vcap)) return false;
    if (d.nVehicleCapacity < vcap) d.nVehicleCapacity = vcap;
    std::memset(d.VehicleList, 0, sizeof(tTrafficObj *) * static_cast<size_t>(d.nVehicleCapacity));
    for (int k = 0; k < nEgo; k++) d.VehicleList[k] = &d.Ego[k];
    for (int i = 0; i < n; i++) d.VehicleList[nEgo + i] = d.InternalList[i].Pub;
    d.nVehicleMax = nMax;
    return true;
}

} // namespace

int p_Traffic_Data_New(int n)
{
    p_Traffic_Data_Delete(0);
    tTrafficData &d = Traffic_Data;
    if (n < 0) n = 0;
    const int cap = capacityFor(n);
    const bool ok = grow(&d.Pub, d.nCapacity, cap) && grow(&d.Priv, d.nCapacity, cap) &&
                    grow(&d.PublicList, d.nCapacity, cap) &&
                    grow(&d.InternalList, d.nCapacity, cap);
    if (ok && d.nCapacity < cap) d.nCapacity = cap;
    if (ok) {
        for (int i = 0; i < d.nCapacity; i++) d.PublicList[i] = d.InternalList[i] = {&d.Pub[i], &d.Priv[i]};
        for (int i = 0; i < n; i++) {
            d.Pub[i].TrfId = i;
            d.Pub[i].ObjId = ObjId_TrafficBase + i;
        }
        d.nObjManeuver = d.nObj = d.nObjMax = d.nInternal = d.nInternalMax = n;
        Traffic.nObjs = Traffic.nObjsMax = n;
    }
    if (!ok || !egoAndVehicleList(n)) {
        LogErrF(EC_Init, "Traffic: failed to allocate memory for traffic objects");
        p_Traffic_Data_Cleanup();
        return -1;
    }
    return 0;
}

void p_Traffic_Data_Delete(int keep)
{
    tTrafficData &d = Traffic_Data;
    for (int i = 0; i < d.nObjManeuver && d.Pub != nullptr; i++) {
        trafficObj_DeclQuants(&d.Pub[i], &d.Priv[i], keep, 1);
        trafficObj_Delete(&d.Pub[i], &d.Priv[i], keep);
    }
    if (!keep) {
        d.nObjManeuver = d.nObj = 0;
        Traffic.nObjs = 0;
    }
    d.nInternal = 0;
    std::free(d.TrailerList);
    d.TrailerList = nullptr;
    d.nTrailer = d.nTrailerMax = 0;
    for (int k = 0; k < d.nEgo; k++) trafficObj_Delete(&d.Ego[k], nullptr, 0);
    if (d.Ego != nullptr) std::memset(d.Ego, 0, sizeof(tTrafficObj) * static_cast<size_t>(d.nEgoCapacity));
    d.nEgo = 0;
    d.nVehicleMax = 0;
}

void p_Traffic_Data_Cleanup(void)
{
    p_Traffic_Data_Delete(0);
    tTrafficData &d = Traffic_Data;
    std::free(d.Pub);
    std::free(d.Priv);
    std::free(d.PublicList);
    std::free(d.InternalList);
    std::free(d.VehicleList);
    std::free(d.Ego);
    d = {};
    Traffic.nObjs = Traffic.nObjsMax = 0;
}

int p_Traffic_Data_AddObjToTrailerList(tTrafficObj *pub, tTrafficObjPriv *priv)
{
    tTrafficData &d = Traffic_Data;
    if (d.nTrailer >= d.nTrailerMax) {
        const int cap = d.nTrailerMax < 5 ? 5 : 2 * d.nTrailerMax;
        auto *q = static_cast<tTrfObjPair *>(
            std::realloc(d.TrailerList, sizeof(tTrfObjPair) * static_cast<size_t>(cap)));
        if (q == nullptr) {
            std::free(d.TrailerList);
            d.TrailerList = nullptr;
            d.nTrailer = d.nTrailerMax = 0;
            LogErrF(EC_Init, "Failed to allocate memory for traffic trailer");
            return -1;
        }
        d.TrailerList = q;
        d.nTrailerMax = cap;
    }
    d.TrailerList[d.nTrailer++] = {pub, priv};
    return 0;
}
