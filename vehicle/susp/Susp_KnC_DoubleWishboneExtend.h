// The kinematics kind "DoubleWishboneExtend" (class 54): a steered double-wishbone axle whose
// lower wishbones, stabilizer and steering box sit on a subframe hung on the body by four
// bushings, the upper wishbones on the body; 17 bodies, 45 coordinates, eighteen bushings. New
// reads and places the bodies, makes the design position the start equilibrium and builds the
// maps; Calc answers each cycle on the multibody frame.
#pragma once

#include "vehicle/records/SuspDoubleWishboneExtendRecords.h"

struct tInfo;
struct tSuspKnC_CfgIF;
struct tSuspKnC_IF;

// (axle's parameters, left wheel's configuration) => the model at its start equilibrium with
// its maps, NULL after a logged error ("WithSteering" 0 and a right wheel's suspension number
// are refused).
tSuspDWExt *DoubleWishboneExtend_New(tInfo *inf, tSuspKnC_CfgIF *cfg);
// One cycle for both sides: 0, or -1 when the static solve failed.
int DoubleWishboneExtend_Calc(tSuspDWExt *m, tSuspKnC_IF *L, tSuspKnC_IF *R, double dt);
// The sub-step of size h (0: the static solves) and, on the last one, the outputs.
void DoubleWishboneExtend_Calc_Step(tSuspDWExt *m, tSuspKnC_IF *L, tSuspKnC_IF *R, double h,
                                    int last);
// Frees what exists of m and m itself; NULL does nothing.
void DoubleWishboneExtend_Delete(tSuspDWExt *m);
// Where the animation message goes: set by the vehicle layer at start-up; NULL publishes
// nothing (-1).
extern int (*DoubleWishboneExtend_AnimPublish)(int id, const void *data, int len);
// The double-wishbone axle's animation message (its id and 516 bytes: header, then per side the
// four flag bytes, "WithSteering" always 1, and 63 big-endian floats of the design geometry, the
// stabilizer halves' pivots on the subframe).
void DoubleWishboneExtend_AnimMsgEncode(unsigned char *out, const tSuspDWExt *m, int wheelIndex);
// The animation message of the axle's design geometry. The publisher's result.
int DoubleWishboneExtend_CreateAnimMsg(tSuspDWExt *m);
// Registers the kind in class 54.
int KnC_Register_DoubleWishboneExtend(void);
