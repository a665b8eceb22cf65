/* AeroDrag: an FMI 2.0 co-simulation FMU of a vehicle body's aerodynamic drag, for the model
 * class Aero. The air's approach velocity in the body frame Fr1 comes in; the drag force
 * F = 1/2 rho cdA |v| v of the horizontal air speed v acts along the air flow at the point pos
 * (no side force or lift, no torque about pos). Parameters: rho (air density), cdA (drag
 * coefficient times frontal area), pos (point of attack in Fr1). Written on the program's own
 * FMI 2.0 declarations (cosim/fmi/FMI2.h); the build packs it with modelDescription.xml into
 * AeroDrag.fmu and imports it with vtxfmu. */
#include "cosim/fmi/FMI2.h"
#include "cosim/fmi/FMI2_Export.h"
#include "examples/FMU/AeroDrag/AeroDragModel.h"

#include <string.h>

#define EXPORT __attribute__((visibility("default")))
#define GUID "{5d0f5c8e-6b5a-4c1f-9b8e-0a1e3d2c7f41}"

typedef struct {
    fmi2CallbackFreeMemory freeMemory;
    double v[VR_N]; /* every Real by its value reference */
} Model;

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
                  "AeroDrag: not the model description of this binary (GUID %s)", guid ? guid : "");
        return NULL;
    }
    Model *m = (Model *)f->allocateMemory(1, sizeof(Model));
    if (m == NULL) return NULL;
    m->freeMemory = f->freeMemory;
    m->v[VR_Rho] = 1.205;
    m->v[VR_CdA] = 0.638;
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
    aeroDrag(((Model *)c)->v);
    return fmi2OK;
}
/* A step of any size, 0 included: the drag holds for the inputs of the step. */
EXPORT fmi2Status fmi2DoStep(fmi2Component c, fmi2Real t, fmi2Real h, fmi2Boolean noSet)
{
    (void)t, (void)noSet;
    if (h < 0) return fmi2Error;
    aeroDrag(((Model *)c)->v);
    return fmi2OK;
}

EXPORT fmi2Status fmi2GetReal(fmi2Component c, const fmi2ValueReference vr[], size_t n, fmi2Real value[])
{
    Model *m = (Model *)c;
    /* The outputs follow the inputs at once (direct feedthrough), stepped or not. */
    aeroDrag(m->v);
    for (size_t i = 0; i < n; ++i) {
        if (!aeroValid(vr[i])) return fmi2Error;
        value[i] = m->v[vr[i]];
    }
    return fmi2OK;
}
EXPORT fmi2Status fmi2SetReal(fmi2Component c, const fmi2ValueReference vr[], size_t n, const fmi2Real value[])
{
    Model *m = (Model *)c;
    for (size_t i = 0; i < n; ++i) {
        if (!aeroSettable(vr[i])) return fmi2Error;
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
