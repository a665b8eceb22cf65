// Inertial sensors: the motion of their mounting point as an inertial measurement unit sees it
// (position, velocity, acceleration, angular velocity and acceleration in Fr0 and, when asked
// for, in its own axes with the specific force), one instance per active "Inertial" assembly
// entry. Simulation thread only; the cycle allocates nothing.
#pragma once

#include "sensors/BdyFrame.h"

struct tInfo;

// ---- instances ----

extern tBdySensor *InertialSensor;     // instance records, InertialSensorCountMax slots
extern int InertialSensorCount;        // instances of the current run
extern int InertialSensorCountMax;     // capacity of InertialSensor
extern tBdySensor InertialSensorDummy; // zeroed record the quantities point at between runs

// ---- life cycle ----

int InertialSensor_Init(void); // once at start-up: capacity 5, zeroed; 0 or -1
// At every test-run start, after the sensor assembly: one instance per active entry, its body
// sensor copied, its quantities declared; 0 or -1.
int InertialSensor_New(void);
// Motion of every instance from its frame; the step is not used (the frames carry the motion).
// 0.
int InertialSensor_Calc(double dt);
// At test-run end, and first of every InertialSensor_New: quantities to the dummy, every slot
// cleared, count 0; 0.
int InertialSensor_Delete(void);
int InertialSensor_Cleanup(void); // at shut-down: InertialSensor_Delete, array freed; 0
// Declares the quantities of every instance on its record, or with toDummy on the dummy.
void InertialSensor_DeclQuants(int toDummy);

// ---- look-ups ----

int InertialSensor_FindIndexForName(const char *name); // index or -1
int InertialSensor_GetMountFrame(int i);               // mount-frame id, -1 out of range
tInfo *InertialSensor_GetAssemblyInfoFile(int i);      // NULL out of range
int InertialSensor_GetAssemblyInfoFileIndex(int i);    // i of Sensor.<i>, -1 out of range
tBdySensor *InertialSensor_GetByIndex(int i);          // NULL out of range
