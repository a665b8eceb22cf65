// The air brake system kinds of model class 52: "Airbrake" for trucks (the pneumatic network from
// foot valve to chambers, fed with pedal, park brake, load signal and control-unit commands, and
// the static characteristics computed at creation from two private copies of the network run to
// steady state) and "TrAirbrake" for trailers (a network rooted at the coupling head, fed by the
// towing vehicle's trailer valve). Main thread; the cycle allocates nothing.
#include "vehicle/brake/AirBrake.h"

#include "core/dict/DataDict.h"
#include "core/num/LM.h"
#include "core/num/ObjectId.h"
#include "core/rt/InfoUtils.h"
#include "core/rt/Log.h"
#include "core/rt/Model.h"
#include "core/rt/SimCore.h"
#include "vehicle/records/DriverRecords.h"
#include "vehicle/brake/Brake_Internal.h"
#include "vehicle/brake/HydBrake.h"
#include "vehicle/pneu/Pneu.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

namespace {

constexpr double Unset = -99999.0;
constexpr int nSweep = 20; // pedal values of the static characteristics

double Zero;     // the inputs of a network that no one drives yet
double OutDummy; // where the outputs go while the network is read

// The outputs of each live network by its slot from its creation to the last start-up cycle:
// the network already runs, with pedal and park lever released, and the start waits here until
// its brakes have let go (lines charged, spring brakes held back), so that the run begins with
// charged lines and released brakes instead of braking at t = 0.
double StartOut[Pneu_nSysMax][Pneu_nSlot];

void bindStartOutputs(tPneuSystem *s, int n)
{
    double *o = StartOut[s->SysId];
    std::fill(o, o + Pneu_nSlot, 0.0);
    for (int w = 0; w < n; w++) {
        s->IF.Out[w] = &o[w];
        s->IF.Out[10 + w] = &o[10 + w];
        s->IF.Out[20 + w] = &o[20 + w];
    }
}

// While a wheel of a network not yet bound to its interface (the start-up cycles) still brakes,
// the network says so here; the brake front ends keep the core ramping up on the main thread
// (BrakeAirSys_StartHeld): a network may run as a parallel job, which must not touch the core.
std::atomic<bool> StartHold[Pneu_nSysMax];

void holdStartWhileBraking(const tPneuSystem *s)
{
    const double *o = StartOut[s->SysId];
    bool hold = false;
    if (s->IF.Out[10] == &o[10])
        for (int w = 0; w < 10 && !hold; w++) hold = o[10 + w] > 0.01 || o[20 + w] > 0.01;
    StartHold[s->SysId].store(hold, std::memory_order_relaxed);
}

// The toolbox logs and declares through the program's log and dictionary.
void setHooks()
{
    Pneu_LogInfo = Log;
    Pneu_LogWarn = LogWarnF;
    Pneu_LogErr = LogErrF;
    Pneu_DDefDouble4 = DDefDouble4;
    Pneu_DDefLong = DDefLong;
    Pneu_DDefInt = DDefInt;
    Pneu_DDefStates = DDefStates;
}

// The networks breathe the environment's air. While there is none (no environment model ran:
// pressure and temperature 0) the standard atmosphere stays, as for the air suspension: a valve
// venting into 0 Pa at 0 K has no density to flow into and its flow turns NaN (the first to vent
// is the trailer valve's control line as the park line charges).
void setAmbient()
{
    Env_AmbientAir(&PneuIF.pAmb, &PneuIF.TAmb);
}

int clampWheels(int n, int max)
{
    return n < 0 ? 0 : n > max ? max : n;
}

// The load input is the network's own double, freed with it.
void deleteSystem(tPneuSystem *s)
{
    if (s == nullptr) return;
    // A network that goes while it held the start must not hold the next test run's.
    StartHold[s->SysId].store(false, std::memory_order_relaxed);
    double *load = s->IF.In[2];
    Pneu_System_Delete(s);
    if (load != &Zero) delete load;
}

// A truck network read from inf: pedal and park on Zero, a load input of its own, the outputs of
// the first n wheels on OutDummy. NULL after the reader's messages (its warnings left out when
// quiet: the network the run steps is read from the same file and says them).
tPneuSystem *newTruckSystem(tInfo *inf, int n, double dt, bool quiet = false)
{
    tPneuSystem *s = Pneu_System_New("Brake.Air.Sys");
    if (s == nullptr) return nullptr;
    s->QuietRead = quiet ? 1 : 0;
    s->IF.In[0] = s->IF.In[1] = &Zero;
    s->IF.In[2] = new (std::nothrow) double(0.0);
    if (s->IF.In[2] == nullptr) {
        s->IF.In[2] = &Zero;
        deleteSystem(s);
        return nullptr;
    }
    for (int i = 0; i < n; i++) s->IF.Out[i] = s->IF.Out[10 + i] = s->IF.Out[20 + i] = &OutDummy;
    setAmbient(); // the reader's "env" temperatures
    if (Pneu_System_Read(s, inf, dt) != 0) {
        deleteSystem(s);
        return nullptr;
    }
    s->IF.FootValve.z[0] = Unset; // the foot valve works from the pedal until commanded
    return s;
}

} // namespace

int BrakeAirSys_StartHeld(void)
{
    for (const std::atomic<bool> &h : StartHold)
        if (h.load(std::memory_order_relaxed)) return 1;
    return 0;
}

// ---- "Airbrake" ----

// A private network wired to a 47-word buffer laid out like tAirBrakeSys_IF; NULL on failure.
tPneuSystem *Init_pneu(double *buffer, int n, tInfo *inf)
{
    tPneuSystem *s = newTruckSystem(inf, clampWheels(n, 10), 0.001, true);
    if (s == nullptr) return nullptr;
    for (int i = 0; i < clampWheels(n, 10); i++) {
        s->IF.Out[i] = &buffer[11 + i];
        s->IF.Out[10 + i] = &buffer[23 + i];
        s->IF.Out[20 + i] = &buffer[35 + i];
    }
    s->IF.FootValve.z[0] = Unset;
    s->IF.In[0] = &buffer[1];
    s->IF.In[1] = &buffer[2];
    setAmbient();
    return s;
}

int BrakeAirSystem_Trq_stat(tAirBrakeSysCfgIF *cfg, tInfo *inf)
{
    const int n = clampWheels(cfg->nWheels, 10);
    const int nReach = iGetIntOpt(inf, "AirBrakeCU.TimeStepsToReachBrkPressure", 5000);
    const int nRelease = iGetIntOpt(inf, "AirBrakeCU.TimeStepsToReleaseBrkPressure", 2000);
    float pedal[nSweep], trq[10][nSweep], pFront[nSweep], pRear[nSweep];

    // One sweep of the pedal in nSweep steps at the load input, each run to steady state and
    // released again.
    auto sweep = [&](double load) -> tPneuSystem * {
        double buffer[47] = {};
        tPneuSystem *s = Init_pneu(buffer, n, inf);
        if (s == nullptr) return nullptr;
        for (int k = 0; k < nSweep; k++) {
            buffer[1] = double(k) / (nSweep - 1);
            *s->IF.In[2] = load;
            for (int j = 0; j < nReach; j++) Pneu_System_Calc(s, 0.001);
            pedal[k] = float(buffer[1]);
            for (int i = 0; i < n; i++) trq[i][k] = float(buffer[23 + i]);
            pFront[k] = s->IF.FootValve.p[0] != nullptr ? float(*s->IF.FootValve.p[0]) : 0.0f;
            pRear[k] = s->IF.FootValve.p[1] != nullptr ? float(*s->IF.FootValve.p[1]) : 0.0f;
            buffer[1] = 0.0;
            for (int j = 0; j < nRelease; j++) Pneu_System_Calc(s, 0.001);
        }
        return s;
    };

    tPneuSystem *s = sweep(1.0);
    if (s == nullptr) return -1;
    for (int i = 0; i < n; i++) {
        cfg->Trq_stat_loaded[i] = LMInit(pedal, trq[i], nSweep, LM_FORM_AEQUI);
        if (cfg->Trq_stat_loaded[i] == nullptr) {
            LogErrF(EC_Init, "%s.%s: Could not initialize brake torque static map\n", "Brake.System",
                    "Airbrake");
            deleteSystem(s);
            return -1;
        }
    }
    // The torques rise with the pedal but not in equal steps (nothing below the clearance):
    // the inverse maps take them as breakpoints, in rising order.
    static const float zeros[nSweep] = {};
    auto inverse = [&](const float *t, const float *p) {
        int idx[nSweep];
        for (int k = 0; k < nSweep; k++) idx[k] = k;
        std::stable_sort(idx, idx + nSweep, [&](int a, int b) { return t[a] < t[b]; });
        float x[nSweep], y[nSweep];
        for (int k = 0; k < nSweep; k++) {
            x[k] = t[idx[k]];
            y[k] = p[idx[k]];
        }
        return LMInit(x, y, nSweep, LM_FORM_BREAKPOINTS);
    };
    cfg->Trq2pFV[0] = inverse(n > 0 ? trq[0] : zeros, pFront);
    cfg->Trq2pFV[1] = inverse(n > 2 ? trq[2] : zeros, pRear);
    deleteSystem(s);
    if (cfg->Trq2pFV[0] == nullptr || cfg->Trq2pFV[1] == nullptr) {
        LogErrF(EC_Init, "%s.%s: Could not initialize brake pressure static map.\n", "Brake.System",
                "Airbrake");
        return -1;
    }

    s = sweep(0.0);
    if (s == nullptr) return -1;
    deleteSystem(s);
    for (int i = 0; i < n; i++) {
        cfg->Trq_stat_unloaded[i] = LMInit(pedal, trq[i], nSweep, LM_FORM_BREAKPOINTS);
        if (cfg->Trq_stat_unloaded[i] == nullptr) {
            LogErrF(EC_Init, "%s.%s: Could not initialize 2D brake torque static map\n",
                    "Brake.System", "Airbrake");
            return -1;
        }
    }
    return 0;
}

void *Brake_Airbrake_New(tInfo *inf, tAirBrakeSysCfgIF *cfg, const char *kindKey)
{
    const char *cls = SimCore_VhclClass_Str(cfg->VehicleClassId);
    if (cfg->nWheels > 8) {
        LogErrF(EC_Init, "%s: Brake class (%s) does not support more than 8 wheels", "Brake.System",
                cls);
        return nullptr;
    }
    if (cfg->VehicleClassId != VhclClass_Truck) {
        LogErrF(EC_Init, "%s: Brake class (%s) does not match Vehicle class (%s)", "Brake.System",
                "Truck", cls);
        return nullptr;
    }
    if (cfg->BrakeKind != BrakeKind_Air) {
        LogErrF(EC_Init, "%s: Wrong Brake kind '%d', 'Airbrake' can only be used with 'AirBrake'",
                "Brake.System", cfg->BrakeKind);
        return nullptr;
    }
    int version = 0;
    if (SimCore_GetKindInfo(inf, ModelClass_AirBrakeSystem, kindKey, 0, 1, &version) == nullptr)
        return nullptr;
    setHooks();
    cfg->ALB_tz_Unloaded = Unset;
    if (char **alb = InfoListKeys(inf, "Comp.ALB", 1); alb != nullptr) {
        InfoFreeTxt(alb);
        cfg->ALB_tz_Unloaded = iGetDblOpt(inf, "Comp.ALB.tz.Unloaded", 0.08);
    }
    if (BrakeAirSystem_Trq_stat(cfg, inf) < 0) return nullptr;
    tPneuSystem *s = newTruckSystem(inf, clampWheels(cfg->nWheels, 10), SimCore.DeltaT);
    if (s != nullptr) bindStartOutputs(s, clampWheels(cfg->nWheels, 10));
    return s;
}

int Brake_Airbrake_Calc(void *handle, tAirBrakeSys_IF *io, double dt)
{
    auto *s = static_cast<tPneuSystem *>(handle);
    if (SimCore.State == SCState_Idle) return 0;
    if (AppStartInfo.ModelCheck != 0) {
        LogErrF(EC_General, "Model Check not possible for AirBrake.");
        return -1;
    }
    // From the last start-up cycle on the network feeds the interface. A network in a job of its
    // own may first run after the core moved on to Simulate: it binds then.
    const int st = SimCore.State;
    if ((st == SCState_StartLastCycle || st == SCState_Simulate) && s->IF.In[0] != &io->Pedal) {
        for (int i = 0; i < 8; i++) {
            s->IF.Out[i] = &io->pWB[i];
            s->IF.Out[10 + i] = &io->Trq_WB[i];
            s->IF.Out[20 + i] = &io->Trq_PB[i];
        }
        s->IF.In[0] = &io->Pedal;
        s->IF.In[1] = &io->Park;
    }
    setAmbient();
    *s->IF.In[2] = io->qALBValve;
    s->IF.FootValve.z[0] = io->Valve.F_Inlet;
    s->IF.FootValve.z[1] = io->Valve.R_Inlet;
    s->IF.FootValve.z[2] = io->Valve.F_Outlet;
    s->IF.FootValve.z[3] = io->Valve.R_Outlet;
    if (Pneu_System_Calc(s, dt) != 0) return -1;
    holdStartWhileBraking(s);
    if (s->IF.FootValve.p[0] != nullptr) io->p_FV.Front = *s->IF.FootValve.p[0];
    if (s->IF.FootValve.p[1] != nullptr) io->p_FV.Rear = *s->IF.FootValve.p[1];
    return 0;
}

void Brake_Airbrake_Delete(void *handle)
{
    deleteSystem(static_cast<tPneuSystem *>(handle));
}

void Brake_Airbrake_DeclQuants(void *handle)
{
    Pneu_System_DeclQuants(static_cast<tPneuSystem *>(handle));
}

int BrakeAirSys_Register_Airbrake(void)
{
    tModelClassDesc d{};
    d.VersionId = 1;
    d.New = Model_Op(Brake_Airbrake_New);
    d.Calc = Model_Op(Brake_Airbrake_Calc);
    d.Delete = Model_Op(Brake_Airbrake_Delete);
    d.DeclQuants = Brake_Airbrake_DeclQuants;
    d.ParamsChanged = ParamsChanged_IgnoreCheck;
    return brake_RegisterOnce(ModelClass_AirBrakeSystem, "Airbrake", &d, 1);
}

// ---- "TrAirbrake" ----

namespace {

double TrDummy; // the trailer's outputs until the interface is bound

} // namespace

void *TrBrake_Airbrake_New(tInfo *inf, tAirBrakeSysCfgIF *cfg, const char *kindKey)
{
    const double dt = SimCore.DeltaT;
    if (cfg->VehicleClassId <= VhclClass_Truck) {
        const char *cls = SimCore_VhclClass_Str(cfg->VehicleClassId);
        LogErrF(EC_Init, "%s: Brake class (%s) does not match Vehicle class (%s)", "Brake.System",
                cls, cls);
        return nullptr;
    }
    if (cfg->BrakeKind != BrakeKind_Air) {
        LogErrF(EC_Init, "%s: Wrong Brake kind '%d', 'Airbrake' can only be used with 'AirBrake'",
                "Brake.System", cfg->BrakeKind);
        return nullptr;
    }
    int version = 0;
    if (SimCore_GetKindInfo(inf, ModelClass_AirBrakeSystem, kindKey, 0, 1, &version) == nullptr)
        return nullptr;
    setHooks();
    char prefix[32];
    Gen_No2Prefix(prefix, sizeof prefix, ObjIdType_Trailer, cfg->VhclNo, ObjIdPrefix_ShortCap);
    const std::string name = std::string(prefix) + ".Brake.Air.Sys";
    tPneuSystem *s = Pneu_System_New(name.c_str());
    if (s == nullptr) return nullptr;
    const int n = clampWheels(cfg->nWheels, 10);
    for (int w = 0; w < n; w++) s->IF.Out[w] = s->IF.Out[10 + w] = s->IF.Out[20 + w] = &TrDummy;
    setAmbient();
    if (Pneu_System_Read(s, inf, dt) != 0) {
        Pneu_System_Delete(s);
        return nullptr;
    }
    bindStartOutputs(s, n);
    return s;
}

int TrBrake_Airbrake_Calc(void *handle, tAirBrakeSys_IF *io, double dt)
{
    auto *s = static_cast<tPneuSystem *>(handle);
    if (SimCore.State == SCState_Idle) return 0;
    setAmbient();
    // As the truck's network: bound from the last start-up cycle on, in a job also later.
    const int st = SimCore.State;
    if ((st == SCState_StartLastCycle || st == SCState_Simulate) && s->IF.Out[10] != &io->Trq_WB[0])
        for (int w = 0; w < 6; w++) {
            s->IF.Out[w] = &io->pWB[w];
            s->IF.Out[10 + w] = &io->Trq_WB[w];
            s->IF.Out[20 + w] = &io->Trq_PB[w];
        }
    if (Pneu_System_Calc(s, dt) != 0) return -1;
    holdStartWhileBraking(s);
    return 0;
}

void TrBrake_Airbrake_Delete(void *handle)
{
    Pneu_System_Delete(static_cast<tPneuSystem *>(handle));
}

void TrBrake_Airbrake_DeclQuants(void *handle)
{
    Pneu_System_DeclQuants(static_cast<tPneuSystem *>(handle));
}

int BrakeAirSys_Register_TrAirbrake(void)
{
    tModelClassDesc d{};
    d.VersionId = 1;
    d.CompatVersionId = 0;
    d.New = Model_Op(TrBrake_Airbrake_New);
    d.Calc = Model_Op(TrBrake_Airbrake_Calc);
    d.Delete = Model_Op(TrBrake_Airbrake_Delete);
    d.DeclQuants = TrBrake_Airbrake_DeclQuants;
    d.ParamsChanged = ParamsChanged_IgnoreCheck;
    return brake_RegisterOnce(ModelClass_AirBrakeSystem, "TrAirbrake", &d, 1);
}
