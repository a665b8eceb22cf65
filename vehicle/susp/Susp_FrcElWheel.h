// The front-end records of all force-element classes of one wheel and the vehicle-wide system
// records, gathered for the orchestration. A class whose records are built in a header of its
// own includes that header here and gives its member its own type; the classes not built yet
// use the generic records below (kind "Dummy" only), whose form their own records keep.
#pragma once

#include "vehicle/susp/Susp_DamperBufferStabi.h"
#include "vehicle/susp/Susp_FrcEl.h"

// Top mount in series with the damper.
struct tSusp_TopMountIF {
    void *CfgIF;
    double damper_length, damper_vel, damper_Force, damper_CtrlIn; // in
    double length, vel, Force;                                       // out
    double *CtrlInOpt;
    double *CtrlOutOpt;
};
void Susp_FrcEl_IFUnset(tSusp_TopMountIF *tif);

// Parasitic stiffness or friction.
struct tSusp_ParasiticIF {
    void *CfgIF;
    double tWheelCarrier_z, vWheelCarrier_z; // in
    double Force;                            // out
    double *CtrlInOpt;
    double *CtrlOutOpt;
};
void Susp_FrcEl_IFUnset(tSusp_ParasiticIF *pif);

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
    tSusp_SubstModel SubstSpring[Susp_nWheelMax];
    tSusp_SubstModel SubstStabi[Susp_nWheelMax / 2];
    tSusp_SubstModel SubstBufferPush[Susp_nWheelMax], SubstBufferPull[Susp_nWheelMax];
    const char *BufPushTz0[Susp_nWheelMax], *BufPullTz0[Susp_nWheelMax];
    int TimeInvariant;
};
void Susp_FrcEl_CfgFree(tSusp_FrcSystemCfgIF *cfg);

struct tSusp_FrcSystem : tSusp_FrcElClass<tSusp_FrcSystemCfgIF, tSusp_FrcSystemIF> {};

// The front ends of one wheel. The stabilizer lives in the left wheel's record.
struct tSusp_FrcElWheel {
    tSusp_Spring Spring;
    tSusp_FrcElClass<tSusp_FrcElCfgIF, tSusp_ParasiticIF> ParStiff, ParFric;
    tSusp_FrcElClass<tSusp_FrcElCfgIF, tSusp_TopMountIF> TopMount;
    tSusp_Damper Damper;
    tSusp_Buffer Buffer;
    tSusp_Stabi Stabi;
    tSusp_StartCondSubst SC; // the wheel's start-condition substitutes
};

// Front ends of the classes whose own kinds are not built yet ("Dummy" only; the force
// system, parasitics and top mount also know "NotUsed"/presence codes as the orchestration
// expects). Each keeps the signature its class will have.
int Susp_FrcSystem_New(tInfo *inf, tSusp_FrcSystem *fs, int vclass, int vhclNo);
int Susp_FrcSystem_Calc(tSusp_FrcSystem *fs, double dt);
void Susp_FrcSystem_Delete(tSusp_FrcSystem *fs);
// Presence code: 0 both, 1 friction only, 2 stiffness only, 3 neither; -1 failure.
int Susp_ParasiticEffects_New(tInfo *inf, tSuspMod *mod);
int Susp_ParasiticEffects_Calc(double dt, tSuspMod *mod);
void Susp_ParasiticEffects_Delete(tSuspMod *mod);
// Sets the top mount's Off for kind "Dummy" (the default).
int Susp_TopMount_New(tInfo *inf, tSuspMod *mod, void *extFrcs);
int Susp_TopMount_Calc(double dt, tSuspMod *mod);
void Susp_TopMount_Delete(tSuspMod *mod);
