// Equations of motion of the four-link axle on an elastically mounted subframe (record in
// vehicle/records/SuspFourLinkExtendRecords.h): kinematics, the linear-implicit Euler step and
// the Jacobian of the fourteen bushings and the trailing arms' pivot springs by the kernel's rule
// (weights held), on the axle kernel of MV_Kernel.h. Per instance: everything they keep, the
// Jacobian too, lies in the record. Nothing allocates.
#pragma once

#include "vehicle/records/SuspFourLinkExtendRecords.h"

// Coordinate order of qPtr, qpPtr, qppPtr; each right coordinate of a side is its left twin's
// plus 16 (the carrier translations plus 3); the subframe's are shared.
enum {
    FLX_qWCL_t = 0,      // WCL t x, y, z: 0 .. 2
    FLX_qWCR_t = 3,      // WCR t x, y, z: 3 .. 5
    FLX_qSubfrm_t = 6,   // Subfrm t x, y, z: 6 .. 8
    FLX_qWishLowL = 9,   // WishLowL r_zxy z, x, y: 9 .. 11
    FLX_qWishUppL = 12,  // WishUppL r_zxy z, x, y: 12 .. 14
    FLX_qTrlArmL = 15,   // TrlArmL r_z
    FLX_qStrRodL = 16,   // StrRodL r_zxy z, x, y: 16 .. 18
    FLX_qStbLinkL = 19,  // StbLinkL r_yx y, x: 19, 20
    FLX_qStbBarL = 21,   // StbBarL r_y
    FLX_qWCL_r = 22,     // WCL r_zxy z, x, y: 22 .. 24
    FLX_qWishLowR = 25,  // WishLowR r_zxy z, x, y: 25 .. 27
    FLX_qWishUppR = 28,  // WishUppR r_zxy z, x, y: 28 .. 30
    FLX_qTrlArmR = 31,   // TrlArmR r_z
    FLX_qStrRodR = 32,   // StrRodR r_zxy z, x, y: 32 .. 34
    FLX_qStbLinkR = 35,  // StbLinkR r_yx y, x: 35, 36
    FLX_qStbBarR = 37,   // StbBarR r_y
    FLX_qWCR_r = 38,     // WCR r_zxy z, x, y: 38 .. 40
    FLX_qSubfrm_r = 41,  // Subfrm r_zyx z, y, x: 41 .. 43
};

// Fills qPtr, qpPtr and qppPtr in the coordinate order and points every marker at the rotation
// of the body that carries it (the vehicle's identity for vehicle points, which it sets). Call
// once in New.
void FourLinkExtend_SetPointers(tSuspFourLinkExt *m);
// 0 when the equations can run on m's bodies and geometry; else -1 with the reason in msg
// (size bytes): a body that no mass or inertia backs (its pivot would be zero), named with its
// coordinate. Call in New after the bodies, the geometry and FourLinkExtend_SetPointers; uses
// the record's work area.
int FourLinkExtend_CheckModel(tSuspFourLinkExt *m, char *msg, int size);

// (q, qp) => every body's Tr2Fr0, the carriers' ball joints, every marker's t_0 and v_0, the
// wheels' t_0 and Tr2Fr0, the frames for the dynamics of the same sub-step (in the record).
void Susp_FourLinkExtend_LEIF_MS_Kin_Calc(tSuspFourLinkExt *m);
// The bodies' kinetic energy, their weights' potential and the bushings' elastic energy (by
// bushEnergy) in the state of the last kinematics, into e[0 .. 2] [J].
void Susp_FourLinkExtend_Energy(const tSuspFourLinkExt *m, double (*bushEnergy)(const tBushing *), double e[3]);
// (the kinematics of the same sub-step, the force slots, bushing results, the pivot torques,
// JacQ_q, JacQ_qp) => A, b and qpp through qppPtr, with h = dano * dt: A = M - h (h K + D),
// b = Q + h K qp.
void Susp_FourLinkExtend_LEIF_MS_Dyn_Calc(tSuspFourLinkExt *m, double dt, double dano);
// (the record's state, the link bushing's end by "StabiLink.BushFrcOnWC" (0 or 1), the
// bushings' slopes of their last evaluation) => JacQ_q, JacQ_qp on the lower pattern of A: the
// fourteen bushings' axis forces and the pivot springs by coordinates and rates, the weights
// (partial velocities) held; the damping's rate term projects the points' relative velocity on
// the turning axes. Run once in New at the design position at rest.
int Susp_FourLinkExtend_LEIF_MS_Jacobi_Calc(tSuspFourLinkExt *m);
// Solves the record's A (lower pattern) and b into qppPtr in the step's elimination order, as
// the dynamics does after assembling them; A and b stay as they are.
void FourLinkExtend_Solve(tSuspFourLinkExt *m);
// 1 when every acceleration of the last dynamics call is finite, else 0.
int FourLinkExtend_AccelFinite(const tSuspFourLinkExt *m);
// Prints A, qpp and b of the last dynamics call: "susp: A * qpp = B:  <title>" (an absent title
// prints empty) and one row per coordinate, the upper triangle as zeros.
void Susp_FourLinkExtend_LEIF_Log_AnB(const char *title, const tSuspFourLinkExt *m);
// The frame entry of the step's interface, which this axle has not: returns at once.
void Susp_FourLinkExtend_LEIF_MS_Fr1_Tr2Fr0_Calc();

// Entry points of the other integrator form, which this axle has not: they return at once.
void Susp_FourLinkExtend_MV_Kin_Calc(tSuspFourLinkExt *m);
void Susp_FourLinkExtend_MV_Dyn_Calc(tSuspFourLinkExt *m);
void Susp_FourLinkExtend_MV_Fr1_Tr2Fr0_Calc();
void Susp_FourLinkExtend_Log_AnB();
