// Equations of motion of the double-wishbone multibody axle (record in
// vehicle/records/SuspDoubleWishboneRecords.h): kinematics, the linear-implicit Euler step and
// the Jacobian of the bushing forces, on the axle kernel of MV_Kernel.h. Per instance: everything
// they keep lies in the record. Called by the axle kind in its sub-steps; nothing allocates.
#pragma once

#include "vehicle/records/SuspDoubleWishboneRecords.h"

// Coordinate order of qPtr, qpPtr, qppPtr.
enum {
    DW_qWCL_t = 0,     // WCL t x, y, z: 0 .. 2
    DW_qWCR_t = 3,     // WCR t x, y, z: 3 .. 5
    DW_qWishLowL = 6,  // WishLowL r_zyx z, y, x: 6 .. 8
    DW_qWishUppL = 9,  // WishUppL r_zyx z, y, x: 9 .. 11
    DW_qStrRodL = 12,  // StrRodL r_zx z, x: 12, 13
    DW_qStbLinkL = 14, // StbLinkL r_yx y, x: 14, 15
    DW_qStbBarL = 16,  // StbBarL r_y
    DW_qWCL_r = 17,    // WCL r_zxy z, x, y: 17 .. 19
    DW_qWishLowR = 20, // WishLowR r_zyx z, y, x: 20 .. 22
    DW_qWishUppR = 23, // WishUppR r_zyx z, y, x: 23 .. 25
    DW_qStrRodR = 26,  // StrRodR r_zx z, x: 26, 27
    DW_qStbLinkR = 28, // StbLinkR r_yx y, x: 28, 29
    DW_qStbBarR = 30,  // StbBarR r_y
    DW_qWCR_r = 31,    // WCR r_zxy z, x, y: 31 .. 33
};

// Fills qPtr, qpPtr and qppPtr in the coordinate order and points every marker at the rotation
// of the body that carries it (the vehicle's identity for vehicle points, which it sets). Call
// once in New.
void DoubleWishbone_SetPointers(tSuspDW *m);
// 0 when the equations can run on m's bodies, geometry and switches; else -1 with the reason in
// msg (size bytes): "StabiLink.BushFrcOnWC" other than 0 or 1 (the forces and the Jacobian
// would place the link bushing differently), a body that no mass or inertia backs (its pivot
// would be zero). Call in New after the bodies, the geometry, the switches and
// DoubleWishbone_SetPointers; uses the record's work area.
int DoubleWishbone_CheckModel(tSuspDW *m, char *msg, int size);

// (q, qp, rack travel and speed) => every body's Tr2Fr0, every marker's t_0 and v_0, the
// wheels' t_0 and Tr2Fr0, the intermediate values for the dynamics. Without steering
// ("WithSteering" 0) the rack is held at rest first.
void Susp_DoubleWishbone_LEIF_MS_Kin_Calc(tSuspDW *m);
// The bodies' kinetic energy, their weights' potential and the bushings' elastic energy (by
// bushEnergy) in the state of the last kinematics, into e[0 .. 2] [J].
void Susp_DoubleWishbone_Energy(const tSuspDW *m, double (*bushEnergy)(const tBushing *), double e[3]);
// (the kinematics of the same sub-step, the force slots, bushing results, JacQ_q, JacQ_qp) =>
// A, b and qpp through qppPtr, with h = dano * dt: A = M - h (h K + D), b = Q + h K qp.
void Susp_DoubleWishbone_LEIF_MS_Dyn_Calc(tSuspDW *m, double dt, double dano);
// (state, the link bushing's end by "StabiLink.BushFrcOnWC") => JacQ_q and JacQ_qp of the
// twelve bushings, the lower triangle of the pattern; the unsteered rack held at rest first.
int Susp_DoubleWishbone_LEIF_MS_Jacobi_Calc(tSuspDW *m);
// Solves the record's A (lower pattern) and b into qppPtr in the step's elimination order, as
// the dynamics does after assembling them; A and b stay as they are.
void DoubleWishbone_Solve(tSuspDW *m);
// 1 when every acceleration of the last dynamics call is finite, else 0: a non-finite value
// in one half leaves the other half (and b(0)) finite, so the instability test looks at all.
int DoubleWishbone_AccelFinite(const tSuspDW *m);
// Prints A, qpp and b of the last dynamics call: "susp: A * qpp = B:  <label>" and one row per
// coordinate, the upper triangle as zeros.
void Susp_DoubleWishbone_LEIF_Log_AnB(const char *label, const tSuspDW *m);
// The frame entry of the step's interface, which this axle has not: returns at once.
void Susp_DoubleWishbone_LEIF_MS_Fr1_Tr2Fr0_Calc();

// Entry points of the other integrator form, which this axle has not: they return at once.
void Susp_DoubleWishbone_MV_Kin_Calc(tSuspDW *m);
void Susp_DoubleWishbone_MV_Dyn_Calc(tSuspDW *m);
void Susp_DoubleWishbone_MV_Fr1_Tr2Fr0_Calc();
void Susp_DoubleWishbone_Log_AnB();
