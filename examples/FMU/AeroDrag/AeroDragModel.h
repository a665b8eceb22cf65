/* The drag model of the example FMU AeroDrag, which its FMI 1.0 and 3.0 forms (AeroDrag1,
 * AeroDrag3) compute alike: the value references of the three model descriptions and the drag
 * F = 1/2 rho cdA |v| v of the horizontal air speed v along the air flow at the point pos. Each
 * form compiles it in and keeps its own entry points, so that every FMU stays one standalone
 * binary. Plain C. */
#pragma once

#include <math.h>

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

/* The outputs from the inputs and parameters, v holding every real value by its value reference. */
static inline void aeroDrag(double *v)
{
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

/* Whether vr names a variable of the model description (4 .. 9 and 19 name none). */
static inline int aeroValid(unsigned int vr)
{
    return vr < VR_N && !(vr > VR_Tau && vr < VR_PoA) && vr != 19;
}

/* Whether vr names a variable that may be set: an input or a parameter, not an output. */
static inline int aeroSettable(unsigned int vr)
{
    return aeroValid(vr) && !(vr >= VR_PoA && vr < VR_Rho);
}
