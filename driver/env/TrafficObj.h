// Traffic objects as the maneuvers, the measures and the sensors read them: the public and the
// private record of an object, the object lists with their look-ups, the envelope (the outer
// shape as faces of a cuboid or a contour, in the object's frame and in Fr0) and the bound (the
// flat box placed by the pose, for collision, edge detection and its points on road paths), and
// the module record with the ego vehicle's dynamic paths.
// The traffic model above fills the lists and the records; nothing here moves an object. Until
// the traffic model makes objects the lists stay empty and every look-up gives NULL.
#pragma once

struct tInfo;
struct tManCtrl;
struct tRU_Route2DynPath;
struct tRoadEval;
struct tRoadInst;
struct tRoadPath;
struct tTrafficBall;
struct tTrafficObjPriv;
struct tUDF;

// ---- envelope ----

// One face of an envelope, 27 doubles. In the local array P, D1, D2 and Normal are in the
// entity frame; in the global array in Fr0, with the four corners filled.
struct tEnvelopeArea {
    double Index;      // number of the face (0 .. nAreas-1)
    double P[3];       // start point: the middle of one edge [m]
    double D1[3];      // first in-plane axis: the face runs 0 .. Extent along it
    double D2[3];      // second in-plane axis: the face runs -HalfExtent .. HalfExtent along it
    double Normal[3];  // outward unit normal
    double Extent;     // [m]
    double HalfExtent; // [m]
    // Global faces: the corners in order round the face, K[0] = P + Extent*D1 + h,
    // K[1] = P + h, K[2] = P - h, K[3] = P + Extent*D1 - h with h the half-extent vector of
    // face 0 (the top and bottom faces take the upper and lower corners of the sides).
    double K[4][3];
};
static_assert(sizeof(tEnvelopeArea) == 27 * sizeof(double), "an envelope face holds 27 doubles");

enum { Envelope_Cuboid = 0, Envelope_Contour = 1 };

struct tEnvelope {
    int Kind;                   // Envelope_*
    int nAreas;                 // faces in use (6 for a cuboid)
    double Radius;              // bounding radius round the frame origin [m]
    tEnvelopeArea *Areas;       // faces in the entity frame (owned)
    tEnvelopeArea *GlobalAreas; // faces in Fr0 (owned by whoever allocated them; may be NULL)
    double Pos[3];              // origin of the entity frame, Fr0 [m]
    double Rot[9];              // entity frame to Fr0, row-major (columns: the axes in Fr0)
};

// Makes env a cuboid of length x width x height (x 0 .. length, y -width/2 .. width/2,
// z -height/2 .. height/2), allocating its local faces at first use; 0, -1 when memory runs
// out ("%s: failed to allocate memory for cuboid envelope" with name when log is set).
int Envelope_GetCuboid(tEnvelope *env, const char *name, double length, double width, double height,
                       int log);
// Reads the contour of an entity: the table keyPrefix + "Contour" (rows x, y in the entity
// frame), "Contour.Mirror" (default 1) and "Contour.CheckShape" (default 1), each from the test
// run under trPrefix + keyPrefix + key over the template's keyPrefix + key (either handle may be
// NULL). Without a table 0 and env untouched; a valid contour makes env a contour of one face
// per polygon edge over the height and returns the polygon's length and width (x and y
// extent; out pointers may be NULL): 0. An invalid contour: -1 (messages of class
// Initialization, logged when log is set).
int Envelope_GetContour(tInfo *testRun, tInfo *tmpl, tEnvelope *env, const char *name,
                        const char *trPrefix, const char *keyPrefix, double *length, double *width,
                        double height, int log);
// The faces of env moved by the pose (rot row-major, pos in Fr0) into global (nAreas faces).
void Envelope_Calc(const tEnvelope *env, tEnvelopeArea *global, const double rot[9],
                   const double pos[3]);
// Frees both face arrays and clears the count; NULL is allowed.
void Envelope_Free(tEnvelope *env);

// ---- bound ----

struct tBoundPoint {
    double Pos[3]; // Fr0 [m]
    double Vel[3]; // Fr0 [m/s]
    tRoadEval *RE; // road evaluation of this point (owned), NULL without road
};

enum { Bound_nLanesMax = 30 }; // lanes kept per side of a path entry

// A lane beside the lane of a path position: its id and its lateral position.
struct tBoundLane {
    int LaneObjId;
    double tMidLane; // lateral position of the lane's middle from the reference line [m]
};

// What a bound point's position gave on one path.
struct tBoundPathEntry {
    int PathObjId;
    int PathKind;       // road object type of the path (1003 lane path)
    int LaneObjId;      // lane of a lane path on a link, else -1
    int Res[2];         // on-road indicator and on-junction-link flag of the path evaluation
    double tOff;        // lateral offset of the path from the reference line [m]
    double s, t;        // path s and t (t to the left) [m]
    double sExtrapol;   // s the extrapolation starts from [m]
    double sDir[3];     // unit vector along the path in its driving direction, Fr0
    double tDir[3];     // unit vector to its left, Fr0
    double Length;      // path length [m]
    int DirOnRef;       // +1: path s grows with the reference line's s, -1 against it
    int nLanes[2];      // lanes on the left (0) and on the right (1) of the path's lane
    tBoundLane Lanes[2][Bound_nLanesMax];
};

// The road evaluation of a bound point, kept while it moves little and is young.
struct tBoundPntCache {
    double Time;      // simulation time of the evaluation [s]
    double Pos[3];    // point position then, Fr0 [m]
    int Valid;
    int nPath;        // entries in use of Path
    tBoundPathEntry *Path; // nPathMax entries (owned)
    int OnRoad;       // on-road indicator of the road evaluation (1 on the road)
    int OnJunction;
    int LaneObjId;    // -1 none
    int LSObjId;      // lane section of the lane, -1 on junctions or without one
    int LinkObjId;    // -1 none
    int JuncObjId;    // -1 none
    double Dist;      // distance to the next junction along the road [m]
};

// The flat box of an entity, placed every cycle by its pose.
struct tBound {
    int ObjId;
    int nPoints;       // 4 below 6 m length, else 6
    double Length;     // [m]
    double Width;      // [m]
    double Height;     // [m]
    double RearOffset; // reference point of the entity to the rear face along x [m]
    double Radius;     // envelope radius sqrt(l^2 + w^2/4 + h^2/4) round RefPos [m]
    double FrontDist;  // centre of mass to the front end [m]
    double Fr12CoM;    // reference point to the centre of mass [m]
    double RefPos[3];  // middle of the rear face, Fr0 [m]
    double Vel[3];     // velocity of the entity, Fr0 [m/s]
    double Speed;      // longitudinal speed [m/s]
    double ex[3], ey[3]; // box axes, Fr0
    double RoadDir[2];   // x, y of the road tangent at the entity
    // 0 rear right, 1 rear left, 2 front left, 3 front right; 4 left middle, 5 right middle
    tBoundPoint Pnt[6];
    tRoadInst *Road;  // road of the point evaluations, NULL none
    int nPathMax;     // path entries per point cache ("Traffic.BoundPntOnPath.nPathMax")
    tBoundPntCache Cache[6];
};

// The query of a bound point on one or two paths.
struct tBoundPntInfo {
    // in
    int ObjId;         // entity of the bound
    int iPnt;          // bound point 0 .. 5
    int PathObjId1;    // first path (>= 0)
    int PathObjId2;    // second path, -1 none
    double ReEvalDist; // the point is evaluated again after moving farther than this [m] (> 0)
    // out
    int PathObjId;
    int PathKind;
    int LaneObjId;
    int Res[2];
    double s, t;       // path s (extrapolated to now) and t [m]
    double sExtrapol;  // the same extrapolated s [m]
    double sDir[3], tDir[3];
};

// Edge-detection options: which faces of a bound a sensor sees at which aspect.
struct tBoundEdgeDetect {
    int Active;
    double Dim2DistRatio2; // square of the least (box dimension / distance) of a corner
    double TanAspect;      // tan of the least aspect angle of a face
    double TanAspect90;    // tan of (90 deg - aspect angle)
};

// A bound of the dimensions for the entity objId; each point gets a road evaluation on road
// (when not NULL) and a cache of "Traffic.BoundPntOnPath.nPathMax" path entries (test run,
// default 10). NULL when memory runs out ("%s: failed to allocate memory for boundary info",
// "%s: failed to get road handle for boundary info", "%s: failed to allocate memory for bound
// point info on paths" with name, logged when log is set).
tBound *Bound_New(int objId, tRoadInst *road, double rearOffset, double length, double width,
                  double height, double radius, double frontDist, double fr12CoM, const char *name,
                  int log);
void Bound_Delete(tBound *bound); // NULL is allowed; frees the handles and caches too
// Counts every bound made, placed anew or freed, so that an index over the bounds' places can
// tell that it was built before the last change.
extern unsigned long Bound_Generation;
// Places the bound: reference position t, velocity v0, rotation (row-major), road direction,
// angular velocity omega0 and longitudinal speed (Fr0). A standing entity (|speed| < 0.01 m/s
// while simulating) keeps its points and reports no velocity.
void Bound_Calc(tBound *bound, const double t[3], const double v0[3], const double rot[9],
                const double roadDir[2], const double omega0[3], double speed);
// The bound of the entity with that object id (ego vehicle, trailer, traffic object); NULL for
// an id of no entity, an object waiting at its source, or an entity without bound.
tBound *Bound_GetHandleByObjId(int objId);
tBound *Bound_GetInfoHandleByObjId(int objId); // the same
// Copies the header and points (everything before the caches) of the bound of out->ObjId into
// out: 0, -1 when that entity has none.
int Bound_GetInfoByObjId(tBound *out);
// The bound point q->iPnt of the entity q->ObjId (priv: its private record, NULL to look it up
// by ObjId) on the path q->PathObjId1 or q->PathObjId2: 0 with the outputs filled; -1 when the
// query is invalid, the point is off the road or on none of the paths, or an evaluation fails.
int bound_GetPntInfo_REonPath(tBoundPntInfo *q, const tTrafficObjPriv *priv);
int Bound_GetPntInfo_REonPath(tBoundPntInfo *q);
// Edge-detection options of prefix ("%s.EdgeDetectOpt." Active, AspectAngle [deg],
// Dim2DistRatio: simulation parameters, then the test run over them); NULL when out of memory.
tBoundEdgeDetect *Bound_EdgeDetect_New(const char *prefix);
void Bound_EdgeDetect_Delete(tBoundEdgeDetect *opt); // NULL is allowed
// Which corners of the bound a sensor at pos sees: vis[k] counts the visible faces at corner k
// (0 .. 3; with six points vis[4], vis[5] copy vis[1], vis[3]); faces seen too flat drop their
// far corner. Returns 0.
int Bound_EdgeDetect_Eval(const tBoundEdgeDetect *opt, const double pos[3], const tBound *bound,
                          int vis[6]);
// 1 when the two boxes overlap in the x-y plane (touching is no overlap; the height is not
// checked), else 0; NULL bounds give 0.
int TrafficObj_DetectIfCollision(const tBound *a, const tBound *b);

// ---- records of a traffic object ----

enum { TrfMotion_Course = 0, TrfMotion_4Wheel = 1, TrfMotion_2Wheel = 2, TrfMotion_Pedestrian = 3,
       TrfMotion_Ball = 4, TrfMotion_SemiTrailer = 5 };
enum { TrfObjKind_Movable = 0, TrfObjKind_StatWithName = 1, TrfObjKind_Static = 2 };
enum { TrfClass_Unknown = -1, TrfClass_Toy = 0, TrfClass_Animal = 1, TrfClass_People = 2,
       TrfClass_Bicycle = 3, TrfClass_Motorcycle = 4, TrfClass_Car = 5, TrfClass_Van = 6,
       TrfClass_Caravan = 7, TrfClass_Bus = 8, TrfClass_Coach = 9, TrfClass_Truck = 10,
       TrfClass_TruckSemi = 11, TrfClass_Trailer = 12 };
// Routing kinds of an object.
enum { TrfRouting_Route = 0, TrfRouting_RoutePathway = 1, TrfRouting_DynPath = 2,
       TrfRouting_CustomPath = 3 };
enum { TrfDynPath_nMax = 10 };
// States of an object (its State).
enum {
    TrfState_Inactive = 0,
    TrfState_Moving = 1,
    TrfState_Static = 2,
    TrfState_FreeMotion = 3,
    TrfState_Leaving = 4 // leaving the generator's covering range, or waiting
};

// One lane beside or under an object.
struct tTrafficLane {
    int LaneId;      // -1 none
    int isRight;     // 1 for a lane right of the reference line
    double Width;    // [m]
    double tMidLane; // lateral position of the lane's middle [m]
    int Type;        // lane type of the road
};

// The public record of a traffic object.
struct tTrafficObj {
    int TrfId;      // index in the public list; negative: inactive
    int ObjId;      // global object id
    int AnimCatId;  // animation catalogue id
    int RouteObjId; // route the object follows, -1 when it follows dynamic paths
    int ObjectKind; // TrfObjKind_*: anything but Movable is a static object
    int MotionKind; // TrfMotion_*
    char Name[10];  // at most 9 characters
    double Color[3];        // RGB, 0 .. 1
    int Detect;             // sensors may detect the object
    int OriginMark;         // 0 test run, 1 swarm object, 2 object of a user source
    double Width, Height, Length; // "Basics.Dimension" [m]
    double zOff, lOff;            // "Basics.Offset": height and length offset [m]
    tEnvelope Envelope;           // outer shape in the object frame
    double StartOrient[3];        // roll, pitch, yaw before the test-run start [rad]
    double StartPos[3];           // start position, Fr0 [m]
    double StartsRoad, StarttRoad; // start position on the road [m]
    tTrafficObj *Towing;          // object that tows this one, NULL none
    tTrafficObj *Towed;           // trailer of this object, NULL none
    int State;                    // TrfState_*
    int DetectLevel;              // 0 .. 2
    double sRoad, tRoad;          // road coordinates [m]
    double t2Ref;                 // lateral distance to the reference line [m]
    double LongVel, LongAcc, LatVel; // [m/s, m/s^2, m/s]
    double r_zyx[3];              // roll, pitch, yaw [rad]
    double RotMat[9];             // Rz(yaw) Ry(pitch) Rx(roll), row-major
    double t_0[3];                // reference point (rear end, mid width, mid height), Fr0 [m]
    double GCS[3];                // longitude, latitude [rad], elevation [m]
    double v_0[3], a_0[3];        // Fr0 [m/s, m/s^2]
    double v_1[3], a_1[3];        // object frame [m/s, m/s^2]
    double rxv, ryv, rzv;         // angle rates [rad/s]
    double omega_0[3];            // Fr0 [rad/s]
    int LinkObjId;                // link of the road position, -1 none
    int LaneId;                   // lane of the road position
    int onJunction;               // 1 on a junction
    int JuncObjId, nextJuncObjId; // -1 none
    double s2nextJunc;            // distance along the road to the next junction [m]
    double s2lastJunc;            // distance along the road from the last junction [m]
    struct {
        tTrafficLane Act, OnLeft, OnRight;
    } Lane;
    tEnvelopeArea *EnvelopeGlobal; // envelope in Fr0 (owned by the traffic model), NULL none
    char Info[80];                // "Info" lines joined by line feeds, at most 79 characters
    int nAttrib;                  // user attributes in use (at most 10)
    double Attrib[10];            // "Attrib"
    int RCSClass;                 // radar class, -1 unknown, -2 invalid text
    unsigned char DetectMask;     // bit 0, bit 1 of "DetectMask"
    double Distance;              // travelled distance [m]
    double StartVelocity;         // "Man.Start.Velocity" [m/s]
    double StartS, StartT;        // start road coordinates [m]
};

struct tTrafficMan;
struct tTrafficTrailerModel;
struct tAutoDrv;
struct tLights;

// The motion model's record: where it keeps the centre of mass and the paths ahead.
struct tTrafficMotion {
    double CoM_0[3]; // centre of mass, Fr0 [m]
    int nPath;
    int PathObjId[TrfDynPath_nMax];

    // ---- maneuver state (filled by the maneuver reader, run by the maneuver control) ----
    // Maneuver and step indices: -11 none active, -12 list not started or object deactivated.
    int Stopped;          // neither maneuvers nor start speed and not hidden at the end: not computed
    int nMan;             // number of maneuvers
    int LongManIdx, LongManIdxPrev; // active longitudinal maneuver (quantity Long.ManIdx)
    int LatManIdx, LatManIdxPrev;   // quantity Lat.ManIdx
    int FirstManPlace;    // -1 while the start position is to be adapted to the first maneuver
    int LongStepIdx, LongStepIdxPrev;
    int LongStepIdxQu;    // quantity Long.StepIdx; a write requests a jump
    int LongHold;         // the handling without longitudinal step ran since the maneuver changed
    int LongWrap;         // s_abs limit behind the object on a closed route: not tested yet
    int LatStepIdx, LatStepIdxPrev, LatStepIdxQu, LatHold, LatWrap;
    int TreatAtEnd;       // 0 Hide, 1 FreezePos, 2 FreezeVel ("Man.TreatAtEnd")
    struct tTrafficMan *Man;   // nMan maneuvers (owned)
    struct tManCtrl *ManCtrl;  // maneuver control named "<name> Maneuver" (owned)
    int ManCtrlQuants;    // quantity group "ManCtrl" selected
    int LatAttrib, LongAttrib;     // Attrib of the active steps, 0 without step
    int StepIndicator;    // +1 left, 0 none, -1 right, set by lateral transition steps
    int LaneChangeIndicator, JuncIndicator; // requests of the autonomous driver
    int Fr1Flag;          // the object keeps the Fr1 routing (follow trajectory, tracking)
    double LongProgress[3], LatProgress[3]; // time, Distance and sRoad increase since step start
    double HeldVel;       // path speed kept while no longitudinal step commands one [m/s]
    int Started;          // the maneuver list has started
    struct tUDF *StartCond; // "Start.StartCond" of the list, NULL: starts at once (owned)
    double LongStart[4], LatStart[4]; // time, Distance, sRoad, tRoad at the step start
    int FreeMotion;       // set by a free-motion step while off the road
    double LongVelBase, LongAccBase, LongVelSup; // [m/s], [m/s per object step], [m/s]
    double LatVelBase, LatAccBase, LatVelSup;
    double v0Start[3];    // v_0 at the start position, restored when the start condition holds

    // Under-sampling of the object's computation.
    int UpdRate;          // updates per second [Hz]
    int AdaptiveUpd;      // adaptive under-sampling
    int nCycleOffset;     // cycle offset of the updates
    int UpdInterval;      // cycles per update
    int UpdCounter;       // cycle counter, starts at UpdInterval
    double InvUpdInterval; // 1 / UpdInterval
    double StepTime;      // UpdInterval x the simulation time step [s]
    int NeedsFr1Handle;   // a step needs the road handle of frame 1 (tracking, follow trajectory)
    int NeedsRoadHandle;  // a step needs the motion record's road and path-curve handles
    struct {
        double P, I, D, PT2_s1, PT2_s2;
    } sRouteCtrl;         // route-position controller gains

    // ---- motion-model parameters ("Motion." keys of the object) ----
    struct {
        double Mass;              // [kg]
        double I[3], InvI[3];     // moments of inertia about x, y, z [kg m^2] and inverses
        double Overhang[2];       // front, rear [m]
        double CoM2RearHitch;     // rear hitch behind the centre of mass [m]
        double RearHitchZ;        // rear hitch height [m]
        int AnimateHitch;
        double C_roll, D_roll;
        int SmoothXuv;            // smoothing of position and velocity
        double SmoothXuvInvS;     // 1 / filter distance, 0: off [1/m]
        int SmoothTRoad;          // smoothing of tRoad
        double dsMin, dsMax;      // pedestrian's tRoad smoothing
        double rzCtrl[3];         // heading controller p, i, d
        double PT2_t1, PT2_t2;
        int SmoothRotAng;
        double SmoothRotAngInvS;  // 1 / filter distance, 0: off [1/m]
        double Fr12Obj;           // frame 1 to the reference point [m] (trailers)
        double Cf, Cr;            // cornering stiffnesses
        double C_pitch, D_pitch;
        double MarForw, MarBackw; // front and rear markers ahead of the centre of mass [m]
        double Wheelbase;         // lf + lr [m]
        double LCfCr;             // wheelbase Cf Cr
        double CrLrCfLf;          // Cr lr - Cf lf
        double L2CfCr;            // wheelbase^2 Cf Cr
        double RTurnMin;          // wheelbase / sin(AngMax) [m]
        struct {
            double AngMax;        // [rad]
            double AngVelMax;     // [rad/s]
            double p, i, d;
            double VelLimStr2ST;  // [m/s]
            int PilotOn;
            double PT2_s1, PT2_s2;
        } SteerCtrl;
    } Model;
    double CoM_v_0[3];  // velocity of the centre of mass, Fr0 [m/s]
    double CoM_tRoad;   // tRoad of the centre of mass [m]
    // Speeds and accelerations of the step layer (what the active steps ask for).
    double StepLongVel, StepLongAcc, StepLatVel, StepLatAcc;
    tTrafficBall *Ball; // motion kind Ball: the ball model (owned), else NULL

    // ---- state of the active steps (set at a step's start, advanced by its evaluation) ----
    struct {
        int ShapeKind;           // transition shape of VelTransition
        double ShapeT, Shape[6]; // its length [s or m] and coefficients
        double TimeOffset;       // added to the progress time of a time-limited transition [s]
        double ConstAccStartVel; // v at the start of a constAcc step with an s_abs limit [m/s]
        double Pol5[6];          // velocity profile of s and s_abs (b5 .. b0)
        double Acc;              // acceleration of a and aUser [m/s^2]
        double Pos;              // position of s_abs_User [m]
    } LongStep;
    struct {
        int ShapeKind;
        double ShapeT, Shape[6];
        double Duration;  // transition duration from LatAccMax, 0 none [s]
        double Value;     // value of the transition at the last evaluation [m]
        double EndValue;  // target of the transition [m]
        double UserValue; // tRoad after the last y_abs_User evaluation [m]
    } LatStep;
    struct {
        double fac, fac_vst, fac_I, v_trg, s_trg, x_diff;
        double vstRate;          // derivative state of the fac_vst filter
        double sLast, DistLast;  // road coordinate and Distance last seen [m]
    } sCtrl;                     // road-coordinate controller (also positions the object on its path)
    int StartCondWarned;         // the list's start condition failed to evaluate (warned once)
    // Road position of the object step: the step's target and the pose it moves.
    int PathFollowKind;   // 0 s/t target at the centre of mass, 1 at the rear axle, 2 x/y target
                          // at the centre of mass, 3 at the rear axle
    int FirstStep;        // set when the path target is (re)initialised
    struct {
        double sRoad_trg_CoM, sRoad_trg_RA, tRoad_trg_RA; // [m]
        double xy_trg[2];                                 // [m]
        double LongVel_RA;                                // rear-axle speed [m/s]
    } PathST;
    double CoM_0_prev[3];  // centre of mass of the previous step, Fr0 [m]
    double StepDist, StepDistXY; // distance moved in the step, and its horizontal part [m]
    double Heading[3], Lateral[3], Normal[3]; // object axes, Fr0
    double RearAxle_0[3];  // rear-axle point, Fr0 [m]
    double YawST;          // yaw of the single-track model [rad]
    // Steering controller towards the road target.
    struct {
        double SteerAng, SteerAng_I, SteerAng_PC, SteerAng_CAng, SteerVel; // [rad], [rad/s]
        double TrgPrev[3];     // target point of the last call, Fr0 [m]
        int HaveTrgPrev;
        double ePrev, eRawPrev, eOff; // controlled and raw deviation, deviation offset [m]
        double LookAheadPrev;  // [m]
        double Course, CourseOff; // unwrapped course angle and its running offset [rad]
        double r, rd;          // filtered course rate [rad/s] and its derivative over distance
    } DST;
    // Single-track positioning.
    double CourseAng, BetaAng;  // course of the centre of mass, side-slip angle [rad]
    double PrevRoadPt[3];       // road target point of the previous step, Fr0 [m]
    double RoadDir[3];          // its unit direction of motion
    int YawTrgOn;               // the step sets a yaw target
    double YawAng_trg;          // [rad]
    tTrafficTrailerModel *Trailer; // trailer motion model, class Trailer only (owned)
    tTrafficObjPriv *TrailerPriv;  // private record of the trailer this object tows, NULL none
    tTrafficObjPriv *LeaderPriv;   // private record of the object towing this one, NULL none
    void *AutoWalk;              // autonomous walking, NULL none (owned)
    double SteerAng;             // steering angle [rad]
    double Roll_X, Pitch_X;      // roll and pitch of the body [rad]
    double CoM_sRoad;            // sRoad of the centre of mass [m]
    double MarkerDist;           // steering marker ahead of the centre of mass along the heading [m]
    double MarkerPnt[3];         // the marker on the ground: CoM - zCoM normal + MarkerDist heading, Fr0 [m]
    // Motion integration of the object step.
    struct {
        double rz_corr;     // yaw correction towards the commanded tRoad [rad]
        double rz_corr_I;   // its integral part [rad]
        double rz_corr_PC;  // its pilot part from the road's curvature [rad]
        double rz_corr_PCd; // derivative state of the pilot part's filter over distance [rad/m]
        double tRoad_corr;  // lateral error of the last step [m]
        double vLong, vLat; // speeds along the road frame's tangent and lateral axis [m/s]
    } Course;
    double PedHeadDist;          // least horizontal step turning a path-list walker's heading [m]
    struct tRoadEval *MarkerRE;  // marker queries ("Traffic %d DST marker", owned), NULL: routing's
    double Marker_sRoad, Marker_tRoad; // road coordinates of the steering marker [m]
    double xy_trg_prev[2];       // global target point of the last step [m]
    double CoM_v;                // speed of the centre of mass [m/s]
    double RoadCurv;             // curvature of the path at the object, last evaluation [1/m]
    double ay;                   // lateral acceleration from the yaw rate, filtered [m/s^2]
    double Radius, Curvature;    // turn radius [m] and curvature [1/m] from the yaw rate
    double YawRateST;            // yaw rate of the single-track model [rad/s]
    double F_ky;                 // lateral force of a towed trailer at the hitch [N]
    double RollVel, PitchVel;    // [rad/s]
    double rOff[3], rRaw[3];     // unwrapping offsets and last raw roll, pitch, yaw [rad]
    double PathVelPrev, LongVelBasePrev, LatVelBasePrev; // last step's speeds, for accelerations
    // Random path following (lateral FollowPath step): one leg after the other towards a random
    // lateral target.
    struct {
        double Amp;          // amplitude [m]; -1 switched off
        double Elapsed;      // time into the present leg [s]
        double Duration;     // length of the leg [s]
        double Pol5[6];      // lateral velocity profile of the leg (b5 .. b0)
    } FollowPath;
    int DynPathModeSaved;    // 1 + the dynamic-path mode a step replaced to follow the path, 0 none
    // The routing of frame 1 (Fr12CoM behind the centre of mass), kept while Fr1Flag is set: a
    // record of its own of which only Routing and RoutingRE count, its path list reaching back
    // far enough for frame 1 and its handles the object's (not owned). Owned, NULL none.
    tTrafficObjPriv *Fr1Routing;
    // Input-from-file channels (TrfIFF_*): the time-channel marker (0 once any channel is
    // configured), then Vel, sRoad, tRoad, YawAng, FM_tx, FM_ty, FM_tz, FM_rx, FM_ry, FM_rz;
    // -1 when not used.
    int IFF_Ch[11];
    double RoadFric; // friction coefficient of the road under the object, taken over with its
                     // road point (1 where the road gives none)
};

// Under-sampling of an object: what the publishing between two full steps needs. The update
// interval, start offset, adaptive flag and cycle counter are the motion record's.
struct tTrafficUnderSampling {
    int nStarted;     // cycles run so far (up to the start offset + 1)
    double tLast;     // object time of the last full step [s]
    double dt, InvDt; // time since the full step before and its inverse [s, 1/s]
    // The two last computed states: roll, pitch, yaw, t, v_0, a_0, v_1, a_1, rxv, ryv, rzv,
    // omega_0 (24 values, in that order).
    double Prev[24], Cur[24];
};
enum { TrfTreatAtEnd_Hide = 0, TrfTreatAtEnd_FreezePos = 1, TrfTreatAtEnd_FreezeVel = 2 };

// The private record of a traffic object (the traffic model's; read here).
struct tTrafficObjPriv {
    int ObjectClass; // TrfClass_*
    int WaitingSrcObj; // 1 while waiting at a traffic source to enter
    int BeenInOLR;     // the smart generator's operating range has held the object
    struct {
        int Kind;       // TrfRouting_*
        int RouteObjId; // -1 none
        int RouteState; // 0 route known; 1 and 3 unusable
        int nDynPath;
        int DynPathObjId[TrfDynPath_nMax];
        const tRoadPath *RoadPath;    // road path of the first dynamic path, NULL none
        const tRoadPath *CurElemPath; // path of the current route element, NULL none
        double RouteDir[3];           // direction of the road at the object, Fr0
    } Routing;
    double Fr12CoM;        // "Basics.Fr12CoM": reference point to the centre of mass [m]
    double AxleDistFront;  // front axle ahead of the centre of mass (vehicle model) [m]
    double AxleDistRear;   // rear axle behind the centre of mass [m]
    double SemiTrailerAxleDist; // semi-trailer model: its axle behind the centre of mass [m]
    int EndOfRoad;         // set when the remaining road is shorter than two steps' travel
    double EvalDist;       // origin to the road-query point along x, without motion model [m]
    tTrafficMotion *Motion; // NULL for objects without motion model
    tBound *Bound;          // NULL none
    double CoM2Front;       // length - Fr12CoM [m]
    double zCoM;            // height of the centre of mass, height/2 + zOff [m]
    double SpeedFactor;     // 1 for speeds in m/s, 1/3.6 for km/h ("Traffic.SpeedUnit")
    double ObjTime;         // object time [s]
    double PathVel;         // object speed along its path [m/s]
    double PathLatVel;      // lateral speed [m/s]
    // Routing on the road beyond Routing: path-list lengths, last routing coordinates, handles.
    struct {
        int RoutingObjId;     // id named by the routing parameters, -1 with a path list
        int DynPathMode;      // 0 never extended, 1 path, 2 lane
        int ModeFlag;         // 1 when the mode was 1 at the start
        int PathIdx;          // index kept by the extension
        double DynPathLenRef[TrfDynPath_nMax], DynPathLen[TrfDynPath_nMax];
        double s, t;          // routing coordinates of the last accepted evaluation [m]
        const struct tRoadPathCurve *CurCustomPath; // custom path under the object, NULL none
        struct tRoadEval *RoadEval;                 // route and road-path queries, NULL none
        struct tRoadPathCurveEval *PathCurveEval;   // custom-path queries, NULL none
    } RoutingRE;
    double RoadFr[9];       // tangent, lateral, normal of the last accepted evaluation as columns
    double PrevT0[3], PrevV0[3], PrevR[3]; // pose of the previous step, for differencing
    int RandomState;        // random generator state (test-run seed + object index), also for
                            // the choices among successor paths
    tTrafficUnderSampling US;
    int nGSCalls;           // global road searches
    tAutoDrv *AutoDrv;      // autonomous driver, NULL none (owned)
    int AutoDrvLat;         // the autonomous driver steers too
    tLights *Lights;        // lights, NULL none (owned)
    int Lighting;           // "Lighting": custom control of the lights
    tRU_Route2DynPath *Route2DynPath; // route as dynamic paths, NULL none (owned)
    double CovRangeTime;    // entry time into the covering range [s]
    int Deactivated;        // taken out of the simulation
    double d2Ego;           // squared horizontal distance to the ego [m^2]
    struct tTrfFollow *TrfFollow; // follow model of the autonomous driver (inside it, not owned),
                                  // NULL none; the by-object follow queries go through it
    // Merging of the autonomous driver at a path overlap: the place approached and the
    // vehicles weighed there (the rest of the merge state is in the driver's record).
    struct {
        int LinkIdx;        // index of the overlap's link in traffic.Links, valid in state > 0
        int Dir;            // 0 list along the link, 1 against it
        int iElm;           // overlap element in that list
        int iItem;          // own path among its paths
        int nConsidered;    // 0 .. 10
        int Considered[10]; // object ids of the vehicles weighed
        double Dist2RefLen; // distance to the reference point plus own length [m]
        int Indicator;      // turn-indicator request of merging: +1 left, -1 right, 0 none
    } Merge;
    double SlopeAng; // the road's slope along the object's heading at its road point, uphill
                     // positive [rad], taken over with the road point
    // A generated object's way through the next junction as the swarm generator drew it: taken
    // into the path list at its first junction path, then -1; -1 none.
    int GenJuncPathObjId;
};

struct tTrfObjPair {
    tTrafficObj *Pub;
    tTrafficObjPriv *Priv;
};

// What a generator slot shows beside its public record.
struct tTrafficMirrorExt {
    double AxTgt;       // target acceleration of the autonomous driver [m/s^2]
    double DesrSpd;     // its desired speed [m/s]
    unsigned LightsBm;  // lights bitmask
    int LongAttrib, LatAttrib, LongManIdx, LatManIdx, LongStepIdx, LatStepIdx;
    double Pitch_X, Roll_X, SteerAng; // [rad]
};
// One visible slot of the traffic generator: the record its quantities read.
struct tTrafficMirror {
    tTrafficObj Obj;
    tTrafficMirrorExt Ext;
};

// The object lists: the public list indexed by TrfId (an entry may be empty), the internal
// list of all objects sorted by ascending ObjId (objects of the test run first), the trailers
// in coupling order and the vehicle list (ego, its trailers, then the public list).
struct tTrafficData {
    int nObjManeuver;        // objects of the test run ("Traffic.N")
    int nCapacity;           // record pairs allocated for them
    tTrafficObj *Pub;        // nCapacity public records
    tTrafficObjPriv *Priv;   // nCapacity private records
    int nObj;                // entries in use of the public list
    int nObjMax;             // size of the public list
    tTrfObjPair *PublicList;
    int nInternal;           // entries of the internal list
    int nInternalMax;        // size of the internal list
    tTrfObjPair *InternalList;
    int nTrailer;            // entries of the trailer list
    int nTrailerMax;         // its capacity
    tTrfObjPair *TrailerList;
    int nVehicleMax;         // ego, its trailers and the public maximum
    int nVehicleCapacity;    // entries allocated for the vehicle list
    tTrafficObj **VehicleList;
    int nEgo;                // ego vehicle and its trailers
    int nEgoCapacity;
    tTrafficObj *Ego;        // ego record (0) and trailer k's (k+1)
    int SmartGenActive;      // the generator holds objects in the lists
    char SmartGenPrefix[10]; // name prefix of the generator's slots
    int nPrepMax;            // generated objects the generator may hold
    int nPrep;               // entries of the preparation list
    tTrfObjPair *PrepList;   // generated objects ready to enter, by ascending ObjId (gaps allowed)
    int nMirror;             // visible slots
    tTrafficMirror *Mirror;  // one per slot
};
extern tTrafficData Traffic_Data;

// The traffic module's record of the ego vehicle and its trailers.
struct tTrafficEgoBlock {
    tRU_Route2DynPath *Route2DynPath; // ego route as dynamic paths (owned by traffic), NULL none
    int nDynPath;                     // dynamic paths of the current cycle
    int DynPathObjId[TrfDynPath_nMax];
    double Width, Height, Length;     // outer box of the body [m]
    double RearOffset;                // Fr1 origin to the rear face along x [m]
    double Bottom;                    // Fr1 origin to the bottom face along z [m]
    double FrontDist;                 // centre of mass to the front face [m]
    double Fr12CoM;                   // Fr1 origin to the centre of mass along x [m]
    tBound *Bound;                    // NULL none
};
// One road link as the traffic sees it: its id and the path overlaps along and against it.
struct tTrafficLinkInfo {
    int ObjId;              // link ObjId
    int nPathOL[2];         // path overlaps in link direction, against it
    void *PathOL[2];        // their lists (owned), NULL none
};
// The traffic module's record: module options of the test run and the simulation parameters,
// and the ego block.
struct tTrafficModule {
    double HalfDT;             // half the time step: tolerance of the maneuver steps [s]
    int FreeMotionLegacy;      // "Traffic.FreeMotionLegacy"
    int GCSActive;             // "GCS.Traffic.Active": geographic positions of the objects
    int StatObjOldQuants;      // "Traffic.StatObjOldQuants": pose quantities of static objects
    int CalcGlobalSearchCalls; // "Traffic.CalcGlobalSearchCalls"
    int UpdateEnvOnlyNearEgo;  // "Traffic.UpdateEnvOnlyNearEgo"
    int LatAnticipation;       // "Long.LatAnticipation" of the behaviour file
    int UnderSampling;         // "Traffic.UnderSampling": objects may skip cycles
    int BoundPnt_nPathMax;     // "Traffic.BoundPntOnPath.nPathMax"
    int nLinks;                // road links
    void *EdgeDetect;          // edge-detection handle, NULL none
    void *SmartGen;            // traffic generator, NULL none
    tTrafficEgoBlock Ego;
    tTrafficEgoBlock Trailer[20];
    double HideVerticalOffset = 5000.0; // "Traffic.HideVerticalOffset": a hidden object's drop [m]
    struct tTrafficLinkInfo *Links; // nLinks records, one per road link (owned), NULL none
};
extern tTrafficModule traffic;

// ---- look-ups (NULL or -1 when there is no such object) ----

int Traffic_GetNObjManeuver(void);      // objects of the test run
int Traffic_GetNObj(void);              // entries of the public list
int Traffic_GetNObj_max(void);          // size of the public list
int Traffic_GetNObj_Internal(void);     // entries of the internal list
int Traffic_GetNObj_Internal_max(void); // size of the internal list
int Traffic_GetNVehicle_max(void);      // size of the vehicle list
tTrafficObj *Traffic_GetByTrfId(int trfId);
tTrafficObjPriv *p_Traffic_GetByTrfId_p(int trfId);
tTrafficObj *Traffic_GetByInternalIndex(int i);
tTrafficObjPriv *p_Traffic_GetByInternalIndex_p(int i);
int Traffic_GetInternalIndexByObjId(int objId);
tTrafficObj *Traffic_GetByObjId(int objId);
tTrafficObjPriv *p_Traffic_GetByObjId_p(int objId);
int Traffic_ObjId2TrfId(int objId);
tTrfObjPair *p_Traffic_Data_GetManeuverObjs(int *n); // the internal list's first n entries
tTrfObjPair *p_Traffic_Data_GetPublicObjs(int *n);   // n may be NULL
tTrfObjPair *p_Traffic_Data_GetInternalObjs(int *n); // n may be NULL
tTrfObjPair *p_Traffic_Data_GetTrailerList(int *n);
// The vehicle list: ego, its trailers, then one entry per public index (NULL when empty);
// either out pointer may be NULL.
tTrafficObj **Traffic_GetVehicleList(int *nEgo, int *nVehicleMax);
// Ego, trailer or traffic object of that id; a traffic object only while it holds its public
// entry. NULL for any other id.
tTrafficObj *Traffic_GetVehicle_ByObjId(int objId);
tTrafficObj *p_Traffic_GetVehicleByObjId(int objId); // the same without the activity test
// TrfId of the object of that name in the public list, -1 none (NULL name: -1).
int Traffic_Object_Lookup(const char *name);
// Nonzero when the object exists, is active (State not 0), holds a traffic number and is not
// hidden: its reference point above half the hide offset below zero height
// (traffic.HideVerticalOffset, which the traffic module sets from the simulation parameters).
int trafficObj_IsVisible(const tTrafficObj *obj);
// 1 while the object waits at a traffic source to enter.
int IsWaitingSrcObj(const tTrafficObjPriv *priv);

// ---- object classes ----

// Class of a name ("Car", "Truck_Semi", ...): 0; an unknown name gives TrfClass_Unknown and -1.
int trafficObj_GetObjClassByStr(int *objClass, const char *name);
// Name of a class ("Unknown" for any other value) into buf; -1 when size is below 12.
int trafficObj_GetObjClassStr(int objClass, char *buf, int size);
// The same for the object of that id; -1 for a NULL buffer or an unknown object.
int Traffic_GetObjClassStr(int objId, char *buf, int size);
