// GPU-sensor clients: the outside programs that compute the raw-signal sensors, one per sensor
// cluster, each a ZID client. The core keeps their table, asks them to connect, maps them to the
// clusters of a test run and sends their configuration, buffers their results, keeps the
// cycle in step with their jobs and releases them one by one at a start when hosts are shared.
#pragma once

#include <cstdint>

struct tInfo;

// ---- the client record ----

enum tGPUSensorState {
    GPUSensor_Disabled = 0,
    GPUSensor_Unused = 1,
    GPUSensor_Assigned = 2,
    GPUSensor_Ready = 3,
    GPUSensor_Processing = 4,
    GPUSensor_ProcessingFirst = 5,
    GPUSensor_ProcessingTooLong = 6,
    GPUSensor_Buffering = 7
};

enum tGPUSensorClientType {
    GPUSensor_None = -1,
    GPUSensor_FSpacePlus = 0,
    GPUSensor_USonicRSI = 1,
    GPUSensor_RadarRSI = 2,
    GPUSensor_LidarRSI = 3,
    GPUSensor_CameraRSI = 4,
    GPUSensor_nTypes = 5
};

enum {
    GPUSensor_MaxInst = 64,     // records in the table
    GPUSensor_CfgMsgId = 56,    // configuration message to a client (channel 1)
    GPUSensor_CfgMsgLen = 1192, // its length [bytes]
    GPUSensor_DefaultSocket = 2210
};

// One registered GPU-sensor program. Texts are owned by the record.
typedef struct tGPUSensor {
    int ZidID;                    // ZID client id of the program, -1 free
    int ID;                       // instance number it registered with (sort key)
    char *Hostname;               // host name it registered with
    uint32_t IP4Addr;             // IPv4 address of the ZID client (host order)
    int Port;                     // port it registered with, -1 free
    int State;                    // tGPUSensorState
    int Type;                     // tGPUSensorClientType
    int SensorClusterID;          // number n of the served cluster ("SensorCluster.<n>"), -1
    int SensorClusterFile;        // parameter-file id of the file defining it, -1 none
    unsigned CycleDue;            // cycle at which the current job's result is due
    unsigned CycleDeadline;       // cycle by which the current job must be finished
    unsigned CycleJobStart;       // cycle at the job start
    double TimeJobStartWC;        // system time at the job start [s]
    double TimeJob;               // job start to result arrival [s] (TGPU.GPUSensor.<id>.Total)
    uint64_t MaxMsgSize;          // largest result message [bytes]
    uint64_t BufSize;             // size of the result buffer [bytes]
    unsigned char *Buf;           // result buffer (owned)
    unsigned char *BufPtr;        // current write/read position in Buf
    double TimeJobStart;          // simulation time at the job start [s]
    double TimeJobFinish;         // simulation time when the last result was taken [s]
    int CycleMode;                // .CycleControl: 0 Internal, 1 External
    int CycleTime;                // .CycleTime [cycles of the sensor]
    int CycleOffset;              // .CycleOffset
    double Latency[2];            // .Latency
    int NReflMax;                 // .Reflections
    unsigned char Scattering;     // scattering switch
    int ClientType;               // 0 SimProg, 1 UserDefined
    int Socket;                   // .Socket
    char *ClientBinary;           // .ClientBinary
    int ClientBinaryLen;          // its length [characters]
    double ClientConnectLeadTime; // .ClientConnectLeadTime [s]
    int RSDSMaxSendDataTries;     // .RSDS.MaxSendDataTries
    int MonitorID;                // camera window: monitor
    int LayoutMode;               // camera window: 0 Grid, 1 UserDefined
    int VerticalOffset;           // camera window: vertical offset
    unsigned char Fullscreen;     // camera window full screen
    char *HDF5OutPath;            // radar output file path, NULL when none
    unsigned char CodingIF;       // GPU coding interface switch
    char CodingIFLibName[256];    // its library
    char CodingIFFuncInit[40];    // its entry points
    char CodingIFFuncCleanUp[40];
    int RseMonitorId;   // radar scene window: monitor (-42 not given)
    int RseWindowStyle; // radar scene window: 0 Fullscreen, 1 Window, 2 not given
    float RaytracingTransparencyThreshold; // .RaytracingTransparencyThreshold
    unsigned char UpdateVis; // visualisation update flags, ORed in by the sensor models
    int IniSchedState;       // initialisation schedule: 0 waiting, 1 released, 2 ready
} tGPUSensor;

extern tGPUSensor GPUSensors[GPUSensor_MaxInst];
extern int nGPUSensors;     // records in use
extern int nGPUSensorsMin;  // instances expected ("-ngpu", GPU.Sensor.N)
extern int nGPUSensorsUsed; // sensors that run jobs

// ---- hooks of the sensor models (installed by the sensor layer) ----

// The sensors live above the core; they hand it these functions at start-up (main).
// The result extraction of one client type (FSpaceSensor_Plus_ResBuf_Extr, USonicRSI_ResBuf_Extr
// ...): takes the buffered result and calls SimCore_GPUSensor_JobFinished. Without one, a
// result of that type is reported as not assignable.
typedef int (*tGPUSensorResBufExtrFunc)(tGPUSensor *gs);
void SimCore_GPUSensor_SetResBufExtr(int type, tGPUSensorResBufExtrFunc fn);
// Reader of a cluster's GPU coding interface settings (gpuCodingIF_ReadParamCluster): 0, or
// non-zero after a logged error. Without one the interface stays off.
typedef int (*tGPUSensorCodingIFReadFunc)(tInfo *inf, const char *prefix, const char *name,
                                          char *libName, char *funcInit, char *funcCleanUp,
                                          unsigned char *active);
void SimCore_GPUSensor_SetCodingIFReader(tGPUSensorCodingIFReadFunc fn);

// ---- table, parameters, connect step ----

int SimCore_GPUSensor_Init(void);                  // empties the table; 0
void SimCore_GPUSensor_GetParams(tInfo *simParam); // GPUSensor.* keys and the schedule settings
void SimCore_GPUSensor_SetMinInst(int n);
int SimCore_GPUSensor_MinInstRegistered(void); // 1 when at least nGPUSensorsMin are registered
void SimCore_GPUSensor_SetStartMovies(int on); // start the programs locally
tInfo *SimCore_GPUSensor_GetStartupInfo(void);
// Keeps a copy of the GUI's "startup" message (tag, then NUL-terminated key/value pairs).
void SimCore_GPUSensor_CopyStartupInfo(const char *msg, int len);
// The GPU programs' start-up parameters: the program's startup file when there is one, else
// the handle built from the "startup" message when its GPU.Sensor.N > 0; else NULL.
tInfo *SimCore_GPUSensor_StartupParamsAsInfo(void);
// Asks the GPU programs of the start-up parameters to connect (or starts them locally). 1 when
// there is nothing to connect, else 0.
int SimCore_GPUSensor_TriggerMovies(tInfo *params);
// Local start of one program instance; 0, -1 on failure.
int SimCore_GPUSensor_StartInstance(int id, int instance, int device);
// Registration by message 1003: 0, 1 when the table is full.
int SimCore_GPUSensor_Register(const char *host, int port, int id, int client, int type);
void SimCore_GPUSensor_Sort(void);
void SimCore_GPUSensor_Reset(void); // before a connect step
void SimCore_GPUSensor_Cleanup(void); // the table emptied, every setting at its start value

// ---- test run ----

// Maps the registered clients to the sensor clusters, reads the clusters' parameters and sends
// each client its configuration. 0, -1 after a logged error.
int SimCore_GPUSensor_New(void);
// The client serving cluster key ((file id << 32) + cluster number); its state becomes
// Assigned. NULL when none.
tGPUSensor *SimCore_GPUSensor_Assign(int64_t clusterKey, int type);
void SimCore_GPUSensor_SendVisClientCfg(void); // animation message 61
int SimCore_GPUSensor_ZidBufConfig(void);      // result buffers; 0, 1 on allocation failure
void SimCore_GPUSensor_DeclQuants(int dummy);
void SimCore_GPUSensor_AddDStoreInfos(tInfo *info);
void SimCore_GPUSensor_PrintSensorInfo(void);

// ---- client messages ----

// A result message (1004, 1005, 1007, 1009, 1014): copied into the sender's buffer. 0, 1 on error.
int SimCore_GPUSensor_ZidMsg_Eval(const char *data, int len, int client);
// An error report (1006, 1008, 1010, 1013, 1015): logged. 0, 1 for an unknown client.
int SimCore_GPUSensor_ZidMsg_Error(const char *data, int len, int client);

// ---- look-ups and states ----

tGPUSensor *SimCore_GPUSensor_GetGPUSensorByZidID(int client);
tGPUSensor *SimCore_GPUSensor_GetGPUSensorByID(int id);
void SimCore_GPUSensor_SetStateByZidID(int client, int state);
int SimCore_GPUSensor_IsRogue(int client);            // registered but not Assigned: 1
int SimCore_GPUSensor_AssignZidSyncGroup(int client); // group index, -1
const char *SimCore_GPUSensor_StateStr(int state);
int SimCore_GPUSensor_GetSizeOfStruct(void);
int SimCore_GPUSensor_GetZidSyncDebug(void);
int SimCore_GPUSensor_ZidSyncIsActive(void);
int SimCore_GPUSensor_CompareInstance(const void *a, const void *b); // by ID
int compar_by_host(const void *a, const void *b);                    // by Hostname

// ---- accessors for the sensor models ----

void SimCore_GPUSensor_GetLatency(const tGPUSensor *gs, double latency[2]);
int SimCore_GPUSensor_GetCycleTime(const tGPUSensor *gs);
int SimCore_GPUSensor_GetCycleOffset(const tGPUSensor *gs);
int SimCore_GPUSensor_GetCycleMode(const tGPUSensor *gs);
int SimCore_GPUSensor_SetNReflMax(tGPUSensor *gs, int n, const char *who); // 0, -1 for n <= 0
int SimCore_GPUSensor_GetNReflMax(const tGPUSensor *gs);
int SimCore_GPUSensor_GetClientType(const tGPUSensor *gs);
int SimCore_GPUSensor_GetState(const tGPUSensor *gs);
int SimCore_GPUSensor_GetZidID(const tGPUSensor *gs);
int SimCore_GPUSensor_GetLayoutMode(const tGPUSensor *gs);
const char *SimCore_GPUSensor_GetHostname(const tGPUSensor *gs);
int SimCore_GPUSensor_GetID(const tGPUSensor *gs);
uint64_t SimCore_GPUSensor_GetBufSize(const tGPUSensor *gs);
void SimCore_GPUSensor_SetBufSize(tGPUSensor *gs, uint64_t size);
uint64_t SimCore_GPUSensor_GetMaxMsgSize(const tGPUSensor *gs);
void SimCore_GPUSensor_SetMaxMsgSize(tGPUSensor *gs, uint64_t size);
void SimCore_GPUSensor_UpdateVisualization(tGPUSensor *gs, unsigned char flags);
unsigned char *SimCore_GPUSensor_GetBuf(const tGPUSensor *gs);
unsigned char *SimCore_GPUSensor_GetBufPtr(const tGPUSensor *gs);
double SimCore_GPUSensor_GetTimeJobStart(const tGPUSensor *gs);
int SimCore_GPUSensor_GetRseWindowStyle(const tGPUSensor *gs);
int SimCore_GPUSensor_GetRseMonitorId(const tGPUSensor *gs);

// ---- job timing and initialisation schedule ----

// The sensor model sent the data of a job: result due in dueCycles, deadline in deadlineCycles.
// The new state.
int SimCore_GPUSensor_JobStarted(tGPUSensor *gs, unsigned dueCycles, unsigned deadlineCycles);
void SimCore_GPUSensor_JobFinished(tGPUSensor *gs); // the result was taken
void SimCore_GPUSensor_Disable(tGPUSensor *gs, const char *reason);
void SimCore_GPUSensor_Restart(void); // StartLastCycle: nGPUSensorsUsed := Ready records
// Once per cycle in the input phase: waits (accelerated mode) for due results, calling
// handler for the received messages meanwhile, and hands buffered results to the models.
void SimCore_GPUSensor_Sync(void (*handler)(void));
void SimCore_GPUSensor_SetAllBusy(void); // extends the animation wait once when one is Assigned
int SimCore_GPUSensor_AllReady(void);    // 1 when no typed record is still Assigned
void SimCore_GPUSensor_LogTimeOut(void);
int SimCore_GPUSensor_InitScheduling(tInfo *simParam); // 1 when a schedule algorithm is on
void SimCore_GPUSensor_Schedule(void);                 // one step, in StartWaitAnim
