// Driving maneuvers, the cycle: conditions into maneuver-control events, the current maneuver
// and step of each side, the step computations and commands, step switching, the end of the
// run, then the operator, pedal limits, selector mapping and digital selector pulses. Also the
// step jumps, the jump messages and the release of a run's state. Simulation thread; nothing
// here allocates per cycle (the history's rare growth aside).
#include "driver/maneuver/DrivMan.h"

#include "core/expr/UDF.h"
#include "core/rt/Log.h"
#include "core/num/LM.h"
#include "core/rt/InfoUtils.h"
#include "core/rt/SimCore.h"
#include "driver/env/ExtInp.h"
#include "driver/maneuver/DrivMan_Internal.h"
#include "driver/maneuver/Driver.h"
#include "driver/maneuver/SelectorCtrlMapping.h"
#include "driver/maneuver/VhclOperator.h"
#include "vehicle/Vehicle.h"
#include "vehicle/brake/HydBrake.h"

#include <cctype>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

tDMManeuver *entry(int idx)
{
    return idx >= 0 && idx < drivMan.nMan ? &drivMan.Man[idx] : nullptr;
}

// The idle operator settings of the end phases.
void idleOperator()
{
    DrivMan.OperatorActive = drivMan.Op.IdleActive;
    if (drivMan.Op.IdleState != OperState_Keep)
        DrivMan.OperationState_trg = static_cast<unsigned>(drivMan.Op.IdleState);
}

// The controls the vehicle operator hands the vehicle: pedals, levers, gear, selector and the
// steering wheel.
struct tDMControls {
    int GearNo, SelectorCtrl;
    double Brake, BrakeLever, BrakePark, Clutch, Gas;
    decltype(tDrivMan::Steer) Steer;
    unsigned SteerBy;
};

tDMControls controlsOf(const tDrivMan &dm)
{
    return {dm.GearNo, dm.SelectorCtrl, dm.Brake, dm.BrakeLever, dm.BrakePark,
            dm.Clutch, dm.Gas,          dm.Steer, dm.SteerBy};
}

void setControls(tDrivMan &dm, const tDMControls &c)
{
    dm.GearNo = c.GearNo;
    dm.SelectorCtrl = c.SelectorCtrl;
    dm.Brake = c.Brake;
    dm.BrakeLever = c.BrakeLever;
    dm.BrakePark = c.BrakePark;
    dm.Clutch = c.Clutch;
    dm.Gas = c.Gas;
    dm.Steer = c.Steer;
    dm.SteerBy = c.SteerBy;
}

// The entry a side runs while no maneuver is active: the last one (the default maneuver), or
// the starting maneuver of an input file ahead of it while that side of it has not ended.
int idleEntry(bool lateral)
{
    const tDrivManData &d = drivMan;
    if (d.nMan >= 2) {
        const tDMManeuver &s = d.Man[d.nMan - 2];
        if (s.Number == -1 && (lateral ? s.LatStatus : s.LongStatus) != DMStat_ListEnded)
            return d.nMan - 2;
    }
    return d.nMan - 1;
}

// Step 5/6: the side follows the active maneuver when it changes, or the idle entry while none
// is active. A side whose steps of a still active maneuver have ended stays on the default
// maneuver: taking it back would start that side's steps again while the other side goes on.
// false after an internal error (logged).
bool followActive(tDMSide &side, int active, bool changed, int &manIdxQuant, bool lateral)
{
    const int expected = active >= 0 ? active : idleEntry(lateral);
    if (changed || (active < 0 && side.Man != expected) || side.Man == DrivMan_IdxBeforeRun) {
        side.ManPrev = side.Man != DrivMan_IdxBeforeRun ? side.Man : expected;
        side.Man = expected;
        const tDMManeuver *m = entry(expected);
        manIdxQuant = active >= 0 ? active : m ? m->Number : DrivMan_IdxNone;
        side.Pending = 0;
    }
    const tDMManeuver *m = entry(side.Man);
    if (m == nullptr || (lateral ? m->nLat : m->nLong) == 0) {
        LogErrF(EC_Sim, lateral ? "DrivMan: Internal Error in Man %d (lat.)"
                                : "DrivMan: Internal Error in Man %d (long.)",
                side.Man);
        return false;
    }
    return true;
}

// Step 7: a pending step becomes the current one.
void takePending(tDMSide &side, tDMManeuver *m, bool lateral)
{
    if (side.Pending < 0) return;
    side.StepPrev = side.Step != DrivMan_IdxBeforeRun ? side.Step : side.Pending;
    side.StepPrevMan = side.Step != DrivMan_IdxBeforeRun ? side.StepMan : side.Man;
    side.StepMan = side.Man;
    side.Step = side.Pending;
    side.Pending = -1;
    const int n = lateral ? m->nLat : m->nLong;
    if (side.Step >= n) return; // reported by the bounds check
    tDMStep *s = lateral ? static_cast<tDMStep *>(&m->Lat[side.Step])
                         : static_cast<tDMStep *>(&m->Long[side.Step]);
    (lateral ? m->LatStatus : m->LongStatus) = DMStat_Restarted;
    s->State = 0;
    p_DM_TaskCmd_Restart(s->Cmds, s->nCmds);
}

// Step 9: laps on a closed route.
void laps(double front)
{
    tDrivManData &d = drivMan;
    if (d.DriveLaps && DrivMan.Route.Closed && front < d.LastFront - 0.1) {
        d.LapTime = SimCore.Time - d.LapStartTime;
        d.LapDist = Vehicle.Distance - d.LapStartDist;
        if (d.DebugMode & DMDebug_Man)
            Log("Lap %3d: t=%8.3fs\tDist=%.4fm\tsRoad=%.4fm\n", d.LapNo + 1, d.LapTime, d.LapDist,
                front);
        // A trigger marker ahead reports its own trigger points.
        if (DrivMan_SimCore.ZidSend_TriggerPoint && p_DM_RdMarkers_GetTriggerPoint() < 0)
            DrivMan_SimCore.ZidSend_TriggerPoint("0", front, d.LapTime, d.LapDist);
        d.LapNo++;
        d.LapStartTime = SimCore.Time;
        d.LapStartDist = Vehicle.Distance;
    }
    d.LastFront = front;
}

// Step 10: the user driver model (class 45).
int userDriver(double dt)
{
    tDrivManData &d = drivMan;
    tUserDriverIF &io = d.UDrv.IF;
    tDrivMan &dm = DrivMan;
    io.In.SST = dm.SST;
    io.In.Key = dm.Key;
    io.In.GearNo = dm.GearNo;
    io.In.SelectorCtrl = dm.SelectorCtrl;
    io.In.Brake = dm.Brake;
    io.In.BrakeLever = dm.BrakeLever;
    io.In.BrakePark = dm.BrakePark;
    io.In.Clutch = dm.Clutch;
    io.In.Gas = dm.Gas;
    io.In.Rider_RollAng = dm.Rider.RollAng;
    io.In.Rider_RollAngVel = dm.Rider.RollVel;
    io.Out = {io.In.SST,        io.In.Key,     io.In.SelectorCtrl, io.In.GearNo,
              io.In.Brake,      io.In.BrakeLever, io.In.BrakePark, io.In.Clutch,
              io.In.Gas,        io.In.Rider_RollAng, io.In.Rider_RollAngVel};
    const tDMLongStep *s = dm_CurLongStep();
    io.In.Active = s != nullptr && s->Kind == DMLong_Driver && s->Driver.User;
    auto calc = Model_OpAs<int(void *, tUserDriverIF *, double)>(d.UDrv.Desc.Calc);
    if (calc == nullptr || d.UDrv.Handle == nullptr) return 0;
    const int r = calc(d.UDrv.Handle, &io, dt);
    if (io.In.Active) {
        // Without a driver model the user driver's outputs are the demands themselves.
        dm.SST = io.Out.SST_out;
        dm.Key = io.Out.Key_out;
        dm.SelectorCtrl = io.Out.SelectorCtrl_out;
        dm.GearNo = io.Out.GearNo_out;
        dm.Brake = io.Out.Brake_out;
        dm.BrakeLever = io.Out.BrakeLever_out;
        dm.BrakePark = io.Out.BrakePark_out;
        dm.Clutch = io.Out.Clutch_out;
        dm.Gas = io.Out.Gas_out;
        dm.Rider.RollAng = io.Out.Rider_RollAng_out;
        dm.Rider.RollVel = io.Out.Rider_RollAngVel_out;
    }
    return r != 0 ? -1 : 0;
}

// Step 17: a step list whose step ended moves on (pending next step) or is at its end.
void stepEnded(tDMSide &side, int &status, int n)
{
    if (status != DMStat_Ended) return;
    if (side.Step < n - 1) {
        side.Pending = side.Step + 1;
        status = DMStat_Restarted;
    } else {
        status = DMStat_ListEnded;
    }
}

// Step 20: whether the run ends here (r set), in the order of the rules.
bool runEnds(int &r)
{
    tDrivManData &d = drivMan;
    const tDrivMan &dm = DrivMan;
    const char *pre = "DrivMan: Simulation end reached due to";
    const bool log = d.DebugMode & DMDebug_Man;
    if (ManCtrl_allManComplete(d.ManCtrl)) {
        if (log) Log("%s completion of all Ego Vehicle maneuvers.\n", pre);
        r = 1;
        return true;
    }
    if (d.GlobalEndCond != nullptr) {
        double v = 0;
        if (UDF_Eval(d.GlobalEndCond, &v) != 0) {
            r = -2;
            return true;
        }
        if (v != 0) {
            if (log) Log("%s global endcondition.\n", pre);
            r = 1;
            return true;
        }
    }
    if (SimCore.Time >= d.TimeLimit) {
        if (log) Log("%s global time limit of %.3fs.\n", pre, d.TimeLimit);
        r = 1;
        return true;
    }
    if (Vehicle.Distance >= d.DistLimit) {
        if (log) Log("%s global distance limit of %.3fm.\n", pre, d.DistLimit);
        r = 1;
        return true;
    }
    if (dm.Route.ObjId >= 0 && !(d.DriveLaps && dm.Route.Closed)) {
        const double len = dm.Route.Length;
        bool end;
        if (Vehicle.Cfg.GearBoxKind == 1)
            end = dm.GearNo >= 0 ? d.sRoadFront > len : d.sRoadRear < 0;
        else if (dm.SelectorCtrl < 0)
            end = dm.SelectorCtrl == -1 && d.sRoadRear < 0;
        else
            end = d.sRoadFront > len;
        if (end) {
            if (log) Log("%s end of route.\n", pre);
            r = 1;
            return true;
        }
    }
    return false;
}

// Step 21: a finished side moves to the last entry (the default maneuver).
void toDefault(tDMSide &side, bool lateral)
{
    tDrivManData &d = drivMan;
    tDMManeuver *m = entry(side.Man);
    if (m == nullptr || (lateral ? m->LatStatus : m->LongStatus) != DMStat_ListEnded) return;
    // A last entry without steps on this side has none to take: the side stays, and the next
    // cycle's check of the idle entry reports it instead of reading a step that is not there.
    const tDMManeuver &last = d.Man[d.nMan - 1];
    if ((lateral ? last.nLat : last.nLong) == 0) return;
    side.ManPrev = side.Man;
    side.StepPrev = side.Step;
    side.StepPrevMan = side.StepMan;
    side.StepMan = d.nMan - 1;
    side.Man = d.nMan - 1;
    side.Step = 0;
    tDMManeuver &def = d.Man[side.Man];
    tDMStep &s = lateral ? static_cast<tDMStep &>(def.Lat[0]) : def.Long[0];
    s.State = 0;
    side.Attrib = s.Attrib;
}

double clamp01(double v)
{
    return v < 0 ? 0 : v > 1 ? 1 : v;
}

// Step 22.4: the replayed channels of a measurement file override the demands of the steps
// (while a step of a maneuver, or the starting maneuver, runs). The wheel's rates are taken
// against the wheel of the last cycle, not against what this cycle's step demanded.
void inputsFromFile(double dt, const decltype(tDrivMan::Steer) &wheel)
{
    tDrivMan &dm = DrivMan;
    tDrivManData &d = drivMan;
    if (dm.InputMode <= 0 || SimCore.State != SCState_Simulate) return;
    if (dm.Long.StepIdx < 0 && dm.Lat.StepIdx < 0 && dm.Long.ManIdx != -1) return;
    const tExtInpSlot *ch = ExtInp_IF.Slot;
    auto on = [&](int slot) { return ch[slot].Active != 0; };
    auto val = [&](int slot) { return ch[slot].Value; };
    const double invDt = dt < 0.0001 ? 10000.0 : 1.0 / dt;
    if (on(ExtInpSlot_StWhlAngle)) {
        const double rate = (val(ExtInpSlot_StWhlAngle) - wheel.Ang) * invDt;
        dm.SteerBy = 1;
        dm.Steer.AngAcc = (rate - wheel.AngVel) * invDt;
        dm.Steer.AngVel = rate;
        dm.Steer.Ang = val(ExtInpSlot_StWhlAngle);
    }
    if (on(ExtInpSlot_StWhlTrq)) {
        dm.SteerBy = 2;
        dm.Steer.Trq = val(ExtInpSlot_StWhlTrq);
    }
    if (on(ExtInpSlot_Gas)) dm.Gas = val(ExtInpSlot_Gas);
    if (on(ExtInpSlot_BrakeLever)) dm.BrakeLever = val(ExtInpSlot_BrakeLever);
    if (on(ExtInpSlot_BrakePark)) dm.BrakePark = val(ExtInpSlot_BrakePark);
    if (on(ExtInpSlot_Brake))
        dm.Brake = val(ExtInpSlot_Brake);
    else if (ExtInp_File_BrakePedalFromPres && Brake_HydSys_Ped2pMC != nullptr && on(ExtInpSlot_pMC))
        dm.Brake = LMEvalInv(Brake_HydSys_Ped2pMC, val(ExtInpSlot_pMC));
    const int gb = Vehicle.Cfg.GearBoxKind;
    if (gb == 1 && on(ExtInpSlot_Clutch)) dm.Clutch = val(ExtInpSlot_Clutch);
    if (gb != 1 && on(ExtInpSlot_SelectorCtrl)) dm.SelectorCtrl = int(val(ExtInpSlot_SelectorCtrl));
    if (on(ExtInpSlot_GearNo)) {
        const int g = int(val(ExtInpSlot_GearNo));
        // Without a clutch channel a manual gear goes to the driver model's gear demand, and
        // there is no driver model here.
        if (gb == 1 && on(ExtInpSlot_Clutch)) dm.GearNo = g;
        if (gb == 2) {
            dm.SelectorCtrl = 2;
            dm.GearNo = g;
        }
    }
    if (ExtInp_File_RefCh == ExtInpCh_Distance) {
        const bool v = on(ExtInpSlot_Velocity);
        d.vTrgt = v ? val(ExtInpSlot_Velocity) : -1;
        d.vdeltaTrgt = v ? Vehicle.PoI.vx_1 - val(ExtInpSlot_Velocity) : 0;
        d.vTrgtLo = on(ExtInpSlot_Velocity_LimitLo) ? val(ExtInpSlot_Velocity_LimitLo) : -1;
        d.vTrgtHi = on(ExtInpSlot_Velocity_LimitHi) ? val(ExtInpSlot_Velocity_LimitHi) : -1;
    }
}

// A passive flag of the driver model that this layer raises while the operator works: the
// driver's own state is remembered, so that releasing gives back only what this layer took.
struct tPassiveHold {
    bool Marked;
    int Own;
    int (*Get)(void);
    void (*Set)(void);
    void (*Clear)(void);

    void hold()
    {
        if (Marked) return;
        Marked = true;
        Own = Get();
        if (!Own) Set();
    }
    void release()
    {
        if (!Marked) return;
        Marked = false;
        if (!Own) Clear();
    }
};
tPassiveHold PassiveLon = {false, 0, Driver_GetPassiveLonFlag, Driver_SetPassiveLonFlag,
                           Driver_ClearPassiveLonFlag};
tPassiveHold PassiveLat = {false, 0, Driver_GetPassiveLatFlag, Driver_SetPassiveLatFlag,
                           Driver_ClearPassiveLatFlag};

void driverPassiveFlags()
{
    if (!DrivMan.DriverActive || !driver.Drv) {
        PassiveLon.Marked = PassiveLat.Marked = false;
        return;
    }
    if (SimCore.State != SCState_Simulate) return;
    if (!DrivMan.OperatorActive || VhclOperator_Finished()) {
        if (Vehicle.OperationState == 4) PassiveLon.release();
        else PassiveLon.hold();
        PassiveLat.release();
    } else {
        PassiveLon.hold();
        PassiveLat.hold();
    }
}

// Step 22: what runs in every state, also after an error. 0, or -1 when the operator's or the
// selector mapping's kind failed its step.
int tail(double dt, const decltype(tDrivMan::Steer) &wheel)
{
    tDrivMan &dm = DrivMan;
    int rc = VhclOperator_Calc(dt);
    driverPassiveFlags();
    dm.Clutch = clamp01(dm.Clutch);
    dm.Gas = clamp01(dm.Gas);
    dm.Brake = clamp01(dm.Brake);
    if (SimCore.VhclClass == VhclClass_MCycle)
        dm.BrakeLever = clamp01(dm.BrakeLever);
    else
        dm.BrakePark = clamp01(dm.BrakePark);
    inputsFromFile(dt, wheel);
    if (p_SelectorCtrlMapping_Calc(&dm, dt) < 0) rc = -1;
    for (int i = 0; i < 3; i++) {
        auto &p = drivMan.DigSel[i];
        int &line = dm.DigitalSelectorCtrl[i];
        if (!p.Hold && line != p.Value) {
            p.Hold = 1;
            p.Value = line;
            p.t = 0;
        }
        if (p.Hold) {
            if (p.t >= p.Duration - 1e-9) {
                line = 0;
                p.Hold = 0;
            } else {
                line = p.Value;
                p.t += dt;
            }
        }
    }
    return rc;
}

// Steps 2 to 21 of a cycle; the cycle's result.
int maneuvers(double dt, int r)
{
    tDrivManData &d = drivMan;
    tDrivMan &dm = DrivMan;
    tManCtrl *ctrl = d.ManCtrl;
    const int state = SimCore.State;

    // 2. a closing step of time limit 0 runs while the run ends
    if (state > SCState_Simulate) {
        for (bool lat : {false, true}) {
            tDMSide &side = lat ? d.Lat : d.Long;
            const tDMManeuver *m = entry(side.Man);
            if (m == nullptr) continue;
            const int n = lat ? m->nLat : m->nLong;
            if (n < 2 || side.Step >= n - 1) continue;
            const double lim = lat ? m->Lat[n - 1].TimeLimit : m->Long[n - 1].TimeLimit;
            if (lim == 0) side.Pending = n - 1;
        }
    }

    // 3., 4. conditions
    for (int i = 0; i < d.nManFile; i++) {
        tDMManeuver &m = d.Man[i];
        double v = 1;
        if (m.StartCond != nullptr && UDF_Eval(m.StartCond, &v) != 0) return -1;
        if (v != 0) ManCtrl_setEvent_StartCond(ctrl, i);
        if (m.EndCond != nullptr) {
            if (UDF_Eval(m.EndCond, &v) != 0) return -1;
            if (v != 0) ManCtrl_setEvent_EndCond(ctrl, i);
        }
    }
    if (ManCtrl_updateStates(ctrl) != 0) return -1;

    // 5. - 8. current maneuvers and steps
    const int actLong = ManCtrl_GetActiveLongManIdx(ctrl);
    const int actLat = ManCtrl_GetActiveLatManIdx(ctrl);
    if (!followActive(d.Long, actLong, ManCtrl_ActiveLongManChanged(ctrl), dm.Long.ManIdx, false) ||
        !followActive(d.Lat, actLat, ManCtrl_ActiveLatManChanged(ctrl), dm.Lat.ManIdx, true)) {
        d.Long.Attrib = d.Lat.Attrib = 0;
        return -1;
    }
    tDMManeuver *L = &d.Man[d.Long.Man], *T = &d.Man[d.Lat.Man];
    takePending(d.Long, L, false);
    takePending(d.Lat, T, true);
    if (d.Long.Step < 0 || d.Long.Step >= L->nLong) {
        LogErrF(EC_Sim, "DrivMan: Internal Error in Man %d, long. Step %d", d.Long.Man,
                d.Long.Step);
        d.Long.Attrib = d.Lat.Attrib = 0;
        return -1;
    }
    if (d.Lat.Step < 0 || d.Lat.Step >= T->nLat) {
        LogErrF(EC_Sim, "DrivMan: Internal Error in Man %d, lat. Step %d", d.Lat.Man, d.Lat.Step);
        d.Long.Attrib = d.Lat.Attrib = 0;
        return -1;
    }
    tDMLongStep &ls = L->Long[d.Long.Step];
    tDMLatStep &ts = T->Lat[d.Lat.Step];
    d.Long.Attrib = ls.Attrib;
    d.Lat.Attrib = ts.Attrib;

    // 9. road markers, laps
    if (dm.Route.ObjId >= 0) {
        DM_VhclsRoadFrontRear_Calc(Vehicle.sRoad);
        p_DM_RdMarkers_Calc(d.sRoadFront);
        laps(d.sRoadFront);
    }

    // 10., 11. user driver, steps
    if (state <= SCState_Simulate && userDriver(dt) < 0) r = -2;
    if (DM_Long_Calc(L, dt) < 0)
        r = -2;
    else if (DM_Lat_Calc(T, dt) < 0)
        r = -2;

    // 12. - 14. what the quantities and expressions see
    dm.Long.StepIdx = ls.StepNo;
    dm.Lat.StepIdx = ts.StepNo;
    dm.Long.StepTime = SimCore.Time - dm.Long.StepStartTime;
    dm.Lat.StepTime = SimCore.Time - dm.Lat.StepStartTime;
    dm.Long.StepDist = Vehicle.Distance - dm.Long.StepStartDist;
    dm.Lat.StepDist = Vehicle.Distance - dm.Lat.StepStartDist;
    // Without an active maneuver: none, or the starting maneuver of an input file (-1).
    if (actLong < 0) dm.Long.ManIdx = L->Number == -1 ? -1 : DrivMan_IdxNone;
    if (actLat < 0) dm.Lat.ManIdx = T->Number == -1 ? -1 : DrivMan_IdxNone;
    dm.ManCombined = DMan_CheckCombined();
    dm.ManNo = dm.ManCombined ? dm.Long.StepIdx
               : dm.Long.ManIdx == DrivMan_IdxNone && dm.Lat.ManIdx == DrivMan_IdxNone
                   ? DrivMan_IdxNone
                   : -99;
    if (d.QuantGroups & 2) {
        for (int i = 0; i < d.nManFile; i++) {
            d.Man[i].State = ManCtrl_Maneuver_getState(ctrl, i);
            d.Man[i].ExecCount = ManCtrl_Maneuver_getExecutionCount(ctrl, i);
        }
    }
    UDF_SetSimInfo(SimCore.Time, Vehicle.Distance, dm.Long.ManIdx, dm.Long.StepIdx,
                   dm.Lat.ManIdx, dm.Lat.StepIdx);
    if (d.HistOn) DM_Hist_Add(dm.Long.ManIdx, dm.Long.StepIdx, dm.Lat.ManIdx, dm.Lat.StepIdx);

    // 15., 16. expressions and step commands
    if (state == SCState_Simulate) {
        for (tUDF **e : {&d.TestrunCmds, &d.ManeuverCmds}) {
            if (*e != nullptr && UDF_Eval(*e, nullptr) != 0) {
                UDF_Free(*e);
                *e = nullptr;
            }
        }
    }
    p_DM_TaskCmd_Handle(ls.Cmds, ls.nCmds, ls.Time, ls.Dist);
    p_DM_TaskCmd_Handle(ts.Cmds, ts.nCmds, ts.Time, ts.Dist);

    // 17. step switching; a pair of combined steps ends together
    const bool combined = L == T && L->Combined;
    if (L->LongStatus == DMStat_Ended) {
        stepEnded(d.Long, L->LongStatus, L->nLong);
        if (combined && T->LatStatus == DMStat_Running) T->LatStatus = DMStat_Ended;
    }
    if (T->LatStatus == DMStat_Ended) {
        stepEnded(d.Lat, T->LatStatus, T->nLat);
        if (combined && L->LongStatus == DMStat_Running) {
            L->LongStatus = DMStat_Ended;
            stepEnded(d.Long, L->LongStatus, L->nLong);
        }
    }

    // 18., 19. end of a maneuver
    const int nf = d.nManFile;
    if (!(d.Long.Man >= nf && d.Lat.Man >= nf)) {
        if (d.Long.Man == d.Lat.Man) {
            if (L->LongStatus == DMStat_ListEnded && L->LatStatus == DMStat_ListEnded)
                ManCtrl_setEvent_EndReached(ctrl, d.Long.Man);
        } else {
            if (L->LongStatus == DMStat_ListEnded && (d.Lat.Man == d.nMan - 1 || L->nLat == 0))
                ManCtrl_setEvent_EndReached(ctrl, d.Long.Man);
            if (T->LatStatus == DMStat_ListEnded && (d.Long.Man == d.nMan - 1 || T->nLong == 0))
                ManCtrl_setEvent_EndReached(ctrl, d.Lat.Man);
        }
        if (ManCtrl_updateStates(ctrl) != 0) return -1;
    }

    // 20., 21.
    if (r == 0 && runEnds(r)) return r;
    toDefault(d.Long, false);
    toDefault(d.Lat, true);
    return r;
}

} // namespace

tDMLongStep *dm_CurLongStep(void)
{
    tDMManeuver *m = entry(drivMan.Long.Man);
    const int s = drivMan.Long.Step;
    return m && s >= 0 && s < m->nLong ? &m->Long[s] : nullptr;
}

tDMLatStep *dm_CurLatStep(void)
{
    tDMManeuver *m = entry(drivMan.Lat.Man);
    const int s = drivMan.Lat.Step;
    return m && s >= 0 && s < m->nLat ? &m->Lat[s] : nullptr;
}

int DrivMan_Calc(double dt)
{
    const auto wheel = DrivMan.Steer; // as the last cycle left it, for the replayed rates
    int r = 0;
    bool work = drivMan.ManCtrl != nullptr;
    switch (SimCore.State) {
    case SCState_StartSim:
        DrivMan.OperatorActive = DrivMan.Start.OperatorActive;
        if (DrivMan.Start.OperatorState != OperState_Keep)
            DrivMan.OperationState_trg = static_cast<unsigned>(DrivMan.Start.OperatorState);
        work = false;
        break;
    case SCState_StartLastCycle:
        for (int i = 0; i < drivMan.nManFile; i++) {
            ManCtrl_setEvent_StartLifeCycle(drivMan.ManCtrl, i);
            if (drivMan.Man[i].StartCond == nullptr)
                ManCtrl_setEvent_StartCond(drivMan.ManCtrl, i);
        }
        DrivMan.Long.ManIdx = DrivMan.Lat.ManIdx = DrivMan_IdxNone;
        DrivMan.ManNo = DrivMan_IdxNone;
        work = false;
        break;
    case SCState_EndIdleGet:
        idleOperator();
        // Idle once the operator has held the idle state in an earlier cycle of this phase (its
        // report from the run itself is about the run's target); an inactive operator has
        // nothing to bring about.
        r = !DrivMan.OperatorActive || (VhclOperator_Finished() &&
                                        drivMan.Op.SimState == SCState_EndIdleGet)
                ? 2
                : 0;
        break;
    case SCState_EndIdleSet:
    case SCState_EndClean:
    case SCState_EndWait:
    case SCState_EndLastCycle:
        idleOperator();
        // the driver model is no longer evaluated: its pedals go to rest, the clutch opens
        if (DrivMan.DriverActive && driver.Drv) Driver_Out_SetIdle();
        break;
    case SCState_Simulate:
        break;
    default:
        if (SimCore.State < SCState_Simulate) work = false;
        break;
    }
    // Once the run has ended, the vehicle operator alone drives the vehicle to rest in its idle
    // state: the maneuver's steps still run (a closing step, its commands), but their pedals and
    // steering, and the driver's last ones, no longer reach the vehicle. The driver's, written
    // in every cycle, held its gas and kept a drive-down steering toward zero anew from its angle
    // (it never braked, nor switched off); a step, which waits while the operator works, gave
    // its gas and its angle again once the operator held the idle state.
    const bool operatorDrives = SimCore.State > SCState_Simulate && DrivMan.OperatorActive;
    const tDMControls operatorLeft = controlsOf(DrivMan);
    if (work) r = maneuvers(dt, r);
    if (operatorDrives) setControls(DrivMan, operatorLeft);
    if (DrivMan.DriverActive && driver.Drv && SimCore.State < SCState_End &&
        Driver_Calc(dm_CurLongStep(), dt) < 0)
        r = -1;
    if (tail(dt, wheel) < 0) r = -2; // as a failed user driver kind
    // after the operator: the start pedal, once the vehicle stands in its target state
    if (SimCore.State == SCState_StartSim) dm_StartPedal_Calc();
    return r;
}

int DrivMan_Calc_ExtInp(void)
{
    const double s = DM_Check_sRoute(Vehicle.sRoad - Vehicle.Cfg.lFront);
    ExtInp_File_Calc2(SimCore.Time, s, DrivMan.InputMode);
    return 0;
}

// ---- jumps ----

int DMan_CheckCombined(void)
{
    const tDrivManData &d = drivMan;
    if (d.Long.Man != d.Lat.Man) return 0;
    const tDMManeuver *m = entry(d.Long.Man);
    return m ? m->Combined : 0;
}

int DM_ManNo_Ext2Int(int n)
{
    if (!DMan_CheckCombined()) return -1;
    const tDMManeuver &m = drivMan.Man[drivMan.Long.Man];
    int pos = n + m.StepOffset;
    if (pos > m.nLong - 1) pos = m.nLong - 1;
    if (pos < 0) pos = 0;
    return pos;
}

int DrivMan_Jump(int step)
{
    if (SimCore.State != SCState_Simulate) return -2;
    const int pos = DM_ManNo_Ext2Int(step);
    if (pos >= 0) drivMan.Long.Pending = drivMan.Lat.Pending = pos;
    return 0;
}

int DrivMan_JumpRel(int delta)
{
    if (!DMan_CheckCombined()) return 0;
    if (SimCore.State != SCState_Simulate) return -2;
    const tDMManeuver &m = drivMan.Man[drivMan.Long.Man];
    return DrivMan_Jump(drivMan.Long.Step - m.StepOffset + delta);
}

int DrivMan_JumpStr(const char *text)
{
    if (SimCore.State != SCState_Simulate) return -2;
    if (!DMan_CheckCombined()) {
        LogWarnF(EC_Sim, "StepJump works only with combined Maneuver Steps.");
        return 0;
    }
    if (text == nullptr) text = "";
    // A step number as a whole, signed a step relative to the current one; a word that is no
    // number at all ("Brake", "-Brake") a label. A number that is no step number ("3x", ".5",
    // "inf") is none of both.
    long n = 0;
    if (const int r = iWordWhole(text, INT_MIN, INT_MAX, &n); r != 0) {
        if (r < 0) {
            LogWarnF(EC_Sim, "StepJump: '%s' is no step number", text);
            return 0;
        }
        const int step = static_cast<int>(n);
        return text[0] == '+' || text[0] == '-' ? DrivMan_JumpRel(step) : DrivMan_Jump(step);
    }
    const int man = drivMan.Long.Man;
    const tDMLabel *l = DM_FindLabel(text, man);
    if (l == nullptr) {
        LogWarnF(EC_Sim, "StepJump: Label '%s' not found in current Maneuver %d", text,
                 drivMan.Man[man].Number);
        return 0;
    }
    return DrivMan_Jump(l->Step);
}

int DrivMan_ZidMsg_Eval(int channel, const char *msg, int len)
{
    if (channel != 2 || msg == nullptr || len < 2 || msg[0] != 'D' || msg[1] != 'M') return -1;
    if (len <= 5 || SimCore.State != SCState_Simulate) {
        LogWarnF(EC_General, "ZID msg '%.8s': Ignored, not in state 'Simulate'",
                 std::string(msg, len < 8 ? len : 8).c_str());
        return 0;
    }
    if (len <= 8) return -1;
    const bool old = std::strncmp(msg, "DMjmp", 5) == 0;
    if (old && !DrivMan_AcceptsOldJump()) {
        LogWarnF(EC_Sim, "ZID msg '%.8s': Ignored, send 'DMStpJmp' msg instead\n", msg);
        return 0;
    }
    if (old || std::strncmp(msg, "DMStpJmp", 8) == 0) {
        const std::string text(msg + 8, len - 8); // cut at the message's length
        DrivMan_JumpStr(text.c_str());
        return 0;
    }
    return -1;
}

// ---- release ----

void drivMan_Delete(void)
{
    tDrivManData &d = drivMan;
    auto del = Model_OpAs<void(void *)>(d.UDrv.Desc.Delete);
    if (d.UDrv.Handle != nullptr) {
        if (_UserDriverDebug) Log("UserDriver_Delete()\n");
        if (del != nullptr) del(d.UDrv.Handle);
    }
    d.UDrv.Handle = nullptr;
    d.UDrv.Desc = tModelClassDesc{};
    DrivMan.UserDriverActive = 0;
    if (DrivMan.DriverActive || driver.Drv || driver.Inf || driver.KnowlInf) Driver_Delete();
    DrivMan.DriverActive = 0;
    UDF_Free(d.GlobalEndCond);
    d.GlobalEndCond = nullptr;
    for (int i = 0; i < d.nMan && i < (int)d.Man.size(); i++) {
        tDMManeuver &m = d.Man[i];
        for (int j = 0; j < m.nLong; j++) DM_Long_Delete(&m.Long[j]);
        for (int j = 0; j < m.nLat; j++) DM_Lat_Delete(&m.Lat[j]);
        delete[] m.Long;
        delete[] m.Lat;
        UDF_Free(m.StartCond);
        UDF_Free(m.EndCond);
        m = tDMManeuver{};
    }
    d.Man.clear();
    d.nMan = d.nManFile = 0;
    d.Long.Attrib = d.Lat.Attrib = 0;
    ManCtrl_Delete(d.ManCtrl);
    d.ManCtrl = nullptr;
    d.QuantGroups = 0;
    DM_Hist_Log();
    DrivMan.Long.StepIdx = DrivMan.Lat.StepIdx = DrivMan.Lat.ManIdx = DrivMan_IdxBeforeRun;
    DrivMan.ManNo = DrivMan_ManNoBeforeRun;
    DrivMan.Long.ManIdx = DrivMan_IdxBeforeRun;
    p_DM_RdMarkers_Delete();
    UDF_Free(d.TestrunCmds);
    UDF_Free(d.ManeuverCmds);
    d.TestrunCmds = d.ManeuverCmds = nullptr;
    d.vTrgt = d.vTrgtLo = d.vTrgtHi = d.vdeltaTrgt = d.axTrgt = 0;
    DrivMan.Route.ObjId = -1;
    d.VirtStop.clear();
    d.VirtStopInUse = d.IgnoreRouteMarkers = 0;
    d.StartPedal = tDMStartPedal{};
}

int DrivMan_Delete(void)
{
    drivMan_Delete();
    drivMan.ConsiderFlags = 0; // the next run's driver sets them again
    p_DM_RouteChangeObserver_Delete();
    return 0;
}
