// Ideal sensors (collisions): their life cycle as the test-run steps call it. No sensor of
// this kind is configured yet: every call succeeds and computes nothing.
#include "sensors/CollisionSensor.h"

// ---- CollisionSensor ----

int CollisionSensor_Init(void)
{
    return 0;
}
int CollisionSensor_New(void)
{
    return 0;
}
int CollisionSensor_Calc(double)
{
    return 0;
}
int CollisionSensor_Delete(void)
{
    return 0;
}
int CollisionSensor_Cleanup(void)
{
    return 0;
}
