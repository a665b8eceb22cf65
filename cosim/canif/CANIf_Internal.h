// What the files of the CAN interface layer share: the remembered parameter file, the parallel
// job, the per-cycle work and the helpers of the set-up. Main thread but where said.
#pragma once

#include "cosim/canif/CANIf.h"

#include <cstdarg>
#include <cstdint>

struct tCANIf_Job {
    tVKJob *Job;              // NULL: the layer runs in the calling cycle
    unsigned CycleNo;         // the job's own cycle counter
    tVKJobCallback *Receive;  // runs canifJob_In
    tVKJobCallback *Send;     // runs canifJob_Out
};

struct tCANIf_State {
    tInfo *ParamInf;       // the CANIfParameters file read, or NULL
    char *ParamFName;      // its name as given (owned)
    char *ParamFPath;      // its resolved path (owned)
    int64_t ParamTStamp;   // its modification time when read
    int InitOk;            // CANIf_Init_Finalize ran; the cycle does nothing while clear
    tCANIf_Job Job;
};
extern tCANIf_State canIf;

// The per-cycle work itself (the cycle's thread, or the job's).
int canif_In(unsigned cycleNo);
int canif_Out(unsigned cycleNo);

// Creates the parallel job "CANIf" from the file's settings; a failure warns and leaves none.
void canifJob_Create(tInfo *inf);
// Deletes the job; true when its step was still running at the program's stop and was left:
// that step goes on working on the interfaces, the hook list and the driver library.
bool canifJob_Destroy(void);

// The interface with that exact alias, first in table order, or NULL.
tCANIf *canif_find(const char *alias);
// Deletes the interface: its Delete, callback and filter lists, own library, texts, record;
// parks its quantities.
void canif_delete(tCANIf *ifc);
// Deletes every interface in table order and the table.
void canif_deleteAll(void);
// Adds the hook entry of a kind name unless the list holds it.
void canif_addKindHooks(const tCANIf_KindHooks *hooks);
// Declares CANIf.<alias>.Rx, .Tx and .Busload.
void canif_declquants(tCANIf *ifc);
// The frame print header + " at Time = ...; Length=%d\nData:" + bytes, while LogFrames is on.
void canif_PrintMessage(const char *header, const uint8_t *data, int len, ...);
// Logs one frame print: the header formatted from ap, " at Time = <t>; Length=<len>\nData:"
// and the bytes, cut to the print buffer. Any thread; allocates nothing.
void canif_logFrameV(double t, const char *header, va_list ap, const uint8_t *data, int len);
// The next frame of an interface opened for CAN FD in the classic record: reads through recvFD
// (an adapter's FD receive) and skips, at most maxSkip times, a frame with more than 8 data
// bytes, which has no classic form. What recvFD answers when it has no frame, 0 with one, -1
// when only long frames came. Per cycle: allocates nothing.
int canif_recvClassicOfFD(int (*recvFD)(int, int, tCANFD_Msg *), int slot, int channel,
                          tCAN_Msg *msg, int maxSkip);
// Loads a driver library, a relative path taken from the project directory; a failure logs
// "CANIf: Could not load library ..." and gives NULL.
void *canif_loadLibrary(const char *path);
// Makes the interface kind User with the library's exports CANIf_<alias>_<slot> as its
// function table (a missing export leaves the slot empty; a NULL handle empties the table).
void canif_bindLibrary(tCANIf *ifc, void *handle);
