// The core's side of ZID: the dispatcher of the application messages that clients send
// (channel 1 animation and GPU-sensor control, channel 2 text commands, channel 5
// instruments), the status messages the GUI watches, and the relay of commands between tools
// and the GUI. Everything here runs on the main thread unless said otherwise.
#pragma once

#include <cstdint>

// ---- command dispatcher ----

// Offers one received message to the core (sender: its ZID client id). 0 when the core took it
// (acted on it, or accepted and ignored it; a malformed message of a known kind is reported as
// "Malformed ZID msg ..." and taken), -1 when the core does not know it; channel-2 "DM"
// messages give the maneuver control's result and GPU-sensor results that cannot be stored -1.
// The message is only read.
int SimCore_ZidMsg_Eval(int channel, const char *data, int len, int sender);
// Start request of the GUI: needs state Idle and no start or end thread; mode 0 normal, 1, 5, 6
// model checks, 7 snapshot at the end, 8 start from the snapshot chosen before; storeMode 0 off,
// 2 store from the start; msHistory < 0: all. Requests state Start through SimStart. 0.
int SimCore_ZidMsg_Eval_SimStart(const char *subProject, const char *user, const char *testRun,
                                 const char *testRunFName, const char *variation, int mode,
                                 int storeMode, int msHistory);
// "ifnval", "ifkval" and "ifkvalt" messages: applied to the parameter-file layer and, with push
// set, kept for publication at the next start. 0, -1 for any other tag.
int SimCore_IFValMsg_Eval(const char *data, int len, int push);
// Warning (class 2) about a message nobody took.
void SimCore_UnknownZidMsgWarn(int channel, const char *data, int len);
// Hex dump of a message into the log.
void SimCore_ZidLogMsg(int channel, const char *data, int len);

// SC.Start.No of the start in which an animation client last sent a wait/ready message.
extern int AnmWaitMsg_SimNo;

// ---- ZID server set-up and state announcement ----

// Starts the ZID server (called by main with 32, 0, -1): 0; -1 when ZidsInit failed, -2 when no
// broker could be started.
int SimCore_Zids_Init_First(int maxClients, int maxBacklog, int admMask);
// Application class announced to the broker: name (NULL or "": the product of the vehicle
// class) followed by ":Version=14.0".
void SimCore_Zid_SetAppClass(const char *name);
const char *SimCore_Zid_GetAppClass(void); // the class text, NULL before the first call
// Announces a new state text ("Idle", "Running" ...) to broker and clients.
void SimCore_Zid_SetStateInfo(const char *text);
// The log function the ZID library writes through: an information line of the core's log.
void zid2log(const char *format, ...) __attribute__((format(printf, 1, 2)));

// ---- status messages (channel 2, every client) ----

// GUI state code of the current simulation state ('ss2', 'stop').
int simCore_Zid_VK2GUI_State_Set(void);
// Once per cycle at the end of the message phase: 'ss2' every 0.128 s and at once when forced,
// 'dss' every 0.512 s, 'ss3' on every state change (and on count changes, at least every
// 1.024 s); in StartWaitAnim one step of the GPU-sensor initialisation schedule. 0.
int SimCore_ZidMsg_Send(double timeGlobal, uint64_t cycle);
void SimCore_ZidSend_SimState(void);    // 'ss2'
void SimCore_ZidSend_SimState3(void);   // 'ss3'
void SimCore_ZidSend_DStoreState(void); // 'dss', not in the emergency loop
// 'dsse': end of result file number nFile (the store-end hook of the core's file). 0.
int SimCore_ZidSend_DStoreSimEnd(void *store, int discarded, int64_t size, int nFile,
                                 const char *fname);
void SimCore_ZidSend_SimStart(void); // 'start'
void SimCore_ZidSend_SimStop(void);  // 'stop'
void SimCore_ZidSend_si(void);       // 'si' and 'si2'
void SimCore_ZidSend_sci(void);
void SimCore_ZidSend_scl(void);
void SimCore_ZidSend_slog(void);
void SimCore_ZidSend_DrvAdaptPhase(const char *text);                              // 'das'
void SimCore_ZidSend_Snapshot(int ok);                                             // 'smr'
void SimCore_ZidSend_TriggerPoint(const char *name, double a, double b, double c); // 'dst'
void SimCore_ZidSend_IOConfig(void);                                               // 'sioc'

// Resets the sender's schedule, the dispatcher's bookkeeping, the GUI clients and the
// application class (program start, tests).
void SimCore_Zid_ResetState(void);

// ---- GUI command forwarding ----

void _GuiCmd_SetGuiClient(int client);
int _GuiCmd_GetGuiClient(void); // -1 when none
int _GuiCmd_GetCmdClient(void); // -1 when none
// Relays a "guicmd" message to the GUI client, or answers the sender that no GUI is there.
void _GuiCmd_ForwardCommand(const char *msg, int len, int sender);
// Relays a "guires" message to the client of the last command while it is up.
void _GuiCmd_ForwardResult(const char *msg, int len, int sender);
// A command of the program itself to the GUI: 0 sent, -1 no GUI client up.
int GuiCmd_Eval(const char *text);
