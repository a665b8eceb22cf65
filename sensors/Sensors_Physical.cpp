// Camera sensors: their life cycle as the test-run steps call it.
// No sensor of this kind is configured yet: every call succeeds and computes nothing.
#include "sensors/CameraSensor.h"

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
