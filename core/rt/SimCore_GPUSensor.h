// GPU-sensor records: the table of the outside programs that compute the raw-signal sensors (one
// per sensor cluster, each a ZID client), what the sensor models read and set in a record, the
// job timing they report, and the hooks through which the sensor layer takes the results. The
// simulation core fills the table and talks to the programs (core/sim/SimCore_GPUClients.h).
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

// The hooks installed above (NULL when none).
tGPUSensorResBufExtrFunc simCore_GPUSensor_ResBufExtr(int type);
tGPUSensorCodingIFReadFunc simCore_GPUSensor_CodingIFReader(void);

// "A<client>:<host>.<id>" of a record, for messages.
struct tGPUSensorName {
    char s[160];
    explicit tGPUSensorName(const tGPUSensor *g);
};

// ---- look-ups and states ----

tGPUSensor *simCore_GPUSensor_Find(int client); // the record of a ZID client, NULL
// Sets the state (logged with SimCore.Log "GPUSensor").
void simCore_GPUSensor_SetState(tGPUSensor *g, int state);
tGPUSensor *SimCore_GPUSensor_GetGPUSensorByZidID(int client);
tGPUSensor *SimCore_GPUSensor_GetGPUSensorByID(int id);
void SimCore_GPUSensor_SetStateByZidID(int client, int state);
int SimCore_GPUSensor_IsRogue(int client); // registered but not Assigned: 1
const char *SimCore_GPUSensor_StateStr(int state);
int SimCore_GPUSensor_GetSizeOfStruct(void);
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

// ---- job timing ----

// The sensor model sent the data of a job: result due in dueCycles, deadline in deadlineCycles.
// The new state.
int SimCore_GPUSensor_JobStarted(tGPUSensor *gs, unsigned dueCycles, unsigned deadlineCycles);
void SimCore_GPUSensor_JobFinished(tGPUSensor *gs); // the result was taken
void SimCore_GPUSensor_Disable(tGPUSensor *gs, const char *reason);
void SimCore_GPUSensor_Restart(void); // StartLastCycle: nGPUSensorsUsed := Ready records
