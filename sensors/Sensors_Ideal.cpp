// Ideal sensors (road, traffic signs, lines, collisions, GNSS, pylons): their life cycle as the
// test-run steps call it. No sensor of these kinds is configured yet: every call succeeds and
// computes nothing.
#include "sensors/CollisionSensor.h"
#include "sensors/GNavSensor.h"
#include "sensors/LineSensor.h"
#include "sensors/PylonDetect.h"
#include "sensors/RoadSensor.h"
#include "sensors/TSignSensor.h"

// ---- RoadSensor ----

int RoadSensor_Init(void)
{
    return 0;
}
int RoadSensor_New(void)
{
    return 0;
}
int RoadSensor_Calc(double)
{
    return 0;
}
int RoadSensor_Delete(void)
{
    return 0;
}
int RoadSensor_Cleanup(void)
{
    return 0;
}

// ---- TSignSensor ----

int TSignSensor_Init(void)
{
    return 0;
}
int TSignSensor_New(void)
{
    return 0;
}
int TSignSensor_Calc(double)
{
    return 0;
}
int TSignSensor_Delete(void)
{
    return 0;
}
int TSignSensor_Cleanup(void)
{
    return 0;
}

// ---- LineSensor ----

int LineSensor_Init(void)
{
    return 0;
}
int LineSensor_New(void)
{
    return 0;
}
int LineSensor_Calc(double)
{
    return 0;
}
int LineSensor_Delete(void)
{
    return 0;
}
int LineSensor_Cleanup(void)
{
    return 0;
}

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

// ---- PylonDetect ----

int PylonDetect_Init(void)
{
    return 0;
}
int PylonDetect_New(void)
{
    return 0;
}
int PylonDetect_Calc(double)
{
    return 0;
}
int PylonDetect_Delete(void)
{
    return 0;
}
int PylonDetect_Cleanup(void)
{
    return 0;
}
