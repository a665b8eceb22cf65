/* AeroDecay: a stateful FMI 2.0 co-simulation FMU for the model class Aero that shows when and
 * how far an importer steps it. Its state x decays as dx/dt = -x / tau from x0 at its time 0,
 * stepped exactly (x(t + h) = x(t) exp(-h / tau)); the outputs are x, the FMU's own time t (the
 * end of its last step) and a force Frc_1.x = -x [N] on the car. Like FMUs that integrate, it
 * refuses a step of size 0 or less ("Communication step size must be > 0 but was ...") and a step
 * that does not begin at its own time. Value references: 0 x, 1 t, 2 Frc_1.x (outputs), 3 x0,
 * 4 tau (parameters). */
#include "cosim/fmi/FMI2.h"
#include "cosim/fmi/FMI2_Export.h"

#include <math.h>
#include <string.h>

#define EXPORT FMI2_EXPORT
#define GUID   "{6c1e0d7a-4b2f-4e95-9a3d-aeadecay0001}"

enum { VR_X = 0, VR_T = 1, VR_Frc = 2, VR_X0 = 3, VR_Tau = 4, VR_N = 5 };

typedef struct {
    fmi2CallbackFunctions cb;
    const char *name;
    double v[VR_N];
} Model;

EXPORT const char *fmi2GetVersion(void)
{
    return "2.0";
}

EXPORT fmi2Component fmi2Instantiate(fmi2String name, fmi2Type type, fmi2String guid,
                                     fmi2String resources, const fmi2CallbackFunctions *f,
                                     fmi2Boolean visible, fmi2Boolean loggingOn)
{
    (void)resources, (void)visible, (void)loggingOn;
    if (type != fmi2CoSimulation || guid == NULL || strcmp(guid, GUID) != 0) return NULL;
    Model *m = (Model *)f->allocateMemory(1, sizeof(Model));
    if (m == NULL) return NULL;
    m->cb = *f;
    m->name = name;
    m->v[VR_X0] = 1;
    m->v[VR_Tau] = 0.5;
    return m;
}

EXPORT void fmi2FreeInstance(fmi2Component c)
{
    Model *m = (Model *)c;
    m->cb.freeMemory(m);
}

FMI2_NOTHING_TO_SET_UP_OR_END()
FMI2_NOTHING_TO_ENTER_INITIALIZATION()
EXPORT fmi2Status fmi2ExitInitializationMode(fmi2Component c)
{
    Model *m = (Model *)c;
    m->v[VR_X] = m->v[VR_X0];
    m->v[VR_T] = 0;
    m->v[VR_Frc] = -m->v[VR_X];
    return fmi2OK;
}
EXPORT fmi2Status fmi2DoStep(fmi2Component c, fmi2Real t, fmi2Real h, fmi2Boolean noSet)
{
    (void)noSet;
    Model *m = (Model *)c;
    if (!(h > 0)) {
        m->cb.logger(m->cb.componentEnvironment, m->name, fmi2Error, "logStatusError",
                     "Communication step size must be > 0 but was %g", h);
        return fmi2Error;
    }
    if (fabs(t - m->v[VR_T]) > 1e-9) {
        m->cb.logger(m->cb.componentEnvironment, m->name, fmi2Error, "logStatusError",
                     "Step begins at %g, the FMU stands at %g", t, m->v[VR_T]);
        return fmi2Error;
    }
    m->v[VR_X] *= exp(-h / m->v[VR_Tau]);
    m->v[VR_T] = t + h;
    m->v[VR_Frc] = -m->v[VR_X];
    return fmi2OK;
}

EXPORT fmi2Status fmi2GetReal(fmi2Component c, const fmi2ValueReference vr[], size_t n,
                              fmi2Real value[])
{
    Model *m = (Model *)c;
    for (size_t i = 0; i < n; ++i) {
        if (vr[i] >= VR_N) return fmi2Error;
        value[i] = m->v[vr[i]];
    }
    return fmi2OK;
}
EXPORT fmi2Status fmi2SetReal(fmi2Component c, const fmi2ValueReference vr[], size_t n,
                              const fmi2Real value[])
{
    Model *m = (Model *)c;
    for (size_t i = 0; i < n; ++i) {
        if (vr[i] < VR_X0 || vr[i] >= VR_N) return fmi2Error; /* the outputs */
        m->v[vr[i]] = value[i];
    }
    return fmi2OK;
}

FMI2_NO_VARIABLES_OF(Integer)
FMI2_NO_VARIABLES_OF(Boolean)
FMI2_NO_VARIABLES_OF(String)
FMI2_UNSUPPORTED_FUNCTIONS()
