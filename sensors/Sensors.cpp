// Sensor framework: the GPU-sensor trigger, as the sensors' cycles call it.
#include "sensors/Sensor.h"

#include "core/rt/Log.h"
#include "core/rt/SimCore.h"
#include "core/rt/SimCore_GPUSensor.h"
#include "zid/Zid.h"
#include "zid/Zids.h"

#include <cstdio>

// ---- GPU-sensor trigger ----

int Sensor_TriggerGPUSensor(tGPUSensor *gs, double *jobStartTime, int dueCycles, int deadlineCycles)
{
    // The order of these tests decides the answer when several apply. The caller's jobStartTime
    // stays untouched on both returns, so it has to hold a usable value beforehand.
    if (SimCore.State != SCState_Simulate) return SensorTrig_NotSim;
    if (!gs) return SensorTrig_NoClient;

    const int state = SimCore_GPUSensor_GetState(gs);
    if (state != GPUSensor_Ready) {
        // A client that is not ready gets no new job. The caller still receives the start time
        // held for the client, along with whether it is busy, overdue or gone.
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
        // A negative result takes the client out of use. The text is cut to the buffer, and
        // jobStartTime is not written on this path.
        char reason[128];
        snprintf(reason, sizeof reason, "Connection problem: %s", ZidStrError(rv));
        SimCore_GPUSensor_Disable(gs, reason);
        return SensorTrig_NoClient;
    }
    SimCore_GPUSensor_JobStarted(gs, (unsigned)dueCycles, (unsigned)deadlineCycles);
    // Read after the job is registered, so the caller gets the time gs holds from then on.
    if (jobStartTime) *jobStartTime = gs->TimeJobStart;
    return SensorTrig_Started;
}
