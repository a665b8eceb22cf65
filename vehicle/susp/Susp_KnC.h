// Suspension kinematics and compliance: the axle container `tSuspKnC` (two wheel-suspension
// records, the ordered kinematics and compliance model lists, the calling convention every kind
// follows), the services the kinds share (preparation, mirror signs, names, option readers,
// Ackermann correction), suspension numbering and the kinematics kinds' records.
// Creation on the test-run start thread; the _Calc functions run in the cycle thread and
// allocate nothing.
#pragma once

#include "core/rt/Model.h"
#include "vehicle/records/SuspKnCRecords.h"

struct tInfo;
struct tSuspMod;

// ---- kind operations (classes 55 kinematics, 56 compliance, 54 complete axles) ----

// New(parameters, the side's configuration, the key that selected the kind, the key prefix
// the kind reads under): the handle, NULL on failure.
typedef void *(*tSuspKnC_KinNewFunc)(tInfo *inf, tSuspKnC_CfgIF *cfg, const char *selKey,
                                     const char *prefix);
// Calc(handle, own side, opposite side, dt): negative on failure.
typedef int (*tSuspKnC_KinCalcFunc)(void *instance, tSuspKnC_IF *own, tSuspKnC_IF *opp,
                                    double dt);
typedef void (*tSuspKnC_KinDeleteFunc)(void *instance);
// CreateAnimMsg(handle, 0, 0).
typedef void (*tSuspKnC_AnimMsgFunc)(void *instance, int a, int b);

// ---- the axle container ----

// One model of a list: the descriptors used for the left and the right side and their
// handles; a double-sided model has one handle (left) that computes both sides.
// The handles first, next to the descriptors' Calc that each cycle reads with them.
struct tSuspKnC_ListEntry {
    void *HandleL;         // left handle
    void *HandleR;         // right handle, NULL when double-sided
    int DoubleSided;       // 1: HandleL computes both sides
    tModelClassDesc DescL; // descriptor used for the left side
    tModelClassDesc DescR; // descriptor used for the right side
};

// An ordered model list: grows to 12 entries on first use and doubles when full.
struct tSuspKnC_List {
    int Capacity;              // entries allocated
    int Count;                 // entries in use, in the order they were created
    tSuspKnC_ListEntry *Entry; // owned
};

// Kinematic roll centre of an axle.
struct tSuspKnC_RollCenter {
    double x, y, z;       // roll centre, Fr0 [m]
    double x_1, y_1, z_1; // the same point in frame 1 of the left wheel's mounting body [m]
    double yM, zM;        // lateral and vertical coordinate relative to the midpoint of the
                          // two contact points ("y", "z") [m]
};

// Kinematic pitch centre of one side of the vehicle (Out of Susp_KnC_CalcPitchCenter).
struct tSuspKnC_PitchCenter {
    double x0, y0, z0;    // pitch centre, Fr0 [m]
    double x_1, y_1, z_1; // in frame 1 of the front wheel's mounting body [m]
    double x, z;          // along and normal to the rear-to-front contact line from the rear
                          // contact point [m]
};

// One axle. The wheel-suspension records live in the car state (the body equations address
// them there); the container points to its two.
struct tSuspKnC {
    tSuspMod *Susp[2];                 // left wheel (even suspension number), right wheel
    tSuspKnC_RollCenter KinRollCenter; // roll centre of the axle
    tSuspKnC_List KinList;             // kinematics models, calling order
    tSuspKnC_List ComList;             // compliance models, calling order
};

// Registers every built-in kinematics and compliance kind; 1.
int Susp_KnC_Register(void);

// Creates the models of the axle from inf (key prefix of the left wheel's suspension, see
// SuspMod_SuspPre) and runs the first computation at dt = 0 with its checks; 0 or -1 after
// logging. Axle->Susp[] must point to the two records, their SuspNo set.
int Susp_KnC_New(tInfo *inf, tSuspKnC *axle);
int Susp_KnC_NewPre(tInfo *inf, tSuspKnC *axle, const char *pre);
// Appends a copy of e to the kinematics list (isKin != 0) or the compliance list; 0, or -1
// when memory is exhausted.
int Susp_KnC_Add(tSuspKnC *axle, const tSuspKnC_ListEntry *e, int isKin);
// One cycle: CalcPre, kinematics list, compliance list, CalcPost; 0 or -1 at the first failure.
int Susp_KnC_Calc(tSuspKnC *axle, double dt);
int Susp_KnC_CalcPre(tSuspKnC *axle, double dt);
int Susp_KnC_CalcKinCom(tSuspKnC *axle, double dt, int which); // 0 kinematics, 1 compliance
int Susp_KnC_CalcPost(tSuspKnC *axle, double dt);
// Steering axis of both wheels (castor, kingpin angles and offsets); FrX the rotation matrix of
// frame FrX (row-major; its columns are the frame's axes in Fr0).
void Susp_KnC_CalcSteerAxis(tSuspKnC *axle, const double FrX[3][3]);
// Roll centre of the axle; n the third direction vector of FrX.
void Susp_KnC_CalcRollCenter(tSuspKnC *axle, const double n[3]);
// Pitch centre of one vehicle side from a front and a rear wheel into Out (8 doubles, the
// layout of tSuspKnC_PitchCenter).
void Susp_KnC_CalcPitchCenter(tSuspMod *front, tSuspMod *rear, double Out[8], const double n[3]);
// Quantities of both wheels and the roll centre under pfx (e.g. "Car."); the coordinates a
// wheel's kinematics does not use are left out, so the axle's kinds must exist.
void Susp_DeclQuants(tSuspKnC *axle, const char *pfx);
// The quantities of one wheel (w its upper-case name, "FL"): carrier, coordinates, kinematics,
// force elements; and those that belong to its coordinate i (0 .. 2).
void SuspMod_DeclQuants(tSuspMod *s, const char *pfx, const char *w);
void SuspMod_DeclQuants_qi(tSuspMod *s, const char *pfx, const char *w, int i);
// Deletes every model of both lists; the lists are empty and the axle can be created again.
void Susp_Delete(tSuspKnC *axle);
void Susp_KnC_CreateAnimMsg(tSuspKnC *axle);

// ---- suspension numbering (a suspension number is the tire number of its wheel) ----

int Susp_No2Class(int n);     // -1 for n < 0, 0 vehicle for n < 1000, else 4 trailer
int Susp_No2VhclNo(int n);    // -1 for n < 0, 0 for n < 1000, else the trailer index
int Susp_No2WheelPos(int n);  // wheel position 0..11 (trailer 0..5), else -1
int Susp_SuspId(int vhclClass, int vhclNo, int pos); // suspension number, -1 when invalid
int Susp_SuspNoGlobal(int n); // flat index over car and trailers, -1 otherwise
int SuspId2FileId(int suspNo); // parameter-file id of the suspension's data, -1 when none
// Wheel index of an axle's animation message: the wheel position of its left suspension, a
// trailer's plus 1000 (trailer number + 1).
int Susp_AnimWheelIndex(int suspNo);

// ---- services the kinds share ----

// Preparation record a kind keeps during its New.
enum { SuspKnC_nWrench = 7 };
struct tSuspKnC_Prep {
    int Side;         // 1 left (even suspension number), 2 right
    int ValidSide;    // "ValidSide": 1 left, 2 right, 3 left+right, 0 other
    int InputSide;    // "InputSide": 1 left, 2 right, 3 left+right, 0 other
    int RotOrder;     // "RotOrder": 1 zyx, 2 zxy, 0 other
    int Mirror;       // 1: the parameters describe the other side
    char Prefix[128]; // caller's prefix followed by "L." or "R."
    double MirrorSign[SuspKin_n][SuspKnC_nWrench]; // sign of d(coordinate)/d(component)
    int FlipArg[SuspKnC_nWrench]; // 1: the component's argument axis flips (set by kinds)
};

// Fills prep; 1 when "ValidSide" excludes the wheel's own side, else 0.
int Susp_KnC_PrepNew(tInfo *inf, tSuspKnC_Prep *prep, int suspNo, const char *prefix);
// Index 0..9 of a coordinate name ("lShock", "lBump", "aStabi" accepted), -1 otherwise.
int SuspMod_GetKinIndex(const char *name);
// The columns of a table that the names of key's value give ("Data.Name = tx ty lSpring", its
// comment none of them): col[i] the column of coordinate i, -1 when none names it (a later name
// of a coordinate wins); a word that names no coordinate holds a column of its own. The count of
// columns; *any whether a word names a coordinate.
int SuspKnC_ColumnNames(tInfo *inf, const char *key, int col[SuspKin_n], bool *any);
// Name of coordinate i ("tx" .. "lStabi"), "" outside 0..9.
const char *SuspMod_GetKinName(int i);
// Wrench component by name: 0..5 force and torque, 7 the damper force; *opp 1 for the
// "...Opp" names; -1 (and *opp 0) for any other text.
int SuspMod_GetWrenchIndex(const char *name, int *opp);
// Address of wrench component index (0..5 Frc2WC/Trq2WC, 6 FrcDamp) of IF, NULL otherwise.
double *SuspMod_Com_GetWrench(tSuspKnC_IF *IF, int index);
// Side option: "left" 1, "right" 2, "left+right" 3, else 0.
int iGetSuspModSideOpt(tInfo *inf, const char *key, const char *def);
// Rotation order option: "zyx" 1, "zxy" 2, else 0.
int iGetSuspModRotOrderOpt(tInfo *inf, const char *key, const char *def);

// Ackermann correction of the steer angles of a front axle.
struct tSuspKnC_AckermannSteering {
    int On;            // 1 once the record is complete
    double trackwidth; // track width W [m]
    double wheelbase;  // wheelbase L [m]
    double percentage; // share of the full correction (1 full) [-]
    double drz_l;      // last correction of the left steer angle [rad]
    double drz_r;      // last correction of the right steer angle [rad]
    int SuspNo;        // the wheel whose kinematics owns the record (its quantities' names)
};
// The record when prefix + "Ackermann" is "on" and the wheel is on a front axle of the car;
// NULL otherwise (with a message where it is an error).
tSuspKnC_AckermannSteering *Susp_KnC_AckermannSteering_New(tInfo *inf, int suspNo,
                                                           const char *prefix);
// (reference angle delta, its gain by q2) => both wheels' angles and their gains.
void Susp_KnC_AckermannSteering_Calc(tSuspKnC_AckermannSteering *a, double delta, double gain,
                                     double *deltaL, double *deltaR, double *dDeltaL,
                                     double *dDeltaR);
void Susp_KnC_AckermannSteering_DeclQuants(tSuspKnC_AckermannSteering *a, const char *pfx);
void Susp_KnC_AckermannSteering_Delete(tSuspKnC_AckermannSteering *a); // NULL is allowed

// ---- kinematics kinds "Dummy", "Linear", "Linear2D", "Linear3D" ----

struct tSuspKnC_KinDummy {
    int SuspNo; // copied from the configuration record
};

// Record of the linear kinds: every coordinate an affine function of the inputs.
struct tSuspKnC_KinLin {
    double Offset[SuspKin_n];    // value with all inputs zero
    double dqComp[SuspKin_n];    // derivative by the own compression
    double dqCompOpp[SuspKin_n]; // derivative by the opposite compression
    double dqSteer[SuspKin_n];   // derivative by the steering coordinate
    tSuspKnC_AckermannSteering *Ackermann; // owned, NULL for none
};
// Mirrors src about the longitudinal plane into dst (the steering column with mirrorSteer).
void Kin_Mirror_Self2Opposite(tSuspKnC_KinLin *dst, const tSuspKnC_KinLin *src, int mirrorSteer);

int KnC_Register_Kin_Dummy(void);
int KnC_Register_Kin_Linear(void);
int KnC_Register_Kin_Linear2D(void);
int KnC_Register_Kin_Linear3D(void);
// Trailer axle kinds "Sleeve", "Crank" and "SemiTrailingArm" (single-sided, over q0 only).
int KnC_Register_Kin_Sleeve(void);
int KnC_Register_Kin_Crank(void);
int KnC_Register_Kin_SemiTrailingArm(void);
int KnC_Register_McPherson(void); // multibody axle "McPherson" (class 54)
int KnC_Register_DoubleWishbone(void); // multibody axle "DoubleWishbone" (class 54)
int KnC_Register_TwistBeam(void);  // multibody axle "TwistBeam" (class 54)
int KnC_Register_TwistBeamExtend(void); // "TwistBeam" with bushed trailing arms (class 54)
int KnC_Register_FourLink(void);  // multibody axle "FourLink" (class 54)
int KnC_Register_McPhersonExtend(void); // "McPherson" on a subframe (class 54)
int KnC_Register_DoubleWishboneExtend(void); // "DoubleWishbone" on a subframe (class 54)
int KnC_Register_FourLinkExtend(void);  // "FourLink" on a subframe (class 54)
int KnC_Register_FourLinkModExtend(void); // modified four-link on a subframe (class 54)
// Compliance kind "Dummy": contributes nothing.
int KnC_Register_Com_Dummy(void);

// ---- kinematics from a vector spline (channels in the SuspKin_* order, at least nine) ----

struct tSpline_f;
struct tSpline2D_f;
// (spline, x) => values and their derivatives by x of every channel; 0. x is held in the
// spline's range; beyond it tz and the spring, damper and buffer lengths follow the tangent.
int Car_SpVEvalKin(const tSpline_f *s, double x, double *val, double *dval);
// (spline, x1, x2) => values and derivatives by x1 and by x2; 0. x2 is held in its range
// without extrapolation.
int Car_SpV2DEvalKin(const tSpline2D_f *s, double x1, double x2, double *val, double *dval1,
                     double *dval2);

// ---- the carrier joint ----

// (the record's total kinematic vector, its derivatives dq0..dq2, q0p, JointType) => carrier
// rotation relative to the mounting body, displacement, partial velocities by the coordinates
// used, velocity-product terms of the body equations and the compression axis of s.
void SuspMod_Joint_Calc(tSuspMod *s);
// Cosines and sines of the angles rx, ry, rz of a kinematic vector: the carrier joint and the
// car's prescribed carrier motion both need them, and the cycle computes them once per wheel.
struct tSuspKinAngles {
    double c[3], s[3];
};
void SuspMod_KinAngles(const double kin[SuspKin_n], tSuspKinAngles *a);
// SuspMod_Joint_Calc with the cosines and sines of the record's total angles at hand.
void SuspMod_Joint_CalcA(tSuspMod *s, const tSuspKinAngles *a);
// The force elements' lengths and rates and the carrier's height from the record's total
// kinematics, as the force elements read them.
void SuspMod_FrcElLengths(tSuspMod *s);
