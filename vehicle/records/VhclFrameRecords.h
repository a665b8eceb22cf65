// Records of the vehicle frames that live in the car state: the axle and horizontal frames,
// the lane records and the front-axle road sensor, and the connected-body records the frames
// read and write. Plain records; the road-evaluation handles are owned by the car's creation.
#pragma once

#include "road/eval/RoadEval.h"

// Auxiliary frame (axle frame FrX, horizontal frame FrH); 21 doubles.
struct tVhclFrame {
    double Tr2Fr0[3][3]; // row-major; columns are the frame's x, y, z axis in Fr0
    double t_0[3];       // origin in Fr0 [m]
    double ex[3];        // x axis in Fr0 (row 0 of the transpose of Tr2Fr0)
    double ey[3];        // y axis in Fr0
    double ez[3];        // z axis in Fr0
};
static_assert(sizeof(tVhclFrame) == 21 * sizeof(double), "tVhclFrame holds 21 doubles");

// Lane at the road sensor point.
struct tLaneInfo {
    int LaneId;      // index in its side's lane list, -1 when there is no such lane
    int isRight;     // 1 for a lane right of the reference line
    double Width;    // lane width [m]
    double tMidLane; // lateral position of the lane middle [m]
    int Type;        // lane type
};

// Lane layout at the road sensor point, as the route evaluation delivers it (left and right in
// the direction of travel).
typedef tRoadLaneListExt tFARoadLanes;

// Route or driving-path view of the road sensor.
struct tFARoadDir {
    double Tr2Fr0[3][3]; // row-major; columns = tangent, lateral, normal unit vectors in Fr0
    double TrT[3][3];    // its transpose (rows = tangent, lateral, normal)
    double LongSlope;    // longitudinal slope [rad]
    double LatSlope;     // lateral slope [rad]
    double CurveXY;      // horizontal curvature [1/m] (0 unless enabled)
    double CurveZ;       // vertical curvature [1/m] (0 unless enabled)
    double DevAng;       // heading of the vehicle minus the direction's heading [rad]
    double DevDist;      // lateral coordinate t of the sensor point [m]
};

// Front-axle road sensor: a point on the body's x axis at the front axle, the road under it and
// its place on the vehicle's route and driving path.
struct tFARoadSensor {
    tRoadEvalHdl hRoute; // evaluation along the vehicle's route, or NULL
    tRoadEvalHdl hPath;  // evaluation along the route's driving path, or NULL
    tRoadEvalHdl hGeo;   // point query on the road
    double P_0[3];       // sensor point, Fr0 [m]
    double t[3];         // road point under the sensor point, Fr0 [m]
    double GCS[3];       // longitude [rad], latitude [rad], elevation [m] of the road point
    double n_0[3];       // road surface normal at the road point, Fr0
    double sRoad;        // route coordinate s of the sensor point; start of the next search [m]
    tFARoadLanes Lanes;  // lane layout at the sensor point
    tLaneInfo LaneAct, LaneOnLeft, LaneOnRight; // actual lane and its neighbours
    int LinkObjId;                              // road link under the sensor point
    int onJunction;                             // 1 on a junction
    int JuncObjId;                              // that junction
    int nextJuncObjId;                          // next junction ahead in driving direction, -1 none
    double s2nextJunc;                          // distance along the link to its end ahead [m]
    double s2lastJunc; // distance along the link back to its end behind [m]
    tFARoadDir Route;  // the vehicle's route
    tFARoadDir Path;   // the route's driving path
    int WithCurveXY;   // 1 enables the horizontal curvatures ("Sensor.FARoad.WithCurveXY")
    int WithCurveZ;    // 1 enables the vertical curvatures ("Sensor.FARoad.WithCurveZ")
    double xSensor;    // x of the sensor point in Fr1 (front-axle position) [m]
};

// Connected body: a body part together with its loads, seen as one point (its centre of mass),
// and, for a body part, its view from the axle frame.
struct tCarConBdy {
    double t_1[3];  // position, Fr1 [m]
    double t_0[3];  // position, Fr0 [m]
    double v_1[3];  // velocity, Fr1 axes [m/s]
    double v_0[3];  // velocity, Fr0 [m/s]
    double a_1[3];  // acceleration, Fr1 axes [m/s^2]
    double a_0[3];  // acceleration, Fr0 [m/s^2]
    double Roll_X;  // roll of the part's body frame about the axle frame [rad]
    double Pitch_X; // pitch of the part's body frame about the axle frame [rad]
    double t_X[3];  // position relative to the axle frame's origin, FrX axes [m]
    double v_X[3];  // velocity, FrX axes [m/s]
    double a_X[3];  // acceleration, FrX axes [m/s^2]
};
