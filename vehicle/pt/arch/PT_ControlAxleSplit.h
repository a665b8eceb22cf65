// What the axle-split controls share: the fixed-topology kind "AxleSplit" and the modular
// kinds "AxleSplit_P2" and "AxleSplit_P3". Main thread at creation; once per control cycle
// without allocation.
#pragma once

#include "vehicle/pt/arch/PT_Control.h"

// The decoupling of an e-axle motor that would turn too fast: its gear-box clutch opens, the
// motor is held at rest, and once the output turns slowly enough again the motor is brought
// to the output's speed and the clutch closes.
struct tMotorClutch {
    int State; // 0 connected, 1 opening, 2 open, 3 synchronising, 4 closing
    double rotv_lim, Grad_close, Grad_open;
};

// The decoupling of motors first .. n - 1, motor k watching gear box k + gbOffset, with the
// clutch records cl (indexed by motor).
void ObserveEAxleSpeed(tPTControlIF *IF, int n, int first, int gbOffset, tMotorClutch *cl, double dt);
// 1 when the measured clutch position of any gear box first .. n - 1 is 0.01 or more: a motor
// behind it is (being) decoupled and must not be asked for torque.
int Calc_EAxleMotDiscon(const tPTControlIF *IF, int n, int first);

// What a motor hands Assist or Boost: its share s of the demand T as the factor s / T, and 0
// where there is no demand (or no ratio gave one), where the factor would be infinite or not
// a number.
double AxleSplit_ShareFactor(double s, double T);

// Top speed of the engine path: the engine's full-load power, and that of motor m (NULL: none)
// turning at f times the engine's speed while below its top speed (its map taken at r times
// that), against the air drag through gear box 0's top gear and the mean differential ratio.
double AxleSplit_VmaxEngine(const tPTControlCfgIF *cfg, const tPTCtrlMotorCfg *m, double f, double r);
// Top speed on motors first .. n - 1 alone: their power at top speed against the air drag,
// limited by each motor's top speed through the top gear of gear box k + gbOffset and, on an
// axle (drive-source position pos[k]), the mean differential ratio; 0 without motors.
double AxleSplit_VmaxMotors(const tPTControlCfgIF *cfg, int first, int n, int gbOffset, const int *pos);

int PTControl_Register_AxleSplit_P2(void);
int PTControl_Register_AxleSplit_P3(void);
