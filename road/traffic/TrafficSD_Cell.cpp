// Traffic swarm generator: the cells of a subroute, the placement of the vehicles in them, the
// object and driver each occupied cell draws from the catalogues, and the speeds that fit the
// leader, the road ahead and the vehicle's power. The caller's thread; a subroute's cells are
// allocated when it is filled, the speed profiles live on the stack.
#include "road/traffic/TrafficSD_Internal.h"

#include "road/core/Road.h"
#include "road/core/RoadError.h"
#include "road/core/RoadMemory.h"
#include "road/geometry/RoadGeometry.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

// A route need not carry every profile; the caller's default then replaces the missing one, such
// as friction 1 and grade 0 in tsd_Cell_GetVelMax.
double lutOr(const tTrafficSDLUT *t, double x, double def)
{
    return t ? double(tsd_LUT_Eval(t, x)) : def;
}

// Square root with the generator's floor for small radicands.
double rootFloor(double r)
{
    // A negative radicand, as when braking over a step would end below standstill, gives about
    // 3.2e-5 m/s instead of NaN.
    return std::sqrt(r > 1e-9 ? r : 1e-9);
}


tTrafficSDCell *newCell(tTrafficSDHdl *h)
{
    // The zeroed memory makes a new cell free and without input object. The id is used up only
    // when the allocation succeeds.
    auto *c = static_cast<tTrafficSDCell *>(roadMemCalloc(1, sizeof(tTrafficSDCell)));
    if (c) c->id = h->NextCellId++;
    return c;
}

void appendCell(tTrafficSDSubRoute *sr, tTrafficSDCell *c)
{
    c->prev = sr->CellTail;
    c->next = nullptr;
    if (sr->CellTail) sr->CellTail->next = c;
    else sr->CellHead = c;
    sr->CellTail = c;
    sr->nCell++;
}

// Heavy-vehicle average speed with stops of the subroute's first route at position x in it.
double heavySpeedAt(const tTrafficSDSubRoute *sr, double x, double def)
{
    // x counts from the start of the subroute while the table runs along the route, hence the
    // added sStart.
    const tTrafficSDSRoute *r = sr->Route[0].SRoute;
    return r ? lutOr(r->LUT[TrafficSD_LUTvHv], sr->Route[0].sStart + x, def) : def;
}

// Desired speed of a drawn object: passenger cars between 70 km/h and their top speed by how
// much of their power the driver uses, heavy vehicles their class limit.
double desiredSpeed(const tTrafficSDHdl *h, const tTrafficSDCell *c)
{
    // With a top speed of 50 m/s and an ExploitAccCapa of 0.5 this gives 19.44 + 30.56 * 0.5 =
    // 34.72 m/s.
    if (!TrafficSD_IsHeavyClass(c->Obj.Class)) return 19.44 + (c->Obj.vMax - 19.44) * c->Drv.ExploitAccCapa;
    return ClassMass2Vel(h->road, h->Country, c->Obj.Class, c->Obj.mass);
}

// Standstill distance that shrinks in dense traffic.
double standEff(double s0, double rho)
{
    // A distance of 2 m stays 2 m below rho 0.5, is 1.2 m at 0.75 and would be 0.4 m from 1.0 on,
    // where the floor of 0.5 m takes over.
    return rho < 0.5 ? s0 : std::max(0.5, (1 + 1.6 * (0.5 - std::min(rho, 1.0))) * s0);
}

} // namespace

// Solves G = s0 + T * v + v * (v - vL) / r for v, the desired gap of the intelligent driver model
// turned round. With s0 = 2, T = 1.5, r = 2, vL = 20 and G = 32, B is -8.5 and the root 11.5, so v
// = 20: the follower keeps exactly its time gap.
double tsd_IDMSpeed(const tTrafficSDCell *c, double G, double vL, double vMax)
{
    const double s0 = c->Drv.DistStand, T = c->Drv.TimeGap;
    const double ab = std::max(1e-9, c->Drv.AccMax * c->Drv.DecComf);
    const double r = 2 * std::sqrt(ab);
    const double B = (T * r - vL) / 2;
    // A gap below the standstill distance counts as that distance. The result is then about 0 for
    // B >= 0 and about -2B, that is vL - T * r, behind a faster leader.
    const double sStar = std::max(s0, G);
    const double v = std::sqrt(std::max(1e-9, B * B + (sStar - s0) * r)) - B;
    return std::min(v, vMax);
}

namespace {

bool generated(const tTrafficSDCell *c)
{
    return c->Occupied && !c->InObj;
}

} // namespace

// ---- speeds by power ----

double tsd_PowerSpeed(double Pmax, double k, double Ftrac, double Fgrade)
{
    // Bounded stepping: a top speed beyond 1000 m/s or below -1000 m/s means bad catalogue data.
    const int nMax = 5000;
    // The search starts where full power yields just the traction force: below this speed grip
    // limits the drive, above it power does.
    double v = Pmax / Ftrac;
    // Without traction the quotient is infinite or NaN, and the power balance then sets no
    // practical limit.
    if (!std::isfinite(v)) return 1000;
    // Taken once at the start speed, the sign fixes the direction of the search for all steps. A
    // positive balance means force is left over, so the speed climbs by 0.2 m/s until power no
    // longer exceeds drag and grade.
    const double balance = Ftrac - (v * v * k + Fgrade);
    if (balance == 0) return v;
    for (int i = 0; i < nMax; i++) {
        const bool go = balance > 0 ? Pmax / v > v * v * k + Fgrade
                                    : v * v * k + Fgrade > Pmax / (v * v * v * v) + Ftrac;
        v += balance > 0 ? 0.2 : -0.2;
        if (!go) break;
    }
    return v;
}

// ---- velocity of a subroute ----

double tsd_CalcVelFac(const tTrafficSDSubRoute *sr, double v, double rho)
{
    const double *w = TrafficSD_vVelFac;
    const int n = TrafficSD_nVelFac;
    // Outside the range of the speed knots the outermost curve holds; nothing is extrapolated.
    if (v <= w[0]) return tsd_LUT_Eval(sr->VelFac[0], rho);
    if (v >= w[n - 1]) return tsd_LUT_Eval(sr->VelFac[n - 1], rho);
    int e = 0;
    while (e + 1 < n - 1 && v > w[e + 1]) e++;
    // The weight of the lower curve: between knots at 10 and 20, a speed of 12.5 gives a = 0.75,
    // so three quarters come from the curve at 10.
    const double a = (w[e + 1] - v) / (w[e + 1] - w[e]);
    return (1 - a) * tsd_LUT_Eval(sr->VelFac[e + 1], rho) + a * tsd_LUT_Eval(sr->VelFac[e], rho);
}

int tsd_SubRoute_CalcVel(tRoadInst *road, tTrafficSDSubRoute *sr)
{
    // One sample per whole metre. A subroute shorter than 2 m gets no table and ends in the error
    // below.
    const int n = int(sr->len);
    float *x = static_cast<float *>(roadMemAlloc(std::max(n, 1), sizeof(float)));
    float *v = static_cast<float *>(roadMemAlloc(std::max(n, 1), sizeof(float)));
    int *flags = static_cast<int *>(roadMemCalloc(std::max(n, 1), sizeof(int)));
    if (!x || !v || !flags) {
        free(x);
        free(v);
        free(flags);
        roadLog(road, TrafficSD_ErrCode, TrafficSD_MsgErr, "TrafficSD: Failed to allocate internal arrays for subroute velocity");
        return -1;
    }
    for (int i = 0; i < n; i++) {
        double hv = 0;
        // Route[0] is the subroute's own route and the added ones follow it, so the upper bound is
        // inclusive.
        for (int k = 0; k <= sr->nAddRoute; k++) {
            const tTrafficSDSRRoute &r = sr->Route[k];
            const double s = r.sStart + i;
            const double vc = r.SRoute ? lutOr(r.SRoute->LUT[TrafficSD_LUTvCar], s, 0) : 0;
            const double vh = r.SRoute ? lutOr(r.SRoute->LUT[TrafficSD_LUTvHv], s, 0) : 0;
            // Each route adds its car and heavy speeds mixed by its own car ratio and weighted by
            // its share; a route without profile adds nothing.
            hv += r.share * (r.ratioCar * vc + (1 - r.ratioCar) * vh);
        }
        x[i] = float(i);
        v[i] = float(tsd_CalcVelFac(sr, hv, sr->rho) * hv);
    }
    int nP = 0;
    tsd_LUT_Delete(sr->VelLUT);
    // Cleared so that the check at the end sees a failed or skipped build and not the table of an
    // earlier call.
    sr->VelLUT = nullptr;
    if (n >= 2) {
        DeterminePnt2Use(flags, 0, n - 1, &nP, v, 0.01);
        char name[32];
        snprintf(name, sizeof name, "sSP%d", sr->SRId);
        sr->VelLUT = tsd_LUT_NewFromPnts(road, flags, 0, n - 1, nP, x, v, name, "Vel", 3.6);
    }
    free(x);
    free(v);
    free(flags);
    if (!sr->VelLUT) {
        roadLog(road, TrafficSD_ErrCode, TrafficSD_MsgErr,
                "TrafficSD: Failed to initialize the subroute SRId=%d velocity look-up table", sr->SRId);
        return -1;
    }
    return 0;
}

// ---- cells ----

int tsd_SubRoute_GenCell(tTrafficSDHdl *h, tTrafficSDSubRoute *sr)
{
    const double L = sr->len, D = sr->lenDrv, k = sr->kLen2Drv, lC = sr->lCmin;
    // Too short for even one smallest cell: the subroute stays without cells, which tsd_Generate
    // reports as an error.
    if (L <= lC * k || lC <= 0) return 0;
    const int nMax = int(2 * D / lC);
    double f = 0;
    while (sr->nCell < nMax) {
        // The speed is read lMean ahead of the cell's start, not at the start itself.
        const double vt = tsd_LUT_Eval(sr->VelLUT, f + sr->lMean);
        double v = vt;
        if (sr->ratioCar < 0.99) {
            const double vH = heavySpeedAt(sr, f + sr->lMean, vt);
            v = std::min(vt, vH * tsd_CalcVelFac(sr, vH, sr->rho));
        }
        // The smallest cell plus the way covered in TMean, at most 200 m. With lC = 6.7, TMean =
        // 1.5 and v = 20 the cell is 36.7 long; for k = 1 and L = 100 the cells start at 0, 36.7
        // and 73.4, and the third is cut to 26.6.
        const double cl = lC + std::min(v * sr->TMean, 200.0);
        tTrafficSDCell *c = newCell(h);
        if (!c) {
            roadLog(h->road, TrafficSD_ErrCode, TrafficSD_MsgErr, "TrafficSD: Failed to allocate internal array for subroute cells");
            return -1;
        }
        c->s0 = f;
        c->vTab = vt;
        c->Route = &sr->Route[0];
        appendCell(sr, c);
        // The last cell takes only what is left, turned from subroute metres into the length unit
        // of the cells by D / L.
        if (f + cl * k > L) {
            c->len = (L - f) * (D / L);
            break;
        }
        c->len = cl;
        f += cl * k;
        // A remainder no longer than a smallest cell gets no cell of its own.
        if (L <= f + lC * k) break;
    }
    return 0;
}

// ---- placement ----

void stoch_distrib(tTrafficSDSubRoute *sr, int n, int *nHeavy, uint32_t *state)
{
    for (int d = 0; d < n; d++) {
        // A draw is used up even when it finds no free cell, so n draws may place fewer than n
        // vehicles; the caller repeats the pass for the rest.
        const int k = tsd_DrawCDF(sr->CellCDF, sr->nCell, tsd_Uniform(state));
        tTrafficSDCell *c = sr->CellHead;
        for (int i = 0; i < k && c; i++) c = c->next;
        while (c && c->Occupied) c = c->prev; // towards the first cell
        if (!c) continue;                     // the draw is lost
        c->Occupied = 1;
        // The first successful draws become the heavy vehicles until their number is used up. The
        // cell weights do not depend on the class, so this order favours no place.
        c->Heavy = *nHeavy > 0;
        if (*nHeavy > 0) (*nHeavy)--;
        sr->nVhcl++;
    }
}

// Runs after the input objects have taken their cells: they count towards the target number, and
// only the difference is drawn. The random draws come in a fixed order, so moving one changes the
// result for a given seed.
int tsd_SubRoute_Place(tTrafficSDHdl *h, tTrafficSDSubRoute *sr)
{
    const int nCell = sr->nCell;
    free(sr->CellCDF);
    sr->CellCDF = static_cast<double *>(roadMemCalloc(std::max(nCell, 1), sizeof(double)));
    if (!sr->CellCDF) {
        roadLog(h->road, TrafficSD_ErrCode, TrafficSD_MsgErr, "TrafficSD: Failed to allocate internal array for cell CDF function");
        return -21;
    }
    // Shorter cells, where traffic is slower, get more vehicles.
    double sum = 0;
    int i = 0;
    for (tTrafficSDCell *c = sr->CellHead; c; c = c->next, i++) {
        // Only the ratios survive the division by the sum: two cells of 20 and 40 m get weights
        // 2/3 and 1/3 and the CDF 0.667, 1.
        c->weight = sr->len / (c->len * double(nCell) * nCell);
        sum += c->weight;
        sr->CellCDF[i] = sum;
    }
    i = 0;
    for (tTrafficSDCell *c = sr->CellHead; c; c = c->next, i++) {
        c->weight /= sum;
        sr->CellCDF[i] /= sum;
    }
    // The theoretical number is rounded at random, and capped because a cell holds one vehicle at
    // most.
    const int n = std::min(tsd_StochRound(sr->nVhcl_theo, tsd_Uniform(&h->RandState)), nCell);
    int nH = tsd_StochRound((1 - sr->ratioCar) * n, tsd_Uniform(&h->RandState));
    sr->nVhcl = 0;
    // Cells occupied by now belong to input objects; the heavy ones among them use up part of the
    // heavy vehicles to be placed.
    for (tTrafficSDCell *c = sr->CellHead; c; c = c->next) {
        if (!c->Occupied) continue;
        sr->nVhcl++;
        if (c->Heavy && nH > 0) nH--;
    }
    for (int pass = 0; pass < 3 && sr->nVhcl < n; pass++) stoch_distrib(sr, n - sr->nVhcl, &nH, &h->RandState);
    // What three passes of draws leave open is filled from the last cell backwards. As n is at
    // most nCell, the target is then reached.
    for (tTrafficSDCell *c = sr->CellTail; c && sr->nVhcl < n; c = c->prev) {
        if (c->Occupied) continue;
        c->Occupied = 1;
        c->Heavy = nH > 0;
        if (nH > 0) nH--;
        sr->nVhcl++;
    }
    roadLog(h->road, 0, TrafficSD_MsgDebug,
            "    SRId=%d: len=%4.2f lCmin=%4.2f (rho_max=%4.1f Fz/km) ratioCar=%4.2f rho=%4.2f rho_abs=%4.1f Fz/km: nVhcl_theo=%g nCell=%d -> nVhcl=%d",
            sr->SRId, sr->len, sr->lCmin, 1000 / sr->lCmin, sr->ratioCar, sr->rho, sr->rho_abs, sr->nVhcl_theo,
            sr->nCell, sr->nVhcl);
    for (tTrafficSDCell *c = sr->CellHead; c; c = c->next)
        if (generated(c)) tsd_GenObjectInCell(h, c);
    return 0;
}

void tsd_GenObjectInCell(tTrafficSDHdl *h, tTrafficSDCell *c)
{
    const tTrafficSDCategory &cat = c->Heavy ? h->Heavy : h->Car;
    const int iObj = tsd_DrawCDF(cat.ObjCDF, cat.nObj, tsd_Uniform(&h->RandState));
    c->Obj = cat.Obj[iObj];
    // Power over top speed cubed is the drag factor at top speed. It is taken before the variation
    // and kept, so a power factor of 1.1 raises the top speed only by its cube root, from 50 to
    // about 51.6 m/s.
    const double kP = c->Obj.Pmax / (c->Obj.vMax * c->Obj.vMax * c->Obj.vMax);
    const double g = h->ParamVariation ? tsd_NormFac(&h->RandState) : 1;
    c->Obj.Pmax *= g;
    c->Obj.AxMax = std::min(TrafficSD_g, c->Obj.AxMax * g);
    c->Obj.vMax = std::cbrt(c->Obj.Pmax / kP);
    roadLog(h->road, 0, TrafficSD_MsgDebug, "Object generated: iOC=%d iCatObj=%d AxMax=%g Pmax=%g vMax=%g",
            c->Heavy, iObj, c->Obj.AxMax, c->Obj.Pmax, c->Obj.vMax);
    const int iDrv = tsd_DrawCDF(cat.DrvCDF, cat.nDrv, tsd_Uniform(&h->RandState));
    c->Drv = cat.Drv[iDrv];
    if (h->ParamVariation) {
        const double f = tsd_NormFac(&h->RandState);
        c->Drv.AxMin_CPV *= f;
        c->Drv.AyMax *= f;
        // Divided where the two lines above multiply: one common factor moves this value against
        // the acceleration limits. The HDM, J and L entries below get a draw each.
        c->Drv.MergeCautious /= f;
        for (double &v : c->Drv.HDM) v *= tsd_NormFac(&h->RandState);
        for (double &v : c->Drv.J) v *= tsd_NormFac(&h->RandState);
        for (double &v : c->Drv.L) v *= tsd_NormFac(&h->RandState);
    }
    // Must follow the variation, so that the derived values fit the varied parameters, and precede
    // the desired speed, which reads the driver.
    tsd_DrvDerive(&c->Drv);
    c->vDesired = desiredSpeed(h, c);
    c->v = std::min(c->vDesired, c->vTab);
    c->SpeedDev = 0.1 * PROBIT(tsd_Uniform(&h->RandState));
}

// ---- highest speed of a cell ----

double tsd_Cell_GetVelMax(const tRoadInst *road, const tTrafficSDCell *c)
{
    // Without a route profile there is no road data to limit the speed, so the desired speed is
    // returned.
    const tTrafficSDSRoute *r = c->Route ? c->Route->SRoute : nullptr;
    const double vDes = c->vDesired;
    if (!r) return vDes;
    const double g = TrafficSD_g, m = c->Obj.mass;
    const double kD = c->Obj.Pmax / (c->Obj.vMax * c->Obj.vMax * c->Obj.vMax);
    const double Fmax = std::min(m * c->Obj.AxMax, m * g);
    const tTrafficSDCatDrv &d = c->Drv;
    // The front of the vehicle in route coordinates; the whole profile is centred on it.
    const double xF = c->Route->sStart + c->s0 + c->Obj.l;
    const double vMw = RoadGetSpeedByTypeMS(road, ROAD_SPEED_MOTORWAY);
    const double vDef = (vMw > 0 ? vMw : 1000) * d.SpdLimCompl;
    // A vehicle already at a stop needs no profile.
    if (const tTrafficSDTLElm *e = tsd_StopAhead(r, xF); e && tsd_WithinStopDist(e->s - xF)) return 0;
    enum { nGrid = 101, iFront = 50 };
    double v[nGrid], vc[nGrid], mu[nGrid], th[nGrid];
    // The power balance depends on friction and grade only: points alike share its search.
    double bFtrac = -1, bFgrade = 0, bLast = 0;
    for (int i = 0; i < nGrid; i++) {
        // The grid reaches 150 m to both sides in steps of 3 m, so index 50 is the front itself.
        const double x = xF + 3.0 * i - 150;
        // Points beyond the ends of the route are flat with full friction and keep the desired
        // speed.
        if (x < 0 || x > r->len) {
            v[i] = vDes;
            mu[i] = 1;
            th[i] = 0;
            vc[i] = vDef;
            continue;
        }
        mu[i] = lutOr(r->LUT[TrafficSD_LUTMu], x, 1);
        th[i] = lutOr(r->LUT[TrafficSD_LUTGrade], x, 0);
        double vStop = vDes;
        if (const tTrafficSDTLElm *e = tsd_StopAhead(r, x)) {
            // The speed from which comfortable braking ends 2 m before the stop: 52 m ahead at 2
            // m/s2 allows sqrt(2 * 50 * 2) = 14.1 m/s.
            const double dd = e->s - x;
            if (tsd_WithinStopDist(dd)) vStop = 0;
            else vStop = std::min(vDes, (dd - 2) * d.DecComf <= 5e-10 ? std::sqrt(1e-9)
                                                                       : std::sqrt(2 * (dd - 2) * d.DecComf));
        }
        double vLim = vDef;
        if (r->LUT[TrafficSD_LUTSpeedLim]) {
            const double lim = tsd_LUT_Eval(r->LUT[TrafficSD_LUTSpeedLim], x);
            // A negative table value means no limit here, and the default from the motorway speed
            // stays.
            if (lim >= 0) vLim = lim * d.SpdLimCompl;
        }
        const double Ftrac = Fmax * mu[i] * std::cos(th[i]), Fgrade = m * g * std::sin(th[i]);
        if (Ftrac != bFtrac || Fgrade != bFgrade) {
            bLast = tsd_PowerSpeed(c->Obj.Pmax, kD, Ftrac, Fgrade);
            bFtrac = Ftrac;
            bFgrade = Fgrade;
        }
        const double b = bLast;
        v[i] = std::min({vStop, vLim, b});
        const double kap = lutOr(r->LUT[TrafficSD_LUTCurv], x, 0);
        // Lateral acceleration is limited by grip or by the driver, whichever is lower: a radius
        // of 100 m at 4 m/s2 gives 20 m/s. Nearly straight road skips the division.
        vc[i] = std::fabs(kap) > 1e-6 ? rootFloor(std::min(mu[i] * g, d.AyMax) / std::fabs(kap)) : vDef;
        if (vStop == 0) {
            v[i] = 0;
            vc[i] = vDef;
        }
    }
    // Backwards, so that each point is slow enough to reach the next one's speed in 3 m; the 6 is
    // twice that step. From 20 m/s at the next point, braking at 2 m/s2 allows sqrt(400 + 12) =
    // 20.3 m/s here. Of the physical deceleration and the driver's limit the weaker one counts.
    for (int i = nGrid - 2; i >= 0; i--) {
        const double a = -(m * g * std::sin(th[i]) + kD * v[i + 1] * v[i + 1] + mu[i] * std::cos(th[i]) * m * g) / m;
        v[i] = std::min(v[i], rootFloor(v[i + 1] * v[i + 1] - 6 * std::max(a, -d.DecComf)));
        vc[i] = std::min(vc[i], rootFloor(vc[i + 1] * vc[i + 1] - 6 * std::max(a, d.AxMin_CPV)));
        // Merged inside the loop, so that a curve's lower speed also feeds the comfortable braking
        // of the points before it.
        v[i] = std::min(v[i], vc[i]);
    }
    for (int i = 1; i < nGrid; i++) {
        const double p = v[i - 1];
        // Taking the larger of p and v[i] keeps the ratio at 1 or below, so the driver term does
        // not turn negative; it is 0 once the target speed is reached.
        const double aDrv = d.AccMax * (1 - std::pow(p / std::max(0.01, std::max(p, v[i])), d.ExpTrgSpeed));
        const double Fnet = std::min(Fmax * mu[i] * std::cos(th[i]), c->Obj.Pmax / std::max(p, 0.1)) -
                            (m * g * std::sin(th[i]) + kD * p * p);
        const double a = std::min(aDrv, d.ExploitAccCapa * Fnet / m);
        // Forwards, a point cannot be faster than the acceleration from the previous point allows.
        v[i] = std::min(v[i], rootFloor(p * p + 6 * a));
    }
    return v[iFront];
}

// ---- routes of the cells ----

void tsd_SubRoute_RouteObjIdInCell(tTrafficSDHdl *h, tTrafficSDSubRoute *sr)
{
    for (tTrafficSDCell *c = sr->CellHead; c; c = c->next) {
        if (!generated(c)) continue;
        c->Route = &sr->Route[0];
        if (sr->nAddRoute == 0) continue;
        const int ri = roadRand(&h->RandState);
        const double r = ri * TrafficSD_RandScale;
        if (std::fabs(r) <= 1e-9 || ri < -2) continue;
        // Rounding may leave the sum of the shares just below 1, so a draw of 1 goes straight to
        // the last route.
        if (std::fabs(r - 1) <= 1e-9) {
            c->Route = &sr->Route[sr->nAddRoute];
            continue;
        }
        double cum = 0;
        for (int k = 0; k <= sr->nAddRoute; k++) {
            // With shares 0.5, 0.3 and 0.2, a draw of 0.6 passes 0.5 and stops at 0.8, which
            // selects Route[1].
            cum += sr->Route[k].share;
            if (r <= cum) {
                c->Route = &sr->Route[k];
                break;
            }
        }
    }
}

// ---- speeds and positions ----

namespace {

// Moves the cells without input object so that each ends where the next one starts.
void placeCells(tTrafficSDSubRoute *sr)
{
    const double k = sr->kLen2Drv;
    for (tTrafficSDCell *c = sr->CellTail; c;) {
        // Read first, because the cell may be freed below.
        tTrafficSDCell *prev = c->prev;
        if (!c->InObj) {
            const double end = c->next ? c->next->s0 : sr->len;
            const double s = end - c->len * k;
            if (prev && prev->InObj && s < c->s0) {
                // Behind an input object a cell cannot move back: it stays where it is when its
                // room is enough, else it goes.
                const double room = end - c->s0;
                // With lCmin = 6.7 and k = 1, a cell of length 30 that has only 10 m left stays
                // when it is free, but goes when occupied, since 10 is less than half of 30.
                if (room >= sr->lCmin && (!c->Occupied || room >= 0.5 * c->len * k)) {
                    c->len = room / k;
                } else {
                    // The cells ahead that were moved back behind its old start go with it, so
                    // that none stands on the input object.
                    const double old = c->s0;
                    tTrafficSDCell *n = c;
                    do {
                        tTrafficSDCell *after = n->next;
                        if (n->Occupied) sr->nVhcl--;
                        (prev ? prev->next : sr->CellHead) = after;
                        (after ? after->prev : sr->CellTail) = prev;
                        sr->nCell--;
                        free(n);
                        n = after;
                    } while (n && !n->InObj && n->s0 < old);
                }
            } else {
                c->s0 = s;
            }
        }
        c = prev;
    }
}

// Gap ahead of cell c up to the next occupied cell (in this subroute or the one ahead), with
// the leader's speed; false when there is no leader.
bool gapAhead(const tTrafficSDSubRoute *sr, const tTrafficSDCell *c, double *G, double *vL)
{
    *G = c->len - c->Obj.l;
    // Free cells in between only widen the gap.
    for (const tTrafficSDCell *n = c->next; n; n = n->next) {
        if (n->Occupied) {
            *vL = n->v;
            return true;
        }
        *G += n->len;
    }
    const tTrafficSDSubRoute *a = sr->Ahead;
    // The search covers one subroute ahead and does not follow the chain further.
    if (!a) return false;
    *G += sr->distAhead + (a->CellHead ? a->CellHead->s0 : 0);
    for (const tTrafficSDCell *n = a->CellHead; n; n = n->next) {
        if (n->Occupied) {
            *vL = n->v;
            return true;
        }
        *G += n->len;
    }
    // No vehicle ahead in reach: free flow.
    return false;
}

} // namespace

// Lengths come first, then positions, then the final speeds, because a gap is only known once the
// cells have been placed. The subroute ahead must already have its cells and vehicles, as both
// passes look into it.
void tsd_SubRoute_Speeds(tTrafficSDHdl *h, tTrafficSDSubRoute *sr)
{
    const double rho = sr->rho, k = sr->kLen2Drv;
    bool withInput = false;
    for (tTrafficSDCell *c = sr->CellHead; c; c = c->next) withInput = withInput || c->InObj;
    // First pass: lengths from the leader's speed, last cell first.
    for (tTrafficSDCell *c = sr->CellTail; c; c = c->prev) {
        if (!generated(c)) continue;
        const double vMax = tsd_Cell_GetVelMax(h->road, c);
        const double u = tsd_Uniform(&h->RandState);
        const double p = tsd_LUT_Eval(h->VelVarLUT, c->vTab);
        const double l = c->Obj.l, s0e = standEff(c->Drv.DistStand, rho);
        // The general smallest length is exchanged for the vehicle's own: a cell of 36.7 with
        // lCmin 6.7 becomes 44 for a 12 m vehicle with 2 m standstill distance.
        c->len = c->len + l + s0e - sr->lCmin;
        const tTrafficSDCell *lead = nullptr;
        if (c->next) lead = c->next->Occupied ? c->next : nullptr;
        else if (sr->Ahead && sr->Ahead->CellHead && sr->Ahead->CellHead->Occupied) lead = sr->Ahead->CellHead;
        if (!lead) {
            c->v = tsd_CalcVelFac(sr, vMax, rho) * vMax;
            continue;
        }
        double T = c->Drv.TimeGap;
        if (u < p) T = std::max(0.0, T * tsd_NormFac(&h->RandState));
        c->len = T * lead->v + l + s0e;
        // Part of the last cell's distance already lies in the subroute ahead and is taken off.
        if (!c->next) c->len = std::max(l + 0.5, c->len - (lead->s0 + sr->distAhead));
        c->v = tsd_IDMSpeed(c, c->len - l, lead->v, vMax);
    }
    placeCells(sr);
    // Placed from the end, the cells leave a rest sf at the start or overhang it when sf is
    // negative. Input objects have fixed places, so only subroutes without them are evened out.
    if (!withInput && sr->CellHead) {
        const double sf = sr->CellHead->s0;
        // A rest between 0 and 10 m is left as it is. Otherwise the free cells share it, so 12 m
        // over three free cells gives 4 m each for kk = 1; without free cells, all cells share it.
        if (sf <= 0 || sf >= 10) {
            const double e = sf - 1e-9, kk = sr->kDrv2Len;
            int nFree = 0, nAll = 0;
            double sumFree = 0, sumRoom = 0;
            for (tTrafficSDCell *c = sr->CellHead; c; c = c->next) {
                nAll++;
                if (!c->Occupied) {
                    nFree++;
                    sumFree += c->len;
                }
                sumRoom += c->len - (c->Occupied ? 1 + c->Obj.l : 1);
            }
            if (nFree >= 1 && sf > 1e-9) {
                for (tTrafficSDCell *c = sr->CellHead; c; c = c->next)
                    if (!c->Occupied) c->len += e / nFree * kk;
            } else if (nFree >= 1 && sf <= 1e-9 && 0.3 * sumFree - std::fabs(sf) > 1e-9) {
                for (tTrafficSDCell *c = sr->CellHead; c; c = c->next)
                    if (!c->Occupied) c->len += e / nFree * kk;
            } else if (nFree < 1 && sf > 1e-9) {
                for (tTrafficSDCell *c = sr->CellHead; c; c = c->next) c->len += e / nAll * kk;
            } else if (sumRoom > 0) {
                // An overhang the free cells cannot take shrinks each cell in proportion to its
                // room above 1 m plus vehicle length. With 10 m too much and 40 m of room f is
                // 0.25, and a 31 m cell with a 5 m vehicle gives up 6.25 m.
                const double f = std::min(1.0, std::fabs(e) * kk / sumRoom);
                for (tTrafficSDCell *c = sr->CellHead; c; c = c->next) {
                    const double mMin = c->Occupied ? 1 + c->Obj.l : 1;
                    c->len -= f * (c->len - mMin);
                }
            }
            for (tTrafficSDCell *c = sr->CellTail; c; c = c->prev) c->s0 = (c->next ? c->next->s0 : sr->len) - c->len * k;
        }
    }
    int removed = 0;
    for (tTrafficSDCell *c = sr->CellHead; c && c->s0 < -1e-9; c = c->next)
        if (c->Occupied) {
            // The cell stays in the list as a free one; only its vehicle goes.
            c->Occupied = 0;
            sr->nVhcl--;
            removed++;
        }
    if (removed) roadLog(h->road, 0, TrafficSD_MsgDebug, "TrafficSD:  %d objects removed with negative s0", removed);
    // Second pass: speeds from the gap to the next vehicle.
    for (tTrafficSDCell *c = sr->CellTail; c; c = c->prev) {
        if (!generated(c)) continue;
        const double vMax = tsd_Cell_GetVelMax(h->road, c);
        const double u = tsd_Uniform(&h->RandState);
        const double p = tsd_LUT_Eval(h->VelVarLUT, c->vTab);
        double G = 0, vL = 0;
        // Without a leader, or with a gap beyond 200 m or below 0, the speed follows from density
        // alone. Going from the last cell to the first, a leader in the same subroute already has
        // its final speed.
        if (!gapAhead(sr, c, &G, &vL) || G > 200 || G < 0) c->v = tsd_CalcVelFac(sr, vMax, rho) * vMax;
        else c->v = tsd_IDMSpeed(c, G, vL, vMax);
        if (u < p) c->v *= tsd_NormFac(&h->RandState);
    }
    // Route positions are set last, when s0 no longer changes, and from the sStart of the route
    // each cell was given.
    for (tTrafficSDCell *c = sr->CellHead; c; c = c->next)
        if (generated(c)) c->s = c->Route->sStart + c->s0;
}

// The first element of the route ahead of x that stops traffic; NULL when none or x lies past
// the last element.
const tTrafficSDTLElm *tsd_StopAhead(const tTrafficSDSRoute *r, double x)
{
    // Both this test and returning the first match rely on the elements being in ascending order
    // of s.
    if (!r || r->nElm == 0 || x > r->Elm[r->nElm - 1].s) return nullptr;
    for (int i = 0; i < r->nElm; i++) {
        const tTrafficSDTLElm &e = r->Elm[i];
        if (e.s <= x) continue;
        if ((e.Phase == TrafficSD_PhaseStop && e.t >= 0) ||
            (e.Phase == TrafficSD_PhaseStopNext && e.t + e.tPhase[TrafficSD_PhaseStop] >= 0))
            return &e;
    }
    return nullptr;
}

// Within the 2 m a stopped object keeps before a stop, the rounding of the distance tolerated.
bool tsd_WithinStopDist(double d)
{
    // Distances up to 2 m plus 1e-9 count, negative ones included.
    return std::fabs(d - 2) <= 1e-9 || d < 1.999999999;
}
