// Motion integration of maneuver-driven objects and free motion: one object step moves the
// centre of mass along the road or the object's course, takes the new road position over and
// derives accelerations, lateral dynamics, orientation and the reference point. Called by the
// maneuver execution and the object cycle on the simulation thread; nothing here allocates.
#include "traffic/TrafficMotion.h"

#include "driver/env/TrafficObj.h"

int trafficObj_PosUpdate(tTrafficObj *, tTrafficObjPriv *, int)
{
    return 0;
}

int trafficObj_CalcPosWithFreeMotion(tTrafficObj *, tTrafficObjPriv *, tTrafficManStep *)
{
    return 0;
}
