// Vector adapter: CAN interfaces of the Vector kinds on Vector CAN hardware through the vendor's
// XL driver library, loaded at run time (LIB_VXLAPI, else libvxlapi64.so). One XL port per
// interface, found in the driver configuration by device and channel; bit timing, CAN FD
// configuration and acceptance filters; frames translated between the layer's records and XL
// events; its own frame print (environment VECTORIO, letters l, T, R, C). Set-up and clean-up
// on the main thread; send and receive in the cycle, allocating nothing.
#pragma once

#include "cosim/canif/CANFrame.h"
#include "cosim/canif/vectorio_Lib.h"

struct tCANIf;

// ---- library ----

// Loads the library when not loaded, resolves its calls, reads the driver configuration and
// VECTORIO, prints the configuration ('C'). 0; -1 the configuration could not be read; -2 after
// "VECTORIO: Error loading <file>" or without xlGetDriverConfig.
int VECTORIO_Init(void);
// Closes every port, unloads the library (the Vector kind's clean-up hook). 0; -1 a port did
// not close (the others are closed and the library unloaded all the same).
int VECTORIO_Terminate(void);

// ---- ports (index = the interface's slot) ----

// The port of an interface: an open one of the alias, else a record not open, else a new one;
// opened on the hardware channel of the serial number (non-zero) or of hardware type and
// index. The index (also when the channel was not found or not opened: VECTORIO_IsOpen tells);
// -1 empty alias or the library refused; -2 not available.
int VECTORIO_Open(const char *alias, unsigned serialNumber, unsigned hwType, unsigned hwIndex,
                  int channel, int fd);
int VECTORIO_IsOpen(int index); // 1 open, 0 not (or no such port)
int VECTORIO_nPorts(void);
// Bit timing: the CAN FD configuration on an FD port, else the chip parameters, else the bit
// rate. 0 set, or left as it is (no port, no init access: warned); -1 the library refused or
// an FD port without its configuration (logged); -2 not available or out of range.
int VECTORIO_SetCommParam(int index, unsigned bitRate, const tVECTORIO_ChipParams *chip,
                          const tVECTORIO_FDConf *fd);
// Acceptance filter (matchcode bit 0 standard, bit 1 extended identifiers; id and numIds both
// negative: all). 0; -1 refused or the port is not open; -2 not available or out of range.
int VECTORIO_EnableIds(int index, unsigned matchcode, int id, int numIds);
int VECTORIO_Start(int index);     // activates the channel: 0, -1; -2
int VECTORIO_Stop(int index);      // deactivates it: 0, -1; -2
int VECTORIO_CloseComm(int index); // 0, -1; 1 not open; -2 (the port stays until Terminate)
int VECTORIO_Reset(int index);     // flushes both queues: 0, -1; -2
int VECTORIO_GetStatus(int index); // requests the chip state (logged): 0, -1; -2
// 0 sent; -1 port not open (FD: or not for FD) or the transmit queue is busy; -2 other XL error
// (logged); -3 not available or out of range. The channel argument is only printed.
int VECTORIO_Send(int index, int channel, tCAN_Msg *msg);
int VECTORIO_SendFD(int index, int channel, tCANFD_Msg *msg);
// 0 a frame was stored; -1 nothing received (also after a lasting read error, warned once per
// port); -2 an event of another channel (FD: or the port is not for FD); -3 not available or
// out of range. Status events of the device are skipped.
int VECTORIO_Recv(int index, int channel, tCAN_Msg *msg);
int VECTORIO_RecvFD(int index, int channel, tCANFD_Msg *msg);

// The frame print: header with its values, " at Time = %f; Length=%d\nData:", the bytes.
void VECTORIO_LogMsg(const char *header, const uint8_t *data, int len, ...);

// ---- the interface layer's Vector kinds ----

// The Vector function table of the interface and the kind's hook entry "Vector".
void vectorio_BindKind(struct tCANIf *ifc);
// CANIf_Init's set-up: the library, the port (its index becomes the slot), the bit timing. 0;
// -1 with the alias named when the port could not be opened or the timing was refused.
int vectorio_InitIf(struct tCANIf *ifc);
int vectorio_Start(int ifNum, void *data);
int vectorio_Stop(int ifNum, void *data);
int vectorio_Delete(int ifNum, void *data);
int vectorio_EnableIds(int ifNum, unsigned matchcode, int id, int numIds);
