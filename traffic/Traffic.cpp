// The traffic module: program start and end, the test-run start that reads every traffic object
// and builds the lists, the cycle (ego path list and mirror, bounds, dynamic paths, each
// object's step with its under-sampling), the lights of the objects and the test-run end.
// Main thread; the test-run start (start thread) allocates, the cycle allocates and logs
// nothing on success.
#include "traffic/Traffic.h"

#include "core/dict/DataDict.h"
#include "core/num/MathUtils.h"
#include "core/num/ObjectId.h"
#include "core/num/Vec3.h"
#include "core/rt/InfoUtils.h"
#include "core/rt/Log.h"
#include "core/rt/SimCore.h"
#include "driver/env/Environment.h"
#include "driver/env/RouteUtils.h"
#include "driver/env/RouteUtils_DynPath.h"
#include "driver/env/TrafficObj.h"
#include "driver/maneuver/Lights.h"
#include "vehicle/records/DriverRecords.h"
#include "driver/startpos/StartPosition_Traffic.h"
#include "road/core/Road.h"
#include "road/network/RoadLink.h"
#include "traffic/AutoDrv.h"
#include "traffic/TrafficIFF.h"
#include "traffic/TrafficMan.h"
#include "traffic/TrafficMotion.h"
#include "traffic/TrafficRead_Internal.h"
#include "traffic/TrafficRoadPos.h"
#include "traffic/TrafficSmartGen.h"
#include "traffic/TrafficSteps.h"
#include "traffic/Traffic_Internal.h"
#include "traffic/Traffic_Overlap.h"
#include "traffic/TrfFollow.h"
#include "traffic/TrfObjIndex.h"
#include "vehicle/Vehicle.h"
#include "vehicle/records/CarModel.h"

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <unordered_map>
#include <vector>

tTrafficPublic Traffic;
int AutoDrvActive;

namespace {
uint32_t startPosRandom; // random state of the start positions, from the test run's seed
}

namespace {

constexpr double Preview = 200.0;   // dynamic paths ahead of the ego and of the objects [m]
constexpr double NearEgo = 800.0;   // envelopes are kept current this near the ego [m]
constexpr double Standstill = 0.001; // speeds below count as standing [m/s]

// ---- ego vehicle ----

// Frees what the ego block owns and clears it.
void egoBlockDelete(tTrafficEgoBlock &e)
{
    RU_Route2DynPath_Delete(e.Route2DynPath);
    Bound_Delete(e.Bound);
    e = {};
}

// Outer box of a body from its skin (rear-left-bottom and front-right-top corners in Fr1).
template <typename T> void egoSizes(tTrafficEgoBlock &e, const T *skin, double xCoM)
{
    e.Length = skin[3] - skin[0];
    e.Width = std::abs(skin[1] - skin[4]);
    e.Height = std::abs(skin[5] - skin[2]);
    e.RearOffset = skin[0];
    e.Bottom = skin[2] < skin[5] ? skin[2] : skin[5];
    e.FrontDist = skin[3] - xCoM;
    e.Fr12CoM = xCoM;
}

tBound *egoBoundNew(const tTrafficEgoBlock &e, int objId, const char *name)
{
    const double l = e.Length, w = e.Width, h = e.Height;
    return Bound_New(objId, Env.Road, e.RearOffset, l, w, h, std::sqrt(l * l + 0.25 * (w * w + h * h)),
                     e.FrontDist, e.Fr12CoM, name, 1);
}

// Places the ego's bound by the body frame Fr1. The box's middle line runs through the middle
// of the skin's width and height; the velocity handed on is that of the box's reference point
// (the middle of the rear face), from which the bound works out its points' velocities.
void egoBoundCalc(tBound *b)
{
    const tFrameMotion &f = Vehicle.Fr1;
    const double *skin = Vehicle.Cfg.OuterSkin;
    const double *rot = &f.Tr2Fr0[0][0];
    const double off[3] = {0, 0.5 * (skin[1] + skin[4]), 0.5 * (skin[2] + skin[5])};
    double t[3], r[3];
    for (int k = 0; k < 3; k++) {
        t[k] = f.t_0[k] + rot[3 * k + 1] * off[1] + rot[3 * k + 2] * off[2];
        r[k] = t[k] + skin[0] * rot[3 * k] - f.t_0[k]; // Fr1 origin to the reference point
    }
    const double *w = f.omega_0;
    const double v[3] = {f.v_0[0] + w[1] * r[2] - w[2] * r[1], f.v_0[1] + w[2] * r[0] - w[0] * r[2],
                         f.v_0[2] + w[0] * r[1] - w[1] * r[0]};
    // The heading stands in for the road direction at the vehicle.
    const double hx = rot[0], hy = rot[3], n = std::hypot(hx, hy);
    const double dir[2] = {n > 0 ? hx / n : 1.0, n > 0 ? hy / n : 0.0};
    Bound_Calc(b, t, v, rot, dir, w, Vehicle.v);
}

// The ego's dynamic paths ahead of its route position; 0, -1 (logged) on failure.
int egoDynPathCalc(int routeObjId)
{
    tTrafficEgoBlock &e = traffic.Ego;
    tRU_DynPathOut out;
    if (RU_Route2DynPath_EvalForw(e.Route2DynPath, Vehicle.v, Preview, Vehicle.sRoad, &out) < 0) {
        LogErrF(EC_Sim,
                "Update of path list of ego vehicle failed; Route object Id: %d, sRoad: %f, "
                "preview distance: %d",
                routeObjId, Vehicle.sRoad, static_cast<int>(Preview));
        return -1;
    }
    const int n = RU_Route2DynPath_Get_nDynPath(e.Route2DynPath, e.DynPathObjId);
    if (n < 0) {
        LogErrF(EC_Sim, "Update of path list of ego vehicle failed");
        return -1;
    }
    e.nDynPath = n;
    return 0;
}

// Pose and motion of a frame into a vehicle record; the reference point lies at
// (lOff, 0, height/2 + zOff) in the frame.
void mirrorFrame(tTrafficObj &o, const tFrameMotion &f)
{
    const double *R = &f.Tr2Fr0[0][0];
    const double ref[3] = {o.lOff, 0, 0.5 * o.Height + o.zOff};
    std::memcpy(o.RotMat, R, sizeof o.RotMat);
    std::memcpy(o.r_zyx, f.r_zyx, sizeof o.r_zyx);
    for (int k = 0; k < 3; k++) {
        const double d = R[3 * k] * ref[0] + R[3 * k + 1] * ref[1] + R[3 * k + 2] * ref[2];
        o.t_0[k] = f.t_0[k] + d;
    }
    // Rigid body: v = v0 + w x d, a = a0 + alpha x d + w x (w x d).
    double d[3];
    for (int k = 0; k < 3; k++) d[k] = o.t_0[k] - f.t_0[k];
    const double *w = f.omega_0, *al = f.alpha_0;
    const double wxd[3] = {w[1] * d[2] - w[2] * d[1], w[2] * d[0] - w[0] * d[2], w[0] * d[1] - w[1] * d[0]};
    const double axd[3] = {al[1] * d[2] - al[2] * d[1], al[2] * d[0] - al[0] * d[2], al[0] * d[1] - al[1] * d[0]};
    const double wwd[3] = {w[1] * wxd[2] - w[2] * wxd[1], w[2] * wxd[0] - w[0] * wxd[2],
                           w[0] * wxd[1] - w[1] * wxd[0]};
    for (int k = 0; k < 3; k++) {
        o.v_0[k] = f.v_0[k] + wxd[k];
        o.a_0[k] = f.a_0[k] + axd[k] + wwd[k];
        o.omega_0[k] = w[k];
    }
    for (int k = 0; k < 3; k++) {
        o.v_1[k] = R[k] * o.v_0[0] + R[3 + k] * o.v_0[1] + R[6 + k] * o.v_0[2];
        o.a_1[k] = R[k] * o.a_0[0] + R[3 + k] * o.a_0[1] + R[6 + k] * o.a_0[2];
    }
    o.rxv = f.rv_zyx[0];
    o.ryv = f.rv_zyx[1];
    o.rzv = f.rv_zyx[2];
    o.t2Ref = o.LatVel = 0;
}

// The global envelope of a record from its pose, when it has one.
void envelopeCalc(tTrafficObj &o)
{
    if (o.EnvelopeGlobal != nullptr && o.Envelope.Areas != nullptr)
        Envelope_Calc(&o.Envelope, o.EnvelopeGlobal, o.RotMat, o.t_0);
}

// ---- under-sampling ----

void packState(const tTrafficObj &o, double *s)
{
    std::memcpy(s, o.r_zyx, 3 * sizeof(double));
    std::memcpy(s + 3, o.t_0, 3 * sizeof(double));
    std::memcpy(s + 6, o.v_0, 3 * sizeof(double));
    std::memcpy(s + 9, o.a_0, 3 * sizeof(double));
    std::memcpy(s + 12, o.v_1, 3 * sizeof(double));
    std::memcpy(s + 15, o.a_1, 3 * sizeof(double));
    s[18] = o.rxv;
    s[19] = o.ryv;
    s[20] = o.rzv;
    std::memcpy(s + 21, o.omega_0, 3 * sizeof(double));
}

void unpackState(tTrafficObj &o, const double *s)
{
    std::memcpy(o.r_zyx, s, 3 * sizeof(double));
    std::memcpy(o.t_0, s + 3, 3 * sizeof(double));
    std::memcpy(o.v_0, s + 6, 3 * sizeof(double));
    std::memcpy(o.a_0, s + 9, 3 * sizeof(double));
    std::memcpy(o.v_1, s + 12, 3 * sizeof(double));
    std::memcpy(o.a_1, s + 15, 3 * sizeof(double));
    o.rxv = s[18];
    o.ryv = s[19];
    o.rzv = s[20];
    std::memcpy(o.omega_0, s + 21, 3 * sizeof(double));
}

// R = Rz(yaw) Ry(pitch) Rx(roll), row-major.
void rotFromAngles(const double r[3], double R[9])
{
    const double cr = std::cos(r[0]), sr = std::sin(r[0]), cp = std::cos(r[1]), sp = std::sin(r[1]),
                 cy = std::cos(r[2]), sy = std::sin(r[2]);
    R[0] = cy * cp;
    R[1] = cy * sp * sr - sy * cr;
    R[2] = cy * sp * cr + sy * sr;
    R[3] = sy * cp;
    R[4] = sy * sp * sr + cy * cr;
    R[5] = sy * sp * cr - cy * sr;
    R[6] = -sp;
    R[7] = cp * sr;
    R[8] = cp * cr;
}

// The published state k of the way from the previous to the current full step.
void publish(tTrafficObj &o, const tTrafficUnderSampling &us, double k)
{
    double s[24];
    for (int i = 0; i < 24; i++) s[i] = us.Prev[i] + (us.Cur[i] - us.Prev[i]) * k;
    unpackState(o, s);
    rotFromAngles(o.r_zyx, o.RotMat);
}

} // namespace

int trafficObj_Route2DynPathCalc(tTrafficObj *pub, tTrafficObjPriv *priv)
{
    tRU_DynPathOut out;
    const bool verbose = simCore.LogFlags[SCLog_Traffic] != 0;
    if (RU_Route2DynPath_EvalForw(priv->Route2DynPath, priv->PathVel, Preview, pub->sRoad, &out) < 0) {
        if (verbose)
            Log("%.3fs Traffic Object %s: Route2DynPath Eval Forward failed\n", SimCore.Time,
                pub->Name);
        return -1;
    }
    const int n = RU_Route2DynPath_Get_nDynPath(priv->Route2DynPath, priv->Routing.DynPathObjId);
    if (n < 0) {
        if (verbose)
            Log("%.3fs Traffic Object %s: Route2DynPath getting number of paths failed\n",
                SimCore.Time, pub->Name);
        return -1;
    }
    priv->Routing.nDynPath = n < TrfDynPath_nMax ? n : TrfDynPath_nMax;
    return 0;
}

namespace {

void egoVarUpdate(int force);

} // namespace

tTrafficObjSteps trafficObj_Steps = {trafficObj_CalcPosWithManeuver,
                                     trafficObj_CalcPosWithFreeMotion, trafficObj_CalcGlobalMotion,
                                     trafficObj_Calc_Ball};

namespace {

// Mirrors the ego vehicle and its trailers into their records.
void egoVarUpdate(int force)
{
    tTrafficData &d = Traffic_Data;
    if (d.nEgo < 1 || d.Ego == nullptr) return;
    tTrafficObj &e = d.Ego[0];
    mirrorFrame(e, Vehicle.Fr1);
    e.Distance = Vehicle.Distance;
    e.sRoad = Vehicle.sRoad;
    e.tRoad = Vehicle.tRoad;
    e.LongVel = Vehicle.v;
    e.LongAcc = Vehicle.Fr1.a_1[0];
    if (traffic.GCSActive) GCS_ConvFr0toGCS(e.t_0, e.GCS);
    if (std::abs(e.LongVel) > Standstill || force) envelopeCalc(e);
    for (int k = 1; k < d.nEgo && k - 1 < Vehicle_nTrailerMax; k++) {
        tTrafficObj &t = d.Ego[k];
        mirrorFrame(t, VehicleTr[k - 1].Fr1);
        t.LongVel = t.v_1[0];
        t.LongAcc = t.a_1[0];
        // Coupled while the vehicle model has not let the trailer go.
        d.Ego[k - 1].Towed = &t;
        t.Towing = &d.Ego[k - 1];
        if (std::abs(t.LongVel) > Standstill || force) envelopeCalc(t);
    }
}

// Ego and trailer records: identity, sizes, envelope, state.
void egoRecords(void)
{
    tTrafficData &d = Traffic_Data;
    for (int k = 0; k < d.nEgo; k++) {
        tTrafficObj &o = d.Ego[k];
        const tTrafficEgoBlock &b = k == 0 ? traffic.Ego : traffic.Trailer[k - 1];
        o.AnimCatId = -1;
        o.ObjectKind = TrfObjKind_Movable;
        o.MotionKind = k == 0 ? TrfMotion_4Wheel : TrfMotion_SemiTrailer;
        o.RouteObjId = -1;
        char name[32];
        if (k == 0)
            std::snprintf(name, sizeof name, "Ego");
        else
            std::snprintf(name, sizeof name, "Trailer%d", k);
        std::snprintf(o.Name, sizeof o.Name, "%.9s", name);
        o.Width = b.Width;
        o.Height = b.Height;
        o.Length = b.Length;
        // The reference point: middle of the rear face.
        o.lOff = b.RearOffset;
        o.zOff = b.Bottom;
        o.State = TrfState_Moving;
        o.LinkObjId = o.JuncObjId = o.nextJuncObjId = -1;
        o.LaneId = o.Lane.Act.LaneId = o.Lane.OnLeft.LaneId = o.Lane.OnRight.LaneId = -1;
        Envelope_GetCuboid(&o.Envelope, o.Name, o.Length, o.Width, o.Height, 0);
    }
}

// The ego's and its trailers' blocks: sizes, dynamic-path handles, bounds and the route-change
// observer; 0, -1.
int egoBlocksNew(void)
{
    egoSizes(traffic.Ego, Vehicle.Cfg.OuterSkin, Vehicle.Cfg.Body.pos[0]);
    for (int k = 0; k < Vehicle_nTrailer && k < Vehicle_nTrailerMax; k++)
        egoSizes(traffic.Trailer[k], VehicleTr[k].OuterSkin, VehicleTr[k].CoM[0]);
    egoRecords();

    // The handle exists even without a route, so that a later route change finds it.
    tTrafficEgoBlock &e = traffic.Ego;
    e.Route2DynPath = RU_Route2DynPath_Create(Env.StartRouteObjId, TrfDynPath_nMax);
    if (e.Route2DynPath == nullptr) return -1;
    e.Bound = egoBoundNew(e, Vhcl_No2ObjId(0), "Ego vehicle");
    if (e.Bound == nullptr) return -1;
    for (int k = 0; k < Vehicle_nTrailer && k < Vehicle_nTrailerMax; k++) {
        tTrafficEgoBlock &t = traffic.Trailer[k];
        char name[16];
        std::snprintf(name, sizeof name, "Trailer %d", k + 1);
        t.Route2DynPath = RU_Route2DynPath_Create(Env.StartRouteObjId, TrfDynPath_nMax);
        t.Bound = egoBoundNew(t, Tr_No2ObjId(k), name);
        if (t.Route2DynPath == nullptr || t.Bound == nullptr) return -1;
    }
    // The observer holds the block's slot, never a handle that a later start may free.
    const tRouteChangeObserver observer{&e.Route2DynPath, Traffic_UpdateEgoRoute2DynPathHandle};
    return DrivMan_RouteChangeObserver_New(&observer) < 0 ? -1 : 0;
}

// Couples the trailers named by "Traffic.%d.TrailerName"; 0, -1 (logged).
int coupleTrailers(tInfo *run)
{
    tTrafficData &d = Traffic_Data;
    for (int i = 0; i < d.nObjManeuver; i++) {
        if (d.Priv[i].ObjectClass == TrfClass_Trailer) continue;
        int u = i;
        for (;;) {
            const int t = Traffic_GetTrailerId(run, u, 1);
            if (t == -2) return -1;
            if (t < 0 || t >= d.nObjManeuver || d.Pub[t].State == TrfState_FreeMotion) break;
            const int c = d.Priv[u].ObjectClass;
            if (c == TrfClass_Unknown || c == TrfClass_Toy || c == TrfClass_Animal || c == TrfClass_People ||
                c == TrfClass_Bicycle || c == TrfClass_Motorcycle || c == TrfClass_TruckSemi) {
                LogErrF(EC_Init, "Traffic object %d: No trailer for this object class usable", u);
                return -1;
            }
            if (d.Pub[u].ObjectKind != TrfObjKind_Movable) {
                LogErrF(EC_Init, "Traffic object %d: Stationary object with trailer not supported", u);
                return -1;
            }
            for (int k = 0; k < d.nTrailer; k++)
                if (d.TrailerList[k].Pub == &d.Pub[t]) {
                    LogErrF(EC_Init, "Traffic object %d: Invalid traffic trailer combination", u);
                    return -1;
                }
            if (p_Traffic_Data_AddObjToTrailerList(&d.Pub[t], &d.Priv[t]) < 0) return -1;
            d.Pub[u].Towed = &d.Pub[t];
            d.Pub[t].Towing = &d.Pub[u];
            if (d.Priv[u].Motion != nullptr) d.Priv[u].Motion->TrailerPriv = &d.Priv[t];
            if (d.Priv[t].Motion != nullptr) d.Priv[t].Motion->LeaderPriv = &d.Priv[u];
            u = t;
        }
    }
    for (int i = 0; i < d.nObjManeuver; i++) {
        if (d.Priv[i].ObjectClass != TrfClass_Trailer || d.Pub[i].State == TrfState_FreeMotion)
            continue;
        bool listed = false;
        for (int k = 0; k < d.nTrailer; k++) listed = listed || d.TrailerList[k].Pub == &d.Pub[i];
        if (!listed) {
            LogErrF(EC_Init, "Traffic object %d: No leading traffic object for trailer selected", i);
            return -1;
        }
    }
    return 0;
}

// The module options of the simulation parameters.
void readSimParams(tRoadInst *road)
{
    tInfo *sp = SimCore.SimParam;
    auto geti = [sp](const char *k, int def) { return sp != nullptr ? iGetIntOpt(sp, k, def) : def; };
    // Geographic positions only on a road that defines geographic coordinates.
    tRoadGCSProjection proj{};
    traffic.GCSActive = RoadGetGCSProjection(road, &proj) == 0 ? geti("GCS.Traffic.Active", 0) : 0;
    std::free(proj.ProjString);
    traffic.CalcGlobalSearchCalls = geti("Traffic.CalcGlobalSearchCalls", 0);
    traffic.UnderSampling = geti("Traffic.UnderSampling", 1);
    traffic.StatObjOldQuants = geti("Traffic.StatObjOldQuants", 0);
    traffic.UpdateEnvOnlyNearEgo = geti("Traffic.UpdateEnvOnlyNearEgo", 1);
    traffic.HideVerticalOffset = sp != nullptr ? iGetDblOpt(sp, "Traffic.HideVerticalOffset", 5000) : 5000;
    traffic.FreeMotionLegacy = geti("Traffic.FreeMotionLegacy", 0);
}

// Any ego longitudinal step whose dynamics start with "Driver"? The maneuver module reads and
// checks the ego's counts after the traffic; this looks only at the maneuvers and steps the test
// run holds among those counted, and says nothing of a count it cannot take.
bool egoDriverSteps(tInfo *run)
{
    const auto count = [run](const char *key) {
        long n = 0;
        return iTextWhole(iValueText(run, key), 0, INT_MAX, &n) > 0 ? static_cast<int>(n) : 0;
    };
    char k[96];
    for (int m : iEntryNumbers(run, "DrivMan.Man.", count("DrivMan.nMan"))) {
        std::snprintf(k, sizeof k, "DrivMan.Man.%d.nLongSteps", m);
        const int n = count(k);
        std::snprintf(k, sizeof k, "DrivMan.Man.%d.LongStep.", m);
        for (int s : iEntryNumbers(run, k, n)) {
            std::snprintf(k, sizeof k, "DrivMan.Man.%d.LongStep.%d.Dyn", m, s);
            if (std::strncmp(iGetStrOpt(run, k, ""), "Driver", 6) == 0) return true;
        }
    }
    return false;
}

void printObjects(void)
{
    const tTrafficData &d = Traffic_Data;
    Log("Traffic.N =\t%d\n", Traffic.nObjs);
    for (int i = 0; i < d.nObjManeuver; i++) {
        const tTrafficObj &o = d.Pub[i];
        Log("Object No. %d: %s\n", i, o.Name);
        Log("  Info: %s\n", o.Info);
        Log("  Basics: %gx%gx%gm  zOff= %gm  lOff= %g m\n", o.Width, o.Height, o.Length, o.zOff,
            o.lOff);
        Log("  Init: s/y Road= (%g; %g)m  x/y/z= (%g; %g; %g)m  v=%gm/s\n", o.StartS, o.StartT,
            o.t_0[0], o.t_0[1], o.t_0[2], o.LongVel);
        Log("  Orientation: %g %g %g deg\n", o.StartOrient[0] * num::Rad2DegShort,
            o.StartOrient[1] * num::Rad2DegShort, o.StartOrient[2] * num::Rad2DegShort);
        const tTrafficMotion *m = d.Priv[i].Motion;
        if (m != nullptr && m->nMan > 0 && m->Man != nullptr) {
            Log("  Maneuvers: n=%d\n", m->nMan);
            for (int k = 0; k < m->nMan; k++) {
                const tTrafficMan &man = m->Man[k];
                Log("    Steps in maneuver %d: nLong=%d nLat=%d\n", k, man.nLongSteps,
                    man.nLatSteps);
                for (int j = 0; j < man.nLongSteps; j++) Traffic_PrintManStep(&man.LongSteps[j]);
                for (int j = 0; j < man.nLatSteps; j++) Traffic_PrintManStep(&man.LatSteps[j]);
                Log("\n");
            }
        }
        Log("\n");
    }
}

// Frees the behaviour and template handles.
void freeHandles(tInfo *&behaviour, std::vector<tInfo *> &templates)
{
    for (tInfo *t : templates)
        if (t != nullptr) InfoDelete(t);
    templates.clear();
    if (behaviour != nullptr) InfoDelete(behaviour);
    behaviour = nullptr;
}

// The start positions of the n objects into recs; 0, -1 (logged by the start positions). For the
// environment's test run and road they are computed on the environment's start-position
// handle, so that a start relative to the ego refers to the ego's start as the environment
// computed it, once; else on a handle of the traffic's own over the test run, the vehicle and
// the road.
int startPositions(tInfo *run, tRoadInst *road, std::vector<tInfo *> &templates,
                   tTrfObjStartRec *recs, int n)
{
    tTrfStartPosExtReq req{};
    req.nRecs = n;
    req.Templates = templates.data();
    req.ProjectDir = SimCore.ProjectDir != nullptr ? SimCore.ProjectDir : "";
    req.DataDir = SimCore.DataDir != nullptr && SimCore.DataDir[0] ? SimCore.DataDir : "Data";
    req.Out = recs;
    tStartPosEval *env = Env_StartPosEval();
    if (env != nullptr && road == Env.Road && run == SimCore.TestRunInf) {
        if (Traffic_CalcStartPosExt(env, &req) < 0) return -1;
        if (req.RandomFlag) SimCore.RandomSeedUsed = 1;
        return 0;
    }

    tStartPosEval *h = StartPos_NewStartPosEval();
    if (h == nullptr) {
        LogErrF(EC_Init, "Traffic start positions failed to allocate memory");
        return -1;
    }
    StartPos_Set_LogErrF(h, TrfStartPosLogErr);
    StartPos_Set_LogWarnF(h, TrfStartPosLogWarn);
    StartPos_Set_RU_GetIndexFromCDF(h, StartPos_GetIndexFromCDF);
    StartPos_Set_Inf(h, run);
    StartPos_Set_InfVeh(h, SimCore.VhclInf);
    for (int i = 0; i < SimCore.TrailerCount && i < SimCore_nTrailerInf; i++)
        StartPos_Set_InfTrX(h, SimCore.TrailerInf[i], i);
    StartPos_Set_Road(h, road);
    StartPos_Set_IsMM(h, SimCore.VhclClass == VhclClass_MCycle);
    const int rc = Traffic_CalcStartPosExt(h, &req);
    StartPos_DeleteStartPosEval(h);
    if (rc < 0) return -1;
    if (req.RandomFlag) SimCore.RandomSeedUsed = 1;
    return 0;
}

// Two objects of one name: the lookups by name (trailers, references, quantities) would find the
// first only. The second is refused by its key; 0, -1 (logged, counted).
int namesTaken(tInfo *run, int n)
{
    std::unordered_map<std::string, int> seen;
    for (int i = 0; i < n; i++) {
        const char *name = Traffic_Data.Pub[i].Name;
        if (name[0] == '\0') continue;
        const auto [at, isNew] = seen.emplace(name, i);
        if (isNew) continue;
        char key[64];
        std::snprintf(key, sizeof key, "Traffic.%d.Name", i);
        return iValueError(run, key, "Traffic object %d: name '%s' is that of traffic object %d", i,
                           name, at->second);
    }
    return 0;
}

// The number of objects "Traffic.N" (0 without the key): one that is no whole number, below 0,
// or beyond the objects the test run defines (each by "Traffic.<i>.Name" or
// "Traffic.<i>.Template.FName") is refused by the key with its value, before memory and
// quantities are taken for objects that are not there. 0, -1 (logged, counted).
int objectCount(tInfo *run, int *n)
{
    *n = 0;
    const char *text = run != nullptr ? iValueText(run, "Traffic.N") : "";
    long v = 0;
    const int r = iTextWhole(text, INT_MIN, INT_MAX, &v);
    if (r == 0) return 0;
    if (r < 0)
        return iValueError(run, "Traffic.N", "Value '%s' is no whole number of traffic objects",
                           text);
    if (v < 0) return iValueError(run, "Traffic.N", "Value '%s' is below 0", text);
    for (int i = 0; i < v; i++) {
        char name[64], tmpl[64];
        std::snprintf(name, sizeof name, "Traffic.%d.Name", i);
        std::snprintf(tmpl, sizeof tmpl, "Traffic.%d.Template.FName", i);
        if (!iEntryExists(run, name) && !iEntryExists(run, tmpl))
            return iValueError(run, "Traffic.N",
                               "Value '%s' counts more traffic objects than the test run defines: "
                               "object %d has neither '%s' nor '%s'",
                               text, i, name, tmpl);
    }
    *n = static_cast<int>(v);
    return 0;
}

// The second parameter pass of object i; 0, -1 (logged). A value its readers refused (logged
// with its key and file and counted by the parameter library) fails it too.
int paramPost(tInfo *run, tInfo *behaviour, std::vector<tInfo *> &templates, tRoadInst *road, int i)
{
    tTrafficData &d = Traffic_Data;
    const int errors = GetInfoErrorCount();
    if (trafficObj_GetParamPost(run, templates[static_cast<size_t>(i)], templates.data(), nullptr,
                                behaviour, road, &d.Pub[i], &d.Priv[i], i, 1) < 0 ||
        GetInfoErrorCount() != errors) {
        LogErrF(EC_Init, "Can't get parameters of traffic object %d (2)", i);
        return -1;
    }
    return 0;
}

// One record per road link: its ObjId and its path overlaps in and against link direction. A
// list that cannot be completed keeps what it has (warned): the run goes on without the rest of
// its merges. 0, -1 (logged).
int linksNew(tRoadInst *road)
{
    const int n = RoadGetLinkCount(road);
    if (n <= 0) return 0;
    traffic.Links = static_cast<tTrafficLinkInfo *>(
        std::calloc(static_cast<size_t>(n), sizeof(tTrafficLinkInfo)));
    if (traffic.Links == nullptr) {
        LogErrF(EC_Init, "Traffic: failed to allocate memory for link info");
        return -1;
    }
    traffic.nLinks = n;
    for (int k = 0; k < n; k++) traffic.Links[k].ObjId = RoadLinkIdGetLinkObjId(road, k);
    for (int k = 0; k < n; k++)
        for (int dir : {1, -1})
            if (traffic_GetPathOL_Link(road, k, dir) < 0)
                LogWarnF(EC_Init, "Traffic: path overlaps of link %d (direction %d) incomplete",
                         traffic.Links[k].ObjId, dir);
    return 0;
}

// The objects of the test run: files, both parameter passes with the start positions between
// them, trailers, options, quantities, bounds, links and places; 0, -1 (logged).
int objectsNew(tInfo *run, tRoadInst *road, int n)
{
    tTrafficData &d = Traffic_Data;
    tInfo *behaviour = nullptr;
    std::vector<tInfo *> templates(static_cast<size_t>(n), nullptr);
    std::vector<tTrfObjStartRec> starts;
    std::vector<int> placed(static_cast<size_t>(n), 0);
    int rc = -1;
    char key[64], msg[96];

    if (traffic_createInfofileHandle(run, &behaviour, "Traffic.GenDriverBehavior.FName", "Behavior",
                                     "Traffic general driver parameters initialization failed",
                                     "TrafficGenDriverBehavior") < 0)
        goto done;
    for (int i = 0; i < n; i++) {
        std::snprintf(key, sizeof key, "Traffic.%d.Template.FName", i);
        std::snprintf(msg, sizeof msg, "Traffic object %d template parameters initialization failed", i);
        if (traffic_createInfofileHandle(run, &templates[static_cast<size_t>(i)], key, "Template", msg,
                                         "TrafficTemplate") < 0)
            goto done;
    }
    for (int i = 0; i < n; i++) {
        const int errors = GetInfoErrorCount();
        if (trafficObj_GetParamPre(run, templates[static_cast<size_t>(i)], &d.Pub[i], &d.Priv[i], i,
                                   1) < 0 ||
            GetInfoErrorCount() != errors) {
            LogErrF(EC_Init, "Can't get parameters of traffic object %d (1)", i);
            goto done;
        }
    }
    if (namesTaken(run, n) < 0) goto done;
    if (coupleTrailers(run) < 0) goto done;

    readSimParams(road);
    traffic.LatAnticipation = iGetIntOpt(run, "Traffic.GenDriverBehavior.Long.LatAnticipation",
                                         iGetIntOpt(behaviour, "Long.LatAnticipation", 1));
    traffic.EdgeDetect = Bound_EdgeDetect_New("Traffic");
    if (traffic.EdgeDetect == nullptr) {
        LogErrF(EC_Init, "Traffic: failed to initialize edge detection handle");
        goto done;
    }

    DDefInt(nullptr, "Traffic.nObjs", "", &Traffic.nObjs, DDictPlace_None);
    DDefInt(nullptr, "Traffic.nObjsMax", "", &Traffic.nObjsMax, DDictPlace_None);
    DDefStates(DDefInt(nullptr, "Traffic.Freeze", "", &Traffic.Freeze, DDictPlace_DM), 2, 0);
    DDefDouble(nullptr, "Traffic.TimeOffset", "s", &Traffic.TimeOffset, DDictPlace_DM);
    for (int i = 0; i < n; i++) trafficObj_DeclQuants(&d.Pub[i], &d.Priv[i], 1, 0);
    if (Traffic_IFF_New(run) < 0) {
        LogErrF(EC_Init, "Traffic: failed to initialize input from file");
        goto done;
    }

    // The pools only warn: the animation goes without them.
    Traffic_InitPools(5, 1);

    try {
        starts.resize(static_cast<size_t>(n));
    } catch (...) {
        LogErrF(EC_Init, "Traffic: failed to allocate memory for the start positions");
        goto done;
    }
    if (startPositions(run, road, templates, starts.data(), n) < 0) goto done;
    for (int i = 0; i < n; i++)
        trafficObj_SaveStartPos(&d.Pub[i], &d.Priv[i], &starts[static_cast<size_t>(i)]);
    for (int i = 0; i < n; i++)
        if ((d.Priv[i].ObjectClass != TrfClass_Trailer || d.Pub[i].State == TrfState_FreeMotion) &&
            paramPost(run, behaviour, templates, road, i) < 0)
            goto done;
    for (int k = 0; k < d.nTrailer; k++)
        if (paramPost(run, behaviour, templates, road, d.TrailerList[k].Pub->TrfId) < 0) goto done;

    for (int i = 0; i < n && !AutoDrvActive; i++) AutoDrvActive = d.Priv[i].AutoDrv != nullptr;
    if (!AutoDrvActive && Env.StartRouteObjId >= 0 && egoDriverSteps(run)) AutoDrvActive = 1;
    for (int i = 0; i < n; i++) {
        if (!d.Pub[i].Detect && d.Priv[i].AutoDrv == nullptr) continue;
        char name[32];
        std::snprintf(name, sizeof name, "Traffic object %d", i);
        const tTrafficObj &o = d.Pub[i];
        const double l = o.Length, w = o.Width, h = o.Height;
        d.Priv[i].Bound =
            Bound_New(o.ObjId, road, 0, l, w, h, std::sqrt(l * l + 0.25 * (w * w + h * h)),
                      l - d.Priv[i].Fr12CoM, d.Priv[i].Fr12CoM, name, 1);
        if (d.Priv[i].Bound == nullptr) goto done;
    }
    if (linksNew(road) < 0) goto done;

    for (int i = 0; i < n; i++)
        if (d.Pub[i].MotionKind != TrfMotion_SemiTrailer &&
            Traffic_PlaceOnRoad2(run, &d.Pub[i], &d.Priv[i], &starts[static_cast<size_t>(i)], 0, 0,
                                 &placed[static_cast<size_t>(i)]) < 0) {
            LogErrF(EC_Init, "Traffic object %d: failed to place on the road", i);
            goto done;
        }
    for (int i = 0; i < n; i++) AutoDrv_EHStart(&d.Pub[i], &d.Priv[i]); // first look ahead
    for (int k = 0; k < d.nTrailer; k++) {
        tTrafficObj *t = d.TrailerList[k].Pub;
        tTrafficObjPriv *p = d.TrailerList[k].Priv;
        const tTrafficObj *lead = t->Towing;
        // A trailer steps in the cycles its towing object steps in, right after it: its model
        // needs the hitch to have moved by exactly one step of the towing object.
        const tTrafficMotion *lm = p->Motion != nullptr && p->Motion->LeaderPriv != nullptr
                                       ? p->Motion->LeaderPriv->Motion
                                       : nullptr;
        if (lm != nullptr) {
            tTrafficMotion &tm = *p->Motion;
            tm.UpdRate = lm->UpdRate, tm.AdaptiveUpd = lm->AdaptiveUpd;
            tm.nCycleOffset = lm->nCycleOffset, tm.UpdInterval = lm->UpdInterval;
            tm.UpdCounter = lm->UpdCounter, tm.InvUpdInterval = lm->InvUpdInterval;
            tm.StepTime = lm->StepTime;
        }
        const int leader =
            p->Motion != nullptr && lead != nullptr && lead->TrfId >= 0 && lead->TrfId < n
                ? placed[static_cast<size_t>(lead->TrfId)]
                : 0;
        if (Traffic_PlaceOnRoad2(run, t, p, &starts[static_cast<size_t>(t->TrfId)], 0, leader,
                                 &placed[static_cast<size_t>(t->TrfId)]) < 0) {
            LogErrF(EC_Init, "Traffic object %d: failed to place on the road", t->TrfId);
            goto done;
        }
    }
    // The step-index quantities show the indices as placed: a value that differs from the index
    // reads as a jump asked for by direct variable access.
    for (int i = 0; i < n; i++)
        if (tTrafficMotion *m = d.Priv[i].Motion) {
            m->LongStepIdxQu = m->LongStepIdx;
            m->LatStepIdxQu = m->LatStepIdx;
        }
    rc = 0;
done:
    freeHandles(behaviour, templates);
    return rc;
}

} // namespace

int trafficObj_AdaptiveInterval(int c, double v)
{
    const double N = v == 0 ? 100.0 : 0.1 / std::abs(v);
    long n = std::lround(c * N);
    const long lo = c / 200, hi = c / 50;
    if (n > hi) n = hi;
    if (n < lo) n = lo;
    return static_cast<int>(n < 1 ? 1 : n);
}

int TrafficObj_Calc(tTrafficObj *pub, tTrafficObjPriv *priv, double dt)
{
    tTrafficMotion *m = priv->Motion;
    if (pub->State == TrfState_Inactive || pub->State == TrfState_Static) return 0;
    if (pub->State == TrfState_Moving && m != nullptr && m->Stopped) return 0;
    if (pub->MotionKind == TrfMotion_Ball) {
        trafficObj_Steps.CalcBall(pub, priv, dt);
        return 0;
    }

    priv->ObjTime += dt;
    tTrafficUnderSampling &us = priv->US;
    const bool under = m != nullptr && m->UpdInterval > 1 && traffic.UnderSampling;
    bool full = true;
    if (under) {
        if (us.nStarted < m->nCycleOffset) {
            // Before its first full step the object shows where it stands.
            if (us.nStarted++ == 0) packState(*pub, us.Cur);
            std::memcpy(us.Prev, us.Cur, sizeof us.Prev);
            full = false;
        } else if (us.nStarted > m->nCycleOffset && m->UpdCounter < m->UpdInterval) {
            full = false;
        } else {
            m->UpdCounter = 0;
            if (m->AdaptiveUpd) {
                const int c =
                    SimCore.DeltaT > 0 ? static_cast<int>(std::lround(1.0 / SimCore.DeltaT)) : 1000;
                m->UpdInterval = trafficObj_AdaptiveInterval(c, priv->PathVel);
                m->InvUpdInterval = 1.0 / m->UpdInterval;
            }
        }
    }
    if (full) {
        us.dt = priv->ObjTime - us.tLast;
        us.InvDt = us.dt != 0 ? 1 / us.dt : 0;
        us.tLast = priv->ObjTime;
        // The steps move the object over the time since its last full step.
        if (m != nullptr) m->StepTime = us.dt;
        if (under) {
            // The motion goes on from the computed state, not from the published one.
            if (us.nStarted > 0) unpackState(*pub, us.Cur);
            else packState(*pub, us.Cur);
            us.nStarted = m->nCycleOffset + 1;
            std::memcpy(us.Prev, us.Cur, sizeof us.Prev);
        }
        const int r = pub->State == TrfState_FreeMotion
                          ? trafficObj_Steps.CalcPosWithFreeMotion(pub, priv, nullptr)
                          : trafficObj_Steps.CalcPosWithManeuver(pub, priv);
        if (r < 0) return -1;
        trafficObj_Steps.CalcGlobalMotion(pub, priv, us.dt);
        if (under) packState(*pub, us.Cur);
    }
    if (under) {
        const bool running = us.nStarted > m->nCycleOffset;
        publish(*pub, us, running ? m->UpdCounter * m->InvUpdInterval : 0.0);
        if (running) m->UpdCounter++;
    }

    if (std::abs(pub->LongVel) > Standstill) {
        const tTrafficObj *ego = Traffic_Data.nEgo > 0 ? &Traffic_Data.Ego[0] : nullptr;
        const bool far = traffic.UpdateEnvOnlyNearEgo && ego != nullptr &&
                         (std::abs(pub->t_0[0] - ego->t_0[0]) > NearEgo ||
                          std::abs(pub->t_0[1] - ego->t_0[1]) > NearEgo);
        if (!far) envelopeCalc(*pub);
    }
    if (traffic.GCSActive) GCS_ConvFr0toGCS(pub->t_0, pub->GCS);
    return 0;
}

void traffic_Delete(int keep)
{
    Traffic_SmartGen_Delete();
    p_Traffic_Data_Delete(keep);
    Traffic_IFF_Delete();
    egoBlockDelete(traffic.Ego);
    for (auto &t : traffic.Trailer) egoBlockDelete(t);
    for (int k = 0; k < traffic.nLinks; k++)
        std::free(traffic.Links[k].PathOL[0]), std::free(traffic.Links[k].PathOL[1]);
    std::free(traffic.Links);
    Traffic_ClearPools();
    AutoDrv_ResetStaticValues();
    traffic_LaneChange_ResetStaticValues();
    traffic_Follow_ResetStaticValues();
    TrafficObj_ResetReadNotes();
    Bound_EdgeDetect_Delete(static_cast<tBoundEdgeDetect *>(traffic.EdgeDetect));
    // The options of the test run and of the simulation parameters go back to their start-up
    // values too: a test run that does not read them (one of the generator's objects only) finds
    // them as a fresh program does, not as the test run before it left them.
    traffic = {};
    Traffic.Freeze = 0;
    Traffic.TimeOffset = 0;
}

int Traffic_Init(void)
{
    traffic = {};
    Traffic = {};
    traffic_ResetPlaceholders();
    // The maneuver steps move the objects by the motion integration.
    Traffic_PosUpdateFunc = trafficObj_PosUpdate;
    return p_Traffic_Data_New(0);
}

namespace {

int trafficNew(tInfo *testRunInf, tRoadInst *road)
{
    AutoDrvActive = 0;
    // A rebuilt vehicle in a running simulation keeps the test run's traffic.
    if (SimCore.VhclReconfig) {
        if (Traffic_CreateAnimMsg() < 0) {
            traffic_Delete(0);
            return -1;
        }
        return 0;
    }
    traffic_Delete(0);
    startPosRandom = SimCore.RandomSeed;
    traffic.HalfDT = 0.5 * SimCore.DeltaT;
    int n = 0;
    if (objectCount(testRunInf, &n) < 0 || p_Traffic_Data_New(n) < 0) return -1;
    if (road == nullptr) {
        LogErrF(EC_Init, "No valid road available");
        traffic_Delete(0);
        return -1;
    }
    int nPath = 10;
    if (SimCore.SimParam != nullptr &&
        iGetCount(SimCore.SimParam, "Traffic.BoundPntOnPath.nPathMax", 10, &nPath) < 0) {
        traffic_Delete(0);
        return -1;
    }
    traffic.BoundPnt_nPathMax = nPath < 1 ? 1 : nPath;
    if (egoBlocksNew() < 0) {
        traffic_Delete(0);
        return -1;
    }
    traffic.SmartGen = nullptr;
    if (Traffic_SmartGen_Init_Pre(testRunInf) < 0) {
        LogErrF(EC_Init, "Smart Traffic Generator initialization failed");
        traffic_Delete(0);
        return -1;
    }
    // Without objects (and without a traffic generator) nothing more is set up.
    if (n < 1 && traffic.SmartGen == nullptr) return 1;
    if (n < 1) {
        // The visible generated objects count in Traffic.nObjs also without test-run objects.
        DDefInt(nullptr, "Traffic.nObjs", "", &Traffic.nObjs, DDictPlace_None);
        DDefInt(nullptr, "Traffic.nObjsMax", "", &Traffic.nObjsMax, DDictPlace_None);
        if (Traffic_SmartGen_Init(testRunInf) < 0) {
            traffic_Delete(0);
            return -1;
        }
        return 1;
    }

    if (objectsNew(testRunInf, road, n) < 0) {
        traffic_Delete(0);
        return -1;
    }
    if (TrfObjIndex_Reserve(Traffic_GetNObj_Internal_max()) != 0) {
        LogErrF(EC_Init, "Traffic: failed to allocate memory for traffic objects");
        traffic_Delete(0);
        return -1;
    }
    if (Traffic_SmartGen_Init(testRunInf) < 0) {
        traffic_Delete(0);
        return -1;
    }
    if (iGetLongOpt(testRunInf, "Traffic.Print", 0)) printObjects();
    if (Traffic_CreateAnimMsg() < 0) {
        traffic_Delete(0);
        return -1;
    }
    return 0;
}

} // namespace

int Traffic_New(tInfo *testRunInf, tRoadInst *road)
{
    // The readers' names, lists and tables take memory as they go: memory that runs out in them
    // fails the start as a failed reader does.
    try {
        return trafficNew(testRunInf, road);
    } catch (const std::bad_alloc &) {
        LogErrF(EC_Init, "Traffic: out of memory while reading the traffic objects");
        traffic_Delete(0);
        return -1;
    }
}

int p_Traffic_UpdateEgo(void)
{
    if (traffic.Ego.Bound != nullptr) egoBoundCalc(traffic.Ego.Bound);
    egoVarUpdate(1);
    return 0;
}

int (*Traffic_DistSimCalc)(void);
int (*Traffic_DistSimPlaced)(int trfId);

namespace {

bool drivenFromOutside(const tTrafficObj *o)
{
    return Traffic_DistSimPlaced != nullptr && Traffic_DistSimPlaced(o->TrfId);
}

} // namespace

int Traffic_Calc(double dt)
{
    if (SimCore.State == SCState_StartLastCycle) p_Traffic_UpdateEgo();
    if (SimCore.State != SCState_Simulate || dt < 1e-9) return 0;

    const int route = DrivMan.Route.ObjId;
    if (route >= 0 && egoDynPathCalc(route) < 0) return -1;
    egoVarUpdate(0);
    // The generator keeps following the ego while the objects stand frozen; the distributed
    // step moves objects, so it waits for the thaw like their own steps.
    if (traffic.SmartGen != nullptr && Traffic_SmartGen_Calc() < 0) return -1;
    if (Traffic.Freeze) return 0;
    if (Traffic_DistSimCalc != nullptr && Traffic_DistSimCalc() < 0) return -1;

    if (traffic.Ego.Bound != nullptr) egoBoundCalc(traffic.Ego.Bound);
    tTrafficData &d = Traffic_Data;
    if (AutoDrvActive) {
        // Collisions are found anew by each driver's step.
        for (int i = 0; i < d.nInternal; i++)
            if (d.InternalList[i].Priv->AutoDrv != nullptr) d.InternalList[i].Priv->AutoDrv->CollisionWithObjId = -1;
        for (int i = 0; i < d.nInternal; i++) {
            tTrafficObj *o = d.InternalList[i].Pub;
            tTrafficObjPriv *p = d.InternalList[i].Priv;
            const bool routed = p->Routing.Kind == TrfRouting_Route || p->Routing.Kind == TrfRouting_RoutePathway;
            if (std::abs(p->PathVel) < Standstill || p->Bound == nullptr ||
                o->State != TrfState_Moving || p->Motion == nullptr || p->Motion->Stopped ||
                !routed || p->ObjectClass == TrfClass_Trailer || p->Route2DynPath == nullptr)
                continue;
            if (trafficObj_Route2DynPathCalc(o, p) < 0) TrafficObj_Deactivate(o, p, 0);
        }
    }
    for (int i = 0; i < d.nInternal; i++) {
        const tTrfObjPair &q = d.InternalList[i];
        if (q.Pub->MotionKind != TrfMotion_SemiTrailer && !drivenFromOutside(q.Pub) &&
            TrafficObj_Calc(q.Pub, q.Priv, dt) < 0)
            return -1;
    }
    for (int i = 0; i < d.nTrailer; i++)
        if (!drivenFromOutside(d.TrailerList[i].Pub) &&
            TrafficObj_Calc(d.TrailerList[i].Pub, d.TrailerList[i].Priv, dt) < 0)
            return -1;
    // The bounds follow the poses the objects publish in this cycle, so that what reads them
    // after the traffic (the sensors, the driver) sees an object's points where its record puts
    // it. The objects' own steps above read the bounds as the cycle found them, as before.
    for (int i = 0; i < d.nInternal; i++) {
        tTrafficObj *o = d.InternalList[i].Pub;
        tTrafficObjPriv *p = d.InternalList[i].Priv;
        if (p->Bound == nullptr || o->State == TrfState_Inactive) continue;
        const double speed = p->Motion == nullptr || p->Motion->Stopped ? 0 : o->LongVel;
        Bound_Calc(p->Bound, o->t_0, o->v_0, o->RotMat, p->Routing.RouteDir, o->omega_0, speed);
    }
    return 0;
}

int Traffic_Lighting_Calc(double dt)
{
    tTrafficData &d = Traffic_Data;
    if (dt < 1e-9 || Traffic.Freeze || d.nInternal == 0) return 0;
    for (int i = 0; i < d.nInternal; i++) {
        const tTrfObjPair &q = d.InternalList[i];
        if (q.Pub == nullptr || q.Priv == nullptr || q.Priv->Lights == nullptr) continue;
        // The trailers show what the towing object's lights are set to.
        const tTrafficObjPriv *p = q.Priv;
        for (const tTrafficObj *t = q.Pub->Towed; t != nullptr; t = t->Towed) {
            const tTrafficObjPriv *tp = p_Traffic_GetByObjId_p(t->ObjId);
            if (tp == nullptr || tp->Lights == nullptr) continue;
            Lights_CopyCtrlElem(p->Lights, tp->Lights);
            if (p->Lighting) Lights_CopyCtrlElemCustom(p->Lights, tp->Lights);
        }
        if (Lights_Eval(q.Priv->Lights) < 0 || Lights_Eval_Lights2Bitmask(q.Priv->Lights) < 0) return -1;
    }
    return 0;
}

int Traffic_Delete(void)
{
    traffic_Delete(1);
    return 0;
}

int Traffic_Cleanup(void)
{
    traffic_Delete(0);
    p_Traffic_Data_Cleanup();
    TrfObjIndex_Cleanup();
    // As at program start, for a second start in the same process.
    traffic = {};
    Traffic = {};
    AutoDrvActive = 0;
    return 0;
}

int Traffic_UpdateEgoRoute2DynPathHandle(void *handle, int routeObjId, const double *)
{
    auto *const *h = static_cast<tRU_Route2DynPath *const *>(handle);
    if (h == nullptr || *h == nullptr) return -1;
    return RU_Route2DynPath_ChangeRoute(*h, routeObjId);
}

// ---- for user code ----

tLights *Traffic_Lights_GetByObjId(int objId)
{
    const tTrafficObjPriv *p = p_Traffic_GetByObjId_p(objId);
    return p != nullptr ? p->Lights : nullptr;
}

int Traffic_GetCurStepAttrib_Long(int objId)
{
    const tTrafficObjPriv *p = p_Traffic_GetByObjId_p(objId);
    return p != nullptr && p->Motion != nullptr ? p->Motion->LongAttrib : 0;
}

int Traffic_GetCurStepAttrib_Lat(int objId)
{
    const tTrafficObjPriv *p = p_Traffic_GetByObjId_p(objId);
    return p != nullptr && p->Motion != nullptr ? p->Motion->LatAttrib : 0;
}

int StartPos_GetIndexFromCDF(double *cdf, int n)
{
    SimCore.RandomSeedUsed = 1;
    return RU_GetIndexFromCDF(cdf, n, &startPosRandom);
}

int TrfStartPosLogErr(const char *text)
{
    LogErrF(EC_Init, "%s", text);
    return 0;
}

int TrfStartPosLogWarn(const char *text)
{
    LogWarnF(EC_Init, "%s", text);
    return 0;
}

