// Road sensors: the road at a preview point ahead of the ego vehicle, placed along its route (and
// the driving path on it), fixed to the vehicle, or along the route for road markers only; one
// instance per active "Road" assembly entry. The lane choice from a lane list also serves the
// vehicle frames and the traffic objects. Simulation thread only; the cycle allocates nothing.
#pragma once

#include "driver/env/TrafficObj.h"
#include "road/eval/RoadEval.h"
#include "sensors/BdyFrame.h"
#include "vehicle/records/VhclFrameRecords.h"

struct tInfo;

// How the preview point is placed (the setting PreviewMode).
enum tRoadSensorMode {
    RoadSensorMode_AlongRoute = 0,    // "AlongRoute" (also "AlongRoad"): route s ahead
    RoadSensorMode_AlongVhcl = 1,     // "AlongVhcl": a point fixed to the vehicle
    RoadSensorMode_OnlyRoadMarker = 2 // "OnlyRoadMarker": the next marker along the route
};

enum {
    RoadSensor_nMarkerAttribMax = 32 // marker parameters a record holds
};

// One lane as reported: LaneId (index on its side, -1 none), isRight, Width, tMidLane, Type.
typedef tTrafficLane tRoadSensorLane;

// Lanes across the road at a position: the counts, the actual lane (index on its side, -1 none,
// and whether it lies right of the reference line), then the lanes of each side outward from
// the reference line.
struct tRoadSensorLaneList {
    int nLeft, nRight; // lanes in use on each side
    int iAct;          // actual lane's index on its side, -1 none
    int ActIsRight;    // 1 when the actual lane lies right of the reference line
    tRoadLaneListEntry Left[ROAD_LANELIST_MAX], Right[ROAD_LANELIST_MAX];
};

// The route or the driving path at the preview point.
struct tRoadSensorDir {
    double t[3];         // point on the route or path at the preview s, Fr0 [m]
    double Tr2Fr0[3][3]; // row-major; columns = tangent, lateral, normal unit vectors, Fr0
    double TrT[3][3];    // its transpose (rows = tangent, lateral, normal)
    double LongSlope;    // longitudinal slope [rad]
    double LatSlope;     // lateral slope [rad]
    double CurveXY;      // curvature in x/y, signed by the driving direction [1/m]
    double DevAng;       // vehicle yaw minus the heading of the route or path there [rad]
    double DevDist;      // lateral offset of the vehicle from the route or path [m]
};

// One instance as other models read it (lane keeping reads the array).
struct tRoadSensor {
    tBdySensor bs;               // mounting; its name is the instance name
    int PreviewMode;             // tRoadSensorMode
    double PreviewDist;          // distance of the preview point ahead [m] (writable quantity)
    int onRoad;                  // 1 while the last evaluation succeeded
    double t[3];                 // road point under the preview point, Fr0 [m] (AlongVhcl)
    double Z_0[3];               // road normal there, Fr0 (AlongVhcl)
    double sPreview;             // route s of the preview point [m] (AlongRoute, OnlyRoadMarker)
    tRoadSensorLaneList Lanes;   // lanes at the preview point (AlongRoute)
    tRoadSensorLane LaneAct;     // the lane of the driving path there (with a path)
    tRoadSensorLane LaneOnLeft;  // its left neighbour, LaneId -1 none
    tRoadSensorLane LaneOnRight; // its right neighbour, LaneId -1 none
    tRoadSensorDir Route;        // the route there (AlongRoute)
    tRoadSensorDir Path;         // the driving path there (AlongRoute with a path)
    struct {
        double Attrib[RoadSensor_nMarkerAttribMax]; // parameters of the last marker found, -1 none
    } RMarker;
};

// ---- instances ----

extern tRoadSensor *RoadSensor;     // instance records, RoadSensorCountMax slots
extern int RoadSensorCount;         // instances of the current run
extern int RoadSensorCountMax;      // capacity of both arrays
extern tRoadSensor RoadSensorDummy; // zeroed record the quantities point at between runs

// ---- life cycle ----

int RoadSensor_Init(void); // once at start-up: capacity 5, records zeroed, attributes -1; 0 or -1
// At every test-run start, after the sensor assembly and the ego route: one instance per active
// entry with its settings, evaluation handles, route-change observer, quantities and the
// configuration message; 0, or -1 after the first error (logged, class EC_Init).
int RoadSensor_New(void);
// Every instance once per cycle, only in state Simulate (outputs hold otherwise); the step is not
// used. A failed evaluation sets onRoad 0 and keeps the other outputs. 0.
int RoadSensor_Calc(double dt);
// At test-run end: quantities to the dummy, every handle deleted, every slot zeroed with
// attributes -1, count 0; 0.
int RoadSensor_Delete(void);
int RoadSensor_Cleanup(void); // at shut-down: RoadSensor_Delete, arrays freed; 0
// Declares the quantities of every instance on its record, or with toDummy on the dummy.
void RoadSensor_DeclQuants(int toDummy);
// Route-change notification (user data: the instance's internal record): the route and path
// handles rebound to the new route (a failure keeps the old one bound). 0, or -1 after
// "RoadSensor Route: failed to select route %d" / "RoadSensor Path: ..." (class EC_Sim) or
// for no record. The marker search stays on the start route.
int RoadSensor_ChangeRoute(void *priv, int routeObjId, const double *routePos);

// ---- look-ups ----

int RoadSensor_FindIndexForName(const char *name); // index or -1
int RoadSensor_GetMountFrame(int i);               // mount-frame id, -1 out of range
tInfo *RoadSensor_GetAssemblyInfoFile(int i);      // NULL out of range
int RoadSensor_GetAssemblyInfoFileIndex(int i);    // i of Sensor.<i>, -1 out of range
tRoadSensor *RoadSensor_GetByIndex(int i);         // NULL out of range

// ---- lanes and headings (also for the vehicle frames and the traffic objects) ----

// (lane list) => the actual lane and its left and right neighbour; a missing one has LaneId -1
// and zero values. An actual index outside its side's list gives no lane at all.
void GetLanesActOnLeftRight(const tRoadSensorLaneList *lanes, tRoadSensorLane *act,
                            tRoadSensorLane *onLeft, tRoadSensorLane *onRight);
// The same for the lane list of a vehicle frame's road evaluation (every lane index taken as 0).
void GetLanesActOnLeftRight2(const tFARoadLanes *src, tRoadSensorLane *act, tRoadSensorLane *onLeft,
                             tRoadSensorLane *onRight);
// The same for the extended lane list of a traffic object's road evaluation; each lane's index
// is its position on its side.
void GetLanesActOnLeftRight3(const tRoadLaneListExt *src, tRoadSensorLane *act,
                             tRoadSensorLane *onLeft, tRoadSensorLane *onRight);
// (direction dir = (x, y), heading yaw [rad]) => yaw minus the direction's heading, in
// [-pi, pi] [rad].
double CalcDeviationAngle(const double dir[2], double yaw);
