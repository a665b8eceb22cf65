// Tracking and follow-trajectory steps of traffic objects: their starts and evaluations, called
// from the longitudinal and lateral step switches once per object step. Simulation thread;
// nothing here allocates.
#include "traffic/TrafficSteps.h"

#include "driver/env/TrafficObj.h"
#include "traffic/TrafficMan.h"

int trafficObj_StartStepLong_Follow(tTrafficObj *, tTrafficObjPriv *, tTrafficManStep *, int)
{
    return -1;
}

int trafficObj_CalcStepLong_Follow(tTrafficObj *, tTrafficObjPriv *, tTrafficManStep *, int)
{
    return -1;
}

int trafficObj_StartStepLat_Follow(tTrafficObj *, tTrafficObjPriv *, tTrafficManStep *, int *)
{
    return -1;
}

int trafficObj_CalcStepLat_Follow(tTrafficObj *, tTrafficObjPriv *, tTrafficManStep *, int)
{
    return -1;
}
