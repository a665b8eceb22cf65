// Car driveline kinds of class 9, fixed arrangements of the generic building blocks for two
// axles: "GenFront" (front drive), "GenRear"/"Gen4x2" (rear drive through a propeller shaft),
// "Gen2p2Front" and "Gen2p2Rear" (with a hang-on coupling to the other axle), "Gen4WD"/"Gen4x4"
// (centre differential) and the template "Dummy". Main thread at creation; Calc every
// sub-step without allocation.
#include "vehicle/pt/driveline/DL_Generic.h"

#include "core/dict/DataDict.h"
#include "core/rt/InfoUtils.h"
#include "core/rt/Log.h"
#include "core/rt/SimCore.h"

#include <cmath>
#include <cstring>

namespace {

enum { KFront, KRear, K2p2Front, K2p2Rear, K4WD, KCount };
const char *const KindNames[KCount] = {"GenFront", "GenRear", "Gen2p2Front", "Gen2p2Rear", "Gen4WD"};
// One flag per kind. DriveLine_Gen_FinishNew raises it only around the trial run that looks for a
// stable sub-step rate. While it is set, frameEnd leaves the wheels alone, so the trial moves the
// shafts against wheels whose speeds stay as they are.
int ForceIntegration[KCount];
const char *const WheelNames[4] = {"FL", "FR", "RL", "RR"};

// The calc functions ignore the handle they are given and work on this one record, so there is a
// single driveline state, and kindNew overwrites it at each creation.
tDLGeneric &G = MyDLGeneric;

// An axle's record with only its power terms cleared. Every axle of these kinds has a
// differential, and the axle step with one reads only the record's Trq_in and Inert_in, which
// the kinds set, and writes every output they read; the power terms it writes with the power
// flow on, the only time they are read, but they are cleared so that no path can read them
// unset. (Clearing the whole record each sub-step cost more than a tenth of the axle.)
tDLAxleIO axleRec()
{
    tDLAxleIO x;
    x.PwrLoss = x.PwrShafts = x.PwrInert = x.PwrSpring = 0;
    return x;
}

// Σ over the four wheels of rota · Iyy_eff · rotv (the wheels' inertia power), without the
// share that stands for the tire's torque in the step.
double wheelsInertPower(const tPTDriveLineIF *f)
{
    double s = 0;
    const int n = G.nWheel < 4 ? G.nWheel : 4;
    for (int w = 0; w < n; w++)
        s += DL_WheelInertPower(G.Wheel[w], f->WheelOut[w].rotv);
    return s;
}

// A wheel that no axle drives: accelerated by its drive torque and outer torques alone.
void freeWheel(int w, const double *S, double T, double Jadd)
{
    // Angular acceleration from the torque balance: with T = 100, S = -40, Iyy_eff = 1.2 and Jadd
    // = 0.3 the wheel gets 60 / 1.5 = 40 rad/s². DL_Wheels_UpdateTrq must have set Iyy_eff and S
    // before in the same sub-step; the speed changes later, in Integrate_Wheel.
    G.Wheel[w].rota = (T + S[w]) / (G.Wheel[w].Iyy_eff + Jadd);
}

// Drive sources 1 and 2 straight onto the wheels a and a+1 of the other axle.
void extWheels(tPTDriveLineIF *f, int a, const double *S)
{
    for (int k = 0; k < 2; k++) {
        // Source 1 goes to wheel a and source 2 to wheel a + 1; source 0 stays with the driven
        // axle.
        const double T = f->DriveIn[1 + k].Trq_in;
        f->WheelOut[a + k].Trq_Drive = T;
        // The reaction to the drive torque, equal and opposite.
        f->WheelOut[a + k].Trq_Supp2WC = -T;
        // The source sits on the wheel without a ratio, so it gets the wheel's own angle and
        // speed, as they stand before this sub-step's integration. For the same reason its inertia
        // is added to the wheel's unscaled.
        f->DriveOut[1 + k].rot_in = f->WheelOut[a + k].rot;
        f->DriveOut[1 + k].rotv_in = f->WheelOut[a + k].rotv;
        freeWheel(a + k, S, T, f->DriveIn[1 + k].Inert_in);
    }
}

// The power terms of the axle that drive source 1 drives through its differential: its
// differential's loss (diff, the axle's own term) with its shafts, springs and inertias.
void addAxlePower(const tDLAxleIO &X, double &diff)
{
    auto &p = PowerDelta.PT;
    // The loss is assigned, the three terms below are added. The caller must therefore have zeroed
    // these sums at the start of its step, or they would grow from one sub-step to the next.
    diff = X.PwrLoss;
    p.Shafts += X.PwrShafts;
    p.Spring_DL += X.PwrSpring;
    p.Inert_DL += X.PwrInert;
}

// The wheels' integration and the support torques.
void frameEnd(int kind, tPTDriveLineIF *f, double dt)
{
    // Must come after every axle and free wheel has set its rota, since this turns the
    // accelerations into new speeds and angles. The wheel speeds differ before and after this
    // call, which matters to the power terms around it.
    if (!ForceIntegration[kind]) Integrate_Wheel(&G, f, dt);
    TrqSupp_Calc(&G, f);
}

// The ratio from drive source src to the wheels a and a + 1 of the axle behind differential
// d: half the differential's, with its efficiency the way the power flows.
void axleRatios(tPTDriveLineIF *f, int src, int a, const tDLDiff &d)
{
    // Half, because each of the two wheels takes half of the torque: with i = 4 and an efficiency
    // of 0.95 the entry is 1.9, so 100 Nm at the source gives 190 Nm at each wheel. The entries of
    // the other axle's wheels are not touched.
    f->DriveOut[src].i_D2W[a] = f->DriveOut[src].i_D2W[a + 1] = d.i * Diff_Eta(&d) * 0.5;
}

// ---- torque paths ----

int calcFront(void *, tPTDriveLineIF *f, double dt)
{
    const bool power = pt_PowerTerms(); // read once, not again after each call
    tDLAxleIO XF = axleRec();
    double S[4] = {}; // the outer torques of the (at most) four wheels
    // Has to run first: it fills S and the wheels' Iyy_eff, which the axle steps and freeWheel
    // read below.
    DL_Wheels_UpdateTrq(f, &G, S, dt);
    const bool active = DL_IntegrationActive(ForceIntegration[KFront]);
    auto &p = PowerDelta.PT;
    // The terms are summed up with += from several places below, so they start from zero here.
    if (power) p.Shafts = p.Inert_DL = p.Spring_DL = 0;
    TrqLoss_Calc(&G.TrqLoss[0], f->WheelOut[0].rotv);
    TrqLoss_Calc(&G.TrqLoss[1], f->WheelOut[1].rotv);
    // The losses join the outer torques before the axle is solved, so that the solver already sees
    // them as load on its wheels.
    S[0] -= G.TrqLoss[0].Trq;
    S[1] -= G.TrqLoss[1].Trq;
    XF.Trq_in = f->DriveIn[0].Trq_in;
    XF.Inert_in = f->DriveIn[0].Inert_in;
    DriveAxleWrap_Calc(&G.FDiff, &XF, f, G.Wheel, 0, S, active, dt);
    // The front drive's support torque goes to the engine's entry and not to Trq_SuppF;
    // TrqSupp_Calc passes it on to Trq_Supp2BdyEng[1].
    G.Trq_SuppEng[1] = XF.Trq_Supp;
    // Taken here because frameEnd changes rotv: the loss power has to use the wheel speed that the
    // loss torque was computed with.
    const double frontShaft = power ? XF.PwrShafts + G.TrqLoss[0].Trq * f->WheelOut[0].rotv +
                                          G.TrqLoss[1].Trq * f->WheelOut[1].rotv
                                    : 0;
    // Source 1 drives the rear axle through its differential. With both switches on, the
    // differential wins over the wheels, in the same order in which kindNew chooses the source
    // positions.
    if (G.TrqExt2DiffOn) {
        TrqLoss_Calc(&G.TrqLoss[2], f->WheelOut[2].rotv);
        TrqLoss_Calc(&G.TrqLoss[3], f->WheelOut[3].rotv);
        S[2] -= G.TrqLoss[2].Trq;
        S[3] -= G.TrqLoss[3].Trq;
        tDLAxleIO XR = axleRec();
        XR.Trq_in = f->DriveIn[1].Trq_in;
        XR.Inert_in = f->DriveIn[1].Inert_in;
        DriveAxleWrap_Calc(&G.RDiff, &XR, f, G.Wheel, 2, S, active, dt);
        G.Trq_SuppR = XR.Trq_Supp;
        f->DriveOut[1].rot_in = XR.rot_in;
        f->DriveOut[1].rotv_in = XR.rotv_in;
        axleRatios(f, 1, 2, G.RDiff.Diff);
        if (power) {
            addAxlePower(XR, p.RDiff);
            // The rear wheels' torque losses, as the front ones' below.
            p.Shafts += G.TrqLoss[2].Trq * f->WheelOut[2].rotv + G.TrqLoss[3].Trq * f->WheelOut[3].rotv;
        }
    } else if (G.TrqExt2WheelOn) {
        extWheels(f, 2, S);
    } else {
        // The rear wheels have no source here, so Trq_Drive is only read. The bound on nWheel
        // covers a vehicle with fewer than four wheels.
        for (int w = 2; w < 4 && w < G.nWheel; w++) freeWheel(w, S, f->WheelOut[w].Trq_Drive, 0);
    }
    f->DriveOut[0].rot_in = XF.rot_in;
    f->DriveOut[0].rotv_in = XF.rotv_in;
    frameEnd(KFront, f, dt);
    axleRatios(f, 0, 0, G.FDiff.Diff);
    if (power) {
        p.FDiff = XF.PwrLoss;
        p.Shafts += frontShaft;
        p.Spring_DL += XF.PwrSpring;
        // Called after frameEnd, so the wheels' inertia power uses the speeds at the end of the
        // sub-step.
        p.Inert_DL += XF.PwrInert + wheelsInertPower(f);
    }
    return 0;
}

// The rear drive, its front axle driven through its differential by drive source 1 where the
// external torque goes to it (the axle-split hybrid's build).
int calcRear(void *, tPTDriveLineIF *f, double dt)
{
    const bool power = pt_PowerTerms(); // read once, not again after each call
    tDLAxleIO XR = axleRec();
    double S[4] = {}; // the outer torques of the (at most) four wheels
    DL_Wheels_UpdateTrq(f, &G, S, dt);
    const bool active = DL_IntegrationActive(ForceIntegration[KRear]);
    auto &p = PowerDelta.PT;
    // As in calcFront, the sums must start from zero before addAxlePower adds to them.
    if (power) p.Shafts = p.Inert_DL = p.Spring_DL = 0;
    const bool flex = G.FlexShaft;
    // The front axle is solved before the rear one, whichever of the three ways it is driven. Here
    // source 1 takes the front differential, and its position was set to DSP_Front at creation.
    if (G.TrqExt2DiffOn) {
        tDLAxleIO XF = axleRec();
        XF.Trq_in = f->DriveIn[1].Trq_in;
        XF.Inert_in = f->DriveIn[1].Inert_in;
        DriveAxleWrap_Calc(&G.FDiff, &XF, f, G.Wheel, 0, S, active, dt);
        G.Trq_SuppF = XF.Trq_Supp;
        f->DriveOut[1].rot_in = XF.rot_in;
        f->DriveOut[1].rotv_in = XF.rotv_in;
        axleRatios(f, 1, 0, G.FDiff.Diff);
        if (power) addAxlePower(XF, p.FDiff);
    } else if (G.TrqExt2WheelOn) {
        extWheels(f, 0, S);
    } else {
        for (int w = 0; w < 2 && w < G.nWheel; w++) freeWheel(w, S, f->WheelOut[w].Trq_Drive, 0);
    }
    tDLShaft &sh = G.RDiff.DriveShaft;
    if (flex) {
        // The source turns the shaft's front end. The far end's angle and speed are those the
        // differential had before this sub-step's axle solution, because the axle needs the
        // shaft's torque first.
        DriveShaft_Calc(&sh, active, dt, f->DriveIn[0].Trq_in, f->DriveIn[0].Inert_in,
                        G.RDiff.Diff.rot_in, G.RDiff.Diff.rotv_in);
        XR.Trq_in = sh.Trq_sd;
        // The source's inertia was already accelerated in DriveShaft_Calc; passing it on to the
        // axle would count it twice.
        XR.Inert_in = 0;
    } else {
        XR.Trq_in = f->DriveIn[0].Trq_in;
        XR.Inert_in = f->DriveIn[0].Inert_in;
    }
    DriveAxleWrap_Calc(&G.RDiff, &XR, f, G.Wheel, 2, S, active, dt);
    G.Trq_SuppR = XR.Trq_Supp;
    // With the flexible shaft the source follows the shaft's driven end, which differs from the
    // differential's input by the twist. Without it the source is rigidly on the differential.
    f->DriveOut[0].rot_in = flex ? sh.q : XR.rot_in;
    f->DriveOut[0].rotv_in = flex ? sh.qp : XR.rotv_in;
    frameEnd(KRear, f, dt);
    axleRatios(f, 0, 2, G.RDiff.Diff);
    if (power) {
        p.RDiff = XR.PwrLoss;
        // The speed difference across the shaft times its whole torque, spring and damper
        // together; the spring's share alone goes into Spring_DL on the next line.
        p.Shafts += XR.PwrShafts + sh.dqp * sh.Trq_sd;
        p.Spring_DL += XR.PwrSpring + sh.Trq_c * sh.dqp;
        p.Inert_DL += XR.PwrInert + f->DriveIn[0].Inert_in * sh.qpp * sh.qp + wheelsInertPower(f);
    }
    return 0;
}

// Hang-on drive: primary axle P (driven through its drive shaft), secondary S through the
// coupling H. front: the primary axle is the front one.
int calcHangOn(int kind, tPTDriveLineIF *f, double dt)
{
    // One step in a fixed order: slip from the last known speeds, coupling torque, correction for
    // sticking or smoothing, both axles with that torque, then the coupling's input speed for the
    // next sub-step.
    const bool active = DL_IntegrationActive(ForceIntegration[kind]);
    const bool front = kind == K2p2Front;
    // P and Sx alias the axles by role, aP and aS are the first wheels of each. With the front
    // axle as primary they are FDiff with wheels 0 and 1, and RDiff with wheels 2 and 3.
    tDLDriveAxle &P = front ? G.FDiff : G.RDiff;
    tDLDriveAxle &Sx = front ? G.RDiff : G.FDiff;
    const int aP = front ? 0 : 2, aS = front ? 2 : 0;
    tDLHangOn &H = G.HangOn;
    tDLAxleIO XP = axleRec(), XS = axleRec();
    double S[4] = {}; // the outer torques of the (at most) four wheels
    DL_Wheels_UpdateTrq(f, &G, S, dt);

    // Kept before the new value is written: HangOn_CalcStickSlip finds a change of sign by
    // comparing the two.
    H.drotv_Diff2o_last = H.drotv_Diff2o;
    const double wo = G.FlexShaft ? Sx.DriveShaft.qp : Sx.Diff.rotv_in;
    // H.rotv is from the end of the previous sub-step, so the slip lags by one sub-step and needs
    // no solution of both axles at once.
    H.drotv_Diff2o = H.rotv - wo;
    // The coupling opens when the secondary side overruns the primary one and turns faster than
    // rotv_open. With H.rotv = 100, wo = 105 and rotv_open = 80 the slip is -5 and the coupling
    // opens; its model then sees zero slip, while drotv_Diff2o keeps the real value.
    if (H.drotv_Diff2o < 0 && wo > H.rotv_open) {
        H.open = 1;
        H.Cpl.IF.drotv_A2B = 0;
    } else {
        H.open = 0;
        H.Cpl.IF.drotv_A2B = H.drotv_Diff2o;
    }
    H.Cpl.IF.Trq_Ext2Cage = 0;
    H.Cpl.IF.CfgIF = &H.Cpl.Cfg;
    // The torque of the previous sub-step, saved before the coupling's model overwrites it; the
    // smoothing further down starts from it.
    H.Trq_Cpl2B_filt = H.Trq_Cpl2B;
    if (auto calc = Model_OpAs<tCouplingCalc>(H.Cpl.Desc.Calc)) {
        calc(H.Cpl.Handle, &H.Cpl.IF, dt);
        H.Trq_Cpl2B = H.Cpl.IF.Trq_A2B;
    }
    const double T_in = f->DriveIn[0].Trq_in;
    // Inertia at the primary axle's input. The coupling's input side turns at 1 / i of that speed,
    // so its inertia counts with 1 / i².
    const double J_P = H.I_in / H.i2 + f->DriveIn[0].Inert_in;
    // A coupling that is not fully active can only work against the slip, so the torque takes the
    // slip's sign and keeps its size: 50 Nm at a slip of -2 rad/s becomes -50 Nm. A fully active
    // one may push against it and is left alone.
    if (H.Cpl.Cfg.CplType != DLCplType_FullyActive &&
        (H.Trq_Cpl2B < 0) != (H.drotv_Diff2o < 0))
        H.Trq_Cpl2B = -H.Trq_Cpl2B;
    if (H.Cpl.Cfg.CplType == DLCplType_Lockable) {
        double dT;
        if (G.FlexShaft) {
            dT = Sx.DriveShaft.Trq_sd - H.i * P.DriveShaft.Trq_sd;
        } else {
            const tDLDiff &DS = Sx.Diff, &DP = P.Diff;
            // The secondary axle's inertia, its wheels and outputs divided by the ratio squared,
            // seen at the coupling's output.
            const double JS = (G.Wheel[aS].Iyy_eff + G.Wheel[aS + 1].Iyy_eff + DS.I_outA + DS.I_outB) /
                                  DS.i2 + DS.I_in_eff + H.I_out;
            const double QS = (S[aS] + S[aS + 1]) / DS.i;
            const double Jtot = (G.Wheel[aP].Iyy_eff + G.Wheel[aP + 1].Iyy_eff + DP.I_outA + DP.I_outB) /
                                    DP.i2 + DP.I_in_eff + J_P + JS / H.i2;
            // Acceleration of the primary input if the coupling held both axles rigidly together:
            // the sum of torques over the sum of inertias, with the secondary side carried over by
            // i and i2.
            const double alpha = ((S[aP] + S[aP + 1]) / DP.i + T_in + QS / H.i) / Jtot;
            // The negative of the torque the coupling must pass to keep both sides in step. With
            // QS = -20, JS = 2, i = 1 and alpha = 10 this is -20 - 20 = -40: the coupling has to
            // carry 40 Nm, of which 20 balance the load and 20 accelerate the secondary axle.
            dT = QS - (alpha / H.i) * JS;
        }
        HangOn_CalcStickSlip(&H, dT);
    } else if (!G.FlexShaft) {
        // Without flexible shafts a coupling that cannot lock moves only a tenth of the way to its
        // new torque per sub-step: from 100 towards 200 Nm it reaches 110. The rate of change thus
        // depends on the sub-step's length.
        const double T = H.Trq_Cpl2B_filt + 0.1 * (H.Trq_Cpl2B - H.Trq_Cpl2B_filt);
        H.Trq_Cpl2B = H.Trq_Cpl2B_filt = T;
    }
    const double T_c = H.Trq_Cpl2B;
    // What passes through the coupling is missing at the primary axle. The ratio divides it, as
    // the coupling turns at 1 / i: 100 Nm at i = 2 take 50 Nm from the input.
    const double T_P = T_in - T_c / H.i;
    // Solves an axle either behind its drive shaft or rigidly on its torque and inertia. Behind
    // the shaft the inertia is 0, since the shaft's own step has already used J.
    auto solve = [&](tDLDriveAxle &A, tDLAxleIO &X, int a, double T, double J) {
        if (G.FlexShaft) {
            DriveShaft_Calc(&A.DriveShaft, active, dt, T, J, A.Diff.rot_in, A.Diff.rotv_in);
            X.Trq_in = A.DriveShaft.Trq_sd;
            X.Inert_in = 0;
        } else {
            X.Trq_in = T;
            X.Inert_in = J;
        }
        DriveAxleWrap_Calc(&A, &X, f, G.Wheel, a, S, active, dt);
    };
    // The two branches differ in role only: in both the front axle is solved first.
    if (front) {
        solve(P, XP, aP, T_P, J_P);
        solve(Sx, XS, aS, T_c, H.I_out);
    } else {
        solve(Sx, XS, aS, T_c, H.I_out);
        solve(P, XP, aP, T_P, J_P);
    }
    (front ? G.Trq_SuppF : G.Trq_SuppR) = XP.Trq_Supp;
    (front ? G.Trq_SuppR : G.Trq_SuppF) = XS.Trq_Supp;
    f->DriveOut[0].rot_in = G.FlexShaft ? P.DriveShaft.q : XP.rot_in;
    f->DriveOut[0].rotv_in = G.FlexShaft ? P.DriveShaft.qp : XP.rotv_in;
    // Input speed of the coupling for the next sub-step's slip.
    H.rotv = f->DriveOut[0].rotv_in / H.i;
    frameEnd(kind, f, dt);
    // Input and output power use the same torque at two speeds, so their difference, the HangOn
    // term below, is torque times slip.
    H.PwrI = H.rotv * H.Trq_Cpl2B;
    H.PwrO = H.Trq_Cpl2B * (G.FlexShaft ? Sx.DriveShaft.qp : XS.rotv_in);
    axleRatios(f, 0, aP, P.Diff);
    if (pt_PowerTerms()) {
        auto &p = PowerDelta.PT;
        const tDLAxleIO &XF = front ? XP : XS, &XR = front ? XS : XP;
        const tDLShaft &fs = G.FDiff.DriveShaft, &rs = G.RDiff.DriveShaft;
        p.HangOn = H.PwrI - H.PwrO;
        p.FDiff = XF.PwrLoss;
        p.RDiff = XR.PwrLoss;
        p.Shafts = XF.PwrShafts + XR.PwrShafts + fs.dqp * fs.Trq_sd + rs.dqp * rs.Trq_sd;
        p.Spring_DL = XF.PwrSpring + XR.PwrSpring + fs.Trq_c * fs.dqp + rs.Trq_c * rs.dqp;
        p.Inert_DL = XF.PwrInert + XR.PwrInert + J_P * P.DriveShaft.qpp * P.DriveShaft.qp +
                     H.I_out * Sx.DriveShaft.qpp * Sx.DriveShaft.qp + wheelsInertPower(f);
    }
    return 0;
}

int calc2p2Front(void *, tPTDriveLineIF *f, double dt)
{
    return calcHangOn(K2p2Front, f, dt);
}
int calc2p2Rear(void *, tPTDriveLineIF *f, double dt)
{
    return calcHangOn(K2p2Rear, f, dt);
}

int calc4WD(void *, tPTDriveLineIF *f, double dt)
{
    const bool active = DL_IntegrationActive(ForceIntegration[K4WD]);
    tDLDiff &C = G.CDiff;
    // Before anything reads a ratio: the gear may have changed since the last sub-step, and
    // iDiff_mean as well as the torque split depend on it.
    CDiff_UpdateGear(&C);
    // The axle ratios weighted with the centre differential's split. For a front share of 0.4, C.i
    // = 1 and both axles at 4, i_front2rear is 0.667 and the mean (2.667 + 4) / 1.667 = 4.
    f->iDiff_mean = (C.i_front2rear * G.FDiff.Diff.i + G.RDiff.Diff.i) * C.i / (C.i_front2rear + 1);
    tDLAxleIO XF = axleRec(), XR = axleRec();
    double S[4] = {}; // the outer torques of the (at most) four wheels
    DL_Wheels_UpdateTrq(f, &G, S, dt);
    tDLShaft &fs = G.FDiff.DriveShaft, &rs = G.RDiff.DriveShaft;
    // Front minus rear speed as the previous sub-step left it; the sign convention has to match
    // that of the lock torque below.
    const double dw = G.FlexShaft ? fs.qp - rs.qp : G.FDiff.Diff.rotv_in - G.RDiff.Diff.rotv_in;
    double TF, TR, JF, JR;
    DL_CentreDiffStep(
        &C, f->DriveIn[0].Trq_in, f->DriveIn[0].Inert_in, dw, dt, !G.FlexShaft,
        [&](double tf, double tr, double jf, double jr) {
            // With flexible shafts the torques they carry are known already. Rigid axles have
            // none, so the lock torque is worked out from each axle's inertia and outer torques,
            // which needs S and Iyy_eff of this sub-step.
            if (G.FlexShaft) return fs.Trq_sd - rs.Trq_sd;
            return DL_LockTorque(DL_AxleBranch(G.FDiff, G, S, 0, jf),
                                 DL_AxleBranch(G.RDiff, G, S, 2, jr), tf, tr);
        },
        &TF, &TR, &JF, &JR);
    // Same scheme as in calcHangOn: with a drive shaft the inertia J acts on the shaft and not on
    // the axle.
    auto solve = [&](tDLDriveAxle &A, tDLAxleIO &X, int a, double T, double J) {
        if (G.FlexShaft) {
            DriveShaft_Calc(&A.DriveShaft, active, dt, T, J, A.Diff.rot_in, A.Diff.rotv_in);
            X.Trq_in = A.DriveShaft.Trq_sd;
            X.Inert_in = 0;
        } else {
            X.Trq_in = T;
            X.Inert_in = J;
        }
        DriveAxleWrap_Calc(&A, &X, f, G.Wheel, a, S, active, dt);
    };
    solve(G.FDiff, XF, 0, TF, JF);
    G.Trq_SuppF = XF.Trq_Supp;
    solve(G.RDiff, XR, 2, TR, JR);
    G.Trq_SuppR = XR.Trq_Supp;
    const double phiF = G.FlexShaft ? fs.q : XF.rot_in, wF = G.FlexShaft ? fs.qp : XF.rotv_in;
    const double phiR = G.FlexShaft ? rs.q : XR.rot_in, wR = G.FlexShaft ? rs.qp : XR.rotv_in;
    // A differential's input is the weighted mean of its outputs. With a front share of 0.4, C.i =
    // 1, wF = 100 and wR = 90 the input turns at 0.4 · 100 + 0.6 · 90 = 94 rad/s. Angle and speed
    // use the same weights, so they stay consistent.
    C.rot_in = f->DriveOut[0].rot_in = (phiF * C.i_front2rear + phiR) * C.i / (C.i_front2rear + 1);
    C.rotv_in = f->DriveOut[0].rotv_in = (wF * C.i_front2rear + wR) * C.i / (C.i_front2rear + 1);
    frameEnd(K4WD, f, dt);
    C.PwrI = C.Trq_in_tot * C.rotv_in;
    C.PwrO = wF * TF + wR * TR;
    { // as axleRatios, through the centre differential
        const double eC = Diff_Eta(&C);
        // With shares of 0.4 and 0.6, axle ratios of 4 and no losses a front wheel gets 0.8 and a
        // rear wheel 1.2; the four together give the total ratio of 4.
        const double rF = C.i_cent2front * eC * G.FDiff.Diff.i * Diff_Eta(&G.FDiff.Diff) * 0.5;
        const double rR = G.RDiff.Diff.i * eC * C.i_cent2rear * Diff_Eta(&G.RDiff.Diff) * 0.5;
        f->DriveOut[0].i_D2W[0] = f->DriveOut[0].i_D2W[1] = rF;
        f->DriveOut[0].i_D2W[2] = f->DriveOut[0].i_D2W[3] = rR;
    }
    if (pt_PowerTerms()) {
        auto &p = PowerDelta.PT;
        p.FDiff = XF.PwrLoss;
        p.RDiff = XR.PwrLoss;
        p.CDiff = C.PwrI - C.PwrO;
        p.Shafts = XF.PwrShafts + XR.PwrShafts + fs.dqp * fs.Trq_sd + rs.dqp * rs.Trq_sd;
        p.Spring_DL = XF.PwrSpring + XR.PwrSpring + fs.Trq_c * fs.dqp + rs.Trq_c * rs.dqp;
        p.Inert_DL = XF.PwrInert + XR.PwrInert + fs.qpp * JF * fs.qp + rs.qpp * JR * rs.qp +
                     wheelsInertPower(f);
    }
    return 0;
}

// Indexed by the kind, so the order must be that of the enum and of KindNames.
tDriveLineCalc *const Calcs[KCount] = {calcFront, calcRear, calc2p2Front, calc2p2Rear, calc4WD};

// ---- creation ----

void *kindNew(int kind, tInfo *inf, tPTDriveLineCfgIF *cfg)
{
    // Taken before anything is read. DriveLine_Gen_FinishNew compares the count with it, so an
    // error logged by a reader without a return value still fails the creation.
    const int err0 = pt_ErrCount();
    G = tDLGeneric{};
    // Frees the couplings created so far; handles still null are skipped, so it can be called at
    // any point after the record was cleared.
    auto fail = [&]() -> void * {
        DriveLine_Gen_Delete(&G);
        return nullptr;
    };
    G.nWheel = cfg->nWheels;
    if (G.nWheel > 4) {
        LogErrF(EC_Init, "DriveLine '%s' supports only 2-Axle-Vehicle", KindNames[kind]);
        return fail();
    }
    for (int w = 0; w < 4; w++) G.Wheel[w].Iyy = cfg->Wheel_Iyy[w];
    G.FlexShaft = iGetIntOpt(inf, "PowerTrain.DL.FlexShaft", 0);
    const int flex = G.FlexShaft;
    bool failed = false;
    tPTGeneric &pt = MyPTGeneric;
    // Notes a failure and goes on, so that errors in the later sections are reported in the same
    // run.
    auto axle = [&](tDLDriveAxle &a, const char *pre, int pos) {
        if (DriveAxle_New(inf, &a, pre, pos, flex, 1) < 0) failed = true;
    };
    auto halfShafts = [&](tDLDriveAxle &a) {
        if (!flex) return;
        DriveLine_AddDof(&pt, &a.HalfShaftL.q, &a.HalfShaftL.qp, &a.HalfShaftL.qpp);
        DriveLine_AddDof(&pt, &a.HalfShaftR.q, &a.HalfShaftR.qp, &a.HalfShaftR.qpp);
    };
    // Has to follow axle() for the same axle, because DriveAxle_New clears the whole axle record,
    // its drive shaft included.
    auto driveShaft = [&](tDLDriveAxle &a, const char *pre) {
        if (!flex) return;
        Shaft_New(inf, &a.DriveShaft, pre);
    };
    auto shaftDof = [&](tDLShaft &s) {
        if (flex) DriveLine_AddDof(&pt, &s.q, &s.qp, &s.qpp);
    };
    int pos0 = DSP_Center;
    switch (kind) {
    case KFront:
        axle(G.FDiff, "PowerTrain.DL.FDiff", DLCpl_FDiff);
        // The list of degrees of freedom starts empty for this driveline; this must come before
        // the first halfShafts or shaftDof call.
        pt.nDof = 0;
        halfShafts(G.FDiff);
        TrqLoss_New(inf, &G.TrqLoss[0], "PowerTrain.DL.Trq_Loss.WFL");
        TrqLoss_New(inf, &G.TrqLoss[1], "PowerTrain.DL.Trq_Loss.WFR");
        G.TrqExt2DiffOn = iGetIntOpt(inf, "PowerTrain.DL.TrqExt2DiffOn", 0);
        if (G.TrqExt2DiffOn) {
            axle(G.RDiff, "PowerTrain.DL.RDiff", DLCpl_RDiff);
            halfShafts(G.RDiff);
            TrqLoss_New(inf, &G.TrqLoss[2], "PowerTrain.DL.Trq_Loss.WRL");
            TrqLoss_New(inf, &G.TrqLoss[3], "PowerTrain.DL.Trq_Loss.WRR");
        }
        G.TrqExt2WheelOn = iGetIntOpt(inf, "PowerTrain.DL.TrqExt2WheelOn", 0);
        pos0 = DSP_Front;
        cfg->iDiff_mean = G.FDiff.Diff.i;
        if (G.TrqExt2DiffOn) {
            cfg->DriveSourcePos[1] = DSP_Rear;
        } else if (G.TrqExt2WheelOn) {
            // Wheels 2 and 3, the rear ones, matching the extWheels call in calcFront.
            cfg->DriveSourcePos[1] = DSP_FL + 2;
            cfg->DriveSourcePos[2] = DSP_FL + 3;
        }
        break;
    case KRear:
        axle(G.RDiff, "PowerTrain.DL.RDiff", DLCpl_RDiff);
        pt.nDof = 0;
        halfShafts(G.RDiff);
        driveShaft(G.RDiff, "PowerTrain.DL.RDiff.DriveShaft");
        shaftDof(G.RDiff.DriveShaft);
        G.TrqExt2DiffOn = iGetIntOpt(inf, "PowerTrain.DL.TrqExt2DiffOn", 0);
        if (G.TrqExt2DiffOn) {
            axle(G.FDiff, "PowerTrain.DL.FDiff", DLCpl_FDiff);
            halfShafts(G.FDiff);
        }
        G.TrqExt2WheelOn = iGetIntOpt(inf, "PowerTrain.DL.TrqExt2WheelOn", 0);
        pos0 = DSP_Rear;
        cfg->iDiff_mean = G.RDiff.Diff.i;
        if (G.TrqExt2DiffOn) {
            cfg->DriveSourcePos[1] = DSP_Front;
        } else if (G.TrqExt2WheelOn) {
            cfg->DriveSourcePos[1] = DSP_FL;
            cfg->DriveSourcePos[2] = DSP_FL + 1;
        }
        break;
    // The three kinds that drive both axles share this branch: two differentials, two drive shafts
    // and then either the centre differential or the hang-on coupling.
    default: {
        axle(G.FDiff, "PowerTrain.DL.FDiff", DLCpl_FDiff);
        pt.nDof = 0;
        driveShaft(G.FDiff, "PowerTrain.DL.FDiff.DriveShaft");
        axle(G.RDiff, "PowerTrain.DL.RDiff", DLCpl_RDiff);
        driveShaft(G.RDiff, "PowerTrain.DL.RDiff.DriveShaft");
        halfShafts(G.FDiff);
        shaftDof(G.FDiff.DriveShaft);
        halfShafts(G.RDiff);
        shaftDof(G.RDiff.DriveShaft);
        bool hangOnFailed = false;
        if (kind == K4WD) {
            if (iGetDiff(inf, &G.CDiff, DLCpl_CDiff, "PowerTrain.DL.CDiff") < 0) failed = true;
            const tDLDiff &C = G.CDiff;
            // The same mean as in calc4WD, here with a guard against a zero divisor.
            cfg->iDiff_mean = C.i_front2rear + 1 != 0
                                  ? (C.i_front2rear * G.FDiff.Diff.i + G.RDiff.Diff.i) * C.i /
                                        (C.i_front2rear + 1)
                                  : 0;
        } else {
            if (iGetHangOn(inf, &G.HangOn, DLCpl_HangOn, "PowerTrain.DL.HangOn") < 0)
                hangOnFailed = true;
            // The plain average of the two axles' ratios, the secondary's multiplied by the
            // hang-on ratio: with a front primary at 4, a rear axle at 2 and hi = 2 it is (4 + 4)
            // / 2 = 4.
            const double hi = G.HangOn.i;
            cfg->iDiff_mean = kind == K2p2Front ? (G.RDiff.Diff.i * hi + G.FDiff.Diff.i) / 2
                                                : (hi * G.FDiff.Diff.i + G.RDiff.Diff.i) / 2;
        }
        if (hangOnFailed) failed = true;
        pos0 = DSP_Center;
        break;
    }
    }
    cfg->DriveSourcePos[0] = pos0;
    if (failed) return fail();
    return DriveLine_Gen_FinishNew(inf, &ForceIntegration[kind], Calcs[kind], err0);
}

// The registered function gets no kind, so each kind has its own instance that carries the index
// in its template argument.
template <int K>
void *newKind(tInfo *inf, tPTDriveLineCfgIF *cfg, const char *)
{
    return kindNew(K, inf, cfg);
}

// ---- start, quantities, model check ----

template <int K>
int preSim(void *, double *w, tPTDriveLineIF *f)
{
    PreSimSetup_DriveOutRotv(f);
    // The wheels take their starting speeds from w; everything below brings the flexible shafts to
    // matching speeds.
    for (int i = 0; i < 4 && i < G.nWheel; i++) f->WheelOut[i].rotv = w[i];
    if (!G.FlexShaft) return 0;
    // The half shafts exist on driven axles only: both for the kinds with two driven axles, the
    // second one of the others only if source 1 drives its differential.
    const bool front = K == KFront || K == K2p2Front || K == K2p2Rear || K == K4WD ||
                       (K == KRear && G.TrqExt2DiffOn);
    const bool rear = K == KRear || K == K2p2Front || K == K2p2Rear || K == K4WD ||
                      (K == KFront && G.TrqExt2DiffOn);
    if (front) {
        G.FDiff.HalfShaftL.qp = w[0];
        G.FDiff.HalfShaftR.qp = w[1];
    }
    if (rear) {
        G.RDiff.HalfShaftL.qp = w[2];
        G.RDiff.HalfShaftR.qp = w[3];
    }
    // The drive shaft starts at the speed of its differential's input, the mean wheel speed times
    // the ratio: with i = 4 and wheels at 50 and 52 rad/s it is 204. A shaft starting at rest
    // would meet the full speed difference in its damper.
    if (K != KFront && K != KRear) G.FDiff.DriveShaft.qp = 0.5 * G.FDiff.Diff.i * (w[0] + w[1]);
    if (K != KFront) G.RDiff.DriveShaft.qp = 0.5 * G.RDiff.Diff.i * (w[2] + w[3]);
    return 0;
}

template <int K>
void declQuants(void *h)
{
    // Without a handle no driveline was created, and the record holds nothing to declare.
    if (h == nullptr) return;
    const bool withF = K != KRear || G.TrqExt2DiffOn;
    const bool withR = K != KFront || G.TrqExt2DiffOn;
    if (K == KRear) {
        Diff_DeclQuants("PT.Gen.DL.RDiff.", &G.RDiff.Diff);
        if (withF) Diff_DeclQuants("PT.Gen.DL.FDiff.", &G.FDiff.Diff);
    } else {
        if (withF) Diff_DeclQuants("PT.Gen.DL.FDiff.", &G.FDiff.Diff);
        if (withR) Diff_DeclQuants("PT.Gen.DL.RDiff.", &G.RDiff.Diff);
    }
    if (K == K2p2Front || K == K2p2Rear) HangOn_DeclQuants("PT.Gen.DL.HangOn.", &G.HangOn);
    if (K == K4WD) Diff_DeclQuants("PT.Gen.DL.CDiff.", &G.CDiff);
    DriveLine_Gen_AddQuants(&G);
    // Only the front drive computes these losses. The rear entries stay 0 as long as no
    // differential is driven there.
    if (K == KFront && SimCore_AddQuantsSelected("TrqLoss")) {
        static const char *const n[4] = {".TrqLoss_WFL", ".TrqLoss_WFR", ".TrqLoss_WRL", ".TrqLoss_WRR"};
        tDDefault *df = DDefaultCreate("PT.Gen.DL");
        for (int k = 0; k < 4; k++) DDefDouble(df, n[k], "Nm", &G.TrqLoss[k].Trq, DDictPlace_None);
        DDefaultDelete(df);
    }
}

template <int K>
int modelCheck(void *, tInfo *)
{
    FILE *f = pt_DesignFile();
    if (f == nullptr) return -1;
    fprintf(f, "\n### DriveLine.Kind = %s\n", KindNames[K]);
    if (K == KRear) {
        DL_WriteAxleDiff(f, "RDiff", G.RDiff.Diff);
        if (G.TrqExt2DiffOn) DL_WriteAxleDiff(f, "FDiff", G.FDiff.Diff);
    } else {
        DL_WriteAxleDiff(f, "FDiff", G.FDiff.Diff);
        if (K != KFront || G.TrqExt2DiffOn) DL_WriteAxleDiff(f, "RDiff", G.RDiff.Diff);
    }
    if (K == K2p2Front || K == K2p2Rear) {
        fprintf(f, "DriveLine.HangOn.I_in =   %10.7f\n", G.HangOn.I_in);
        fprintf(f, "DriveLine.HangOn.I_out =  %10.7f\n", G.HangOn.I_out);
        // The ratio, with its square in brackets.
        fprintf(f, "DriveLine.HangOn.i_i2o =  %10.7f (%10.7f)\n", G.HangOn.i, G.HangOn.i2);
    }
    if (K == K4WD) DL_WriteCentreDiff(f, "CDiff", G.CDiff);
    fprintf(f, "\n");
    for (int w = 0; w < G.nWheel && w < 4; w++)
        fprintf(f, "Wheel.%s.I =              %10.7f\n", WheelNames[w], G.Wheel[w].Iyy);
    fprintf(f, "\n");
    return 0;
}

template <int K>
int registerKind(const char *name, const char *alias)
{
    // Both names get the same functions, so a driveline created under the alias behaves the same
    // and the design file shows the name from KindNames.
    if (alias != nullptr)
        DriveLine_Gen_Register(alias, newKind<K>, Calcs[K], declQuants<K>, modelCheck<K>,
                               preSim<K>);
    return DriveLine_Gen_Register(name, newKind<K>, Calcs[K], declQuants<K>, modelCheck<K>,
                                  preSim<K>);
}

// ---- the template kind ----

struct {
    double a, b;
} MyDriveLine;
void *dummyNew(tInfo *, tPTDriveLineCfgIF *, const char *)
{
    // Returns the address of a static record: a null handle would mean that the creation failed,
    // and with nothing allocated dummyDelete can stay empty.
    MyDriveLine = {0, 0};
    return &MyDriveLine;
}
int dummyCalc(void *, tPTDriveLineIF *, double)
{
    return 0;
}
void dummyDelete(void *) {}
void dummyDeclQuants(void *) {}

} // namespace

int DriveLine_Register_Dummy(void)
{
    // Zeroed first, so the operations not set below, such as ModelCheck and PreSimSetup, stay
    // empty for this kind.
    tModelClassDesc d{};
    d.New = Model_Op(dummyNew);
    d.Calc = Model_Op(dummyCalc);
    d.Delete = Model_Op(dummyDelete);
    d.DeclQuants = dummyDeclQuants;
    d.PT_ParamsChanged = ParamsChanged_IgnoreCheck;
    return pt_RegisterQOR(ModelClass_PTDriveLine, "Dummy", &d);
}
int DriveLine_Register_GenFront(void)
{
    return registerKind<KFront>("GenFront", nullptr);
}
int DriveLine_Register_GenRear(void)
{
    return registerKind<KRear>("GenRear", "Gen4x2");
}
int DriveLine_Register_Gen2p2Front(void)
{
    return registerKind<K2p2Front>("Gen2p2Front", nullptr);
}
int DriveLine_Register_Gen2p2Rear(void)
{
    return registerKind<K2p2Rear>("Gen2p2Rear", nullptr);
}
int DriveLine_Register_Gen4WD(void)
{
    return registerKind<K4WD>("Gen4WD", "Gen4x4");
}
