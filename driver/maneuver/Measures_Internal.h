// Measures of maneuver conditions, inside: the entities they compare (the ego vehicle, its
// trailers, traffic objects and positions), the arguments of a measure call, the cartesian
// distances between points and envelopes, the road-coordinate measures along the one shared
// path list and the search of a path list between two road positions. Everything runs on the
// simulation thread during expression evaluation; nothing allocates once a call site is set up.
#pragma once

#include "core/expr/UDF.h"
#include "driver/env/TrafficObj.h"
#include "road/eval/RoadEval.h"

struct tRoadPath;

// ---- codes ----

// Reference points of an entity; the codes also index its ten reference point records.
enum {
    MeasRefPnt_CoM = 0,
    MeasRefPnt_PoI = 1,
    MeasRefPnt_FrontAxle = 2,
    MeasRefPnt_RearAxle = 3,
    MeasRefPnt_Origin = 4, // no word given
    MeasRefPnt_BoxFL = 5,
    MeasRefPnt_BoxFR = 6,
    MeasRefPnt_BoxRL = 7,
    MeasRefPnt_BoxRR = 8,
    MeasRefPnt_Pos = 9,        // the point of a position record
    MeasRefPnt_FreeSpace = 10, // the whole envelope (no record of its own)
    MeasRefPnt_n = 10          // records per entity
};
enum { MeasFrame_Entity = 0, MeasFrame_Road = 1, MeasFrame_World = 2 };
enum { MeasDist_Long = 0, MeasDist_Lat = 1, MeasDist_Eucl = 2 };
enum { MeasMode_Dist = 0, MeasMode_THW = 1, MeasMode_TTC = 2 };
// Position kinds; MeasPos_None in a record that never received a valid position.
enum {
    MeasPos_WP = 0,
    MeasPos_RWP = 1,
    MeasPos_ROP = 2,
    MeasPos_RP = 3,
    MeasPos_RRP = 4,
    MeasPos_LP = 5,
    MeasPos_RLP = 6,
    MeasPos_RTP = 7,
    MeasPos_GCS = 8,
    MeasPos_None = 9
};
// Entity kinds, those of the object-id scheme.
enum { MeasKind_Other = 0, MeasKind_Ego = 1, MeasKind_Trailer = 2, MeasKind_Traffic = 3 };
// Tracking states: the side a displacement is measured for.
enum { MeasTrack_Any = 0, MeasTrack_Leading = 1, MeasTrack_Trailing = 2, MeasTrack_Left = 3,
       MeasTrack_Right = 4 };

// Failure values of the measure functions.
constexpr double Meas_Fail = -1.0;
constexpr double Meas_Unset = -99999.0;

// ---- records ----

// One reference point of an entity.
struct tMeasRefPnt {
    tRoadEvalHdl RoadEval; // owned; used by the road-coordinate measures
    double Pnt[3];         // Fr0 [m]
    double Offset[3];      // in the entity frame [m]
    double RouteDir[3];    // direction of the road at the entity, Fr0
};

// Placement states of a reference point on the path list.
enum { MeasPlace_NotAsked = 0, MeasPlace_ToPlace = 1, MeasPlace_Placed = 2, MeasPlace_NotOnList = 3 };
enum { MeasPlace_nCand = 4, MeasPathList_nMax = 100 };

// The placement of one reference point on the shared path list.
struct tMeasRefPntPath {
    double sLink, tLink; // on the point's link, negated when the list runs against it [m]
    int State;           // MeasPlace_*
    int nCand;           // candidate placements (at most 4)
    int PathObjId[MeasPlace_nCand];
    double sPath[MeasPlace_nCand];   // s on that path [m]
    double sList[MeasPlace_nCand];   // s along the path list [m]
    double tPath[MeasPlace_nCand];   // t on that path [m]
    double Tangent[MeasPlace_nCand][3]; // tangent of the path at the point, Fr0
    double Lateral[MeasPlace_nCand][3]; // lateral direction of the path there, Fr0
};

// The one path list of all road-coordinate measures and tracking records.
struct tMeasPathList {
    int n;         // paths, at most 100
    int Closed;    // 1 when they come from a closed route
    int LoopStart; // index of the path where the loop begins, -1 none
    int CurLink;   // link or junction carrying every path, once a placement found it; -1
    const tRoadPath *Path[MeasPathList_nMax]; // in driving order (road library's records)
};
extern tMeasPathList *Measures_PathList; // NULL while no user exists

// One distance request.
struct tMeasRequest {
    int Frame;      // MeasFrame_*
    int DistType;   // MeasDist_*
    int Mode;       // MeasMode_*
    int RouteObjId; // route named by the arguments, -1 none
    double Result;  // distance [m] or time [s]; -1 before the computation
};

// An entity of the measures, or a position record (ObjId -1, RefPnt 9).
struct tMeasEntity {
    int ObjId;  // mirrored object; -1 until set and in a position record
    int Index;  // number within the kind; negative while the id names no entity
    int Kind;   // MeasKind_*
    int RefPnt; // MeasRefPnt_* of this entity
    // position record only
    int PosKind;        // MeasPos_*
    int PosId;          // entity object id, link, lane or route id
    int PosRefPnt;      // reference point of the reference entity
    int PosLane;        // lane offset of a relative lane position
    double PosVal[3];   // x y z, lat lon elev, dx dy dz, s t, ds dt ... by kind
    int UseRefLineDir;
    tMeasEntity *RefEntity; // entity of the relative kinds (owned)
    // every entity
    tEnvelope Envelope;     // the pose members are the entity frame's
    double Vel[3];          // Fr0 [m/s]
    tMeasRefPnt RefPnts[MeasRefPnt_n];
    tMeasRefPntPath *RefPntPathList; // ten placements (owned)
    double NearestPoint[3];          // point used by the last cartesian distance, Fr0 [m]
    int JunctionLinkObjId;           // junction link last used for the road frame; 0 new
    int RouteState;                  // 0 route known, 2 no route object; 1 and 3 invalid
    int RouteObjId;                  // -1 none
    int nDynPath;
    int DynPathObjId[TrfDynPath_nMax];
    const tRoadPath *RoadPath;       // road path of the first dynamic path, not owned
    double StandStillSince, StandStillTime;
    int InStandStill;
    double EndOfRoadSince, EndOfRoadTime;
    int AtEndOfRoad;
    int UseRefEntityPathDir; // "RTExpr.RelativeLanePos.UseRefEntityPathDir"
};

// Private data of one call site.
struct tPdMeasure {
    tMeasEntity *Trig;
    tMeasEntity *Ref; // NULL for measures that compare with a position
    tMeasEntity *Pos; // NULL for measures without position
};

// A position as the arguments of a measure call describe it.
struct tMeasPosCfg {
    int PosKind;
    int PosId;
    int PosRefPnt; // default 4
    double Val[3];
    int PosLane;
    int UseRefLineDir;
};

// Iterator over the arguments of a call: the type letters ('s', 'd', ended by 0) and the values.
struct tFdIter {
    const char *Types;
    tUDFArg *Values;
};

// ---- entities, arguments, positions and private data ----

// Arguments. Only what is accepted is consumed; the optional readers consume nothing.
int fdIter_getEntityObjId(tFdIter *it);                         // object id or -1
int fdIter_getRefPntType_Opt(const char *prefix, const tFdIter *it); // code; 4 none
int fdIter_getDirDimension_Opt(const tFdIter *it); // 0 total, 1 long, 2 lat, 3 vert
int fdIter_getPositionCfg(tMeasPosCfg *cfg, tFdIter *it); // 0 or -1 (cfg->PosKind 9: none)

tMeasEntity *entity_New(const char *name);
void entity_Delete(tMeasEntity *e); // handles, envelope, placements, RefEntity; NULL allowed
// Binds e to objId with reference point code refPnt when either differs from what it holds:
// kind and index from the object id, stand-still timer cleared, envelope rebuilt. 0, -1 while
// the id names no entity (the entity stays invalid).
int entity_Retarget(tMeasEntity *e, int objId, int refPnt);
int Measures_entity_Envelope_New(tEnvelope *env, const char *name);
void Measures_entity_Envelope_Delete(tEnvelope *env);
int Measures_entity_Envelope_Reset(tEnvelope *env, int kind, int index);
int entity_GetDimensions(int kind, int index, double *xStart, double *zStart, double *length,
                         double *width, double *height);
int Measures_Entity_GetCurrentState_FrEnt(tMeasEntity *e, int kind, int index, const char *name);
int Measures_Entity_CalcRefPnts(int code, int kind, int index, tMeasRefPnt *refPnts,
                                const char *name);
int entity_CalcRefPnts(tMeasEntity *e, const char *name);
int entity_Calc(tMeasEntity *e, const char *name); // 0 valid, -1 invalid
int entity_CalcSpeedInRefPointFr0(double out[3], const tMeasEntity *e, const char *name);
// Angular velocity and acceleration of the entity's frame, Fr0 (0, -1 for an unknown kind).
int entity_GetOmega(const tMeasEntity *e, double omega[3], double omegaDot[3], double origin[3],
                    double vOrigin[3], double aOrigin[3]);
void p_Measures_CalcSpeedInRefPoint(double out[3], const double pnt[3], const double origin[3],
                                    const double vOrigin[3], const double omega[3]);
void p_Measures_CalcAccInRefPoint(double out[3], const double pnt[3], const double origin[3],
                                  const double aOrigin[3], const double omega[3],
                                  const double omegaDot[3]);
// z-y-x Euler angles of a row-major rotation matrix.
void Measures_EulerZYX(const double R[9], double *heading, double *pitch, double *roll);

void position_Reset(tMeasEntity *pos, const tMeasPosCfg *cfg);
int position_Calc(tMeasEntity *pos, const char *name);
int position_GetVelocitySuvRouteFromReference(tMeasEntity *pos, const tMeasEntity *ref,
                                              const char *name);

tPdMeasure *pdMeasure_New(int withPosition, const char *name);
int pdMeasure_Reset(tPdMeasure *pd, int withPosition, const char *name);
void pdMeasure_Delete(tPdMeasure *pd);

// ---- cartesian distances ----

int Measures_keepAbsMinOrFirst(double x, double *best, int *have, int isSigned);
int Measures_checkIfDifferentSign(double x, int *sign, double limit);
double Measures_dist3D_PointToPoint(const double P[3], const double Q[3], const double R[9],
                                    int distType, const char *name);
double Measures_dist3D_PointToSegment(const double P[3], const double S0[3], const double S1[3],
                                      double closest[3]);
double Measures_dist3D_SegmentToSegment(const double A0[3], const double A1[3], const double B0[3],
                                        const double B1[3], double PA[3], double PB[3]);
double Measures_dist3D_PointToPlane(const tEnvelopeArea *area, const double P[3], double foot[3],
                                    int *inside);
// R: the trigger's rotation (frame entity), ignored in frame world.
int Measures_entityCOS_CalcDist_pnt2pnt(double *result, double nearA[3], double nearB[3],
                                        int frame, int distType, const double R[9],
                                        const double PA[3], const double PB[3], const char *name);
// The point P of one entity against the envelope env of the other (its global faces are
// computed from its pose first); nearPnt receives P, nearEnv the nearest point on env.
int Measures_entityCOS_CalcDist_pnt2env(double *result, double nearPnt[3], double nearEnv[3],
                                        int frame, int distType, const double R[9],
                                        const double P[3], tEnvelope *env);
int Measures_entityCOS_CalcDist_box2box(double *result, double nearA[3], double nearB[3],
                                        int frame, int distType, tEnvelope *envA,
                                        tEnvelope *envB, int tracking, int displacementMode,
                                        int *ind1, int *ind2, const char *name);

// ---- road coordinates ----

// The shared path list: each user creates it once and deletes it once; it is freed with the
// last user. 0, -1 when memory runs out.
int Measures_pathlist_Create(void);
void Measures_pathlist_Delete(void);
int Measures_RefPointPathList_Create(tMeasRefPntPath **list);
void Measures_RefPointPathList_Delete(tMeasRefPntPath **list);
int Measures_relVel_Calc(double vA, double vB, double *out);
int Measures_RefPnt_GetDisplacementSign(double d, int state, double *out, int *sideFlag, int *flag);
// The entity's RefPnt is the reference point code (9 for a position record); trigPath and
// refPath are the object ids of the entities' current road paths (-1 none).
int Measures_roadCOS_CalcMeasure(tMeasRequest *req, int trigPath, int refPath, tMeasEntity *trig,
                                 tMeasEntity *ref);
int Measures_roadCOS_CalcTrackingDist(tMeasRequest *req, double *speed, int trigPath, int refPath,
                                      tMeasEntity *trig, tMeasEntity *ref, int nPaths,
                                      const int *pathIds, int state, double dirA[3],
                                      double dirB[3], int *sideFlag, int *flag);

// ---- path-list search ----

// The path ids from startPath to the point's placement into pathIds (room for capacity ids);
// -1 on failure or when the chain would not fit, else 0 with *count ids (0: no connection).
int Measures_GetPathListWithDijkstra(tRoadEvalHdl roadEval, const double point[3], int targetPath,
                                     int targetIsPosition, int startPath, int *pathIds,
                                     int capacity, int *count);
enum { MeasSearch_nNodeMax = 32, MeasSearch_nPlacementMax = 480 };

// ---- the measure functions ----

int measure_Calc(tMeasRequest *req, tMeasEntity *trig, tMeasEntity *ref, const char *name);
int measure_CheckCollision(int objId1, int objId2);

// ---- tracking of a reference entity ----

enum { ManTrack_Lat = 0, ManTrack_Distance = 1, ManTrack_TimeGap = 2 };

struct tManTracking {
    double Target;      // distance [m] or time gap [s]; lateral offset [m]; never negative
    int Kind;           // ManTrack_*
    int State;          // MeasTrack_*: the side measured for
    int DispTarget;     // the side the step asks for
    int EndWhenReached; // 1: report when the target is reached
    int EnvelopeMode;   // 1: between the envelopes instead of two reference points
    tMeasRequest Req;   // frame, distance type, mode, route of the actor, signed distance
    double MaxSpeed;    // limit of the output [m/s]; the largest double when not set
    tMeasEntity *Actor; // acting entity (owned)
    tMeasEntity *Ref;   // reference entity (owned)
    int RefEntityId;    // -1 ego, -2 first trailer, 0 or more traffic index
};

// The current distance, speed, side flag, directions and flag of the record (every cycle).
int manUtils_Tracking_GetCurrentDistance(tManTracking *track, double *distance, double *speed,
                                         int *sideFlag, double direction[3], double direction2[3],
                                         int *flag);
// Pose, velocity, reference point offsets and the Fr0 points of all ten records. 0, or -1.
int manUtils_Tracking_UpdateEntityStruct(tMeasEntity *block);
