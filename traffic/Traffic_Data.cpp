// The object store of the traffic: the records of the test run's objects, the public, internal,
// trailer and vehicle lists over them and the ego records, built at the test-run start and
// emptied at its end. Test-run start thread; nothing here runs in the cycle.
#include "traffic/Traffic_Internal.h"

#include "core/num/ObjectId.h"
#include "core/rt/Log.h"
#include "traffic/Traffic.h"
#include "traffic/TrafficSmartGen.h"
#include "traffic/TrafficSmartGen_Internal.h"
#include "vehicle/Vehicle.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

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
    p_Traffic_Data_SmartTraffic_Delete();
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

// ---- generator part ----

namespace {

// Resizes *p to n elements, clearing those beyond have; false when memory runs out.
template <typename T> bool resize(T **p, int have, int n)
{
    T *q = static_cast<T *>(std::realloc(*p, sizeof(T) * static_cast<size_t>(n > 0 ? n : 1)));
    if (q == nullptr) return false;
    if (n > have) std::memset(static_cast<void *>(q + have), 0, sizeof(T) * static_cast<size_t>(n - have));
    *p = q;
    return true;
}

// Undoes a generator set-up that failed before any slot declared its quantities.
void smartTrafficAbort(void)
{
    tTrafficData &d = Traffic_Data;
    std::free(d.PrepList);
    std::free(d.Mirror);
    d.PrepList = nullptr;
    d.Mirror = nullptr;
    d.nPrep = d.nPrepMax = d.nMirror = 0;
    d.SmartGenActive = 0;
    p_Traffic_Data_Cleanup();
}

void mirrorUnused(tTrafficMirror &m)
{
    m.Obj.TrfId = -1;
    m.Obj.AnimCatId = -1;
    m.Obj.State = TrfState_Inactive;
    m.Obj.t_0[2] = -1000.0;
}

} // namespace

int p_Traffic_Data_SmartTraffic_Init(const char *prefix, int v, int m)
{
    tTrafficData &d = Traffic_Data;
    if (d.SmartGenActive) return -1;
    d.SmartGenActive = 1;
    if (v < 1 || m < 1) {
        LogErrF(EC_Init, v < 1 ? "Traffic memory management error: number of visible objects must be higher than zero"
                               : "Traffic memory management error: number of internal objects must be higher than zero");
        smartTrafficAbort();
        return -1;
    }
    const int nMan = d.nObjManeuver;
    std::snprintf(d.SmartGenPrefix, sizeof d.SmartGenPrefix, "%s", prefix != nullptr ? prefix : "");
    const int oldPub = d.nObjMax > d.nCapacity ? d.nObjMax : d.nCapacity;
    const int oldInt = d.nInternalMax > d.nCapacity ? d.nInternalMax : d.nCapacity;
    d.nObjMax = nMan + v;
    d.nInternalMax = nMan + m;
    Traffic.nObjsMax = d.nObjMax;
    const int nVhcl = d.nObjMax + d.nEgo;
    d.Mirror = static_cast<tTrafficMirror *>(std::calloc(static_cast<size_t>(v), sizeof(tTrafficMirror)));
    d.PrepList = static_cast<tTrfObjPair *>(std::calloc(static_cast<size_t>(m), sizeof(tTrfObjPair)));
    const bool ok = d.Mirror != nullptr && d.PrepList != nullptr &&
                    resize(&d.PublicList, oldPub, d.nObjMax > oldPub ? d.nObjMax : oldPub) &&
                    resize(&d.InternalList, oldInt, d.nInternalMax > oldInt ? d.nInternalMax : oldInt) &&
                    (nVhcl <= d.nVehicleCapacity || resize(&d.VehicleList, d.nVehicleCapacity, nVhcl));
    if (!ok) {
        LogErrF(EC_Init, "Traffic memory management error: Memory allocation failed");
        smartTrafficAbort();
        return -1;
    }
    if (nVhcl > d.nVehicleCapacity) d.nVehicleCapacity = nVhcl;
    d.nVehicleMax = nVhcl;
    // Slot names: the prefix and the slot number with as many digits as the last one needs.
    int digits = 1;
    for (int k = v - 1; k >= 10; k /= 10) digits++;
    d.nMirror = v;
    d.nPrepMax = m;
    d.nPrep = 0;
    for (int k = 0; k < v; k++) {
        tTrafficMirror &mr = d.Mirror[k];
        std::string no = std::to_string(k);
        no.insert(0, static_cast<size_t>(digits) - no.size(), '0');
        const std::string name = d.SmartGenPrefix + no;
        std::snprintf(mr.Obj.Name, sizeof mr.Obj.Name, "%.9s", name.c_str());
        mr.Obj.ObjectKind = TrfObjKind_Movable;
        trafficObj_DeclQuants(&mr.Obj, nullptr, 1, 0, &mr.Ext);
        mirrorUnused(mr);
    }
    return 0;
}

int p_Traffic_Data_SmartTraffic_Delete(void)
{
    tTrafficData &d = Traffic_Data;
    if (!d.SmartGenActive) return 0;
    const int nMan = d.nObjManeuver;
    const int nInt = p_UpdateTrafficList();
    std::free(d.PrepList);
    d.PrepList = nullptr;
    d.nPrep = d.nPrepMax = 0;
    for (int i = nMan; i < nInt; i++) {
        tTrfObjPair &q = d.InternalList[i];
        if (q.Pub == nullptr) continue;
        trafficObj_Delete(q.Pub, q.Priv, 1);
        smartGen_FreeObj(Traffic_SmartGen_Get(), q.Pub, q.Priv);
        q = {};
    }
    for (int k = 0; k < d.nMirror; k++) trafficObj_DeclQuants(&d.Mirror[k].Obj, nullptr, 0, 1, &d.Mirror[k].Ext);
    std::free(d.Mirror);
    d.Mirror = nullptr;
    d.nMirror = 0;
    const int cap = d.nCapacity > 0 ? d.nCapacity : 1;
    if (!resize(&d.PublicList, cap, cap) || !resize(&d.InternalList, cap, cap)) {
        p_Traffic_Data_Cleanup();
        return -1;
    }
    d.nObj = d.nObjMax = d.nInternal = d.nInternalMax = nMan;
    Traffic.nObjs = Traffic.nObjsMax = nMan;
    d.nVehicleMax = nMan + d.nEgo;
    for (int i = d.nEgo + nMan; i < d.nVehicleCapacity; i++) d.VehicleList[i] = nullptr;
    for (int i = 0; i < d.nCapacity; i++) d.PublicList[i] = d.InternalList[i] = {&d.Pub[i], &d.Priv[i]};
    d.SmartGenPrefix[0] = '\0';
    d.SmartGenActive = 0;
    return 0;
}

int p_Traffic_Data_SmartGen_AddToPrepList(tTrafficObj *pub, tTrafficObjPriv *priv)
{
    tTrafficData &d = Traffic_Data;
    if (d.PrepList == nullptr || d.nPrep >= d.nPrepMax) return -1;
    d.PrepList[d.nPrep++] = {pub, priv};
    return 0;
}

int p_UpdateTrafficList(void)
{
    tTrafficData &d = Traffic_Data;
    const int nMan = d.nObjManeuver;
    for (int k = 0; k < d.nPrep && nMan + k < d.nInternalMax; k++) d.InternalList[nMan + k] = d.PrepList[k];
    d.nInternal = nMan + d.nPrep;
    return d.nInternal;
}

void p_ResetObjListCov(int i)
{
    tTrafficData &d = Traffic_Data;
    if (i < 0 || i >= d.nObjMax || d.PublicList == nullptr) return;
    const int k = i - d.nObjManeuver;
    if (k >= 0 && k < d.nMirror) mirrorUnused(d.Mirror[k]);
    if (tTrafficObj *o = d.PublicList[i].Pub) {
        o->TrfId = -1;
        o->Name[0] = '\0';
    }
    d.PublicList[i] = {};
    if (d.VehicleList != nullptr && d.nEgo + i < d.nVehicleCapacity) d.VehicleList[d.nEgo + i] = nullptr;
}

void p_Traffic_CloseGapsInList(void *list, int size, int first, int n, int (*isEmpty)(const void *))
{
    auto *base = static_cast<unsigned char *>(list);
    const size_t sz = static_cast<size_t>(size);
    int dst = first, src = first + 1, skipped = 0;
    while (dst < n) {
        if (isEmpty(base + sz * static_cast<size_t>(src))) {
            src++;
            skipped++;
            continue;
        }
        std::memmove(base + sz * static_cast<size_t>(dst), base + sz * static_cast<size_t>(src), sz);
        dst++;
        src++;
    }
    // The vacated tail: the first gap and every entry skipped.
    std::memset(base + sz * static_cast<size_t>(n), 0, sz * static_cast<size_t>(skipped + 1));
}

int p_Traffic_EmptyEntry_TrafficObjList(const void *pair)
{
    return static_cast<const tTrfObjPair *>(pair)->Pub == nullptr ? 1 : 0;
}

int p_Traffic_Data_SmartGen_nPrepList(void)
{
    return Traffic_Data.nPrep;
}

int p_Traffic_Data_SmartGen_nPrepListMax(void)
{
    return Traffic_Data.nPrepMax;
}

int p_Traffic_Data_NObj_SmartTraffic_Max(void)
{
    const int n = Traffic_Data.nObjMax - Traffic_Data.nObjManeuver;
    return n > 0 ? n : 0;
}
