// Engine control unit (class 2): the wrapper that chooses and runs its kind, inline or as a
// periodic parallel job working on a copy of the interface record (outputs one job cycle
// late, no lock), and the kind "Basic" (torque, speed and load modes with limits, idle-speed
// control, start detection, fuel cut-off). Main thread at creation, cycle thread per
// sub-step; nothing allocates per sub-step.
#include "vehicle/pt/frame/PowerTrain_Internal.h"

#include "core/cycle/VKJob.h"
#include "core/dict/DataDict.h"
#include "core/num/LM.h"
#include "core/rt/InfoParam.h"
#include "core/rt/InfoUtils.h"
#include "core/rt/Log.h"
#include "core/rt/SimCore.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

namespace {

struct tECUJobArgs {
    tEngineCUCalc *Calc;
    void *Handle;
    tPTEngineCUIF IF;
    double dt;
};

int32_t ecuJobFunc(void *a)
{
    auto *j = static_cast<tECUJobArgs *>(a);
    return j->Calc != nullptr ? j->Calc(j->Handle, &j->IF, j->dt) : 0;
}

// Exchange with a finished job cycle and start the next one.
void jobExchange(tPTJobSlot &s, tPTEngineCUIF &f, double dt)
{
    int result = 0;
    if (!VKJob_IsReady(s.Job, &result)) return;
    auto *a = static_cast<tECUJobArgs *>(s.JobArgs);
    a->Calc = Model_OpAs<tEngineCUCalc>(s.Desc.Calc);
    a->Handle = s.Handle;
    a->dt = dt;
    // Inputs CfgIF .. FuelFlow to the job, the finished cycle's outputs back.
    a->IF.CfgIF = f.CfgIF;
    a->IF.Ignition = f.Ignition;
    a->IF.set_ISC = f.set_ISC;
    a->IF.Trq_trg = f.Trq_trg;
    a->IF.Trq = f.Trq;
    a->IF.rotv_trg = f.rotv_trg;
    a->IF.rotv = f.rotv;
    a->IF.rot = f.rot;
    a->IF.FuelFlow = f.FuelFlow;
    f.Status = a->IF.Status;
    f.FuelCutOff = a->IF.FuelCutOff;
    f.Engine_on = a->IF.Engine_on;
    f.Load = a->IF.Load;
    f.TrqDrag = a->IF.TrqDrag;
    f.TrqFull = a->IF.TrqFull;
    f.TrqOpt = a->IF.TrqOpt;
    a->IF.FuelCutOff = PowerTrain.Control.EngineOut.FuelCutOff;
    a->IF.Load = PowerTrain.Control.EngineOut.Load;
    VKJob_Continue(s.Job, dt);
}

// ---- kind "Basic" ----

struct tECUBasic {
    double rotv_idle, rotv_off, rotv_max;
    tLinMap *TrqFull, *TrqDrag, *TrqOpt;
    double Trq_lim_max, UpperInt, Load_lim_max, Trq_lim_min, LowerInt, Load_lim_min;
    struct {
        double p, i, Load_P, Load_I, i_ctrl_min, i_ctrl_max;
        int WithFeedForward;
    } TrqCtrl;
    struct {
        double p, i, Load_P, Load_I;
    } RotvCtrl;
    struct {
        int Active;
        double rotvOff, err, Load, Load_I, Load_P, p, i, LoadMax;
    } ISCtrl;
    double rotv_FuelCutOff;
    int Declared;
};
tECUBasic BasicPlaceholder;

double clampd(double v, double lo, double hi)
{
    return v < lo ? lo : v > hi ? hi : v;
}

void *basicNew(tInfo *inf, tPTEngineCUCfgIF *cfg, const char *)
{
    auto *e = new (std::nothrow) tECUBasic{};
    if (e == nullptr) {
        LogErrF(EC_Init, "%s: Out of memory.", "PowerTrain.ECU Basic");
        return nullptr;
    }
    auto dbl = [inf](const char *k, double def) {
        return pt_DblOptOf(inf, "PowerTrain.ECU.", k, def);
    };
    // the switches and the off speed are whole numbers ("1.5" was taken as 1)
    auto whole = [inf](const char *k, int def) {
        return pt_IntOptOf(inf, "PowerTrain.ECU.", k, def);
    };
    e->rotv_idle = cfg->rotv_idle;
    e->rotv_off = cfg->rotv_off;
    e->rotv_max = cfg->rotv_max;
    e->TrqFull = cfg->TrqFull;
    e->TrqDrag = cfg->TrqDrag;
    e->TrqOpt = cfg->TrqOpt;
    e->Trq_lim_max = 10000000;
    e->Load_lim_max = 1;
    e->Trq_lim_min = PT_NotSet;
    e->Load_lim_min = PT_NotSet;
    e->TrqCtrl.p = dbl("TrqCtrl.p", 0.002);
    e->TrqCtrl.i = dbl("TrqCtrl.i", 5);
    e->TrqCtrl.i_ctrl_min = dbl("TrqCtrl.i_ctrl_min", -0.1);
    e->TrqCtrl.i_ctrl_max = dbl("TrqCtrl.i_ctrl_max", 1);
    e->TrqCtrl.WithFeedForward = whole("TrqCtrl.WithFeedForward", 1);
    e->RotvCtrl.p = dbl("RotvCtrl.p", 0.1);
    e->RotvCtrl.i = dbl("RotvCtrl.i", 50);
    e->ISCtrl.Active = whole("ISCtrl.Active", 1);
    const int offRpm = whole("ISCtrl.rotvOff", static_cast<int>(e->rotv_idle * PT_Rad2Rpm + 200));
    e->ISCtrl.rotvOff = std::max(offRpm * PT_Rpm2Rad, e->rotv_idle);
    e->ISCtrl.p = dbl("ISCtrl.p", 0.1);
    e->ISCtrl.i = dbl("ISCtrl.i", 50);
    e->ISCtrl.LoadMax = dbl("ISCtrl.LoadMax", 1);
    e->rotv_FuelCutOff = dbl("nFuelCutOff", 2 * e->rotv_idle * PT_Rad2Rpm) * PT_Rpm2Rad;
    return e;
}

void basicReset(tPTEngineCUIF *f)
{
    f->Engine_on = 0;
    f->FuelCutOff = 0;
    f->Load = f->TrqDrag = f->TrqFull = f->TrqOpt = 0;
}

bool modelCheckAllowsISC()
{
    return AppStartInfo.ModelCheck == 0 || pt_ModelCheckOn();
}

int basicCalc(void *h, tPTEngineCUIF *f, double dt)
{
    tECUBasic &e = *static_cast<tECUBasic *>(h);
    const double n = f->rotv;
    if (!f->Ignition) {
        basicReset(f);
        return 0;
    }
    if (!f->Engine_on) {
        if (n > e.rotv_idle) {
            f->Engine_on = 1;
        } else {
            basicReset(f);
            return 0;
        }
    } else if (n < e.rotv_off) {
        basicReset(f);
        return 0;
    }
    if (e.TrqFull) f->TrqFull = std::max(0.0, LMEval(e.TrqFull, n));
    if (e.TrqDrag) f->TrqDrag = std::min(0.0, LMEval(e.TrqDrag, n));
    if (e.TrqOpt) f->TrqOpt = std::max(0.0, LMEval(e.TrqOpt, n));

    double load;
    if (f->rotv_trg != PT_NotSet) {
        const double trg = f->rotv_trg < e.rotv_idle ? e.rotv_idle : std::min(f->rotv_trg, e.rotv_max);
        const double err = trg - n;
        e.RotvCtrl.Load_I = clampd(e.RotvCtrl.Load_I + e.RotvCtrl.i * err * dt, 0, 1);
        e.RotvCtrl.Load_P = e.RotvCtrl.p * err;
        load = e.RotvCtrl.Load_P + e.RotvCtrl.Load_I;
        e.TrqCtrl.Load_I = e.UpperInt = e.LowerInt = 0;
    } else if (f->Trq_trg != PT_NotSet) {
        double T = clampd(f->Trq_trg, f->TrqDrag, f->TrqFull);
        T = std::min(T, e.Trq_lim_max);
        T = std::max(T, e.Trq_lim_min);
        const double span = f->TrqFull - f->TrqDrag;
        const double ff = span != 0 && e.TrqCtrl.WithFeedForward ? (T - f->TrqDrag) / span : 0;
        const double err = T - f->Trq;
        e.TrqCtrl.Load_I = clampd(e.TrqCtrl.Load_I + e.TrqCtrl.i * err * dt, e.TrqCtrl.i_ctrl_min,
                                  e.TrqCtrl.i_ctrl_max);
        e.TrqCtrl.Load_P = e.TrqCtrl.p * err;
        load = e.TrqCtrl.Load_P + e.TrqCtrl.Load_I + ff;
        e.RotvCtrl.Load_I = e.UpperInt = e.LowerInt = 0;
    } else {
        if (f->Load == PT_NotSet) {
            LogWarnF(EC_Sim, "ECU Basic: target speed, torque and load are simultaneously set to NOTSET");
            basicReset(f);
            return 0;
        }
        e.TrqCtrl.Load_I = e.RotvCtrl.Load_I = 0;
        const double span = f->TrqFull - f->TrqDrag;
        double upper = 1;
        if (f->TrqFull > e.Trq_lim_max) {
            e.Trq_lim_max = std::max(e.Trq_lim_max, f->TrqDrag);
            upper = (span != 0 ? (e.Trq_lim_max - f->TrqDrag) / span : 0) + e.UpperInt;
            e.UpperInt = clampd(e.UpperInt + e.TrqCtrl.i * (e.Trq_lim_max - f->Trq) * dt, -1, 1);
        } else {
            e.UpperInt = 0;
        }
        double lower = 0;
        if (e.Trq_lim_min > f->TrqDrag) {
            e.Trq_lim_min = std::min(e.Trq_lim_min, f->TrqFull);
            lower = (span != 0 ? (e.Trq_lim_min - f->TrqDrag) / span : 0) + e.LowerInt;
            e.LowerInt = clampd(e.LowerInt + e.TrqCtrl.i * (e.Trq_lim_min - f->Trq) * dt, -1, 1);
        } else {
            e.LowerInt = 0;
        }
        load = lower > f->Load ? lower : std::min(upper, f->Load);
    }
    e.Load_lim_min = clampd(e.Load_lim_min, 0, 1);
    e.Load_lim_max = clampd(e.Load_lim_max, 0, 1);
    load = e.Load_lim_min > load ? e.Load_lim_min : std::min(e.Load_lim_max, load);
    f->Load = load;

    auto &is = e.ISCtrl;
    const bool isc = is.Active && f->set_ISC && n < is.rotvOff && modelCheckAllowsISC();
    if (isc) {
        is.err = e.rotv_idle - n;
        double integ = is.Load_I;
        if (f->Load < 0.001) {
            is.Load_I = clampd(is.Load_I + is.i * is.err * dt, 0, is.LoadMax);
            integ = is.Load_I;
        } else {
            integ = is.Load_I * clampd(1 - (n - e.rotv_idle) / (is.rotvOff - e.rotv_idle), 0, 1);
        }
        is.Load_P = std::max(0.0, is.p * is.err);
        is.Load = std::min(integ + is.Load_P, is.LoadMax);
        f->Load += is.Load;
    } else {
        is.Load = is.Load_I = is.Load_P = 0;
    }

    if (f->FuelCutOff == PT_NotSetI) {
        f->FuelCutOff = n >= e.rotv_FuelCutOff && f->Load <= 0.001 ? 1 : 0;
    } else if (f->FuelCutOff == 1) {
        f->Load = 0;
        e.TrqCtrl.Load_I = e.RotvCtrl.Load_I = is.Load_I = 0;
    }
    return 0;
}

void basicDeclQuants(void *h)
{
    auto *e = static_cast<tECUBasic *>(h);
    if (e == nullptr) return;
    e->Declared = 1;
    tDDefault *df = DDefaultCreate("PT.ECU.");
    DDefDouble4(df, "Trq_lim_max", "Nm", &e->Trq_lim_max, DDictPlace_PTC);
    DDefDouble4(df, "Load_lim_max", "", &e->Load_lim_max, DDictPlace_PTC);
    DDefDouble4(df, "Trq_lim_min", "Nm", &e->Trq_lim_min, DDictPlace_PTC);
    DDefDouble4(df, "Load_lim_min", "", &e->Load_lim_min, DDictPlace_PTC);
    if (SimCore_AddQuantsSelected("ECU-Basic")) {
        DDefDouble4(df, "ISCtrl.Load", "", &e->ISCtrl.Load, DDictPlace_None);
        DDefDouble4(df, "ISCtrl.Load_P", "", &e->ISCtrl.Load_P, DDictPlace_None);
        DDefDouble4(df, "ISCtrl.Load_I", "", &e->ISCtrl.Load_I, DDictPlace_None);
        DDefDouble4(df, "TrqCtrl.Load_P", "", &e->TrqCtrl.Load_P, DDictPlace_None);
        DDefDouble4(df, "TrqCtrl.Load_I", "", &e->TrqCtrl.Load_I, DDictPlace_None);
        DDefDouble4(df, "RotvCtrl.Load_P", "", &e->RotvCtrl.Load_P, DDictPlace_None);
        DDefDouble4(df, "RotvCtrl.Load_I", "", &e->RotvCtrl.Load_I, DDictPlace_None);
    }
    DDefaultDelete(df);
}

void basicDelete(void *h)
{
    auto *e = static_cast<tECUBasic *>(h);
    if (e == nullptr) return;
    if (e->Declared) {
        BasicPlaceholder = tECUBasic{};
        basicDeclQuants(&BasicPlaceholder);
    }
    delete e;
}

} // namespace

int EngineCU_Register_Basic(void)
{
    tModelClassDesc d{};
    d.New = Model_Op(basicNew);
    d.Calc = Model_Op(basicCalc);
    d.Delete = Model_Op(basicDelete);
    d.DeclQuants = basicDeclQuants;
    d.ParamsChanged = ParamsChanged_IgnoreCheck;
    return pt_RegisterQOR(ModelClass_PTEngineCU, "Basic", &d);
}

int EngineCU_New(tInfo *inf, int)
{
    tPTJobSlot &s = powerTrain.EngineCU.S;
    tPTEngineCUCfgIF &cfg = powerTrain.EngineCU.CfgIF;
    PowerTrain.EngineCU.CfgIF = &cfg;
    tPTIdent id;
    const int rc = pt_Identify(inf, pt_FileId(1082), ModelClass_PTEngineCU, "PowerTrain.ECU", nullptr,
                               &id);
    if (rc == 1) return 0; // no engine control unit
    auto fail = [&]() {
        EngineCU_Delete(-1);
        pt_IdentDone(&id);
        return -1;
    };
    if (rc < 0) return fail();
    s.Desc = *id.Desc;
    if (auto fnew = Model_OpAs<tEngineCUNew>(s.Desc.New)) {
        if (powerTrain.CfgIF.PTKind != 9) {
            const tPTEngineCfgIF &e = powerTrain.Engine.CfgIF;
            cfg.rotv_off = e.rotv_off;
            cfg.rotv_max = e.rotv_max;
            cfg.rotv_idle = e.rotv_idle;
            cfg.rotv_opt = e.rotv_opt;
            cfg.TrqFull = e.TrqFull;
            cfg.TrqDrag = e.TrqDrag;
            cfg.TrqOpt = e.TrqOpt;
        }
        s.Handle = fnew(id.Inf, &cfg, id.KindKey);
        if (s.Handle == nullptr || s.Desc.Delete == nullptr) return fail();
        InfoParam_GetModelDescr(id.FileId, id.Desc, s.Handle);
    }
    if (s.Desc.Calc == nullptr) return fail();
    if (s.Desc.DeclQuants != nullptr) s.Desc.DeclQuants(s.Handle);
    if (VKJob_IsEnabled(id.Inf, "PowerTrain.ECU")) {
        auto *a = new (std::nothrow) tECUJobArgs{};
        if (a == nullptr) return fail();
        a->IF = PowerTrain.EngineCU;
        s.JobArgs = a;
        const int nOS = PowerTrain.nOS > 0 ? PowerTrain.nOS : 1;
        s.Job = VKJob_New(id.Inf, SimCore.DeltaT / nOS, "PowerTrain.ECU", nullptr);
        if (s.Job != nullptr) s.JobCB = VKJob_AddCallback(s.Job, VKJob_Calc, nullptr, ecuJobFunc, a);
        if (s.JobCB == nullptr) return fail();
    }
    pt_IdentDone(&id);
    return 0;
}

namespace {

// The outer torque on the engine's shaft added to the curves' torques.
void addOuterTorque(tPTEngineCUIF &f)
{
    f.TrqDrag += PowerTrain.Trq_Ext2E;
    f.TrqFull += PowerTrain.Trq_Ext2E;
    f.TrqOpt += PowerTrain.Trq_Ext2E;
}

// The step after the inputs.
void calcModular(double dt)
{
    tPTJobSlot &s = powerTrain.EngineCU.S;
    tPTEngineCUIF &f = PowerTrain.EngineCU;
    if (s.Job != nullptr) {
        jobExchange(s, f, dt);
    } else {
        f.FuelCutOff = PowerTrain.Control.EngineOut.FuelCutOff;
        f.Load = PowerTrain.Control.EngineOut.Load;
        if (auto calc = Model_OpAs<tEngineCUCalc>(s.Desc.Calc)) calc(s.Handle, &f, dt);
    }
    addOuterTorque(f);
}

// The control's ignition and demands.
void controlInputs(tPTEngineCUIF &f)
{
    const tPTControlIF &c = PowerTrain.Control;
    f.Ignition = c.Ignition;
    f.set_ISC = c.EngineOut.set_ISC;
    f.Trq_trg = c.EngineOut.Trq_trg;
    f.rotv_trg = c.EngineOut.rotv_trg;
}

// The engine's measured inputs.
void measuredInputs(tPTEngineCUIF &f)
{
    f.Trq = PowerTrain.Engine.Trq + PowerTrain.Trq_Ext2E;
    f.rotv = PowerTrain.Engine.rotv;
    f.rot = PowerTrain.Engine.rot;
    f.FuelFlow = PowerTrain.Engine.FuelFlow;
}

} // namespace

int EngineCU_Calc(double dt, int)
{
    tPTEngineCUIF &f = PowerTrain.EngineCU;
    controlInputs(f);
    measuredInputs(f);
    calcModular(dt);
    return 0;
}

int EngineCU_Calc_ModularPT(double dt, int)
{
    calcModular(dt);
    return 0;
}

int EngineCU_Delete(int)
{
    tPTJobSlot &s = powerTrain.EngineCU.S;
    // A job left running at the program's stop keeps its instance and argument block: its
    // cycle may still return into them.
    if (VKJob_Delete(s.Job) == 0) {
        auto del = Model_OpAs<tKindDelete>(s.Desc.Delete);
        if (del != nullptr && s.Handle != nullptr) del(s.Handle);
        delete static_cast<tECUJobArgs *>(s.JobArgs);
    }
    s = tPTJobSlot{};
    return 0;
}

void EngineCU_DeclQuants(int)
{
    tPTEngineCUIF &f = PowerTrain.EngineCU;
    tDDefault *df = DDefaultCreate("PT.ECU.");
    DDefInt(df, "Status", "", &f.Status, DDictPlace_None);
    DDefInt(df, "FuelCutOff", "", &f.FuelCutOff, DDictPlace_None);
    DDefStates(DDefChar(df, "Engine_on", "", &f.Engine_on, DDictPlace_None), 2, 0);
    DDefDouble4(df, "Load", "", &f.Load, DDictPlace_None);
    DDefDouble4(df, "TrqDrag", "Nm", &f.TrqDrag, DDictPlace_None);
    DDefDouble4(df, "TrqFull", "Nm", &f.TrqFull, DDictPlace_None);
    DDefDouble4(df, "TrqOpt", "Nm", &f.TrqOpt, DDictPlace_None);
    DDefaultDelete(df);
}
