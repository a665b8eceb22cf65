// The kinematics kind "McPhersonExtend" (class 54): a steered McPherson axle whose wishbones,
// stabilizer and steering box sit on a subframe hung on the body by four bushings; 17 bodies,
// 41 coordinates, 16 bushings. New reads and places the bodies, makes the design position the
// start equilibrium and builds the maps; Calc answers each cycle on the multibody frame.
#pragma once

#include "vehicle/records/SuspMcPhersonExtendRecords.h"

struct tInfo;
struct tSuspKnC_CfgIF;
struct tSuspKnC_IF;

// Size and id of the animation message (the McPherson axle's layout).
constexpr int McPhersonExtend_AnimMsgSize = 316;
constexpr int McPhersonExtend_AnimMsgId = 40;

// Where the animation message goes: set by the vehicle layer at start-up; NULL publishes
// nothing (-1).
extern int (*McPhersonExtend_AnimPublish)(int id, const void *data, int len);

// (axle's parameters, left wheel's configuration) => the model at its start equilibrium with
// its maps, NULL after a logged error (a right wheel's suspension number is refused).
tSuspMcPhExt *McPhersonExtend_New(tInfo *inf, tSuspKnC_CfgIF *cfg);
// One cycle for both sides: 0, or -1 when the static solve failed.
int McPhersonExtend_Calc(tSuspMcPhExt *m, tSuspKnC_IF *L, tSuspKnC_IF *R, double dt);
// The sub-step of size h (0: the static solves) and, on the last one, the outputs.
void McPhersonExtend_Calc_Step(tSuspMcPhExt *m, tSuspKnC_IF *L, tSuspKnC_IF *R, double h,
                               int last);
// Frees what exists of m and m itself; NULL does nothing.
void McPhersonExtend_Delete(tSuspMcPhExt *m);
// The animation message of the axle's design geometry (39 values a side). The publisher's
// result.
int McPhersonExtend_CreateAnimMsg(tSuspMcPhExt *m);
// Registers the kind in class 54.
int KnC_Register_McPhersonExtend(void);
