// The car's start at a test-run start, from the start condition read at the build
// (car.StartCond): the body brought into its static equilibrium on its wheels without the
// vehicle loads (springs whose force-free length is unknown tuned to carry it at the given
// travels), the loads put back in steps, the wheels turning with the start speed without
// slip, the body placed at the start pose on the road and balanced there again, once more on
// everything its tires give there (from the start pose on, force-coupled axles answer from their
// static solve under the tires' full loads, the state their run begins from), then the car
// phase "SP Sim". Each equilibrium is a small nonlinear system solved with m_refal; the
// residuals are the accelerations of a car cycle with step size 0, or the tires' slip
// speeds. Test-run start thread, while the cycle does not run.
#include "vehicle/Car.h"

#include "core/num/MathUtils.h"
#include "core/num/Solver.h"
#include "core/num/Vec3.h"
#include "core/rt/InfoUtils.h"
#include "core/rt/Log.h"
#include "core/rt/SimCore.h"
#include "vehicle/records/DriverRecords.h"
#include "vehicle/Car_Internal.h"
#include "vehicle/Car_Signals.h"
#include "vehicle/Car_Tire.h"
#include "vehicle/Vehicle.h"
#include "vehicle/body/Car_Body.h"
#include "vehicle/body/Car_Body_Internal.h"
#include "vehicle/body/Car_EMB.h"
#include "vehicle/body/Car_Out.h"
#include "vehicle/body/Hydromount.h"
#include "vehicle/frames/VhclFrames.h"
#include "vehicle/generated/Vhcl_MV.h"
#include "vehicle/records/CarModel.h"
#include "vehicle/susp/Car_Susp.h"
#include "vehicle/susp/Susp.h"
#include "vehicle/tire/Tire.h"
#include "vehicle/trailer/Trailer_StartCond.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Unknowns: height, roll, pitch, one per wheel, then the twist of a flexible body and five per
// mounted body; the work area holds the largest set (3 + 12 wheels + 2 twist + 3 x 5 mounted).
enum { nBody = 3, nMax = 32 };

// The solver's convergence tolerance: m_refal stops once the residual norm per unknown falls
// below its square root, so 1e-12 leaves accelerations of about 1e-6 m/s^2.
constexpr double SolveTol = 1e-12;
constexpr double LoadStep = 50.0; // weight force put back per load step [N]
// The nonlinear solver of the start's solves (a test puts a stand-in in its place).
tCarStartSolver startSolver = m_refal;

// State of the solve in progress: unknowns are offsets against the base values x0.
struct {
    double x[nMax];
    double x0[nMax];
    double work[M_REFAL_WORK_SIZE(nMax)];
    int n;
    int nIteration;
    int nErrorStaticCond; // the log's error count when the calculation began
    double h;             // height coupling of the pitch (centre of mass ahead of the origin)
    // The unknowns after the wheels: the flexible body's twist, the mounted bodies' five
    // coordinates each, with the accelerations that are their residuals.
    int nExtra;
    double *q[nMax], *qpp[nMax];
    // Force-coupled axles answer from their static solve, on the tires' forces and torques of
    // the evaluation before: each body evaluation is then taken twice.
    bool coupledStart;
} sc;

// The twist and mounted-body unknowns of the present model, in the equilibrium's order.
void extraUnknowns(void)
{
    sc.nExtra = 0;
    auto add = [](double *q, double *qpp) {
        sc.q[sc.nExtra] = q;
        sc.qpp[sc.nExtra++] = qpp;
    };
    if (VehicleModelId == 1)
        for (int k = 0; k < 2; k++) add(&car.Fr1B.r_zyx[k], &car.Fr1B.ra_zyx[k]);
    for (tCarEMB &e : car.EMB) {
        if (!e.Mounted) continue;
        for (int k = 0; k < 3; k++) add(&e.t[k], &e.a[k]);
        add(&e.rx, &e.rax);
        add(&e.ry, &e.ray);
    }
}

// Clears the fluid states of every hydro mount: a mounting starts from rest.
void embStatesClear(void)
{
    for (tCarEMB &e : car.EMB) {
        for (tCarEMB_FrcEl &c : e.GenFrcEl) ResetHydromount(c.Hydro);
        for (tCarEMB_Frc &f : e.Frc)
            for (tCarEMB_FrcEl &c : f.El) ResetHydromount(c.Hydro);
    }
}

// The four bodies that carry vehicle loads (part A, part B, cab, platform): the sum record
// and the four single loads, as saved while the loads are off.
struct tLoadGroup {
    tBdy *sum;
    tBdy *rec; // four records
};
struct {
    tBdy sum[4];
    tBdy rec[4][4];
    bool off; // the loads are taken off (saved above)
} saved;

tLoadGroup loadGroup(int b)
{
    switch (b) {
    case 0: return {&car.VhclLoadA.Bdy, car.VhclLoadRecA};
    case 1: return {&car.VhclLoadB.Bdy, car.VhclLoadRecB};
    default: return {&car.EMB[b - 2].VhclLoad, car.EMB[b - 2].VhclLoadRec};
    }
}

void loadsSave(void)
{
    for (int b = 0; b < 4; b++) {
        tLoadGroup g = loadGroup(b);
        saved.sum[b] = *g.sum;
        memcpy(saved.rec[b], g.rec, sizeof saved.rec[b]);
        g.sum->mass = g.sum->weight = 0;
        for (int k = 0; k < 4; k++) g.rec[k].mass = g.rec[k].weight = 0;
    }
    saved.off = true;
    car_calc_Body1Bodies(0);
}

void loadRestore(int b)
{
    tLoadGroup g = loadGroup(b);
    *g.sum = saved.sum[b];
    memcpy(g.rec, saved.rec[b], sizeof saved.rec[b]);
}

void loadsRestore(void)
{
    for (int b = 0; b < 4; b++) loadRestore(b);
    saved.off = false;
    car_calc_Body1Bodies(0);
}

bool loadsBack(void)
{
    for (int b = 0; b < 4; b++)
        if (loadGroup(b).sum->weight != saved.sum[b].weight) return false;
    return true;
}

// One load step: every body 50 N of weight nearer its saved load, the last step restores it.
void loadsStep(void)
{
    for (int b = 0; b < 4; b++) {
        tBdy *sum = loadGroup(b).sum;
        const double d = saved.sum[b].weight - sum->weight;
        if (std::fabs(d) <= LoadStep) loadRestore(b);
        else sum->weight += d > 0 ? LoadStep : -LoadStep;
    }
    car_calc_Body1Bodies(0);
}

int nWheels()
{
    return Vehicle.Cfg.nWheels < CarModel_nSuspMod ? Vehicle.Cfg.nWheels : CarModel_nSuspMod;
}

bool verbose(int level)
{
    return SimCore.Verbose > level;
}

bool logging()
{
    return AppStartInfo.PrintModel || verbose(3);
}

const char *phaseText()
{
    return Vhcl_SimPhase_Str(static_cast<int>(Car.SimPhase));
}

const char *stateText(int state)
{
    static const char *const text[] = {
        "Unknown",  "Init",       "Idle",    "Start",    "StartWait",    "StartWaitAnim",
        "StartSim", "StartLastCycle", "Simulate", "End", "EndIdleGet", "EndIdleSet",
        "EndClean", "EndWait",    "EndLastCycle", "ShutDown", "Pause"};
    return state >= 0 && state < (int)(sizeof text / sizeof *text) ? text[state] : "";
}

// The wheel's spring parameter is the unknown while its start flag is set.
// A spring replaced by its substitute carries nothing through its own parameter, which then
// stays as it is.
bool springUnknown(int i)
{
    const tCarStartCondSpring &s = car.SCSpring[i];
    if (car.StartCondSubst && car.StartCond.Wheel[i].Spring.on) return false;
    return s.Param != nullptr && s.Flag != nullptr && *s.Flag == 1;
}

bool twinOn(int slot)
{
    return Car_GetTwinTireIndex(slot) >= 0 && car.SuspMod[slot].Tire[1] != nullptr &&
           car.SuspMod[slot].Tire[1]->Model != nullptr;
}

// The accelerations the equilibrium drives to zero, cleared before each evaluation.
void Accel_Clear(void)
{
    memset(car.Fr1.a_0, 0, sizeof car.Fr1.a_0);
    memset(car.Fr1.alpha_0, 0, sizeof car.Fr1.alpha_0);
    memset(car.Fr1.ra_zyx, 0, sizeof car.Fr1.ra_zyx);
    memset(car.Fr1B.ra_zyx, 0, sizeof car.Fr1B.ra_zyx);
    for (tCarEMB &e : car.EMB) {
        memset(e.a, 0, sizeof e.a);
        e.rax = e.ray = 0;
    }
    for (tSuspMod &s : car.SuspMod) s.q0pp = 0;
}

void gls_HandleLogging(int n, const double *x, const double *f, const char *name)
{
    if (!verbose(3)) return;
    char xs[512], fs[512];
    int lx = snprintf(xs, sizeof xs, "x:"), lf = snprintf(fs, sizeof fs, "f:");
    for (int i = 0; i < n; i++) {
        if (lx < (int)sizeof xs) lx += snprintf(xs + lx, sizeof xs - lx, " %8g", x[i]);
        if (lf < (int)sizeof fs) lf += snprintf(fs + lf, sizeof fs - lf, " %8g", f[i]);
    }
    Log("%3d: %s   %s   %s\n", sc.nIteration, xs, fs, phaseText());
    if (verbose(5)) {
        Car_Print(name);
        Vhcl_Log_AnB(name);
    }
}

void car_StartCond_PrintBody(void)
{
    const tFrameMotion &f = car.Fr1;
    Log("Vehicle tz,rx,ry:  %+8g %+8g %+8g -> %+8g %+8g %+8g\n", f.t_0[2], f.r_zyx[0],
        f.r_zyx[1], f.a_0[2], f.ra_zyx[0], f.ra_zyx[1]);
    char line[512];
    int l = snprintf(line, sizeof line, "C q0:          ");
    for (int i = 0; i < nWheels() && l < (int)sizeof line; i++)
        l += snprintf(line + l, sizeof line - l, "%+8g ", car.SuspMod[i].q0);
    if (l < (int)sizeof line) l += snprintf(line + l, sizeof line - l, "-> ");
    for (int i = 0; i < nWheels() && l < (int)sizeof line; i++)
        l += snprintf(line + l, sizeof line - l, "%+8g ", car.SuspMod[i].q0pp);
    Log("%s\n", line);
}

void car_StartCond_PrintWheels(void)
{
    char a[512], b[512], c[512];
    int la = snprintf(a, sizeof a, "TireRim rotv: "), lb = snprintf(b, sizeof b, "        rotv: "),
        lc = snprintf(c, sizeof c, "Tire slip:    ");
    for (int i = 0; i < nWheels(); i++) {
        const tTire *t = car.SuspMod[i].Tire[0];
        const double w = t != nullptr ? t->IF.Rim_rotv : 0, slp = t != nullptr ? t->IF.Slp : 0;
        if (la < (int)sizeof a) la += snprintf(a + la, sizeof a - la, "%+12.4f  ", w);
        if (lb < (int)sizeof b)
            lb += snprintf(b + lb, sizeof b - lb, "%+12.4f  ", w * num::Rad2DegShort);
        if (lc < (int)sizeof c) lc += snprintf(c + lc, sizeof c - lc, "%+12.6f  ", slp);
    }
    Log("%srad/s\n%sdeg/s\n%s\n", a, b, c);
}

bool errorLogged()
{
    return Log_nError != sc.nErrorStaticCond;
}

// Residuals of the body equilibrium: the height, roll and pitch of Fr1 and every wheel's
// travel (or its spring's parameter) set to x0 + x; the car computes its accelerations
// without moving.
void glsModel(const double *x, double *f, void *)
{
    sc.nIteration++;
    if (errorLogged()) { // an error since the start: stop the solver at once
        for (int i = 0; i < sc.n; i++) f[i] = 0;
        return;
    }
    car.Fr1.r_zyx[0] = sc.x0[1] + x[1];
    car.Fr1.r_zyx[1] = sc.x0[2] + x[2];
    car.Fr1.t_0[2] = sc.x0[0] + x[0] + sc.h * (sc.x0[2] + x[2]);
    const int nW = sc.n - nBody - sc.nExtra, e0 = nBody + nW;
    for (int i = 0; i < nW; i++) {
        const double v = sc.x0[nBody + i] + x[nBody + i];
        if (springUnknown(i)) *car.SCSpring[i].Param = v;
        else car.SuspMod[i].q0 = v;
    }
    for (int k = 0; k < sc.nExtra; k++) *sc.q[k] = sc.x0[e0 + k] + x[e0 + k];
    Accel_Clear();
    Car_Calc(0);
    if (sc.coupledStart) { // the axles again, on the tires' forces at the pose they gave
        Accel_Clear();
        Car_Calc(0);
    }
    f[0] = car.Fr1.a_0[2] - sc.h * car.Fr1.ra_zyx[1];
    f[1] = car.Fr1.ra_zyx[0];
    f[2] = car.Fr1.ra_zyx[1];
    for (int i = 0; i < nW; i++) f[nBody + i] = car.SuspMod[i].q0pp;
    for (int k = 0; k < sc.nExtra; k++) f[e0 + k] = *sc.qpp[k];
    gls_HandleLogging(sc.n, x, f, "glsModel");
}

// Residuals of the wheel equilibrium: every rim at x0 + x (its twin with it), the tires
// evaluated once; the belt speed less the wheel centre's longitudinal speed.
void glsTireSlip(const double *x, double *f, void *)
{
    sc.nIteration++;
    const int n = nWheels();
    if (errorLogged()) {
        for (int i = 0; i < n; i++) f[i] = 0;
        return;
    }
    Accel_Clear();
    for (int i = 0; i < n; i++) {
        tSuspMod &s = car.SuspMod[i];
        for (int k = 0; k < (twinOn(i) ? 2 : 1); k++) {
            tTire *t = s.Tire[k];
            if (t == nullptr || t->Model == nullptr) continue;
            t->IF.Rim_rotv = sc.x0[i] + x[i];
            Tire_Calc(0, &s, t, Env.Road);
        }
        const tTire *t = s.Tire[0];
        f[i] = t != nullptr && t->Model != nullptr ? t->IF.vBelt - t->IF.P_v0_W[0] : 0;
    }
    gls_HandleLogging(n, x, f, "glsTireSlip");
}

// A quantity of a wheel that is not a number after the model's last evaluation, with the keys
// it comes from: its kinematics, its force elements, its tire. "" when none is.
std::string nanSource(int w)
{
    const tSuspMod &m = car.SuspMod[w];
    const char *pre = SuspMod_SuspPre(w), *name = SuspMod_Str(w);
    auto finite = [](const double *v, int n) {
        for (int i = 0; i < n; i++)
            if (!std::isfinite(v[i])) return false;
        return true;
    };
    char t[320] = "";
    const auto &e = m.FrcEl;
    if (!finite(m.Kin_tot, SuspKin_n))
        snprintf(t, sizeof t, "the kinematics of wheel %s ('%s.Kin', '%s.Com')", name, pre, pre);
    else if (!std::isfinite(e.Spring.Frc) || !std::isfinite(e.Spring.Frc_tot))
        snprintf(t, sizeof t, "the spring force of wheel %s ('%s.Spring')", name, pre);
    else if (!std::isfinite(e.Damp.Frc_tot))
        snprintf(t, sizeof t, "the damper force of wheel %s ('%s.Damp_Push', '%s.Damp_Pull')", name,
                 pre, pre);
    else if (!std::isfinite(e.Buffer.Frc_tot))
        snprintf(t, sizeof t, "the buffer force of wheel %s ('%s.Buf_Push', '%s.Buf_Pull')", name,
                 pre, pre);
    else if (!std::isfinite(e.Stabi.Frc_tot))
        snprintf(t, sizeof t, "the stabiliser force of wheel %s ('%s.Stabi')", name, pre);
    else if (!finite(m.TireCont[0].Frc_W, 3))
        snprintf(t, sizeof t, "the tire force of wheel %s ('Tire.%d')", name, w);
    return t;
}

// What did not settle when a solve failed, and the keys that most likely hold its cause: a
// quantity that is not a number, a wheel base of (almost) nothing, else the unknown with the
// largest residual. The count of iterations alone tells a user nothing about a zero wheel base
// or a spring without rate.
std::string unsettled(void (*fcn)(const double *, double *, void *), int n, const double *x,
                      const double *f)
{
    const int nW = nWheels();
    bool nan = false;
    for (int i = 0; i < n; i++) nan = nan || !std::isfinite(f[i]) || !std::isfinite(x[i]);
    if (nan) {
        for (int w = 0; w < nW; w++)
            if (std::string src = nanSource(w); !src.empty())
                return " failed: not a number from " + src;
        return " failed: not a number from the model; check the maps of the vehicle data set";
    }
    char what[400];
    if (fcn == glsTireSlip) {
        int worst = 0;
        for (int i = 1; i < n; i++)
            if (std::fabs(f[i]) > std::fabs(f[worst])) worst = i;
        snprintf(what, sizeof what,
                 "the rotation of wheel %s does not settle; check its tire ('Tire.%d') and the "
                 "power train's drag at rest",
                 SuspMod_Str(worst), worst);
        return std::string(" failed: ") + what;
    }
    // Front and rear axle at one x: no spring can hold the body's pitch.
    const double wheelBase = car.SuspMod[0].WhlDesign_1[0] - car.SuspMod[2].WhlDesign_1[0];
    if (nW >= 4 && std::fabs(wheelBase) < 0.1) {
        snprintf(what, sizeof what,
                 "the body's pitch does not settle; check the wheel base (%g m between the "
                 "axles: the x of 'Wheel.fl.pos' and 'Wheel.rl.pos')",
                 wheelBase);
        return std::string(" failed: ") + what;
    }
    int worst = 0;
    for (int i = 1; i < n; i++)
        if (std::fabs(f[i]) > std::fabs(f[worst])) worst = i;
    if (worst == 0) {
        // The springs may well be right and the weight they are to carry absurd: name it, with
        // the heaviest of the data set's bodies and its key.
        std::string heaviest = "Body.mass";
        double mMax = car_BodyFromParts ? -1 : car.Body.mass;
        const auto consider = [&](const std::string &key, double m) {
            if (m > mMax) heaviest = key, mMax = m;
        };
        if (car_BodyFromParts) consider("BodyA.mass", car.BdyA.Bdy.mass), consider("BodyB.mass", car.BdyB.Bdy.mass);
        consider("Cab.Bdy.mass", car.EMB[CarEMB_Cab].Bdy.mass);
        consider("Plf.Bdy.mass", car.EMB[CarEMB_Plf].Bdy.mass);
        for (int i = 0; i < nW; i++)
            consider(std::string("WheelCarrier.") + car_SlotName[i] + ".mass", car.SuspMod[i].Carrier.mass);
        const char *file = SimCore.VhclInf != nullptr ? iGetFilename(SimCore.VhclInf) : "";
        snprintf(what, sizeof what,
                 "the body's height does not settle under the vehicle's %g kg; check the "
                 "masses (the heaviest '%s' %g kg, file '%s'), the spring rates "
                 "('SuspF.Spring', 'SuspR.Spring') and the tires' radial stiffness",
                 car.GenBdy1.mass, heaviest.c_str(), mMax, file);
    } else if (worst < nBody) {
        static const char *const Turn[nBody - 1] = {
            "the body's roll does not settle; check the track widths (the y of "
            "'Wheel.<pos>.pos') and the stabilisers ('SuspF.Stabi', 'SuspR.Stabi')",
            "the body's pitch does not settle; check the wheel base (the x of 'Wheel.fl.pos' "
            "and 'Wheel.rl.pos') and the spring rates"};
        snprintf(what, sizeof what, "%s", Turn[worst - 1]);
    } else if (worst < nBody + nW) {
        const int w = worst - nBody;
        const char *pre = SuspMod_SuspPre(w);
        snprintf(what, sizeof what,
                 "the %s of wheel %s does not settle; check its spring's rate and free length "
                 "('%s.Spring', '%s.Spring.l0'), its kinematics ('%s.Kin') and buffers "
                 "('%s.Buf_Push')",
                 springUnknown(w) ? "spring length" : "travel", SuspMod_Str(w), pre, pre, pre, pre);
    } else {
        snprintf(what, sizeof what,
                 "a coordinate of an elastically mounted body does not "
                 "settle; check the stiffness of its mounting");
    }
    return std::string(" failed: ") + what;
}

// One solve from the present state; 0, or -1 after the phase's message (none for msg NULL).
int solve(void (*fcn)(const double *, double *, void *), int n, const char *msg)
{
    sc.n = n;
    sc.nIteration = 0;
    for (int i = 0; i < n; i++) sc.x[i] = 1e-5;
    int perm[nMax];
    const int r = startSolver(n, fcn, sc.x, sc.work, perm, nullptr, SolveTol);
    double f[nMax];
    fcn(sc.x, f, nullptr); // the model at the solution
    Accel_Clear();
    // A stalled solve counts as one that failed unless its residual keeps the balance.
    const double res = vhcl_StartSolveResidual(f, n);
    if (vhcl_StartSolveFailed(r, res)) {
        const std::string why = vhcl_StartSolveStallText(r, res, n);
        const bool stalled = !why.empty();
        if (msg == nullptr) return -1; // the caller reports
        char text[256];
        snprintf(text, sizeof text, msg, sc.nIteration, r, (unsigned)SimCore.State);
        // The phase's text ends with its line end; what did not settle follows on the line.
        std::string line = text;
        while (!line.empty() && line.back() == '\n') line.pop_back();
        line += why;
        if (!errorLogged()) {
            std::string u = unsettled(fcn, n, sc.x, f);
            const std::string lead = " failed: ";
            if (stalled && u.compare(0, lead.size(), lead) == 0) u = "; " + u.substr(lead.size());
            line += u;
        }
        LogErrStr(EC_Init, line.c_str());
        car_SimPhase_Set(CarPhase_End);
        return -1;
    }
    if (fcn == glsModel) Car_Calc(0);
    return 0;
}

int solveModel(const char *msg)
{
    extraUnknowns();
    const int nW = nWheels(), n = nBody + nW + sc.nExtra;
    sc.x0[0] = car.Fr1.t_0[2];
    sc.x0[1] = car.Fr1.r_zyx[0];
    sc.x0[2] = car.Fr1.r_zyx[1];
    for (int i = 0; i < nW; i++)
        sc.x0[nBody + i] = springUnknown(i) ? *car.SCSpring[i].Param : car.SuspMod[i].q0;
    for (int k = 0; k < sc.nExtra; k++) sc.x0[nBody + nW + k] = *sc.q[k];
    sc.h = car.ConBdy1.pos[0] * std::sin(std::fabs(sc.x0[2]));
    // The height is set with the coupling term: its base value leaves it out.
    sc.x0[0] -= sc.h * sc.x0[2];
    const int rc = solve(glsModel, n, msg);
    if (msg != nullptr && logging()) {
        Log("nIteration: %d %d %s\n", sc.nIteration, (int)SimCore.State, phaseText());
        car_StartCond_PrintBody();
    }
    return rc;
}

int solveTireSlip(const char *msg)
{
    for (int i = 0; i < nWheels(); i++) sc.x0[i] = Vehicle.Cfg.WheelRotv0[i];
    const int rc = solve(glsTireSlip, nWheels(), msg);
    if (logging()) {
        Log("nIteration: %d %d %s\n", sc.nIteration, (int)SimCore.State, phaseText());
        car_StartCond_PrintWheels();
    }
    return rc;
}

// The rounds of body and wheel solves at most after the last, while a force-coupled axle's
// answer and the tires' forces settle (one is taken on the example cars), and the body's
// accelerations [m/s^2, rad/s^2] below which it stands: above what the axles' static solves
// leave (up to 7e-5), some 0.15 N on a car of 1.5 t.
constexpr int CoupledRounds = 4;
constexpr double BodyAtRest = 1e-4;

// One evaluation of the car as it stands: whether the body's height, roll or pitch still
// accelerates. The evaluation takes the tires to the present pose.
bool bodyUnbalanced(void)
{
    Accel_Clear();
    Car_Calc(0);
    const double *r = car.Fr1.ra_zyx, z = std::fabs(car.Fr1.a_0[2]);
    const double a = std::fmax(z, std::fmax(std::fabs(r[0]), std::fabs(r[1])));
    Accel_Clear();
    return a > BodyAtRest;
}

// Every wheel spins at the speed its tire was solved for, and so starts the run.
void wheelSpeedsFromTires(void)
{
    for (int i = 0; i < nWheels(); i++) {
        const tTire *t = car.SuspMod[i].Tire[0];
        if (t == nullptr || t->Model == nullptr) continue;
        Vehicle.Cfg.WheelRotv0[i] = t->IF.Rim_rotv;
        car.SuspMod[i].Rotv = t->IF.Rim_rotv;
    }
}

// The spring of every wheel and its start parameter from the start condition.
void springParamsApply(void)
{
    for (int i = 0; i < CarModel_nSuspMod; i++) {
        tCarStartCondSpring &s = car.SCSpring[i];
        s = tCarStartCondSpring{};
        if (i < nWheels()) Car_Susp_SpringStartCond(i, &s.Param, &s.Flag);
        if (s.Param != nullptr) *s.Param = car.StartCond.Wheel[i].SpringParam;
    }
}

// From here on the spring parameters stay and the travels are the unknowns: no wheel's spring
// asks the start for its parameter any more, whichever model computes it.
void springParamsFix(int n)
{
    for (int i = 0; i < n; i++) car.SuspMod[i].FrcEl.Spring.SpringStartCond = 0;
}

// The equilibrium without loads: first the vehicle without its mounted bodies (absent, their
// mountings at rest: the body finds its height without their swinging), then with them.
int solvePrepModelKO(bool quiet)
{
    int mounted[CarModel_nEMB], any = 0;
    for (int e = 0; e < CarModel_nEMB; e++) any |= mounted[e] = car.EMB[e].Mounted;
    if (any) {
        for (tCarEMB &e : car.EMB) e.Mounted = 0;
        embStatesClear();
        const int rc = solveModel(quiet ? nullptr
                                        : "Calculating vehicle equilibrium state without "
                                          "elastically mounted bodies (nIter=%d, refal=%d, "
                                          "SCState=%u)\n");
        for (int e = 0; e < CarModel_nEMB; e++) car.EMB[e].Mounted = mounted[e];
        if (rc != 0) return rc;
    }
    return solveModel(quiet ? nullptr
                            : "Calculating vehicle equilibrium state (nIter=%d, refal=%d, "
                              "SCState=%u)\n");
}

// End of a phase: -1 after a logged error, -2 after a change of the core's state, else 0.
int phaseCheck(int rc, int state)
{
    if (rc == 0 && !errorLogged() && SimCore.State == state) return 0;
    car.StartCondSubst = 0;
    // A start without a new build reads no loads: they go back whatever failed.
    if (saved.off) loadsRestore();
    car_SimPhase_Set(CarPhase_End);
    return SimCore.State != state ? -2 : -1;
}

// The start pose: position and ZYX angles of the environment's start frame. false when the
// environment could not give it (logged).
bool startPose(double pos[3], double ang[3])
{
    if (SimCore.VhclReconfig) { // a running simulation keeps the pose of its start
        memcpy(pos, Vehicle.Cfg.StartPos, 3 * sizeof(double));
        ang[0] = Vehicle.Cfg.Start.Roll;
        ang[1] = Vehicle.Cfg.Start.Pitch;
        ang[2] = Vehicle.Cfg.Start.Yaw;
        return true;
    }
    if (Vehicle_Env.GetStartPos == nullptr) { // no environment: the test run's start values
        memcpy(pos, DrivMan.Start.Pos, 3 * sizeof(double));
        memcpy(ang, DrivMan.Start.Orient, 3 * sizeof(double));
        return true;
    }
    const char *pre = "StartCondition: ";
    const double dt = DrivMan.Start.LaneOffset;
    double ex[3], ey[3], ez[3];
    if (Vehicle_Env.GetStartPos(pre, 0, dt, pos, ex, ey, ez) < 0) return false;
    // On a route the body takes the road's direction half a wheel base ahead, between the axles,
    // so that a start in a bend puts both axles on the lane; its origin stays at the start point
    // the test run asked for (taking the shifted point too would start the car that far ahead).
    const double ds = Env.StartRouteObjId >= 0 ? 0.5 * car.Axle.WheelBase : 0;
    double ahead[3];
    if (Vehicle_Env.GetStartPos(pre, ds, dt, ahead, ex, ey, ez) < 0) return false;
    Frame2FreiZYX(ex, ey, &ang[0], &ang[1], &ang[2]);
    if (verbose(3)) {
        Log("Vehicle Positioning:\n");
        Log("  RouteCoord:       s=%8.3f\n", Env.StartPos_s);
        Log("  Position:         pos=[%8.3f; %8.3f; %8.3f]\n", pos[0], pos[1], pos[2]);
        Log("  ex=[%8.3f; %8.3f; %8.3f]\n", ex[0], ex[1], ex[2]);
        Log("  ey=[%8.3f; %8.3f; %8.3f]\n", ey[0], ey[1], ey[2]);
        Log("  ez=[%8.3f; %8.3f; %8.3f]\n", ez[0], ez[1], ez[2]);
        Log("  Rotation Angles ZYX=[%8.3f; %8.3f; %8.3f]\n", ang[0] * num::Rad2DegShort,
            ang[1] * num::Rad2DegShort, ang[2] * num::Rad2DegShort);
    }
    return true;
}

// The pose added to Fr1; the velocity keeps its direction relative to the body.
void poseApply(const double pos[3], const double ang[3])
{
    tFrameMotion &f = car.Fr1;
    Vhcl_MV_Fr1_Tr2Fr0_Calc();
    double v1[3];
    for (int i = 0; i < 3; i++)
        v1[i] = f.Tr2Fr0[0][i] * f.v_0[0] + f.Tr2Fr0[1][i] * f.v_0[1] + f.Tr2Fr0[2][i] * f.v_0[2];
    for (int k = 0; k < 3; k++) {
        f.t_0[k] += pos[k];
        f.r_zyx[k] += ang[k];
    }
    Vhcl_MV_Fr1_Tr2Fr0_Calc();
    for (int i = 0; i < 3; i++)
        f.v_0[i] = f.Tr2Fr0[i][0] * v1[0] + f.Tr2Fr0[i][1] * v1[1] + f.Tr2Fr0[i][2] * v1[2];
}

} // namespace

void car_StaticCond_SetSolver(tCarStartSolver solver)
{
    startSolver = solver != nullptr ? solver : m_refal;
}

int Car_StaticCond_Calc(void)
{
    const int state = SimCore.State;
    const tCarStartCond &st = car.StartCond;
    const bool value = st.Kind == CarStartCond_Value;
    bool coupled = false; // force-coupled axles answer from their static solve
    tFrameMotion &fr1 = car.Fr1;
    const int n = nWheels();
    sc.nErrorStaticCond = Log_nError;
    memset(sc.x, 0, 30 * sizeof(double));

    static const char *const embName[CarModel_nEMB] = {"Cab", "Plf", "Eng"};
    for (int e = 0; e < CarModel_nEMB; e++) {
        const tBdy &b = car.EMB[e].Bdy;
        if (car.EMB[e].Mounted &&
            (b.mass <= 1e-7 || b.I[0][0] <= 1e-7 || b.I[1][1] <= 1e-7 || b.I[2][2] <= 1e-7)) {
            LogErrF(EC_Init, "Elastically mounted body '%s' without mass or inertia.\n",
                    embName[e]);
            car_SimPhase_Set(CarPhase_End);
            return -1;
        }
    }

    loadsSave();
    car.StartCondSubst = 1;
    Car_Susp_FrcCplStartSolve(0);
    sc.coupledStart = false;

    // The start record: pose offsets, travels, spring parameters; at rest.
    memcpy(fr1.t_0, st.Fr1_t_0, sizeof fr1.t_0);
    memcpy(fr1.r_zyx, st.Fr1_r_zyx, sizeof fr1.r_zyx);
    memset(fr1.v_0, 0, sizeof fr1.v_0);
    memset(fr1.rv_zyx, 0, sizeof fr1.rv_zyx);
    {
        double t[CarModel_nEMB][3], r[CarModel_nEMB][3];
        for (int e = 0; e < CarModel_nEMB; e++) {
            memcpy(t[e], st.EMB[e].t, sizeof t[e]);
            memcpy(r[e], st.EMB[e].r, sizeof r[e]);
        }
        car_EMB_StartPose(t, r);
    }
    for (int i = 0; i < n; i++) {
        tSuspMod &s = car.SuspMod[i];
        s.q0 = st.Wheel[i].q[0];
        s.q0p = s.q0pp = 0;
        s.Rot = s.Rotv = s.Rota = 0;
    }
    if (VehicleModelId == 1)
        for (int k = 0; k < 2; k++) {
            car.Fr1B.r_zyx[k] = st.Fr1B_r[k];
            car.Fr1B.rv_zyx[k] = 0;
        }
    springParamsApply();

    car_SimPhase_Set(CarPhase_PrepModel);
    Car_Calc(0);
    if (logging()) {
        Car_Print("Vehicle before starting conditions calculation");
        Vhcl_Log_AnB("Vehicle before starting conditions calculation");
    }

    car_SimPhase_Set(CarPhase_PrepModelKO);
    if (!value) {
        if (AppStartInfo.PrintModel)
            Log("*** Vehicle SimPhasePrepModel: glsModel %s, %s\n", phaseText(),
                stateText(state));
        int rc = solvePrepModelKO(false);
        if (rc == 0 && verbose(3)) {
            Car_Print("After PrepModel");
            Vhcl_Log_AnB("After PrepModel");
            for (int i = 0; i < n; i++)
                if (car.SCSpring[i].Param != nullptr)
                    Log("Vehicle-%s-SpringParam: %8.4f\n", SuspMod_SuspPre(i),
                        *car.SCSpring[i].Param);
        }
        springParamsFix(n);
        if ((rc = phaseCheck(rc, state)) != 0) return rc;
    } else {
        springParamsFix(n); // as the start record gives them
    }

    // The loads back in steps of 50 N of weight, a solve after each step.
    car_SimPhase_Set(CarPhase_PrepModel);
    if (value) {
        loadsRestore();
    } else {
        int rc = 0;
        do {
            loadsStep();
            if (AppStartInfo.PrintModel)
                Log("*** Vehicle %s: glsModel, %s\n", phaseText(), stateText(state));
            if (solveModel("Calculating loaded equilibrium state for car (nIter=%d, refal=%d, "
                           "SCState=%u)\n") != 0)
                rc = -1;
            if (logging())
                Log("nIteration: %d %d %s G=%8.1f\n", sc.nIteration, (int)SimCore.State,
                    phaseText(), car.VhclLoadA.Bdy.weight);
            if (errorLogged()) { // part A's load at once; the further solves return at once
                loadRestore(0);
                car_calc_Body1Bodies(0);
            }
        } while (!loadsBack());
        saved.off = false;
        Accel_Clear();
        Car_Calc(0);
        if (verbose(3)) Car_Print("Vehicle with extra loads");
        if ((rc = phaseCheck(rc, state)) != 0) return rc;
    }

    // The start speed, the wheels rolling with it.
    car_SimPhase_Set(CarPhase_PrepWhlPlane);
    memcpy(fr1.v_0, st.Fr1_v_0, sizeof fr1.v_0);
    for (int i = 0; i < n; i++) {
        Vehicle.Cfg.WheelRotv0[i] = st.Wheel[i].rotv;
        car.SuspMod[i].Rotv = st.Wheel[i].rotv;
    }
    if (!value) {
        Car_Calc(0);
        if (AppStartInfo.PrintModel)
            Log("*** Vehicle: glsTireSlip %s, %s\n", phaseText(), stateText(state));
        int rc = solveTireSlip(
            "Calculating equilibrium state for wheels/slip (nIter=%d, refal=%d, SCState=%u)\n");
        if (rc == 0 && verbose(3)) Car_Print("Equilibrium for powertrain and wheels");
        if ((rc = phaseCheck(rc, state)) != 0) return rc;
    }

    // The start pose on the road, balanced there again.
    car_SimPhase_Set(CarPhase_PrepOrientation);
    if (!value) {
        double pos[3], ang[3];
        if (!startPose(pos, ang)) return phaseCheck(-1, state);
        poseApply(pos, ang);
        // From here on the force-coupled axles answer from their static solve under the tires'
        // full loads, as they stand when the run begins, not from their maps (which carry the
        // tires' vertical spring alone): the body is balanced on what the run's axle gives it.
        coupled = sc.coupledStart = Car_Susp_FrcCplStartSolve(1) > 0;
        if (AppStartInfo.PrintModel)
            Log("*** Vehicle: %s, glsModel, %s\n", phaseText(), stateText(state));
        int rc = solveModel("Calculating equilibrium state for car in start position (nIter=%d, "
                            "refal=%d, SCState=%u)\n");
        if (rc == 0 && verbose(3)) Car_Print("Vehicle in start position on the road");
        if ((rc = phaseCheck(rc, state)) != 0) return rc;
    }
    if (!SimCore.VhclReconfig) {
        memcpy(Vehicle.Cfg.StartPos, fr1.t_0, sizeof Vehicle.Cfg.StartPos);
        Vehicle.Cfg.Start.Roll = fr1.r_zyx[0];
        Vehicle.Cfg.Start.Pitch = fr1.r_zyx[1];
        Vehicle.Cfg.Start.Yaw = fr1.r_zyx[2];
    }

    // The wheels at the start pose: their speeds without slip. Then the body balanced once more
    // on everything its tires give there, and the wheels' speeds again: the body solves before
    // take the tires' loads alone, while in the run their overturning and aligning torques and
    // the side forces of camber reach the body through the carriers' kinematics at once (the
    // example car started 0.19 % of its weight off its balance and swung for half a second).
    car_SimPhase_Set(CarPhase_PrepWhlRoad);
    if (!value) {
        if (AppStartInfo.PrintModel)
            Log("*** Vehicle: %s, glsTireSlip, %s\n", phaseText(), stateText(state));
        int rc = solveTireSlip("Calculating equilibrium state for powertrain/wheels in start "
                               "position (nIter=%d, refal=%d, SCState=%u)\n");
        wheelSpeedsFromTires();
        if ((rc = phaseCheck(rc, state)) != 0) return rc;
        if (AppStartInfo.PrintModel)
            Log("*** Vehicle: %s, glsModel, %s\n", phaseText(), stateText(state));
        rc = solveModel("Calculating equilibrium state for car on its tires' forces (nIter=%d, "
                        "refal=%d, SCState=%u)\n");
        if ((rc = phaseCheck(rc, state)) != 0) return rc;
        rc = solveTireSlip("Calculating equilibrium state for powertrain/wheels in start "
                           "position (nIter=%d, refal=%d, SCState=%u)\n");
        wheelSpeedsFromTires();
        if (rc == 0 && verbose(3)) Car_Print("Second equilibrium for powertrain and wheels");
        if ((rc = phaseCheck(rc, state)) != 0) return rc;
        // A force-coupled axle's static answer takes the tires' forces and torques of the
        // evaluation before (the tires follow the carriers it places): body and wheels again
        // until the body stands on what the tires give at the pose they hold.
        for (int k = 0; k < CoupledRounds && coupled && bodyUnbalanced(); k++) {
            rc = solveModel("Calculating equilibrium state for car on its tires' forces "
                            "(nIter=%d, refal=%d, SCState=%u)\n");
            if ((rc = phaseCheck(rc, state)) != 0) return rc;
            rc = solveTireSlip("Calculating equilibrium state for powertrain/wheels in start "
                               "position (nIter=%d, refal=%d, SCState=%u)\n");
            wheelSpeedsFromTires();
            if ((rc = phaseCheck(rc, state)) != 0) return rc;
        }
    } else {
        Car_Calc(0);
    }

    car.StartCondSubst = 0; // the simulation runs on the real springs
    // The public load records are the run's inputs of the loads: they start as built, or the
    // first cycle would take the loads off.
    memcpy(Car.Load, car.Load, sizeof Car.Load);
    VehicleStruct_Cfg_Update();
    car_SimPhase_Set(CarPhase_Sim);
    Car_UpdateOutputs();
    if (logging()) {
        Car_Print("Vehicle after starting conditions calculation");
        Vhcl_Log_AnB("Vehicle after starting conditions calculation");
    }
    return phaseCheck(0, state);
}

int Car_StaticCond_Calc_SpringStartCondParam(void)
{
    const unsigned phase0 = Car.SimPhase;
    sc.nErrorStaticCond = Log_nError;
    loadsSave();
    springParamsApply();
    car_SimPhase_Set(CarPhase_PrepModelKO);
    const int rc = solvePrepModelKO(true);
    Accel_Clear();
    Car_Calc(0);
    car_SimPhase_Set(static_cast<int>(phase0));
    loadsRestore(); // also after a failure: the model check goes on with the vehicle
    return rc != 0 ? -1 : 0;
}

namespace {

// ---- the car's side of the combined start with trailers ----

// z axis of the axle frame at the last step of the combined start, Fr0.
double TrailerEz[3];

// One step at the unknowns the combined start set: the accelerations from none, as in the
// car's own solves, then the axle frame of the tires' contact points.
int trailerCalc(double dt)
{
    Accel_Clear();
    const int rc = Car_Calc(dt);
    Vhcl_Frames_FrX_Calc();
    memcpy(TrailerEz, car.Frames.FrX.ez, sizeof TrailerEz);
    return rc;
}

// The start done: the start pose and wheel speeds kept for the run, the phase Sim.
void trailerStartDone(void)
{
    const tFrameMotion &fr1 = car.Fr1;
    if (!SimCore.VhclReconfig) {
        memcpy(Vehicle.Cfg.StartPos, fr1.t_0, sizeof Vehicle.Cfg.StartPos);
        Vehicle.Cfg.Start.Roll = fr1.r_zyx[0];
        Vehicle.Cfg.Start.Pitch = fr1.r_zyx[1];
        Vehicle.Cfg.Start.Yaw = fr1.r_zyx[2];
    }
    VehicleStruct_Cfg_Update();
    car_SimPhase_Set(CarPhase_Sim);
    Car_UpdateOutputs();
}

// The car's phase for the trailers' phase of the combined start.
void trailerPhase(int trailerPhase)
{
    switch (trailerPhase) {
    case TrailerSP_PrepOrientation: car_SimPhase_Set(CarPhase_PrepOrientation); break;
    case TrailerSP_PrepWhlRoad: car_SimPhase_Set(CarPhase_PrepWhlRoad); break;
    case TrailerSP_Sim: trailerStartDone(); break;
    default: car_SimPhase_Set(CarPhase_End); break;
    }
}

// The car moving at v along its x axis in the road plane, its wheels rolling at it without
// slip: 0, or 1 when the wheel solve failed (the combined start reports it).
int trailerWheels(double v)
{
    tFrameMotion &f = car.Fr1;
    Vhcl_MV_Fr1_Tr2Fr0_Calc();
    trailer_StartVelocity(f.Tr2Fr0, TrailerEz, v, f.v_0);
    Accel_Clear();
    Car_Calc(0);
    sc.nErrorStaticCond = Log_nError;
    const int rc = solveTireSlip(nullptr);
    wheelSpeedsFromTires();
    return rc != 0 ? 1 : 0;
}

} // namespace

void Car_StaticCond_TrailerIF(tCarStartIF *ifc)
{
    *ifc = tCarStartIF{};
    auto add = [ifc](double *q, double *qpp) {
        ifc->q[ifc->n] = q;
        ifc->qpp[ifc->n++] = qpp;
    };
    add(&car.Fr1.t_0[2], &car.Fr1.a_0[2]);
    add(&car.Fr1.r_zyx[0], &car.Fr1.ra_zyx[0]);
    add(&car.Fr1.r_zyx[1], &car.Fr1.ra_zyx[1]);
    for (int i = 0; i < nWheels(); i++) add(&car.SuspMod[i].q0, &car.SuspMod[i].q0pp);
    extraUnknowns();
    for (int k = 0; k < sc.nExtra; k++) add(sc.q[k], sc.qpp[k]);
    ifc->calc = trailerCalc;
    ifc->hitchFrc = car.Hitch.Frc2Car;
    Vhcl_Frames_FrX_Calc();
    memcpy(TrailerEz, car.Frames.FrX.ez, sizeof TrailerEz);
    ifc->ez = TrailerEz;
    ifc->phase = trailerPhase;
    ifc->wheels = trailerWheels;
}
