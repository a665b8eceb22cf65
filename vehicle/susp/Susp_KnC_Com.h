// Compliance kinds of model class 56 whose coefficients do not depend on the force itself:
// "Dummy", "SetZero", "CoeffConstFr1/Fr2" and "CoeffLinFr1/Fr2" (also "Coeff1DFr1/Fr2"). Their
// records, registration, the entry points of the mapping-file reader, and the two rules every
// compliance kind shares: the output lag and the rotation-order conversion of angle entries.
// New at test-run start; Calc per cycle allocates nothing.
#pragma once

#include "vehicle/susp/Susp_KnC.h"

struct tLinMap;

// ---- what every compliance kind shares ----

// Wrench components of one side, the columns of the coefficient tables: force x, y, z and torque
// x, y, z on the wheel carrier, the damper force.
enum {
    SuspComW_FrcX = 0,
    SuspComW_FrcY,
    SuspComW_FrcZ,
    SuspComW_TrqX,
    SuspComW_TrqY,
    SuspComW_TrqZ,
    SuspComW_FrcDamp,
    SuspComW_n
};
static_assert((int)SuspComW_n == (int)SuspKnC_nWrench,
              "the columns of the preparation's mirror signs");

// Time constant of the lag every compliance output passes through [s].
constexpr double SuspKnC_Com_LagTime = 0.01;

// Weight of the new target in one lag step of dt > 0 (implicit first-order lag).
inline double Susp_KnC_Com_LagFac(double dt)
{
    return dt / (dt + SuspKnC_Com_LagTime);
}

// Replaces the angles r = (rx, ry, rz) of the rotation Rz(rz)·Ry(ry)·Rx(rx) by those of the
// same rotation in the order Rz·Rx·Ry.
void Susp_KnC_Com_RotZYX2ZXY(double r[3]);

// ---- "Dummy": adds nothing ----

struct tSuspKnC_ComDummy {
    int SuspNo; // suspension number of the side
};

// ---- "SetZero": cancels chosen compliance coordinates ----

struct tSuspKnC_ComSetZero {
    int nIdx;           // number of coordinates to cancel
    int Idx[SuspKin_n]; // their indices, in the order given
};

// ---- "CoeffConstFr1", "CoeffConstFr2": constant compliance matrix ----

// Also built by the mapping-file reader.
struct tSuspKnC_ComCoeffConst {
    // What the cycle reads first and together: the lag states and the non-zero coefficients,
    // gathered from Coeff whenever the lag is reset (a Calc with dt <= 0) or before the first
    // step. The cycle multiplies only these, in row and column order, which sums exactly what
    // the full rows sum for a finite wrench.
    double State[6];                         // lag states of the rows tx .. rz [m, rad]
    int Gathered;                            // 1 once NZ reflects Coeff
    int nNZ[6];                              // non-zero entries of each row tx .. rz
    unsigned char NZCol[6 * 2 * SuspComW_n]; // their columns, ascending, row after row
    double NZ[6 * 2 * SuspComW_n];           // their coefficients, row after row
    double Coeff[SuspKin_n][2 * SuspComW_n]; // d(coordinate)/d(component): columns 0..6 own side,
                                             // 7..13 opposite side [m/N, m/Nm, rad/N, rad/Nm]
};

// ---- "CoeffLinFr1", "CoeffLinFr2": coefficients over the compression ----

// One wrench component of the own side with its coefficients over the compression.
struct tSuspKnC_ComCoeffLinTerm {
    int Wrench;              // component 0..6 of the own side
    tLinMap *Map;            // coefficients per selected coordinate over q0 (owned)
    double State[SuspKin_n]; // lag state per selected coordinate
};

struct tSuspKnC_ComCoeffLin {
    int nTerm;                                 // terms in use, 0..7
    int nOut;                                  // selected coordinates, 0..10
    int OutIdx[SuspKin_n];                     // their indices, tx first
    tSuspKnC_ComCoeffLinTerm Term[SuspComW_n]; // the terms in the order of the components
};

// ---- "Displace1DFr1/Fr2" (also "DisplaceLinearFr1/Fr2", "DisplaceLinFr1/Fr2"): displacements
// piecewise linear over one wrench component ----

struct tSuspKnC_ComDisplaceLin {
    int nOut;                // selected coordinates
    int OutIdx[SuspKin_n];   // their indices, in index order
    int Wrench;              // argument component 0 .. 6
    int Opp;                 // 1: the component of the opposite side
    tLinMap *Map;            // one output per selected coordinate over the argument (owned)
    double State[SuspKin_n]; // lag states
};

// ---- "Displace2DFr1/Fr2": displacements bilinear over two arguments ----

struct tLinMap2D;
struct tSuspKnC_ComDisplace2D {
    int ArgMode;             // 0 (compression, force), 1 (steering, force), 2 (own, opposite force)
    int nOut;
    int OutIdx[SuspKin_n];
    int Wrench;              // component 0 .. 6
    int Opp;                 // modes 0, 1: the force of the opposite side
    int ArgSteer;            // 1: the first argument is the steering coordinate
    int ArgComp;             // 1: the first argument is the compression
    tLinMap2D *Map;          // first argument on axis 1, second on axis 2 (owned)
    double State[SuspKin_n];
};

// ---- registration (class 56) ----

int KnC_Register_Com_Dummy(void);          // "Dummy"
int KnC_Register_Com_SetZero(void);        // "SetZero"
int KnC_Register_Com_CoeffConst_Fr1(void); // "CoeffConstFr1"
int KnC_Register_Com_CoeffConst_Fr2(void); // "CoeffConstFr2"
int KnC_Register_Com_CoeffLin_Fr1(void);   // "CoeffLinFr1" and "Coeff1DFr1"
int KnC_Register_Com_CoeffLin_Fr2(void);   // "CoeffLinFr2" and "Coeff1DFr2"
int KnC_Register_Com_DisplaceLin_Fr1(void); // "DisplaceLinFr1", "DisplaceLinearFr1", "Displace1DFr1"
int KnC_Register_Com_DisplaceLin_Fr2(void); // "DisplaceLinFr2", "DisplaceLinearFr2", "Displace1DFr2"
int KnC_Register_Com_Displace2D_Fr1(void);  // "Displace2DFr1"
int KnC_Register_Com_Displace2D_Fr2(void);  // "Displace2DFr2"

// ---- entry points of the mapping-file reader ----

// New zero-filled model (coefficients and lag states 0); NULL when memory runs out. Freed by
// the kind's Delete.
tSuspKnC_ComCoeffConst *KnC_Com_CoeffConstFri_Init(void);
// Multiplies the coefficients of the rows tx .. rz (all when row < 0, only row when
// 0 <= row < 6, none otherwise) by prep's mirror signs: the own columns when own != 0, the
// opposite columns when opp != 0. second is not used (callers pass the model again).
void KnC_Com_CoeffConstFri_Mirror(tSuspKnC_ComCoeffConst *model, tSuspKnC_ComCoeffConst *second,
                                  int own, int opp, const tSuspKnC_Prep *prep, int row);

// ---- shared by the coefficient kinds' New ----

// Columns of a coefficient table: "Data.Name" under the parameter prefix names one column per
// word; a word that names a coordinate selects it for that column.
struct tSuspKnC_ComColumns {
    int nCol;                 // words in "Data.Name"
    int Col[SuspKin_n];       // column of each coordinate, -1 when not selected
    double FrcFac[SuspKin_n]; // factor of each coordinate for force components
    double TrqFac[SuspKin_n]; // ... for torque components
};

// Reads "Data.Name" under pre into c; logs "%s: No coordinate selected, key '%s'" with msgPre
// when no word names a coordinate. 0 or -1 (that error).
int suspKnCCom_ReadColumns(tInfo *inf, const char *pre, const char *msgPre, tSuspKnC_ComColumns *c);
// Reads "Frc.Fac2SI" and "Trq.Fac2SI" under pre as one row of c->nCol values; a table of several
// rows logs "%s: Wrong number of values, key '%s'" and is ignored.
void suspKnCCom_ReadFactors(tInfo *inf, const char *pre, const char *msgPre,
                            tSuspKnC_ComColumns *c);
// Name of wrench component w of the own (opp 0) or opposite side ("Frc.x" .. "FrcDamp",
// "FrcOpp.x" .. "FrcDampOpp"); "" outside 0..6.
const char *suspKnCCom_WrenchName(int w, int opp);
// 1 for the torque components 3..5, else 0.
inline int suspKnCCom_IsTrq(int w)
{
    return w >= SuspComW_TrqX && w <= SuspComW_TrqZ;
}
// Sum of the parameter-read and log error counts: New notes it and compares.
int suspKnCCom_ErrCount(void);
