// Interface and configuration records of the power-train components: what a component kind
// reads and writes each sub-step (interface records, inside PowerTrain) and what it fills at
// creation (configuration records, inside powerTrain). The field order of every record is part
// of the interface (outside models address the fields by position). Plain records only.
#pragma once

#include "core/num/Bdy.h"

struct tLinMap;

constexpr int PT_nWheelMax = 12; // per-wheel arrays
constexpr int PT_nCompMax = 12;  // clutches, gear boxes, motors, inverters, free ends, drive sources
constexpr int PT_nGearMax = 42;  // gears of each direction; ratio tables hold entries 0 .. 42
constexpr int PT_NotSetI = -99999;
constexpr double PT_NotSet = -99999.0;       // a target that no one has set
constexpr double PT_Rpm2Rad = 0.104719755;   // rpm to rad/s (parameter files)
constexpr double PT_Rad2Rpm = 9.549296586;   // rad/s to rpm (messages)

// Mount codes of the power-train bodies (body slots of tPowerTrainCfgIF).
constexpr int PTMount_WheelCarrier0 = 100; // 100 + wheel number
constexpr int PTMount_Fr1A = 200;
constexpr int PTMount_Fr1B = 201;
constexpr int PTMount_FrCab = 300;
constexpr int PTMount_FrPlf = 301;
constexpr int PTMount_FrEng = 302;

// Drive-source positions of the driveline configuration.
enum tDriveSrcPos {
    DSP_NoPosition = 0,
    DSP_Center = 1,
    DSP_Front = 2,
    DSP_Rear = 3,
    DSP_Rear2 = 4,
    DSP_Front2 = 5,
    DSP_Rear3 = 6,
    DSP_Rear4 = 7,
    DSP_FL = 10, // 10 + wheel number up to DSP_RR4 = 21
    DSP_RR4 = 21
};

// Gear-box kinds (GBKind) and clutch kinds (ClKind) of the configurations.
enum { GBKind_NoGearbox = 0, GBKind_Manual = 1, GBKind_AutoWithManual = 2, GBKind_AutoNoManual = 3 };
enum { ClKind_Closed = 0, ClKind_Open = 1, ClKind_Friction = 2, ClKind_Converter = 3, ClKind_DualFriction = 4 };

// ---- engine control unit (class 2) ----

struct tPTEngineCUCfgIF {
    double rotv_off, rotv_max, rotv_idle, rotv_opt; // [rad/s]
    tLinMap *TrqFull, *TrqDrag, *TrqOpt;            // torque curves over engine speed (not owned)
};

struct tPTEngineCUIF {
    tPTEngineCUCfgIF *CfgIF;
    int Ignition;    // in: ignition on
    int set_ISC;     // in: idle-speed control requested
    double Trq_trg;  // in: target torque [Nm], -99999 not set
    double Trq;      // in: engine torque with the external torque [Nm]
    double rotv_trg; // in: target speed [rad/s], -99999 not set
    double rotv;     // in: engine speed [rad/s]
    double rot;      // in: engine angle [rad]
    double FuelFlow; // in: fuel flow [l/s]
    int Status;      // out
    int FuelCutOff;  // in: -99999 the unit decides, 1 forced; out: cut-off active
    char Engine_on;  // out: engine running (0/1)
    double Load;     // in: load demand (-99999 not set); out: load handed to the engine
    double TrqDrag;  // out: drag torque at the current speed [Nm]
    double TrqFull;  // out: full-load torque [Nm]
    double TrqOpt;   // out: torque of optimal consumption [Nm]
};

// ---- engine (class 3) ----

struct tPTEngineCfgIF {
    double FuelDensity;  // [kg/l], set before the kind's New
    int Mounting;        // mount code of the engine body
    double Ori[3];       // its orientation angles [rad]
    int TankMounting;    // mount code of the fuel-tank body
    double TankOri[3];   // [rad]
    tBdy Bdy;            // engine body (inertia in vehicle axes)
    tBdy TankBdy;        // fuel-tank body
    double rotv_off;     // engine-off (stalling) speed [rad/s]
    double rotv_max;     // maximum speed [rad/s]
    double rotv_idle;    // idle speed [rad/s]
    double rotv_opt;     // speed of optimal consumption [rad/s]
    tLinMap *TrqFull;    // full-load torque over speed [Nm]; may be NULL
    tLinMap *TrqDrag;    // drag torque
    tLinMap *TrqOpt;     // torque of optimal consumption
    double CrankAxis[3]; // unit vector of the crankshaft, vehicle axes
};

struct tPTEngineIF {
    tPTEngineCfgIF *CfgIF;
    int Ignition;     // in
    int FuelCutOff;   // in
    double Load;      // in: load demand 0..1
    double FuelLevel; // in: tank filling [%]
    double rot;       // in: crankshaft angle [rad]
    double rotv;      // in: crankshaft speed [rad/s]
    double Trq;       // out: torque at the crankshaft [Nm]
    double Inert;     // out: engine inertia [kgm^2]
    double FuelFlow;  // out: fuel consumption [l/s]
};

// ---- clutch (class 7) ----

struct tPTClutchCfgIF {
    int ClKind; // ClKind_*
};

struct tPTClutchIF {
    tPTClutchCfgIF *CfgIF;
    double Pos;           // in: actuation 0 closed .. 1 open
    double Inert_in;      // in: inertia of the input side [kgm^2]
    double rot_out;       // in: output angle [rad]
    double rotv_out;      // in: output speed [rad/s]
    double Trq_in;        // in: torque into the clutch [Nm]
    double rot_in;        // out: input angle [rad]
    double rotv_in;       // out: input speed [rad/s]
    double Trq_out;       // out: torque out of the clutch [Nm]
    double Inert_out;     // out: inertia passed to the output side [kgm^2]
    double i_TrqIn2Out;   // out: torque ratio output / input
    double Trq_SuppInert; // out: inertia torque of the input side [Nm]
};

// Start record of a clutch kind's PreSimSetup.
struct tPTClutchPreSimIF {
    double Pos;  // start position
    double rotv; // start speed of the input [rad/s]
};

// ---- gear box (class 8) ----

struct tPTGearBoxCfgIF {
    int Mounting;                  // mount code of the gear-box body
    double Ori[3];                 // [rad]
    tBdy Bdy;                      // gear-box body
    int GBKind;                    // GBKind_*
    int ClKind;                    // ClKind_* of the integrated clutch
    int nFGears;                   // 0 .. 42
    double iFGear[PT_nGearMax + 1]; // entry 0 neutral, 1 .. nFGears the gears
    int nBGears;                   // 0 .. 42
    double iBGear[PT_nGearMax + 1]; // entry k for backward gear -k
};

// State of a clutch or converter integrated in a gear box.
struct tPTGBClutchState {
    double rot_in, rotv_in;   // input side [rad, rad/s]
    double rot_out, rotv_out; // output side
    double Trq_in, Trq_out;   // [Nm]
    double i_TrqIn2Out;
};

struct tPTGearBoxIF {
    tPTGearBoxCfgIF *CfgIF;
    int GearNoTrg;     // in: target gear
    int GearNoTrg_dis; // in: pre-selected target (dual clutch)
    int set_parkBrake; // in: park-lock request
    double i_trg;      // in: target ratio (continuously variable)
    double Inert_in;   // in: inertia upstream of the input [kgm^2]
    double rot_out;    // in: output angle [rad]
    double rotv_out;   // in: output speed [rad/s]
    double Trq_in;     // in: input torque [Nm]
    struct {
        double Pos; // in: own clutch 0 closed .. 1 open
    } ClutchIn;
    struct {
        double Pos; // in: second clutch (dual clutch, impeller), -99999 unset
    } Clutch_dis_In;
    int GearNo;           // out: engaged gear
    int GearNo_dis;       // out: pre-selected gear
    double i;             // out: ratio input speed / output speed
    double i_TrqIn2Out;   // out: torque ratio output / input
    double rot_in;        // out: input angle [rad]
    double rotv_in;       // out: input speed [rad/s]
    double Trq_out;       // out: output torque [Nm]
    double Inert_out;     // out: inertia reduced to the output [kgm^2]
    double Trq_SuppInert; // out: inertia torque of parts free of the output [Nm]
    tPTGBClutchState ClutchOut;
    tPTGBClutchState Clutch_dis_Out;
};

// Inputs that users and hybrid controls add to gear box n through direct access.
struct tPTGearBoxExt {
    double Trq_Ext2GB_In;  // added to the input torque [Nm]
    double Trq_Ext2GB_Out; // added to the output torque total [Nm]
    double Inert_ExtIn;    // added to the input inertia [kgm^2]
    double Inert_ExtOut;   // added to the output inertia total [kgm^2]
    double i_Ext;          // added to the ratio (gear box 0's, by every shift element)
};

// Retarder of gear box 0 ("PT.Retarder.").
struct tPTRetarderIF {
    int Stage;           // selected stage
    double Trq_R2GB_In;  // retarder torque at the gear-box input [Nm]
    double Trq_R2GB_Out; // at the output [Nm]
};

// Start record of a gear-box kind's PreSimSetup.
struct tPTGearBoxPreSimIF {
    int GearNo;      // start gear
    double rotv_out; // output start speed [rad/s]
    double Clutch;   // start clutch position
    double rotv_in;  // input start speed [rad/s]
};

// ---- driveline (class 9) ----

struct tPTDriveLineCfgIF {
    int nWheels;
    double Wheel_Iyy[PT_nWheelMax];  // [kgm^2]
    double iDiff_mean;               // written by the kind
    int DriveSourcePos[PT_nCompMax]; // tDriveSrcPos of each drive source, written by the kind
    int nDriveSrc;                   // 1 + last drive source with a position (the wrapper)
};

struct tPTDriveLineIF {
    tPTDriveLineCfgIF *CfgIF;
    struct {
        double Trq_Brake, Trq_T2W, Trq_WhlBearing; // [Nm]
        double TrqDamp_T2W, TrqRate_T2W;           // [Nm s/rad], [Nm/s] (tPTWheelIn)
        double rotv_T2W; // the wheel speed the tire torque was taken at [rad/s]
    } WheelIn[PT_nWheelMax];
    double Time_T2W; // time since the tire torques were taken, at the end of the step [s]
    struct {
        double Inert_in; // [kgm^2]
        double Trq_in;   // [Nm]
    } DriveIn[PT_nCompMax];
    double Trq_Supp2Bdy1[3];   // out: support torque on Fr1 [Nm]
    double Trq_Supp2Bdy1B[3];  // out: on Fr1B
    double Trq_Supp2BdyEng[2]; // out: on the engine body (x, y)
    double iDiff_mean;
    struct {
        double rot, rotv;                       // [rad, rad/s]
        double Trq_B2W, Trq_Drive, Trq_Supp2WC; // [Nm]
    } WheelOut[PT_nWheelMax];
    struct {
        double rot_in, rotv_in;     // [rad, rad/s]
        double i_D2W[PT_nWheelMax]; // ratio from this drive source to each wheel
    } DriveOut[PT_nCompMax];
};

// ---- free end ----

struct tPTFreeEndIF {
    double Trq_ext;  // in, direct access at PTC [Nm]
    double Trq_in;   // in [Nm]
    double Inert_in; // in [kgm^2]
    double rotv;     // out [rad/s]
    double rot;      // out [rad]
};

// ---- transmission control unit (class 6) ----

struct tPTTransmCUCfgIF {
    int ClKind;
    int nGearbox;
    int nClutch;
    struct {
        int GBKind, ClKind, nFGears;
        double iFGears[PT_nGearMax + 1];
        int nBGears;
        double iBGears[PT_nGearMax + 1];
    } Gearbox[PT_nCompMax];
    int AutoWithMan;
};

struct tPTTCUClutchIn {
    double rotv_in, rotv_out, rotv_out_trg, Trq_in, Trq_out, Trq_out_trg, i_TrqIn2Out;
};

struct tPTTransmCUIF {
    tPTTransmCUCfgIF *CfgIF;
    int Ignition;
    int SelectorCtrl;
    double Load;
    double Velocity;
    tPTTCUClutchIn ClutchIn[PT_nCompMax];
    struct {
        int GearNo, GearNo_dis;
        double i, rotv_in, rotv_in_trg, rotv_out, Trq_in, Trq_out, Trq_out_trg;
        tPTTCUClutchIn Clutch, Clutch_dis;
    } GearboxIn[PT_nCompMax];
    int Status;
    struct {
        double Pos;
    } ClutchOut[PT_nCompMax];
    struct {
        int GearNoTrg, GearNoTrg_dis, set_ParkBrake;
        double Trq_DriveSrc_trg, i_trg;
        struct {
            double Pos;
        } Clutch, Clutch_dis;
    } GearboxOut[PT_nCompMax];
};

// ---- motors (class 5), their control unit (4) and inverters (17) ----

struct tPTMotorCfgIF {
    int Mounting;
    double Ori[3];
    tBdy Bdy;
    int CtrlMode;
    struct {
        int nPolePairs;
        double L_d, L_q, Psi_PM;
    } PMSM;
    int Level; // voltage level 0 LV, 1 HV1, 2 HV2
    double Ratio;
    struct {
        tLinMap *TrqMap;
    } Mot;
    double rotv_Mot_max;
    struct {
        tLinMap *TrqMap;
    } Gen;
    double rotv_Gen_max;
};

struct tPTMotorIF {
    tPTMotorCfgIF *CfgIF;
    double rot, rotv, VoltBatt, Load;                               // in
    double Voltage_d, Voltage_q, Voltage_u, Voltage_v, Voltage_w;    // in [V]
    double Trq, Inert, PwrElec;                                     // out
    double Current_d, Current_q, Current_u, Current_v, Current_w;    // out [A]
};

struct tPTMotorCUMotorCfg {
    int CtrlMode; // 0 Mapping, 1 PMSM, 2 Plugin
    int Level;    // voltage level of the machine
    double Ratio, rotv_Mot_max, rotv_Gen_max; // [-, rad/s, rad/s]
    int nPolePairs;
    double L_d, L_q, Psi_PM;          // [Vs/A, Vs/A, Vs]
    tLinMap *TrqMot_max, *TrqGen_max; // torque limits over motor speed (owned by the motor)
};
struct tPTMotorCUCfgIF {
    int nMotor;
    tPTMotorCUMotorCfg ISG;
    tPTMotorCUMotorCfg Motor[PT_nCompMax];
};

struct tPTMotorCUIn {
    double Trq_trg, Trq, rotv_trg, rotv, rot, PwrElec, VoltBatt;
    double Current_d, Current_q, Current_u, Current_v, Current_w;
};
struct tPTMotorCUOut {
    double Load, TrqMot_max, TrqGen_max;
    double Voltage_d, Voltage_q, Voltage_u, Voltage_v, Voltage_w;
};
struct tPTMotorCUIF {
    tPTMotorCUCfgIF *CfgIF;
    int Ignition;
    tPTMotorCUIn ISGIn;
    tPTMotorCUIn MotorIn[PT_nCompMax];
    int Status;
    tPTMotorCUOut ISGOut;
    tPTMotorCUOut MotorOut[PT_nCompMax];
};

struct tPTInverterCfgIF {
    int Level, nPolePairs, MotorType;
};
struct tPTInverterIF {
    tPTInverterCfgIF *CfgIF;
    double Load_in;
    double GateSignal_uvw[3];
    double PwrElec, Motor_Trq, Motor_rotv, Motor_rot;
    struct {
        double u, v, w, d, q;
    } Current;
    double Volt_Batt;
    double Load_out, PwrLoss;
    struct {
        double u, v, w, d, q;
    } Voltage;
    double Current_Batt;
};

// ---- electric supply: power supply (19), batteries (18), battery control unit (16) ----

enum { PTLevel_LV = 0, PTLevel_HV1 = 1, PTLevel_HV2 = 2 };

// A battery's state as the power supply hands it on.
struct tPTPwrSupplyBatt {
    double Current;      // positive when discharging [A]
    double AOC;          // charge held [Ah]
    double Energy;       // energy held [kWh]
    double Pwr_max;      // power the battery can deliver [W]
    double Temp;         // battery temperature [K]
    double TempCool_in;  // coolant inlet temperature [K]
    double TempCool_out; // coolant outlet temperature [K]
    double MassFlowCool; // coolant mass flow [kg/s]
};

// One battery's part of the power-supply configuration.
struct tPTPwrSupplyBattCfg {
    tBdy Bdy0;          // first mass body
    int Bdy0Mount;      // its mount code
    double Bdy0Rot[3];  // orientation angles it was read with [rad]
    tBdy Bdy1;          // second mass body
    int Bdy1Mount;
    double Bdy1Rot[3];
    double SOC_min, SOC_max;         // admitted state of charge [%]
    double Capacity;                 // [Ah]
    double Voltage;                  // open-circuit voltage [V]
    double Temp_init, TempCool_init; // start temperatures [K]
};
struct tPTPwrSupplyCfgIF {
    tPTPwrSupplyBattCfg BattLV, BattHV;
};

struct tPTPwrSupplyIF {
    tPTPwrSupplyCfgIF *CfgIF;
    double Pwr_HV1toLV_trg;                      // converter request [W], -99999 none
    double Pwr_LV, Pwr_HV1, Pwr_HV2;             // level loads, then net battery loads [W]
    double Pwr_HV1toLV, Pwr_HV1toHV2;            // converter powers to the lower side [W]
    double Pwr_HV1toLV_max, Pwr_HV1toHV2_max;    // converter limits [W]
    double Eta_HV1toLV, Eta_HV1toHV2;            // converter efficiencies of the step
    double Voltage_LV, Voltage_HV1, Voltage_HV2; // level voltages [V]
    tPTPwrSupplyBatt BattLV, BattHV;
};

// Configuration of one battery (what its kind fills).
struct tPTBatteryCfgIF {
    tBdy Bdy0;
    int Bdy0Mount;
    double Bdy0Rot[3];
    tBdy Bdy1;
    int Bdy1Mount;
    double Bdy1Rot[3];
    double SOC_init;                 // start state of charge [%]
    double SOC_min, SOC_max;         // [%]
    double Capacity;                 // [Ah]
    double Voltage;                  // nominal open-circuit voltage [V]
    double Temp_init, TempCool_init; // [K]
};

struct tPTBatteryIF {
    tPTBatteryCfgIF *CfgIF;
    double Current;      // in: positive when discharging [A]
    double Voltage;      // out: terminal voltage [V]
    double AOC;          // state: charge held [Ah]
    double Energy;       // out: energy held [kWh]
    double Pwr_max;      // out: power the battery can deliver [W]
    double Temp;         // state: battery temperature [K]
    double TempCool_in;  // in [K]
    double TempCool_out; // out [K]
    double MassFlowCool; // in [kg/s]
};

// Limits of one battery as the battery control unit and the controls see them.
struct tPTBatteryCfg {
    double SOC_min, SOC_max;         // [%]
    double Capacity;                 // [Ah]
    double Voltage;                  // [V]
    double Temp_init, TempCool_init; // [K]
};
struct tPTBatteryCUCfgIF {
    tPTBatteryCfg BattLV, BattHV;
};

struct tPTBCUBatt {
    double SOC, SOH;         // [%]
    double Current;          // [A]
    double AOC;              // [Ah]
    double Energy;           // [kWh]
    double Pwr_max;          // [W]
    double Temp;             // [K]
    double TempCool_in;      // set by the unit, handed to the power supply [K]
    double TempCool_out;     // [K]
    double MassFlowCool;     // set by the unit or direct access [kg/s]
    double Temp_trg;         // temperature target [K], -99999 unset
    double MassFlowCool_trg; // requested coolant mass flow [kg/s]
};
struct tPTBatteryCUIF {
    tPTBatteryCUCfgIF *CfgIF;
    int Ignition;
    double Pwr_LV, Pwr_HV1, Pwr_HV2;             // [W]
    double Voltage_LV, Voltage_HV1, Voltage_HV2; // [V]
    double Pwr_HV1toLV_trg;                      // request for the HV1->LV converter [W]
    double Pwr_HV1toLV, Pwr_HV1toHV2;            // [W]
    double Pwr_HV1toLV_max, Pwr_HV1toHV2_max;    // [W]
    double Eta_HV1toLV, Eta_HV1toHV2;
    int Status;
    tPTBCUBatt BattLV, BattHV;
};

// One consumer's element of a voltage level.
struct tPTPwrElm {
    double Pwr;     // power drawn [W], written by the consumer
    double Voltage; // voltage of the level [V], written by the supply
};

// Universal model class (class 20): a user's own component of the modular power train.
struct tLinMap2D;
constexpr int PT_UMC_nIO = 128; // inputs, outputs and parameter values
constexpr int PT_UMC_nMap = 10; // maps of each dimension
struct tPTUniversalMCCfgIF {
    double Input[PT_UMC_nIO];
    double Output[PT_UMC_nIO];    // the parameter values
    tLinMap *Map1D[2 * PT_UMC_nMap]; // map i of the parameters in slot 10 + i
    tLinMap2D *Map2D[2 * PT_UMC_nMap];
};
struct tPTUniversalMCIF {
    tPTUniversalMCCfgIF *CfgIF;
    double Input[PT_UMC_nIO];
    double Output[PT_UMC_nIO];
};
