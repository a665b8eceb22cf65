// The car's suspension: what its files share with their tests, the bogie beam's step.
#pragma once

// One bogie beam ("Axle<x>.Bogie."): a walking beam on a pivot of the body between a rear axle
// (the bogie axle) and the rear axle ahead of it (its partner), the springs of both riding on
// its ends.
struct tSuspBogiePar {
    double Iyy;      // the beam's inertia about its pivot [kg m^2]
    double Damp;     // its rotational damping [N m s/rad]
    double roty_max; // the end stop's angle [rad]
    double LenA;     // lever from the pivot to the partner axle (ahead) [m]
    double LenB;     // lever from the pivot to the bogie axle (behind) [m]
};
// The end stop beyond roty_max: stiffness [N m/rad] and damping [N m s/rad].
constexpr double SuspBogie_StopStiff = 1e7, SuspBogie_StopDamp = 1e4;

// One side's beam over the step dt: its angular acceleration from the forces FB and FP [N] up on
// its ends (the bogie axle's behind the pivot, the partner's ahead) and the pitch torques TB
// and TP [N m] of the two axles' carriers (frame 1), the end stop and the damping, then
// semi-implicit Euler (rate, then angle with the new rate). q, qp, qpp: angle [rad] (positive:
// the partner's end down), rate, acceleration.
void suspBogie_Step(const tSuspBogiePar *p, double FB, double FP, double TB, double TP, double dt,
                    double *q, double *qp, double *qpp);
// The beam of bogie axle a as built, NULL when the axle carries none.
const tSuspBogiePar *car_Susp_Bogie(int a);
