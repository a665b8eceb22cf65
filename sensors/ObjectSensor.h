// Object sensors: ideal sensors that see the other road users (traffic objects, the ego vehicle
// and its trailers) within a range and a field of view, measure a reference point or the nearest
// point of each, mark how far each was detected and pick one relevant target for the assistance
// controllers. Owns the instance arrays and the per-object records. Simulation thread only;
// everything is sized at the test-run start, the cycle allocates nothing.
#pragma once

#include "sensors/BdyFrame.h"
#include "sensors/FSpaceSegm.h"
#include "sensors/SensorCycle.h"

struct tInfo;

// How the measures of an object are taken.
enum tObjectSensorCalcClass {
    ObjectSensor_ReferencePoint = 0, // "ReferencePoint": the origin of the object's record
    ObjectSensor_RelativeAngles = 1, // "RelativeAngles": the same, with the relative orientation
    ObjectSensor_NearestPoint = 2,   // "NearestPoint": the point of the envelope nearest the sensor
    ObjectSensor_ImageArea = 3       // "ImageArea": as NearestPoint, with image positions
};

// How the relevant target is chosen.
enum tObjectSensorTgtSel {
    ObjectSensor_TgtNone = 0,          // "None"
    ObjectSensor_TgtNearestInPath = 1, // "NearestInPath": the nearest in the driven lane
    ObjectSensor_TgtNearest = 2        // "Nearest"
};

// The measures of one point of an object, relative to the sensor.
struct tObjectSensorPnt {
    double ds[3];    // position, sensor axes [m]
    double dv[3];    // velocity, sensor axes [m/s]
    double r_zyx[3]; // orientation of the object relative to the sensor, about x, y, z [rad]
    double ds_p;     // distance [m]
    double dv_p;     // radial velocity, positive when receding [m/s]
    double alpha;    // azimuth [rad]
    double theta;    // elevation [rad]
};

// What an instance knows of one vehicle record (and of its relevant target).
struct tObjectSensorObj {
    int ObjId;                // -1 when the slot holds no object
    char Name[12];            // name in the vehicle list
    double Box[4];            // width, height, length, height offset of the vehicle record [m]
    int obsv;                 // 1 while within the observation radius
    int dtct;                 // 1 while within range and field of view
    int InLane;               // 1 when NearestInPath found it in the driven lane
    tObjectSensorPnt RefPnt;  // reference point (origin of the vehicle record)
    tObjectSensorPnt NearPnt; // nearest point of the envelope (r_zyx a copy of RefPnt's)
    double IncAngle_alpha;    // incidence angles at the nearest point (ImageArea) [rad]
    double IncAngle_beta;
    double ImgArea_NearP; // normalised horizontal image positions in [-1, 1], -2 none
    double ImgArea_LeftP;
    double ImgArea_RightP;
};

// Public record of one instance, read by the assistance controllers.
struct tObjectSensor {
    tBdySensor Mounting;           // name = instance name; Pos_0, Vel_0, Acc_0, Omega_0, frame used
    double Range;                  // [m]
    double FoV[2];                 // full opening angle, horizontal and vertical [rad]
    double rot[3];                 // mounting rotation about x, y, z from the assembly [rad]
    double rx_ext, ry_ext, rz_ext; // external rotation (inputs with ExtMotion) [rad]
    double tx_ext, ty_ext, tz_ext; // external translation, frame axes (inputs) [m]
    double SensPos_0[3];           // sensor origin in Fr0, last triggered cycle [m]
    double SensRot_0[3][3];        // sensor orientation in Fr0: columns are the sensor axes
    int TargetSelection;           // tObjectSensorTgtSel
    int nObsv;                     // objects within the observation radius, last triggered cycle
    int *ObsvObjIds;               // their ObjIds, one slot per vehicle record (owned)
    tObjectSensorObj relvTgt;      // copy of the relevant target's record (ObjId -1 none)
    int RelvTgtObjId;              // ObjId of the relevant target, -1 none
    int dtct;                      // 1 when the target selection found a relevant target
    double DrvLaneCurv;            // estimated curvature of the driven lane (NearestInPath) [1/m]
    int UpdateRate;                // 1 / cycle time, rounded [Hz]
    double TimeStamp;              // simulation time of the last triggered cycle [s]
};

// Internal record of one instance, parallel to the public one.
struct tObjectSensorPriv {
    int CalcClass;            // tObjectSensorCalcClass
    unsigned char TObjQuants; // declare the per-object quantities
    unsigned char ExtMotion;  // external motion through the *_ext inputs
    int Disabled;             // set by ObjectSensor_Disable
    tSensorCycleControl CycleCtrl;
    tFSpaceSegmSens Segm;      // segment model of the nearest-point search, with its pose
    tObjectSensorObj *Objects; // one per vehicle record (owned)
    int nObjects;              // records used in the last cycle
    double CotHalfFoV;         // cot(FoV horizontal / 2)
    double LaneWidth;          // driven lane width of NearestInPath [m]
    double LatAccFlt;          // filtered absolute lateral acceleration [m/s^2]
    double ObservRadius;       // [m]
    double ObservRadius2;      // its square [m^2]
    unsigned char Visualization;
    double VisColor[3];        // red, green, blue, each 0..1
    int nObjectsMax;           // records allocated in Objects and ObsvObjIds
    int nQuantObjs;            // per-object quantities declared: the first records
    char (*QuantObjNames)[12]; // the names they were declared under (owned)
};

// One entry of the nearest-point search's per-face work array.
struct tObjectSensorDtctArea {
    int state;       // 0 not used, 1 point found in a segment, 2 point outside the segments
    double point[3]; // the face's candidate point, Fr0 [m]
};

extern tObjectSensor *ObjectSensor;     // ObjectSensorCountMax slots, first ObjectSensorCount used
extern tObjectSensorPriv *objectSensor; // parallel internal records
extern int ObjectSensorCount;
extern int ObjectSensorCountMax;        // 5 after ObjectSensor_Init, doubled as needed
extern tObjectSensor ObjectSensorDummy; // zeros, relvTgt.ObjId and RelvTgtObjId -1
// Shared by all instances, one face at a time: max(6, the most faces of an envelope in the
// vehicle list at the test-run start) entries; faces beyond them are not searched.
extern tObjectSensorDtctArea *DtctAreas;
extern int nTrafficObjsUserDefined; // records with per-object quantities

// ---- life cycle ----

int ObjectSensor_Init(void); // once at start-up: 5 slots, count 0; 0, -1 without memory
// At every test-run start: the instances of the active "Object" assembly entries with their
// settings, records, quantities and configuration message; 0, -1 after an error (count 0).
int ObjectSensor_New(void);
// Each cycle: measures of the instances due, target selection and DetectLevel; 0.
int ObjectSensor_Calc(double dt);
// Quantities to the dummy, every instance's memory freed, records reset; 0.
int ObjectSensor_Delete(void);
int ObjectSensor_Cleanup(void); // at shut-down: ObjectSensor_Delete and both arrays freed; 0
// Declares the quantities on the instance records, or with toDummy on the dummy.
void ObjectSensor_DeclQuants(int toDummy);

// ---- instances ----

int ObjectSensor_Enable(int i);  // clears Disabled; 0, -1 for an index out of range
int ObjectSensor_Disable(int i); // sets Disabled; 0, -1 for an index out of range
int ObjectSensor_FindIndexForName(const char *name); // -1 none (ambiguity warned)
tObjectSensor *ObjectSensor_GetByIndex(int i);       // NULL out of range
int ObjectSensor_GetMountFrame(int i);               // mount-frame id, -1
tInfo *ObjectSensor_GetAssemblyInfoFile(int i);      // NULL
int ObjectSensor_GetAssemblyInfoFileIndex(int i);    // -1

// ---- object records of an instance (NULL for invalid indices) ----

// The record of traffic object trfIdx (0-based among the traffic objects) in instance i.
tObjectSensorObj *ObjectSensor_GetObject(int i, int trfIdx);
// The record of the ego vehicle, a trailer or a traffic object by its ObjId.
tObjectSensorObj *ObjectSensor_GetObjectByObjId(int i, int objId);
// The record of the traffic object objName in the instance sensorName.
tObjectSensorObj *ObjectSensor_GetObjectForName(const char *sensorName, const char *objName);
