// The globals the environment's tests touch (the environment itself, the object-id offsets, the
// core's state, the vehicle's wind, position and trailers, the driver's route, the road's log
// hooks), kept when a test starts and given back when it ends, so that no test leaves its state
// to the next one in the same process.
#pragma once

#include "core/rt/SimCore.h"
#include "driver/env/Environment.h"
#include "road/core/RoadError.h"
#include "vehicle/Vehicle.h"
#include "vehicle/records/DriverRecords.h"

#include <cstring>

struct tEnvGlobals {
    tEnv env;
    int objIdOffset[5];
    tSimCore sim;
    decltype(Vehicle.Wind) wind;
    decltype(Vehicle.PoI.GCS) gcs;
    int nTrailer;
    tVehicleTr trailers[Vehicle_nTrailerMax];
    decltype(DrivMan.Route) route;
    decltype(RoadLogInfo) logInfo;
    decltype(RoadLogWarn) logWarn;
    decltype(RoadLogErr) logErr;

    void save()
    {
        env = Env;
        std::memcpy(objIdOffset, ObjId_Offset, sizeof objIdOffset);
        sim = SimCore;
        wind = Vehicle.Wind;
        gcs = Vehicle.PoI.GCS;
        nTrailer = Vehicle_nTrailer;
        std::memcpy(trailers, VehicleTr, sizeof trailers);
        route = DrivMan.Route;
        logInfo = RoadLogInfo, logWarn = RoadLogWarn, logErr = RoadLogErr;
    }
    void restore() const
    {
        Env = env;
        std::memcpy(ObjId_Offset, objIdOffset, sizeof objIdOffset);
        SimCore = sim;
        Vehicle.Wind = wind;
        Vehicle.PoI.GCS = gcs;
        Vehicle_nTrailer = nTrailer;
        std::memcpy(VehicleTr, trailers, sizeof trailers);
        DrivMan.Route = route;
        RoadLogInfo = logInfo, RoadLogWarn = logWarn, RoadLogErr = logErr;
    }
};
