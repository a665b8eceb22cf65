// Animation and instrument messages: the core keeps a copy of every message the models publish
// for the visualisation and GPU-sensor programs (channel 1) and the instrument panel (channel
// 5), so that late clients get the whole scene, records them in the result info file, and
// sends the animation protocol's commands. Also the list of animation clients a start waits for.
#pragma once

// ---- animation messages ----

// Animation message ids the core itself builds or treats specially.
enum tAnimMsgId {
    AnimMsg_Cmd = 10,         // command byte follows (tAnimCmd)
    AnimMsg_RoadGeoInfo = 14, // road-geometry file and master port
    AnimMsg_TestRunInfo = 18, // test-run information
    AnimMsg_Sensor = 48,      // sensor message: sent and recorded, never kept
    AnimMsg_PathMap = 60,     // path-mapping table
    AnimMsg_VisClientCfg = 61 // visualisation-client configuration
};

// Commands of message AnimMsg_Cmd.
enum tAnimCmd {
    AnimCmd_SimStopped = 0,
    AnimCmd_SimStarted = 1,
    AnimCmd_GeoComplete = 2,
    AnimCmd_SuppressAnim = 3
};

enum {
    Anim_MaxMsgs = 100,    // kept messages per table
    Anim_MaxMsgLen = 16384 // longest message [bytes]
};

// Publishes a message (data[0] = 0, data[1] = id, then its data; len bytes): sent to every
// client, kept (ids other than 18 and 48; vehicle ids also in the vehicle table) and recorded
// in the result info. 0; -1 when refused (table full, out of memory, bad length).
int SimCore_Anim_PublishMsg(int id, const void *data, int len);
// Publishes again the vehicle's messages kept from the start that built the vehicle.
void SimCore_Anim_PublishMsgs_Vhcl(void);
// Every kept message to one client (0: all).
void SimCore_Anim_SendMsgs(int client);
// Command to one client (0: all; < 0: every client that is not a GPU sensor).
void SimCore_Anim_SendCmd(int cmd, int client);
void SimCore_Anim_InvalidateMsgs(void);      // forgets the kept messages (not the vehicle's)
void SimCore_Anim_InvalidateMsgs_Vhcl(void); // forgets the vehicle's kept messages
// Before a vehicle reconfiguration: SuppressAnim to all, forgets messages and instruments.
void SimCore_Anim_DeleteMsgBuf(void);
// Test-run information; client 0: to all and recorded, else to that client only.
void SimCore_Anim_SendTestRunInfo(int client);
// Road-geometry information from the GPU programs' start-up parameters (GeoFName, MasterPort).
void SimCore_Anim_SendRoadGeoInfo(int client);
void SimCore_Anim_Cleanup(void);        // frees both tables
int SimCore_Anim_GetMsgCount(void);     // messages kept now
int SimCore_Anim_GetVhclMsgCount(void); // vehicle messages kept now

// ---- instruments message ----

// Only id 0 exists: kept, sent to every client on channel 5 and recorded. 0 or -1.
int SimCore_Instr_PublishMsg(int id, const void *data, int len);
void SimCore_Instr_SendMsgs(int client); // the kept message to one client
void SimCore_Instr_InvalidateMsgs(void);
void SimCore_Instr_Cleanup(void);

// ---- animation-client wait ----

enum { AnmWait_MaxClients = 32 };

void SimCore_AnmWait_Reset(void);             // empty list, deadline 0 (every start)
void SimCore_AnmWait_Register(int client);    // a client is still loading
void SimCore_AnmWait_Deregister(int client);  // a client reported ready
int SimCore_AnmWait_NoneRegistered(void);     // 1 when no client is awaited (after a purge)
void SimCore_AnmWait_ExtendTimeout(double s); // deadline := max(deadline, now + s)
// "#<id> '<identity>'" of a client, in a buffer that the next call overwrites.
const char *SimCore_AnmWait_GetClientName(int client);
