// Two small reusable control elements: a PID controller that engages only when the error leaves
// a tolerance band around its target and disengages when the actual value crosses the target
// again, with gain and output limits; and a stick-slip friction element (the trailer's overrun
// brake uses it). Both work on caller-owned records in the cycle, without allocation or logging.
#pragma once

#include <cstdio>

// ---- PID controller with tolerance band ----

enum { CtrlType_PID = 1 }; // the only controller type

// Parameters of Ctrl_Init, in this order.
enum {
    CtrlPar_k = 0,      // output gain (its magnitude is used; 0 is refused)
    CtrlPar_p = 1,      // proportional gain
    CtrlPar_i = 2,      // integral gain
    CtrlPar_d = 3,      // derivative gain
    CtrlPar_Band = 4,   // width of the tolerance band (its magnitude is used)
    CtrlPar_OutMin = 5, // lower output limit
    CtrlPar_OutMax = 6, // upper output limit
    CtrlPar_Count = 7
};

struct tCtrl {
    int type;         // CtrlType_PID
    double target;    // working target: setTarget until engaged, then moved by half the band
    double outMin;    // lower limit of the output k * out
    double outMax;    // upper limit of the output k * out
    double halfBand;  // half of the tolerance band
    double err;       // last error
    double dErr;      // last error rate [1/s]
    double out;       // last output before the gain
    double integ;     // sum of the errors
    double k;         // output gain (positive)
    double p, i, d;   // PID gains
    int state;        // 0 not engaged, 1 engaged from below, -1 engaged from above
    double setTarget; // target as set by the caller
};

// params: CtrlPar_Count values. 0; -1 for a NULL record, another type or count, or k = 0 (the
// record is then usable with k = 0.001).
int Ctrl_Init(tCtrl *ctrl, int type, int nParams, const double *params);
void Ctrl_SetTarget(tCtrl *ctrl, double target);
void Ctrl_Reset(tCtrl *ctrl); // not engaged, error, rate, output and sum 0
// One step; returns the output k * out, within outMin..outMax. dt = 0 returns the last output.
double Ctrl_Calc2(tCtrl *ctrl, double dt, double actual);
// The same with an integral term i * integ that is not scaled by dt.
double Ctrl_Calc(tCtrl *ctrl, double dt, double actual);
// Presets the controller so that it continues from output at the actual value x (iScale > 0
// scales the integral gain for the preset). 0, or -1 for NULL or another type.
int Ctrl_FitOut(tCtrl *ctrl, double x, double output);
int Ctrl_FitOut2(tCtrl *ctrl, double x, double output, double iScale);
void Ctrl_Log(const tCtrl *ctrl, FILE *f); // prints the controller to f
void Ctrl_Delete(tCtrl *ctrl);             // nothing to free

// ---- stick-slip friction element ----

struct tFric {
    double dt;      // time step of the last committed call [s]
    double fi;      // sticking force
    double fiSaved; // fi at the start of the current committed step
    double tLast;   // time of the last call [s]
    double tPrev;   // time of the call before the last committed step [s]
    int slip;       // 1 sliding, 0 sticking (initial)
    double f;       // friction force in the direction of motion [N]
    double r;       // predicted velocity [m/s]
    double rSaved;  // r at the start of the current committed step
    double x0;      // position at which sticking began [m]
    double muSlide; // sliding friction coefficient
    double muStick; // sticking friction coefficient
    double muSum;   // muSlide + muStick
    double k;       // stiffness factor of the sticking force
};

// New element, all state 0, sticking; NULL when memory runs out. Freed with FricDelete.
tFric *FricNew(double muSlide, double muStick, double k);
void FricDelete(tFric *f); // NULL is allowed
// Friction force opposing the motion for position x, velocity v, acceleration a and normal
// force at time t. Only a call with commit advances the element; calls without commit
// evaluate the same step again from the saved values.
double FricEval(tFric *fr, int commit, double t, double x, double v, double a, double normalForce);
