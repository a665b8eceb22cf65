// Suspension: the kinematics of one wheel (kinds of model class 55, so far "Dummy" and the
// linear kinds), the carrier motion that the body equations read from them; the force
// elements are in Susp_FrcEl.h.
// Per wheel and cycle the car calls, before the body kinematics:
//   Kin Calc(instance, &own, &opp, dt);  SuspMod_Joint_Calc(&car.SuspMod[i], &own);
// and before the body dynamics the force-element steps, after which each element's total
// enters the generalised force: Frc_q0 += SuspMod_GenFrc0(Frc_tot, own.dqComp[SuspKin_l*]).
#pragma once

#include "core/rt/Model.h"
#include "vehicle/susp/Susp_FrcEl.h"

struct tInfo;
struct tLinMap;
struct tSuspMod;

// ---- kinematics ----

// Index order of the kinematic vectors: carrier translation [m], carrier rotation angles [rad],
// spring, damper and buffer length and stabilizer deflection [m].
enum {
    SuspKin_tx = 0,
    SuspKin_ty,
    SuspKin_tz,
    SuspKin_rx,
    SuspKin_ry,
    SuspKin_rz,
    SuspKin_lSpring,
    SuspKin_lDamp,
    SuspKin_lBuf,
    SuspKin_lStabi,
    SuspKin_n
};

// What a kinematics kind learns of its wheel at creation.
struct tSuspKnC_CfgIF {
    int SuspNo;       // suspension number = tire number of the wheel (car 0..11; odd: right)
    int Use_qSteer;   // set to 1 by a kind that uses the steering coordinate
    int Use_qCompOpp; // set to 1 by a kind that uses the opposite wheel's compression
};

// Run-time interface of one wheel side.
struct tSuspKnC_IF {
    tSuspKnC_CfgIF *CfgIF;         // the wheel's configuration record
    double qComp;                  // compression q0 [m]
    double qSteer;                 // steering coordinate [m]
    double Kin[SuspKin_n];         // kinematic coordinates
    double dqComp[SuspKin_n];      // their derivatives by the own compression
    double dqCompOpp[SuspKin_n];   // ... by the opposite wheel's compression
    double dqSteer[SuspKin_n];     // ... by the steering coordinate
};

// Record of the linear kinds: every coordinate an affine function of the inputs.
struct tSuspKnC_KinLin {
    double Offset[SuspKin_n];    // value with all inputs zero
    double dqComp[SuspKin_n];    // derivative by the own compression
    double dqCompOpp[SuspKin_n]; // derivative by the opposite compression
    double dqSteer[SuspKin_n];   // derivative by the steering coordinate
};

// Kind operations of class 55.
typedef void *(*tSuspKnC_KinNewFunc)(tInfo *inf, tSuspKnC_CfgIF *cfg, const char *selKey,
                                     const char *prefix);
typedef int (*tSuspKnC_KinCalcFunc)(void *instance, tSuspKnC_IF *own, tSuspKnC_IF *opp,
                                    double dt);
typedef void (*tSuspKnC_KinDeleteFunc)(void *instance);

int KnC_Register_Kin_Dummy(void);
int KnC_Register_Kin_Linear(void);
int KnC_Register_Kin_Linear2D(void);
int KnC_Register_Kin_Linear3D(void);

// Name of kinematic coordinate i ("tx" .. "lStabi"), "" outside 0..9.
const char *SuspMod_GetKinName(int i);
// Long name of the wheel for messages ("front left" .. "rear4 right"), "" for other numbers.
const char *SuspMod_Str(int suspNo);
// Key prefix of the wheel's suspension ("SuspF", "SuspR", "SuspR2", "SuspF2", "SuspR3",
// "SuspR4"), "" for other numbers.
const char *SuspMod_SuspPre(int suspNo);

// (kinematics of the cycle, q0p in s) => carrier rotation, displacement, partial velocities and
// velocity-product terms of s for the body equations (rotation order z-x-y, Fr1 axes).
void SuspMod_Joint_Calc(tSuspMod *s, const tSuspKnC_IF *kin);
// Cosines and sines of the kinematics' angles rx, ry, rz: the carrier joint and the car's
// prescribed carrier motion both need them, and the cycle computes them once per wheel.
struct tSuspKinAngles {
    double c[3], s[3];
};
void SuspMod_KinAngles(const tSuspKnC_IF *kin, tSuspKinAngles *a);
// SuspMod_Joint_Calc with the angles' cosines and sines of kin at hand.
void SuspMod_Joint_CalcA(tSuspMod *s, const tSuspKnC_IF *kin, const tSuspKinAngles *a);

// Generalised force of an element on q0: its force times dl/dq0 (virtual work).
inline double SuspMod_GenFrc0(double force, double dl_dq0)
{
    return force * dl_dq0;
}

// ---- registration at start-up ----

int Susp_KnC_Register(void);   // the kinematics kinds
