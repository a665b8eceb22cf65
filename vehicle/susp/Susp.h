// Suspension: the kinematics of one wheel (kinds of model class 55, so far "Dummy" and the
// linear kinds), the carrier motion that the body equations read from them, and the spring
// (kinds of class 27, so far "Hookean"; the spring systems of class 26 "Dummy" and "Hookean").
// Per wheel and cycle the car will call, before the body kinematics:
//   Kin Calc(instance, &own, &opp, dt);  SuspMod_Joint_Calc(&car.SuspMod[i], &own);
// and before the body dynamics, with length = own.Kin[SuspKin_lSpring]:
//   Spring Calc(instance, &springIF, dt);
//   car.SuspMod[i].Frc_q0 = SuspMod_GenFrc0(springIF.Force, own.dqComp[SuspKin_lSpring]);
#pragma once

#include "core/rt/Model.h"
#include "vehicle/susp/Susp_KnC.h"

struct tInfo;
struct tLinMap;
struct tSuspMod;

// ---- kinematics and compliance: vehicle/susp/Susp_KnC.h ----

// Long name of the wheel for messages ("front left" .. "rear4 right"), "" for other numbers.
const char *SuspMod_Str(int suspNo);
// Key prefix of the wheel's suspension ("SuspF", "SuspR", "SuspR2", "SuspF2", "SuspR3",
// "SuspR4"), "" for other numbers.
const char *SuspMod_SuspPre(int suspNo);

// ---- spring ----

// A force characteristic: F = Amplify * (Kind ? Map(x) : Value * x), x the deflection.
struct tSusp_FrcElMap {
    int Kind;       // 0 constant Value, 1 the map
    tLinMap *Map;   // force [N] over deflection [m] (owned)
    double Value;   // constant stiffness [N/m]
    double l0;      // force-free length [m]
    double Amplify; // factor on the force
};

// Configuration of one wheel's spring.
struct tSusp_SpringCfgIF {
    int SuspModID;          // the wheel's suspension number
    double *StartCondParam; // the kind's parameter the start conditions may vary (l0), or NULL
    int TimeInvariant;      // 1: the force depends on the present inputs only
    int SpringStartCond;    // 1: l0 still to be found by the start conditions
};

// Run-time record of one force element.
struct tSusp_FrcElIF {
    void *CfgIF;  // the element's configuration record
    double length; // element length [m] (in)
    double vel;    // its rate [m/s] (in)
    double CtrlIn; // control input (-99999.0 while unset)
    double Force;  // force along the element, positive when it pushes [N] (out)
};

// Kind operations of class 27.
// New takes the class's configuration record (tSusp_SpringCfgIF here) as void *: every force-
// element class is created through the one signature.
typedef void *(*tSusp_SpringNewFunc)(tInfo *inf, void *cfg, const char *kindKey);
typedef int (*tSusp_SpringCalcFunc)(void *instance, tSusp_FrcElIF *fif, double dt);
typedef void (*tSusp_SpringDeleteFunc)(void *instance);

// Reads a characteristic from key (a number: constant stiffness; a two-column table: force over
// deflection) and key.Amplify (default 1). 0, or -1 after logging; frees nothing on failure.
int SuspMod_FrcEl_GetMap(tInfo *inf, const char *key, tSusp_FrcElMap *map);
// The characteristic's force at the deflection x.
double SuspMod_FrcEl_CalcFrc(const tSusp_FrcElMap *map, double x);

// Generalised force of an element on q0: its force times dl/dq0 (virtual work).
inline double SuspMod_GenFrc0(double force, double dl_dq0)
{
    return force * dl_dq0;
}

// Configuration of the spring system of one vehicle (one instance computes all its wheels).
struct tSusp_SpringSystemCfgIF {
    int VehicleClassId;         // 1 Car, 3 Truck, 4 Trailer
    int VhclNo;                 // 0 the car, else the trailer's number
    int nWheels;                // wheels of the vehicle, at most 12
    double *StartCondParam[12]; // per wheel: the l0 the start conditions may vary, or NULL
    int TimeInvariant;          // 1: the forces depend on the present inputs only
    int SpringStartCond[12];    // per wheel: 1 while l0 is still to be found
};

// Run-time record of a force-element system; per-wheel arrays by wheel position.
struct tSusp_SystemIF {
    void *CfgIF;        // the system's configuration record
    double length[12];  // element lengths [m] (in)
    double vel[12];     // their rates [m/s] (in)
    double CtrlIn[12];  // control inputs (-99999.0 while unset)
    double Force[12];   // forces along the elements, positive when they push [N] (out)
};

// Kind operations of class 26.
typedef void *(*tSusp_SpringSystemNewFunc)(tInfo *inf, void *cfg /* tSusp_SpringSystemCfgIF */,
                                           const char *kindKey);
typedef int (*tSusp_SystemCalcFunc)(void *instance, tSusp_SystemIF *sif, double dt);

int Susp_Spring_Register_HookeanSpring(void);
int Susp_SpringSystem_Register_Dummy(void);
int Susp_SpringSystem_Register_HookeanSpringSystem(void); // "Hookean": the same spring per wheel

// ---- the other force-element classes, so far only their kind "Dummy" (no force) ----

// Configuration record handed to the New of a per-wheel element of a class whose own record is
// not built yet (damper, buffer, stabilizer, parasitic effects, top mount): its first field,
// as that of every element configuration.
struct tSusp_FrcElCfgIF {
    int SuspModID; // the wheel's suspension number
};

int Susp_FrcSystem_Register_Dummy(void);
int SuspExtFrcs_Register_Dummy(void);
int Susp_ParasiticEffects_Register_Dummy(void);
int Susp_TopMount_Register_Dummy(void);
int Susp_DamperSystem_Register_Dummy(void);
int Susp_Damper_Register_Dummy(void);
int Susp_StabiSystem_Register_Dummy(void);
int Susp_Stabi_Register_Dummy(void);
int Susp_BufferSystem_Register_Dummy(void);
int Susp_Buffer_Register_Dummy(void);
int SuspControl_Register_Dummy(void);

// ---- registration at start-up ----

int Susp_KnC_Register(void);   // the kinematics kinds
int Susp_FrcEl_Register(void); // the force-element kinds
