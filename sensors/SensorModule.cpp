// The non-template half of the sensor modules' shared shape: capacity growth, the messages of
// the family, and the way back from an instance to its assembly entry. Simulation thread only,
// at the test-run start and in look-ups; nothing here runs per cycle.
#include "sensors/SensorModule.h"

#include "core/rt/Log.h"
#include "sensors/SensorAssembly.h"

#include <climits>
#include <cstdio>

int sensorModule_GrownCapacity(int countMax, int n)
{
    int cap = countMax > 0 ? countMax : 1;
    while (cap < n) {
        if (cap > INT_MAX / 2) return -1;
        cap *= 2;
    }
    return cap;
}

int sensorModule_NoMemory(const char *label)
{
    LogErrF(EC_Init, "%s: failed to allocate memory", label);
    return -1;
}

void sensorModule_WarnAmbiguous(const char *label, const char *name)
{
    LogWarnF(EC_General,
             "%s: index for name %s might be ambiguous. Consider using Vhcl.%s, Tr.%s, ... "
             "instead.",
             label, name, name, name);
}

tInfo *sensorModule_AssemblyInfoFile(const char *name, int type)
{
    return SensorAssembly_GetInfoFile(SensorAssembly_GetByNameAndType(name, type));
}

int sensorModule_AssemblyInfoFileIndex(const char *name, int type)
{
    return SensorAssembly_GetInfoFileAssemblyIndex(SensorAssembly_GetByNameAndType(name, type));
}

int sensorModule_CopyBdySensors(const char *label, int type, int n, tBdySensor *first,
                                size_t stride)
{
    char *slot = reinterpret_cast<char *>(first);
    const tSensorAssemblyEntry *e = SensorAssembly_GetFirstActiveEntry(type);
    for (int k = 0; k < n; k++, slot += stride) {
        // An entry missing here means the assembly counted more entries than it walks.
        if (SensorAssembly_GetBdySensor(e, reinterpret_cast<tBdySensor *>(slot)) != 0) {
            char who[64];
            std::snprintf(who, sizeof who, "%s %d", label, k);
            LogErrF(EC_Init, "%s: Invalid Sensor ID", who);
            return -1;
        }
        e = SensorAssembly_GetNextActiveEntry(e);
    }
    return 0;
}

int sensorModule_ReadEntryStart(const tSensorAssemblyEntry *e, const char *label, int i,
                                const char *disp, char *prefix, size_t n, tBdySensor *bdy,
                                double rotDeg[3])
{
    const int j = SensorAssembly_GetRefParam(e);
    if (j < 0) {
        LogErrF(EC_Init, "%s %d: Invalid Sensor ID", label, i);
        return -1;
    }
    std::snprintf(prefix, n, "%s%d.", "Sensor.Param.", j);
    if (SensorAssembly_GetBdySensor(e, bdy) != 0) {
        LogErrF(EC_Init, "%s: Invalid Sensor ID", disp);
        return -1;
    }
    if (SensorAssembly_GetOrientation(e, rotDeg) != 0) {
        LogErrF(EC_Init, "%s: Error reading Orientation", disp);
        return -1;
    }
    return 0;
}
