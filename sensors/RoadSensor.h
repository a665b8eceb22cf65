// Road sensors: road and route at a preview point: the sensors of this kind mounted on the vehicle.
// So far none is configured: a vehicle without them. The choice of the actual lane and its
// neighbours from a lane list also serves the traffic objects.
#pragma once

#include "driver/env/TrafficObj.h"
#include "road/eval/RoadEval.h"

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

int RoadSensor_Init(void);      // once at start-up; 0
int RoadSensor_New(void);       // at every test-run start; 0, negative on failure
int RoadSensor_Calc(double dt); // one step of every sensor; negative on failure
int RoadSensor_Delete(void);    // at test-run end
int RoadSensor_Cleanup(void);   // at shut-down

// (lane list) => the actual lane and its left and right neighbour; a missing one has LaneId -1
// and zero values. An actual index outside its side's list gives no lane at all.
void GetLanesActOnLeftRight(const tRoadSensorLaneList *lanes, tRoadSensorLane *act, tRoadSensorLane *onLeft,
                            tRoadSensorLane *onRight);
// The same for the extended lane list of a traffic object's road evaluation; each lane's index
// is its position on its side.
void GetLanesActOnLeftRight3(const tRoadLaneListExt *src, tRoadSensorLane *act, tRoadSensorLane *onLeft,
                             tRoadSensorLane *onRight);
