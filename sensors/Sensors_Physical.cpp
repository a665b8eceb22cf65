// Physical and ground-truth sensors (camera, ground truth): their life cycle as the test-run
// steps call it.
// No sensor of these kinds is configured yet: every call succeeds and computes nothing.
#include "sensors/CameraSensor.h"
#include "sensors/GroundTruthSensor.h"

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
