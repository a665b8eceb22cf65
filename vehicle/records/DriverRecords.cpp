// The records the environment, the maneuver layer and vehicle control hand to the vehicle, and
// the ego route's observer list. Written by their modules at start-up, test-run start and in
// the cycle (main thread); observers are added while a test run is built.
#include "vehicle/records/DriverRecords.h"

#include "core/rt/Log.h"

#include <vector>

tEnv Env;
tExtInpIF ExtInp_IF;
tDrivMan DrivMan;
tDrivManShift DrivManShift;
tVehicleControl VehicleControl;

namespace {

std::vector<tRouteChangeObserver> Observers; // newest first

} // namespace

int DrivMan_RouteChangeObserver_New(const tRouteChangeObserver *observer)
{
    const char *who = "Route Change Observer";
    if (!observer) {
        LogErrF(EC_Init, "%s: no observer provided.", who);
        return -1;
    }
    if (!observer->Notify) {
        LogErrF(EC_Init, "%s: no notification function provided.", who);
        return -1;
    }
    try {
        Observers.insert(Observers.begin(), *observer);
    } catch (...) {
        LogErrF(EC_Init, "%s: failed to allocate memory for observer.", who);
        return -1;
    }
    return 0;
}

int p_DM_RouteChangeObserver_Notify(int routeObjId, const double routePos[2])
{
    for (const tRouteChangeObserver &o : Observers) {
        const int rv = o.Notify(o.User, routeObjId, routePos);
        if (rv < 0) return rv;
    }
    return 0;
}

void p_DM_RouteChangeObserver_Delete(void)
{
    std::vector<tRouteChangeObserver>().swap(Observers);
}
