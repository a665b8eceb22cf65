// The power-train control wrapper (class 13), the strategy state that every power-train
// control shares (ptControl), its operation state machine (class 14) and the toolkit of the
// controls: pedal interpretation, consumption and exploited power, battery limits, regenerative
// braking, the mode arbiter, drive-source targets, battery management. Main thread at creation; the toolkit runs once per control
// cycle without allocation.
#pragma once

#include "vehicle/pt/frame/PT_ControlRecords.h"

#include "core/rt/Model.h"

#include <new>

struct tInfo;
struct tLinMap;
struct tLinMap2D;
struct tDDefault;

enum {
    SMode_None = -1,
    SMode_StartStop = 0,
    SMode_RegBrake = 1,
    SMode_RegDrag = 2,
    SMode_Coasting = 3,
    SMode_ElecDrive = 4,
    SMode_LoadShift = 5,
    SMode_Assist = 6,
    SMode_Boost = 7,
    SMode_EngDrive = 8,
    SMode_EngStart = 9,
    SMode_EngSync = 10,
    SMode_EngStop = 11
};

enum { GIMode_Linear = 0, GIMode_Curve = 1, GIMode_DVA = 2, GIMode_Curve2D = 3 };

struct tGasInterpret {
    int Mode;
    int AtWheels;
    double TrqZero, TrqFull, TrqSpan;
    tLinMap *Curve;
    tLinMap2D *Curve2D;
    double Trq_trg;
    double rotv_idle;
    double v_lim_TrqDrag;
    int useEngIdleSpeedMode;
};

struct tPTConsump {
    int Reset;
    double Distance0, Fuel_l2kWh, Fuel_kWh2l;
    int Fuel;
    double Fuel_Act, Fuel_Avg, Fuel_Abs;
    int Elec;
    double Elec_Act, Elec_Avg, Elec_Abs;
    int Comb_F;
    double Comb_F_Act, Comb_F_Avg, Comb_F_Abs;
    int Comb_E;
    double Comb_E_Act, Comb_E_Avg, Comb_E_Abs;
};

struct tPTControlData {
    int StrategyMode_trg_SetManual;
    int StrategyMode;
    int StrategyMode_trg;
    int StrategyMode_req;
    struct {
        double Front2Rear, Front, Rear, RearFront2RearRear, RearRear;
    } TrqRatio;
    double PwrExploited; // [%]
    double EnginePwr_max; // [W], -1 without full-load curve
    tPTConsump Consump;
    struct {
        tPTControlOSMCfgIF CfgIF;
        tPTControlOSMIF IF;
        tModelClassDesc Desc;
        void *Handle;
    } OSM;
    tGasInterpret GasInterpret;
};
extern tPTControlData ptControl;

// The engine start/stop module's part that the mode arbiter uses.
struct tPTEngStartStop {
    int State;
    double Timer;
    struct {
        double tObsv;
    } EngStart, EngStop;
};

struct tBattManBlock {
    double Pwr_Gen_max, SOC_trg, SOC_min, I_SOC, I_Pwr, i_SOC, i_Pwr;
};
struct tBattMan {
    int Active, MotorIdx, ChargeByMotor, ChargeLVByDCDC, EngTrqOnly, Level;
    tBattManBlock LV, HV;
    int ExtTrqActive;
};

// ---- strategy state ----

void ptControl_DeclQuants(void);
int ptControl_Delete(void);

// ---- toolkit ----

// A control's state, value-initialised; nullptr, with the error logged under the control's
// name, where memory runs out.
void PTControl_OutOfMemory(const char *name);
template <class T> T *PTControl_NewState(const char *name)
{
    T *c = new (std::nothrow) T{};
    if (c == nullptr) PTControl_OutOfMemory(name);
    return c;
}

// Top speed of a drive by electric motors alone: all motors' power at their maximum speeds
// against the air drag, limited by each motor's maximum speed through its top gear and, on an
// axle, the mean differential ratio. Sets cfg->Velocity_max, -1 where air drag, axle ratio,
// wheel radius or a motor's torque map is missing.
void Calc_ElecVelocity_max(tPTControlCfgIF *cfg, int nMotor, const int *drvSrcPos);
// The torque split between and within the axles (ptControl.TrqRatio): read from the
// parameters, and declared as inputs for the axles that carry motors (axleMask as set by
// Check_EMotorConfiguration).
void TrqRatio_Get(tInfo *inf);
void TrqRatio_DeclQuants(tDDefault *df, int axleMask);

int GasInterpret_New(tGasInterpret *g, tInfo *inf, const char *prefix, const char *name,
                     const tPTControlCfgIF *cfg);
void GasInterpret_Calc(tGasInterpret *g, const tPTControlIF *IF);
void GasInterpret_Delete(tGasInterpret *g);
int Consump_New(tPTConsump *c, tInfo *inf, const char *prefix, const char *name,
                const tPTControlCfgIF *cfg, int fuel, int elec);
void Consump_Calc(tPTConsump *c, const tPTControlIF *IF, double dt);
void Calc_PwrExploited(const tPTControlIF *IF, double dt);
// What every control does first in its cycle: consumption and exploited power booked, the
// operation state machine stepped. -1 where that machine fails.
int PTControl_CycleStart(tPTControlIF *IF, double dt);
double Calc_eta(const tPTCtrlMotorIn *in);
double Calc_BattPwr2MaxTrq(tPTControlIF *IF, int slot, int hv);
void Calc_Trq2Brake(tPTControlIF *IF, int firstSlot, double demand,
                    const double *dragShare, const double *ratioTable, int nWheels, int nSlots,
                    int mode, int subtractDrag, int allowed);
void Reset_DriveTorques(tPTControlIF *IF, int nMotor);
int GetNewStrategyMode(int current, int requested, tPTControlIF *IF, tPTEngStartStop *ss,
                       int nMotor, int coastingEngOn, int regenEngOnReq, int regenEngOnNow,
                       double dt);
double Calc_i_Eng2W(int pos, const double *ratios);
void Calc_iEng2M(int nMotor, const int *positions, const double *ratioTable, double engRatio,
                 double *reciprocal, double *scaled, int firstMotor, int posOffset);
void Handle_Ext_DrvSrcTrg(int *flag, tPTControlIF *IF, int nMotor, int gbOffset);
void MotorCl_New(tInfo *inf, const char *prefix, double (*cl)[2], int n);
tBattMan *BattMan_New(tInfo *inf, const tPTControlCfgIF *cfg, const char *name, int slot,
                      int chargeByMotor, int chargeLVByDCDC, int engTrqOnly);
void BattMan_Calc(tBattMan *b, tPTControlIF *IF, int mode, double dt);
void BattMan_Delete(tBattMan *b);
void BattTempCtrl_DeclQuants(void);
int BattTempCtrl_Unset(tPTControlIF *IF);

// Output patterns of the powered-down operation functions: 1.
int OperState_Absent_Set(void *, tPTControlIF *IF, int nMotor, int nGearbox);
int OperState_PowerOff_Set(void *, tPTControlIF *IF, int nMotor, int nGearbox);
int OperState_PowerAcc_Set(void *, tPTControlIF *IF, int nMotor, int nGearbox);
int OperState_PowerOn_Set(void *, tPTControlIF *IF, int nMotor, int nGearbox);
// Absent, PowerOff or PowerOn (func) set for nMotor motors and nGearbox gear boxes: what the
// controls do in the operation states without drive.
int OperState_NoDrive_Set(int func, tPTControlIF *IF, int nMotor, int nGearbox);

// ---- operation state machine ----

int PTControlOSM_New(tInfo *inf);
int PTControlOSM_Calc(tPTControlOSMCfgIF *cfg, tPTControlIF *IF, double dt);
int PTControlOSM_Delete(void);

// Slot -1 (the ISG) and 0 .. 11 (traction motors) of the control interface.
tPTCtrlMotorIn *ptc_MotorIn(tPTControlIF *IF, int slot);
tPTCtrlMotorOut *ptc_MotorOut(tPTControlIF *IF, int slot);

// ---- the power-train control wrapper (class 13) ----

int PTControl_New(tInfo *inf, int id);
int PTControl_Calc(double dt, int id);
int PTControl_Calc_ModularPT(double dt, int id);
int PTControl_Delete(int id);
int PTControl_GetCfgOutIF(tInfo *inf, struct tPTControlCfgIF *cfg, const char *name);
