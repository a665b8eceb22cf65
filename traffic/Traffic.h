// Traffic objects of the test run and the kinds of autonomous traffic: the module's life cycle
// and cycle as the core calls them, its public record, and what user code reads of the objects.
// The objects' records and lists are in driver/env/TrafficObj.h; they are read with their
// template and behaviour files, declare their quantities, are announced to the visualisation and
// move in every cycle by their maneuvers, their free motion or the ball model.
#pragma once

struct tInfo;
struct tRoadInst;

// The module's public record.
struct tTrafficPublic {
    int nObjs;         // entries in use of the public list ("Traffic.nObjs")
    int nObjsMax;      // size of the public list
    int Freeze;        // while set no object moves (writable after the maneuvers)
    double TimeOffset; // [s] (writable after the maneuvers)
};
extern tTrafficPublic Traffic;
extern int AutoDrvActive; // some autonomous-driving function is needed in this test run

int Traffic_Init(void);
// At every test-run start, with the test run and the environment's road (NULL: no road): the
// ego's route-to-dynamic-path handle for the environment's start route, its bound from the
// vehicle's outer skin, the route-change observer that keeps the handle on the ego route, and
// the "Traffic.N" objects of the test run; 0, 1 without objects, -1 on failure (logged, the
// module left empty).
int Traffic_New(tInfo *testRunInf, tRoadInst *road);
// Every cycle: the ego bound placed (also in the last start cycle), and while simulating the
// ego's dynamic paths 200 m ahead of Vehicle.sRoad on the maneuver layer's route, the objects'
// bounds, and each object's step (at its update rate) in list order, then the trailers'
// (no object moves while Traffic.Freeze is set); negative on failure (logged).
int Traffic_Calc(double dt);
// The distributed simulation's traffic step (app/ sets it; NULL without one): called by
// Traffic_Calc while simulating and not frozen, before the bounds and the objects' steps, so
// that the objects standing for the other programs' cars are placed first; negative fails the
// cycle.
extern int (*Traffic_DistSimCalc)(void);
// 1 when the distributed step of this cycle placed the object of that traffic index: it takes no
// step of its own then (the distributed simulation drives it).
extern int (*Traffic_DistSimPlaced)(int trfId);
int Traffic_Lighting_Calc(double dt); // lights of the traffic objects; negative on failure
int Traffic_Delete(void);
int Traffic_Cleanup(void);

// The route-change observer of the ego's dynamic paths: handle points to the ego's
// route-to-dynamic-path handle (a tRU_Route2DynPath *), which moves to the new route;
// RU_Route2DynPath_ChangeRoute's result, -1 when either pointer is NULL.
int Traffic_UpdateEgoRoute2DynPathHandle(void *handle, int routeObjId, const double *routePos);

// Computes the ego's and its trailers' bounds and mirrors them with their envelopes (the last
// start cycle); 0.
int p_Traffic_UpdateEgo(void);

// ---- for user code ----

struct tLights;
tLights *Traffic_Lights_GetByObjId(int objId); // NULL: no such object or no lights
// Attribute of the running longitudinal / lateral step; 0 without object or motion record.
int Traffic_GetCurStepAttrib_Long(int objId);
int Traffic_GetCurStepAttrib_Lat(int objId);
// An index drawn from the cumulative probabilities cdf[0..n-1] with the test run's seed state.
int StartPos_GetIndexFromCDF(double *cdf, int n);
// Log callbacks of the start positions: the text as an error / a warning (Initialization).
int TrfStartPosLogErr(const char *text);
int TrfStartPosLogWarn(const char *text);

// ---- autonomous traffic kinds ----

int TrfFollow_Register(void);
int TrfLaneChange_Register(void);
