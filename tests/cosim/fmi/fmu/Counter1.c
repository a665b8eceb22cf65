/* A small FMI 1.0 co-simulation FMU (stand-alone slave) for the tests of the FMI 1.0 instance, on
 * the project's own FMI 1.0 declarations; its entry points carry the model identifier Counter1.
 * Each step counts and integrates: count += inc, sum += u h, nb = !b, text = "<label> <count>".
 * Variables by value reference (a test's model description names the ones it uses):
 *   1 u (Real input: a value beyond +-limit is taken clipped, answered with fmiWarning),
 *   2 sum (Real output), 3 limit (Real parameter: a negative value is refused with fmiError),
 *   4 t (Real internal: the time reached), 10 inc (Integer parameter, 1: fmiInitializeSlave
 *   answers fmiError when it is negative, fmiWarning when it is 0), 11 count (Integer output),
 *   20 b (Boolean input), 21 nb (Boolean output), 30 label (String parameter), 31 text (String
 *   output), 50 stepStatus (Integer parameter: the status that the DoStep number failAtStep
 *   returns), 51 failAtStep (Integer parameter, 0: none).
 * fmiInitializeSlave logs one message through the logger with its component, naming #r3#. Every
 * call is recorded in a trace that the tests read through counter1_trace(). */
#include "cosim/fmi/FMI1.h"
#include "cosim/fmi/FMI1_Export.h"
#include "tests/cosim/fmi/fmu/FmuTrace.h"

#include <stdio.h>
#include <string.h>

#define GUID "{2b7c1d5e-0f4a-4e8b-9c3d-6a1f5e7b9c01}"
#define FN(name) Counter1_##name
#define EXPORT __attribute__((visibility("default")))

typedef struct Inst {
    fmiCallbackFunctions cb;
    char name[128];
    double u, sum, limit, t;
    int inc, count, stepStatus, failAtStep, steps;
    fmiBoolean b, nb;
    char label[128], text[160];
    struct Inst *nextLive;
} Inst;

/* Instances the importer has not freed. After fmiFatal it may call nothing more, not even
 * fmiFreeSlaveInstance: such instances are given back when the library is unloaded. */
static Inst *Live;

static void dropLive(Inst *c)
{
    for (Inst **p = &Live; *p != NULL; p = &(*p)->nextLive)
        if (*p == c) {
            *p = c->nextLive;
            return;
        }
}

__attribute__((destructor)) static void releaseLive(void)
{
    while (Live != NULL) {
        Inst *c = Live;
        Live = c->nextLive;
        c->cb.freeMemory(c);
    }
}

FMU_TRACE_EXPORTS(counter1)

static void outputs(Inst *c)
{
    c->nb = c->b ? fmiFalse : fmiTrue;
    snprintf(c->text, sizeof c->text, "%s %d", c->label, c->count);
}

FMI1_TYPES_PLATFORM_AND_VERSION()

EXPORT fmiComponent FN(fmiInstantiateSlave)(fmiString name, fmiString guid, fmiString location, fmiString mimeType,
                                            fmiReal timeout, fmiBoolean visible, fmiBoolean interactive,
                                            fmiCallbackFunctions cb, fmiBoolean loggingOn)
{
    trace("%s:InstantiateSlave(%s,%s,%g,%d,%d,%d,%s)", name, location, mimeType, timeout, visible, interactive,
          loggingOn, cb.stepFinished == NULL ? "sync" : "async");
    if (strcmp(guid, GUID) != 0) {
        cb.logger(NULL, name, fmiError, "error", "wrong GUID %s", guid);
        return NULL;
    }
    Inst *c = (Inst *)cb.allocateMemory(1, sizeof(Inst));
    if (c == NULL) return NULL;
    c->cb = cb;
    c->nextLive = Live;
    Live = c;
    snprintf(c->name, sizeof c->name, "%s", name);
    c->inc = 1;
    snprintf(c->label, sizeof c->label, "n");
    outputs(c);
    return c;
}

EXPORT fmiStatus FN(fmiInitializeSlave)(fmiComponent comp, fmiReal tStart, fmiBoolean stopDefined, fmiReal tStop)
{
    Inst *c = (Inst *)comp;
    trace("%s:InitializeSlave(%g,%d,%g)", c->name, tStart, stopDefined, tStop);
    c->t = tStart;
    outputs(c);
    c->cb.logger(c, c->name, fmiOK, "init", "#r3# = %g", c->limit);
    /* A counter counts up: refused below 0, a warning at 0. */
    return c->inc < 0 ? fmiError : c->inc == 0 ? fmiWarning : fmiOK;
}

EXPORT fmiStatus FN(fmiTerminateSlave)(fmiComponent c)
{
    trace("%s:TerminateSlave", ((Inst *)c)->name);
    return fmiOK;
}
EXPORT fmiStatus FN(fmiResetSlave)(fmiComponent c)
{
    trace("%s:ResetSlave", ((Inst *)c)->name);
    return fmiOK;
}
EXPORT void FN(fmiFreeSlaveInstance)(fmiComponent comp)
{
    Inst *c = (Inst *)comp;
    trace("%s:FreeSlaveInstance", c->name);
    dropLive(c);
    c->cb.freeMemory(c);
}

EXPORT fmiStatus FN(fmiDoStep)(fmiComponent comp, fmiReal t, fmiReal h, fmiBoolean newStep)
{
    Inst *c = (Inst *)comp;
    c->steps++;
    trace("%s:DoStep(%g,%g,%d)", c->name, t, h, newStep);
    if (c->steps == c->failAtStep) return (fmiStatus)c->stepStatus;
    c->count += c->inc;
    c->sum += c->u * h;
    c->t = t + h;
    outputs(c);
    return fmiOK;
}
EXPORT fmiStatus FN(fmiCancelStep)(fmiComponent c)
{
    trace("%s:CancelStep", ((Inst *)c)->name);
    return fmiOK;
}

static double *realOf(Inst *c, fmiValueReference vr)
{
    switch (vr) {
    case 1:
        return &c->u;
    case 2:
        return &c->sum;
    case 3:
        return &c->limit;
    case 4:
        return &c->t;
    default:
        return NULL;
    }
}
static int *intOf(Inst *c, fmiValueReference vr)
{
    switch (vr) {
    case 10:
        return &c->inc;
    case 11:
        return &c->count;
    case 50:
        return &c->stepStatus;
    case 51:
        return &c->failAtStep;
    default:
        return NULL;
    }
}
static fmiBoolean *boolOf(Inst *c, fmiValueReference vr)
{
    return vr == 20 ? &c->b : vr == 21 ? &c->nb : NULL;
}

EXPORT fmiStatus FN(fmiGetReal)(fmiComponent comp, const fmiValueReference vr[], size_t n, fmiReal v[])
{
    Inst *c = (Inst *)comp;
    for (size_t k = 0; k < n; ++k) {
        double *p = realOf(c, vr[k]);
        trace("%s:GetReal(%u)", c->name, vr[k]);
        if (p == NULL) return fmiError;
        v[k] = *p;
    }
    return fmiOK;
}
EXPORT fmiStatus FN(fmiSetReal)(fmiComponent comp, const fmiValueReference vr[], size_t n, const fmiReal v[])
{
    Inst *c = (Inst *)comp;
    for (size_t k = 0; k < n; ++k) {
        double *p = realOf(c, vr[k]);
        trace("%s:SetReal(%u,%g)", c->name, vr[k], v[k]);
        if (p == NULL || (vr[k] == 3 && v[k] < 0)) {
            c->cb.logger(c, c->name, fmiError, "error", "#r%u# = %g refused", vr[k], v[k]);
            return fmiError;
        }
        *p = v[k];
        if (vr[k] == 1 && (v[k] > c->limit || -v[k] > c->limit)) { /* taken clipped */
            *p = v[k] > 0 ? c->limit : -c->limit;
            return fmiWarning;
        }
    }
    return fmiOK;
}
/* fmiGet<Type> and fmiSet<Type> of the variables that of(c, vr) finds, each value traced; a value
 * reference it does not find is an error. */
#define GET_AND_SET(Type, of)                                                                      \
    EXPORT fmiStatus FN(fmiGet##Type)(fmiComponent comp, const fmiValueReference vr[], size_t n,   \
                                      fmi##Type v[])                                               \
    {                                                                                              \
        Inst *c = (Inst *)comp;                                                                    \
        for (size_t k = 0; k < n; ++k) {                                                           \
            fmi##Type *p = of(c, vr[k]);                                                           \
            trace("%s:Get" #Type "(%u)", c->name, vr[k]);                                          \
            if (p == NULL) return fmiError;                                                        \
            v[k] = *p;                                                                             \
        }                                                                                          \
        return fmiOK;                                                                              \
    }                                                                                              \
    EXPORT fmiStatus FN(fmiSet##Type)(fmiComponent comp, const fmiValueReference vr[], size_t n,   \
                                      const fmi##Type v[])                                         \
    {                                                                                              \
        Inst *c = (Inst *)comp;                                                                    \
        for (size_t k = 0; k < n; ++k) {                                                           \
            fmi##Type *p = of(c, vr[k]);                                                           \
            trace("%s:Set" #Type "(%u,%d)", c->name, vr[k], v[k]);                                 \
            if (p == NULL) return fmiError;                                                        \
            *p = v[k];                                                                             \
        }                                                                                          \
        return fmiOK;                                                                              \
    }
GET_AND_SET(Integer, intOf)
GET_AND_SET(Boolean, boolOf)
EXPORT fmiStatus FN(fmiGetString)(fmiComponent comp, const fmiValueReference vr[], size_t n, fmiString v[])
{
    Inst *c = (Inst *)comp;
    for (size_t k = 0; k < n; ++k) {
        trace("%s:GetString(%u)", c->name, vr[k]);
        if (vr[k] == 30)
            v[k] = c->label;
        else if (vr[k] == 31)
            v[k] = c->text;
        else
            return fmiError;
    }
    return fmiOK;
}
EXPORT fmiStatus FN(fmiSetString)(fmiComponent comp, const fmiValueReference vr[], size_t n, const fmiString v[])
{
    Inst *c = (Inst *)comp;
    for (size_t k = 0; k < n; ++k) {
        trace("%s:SetString(%u,%s)", c->name, vr[k], v[k]);
        if (vr[k] != 30) return fmiError;
        snprintf(c->label, sizeof c->label, "%s", v[k]);
    }
    return fmiOK;
}

/* Derivatives and the asynchronous step: not supported. */
FMI1_UNSUPPORTED_FUNCTIONS()
