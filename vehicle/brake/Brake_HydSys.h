// Hydraulic system kinds of model class 50 "HydBrakeSystem" built into the brake library: the
// pressure distribution "PresDistrib", the ESP hydraulic unit "HydESP" and the integrated power
// brake "HydIPB". Each has New / Calc / Delete (and DeclQuants) with the class-50 signatures of
// HydBrake.h; Calc works on tHydBrakeSys_IF and allocates nothing. New computes the static
// pedal characteristics (Trq_stat, Ped2pMC) into the configuration; the instance owns them.
#pragma once

#include "vehicle/brake/HydBrake.h"

struct tHydESPBooster;

// ---- "PresDistrib": pedal -> delayed, filtered pressure, equal at every wheel ----

int BrakeHydSys_Register_PresDistrib(void);
void *Standard_New(tInfo *inf, tHydBrakeCfgIF *cfg, const char *kindKey);
int Standard_Calc(void *inst, tHydBrakeSys_IF *sys, double dt); // 0
void Standard_Delete(void *inst);

// ---- "HydESP": booster, tandem master cylinder, two circuits with pump and valves ----

// Booster: (data, interface, input force [N], dt) => output force [N]; also sets Rel_SW.
typedef double (*tHydESPBoosterFct)(void *data, tHydBrakeSys_IF *sys, double fIn, double dt);

int BrakeHydSys_Register_HydESP(void);
struct tHydESP;
tHydESP *Brake_HydESP_New(tInfo *inf, tHydBrakeCfgIF *cfg, const char *kindKey);
int Brake_HydESP_Calc(tHydESP *esp, tHydBrakeSys_IF *sys, double dt); // 0
void Brake_HydESP_DeclQuants(tHydESP *esp);
void Brake_HydESP_Delete(tHydESP *esp);
void Brake_HydESP_ChangeFluidTemp(tHydESP *esp, const tHydBrakeSys_IF *sys);
// The user booster of mode "external", for instances created afterwards (stored as given).
void Brake_HydESP_SetBoosterFct(tHydESPBoosterFct fn, void *data);
// Resets the process-wide electric booster state (forces 0, delay timer idle).
void Brake_HydESP_ResetBooster(void);
