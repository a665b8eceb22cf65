// Lane-change model frame (class 60) and the set-up of its kind "HDMbased": registration, the
// general and per-object parameters with their messages, the quantities, and the public Calc
// that gathers what one step reads from the object, its driver and the road. Simulation
// thread; New allocates the kind's record, Calc and Eval allocate nothing.
#include "traffic/Traffic_AutoLaneChange.h"

#include "core/dict/DataDict.h"
#include "core/rt/InfoUtils.h"
#include "core/rt/Log.h"
#include "core/rt/SimCore.h"
#include "driver/env/Env.h"
#include "driver/env/Environment.h"
#include "driver/env/RouteUtils.h"
#include "driver/env/RouteUtils_Check.h"
#include "driver/env/RouteUtils_LaneChange.h"
#include "driver/env/TrafficObj.h"
#include "road/core/Road.h"
#include "road/network/RoadLane.h"
#include "road/network/RoadLanePath.h"
#include "road/network/RoadPath.h"
#include "road/objects/RoadPathMarker.h"
#include "traffic/AutoDrv.h"
#include "traffic/TrafficMotion.h"
#include "traffic/TrafficRead_Internal.h"
#include "traffic/TrafficUtil_Internal.h"
#include "traffic/Traffic_AutoLaneChange_Internal.h"
#include "traffic/Traffic_Internal.h"
#include "traffic/TrfFollow.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

tLCHDMGen HDMbased_GenParam;

namespace {

struct GenDef {
    const char *Key, *Text;
    double Min, Max;
};
const GenDef kGen[LCGen_n] = {
    {"TimeGap2DeadEnd", "time gap to dead end", 0, 10},
    {"PoliteFac", "politeness factor", 0.5, 1.5},
    {"MaxDecCoop", "maximum tolerable deceleration", 2, 4},
    {"DecRearObjNoReact", "rear object consideration deceleration", 2, 4},
    {"AccThres", "acceleration threshold", 0.1, 0.5},
    {"EvalTime", "decision making duration", 0.5, 2.5},
    {"LaneChangeDuration", "lane change duration", 4, 6},
    {"AsymBias", "asymmetric acceleration bias", 0, 0.7},
    {"OncomingBias", "oncoming bias", 0.3, 1.0},
    {"SafetyDistTimeGap", "safety distance time gap", 1.5, 3.0},
    {"TimeGap2Oncoming", "time gap to oncoming object", 1.6, 4.4},
};
constexpr double kAsymVelDefault = 60 / 3.6;
constexpr double kOvtPreview = 1000; // preview of the overtaking's horizon [m]

// The kind's record of one object.
struct tLaneChangeHDMbased {
    char Name[96];
    const tTrfLaneChangeCfg *Cfg;
    tLCHDMPar Par;
    tLCHDMState St;
    int TrlFound; // the trailer chain was walked
    int QuantsOn; // its quantities are declared
    tRU_MultiLane_Strategic *Strat;
    tEHorizon *EH;   // the overtaking's own horizon, as far as the longest pass needs, NULL none
    tEHorizonIO EHio;
    struct {
        int Path0, nPath;  // the route's first path and path count the walks were made on
        double Dist0;      // the object's travelled distance then [m]
        tLCHDMWalk W;      // their results then
    } Walk;
};
tLaneChangeHDMbased HDMbased_Dummy;

// Where a value was read, for the messages: ", key '<key>', <file>".
struct Source {
    std::string Text;
    const char *c_str() const { return Text.c_str(); }
};

// The numbers of key: the test run under prefix over the file; -1 without the key. src names
// the key and the file it was read from.
int readList(tInfo *run, tInfo *file, const char *prefix, const char *key, double *out, int cap, Source *src)
{
    std::string k;
    tInfo *from = trafficKeyFile(run, file, prefix, key, &k);
    if (from == nullptr) return -1;
    if (src != nullptr) src->Text = ", key '" + k + "', file '" + iGetFilename(from) + "'";
    return trfUtil::parseNumbers(iGetStrOpt(from, k.c_str(), ""), out, cap, false);
}

// One general [min, max]: 0, or -1 after its message (with log).
int getParamRange(tInfo *run, tInfo *behav, const char *genPrefix, const char *name, int i, int log,
                  double r[2])
{
    const tTrfText key("Lat.HDMbased.", kGen[i].Key);
    double v[3];
    Source src;
    const int n = readList(run, behav, genPrefix, key.c_str(), v, 3, &src);
    if (n == -2)
        return traffic_Fail(log, "%s: Values for %s are no numbers%s", name, kGen[i].Text, src.c_str());
    if (n >= 0) {
        if (n != 2)
            return traffic_Fail(log, "%s: Wrong number of values for %s%s", name, kGen[i].Text, src.c_str());
        r[0] = v[0];
        r[1] = v[1];
    }
    if (!std::isfinite(r[0]) || !std::isfinite(r[1]))
        return traffic_Fail(log, "%s: Values for %s are no numbers%s", name, kGen[i].Text, src.c_str());
    if (r[0] >= r[1])
        return traffic_Fail(log, "%s: Minimum value for %s must be lower%s", name, kGen[i].Text, src.c_str());
    if (r[0] < 0 || r[1] < 0)
        return traffic_Fail(log, "%s: Values for %s must be positive%s", name, kGen[i].Text, src.c_str());
    return 0;
}

int readGeneral(tInfo *run, tInfo *behav, const char *genPrefix, const char *name, int log)
{
    tLCHDMGen &g = HDMbased_GenParam;
    if (g.Read) return 0;
    lcHDM_GenDefaults(&g);
    g.Read = 1;
    if (run == nullptr) return 0;
    for (int i = 0; i < LCGen_n; i++) {
        if (i == LCGen_OncomingBias) {
            // a speed: none below 0 (refusals counted, the start fails)
            double kmh = kAsymVelDefault * 3.6;
            if (behav != nullptr) iGetNumIn(behav, "Lat.HDMbased.AsymVelThres", kmh, 0, HUGE_VAL, &kmh);
            iGetNumIn(run, tTrfText(genPrefix, "Lat.HDMbased.AsymVelThres").c_str(), kmh, 0,
                      HUGE_VAL, &kmh);
            g.AsymVelThres = kmh / 3.6;
        }
        if (getParamRange(run, behav, genPrefix, name, i, log, g.Range[i]) < 0) return -1;
    }
    return 0;
}

void declQuants(tLaneChangeHDMbased *h, int toDummy)
{
    if (!h->QuantsOn) return;
    tLaneChangeHDMbased *r = toDummy ? &HDMbased_Dummy : h;
    const tTrafficObj *pub = h->Cfg != nullptr ? h->Cfg->Pub : nullptr;
    if (pub == nullptr) return;
    tDDefault *df = DDefaultCreate("Traffic.%s.AutoDrv.Lat.HDMbased.", pub->Name);
    constexpr int No = DDictPlace_None, In = DDictPlace_IO_In;
    DDefInt(df, "LaneChange_trg", "", &r->St.Target, In);
    DDefInt(df, "OBLS_nLanes_Left", "", &r->St.nLanesReq[0], In);
    DDefInt(df, "OBLS_nLanes_Right", "", &r->St.nLanesReq[1], In);
    DDefDouble(df, "OBLS_LeftFrontPreview", "", &r->St.RangeL.Front, No);
    DDefDouble(df, "OBLS_CenterFrontPreview", "", &r->St.RangeC.Front, No);
    DDefDouble(df, "OBLS_RightFrontPreview", "", &r->St.RangeR.Front, No);
    DDefDouble(df, "OBLS_LeftFrontDist", "", &r->St.FrontDist[0], No);
    DDefDouble(df, "OBLS_CenterFrontDist", "", &r->St.FrontDist[1], No);
    DDefDouble(df, "OBLS_RightFrontDist", "", &r->St.FrontDist[2], No);
    DDefDouble(df, "PathCompleteRangeOrigRoute", "", &r->St.PathCompleteRangeOrigRoute, No);
    DDefDouble(df, "PathCompleteRangeCurRoute", "", &r->St.PathCompleteRangeCurRoute, No);
    DDefStates(DDefInt(df, "State", "", &r->St.LatState, No), 7, 0);
    DDefStates(DDefInt(df, "FollowMode", "", &r->St.FollowMode, In), 2, 0);
    DDefInt(df, "EnvironmentValid", "", &r->St.EnvironmentValid, No);
    DDefInt(df, "SafetyCrit", "", &r->St.SafetyCrit, No);
    DDefInt(df, "Desire", "", &r->St.Desire, No);
    DDefInt(df, "CurrentlyPassing", "", &r->St.CurrentlyPassing, No);
    DDefInt(df, "FollowID", "", &r->St.FollowID, No);
    DDefaultDelete(df);
}

void kindDelete(void *handle)
{
    auto *h = static_cast<tLaneChangeHDMbased *>(handle);
    if (h == nullptr) return;
    declQuants(h, 1);
    RU_MultiLane_Strategic_Delete(h->Strat);
    EHorizon_Delete(h->EH);
    std::free(h);
}

void *kindNew(tInfo *run, tInfo *behav, tInfo *drvFile, tTrfLaneChangeCfg *cfg,
              const char * /*kindKey*/, const char *genPrefix, const char *objPrefix)
{
    auto *h = static_cast<tLaneChangeHDMbased *>(std::calloc(1, sizeof(tLaneChangeHDMbased)));
    if (h == nullptr) return nullptr;
    std::snprintf(h->Name, sizeof h->Name, "Traffic lane change '%s' object %d", "HDMbased",
                  cfg->TrfId);
    h->Cfg = cfg;
    const int log = cfg->LogErrors;
    auto fail = [&]() -> void * {
        kindDelete(h);
        return nullptr;
    };
    if (readGeneral(run, behav, genPrefix, h->Name, log) < 0) return fail();

    double w[6] = {0.5, 0.5, 0.5, 0.5, 0.5, 0.5}, v[8];
    Source src;
    int n = readList(run, drvFile, objPrefix, "Lat.HDMbased.Param", v, 8, &src);
    if (n == -2) {
        if (log) LogErrF(EC_Init, "%s: Values for object parameters are no numbers%s", h->Name, src.c_str());
        return fail();
    } else if (n > 6) {
        if (log)
            LogErrF(EC_Init, "Too many points for table '%s', file '%s'", "Lat.HDMbased.Param",
                    drvFile != nullptr && iGetFilename(drvFile) != nullptr ? iGetFilename(drvFile)
                                                                           : "");
    } else if (n > 0 && n != 6) {
        if (log) LogErrF(EC_Init, "%s: Wrong number of values for object parameters%s", h->Name, src.c_str());
        return fail();
    } else if (n == 6) {
        std::copy(v, v + 6, w);
    }
    tTrafficObjPriv *priv = cfg->Priv;
    const tTrafficObj *pub = cfg->Pub;
    const tAutoDrv *ad = priv != nullptr ? priv->AutoDrv : nullptr;
    const double dtObj = priv != nullptr && priv->Motion != nullptr && priv->Motion->StepTime > 0
                             ? priv->Motion->StepTime
                             : SimCore.DeltaT;
    const double upd = ad != nullptr && ad->UpdPeriod > 0 ? std::max(ad->UpdPeriod, dtObj) : dtObj;
    const int pathMode = Env.Road != nullptr ? RoadGetPathMode(Env.Road) : -1;
    lcHDM_Params(&HDMbased_GenParam, w, priv != nullptr ? priv->ObjectClass : TrfClass_Car, upd,
                 cfg->SpeedFactor, pathMode == 1 ? 1 : -1, &h->Par);
    h->Par.ObjId = cfg->ObjId;

    int mode[2] = {1, 0};
    n = readList(run, drvFile, objPrefix, "Lat.HDMbased.Mode", v, 8, &src);
    if (n == -2 || (n > 0 && n != 2)) {
        if (log) LogErrF(EC_Init, "%s: Wrong overtaking mode parameters%s", h->Name, src.c_str());
        return fail();
    }
    if (n == 2) {
        // a mode is a whole number: "1.5" is refused, not taken as mode 1
        for (int k = 0; k < 2; k++)
            if (!(v[k] == std::trunc(v[k]) && std::fabs(v[k]) <= INT_MAX)) {
                if (log)
                    LogErrF(EC_Init,
                            "%s: Wrong overtaking mode parameters: '%g' is no whole number%s",
                            h->Name, v[k], src.c_str());
                return fail();
            }
        mode[0] = static_cast<int>(v[0]), mode[1] = static_cast<int>(v[1]);
    }
    h->Par.Mode[0] = mode[0];
    h->Par.Mode[1] = mode[1];

    const char *asym = drvFile != nullptr ? iGetStrOpt(drvFile, "Lat.HDMbased.AsymMode", "") : "";
    const tTrfText asymKey(objPrefix, "Lat.HDMbased.AsymMode");
    tInfo *asymFrom = drvFile;
    if (run != nullptr && iEntryExists(run, asymKey.c_str())) asymFrom = run;
    if (run != nullptr) asym = iGetStrOpt(run, asymKey.c_str(), asym);
    if (log && asym != nullptr && asym[0] != '\0' && std::strcmp(asym, "RHTraffic") != 0 &&
        std::strcmp(asym, "LHTraffic") != 0 && std::strcmp(asym, "SymTraffic") != 0 &&
        std::strcmp(asym, "ByCountry") != 0)
        iValueWarn(asymFrom, asymFrom == run ? asymKey.c_str() : "Lat.HDMbased.AsymMode",
                   "%s: AsymMode '%s' is none of RHTraffic, LHTraffic, SymTraffic, ByCountry: the "
                   "road's country decides", h->Name, asym);
    lcHDM_AsymMode(asym, RU_GetCountry() == 4, &h->Par);

    if (priv != nullptr && pub != nullptr) {
        h->Par.FrontLen = priv->CoM2Front;
        h->Par.RearLen = pub->Length - priv->CoM2Front;
    }
    lcHDM_Reset(&h->Par, &h->St);
    h->QuantsOn =
        SimCore_AddQuantsSelected("Traffic-AutoDrv-LaneChange-HDMbased") != 0 && pub != nullptr;
    if (h->QuantsOn) declQuants(h, 0);
    if (h->Par.Mode[1] && priv != nullptr && Env.Road != nullptr) {
        // The driver's horizon reaches only its own preview; an overtaking looks as far as the
        // oncoming traffic may come meanwhile. It is evaluated only while the object wants to
        // pass (it fills in a few dozen calls, before the environment can be valid twice).
        tEHorizonSettings set{};
        set.Mode = priv->Routing.Kind == TrfRouting_DynPath ? EHorizonMode_PathList : EHorizonMode_RoutePath;
        set.RouteObjId = priv->Routing.RouteObjId;
        set.Flags = EHorizonFlag_Curv | EHorizonFlag_Slope;
        set.nRoadEvalMax = 5;
        set.dsPnt = 5.0;
        set.Length = kOvtPreview;
        h->EH = EHorizon_New(&set, h->Name);
        if (h->EH == nullptr) {
            if (log) LogErrF(EC_Init, "%s: failed to get EHorizon handle", h->Name);
            return fail();
        }
    }
    h->Strat = RU_MultiLane_Strategic_Create();
    if (h->Strat == nullptr) {
        if (log)
            LogErrF(EC_Init, "%s: failed to allocate strategic lane change eval handle", h->Name);
        return fail();
    }
    return h;
}

// ---- what a step reads of the other objects ----

int indicatorOf(int objId)
{
    const tTrafficObjPriv *p = p_Traffic_GetByObjId_p(objId);
    if (p == nullptr || p->Motion == nullptr) return 0;
    const tTrafficMotion *m = p->Motion;
    return m->LaneChangeIndicator != 0 ? m->LaneChangeIndicator : m->StepIndicator;
}

double lengthOf(int objId)
{
    const tTrafficObj *o = Traffic_GetByObjId(objId);
    return o != nullptr ? o->Length : 0;
}

int semiTrailer(int objId)
{
    const tTrafficObj *o = Traffic_GetByObjId(objId);
    return o != nullptr && o->MotionKind == TrfMotion_SemiTrailer;
}

// The strategic evaluation of the lanes ahead into the step's record: 0, -1 when it fails.
int strategic(tLaneChangeHDMbased *h, const tTrfLaneChangeIF *io, int nPath, tLCHDMStrat *out)
{
    *out = tLCHDMStrat{};
    if (h->Strat == nullptr || Env.Road == nullptr) return 0;
    tRU_MultiLane_StrategicIO q{};
    q.v = io->v;
    q.tPerLane = h->Par.LCDuration;
    q.sPath = io->sPath;
    std::copy(io->PathIds, io->PathIds + 10, q.pathIds);
    q.nPath = nPath;
    // asked about the lanes beside as this step's record shows them: a lane not asked about
    // has no evaluation (it would stand there with a placeholder length)
    const tObjByLaneOut &o = *io->OBL;
    int beside[2];
    lcHDM_LanesBeside(&o, beside);
    q.leftAvail = beside[0];
    q.rightAvail = beside[1];
    const int sc[3] = {ObjByLane_ScopeL, ObjByLane_ScopeC, ObjByLane_ScopeR};
    for (int i = 0; i < 3; i++) {
        const bool has = o.nLanes[sc[i]] > 0;
        q.laneId[i] = has ? o.Lanes[sc[i]][0].ObjID : -1;
        q.drvOn[i] = has ? o.Lanes[sc[i]][0].DrvOn : 0;
        q.inDrvDir[i] = has ? o.Lanes[sc[i]][0].InDrvDir > 0 : 0;
    }
    q.curLanePath = RoadGetRoadPathByObjId(Env.Road, io->PathIds[0]);
    if (q.curLanePath == nullptr) return -1;
    if (RU_MultiLane_Strategic_Eval(h->Strat, &q, 0) < 0) return -1;
    lcHDM_StratFromEval(&q, &o, out);
    const double horizon = q.result.horizon;
    h->St.PathCompleteRangeOrigRoute = horizon > 0 ? horizon : h->St.PathCompleteRangeOrigRoute;
    return 0;
}

// The nearest drive stop (but those of traffic lights, which their lights rule) along the path
// ids within the longest overtaking's lane-change distance, TrfLC_NotSet none: the driver heeds
// only the stops within its own preview, an overtaking must not start before one further on.
double stopAhead(const tTrfLaneChangeIF *io, int nPath)
{
    constexpr int TrfLightStopKind = 2;
    constexpr double Reach = 600; // the lane-change distance's upper limit [m]
    int ids[11];
    std::copy(io->PathIds, io->PathIds + nPath, ids);
    ids[nPath] = -1;
    const tRoadPathStopQuery q{ids, static_cast<int>(~(1u << TrfLightStopKind)), io->sPath, Reach};
    tRoadDrvStopInfo out[3];
    const int n = nPath > 0 ? RoadPathGetDrvStops(Env.Road, &q, out) : 0;
    double d = TrfLC_NotSet;
    for (int k = 0; k < n && k < 3; k++)
        if (out[k].dist >= 0 && (d == TrfLC_NotSet || out[k].dist < d)) d = out[k].dist;
    return d;
}

// The speed limits along the path ids within the same distance (the first may be the one in
// force, behind the object), beyond the driver's preview as the stops are.
void speedLimitsAhead(const tTrfLaneChangeIF *io, int nPath, tLCHDMIn *in)
{
    constexpr double Reach = 600; // [m]
    int ids[11];
    std::copy(io->PathIds, io->PathIds + nPath, ids);
    ids[nPath] = -1;
    const tRoadPathQuery q{ids, io->sPath, Reach};
    tRoadSpeedPoint v[3];
    const int n = nPath > 0 ? RoadPathGetSpeed(Env.Road, &q, v) : 0;
    for (int k = 0; k < n && k < 3; k++) {
        in->SpeedLim[k] = v[k].value;
        in->SpeedLimDist[k] = v[k].dist;
        in->nSpeedLim = k + 1;
    }
}

// The vehicles on the route's links ahead within the density's reach (10 v, 200 .. 400 m): every
// other traffic object on a road path, and the ego; those above a car (the ego from the truck
// class on) are trucks as well.
void countOnRoute(const tTrafficObj *pub, const tTrfLaneChangeIF *io, int nPath, tLCHDMIn *in)
{
    tLCHDMRouteLinks r{};
    lcHDM_RouteLinks(Env.Road, pub->s2lastJunc, pub->s2nextJunc, io->PathIds, nPath,
                     std::clamp(10 * io->v, 200.0, 400.0), &r);
    in->DensCounted = 1;
    in->DensN = in->DensNTrucks = 0;
    in->DensLen = r.Len;
    if (r.n == 0) return;
    auto admit = [&](const tTrafficObj &o, const tRoadPath *path) {
        if (path == nullptr || o.LinkObjId < 0) return false;
        const int dir = path->dirOnRef > 0 ? 1 : -1;
        return lcHDM_OnRouteInReach(&r, o.LinkObjId, dir, dir > 0 ? o.s2lastJunc : o.s2nextJunc);
    };
    int n = 0;
    tTrfObjPair *list = p_Traffic_Data_GetInternalObjs(&n);
    for (int k = 0; list != nullptr && k < n; k++) {
        const tTrafficObj *o = list[k].Pub;
        const tTrafficObjPriv *q = list[k].Priv;
        if (o == nullptr || q == nullptr || o == pub) continue;
        const tRoadPath *path = q->Routing.Kind == TrfRouting_DynPath ? q->Routing.RoadPath : q->Routing.CurElemPath;
        if (path == nullptr) path = q->Routing.RoadPath != nullptr ? q->Routing.RoadPath : q->Routing.CurElemPath;
        if (!admit(*o, path)) continue;
        in->DensN++;
        if (q->ObjectClass > TrfClass_Car) in->DensNTrucks++;
    }
    if (Traffic_Data.nEgo > 0 && Traffic_Data.Ego != nullptr && traffic.Ego.nDynPath > 0 &&
        admit(Traffic_Data.Ego[0], RoadGetRoadPathByObjId(Env.Road, traffic.Ego.DynPathObjId[0]))) {
        in->DensN++;
        if (SimCore.VhclClass >= VhclClass_Truck) in->DensNTrucks++;
    }
}

// Whether path id is the own lane's path or is reached from it along successors within reach
// [m] (from the own lane's path's start; a depth of a few paths).
bool reachedAlong(const tRoadPath *from, int id, double reach, int depth)
{
    if (from == nullptr) return false;
    if (from->objId == id) return true;
    if (depth <= 0 || from->length > reach) return false;
    for (int k = 0; k < from->outList.count; k++)
        if (reachedAlong(from->outList.entries[k].path, id, reach - from->length, depth - 1)) return true;
    return false;
}

bool rememberedAhead(const tLaneChangeHDMbased *h, const tTrfLaneChangeIF *io)
{
    const tObjByLaneOut &o = *io->OBL;
    if (h->St.LaneLeftPath < 0 || o.nLanes[ObjByLane_ScopeC] <= 0) return false;
    const int id = RoadLaneGetLanePathObjId(Env.Road, o.Lanes[ObjByLane_ScopeC][0].ObjID);
    const tRoadPath *own = id >= 0 ? RoadGetRoadPathByObjId(Env.Road, id) : nullptr;
    if (own == nullptr) return false;
    // the own lane's path measured from the object when it is the routing's first path
    const double done = id == io->PathIds[0] ? std::max(0.0, io->sPath) : 0;
    return reachedAlong(own, h->St.LaneLeftPath, std::max(0.0, io->v * h->St.Duration) + done, 5);
}

// ---- the road walks of an overtaking ----

bool laneOnLink(tRoadInst *road, const tRoadPath *p)
{
    return p != nullptr && p->kind == ROAD_OT_LANEPATH && RoadGetObjectType(road, p->rootObjId) == ROAD_OT_LINK;
}

bool drivingLane(tRoadInst *road, const tRoadPath *p)
{
    int type = 0;
    const int lane = RoadGetParentObjectId(road, p->objId, &type);
    return type == ROAD_OT_LANE && RoadGetLaneType(road, lane) == 0;
}

// The first lane path on a link that follows p in the object's driving direction (against the
// path's own direction for a path of the oncoming traffic), NULL none.
const tRoadPath *nextOnLink(tRoadInst *road, const tRoadPath *p, bool against)
{
    const tRoadPathIOList &l = against ? p->inList : p->outList;
    for (int k = 0; k < l.count; k++)
        if (laneOnLink(road, l.entries[k].path)) return l.entries[k].path;
    return nullptr;
}

// How far the passing lane (its lane path runs against the route) may be used for passing
// along the route's paths, from the object on within reach: passing ends where the route's lane
// or the passing lane gets a neighbour on the passing side, the route leaves its known paths
// or turns off the passing lane's link, or the passing lane stops being a driving lane. The road
// keeps no passing markings: passing is allowed along the whole of such a stretch. 0, -1 when
// the passing lane's path is missing.
int walkUsable(tRoadInst *road, const tTrfLaneChangeIF *io, int nPath, int pathMode, int passLaneId, double reach,
               tLCHDMWalk *w)
{
    w->FlagA = w->FlagB = 0;
    const tRoadPath *R = RoadGetRoadPathByObjId(road, io->PathIds[0]);
    if (!laneOnLink(road, R)) {
        w->EndA = w->EndB = 0;
        return 0;
    }
    const int pid = RoadLaneGetLanePathObjId(road, passLaneId);
    const tRoadPath *P = pid >= 0 ? RoadGetRoadPathByObjId(road, pid) : nullptr;
    if (P == nullptr) return -1;
    const bool rh = pathMode == -1;
    double d = 0, start = std::max(0.0, io->sPath);
    for (int j = 1; j <= 50; j++) {
        if (d >= reach || R == nullptr || P == nullptr) {
            w->EndA = TrfLC_NotSet, w->EndB = d;
            return 0;
        }
        const tRoadPath *beyondR = rh ? R->leftPath : R->rightPath;
        const tRoadPath *beyondP = rh ? P->rightPath : P->leftPath; // its own right is farther out
        if (j - 1 >= nPath) w->FlagB = 1;
        if (beyondR != nullptr || j - 1 >= nPath || R->objId != io->PathIds[j - 1] || beyondP != nullptr ||
            !drivingLane(road, P)) {
            w->EndA = w->EndB = d;
            return 0;
        }
        d += std::max(0.0, R->length - start);
        start = 0;
        const tRoadPath *Rn = nextOnLink(road, R, false), *Pn = nextOnLink(road, P, true);
        if (Rn != nullptr && Pn != nullptr && Rn->rootObjId == Pn->rootObjId) {
            const int st = RoadGetSpeedType(road, Rn->rootObjId);
            if (st == 1 || st == 2) {
                R = Rn, P = Pn;
                continue;
            }
        }
        if (Rn == nullptr && Pn != nullptr && j >= nPath) w->FlagB = 1;
        tRoadLinkInfo li{};
        const bool noJunction = RoadObjIdGetInfo(road, R->rootObjId, ROAD_OT_LINK, &li) == 0 &&
                                li.JuncId[R->dirOnRef > 0 ? 1 : 0] < 0;
        if (Rn == nullptr && Pn == nullptr && j >= nPath && noJunction) {
            w->FlagA = 1;
            w->EndA = TrfLC_NotSet, w->EndB = d;
            return 0;
        }
        w->EndA = w->EndB = d;
        return 0;
    }
    w->EndA = w->EndB = d;
    return 0;
}

// Where a chain of lane paths from first (rem0 of it ahead of the object) stops being a driving
// lane, TrfLC_NotSet when it stays one within reach or leaves the links: along the route's paths
// (ids), or along the passing lane's predecessors (ids NULL).
double walkNonDrivable(tRoadInst *road, const tRoadPath *first, double rem0, const int *ids, int nPath,
                       double reach)
{
    const tRoadPath *p = first;
    double d = 0, rem = rem0;
    for (int k = 0; k < 50 && p != nullptr; k++) {
        if (!drivingLane(road, p)) return d;
        d += std::max(0.0, rem);
        if (d >= reach) return TrfLC_NotSet;
        if (ids != nullptr) p = k + 1 < nPath ? RoadGetRoadPathByObjId(road, ids[k + 1]) : nullptr;
        else p = nextOnLink(road, p, true);
        if (p != nullptr && !laneOnLink(road, p)) return TrfLC_NotSet;
        rem = p != nullptr ? p->length : 0;
    }
    return TrfLC_NotSet;
}

// The walks of this cycle: taken over from the last ones, shifted by the distance travelled,
// while the route's first path and count stay; walked anew when the last ones do not reach far
// enough. 0, -1 when a walk fails.
int roadWalks(tLaneChangeHDMbased *h, const tTrafficObj *pub, const tTrfLaneChangeIF *io, int nPath, tLCHDMWalk *out)
{
    tRoadInst *road = Env.Road;
    const int passSide = h->Par.PathMode == -1 ? ObjByLane_ScopeL : ObjByLane_ScopeR;
    const tObjByLaneOut &o = *io->OBL;
    if (o.nLanes[passSide] <= 0) return 0;
    auto &c = h->Walk;
    const double reach = h->St.LastReach != TrfLC_NotSet ? h->St.LastReach : 1000;
    tLCHDMWalk w{};
    if (c.W.Valid && c.Path0 == io->PathIds[0] && c.nPath == nPath) {
        const double dd = pub->Distance - c.Dist0;
        w = c.W;
        auto shift = [&](double &x, bool end) {
            if (x != TrfLC_NotSet) x = end ? std::max(0.0, x - dd) : x - dd;
        };
        shift(w.EndA, true);
        shift(w.EndB, true);
        shift(w.NonDrvPass, true);
        shift(w.NonDrvRoute, true);
    } else {
        w.Valid = 0;
    }
    const bool walk = !w.Valid || (w.EndA == TrfLC_NotSet && reach > w.EndB) || (w.EndA == 0 && w.EndB <= 0);
    if (walk) {
        if (lcHDM_WalkRoad(road, io->PathIds, nPath, io->sPath, h->Par.PathMode, o.Lanes[passSide][0].ObjID, reach,
                           &w) < 0)
            return -1;
        c.Path0 = io->PathIds[0];
        c.nPath = nPath;
        c.Dist0 = pub->Distance;
        c.W = w;
    }
    *out = w;
    return 0;
}

int kindCalc(void *handle, tTrfLaneChangeIF *io, double dt)
{
    auto *h = static_cast<tLaneChangeHDMbased *>(handle);
    if (h == nullptr) return -1;
    // Both evaluations switched off: the model decides nothing and observes no lane beside
    // (the outputs stay as the frame preset them, no lanes requested beside), so that it costs
    // the cycle nothing; the own lane keeps the window of every cycle around the object.
    if (io->Cmd != TrfLC_CmdReset && !h->Par.Mode[0] && !h->Par.Mode[1]) {
        io->RangeC = tTrfLCRange{-10, 10};
        return 0;
    }
    const tTrafficObjPriv *priv = h->Cfg != nullptr ? h->Cfg->Priv : nullptr;
    const tTrafficObj *pub = h->Cfg != nullptr ? h->Cfg->Pub : nullptr;
    const tAutoDrv *ad = priv != nullptr ? priv->AutoDrv : nullptr;
    tLCHDMIn in{};
    in.IF = io;
    in.Time = SimCore.Time;
    in.dt = dt;
    in.OwnPathId = io->PathIds[0];
    in.StopDist = in.CurveStart = in.CurveSpeed = TrfLC_NotSet;
    in.DecMax = ad != nullptr ? ad->DecMax : -6;
    in.Indicator = indicatorOf;
    in.LatAcc = traffic_GetLatAccByObjId;
    in.ObjLength = lengthOf;
    in.IsSemiTrailer = semiTrailer;
    if (io->Cmd != TrfLC_CmdReset && io->PathIds[0] >= 0 && io->OBL != nullptr &&
        Env.Road != nullptr && pub != nullptr) {
        // On a junction the object is on no link: asked for the speed type of link -1, the road
        // would log an error for it in every cycle there (the model needs a link's anyway).
        in.SpeedType = pub->LinkObjId >= 0 ? RoadGetSpeedType(Env.Road, pub->LinkObjId) : ROAD_ERR_OBJID;
        int nPath = 0;
        while (nPath < 10 && io->PathIds[nPath] >= 0) nPath++;
        if (h->Par.Mode[0] && strategic(h, io, nPath, &in.Strat) < 0) return -1;
        if (h->Par.Mode[0] && h->St.FollowMode == TrfLC_MultiLane && io->LatState != AutoDrvLat_OnLane)
            in.RememberedAhead = rememberedAhead(h, io);
        if (h->Par.Mode[0] && h->St.FollowMode == TrfLC_MultiLane && lcHDM_DensityDue(&h->St, in.Time, dt))
            countOnRoute(pub, io, nPath, &in);
        if (h->Par.Mode[1] && h->St.Desire >= 1) in.StopDist = stopAhead(io, nPath);
        if (h->Par.Mode[1] && h->St.Desire >= 1 && h->St.OncomingBeside && !h->St.OnOncomingLane &&
            roadWalks(h, pub, io, nPath, &in.Walk) < 0) {
            h->St.EnvironmentValid = 0;
            return -1;
        }
        if (ad != nullptr) {
            if (ad->SM.Id >= 0 && ad->SM.dDist >= 0)
                in.StopDist = in.StopDist == TrfLC_NotSet ? ad->SM.dDist : std::min(in.StopDist, ad->SM.dDist);
            const tEHorizonIO *ehp = &ad->EHio;
            if (h->EH != nullptr && h->St.OncomingBeside && h->St.Desire >= 1) {
                tEHorizonIO &own = h->EHio;
                own.PreviewDist = kOvtPreview;
                own.s = pub->sRoad;
                own.nPath = 0;
                if (priv->Routing.Kind == TrfRouting_DynPath) {
                    own.nPath = std::min(priv->Routing.nDynPath, static_cast<int>(EHorizon_nPathMax));
                    for (int k = 0; k < own.nPath; k++) own.PathObjId[k] = priv->Routing.DynPathObjId[k];
                }
                if (EHorizon_Eval(h->EH, &own) == 0) ehp = &own;
            }
            const tEHorizonIO &eh = *ehp;
            const tEHorizonIO &ehDrv = ad->EHio;
            // the curves of the pass are the step's, from the horizon's points
            const double fric = priv->Motion != nullptr ? autoDrv_Fric(priv) : 1;
            in.ALat = std::min(fric * 9.75697, ad->AccLatMax);
            in.RTurnMin = priv->Motion != nullptr ? priv->Motion->Model.RTurnMin : 0;
            in.EH = &eh;
            in.LVD = &ad->LVD;
            in.Fric = fric;
            in.nSpeedLim = 0;
            if (!(ad->ConsiderRoadElm & AutoDrvElm_SpeedSign)) {
            } else if (h->Par.Mode[1] && h->St.Desire >= 1) {
                speedLimitsAhead(io, nPath, &in);
            } else {
                for (int k = 0; k < ehDrv.nSpeedLim && in.nSpeedLim < 3; k++) {
                    in.SpeedLim[in.nSpeedLim] = ehDrv.SpeedLim[k].Speed;
                    in.SpeedLimDist[in.nSpeedLim++] = ehDrv.SpeedLim[k].ds;
                }
            }
        }
    }
    tTrafficObjPriv *wpriv = h->Cfg != nullptr ? h->Cfg->Priv : nullptr;
    if (wpriv != nullptr) in.MergeIndicator = wpriv->Merge.Indicator;
    const int rc = lcHDM_Step(&h->Par, &h->St, &in, io);
    if (rc == 0 && wpriv != nullptr) {
        if (h->St.IndWrite && wpriv->Motion != nullptr) wpriv->Motion->LaneChangeIndicator = h->St.IndOut;
        if (h->St.MergeClear) wpriv->Merge.Indicator = 0;
    }
    return rc;
}

} // namespace

// ---- parameters ----

void lcHDM_GenDefaults(tLCHDMGen *g)
{
    for (int i = 0; i < LCGen_n; i++) g->Range[i][0] = kGen[i].Min, g->Range[i][1] = kGen[i].Max;
    g->AsymVelThres = kAsymVelDefault;
}

const char *lcHDM_GenKey(int i)
{
    return i >= 0 && i < LCGen_n ? kGen[i].Key : "";
}

const char *lcHDM_GenText(int i)
{
    return i >= 0 && i < LCGen_n ? kGen[i].Text : "";
}

void lcHDM_Params(const tLCHDMGen *g, const double wIn[6], int objClass, double updPeriod,
                  double speedFactor, int pathMode, tLCHDMPar *p)
{
    double w[6];
    for (int k = 0; k < 6; k++) w[k] = std::clamp(wIn[k], 0.0, 1.0);
    auto lerp = [&](int i, double x) {
        return g->Range[i][0] + (g->Range[i][1] - g->Range[i][0]) * x;
    };
    auto fixed = [](double lo, double hi, double x) { return lo + (hi - lo) * x; };
    *p = tLCHDMPar{};
    p->ObjClass = objClass;
    p->PathMode = pathMode;
    p->Mode[0] = 1;
    p->TimeGap2DeadEnd = lerp(LCGen_TimeGap2DeadEnd, w[0]);
    p->TimeGap2DeadEnd01 = 0.1 * p->TimeGap2DeadEnd;
    p->PoliteFac = lerp(LCGen_PoliteFac, w[1]);
    p->MaxDecCoop = lerp(LCGen_MaxDecCoop, w[1]);
    p->DecRearObjNoReact = lerp(LCGen_DecRearObjNoReact, 1 - w[1]);
    p->AccThres = lerp(LCGen_AccThres, 1 - w[2]);
    p->AccThres2 = 2 * p->AccThres;
    p->AccThresAsym = p->AccThres * (1 + 0.5 * (1 - w[3]));
    p->EvalCycles =
        updPeriod > 0 ? static_cast<int>(lerp(LCGen_EvalTime, 1 - w[2]) / updPeriod) : 1;
    const double classFac = (objClass == TrfClass_Van || objClass == TrfClass_Caravan) ? 1.3
                            : objClass > TrfClass_Caravan                              ? 1.6
                                                                                       : 1.0;
    p->LCDuration = lerp(LCGen_LaneChangeDuration, w[2]) * classFac;
    p->LCDuration09 = 0.9 * p->LCDuration;
    p->AsymBias = lerp(LCGen_AsymBias, w[3]);
    p->AsymVel = g->AsymVelThres * speedFactor;
    p->OncomingBias = lerp(LCGen_OncomingBias, w[4]);
    if (pathMode == -1) {
        p->BiasLeft = p->OncomingBias;
        p->BiasRight = std::min(-p->OncomingBias, -0.1);
    } else {
        p->BiasLeft = std::min(-p->OncomingBias, -0.1);
        p->BiasRight = p->OncomingBias;
    }
    p->TG2Oncoming = lerp(LCGen_TimeGap2Oncoming, w[5]);
    p->TG2OncomingMin = std::min(0.1, p->TG2Oncoming * w[5]);
    p->SafetyDistTimeGap = lerp(LCGen_SafetyDistTimeGap, w[5]);
    p->RearSignalGapFac = fixed(3, 6, w[5]);
    p->BesideMargin = fixed(1, 12, 1 - w[5]);
    p->EmergTimeHigh = p->FallBackTime = fixed(5, 15, w[5]);
    p->EmergTimeLow = fixed(0, 5, w[5]);
    p->EmergTimeMargin = 2.0;
    p->AsymMode = pathMode == 1 ? LCAsym_LHTraffic : LCAsym_RHTraffic;
    p->SignL = pathMode == 1 ? -1 : 1;
    p->SignR = -p->SignL;
}

void lcHDM_AsymMode(const char *text, int countryIsUSA, tLCHDMPar *p)
{
    const std::string t = text != nullptr ? text : "";
    int m;
    if (t == "RHTraffic")
        m = LCAsym_RHTraffic;
    else if (t == "LHTraffic")
        m = LCAsym_LHTraffic;
    else if (t == "SymTraffic")
        m = LCAsym_SymTraffic;
    else
        m = countryIsUSA       ? LCAsym_SymTraffic
            : p->PathMode == 1 ? LCAsym_LHTraffic
                               : LCAsym_RHTraffic;
    p->AsymMode = m;
    p->SignL = m == LCAsym_RHTraffic ? 1 : m == LCAsym_LHTraffic ? -1 : 0;
    p->SignR = -p->SignL;
}

void lcHDM_Reset(const tLCHDMPar *p, tLCHDMState *s)
{
    *s = tLCHDMState{};
    s->Duration = p->LCDuration;
    s->FollowID = s->CutInId[0] = s->CutInId[1] = TrfLC_NotSetId;
    s->CutInAcc[0] = s->CutInAcc[1] = 11;
    s->CutInCap = TrfLC_NotSet;
    for (double &a : s->StratAcc) a = 11;
    s->DensityTime = -1;
    s->NoPassTimer = -5;
    s->LaneLeftPath = s->StratStartPath = -1;
    s->LaneLeft = TrfLC_NotSetId;
    s->OvtObjId = -1;
    s->GainDist = s->OvtSpeed = s->PassLaneSpeedCap = s->LimitDist = TrfLC_NotSet;
    s->SafetyStamp = s->SimDist = s->SimSpeed = s->SimTime = s->EmergClock = TrfLC_NotSet;
    s->CurveKMax = -1;
    s->LastReach = TrfLC_NotSet;
    s->CurveSpeedKMax = TrfLC_NotSet;
    s->PathCompleteRangeOrigRoute = 400;
    s->PathCompleteRangeCurRoute = 0;
}

// ---- frame ----

int TrfLaneChange_Register(void)
{
    tModelClassDesc d{};
    d.VersionId = 0;
    d.New = Model_Op(kindNew);
    d.Calc = Model_Op(kindCalc);
    d.Delete = Model_Op(kindDelete);
    return Model_RegisterQOROnce(ModelClass_TrfLaneChange, "HDMbased", &d);
}

int traffic_LaneChange_New(tInfo *inf, tInfo *behaviour, tInfo *drvFile, tTrafficObj *pub,
                           tTrafficObjPriv *priv, tAutoDrv *drv, const char *genPrefix,
                           const char *objPrefix, int followIsHDM, int logErrors, int trfId)
{
    if (drv == nullptr) return -1;
    tTrfLaneChange &lc = drv->LC;
    lc = tTrfLaneChange{};
    const tTrfText runKey(objPrefix, "Lat");
    const bool inRun = inf != nullptr && iEntryExists(inf, (runKey + ".Kind").c_str()) != 0;
    tInfo *owner = inRun ? inf : drvFile;
    const std::string key = inRun ? runKey : std::string("Lat");
    if (owner == nullptr) return -1;
    tInfo *hd = SimCore_GetParamHandle(owner, key.c_str());
    if (hd == nullptr) return -1;
    if (hd != owner) {
        InfoDelete(hd);
        return traffic_Fail(logErrors, "%s: Model in external file not supported", key.c_str());
    }
    int version = 0;
    const char *kind = SimCore_ParseKindKey(owner, key.c_str(), "HDMbased", -1, -1, &version);
    if (kind == nullptr) return -1;
    const std::string kindName = kind;
    if (!followIsHDM) Log("%s: Long. autonomous model 'Generic' not recommended\n", "Lat");
    const tModelClassDesc *desc = Model_Lookup(ModelClass_TrfLaneChange, kindName.c_str());
    if (desc == nullptr)
        return traffic_Fail(logErrors, "%s: Unknown kind '%s', version %d, key '%s.Kind', file '%s'",
                            "Lat", kindName.c_str(), version, key.c_str(), iGetFilename(owner));
    if (desc->New == nullptr || desc->Calc == nullptr) return -1;
    lc.Desc = *desc;
    lc.Cfg.ObjId = pub != nullptr ? pub->ObjId : -1;
    lc.Cfg.Version = 1;
    lc.Cfg.LogErrors = logErrors;
    lc.Cfg.TrfId = trfId;
    lc.Cfg.Pub = pub;
    lc.Cfg.Priv = priv;
    lc.Cfg.SpeedFactor = 1;
    lc.Cfg.dDist = traffic_Follow_Calc_dDist_ByObjId;
    lc.Cfg.AccNoInt = traffic_Follow_Calc_AccNoInt_ByObjId;
    lc.Cfg.AccFreeNoInt = traffic_Follow_Calc_AccFreeNoInt_ByObjId;
    auto newFn = Model_OpAs<void *(tInfo *, tInfo *, tInfo *, tTrfLaneChangeCfg *, const char *,
                                   const char *, const char *)>(lc.Desc.New);
    lc.Handle = newFn(inf, behaviour, drvFile, &lc.Cfg, "Lat.Kind", genPrefix, objPrefix);
    if (lc.Handle == nullptr || lc.Desc.Delete == nullptr) {
        traffic_LaneChange_Delete(drv);
        return -1;
    }
    if (lc.Desc.DeclQuants != nullptr) lc.Desc.DeclQuants(lc.Handle);
    lc.Target = TrfLC_TrgNone;
    lc.Duration = lc.GapFactor = lc.vDesOverride = lc.AxCap = TrfLC_NotSet;
    return 0;
}

void traffic_LaneChange_Delete(tAutoDrv *drv)
{
    if (drv == nullptr) return;
    tTrfLaneChange &lc = drv->LC;
    if (lc.Handle != nullptr && lc.Desc.Delete != nullptr)
        Model_OpAs<void(void *)>(lc.Desc.Delete)(lc.Handle);
    lc = tTrfLaneChange{};
}

void traffic_LaneChange_ResetStaticValues(void)
{
    HDMbased_GenParam.Read = 0;
}

namespace {

void fillIn(const tTrafficObj *pub, const tTrafficObjPriv *priv, const tAutoDrv *ad,
            tTrfLaneChangeIF *io)
{
    const tTrfLaneChange &lc = ad->LC;
    io->Cfg = &lc.Cfg;
    io->LatState = ad->LatState;
    const bool own = ad->LatState == AutoDrvLat_OnLane || ad->LatState <= AutoDrvLat_OnRoute;
    (void)own;
    io->RoutingKind = priv->Routing.Kind;
    for (int k = 0; k < 10; k++) io->PathIds[k] = -1;
    if (priv->Routing.Kind == TrfRouting_DynPath) {
        const int n = std::min(priv->Routing.nDynPath, 10);
        for (int k = 0; k < n; k++) io->PathIds[k] = priv->Routing.DynPathObjId[k];
        io->sPath = pub->sRoad;
    } else if (priv->Route2DynPath != nullptr) {
        const tRU_Route2DynPath *r = priv->Route2DynPath;
        const int n = std::min(r->Count, 10);
        for (int k = 0; k < n; k++) io->PathIds[k] = r->Paths[k];
        io->sPath = RU_Route2DynPath_Get_sPath(r);
    }
    io->sRoute = priv->RoutingRE.s;
    io->tPath = pub->tRoad;
    io->OBL = traffic_ObjByLane_Out(ad);
    io->Curv0 = ad->CPV.Curv0;
    io->v = pub->LongVel;
    io->DesrSpd = ad->DesrSpd;
    io->a = pub->LongAcc;
    io->AxMax = ad->LVD.AxMax;
    io->AxDrag = ad->LVD.AxDrag;
    io->CPVAxTgt = ad->CPV.AxTgt;
    io->vTrg = ad->VelSign_vTrg;
}

} // namespace

int traffic_LaneChange_EvalModel(tTrafficObj *pub, tTrafficObjPriv *priv, tAutoDrv *ad)
{
    tTrfLaneChange &lc = ad->LC;
    if (lc.Handle == nullptr) return 0;
    tTrfLaneChangeIF io{};
    fillIn(pub, priv, ad, &io);
    io.Cmd = TrfLC_CmdEval;
    io.Duration = io.GapFactor = io.vDesOverride = io.AxCap = io.RangeOrigRoute = io.RangeCurRoute =
        TrfLC_NotSet;
    io.LeaderIds[0] = io.LeaderIds[1] = io.LeaderIds[2] = io.LaneLeft = TrfLC_NotSetId;
    const double dt = ad->UpdPeriod > 0 ? ad->UpdPeriod : SimCore.DeltaT;
    if (Model_OpAs<int(void *, tTrfLaneChangeIF *, double)>(lc.Desc.Calc)(lc.Handle, &io, dt) < 0)
        return -1;
    lc.Target = io.Target;
    lc.Mode = io.Mode;
    lc.Duration = io.Duration;
    lc.GapFactor = io.GapFactor;
    lc.vDesOverride = io.vDesOverride;
    lc.AxCap = io.AxCap;
    lc.RangeOrigRoute = io.RangeOrigRoute;
    std::copy(io.LeaderIds, io.LeaderIds + 3, lc.LeaderIds);
    lc.LaneLeft = io.LaneLeft;
    lc.nLanesReq[0] = io.nLanesReq[0];
    lc.nLanesReq[1] = io.nLanesReq[1];
    lc.RangeL = io.RangeL;
    lc.RangeR = io.RangeR;
    lc.RangeC = io.RangeC;
    if (io.RangeCurRoute != TrfLC_NotSet) ad->range = std::max(ad->range, io.RangeCurRoute);
    // the follow model reads the overrides in its next step
    ad->Follow.Drv.LCTimeGapFac = io.GapFactor;
    ad->Follow.Drv.LCDesrSpd = io.vDesOverride;
    ad->Follow.Drv.LCAxCap = io.AxCap == 11.0 ? TrfLC_NotSet : io.AxCap;
    return 0;
}

int traffic_LaneChange_Reset(tTrafficObj *pub, tAutoDrv *ad)
{
    tTrfLaneChange &lc = ad->LC;
    if (lc.Handle == nullptr) return 0;
    tTrfLaneChangeIF io{};
    io.Cfg = &lc.Cfg;
    io.Cmd = TrfLC_CmdReset;
    io.v = pub != nullptr ? pub->LongVel : 0;
    io.a = pub != nullptr ? pub->LongAcc : 0;
    io.AxMax = ad->LVD.AxMax;
    io.AxDrag = ad->LVD.AxDrag;
    lc.Target = TrfLC_TrgNone;
    return Model_OpAs<int(void *, tTrfLaneChangeIF *, double)>(lc.Desc.Calc)(lc.Handle, &io, 0);
}

void lcHDM_StratFromEval(const tRU_MultiLane_StrategicIO *q, const tObjByLaneOut *obl, tLCHDMStrat *out)
{
    const tRU_MultiLane_StrategicRes &r = q->result;
    const int sc[3] = {ObjByLane_ScopeL, ObjByLane_ScopeC, ObjByLane_ScopeR};
    *out = tLCHDMStrat{};
    out->Valid = 1;
    for (int i = 0; i < 3; i++) {
        out->Mark[i] = r.status[i] < 0 ? r.status[i] : 0;
        out->Len[i] = r.dist[i];
        if (r.dist[i] < 0) {
            // An end behind the object is no end ahead (a neighbour's end passed since its last
            // walk): the lane counts as far as it is seen.
            out->Mark[i] = 0;
            out->Len[i] = obl->nLanes[sc[i]] > 0 ? obl->Lanes[sc[i]][0].LengthFront : 0;
        }
    }
    // A neighbour the evaluation takes out (its path a junction path, or closed to traffic) is
    // no lane to change to.
    out->Avail[LCLaneL] = q->leftAvail;
    out->Avail[LCLaneC] = 1;
    out->Avail[LCLaneR] = q->rightAvail;
    out->nLanesLeft = r.nLanesLeft;
    out->nLanesRight = r.nLanesRight;
    out->Mandatory = r.changeReq != RU_MultiLane_None && r.changeReq != 0;
    out->LinkCount = out->Mandatory;
    out->DecisionDist = TrfLC_NotSet;
    out->Flag2 = r.junctionAhead != 0 && !r.deadEnd[1];
}

int lcHDM_WalkRoad(tRoadInst *road, const int pathIds[10], int nPath, double sPath, int pathMode, int passLaneId,
                   double reach, tLCHDMWalk *w)
{
    *w = tLCHDMWalk{};
    tTrfLaneChangeIF io{};
    std::copy(pathIds, pathIds + 10, io.PathIds);
    io.sPath = sPath;
    if (road == nullptr || walkUsable(road, &io, nPath, pathMode, passLaneId, reach, w) < 0) return -1;
    const tRoadPath *R = RoadGetRoadPathByObjId(road, pathIds[0]);
    const int pid = RoadLaneGetLanePathObjId(road, passLaneId);
    const tRoadPath *P = pid >= 0 ? RoadGetRoadPathByObjId(road, pid) : nullptr;
    if (P == nullptr) return -1;
    const double rem0 = R != nullptr ? R->length - std::max(0.0, sPath) : 0;
    const bool onLink = laneOnLink(road, R);
    w->NonDrvPass = onLink ? walkNonDrivable(road, P, rem0, nullptr, 0, reach) : TrfLC_NotSet;
    w->NonDrvRoute = onLink ? walkNonDrivable(road, R, rem0, pathIds, nPath, reach) : TrfLC_NotSet;
    w->Valid = 1;
    return 0;
}

void lcHDM_RouteLinks(tRoadInst *road, double s2lastJunc, double s2nextJunc, const int pathIds[10], int nPath,
                      double reach, tLCHDMRouteLinks *r)
{
    // One entry per link, a path on the link of the one before adding none unless it closes a
    // circuit; the list ends at the reach, at a missing path or link, or back on the first link
    // (which then also stands last).
    *r = tLCHDMRouteLinks{};
    double covered = -s2lastJunc, lastLen = 0;
    const tRoadPath *prev = nullptr;
    for (int k = 0; road != nullptr && k < nPath && k < 10; k++) {
        const tRoadPath *path = RoadGetRoadPathByObjId(road, pathIds[k]);
        if (path == nullptr) break;
        tRoadLinkInfo li{};
        if (RoadGetObjectType(road, path->rootObjId) != ROAD_OT_LINK ||
            RoadObjIdGetInfo(road, path->rootObjId, ROAD_OT_LINK, &li) != 0)
            break;
        const int dir = path->dirOnRef > 0 ? 1 : -1;
        const bool sameAsPrev = r->n > 0 && r->LinkId[r->n - 1] == li.LinkId;
        if (sameAsPrev && !RU_CheckIfCircuit(road, prev, path)) {
            prev = path;
            continue;
        }
        const bool backOnFirst = r->n > 0 && !sameAsPrev && r->LinkId[0] == li.LinkId;
        if (r->n == 0) r->sStart = dir > 0 ? s2lastJunc : s2nextJunc;
        r->LinkId[r->n] = li.LinkId;
        r->Dir[r->n++] = dir;
        covered += li.Length;
        lastLen = li.Length;
        prev = path;
        if (covered >= reach || backOnFirst || r->n >= LCRouteLinks_nMax) break;
    }
    if (r->n == 0) return;
    const double excess = std::max(0.0, covered - reach);
    r->sEnd = r->Dir[r->n - 1] > 0 ? lastLen - excess : excess;
    r->Len = std::max(0.0, std::min(covered, reach));
}
