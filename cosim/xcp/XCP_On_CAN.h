// XCP on CAN and CAN FD: the transport layer of the XCP protocol over CAN frames. One packet
// per frame, sent with the master identifier (GET_SLAVE_ID with the broadcast identifier) and
// padded to the configured least data length; frames of the slave identifier, or of an
// identifier of the DAQ list table, are queued for the protocol layer. Frames travel either
// through an interface of the CAN interface layer (key CAN_Interface) or through the
// replaceable send hooks below with a slot and channel, the received frames then handed in by
// XCPoCAN_Dispatch_*. The receive queue has one producer (the dispatch, possibly in the CAN
// layer's job thread) and one consumer (Recv) and takes no lock.
#pragma once

#include "cosim/canif/CANFrame.h"
#include "cosim/xcp/XCP_TPL.h"

#include <cstdint>

extern const tXCP_TPL XCP_On_CAN; // type XCP_TPL_CAN, the operations below

// Identifier bits of the keys IDs and DAQ_List and of a received frame's key: bits 0-28 the
// identifier, bit 31 extended (29-bit), bit 30 the CAN FD frame format (with bit-rate switch).
enum : uint32_t {
    XCPoCAN_IdMask = 0x1FFFFFFFu,
    XCPoCAN_IdExt = 0x80000000u,
    XCPoCAN_IdFD = 0x40000000u
};

enum {
    XCPoCAN_RxSlots = 16,   // receive ring; one slot stays free, so 15 frames wait at most
    XCPoCAN_NotMine = -7,   // a received frame of another identifier
    XCPoCAN_QueueFull = -6  // a received frame dropped: the queue is full
};

// Send hooks of the slot road: (slot, channel, frame), negative for failure. The XCP master
// sets them at its first initialisation; the user project may replace them.
typedef int (*tXCP_CAN_SendFunc)(int slot, int channel, tCAN_Msg *msg);
typedef int (*tXCP_CAN_SendFDFunc)(int slot, int channel, tCANFD_Msg *msg);
extern tXCP_CAN_SendFunc XCP_CAN_Send;
extern tXCP_CAN_SendFDFunc XCP_CAN_SendFD;
int XCP_CAN_Send_Dummy(int slot, int channel, tCAN_Msg *msg);       // -1
int XCP_CAN_SendFD_Dummy(int slot, int channel, tCANFD_Msg *msg);   // -1

// Reads XCPoCAN ("L": every frame logged); -1 with "XCP: Interface function not assigned
// (XCP_CAN_Send)" when the classic hook is not set, else 0.
int XCPoCAN_Init(void);
void XCPoCAN_Uninit(void);
void XCPoCAN_DeclQuants(void); // nothing to declare
void *XCPoCAN_New(struct tXCP_ECU *ecu); // a zeroed connection with its ring; NULL
// Keys below prefix: CAN_Interface, CAN_Slot, CAN_Ch, IDs, Config, ConfigFD, MaxDLC_Req,
// MaxDLC, nDAQ_List, DAQ_List. On the CAN interface road the interface is opened and started
// and the receive callback registered once. 0; -1 when the DAQ list table cannot be made or
// the CAN layer has no interface of the alias (an error naming file, key and alias).
int XCPoCAN_Config(void *t, tInfo *inf, const char *prefix);
int XCPoCAN_Open(void *t);  // empties the receive queue; 0
int XCPoCAN_Close(void *t); // empties the receive queue; 0
void XCPoCAN_Delete(void *t);
int XCPoCAN_Recv(void *t, uint8_t *buffer, int *len); // 0 one packet, -1 none
int XCPoCAN_Send(void *t, const uint8_t *packet, int len); // the send function's result, -1
// Where the ECU is reached, for messages: "CAN FD interface 'XCP_FD', master 0x7E0, slave
// 0x7E8" (on the slot road "CAN slot 0 channel 1, ...").
void XCPoCAN_Describe(const void *t, char *buf, int size);
// A received frame offered to the connection: 0 queued, XCPoCAN_NotMine, XCPoCAN_QueueFull.
int XCPoCAN_Dispatch_CANFD_Msg(void *t, const tCANFD_Msg *msg);
int XCPoCAN_Dispatch_CAN_Msg(void *t, const tCAN_Msg *msg);
// The receive callbacks registered with the CAN interface layer (data: the connection);
// -1 for a missing connection or frame or another interface's frame.
int XCP_RecvCAN(int ifNum, unsigned cycleNo, tCAN_Msg *msg, void *t);
int XCP_RecvCANFD(int ifNum, unsigned cycleNo, tCANFD_Msg *msg, void *t);

// ---- the state a test looks at ----

typedef struct tXCPoCAN_Info {
    uint32_t Master, Slave, Broadcast; // identifiers with their flag bits
    int FD;        // 1: CAN FD connection
    int Road;      // 2 CAN interface, 0 slot
    int IfNum;     // interface number or slot
    int Channel;   //
    int MaxDLCReq; //
    int MaxDLC;    // least data length [bytes]
    int nDAQList;  // rows of the DAQ list identifier table
} tXCPoCAN_Info;
void XCPoCAN_GetInfo(const void *t, tXCPoCAN_Info *info);
