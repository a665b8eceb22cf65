/* AeroDrag1: the example FMU AeroDrag (examples/FMU/AeroDrag) as an FMI 1.0 co-simulation FMU (a
 * stand-alone slave), the same drag F = 1/2 rho cdA |v| v of the horizontal air speed along the
 * air flow at the point pos, with the same variables and value references. FMI 1.0 exports every
 * entry point under the model identifier, here "AeroDrag1_fmi...". Written on the program's own
 * FMI 1.0 declarations (cosim/FMI1.h); the build packs it with modelDescription.xml into
 * AeroDrag1.fmu and imports it with vtxfmu. */
#include "cosim/FMI1.h"

#include <math.h>
#include <string.h>

#define EXPORT __attribute__((visibility("default")))
#define FN(name) AeroDrag1_##name
#define GUID "{9a3e6c1b-2d7f-4b0e-8c5a-1f4d7e9b3a62}"

/* Value references of modelDescription.xml. */
enum {
    VR_Vel = 0,  /* ApproachVel_1.x, .y, .z [m/s]: 0, 1, 2 */
    VR_Tau = 3,  /* tau_1 [rad] */
    VR_PoA = 10, /* PoA_1.x .. .z [m]: 10 .. 12 */
    VR_Frc = 13, /* Frc_1.x .. .z [N]: 13 .. 15 */
    VR_Trq = 16, /* Trq_1.x .. .z [Nm]: 16 .. 18 */
    VR_Rho = 20, /* rho [kg/m^3] */
    VR_CdA = 21, /* cdA [m^2] */
    VR_Pos = 22, /* pos.x .. .z [m]: 22 .. 24 */
    VR_N = 25
};

typedef struct {
    fmiCallbackFreeMemory freeMemory;
    double v[VR_N]; /* every Real by its value reference */
} Model;

static void drag(Model *m)
{
    double *v = m->v;
    const double vx = v[VR_Vel], vy = v[VR_Vel + 1];
    const double speed = sqrt(vx * vx + vy * vy); /* the horizontal air speed */
    const double k = 0.5 * v[VR_Rho] * v[VR_CdA] * speed;
    v[VR_Frc] = k * vx;
    v[VR_Frc + 1] = k * vy;
    v[VR_Frc + 2] = 0;
    for (int i = 0; i < 3; ++i) {
        v[VR_PoA + i] = v[VR_Pos + i];
        v[VR_Trq + i] = 0;
    }
}

static int valid(fmiValueReference vr)
{
    return vr < VR_N && !(vr > VR_Tau && vr < VR_PoA) && vr != 19;
}

EXPORT const char *FN(fmiGetTypesPlatform)(void)
{
    return "standard32";
}
EXPORT const char *FN(fmiGetVersion)(void)
{
    return "1.0";
}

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
    drag((Model *)c);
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
    drag((Model *)c);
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
    for (size_t i = 0; i < n; ++i) {
        if (!valid(vr[i])) return fmiError;
        value[i] = m->v[vr[i]];
    }
    return fmiOK;
}
EXPORT fmiStatus FN(fmiSetReal)(fmiComponent c, const fmiValueReference vr[], size_t n, const fmiReal value[])
{
    Model *m = (Model *)c;
    for (size_t i = 0; i < n; ++i) {
        if (!valid(vr[i]) || (vr[i] >= VR_PoA && vr[i] < VR_Rho)) return fmiError; /* outputs */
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
