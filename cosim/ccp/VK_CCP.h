// CCP master: measures ECUs over the CAN Calibration Protocol. It reads the CCPParameters file
// (one block of keys per ECU), imports each ECU's A2L file and declares its measurements as
// quantities, connects, asks the DAQ list sizes, programs the lists the GUI chose ("CCPx"
// messages), starts and stops acquisition and decodes every data object into the measurements
// and their mapped quantities. It owns no CAN access: the owner of the CAN interface hands it a
// send function and offers it the received frames. Everything runs in the cycle's thread except
// VK_CCP_Dispatch_CAN_Msg (the protocol layer's receive ring).
#pragma once

#include "core/rt/Log_Peer.h"
#include "cosim/a2l/a2l.h"
#include "cosim/ccp/CCP.h"

#include <cstdint>

struct tInfo;

// ---- states ----

// Protocol states of an ECU, with the numbers they are published with (message 0x0200).
enum {
    CCPState_Error = -1,        // unresolvable error
    CCPState_Disconnected = 0,  //
    CCPState_ConnectSent = 1,   //
    CCPState_Connected = 2,     //
    CCPState_SizeAsk = 16,      // DAQ size query: ask list nDaqList
    CCPState_SizeAsked = 17,    //
    CCPState_SizesKnown = 18,   //
    CCPState_SetPtr = 19,       // programming: set the DAQ pointer
    CCPState_SetPtrSent = 20,   //
    CCPState_WriteEntry = 21,   //
    CCPState_WriteSent = 22,    //
    CCPState_Prepare = 23,      // prepare the list (START_STOP mode 2)
    CCPState_PrepareSent = 24,  //
    CCPState_Programmed = 25,   // DAQ programmed and stopped
    CCPState_StartSent = 26,    //
    CCPState_Running = 32       // DAQ running
};

// Waiting for DAQ before the simulation starts (StartWait).
enum {
    CCPWait_None = 0,
    CCPWait_Requested = 1, // for this run
    CCPWait_Carried = 2,   // from the last run
    CCPWait_Told = 3,      // the GUI was told that DAQ may be started
    CCPWait_Cancelled = 4
};

// ListState of a DAQ list.
enum { CCPList_Unused = 0, CCPList_ToProgram = 1, CCPList_Written = 2, CCPList_Prepared = 3 };
// OdtState of an ODT record.
enum { CCPOdt_Unused = 0, CCPOdt_ToProgram = 1, CCPOdt_Programmed = 2 };

enum { CCP_nOdtElem = 7 };

// ---- records ----

typedef struct tVK_CCP_DaqList {
    uint8_t Size;         // ODTs the ECU reported
    uint8_t FirstPid;     //
    uint8_t Prescaler;    //
    uint8_t EventChannel; //
    int ListState;        // CCPList_*
    int CurOdt;           // next ODT of the list to program
} tVK_CCP_DaqList;

typedef struct tVK_CCP_OdtElem {
    int Offset;       // byte position in the DTO after the PID
    uint32_t Address; //
    int AddrExt;      //
    int DataType;     // A2LType_*
    int Module;       // A2L indices; -1 marks an empty element
    int Measurement;  //
    uint32_t Mask;    // the bit mask shifted right by Shift
    uint8_t Size;     // [bytes]
    uint8_t Shift;    // lowest set bit of the mask, 0 without
} tVK_CCP_OdtElem;

// One ODT, kept by its PID everywhere (programming, sequence, evaluation).
typedef struct tVK_CCP_Odt {
    tVK_CCP_OdtElem Elem[CCP_nOdtElem]; //
    int OdtState;                       // CCPOdt_*
    int CurElem;                        // element being written
    int BytePos;                        // next byte position in the DTO
} tVK_CCP_Odt;

typedef struct tVK_CCP_Ecu {
    int State;       // CCPState_*
    int LastState;   // state last reported to the GUI
    int Addr;        // station address
    char *Name;      // (owned)
    char *A2lFName;  // A2L file as given (owned)
    char *A2lFPath;  // as found (owned)
    int64_t A2lTStamp; // modification time of the imported file
    tA2L *A2l;       // (owned)
    int A2lUpdInfo;  // 1: the GUI must get the A2L information, 2: sent
    int StartWait;   // CCPWait_*
    int nInitFrame;  //
    char **InitFrameRequest, **InitFrameExpReply;   // (owned)
    int nResetFrame; //
    char **ResetFrameRequest, **ResetFrameExpReply; // (owned)
    tCCP_ECU *Ccp;   // protocol handle (owned)
    int nDaqList;    // lists the ECU reported (during the query: the list asked)
    int CurDaqList;  // list being programmed
    double DaqStartTime; // host time DAQ started [s]
    double DaqTime;  // time of the last DAQ evaluation since the start [s] ("Time.DAQ")
    float DtoTimeout; // [s]
    int DaqTimeoutFac; // -1 disabled
    int ByteOrder;   // A2LOrder_* of the commands' numbers (the A2L's module, else Motorola)
    tVK_CCP_DaqList DaqList[256];
    tVK_CCP_Odt Odt[256]; // by PID
    int RetryCount[256];  // by command counter
    int RetryMax[0x21];   // at 1 (time-out), 0x10 (busy), 0x20 (ECU requests)
    // What the ECU answers wrong or leaves unanswered: warned once per kind, then counted,
    // reported at the test-run end; who they name ("ECU <Name>").
    tLogPeerFaults PeerFaults;
    char PeerName[LOG_PEER_NAME_LEN + 1];
} tVK_CCP_Ecu;

// An A2L variable registered by user code.
typedef struct tVK_CCP_VarMap {
    int Ecu;         //
    const char *Key; // the caller's, kept by reference
    tA2LVar Var;     // A2L NULL while unresolved
} tVK_CCP_VarMap;

extern tVK_CCP_Ecu *VK_CCP; // the ECU table
extern int VK_CCP_Num;      // its rows
extern int VK_CCP_ZidCh;    // ZID channel of the GUI, -1 until its first message

// ---- start-up and shut-down ----

int VK_CCP_Init_First(tCCP_SendFunc canSend); // NULL: every frame fails; 0, -1, -2
// The alias of the CAN interface that canSend reaches, for the messages that name where an ECU
// is reached (NULL: none known, the ECUs' slot and channel are named).
void VK_CCP_SetCanIf(const char *alias);
int VK_CCP_Init(void);
int VK_CCP_DeclQuants(void);
// The CCPParameters file named by "<section>.CCPParameters" of the ECU parameters; the option
// "ccp" added. 0 (also without the key), -1 not found, -2 no handle, -3 unreadable.
int VK_CCP_Param_Get(tInfo *ecuParam, const char *section);
int VK_CCP_End(void);
int VK_CCP_Cleanup(void);

// ---- test run and cycle ----

// Reads the ECU settings (inf, else the CCPParameters file in memory), imports the A2L files
// and rebuilds the mappings: 0, -1 memory, -2 parameter handle.
int VK_CCP_TestRun_Start(tInfo *inf, const char *prefix);
int VK_CCP_TestRun_End(void); // reports what the ECUs answered wrong in the run
int VK_CCP_In(void);   // per ECU: poll, command results, DAQ evaluation
int VK_CCP_Calc(void); // 1 while an ECU waits for DAQ, -1 an ECU in error, else 0
int VK_CCP_Out(unsigned cycle);

// ---- messages ----

int VK_CCP_ZidMsg_Eval(int channel, const char *msg, int len); // -1 not a CCP message, 0 taken
int VK_CCP_ZidMsg_Send(double time, uint64_t cycle);

// ---- for user code and the GUI part ----

int VK_CCP_Dispatch_CAN_Msg(const tCAN_Msg *msg); // first non-negative result, -1 none took it
int VK_CCP_SendCRO(int ecu, int tag, int cmd, const uint8_t *params, int nParams, int retries);
int VK_CCP_PollTPL(int ecu);
void VK_CCP_Delete(int ecu);
void VK_CCP_FreeA2lData(int ecu);
const char *VK_CCP_RetCode2Str(int code);
tVK_CCP_VarMap *VK_CCP_A2lVar_Register(const char *key); // "ECU.<n>...."; NULL when malformed
double VK_CCP_A2lVar_In(const tVK_CCP_VarMap *map);
void VK_CCP_A2lVar_Out(const tVK_CCP_VarMap *map, double value);
