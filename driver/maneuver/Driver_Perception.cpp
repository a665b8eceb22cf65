// The driver's perception of traffic by lane: the objects around the ego vehicle, sorted into its
// lane and up to three lanes on either side, ahead and behind, with where each lane ends and which
// lane the route needs, handed to the driver-model library each time it asks. An objects-by-lane
// evaluator of the driver's kind does the sorting on the dynamic paths of the ego route. Set-up
// and delete run in the start and end threads; the evaluation allocates nothing.
#include "driver/maneuver/Driver.h"

#include "core/dict/DataDict.h"
#include "core/num/ObjectId.h"
#include "core/rt/InfoUtils.h"
#include "core/rt/Log.h"
#include "core/rt/SimCore.h"
#include "driver/env/RouteUtils.h"
#include "driver/env/TrafficObj.h"
#include "vehicle/records/DriverRecords.h"
#include "road/eval/RoadEval.h"
#include "road/network/RoadLanePath.h"
#include "road/network/RoadPath.h"
#include "vehicle/Vehicle.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <type_traits>

tDriverOBL Driver_OBL;
tDriverOBL *d_obl = &Driver_OBL;

namespace {

constexpr const char *Prefix = "Driver ObjectByLane";
constexpr const char *QuantPrefix = "Sensor.ObjByLane.Driver.";
constexpr int QuantGroup = 32; // "Driver-OBLS"

constexpr int DefLTDrvOn[ObjByLane_nLaneTypes] = {1, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1};
constexpr int DefLTDrvOver[ObjByLane_nLaneTypes] = {1, 0, 1, 0, 0, 1, 1, 1, 1, 1, 1};

bool quantsWanted() { return (driver.DebugGroups & QuantGroup) != 0; }

// A row of exactly n numbers under key into dst (truncated to int); a row of another count warns
// with the text and keeps dst. A missing key keeps dst quietly.
// A value that is no finite number is refused by its key (and dst kept).
template <class T> void readRow(tInfo *inf, const char *key, T *dst, int n, const char *warning)
{
    int rows = 0;
    double *v = iGetTableOpt2(inf, key, nullptr, 1, &rows);
    if (!v) return;
    if (rows != n) {
        LogWarnF(EC_Init, warning, Prefix);
    } else if (iTableFinite(inf, key, v, rows, 1) == 0) {
        bool fits = true; // a lane type is an int
        for (int i = 0; i < n; i++) fits = fits && (!std::is_integral_v<T> || std::fabs(v[i]) < 1e9);
        if (!fits)
            iValueError(inf, key, "Value '%s' holds a number beyond what a lane type may be",
                        iValueText(inf, key));
        for (int i = 0; i < n && fits; i++) dst[i] = static_cast<T>(v[i]);
    }
    free(v);
}

// A whole number of the perception's keys within lo .. (the library's or the evaluator's)
// limit: a value that is none, or one below lo, is refused; one above the limit is named with
// the limit that is used instead.
int readCount(tInfo *inf, const char *key, int def, int lo, int limit)
{
    int v = def;
    if (iGetIntIn(inf, key, def, lo, INT_MAX, &v) <= 0) return v;
    if (v > limit) {
        iValueWarn(inf, key, "Value '%s' is above %d: %d is used", iValueText(inf, key), limit,
                   limit);
        v = limit;
    }
    return v;
}

// A number of the perception's keys: one that is no finite number is refused (def stays); one
// below 0 where the evaluator takes none names its key, as the perception is then switched off.
double readNumber(tInfo *inf, const char *key, double def, bool nonNeg)
{
    double v = def;
    if (iGetNumOpt(inf, key, def, &v) > 0 && nonNeg && v < 0)
        iValueWarn(inf, key, "Value '%s' is below 0: the traffic cannot be perceived by lane",
                   iValueText(inf, key));
    return v;
}

// The ego vehicle's routing extension of the paths ahead ("Vehicle.Routing.ExtendList.*" of the
// test run over the simulation parameters, the traffic objects' defaults without either), as
// the objects-by-lane sensor and the traffic give it to the ego vehicle's dynamic paths.
int setEgoRoutingExtension(tRU_Route2DynPath *h)
{
    tTrfRoutingExtend r{};
    RoutingExtendParam_ReadInEgo(&r);
    return RU_Route2DynPath_SetCfg_RoutingExtend(h, &r);
}

// The evaluator's configuration through the program's hook table; a missing entry answers -12.
int configure(tObjByLane *h, double rate, double updDist, double widthMin, double widthFac,
              const int on[11], const int over[11])
{
    const tEnvObjByLane &t = Env_ObjByLane;
    tDriverOBL &o = Driver_OBL;
    const auto call = [](auto fn, auto... args) { return fn ? fn(args...) : -12; };
    int rc = 0;
    rc |= call(t.Cfg_Name, h, "QORDriver");
    rc |= call(t.Cfg_ObjId, h, Vhcl_No2ObjId(0));
    rc |= call(t.Cfg_nLanesMax, h, static_cast<const int *>(o.nLanes));
    rc |= call(t.Cfg_nObjMax, h, static_cast<const int *>(o.nObjMax));
    rc |= call(t.Cfg_UpdRate, h, rate);
    rc |= call(t.Cfg_UpdDist, h, updDist);
    rc |= call(t.Cfg_LaneWidthMin, h, widthMin);
    rc |= call(t.Cfg_LaneWidthFac, h, widthFac);
    rc |= call(t.Cfg_LTDrvOnOver, h, on, over);
    return rc;
}

// The picture's own quantities: the ranges, the planner outputs and per lane its activity and the
// objects' speeds, all on the debug copy of the last picture.
void declQuants()
{
    tDriverOBL &o = Driver_OBL;
    tQORDrvObjByLane &r = o.ResultCopy;
    const char sides[3] = {'L', 'C', 'R'};
    tDDefault *df = DDefaultCreate("%s", QuantPrefix);
    for (int k = 0; k < 3; k++) {
        DDefPrefix(df, "%sLanes%c.", QuantPrefix, sides[k]);
        DDefDouble4(df, "RangeMin", "m", &o.Range[k][0], DDictPlace_None);
        DDefDouble4(df, "RangeMax", "m", &o.Range[k][1], DDictPlace_None);
        if (o.Strategic) {
            DDefInt(df, "nDeadEnd", "", &r.LaneState[k], DDictPlace_None);
            DDefDouble4(df, "sDeadEnd", "m", &r.LaneDist[k], DDictPlace_None);
        }
        const int nLanes = k == 1 ? std::min(o.nLanes[k], 1) : o.nLanes[k];
        for (int n = 0; n < nLanes; n++) {
            tQORDrvTrfLane &lane = r.Lanes[k][n];
            DDefPrefix(df, "%sLanes%c.%d.", QuantPrefix, sides[k], n);
            DDefStates(DDefInt(df, "Active", "", &lane.Active, DDictPlace_None), 2, 0);
            for (int i = 0; i < o.nObjMax[k]; i++) {
                for (int dir = 0; dir < 2; dir++) {
                    tQORDrvTrfObj &obj = dir == 0 ? lane.ObjF[i] : lane.ObjR[i];
                    DDefPrefix(df, "%sLanes%c.%d.Obj%c.%d.", QuantPrefix, sides[k], n,
                               dir == 0 ? 'F' : 'R', i);
                    DDefDouble4(df, "dSpeed", "m/s", &obj.dSpeed, DDictPlace_None);
                    DDefDouble4(df, "LatVelOnPath", "m/s", &obj.LatVelOnPath, DDictPlace_None);
                }
            }
        }
    }
    if (o.Strategic) DDefInt(nullptr, "Sensor.ObjByLane.Driver.dLanesTarget", "", &r.dLanes, DDictPlace_None);
    DDefaultDelete(df);
}

void declModQuants(int dummy)
{
    tDriverOBL &o = Driver_OBL;
    if (Env_ObjByLane.DeclQuants)
        Env_ObjByLane.DeclQuants(&o.ModResult, dummy, QuantPrefix, o.nLanes, o.nObjMax);
}

void freeObjArrays()
{
    for (auto &side : Driver_OBL.ModResult.Lanes)
        for (tObjByLaneLaneOut &lane : side) {
            free(lane.ObjF);
            free(lane.ObjR);
            lane.ObjF = lane.ObjR = nullptr;
        }
}

// The set-up's end when a step failed: the perception is off, the driver drives without it.
void setUpFailed()
{
    tDriverOBL &o = Driver_OBL;
    if (SimCore.State != SCState_Init) LogWarnF(EC_Init, "%s: considering traffic not possible", Prefix);
    o.Active = 0;
    EnvObjByLane_Delete(o.Module);
    o.Module = nullptr;
}

// One object of the evaluator into the library's record: the traffic object (or vehicle) with
// that id gives its velocity along and across the path at the object; an unknown id leaves the
// record all zero. dir is +1 for the objects ahead, -1 for those behind.
void copyObject(tObjByLaneObjOut &m, tQORDrvTrfObj &out, double v, int dir)
{
    const tTrafficObj *t = Traffic_GetByObjId(m.ObjID);
    if (!t) t = Traffic_GetVehicle_ByObjId(m.ObjID);
    if (!t) return;
    out.ObjId = m.ObjID;
    out.oncoming = m.Oncoming;
    out.smin = m.sMin, out.smax = m.sMax;
    out.tmin = m.tMin, out.tmax = m.tMax;
    const double *w = t->v_0;
    out.dSpeed = w[0] * m.ex[0] + w[1] * m.ex[1] + w[2] * m.ex[2] - v;
    out.LatVelOnPath = w[0] * m.ey[0] + w[1] * m.ey[1] + w[2] * m.ey[2];
    // The evaluator sees only the faces it can reach; a car seen by one face alone still has its
    // length beyond that face: further ahead for one ahead, further back for one behind (added
    // behind as well, its far end would come nearer than the face seen).
    if (std::min(t->Length, t->Width) > std::fabs(m.sMin - m.sMax)) {
        m.sMax = m.sMin + dir * t->Length;
        out.smax = m.sMax;
    }
}

int notifyRouteChange(void *user, int routeObjId, const double *pos)
{
    return driver_ObjByLane_ChangeRoute(static_cast<tDriverOBL *>(user), routeObjId, pos);
}

} // namespace

void Driver_ObjByLane_New(tInfo *inf)
{
    Driver_ObjByLane_Delete();
    tDriverOBL &o = Driver_OBL;
    o = tDriverOBL{};
    o.Active = 1;

    const int nObj = readCount(inf, "Driver.Percept.nObjMax", 4, 0, int(QORDrv_TrfObjMax));
    const int nSide = readCount(inf, "Driver.Percept.nLanesMax", 3, 0, int(ObjByLane_nLanesMax));
    for (int k = 0; k < 3; k++) o.nObjMax[k] = nObj;
    o.nLanes[0] = o.nLanes[2] = nSide;
    o.nLanes[1] = nSide > 0 ? 1 : nSide;
    int updRate = 100;
    iGetIntIn(inf, "Driver.Percept.UpdRate", 100, INT_MIN, INT_MAX, &updRate);
    if (updRate <= 0)
        iValueWarn(inf, "Driver.Percept.UpdRate", "Value '%s' is not above 0: 1 Hz is used",
                   iValueText(inf, "Driver.Percept.UpdRate"));
    const double rate = updRate > 0 ? std::min<double>(updRate, SimCore.StepsPerSec) : 1;
    const double updDist = readNumber(inf, "Driver.Percept.UpdDist", 0.5, true);
    const double widthFac = readNumber(inf, "Driver.Percept.LaneWidthFac", 2, true);
    const double widthMin = readNumber(inf, "Driver.Percept.MinLaneWidth",
                                       2 * Vehicle.Cfg.OuterSkin[1] + 0.8, true);
    int on[ObjByLane_nLaneTypes], over[ObjByLane_nLaneTypes];
    std::memcpy(on, DefLTDrvOn, sizeof on);
    std::memcpy(over, DefLTDrvOver, sizeof over);
    readRow(inf, "Driver.Percept.LTDrvOn", on, ObjByLane_nLaneTypes,
            "%s: not enough values for lane type driving on. Default values are used.");
    readRow(inf, "Driver.Percept.LTDrvOver", over, ObjByLane_nLaneTypes,
            "%s: not enough values for lane type driving over. Default values are used.");

    // every lane of every side gets its object arrays, so that the evaluator may fill any
    for (auto &side : o.ModResult.Lanes)
        for (tObjByLaneLaneOut &lane : side) {
            const size_t n = static_cast<size_t>(std::max(nObj, 1));
            lane.ObjF = static_cast<tObjByLaneObjOut *>(calloc(n, sizeof(tObjByLaneObjOut)));
            lane.ObjR = static_cast<tObjByLaneObjOut *>(calloc(n, sizeof(tObjByLaneObjOut)));
            if (!lane.ObjF || !lane.ObjR) return setUpFailed();
        }

    int err = 0;
    o.Module = EnvObjByLane_Create(&err, ObjByLaneKind_Driver);
    if (!o.Module || err != 0 || configure(o.Module, rate, updDist, widthMin, widthFac, on, over) != 0)
        return setUpFailed();
    d_vision->PerceptUpdPeriod = 1 / rate;

    const double back = -Vehicle.Cfg.Body.pos[0] - (Vehicle_nTrailer > 0 ? Vehicle.Cfg.Trailer.Length : 0);
    o.RangeMin2Back[0] = o.RangeMin2Back[2] = back;
    o.RangeMin2Back[1] = 0;
    readRow(inf, "Driver.Percept.RangeMin2Back", o.RangeMin2Back, 3,
            "%s: not enough values for minimum range per lane. Default values are used.");
    o.vMin = readNumber(inf, "Driver.Percept.vMin", -3, false) / 3.6;

    const int route = DrivMan.Route.ObjId;
    o.FrontPaths = RU_Route2DynPath_Create(route, ObjByLane_nPathsMax);
    o.RearPaths = RU_Route2DynPath_Create(route, ObjByLane_nPathsMax);
    if (!o.FrontPaths || !o.RearPaths || setEgoRoutingExtension(o.FrontPaths) != 0) return setUpFailed();

    o.RoadEval = Env.Road ? RoadNewRoadEval(Env.Road, 0, ROAD_EVAL_TANGENT, Prefix) : nullptr;
    if (!o.RoadEval) return setUpFailed();
    if (route >= 0 && RoadEvalSetRouteByObjId(o.RoadEval, route, 1) != 0) return setUpFailed();

    o.PreviewDist = 500;
    if (iGetIntOpt(inf, "Driver.Percept.DetectExits", 1) != 0) {
        o.Strategic = RU_MultiLane_Strategic_Create();
        if (!o.Strategic) LogWarnF(EC_Init, "QORDriver: detection of exits during overtaking not possible");
    }
    if (quantsWanted()) {
        declQuants();
        declModQuants(0);
    }
    const tRouteChangeObserver obs{&o, notifyRouteChange};
    if (DrivMan_RouteChangeObserver_New(&obs) != 0) return setUpFailed();
}

int Driver_ObjByLane_Eval(const tQORDrvObjByLaneReq *req, tQORDrvObjByLane *res)
{
    *res = tQORDrvObjByLane{};
    tDriverOBL &o = Driver_OBL;
    if (!o.Active) return 1;
    if (o.vMin > Vehicle.PoI.vx_1) return 2;

    tRoadRouteEvalIn in{};
    in.x = Vehicle.PoI.t[0], in.y = Vehicle.PoI.t[1], in.z = Vehicle.PoI.t[2];
    in.s = o.sRoute;
    tRoadRouteEvalExtRes pos;
    if (RoadRouteEvalExt(o.RoadEval, Prefix, 2, &in, &pos) != 0 || !pos.onRoad) return -1;
    o.sRoute = pos.s;
    const double(&R)[3][3] = Vehicle.Fr1.Tr2Fr0;
    if (pos.suv[0] * R[0][0] + pos.suv[1] * R[1][0] + pos.suv[2] * R[2][0] < 0) return 2;

    // the ranges asked for, at least 20 m each way
    double rMin[3], rMax[3];
    double B = -20, F = 20;
    for (int k = 0; k < 3; k++) {
        rMin[k] = req->Range[k][0], rMax[k] = req->Range[k][1];
        B = std::min(B, rMin[k]);
        F = std::max(F, rMax[k]);
    }
    const double v = Vehicle.v;
    const bool overtake = d_vision->Trf_Overtake != 0;
    if (o.Strategic && overtake)
        F = std::max(10 * v * std::abs(o.ModResult.LaneDiff) + 500, o.PreviewDist);

    tRU_DynPathOut ahead{}, behind{};
    if (RU_Route2DynPath_EvalForw(o.FrontPaths, v, F, o.sRoute, &ahead) < 0 || ahead.Index < 0) return -1;
    if (ahead.Length > 20)
        for (double &r : rMax) r = r > 20 ? std::min(r, ahead.Length) : r;
    // the own lane's range moves smoothly, so that a path window that jumps does not make the
    // library see the lane end come and go
    if (o.RangeFrontC < 20) {
        o.RangeFrontC = rMax[1];
    } else {
        o.RangeFrontC += 0.1 * (rMax[1] - o.RangeFrontC);
        rMax[1] = o.RangeFrontC;
    }
    if (RU_Route2DynPath_EvalBackw(o.RearPaths, v, std::fabs(B), o.sRoute, &behind) < 0 || behind.Index < 0)
        return -1;
    if (behind.Length > 20)
        for (double &r : rMin) r = r < -20 ? std::max(r, -behind.Length) : r;

    const double sPath = RU_Route2DynPath_Get_sPath(o.FrontPaths);
    if (sPath < 0) return -1;
    for (int i = ahead.Count; i < RU_DynPathMax; i++) ahead.PathObjId[i] = -1;
    for (int i = behind.Count; i < RU_DynPathMax; i++) behind.PathObjId[i] = -1;

    const tEnvObjByLane &t = Env_ObjByLane;
    double mn[3];
    for (int k = 0; k < 3; k++) mn[k] = std::min(rMin[k], o.RangeMin2Back[k]);
    if (!t.Set_stPOI || !t.Set_FrontPaths || !t.Set_RearPaths || !t.Set_Range || !t.Set_nLanes) return -12;
    t.Set_stPOI(o.Module, sPath, pos.t);
    t.Set_FrontPaths(o.Module, ahead.PathObjId);
    t.Set_RearPaths(o.Module, behind.PathObjId);
    t.Set_Range(o.Module, mn, rMax);
    t.Set_nLanes(o.Module, req->nLanes);
    tObjByLaneOut &m = o.ModResult;
    if (const int rc = EnvObjByLane_Eval(o.Module, &m); rc != 0) return rc;

    if (o.Strategic) {
        if (overtake) {
            tRU_MultiLane_StrategicIO io{};
            io.v = v;
            io.tPerLane = 5.0;
            io.sPath = sPath;
            std::copy(ahead.PathObjId, ahead.PathObjId + RU_DynPathMax, io.pathIds);
            io.nPath = ahead.Count;
            io.leftAvail = io.rightAvail = 1;
            for (int k = 0; k < 3; k++) {
                const tObjByLaneLaneOut &l0 = m.Lanes[k][0];
                io.laneId[k] = l0.ObjID;
                io.drvOn[k] = l0.DrvOn;
                io.inDrvDir[k] = l0.InDrvDir;
            }
            const int own = m.Lanes[1][0].ObjID;
            const int lanePath = own >= 0 && Env.Road ? RoadLaneGetLanePathObjId(Env.Road, own) : -1;
            io.curLanePath = lanePath >= 0 ? RoadGetRoadPathByObjId(Env.Road, lanePath) : nullptr;
            if (RU_MultiLane_Strategic_Eval(o.Strategic, &io, o.StrategicReset) == 0) {
                for (int k = 0; k < 3; k++) {
                    o.nDeadEnd[k] = io.result.status[k];
                    o.sDeadEnd[k] = io.result.dist[k];
                }
                o.dLanesTarget = io.result.changeReq;
                o.PreviewDist = io.result.horizon;
            } else {
                for (int k = 0; k < 3; k++) o.nDeadEnd[k] = 0, o.sDeadEnd[k] = 0;
                o.dLanesTarget = 0;
            }
            for (int k = 0; k < 3; k++) res->LaneState[k] = o.nDeadEnd[k], res->LaneDist[k] = o.sDeadEnd[k];
            res->dLanes = o.dLanesTarget;
            o.StrategicReset = 0;
        } else {
            o.StrategicReset = 1;
        }
    }

    res->LaneDiff = m.LaneDiff;
    res->tPOI = m.tPOI;
    res->tPath = m.tPath;
    for (int k = 0; k < 3; k++) {
        res->nLanes[k] = m.nLanes[k];
        for (int n = 0; n < std::min(m.nLanes[k], int(QORDrv_TrfLanesMax)); n++) {
            tObjByLaneLaneOut &ml = m.Lanes[k][n];
            tQORDrvTrfLane &l = res->Lanes[k][n];
            l.Active = 1;
            l.DriveOn = ml.DrvOn;
            l.inDrvDir = ml.InDrvDir;
            l.LengthFront = ml.LengthFront, l.LengthRear = ml.LengthRear;
            l.Width = ml.Width;
            l.tPath = ml.tPathOff;
            // at most the library's 10 and never more than the evaluator's arrays hold
            const int cap = std::min(o.nObjMax[k], int(QORDrv_TrfObjMax));
            ml.nObjF = l.nObjF = std::min(ml.nObjF, cap);
            ml.nObjR = l.nObjR = std::min(ml.nObjR, cap);
            for (int i = 0; i < l.nObjF; i++) copyObject(ml.ObjF[i], l.ObjF[i], v, 1);
            for (int i = 0; i < l.nObjR; i++) copyObject(ml.ObjR[i], l.ObjR[i], v, -1);
        }
    }
    if (quantsWanted()) {
        o.ResultCopy = *res;
        for (int k = 0; k < 3; k++) o.Range[k][0] = rMin[k], o.Range[k][1] = rMax[k];
    }
    return 0;
}

void Driver_ObjByLane_Delete(void)
{
    tDriverOBL &o = Driver_OBL;
    o.sRoute = 0;
    EnvObjByLane_Delete(o.Module);
    o.Module = nullptr;
    RoadDeleteRoadEval(o.RoadEval);
    o.RoadEval = nullptr;
    RU_Route2DynPath_Delete(o.FrontPaths);
    RU_Route2DynPath_Delete(o.RearPaths);
    o.FrontPaths = o.RearPaths = nullptr;
    // the names stay in the dictionary: they must not point into the arrays about to go
    if (o.Active && quantsWanted()) declModQuants(1);
    RU_MultiLane_Strategic_Delete(o.Strategic);
    o.Strategic = nullptr;
    freeObjArrays();
    o.Active = 0; // nothing left to evaluate with
}

int driver_ObjByLane_ChangeRoute(tDriverOBL *o, int routeObjId, const double *pos)
{
    if (!o) return -1;
    // a perception already deleted (the observers live until the maneuver layer's end) or never
    // set up has nothing to bind
    if (!o->RoadEval || !o->FrontPaths || !o->RearPaths) return -1;
    RoadResetRoadEval(o->RoadEval, Env.Road);
    if (RoadEvalSetRouteByObjId(o->RoadEval, routeObjId, 1) != 0 ||
        RU_Route2DynPath_ChangeRoute(o->FrontPaths, routeObjId) < 0 ||
        RU_Route2DynPath_ChangeRoute(o->RearPaths, routeObjId) < 0) {
        LogErrF(EC_Sim, "Driver ObjectByLane: failed to change route (ObjId %d)", routeObjId);
        return -1;
    }
    o->sRoute = pos ? pos[0] : 0;
    return 0;
}
