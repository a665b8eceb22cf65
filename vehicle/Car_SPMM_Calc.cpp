// The suspension test rig's reduced vehicle: one step of 0.001 s with the body prescribed and
// every wheel on a plate that takes only what the rig imposes, the two-stage static equilibrium
// of the whole car that starts the rig, the preparation of a variation and the tires relaxed
// at the end. Test-run start thread; the step allocates nothing.
#include "vehicle/Car_SPMM.h"

#include "core/num/Solver.h"
#include "core/rt/Log.h"
#include "core/rt/SimCore.h"
#include "vehicle/Car.h"
#include "vehicle/Car_Internal.h"
#include "vehicle/Car_Signals.h"
#include "vehicle/Car_Tire.h"
#include "vehicle/Vehicle.h"
#include "vehicle/body/Car_EMB.h"
#include "vehicle/body/Car_Out.h"
#include "vehicle/brake/Brake.h"
#include "vehicle/generated/Vhcl_MV.h"
#include "vehicle/pt/frame/PowerTrain.h"
#include "vehicle/records/CarModel.h"
#include "vehicle/records/DriverRecords.h"
#include "vehicle/records/SuspKnCRecords.h"
#include "vehicle/steer/Steering.h"
#include "vehicle/susp/Car_Susp.h"
#include "vehicle/tire/Tire.h"
#include "vehicle/trailer/Trailer_StartCond.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

constexpr double Dt = 0.001;   // the rig's step [s]
constexpr double Tol = 1e-8;   // the root finder's tolerance
constexpr int nWhl = 4;
constexpr int nBody = 3, iSteerUnknown = 7, nUnknownMax = 13;

tRoadInst *road()
{
    return Env.Road;
}

tTire *mainTire(int i)
{
    return car.SuspMod[i].Tire[0];
}

bool hasTire(int i)
{
    const tTire *t = mainTire(i);
    return t != nullptr && t->Model != nullptr;
}

// ---- the plates ----

// The tire's force and torque less what the plate does not carry, back into the tire interface
// and the wheel's contact block as the tire's own post step leaves them.
void plate(int w, const tSPMMContactTargets &ct)
{
    tTire *t = mainTire(w);
    if (t == nullptr || t->Model == nullptr) return;
    tTireIF &f = t->IF;
    const double(*e)[3] = f.FrW_Tr2Fr0; // rows: the rig's axes in the tire frame
    double *F = f.Frc_W, *M = f.Trq_W;
    auto dot = [](const double *a, const double *b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; };
    const double *tg = ct.target[w];
    const double p0 = ct.on[SPMMCt_Fx] ? dot(e[0], F) - tg[SPMMCt_Fx] : 0.0;
    const double p1 = ct.on[SPMMCt_Fy] ? dot(e[1], F) - tg[SPMMCt_Fy] : 0.0;
    for (int k = 0; k < 3; k++) F[k] -= p0 * e[0][k] + p1 * e[1][k];
    const double p2 = ct.on[SPMMCt_Tx] ? dot(e[0], M) - tg[SPMMCt_Tx] : 0.0;
    const double p3 = ct.on[SPMMCt_Ty] ? dot(e[1], M) - tg[SPMMCt_Ty] : 0.0;
    const double p4 = ct.on[SPMMCt_Tz] ? dot(e[2], M) - tg[SPMMCt_Tz] : 0.0;
    for (int k = 0; k < 3; k++) M[k] -= p2 * e[0][k] + p3 * e[1][k] + p4 * e[2][k];
    Tire_Calc_Frc2WC(static_cast<tTireHead *>(t->Model), &f, 0.0);
    // The torque about the spin axis takes the lever of the effective rolling radius.
    Tire_ResultsToSusp(&car.SuspMod[w], 0, f, true, 1);
}

// ---- the static equilibrium ----

struct tEquil {
    int n;                          // unknowns: 8, or 13 with the engine
    int nIteration, nIterationTot;  // residual evaluations of this solve and of all
    double res;                     // residual norm at the last solve's point
    double x[nUnknownMax], x0[nUnknownMax];
    double work[M_REFAL_WORK_SIZE(nUnknownMax)];
    double *springParam[nWhl];      // the spring's start parameter while its flag is set
    int *springFlag[nWhl];
};
tEquil eq;

bool springUnknown(int i)
{
    return eq.springParam[i] != nullptr && eq.springFlag[i] != nullptr && *eq.springFlag[i] == 1;
}

double frontRz()
{
    return 0.5 * (car.SuspMod[0].Kin_tot[SuspKin_rz] + car.SuspMod[1].Kin_tot[SuspKin_rz]);
}

double *engQ(int k)
{
    tCarEMB &m = car.EMB[2];
    return k < 3 ? &m.t[k] : k == 3 ? &m.rx : &m.ry;
}
double engQpp(int k)
{
    const tCarEMB &m = car.EMB[2];
    return k < 3 ? m.a[k] : k == 3 ? m.rax : m.ray;
}

void clearAccelerations()
{
    std::memset(car.Fr1.a_0, 0, sizeof car.Fr1.a_0);
    std::memset(car.Fr1.alpha_0, 0, sizeof car.Fr1.alpha_0);
    std::memset(car.Fr1.ra_zyx, 0, sizeof car.Fr1.ra_zyx);
    std::memset(car.Fr1B.ra_zyx, 0, sizeof car.Fr1B.ra_zyx);
    for (tCarEMB &e : car.EMB) {
        std::memset(e.a, 0, sizeof e.a);
        e.rax = e.ray = 0;
    }
    for (tSuspMod &s : car.SuspMod) s.q0pp = s.q1pp = s.qSteerpp = 0;
}

void handleLogging(int n, const double *x, const double *f)
{
    if (SimCore.Verbose <= 3) return;
    char xs[512], fs[512];
    int lx = snprintf(xs, sizeof xs, "x:"), lf = snprintf(fs, sizeof fs, "f:");
    for (int i = 0; i < n; i++) {
        if (lx < (int)sizeof xs) lx += snprintf(xs + lx, sizeof xs - lx, " %8g", x[i]);
        if (lf < (int)sizeof fs) lf += snprintf(fs + lf, sizeof fs - lf, " %8g", f[i]);
    }
    Log("%3d: %s   %s\n", eq.nIteration, xs, fs);
}

// Residuals of the whole car at base + x: the accelerations of the body, the wheels and the
// engine, and the front carriers' mean rotation about z against the settled one.
void glsStaruh(const double *x, double *f, void *)
{
    eq.nIteration++;
    eq.nIterationTot++;
    car.Fr1.t_0[2] = eq.x0[0] + x[0];
    car.Fr1.r_zyx[0] = eq.x0[1] + x[1];
    car.Fr1.r_zyx[1] = eq.x0[2] + x[2];
    for (int i = 0; i < nWhl; i++) {
        double *q = springUnknown(i) ? eq.springParam[i] : &car.SuspMod[i].q0;
        *q = eq.x0[nBody + i] + x[nBody + i];
    }
    VehicleControl.Steering.Ang = eq.x0[iSteerUnknown] + x[iSteerUnknown];
    if (eq.n > iSteerUnknown + 1)
        for (int k = 0; k < 5; k++) *engQ(k) = eq.x0[8 + k] + x[8 + k];
    clearAccelerations();
    Car_Calc(0);
    f[0] = car.Fr1.a_0[2];
    f[1] = car.Fr1.ra_zyx[0];
    f[2] = car.Fr1.ra_zyx[1];
    for (int i = 0; i < nWhl; i++) f[nBody + i] = car.SuspMod[i].q0pp;
    f[iSteerUnknown] = frontRz() - SPMMRig.rz_mean;
    if (eq.n > iSteerUnknown + 1)
        for (int k = 0; k < 5; k++) f[8 + k] = engQpp(k);
    handleLogging(eq.n, x, f);
}

int solve()
{
    for (int i = 0; i < eq.n; i++) eq.x[i] = 0;
    eq.nIteration = 0;
    int perm[nUnknownMax];
    const int r = m_refal(eq.n, glsStaruh, eq.x, eq.work, perm, nullptr, Tol);
    double f[nUnknownMax];
    glsStaruh(eq.x, f, nullptr); // the model at the solution
    eq.res = vhcl_StartSolveResidual(f, eq.n);
    return r;
}

} // namespace

// ---- the step ----

int Car_SPMM_Calc(const tSPMMContactTargets *ct)
{
    car.dt = Dt;
    int rcKin = 0, rcSteer = 0;
    if (Steering_Calc(Dt) < 0) rcSteer = -1;
    car_Steering2car();
    car_PowerTrain2car();
    if (Car_Susp_KnC_Calc(Dt) < 0) rcKin = -1;
    if (SPMMRig.WithEng)
        Vhcl_CarEngSPMM_MV_Kin_Calc();
    else
        Vhcl_CarSPMM_MV_Kin_Calc();
    car_Signals_Kin_Calc();
    for (int i = 0; i < nWhl; i++) Tire_CalcPre(Dt, &car.SuspMod[i], mainTire(i), road());
    Car_SuspExtFrcs_CalcPre();
    Car_SuspExtFrcs_CalcPost(Dt);
    Car_SuspControl_Calc(Dt);
    // Bars off: each stabiliser switched off for the force elements' step, so that neither its
    // force nor its share of the generalised forces (summed in that step) reaches the wheels.
    int stabiOff[nWhl];
    for (int i = 0; i < nWhl && SPMMRig.StabiOff; i++) {
        auto &st = car.SuspMod[i].FrcEl.Stabi;
        stabiOff[i] = st.Off;
        st.Off = 1;
        st.Frc_ext = 0;
    }
    Car_Susp_FrcEl_Calc(Dt);
    for (int i = 0; i < nWhl && SPMMRig.StabiOff; i++) car.SuspMod[i].FrcEl.Stabi.Off = stabiOff[i];
    Car_Susp_Frc2Car();
    for (int i = 0; i < nWhl; i++) Tire_CalcPost(Dt, &car.SuspMod[i], mainTire(i), road());
    for (int i = 0; i < nWhl; i++) Tire_CalcWait(Dt, &car.SuspMod[i], mainTire(i), road());
    for (int w = 0; w < nWhl; w++) plate(w, *ct);
    Car_Susp_GenFrcs_Calc(Dt);
    car_Loads2car();
    if (SPMMRig.WithEng) {
        car_EMB_Calc();
        Vhcl_CarEngSPMM_MV_Dyn_Calc();
    } else {
        Vhcl_CarSPMM_MV_Dyn_Calc();
    }
    car_Signals_Dyn_Calc();

    // The body's rates are the rig's: integrated into the pose, never from accelerations.
    tFrameMotion &b = car.Fr1;
    b.t_0[2] += Dt * b.v_0[2];
    b.r_zyx[0] += Dt * b.rv_zyx[0];
    b.r_zyx[1] += Dt * b.rv_zyx[1];
    for (int i = 0; i < nWhl; i++) {
        tSuspMod &s = car.SuspMod[i];
        s.q0p += Dt * s.q0pp;
        s.q0 += Dt * s.q0p;
    }
    if (SPMMRig.WithEng) {
        tCarEMB &m = car.EMB[2];
        for (int k = 0; k < 3; k++) {
            m.v[k] += Dt * m.a[k];
            m.t[k] += Dt * m.v[k];
        }
        m.rvx += Dt * m.rax;
        m.rx += Dt * m.rvx;
        m.rvy += Dt * m.ray;
        m.ry += Dt * m.rvy;
    }
    Car_UpdateOutputs();
    return rcKin != 0 ? rcKin : rcSteer;
}

int SPMM_TestStep(const tSPMMContactTargets *ct)
{
    Brake.Pedal = VehicleControl.Brake;
    Brake.Park = VehicleControl.BrakePark;
    const int rc = Car_SPMM_Calc(ct);
    Brake_Calc(Dt);
    PowerTrain_Calc(Dt);
    return rc;
}

const double *SPMM_HoldWrench(void)
{
    return SPMMRig.WithEng ? Vhcl_CarEngSPMM_MV_HoldWrench() : Vhcl_CarSPMM_MV_HoldWrench();
}

// ---- the equilibrium ----

int SPMM_Equilibrium(void)
{
    tFrameMotion &b = car.Fr1;
    for (double *v : {b.t_0, b.r_zyx}) v[0] = v[1] = v[2] = 0;
    for (int i = 0; i < nWhl; i++) {
        tSuspMod &s = car.SuspMod[i];
        s.q0 = s.q0p = s.q1 = s.q1p = s.qSteer = s.qSteerp = 0;
        for (auto &tc : s.TireCont)
            for (int k = 0; k < 3; k++) tc.FrcC[k] = tc.TrqC[k] = 0;
        for (int k = 0; k < 3; k++) s.Frc2C_2[k] = s.Trq2C_2[k] = 0;
        s.GenFrc0 = s.GenFrc1 = 0;
    }
    for (int k = 0; k < SPMMRig.nCycWait; k++) Car_Susp_KnC_Calc(Dt);
    SPMMRig.rz_mean = frontRz();

    car_SimPhase_Set(CarPhase_PrepModelKO);
    Vehicle.MCRig[SPMMRig_Assist] = 0;
    DrivMan.SteerBy = SteerBy_Angle;
    eq.n = SPMMRig.WithEng ? 13 : 8;
    for (int i = 0; i < nWhl; i++) {
        eq.springParam[i] = nullptr;
        eq.springFlag[i] = nullptr;
        Car_Susp_SpringStartCond(i, &eq.springParam[i], &eq.springFlag[i]);
    }
    for (double &v : eq.x0) v = 0;
    for (int i = 0; i < nWhl; i++)
        if (springUnknown(i)) eq.x0[nBody + i] = *eq.springParam[i];
    if (int r = solve(); vhcl_StartSolveFailed(r, eq.res)) {
        LogErrF(EC_Init, "Calculating vehicle equilibrium for SPMM modelcheck (nIter=%d)%s",
                eq.nIteration, vhcl_StartSolveStallText(r, eq.res, eq.n).c_str());
        return -1;
    }
    // From here the unknowns move the wheel travels.
    for (int i = 0; i < nWhl; i++)
        if (eq.springFlag[i] != nullptr) *eq.springFlag[i] = 0;
    car_SimPhase_Set(CarPhase_PrepWhlPlane);
    eq.x0[0] = b.t_0[2];
    eq.x0[1] = b.r_zyx[0];
    eq.x0[2] = b.r_zyx[1];
    for (int i = 0; i < nWhl; i++) eq.x0[nBody + i] = car.SuspMod[i].q0;
    eq.x0[iSteerUnknown] = VehicleControl.Steering.Ang;
    if (eq.n > iSteerUnknown + 1)
        for (int k = 0; k < 5; k++) eq.x0[8 + k] = *engQ(k);
    if (int r = solve(); vhcl_StartSolveFailed(r, eq.res)) {
        LogErrF(EC_Init, "Calculating vehicle equilibrium for SPMM modelcheck (2) (nIter=%d)%s",
                eq.nIteration, vhcl_StartSolveStallText(r, eq.res, eq.n).c_str());
        return -1;
    }
    clearAccelerations();
    return 0;
}

// ---- a variation's start ----

static const char *const TypeText[SPMMType_n] = {"Vertical", "Roll", "Steering", "Lateral Compliance",
                                                 "Aligning Torque Compliance", "Longitudinal Compliance"};

int SPMM_PreCalc(tSPMMContactTargets *ct)
{
    tSPMMRig &r = SPMMRig;
    const tSPMMTest &t = r.Test;
    snprintf(r.TypeStr, sizeof r.TypeStr, "%s", t.type >= 0 && t.type < SPMMType_n ? TypeText[t.type] : "");
    // The motion's text goes into the variation's file whether logged or not.
    if (t.stdMotion)
        r.MotionStr[0] = '\0';
    else
        snprintf(r.MotionStr, sizeof r.MotionStr, " %s%.1f", t.profile == SPMMProfile_Sin ? "sin" : "lin",
                 t.duration);
    if (r.Verbose) {
        if (t.subtype == SPMMSub_None)
            Log("\nSPMM %s Test: Variation %s%s\n", r.TypeStr, r.VariantStr, r.MotionStr);
        else
            Log("\nSPMM %s %s Test: Variation %s%s\n", r.TypeStr, r.SubtypeStr, r.VariantStr,
                r.MotionStr);
    }
    SPMM = tSPMM{};
    // Back to the equilibrium.
    const double *S = r.staruh;
    tFrameMotion &b = car.Fr1;
    b.t_0[2] = S[0];
    b.r_zyx[0] = S[1];
    b.r_zyx[1] = S[2];
    for (int k = 0; k < 3; k++) b.v_0[k] = b.rv_zyx[k] = 0;
    for (int i = 0; i < nWhl; i++) {
        tSuspMod &s = car.SuspMod[i];
        s.q0 = S[4 + 10 * i];
        s.q0p = s.q0pp = 0;
    }
    VehicleControl.Steering.Ang = S[3];
    VehicleControl.Steering.AngVel = 0;
    if (r.WithEng)
        for (int k = 0; k < 5; k++) *engQ(k) = S[44 + k];
    if (r.ResetSteer) Steering_LoadState();

    r.StabiOff = !t.ARB;
    VehicleControl.BrakePark = 0;
    VehicleControl.Brake = t.B == 1 ? 1.0 : 0.0;
    *ct = tSPMMContactTargets{};
    ct->on[SPMMCt_Fx] = ct->on[SPMMCt_Fy] = ct->on[SPMMCt_Tz] = 1;
    Vehicle.MCRig[SPMMRig_Assist] = 1;
    Vehicle.MCRig[SPMMRig_RackLock] = 0;

    const bool centre = t.type != SPMMType_Vertical;
    const double sign = r.iSteer2q < 0 ? -1.0 : 1.0;
    for (int k = 0; k < r.nCycWait; k++) {
        // A step whose kinematics or steering failed fails the variation: nothing after it
        // would be measured on the car as it is.
        if (SPMM_TestStep(ct) != 0) return -1;
        if (!centre) continue;
        const double q = car.SuspMod[0].qSteer;
        VehicleControl.Steering.Ang -= r.fac_Rack2Zero * sign * q;
        if (k > 0.1 * r.nCycWait && std::fabs(q) < r.qRackLim) break;
    }
    if (centre && std::fabs(car.SuspMod[0].qSteer) > r.qRackLim) {
        LogErrF(EC_Init, "SPMM %s test: Failed to get steering rack to zero position", r.TypeStr);
        return -1;
    }
    SPMM_GetState(r.init);
    Vehicle.MCRig[SPMMRig_RackLock] = t.SRL;
    Vehicle.MCRig[SPMMRig_Assist] = t.PAS ? 2 : 1;
    return 0;
}

// ---- the tires at the end ----

void SPMM_RelaxTires(void)
{
    for (int i = 0; i < nWhl; i++) {
        tSuspMod &s = car.SuspMod[i];
        for (int k = 0; k < 2; k++)
            if (s.Tire[k] != nullptr) s.Tire[k]->IF.Rim_rotv = s.Tire[k]->IF.Rim_rot = 0;
        tFrameMotion &c = s.C;
        for (double *v : {c.t_0, c.v_0, c.omega_0}) v[0] = v[1] = v[2] = 0;
        for (int a = 0; a < 3; a++)
            for (int k = 0; k < 3; k++) c.Tr2Fr0[a][k] = a == k ? 1.0 : 0.0;
        if (!hasTire(i)) continue;
        tTireIF &f = mainTire(i)->IF;
        auto steps = [&](auto set, auto value) {
            for (int k = 0; k < SPMMRig.nCycWait; k++) {
                const double v = value();
                set(std::fabs(v) < 1e-16 ? 0.0 : v);
                Tire_CalcPre(Dt, &s, mainTire(i), road());
                Tire_CalcPost(Dt, &s, mainTire(i), road());
                Tire_CalcWait(Dt, &s, mainTire(i), road());
                if (std::fabs(value()) < 1e-16) break;
            }
            set(0.0);
        };
        steps([&](double v) { c.v_0[1] = 400.0 * -v; }, [&] { return f.Alpha; });
        steps([&](double v) { f.Rim_rotv = 4000.0 * -v; }, [&] { return f.Slp; });
    }
}
