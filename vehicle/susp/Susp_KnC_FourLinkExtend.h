// The kinematics kind "FourLinkExtend" (class 54): an unsteered four-link axle whose wishbones,
// toe links and stabilizer sit on a subframe hung on the body by four bushings (the trailing
// arms, springs and dampers stay on the body); 15 bodies, 44 coordinates, 14 bushings. New reads
// and places the bodies, makes the design position the start equilibrium and builds the maps
// over (own, opposite) compression; Calc answers each cycle on the multibody frame.
#pragma once

#include "vehicle/records/SuspFourLinkExtendRecords.h"

struct tInfo;
struct tSuspKnC_CfgIF;
struct tSuspKnC_IF;
struct tLinMap2D;

// Size and id of the animation message: per side four flag bytes and 19 points.
constexpr int FourLinkExtend_AnimMsgSize = 468;
constexpr int FourLinkExtend_AnimMsgId = 41;

// Where the animation message goes: set by the vehicle layer at start-up; NULL publishes
// nothing (-1).
extern int (*FourLinkExtend_AnimPublish)(int id, const void *data, int len);

// (axle's parameters, left wheel's configuration) => the model at its start equilibrium with
// its maps, NULL after a logged error (a right wheel's suspension number is refused).
tSuspFourLinkExt *FourLinkExtend_New(tInfo *inf, tSuspKnC_CfgIF *cfg);
// One cycle for both sides: 0, or -1 when the static solve failed.
int FourLinkExtend_Calc(tSuspFourLinkExt *m, tSuspKnC_IF *L, tSuspKnC_IF *R, double dt);
// The sub-step of size h (0: the static solves) and, on the last one, the outputs.
void FourLinkExtend_Calc_Step(tSuspFourLinkExt *m, tSuspKnC_IF *L, tSuspKnC_IF *R, double h,
                              int last);
// Compliance map of load index iLoad (Fx, Fy, Mx, My, Mz) on the left (leftLoaded 1) or the
// right side: the loaded side's own map and the other side's. 0 or -1 (logged).
int FourLinkExtend_GetComX(tSuspFourLinkExt *m, tLinMap2D **own, tLinMap2D **opp, int iLoad,
                           int leftLoaded);
// Frees what exists of m and m itself; NULL does nothing.
void FourLinkExtend_Delete(tSuspFourLinkExt *m);
// The message's bytes of the axle's design geometry (wheel index as the message carries it).
void FourLinkExtend_AnimMsgEncode(unsigned char out[FourLinkExtend_AnimMsgSize],
                                  const tSuspFourLinkExt *m, int wheelIndex);
// The animation message of the axle's design geometry. The publisher's result.
int FourLinkExtend_CreateAnimMsg(tSuspFourLinkExt *m);
// Registers the kind in class 54.
int KnC_Register_FourLinkExtend(void);
