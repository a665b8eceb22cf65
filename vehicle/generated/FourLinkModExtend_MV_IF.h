// Equations of motion of the modified four-link axle on an elastically mounted subframe (record
// in vehicle/records/SuspFourLinkModExtendRecords.h): kinematics and the explicit equations
// A = M, b = Q on the axle kernel of MV_Kernel.h, without a Jacobian, so that the sub-step
// integrates them by explicit Euler steps. Per instance: everything they keep lies in the record.
#pragma once

#include "vehicle/records/SuspFourLinkModExtendRecords.h"

// Coordinate order of qPtr, qpPtr, qppPtr, of the rows of A and b.
enum {
    FLMX_qSubfrm_t = 0,   // Subfrm t x, y, z: 0 .. 2
    FLMX_qSubfrm_r = 3,   // Subfrm r_zyx x, y, z: 3 .. 5
    FLMX_qWCL_t = 6,      // WCL t: 6 .. 8
    FLMX_qWCL_r = 9,      // WCL r_zxy x, y, z: 9 .. 11
    FLMX_qWCR_t = 12,     // WCR t: 12 .. 14
    FLMX_qWCR_r = 15,     // WCR r_zxy: 15 .. 17
    FLMX_qWishLowL = 18,  // WishLowL t x, y, z, then r_zxy x, y, z: 18 .. 23
    FLMX_qWishLowR = 24,  // WishLowR: 24 .. 29
    FLMX_qWishUppL = 30,  // WishUppL r_zxy x, y, z: 30 .. 32
    FLMX_qWishUppR = 33,  // WishUppR: 33 .. 35
    FLMX_qTrlArmL = 36,   // TrlArmL t, r_zxy: 36 .. 41
    FLMX_qTrlArmR = 42,   // TrlArmR: 42 .. 47
    FLMX_qStrRodL = 48,   // StrRodL t, r_zxy: 48 .. 53
    FLMX_qStrRodR = 54,   // StrRodR: 54 .. 59
    FLMX_qStbBarL = 60,   // StbBarL r_y
    FLMX_qStbBarR = 61,   // StbBarR r_y
    FLMX_qStbLinkL = 62,  // StbLinkL r_yx x, y: 62, 63
    FLMX_qStbLinkR = 64,  // StbLinkR r_yx x, y: 64, 65
};

// Fills qPtr, qpPtr and qppPtr in the coordinate order and points every marker at the rotation
// of the body that carries it (the vehicle's identity for vehicle points, which it sets). Call
// once in New.
void FourLinkModExtend_SetPointers(tSuspFLMX *m);

// (q, qp) => every body's Tr2Fr0, every marker's t_0 and v_0, the wheels' t_0 and Tr2Fr0, the
// intermediate values for the dynamics.
void Susp_FourLinkModExtend_MV_Kin_Calc(tSuspFLMX *m);
// The bodies' kinetic energy, their weights' potential and the bushings' elastic energy (by
// bushEnergy) in the state of the last kinematics, into e[0 .. 2] [J].
void Susp_FourLinkModExtend_Energy(const tSuspFLMX *m, double (*bushEnergy)(const tBushing *), double e[3]);
// (the kinematics of the same sub-step, the loads of the force elements) => A = M (the whole
// lower triangle, 0.0 where zero by structure), b = Q and qpp through qppPtr. The three groups
// (subframe with the stabilizer, left and right carrier with their links) are solved apart.
void Susp_FourLinkModExtend_MV_Dyn_Calc(tSuspFLMX *m);
// The explicit Euler update of a sub-step: qp += dt qpp, then q += dt qp.
void FourLinkModExtend_Integrate(tSuspFLMX *m, double dt);
// 1 when every acceleration of the last dynamics call is finite, else 0.
int FourLinkModExtend_AccelFinite(const tSuspFLMX *m);
// Prints A, qpp and b of the last dynamics call: "susp: A * qpp = B:  <title>" (an absent title
// prints empty) and one row per coordinate, the upper triangle as zeros.
void Susp_FourLinkModExtend_Log_AnB(const char *title, const tSuspFLMX *m);
// The frame transfer of the other equation families, which this axle has not: returns at once.
void Susp_FourLinkModExtend_MV_Fr1_Tr2Fr0_Calc();

// Structure of A fixed when compiled, for the tests: whether entry (i, j) is not zero by
// structure (either half).
bool FourLinkModExtend_Cell(int i, int j);
