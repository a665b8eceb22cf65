// Maneuver execution of a traffic object: the per-object cycle that waits for the list's start
// condition, runs the maneuver control, starts and evaluates the active longitudinal and lateral
// steps, adds the superimposed sinus and combines the speeds; the step starts and evaluations
// themselves. The module cycle calls trafficObj_CalcPosWithManeuver once per object step for
// every maneuver-driven object (after advancing the object time). Simulation thread; nothing
// here allocates.
#pragma once

struct tTrafficObj;
struct tTrafficObjPriv;
struct tTrafficMotion;
struct tTrafficManStep;
struct tTrafficTeleport;

// ---- cycle and maneuver control ----

// One object step: 0 always; a failure deactivates the object with force.
int trafficObj_CalcPosWithManeuver(tTrafficObj *pub, tTrafficObjPriv *priv);
// Ends reached steps, moves the maneuver state machines and enters the steps of a new maneuver,
// repeated until the indices settle. 0; -1 when the re-attachment after free motion failed.
int TrafficObj_CalcManCtrl(tTrafficObj *pub, tTrafficObjPriv *priv);
// Start snapshot of the step j of maneuver i (negative: all steps) and clearing of its flags.
void trafficObj_ResetStepLong(tTrafficObj *pub, tTrafficObjPriv *priv, tTrafficMotion *m, int i,
                              int j);
// The same for a lateral step; the remaining s_abs distance of that step, else 0.
double trafficObj_ResetStepLat(tTrafficObj *pub, tTrafficObjPriv *priv, tTrafficMotion *m, int i,
                               int j);
// Re-attachment to the road after a free-motion step; 0, or -1 without road position.
int trafficObj_ResetMotionAfterFreeMotion(tTrafficObj *pub, tTrafficObjPriv *priv, int j, int i,
                                          int isLong);
// Moves the object along its routing in the position update: path speed and lateral speed over
// the object step time; mode M is the path-following mode. NULL (the default): the speeds are
// only commanded, the pose is left to whoever integrates it.
typedef int (*tTrfPosUpdateFunc)(tTrafficObj *pub, tTrafficObjPriv *priv, int mode);
extern tTrfPosUpdateFunc Traffic_PosUpdateFunc;

// Loop length of the object's route when it is closed, else 0 (also without route or road).
double trafficObj_LoopLength(const tTrafficObj *pub);

// ---- superimposed sinus ----

int DynSup_CalcStart_Sinus(tTrafficObj *pub, tTrafficObjPriv *priv, tTrafficManStep *step,
                           int isLong);
int DynSup_Calc_Sinus(double invDt, tTrafficMotion *m, tTrafficManStep *step, int isLong);

// ---- longitudinal steps ----

// 0 when started or already started; -1 when the step cannot run.
int trafficObj_StartStepLong(tTrafficObj *pub, tTrafficObjPriv *priv, tTrafficManStep *step,
                             int mode);
// Sets the base longitudinal velocity; 0, -1 on a failing computation.
int trafficObj_CalcStepLong(tTrafficObj *pub, tTrafficObjPriv *priv, tTrafficManStep *step,
                            int mode);
// Correction factor of the road-coordinate controller for the error e; mode 0 distance,
// 1 velocity; dir set for a falling target.
double Get_fac_sRouteCtrl(tTrafficObj *pub, tTrafficObjPriv *priv, double e, int mode, int dir);

// ---- lateral steps ----

// 0; -1 when the step cannot run. mode: the position update's path-following mode.
int trafficObj_StartStepLat(tTrafficObj *pub, tTrafficObjPriv *priv, tTrafficManStep *step,
                            int longKind, int longSupKind, int *mode);
int trafficObj_StartLatTransition(tTrafficObj *pub, tTrafficObjPriv *priv, tTrafficManStep *step);
// Sets the base lateral velocity; 0, -1 on a failing computation.
int trafficObj_CalcStepLat(tTrafficObj *pub, tTrafficObjPriv *priv, tTrafficManStep *step,
                           int mode);

// ---- path following set-up and teleport ----

// Prepares the path following of a step: yaw-target flag, first step, the path-following kind
// derived from the step mode (1: 0, 3 and 5: 2, 4: 3, else 1). Returns the kind.
int InitPathST(tTrafficMotion *m, int yawTarget, int mode);
// The jump of a teleport request (a teleport step, a step-shaped lateral transition or the jump
// to a trajectory's start): the pose found for it, then road and motion state re-initialised.
// reset non-zero resets the steering and course states. 0, or -1 when no position was found.
int longDyn_CalcStart_Teleport(tTrafficObj *pub, tTrafficObjPriv *priv, tTrafficManStep *step,
                               tTrafficTeleport *req, int mode, int reset);

// ---- tracking and follow trajectory ----
// The tracking and follow-trajectory kinds of the step switches: starts and evaluations of
// longitudinal (Tracking, FollowTraj) and lateral (Tracking, FollowTraj) steps. Same results as
// the switches they serve; mode as there (lateral start: the position-update mode by reference).
int trafficObj_StartStepLong_Follow(tTrafficObj *pub, tTrafficObjPriv *priv, tTrafficManStep *step, int mode);
int trafficObj_CalcStepLong_Follow(tTrafficObj *pub, tTrafficObjPriv *priv, tTrafficManStep *step, int mode);
int trafficObj_StartStepLat_Follow(tTrafficObj *pub, tTrafficObjPriv *priv, tTrafficManStep *step, int *mode);
int trafficObj_CalcStepLat_Follow(tTrafficObj *pub, tTrafficObjPriv *priv, tTrafficManStep *step, int mode);
// Start of a lateral follow-trajectory step: the trajectory joined from the object's state, the
// jump to its start when it asks for one, the path following prepared. A trajectory that ended
// at once marks the step done and ended and sets *mode to 0. 0, or -1 on failure.
int latDyn_CalcStart_FollowTraj(tTrafficObj *pub, tTrafficObjPriv *priv, tTrafficManStep *step,
                                int *mode);
