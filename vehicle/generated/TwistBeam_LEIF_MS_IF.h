// Equations of motion of the twist-beam multibody axle (record in
// vehicle/records/SuspTwistBeamRecords.h): kinematics, the linear-implicit Euler step and the
// exact Jacobian of the bushings and joint springs, on the axle kernel of MV_Kernel.h. Per
// instance: everything they keep lies in the record. Called by the axle kind; nothing allocates.
#pragma once

#include "vehicle/records/SuspTwistBeamRecords.h"

// Coordinate order of qPtr, qpPtr, qppPtr.
enum {
    TwB_qBeam_t = 0,  // TorsBeam t x, y, z: 0 .. 2
    TwB_qBeam_r = 3,  // TorsBeam r_zxy z, x, y: 3 .. 5
    TwB_qArmL = 6,    // TrlArmL r_zyx z, y, x: 6 .. 8
    TwB_qWCL = 9,     // WCL r_z
    TwB_qArmR = 10,   // TrlArmR r_zyx z, y, x: 10 .. 12
    TwB_qWCR = 13,    // WCR r_z
};

// Fills qPtr, qpPtr and qppPtr in the coordinate order and points every marker at the rotation
// of the body that carries it (the vehicle's identity for vehicle points, which it sets). Call
// once in New.
void TwistBeam_SetPointers(tSuspTwistBeam *m);
// 0 when the equations can run on m's bodies and geometry; else -1 with the reason in msg
// (size bytes), naming the body whose coordinate no mass or inertia backs (its pivot would be
// zero: a massless carrier with a massless wheel, say). Call in New after the bodies, the
// geometry and TwistBeam_SetPointers; uses the record's work area.
int TwistBeam_CheckModel(tSuspTwistBeam *m, char *msg, int size);

// (q, qp) => every body's Tr2Fr0, every marker's t_0 and v_0, the wheels' t_0 and Tr2Fr0, the
// intermediate values for the dynamics.
void Susp_TwistBeam_LEIF_MS_Kin_Calc(tSuspTwistBeam *m);
// The bodies' kinetic energy, their weights' potential and the bushings' elastic energy (by
// bushEnergy) in the state of the last kinematics, into e[0 .. 2] [J].
void Susp_TwistBeam_Energy(const tSuspTwistBeam *m, double (*bushEnergy)(const tBushing *), double e[3]);
// (the kinematics of the same sub-step, loads, joint torques, JacQ_q, JacQ_qp) => A, b and qpp
// through qppPtr, with h = dano * dt: A = M - h (h K + D), b = Q + h K qp.
void Susp_TwistBeam_LEIF_MS_Dyn_Calc(tSuspTwistBeam *m, double dt, double dano);
// (state) => JacQ_q and JacQ_qp, the exact derivatives of the bushings' linear law and of the
// joint springs (preloads left out), the lower triangle of their pattern.
int Susp_TwistBeam_LEIF_MS_Jacobi_Calc(tSuspTwistBeam *m);
// 1 when every acceleration of the last dynamics call is finite, else 0.
int TwistBeam_AccelFinite(const tSuspTwistBeam *m);
// Prints A, qpp and b of the last dynamics call: "susp: A * qpp = B:  <title>" (an absent title
// prints empty) and one row per coordinate, the upper triangle as zeros.
void Susp_TwistBeam_LEIF_Log_AnB(const char *title, const tSuspTwistBeam *m);

// Entry points of the other integrator form and the frame transfer, which these axles have not
// (the kinds accept the linear-implicit Euler step only): they return at once. The subframe
// twist beam's share the header, its record passed untyped.
void Susp_TwistBeam_MV_Kin_Calc(tSuspTwistBeam *m);
void Susp_TwistBeam_MV_Dyn_Calc(tSuspTwistBeam *m);
void Susp_TwistBeam_MV_Fr1_Tr2Fr0_Calc();
void Susp_TwistBeam_LEIF_MS_Fr1_Tr2Fr0_Calc();
void Susp_TwistBeam_Log_AnB();
void Susp_TwistBeamExtend_MV_Kin_Calc(void *m);
void Susp_TwistBeamExtend_MV_Dyn_Calc(void *m);
void Susp_TwistBeamExtend_MV_Fr1_Tr2Fr0_Calc();
void Susp_TwistBeamExtend_Log_AnB();
