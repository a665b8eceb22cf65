// Records of the outside drive line (class PTDriveLineXWD) and the outside power train (class
// PowerTrainXWD) of the power-train kind "OpenXWD", and the readers that fill their
// configuration records from parameter keys. An outside model's New gets the configuration
// record, its Calc the exchange record every sub-step. The field order is the interface: outside
// models (and the FMU proxies, which expose the configuration fields under "CfgIF.") address
// the fields by position. Plain records only.
#pragma once

#include "vehicle/pt/frame/PT_Records.h"

struct tInfo;

// Power-train kinds (PTKind) of the configuration.
enum {
    PTKind_Generic = 0,
    PTKind_HEV_Parallel_P1 = 1,
    PTKind_HEV_Parallel_P2 = 2,
    PTKind_HEV_Parallel_P3 = 3,
    PTKind_HEV_AxleSplit = 4,
    PTKind_HEV_PowerSplit = 5,
    PTKind_HEV_Serial = 6,
    PTKind_HEV_Any = 7,
    PTKind_BEV = 8
};

// ---- drive line ----

struct tDriveLineXWD_CfgIF {
    int nWheels;
    double iDiff_mean; // mean differential ratio
    int Pos;           // drive-source position (tDriveSrcPos) of the one drive source
};

struct tXWDTrq3 {
    double rx, ry, rz; // [Nm]
};
struct tXWDTrq2 {
    double rx, ry; // [Nm]
};

struct tDriveLineXWD_IF {
    tDriveLineXWD_CfgIF *CfgIF;
    struct {
        double Inert_in; // inertia at the drive-line input [kgm^2]
        double Trq_in;   // torque at the drive-line input [Nm]
    } DriveIn;
    struct {
        double rot, rotv; // [rad, rad/s]
    } WheelIn[PT_nWheelMax];
    tXWDTrq3 Trq_Supp2Bdy1, Trq_Supp2Bdy1B;
    tXWDTrq2 Trq_Supp2BdyEng;
    double iDiff_mean;
    struct {
        double rot_in, rotv_in; // angle and speed of the input shaft
    } DriveOut;
    struct {
        double Inert_in;    // drive-line inertia acting on the wheel [kgm^2]
        double Trq_Drive;   // drive torque on the wheel [Nm]
        double Trq_Supp2WC; // support torque on the wheel carrier [Nm]
    } WheelOut[PT_nWheelMax];
    struct {
        double PlanetGear, Diffs, Shafts, Spring_DL, Inert_DL; // [W]
    } PowerDelta;
};

// ---- power train ----

// A component body with its orientation and its mount code for PowerTrain_AddBdy.
struct tXWDBody {
    tBdy Bdy;
    double Ori[3]; // [rad]
    int Mounting;
};

struct tXWDGearbox {
    tXWDBody Body;
    int GBKind;  // GBKind_*
    int ClKind;  // ClKind_* of the internal clutch
    int nFGears; // 0 .. 42
    double iFGear[PT_nGearMax + 1]; // entry k the ratio of forward gear k, entry 0 stays 0
    int nBGears;
    double iBGear[PT_nGearMax + 1];
};

struct tXWDBattCfg {
    double SOC_min, SOC_max;       // [%]
    double Capacity;               // [Ah]
    double Voltage;                // open-circuit voltage [V]
    double Temp_init, TempCool_init; // [K]
};

struct tXWDMotorCfg {
    tXWDBody Body;
    int Level;     // PTLevel_*
    double Ratio;  // motor shaft to driven shaft
    tLinMap *TrqMot; // maximum motoring torque over speed [rad/s -> Nm]
    double rotv_Mot_max;
    tLinMap *TrqGen; // maximum generator torque over speed
    double rotv_Gen_max;
};

struct tPowerTrainXWD_CfgIF {
    int nWheels, PTKind, ClKind, nMotor, nGearbox, nPlanetGear;
    struct {
        double iDiff_mean;
        int Pos[PT_nCompMax]; // drive-source positions (tDriveSrcPos)
    } DriveLine;
    tXWDGearbox Gearbox[PT_nCompMax]; // 0 the main gear box
    struct {
        double Ratio; // ring to sun
    } PlanetGear;
    tXWDBattCfg BattLV, BattHV;
    struct {
        tBdy Bdy, TankBdy;
        double Ori[3];
        int Mounting, TankMounting;
        double TankOri[3];
        double Fuel_l2kWh;                              // [kWh/l]
        double rotv_off, rotv_max, rotv_idle, rotv_opt; // [rad/s]
        tLinMap *TrqFull, *TrqDrag, *TrqOpt;            // over speed [rad/s -> Nm]
    } Engine;
    tXWDMotorCfg ISG;
    tXWDMotorCfg Motor[PT_nCompMax];
};

struct tXWDMotorIn {
    double Load, Trq_trg, rotv_trg;
};
struct tXWDMotorOut {
    double rotv, Trq, TrqMot_max, TrqGen_max, PwrElec;
    double i_M2W[PT_nWheelMax];
};
struct tXWDClutchTrg {
    double Pos, rotv_out_trg, Trq_out_trg;
};
struct tXWDClutchOut {
    double Pos, rotv_in, rotv_out, Trq_in, Trq_out, i_TrqIn2Out;
};
struct tXWDBattIn {
    double Temp_trg;         // [K]
    double MassFlowCool_trg; // [kg/s]
};
struct tXWDBattOut {
    double SOC, SOH, Current, AOC, Energy, Pwr_max, Temp, TempCool_out;
};

struct tPowerTrainXWD_IF {
    tPowerTrainXWD_CfgIF *CfgIF;
    int Ignition;
    double Gas;
    int SelectorCtrl;
    double Velocity; // [m/s]
    struct {
        int set_ISC, FuelCutOff;
        double Load, Trq_trg, rotv_trg;
    } EngineIn;
    tXWDMotorIn ISGIn;
    tXWDMotorIn MotorIn[PT_nCompMax];
    tXWDClutchTrg ClutchIn;
    struct {
        int GearNoTrg, GearNoTrg_dis, set_ParkBrake;
        double i_trg, rotv_in_trg, Trq_out_trg;
        tXWDClutchTrg Clutch, Clutch_dis;
    } GearboxIn[PT_nCompMax];
    tXWDBattIn BattLVIn, BattHVIn;
    struct {
        double Pwr_HV1toLV_trg;
    } PwrSupplyIn;
    struct {
        double rot, rotv;
    } WheelIn[PT_nWheelMax];

    int ECU_Status;
    struct {
        int EngineOn;
        double rotv, Trq, TrqDrag, TrqFull, TrqOpt, FuelFlow;
    } EngineOut;
    int MCU_Status;
    tXWDMotorOut ISGOut;
    tXWDMotorOut MotorOut[PT_nCompMax];
    int TCU_Status;
    tXWDClutchOut ClutchOut;
    struct {
        int GearNo, GearNo_dis;
        double Trq_DriveSrc_trg, i, rotv_in, rotv_out, Trq_in, Trq_out;
        struct {
            double Pos, rotv_in, rotv_out, Trq_in, Trq_out, i_TrqIn2Out;
        } Clutch, Clutch_dis;
    } GearboxOut[PT_nCompMax];
    int BCU_Status;
    tXWDBattOut BattLVOut, BattHVOut;
    struct {
        double Pwr_LV, Pwr_HV1, Pwr_HV2, Voltage_LV, Voltage_HV1, Voltage_HV2;
        double Pwr_HV1toLV, Pwr_HV1toHV2, Pwr_HV1toLV_max, Pwr_HV1toHV2_max;
        double Eta_HV1toLV, Eta_HV1toHV2;
    } PwrSupplyOut;
    tXWDTrq3 Trq_Supp2Bdy1, Trq_Supp2Bdy1B;
    tXWDTrq2 Trq_Supp2BdyEng;
    double DL_iDiff_mean;
    struct {
        double Inert_in, Trq_Drive, Trq_Supp2WC;
    } WheelOut[PT_nWheelMax];
    struct {
        double PlanetGear, Diffs, Shafts, Spring_DL, Inert_DL, Inert, PowerSupply; // [W]
    } PowerDelta;
};

// Fills cfg from the keys below "PowerTrain." of inf (nWheels untouched); name forms the
// message prefix "PowerTrainXWD <name>". 0, or -1 when an error was logged while reading or a
// map or body could not be read (then at once). The maps it builds belong to the caller, who
// frees them with PowerTrainXWD_FreeMaps; a map already in cfg is freed before it is replaced.
int PowerTrainXWD_GetCfgOutIF(tInfo *inf, tPowerTrainXWD_CfgIF *cfg, const char *name);
// Frees every map of cfg and clears the handles.
void PowerTrainXWD_FreeMaps(tPowerTrainXWD_CfgIF *cfg);
// iDiff_mean from "PowerTrain.DL.iDiff_mean" (default 3) and the drive source's position;
// message prefix "DriveLineXWD <name>"; 0, or -1 when an error was logged meanwhile.
int DriveLineXWD_GetCfgOutIF(tInfo *inf, tDriveLineXWD_CfgIF *cfg, const char *name);
// Reads "PowerTrain.DL.DriveSourcePos": a missing key leaves *pos, a known name stores its
// code, an unknown name logs an error beginning with msgPrefix and leaves *pos.
void Assign_DriveSourcePos(tInfo *inf, const char *msgPrefix, int *pos);

// Registers the power-train kind "OpenXWD" (class PowerTrain).
int PowerTrain_Register_OpenXWD(void);
