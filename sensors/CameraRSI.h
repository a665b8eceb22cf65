// Camera raw-signal sensors rendered by a GPU-sensor program: the cameras of the sensor assembly
// (type 16), their camera models sent per sensor cluster, the trigger at each sensor cycle (or,
// in YRK mode, the clients' sync groups) and the timing figures the program reports.
#pragma once

struct tGPUSensor;
struct tInfo;

// Public record of an instance: the timing of its last rendered frame [s].
struct tCameraRSI {
    float RelativeStartTime; // the program's start of the frame relative to its job
    float TimeStamp;         // simulation time of the frame
    float UpdateDeltaT;      // time of the scene update
    float FrameDeltaT;       // time of the frame's rendering
    float TotalDeltaT;       // job start to frame ready
};

extern tCameraRSI *CameraRSI; // CameraRSICountMax records
extern int CameraRSICount;     // instances of the running test run
extern int CameraRSICountMax;  // capacity

enum {
    CameraRSI_CfgHeadSize = 32,    // configuration message before its blocks [bytes]
    CameraRSI_CfgBlockSize = 3544, // one instance's block [bytes]
    CameraRSI_BlocksPerMsg = 4     // instances in one configuration message at most
};

// ---- life cycle ----

int CameraRSI_Init(void); // once at start-up: room for 8; 0, -1 without memory
// At every test-run start: the instances read and checked, bound to their GPU-sensor clients
// (YRK instances put into sync groups), quantities declared, configuration sent per cluster;
// 0, -1 after a logged error.
int CameraRSI_New(void);
int CameraRSI_Calc(double dt); // triggers the clients of the instances due (not YRK); 0, -1
int CameraRSI_Delete(void);    // at test-run end: nothing (the instances live to the next start)
int CameraRSI_Cleanup(void);   // at shut-down: instances and arrays freed
void cameraRSI_Delete(void);   // instances released, quantities on the dummy
void cameraRSI_DeclQuants(int toDummy, int count);

// External trigger of instance index (receive window in ms): a trigger code (Sensor.h), 5 for a
// bad index, a YRK instance or a bad window, 6 without external triggering, 2 without a client.
int CameraRSI_TriggerCalc(int index, int rxStart_ms, int rxEnd_ms, double *jobStartTime);

// Takes the timing result of GPU sensor gs over: 0; -1 for a count the buffer cannot hold
// (logged, class GPUSensor; nothing taken over, the client taken out of the run).
int CameraRSI_ResBuf_Extr(tGPUSensor *gs);

// ---- look-ups ----

int CameraRSI_FindIndexForName(const char *name); // -1
int CameraRSI_GetMountFrame(int i);               // -1
tInfo *CameraRSI_GetAssemblyInfoFile(int i);      // NULL
int CameraRSI_GetAssemblyInfoFileIndex(int i);    // -1
tCameraRSI *CameraRSI_GetByIndex(int i);          // NULL
