// Equations of motion of the twist-beam axle with bushed trailing arms (record in
// vehicle/records/SuspTwistBeamExtendRecords.h): kinematics, the linear-implicit Euler step and
// the exact Jacobian of the four bushings and the toe springs, on the axle kernel of
// MV_Kernel.h. Per instance: everything they keep lies in the record. Called by the axle kind;
// nothing allocates.
#pragma once

#include "vehicle/records/SuspTwistBeamExtendRecords.h"

// Coordinate order of qPtr, qpPtr, qppPtr: the translations first, then the angles.
enum {
    TbX_qBeam_t = 0,  // TorsBeam t x, y, z: 0 .. 2
    TbX_qArmL_t = 3,  // TrlArmL t x, y, z (beam axes): 3 .. 5
    TbX_qArmR_t = 6,  // TrlArmR t x, y, z: 6 .. 8
    TbX_qBeam_r = 9,  // TorsBeam r_zxy z, x, y: 9 .. 11
    TbX_qArmL = 12,   // TrlArmL r_zyx z, y, x: 12 .. 14
    TbX_qWCL = 15,    // WCL r_z
    TbX_qArmR = 16,   // TrlArmR r_zyx z, y, x: 16 .. 18
    TbX_qWCR = 19,    // WCR r_z
};

// Fills qPtr, qpPtr and qppPtr in the coordinate order and points every marker at the rotation
// of the body that carries it (the vehicle's identity for vehicle points, which it sets). Call
// once in New.
void TwistBeamExtend_SetPointers(tSuspTwistBeamExtend *m);
// 0 when the equations can run on m's bodies and geometry; else -1 with the reason in msg
// (size bytes), naming the body whose coordinate no mass or inertia backs. Call in New after
// the bodies, the geometry and TwistBeamExtend_SetPointers; uses the record's work area.
int TwistBeamExtend_CheckModel(tSuspTwistBeamExtend *m, char *msg, int size);

// (q, qp) => every body's Tr2Fr0, every marker's t_0 and v_0 (the exact derivative of its
// position), the wheels' t_0 and Tr2Fr0, the intermediate values for the dynamics.
void Susp_TwistBeamExtend_LEIF_MS_Kin_Calc(tSuspTwistBeamExtend *m);
// The bodies' kinetic energy, their weights' potential and the bushings' elastic energy (by
// bushEnergy) in the state of the last kinematics, into e[0 .. 2] [J].
void Susp_TwistBeamExtend_Energy(const tSuspTwistBeamExtend *m, double (*bushEnergy)(const tBushing *), double e[3]);
// (the kinematics of the same sub-step, loads, toe torques, the beam bushings' torques in arm
// axes (Trq2TorsBeam), JacQ_q, JacQ_qp) => A, b and qpp
// through qppPtr, with h = dano * dt: A = M - h (h K + D), b = Q + h K qp.
void Susp_TwistBeamExtend_LEIF_MS_Dyn_Calc(tSuspTwistBeamExtend *m, double dt, double dano);
// (state) => JacQ_q and JacQ_qp, the exact derivatives of the bushings' linear law, of the toe
// springs and of the beam bushings' torsion taken per arm angle as a joint spring's (preloads
// left out), the lower triangle of their pattern.
int Susp_TwistBeamExtend_LEIF_MS_Jacobi_Calc(tSuspTwistBeamExtend *m);
// 1 when every acceleration of the last dynamics call is finite, else 0.
int TwistBeamExtend_AccelFinite(const tSuspTwistBeamExtend *m);
// Prints A, qpp and b of the last dynamics call: "susp: A * qpp = B:  <title>" (an absent title
// prints empty) and one row per coordinate, the upper triangle as zeros.
void Susp_TwistBeamExtend_LEIF_Log_AnB(const char *title, const tSuspTwistBeamExtend *m);
// The frame transfer, which this axle has not: returns at once.
void Susp_TwistBeamExtend_LEIF_MS_Fr1_Tr2Fr0_Calc();
