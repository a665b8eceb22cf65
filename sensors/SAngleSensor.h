// Slip-angle sensors: the angle between the sensor's x axis and the horizontal velocity of its
// mounting point, one instance per active "SAngle" assembly entry. Simulation thread only; the
// cycle allocates nothing.
#pragma once

#include "sensors/BdyFrame.h"

struct tInfo;

// One instance: its mounting point and the angle.
struct tSAngleSensor {
    tBdySensor bs; // mounting point; own-axes signals only
    double Ang;    // slip angle from the sensor's x axis [rad]; 0 up to 1 m/s forward
};

// ---- instances ----

extern tSAngleSensor *SAngleSensor;     // instance records, SAngleSensorCountMax slots
extern int SAngleSensorCount;           // instances of the current run
extern int SAngleSensorCountMax;        // capacity of SAngleSensor
extern tSAngleSensor SAngleSensorDummy; // zeroed record the quantities point at between runs

// ---- life cycle ----

int SAngleSensor_Init(void); // once at start-up: capacity 5, zeroed; 0 or -1
// At every test-run start, after the sensor assembly: one instance per active entry, its body
// sensor copied, "Ang" declared; 0 or -1.
int SAngleSensor_New(void);
// Angle of every instance, only in state Simulate (it holds its value otherwise); the step is
// not used. 0.
int SAngleSensor_Calc(double dt);
int SAngleSensor_Delete(void);  // quantities to the dummy, every slot cleared, count 0; 0
int SAngleSensor_Cleanup(void); // at shut-down: SAngleSensor_Delete, array freed; 0

// ---- look-ups ----

int SAngleSensor_FindIndexForName(const char *name); // index or -1
int SAngleSensor_GetMountFrame(int i);               // mount-frame id, -1 out of range
tInfo *SAngleSensor_GetAssemblyInfoFile(int i);      // NULL out of range
int SAngleSensor_GetAssemblyInfoFileIndex(int i);    // i of Sensor.<i>, -1 out of range
tSAngleSensor *SAngleSensor_GetByIndex(int i);       // NULL out of range
