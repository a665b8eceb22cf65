// Records of the power-train control (class 13) and of its operation state machine (class 14):
// the control interface inside PowerTrain, the control configuration inside powerTrain, and
// the state machine's configuration and interface. Field order is part of the interface.
#pragma once

#include "vehicle/pt/frame/PT_Records.h"

// Operation states and the requests the state machine makes of the control kind.
enum { OperState_Absent = 0, OperState_PowerOff, OperState_PowerAcc, OperState_PowerOn, OperState_Drive };
enum {
    OSMFunc_None = 0,
    OSMFunc_Absent,
    OSMFunc_PowerOff,
    OSMFunc_PowerAcc,
    OSMFunc_PowerOn,
    OSMFunc_Start,
    OSMFunc_SkipStart,
    OSMFunc_Drive,
    OSMFunc_n
};

// ---- control interface ----

struct tPTCtrlMotorIn {
    double rotv, Trq, TrqMot_max, TrqGen_max, PwrElec;
    double i_M2W[PT_nWheelMax];
};
struct tPTCtrlMotorOut {
    double Load, Trq_trg, rotv_trg;
};
struct tPTCtrlClutchIn {
    double Pos, rotv_in, rotv_out, Trq_in, Trq_out, i_TrqIn2Out;
};
struct tPTCtrlGearboxIn {
    int GearNo, GearNo_dis;
    double Trq_DriveSrc_trg, i, rotv_in, rotv_out, Trq_in, Trq_out;
    tPTCtrlClutchIn Clutch, Clutch_dis;
};
struct tPTCtrlBattIn {
    double SOC, SOH, Current, AOC, Energy, Pwr_max, Temp, TempCool_out;
};
struct tPTCtrlClutchOut {
    double Pos, rotv_out_trg, Trq_out_trg;
};
struct tPTCtrlGBClutchOut {
    double Pos, rotv_out_trg, Trq_out_trg;
};
struct tPTCtrlGearboxOut {
    int GearNoTrg, GearNoTrg_dis, set_ParkBrake;
    double i_trg, rotv_in_trg, Trq_out_trg;
    tPTCtrlGBClutchOut Clutch, Clutch_dis;
};

struct tPTControlCfgIF;

struct tPTControlIF {
    tPTControlCfgIF *CfgIF;
    // inputs
    int Key, SST, SelectorCtrl, GearNoTrg;
    double Clutch, Gas, Brake, Velocity;
    int UserSignal[5];
    int ECU_Status;
    struct {
        int Engine_on;
        double rotv, Trq, TrqDrag, TrqFull, TrqOpt, FuelFlow;
    } EngineIn;
    int MCU_Status;
    tPTCtrlMotorIn ISGIn;
    tPTCtrlMotorIn MotorIn[PT_nCompMax];
    int TCU_Status;
    tPTCtrlClutchIn ClutchIn[PT_nCompMax];
    tPTCtrlGearboxIn GearboxIn[PT_nCompMax];
    int BCU_Status;
    tPTCtrlBattIn BattLVIn, BattHVIn;
    tPTPwrSupplyIF PwrSupplyIn;
    struct {
        double Trq_BrakeReg_trg;
    } WheelIn[PT_nWheelMax];
    struct {
        double Trq_trg;
    } DriveSrcIn[PT_nCompMax];
    // outputs
    int OperationState, OperationError, StrategyMode, Ignition;
    struct {
        int set_ISC, FuelCutOff;
        double Load, Trq_trg, rotv_trg;
    } EngineOut;
    tPTCtrlMotorOut ISGOut;
    tPTCtrlMotorOut MotorOut[PT_nCompMax];
    tPTCtrlClutchOut ClutchOut[PT_nCompMax];
    tPTCtrlGearboxOut GearboxOut[PT_nCompMax];
    struct {
        double Temp_trg, MassFlowCool_trg;
    } BattLVOut, BattHVOut;
    struct {
        double Pwr_HV1toLV_trg;
    } PwrSupplyOut;
    struct {
        double Trq_BrakeReg, Trq_BrakeReg_max;
    } WheelOut[PT_nWheelMax];
};

struct tPTCtrlMotorCfg {
    int CtrlMode, Level;
    double Ratio;
    tLinMap *TrqMot_max;
    double rotv_Mot_max;
    tLinMap *TrqGen_max;
    double rotv_Gen_max;
    int nPolePairs;
    double L_d, L_q, Psi_PM;
};

struct tPTControlCfgIF {
    int PTKind, ClKind, nMotor, nGearbox, nClutch, nPlanetGear, nWheels;
    double WheelRadius;   // [m]
    double Aero_Frcx;     // drag force = Aero_Frcx * v^2 [N/(m/s)^2]
    double DL_iDiff_mean;
    struct {
        int Pos;
    } DriveSource[PT_nCompMax];
    tPTBatteryCfg BattLV, BattHV;
    struct {
        double Fuel_l2kWh;
        double rotv_max, rotv_idle, rotv_opt;
        tLinMap *TrqFull, *TrqDrag, *TrqOpt;
    } Engine;
    tPTCtrlMotorCfg ISG;
    tPTCtrlMotorCfg Motor[PT_nCompMax];
    struct {
        int GBKind, ClKind, nFGears;
        double iFGear[PT_nGearMax + 1];
        int nBGears;
        double iBGear[PT_nGearMax + 1];
    } Gearbox[PT_nCompMax];
    struct {
        double Ratio;
    } PlanetGear;
    int StartEngineWithSST;
    double Velocity_max; // [m/s]
};

// ---- operation state machine ----

struct tPTControlOSMCfgIF {
    int StartEngineWithSST;
    int GBKind;
    int Func_used[OSMFunc_n]; // per request: non-zero when the control kind carries it out
};

struct tPTControlOSMIF {
    tPTControlOSMCfgIF *CfgIF;
    int Key, SST, SelectorCtrl, GearNoTrg;
    double Clutch, Gas, Brake, Velocity;
    int UserSignal[5];
    int FuncReturn; // written by the control kind
    int OperationState, OperationError, OSMFunc;
};
