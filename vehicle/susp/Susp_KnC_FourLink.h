// Kinematics kind "FourLink" (class 54): an unsteered axle whose carriers each hang on a lower
// and an upper wishbone, a toe link and a trailing arm, with a split stabilizer, as one multibody
// system of 38 coordinates on the shared multibody frame (Susp_KnC_MBSFrame.h). Its maps run
// over the own and the opposite wheel's compression. Set-up at test-run start; Calc allocates
// nothing.
#pragma once

#include "vehicle/records/SuspFourLinkRecords.h"

struct tInfo;
struct tSuspKnC_CfgIF;
struct tSuspKnC_IF;
struct tLinMap2D;

// Values per point of a kinematic map: the kinematic vector, then the angles (10 .. 21) and the
// deflections (22 .. 33) of the lower wishbone, upper wishbone, toe link and trailing-arm
// bushings.
constexpr int FourLink_nKinVal = 34;

// (axle's parameters, left side's configuration) => the model at its start equilibrium with its
// maps, NULL after a logged error.
tSuspFourLink *FourLink_New(tInfo *inf, tSuspKnC_CfgIF *cfg);
// One cycle for both sides: 0, or -1 when the static solve failed.
int FourLink_Calc(tSuspFourLink *m, tSuspKnC_IF *L, tSuspKnC_IF *R, double dt);
// The sub-step of size h (0: the static solves) and, on the last one, the outputs.
void FourLink_Calc_Step(tSuspFourLink *m, tSuspKnC_IF *L, tSuspKnC_IF *R, double h, int last);
// Compliance map of load index iLoad (Fx, Fy, Mx, My, Mz) on the left (leftLoaded 1) or the
// right side: the loaded side's own map and the other side's. 0 or -1 (logged).
int FourLink_GetComX(tSuspFourLink *m, tLinMap2D **own, tLinMap2D **opp, int iLoad,
                     int leftLoaded);
// Frees what exists of m and m itself; NULL does nothing.
void FourLink_Delete(tSuspFourLink *m);
