// Kinematics kind "TwistBeamExtend" (class 54): an unsteered semi-dependent axle as one
// multibody system of 7 bodies and 20 coordinates (torsion beam, two trailing arms each held by
// a bushing on the body and one on the beam, two wheel carriers on toe joints). Maps over the
// own and the opposite wheel's compression; New at the test-run start, Calc per cycle
// (allocates nothing).
#pragma once

#include "vehicle/records/SuspTwistBeamExtendRecords.h"

struct tInfo;
struct tSuspKnC_CfgIF;
struct tSuspKnC_IF;

// Values per point of a kinematic map: the kinematic vector, the angles and deflections of the
// side's body bushing, then those of its beam bushing; the rest of the 34 stays zero.
constexpr int TwistBeamExtend_nKinVal = 34;
constexpr int TwistBeamExtend_KinVal_rVhcl = 10;
constexpr int TwistBeamExtend_KinVal_tVhcl = 13;
constexpr int TwistBeamExtend_KinVal_rBeam = 16;
constexpr int TwistBeamExtend_KinVal_tBeam = 19;

// Size and id of the animation message.
constexpr int TwistBeamExtend_AnimMsgSize = 196;
constexpr int TwistBeamExtend_AnimMsgId = 42;

// (axle's parameters, left side's configuration) => the model at its start equilibrium with its
// maps, NULL after a logged error. A right wheel's number (odd SuspNo) is refused.
tSuspTwistBeamExtend *TwistBeamExtend_New(tInfo *inf, tSuspKnC_CfgIF *cfg);
// One cycle for both sides: 0, or -1 when the static solve failed.
int TwistBeamExtend_Calc(tSuspTwistBeamExtend *m, tSuspKnC_IF *L, tSuspKnC_IF *R, double dt);
// The sub-step of size h (0: the static solves) and, on the last one, the outputs. 0, or -1
// when an acceleration is not finite.
int TwistBeamExtend_Calc_Step(tSuspTwistBeamExtend *m, tSuspKnC_IF *L, tSuspKnC_IF *R, double h,
                              int last);
// Frees what exists of m and m itself; NULL does nothing.
void TwistBeamExtend_Delete(tSuspTwistBeamExtend *m);
// The animation message of the axle's design geometry: the publisher's result (-1 without one).
int TwistBeamExtend_CreateAnimMsg(tSuspTwistBeamExtend *m);
// The message's bytes (big-endian).
void TwistBeamExtend_AnimMsgEncode(const tSuspTwistBeamExtend *m,
                                   unsigned char out[TwistBeamExtend_AnimMsgSize]);
