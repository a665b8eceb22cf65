// One instance of an FMI 1.0 co-simulation FMU: instantiated with the file URI of its unpacked
// directory, its parameters and inputs sent before fmiInitializeSlave, then once per cycle its
// inputs fed from its links, stepped as its sampling object decides, its outputs and locals read
// back and forwarded. The record, the links, the quantities, the parameter values and the
// forwarding are the FMI 2.0 instance's (FMU2Slave.cpp, FMU2Slave_Links.cpp); what differs is
// the calls and their checking: there is no state machine to consult, so every status but fmiOK
// from a Set, Get or fmiDoStep (fmiWarning included) fails the instance for good, a pending step
// is cancelled, and an FMU that answered fmiFatal is not called again (not even terminated). New
// and Delete run in the test-run start and end threads; Calc in the owner's cycle under the
// instance's mutex, allocating nothing but the copies of String values.
#include "cosim/fmi/FMU1Slave.h"

#include "core/cycle/Sampling.h"
#include "core/expr/UDF.h"
#include "core/rt/InfoUtils.h"
#include "core/rt/Log.h"
#include "core/rt/VKThread.h"

#include <cstdlib>
#include <cstring>

namespace {

const char *const MimeType = "application/x-fmu-sharedlibrary";

tFMU1Slave *of(tFMUSlave *head)
{
    return reinterpret_cast<tFMU1Slave *>(head);
}

// After fmiFatal the FMU's state is beyond repair and FMI 1.0 permits no further call.
fmiStatus seen(tFMU1Slave *s, fmiStatus status)
{
    if (status == fmiFatal) s->fatal = 1;
    return status;
}

void noteFailure(tFMU1Slave *s, const tFMUVar *var, const char *call, fmiStatus status)
{
    seen(s, status);
    if (s->failedVar != nullptr) return;
    s->failedVar = var;
    s->failedCall = call;
    s->failedStatus = status;
}

// Exchanges the values of one class with the FMU, one call a variable, until an answer is fatal:
// xfer(c, v, vr, call) makes the call for the variable v of the value reference vr and names it
// in call (no call: fmiOK); 1 when any call answered other than fmiOK.
template <typename Xfer> int exchange(tFMU1Slave *s, int varClass, Xfer xfer)
{
    tFMU2Slave &c = s->c;
    int failed = 0;
    for (int i = 0; i < c.nClassVars[varClass] && !s->fatal; ++i) {
        tFMUSlaveVar *v = &c.classVars[varClass][i];
        const char *call = nullptr;
        const fmiStatus st = xfer(c, v, v->var->vr, call);
        if (st != fmiOK) {
            noteFailure(s, v->var, call, st);
            failed = 1;
        }
    }
    return failed;
}

// Sends the values of one class, one call a variable (a String without a value is not sent);
// 1 when any call answered other than fmiOK.
int values2fmu(tFMU1Slave *s, int varClass)
{
    const tFMI1Funcs &f = s->c.fmu->fmi1;
    return exchange(s, varClass, [&f](tFMU2Slave &c, tFMUSlaveVar *v, const fmiValueReference vr,
                                      const char *&call) {
        fmiStatus st = fmiOK;
        switch (v->var->type) {
        case FMUType_Real:
            st = f.SetReal(c.component, &vr, 1, &v->value.d);
            call = "fmiSetReal";
            break;
        case FMUType_Integer:
        case FMUType_Enumeration:
            st = f.SetInteger(c.component, &vr, 1, &v->value.i);
            call = "fmiSetInteger";
            break;
        case FMUType_Boolean: {
            const fmiBoolean b = v->value.u8 != 0 ? fmiTrue : fmiFalse;
            st = f.SetBoolean(c.component, &vr, 1, &b);
            call = "fmiSetBoolean";
            break;
        }
        case FMUType_String:
            if (v->value.s != nullptr) {
                const fmiString text = v->value.s;
                st = f.SetString(c.component, &vr, 1, &text);
                call = "fmiSetString";
            }
            break;
        default:
            break;
        }
        return st;
    });
}

// Reads the values of one class; 1 when any call answered other than fmiOK.
int fmu2values(tFMU1Slave *s, int varClass)
{
    const tFMI1Funcs &f = s->c.fmu->fmi1;
    return exchange(s, varClass, [&f](tFMU2Slave &c, tFMUSlaveVar *v, const fmiValueReference vr,
                                      const char *&call) {
        fmiStatus st = fmiOK;
        switch (v->var->type) {
        case FMUType_Real:
            st = f.GetReal(c.component, &vr, 1, &v->value.d);
            call = "fmiGetReal";
            break;
        case FMUType_Integer:
        case FMUType_Enumeration:
            st = f.GetInteger(c.component, &vr, 1, &v->value.i);
            call = "fmiGetInteger";
            break;
        case FMUType_Boolean: {
            fmiBoolean b = fmiFalse;
            st = f.GetBoolean(c.component, &vr, 1, &b);
            v->value.l = b != fmiFalse; // the cell holds 0 or 1
            call = "fmiGetBoolean";
            break;
        }
        case FMUType_String: {
            fmiString got = nullptr;
            st = f.GetString(c.component, &vr, 1, &got);
            if (st != fmiOK) got = nullptr;
            fmu_cell_put(v, got, got != nullptr ? strlen(got) : 0);
            call = "fmiGetString";
            break;
        }
        default:
            break;
        }
        return st;
    });
}

void reportTransfer(const tFMU1Slave *s, unsigned ec)
{
    if (s->failedVar == nullptr) return;
    LogErrF(ec, "FMU '%s': %s(%s) returned %u (expected 0/fmiOK)", s->c.instanceName, s->failedCall,
            s->failedVar->name.c_str(), (unsigned)s->failedStatus);
}

// Terminates and frees the FMU side and gives back its binary: the end of the instance's FMU work.
void terminate(tFMU1Slave *s)
{
    tFMU2Slave &c = s->c;
    const tFMI1Funcs &f = c.fmu->fmi1;
    VKTh_MutexLock(&c.mutex);
    c.terminated = 1;
    if (!s->fatal) {
        fmu_Debug("%s->fmiTerminateSlave()\n", c.instanceName);
        if (seen(s, f.TerminateSlave(c.component)) != fmiFatal) {
            fmu_Debug("%s->fmiFreeSlaveInstance()\n", c.instanceName);
            f.FreeSlaveInstance(c.component);
        }
    }
    VKTh_MutexUnlock(&c.mutex);
    FMU_DelInstanceMapping(c.component);
    FMU_DelLiveInstance(c.component);
    FMU_UnloadLibrary(c.fmu);
}

int FMU1Slave_Calc(tFMUSlave *head, double dt, void *ifBase)
{
    tFMU1Slave *s = of(head);
    tFMU2Slave &c = s->c;
    if (s->failed) return -1;
    VKTh_MutexLock(&c.mutex);
    auto fail = [&] {
        s->failed = 1;
        VKTh_MutexUnlock(&c.mutex);
        return -1;
    };
    if (!c.terminated) {
        const bool moves = fmu_time_moves(dt);
        if (!moves || Sampling_GetNumSteps(c.sampling) > 0) {
            if (interpret_links(c.inLinks, c.nInLinks, ifBase, FMULink_FMUVar) != 0 ||
                (c.inputUDF != nullptr && UDF_EvalX(c.inputUDF, nullptr, ifBase) != 0))
                return fail();
            if (values2fmu(s, FMUVarClass_Input) != 0) {
                reportTransfer(s, EC_Sim);
                return fail();
            }
        }
        const double time0 = c.time;
        if (moves && Sampling_Step(c.sampling, dt, FMU1Slave_Step, s) != 0) {
            c.time = time0;
            LogErrF(EC_Sim,
                    "FMU '%s': Calculation step failed at T=%gs, FMU's fmiDoStep() returned %u "
                    "(expected 0/fmiOK)",
                    c.instanceName, time0, (unsigned)s->lastStatus);
            if (s->lastStatus == fmiPending) seen(s, c.fmu->fmi1.CancelStep(c.component));
            return fail();
        }
        const int out = fmu2values(s, FMUVarClass_Output);
        if ((fmu2values(s, FMUVarClass_Local) | out) != 0) {
            reportTransfer(s, EC_Sim);
            return fail();
        }
    }
    if (fmu2_forward_outputs(&c, ifBase) != 0) return fail();
    VKTh_MutexUnlock(&c.mutex);
    return 0;
}

void FMU1Slave_Delete(tFMUSlave *head, int atTestRunEnd)
{
    tFMU1Slave *s = of(head);
    if (atTestRunEnd) {
        if (s->c.terminateAfterTestrun && !s->c.terminated) terminate(s);
        return;
    }
    if (!s->c.terminated) terminate(s);
    if (s->c.context != nullptr)
        LogWarnF(EC_Init, "FMU '%s': Context pointer still set, potential memory leak?", s->c.instanceName);
    fmu2_slave_free(&s->c);
}

} // namespace

int FMU1Slave_Step(void *arg, double h)
{
    auto *s = static_cast<tFMU1Slave *>(arg);
    tFMU2Slave &c = s->c;
    s->lastStatus = seen(s, c.fmu->fmi1.DoStep(c.component, c.time, h, fmiTrue));
    if (s->lastStatus != fmiOK) return -1;
    c.time += h;
    return 0;
}

tFMUSlave *FMU1Slave_New(tFMU *fmu, const char *instanceSuffix, const char *paramPrefix, tInfo *inf,
                         double stepSize)
{
    char *name = nullptr;
    auto *s = static_cast<tFMU1Slave *>(fmu_slave_alloc(fmu, instanceSuffix, sizeof(tFMU1Slave), &name));
    if (s == nullptr) return nullptr;
    tFMU2Slave &c = s->c;
    c.fmu = fmu;
    c.instanceName = name;
    s->callbacks = fmiCallbackFunctions{callback_logger1, callback_allocate, callback_free, nullptr};
    FMU_AddLiveInstance(s, fmu);
    tInfo *pi = fmu->pluginfo;
    const tFMI1Funcs &f = fmu->fmi1;
    const double timeout = iGetDblOpt(pi, "FMU.Timeout", 1);
    fmu_Debug("%s->fmiInstantiateSlave()\n", name);
    c.component = f.InstantiateSlave(name, fmu->guid.c_str(), fmu->resourceURI.c_str(), MimeType, timeout,
                                     fmiFalse, fmiFalse, s->callbacks, fmu->debugLogging ? fmiTrue : fmiFalse);
    fmu_Debug("%s->fmiInstantiateSlave() = %p\n", name, c.component);
    if (c.component == nullptr) {
        // The FMU may have said why through the logger; the user learns at least which FMU refused.
        LogErrF(EC_Init, "FMU '%s': fmiInstantiateSlave(%s) failed", fmu->name.c_str(), name);
        FMU_DelLiveInstance(s);
        free(name);
        free(s);
        FMU_UnloadLibrary(fmu);
        return nullptr;
    }
    // Its messages from now on name the component, which the instance mapping knows only once
    // New has succeeded.
    FMU_AddLiveInstance(c.component, fmu);

    c.head = tFMUSlave{FMU1Slave_Calc, FMU1Slave_Delete, nullptr, nullptr, nullptr, 0};
    fmu2_set_common_ops(&c.head);
    c.paramPrefix = strdup(paramPrefix != nullptr ? paramPrefix : "");
    c.terminateAfterTestrun = iGetBoolOpt(pi, "FMU.TerminateAfterTestrun", 0) != 0;
    c.sampling = Sampling_New(stepSize, name);
    VKTh_MutexInit(&c.mutex);
    if (const tFMUProxy *p = FMU_GetProxy(fmu->modelClass)) ifvars_shallow_copy(&c.ifVars, &p->vars);

    bool initialized = false;
    auto fail = [&]() -> tFMUSlave * {
        // A slave is terminated only once initialised: one that never got there is initialised
        // first (its answer does not matter any more).
        if (!initialized && !s->fatal) {
            fmu_Debug("%s->fmuInitializeSlave()\n", name);
            seen(s, f.InitializeSlave(c.component, 0, fmiFalse, 0));
        }
        if (!s->fatal) {
            fmu_Debug("%s->fmiTerminateSlave()\n", name);
            if (seen(s, f.TerminateSlave(c.component)) != fmiFatal) {
                fmu_Debug("%s->fmiFreeSlaveInstance()\n", name);
                f.FreeSlaveInstance(c.component);
            }
        }
        FMU_DelLiveInstance(c.component);
        fmu2_slave_free(&c);
        FMU_UnloadLibrary(fmu);
        return nullptr;
    };
    if (c.sampling == nullptr || c.paramPrefix == nullptr || c.mutex == nullptr || fmu2_build_class_vars(&c) != 0)
        return fail();

    if (iGetBoolOpt(pi, "FMU.Inputs.ShowInDDict", 0)) c.nDeclIn = slave_quants_setup(&c, FMUVarClass_Input, 0);
    if (iGetBoolOpt(pi, "FMU.Outputs.ShowInDDict", 0)) c.nDeclOut = slave_quants_setup(&c, FMUVarClass_Output, 0);
    if (iGetBoolOpt(pi, "FMU.Locals.ShowInDDict", 1)) c.nDeclLocal = slave_quants_setup(&c, FMUVarClass_Local, 0);

    if (Sampling_Init(c.sampling, iGetDblOpt(pi, "FMU.DeltaT", -1), iGetIntOpt(pi, "FMU.CycleOffset", 0)) < 0)
        return fail();
    if (fmu2_links_setup(&c) != 0) return fail();

    bool ok = true;
    {
        const tFMUParMappings mappings = fmu2_read_parmappings(fmu);
        for (int k : {FMUVarClass_FixedPar, FMUVarClass_Input}) ok &= fmu2_start_values(&c, k, inf, mappings);
        if (fmu_unsettable_keys_refused(&c, inf, mappings)) ok = false;
    }
    if (!ok) return fail();

    int failed = values2fmu(s, FMUVarClass_FixedPar);
    failed |= values2fmu(s, FMUVarClass_Input);
    if (s->fatal) {
        reportTransfer(s, EC_Init);
        return fail();
    }
    fmu_Debug("%s->fmuInitializeSlave()\n", name);
    const fmiStatus init = seen(s, f.InitializeSlave(c.component, 0, fmiFalse, 0));
    initialized = true;
    if (init != fmiOK && init != fmiWarning) {
        LogErrF(EC_Init, "FMU '%s': fmiInitializeSlave(%s) failed", fmu->name.c_str(), name);
        return fail();
    }
    failed |= fmu2values(s, FMUVarClass_Output);
    failed |= fmu2values(s, FMUVarClass_Local);
    if (failed != 0) {
        reportTransfer(s, EC_Init);
        return fail();
    }
    FMU_AddInstanceMapping(c.component, &c.head);
    return &c.head;
}
