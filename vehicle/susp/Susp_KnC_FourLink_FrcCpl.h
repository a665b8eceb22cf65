// The four-link axle coupled to the body by forces (kind "FourLink_FrcCpl", class 54): the body's
// motion at the attachment frame comes in through the left side's interface, the carriers and
// their links move free in the inertial frame, the bar on two mounts of the body; the axle hands
// back the load of its ten body bushings, the carriers' motion and the force-element axes. The
// springs and dampers stay the vehicle's: the body takes their forces at their upper points.
// Set-up at the test-run start; Calc allocates nothing.
#pragma once

#include "vehicle/records/SuspFourLinkFrcCplRecords.h"

struct tInfo;
struct tSuspKnC_CfgIF;
struct tSuspKnC_IF;

// Channels of a kinematic map point: the side's kinematic vector, its six bushings' angles and
// deflections (lower wishbone, upper wishbone, toe link, trailing arm, bar mount, link: r then
// t each), its spring and damper axes, the axle's load on the body, the 43 coordinates (left
// maps) or their rates (right maps), and the side's tire spring force.
enum {
    FLFcK_ChBush = 10,
    FLFcK_ChAxes = 46,
    FLFcK_ChLoad = 52,
    FLFcK_ChQ = 58,
    FLFcK_ChTire = 58 + FourLinkFc_nQ,
    FLFcK_nChan = FLFcK_ChTire + 1,
};

// (the axle's parameters, the left side's configuration) => the model at its start equilibrium
// with its maps and Jacobian, its quantities declared; NULL after a logged error.
tSuspFourLinkFrcCpl *FourLinkFrcCpl_New(tInfo *inf, tSuspKnC_CfgIF *cfg);
// One cycle of both sides (L the main side, which carries the body's motion): 0, or -1 when
// the static solve of "Stat" failed.
int FourLinkFrcCpl_Calc(tSuspFourLinkFrcCpl *m, tSuspKnC_IF *L, tSuspKnC_IF *R, double dt);
// One sub-step of size h (0: a static evaluation); index counts from 0; last: the outputs.
void FourLinkFrcCpl_Calc_Step(tSuspFourLinkFrcCpl *m, tSuspKnC_IF *L, tSuspKnC_IF *R, double h,
                              int last, int index);
// Frees what exists of m and m itself; NULL does nothing.
void FourLinkFrcCpl_Delete(tSuspFourLinkFrcCpl *m);
// The twelve bushings in table order: lower wishbone, upper wishbone, toe link, trailing arm,
// bar mount, link; left and right interleaved. The first ten hold the axle on the body.
void FourLinkFrcCpl_BushTable(tSuspFourLinkFrcCpl *m, tBushing *table[12]);
// The animation message of the axle's design geometry (id 41, 468 bytes, through
// FourLink_AnimPublish): the four-link kind's, the bar's mount on the body, the right side's
// flag word turned with its floats. The publisher's result.
int FourLinkFrcCpl_CreateAnimMsg(tSuspFourLinkFrcCpl *m);

// Registers "FourLink_FrcCpl" (class 54).
int KnC_Register_FourLink_FrcCpl(void);
