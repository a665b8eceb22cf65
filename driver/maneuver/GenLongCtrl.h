// Emergency braking and forward collision warning "GenLongCtrl", a kind of the vehicle-control
// chain: from the relevant target of an object sensor and the traffic object behind it, time to
// collision, time to brake and the deceleration needed; it brakes with a fixed deceleration once
// braking is due and sets a warning level. Simulation thread; nothing allocates per cycle.
#pragma once

struct tInfo;

// One instance of the kind; -1 marks "none" for the times and decelerations.
struct tGenLongCtrl {
    double dDist;          // from the vehicle front to the target [m]
    double dVel;           // closing speed, the negated relative speed of the target [m/s]
    double dVel_prev;      // dVel at the last evaluated sensor time stamp [m/s]
    double TimeStamp_prev; // sensor time stamp of the last evaluation [s]
    double dDecel;         // change of the closing speed per second [m/s^2]
    double Decel_req;      // deceleration needed to avoid the collision [m/s^2]
    double Time2Collision; // [s]
    double Time2Brake;     // time left until braking must start [s]
    struct {
        int ObjId;    // object id of the sensor's relevant target, -1 none
        double Vel;   // longitudinal speed of the target traffic object [m/s]
        double Decel; // its negated longitudinal acceleration [m/s^2]
    } Target;
    int ObjSensorIdx;   // reference object sensor
    double FrontOffset; // front end of the outer skin minus the sensor's x [m]
    int AEB_SwitchedOn;
    int AEB_IsActive;
    double Decel_trg; // deceleration the emergency brake brakes with [m/s^2]
    double AEB_Timer; // time accumulated towards the release [s]
    double tau_B;     // delay term of Time2Brake [s]
    double Decel_max; // absolute value [m/s^2]
    double dist_min;  // distance below which it brakes at once [m]
    double p;         // proportional gain of the pedal law [1/(m/s^2)]
    double i;         // integral gain of the pedal law [1/(m/s)]
    double t_wait;    // standstill time before a release [s]
    int FCW_SwitchedOn;
    int WarnLevel;         // 0 none, 1, 2
    double tau_warnLevel1; // [s]
    double tau_warnLevel2; // [s]
};

// ---- the kind ----

// Registers "GenLongCtrl" in class 46 (once); 0, negative on failure.
int VC_Register_GenLongCtrl(void);

// A new instance, or NULL (unknown sensor, no memory; logged).
tGenLongCtrl *GenLongCtrl_New(tInfo *inf, const char *kindKey);
int GenLongCtrl_Calc(tGenLongCtrl *state, double dt); // 0
void GenLongCtrl_DeclQuants(tGenLongCtrl *state);     // "LongCtrl." quantities; nothing for NULL
void GenLongCtrl_Delete(tGenLongCtrl *state);         // frees the state; NULL is ignored
