// Radar sensors: one instance per active "Radar" assembly entry. An instance watches the
// surrounding set of its mount frame, measures what it sees of each object with its accuracies
// and publishes a distance-sorted list of detected objects in stable slots.
#pragma once

struct tInfo;

// One object of the published list (an empty slot has ObjId -1).
struct tRadarObj {
    int ObjId;             // global object id, -1 empty
    double Dist;           // measured distance [m]
    double DistX;          // [m], sensor frame
    double DistY;          // [m]
    double DistZ;          // [m]
    double Vrel;           // measured radial speed [m/s]
    double VrelX;          // relative speed along the sensor's x axis [m/s]
    double VrelY;          // [m/s]
    double ArelX;          // relative acceleration along x [m/s^2]
    double Length;         // [m]
    double Width;          // [m]
    int LengthClass;       // 0..7
    int WidthClass;        // 0..7
    double Elevation;      // true elevation [rad]
    double RCS;            // averaged cross section less the clutter rise [dBm^2]
    double SignalStrength; // averaged received power [dBW]
    double SNR;            // signal to noise and clutter [dB]
    double ProbDetect;     // 0..1
    int DynProp;           // 1 stationary, 2 stopped, 3 moving, 4 oncoming
    int ProbExist;         // existence counter 0..7
    double ProbObst;       // obstacle probability 0..1
    int MeasStat;          // 0 created, 1 new, 3 measured
    int GroupId;           // leader's surrounding index, -1 none
    int LeftInGroup;       // members left in the group
    double RelCourseAngle; // course relative to the sensor [rad]
};

// Values of the whole list.
struct tRadarGlobalInf {
    unsigned RolCount;        // lists published
    int nObj;                 // objects in the list
    int RelvTgt;              // list slot of the relevant target, -1 none
    int nLanesL;              // lanes left of the sensor
    int nLanesR;              // lanes right of the sensor
    double DistToLeftBorder;  // [m]
    double DistToRightBorder; // [m]
};

// Public record of an instance.
struct tRadarSensor {
    tRadarObj *ObjList;         // MaxNumObj slots
    int MaxNumObj;              // slots of the list
    tRadarGlobalInf *GlobalInf; // one record
    double TransmitPower;       // [dBm]; a direct-access write takes effect at the next calculation
};

extern tRadarSensor *RadarSensor; // instances
extern int RadarCount;            // live instances
extern int RadarCountMax;         // allocated slots

int RadarSensor_Init(void);      // once at start-up; 0, -1 without memory
int RadarSensor_New(void);       // at every test-run start; 0, -1 on failure
int RadarSensor_Calc(double dt); // one step of every instance; 0, -1 on failure
int RadarSensor_Delete(void);    // at test-run end; 0
int RadarSensor_CleanUp(void);   // at shut-down; 0

int RadarSensor_FindIndexForName(const char *name); // -1 none
int RadarSensor_GetMountFrame(int i);               // -1 out of range
tRadarSensor *RadarSensor_GetByIndex(int i);        // NULL out of range
tInfo *RadarSensor_GetAssemblyInfoFile(int i);      // its assembly entry's file; NULL out of range
int RadarSensor_GetAssemblyInfoFileIndex(int i);    // Sensor.<index> of that entry; -1 out of range
// The instance's internal record (its mounting first, settings and working data), for user
// code that needs them; NULL out of range.
struct tRadarSensorPriv;
tRadarSensorPriv *RadarSensor_GetProtectedData(int i);
