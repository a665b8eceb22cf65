// SVB adapter: CAN interfaces of module kind SVB on the virtual CAN bus of an outside
// co-simulation environment through its SVB library, loaded at run time (LIB_SVB, else
// libsvb.so, else libsvb.so in $SILVER_HOME/bin). One SVB CAN controller per network, named by
// the network, the controller name (the interface's alias) and a configuration file, stepped
// in simulated time each cycle; frames translated between the layer's records and SVB frame
// buffers. Set-up and clean-up on the main thread; stepping, send and receive in the cycle,
// allocating nothing.
#pragma once

#include "cosim/canif/CANFrame.h"

struct tCANIf;

// ---- library ----

// Loads the library when not loaded, resolves its calls, empties the controller table. 0; -2
// after "SVBIO: Error loading <file>" or without SVB_Can_init.
int SVBIO_Init(void);
// De-initialises every controller, frees the table, unloads the library (the SVB kind's
// clean-up hook). 0; -1 a controller failed (logged; the rest is cleaned up all the same).
int SVBIO_Cleanup(void);

// ---- controllers (index = the interface's slot) ----

// The controller of the network (shared by its interfaces), else a record not open, else a
// new one; an empty controller name becomes "SVB_CAN_<index>". The index; -1 empty network or
// configuration; -2 not available; -3 initialisation failed; -4 start failed (all logged).
int SVBIO_CAN_Open(const char *network, const char *controller, const char *config);
int SVBIO_nControllers(void);
const char *SVBIO_ControllerName(int index); // NULL when there is no such record
int SVBIO_CAN_Start(int index); // mode 1: 0, -1; -2 not available, out of range, not open
int SVBIO_CAN_Stop(int index);  // mode 2: as SVBIO_CAN_Start
// Steps the controller to the global time (the start time set on the first step), once per
// time value however many interfaces share it. 0; -1 the step failed (logged once per 1000
// steps); -3 the start time was refused (logged); -2 not available, out of range, not open.
int SVBIO_CAN_Out(int index);
int SVBIO_CAN_CloseComm(int index); // 0, -1 (logged); 1 not open; -2
int SVBIO_GetStatus(int index);     // the mode, -1; -2
// 0 written; -1 no buffer, data refused, write failed, or a classic code above 8; -2
// controller not open; -3 not available or out of range. The channel is not used.
int SVBIO_CAN_Send(int index, int channel, tCAN_Msg *msg);
int SVBIO_CAN_SendFD(int index, int channel, tCANFD_Msg *msg);
// 0 a frame was stored; -1 none (or a failure; a frame longer than the record is refused and
// skipped). The classic receive skips FD frames and gives -1 also when not available or open.
int SVBIO_CAN_Recv(int index, int channel, tCAN_Msg *msg);
// As SVBIO_CAN_Recv for every frame; -2 not open; -3 not available or out of range.
int SVBIO_CAN_RecvFD(int index, int channel, tCANFD_Msg *msg);

// The data length code of a frame of len bytes: len up to 8, then 9 (up to 12) to 15.
unsigned SVBIO_Len2DLC(unsigned len);

// ---- the interface layer's SVB kind ----

// The SVB function table of the interface and the kind's hook entry "SVB".
void svbio_BindKind(struct tCANIf *ifc);
// CANIf_Init's set-up: the library, then the controller of the interface's network (its index,
// or the negative result, becomes the slot). 0; -1 the library is not there.
int svbio_InitIf(struct tCANIf *ifc);
int svbio_CAN_Start(int ifNum, void *data);
int svbio_CAN_Stop(int ifNum, void *data);
int svbio_CAN_Out(int ifNum, void *data);
int svbio_CAN_CloseComm(int ifNum, void *data);
