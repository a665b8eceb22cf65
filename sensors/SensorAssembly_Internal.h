// Sensor assembly, internal: the table itself, for the assembly's own files and its tests.
// Simulation thread.
#pragma once

#include "sensors/SensorAssembly.h"

// The one list of sensor instances: entries in reading order in one contiguous array.
struct tSensorAssembly {
    tSensorAssemblyEntry *Entries;   // contiguous array of Capacity entries, Count of them used
    int Count;                       // entries in use
    int Capacity;                    // 8 after SensorAssembly_Init, doubled when full
    int TypeCount[SensorType_Count]; // entries pushed per type, active or not
};

extern tSensorAssembly assembly;
