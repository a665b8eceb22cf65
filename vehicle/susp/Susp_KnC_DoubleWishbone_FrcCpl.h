// Kinematics kind "DoubleWishbone_FrcCpl" (class 54): the double-wishbone axle coupled to the
// body by forces. The body's motion at the attachment frame comes in through the left side's
// interface; the carriers, wishbones, rods, links and the stabilizer bar are free bodies held
// by fourteen bushings; the axle hands back the load of its twelve body bushings. Set-up at the
// test-run start through the shared multibody frame; Calc allocates nothing.
#pragma once

#include "vehicle/records/SuspDoubleWishboneFrcCplRecords.h"

struct tInfo;
struct tSuspKnC_CfgIF;
struct tSuspKnC_IF;

// Channels of a kinematic map point: the side's kinematic vector, eight bushing entries (lower
// front, lower rear, upper front, upper rear, bar mount, rod, link, link again: angles then
// deflections each), the spring and damper axes, the axle's load on the body, the 39
// coordinates (left maps) or their rates (right maps), and the side's tire spring force.
enum {
    DWFc_ChBush = 10,
    DWFc_ChAxes = 58,
    DWFc_ChLoad = 64,
    DWFc_ChQ = 70,
    DWFc_ChTire = 109,
    DWFc_nChan = 110,
};

// (the axle's parameters, the left side's configuration) => the model at its start equilibrium
// with its maps, its quantities declared; NULL after a logged error. An odd SuspNo (a right
// side's record) is refused: the axle is set up from its left side.
tSuspDWFrcCpl *DWFrcCpl_New(tInfo *inf, tSuspKnC_CfgIF *cfg);
// One cycle of both sides (L the main side, which carries the body's motion and the steering):
// 0, or -1 when the static solve of "Stat" failed.
int DWFrcCpl_Calc(tSuspDWFrcCpl *m, tSuspKnC_IF *L, tSuspKnC_IF *R, double dt);
// One sub-step of size h (0: a static evaluation); index counts from 0; last: the outputs.
void DWFrcCpl_Calc_Step(tSuspDWFrcCpl *m, tSuspKnC_IF *L, tSuspKnC_IF *R, double h, int last,
                        int index);
// Frees what exists of m and m itself; NULL does nothing.
void DWFrcCpl_Delete(tSuspDWFrcCpl *m);
// The fourteen bushings in table order, left and right interleaved: lower front, lower rear,
// upper front, upper rear, bar mount, rod; then the links.
void DWFrcCpl_BushTable(tSuspDWFrcCpl *m, tBushing *table[14]);

// Registers "DoubleWishbone_FrcCpl" (class 54).
// The animation message of the axle's design geometry (id 43, 516 bytes, through
// DoubleWishbone_AnimPublish): the double-wishbone kind's, the bar's mount on the body. The
// publisher's result.
int DWFrcCpl_CreateAnimMsg(tSuspDWFrcCpl *m);
int KnC_Register_DoubleWishbone_FrcCpl(void);
