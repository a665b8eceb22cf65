// Slip-angle sensors: one body sensor per active "SAngle" assembly entry and the angle of its
// horizontal velocity from its x axis, published as "Sensor.SAngle.<name>.Ang". Owns the
// instance array. Simulation thread only; the array is sized at the test-run start, the cycle
// allocates nothing.
#include "sensors/SAngleSensor.h"

#include "core/dict/DataDict.h"
#include "core/rt/SimCore.h"
#include "sensors/SensorAssembly.h"
#include "sensors/SensorModule.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

tSAngleSensor *SAngleSensor;
int SAngleSensorCount;
int SAngleSensorCountMax;
tSAngleSensor SAngleSensorDummy;

namespace {

const char Label[] = "SAngleSensor";

// Below this forward speed the direction of the velocity means nothing: the angle reads 0.
constexpr double MinForwardSpeed = 1.0; // [m/s]

// "Ang" of every instance on its record, or with toDummy on the dummy's angle.
void declQuants(int toDummy)
{
    tDDefault *df = DDefaultCreate("Sensor.SAngle.");
    for (int i = 0; i < SAngleSensorCount; i++) {
        tSAngleSensor *s = &SAngleSensor[i];
        DDefPrefix(df, "Sensor.SAngle.%s.", s->bs.name);
        DDefDouble4(df, "Ang", "rad", toDummy ? &SAngleSensorDummy.Ang : &s->Ang, DDictPlace_None);
    }
    DDefaultDelete(df);
}

} // namespace

int SAngleSensor_Init(void)
{
    SAngleSensor_Cleanup(); // a second start-up leaves no quantity on a freed record
    std::memset(&SAngleSensorDummy, 0, sizeof SAngleSensorDummy);
    SAngleSensor = SensorModule_Alloc<tSAngleSensor>(SensorModule_InitCountMax);
    if (!SAngleSensor) return sensorModule_NoMemory(Label);
    SAngleSensorCountMax = SensorModule_InitCountMax;
    return 0;
}

int SAngleSensor_Delete(void)
{
    declQuants(1);
    for (int i = 0; i < SAngleSensorCountMax; i++)
        std::memset(&SAngleSensor[i], 0, sizeof SAngleSensor[i]);
    SAngleSensorCount = 0;
    return 0;
}

int SAngleSensor_New(void)
{
    SAngleSensor_Delete();
    const int n = SensorAssembly_GetActiveInstanceCount(SensorType_SAngle);
    if (n <= 0) return 0;
    if (SensorModule_Grow(Label, SAngleSensor, SAngleSensorCountMax, n) != 0) return -1;
    if (SensorModule_CopyBdySensors(Label, SensorType_SAngle, SAngleSensor, n) != 0) {
        SAngleSensor_Delete();
        return -1;
    }
    SAngleSensorCount = n;
    declQuants(0);
    return 0;
}

int SAngleSensor_Calc(double)
{
    if (SimCore.State != SCState_Simulate) return 0;
    for (int i = 0; i < SAngleSensorCount; i++) {
        tSAngleSensor *s = &SAngleSensor[i];
        BdySensor_Calc(&s->bs);
        const double *v = s->bs.Vel_B;
        s->Ang = v[0] > MinForwardSpeed ? std::atan2(v[1], v[0]) : 0.0;
    }
    return 0;
}

int SAngleSensor_Cleanup(void)
{
    SAngleSensor_Delete();
    std::free(SAngleSensor);
    SAngleSensor = nullptr;
    SAngleSensorCountMax = 0;
    return 0;
}

// ---- look-ups ----

int SAngleSensor_FindIndexForName(const char *name)
{
    return SensorModule_FindIndexForName(Label, SAngleSensor, SAngleSensorCount, name);
}

int SAngleSensor_GetMountFrame(int i)
{
    return SensorModule_GetMountFrame(SAngleSensor, SAngleSensorCount, i);
}

tInfo *SAngleSensor_GetAssemblyInfoFile(int i)
{
    return SensorModule_GetAssemblyInfoFile(SensorType_SAngle, SAngleSensor, SAngleSensorCount, i);
}

int SAngleSensor_GetAssemblyInfoFileIndex(int i)
{
    return SensorModule_GetAssemblyInfoFileIndex(SensorType_SAngle, SAngleSensor, SAngleSensorCount,
                                                 i);
}

tSAngleSensor *SAngleSensor_GetByIndex(int i)
{
    return SensorModule_GetByIndex(SAngleSensor, SAngleSensorCount, i);
}
