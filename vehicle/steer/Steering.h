// Steering systems of the vehicle: the public record `Steering`, through which the driver side,
// the steering kind chosen from model class 21 and the car exchange the steering state each
// cycle; the steering's life cycle as the car calls it; and the built-in kinds' registrations.
// Set-up and deletion run in the test-run start and end threads; Steering_CalcPre and
// Steering_Calc run in the cycle thread and allocate nothing.
#pragma once

#include "core/rt/Model.h"

struct tInfo;

// ---- the record ----

// Steering state of one wheel side.
struct tSteerSide {
    double Frc;      // steering force of the wheel suspension on the steering [N]
    double Inert;    // inertia of the wheel side reduced to the steering input [kg]
    double q;        // steering input of the suspension (rack travel) [m]
    double qp;       // its rate [m/s]
    double qpp;      // its acceleration [m/s^2]
    double iSteer2q; // ratio dq / dWhlAng [m/rad]
};

// Input kinds a steering kind accepts (SInputKind) or the driver should prefer (PrefByDriver).
enum { Steering_InAngle = 0, Steering_InTorque = 1, Steering_InAngleAndTorque = 2 };
// Steering modes of the driver (Steering.SteerBy, "DM.SteerBy").
enum { SteerBy_None = 0, SteerBy_Angle = 1, SteerBy_Torque = 2 };

// Configuration of the running steering, handed to the kind's New.
struct tSteering_CfgIF {
    double Ang;       // steering-wheel angle at the start of the test run [rad]
    double PosSign;   // +1 or -1: relates steering-wheel angle to rack travel
    int SInputKind;   // input the kind accepts (Steering_In*)
    int PrefByDriver; // input the driver model should prefer (Steering_InAngle, _InTorque)
};

// The steering state of the cycle ("Steer." quantities).
struct tSteering {
    tSteering_CfgIF *CfgIF;  // configuration of the running steering (kinds read PosSign)
    int SteerBy;             // driver's mode this cycle (SteerBy_*)
    double WhlAng;           // steering-wheel angle [rad]
    double WhlVel;           // its rate [rad/s]
    double WhlAcc;           // its acceleration [rad/s^2]
    double WhlTrq;           // steering-wheel torque (driver's, or the kind's in angle mode) [Nm]
    double WhlTrqStatic;     // torque that balances the wheels' rack forces [Nm]
    double AssistFrc;        // power-assist force on the rack, from the kind [N]
    double AssistTrqCol;     // power-assist torque at the column, from the kind [Nm]
    double AssistTrqPin;     // power-assist torque at the pinion, from the kind [Nm]
    double AssistFrc_Ext;    // additional assist force from outside [N]
    double AssistTrqCol_Ext; // additional assist torque at the column from outside [Nm]
    double AssistTrqPin_Ext; // additional assist torque at the pinion from outside [Nm]
    tSteerSide L, R;         // front left and front right wheel (tire slots 0 and 1)
    tSteerSide Whl[10];      // tire slots 2 .. 11 (RL, RR, RL2, RR2, FL2, FR2, RL3, RR3, RL4, RR4)
};

extern tSteering Steering;

// ---- operations of a kind (descriptor slots of class 21) ----

// New: (parameter set, configuration, "Steering.Kind" or "FileIdent") => instance, NULL on
// failure. May set SInputKind and PrefByDriver and preset members of `Steering`.
typedef void *(*tSteeringNewFunc)(tInfo *inf, tSteering_CfgIF *cfg, const char *kindKey);
// Calc: (instance, record, step) => negative on failure.
typedef int (*tSteeringCalcFunc)(void *instance, tSteering *st, double dt);
typedef void (*tSteeringDeleteFunc)(void *instance);
// SaveState / LoadState: keep / restore the kind's dynamic state.
typedef void (*tSteeringStateFunc)(void *instance);

// ---- what the steering hands to the vehicle record (it lives in the library above) ----

// Filled by the vehicle library at start-up; a NULL entry hands nothing over.
struct tSteeringVhcl {
    // the steering-wheel state of the cycle into "Vhcl.Steer.Ang", ".Vel", ".Acc", ".Trq"
    void (*Vehicle_Steer_Set)(double ang, double vel, double acc, double trq);
    // "Steering.SteerByTorque" into the vehicle configuration
    void (*Vehicle_SteerByTorque_Set)(int steerByTorque);
};
extern tSteeringVhcl Steering_Vhcl;

// ---- life cycle ----

int Steering_Init(void);        // once at start-up: records cleared; 0
void Steering_DeclQuants(void); // the "Steer." quantities (car's declaration, before New)
// Configuration keys ("Steering.PosSign", "Steering.Angle", "Steering.SteerByTorque",
// "Steering.SInputKind", "Steering.PrefByDriver") into cfg; name is not used. 0 or -1 (logged).
int Steering_GetCfgOutIF(tInfo *inf, tSteering_CfgIF *cfg, const char *name);
// The steering of the vehicle data set ("Steering.Kind" or a file named by "Steering.FName"):
// 0, or -1 after logging (nothing of the kind is left behind).
int Steering_New(tInfo *vhclInf);
int Steering_New_Disabled(tInfo *vhclInf); // steering absent: configuration only; 0 or -1
int Steering_Delete(void);                 // the kind's instance freed; 0
// Input step: rack loads of the suspensions, the driver's commands. 1 while the car is being
// prepared (the kind must not run), else 0.
int Steering_CalcPre(double dt);
// Input step, the kind, the end-phase overrides and the hand-over to the vehicle record: 0, -1
// when the kind failed, 1 while the car is being prepared (nothing but the input step ran).
int Steering_Calc(double dt);
int Steering_CalcPost(void);                   // the overrides and the hand-over alone; 0
void Steering_SaveState(void);                 // the kind's dynamic state kept (model check)
void Steering_LoadState(void);                 // and restored
int Steering_ModelCheck_BeforePre(tInfo *inf); // nothing to prepare; 0
void Steering_Cleanup(void); // deletes an instance left, clears both records and the kinds' hooks
// "SB unknown", "SB Angle", "SB Torque" for modes 0, 1, 2; "" otherwise.
const char *Steering_SteerBy_Str(int mode);

// ---- kinds (program start) ----

// The column joint between the upper and the lower column that the Pfeffer and the TruckSteer
// kinds (and their user hooks) compute: angle and rate of the upper column in, ratio and angle
// of the lower column out.
struct tNonUniformAngIF {
    double UppAng;   // upper column angle (in) [rad]
    double UppVel;   // its angular velocity (in) [rad/s]
    double iUpp2Low; // ratio d lower angle / d upper angle (out, 0 on entry)
    double LowAng;   // lower column angle (out, 0 on entry) [rad]
};

int Steering_Register_Dummy(void);     // "Dummy": the input step alone
int Steering_Register_GenAngle(void);  // "Classic" and "GenAngle": angle onto the rack by the ratio
int Steering_Register_GenTorque(void); // "GenTorque": one-mass rack driven by torque
// "Pfeffer": rack and pinion with column, torsion bar and power assistance
// (hooks in vehicle/steer/Steering_Pfeffer.h)
int Steering_Register_Pfeffer(void);
// "TruckSteer": recirculating-ball truck steering with hydraulic assistance at the pitman arm
int Steering_Register_TruckSteer(void);
