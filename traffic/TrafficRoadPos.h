// Road position of traffic objects: evaluation of a point on an object's routing, taking the
// result over into the object, the dynamic path list (set, align with a leading object), closed
// routes, the global motion quantities, and the start of an object on the road. The object
// cycle and the start placement of the traffic module call these per object; simulation thread.
#pragma once

#include "road/eval/RoadEval.h"

struct tTrafficObj;
struct tTrafficObjPriv;
struct tRoadPath;
struct tRoadPathCurve;
struct tTrfObjStartRec;
struct tRoadInst;
struct tInfo;

// Input of an evaluation: s and t, or x, y, z with s as the hint.
struct tTrafficRoadEvalIn {
    double s, t;
    double x, y, z;
};

// Result of one evaluation on a routing (zeroed before every evaluation).
struct tTrafficRoadEvalRes {
    double xyz[3];   // evaluated point, Fr0 [m]
    double nuv[3];   // road surface normal
    double suv[3];   // unit vector along increasing s
    double tuv[3];   // unit vector along increasing t
    double s, t;     // coordinates on the routing [m]
    double tOff;     // offset of the routing's path from its reference line [m]
    double Width[2]; // left and right width of a custom path at s (0 unknown) [m]
    double s2nextJunc, s2lastJunc;
    int onJunction, LinkObjId, JuncObjId, nextJuncObjId;
    int onRoad;      // 0 when the point left the routing
    const tRoadPath *Path;             // road path under the point (routes, road-path lists)
    const tRoadPathCurve *CustomPath;  // custom path under the point (custom-path lists)
    tRoadLaneListExt Lanes;            // lanes across the road at the point (lane section, lane
                                       // under it, up to 30 per side); empty without them
};

enum { TrfRE_InST = 0, TrfRE_InXYZ = 1 };

// The point in on the object's routing into res: 0, the road library's negative code, or -1
// for a missing handle or road, an unknown routing kind, or a point outside a custom path's
// width. inKind TrfRE_InST or TrfRE_InXYZ; ext non-zero adds junction and link data.
int Traffic_RoadEval(const tTrafficObjPriv *priv, int inKind, int ext, const tTrafficRoadEvalIn *in,
                     tTrafficRoadEvalRes *res);
// Takes res over into the object (sRoad, tRoad, t2Ref, link, junction and lane data, road frame):
// 0, or -1 when the result jumps by more than half an open route's length (nothing changes).
int trafficObj_GetInfFromRE(tTrafficObj *obj, tTrafficObjPriv *priv, tTrafficRoadEvalRes *res);

// One object step on the road towards the target of its step (motion record's PathFollowKind
// and PathST) over the object time step. Course and pedestrian objects put their centre of
// mass on the road point; the vehicle kinds move it along their course with the path speed
// that keeps it at the target and steer towards it. 0; -1 when an evaluation fails (the
// end-of-road flag set when the routing ends within two steps) or the route ended.
int trafficObj_GetPosOnRoad_CoM_ST(tTrafficObj *obj, tTrafficObjPriv *priv);

// Steering angle (motion record's DST) that brings the ground point under the object onto the
// target point lookAhead ahead: PID on the lateral deviation, a deviation offset that fades
// over distance, and with the pilot switch a course-angle and a steady-state yaw-rate part;
// limited in angle and rate. Zeroed at standstill. 0.
int trafficObj_Calc_DSTSteerAng(tTrafficObjPriv *priv, const double ground[3], const double target[3],
                                double lookAhead);

// The path list ids[0 .. n-1] as routing kind (TrfRouting_DynPath or TrfRouting_CustomPath) with
// the dynamic-path mode; a custom path among the ids makes it a custom-path list without
// extension. msg non-zero writes the messages. 0, or -1 for an unknown or unconnected path.
int trafficObj_SetDynPath(tTrafficObj *obj, tTrafficObjPriv *priv, int n, const int *ids, int mode,
                          int kind, int msg);
// Extends the path list ahead of a moving object to cover preview (at least 200 m); nothing for a
// standing object or with the dynamic-path mode 0.
void trafficObj_UpdateDynPath(tTrafficObj *obj, tTrafficObjPriv *priv, double preview);
// Aligns own's path list with lead's: the paths behind own's current path are dropped, lead's
// paths after own's last are appended (at most TrfDynPath_nMax). Returns own.
tTrafficObjPriv *trafficObj_UpdateDynPathToLeadRoute(tTrafficObjPriv *own, const tTrafficObjPriv *lead);
// The routing of src into dst: kind, ids, dynamic-path mode and, for path lists, the paths with
// their lengths; a route is bound to dst's evaluation handle when road is given. 0, or -1 when
// that binding fails (logged with name when traffic logging is on).
int CopyObjRoute(tTrafficObjPriv *dst, const tTrafficObjPriv *src, tRoadInst *road, const char *name);
// Restores the routing saved in saved (a path list through trafficObj_SetDynPath without
// messages, a route bound again to the object's handle). 0 or the failing callee's code.
int Set_RouteBack(tTrafficObj *obj, tTrafficObjPriv *priv, const tTrafficObjPriv *saved);
// On a closed route: s wrapped into the loop, the two signed distances (may be NULL) brought
// within half the loop length of zero. Nothing for other routes.
void sMan_ConsiderCircuit(int routeObjId, double *s, double *d1, double *d2);
// Global speeds, accelerations and angle rates of the object from the pose change over dt.
void trafficObj_CalcGlobalMotion(tTrafficObj *obj, tTrafficObjPriv *priv, double dt);

// Re-entry after a teleport or after free motion: road, lane and motion state from the
// evaluation res at the centre of mass com with the object axes, the speed after the jump;
// motionKind is the object's for a teleport, 0 at the end of free motion.
void trafficObj_InitPosOnRoadAfterTeleportFreeMotion(tTrafficObj *obj, tTrafficObjPriv *priv,
                                                     const tTrafficRoadEvalRes *res, const double com[3],
                                                     const double heading[3], const double lateral[3],
                                                     const double normal[3], double speed, int motionKind);
// Puts the object on its start position at test-run start (start record rec), takes the start
// s and t over and sets the speeds and step start values; leader is the placement result of the
// towing object (trailers), *out this object's. 0 or -1.
int Traffic_PlaceOnRoad2(tInfo *run, tTrafficObj *obj, tTrafficObjPriv *priv, tTrfObjStartRec *rec,
                         int flag, int leader, int *out);
// Takes the start record over into the object: start s and t, pose, road frame, routing.
void trafficObj_SaveStartPos(tTrafficObj *obj, tTrafficObjPriv *priv, const tTrfObjStartRec *rec);
// Places the object at its start s and t on its routing and initialises its road and motion
// state; standstill non-zero starts it at rest. 0, or the failing evaluation's code.
int TrafficObj_GetPosOnRoad_Start(tTrafficObj *obj, tTrafficObjPriv *priv, int standstill);
