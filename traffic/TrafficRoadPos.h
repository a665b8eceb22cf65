// Road position of traffic objects: evaluation of a point on an object's routing, taking the
// result over into the object, the dynamic path list (set, align with a leading object), closed
// routes, the global motion quantities, and the start of an object on the road. The object
// cycle and the start placement of the traffic module call these per object; simulation thread.
#pragma once

#include "road/eval/RoadEval.h"

struct tTrafficObj;
struct tTrafficObjPriv;
struct tTrafficMotion;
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
    double CurveXY;  // curvature of the routing's path in x/y at the point, driving direction [1/m]
    double muFric;   // friction coefficient of the surface (0: the road gives none)
    tRoadLaneListExt Lanes;            // lanes across the road at the point (lane section, lane
                                       // under it, up to 30 per side); empty without them
};

enum { TrfRE_InST = 0, TrfRE_InXYZ = 1 };

// The point in on the object's routing into res: 0, the road library's negative code, or -1
// for a missing handle or road, an unknown routing kind, or a point outside a custom path's
// width. inKind TrfRE_InST or TrfRE_InXYZ; ext non-zero adds junction and link data.
int Traffic_RoadEval(const tTrafficObjPriv *priv, int inKind, int ext, const tTrafficRoadEvalIn *in,
                     tTrafficRoadEvalRes *res);
// The road values of res taken over into the object, as every take-over does: routing s and t,
// link and junction data, the road's friction (into the motion record) and slope along the
// object's heading, the lane records (through the lanes hook; "none" without it) and, with
// paths non-zero, the road path and custom path under the object, and the global-search count
// of the routing's handle (with traffic.CalcGlobalSearchCalls, else 0). sRoad, tRoad and t2Ref
// stay the caller's.
void trafficObj_TakeRoadInfo(tTrafficObj *obj, tTrafficObjPriv *priv, const tTrafficRoadEvalRes *res, int paths);
// Takes res over into the object (the values above, sRoad, t2Ref, CoM.tRoad and the road frame;
// tRoad stays the step's): 0, or -1 when the result jumps by more than half an open route's
// length (nothing changes).
int trafficObj_GetInfFromRE(tTrafficObj *obj, tTrafficObjPriv *priv, tTrafficRoadEvalRes *res);
// After a failed evaluation res: sets the end-of-road flag when the point left the routing and
// the object would pass the junction boundary ahead (behind when reversing) within two steps dt.
void trafficObj_EndOfRoadTest(const tTrafficObj *obj, tTrafficObjPriv *priv, const tTrafficRoadEvalRes *res,
                              double dt);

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
// The path list of an object on a route, 200 m ahead of its route position at its path speed,
// from its route-to-path handle: 0, or -1 when the route cannot be evaluated forward there or
// gives no paths (logged as a plain line with the traffic log).
int trafficObj_Route2DynPathCalc(tTrafficObj *pub, tTrafficObjPriv *priv);
// Aligns own's path list with lead's: the paths behind own's current path are dropped, lead's
// paths after own's last are appended (at most TrfDynPath_nMax). Returns own.
tTrafficObjPriv *trafficObj_UpdateDynPathToLeadRoute(tTrafficObjPriv *own, const tTrafficObjPriv *lead);
// Binds the route routeObjId to the road handle h of a traffic routing, the one way every routing
// of the module binds a route: route t counted from the route's driving path (t2Ref = t + t
// offset), as the start positions place objects. h is reset on road first, so that nothing of an
// earlier binding stays. 0, -1 without handle or road, or the road library's code.
int trafficObj_BindRoute(tRoadEval *h, tRoadInst *road, int routeObjId);
// The routing of src into dst: kind, ids, dynamic-path mode and, for path lists, the paths with
// their lengths; a route is bound to dst's evaluation handle when road is given. 0, or -1 when
// that binding fails (logged with name when traffic logging is on).
int CopyObjRoute(tTrafficObjPriv *dst, const tTrafficObjPriv *src, tRoadInst *road, const char *name);
// Restores the routing saved in saved (a path list through trafficObj_SetDynPath without
// messages, a route bound again to the object's handle and its marker handle, the route as
// dynamic paths switched back). 0 or the failing callee's code.
int Set_RouteBack(tTrafficObj *obj, tTrafficObjPriv *priv, const tTrafficObjPriv *saved);
// The routing of frame 1 (motion record's Fr1Routing) for an object one of whose steps needs it
// (NeedsFr1Handle): the record made and Fr1Flag set, at reading. 0, or -1 when memory runs out.
int trafficObj_InitFr1Routing(tTrafficObjPriv *priv);
// Frees the routing of frame 1 of the motion record m (may be NULL) and clears Fr1Flag.
void trafficObj_FreeFr1Routing(tTrafficMotion *m);
// The object's routing into the routing of frame 1 (when the motion record keeps one) with
// s = routing s - Fr12CoM; on a path list that s is kept from being negative by prepending the
// paths leading into the first one, at most TrfDynPath_nMax paths in all.
void adaptFr1Routing(tTrafficObjPriv *priv);
// Prepends to the road-path list ids (n paths, lengths len, reference lengths lenRef) the paths
// leading into its first one while *s, a position on the list, is negative: each one found
// grows *s by its length; the last path drops out once TrfDynPath_nMax are reached. Stops when
// the first path has no predecessor joining within |*s|.
void trafficObj_PrependPredecessorPaths(tRoadInst *road, int *ids, double *len, double *lenRef,
                                        int *n, double *s);
// On a closed route: s wrapped into the loop, the two signed distances (may be NULL) brought
// within half the loop length of zero. Nothing for other routes.
void sMan_ConsiderCircuit(int routeObjId, double *s, double *d1, double *d2);
// Global speeds, accelerations and angle rates of the object from the pose change over dt.
void trafficObj_CalcGlobalMotion(tTrafficObj *obj, tTrafficObjPriv *priv, double dt);

// ---- start positions ----

struct tTrfAdjustReq;
struct tStartPosRouting;
struct tRoadRouteEvalExtRes;

// Takes the start record over into the object: start s and t, route, start orientation, pose,
// road frame (also as the last tangent) and the routing with its path list (at most 10).
void trafficObj_SaveStartPos(tTrafficObj *obj, tTrafficObjPriv *priv, const tTrfObjStartRec *rec);
// Places the object on its start at test-run start. When the public start s, t or orientation
// differs from rec by more than 1e-6, or force is set, *changed becomes 1 and the start is
// computed again by the start positions (rec updated); then the start point is evaluated on the
// routing (binding the handles), rec's road evaluation taken over and the road and motion state
// initialised, at rest when the maneuvers await a start condition. changed may be NULL.
// 0; -1 when the start cannot be adapted.
int TrafficObj_GetPosOnRoad_Start(tTrafficObj *obj, tTrafficObjPriv *priv, tTrfObjStartRec *rec, int force,
                                  int *changed);
// The request of the start positions' adaptation for this object into ifc: the object's routing
// copied into routing (the request points at it) with its evaluation handle, the public start
// values, towing (17 values of the towing object, see tTrfAdjustReq::Lead) or NULL, the
// message callbacks (none for generated objects; plain log lines while simulating) and rec as
// the record to fill.
void trafficObj_AssignStartPosIF(const tTrafficObj *obj, const tTrafficObjPriv *priv, tTrfAdjustReq *ifc,
                                 tTrfObjStartRec *rec, tStartPosRouting *routing, const double *towing);
// The start positions' road evaluation src in the layout of an evaluation on the routing (kind):
// geometry, coordinates, offsets, junction, link and lane data; the road path for routes and
// road-path lists, none for the custom-path kinds (res keeps the custom path it holds: the start
// positions carry none). Returns res.
tTrafficRoadEvalRes *getInfoFromStartPosRoadEval(tTrafficRoadEvalRes *res, const tRoadRouteEvalExtRes *src,
                                                 int kind);
// Road and motion state at the start from res and rec: start s, t and speed of ref when given
// (a trailer's recomputed start), else the object's own; standstill starts it at rest.
void trafficObj_InitPosOnRoadStart(tTrafficObj *obj, tTrafficObjPriv *priv, const tTrafficObj *ref,
                                   const tTrafficRoadEvalRes *res, const tTrfObjStartRec *rec, int standstill);
// Once the first maneuver runs: remembers it as the placement maneuver and adapts the start to
// the start values its first steps take from file channels (without such steps nothing changes).
void trafficObj_AdaptPosForFirstMan(tTrafficObj *obj, tTrafficObjPriv *priv);
// Re-entry after a teleport or after free motion: road, lane and motion state from the
// evaluation res at the centre of mass com with the object axes, the speed after the jump;
// motionKind is the object's for a teleport, 0 at the end of free motion. The pose (t, rotation,
// angles) is the object's already.
void trafficObj_InitPosOnRoadAfterTeleportFreeMotion(tTrafficObj *obj, tTrafficObjPriv *priv,
                                                     const tTrafficRoadEvalRes *res, const double com[3],
                                                     const double heading[3], const double lateral[3],
                                                     const double normal[3], double speed, int motionKind);
// Message callback of the start positions while simulating: the text as a plain log line.
int trfStartPosLogSim(const char *text);
// Puts the object on its start position at test-run start (start record rec), takes the start
// s and t over and sets the speeds and step start values, places its bound once and, on a
// route, fills the path list 200 m ahead. The start is computed again when flag is set or when
// leader (a trailer: its towing object's *out) is set; *out (may be NULL) is 1 when this
// object's start was computed again. 0 or -1.
int Traffic_PlaceOnRoad2(tInfo *run, tTrafficObj *obj, tTrafficObjPriv *priv, tTrfObjStartRec *rec,
                         int flag, int leader, int *out);
