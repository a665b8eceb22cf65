// Start positions of traffic objects: the per-object start record, the template files that hold
// an object's description (found in the data directories, read once and shared), the reader of
// the object description and of the start-position keys (kind, values, lane words,
// orientation), the reference entity of a relative start, the dynamic path list of the routing
// and the preview of all objects. Runs at test-run start in one thread; the key and message
// buffers are shared, so nothing here is re-entrant.
#pragma once

#include "driver/startpos/StartPosition.h"
#include "road/eval/RoadEval.h"

#include <string>
#include <vector>

struct tInfo;
struct tRoadInst;
struct tRoadPath;

// Object classes (ObjClass) and motion kinds (MotionKind) of a traffic object.
enum {
    TrfCls_Unknown = -1, TrfCls_Toy, TrfCls_Animal, TrfCls_People, TrfCls_Bicycle,
    TrfCls_Motorcycle, TrfCls_Car, TrfCls_Van, TrfCls_Caravan, TrfCls_Bus, TrfCls_Coach,
    TrfCls_Truck, TrfCls_Truck_Semi, TrfCls_Trailer
};
enum { TrfMK_Course = 0, TrfMK_4Wheel, TrfMK_2Wheel, TrfMK_Pedestrian, TrfMK_Ball, TrfMK_SemiTrailer };
// Object kinds (ObjKind).
enum { TrfOK_Movable = 0, TrfOK_StatWithName = 1, TrfOK_Other = 2 };
// Reference points of a relative start.
enum { StartPosRef_Fr1 = 0, StartPosRef_CoM = 1, StartPosRef_RearAxle = 2 };

// One traffic object during the start-position computation. Created zeroed.
struct tStartPosTrfObj {
    int Failed;        // 1: no usable start; every later step skips the object
    void *EvalHdl;     // evaluation handle of the routing (road evaluation for routes and path lists)
    int StartKind;     // tPositionKind of the start
    int RefByRelRoute; // 1 when another object starts relative to this one's route
    double RefRot[3];  // roll, pitch, yaw of the reference entity [rad]
    int MotionKind;    // TrfMK_*
    int ObjClass;      // TrfCls_*
    int ObjKind;       // TrfOK_*
    char Name[10];     // at most 9 characters, always terminated
    int Index;         // object number: its messages and, unless KeyPrefix is set, its keys
    const char *KeyPrefix; // NULL, or the prefix its keys stand under when they are not the
                           // object's own (the traffic generator reads every object it makes
                           // under one number of its own creation set)
    int MovableTrailer; // Movable and of class Trailer
    int MovesAtStart;   // Movable, no free motion, with a start speed or a maneuver
    double OverhangFront, OverhangRear; // [m]
    double FrameHeight; // object frame above the road [m]
    double Length, Width, Height; // [m]
    double ZOffset;     // [m]
    double Fr12CoM;     // centre of mass ahead of the frame origin [m]
    tStartPosTrfObj *Lead; // the object pulling this trailer
    int HasTrailer;
    int AnimateHitch;
    int Movable;
    int Frozen;         // Movable but never moves: frozen at the end of no maneuver
    double CoM2RearHitch;    // [m]
    double CoM2RearAxle;     // after the short-overhang rule of parked cars [m]
    double RearHitchZ;       // [m]
    double FrontHitchZ;      // [m]
    double CoM2FrontHitch;   // [m]
    double CoM2RearAxleSemi; // before that rule, for semitrailers [m]
    int RearHitchObjId, RearHitchDir;
    double RearHitchS, RearHitchT;
    double RearHitchPos[3];
    int HitchPathObjId[StartPos_nPathMax], nHitchPaths;
    double AxisX[3], AxisZ[3];
    double CoMPos[3];
    double FrontHitchPos[3];
    double StartRot[3];
    double StartRotMat[9];
    double StartS, StartT;
    double Fr1Pos[3];
    double FrameAxes[9], BaseAxes[9];
    double GlobRotMat[9]; // row by row
    double RoadRotMat[9];
    tStartPosRouting Routing;
    tRoadRouteEvalExtRes RoadRes; // the last routing evaluation of the start
};

// The template file of one object.
struct tStartPosTemplate {
    tInfo *Inf;
    char *Path;  // resolved path, owned
    int Owned;   // 1: this entry deletes Inf; 0: lent by an earlier entry or by the caller
};

// The resolved reference of a relative start.
struct tStartPosRefFrame {
    double Pos[3];    // reference position (moved to the reference point, except RelativeObject) [m]
    double Offset[3]; // reference point in the reference object's frame [m]
    double Rot[3];    // roll, pitch, yaw of the reference object [rad]
};

// What the preview lists of one traffic object.
struct tTrfObjPreview {
    int Index;
    char Name[12];
    char *Geometry; // owned, "" by default
    int MotionKind;
    double Length, Width, Height;
    double Color[3];
    double ZOffset, Fr12CoM;
    double Fr12Obj;          // frame origin to the object (front hitch x of a movable trailer) [m]
    double RearHitchX, RearHitchZ; // from the frame origin, 0 unless the hitch is animated [m]
};

struct tTrfPreviewReq {
    tStartPosLogFunc LogErrF, LogWarnF;
    const char *const *SearchDirs; // NULL-terminated, may be NULL
    const char *ProjectDir, *DataDir;
    int nObj;              // out
    tTrfObjPreview *Obj;   // out: allocated here, released by Traffic_FreeObjParams_Preview
};

// ---- key rules ----

// prefix + key in the shared key buffer (at most 2047 characters).
const char *trafficSPKey(const char *prefix, const char *key);
// The start-key prefix of object n ("Traffic.%d.") and its label ("Traffic object %d").
void trafficSPPrefix(int n, char prefix[32], char label[32]);
// The same for a record: its label by its number, its prefix its KeyPrefix when set.
void trafficSPRecPrefix(const tStartPosTrfObj *rec, char prefix[32], char label[32]);

// ---- template files ----

// Joins n components ('\\' becomes '/', separators collapse, an absolute component restarts)
// into *dst, a buffer of 4097 bytes allocated here when *dst is NULL. 0.
int PathJoin(char **dst, int n, ...);
int PathJoin3(char **dst, const char *a, const char *b, const char *c);
int PathJoin4(char **dst, const char *a, const char *b, const char *c, const char *d);
// The same for two components, keeping repeated separators (a leading "//" survives).
int PathJoinDoubleAllowed(char **dst, int n, ...);
// Entry n takes the file the test-run key names, under <data>/kindDir[/subKindDir], shared
// with an earlier entry of the same path. 0, or -1 (entry n then holds no file).
int trafficObj_initializeTemplateInfofileHandle(tInfo *inf, tStartPosTemplate *entries, int n,
                                                tStartPosLogFunc errF, tStartPosLogFunc warnF,
                                                const char *projectDir, const char *dataDir,
                                                const char *const *searchDirs, const char *key,
                                                const char *kindDir, const char *subKindDir,
                                                const char *label);
// Releases n entries (deleting owned files, freeing paths) and the array.
void trafficObj_FreeTemplates(tStartPosTemplate *entries, int n);

// ---- object description ----

// An optional table: the test-run key prefix+key when it exists, else key of the template.
// Copies the numbers when they fit capacity; the row count (also in *count), 0 when nothing was
// taken. A malformed table is reported; the destination then stays as it was.
int trafficSPGetTableOpt(tInfo *inf, tInfo *tmpl, const char *prefix, const char *key, double *dst,
                         int capacity, int columns, int *count, tStartPosLogFunc errF);
// Reads the description of object n into rec; *freeMotion becomes 1 with "FreeMotion". 0 or -1.
int trafficObj_GetInfofileParam(tInfo *inf, tInfo *tmpl, tStartPosTrfObj *rec, int n, int *freeMotion,
                                tStartPosLogFunc errF, tStartPosLogFunc warnF);
// The records of all traffic objects of the handle's test run, with their names, templates and
// descriptions. lent: the caller's template files (one per object) instead of reading them;
// keep: receives the template entries (also after a failure), else they are released. 0 or -1.
int traffic_Initialize(tStartPosEval *h, const char *projectDir, const char *dataDir, tInfo *const *lent,
                       tStartPosTemplate **keep, const char *const *searchDirs);

// ---- number fields of a text ----
// A value of several fields, words among them (a start position with its lane word, a traffic
// step's "Dyn" or "Limit", a row of a recording), is split by ManText_Words
// (driver/manctrl/ManText.h), its words judged as the parameter readers judge a word
// (iWordNumber, iWordWhole), so that one text means one number in every reader; a text of
// numbers only is read by iTextNumbers.
// The numbers of a text (iTextNumbers), lo .. hi of them (at most hi stored into v): their
// count, or -1 when the count lies outside or a word is no number as a whole.
int startPos_TextNumbers(const char *text, double *v, int lo, int hi);

// ---- start kinds, values and references ----

// Kind, object id, count of start values (0: none) and reference name of a start. 0, or -1 when
// "StartPos.ObjId" is no whole number (refused by key and file, counted; *objId = -1).
int trafficObj_GetStartPosition_KindObjId(tInfo *inf, tRoadInst *road, int *nValues, int *objId, int *kind,
                                           tStartPosLogFunc warnF, const char *prefix, const char *label,
                                           const char **refName, int isEgo);
// The orientation of a start of that kind. 0 or -1.
int trafficObj_GetOrientation_Params(tInfo *inf, int kind, tOrientationDesc *orient, tStartPosLogFunc errF,
                                     tStartPosLogFunc warnF, const char *label, const char *prefix, int isEgo);
// The position description of a start (desc->Orient must point to a record; desc->Kind holds
// the kind used when the type gives no values). rec may be NULL (the ego). *refSlot receives
// the reference frame block of a relative kind (else NULL). 0, -1, or -3 when a Link start of
// the ego finds no link.
int StartPos_GetPosition_Params(tInfo *inf, tRoadInst *road, tStartPosTrfObj *rec, tStartPosLogFunc errF,
                                tStartPosLogFunc warnF, tStartPosLogFunc infoF, tPositionDesc *desc,
                                const char *label, const char *prefix, const char **refName,
                                double **refSlot, int isEgo, int isPedestrian);
// The reference entity of a relative start: "Ego", "Trailer" (the ego's first trailer) or a
// traffic object's Name. Fills frame and the reference and routing parts of desc. 0 or -1.
int trafficObj_GetReferenceEntity_Params(const char *refName, const char *label, tStartPosLogFunc errF,
                                         tStartPosRefFrame *frame, tPositionDesc *desc,
                                         tStartPosTrfObj *recs, int nRecs, const tStartPosVhclRes *ego,
                                         const tStartPosTrailerRes *trailer, int egoFailed, int trailerFailed,
                                         int refPointType, const tStartPosVhclGeom *egoGeom,
                                         const tStartPosTrailerGeom *trailerGeom);
// Roll, pitch and yaw of a rotation matrix (row by row).
void startPos_RotMat2Angles(const double R[9], double rpy[3]);

// The visual description of every traffic object, without start positions. 0 or -1.
int Traffic_GetObjParams_Preview(tInfo *inf, tTrfPreviewReq *req);
void Traffic_FreeObjParams_Preview(tTrfPreviewReq *req);

// ---- dynamic paths of the routing ----

// The routing becomes a list of count paths (at most 10) with its ends and lengths; report 0
// keeps quiet. 0 or -1.
int startPos_trafficObj_SetDynPath(tStartPosRouting *routing, tRoadInst *road, int count, const int *ids,
                                   int contMode, int report, tStartPosLogFunc errF, tStartPosLogFunc warnF,
                                   int objNo);
// Where on path the list enters it (after prev) and leaves it (before next; -1 none), and the
// length between. Any output may be NULL. 0, or -1 when a neighbour is not connected.
int startPos_DynPath_GetLenRef(tRoadInst *road, int path, int prev, int next, double *sStart, double *sEnd,
                               double *len);
int startPos_DynPathCurve_GetLen(tRoadInst *road, int path, int prev, int next, double *sStart, double *sEnd,
                                 double *len);
// Drops the paths in front of the current one (curPathObjId, -1 none) from a path list.
void trafficObj_ShiftDynamicPaths(tStartPosRouting *routing, int curPathObjId);
// A path of a junction or road side to begin a path list with: the nearest start point among
// the paths with traffic, chosen by their densities when several are equally near. 0 or -1.
int trafficObj_GetPathOnJunction(tRoadInst *road, const char *name, tStartPosLogFunc errF,
                                 tStartPosCDFFunc cdf, int *randomUsed, int parentObjId, const double pt[3],
                                 int *pathObjId);

// ---- positions behind an object ----

// Road coordinates st0 on objId (of position kind `kind`) moved d along the yaw rot[2] (negative:
// back) into st and *objIdOut: routes must stay at s >= 0; paths and lanes (given by their path)
// cross into predecessors; links cross direct junctions, *dir (+1 along, -1 against the link's s)
// followed and updated there, set to 1 for the other kinds. 0, or -1 with the last values reached.
int goToPosRearST(tRoadInst *road, double st[2], int *objIdOut, int *dir, double d, int kind, int objId,
                  const double st0[2], const double rot[3]);
// Puts predecessors of ids[0] in front of the path list (ids, ends, lens; ends and lens may be
// NULL; *count entries, at most maxLen kept) until *s, counted on the first path, is no longer
// negative; once: exactly one predecessor from s 0. hints (may be NULL) are preferred from the
// last backwards. 1 when s lies on the list, 0 when no (suitable) predecessor exists.
int startPos_LookForPredecessorPaths(tRoadInst *road, int *ids, double *ends, double *lens, int *count, int maxLen,
                                     double *s, int once, const int *hints, int nHints);

// ---- the pose on the road at the start ----

// The routing evaluated at query (s, t, x, y, z): mode 0 at (s, t), 1 the routing position of
// (x, y, z); *hdl is the routing's handle (road evaluation, path-curve evaluation for custom
// paths). res is cleared first and holds the result of every routing kind in the same layout.
// The road library's code (0 found), -1 without handle.
int startPos_traffic_RoadEval(const tStartPosRouting *routing, void **hdl, tRoadInst *road, int mode, int extended,
                              const double query[5], tRoadRouteEvalExtRes *res);
// The global pose of an object placed at StartS, StartT with StartRot/StartRotMat: its road
// frame, centre of mass, frame origin and axes; a semitrailer's king pin at its lead's hitch;
// parked vehicles on their wheels. 0, or -1 for a semitrailer before its routing.
int trafficObj_GetPosOnRoad_Start(tRoadInst *road, tStartPosTrfObj *rec, tStartPosLogFunc errF,
                                  tStartPosLogFunc warnF);
// The record of the trailer named by "Traffic.<n>.TrailerName": its index, -1 when none is
// named, -2 (reported) when no record of that name is a trailer.
int startPos_traffic_GetTrailerId(tInfo *inf, const tStartPosTrfObj *recs, int n, int nRecs, tStartPosLogFunc errF);

// ---- the routing of a traffic object at the start ----

// A start position placed on the road: global position and rotation (row by row, its columns the
// object's axes), road coordinates and the road element they are on.
struct tTrfStartRes {
    double Pos[3];
    double Rot[9];
    double st[2];
    int ObjId;
};

// The routing block of rec: from the start position (objects that do not move, or fromStart
// without a relative route start referring to the object), from "Routing.Type" and
// "Routing.ObjId", or a semitrailer's from its lead. 0 or -1.
int trafficObj_GetRouteInfo(tInfo *inf, tRoadInst *road, tStartPosTrfObj *rec, tStartPosLogFunc errF,
                            tStartPosLogFunc warnF, int fromStart);
// Walks the path list (and, with a continuation, the successors beyond it) until the start lies
// on the first path: sMode compares *s (beyond sEnd of the first path by at most the object's
// length) with the paths' extents, else start's point is evaluated on each. Passed paths are
// recorded (passed may be NULL). *s becomes the start on the new first path. 0 or -1.
int trafficObj_LookForFurtherPaths(double sEnd, double *s, const tTrfStartRes *start, int sMode, tRoadInst *road,
                                   tStartPosTrfObj *rec, const char *label, const char *suffix,
                                   tStartPosLogFunc errF, tStartPosCDFFunc cdf, int *randomFlag, void *evalHdl,
                                   int *passed, int *nPassed);
// The start s against the routing: within a route (a closed one wraps), on the first path of a
// path list (moving the list on when s lies beyond it). 0 or -1.
int trafficObj_CheckForStartPosition(tRoadInst *road, tStartPosTrfObj *rec, double *s, const char *label,
                                     const char *suffix, tStartPosLogFunc errF, tStartPosCDFFunc cdf, int *randomFlag);
// Makes sure the routing holds a route or a path: the previous routing when the start lies on it,
// else a one-path list built at the start position (desc, placed as start when given). 0 or -1.
int TrafficObj_CheckForNewRoute(tRoadInst *road, tStartPosRouting *routing, const tPositionDesc *desc,
                                const char *label, tStartPosLogFunc errF, tStartPosLogFunc warnF,
                                tStartPosCDFFunc cdf, int *randomFlag, const tStartPosRouting *prev,
                                const tTrfStartRes *start);
// desc placed on the road (out), then the routing made sure of. 0 or -1.
int trafficObj_GetStartPos_CheckRoute(tRoadInst *road, tStartPosTrfObj *rec, const tPositionDesc *desc,
                                      const char *label, tStartPosLogFunc errF, tStartPosLogFunc warnF,
                                      tStartPosCDFFunc cdf, int *randomFlag, const tStartPosRouting *prev,
                                      tTrfStartRes *out);
// StartS, StartT, StartRotMat (the rotation in the road frame, R_road^T R) and StartRot of a
// global pose on rec's routing (id names it in the message). 0 or -1.
int trafficObj_GetStartPosInSt(tRoadInst *road, tStartPosTrfObj *rec, const char *label, tStartPosLogFunc errF,
                               const double pos[3], const double rot[9], int id);
// The start of the centre of mass on the routing for a start of the global, link or lane kinds
// given for the reference point refPoint (StartPosRef_*), with the rear hitch behind it for an
// object with a trailer. 0 or -1.
int trafficObj_GetExactStartPos_CoM(tRoadInst *road, tStartPosTrfObj *rec, const tPositionDesc *desc,
                                    const char *label, tStartPosLogFunc errF, tStartPosLogFunc warnF,
                                    tStartPosCDFFunc cdf, int *randomFlag, const tStartPosRouting *prev, int refPoint);

// ---- the start pose of one object ----

// The start of rec: from its start keys in inf, or (inf NULL) from given (a teleport); a
// semitrailer behind its Lead. Fills StartS, StartT (centre of mass; a semitrailer's rear axle),
// StartRot and StartRotMat (the turn in the road frame), the rear hitch and the routing.
// prev is the previous routing for the route checks; evalSlot a handle to use for route and path
// starts (NULL: one of its own); recs .. trailerGeom resolve reference entities. 0 or -1.
int trafficObj_GetStartPosition(tInfo *inf, tRoadInst *road, tStartPosTrfObj *rec, tStartPosLogFunc errF,
                                tStartPosLogFunc warnF, tStartPosLogFunc infoF, tStartPosCDFFunc cdf, int *randomFlag,
                                const tPositionDesc *given, const tStartPosRouting *prev, void **evalSlot,
                                void **curveSlot, tStartPosTrfObj *recs, int nRecs, const tStartPosVhclRes *ego,
                                int egoFailed, int trailerFailed, const tStartPosTrailerRes *trailers,
                                const tStartPosVhclGeom *egoGeom, const tStartPosTrailerGeom *trailerGeom);

// ---- start positions of all objects ----

// The traffic model's start record of one object, written whole from the object's start record.
struct tTrfObjStartRec {
    double Fr1Pos[3];
    double StartRot[3];
    double StartS, StartT;
    double GlobRotMat[9];
    double StartRotMat[9];
    double RoadRotMat[9];
    double FrameAxes[18];  // the frame's axes, then those of its base
    double CoMPos[6];      // centre of mass, then the front hitch (king pin)
    int RoutingKind, RouteId, RouteObjId, ContMode;
    int nPaths;
    int PathObjId[StartPos_nPathMax];
    double PathValues[2 * StartPos_nPathMax]; // ends, then lengths
    tRoadRouteEvalExtRes RoadRes;
};

// Argument of the traffic model's entry point.
struct tTrfStartPosExtReq {
    int nRecs;                 // records in Out
    tInfo *const *Templates;   // one per object, lent for the call
    const char *ProjectDir, *DataDir;
    int RandomFlag;            // out: 1 when a path was chosen at random
    tTrfObjStartRec *Out;
};

// One object of the preview entry points.
struct tTrfStartOut {
    int Number;
    int Failed;       // only TrafficEgo_ForceCalcStartPos
    double Pos[3];    // the object frame in Fr0 [m]
    double Rot[3];    // roll, pitch, yaw [rad]
    int HasHitch;
    double HitchPos[3];
};
struct tTrfStartReq {
    int nOut;
    int IsMM;
    tStartPosLogFunc LogErrF, LogWarnF;
    const char *const *SearchDirs;
    const char *ProjectDir, *DataDir;
    tTrfStartOut *Out;
};
struct tTrfEgoSlot {
    int Flag;
    double Pos[3], Rot[3];
};
struct tTrfEgoStartOut {
    double Pos[3], Rot[3];
    tTrfEgoSlot First, Second;
    tTrfEgoSlot Trailer[StartPos_nTrailerMax];
};
struct tTrfStartForceReq {
    tTrfStartReq Req;
    int EgoFailed;
    tTrfEgoStartOut Ego;
};

// Links each trailer to the object naming it ("TrailerName"); freeMotion[n] 1: object n is not
// pulled. 0, or -1 for a trailer named twice (unless continuing past errors).
int traffic_LinkTrailers(tStartPosEval *h, const int *freeMotion);
// Appends obj (-1 the ego) and the trailers hanging behind it to the order; the last appended.
int startPos_AddObjToList(tStartPosEval *h, int obj, int *count);
// The placement order: every referenced object before those referring to it; *refsEgo 1 when a
// start refers to "Ego" or "Trailer". 0 (also when continuing past errors), or -1.
int startPos_GetSortedObjList(tStartPosEval *h, int *refsEgo);
// The evaluation handle of a routing (mode: the road evaluation's bump mask). 0 or -1.
int startPos_NewRoadEvalHandle(tRoadInst *road, const tStartPosRouting *routing, const char *label, int mode,
                               int routeId, void **handle, tStartPosLogFunc errF);
void startPos_ReleaseEvalHandle(tStartPosTrfObj *rec);
// One object: routing, evaluation handle, start and pose on the road. 0 or -1.
int trafficObj_GetRouteParamsCalcStartPosition(int nRecs, tInfo *inf, tRoadInst *road, tStartPosLogFunc errF,
                                               tStartPosLogFunc warnF, tStartPosLogFunc infoF, tStartPosCDFFunc cdf,
                                               int *randomFlag, tStartPosTrfObj *rec, tStartPosTrfObj *recs,
                                               const tStartPosVhclRes *ego, int fromStart, int egoFailed,
                                               int trailerFailed, const tStartPosTrailerRes *trailers,
                                               const tStartPosVhclGeom *egoGeom, const tStartPosTrailerGeom *trailerGeom);
// Every object in the order (the ego when egoNeeded). 0 or -1.
int startPos_CalcAllStartPositions(tStartPosEval *h, int *randomFlag, int egoMode, int egoNeeded,
                                   const char *projectDir, const char *dataDir, const char *const *searchDirs);
// Copies min(n, nOut) records for the traffic model.
void traffic_AssignStartPositionInterfaceValues(int n, const tStartPosTrfObj *recs, int nOut, tTrfObjStartRec *out);
// The traffic model's entry point at test-run start, on the environment's handle. 0 or -1.
int Traffic_CalcStartPosExt(tStartPosEval *h, tTrfStartPosExtReq *req);
// Every start of a test run into the caller's records, on a handle of their own. 0 or -1.
int Traffic_CalcStartPos(tInfo *inf, tRoadInst *road, tTrfStartReq *req);
int TrafficEgo_CalcStartPos(tInfo *inf, tRoadInst *road, tTrfStartReq *req, tTrfEgoStartOut *egoOut);
// The same past failing objects: their failed flags set, the ego's result with ego failed flag.
int TrafficEgo_ForceCalcStartPos(tInfo *inf, tRoadInst *road, tTrfStartForceReq *req);

// ---- services for the traffic model ----

// Argument of TrafficObj_AdjustStartPosForFirstMan.
struct tTrfAdjustReq {
    tStartPosRouting *Routing; // may be NULL; the routing after the adjustment
    void *EvalHdl;             // the object's evaluation handle
    double S, T;               // start s and t (in and out) [m]
    double RotMat[9];          // rotation in the road frame
    double Rot[3];             // roll, pitch, yaw in the road frame (in and out) [rad]
    const double *Lead;        // a trailer's lead (NULL none): CoM (3), x and z axes (6),
                               // CoM2RearHitch, RearHitchZ, FrameHeight, s, t, roll, pitch, yaw
    int MotionKind, ObjClass, Number;
    double FrameHeight, Fr12CoM, FrontHitchZ, CoM2FrontHitch, CoM2RearAxleSemi;
    tStartPosLogFunc LogErrF, LogWarnF;
    tStartPosCDFFunc RandomIndex;
    int RandomFlag;            // out
    tTrfObjStartRec *Out;
};

// Argument of TrafficObj_CalcTeleportPosition.
struct tTrfTeleportReq {
    const tStartPosRouting *PrevRouting; // may be NULL
    tStartPosRouting *Routing;           // may be NULL; the routing after the move
    void *EvalHdl;
    void **EvalSlot, **CurveSlot;        // places of a road-evaluation and a path-curve handle
    const tPositionDesc *Target;
    int MotionKind, ObjClass, Number;
    double FrameHeight, Fr12CoM;
    tStartPosLogFunc LogErrF, LogWarnF;
    tTrfObjStartRec *Out;
};

// The start of object n of the test run (with its template) added later; its messages go to the
// log and name object n. keys >= 0: its keys stand under "Traffic.<keys>." of a set the program
// made, not the user's (keys < 0: under n). 0 or -1.
int TrafficObj_CalcStartPos(tInfo *inf, tInfo *tmpl, tRoadInst *road, int n, tTrfObjStartRec *out,
                            tStartPosCDFFunc randomIndex, int keys = -1);
// The pose on the road for a start changed by the first maneuver; a semitrailer behind its
// lead. 0 or -1.
int TrafficObj_AdjustStartPosForFirstMan(tRoadInst *road, tTrfAdjustReq *req);
// The pose of an object moved to req->Target. 0 or -1.
int TrafficObj_CalcTeleportPosition(tRoadInst *road, tTrfTeleportReq *req);
// 1 when the road path can be driven at s (*section: the section index there), else 0.
int StartPos_StartSectionDrivable(const tRoadPath *path, double s, int *section);
// The road path of the lane's lane path for lanes of kind 0, 17 or 18, else NULL.
const tRoadPath *StartPos_GetRoadPathFromLanePathIfValid(tRoadInst *road, int laneObjId);
