/* The FMI 2.0 entry points shared by the tests' suspension FMUs (SuspFmu.h): instantiation
 * checked against the FMU's GUID, values by value reference, a step that counts itself, fails
 * when asked to and computes the outputs. */
#include "tests/vehicle/fmu/SuspFmu.h"

#include <string.h>

/* Presents one instance struct, an array of Reals and an array of Integers, through the FMI 2.0
   co-simulation calls, with the value reference as the array index. Setting a value only stores
   it. The outputs are recomputed by the FMU's own suspfmu_compute when initialization mode ends
   and in each step that succeeds, so a value set between steps shows in the outputs after the next
   step. */
#define EXPORT __attribute__((visibility("default")))

EXPORT const char *fmi2GetVersion(void)
{
    return "2.0";
}

EXPORT fmi2Component fmi2Instantiate(fmi2String name, fmi2Type type, fmi2String guid, fmi2String resources,
                                     const fmi2CallbackFunctions *f, fmi2Boolean visible, fmi2Boolean loggingOn)
{
    (void)resources, (void)visible, (void)loggingOn;
    if (type != fmi2CoSimulation || guid == NULL || strcmp(guid, SuspFmu_Guid) != 0) {
        f->logger(f->componentEnvironment, name, fmi2Error, "logStatusError", "wrong GUID %s", guid ? guid : "");
        return NULL;
    }
    /* The instance comes from the host's allocator, so its matching free function is kept in the
       instance: fmi2FreeInstance gets nothing but the component. */
    SuspFmu *m = (SuspFmu *)f->allocateMemory(1, sizeof(SuspFmu));
    if (m == NULL) return NULL;
    m->freeMemory = f->freeMemory;
    /* Runs after freeMemory is stored, so a start function must set the arrays alone and not clear
       the whole struct. */
    suspfmu_start(m);
    return m;
}

EXPORT void fmi2FreeInstance(fmi2Component c)
{
    SuspFmu *m = (SuspFmu *)c;
    m->freeMemory(m);
}

EXPORT fmi2Status fmi2SetupExperiment(fmi2Component c, fmi2Boolean a, fmi2Real b, fmi2Real d, fmi2Boolean e,
                                      fmi2Real g)
{
    (void)c, (void)a, (void)b, (void)d, (void)e, (void)g;
    return fmi2OK;
}
EXPORT fmi2Status fmi2EnterInitializationMode(fmi2Component c)
{
    (void)c;
    return fmi2OK;
}
EXPORT fmi2Status fmi2ExitInitializationMode(fmi2Component c)
{
    /* Makes the outputs match the start values and the inputs set so far, so that they can be read
       before the first step. */
    suspfmu_compute((SuspFmu *)c);
    return fmi2OK;
}
EXPORT fmi2Status fmi2Terminate(fmi2Component c)
{
    (void)c;
    return fmi2OK;
}
EXPORT fmi2Status fmi2DoStep(fmi2Component c, fmi2Real t, fmi2Real h, fmi2Boolean noSet)
{
    SuspFmu *m = (SuspFmu *)c;
    (void)t, (void)noSet;
    /* A negative step size fails before the count is raised. With failAtStep 3 the third call
       counts to 3 and fails, leaving the outputs of step 2; a fourth call counts to 4 and computes
       again. The start value 0 fails no step, as the count is at least 1 when compared. */
    if (h < 0 || ++m->i[SuspFmu_Steps] == m->i[SuspFmu_FailAtStep]) return fmi2Error;
    suspfmu_compute(m);
    return fmi2OK;
}
EXPORT fmi2Status fmi2CancelStep(fmi2Component c)
{
    (void)c;
    return fmi2OK;
}

EXPORT fmi2Status fmi2GetReal(fmi2Component c, const fmi2ValueReference vr[], size_t n, fmi2Real v[])
{
    for (size_t k = 0; k < n; ++k) {
        if (vr[k] >= SuspFmu_nReal) return fmi2Error;
        v[k] = ((SuspFmu *)c)->r[vr[k]];
    }
    return fmi2OK;
}
EXPORT fmi2Status fmi2SetReal(fmi2Component c, const fmi2ValueReference vr[], size_t n, const fmi2Real v[])
{
    for (size_t k = 0; k < n; ++k) {
        /* A reference out of range ends the call, but the values before it in the list are already
           stored. */
        if (vr[k] >= SuspFmu_nReal) return fmi2Error;
        ((SuspFmu *)c)->r[vr[k]] = v[k];
    }
    return fmi2OK;
}
EXPORT fmi2Status fmi2GetInteger(fmi2Component c, const fmi2ValueReference vr[], size_t n, fmi2Integer v[])
{
    for (size_t k = 0; k < n; ++k) {
        if (vr[k] >= SuspFmu_nInt) return fmi2Error;
        v[k] = ((SuspFmu *)c)->i[vr[k]];
    }
    return fmi2OK;
}
EXPORT fmi2Status fmi2SetInteger(fmi2Component c, const fmi2ValueReference vr[], size_t n, const fmi2Integer v[])
{
    for (size_t k = 0; k < n; ++k) {
        if (vr[k] >= SuspFmu_nInt) return fmi2Error;
        ((SuspFmu *)c)->i[vr[k]] = v[k];
    }
    return fmi2OK;
}
EXPORT fmi2Status fmi2GetBoolean(fmi2Component c, const fmi2ValueReference vr[], size_t n, fmi2Boolean v[])
{
    (void)c, (void)vr, (void)v;
    /* There are no Boolean or String variables, so an empty request succeeds and one that names a
       reference fails. */
    return n == 0 ? fmi2OK : fmi2Error;
}
EXPORT fmi2Status fmi2SetBoolean(fmi2Component c, const fmi2ValueReference vr[], size_t n, const fmi2Boolean v[])
{
    (void)c, (void)vr, (void)v;
    return n == 0 ? fmi2OK : fmi2Error;
}
EXPORT fmi2Status fmi2GetString(fmi2Component c, const fmi2ValueReference vr[], size_t n, fmi2String v[])
{
    (void)c, (void)vr, (void)v;
    return n == 0 ? fmi2OK : fmi2Error;
}
EXPORT fmi2Status fmi2SetString(fmi2Component c, const fmi2ValueReference vr[], size_t n, const fmi2String v[])
{
    (void)c, (void)vr, (void)v;
    return n == 0 ? fmi2OK : fmi2Error;
}
