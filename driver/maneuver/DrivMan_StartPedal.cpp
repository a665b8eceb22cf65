// The start pedal of a run that starts at the speed its speed control holds: the pedal at which
// the power train in its start state drives the road load of the vehicle with its trailers at
// the start speed. Before the run the start's ramp-up cycles hold the vehicle at its start speed
// while the power train's drive settles at one pedal after the other (a bracket closed by secant
// steps, by the false position where a secant would leave it), so that it is found on the power
// train itself, whatever its kind, gear box and controls. A probe's drive runs out to its
// settled value as a geometric tail, which is taken as soon as its run-out is known; the whole
// search takes a bounded number of cycles.
// Simulation thread; allocates nothing, logs nothing.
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
constexpr int SettleMax = 250;     // cycles after which a probe counts as settled all the same
constexpr int SteadyCycles = 10;   // cycles in a row without a change of the drive
constexpr double SteadyRel = 1e-5; // such a change relative to drive and load
constexpr int TailStep = 5;        // cycles between the samples of a probe's tail
constexpr double TailRatioMin = 0.2; // a tail's steps shrink at least by this ratio (less: the
                                     // drive turns at the top of a swing) ...
constexpr double TailRatioMax = 0.9; // ... and at most by this (more: it runs on too long)
constexpr int TailAgree = 2;         // estimates of its end in a row that agree with the one before
constexpr double ProbeRel = 0.01;    // a probe's settled surplus is taken within this part of it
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
    p.nCycle = p.nSteady = p.nSettled = p.nAgree = 0;
    DrivMan.Gas = gas;
}

void found(double gas)
{
    sp().Phase = StartPedal_Found;
    DrivMan.Gas = gas;
}

// The value a geometric tail x0, x1, x2 (equal steps apart) runs out to; false while its steps
// do not shrink steadily (the drive still swings, turns, or moves away).
bool tailEnd(const double x[3], double *end)
{
    const double d1 = x[1] - x[0], d2 = x[2] - x[1];
    if (d2 == 0) {
        *end = x[2];
        return true;
    }
    const double r = d1 != 0 ? d2 / d1 : 0;
    if (!(r >= TailRatioMin && r <= TailRatioMax)) return false;
    *end = x[2] + d2 * r / (1 - r);
    return true;
}

// The next pedal from the settled surplus e of the probe's pedal: the secant through this probe
// and the one before where it falls inside the bracket, else the bracket's false position (a
// secant outside it is no better guess than the bracket's). With last set (the search's cycles
// used up) the pedal found so is taken.
void next(double e, bool last)
{
    tDMStartPedal &p = sp();
    const double g = p.Gas;
    const bool secant = p.nProbe > 1 && e != p.SurplusLast;
    const double gSecant = secant ? g - e * (g - p.GasLast) / (e - p.SurplusLast) : -1;
    p.GasLast = g;
    p.SurplusLast = e;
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
            if (g >= 1 || last) { // even full pedal does not hold the speed, or no time left
                found(g);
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
    const double gNext = secant && gSecant > p.Lo && gSecant < p.Hi
                             ? gSecant
                             : p.Lo - p.SurplusLo * (p.Hi - p.Lo) / (p.SurplusHi - p.SurplusLo);
    if (p.nProbe >= ProbeMax || last) {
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
        dm_StartPedal_Begin();
        SimCore.RampUpFinal = 0;
        return;
    }
    if (p.Phase != StartPedal_Probe) return;
    double drive, load;
    if (Car_RoadLoadBalance(&drive, &load) < 0 || VehicleControl.Gas != p.Gas) {
        off(); // no car on the road, or a model of the chain works the pedal
        return;
    }
    dm_StartPedal_Step(drive, load);
    if (p.Phase == StartPedal_Probe) SimCore.RampUpFinal = 0;
}

void dm_StartPedal_Begin(void)
{
    tDMStartPedal &p = sp();
    p = tDMStartPedal{};
    p.Phase = StartPedal_Probe;
    p.Hi = -1;
    probe(0);
}

void dm_StartPedal_Step(double drive, double load)
{
    tDMStartPedal &p = sp();
    const double e = drive - load;
    const double change = std::fabs(e - p.Surplus);
    p.Surplus = e;
    p.nCycle++;
    p.nSearch++;
    p.nSteady = change <= SteadyRel * (std::fabs(drive) + std::fabs(load)) ? p.nSteady + 1 : 0;
    const double tol = TolRel * std::fabs(load) + TolAbs;

    // Every few cycles the point of the tail: once two estimates of where it runs out agree,
    // the probe has its settled surplus without waiting for it.
    double settled = e;
    bool known = p.nCycle >= SettleMin && p.nSteady >= SteadyCycles;
    if (p.nCycle % TailStep == 0) {
        p.Tail[0] = p.Tail[1];
        p.Tail[1] = p.Tail[2];
        p.Tail[2] = e;
        double end;
        if (p.nCycle < 3 * TailStep || !tailEnd(p.Tail, &end)) {
            p.nSettled = p.nAgree = 0;
        } else {
            const bool agree =
                p.nSettled > 0 &&
                std::fabs(end - p.Settled) <= std::max(0.25 * tol, ProbeRel * std::fabs(end));
            p.nAgree = agree ? p.nAgree + 1 : 0;
            if (!known && p.nAgree >= TailAgree && p.nCycle >= SettleMin) {
                known = true;
                settled = end;
            }
            p.Settled = end;
            p.nSettled++;
        }
    }
    const bool last = p.nSearch >= DM_StartPedalCyclesMax;
    if (known || last || p.nCycle >= SettleMax) {
        if (std::fabs(settled) <= tol)
            found(p.Gas);
        else
            next(settled, last);
    }
}

bool dm_StartPedal_Take(const tDMLongStep *s)
{
    tDMStartPedal &p = sp();
    if (p.Phase != StartPedal_Found || drivMan.nManFile < 1 || s != &drivMan.Man[0].Long[0])
        return false;
    p.Phase = StartPedal_Taken;
    return true;
}
