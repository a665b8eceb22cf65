// Autonomous driver of a traffic object: its record with the vehicle's longitudinal dynamics,
// the curve speed, the road elements it heeds (signs, lights, stop markers) and the objects it
// follows, the pieces of its longitudinal control, and its lateral control with the routing
// kept from before a lane change. Simulation thread; the parameters are read and the routing
// record made at test-run start, nothing here allocates per step.
#pragma once

#include "driver/env/ObjByLaneIF.h"
#include "driver/maneuver/ManUtils.h"
#include "traffic/EHorizon.h"
#include "traffic/TrafficStopMarker.h"
#include "traffic/Traffic_AutoLaneChange.h"
#include "traffic/TrfFollow.h"

struct tBound;
struct tInfo;
struct tTrafficPathOLElm;
struct tTrafficObj;
struct tTrafficObjPriv;

constexpr double AutoDrv_NoLimit = 11.0;   // acceleration limit that means "no limit" [m/s^2]
constexpr double AutoDrv_NotSet = -99999.0; // speeds, times and distances not set
constexpr double AutoDrv_g = 9.806;         // [m/s^2]

// Bits of the considered road elements.
enum { AutoDrvElm_SpeedSign = 1, AutoDrvElm_TrfLight = 2, AutoDrvElm_StopMarker = 4 };

// Longitudinal vehicle dynamics ("LVD." of the object's template).
struct tAutoDrvLVD {
    double AxFilt;    // state of the second-order lag [m/s^2]
    double AxMin;     // least acceleration at the present speed [m/s^2]
    double AxMax;     // largest acceleration at the present speed [m/s^2]
    double AxDrag;    // acceleration of slope and resistance alone [m/s^2]
    double vMax;      // maximum speed [m/s]
    double InvMass;   // 1 / mass [1/kg]
    double Weight;    // mass x g [N]
    double AxMaxPar;  // "LVD.AxMax" [m/s^2]
    double Pmax;      // maximum driving power [W]
    double FricUse;   // share of the friction the drive may use, min(1, AxMax / g)
    double cP;        // power coefficient Pmax / vMax^3 [W s^3/m^3]
    double c0, c1, c2; // driving resistance c0 + c1 v + c2 v^2 [N, N s/m, N s^2/m^2]
    double tBuildUp;  // build-up time [s]
    double PT2_t1, PT2_t2; // time constants of the lag [s]
    double AxFiltDot; // derivative of the lag's state [m/s^3]
};

// The curve speed: what the preview's curvature allows, filtered over distance, and the PI
// control that follows it.
struct tAutoDrvCPV {
    double PCtrlSpd;  // "Long.CPV.PCtrlSpd" [1/s]
    double ICtrlSpd;  // "Long.CPV.ICtrlSpd" [1/s^2]
    double DecMax;    // -|"Long.CPV.DecMax"| [m/s^2]
    double DecMax09;  // 0.9 DecMax [m/s^2]
    double AccMax;    // copy of the follow model's maximum acceleration [m/s^2]
    double sBuildUp;  // "Long.CPV.sBuildUp" [m]
    double vMin;      // "Long.CPV.vMin" [m/s]
    double vTrg;      // filtered target [m/s]
    double vTrgFilt;  // state of the distance filter [m/s]
    double DistLast;  // travelled distance at the last filter step [m]
    double AxTgt;     // output of the PI control [m/s^2]
    double vTrgRaw;   // raw target of the last computation [m/s]
    double Integ;     // integrator of the PI control [m/s]
    double Curv0;     // curvature of the first preview point [1/m]
};

struct tAutoDrvFollowObj {
    int ObjId;
    double Vel;  // [m/s]
    double Acc;  // [m/s^2]
    double Dist; // [m]
};

struct tAutoDrvOBL; // objects by lane of one driver

// A routing as a routing change names it: where the lateral control takes an object back to.
struct tAutoDrvLatPath {
    int Kind;          // TrfRouting_*
    int PathMode;      // dynamic-path mode
    int RouteObjId;    // -1 none
    int nPath;
    int PathObjId[10]; // the dynamic paths
};

// A request of the lane-change model (without a model none is ever made).
struct tAutoDrvLatReq {
    int New;         // a new request this step
    int Target;      // AutoDrvLatTarget_*, or lanes to the left (> 0) or right (< 0)
    int Mode;        // AutoDrvLatMode_*
    double Duration; // of the movement [s]
};
enum { AutoDrvLatTarget_OwnLane = 0, AutoDrvLatTarget_BackToRoute = 999 };
enum {
    AutoDrvLatMode_Routing = 0, // the change stays within the routing
    AutoDrvLatMode_LanePath = 1 // it goes onto the target lane's own path
};

// The lane change running: what taking a request sets (as a whole), and its movement.
struct tAutoDrvLatChange {
    int SavedState;   // idle state at its start
    int Target, Mode; // of the request taken: AutoDrvLatTarget_* or lanes, AutoDrvLatMode_*
    double T;         // duration of the movement [s]
    double RoadStart; // tRoad at its start [m]
    tAutoDrvLatPath PathStart; // routing at its start
    double Time;               // elapsed time of the movement [s]
    tManPol5 Pol;              // its lateral velocity profile
};

// States of the lateral control.
enum {
    AutoDrvLat_OnRoute = 0,  // idle on the routing
    AutoDrvLat_OnLane = 1,   // idle on the path of a lane changed to in mode 1
    AutoDrvLat_Start = 2,    // a change begins
    AutoDrvLat_Moving = 3,
    AutoDrvLat_Done = 4,
    AutoDrvLat_MovingBack = 5, // an aborted change returns to where it began
    AutoDrvLat_Failed = 6
};

// The autonomous driver of one object (zero-initialised, owned by the object's private record).
struct tAutoDrv {
    int CollisionWithObjId; // object whose bound overlaps this one's this cycle, -1 none
    int VelLim4ObjClass;    // speed limits by object class
    int Country;            // AutoDrvCountry_* of the road

    // ---- update rate ----
    double UpdPeriod;       // -1 none [s]
    double UpdElapsed;      // since the last computation [s]
    double AxTgt;           // published target acceleration [m/s^2]
    double AxStart, AxLast, AxSlope; // interpolation start, last computed [m/s^2], slope [m/s^3]

    // ---- driver parameters ----
    double AccLatMax;       // "Long.CPV.AccLatMax" [m/s^2]
    double AccMax, DecMax, DecComf; // of the follow model (decelerations negative) [m/s^2]
    double ReactTime;       // [s]
    double MergeCautious;   // "Long.Merge.Cautious", 0 .. 1
    double DistPreview;     // [m]
    double DistPreviewMin;  // "DistPreviewMin" [m]
    double DesrSpd;         // desired speed, written by the maneuver layer [m/s]
    double SpeedLimCompl;   // speed-limit compliance factor
    double range;           // look-ahead of this computation [m]

    // ---- objects ahead handed to the follow model ----
    int nObj;               // 0 .. 2
    int TrgObjId;           // -1 none
    tAutoDrvFollowObj Obj[2];
    double dDist;           // distance to the target object, -1 none [m]

    // ---- road elements ----
    int ConsiderRoadElm;    // AutoDrvElm_* bits
    double StandstillVel;   // "Long.StandstillVel" [m/s]
    double ConsiderStopInRange; // "Long.ConsiderStopInRange" of the test run [m]
    int nSpeedTrg;          // 0 .. 3
    struct {
        double Vel, Dist;   // [m/s, m]
    } SpeedTrg[3];
    double VelSign_vTrg;    // first speed sign's limit, -1 none [m/s]
    int TrfLightId;         // heeded light, -1 none
    double dDist2TL;        // distance to it, -1 none [m]
    tAutoDrvStopMarker SM;

    int ModeMask;           // merging at path overlaps, 0 off

    tAutoDrvCPV CPV;
    tAutoDrvLVD LVD;

    // ---- parts ----
    tEHorizon *EH;          // electronic horizon (owned)
    tEHorizonIO EHio;       // its last input and output
    int EH_nRoadEval, EH_nP; // road evaluations and points of the last horizon evaluation
    tTrfFollow Follow;      // follow model
    tAutoDrvOBL *OBL;       // objects by lane (owned)
    double StartDist;       // Distance at the start of the autonomous step [m]
    double TotalMass;       // with the trailers [kg]
    double JuncDist2SL;     // distance to a junction's stop line, -1 none [m]
    int JuncStopId;         // its marker, -1 none
    int JuncLeadActive;     // the junction model set a virtual leading object
    double JuncLeadVel, JuncLeadDist; // its speed [m/s] and where it is to be reached [m]
    struct tTrfJunc *Junc;  // junction model (owned), NULL none
    double PathOL_s2Ref, PathOL_vTrgRef; // merging at path overlaps (not evaluated) [m, m/s]
    int PathOL_State, PathOL_TrgObjId;
    double LatVel;          // lateral velocity of the lateral control [m/s]
    double LatElapsed;      // since the last lateral computation [s]
    int LatState;           // 0 idle
    int JuncReached;        // the junction of the turn indicator request was reached

    // ---- lateral control (lane changes) ----
    int LatRetState;        // idle state after the change
    tAutoDrvLatChange Change;   // the change running
    tAutoDrvLatPath PathBefore; // routing before a change onto a lane's path
    tTrafficObjPriv *OrigRoute; // the routing before a change, with its own road handles
                                // (owned; NULL without lateral autonomy)
    double OrigRoute_t;     // lateral position on it at the last evaluation [m]
    double OrigRouteLen;    // length of its paths ahead [m]
    double LatPreviewLen;   // look-ahead kept on it [m]
    tAutoDrvLatReq LatReq;  // the lane-change model's request
    tTrfLaneChange LC;      // the lane-change model (no handle without one)
    double LatVelStart, LatVelLast, LatVelSlope; // interpolation with an update rate [m/s, m/s^2]
};

// ---- life cycle ----

// The driver of object index from the test run, its driver file (drvInf, or the file named by
// "Traffic.%d.AutoDriver.FName"), the behaviour file and the template, for the object's mass with
// its trailers; the record is the one the object's parameter reading allocated in priv. 0, or -1
// (logged with log set; what was made is freed by AutoDrv_Delete).
int AutoDrv_New(tInfo *run, tInfo *drvInf, tInfo *behavInf, tInfo *tmpl, int index,
                tTrafficObj *pub, tTrafficObjPriv *priv, const char *prefix, double mass, int log);
void AutoDrv_Delete(tAutoDrv *ad); // horizon, objects by lane, follow model, then the record
// The quantities under "Traffic.<name>.AutoDrv."; dummy re-points them to a placeholder.
void AutoDrv_DeclQuants(tAutoDrv *ad, const char *prefix, int dummy);
void AutoDrv_EHStart(tTrafficObj *pub, tTrafficObjPriv *priv); // first horizon evaluation
// The horizon's input: the path list of a path-list object, the preview length (the driver's
// range beyond the front) and the start.
void autoDrv_HorizonIn(const tTrafficObj *pub, const tTrafficObjPriv *priv, tAutoDrv *ad);
void AutoDrv_ChangePath(tAutoDrv *ad, const tTrafficObjPriv *priv); // after a path change
void AutoDrv_ResetMan(tTrafficObj *pub, tTrafficObjPriv *priv); // maneuver state back to start
// Target acceleration AxTgt of one object step: 0, or -1 when the horizon fails (AxTgt 0).
int AutoDrv_Calc_Long(tTrafficObj *pub, tTrafficObjPriv *priv);
// Lateral velocity LatVel of one object step: 0, or -1 when the routing before a change cannot
// be evaluated.
int AutoDrv_Calc_Lat(tTrafficObj *pub, tTrafficObjPriv *priv);
// The routing record before a change (ad->OrigRoute with its road handles) for an object of
// route routeObjId: 0, -1 when the handles cannot be made.
int autoDrv_NewOrigRoute(tAutoDrv *ad, int routeObjId, const char *name);
void autoDrv_DeleteOrigRoute(tAutoDrv *ad); // NULL record ignored
// The routing of src into dst field by field (kind, ids, path list with its lengths, routing
// coordinates); dst's road evaluation is reset on the road and, for a route, bound to it and
// dst's route-to-path converter moved to it, else that converter's route disabled; that
// converter takes the settings of src's (how far past junctions a path list reaches). keepMode
// keeps dst's dynamic-path mode. 0, or -1 when the route cannot be bound.
int autoDrv_CopyRouting(tTrafficObjPriv *dst, const tTrafficObjPriv *src, int keepMode);
// Evaluates the routing before the change at the point xyz (Fr0): its lateral position into
// ad->OrigRoute_t and its path; its path list kept ahead over max(preview length, range) and
// taken as the path before change, or for a route its paths ahead (at least 200 m). 0, -1 when
// the point is not on it.
int RoadEvalOrigRoute(const tTrafficObj *pub, const tTrafficObjPriv *priv, tAutoDrv *ad, const double xyz[3]);
// The lane-change model's step: 0 (a new request in ad->LatReq), negative on failure. Without a
// model no request is made.
int traffic_LaneChange_Eval(tTrafficObj *pub, tTrafficObjPriv *priv, tAutoDrv *ad);

// The road's slope along the object [rad] (uphill positive) and its friction coefficient, as
// the object's last road point gave them (1 before any).
double autoDrv_Slope(const tTrafficObjPriv *priv);
double autoDrv_Fric(const tTrafficObjPriv *priv);

// ---- for the traffic generator ----

struct tAutoDrvLongVhclDyn {
    double Weight;   // mass x g [N]
    double vMax;     // [m/s]
    double Mass;     // [kg], 0 unknown
    double Pmax;     // [W]
    double tBuildUp; // [s]
};
struct tAutoDrvParam {
    double DesrSpd;       // [m/s]
    double DecMax;        // -|"Long.CPV.DecMax"| [m/s^2]
    double AccLatMax;     // [m/s^2]
    double MergeCautious; // 0 .. 1
};
// The vehicle dynamics and driver values of the object of that id: 0, -1 without such an object,
// without driver or without out.
int trafficObj_GetLongVhclDyn(int objId, tAutoDrvLongVhclDyn *out);
int trafficObj_GetAutoDrvParam(int objId, tAutoDrvParam *out);
// "LVD.AxMax" (m/s^2), "LVD.vMax" (into m/s) and "LVD.Pmax" (into W) of a template, the test run
// under prefix over it; vMax and Pmax: 0, or -1 with the message of AutoDrv_New (msgName).
double trafficObj_GetLVDAxMax(tInfo *run, tInfo *tmpl, const char *prefix);
int trafficObj_GetLVDvMax(tInfo *run, tInfo *tmpl, double *out, const char *prefix, const char *msgName, int log);
int trafficObj_GetLVDPmax(tInfo *run, tInfo *tmpl, double *out, const char *prefix, const char *msgName, int log);

// ---- set-up ----

// Reads the "LVD." keys (test run under prefixTmpl over the template file tmpl) for an object of
// the given mass (with its trailers) into lvd: 0, or -1 after "<msgName>: Invalid vehicle dynamics
// value maximum velocity" / "... maximum driving power" (Initialization, with log set).
int autoDrv_ReadLVD(tInfo *run, tInfo *tmpl, const char *prefixTmpl, const char *msgName,
                    double mass, tAutoDrvLVD *lvd, int log);
// "Long.ConsiderRoadElm" (test run under prefixDrv over the driver file): the AutoDrvElm_* bits,
// {1, 0, 1} (lights and signs) without the key; -1 after "<msgName>: Wrong consider road elements
// parameters" for any count but 0 or 3.
int autoDrv_ReadConsiderRoadElm(tInfo *run, tInfo *drvFile, const char *prefixDrv,
                                const char *msgName, int log);
// Update period from "UpdRate" (test run under prefixAutoDrv): max(1/UpdRate, stepTime) for a
// positive rate, else -1 (also without the key).
double autoDrv_ReadUpdPeriod(tInfo *run, const char *prefixAutoDrv, double stepTime);
// The driver-file keys of the curve speed into cpv, the filtered target and raw target at
// 120 m/s.
void autoDrv_ReadCPV(tInfo *run, tInfo *drvFile, const char *prefixDrv, tAutoDrvCPV *cpv);
// "Long.ConsiderStopInRange" (read by the first driver of a test run) and "Long.StandstillVel"
// (test run under prefixBehav over the behaviour file); the stop-marker state set to no marker.
void autoDrv_ReadStopParams(tInfo *run, tInfo *behavFile, const char *prefixBehav, tAutoDrv *ad);
void AutoDrv_ResetStaticValues(void); // "Long.ConsiderStopInRange" is read again

// ---- longitudinal control ----

// Acceleration limits of the vehicle at speed v [m/s] on a slope [rad] with road friction fric:
// AxMax (drive), AxMin (full braking), AxDrag (rolling out).
void LongVhclDyn_CalcAxLim(tAutoDrvLVD *lvd, double v, double slope, double fric, double *axMax,
                           double *axMin, double *axDrag);
// Curve target speed [m/s] from the preview points of io, or -1 when the object stands or no
// point is there; *curv0 gets the first point's curvature. fric is the road's friction
// coefficient; dt the time base of the rise bound (the update period, else the object step).
double Curve_CalcVelTgt(const tTrafficObj *pub, const tTrafficObjPriv *priv, tAutoDrv *ad,
                        const tEHorizonIO *io, double fric, double dt, double *curv0);
// Distance filter and PI control of the curve speed for a raw target (<= 0: none) at the
// object's travelled distance and speed v, dt the model time step: the curve limit U [m/s^2]
// (AutoDrv_NoLimit without target).
double autoDrv_CurveCtrl(tAutoDrv *ad, double raw, double distance, double v, double dt);
// The vehicle's limits at speed v (AxMax also within the friction circle beside the lateral
// acceleration ay), then the second-order lag over the object step dt on the clamped target:
// the new AxTgt [m/s^2].
double autoDrv_LimitAndLag(tAutoDrv *ad, double target, double v, double slope, double fric,
                           double ay, double dt);
// What one step of the longitudinal control reads: AutoDrv_Calc_Long gathers it once from the
// object's records, the simulation's clock, the road and the traffic (the world ahead only when
// the step computes, autoDrv_LongComputes) and hands it to autoDrv_LongStep.
struct tAutoDrvLongIn {
    // ---- the object ----
    double v;         // LongVel [m/s]
    double Acc;       // LongAcc [m/s^2]
    double Distance;  // travelled distance [m]
    double tRoad;     // lateral road position [m]
    double Slope;     // road slope along the object, uphill positive [rad]
    double Fric;      // road friction coefficient
    double ay;        // lateral acceleration [m/s^2]
    double FrontDist; // its front ahead of the sRoad point, where the horizon starts [m]
    int ObjClass;     // TrfClass_*
    double RTurnMin;  // smallest turning radius, 0 unknown [m]
    int Waiting;      // it waits at its traffic source
    double Time;      // simulation time [s]
    // ---- the world ahead ----
    int HorizonOk;              // the horizon was evaluated over the driver's range
    const tEHorizonIO *Horizon; // its output
    int nStop;                  // drive stops ahead (0 .. 3), -1 none could be looked up
    tAutoDrvStop Stop[3];
    int ClassLimitOn;  // a speed limit by object class applies
    double ClassLimit; // that limit, -1 none for the class and mass [m/s]
    double ObjLimit;   // acceleration limit of a collision, AutoDrv_NoLimit none [m/s^2]
    double MergeLimit; // of merging at a path overlap, AutoDrv_NoLimit none [m/s^2]
};
struct tAutoDrvLongOut {
    double AxTgt;   // target acceleration [m/s^2]
    int BrakeLight; // the brake light is on
};
// Whether the step over the object step dt [s] computes, or ramps between two computations.
bool autoDrv_LongComputes(const tAutoDrv *ad, double dt);
// The look-ahead of a computation at speed v [m/s]: braking to standstill, the follow model's
// desired distance followDist [m] and the gap to the last target when it is still there, within
// DistPreviewMin and DistPreview.
double autoDrv_LongRange(const tAutoDrv *ad, double v, double followDist, int trgExists);
// One step of the longitudinal control over the object step dt [s]: the update-rate ramp, the
// curve speed, the stop to heed, the speed targets, the follow model with the least of the
// limits, the vehicle's limits and the lag; reads no global. The driver's state (AxTgt among it)
// moves on; out gets AxTgt and the brake light. 0, or -1 when the horizon failed (AxTgt 0).
int autoDrv_LongStep(tAutoDrv *ad, const tAutoDrvLongIn *in, tAutoDrvLongOut *out, double dt);
// The light the driver heeds: sets TrfLightId and dDist2TL (-1 none) from the first light of io
// in phase state at distance d from the front, for the speed v and the preview distance.
void autoDrv_TrfLightEval(tAutoDrv *ad, int lightIdx, int state, double d, double v);

// The turn indicator for the next junction (objects with lights): the request of the motion
// record is set when the object's path through the junction turns by more than 45 degrees (+1
// left, -1 right) and cleared once the object has left the junction.
void autoDrv_TurnIndicator(const tTrafficObj *pub, tTrafficObjPriv *priv, tAutoDrv *ad);

// How to react to the object of CollisionWithObjId that the own bound overlaps.
enum {
    AutoDrvReact_Evaluate = 0, // as usual
    AutoDrvReact_Brake = 1,    // *limit := the comfort deceleration
    AutoDrvReact_Ignore = 2
};
int React2Collision(const tTrafficObj *pub, const tAutoDrv *ad, const tBound *own, double *limit);
// The same on the other object's records as React2Collision looks them up (other null: no
// traffic object; otherPriv tells whether it drives autonomously): reads nothing else.
int autoDrv_CollisionReaction(const tTrafficObj *pub, const tTrafficObj *other,
                              const tTrafficObjPriv *otherPriv, const tAutoDrv *ad,
                              const tBound *own, double *limit);

// Countries that have speed limits by object class.
enum { AutoDrvCountry_None = 0, AutoDrvCountry_DEU, AutoDrvCountry_FRA, AutoDrvCountry_GBR,
       AutoDrvCountry_USA, AutoDrvCountry_JPN, AutoDrvCountry_Other };
int autoDrv_CountryCode(const char *code); // AutoDrvCountry_* of an ISO code, None for NULL
// The class limit [m/s] of an object class with its mass [kg] (towing: it pulls a trailer) on a
// road of speed type 1 (country road) or 2 (motorway); -1 when none applies.
double autoDrv_ClassSpeedLimit(int country, int speedType, int objClass, double mass, int towing);
// Merges the class limit s (> 0) into the driver's speed targets.
void autoDrv_MergeClassLimit(tAutoDrv *ad, double s);

// One candidate ahead for the follow model: keeps the two nearest of the distances d in
// (0, DistPreview) (ties keep the earlier) and sums the lengths and standstill gaps s0 (the
// gap each keeps to the one ahead of it when standing) of those before a heeded light.
struct tAutoDrvAhead {
    int n;                 // kept, 0 .. 2
    int Id[2];
    double d[2];           // [m]
    double Len[2];         // their lengths [m]
    int nBeforeTL;         // objects before the heeded light
    double QueueBeforeTL;  // their lengths and standstill gaps [m]
    double dFirstBeforeTL; // distance of the one of them nearest the light [m]
    double s0FirstBeforeTL; // its standstill gap, which it does not keep to the light [m]
};
void autoDrv_AheadAdd(const tAutoDrv *ad, tAutoDrvAhead *a, int id, double d, double len,
                      double s0);
// dDist2TL behind the queue, s0 the own standstill gap behind its last car, and the follow
// entries (speed, acceleration left to the caller).
void autoDrv_AheadFinish(tAutoDrv *ad, const tAutoDrvAhead *a, double s0);

// ---- objects by lane ----

// The evaluator of one object: 0, -1 after "<Traffic %d ObjectByLane>: initialization failed".
int traffic_ObjByLane_New(tInfo *run, tInfo *drvFile, const char *prefixDrv, tTrafficObj *pub,
                          tTrafficObjPriv *priv, tAutoDrv *ad, int index, int log);
void traffic_ObjByLane_Delete(tAutoDrv *ad); // NULL evaluator ignored
// One evaluation round the object: 0, -1 when the paths cannot be read, s < 0 or it fails.
// With the path overlap ol ahead (NULL none) one lane on each side is looked at too, and on
// every lane the range reaches back to the object's rear.
int traffic_ObjByLane_Eval(tTrafficObj *pub, tTrafficObjPriv *priv, tAutoDrv *ad,
                           const tTrafficPathOLElm *ol = nullptr);
// The last evaluation, NULL before one or when it failed.
const tObjByLaneOut *traffic_ObjByLane_Out(const tAutoDrv *ad);
// Distinct ids of the objects ahead on the own lane and the nearest left and right lanes.
int traffic_ObjByLane_GetAllObjAhead(const tAutoDrv *ad, int *ids, int cap);
// What another object approaching the own path overlap on another path passes on: the link of
// its path into the overlap and where the overlap begins on it for that path.
struct tAutoDrvOLReach {
    int ParentObjId; // link of its path, -1: nothing passed on
    int PathObjId;   // its path into the overlap
    double sOL;      // the overlap's start on the link for that path, in the path's direction [m]
};
// Distance from the own front to object objId when it matters for the own lane, else -1. An
// object that has reached the overlap of reach (NULL none) matters wherever it is laterally.
double traffic_ObjByLane_GetDist2Obj(const tTrafficObj *pub, const tAutoDrv *ad, int objId,
                                     const double vel0[3], const tAutoDrvOLReach *reach = nullptr);

// Configuration of the evaluator of one object.
struct tAutoDrvOBLCfg {
    int nObjMax[3];        // objects per lane and direction: left, own, right
    int nLanesMax[3];      // lanes: left, own, right
    double UpdRate;        // [Hz]
    double UpdDist;        // [m]
    double LaneWidthFac;
    double MinLaneWidth;   // [m]
    int LTDrvOn[ObjByLane_nLaneTypes], LTDrvOver[ObjByLane_nLaneTypes];
    double RangeMin2Back[3]; // least rear range per lane: left, own, right [m]
};
// Reads the "OBLS." keys (test run under prefixDrv over the driver file) for an object of that
// class, width and rear distance at the simulation's cycle rate [Hz]; warns of short tables when
// log is set. 0.
int autoDrv_ObjByLane_ReadCfg(tInfo *run, tInfo *drvFile, const char *prefixDrv, int index,
                              int objClass, double width, double rearDist, int cycleRate,
                              tAutoDrvOBLCfg *cfg, int log);
// What one evaluation round an object asks: its POI on the first path ahead, its paths ahead
// and behind, the lanes and the ranges of each scope (left, own, right).
struct tAutoDrvOBLReq {
    double s, t;                       // POI on Front[0] [m]
    int Front[ObjByLane_nPathsMax];    // paths ahead, -1 after the last
    int Rear[ObjByLane_nPathsMax];     // paths behind: the first path ahead alone
    int nLanes[3];
    double RangeMin[3], RangeMax[3];   // [m]
};
// The request of the object looking range [m] beyond its front, frontDist ahead of its POI, at
// least rangeMin2Back behind on each lane, with the path overlap ol ahead (NULL none): 0, or -1
// when its paths cannot be read or its s is negative.
int autoDrv_OBLRequest(const tTrafficObj *pub, const tTrafficObjPriv *priv, double range,
                       double frontDist, const double rangeMin2Back[3], const tTrafficPathOLElm *ol,
                       tAutoDrvOBLReq *req);
// The objects ahead in an evaluation out: distinct ids, own lane first, then the nearest left
// and right lanes; how many were written (at most cap).
int autoDrv_ObjAhead(const tObjByLaneOut *out, int *ids, int cap);
// The distance of autoDrv_Dist2ObjOnLane to object objId where out lists it ahead (own lane,
// nearest left, nearest right, the side lanes' offsets taken to the own path), its lateral
// speed that of vel0 (Fr0, NULL none) across the lane; -1 when out does not list it. It counts
// as reached when it has reached the overlap of reach (NULL none).
double autoDrv_Dist2ObjAhead(const tObjByLaneOut *out, int objId, double frontDist, double halfWidth,
                             double react, const double vel0[3], int latAnticipation,
                             const tAutoDrvOLReach *reach);
// Distance from the own front (frontDist ahead of the observer's POI) to an object found on a
// lane: max(0.01, sMin - frontDist), or -1 when it is laterally outside the own corridor of half
// width halfWidth + 0.5 m about t0 (observer's lateral position) after moving for the reaction
// time react at lateral speed u (towards + left). An object that has reached the path overlap
// the own vehicle approaches (reached non-zero) counts wherever it is laterally.
double autoDrv_Dist2ObjOnLane(const tObjByLaneObjOut *o, double t0, double halfWidth,
                              double frontDist, double react, double u, int latAnticipation,
                              int reached = 0);
