/* StepHold: an FMI 2.0 co-simulation FMU for the model class Aero whose step holds the run, as a
 * model that hangs does: from its time 1 s on, fmi2DoStep leaves the file "StepHold.held" in the
 * working directory (a test waits for it) and then does not return for ten minutes. Before that
 * it steps at once and puts no force on the car. Value references: 0 Frc_1.x, 1 t (outputs). */
#include "cosim/fmi/FMI2.h"
#include "cosim/fmi/FMI2_Export.h"

#include <stdio.h>
#include <string.h>
#include <unistd.h>

#define EXPORT FMI2_EXPORT
#define GUID   "{3f0b6a52-8d1e-4c7a-b9e2-57e9d01d0001}"

enum { VR_Frc = 0, VR_T = 1, VR_N = 2 };

typedef struct {
    fmi2CallbackFunctions cb;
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
    (void)name, (void)resources, (void)visible, (void)loggingOn;
    if (type != fmi2CoSimulation || guid == NULL || strcmp(guid, GUID) != 0) return NULL;
    Model *m = (Model *)f->allocateMemory(1, sizeof(Model));
    if (m == NULL) return NULL;
    m->cb = *f;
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
    (void)c;
    return fmi2OK;
}
EXPORT fmi2Status fmi2DoStep(fmi2Component c, fmi2Real t, fmi2Real h, fmi2Boolean noSet)
{
    (void)noSet;
    Model *m = (Model *)c;
    if (t >= 1.0) {
        FILE *held = fopen("StepHold.held", "w");
        if (held != NULL) fclose(held);
        for (int i = 0; i < 600; ++i) sleep(1);
    }
    m->v[VR_T] = t + h;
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
    (void)c, (void)vr, (void)value;
    return n == 0 ? fmi2OK : fmi2Error; /* outputs only */
}

FMI2_NO_VARIABLES_OF(Integer)
FMI2_NO_VARIABLES_OF(Boolean)
FMI2_NO_VARIABLES_OF(String)
FMI2_UNSUPPORTED_FUNCTIONS()
