// The suspension test rig of the car's model check: the two-axle car with its body held by the
// rig and every wheel on a plate free in the horizontal plane, found in its static equilibrium
// and stepped at 0.001 s; the rig's settings, the variation record, the results file and the
// curve fit. Test-run start thread (inside the model check); the rig step allocates nothing.
#pragma once

#include "vehicle/records/CarModel.h"

#include <cstdint>
#include <cstdio>
#include <string>

struct tInfo;

// ---- what a variation is ----

// Measurements of the rig, as the configurator and the results name them.
enum {
    SPMMType_Vertical = 0,
    SPMMType_Roll = 1,
    SPMMType_Steering = 2,
    SPMMType_LatComp = 3,
    SPMMType_AlignComp = 4,
    SPMMType_LongComp = 5,
    SPMMType_n
};
enum {
    SPMMSub_None = 0,
    SPMMSub_Standard = 1,
    SPMMSub_Friction = 2,
    SPMMSub_InPhase = 3,
    SPMMSub_AntiPhase = 4,
    SPMMSub_WithoutTrailInPhase = 5,
    SPMMSub_WithoutTrailAntiPhase = 6,
    SPMMSub_WithTrailInPhase = 7,
    SPMMSub_WithTrailAntiPhase = 8,
    SPMMSub_Braking = 9,
    SPMMSub_Traction = 10
};
enum { SPMMProfile_Lin = 0, SPMMProfile_Sin = 1 };
enum { SPMM_OptNameMax = 40 }; // characters of a variation's optional name

// One variation of a measurement.
struct tSPMMTest {
    int active;                         // 1 run it, 0 skip it
    char OptName[SPMM_OptNameMax + 1];  // optional name, at most 40 characters
    int type;                           // SPMMType_*
    int subtype;                        // SPMMSub_*
    int ARB;                            // anti-roll bars active
    int PAS;                            // power-assisted steering active
    int SRL;                            // steering rack locked
    int B;                              // brake applied
    int WheelCarrier[4];                // FL, FR, RL, RR loaded (longitudinal compliance)
    int stdMotion;                      // 1: default profile and duration
    int profile;                        // SPMMProfile_*
    double duration;                    // one motion cycle [s]
};

// Components a plate imposes on a wheel, in the rig frame (the tire interface's inertial
// frame); force z is never imposed: the wheel load is the tire's.
enum { SPMMCt_Fx = 0, SPMMCt_Fy, SPMMCt_Tx, SPMMCt_Ty, SPMMCt_Tz, SPMMCt_n };
struct tSPMMContactTargets {
    int on[SPMMCt_n];            // 1: the component is imposed
    double target[4][SPMMCt_n];  // per wheel FL, FR, RL, RR [N, Nm]
};

// The rig's flags in Vehicle.MCRig that the road evaluation, the suspension and the steering
// read.
enum {
    SPMMRig_Active = VhclMCRig_Active,
    SPMMRig_Assist = VhclMCRig_SteerMode,
    SPMMRig_RackLock = VhclMCRig_RackLock
};

// ---- what the rig measures (SI units; the quantity log converts) ----

// One wheel, in the rig frame, relative to the reference point or to the variation's start.
struct tSPMMWheel {
    double wbz;             // carrier's vertical position against the body, change [m]
    double wc[3];           // wheel centre [m]
    double wcd[3];          // wheel centre, change [m]
    double tc;              // -wcd z [m]
    double f[3];            // tire force [N]
    double m[3];            // tire torque [Nm]
    double cp[3];           // contact point [m]
    double cpd[3];          // contact point, change [m]
    double cam;             // camber [rad]
    double steerangle;      // heading of the contact frame [rad]
    double steer;           // toe, positive toe-in [rad]
    double ry;              // carrier's rotation about y, change [rad]
    double spin;            // wheel rotation angle [rad]
    double vsal;            // virtual swing arm length [m]
    double vsaa;            // virtual swing arm angle [rad]
    double krc[2];          // kinematic roll centre x, y [m]
    double _krch;           // kinematic roll centre height [m]
    double lc[2];           // contact point x, 0 (lateral compliance) [m]
    double rch;             // roll force centre height [m]
    double _antidive_angle; // [rad]
    double _antisquat_angle; // [rad]
    double cas;             // castor angle (front) [rad]
    double trail;           // mechanical trail (front) [m]
    double scrubradius;     // hypot of trail and kingpin offset (front) [m]
    double kpangle;         // kingpin inclination (front) [rad]
    double kpoffset;        // kingpin offset (front) [m]
    double kpgrd[3];        // kingpin ground point (front) [m]
};
// One axle.
struct tSPMMAxle {
    double sroll;        // suspension roll angle [rad]
    double mx;           // roll moment: (left - right Fz) times half the track [Nm]
    double steerangdiff; // left minus right steerangle [rad]
    double steerangle;   // mean steerangle [rad]
    double krc[3];       // kinematic roll centre x, y, z [m]
    double rc[3];        // roll force centre x, y, z [m]
    double trackCur;     // left minus right contact point y [m]
    double track;        // its change [m]
    double wbaseCur;     // front minus rear contact point x on the side (front: left) [m]
    double wbase;        // its change [m]
};
struct tSPMM {
    tSPMMWheel Wheel[4]; // FL, FR, RL, RR
    tSPMMAxle Axle[2];   // front, rear
    int32_t nStep;       // steps of the variation
    double time;         // [s]
    double tbounce;      // body vertical position, change [m]
    double troll;        // body roll, change [rad]
    double tpitch;       // body pitch, change [rad]
    double srwtc;        // roll weight-transfer measure [-]
    double tmx;          // total roll moment [Nm]
    double swa;          // steering-wheel angle, change [rad]
    double swt;          // steering-wheel torque [Nm]
    double steeracker;   // [rad]
    double steerratio;   // [-]
    double ctf[3];       // sum of the contact forces [N]
    double ctm[3];       // resultant moment of the contact loads about the reference point [Nm]
};
extern tSPMM SPMM;

// The general fields of SPMM from the car as it is and the variation's start state.
void SPMM_General_CalcQuants(void);
// SPMM's fields in the output-quantity log (wheel prefixes "lf" .. "rr", axles "f", "r").
void SPMM_DeclQuants(void);
// The information lines of a variation at the end of its quantity file.
void SPMM_OutQuant_Additional(void);
// With "SPMM.Verbose": the rig's state under text at time into the log.
void SPMM_LogState(const char *text, double time);

// ---- the measurements: 0 done or skipped, 1 stopped by the core's state, -1 failed ----
// Vertical motion: the standard bounce from unloaded to 2.2 times the axle loads with their
// ratio kept, and the friction subtype's linear travel; files "SPMM_Vertical_%02d".
int SPMM_VertMotion(tInfo *mc, tInfo *cfg);
// Roll motion: the body rolled through its range and back with the axle loads held; roll
// stiffness per axle and its distribution, kinematic roll centres and swing arms; files
// "SPMM_Roll_%02d".
int SPMM_RollMotion(tInfo *mc, tInfo *cfg);
// Steering motion: the steering wheel from lock to lock; steering ratio, steer-angle
// difference, the steering axis; files "SPMM_Steer_%02d".
int SPMM_SteerMotion(tInfo *mc, tInfo *cfg);
// Lateral compliance: side forces at the contact points (in phase or not, with or without a
// trail lever); roll force centres; files "SPMM_LatComp_%02d".
int SPMM_LatComp(tInfo *mc, tInfo *cfg);
// Aligning-torque compliance: torques about the vertical at the contact points; toe-in
// compliance; files "SPMM_AlignComp_%02d".
int SPMM_AlignComp(tInfo *mc, tInfo *cfg);
// Longitudinal compliance: braking or (wheels strapped) traction forces at the contact points
// of the chosen carriers; anti-dive and anti-squat angles; files "SPMM_LongComp_%02d".
int SPMM_LongComp(tInfo *mc, tInfo *cfg);

// ---- what every measurement shares ----

// How a step of the excitation counts: a pre-step neither records nor advances the time, a
// silent step advances the time only, a recorded step advances it and writes a row when due.
enum { SPMMStep_Pre = 0, SPMMStep_Silent = 1, SPMMStep_Rec = 2 };

// The excitation of one measurement: its quantity X driven through [lo, hi] by the rate it
// commands, linearly or on a sine of the variation's cycle, pre-positioned to relMin lo first
// when relMin is not 0.
struct tSPMMExcitation {
    double lo, hi;       // range of X [SI]
    double relMin;       // relative start depth, 0 .. 1
    double threshold;    // rows only where |X| passes it
    bool atLeast;        // |X| >= threshold (forces) rather than |X| > threshold
    const char *unit;    // of the state texts: "deg", "mm", "N", "Nm"
    double unitFac;      // SI to that unit
    void *ctx;
    double (*X)(void *ctx);
    void (*setRate)(void *ctx, double R);
    int (*step)(void *ctx);                  // one step and its quantities; the rig step's result
    void (*phase)(void *ctx, int k);         // optional: before the down (1) and back (2) phases
};
// Runs the cycle with the variation's profile and duration: 0, 1 when the core's state
// changed, -1 when a step failed (or a phase never ends).
int SPMM_Excite(const tSPMMExcitation &e);

// One step's bookkeeping: time and counter, and a row when the counter is a multiple of the
// update rate and X passes the threshold.
void SPMM_Record(double X, double threshold, bool atLeast);

// The kinematic roll centres and swing arms of the wheels, the roll centres of the axles.
void SPMM_KinRollCenter_CalcQuants(void);

// A variation's frame: its defaults, then the configurator's keys; returns 1 to run it, 0 to
// skip it, -1 on a failure (logged). subtypeOf maps a configurator subtype text to a subtype
// (-1 when not valid); builtIn is the subtype of built-in variation k.
struct tSPMMTestDef {
    int type;
    const char *prefix;       // "SPMM.Roll." ...
    const char *file;         // "SPMM_Roll_%02d" ...
    int nBuiltIn;             // variations without a configurator
    int ARB, PAS, SRL, B;     // defaults
    double duration;          // default cycle [s]
    int (*subtypeOf)(const char *text); // nullptr: the test has no subtype
    const int *builtIn;       // subtypes of the built-in variations (nullptr: none)
};

// ---- the rig's settings and state (one rig per process) ----
enum { SPMM_nState = 56 };
struct tSPMMRig {
    int SCState;            // core state at entry; a test stops when it changes
    int Verbose;            // "SPMM.Verbose": state logs and headings
    int nCycWait;           // "SPMM.nCycWait": steps of every settling loop
    double qRackLim;        // "SPMM.qRackLim": rack regarded as centred [m]
    double fac_Rack2Zero;   // "SPMM.fac_Rack2Zero": gain of the centring loop [rad/m]
    int ResetSteer;         // "SPMM.ResetSteer": steering state back before every variation
    int ResetTire;          // "SPMM.ResetTire": tire states saved and restored around the run
    int UpdateRate;         // steps between two recorded rows
    int WithEng;            // the engine is mounted elastically
    int StabiOff;           // stabiliser forces cleared each step
    int WrapTires;          // wheel straps on: the wheels cannot turn
    double iSteer2q;        // steering-wheel angle to left rack travel [m/rad]
    double TireDamping[4];  // radial damping of each tire [N s/m]
    double rz_mean;         // mean rotation about z of the front carriers after settling [rad]
    FILE *ResFile;          // the results file, NULL when closed
    char TypeStr[32], SubtypeStr[32], VariantStr[64], MotionStr[40], WheelCarrierStr[8];
    tSPMMTest Test;               // the variation under way
    double staruh[SPMM_nState];   // state after the static equilibrium
    double init[SPMM_nState];     // start state of the current variation
};
extern tSPMMRig SPMMRig;

// ---- the run ----

// The rig as one check of the model check, when "SPMM.DoIt" of inf is 1: 0 not asked or done,
// -1 refused or failed (logged), 1 stopped by a change of the core's state.
int Calc_ModelCheck_SPMM(tInfo *inf);

// Steps between two recorded rows for "SPMM.UpdateRate" r rows per second (r clamped to
// 1 .. 1000).
int SPMM_UpdateSteps(long rate);

// The count "<prefix>N" of the configurator's variations of one measurement (prefix ends in
// "."; 0 without the key): a whole number, each counted variation given (a key below
// "<prefix><k>."), else refused by key, file and value: -1.
int SPMM_VariationCount(tInfo *cfg, const std::string &prefix);

// The configuration of the variation under prefix P (configurator cfg, model check mc for the
// messages' context) into SPMMRig.Test over its defaults; D the default duration [s]. 0, or -1
// after the message naming the key.
int SPMM_getTestCfg(tInfo *mc, tInfo *cfg, const char *P, double D);

// Texts of the variation: subtype, wheel carriers, variant (into SPMMRig).
void SPMM_setStrings(void);

// Slope and value at x = 0 of the least-squares line through the points (x, y) whose x lies
// within mid -+ (xmax - xmin) / 8 of the middle of the range of x; both 0 with no point there
// (or one x only). Returns the number of points fitted.
int GetGradient(const double *x, const double *y, int n, double *slope, double *value0);
// The same over the points with lo <= x <= hi (lo = hi = 0: the window above).
int GetGradientIn(const double *x, const double *y, int n, double lo, double hi, double *slope, double *value0);

// ---- the reduced vehicle (the rig's step) ----

// One rig step of 0.001 s: body prescribed, wheel travels (and the engine) free, the plates on
// the tire forces. -1 when the suspension kinematics failed, else -1 when the steering failed,
// else 0.
int Car_SPMM_Calc(const tSPMMContactTargets *ct);

// Brake, rig step, brake and power train: one step as every test takes it; the rig step's
// result.
int SPMM_TestStep(const tSPMMContactTargets *ct);

// The two-stage static equilibrium of the whole car that starts the rig (logged on failure
// with the number of residual evaluations). 0 or -1.
int SPMM_Equilibrium(void);

// Back to the equilibrium state and the variation's switches, settled on the plates with the
// rack centred (not for the vertical test). 0, or -1 after "SPMM %s test: Failed to get
// steering rack to zero position" or when a settling step failed.
int SPMM_PreCalc(tSPMMContactTargets *ct);

// The rig state (SPMM_nState values) of the car as it is.
void SPMM_GetState(double *state);

// Every tire relaxed at the end of a run: slip angle and longitudinal slip led to zero.
void SPMM_RelaxTires(void);

// The wrench that held the body in the last rig step: force (Fr0) and the generalised torques
// on roll, pitch and yaw.
const double *SPMM_HoldWrench(void);

// The head of the results file and its set-up table (parameter files, wheel centres, toe,
// camber, loads), from SPMM as SPMM_General_CalcQuants left it.
void SPMM_WriteResultsHead(FILE *fp, const char *creationDate);
