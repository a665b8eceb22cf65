// Vehicle utilities shared by the car body model, the trailers and the suspension: the tire's
// body added to a wheel body, the car simulation phase names, the idle search that brings a
// body to rest at a test-run end, and the reader of an outer-skin box.
#pragma once

#include "vehicle/body/VhclRefPnt.h" // the reference point lives with the body set-up

struct tBdy;
struct tInfo;
struct tFrameMotion;

// Adds the tire's own rigid body, read optionally under prefix from the tire parameters inf
// (absent: nothing), to body at body's centre of mass: mass and inertia grow, the centre of mass
// stays; 0 (-1 for a NULL body).
int Vhcl_Bdy_AddFromTirePrm(tInfo *inf, const char *prefix, tBdy *body);

// Exactly six finite numbers under key (an outer-skin box: two corner points) into v: 1; any
// other count, any text or a missing key (or a NULL inf): 0, v untouched.
int Vhcl_GetSixNumbers(tInfo *inf, const char *key, double v[6]);

// "SP unknown" .. "SP Idle" for phases 0 .. 11; "" otherwise.
const char *Vhcl_SimPhase_Str(int phase);

// Idle search of one body: per degree of freedom (v_1 x y z, omega_1 x y z, rv_zyx x y z).
struct tVhclIdle {
    int Initialized;    // 0 until the first idle step
    double BodyDecel;   // deceleration of the translational velocities [m/s^2]
    double RotVelDecel; // deceleration of angular velocities and angle rates [rad/s^2]
    struct {
        int Done;   // 1 when the velocity reached zero
        double Acc; // target acceleration, opposite to the velocity at the start
        double y;   // filtered acceleration
        double yp;  // its rate
    } DOF[9];
    struct {
        double BodyVel; // [m/s]
        double BodyAcc; // [m/s^2]
        double RotVel;  // [rad/s]
        double RotAcc;  // [rad/s^2]
    } Limit;
};

// Clears idle and reads its parameters ("GetIdle.*"), absolute, converted, limited to
// [0.1, 1e38].
void Vehicle_GetIdle_GetParam(tInfo *inf, tVhclIdle *idle);
// One step of bringing the frame's velocities to zero; 1 when all nine are zero, else 0.
int Vehicle_GetIdle_Calc(tFrameMotion *frame, tVhclIdle *idle, double dt);
