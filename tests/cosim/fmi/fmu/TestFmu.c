/* A small FMI 2.0 co-simulation FMU for the tests of the FMU layer, on the project's own FMI 2.0
 * declarations. Its variables by value reference (a test's model description names the ones it
 * uses): 1 x (Real input), 2 y = gain * x + bias (Real output), 3 gain (tunable, 1), 4 bias
 * (fixed, 0), 5 t (Real local: the time reached), 10 n (Integer input), 11 m = 2 n (Integer
 * output), 12 steps (Integer local), 20 b (Boolean input), 21 nb = !b (Boolean output), 30 s
 * (String input), 31 so = s (String output), 40 e = n - 1 (Enumeration output), 50 failAtStep
 * (the DoStep of that number returns failStatus, 51), 52 logEvery (a warning every that many
 * steps, category "logStep", with a variable reference), 100 .. 149 Reals that each step copies
 * to 150 .. 199 (for the benchmarks' many links). Every call is recorded in a trace that
 * the tests read through testfmu_trace(). Built several times: TESTFMU_PREFIXED exports only the
 * names prefixed with TESTFMU_ID, TESTFMU_BOTH both forms (the prefixed ones trace "prefixed"),
 * TESTFMU_NO_CANCEL leaves fmi2CancelStep out, TESTFMU_DEP takes its gain from a library of its
 * own beside it. TESTFMU_SECOND marks the prefixed half of the TESTFMU_BOTH library, whose trace
 * is not exported. */
#include "cosim/fmi/FMI2.h"
#include "cosim/fmi/FMI2_Export.h"
#include "tests/cosim/fmi/fmu/FmuTrace.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#define TESTFMU_GUID "{8c4e810f-3df3-4a00-8276-176fa3c9f000}"

#if defined(TESTFMU_PREFIXED)
#define CAT2(a, b) a##b
#define CAT(a, b) CAT2(a, b)
#define FN(name) CAT(TESTFMU_ID, CAT(_, name))
#define TAG "prefixed"
#else
#define FN(name) name
#define TAG "plain"
#endif

#define EXPORT __attribute__((visibility("default")))

#ifdef TESTFMU_DEP
double testfmudep_gain(void);
#endif

typedef struct {
    fmi2CallbackLogger logger;
    fmi2ComponentEnvironment env;
    fmi2CallbackFreeMemory freeMemory;
    char name[128];
    double x, y, gain, bias, t;
    int n, m, steps, b, nb, e, failAtStep, failStatus, logEvery;
    char s[256], so[256];
    double r[100]; /* value references 100 .. 199 */
} Inst;

#ifndef TESTFMU_SECOND
FMU_TRACE_EXPORTS(testfmu)
#endif

static void compute(Inst *c)
{
    c->y = c->gain * c->x + c->bias;
    c->m = 2 * c->n;
    c->nb = !c->b;
    c->e = c->n - 1;
    snprintf(c->so, sizeof c->so, "%s", c->s);
}

EXPORT const char *FN(fmi2GetVersion)(void)
{
    return "2.0";
}

EXPORT fmi2Component FN(fmi2Instantiate)(fmi2String name, fmi2Type type, fmi2String guid,
                                         fmi2String resources, const fmi2CallbackFunctions *f,
                                         fmi2Boolean visible, fmi2Boolean loggingOn)
{
    (void)visible;
    trace("%s:Instantiate(%s,%s,%d)", name, TAG, resources, loggingOn);
    if (type != fmi2CoSimulation || strcmp(guid, TESTFMU_GUID) != 0) {
        f->logger(f->componentEnvironment, name, fmi2Error, "logStatusError", "wrong GUID %s", guid);
        return NULL;
    }
    Inst *c = (Inst *)f->allocateMemory(1, sizeof(Inst));
    if (c == NULL) return NULL;
    c->logger = f->logger;
    c->env = f->componentEnvironment;
    c->freeMemory = f->freeMemory;
    snprintf(c->name, sizeof c->name, "%s", name);
    c->gain = 1;
#ifdef TESTFMU_DEP
    c->gain = testfmudep_gain();
#endif
    c->failStatus = fmi2Error;
    snprintf(c->s, sizeof c->s, "in");
    c->logger(c->env, c->name, fmi2OK, "logAll", "instantiated");
    return c;
}

EXPORT fmi2Status FN(fmi2SetupExperiment)(fmi2Component c, fmi2Boolean tolDefined, fmi2Real tol,
                                          fmi2Real start, fmi2Boolean stopDefined, fmi2Real stop)
{
    trace("%s:SetupExperiment(%d,%g,%g,%d,%g)", ((Inst *)c)->name, tolDefined, tol, start,
          stopDefined, stop);
    return fmi2OK;
}

EXPORT fmi2Status FN(fmi2EnterInitializationMode)(fmi2Component c)
{
    trace("%s:EnterInitializationMode", ((Inst *)c)->name);
    return fmi2OK;
}

EXPORT fmi2Status FN(fmi2ExitInitializationMode)(fmi2Component c)
{
    trace("%s:ExitInitializationMode", ((Inst *)c)->name);
    compute((Inst *)c);
    return fmi2OK;
}

EXPORT fmi2Status FN(fmi2Terminate)(fmi2Component c)
{
    trace("%s:Terminate", ((Inst *)c)->name);
    return fmi2OK;
}

EXPORT void FN(fmi2FreeInstance)(fmi2Component c)
{
    Inst *i = (Inst *)c;
    trace("%s:FreeInstance", i->name);
    i->freeMemory(i);
}

EXPORT fmi2Status FN(fmi2DoStep)(fmi2Component comp, fmi2Real t, fmi2Real h, fmi2Boolean noSet)
{
    Inst *c = (Inst *)comp;
    (void)noSet;
    c->steps++;
    trace("%s:DoStep(%g,%g)", c->name, t, h);
    if (c->steps == c->failAtStep) return (fmi2Status)c->failStatus;
    c->t = t + h;
    compute(c);
    memcpy(c->r + 50, c->r, 50 * sizeof c->r[0]);
    if (c->logEvery > 0 && c->steps % c->logEvery == 0)
        c->logger(c->env, c->name, fmi2Warning, "logStep", "step %d: #r2# = %g, ##%d #r99# #x2#",
                  c->steps, c->y, c->steps);
    return fmi2OK;
}

#ifndef TESTFMU_NO_CANCEL
EXPORT fmi2Status FN(fmi2CancelStep)(fmi2Component c)
{
    trace("%s:CancelStep", ((Inst *)c)->name);
    return fmi2OK;
}
#endif

static double *realOf(Inst *c, fmi2ValueReference vr)
{
    switch (vr) {
    case 1:
        return &c->x;
    case 2:
        return &c->y;
    case 3:
        return &c->gain;
    case 4:
        return &c->bias;
    case 5:
        return &c->t;
    default:
        return vr >= 100 && vr < 200 ? &c->r[vr - 100] : NULL;
    }
}
static int *intOf(Inst *c, fmi2ValueReference vr)
{
    switch (vr) {
    case 10:
        return &c->n;
    case 11:
        return &c->m;
    case 12:
        return &c->steps;
    case 20:
        return &c->b;
    case 21:
        return &c->nb;
    case 40:
        return &c->e;
    case 50:
        return &c->failAtStep;
    case 51:
        return &c->failStatus;
    case 52:
        return &c->logEvery;
    default:
        return NULL;
    }
}

EXPORT fmi2Status FN(fmi2GetReal)(fmi2Component comp, const fmi2ValueReference vr[], size_t n,
                                  fmi2Real v[])
{
    for (size_t k = 0; k < n; ++k) {
        double *p = realOf((Inst *)comp, vr[k]);
        if (p == NULL) return fmi2Error;
        v[k] = *p;
    }
    return fmi2OK;
}
EXPORT fmi2Status FN(fmi2SetReal)(fmi2Component comp, const fmi2ValueReference vr[], size_t n,
                                  const fmi2Real v[])
{
    Inst *c = (Inst *)comp;
    for (size_t k = 0; k < n; ++k) {
        double *p = realOf(c, vr[k]);
        if (p == NULL) return fmi2Error;
        *p = v[k];
        if (vr[k] < 100) trace("%s:SetReal(%u,%g)", c->name, vr[k], v[k]);
    }
    return fmi2OK;
}
EXPORT fmi2Status FN(fmi2GetInteger)(fmi2Component comp, const fmi2ValueReference vr[], size_t n,
                                     fmi2Integer v[])
{
    for (size_t k = 0; k < n; ++k) {
        int *p = intOf((Inst *)comp, vr[k]);
        if (p == NULL) return fmi2Error;
        v[k] = *p;
    }
    return fmi2OK;
}
EXPORT fmi2Status FN(fmi2SetInteger)(fmi2Component comp, const fmi2ValueReference vr[], size_t n,
                                     const fmi2Integer v[])
{
    Inst *c = (Inst *)comp;
    for (size_t k = 0; k < n; ++k) {
        int *p = intOf(c, vr[k]);
        if (p == NULL) return fmi2Error;
        *p = v[k];
        trace("%s:SetInteger(%u,%d)", c->name, vr[k], v[k]);
    }
    return fmi2OK;
}
EXPORT fmi2Status FN(fmi2GetBoolean)(fmi2Component comp, const fmi2ValueReference vr[], size_t n,
                                     fmi2Boolean v[])
{
    return FN(fmi2GetInteger)(comp, vr, n, v);
}
EXPORT fmi2Status FN(fmi2SetBoolean)(fmi2Component comp, const fmi2ValueReference vr[], size_t n,
                                     const fmi2Boolean v[])
{
    return FN(fmi2SetInteger)(comp, vr, n, v);
}
EXPORT fmi2Status FN(fmi2GetString)(fmi2Component comp, const fmi2ValueReference vr[], size_t n,
                                    fmi2String v[])
{
    Inst *c = (Inst *)comp;
    for (size_t k = 0; k < n; ++k) {
        if (vr[k] == 30)
            v[k] = c->s;
        else if (vr[k] == 31)
            v[k] = c->so;
        else
            return fmi2Error;
    }
    return fmi2OK;
}
EXPORT fmi2Status FN(fmi2SetString)(fmi2Component comp, const fmi2ValueReference vr[], size_t n,
                                    const fmi2String v[])
{
    Inst *c = (Inst *)comp;
    for (size_t k = 0; k < n; ++k) {
        if (vr[k] != 30) return fmi2Error;
        snprintf(c->s, sizeof c->s, "%s", v[k]);
        trace("%s:SetString(%u,%s)", c->name, vr[k], v[k]);
    }
    return fmi2OK;
}

/* Saved states, derivatives, reset and the asynchronous step: not supported (the plain names
 * only: the prefixed forms test the importer's look-up of the entry points it calls). */
#if !defined(TESTFMU_PREFIXED)
FMI2_UNSUPPORTED_FUNCTIONS()
#endif
