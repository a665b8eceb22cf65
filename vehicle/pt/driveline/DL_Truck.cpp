// Truck driveline kinds of class 9 for three to six axles, fixed arrangements of the generic
// building blocks: "Gen6x2", "Gen8x2" (RL/RR driven through a propeller shaft), the tandem
// kinds "Gen6x4", "Gen8x4", "Gen10x4", "Gen12x4" (RL/RR and RL2/RR2 through the rear centre
// differential CDiffR) and the all-wheel kinds "Gen6x6", "Gen8x6", "Gen8x8" (a transfer case
// CDiff to the front axle, or in Gen8x8 to the front centre differential CDiffF, and to the
// rear tandem); and the per-axle kind "GenAxle" for several drive sources. All state in
// MyDLGeneric. Main thread at creation; Calc every sub-step without allocation.
#include "vehicle/pt/driveline/DL_Generic.h"

#include "core/rt/InfoUtils.h"
#include "core/rt/Log.h"
#include "vehicle/records/VhclNumbers.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The order carries meaning: tandem() tests the range K6x4 to K12x4 and allWheel() takes
// everything from K6x6 on, while KindNames, KindWheels, ForceIntegration and Calcs are indexed by
// it. A new kind has to go into the matching range and into each table.
enum { K6x2, K8x2, K6x4, K8x4, K10x4, K12x4, K6x6, K8x6, K8x8, KCount };
const char *const KindNames[KCount] = {"Gen6x2",  "Gen8x2", "Gen6x4", "Gen8x4", "Gen10x4",
                                       "Gen12x4", "Gen6x6", "Gen8x6", "Gen8x8"};
const int KindWheels[KCount] = {6, 8, 6, 8, 10, 12, 6, 8, 8};
// One flag per kind, zero at program start. Its address goes to DriveLine_Gen_FinishNew at
// creation; Calc passes the value to DL_IntegrationActive, and frameEnd integrates the wheels only
// while it is zero.
int ForceIntegration[KCount];
// Left and right alternate, so a pair starts at an even index. The pairs do not run front to rear:
// 4 and 5 are the second rear axle, 6 and 7 the second front axle. The wheel numbers 0, 2, 4 and 6
// passed to the axle functions follow this order.
const char *const WheelNames[PT_nWheelMax] = {"FL",  "FR",  "RL",  "RR",  "RL2", "RR2",
                                              "FL2", "FR2", "RL3", "RR3", "RL4", "RR4"};

// One state shared by all the kinds here: creating a driveline overwrites whatever an earlier one
// left, which is why the callbacks can ignore their handle.
tDLGeneric &G = MyDLGeneric;

bool tandem(int k)
{
    return k >= K6x4 && k <= K12x4;
}
bool allWheel(int k)
{
    return k >= K6x6;
}

// A fresh record for every axle and step, so inputs that a caller does not set, such as the
// inertia behind a flexible shaft, stay at their initial value instead of carrying over.
tDLAxleIO axleIO()
{
    tDLAxleIO x{};
    return x;
}

// The power terms the axles and shafts of a step book.
struct tPower {
    double Shafts = 0, Inert = 0, Spring = 0;
    void axle(const tDLAxleIO &X)
    {
        Shafts += X.PwrShafts;
        Inert += X.PwrInert;
        Spring += X.PwrSpring;
    }
    // J is the inertia that was attached to the shaft's input end in this step, so the caller must
    // pass the same value it gave to DriveShaft_Calc. With dqp = 2 and Trq_sd = 100, Shafts grows
    // by 200.
    void shaft(const tDLShaft &s, double J)
    {
        Shafts += s.dqp * s.Trq_sd;
        Inert += s.qpp * J * s.qp;
        Spring += s.Trq_c * s.dqp;
    }
};

// An axle input of torque T and inertia J, through the drive shaft s (advanced here, far end
// the axle's input) with flexible shafts.
void axleInput(tDLAxleIO &X, tDLShaft *s, tDLDriveAxle &A, bool active, double dt, double T, double J)
{
    // With a flexible shaft, T and J act on the shaft's input end and the axle sees only the shaft
    // torque. Passing J on to the axle as well would count it twice, hence the zero inertia. A
    // rigid connection hands both straight through.
    if (G.FlexShaft && s != nullptr) {
        // The axle's input angle and speed are those left by the previous step, because the axle
        // itself is calculated only after this call.
        DriveShaft_Calc(s, active, dt, T, J, A.Diff.rot_in, A.Diff.rotv_in);
        X.Trq_in = s->Trq_sd;
        X.Inert_in = 0;
    } else {
        X.Trq_in = T;
        X.Inert_in = J;
    }
}

// The centre differential X driving the rigid axles A1 (front output) and A2 (rear output) as
// one rigid branch of a transfer case, referred to the transfer case's output Jout.
tDLBranch groupBranch(const tDLDiff &X, const tDLDriveAxle &A1, int a1, const tDLDriveAxle &A2,
                      int a2, const double *S, double Jout)
{
    const tDLDiff &D1 = A1.Diff, &D2 = A2.Diff;
    // Wheel and output inertias of both sides are divided by i2 to bring them to the axle's input,
    // where the inertia I_in_eff already counts in full.
    const double J1 =
        D1.I_in_eff +
        (G.Wheel[a1].Iyy_eff + G.Wheel[a1 + 1].Iyy_eff + D1.I_outA + D1.I_outB) / D1.i2;
    const double J2 =
        D2.I_in_eff +
        (G.Wheel[a2].Iyy_eff + G.Wheel[a2 + 1].Iyy_eff + D2.I_outA + D2.I_outB) / D2.i2;
    // Both axles are reduced to the input of X: inertias are divided by X.i2 and wheel torques by
    // each axle's i and then by X.i. With 100 on each of the four wheels, both axle ratios 4 and
    // X.i = 2, each axle gives 50 and the branch torque is (50 + 50) / 2 = 50.
    return {Jout + X.I_in_eff + (J1 + J2) / X.i2,
            ((S[a1] + S[a1 + 1]) / D1.i + (S[a2] + S[a2 + 1]) / D2.i) / X.i};
}

// A centre differential X between the rigid axle A1 (front output, wheel a1) and A2 (rear
// output, wheel a2, through the drive shaft s2 with flexible shafts), driven with (Tin, Jin):
// the step of the differential and both axles; the axles' records in X1, X2; X's output
// torques and inertias; its input angle and speed.
struct tGroup {
    tDLAxleIO X1, X2;
    double TF, TR, JF, JR;
};
void groupStep(tDLDiff &X, tDLDriveAxle &A1, int a1, tDLDriveAxle &A2, int a2, tDLShaft *s2,
               tPTDriveLineIF *f, const double *S, bool active, double dt, double Tin, double Jin,
               tGroup &g)
{
    const bool flex = G.FlexShaft && s2 != nullptr;
    // Speed of the front output minus that of the rear one, positive when the front turns faster.
    // It is taken before either axle is recalculated, so it belongs to the state at the start of
    // the step. With a flexible shaft the rear output is the shaft's input end, not the axle.
    const double dw = A1.Diff.rotv_in - (flex ? s2->qp : A2.Diff.rotv_in);
    DL_CentreDiffStep(
        &X, Tin, Jin, dw, dt, !G.FlexShaft,
        [&](double tf, double tr, double jf, double jr) {
            // The callback receives trial output torques and inertias and answers with the lock
            // torque between the two branches. The wheel torques in S must therefore be filled in
            // before groupStep is called.
            const tDLBranch F = DL_AxleBranch(A1, G, S, a1, jf);
            // Behind a flexible shaft the rear axle is decoupled: the output carries only its own
            // inertia jr, and the shaft's torque from the last step acts against it. Otherwise the
            // whole axle with its wheels forms the branch.
            const tDLBranch R = flex ? tDLBranch{jr, -s2->Trq_sd} : DL_AxleBranch(A2, G, S, a2, jr);
            return DL_LockTorque(F, R, tf, tr);
        },
        &g.TF, &g.TR, &g.JF, &g.JR);
    // The shaft is advanced before axle A2 because that axle takes the new Trq_sd as its input
    // torque. The angle and speed of A2 used here are still those of the previous step.
    if (flex) DriveShaft_Calc(s2, active, dt, g.TR, g.JR, A2.Diff.rot_in, A2.Diff.rotv_in);
    g.X1 = axleIO();
    g.X1.Trq_in = g.TF;
    g.X1.Inert_in = g.JF;
    DriveAxleWrap_Calc(&A1, &g.X1, f, G.Wheel, a1, S, active, dt);
    g.X2 = axleIO();
    if (flex) {
        g.X2.Trq_in = s2->Trq_sd;
    } else {
        g.X2.Trq_in = g.TR;
        g.X2.Inert_in = g.JR;
    }
    DriveAxleWrap_Calc(&A2, &g.X2, f, G.Wheel, a2, S, active, dt);
    const double phi2 = flex ? s2->q : g.X2.rot_in, w2 = flex ? s2->qp : g.X2.rotv_in;
    // The input angle is recomputed as ratio times the mean of both outputs rather than
    // integrated, so it cannot drift away from the axles. With X.i = 2 and output angles 10 and 12
    // it becomes 0.5 * 2 * 22 = 22. A propeller shaft in front of X reads these values in the next
    // step.
    X.rot_in = 0.5 * X.i * (g.X1.rot_in + phi2);
    X.rotv_in = 0.5 * X.i * (g.X1.rotv_in + w2);
    // The callers book PwrI minus PwrO as the loss of the differential. The rear output is
    // therefore taken at w2, the speed directly at X, so that losses in the shaft s2 are not
    // counted here.
    X.PwrI = X.Trq_in_tot * X.rotv_in;
    X.PwrO = g.TF * g.X1.rotv_in + g.TR * w2;
}

// Undriven wheels accelerate under their own torque sum S alone. This has to run before frameEnd,
// which integrates the wheels. For Gen12x4 it covers wheels 0, 1 and 6 to 11, leaving the four
// tandem wheels to the axle calculation.
void freeWheels(int kind, const double *S, tPTDriveLineIF *f)
{
    const int n = G.nWheel;
    auto free = [&](int w) {
        // The bound lets the code below name wheels that a shorter vehicle lacks: Gen6x4 asks for
        // 6 to 11 and nothing happens.
        if (w >= n) return;
        G.Wheel[w].rota = S[w] / G.Wheel[w].Iyy_eff;
        f->WheelOut[w].Trq_Drive = 0;
    };
    const bool front = !allWheel(kind);
    if (front) {
        free(0);
        free(1);
    }
    if (kind == K6x2 || kind == K8x2) {
        free(4);
        free(5);
    }
    if (kind != K8x8) {
        free(6);
        free(7);
    }
    for (int w = 8; w < 12; w++) free(w);
}

// Called through bookPower after frameEnd, so it pairs this step's accelerations with the wheel
// speeds as they stand after that.
double wheelsInertPower(const tPTDriveLineIF *f)
{
    double s = 0;
    for (int w = 0; w < G.nWheel; w++)
        s += DL_WheelInertPower(G.Wheel[w], f->WheelOut[w].rotv);
    return s;
}

// The three sums are assigned, not added, so a kind must collect all its axles and shafts in one
// tPower and call this once per step. The loss of each differential is written by the callers
// themselves.
void bookPower(const tPower &pw, const tPTDriveLineIF *f)
{
    auto &p = PowerDelta.PT;
    p.Shafts = pw.Shafts;
    p.Spring_DL = pw.Spring;
    p.Inert_DL = pw.Inert + wheelsInertPower(f);
}

// Torque ratio from the input to one output: the ratio times efficiency, halved because each side
// receives half. With i = 4 and an efficiency of 0.95 each output gets 1.9 times the input torque.
double halfRatio(const tDLDiff &d)
{
    return d.i * Diff_Eta(&d) * 0.5;
}

// Common end of a step. The accelerations of all wheels and the sums Trq_SuppF and Trq_SuppR in G
// must be complete by now, since both calls work from G.
void frameEnd(int kind, tPTDriveLineIF *f, double dt)
{
    if (!ForceIntegration[kind]) Integrate_Wheel(&G, f, dt);
    TrqSupp_Calc(&G, f);
}

// ---- Calc ----

int calcSingle(int kind, tPTDriveLineIF *f, double dt)
{
    const bool active = DL_IntegrationActive(ForceIntegration[kind]);
    double S[PT_nWheelMax] = {};
    DL_Wheels_UpdateTrq(f, &G, S, dt);
    // The front sum stays zero for this kind, as only the rear axle is driven.
    G.Trq_SuppF = G.Trq_SuppR = 0;
    tDLShaft &sh = G.RDiff.DriveShaft;
    tDLAxleIO X = axleIO();
    axleInput(X, &sh, G.RDiff, active, dt, f->DriveIn[0].Trq_in, f->DriveIn[0].Inert_in);
    DriveAxleWrap_Calc(&G.RDiff, &X, f, G.Wheel, 2, S, active, dt);
    G.Trq_SuppR = X.Trq_Supp;
    freeWheels(kind, S, f);
    // The drive source is coupled to the input end of the propeller shaft if that is flexible,
    // otherwise directly to the axle's input. Reporting the axle's speed in the flexible case
    // would hide the twist of the shaft from the source.
    f->DriveOut[0].rot_in = G.FlexShaft ? sh.q : X.rot_in;
    f->DriveOut[0].rotv_in = G.FlexShaft ? sh.qp : X.rotv_in;
    frameEnd(kind, f, dt);
    f->DriveOut[0].i_D2W[2] = f->DriveOut[0].i_D2W[3] = halfRatio(G.RDiff.Diff);
    if (pt_PowerTerms()) {
        PowerDelta.PT.RDiff = X.PwrLoss;
        tPower pw;
        pw.axle(X);
        pw.shaft(sh, f->DriveIn[0].Inert_in);
        bookPower(pw, f);
    }
    return 0;
}

int calcTandem(int kind, tPTDriveLineIF *f, double dt)
{
    const bool active = DL_IntegrationActive(ForceIntegration[kind]);
    double S[PT_nWheelMax] = {};
    DL_Wheels_UpdateTrq(f, &G, S, dt);
    G.Trq_SuppF = G.Trq_SuppR = 0;
    tDLDiff &C = G.CDiffR;
    tDLShaft &ps = G.RDiff.DriveShaft, &s2 = G.RDiff2.DriveShaft;
    double Tin = f->DriveIn[0].Trq_in, Jin = f->DriveIn[0].Inert_in;
    // The propeller shaft ps sits in front of the centre differential although it is stored with
    // RDiff. It takes over the source's inertia, so the differential then receives the shaft
    // torque and no inertia.
    if (G.FlexShaft) {
        DriveShaft_Calc(&ps, active, dt, Tin, Jin, C.rot_in, C.rotv_in);
        Tin = ps.Trq_sd;
        Jin = 0;
    }
    tGroup g;
    groupStep(C, G.RDiff, 2, G.RDiff2, 4, &s2, f, S, active, dt, Tin, Jin, g);
    G.Trq_SuppR = g.X1.Trq_Supp + g.X2.Trq_Supp;
    freeWheels(kind, S, f);
    f->DriveOut[0].rot_in = G.FlexShaft ? ps.q : C.rot_in;
    f->DriveOut[0].rotv_in = G.FlexShaft ? ps.qp : C.rotv_in;
    frameEnd(kind, f, dt);
    // Centre and axle shares multiply. With no losses, a centre ratio of 2 and axle ratios of 4, c
    // is 1 and each of the four wheels gets 2; their sum, 8, is the total ratio 2 * 4.
    const double c = halfRatio(C);
    f->DriveOut[0].i_D2W[2] = f->DriveOut[0].i_D2W[3] = c * halfRatio(G.RDiff.Diff);
    f->DriveOut[0].i_D2W[4] = f->DriveOut[0].i_D2W[5] = c * halfRatio(G.RDiff2.Diff);
    if (pt_PowerTerms()) {
        auto &p = PowerDelta.PT;
        p.RDiff = g.X1.PwrLoss;
        p.RDiff2 = g.X2.PwrLoss;
        p.CDiffR = C.PwrI - C.PwrO;
        tPower pw;
        pw.axle(g.X1);
        pw.axle(g.X2);
        pw.shaft(ps, f->DriveIn[0].Inert_in);
        // The second shaft hangs on the rear output of the centre differential, so its input
        // inertia is g.JR and not that of the drive source.
        pw.shaft(s2, g.JR);
        bookPower(pw, f);
    }
    return 0;
}

// Ratio of transfer case input speed to wheel speed when all wheels turn alike, built with the
// same weighting as rotv_in in calcAllWheel. With R.i = 1, all axle ratios 4, i_front2rear = 1 and
// i_cent2rear = 0.5, rear is 4 and the result is 0.5 * (4 + 4) = 4.
double meanRatio(int kind)
{
    const tDLDiff &C = G.CDiff, &R = G.CDiffR;
    const double rear = 0.5 * R.i * (G.RDiff.Diff.i + G.RDiff2.Diff.i);
    if (kind == K8x8)
        return C.i_cent2rear *
               (C.i_front2rear * 0.5 * G.CDiffF.i * (G.FDiff.Diff.i + G.FDiff2.Diff.i) + rear);
    return C.i_cent2rear * (rear + C.i_front2rear * G.FDiff.Diff.i);
}

int calcAllWheel(int kind, tPTDriveLineIF *f, double dt)
{
    const bool active = DL_IntegrationActive(ForceIntegration[kind]);
    const bool flex = G.FlexShaft != 0;
    double S[PT_nWheelMax] = {};
    DL_Wheels_UpdateTrq(f, &G, S, dt);
    G.Trq_SuppF = G.Trq_SuppR = 0;
    tDLDiff &C = G.CDiff, &CR = G.CDiffR, &CF = G.CDiffF;
    // This comes before everything that reads the ratios of CDiff: the mean ratio, the
    // differential step, the input speed and the wheel ratios further down. Moving it later would
    // mix values of two states in one step.
    CDiff_UpdateGear(&C);
    f->iDiff_mean = meanRatio(kind);
    const bool eight = kind == K8x8;
    // Front branch: FDiff (or CDiffF with FDiff and FDiff2 in Gen8x8); its shaft from CDiff.
    tDLShaft &fs = eight ? G.FDiff2.DriveShaft : G.FDiff.DriveShaft;
    // Runs from CDiff to CDiffR, although it is stored with RDiff. Between CDiffR and RDiff itself
    // there is no shaft; the one to RDiff2 is stored with RDiff2.
    tDLShaft &rs = G.RDiff.DriveShaft;
    const double vF0 = eight ? CF.rotv_in : G.FDiff.Diff.rotv_in;
    // Front minus rear output speed of the transfer case, from the state before this step.
    // Flexible shafts are compared at their input ends, rigid branches at the inputs of the next
    // differentials.
    const double dw = flex ? fs.qp - rs.qp : vF0 - CR.rotv_in;
    double TF, TR, JF, JR;
    DL_CentreDiffStep(
        &C, f->DriveIn[0].Trq_in, f->DriveIn[0].Inert_in, dw, dt, !flex,
        [&](double tf, double tr, double jf, double jr) {
            // With flexible shafts the lock torque is simply the difference of the two shaft
            // torques, which are still those of the last step because both shafts are advanced
            // further down.
            if (flex) return fs.Trq_sd - rs.Trq_sd;
            // In the rigid case everything behind an output must be collapsed into one inertia and
            // one torque: a differential with two axles through groupBranch, a single front axle
            // through DL_AxleBranch.
            const tDLBranch F = eight ? groupBranch(CF, G.FDiff, 0, G.FDiff2, 6, S, jf)
                                      : DL_AxleBranch(G.FDiff, G, S, 0, jf);
            return DL_LockTorque(F, groupBranch(CR, G.RDiff, 2, G.RDiff2, 4, S, jr), tf, tr);
        },
        &TF, &TR, &JF, &JR);
    tPower pw;
    tGroup front{};
    tDLAxleIO XF = axleIO();
    if (!eight) {
        axleInput(XF, &fs, G.FDiff, active, dt, TF, JF);
        DriveAxleWrap_Calc(&G.FDiff, &XF, f, G.Wheel, 0, S, active, dt);
        G.Trq_SuppF = XF.Trq_Supp;
        pw.axle(XF);
    } else {
        double Tc = TF, Jc = JF;
        if (flex) {
            // The shaft from CDiff to CDiffF is advanced first, as its new torque drives CDiffF
            // below. The end angle CF.rot_in is the one computed at the end of this branch in the
            // previous step.
            DriveShaft_Calc(&fs, active, dt, TF, JF, CF.rot_in, CF.rotv_in);
            Tc = fs.Trq_sd;
            Jc = 0;
        }
        // CDiffF: front output FDiff (through FDiff.DriveShaft when flexible), rear FDiff2 rigid.
        tDLShaft &s1 = G.FDiff.DriveShaft;
        // Here the flexible shaft sits on the front output, while groupStep expects it on the rear
        // one. That is why the front group is written out instead of calling groupStep.
        const double dwF = (flex ? s1.qp : G.FDiff.Diff.rotv_in) - G.FDiff2.Diff.rotv_in;
        double tf, tr, jf, jr;
        DL_CentreDiffStep(
            &CF, Tc, Jc, dwF, dt, !flex,
            [&](double a, double b, double ja, double jb) {
                const tDLBranch F =
                    flex ? tDLBranch{ja, -s1.Trq_sd} : DL_AxleBranch(G.FDiff, G, S, 0, ja);
                return DL_LockTorque(F, DL_AxleBranch(G.FDiff2, G, S, 6, jb), a, b);
            },
            &tf, &tr, &jf, &jr);
        if (flex) DriveShaft_Calc(&s1, active, dt, tf, jf, G.FDiff.Diff.rot_in, G.FDiff.Diff.rotv_in);
        front.X2 = axleIO();
        front.X2.Trq_in = tr;
        front.X2.Inert_in = jr;
        DriveAxleWrap_Calc(&G.FDiff2, &front.X2, f, G.Wheel, 6, S, active, dt);
        // The second front axle assigns the support torque and the first one adds to it below, so
        // these two statements must keep their order.
        G.Trq_SuppF = front.X2.Trq_Supp;
        front.X1 = axleIO();
        if (flex) {
            front.X1.Trq_in = s1.Trq_sd;
        } else {
            front.X1.Trq_in = tf;
            front.X1.Inert_in = jf;
        }
        DriveAxleWrap_Calc(&G.FDiff, &front.X1, f, G.Wheel, 0, S, active, dt);
        G.Trq_SuppF += front.X1.Trq_Supp;
        const double a1 = flex ? s1.q : front.X1.rot_in, w1 = flex ? s1.qp : front.X1.rotv_in;
        // As in groupStep, the input of CDiffF follows from the mean of its outputs. It has to be
        // ready before aF and vF are formed and serves as the shaft's end position in the next
        // step.
        CF.rot_in = 0.5 * CF.i * (a1 + front.X2.rot_in);
        CF.rotv_in = 0.5 * CF.i * (w1 + front.X2.rotv_in);
        CF.PwrI = CF.Trq_in_tot * CF.rotv_in;
        CF.PwrO = tf * w1 + tr * front.X2.rotv_in;
        front.TF = tf;
        front.JF = jf;
        pw.axle(front.X1);
        pw.axle(front.X2);
        pw.shaft(s1, jf);
    }
    // Rear branch: CDiffR with RDiff and RDiff2, through RDiff.DriveShaft when flexible.
    double Tr = TR, Jr = JR;
    if (flex) {
        DriveShaft_Calc(&rs, active, dt, TR, JR, CR.rot_in, CR.rotv_in);
        Tr = rs.Trq_sd;
        Jr = 0;
    }
    tGroup g;
    groupStep(CR, G.RDiff, 2, G.RDiff2, 4, &G.RDiff2.DriveShaft, f, S, active, dt, Tr, Jr, g);
    G.Trq_SuppR = g.X1.Trq_Supp + g.X2.Trq_Supp;
    freeWheels(kind, S, f);
    // Angle and speed at the front output of CDiff: the shaft's input end when flexible, otherwise
    // the input of whatever comes next, CDiffF in Gen8x8 or the front axle in the other kinds.
    const double aF = flex ? fs.q : eight ? CF.rot_in : XF.rot_in;
    const double vF = flex ? fs.qp : eight ? CF.rotv_in : XF.rotv_in;
    const double aR = flex ? rs.q : CR.rot_in, vR = flex ? rs.qp : CR.rotv_in;
    const double g_ = C.i_front2rear, ir = C.i_cent2rear;
    // The input angle is the weighted sum of both outputs and goes to the drive source as well.
    // With ir = 0.5, g_ = 1, aF = 10 and aR = 12 it is 11.
    C.rot_in = f->DriveOut[0].rot_in = ir * (g_ * aF + aR);
    C.rotv_in = f->DriveOut[0].rotv_in = ir * (g_ * vF + vR);
    frameEnd(kind, f, dt);
    C.PwrI = C.Trq_in_tot * C.rotv_in;
    C.PwrO = TF * vF + TR * vR;
    const double eC = Diff_Eta(&C);
    auto &r = f->DriveOut[0].i_D2W;
    if (!eight) {
        r[0] = r[1] = C.i_cent2front * eC * G.FDiff.Diff.i * Diff_Eta(&G.FDiff.Diff) * 0.5;
    } else {
        const double cf = eC * C.i_cent2front * halfRatio(CF);
        r[0] = r[1] = cf * halfRatio(G.FDiff.Diff);
        r[6] = r[7] = cf * halfRatio(G.FDiff2.Diff);
    }
    // Three stages multiply for the rear wheels: transfer case, rear centre differential and axle.
    // The efficiency eC enters once per path, here and in the front ratios above.
    const double cr = ir * eC * halfRatio(CR);
    r[2] = r[3] = cr * halfRatio(G.RDiff.Diff);
    r[4] = r[5] = cr * halfRatio(G.RDiff2.Diff);
    if (pt_PowerTerms()) {
        auto &p = PowerDelta.PT;
        p.FDiff = eight ? front.X1.PwrLoss : XF.PwrLoss;
        if (eight) {
            p.FDiff2 = front.X2.PwrLoss;
            p.CDiffF = CF.PwrI - CF.PwrO;
        }
        p.RDiff = g.X1.PwrLoss;
        p.RDiff2 = g.X2.PwrLoss;
        p.CDiff = C.PwrI - C.PwrO;
        p.CDiffR = CR.PwrI - CR.PwrO;
        pw.axle(g.X1);
        pw.axle(g.X2);
        // Each shaft is booked with the inertia of the output that drives it: JF and JR from the
        // transfer case and g.JR from CDiffR. In Gen8x8 the shaft to FDiff was already booked in
        // the front branch.
        pw.shaft(fs, JF);
        pw.shaft(rs, JR);
        pw.shaft(G.RDiff2.DriveShaft, g.JR);
        bookPower(pw, f);
    }
    return 0;
}

// Turns the kind into a template argument, which gives every kind its own plain function pointer
// without a lookup of the kind during a step.
template <int K>
int calcKind(void *, tPTDriveLineIF *f, double dt)
{
    if (K == K6x2 || K == K8x2) return calcSingle(K, f, dt);
    if (tandem(K)) return calcTandem(K, f, dt);
    return calcAllWheel(K, f, dt);
}

tDriveLineCalc *const Calcs[KCount] = {calcKind<K6x2>, calcKind<K8x2>,  calcKind<K6x4>,
                                       calcKind<K8x4>, calcKind<K10x4>, calcKind<K12x4>,
                                       calcKind<K6x6>, calcKind<K8x6>,  calcKind<K8x8>};

// ---- New ----

void *kindNew(int kind, tInfo *inf, tPTDriveLineCfgIF *cfg)
{
    const int err0 = pt_ErrCount();
    // Clears the state left by an earlier driveline, shaft angles and speeds included. Everything
    // set below, from the wheel count to the shaft flag, relies on this coming first.
    G = tDLGeneric{};
    auto fail = [&]() -> void * {
        DriveLine_Gen_Delete(&G);
        return nullptr;
    };
    G.nWheel = cfg->nWheels;
    // The wheel count must match exactly, because the wheel indices of a kind are fixed. An
    // 8-wheel kind on a 6-wheel vehicle is refused with a message naming 4 axles.
    if (G.nWheel != KindWheels[kind]) {
        const int axles = KindWheels[kind] / 2;
        LogErrF(EC_Init,
                axles <= 4 ? "DriveLine '%s' supports only %d-Axle-Vehicle"
                           : "Driveline '%s' supports only %d-Axle-Vehicle",
                KindNames[kind], axles);
        return fail();
    }
    for (int w = 0; w < G.nWheel; w++) G.Wheel[w].Iyy = cfg->Wheel_Iyy[w];
    G.FlexShaft = static_cast<int>(iGetLongOpt(inf, "PowerTrain.DL.FlexShaft", 0));
    const int flex = G.FlexShaft;
    // Read errors are only noted, so the remaining parts are still read and can report their own
    // errors; the creation is given up after all of them.
    bool failed = false;
    tPTGeneric &pt = MyPTGeneric;
    auto axle = [&](tDLDriveAxle &a, const char *pre, int pos) {
        if (DriveAxle_New(inf, &a, pre, pos, flex, 1) < 0) failed = true;
    };
    auto diff = [&](tDLDiff &d, const char *pre, int pos) {
        if (iGetDiff(inf, &d, pos, pre) < 0) failed = true;
    };
    auto shaft = [&](tDLShaft &s, const char *pre) {
        if (flex) Shaft_New(inf, &s, pre);
    };
    // Registers the addresses of the shaft states inside G, which is possible because G stays in
    // place for the whole run. Per axle the order is left half shaft, right half shaft, drive
    // shaft. Rigid drivelines add nothing.
    auto dofs = [&](tDLDriveAxle &a) {
        if (!flex) return;
        DriveLine_AddDof(&pt, &a.HalfShaftL.q, &a.HalfShaftL.qp, &a.HalfShaftL.qpp);
        DriveLine_AddDof(&pt, &a.HalfShaftR.q, &a.HalfShaftR.qp, &a.HalfShaftR.qpp);
        DriveLine_AddDof(&pt, &a.DriveShaft.q, &a.DriveShaft.qp, &a.DriveShaft.qpp);
    };
    if (kind == K6x2 || kind == K8x2) {
        axle(G.RDiff, "PowerTrain.DL.RDiff", DLCpl_RDiff);
        shaft(G.RDiff.DriveShaft, "PowerTrain.DL.RDiff.DriveShaft");
        // The count is reset before the first dofs() call of this driveline; without that, the new
        // entries would follow those counted earlier. The other two arrangements do the same.
        pt.nDof = 0;
        dofs(G.RDiff);
        cfg->DriveSourcePos[0] = DSP_Rear;
        cfg->iDiff_mean = G.RDiff.Diff.i;
    } else if (tandem(kind)) {
        diff(G.CDiffR, "PowerTrain.DL.CDiffR", DLCpl_CDiffR);
        axle(G.RDiff, "PowerTrain.DL.RDiff", DLCpl_RDiff);
        axle(G.RDiff2, "PowerTrain.DL.RDiff2", DLCpl_RDiff2);
        pt.nDof = 0;
        shaft(G.RDiff.DriveShaft, "PowerTrain.DL.RDiff.DriveShaft");
        shaft(G.RDiff2.DriveShaft, "PowerTrain.DL.RDiff2.DriveShaft");
        dofs(G.RDiff);
        dofs(G.RDiff2);
        cfg->DriveSourcePos[0] = 9; // the rear centre differential's input
        cfg->iDiff_mean = 0.5 * G.CDiffR.i * (G.RDiff.Diff.i + G.RDiff2.Diff.i);
    } else {
        axle(G.FDiff, "PowerTrain.DL.FDiff", DLCpl_FDiff);
        pt.nDof = 0;
        shaft(G.FDiff.DriveShaft, "PowerTrain.DL.FDiff.DriveShaft");
        dofs(G.FDiff);
        if (kind == K8x8) {
            axle(G.FDiff2, "PowerTrain.DL.FDiff2", DLCpl_FDiff2);
            shaft(G.FDiff2.DriveShaft, "PowerTrain.DL.FDiff2.DriveShaft");
            dofs(G.FDiff2);
        }
        axle(G.RDiff, "PowerTrain.DL.RDiff", DLCpl_RDiff);
        shaft(G.RDiff.DriveShaft, "PowerTrain.DL.RDiff.DriveShaft");
        dofs(G.RDiff);
        axle(G.RDiff2, "PowerTrain.DL.RDiff2", DLCpl_RDiff2);
        shaft(G.RDiff2.DriveShaft, "PowerTrain.DL.RDiff2.DriveShaft");
        dofs(G.RDiff2);
        if (kind == K8x8) diff(G.CDiffF, "PowerTrain.DL.CDiffF", DLCpl_CDiffF);
        diff(G.CDiffR, "PowerTrain.DL.CDiffR", DLCpl_CDiffR);
        diff(G.CDiff, "PowerTrain.DL.CDiff", DLCpl_CDiff);
        cfg->DriveSourcePos[0] = DSP_Center;
        // The mean ratio uses every differential of the kind, so it is formed only when all of
        // them could be read.
        if (!failed) cfg->iDiff_mean = meanRatio(kind);
    }
    if (failed) return fail();
    return DriveLine_Gen_FinishNew(inf, &ForceIntegration[kind], Calcs[kind], err0);
}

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
    for (int i = 0; i < KindWheels[K]; i++) f->WheelOut[i].rotv = w[i];
    if (!G.FlexShaft) return 0;
    auto half = [&](tDLDriveAxle &a, int l) {
        a.HalfShaftL.qp = w[l];
        a.HalfShaftR.qp = w[l + 1];
    };
    half(G.RDiff, 2);
    const double rd = 0.5 * G.RDiff.Diff.i * (w[2] + w[3]);
    if (K == K6x2 || K == K8x2) {
        G.RDiff.DriveShaft.qp = rd;
        return 0;
    }
    half(G.RDiff2, 4);
    G.RDiff2.DriveShaft.qp = 0.5 * G.RDiff2.Diff.i * (w[4] + w[5]);
    // This shaft drives CDiffR, so it turns at the ratio of CDiffR times the mean of both axle
    // inputs. With rd = 40, 42 at RDiff2 and a ratio of 1 it starts at 41.
    G.RDiff.DriveShaft.qp = (rd + G.RDiff2.DriveShaft.qp) * 0.5 * G.CDiffR.i;
    if (allWheel(K)) {
        half(G.FDiff, 0);
        G.FDiff.DriveShaft.qp = 0.5 * G.FDiff.Diff.i * (w[0] + w[1]);
    }
    if (K == K8x8) {
        half(G.FDiff2, 6);
        // FDiff2.DriveShaft leads into CDiffF, so it needs the speed of FDiff.DriveShaft set just
        // above, together with the input speed of the rigidly attached second axle.
        G.FDiff2.DriveShaft.qp =
            (0.5 * G.FDiff2.Diff.i * (w[6] + w[7]) + G.FDiff.DriveShaft.qp) * 0.5 * G.CDiffF.i;
    }
    return 0;
}

// The kind's differentials in the report order.
struct tNamedDiff {
    const char *name;
    tDLDiff *d;
    bool centre;
};
// The caller's array must hold seven entries, the number Gen8x8 fills; a single-axle kind fills
// one and a tandem three. The count written is returned.
int diffsOf(int kind, tNamedDiff *out)
{
    int n = 0;
    if (allWheel(kind)) out[n++] = {"FDiff", &G.FDiff.Diff, false};
    if (kind == K8x8) out[n++] = {"FDiff2", &G.FDiff2.Diff, false};
    out[n++] = {"RDiff", &G.RDiff.Diff, false};
    if (kind == K6x2 || kind == K8x2) return n;
    out[n++] = {"RDiff2", &G.RDiff2.Diff, false};
    if (allWheel(kind)) out[n++] = {"CDiff", &G.CDiff, true};
    if (kind == K8x8) out[n++] = {"CDiffF", &G.CDiffF, true};
    out[n++] = {"CDiffR", &G.CDiffR, true};
    return n;
}

template <int K>
void declQuants(void *h)
{
    // No handle means that no driveline was created, so there is nothing in G to declare.
    if (h == nullptr) return;
    tNamedDiff d[7];
    const int n = diffsOf(K, d);
    for (int k = 0; k < n; k++)
        Diff_DeclQuants((std::string("PT.Gen.DL.") + d[k].name + ".").c_str(), d[k].d);
    DriveLine_Gen_AddQuants(&G);
}

template <int K>
int modelCheck(void *, tInfo *)
{
    FILE *f = pt_DesignFile();
    if (f == nullptr) return -1;
    fprintf(f,
            K == K10x4 || K == K12x4 ? "\n### DriveLine.Kind = %s\n\n"
                                     : "\n### DriveLine.Kind = %s\n",
            KindNames[K]);
    tNamedDiff d[7];
    const int n = diffsOf(K, d);
    // Two passes over the same list put all axle differentials ahead of the centre ones, each
    // group with its own writer.
    for (int k = 0; k < n; k++)
        if (!d[k].centre) DL_WriteAxleDiff(f, d[k].name, *d[k].d);
    for (int k = 0; k < n; k++)
        if (d[k].centre) DL_WriteCentreDiff(f, d[k].name, *d[k].d);
    fprintf(f, "\n");
    for (int w = 0; w < G.nWheel; w++)
        fprintf(f, "Wheel.%s.I =              %10.7f\n", WheelNames[w], G.Wheel[w].Iyy);
    fprintf(f, "\n");
    return 0;
}

template <int K>
int registerKind()
{
    return DriveLine_Gen_Register(KindNames[K], newKind<K>, Calcs[K], declQuants<K>, modelCheck<K>,
                                  preSim<K>);
}

// ---- GenAxle ----

enum { AxleNone = 0, AxleDiff = 1, AxleWheel = 2, AxleShaft = 3 };
// Same role as an entry of ForceIntegration, kept apart because GenAxle has no number among the
// kinds.
int AxleForce;
// Slot order of the axles, shared by AxlePrefix, AxlePos and the Axle pointers. Slot j owns wheels
// 2j and 2j + 1, which agrees with WheelNames: slot 3 is the second front axle with wheels 6 and
// 7.
const char *const AxleName[4] = {"F", "R", "R2", "F2"};
const char *const AxlePrefix[4] = {"PowerTrain.DL.FDiff", "PowerTrain.DL.RDiff",
                                   "PowerTrain.DL.RDiff2", "PowerTrain.DL.FDiff2"};
const int AxlePos[4] = {DLCpl_FDiff, DLCpl_RDiff, DLCpl_RDiff2, DLCpl_FDiff2};
constexpr const char *GA = "DriveLine GenAxle";

int genAxleCalc(void *, tPTDriveLineIF *f, double dt)
{
    // A holds the inertia of a drive source mounted directly on a wheel. It is kept to the end of
    // the step because the power booking needs it again.
    double S[PT_nWheelMax] = {}, A[PT_nWheelMax] = {};
    DL_Wheels_UpdateTrq(f, &G, S, dt);
    const bool active = DL_IntegrationActive(AxleForce);
    G.Trq_SuppF = G.Trq_SuppR = 0;
    const bool power = pt_PowerTerms();
    auto &p = PowerDelta.PT;
    // The axles add to these sums one after another, so they have to start from zero in each step.
    if (power) p.Shafts = p.Inert_DL = p.Spring_DL = 0;
    double *const diffTerm[4] = {&p.FDiff, &p.RDiff, &p.RDiff2, &p.FDiff2};
    const int nA = G.nAxle < 4 ? G.nAxle : 4;
    for (int j = 0; j < nA; j++) {
        const int L = 2 * j, R = L + 1;
        const int kind = G.AxleKind[j];
        // Slots 0 and 3 are the front axles, the others the rear ones; the reference lets the code
        // below add without asking again.
        double &supp = j == 0 || j == 3 ? G.Trq_SuppF : G.Trq_SuppR;
        if (kind == AxleDiff || kind == AxleShaft) {
            tDLAxleIO X = axleIO();
            // Only one set is meaningful for an axle: d for a differential, d1 and d2 for separate
            // sources left and right. The unused ones must not index DriveIn.
            const int d = G.AxleDrvSrc[j], d1 = G.AxleDrvSrcLR[j][0], d2 = G.AxleDrvSrcLR[j][1];
            if (kind == AxleDiff) {
                X.Trq_in = f->DriveIn[d].Trq_in;
                X.Inert_in = f->DriveIn[d].Inert_in;
            } else {
                X.Trq_L = f->DriveIn[d1].Trq_in;
                X.Inert_L = f->DriveIn[d1].Inert_in;
                X.Trq_R = f->DriveIn[d2].Trq_in;
                X.Inert_R = f->DriveIn[d2].Inert_in;
            }
            DriveAxleWrap_Calc(G.Axle[j], &X, f, G.Wheel, L, S, active, dt);
            if (kind == AxleDiff) {
                f->DriveOut[d].rot_in = X.rot_in;
                f->DriveOut[d].rotv_in = X.rotv_in;
            } else {
                f->DriveOut[d1].rot_in = X.rotSh_L;
                f->DriveOut[d1].rotv_in = X.rotvSh_L;
                f->DriveOut[d2].rot_in = X.rotSh_R;
                f->DriveOut[d2].rotv_in = X.rotvSh_R;
            }
            supp += X.Trq_Supp;
            if (power) {
                p.Shafts += X.PwrShafts;
                p.Spring_DL += X.PwrSpring;
                p.Inert_DL += X.PwrInert;
                // Each differential's loss in its axle's term (FDiff, RDiff, RDiff2, FDiff2).
                if (kind == AxleDiff) *diffTerm[j] = X.PwrLoss;
            }
        } else if (kind == AxleWheel) {
            for (int s = 0; s < 2; s++) {
                const int w = L + s, d = G.AxleDrvSrcLR[j][s];
                const double T = f->DriveIn[d].Trq_in;
                // The source sits on the wheel: its torque passes one to one, the opposite torque
                // is given out as support, and the source simply follows the wheel's angle and
                // speed.
                f->WheelOut[w].Trq_Drive = T;
                f->WheelOut[w].Trq_Supp2WC = -T;
                f->DriveOut[d].rot_in = f->WheelOut[w].rot;
                f->DriveOut[d].rotv_in = f->WheelOut[w].rotv;
                A[w] = f->DriveIn[d].Inert_in;
            }
        }
        if (kind != AxleDiff)
            for (int w : {L, R})
                G.Wheel[w].rota = (S[w] + f->WheelOut[w].Trq_Drive) / (G.Wheel[w].Iyy_eff + A[w]);
    }
    if (!AxleForce) Integrate_Wheel(&G, f, dt);
    TrqSupp_Calc(&G, f);
    for (int j = 0; j < nA; j++) {
        const int L = 2 * j;
        if (G.AxleKind[j] == AxleDiff) {
            auto &r = f->DriveOut[G.AxleDrvSrc[j]].i_D2W;
            r[L] = r[L + 1] = halfRatio(G.Axle[j]->Diff);
        } else if (G.AxleKind[j] == AxleWheel || G.AxleKind[j] == AxleShaft) {
            f->DriveOut[G.AxleDrvSrcLR[j][0]].i_D2W[L] = 1;
            // A source for a single wheel has no ratio in between, so its share is 1 for that
            // wheel.
            f->DriveOut[G.AxleDrvSrcLR[j][1]].i_D2W[L + 1] = 1;
        }
    }
    if (power)
        for (int w = 0; w < G.nWheel; w++)
            p.Inert_DL += DL_WheelInertPower(G.Wheel[w], f->WheelOut[w].rotv, A[w]);
    return 0;
}

void *genAxleNew(tInfo *inf, tPTDriveLineCfgIF *cfg, const char *)
{
    const int err0 = pt_ErrCount();
    G = tDLGeneric{};
    // The pointers are set after the reset of G, which would otherwise clear them.
    G.Axle[0] = &G.FDiff;
    G.Axle[1] = &G.RDiff;
    G.Axle[2] = &G.RDiff2;
    G.Axle[3] = &G.FDiff2;
    auto fail = [&]() -> void * {
        DriveLine_Gen_Delete(&G);
        return nullptr;
    };
    G.nWheel = cfg->nWheels;
    G.nAxle = G.nWheel / 2;
    if (G.nAxle > 4) {
        // Four axle slots: a vehicle with more axles cannot be described axle by axle.
        LogErrF(EC_Init, "%s: at most 4 axles, the vehicle has %d", GA, G.nAxle);
        return fail();
    }
    for (int w = 0; w < G.nWheel; w++) G.Wheel[w].Iyy = cfg->Wheel_Iyy[w];
    G.FlexShaft = iGetIntOpt(inf, "PowerTrain.DL.FlexShaft", 0);
    tPTGeneric &pt = MyPTGeneric;
    pt.nDof = 0;
    bool failed = false, used[PT_nCompMax] = {};
    auto halfDofs = [&](tDLDriveAxle &a) {
        if (!G.FlexShaft) return;
        DriveLine_AddDof(&pt, &a.HalfShaftL.q, &a.HalfShaftL.qp, &a.HalfShaftL.qpp);
        DriveLine_AddDof(&pt, &a.HalfShaftR.q, &a.HalfShaftR.qp, &a.HalfShaftR.qpp);
    };
    // Uses d as an index without a check, so callers must test the range first. A source may feed
    // only one place, because each has a single input and output record.
    auto useOnce = [&](int d, const char *key) {
        if (used[d]) {
            iValueError(inf, key, "%s: drive source %d is used twice", GA, d);
            return false;
        }
        used[d] = true;
        return true;
    };
    for (int j = 0; j < G.nAxle; j++) {
        char key[64];
        std::snprintf(key, sizeof key, "%s%sAxle.DrvSrc", "PowerTrain.DL.", AxleName[j]);
        int d = -1, d1 = -1, d2 = -1;
        // The kind word and up to two drive sources, each a whole number as the readers take one,
        // the value's comment none of them: "Diff <d>", "Wheel <dL> <dR>", "Shaft <dL> <dR>".
        std::vector<std::string> words = Vhcl_ValueWords(inf, key);
        // A missing entry is treated like the word "no", which leaves the axle without a drive
        // source.
        if (!iEntryHasValue(inf, key)) words = {"no"};
        const std::string kind = words.empty() ? "" : words[0];
        // Number of words that count, the kind included. "Diff 0 7" has two, so the 7 is passed to
        // the warning and not read as a source.
        const size_t fields = kind == "Diff" ? 2 : kind == "Wheel" || kind == "Shaft" ? 3 : 1;
        Vhcl_ExtraWordsWarn(inf, key, words, fields);
        int n = kind.empty() ? 0 : 1;
        for (int *src : {&d1, &d2}) {
            // Stops at the end of the words or of the counted fields. "Wheel 2 3" gives d1 = 2, d2
            // = 3 and n = 3; "Diff 1" stops after d1 with n = 2.
            if (static_cast<size_t>(n) >= std::min(words.size(), fields)) break;
            const std::string &w = words[n];
            long v = 0;
            if (iTextWhole(w.c_str(), INT_MIN, INT_MAX, &v) != 1) {
                iValueError(inf, key, "%s: drive source '%s' is no whole number", GA, w.c_str());
                return fail();
            }
            *src = static_cast<int>(v);
            n++;
        }
        const char *word = kind.c_str();
        if (std::strcmp(word, "Diff") == 0 && n >= 2) {
            d = d1;
            G.AxleKind[j] = AxleDiff;
            if (d < 0 || d >= PT_nCompMax) {
                // Twelve drive-source slots.
                iValueError(inf, key, "%s: drive source %d must be between 0 and %d", GA, d, PT_nCompMax - 1);
                return fail();
            }
            G.AxleDrvSrc[j] = d;
            if (DriveAxle_New(inf, G.Axle[j], AxlePrefix[j], AxlePos[j], G.FlexShaft, 1) < 0)
                failed = true;
            halfDofs(*G.Axle[j]);
            // Position number from the axle slot: the second rear axle, j = 2, gives 4. Wheel
            // positions below start at 10 instead, so the right wheel of that axle gets 15.
            cfg->DriveSourcePos[d] = j + 2;
            // Drive source 0 alone decides the mean ratio: the ratio of its axle here, or 1 when
            // it drives a wheel directly.
            if (d == 0) cfg->iDiff_mean = G.Axle[j]->Diff.i;
            if (!useOnce(d, key)) return fail();
        } else if ((std::strcmp(word, "Wheel") == 0 || std::strcmp(word, "Shaft") == 0) && n >= 3) {
            const bool shaft = word[0] == 'S';
            G.AxleKind[j] = shaft ? AxleShaft : AxleWheel;
            if (shaft) {
                if (DriveAxle_New(inf, G.Axle[j], AxlePrefix[j], 0, G.FlexShaft, 0) < 0)
                    failed = true;
                halfDofs(*G.Axle[j]);
            }
            G.AxleDrvSrcLR[j][0] = d1;
            G.AxleDrvSrcLR[j][1] = d2;
            // Tested ahead of useOnce so that the same source on both sides gets its own message.
            if (d1 == d2) {
                iValueError(inf, key, "%s: drive source %d placed on both wheels", GA, d2);
                return fail();
            }
            for (int x : {d1, d2})
                if (x < 0 || x >= G.nWheel) {
                    iValueError(inf, key, "%s: drive source %d must be between 0 and %d", GA, x, G.nWheel - 1);
                    return fail();
                }
            if (!useOnce(d1, key) || !useOnce(d2, key)) return fail();
            cfg->DriveSourcePos[d1] = 2 * j + 10;
            cfg->DriveSourcePos[d2] = 2 * j + 11;
            if (d1 == 0 || d2 == 0) cfg->iDiff_mean = 1;
        } else {
            // Reached by "no", by any other word and by a known word with too few sources; the
            // axle then takes no drive source.
            G.AxleKind[j] = AxleNone;
        }
    }
    if (failed) return fail();
    return DriveLine_Gen_FinishNew(inf, &AxleForce, genAxleCalc, err0);
}

int genAxlePreSim(void *, double *w, tPTDriveLineIF *f)
{
    PreSimSetup_DriveOutRotv(f);
    for (int i = 0; i < G.nWheel; i++) f->WheelOut[i].rotv = w[i];
    if (G.FlexShaft)
        for (int j = 0; j < G.nAxle && j < 4; j++)
            if (G.AxleKind[j] == AxleDiff || G.AxleKind[j] == AxleShaft) {
                G.Axle[j]->HalfShaftL.qp = w[2 * j];
                G.Axle[j]->HalfShaftR.qp = w[2 * j + 1];
            }
    return 0;
}

int genAxleModelCheck(void *, tInfo *)
{
    FILE *f = pt_DesignFile();
    if (f == nullptr) return -1;
    fprintf(f, "### DriveLine.Kind = %s\n", "GenAxle");
    for (int w = 0; w < G.nWheel; w++)
        fprintf(f, "Wheel.%s.I =              %10.7f\n", WheelNames[w], G.Wheel[w].Iyy);
    fprintf(f, "\n");
    return 0;
}

void genAxleDeclQuants(void *h)
{
    if (h == nullptr) return;
    // The differential is declared only if the axle was configured with one, since for the other
    // kinds of axle it takes no part in the step.
    if (G.AxleKind[0] == AxleDiff) Diff_DeclQuants("PT.Gen.DL.FDiff.", &G.FDiff.Diff);
    if (G.AxleKind[1] == AxleDiff) Diff_DeclQuants("PT.Gen.DL.RDiff.", &G.RDiff.Diff);
    DriveLine_Gen_AddQuants(&G);
}

} // namespace

// The functions from here on are the way into the unnamed namespace: each passes one kind's set of
// callbacks to DriveLine_Gen_Register and returns its result.
int DriveLine_Register_Gen6x2(void)
{
    return registerKind<K6x2>();
}
int DriveLine_Register_Gen8x2(void)
{
    return registerKind<K8x2>();
}
int DriveLine_Register_Gen6x4(void)
{
    return registerKind<K6x4>();
}
int DriveLine_Register_Gen8x4(void)
{
    return registerKind<K8x4>();
}
int DriveLine_Register_Gen10x4(void)
{
    return registerKind<K10x4>();
}
int DriveLine_Register_Gen12x4(void)
{
    return registerKind<K12x4>();
}
int DriveLine_Register_Gen6x6(void)
{
    return registerKind<K6x6>();
}
int DriveLine_Register_Gen8x6(void)
{
    return registerKind<K8x6>();
}
int DriveLine_Register_Gen8x8(void)
{
    return registerKind<K8x8>();
}

int DriveLine_Register_GenAxle(void)
{
    return DriveLine_Gen_Register("GenAxle", genAxleNew, genAxleCalc, genAxleDeclQuants,
                                  genAxleModelCheck, genAxlePreSim);
}
