// Traffic objects as the maneuvers, the measures and the sensors read them: the public and the
// private record of an object, the object lists with their look-ups, the envelope (the outer
// box as six faces, in the object's frame and in Fr0) and the bound (the flat box placed by the
// pose, for the collision test), and the module record with the ego vehicle's dynamic paths.
// The traffic model above fills the lists and the records; nothing here moves an object.
#pragma once

struct tRoadPath;
struct tRU_Route2DynPath;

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
// The faces of env moved by the pose (rot row-major, pos in Fr0) into global (nAreas faces).
void Envelope_Calc(const tEnvelope *env, tEnvelopeArea *global, const double rot[9],
                   const double pos[3]);
// Frees both face arrays and clears the count; NULL is allowed.
void Envelope_Free(tEnvelope *env);

// ---- bound ----

struct tBoundPoint {
    double Pos[3]; // Fr0 [m]
    double Vel[3]; // Fr0 [m/s]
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
};

// A bound of the dimensions; NULL when memory runs out ("%s: failed to allocate memory for
// boundary info" with name when log is set).
tBound *Bound_New(int objId, double rearOffset, double length, double width, double height,
                  double radius, double frontDist, double fr12CoM, const char *name, int log);
void Bound_Delete(tBound *bound); // NULL is allowed
// Places the bound: reference position t, velocity v0, rotation (row-major), road direction,
// angular velocity omega0 and longitudinal speed (Fr0). A standing entity (|speed| < 0.01 m/s
// while simulating) keeps its points and reports no velocity.
void Bound_Calc(tBound *bound, const double t[3], const double v0[3], const double rot[9],
                const double roadDir[2], const double omega0[3], double speed);
// The bound of the entity with that object id (ego vehicle, trailer, traffic object); NULL for
// an id of no entity, an object waiting at its source, or an entity without bound.
tBound *Bound_GetHandleByObjId(int objId);
// 1 when a bound point of one box lies inside the other's (height not checked), else 0.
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
    char Info[256]; // free description ("Info")
    double Color[3];        // RGB, 0 .. 1
    int Detect;             // sensors may detect the object
    unsigned DetectMask;    // sensor kinds that may detect it (bit per kind)
    int OriginMark;         // 0 test run, 1 swarm object, 2 object of a user source
    double Width, Height, Length; // "Basics.Dimension" [m]
    double zOff, lOff;            // "Basics.Offset": height and length offset [m]
    tEnvelope Envelope;           // outer shape in the object frame
    double StartOrient[3];        // roll, pitch, yaw before the test-run start [rad]
    double StartPos[3];           // start position, Fr0 [m]
    double StartsRoad, StarttRoad; // start position on the road [m]
    double StartVel;              // "Man.Start.Velocity" [m/s]
    tTrafficObj *Towing;          // object that tows this one, NULL none
    tTrafficObj *Towed;           // trailer of this object, NULL none
    int State;                    // 0 inactive, 1 moving, 2 static, 3 free motion, 4 leaving
    int DetectLevel;              // 0 .. 2
    double sRoad, tRoad;          // road coordinates [m]
    double t2Ref;                 // lateral distance to the reference line [m]
    double Distance;              // travelled distance [m]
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
};

struct tManCtrl;
struct tTrafficMan;
struct tTrafficTrailerModel;
struct tAutoDrv;
struct tLights;
struct tTrafficObjPriv;

// Treatment of an object at the end of its maneuvers ("Man.TreatAtEnd").
enum { TrfTreatAtEnd_Hide = 0, TrfTreatAtEnd_FreezePos = 1, TrfTreatAtEnd_FreezeVel = 2 };

// The motion model's record: where it keeps the centre of mass and the paths ahead.
struct tTrafficMotion {
    double CoM_0[3]; // centre of mass, Fr0 [m]
    int nPath;
    int PathObjId[TrfDynPath_nMax];
    int Stopped;                 // the object no longer moves
    int nMan;                    // maneuvers
    tTrafficMan *Man;            // nMan maneuvers (owned)
    tManCtrl *ManCtrl;           // maneuver control, NULL none (owned)
    int ManCtrlQuants;           // declare the maneuver-control quantities ("ManCtrl")
    int TreatAtEnd;              // TrfTreatAtEnd_*
    tTrafficTrailerModel *Trailer; // trailer motion model, class Trailer only (owned)
    tTrafficObjPriv *TrailerPriv;  // private record of the trailer this object tows, NULL none
    tTrafficObjPriv *LeaderPriv;   // private record of the object towing this one, NULL none
    void *AutoWalk;              // autonomous walking, NULL none (owned)
    double SteerAng;             // steering angle [rad]
    double Roll_X, Pitch_X;      // roll and pitch of the body [rad]
    struct {
        int ManIdx;  // -11 none active, -12 not started or deactivated
        int StepIdx;
        int Attrib;  // attribute of the running step
    } Long, Lat;
};

// Under-sampling of an object: a full step every n cycles, linear publishing between.
struct tTrafficUnderSampling {
    int n;            // update interval [cycles]; 1 or less: every cycle
    int Offset;       // cycles before the first full step
    int Adaptive;     // n follows the speed before every full step
    int Count;        // cycle counter 0 .. n-1
    int nStarted;     // cycles run so far (up to Offset)
    double InvN;      // 1/n
    double tLast;     // object time of the last full step [s]
    double dt, InvDt; // time since the full step before and its inverse [s, 1/s]
    // The two last computed states: roll, pitch, yaw, t, v_0, a_0, v_1, a_1, rxv, ryv, rzv,
    // omega_0 (24 values, in that order).
    double Prev[24], Cur[24];
};

// The private record of a traffic object (the traffic model's; read here).
struct tTrafficObjPriv {
    int ObjectClass; // TrfClass_*
    int WaitingSrcObj; // 1 while waiting at a traffic source to enter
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
    int RandomState;        // random generator state (test-run seed + object index)
    double Time;            // object time [s]
    tTrafficUnderSampling US;
    double Speed;           // object speed [m/s]
    int nGSCalls;           // global road searches
    tAutoDrv *AutoDrv;      // autonomous driver, NULL none (owned)
    int AutoDrvLat;         // the autonomous driver steers too
    tLights *Lights;        // lights, NULL none (owned)
    int Lighting;           // "Lighting": custom control of the lights
    tRU_Route2DynPath *Route2DynPath; // route as dynamic paths, NULL none (owned)
    double CovRangeTime;    // entry time into the covering range [s]
    int Deactivated;        // taken out of the simulation
    double d2Ego;           // squared horizontal distance to the ego [m^2]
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
// The traffic module's record: module options of the test run and the simulation parameters,
// and the ego block.
struct tTrafficModule {
    double HalfDT;             // half the time step: tolerance of the maneuver steps [s]
    double HideVerticalOffset; // "Traffic.HideVerticalOffset": objects hidden that far down [m]
    int FreeMotionLegacy;      // "Traffic.FreeMotionLegacy"
    int SpeedKmh;              // speeds of the test run are in km/h ("Traffic.SpeedUnit")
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
// Nonzero when the object exists, is active (State neither 0 nor 4) and is not hidden below
// the road.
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
