// Hydraulic brake records: the configuration a hydraulic system kind (model class 50) and a
// hydraulic control-unit kind (model class 51) receive, the two interface records through which
// the kind "Hyd" wires them each cycle, and the signatures of their operations. The interface
// records live inside the public brake record; the cycle thread (or a sub-model's job, on a
// private copy) reads and writes them; nothing here allocates per cycle.
#pragma once

struct tInfo;
struct tLinMap;

enum {
    HydBrake_nWheelMax = 12, // wheel slots of the interfaces
    HydBrake_nValve = 16,    // valve commands
    HydBrake_nCtrl = 10      // free control signals each way
};

// Brake kinds carried in tHydBrakeCfgIF.BrakeKind.
enum { BrakeKind_Hyd = 1, BrakeKind_Air = 2 };

// System kinds carried in tHydBrakeCfgIF.SysKind.
enum {
    HydSysKind_PresDistrib = 0,
    HydSysKind_HydESP = 1,
    HydSysKind_HydIPB = 2,
    HydSysKind_Other = 3 // any other name, a trailer's "TrPresDistrib" among them
};

// Configuration of a hydraulic sub-model. The system kind's New fills the maps; the control's
// record is a copy taken after it (Trq_stat shared, Ped2pMC a copy of its own).
struct tHydBrakeCfgIF {
    int VehicleClassId;          // vehicle class of the core (4: trailer)
    int VhclNo;                  // 0 for the car, the trailer index for a trailer's brake
    int nWheels;                 // wheel count
    int BrakeKind;               // BrakeKind_Hyd; sub-models refuse any other value
    const char *BrakeKindName;   // "Hyd"
    int SysKind;                 // HydSysKind_*
    tLinMap *Trq_stat[12];       // pedal 0..1 -> static brake torque of the wheel [Nm]
    tLinMap *Ped2pMC;            // pedal 0..1 -> static master-cylinder pressure [bar]
    int MapsOwned;               // non-zero: the 13 maps belong to the record (FMU path)
};

// Interface of the hydraulic system: Use_pMCInput .. Trq_trg are its inputs, Rel_SW .. the
// reserved words its outputs. One word per field (doubles unless marked int); the layout is
// what the FMU proxy and the job copies rely on.
struct tHydBrakeSys_IF {
    tHydBrakeCfgIF *CfgIF; // the system's configuration
    int Use_pMCInput;      // 1: pMC_in instead of the pedal as master-cylinder pressure
    double pMC_in;         // external master-cylinder pressure [bar]
    double Pedal;          // pedal 0..1 as passed on by the control unit
    double Park;           // park brake 0..1 as passed on by the control unit
    double T_env;          // ambient temperature [K]
    double Valve[HydBrake_nValve]; // valve commands ("Valve.V_0" ..)
    double PumpCtrl;               // pump command
    double BooSignal;              // booster command
    double CtrlIn[HydBrake_nCtrl]; // free signals from the control unit
    double p_trg;                  // pressure target [bar]
    double Trq_trg;                // torque target [Nm]
    // outputs
    int Rel_SW;                         // switch state (two states)
    double pMC;                         // master-cylinder pressure [bar]
    double pMC_2nd;                     // second master-cylinder circuit [bar]
    double pWB[HydBrake_nWheelMax];     // wheel-brake pressures [bar]
    double Trq_WB[HydBrake_nWheelMax];  // service-brake torques [Nm]
    double Trq_PB[HydBrake_nWheelMax];  // park-brake torques [Nm]
    double PuRetVolt;                   // pump voltage [V]
    double PedFrc;                      // pedal force [N]
    double PedTravel;                   // pedal travel [m]
    double PistTravel;                  // master-cylinder piston travel [m]
    double DiaphTravel;                 // booster diaphragm travel [m]
    double rot;                         // booster motor angle [rad]
    double rotv;                        // booster motor speed [rad/s]
    double Trq;                         // booster motor torque [Nm]
    double p_PresBooster;               // pressure of the pressure booster [bar]
    double CtrlOut[HydBrake_nCtrl];     // free signals to the control unit
    double Reserved[15];                // words 94..108: passed on in part to the control unit
};

// Interface of the hydraulic control unit: CfgIF .. Reserved are its inputs, Trq_Reg_trg ..
// CtrlOut its outputs.
struct tHydBrakeCU_IF {
    tHydBrakeCfgIF *CfgIF; // the control's configuration
    double Pedal;          // driver demand in; the unit may overwrite it
    double Park;           // park demand in; the unit may overwrite it
    double Trq_Reg_max[HydBrake_nWheelMax]; // regenerative torque available [Nm]
    double Trq_Reg[HydBrake_nWheelMax];     // regenerative torque delivered [Nm]
    double T_env;                           // ambient temperature [K]
    double Trq_WB[HydBrake_nWheelMax];      // service-brake torques of the last system step
    double Trq_PB[HydBrake_nWheelMax];      // park-brake torques of the last system step
    int Rel_SW;
    double pMC, pMC_2nd;                    // [bar]
    double pWB[HydBrake_nWheelMax];         // [bar]
    double PuRetVolt, PedFrc, PedTravel, PistTravel, DiaphTravel, rot, rotv, Trq;
    double p_PresBooster;                   // [bar]
    double CtrlIn[HydBrake_nCtrl];          // the system's CtrlOut; default -99999
    double Reserved[15];                    // words 86..100
    // outputs
    double Trq_Reg_trg[HydBrake_nWheelMax];      // regenerative torque targets [Nm]
    double Trq_DriveSrc_trg[HydBrake_nWheelMax]; // drive-source targets [Nm]; default -99999
    double Valve[HydBrake_nValve];               // valve commands
    double PumpCtrl;
    double BooSignal;
    double p_trg;                   // [bar]; default -99999
    double Trq_trg;                 // [Nm]; default -99999
    double CtrlOut[HydBrake_nCtrl]; // the system's CtrlIn; default -99999
};

// Operations of the kinds of classes 50 (system, interface tHydBrakeSys_IF) and 51 (control
// unit, interface tHydBrakeCU_IF). kindKey is "FileIdent" for a sub-model from a separate file,
// else "Brake.System.Kind" or "Brake.Control.Kind". A sub-model must have Calc, and Delete when
// it has New. Calc returns a negative value on failure; with a job the interface is the job's
// private copy.
typedef void *(*tHydBrakeSysNewFunc)(tInfo *inf, tHydBrakeCfgIF *cfg, const char *kindKey);
typedef int (*tHydBrakeSysCalcFunc)(void *handle, tHydBrakeSys_IF *sys, double dt);
typedef void *(*tHydBrakeCUNewFunc)(tInfo *inf, tHydBrakeCfgIF *cfg, const char *kindKey);
typedef int (*tHydBrakeCUCalcFunc)(void *handle, tHydBrakeCU_IF *cu, double dt);
typedef void (*tHydBrakeDeleteFunc)(void *handle);

// The pedal-to-pressure map of the hydraulic system created last (the maneuver layer inverts
// it); NULL when none.
extern tLinMap *Brake_HydSys_Ped2pMC;

struct tHydBrake; // the kind's handle
struct tBrake;
struct tBrakeCfgIF;

int Brake_Register_Hyd(void); // kind "Hyd" of class 49
tHydBrake *HydBrake_New(tInfo *inf, tBrakeCfgIF *cfg, const char *kindKey);
int HydBrake_Calc(tHydBrake *hb, tBrake *brake, double dt); // 0 or -1
void HydBrake_DeclQuants(tHydBrake *hb);
void HydBrake_Delete(tHydBrake *hb);
// Fills the maps of cfg from "Brake.System.Wheel.<i>.Trq_stat" and "Brake.System.Ped2pMC" (for a
// system served by an FMU); sets MapsOwned. 0 or -1.
int HydBrakeSystem_GetCfgOutIF(tInfo *inf, tHydBrakeCfgIF *cfg, const char *kindName);

// Control-unit kinds of class 51.
int BrakeHydCU_Register_HydBasic(void);
int BrakeHydCU_Register_HydHIL(void);
