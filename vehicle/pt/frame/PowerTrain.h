// Power-train front end and power flow: the public record PowerTrain with the interface of the
// power-train kind (model class 11) and the component records, the life cycle the vehicle
// hooks call, the hand-over of torques, wheel speeds and engine state to the vehicle through
// the link the vehicle module fills, and the vehicle's power-flow bookkeeping. Cycle thread;
// nothing here allocates per cycle.
#pragma once

#include "vehicle/pt/frame/PT_ControlRecords.h"
#include "vehicle/pt/frame/PT_Records.h"
#include "vehicle/records/SuspPower.h"

#include <cstdio>

struct tInfo;

// ---- the power-train kind's interface ----

struct tPTWheelIn {
    double Trq_Brake;        // friction brake torque demand [Nm]
    double Trq_BrakeReg_trg; // requested regenerative torque [Nm]
    double Trq_T2W;          // tire torque on the wheel [Nm]
    double Trq_WhlBearing;   // bearing friction torque [Nm]
    // How Trq_T2W moves over the cycle: its fall with the wheel speed [Nm s/rad] and its rate of
    // change from the road speed's change [Nm/s]; the wheel-spin steps take them implicitly.
    double TrqDamp_T2W, TrqRate_T2W;
};

struct tPTWheelOut {
    double rot;              // wheel angle [rad]
    double rotv;             // wheel speed [rad/s]
    double Trq_B2W;          // brake torque on the wheel, against the motion [Nm]
    double Trq_Drive;        // drive torque on the wheel [Nm]
    double Trq_Supp2WC;      // support torque of the driveline on the wheel carrier [Nm]
    double Trq_BrakeReg;     // regenerative brake torque realised [Nm]
    double Trq_BrakeReg_max; // regenerative brake torque available [Nm]
};

struct tPowerTrainCfgIF;

struct tPowerTrainIF {
    tPowerTrainCfgIF *CfgIF; // always &powerTrain.CfgIF
    int Key;                 // in: ignition key
    int SST;                 // in: start/stop button
    int SelectorCtrl;        // in: selector lever
    int GearNoTrg;           // in: target gear
    double Clutch, Gas, Brake; // in: pedals 0..1
    double Velocity;           // in: vehicle speed [m/s]
    int UserSignal[5];         // in
    tPTWheelIn WheelIn[PT_nWheelMax];
    double DriveSrcIn[PT_nCompMax]; // in: torque target of each drive source [Nm]
    int Ignition;                   // out
    int OperationState;             // out: 0 absent .. 4 drive
    int OperationError;             // out
    int GearNo;                     // out: gear of gear box 0
    double Engine_rotv;             // out [rad/s]
    double Trq_Supp2Bdy1[3];        // out: support torque on Fr1 [Nm]
    double Trq_Supp2Bdy1B[3];       // out: on Fr1B
    double Trq_Supp2BdyEng[3];      // out: on the engine body
    double DL_iDiff_mean;           // out
    tPTWheelOut WheelOut[PT_nWheelMax];
};

struct tPowerTrainCfgIF {
    int nWheels;
    double Iyy[PT_nWheelMax]; // wheel spin inertias [kgm^2]
    double WheelRadius;       // [m]
    double Aero_Frcx;         // aerodynamic drag at unit speed [N/(m/s)^2]
    int StartEngineWithSST;
    int PTKind; // 0 Generic .. 8 BEV, 9 modular
    int GBKind;
    int nFGears;
    double iFGear[PT_nGearMax + 1];
    int nBGears;
    double iBGear[PT_nGearMax + 1];
    double DL_iDiff_mean;
    double Engine_rotv_max;  // [rad/s]
    double Engine_rotv_idle; // [rad/s]
    double Velocity_max;     // [m/s]
    tBdy BdyFr1A, BdyFr1B, BdyFrEng, BdyFrPlf, BdyFrCab;
    tBdy WheelCarrierBdy[PT_nWheelMax];
};

// Start record handed to the kind's PreSimSetup in the last start cycle.
struct tPTPreSimIF {
    int GearNo;
    double WheelRotv[PT_nWheelMax]; // [rad/s]
    double Engine_rotv;             // [rad/s]
    double DL_rotv_in;              // [rad/s]
    double Clutch;                  // start clutch pedal
};

// ---- the public record ----

struct tPowerTrain {
    tPTEngineCUIF EngineCU;
    tPTEngineIF Engine;
    double Trq_Ext2E;    // external torque on the engine shaft [Nm]
    double FuelFlow_ext; // external fuel flow into the tank [l/s]
    double FuelLevel;    // tank filling [%]
    tPTMotorCUIF MotorCU;
    tPTMotorIF ISG;
    tPTMotorIF Motor[PT_nCompMax];
    tPTTransmCUIF TransmCU;
    tPTClutchIF Clutch[PT_nCompMax];
    struct {
        tPTGearBoxIF IF[PT_nCompMax];
        tPTGearBoxExt Ext[PT_nCompMax];
        tPTRetarderIF Retarder;
    } GearBox;
    tPTDriveLineIF DriveLine;
    double DriveSrcTrq_ext[PT_nCompMax]; // added to the drive-source input torques [Nm]
    tPTBatteryCUIF BatteryCU;
    tPTPwrSupplyIF PowerSupply;
    tPTInverterIF ISGInverter;
    tPTInverterIF Inverter[PT_nCompMax];
    double Pwr_aux[3]; // auxiliary consumers of LV, HV1, HV2 [W]
    int nOS;           // sub-steps per cycle
    tPTUniversalMCIF UniversalMC[PT_nCompMax];
    tPTFreeEndIF FreeEnd[PT_nCompMax];
    tPTControlIF Control;
    tPowerTrainIF IF;
};
extern tPowerTrain PowerTrain;

// Signatures of the kind operations of class 11.
typedef void *(*tPowerTrainNewFunc)(tInfo *inf, tPowerTrainCfgIF *cfg, const char *kindKey);
typedef int (*tPowerTrainCalcFunc)(void *handle, tPowerTrainIF *pif, double dt);
typedef int (*tPowerTrainPreSimFunc)(void *handle, tPTPreSimIF *pre, tPowerTrainIF *pif);
typedef int (*tPowerTrainModelCheckFunc)(void *handle, tInfo *inf);
typedef void (*tPowerTrainDeleteFunc)(void *handle);

// ---- power flow ----

extern int PowerCalcOn; // non-zero while the power-flow computation is on

// Power-flow terms of one tire [W] ("PwrD.Tire.<term><wheel>", twin "PwrD.Tire.<term>Twin<wheel>").
struct tPowerDeltaTire {
    double LongSlip;   // longitudinal slip
    double LatSlip;    // lateral slip
    double VertDefl;   // vertical deflection
    double CambDefl;   // camber deflection
    double RollResist; // rolling resistance
    double ToeSlip;    // toe (turn) slip
    double Total;      // the sum of the six
};

// The power-flow terms [W] that the models write while PowerCalcOn is set ("PwrD." quantities):
// the power train's (declared by the front end), the chassis' (declared by the car).
struct tPowerDelta {
    struct {
        double Engine, Inverter_ISG, Inverter[PT_nCompMax], ISG, Motor[PT_nCompMax];
        double Clutch[PT_nCompMax], Gearbox[PT_nCompMax], PlanetGear;
        double FDiff, FDiff2, RDiff, RDiff2, CDiff, CDiffF, CDiffR, HangOn, Shafts;
        double DriveLine;
        double Inert, Inert_DL, Spring_DL;
        double Battery_LV, Battery_HV, PowerSupply;
        double Total;
    } PT;
    struct {
        double Wheel[PT_nWheelMax]; // "PwrD.Brake.Total<wheel>"
        double Total;
    } Brake;
    tPowerDeltaTire Tire[12];    // per wheel slot
    tPowerDeltaTire TireTwin[8]; // per twin index (Car_GetTwinTireIndex)
    double TireTotal;            // "PwrD.Tire.Total"
    tPowerDeltaSusp Susp[PT_nWheelMax]; // "PwrD.Susp.<term><wheel>", written by the suspension
    double SuspTotal;     // "PwrD.Susp.Total"
    struct {
        double Drag, Side, Lift, Pitch, Roll, Yaw; // "PwrD.Aero.<term>"
        double Total;                              // "PwrD.Aero.Total": their sum
    } Aero;
    struct {
        double Frc_x, Frc_y, Frc_z, Trq_x, Trq_y, Trq_z, Total;
    } Hitch;
    double Grvt;          // gravity
    double Inert_Chassis; // chassis inertia
    double Total;
};
extern tPowerDelta PowerDelta;

// Stored ("PwrS.") and lost ("PwrL.") parts of the domains [W].
struct tPowerDomains {
    double PT, Brake, Tire, Susp, Aero, Hitch, Grvt, Inert_Chassis, Total;
};
extern tPowerDomains PowerStore, PowerLoss;

// ---- where the front end meets the vehicle ----

// Pointers into one wheel record of the vehicle; a NULL pointer is skipped.
struct tPTVehicleWheel {
    double *Trq_T2W;              // read; written while the vehicle idles between runs
    const double *Trq_WhlBearing; // read
    const double *Trq_Brake;      // read
    const double *Trq_BrakeReg_trg;
    const double *vBelt;
    double *rot, *rotv, *Trq_Drive, *Trq_DL2WC, *Trq_B2WC; // written
    double *Trq_BrakeReg, *Trq_BrakeReg_max;               // written
    const double *TrqDamp_T2W, *TrqRate_T2W;              // read (tPTWheelIn)
};

// The vehicle module (which lies above the power train) fills this at start-up and before each
// build; the front end reads and writes the vehicle only through it. A NULL entry is skipped
// (a missing hook: nothing is done). The cycle's data links are taken once, at the first cycle
// after a build, a reset or a reduced build; links changed later take effect at the next one.
struct tPowerTrainVehicle {
    int nWheels;
    tPTVehicleWheel Wheel[PT_nWheelMax];      // by tire number
    const double *Trq_DriveSrc_trg;           // 12 drive-source targets
    const double *v;                          // vehicle speed [m/s]
    const double *PoI_vx_1, *PoI_ax_1;        // speed and acceleration in Fr1
    const double *PoI_ay_1;                   // lateral acceleration in Fr1 [m/s^2]
    const double *SteerAng;                   // steering-wheel angle [rad]
    const double *Distance;                   // distance of the test run [m]
    int *Ignition, *OperationState, *OperationError, *GearNo; // written
    double *Engine_rotv, *iDiff_mean;                           // written
    double *Trq_Supp2Bdy1, *Trq_Supp2Bdy1B, *Trq_Supp2BdyEng;  // 3, 3, 2 written
    const double *WheelRotv0;             // 12 start wheel speeds [rad/s]
    const double *EngineRotv0;            // start engine speed [rad/s]
    const double *DriveOutRotv0;          // start speed of the driveline input [rad/s]
    const double *WheelRadius;            // 12 tire radii by tire number [m]
    const int *ModelCheck;                // non-zero while the power-train model check runs
    const int *TwinTiresOn;               // 4 twin flags (rear axles 1..4)
    int (*TwinTireIndex)(int wheel);      // twin index of a wheel, -1 none
    // Set-up, at PowerTrain_New and PowerTrain_Reduced_New:
    void (*CfgIn)(tPowerTrainCfgIF *cfg);       // wheels, inertias, radius, drag, speeds, ratios
    void (*CfgOut)(const tPowerTrainCfgIF *cfg); // the kind's gears, kinds and speeds back
    // Placement (mount code, orientation, position) of power-train body k: 0 engine, 1 fuel
    // tank, 2..13 gear boxes, 14, 15 LV batteries, 16, 17 HV batteries, 18.. motors; 0 or -1.
    int (*BodyPlacement)(int k, int *mount, double ori[3], double pos[3]);
    void (*TrimLoads)(const tPowerTrainCfgIF *cfg); // the body slots into the car's masses
    void (*SetConfigured)(int on);                  // the vehicle's power-train flag
    int (*Cfg_Update)(void);                        // start speeds from the configuration
    double (*TotalMass)(void);                      // [kg]
    int (*nAxle)(void);                             // axles minus 2
    FILE *(*DesignFile)(void);                      // model-check design file or NULL
};
extern tPowerTrainVehicle PowerTrain_Vehicle;

// ---- life cycle ----

int PowerTrain_Init(void);           // records cleared; 0
int PowerTrain_Register(void);       // every built-in kind; the result of the last registration
int PowerTrain_Register_Dummy(void); // "Dummy": a handle that owns nothing, a Calc that writes nothing
int PowerTrain_New(tInfo *vhclInf);  // 0, or -1 (the test run then has the "Dummy 1" kind)
int PowerTrain_Reduced_New(tInfo *vhclInf); // for a vehicle without power train; 0 or -1
void PowerTrain_New_IdleCtrl(tInfo *inf);
int PowerTrain_DeclQuants(void);
int PowerTrain_Calc(double dt);     // the kind's result; -1 when its start setup failed
// Asked in every PowerTrain_Calc with class 11: 1 when an outside model stands in for the kind
// in this cycle (its Calc is skipped), else 0. NULL: the kind always computes. Set by
// PowerTrain_Init.
extern int (*PowerTrain_SkipCalc)(int modelClass);
// The start state that the last start cycle gives the kind (its PreSimSetup): the start gear,
// clutch and speeds of the maneuver layer's start values and the vehicle's start speeds. Also
// for a start that holds the vehicle in its start state for some ramp-up cycles before (the
// maneuver layer's start pedal). 0, or -1 when the kind's set-up failed.
int PowerTrain_StartState(void);
int PowerTrain_CalcPost(double dt); // results to the vehicle, power terms; 0
void PT_Wheels_GetIdle(double dt);
int PowerTrain_TargetOperationState(void);
int PowerTrain_Delete(void);
int PowerTrain_Cleanup(void);
int PowerTrain_ModelCheck_BeforePre(tInfo *inf); // negative on failure
// The power-train check on the virtual roller: 1 skipped, 0 done, -1 failed.
int DoMC_PowerTrain(tInfo *inf);

// What the model check needs of the layers above the power train: the vehicle operator's and
// vehicle control's steps (driver/), the result files, the progress, the vehicle's model-check
// flag, the trailers' mass, the vehicle class and the vehicle structure of the check. The
// application fills the table at start-up; a NULL entry: the step is skipped (without a file
// function the check fails).
struct tPTModelCheckHooks {
    void (*OperatorCalc)(double dt);      // the vehicle operator's step on the maneuver layer
    int (*VehicleControlCalc)(double dt); // the maneuver layer's demands into VehicleControl
    int (*CreateFile)(const char *name);  // result file in the model-check directory; 0 or -1
    void (*AppendTRInfo)(void);           // test-run information lines into the file's text
    void (*IncrProgress)(int n);          // advances the model-check progress
    void (*SetModelCheck)(int on);        // the vehicle's power-train model-check flag
    double (*TrailerMass)(void);          // total mass of all trailers [kg]
    int (*HeavyVehicle)(void);            // 1: a truck with more than two axles or 3.5 t and more
    void (*DeleteVehicle)(void);          // the vehicle structure of the check
};
extern tPTModelCheckHooks PowerTrain_MCHooks;

// The engine alone, as the vehicle's check of engine torque and power drives it: whether the
// engine has a kind that computes, one engine step (torque, fuel flow, tank), the kind's own
// quantities (declared wherever the dictionary's declarations go), and the front end's engine
// outputs that a step changes, to be put back afterwards.
struct tPTEngineSlotState {
    double TankFuel;       // fuel in the tank [l]
    double TrqShaft_out;   // torque handed on [Nm]
    double InertShaft_out; // inertia handed on [kgm^2]
};
int PowerTrain_Engine_Present(void);       // 1: the engine's kind has a Calc
int PowerTrain_Engine_Calc(double dt);     // the engine's step; its kind's result
void PowerTrain_Engine_DeclQuants(void);   // the kind's DeclQuants on its instance, if any
void PowerTrain_Engine_GetState(tPTEngineSlotState *s);
void PowerTrain_Engine_SetState(const tPTEngineSlotState *s);
int PowerFlow_Calc(void);
// Every term and part back to 0, as at program start: at each vehicle start, so that a model of
// the run before (a trailer's hitch, an electric power train) leaves none of its terms behind.
void PowerFlow_Reset(void);
void PowerFlow_DeclQuants(void); // the totals and the stored and lost parts (PowerCalcOn only)

// 1 while the power-train kind computes the wheels' spin (their speeds, brake and drive torques
// reach the vehicle); 0 for the "Dummy" kind and the reduced power train, whose wheels the car
// model spins itself.
int PowerTrain_DrivesWheels(void);

// ---- shared by the kinds (registration and configuration export) ----

int PowerTrain_GetCfgOutIF(tInfo *inf, tPowerTrainCfgIF *cfg, const char *name);
int PowerTrain_GetMassParam(tInfo *inf, const char *prefix, tBdy *body, const double ori[3],
                            int optional);
int PowerTrain_AddBdy(tPowerTrainCfgIF *cfg, const tBdy *body, int code);
void PT_Wheels_UpdateTrq(double dt, const double *Iyy, double *Iyy_eff, double *Trq_ext);
double GetRotvEpsAtZero(tInfo *inf);
void SetGearNoTrg(int gbKind, int selector, int operState, int gearNoTrg, int *target);
