// Kinematics kind "TwistBeam" (class 54): an unsteered semi-dependent axle as one multibody
// system of 7 bodies and 14 coordinates (torsion beam, two trailing arms on their beam springs
// and body bushings, two wheel carriers on toe joints). Maps over the own and the opposite
// wheel's compression; New at the test-run start, Calc per cycle (allocates nothing).
#pragma once

#include "vehicle/records/SuspTwistBeamRecords.h"

struct tInfo;
struct tSuspKnC_CfgIF;
struct tSuspKnC_IF;
struct tLinMap2D;

// Values per point of a kinematic map: the kinematic vector, then the angles and the
// deflections of the side's trailing-arm bushing.
constexpr int TwistBeam_nKinVal = 16;
constexpr int TwistBeam_KinVal_r = 10;
constexpr int TwistBeam_KinVal_t = 13;

// Size and id of the animation message.
constexpr int TwistBeam_AnimMsgSize = 196;
constexpr int TwistBeam_AnimMsgId = 42;

// (axle's parameters, left side's configuration) => the model at its start equilibrium with its
// maps, NULL after a logged error. A right wheel's number (odd SuspNo) is refused.
tSuspTwistBeam *TwistBeam_New(tInfo *inf, tSuspKnC_CfgIF *cfg);
// One cycle for both sides: 0, or -1 when the static solve failed.
int TwistBeam_Calc(tSuspTwistBeam *m, tSuspKnC_IF *L, tSuspKnC_IF *R, double dt);
// The sub-step of size h (0: the static solves) and, on the last one, the outputs. 0, or -1
// when an acceleration is not finite.
int TwistBeam_Calc_Step(tSuspTwistBeam *m, tSuspKnC_IF *L, tSuspKnC_IF *R, double h, int last);
// Frees what exists of m and m itself; NULL does nothing.
void TwistBeam_Delete(tSuspTwistBeam *m);
// The animation message of the axle's design geometry: the publisher's result (-1 without one).
int TwistBeam_CreateAnimMsg(tSuspTwistBeam *m);
// The message's bytes (big-endian).
void TwistBeam_AnimMsgEncode(const tSuspTwistBeam *m, unsigned char out[TwistBeam_AnimMsgSize]);
