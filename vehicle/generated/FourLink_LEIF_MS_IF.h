// Equations of motion of the four-link multibody axle (record in
// vehicle/records/SuspFourLinkRecords.h): kinematics, the linear-implicit Euler step and the
// exact Jacobian of the bushings and the trailing arms' pivot springs, on the axle kernel of
// MV_Kernel.h. Per instance: everything they keep lies in the record. Nothing allocates.
#pragma once

#include "vehicle/records/SuspFourLinkRecords.h"

// Coordinate order of qPtr, qpPtr, qppPtr; each right coordinate is its left twin's plus 16
// (the carrier translations plus 3).
enum {
    FL_qWCL_t = 0,     // WCL t x, y, z: 0 .. 2
    FL_qWCR_t = 3,     // WCR t x, y, z: 3 .. 5
    FL_qWishLowL = 6,  // WishLowL r_zxy z, x, y: 6 .. 8
    FL_qWishUppL = 9,  // WishUppL r_zxy z, x, y: 9 .. 11
    FL_qTrlArmL = 12,  // TrlArmL r_z
    FL_qStrRodL = 13,  // StrRodL r_zxy z, x, y: 13 .. 15
    FL_qStbLinkL = 16, // StbLinkL r_yx y, x: 16, 17
    FL_qStbBarL = 18,  // StbBarL r_y
    FL_qWCL_r = 19,    // WCL r_zxy z, x, y: 19 .. 21
    FL_qWishLowR = 22, // WishLowR r_zxy z, x, y: 22 .. 24
    FL_qWishUppR = 25, // WishUppR r_zxy z, x, y: 25 .. 27
    FL_qTrlArmR = 28,  // TrlArmR r_z
    FL_qStrRodR = 29,  // StrRodR r_zxy z, x, y: 29 .. 31
    FL_qStbLinkR = 32, // StbLinkR r_yx y, x: 32, 33
    FL_qStbBarR = 34,  // StbBarR r_y
    FL_qWCR_r = 35,    // WCR r_zxy z, x, y: 35 .. 37
};

// Fills qPtr, qpPtr and qppPtr in the coordinate order and points every marker at the rotation
// of the body that carries it (the vehicle's identity for vehicle points, which it sets). Call
// once in New.
void FourLink_SetPointers(tSuspFourLink *m);
// 0 when the equations can run on m's bodies and geometry; else -1 with the reason in msg
// (size bytes): a body that no mass or inertia backs (its pivot would be zero), named with its
// coordinate. The equations add both slots of the link bushing and the Jacobian takes any
// non-zero "StabiLink.BushFrcOnWC" as the carrier, so no value of it is refused: the kind fills
// the carrier's slot for every non-zero value. Call in New after the bodies, the geometry and
// FourLink_SetPointers; uses the record's work area.
int FourLink_CheckModel(tSuspFourLink *m, char *msg, int size);

// (q, qp) => every body's Tr2Fr0, the carriers' ball joints, every marker's t_0 and v_0, the
// wheels' t_0 and Tr2Fr0, the frames for the dynamics of the same sub-step (in the record).
void Susp_FourLink_LEIF_MS_Kin_Calc(tSuspFourLink *m);
// The bodies' kinetic energy, their weights' potential and the bushings' elastic energy (by
// bushEnergy) in the state of the last kinematics, into e[0 .. 2] [J].
void Susp_FourLink_Energy(const tSuspFourLink *m, double (*bushEnergy)(const tBushing *), double e[3]);
// (the kinematics of the same sub-step, the force slots, bushing results, the pivot torques,
// JacQ_q, JacQ_qp) => A, b and qpp through qppPtr, with h = dano * dt: A = M - h (h K + D),
// b = Q + h K qp.
void Susp_FourLink_LEIF_MS_Dyn_Calc(tSuspFourLink *m, double dt, double dano);
// (state, the link bushing's end by "StabiLink.BushFrcOnWC") => JacQ_q and JacQ_qp, the exact
// derivatives of the ten bushings' linear law and the pivot springs, lower triangle (the cell
// (i, j), i > j, is dQ_i/dq_j).
int Susp_FourLink_LEIF_MS_Jacobi_Calc(tSuspFourLink *m);
// Solves the record's A (lower pattern) and b into qppPtr in the step's elimination order, as
// the dynamics does after assembling them; A and b stay as they are.
void FourLink_Solve(tSuspFourLink *m);
// 1 when every acceleration of the last dynamics call is finite, else 0: a zero pivot turns
// one half to NaN and leaves the other (and b(0)) finite, so the instability test looks at all.
int FourLink_AccelFinite(const tSuspFourLink *m);
// Prints A, qpp and b of the last dynamics call: "susp: A * qpp = B:  <label>" and one row per
// coordinate, the upper triangle as zeros.
void Susp_FourLink_LEIF_Log_AnB(const char *label, const tSuspFourLink *m);
// The frame entry of the step's interface, which this axle has not: returns at once.
void Susp_FourLink_LEIF_MS_Fr1_Tr2Fr0_Calc();

// Entry points of the other integrator form, which this axle has not: they return at once.
void Susp_FourLink_MV_Kin_Calc(tSuspFourLink *m);
void Susp_FourLink_MV_Dyn_Calc(tSuspFourLink *m);
void Susp_FourLink_MV_Fr1_Tr2Fr0_Calc();
void Susp_FourLink_Log_AnB();
