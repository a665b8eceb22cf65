// Radar raw-signal sensors computed by a GPU-sensor program: the radars of the sensor assembly
// (type 13), their settings and antenna tables sent to the program, the trigger at each sensor
// cycle and the detections or virtual-receiver rows the program returns.
#pragma once

struct tGPUSensor;
struct tInfo;

// One detection: the five values the program delivers, in its order.
struct tRadarRSIDetection {
    double v[5];
};

// Public record of an instance.
struct tRadarRSI {
    int nDetections;                // detections (or VRx rows) of the last result
    double TimeFired;               // simulation time at the start of its job [s]
    tRadarRSIDetection *Detections; // nMaxDetections records (output types 0, 1; owned)
    double **VRxRows;               // nMaxDetections row pointers into the VRx data (type 2; owned)
    double tx_ext, ty_ext, tz_ext;  // external motion, mount-frame axes [m]
    double rx_ext, ry_ext, rz_ext;  // external rotation [rad]
};

extern tRadarRSI *RadarRSI; // RadarRSICountMax records
extern int RadarRSICount;    // instances of the running test run
extern int RadarRSICountMax; // capacity

enum {
    RadarRSI_CfgHeadSize = 64,   // configuration message before its blocks [bytes]
    RadarRSI_CfgBlockSize = 592, // one instance's block [bytes]
    RadarRSI_MapValuesMax = 4083,   // gain-map values in one message
    RadarRSI_NoiseValuesMax = 4084  // noise and VRx values in one message
};

// Output types (`OutputType`).
enum tRadarRSIOutputType { RadarRSI_Cartesian = 0, RadarRSI_Spherical = 1, RadarRSI_VRx = 2 };

// ---- life cycle ----

int RadarRSI_Init(void); // once at start-up: room for 8; 0, -1 without memory
// At every test-run start: the instances read and checked with their antenna files, bound to
// their GPU-sensor clients, quantities declared, configuration and tables sent; 0, -1 after a
// logged error.
int RadarRSI_New(void);
int RadarRSI_Calc(double dt); // triggers the clients of the instances due; 0, -1 out of Simulate
int RadarRSI_Delete(void);    // at test-run end: nothing (the instances live to the next start)
int RadarRSI_Cleanup(void);   // at shut-down: instances and arrays freed
void radarRSI_Delete(void);   // instances released, quantities on the dummies
// Declares the quantities of the first count instances, on the dummies with toDummy.
void RadarRSI_DeclQuants(int toDummy, int count);

// External trigger of instance index (receive window in ms): a trigger code (Sensor.h), 5 for a
// bad index or window, 6 without external triggering, 2 without a client.
int RadarRSI_TriggerCalc(int index, int rxStart_ms, int rxEnd_ms, double *jobStartTime);

// Takes the result of GPU sensor gs over into the records: 0; -1 for a malformed result
// (logged, class GPUSensor; nothing is taken over and the client is taken out of the run).
int RadarRSI_ResBuf_Extr(tGPUSensor *gs);

// The check of one discretisation (limits, sample count, zero paddings): 0, or -1 after its
// first failure was logged with label ("... At least 4 Samples have to be evaluated", ...). With
// inf and key (the prefix of its "Samples" and "ZeroPaddings" keys, "...Discretization.Range.")
// and the key of its limits (none for fixed limits) the failure names the key, value and file.
int radarRSI_CheckDiscretizationDFT(double min, double max, double samples, double zeroPaddings,
                                    const char *label, tInfo *inf = nullptr, const char *key = nullptr,
                                    const char *limitsKey = nullptr);

// The five values of the raw-signal rendering of instance i into its RSE quantities: 0, -1 for
// an index that names no instance (nothing written).
int RadarRSI_SetRSEQuantities(int i, double framecount, double reserved0, double reserved1,
                              double reserved2, double reserved3);

// ---- look-ups ----

int RadarRSI_FindIndexForName(const char *name); // -1
int RadarRSI_GetMountFrame(int i);               // -1
tInfo *RadarRSI_GetAssemblyInfoFile(int i);      // NULL
int RadarRSI_GetAssemblyInfoFileIndex(int i);    // -1
tRadarRSI *RadarRSI_GetByIndex(int i);           // NULL
long long RadarRSI_GetResultSize(int i);         // result bytes of instance i; -1
int RadarRSI_GetnMaxDetections(int i);           // its detection capacity; -1
int RadarRSI_GetnVRx(int i);       // virtual receivers (azimuth samples) with output type VRx; -1
int RadarRSI_GetCycleTime(int i);  // cycle time [ms], rounded; -1
int RadarRSI_GetOutputType(int i); // tRadarRSIOutputType; -1
