// Sensor assembly: the one list of all sensor instances of a test run, read at every test-run
// start from the vehicle's and the trailers' parameter files (`Sensor.N`, `Sensor.<i>.*`). Each
// sensor module takes its active instances, their mounting and their common settings from here.
// Simulation thread; entries stay valid until the next SensorAssembly_New or _Cleanup.
#pragma once

#include "sensors/BdyFrame.h"

struct tInfo;

// Sensor module codes; the text of each is the value of `Sensor.Param.<j>.Type`.
enum tSensorType : int {
    SensorType_SAngle = 0,       // "SAngle"      slip-angle sensor
    SensorType_Inertial = 1,     // "Inertial"    inertial sensor
    SensorType_Object = 2,       // "Object"      object sensor
    SensorType_FSpace = 3,       // "FSpace"      free-space sensor
    SensorType_FSpacePlus = 4,   // "FSpacePlus"  free-space sensor computed by a GPU client
    SensorType_TSign = 5,        // "TSign"       traffic-sign sensor
    SensorType_Line = 6,         // "Line"        line sensor
    SensorType_Road = 7,         // "Road"        road sensor
    SensorType_Collision = 8,    // "Collision"   collision sensor (at most one instance)
    SensorType_ObjByLane = 9,    // "ObjByLane"   object-by-lane sensor
    SensorType_GNav = 10,        // "GNav"        GNSS receiver
    SensorType_Radar = 11,       // "Radar"       radar sensor
    SensorType_Camera = 12,      // "Camera"      camera sensor
    SensorType_RadarRSI = 13,    // "RadarRSI"    radar raw-signal sensor
    SensorType_USonicRSI = 14,   // "USonicRSI"   ultrasonic raw-signal sensor
    SensorType_LidarRSI = 15,    // "LidarRSI"    lidar raw-signal sensor
    SensorType_CameraRSI = 16,   // "CameraRSI"   camera raw-signal sensor
    SensorType_GroundTruth = 17, // "GroundTruth" ground-truth sensor
    SensorType_Count = 18        // number of codes; any value outside 0..17 is no type
};

// Type text of a code ("Radar"), NULL for a value outside 0..17.
const char *SensorType_Str(int type);
// Code of a type text, -1 for a text that names no type (or NULL).
int SensorType_FromStr(const char *text);

// Raw-signal render modes (`Sensor.<i>.Rse.RenderMode`).
enum {
    SensorRse_Disabled = 0, // "Disabled"
    SensorRse_RawData = 1,  // "RawData"
    SensorRse_Color = 2     // "Color"
};

// GPU-sensor cluster of an entry; both -1 for types that have no cluster.
struct tSensorClusterRef {
    int iCluster; // cluster index (`Sensor.<i>.Ref.Cluster`)
    int FileId;   // id of the parameter file that holds the entry
};

// One sensor instance with its mounting and common settings. The entry owns its cross-echo and
// CPU-affinity arrays; the body sensor's mount frame belongs to the frame registry.
struct tSensorAssemblyEntry {
    int Index;                     // position in the table
    unsigned char Active;          // `Sensor.<i>.Active`
    int RefParam;                  // j of `Sensor.Param.<j>` (`Sensor.<i>.Ref.Param`)
    tSensorClusterRef RefCluster;  // GPU cluster and file id; (-1, -1) without a cluster
    tBdySensor BdySensor;          // name, mount frame, position and signal selection
    double rot[3];                 // rotation as written in the file [deg]; Road: only rot[2]
    unsigned char ExtMotion;       // `.ExtMotion`
    unsigned char Quantities;      // `.Quantities`
    unsigned char Visualization;   // `.Visualization`
    double VisColor[3];            // red, green, blue, each 0..1
    double VisPointSizeMin;        // single-precision rounding of the value read
    double VisPointSizeMax;        // single-precision rounding of the value read
    unsigned char Parallelization; // 1: computed in a worker thread
    double Latency[2];             // output latency factor, limit factor of a threaded run
    double SleepTime;              // [s]
    int CycleTime;                 // [ms]; -1 without cycle control, 0 for SAngle and Inertial
    int CycleOffset;               // [ms]; as CycleTime
    int PosInWin[2];               // window position (camera raw-signal sensor)
    tSensorType Type;              // sensor module
    struct {
        int *Flags;                // one flag per ultrasonic entry in scope (owned), or NULL
        int n;                     // length of Flags
        int nOnes;                 // number of flags equal to 1
        unsigned char AcrossFiles; // 1: the flags run over the entries of all files
    } CrossEchoes;
    int FileOutput;     // 0 or 1
    int RseRenderMode;  // SensorRse_*
    int RsePosInWin[2]; // raw-signal window position x, y
    int *CPUAffinity;   // CPU numbers (owned), or NULL
    int nCPUAffinity;   // length of CPUAffinity
    tInfo *InfoFile;    // parameter file that defines the entry
    int iInFile;        // i of `Sensor.<i>`
};

// ---- life cycle ----

// Once at start-up: an empty table with room for 8 entries; 0, -1 without memory.
int SensorAssembly_Init(void);
// At every test-run start: the table rebuilt from every parameter file that defines sensor
// instances (the vehicle's, then the trailers'); 0, -1 on the first failure (logged).
int SensorAssembly_New(void);
// Empties the table (entries' arrays freed), keeps its storage.
void SensorAssembly_Delete(void);
// At shut-down: the table emptied and its storage freed.
void SensorAssembly_Cleanup(void);
// Appends a copy of a filled entry, which takes its arrays over; its Index becomes its
// position. 0; -1 for a type outside 0..17 or without memory (logged), the arrays then still
// the caller's.
int sensorAssembly_pushBack(const tSensorAssemblyEntry *entry);

// ---- look-ups (table order) ----

// Number of active entries of the type; 0 for a type outside 0..17.
int SensorAssembly_GetActiveInstanceCount(int type);
// First active entry of the type, or NULL.
tSensorAssemblyEntry *SensorAssembly_GetFirstActiveEntry(int type);
// Next active entry of the same type after entry, or NULL.
tSensorAssemblyEntry *SensorAssembly_GetNextActiveEntry(const tSensorAssemblyEntry *entry);
// Active entry of the type whose body-sensor name is name, or NULL.
tSensorAssemblyEntry *SensorAssembly_GetByNameAndType(const char *name, int type);

// ---- getters of one entry (a NULL entry gives the fallback named) ----

tInfo *SensorAssembly_GetInfoFile(const tSensorAssemblyEntry *entry);                 // NULL
int SensorAssembly_GetInfoFileAssemblyIndex(const tSensorAssemblyEntry *entry);       // -1
int SensorAssembly_GetRefParam(const tSensorAssemblyEntry *entry);                    // -1
tSensorClusterRef SensorAssembly_GetRefRSICluster(const tSensorAssemblyEntry *entry); // (-1, -1)
// 0 and *name pointing at the body-sensor name (the entry's own); -1.
int SensorAssembly_GetName(const tSensorAssemblyEntry *entry, const char **name);
// 0 and a copy of the whole body sensor; -1.
int SensorAssembly_GetBdySensor(const tSensorAssemblyEntry *entry, tBdySensor *out);
// 0; a Road entry writes its z rotation to out[0], any other all three values; -1.
int SensorAssembly_GetOrientation(const tSensorAssemblyEntry *entry, double *out);
int SensorAssembly_GetExtMotion(const tSensorAssemblyEntry *entry);               // flag; 0
int SensorAssembly_GetQuantities(const tSensorAssemblyEntry *entry);              // flag; 0
int SensorAssembly_GetVisualization(const tSensorAssemblyEntry *entry);           // flag; 0
int SensorAssembly_GetThreadingActive(const tSensorAssemblyEntry *entry);         // flag; 0
int SensorAssembly_GetVisColor(const tSensorAssemblyEntry *entry, double out[3]); // 0; -1
int SensorAssembly_GetPosInWin(const tSensorAssemblyEntry *entry, int out[2]);    // 0; -1
int SensorAssembly_GetLatency(const tSensorAssemblyEntry *entry, double out[2]);  // 0; -1
// 0, *array the entry's CPU list (still the entry's) and *count its length; -1.
int SensorAssembly_GetCoreAffinity(const tSensorAssemblyEntry *entry, int **array, int *count);
int SensorAssembly_GetCycleTime(const tSensorAssemblyEntry *entry);            // [ms]; -1
int SensorAssembly_GetCycleOffset(const tSensorAssemblyEntry *entry);          // [ms]; -1
double SensorAssembly_GetVisPointSizeMin(const tSensorAssemblyEntry *entry);   // -1
double SensorAssembly_GetVisPointSizeMax(const tSensorAssemblyEntry *entry);   // -1
double SensorAssembly_GetSleepTime(const tSensorAssemblyEntry *entry);         // [s]; -1
int SensorAssembly_GetFileOutput(const tSensorAssemblyEntry *entry);           // -1
int SensorAssembly_GetRseRenderMode(const tSensorAssemblyEntry *entry);        // -1
int SensorAssembly_GetRsePositionInWindowX(const tSensorAssemblyEntry *entry); // -1
int SensorAssembly_GetRsePositionInWindowY(const tSensorAssemblyEntry *entry); // -1
// For a USonicRSI entry with a cross-echo list: sets values[m] = 1 for each active ultrasonic
// instance m whose echoes this one receives (values zeroed by the caller, one slot per active
// ultrasonic instance, never cleared here); 0. -1 otherwise.
int SensorAssembly_GetCrossEchoes(const tSensorAssemblyEntry *entry, int *values);
