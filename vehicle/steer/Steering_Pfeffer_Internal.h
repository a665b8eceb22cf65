// Shared between the files of the Pfeffer steering: its instance record (constants read at
// creation and the state the cycle integrates), the friction element, the process-wide switches
// and hooks, and the functions the set-up, the cycle and the assistance share.
#pragma once

#include "core/num/PID.h"
#include "vehicle/steer/Steering_Pfeffer.h"

struct tInfo;
struct tLinMap;
struct tLinMap2D;

// Elasto-static friction with exponential hysteresis.
struct tESF {
    double k;         // stiffness (initial slope) [N/m or Nm/rad]
    double FmaxPos;   // limit for positive motion
    double iFmaxPos;  // 1 / FmaxPos (0 for a limit 0)
    double kFmaxPos;  // k / FmaxPos (0 for a limit 0)
    double FmaxNeg;   // limit for negative motion
    double iFmaxNeg;  // 1 / FmaxNeg
    double kFmaxNeg;  // k / FmaxNeg
    double kSym;      // 2 k / (FmaxPos + FmaxNeg)
    double cP;        // pressure coefficient (rack only) [N/Pa]
    int dir;          // 1 when the last velocity was >= 0
    double m;         // offset of the effective displacement
    double z;         // effective displacement
    double x0;        // position at the last reversal
    double F;         // force
    double Fout;      // force scaled by the pressure factor
};

// Power assistance kinds.
enum {
    PAM_HPS = 0,      // hydraulic, force on the rack
    PAM_EPSapa_s = 1, // electric parallel to the rack, simplified
    PAM_EPSapa_e = 2, // the same through the ball nut
    PAM_EPSc_s = 3,   // electric on the column or pinion, simplified
    PAM_EPSc_e = 4,   // the same through a belt
    PAM_DVA = 5,      // written from outside
    PAM_User = 6      // a user function
};
enum { PAM_Simplified = 0, PAM_Simplified_wBuildUp = 1, PAM_Extensive = 2 }; // levels of detail
enum { Boost_Curve = 0, Boost_Map = 1, Boost_DVA = 2, Boost_User = 3 };      // boost kinds
enum { NUAng_None = 0, NUAng_Curve = 1, NUAng_DblCardan = 2, NUAng_User = 3 }; // column joints

enum { Pfeffer_nSaveDbl = 51, Pfeffer_nSaveInt = 5 };

struct tSteerPfeffer {
    // steering ratio
    int RatioKind;       // SteerRatio_*
    tLinMap *AngOfTrvl;  // pinion angle over rack travel, or NULL
    tLinMap *TrvlOfAng;  // rack travel over pinion angle, or NULL
    tLinMap *RatioOfAng; // ratio over pinion angle, or NULL
    double Ratio;        // rack travel per pinion angle, signed by PosSign [m/rad]
    double RatioInv;     // its reciprocal [rad/m]

    struct {
        double k, d, ik;  // column spring stiffness [Nm/rad], damping [Nm s/rad], 1/k
        tESF Fric;        // column stiction
        double FricDamp_d; // column damping friction: slope [Nm s/rad]
        double FricDamp_M; // and maximum [Nm]
        double Trq_FricDamp; // its torque [Nm]
    } Col;
    double Mesh_k;   // gear mesh stiffness [N/m]
    double Hardy_k;  // Hardy disc stiffness [Nm/rad]
    double Hardy_ik; // its reciprocal

    struct {
        int MapFlag;      // 1: stiffness from Map in each sub-step
        tLinMap2D *Map;   // torque over (speed [m/s], twist [rad]), or NULL
        double k, ik;     // stiffness in use [Nm/rad] and its reciprocal (0 for k 0)
        double k_max;     // stiffness beyond the twist limit [Nm/rad]
        double d;         // damping [Nm s/rad]
        tESF Fric;        // torsion-bar stiction
        double TwistAng_max; // twist limit [rad]
        double TwistAng;  // twist [rad]
        double Trq_Twist; // twist torque [Nm]
        double Trq_Add;   // additional torque beyond the twist limit [Nm]
    } Torsbar;

    struct {
        int Active;
        double Gain, Offset1, Offset2; // [-, Nm, Nm]
        double Trq_Meas;               // measured torque [Nm]
    } TorqSens;

    struct {
        double mass;         // [kg]
        tESF Fric;           // rack stiction (with pressure coefficient)
        double FricDamp_d;   // damping friction slope [N s/m]
        double FricDamp_F;   // and maximum [N]
        double Frc_FricDamp; // its force [N]
        double Frc_Fric;     // total rack friction [N]
        double travel;       // end stops at +-travel [m]
        int RubberSlv;       // rubber sleeve active
        double RubberSlv_k, RubberSlv_d; // [N/m, N s/m]
        double Frc_RubberSleeve;         // [N]
        double Stop_k, Stop_d;           // end stop [N/m, N s/m]
        double q, qp, qpp;               // position, velocity, acceleration [m, m/s, m/s^2]
        double Frc_Stop;                 // end-stop force [N]
    } Rack;

    struct {
        double I, iI;    // inertia [kg m^2] and its reciprocal
        double q, qp, qpp; // angle, velocity, acceleration [rad, rad/s, rad/s^2]
        double r;        // cached iUpp2Low^2 / I_im
    } Whl;

    struct {
        double UppAng, UppVel, UppAcc; // upper column [rad, rad/s, rad/s^2]
        int NUAngKind;                 // NUAng_*
        tPfefferNonUniformAngFunc NUAngFunc; // the user joint, or NULL
        tLinMap *NUAngCurve;           // lower over upper angle (0 .. pi), or NULL
        double iUpp2Low;               // d lower / d upper
        double K1, K2, K3;             // double-cardan coefficients
        double UppAng_off;             // upper-angle offset [rad]
        double Off;                    // the joint's angle offset [rad]
        double I_im, iI_im;            // intermediate mass [kg m^2], reciprocal
        double LowAng, LowVel;         // lower column [rad, rad/s]
    } Column;

    int SpringsConst;            // 1: ratio and torsion bar constant, springs set at creation
    double PinAng, PinVel;       // pinion [rad, rad/s]
    double Trq_Pinion;           // [Nm]
    double Upp_k, Upp_d;         // upper spring in use [Nm/rad, Nm s/rad]
    double UppTwist, UppTwistVel;
    double Trq_UppSprDamp;       // [Nm]
    double Low_k, Low_d;         // lower spring in use
    double LowTwist, LowTwistVel;
    double Trq_LowSprDamp;       // [Nm]
    double DeltaAng, DeltaAngVel; // steering wheel minus pinion [rad, rad/s]

    struct {
        int Kind;               // PAM_*
        tPfefferAssistFunc Func; // NULL: none
        int LoD;                // PAM_Simplified ...
        double tBuildUp;        // [s]
    } PAM;

    struct {
        double Di, Do, A;        // piston diameters [m], area [m^2]
        double P_min;            // [Pa]
        double Cq, A_Orf;        // orifice coefficient, area [m^2]
        double L, V;             // cylinder length [m], volume [m^3]
        double rho, irho;        // oil density [kg/m^3], reciprocal
        double E;                // bulk modulus [Pa]
        double PumpCap;          // [m^3/rad]
        double P_drop;           // [Pa]
        int BoostKind;           // Boost_*
        tLinMap *BoostCurve;     // or NULL
        tLinMap2D *BoostMap;     // or NULL
        tPfefferBoostFunc BoostFunc; // or NULL
        double pDelta_stat, pDelta, pL_stat, pR_stat, pL, pR; // [Pa]
        double VolL, VolR;       // [m^3]
        double Trq_Pump;         // [Nm]
    } Hyd;

    struct {
        double Kt;               // [Nm/A]
        double ViscFric;         // motor viscous friction [Nm s/rad]
        double Motor_I, Motor_iI; // [kg m^2]
        double iA_stat, iA;      // [A]
        double Motor_q, Motor_qp, Motor_qpp;
        tCtrl CurCtrl;           // current controller
        double Belt_k, Belt_d;   // [Nm/rad, Nm s/rad]
        double BN_mass, BN_imass; // ball nut [kg]
        double KGT_I, KGT_iI;    // ball screw [kg m^2]
        double BN_k, BN_d;       // ball nut to rack [N/m, N s/m]
        double RCBN_Ratio;       // ball-screw lead [m/rad]
        tESF BN_Fric;            // ball nut, translational
        tESF KGT_Fric;           // ball screw, rotational
        double qKGT, qpKGT, qppKGT;
        double qBN, qpBN, qppBN;
        double Trq_Fric, Frc_Fric; // ball-screw and ball-nut friction [Nm, N]
        double RCBN2Motor_Ratio; // motor angle per driven angle
        double Housing_k, Housing_d; // [N/m, N s/m]
        int BoostKind;           // Boost_*
        tLinMap *BoostCurve;
        tLinMap2D *BoostMap;
        tPfefferBoostFunc BoostFunc;
        int AssistAtCol;         // assist at the column (else at the pinion)
        int nSubSteps;           // sub-steps per cycle
        double OSRate;           // sub-steps per ms of simulated time
        const char *OSRateKey;   // the key OSRate was read from, for the messages
        double FiltL;            // acceleration filter factor
        double qppMotorF, qppKGTF, qppBNF; // filtered accelerations
        double Trq_Demand, Trq_L, Trq_E; // [Nm]
    } Elec;

    struct {
        double *DblAddr[Pfeffer_nSaveDbl];
        double Dbl[Pfeffer_nSaveDbl];
        int *IntAddr[Pfeffer_nSaveInt];
        int Int[Pfeffer_nSaveInt];
    } Save;
};

// Process-wide switches, set by every creation.
struct tPfefferGlobal {
    int ESFHyst_velDep;
    int ESFHyst_sym;
    int ESFHyst_posMode;
    int ESFHyst_pDepMode;
    int UsePseudoTanH;
    int CompatMode;
};
extern tPfefferGlobal PfefferG;

// Hooks as the setters left them.
struct tPfefferHooks {
    tPfefferAssistFunc Assist;
    tPfefferBoostFunc HydBoost;
    tPfefferBoostFunc ElecBoost;
    tPfefferNonUniformAngFunc NonUniformAng;
};
extern tPfefferHooks PfefferHooks;

// ---- cycle ----

int Pfeffer_Calc(void *handle, tSteering *st, double dt);
// Advances e with velocity v, position x and pressure sum p [Pa].
void CalcESF(tESF *e, double v, double x, double p, int velDep, int sym);
// Lower column angle and velocity of the upper ones; Column.iUpp2Low set.
void Calc_NonUniformAng(tSteerPfeffer *p, double a, double b, double *low, double *lowVel, double h);
// Limits and their quotients from k (stored first) and the two limits.
void ESF_SetLimits(tESF *e, double fmaxNeg, double fmaxPos);

// Upper and lower spring stiffnesses of the present ratio and torsion-bar stiffness.
void Pfeffer_Springs(tSteerPfeffer *p);

// Rack travel at a pinion angle (the ratio, or its characteristic).
double Pfeffer_TravelOfAng(const tSteerPfeffer *p, double ang);

void AssistFrcFunc_HPS(tSteerPfeffer *p, tSteering *st, double h);
void AssistFrcFunc_EPSapa_s(tSteerPfeffer *p, tSteering *st, double h);
void AssistFrcFunc_EPSapa_e(tSteerPfeffer *p, tSteering *st, double h);
void AssistFrcFunc_EPSc_s(tSteerPfeffer *p, tSteering *st, double h);
void AssistFrcFunc_EPSc_e(tSteerPfeffer *p, tSteering *st, double h);

// ---- characteristics (set-up; the caller deletes what they return) ----

tLinMap *GetBoostCurve(tInfo *inf, const char *prefix, double scale);
tLinMap2D *GetBoostMap(tInfo *inf, const char *prefix, const char *valueName, double scale);
tLinMap *New_NonUniformAngCurve(tInfo *inf, const char *key);
// Double-cardan coefficients and offsets into p from the keys under prefix.
void Pfeffer_DblCardan(tInfo *inf, const char *prefix, tSteerPfeffer *p);
