// Objects by lane of the autonomous driver: the configuration of an object's evaluator from its
// driver file and the distance to an object found on a lane when it matters for the own
// corridor. Simulation thread; the reader runs at test-run start, the distance allocates nothing.
#include "traffic/AutoDrv.h"

#include "core/rt/InfoUtils.h"
#include "core/rt/Log.h"
#include "core/rt/SimCore.h"
#include "driver/env/RouteUtils_DynPath.h"
#include "driver/env/TrafficObj.h"
#include "traffic/AutoDrvMerge.h"
#include "traffic/ObjByLane.h"
#include "traffic/TrafficRead_Internal.h"
#include "traffic/TrafficUtil_Internal.h"
#include "traffic/Traffic_Internal.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// Up to cap numbers of the key (test run under prefix over the file); -1 without the key. A
// number with a tail ("1x") is none: warned about with key and file (with log), and -2, so that
// the defaults stay.
int readList(tInfo *run, tInfo *file, const char *prefix, const char *key, double *out, int cap,
             const char *name, int log)
{
    std::string k;
    tInfo *from = trafficKeyFile(run, file, prefix, key, &k);
    const char *s = from != nullptr ? iGetStrOpt(from, k.c_str(), nullptr) : nullptr;
    if (s == nullptr) return -1;
    const int n = trfUtil::parseNumbers(s, out, cap, false);
    if (n == -2 && log)
        iValueWarn(from, k.c_str(),
                   "%s: Value '%s' holds a number with a tail. Default values are used.", name, s);
    return n;
}

double readDbl(tInfo *run, tInfo *file, const char *prefix, const char *key, double def)
{
    const tTrfText full(prefix, key);
    const double v = file != nullptr ? iGetDblOpt(file, key, def) : def;
    return run != nullptr ? iGetDblOpt(run, full.c_str(), v) : v;
}

// A count of the key (test run under prefix over the file); one that is no whole number or below
// 0 is refused by its key and file (counted) and gives def.
int readCount(tInfo *run, tInfo *file, const char *prefix, const char *key, int def)
{
    const tTrfText full(prefix, key);
    int n = def;
    if (run != nullptr && iEntryHasValue(run, full.c_str()))
        iGetCount(run, full.c_str(), def, &n);
    else if (file != nullptr)
        iGetCount(file, key, def, &n);
    return n;
}

// A table of n values: kept as default unless all n are there.
void readFlags(tInfo *run, tInfo *file, const char *prefix, const char *key, int *flags, int n,
               const char *name, const char *what, int log)
{
    double v[ObjByLane_nLaneTypes];
    const int got = readList(run, file, prefix, key, v, n, name, log);
    if (got < 0) return;
    if (got < n) {
        if (log) LogWarnF(EC_Init, "%s: not enough values for %s. Default values are used.", name, what);
        return;
    }
    for (int k = 0; k < n; k++) flags[k] = v[k] != 0;
}

} // namespace

int autoDrv_ObjByLane_ReadCfg(tInfo *run, tInfo *drvFile, const char *prefixDrv, int index,
                              int objClass, double width, double rearDist, int cycleRate,
                              tAutoDrvOBLCfg *cfg, int log)
{
    char name[40];
    std::snprintf(name, sizeof name, "Traffic %d ObjectByLane", index);
    const std::string p = std::string(prefixDrv);

    const int nObj = std::min(10, readCount(run, drvFile, p.c_str(), "OBLS.nObjMax", 4));
    for (int &n : cfg->nObjMax) n = nObj;
    const int nLanes = readCount(run, drvFile, p.c_str(), "OBLS.nLanesMax", 3);
    cfg->nLanesMax[0] = cfg->nLanesMax[2] = std::min(3, nLanes);
    cfg->nLanesMax[1] = nLanes <= 0 ? nLanes : 1;

    double rate = readDbl(run, drvFile, p.c_str(), "OBLS.UpdRate", cycleRate);
    if (rate <= 0) rate = 1;
    if (rate > cycleRate) rate = cycleRate;
    cfg->UpdRate = rate;
    cfg->UpdDist = readDbl(run, drvFile, p.c_str(), "OBLS.UpdDist", 0.5);
    cfg->LaneWidthFac = readDbl(run, drvFile, p.c_str(), "OBLS.LaneWidthFac", 2.0);
    cfg->MinLaneWidth = readDbl(run, drvFile, p.c_str(), "OBLS.MinLaneWidth", width + 0.8);

    const int on[ObjByLane_nLaneTypes] = {1, 0, objClass == TrfClass_Bicycle, 0, 0, 1, 1, 1, 1, 1, 1};
    const int over[ObjByLane_nLaneTypes] = {1, 1, 1, 0, 0, 1, 1, 1, 1, 1, 1};
    std::copy(std::begin(on), std::end(on), cfg->LTDrvOn);
    std::copy(std::begin(over), std::end(over), cfg->LTDrvOver);
    readFlags(run, drvFile, p.c_str(), "OBLS.LTDrvOn", cfg->LTDrvOn, ObjByLane_nLaneTypes, name,
              "lane type driving on", log);
    readFlags(run, drvFile, p.c_str(), "OBLS.LTDrvOver", cfg->LTDrvOver, ObjByLane_nLaneTypes, name,
              "lane type driving over", log);

    cfg->RangeMin2Back[0] = cfg->RangeMin2Back[2] = -rearDist;
    cfg->RangeMin2Back[1] = 0;
    double r[3];
    const int got = readList(run, drvFile, p.c_str(), "OBLS.RangeMin2Back", r, 3, name, log);
    if (got >= 3) {
        std::copy(r, r + 3, cfg->RangeMin2Back);
    } else if (got >= 0 && log) {
        LogWarnF(EC_Init, "%s: not enough values for minimum range per lane. Default values are used.",
                 name);
    }
    return 0;
}

double autoDrv_Dist2ObjOnLane(const tObjByLaneObjOut *o, double t0, double halfWidth,
                              double frontDist, double react, double u, int latAnticipation,
                              int reached)
{
    // One that occupies the overlap ahead is in the way from whichever side it came.
    if (reached) return std::fmax(0.01, o->sMin - frontDist);
    const double w = halfWidth + 0.5;
    double tl = o->tMin - t0, th = o->tMax - t0;
    // Where the object will be after the reaction time when it drifts towards the corridor.
    if (latAnticipation && react > 0) {
        if (th < 0 && u > 0) th += react * u;
        if (tl > 0 && u < 0) tl += react * u;
    }
    if (th < -w || tl > w) return -1;
    return std::fmax(0.01, o->sMin - frontDist);
}

// ---- the evaluator of a driver ----

struct tAutoDrvOBL {
    tObjByLane *h;          // evaluator (owned)
    tAutoDrvOBLCfg Cfg;
    tObjByLaneOut Out;      // the last evaluation
    int Valid;              // Out holds an evaluation
    tObjByLaneObjOut *Objs; // the 18 object arrays of the lane records in one block (owned)
    double FrontDist;       // the observer's front ahead of the evaluator's point, its sRoad [m]
};

int traffic_ObjByLane_New(tInfo *run, tInfo *drvFile, const char *prefixDrv, tTrafficObj *pub,
                          tTrafficObjPriv *priv, tAutoDrv *ad, int index, int log)
{
    char name[40];
    std::snprintf(name, sizeof name, "Traffic %d ObjectByLane", index);
    auto *o = static_cast<tAutoDrvOBL *>(std::calloc(1, sizeof(tAutoDrvOBL)));
    if (o == nullptr) {
        if (log) LogErrF(EC_Init, "%s: initialization failed", name);
        return -1;
    }
    ad->OBL = o;
    // The evaluator measures from the object's sRoad point, its centre of mass.
    o->FrontDist = priv->CoM2Front;
    const int rate = SimCore.StepsPerSec > 0   ? static_cast<int>(SimCore.StepsPerSec)
                     : SimCore.DeltaT > 0      ? static_cast<int>(std::lround(1 / SimCore.DeltaT))
                                               : 1000;
    autoDrv_ObjByLane_ReadCfg(run, drvFile, prefixDrv, index, priv->ObjectClass, pub->Width, 0, rate,
                              &o->Cfg, log);
    const tAutoDrvOBLCfg &c = o->Cfg;
    const int nObj = std::max(1, c.nObjMax[1]);
    const size_t perLane = 2 * static_cast<size_t>(nObj);
    o->Objs = static_cast<tObjByLaneObjOut *>(
        std::calloc(static_cast<size_t>(ObjByLane_nScopes) * static_cast<size_t>(ObjByLane_nLanesMax) * perLane, sizeof(tObjByLaneObjOut)));
    int err = 0;
    o->h = o->Objs != nullptr ? ObjByLane_Create(&err, ObjByLaneKind_Traffic) : nullptr;
    bool ok = o->h != nullptr;
    if (ok) {
        tObjByLaneObjOut *p = o->Objs;
        for (auto &scope : o->Out.Lanes)
            for (tObjByLaneLaneOut &l : scope) {
                l.ObjF = p;
                l.ObjR = p + nObj;
                p += perLane;
            }
        ok = ObjByLane_Cfg_Name(o->h, pub->Name) >= 0 && ObjByLane_Cfg_ObjId(o->h, pub->ObjId) >= 0 &&
             ObjByLane_Cfg_nLanesMax(o->h, c.nLanesMax) >= 0 && ObjByLane_Cfg_nObjMax(o->h, c.nObjMax) >= 0 &&
             ObjByLane_Cfg_UpdRate(o->h, c.UpdRate) >= 0 && ObjByLane_Cfg_UpdDist(o->h, c.UpdDist) >= 0 &&
             ObjByLane_Cfg_LaneWidthMin(o->h, c.MinLaneWidth) >= 0 &&
             ObjByLane_Cfg_LaneWidthFac(o->h, c.LaneWidthFac) >= 0 &&
             ObjByLane_Cfg_LTDrvOnOver(o->h, c.LTDrvOn, c.LTDrvOver) >= 0;
    }
    if (!ok) {
        if (log) LogErrF(EC_Init, "%s: initialization failed", name);
        traffic_ObjByLane_Delete(ad);
        return -1;
    }
    return 0;
}

void traffic_ObjByLane_Delete(tAutoDrv *ad)
{
    if (ad == nullptr || ad->OBL == nullptr) return;
    ObjByLane_Delete(ad->OBL->h);
    std::free(ad->OBL->Objs);
    std::free(ad->OBL);
    ad->OBL = nullptr;
}

int autoDrv_OBLRequest(const tTrafficObj *pub, const tTrafficObjPriv *priv, double range,
                       double frontDist, const double rangeMin2Back[3], const tTrafficPathOLElm *ol,
                       tAutoDrvOBLReq *req)
{
    tAutoDrvOBLReq &q = *req;
    std::fill(std::begin(q.Front), std::end(q.Front), -1);
    std::fill(std::begin(q.Rear), std::end(q.Rear), -1);
    double s = -1, ahead = 0;
    if (priv->Routing.Kind == TrfRouting_DynPath) {
        const int n = std::min(priv->Routing.nDynPath, static_cast<int>(ObjByLane_nPathsMax));
        for (int k = 0; k < n; k++) q.Front[k] = priv->Routing.DynPathObjId[k];
        s = pub->sRoad;
        for (int k = 0; k < n; k++) ahead += priv->RoutingRE.DynPathLen[k];
        ahead -= s;
    } else {
        const tRU_Route2DynPath *r = priv->Route2DynPath;
        if (r == nullptr || r->Count <= 0) return -1;
        const int n = std::min(r->Count, static_cast<int>(ObjByLane_nPathsMax));
        for (int k = 0; k < n; k++) q.Front[k] = r->Paths[k];
        s = RU_Route2DynPath_Get_sPath(r);
        ahead = r->Length;
    }
    if (s < 0 || q.Front[0] < 0) return -1;
    q.Rear[0] = q.Front[0];
    q.s = s;
    q.t = pub->tRoad;

    double g = range + frontDist;
    if (g > 20 && ahead > 20) g = std::fmin(g, ahead);
    q.nLanes[0] = q.nLanes[2] = 0;
    q.nLanes[1] = 1;
    for (int k = 0; k < 3; k++) q.RangeMin[k] = 0, q.RangeMax[k] = k == 1 ? g : 0;
    if (ol != nullptr) {
        // At an overlap the vehicles coming in from beside matter, back to the own rear (Fr12CoM
        // behind the sRoad point, the centre of mass).
        const double rear = priv->Fr12CoM;
        q.nLanes[0] = q.nLanes[2] = 1;
        q.RangeMax[0] = q.RangeMax[2] = g;
        q.RangeMin[0] = q.RangeMin[1] = q.RangeMin[2] = -rear;
    } else if (std::fabs(pub->LatVel) > 0.3) {
        q.nLanes[0] = q.nLanes[2] = 1;
        q.RangeMax[0] = q.RangeMax[2] = g;
    }
    for (int k = 0; k < 3; k++) q.RangeMin[k] = std::fmin(q.RangeMin[k], rangeMin2Back[k]);
    return 0;
}

int traffic_ObjByLane_Eval(tTrafficObj *pub, tTrafficObjPriv *priv, tAutoDrv *ad,
                           const tTrafficPathOLElm *ol)
{
    tAutoDrvOBL *o = ad->OBL;
    if (o == nullptr || o->h == nullptr) return -1;
    o->Valid = 0;
    tAutoDrvOBLReq q;
    if (autoDrv_OBLRequest(pub, priv, ad->range, o->FrontDist, o->Cfg.RangeMin2Back, ol, &q) < 0) return -1;
    if (ad->LC.Handle != nullptr) {
        // the lanes and ranges the lane-change model asks for, within what the evaluator holds
        const tTrfLaneChange &lc = ad->LC;
        const tTrfLCRange *r[3] = {&lc.RangeL, &lc.RangeC, &lc.RangeR};
        const int want[3] = {lc.nLanesReq[0], 1, lc.nLanesReq[1]};
        for (int k = 0; k < 3; k++) {
            q.nLanes[k] = std::min(std::max(q.nLanes[k], want[k]), std::max(1, o->Cfg.nLanesMax[k]));
            q.RangeMin[k] = std::min(q.RangeMin[k], r[k]->Rear);
            q.RangeMax[k] = std::max(q.RangeMax[k], r[k]->Front);
        }
    }
    if (ObjByLane_Set_stPOI(o->h, q.s, q.t) < 0 || ObjByLane_Set_FrontPaths(o->h, q.Front) < 0 ||
        ObjByLane_Set_RearPaths(o->h, q.Rear) < 0 || ObjByLane_Set_nLanes(o->h, q.nLanes) < 0 ||
        ObjByLane_Set_Range(o->h, q.RangeMin, q.RangeMax) < 0 || ObjByLane_Eval(o->h, &o->Out) < 0)
        return -1;
    o->Valid = 1;
    return 0;
}

const tObjByLaneOut *traffic_ObjByLane_Out(const tAutoDrv *ad)
{
    const tAutoDrvOBL *o = ad->OBL;
    return o != nullptr && o->Valid ? &o->Out : nullptr;
}

namespace {

// The lanes searched for objects ahead, in order: own, nearest left, nearest right.
template <class F> void forLanesAhead(const tObjByLaneOut &out, F f)
{
    static const int scopes[3] = {ObjByLane_ScopeC, ObjByLane_ScopeL, ObjByLane_ScopeR};
    for (int sc : scopes) {
        if (out.nLanes[sc] <= 0) continue;
        const tObjByLaneLaneOut &l = out.Lanes[sc][0];
        for (int k = 0; k < l.nObjF; k++)
            if (f(l, l.ObjF[k])) return;
    }
}

} // namespace

int autoDrv_ObjAhead(const tObjByLaneOut *out, int *ids, int cap)
{
    int n = 0;
    forLanesAhead(*out, [&](const tObjByLaneLaneOut &, const tObjByLaneObjOut &x) {
        if (std::find(ids, ids + n, x.ObjID) == ids + n && n < cap) ids[n++] = x.ObjID;
        return n >= cap;
    });
    return n;
}

double autoDrv_Dist2ObjAhead(const tObjByLaneOut *out, int objId, double frontDist, double halfWidth,
                             double react, const double vel0[3], int latAnticipation,
                             const tAutoDrvOLReach *reach)
{
    double d = -1;
    forLanesAhead(*out, [&](const tObjByLaneLaneOut &l, const tObjByLaneObjOut &x) {
        if (x.ObjID != objId) return false;
        // Lateral extent in the observer's lane: a side lane's offsets are from its own path.
        tObjByLaneObjOut rel = x;
        const bool own = &l == &out->Lanes[ObjByLane_ScopeC][0];
        if (!own) rel.tMin += l.tPathOff, rel.tMax += l.tPathOff;
        const double u = vel0 != nullptr ? vel0[0] * x.ey[0] + vel0[1] * x.ey[1] + vel0[2] * x.ey[2] : 0;
        d = autoDrv_Dist2ObjOnLane(&rel, out->tPOI, halfWidth, frontDist, react, u, latAnticipation,
                                   autoDrv_OLReached(objId, reach));
        return true;
    });
    return d;
}

int traffic_ObjByLane_GetAllObjAhead(const tAutoDrv *ad, int *ids, int cap)
{
    const tAutoDrvOBL *o = ad->OBL;
    if (o == nullptr || !o->Valid) return 0;
    // The lane a running lane change leaves behind: its objects are no longer ahead.
    const tObjByLaneOut &out = o->Out;
    if (ad->LC.Handle == nullptr || ad->LC.LaneLeft < 0 || out.nLanes[ObjByLane_ScopeC] <= 0 ||
        out.Lanes[ObjByLane_ScopeC][0].ObjID != ad->LC.LaneLeft)
        return autoDrv_ObjAhead(&out, ids, cap);
    int n = 0;
    for (int sc : {static_cast<int>(ObjByLane_ScopeL), static_cast<int>(ObjByLane_ScopeR)}) {
        if (out.nLanes[sc] <= 0) continue;
        const tObjByLaneLaneOut &l = out.Lanes[sc][0];
        for (int k = 0; k < l.nObjF && n < cap; k++)
            if (std::find(ids, ids + n, l.ObjF[k].ObjID) == ids + n) ids[n++] = l.ObjF[k].ObjID;
    }
    return n;
}

double traffic_ObjByLane_GetDist2Obj(const tTrafficObj *pub, const tAutoDrv *ad, int objId,
                                     const double vel0[3], const tAutoDrvOLReach *reach)
{
    const tAutoDrvOBL *o = ad->OBL;
    if (o == nullptr || !o->Valid) return -1;
    // The leaders of the lane-change model count wherever they are across the lanes.
    const int *lead = ad->LC.LeaderIds;
    const bool leader = ad->LC.Handle != nullptr && objId >= 0 && std::find(lead, lead + 3, objId) != lead + 3;
    return autoDrv_Dist2ObjAhead(&o->Out, objId, o->FrontDist, leader ? 1e9 : 0.5 * pub->Width,
                                 ad->Follow.Cfg.ReactTime, vel0, traffic.LatAnticipation, reach);
}
