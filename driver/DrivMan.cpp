// Driving maneuvers of the ego vehicle: owns the maneuver layer's output record DrivMan. No
// maneuver is interpreted yet: the layer reports the documented "before the run" and "none
// active" indices, demands nothing, never ends a run by itself and reports the vehicle idle
// when the core waits for it. The messages and step jumps of the core are answered as the
// layer answers them without combined maneuver steps.
#include "DrivMan.h"

#include "DataDict.h"
#include "Env.h"
#include "Log.h"
#include "SimCore.h"

#include <cstdio>
#include <cstring>
#include <string>

tDrivMan DrivMan;

namespace {

int AcceptDMjmpMsg; // "DrivMan.AcceptDMjmpMsg": the old jump message is accepted

// The cycle fields as a test-run start leaves them: nothing demanded, no maneuver yet.
void resetCycleFields()
{
    tDrivManStart start = DrivMan.Start;
    int route = DrivMan.Route.ObjId;
    DrivMan = tDrivMan{};
    DrivMan.Start = start;
    DrivMan.Route.ObjId = route;
    DrivMan.ManNo = DrivMan_ManNoBeforeRun;
    DrivMan.Long.ManIdx = DrivMan.Lat.ManIdx = DrivMan_IdxBeforeRun;
    DrivMan.Long.StepIdx = DrivMan.Lat.StepIdx = DrivMan_IdxBeforeRun;
    for (int &s : DrivMan.DigitalSelectorCtrl) s = -99999;
}

} // namespace

// ---- life cycle ----

int DrivMan_Init(void)
{
    DrivMan = tDrivMan{};
    AcceptDMjmpMsg = 0;
    return 0;
}

int DrivMan_DeclQuants(void)
{
    tDrivMan &d = DrivMan;
    tDDefault *df = DDefaultCreate("DM.");
    DDefInt(df, "ManNo", "", &d.ManNo, DDictPlace_None);
    DDefInt(df, "Long.ManIdx", "", &d.Long.ManIdx, DDictPlace_None);
    DDefInt(df, "Lat.ManIdx", "", &d.Lat.ManIdx, DDictPlace_None);
    DDefStates(DDefInt(df, "ManCombined", "", &d.ManCombined, DDictPlace_None), 2, 0);
    DDefInt(df, "Long.StepIdx", "", &d.Long.StepIdx, DDictPlace_None);
    DDefDouble(df, "Long.StepDist", "m", &d.Long.StepDist, DDictPlace_None);
    DDefDouble(df, "Long.StepTime", "s", &d.Long.StepTime, DDictPlace_None);
    DDefInt(df, "Lat.StepIdx", "", &d.Lat.StepIdx, DDictPlace_None);
    DDefDouble(df, "Lat.StepDist", "m", &d.Lat.StepDist, DDictPlace_None);
    DDefDouble(df, "Lat.StepTime", "s", &d.Lat.StepTime, DDictPlace_None);
    DDefStates(DDefInt(df, "SST", "", &d.SST, DDictPlace_DM), 2, 0);
    DDefStates(DDefUInt(df, "Key", "", &d.Key, DDictPlace_DM), 5, 0);
    char name[32];
    for (int i = 0; i < 5; i++) {
        snprintf(name, sizeof name, "UserSignal_%d", i);
        DDefStates(DDefInt(df, name, "", &d.UserSignal[i], DDictPlace_DM), 2, 0);
    }
    DDefInt(df, "SelectorCtrl", "", &d.SelectorCtrl, DDictPlace_DM);
    for (int i = 0; i < 3; i++) {
        snprintf(name, sizeof name, "DigitalSelectorCtrl.%d", i);
        DDefInt(df, name, "", &d.DigitalSelectorCtrl[i], DDictPlace_IO_In);
    }
    DDefInt(df, "GearNo", "", &d.GearNo, DDictPlace_DM);
    DDefDouble(df, "Brake", "", &d.Brake, DDictPlace_DM);
    if (SimCore.VhclClass == VhclClass_MCycle)
        DDefDouble(df, "BrakeLever", "", &d.BrakeLever, DDictPlace_DM);
    DDefDouble(df, "BrakePark", "", &d.BrakePark, DDictPlace_DM);
    DDefDouble(df, "Handbrake", "", &d.BrakePark, DDictPlace_DM);
    DDefDouble(df, "Clutch", "", &d.Clutch, DDictPlace_DM);
    DDefDouble(df, "Gas", "", &d.Gas, DDictPlace_DM);
    DDefDouble(df, "Steer.Ang", "rad", &d.Steer.Ang, DDictPlace_DM);
    DDefDouble(df, "Steer.AngVel", "rad/s", &d.Steer.AngVel, DDictPlace_DM);
    DDefDouble(df, "Steer.AngAcc", "rad/s^2", &d.Steer.AngAcc, DDictPlace_DM);
    DDefDouble(df, "Steer.Trq", "Nm", &d.Steer.Trq, DDictPlace_DM);
    DDefStates(DDefUInt(df, "SteerBy", "", &d.SteerBy, DDictPlace_None), 3, 0);
    if (SimCore.VhclClass == VhclClass_MCycle) {
        DDefDouble(df, "Rider.RollAng", "rad", &d.Rider.RollAng, DDictPlace_DM);
        DDefDouble(df, "Rider.RollVel", "rad/s", &d.Rider.RollVel, DDictPlace_DM);
    }
    DDefDouble(df, "LaneOffset", "m", &d.LaneOffset, DDictPlace_DM);
    DDefDouble(df, "SpeedOffset", "m/s", &d.SpeedOffset, DDictPlace_DM);
    DDefUInt(df, "Shifting", "", &d.Shifting, DDictPlace_DM);
    DDefInt(df, "GearNo.Trgt", "", &d.GearNo_Trgt, DDictPlace_DM);
    DDefDouble(df, "StopTime", "s", &d.StopTime, DDictPlace_None);
    DDefDouble(df, "StopDist", "m", &d.StopDist, DDictPlace_None);
    DDefDouble(df, "SpeedLimit", "m/s", &d.SpeedLimit, DDictPlace_None);
    DDefStates(DDefInt(df, "Lights.MainLight", "", &d.Lights.MainLight, DDictPlace_DM), 4, 0);
    DDefStates(DDefInt(df, "Lights.HighBeam", "", &d.Lights.HighBeam, DDictPlace_DM), 3, 0);
    DDefStates(DDefInt(df, "Lights.Indicator", "", &d.Lights.Indicator, DDictPlace_DM), 3, -1);
    DDefStates(DDefInt(df, "Lights.FogFront", "", &d.Lights.FogFront, DDictPlace_DM), 2, 0);
    DDefStates(DDefInt(df, "Lights.FogRear", "", &d.Lights.FogRear, DDictPlace_DM), 2, 0);
    DDefStates(DDefInt(df, "Lights.Hazard", "", &d.Lights.Hazard, DDictPlace_DM), 2, 0);
    DDefStates(DDefInt(df, "OperatorActive", "", &d.OperatorActive, DDictPlace_DM), 2, 0);
    DDefStates(DDefUInt(df, "OperationState_trg", "", &d.OperationState_trg, DDictPlace_DM), 5, 0);
    DDefInt(df, "Route.ObjId", "", &d.Route.ObjId, DDictPlace_None);
    DDefaultDelete(df);
    return 0;
}

int DrivMan_New_PreVhcl(void)
{
    // Start values of a test run without maneuvers: standing start on the environment's route.
    DrivMan.Start = tDrivManStart{};
    DrivMan.Start.Clutch = 1.0; // a start speed up to 15 km/h starts with the clutch pressed
    DrivMan.Start.OperatorState = -1;
    DrivMan.Route.ObjId = Env.StartRouteObjId;
    DrivMan.Route.Closed = Env.StartRouteClosed;
    DrivMan.Route.Length = Env.StartRouteLength;
    return 0;
}

int DrivMan_New(void)
{
    resetCycleFields();
    return 0;
}

int DrivMan_Reconfig(void)
{
    return 0;
}

int DrivMan_Calc(double)
{
    const int state = SimCore.State;
    if (state >= SCState_StartLastCycle && DrivMan.ManNo == DrivMan_ManNoBeforeRun) {
        DrivMan.ManNo = DrivMan_IdxNone; // from the last start cycle on: no maneuver active
        DrivMan.Long.ManIdx = DrivMan.Lat.ManIdx = DrivMan_IdxNone;
    }
    // Without an operator to bring to rest the vehicle counts as idle as soon as the core asks.
    return state == SCState_EndIdleGet ? 2 : 0;
}

int DrivMan_Calc_ExtInp(void)
{
    return 0;
}

int DrivMan_Delete(void)
{
    resetCycleFields();
    DrivMan.Route = {};
    DrivMan.Route.ObjId = -1;
    return 0;
}

int DrivMan_Cleanup(void)
{
    return DrivMan_Init();
}

void DrivMan_Lap_Reset(void) {}

// ---- messages and queries ----

int DrivMan_ZidMsg_Eval(int channel, const char *msg, int len)
{
    if (channel != 2 || !msg || len < 2 || msg[0] != 'D' || msg[1] != 'M') return -1;
    if (len <= 5 || SimCore.State != SCState_Simulate) {
        LogWarnF(EC_General, "ZID msg '%.8s': Ignored, not in state 'Simulate'",
                 std::string(msg, len < 8 ? len : 8).c_str());
        return 0;
    }
    if (len <= 8) return -1;
    if (std::strncmp(msg, "DMjmp", 5) == 0 && !AcceptDMjmpMsg) {
        LogWarnF(EC_Sim, "ZID msg '%.8s': Ignored, send 'DMStpJmp' msg instead\n", msg);
        return 0;
    }
    if (std::strncmp(msg, "DMjmp", 5) == 0 || std::strncmp(msg, "DMStpJmp", 8) == 0) {
        std::string text(msg + 8, len - 8); // cut at the message's length
        DrivMan_JumpStr(text.c_str());
        return 0;
    }
    return -1;
}

int DrivMan_Hist2Str(char *buf, int size)
{
    if (buf && size > 0) buf[0] = '\0';
    return 0;
}

int DMan_CheckCombined(void)
{
    return 0;
}

int DrivMan_Jump(int)
{
    if (SimCore.State != SCState_Simulate) return -2;
    return 0; // no maneuver with combined steps
}

int DrivMan_JumpStr(const char *)
{
    if (SimCore.State != SCState_Simulate) return -2;
    LogWarnF(EC_Sim, "StepJump works only with combined Maneuver Steps.");
    return 0;
}
