// Equations of motion of the McPherson axle on an elastically mounted subframe (record in
// vehicle/records/SuspMcPhersonExtendRecords.h): kinematics and the linear-implicit Euler step
// on the axle kernel of MV_Kernel.h, with the Jacobian of the bushing forces by the kernel's
// rule (P held). Per instance: everything they keep, the Jacobian too, lies in the record.
#pragma once

#include "vehicle/records/SuspMcPhersonExtendRecords.h"

// Coordinate order of qPtr, qpPtr, qppPtr.
enum {
    McPhExt_qDampL = 0,     // DampL t
    McPhExt_qWCL_t = 1,     // WCL t x, y, z: 1 .. 3
    McPhExt_qDampR = 4,     // DampR t
    McPhExt_qWCR_t = 5,     // WCR t x, y, z: 5 .. 7
    McPhExt_qStrBox_t = 8,  // StrBox t x, y, z: 8 .. 10
    McPhExt_qSubfrm_t = 11, // Subfrm t x, y, z: 11 .. 13
    McPhExt_qWshbL = 14,    // WshbL r_zyx z, y, x: 14 .. 16
    McPhExt_qStrRodL = 17,  // StrRodL r_zx z, x: 17, 18
    McPhExt_qStbLinkL = 19, // StbLinkL r_yx y, x: 19, 20
    McPhExt_qStbBarL = 21,  // StbBarL r_y
    McPhExt_qWCL_r = 22,    // WCL r_zxy z, x, y: 22 .. 24
    McPhExt_qWshbR = 25,    // WshbR r_zyx z, y, x: 25 .. 27
    McPhExt_qStrRodR = 28,  // StrRodR r_zx z, x: 28, 29
    McPhExt_qStbLinkR = 30, // StbLinkR r_yx y, x: 30, 31
    McPhExt_qStbBarR = 32,  // StbBarR r_y
    McPhExt_qWCR_r = 33,    // WCR r_zxy z, x, y: 33 .. 35
    McPhExt_qStrBox_r = 36, // StrBox r_zx z, x: 36, 37
    McPhExt_qSubfrm_r = 38, // Subfrm r_zyx z, y, x: 38 .. 40
};

// Fills qPtr, qpPtr and qppPtr in the coordinate order and points every marker at the rotation
// of the body that carries it (the vehicle's identity for vehicle points, which it sets). The
// kinematics takes the strut axis from the middle column of each TrDamp2Bdy. Call once in New.
void McPhersonExtend_SetPointers(tSuspMcPhExt *m);
// 0 when the equations can run on m's bodies and geometry; else -1 with the reason in msg
// (size bytes), naming the body: a body that no mass or inertia backs (its pivot would be
// zero), a damper axis along x or a damper frame that is not orthonormal. Call in New after
// the bodies, the geometry and McPhersonExtend_SetPointers; uses the record's work area.
int McPhersonExtend_CheckModel(tSuspMcPhExt *m, char *msg, int size);

// (q, qp, rack travel and speed) => every body's Tr2Fr0, every marker's t_0 and v_0, the
// wheels' t_0 and Tr2Fr0, the intermediate values for the dynamics.
void Susp_McPhersonExtend_LEIF_MS_Kin_Calc(tSuspMcPhExt *m);
// The bodies' kinetic energy, their weights' potential and the bushings' elastic energy (by
// bushEnergy) in the state of the last kinematics, into e[0 .. 2] [J].
void Susp_McPhersonExtend_Energy(const tSuspMcPhExt *m, double (*bushEnergy)(const tBushing *), double e[3]);
// (the kinematics of the same sub-step, loads, JacQ_q, JacQ_qp) => A, b and qpp through
// qppPtr, with h = dano * dt: A = M - h (h K + D), b = Q + h K qp.
void Susp_McPhersonExtend_LEIF_MS_Dyn_Calc(tSuspMcPhExt *m, double dt, double dano);
// (the record's state, the bushings' slopes of their last evaluation) => JacQ_q, JacQ_qp on the
// lower pattern of A: the sixteen bushings' forces by coordinates and rates, P held. Run once
// in New at the design position at rest, so that the step is implicit in the bushings.
int Susp_McPhersonExtend_LEIF_MS_Jacobi_Calc(tSuspMcPhExt *m);
// 1 when every acceleration of the last dynamics call is finite, else 0: a non-finite load of
// one body group leaves the others (and b(0)) finite, so the instability test looks at all.
int McPhersonExtend_AccelFinite(const tSuspMcPhExt *m);
// Prints A, qpp and b of the last dynamics call: "susp: A * qpp = B:  <title>" (an absent title
// prints empty) and one row per coordinate, the upper triangle as zeros.
void Susp_McPhersonExtend_LEIF_Log_AnB(const char *title, const tSuspMcPhExt *m);

// Entry points of the other integrator form and the frame transfer, which this axle has not:
// they return at once.
void Susp_McPhersonExtend_MV_Kin_Calc(tSuspMcPhExt *m);
void Susp_McPhersonExtend_MV_Dyn_Calc(tSuspMcPhExt *m);
void Susp_McPhersonExtend_MV_Fr1_Tr2Fr0_Calc();
void Susp_McPhersonExtend_LEIF_MS_Fr1_Tr2Fr0_Calc();
void Susp_McPhersonExtend_Log_AnB();
