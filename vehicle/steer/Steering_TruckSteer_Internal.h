// The truck steering's instance record, shared by its set-up and its cycle. Angles in rad,
// torques in Nm unless said otherwise.
#pragma once

#include "core/num/MathUtils.h"
#include "vehicle/steer/Steering_TruckSteer.h"

struct tInfo;
struct tLinMap;
struct tLinMap2D;

// Elasto-static friction with exponential hysteresis. A reciprocal or quotient whose divisor is
// 0 is stored as 0 (and switches the element off).
struct tTruckESF {
    double k;                   // stiffness
    double FmaxPos, rPos, qPos; // limit for positive motion, 1/limit, k/limit
    double FmaxNeg, rNeg, qNeg; // the same for negative motion
    int Dir;                    // 1 when the last velocity was >= 0
    double h;                   // offset
    double z;                   // effective displacement
    double x0;                  // position at the last reversal
    double F;                   // force
    double Fout;                // output force
};

// Friction modes of a group.
enum { TruckFric_ESF = 0, TruckFric_Const = 1, TruckFric_None = 2 };
// Joint kinds of the column.
enum { TruckJoint_None = 0, TruckJoint_Curve = 1, TruckJoint_DblCardan = 2, TruckJoint_User = 3 };
// Assistance kinds, boost kinds.
enum { TruckPAM_HPS = 0, TruckPAM_DVA = 1, TruckPAM_User = 2 };
enum { TruckBoost_Curve = 0, TruckBoost_DVA = 2, TruckBoost_User = 3 };

struct tSteerTruckSteer;
typedef void (*tTruckAssistFunc)(tSteerTruckSteer *t, tSteering *st, double dt);

enum { TruckSteer_nSavedInt = 4, TruckSteer_nSavedDbl = 32 };

struct tSteerTruckSteer {
    // gear ratio
    int GearKind;          // SteerRatio_*
    tLinMap *InOfArm;      // gear-input angle of the pitman-arm angle
    tLinMap *ArmOfIn;      // pitman-arm angle of the gear-input angle
    tLinMap *ArmRatioOfIn; // d pitman / d gear input over the gear-input angle
    double ArmPerIn;       // pitman-arm angle per gear-input angle
    double iPitArm2Steer;  // gear-input angle per pitman-arm angle (signed by PosSign)
    // knuckle ratios
    int KnucklKind;                    // 0 constant, 2 over the pitman-arm angle
    tLinMap *KnucklRatios;             // both ratios over the pitman-arm angle
    double iArm2KnucklL, rArm2KnucklL; // knuckle angle per pitman-arm angle, and reciprocal
    double iArm2KnucklR, rArm2KnucklR;
    double Mass; // knuckles and linkage reduced [kg]
    // column
    double ColK, ColKInv; // column spring [Nm/rad]
    tTruckESF ColESF;
    double ColFM, ColFMPosDep, ColFricMode, ColFricKind;
    double ColTrqFric;
    tPseudoTanH ColDamp; // Column.Trq_Damp in .y
    double MeshK, MeshKInv;
    // torsion bar
    int TbMapOn;
    tLinMap2D *TbMap; // torque over (speed, twist)
    double TbK, TbKInv, TbKMax, TbD;
    tTruckESF TbESF;
    double TbFM, TbFMPosDep, TbFricMode, TbFricKind;
    double TbTwistMax, TbTwistAng, TbTrqTwist, TbTrqFric;
    // steering wheel
    double WhlI, WhlIInv;
    double WhlAng, WhlVel, WhlAcc;
    double WhlAngLast; // angle of the sub-step inputs
    double SubTrq, SubTrqLast;
    // intermediate column mass
    double Iim, IimInv;
    double UppAng, UppVel, UppAcc;
    // non-uniform joint
    int JointKind;
    tTruckSteerNonUniformAngFunc JointFunc;
    tLinMap *JointCurve;
    double iUpp2Low;
    double K1, K2, K3;
    double UppAngOff, JointOff;
    // lower column
    double LowAng, LowVel;
    // gear input and pitman arm
    double GearAng, GearVel, GearTrq;
    double ArmAng, ArmVel, ArmAcc;
    double TrqPitArm;
    // knuckle frictions
    tTruckESF KnESF_L, KnESF_R;
    double KnFM_L, KnFM_R, KnFMPosDep, KnFricMode;
    double KnTrqFric_L, KnTrqFric_R;
    tPseudoTanH KnDamp_L, KnDamp_R; // StKnckl.Frc_Damp_Left / _Right in .y
    double KnFricKind;
    double AngleMin, AngleMax; // steering lock
    // knuckles
    double KnAng_L, KnVel_L, KnAcc_L;
    double KnAng_R, KnVel_R, KnAcc_R;
    double TrqBuff_L, TrqBuff_R;
    // springs
    double UppK, UppD, UppTwist, UppTwistVel, TrqUppSprDamp;
    double LowK, LowD, LowSDAng, LowSDVel, TrqLowSprDamp;
    double DeltaAng, DeltaAngVel;
    // assistance
    int PAMKind;
    double HPSTrq, HPSPressure;
    tTruckAssistFunc AssistFunc;
    tTruckSteerAssistFunc UserAssist;
    int BoostKind;
    tLinMap *BoostCurve; // pressure over the twist
    tLinMap2D *BoostMap; // pitman-arm torque over (pressure, steering-wheel angle)
    tTruckSteerHydBoostFunc UserBoost;
    int nSub; // sub-steps per cycle
    // saved state
    int SavedInt[TruckSteer_nSavedInt];
    double SavedDbl[TruckSteer_nSavedDbl];
    int *LiveInt[TruckSteer_nSavedInt];
    double *LiveDbl[TruckSteer_nSavedDbl];
};

// Set to 0 by every creation; part of the saved state, read nowhere else.
extern double SteerTruckSteer;

// Set-up steps (the first ones of the creation): the knuckle and gear ratios signed by posSign,
// and the mechanics' parameters, each rejected value reported with its full key and replaced by
// its default. -1 when the creation must end at once; the caller fails on any logged error.
int truckSteer_Ratios(tInfo *inf, tSteerTruckSteer *t, double posSign);
int truckSteer_Mech(tInfo *inf, tSteerTruckSteer *t);

// The cycle's pieces the set-up also uses.
void Calc_NonUniformAng_Truck(tSteerTruckSteer *t, double a, double b, double *low, double *lowVel,
                              double dt);
double CalcESF(tTruckESF *e, double v, double x);
void AssistFrcFunc_HPS(tSteerTruckSteer *t, tSteering *st, double dt);
int TruckSteer_Calc(void *instance, tSteering *st, double dt);
void TruckSteer_SaveState(void *instance);
void TruckSteer_LoadState(void *instance);
