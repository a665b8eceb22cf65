// Road library: geographic conversions of a road instance. No road can carry global coordinate
// settings yet (the road files that define them are read by the road library to come), so every
// conversion answers that the settings are missing and leaves its output untouched.
#include "Road.h"

int Roadxyz2lleRad(tRoadInst *road, const double xyz[3], double lle[3])
{
    (void)road;
    (void)xyz;
    (void)lle;
    return ROAD_ERR_NO_GCS;
}

int Roadlle2xyzRad(tRoadInst *road, const double lle[3], double xyz[3])
{
    (void)road;
    (void)lle;
    (void)xyz;
    return ROAD_ERR_NO_GCS;
}
