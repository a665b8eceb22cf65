// Physical and ground-truth sensors (raw-signal sensors of GPU-sensor programs, camera, ground
// truth): their life cycle as the test-run steps call it. No sensor of
// these kinds is configured yet: every call succeeds and computes nothing, and a result of a
// GPU-sensor client finds no sensor to take it.
#include "sensors/CameraRSI.h"
#include "sensors/CameraSensor.h"
#include "sensors/GroundTruthSensor.h"
#include "sensors/LidarRSI.h"
#include "sensors/RadarRSI.h"
#include "sensors/USonicRSI.h"

#include "core/rt/SimCore_GPUSensor.h"

// ---- USonicRSI ----

int USonicRSI_Init(void)
{
    return 0;
}
int USonicRSI_New(void)
{
    return 0;
}
int USonicRSI_Calc(double)
{
    return 0;
}
int USonicRSI_Delete(void)
{
    return 0;
}
int USonicRSI_Cleanup(void)
{
    return 0;
}
int USonicRSI_ResBuf_Extr(tGPUSensor *gs)
{
    SimCore_GPUSensor_JobFinished(gs); // no sensor takes the result: drop it
    return -1;
}

// ---- RadarRSI ----

int RadarRSI_Init(void)
{
    return 0;
}
int RadarRSI_New(void)
{
    return 0;
}
int RadarRSI_Calc(double)
{
    return 0;
}
int RadarRSI_Delete(void)
{
    return 0;
}
int RadarRSI_Cleanup(void)
{
    return 0;
}
int RadarRSI_ResBuf_Extr(tGPUSensor *gs)
{
    SimCore_GPUSensor_JobFinished(gs); // no sensor takes the result: drop it
    return -1;
}

// ---- LidarRSI ----

int LidarRSI_Init(void)
{
    return 0;
}
int LidarRSI_New(void)
{
    return 0;
}
int LidarRSI_Calc(double)
{
    return 0;
}
int LidarRSI_Delete(void)
{
    return 0;
}
int LidarRSI_Cleanup(void)
{
    return 0;
}
int LidarRSI_ResBuf_Extr(tGPUSensor *gs)
{
    SimCore_GPUSensor_JobFinished(gs); // no sensor takes the result: drop it
    return -1;
}

// ---- CameraRSI ----

int CameraRSI_Init(void)
{
    return 0;
}
int CameraRSI_New(void)
{
    return 0;
}
int CameraRSI_Calc(double)
{
    return 0;
}
int CameraRSI_Delete(void)
{
    return 0;
}
int CameraRSI_Cleanup(void)
{
    return 0;
}
int CameraRSI_ResBuf_Extr(tGPUSensor *gs)
{
    SimCore_GPUSensor_JobFinished(gs); // no sensor takes the result: drop it
    return -1;
}

// ---- CameraSensor ----

int CameraSensor_Init(void)
{
    return 0;
}
int CameraSensor_New(void)
{
    return 0;
}
int CameraSensor_Calc(double)
{
    return 0;
}
int CameraSensor_Delete(void)
{
    return 0;
}
int CameraSensor_Cleanup(void)
{
    return 0;
}

// ---- GroundTruthSensor ----

int GroundTruthSensor_Init(void)
{
    return 0;
}
int GroundTruthSensor_New(void)
{
    return 0;
}
int GroundTruthSensor_Calc(double)
{
    return 0;
}
int GroundTruthSensor_Delete(void)
{
    return 0;
}
int GroundTruthSensor_CleanUp(void)
{
    return 0;
}
