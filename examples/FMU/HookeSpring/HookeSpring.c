/* HookeSpring: an FMI 2.0 co-simulation FMU of a linear suspension spring, for the model class
 * Susp_Spring (one wheel's spring). The spring's length comes in; its force along the spring,
 * positive when it pushes, goes out: F = k (l0 - l), with the stiffness k and the force-free
 * length l0 as the FMU's parameters. Written on the program's own FMI 2.0 declarations
 * (cosim/fmi/FMI2.h); the build packs it with modelDescription.xml into HookeSpring.fmu and
 * imports it twice, for the front and the rear springs of the example car. */
#include "cosim/fmi/FMI2.h"
#include "cosim/fmi/FMI2_Export.h"

#include <string.h>

#define EXPORT __attribute__((visibility("default")))
#define GUID "{3f7a8c21-9d4e-4b6a-a5c2-1e0d46a1b146}"

/* Value references of modelDescription.xml. */
enum {
    VR_Length = 0, /* length [m], input */
    VR_Force = 1,  /* Force [N], output */
    VR_K = 2,      /* k [N/m], parameter */
    VR_L0 = 3,     /* l0 [m], parameter */
    VR_N = 4
};

typedef struct {
    fmi2CallbackFreeMemory freeMemory;
    double v[VR_N]; /* every Real by its value reference */
} Model;

static void force(Model *m)
{
    m->v[VR_Force] = m->v[VR_K] * (m->v[VR_L0] - m->v[VR_Length]);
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
                  "HookeSpring: not the model description of this binary (GUID %s)", guid ? guid : "");
        return NULL;
    }
    Model *m = (Model *)f->allocateMemory(1, sizeof(Model));
    if (m == NULL) return NULL;
    m->freeMemory = f->freeMemory;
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
    force((Model *)c);
    return fmi2OK;
}
/* A step of any size, 0 included: the force holds for the length of the step. */
EXPORT fmi2Status fmi2DoStep(fmi2Component c, fmi2Real t, fmi2Real h, fmi2Boolean noSet)
{
    (void)t, (void)noSet;
    if (h < 0) return fmi2Error;
    force((Model *)c);
    return fmi2OK;
}

EXPORT fmi2Status fmi2GetReal(fmi2Component c, const fmi2ValueReference vr[], size_t n, fmi2Real value[])
{
    Model *m = (Model *)c;
    /* The outputs follow the inputs at once (direct feedthrough), stepped or not. */
    force(m);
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
        if (vr[i] >= VR_N || vr[i] == VR_Force) return fmi2Error; /* the output */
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
