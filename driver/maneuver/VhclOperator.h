// Vehicle operator (model class 47): while "DM.OperatorActive" is set, works key, starter
// switch, pedals, gear or selector and steering so that the vehicle moves one operation state
// at a time towards the target state (absent, power off, accessories, power on, drive), waiting
// between the actions. The built-in kind "QOROperator", user kinds, or an FMU serve the class.
// Simulation thread; nothing allocates per cycle.
#pragma once

struct tInfo;

// Configuration handed to the kind's New.
struct tVhclOperator_CfgIF {
    int GearboxKind;        // 1 Manual, 2 AutoWithManual, 3 AutoNoManual, 0 other
    int StartEngineWithSST; // 1: the engine starts with the starter switch instead of the key
};

// Exchanged with the kind's Calc every cycle.
struct tVhclOperator_IF {
    const tVhclOperator_CfgIF *CfgIF; // in
    int OperationState_trg;           // in: target state
    int OperationState;               // in: state reported by the vehicle
    int OperationError;               // in
    double Velocity;                  // in: vehicle speed [m/s]
    char OperatorFinished;            // out: 1 when the target is reached and held
    int Key;                          // key position 0 out .. 4 starter
    int SST;                          // starter switch
    double Gas, Brake, BrakeLever, BrakePark, Clutch; // pedals and levers
    int SelectorCtrl, GearNo;
    struct {
        double Ang, AngVel, AngAcc; // [rad, rad/s, rad/s^2]
        double Trq;                 // [Nm]
    } Steering;
    int UserSignal[5];
};

// Start values handed to PreSimSetup.
struct tVhclOperator_Start {
    int GearNo;
    int SelectorCtrl;
    double Clutch;
    double SteerAng; // [rad]
    double Velocity; // [m/s]
};

// ---- registration and life cycle ----

int VhclOperator_Register_FMU(void);        // the class's FMU proxy (at DrivMan_Init)
int VhclOperator_Register_QOROperator(void); // the built-in kind (at Vhcl_Register)
// At test-run start, from "DrivMan.VhclOperator" of the test run; 0 or -1.
int VhclOperator_New(tInfo *testRunParams);
// One step on DrivMan's fields, after the maneuver steps; also the model check's. 0, or -1
// when the kind's step failed (DrivMan's fields then keep what the maneuver gave them).
int VhclOperator_Calc(double dt);
// The kind's start values (its PreSimSetup: gear or selector, clutch, steering) on DrivMan's
// fields, as the last start cycle gives them; also for a start that holds the vehicle in its
// start state before (the start pedal). Nothing while the operator is not active.
void VhclOperator_StartState(void);
// Deletes the instance and switches DrivMan to the idle operator settings.
void VhclOperator_Delete(void);
// "absent" 0, "poweroff" 1, "poweracc" 2, "poweron" 3, "drive" 4, "user<N>" 5 + N, "keep" -1,
// anything else 0.
int VhclOperator_Str2State(const char *text);
// 1 when the operator ran its kind in its last call and the kind reported its target reached.
int VhclOperator_Finished(void);
