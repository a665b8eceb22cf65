// Magic Formula kinds, shared between their files: the constant parameter record read at New
// (tMFPar), the instance with its cycle state (tMagicFormula), and the force and moment
// equations of one operating point. The equations allocate nothing and run in the cycle.
#pragma once

#include "core/num/VecMath.h"
#include "vehicle/tire/Tire.h"

#include <cstdint>

// Constant parameters of one tire, as read from its parameter file (SI; pressures in bar).
template <class T>
struct tMFParOf {
    int FitType;  // 6 (MF52) or 61 (MF61)
    int UseMode;  // "Model.USE_MODE" modulo 100
    int UseDigit; // last digit of UseMode; 0 counts as 1
    int RollKind; // 0 Magic Formula, 1 QSY1 = QSY2 = 0, 2 "TrqLoadVel"
    int RangeConsider;
    int RelaxWithRamp;
    T VXLOW, V0, invV0; // low-speed limit and reference speed [m/s]
    T R0, Width, RimRadius, RimWidth, AspectRatio;
    T muRoad;             // friction of the measurement surface [-]
    T NomPres, InflPres;  // [bar]
    T Cz, CzNom, Damping; // vertical stiffness (MF61 pressure corrected), as read [N/m]
    T Q_RE0, Q_V1, Q_V2, PFZ1, Q_FZ1, Q_FZ2, Q_FCX, Q_FCY;
    T BREFF, DREFF, FREFF;
    T Fz0, Fz0s; // "Vertical.FNOMIN" and FNOMIN * LFZO [N]
    T FLoadMax;
    T ALPMIN, ALPMAX, KPUMIN, KPUMAX, CAMMIN, CAMMAX, FZMIN, FZMAX, PRESMIN, PRESMAX;
    // scale factors
    T LFZO, LCX, LMUX, LEX, LKX, LHX, LVX, LGAX, LCY, LMUY, LEY, LKY, LKYC, LKZC, LHY, LVY, LGAY,
        LTR, LRES, LGAZ, LXAL, LYKA, LVYKA, LS, LSGKP, LSGAL, LGYR, LMX, LVMX, LMY, LMP;
    // pure slip
    T PCX1, PDX1, PDX2, PDX3, PEX1, PEX2, PEX3, PEX4, PKX1, PKX2, PKX3, PHX1, PHX2, PVX1, PVX2;
    T PPX1, PPX2, PPX3, PPX4;
    T PCY1, PDY1, PDY2, PDY3, PEY1, PEY2, PEY3, PEY4, PEY5;
    T PKY1, PKY2, PKY3, PKY4, PKY5, PKY6, PKY7, PPY1, PPY2, PPY3, PPY4, PPY5;
    T PHY1, PHY2, PHY3, PVY1, PVY2, PVY3, PVY4;
    T QBZ1, QBZ2, QBZ3, QBZ4, QBZ5, QBZ6, QBZ9, QBZ10, QCZ1;
    T QDZ1, QDZ2, QDZ3, QDZ4, QDZ6, QDZ7, QDZ8, QDZ9, QDZ10, QDZ11, PPZ1, PPZ2;
    T QEZ1, QEZ2, QEZ3, QEZ4, QEZ5, QHZ1, QHZ2, QHZ3, QHZ4;
    T QSX[15]; // QSX1 .. QSX14 at their numbers
    T PPMX1;
    // rolling resistance
    T QSY[9]; // QSY1 .. QSY8 at their numbers
    T RollPress, RollA, RollB, RollC, RollAlpha, RollBeta;
    // combined slip
    T RBX1, RBX2, RBX3, RCX1, RHX1, REX1, REX2;
    T RBY1, RBY2, RBY3, RBY4, RCY1, REY1, REY2, RHY1, RHY2, RVY1, RVY2, RVY3, RVY4, RVY5, RVY6;
    T SSZ1, SSZ2, SSZ3, SSZ4;
    // turn slip
    T PDXP1, PDXP2, PDXP3, PKYP1, PDYP1, PDYP2, PDYP3, PDYP4, PHYP1, PHYP2, PHYP3, PHYP4;
    T PECP1, PECP2, QDTP1, QCRP1, QCRP2, QBRP1, QDRP1, QDRP2;
    // relaxation and contact
    T PTX1, PTX2, PTX3, PTY1, PTY2, QTZ1, MBELT, PA1, PA2, Q_RA1, Q_RA2, a_min;
    T LongStiff, LatStiff, PCFX1, PCFX2, PCFX3, PCFY1, PCFY2, PCFY3;
    T vSwitch, vZero, tZero; // "RelaxL2T.*"
    // Terms of the equations that depend on the parameters alone, formed once at New.
    T Cx, Cy;         // shape factors PCX1 LCX and PCY1 LCY [-]
    T PKY1Fz0s;       // PKY1 Fz0s: cornering stiffness scale at nominal pressure [N/rad]
    T PKY2Fz0s;       // PKY2 Fz0s: load of its peak (MF52) [N]
    T RollPressPow;   // RollPress^RollAlpha of rolling resistance kind 2
    T SinHalfPiQDRP1; // sin(pi/2 QDRP1): the spin moment's peak divides by it [-]
};
using tMFPar = tMFParOf<double>;

// Operating point of one evaluation of the equations (after mirroring, relaxation, limits).
template <class T>
struct tMFInputOf {
    // Slip and inclination as the property files were fitted: the tangent of the side slip
    // angle and the sine of the inclination (the standard's alpha* and gamma*).
    T kappa;        // longitudinal slip [-]
    T alphaS;       // tan(side slip angle) [-]
    T gamma;        // inclination [rad] (the equations take its sine)
    T Fz;           // load [N]
    T dpi;          // relative pressure change (p - p0) / p0 [-]
    T p;            // inflation pressure [bar]
    T Omega;        // wheel speed [rad/s]
    T vx;           // longitudinal speed [m/s]
    T CP_Dist;      // wheel centre to contact point [m]
    T vBelt;        // rolling speed [m/s]
    T phit, phi;    // turn slip of the yaw rate, with camber [1/m]
    T psiDot;       // turn rate [rad/s]
    T a;            // contact half length [m]
    T epsGam1;      // (1 - eps_gamma) of the turn slip [-]
    T LMUXs, LMUYs; // friction scales corrected for the road friction [-]
    int calcMode;   // tTireCalcMode
    bool slopes;    // the lateral force's slope over the side slip is wanted (dFy_dalpha)
};
using tMFInput = tMFInputOf<double>;

// Results of one evaluation, and the state carried to the next.
template <class T>
struct tMFOutputOf {
    T Fx0, Fx, Fy0, Fy, Mx, My, Mz0, Mz; // [N], [Nm]
    T Dx, Dy;                            // peak values [N]
    T Kxk, Kya0;                         // slip stiffnesses [N], [N/rad]
    T Kya;                               // cornering stiffness with camber [N/rad]
    T dFx_dkappa; // slope of the combined Fx over the slip where it rises, else 0 [N]
    T dFy_dalpha; // slope of the combined Fy over tan(alpha) at the slip, if wanted, else 0 [N]
    T vRoll;      // rolling speed of rolling resistance kind 2 [km/h]
};
using tMFOutput = tMFOutputOf<double>;

// Turn slip state: the integrated turn slip and the spin moment factor of the last cycle.
template <class T>
struct tMFTurnStateOf {
    T phiI;  // integrated turn slip [1/m]
    T zeta8; // spin moment factor of the last cycle [-] (0 before the first)
};
using tMFTurnState = tMFTurnStateOf<double>;

struct tMagicFormula {
    tTireHead Head;   // first, as in every tire instance
    int PropFile;     // 1: parameters came from "AdamsPropertyFile"
    char *PropPath;   // own copy of the resolved property file path, or NULL
    int64_t PropTime; // modification time of that file at creation
    int Mirror;       // 1: lateral quantities mirrored ("Side")
    tMFPar P;         // constant during the run
    double Re;        // effective rolling radius [m]
    double ROmega;    // free radius [m]
    double rho;       // MF61 radial deflection [m]
    double Fz;        // load used [N]
    double Press;     // inflation pressure [bar]: the quantity "Press", may be set from outside
    double a;         // contact half length [m]
    double Slip[4];   // filtered kappa, alpha, phit, phi of the relaxation
    tMFOutput Out;    // last cycle's forces, moments, peaks and slip stiffnesses
    tMFTurnState Turn;
};

// Reads the parameters of one kind from inf into p; tireText heads the messages. 0, or -1 when
// a read or a check failed (every problem logged), -2 for a wrong "Model.FITTYP".
int magicFormula_ReadPar(tInfo *inf, tMFPar *p, int fitType, int tireNo, const char *tireText);

// The force and moment equations at one operating point; turn carries
// the turn slip state (used and updated only with use digit 5). Allocates nothing.
void magicFormula_Forces(const tMFPar *p, const tMFInput *in, tMFTurnState *turn, double dt,
                         tMFOutput *out);

// ---- two tires side by side ----

// The parameters of two tires in the lanes of their pair: lane 0 those of a, lane 1 those of b,
// the settings that choose the equations' terms (FitType, UseDigit, RollKind) a's, which the
// pair's tires share.
typedef tMFParOf<tVecMathD2> tMFPair;
// Whether a and b may share a pair.
bool magicFormula_Pairs(const tMFPar *a, const tMFPar *b);
void magicFormula_PairPar(const tMFPar *a, const tMFPar *b, tMFPair *pair);
// magicFormula_Forces of the two tires of pair, in[0], turn[0], out[0] of a, the others of b,
// lane by lane bit for bit what magicFormula_Forces gives each (both inputs of one calc mode).
// The outputs magicFormula_Forces leaves as they were stay so here too. Allocates nothing.
void magicFormula_ForcesPair(const tMFPair *pair, const tMFInput *const in[2],
                             tMFTurnState *const turn[2], double dt, tMFOutput *const out[2]);

// The kinds' operations on several tires together (Tire_Batch of their class description):
// the tires paired as their order and settings allow, the rest alone.
extern const tTireBatchOps MagicFormula_BatchOps;

// Kind operations (the model class's slots).
void *MagicFormula_New_52(tInfo *inf, const char *dir, int tireNo, int side, int twin);
void *MagicFormula_New_61(tInfo *inf, const char *dir, int tireNo, int side, int twin);
int MagicFormula_Calc(void *inst, tTireIF *tif, double dt);
void MagicFormula_Delete(void *inst);
void MagicFormula_DeclQuants(void *inst);
int MagicFormula_ParamsChanged(void *inst);
