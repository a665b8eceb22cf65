// Vehicle frames: the axle frame FrX, the horizontal frame FrH and the road frame FrR (the
// front-axle road sensor) derived from the car state once per cycle after the body equations.
// They live in car.Frames; simulation thread; nothing here allocates per cycle.
#pragma once

#include "vehicle/records/CarModel.h"

struct tInfo;

// What the frames need of the vehicle record, which lives above them; the vehicle fills it.
struct tVhclFramesVehicle {
    const int *VehicleModelId; // body variant (1: flexible body); NULL: rigid body
    int *RouteEvalFailed;      // the vehicle's flag of a failing route query; NULL: not kept
    // Hands the sensor's road results to the vehicle record; NULL: nothing.
    void (*p_FARoadSensor_2Vehicle)(const tFARoadSensor *sensor);
};
extern tVhclFramesVehicle Vhcl_Frames_Vehicle;

// ---- life cycle ----

// Identity frames, a cleared road sensor (normal up, unit route and path matrices), the start
// s on the environment's vehicle route, the sensor's x at the front axle; 0.
int Vhcl_Frames_New(tInfo *inf);
// Declares the frames' quantities ("Car.FrX.", "Car.ConA.", "Car.Con.", "Car.Road.").
void Vhcl_Frames_DeclQuants(void);
// Nothing: the road-evaluation handles belong to the car's creation and deletion.
void Vhcl_Frames_Delete(void);

// ---- per cycle (car phase "Sim"), in this order ----

// (wheel contact points of FL FR RL RR, body frames, connected bodies) => FrX, the roll,
// pitch, position, velocity and acceleration of body part A (and B) in FrX.
void Vhcl_Frames_FrX_Calc(void);
// (FrX origin, body yaw, ConBdy1) => FrH and ConBdy1's motion in FrH axes; the horizontal speed.
double Vhcl_Frames_FrH_Calc(void);
// The road evaluations of the car's road sensor; nothing in a model-check run.
void Vhcl_Frames_FrR_Calc(void);

// Point, route and path queries of one road sensor; 0, or the negative code of the point query.
int vhcl_Frames_RoadEvals(tFARoadSensor *sensor);

// ---- route changes ----

// Registers the car's road sensor as a route-change observer of the maneuver layer; 0 or -1.
int p_Vehicle_RegisterRouteChangeObserver(void);
// A route handle reset onto the environment's road and bound to the route routeObjId; when the
// route cannot be bound, the previous one stays bound. 0 or negative.
int vhcl_Frames_RebindRoute(tRoadEvalHdl h, int routeObjId, int pathMode);
// Observer: rebinds the sensor's handles to the route routeObjId, takes s = routePos[0] and
// evaluates at once; 0, or -1 (logged) when a binding fails or sensor is NULL.
int vhcl_Frames_RoadSensor_ChangeRoute(void *sensor, int routeObjId, const double *routePos);
