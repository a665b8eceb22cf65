/* AeroDrag3: the example FMU AeroDrag (examples/FMU/AeroDrag) as an FMI 3.0 co-simulation FMU,
 * the same drag F = 1/2 rho cdA |v| v of the horizontal air speed along the air flow at the
 * point pos, with the same variables as Float64 values. Written on the program's own FMI 3.0
 * declarations (cosim/fmi/FMI3.h); the build packs it with modelDescription.xml into AeroDrag3.fmu
 * and imports it with vtxfmu. */
#include "cosim/fmi/FMI3.h"
#include "cosim/fmi/FMI3_Export.h"
#include "examples/FMU/AeroDrag/AeroDragModel.h"

#include <stdlib.h>
#include <string.h>

#define EXPORT __attribute__((visibility("default")))
#define TOKEN "{0b7d3c52-3f0e-4b8e-a1d5-7e4c0f2a9d63}"

typedef struct {
    double v[VR_N]; /* every Float64 by its value reference */
} Model;

EXPORT const char *fmi3GetVersion(void)
{
    return "3.0";
}

EXPORT fmi3Instance fmi3InstantiateCoSimulation(fmi3String name, fmi3String token, fmi3String resources,
                                                fmi3Boolean visible, fmi3Boolean loggingOn, fmi3Boolean eventMode,
                                                fmi3Boolean earlyReturn, const fmi3ValueReference req[], size_t nReq,
                                                fmi3InstanceEnvironment env, fmi3LogMessageCallback logger,
                                                fmi3IntermediateUpdateCallback update)
{
    (void)resources, (void)visible, (void)loggingOn, (void)eventMode, (void)earlyReturn, (void)req, (void)nReq;
    (void)update, (void)name;
    if (token == NULL || strcmp(token, TOKEN) != 0) {
        if (logger != NULL) logger(env, fmi3Error, "logStatusError", "AeroDrag3: not the model description of this binary");
        return NULL;
    }
    Model *m = (Model *)calloc(1, sizeof(Model));
    if (m == NULL) return NULL;
    m->v[VR_Rho] = 1.205;
    m->v[VR_CdA] = 0.638;
    return m;
}

/* Co-Simulation only. */
FMI3_NO_SCHEDULED_EXECUTION()

EXPORT void fmi3FreeInstance(fmi3Instance c)
{
    free(c);
}

EXPORT fmi3Status fmi3EnterInitializationMode(fmi3Instance c, fmi3Boolean a, fmi3Float64 b, fmi3Float64 d,
                                              fmi3Boolean e, fmi3Float64 g)
{
    (void)c, (void)a, (void)b, (void)d, (void)e, (void)g;
    return fmi3OK;
}
EXPORT fmi3Status fmi3ExitInitializationMode(fmi3Instance c)
{
    aeroDrag(((Model *)c)->v);
    return fmi3OK;
}
EXPORT fmi3Status fmi3EnterEventMode(fmi3Instance c)
{
    (void)c;
    return fmi3OK;
}
EXPORT fmi3Status fmi3EnterStepMode(fmi3Instance c)
{
    (void)c;
    return fmi3OK;
}
EXPORT fmi3Status fmi3UpdateDiscreteStates(fmi3Instance c, fmi3Boolean *need, fmi3Boolean *term, fmi3Boolean *nom,
                                           fmi3Boolean *val, fmi3Boolean *nextDefined, fmi3Float64 *next)
{
    (void)c;
    *need = *term = *nom = *val = *nextDefined = false;
    *next = 0;
    return fmi3OK;
}
EXPORT fmi3Status fmi3Terminate(fmi3Instance c)
{
    (void)c;
    return fmi3OK;
}
EXPORT fmi3Status fmi3Reset(fmi3Instance c)
{
    (void)c;
    return fmi3OK;
}
/* A step of any size, 0 included: the drag holds for the inputs of the step. */
EXPORT fmi3Status fmi3DoStep(fmi3Instance c, fmi3Float64 t, fmi3Float64 h, fmi3Boolean noSet, fmi3Boolean *event,
                             fmi3Boolean *term, fmi3Boolean *early, fmi3Float64 *last)
{
    (void)noSet;
    *event = *term = *early = false;
    *last = t + h;
    if (h < 0) return fmi3Error;
    aeroDrag(((Model *)c)->v);
    return fmi3OK;
}
EXPORT fmi3Status fmi3GetFloat64(fmi3Instance c, const fmi3ValueReference vr[], size_t n, fmi3Float64 value[],
                                 size_t nValues)
{
    Model *m = (Model *)c;
    if (n != nValues) return fmi3Error;
    /* The outputs follow the inputs at once (direct feedthrough), stepped or not. */
    aeroDrag(m->v);
    for (size_t i = 0; i < n; ++i) {
        if (!aeroValid(vr[i])) return fmi3Error;
        value[i] = m->v[vr[i]];
    }
    return fmi3OK;
}
EXPORT fmi3Status fmi3SetFloat64(fmi3Instance c, const fmi3ValueReference vr[], size_t n, const fmi3Float64 value[],
                                 size_t nValues)
{
    Model *m = (Model *)c;
    if (n != nValues) return fmi3Error;
    for (size_t i = 0; i < n; ++i) {
        if (!aeroSettable(vr[i])) return fmi3Error;
        m->v[vr[i]] = value[i];
    }
    return fmi3OK;
}

/* No variables of the other types. */
FMI3_NO_VARIABLES_OF(Float32)
FMI3_NO_VARIABLES_OF(Int8)
FMI3_NO_VARIABLES_OF(UInt8)
FMI3_NO_VARIABLES_OF(Int16)
FMI3_NO_VARIABLES_OF(UInt16)
FMI3_NO_VARIABLES_OF(Int32)
FMI3_NO_VARIABLES_OF(UInt32)
FMI3_NO_VARIABLES_OF(Int64)
FMI3_NO_VARIABLES_OF(UInt64)
FMI3_NO_VARIABLES_OF(Boolean)
FMI3_NO_VARIABLES_OF(String)
FMI3_NO_BINARY_OR_CLOCK_VALUES()
FMI3_NO_CLOCK_TIMING()

EXPORT fmi3Status fmi3GetIntervalDecimal(fmi3Instance c, const fmi3ValueReference vr[], size_t n, fmi3Float64 v[],
                                         fmi3IntervalQualifier q[])
{
    (void)c, (void)vr, (void)v, (void)q;
    return n == 0 ? fmi3OK : fmi3Error;
}

/* Configuration mode, saved states, derivatives, dependencies and model exchange: not supported. */
FMI3_UNSUPPORTED_FUNCTIONS()
