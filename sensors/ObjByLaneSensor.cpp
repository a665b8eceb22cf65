// Objects-by-lane sensors: instances from the assembly with their parameter sets, quantities and
// message 53, the route handles of the ego route, and the cycle that evaluates each instance at
// its mounting point. Owns the instance and result arrays, each instance's evaluator and route
// paths, and the route-evaluation handle. Simulation thread; everything is made at the test-run
// start, the cycle allocates nothing and logs only failures.
#include "sensors/ObjByLaneSensor.h"

#include "core/dict/DataDict.h"
#include "core/num/ObjectId.h"
#include "core/rt/InfoParam.h"
#include "core/rt/InfoUtils.h"
#include "core/rt/Log.h"
#include "core/rt/SimCore.h"
#include "driver/env/RouteUtils_DynPath.h"
#include "vehicle/records/DriverRecords.h"
#include "road/eval/RoadEval.h"
#include "traffic/ObjByLane.h"
#include "sensors/SensorAssembly.h"
#include "sensors/SensorModule.h"
#include "sensors/SensorMsg.h"
#include "sensors/SensorParam.h"
#include "traffic/TrafficMan.h"
#include "vehicle/Vehicle.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

tObjByLaneOut *ObjByLane;
tObjByLaneSensor *objByLane;
int ObjByLaneCount;
int ObjByLaneCountMax;
int GlobalVisKey;

namespace {

const char Label[] = "ObjectByLane Sensor";
const char *const ScopeName[ObjByLane_nScopes] = {"L", "C", "R"};

// Defaults of the lane-type tables, by lane-type index 0 .. 10.
const int SensorLTDrvOn[ObjByLane_nLaneTypes] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 1, 1};
const int SensorLTDrvOver[ObjByLane_nLaneTypes] = {1, 1, 1, 1, 0, 1, 1, 1, 0, 1, 1};

tRoadEvalHdl RouteEval;  // the ego route at the sensors' points, shared by the instances
bool QuantsDeclared;     // the instances' quantities are in the dictionary

// What the control quantities point at while no instance exists.
struct tControlDummy {
    int Active;
    int nLanes[ObjByLane_nScopes];
    double Range[ObjByLane_nScopes][2];
} ControlDummy;

int fail(int code, const char *fmt, const char *who)
{
    LogErrF(EC_Init, fmt, who);
    return code;
}

// ---- quantities ----

void declControl(tObjByLaneSensor &s, bool toDummy)
{
    int *active = toDummy ? &ControlDummy.Active : &s.Active;
    tDDefault *df = DDefaultCreate("Sensor.ObjByLane.%s.", s.Bdy.name);
    DDefInt(df, "Active", "", active, DDictPlace_IO_In);
    for (int k = 0; k < ObjByLane_nScopes; k++) {
        int *n = toDummy ? &ControlDummy.nLanes[k] : &s.nLanes[k];
        double *r = toDummy ? ControlDummy.Range[k] : s.Range[k];
        DDefPrefix(df, "Sensor.ObjByLane.%s.Lanes%s.", s.Bdy.name, ScopeName[k]);
        DDefInt(df, "nLanesMax", "", n, DDictPlace_IO_In);
        DDefDouble(df, "RangeMin", "m", &r[0], DDictPlace_IO_In);
        DDefDouble(df, "RangeMax", "m", &r[1], DDictPlace_IO_In);
    }
    DDefaultDelete(df);
}

void declResult(int i, bool toDummy)
{
    tObjByLaneSensor &s = objByLane[i];
    char prefix[64 + sizeof s.Bdy.name];
    std::snprintf(prefix, sizeof prefix, "Sensor.ObjByLane.%s.", s.Bdy.name);
    ObjByLane_DeclQuants(toDummy ? nullptr : &ObjByLane[i], toDummy ? 1 : 0, prefix, s.nLanesMax,
                         s.nObj);
}

void declQuants(bool toDummy)
{
    for (int i = 0; i < ObjByLaneCount; i++) declControl(objByLane[i], toDummy);
    for (int i = 0; i < ObjByLaneCount; i++) declResult(i, toDummy);
}

// ---- parameters ----

struct tKeys {
    tInfo *inf;
    std::string prefix;
    std::string operator()(const char *key) const { return prefix + key; }
    std::string scope(int k, const char *key) const
    {
        return prefix + "LaneScope." + std::to_string(k) + "." + key;
    }
};

int readVisColor(tObjByLaneSensor &s, const tKeys &key, int k)
{
    int rows = 0;
    const std::string name = key.scope(k, "VisColor");
    double *t = iGetTableOpt3(key.inf, name.c_str(), nullptr, -3, &rows);
    if (t == nullptr) {
        iValueError(key.inf, name.c_str(), "%s: VisColor reading error", s.MsgName);
        return -5;
    }
    // The own lane has one colour, the side scopes one per lane.
    const int maxRows = k == ObjByLane_ScopeC ? 1 : 3;
    if (rows > maxRows) {
        std::free(t);
        iValueError(key.inf, name.c_str(), "%s: VisColor invalid parametrization", s.MsgName);
        return -5;
    }

    for (int r = 0; r < rows; r++)
        for (int c = 0; c < 3; c++) s.VisColor[k][r][c] = t[3 * r + c];
    std::free(t);
    return 0;
}

// A required whole number: 0 and *out, or -5 when the key is missing or its value is no whole
// number (the reader logged it).
int reqInt(const tKeys &key, const std::string &name, int *out)
{
    const int errors = GetInfoErrorCount();
    if (!iEntryHasValue(key.inf, name.c_str())) *out = iGetInt(key.inf, name.c_str());
    else iGetIntIn(key.inf, name.c_str(), 0, INT_MIN, INT_MAX, out);
    return GetInfoErrorCount() == errors ? 0 : -5;
}

// A refused setting by its key; -5.
int failKey(const tKeys &key, const std::string &name, const char *fmt, const char *who)
{
    Sensor_KeyError(key.inf, name.c_str(), fmt, who);
    return -5;
}

int readScope(tObjByLaneSensor &s, const tKeys &key, int k)
{
    const char *msg = s.MsgName;
    const std::string nObjKey = key.scope(k, "nObj"), rangeKey = key.scope(k, "Range"),
                      nMaxKey = key.scope(k, "nLanesMax"), nLanesKey = key.scope(k, "nLanes");
    if (reqInt(key, nObjKey, &s.nObj[k]) != 0) return -5;
    if (s.nObj[k] < 0) return failKey(key, nObjKey, "%s: nObj must be positive", msg);
    if (s.nObj[k] > ObjByLaneSensor_nObjMax) {
        char what[96];
        std::snprintf(what, sizeof what,
                      "%%s: nObj is beyond the limit of %d objects per lane and direction",
                      int(ObjByLaneSensor_nObjMax));
        return failKey(key, nObjKey, what, msg);
    }

    int n = 0;
    double *r = iGetTableOpt3(key.inf, rangeKey.c_str(), nullptr, 1, &n);
    if (r == nullptr || n != 2) {
        std::free(r);
        iValueError(key.inf, rangeKey.c_str(), "%s: LaneScope.Range must have %d values", msg, 2);
        return -5;
    }
    const double lo = r[0], hi = r[1];
    std::free(r);
    if (!std::isfinite(lo) || !std::isfinite(hi) || lo > 0 || hi < 0 ||
        (std::fabs(lo) < 1e-9 && std::fabs(hi) < 1e-9))
        return failKey(key, rangeKey,
                       "%s: Range min must be less or equal to 0.0, Range max greater or equal "
                       "to 0.0 and not both equal to 0.0",
                       msg);
    s.Range[k][0] = lo;
    s.Range[k][1] = hi;

    int nMax = ObjByLane_nLanesMax;
    if (iGetIntIn(key.inf, nMaxKey.c_str(), ObjByLane_nLanesMax, INT_MIN, INT_MAX, &nMax) < 0)
        return -5;
    if (nMax < 0 || nMax > ObjByLane_nLanesMax) {
        char what[64];
        std::snprintf(what, sizeof what, "%%s: nLanesMax must be between 0 and %d",
                      int(ObjByLane_nLanesMax));
        return failKey(key, nMaxKey, what, msg);
    }
    if (k == ObjByLane_ScopeC) nMax = std::min(nMax, 1); // the own lane is one lane
    s.nLanesMax[k] = nMax;

    if (reqInt(key, nLanesKey, &s.nLanes[k]) != 0) return -5;
    if (s.nLanes[k] < 0 || s.nLanes[k] > nMax) {
        char what[80];
        std::snprintf(what, sizeof what, "%%s: nLanes must have a positive value less or equal to %d",
                      int(ObjByLane_nLanesMax));
        return failKey(key, nLanesKey, what, msg);
    }
    return 0;
}

// A lane-type table; 0, or -5 when an entry is no number (which no int could hold).
int readLaneTypes(const tKeys &key, const char *name, const int def[], int out[])
{
    std::copy(def, def + ObjByLane_nLaneTypes, out);
    int n = 0;
    double *t = iGetTableOpt3(key.inf, key(name).c_str(), nullptr, 1, &n);
    if (t == nullptr) return 0;
    n = std::min(n, static_cast<int>(ObjByLane_nLaneTypes));
    for (int j = 0; j < n; j++) {
        if (!(std::fabs(t[j]) < 1e9)) {
            iValueError(key.inf, key(name).c_str(), "Value '%g' of row %d is no lane type", t[j],
                        j + 1);
            std::free(t);
            return -5;
        }
        out[j] = static_cast<int>(t[j]);
    }
    std::free(t);
    return 0;
}

// The instance's parameter set in the order the keys are read; 0, or -5 at the first error.
int readParams(tObjByLaneSensor &s, const tSensorAssemblyEntry *e, const tKeys &key)
{
    for (int k = 0; k < ObjByLane_nScopes; k++)
        if (readVisColor(s, key, k) != 0) return -5;
    if (Sensor_CycleControl_SetParam(&s.Cycle, SensorAssembly_GetCycleTime(e),
                                     SensorAssembly_GetCycleOffset(e), 0, 0, 0, s.MsgName) != 0)
        return fail(-5, "%s: Cycle parameters are invalid", s.MsgName);
    for (int k = 0; k < ObjByLane_nScopes; k++)
        if (readScope(s, key, k) != 0) return -5;
    // The evaluator refuses a negative distance without naming it: refused here by its key.
    if (iGetNumIn(key.inf, key("UpdDist").c_str(), 0.3, 0, HUGE_VAL, &s.UpdDist) < 0) return -5;
    if (readLaneTypes(key, "LaneTypeDrvOn", SensorLTDrvOn, s.LTDrvOn) != 0 ||
        readLaneTypes(key, "LaneTypeDrvOver", SensorLTDrvOver, s.LTDrvOver) != 0)
        return -5;
    s.LaneWidthMin = iGetDblOpt(key.inf, key("LaneWidthMin").c_str(), 2.0);
    if (!(s.LaneWidthMin >= 0 && std::isfinite(s.LaneWidthMin)))
        return failKey(key, key("LaneWidthMin"), "%s: LaneWidthMin must be positive", s.MsgName);
    s.LaneWidthFactor = iGetDblOpt(key.inf, key("LaneWidthFactor").c_str(), 1.5);
    if (!(s.LaneWidthFactor > 0 && std::isfinite(s.LaneWidthFactor)))
        return failKey(key, key("LaneWidthFactor"),
                       "%s: LaneWidthFactor must have a positive non-zero value", s.MsgName);
    return 0;
}

// Instance i from assembly entry e (its body sensor already copied): settings, parameters and
// result arrays. 0 or -5 (-2 without memory).
int newInstance(int i, const tSensorAssemblyEntry *e)
{
    tObjByLaneSensor &s = objByLane[i];
    std::snprintf(s.MsgName, sizeof s.MsgName, "%s %d", Label, i);
    const int j = SensorAssembly_GetRefParam(e);
    if (j < 0) {
        LogErrF(EC_Init, "%s %d: Invalid Sensor ID", Label, i);
        return -5;
    }
    s.Active = 1;
    // The route is found from the point's position in the inertial frame, whatever the entry
    // asked for.
    BdySensor_SelectSignals(&s.Bdy, s.Bdy.SigSel | BdySensor_Sig_Fr0);
    s.visualisation = SensorAssembly_GetVisualization(e) ? 1 : 0;
    if (s.visualisation) GlobalVisKey = 1;

    char prefix[40];
    std::snprintf(prefix, sizeof prefix, "Sensor.Param.%d.", j);
    const tSensorParamInfo p =
        getSensorParameterInfo(SensorAssembly_GetInfoFile(e), prefix, InfoParam_GetFileId(2, 0, 15),
                               SensorParamKind_ObjByLane, s.MsgName);
    if (p.Inf == nullptr) return -5;
    if (readParams(s, e, {p.Inf, p.Prefix}) != 0) return -5;

    tObjByLaneOut &out = ObjByLane[i];
    for (int k = 0; k < ObjByLane_nScopes; k++)
        for (int l = 0; l < s.nLanesMax[k]; l++) {
            tObjByLaneLaneOut &lane = out.Lanes[k][l];
            const size_t n = static_cast<size_t>(std::max(s.nObj[k], 1));
            lane.ObjF = static_cast<tObjByLaneObjOut *>(std::calloc(n, sizeof(tObjByLaneObjOut)));
            lane.ObjR = static_cast<tObjByLaneObjOut *>(std::calloc(n, sizeof(tObjByLaneObjOut)));
            lane.nObjF = lane.nObjR = 0;
            if (lane.ObjF == nullptr || lane.ObjR == nullptr)
                return fail(-2, "%s: Init - memory allocation failed.", s.MsgName);
        }
    return 0;
}

// ---- route handles ----

// The ego vehicle's routing extension ("Vehicle.Routing.ExtendList.*" of the test run, the
// defaults of an object without them) applied to a route-path list. A setting the list refuses
// keeps its previous value.
void setEgoRoutingExtension(tRU_Route2DynPath *h)
{
    tTrfRoutingExtend r{};
    RoutingExtendParam_ReadInEgo(&r);
    RU_Route2DynPath_SetCfg_RoutingExtend(h, &r);
}

// The route handles: every instance's route-path list, the observer of route changes and the
// shared route evaluation. 0 or -12.
int newRouteHandles()
{
    const int route = Env.StartRouteObjId;
    for (int i = 0; i < ObjByLaneCount; i++) {
        tObjByLaneSensor &s = objByLane[i];
        s.RoutePaths = RU_Route2DynPath_Create(route, ObjByLane_nPathsMax);
        if (s.RoutePaths == nullptr)
            return fail(-12, "%s: Creating route-path-list handle failed", Label);
        setEgoRoutingExtension(s.RoutePaths);
    }
    // The maneuver layer empties its list at every test-run end. The observer reaches the
    // instances through the module's arrays, so the list never holds a pointer into them.
    const tRouteChangeObserver obs{nullptr, SensorRouteChangeObserverFcn};
    if (DrivMan_RouteChangeObserver_New(&obs) < 0)
        return fail(-12, "%s: Failed to initialize observer for routing change", Label);
    RouteEval = RoadNewRoadEval(Env.Road, 0, ROAD_EVAL_TANGENT, Label);
    if (RouteEval == nullptr) return fail(-12, "%s: Initializing road-eval-handle failed", Label);
    if (RoadEvalSetRouteByObjId(RouteEval, route, 1) < 0)
        return fail(-12, "%s: Setting route for road-eval-handle failed", Label);
    return 0;
}

// Instance i's evaluator, configured; 0, -12 when it cannot be made, -1 for a refused setting.
int newEvaluator(int i)
{
    tObjByLaneSensor &s = objByLane[i];
    for (int &p : s.RearPaths) p = -1;
    s.sRoute = -1;
    // The first calculation takes the paths behind the sensor from its route.
    s.RouteChanged = 1;
    int err = 0;
    s.Eval = ObjByLane_Create(&err, ObjByLaneKind_Sensor);
    if (s.Eval == nullptr) return fail(-12, "%s: Initializing ObjByLane-eval-handle failed", s.MsgName);
    tObjByLane *h = s.Eval;
    if (ObjByLane_Cfg_ObjId(h, Vhcl_No2ObjId(0)) != 0 || ObjByLane_Cfg_nLanesMax(h, s.nLanesMax) != 0 ||
        ObjByLane_Cfg_nObjMax(h, s.nObj) != 0 ||
        ObjByLane_Cfg_UpdRate(h, SimCore.StepsPerSec) != 0 ||
        ObjByLane_Cfg_UpdDist(h, s.UpdDist) != 0 ||
        ObjByLane_Cfg_LaneWidthMin(h, s.LaneWidthMin) != 0 ||
        ObjByLane_Cfg_LaneWidthFac(h, s.LaneWidthFactor) != 0 ||
        ObjByLane_Cfg_LTDrvOnOver(h, s.LTDrvOn, s.LTDrvOver) != 0)
        return fail(-1, "%s: Config. failed", s.MsgName);
    return 0;
}

// ---- the cycle ----

double maxAbsRangeMin(const tObjByLaneSensor &s)
{
    double m = 0;
    for (int k = 0; k < ObjByLane_nScopes; k++) m = std::max(m, std::fabs(s.Range[k][0]));
    return m;
}

// Where the sensor is on the ego route, the paths around it and the evaluation; 0, or -1 / -8
// after the message.
int calcInstance(int i)
{
    tObjByLaneSensor &s = objByLane[i];
    const char *msg = s.MsgName;

    const tRoadRouteEvalIn in{s.sRoute, 0, s.Bdy.Pos_0[0], s.Bdy.Pos_0[1], s.Bdy.Pos_0[2]};
    tRoadRouteEvalExtRes re{};
    const int rv = RoadRouteEvalExt(RouteEval, msg, 2, &in, &re);
    // -1 is a point the route does not pass; any other failure is the road's.
    if (rv < 0 && rv != -1) {
        LogErrF(EC_Sim, "%s: Route-eval failed - road error", msg);
        return -8;
    }
    if (rv < 0 || !re.onRoad) {
        LogErrF(EC_Sim, "%s: Sensor not on road", msg);
        return -1;
    }
    const double (*R)[3] = Vehicle.Fr1.Tr2Fr0; // column 0: the vehicle's x axis in Fr0
    if (re.suv[0] * R[0][0] + re.suv[1] * R[1][0] + re.suv[2] * R[2][0] < 0) {
        LogErrF(EC_Sim, "%s: Vehicle direction against path direction", msg);
        return -1;
    }
    s.sRoute = re.s;

    const double behind = maxAbsRangeMin(s);
    double ahead = 0;
    for (int k = 0; k < ObjByLane_nScopes; k++) ahead = std::max(ahead, s.Range[k][1]);
    s.preview = std::max(behind, ahead);

    tRU_DynPathOut out{};
    if (s.RouteChanged) {
        RU_Route2DynPath_Reset(s.RoutePaths);
        if (RU_Route2DynPath_EvalBackw(s.RoutePaths, Vehicle.v, behind, s.sRoute, &out) < 0) {
            LogErrF(EC_Sim, "%s: Creating input-path-list failed", msg);
            return -1;
        }
        RU_Route2DynPath_Reset(s.RoutePaths);
        for (int k = 0; k < ObjByLane_nPathsMax; k++)
            s.RearPaths[k] = k < out.Count ? out.PathObjId[k] : -1;
        s.RouteChanged = 0;
    }
    if (RU_Route2DynPath_EvalForw(s.RoutePaths, Vehicle.v, s.preview, s.sRoute, &out) < 0) {
        LogErrF(EC_Sim, "%s: Creating input-path-list failed", msg);
        return -1;
    }
    // A path entered: the one left becomes the newest behind.
    if (out.Count > 0 && out.PathObjId[0] != s.RearPaths[0]) {
        std::memmove(s.RearPaths + 1, s.RearPaths, (ObjByLane_nPathsMax - 1) * sizeof(int));
        s.RearPaths[0] = out.PathObjId[0];
    }
    const double sPath = RU_Route2DynPath_Get_sPath(s.RoutePaths);
    if (sPath < 0) return -1;

    int front[ObjByLane_nPathsMax];
    for (int k = 0; k < ObjByLane_nPathsMax; k++) front[k] = k < out.Count ? out.PathObjId[k] : -1;
    // The windows as written through the dictionary, kept on their sides of the POI.
    double rMin[ObjByLane_nScopes], rMax[ObjByLane_nScopes];
    for (int k = 0; k < ObjByLane_nScopes; k++) {
        rMin[k] = std::min(s.Range[k][0], 0.0);
        rMax[k] = std::max(s.Range[k][1], 0.0);
    }
    tObjByLane *h = s.Eval;
    ObjByLane_Set_stPOI(h, sPath, re.t);
    ObjByLane_Set_FrontPaths(h, front);
    ObjByLane_Set_RearPaths(h, s.RearPaths);
    ObjByLane_Set_Range(h, rMin, rMax);
    ObjByLane_Set_nLanes(h, s.nLanes);
    const int ev = ObjByLane_Eval(h, &ObjByLane[i]);
    if (ev != 0 && ev != -11) { // -11: the POI on no lane of the route, nothing to report
        LogErrF(EC_Sim, "%s: ObjByLane Eval failed", msg);
        return -1;
    }
    return 0;
}

// ---- deleting ----

void deleteInstances()
{
    if (QuantsDeclared) declQuants(true);
    QuantsDeclared = false;
    RoadDeleteRoadEval(RouteEval);
    RouteEval = nullptr;
    for (int i = 0; i < ObjByLaneCount; i++) {
        tObjByLaneSensor &s = objByLane[i];
        tObjByLaneOut &out = ObjByLane[i];
        for (int k = 0; k < ObjByLane_nScopes; k++)
            for (int l = 0; l < ObjByLane_nLanesMax; l++) {
                std::free(out.Lanes[k][l].ObjF);
                std::free(out.Lanes[k][l].ObjR);
            }
        out = {};
        RU_Route2DynPath_Delete(s.RoutePaths);
        ObjByLane_Delete(s.Eval);
        s = {};
    }
    GlobalVisKey = 0;
    ObjByLaneCount = 0;
}

} // namespace

// ---- life cycle ----

int ObjByLane_Init(void)
{
    ObjByLane_Cleanup(); // a second start-up finds the module as new
    ObjByLane = SensorModule_Alloc<tObjByLaneOut>(SensorModule_InitCountMaxRSI);
    objByLane = SensorModule_Alloc<tObjByLaneSensor>(SensorModule_InitCountMaxRSI);
    if (ObjByLane == nullptr || objByLane == nullptr) {
        ObjByLane_Cleanup();
        return fail(-2, "%s: Init - memory allocation failed.", Label);
    }
    ObjByLaneCountMax = SensorModule_InitCountMaxRSI;
    return 0;
}

int ObjByLane_New(void)
{
    deleteInstances();
    if (AppStartInfo.ModelCheck || AppStartInfo.AdaptionRun) return 0;
    const int n = SensorAssembly_GetActiveInstanceCount(SensorType_ObjByLane);
    if (n <= 0) return 0;
    if (SensorModule_Grow2(Label, ObjByLane, objByLane, ObjByLaneCountMax, n) != 0) {
        LogErrF(EC_Init, "%s: Init - memory re-allocation failed.", Label);
        return -2;
    }
    if (SensorModule_CopyBdySensors(Label, SensorType_ObjByLane, objByLane, n) != 0) {
        for (int i = 0; i < n; i++) objByLane[i] = {};
        return -5;
    }
    ObjByLaneCount = n;
    const tSensorAssemblyEntry *e = SensorAssembly_GetFirstActiveEntry(SensorType_ObjByLane);
    for (int i = 0; i < n; i++, e = SensorAssembly_GetNextActiveEntry(e))
        if (const int rv = newInstance(i, e); rv != 0) return rv;

    declQuants(false);
    QuantsDeclared = true;
    if (const int rv = newRouteHandles(); rv != 0) return rv;
    for (int i = 0; i < n; i++)
        if (const int rv = newEvaluator(i); rv != 0) return rv;
    if (const int rv = obl_SendAnimMsg(); rv != 0) {
        LogErrF(EC_Init, "%s: Sending animation msg. failed", Label);
        return rv;
    }
    return 0;
}

int ObjByLane_Calc(double)
{
    if (SimCore.State != SCState_Simulate) return 0;
    for (int i = 0; i < ObjByLaneCount; i++) {
        tObjByLaneSensor &s = objByLane[i];
        if (s.Active != 1) {
            obl_ResetOutput(&ObjByLane[i], s.nLanesMax, s.nObj);
            continue;
        }
        if (!Sensor_CycleControl_GetTrigger(&s.Cycle)) continue;
        BdySensor_Calc(&s.Bdy);
        obl_ResetOutput(&ObjByLane[i], s.nLanesMax, s.nObj);
        if (calcInstance(i) < 0) return -1;
    }
    return 0;
}

int ObjByLane_Delete(void)
{
    deleteInstances();
    return 0;
}

int ObjByLane_Cleanup(void)
{
    deleteInstances();
    std::free(ObjByLane);
    std::free(objByLane);
    ObjByLane = nullptr;
    objByLane = nullptr;
    ObjByLaneCountMax = 0;
    return 0;
}

// ---- settings while running ----

int ObjByLane_SetActive(int i, int active)
{
    if (i < 0 || i >= ObjByLaneCount || (active != 0 && active != 1)) return -5;
    objByLane[i].Active = active;
    return 0;
}

int ObjByLane_SetRange(int i, double minL, double maxL, double minC, double maxC, double minR,
                       double maxR)
{
    if (i < 0 || i >= ObjByLaneCount) return -5;
    const double r[ObjByLane_nScopes][2] = {{minL, maxL}, {minC, maxC}, {minR, maxR}};
    for (const auto &w : r)
        if (!(w[0] <= 0) || !(w[1] >= 0)) return -5;
    std::memcpy(objByLane[i].Range, r, sizeof r);
    return 0;
}

int ObjByLane_SetNLanes(int i, int nL, int nC, int nR)
{
    if (i < 0 || i >= ObjByLaneCount) return -5;
    const int n[ObjByLane_nScopes] = {nL, nC, nR};
    for (int v : n)
        if (v < 0 || v > ObjByLane_nLanesMax) return -5;
    std::memcpy(objByLane[i].nLanes, n, sizeof n);
    return 0;
}

// ---- look-ups ----

int ObjByLane_FindIndexForName(const char *name)
{
    return SensorModule_FindIndexForName(Label, objByLane, ObjByLaneCount, name);
}

int ObjByLane_GetMountFrame(int i)
{
    return SensorModule_GetMountFrame(objByLane, ObjByLaneCount, i);
}

tInfo *ObjByLane_GetAssemblyInfoFile(int i)
{
    return SensorModule_GetAssemblyInfoFile(SensorType_ObjByLane, objByLane, ObjByLaneCount, i);
}

int ObjByLane_GetAssemblyInfoFileIndex(int i)
{
    return SensorModule_GetAssemblyInfoFileIndex(SensorType_ObjByLane, objByLane, ObjByLaneCount,
                                                 i);
}

tObjByLaneOut *ObjByLane_GetByIndex(int i)
{
    return SensorModule_GetByIndex(ObjByLane, ObjByLaneCount, i);
}

// ---- inside the module ----

int obl_SendAnimMsg(void)
{
    const int n = ObjByLaneCount;
    const int sizeMax = 16 + (ObjByLaneSensor_AnimRecSize + 32) * n;
    if (sizeMax > SensorMsg_MaxSize) {
        LogErrF(EC_Init, "%s: maximal message size is greater than allowed \t\t(%d > %d)", Label,
                sizeMax, static_cast<int>(SensorMsg_MaxSize));
        return -2;
    }
    for (int i = 0; i < n; i++) {
        const int len = static_cast<int>(strnlen(objByLane[i].Bdy.name, sizeof objByLane[i].Bdy.name));
        if (len > ObjByLaneSensor_NameLenMax) {
            LogErrF(EC_Init, "%s: sensor name string too long \t\t(%d > %d) characters", Label, len,
                    static_cast<int>(ObjByLaneSensor_NameLenMax));
            return -5;
        }
    }

    static unsigned char msg[SensorMsg_MaxSize];
    std::memset(msg, 0, static_cast<size_t>(sizeMax));
    const int le = SensorMsg_LittleEndian;
    SensorMsg_PutId(msg, ObjByLaneSensor_AnimMsgId);
    SensorMsg_PutInt(msg + 4, n, le);
    SensorMsg_PutInt(msg + 8, GlobalVisKey, le);
    for (int i = 0; i < n; i++) {
        const tObjByLaneSensor &s = objByLane[i];
        unsigned char *rec = msg + 16 + ObjByLaneSensor_AnimRecSize * i;
        if (s.Active != 1 || !s.visualisation) continue; // announced as all zero
        for (int k = 0; k < ObjByLane_nScopes; k++) {
            SensorMsg_PutInt(rec + 4 * k, s.nLanesMax[k], le);
            SensorMsg_PutInt(rec + 12 + 4 * k, s.nObj[k], le);
            for (int c = 0; c < 3; c++)
                for (int j = 0; j < 3; j++)
                    SensorMsg_PutFloat(rec + 24 + 4 * (9 * k + 3 * c + j), s.VisColor[k][c][j], le);
        }
        SensorMsg_PutMountFrame(rec + 132, s.Bdy.frame ? s.Bdy.frame->id : -1);
    }
    int len = 16 + ObjByLaneSensor_AnimRecSize * n;
    for (int i = 0; i < n; i++) {
        const char *name = objByLane[i].Bdy.name;
        const size_t l = strnlen(name, sizeof objByLane[i].Bdy.name);
        std::memcpy(msg + len, name, l);
        len += static_cast<int>(l) + 1;
    }
    // The core reports a refusal itself; the configuration is sent either way.
    SensorMsg_Publish(ObjByLaneSensor_AnimMsgId, msg, len);
    return 0;
}

int SensorRouteChangeObserverFcn(void *, int routeObjId, const double *routePos)
{
    if (ObjByLaneCount <= 0 || RouteEval == nullptr) return 0; // no sensor in this test run
    RoadResetRoadEval(RouteEval, Env.Road);
    bool ok = RoadEvalSetRouteByObjId(RouteEval, routeObjId, 1) >= 0;
    for (int i = 0; ok && i < ObjByLaneCount; i++)
        ok = RU_Route2DynPath_ChangeRoute(objByLane[i].RoutePaths, routeObjId) == 0;
    if (!ok) {
        LogErrF(EC_Sim, "%s: Failed to change route (ObjId %d)", Label, routeObjId);
        return -1;
    }
    // Every instance takes its own history from the new route at its next calculation.
    for (int i = 0; i < ObjByLaneCount; i++) {
        tObjByLaneSensor &s = objByLane[i];
        s.RouteChanged = 1;
        s.sRoute = (routePos ? routePos[0] : 0) - Vehicle.Cfg.PoI[0] + s.Bdy.MountPos[0];
    }
    return 0;
}
