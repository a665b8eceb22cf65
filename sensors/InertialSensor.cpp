// Inertial sensors: one body sensor per active "Inertial" assembly entry, whose motion the
// cycle takes from its frame, published under "Sensor.Inertial.<name>.". Owns the instance
// array. Simulation thread only; the array is sized at the test-run start, the cycle allocates
// nothing.
#include "sensors/InertialSensor.h"

#include "core/dict/DataDict.h"
#include "sensors/SensorAssembly.h"
#include "sensors/SensorModule.h"

#include <cstdlib>

tBdySensor *InertialSensor;
int InertialSensorCount;
int InertialSensorCountMax;
tBdySensor InertialSensorDummy;

namespace {

const char Label[] = "InertialSensor";

} // namespace

int InertialSensor_Init(void)
{
    InertialSensor_Cleanup(); // a second start-up leaves no quantity on a freed record
    BdySensor_Clear(&InertialSensorDummy);
    InertialSensor = SensorModule_Alloc<tBdySensor>(SensorModule_InitCountMax);
    if (!InertialSensor) return sensorModule_NoMemory(Label);
    InertialSensorCountMax = SensorModule_InitCountMax;
    return 0;
}

void InertialSensor_DeclQuants(int toDummy)
{
    tDDefault *df = DDefaultCreate("Sensor.Inertial.");
    for (int i = 0; i < InertialSensorCount; i++) {
        tBdySensor *s = &InertialSensor[i];
        tBdySensor *q = toDummy ? &InertialSensorDummy : s;
        DDefPrefix(df, "Sensor.Inertial.%s.", s->name);
        DDefDouble_3x1(df, "Pos_0", "m", q->Pos_0, DDictPlace_None);
        DDefDouble4_3x1(df, "Vel_0", "m/s", q->Vel_0, DDictPlace_None);
        DDefDouble4_3x1(df, "Acc_0", "m/s^2", q->Acc_0, DDictPlace_None);
        DDefDouble4_3x1(df, "Omega_0", "rad/s", q->Omega_0, DDictPlace_None);
        DDefDouble4_3x1(df, "Alpha_0", "rad/s^2", q->Alpha_0, DDictPlace_None);
        // The instance's selection decides, also when the names go over to the dummy.
        if (!(s->SigSel & BdySensor_Sig_Own)) continue;
        DDefDouble4_3x1(df, "Vel_B", "m/s", q->Vel_B, DDictPlace_None);
        DDefDouble4_3x1(df, "Acc_B", "m/s^2", q->Acc_B, DDictPlace_None);
        DDefDouble4_3x1(df, "Omega_B", "rad/s", q->Omega_B, DDictPlace_None);
        DDefDouble4_3x1(df, "Alpha_B", "rad/s^2", q->Alpha_B, DDictPlace_None);
    }
    DDefaultDelete(df);
}

int InertialSensor_Delete(void)
{
    // The dictionary keeps pointing at valid storage while the array is rebuilt or gone.
    InertialSensor_DeclQuants(1);
    for (int i = 0; i < InertialSensorCountMax; i++) BdySensor_Clear(&InertialSensor[i]);
    InertialSensorCount = 0;
    return 0;
}

int InertialSensor_New(void)
{
    InertialSensor_Delete();

    const int n = SensorAssembly_GetActiveInstanceCount(SensorType_Inertial);
    if (n <= 0) return 0;
    if (SensorModule_Grow(Label, InertialSensor, InertialSensorCountMax, n) != 0) return -1;
    if (SensorModule_CopyBdySensors(Label, SensorType_Inertial, InertialSensor, n) != 0) {
        InertialSensor_Delete();
        return -1;
    }
    InertialSensorCount = n;
    InertialSensor_DeclQuants(0);
    return 0;
}

int InertialSensor_Calc(double)
{
    for (int i = 0; i < InertialSensorCount; i++) BdySensor_Calc(&InertialSensor[i]);
    return 0;
}

int InertialSensor_Cleanup(void)
{
    InertialSensor_Delete();
    std::free(InertialSensor);
    InertialSensor = nullptr;
    InertialSensorCountMax = 0;
    return 0;
}

// ---- look-ups ----

int InertialSensor_FindIndexForName(const char *name)
{
    return SensorModule_FindIndexForName(Label, InertialSensor, InertialSensorCount, name);
}

int InertialSensor_GetMountFrame(int i)
{
    return SensorModule_GetMountFrame(InertialSensor, InertialSensorCount, i);
}

tInfo *InertialSensor_GetAssemblyInfoFile(int i)
{
    return SensorModule_GetAssemblyInfoFile(SensorType_Inertial, InertialSensor,
                                            InertialSensorCount, i);
}

int InertialSensor_GetAssemblyInfoFileIndex(int i)
{
    return SensorModule_GetAssemblyInfoFileIndex(SensorType_Inertial, InertialSensor,
                                                 InertialSensorCount, i);
}

tBdySensor *InertialSensor_GetByIndex(int i)
{
    return SensorModule_GetByIndex(InertialSensor, InertialSensorCount, i);
}
