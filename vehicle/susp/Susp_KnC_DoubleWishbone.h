// Kinematics kind "DoubleWishbone" (class 54): both sides of an axle whose carriers each hang on
// a lower and an upper wishbone and a tie rod, with a split stabilizer, as one multibody system
// of 34 coordinates and twelve bushings, steered ("WithSteering" 1) or with the rack held (0).
// It runs in the multibody frame (Susp_KnC_MBSFrame.h); nothing here runs per cycle but Calc.
#pragma once

#include "vehicle/records/SuspDoubleWishboneRecords.h"

struct tInfo;
struct tSuspKnC_CfgIF;
struct tSuspKnC_IF;
struct tLinMap2D;

// Size and id of the animation message.
constexpr int DoubleWishbone_AnimMsgSize = 516;
constexpr int DoubleWishbone_AnimMsgId = 43;
// Values per side block of the message: fourteen points relative to the wheel's design
// position, then the frame angles of the four wishbone bushings and the tie-rod bushing.
constexpr int DoubleWishbone_AnimSideN = 63;

// Where the animation message goes: the vehicle layer above sets it at start-up (its
// SimCore_Anim_PublishMsg); NULL publishes nothing (-1).
extern int (*DoubleWishbone_AnimPublish)(int id, const void *data, int len);

// (axle's parameters, left side's configuration) => the model at its start equilibrium with
// its maps, NULL after a logged error (the file's key named).
tSuspDW *DoubleWishbone_New(tInfo *inf, tSuspKnC_CfgIF *cfg);
// One cycle for both sides: 0, or -1 when the static solve failed.
int DoubleWishbone_Calc(tSuspDW *m, tSuspKnC_IF *L, tSuspKnC_IF *R, double dt);
// The sub-step of size h (0: the static solves) and, on the last one, the outputs.
void DoubleWishbone_Calc_Step(tSuspDW *m, tSuspKnC_IF *L, tSuspKnC_IF *R, double h, int last);
// Compliance map of load index iLoad (Fx, Fy, Mx, My, Mz) on the left (leftLoaded 1) or the
// right side: the loaded side's own map and the other side's. 0 or -1 (logged).
int DoubleWishbone_GetComX(tSuspDW *m, tLinMap2D **own, tLinMap2D **opp, int iLoad, int leftLoaded);
// Frees what exists of m and m itself; NULL does nothing.
void DoubleWishbone_Delete(tSuspDW *m);
// The side's 63 message values from the model's design geometry.
void DoubleWishbone_AnimSide(const tSuspDW *m, int side, double out[DoubleWishbone_AnimSideN]);
// The message bytes: id and wheel index (big-endian), then per side the four flag bytes
// ("WithSteering", spring, damper and link-bushing ends) as they are and the side's values as
// big-endian floats.
void DoubleWishbone_AnimMsgEncode(unsigned char out[DoubleWishbone_AnimMsgSize], const tSuspDW *m,
                                  int wheelIndex);
// The animation message of the axle's design geometry. The publisher's result.
int DoubleWishbone_CreateAnimMsg(tSuspDW *m);

// The axle's geometry as this kind places it, for another kind of the same axle: (the axle's
// file; in m the wheel bodies with the reference point added and the plungers' rim radii) =>
// m's sides, rack, bushings, markers and switches, each side's bar mount and link joint (its
// StbBar.Vhcl2StabiBar and StBar2StLink) with the half bar at the mount, and each side's lumped
// carrier with its wheel; -1 after a logged error naming the file's key. m's bushings are
// owned by the caller afterwards.
int DoubleWishbone_ReadGeometry(tInfo *inf, tSuspDW *m, tBdy lumped[2]);
