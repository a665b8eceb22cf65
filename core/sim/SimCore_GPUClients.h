// GPU-sensor clients: the outside programs that compute the raw-signal sensors, one per sensor
// cluster, each a ZID client. The core asks them to connect, maps them to the clusters of a test
// run and sends their configuration, buffers their results, keeps the cycle in step with their
// jobs and releases them one by one at a start when hosts are shared. Their table and what the
// sensor models use of it are in core/rt/SimCore_GPUSensor.h.
#pragma once

#include "core/rt/SimCore_GPUSensor.h"

#include <cstdint>

struct tInfo;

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
int SimCore_GPUSensor_AssignZidSyncGroup(int client); // group index, -1
int SimCore_GPUSensor_GetZidSyncDebug(void);
int SimCore_GPUSensor_ZidSyncIsActive(void);

// ---- job synchronisation and initialisation schedule ----

// Once per cycle in the input phase: waits (accelerated mode) for due results, calling
// handler for the received messages meanwhile, and hands buffered results to the models.
void SimCore_GPUSensor_Sync(void (*handler)(void));
void SimCore_GPUSensor_SetAllBusy(void); // extends the animation wait once when one is Assigned
int SimCore_GPUSensor_AllReady(void);    // 1 when no typed record is still Assigned
void SimCore_GPUSensor_LogTimeOut(void);
int SimCore_GPUSensor_InitScheduling(tInfo *simParam); // 1 when a schedule algorithm is on
void SimCore_GPUSensor_Schedule(void);                 // one step, in StartWaitAnim
