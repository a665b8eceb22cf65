// Suspension: the carrier's motion relative to the body from the axle's kinematics of the
// cycle (the wheel record's total vector and its derivatives), in the members the body
// equations read, and the compression axis the roll and pitch centres need. Cycle thread;
// nothing here allocates.
#include "vehicle/susp/Susp.h"

#include "core/num/VecMath.h"
#include "vehicle/records/CarModel.h"

#include <cmath>

void SuspMod_KinAngles(const double kin[SuspKin_n], tSuspKinAngles *a)
{
    for (int i = 0; i < 3; i++) VecMath_SinCos(kin[SuspKin_rx + i], &a->s[i], &a->c[i]);
}

void SuspMod_Joint_Calc(tSuspMod *s)
{
    tSuspKinAngles a;
    SuspMod_KinAngles(s->Kin_tot, &a);
    SuspMod_Joint_CalcA(s, &a);
}

void SuspMod_Joint_CalcA(tSuspMod *s, const tSuspKinAngles *a)
{
    const double cx = a->c[0], sx = a->s[0], cy = a->c[1], sy = a->s[1], cz = a->c[2], sz = a->s[2];
    const double *dq = s->dq0;
    const double xp = dq[SuspKin_rx] * s->q0p, yp = dq[SuspKin_ry] * s->q0p,
                 zp = dq[SuspKin_rz] * s->q0p;

    // R maps carrier vectors to frame 1; the columns of H turn the angle rates (rx, ry, rz)
    // into the angular velocity; d = (dH/dt) r' is the velocity product along q0.
    double H[3][3];
    if (s->JointType == SuspJoint_FREEYZX) { // R = Ry Rz Rx
        const double R[3][3] = {{cy * cz, -cy * sz * cx + sy * sx, cy * sz * sx + sy * cx},
                                {sz, cz * cx, -cz * sx},
                                {-sy * cz, sy * sz * cx + cy * sx, -sy * sz * sx + cy * cx}};
        const double h[3][3] = {{cy * cz, 0.0, sy}, {sz, 1.0, 0.0}, {-sy * cz, 0.0, cy}};
        for (int i = 0; i < 3; i++)
            for (int j = 0; j < 3; j++) {
                s->Tr2Fr1[i][j] = R[i][j];
                H[i][j] = h[i][j];
            }
        s->d_1[0] = xp * (-sy * cz * yp - cy * sz * zp) + zp * cy * yp;
        s->d_1[1] = xp * cz * zp;
        s->d_1[2] = xp * (-cy * cz * yp + sy * sz * zp) - zp * sy * yp;
    } else { // R = Rz Rx Ry
        const double R[3][3] = {{cz * cy - sz * sx * sy, -sz * cx, cz * sy + sz * sx * cy},
                                {sz * cy + cz * sx * sy, cz * cx, sz * sy - cz * sx * cy},
                                {-cx * sy, sx, cx * cy}};
        const double h[3][3] = {{cz, -cx * sz, 0.0}, {sz, cx * cz, 0.0}, {0.0, sx, 1.0}};
        for (int i = 0; i < 3; i++)
            for (int j = 0; j < 3; j++) {
                s->Tr2Fr1[i][j] = R[i][j];
                H[i][j] = h[i][j];
            }
        s->d_1[0] = -sz * zp * xp + (sx * xp * sz - cx * cz * zp) * yp;
        s->d_1[1] = cz * zp * xp + (-sx * xp * cz - cx * sz * zp) * yp;
        s->d_1[2] = cx * xp * yp;
    }

    // Partial velocities by the coordinates used (q0 always); those of unused coordinates 0.
    const double *dqi[3] = {s->dq0, s->dq1, s->dq2};
    const bool use[3] = {true, (s->Flags & SuspMod_Use_q1) != 0, (s->Flags & SuspMod_Use_q2) != 0};
    for (int q = 0; q < 3; q++) {
        if (!use[q]) {
            for (int i = 0; i < 3; i++) s->dTransl_dq[q][i] = s->dOmega_dq[q][i] = 0.0;
            continue;
        }
        const double *d = dqi[q];
        const double rx = d[SuspKin_rx], ry = d[SuspKin_ry], rz = d[SuspKin_rz];
        for (int i = 0; i < 3; i++) {
            s->dTransl_dq[q][i] = d[SuspKin_tx + i];
            s->dOmega_dq[q][i] = H[i][0] * rx + H[i][1] * ry + H[i][2] * rz;
        }
    }
    for (int i = 0; i < 3; i++) {
        s->dCoM_1[i] = s->Kin_tot[SuspKin_tx + i];
        s->dCoM_dq0_1[i] = s->dTransl_dq[0][i];
        s->dOmega_dq0_1[i] = s->dOmega_dq[0][i];
        s->c_1[i] = 0.0; // the translation is linear in q0 along a cycle
    }

    // Compression axis: the instantaneous screw axis of the carrier's motion by q0.
    const double *w = s->dOmega_dq[0], *v = s->dTransl_dq[0];
    const double w2 = w[0] * w[0] + w[1] * w[1] + w[2] * w[2];
    if (w2 == 0.0) {
        for (int i = 0; i < 3; i++) s->CompAxisDir_0[i] = 0.0;
        return;
    }
    const double wxv[3] = {w[1] * v[2] - w[2] * v[1], w[2] * v[0] - w[0] * v[2],
                           w[0] * v[1] - w[1] * v[0]};
    static const double I3[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    const double(*T)[3] = s->BdyFrame != nullptr ? s->BdyFrame->Tr2Fr0 : I3;
    const double n = std::sqrt(w2);
    for (int i = 0; i < 3; i++) {
        s->CompAxisPnt_0[i] =
            s->C.t_0[i] + (T[i][0] * wxv[0] + T[i][1] * wxv[1] + T[i][2] * wxv[2]) / w2;
        s->CompAxisDir_0[i] = (T[i][0] * w[0] + T[i][1] * w[1] + T[i][2] * w[2]) / n;
    }
}

void SuspMod_FrcElLengths(tSuspMod *s)
{
    tSuspMod &m = *s;
    auto &fe = m.FrcEl;
    fe.Spring.l = m.Kin_tot[SuspKin_lSpring];
    fe.Spring.v = m.Vel_tot[SuspKin_lSpring];
    tSuspMod::tFrcElBlock::tSuspModFrcEl *el[3] = {&fe.Damp, &fe.Buffer, &fe.Stabi};
    for (int e = 0; e < 3; e++) {
        el[e]->l = m.Kin_tot[SuspKin_lDamp + e];
        el[e]->v = m.Vel_tot[SuspKin_lDamp + e];
    }
    fe.tz = m.Kin_tot[SuspKin_tz];
    fe.tzv = m.Vel_tot[SuspKin_tz];
}
