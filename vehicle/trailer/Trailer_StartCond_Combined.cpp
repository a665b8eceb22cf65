// The combined start of the vehicle and its trailers, each already settled against its towing
// unit held fixed: the trailers' hitch loads fed into the car in steps, trailer-only and
// car-only solves in turn, then car and trailers solved together, then every wheel rolling at
// the start speed, car and trailers balanced once more on all their tires give there and the
// wheels rolling again. Test-run start thread.
#include "vehicle/trailer/Trailer_StartCond.h"

#include "core/num/Solver.h"
#include "core/num/Vec3.h"
#include "core/rt/Log.h"
#include "core/rt/SimCore.h"
#include "vehicle/Trailer.h"
#include "vehicle/Vehicle.h"
#include "vehicle/trailer/Trailer_Internal.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <string>
#include <vector>

namespace {

// m_refal's tolerance: residual norm per unknown below 1e-6 (its square root).
constexpr double Tol = 1e-12;

struct tCombined {
    const tTrailerStartOps *ops;
    const tCarStartIF *car;
    int nTrailer;
    int first, last;         // the trailers solved: first .. last - 1
    bool withCar;            // the car's unknowns lead
    int n;
    std::vector<double> x0;  // base values of the unknowns
    std::vector<double *> q; // the coordinates
    std::vector<double *> qpp;
    int nIteration;
    int nErrorStaticCond;
};

// The unknowns of the car (when asked) and of trailers first .. last - 1, in chain order.
void unknowns(tCombined &c)
{
    c.q.clear(), c.qpp.clear();
    if (c.withCar)
        for (int i = 0; i < c.car->n; i++) c.q.push_back(c.car->q[i]), c.qpp.push_back(c.car->qpp[i]);
    for (int i = c.first; i < c.last; i++) {
        tTrailerData *td = trailer_list[i];
        double *q[] = {&td->Fr1.t_0[0], &td->Fr1.t_0[1], &td->Fr1.t_0[2], &td->Fr1.r_zyx[0],
                       &td->Fr1.r_zyx[1]};
        double *a[] = {&td->Fr1.a_0[0], &td->Fr1.a_0[1], &td->Fr1.a_0[2], &td->Fr1.ra_zyx[0],
                       &td->Fr1.ra_zyx[1]};
        for (int j = 0; j < 5; j++) c.q.push_back(q[j]), c.qpp.push_back(a[j]);
        for (int k = 0; k < td->nWheel; k++)
            c.q.push_back(&td->SuspMod[k].q0), c.qpp.push_back(&td->SuspMod[k].q0pp);
        if (td->ModelKind > TrailerMdl_Semi3Axle)
            c.q.push_back(&td->Drw.ry), c.qpp.push_back(&td->Drw.rya);
    }
    c.n = (int)c.q.size();
    c.x0.resize(c.n);
    for (int i = 0; i < c.n; i++) c.x0[i] = *c.q[i];
}

// Trailer i's step: coupled to its towing unit, stepped with size 0, its reaction handed back.
void trailerStep(const tCombined &c, int i)
{
    tTrailer *front = i == 0 ? nullptr : Trailer_List[i - 1];
    trailer_CalcPre(Trailer_List[i], trailer_list[i], front);
    // The trailer's step takes its towing unit in while it is placed and in the run only; on the
    // road the last balance moves the towing unit too, which the trailer must follow.
    if (Trailer_List[i]->SimPhase == TrailerSP_PrepWhlRoad)
        c.ops->towIn(Trailer_List[i], trailer_list[i]);
    c.ops->calc(Trailer_List[i], trailer_list[i], 0);
    trailer_CalcPost(Trailer_List[i], trailer_list[i], front, 0);
}

// The car's step with the full hitch force of the first trailer.
void carStep(const tCombined &c)
{
    for (int j = 0; j < 3; j++) c.car->hitchFrc[j] = Vehicle.Hitch.Frc[j];
    c.car->calc(0);
}

void gls(const double *x, double *f, void *data)
{
    tCombined &c = *static_cast<tCombined *>(data);
    c.nIteration++;
    for (int i = 0; i < c.n; i++) f[i] = 0;
    if (Log_nError != c.nErrorStaticCond) return;
    for (int i = 0; i < c.n; i++) *c.q[i] = c.x0[i] + x[i];
    for (int i = 0; i < c.n; i++) *c.qpp[i] = 0;
    if (!c.withCar) {
        for (int i = c.first; i < c.last; i++) trailerStep(c, i);
    } else if (c.last == c.first) {
        c.car->calc(0); // the car alone, its hitch input as the ramp set it
    } else {
        carStep(c);
        for (int i = c.first; i < c.last; i++) trailerStep(c, i);
        for (int i = c.last - 1; i >= c.first; i--) trailerStep(c, i);
        carStep(c);
    }
    for (int i = 0; i < c.n; i++) f[i] = *c.qpp[i];
}

// The nonlinear solver of the solves (a test puts a stand-in in its place).
tTrailerStartSolver startSolver = m_refal;

// solve's result when there was no memory for its unknowns or its work space (above 0: failed,
// apart from m_refal's own results).
constexpr int SolveNoMemory = 100;

// One solve of the unknowns chosen; m_refal's result (or SolveNoMemory), its residual norm in
// *res for a solve that stalled (0 when converged). Failed: above 0, or stalled above the bound.
int solve(tCombined &c, double *res)
{
    *res = 0;
    std::vector<double> x, work, f;
    std::vector<int> perm;
    try {
        unknowns(c);
        x.assign(c.n, 1e-5), work.resize(M_REFAL_WORK_SIZE(c.n)), f.resize(c.n), perm.resize(c.n);
    } catch (const std::bad_alloc &) {
        return SolveNoMemory;
    }
    c.nIteration = 0;
    const int rc = startSolver(c.n, gls, x.data(), work.data(), perm.data(), &c, Tol);
    if (rc < 0) { // the model once more at the point reached: its residual
        gls(x.data(), f.data(), &c);
        *res = vhcl_StartSolveResidual(f.data(), c.n);
    }
    for (int i = 0; i < c.n; i++) *c.qpp[i] = 0;
    return rc;
}

// Car and trailers moving at the start speed along their x axes in the road plane, every wheel
// rolling at it without slip; 0, or m_refal's result of the first wheel solve that failed.
int rollWheels(tCombined &c)
{
    for (int i = 0; i < c.nTrailer; i++) {
        tTrailerData *td = trailer_list[i];
        trailer_StartVelocity(td->Fr1.Tr2Fr0, c.car->ez, c.ops->vStart, td->Fr1.v_0);
    }
    if (int rc = c.car->wheels(c.ops->vStart); rc > 0) return rc;
    for (int i = 0; i < c.nTrailer; i++) trailerStep(c, i);
    for (int i = 0; i < c.nTrailer; i++)
        if (int rc = trailer_StartWheels(c.ops, Trailer_List[i], trailer_list[i]); rc > 0)
            return rc;
    return 0;
}

void phaseAll(const tCombined &c, int phase)
{
    for (int i = 0; i < c.nTrailer; i++) trailer_SimPhase_Set(Trailer_List[i], phase);
}

} // namespace

void trailer_CombinedStart_SetSolver(tTrailerStartSolver solver)
{
    startSolver = solver != nullptr ? solver : m_refal;
}

void trailer_StartVelocity(const double Tr2Fr0[3][3], const double n[3], double v, double v_0[3])
{
    double e[3];
    for (int j = 0; j < 3; j++) e[j] = Tr2Fr0[j][0];
    const double en = vec3::dot(e, n);
    double p[3];
    vec3::addScaled(p, e, -en, n);
    const double len = vec3::norm(p);
    // A body standing on its nose has no direction in the plane: it keeps its own axis.
    for (int j = 0; j < 3; j++) v_0[j] = v * (len > 1e-9 ? p[j] / len : e[j]);
}

int trailer_CombinedStart(const tTrailerStartOps *ops, const tCarStartIF *car, int nTrailer,
                          int *nRamp)
{
    tCombined c{};
    c.ops = ops, c.car = car, c.nTrailer = std::min<int>(nTrailer, Trailer_nMax);
    c.nErrorStaticCond = Log_nError;
    const int state = SimCore.State;
    if (nRamp != nullptr) *nRamp = 0;
    if (c.nTrailer <= 0) return 0;
    double dF = 0;
    for (int i = 0; i < c.nTrailer; i++) {
        const tTrailerData *td = trailer_list[i];
        if (td->StartCond.SkipCombined != 0) return 0;
        dF = i == 0 ? td->StartCond.dF : std::min(dF, td->StartCond.dF);
    }
    // The ramp steps by dF: without a positive step it would never reach the loads.
    if (!(dF > 0)) {
        LogErrF(EC_Init, "Trailer: key 'StartCond.dF' has to be greater than 0 (%g)", dF);
        phaseAll(c, TrailerSP_End);
        return -1;
    }
    double res = 0; // the residual norm of the last solve
    auto fail = [&](int which, int rc) {
        if (rc == SolveNoMemory) {
            LogErrF(EC_Init,
                    "Calculating equilibrium state for car & trailer (%d) in start position failed: out of memory\n",
                    which);
        } else {
            // A stalled solve names the residual it reached.
            const std::string why = vhcl_StartSolveStallText(rc, res, c.n);
            LogErrF(EC_Init,
                    "Calculating equilibrium state for car & trailer (%d) in start position (nIter=%d, refal=%d, SCState=%u)%s\n",
                    which, c.nIteration, rc, (unsigned)SimCore.State, why.c_str());
        }
        phaseAll(c, TrailerSP_End);
        car->phase(TrailerSP_End);
        return -1;
    };

    // Hitch-force ramp: the car takes the trailers' loads in steps of dF until all fit.
    double fLim = 0;
    for (;;) {
        int within = 0;
        for (int i = c.nTrailer - 1; i >= 0; i--) {
            trailer_SimPhase_Set(Trailer_List[i], TrailerSP_PrepOrientation);
            c.withCar = false, c.first = i, c.last = i + 1;
            if (int rc = solve(c, &res); vhcl_StartSolveFailed(rc, res)) return fail(3, rc);
            tTrailer *tp = Trailer_List[i];
            tTrailer *front = i == 0 ? nullptr : Trailer_List[i - 1];
            trailer_CalcPre(tp, trailer_list[i], front);
            ops->calc(tp, trailer_list[i], 0);
            // No limit at all passes nothing: the first pass settles the car alone.
            if (fLim > 0) {
                within += trailer_CalcPost(tp, trailer_list[i], front, fLim);
            } else {
                within += std::sqrt(tp->Coupling.Frc[0] * tp->Coupling.Frc[0] +
                                    tp->Coupling.Frc[1] * tp->Coupling.Frc[1] +
                                    tp->Coupling.Frc[2] * tp->Coupling.Frc[2]) == 0;
                double frc[3], trq[3];
                for (int j = 0; j < 3; j++) {
                    frc[j] = tp->Coupling.Frc[j], trq[j] = tp->Coupling.Trq[j];
                    tp->Coupling.Frc[j] = 0, tp->Coupling.Trq[j] = 0;
                }
                trailer_CalcPost(tp, trailer_list[i], front, 0);
                for (int j = 0; j < 3; j++) tp->Coupling.Frc[j] = frc[j], tp->Coupling.Trq[j] = trq[j];
            }
        }
        // The car takes the vertical part of the first trailer's force in its own z axis.
        car->phase(TrailerSP_PrepOrientation);
        const double *n = car->ez;
        const double *F = Vehicle.Hitch.Frc;
        const double Fn = F[0] * n[0] + F[1] * n[1] + F[2] * n[2];
        for (int j = 0; j < 3; j++) car->hitchFrc[j] = Fn * n[j];
        c.withCar = true, c.first = 0, c.last = 0;
        if (int rc = solve(c, &res); vhcl_StartSolveFailed(rc, res)) return fail(1, rc);
        if (nRamp != nullptr) ++*nRamp;
        if (within >= c.nTrailer) break;
        fLim += dF;
    }

    // Car and trailers together.
    c.withCar = true, c.first = 0, c.last = c.nTrailer;
    if (int rc = solve(c, &res); vhcl_StartSolveFailed(rc, res)) return fail(4, rc);

    // Wheels on the road: car and trailers moving at the start speed, every wheel rolling. Then
    // car and trailers balanced once more on everything their tires give there, and the wheels
    // again: the solves before take the tires' loads alone, while in the run their rolling
    // resistance and torques reach the bodies at once (a tractor with its semitrailer started
    // at 25 m/s swung by 0.06 % of its weight in the first 60 ms).
    phaseAll(c, TrailerSP_PrepWhlRoad);
    car->phase(TrailerSP_PrepWhlRoad);
    if (int rc = rollWheels(c); rc > 0) return fail(5, rc);
    if (int rc = solve(c, &res); vhcl_StartSolveFailed(rc, res)) return fail(4, rc);
    if (int rc = rollWheels(c); rc > 0) return fail(5, rc);

    if (Log_nError != c.nErrorStaticCond) {
        phaseAll(c, TrailerSP_End);
        car->phase(TrailerSP_End);
        return -1;
    }
    if (SimCore.State != state) {
        phaseAll(c, TrailerSP_End);
        car->phase(TrailerSP_End);
        return -2;
    }
    phaseAll(c, TrailerSP_Sim);
    car->phase(TrailerSP_Sim);
    return 0;
}
