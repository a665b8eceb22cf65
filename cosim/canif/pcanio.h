// PCAN adapter: CAN interfaces of module kind PCAN on PCAN hardware through the vendor's
// PCAN-Basic library, loaded at run time (LIB_PCANBASIC, else libpcanbasic.so). One state
// record per PCAN channel (9 slots, the device types, x 16 channels); frames translated between
// the layer's records and the library's messages; its own frame print (environment PCANIO,
// letters l, T, R). Set-up and clean-up on the main thread; send and receive in the cycle,
// allocating nothing.
#pragma once

#include "cosim/canif/CANFrame.h"

struct tCANIf;

// A bit timing: prescaler, segments and synchronisation jump width.
typedef struct tPCANIO_Timing {
    int brp;
    int tseg1;
    int tseg2;
    int sjw;
} tPCANIO_Timing;

enum {
    PCANIO_nSlots = 9,            // slots 0 to 8: the PCAN-Basic device types
    PCANIO_nChannels = 16,        // channels 0 to 15 of a slot
    PCANIO_StatusNone = 0x4000000 // PCANIO_GetStatus without library, slot or channel
};

// ---- library ----

// Loads the library when not loaded, resolves its calls, clears the channel table, reads
// PCANIO. 0; -2 after "PCANIO: Error loading <file>".
int PCANIO_Init(void);
// Unloads the library (the PCAN kind's clean-up hook). 0.
int PCANIO_Terminate(void);

// ---- channels (slot 0 to 8, channel 0 to 15) ----

// The PCAN-Basic channel handle: slot x 16 + channel + 1 for channels 0 to 7, slot x 256 +
// channel + 1 for 8 to 15.
unsigned PCANIO_Handle(int slot, int channel);
// Initialises a channel: classic with the bit-rate code of clock (the bit rate), CAN FD with
// the clock in Hz and the nominal (required) and data (optional) timing. 0; 1 already
// initialised; -1 refused (logged); -2 not available or out of range.
int PCANIO_SetCommParam(int slot, int channel, unsigned clock, int fd,
                        const tPCANIO_Timing *nominal, const tPCANIO_Timing *data);
// Acceptance filter: (-1, -1) opens it; the first real range closes it, then every range
// adds id to id + numIds. 0; -1 refused or channel not initialised; -2 not available.
int PCANIO_EnableIds(int slot, int channel, unsigned matchcode, int id, int numIds);
// 0 written; -1 refused; -2 not available, out of range, not initialised (FD: not for FD).
int PCANIO_Send(int slot, int channel, tCAN_Msg *msg);
int PCANIO_SendFD(int slot, int channel, tCANFD_Msg *msg);
// 0 a frame was stored; -1 no frame now (queue empty, or a read error, warned once per
// channel); -2 not available, out of range, not initialised (FD: not for FD). Status messages
// of the device are skipped.
int PCANIO_Recv(int slot, int channel, tCAN_Msg *msg);
int PCANIO_RecvFD(int slot, int channel, tCANFD_Msg *msg);
// 0 or -1; 1 not initialised; -2 not available or out of range.
int PCANIO_CloseComm(int slot, int channel);
int PCANIO_Reset(int slot, int channel); // 0, -1; -2
// The channel's status; its English text into text (room for 256 characters) when not NULL.
// PCANIO_StatusNone when not available or out of range.
unsigned PCANIO_GetStatus(int slot, int channel, char *text);
// CAN_GetValue / CAN_SetValue with the parameter's low 8 bits. 0, -1; -2 not available, out
// of range or buffer NULL.
int PCANIO_GetValue(int slot, int channel, int param, void *buffer, unsigned length);
int PCANIO_SetValue(int slot, int channel, int param, void *buffer, unsigned length);

// The frame print: header with its values, " at Time = %f; Length=%d\nData:", the bytes; the
// time is the wall clock.
void PCANIO_LogMsg(const char *header, const uint8_t *data, int len, ...);

// ---- the interface layer's PCAN kind ----

// The PCAN function table of the interface and the kind's hook entry "PCAN".
void pcanio_BindKind(struct tCANIf *ifc);
// CANIf_Init's set-up of a PCAN interface: the library, then the channel's timing. 0, -1.
int pcanio_InitIf(struct tCANIf *ifc);
int pcanio_Delete(int ifNum, void *data);
int pcanio_EnableIds(int ifNum, unsigned matchcode, int id, int numIds);
