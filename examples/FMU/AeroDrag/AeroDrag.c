/* AeroDrag: an FMI 2.0 co-simulation FMU of a vehicle body's aerodynamic drag, for the model
 * class Aero. The air's approach velocity in the body frame Fr1 comes in; the drag force
 * F = 1/2 rho cdA |v| v of the horizontal air speed v acts along the air flow at the point pos
 * (no side force or lift, no torque about pos). Parameters: rho (air density), cdA (drag
 * coefficient times frontal area), pos (point of attack in Fr1). Written on the program's own
 * FMI 2.0 declarations (cosim/FMI2.h); the build packs it with modelDescription.xml into
 * AeroDrag.fmu and imports it with vtxfmu. */
#include "cosim/FMI2.h"

#include <math.h>
#include <string.h>

#define EXPORT __attribute__((visibility("default")))
#define GUID "{5d0f5c8e-6b5a-4c1f-9b8e-0a1e3d2c7f41}"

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
    fmi2CallbackFreeMemory freeMemory;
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

static int valid(fmi2ValueReference vr)
{
    return vr < VR_N && !(vr > VR_Tau && vr < VR_PoA) && vr != 19;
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

EXPORT fmi2Status fmi2SetupExperiment(fmi2Component c, fmi2Boolean a, fmi2Real b, fmi2Real d,
                                      fmi2Boolean e, fmi2Real g)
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
    drag((Model *)c);
    return fmi2OK;
}
EXPORT fmi2Status fmi2Terminate(fmi2Component c)
{
    (void)c;
    return fmi2OK;
}
/* A step of any size, 0 included: the drag holds for the inputs of the step. */
EXPORT fmi2Status fmi2DoStep(fmi2Component c, fmi2Real t, fmi2Real h, fmi2Boolean noSet)
{
    (void)t, (void)noSet;
    if (h < 0) return fmi2Error;
    drag((Model *)c);
    return fmi2OK;
}
EXPORT fmi2Status fmi2CancelStep(fmi2Component c)
{
    (void)c;
    return fmi2OK;
}

EXPORT fmi2Status fmi2GetReal(fmi2Component c, const fmi2ValueReference vr[], size_t n, fmi2Real value[])
{
    Model *m = (Model *)c;
    for (size_t i = 0; i < n; ++i) {
        if (!valid(vr[i])) return fmi2Error;
        value[i] = m->v[vr[i]];
    }
    return fmi2OK;
}
EXPORT fmi2Status fmi2SetReal(fmi2Component c, const fmi2ValueReference vr[], size_t n, const fmi2Real value[])
{
    Model *m = (Model *)c;
    for (size_t i = 0; i < n; ++i) {
        if (!valid(vr[i]) || (vr[i] >= VR_PoA && vr[i] < VR_Rho)) return fmi2Error; /* outputs */
        m->v[vr[i]] = value[i];
    }
    return fmi2OK;
}

/* No variables of the other types. */
EXPORT fmi2Status fmi2GetInteger(fmi2Component c, const fmi2ValueReference vr[], size_t n, fmi2Integer v[])
{
    (void)c, (void)vr, (void)v;
    return n == 0 ? fmi2OK : fmi2Error;
}
EXPORT fmi2Status fmi2SetInteger(fmi2Component c, const fmi2ValueReference vr[], size_t n, const fmi2Integer v[])
{
    (void)c, (void)vr, (void)v;
    return n == 0 ? fmi2OK : fmi2Error;
}
EXPORT fmi2Status fmi2GetBoolean(fmi2Component c, const fmi2ValueReference vr[], size_t n, fmi2Boolean v[])
{
    (void)c, (void)vr, (void)v;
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
