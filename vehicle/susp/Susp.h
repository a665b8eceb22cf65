// Suspension: the names the suspension's modules share and its registration. The axle
// container of kinematics and compliance models is in Susp_KnC.h, the force elements in
// Susp_FrcEl.h; the car's wheel slots in Car_Susp.h.
#pragma once

#include "core/rt/Model.h"
#include "vehicle/susp/Susp_FrcEl.h"
#include "vehicle/susp/Susp_KnC.h"

struct tInfo;
struct tLinMap;
struct tSuspMod;

// ---- wheel names ----

// Long name of the wheel for messages ("front left" .. "rear4 right"), "" for other numbers.
const char *SuspMod_Str(int suspNo);
// Key prefix of the wheel's suspension ("SuspF", "SuspR", "SuspR2", "SuspF2", "SuspR3",
// "SuspR4"), "" for other numbers.
const char *SuspMod_SuspPre(int suspNo);
// Key prefix of the wheel of a suspension id: the car's as SuspMod_SuspPre, a trailer's
// "SuspF", "SuspR", "SuspM" (front, rear, middle axle); "" for an invalid id.
const char *SuspMod_SuspPreOfId(int suspModId);

// Generalised force of an element on q0: its force times dl/dq0 (virtual work).
inline double SuspMod_GenFrc0(double force, double dl_dq0)
{
    return force * dl_dq0;
}

// ---- registration at start-up ----

int Susp_KnC_Register(void);   // the kinematics kinds
int Susp_FrcEl_Register(void); // the force-element kinds
