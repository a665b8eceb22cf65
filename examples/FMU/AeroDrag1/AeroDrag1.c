/* AeroDrag1: the example FMU AeroDrag (examples/FMU/AeroDrag) as an FMI 1.0 co-simulation FMU (a
 * stand-alone slave), the same drag F = 1/2 rho cdA |v| v of the horizontal air speed along the
 * air flow at the point pos, with the same variables and value references. FMI 1.0 exports every
 * entry point under the model identifier, here "AeroDrag1_fmi...". Written on the program's own
 * FMI 1.0 declarations (cosim/fmi/FMI1.h); the build packs it with modelDescription.xml into
 * AeroDrag1.fmu and imports it with vtxfmu. */
#include "cosim/fmi/FMI1.h"
#include "cosim/fmi/FMI1_Export.h"
#include "examples/FMU/AeroDrag/AeroDragModel.h"

#include <string.h>

#define EXPORT __attribute__((visibility("default")))
#define FN(name) AeroDrag1_##name
#define GUID "{9a3e6c1b-2d7f-4b0e-8c5a-1f4d7e9b3a62}"

typedef struct {
    fmiCallbackFreeMemory freeMemory;
    double v[VR_N]; /* every Real by its value reference */
} Model;

FMI1_TYPES_PLATFORM_AND_VERSION()

EXPORT fmiComponent FN(fmiInstantiateSlave)(fmiString name, fmiString guid, fmiString location, fmiString mimeType,
                                            fmiReal timeout, fmiBoolean visible, fmiBoolean interactive,
                                            fmiCallbackFunctions f, fmiBoolean loggingOn)
{
    (void)location, (void)mimeType, (void)timeout, (void)visible, (void)interactive, (void)loggingOn;
    if (guid == NULL || strcmp(guid, GUID) != 0) {
        f.logger(NULL, name, fmiError, "error", "AeroDrag1: not the model description of this binary (GUID %s)",
                 guid ? guid : "");
        return NULL;
    }
    Model *m = (Model *)f.allocateMemory(1, sizeof(Model));
    if (m == NULL) return NULL;
    m->freeMemory = f.freeMemory;
    m->v[VR_Rho] = 1.205;
    m->v[VR_CdA] = 0.638;
    return m;
}

EXPORT fmiStatus FN(fmiInitializeSlave)(fmiComponent c, fmiReal tStart, fmiBoolean stopDefined, fmiReal tStop)
{
    (void)tStart, (void)stopDefined, (void)tStop;
    aeroDrag(((Model *)c)->v);
    return fmiOK;
}
EXPORT fmiStatus FN(fmiTerminateSlave)(fmiComponent c)
{
    (void)c;
    return fmiOK;
}
EXPORT fmiStatus FN(fmiResetSlave)(fmiComponent c)
{
    (void)c;
    return fmiOK;
}
EXPORT void FN(fmiFreeSlaveInstance)(fmiComponent c)
{
    Model *m = (Model *)c;
    m->freeMemory(m);
}
/* A step of any size, 0 included: the drag holds for the inputs of the step. */
EXPORT fmiStatus FN(fmiDoStep)(fmiComponent c, fmiReal t, fmiReal h, fmiBoolean newStep)
{
    (void)t, (void)newStep;
    if (h < 0) return fmiError;
    aeroDrag(((Model *)c)->v);
    return fmiOK;
}
EXPORT fmiStatus FN(fmiCancelStep)(fmiComponent c)
{
    (void)c;
    return fmiOK;
}

EXPORT fmiStatus FN(fmiGetReal)(fmiComponent c, const fmiValueReference vr[], size_t n, fmiReal value[])
{
    Model *m = (Model *)c;
    /* The outputs follow the inputs at once (direct feedthrough), stepped or not. */
    aeroDrag(m->v);
    for (size_t i = 0; i < n; ++i) {
        if (!aeroValid(vr[i])) return fmiError;
        value[i] = m->v[vr[i]];
    }
    return fmiOK;
}
EXPORT fmiStatus FN(fmiSetReal)(fmiComponent c, const fmiValueReference vr[], size_t n, const fmiReal value[])
{
    Model *m = (Model *)c;
    for (size_t i = 0; i < n; ++i) {
        if (!aeroSettable(vr[i])) return fmiError;
        m->v[vr[i]] = value[i];
    }
    return fmiOK;
}

/* No variables of the other types. */
EXPORT fmiStatus FN(fmiGetInteger)(fmiComponent c, const fmiValueReference vr[], size_t n, fmiInteger v[])
{
    (void)c, (void)vr, (void)v;
    return n == 0 ? fmiOK : fmiError;
}
EXPORT fmiStatus FN(fmiSetInteger)(fmiComponent c, const fmiValueReference vr[], size_t n, const fmiInteger v[])
{
    (void)c, (void)vr, (void)v;
    return n == 0 ? fmiOK : fmiError;
}
EXPORT fmiStatus FN(fmiGetBoolean)(fmiComponent c, const fmiValueReference vr[], size_t n, fmiBoolean v[])
{
    (void)c, (void)vr, (void)v;
    return n == 0 ? fmiOK : fmiError;
}
EXPORT fmiStatus FN(fmiSetBoolean)(fmiComponent c, const fmiValueReference vr[], size_t n, const fmiBoolean v[])
{
    (void)c, (void)vr, (void)v;
    return n == 0 ? fmiOK : fmiError;
}
EXPORT fmiStatus FN(fmiGetString)(fmiComponent c, const fmiValueReference vr[], size_t n, fmiString v[])
{
    (void)c, (void)vr, (void)v;
    return n == 0 ? fmiOK : fmiError;
}
EXPORT fmiStatus FN(fmiSetString)(fmiComponent c, const fmiValueReference vr[], size_t n, const fmiString v[])
{
    (void)c, (void)vr, (void)v;
    return n == 0 ? fmiOK : fmiError;
}

/* Derivatives and the asynchronous step: not supported. */
FMI1_UNSUPPORTED_FUNCTIONS()
