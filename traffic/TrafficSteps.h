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
// the object step time; mode M is the path-following mode. The default is the motion
// integration (trafficObj_PosUpdate); NULL: the speeds are only commanded, the pose is left to
// whoever integrates it.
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
// Transition of a lateral step towards its target (y: the offset; the other kinds: the target
// tRoad); a step-shaped transition with a jump request jumps there at once. 0; -1 on a refused
// or failed jump.
int trafficObj_StartLatTransition(tTrafficObj *pub, tTrafficObjPriv *priv, tTrafficManStep *step);
// Target tRoad of a lane offset: the offset itself, or with a reference entity the offset from
// the centre of that entity's lane. 0; -1 when the position or the relative target is not found.
int trafficObj_StartLaneOffset(tTrafficObj *pub, tTrafficObjPriv *priv, tTrafficManStep *step,
                               double *target);
// Target tRoad of a lane change (the lane-change half of the step); mode "new" into a lane of the
// same direction moves the object onto that lane's path (target: the offset from its centre).
// msg writes the warning of an ignored change. 0 with target; 1 ignored (target = tRoad); -1 on
// failure (target = tRoad, routing as before).
int LatDyn_LaneChange_Get_y(tTrafficObj *pub, tTrafficObjPriv *priv, tTrafficManStep *step, int msg,
                            double *target);
// The routing of the routing-change half of data (route or path list) becomes the object's,
// with the object placed on it; check: the route must pass the object's link or junction and
// run along the object. msg writes the warning of a refusal. 0 applied; 1 refused (routing as
// before).
int LatDyn_PathChange(tTrafficObj *pub, tTrafficObjPriv *priv, const tTrafficManStep *data, int msg,
                      int check, int mode);
// Sets the base lateral velocity; 0, -1 on a failing computation.
int trafficObj_CalcStepLat(tTrafficObj *pub, tTrafficObjPriv *priv, tTrafficManStep *step,
                           int mode);

// ---- path following set-up and teleport ----

// Prepares the path following of a step: yaw-target flag, first step, the path-following kind
// derived from the step mode (1: 0, 3 and 5: 2, 4: 3, else 1). Returns the kind.
int InitPathST(tTrafficMotion *m, int yawTarget, int mode);
// The jump of a teleport request: req NULL takes the target, routing and start velocity of the
// teleport step (its longitudinal half); a given req (the jump to a trajectory's start) is a
// global target pose with the request's routing and speed. The pose found for it, road and
// motion state re-initialised, the routing applied; mode 3 to 5 take the target for the centre
// of mass (rear axle for 4). reset non-zero also zeroes the longitudinal acceleration. 0, or -1
// when no position was found.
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
