// The kinematics kind "FourLinkModExtend" (class 54): an unsteered modified four-link axle
// whose carriers, lower and upper wishbones, trailing arms and steering rods are joined by
// bushings and held on a subframe hung on the body by four mounts; 15 bodies and two wheels,
// 66 coordinates, 22 bushings, integrated by explicit Euler sub-steps. Here: its New, Calc and
// Delete on the multibody frame, the reading of its modes and geometry, the check of its bodies,
// its start solution, sub-step and sub-step count, its animation message and its quantities.
#pragma once

#include "vehicle/records/SuspFourLinkModExtendRecords.h"

struct tInfo;
struct tSuspKnC_IF;
struct tSuspKnC_CfgIF;

// Size and id of the animation message.
constexpr int FourLinkModExtend_AnimMsgSize = 588;
constexpr int FourLinkModExtend_AnimMsgId = 90;

// Where the animation message goes: set by the vehicle layer; NULL publishes nothing (-1).
extern int (*FourLinkModExtend_AnimPublish)(int id, const void *data, int len);

// "CalcMode" (default "Dyn"), "Integrator" ("EE", the only one: another is refused with
// "Integrator %s is not supported for FourLinkModExtend model") and the sub-step count's
// controller ("DynOSRate.Active" 1, "DynOSRate.OSRateInit" 3 per millisecond, scaled to the
// cycle's step dt [s], "DynOSRate.OSRateMin", "DynOSRate.OSRateMax", "DynOSRate.StabCountReq",
// watching the 66 accelerations). 0, or -1 after the message.
int FourLinkModExtend_ReadModes(tInfo *inf, tSuspFLMX *m, double dt);
// Every body with coordinates has a mass: one without would leave its group's pivots zero and
// every acceleration of the group not a number. 0, or -1 after "FourLinkModExtend model: the
// body '<prefix>' has no mass" (class 1) naming the first such body.
int FourLinkModExtend_CheckBodies(const tSuspFLMX *m);
// The axle's bushings, bodies, joint and force points and switches from inf, placed in m: each
// body's design centre of mass from its points, every joint vector and marker from it, the
// stabilizer bar halved, the wheels (wheel[0] left, wheel[1] right, shifted by refPt) on their
// carriers, the plungers' rim points at their RimRadius; then the pointer tables. A lower
// wishbone's subframe bushing must resist turning about its y axis (cT y at least 1) unless the
// link bushing, the springs and the dampers all sit off the lower wishbones. 0, or -1 after the
// message.
int FourLinkModExtend_ReadGeometry(tInfo *inf, tSuspFLMX *m, const tBdy *const wheel[2],
                                   const double refPt[3]);

// The sub-step of size h (0: a static evaluation): the interfaces' loads, the kinematics, the
// spring, damper and stabilizer loads, the plungers, the 22 bushings (the link bushing on the
// mount StLinkOn names), the explicit equations and, when every acceleration is finite, the
// update qp += h qpp, q += h qp; a non-finite one is reported ("Model instability detected at
// T=%g", class 2) and the state kept. On the last sub-step the outputs into L and R.
void FourLinkModExtend_Calc_Step(tSuspFLMX *m, tSuspKnC_IF *L, tSuspKnC_IF *R, double h,
                                 int last);
// The start solution from rest at the design position on zero loads: the plungers' tz0 (from
// the wheels' design height less NomRadius), the 22 bushings' rest offsets and three links'
// constant torques solved so that every acceleration but the subframe's yaw and roll is zero
// (those warned about when left unbalanced). 0, or -1 after "Calculating FourLinkModExtend axle
// start condition failed (nIter=%d)"; the state is left at the solver's answer.
int FourLinkModExtend_StartSolve(tSuspFLMX *m);
// One cycle of step dt on the Dyn path: the record's count of sub-steps, the 66 accelerations
// watched after each, the count adapted after the last (MBSFrame_AdaptiveCycle).
void FourLinkModExtend_DynCycle(tSuspFLMX *m, tSuspKnC_IF *L, tSuspKnC_IF *R, double dt);
// The set-up search of a stable count from the record's (MBSFrame_SearchOSRate): sub-steps of
// cycles of dt on zero inputs from the design position at rest, which every restart and the
// end restore. 0, or -1 after the message.
int FourLinkModExtend_SearchOSRate(tSuspFLMX *m, double dt, int realTime);
// The animation message of the axle's design geometry, big-endian: id and wheel position code
// (int16), per side the force-line and link-mount switches (4 bytes), 16 design points relative
// to the side's wheel centre and the angles of 8 bushing frames (float32 each).
void FourLinkModExtend_AnimMsg(const tSuspFLMX *m, unsigned char msg[FourLinkModExtend_AnimMsgSize]);
// The message published; the publisher's result.
int FourLinkModExtend_CreateAnimMsg(const tSuspFLMX *m);
// The axle's quantities under "FourLink.<susp>.": "OSRate", per body its bushings, translations
// and angles with their rates and accelerations, "StabiBar.Trq_y", the plungers' forces and,
// when the data dictionary's additions name the kind, "tz_RefWheel2WishLowL" and "...R".
void FourLinkModExtend_DeclQuants(tSuspFLMX *m);

// The axle from inf and the configuration (both wheels, loads in the vehicle frame, its
// compression maps over the opposite one): modes, grid, plungers, geometry and bodies, the
// start solution, the carrier mass suggestion, the kinematic and compliance maps and, in Dyn,
// the set-up search of a stable sub-step count for the cycle SimCore.DeltaT (not with
// "DynOSRate.Active" 0: the count stays the file's). NULL after the message of the first failure.
tSuspFLMX *FourLinkModExtend_New(tInfo *inf, tSuspKnC_CfgIF *cfg);
// One cycle of step dt (the frame's: maps, then the static solve in Stat or the adaptive
// sub-steps in Dyn). 0, or -1 after "Calculating FourLinkModExtend simulation step
// failed(nIter=%d)".
int FourLinkModExtend_Calc(tSuspFLMX *m, tSuspKnC_IF *L, tSuspKnC_IF *R, double dt);
void FourLinkModExtend_Delete(tSuspFLMX *m);
