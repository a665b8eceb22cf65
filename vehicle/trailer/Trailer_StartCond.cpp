// The static start of one trailer against its towing unit held fixed: settled with the hitch
// at its own point, the hitch brought to the towing unit's height in steps, the loads put on in
// steps, the wheels rolling without slip, placed on the road and balanced. Each equilibrium is
// an m_refal solve on the accelerations of a model step of size 0. Test-run start thread.
#include "vehicle/trailer/Trailer_StartCond.h"

#include "vehicle/trailer/Trailer_Internal.h"

#include "core/num/Solver.h"
#include "core/rt/InfoUtils.h"
#include "core/rt/Log.h"
#include "core/rt/SimCore.h"
#include "vehicle/Trailer.h"
#include "vehicle/susp/Susp.h"
#include "vehicle/tire/Tire.h"

#include <cmath>
#include <cstdio>
#include <string>
#include <utility>

namespace {

// Body x, y, z, roll, pitch, six carrier travels, the drawbar angle; one more for the margin.
enum { nMax = 16 };

// m_refal stops once the residual norm per unknown falls below the square root of its
// tolerance: 1e-12 leaves accelerations of about 1e-6 m/s^2, 1e-16 (the start position) 1e-8.
constexpr double TolSettle = 1e-12;
constexpr double TolPlace = 1e-16;
constexpr double TolWheel = 1e-12;

// The solve in progress: unknowns are offsets x against the base values x0 of the coordinates
// q, whose accelerations qpp are the residuals.
struct tSolve {
    const tTrailerStartOps *ops;
    tTrailer *tp;
    tTrailerData *td;
    int n;
    double x0[nMax];
    double *q[nMax];
    double *qpp[nMax];
    double res; // residual norm of the last solve that stalled (0 otherwise)
};

struct {
    int nIteration;       // residual evaluations of the present solve
    int nEval;            // ... of the present start, all solves
    int nErrorStaticCond; // the log's error count when the start began
    bool logResiduals;    // every residual evaluation logged (verbosity 4 and above)
} sc;

// One log line of values: head, then each value in the format fmt.
void logRow(const char *head, const char *fmt, const double *v, int n, const char *tail = "\n")
{
    char line[512];
    int len = snprintf(line, sizeof line, "%s", head);
    for (int i = 0; i < n && len < (int)sizeof line; i++) len += snprintf(line + len, sizeof line - len, fmt, v[i]);
    if (len < (int)sizeof line) snprintf(line + len, sizeof line - len, "%s", tail);
    Log("%s", line);
}

// A residual evaluation of a solve of n unknowns: the increments x and the residuals f, each
// after its head (body solves "x: " with the values two spaces apart, wheel solves "x:" with
// two spaces before every value).
void logResiduals(bool body, const double *x, const double *f, int n)
{
    char line[1024];
    int len = snprintf(line, sizeof line, "%3d: x:", sc.nIteration);
    for (int part = 0; part < 2; part++) {
        const double *v = part == 0 ? x : f;
        if (part == 1 && len < (int)sizeof line) len += snprintf(line + len, sizeof line - len, "  f:");
        for (int i = 0; i < n && len < (int)sizeof line; i++)
            len += snprintf(line + len, sizeof line - len, body && i == 0 ? " %+8.2e" : "  %+8.2e", v[i]);
    }
    if (len < (int)sizeof line) snprintf(line + len, sizeof line - len, "\n");
    Log("%s", line);
}

// Every acceleration the model step writes: a residual function starts from none.
void accelClear(tTrailerData *td)
{
    for (int j = 0; j < 3; j++) td->Fr1.a_0[j] = 0, td->Fr1.ra_zyx[j] = 0, td->Fr1.alpha_0[j] = 0;
    for (int k = 0; k < Trailer_nWheelMax; k++) {
        td->SuspMod[k].q0pp = 0;
        td->WheelAuxRec[k].rota = 0;
    }
    td->Drw.rya = 0;
    td->Pvt.rza = 0;
}

// The core's state in the solves' messages (its names live above the vehicle).
const char *stateText(int state)
{
    static char buf[16];
    snprintf(buf, sizeof buf, "%d", state);
    return buf;
}

bool errorLogged()
{
    return Log_nError != sc.nErrorStaticCond;
}

// Wheel k's spring parameter is the unknown in place of its carrier height while its spring
// asks the start to find it (a spring without its free length).
bool springUnknown(const tTrailerData *td, int k)
{
    return td->StartCond.SpringParam[k] != nullptr &&
           td->SuspMod[k].FrcEl.Spring.SpringStartCond == 1;
}

// The body unknowns (withY: the lateral position too), per wheel the carrier travel or its
// spring's parameter, the drawbar angle.
void bodyUnknowns(tSolve &s, bool withY)
{
    tTrailerData *td = s.td;
    s.n = 0;
    auto add = [&s](double *q, double *qpp) {
        s.q[s.n] = q;
        s.qpp[s.n++] = qpp;
    };
    add(&td->Fr1.t_0[0], &td->Fr1.a_0[0]);
    if (withY) add(&td->Fr1.t_0[1], &td->Fr1.a_0[1]);
    add(&td->Fr1.t_0[2], &td->Fr1.a_0[2]);
    add(&td->Fr1.r_zyx[0], &td->Fr1.ra_zyx[0]);
    add(&td->Fr1.r_zyx[1], &td->Fr1.ra_zyx[1]);
    for (int k = 0; k < td->nWheel; k++)
        add(springUnknown(td, k) ? td->StartCond.SpringParam[k] : &td->SuspMod[k].q0,
            &td->SuspMod[k].q0pp);
    if (td->ModelKind > TrailerMdl_Semi3Axle) add(&td->Drw.ry, &td->Drw.rya);
}

// Residuals of the body solves: the accelerations of a model step at the unknowns.
void glsBody(const double *x, double *f, void *data)
{
    tSolve &s = *static_cast<tSolve *>(data);
    sc.nIteration++, sc.nEval++;
    if (errorLogged()) {
        for (int i = 0; i < s.n; i++) f[i] = 0;
        return;
    }
    for (int i = 0; i < s.n; i++) *s.q[i] = s.x0[i] + x[i];
    accelClear(s.td);
    s.ops->calc(s.tp, s.td, 0);
    for (int i = 0; i < s.n; i++) f[i] = *s.qpp[i];
    if (sc.logResiduals) logResiduals(true, x, f, s.n);
}

// Residuals of the wheel solves: belt speed less the wheel centre's longitudinal speed.
void glsTireSlip(const double *x, double *f, void *data)
{
    tSolve &s = *static_cast<tSolve *>(data);
    tTrailerData *td = s.td;
    sc.nIteration++, sc.nEval++;
    if (errorLogged()) {
        for (int i = 0; i < s.n; i++) f[i] = 0;
        return;
    }
    for (int k = 0; k < s.n; k++) {
        td->Tire[k]->IF.Rim_rotv = s.x0[k] + x[k];
        if (trailer_HasTwinTires(td, k)) td->TireTwin[k]->IF.Rim_rotv = td->Tire[k]->IF.Rim_rotv;
    }
    accelClear(td);
    for (int k = 0; k < s.n; k++) {
        s.ops->tireCalc(s.tp, td, k, 0);
        if (trailer_HasTwinTires(td, k)) s.ops->tireCalc(s.tp, td, k, 1);
        f[k] = td->Tire[k]->IF.vBelt - td->Tire[k]->IF.P_v0_W[0];
    }
    if (sc.logResiduals) logResiduals(false, x, f, s.n);
}

// One solve from the present state; the solver's result (above 0: failed). The model is left
// at the solution with its accelerations cleared.
int solve(tSolve &s, void (*fcn)(const double *, double *, void *), double tol)
{
    double x[nMax], work[M_REFAL_WORK_SIZE(nMax)];
    int perm[nMax];
    for (int i = 0; i < s.n; i++) x[i] = 1e-5;
    sc.nIteration = 0;
    const int rc = m_refal(s.n, fcn, x, work, perm, &s, tol);
    s.res = 0;
    if (rc < 0) { // the model once more at the point reached: its residual
        double f[nMax];
        fcn(x, f, &s);
        s.res = vhcl_StartSolveResidual(f, s.n);
    }
    accelClear(s.td);
    return rc;
}

int solveBody(tSolve &s, bool withY, double tol)
{
    bodyUnknowns(s, withY);
    for (int i = 0; i < s.n; i++) s.x0[i] = *s.q[i];
    return solve(s, glsBody, tol);
}

int solveWheels(tSolve &s)
{
    tTrailerData *td = s.td;
    s.n = td->nWheel;
    for (int k = 0; k < s.n; k++) {
        const tTire *t = td->Tire[k];
        const double r = t->Model != nullptr ? ((const tTireHead *)t->Model)->KinRollRadius : 0;
        s.x0[k] = r > 0 ? s.ops->vStart / r : 0;
    }
    return solve(s, glsTireSlip, TolWheel);
}

// The towing hitch height the model couples to, and where to store a new one.
double &towHitchZ(tTrailerData *td)
{
    return td->HitchVirt.Active ? td->HitchVirt.t[2] : td->Vhcl.Hitch.t_0[2];
}

// Saved extra loads, and the load body's weight the ramp puts on in steps.
struct tLoads {
    tBdy Load, Load0, Load1, Load2;
};

void loadsOff(tTrailerData *td, tLoads &saved)
{
    saved = {td->Load, td->Load0, td->Load1, td->Load2};
    for (tBdy *b : {&td->Load, &td->Load0, &td->Load1, &td->Load2}) b->mass = 0, b->weight = 0;
    td->HasLoads = 0;
}

void loadsOn(tTrailerData *td, const tLoads &saved)
{
    td->Load = saved.Load, td->Load0 = saved.Load0, td->Load1 = saved.Load1;
    td->Load2 = saved.Load2;
}

// What a body settling of trailer td that does not converge points at: the masses it carries,
// its springs and its hitch, with the trailer's file.
std::string unsettledHint(const tTrailerData *td)
{
    const int no = td->TrailerNo;
    tInfo *inf = no >= 0 && no < Trailer_nMax ? SimCore.TrailerInf[no] : nullptr;
    char t[400];
    std::snprintf(t, sizeof t,
                  " failed: check the trailer's masses ('Body.mass' %g kg, its loads %g kg), its "
                  "springs ('SuspF.Spring', 'SuspR.Spring') and its hitch ('Hitch.c'), file '%s'",
                  td->Bdy1.mass, td->Load.mass, inf != nullptr ? iGetFilename(inf) : "");
    return t;
}

// What follows a failed solve's phase text: the stall reached, then (hint) what to check.
std::string failText(int rc, const tSolve &s, bool hint)
{
    std::string t = vhcl_StartSolveStallText(rc, s.res, s.n);
    if (!hint) return t;
    std::string h = unsettledHint(s.td);
    const std::string lead = " failed: ";
    if (!t.empty() && h.compare(0, lead.size(), lead) == 0) h = "; " + h.substr(lead.size());
    return t + h;
}

// The trailer's state under a title, then its body equations, as the start's print-outs give
// them.
void printState(const tTrailerData *td, const char *title)
{
    Trailer_Print(td, title);
    Trailer_Print_AnB(td);
    Log("\n");
}

// After a wheel solve with -c: the rims' spins and the tires' slips.
void printWheels(const tTrailerData *td)
{
    double rotv[Trailer_nWheelMax], slip[Trailer_nWheelMax];
    const int n = td->nWheel < Trailer_nWheelMax ? td->nWheel : Trailer_nWheelMax;
    for (int k = 0; k < n; k++) rotv[k] = td->Tire[k]->IF.Rim_rotv, slip[k] = td->Tire[k]->IF.Slp;
    char head[32];
    snprintf(head, sizeof head, "%3d: TireRim rotv:  ", sc.nIteration);
    char rims[400];
    int len = snprintf(rims, sizeof rims, "%s", head);
    for (int k = 0; k < n; k++) len += snprintf(rims + len, sizeof rims - len, "%+12.3e ", rotv[k]);
    snprintf(rims + len, sizeof rims - len, " Tire slip:  ");
    logRow(rims, "%+12.3e ", slip, n, "\n");
}

// A load body's place with -c: earth-fixed and against the trailer body, or that it has none.
void printLoad(const char *name, double mass, const double pos[3], const double body[3])
{
    if (mass == 0) {
        Log("%-18snot defined\n", name);
        return;
    }
    Log("%-18s%10g m    %10g m    %10g m  earthfixed\n", name, pos[0], pos[1], pos[2]);
    Log("                  %10g m    %10g m    %10g m  Body\n", pos[0] - body[0], pos[1] - body[1], pos[2] - body[2]);
}

} // namespace

void trailer_LogGenCoord(const tTrailerData *td)
{
    const tFrameMotion &f = td->Fr1;
    Log("Trailer txyz,rxyz: %+8g %+8g %+8g   %+8g %+8g %+8g -> %+8g %+8g %+8g  %+8g %+8g %+8g\n", f.t_0[0], f.t_0[1],
        f.t_0[2], f.r_zyx[0], f.r_zyx[1], f.r_zyx[2], f.a_0[0], f.a_0[1], f.a_0[2], f.ra_zyx[0], f.ra_zyx[1],
        f.ra_zyx[2]);
    double q[Trailer_nWheelMax], qpp[Trailer_nWheelMax];
    const int n = td->nWheel < Trailer_nWheelMax ? td->nWheel : Trailer_nWheelMax;
    for (int k = 0; k < n; k++) q[k] = td->SuspMod[k].q0, qpp[k] = td->SuspMod[k].q0pp;
    char line[400];
    int len = snprintf(line, sizeof line, "C tz:            ");
    for (int k = 0; k < n; k++) len += snprintf(line + len, sizeof line - len, "%+8g ", q[k]);
    snprintf(line + len, sizeof line - len, "-> ");
    logRow(line, "%+8g ", qpp, n, "\n");
    if (td->ModelKind > TrailerMdl_Semi3Axle)
        Log("Drw+Pvt: %+8g %+8g -> %+8g %+8g\n", td->Drw.ry, td->Pvt.rz, td->Drw.rya, td->Pvt.rza);
}

int trailer_StartWheels(const tTrailerStartOps *ops, tTrailer *tp, tTrailerData *td)
{
    tSolve s{};
    s.ops = ops, s.tp = tp, s.td = td;
    sc.nErrorStaticCond = Log_nError;
    sc.logResiduals = false; // the combined start has print-outs of its own
    const int rc = solveWheels(s);
    for (int k = 0; k < Trailer_nWheelMax; k++)
        if (td->Tire[k] != nullptr) td->WheelAuxRec[k].rotv = td->Tire[k]->IF.Rim_rotv;
    return rc;
}

int trailer_StaticCond_nEval(void)
{
    return sc.nEval;
}

int trailer_StaticCond_Run(const tTrailerStartOps *ops, tTrailer *tp, tTrailerData *td)
{
    sc.nIteration = 0, sc.nEval = 0;
    sc.nErrorStaticCond = Log_nError;
    // The print-outs: the titles of the solves and what follows them with -c, the states and
    // every residual evaluation at verbosity 4 and above.
    const bool dbgC = AppStartInfo.PrintModel != 0, dbgV = SimCore.Verbose >= 4;
    sc.logResiduals = dbgV;
    const int state = SimCore.State;
    auto phaseText = [tp]() { return trailer_SimPhase_Str(tp->SimPhase); };
    const int no = td->TrailerNo + 1;
    tSolve s{};
    s.ops = ops, s.tp = tp, s.td = td;
    tLoads saved{};
    bool loadsSaved = false;
    bool placed = false; // from the placement on, a failure is one of where the trailer stands

    // A failed solve: its message logged (the caller's), the keys that placed the trailer
    // named (byKeys, once it is placed), the loads back, phase End.
    auto fail = [&](bool byKeys = true) {
        if (byKeys && placed && ops->placeFailed != nullptr) ops->placeFailed(tp, td);
        if (loadsSaved && !td->HasLoads) loadsOn(td, saved);
        trailer_SimPhase_Set(tp, TrailerSP_End);
        return -1;
    };

    // Any error the models logged meanwhile, or the core left the start: the start ends.
    auto check = [&]() -> int {
        if (errorLogged()) return fail();
        if (SimCore.State != state) return fail(false) - 1;
        return 0;
    };

    // A step of no size would settle the hitch or ramp the loads without end.
    for (const auto &[key, v] : {std::pair{"StartCond.dz", td->StartCond.dz},
                                 std::pair{"StartCond.dF", td->StartCond.dF}})
        if (!(v > 0)) {
            LogErrF(EC_Init, "Trailer %d: key '%s' has to be greater than 0 (%g)", no, key, v);
            trailer_SimPhase_Set(tp, TrailerSP_End);
            return -1;
        }

    // Design configuration: the towing hitch where the trailer's own hitch point is.
    for (int j = 0; j < 3; j++) td->Vhcl.Hitch.t_0[j] = td->Hitch.t_0[j];
    if (td->HitchVirt.Active)
        for (int j = 0; j < 3; j++) td->HitchVirt.t[j] = td->Hitch.t_0[j];

    loadsOff(td, saved);
    loadsSaved = true;
    const double weightFull = saved.Load.weight;

    // Design configuration: a spring that asks for it has its parameter found with the carrier
    // at its design height.
    for (int k = 0; k < Trailer_nWheelMax; k++)
        td->StartCond.SpringParam[k] = trailer_SpringStartParam(td, k);
    trailer_SimPhase_Set(tp, TrailerSP_PrepModelKO);
    if (dbgC) Log("*** Trailer %s: glsModelKO\n", phaseText());
    int rc = solveBody(s, false, TolSettle);
    if (vhcl_StartSolveFailed(rc, s.res)) {
        LogErrF(EC_Init, "Calculating equilibrium state for trailer (nIter=%d, refal=%d, SCState=%d)%s\n",
                sc.nIteration, rc, SimCore.State, failText(rc, s, true).c_str());
        return fail();
    }
    ops->calc(tp, td, 0);
    if (dbgV) {
        printState(td, "After PrepModel - hitch in design config");
        for (int k = 0; k < td->nWheel; k++)
            if (const double *p = td->StartCond.SpringParam[k])
                Log("Trailer-%s-SpringParam: %8.4f\n", SuspMod_SuspPreOfId(td->SuspMod[k].iTire), *p);
        Log("\n");
    }
    // From here on the spring parameters stay and the carrier heights are the unknowns.
    for (int k = 0; k < td->nWheel; k++) td->SuspMod[k].FrcEl.Spring.SpringStartCond = 0;
    if (int c = check()) return c;

    // Hitch settling: the towing hitch moved to the road height in steps of at most dz.
    double h = 0;
    const double *point = td->HitchVirt.Active ? tp->Hitch.Virtual.t : tp->Coupling.t;
    // No road under the hitch: no target to settle toward, the start ends here.
    if (ops->settleHeight(point, td->TrailerNo, td->HitchVirt.Active, &h) < 0) return fail();
    if (!std::isfinite(h)) { // a height that never compares equal would settle without end
        LogErrF(EC_Init, "Trailer %d: the road height under the hitch is not a number", no);
        return fail();
    }
    double &e = towHitchZ(td);
    while (e != h) {
        const double dz = td->StartCond.dz;
        e = std::fabs(h - e) > dz ? e + std::copysign(dz, h - e) : h;
        if (dbgC) Log("*** Trailer %s (settled): glsLoadRes\n", phaseText());
        rc = solveBody(s, false, TolSettle);
        if (vhcl_StartSolveFailed(rc, s.res)) {
            LogErrF(EC_Init, "Calculating equilibrium state for trailer (nIter=%d, refal=%d, SCState=%d)%s\n",
                    sc.nIteration, rc, SimCore.State, failText(rc, s, true).c_str());
            return fail();
        }
        ops->calc(tp, td, 0);
        if (int c = check()) return c;
    }
    if (dbgV) printState(td, "After PrepModel - hitch settled");

    // Load ramp: the extra loads' weight put on in steps, then the loads whole.
    trailer_SimPhase_Set(tp, TrailerSP_PrepModel);
    int iRamp = 0;
    do {
        double &G = td->Load.weight;
        if (weightFull >= 0 && weightFull > G + TrailerStart_LoadStep)
            G += TrailerStart_LoadStep;
        else if (weightFull < 0 && weightFull < G - TrailerStart_LoadStep)
            G -= TrailerStart_LoadStep;
        else {
            loadsOn(td, saved);
            td->HasLoads = 1;
        }
        if (dbgC) Log("*** Trailer %s: glsLoadRes\n", phaseText());
        rc = solveBody(s, false, TolSettle);
        if (vhcl_StartSolveFailed(rc, s.res)) {
            LogErrF(EC_Init,
                    "Calculating loaded equilibrium state for trailer (nIter=%d, refal=%d, SCState=%d)%s\n",
                    sc.nIteration, rc, SimCore.State, failText(rc, s, true).c_str());
            return fail();
        }
        ops->calc(tp, td, 0);
        iRamp++;
        if (dbgC || dbgV) {
            // x, z, roll, pitch and the six carrier heights after the step.
            double q[10] = {td->Fr1.t_0[0], td->Fr1.t_0[2], td->Fr1.r_zyx[0], td->Fr1.r_zyx[1]};
            for (int k = 0; k < Trailer_nWheelMax; k++) q[4 + k] = td->SuspMod[k].q0;
            char head[48];
            snprintf(head, sizeof head, "G=%8.1f i=%4d Trailer:", td->Load.weight, iRamp);
            logRow(head, " %+8g", q, 10);
            if (td->ModelKind > TrailerMdl_Semi3Axle) Log("Drw+Pvt: %+8g %+8g\n", td->Drw.ry, td->Pvt.rz);
            Log("Hitch2Car.Frc.z: %8.4f\n", td->Hitch.Frc2Tr_1[2]);
            if (dbgC) {
                Log("nIteration: %d\n", sc.nIteration);
                trailer_LogGenCoord(td);
            }
        }
        if (int c = check()) return c;
    } while (!td->HasLoads);
    if (dbgC) {
        printLoad("Load:", saved.Load.mass, td->Load.pos, td->Bdy1.pos);
        printLoad("TrimLoad:", td->TrimLoad.mass, td->TrimLoad.pos, td->Bdy1.pos);
    }
    if (dbgV) printState(td, "Trailer with extra loads");

    trailer_SimPhase_Set(tp, TrailerSP_PrepWhlPlane);
    if (dbgC) Log("*** Trailer: glsTireSlip %s, %s\n", phaseText(), stateText(SimCore.State));
    rc = solveWheels(s);
    if (vhcl_StartSolveFailed(rc, s.res)) {
        LogErrF(EC_Init, "Calculating equilibrium state for wheels/slip (nIter=%d, refal=%d, SCState=%s)%s\n",
                sc.nIteration, rc, stateText(SimCore.State), failText(rc, s, false).c_str());
        return fail();
    }
    ops->calc(tp, td, 0);
    if (dbgC) printWheels(td);
    if (dbgV) printState(td, "Equilibrium for wheels");
    if (int c = check()) return c;

    trailer_SimPhase_Set(tp, TrailerSP_PrepOrientation);
    if (dbgC) Log("*** Trailer: %s, glsModel, %s\n", phaseText(), stateText(SimCore.State));
    ops->towIn(tp, td);
    placed = true;
    ops->place(tp, td); // a failed placement has logged: the check after the solve ends it
    if (dbgC || dbgV) printState(td, "Trailer in start position on the road (before static cond.)");
    rc = solveBody(s, true, TolPlace);
    if (vhcl_StartSolveFailed(rc, s.res)) {
        LogErrF(EC_Init,
                "Calculating equilibrium state for trailer %d in start position (nIter=%d, refal=%d, SCState=%s)%s\n",
                no, sc.nIteration, rc, stateText(SimCore.State), failText(rc, s, true).c_str());
        return fail();
    }
    ops->calc(tp, td, 0);
    if (dbgC) {
        Log("nIteration: %d\n", sc.nIteration);
        trailer_LogGenCoord(td);
    }
    if (dbgC || dbgV) printState(td, "Trailer in start position on the road");
    if (int c = check()) return c;

    trailer_SimPhase_Set(tp, TrailerSP_PrepWhlRoad);
    if (dbgC) Log("*** Trailer: %s, glsTireSlip, %s\n", phaseText(), stateText(SimCore.State));
    rc = solveWheels(s);
    if (vhcl_StartSolveFailed(rc, s.res)) {
        LogErrF(EC_Init,
                "Calculating equilibrium state for wheels in start position (nIter=%d, refal=%d, SCState=%d)%s\n",
                sc.nIteration, rc, SimCore.State, failText(rc, s, false).c_str());
        return fail();
    }
    ops->calc(tp, td, 0);
    if (dbgC) printWheels(td);
    if (dbgV) printState(td, "Equilibrium for wheels");
    if (int c = check()) return c;
    for (int k = 0; k < Trailer_nWheelMax; k++)
        if (td->Tire[k] != nullptr) td->WheelAuxRec[k].rotv = td->Tire[k]->IF.Rim_rotv;

    trailer_SimPhase_Set(tp, TrailerSP_Sim);
    ops->calc(tp, td, 0);
    return 0;
}

int trailer_StaticCond_Chain(const tTrailerStartOps *ops, int nTrailer)
{
    for (int i = 0; i < nTrailer && i < Trailer_nMax; i++) {
        tTrailer *tp = Trailer_List[i];
        tTrailerData *td = trailer_list[i];
        if (tp == nullptr || td == nullptr) return -1;
        tTrailer *front = i == 0 ? nullptr : Trailer_List[i - 1];
        trailer_CalcPre(tp, td, front);
        if (trailer_StaticCond_Run(ops, tp, td) < 0) return -1;
        trailer_CalcPost(tp, td, front, 0);
    }
    return 0;
}

namespace {
constexpr double StallBound = 5e-4; // the example vehicles' stalled solves end below 2e-4
} // namespace

int vhcl_StartSolveFailed(int rc, double res)
{
    return rc > 0 || (rc < 0 && !(res <= StallBound));
}

std::string vhcl_StartSolveStallText(int rc, double res, int n)
{
    if (!(rc < 0 && vhcl_StartSolveFailed(rc, res))) return "";
    char why[160];
    snprintf(why, sizeof why,
             " failed: the solve stalled at a residual norm of %.3g (%.3g per unknown), above the "
             "%g that keeps the start's balance",
             res, res / (n > 0 ? n : 1), StallBound);
    return why;
}

double vhcl_StartSolveResidual(const double *f, int n)
{
    double sum = 0;
    for (int i = 0; i < n; i++) sum += f[i] * f[i];
    return std::sqrt(sum);
}
