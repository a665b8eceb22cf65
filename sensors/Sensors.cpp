// Sensor framework: the sensor assembly, the surrounding objects and the GPU-sensor trigger,
// as the start-up and the test-run steps call them. No sensor is mounted yet: the assembly
// hands the core the result extractions of the raw-signal sensor kinds and the reader of a
// cluster's GPU coding interface, and otherwise has nothing to move or collect.
#include "sensors/Sensor.h"
#include "sensors/SensorAssembly.h"
#include "sensors/Surrounding.h"

#include "sensors/CameraRSI.h"
#include "sensors/FSpaceSensor.h"
#include "sensors/gpuCodingIF.h"
#include "sensors/LidarRSI.h"
#include "sensors/RadarRSI.h"
#include "sensors/USonicRSI.h"

#include "core/rt/Log.h"
#include "core/rt/SimCore.h"
#include "core/rt/SimCore_GPUSensor.h"
#include "zid/Zid.h"
#include "zid/Zids.h"

#include <cstdio>

namespace {

void installGPUSensorHooks(bool on)
{
    SimCore_GPUSensor_SetResBufExtr(GPUSensor_FSpacePlus,
                                    on ? FSpaceSensor_Plus_ResBuf_Extr : nullptr);
    SimCore_GPUSensor_SetResBufExtr(GPUSensor_USonicRSI, on ? USonicRSI_ResBuf_Extr : nullptr);
    SimCore_GPUSensor_SetResBufExtr(GPUSensor_RadarRSI, on ? RadarRSI_ResBuf_Extr : nullptr);
    SimCore_GPUSensor_SetResBufExtr(GPUSensor_LidarRSI, on ? LidarRSI_ResBuf_Extr : nullptr);
    SimCore_GPUSensor_SetResBufExtr(GPUSensor_CameraRSI, on ? CameraRSI_ResBuf_Extr : nullptr);
    SimCore_GPUSensor_SetCodingIFReader(on ? gpuCodingIF_ReadParamCluster : nullptr);
}

} // namespace

// ---- sensor assembly ----

int SensorAssembly_Init(void)
{
    // The core reaches the sensor kinds only through these hooks (it sits below them).
    installGPUSensorHooks(true);
    return 0;
}
int SensorAssembly_New(void)
{
    return 0;
}
void SensorAssembly_Cleanup(void)
{
    installGPUSensorHooks(false);
}

// ---- surrounding objects ----

int Surrounding_New(void)
{
    return 0;
}
int Surrounding_Allocate(void)
{
    return 0;
}
int Surrounding_Cleanup(void)
{
    return 0;
}

// ---- GPU-sensor trigger ----

int Sensor_TriggerGPUSensor(tGPUSensor *gs, double *jobStartTime, int dueCycles, int deadlineCycles)
{
    if (SimCore.State != SCState_Simulate) return SensorTrig_NotSim;
    if (!gs) return SensorTrig_NoClient;

    const int state = SimCore_GPUSensor_GetState(gs);
    if (state != GPUSensor_Ready) {
        if (jobStartTime) *jobStartTime = gs->TimeJobStart;
        switch (state) {
        case GPUSensor_ProcessingTooLong:
            return SensorTrig_Overdue;
        case GPUSensor_Processing:
        case GPUSensor_ProcessingFirst:
        case GPUSensor_Buffering:
            return SensorTrig_Busy;
        default:
            return SensorTrig_NoClient;
        }
    }
    if (SimCore.Time < 0.0) {
        if (jobStartTime) *jobStartTime = gs->TimeJobStart;
        return SensorTrig_NotSent;
    }

    // The same time the main loop hands the messaging poll.
    const int rv = ZidsSendDataVec(gs->ZidID, SimCore.CommTime);
    if (rv == 0) {
        Log("Unable to send data vector to GPUSensor %s.%d (id=%d, status=%02x)\n",
            gs->Hostname ? gs->Hostname : "", gs->ID, gs->ZidID,
            (unsigned)ZidsClientStatus(gs->ZidID));
    } else if (rv < 0) {
        char reason[128];
        snprintf(reason, sizeof reason, "Connection problem: %s", ZidStrError(rv));
        SimCore_GPUSensor_Disable(gs, reason);
        return SensorTrig_NoClient;
    }
    SimCore_GPUSensor_JobStarted(gs, (unsigned)dueCycles, (unsigned)deadlineCycles);
    if (jobStartTime) *jobStartTime = gs->TimeJobStart;
    return SensorTrig_Started;
}
