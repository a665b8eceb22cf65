// Ground-truth sensors: one instance per active "GroundTruth" assembly entry. An instance reports
// at each sensor cycle what truly lies in its field of view and range (road objects, traffic
// objects and scene objects with observed points, field-of-view and in-path flags and the share
// that nearer objects leave visible) as one object list of class records, with user ids.
#pragma once

// ---- object list ----

// Classes of the list entries, in the order of the per-class counts.
enum tGTObjectClass : int {
    GTClass_None = -1,
    GTClass_Line = 0,
    GTClass_Lane = 1,
    GTClass_Root = 2,
    GTClass_TrafficSign = 3,
    GTClass_TrafficLight = 4,
    GTClass_Mount = 5,
    GTClass_TrafficObject = 6,
    GTClass_SceneObject = 7,
    GTClass_n = 8
};

// One entry of an object list.
struct tGTObjectEntry {
    int ObjID;   // global object id; -1 an empty entry of an output list
    int UserID;  // from the user-id map, 0 none
    int Class;   // tGTObjectClass
    int Valid;   // 1 for an object present in the surrounding set
    void *Data;  // the class record
};

// One point of an object as the sensor sees it.
struct tGTObservedPoint {
    double PosFr0[3];    // Fr0 [m]
    double VelFr0[3];    // Fr0 [m/s]; 0 for static objects
    double AccFr0[3];    // Fr0 [m/s^2]; 0 for static objects
    double RotFr0[3];    // roll, pitch, yaw of the object in Fr0 [rad]
    double RotVelFr0[3]; // angular velocity of the object, Fr0 [rad/s]
    double PosFrS[3];    // sensor frame [m]
    double VelFrS[3];    // velocity relative to the sensor, sensor frame [m/s]
    double RotFrS[3];    // roll, pitch, yaw relative to the sensor frame [rad]
    double dist;         // distance from the sensor origin [m]
    double Azimuth;      // horizontal angle, sensor frame [rad]
    double Elevation;    // vertical angle, sensor frame [rad]
    double RadialVel;    // rate of change of dist [m/s]
};

// The head of the five box records.
struct tGTBoxHead {
    int ObjID;                // global object id; -1 an empty output record
    int UserID;               // 0 none
    double Length;            // bounding box [m]
    double Width;             // [m]
    double Height;            // [m]
    tGTObservedPoint RefPnt;  // the object's reference point
    tGTObservedPoint NearPnt; // the box point nearest to the sensor
    double sRoad, tRoad;      // road position as the surrounding set gives it [m]
};

// One block of a traffic sign as the road gives it.
struct tGTSignBlock {
    char Name[32];   // type name (at most 31 characters)
    char Param[256]; // the sign's parameter text
    int SignID;      // traffic-sign type id
    float Val0;      // first value
    float Val1;      // second value
    int BothSides;   // non-zero: seen from both sides
};

struct tGTTrafficSign {
    tGTBoxHead H;
    double SignValue;          // the positive value the surrounding set carries
    int FacesSensor;           // 1 when it faces the sensor
    tGTSignBlock MainSign;     // main sign
    tGTSignBlock SuppSign1;    // first supplementary sign
    tGTSignBlock SuppSign2;    // second supplementary sign
    int Reserved;              // 0
    int IsInFoV;               // any part of the box in the field of view
    int IsVisible;             // PercentageVisible above 0
    double PercentageVisible;  // visible share of the angular extent [%]
    tGTObjectEntry *MountLink; // its mount, NULL none
    tGTObjectEntry *LaneLink;  // its lane, NULL none
    tGTObjectEntry *RootLink;  // its link or junction, NULL none
};

struct tGTTrafficLight {
    tGTBoxHead H;
    int Type;                  // light kind 0..15, -1 other
    int State;                 // light state 0..4, -1 other
    double Preset;             // 1.0
    int FacesSensor;           // 1 when it faces the sensor
    int IsInFoV;               // any part of the box in the field of view
    int IsVisible;             // PercentageVisible above 0
    double PercentageVisible;  // [%]
    tGTObjectEntry *MountLink; // NULL none
    tGTObjectEntry *LaneLink;  // NULL none
    tGTObjectEntry *RootLink;  // NULL none
};

struct tGTMount {
    tGTBoxHead H;
    int Type;                 // mount kind 0..7, -1 other
    int IsInFoV;              // any part of the box in the field of view
    int IsVisible;            // PercentageVisible above 0
    double PercentageVisible; // [%]
    tGTObjectEntry *LaneLink; // NULL none
    tGTObjectEntry *RootLink; // NULL none
};

struct tGTTrafficObject {
    tGTBoxHead H;
    unsigned char DetectMask; // the object's detection bits
    int IsInFoV;              // any part of the box in the field of view
    int IsInTrajectory;       // in the corridor of the carrier's path
    int IsVisible;            // PercentageVisible above 0
    double PercentageVisible; // [%]
    tGTObjectEntry *LaneLink; // NULL none
    tGTObjectEntry *RootLink; // NULL none
};

struct tGTSceneObject {
    tGTBoxHead H;
    int Type;                 // 0 barrier, 1 tree strip, 2 geometry, 3 guide post, -1 other
    double SceneValue;        // the positive value the surrounding set carries
    int IsInFoV;              // any part of the box in the field of view
    int IsVisible;            // PercentageVisible above 0
    double PercentageVisible; // [%]
    tGTObjectEntry *RootLink; // NULL none
};

// One piece of a line as a parametric cubic.
struct tGTPolyNode {
    int Id;               // the road curve piece's source id
    tGTPolyNode *Prev;    // NULL at a break or the first node
    tGTPolyNode *Next;    // NULL at a break or the last node
    double Coeff[12];     // x0..x3, y0..y3, z0..z3 of the piece over u = s - start
    double Offset;        // where the visible part starts inside the piece [m]
    double Start;         // arc length of the visible part's start [m]
    double Len;           // length of the visible part [m]
    double Value;         // the piece's marking value for markings, else 1.0
};

enum { GTLine_nNodesMax = 500 };

// Road lines, lanes and roots: identity and kind (their geometry comes with the line output).
struct tGTLine {
    int ObjID;        // -1 an empty output record
    int UserID;       // 0 none
    int SubsectionID; // visible part of the line
    int Type;         // line kind 0..18, -1 other
    int Color_R, Color_G, Color_B;
    double Length;    // visible length [m]
    double Width;     // [m]
    double Height;    // [m]
    double DashLen;   // [m]
    double GapLen;    // [m]
    int nPoints;             // points of the point list
    double (*Points)[3];     // point list, output frame [m] (PointListMaxPoints)
    double *Curvature;       // curvature at each point [1/m]
    double *Gradient;        // gradient at each point [-]
    int nDashStart;          // dash beginnings
    int nDashEnd;            // dash ends
    double (*DashStart)[3];  // where the dashes begin, output frame [m]
    double (*DashEnd)[3];    // where they end [m]
    int nNodes;              // polynomial nodes
    tGTPolyNode *Nodes;      // GTLine_nNodesMax nodes, output frame
    int nLinkA;              // lines connected at the line's start
    tGTObjectEntry *LinkA[10];
    int nLinkB;              // lines connected at its end
    tGTObjectEntry *LinkB[10];
};

struct tGTLane {
    int ObjID;                        // -1 an empty output record
    int UserID;                       // the lane's own value
    int IsEgoLane;                    // 1 for the lane holding the sensor
    int EgoSide;                      // ego lane: side of its lane section it lies on, 0 or 1
    int nSideLanes[2];                // ego lane: lanes on the section's two sides
    int EgoIndex;                     // ego lane: index on its side, 0 innermost
    int Type;                         // lane class 0..12, -1 other
    tGTObjectEntry *PathLink;         // its path's line entry, NULL none
    tGTObjectEntry *InnerBoundaryLink; // its inner boundary's line entry, NULL none
    tGTObjectEntry *OuterBoundaryLink; // its outer boundary's line entry, NULL none
    int nLinkedA;                     // lanes it continues from
    tGTObjectEntry *LinkedA[10];
    int nLinkedB;                     // lanes it continues into
    tGTObjectEntry *LinkedB[10];
    tGTObjectEntry *NeighbourA;       // the lane to its left in the driving direction, NULL none
    tGTObjectEntry *NeighbourB;       // the lane to its right, NULL none
};

struct tGTRoot {
    int ObjID;  // -1 an empty output record
    int UserID; // 0 none
    int Type;   // 0 junction, 1 link, -1 other
    int Kind;   // 0..7, -1 other
    int nCenterLines;                   // centre lines that lead to it
    tGTObjectEntry *CenterLines[10];    // their entries
    int nRoadBoundaries;                // road boundaries that lead to it
    tGTObjectEntry *RoadBoundaries[10]; // their entries
    int nLinkedRoots;                   // roots connected to it
    tGTObjectEntry *LinkedRoots[10];    // their entries
};

// ---- instances ----

// Public record of an instance.
struct tGroundTruthSensor {
    double Range[2];                  // minimum and maximum range [m]
    double FoV[2];                    // horizontal and vertical opening angle [rad]
    int CycleTime;                    // [ms]
    int CycleOffset;                  // [ms]
    int nGTObjects;                   // entries of ObjList
    tGTObjectEntry *ObjList;          // the output object list
    int nLines;
    tGTLine *Lines;
    int nLanes;
    tGTLane *Lanes;
    int nRoots;
    tGTRoot *Roots;
    int nTrafficSigns;
    tGTTrafficSign *TrafficSigns;
    int nTrafficLights;
    tGTTrafficLight *TrafficLights;
    int nMounts;
    tGTMount *Mounts;
    int nTrafficObjects;              // the carrier excluded
    tGTTrafficObject *TrafficObjects;
    int nSceneObjects;
    tGTSceneObject *SceneObjects;
    tGTObjectEntry *MountedObj;       // entry of the object carrying the sensor, NULL none
    tGTObjectEntry *RelevantTarget;   // entry of the relevant target, NULL none
    double TimeStamp;                 // time of the calculation the output comes from [s]
    double SensorRot[3][3];           // sensor axes in Fr0 (its columns), row-major
    double SensorPos[3];              // sensor origin, Fr0 [m]
    double rx_ext, ry_ext, rz_ext;    // outside rotation of the sensor (inputs) [rad]
    double tx_ext, ty_ext, tz_ext;    // outside translation, mount-frame axes (inputs) [m]
};

extern tGroundTruthSensor *GroundTruthSensor; // instances
extern int GroundTruthSensorCount;            // live instances
extern int GTSensorCountMax;                  // allocated slots

int GroundTruthSensor_Init(void);      // once at start-up; 0, -1 without memory
int GroundTruthSensor_New(void);       // at every test-run start; 0, -1 on failure
int GroundTruthSensor_Calc(double dt); // one step of every instance; 0, -1 on failure
int GroundTruthSensor_Delete(void);    // at test-run end; 0
int GroundTruthSensor_CleanUp(void);   // at shut-down; 0

// Builds and publishes the configuration message (animation message 55) of the first n
// instances; 0, -1 when it is too large (logged) or refused.
int GroundTruthSensor_SendCfgMsg(int n);

// ---- user code ----

int GroundTruthSensor_FindIndexForName(const char *name);   // -1 none
int GroundTruthSensor_GetMountFrame(int i);                  // -1 out of range
struct tInfo *GroundTruthSensor_GetAssemblyInfoFile(int i);  // NULL out of range
int GroundTruthSensor_GetAssemblyInfoFileIndex(int i);       // -1 out of range
tGroundTruthSensor *GroundTruthSensor_GetByIndex(int i);     // NULL out of range
// Enters (object id, user id) into the user-id map all instances share; 0, -1 (logged).
int GroundTruthSensor_SetUserID(int objId, int userId);
