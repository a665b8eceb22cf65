// CCP protocol layer: one handle per ECU speaking the CAN Calibration Protocol 2.1 over CAN.
// It sends commands (CROs) in 256 slots indexed by their counter, queues the frames received on
// the ECU's DTO identifier, matches command returns (CRMs) to their slots and keeps the newest
// data object of every PID. Everything is allocated at CCP_New; nothing per frame or cycle.
#pragma once

#include "cosim/canif/CANFrame.h"

#include <cstdint>

// ---- codes ----

enum {
    CCP_Cmd_Connect = 0x01,
    CCP_Cmd_StartStop = 0x06,
    CCP_Cmd_Disconnect = 0x07,
    CCP_Cmd_StartStopAll = 0x08,
    CCP_Cmd_BuildChksum = 0x0E,
    CCP_Cmd_ClearMemory = 0x10,
    CCP_Cmd_GetDaqSize = 0x14,
    CCP_Cmd_SetDaqPtr = 0x15,
    CCP_Cmd_WriteDaq = 0x16,
    CCP_Cmd_Program = 0x18,
    CCP_Cmd_Move = 0x19,
    CCP_Cmd_DiagService = 0x20,
    CCP_Cmd_ActionService = 0x21,
    CCP_Cmd_Program6 = 0x22
};

enum { CCP_PID_Event = 0xFE, CCP_PID_CRM = 0xFF, CCP_nDaqPid = 254 };

// Results of the layer.
enum {
    CCP_NoResult = -1,  // nothing yet, or a NULL handle
    CCP_Busy = -2,      // command slot busy, or empty queue
    CCP_SendFail = -3,  // send failed, or a frame of another identifier
    CCP_QueueFull = 1,  // receive queue full, the frame dropped
    CCP_GotCRM = 0x100, // a command result with its CRM
    CCP_TimedOut = 0x200 // a command timed out
};

// Bit 31 of an identifier: extended (29-bit) frame.
enum : uint32_t { CCP_ExtId = 0x80000000u };

typedef int (*tCCP_SendFunc)(int arg1, int arg2, tCAN_Msg *msg);

// One command slot, indexed by its counter.
typedef struct tCCP_CmdSlot {
    double SentTime; // host time it was sent [s], -1 when not sent
    double RespTime; // host time its CRM arrived [s], -1 until then
    int Tag;         // the caller's
    uint8_t Cmd;     // command code, 0: slot free
    uint8_t Ctr;     // command counter
    uint8_t Param[6]; // parameter bytes
    int8_t nParam;   // number of parameter bytes
    uint8_t Crm[8];  // the CRM as received
} tCCP_CmdSlot;

typedef struct tCCP_DaqObj {
    double Time;     // host receive time [s], 0 before any
    uint8_t Data[8]; // the DTO: PID and seven data bytes
} tCCP_DaqObj;

typedef struct tCCP_ECU {
    uint32_t CroId;                    // CRO identifier, bit 31: extended
    uint32_t DtoId;                    // DTO identifier, bit 31: extended
    int MasterFlags;                   // bit 0: ODT entries byte by byte (the master's)
    int SampleRateMin;                 // the master's
    int EventChannel;                  // the master's
    uint8_t (*RxQueue)[8];             // received data fields, a ring of RxQueueSize + 1 places (owned)
    int RxQueueSize;                   // its capacity
    volatile int RxWrite;              // written by the receiving side only
    volatile int RxRead;               // written by the cycle only
    int Ctr;                           // counter of the next command, write slot
    int CrmRead;                       // slot of the oldest command waiting for its result
    tCCP_CmdSlot Slot[256];            // by counter
    double RxStamp;                    // receive stamp of the newest frame taken [s]: each frame
                                       // is stamped strictly later than the one before it, so that
                                       // the receive order survives a clock that did not move
    double CrmTime;                    // receive stamp of the CRM last handed out, -1 a time-out [s]
    int nStrayCrm;                     // CRMs of no pending command (a late answer): dropped
    int DaqStop;                       // end of a DAQ sweep: one past PID 253
    int DaqPos;                        // PID last returned by the sweep, DaqStop: none
    tCCP_DaqObj DaqImage[CCP_nDaqPid]; // newest DTO of each PID 0..253
    double CmdTimeout[256];            // by command code [s]
    tCCP_SendFunc SendFunc;            //
    int SendArg1, SendArg2;            //
} tCCP_ECU;

// ---- module ----

int CCP_Init(void); // environment CCP with 'L': every frame logged; 0
int CCP_DeclQuants(void);
// The host clock the layer stamps with (SysGetTime by default; tests set their own, NULL
// restores it).
void CCP_SetClock(double (*clock)(void));
double CCP_Now(void); // that clock [s]

// ---- handles ----

// NULL when sendFunc is NULL or memory is short; queueSize <= 0 means 256.
tCCP_ECU *CCP_New(uint32_t croId, uint32_t dtoId, int queueSize, tCCP_SendFunc sendFunc, int sendArg1,
                  int sendArg2);
void CCP_Delete(tCCP_ECU *ecu);

// ---- traffic ----

// A received frame: 0 queued, -3 other identifier, 1 queue full (dropped).
int CCP_Dispatch_CAN_Msg(tCCP_ECU *ecu, const tCAN_Msg *msg);
// Sends a command: its counter (0..255), -2 slot busy, -3 send failed. Only six parameter bytes
// exist: nParams above 6 is refused with -3 (nothing sent); so is a command code outside 1 ..
// 255, which no command has (0 marks a free slot: such a command's answer would reach nobody
// and hold back every later result).
int CCP_TPL_Send(tCCP_ECU *ecu, int tag, int cmd, const uint8_t *params, int nParams);
int CCP_SendCRO(tCCP_ECU *ecu, tCCP_CmdSlot *slot);
// Drains the receive queue, stamping each frame (RxStamp); a CRM whose counter belongs to no
// pending command is dropped and counted (nStrayCrm). 0, -1 for NULL.
int CCP_TPL_Poll(tCCP_ECU *ecu);
// The same up to and including the next CRM: 1 when it stopped after one (frames may follow),
// 0 when the queue is empty, -1 for NULL. A caller that handles each answer before the frames
// behind it tells the data objects the ECU sent before an answer from those it sent after.
int CCP_TPL_PollToCRM(tCCP_ECU *ecu);
// The oldest command's result, in sending order: 0x100 with its CRM (its receive stamp in
// CrmTime), 0x200 timed out, -1 none.
int CCP_TPL_RecvCRM(tCCP_ECU *ecu, int *tag, int *cmd, int *crc, int *ctr, uint8_t *data, int *nData);
// The next PID of the sweep received later than since: 0 (pid, data at its seven bytes), -1 at
// the end of a sweep.
int CCP_TPL_RecvDAQ(tCCP_ECU *ecu, double since, int *pid, const uint8_t **data);
void CCP_TPL_Flush(tCCP_ECU *ecu);
int CCP_RecvDTO(tCCP_ECU *ecu, uint8_t *frame8); // oldest raw frame; -2 when empty
void CCP_FlushDTO(tCCP_ECU *ecu);
