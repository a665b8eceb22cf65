// What the files of the XCP master share: the module state beside the ECU table, the readers
// of its configuration files, the steps of its cycle and command engine, the DAQ list set-up,
// the quantity mappings and the data path. Tests drive these directly.
#pragma once

#include "cosim/xcp/VK_XCP.h"

#include <atomic>
#include <cstdint>

struct tQORMutex;

// ---- module state ----

extern char *VK_XCP_ParamFName;     // XCPParameters as given
extern char *VK_XCP_ParamFPath;     // as found
extern int64_t VK_XCP_ParamTStamp;  // its modification time when read
extern char *VK_XCP_ParamHostFPath; // its host extension
extern int64_t VK_XCP_ParamHostTStamp;
extern tInfo *VK_XCP_ParamInf;      // the file held in memory
extern int VK_XCP_ParamUpdReq;      // the ECU settings are to be read at the next start

// Configuration-update state: 0 normal, 3 while the table is rebuilt or deleted, 1 right after a
// rebuild (cleared by the next VK_XCP_Calc). Above 2 the cycle entries return -1.
enum { XCPUpd_Normal = 0, XCPUpd_Rebuilt = 1, XCPUpd_Busy = 3 };
extern int VK_XCP_ConfigUpdInf;
extern int VK_XCP_AutoStart; // automatic measurement for this test run
extern int VK_XCP_AutoStop;  // stop running measurements at the test-run end
extern int VK_XCP_FirstRun;  // 1 once the start-up test run has passed
extern int VK_XCP_DAQMismatchWarn; // 0, 1 a mismatch logged, -1 warned
extern int VK_XCP_Verbose;   // VK_XCP holds 'L': the DAQ clock lines

extern tASAP2VarMap **ASAP2VarMap; // registered by user code (each record owned)
extern int ASAP2VarMap_Num, ASAP2VarMap_NumMax;

// GUI settings for the next test-run start (AutoRun byte, number of ECUs big-endian, per ECU an
// Active byte and a DAQParameters name): the pending buffer and the one taken over last.
extern uint8_t *VK_XCP_ZidBuf;
extern int VK_XCP_ZidBufLen, VK_XCP_ZidBufCap;
extern uint8_t *VK_XCP_ZidBufBak;
extern tQORMutex *VK_XCP_ZidBufMtx;

// Puts GUI settings into the pending buffer (what the GUI's settings message hands over); 0, -1
// when the buffer cannot grow (the settings are dropped).
int vkXcp_ZidSettings_Put(const uint8_t *data, int len);
// Notes a start request of the GUI for an ECU that may not exist yet; honoured at the next
// test-run start (per ECU number). 0, -1 for a negative number or no memory.
int vkXcp_RequestStart(int ecu);
int vkXcp_StartRequested(int ecu); // 1 while noted

int vkXcp_ValidEcu(int ecu); // 1 for an existing ECU of the table
// Points the ECU's own quantities (states, Time.DAQ, DAQOverload) at its record again: the table
// or the protocol handle moved.
void vkXcp_RebindQuants(int ecu);

// ---- configuration files ----

char *findfile(const char *name);          // in the data directories; a new string, or NULL
char *vkXcp_FindFile(const char *name);    // as given, in "..", or findfile; new string or NULL
int VK_XCP_CheckXCPParameters(const char *fname, const char *fpath, const char *hostPath);
tInfo *VK_XCP_ReadXCPParameters(const char *path, const char *hostPath);
int iReadXCPParameters(tInfo *inf);
void iReadXCPParametersSM(int ecu, tInfo *inf, const char *prefix);
void iReadXCPParametersEH(int ecu, tInfo *inf, const char *prefix);
int iReadXCPParametersTPL(int ecu, tInfo *inf, const char *prefix);
void iReadXCPParametersDAQSettings(int ecu, tInfo *inf, const char *prefix);
int VK_XCP_ReadASAP2Parameters(int ecu, tInfo *inf, const char *key);
int VK_XCP_ReadDAQParameters(int ecu, tInfo *inf); // 0 read or unchanged, -1 skip the ECU
int iReadDAQPgm(tInfo *inf, int *nDAQL, int *nDynDAQ, int *nDynSTIM);
int iReadDAQList(int ecu, tInfo *inf);
int iReadODTEntries(int ecu, tInfo *inf, const char *prefix, int end, int kind, int start);
int iReadBypassing(int ecu, tInfo *inf, const char *key);
void VK_XCP_FreeA2lKeys(int ecu);
void VK_XCP_FreeA2lData(int ecu);
void Free_a2l_odt(tA2l_ODT *odt);
void Free_a2l_daql(tA2l_DAQL *daql);
void vkXcp_FreeDAQLists(tVK_XCP_Ecu *e); // every description freed, counts cleared

// ---- life cycle and cycle ----

void VK_XCP_Delete(int ecu);
int VK_XCP_Calc_SM(int ecu, uint64_t cycle);
int VK_XCP_In_SM(int ecu, uint64_t cycle);
int VK_XCP_Out_SM(int ecu, uint64_t cycle);
struct tVKXCPJobArgs {
    int (*Step)(int ecu, uint64_t cycle);
    int Ecu;
};
int32_t VK_XCP_JobFunc(void *args);
void VK_XCP_DestroyJob(tVK_XCP_Ecu *e);
// Polls the transport with the receive-counter check (warning at most once a second); a
// connection the ECU closed ends the session (vkXcp_Lost).
void vkXcp_Poll(int ecu);
// The ECU is gone (what says how it showed): warned once, naming the ECU and where it was
// reached; the storage ended, the rings emptied, the session aborted (then disconnected).
void vkXcp_Lost(int ecu, const char *what);
// A fault of what the ECU (or a sender on its port) sent, of kind (a constant text): warned
// with the formatted text the first time of its kind since the test-run start, then counted
// (outside the log's warning limit: no peer ends a run through it); dropped without a word while
// the session is disconnected or aborted.
void vkXcp_PeerFault(tVK_XCP_Ecu &e, const char *kind, const char *fmt, ...) __attribute__((format(printf, 3, 4)));
// Where the ECU is reached, as its transport says ("TCP 127.0.0.1:5555"), into buf.
void vkXcp_Peer(const tVK_XCP_Ecu &e, char *buf, int size);
// Sends CONNECT: to a disconnected ECU with its input emptied and the session in XCPSS_ConnectSent
// before the command leaves; to a connected one again (its status told to the GUI).
void vkXcp_SendConnect(int ecu);
// What the ECU left unanswered since UnansweredCmd was cleared, as "no answer to WRITE_DAQ within
// its time-out of 0.200 s (UDP 127.0.0.1:5555)" or "no answer to ...: the ECU closed the
// connection (...)", into buf ("" when it answered everything).
void vkXcp_Unanswered(const tVK_XCP_Ecu &e, char *buf, size_t size);
// The wall-clock simulation time now, inside the cycle [s].
double vkXcp_WallClock(void);
// Stamp of the current cycle [s]: the CPU-time stamp of the core's cycle section in real-time
// mode, the simulation time in accelerated mode (where cycles outrun the host clock).
double vkXcp_CycleStamp(void);

// ---- command engine ----

int VK_XCP_CTO_Eval(int ecu);
void VK_XCP_CTO_EvalRx(int ecu, int tag, const uint8_t *res, const uint8_t *cmd, int *code);
// A command of the master: sent, or refused by a full ring and then taken as timed out.
int vkXcp_Send(int ecu, int tag, int cmd, const uint8_t *params, int nParams);

// ---- DAQ list set-up ----

int VK_XCP_Prepare_DAQ_Lists(int ecu);
int VK_XCP_Allocate_DAQ_PgmData(int ecu, int n, int nAlloc);
int VK_XCP_Setup_DAQ_Lists(int ecu, int end, int direction, int start);
int VK_XCP_Add_DAQ_ODT_EntryVar(tVK_XCP_Ecu *e, int direction, int index, int id,
                                tDAQ_PgmDataVar *var, uint32_t addr, int ext, int size, int offset,
                                int isChar);
int find_a2l_Variable(tVK_XCP_Ecu *e, int index, int id, int *size, uint32_t *addr, int *ext,
                      int granularity, int isChar);
int VK_XCP_Allocate_DAQ_PgmDataVar(tDAQ_PgmDataODT *odt, int n);
void VK_XCP_Free_DAQ_PgmDataDAQ(int ecu, tDAQ_PgmDataDAQ *daq);
void VK_XCP_Free_DAQ_PgmDataODT(tDAQ_PgmDataODT *odt);
// Seconds per count of the ECU's time stamps and of its DAQ clock: TIMESTAMP_TICKS (0 read as
// 1) of the time-stamp unit of TSMode (1 us for a code beyond 1 s).
double vkXcp_StampSeconds(const tXCP_DAQInfo &d);

// ---- quantity mappings ----

void VK_XCP_GetA2lMappings(tInfo *inf, tA2L *a2l, int kind);
void VK_XCP_MapQuantIn(tA2lMapping *map);
void VK_XCP_MapQuantOut(tA2lMapping *map);
void XCP_SigGet_Double(double *out, const void *addr, int type);
void XCP_SigCond_Double(double *out, const void *addr, int type, int flags, double factor,
                        double offset, double min, double max);
void VK_XCP_A2lVar_iGetMap(tInfo *inf, tASAP2VarMap *map);
void vkXcp_FreeVarMaps(void);

// ---- data path ----

int VK_XCP_DTO_Eval(int ecu);
// A value into a buffer of a quantity type: integers rounded, halves away from zero.
void vkXcp_StoreRounded(void *addr, int type, double v);

// ---- storage of the DAQ samples ----

int vkXcp_StorageInit(void);    // the DAQ control thread; 0, -2 when it cannot run
void vkXcp_StorageCleanup(void); // the writer module and the DAQ control thread stopped
// Command 1 (set up the storage of the ECU) or 2 (stop) to the DAQ control thread; 0, -1 when
// its ring (63 commands) is full.
int vkXcp_DAQCtrlSend(int cmd, int ecu);
int vkXcp_DAQMultiThreaded(void); // 1 while set-ups go to the DAQ control thread
// 1 while a set-up of the ECU's storage waits in the DAQ control thread's ring or runs there:
// the file it makes is yet to begin.
int vkXcp_StorageSetupPending(int ecu);
// The storage's set-up by the DAQ control thread: 1 while the thread has it (the cycle neither
// writes into the streams nor reads their numbers meanwhile).
inline bool vkXcp_StorageHeld(tVK_XCP_Storage &s)
{
    return std::atomic_ref<int>(s.SetupHeld).load(std::memory_order_acquire) != 0;
}
// Waits until the DAQ control thread is done with the ECU's set-up (at once when it has none):
// the writer and the streams are the caller's again. Never from the DAQ control thread.
void vkXcp_StorageSetupWait(int ecu);
// The storage state (0 running, 1 paused, 2 stopped, 3 buffer overflow), also while the DAQ
// control thread may set it.
int vkXcp_StorageState(tVK_XCP_Storage &s);
void vkXcp_StorageSetState(tVK_XCP_Storage &s, int state);
// The GUI's resume (run 1) or pause (0) of a writer under manual control; asked while the DAQ
// control thread sets the writer up, it is done at the set-up's end, where it would be lost.
void vkXcp_StorageRunPause(int ecu, int run);
// The set-up of the ECU's storage handed to the DAQ control thread: 0, 1 when the thread does
// not run (the caller sets up itself), -1 when its ring is full.
int vkXcp_StorageSetupSend(int ecu);
void vkXcp_StorageCreate(int ecu); // the writer at the test-run start
void vkXcp_StorageDelete(int ecu); // its files ended, the writer deleted
void vkXcp_StorageTerminate(int ecu);
void vkXcp_StorageEnd(int ecu); // = vkXcp_StorageEndReport(ecu, 1, 0)
// Ends the writer's files; report: warn of an overflow; state: the new storage State, -1 kept.
void vkXcp_StorageEndReport(int ecu, int report, int state);
int vkXcp_StorageBusy(int ecu); // 1 while the writer has pending work
void vkXcp_StorageCloseStream(int ecu, tDAQ_PgmDataDAQ *p); // of a DAQ program record freed
// Flushes (close 0) or closes (1) the ECU's streams.
void VK_XCP_StopDAQStorage(int ecu, int close);
// The measurement writer's write (bytes taken).
extern int (*vkXcp_WriterWrite)(void *writer, int stream, const uint8_t *record, uint32_t size);
int VK_XCP_Setup_DAQ_Storage(int ecu);

// ---- reports to the GUI ----

// Hands one message to the GUI's channel (ZidsSendAppMsg; tests put their own in).
extern void (*vkXcp_ZidSend)(int channel, const void *data, int len);

void zid_send_status(int ecu);
void zid_send_error(int ecu, int code);
void zid_send_DAQ_info(int ecu);
void zid_send_DAQ_StartStopStatus(int ecu, int started);
void zid_send_DAQ_PgmStatus(int ecu, int status);
void zid_send_cmd_stat(int ecu, int code, int cmd, const uint8_t *data, int n, int result);

// A request of the GUI refused, of kind (a constant text): warned with the formatted text the
// first time of its kind since the last report, then only counted, outside the log's warning
// limit (anyone who reaches the messaging server could send it; it never ends a run). 1 when
// warned, 0 when only counted. The caller answers the GUI.
int vkXcp_GuiRefusedF(const char *kind, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
// The GUI's refusals counted since the last report into the log ("XCP GUI: ..."), at the
// test-run end and the shut-down.
void vkXcp_GuiRefused_Report(void);
