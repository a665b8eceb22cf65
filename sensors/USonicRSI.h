// Ultrasonic raw-signal sensors computed by a GPU-sensor program: the transducers of the sensor
// assembly (type 14), each transmitting and receiving, their cross echoes, their configuration
// sent to the program, the trigger at each sensor cycle and the detections or waveform samples
// the program returns, kept per transmitter and receiver.
#pragma once

#include "sensors/BdyFrame.h"

struct tGPUSensor;
struct tInfo;

// What transmitter i's echoes gave at receiver k.
struct tUSonicRSIRx {
    int nDetections;   // valid elements of the last result
    double *elements;  // nElementsMax elements of 3 values each (owned), NULL for none
    int nElementsMax;  // room in elements: the receiver's capacity if it hears the transmitter
};

// Public record of transmitter i.
struct tUSonicRSI {
    double TimeFired;          // simulation time at the start of the job of the results [s]
    tUSonicRSIRx *receivers;   // one per instance (owned)
    double tx_ext, ty_ext, tz_ext; // external motion, mount-frame axes [m]
    double rx_ext, ry_ext, rz_ext; // external rotation [rad]
};

extern tUSonicRSI *USonicRSI; // USonicRSICountMax records
extern int USonicRSICount;    // instances of the running test run
extern int USonicRSICountMax; // capacity

enum {
    USonicRSI_CfgHeadSize = 48,  // configuration message before its entries [bytes]
    USonicRSI_CfgEntrySize = 332 // one instance's entry [bytes]
};

// Output modes (`OutputMode`).
enum tUSonicRSIOutputMode {
    USonicRSI_InteractionPoints = 0,
    USonicRSI_FullWaveform = 1,
    USonicRSI_SignalProcessing = 2,
    USonicRSI_ComplexFullWaveform = 3
};

// ---- life cycle ----

int USonicRSI_Init(void); // once at start-up: room for 8; 0, -1 without memory
// At every test-run start: the instances with their settings and sound lobes bound to their
// GPU-sensor clients, their result arrays and quantities, the configuration sent; 0, -1 after
// a logged error.
int USonicRSI_New(void);
int USonicRSI_Calc(double dt); // triggers the clients of the instances due; 0, -1 out of Simulate
int USonicRSI_Delete(void);    // at test-run end: nothing (the instances live to the next start)
int USonicRSI_Cleanup(void);   // at shut-down: instances and arrays freed
void uSonicRSI_Delete(void);   // instances released, quantities on the dummies

// External trigger of instance index (receive window in ms): a trigger code (Sensor.h), 5 for a
// bad index or window, 6 without external triggering, 2 without a client.
int USonicRSI_TriggerCalc(int index, double rxStart_ms, double rxEnd_ms, double *jobStartTime);

// Takes the result of GPU sensor gs over into the receivers' arrays: 0; -1 for a corrupted
// result (logged, class GPUSensor; nothing is taken over and the client is taken out of the run).
int USonicRSI_ResBuf_Extr(tGPUSensor *gs);

// ---- look-ups ----

int USonicRSI_FindIndexForName(const char *name); // -1
int USonicRSI_GetMountFrame(int i);               // -1
tInfo *USonicRSI_GetAssemblyInfoFile(int i);      // NULL
int USonicRSI_GetAssemblyInfoFileIndex(int i);    // -1
tUSonicRSI *USonicRSI_GetByIndex(int i);          // NULL
// Result bytes transmitter i may receive (its blocks for every receiver); -1 for a bad index.
long long USonicRSI_GetResultSize(int i);
