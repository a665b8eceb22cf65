// Equations of motion of the McPherson multibody axle (record in
// vehicle/records/SuspMcPhersonRecords.h): kinematics, the linear-implicit Euler step and the
// Jacobian of the bushing forces, on the axle kernel of MV_Kernel.h. Per instance: everything
// they keep lies in the record. Called by the axle kind in its sub-steps; nothing allocates.
#pragma once

#include "vehicle/records/SuspMcPhersonRecords.h"

// Coordinate order of qPtr, qpPtr, qppPtr.
enum {
    McPh_qDampL = 0,      // DampL t
    McPh_qWCL_t = 1,      // WCL t x, y, z: 1 .. 3
    McPh_qDampR = 4,      // DampR t
    McPh_qWCR_t = 5,      // WCR t x, y, z: 5 .. 7
    McPh_qWshbL = 8,      // WshbL r_zyx z, y, x: 8 .. 10
    McPh_qStrRodL = 11,   // StrRodL r_zx z, x: 11, 12
    McPh_qStbLinkL = 13,  // StbLinkL r_yx y, x: 13, 14
    McPh_qStbBarL = 15,   // StbBarL r_y
    McPh_qWCL_r = 16,     // WCL r_zxy z, x, y: 16 .. 18
    McPh_qWshbR = 19,     // WshbR r_zyx z, y, x: 19 .. 21
    McPh_qStrRodR = 22,   // StrRodR r_zx z, x: 22, 23
    McPh_qStbLinkR = 24,  // StbLinkR r_yx y, x: 24, 25
    McPh_qStbBarR = 26,   // StbBarR r_y
    McPh_qWCR_r = 27,     // WCR r_zxy z, x, y: 27 .. 29
};

// Fills qPtr, qpPtr and qppPtr in the coordinate order and points every marker at the rotation
// of the body that carries it (the vehicle's identity for vehicle points, which it sets). The
// kinematics takes the strut axis from the middle column of each TrDamp2Bdy. Call once in New.
void McPherson_SetPointers(tSuspMBS *m);
// 0 when the equations can run on m's bodies and geometry; else -1 with the reason in msg
// (size bytes), naming the body: a body that no mass or inertia backs (its pivot would be
// zero), a damper axis along x or a damper frame that is not orthonormal. Call in New after
// the bodies, the geometry and McPherson_SetPointers; uses the record's work area.
int McPherson_CheckModel(tSuspMBS *m, char *msg, int size);

// (q, qp, rack travel and speed) => every body's Tr2Fr0, every marker's t_0 and v_0, the
// wheels' t_0 and Tr2Fr0, the intermediate values for the dynamics.
void Susp_McPherson_LEIF_MS_Kin_Calc(tSuspMBS *m);
// The bodies' kinetic energy, their weights' potential and the bushings' elastic energy (by
// bushEnergy) in the state of the last kinematics, into e[0 .. 2] [J].
void Susp_McPherson_Energy(const tSuspMBS *m, double (*bushEnergy)(const tBushing *), double e[3]);
// (the kinematics of the same sub-step, loads, JacQ_q, JacQ_qp) => A, b and qpp through qppPtr,
// with h = dano * dt: A = M - h (h K + D), b = Q + h K qp.
void Susp_McPherson_LEIF_MS_Dyn_Calc(tSuspMBS *m, double dt, double dano);
// (state) => JacQ_q and JacQ_qp of the bushing forces, the lower triangle of the pattern.
int Susp_McPherson_LEIF_MS_Jacobi_Calc(tSuspMBS *m);
// 1 when every acceleration of the last dynamics call is finite, else 0: a non-finite value
// in one half leaves the other half (and b(0)) finite, so the instability test looks at all.
int McPherson_AccelFinite(const tSuspMBS *m);
// Prints A, qpp and b of the last dynamics call: "susp: A * qpp = B:  <title>" (an absent title
// prints empty) and one row per coordinate, the upper triangle as zeros.
void Susp_McPherson_LEIF_Log_AnB(const char *title, const tSuspMBS *m);

// Entry points of the other integrator form and the frame transfer, which this axle has not:
// they return at once.
void Susp_McPherson_MV_Kin_Calc(tSuspMBS *m);
void Susp_McPherson_MV_Dyn_Calc(tSuspMBS *m);
void Susp_McPherson_MV_Fr1_Tr2Fr0_Calc();
void Susp_McPherson_LEIF_MS_Fr1_Tr2Fr0_Calc();
void Susp_McPherson_Log_AnB();
