// Surrounding object sets: per sensor carrier a bounded, pre-allocated list of the traffic
// objects, road objects, road curves, lanes, links and junctions in a square window round it,
// kept current once a cycle on the first request; thread copies for sensors on worker threads.
// Sets are registered and allocated at the test-run start; the update allocates nothing.
#pragma once

#include "driver/env/TrafficObj.h"
#include "road/network/RoadJunction.h"

#include <cstdint>

struct tRoadPCC;

// ---- item kinds ----

// Kind of an item slot.
enum tSurroundingKind : int {
    SurKind_RoadObj = 1,  // roadside sensor object (box)
    SurKind_Traffic = 2,  // traffic object, ego vehicle or trailer
    SurKind_Curve = 3,    // parametric cubic road curve
    SurKind_LinkJunc = 4, // link or junction
    SurKind_Lane = 5      // lane
};

// Segments of the item array, in storage order.
enum tSurroundingSeg : int {
    SurSeg_Traffic = 0,
    SurSeg_RoadObj = 1,
    SurSeg_Curve = 2,
    SurSeg_Lane = 3,
    SurSeg_LinkJunc = 4,
    SurSeg_n = 5
};

// Slots of the static kinds.
enum {
    Surrounding_nRoadObjMax = 2000,
    Surrounding_nCurveMax = 800,
    Surrounding_nLaneMax = 400,
    Surrounding_nLinkJuncMax = 50,
    Surrounding_nNeighbourIds = 10 // predecessor and successor ids kept per lane or curve
};

// ---- registration ----

// What a sensor wants in its carrier's set; every field is OR-ed into the set's wishes.
struct tSurroundingCfg {
    uint64_t CurveLaneSel;   // bits 0..14 road curves by type, bits 32..63 lane types
    uint32_t LinkJuncSel;    // bit 0 links, bit 1 junctions
    int RoadObjSelA;         // non-zero: traffic lights
    int RoadObjSelB;         // non-zero: mounts
    int TrafficSel;          // bit 0: traffic objects
    int RoadObjSelC;         // non-zero: tree strips, geometry objects, guide posts, barriers
    int RoadObjSelD;         // non-zero: traffic signs; 1 keeps the type list, 2 stays once set
    int nRoadObjTypes;       // entries of RoadObjTypes
    const int *RoadObjTypes; // road-object types wanted (read at registration)
};

// Position of a static carrier (a caller record; its first three doubles are read).
struct tSurroundingStatic {
    double x, y, z; // Fr0 [m]
};

// ---- bounding-box area ----

enum { SurBBox_Faces = 0, SurBBox_Envelope = 1 };

// The box of an item: pose and six faces, or (mode 1) the faces of an envelope.
struct tSurroundingBBoxArea {
    double Pos[3];          // item position, Fr0 [m]
    double Rot[9];          // item axes to Fr0, row-major
    tEnvelopeArea Faces[6]; // mode 0: the box faces in Fr0, corners filled
    int Mode;               // SurBBox_*
    tEnvelope Env;          // mode 1: the owner's envelope (a copy of its record)
};

// ---- item content by kind ----

struct tSurTrafficItem {
    int TrfKind;                  // TrfObjKind_* of the object (movable or static)
    int MotionKind;               // TrfMotion_*
    int DetectMask;               // sensors' detection bits
    double Length, Width, Height; // [m]
    double t_0[3];                // reference point, Fr0 [m]
    double Rot[9];                // object axes to Fr0, row-major
    double v_0[3];                // velocity, Fr0 [m/s]
    double a_0[3];                // acceleration, Fr0 [m/s^2]
    double omega_0[3];            // angular velocity, Fr0 [rad/s]
    int nContour;                 // contour faces, 0 without a contour
    const tEnvelopeArea *Contour; // the object's own contour faces (object frame), NULL none
    double sRoad, tRoad;          // road position of t_0 [m]
    int RoadValid;                // 1 when the road position was found
    int LaneId;                   // lane reference, -1 none
    tSurroundingBBoxArea BBox;    // box faces, Fr0
};

struct tSurRoadObjItem {
    int Category;     // box kind of the road: 10 mount, 11 sign, 12 light, 20..23 posts ...
    double Centre[3]; // Fr0 [m]
    double Ext[3];    // full extents along the box axes [m]
    double xAxis[3], yAxis[3], zAxis[3]; // box axes, Fr0
    int RootId;                          // mount a part hangs on (itself for a mount), -1 none
    int ParentId;                        // parent object, -1 none
    int CtrlId;                          // traffic light: its controller, -1 none
    int LightState;            // traffic light: the controller's current phase, -1 unknown
    double Value[2];           // kind's value (1.0 when the kind has none)
    double sRoad, tRoad;       // road position of the centre [m]
    int RoadValid;             // 1 when the road position was found
    tSurroundingBBoxArea BBox; // box faces, Fr0
};

struct tSurCurveItem {
    const tRoadPCC *Curve; // the road's record (points and pieces); valid while the road is
    int CurveType;         // ROAD_PCC_* kind bit
    double Width;          // [m], 1 unless the road gives one
    int Colour[3];         // road markings: red, green, blue 0..255
    double Dash[2];        // dashed markings: the two dash values [m]
    int nPre, nSuc;        // neighbour curves kept
    int PreIds[Surrounding_nNeighbourIds];
    int SucIds[Surrounding_nNeighbourIds];
    double BBox[6]; // min x, y, z, max x, y, z [m]
};

struct tSurLaneItem {
    int LaneKind;   // the road's lane type code
    int LaneAttr;   // the lane's first attribute
    double BBox[6]; // of the lane-section piece it was found in [m]
    int PathId;     // lane path, -1 none
    int NextToRef;  // 1 for the lane beside the reference line
    int nPre, nSuc; // parent objects of the predecessor / successor paths
    int PreIds[Surrounding_nNeighbourIds];
    int SucIds[Surrounding_nNeighbourIds];
    int RightId, LeftId; // neighbour lanes in the driving direction, -1 at the edge
};

struct tSurLinkJuncItem {
    int ObjType;            // road object type: 40 link, 20 junction
    double BBox[6];         // merged over its lane-section pieces in the window [m]
    tRoadJunctionInfo Junc; // junctions: arms and links as the road gives them
};

// One item slot; every kind has the same size.
struct tSurroundingObj {
    int Index;      // slot index in the whole array
    int ObjId;      // -1 empty
    int CreationNo; // running count of items added to the set
    int InRange;    // 1 while the item passed the last range check
    int Inserted;   // 1 on insertion
    int Kind;       // tSurroundingKind
    int Class;      // 3 traffic, 0 road object and link/junction, line class of a curve,
                    // lane class of a lane; -1: consumers skip the item
    int Type;       // -1 traffic and curves, category of road objects, road type of
                    // lanes, links and junctions
    int ObjKind;    // tObjIdType of the object id: 0 road, 1 ego vehicle, 2 trailer,
                    // 3 traffic object
    int RCSClass;   // traffic, ego and trailers: the object's radar class (-1 unknown);
                    // -1 for the road's kinds
    union {
        tSurTrafficItem Traffic;
        tSurRoadObjItem RoadObj;
        tSurCurveItem Curve;
        tSurLaneItem Lane;
        tSurLinkJuncItem LinkJunc;
    };
};

// The public record of a set (or of a thread copy).
struct tSurrounding {
    int Index;                      // position in Surrounding
    int OwnerId;                    // key object id, -1 free slot
    double Pos[3];                  // owner's reference origin at the last update, Fr0 [m]
    int PathMode;                   // the road's driving side
    int Capacity[SurSeg_n];         // slots per kind
    int LastUsed[SurSeg_n];         // highest slot index in use per kind, -1 none
    int InUse[SurSeg_n];            // slots in use per kind
    tSurroundingObj *Items;         // all slots
    tSurroundingObj *Seg[SurSeg_n]; // start of each kind's segment
};

extern tSurrounding *Surrounding; // sets
extern int SurroundingCount;      // sets in use
extern int SurroundingCountMax;   // capacity of the arrays

// ---- test-run life cycle ----

int Surrounding_New(void); // at every test-run start, after the assembly; 0, -1
// The set of the carrier of mount frame ownerFrameId with at least range (m); the set's index
// in *index. NULL for an owner kind without sets or when memory runs out.
tSurrounding *Surrounding_Register(int ownerFrameId, double range, int *index,
                                   const tSurroundingCfg *cfg, int flags, const void *staticRecord);
// A thread copy of that set, NULL on failure; freed by Surrounding_Destroy_threadsafe.
tSurrounding *Surrounding_Register_threadsafe(int ownerFrameId, double range,
                                              const tSurroundingCfg *cfg, int flags,
                                              const void *staticRecord);
int Surrounding_Allocate(void); // after the static equilibrium: slots and first fill; 0, -1
int Surrounding_Cleanup(void);  // at test-run end and shut-down; 0
void Surrounding_Destroy_threadsafe(tSurrounding **copy);

// ---- cycle ----

// Updates the set once a cycle (only while simulating); the cycle number.
int Surrounding_Update(int index);
// Updates the copy's set, then refreshes the copy's used prefix; simulation thread only.
int Surrounding_Update_threadsafe(tSurrounding *copy);

// ---- look-ups ----

// The first of n items with that object id, or NULL.
tSurroundingObj *Surrounding_GetSObjByObjId(tSurroundingObj *items, int objId, int n);
// The faces of an area in Fr0: mode 0 its six faces, mode 1 a new array of the envelope's faces
// placed by the area's pose (freed by Surrounding_ClearBBoxArea); *n their number.
void Surrounding_GetBBoxArea(const tSurroundingBBoxArea *area, int *n, const tEnvelopeArea **faces);
void Surrounding_ClearBBoxArea(const tSurroundingBBoxArea *area, const tEnvelopeArea *faces);
