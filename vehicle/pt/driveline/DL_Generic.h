// Building blocks of the generic driveline kinds: differentials with locking couplings, the
// hang-on coupling, flexible shafts, the drive-axle solver, the wheels' brake step and
// integration, wheel torque losses, support torques, the registration of shaft degrees of
// freedom and the search for a stable sub-step rate; all state in the one instance
// MyDLGeneric. Main thread at creation; per sub-step no allocation.
#pragma once

#include "core/rt/Model.h"
#include "vehicle/pt/driveline/PT_Generic.h"
#include "vehicle/pt/frame/PowerTrain_Internal.h"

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
    double IyyTire; // the share of Iyy_eff that stands for the tire's fall of torque with speed
};
// The power of a wheel's spin inertia, with the inertia J of what turns with it: the share of
// Iyy_eff that stands for the tire's torque in the step is not the wheel's but the tire's,
// which books it.
inline double DL_WheelInertPower(const tDLWheel &w, double rotv, double J = 0)
{
    return w.rota * (w.Iyy_eff - w.IyyTire + J) * rotv;
}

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
    bool Braking; // a wheel has a brake torque, set with the tire torques' take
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
// The class's configuration export (an FMU in place of a coupling kind): CplType from
// "<prefix>.CplType"; 0, or -1 when an error was logged.
int Coupling_GetCfgOutIF(tInfo *inf, tDLCplCfgIF *cfg, const char *fmuName, const char *prefix);
int PTGenCpl_Register_Visco(void);
int PTGenCpl_Register_Locked(void);
int PTGenCpl_Register_DVA_Locked(void);
int PTGenCpl_Register_TrqSensing(void);
int PTGenCpl_Register_TrqVec(void);
int iGetHangOn(tInfo *inf, tDLHangOn *h, int pos, const char *prefix);
void Shaft_New(tInfo *inf, tDLShaft *s, const char *prefix);
int DriveAxle_New(tInfo *inf, tDLDriveAxle *a, const char *prefix, int pos, int flex, int withDiff);
void TrqLoss_New(tInfo *inf, tDLTrqLoss *l, const char *prefix);
// The efficiency applies where power flows from the input to the outputs, its inverse where the
// outputs drive the input: by the input torque's sign, and in reverse (the input turning
// backwards faster than 0.1 rad/s) by the opposite sign, so that reversing loses power as
// driving forward does. Near standstill the torque's sign decides (a held car, a park lock).
// Inline, as every axle asks it each sub-step.
inline double Diff_Eta(const tDLDiff *d)
{
    const bool driving = d->rotv_in < -0.1 ? d->Trq_in_tot <= 0 : d->Trq_in_tot >= 0;
    return driving ? d->Eta : 1 / d->Eta;
}
void CDiff_UpdateGear(tDLDiff *d);
void CDiff_GetOutput(tDLDiff *d, double T_in, double J_in, double dw, double *TA, double *TB,
                     double *JA, double *JB);
void Coupling_CalcTrq(tDLDiff *d, double dt);
void Coupling_CalcStickSlip(tDLDiff *d, double dT);

// What a branch of a centre differential opposes to it, referred to the differential's output:
// the inertia J and the load torque Tau of the branch's wheels and parts.
struct tDLBranch {
    double J, Tau;
};
// A branch of one rigid axle differential A on wheels a, a+1 (outer torques S), behind the
// output inertia Jout of the centre differential.
inline tDLBranch DL_AxleBranch(const tDLDriveAxle &A, const tDLGeneric &g, const double *S, int a,
                               double Jout)
{
    const tDLDiff &D = A.Diff;
    return {(g.Wheel[a].Iyy_eff + g.Wheel[a + 1].Iyy_eff + D.I_outA + D.I_outB) / D.i2 + Jout +
                D.I_in_eff,
            (S[a] + S[a + 1]) / D.i};
}
// Twice the torque that must move from the rear to the front output so that both branches
// accelerate alike: the locking torque of a stuck coupling.
inline double DL_LockTorque(tDLBranch F, tDLBranch R, double TF, double TR)
{
    const double a = (TF + TR + F.Tau + R.Tau) / (F.J + R.J);
    return 2 * (a * F.J - TF - F.Tau);
}
// The centre-differential step: the outputs (TF, TR, JF, JR) of X for the input torque Tin and
// input-side inertia Jin at the branches' speed difference dw, with the coupling's torque moved
// between them. A lockable coupling decides stick or slip on lock(TF, TR, JF, JR); without one
// the total input torque is low-passed when filter is set (rigid branches).
template <class Lock>
inline void DL_CentreDiffStep(tDLDiff *X, double Tin, double Jin, double dw, double dt, bool filter,
                              Lock lock, double *TF, double *TR, double *JF, double *JR)
{
    CDiff_GetOutput(X, Tin, Jin, dw, TF, TR, JF, JR);
    Coupling_CalcTrq(X, dt);
    if (X->Cpl.Cfg.CplType == DLCplType_Lockable) {
        Coupling_CalcStickSlip(X, lock(*TF, *TR, *JF, *JR));
    } else if (filter) {
        X->Trq_in_tot = X->Trq_in_tot_last + 0.1 * (X->Trq_in_tot - X->Trq_in_tot_last);
        X->Trq_in_tot_last = X->Trq_in_tot;
    }
    *TF -= X->Trq_Cpl2B / 2;
    *TR += X->Trq_Cpl2B / 2;
}
void HangOn_CalcStickSlip(tDLHangOn *h, double dT);
// Whether the driveline integrates: forced, in a model check, or while the simulation runs.
// The drivelines take it once per sub-step and hand it to their axle and shaft steps (active).
inline bool DL_IntegrationActive(int forceIntegration)
{
    return forceIntegration != 0 || pt_ModelCheckOn() != 0 || pt_SimRunning();
}
// The torque of a differential's coupling kind with the sign rule of the passive types, its
// inputs (the cage torque and the speed difference) given to the kind here.
void DL_CouplingKindTorque(tDLDiff *d, double dt);
// Torque of the differential's coupling: none without a coupling kind.
inline void DL_CouplingTorque(tDLDiff *d, double dt)
{
    if (d->Cpl.Desc.Calc == nullptr) {
        d->Trq_Cpl2B = 0;
        return;
    }
    DL_CouplingKindTorque(d, dt);
}
// The two wheels of an axle as its step reads and writes them (k 0 left, 1 right): their angle
// and speed at the step's start, outer torque Q and inertia J; the step hands each its
// acceleration and drive torque (out) and, rigid, its angle and speed at the step's end (end).
// In an axle record: its wheel fields, the step's end kept there.
struct tDLAxleRecWheels {
    tDLAxleIO *X;
    double rot(int k) const { return k ? X->rot_R : X->rot_L; }
    double rotv(int k) const { return k ? X->rotv_R : X->rotv_L; }
    double Q(int k) const { return k ? X->TrqWhl_R : X->TrqWhl_L; }
    double J(int k) const { return k ? X->IyyWhl_R : X->IyyWhl_L; }
    void out(int k, double rota, double trq) const
    {
        (k ? X->rota_R : X->rota_L) = rota;
        (k ? X->Trq_Drive_R : X->Trq_Drive_L) = trq;
    }
    void end(int k, double rot, double rotv) const
    {
        (k ? X->rot_R : X->rot_L) = rot;
        (k ? X->rotv_R : X->rotv_L) = rotv;
    }
};
// In place: the wheels a, a + 1 of the driveline f and of w with their outer torques S. Their
// angles and speeds move with the wheel integration, so the step's end is not kept.
struct tDLInPlaceWheels {
    tPTDriveLineIF *f;
    tDLWheel *w;
    const double *S;
    int a;
    double rot(int k) const { return f->WheelOut[a + k].rot; }
    double rotv(int k) const { return f->WheelOut[a + k].rotv; }
    double Q(int k) const { return S[a + k]; }
    double J(int k) const { return w[a + k].Iyy_eff; }
    void out(int k, double rota, double trq) const
    {
        w[a + k].rota = rota;
        f->WheelOut[a + k].Trq_Drive = trq;
    }
    void end(int, double, double) const {}
};

// The axle step on the wheels W, with flexible half shafts (flex) or not, with a differential
// (diff) or driven side by side through X's Trq_L/Trq_R, its sides accelerated only while the
// driveline integrates (active, DL_IntegrationActive); X takes the outputs the drivelines
// read, its power terms (inertia, shafts, springs) only with power: the drivelines read them
// only while the power flow is on. The differential's powers in and out (quantities) and its
// loss (a power term) come in every step.
template <class W>
void DL_AxleStep(tDLDriveAxle *A, tDLAxleIO *X, const W &wh, bool flex, bool diff, bool active, double dt,
                 bool power)
{
    tDLDiff &D = A->Diff;
    tDLShaft &SL = A->HalfShaftL, &SR = A->HalfShaftR;
    // The sides' speeds at the step's start: flexible, the half shafts' own; rigid, the
    // wheels' (the half shafts of a rigid axle have no state of their own and are not kept).
    const double wL = flex ? SL.qp : wh.rotv(0);
    const double wR = flex ? SR.qp : wh.rotv(1);
    double T_out = 0, T_L, T_R;
    if (diff) {
        D.drotvAB_last = D.drotvAB;
        D.drotvAB = wL - wR;
        D.Trq_Input = X->Trq_in;
        D.Trq_in_tot = X->Trq_in + D.Trq_in_ext;
        T_out = D.Trq_in_tot * Diff_Eta(&D) * D.i;
        // The side gears' torques take the coupling's torque of the step before.
        T_L = (T_out - D.Trq_Cpl2B) / 2;
        T_R = (T_out + D.Trq_Cpl2B) / 2;
    } else {
        T_L = X->Trq_L;
        T_R = X->Trq_R;
    }
    double Tsh_L, Tsh_R;
    if (flex) {
        SL.dq = SL.q - wh.rot(0);
        SL.dqp = SL.qp - wh.rotv(0);
        SL.Trq_c = SL.c * SL.dq;
        SL.Trq_k = SL.k * SL.dqp;
        Tsh_L = SL.Trq_c + SL.Trq_k;
        SR.dq = SR.q - wh.rot(1);
        SR.dqp = SR.qp - wh.rotv(1);
        SR.Trq_c = SR.c * SR.dq;
        SR.Trq_k = SR.k * SR.dqp;
        Tsh_R = SR.Trq_c + SR.Trq_k;
        SL.Trq_sd = Tsh_L;
        SR.Trq_sd = Tsh_R;
    } else {
        Tsh_L = T_L;
        Tsh_R = T_R;
    }
    const double Q_L = flex ? -Tsh_L : wh.Q(0);
    const double Q_R = flex ? -Tsh_R : wh.Q(1);
    const double J_L = SL.I + (diff ? D.I_outA : X->Inert_L);
    const double J_R = SR.I + (diff ? D.I_outB : X->Inert_R);
    const double JL = flex ? J_L : J_L + wh.J(0);
    const double JR = flex ? J_R : J_R + wh.J(1);
    double aL, aR, H = 0, G = 0;
    if (diff) {
        DL_CouplingTorque(&D, dt);
        if (D.Cpl.Cfg.CplType == DLCplType_Lockable) Coupling_CalcStickSlip(&D, Q_R - Q_L);
        const double J_all = D.i2 * (X->Inert_in + D.I_in_eff) + JL + JR;
        H = (T_out + Q_L + Q_R) / J_all;
        G = (Q_R - Q_L + D.Trq_Cpl2B) / (JL + JR);
        aL = H - G;
        aR = H + G;
    } else {
        aL = (Q_L + T_L) / JL;
        aR = (Q_R + T_R) / JR;
    }
    if (!active) aL = aR = 0;
    if (flex) {
        SL.qpp = aL;
        SR.qpp = aR;
    }
    // The sides' angles and speeds at the step's end: rigid, the wheels' as the wheel
    // integration gives them (read here, after the coupling's step, as the wheel records
    // hold them); flexible, the half shafts' own.
    double phiL, phiR, vL, vR, rotaL, rotaR;
    if (!flex) {
        rotaL = aL;
        rotaR = aR;
        vL = wh.rotv(0) + dt * aL;
        phiL = wh.rot(0) + dt * vL;
        vR = wh.rotv(1) + dt * aR;
        phiR = wh.rot(1) + dt * vR;
        wh.end(0, phiL, vL);
        wh.end(1, phiR, vR);
    } else {
        SL.qp += dt * aL;
        SL.q += dt * SL.qp;
        SR.qp += dt * aR;
        SR.q += dt * SR.qp;
        rotaL = (wh.Q(0) + Tsh_L) / wh.J(0);
        rotaR = (wh.Q(1) + Tsh_R) / wh.J(1);
        if (!active) rotaL = rotaR = 0;
        phiL = SL.q;
        phiR = SR.q;
        vL = SL.qp;
        vR = SR.qp;
    }
    wh.out(0, rotaL, Tsh_L);
    wh.out(1, rotaR, Tsh_R);
    if (diff) {
        // The input's angle and speed from the sides', the support torque of the output
        // torque, the power through the differential and, with power, its sides' inertia power
        // at the mean acceleration H and the half difference G.
        D.rot_in = X->rot_in = D.i / 2 * (phiL + phiR);
        D.rotv_in = X->rotv_in = D.i / 2 * (vL + vR);
        X->Trq_Supp = -T_out;
        D.PwrI = D.rotv_in * X->Trq_in;
        D.PwrO = T_L * vL + T_R * vR;
        X->PwrLoss = D.PwrI - D.PwrO;
        if (power) {
            const double J_io = D.i2 * (X->Inert_in + D.I_in_eff) + J_L + J_R;
            X->PwrInert = J_io * H / 2 * (vL + vR) - vL * G * J_L + G * vR * J_R;
        }
    } else {
        // The shafts' ends: rigid, the wheels' at the step's start.
        X->rotSh_L = flex ? SL.q : wh.rot(0);
        X->rotvSh_L = flex ? SL.qp : wL;
        X->rotSh_R = flex ? SR.q : wh.rot(1);
        X->rotvSh_R = flex ? SR.qp : wR;
        X->Trq_Supp = -T_L - T_R;
        if (power) X->PwrInert = aL * vL * J_L + aR * vR * J_R;
    }
    if (power) {
        X->PwrShafts = Tsh_L * SL.dqp + Tsh_R * SR.dqp;
        X->PwrSpring = SL.dqp * SL.Trq_c + SR.dqp * SR.Trq_c;
    }
}

void DriveAxle_Calc(tDLDriveAxle *a, tDLAxleIO *x, int forceIntegration, double dt);
// The axle step on the wheels left and left + 1 of f and w in place (x's wheel fields are not
// used); x's power terms (PwrInert, PwrShafts, PwrSpring) only while the power-flow terms are
// booked (pt_PowerTerms), the differential's powers and loss in every step.
double DriveAxleWrap_Calc(tDLDriveAxle *a, tDLAxleIO *x, tPTDriveLineIF *f, tDLWheel *w, int left,
                          const double *S, bool active, double dt);
void DriveShaft_Calc(tDLShaft *s, bool active, double dt, double T, double J, double phiB,
                     double wB);
// `active` is whether the drive integrates in this sub-step; a force flag (an int) in its place
// would convert to it without a word, so that call does not compile.
double DriveAxleWrap_Calc(tDLDriveAxle *a, tDLAxleIO *x, tPTDriveLineIF *f, tDLWheel *w, int left,
                          const double *S, int active, double dt) = delete;
void DriveShaft_Calc(tDLShaft *s, int active, double dt, double T, double J, double phiB,
                     double wB) = delete;
// The wheels' brake torques and outer torques S of the step. The wheels' inertias and whether
// one brakes are set in the first step after the tire torques were taken (f->Time_T2W 0).
void DL_Wheels_UpdateTrq(tPTDriveLineIF *f, tDLGeneric *g, double *S, double dt);
void Integrate_Wheel(tDLGeneric *g, tPTDriveLineIF *f, double dt);
// TrqLoss_Calc of an active loss.
void DL_TrqLossActive_Calc(tDLTrqLoss *l, double w);
// The wheel's torque loss at speed w; nothing when the loss is off.
inline void TrqLoss_Calc(tDLTrqLoss *l, double w)
{
    if (l->Active) DL_TrqLossActive_Calc(l, w);
}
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
// The model-check report lines of an axle differential and of a centre differential.
void DL_WriteAxleDiff(FILE *f, const char *name, const tDLDiff &d);
void DL_WriteCentreDiff(FILE *f, const char *name, const tDLDiff &c);
void HangOn_DeclQuants(const char *prefix, tDLHangOn *h);
void DriveLine_Gen_AddQuants(tDLGeneric *g);
void DriveLine_Gen_Delete(void *instance);
// The end of a New of a kind built on MyDLGeneric: the sub-step search with the kind's
// integration forced (*forceIntegration 1 meanwhile), then the error count noted at the start
// (err0); MyDLGeneric, or NULL with it deleted.
void *DriveLine_Gen_FinishNew(tInfo *inf, int *forceIntegration, tDriveLineCalc *calc, int err0);
// Registers a driveline kind built on MyDLGeneric (Delete DriveLine_Gen_Delete, parameters
// never checked for changes).
int DriveLine_Gen_Register(const char *name, tDriveLineNew *fnew, tDriveLineCalc *calc,
                           void (*declQuants)(void *), tKindModelCheck *modelCheck,
                           tDriveLinePreSim *preSim);
