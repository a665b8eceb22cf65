// Sensor framework: the sensor assembly, the surrounding objects and the body frames, as the
// start-up and the test-run steps call them. No sensor is mounted and no model registers a
// body frame yet: every call succeeds and there is nothing to move or collect.
#include "BdyFrame.h"
#include "SensorAssembly.h"
#include "Surrounding.h"

// ---- sensor assembly ----

int SensorAssembly_Init(void)
{
    return 0;
}
int SensorAssembly_New(void)
{
    return 0;
}
int SensorAssembly_Cleanup(void)
{
    return 0;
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

// ---- body frames ----

int BdyFrame_Init(void)
{
    return 0;
}
int BdyFrame_Delete(void)
{
    return 0;
}
int BdyFrame_Calc(void)
{
    return 0;
}
int BdyFrame_CleanUp(void)
{
    return 0;
}
