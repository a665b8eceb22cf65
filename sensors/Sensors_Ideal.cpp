// Ideal sensors (GNSS): their life cycle as the
// test-run steps call it. No sensor of these kinds is configured yet: every call succeeds and
// computes nothing.
#include "sensors/GNavSensor.h"

// ---- GNavSensor ----

int GNavSensor_Init(void)
{
    return 0;
}
int GNavSensor_New(void)
{
    return 0;
}
int GNavSensor_Calc(double)
{
    return 0;
}
int GNavSensor_Delete(void)
{
    return 0;
}
int GNavSensor_Cleanup(void)
{
    return 0;
}
