// The cycles the program runs between a test run's start and its first simulated cycle (the
// core's states StartSim and StartLastCycle), over one cycle of the stages a test runs: for the
// tests of the app, so that a run they start begins as the program begins it.
#pragma once

#include "core/rt/SimCore.h"

#include <functional>

// StartSim cycles, each begun with the core's ramp-up flag set, until one ends with the flag
// still set (no model holds the ramp-up: the air brake networks charging, the operator short
// of its target state, the maneuver layer's start pedal), then the one StartLastCycle cycle;
// the simulation time stands still and the state is Simulate afterwards. false at a cycle whose
// stages fail, or when the ramp-up is still held after maxCycles.
inline bool runStartCycles(const std::function<bool(double)> &stages, double dt,
                           int maxCycles = 30000)
{
    SimCore.State = SCState_StartSim;
    bool held = true;
    for (int i = 0; held && i < maxCycles; i++) {
        SimCore.RampUpFinal = 1;
        if (!stages(dt)) return false;
        held = SimCore.RampUpFinal == 0;
    }
    if (held) return false;
    SimCore.State = SCState_StartLastCycle;
    if (!stages(dt)) return false;
    SimCore.State = SCState_Simulate;
    return true;
}
