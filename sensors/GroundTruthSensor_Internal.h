// Ground-truth sensor inside: the settings of an instance and their reader with its checks, the
// class selection, the configuration message, the user-id map shared by all instances and the
// object list of a calculation with its class records (sized once at the test-run start).
#pragma once

#include <string>

#include "sensors/BdyFrame.h"
#include "sensors/FoV.h"
#include "sensors/GroundTruthSensor.h"
#include "sensors/SensorCycle.h"

#include <cstddef>

struct tInfo;
struct tSurrounding;
struct tSurroundingObj;
struct tRoadInst;

// ---- settings ----

// Output format flags handed to the surrounding set and the line output.
enum {
    LineOutput_WithZ = 1,
    LineOutput_PointList = 2,
    LineOutput_Polynomial = 4
};

// Output frame of the positions.
enum tGTOutputFrame : int { GTFrame_Fr0 = 0, GTFrame_Fr1 = 1, GTFrame_FrS = 2 };

// Relevant-target modes.
enum tGTRelvTgtMode : int { GTRelvTgt_None = 0, GTRelvTgt_Nearest = 1, GTRelvTgt_NearestInPath = 2 };

// Traffic-sign selection modes.
enum tGTSignMode : int { GTSign_None = 0, GTSign_Listed = 1, GTSign_All = 2 };

enum { GTSensor_nSignTypesMax = 10 };
// The largest count of one class's objects (and of their user quantities) and of a line's
// points: the slots are allocated at the start and sent each cycle.
enum { GTSensor_nClassMax = 10000, GTSensor_nPointsMax = 100000 };

// Which objects an instance reports.
struct tGTClassSelection {
    int LineMask;                      // line kinds
    int LaneMask;                      // lane classes
    int RootMask;                      // 1 links, 2 junctions
    int TrafficLightMask;              // light kinds
    int MountMask;                     // mount kinds
    int TrafficObjectMask;             // 1 traffic objects
    int SceneObjectMask;               // scene kinds
    int TrafficSignMode;               // tGTSignMode
    int nTrafficSignTypes;             // entries of TrafficSignTypes
    int TrafficSignTypes[GTSensor_nSignTypesMax]; // sign type ids of mode GTSign_Listed
};

// The sign type id of a name, negative when the road has none.
typedef int (*tGTSignTypeLookup)(void *user, const char *name);

// The class selection of the entries of a text (NULL-terminated lines, NULL none); the output
// format flags are widened where lanes or roots need their lines. name labels the warnings.
// The count of the entries it does not know (a sign type the lookup has not among them), their
// texts joined by "', '" into *unknown when given.
int groundTruthSensor_ParseClassSelection(const char *const *lines, const char *name,
                                          tGTSignTypeLookup lookup, void *user,
                                          tGTClassSelection *sel, int *outputFormat,
                                          std::string *unknown = nullptr);

// Settings of one instance, as read.
struct tGTSettings {
    double FoV[2];                     // horizontal, vertical [rad]
    double Range[2];                   // min, max [m]
    int ObservationRadiusActive;       // 1: ObservationRadius given
    double ObservationRadius;          // [m]
    double PointListSampleDist;        // [m]
    double MinimalDetectableLineLength; // [m]
    double LaneWidth;                  // [m]
    int nObjects;                      // capacity of the object list
    int nClass[GTClass_n];             // capacity per class (0 for a class not selected)
    int PointListMaxPoints;            // points of a point list
    int OutputFrame;                   // tGTOutputFrame
    int MovingPoints;                  // LineOutput_MovingPoints given
    int nUAQs[GTClass_n];              // quantity slots per class
    int RelevantTargetMode;            // tGTRelvTgtMode
    tGTClassSelection Sel;             // the class selection
    int OutputFormat;                  // LineOutput_* flags
    int OcclusionEnabled;              // 1: visibility computed
};

// Reads the keys prefix + key of inf in their order; laneWidth is the default lane width [m],
// lookup the road's sign type names. 0, or -1 after the message of the first refused value
// (EC_Init, name first).
int groundTruthSensor_ReadSettings(tInfo *inf, const char *prefix, const char *name,
                                   double laneWidth, tGTSignTypeLookup lookup, void *user,
                                   tGTSettings *s);

// ---- user-id map ----

enum { GTSensor_nUserIDs = 100 };

struct tGTUserIDPair {
    int ObjID;  // 0 free
    int UserID;
};

extern tGTUserIDPair groundTruthSensor_mapObjectUserIDs[GTSensor_nUserIDs];

// Enters the pair: the first free pair, or the pair of the same object id (its user id
// replaced); 0, -1 when all pairs hold other ids.
int groundTruthSensor_SetMapEntryObjectUserIDs(int objId, int userId);
// The user id of objId in a copy of the map, 0 none.
int gtObjectList_UserIdOf(const tGTUserIDPair *map, int objId);

// ---- object list ----

// The object list of one side (calculation or output) with its class records.
struct tGTObjList {
    int n;                         // entries in use
    int nMax;                      // capacity
    tGTObjectEntry *Entries;       // nMax entries
    int nRec[GTClass_n];           // records in use per class
    int nRecMax[GTClass_n];        // records per class
    tGTLine *Lines;                // nClass[GTClass_Line] records
    tGTLane *Lanes;
    tGTRoot *Roots;
    tGTTrafficSign *TrafficSigns;
    tGTTrafficLight *TrafficLights;
    tGTMount *Mounts;
    tGTTrafficObject *TrafficObjects;
    tGTSceneObject *SceneObjects;
    tGTTrafficObject Mounted;      // the record of the object carrying the sensor
    tGTObjectEntry *RelevantTarget; // entry chosen as relevant target, NULL none
};

// Allocates both sides for the settings (output entries and records with ObjID -1); 0, -1 when
// memory runs out (what was allocated stays for destroy).
int gtObjectList_create(tGTObjList *calc, tGTObjList *out, const tGTSettings *s);
void gtObjectList_destroy(tGTObjList *list); // every buffer that exists; pointers cleared
// The class of a surrounding item as the list sorts it; GTClass_None for none.
int gtObjectList_ClassOf(const tSurroundingObj *o);
// Appends an entry for o (identity, class, user id from map); the caller sets Data.
tGTObjectEntry *gtObjectList_add(const tSurroundingObj *o, tGTObjList *list,
                                 const tGTUserIDPair *map);
// The first entry of objId (a line entry matches on its subsection, any other on subsection 0).
tGTObjectEntry *gtObjectList_GetObjectById(int objId, int subsectionId, tGTObjectEntry *entries,
                                           int n);
void setZeroGTObjectOutput(tGTObjectEntry *e);

// Copies the calculation side into the output side: entries at the same index, records into
// the next free output record of their class, links rebased into the output list; the empty
// entries and records beyond the new counts reset.
void gtObjectList_copyToOutput(const tGTObjList *calc, tGTObjList *out);

// ---- visibility ----

// Angular bounding rectangle of an object as the sensor sees it.
struct tGTBoundingRect {
    double NearDist;   // the smaller of DistAzMax and DistAzMin [m]
    double FarDist;    // the larger of the two [m]
    double EdgeAngle;  // direction of the line from the min- to the max-azimuth corner [rad]
    double RangeAzMax; // DistAzMax / cos(ElMin) [m]
    double ElMin;      // smallest elevation [rad]
    double AzMax;      // largest azimuth [rad]
    double DistAzMax;  // horizontal distance of the max-azimuth corner [m]
    double RangeAzMin; // DistAzMin / cos(ElMax) [m]
    double ElMax;      // largest elevation [rad]
    double AzMin;      // smallest azimuth [rad]
    double DistAzMin;  // horizontal distance of the min-azimuth corner [m]
};

// One object whose visible share is computed.
struct tGTVisObject {
    tGTObjectEntry *Entry; // its list entry
    tGTBoundingRect Rect;  // its angular rectangle
    double Fraction;       // visible share 0..1
};

// The angular rectangle of n faces seen from the sensor of rs (all zero without faces).
tGTBoundingRect GetMinimumBoundingRectangle(const tFovRotRingSector *rs, int n,
                                            const tEnvelopeArea *faces);
// Sorts the n candidates nearest first and sets their visible fractions.
void CalculateVisibility(int n, tGTVisObject *cands);
// Direction of the vector from polar point (r1, t1) to (r2, t2) [rad].
double Polar2DGetVecAngle(double r1, double t1, double r2, double t2);

// ---- road, traffic and scene objects ----

// One object of the set by squared distance from the sensor.
struct tGTSortPair {
    double d2;                 // [m^2]
    const tSurroundingObj *o;  // the item
};

// Observed point of p on an object (reference point O, rotation R_O row-major, velocity,
// acceleration and angular velocity in Fr0; moving 0: a static object) seen from the sensor.
void getObservedPointQuantities(tGTObservedPoint *out, const double p[3], const double O[3],
                                const double R_O[9], const double v_O[3], const double a_O[3],
                                const double w_O[3], int moving, const tFovRotRingSector *rs);
// 1 when the box between the corridor's edges of a path of curvature kappa and lane width
// laneWidth lies ahead of the sensor in its corridor.
int groundTruthSensor_InTrajectory(const tFovRotRingSector *rs, const tEnvelopeArea *faces,
                                   int n, double laneWidth, double kappa);

// What the road says of a road-object slot of the set, looked up once per object on the
// simulation thread at a trigger (the set carries no kinds).
struct tGTRoadObjInfo {
    int ObjID;       // object the entry belongs to, -1 none
    int CreationNo;  // of the set's item it was looked up for
    int Kind;        // road mount kind or light kind, -1 unknown
    int SignTypeId;  // traffic signs: type id of the sign name, -1 unknown
    char SignName[32]; // traffic signs: the sign name
    tGTSignBlock Blocks[3]; // traffic signs: main and supplementary signs as the road gives them
};

struct tGTSensorInstance;
// The kinds of the road-object slots of p's set brought up to date (simulation thread).
void groundTruthSensor_UpdateRoadObjInfo(tGTSensorInstance *p);
// 1 when a sign of type id is selected by mode and the listed types.
int isTrafficSignSelected(int mode, int nTypes, const int *types, int id);

// ---- private record ----

// One connection of a root: the root it belongs to, the connected one and its place in the
// root's list (arm index of a junction, node 0 start / 1 end of a link).
struct tGTRootConn {
    int Root;  // object id of the link or junction
    int Other; // object id of the connected one
    int Order; // place in Root's list
};

struct tGTSensorInstance {
    tBdySensor Bdy;               // mounting and motion of the sensor
    double Rot[3];                // orientation on the mount frame [rad]
    double Ext[6];                // copies of tx, ty, tz [m], rx, ry, rz [rad]
    double Latency[2];            // latency factors of the assembly entry
    unsigned char ExtMotion;      // outside motion inputs
    unsigned char Visualization;  // shown by the visualisation
    unsigned char Threading;      // calculation on a worker thread
    int *CpuList;                 // processors of the worker (assembly's array), NULL any
    int nCpu;                     // entries of CpuList
    tGTSettings Set;              // settings
    tGTTrafficObject MountedObjRec;     // "TrafficObject.MountedObj." quantities
    tGTTrafficObject RelevantTargetRec; // "TrafficObject.RelevantTarget." quantities
    int CycleTime, CycleOffset;   // [ms]
    tSensorCycleControl Cycle;    // when it computes and outputs
    tFovRotRingSector FoV;        // field of view with the sensor pose
    double LatAccFilt;            // low-passed lateral acceleration of the carrier [m/s^2]
    int Index;                    // instance index
    int Active;                   // 1 once read
    int ThreadId;                 // worker, -1 inline
    tSurrounding *Set_;           // its own surrounding set (thread copy)
    tGTUserIDPair UserIDs[GTSensor_nUserIDs]; // copy of the map at the last trigger
    double TrigTime;              // time of the latest trigger [s]
    tGTObjList Calc;              // the calculation's list
    tGTObjList Out;               // the output list
    int CarrierId;                // object id of the object carrying the sensor, -1 none
    tGTSortPair *SortRoad;        // road objects by distance (nSortMax[0])
    tGTSortPair *SortTrf;         // traffic objects by distance (nSortMax[1])
    int nSortMax[2];              // room of the two
    tGTVisObject *Vis;            // visibility candidates (the list's capacity)
    int nVis;                     // candidates of the calculation
    tEnvelopeArea *EnvFaces;      // an envelope's faces placed in Fr0 (nEnvFacesMax)
    int nEnvFacesMax;             // room of EnvFaces
    int EnvFacesWarned;           // an envelope with more faces was met (warned once)
    const struct tRoadPCP **LinePieces; // pieces of one line near the view (GTLine_nPiecesMax)
    int *LinePieceState;          // their states (GTLinePiece_*)
    int LineWarned;               // a line with more crossings than kept was met (warned once)
    int LineNPieces;              // pieces stored of the line being output
    tGTRoadObjInfo *RoadInfo;     // per road-object slot of the set (nSortMax[0])
    void *RoadEval;               // the calculation's road-evaluation handle, NULL without road
    tGTRootConn *RootConn;        // links and junctions connected, both ways (nRootConn)
    int nRootConn;                // pairs in RootConn
};

// Room of the per-calculation working arrays of an instance; 0, -1 without memory.
int groundTruthSensor_AllocWork(tGTSensorInstance *p);
void groundTruthSensor_FreeWork(tGTSensorInstance *p);
// The box objects of the calculation: signs, lights, mounts, traffic and scene objects with
// their observed points, flags, visibility and links, the carrier last, the relevant target.
void groundTruthSensor_CalcRoadObjects(tGTSensorInstance *p);

// The configuration message of n instances into buf (size bytes): its length, or -1 when it
// needs more than the channel's limit (logged) or buf is too small.
long groundTruthSensor_BuildCfgMsg(const tGTSensorInstance *inst, int n, unsigned char *buf,
                                   size_t size);

// ---- calculation ----

// One calculation of an instance on its inputs (inline or on its worker): the list emptied, the
// field of view turned into Fr0, then the objects of the selected classes.
void groundTruthSensor_Calc(tGTSensorInstance *p);
// Low-passed lateral acceleration of the carrier (state af [m/s^2]) and the path curvature it
// gives [1/m] from the mount frame's velocity v and acceleration a (Fr0) over the cycle dt [s].
double groundTruthSensor_PathCurvature(double *af, const double v[3], const double a[3], double dt);

// ---- lines along their arc length ----

enum { GTLine_nIntervalsMax = 20, GTLine_nCrossingsMax = 20, GTLine_nPiecesMax = 500 };

// States of a stored piece of a line.
enum { GTLinePiece_Partly = 0, GTLinePiece_Out = 1, GTLinePiece_In = 2, GTLinePiece_Crossed = 3 };

// The lines of the calculation: each selected line of the set in view as one entry per stretch,
// with its point list and dash points as the output format asks, nearest first.
void groundTruthSensor_CalcLineObjects(tGTSensorInstance *p);
// The lanes the lane boundaries and paths of the list lead to, with those lines, the lanes
// they continue from and into, their neighbours and the ego lane.
void groundTruthSensor_CalcLaneObjects(tGTSensorInstance *p);
// The roots (links and junctions) the centre lines and road boundaries of the list lead to,
// each with those lines.
void groundTruthSensor_CalcRootObjects(tGTSensorInstance *p);
// The connections of the road's links and junctions, read once at set-up: for each junction its
// arms' links in arm order, for each link the junctions at its start and its end; sorted by
// Root, then Order. The count with a new array the caller frees, 0 with NULL without any, -1
// without memory.
int groundTruthSensor_RootConnections(tRoadInst *road, tGTRootConn **conn);
// Each root record's LinkedRoots: the roots of the list its connections name, in their order.
void groundTruthSensor_LinkRoots(tGTObjList *l, const tGTRootConn *conn, int n);

// One stretch of a line in view, by arc length.
struct tGTLineInterval {
    double Start; // [m]
    double End;   // [m]; below Start for the stretch of a closed line across its end
};

// The stretches in view of a line of length T from its n boundary crossings x (ascending arc
// lengths), whether it is closed and whether it starts in view (the end state follows from the
// crossings; where it does not fit them the last stretch runs to the line's end). Crossings
// beyond GTLine_nCrossingsMax are dropped (*dropped 1). The count (at most nMax).
int groundTruthSensor_LineIntervals(const double *x, int n, double T, int closed, int startIn,
                                    tGTLineInterval *out, int nMax, int *dropped);
// Arc lengths of the dash beginnings and ends of a marking of dashes dash and gaps gap [m]
// between a and b, walked forward from a or backward from b; isStart[i] 1 for a beginning (in
// the walking direction). The count (at most nMax).
int groundTruthSensor_DashEvents(double a, double b, double dash, double gap, int forward,
                                 double *s, int *isStart, int nMax);
// Arc lengths of the point list between a and b with sample distance step, walked forward from a
// or backward from b: after the first point on multiples of step (fixed on the road) unless
// moving, the far end the last point. The count (at most nMax).
int groundTruthSensor_SamplePositions(double a, double b, double step, int moving, int forward,
                                      double *s, int nMax);
