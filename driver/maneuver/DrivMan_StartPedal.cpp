// The start pedal of a run that starts at the speed its speed control holds: the pedal at which
// the power train in its start state drives the road load of the vehicle with its trailers at
// the start speed. Before the run the start's ramp-up cycles hold the vehicle at its start speed
// while the power train's drive settles at one pedal after the other (a bracket closed by the
// false position), so that it is found on the power train itself, whatever its kind, gear box
// and controls. Simulation thread; allocates nothing, logs nothing.
#include "driver/maneuver/DrivMan_Internal.h"

#include "core/rt/SimCore.h"
#include "driver/env/ExtInp.h"
#include "driver/maneuver/VhclOperator.h"
#include "vehicle/Car.h"
#include "vehicle/Vehicle.h"
#include "vehicle/pt/frame/PT_ControlRecords.h"
#include "vehicle/pt/frame/PowerTrain.h"
#include "vehicle/records/DriverRecords.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr int ProbeMax = 16;       // pedals tried at most
constexpr int SettleMin = 20;      // cycles a probe runs at least
constexpr int SettleMax = 1000;    // cycles after which a probe counts as settled all the same
constexpr int SteadyCycles = 10;   // cycles in a row without a change of the drive
constexpr double SteadyRel = 1e-5; // such a change relative to drive and load
constexpr double TolRel = 1e-3;    // the pedal's drive meets the road load within this part
constexpr double TolAbs = 0.1;     // ... or within this force [N]

tDMStartPedal &sp()
{
    return drivMan.StartPedal;
}

void off()
{
    sp().Phase = StartPedal_Off;
    DrivMan.Gas = 0;
}

void probe(double gas)
{
    tDMStartPedal &p = sp();
    p.Gas = gas;
    p.nProbe++;
    p.nCycle = p.nSteady = 0;
    DrivMan.Gas = gas;
}

void found(double gas)
{
    sp().Phase = StartPedal_Found;
    DrivMan.Gas = gas;
}

// The next pedal from the settled surplus e of the probe's pedal.
void next(double e)
{
    tDMStartPedal &p = sp();
    const double g = p.Gas;
    if (p.nProbe == 1 && e >= 0) { // no gas drives enough already (downhill)
        found(0);
        return;
    }
    if (p.Hi < 0) { // no end that drives too much yet: up to full pedal
        if (e < 0) {
            if (p.nProbe > 1 && !(e > p.SurplusLo)) { // the drive does not answer the pedal
                off();
                return;
            }
            if (g >= 1) { // even full pedal does not hold the speed
                found(1);
                return;
            }
            p.Lo = g;
            p.SurplusLo = e;
            probe(p.nProbe == 1 ? 0.5 : 1.0);
            return;
        }
        p.Hi = g;
        p.SurplusHi = e;
    } else if (e < 0) {
        p.Lo = g;
        p.SurplusLo = e;
        if (p.Kept == 1) p.SurplusHi /= 2; // the false position's stall (Illinois)
        p.Kept = 1;
    } else {
        p.Hi = g;
        p.SurplusHi = e;
        if (p.Kept == -1) p.SurplusLo /= 2;
        p.Kept = -1;
    }
    const double gNext = p.Lo - p.SurplusLo * (p.Hi - p.Lo) / (p.SurplusHi - p.SurplusLo);
    if (p.nProbe >= ProbeMax) {
        found(std::clamp(gNext, 0.0, 1.0));
        return;
    }
    probe(std::clamp(gNext, p.Lo, p.Hi));
}

} // namespace

double dm_VelCtrl_Band(double vTrgt)
{
    return std::fmax(0.02 * std::fabs(vTrgt), 0.5 / 3.6);
}

void dm_StartPedal_New(void)
{
    tDMStartPedal &p = sp();
    p = tDMStartPedal{};
    const tDrivManData &d = drivMan;
    if (AppStartInfo.ModelCheck != 0 || Vehicle.ModelKind != VhclKind_Car || ExtInp_File_Enabled)
        return;
    if (d.nManFile < 1 || d.Man[0].StartCond != nullptr || d.Man[0].nLong < 1) return;
    const tDMLongStep &s = d.Man[0].Long[0];
    if (s.Kind != DMLong_VelControl || s.VelCtrl.Backward || s.ExtInpMode != 0) return;
    // Driving forward above the start-off phase's speed (which works the clutch itself), at the
    // target within its band: the step holds the start speed from the start. A start below the
    // target accelerates at once and keeps its start from no gas.
    const double v0 = DrivMan.Start.Velocity;
    const auto &c = s.VelCtrl;
    if (!(v0 > c.StartOffVel) || !(std::fabs(v0 - c.vTrgt) < dm_VelCtrl_Band(c.vTrgt))) return;
    p.Phase = StartPedal_Wait;
}

void dm_StartPedal_Calc(void)
{
    tDMStartPedal &p = sp();
    if (p.Phase == StartPedal_Wait) {
        if (DrivMan.OperatorActive && !VhclOperator_Finished()) return;
        // The operator has the vehicle in its target state: it starts in the start gear with the
        // power train's start speeds, held so while the probes run.
        if (Vehicle.OperationState != OperState_Drive) {
            off();
            return;
        }
        VhclOperator_StartState();
        if (PowerTrain_StartState() < 0) {
            off();
            return;
        }
        p.Phase = StartPedal_Probe;
        p.Hi = -1;
        probe(0);
        SimCore.RampUpFinal = 0;
        return;
    }
    if (p.Phase != StartPedal_Probe) return;
    double drive, load;
    if (Car_RoadLoadBalance(&drive, &load) < 0 || VehicleControl.Gas != p.Gas) {
        off(); // no car on the road, or a model of the chain works the pedal
        return;
    }
    const double e = drive - load;
    const double change = std::fabs(e - p.Surplus);
    p.Surplus = e;
    p.nCycle++;
    p.nSteady = change <= SteadyRel * (std::fabs(drive) + std::fabs(load)) ? p.nSteady + 1 : 0;
    const bool settled =
        (p.nCycle >= SettleMin && p.nSteady >= SteadyCycles) || p.nCycle >= SettleMax;
    if (settled && std::fabs(e) <= TolRel * std::fabs(load) + TolAbs)
        found(p.Gas);
    else if (settled)
        next(e);
    if (p.Phase == StartPedal_Probe) SimCore.RampUpFinal = 0;
}

bool dm_StartPedal_Take(const tDMLongStep *s)
{
    tDMStartPedal &p = sp();
    if (p.Phase != StartPedal_Found || drivMan.nManFile < 1 || s != &drivMan.Man[0].Long[0])
        return false;
    p.Phase = StartPedal_Taken;
    return true;
}
