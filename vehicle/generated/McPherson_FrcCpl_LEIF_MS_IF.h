// Equations of motion of the McPherson axle coupled to the body by forces (record in
// vehicle/records/SuspMcPhersonFrcCplRecords.h): kinematics, the linear-implicit Euler step and
// the Jacobian of the bushing forces by coordinates, rates and the body's motion, on the axle
// kernel of MV_Kernel.h. Per instance: everything they keep lies in the record.
#pragma once

#include "vehicle/records/SuspMcPhersonFrcCplRecords.h"

// Coordinate order of qPtr, qpPtr, qppPtr.
enum {
    McPhFc_qDampL = 0,     // DampL t
    McPhFc_qWCL_t = 1,     // WCL t x, y, z: 1 .. 3
    McPhFc_qDampR = 4,     // DampR t
    McPhFc_qWCR_t = 5,     // WCR t x, y, z: 5 .. 7
    McPhFc_qBar_t = 8,     // bar translation along the body's x, y, z: 8 .. 10
    McPhFc_qWshbL = 11,    // WshbL r_zyx z, y, x: 11 .. 13
    McPhFc_qStrRodL = 14,  // StrRodL r_zx z, x: 14, 15
    McPhFc_qStbLinkL = 16, // StbLinkL r_yx y, x: 16, 17
    McPhFc_qWCL_r = 18,    // WCL r_zxy z, x, y: 18 .. 20
    McPhFc_qWshbR = 21,    // WshbR r_zyx z, y, x: 21 .. 23
    McPhFc_qStrRodR = 24,  // StrRodR r_zx z, x: 24, 25
    McPhFc_qStbLinkR = 26, // StbLinkR r_yx y, x: 26, 27
    McPhFc_qWCR_r = 28,    // WCR r_zxy z, x, y: 28 .. 30
    McPhFc_qBar_r = 31,    // bar angles z, x, y relative to the body: 31 .. 33
    McPhFc_qBarTwist = 34, // twist of the right half against the left
};
// Columns of JacQ_u: the inputs in this order, each multiplied by its rate in the step.
enum {
    McPhFc_uYaw = 0,   // AF.r_zyx z, rate AF.rv_zyx z
    McPhFc_uPitch = 1, // AF.r_zyx y
    McPhFc_uRoll = 2,  // AF.r_zyx x
    McPhFc_uPos = 3,   // AF.t_0 x, y, z: 3 .. 5, rates AF.v_0
    McPhFc_uRack = 6,  // StrRack.t_y, rate StrRack.v_y
};

// Fills qPtr, qpPtr and qppPtr in the coordinate order, points every marker at the rotation of
// the body that carries it and sets Ident. Call once in New.
void McPherson_FrcCpl_SetPointers(tSuspMcPhFrcCpl *m);
// 0 when the equations can run on m's bodies and geometry; else -1 with the reason in msg
// (size bytes), naming the body: a body that no mass or inertia backs, a damper axis along x or
// a damper frame that is not orthonormal, a bar mount whose axes are not the bar's. Call in New
// after the bodies, the geometry and the pointers; uses the record's work area.
int McPherson_FrcCpl_CheckModel(tSuspMcPhFrcCpl *m, char *msg, int size);

// (q, qp, the body's motion AF, rack travel and speed, the last qpp) => every body's Tr2Fr0,
// every marker's t_0, v_0 and omega_0, the wheels' motion and angles relative to the body, the
// stabilizer levers, the intermediate values for the dynamics.
void Susp_McPherson_FrcCpl_LEIF_MS_Kin_Calc(tSuspMcPhFrcCpl *m);
// (the kinematics of the same sub-step, loads, JacQ_q, JacQ_qp, JacQ_u, AF's rates) => A, b and
// qpp through qppPtr: A = M - (dano dt)^2 K - dano dt D, b = Q + danoFrc dt (K qp + X u').
void Susp_McPherson_FrcCpl_LEIF_MS_Dyn_Calc(tSuspMcPhFrcCpl *m, double dt, double dano,
                                            double danoFrc);
// (state, bushing stiffness and damping) => JacQ_q, JacQ_qp (lower triangle of the pattern) and
// JacQ_u of the bushing forces.
void Susp_McPherson_FrcCpl_LEIF_MS_Jacobi_Calc(tSuspMcPhFrcCpl *m);
// 1 when every acceleration of the last dynamics call is finite, else 0.
int McPherson_FrcCpl_AccelFinite(const tSuspMcPhFrcCpl *m);
// Prints A, qpp and b of the last dynamics call: "susp: A * qpp = B:  <title>" (an absent title
// prints empty) and one row per coordinate, the upper triangle as zeros.
void Susp_McPherson_FrcCpl_LEIF_Log_AnB(const char *title, const tSuspMcPhFrcCpl *m);

// Entry points of the other integrator form and the frame transfer, which this axle has not:
// they return at once.
void Susp_McPherson_FrcCpl_MV_Kin_Calc(tSuspMcPhFrcCpl *m);
void Susp_McPherson_FrcCpl_MV_Dyn_Calc(tSuspMcPhFrcCpl *m);
void Susp_McPherson_FrcCpl_MV_Fr1_Tr2Fr0_Calc();
void Susp_McPherson_FrcCpl_LEIF_MS_Fr1_Tr2Fr0_Calc();
