// Equations of motion of the steered double-wishbone axle on an elastically mounted subframe
// (record in vehicle/records/SuspDoubleWishboneExtendRecords.h): kinematics, the linear-implicit
// Euler step and the Jacobian of the bushing forces, on the axle kernel of MV_Kernel.h. Per
// instance: everything they keep, the Jacobian too, lies in the record. Called by the axle kind
// in its sub-steps; nothing allocates.
#pragma once

#include "vehicle/records/SuspDoubleWishboneExtendRecords.h"

// Coordinate order of qPtr, qpPtr, qppPtr.
enum {
    DWX_qWCL_t = 0,      // WCL t x, y, z: 0 .. 2
    DWX_qWCR_t = 3,      // WCR t x, y, z: 3 .. 5
    DWX_qStrBox_t = 6,   // StrBox t x, y, z: 6 .. 8
    DWX_qSubfrm_t = 9,   // Subfrm t x, y, z: 9 .. 11
    DWX_qWishLowL = 12,  // WishLowL r_zyx z, y, x: 12 .. 14
    DWX_qWishUppL = 15,  // WishUppL r_zyx z, y, x: 15 .. 17
    DWX_qStrRodL = 18,   // StrRodL r_zx z, x: 18, 19
    DWX_qStbLinkL = 20,  // StbLinkL r_yx y, x: 20, 21
    DWX_qStbBarL = 22,   // StbBarL r_y
    DWX_qWCL_r = 23,     // WCL r_zxy z, x, y: 23 .. 25
    DWX_qWishLowR = 26,  // WishLowR r_zyx z, y, x: 26 .. 28
    DWX_qWishUppR = 29,  // WishUppR r_zyx z, y, x: 29 .. 31
    DWX_qStrRodR = 32,   // StrRodR r_zx z, x: 32, 33
    DWX_qStbLinkR = 34,  // StbLinkR r_yx y, x: 34, 35
    DWX_qStbBarR = 36,   // StbBarR r_y
    DWX_qWCR_r = 37,     // WCR r_zxy z, x, y: 37 .. 39
    DWX_qStrBox_r = 40,  // StrBox r_zx z, x: 40, 41
    DWX_qSubfrm_r = 42,  // Subfrm r_zyx z, y, x: 42 .. 44
};

// Fills qPtr, qpPtr and qppPtr in the coordinate order and points every marker at the rotation
// of the body that carries it (the vehicle's identity for vehicle points, which it sets). Call
// once in New.
void DoubleWishboneExtend_SetPointers(tSuspDWExt *m);
// 0 when the equations can run on m's bodies and geometry; else -1 with the reason in msg (size
// bytes), naming the body that no mass or inertia backs (its pivot would be zero). Call in New
// after the bodies, the geometry and DoubleWishboneExtend_SetPointers; uses the record's work
// area.
int DoubleWishboneExtend_CheckModel(tSuspDWExt *m, char *msg, int size);

// (q, qp, rack travel and speed) => every body's Tr2Fr0, every marker's t_0 and v_0, the
// wheels' t_0 and Tr2Fr0, the intermediate values for the dynamics.
void Susp_DoubleWishboneExtend_LEIF_MS_Kin_Calc(tSuspDWExt *m);
// The bodies' kinetic energy, their weights' potential and the bushings' elastic energy (by
// bushEnergy) in the state of the last kinematics, into e[0 .. 2] [J].
void Susp_DoubleWishboneExtend_Energy(const tSuspDWExt *m, double (*bushEnergy)(const tBushing *), double e[3]);
// (the kinematics of the same sub-step, the force slots, bushing results, JacQ_q, JacQ_qp) =>
// A, b and qpp through qppPtr, with h = dano * dt: A = M - h (h K + D), b = Q + h K qp.
void Susp_DoubleWishboneExtend_LEIF_MS_Dyn_Calc(tSuspDWExt *m, double dt, double dano);
// (the record's state, the bushings' slopes of their last evaluation, the link bushing's end by
// "StabiLink.BushFrcOnWC": the carrier for any value but 0) => JacQ_q and JacQ_qp of the
// eighteen bushings on the lower pattern of A, P held. Run once in New at the design position
// at rest, so that the step is implicit in the bushings.
int Susp_DoubleWishboneExtend_LEIF_MS_Jacobi_Calc(tSuspDWExt *m);
// Solves the record's A (lower pattern) and b into qppPtr in the step's elimination order, as
// the dynamics does after assembling them; A and b stay as they are.
void DoubleWishboneExtend_Solve(tSuspDWExt *m);
// 1 when every acceleration of the last dynamics call is finite, else 0: a non-finite load of
// one body group can leave b(0) finite, so the instability test looks at all.
int DoubleWishboneExtend_AccelFinite(const tSuspDWExt *m);
// Prints A, qpp and b of the last dynamics call: "susp: A * qpp = B:  <label>" (an absent label
// prints empty) and one row per coordinate, the upper triangle as zeros.
void Susp_DoubleWishboneExtend_LEIF_Log_AnB(const char *label, const tSuspDWExt *m);
// The frame entry of the step's interface, which this axle has not: returns at once.
void Susp_DoubleWishboneExtend_LEIF_MS_Fr1_Tr2Fr0_Calc();

// Entry points of the other integrator form, which this axle has not: they return at once.
void Susp_DoubleWishboneExtend_MV_Kin_Calc(tSuspDWExt *m);
void Susp_DoubleWishboneExtend_MV_Dyn_Calc(tSuspDWExt *m);
void Susp_DoubleWishboneExtend_MV_Fr1_Tr2Fr0_Calc();
void Susp_DoubleWishboneExtend_Log_AnB();
