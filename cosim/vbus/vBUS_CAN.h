// Virtual CAN module: the module kind vCAN of the CAN interface layer, carrying CAN and CAN FD
// frames as vCAN messages over the virtual bus. An interface's slot is the bus (0 to 3), its
// channel the local node (0 to 7). Keeps each node's identifier filters, estimates each bus's
// load and publishes vCAN.Channel_<n>.Rx, .Tx and .Busload. Set-up on the main thread; receive
// and the load estimate in the CAN layer's cycle; sending from any thread.
#pragma once

#include "cosim/canif/CANFrame.h"

// vCAN message payload: identifier word (little-endian: bits 0-28 identifier, bit 30 IDE, bit
// 31 RTR), a flag byte (bits 0-3 DLC, bit 5 ESI, bit 6 BRS, bit 7 FDF) and the data bytes; the
// header's payload length is their number + 5.
enum : unsigned { vCAN_IdMask = 0x1FFFFFFF, vCAN_IDE = 1u << 30, vCAN_RTR = 1u << 31 };
enum { vCAN_ESI = 1 << 5, vCAN_BRS = 1 << 6, vCAN_FDF = 1 << 7 };
// Bits of a node's filter (tVBusFilter) beside the identifier's: extended frames only, CAN FD
// frames only.
enum : unsigned { vCAN_FilterExt = 1u << 30, vCAN_FilterFD = 1u << 31 };

// Fills the CAN interface layer's table for the kind vCAN (its functions, the kind hooks
// "vBUS", the bit rates' set-up). Called once at start-up, before the layer reads its file.
void vCAN_Install(void);

// ---- module function table of a vCAN interface (interface number i) ----

void *vCANIf_New(int i, struct tInfo *inf, const char *prefix); // NULL: no data record
int vCANIf_Init(int i, void *data);   // -1 for a bus above 3 or a node above 7
int vCANIf_Open(int i, void *data);   // 0
int vCANIf_In(int i, void *data);     // 0: the kind hooks drive the bus
int vCANIf_Out(int i, void *data);    // 0
int vCANIf_Start(int i, void *data);  // node started, bus started: 0, -1
int vCANIf_Stop(int i, void *data);   // node stopped; the bus with its last node: 0, -1
int vCANIf_Delete(int i, void *data); // the bus deleted: 0, -1
int vCANIf_EnableIds(int i, unsigned matchcode, int id, int numIds);
// 1 when the frame was appended to the cycle's block, -1 otherwise.
int vCAN_Send(int bus, int node, tCAN_Msg *msg);
int vCAN_SendFD(int bus, int node, tCANFD_Msg *msg);
// 1 when a frame was stored, -1 when there is none (any more) in this cycle.
int vCAN_Recv(int bus, int node, tCAN_Msg *msg);
int vCAN_RecvFD(int bus, int node, tCANFD_Msg *msg);

// ---- further functions ----

int vCAN_Init(void);    // the bus module's first initialisation and, when pending, the buses'
int vCAN_Cleanup(void); // the next initialisation sets the buses up anew; 0
// The bus's bit rates (positive ones taken), the node in use, the bus's quantities: 0, -1.
int vCAN_SetCommParam(int bus, int node, int nominalRate, int dataRate);
int vCAN_Start(int bus, int node); // vBUS_Start's result, -1
int vCAN_Stop(int bus, int node);  // vBUS_Stop's result (0 while other nodes run), -1
// Appends a filter to the node: 0; -1 for invalid numbers or a full table (255 filters).
int vCAN_EnableIds(int bus, int node, unsigned matchcode, int id, int numIds);
void vCAN_Busload_Calc(int bus, unsigned cycle); // the bus load of the cycle (vBUS_Out)
// One frame into the bus's load (direction <= 0; 0 also counts it in Rx) or into Tx: 0, -1.
int vCAN_Busload_Get(int bus, int ide, int dlc, int brs, int direction);
// Points the bus's published quantities at dummies (the bus record is cleared after).
void vCAN_ParkQuants(int bus);
