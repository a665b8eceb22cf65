// Building blocks of the generic driveline kinds: differentials with locking couplings, the
// hang-on coupling, flexible shafts, the drive-axle solver, the wheels' brake step and
// integration, wheel torque losses, support torques, the registration of shaft degrees of
// freedom and the search for a stable sub-step rate; all state in the one instance
// MyDLGeneric. Main thread at creation; per sub-step no allocation.
#pragma once

#include "core/rt/Model.h"
#include "vehicle/pt/PT_Generic.h"
#include "vehicle/pt/PowerTrain_Internal.h"

struct tInfo;

// Coupling positions.
enum {
    DLCpl_FDiff = 1,
    DLCpl_RDiff = 2,
    DLCpl_CDiff = 3,
    DLCpl_RDiff2 = 4,
    DLCpl_FDiff2 = 5,
    DLCpl_RDiff3 = 6,
    DLCpl_RDiff4 = 7,
    DLCpl_HangOn = 8,
    DLCpl_CDiffF = 9,
    DLCpl_CDiffR = 10
};
// Coupling types.
enum { DLCplType_Unknown = 0, DLCplType_NotLockable = 1, DLCplType_Lockable = 2, DLCplType_FullyActive = 3 };

struct tDLCplCfgIF {
    int CplPos;
    int CplType;
};
struct tPTGenCouplingIF {
    tDLCplCfgIF *CfgIF;
    double Trq_Ext2Cage; // in: torque on the cage [Nm]
    double drotv_A2B;    // in: speed difference A - B [rad/s]
    double Trq_A2B;      // out: coupling torque from A to B [Nm]
};
typedef void *tCouplingNew(tInfo *, tDLCplCfgIF *, const char *kindKey, const char *name);
typedef int tCouplingCalc(void *, tPTGenCouplingIF *, double);

struct tDLCoupling {
    tDLCplCfgIF Cfg;
    tPTGenCouplingIF IF;
    tModelClassDesc Desc;
    void *Handle;
};

struct tDLDiff {
    double i, i2;
    int TrqVecSplit, GearValid, CplMounting, GearNo, nGears;
    double i_in2cent[4], EtaTab[4];
    double TrqRatio_front, i_cent2front, i_cent2rear, i_front2rear;
    double I_Cage, I_in, I_in_eff, I_outA, I_outB;
    tDLCoupling Cpl;
    double k, MountFac;
    char Stick;
    double Trq_Input, Trq_in_ext, Trq_in_tot, Trq_in_tot_last, Trq_Cpl2B;
    double rot_in, rotv_in, drotvAB, drotvAB_last, Eta;
    double PwrI, PwrO;
};

struct tDLHangOn {
    char Stick, open;
    double rotv_open;
    double i, i2, I_in, I_out;
    tDLCoupling Cpl;
    double k, drotv_Diff2o, drotv_Diff2o_last, Trq_Cpl2B, Trq_Cpl2B_filt, rotv;
    double PwrI, PwrO;
};

struct tDLShaft {
    double I, c, k;
    double dq, dqp, Trq_c, Trq_k, Trq_sd;
    double qpp, qp, q;
};

struct tDLDriveAxle {
    int Flex, HasDiff;
    tDLDiff Diff;
    tDLShaft HalfShaftL, HalfShaftR;
    tDLShaft DriveShaft; // the axle's drive shaft ("<axle>.DriveShaft")
};

struct tDLTrqLoss {
    int Active;
    double OmegaLim, Coeff_A, Coeff_B, Coeff_C, Trq;
};

struct tDLWheel {
    double Iyy, Iyy_eff, rota;
};

struct tDLGeneric {
    int nWheel, nAxle, FlexShaft, TrqExt2DiffOn, TrqExt2WheelOn;
    int AxleKind[4], AxleDrvSrc[4], AxleDrvSrcLR[4][2];
    double Trq_SuppF, Trq_SuppR, Trq_SuppEng[2];
    tDLDriveAxle FDiff, FDiff2, RDiff, RDiff2;
    tDLDriveAxle *Axle[4];
    tDLDiff CDiff, CDiffF, CDiffR;
    tDLHangOn HangOn;
    tDLTrqLoss TrqLoss[4];
    tDLWheel Wheel[PT_nWheelMax];
};
extern tDLGeneric MyDLGeneric;

struct tDLAxleIO {
    double Trq_in, Inert_in, Trq_L, Trq_R, Inert_L, Inert_R, TrqWhl_L, TrqWhl_R, IyyWhl_L, IyyWhl_R;
    double rot_L, rotv_L, rot_R, rotv_R;
    double rot_in, rotv_in, rotSh_L, rotvSh_L, rotSh_R, rotvSh_R;
    double Trq_Drive_L, Trq_Drive_R, rota_L, rota_R, Trq_Supp;
    double PwrLoss, PwrShafts, PwrInert, PwrSpring;
};

int iGetDiff(tInfo *inf, tDLDiff *d, int pos, const char *prefix);
int Coupling_New(tInfo *inf, const char *name, tDLCoupling *c, int pos, const char **kindName);
int iGetHangOn(tInfo *inf, tDLHangOn *h, int pos, const char *prefix);
void Shaft_New(tInfo *inf, tDLShaft *s, const char *prefix);
int DriveAxle_New(tInfo *inf, tDLDriveAxle *a, const char *prefix, int pos, int flex, int withDiff);
void TrqLoss_New(tInfo *inf, tDLTrqLoss *l, const char *prefix);
// Inline, as every axle asks it each sub-step.
inline double Diff_Eta(const tDLDiff *d)
{
    return d->Trq_in_tot >= 0 ? d->Eta : 1 / d->Eta;
}
void CDiff_UpdateGear(tDLDiff *d);
void CDiff_GetOutput(tDLDiff *d, double T_in, double J_in, double dw, double *TA, double *TB,
                     double *JA, double *JB);
void Coupling_CalcTrq(tDLDiff *d, double dt);
void Coupling_CalcStickSlip(tDLDiff *d, double dT);
void HangOn_CalcStickSlip(tDLHangOn *h, double dT);
bool DL_IntegrationActive(int forceIntegration);
void DriveAxle_Calc(tDLDriveAxle *a, tDLAxleIO *x, int forceIntegration, double dt);
// DriveAxle_Calc between the wheels left and left + 1 of f and w; x's power terms (PwrInert,
// PwrShafts, PwrSpring) only while the power-flow terms are booked (pt_PowerTerms).
double DriveAxleWrap_Calc(tDLDriveAxle *a, tDLAxleIO *x, tPTDriveLineIF *f, tDLWheel *w, int left,
                          const double *S, int forceIntegration, double dt);
void DriveShaft_Calc(tDLShaft *s, int forceIntegration, double dt, double T, double J, double phiB,
                     double wB);
void DL_Wheels_UpdateTrq(tPTDriveLineIF *f, tDLGeneric *g, double *S, double dt);
void Integrate_Wheel(tDLGeneric *g, tPTDriveLineIF *f, double dt);
void TrqLoss_Calc(tDLTrqLoss *l, double w);
void TrqSupp_Calc(tDLGeneric *g, tPTDriveLineIF *f);
// Inline, as each sub-step starts with it.
inline void Supp2Bdy_Reset(void)
{
    tPowerTrainIF &f = PowerTrain.IF;
    for (int k = 0; k < 3; k++) f.Trq_Supp2Bdy1[k] = f.Trq_Supp2Bdy1B[k] = f.Trq_Supp2BdyEng[k] = 0;
    if (pt_PowerTerms()) PowerDelta.PT.Inert = 0;
}
void Supp2Bdy_AddTrq(int code, const double e[3], double T);
// The support-torque vector of PowerTrain.IF that a mounting code acts on.
double *Supp2Bdy_Target(int code);
void Calc_Supp2Bdy_Trq(void);
// Calc_Supp2Bdy_Trq onto the targets of the engine's and the gear box's mountings, found once
// per cycle.
void Calc_Supp2Bdy_TrqTo(double *engine, double *gearBox);
void DriveLine_AddDof(tPTGeneric *pt, double *q, double *qp, double *qpp);
int DriveLine_Gen_GetOSRate(tInfo *inf, tDLGeneric *g, tPTGeneric *pt, tDriveLineCalc *calc);
void Diff_DeclQuants(const char *prefix, tDLDiff *d);
void HangOn_DeclQuants(const char *prefix, tDLHangOn *h);
void DriveLine_Gen_AddQuants(tDLGeneric *g);
void DriveLine_Gen_Delete(void *instance);
