// The driver model's adapter: couples the maneuver layer of the ego vehicle to the driver-model
// library QORDrv_. At test-run start it builds the library object on the ego route with the
// driver's parameters and knowledge; every cycle it copies the vehicle state and the maneuver
// layer's requests in and the steering, pedal and gear demands out into its record `driver`; at
// the end it writes what the driver learned into the driver results file. One adapter per process.
#pragma once

#include "driver/env/ObjByLaneIF.h"
#include "driver/qordrv/qordriver.h"

struct tInfo;
struct tRoadEval;
struct tDMLongStep;
struct tDMLatStep;
struct tLinMap;
struct tRU_Route2DynPath;
struct tRU_MultiLane_Strategic;
struct tBdySensor;

// Speed planning of the library: the record its lite tasks take (see QORDrv_IniTaskLod).
struct tQORDrvTask;

// Traffic consideration of the driver and the two traffic targets it reports.
struct tDriverVision {
    int Trf_Consider;        // 1: react to traffic
    double PerceptUpdPeriod; // update period of the traffic perception [s]
    tQORDrvTrfTarget Trf_FOL; // the object followed
    tQORDrvTrfTarget Trf_ONC; // the oncoming object
    int Trf_Overtake;        // 1: overtaking allowed
    int SetIndicator;        // set the indicator when overtaking
};

// Requests of the maneuver layer to the driver and the driver's reaction state.
struct tDriverReCon {
    unsigned DriveMode;  // 0 own profile, 1 at Speed, 2 stop, 3 backwards
    double Speed;        // [km/h]
    double Accel, Decel; // [m/s^2]
    double StopDist;     // [m], -1 none
    double StopTime;     // [s], -1 none
    int StopTask, Task, Task_lat, JunDir;
    double ADAS_LD_Coef, ADAS_LD_T;
    double SteerAng;     // [rad]
    int AddDrivOrder_active;
};

enum { Driver_ConsiderSpeedLimit = 1, Driver_ConsiderTrfLight = 2, Driver_ConsiderStopMarker = 4 };

struct tDriver {
    tQORDrvDr *Drv;      // the library's driver object; NULL while none exists
    tInfo *Inf;          // parameter source: the driver template or the test run
    char *TemplateFName; // "Vehicle.DriverTemplate.FName", NULL when absent
    int InitOK;          // 1 once Driver_New completed
    int LatActive;       // "Driver.Lat.Active" as read back
    int DrivMaxSpeed;    // "Driver.Long.DrivMaxSpeed" set
    int nCycle;          // Driver_Calc calls since reset
    int MultiStepPeriod; // vehicle-state hand-over period in cycles
    int DebugGroups;     // quantity groups to declare
    int Debug;           // "Driver.Debug"
    char *KnowlFName;    // full path of the driver results file
    tRoadEval *RoadEval;    // route evaluation of the driver (mode 1, flags 376)
    tRoadEval *RoadEvalXYZ; // position queries only
    // The route lane-change question's own handle (as RoadEval): the library asks it in the
    // cycle while its worker may read the route through RoadEval.
    tRoadEval *RoadEvalLC;
    tBdySensor *RefPoint; // the driver's reference point; NULL: the vehicle's point of interest
    int SteerMode;       // 2 steering by torque, 1 by angle
    struct {
        double Ang, AngVel, AngAcc, Trq;
    } Steer;
    struct {
        double RollAng, RollVel;
    } Rider;
    tLinMap *GasMap, *GasMapInv; // gas transfer characteristic and its inverse, or NULL
    // The library's brake and brake lever are forces up to the knowledge's full-travel forces
    // [N]; the layer's are positions 0..1.
    double BrakeFMax, BrakeLeverFMax;
    double Gas, Brake, BrakeLever, BrakePark, Clutch;
    int GearNo, GearNoTrgt, SelectorCtrl, Shifting, SetGearNo;
    tDriverReCon ReCon;
    tDriverVision Vision;
    int ConsiderFlags;   // Driver_Consider* bits
    struct {
        int iChange;
        double CF_GGExp, CF_axy;
    } DriveChar;
    int nKnowlWrite;     // knowledge writes of the library during the run
    int AdaptPhase;      // "Adapt.Phase"
    tInfo *KnowlInf;     // in-memory driver results file
    // "VehicleLimits.Date" of the knowledge: read with it, or the time the vehicle limits of
    // this run were learned completely ("" none); the knowledge written carries it.
    char VeLiDate[64];
    int KnowlIncomplete; // the library reported its learning unfinished (message 202)
    double CruisingSpeed; // "Driver.Vel.CruisingSpeed" [km/h]
    double tStart;       // simulation time at which the driver was (re)created
    int SDVIdx;
    double SDV_v;
    int StandStillSteering;
    int DetectLaneChange;
    int LCLinkId, LCLaneDiff;
    double LCOffset;
};

// The driver's perception of traffic by lane: the objects-by-lane evaluator on the ego route's
// dynamic paths and the strategic lane planner, set up by Driver_New.
struct tDriverOBL {
    int Active;          // 1 after a successful set-up
    int nObjMax[3];      // objects per lane and direction, left, own, right side (at most 10)
    int nLanes[3];       // lanes of the left, own and right side (at most 3; own 1)
    double Range[3][2];  // debug copy: minimum and maximum range per side before RangeMin2Back [m]
    tQORDrvObjByLane ResultCopy; // debug copy of the last picture handed to the library
    tObjByLaneOut ModResult;     // the evaluator's result; its object arrays owned here
    tRoadEval *RoadEval;         // "Driver ObjectByLane" on the ego route
    tObjByLane *Module;          // the evaluator (kind Driver), NULL when the set-up failed
    tRU_Route2DynPath *FrontPaths; // dynamic paths ahead
    tRU_Route2DynPath *RearPaths;  // dynamic paths behind
    double RangeMin2Back[3]; // smallest minimum range per side (negative: behind) [m]
    double RangeFrontC;  // smoothed maximum range of the own lane [m]
    double vMin;         // lowest longitudinal speed with a picture [m/s]
    double sRoute;       // last route coordinate, the estimate of the next evaluation [m]
    tRU_MultiLane_Strategic *Strategic; // strategic lane planner, NULL without exit detection
    int StrategicReset;  // 1: the next planner call starts afresh
    int nDeadEnd[3];     // planner: state per side (-2 the lane ends)
    double sDeadEnd[3];  // planner: distance to that end per side [m]
    int dLanesTarget;    // planner: lanes to the target lane
    double PreviewDist;  // planner: preview distance of the paths ahead [m]
};

extern tDriver driver;
extern tDriverVision *d_vision;
extern tDriverOBL Driver_OBL;
extern tDriverOBL *d_obl;
extern int DriverLightsTest; // set only during Driver_Init_Finalize's dry run

// ---- life cycle ----
void Driver_Init(void);
int p_Driver_New_PreMan(tInfo *inf);
int Driver_New(void);
int Driver_Calc(const tDMLongStep *longStep, double dt);
int Driver_Delete(void);
void Driver_Cleanup(void);
int Driver_Init_Finalize(void);
void Driver_Reset(void);
// Quantities of the adapter (program start) and configuration export, from DrivMan_DeclQuants.
void Driver_DeclQuants(void);
void Driver_ExportConfig(void);
// (Re-)declares the quantities inside the library object; NULL points them at dummies.
void driver_AddDynQuant(tQORDrvDr *drv);

// ---- perception of traffic by lane ----
// Set-up for a test run from the driver's parameter source ("Driver.Percept.*"); a failure
// leaves the perception inactive with a warning, the driver drives on without it.
void Driver_ObjByLane_New(tInfo *inf);
void Driver_ObjByLane_Delete(void); // frees everything; the quantities move to dummies
// Route-change observer: binds the perception to the new route; pos is the vehicle's (s, t)
// on it. 0, or -1 after an error.
int driver_ObjByLane_ChangeRoute(tDriverOBL *obl, int routeObjId, const double *pos);

// ---- switching by the maneuver steps ----
void Driver_SetPassiveLonFlag(void);
void Driver_ClearPassiveLonFlag(void);
int Driver_GetPassiveLonFlag(void);
void Driver_SetPassiveLatFlag(void);
void Driver_ClearPassiveLatFlag(void);
int Driver_GetPassiveLatFlag(void);
void Driver_DMan_SetInactive(void);
void Driver_Long_CalcStart(int shiftFlag);
int Driver_Lat_CalcStart(void);
void Driver_Out_SetIdle(void);
// Start of a lite task for a longitudinal or lateral step; 0 or -1.
int Driver_LiteLong_CalcStart(const tDMLongStep *longStep, double dt);
int Driver_LiteLat_CalcStart(const tDMLatStep *latStep, double dt);
// Route change: binds the driver's road handles to the route and has the library plan its
// course there from startPos (s, t on that route), ready within tSync [s]. 0 started, positive
// not possible (no library object, or a course change already running; the handles stay on the
// old route), -1 the route cannot be bound (logged).
int p_Driver_CourseChange_Init(int routeObjId, const double startPos[2], double tSync);
// Every cycle after the start: the library's switch onto the new course with the vehicle at
// pos (s, t) on the new route; flag 0 takes the offset over as whole lanes. 1 switched, 0 not
// yet, negative failure.
int p_Driver_CourseChange_Execute(const double pos[2], int flag);

// ---- reference point ----
// The body sensor RefPoint on the ego vehicle's frame Fr1A that the driver's position and
// motion refer to, at point (Fr1, m) when given; 0, -1 when it cannot be made (logged).
int Driver_RefPoint_New(const double *point);
// (Re)mounts RefPoint at point; 0, -1 (logged) without one or when its frame is missing.
int Driver_RefPoint_Init(const double *point);
// As Driver_RefPoint_Init, then the point's motion computed once.
int Driver_RefPoint_Change(const double *point);

// ---- queries ----
tQORDrvDr *Driver_GetHandle(void);
int Driver_GetAdaptPhase(void); // the driver-adaption phase; 0 while none runs
// The library's learning-phase identifier and the driver parameter version.
void Driver_GetVersions(int *ifVersion, int *paramVersion);
// Text of a learning phase (unknown phases: "%ld (unknown)"); buf of at least 32 bytes.
const char *Driver_PhaseText(int phase, char *buf, int size);

// ---- parameters and knowledge ----
int Driver_Prm_Read_Wrap(tQORDrvParam *param);
int Driver_Prm_Read(tInfo *inf, tQORDrvParam *param);
void Driver_Prm_Write_Knowl(tInfo *inf, const char *prefix, const tQORDrvParam *param);
// 1 when the test run asks for a driver adaption, else 0.
int Driver_Prm_IsAdaptionTestRun(tInfo *testRunInf);
int Driver_Prm_GetVersion(void); // 13

// ---- callbacks handed to the library ----
int Driver_RouteEvalST(double s, double t, double *point);
void Driver_RouteGetXYZ(double s, double t, double *xyz);
int Driver_RouteEnv(double range, tQORDrvRoadEnv *env);
double Driver_RouteLength(tQORDrvRoad *road, const tQORDrvCoursePar *par);
int Driver_RouteClosed(double *sStart, double *len, double size);
int Driver_RoadLeftHandTraffic(void);
int Driver_SDCV_Write(tQORDrvDr *drv, tQORDrvParam *param);
int Driver_Prm_Write_Knowl_Wrap(tQORDrvDr *drv, tQORDrvParam *param);
// The library's traffic sensor: the picture by lane for the request. 0 filled, 1 perception
// inactive, 2 reversing faster than vMin or against the route, -1 route or path evaluation
// failed or the vehicle is off the road, else the evaluator's code; output zeroed unless 0.
int Driver_ObjByLane_Eval(const tQORDrvObjByLaneReq *request, tQORDrvObjByLane *output);
int Driver_ErrorHandler(int id, const char *format, ...) __attribute__((format(printf, 2, 3)));
// Installed when "Driver.Course.DetectLaneChange" is 1: the lanes the route's path crosses where
// it leaves its lane ds [m] ahead of the front axle, the point pos (x, y, z) there. The number of
// lanes (to the right positive; 0 none, also on a road error) and in *offset the lateral
// position [m] of pos from the centre of the lane the crossing starts from (to the left
// positive). Remembers the crossing path, so it answers the same while the route stays on it.
int driver_RoadRouteLaneChange(double ds, const double *pos, double *offset);
