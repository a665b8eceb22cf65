// Lidar raw-signal sensors computed by a GPU-sensor program: the lidars of the sensor assembly
// (type 15), their settings, beam tables and intensity gains sent to the program, the trigger
// at each sensor cycle and the scan points the program returns.
#pragma once

struct tGPUSensor;
struct tInfo;

// One scan point as the program delivers it (its float values widened).
struct tLidarRSIScanPoint {
    double Time;      // the point's first value
    double Value[7];  // its seven further values
    int Id;           // its last value
};

// Public record of an instance.
struct tLidarRSI {
    int ScanNumber;                  // results taken over since the test-run start
    double ScanTime;                 // simulation time at the start of the last result's job [s]
    int nScanPoints;                 // scan points of the last result
    tLidarRSIScanPoint *ScanPoints;  // EchoCapacity records (owned)
    double tx_ext, ty_ext, tz_ext;   // external motion, mount-frame axes [m]
    double rx_ext, ry_ext, rz_ext;   // external rotation [rad]
};

extern tLidarRSI *LidarRSI; // LidarRSICountMax records
extern int LidarRSICount;    // instances of the running test run
extern int LidarRSICountMax; // capacity

enum {
    LidarRSI_CfgHeadSize = 40,    // configuration message before its blocks [bytes]
    LidarRSI_CfgBlockSize = 316,  // one instance's block [bytes]
    LidarRSI_GainRowsMax = 2044   // intensity gain rows that fit one message
};

// ---- life cycle ----

int LidarRSI_Init(void); // once at start-up: room for 8; 0, -1 without memory
// At every test-run start: the instances read with their beam files, bound to their GPU-sensor
// clients, quantities declared, configuration, beam tables, gains and user code sent; 0, -1
// after a logged error.
int LidarRSI_New(void);
int LidarRSI_Calc(double dt); // triggers the clients of the instances due; 0, -1 out of Simulate
int LidarRSI_Delete(void);    // at test-run end: nothing (the instances live to the next start)
int LidarRSI_Cleanup(void);   // at shut-down: instances and arrays freed
void lidarRSI_Delete(void);   // instances released, quantities on the dummy
void LidarRSI_DeclQuants(int toDummy, int count);

// External trigger of instance index (receive window in ms): a trigger code (Sensor.h), 5 for a
// bad index or window, 6 without external triggering, 2 without a client.
int LidarRSI_TriggerCalc(int index, int rxStart_ms, int rxEnd_ms, double *jobStartTime);

// Takes the result of GPU sensor gs over into the scan points: 0; -1 for a corrupted result
// (logged, class GPUSensor; nothing is taken over and the client is taken out of the run).
int LidarRSI_ResBuf_Extr(tGPUSensor *gs);

// ---- look-ups ----

int LidarRSI_FindIndexForName(const char *name); // -1
int LidarRSI_GetMountFrame(int i);               // -1
tInfo *LidarRSI_GetAssemblyInfoFile(int i);      // NULL
int LidarRSI_GetAssemblyInfoFileIndex(int i);    // -1
tLidarRSI *LidarRSI_GetByIndex(int i);           // NULL
int LidarRSI_GetEchoCapacity(int i);             // scan points instance i holds; -1
long long LidarRSI_GetResultSize(int i);         // result bytes of instance i; -1
