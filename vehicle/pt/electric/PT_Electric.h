// What the electric parts of the power train share inside the folder: the power supply with
// its converters, the battery wrapper and the battery kinds, the battery control unit, the
// inverter, motor and motor-control kinds with their readers, and the signatures their
// wrappers call them with. Main thread at creation; the Calcs run per sub-step and allocate
// nothing.
#pragma once

#include "core/num/LM.h"
#include "vehicle/pt/frame/PowerTrain_Internal.h"

#include <cstdio>

// ---- kind signatures (one per class, as the wrappers call them) ----

typedef void *tPwrSupplyNew(tInfo *, tPTPwrSupplyCfgIF *, const char *kindKey, const char *);
typedef int tPwrSupplyCalc(void *, tPTPwrSupplyIF *, double);
typedef void *tBatteryNew(tInfo *, tPTBatteryCfgIF *, const char *kindKey, const char *name);
typedef int tBatteryCalc(void *, tPTBatteryIF *, double);
typedef void *tBatteryCUNew(tInfo *, tPTBatteryCUCfgIF *, const char *kindKey, const char *);
typedef int tBatteryCUCalc(void *, tPTBatteryCUIF *, double);
typedef void *tInverterNew(tInfo *, tPTInverterCfgIF *, const char *kindKey, const char *idx);
typedef int tInverterCalc(void *, tPTInverterIF *, double);
typedef void *tMotorNew(tInfo *, tPTMotorCfgIF *, const char *kindKey, const char *name);
typedef int tMotorCalc(void *, tPTMotorIF *, double);
typedef void *tMotorCUNew(tInfo *, tPTMotorCUCfgIF *, const char *kindKey, const char *);
typedef int tMotorCUCalc(void *, tPTMotorCUIF *, double);

// The six limits of a battery part of the power-supply configuration.
tPTBatteryCfg pt_BattLimits(const tPTPwrSupplyBattCfg &b);

// ---- power supply ----

struct tPTDCDC {
    double Pwr_max;     // power limit [W]
    double Pwr_max_inv; // 1/Pwr_max, 0 for a zero limit [1/W]
    double Eta;         // constant efficiency
    double Eta_inv;     // 1/Eta, 0 for a zero efficiency (formed at creation)
    double fac_Voltage; // output / input voltage
    tLinMap *EtaMap;    // efficiency over normed power, or NULL
};
// Reads a converter under keyPrefix ("...DCDC_HV1_LV."); 0 or -1 (logged with msgPrefix).
int GetParam_DCDC(tInfo *inf, tPTDCDC *c, const char *keyPrefix, const char *msgPrefix);
// One converter step for request R: the clamped power P and its efficiency eta; the lower
// side's load falls by P, the HV1 load rises by P/eta (P >= 0) or P*eta (P < 0).
double DCDC_Step(const tPTDCDC *c, double R, double *eta, double *pwrLower, double *pwrHV1);
void DCDC_Apply(const tPTDCDC *c, double P, double *eta, double *pwrLower, double *pwrHV1); // unclamped

void PowerSupply_DeclQuants(void);
int PowerSupply_Calc_ModularPT(double dt, int id);
int PowerSupply_TransferToPTCfgIF_AddBdy(tPowerTrainCfgIF *ptCfg, const tPTPwrSupplyCfgIF *cfg);
int PowerSupply_GetCfgOutIF(tInfo *inf, tPTPwrSupplyCfgIF *cfg, const char *name);
int PowerSupply_Register_LV(void);
int PowerSupply_Register_LV_HV1(void);
int PowerSupply_Register_LV_HV1_HV2(void);

// ---- batteries ----

struct tPTBattery {
    char Name[24];       // "LV" or "HV"
    tPTBatteryCfgIF Cfg;
    tPTBatteryIF IF;
    tModelClassDesc Desc;
    void *Handle;
};
// Battery of the power supply (name "LV" or "HV"); NULL on failure (logged, except kind "null").
tPTBattery *Battery_New(tInfo *inf, const char *name);
// Steps the battery with the current and coolant inputs already in its interface.
int Battery_Calc(tPTBattery *b, double dt);
void Battery_Delete(tPTBattery *b); // quantities to the placeholder, the kind deleted, freed
void Battery_DeclQuants_dyn(tPTBattery *b, int placeholder);
int Battery_GetCfgOutIF(tInfo *inf, tPTBatteryCfgIF *cfg, const char *kind, const char *name);
int Battery_Register_Chen(void);
int Battery_Register_BattECM(void);
// A battery kind's start state of charge key "SOC" [%] (default 70), limited to 0 .. 100 as the
// kinds take it: a value beyond is warned about naming value, key and file and what is taken
// ("Value '150' is above 100: the battery starts at 100 %"); one that is no finite number is
// refused (counted) and the default taken.
double pt_GetSOC(tInfo *inf, const char *key);

// Value column of a model-check line ("%s%*s %s"); a static buffer valid until the next call.
const char *ModelCheck_logVal(double x, const char *unit);

// ---- battery control unit ----

struct tPTBattTempCtrl {
    double Temp_trg;           // clamped target [K]
    double P, I;               // gains [K/K, 1/s]
    double Integ;              // integrator [K]
    double Temp_min, Temp_max; // range of target, integrator and output [K]
};
void BatteryCU_DeclQuants(void);
int BatteryCU_Calc_ModularPT(double dt, int id);
// Reads the temperature controller under prefix (".Mode" ...); *ctrl NULL for "TempCtrl_None".
int BatteryCU_GetTempCtrl(tInfo *inf, tPTBattTempCtrl **ctrl, const char *prefix);
int BatteryCU_LogTempCtrl(FILE *f, const tPTBattTempCtrl *c);
int BatteryCU_Register_LV(void);
int BatteryCU_Register_LV_HV1(void);

// ---- inverters ----

tLinMap2D *Get_InverterPwrLossMap(tInfo *inf, const char *prefix, const char *title);
// The loss at the machine's speed and torque, 0 without a map.
double GetCurrPwrLoss(const tLinMap2D *map, double rotv, double trq);
void CalcCurrentAndPwrLoss(double pwrElec, double loss, double voltBatt, double *current,
                           double *pwrLoss);
int Inverter_Register_Mapping(void);
int Inverter_Register_Ideal(void);

// ---- motors ----

// What every motor kind's instance begins with: the wrapper's optional quantities point here.
struct tPTMotorActs {
    double Trq;  // torque on the motor shaft [Nm]
    double rotv; // motor speed [rad/s]
    double Ratio;
};

struct tPTMotTrqLimit {
    double Pwr_max;      // [W]
    double Trq_max;      // [Nm]
    double rotv_max;     // [rad/s]
    double rotv_corner;  // [rad/s]
    tLinMap *TrqMap;     // maximum torque over motor speed
    tLinMap *TrqMapFric; // the same with friction
};
int Get_TrqMapFromValue(tPTMotTrqLimit *L, tInfo *inf, const char *K, const char *M, double fric,
                        int gen);
int Get_TrqMap(tPTMotTrqLimit *L, tInfo *inf, const char *K, const char *M, double fric, int gen);
void TrqLimit_Delete(tPTMotTrqLimit *L);

int Motor_GetCfgOutIF(tInfo *inf, tPTMotorCfgIF *cfg, const char *kind, const char *idx);
int GetMotMap(tInfo *inf, const char *key, tLinMap **map, const char *msg);
int GetMotorVoltageLevel(tInfo *inf, tPTMotorCfgIF *cfg, const char *key);
double UpdateMotorTrqMapCfgIF(tPTMotorCfgIF *cfg, int ctrlMode, tLinMap *mot, double rotvMot,
                              tLinMap *gen, double rotvGen, double ratio);
int Motor_Register_Starter(void);
int Motor_Register_Mapping(void);
int Motor_Register_PMSM(void);

// ---- motor control unit ----

// 1 (motor mode) when trq >= 0 and rotv >= -band, or trq < 0 and rotv < band; else 0.
inline int GetMotorMode(double trq, double rotv, double band)
{
    return (trq >= 0 && rotv >= -band) || (trq < 0 && rotv < band) ? 1 : 0;
}
int MotorCU_Calc_ModularPT(double dt, int id);
int MotorCU_Register_Basic(void);
// Whether the unit of Calc calc and instance h reads machine k's (-1 the ISG) angle, supply
// voltage and phase currents: for the kind "Basic" 1 where the machine's block runs the
// field-oriented control, else 0; -1 for any other kind (it may read them).
int MotorCU_Basic_ReadsPhase(tModelFunc calc, const void *h, int k);

// ---- the battery-electric power train ----

int PowerTrain_Register_Electric(void);
int PTControl_Register_BEV(void);
// Checks where n motors sit (drive-source positions pos); the driven axle groups in *mask.
int Check_EMotorConfiguration(int n, int *mask, const int *pos, const char *name);
// Share of the total torque demand for each of the n motors.
void Calc_i_GI2M(int n, int mask, const int *pos, double *split);
