// The simulation clock (and the environment's road) as a fixture sets them for its cases, taken
// back as they were when the fixture ends: a member of the fixture, made before its SetUp.
#pragma once

#include "core/rt/SimCore.h"
#include "vehicle/records/DriverRecords.h"

#include <cmath>

class SimClockScope {
  public:
    explicit SimClockScope(double dt)
    {
        SimCore.DeltaT = dt;
        SimCore.StepsPerSec = static_cast<int>(std::lround(1 / dt));
        SimCore.Time = 0;
    }
    ~SimClockScope()
    {
        Env.Road = Road;
        SimCore.DeltaT = DeltaT;
        SimCore.StepsPerSec = StepsPerSec;
        SimCore.Time = Time;
    }
    SimClockScope(const SimClockScope &) = delete;
    SimClockScope &operator=(const SimClockScope &) = delete;

  private:
    tRoadInst *Road = Env.Road;
    double DeltaT = SimCore.DeltaT, Time = SimCore.Time;
    int StepsPerSec = SimCore.StepsPerSec;
};
