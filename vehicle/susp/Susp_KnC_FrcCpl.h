// The multibody axle kinds coupled to the body by forces (class 54, kind names ending in
// "_FrcCpl"): the body's motion at the axle's attachment frame comes in through the left side's
// interface, the axle integrates its bodies free in the inertial frame and hands back the load
// of its bushings on the body, the carriers' motion and the force-element axes. The McPherson
// kind "McPherson_FrcCpl" on the shared multibody frame (Susp_KnC_MBSFrame.h). Set-up at the
// test-run start; Calc allocates nothing.
#pragma once

#include "vehicle/records/SuspMcPhersonFrcCplRecords.h"
#include "vehicle/susp/Susp_KnC_McPherson.h"

struct tInfo;
struct tSuspKnC_CfgIF;
struct tSuspKnC_IF;

// Channels of a kinematic map point: the side's kinematic vector, its six bushings' angles and
// deflections (front and rear wishbone, bar mount, top mount, rod, link: r then t each), its
// spring and damper axes, the axle's load on the body, and the 35 coordinates (left maps) or
// their rates (right maps).
enum {
    McPhFc_ChBush = 10,
    McPhFc_ChAxes = 46,
    McPhFc_ChLoad = 52,
    McPhFc_ChQ = 58,
    McPhFc_nChan = 93,
};

// (the axle's parameters, the left side's configuration) => the model at its start equilibrium
// with its maps and Jacobian, its quantities declared; NULL after a logged error.
tSuspMcPhFrcCpl *McPhFrcCpl_New(tInfo *inf, tSuspKnC_CfgIF *cfg);
// One cycle of both sides (L the main side, which carries the body's motion): 0, or -1 when
// the static solve of "Stat" failed.
int McPhFrcCpl_Calc(tSuspMcPhFrcCpl *m, tSuspKnC_IF *L, tSuspKnC_IF *R, double dt);
// One sub-step of size h (0: a static evaluation); index counts from 0; last: the outputs.
void McPhFrcCpl_Calc_Step(tSuspMcPhFrcCpl *m, tSuspKnC_IF *L, tSuspKnC_IF *R, double h,
                          int last, int index);
// Frees what exists of m and m itself; NULL does nothing.
void McPhFrcCpl_Delete(tSuspMcPhFrcCpl *m);
// The twelve bushings in table order: front, rear wishbone, bar mount, top mount, rod, link,
// left and right interleaved.
void McPhFrcCpl_BushTable(tSuspMcPhFrcCpl *m, tBushing *table[12]);

// The animation message of the axle's design geometry (the rigid McPherson axle's message: id
// 40, 316 bytes, through McPherson_AnimPublish), and one side's 39 values of it. The
// publisher's result, -1 without one.
int McPhFrcCpl_CreateAnimMsg(const tSuspMcPhFrcCpl *m);
void McPhFrcCpl_AnimSide(const tSuspMcPhFrcCpl *m, int side, tMcPhersonAnimSide *out);

// Registers "McPherson_FrcCpl" (class 54).
int KnC_Register_McPherson_FrcCpl(void);
