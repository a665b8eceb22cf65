// Start positions: the ego vehicle and its trailers put on the road at test-run start. One
// evaluation handle collects the inputs (road, test-run, vehicle and trailer files), the
// services of the caller (three message functions and a random choice), the progress flags and
// the results; the environment keeps it for the whole test run. Runs in the test-run start
// thread, takes no locks and is not re-entrant (the message and key buffers are shared).
#pragma once

#include "driver/startpos/PositionUtils.h"

#include <cstdint>
#include <string>

struct tInfo;
struct tRoadInst;
struct tRoadEval;

enum { StartPos_nTrailerMax = 20, StartPos_nPathMax = 10 };

// Message function: one finished text; its result is ignored.
typedef int (*tStartPosLogFunc)(const char *text);
// Picks an index 0 .. n-1 from n >= 1 cumulative weights.
typedef int (*tStartPosCDFFunc)(double *cdf, int n);

// Routing of a vehicle: the route it follows, or its dynamic path list.
struct tStartPosRouting {
    int Kind;       // 0 route, 1 route of type pathway, 2 dynamic path list, 3 custom path list
    int RouteId;    // route index (with Kind 0)
    int RouteObjId; // -1 without a route
    int ContMode;   // 0 none, 1 follow path, 2 follow lane
    int nPaths;     // entries of the dynamic path list, at most StartPos_nPathMax
    int PathObjId[StartPos_nPathMax]; // on a route the first holds the path of the start
    double PathEnd[StartPos_nPathMax]; // where the next listed path branches off, or the length
    double PathLen[StartPos_nPathMax]; // usable length from where the previous one joins
};

// Start result of the ego vehicle.
struct tStartPosVhclRes {
    int RouteClosed;    // 1 when the start route is a closed circuit
    double RouteLength; // [m]
    double StartS;      // s of Fr1 on the start route or the start path [m]
    double StartT;      // t there (on a route from its driving path), without the start
                        // maneuver's lane offset [m]
    tStartPosRouting Routing;
    int LinkObjId;      // start link of a start without route and path list, else -1
    double LinkS, LinkT; // Fr1 on that link [m]
    double Heading;     // yaw relative to the road direction at the start [rad]
    double Pos[3];      // Fr1 in Fr0 [m]
    double Rot[3];      // roll, pitch, yaw of Fr1 (R = Rz Ry Rx) [rad]
    double RotMat[9];   // R row by row: its columns are the vehicle's axes in Fr0
    double HitchPos[3]; // the vehicle's hitch in Fr0 [m]
};

// Start result of one trailer.
struct tStartPosTrailerRes {
    double Pos[3];           // trailer frame in Fr0 [m]
    double Rot[3];           // roll, pitch, yaw [rad]
    double RotMat[9];        // row by row
    double HitchFrontPos[3]; // [m]
    double HitchRearPos[3];  // [m]
    double PoiPos[3];        // point of interest between the two hitches [m]
};

// Geometry of the ego vehicle in Fr1 (input positions minus the input system's reference point).
struct tStartPosVhclGeom {
    double HitchPos[3];     // the hitch, zero without a first trailer [m]
    double WheelBase;       // [m]
    double Overhangs;       // front plus rear overhang [m]
    double CoM[3];          // centre of mass [m]
    double RearAxleOffset;  // x of the rear axle minus x of the centre of mass [m]
};

// Geometry of one trailer in its own frame.
struct tStartPosTrailerGeom {
    int Present;
    double CoM[3];
    double RearAxleOffset;
    double HitchFront[3];
    double HitchRear[3];
    double PoiOrientation; // place of the point of interest between the hitches, default 0.5
    char File[512];        // the trailer's file, for the start's messages
    double HintS, HintT;   // road coordinates left for the next trailer's placement [m]
    int VirtHitchActive;
    double VirtHitchPos[3]; // [m]
    double VirtHitchRot[3]; // roll, pitch, yaw [rad]
};

struct tStartPosTrailerSlot {
    tInfo *Inf; // borrowed; NULL: the file named by the test run is read
    int Failed;
};

// The start-position evaluation handle. Every member starts at zero.
struct tStartPosEval {
    tStartPosLogFunc LogF, LogErrF, LogWarnF; // NULL: swallowed
    tStartPosCDFFunc GetIndexFromCDF;
    tRoadInst *Road;
    tInfo *Inf;
    tInfo *InfVeh;       // NULL: the vehicle file named by the test run is read
    int IsMM;            // 1 for a motorcycle
    int ContinueOnError;
    int RoutingFromStart; // 1: the routing follows from the start, "Vehicle.Routing." unread
    int OrderDone;
    int *Order;
    int EgoRouteNeeded;
    int RouteDeferred;   // a new route was asked for but the road must not change
    int EgoDone;
    int EgoFailed;
    tStartPosTrailerSlot TrailerSlot[StartPos_nTrailerMax];
    tStartPosVhclRes VhclRes;
    tStartPosTrailerRes TrailerRes[StartPos_nTrailerMax];
    tStartPosVhclGeom VhclGeom;
    tStartPosTrailerGeom TrailerGeom[StartPos_nTrailerMax];
    int TrafficReady;
    int nTrfObj;
    int AllDone;
    void *TrfObj; // traffic object records (none are made yet)
};

// The result block handed to the caller: the ego result followed by the trailers'.
struct tStartPosResult {
    tStartPosVhclRes Vhcl;
    tStartPosTrailerRes Trailer[StartPos_nTrailerMax];
};

// ---- handle ----

tStartPosEval *StartPos_NewStartPosEval(void); // zeroed; NULL when memory runs out
void StartPos_DeleteStartPosEval(tStartPosEval *h);
void StartPos_Set_LogF(tStartPosEval *h, tStartPosLogFunc fn);
void StartPos_Set_LogErrF(tStartPosEval *h, tStartPosLogFunc fn);
void StartPos_Set_LogWarnF(tStartPosEval *h, tStartPosLogFunc fn);
void StartPos_Set_RU_GetIndexFromCDF(tStartPosEval *h, tStartPosCDFFunc fn);
void StartPos_Set_Road(tStartPosEval *h, tRoadInst *road);
void StartPos_Set_Inf(tStartPosEval *h, tInfo *inf);
void StartPos_Set_InfVeh(tStartPosEval *h, tInfo *inf);
void StartPos_Set_InfTrX(tStartPosEval *h, tInfo *inf, int i); // i outside 0..19: nothing
void StartPos_Set_InfTr(tStartPosEval *h, tInfo *inf);
void StartPos_Set_IsMM(tStartPosEval *h, int isMM);

// The ego start, computed unless a usable one is there, copied into result. randomFlag (in-out)
// becomes 1 when a random choice was made; egoMode 1 allows a new route to be added to the road.
// 0, or -1 (reported through the handle's error function; result untouched).
int StartPos_EgoVehicle_Calc(tStartPosEval *h, tStartPosResult *result, int *randomFlag,
                             const char *projectDir, const char *dataDir, int egoMode);

// ---- pieces of the ego start, also used by the placement of other objects ----

int ego_VehicleStartPos(tStartPosEval *h, int *randomFlag, int egoMode, const char *projectDir,
                        const char *dataDir);
int ego_GetVehicleTrailerParams(tStartPosEval *h, const char *projectDir, const char *dataDir);
// The input system's reference point and the centre of mass relative to it; 0 or -1.
int ego_GetRefPointInputSystem_CoM(tInfo *inf, tStartPosLogFunc errF, double ref[3], double com[3]);
// An optional list of at most maxN numbers: 0 (n values copied), -1 (0 or too many; dst
// untouched), 1 not readable as numbers (the syntax message when the key has a value).
int startPos_GetTableOpt(tInfo *inf, const char *key, double *dst, int maxN, int *n,
                         tStartPosLogFunc errF);
// The object ids of a routing key ("Vehicle.Routing.ObjId", "Traffic.<n>.Routing.ObjId", a
// step's "Routing.ObjId"): a value or the lines of a text, in order, their words as
// ManText_Words splits them, each a whole number as the key readers take one ("0x1C9" and "0711"
// are 457, "455.7" and "455x" are none). The ids end at the first word that is no number at
// all; it and the words behind it are handed to behind (one text, "" when none). The count of
// the ids (the first cap of them into ids; 0 for a missing or empty key), or -1 when a word is
// no whole number, -2 when one lies beyond an int: *bad then holds it.
int startPos_ReadIds(tInfo *inf, const char *key, int *ids, int cap, std::string *bad,
                     std::string *behind);
// The same said through the start's message functions: a word that is no id refused (errF,
// -1): "<label>: '<value>' holds '<word>', which is no whole number" (or "which is out of range
// (<lo> .. <hi>)"), key and file; words behind the ids warned (warnF): "<label>: Words
// '<words>' behind the last field are ignored", key and file. The count otherwise.
int startPos_RoutingIds(tInfo *inf, const char *key, const char *label, int *ids, int cap,
                        tStartPosLogFunc errF, tStartPosLogFunc warnF);
// Z-Y-X angles of a frame given by its unit x and y axes in Fr0.
void startPos_Frame2FreiZYX(const double ex[3], const double ey[3], double *roll, double *pitch,
                            double *yaw);
void vehicle_kin_calc(tStartPosVhclRes *res, const tStartPosVhclGeom *geom);
void trailer_kin_calc(tStartPosTrailerRes *res, const tStartPosTrailerGeom *geom);

// The start point and start frame of res moved ds along and dt across the road: on its route,
// on the path list (paths, nPaths; StartS counted from the first), or on its link (ds and dt
// unused). store 1 puts the path list from the start path on into the routing block. 0 or -1.
int ego_GetStartPos(tRoadInst *road, double ds, double dt, double pos[3], double ex[3],
                    double ey[3], double ez[3], tStartPosVhclRes *res, tStartPosLogFunc errF,
                    int nPaths, const int *paths, int store);

// Global point and yaw of a relative start (start: a position of a relative kind, its reference frame filled)
// through the position computation on a handle of its own, a RelativeRoute's target route bound
// with t from its driving path; st and objId receive the road coordinates and road element of
// the position. 0, -1 or -3.
int ego_GetRelativeStartPos(tRoadInst *road, const char *msg, const tPositionDesc *start, tStartPosLogFunc errF,
                            double pos[3], double *yaw, double st[2], int *objId);

// ---- the road frame under a start ----
// A road-evaluation handle of the start code's queries (point, normal, tangent and lateral
// vector, the lanes beside a path), deleted with the object; h is NULL without road or memory.
struct tStartPosRoadEval {
    tRoadEval *h;
    explicit tStartPosRoadEval(tRoadInst *road);
    tStartPosRoadEval(tRoadInst *road, int evalFlags); // with these evaluation flags
    ~tStartPosRoadEval();
    tStartPosRoadEval(const tStartPosRoadEval &) = delete;
    tStartPosRoadEval &operator=(const tStartPosRoadEval &) = delete;
};

// Point, unit tangent (along growing s), lateral (to the left) and normal of the road at (s, t)
// of a route, link (or junction link) or path, as the road evaluation gives them (point and normal unchanged, the
// frame orthonormal). 0, or -1 off the object.
struct tStartPosFrame {
    double Pos[3], T[3], L[3], N[3];
    int PathObjId;  // route: the path under the point; path: itself; link: -1
    int LinkObjId;  // the link under the point, -1 on a junction
};
// The route s at which a look-ahead s is evaluated: beyond an open route's end (or before its
// start) by at most ext the end itself, farther -1; a closed route wraps it in the evaluation.
int startPos_RouteBound(tRoadInst *road, int routeObjId, double s, double ext, double *sOut);
// On a route, t is measured from the route's driving path (the lane centre it follows) when
// fromPath is set, else from the reference line; ext (>= 0) is how far beyond an open route's
// ends the look-ahead may reach (it is then taken at the end, see startPos_RouteBound).
int startPos_RouteFrame(tRoadInst *road, int routeObjId, int fromPath, double s, double t,
                        tStartPosFrame *f, double ext = 0);
int startPos_LinkFrame(tRoadInst *road, int linkObjId, double s, double t, tStartPosFrame *f);
int startPos_PathFrame(tRoadInst *road, int pathObjId, double s, double t, tStartPosFrame *f);
// The same on the caller's handle h (made with the normal, tangent and lateral flags), which
// allocates nothing; a route is the one bound to h, with t counted as its binding chose.
int startPos_RouteFrame(tRoadEval *h, tRoadInst *road, double s, double t, tStartPosFrame *f, double ext = 0);
int startPos_LinkFrame(tRoadEval *h, tRoadInst *road, int linkObjId, double s, double t, tStartPosFrame *f);
int startPos_PathFrame(tRoadEval *h, tRoadInst *road, int pathObjId, double s, double t, tStartPosFrame *f);
// Route s and t of a point near the route, searched from the hint sHint, t measured as in
// startPos_RouteFrame; 0 or -1.
int startPos_RouteLocate(tRoadInst *road, int routeObjId, int fromPath, const double xyz[3],
                         double sHint, double *s, double *t);
int startPos_RouteLocate(tRoadEval *h, const double xyz[3], double sHint, double *s, double *t);

// What lies under a global point: the link with (s, t) on it, or the junction (link -1); 0, -1
// when the point is on no road.
int startPos_PointOnRoad(tRoadInst *road, const double xyz[3], int *linkObjId, double st[2],
                         int *juncObjId);
int startPos_PointOnRoad(tRoadEval *h, const double xyz[3], int *linkObjId, double st[2], int *juncObjId);
// The lane path of the lane under the point when it lies on that link, or -1.
int startPos_LanePathAt(tRoadInst *road, int linkObjId, const double xyz[3]);
// The path s and t of a point on a path (its foot point within the path's extent); 0 or -1.
int startPos_PathLocate(tRoadInst *road, int pathObjId, const double xyz[3], double *s, double *t);
int startPos_PathLocate(tRoadEval *h, tRoadInst *road, int pathObjId, const double xyz[3], double *s, double *t);
