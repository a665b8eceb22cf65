// Maneuvers of a traffic object and the readers of an object's parameters: the maneuver and step
// records with their kinds, the reading of the maneuver list from the test run, and the body,
// motion-model and attribute parameters with the pools of animation geometries and scripts.
// Test-run start thread (and the generator's creation); everything here allocates at set-up only.
#pragma once

#include "driver/env/RouteUtils_DynPath.h"

#include "driver/env/TrafficObj.h"
#include "driver/startpos/PositionUtils.h"

struct tInfo;
struct tUDF;
struct tManCtrl;
struct tManFollowTraj;
struct tManTracking;
struct tManRelContTargetSpeed;
struct tRoadInst;

// ---- values ----

enum { TrfMan_NoneActive = -11, TrfMan_NotStarted = -12 };
enum { TrfLimit_t = 1, TrfLimit_tAbs = 2, TrfLimit_s = 3, TrfLimit_sAbs = 4 };
constexpr double TrfLimit_None = 1e99; // a t or s limit that never ends its step

enum {
    TrfLong_None = 0,
    TrfLong_Auto = 5,
    TrfLong_AutoWalk = 6,
    TrfLong_a = 7,
    TrfLong_aUser = 8,
    TrfLong_VelTransition = 9,
    TrfLong_vUser = 10,
    TrfLong_vIFF = 11,
    TrfLong_Tracking = 12,
    TrfLong_s = 13,
    TrfLong_sAbs = 14,
    TrfLong_sAbsUser = 15,
    TrfLong_sAbsIFF = 16,
    TrfLong_FollowTraj = 17,
    TrfLong_FreeMotion = 18,
    TrfLong_Teleport = 19
};
enum {
    TrfLat_None = 0,
    TrfLat_Auto = 20,
    TrfLat_LaneChange = 21,
    TrfLat_RoutingChange = 22,
    TrfLat_FollowPath = 23,
    TrfLat_LaneOffset = 24,
    TrfLat_Tracking = 25,
    TrfLat_y = 26,
    TrfLat_yAbs = 27,
    TrfLat_yAbsUser = 28,
    TrfLat_yAbsIFF = 29,
    TrfLat_FollowTraj = 30,
    TrfLat_FreeMotion = 31,
    TrfLat_Teleport = 32
};
enum { TrfSup_Off = 33, TrfSup_Sinus = 34 };
// Path-following modes requested by a step.
enum {
    TrfRoadEval_RoadOnly = 0,
    TrfRoadEval_PathCoM = 1,
    TrfRoadEval_PathRearAxle = 2,
    TrfRoadEval_FolTraj = 3,
    TrfRoadEval_FolTrajSingleTrack = 4,
    TrfRoadEval_FolTrajGlobal = 5
};
// Transition shapes (the words "linear", "cubic", "sinusoidal", "step", "quintic").
enum {
    TrfShape_Linear = 0,
    TrfShape_Cubic = 1,
    TrfShape_Sinusoidal = 2,
    TrfShape_Step = 3,
    TrfShape_Quintic = 4
};

// The jump of a step-shaped transition or a teleport; zeroed when made, run by the steps.
struct tTrafficTeleport {
    int Requested; // the jump is to be done
    int Done;      // the jump was done
    double Pos[3]; // target, Fr0 [m]
    double Yaw;    // target heading [rad]
    // The routing after the jump: kind and dynamic-path mode (TrfRouting_*), route ObjId (-1:
    // none given, the placement finds the route from the object's present one).
    int RoutingKind, PathMode, RouteObjId = -1;
    double StartVel = -99999.0; // speed after the jump [m/s]; -99999: the present path speed
};

// Target of a teleport step: the position description with its orientation.
struct tTrafficTeleportPos {
    tPositionDesc Desc; // Desc.Orient points to Orient
    tOrientationDesc Orient;
    char RefName[64]; // reference entity of a relative position, "" none
};

// Sinus table: previous value, amplitude, period, angular frequency, then three phases of
// (end, angular frequency, offset, amplitude).
enum { TrfSin_Prev = 0, TrfSin_Amp = 1, TrfSin_Period = 2, TrfSin_Omega = 3, TrfSin_n = 16 };

// One step; longitudinal and lateral steps share the record, each using its own half.
struct tTrafficManStep {
    int LimitKind;     // TrfLimit_*
    double LimitValue; // [s] or [m]; TrfLimit_None: no limit
    tUDF *EndCond;     // "EndCond", NULL none (owned)
    tUDF *Cmds;        // "Cmds", NULL none (owned)
    int Done;          // the step finished its action at once and commands no further motion
    int LongAttrib, LatAttrib;
    int LongKind, LongStarted;       // TrfLong_*
    int LatKind, LatStarted;         // TrfLat_*
    int LongSupKind, LongSupStarted; // TrfSup_*
    double LongSin[TrfSin_n];
    int LatSupKind, LatSupStarted;
    double LatSin[TrfSin_n];
    int Visib;      // 0: the object is hidden while the step is active
    int RoadEvalST; // TrfRoadEval_*
    int EndFlag;    // the step reached its target; ends at the next maneuver control

    struct {
        double Acc;       // a [m/s^2]
        double TargetVel; // VelTransition [m/s]
        int Shape;        // TrfShape_*
        int RateFlag;     // approach at Rate
        double Rate;      // [m/s^2]
        int ConstAcc;     // constant acceleration reaching the target at the limit
        int NoTarget;     // accelerate at Rate until the limit
        int RefFlag;      // target relative to a reference entity
        int RefValueMode; // 0 delta, 1 factor
        double RefValue;  // [m/s] or factor
        int RefId;        // reference entity id (-1 ego, -2 trailer, else traffic index)
        int RefContinuous;
        tManRelContTargetSpeed *RelCont; // continuous relative target (owned)
        double Dist, EndVel;             // s, s_abs: target [m] and end velocity [m/s]
        double AutoSpeed;                // auto [m/s]
        tManTracking *Tracking;          // owned
        int UseIFF, Restart;             // FreeMotion
        double tOffset;
        int IgnoreRoadPos;
        double StartVel;             // Teleport: -99999 keeps the velocity [m/s]
        tTrafficTeleportPos *Target; // Teleport: where to (owned)
        int RoutingKind;             // Teleport: TrfRouting_Route or TrfRouting_DynPath
        int PathMode;                // 0 Off, 1 Path, 2 Lane
        int RouteObjId, RouteId;
        int nPath;
        int PathObjId[TrfDynPath_nMax];
    } Long;

    struct {
        int Shape; // TrfShape_*
        int RateFlag;
        double Rate; // [m/s]
        int LatAccMaxFlag;
        double LatAccMax, LatAccMinLimit; // [m/s^2]
        double EndLatVel;                 // [m/s]
        double Target;                    // y, y_abs, LaneOffset, RoutingChange offset [m]
        tTrafficTeleport *Teleport;       // step-shaped transition or teleport (owned), NULL none
        int RefFlag, RefId; // LaneOffset and LaneChange relative to a reference entity
        // LaneChange
        int NewPath; // mode "new"
        int LaneId;  // absolute lane id
        int LaneTypeRestrict;
        int Relative; // lane given relative to the own or the reference lane
        int Side;     // 0 left, 1 right
        int nLanes;
        double LaneOffset; // offset in the target lane [m]
        int RelLaneNo;     // lane relative to the reference entity's lane
        // RoutingChange
        int RoutingKind, PathMode, RouteId, RouteObjId, nPath;
        int PathObjId[TrfDynPath_nMax];
        int KeepOffset;
        double FollowPathAmp;              // FollowPath [m]
        tManTracking *Tracking;            // owned
        tManFollowTraj *FollowTraj;        // owned
        tTrafficTeleport *FolTrajTeleport; // jump to the trajectory start (owned)
        int GlobalTraj;                    // trajectory towards a global target point
    } Lat;
    int EvalWarned; // bit 0 end condition, bit 1 commands: failed to evaluate (warned once)
    // Replay from the file input (vIFF, s_abs_IFF in Long, y_abs_IFF in Lat): time base (1 the
    // step progress time, 0 the object time), PT2 filter flag, yaw flag (s_abs_IFF with a yaw
    // channel), time offset [s], filtered value and yaw, previous value, PT2 derivative states,
    // filter time constants T1, T2 [s].
    struct {
        int TimeBase, PT2, YawFlag;
        double tOffset, Value, Yaw, Prev, PT2State, YawPT2State, T1, T2;
    } LongIFF, LatIFF;
    struct tTrafficAutoWalkStep *AutoWalk; // AutoWalk: the walking step (owned), NULL none
};

// One maneuver.
struct tTrafficMan {
    tUDF *StartCond; // NULL: always true (owned)
    tUDF *EndCond;   // NULL: never (owned)
    int CombinedSteps;
    int State;     // mirror of the state machine's state
    int ExecCount; // mirror of its execution count
    int nLongSteps, nLatSteps;
    tTrafficManStep *LongSteps, *LatSteps; // owned
    int EvalWarned; // bit 0 start condition, bit 1 end condition: failed to evaluate (warned once)
};

// ---- maneuvers ----

// The first parameter pass's share of the maneuvers: the count nMan (negative: 0) into the
// motion record and, for nMan > 0, the maneuver control named name + " Maneuver" and the
// zero-filled maneuver array. 0, or -1 (logged with log set) with neither made.
int TrafficObj_NewMan(tTrafficMotion *motion, int nMan, const char *name, int log);
// The maneuvers of one object from the test run into priv->Motion (which must exist, with the
// count, array and control TrafficObj_NewMan made): update rate, list start condition, the
// maneuvers and steps registered with that control, initial maneuver, route-position controller
// gains, under-sampling. tmpl (may be NULL) is the object's template; the keys are under
// "Traffic.<keys>." of a set the program made, whose refused values are named by their text, not
// a key (keys < 0: the user's, under index); the default cycle offset follows index. 0, or -1
// (logged when verbose) with everything of the maneuvers freed, the control too.
int TrafficObj_GetMan(tInfo *inf, tInfo *tmpl, tTrafficObj *pub, tTrafficObjPriv *priv,
                      const char *name, int index, double speedFactor, int verbose, int keys = -1);
// The notes TrafficObj_GetMan gives once per test run (an update rate below 0, which asks for
// adaptive under-sampling) are given again by the next run.
void TrafficObj_ResetReadNotes(void);
// Longitudinal step k of maneuver man of object index, its keys under "Traffic.<keys>." of a
// set the program made (keys < 0: the user's, under index); *updRate becomes the cycle frequency
// for kinds run every cycle. 0 or -1.
int TrafficObj_GetManStepLong(tTrafficManStep *step, tTrafficObjPriv *priv, const char *name,
                              int index, tInfo *inf, double speedFactor, int verbose,
                              int motionKind, int *updRate, int man, int k, int combined,
                              int objId, int keys = -1);
// "Limit" (limitText) into the step and its "EndCond" under prefix; direction "longitudinal"
// or "lateral". 0 or -1.
int TrafficObj_GetManStepLimit(tInfo *inf, tTrafficManStep *step, const char *limitText,
                               const char *prefix, int verbose, int man, int k, const char *name,
                               const char *direction);
// The maneuver count of the object (0 for class Trailer or without "nMan") and two arrays of
// step counts (new[]; delete[] by the caller; NULL for no maneuvers): the count; -1 when memory
// runs out; -2 when a count is refused by its key (logged and counted): no whole number, below 0,
// or more maneuvers or steps than the test run has entries for ("Traffic.<index>.Man.<m>.",
// "Traffic.<index>.Man.<m>.LongStep.<k>.", "Traffic.<index>.Man.<m>.LatStep.<k>."). Nothing is
// made for entries that are not there.
int TrafficObj_GetManStepNumber(tInfo *inf, int index, int *nMan, int **nLong, int **nLat,
                                int objectClass);
// The two zero-filled step arrays of a maneuver from its step counts. 0 or -1.
int trafficObj_AllocManStep(tTrafficMan *maneuver, int man, const char *name, int verbose);
// Frees the maneuvers, steps, list start condition and maneuver control of a motion record and
// sets its maneuver count to 0; NULL allowed.
void TrafficObj_FreeMan(tTrafficMotion *motion);
// Logs one step: limit, longitudinal target, lateral target, both sinuses.
void Traffic_PrintManStep(const tTrafficManStep *step);
// Maneuver index the list starts with: 0 for one maneuver, else the only one without start
// condition, else -1.
int TrafficObj_InitialMan(const tTrafficMotion *motion);

// Domain of a maneuver from its step counts: 2 lateral only, 1 longitudinal only, else 0 (both).
int trafficObj_ManDomain(int nLong, int nLat);

// Lateral helpers of the maneuver reading.
void trafficObj_GetLatAccMax(tTrafficManStep *step, tInfo *tmpl, tInfo *inf, const char *prefix,
                             const char *name, int keys, int man, int k);
int init_TeleportForLatStep(tTrafficMotion *motion, tTrafficMan *maneuver, int man,
                            tTrafficManStep *step, int k, const char *name, int verbose);
int trafficObj_GetFollowTrajectoryParams(tTrafficMotion *motion, tTrafficManStep *step,
                                         const char *latPrefix, const char *name, int index,
                                         tInfo *inf, double speedFactor, int verbose, int man,
                                         int k, int latOnly, const double *refOffset,
                                         const double *comOffset, const double *rearAxleOffset,
                                         int motionKind, int keys = -1);

// ---- object parameters ----

enum { TrfRCS_Invalid = -2, TrfRCS_Unknown = -1 };

// Body geometry, offsets, motion kind and model, attributes, radar class, detection mask,
// maneuvers, animation geometry and scripts of one object whose first half is read; tmplArray,
// drvInf, behaviourInf and road are passed on (may be NULL). The keys are read under
// "Traffic.<keys>." (keys < 0: under index, the object's number). 0 or -1.
int trafficObj_GetParamPost(tInfo *inf, tInfo *tmpl, tInfo **tmplArray, tInfo *drvInf,
                            tInfo *behaviourInf, tRoadInst *road, tTrafficObj *pub,
                            tTrafficObjPriv *priv, int index, int verbose, int keys = -1);
// "Basics.Dimension" as length, width, height (default 4.1 1.7 1.2). 0 or -1.
int trafficObj_GetDimension(tInfo *inf, tInfo *tmpl, double lwh[3], const char *prefix,
                            const char *name, int verbose);
// "Basics.Offset" as lOff, zOff (default zOff 0.2, lOff 0). 0 or -1.
int trafficObj_GetOffset(tInfo *inf, tInfo *tmpl, double offsets[2], const char *prefix,
                         const char *name, int verbose);
double trafficObj_GetFr12CoM(tInfo *inf, tInfo *tmpl, double length, const char *prefix);
double trafficObj_GetMotionMass(tInfo *inf, tInfo *tmpl, int motionKind, const char *prefix);
// "Motion.Kind" (defaultName when absent; NULL: "Course"); 0, or -1 for SemiTrailer outside
// class Trailer.
int trafficObj_GetMotionKind(tInfo *inf, tInfo *tmpl, int *kindOut, int objectClass,
                             const char *defaultName, const char *prefix, const char *name,
                             int verbose);
// "Zozur.Geometry", "" when absent.
const char *trafficObj_GetMovieGeometry(tInfo *inf, tInfo *tmpl, const char *prefix);
int trafficObj_GetMotionKindByStr(int *kindOut, const char *text); // unknown text: Course
int trafficObj_GetMotionKindStr(int kind, char *buf, int size);    // size >= 12, else -1
int trafficObj_GetRCSClassByStr(int *classOut, const char *text);  // -1 for an unknown text
int trafficObj_GetRCSClassStr(int rcsClass, char *buf, int size);  // size >= 18, else -1
int trafficObj_GetDetectMask(tInfo *inf, const char *prefix, const char *name, int verbose,
                             unsigned char *maskOut, int def);
// The envelope of the object: a cuboid of its dimensions with its inertial-frame array. 0 or -1.
int trafficObj_GetEnvelope(tInfo *inf, tInfo *tmpl, tTrafficObj *pub, const char *name, int index,
                           int verbose);
// ---- pools of the animation message ----

struct tTrafficGeoObj {
    char *FName; // owned
    int Index;
    int ObjectKind, MotionKind, ObjectClass;
    double Length, Width, Height;
    double Color[3];
    double zOff, Fr12CoM, Fr12Obj;
    double Hitch[2]; // rear hitch from frame 1 and its height [m]
};
struct tTrafficScriptItem {
    char *FName; // owned
    unsigned char nArgs;
    unsigned short ArgSize;
    char *Args; // the arguments one after another, each NUL-terminated (owned)
};
// Scripts of one object at most: the animation message counts them in a byte.
enum { Traffic_nScriptsMax = 255 };
struct tTrafficScriptObj {
    int TrfIndex;
    unsigned char nScripts; // at most Traffic_nScriptsMax
    unsigned short TotalSize;
    tTrafficScriptItem *Items; // owned
};
// Index of the entry of that geometry (matching within 0.001) or of a new one; -1 on failure.
int Traffic_AddGeoObj(const char *file, int motionKind, int objectKind, int objectClass,
                      const double colour[3], const double lwh[3], double zOff, double Fr12CoM,
                      const double hitch[2], double Fr12Obj, int verbose);
// Script scriptNo (0-based, of nScripts) of traffic index index with its argument lines. 0 or -1.
int traffic_AddScriptObj(int index, int scriptNo, int nScripts, const char *file,
                         const char *const *args, int verbose);
const tTrafficGeoObj *Traffic_GetGeoObjs(int *n);
const tTrafficScriptObj *Traffic_GetScriptObjs(int *n);
void Traffic_ClearPools(void); // frees both pools
