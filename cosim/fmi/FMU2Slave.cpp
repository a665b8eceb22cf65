// One instance of an FMI 2.0 co-simulation FMU: instantiated and initialised with start and
// parameter values at the test-run start, then once per cycle its inputs fed from its links,
// changed tunable parameters sent, stepped as its sampling object decides, its outputs and locals
// read back and forwarded; every FMI call first tested against the calls the FMI 2.0 state
// machine permits in the current state, and the state advanced from the call's status. New and
// Delete run in the test-run start and end threads; Calc in the owner's cycle under the
// instance's mutex, allocating nothing but the copies of String values.
#include "cosim/fmi/FMU2Slave.h"
#include "cosim/fmi/FMU_OSMP.h"

#include "core/cycle/Sampling.h"
#include "core/dict/DataDict.h"
#include "core/expr/UDF.h"
#include "core/rt/InfoUtils.h"
#include "core/rt/Log.h"
#include "core/rt/VKThread.h"
#include "infofile/Info.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

// Groups of calls of the state machine (cosim/fmi/FMU2Slave.h).
enum tCall {
    // The values are the column indices of NextOnOK, so a new or moved group needs the same change
    // in every row of the table.
    C_Setup = FMI2Call_Setup,
    C_EnterInit = FMI2Call_EnterInit,
    C_ExitInit = FMI2Call_ExitInit,
    C_Terminate = FMI2Call_Terminate,
    C_Get = FMI2Call_Get,
    C_Set = FMI2Call_Set,
    C_DoStep = FMI2Call_DoStep,
    C_Cancel = FMI2Call_Cancel
};

// The state a permitted call leads to on fmi2OK or fmi2Warning; -1: not permitted.
const int NextOnOK[9][8] = {
    //  Setup EnterInit ExitInit Terminate Get Set DoStep Cancel
    {0, 1, -1, -1, -1, 0, -1, -1},   // Instantiated
    {-1, -1, 2, -1, 1, 1, -1, -1},   // InitializationMode
    {-1, -1, -1, 6, 2, 2, 2, -1},    // StepComplete
    {-1, -1, -1, -1, -1, -1, -1, 5}, // StepInProgress
    {-1, -1, -1, 6, 4, -1, -1, -1},  // StepFailed
    {-1, -1, -1, -1, 5, -1, -1, -1}, // StepCanceled
    {-1, -1, -1, -1, 6, -1, -1, -1}, // Terminated
    {-1, -1, -1, -1, 7, -1, -1, -1}, // Error
    {-1, -1, -1, -1, -1, -1, -1, -1}, // Fatal
};

// Only the state is range-checked here; call must already lie in 0..7. Example: DoStep (6) in
// InitializationMode (1) finds -1 in the table and is refused.
bool is_valid_call(int state, int call)
{
    return state >= 0 && state <= FMI2_Fatal && NextOnOK[state][call] >= 0;
}

// Expects a call that is_valid_call has permitted; for any other, fmi2OK would return the table's
// -1 as the new state.
int fmi2StateMachine(int state, int call, fmi2Status status)
{
    switch (status) {
    case fmi2OK:
    case fmi2Warning:
        return NextOnOK[state][call];
    case fmi2Discard:
        // A discarded fmi2Set* leaves the state as it was, so the instance goes on. A discarded
        // step leads to StepFailed, from which the table still permits Terminate and Get. For
        // every other group fmi2Discard counts as fatal.
        return call == C_Set ? state : call == C_DoStep ? FMI2_StepFailed : FMI2_Fatal;
    case fmi2Error:
        return FMI2_Error;
    // Only a step may be pending. StepInProgress then permits nothing but Cancel.
    case fmi2Pending:
        return call == C_DoStep ? FMI2_StepInProgress : FMI2_Fatal;
    // Takes fmi2Fatal and also any number outside the status enumeration. The Fatal row of the
    // table is all -1, so no guarded call gets through afterwards.
    default:
        return FMI2_Fatal;
    }
}

void trace(const tFMU2Slave *s, const char *call)
{
    if (_FMUDebug) fmu_Debug("%s->%s()\n", s->instanceName, call);
}

// One call of a group when the state permits it; the state advanced from its status. false when
// it was not permitted.
template <class F>
bool call(tFMU2Slave *s, int group, const char *name, F &&fn)
{
    // fn is not run when the state forbids the group. The FMU's status is not returned either:
    // callers find a failure by looking at s->fmiState, as true says only that the call was made.
    if (!is_valid_call(s->fmiState, group)) return false;
    trace(s, name);
    s->fmiState = fmi2StateMachine(s->fmiState, group, fn());
    return true;
}

// Sends the values of one class; 1 when the state changed meanwhile.
int slave_values2fmu(tFMU2Slave *s, int varClass)
{
    // On fmi2OK a Set leads back to the same state in all three states that permit it, so a
    // difference at the end means a failed call. After an fmi2Error the state permits no Set, and
    // the remaining variables are skipped without further calls. A discarded value does not show
    // in the result.
    const int state0 = s->fmiState;
    const tFMI2Funcs &f = s->fmu->fmi2;
    for (int i = 0; i < s->nClassVars[varClass]; ++i) {
        tFMUSlaveVar *v = &s->classVars[varClass][i];
        const fmi2ValueReference vr = v->var->vr;
        switch (v->var->type) {
        case FMUType_Real:
            call(s, C_Set, "fmi2SetReal", [&] { return f.SetReal(s->component, &vr, 1, &v->value.d); });
            break;
        case FMUType_Integer:
        // Enumerations have no access functions of their own in FMI 2.0; they travel as Integer,
        // through the low 32 bits of the cell.
        case FMUType_Enumeration:
            call(s, C_Set, "fmi2SetInteger",
                 [&] { return f.SetInteger(s->component, &vr, 1, &v->value.i); });
            break;
        case FMUType_Boolean:
            call(s, C_Set, "fmi2SetBoolean",
                 [&] { return f.SetBoolean(s->component, &vr, 1, &v->value.i); });
            break;
        case FMUType_String:
            // A String cell without a value is left out, so the FMU is never handed a NULL text
            // and keeps the one it has.
            if (v->value.s != nullptr)
                call(s, C_Set, "fmi2SetString", [&] {
                    // fmi2SetString wants the address of an array of const pointers; the local
                    // serves as that array of one element.
                    const fmi2String str = v->value.s;
                    return f.SetString(s->component, &vr, 1, &str);
                });
            break;
        default:
            break;
        }
    }
    return s->fmiState != state0;
}

// Reads the values of one class; 1 when the state changed meanwhile.
int slave_fmu2values(tFMU2Slave *s, int varClass)
{
    // The same test as in slave_values2fmu: in each state that permits Get, fmi2OK keeps the
    // state, so a change marks a failed read.
    const int state0 = s->fmiState;
    const tFMI2Funcs &f = s->fmu->fmi2;
    for (int i = 0; i < s->nClassVars[varClass]; ++i) {
        tFMUSlaveVar *v = &s->classVars[varClass][i];
        const fmi2ValueReference vr = v->var->vr;
        switch (v->var->type) {
        case FMUType_Real:
            call(s, C_Get, "fmi2GetReal", [&] { return f.GetReal(s->component, &vr, 1, &v->value.d); });
            break;
        case FMUType_Integer:
        case FMUType_Enumeration:
            call(s, C_Get, "fmi2GetInteger",
                 [&] { return f.GetInteger(s->component, &vr, 1, &v->value.i); });
            break;
        case FMUType_Boolean:
            call(s, C_Get, "fmi2GetBoolean",
                 [&] { return f.GetBoolean(s->component, &vr, 1, &v->value.i); });
            break;
        case FMUType_String: {
            // The text stays the FMU's memory and by the standard need only last until the next
            // call into it, so it is copied into the cell before the loop goes on. When the state
            // forbids the call, got stays NULL and the cell ends up holding no value.
            fmi2String got = nullptr;
            if (!call(s, C_Get, "fmi2GetString", [&] { return f.GetString(s->component, &vr, 1, &got); }))
                got = nullptr;
            fmu_cell_put(v, got, got != nullptr ? strlen(got) : 0);
            break;
        }
        default:
            break;
        }
    }
    return s->fmiState != state0;
}

// The callback FMU2Slave_Calc gives to Sampling_Step, with h as the communication step size in
// seconds. The fmi2True promises the FMU that it will not be asked to return to a time before the
// current point.
int FMU2Slave_Step(void *arg, double h)
{
    auto *s = static_cast<tFMU2Slave *>(arg);
    const tFMI2Funcs &f = s->fmu->fmi2;
    call(s, C_DoStep, "fmi2DoStep", [&] { return f.DoStep(s->component, s->time, h, fmi2True); });
    // A discarded, pending or failed step leaves StepComplete and returns -1 with the time
    // untouched. Only a completed step advances it: at 0.02 s with h = 0.01 the next step starts
    // at 0.03 s.
    if (s->fmiState != FMI2_StepComplete) return -1;
    s->time += h;
    return 0;
}

// Tunable parameters that changed since they were last sent; their values become the sent ones.
bool tunablesChanged(tFMU2Slave *s)
{
    // One difference makes the caller send the whole class, not just the changed variable. The
    // loop still runs to the end, as every prev must be brought up to date; otherwise a second
    // change would cause another sending in the next cycle.
    bool changed = false;
    for (int i = 0; i < s->nClassVars[FMUVarClass_TunablePar]; ++i) {
        tFMUSlaveVar *v = &s->classVars[FMUVarClass_TunablePar][i];
        bool differs = false;
        switch (v->var->type) {
        case FMUType_Real:
            // A NaN never equals itself, so a parameter holding one counts as changed in every
            // cycle.
            differs = !(v->value.d == v->prev.d);
            if (differs) v->prev.d = v->value.d;
            break;
        case FMUType_String:
            differs = v->value.s != nullptr && v->prev.s != nullptr && std::strcmp(v->value.s, v->prev.s) != 0;
            if (differs) {
                free(v->prev.s);
                v->prev.s = strdup(v->value.s);
            }
            break;
        // Integer, Enumeration and Boolean are compared by the low 32 bits, the part that is sent.
        default:
            differs = v->value.i != v->prev.i;
            if (differs) v->prev.i = v->value.i;
        }
        changed |= differs;
    }
    return changed;
}

// ---- sensor-model messages ----

void osmp_release(tFMUOSMPEntry *e)
{
    // The release function is called only for a message that is held, which makes a second release
    // harmless. The cells are set again after clearing, so that they follow the entry's now empty
    // data and size.
    if (e->data != nullptr) e->release(e->data);
    e->data = nullptr;
    e->size = 0;
    FMU_OSMPSetCells(e);
}

// A new message from each entry (the one held released first), its cells set for the links.
void osmp_create(tFMUOSMPEntry **entries, int n)
{
    for (int i = 0; i < n; ++i) {
        tFMUOSMPEntry *e = entries[i];
        if (e == nullptr) continue;
        // create overwrites data and size, so a message still held must be given back first or its
        // memory would be lost.
        osmp_release(e);
        e->create(&e->data, &e->size);
        FMU_OSMPSetCells(e);
    }
}

// The FMU's variable that fed a cell of an output entry, for messages.
const char *osmpOutVarName(const tFMU2Slave *s, const int32_t *cell)
{
    // Finds the name backwards: the link whose destination is this very cell has the FMU variable
    // as its source.
    for (int i = 0; i < s->nOSMPOutLinks; ++i)
        if (s->osmpOutLinks[i].dst == cell) return s->osmpOutLinks[i].src.fmuVar->var->name.c_str();
    return "(unlinked)";
}

// Hands every connected output what the FMU announced. Address and size are the FMU's word, not
// to be trusted: a size without an address, a negative size or one above FMU.OSMP.MaxSize fails
// the cycle before anything is read. 0, or -1 after logging.
int osmp_receive(tFMU2Slave *s)
{
    const tFMUOSMPConn *c = s->fmu->osmp;
    for (int i = 0; i < c->nOutputs; ++i) {
        const tFMUOSMPOutEntry *e = c->outputs[i];
        if (e == nullptr) continue;
        const void *data = FMU_OSMPAddress(e->cell);
        const int size = e->cell[OSMPCell_Size];
        const char *why = nullptr;
        int cell = OSMPCell_Size; // the variable the message names
        // The order matters for the wording: a negative size is named before the address is looked
        // at. Size 0 passes at any address, NULL included, and a size equal to maxSize is still
        // accepted.
        if (size < 0) {
            why = "negative size";
        } else if (size > 0 && data == nullptr) {
            why = "size at address NULL";
            // Here the address is at fault, so the message names the variable behind an address
            // cell instead of the size.
            cell = OSMPCell_Lo;
        } else if (size > c->maxSize) {
            why = "size above FMU.OSMP.MaxSize";
        }
        if (why != nullptr) {
            LogErrF(EC_Sim, "FMU '%s', %s: %s (%d bytes, at most %d)", s->instanceName,
                    osmpOutVarName(s, &e->cell[cell]), why, size, c->maxSize);
            return -1;
        }
        // Each entry is handed over as soon as it has passed, so the outputs before a faulty one
        // have already been received when -1 is returned.
        e->receive(data, size);
    }
    return 0;
}

// Stops at the first failure, leaving the destinations after it with their former values. The
// sensor-model links must run before osmp_receive, because they fill the address and size cells it
// reads.
int slave_forward_outputs(tFMU2Slave *s, void *ifBase)
{
    if (interpret_links(s->ifLinks, s->nIFLinks, ifBase, FMULink_IFVar) != 0) return -1;
    if (interpret_links(s->ddictLinks, s->nDDictLinks, ifBase, FMULink_DDict) != 0) return -1;
    if (interpret_links(s->osmpOutLinks, s->nOSMPOutLinks, ifBase, FMULink_OSMPCell) != 0) return -1;
    if (s->outputUDF != nullptr && UDF_EvalX(s->outputUDF, nullptr, ifBase) != 0) return -1;
    if (s->fmu->osmp != nullptr && osmp_receive(s) != 0) return -1;
    return 0;
}

// Needs s->fmu still alive, as the entries and variable types are read through it. The FMU's own
// instance must be gone already; this frees only the slave's side.
void slave_free(tFMU2Slave *s)
{
    // The quantities stay in the dictionary, but no longer reach freed memory.
    const int declared[FMUVarClass_N] = {0, 0, s->nDeclPar, 0, s->nDeclIn, s->nDeclOut, s->nDeclLocal};
    for (int c = 0; c < FMUVarClass_N; ++c)
        if (declared[c] != 0) slave_quants_setup(s, c, 1);
    // Only the table itself is this instance's copy; the names in it are shared and stay.
    free(s->ifVars.ifVars);
    if (const tFMUOSMPConn *oc = s->fmu->osmp) {
        for (int i = 0; i < oc->nInputs; ++i)
            if (oc->inputs[i] != nullptr) osmp_release(oc->inputs[i]);
        for (int i = 0; i < oc->nConfigs; ++i) // held only when the initialisation failed
            if (oc->configs[i] != nullptr) osmp_release(oc->configs[i]);
    }
    for (int c = 0; c < FMUVarClass_N; ++c) {
        for (int i = 0; i < s->nClassVars[c]; ++i) {
            tFMUSlaveVar &v = s->classVars[c][i];
            // Only String cells own buffers here. In other cells the same bytes hold a number,
            // which must not reach free().
            if (v.var->type == FMUType_String) {
                free(v.value.s);
                free(v.prev.s);
            }
        }
        free(s->classVars[c]);
    }
    fmu2_links_free(s);
    if (s->mutex != nullptr) VKTh_MutexDestroy(&s->mutex);
    Sampling_Delete(s->sampling);
    // The record has to leave the list of live instances before its memory is freed.
    FMU_DelLiveInstance(s);
    free(s->paramPrefix);
    free(s->instanceName);
    free(s);
}

// Terminates the FMU side and gives back its binary: the end of the instance's FMU work.
void terminate(tFMU2Slave *s)
{
    // Keeps the FMU from being torn down in the middle of a running FMU2Slave_Calc. The mutex can
    // be tested for NULL but is expected to exist for a finished instance.
    if (s->mutex != nullptr) VKTh_MutexLock(&s->mutex);
    s->terminated = 1;
    const tFMI2Funcs &f = s->fmu->fmi2;
    // The table permits this only from StepComplete and StepFailed. From Error or StepCanceled,
    // for example, the call is left out and the instance is freed directly.
    call(s, C_Terminate, "fmi2Terminate", [&] { return f.Terminate(s->component); });
    // After fmi2Fatal the FMU must not be called at all.
    if (s->fmiState != FMI2_Fatal) {
        trace(s, "fmi2FreeInstance");
        f.FreeInstance(s->component);
    }
    if (s->mutex != nullptr) VKTh_MutexUnlock(&s->mutex);
    FMU_DelInstanceMapping(s->component);
    // Has to come last: the function pointers in f lead into the library, and FreeInstance above
    // still needs it.
    FMU_UnloadLibrary(s->fmu);
}

// The cast is valid because head is the first member of tFMU2Slave. Returns 0, or -1 when the
// cycle failed; every exit after the lock must release the mutex.
int FMU2Slave_Calc(tFMUSlave *head, double dt, void *ifBase)
{
    auto *s = reinterpret_cast<tFMU2Slave *>(head);
    // After a failed FMU call the state is no longer StepComplete, so later cycles end here
    // without touching the FMU again.
    if (s->fmiState != FMI2_StepComplete) return -1;
    VKTh_MutexLock(&s->mutex);
    int rc = 0;
    // Tested again under the mutex: the test-run end may have terminated the FMU between the state
    // test above and the lock. The FMU is then left alone and the values last read are forwarded
    // once more.
    if (!s->terminated) {
        const bool moves = fmu_time_moves(dt);
        // In a cycle where time moves but the sampling object has no step due, the inputs are
        // neither evaluated nor sent. Without time movement they are exchanged although no step
        // follows.
        if (!moves || Sampling_GetNumSteps(s->sampling) > 0) {
            // The new messages must exist before the input links run, since those links can read
            // the entries' cells.
            if (s->fmu->osmp != nullptr) osmp_create(s->fmu->osmp->inputs, s->fmu->osmp->nInputs);
            // The order is fixed by the short circuit: links, then the input program, then changed
            // tunables, then the inputs. The program can thus work on what the links wrote, and
            // the FMU receives the result of both.
            if (interpret_links(s->inLinks, s->nInLinks, ifBase, FMULink_FMUVar) != 0 ||
                (s->inputUDF != nullptr && UDF_EvalX(s->inputUDF, nullptr, ifBase) != 0) ||
                (tunablesChanged(s) && slave_values2fmu(s, FMUVarClass_TunablePar)) ||
                slave_values2fmu(s, FMUVarClass_Input)) {
                VKTh_MutexUnlock(&s->mutex);
                return -1;
            }
        }
        // One cycle may take several steps. If the second of two 0.005 s steps from 1.000 s fails,
        // s->time already stands at 1.005 s and is put back to 1.000 s, the time the message
        // names.
        const double time0 = s->time;
        if (moves && Sampling_Step(s->sampling, dt, FMU2Slave_Step, s) != 0) {
            s->time = time0;
            LogErrF(EC_Sim, "FMU '%s': Calculation step failed at T=%gs,", s->instanceName, time0);
            // The FMU answered fmi2Pending. Cancel is the one call permitted now and leads to
            // StepCanceled; the cycle still counts as failed.
            if (s->fmiState == FMI2_StepInProgress) {
                Log(" Canceling incomplete step\n");
                const tFMI2Funcs &f = s->fmu->fmi2;
                call(s, C_Cancel, "fmi2CancelStep", [&] { return f.CancelStep(s->component); });
            }
            VKTh_MutexUnlock(&s->mutex);
            return -1;
        }
        // Read in every cycle, also when no step was made, so that outputs depending directly on
        // the inputs are current.
        if (slave_fmu2values(s, FMUVarClass_Output) || slave_fmu2values(s, FMUVarClass_Local)) {
            VKTh_MutexUnlock(&s->mutex);
            return -1;
        }
    }
    if (slave_forward_outputs(s, ifBase) != 0) rc = -1;
    VKTh_MutexUnlock(&s->mutex);
    return rc;
}

void FMU2Slave_Delete(tFMUSlave *head, int atTestRunEnd)
{
    auto *s = reinterpret_cast<tFMU2Slave *>(head);
    // At the end of a test run the record always survives, and with it the quantities and the last
    // values. A later call with 0 frees it, and the terminated flag keeps terminate from running
    // twice.
    if (atTestRunEnd) {
        if (s->terminateAfterTestrun && !s->terminated) terminate(s);
        return;
    }
    if (!s->terminated) terminate(s);
    if (s->context != nullptr)
        LogWarnF(EC_Init, "FMU '%s': Context pointer still set, potential memory leak?",
                 s->instanceName);
    slave_free(s);
}

void FMU2Slave_SetContext(tFMUSlave *head, void *context)
{
    reinterpret_cast<tFMU2Slave *>(head)->context = context;
}

void *FMU2Slave_GetContext(tFMUSlave *head)
{
    return reinterpret_cast<tFMU2Slave *>(head)->context;
}

int FMU2Slave_SetAddr(tFMUSlave *head, const char *name, void *addr)
{
    auto *s = reinterpret_cast<tFMU2Slave *>(head);
    tFMUIFVar *v = FMU_LookupIFVar(&s->ifVars, name, 7);
    if (v == nullptr) {
        LogErrF(EC_Init, "FMU '%s': FMU_SetAddr(%s): No such variable", s->instanceName, name);
        return -1;
    }
    // A variable is reached either through an offset from the interface base or through an
    // absolute address. A nonzero offset means the first was chosen, so an address is refused.
    if (v->offset != 0) {
        LogErrF(EC_Init, "FMU '%s': FMU_SetAddr(%s): Variable was previously declared IF-relative",
                s->instanceName, name);
        return -1;
    }
    v->addr = addr;
    return 0;
}

// The exchanged variables by class, in model-description order.
int buildClassVars(tFMU2Slave *s)
{
    const tFMU *fmu = s->fmu;
    auto exchanged = [](int t) {
        return t == FMUType_Real || t == FMUType_Integer || t == FMUType_Boolean ||
               t == FMUType_String || t == FMUType_Enumeration;
    };
    // First pass: nClassVars only counts, to size the arrays. It is then set back to 0 and serves
    // the second pass as fill index, ending at the same count.
    for (const tFMUVar &v : fmu->vars)
        if (exchanged(v.type)) s->nClassVars[v.varClass]++;
    for (int c = 0; c < FMUVarClass_N; ++c) {
        // The extra element keeps the size above zero for an empty class, where calloc might
        // return NULL and look like a lack of memory.
        s->classVars[c] = static_cast<tFMUSlaveVar *>(calloc(s->nClassVars[c] + 1, sizeof(tFMUSlaveVar)));
        if (s->classVars[c] == nullptr) return -1;
        s->nClassVars[c] = 0;
    }
    for (const tFMUVar &v : fmu->vars) {
        if (!exchanged(v.type)) continue;
        tFMUSlaveVar &sv = s->classVars[v.varClass][s->nClassVars[v.varClass]++];
        // Points into fmu->vars, so that container must not move its elements while an instance
        // exists.
        sv.var = &v;
        sv.valuePtr = v.type == FMUType_String ? nullptr : &sv.value;
        switch (v.type) {
        case FMUType_Real:
            sv.get = DDictGetDouble;
            sv.set = DDictSetDouble;
            break;
        case FMUType_Integer:
        case FMUType_Enumeration:
            sv.get = DDictGetInt;
            sv.set = DDictSetInt;
            break;
        case FMUType_Boolean:
            sv.get = DDictGetChar;
            sv.set = DDictSetChar;
            break;
        default:
            break;
        }
    }
    return 0;
}

} // namespace

// Serves as a check only: the parser is given no place to store a number, and the caller reads the
// key itself afterwards.
bool parameterValueOk(const char *instance, const tFMUVar &var, tInfo *inf, const std::string &key,
                      bool v3)
{
    // Every text is a valid String or Binary value here, so there is nothing to parse.
    if (var.type == FMUType_String || var.type == FMUType_Binary) return true;
    const char *text = iGetStr(inf, key.c_str());
    std::string why;
    if (fmu_parse_value(text, var.type, v3, true, nullptr, nullptr, &why) == 0) return true;
    const char *file = InfoGetFilename(inf);
    LogErrF(EC_Init, "FMU '%s', parameter '%s': %s = '%s' %s (file '%s')", instance,
            var.name.c_str(), key.c_str(), text != nullptr ? text : "", why.c_str(),
            file != nullptr ? file : "");
    return false;
}

namespace {

// text must not be NULL. Value and prev get separate copies of the same text, so tunablesChanged
// does not take the start value for a change.
void setStrings(tFMUSlaveVar &v, const char *text)
{
    free(v.prev.s);
    fmu_cell_put(&v, text, strlen(text));
    v.prev.s = strdup(text);
}

// Start values of a class, then the values of the model's parameter file; false when a
// parameter's key is a text or a mapped key is missing (reported).
bool startValues(tFMU2Slave *s, int varClass, tInfo *inf, const tFMUParMappings &mappings)
{
    // A fault is remembered and the loop goes on, so that one attempt reports every faulty
    // parameter of the class.
    bool ok = true;
    for (int i = 0; i < s->nClassVars[varClass]; ++i) {
        tFMUSlaveVar &v = s->classVars[varClass][i];
        const tFMUVar &var = *v.var;
        const char *name = var.name.c_str();
        // The start value goes in first and stays when the parameter file holds no key for the
        // variable.
        if (var.hasStart) {
            switch (var.type) {
            case FMUType_Real:
                // Both cells are set, here and below, because prev stands for the value last sent;
                // the initialisation sends it, and the first cycle need not.
                v.value.d = v.prev.d = var.start;
                fmu_Debug("Update param '%s' from start value: %g\n", name, var.start);
                break;
            case FMUType_Boolean:
                v.value.l = var.start != 0;
                v.prev.l = (int32_t)var.start;
                fmu_Debug("Update param '%s' from start value: %d\n", name, v.value.i);
                break;
            case FMUType_String:
                setStrings(v, var.startStr.c_str());
                fmu_Debug("Update param '%s' from start value: '%s'\n", name, v.value.s);
                break;
            default:
                // Clearing all 64 bits first keeps the upper half at 0, as the assignment after it
                // writes only the lower 32.
                v.value.l = v.prev.l = 0;
                v.value.i = v.prev.i = (int32_t)var.start;
                fmu_Debug("Update param '%s' from start value: %d\n", name, v.value.i);
            }
        }
        if (!s->fmu->initParamStartValues || inf == nullptr) continue;
        const char *mapped = parmappings_map_key(mappings, name);
        // A mapping replaces the whole key, prefix included. Without one, prefix "Car.FMU" and
        // variable "gain" give "Car.FMU.gain".
        const std::string key = mapped != nullptr ? mapped : std::string(s->paramPrefix) + "." + name;
        const int keyKind = InfoKeyKind(inf, key.c_str());
        // The text is checked before any iGet function converts it, so a malformed number is
        // reported and the cell keeps the start value.
        if (keyKind == 1 && !parameterValueOk(s->instanceName, var, inf, key, false)) {
            ok = false;
            continue;
        }
        switch (keyKind) {
        case 1:
            switch (var.type) {
            case FMUType_Real:
                v.value.d = v.prev.d = iGetDbl(inf, key.c_str());
                fmu_Debug("Update param '%s' from '%s': %g\n", name, key.c_str(), v.value.d);
                break;
            case FMUType_Boolean:
                v.value.l = v.prev.l = iGetBool(inf, key.c_str()) != 0;
                fmu_Debug("Update param '%s' from '%s': %d\n", name, key.c_str(), v.value.i);
                break;
            case FMUType_String: {
                const char *text = iGetStr(inf, key.c_str());
                setStrings(v, text != nullptr ? text : "");
                fmu_Debug("Update param '%s' from '%s': %s\n", name, key.c_str(), v.value.s);
                break;
            }
            default:
                v.value.l = v.prev.l = 0;
                v.value.i = v.prev.i = (int32_t)iGetLong(inf, key.c_str());
                fmu_Debug("Update param '%s' from '%s': %d\n", name, key.c_str(), v.value.i);
            }
            break;
        case 2:
            LogErrF(EC_Init, "Parameter '%s': Invalid Info File entry '%s'", name, key.c_str());
            ok = false;
            break;
        default:
            if (mapped != nullptr) { // a key named on purpose: its absence is a fault
                parmappings_missing_key(s->fmu, s->instanceName, s->paramPrefix, name, mapped, inf);
                ok = false;
                break;
            }
            fmu_Debug("Update param '%s' from '%s': No Info File entry\n", name, key.c_str());
        }
    }
    return ok;
}

} // namespace

// ---- the state machine, for its tests ----

int fmi2_is_valid_call(int state, int call)
{
    // The range test of call must stand before is_valid_call, which uses it as a column index
    // unchecked.
    return call >= 0 && call < FMI2Call_N && is_valid_call(state, call) ? 1 : 0;
}
int fmi2_state_machine(int state, int call, fmi2Status status)
{
    // Example: DoStep in Instantiated is not permitted, so the result is Instantiated whatever the
    // status says.
    return fmi2_is_valid_call(state, call) ? fmi2StateMachine(state, call, status) : state;
}

// ---- shared with the FMI 1.0 instance ----

int fmu2_build_class_vars(tFMU2Slave *s)
{
    return buildClassVars(s);
}
bool fmu2_start_values(tFMU2Slave *s, int varClass, tInfo *inf, const tFMUParMappings &mappings)
{
    return startValues(s, varClass, inf, mappings);
}
int fmu2_forward_outputs(tFMU2Slave *s, void *ifBase)
{
    return slave_forward_outputs(s, ifBase);
}
void fmu2_slave_free(tFMU2Slave *s)
{
    slave_free(s);
}
void fmu2_set_common_ops(tFMUSlave *head)
{
    // calc and delete operations are not set here; the caller supplies its own.
    head->setContext = FMU2Slave_SetContext;
    head->getContext = FMU2Slave_GetContext;
    head->setAddr = FMU2Slave_SetAddr;
}
tFMUParMappings fmu2_read_parmappings(const tFMU *fmu)
{
    tFMUParMappings mappings = parmappings_read(fmu->pluginfo);
    for (const auto &m : mappings) {
        bool known = false;
        for (const tFMUVar &v : fmu->vars) known |= v.name == m.first;
        if (!known)
            LogWarnF(EC_Init, "FMU '%s': Parameter mappings: Unknown parameter '%s'", fmu->name.c_str(),
                     m.first.c_str());
    }
    return mappings;
}

tFMUSlave *FMU2Slave_New(tFMU *fmu, const char *instanceSuffix, const char *paramPrefix,
                         tInfo *inf, double stepSize)
{
    // The record first: it is the component environment the FMU hands to the logger.
    char *name = nullptr;
    // On success the library is loaded for this instance, so each failure from here on must also
    // unload it.
    auto *s = static_cast<tFMU2Slave *>(fmu_slave_alloc(fmu, instanceSuffix, sizeof(tFMU2Slave), &name));
    if (s == nullptr) return nullptr;
    s->fmu = fmu;
    s->instanceName = name;
    // Kept in the record because the FMU may hold on to the pointer for as long as its instance
    // lives.
    s->callbacks = fmi2CallbackFunctions{callback_logger, callback_allocate, callback_free, nullptr, s};
    // Done before fmi2Instantiate, during which the FMU may already call the logger with this
    // record.
    FMU_AddLiveInstance(s, fmu);
    const std::string resources = fmu->resourceURI + "/resources";
    trace(s, "fmi2Instantiate");
    s->component = fmu->fmi2.Instantiate(name, fmi2CoSimulation, fmu->guid.c_str(), resources.c_str(),
                                         &s->callbacks, fmi2False, fmu->debugLogging ? fmi2True : fmi2False);
    fmu_Debug("%s->fmi2Instantiate() = %p\n", name, s->component);
    // No component exists, and neither do the sampling object, the mutex or the variables, so the
    // few things made so far are undone by hand instead of through fail().
    if (s->component == nullptr) {
        FMU_DelLiveInstance(s);
        free(name);
        free(s);
        FMU_UnloadLibrary(fmu);
        return nullptr;
    }

    s->head = tFMUSlave{FMU2Slave_Calc, FMU2Slave_Delete, FMU2Slave_SetContext, FMU2Slave_GetContext,
                        FMU2Slave_SetAddr, 0};
    s->paramPrefix = strdup(paramPrefix != nullptr ? paramPrefix : "");
    tInfo *pi = fmu->pluginfo;
    s->terminateAfterTestrun = iGetBoolOpt(pi, "FMU.TerminateAfterTestrun", 0) != 0;
    s->time = 0;
    s->fmiState = FMI2_Instantiated;
    s->sampling = Sampling_New(stepSize, name);
    VKTh_MutexInit(&s->mutex);
    // Each instance needs its own table, since FMU2Slave_SetAddr writes addresses into it.
    if (const tFMUProxy *p = FMU_GetProxy(fmu->modelClass)) ifvars_shallow_copy(&s->ifVars, &p->vars);

    const tFMI2Funcs &f = fmu->fmi2;
    // The order is that of a normal end: the FMU's instance first, while its code is loaded, then
    // the record, then the library. FreeInstance is left out after fmi2Fatal, when no further call
    // is allowed.
    auto fail = [&]() -> tFMUSlave * {
        if (s->fmiState != FMI2_Fatal) {
            trace(s, "fmi2FreeInstance");
            f.FreeInstance(s->component);
        }
        slave_free(s);
        FMU_UnloadLibrary(fmu);
        return nullptr;
    };
    if (s->sampling == nullptr || s->mutex == nullptr || buildClassVars(s) != 0) return fail();

    if (iGetBoolOpt(pi, "FMU.Inputs.ShowInDDict", 0)) s->nDeclIn = slave_quants_setup(s, FMUVarClass_Input, 0);
    if (iGetBoolOpt(pi, "FMU.Outputs.ShowInDDict", 0)) s->nDeclOut = slave_quants_setup(s, FMUVarClass_Output, 0);
    if (iGetBoolOpt(pi, "FMU.Tunables.ShowInDDict", 1))
        s->nDeclPar = slave_quants_setup(s, FMUVarClass_TunablePar, 0);
    if (iGetBoolOpt(pi, "FMU.Locals.ShowInDDict", 1)) s->nDeclLocal = slave_quants_setup(s, FMUVarClass_Local, 0);

    // No tolerance and no stop time are announced; the start time 0 agrees with s->time.
    call(s, C_Setup, "fmi2SetupExperiment",
         [&] { return f.SetupExperiment(s->component, fmi2False, 0, 0, fmi2False, 0); });
    // Success keeps Instantiated, so any other state means that the call failed.
    if (s->fmiState != FMI2_Instantiated) {
        LogErrF(EC_Init, "FMU '%s': fmi2SetupExperiment(%s) failed", fmu->name.c_str(), name);
        return fail();
    }
    if (Sampling_Init(s->sampling, iGetDblOpt(pi, "FMU.DeltaT", -1), iGetIntOpt(pi, "FMU.CycleOffset", 0)) < 0)
        return fail();
    if (fmu2_links_setup(s) != 0) return fail();

    const tFMUParMappings mappings = fmu2_read_parmappings(fmu);
    bool ok = true;
    // The &= without short circuit lets all three classes run, so faults in a later class are
    // reported as well.
    for (int c : {FMUVarClass_FixedPar, FMUVarClass_TunablePar, FMUVarClass_Input})
        ok &= startValues(s, c, inf, mappings);
    if (fmu_unsettable_keys_refused(s, inf, mappings)) ok = false;
    if (!ok) return fail();

    // Set is permitted in Instantiated too, so the parameters can go out before the initialisation
    // starts. The results need no test here: after an error the state forbids EnterInit, and the
    // check behind that call catches it.
    if (fmu->initParamValuesEarly) {
        slave_values2fmu(s, FMUVarClass_FixedPar);
        slave_values2fmu(s, FMUVarClass_TunablePar);
    }
    call(s, C_EnterInit, "fmi2EnterInitializationMode", [&] { return f.EnterInitializationMode(s->component); });
    if (s->fmiState != FMI2_InitializationMode) {
        LogErrF(EC_Init, "FMU '%s': fmi2EnterInitializationMode(%s) failed", fmu->name.c_str(), name);
        return fail();
    }
    // A 1.0.0 sensor-model FMU gets its configs during the initialisation.
    static const unsigned char V100[4] = {1, 0, 0, 0};
    const bool configs = fmu->osmp != nullptr && FMU_CompareVersions(fmu->osmp->version, V100) == 0;
    if (configs) {
        // The messages must exist before the links below copy their address and size cells into
        // the parameters.
        osmp_create(fmu->osmp->configs, fmu->osmp->nConfigs);
        interpret_links(s->osmpCfgLinks, s->nOSMPCfgLinks, nullptr, FMULink_FMUVar);
        for (int i = 0; i < s->nOSMPCfgLinks; ++i) { // sent now, not again as a changed tunable
            auto *v = static_cast<tFMUSlaveVar *>(s->osmpCfgLinks[i].dst);
            v->prev = v->value;
        }
    }
    // Config links wrote parameters only after an early sending, so the two classes are sent a
    // second time in that case.
    if (!fmu->initParamValuesEarly || (configs && s->nOSMPCfgLinks > 0)) {
        slave_values2fmu(s, FMUVarClass_FixedPar);
        slave_values2fmu(s, FMUVarClass_TunablePar);
    }
    // Return values may be dropped in these calls: an error leaves InitializationMode, ExitInit is
    // then refused, and the state test after it fails the creation.
    slave_values2fmu(s, FMUVarClass_Input);
    // Calculated parameters are read only here; FMU2Slave_Calc reads just outputs and locals.
    slave_fmu2values(s, FMUVarClass_CalcPar);
    slave_fmu2values(s, FMUVarClass_Output);
    slave_fmu2values(s, FMUVarClass_Local);
    call(s, C_ExitInit, "fmi2ExitInitializationMode", [&] { return f.ExitInitializationMode(s->component); });
    if (s->fmiState != FMI2_StepComplete) {
        LogErrF(EC_Init, "FMU '%s': fmi2ExitInitializationMode(%s) failed", fmu->name.c_str(), name);
        return fail();
    }
    // Held until the initialisation was complete, because the FMU was given only their addresses.
    // On the failure paths slave_free releases them.
    if (configs)
        for (int i = 0; i < fmu->osmp->nConfigs; ++i)
            if (fmu->osmp->configs[i] != nullptr) osmp_release(fmu->osmp->configs[i]);
    // Entered only once nothing can fail any more, as fail() does not remove a mapping; terminate
    // does.
    FMU_AddInstanceMapping(s->component, &s->head);
    return &s->head;
}
