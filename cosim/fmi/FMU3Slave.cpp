// One instance of an FMI 3.0 co-simulation FMU: instantiated and initialised with start and
// parameter values at the test-run start, then once per cycle its inputs fed from its links,
// changed tunable parameters sent, stepped as its sampling object decides (with the event mode
// when the FMU asks for it), its outputs and locals read back and forwarded. Every FMI call is
// first tested against the FMI 3.0 state table and the state advanced from the call's status.
// New and Delete run in the test-run start and end threads; Calc in the owner's cycle under the
// instance's mutex, allocating nothing (String and Binary cells keep their buffers).
#include "cosim/fmi/FMU3Slave.h"

#include "core/cycle/Sampling.h"
#include "core/dict/DataDict.h"
#include "core/expr/UDF.h"
#include "core/rt/InfoUtils.h"
#include "core/rt/Log.h"
#include "core/rt/VKThread.h"
#include "infofile/Info.h"

#include <uriparser/Uri.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

void trace(const tFMU3Slave *s, const char *call)
{
    if (_FMUDebug) fmu_Debug("%s->%s()\n", s->c.instanceName, call);
}

const tFMI3Funcs &funcs(const tFMU3Slave *s)
{
    return s->c.fmu->fmi3;
}

// One call when the state permits it; the state advanced from its status. false when it was
// not permitted (and not made).
template <class F>
bool call(tFMU3Slave *s, int callId, const char *name, F &&fn)
{
    if (!fmi3_is_valid_call(s->c.fmiState, callId)) return false;
    trace(s, name);
    const fmi3Status st = fn();
    s->c.fmiState = fmi3StateMachine(s->c.fmiState, callId, st, s->afterInit);
    return true;
}

// The FMI 3.0 log callback: the message arrives formatted; the FMI 2.0 logger does the rest
// (the instance record is the environment, the live-instance table finds its FMU).
void callback_logger3(fmi3InstanceEnvironment env, fmi3Status status, fmi3String category, fmi3String message)
{
    const auto *s = static_cast<const tFMU3Slave *>(env);
    callback_logger(env, s != nullptr ? s->c.instanceName : "", static_cast<fmi2Status>(status), category,
                    "%s", message != nullptr ? message : "");
}

bool listsClock(const tFMUVar &var, unsigned clockVR)
{
    for (int i = 0; i < var.nClocks; ++i)
        if (var.clocks[i] == clockVR) return true;
    return false;
}

// The start text of a Binary variable as bytes: two hexadecimal digits each (whitespace between
// them allowed). false for a text of another form.
bool hexBytes(const std::string &text, std::string &bytes)
{
    bytes.clear();
    int hi = -1;
    for (char ch : text) {
        if (ch == ' ' || ch == '\t' || ch == '\n' || ch == '\r') {
            if (hi >= 0) return false;
            continue;
        }
        int d = ch >= '0' && ch <= '9' ? ch - '0' : ch >= 'a' && ch <= 'f' ? ch - 'a' + 10
                : ch >= 'A' && ch <= 'F' ? ch - 'A' + 10 : -1;
        if (d < 0) return false;
        if (hi < 0) {
            hi = d;
        } else {
            bytes.push_back(static_cast<char>(hi * 16 + d));
            hi = -1;
        }
    }
    return hi < 0;
}

// One value of one cell to the FMU (set) or from it; the status of the call.
fmi3Status exchange(tFMU3Slave *s, tFMUSlaveVar &v, bool set)
{
    const tFMI3Funcs &f = funcs(s);
    fmi3Instance in = s->c.component;
    const fmi3ValueReference vr = v.var->vr;
    tFMUCell &c = v.value;
    switch (v.var->type) {
    case FMUType_Float32:
        return set ? f.SetFloat32(in, &vr, 1, &c.f, 1) : f.GetFloat32(in, &vr, 1, &c.f, 1);
    case FMUType_Float64:
        return set ? f.SetFloat64(in, &vr, 1, &c.d, 1) : f.GetFloat64(in, &vr, 1, &c.d, 1);
    case FMUType_Int8:
        return set ? f.SetInt8(in, &vr, 1, &c.i8, 1) : f.GetInt8(in, &vr, 1, &c.i8, 1);
    case FMUType_UInt8:
        return set ? f.SetUInt8(in, &vr, 1, &c.u8, 1) : f.GetUInt8(in, &vr, 1, &c.u8, 1);
    case FMUType_Int16:
        return set ? f.SetInt16(in, &vr, 1, &c.i16, 1) : f.GetInt16(in, &vr, 1, &c.i16, 1);
    case FMUType_UInt16:
        return set ? f.SetUInt16(in, &vr, 1, &c.u16, 1) : f.GetUInt16(in, &vr, 1, &c.u16, 1);
    case FMUType_Int32:
        return set ? f.SetInt32(in, &vr, 1, &c.i, 1) : f.GetInt32(in, &vr, 1, &c.i, 1);
    case FMUType_UInt32:
        return set ? f.SetUInt32(in, &vr, 1, &c.u32, 1) : f.GetUInt32(in, &vr, 1, &c.u32, 1);
    case FMUType_Int64:
    case FMUType_Enumeration:
        return set ? f.SetInt64(in, &vr, 1, &c.l, 1) : f.GetInt64(in, &vr, 1, &c.l, 1);
    case FMUType_UInt64:
        return set ? f.SetUInt64(in, &vr, 1, &c.u64, 1) : f.GetUInt64(in, &vr, 1, &c.u64, 1);
    case FMUType_Boolean: {
        fmi3Boolean b = c.u8 != 0;
        const fmi3Status st = set ? f.SetBoolean(in, &vr, 1, &b, 1) : f.GetBoolean(in, &vr, 1, &b, 1);
        if (!set) {
            c.l = 0;
            c.u8 = b ? 1 : 0;
        }
        return st;
    }
    case FMUType_String: {
        if (set) {
            fmi3String text = c.s;
            return f.SetString(in, &vr, 1, &text, 1);
        }
        fmi3String text = nullptr;
        const fmi3Status st = f.GetString(in, &vr, 1, &text, 1);
        fmu_cell_put(&v, text, text != nullptr ? strlen(text) : 0);
        return st;
    }
    case FMUType_Binary: {
        // The whole buffer with its size, both ways.
        if (set) {
            const size_t size = v.size;
            fmi3Binary bytes = reinterpret_cast<fmi3Binary>(c.s);
            return f.SetBinary(in, &vr, 1, &size, &bytes, 1);
        }
        size_t size = 0;
        fmi3Binary bytes = nullptr;
        const fmi3Status st = f.GetBinary(in, &vr, 1, &size, &bytes, 1);
        fmu_cell_put(&v, bytes, size);
        return st;
    }
    default: // Clock cells are not exchanged by value
        return fmi3OK;
    }
}

// The cells of a class to the FMU (set) or from it, only those of clock clockVR (0: all); in
// IntermediateUpdateMode only the variables that allow intermediate updates. 1 when a call
// changed the state (Error or Fatal), else 0.
int exchangeClass(tFMU3Slave *s, int varClass, unsigned clockVR, bool set)
{
    const int entry = s->c.fmiState;
    const int callId = set ? FMI3Call_Set : FMI3Call_Get;
    for (int i = 0; i < s->c.nClassVars[varClass]; ++i) {
        tFMUSlaveVar &v = s->c.classVars[varClass][i];
        const tFMUVar &var = *v.var;
        if (var.type == FMUType_Clock) continue;
        if (clockVR != 0 && !listsClock(var, clockVR)) continue;
        if (entry == FMI3_IntermediateUpdateMode && !var.intermediateUpdate) continue;
        const bool buffer = var.type == FMUType_String || var.type == FMUType_Binary;
        if (set && buffer && v.value.s == nullptr) continue;
        if (!fmi3_is_valid_call(s->c.fmiState, callId)) {
            if (!set && buffer) fmu_cell_put(&v, nullptr, 0);
            continue;
        }
        const fmi3Status st = exchange(s, v, set);
        s->c.fmiState = fmi3StateMachine(s->c.fmiState, callId, st, s->afterInit);
    }
    return s->c.fmiState != entry ? 1 : 0;
}

int values2fmu(tFMU3Slave *s, int varClass, unsigned clockVR = 0)
{
    return exchangeClass(s, varClass, clockVR, true);
}
int fmu2values(tFMU3Slave *s, int varClass, unsigned clockVR = 0)
{
    return exchangeClass(s, varClass, clockVR, false);
}

// The event iteration: from StepMode into EventMode, the inputs sent, fmi3UpdateDiscreteStates
// until the FMU needs no more, back to StepMode. Bounded: an FMU that never ends its iteration
// would hang the cycle. 0, or -1.
int slave_handle_event(tFMU3Slave *s)
{
    if (_FMUDebug) fmu_Debug("encountered Event at: %f\n", s->c.time);
    const tFMI3Funcs &f = funcs(s);
    call(s, FMI3Call_EnterEventMode, "fmi3EnterEventMode", [&] { return f.EnterEventMode(s->c.component); });
    if (values2fmu(s, FMUVarClass_Input) != 0) return -1;
    if (s->nextEventTimeDefined && s->c.time + 1e-9 >= s->nextEventTime) s->nextEventTimeDefined = 0;
    for (int n = 0; n < s->maxEventIterations; ++n) {
        fmi3Boolean need = false, term = false, scratch = false, nextDefined = false;
        fmi3Float64 next = 0;
        if (!call(s, FMI3Call_UpdateDiscreteStates, "fmi3UpdateDiscreteStates", [&] {
                return f.UpdateDiscreteStates(s->c.component, &need, &term, &scratch, &scratch, &nextDefined, &next);
            }))
            return -1; // an Error or Fatal ended the iteration: it cannot go on
        s->discreteStatesNeedUpdate = need;
        s->terminateSimulation |= term;
        s->nextEventTimeDefined = nextDefined;
        s->nextEventTime = next;
        if (term) return -1;
        if (s->c.fmiState != FMI3_EventMode) return -1;
        if (!need) {
            call(s, FMI3Call_EnterStepMode, "fmi3EnterStepMode", [&] { return f.EnterStepMode(s->c.component); });
            return s->c.fmiState == FMI3_StepMode ? 0 : -1;
        }
    }
    LogErrF(EC_Sim, "FMU '%s': Event iteration not ended after %d fmi3UpdateDiscreteStates at T=%gs",
            s->c.instanceName, s->maxEventIterations, s->c.time);
    return -1;
}

// The intermediate-update callback, inside fmi3DoStep: the outputs that allow it read, the
// inputs that allow it sent; the step goes on in StepMode whatever they returned.
void callback_intermediate_update(fmi3InstanceEnvironment env, fmi3Float64, fmi3Boolean setRequested,
                                  fmi3Boolean getAllowed, fmi3Boolean, fmi3Boolean, fmi3Boolean *earlyReturnRequested,
                                  fmi3Float64 *)
{
    if (env == nullptr) return;
    auto *s = static_cast<tFMU3Slave *>(env);
    if (earlyReturnRequested != nullptr) *earlyReturnRequested = false;
    if (s->c.fmiState == FMI3_Fatal) return;
    s->c.fmiState = FMI3_IntermediateUpdateMode;
    if (getAllowed) fmu2values(s, FMUVarClass_Output);
    if (setRequested) values2fmu(s, FMUVarClass_Input);
    if (s->c.fmiState != FMI3_Fatal) s->c.fmiState = FMI3_StepMode;
}

int slave_do_step(void *arg, double step)
{
    auto *s = static_cast<tFMU3Slave *>(arg);
    const tFMI3Funcs &f = funcs(s);
    fmi3Boolean eventNeeded = false, term = false, early = false;
    fmi3Float64 last = 0;
    fmi3Status status = fmi3OK;
    call(s, FMI3Call_DoStep, "fmi3DoStep", [&] {
        return status = f.DoStep(s->c.component, s->c.time, step, true, &eventNeeded, &term, &early, &last);
    });
    s->eventHandlingNeeded = eventNeeded;
    s->terminateSimulation |= term;
    if (term) return -1; // no event mode for an FMU that asks to end
    if (s->c.fmiState != FMI3_StepMode) return -1;
    // Discard keeps the state, but the FMU did not get to the step's end; nor did one that
    // returned early (which the instantiation does not allow). The cycle's step is fixed and the
    // FMU's state is not rolled back: its time is no longer the simulation's, so the step failed
    // and the instance takes no further one.
    if (status == fmi3Discard || (early && last < s->c.time + step - 1e-9 * step)) {
        s->stepFailed = 1;
        return -1;
    }
    // A time event is due when the step reached it (the time the step began would handle it a
    // step late); the sum of the steps may fall short of it by rounding.
    s->c.time += step;
    const bool timeEvent = s->nextEventTimeDefined && s->c.time + 1e-9 * step >= s->nextEventTime;
    if ((eventNeeded || timeEvent) && slave_handle_event(s) != 0) return -1;
    return 0;
}

// Sets the inputs of a cycle with an FMU step: links, input expressions, changed tunables.
int slave_set_inputs(tFMU3Slave *s, void *ifBase)
{
    if (Sampling_GetNumSteps(s->c.sampling) < 1) return 0;
    if (interpret_links(s->c.inLinks, s->c.nInLinks, ifBase, FMULink_FMUVar) != 0) return -1;
    if (s->c.inputUDF != nullptr && UDF_EvalX(s->c.inputUDF, nullptr, ifBase) != 0) return -1;
    bool changed = false;
    for (int i = 0; i < s->c.nClassVars[FMUVarClass_TunablePar]; ++i) {
        tFMUSlaveVar &v = s->c.classVars[FMUVarClass_TunablePar][i];
        bool differs;
        switch (v.var->type) {
        case FMUType_String:
            differs = v.value.s != nullptr && v.prev.s != nullptr && strcmp(v.value.s, v.prev.s) != 0;
            if (differs) {
                free(v.prev.s);
                v.prev.s = strdup(v.value.s);
            }
            break;
        case FMUType_Binary:
        case FMUType_Clock:
            differs = false;
            break;
        case FMUType_Float32:
            differs = !(v.value.f == v.prev.f);
            v.prev.f = v.value.f;
            break;
        case FMUType_Float64:
            differs = !(v.value.d == v.prev.d);
            v.prev.d = v.value.d;
            break;
        default: // the integer widths: the whole cell, whose unused bytes stay 0
            differs = v.value.u64 != v.prev.u64;
            v.prev.u64 = v.value.u64;
        }
        changed |= differs;
    }
    if (changed && values2fmu(s, FMUVarClass_TunablePar) != 0) return -1;
    return values2fmu(s, FMUVarClass_Input) != 0 ? -1 : 0;
}

int slave_forward_outputs(tFMU3Slave *s, void *ifBase)
{
    if (interpret_links(s->c.ifLinks, s->c.nIFLinks, ifBase, FMULink_IFVar) != 0) return -1;
    if (interpret_links(s->c.ddictLinks, s->c.nDDictLinks, ifBase, FMULink_DDict) != 0) return -1;
    if (s->c.outputUDF != nullptr && UDF_EvalX(s->c.outputUDF, nullptr, ifBase) != 0) return -1;
    return 0;
}

void slave_free(tFMU3Slave *s)
{
    tFMU2Slave &c = s->c;
    const int declared[FMUVarClass_N] = {0, 0, c.nDeclPar, 0, c.nDeclIn, c.nDeclOut, c.nDeclLocal};
    for (int k = 0; k < FMUVarClass_N; ++k)
        if (declared[k] != 0) slave_quants_setup(&c, k, 1);
    free(c.ifVars.ifVars);
    for (int k = 0; k < FMUVarClass_N; ++k) {
        for (int i = 0; i < c.nClassVars[k]; ++i) {
            tFMUSlaveVar &v = c.classVars[k][i];
            if (v.var->type == FMUType_String || v.var->type == FMUType_Binary) {
                free(v.value.s);
                if (v.var->type == FMUType_String) free(v.prev.s);
            }
        }
        free(c.classVars[k]);
    }
    fmu2_links_free(&c);
    fmu3_clocks_free(s);
    if (s->cellMutex != nullptr) VKTh_MutexDestroy(&s->cellMutex);
    if (c.mutex != nullptr) VKTh_MutexDestroy(&c.mutex);
    Sampling_Delete(c.sampling);
    FMU_DelLiveInstance(s);
    free(c.paramPrefix);
    free(c.instanceName);
    free(s);
}

void terminate(tFMU3Slave *s)
{
    VKTh_MutexLock(&s->c.mutex);
    s->c.terminated = 1;
    VKTh_MutexUnlock(&s->c.mutex);
    if (fmu3_clocks_stop(s) != 0) {
        // A partition still runs in the FMU: freeing the instance under it would crash; the
        // instance and the record stay, the binary stays loaded.
        s->keepRecord = 1;
        return;
    }
    VKTh_MutexLock(&s->c.mutex);
    const tFMI3Funcs &f = funcs(s);
    call(s, FMI3Call_Terminate, "fmi3Terminate", [&] { return f.Terminate(s->c.component); });
    // After fmi3Fatal the FMU must not be called at all, not even to free the instance.
    if (s->c.fmiState != FMI3_Fatal) {
        trace(s, "fmi3FreeInstance");
        f.FreeInstance(s->c.component);
    }
    VKTh_MutexUnlock(&s->c.mutex);
    FMU_DelInstanceMapping(s->c.component);
    FMU_UnloadLibrary(s->c.fmu);
}

int FMU3Slave_Calc(tFMUSlave *head, double dt, void *ifBase)
{
    auto *s = reinterpret_cast<tFMU3Slave *>(head);
    if (s->c.fmiState != FMI3_StepMode || s->stepFailed) return -1;
    VKTh_MutexLock(&s->c.mutex);
    if (!s->c.terminated) {
        if (slave_set_inputs(s, ifBase) != 0) {
            VKTh_MutexUnlock(&s->c.mutex);
            return -1;
        }
        const double time0 = s->c.time;
        if (fmu_time_moves(dt) && Sampling_Step(s->c.sampling, dt, slave_do_step, s) != 0) {
            s->c.time = time0;
            LogErrF(EC_Sim, "FMU '%s': Calculation step failed at T=%gs,", s->c.instanceName, time0);
            VKTh_MutexUnlock(&s->c.mutex);
            return -1;
        }
        if (fmu2values(s, FMUVarClass_Output) != 0 || fmu2values(s, FMUVarClass_Local) != 0) {
            VKTh_MutexUnlock(&s->c.mutex);
            return -1;
        }
    }
    const int rc = slave_forward_outputs(s, ifBase);
    VKTh_MutexUnlock(&s->c.mutex);
    return rc;
}

void FMU3Slave_Delete(tFMUSlave *head, int atTestRunEnd)
{
    auto *s = reinterpret_cast<tFMU3Slave *>(head);
    if (atTestRunEnd) {
        if ((s->c.terminateAfterTestrun || s->terminateSimulation) && !s->c.terminated) terminate(s);
        return;
    }
    if (!s->c.terminated) terminate(s);
    if (s->c.context != nullptr)
        LogWarnF(EC_Init, "FMU '%s': Context pointer still set, potential memory leak?", s->c.instanceName);
    if (s->keepRecord) return;
    slave_free(s);
}

void FMU3Slave_SetContext(tFMUSlave *head, void *context)
{
    reinterpret_cast<tFMU3Slave *>(head)->c.context = context;
}

void *FMU3Slave_GetContext(tFMUSlave *head)
{
    return reinterpret_cast<tFMU3Slave *>(head)->c.context;
}

int FMU3Slave_SetAddr(tFMUSlave *head, const char *name, void *addr)
{
    auto *s = reinterpret_cast<tFMU3Slave *>(head);
    tFMUIFVar *v = FMU_LookupIFVar(&s->c.ifVars, name, 7);
    if (v == nullptr) {
        LogErrF(EC_Init, "FMU '%s': FMU_SetAddr(%s): No such variable", s->c.instanceName, name);
        return -1;
    }
    if (v->offset != 0) {
        LogErrF(EC_Init, "FMU '%s': FMU_SetAddr(%s): Variable was previously declared IF-relative",
                s->c.instanceName, name);
        return -1;
    }
    v->addr = addr;
    return 0;
}

bool exchanged3(int t)
{
    return t == FMUType_Boolean || t == FMUType_String || t == FMUType_Enumeration || t == FMUType_Clock ||
           (t >= FMUType_Float32 && t <= FMUType_Binary);
}

// The read and write handlers of a cell by type; false for a type without them.
bool handlers(int type, tDDictGetFunc &get, tDDictSetFunc &set)
{
    switch (type) {
    case FMUType_Float32: get = DDictGetFloat; set = DDictSetFloat; return true;
    case FMUType_Float64: get = DDictGetDouble; set = DDictSetDouble; return true;
    case FMUType_Boolean:
    case FMUType_Clock:
    case FMUType_Int8: get = DDictGetChar; set = DDictSetChar; return true;
    case FMUType_UInt8: get = DDictGetUChar; set = DDictSetUChar; return true;
    case FMUType_Int16: get = DDictGetShort; set = DDictSetShort; return true;
    case FMUType_UInt16: get = DDictGetUShort; set = DDictSetUShort; return true;
    case FMUType_Int32: get = DDictGetInt; set = DDictSetInt; return true;
    case FMUType_UInt32: get = DDictGetUInt; set = DDictSetUInt; return true;
    case FMUType_Int64:
    case FMUType_Enumeration: get = DDictGetLLong; set = DDictSetLLong; return true;
    case FMUType_UInt64: get = DDictGetULLong; set = DDictSetULLong; return true;
    default: return false;
    }
}

int buildClassVars(tFMU3Slave *s)
{
    tFMU2Slave &c = s->c;
    // A Clock variable gets a cell when it is triggered.
    auto triggered = [](const tFMUVar &v) { return v.intervalVariability == FMUInterval_Triggered; };
    auto wanted = [&](const tFMUVar &v) { return exchanged3(v.type) && (v.type != FMUType_Clock || triggered(v)); };
    for (const tFMUVar &v : c.fmu->vars)
        if (wanted(v)) c.nClassVars[v.varClass]++;
    for (int k = 0; k < FMUVarClass_N; ++k) {
        c.classVars[k] = static_cast<tFMUSlaveVar *>(calloc(c.nClassVars[k] + 1, sizeof(tFMUSlaveVar)));
        if (c.classVars[k] == nullptr) return -1;
        c.nClassVars[k] = 0;
    }
    for (const tFMUVar &v : c.fmu->vars) {
        if (!wanted(v)) continue;
        tFMUSlaveVar &sv = c.classVars[v.varClass][c.nClassVars[v.varClass]++];
        sv.var = &v;
        if (handlers(v.type, sv.get, sv.set)) sv.valuePtr = &sv.value;
    }
    return 0;
}

void setString(tFMUSlaveVar &v, const char *text)
{
    free(v.prev.s);
    fmu_cell_put(&v, text, strlen(text));
    v.prev.s = strdup(text);
}

// A number into a cell of its type's width, the rest of the cell 0.
void setNumber(tFMUSlaveVar &v, double x)
{
    v.value.u64 = 0;
    if (v.var->type == FMUType_Boolean || v.var->type == FMUType_Clock) x = x != 0;
    v.set(x, v.valuePtr);
    v.prev = v.value;
}

// Start values of a class, then the values of the model's parameter file; false when a
// parameter's key is a text or a mapped key is missing (reported).
bool startValues(tFMU3Slave *s, int varClass, tInfo *inf, const tFMUParMappings &mappings)
{
    tFMU2Slave &c = s->c;
    bool ok = true;
    for (int i = 0; i < c.nClassVars[varClass]; ++i) {
        tFMUSlaveVar &v = c.classVars[varClass][i];
        const tFMUVar &var = *v.var;
        const char *name = var.name.c_str();
        if (var.hasStart) {
            if (var.type == FMUType_String) {
                setString(v, var.startStr.c_str());
                fmu_Debug("Update param '%s' from start value: '%s'\n", name, v.value.s);
            } else if (var.type == FMUType_Binary) {
                std::string bytes;
                if (!hexBytes(var.startBin, bytes)) bytes = var.startBin;
                fmu_cell_put(&v, bytes.data(), bytes.size());
                fmu_Debug("Update param '%s' from start value: %zu bytes\n", name, v.size);
            } else if (var.type == FMUType_Int64 || var.type == FMUType_Enumeration) {
                v.value.l = v.prev.l = var.startInt; // exact: through a double it would round
                fmu_Debug("Update param '%s' from start value: %lld\n", name, (long long)v.value.l);
            } else if (var.type == FMUType_UInt64) {
                v.value.u64 = v.prev.u64 = var.startUInt;
                fmu_Debug("Update param '%s' from start value: %llu\n", name, (unsigned long long)v.value.u64);
            } else if (v.set != nullptr) {
                setNumber(v, var.start);
                fmu_Debug("Update param '%s' from start value: %g\n", name, v.get(v.valuePtr));
            }
        }
        if (!c.fmu->initParamStartValues || inf == nullptr) continue;
        const char *mapped = parmappings_map_key(mappings, name);
        const std::string key = mapped != nullptr ? mapped : std::string(c.paramPrefix) + "." + name;
        const int keyKind = InfoKeyKind(inf, key.c_str());
        if (keyKind == 1 && !parameterValueOk(c.instanceName, var, inf, key, true)) {
            ok = false;
            continue;
        }
        switch (keyKind) {
        case 1:
            switch (var.type) {
            case FMUType_String: {
                const char *text = iGetStr(inf, key.c_str());
                setString(v, text != nullptr ? text : "");
                fmu_Debug("Update param '%s' from '%s': %s\n", name, key.c_str(), v.value.s);
                break;
            }
            case FMUType_Binary:
                LogWarnF(EC_Init, "Parameter '%s' ignored; unexpected type %u", name, (unsigned)var.type);
                break;
            case FMUType_Boolean:
            case FMUType_Clock:
                setNumber(v, iGetBool(inf, key.c_str()) != 0);
                fmu_Debug("Update param '%s' from '%s': %d\n", name, key.c_str(), v.value.u8);
                break;
            case FMUType_Float32:
            case FMUType_Float64:
                setNumber(v, iGetDbl(inf, key.c_str()));
                fmu_Debug("Update param '%s' from '%s': %g\n", name, key.c_str(), v.get(v.valuePtr));
                break;
            case FMUType_Int64:
            case FMUType_Enumeration: {
                // every digit, the text read as parameterValueOk took it ("1e3" is 1000)
                int64_t n = 0;
                fmu_parse_value(iGetStr(inf, key.c_str()), var.type, true, true, nullptr, &n, nullptr);
                v.value.l = v.prev.l = n;
                fmu_Debug("Update param '%s' from '%s': %lld\n", name, key.c_str(), (long long)v.value.l);
                break;
            }
            case FMUType_UInt64: {
                int64_t n = 0;
                fmu_parse_value(iGetStr(inf, key.c_str()), var.type, true, true, nullptr, &n, nullptr);
                v.value.u64 = v.prev.u64 = (uint64_t)n;
                fmu_Debug("Update param '%s' from '%s': %llu\n", name, key.c_str(),
                          (unsigned long long)v.value.u64);
                break;
            }
            default:
                setNumber(v, (double)iGetLong(inf, key.c_str()));
                fmu_Debug("Update param '%s' from '%s': %g\n", name, key.c_str(), v.get(v.valuePtr));
            }
            break;
        case 2:
            LogErrF(EC_Init, "Parameter '%s': Invalid Info File entry '%s'", name, key.c_str());
            ok = false;
            break;
        default:
            if (mapped != nullptr) { // a key named on purpose: its absence is a fault
                parmappings_missing_key(c.fmu, c.instanceName, c.paramPrefix, name, mapped, inf);
                ok = false;
                break;
            }
            fmu_Debug("Update param '%s' from '%s': No Info File entry\n", name, key.c_str());
        }
    }
    return ok;
}

// The native path of the FMU's directory with "resources/" after it.
std::string resourcePath(const tFMU *fmu)
{
    std::string dir(fmu->resourceURI.size() + 1, '\0');
    if (uriUriStringToUnixFilenameA(fmu->resourceURI.c_str(), dir.data()) != URI_SUCCESS) dir = fmu->resourceURI;
    dir.resize(strlen(dir.c_str()));
    if (dir.empty() || dir.back() != '/') dir += '/';
    return dir + "resources/";
}

} // namespace

bool fmu3_call(tFMU3Slave *s, int callId, const char *name, fmi3Status (*fn)(tFMU3Slave *s, void *arg), void *arg)
{
    return call(s, callId, name, [&] { return fn(s, arg); });
}
int fmu3_exchange(tFMU3Slave *s, int varClass, unsigned clockVR, bool set)
{
    return exchangeClass(s, varClass, clockVR, set);
}
int fmu3_set_inputs(tFMU3Slave *s, void *ifBase)
{
    return slave_set_inputs(s, ifBase);
}
int fmu3_forward_outputs(tFMU3Slave *s, void *ifBase)
{
    return slave_forward_outputs(s, ifBase);
}
void fmu3_trace(const tFMU3Slave *s, const char *name)
{
    trace(s, name);
}

tFMUSlave *FMU3Slave_New(tFMU *fmu, const char *instanceSuffix, const char *paramPrefix, tInfo *inf,
                         double stepSize)
{
    char *name = nullptr;
    auto *s = static_cast<tFMU3Slave *>(fmu_slave_alloc(fmu, instanceSuffix, sizeof(tFMU3Slave), &name));
    if (s == nullptr) return nullptr;
    tFMU2Slave &c = s->c;
    c.fmu = fmu;
    c.instanceName = name;
    FMU_AddLiveInstance(s, fmu);
    const tFMI3Funcs &f = fmu->fmi3;
    const std::string resources = resourcePath(fmu);
    const bool se = fmu->scheduledExecution != 0;
    const bool eventMode = !se && fmu->useEventMode != 0;
    const char *how = se ? "fmi3InstantiateScheduledExecution" : "fmi3InstantiateCoSimulation";
    trace(s, how);
    if (se) {
        c.component = f.InstantiateScheduledExecution(name, fmu->guid.c_str(), resources.c_str(), false,
                                                      fmu->debugLogging != 0, s, callback_logger3,
                                                      fmu3_callback_clock_update, nullptr, nullptr);
    } else {
        fmi3IntermediateUpdateCallback iu =
            fmu->providesIntermediateUpdate ? callback_intermediate_update : nullptr;
        c.component = f.InstantiateCoSimulation(name, fmu->guid.c_str(), resources.c_str(), false,
                                                fmu->debugLogging != 0, eventMode, false,
                                                fmu->requiredIntermediateVR.data(),
                                                fmu->requiredIntermediateVR.size(), s, callback_logger3, iu);
    }
    fmu_Debug("%s->%s() = %p\n", name, how, c.component);
    if (c.component == nullptr) {
        // Without a word the owner would only see a missing instance.
        LogErrF(EC_Init, "FMU '%s': %s(%s) returned no instance", fmu->name.c_str(), how, name);
        FMU_DelLiveInstance(s);
        free(name);
        free(s);
        FMU_UnloadLibrary(fmu);
        return nullptr;
    }

    c.head = tFMUSlave{se ? FMU3Slave_ClockCheck : FMU3Slave_Calc, FMU3Slave_Delete,
                       FMU3Slave_SetContext, FMU3Slave_GetContext, FMU3Slave_SetAddr, 0};
    c.paramPrefix = strdup(paramPrefix != nullptr ? paramPrefix : "");
    tInfo *pi = fmu->pluginfo;
    c.terminateAfterTestrun = iGetBoolOpt(pi, "FMU.TerminateAfterTestrun", 0) != 0;
    // A count below 1 or a word is refused naming key, value and file (-5 was taken as 1).
    const bool iterationsOk =
        iGetIntIn(pi, "FMU.MaxEventIterations", 1000, 1, INT_MAX, &s->maxEventIterations) >= 0;
    // How long a clock check waits for the partition it is due to read the outputs of [s].
    const bool timeoutOk = iGetNumIn(pi, "FMU.PartitionTimeout", 1, 0.001, 3600, &s->partitionTimeout) >= 0;
    s->lastCheckMoved = -1;
    c.time = 0;
    c.fmiState = FMI3_Instantiated;
    s->afterInit = se ? FMI3_ClockActivationMode : eventMode ? FMI3_EventMode : FMI3_StepMode;
    VKTh_MutexInit(&s->cellMutex);
    c.sampling = Sampling_New(stepSize, name);
    VKTh_MutexInit(&c.mutex);
    if (const tFMUProxy *p = FMU_GetProxy(fmu->modelClass)) ifvars_shallow_copy(&c.ifVars, &p->vars);

    auto fail = [&]() -> tFMUSlave * {
        if (c.fmiState != FMI3_Fatal) {
            trace(s, "fmi3FreeInstance");
            f.FreeInstance(c.component);
        }
        slave_free(s);
        FMU_UnloadLibrary(fmu);
        return nullptr;
    };
    if (!iterationsOk || !timeoutOk || c.sampling == nullptr || c.mutex == nullptr || s->cellMutex == nullptr ||
        buildClassVars(s) != 0)
        return fail();

    if (iGetBoolOpt(pi, "FMU.Inputs.ShowInDDict", 0)) c.nDeclIn = slave_quants_setup(&c, FMUVarClass_Input, 0);
    if (iGetBoolOpt(pi, "FMU.Outputs.ShowInDDict", 0)) c.nDeclOut = slave_quants_setup(&c, FMUVarClass_Output, 0);
    if (iGetBoolOpt(pi, "FMU.Tunables.ShowInDDict", 1))
        c.nDeclPar = slave_quants_setup(&c, FMUVarClass_TunablePar, 0);
    if (iGetBoolOpt(pi, "FMU.Locals.ShowInDDict", 1)) c.nDeclLocal = slave_quants_setup(&c, FMUVarClass_Local, 0);

    if (Sampling_Init(c.sampling, iGetDblOpt(pi, "FMU.DeltaT", -1), iGetIntOpt(pi, "FMU.CycleOffset", 0)) < 0)
        return fail();
    if (fmu2_links_setup(&c) != 0) return fail();

    const tFMUParMappings mappings = fmu2_read_parmappings(fmu);
    bool ok = true;
    for (int k : {FMUVarClass_FixedPar, FMUVarClass_TunablePar, FMUVarClass_Input}) ok &= startValues(s, k, inf, mappings);
    if (fmu_unsettable_keys_refused(&c, inf, mappings)) ok = false;
    if (!ok) return fail();

    if (fmu->initParamValuesEarly) {
        values2fmu(s, FMUVarClass_FixedPar);
        values2fmu(s, FMUVarClass_TunablePar);
    }
    call(s, FMI3Call_EnterInitializationMode, "fmi3EnterInitializationMode",
         [&] { return f.EnterInitializationMode(c.component, false, 0, 0, false, 0); });
    if (c.fmiState != FMI3_InitializationMode) {
        LogErrF(EC_Init, "FMU '%s': fmi3EnterInitializationMode(%s) failed", fmu->name.c_str(), name);
        return fail();
    }
    if (!fmu->initParamValuesEarly) {
        values2fmu(s, FMUVarClass_FixedPar);
        values2fmu(s, FMUVarClass_TunablePar);
    }
    values2fmu(s, FMUVarClass_Input);
    fmu2values(s, FMUVarClass_CalcPar);
    fmu2values(s, FMUVarClass_Output);
    fmu2values(s, FMUVarClass_Local);
    fmu3_clocks_setup(s);
    call(s, FMI3Call_ExitInitializationMode, "fmi3ExitInitializationMode",
         [&] { return f.ExitInitializationMode(c.component); });
    if (c.fmiState == FMI3_EventMode && s->afterInit == FMI3_EventMode) {
        if (slave_handle_event(s) != 0) {
            LogErrF(EC_Init, "FMU '%s': FMI3ExitInitializationMode(%s) failed", fmu->name.c_str(), name);
            call(s, FMI3Call_Terminate, "fmi3Terminate", [&] { return f.Terminate(c.component); });
            return fail();
        }
    }
    if (c.fmiState != (se ? FMI3_ClockActivationMode : FMI3_StepMode)) {
        LogErrF(EC_Init, "FMU '%s': FMI3ExitInitializationMode(%s) failed", fmu->name.c_str(), name);
        return fail();
    }
    if (se && fmu3_clocks_start(s) != 0) {
        call(s, FMI3Call_Terminate, "fmi3Terminate", [&] { return f.Terminate(c.component); });
        if (fmu3_clocks_stop(s) != 0) return nullptr; // a worker outlived its end: nothing can be freed
        return fail();
    }
    FMU_AddInstanceMapping(c.component, &c.head);
    return &c.head;
}
