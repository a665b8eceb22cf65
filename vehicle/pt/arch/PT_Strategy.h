// Strategy modules of the power-train controls: one per strategy mode (StartStop, RegBrake,
// RegDrag, Coasting, ElecDrive, LoadShift, Assist, Boost; EngDrive the fallback) with a Check
// that tells whether its mode is to be requested (entering and staying thresholds) and a Calc
// that sets the torque targets while it runs, and the transition modules: engine start/stop,
// engine synchronisation and the decoupling of a motor behind the gear box. Main thread at
// creation; Checks and Calcs run once per control cycle without allocation.
#pragma once

#include "vehicle/pt/arch/PT_Control.h"

struct tInfo;

struct tSMBoost {
    int Active, MotorIdx, Level;
    double SOC_lim_in, SOC_lim_out; // [%]
    double Trq_lim_in, Trq_lim_out; // [Nm]
    double Ratio;
};
typedef tSMBoost tSMAssist;

struct tSMLoadShift {
    int Active, MotorIdx, Level;
    double SOC_lim_in, SOC_lim_out, Trq_lim_in, Trq_lim_out;
    double rotv_idle; // [rad/s]
};

struct tSMStartStop {
    int Active, MotorIdx, GBKind, Level, Driven, SetAfterDriven, GearNo_last, GearBlock;
    double SOC_lim_in, SOC_lim_out, v_lim;
    double Brake_lim_in, Brake_lim_out, Clutch_lim_in, Clutch_lim_out, Gas_lim_in, Gas_lim_out;
};

struct tSMCoasting {
    int Active, MotorIdx, EngineOn, EngineOn_eff, Level;
    double SOC_lim_in, SOC_lim_out, v_lim, Gas_lim_in, Gas_lim_out, Brake_lim_in, Brake_lim_out;
};

struct tSMEngStartStop {
    tPTEngStartStop S; // State, Timer and the observation times the mode arbiter uses
    int MotorIdx;      // the starter slot
    double P_ISG;      // engine-stop braking of the ISG [Nm per rad/s]
    double Clutch_close_grad, GBClutch_open_grad, Clutch_open_grad; // [1/s]
};

struct tSMEngSync {
    int State, MotorIdx;
    double Grad_Clutch, Grad_EngTrq, EngTrq_ramp, rotv_idle, RotvSync_tol;
};

struct tSMRegBrake {
    int Active, MotorIdx, nWheels, Allowed, Level;
    double SOC_lim_in, SOC_lim_out, v_lim, Trq_RegBrake_lim;
};

struct tSMRegDrag {
    int Active, MotorIdx, Level;
    double SOC_lim_in, SOC_lim_out, v_lim, Trq_RegDrag_lim;
};

struct tSMElecDrive {
    int Active, MotorIdx, Level;
    double v_lim_in, v_lim_out, SOC_lim_in, SOC_lim_out, TrqFac_lim_in, TrqFac_lim_out;
};

struct tMotorDecoupling {
    int Active, Phase_trg_SetManual, Phase, Phase_trg;
    double v_lim_open, v_lim_close, DeadTimer, DeadTime, PrepTimer, TimePrepareOpen;
    double ClGrad_Open, ClGrad_Close, rotvSync_tolerance_band;
};

// Ratio table of the controls: per slot (the ISG first, then the motors) 12 raw motor-to-
// wheel ratios followed by 12 effective ones (with the clutch's torque ratio).
struct tWheelRatioTable {
    double Slot[PT_nCompMax + 1][2 * PT_nWheelMax];
};

tSMBoost *SM_Boost_New(tInfo *inf, const char *prefix, const char *name, const tPTControlCfgIF *cfg,
                       int slot, int variant);
int SM_Boost_Check(tSMBoost *m, const tPTControlIF *IF, int cur, double x, int inhibit);
int SM_Boost_Calc(tSMBoost *m, tPTControlIF *IF, double x, double b, int complement, int zeroMotor);
tSMAssist *SM_Assist_New(tInfo *inf, const char *prefix, const char *name, const tPTControlCfgIF *cfg,
                         int slot, int variant);
int SM_Assist_Check(tSMAssist *m, const tPTControlIF *IF, int cur, double x, int inhibit);
int SM_Assist_Calc(tSMAssist *m, tPTControlIF *IF, double x, double b, int complement, int zeroMotor);
tSMLoadShift *SM_LoadShift_New(tInfo *inf, const char *prefix, const char *name,
                               const tPTControlCfgIF *cfg, int slot);
int SM_LoadShift_Check(tSMLoadShift *m, const tPTControlIF *IF, int cur, double x, int inhibit);
int SM_LoadShift_Calc(tSMLoadShift *m, tPTControlIF *IF, double x, double b, int zeroMotor);
tSMStartStop *SM_StartStop_New(tInfo *inf, const char *prefix, const char *name,
                               const tPTControlCfgIF *cfg, int slot);
int SM_StartStop_Check(tSMStartStop *m, const tPTControlIF *IF, int cur);
tSMCoasting *SM_Coasting_New(tInfo *inf, const char *prefix, const char *name,
                             const tPTControlCfgIF *cfg, int slot);
int SM_Coasting_Check(tSMCoasting *m, const tPTControlIF *IF, int cur);
int SM_EngDrive_Calc(tPTControlIF *IF, double x);
tSMEngStartStop *SM_EngStartStop_New(tInfo *inf, const char *prefix, const char *name,
                                     const tPTControlCfgIF *cfg, int slot);
void SM_EngStartStop_Reset(tSMEngStartStop *m);
int SM_EngStart_Observe(tSMEngStartStop *m, double dt);
int SM_EngStop_Observe(tSMEngStartStop *m, double dt);
int SM_EngStart_Calc(tSMEngStartStop *m, tPTControlIF *IF);
int SM_EngStop_Calc(tSMEngStartStop *m, tPTControlIF *IF);
tSMEngSync *SM_EngSync_New(tInfo *inf, const char *prefix, const char *name, const tPTControlCfgIF *cfg,
                           int slot);
int SM_EngSync_Calc(tSMEngSync *m, tPTControlIF *IF, double x, double b, int variant, double dt);
void ResetEngSync(tPTControlIF *IF, tSMEngSync *m, double t);
tSMRegBrake *SM_RegBrake_New(tInfo *inf, const char *prefix, const char *name,
                             const tPTControlCfgIF *cfg, int slot);
int SM_RegBrake_Check(tSMRegBrake *m, const tPTControlIF *IF, int cur, double x, int inhibit);
void SM_RegBrake_Calc(tSMRegBrake *m, tPTControlIF *IF, const tWheelRatioTable *r, double x, double d,
                      int addDrag, int zeroMotor);
tSMRegDrag *SM_RegDrag_New(tInfo *inf, const char *prefix, const char *name, const tPTControlCfgIF *cfg,
                           int slot);
int SM_RegDrag_Check(tSMRegDrag *m, const tPTControlIF *IF, int cur, double x, int inhibit);
void SM_RegDrag_Calc(tSMRegDrag *m, tPTControlIF *IF, double x, int zeroMotor);
tSMElecDrive *SM_ElecDrive_New(tInfo *inf, const char *prefix, const char *name,
                               const tPTControlCfgIF *cfg, int slot);
int SM_ElecDrive_Check(tSMElecDrive *m, const tPTControlIF *IF, int cur, double x, int inhibit);
void SM_ElecDrive_Calc(tSMElecDrive *m, tPTControlIF *IF, double x, double s, int zeroMotor);
tMotorDecoupling *MotorDecoupling_New(tInfo *inf, const char *prefix, const char *name);
double P3MotorDecoupling_Calc(tMotorDecoupling *m, double v, double p, tPTControlIF *IF, int slot,
                              double dt);

void SM_Boost_Delete(tSMBoost *m);
void SM_Assist_Delete(tSMAssist *m);
void SM_LoadShift_Delete(tSMLoadShift *m);
void SM_StartStop_Delete(tSMStartStop *m);
void SM_Coasting_Delete(tSMCoasting *m);
void SM_EngStartStop_Delete(tSMEngStartStop *m);
void SM_EngSync_Delete(tSMEngSync *m);
void SM_RegBrake_Delete(tSMRegBrake *m);
void SM_RegDrag_Delete(tSMRegDrag *m);
void SM_ElecDrive_Delete(tSMElecDrive *m);
void MotorDecoupling_Delete(tMotorDecoupling *m);
