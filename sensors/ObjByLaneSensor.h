// Objects-by-lane sensors: one objects-by-lane evaluator per active "ObjByLane" assembly entry,
// run at the sensor's mounting point on the ego vehicle's route, its result published under
// "Sensor.ObjByLane.<name>." and its configuration sent once per test run (animation message 53).
// Simulation thread only; instances, handles and result arrays are made at the test-run start,
// the cycle allocates nothing.
#pragma once

#include "driver/env/ObjByLaneIF.h"
#include "sensors/BdyFrame.h"
#include "sensors/SensorCycle.h"

struct tInfo;
struct tRU_Route2DynPath;

enum {
    ObjByLaneSensor_AnimMsgId = 53,     // animation message of the configuration
    ObjByLaneSensor_AnimRecSize = 148,  // bytes of one instance's record in it
    ObjByLaneSensor_NameLenMax = 31,    // longest instance name the message takes
    // Objects reported per lane and direction at most: each is a block of quantities in every
    // lane of its scope, so a count without a bound would declare them for minutes.
    ObjByLaneSensor_nObjMax = 100
};

// One instance. Settings are read at the test-run start; Active, nLanes and Range may be
// written through the dictionary at any time and take effect at the next calculation.
struct tObjByLaneSensor {
    tBdySensor Bdy;                // name, mounting and the point's motion (first field)
    char MsgName[32];              // "ObjectByLane Sensor <i>", for messages
    char visualisation;            // the assembly entry's flag
    int LTDrvOn[ObjByLane_nLaneTypes];   // lane types driven on, handed to the evaluator
    int LTDrvOver[ObjByLane_nLaneTypes]; // lane types that may be driven over
    double VisColor[ObjByLane_nScopes][3][3]; // per scope up to 3 colours r, g, b (0 not given)
    double LaneWidthMin;           // narrower lanes do not count [m]
    double LaneWidthFactor;        // scale of the observer's path widths
    tSensorCycleControl Cycle;     // when the instance computes
    int nObj[ObjByLane_nScopes];   // objects reported per lane and direction
    int Active;                    // 1 computes, anything else only resets the output
    double Range[ObjByLane_nScopes][2]; // window per scope: min <= 0, max >= 0 [m]
    int nLanes[ObjByLane_nScopes];      // lanes evaluated per scope
    int nLanesMax[ObjByLane_nScopes];   // capacity per scope (scope C at most 1)
    double UpdDist;                // re-evaluation distance of object points [m]
    double preview;                // look-ahead of the route-path list [m]
    double sRoute;                 // last route position of the sensor, -1 after set-up [m]
    int RearPaths[ObjByLane_nPathsMax]; // paths passed behind, newest first, -1 unused
    int RouteChanged;              // 1: the next calculation rebuilds RearPaths from the route
    tRU_Route2DynPath *RoutePaths; // this instance's paths ahead and behind on the route (owned)
    tObjByLane *Eval;              // this instance's evaluator (kind 0, owned)
};

// ---- instances ----

extern tObjByLaneOut *ObjByLane;     // results, one per instance (ObjByLaneCountMax slots)
extern tObjByLaneSensor *objByLane;  // instance records, parallel to ObjByLane
extern int ObjByLaneCount;           // instances of the current test run
extern int ObjByLaneCountMax;        // capacity of both arrays
extern int GlobalVisKey;             // 1 when at least one instance is visualised

// ---- life cycle ----

int ObjByLane_Init(void);      // once at start-up: capacity 8; 0, -2 without memory
// At every test-run start: the previous instances deleted, one instance per active entry read,
// its quantities declared, the route handles made and message 53 sent; 0 or a negative code.
int ObjByLane_New(void);
// While simulating, each active instance at its trigger; 0, -1 after the first failing one.
int ObjByLane_Calc(double dt);
int ObjByLane_Delete(void);    // deletes the instances (as the next New does); 0
int ObjByLane_Cleanup(void);   // at shut-down: instances deleted, arrays freed; 0

// ---- settings while running ----

int ObjByLane_SetActive(int i, int active);   // 0 or 1; 0, -5
// Windows of L, C, R: each min <= 0, each max >= 0, else -5 and nothing changes.
int ObjByLane_SetRange(int i, double minL, double maxL, double minC, double maxC, double minR,
                       double maxR);
int ObjByLane_SetNLanes(int i, int nL, int nC, int nR); // each 0 .. 3, else -5 and no change

// ---- look-ups ----

int ObjByLane_FindIndexForName(const char *name);     // index or -1
int ObjByLane_GetMountFrame(int i);                   // mount-frame id, -1 out of range
tInfo *ObjByLane_GetAssemblyInfoFile(int i);          // NULL out of range
int ObjByLane_GetAssemblyInfoFileIndex(int i);        // -1 out of range
tObjByLaneOut *ObjByLane_GetByIndex(int i);           // NULL out of range

// ---- inside the module ----

// Builds and publishes message 53 of the current instances: 0, -2 when it would exceed the
// channel's limit, -5 for a name longer than 31 characters (nothing sent, logged).
int obl_SendAnimMsg(void);
// The route-change observer registered with the maneuver layer: every instance's handles move
// to the new route, and each rebuilds its rear paths at its next calculation. 0, -1 (logged).
int SensorRouteChangeObserverFcn(void *user, int routeObjId, const double *routePos);
