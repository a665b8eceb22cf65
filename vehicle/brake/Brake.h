// Brake front end: the public brake record of the car, which the main cycle feeds with the
// pedal and park-brake commands of vehicle control, the life cycle of the brake kind of model
// class 49 chosen by the vehicle data set ("Dummy", "Hyd", ...), and the hand-over of the
// wheels' total brake torques and of the regeneration share to the vehicle's wheel records
// through the link the vehicle module fills. Cycle thread; nothing here allocates per cycle.
#pragma once

#include "vehicle/brake/HydBrake.h"

struct tInfo;

// Configuration handed to a brake kind (names as the FMU configuration parameters
// "CfgIF.VehicleClassId", "CfgIF.VhclNo", "CfgIF.nWheels").
struct tBrakeCfgIF {
    int VehicleClassId; // vehicle class of the core (4: trailer)
    int VhclNo;         // 0 for the car, the trailer index for a trailer's brake
    int nWheels;        // wheel count
};

// Brake record; torques are magnitudes per wheel slot [Nm]. CfgIF .. Trq_DriveSrc_trg is the
// kind interface: what a brake kind reads (CfgIF .. Trq_Reg) and writes (Trq_WB ..
// Trq_DriveSrc_trg), and what a parallel job receives a copy of. Trq_tot and Trq_ext belong to
// the front end, HydCU and HydSys to the kind "Hyd".
struct tBrake {
    tBrakeCfgIF *CfgIF;          // the front end's configuration record; NULL by default
    double T_env;                // ambient temperature [K]
    double Pedal;                // service-brake pedal 0..1, from VehicleControl.Brake
    double Park;                 // park brake 0..1, from VehicleControl.BrakePark
    double Trq_Reg_max[12];      // regenerative torque the power train can deliver now
    double Trq_Reg[12];          // regenerative torque the power train delivers
    double Trq_WB[12];           // service-brake torque of the wheel brake
    double Trq_PB[12];           // park-brake torque
    double Trq_Reg_trg[12];      // regenerative torque target for the power train
    double Trq_DriveSrc_trg[12]; // targets per drive source (-99999: not set)
    double Trq_tot[12];          // total brake torque of the wheel (front end)
    double Trq_ext[12];          // additional external brake torque (set from outside)
    tHydBrakeCU_IF HydCU;        // interface of the hydraulic control unit
    tHydBrakeSys_IF HydSys;      // interface of the hydraulic system
};

extern tBrake Brake;
extern tBrake BrakeIFDefault;             // the default kind interface (filled by Brake_Init)
extern tHydBrakeCU_IF HydBrakeCU_IFDefault; // the default control-unit interface

// Where the front end meets the vehicle: the vehicle module (which lies above the brake) points
// these at its wheel records before the test run's first cycle. A NULL pointer is skipped.
struct tBrakeWheelLink {
    double *Trq_Brake;              // written: total brake torque
    double *Trq_BrakeReg_trg;       // written: regenerative target
    const double *Trq_BrakeReg;     // read: regenerative torque delivered by the power train
    const double *Trq_BrakeReg_max; // read: regenerative torque available
};
struct tBrakeVehicle {
    int nWheels;                     // the vehicle's wheel count (0..12)
    tBrakeWheelLink Wheel[12];       // by tire number
    double *Trq_DriveSrc_trg;        // written: 12 drive-source targets, or NULL
    unsigned char *HasESP;           // the vehicle's ESP flag (set by the ESP system kind), or NULL
    tBrake **TrBrakeList;            // the trailers' brake records (20 entries), or NULL
    // The plug-ins of a data-access place (the hydraulic brake's place BC), before and after its
    // direct-access writes; NULL: none run.
    void (*Plugins_CalcBefore)(int place, double dt);
    void (*Plugins_CalcAfter)(int place, double dt);
};
extern tBrakeVehicle Brake_Vehicle;

// What the brake model check needs of the vehicle module (which lies above the brake): its
// result-file and progress functions and the car's simulation phase. A NULL entry: the step is
// skipped (no result file: the check fails).
struct tBrakeModelCheckHooks {
    int (*CreateFile)(const char *name); // result file in the model-check directory; 0 or -1
    void (*AppendTRInfo)(void);          // test-run information lines into the file's text
    void (*IncrProgress)(int n);         // advances the model-check progress
    int (*SimPhase_Get)(void);           // the car's simulation phase
    void (*SimPhase_Set)(int phase);
};
extern tBrakeModelCheckHooks Brake_MCHooks;

// Signatures of the kind operations of class 49. Calc receives the record (or a job's copy).
typedef void *(*tBrakeNewFunc)(tInfo *inf, tBrakeCfgIF *cfg, const char *kindKey);
typedef int (*tBrakeCalcFunc)(void *handle, tBrake *brake, double dt);
typedef void (*tBrakeDeleteFunc)(void *handle);

int Brake_Init(void);           // fills the defaults, clears the records; 0
int Brake_Register(void);       // all brake kinds; 0 or the first failing registration's result
int Brake_Register_Dummy(void); // "Dummy": no torque of its own
// Selects, creates and declares the kind of "Brake.Kind" / "Brake.FName" of the vehicle data set
// and reads "Brake.Torque.Amplify"; 0, or -1 when anything failed or any error was reported.
int Brake_New(tInfo *vhclInf);
int Brake_DeclQuants(void);
int Brake_CalcPre(void);       // the input steps of Brake_Calc alone; 0
int Brake_Calc(double dt);     // negative on failure
// Post step: Trq_tot = Amplify * (Trq_WB + Trq_PB + Trq_ext) per wheel (no factor while the
// subsystem is off), handed to the vehicle's wheel records with the regenerative targets.
int Brake_CalcPost(double dt);
int Brake_Delete(void);
int Brake_Cleanup(void);
// The brake model check (file "<Brake.OutFName>_FullActivation"); 1 switched off, 0 done,
// -1 failure.
int Brake_ModelCheck_BeforePre(tInfo *inf);

// 1 while the brake subsystem is off for the test run (the vehicle module sets it).
extern int BrakeDisabled;
