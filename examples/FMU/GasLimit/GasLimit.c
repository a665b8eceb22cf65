/* GasLimit: an FMI 2.0 co-simulation FMU for the model class Generic, the example of a generic
 * plug-in. The gas pedal comes in, min(Gas, limit) goes out (limit a parameter, 0.5 by
 * default); the test run PluginGasLimit runs it at place VC after the direct-access writes, its
 * plug-in info file links Gas to the quantity VC.Gas and GasOut back to it. Written on the
 * program's own FMI 2.0 declarations (cosim/fmi/FMI2.h); the build packs it with
 * modelDescription.xml into GasLimit.fmu and imports it with vtxfmu. */
#include "cosim/fmi/FMI2.h"
#include "cosim/fmi/FMI2_Export.h"

#include <string.h>

#define EXPORT __attribute__((visibility("default")))
#define GUID "{3a7d2b10-94c6-4e0b-8f2a-6c5e1d9b4a27}"

/* Value references of modelDescription.xml. */
enum { VR_Gas = 0, VR_GasOut = 1, VR_Limit = 2, VR_N = 3 };

typedef struct {
    fmi2CallbackFreeMemory freeMemory;
    double v[VR_N];
} Model;

static void limit(Model *m)
{
    m->v[VR_GasOut] = m->v[VR_Gas] < m->v[VR_Limit] ? m->v[VR_Gas] : m->v[VR_Limit];
}

EXPORT const char *fmi2GetVersion(void)
{
    return "2.0";
}

EXPORT fmi2Component fmi2Instantiate(fmi2String name, fmi2Type type, fmi2String guid, fmi2String resources,
                                     const fmi2CallbackFunctions *f, fmi2Boolean visible, fmi2Boolean loggingOn)
{
    (void)resources, (void)visible, (void)loggingOn;
    if (type != fmi2CoSimulation || guid == NULL || strcmp(guid, GUID) != 0) {
        f->logger(f->componentEnvironment, name, fmi2Error, "logStatusError",
                  "GasLimit: not the model description of this binary (GUID %s)", guid ? guid : "");
        return NULL;
    }
    Model *m = (Model *)f->allocateMemory(1, sizeof(Model));
    if (m == NULL) return NULL;
    m->freeMemory = f->freeMemory;
    m->v[VR_Limit] = 0.5;
    return m;
}

EXPORT void fmi2FreeInstance(fmi2Component c)
{
    Model *m = (Model *)c;
    m->freeMemory(m);
}

FMI2_NOTHING_TO_SET_UP_OR_END()
FMI2_NOTHING_TO_ENTER_INITIALIZATION()
EXPORT fmi2Status fmi2ExitInitializationMode(fmi2Component c)
{
    limit((Model *)c);
    return fmi2OK;
}
/* A step of any size, 0 included: the limit holds for the input of the step. */
EXPORT fmi2Status fmi2DoStep(fmi2Component c, fmi2Real t, fmi2Real h, fmi2Boolean noSet)
{
    (void)t, (void)noSet;
    if (h < 0) return fmi2Error;
    limit((Model *)c);
    return fmi2OK;
}

EXPORT fmi2Status fmi2GetReal(fmi2Component c, const fmi2ValueReference vr[], size_t n, fmi2Real value[])
{
    Model *m = (Model *)c;
    /* The outputs follow the inputs at once (direct feedthrough), stepped or not. */
    limit(m);
    for (size_t i = 0; i < n; ++i) {
        if (vr[i] >= VR_N) return fmi2Error;
        value[i] = m->v[vr[i]];
    }
    return fmi2OK;
}
EXPORT fmi2Status fmi2SetReal(fmi2Component c, const fmi2ValueReference vr[], size_t n, const fmi2Real value[])
{
    Model *m = (Model *)c;
    for (size_t i = 0; i < n; ++i) {
        if (vr[i] >= VR_N || vr[i] == VR_GasOut) return fmi2Error; /* the output */
        m->v[vr[i]] = value[i];
    }
    return fmi2OK;
}

/* No variables of the other types. */
FMI2_NO_VARIABLES_OF(Integer)
FMI2_NO_VARIABLES_OF(Boolean)
FMI2_NO_VARIABLES_OF(String)

/* Saved states, derivatives, reset and the asynchronous step: not supported. */
FMI2_UNSUPPORTED_FUNCTIONS()
