// Objects by lane: the evaluator handle's life (creation sized for the most objects, deletion),
// its configuration and inputs, the resets of a result record and its quantities. The handle's
// user thread; everything is allocated at creation or configuration, nothing per evaluation.
#include "traffic/ObjByLane.h"
#include "traffic/ObjByLane_Internal.h"

#include "core/dict/DataDict.h"
#include "core/rt/Log.h"
#include "core/rt/SimCore.h"
#include "driver/env/TrafficObj.h"
#include "vehicle/records/DriverRecords.h"
#include "road/eval/RoadEval.h"
#include "sys/QORUtils.h"
#include "traffic/TrfObjIndex.h"
#include "vehicle/Vehicle.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

const char *const Who = "ObjectByLane";

// A null handle is logged and answered with -12.
bool missing(const tObjByLane *h)
{
    if (h != nullptr) return false;
    LogErrF(EC_Init, "%s: Invalid handle", Who);
    return true;
}

// Zeroed memory whose pages are all mapped for writing now: a large block comes from pages the
// system maps on first touch, and an evaluation reaches a further page of a list only when more
// objects come near, in a simulated cycle.
template <typename T> T *zalloc(int n)
{
    if (n <= 0) return nullptr;
    size_t bytes = static_cast<size_t>(n) * sizeof(T);
    auto *p = static_cast<char *>(std::calloc(static_cast<size_t>(n), sizeof(T)));
    if (p == nullptr) return nullptr;
    QOR_MapPages(p, bytes);
    return reinterpret_cast<T *>(p);
}

// What an evaluation uses only while it runs (the objects the index hands, the refreshed
// candidates, the objects placed per lane and the sorted lists) is the same memory for every
// handle of the traffic: their evaluations all run on the simulation thread, one after the
// other, so a thousand objects' handles need room for every object once, not each of them in
// each of its lanes. It is made with the first such handle and freed with the last.
struct tOblScratch {
    int Users;                 // handles that use it
    int Cap;                   // objects it has room for
    int *Near;                 // Cap
    tOblCand *CandNext;        // Cap
    tObjByLaneObjOut *SortF;   // Cap
    tObjByLaneObjOut *SortR;   // Cap
    tObjByLaneObjOut *LaneObj; // Cap per lane of every scope
};
tOblScratch Scratch;

void freeScratch()
{
    std::free(Scratch.Near);
    std::free(Scratch.CandNext);
    std::free(Scratch.SortF);
    std::free(Scratch.SortR);
    std::free(Scratch.LaneObj);
    Scratch = {};
}

// The traffic's scratch for a handle of cap objects; false (the handle then keeps its own) when it
// cannot be had: no memory, or made smaller while other handles use it.
bool takeScratch(int cap)
{
    if (Scratch.Users > 0 && Scratch.Cap < cap) return false;
    if (Scratch.Users == 0 && Scratch.Cap < cap) {
        freeScratch();
        Scratch.Near = zalloc<int>(cap);
        Scratch.CandNext = zalloc<tOblCand>(cap);
        Scratch.SortF = zalloc<tObjByLaneObjOut>(cap);
        Scratch.SortR = zalloc<tObjByLaneObjOut>(cap);
        Scratch.LaneObj = zalloc<tObjByLaneObjOut>(cap * ObjByLane_nScopes * ObjByLane_nLanesMax);
        if (!Scratch.Near || !Scratch.CandNext || !Scratch.SortF || !Scratch.SortR || !Scratch.LaneObj) {
            freeScratch();
            return false;
        }
        Scratch.Cap = cap;
    }
    Scratch.Users++;
    return true;
}

void dropScratch()
{
    if (--Scratch.Users == 0) freeScratch();
}

void freeLanes(tObjByLane *h)
{
    for (int s = 0; s < ObjByLane_nScopes; s++) {
        if (h->Lanes[s] != nullptr && !h->SharedScratch)
            for (int i = 0; i < h->nLanesMax[s]; i++) std::free(h->Lanes[s][i].Obj);
        std::free(h->Lanes[s]);
        h->Lanes[s] = nullptr;
    }
}

} // namespace

// ---- life cycle ----

tObjByLane *ObjByLane_Create(int *err, int kind)
{
    int dummy = 0;
    if (err == nullptr) err = &dummy;
    *err = 0;
    if (kind != ObjByLaneKind_Sensor && kind != ObjByLaneKind_Driver && kind != ObjByLaneKind_Traffic) {
        LogErrF(EC_Init, "%s: Error creating instance", Who);
        *err = -5;
        return nullptr;
    }
    auto *h = zalloc<tObjByLane>(1);
    if (h == nullptr) {
        LogErrF(EC_Init, "%s: Error creating instance", Who);
        *err = -2;
        return nullptr;
    }
    h->Kind = kind;
    const int nList = kind == ObjByLaneKind_Traffic ? Traffic_GetNObj_Internal_max() : Traffic_GetNObj_max();
    h->nObjCap = (nList > 0 ? nList : 0) + Vehicle_nTrailer + 1;
    h->ObserverObjId = -1;
    h->DetectObjSamePos = -1;
    h->tRefresh = -1000000.0;
    h->KeyFirst = h->KeyNFront = h->KeyNBehind = -1;
    h->WarnPathLast = h->WarnPathCur = -1;
    for (int i = 0; i < ObjByLane_nPathsMax; i++) h->FrontPaths[i] = h->RearPaths[i] = -1;
    h->Cand = zalloc<tOblCand>(h->nObjCap);
    h->Obj = zalloc<tOblObj>(h->nObjCap);
    h->Live = zalloc<int>(h->nObjCap);
    h->SharedScratch = kind == ObjByLaneKind_Traffic && takeScratch(h->nObjCap);
    if (h->SharedScratch) {
        h->Near = Scratch.Near;
        h->CandNext = Scratch.CandNext;
        h->SortF = Scratch.SortF;
        h->SortR = Scratch.SortR;
    } else {
        h->CandNext = zalloc<tOblCand>(h->nObjCap);
        h->Near = zalloc<int>(h->nObjCap);
        h->SortF = zalloc<tObjByLaneObjOut>(h->nObjCap);
        h->SortR = zalloc<tObjByLaneObjOut>(h->nObjCap);
    }
    h->Edge = Bound_EdgeDetect_New("Sensor");
    bool ok = h->Cand && h->CandNext && h->Obj && h->Live && h->Near && h->SortF && h->SortR && h->Edge &&
              TrfObjIndex_Reserve(Traffic_GetNObj_Internal_max()) == 0;
    for (int i = 0; ok && i < ObjByLane_nPathsMax; i++) {
        h->Front[i].RE = RoadNewRoadEval(Env.Road, 0, i == 0 ? 0x302 : 0x300, nullptr);
        h->Rear[i].RE = RoadNewRoadEval(Env.Road, 0, 0x300, nullptr);
        h->Front[i].StartOf = h->Rear[i].StartOf = -1;
        ok = h->Front[i].RE && h->Rear[i].RE;
    }
    if (!ok) {
        LogErrF(EC_Init, "%s: Error creating instance", Who);
        ObjByLane_Delete(h);
        *err = -2;
        return nullptr;
    }
    for (int i = 0; i < h->nObjCap; i++) {
        h->Obj[i].ObjId = -1;
        for (int &p : h->Obj[i].PntPath) p = -1;
    }
    return h;
}

int ObjByLane_Delete(tObjByLane *h)
{
    if (h == nullptr) return 0;
    freeLanes(h);
    for (int i = 0; i < ObjByLane_nPathsMax; i++) {
        RoadDeleteRoadEval(h->Front[i].RE);
        RoadDeleteRoadEval(h->Rear[i].RE);
    }
    Bound_EdgeDetect_Delete(h->Edge);
    if (h->SharedScratch) {
        dropScratch();
    } else {
        std::free(h->SortF);
        std::free(h->SortR);
        std::free(h->Near);
        std::free(h->CandNext);
    }
    std::free(h->Obj);
    std::free(h->Live);
    std::free(h->Cand);
    std::free(h->Name);
    std::free(h);
    return 0;
}

// ---- configuration ----

int ObjByLane_Cfg_nLanesMax(tObjByLane *h, const int n[3])
{
    const auto fail = [](int code) {
        LogErrF(EC_Init, "%s: Error creating lane instance", Who);
        return code;
    };
    if (h == nullptr) return fail(-12);
    // Every count is checked before anything is made: a bad scope leaves the handle as it was.
    for (int s = 0; s < ObjByLane_nScopes; s++)
        if (n[s] > ObjByLane_nLanesMax) return fail(-5);
    for (int s = 0; s < ObjByLane_nScopes; s++)
        if (n[s] < 0) return fail(-2);
    freeLanes(h);
    for (int s = 0; s < ObjByLane_nScopes; s++) {
        h->nLanesMax[s] = 0;
        if (n[s] == 0) continue;
        h->Lanes[s] = zalloc<tOblLane>(n[s]);
        if (h->Lanes[s] == nullptr) return fail(-2);
        h->nLanesMax[s] = n[s];
        for (int i = 0; i < n[s]; i++) {
            tOblLane &l = h->Lanes[s][i];
            l.ObjId = -1;
            l.Type = -1;
            l.Obj = h->SharedScratch ? Scratch.LaneObj + (s * ObjByLane_nLanesMax + i) * h->nObjCap
                                     : zalloc<tObjByLaneObjOut>(h->nObjCap);
            if (l.Obj == nullptr) return fail(-2);
        }
    }
    return 0;
}

int ObjByLane_Cfg_nObjMax(tObjByLane *h, const int n[3])
{
    if (missing(h)) return -12;
    for (int s = 0; s < ObjByLane_nScopes; s++) {
        if (n[s] < 0) {
            LogErrF(EC_Init, "%s: Invalid nObjMax", Who);
            return -5;
        }
        h->nObjMax[s] = n[s];
    }
    return 0;
}

int ObjByLane_Cfg_UpdRate(tObjByLane *h, double rate)
{
    if (missing(h)) return -12;
    if (!(rate > 0) || rate > SimCore.StepsPerSec) {
        LogErrF(EC_Init, "%s: Invalid UpdRate", Who);
        return -5;
    }
    h->UpdPeriod = 1.0 / rate;
    return 0;
}

int ObjByLane_Cfg_UpdDist(tObjByLane *h, double dist)
{
    if (missing(h)) return -12;
    if (dist < 0) {
        LogErrF(EC_Init, "%s: Invalid UpdDist", Who);
        return -5;
    }
    h->UpdDist = dist;
    return 0;
}

int ObjByLane_Cfg_LaneWidthMin(tObjByLane *h, double width)
{
    if (missing(h)) return -12;
    if (width < 0) {
        LogErrF(EC_Init, "%s: Invalid MinLaneWidth", Who);
        return -5;
    }
    h->LaneWidthMin = width;
    return 0;
}

int ObjByLane_Cfg_LaneWidthFac(tObjByLane *h, double fac)
{
    if (missing(h)) return -12;
    if (fac < 0) {
        LogErrF(EC_Init, "%s: Invalid LaneWidthFac", Who);
        return -5;
    }
    h->LaneWidthFac = fac;
    return 0;
}

int ObjByLane_Cfg_LTDrvOnOver(tObjByLane *h, const int drvOn[11], const int drvOver[11])
{
    if (missing(h)) return -12;
    std::memcpy(h->DrvOn, drvOn, sizeof h->DrvOn);
    std::memcpy(h->DrvOver, drvOver, sizeof h->DrvOver);
    return 0;
}

int ObjByLane_Cfg_Name(tObjByLane *h, const char *name)
{
    if (missing(h)) return -12;
    if (name == nullptr) {
        LogErrF(EC_Init, "%s: Missing name", Who);
        return -12;
    }
    char *copy = strdup(name);
    if (copy == nullptr) return -2;
    std::free(h->Name);
    h->Name = copy;
    return 0;
}

int ObjByLane_Cfg_DetectObjSamePos(tObjByLane *h, int on)
{
    if (missing(h)) return -12;
    if (on == 1) h->DetectObjSamePos = 1;
    return 0;
}

int ObjByLane_Cfg_ObjId(tObjByLane *h, int objId)
{
    if (missing(h)) return -12;
    h->ObserverObjId = objId;
    return 0;
}

// ---- inputs ----

int ObjByLane_Set_stPOI(tObjByLane *h, double s, double t)
{
    if (missing(h)) return -12;
    h->sPOI = s;
    h->tPOI = t;
    return 0;
}

int ObjByLane_Set_FrontPaths(tObjByLane *h, const int paths[10])
{
    if (missing(h)) return -12;
    std::memcpy(h->FrontPaths, paths, sizeof h->FrontPaths);
    return 0;
}

int ObjByLane_Set_RearPaths(tObjByLane *h, const int paths[10])
{
    if (missing(h)) return -12;
    std::memcpy(h->RearPaths, paths, sizeof h->RearPaths);
    return 0;
}

int ObjByLane_Set_Range(tObjByLane *h, const double rMin[3], const double rMax[3])
{
    if (missing(h)) return -12;
    for (int s = 0; s < ObjByLane_nScopes; s++) {
        h->Range[s][0] = rMin[s];
        h->Range[s][1] = rMax[s];
    }
    return 0;
}

int ObjByLane_Set_nLanes(tObjByLane *h, const int n[3])
{
    if (missing(h)) return -12;
    std::memcpy(h->nLanes, n, sizeof h->nLanes);
    return 0;
}

// ---- results ----

void obl_ResetFull(tObjByLaneOut *out)
{
    if (out == nullptr) return;
    // Field by field, every lane's object arrays kept: the record is cleared at every evaluation,
    // and a whole-record clear with the arrays saved and put back costs twice as much.
    out->LaneDiff = 0;
    out->tPOI = out->tPath = out->TimeStamp = 0;
    for (int s = 0; s < ObjByLane_nScopes; s++) {
        out->nLanes[s] = 0;
        for (tObjByLaneLaneOut &l : out->Lanes[s]) {
            l.ObjID = l.Type = l.DrvOn = l.InDrvDir = l.nObjF = l.nObjR = 0;
            l.LengthFront = l.LengthRear = l.Width = l.tPathOff = 0;
        }
    }
}

void obl_ResetOutput(tObjByLaneOut *out, const int nLanesMax[3], const int nObj[3])
{
    if (out == nullptr) return;
    for (int s = 0; s < ObjByLane_nScopes; s++) {
        const int nl = nLanesMax[s] < ObjByLane_nLanesMax ? nLanesMax[s] : ObjByLane_nLanesMax;
        for (int i = 0; i < nl; i++) {
            tObjByLaneLaneOut &l = out->Lanes[s][i];
            for (int j = 0; j < nObj[s]; j++) {
                if (l.ObjF != nullptr) l.ObjF[j] = {};
                if (l.ObjR != nullptr) l.ObjR[j] = {};
            }
            l.nObjF = l.nObjR = l.DrvOn = l.InDrvDir = 0;
            l.LengthFront = l.LengthRear = l.Width = l.tPathOff = 0;
            l.ObjID = l.Type = -1;
        }
        out->nLanes[s] = 0;
    }
    out->LaneDiff = 0;
    out->tPOI = out->tPath = 0;
}

void obl_Reset(tObjByLane *h, tObjByLaneOut *out)
{
    obl_ResetFull(out);
    if (h == nullptr) return;
    h->KeyFirst = h->KeyNFront = h->KeyNBehind = -1;
    // Every record that is not free is listed in Live.
    if (h->Obj != nullptr && h->Live != nullptr)
        for (int k = 0; k < h->nLive; k++) {
            obl_ClearObj(h->Obj[h->Live[k]]);
            h->Obj[h->Live[k]].Live = 0;
        }
    h->nLive = 0;
}

// ---- quantities ----

namespace {
tObjByLaneOut DummyOut;
tObjByLaneObjOut DummyObj;
} // namespace

void ObjByLane_DeclQuants(tObjByLaneOut *out, int dummy, const char *prefix, const int nLanes[3],
                          const int nObj[3])
{
    static const char *const ScopeName[ObjByLane_nScopes] = {"L", "C", "R"};
    const bool d = dummy != 0 || out == nullptr;
    tObjByLaneOut &o = d ? DummyOut : *out;
    const tDDictPlace none = DDictPlace_None;
    if (prefix == nullptr) prefix = "";
    tDDefault *df = DDefaultCreate("%s", prefix);
    DDefDouble(df, "tPOI", "m", &o.tPOI, none);
    DDefDouble(df, "tPath", "m", &o.tPath, none);
    DDefInt(df, "LaneDiff", "", &o.LaneDiff, none);
    DDefDouble4(df, "TimeStamp", "s", &o.TimeStamp, none);
    DDefaultDelete(df);
    for (int s = 0; s < ObjByLane_nScopes; s++) {
        df = DDefaultCreate("%sLanes%s.", prefix, ScopeName[s]);
        DDefInt(df, "nLanes", "", &o.nLanes[s], none);
        DDefaultDelete(df);
        const int nl = nLanes[s] < ObjByLane_nLanesMax ? nLanes[s] : ObjByLane_nLanesMax;
        for (int i = 0; i < nl; i++) {
            tObjByLaneLaneOut &l = o.Lanes[s][i];
            df = DDefaultCreate("%sLanes%s.%d.", prefix, ScopeName[s], i);
            DDefInt(df, "ObjID", "", &l.ObjID, none);
            DDefInt(df, "Type", "", &l.Type, none);
            DDefStates(DDefInt(df, "DrvOn", "", &l.DrvOn, none), 2, 0);
            DDefDouble(df, "LengthRear", "m", &l.LengthRear, none);
            DDefDouble(df, "LengthFront", "m", &l.LengthFront, none);
            DDefDouble(df, "Width", "m", &l.Width, none);
            DDefDouble(df, "tPathOff", "m", &l.tPathOff, none);
            DDefInt(df, "InDrvDir", "", &l.InDrvDir, none);
            DDefInt(df, "nObjF", "", &l.nObjF, none);
            DDefInt(df, "nObjR", "", &l.nObjR, none);
            DDefaultDelete(df);
            for (int fr = 0; fr < 2; fr++)
                for (int j = 0; j < nObj[s]; j++) {
                    tObjByLaneObjOut *arr = fr == 0 ? l.ObjF : l.ObjR;
                    tObjByLaneObjOut &ob = d || arr == nullptr ? DummyObj : arr[j];
                    df = DDefaultCreate("%sLanes%s.%d.Obj%s.%d.", prefix, ScopeName[s], i,
                                        fr == 0 ? "F" : "R", j);
                    DDefInt(df, "ObjID", "", &ob.ObjID, none);
                    DDefStates(DDefInt(df, "Oncoming", "", &ob.Oncoming, none), 2, 0);
                    DDefDouble(df, "sMin", "m", &ob.sMin, none);
                    DDefDouble(df, "sMax", "m", &ob.sMax, none);
                    DDefDouble(df, "tMin", "m", &ob.tMin, none);
                    DDefDouble(df, "tMax", "m", &ob.tMax, none);
                    DDefDouble(df, "VelLong", "m/s", &ob.VelLong, none);
                    DDefaultDelete(df);
                }
        }
    }
}
