// Suspension: the carrier's motion relative to the body from the kinematics of the cycle, in
// the members of the wheel-suspension record that the body equations read. Cycle thread;
// nothing here allocates.
#include "vehicle/susp/Susp.h"

#include "vehicle/records/CarModel.h"

#include <cmath>

// Rotation order z-x-y: R = Rz(rz) Rx(rx) Ry(ry) maps carrier vectors to Fr1, and the angle
// rates give the angular velocity w = H (rx', ry', rz') with the columns of H
// (cz, sz, 0), (-cx sz, cx cz, sx), (0, 0, 1).
void SuspMod_KinAngles(const tSuspKnC_IF *k, tSuspKinAngles *a)
{
    for (int i = 0; i < 3; i++) {
        a->c[i] = std::cos(k->Kin[SuspKin_rx + i]);
        a->s[i] = std::sin(k->Kin[SuspKin_rx + i]);
    }
}

void SuspMod_Joint_Calc(tSuspMod *s, const tSuspKnC_IF *k)
{
    tSuspKinAngles a;
    SuspMod_KinAngles(k, &a);
    SuspMod_Joint_CalcA(s, k, &a);
}

void SuspMod_Joint_CalcA(tSuspMod *s, const tSuspKnC_IF *k, const tSuspKinAngles *a)
{
    const double cx = a->c[0], sx = a->s[0], cy = a->c[1], sy = a->s[1], cz = a->c[2], sz = a->s[2];

    // Rz Rx Ry, row-major.
    const double R[3][3] = {{cz * cy - sz * sx * sy, -sz * cx, cz * sy + sz * sx * cy},
                            {sz * cy + cz * sx * sy, cz * cx, sz * sy - cz * sx * cy},
                            {-cx * sy, sx, cx * cy}};
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++) s->Tr2Fr1[i][j] = R[i][j];

    const double *dq = k->dqComp;
    const double H[3][3] = {{cz, -cx * sz, 0.0}, {sz, cx * cz, 0.0}, {0.0, sx, 1.0}};
    for (int i = 0; i < 3; i++) {
        s->dCoM_1[i] = k->Kin[SuspKin_tx + i];
        s->dCoM_dq0_1[i] = dq[SuspKin_tx + i];
        s->dOmega_dq0_1[i] = H[i][0] * dq[SuspKin_rx] + H[i][1] * dq[SuspKin_ry] +
                             H[i][2] * dq[SuspKin_rz];
    }

    // Velocity products: the translation is linear in q0 (no term); the angular acceleration
    // takes dH/dt times the angle rates.
    const double xp = dq[SuspKin_rx] * s->q0p, yp = dq[SuspKin_ry] * s->q0p,
                 zp = dq[SuspKin_rz] * s->q0p;
    s->c_1[0] = s->c_1[1] = s->c_1[2] = 0.0;
    s->d_1[0] = -sz * zp * xp + (sx * xp * sz - cx * cz * zp) * yp;
    s->d_1[1] = cz * zp * xp + (-sx * xp * cz - cx * sz * zp) * yp;
    s->d_1[2] = cx * xp * yp;
}
