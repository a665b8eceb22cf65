// The front-end records of all force-element classes of one wheel and the vehicle-wide system
// records, gathered for the orchestration: the force system, parasitic effects and top mount
// have their records here; the damper, buffer and stabilizer theirs in a header of their own.
#pragma once

#include "vehicle/susp/Susp_DamperBufferStabi.h"
#include "vehicle/susp/Susp_FrcEl.h"
#include "vehicle/records/CarModel.h"

#include <string>

// ---- parasitic effects (class 28) and top mount (class 29) ----

// Configuration of a wheel's parasitic stiffness or friction.
struct tSusp_ParasiticCfgIF {
    int SuspModID;               // the wheel's suspension number
    int Type;                    // 0 stiffness, 1 friction
    tSusp_SubstModel SubstModel; // substitute of the stiffness for the static equilibrium
    int TimeInvariant;           // 1: the force depends on the present inputs only
};
// Run-time record of a parasitic effect.
struct tSusp_ParasiticIF {
    void *CfgIF;
    double tWheelCarrier_z;  // vertical displacement of the carrier [m] (in)
    double vWheelCarrier_z;  // its rate [m/s] (in)
    double Force;            // force on the carrier, positive when it pushes the wheel down [N]
    double *CtrlInOpt;
    double *CtrlOutOpt;
};
void Susp_FrcEl_IFUnset(tSusp_ParasiticIF *pif);
void Susp_FrcEl_CfgFree(tSusp_ParasiticCfgIF *cfg);

// Force modes of the top mount's damper gradients.
enum {
    SuspTopMnt_NotSet = -99999,
    SuspTopMnt_Zero = 0,
    SuspTopMnt_Const = 1,
    SuspTopMnt_Lin1D = 2,
    SuspTopMnt_Lin2D = 3
};
// Configuration of a wheel's top mount: the gradients of the damper force (taken as the force
// that resists the damper's motion, minus the pushing force) sampled from the damper model.
struct tSusp_TopMountCfgIF {
    int SuspModID;
    int DamperForceMode;  // SuspTopMnt_*
    int SpringForceMode;  // SuspTopMnt_*
    tLinMap *Map_dFdv;    // gradient over the damper velocity (owned)
    tLinMap *Map_dFdx;    // gradient over the damper length (owned)
    tLinMap2D *Map2D_dFdv; // over (velocity, CtrlIn) (owned)
    tLinMap2D *Map2D_dFdx; // over (length, CtrlIn) (owned)
    int TimeInvariant;
};
// Top mount in series with the damper.
struct tSusp_TopMountIF {
    void *CfgIF;
    double damper_length, damper_vel, damper_Force, damper_CtrlIn; // in: the damper of the cycle
    double length, vel, Force; // out: deflection [m], its rate [m/s], force passed on [N]
    double *CtrlInOpt;
    double *CtrlOutOpt;
};
void Susp_FrcEl_IFUnset(tSusp_TopMountIF *tif);
void Susp_FrcEl_CfgFree(tSusp_TopMountCfgIF *cfg);

// Instance of the top-mount kind "KelvinVoigt": spring and damper in parallel, with a mass.
struct tKelvinVoigtTopMount {
    double k, d;     // stiffness [N/m], damping [N s/m]
    double dFdx, dFdv; // the damper's gradients of this step
    double l, v, a;  // deflection [m], its rate [m/s], acceleration [m/s^2]
    double mass;     // [kg]
    double dano;     // numerical damping 0 .. 1
    int SuspModID;   // the wheel (quantity names)
};

// Run-time record of the force system: every wheel's every element at once.
struct tSusp_FrcSystemIF {
    void *CfgIF;
    tSusp_VhclFr1 Vhcl_Fr1;
    double tWheelCarrier_z[Susp_nWheelMax], vWheelCarrier_z[Susp_nWheelMax];
    double lSpring[Susp_nWheelMax], vSpring[Susp_nWheelMax];
    double lDamper[Susp_nWheelMax], vDamper[Susp_nWheelMax];
    double lBuffer[Susp_nWheelMax], vBuffer[Susp_nWheelMax];
    double lStabi[Susp_nWheelMax], vStabi[Susp_nWheelMax];
    double CtrlInSpring[Susp_nWheelMax], CtrlInDamper[Susp_nWheelMax];
    double CtrlInBuffer[Susp_nWheelMax], CtrlInStabi[Susp_nWheelMax];
    double *CtrlInOpt;
    double FrcParasiticStiff[Susp_nWheelMax], FrcParasiticFric[Susp_nWheelMax];
    double FrcSpring[Susp_nWheelMax], FrcDamper[Susp_nWheelMax];
    double FrcBuffer[Susp_nWheelMax], FrcStabi[Susp_nWheelMax];
    double *CtrlOutOpt;
};
void Susp_FrcEl_IFUnset(tSusp_FrcSystemIF *fif);

// Configuration of the force system: which element types it takes over, its substitutes.
struct tSusp_FrcSystemCfgIF {
    int VehicleClassId, VhclNo, nWheels;
    int SpringIncluded, DamperIncluded, BufferIncluded, StabiIncluded, ParasiticsIncluded;
    tSusp_SubstModel SubstParasiticStiff[Susp_nWheelMax];
    tSusp_SubstModel SubstSpring[Susp_nWheelMax];
    tSusp_SubstModel SubstDamper[Susp_nWheelMax];
    tSusp_SubstModel SubstStabi[Susp_nWheelMax / 2];
    tSusp_SubstModel SubstBufferPush[Susp_nWheelMax], SubstBufferPull[Susp_nWheelMax];
    double *StartCondParam[Susp_nWheelMax]; // the springs' start-condition parameters
    const char *BufPushTz0[Susp_nWheelMax], *BufPullTz0[Susp_nWheelMax];
    int TimeInvariant;
};
void Susp_FrcEl_CfgFree(tSusp_FrcSystemCfgIF *cfg);

struct tSusp_FrcSystem : tSusp_FrcElClass<tSusp_FrcSystemCfgIF, tSusp_FrcSystemIF> {};

// The front ends of one wheel. The stabilizer lives in the left wheel's record.
struct tSusp_FrcElWheel {
    tSusp_Spring Spring;
    tSusp_FrcElClass<tSusp_ParasiticCfgIF, tSusp_ParasiticIF> ParStiff, ParFric;
    tSusp_FrcElClass<tSusp_TopMountCfgIF, tSusp_TopMountIF> TopMount;
    tSusp_Damper Damper;
    tSusp_Buffer Buffer;
    tSusp_Stabi Stabi;
    tSusp_StartCondSubst SC; // the wheel's start-condition substitutes
};

// Front ends of the force system, the parasitic effects and the top mount (besides their kinds,
// they know "NotUsed" and the presence codes the orchestration expects).
// The force system: 0 (also for "NotUsed", Active 0), or -1 after logging (record deleted);
// with a kind the five included flags are required.
int Susp_FrcSystem_New(tInfo *inf, tSusp_FrcSystem *fs, int vclass, int vhclNo);
int Susp_FrcSystem_Calc(tSusp_FrcSystem *fs, double dt);
void Susp_FrcSystem_Delete(tSusp_FrcSystem *fs);
int Susp_FrcSystem_Init(tSusp_FrcSystem *fs);
// The substitutes of the included types for an outside kind; 0, or -1 (the car's record
// deleted) when a required key is missing.
int Susp_FrcSystem_GetCfgOutIF(tInfo *inf, tSusp_FrcSystemCfgIF *cfg, const char *kindName,
                               double **startCondParam);
int Susp_FrcSystem_Register_HookeanSystem(void);
// Presence code: 0 both, 1 friction only, 2 stiffness only, 3 neither; -1 failure.
int Susp_ParasiticEffects_New(tInfo *inf, tSuspMod *mod);
// The stiffness in every call, the friction from the simulation state StartSim on.
int Susp_ParasiticEffects_Calc(double dt, tSuspMod *mod);
void Susp_ParasiticEffects_Delete(tSuspMod *mod);
void Susp_ParasiticEffects_Init(tSuspMod *mod);
int Susp_ParasiticStiffness_GetCfgOutIF(tInfo *inf, tSusp_ParasiticCfgIF *cfg, const char *kindName);
int Susp_ParasiticEffects_Register_HookeanSpring(void);
// Sets the top mount's Off for kind "Dummy" (the default); builds the damper-force gradients
// the kind needs by sampling the wheel's damper model (created before). extFrcs: the vehicle's
// external suspension forces (tSuspExtFrcs) or NULL.
int Susp_TopMount_New(tInfo *inf, tSuspMod *mod, void *extFrcs);
int Susp_TopMount_Calc(double dt, tSuspMod *mod);
void Susp_TopMount_Delete(tSuspMod *mod);
void Susp_TopMount_Init(tSuspMod *mod);
int Susp_TopMount_GetCfgOutIF(tInfo *inf, tSusp_TopMountCfgIF *cfg, const char *kindName);
int Susp_TopMount_Register_KelvinVoigtTopMount(void);

// ---- helpers of the per-wheel front ends with an optional kind ----

// Parameter-file id of a wheel's element from the car's and the trailer's index bases.
int susp_FrcElWheelFileId(int suspId, int carBase, int trailerBase);
// "<SuspPre>.<word>" of the wheel.
std::string susp_FrcElWheelKey(int suspId, const char *word);

// A per-wheel element of the wheel's own kind with an optional default kind: 0 created, 1 the
// kind is absentKind (no instance), -1 failure (record deleted). prepare(rec) runs after the
// reset and before the kind's New (a negative result fails).
template <class R, class P>
int susp_FrcElOptWheelNew(tInfo *inf, R *rec, int suspId, int modelClass, const char *prefix,
                          const char *defaultKind, const char *absentKind, int fileId, P prepare)
{
    const int err0 = susp_FrcElErrSum();
    Susp_FrcEl_ClassReset(rec);
    if (susp_FrcElBufsAlloc(&rec->Bufs, inf, prefix, 4) < 0) return -1;
    rec->IF.CtrlInOpt = rec->Bufs.CtrlIn;
    rec->IF.CtrlOutOpt = rec->Bufs.CtrlOut;
    rec->CfgIF.SuspModID = suspId;
    rec->IF.CfgIF = &rec->CfgIF;
    if (prepare(rec) < 0) {
        Susp_FrcEl_ClassDelete(rec);
        return -1;
    }
    int external = 0;
    int vclass = 0, vhclNo = 0, pos = 0;
    Susp_FrcElId(suspId, &vclass, &vhclNo, &pos);
    const int r = susp_FrcElKindNew(inf, &rec->Ops, &rec->CfgIF, modelClass, prefix, defaultKind,
                                    absentKind, fileId, vclass == 0, &external);
    if (r < 0 || susp_FrcElErrSum() != err0) {
        Susp_FrcEl_ClassDelete(rec);
        return -1;
    }
    rec->Bufs.Active = r == 0;
    return r;
}

