// Suspension dampers, buffers and stabilizers: the configuration and run-time records of the
// per-wheel classes (31 damper, 33 buffer, 35 stabilizer, one per axle) and of their vehicle-wide
// systems (30, 32, 34), their front ends, the instances of their built-in kinds and the
// registrations. The front ends follow the force-element class pattern of Susp_FrcEl.h.
#pragma once

#include "core/rt/Log.h"
#include "vehicle/susp/Susp_FrcEl.h"

#include <string>

struct tInfo;
struct tSuspMod;

// ---- dampers (classes 30 and 31) ----

// Configuration of one wheel's damper, handed to the kind's New.
struct tSusp_DamperCfgIF {
    int SuspModID;               // the wheel's suspension number
    tSusp_SubstModel SubstModel; // substitute spring (Active 1) and damper (Active 2)
    int TimeInvariant;           // 1: the force depends on the present inputs only
};

// Configuration of the damper system of one vehicle.
struct tSusp_DamperSystemCfgIF {
    int VehicleClassId;              // 1 Car, 3 Truck, 4 Trailer
    int VhclNo;                      // 0 the car, else the trailer's number
    int nWheels;                     // wheels of the vehicle, at most 12
    tSusp_SubstModel SubstModel[12]; // per wheel position; [0].Active is also the system's switch
    int TimeInvariant;               // 1: the forces depend on the present inputs only
};

// Instance of the damper kind "Newtonian": force over the speed magnitude, one characteristic
// for compression and one for extension.
struct tSusp_NewtonianDamper {
    tSusp_FrcElMap Damp_Push; // force [N] over compression speed [m/s]
    tSusp_FrcElMap Damp_Pull; // force [N] over extension speed [m/s]
};

// Instance of "Newtonian_wTopMnt": the same damper in series with an elastic, damped top mount.
struct tSusp_NewtonianDamperWTopMnt {
    int SuspModID;            // the wheel's suspension number (quantity names)
    tSusp_FrcElMap Damp_Push; // force [N] over compression speed [m/s]
    tSusp_FrcElMap Damp_Pull; // force [N] over extension speed [m/s]
    struct {
        double k; // top-mount stiffness [N/m]
        double d; // top-mount damping [N s/m]
        double l; // state: top-mount deflection s [m]
        double v; // state: its rate w [m/s]
    } TopMnt;
};

using tSusp_Damper = tSusp_FrcElClass<tSusp_DamperCfgIF, tSusp_FrcElIF>;
struct tSusp_DamperSystem : tSusp_FrcElClass<tSusp_DamperSystemCfgIF, tSusp_SystemIF> {};

// Pattern hooks of the damper records.
void Susp_FrcEl_CfgFree(tSusp_DamperCfgIF *cfg);
void Susp_FrcEl_CfgFree(tSusp_DamperSystemCfgIF *cfg);

int Susp_Damper_Init(tSuspMod *mod);
// Selects and creates the wheel's damper kind: 0, or -1 after logging.
int Susp_Damper_New(tInfo *inf, tSuspMod *mod);
// One step of the kind: -1 when it failed, else 0 (also without a kind).
int Susp_Damper_Calc(double dt, tSuspMod *mod);
void Susp_Damper_Delete(tSuspMod *mod);
// Substitute model of the wheel's damper from inf (vehicle data set or an FMU's description):
// 0, or -1 after logging (the wheel's damper is deleted then).
int Susp_Damper_GetCfgOutIF(tInfo *inf, tSusp_DamperCfgIF *cfg, const char *kindName);

int Susp_DamperSystem_Init(tSusp_DamperSystem *sys);
// The damper system of the vehicle: 0 (also for "NotUsed", Active 0), or -1 after logging.
int Susp_DamperSystem_New(tInfo *inf, tSusp_DamperSystem *sys, int vehicleClassId, int vhclNo);
int Susp_DamperSystem_Calc(tSusp_DamperSystem *sys, double dt);
void Susp_DamperSystem_Delete(tSusp_DamperSystem *sys);
int Susp_DamperSystem_GetCfgOutIF(tInfo *inf, tSusp_DamperSystemCfgIF *cfg, const char *kindName);

int Susp_Damper_Register_NewtonianDamper(void);
int Susp_Damper_Register_NewtonianDamperWithTopMount(void);

// ---- buffers (classes 32 and 33) ----

// Configuration of one wheel's buffer pair.
struct tSusp_BufferCfgIF {
    int SuspModID; // the wheel's suspension number
    struct {
        tSusp_SubstModel Push; // compression stop: Active and its characteristic in Spring
        tSusp_SubstModel Pull; // rebound stop, likewise
    } SubstModel;
    int TimeInvariant; // 1: the force depends on the present inputs only
};

// Configuration of the buffer system of one vehicle.
struct tSusp_BufferSystemCfgIF {
    int VehicleClassId;                  // 1 Car, 3 Truck, 4 Trailer
    int VhclNo;                          // 0 the car, else the trailer's number
    int nWheels;                         // wheels of the vehicle, at most 12
    tSusp_SubstModel SubstModelPush[12]; // per wheel position; [0].Active is the system's switch
    tSusp_SubstModel SubstModelPull[12]; // per wheel position
    int TimeInvariant;                   // 1: the forces depend on the present inputs only
};

// Instance of the buffer kinds "Hookean", "ParallelHookean" and "SerialHookean" (the combined
// kinds hold the combination of their two buffers per side).
struct tSusp_HookeanBuffer {
    tSusp_FrcElMap Buf_Push; // compression stop; l0 = -1e99 when there is none
    tSusp_FrcElMap Buf_Pull; // rebound stop; l0 = +1e99 when there is none
};

using tSusp_Buffer = tSusp_FrcElClass<tSusp_BufferCfgIF, tSusp_FrcElIF>;
struct tSusp_BufferSystem : tSusp_FrcElClass<tSusp_BufferSystemCfgIF, tSusp_SystemIF> {};

void Susp_FrcEl_CfgFree(tSusp_BufferCfgIF *cfg);
void Susp_FrcEl_CfgFree(tSusp_BufferSystemCfgIF *cfg);

int Susp_Buffer_Init(tSuspMod *mod);
int Susp_Buffer_New(tInfo *inf, tSuspMod *mod);
int Susp_Buffer_Calc(double dt, tSuspMod *mod);
void Susp_Buffer_Delete(tSuspMod *mod);
int Susp_Buffer_GetCfgOutIF(tInfo *inf, tSusp_BufferCfgIF *cfg, const char *kindName);

int Susp_BufferSystem_Init(tSusp_BufferSystem *sys);
int Susp_BufferSystem_New(tInfo *inf, tSusp_BufferSystem *sys, int vehicleClassId, int vhclNo);
int Susp_BufferSystem_Calc(tSusp_BufferSystem *sys, double dt);
void Susp_BufferSystem_Delete(tSusp_BufferSystem *sys);
int Susp_BufferSystem_GetCfgOutIF(tInfo *inf, tSusp_BufferSystemCfgIF *cfg, const char *kindName);

int Susp_Buffer_Register_HookeanSpring(void);
int Susp_Buffer_Register_ParallelHookeanSprings(void);
int Susp_Buffer_Register_SerialHookeanSprings(void);

// (two buffers a and b of one side) => one buffer r that acts as both, parallel or in series
// (serial 1); pull 1 for the rebound side. r's maps are new (the caller frees them, also on
// failure); a and b are left as they were. 0, or -1 after logging when a combined table cannot
// be built (key names the buffer in the message).
int SuspMod_FrcEL_CombineBuf(tSusp_FrcElMap *r, const tSusp_FrcElMap *a, const tSusp_FrcElMap *b,
                             int serial, int pull, const char *key);

// ---- stabilizers (classes 34 and 35) ----

// Configuration of one axle's stabilizer (held by the left wheel).
struct tSusp_StabiCfgIF {
    int SuspModID;               // the left wheel's suspension number
    tSusp_SubstModel SubstModel; // substitute: Spring over the deflection difference, no l0
    int TimeInvariant;           // 1: the force depends on the present inputs only
};

// One side of the stabilizer's run-time record.
struct tSusp_StabiSide {
    double length; // the side's stabilizer length [m] (in)
    double vel;    // its rate [m/s] (in)
    double CtrlIn; // control input (-99999.0 while unset)
    double Force;  // force on the side, positive when it pushes [N] (out)
};

// Run-time record of one axle's stabilizer.
struct tSusp_StabiIF {
    void *CfgIF;        // the stabilizer's configuration record
    tSusp_StabiSide L;  // left wheel
    tSusp_StabiSide R;  // right wheel
    double *CtrlInOpt;  // optional control inputs (nCtrlInOpt values)
    double *CtrlOutOpt; // optional control outputs (nCtrlOutOpt values)
};

// Configuration of the stabilizer system of one vehicle.
struct tSusp_StabiSystemCfgIF {
    int VehicleClassId;             // 1 Car, 3 Truck, 4 Trailer
    int VhclNo;                     // 0 the car, else the trailer's number
    int nWheels;                    // wheels of the vehicle, at most 12
    tSusp_SubstModel SubstModel[6]; // per axle (wheel positions 2k and 2k + 1)
    int TimeInvariant;              // 1: the forces depend on the present inputs only
};

using tSusp_Stabi = tSusp_FrcElClass<tSusp_StabiCfgIF, tSusp_StabiIF>;
struct tSusp_StabiSystem : tSusp_FrcElClass<tSusp_StabiSystemCfgIF, tSusp_SystemIF> {};

void Susp_FrcEl_IFUnset(tSusp_StabiIF *sif); // both sides' CtrlIn := Susp_CtrlUnset
void Susp_FrcEl_CfgFree(tSusp_StabiCfgIF *cfg);
void Susp_FrcEl_CfgFree(tSusp_StabiSystemCfgIF *cfg);

// The stabilizer of the axle whose left wheel mod is (the orchestration fills both sides).
int Susp_Stabi_Init(tSuspMod *mod);
int Susp_Stabi_New(tInfo *inf, tSuspMod *mod);
int Susp_Stabi_Calc(double dt, tSuspMod *mod);
void Susp_Stabi_Delete(tSuspMod *mod);
int Susp_Stabi_GetCfgOutIF(tInfo *inf, tSusp_StabiCfgIF *cfg, const char *kindName);

int Susp_StabiSystem_Init(tSusp_StabiSystem *sys);
int Susp_StabiSystem_New(tInfo *inf, tSusp_StabiSystem *sys, int vehicleClassId, int vhclNo);
int Susp_StabiSystem_Calc(tSusp_StabiSystem *sys, double dt);
void Susp_StabiSystem_Delete(tSusp_StabiSystem *sys);
int Susp_StabiSystem_GetCfgOutIF(tInfo *inf, tSusp_StabiSystemCfgIF *cfg, const char *kindName);

int Susp_Stabi_Register_HookeanSpring(void);

// ---- shared by the files of these classes ----

// Reads a damper substitute under baseKey: the spring baseKey.Spring with its mandatory .l0
// and its optional 2-D form .Spring2D (Active 1), the optional damper baseKey.Damper or
// .Damper2D (Active 2). 0, or -1 after logging.
int susp_DamperSubst_Read(tInfo *inf, tSusp_SubstModel *sm, const char *baseKey);
// Reads a buffer substitute stop: the characteristic key and its mandatory key.tz0, converted
// into the engagement length at the wheel suspNo. 0, or -1 after logging.
int susp_BufferSubst_Read(tInfo *inf, tSusp_FrcElMap *m, const char *key, int suspNo);
// The start that the substitute reading of a damper, buffer or stabilizer shares: time-invariant
// by default; q is "Susp.<what>" for a substitute already asked for (*active != 0), else
// "<prefix of wheel suspNo>.<what>"; *active from "<q>.SubstModel.Active" while 0. An element
// still without substitute, unless always (the kind VK4SL), reads the mandatory
// "<q>.TimeInvariant". 1: the substitute is to be read under q; 0: none is needed (the element
// is time-invariant); -1 after logging the missing key.
int susp_SubstStart(tInfo *inf, int suspNo, const char *what, bool always, int *active,
                    int *timeInvariant, std::string &q);
// Reads the mandatory time-invariance key of a damper, buffer or stabilizer (or of their
// systems) into *timeInvariant (0 for an empty value): 0, or -1 after logging "Missing entry".
int susp_TimeInvariantKey(tInfo *inf, const char *key, int *timeInvariant);
// A failed substitute read of a per-wheel class: frees the maps of cfg and deletes the front
// end of the wheel suspNo with del (cfg may lie in that front end).
template <class Cfg>
void susp_WheelFail(Cfg *cfg, int suspNo, void (*del)(tSuspMod *))
{
    Susp_FrcEl_CfgFree(cfg);
    tSuspMod *mod = nullptr;
    AssignSuspMod(&mod, suspNo);
    if (mod != nullptr && SuspMod_FrcElWheel(mod) != nullptr) del(mod);
}

// Short name of axle k ("F", "R", "R2", "F2", "R3", "R4") as the system keys use it; "" for
// other numbers.
const char *susp_AxleName(int vehicleClassId, int vhclNo, int axle);

// The vehicle's record of a system class, which a failed GetCfgOutIF deletes: the car's (vehicle
// class 1 or 3) as Susp_CarSystems links it, trailer vhclNo's (class 4) as its set-up handed
// it over; another class logs "Unknown tVhclClass_Id %d" and has none.
template <class R>
R *susp_SysRecord(int vehicleClassId, int vhclNo, R *tSusp_VhclSystems::*member)
{
    if (vehicleClassId == 1 || vehicleClassId == 3) return Susp_CarSystems.*member;
    if (vehicleClassId != 4) {
        LogErrF(EC_Init, "Unknown tVhclClass_Id %d", vehicleClassId);
        return nullptr;
    }
    const tSusp_VhclSystems *v = Susp_SystemsOf(4, vhclNo);
    return v != nullptr ? v->*member : nullptr;
}
