// Autonomous walking of pedestrian traffic objects: the walking speed of an "AutoWalk" step
// towards its target, lowered ahead of speed limits, down to a stand before red traffic lights
// and stop markers, with a small random variation of the acceleration. The maneuver reader owns
// the records (set-up thread); p_Traffic_AutoWalk_Calc runs every object step and allocates
// nothing.
#pragma once

#include "traffic/TrafficStopMarker.h"

#include <cstdint>

struct tInfo;
struct tRoadSpeedEval;
struct tWienerProc;

// The walking record of one object (made by p_Traffic_AutoWalk_Allocate, filled by the object's
// first p_Traffic_AutoWalk_New).
struct tTrafficAutoWalk {
    int initialised;             // the object-level keys are read
    tRoadSpeedEval *SpeedEval;   // speed limits along the object's route (owned), NULL none
    int SpeedEvalRouteObjId;     // the route it is bound to, -1 none
    tAutoDrvStopMarker Stop;     // stop marker ahead, its wait and the one left behind
    uint32_t seed;               // the object's random generator
    double SideOffset;           // largest lateral offset from the route at which walking acts [m]
    double MinSpeed;             // below it the random variation is scaled down [m/s]
    double StandstillVel;        // below it the object stands at a stop marker [m/s]
    double PreviewDist;          // look-ahead of the speed limits, at least 2 [m]
    double PreviewMin;           // least look-ahead of a cycle: 2 [m]
    double curTargetVel;         // target speed of the cycle after the limits [m/s]
    double dist2Stop;            // distance to the next place to stop [m], -1 none
    double Preview;              // look-ahead of the cycle [m]
};

// One AutoWalk step.
struct tTrafficAutoWalkStep {
    double TargetVel;    // the step's walking speed [m/s]
    double AccMax;       // largest acceleration and deceleration [m/s^2]
    double DistStand;    // distance kept to a stop [m]
    double PCtrlSpd;     // gain of the speed controller [1/s]
    double SDAcc;        // deviation [m/s^2] and correlation time [s] of the random acceleration
    tWienerProc *Random; // its filtered noise (owned), NULL when SDAcc is 0
};

// A zeroed walking record, NULL (reported with log: "%s: Failed to allocate autonomous walking
// struct (1)", name for %s).
tTrafficAutoWalk *p_Traffic_AutoWalk_Allocate(const char *name, int log);
// One AutoWalk step read under the step key prefix ("Traffic.%d.Man.%d.LongStep.%d."); the
// first one also reads the object-level keys into walk and makes its speed evaluator on the
// route (routeObjId, the road's first route when negative). NULL on failure (reported with log).
tTrafficAutoWalkStep *p_Traffic_AutoWalk_New(tInfo *inf, const char *prefix, const char *name, int log,
                                             tTrafficAutoWalk *walk, int routeObjId, int seed,
                                             double speedFactor);
// The step's random process for the object step dt; 0, -1 when it cannot be made.
int p_Traffic_AutoWalk_New_dt(tTrafficAutoWalkStep *step, double dt);
// "<prefix>AutoWalk.dist2Stop" and ".curTargetVel" when the group "Traffic-AutoWalk" is selected,
// on walk, or on a placeholder when walk is NULL or useDummy set.
void p_Traffic_AutoWalk_DeclQuants(tTrafficAutoWalk *walk, const char *prefix, int useDummy);
// After a change of route or path: the speed evaluator follows the object's route (the owner
// calls it when pos names a route other than SpeedEvalRouteObjId).
void p_Traffic_AutoWalk_ResetRouteInfos(tTrafficAutoWalk *walk, const tTrfStopPos *pos);
// At the start of a step: random process and stop state reset. 0.
int p_Traffic_AutoWalk_CalcStart(tTrafficAutoWalkStep *step, tTrafficAutoWalk *walk);
// One object step: *speed (the object's walking speed) becomes the new one. frontOffset: from
// the position to the point stops and limits are measured from [m]; dt the object step [s]. 0.
int p_Traffic_AutoWalk_Calc(tTrafficAutoWalkStep *step, tTrafficAutoWalk *walk, double *speed,
                            const tTrfStopPos *pos, double frontOffset, double dt);
// Frees the step with its random process, and the walking record with its speed evaluator
// (either may be NULL; the owner passes a walking record once).
void p_Traffic_AutoWalk_Delete(tTrafficAutoWalkStep *step, tTrafficAutoWalk *walk);
