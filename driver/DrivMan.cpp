// Driving maneuvers of the ego vehicle: owns the maneuver layer's output record DrivMan. The
// layer reads the start values and the maneuver list of the test run; in state Simulate it
// runs the maneuvers one after the other, each step until its time or distance limit, and
// publishes the maneuver and step indices (the documented "before the run" and "none active"
// values around them). Step jumps work on maneuvers with combined steps. What a step demands
// of the vehicle (its dynamics) is not interpreted yet: the pedals and the steering stay 0,
// and the layer never ends a run by itself; it reports the vehicle idle when the core asks.
#include "driver/DrivMan.h"

#include "core/dict/DataDict.h"
#include "core/expr/UDF.h"
#include "core/rt/InfoUtils.h"
#include "core/rt/Log.h"
#include "core/rt/SimCore.h"
#include "driver/Env.h"
#include "driver/VhclOperator.h"
#include "vehicle/Vehicle.h"

#include <cctype>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Stands for an absent limit: no finite step time or distance reaches DBL_MAX, so a step with
// neither limit lasts until its partner side ends it or a jump leaves it.
constexpr double NoLimit = DBL_MAX;

struct tStep {
    double TimeLimit = NoLimit; // [s]
    double DistLimit = NoLimit; // [m]
    std::vector<std::string> Labels;
};

struct tManeuver {
    std::vector<tStep> Long, Lat;
    int Combined = 0; // long and lat steps run as pairs
};

std::vector<tManeuver> Mans; // maneuver list of the test run
int CurMan = -1;             // index into Mans; -1 none active
int CurStep = -1;            // current step (the longitudinal one; the lateral one when combined)
int CurLatStep = -1;         // current lateral step
int PendingStep = -1;        // step a jump asked for, -1 none

int AcceptDMjmpMsg; // "DrivMan.AcceptDMjmpMsg": the old jump message is accepted

// The cycle fields as a test-run start leaves them: nothing demanded, no maneuver yet.
void resetCycleFields()
{
    // Start and Route are filled by DrivMan_New_PreVhcl, which runs before DrivMan_New calls this
    // reset. They are saved across the wipe, or the start values would be lost.
    tDrivManStart start = DrivMan.Start;
    auto route = DrivMan.Route;
    DrivMan = tDrivMan{};
    DrivMan.Start = start;
    DrivMan.Route = route;
    // DrivMan_Calc starts the first maneuver only while Long.StepIdx still holds this before-run
    // value, so the reset is also what arms the next run.
    DrivMan.ManNo = DrivMan_ManNoBeforeRun;
    DrivMan.Long.ManIdx = DrivMan.Lat.ManIdx = DrivMan_IdxBeforeRun;
    DrivMan.Long.StepIdx = DrivMan.Lat.StepIdx = DrivMan_IdxBeforeRun;
    for (int &s : DrivMan.DigitalSelectorCtrl) s = -99999;
}

// The list and its indices are cleared together; an index left standing would refer to a maneuver
// that no longer exists.
void clearManeuvers()
{
    Mans.clear();
    CurMan = CurStep = CurLatStep = PendingStep = -1;
}

// Returns null before the first maneuver and after the last. The pointer refers into Mans, so it
// must not be kept across a change of the list.
const tManeuver *current()
{
    return CurMan >= 0 && CurMan < (int)Mans.size() ? &Mans[CurMan] : nullptr;
}

int combined()
{
    const tManeuver *m = current();
    return m && m->Combined;
}

// Takes the present time and distance as the step's zero point; runManeuvers measures StepTime and
// StepDist from there. It sets only the published side, so callers set CurStep or CurLatStep
// themselves.
void startStep(tDrivManSide &side, int idx)
{
    side.StepIdx = idx;
    side.StepStartTime = SimCore.Time;
    side.StepStartDist = Vehicle.Distance;
    side.StepTime = side.StepDist = 0.0;
}

// Any index outside the list means that no maneuver is active, so callers can pass CurMan + 1
// without checking for the end. With 3 maneuvers, startManeuver(3) finds no current one and
// publishes the "none" values.
void startManeuver(int idx)
{
    CurMan = idx;
    // A jump still waiting was meant for the maneuver being left, so it is dropped here.
    PendingStep = -1;
    if (!current()) {
        CurMan = CurStep = CurLatStep = -1;
        DrivMan.Long.ManIdx = DrivMan.Lat.ManIdx = DrivMan_IdxNone;
        DrivMan.Long.StepIdx = DrivMan.Lat.StepIdx = DrivMan_IdxNone;
        return;
    }
    DrivMan.Long.ManIdx = DrivMan.Lat.ManIdx = idx;
    CurStep = CurLatStep = 0;
    startStep(DrivMan.Long, 0);
    startStep(DrivMan.Lat, 0);
}

// The limit reached first ends the step. A limit of 0 is met at the first check, since the step
// time then is already at least 0.
bool stepOver(const tStep &st, const tDrivManSide &side)
{
    return side.StepTime >= st.TimeLimit || side.StepDist >= st.DistLimit;
}

// One cycle of the maneuver list in state Simulate.
void runManeuvers()
{
    // After the last maneuver CurMan is -1 while StepIdx holds the "none" value, so DrivMan_Calc
    // keeps coming here and the list is not started again.
    if (CurMan < 0) return;
    const tManeuver &m = Mans[CurMan];
    // The jump is taken before the limits are checked, so the check below already applies to the
    // target step, with time and distance counted from this cycle.
    if (PendingStep >= 0) { // a jump: both sides take the target step
        CurStep = CurLatStep = PendingStep;
        PendingStep = -1;
        startStep(DrivMan.Long, CurStep);
        startStep(DrivMan.Lat, CurLatStep);
    }
    for (tDrivManSide *side : {&DrivMan.Long, &DrivMan.Lat}) {
        side->StepTime = SimCore.Time - side->StepStartTime;
        side->StepDist = Vehicle.Distance - side->StepStartDist;
    }
    // A side whose index has reached its step count is finished, and so is a side without steps
    // from the beginning. The size test must come first, as it guards the subscript.
    const bool longOver = CurStep >= (int)m.Long.size() || stepOver(m.Long[CurStep], DrivMan.Long);
    const bool latOver =
        CurLatStep >= (int)m.Lat.size() || stepOver(m.Lat[CurLatStep], DrivMan.Lat);
    // In a combined maneuver the first side to reach a limit moves both on. With 10 s on the long
    // step and 5 s on the lat step, the pair ends at 5 s. Testing the long count is enough,
    // because DrivMan_New combines only sides of equal length.
    if (m.Combined) {
        if (longOver || latOver) {
            if (CurStep + 1 < (int)m.Long.size()) {
                CurStep = CurLatStep = CurStep + 1;
                startStep(DrivMan.Long, CurStep);
                startStep(DrivMan.Lat, CurLatStep);
            } else {
                startManeuver(CurMan + 1);
            }
        }
        return;
    }
    // Separate sides advance on their own. A side that runs out stops with its index equal to its
    // count, while the record keeps the last StepIdx and its StepTime and StepDist go on growing
    // until the other side is finished too.
    if (longOver && CurStep < (int)m.Long.size()) {
        if (++CurStep < (int)m.Long.size()) startStep(DrivMan.Long, CurStep);
    }
    if (latOver && CurLatStep < (int)m.Lat.size()) {
        if (++CurLatStep < (int)m.Lat.size()) startStep(DrivMan.Lat, CurLatStep);
    }
    // The next maneuver waits for both sides. With 2 long and 3 lat steps it starts once CurStep
    // is 2 and CurLatStep is 3.
    if (CurStep >= (int)m.Long.size() && CurLatStep >= (int)m.Lat.size()) startManeuver(CurMan + 1);
}

// Reads the steps of one side of maneuver i.
void readSteps(tInfo *inf, int i, const char *side, int n, std::vector<tStep> &steps)
{
    char key[128];
    steps.resize(n > 0 ? n : 0);
    for (int j = 0; j < n; j++) {
        tStep &st = steps[j];
        snprintf(key, sizeof key, "DrivMan.Man.%d.%sStep.%d.TimeLimit", i, side, j);
        const char *t = iGetStrOpt(inf, key, "");
        // An absent or empty key leaves NoLimit in place, whereas a written 0 is a real limit.
        // Reading the key as text keeps the two cases apart.
        if (*t) st.TimeLimit = std::atof(t);
        snprintf(key, sizeof key, "DrivMan.Man.%d.%sStep.%d.DistLimit", i, side, j);
        const char *d = iGetStrOpt(inf, key, "");
        if (*d) st.DistLimit = std::atof(d);
        snprintf(key, sizeof key, "DrivMan.Man.%d.%sStep.%d.Label", i, side, j);
        const char *label = iGetStrOpt(inf, key, "");
        // Labels are cut to 31 characters. Empty ones are not stored, so an empty jump text can
        // never match a step.
        if (*label) st.Labels.emplace_back(std::string(label).substr(0, 31));
    }
    // Every side with steps can be addressed by "Begin" and "End"; a single step carries both
    // labels. The test also keeps front() and back() off an empty list.
    if (n > 0) {
        steps.front().Labels.emplace_back("Begin");
        steps.back().Labels.emplace_back("End");
    }
}

// The step of the current maneuver carrying label; -1 when none.
int findLabel(const char *label)
{
    // The match is exact and case-sensitive. Long steps are searched before lat steps and lower
    // indices first, so a label used twice leads to its first occurrence in that order.
    const tManeuver *m = current();
    if (!m) return -1;
    for (const std::vector<tStep> *list : {&m->Long, &m->Lat})
        for (size_t j = 0; j < list->size(); j++)
            for (const std::string &l : (*list)[j].Labels)
                if (l == label) return (int)j;
    return -1;
}

} // namespace

// ---- life cycle ----

int DrivMan_Init(void)
{
    DrivMan = tDrivMan{};
    // 0 would count as a route, since ids from 0 up are taken as valid; -1 says there is none.
    DrivMan.Route.ObjId = -1;
    AcceptDMjmpMsg = 0;
    clearManeuvers();
    return 0;
}

// Registers the addresses of the global record's fields. The resets assign to DrivMan in place, so
// these addresses stay the same from run to run.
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
    // The motorcycle quantities depend on the vehicle class at the time of this call, so
    // SimCore.VhclClass must be set before it.
    if (SimCore.VhclClass == VhclClass_MCycle)
        DDefDouble(df, "BrakeLever", "", &d.BrakeLever, DDictPlace_DM);
    DDefDouble(df, "BrakePark", "", &d.BrakePark, DDictPlace_DM);
    // A second name for the same field: BrakePark and Handbrake share one value.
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

// Converts the start values from the test run's degrees and km/h to rad and m/s. Route data and
// start position come from Env, so Env must already be set up for this run.
int DrivMan_New_PreVhcl(void)
{
    tInfo *inf = SimCore.TestRunInf;
    tDrivManStart &st = DrivMan.Start;
    st = tDrivManStart{};
    st.GearNo = inf ? iGetIntOpt(inf, "DrivMan.Man.Start.GearNo", 0) : 0;
    st.SteerAng = (inf ? iGetDblOpt(inf, "DrivMan.Man.Start.SteerAng", 0) : 0) * 0.017453292;
    st.Velocity = (inf ? iGetDblOpt(inf, "DrivMan.Man.Start.Velocity", 0) : 0) * 0.2777777777777778;
    // The threshold is 15 km/h in m/s. A start at 50 km/h gives 13.9 m/s and a clutch value of 0;
    // at 10 km/h (2.8 m/s) it is 1. The sign of the speed does not matter here.
    st.Clutch = std::fabs(st.Velocity) > 4.166666666666667 ? 0.0 : 1.0;
    st.OperatorActive = inf ? iGetIntOpt(inf, "DrivMan.Man.Start.OperatorActive", 1) : 1;
    st.OperatorState = -1; // operator states arrive with the vehicle operator
    // A forward start overrides the OperatorActive key; at zero or negative speed the key's value
    // stands.
    if (st.Velocity > 0) {
        st.OperatorActive = 1;
        st.OperatorState = 4; // drive
    }
    st.LaneOffset = inf ? iGetDblOpt(inf, "DrivMan.Man.Start.LaneOffset", 0) : 0;
    DrivMan.LaneOffset = st.LaneOffset;

    DrivMan.Route.ObjId = Env.StartRouteObjId;
    DrivMan.Route.Closed = Env.StartRouteClosed;
    DrivMan.Route.Length = Env.StartRouteLength;
    st.sRoute = Env.StartRouteObjId >= 0 ? Env.StartPos_s : 0.0;

    double ex[3], ey[3], ez[3];
    if (GetStartPos("DrivMan Startposition: ", 0.0, st.LaneOffset, st.Pos, ex, ey, ez) < 0)
        return -1;
    // The angles are taken from the axes of the start frame. With only a heading h, ex is (cos h,
    // sin h, 0), which gives yaw h and no roll or pitch. The clamp keeps a component rounded
    // slightly beyond 1 from turning asin into NaN.
    st.Orient[0] = std::atan2(ey[2], ez[2]);                            // roll
    st.Orient[1] = -std::asin(ex[2] < -1 ? -1 : ex[2] > 1 ? 1 : ex[2]); // pitch
    st.Orient[2] = std::atan2(ex[1], ex[0]);                            // yaw
    return 0;
}

int DrivMan_New(void)
{
    // Sum of both error counters on entry. It is compared again at the end, so an error counted
    // anywhere in between, VhclOperator_New included, makes the start fail with -1.
    const int nErr = GetInfoErrorCount() + Log_nError;
    clearManeuvers();
    resetCycleFields();

    tInfo *inf = SimCore.TestRunInf;
    // Without a test run the count is 0, so the loop below never uses a null inf.
    const int nMan = inf ? iGetIntOpt(inf, "DrivMan.nMan", 0) : 0;
    char key[96];
    for (int i = 0; i < nMan; i++) {
        tManeuver m;
        snprintf(key, sizeof key, "DrivMan.Man.%d.nLongSteps", i);
        const int nLong = iGetIntOpt(inf, key, 0);
        snprintf(key, sizeof key, "DrivMan.Man.%d.nLatSteps", i);
        const int nLat = iGetIntOpt(inf, key, 0);
        // One side may be empty, but not both. On a bad count the maneuvers already read are
        // discarded, so a failed start leaves no partial list.
        if (nLong < 0 || nLat < 0 || (nLong == 0 && nLat == 0)) {
            LogErrF(EC_Init,
                    "Ego Vehicle, Maneuver %d: invalid number of steps (nLongSteps=%d, "
                    "nLatSteps=%d)",
                    i, nLong, nLat);
            clearManeuvers();
            return -2;
        }
        readSteps(inf, i, "Long", nLong, m.Long);
        readSteps(inf, i, "Lat", nLat, m.Lat);
        snprintf(key, sizeof key, "DrivMan.Man.%d.CombinedSteps", i);
        // Combining is the default but needs equal counts: 3 long and 3 lat steps run as pairs
        // unless the key is 0, while 3 and 2 run separately whatever the key says.
        m.Combined = iGetIntOpt(inf, key, 1) != 0 && nLong == nLat;
        Mans.push_back(std::move(m));
    }
    AcceptDMjmpMsg =
        SimCore.SimParam ? iGetIntOpt(SimCore.SimParam, "DrivMan.AcceptDMjmpMsg", 0) : 0;
    VhclOperator_New();
    return GetInfoErrorCount() + Log_nError != nErr ? -1 : 0;
}

int DrivMan_Reconfig(void)
{
    return 0;
}

int DrivMan_Calc(double dt)
{
    const int state = SimCore.State;
    if (state == SCState_StartLastCycle) {
        // From the last start cycle on no maneuver is active until the first one starts.
        DrivMan.ManNo = DrivMan_IdxNone;
        // StepIdx is left at its before-run value on purpose: the first Simulate cycle recognizes
        // by it that the list has yet to start.
        DrivMan.Long.ManIdx = DrivMan.Lat.ManIdx = DrivMan_IdxNone;
    } else if (state == SCState_Simulate) {
        // The cycle that starts the first maneuver does not run it as well, so step 0 is published
        // once with time and distance 0.
        if (CurMan < 0 && !Mans.empty() && DrivMan.Long.StepIdx == DrivMan_IdxBeforeRun)
            startManeuver(0);
        else
            runManeuvers();
        DrivMan.ManCombined = combined();
        // ManNo is the step index while a combined maneuver runs, "none" when neither side has a
        // maneuver, and -99 while the sides run separately and no single step number applies.
        DrivMan.ManNo =
            DrivMan.ManCombined ? DrivMan.Long.StepIdx
            : (DrivMan.Long.ManIdx == DrivMan_IdxNone && DrivMan.Lat.ManIdx == DrivMan_IdxNone)
                ? DrivMan_IdxNone
                : -99;
        // Conditions over maneuver positions see this cycle's indices.
        UDF_SetSimInfo(SimCore.Time, Vehicle.Distance, DrivMan.Long.ManIdx, DrivMan.Long.StepIdx,
                       DrivMan.Lat.ManIdx, DrivMan.Lat.StepIdx);
    }
    VhclOperator_Calc(dt);
    // Without an operator to bring to rest the vehicle counts as idle as soon as the core asks.
    return state == SCState_EndIdleGet ? 2 : 0;
}

int DrivMan_Calc_ExtInp(void)
{
    return 0;
}

int DrivMan_Delete(void)
{
    // The reset keeps Start and Route, so the route is cleared separately after it.
    clearManeuvers();
    resetCycleFields();
    DrivMan.Route = {};
    DrivMan.Route.ObjId = -1;
    p_DM_RouteChangeObserver_Delete();
    return 0;
}

int DrivMan_Cleanup(void)
{
    p_DM_RouteChangeObserver_Delete();
    // Swapping with an empty vector also releases the list's memory, which clear() need not do.
    std::vector<tManeuver>().swap(Mans);
    return DrivMan_Init();
}

void DrivMan_Lap_Reset(void) {}

// ---- messages and queries ----

int DrivMan_ZidMsg_Eval(int channel, const char *msg, int len)
{
    // -1 tells the caller that the message is not a maneuver command; 0 means it was consumed,
    // even when it was ignored with a warning.
    if (channel != 2 || !msg || len < 2 || msg[0] != 'D' || msg[1] != 'M') return -1;
    if (len <= 5 || SimCore.State != SCState_Simulate) {
        // The tag is copied with its length first, because msg need not end in a NUL within len
        // bytes.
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
        // For both commands the argument starts at byte 8: "DMStpJmp+1" has length 10 and yields
        // "+1".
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
    return combined();
}

// Only notes the target; runManeuvers takes the jump in its next cycle. A later request replaces
// an earlier one, and a target outside the step list is ignored, still with 0.
int DrivMan_Jump(int step)
{
    if (SimCore.State != SCState_Simulate) return -2;
    const tManeuver *m = current();
    if (!m || !m->Combined) return 0;
    if (step >= 0 && step < (int)m->Long.size()) PendingStep = step;
    return 0;
}

int DrivMan_JumpRel(int delta)
{
    if (!combined()) return 0;
    if (SimCore.State != SCState_Simulate) return -2;
    // Counts from the running step, not from a jump still waiting, so two "+1" requests within one
    // cycle move on by one step. From step 2, "-5" gives -3, which DrivMan_Jump ignores.
    return DrivMan_Jump(CurStep + delta);
}

int DrivMan_JumpStr(const char *text)
{
    if (SimCore.State != SCState_Simulate) return -2;
    if (!combined()) {
        LogWarnF(EC_Sim, "StepJump works only with combined Maneuver Steps.");
        return 0;
    }
    if (!text) text = "";
    // The first character decides the kind of jump, so a label beginning with a digit or a sign
    // cannot be reached by name. The cast is needed because isdigit is undefined for negative char
    // values.
    if (std::isdigit((unsigned char)text[0])) return DrivMan_Jump(std::atoi(text));
    if (text[0] == '+' || text[0] == '-') return DrivMan_JumpRel(std::atoi(text));
    const int step = findLabel(text);
    if (step < 0) {
        LogWarnF(EC_Sim, "StepJump: Label '%s' not found in current Maneuver %d", text, CurMan);
        return 0;
    }
    return DrivMan_Jump(step);
}
