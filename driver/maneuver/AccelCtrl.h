// Acceleration control "AccelCtrl", a kind of the vehicle-control chain: a desired longitudinal
// acceleration turned into gas and brake by a PI law. The request comes from the built-in adaptive
// cruise control (set speed, distance keeping to an object sensor's relevant target), from direct
// variable access or from a function user code installs. Simulation thread; nothing allocates
// per cycle.
#pragma once

struct tInfo;

// The value of a desired acceleration that asks for nothing.
constexpr double AccelCtrl_NoRequest = -99999;

// One record for every slot of the kind: New hands out its address.
struct tAccelCtrl {
    char ACC_IsActive;         // 1 while the cruise control acts ("AccelCtrl.ACC.IsActive")
    int ObjSensorIdx;          // index of the reference object sensor
    double ACC_DesiredSpd;     // set speed [m/s]
    double ACC_DesiredDist;    // desired distance to the target [m]
    double ACC_DesiredTGap;    // desired time gap [s]
    double ACC_DesiredAx;      // the cruise control's demand [m/s^2]
    double ACC_DistCtrl_kd;    // divisor of the distance error [s^2]
    double ACC_DistCtrl_kv;    // divisor of the relative speed in the distance law [s]
    double ACC_SpdCtrl_kv;     // divisor of the speed error [s]
    double ACC_AxMin;          // lower limit with a target [m/s^2]
    double ACC_AxMax;          // upper limit [m/s^2]
    double ACC_DistMin;        // smallest desired distance [m]
    double ACC_Time2Collision; // -ds/dv while closing, else 0 [s]
    double ACC_BrakeThreshold; // driver brake above which the cruise control switches off
    double DesiredAx;          // what the pedal law follows, AccelCtrl_NoRequest none [m/s^2]
    double p;                  // proportional gain of the pedal law [1/(m/s^2)]
    double i;                  // integral gain of the pedal law [1/(m/s)]
    void (*DesrAccelFunc)(double dt); // called at the start of every Calc; NULL none
};

extern tAccelCtrl AccelCtrl;

// ---- the kind ----

// Registers "AccelCtrl" in class 46 (once); 0, negative on failure.
int VC_Register_AccelCtrl(void);

// The record's address, or NULL (unknown request source or sensor, a gain that is 0; logged).
void *AccelCtrl_New(tInfo *inf, const char *kindKey);
int AccelCtrl_Calc(void *handle, double dt); // 0
void AccelCtrl_DeclQuants(void *handle);     // "AccelCtrl." quantities; nothing for NULL
void AccelCtrl_Delete(void *handle);         // clears the record, no request

// ---- sources of the desired acceleration ----

// Installs the function of the request source "User"; the next New with "User" takes it.
void Set_UserDesrAccelFunc(void (*func)(double dt));
// The built-in adaptive cruise control (dt unused).
void DesrAccelFunc_ACC(double dt);

// ---- shared with the emergency brake ----

// (desired acceleration, gains, time step) => VehicleControl.Gas and .Brake by the PI law on the
// error to Vhcl.PoI.ax_1; *ci is the caller's integrator, limited with the pedals to [-1, uMax]
// (gas positive, brake negative): uMax 1 lets the law give full gas, 0 none at all.
void accelCtrl_PedalLaw(double aDes, double p, double i, double dt, double uMax, double *ci);
