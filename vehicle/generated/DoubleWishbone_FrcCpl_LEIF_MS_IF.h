// Equations of motion of the double-wishbone axle coupled to the body by forces (record in
// vehicle/records/SuspDoubleWishboneFrcCplRecords.h): kinematics, the linear-implicit Euler step
// and the Jacobian of the bushing forces by coordinates, rates and the body's motion, on the
// axle kernel of MV_Kernel.h. Per instance: everything they keep lies in the record.
#pragma once

#include "vehicle/records/SuspDoubleWishboneFrcCplRecords.h"

// Coordinate order of qPtr, qpPtr, qppPtr.
enum {
    DWFc_qWCL_t = 0,      // WCL t x, y, z: 0 .. 2
    DWFc_qWCR_t = 3,      // WCR t x, y, z: 3 .. 5
    DWFc_qBar_t = 6,      // bar translation along the body's x, y, z: 6 .. 8
    DWFc_qWishLowL = 9,   // WishLowL r_zyx z, y, x: 9 .. 11
    DWFc_qWishUppL = 12,  // WishUppL r_zyx z, y, x: 12 .. 14
    DWFc_qStrRodL = 15,   // StrRodL r_zx z, x: 15, 16
    DWFc_qStbLinkL = 17,  // StbLinkL r_yx y, x: 17, 18
    DWFc_qWCL_r = 19,     // WCL r_zxy z, x, y: 19 .. 21
    DWFc_qWishLowR = 22,  // WishLowR r_zyx z, y, x: 22 .. 24
    DWFc_qWishUppR = 25,  // WishUppR r_zyx z, y, x: 25 .. 27
    DWFc_qStrRodR = 28,   // StrRodR r_zx z, x: 28, 29
    DWFc_qStbLinkR = 30,  // StbLinkR r_yx y, x: 30, 31
    DWFc_qWCR_r = 32,     // WCR r_zxy z, x, y: 32 .. 34
    DWFc_qBar_r = 35,     // bar angles z, x, y relative to the body: 35 .. 37
    DWFc_qBarTwist = 38,  // twist of the right half against the left
};
// Columns of JacQ_u: the inputs in this order, each multiplied by its rate in the step.
enum {
    DWFc_uYaw = 0,   // AF.r_zyx z, rate AF.rv_zyx z
    DWFc_uPitch = 1, // AF.r_zyx y
    DWFc_uRoll = 2,  // AF.r_zyx x
    DWFc_uPos = 3,   // AF.t_0 x, y, z: 3 .. 5, rates AF.v_0
    DWFc_uRack = 6,  // StrRack.t_y, rate StrRack.v_y
};

// Fills qPtr, qpPtr and qppPtr in the coordinate order, points every marker at the rotation of
// the body that carries it and sets VhclTr2Fr0 and Ident. Call once in New.
void DoubleWishbone_FrcCpl_SetPointers(tSuspDWFrcCpl *m);
// 0 when the equations can run on m's bodies, geometry and switches; else -1 with the reason in
// msg (size bytes): "StabiLink.BushFrcOnWC" other than 0 or 1 (the forces and the Jacobian
// would place the link bushing differently), a bar mount whose axes are not the bar's, a body
// that no mass or inertia backs. Call in New after the bodies, the geometry, the switches and
// the pointers; uses the record's work area.
int DoubleWishbone_FrcCpl_CheckModel(tSuspDWFrcCpl *m, char *msg, int size);

// (q, qp, the body's motion AF, rack travel and speed, the last qpp) => every body's Tr2Fr0,
// every marker's t_0, v_0 and omega_0, the wheels' motion and angles relative to the body, the
// stabilizer levers, the intermediate values for the dynamics. Without steering
// ("WithSteering" 0) the rack is held at rest first.
void Susp_DoubleWishbone_FrcCpl_LEIF_MS_Kin_Calc(tSuspDWFrcCpl *m);
// (the kinematics of the same sub-step, loads, JacQ_q, JacQ_qp, JacQ_u, AF's rates) => A, b and
// qpp through qppPtr: A = M - (dano dt)^2 K - dano dt D, b = Q + danoFrc dt (K qp + X u').
void Susp_DoubleWishbone_FrcCpl_LEIF_MS_Dyn_Calc(tSuspDWFrcCpl *m, double dt, double dano,
                                                 double danoFrc);
// (state, bushing stiffness and damping, the link bushing's end by "StabiLink.BushFrcOnWC") =>
// JacQ_q, JacQ_qp (lower triangle of the pattern) and JacQ_u of the fourteen bushings; the
// unsteered rack held at rest first.
int Susp_DoubleWishbone_FrcCpl_LEIF_MS_Jacobi_Calc(tSuspDWFrcCpl *m);
// Every body the equations move, with its mass and the inertia they take, together at the
// frames of the last kinematics, in the body frame's axes from its origin (AF's position): what
// the axle adds to the vehicle besides its load on the body.
void DoubleWishbone_FrcCpl_BodiesTotal(const tSuspDWFrcCpl *m, tBdy *out);
// 1 when every acceleration of the last dynamics call is finite, else 0.
int DoubleWishbone_FrcCpl_AccelFinite(const tSuspDWFrcCpl *m);
// Prints A, qpp and b of the last dynamics call: "susp: A * qpp = B:  <title>" (an absent title
// prints empty) and one row per coordinate, all 39 with their accelerations, the upper
// triangle as zeros.
void Susp_DoubleWishbone_FrcCpl_LEIF_Log_AnB(const char *title, const tSuspDWFrcCpl *m);
// The frame entry of the step's interface, which this axle has not: returns at once.
void Susp_DoubleWishbone_FrcCpl_LEIF_MS_Fr1_Tr2Fr0_Calc();
