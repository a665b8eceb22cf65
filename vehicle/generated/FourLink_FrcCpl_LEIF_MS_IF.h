// Equations of motion of the four-link axle coupled to the body by forces (record in
// vehicle/records/SuspFourLinkFrcCplRecords.h): kinematics, the linear-implicit Euler step and
// the Jacobian of the bushing and hinge forces by coordinates, rates and the body's pose, on the
// axle kernel of MV_Kernel.h. Per instance: everything they keep lies in the record.
#pragma once

#include "vehicle/records/SuspFourLinkFrcCplRecords.h"

// Coordinate order of qPtr, qpPtr, qppPtr; each right coordinate of a side is its left twin's
// plus 3 (carrier translations) or plus 15 (the angles).
enum {
    FLFc_qWCL_t = 0,      // WCL t x, y, z: 0 .. 2
    FLFc_qWCR_t = 3,      // WCR t x, y, z: 3 .. 5
    FLFc_qBar_t = 6,      // bar translation along the body's x, y, z: 6 .. 8
    FLFc_qWishLowL = 9,   // WishLowL r_zxy z, x, y: 9 .. 11
    FLFc_qWishUppL = 12,  // WishUppL r_zxy z, x, y: 12 .. 14
    FLFc_qTrlArmL = 15,   // TrlArmL r_z
    FLFc_qStrRodL = 16,   // StrRodL r_zxy z, x, y: 16 .. 18
    FLFc_qStbLinkL = 19,  // StbLinkL r_yx y, x: 19, 20
    FLFc_qWCL_r = 21,     // WCL r_zxy z, x, y: 21 .. 23
    FLFc_qWishLowR = 24,  // WishLowR r_zxy z, x, y: 24 .. 26
    FLFc_qWishUppR = 27,  // WishUppR r_zxy z, x, y: 27 .. 29
    FLFc_qTrlArmR = 30,   // TrlArmR r_z
    FLFc_qStrRodR = 31,   // StrRodR r_zxy z, x, y: 31 .. 33
    FLFc_qStbLinkR = 34,  // StbLinkR r_yx y, x: 34, 35
    FLFc_qWCR_r = 36,     // WCR r_zxy z, x, y: 36 .. 38
    FLFc_qBar_r = 39,     // bar angles z, x, y relative to the body: 39 .. 41
    FLFc_qBarTwist = 42,  // twist of the right half against the left
};
// Columns of JacQ_u: the body's pose in this order, each multiplied by its rate in the step.
enum {
    FLFc_uYaw = 0,   // AF.r_zyx z, rate AF.rv_zyx z
    FLFc_uPitch = 1, // AF.r_zyx y
    FLFc_uRoll = 2,  // AF.r_zyx x
    FLFc_uPos = 3,   // AF.t_0 x, y, z: 3 .. 5, rates AF.v_0
};

// Fills qPtr, qpPtr and qppPtr in the coordinate order, points every marker at the rotation of
// the body that carries it and sets Ident. Call once in New.
void FourLink_FrcCpl_SetPointers(tSuspFourLinkFrcCpl *m);
// 0 when the equations can run on m's bodies and geometry; else -1 with the reason in msg
// (size bytes), naming the body: a body that no mass or inertia backs, a bar mount whose axes
// are not the bar's. Call in New after the bodies, the geometry and the pointers; uses the
// record's work area.
int FourLink_FrcCpl_CheckModel(tSuspFourLinkFrcCpl *m, char *msg, int size);

// (q, qp, the body's motion AF, the last qpp) => every body's Tr2Fr0, every marker's t_0, v_0
// and omega_0, the carriers' joint points, the wheels' motion and angles relative to the body,
// the stabilizer levers, the frames for the dynamics of the same sub-step.
void Susp_FourLink_FrcCpl_LEIF_MS_Kin_Calc(tSuspFourLinkFrcCpl *m);
// (the kinematics of the same sub-step, loads, the hinge torques, JacQ_q, JacQ_qp, JacQ_u, AF's
// rates) => A, b and qpp through qppPtr: A = M - (dano dt)^2 K - dano dt D,
// b = Q + danoFrc dt (K qp + X u').
void Susp_FourLink_FrcCpl_LEIF_MS_Dyn_Calc(tSuspFourLinkFrcCpl *m, double dt, double dano,
                                           double danoFrc);
// (state, bushing stiffness and damping, the hinges' cT and kT) => JacQ_q, JacQ_qp (lower
// triangle of the pattern) and JacQ_u, the partial velocities held.
int Susp_FourLink_FrcCpl_LEIF_MS_Jacobi_Calc(tSuspFourLinkFrcCpl *m);
// Every body the equations move, with its mass and the inertia they take, together at the
// frames of the last kinematics, in the body frame's axes from its origin (AF's position): what
// the axle adds to the vehicle besides its load on the body.
void FourLink_FrcCpl_BodiesTotal(const tSuspFourLinkFrcCpl *m, tBdy *out);
// 1 when every acceleration of the last dynamics call is finite, else 0.
int FourLink_FrcCpl_AccelFinite(const tSuspFourLinkFrcCpl *m);
// Prints A, qpp and b of the last dynamics call: "susp: A * qpp = B:  <title>" (an absent title
// prints empty) and one row per coordinate, all 43, the upper triangle as zeros.
void Susp_FourLink_FrcCpl_LEIF_Log_AnB(const char *title, const tSuspFourLinkFrcCpl *m);

// Entry points of the other integrator form and the frame transfer, which this axle has not:
// they return at once.
void Susp_FourLink_FrcCpl_MV_Kin_Calc(tSuspFourLinkFrcCpl *m);
void Susp_FourLink_FrcCpl_MV_Dyn_Calc(tSuspFourLinkFrcCpl *m);
void Susp_FourLink_FrcCpl_MV_Fr1_Tr2Fr0_Calc();
void Susp_FourLink_FrcCpl_LEIF_MS_Fr1_Tr2Fr0_Calc();
