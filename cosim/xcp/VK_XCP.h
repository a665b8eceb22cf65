// XCP master: measures and stimulates ECUs over XCP. Per ECU (a row of the table VK_XCP) it
// reads the ECU's settings from XCPParameters, its A2L project from an ASAP2Parameters file and
// its DAQ lists and quantity mappings from DAQParameters; at a test-run start it connects,
// reads the ECU's DAQ description, programs the DAQ and STIM lists and starts the measurement;
// in every cycle it drives the command engine, writes measured values into the A2L variables
// and their mapped quantities and sends STIM values; it stops at the test-run end. The cycle
// (or an ECU's parallel job) steps the ECUs; the test-run start and end may run in their own
// threads and hand the sequences over through the session state.
#pragma once

#include "cosim/a2l/a2l.h"
#include "cosim/xcp/XCP.h"

#include "core/rt/Log_Peer.h"

#include <cstdint>

struct tInfo;
struct tVKJob;
struct tVKJobCallback;
struct tDDictEntry;

// ---- states ----

// Session state of an ECU (quantity XCP.<name>.SessionStatus).
enum tVK_XCP_SessionStatus {
    XCPSS_Aborted = -2,        // becomes Disconnected once the storage has finished
    XCPSS_Disconnected = 0,
    XCPSS_ConnectSent = 1,
    XCPSS_Connected = 2,
    XCPSS_FreeDAQSent = 16,
    XCPSS_ClearDAQ = 17,
    XCPSS_ClearDAQSent = 18,
    XCPSS_Cleared = 19,
    XCPSS_FreeDAQRefused = 31,
    XCPSS_ProcInfo = 32,
    XCPSS_ProcInfoSent = 33,
    XCPSS_ResInfo = 34,
    XCPSS_ResInfoSent = 35,
    XCPSS_ListInfo = 36,
    XCPSS_ListInfoSent = 37,
    XCPSS_EventInfo = 38,
    XCPSS_EventInfoSent = 39,
    XCPSS_DAQInfoDone = 40,
    XCPSS_DAQInfoKnown = 41,
    XCPSS_ChooseList = 42,
    XCPSS_ChooseEvent = 43,
    XCPSS_DAQListError = 47,
    XCPSS_PgmStart = 48,
    XCPSS_PgmPrepare = 49,
    XCPSS_SetPtr = 50,
    XCPSS_SetPtrSent = 51,
    XCPSS_AllocDAQSent = 52,
    XCPSS_AllocODT = 53,
    XCPSS_AllocODTSent = 54,
    XCPSS_AllocEntry = 55,
    XCPSS_AllocEntrySent = 56,
    XCPSS_WriteDAQ = 57,
    XCPSS_WriteDAQSent = 58,
    XCPSS_SetMode = 59,
    XCPSS_SetModeSent = 60,
    XCPSS_Select = 61,
    XCPSS_SelectSent = 62,
    XCPSS_PgmError = 63,
    XCPSS_Programmed = 64,
    XCPSS_StartSync = 65,
    XCPSS_StartSyncSent = 66,
    XCPSS_Clock = 67,
    XCPSS_ClockSent = 68,
    XCPSS_Running = 80,
    XCPSS_Stop = 81,
    XCPSS_StopSent = 82,
    XCPSS_Stopped = 83,
    XCPSS_StorageEnded = 84
};

// State of the command channel (quantity XCP.<name>.ProtocolStatus).
enum tVK_XCP_ProtocolStatus {
    XCPPS_Unresolvable = -1, // the error cannot be handled: the session is aborted
    XCPPS_Idle = 0,
    XCPPS_Sent = 2,         // a response is awaited
    XCPPS_Evaluate = 16,    // a response is to be evaluated
    XCPPS_Classify = 32,    // an error answer is to be classified
    XCPPS_Known = 33,       // pre-action and action known
    XCPPS_WaitT7 = 34,
    XCPPS_SynchSent = 35,
    XCPPS_Finished = 37,    // error handling finished
    XCPPS_Act = 38          // the action is to be carried out
};

// Run state: the handshake of an ECU with the simulation's start phase.
enum tVK_XCP_RunState {
    XCPRS_None = 0,
    XCPRS_Requested = 1, // the GUI asked for a start
    XCPRS_Pending = 2,   // start pending (set at the test-run start)
    XCPRS_Waiting = 3,   // the simulation waits until the ECU measures
    XCPRS_Ok = 4,        // reported without error; the next step clears it
    XCPRS_Error = 5      // reported with an error
};

// DAQ_Mode: layout of the DAQ list descriptions.
enum { XCPDAQMode_Single = 0, XCPDAQMode_Normal = 1, XCPDAQMode_Combined = 2 };
// Kind of a DAQ list description.
enum { XCPList_DynDAQ = 1, XCPList_DynSTIM = 2, XCPList_Predefined = 3 };
// Direction of a DAQ program record.
enum { XCPDir_DAQ = 1, XCPDir_STIM = 2 };
// Transport state of an ECU.
enum { XCPTPL_Closed = 0, XCPTPL_Open = 1, XCPTPL_ResetRequested = 2 };
// Origin tags of commands: what sends them.
enum { XCPTag_Engine = 1, XCPTag_GUI = 2, XCPTag_Sequence = 3 };

// ---- records ----

typedef struct tXCPAddrRange {
    uint32_t Min, Max; // addresses
    int Third;         // third value of the row, -1 when absent
} tXCPAddrRange;

typedef struct tXCPErrWait {
    double Start;    // host time [s]
    double Duration; // [s]
    uint8_t Active;  //
} tXCPErrWait;

typedef struct tVK_XCP_Storage {
    int State;            // 0 running, 1 paused, 2 stopped, 3 buffer overflow
    int SaveMode;         // 0 off, 1 plain, 2 compressed, 3 compressed and transposed
    int SaveCtrl;         // 0 "auto", 1 "manual", 2 "dstore"
    char *SaveFile;       // name template of the measurement file (owned), or NULL
    void *Writer;         // the measurement writer, NULL when none
    int DAQMode;          // XCPDAQMode_*
    uint32_t MinAddr;     // DAQ_MinAddr
    uint32_t MaxAddr;     // DAQ_MaxAddr
    uint32_t BufSize;     // buffer size for the writer [bytes]
    int BufCapacity;      // DAQ_BufCapacity
    tXCPAddrRange AddrRange[256]; // per address extension
    // 1 from the hand-over of the writer's set-up to the DAQ control thread until the thread is
    // done with it: the writer and the streams belong to the thread meanwhile (read and
    // written atomically)
    int SetupHeld;
    int SetupReq;         // resume (1) or pause (2) the GUI asked for meanwhile (DAQ control lock)
} tVK_XCP_Storage;

// One ODT description of DAQParameters: entries, and (modes normal, combined) variables.
typedef struct tA2l_ODT {
    uint8_t nEntry;       // number of entries
    uint32_t Second;      // second number of the ODT line
    int nVar;             // number of variables
    uint32_t *EAddr;      // per entry (owned arrays)
    int *EExt, *ESize, *EIndex, *EId;
    uint8_t *EChar;       // 1: the A2L id names a characteristic
    uint32_t *VAddr;      // per variable (owned arrays)
    int *VExt, *VSize, *VIndex, *VId;
    uint8_t *VChar;
} tA2l_ODT;

// A bypass of a STIM list: sent when every source DAQ list delivered a new sample.
typedef struct tA2l_Bypass {
    int *Src;           // indexes of the source DAQ lists in A2lDAQL (owned)
    double *SrcStamp;   // per source the CPU stamp of its sample at the last send (owned)
    int *SrcEvent;      // per source its event channel (owned)
    int nSrc;           //
    int StimEvent;      // event channel of the STIM list
    int StimIndex;      // index of the STIM list in A2lDAQL
} tA2l_Bypass;

// One DAQ list description of DAQParameters.
typedef struct tA2l_DAQL {
    int Prescaler;
    int EventChannel;
    uint8_t Kind;        // XCPList_*
    int DataSize;        // bytes of the list's data in a sample record
    int nODT;            // at least 1
    int ListNo;          // the DAQ list number in the ECU
    int nODTRead;        // ODT descriptions read
    tA2l_ODT **ODT;      // (owned)
    int nBypass;
    tA2l_Bypass **Bypass; // (owned)
} tA2l_DAQL;

typedef struct tDAQ_PgmDataEntry {
    uint32_t Address;
    uint8_t Size;
    uint8_t BitPos;  // mode "single": the variable's, else 0
    uint8_t AddrExt;
    uint8_t Written; // bytes written to the ECU so far
} tDAQ_PgmDataEntry;

typedef struct tDAQ_PgmDataVar {
    int A2lIndex;     // module index
    int A2lId;        // measurement or characteristic index
    uint32_t BitMask; // shifted down by BitPos
    int Offset;       // in the sample record
    int DataType;     // A2LType_*
    uint8_t Size;     // [bytes]
    uint8_t BitPos;   // lowest set bit of the mask, 255 when the mask is 0
    uint8_t IsChar;   // 1: characteristic
    // What the description resolves the variable to, kept from its first use in a cycle while
    // the ECU's description stays the one of generation RefGen (not programmed; RefRec NULL
    // until resolved).
    unsigned RefGen;
    const void *RefRec;                        // its measurement or characteristic
    const tA2L_CompuMethod *RefMethod; // NULL: the raw value
} tDAQ_PgmDataVar;

typedef struct tDAQ_PgmDataODT {
    int State;    // 1 set up, 2 programmed
    uint8_t EntryPos;
    uint8_t nEntry;
    tDAQ_PgmDataEntry *Entry; // (owned)
    int nVar;
    tDAQ_PgmDataVar *Var;     // (owned)
    int Start;    // offset of the ODT's data in the sample record
    int Size;     // bytes of the ODT's data
} tDAQ_PgmDataODT;

typedef struct tDAQ_PgmDataDAQ {
    int State;              // 1 set up, 2 programmed, 3 selected for start
    uint16_t ListNo;        // index of the list
    uint8_t FirstPid;       // from the answer to the selection
    uint8_t Prescaler;
    uint8_t Direction;      // XCPDir_*
    uint16_t EventChannel;
    uint8_t ODTPos;         // next ODT to program
    uint8_t nODT;
    tDAQ_PgmDataODT *ODT;   // (owned)
    uint32_t RecordSize;    // header + DataSize
    int StreamId;           // writer stream, -1 when none
    uint8_t *Sample;        // the sample record being filled (owned)
    uint32_t Filled;        // bytes of Sample filled
    uint8_t SampleStored;   // Sample holds a sample begun while storing, not yet written
    uint32_t LastTS;        // last raw ECU time stamp (quantity XCP.<name>.DAQ.<i>.Timestamp)
    uint32_t PrevTS;        // previous raw time stamp
    double WrapOffset;      // seconds added for the wraps of the ECU time stamp
    tDDictEntry *TSDict;    // entry of the time-stamp quantity
    tA2L_Measurement *TSChannel, *TimeChannel; // time channels of the measurement file (owned)
    tA2L_CompuMethod *TSConv, *TimeConv;        // their conversions (owned)
    double FirstTime, FirstTimeWC; // ECU time of the first sample (host, wall clock); +inf
    double FirstDAQ, FirstDAQWC;   // DAQ times of that sample
    double TSUnit;          // seconds per count of the stamp: TIMESTAMP_TICKS x unit (STIM: 1 us)
    double TSWrap;          // TSUnit x 256, 65536 or 4294967296: a wrap of the stamp of 1, 2, 4 bytes
    double StampBase;       // STIM lists: host clock less the stored stamp at the first send [s]
    int nBypass;
    tA2l_Bypass **Bypass;   // copies (owned)
    int PeriodUs;           // sample period [us], 0 when unknown
    uint8_t NewData;        // a complete new sample since the last STIM send
    uint8_t SendPending;    // a STIM send is due
    double CPUStamp;        // CPU-time stamp of the last sample or send
    double SentHost;        // STIM lists: host clock at the last send [s]
    uint8_t SentInStart;    // STIM lists: 1 when the last send was in the start phase
    uint8_t StimWaiting;    // STIM lists: Sample holds the values of a send that waits for the
                            // ECU's event period since the last send to pass
    uint64_t CycleMark;     // cycle number at the last sample header
} tDAQ_PgmDataDAQ;

typedef struct tVK_XCP_Ecu {
    int SessionStatus;     // tVK_XCP_SessionStatus
    int SessionStatusSent; // as last reported to the GUI
    int ProtocolStatus;    // tVK_XCP_ProtocolStatus
    int StorageStateSent;  //
    char *Name;            // ECU name (owned)
    char *A2lFName;        // A2L file name as given (owned)
    char *A2lFPath;        // as found (owned)
    int A2lFilter;         // 1 when ASAP2_Filter is not "ddict"
    char **A2lKeys;        // measurement key filter (owned, NULL-terminated)
    char **A2lCharKeys;    // characteristic key filter (owned, NULL-terminated)
    tA2L *A2l;             // the ECU's A2L project (owned)
    int RunState;          // tVK_XCP_RunState
    int ConfigBusy;        // the test-run start reconfigures the ECU
    tXCP_ECU *Xcp;         // protocol handle (owned)
    int TPLKind;           // tXCP_TPLType
    int TPLState;          // XCPTPL_*
    // one-shot callback for the response of a command sent on the GUI's behalf
    void (*RespCallback)(int ecu, int pid, const uint8_t *res, int nRes, int cmd,
                         const uint8_t *params, int nParams, int sessionStatus);
    int TPLAutoReset;      // reset the transport at test-run start when not connected
    double RxCtrWarnTime;  // host time of the last receive-counter warning [s]
    int Repeat2xMax;       // repetitions of the action "repeat twice"
    int RepeatNxMax;       // repetitions of the action "repeat without limit"
    int RepeatCount[XCP_nPreActions]; // repetition counters, per pre-action
    int DAQTimeoutFactor;  // DTO time-out factor on the sample period, <= 0 disables it
    int ErrPreAction, ErrAction; // of the last failed command
    tXCPErrWait *ErrWait;  // (owned)
    double DAQStartTime, DAQStartTimeWC, DAQStartDelay, DAQStartDelayWC;
    double ClockReqTime, ClockReqTimeWC, TimeOffset, TimeOffsetWC;
    double TimeDAQ;        // DAQ time of the last sample (quantity <prefix>Time.DAQ) [s]
    double DTOTimeout;     // [s]
    double DTOHostTime;    // host clock at the last DTO (or the start), for the DTO time-out [s]
    int nBadDTO;           // packets of the running session that are no DTO of its lists
    int nGoodDTO;          // DTOs of the running session taken
    int ConnectRefused;    // the answer to the last CONNECT was refused (logged)
    char ConnectAnswer[128]; // what the ECU sent since the last CONNECT instead of its answer ("": nothing)
    uint16_t Pos;          // DAQ list being worked on
    uint16_t nPgmDAQ;      // records in PgmDAQ
    uint16_t nAllocDAQ;    // lists to allocate in the ECU
    tDAQ_PgmDataDAQ *PgmDAQ; // the DAQ program (owned)
    tVK_XCP_Storage *Storage; // (owned)
    int Active;            // DAQ of this ECU is wanted
    double Timeout;        // ErrorHandling.Timeout [s]
    int nDAQL, nDynDAQ, nDynSTIM; // nDAQLists
    int DAQListsPrepared;
    int nA2lDAQL;
    tA2l_DAQL *A2lDAQL;    // DAQ list descriptions (owned)
    int PgmErrLogged;      // a failed programming was logged
    uint8_t PgmErrCmd;     // the command whose error answer failed the programming
    uint8_t PgmErrCode;    // the ECU's error code (XCP_ERR_TIMEOUT: no answer)
    uint8_t LastCmd;       // the command sent last
    uint8_t UnansweredCmd; // of the test-run start's sequence or the stop: the command left unanswered (0: none)
    uint8_t LostConn;      // the ECU closed the connection while UnansweredCmd awaited its answer
    // host time by which the measurement the test-run start asked for must run (the cycles send
    // its DAQ clock and START_STOP_SYNCH meanwhile) [s]; 0: no such start awaited
    double StartDeadline;
    uint32_t DroppedBase;  // the transport's count of dropped datagrams when the measurement
                           // started or its drops were last reported
    int DStoreStopped;
    char *A2lParamFPath;   // ASAP2Parameters as found (owned)
    int64_t A2lParamTStamp;
    tInfo *A2lParamInf;    // (owned)
    int A2lUpdate;         // the A2L project is to be imported again
    unsigned A2lGen;       // counts the descriptions A2l has held (the variables' cached look-ups)
    int A2lParamIdent;     // version of the FileIdent of ASAP2Parameters
    char *DAQParamFPath;   // DAQParameters as found (owned)
    int64_t DAQParamTStamp;
    tInfo *DAQParamInf;    // (owned)
    int DAQParamUpdate;    // DAQParameters was (re)read
    int DAQParamIdent;     // version of its FileIdent
    char *DAQParamFName;   // set by the GUI (owned), overrides ECU.<n>.DAQParameters
    int TimeChannelDouble; // the ECU time channel is stored as a double
    int TimestampSim;      // samples are stamped with the simulation's time
    tVKJob *Job;           // the ECU's parallel job (owned)
    tVKJobCallback *JobCalc, *JobRecv, *JobSend;
    // ---- working buffers, made with the record ----
    tXCP_DTO *Dto;         // the DTO being evaluated (owned)
    int Refused;           // a command the full ring refused awaits its time-out
    int RefusedTag;        //
    uint8_t RefusedCmd[XCP_CmdBufSize]; // [parameter count, code, parameters]
    int ErrTag;            // the error being handled: the tag of its command,
    uint8_t ErrRes[XCP_ResBufSize]; //   its answer
    uint8_t ErrCmd[XCP_CmdBufSize]; //   and the command itself
    // What the ECU sent wrong since the test-run start: warned once per kind, then counted
    // (quantity XCP.<name>.PeerFaults), reported at the test-run end.
    tLogPeerFaults PeerFaults;
    // STIM values replaced by newer ones of their list before they went out (two sends of a
    // list are at least the ECU's event period apart, which takes one value per event) since
    // the test-run start, reported at the test-run end.
    int nStimReplaced;
} tVK_XCP_Ecu;

// An ASAP2 variable registered by user code.
typedef struct tASAP2VarMap {
    int Ecu;         // -1 until parsed
    const char *Key; // the caller's, kept by reference
    tA2LVar Var;     // A2L first: NULL when unresolved
} tASAP2VarMap;

extern tVK_XCP_Ecu *VK_XCP; // the ECU table
extern int VK_XCP_Num;      // its rows
// ECUs the master serves at most (key nECU): each holds its protocol handle's rings and its
// transport's buffers once set up, about a megabyte on Ethernet; a bench couples a few.
enum { VK_XCP_MaxEcu = 256 };

// What the XCP master asks of the simulation core, which lies beside the models; app/ fills
// the table at start-up. A missing entry answers as written beside it.
struct tVKXCPSimCore {
    // The project's configuration file of that name (a new string the caller frees); none:
    // the data directories alone are searched
    char *(*GetConfigPath)(const char *name);
};
extern tVKXCPSimCore VK_XCP_SimCore;

// ---- start-up and shut-down ----

// canSend: the classic CAN send hook of XCP on CAN's slot road, a tXCP_CAN_SendFunc (slot,
// channel, frame), or NULL for one that refuses every frame; 0
int VK_XCP_Init_First(void *canSend);
// 0; -1 buffer or mutex, -3 protocol layer, -4 A2L module
int VK_XCP_Init(void);
int VK_XCP_DeclQuants(void);
// Finds XCPParameters (key "<section>.XCPParameters" of the ECU parameters) and reads it when it
// changed, adds the option "xcp"; 0, or -1 when the named file cannot be found or read.
int VK_XCP_Param_Get(tInfo *ecuParam, const char *section);
int VK_XCP_End(void);     // every ECU deleted
int VK_XCP_Cleanup(void); // back to the start-up state

// ---- test run and cycle ----

int VK_XCP_TestRun_Start(tInfo *params, const char *unused); // 0, -1 settings unreadable
int VK_XCP_TestRun_End(void);
int VK_XCP_In(void);
int VK_XCP_Calc(void); // non-zero in StartSim: more ramp-up cycles are needed
int VK_XCP_Out(unsigned cycle);

// ---- CAN frames received outside the CAN interface layer ----

// Offered to every ECU on CAN in turn: the first result of 0 or more, -1 when none took it.
int VK_XCP_Dispatch_CAN_Msg(const struct tCAN_Msg *msg);
int VK_XCP_Dispatch_CANFD_Msg(const struct tCANFD_Msg *msg);

// ---- messages ----

// GUI messages of class "XCPx" on ZID application channel 2: 0 when the message was taken (also
// when refused with a log line), -1 when it is not one for this master.
int VK_XCP_ZidMsg_Eval(int channel, const char *msg, int len);
// The status of every ECU whose session or storage state changed since its last report; 0.
int VK_XCP_ZidMsg_Send(double time, uint64_t cycle);
extern int VK_XCP_ZidCh; // the GUI's channel once its first message came, -1 before

// ---- result storage of DAQ data ----

int VK_XCP_DStoreStop(void); // 0
int VK_XCP_DStoreSync(void); // 1 when no ECU's storage is busy

// ---- for user code ----

// Waits until the ECU's session state is <= limit (mode 0) or >= limit (1, 2: with the early
// ends of a failed sequence) or timeout seconds passed (<= 0: none); 0 reached, -1 not.
int VK_XCP_Wait(int ecu, int limit, int mode, double timeout);
// One command of user code (tag of its own); the protocol layer's result, or -1.
int VK_XCP_CTO_Send(int ecu, int tag, int cmd, const uint8_t *params, int nParams);
int VK_XCP_CTO_Send2(int ecu, int tag, int cmd, const uint8_t *params, int nParams,
                     void (*callback)(int, int, const uint8_t *, int, int, const uint8_t *, int, int));
// Stops a running measurement and, with disconnect, the session; waits up to t seconds.
void VK_XCP_StopDAQSession(int ecu, int disconnect, double t);
void VK_XCP_TPL_Poll(int ecu);
// A variable of key "ECU.<n>...." whose XCPParameters value names an A2L measurement; the key
// must outlive the test runs. Resolved at every XCP test-run start.
tASAP2VarMap *VK_XCP_A2lVar_Register(const char *key);
double VK_XCP_A2lVar_In(const tASAP2VarMap *map);
void VK_XCP_A2lVar_Out(const tASAP2VarMap *map, double value);
// Texts of XCP error, event and service-request codes: a constant text, or for a code without
// one "error #%d" / "event #%d" written into the caller's buf of size bytes (and returned), so
// that threads never share a buffer.
const char *VK_XCP_ErrCode2Str(int code, char *buf, int size);
const char *VK_XCP_EvCode2Str(int code, char *buf, int size);
const char *VK_XCP_ServCode2Str(int code, char *buf, int size);
