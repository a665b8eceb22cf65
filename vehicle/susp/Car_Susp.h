// The car's suspension: per wheel slot of `car` the kinematics instance, the spring and the
// other force elements, built from the vehicle data set, and the per-cycle steps the car
// cycle calls in its fixed order. Set-up on the test-run start thread; the _Calc steps run in
// the cycle thread and allocate nothing.
#pragma once

struct tInfo;
struct tSuspMod;
struct tSuspKnC;

// Once at program start and at every reset of the car state: every slot empty (instances
// still held are freed), the suspension's members of each tSuspMod back to the design position
// (the bodies, coordinates and tire links of the record are left alone).
void Car_Susp_Init(void);
// The tire parameters of wheel j (NULL: none) for the kinds' configuration records from the
// next set-up on; the car sets them once its tires exist and clears them when it frees them.
void Car_Susp_SetTireInf(int j, tInfo *inf);
// Kinematics, compliance and force elements of every wheel slot below the wheel count,
// before the body set-up reads the bodies: 0, or -1 after logging. flexBody 1: the body has a
// rear part, on which the rear axles' wheels are mounted (their carrier axes, fixed carriers
// and virtual loads go with Fr1B); 0: every wheel on Fr1. "Compat_FlexTruck_R3R4" set on a
// flexible body of five or six axles is refused (-1).
int Car_Susp_NewPre(tInfo *inf, int flexBody);
// What needs the body geometry (after the body set-up): 0, or -1 after logging (-2: a bogie
// beam, -3: the external forces).
int Car_Susp_NewPost(tInfo *inf);
// The bogie beams ("Axle<x>.Bogie.Active", "Iyy", "Damp", "roty_max", "LenRatio") of the axles
// R2, R3 and R4, each on the rear axle ahead of it (an axle already a beam's bogie axle is
// not a partner: warned and left out). Car_Susp_NewPost calls it last. 0, or -1 after logging.
int Susp_Bogie_New(tInfo *inf);
// Frees every instance; the slots are empty afterwards.
void Car_Susp_Delete(void);
// Spin inertia of the wheel of slot (the wheel body's moment about its axis, twice that with
// twin tires) [kg m^2]; 0 for a slot outside the wheels built (outside 0 .. 11 before the
// set-up).
double Car_WheelInertia_Get(int slot);
// The model that computes slot's spring force (the force system where it includes the springs,
// else the spring system, else the wheel's own spring): its start-condition parameter and the
// flag that is 1 while the start conditions are to find that parameter; NULL for either where
// the model has none or the slot is not built.
void Car_Susp_SpringStartCond(int slot, double **param, int **flag);
// Force (positive when it pushes) and length of slot's spring as the last cycle left them.
void Car_Susp_Spring_Get(int slot, double *force, double *length);

// ---- read only, for the car's log ----

// One force element of a slot as the suspension last computed it.
struct tCarSuspFrcElLog {
    double Frc;      // force of the element's own model, positive when it pushes [N]
    double Frc_tot;  // total passed on to the wheel carrier [N]
    double l;        // length (stabiliser: deflection) [m]
    double v;        // its rate [m/s]
    double dl_dq[3]; // derivative of the length by q0, q1, q2 [-]
};
// What the car's log shows of one slot's suspension. The coordinates of a slot are its own
// compression q0, the opposite wheel's compression q1 and the steering coordinate q2; q1 and
// q2 count (and their derivatives are non-zero) only where the slot's kinematics uses them.
struct tCarSuspLog {
    double q[3][3];         // q0, q1, q2, each with its first and second time derivative
    double Kin[6];          // carrier translation tx, ty, tz [m] and rotation rx, ry, rz [rad]
    double KinRate[6];      // their rates [m/s, rad/s]
    double dtz_dq[3];       // derivative of the carrier's kinematic travel tz by q0, q1, q2 [-]
    tCarSuspFrcElLog El[4]; // spring, damper, buffer, stabiliser
};
// Fills out for slot: 0, or -1 (out zeroed) for a slot outside the wheels built.
int Car_Susp_GetLog(int slot, tCarSuspLog *out);

// The suspension's part of the vehicle's animation messages: the kinematics kinds of the first
// four axles (front, rear, rear2, front2) publish theirs. After a build.
void Car_Susp_CreateAnimMsg(void);

// Kinematics-and-compliance container of axle a (its two wheels 2a, 2a + 1); NULL for an axle
// outside the wheels built.
const tSuspKnC *Car_Susp_Axle(int a);

// The running model check's "Susp.WithTimeVariantSuspFrc" (the model check sets and clears it):
// its vehicle step runs the suspension controllers, and the force elements take their own
// characteristics rather than the start's substitutes, as they do while the suspension test
// rig runs. 0 outside a model check.
extern int Car_Susp_MCTimeVariantFrc;

// ---- per cycle, in the car cycle's order ----
int Car_Susp_KnC_Calc(double dt);       // kinematics of every slot; negative on failure
int Car_SuspExtFrcs_CalcPre(void);      // inputs of the external forces; 1 when none exist
int Car_SuspExtFrcs_CalcPost(double dt); // the external forces into the elements' Frc_ext;
                                         // 1 when none exist, else 0 or -1
int Car_SuspControl_Calc(double dt);    // suspension controllers; negative on failure
int Car_Susp_FrcEl_Calc(double dt);     // springs, dampers, buffers, stabilisers; -1 on failure
void Car_Susp_Frc2Car(void);            // suspension wrenches handed to the body directly
// The force-coupled axle of left wheel SuspNo (and SuspNo + 1): its interfaces take the motion
// of the wheels' mounting body frame (AF2Susp, before the axle's kinds), the wheel records take
// the carrier motion and the coordinates the axle computed (WC2Car, qComp2Car, after them). 1.
int Car_Susp_AF2Susp(int SuspNo);
int Car_Susp_WC2Car(int SuspNo);
int Car_Susp_qComp2Car(int SuspNo);
// The car's start solves hold the travels of the force-coupled wheels: before the axles' kinds
// they take the solve's travel rather than the one their tire's contact point gives (Hold);
// after the body's dynamics each such travel's residual is the tire's load beyond the one the
// axle's tire spring carries at that travel, over the carrier's and wheel's mass (Residual).
void Car_Susp_FrcCplHold(void);
void Car_Susp_FrcCplResidual(void);
// The force-coupled axles answer the car's start from their static solve under the tires' full
// loads (on), or from their maps (off); the count of such axles.
int Car_Susp_FrcCplStartSolve(int on);
// Carrier wrench (tires, external loads, brake and drive line, gyroscopic torque; a fixed
// carrier's to the body), wheel spin, and the carrier wrench's share in the generalised forces
// of the opposite travel and the steering, completing those Car_Susp_FrcEl_Calc of the same
// cycle began; the elements' power terms.
void Car_Susp_GenFrcs_Calc(double dt);
// The loads on wheel carrier m in its axes at its reference point: the tires' force and
// torque (the twin's too when twin) and the external loads of other modules.
void SuspMod_CarrierLoads(const tSuspMod *m, int twin, double F2[3], double T2[3]);
// Carrier m's wrench (Frc2C_2, Trq2C_2; in frame 1 and, for the kinds that ask, in the contact
// frame) from its loads F2, T2, the gyroscopic torque of its wheel (inertia I [kg m^2]
// spinning at rotv [rad/s]) and trqAxis [N m], what brake, bearing and drive line put on the
// carrier about the wheel axis. T2 takes the torques added.
void SuspMod_CarrierWrench(tSuspMod *m, int twin, const double F2[3], double T2[3], double I,
                           double rotv, double trqAxis);
// Kinematic output signals of one wheel suspension (after the body kinematics).
void SuspMod_Signals_Kin_Calc(tSuspMod *s);
