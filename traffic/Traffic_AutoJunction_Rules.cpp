// Junction model: the rules that need no road (parameter ranges, gap acceptance, pedestrians,
// the records of the paths with priority). Simulation thread; nothing here allocates and
// nothing reads a global but the shared parameter record where its name says so.
#include "traffic/Traffic_AutoJunction_Internal.h"

#include "core/rt/Log.h"

#include <algorithm>
#include <cmath>
#include <cstring>

// Starts with the defaults, so the record holds usable ranges and path capacities of 1 even when
// no key has been read.
tTrfJuncGenParam Junction_GenParam = junction_DefaultGenParam();

tTrfJuncGenParam junction_DefaultGenParam(void)
{
    // Value-initialised, so Initialised stays 0. Speeds are stored in m/s: 5 and 50 km/h become
    // about 1.39 and 13.89.
    tTrfJuncGenParam g{};
    g.TimeGapCrossing[0] = 2.5, g.TimeGapCrossing[1] = 4.0;
    g.TimeGapMerging[0] = 0.5, g.TimeGapMerging[1] = 2.6;
    g.VelJunction[0] = 5.0 / 3.6, g.VelJunction[1] = 50.0 / 3.6;
    g.TimeGapBicycles[0] = 0, g.TimeGapBicycles[1] = 5.0;
    g.PedRange[0] = 0, g.PedRange[1] = 10.0;
    g.PedWaitingTime = 3.0;
    g.SideOffset = 2.0;
    g.nPrioPathMax = 1;
    g.nPathIdMax = 1;
    return g;
}

int junction_CheckRange(const char *label, const char *checkLabel, const double *v, int n, double out[2],
                        const char *where)
{
    // The count is tested first because v[0] and v[1] may only be read when two values exist. On
    // any failure out keeps its old contents.
    if (n != 2) {
        LogErrF(EC_Init, "%s: Wrong number of values for %s%s", label, checkLabel, where);
        return -1;
    }
    // Written as a negation so that NaN is rejected along with equal or swapped values. A lower
    // bound of 0 passes the sign test below.
    if (!(v[0] < v[1])) {
        LogErrF(EC_Init, "%s: Minimum value for %s must be lower%s", label, checkLabel, where);
        return -1;
    }
    if (v[0] < 0 || v[1] < 0) {
        LogErrF(EC_Init, "%s: Values for %s must be positive%s", label, checkLabel, where);
        return -1;
    }
    out[0] = v[0], out[1] = v[1];
    return 0;
}

tTrfJuncParam junction_ObjParam(const tTrfJuncGenParam &g, const double P[3])
{
    // P[0] drives the crossing gap, the merging gap and the approach speed, P[1] the pedestrian
    // values, P[2] the bicycle gap.
    const double p0 = std::clamp(P[0], 0.0, 1.0), p1 = std::clamp(P[1], 0.0, 1.0),
                 p2 = std::clamp(P[2], 0.0, 1.0);
    // Linear between the two ends of a range. With the defaults and p0 = 0.5 the crossing gap is
    // 3.25 s, the merging gap 1.55 s and the junction speed 27.5 km/h.
    auto in = [](const double r[2], double f) { return r[0] + (r[1] - r[0]) * f; };
    tTrfJuncParam p{};
    p.TimeGapCrossing = in(g.TimeGapCrossing, p0);
    p.TimeGapMerging = in(g.TimeGapMerging, p0);
    p.VelJunction = in(g.VelJunction, 1 - p0); // a cautious driver comes slowly
    p.TimeGapBicycles = in(g.TimeGapBicycles, p2);
    p.PedRange = in(g.PedRange, p1);
    p.PedRange2 = p.PedRange * p.PedRange;
    p.PedFactor = p1;
    return p;
}

double junction_StopLookAhead(double range)
{
    // A range of 50 m looks 150 m ahead, 100 m is capped at 200 m, and 250 m stays 250 m.
    return std::fmax(range, std::fmin(200.0, 3 * range));
}

double junction_CrossingLookAhead(double range)
{
    return 2 * range;
}

bool junction_CanStop(double U, double v, double decMax, double decComf, double tDead)
{
    // Both values are negative, so fmin picks the stronger braking. With -8 and -2.5 D is -4; at
    // 10 m/s and 0.5 s dead time the object needs 12.5 + 5 = 17.5 m.
    const double D = std::fmin(0.5 * decMax, decComf);
    // Without a negative deceleration the stopping distance below has no meaning, and the answer
    // is true.
    if (!(D < 0)) return true;
    return U >= v * v / (2 * std::fabs(D)) + tDead * v;
}

double junction_Dist2SL(double d)
{
    return std::fmax(0.001, d);
}

// ---- gap rule ----

double junction_TimeToStopLine(double U, double v, double vA, double decComf, double dB)
{
    if (U <= 0.1) return 0;
    // Already slow enough: the present speed is kept up to the line. The floor of 0.1 m/s avoids a
    // division by zero at standstill.
    if (v <= vA) return U / std::fmax(v, 0.1);
    if (U <= dB) return U / vA;
    const double a = std::fabs(decComf);
    // Cruise at v, slow down to vA, then drive the last dB at vA; the middle term is the time lost
    // by slowing compared with covering that stretch at v. U = 50, v = 10, vA = 5, a = 2.5, dB = 5
    // gives 4.5 + 0.5 + 1 = 6 s.
    return (U - dB) / v + (v - vA) * (v - vA) / (2 * a * v) + dB / vA;
}

double junction_TimeToCross(double dist, double vA, double vL, double e)
{
    // No acceleration phase when the limit is below the entry speed; the whole distance is driven
    // at vL.
    if (vL < vA) return dist / vL;
    const double tA = (vL - vA) / e;
    const double sA = e * tA * tA / 2 + vA * tA;
    // Accelerate over sA, then hold vL. For 20 m from 5 to 10 m/s with e = 2.5, tA is 2 s and sA
    // 15 m, so the result is 5 / 10 + 2 = 2.5 s.
    if (dist >= sA) return (dist - sA) / vL + tA;
    // vL is not reached within dist, so the time is the positive root of e t^2 / 2 + vA t = dist.
    return (std::sqrt(2 * e * dist + vA * vA) - vA) / e;
}

namespace {

double accOf(const tTrfJuncGapIn &in)
{
    // The fallback keeps the result above zero, since the gap rules divide by it.
    return in.AccMax > 0 ? in.AccMax : 4.0;
}
double dBOf(const tTrfJuncGapIn &in, const tTrfJuncParam &p)
{
    // Braking distance from the junction speed to a stop with comfortable deceleration; DecComf
    // must not be 0. 5 m/s and -2.5 m/s^2 give 5 m.
    return p.VelJunction * p.VelJunction / (2 * std::fabs(in.DecComf));
}

} // namespace

int junction_CrossingBlocks(const tTrfJuncGapIn &in, const tTrfJuncParam &p, double d, double vObj,
                            double timeGap, double vObjMin)
{
    double vA = std::fmax(std::fmin(in.vTrg, p.VelJunction), 0.1);
    // The own rear has to leave the conflict zone, so the own length is added to the way from the
    // line to its end.
    double dist = in.OwnLen + in.ClearDist;
    double tS;
    if (in.v < 0.1 && in.U < 3) {
        // The remaining metres to the line join the crossing distance, as the start from zero
        // speed covers them too; tS would count them twice.
        tS = 0, vA = 0, dist += in.U; // from standstill at the line
    } else {
        tS = junction_TimeToStopLine(in.U, in.v, vA, in.DecComf, dBOf(in, p));
    }
    const double vL = std::fmax(in.vTrg, 0.1);
    const double tC = junction_TimeToCross(dist, vA, vL, accOf(in));
    // A negative d lengthens the object's way, and vObjMin keeps a crawling object from appearing
    // far away in time. A standing object gets an arrival 1 s beyond the need, so even a Bonus of
    // 1 s does not make it block.
    const double arrival =
        vObj > 0 ? (in.ConflictStart - d) / std::fmax(vObj, vObjMin) : tC + tS + timeGap + 1;
    // The Bonus gives hysteresis: with tC + tS + timeGap = 8 s an arrival in 8 s leaves the gap
    // free, but a record that blocked last time needs 9 s and goes on blocking.
    return arrival < tC + tS + timeGap + in.Bonus ? 1 : 0;
}

int junction_MergingBlocks(const tTrfJuncGapIn &in, const tTrfJuncParam &p, double d, double vObj)
{
    // A standing object never blocks a merge; the test also protects the division by vObj at the
    // end.
    if (!(vObj > 0)) return 0;
    const double e = accOf(in);
    const double vM = in.vPrio > 0 ? std::fmin(in.vPrio, in.DesrSpd) : in.DesrSpd;
    double vA = std::fmax(std::fmin(std::fmin(in.vMin, p.VelJunction), in.vTrg), 0.1);
    double sM = in.ClearDist;
    double tS;
    if (in.v < 0.1 && in.U < 3) {
        tS = 0, sM += in.U;
    } else {
        tS = junction_TimeToStopLine(in.U, in.v, vA, in.DecComf, dBOf(in, p));
    }
    double tMerge;
    // tMerge is the time from the line to the end of the conflict zone. An object no faster than
    // vA accelerates up to it on the way; a faster one has slowed to vA by the line.
    if (in.v <= vA) {
        const double tA = (vA - in.v) / e;
        const double sA = e * tA * tA / 2 + in.v * tA;
        if (sM < sA) {
            tMerge = (std::sqrt(2 * e * sM + in.v * in.v) - in.v) / e;
            // The zone ends before vA is reached, so the later steps must go on from the speed
            // actually attained.
            vA = e * tMerge + in.v;
        } else {
            tMerge = (sM - sA) / vA + tA;
        }
    } else {
        tMerge = sM / vA;
    }
    // The manoeuvre counts as finished when the own speed matches the object's or comes within 1 %
    // of the merging speed, whichever is lower.
    const double vF = std::fmin(0.99 * vM, vObj);
    const double tF = (vF - vA) / e;
    const double pF = e * tF * tF / 2 + vA * tF;
    // Both places are measured from the end of the conflict zone: the own rear at pF - OwnLen, the
    // object's front at d + time * vObj - sList. With pF = 15, OwnLen = 5, 4 s in total, vObj =
    // 10, sList = 20 and d = -30 they are 10 and -10, a gap of 2 s.
    const double gap = ((pF - in.OwnLen) - ((tS + tMerge + tF) * vObj - in.sList + d)) / vObj;
    return gap < p.TimeGapMerging + in.Bonus ? 1 : 0;
}

// ---- pedestrians ----

void junction_PedWaitClear(tTrfJuncPedWait list[TrfJunc_nPedWait])
{
    for (int k = 0; k < TrfJunc_nPedWait; k++) list[k] = {-1, -1};
}

void junction_PedWaitRemove(tTrfJuncPedWait list[TrfJunc_nPedWait], int k)
{
    // Closing the hole keeps the used entries together at the front, because the search in
    // junction_PedWaitingTime ends at the first empty one.
    for (int i = k; i + 1 < TrfJunc_nPedWait; i++) list[i] = list[i + 1];
    list[TrfJunc_nPedWait - 1] = {-1, -1};
}

int junction_PedWaitingTime(tTrfJuncPedWait list[TrfJunc_nPedWait], int objId, double vPed,
                            double dist, double tNow, double vStand, double waitTime)
{
    // Stops at the pedestrian's own entry, at the first empty one, or past the end when the list
    // is full of others.
    int k = 0;
    while (k < TrfJunc_nPedWait && list[k].ObjId != -1 && list[k].ObjId != objId) k++;
    const bool found = k < TrfJunc_nPedWait && list[k].ObjId == objId;
    const bool room = k < TrfJunc_nPedWait;
    if (!(std::fabs(vPed) < vStand)) { // walking: relevant at once, his timer starts anew
        if (found && list[k].Time != -1) junction_PedWaitRemove(list, k);
        return 1;
    }
    if (dist > 3) return 1; // no timing far from the line
    // With the list full no timer can be started, so a further standing pedestrian near the line
    // is ignored rather than waited for without limit.
    if (!room) return 0;
    if (!found || list[k].Time == -1) {
        list[k] = {objId, tNow};
        return 1;
    }
    // The entry stays after the time has run out, so he remains ignored while he stands. First
    // seen at 10 s with a waiting time of 3 s, he counts up to and including 13 s.
    return tNow - list[k].Time <= waitTime ? 1 : 0;
}

int junction_CrossingFromEnds(tTrfJuncPedCrossing *c, int markerId, double width, const double A[3],
                              const double B[3], double d, double w, double pedFactor)
{
    const double dx = B[0] - A[0], dy = B[1] - A[1];
    const double L = std::sqrt(dx * dx + dy * dy);
    // Only the horizontal length counts. The slot is marked empty before the division by L could
    // fail.
    if (!(L > 0)) {
        c->MarkerId = -1;
        return -1;
    }
    c->MarkerId = markerId;
    c->Width = width;
    for (int i = 0; i < 3; i++) c->A[i] = A[i], c->B[i] = B[i];
    // Across the road from A to B, whichever kind of parent the crossing has.
    c->DirA[0] = dx / L, c->DirA[1] = dy / L;
    c->DirB[0] = -c->DirA[0], c->DirB[1] = -c->DirA[1];
    // pedFactor widens the watched interval from the own lane alone (0) to the whole crossing (1).
    // With L = 8, d = 2, w = 1.5 and factor 0.5 it runs from 0.25 m to 5.75 m.
    c->RangeStart = (d - w) * (1 - pedFactor);
    c->RangeEnd = d + w + (L - d - w) * pedFactor;
    c->Length2 = L * L;
    c->Diag2 = width * width + L * L;
    return 0;
}

namespace {

// A pedestrian seen from the two ends A and B of a crossing or path.
struct PedFromEnds {
    double P; // squared distance to the nearer end [m^2]
    double S; // |cos| of his heading to the end's direction (at B the better of both ends)
};
PedFromEnds pedFromEnds(const tTrfJuncPedCrossing &c, const tTrfJuncPed &ped)
{
    const double *h = ped.Head;
    const double *x = ped.Pos;
    auto sq = [](double a) { return a * a; };
    const double PA = sq(x[0] - c.A[0]) + sq(x[1] - c.A[1]) + sq(x[2] - c.A[2]);
    const double PB = sq(x[0] - c.B[0]) + sq(x[1] - c.B[1]) + sq(x[2] - c.B[2]);
    const bool nearB = PB < PA;
    // The absolute value makes walking either way along the direction count alike. On a crossing
    // both ends give the same cosine; on a path with a bend they can differ.
    const double hA = std::fabs(h[0] * c.DirA[0] + h[1] * c.DirA[1]);
    const double hB = std::fabs(h[0] * c.DirB[0] + h[1] * c.DirB[1]);
    return {nearB ? PB : PA, nearB ? std::fmax(hA, hB) : hA};
}
// His place along the direction of end A (U) and of end B (UB) [m].
void pedAlongEnds(const tTrfJuncPedCrossing &c, const double x[3], double &U, double &UB)
{
    // Signed projections: on a crossing U grows from A towards B and UB from B towards A, since
    // DirB is the reverse of DirA.
    U = (x[0] - c.A[0]) * c.DirA[0] + (x[1] - c.A[1]) * c.DirA[1];
    UB = (x[0] - c.B[0]) * c.DirB[0] + (x[1] - c.B[1]) * c.DirB[1];
}
// The cosines of his heading to the ways from end A and from end B to him (0 at an end).
void pedHeadingFromEnds(const tTrfJuncPedCrossing &c, const tTrfJuncPed &ped, double &cA, double &cB)
{
    const double *h = ped.Head;
    const double *x = ped.Pos;
    const double W = std::hypot(x[0] - c.A[0], x[1] - c.A[1]);
    const double X = std::hypot(x[0] - c.B[0], x[1] - c.B[1]);
    // Positive means he walks away from that end, negative that he walks towards it; -0.707 and
    // below is within about 45 degrees of straight towards it.
    cA = W > 0 ? (h[0] * (x[0] - c.A[0]) + h[1] * (x[1] - c.A[1])) / W : 0;
    cB = X > 0 ? (h[0] * (x[0] - c.B[0]) + h[1] * (x[1] - c.B[1])) / X : 0;
}

} // namespace

int junction_PedAtCrossing(const tTrfJuncPedCrossing &c, const tTrfJuncPed &ped,
                           tTrfJuncPedWait list[TrfJunc_nPedWait], double pedRange, double dist,
                           double tNow, double vStand, double waitTime)
{
    const double *h = ped.Head;
    const double *x = ped.Pos;
    auto sq = [](double a) { return a * a; };
    const auto [P, S] = pedFromEnds(c, ped);
    double U, UB;
    pedAlongEnds(c, x, U, UB);
    const double V = U * U, g = UB * UB;
    const double pedRange2 = pedRange * pedRange;
    // Beyond pedRange he is dropped when farther than the diagonal. Inside or outside it, one
    // farther from the nearer end than the crossing is long counts only if he walks roughly along
    // it.
    if (P > pedRange2) {
        if (P > c.Diag2 || (P > c.Length2 && S < 0.707)) return 0;
    } else if (P > c.Length2 && S < 0.707) {
        return 0;
    }
    const double T = sq(pedRange + c.Width);
    if (!((V <= c.Length2 && g <= c.Length2) || P <= T)) return 0;
    double cA, cB;
    pedHeadingFromEnds(c, ped, cA, cB);
    // More than the crossing's length from A along its direction, he must be heading back. On an 8
    // m crossing, one at U = 9 counts when walking towards A and is dropped when walking on.
    if (c.Length2 < V && cA > -0.707) return 0;
    if (c.Length2 < g && cB > -0.707) return 0;
    if (cA > 0 || cB > 0) {
        // Walking away: one between the ends but off the strip of the crossing is ignored.
        const double sideA = (x[0] - c.A[0]) * c.DirA[1] - (x[1] - c.A[1]) * c.DirA[0];
        // Both side values are offsets from the line A-B in the driving direction, hence the sign
        // change for the reversed DirB; the strip spans 0 to Width.
        const double sideB = -((x[0] - c.B[0]) * c.DirB[1] - (x[1] - c.B[1]) * c.DirB[0]);
        const bool between = U > 0 && UB > 0 && V < c.Length2 && g < c.Length2;
        const bool offStrip = sideA < 0 || sideA > c.Width || sideB < 0 || sideB > c.Width;
        if (between && offStrip) return 0;
    }
    // An interval end of 0 switches this test off. With 0.25 to 5.75 m, a pedestrian at 6 m
    // walking towards B is leaving and dropped, while one turning back towards A still counts.
    if (c.RangeEnd != 0) {
        const double along = h[0] * c.DirA[0] + h[1] * c.DirA[1];
        if (U > c.RangeEnd && along >= 0.707) return 0;
        if (U < c.RangeStart && -along >= 0.707) return 0;
    }
    // Last on purpose: a pedestrian rejected by the geometry must neither start a timer nor take
    // an entry in the list.
    return junction_PedWaitingTime(list, ped.ObjId, ped.v, dist, tNow, vStand, waitTime);
}

int junction_PedPathGeometry(tTrfJuncPedCrossing *g, const double A[3], const double dirA[2],
                             const double B[3], const double dirB[2])
{
    *g = tTrfJuncPedCrossing{};
    // Set before the ends are compared, so that a failed call leaves a record that
    // junction_PedBesidePath skips.
    g->MarkerId = -1;
    const double dx = B[0] - A[0], dy = B[1] - A[1];
    const double L2 = dx * dx + dy * dy;
    if (!(L2 > 0)) return -1;
    auto unit = [](const double d[2], double out[2]) {
        const double n = std::hypot(d[0], d[1]);
        // A zero direction stays a zero vector instead of becoming NaN; its cosines are then 0,
        // which counts as not walking along the path.
        out[0] = n > 0 ? d[0] / n : 0, out[1] = n > 0 ? d[1] / n : 0;
    };
    for (int i = 0; i < 3; i++) g->A[i] = A[i], g->B[i] = B[i];
    unit(dirA, g->DirA);
    unit(dirB, g->DirB);
    g->Length2 = L2;
    g->MarkerId = 0; // set: the record watches beside its path
    return 0;
}

bool junction_PedOnPathCounts(double sMin, double sMax, double sList)
{
    // Overlap of the pedestrian's extent with 0 .. sList, ends included: one reaching from -0.5 to
    // 0.2 m already counts.
    return sMax >= 0 && sMin <= sList;
}

int junction_PedBesidePath(const tTrfJuncPedCrossing &g, const tTrfJuncPed &ped,
                           tTrfJuncPedWait list[TrfJunc_nPedWait], double pedRange, double dist,
                           double tNow, double vStand, double waitTime)
{
    // Unlike at a crossing, neither Width nor the watched interval is used here;
    // junction_PedPathGeometry leaves them 0.
    if (g.MarkerId == -1) return 0;
    const auto [P, S] = pedFromEnds(g, ped);
    // Only near an end of the path, and there not beside it unless he walks along it.
    if (P > pedRange * pedRange) return 0;
    if (P > g.Length2 && S < 0.707) return 0;
    double U, UB;
    pedAlongEnds(g, ped.Pos, U, UB);
    const double V = U * U, gg = UB * UB;
    double cA, cB;
    pedHeadingFromEnds(g, ped, cA, cB);
    // Beyond the path's length seen from an end he must walk back towards it.
    if (g.Length2 < V && cA > -0.707) return 0;
    if (g.Length2 < gg && cB > -0.707) return 0;
    return junction_PedWaitingTime(list, ped.ObjId, ped.v, dist, tNow, vStand, waitTime);
}

// ---- records ----

void junction_ClearRecord(tTrfJuncPrioPath *r)
{
    r->PathId = -1;
    for (int &p : r->RearPaths) p = -1;
    r->JunctionId = -1;
    r->nLists = 0;
    r->Merging = 1;
    r->MergeList = -1;
    r->TurnFlags = TrfJuncTurn_Any;
    r->Bicycle = r->Pedestrian = 0;
    for (tTrfJuncPathList &l : r->Lists) {
        l.n = 0;
        l.s = 0;
        // Only the contents are reset. The array belongs to the record for good and its pointer
        // must survive, though it may still be null here.
        if (l.Ids != nullptr) l.Ids[0] = -1;
    }
    r->ConflictStart = r->ClearDist = 0;
    r->StartPoint = -1;
    r->Geo = tTrfJuncPedCrossing{};
    // The line above leaves MarkerId at 0, which would read as a geometry in use; -1 has to be set
    // explicitly.
    r->Geo.MarkerId = -1;
}

tTrfJuncPrioPath *junction_AddRecord(tTrfJuncGroups *g, int k, const char *label)
{
    if (g->n[k] >= g->Cap) {
        // Each surplus record is counted, but only the first one is logged, whichever group it
        // belongs to.
        if (g->Dropped++ == 0)
            LogWarnF(EC_Sim, "%s: stop marker %d needs more than %d priority paths, the further ones are "
                             "not considered", label, g->MarkerId[k], g->Cap);
        return nullptr;
    }
    tTrfJuncPrioPath *r = &g->Rec[k * g->Cap + g->n[k]];
    g->nBlock[k * g->Cap + g->n[k]] = 0;
    g->n[k]++;
    // The slot may still hold the contents of an earlier use, so it is handed out cleared and with
    // no blocking objects.
    junction_ClearRecord(r);
    return r;
}

namespace {

// Copies a record's contents into another record whose lists have their own arrays.
void copyRecord(tTrfJuncPrioPath *dst, const tTrfJuncPrioPath *src, int nIdMax)
{
    int *ids[TrfJunc_nLists];
    // The destination's array pointers are saved across the struct assignment; otherwise both
    // records would share the source's arrays and a later change to one would alter the other.
    for (int l = 0; l < TrfJunc_nLists; l++) ids[l] = dst->Lists[l].Ids;
    *dst = *src;
    for (int l = 0; l < TrfJunc_nLists; l++) {
        dst->Lists[l].Ids = ids[l];
        if (ids[l] != nullptr && src->Lists[l].Ids != nullptr)
            std::memcpy(ids[l], src->Lists[l].Ids, sizeof(int) * nIdMax);
    }
}

} // namespace

void junction_ClearGroup(tTrfJuncGroups *g, int k)
{
    // All Cap slots are cleared, not just the n in use.
    for (int i = 0; i < g->Cap; i++) {
        junction_ClearRecord(&g->Rec[k * g->Cap + i]);
        g->nBlock[k * g->Cap + i] = 0;
    }
    g->n[k] = 0;
    g->MarkerId[k] = -1;
    g->LastPath[k] = -1;
    g->ClearDist[k] = 0;
}

void junction_MoveGroup(tTrfJuncGroups *g, int h, int k)
{
    const int nIdMax = g->nIdMax;
    const int shift = h - k;
    // Runs upwards so that each source group is read before it is overwritten; this needs h > k.
    // With h = 1, k = 0 group 1 goes to 0, 2 goes to 1, and 2 is cleared.
    for (int dst = k; dst < TrfJunc_nMarker; dst++) {
        const int src = dst + shift;
        if (src >= TrfJunc_nMarker) {
            junction_ClearGroup(g, dst);
            continue;
        }
        for (int i = 0; i < g->Cap; i++) {
            copyRecord(&g->Rec[dst * g->Cap + i], &g->Rec[src * g->Cap + i], nIdMax);
            g->nBlock[dst * g->Cap + i] = g->nBlock[src * g->Cap + i];
        }
        g->n[dst] = g->n[src];
        g->MarkerId[dst] = g->MarkerId[src];
        g->LastPath[dst] = g->LastPath[src];
        g->ClearDist[dst] = g->ClearDist[src];
    }
}

int junction_StopGroup(const tTrfJuncGroups *g, int first)
{
    // The lowest group index wins, and a single blocking record is enough. The result is the index
    // into MarkerId and ClearDist, not the marker id itself.
    for (int k = first; k < TrfJunc_nMarker; k++)
        for (int i = 0; i < g->n[k]; i++)
            if (g->nBlock[k * g->Cap + i] > 0) return k;
    return -1;
}

// ---- turn indicators ----

int junction_TurnBit(const double dirStart[2], const double dirEnd[2])
{
    // The dot product is the cosine of the angle only for unit vectors, which the caller has to
    // pass.
    if (dirStart[0] * dirEnd[0] + dirStart[1] * dirEnd[1] >= 0.71) return 0; // within about 45 degrees
    // The sign of the cross product gives the side: from (1, 0) to (0, 1) it is 1, a left turn. An
    // exact reversal gives 0 and counts as right.
    return dirStart[0] * dirEnd[1] - dirStart[1] * dirEnd[0] > 0 ? TrfJuncTurn_Left : TrfJuncTurn_Right;
}

bool junction_IndicatorIgnores(int turnFlags, int indicator, bool headingThere)
{
    if (!headingThere) return false;
    // While the flags are TrfJuncTurn_Any both turn bits are set, so nobody is ignored before the
    // turns are known. With straight and right only (12), a left indicator is ignored.
    if (indicator == 1) return (turnFlags & TrfJuncTurn_Left) == 0;
    if (indicator == -1) return (turnFlags & TrfJuncTurn_Right) == 0;
    return false;
}

// ---- hand-over to the path-overlap logic ----

double junction_OLSubDistance(double s, int path, const tTrfJuncOLSub &sub, const int markers[TrfJunc_nMarker])
{
    if (sub.MarkerId < 0 || sub.PathId != path) return s;
    bool current = false;
    for (int k = 0; k < TrfJunc_nMarker; k++) current = current || markers[k] == sub.MarkerId;
    // The line replaces s only when strictly less than 5 m away: a line at 42 m replaces an
    // overlap at 40 m, but not one at 37 m.
    return current && std::fabs(sub.s - s) < 5 ? sub.s : s;
}

// ---- lanes into a path with priority ----

int junction_IncomingLanes(int R, int junctionId, int nIdMax, const tTrfJuncRoadWalk &road,
                           tTrfJuncIncoming out[TrfJunc_nIncomingMax])
{
    constexpr int kPredMax = 16;
    int preds[kPredMax];
    int n = 0;
    // Bounded by the array size, so a larger reported count cannot lead to reads past preds.
    const int np = std::min(road.Preds(R, preds, kPredMax), static_cast<int>(kPredMax));
    // Lanes that lead directly into R are all returned, each with R alone as its chain; the walk
    // back below is only for the case of none.
    for (int q = 0; q < np && n < TrfJunc_nIncomingMax; q++)
        if (road.Kind(preds[q], junctionId) == TrfJuncPath_LinkLane) out[n++] = {preds[q], 1, {R}};
    if (n > 0) return n;
    // back along the junction's paths, the chain kept from its far end (R) at the top
    const int nMax = std::max(1, std::min(nIdMax, static_cast<int>(TrfJunc_nChainMax)));
    int chain[TrfJunc_nChainMax];
    int top = nMax - 1;
    chain[top] = R;
    int cur = R;
    for (;;) {
        const int m = std::min(road.Preds(cur, preds, kPredMax), static_cast<int>(kPredMax));
        int lane = -1, inJunc = -1;
        // A link lane ends the search at once and takes precedence over junction paths. Otherwise
        // only the first junction predecessor is followed; the other branches are not tried.
        for (int q = 0; q < m && lane < 0; q++) {
            const int k = road.Kind(preds[q], junctionId);
            if (k == TrfJuncPath_LinkLane) lane = preds[q];
            else if (k == TrfJuncPath_InJunction && inJunc < 0) inJunc = preds[q];
        }
        if (lane >= 0) {
            tTrfJuncIncoming &o = out[0];
            o.Lane = lane;
            // The chain was filled from the back, so it is already in driving order. With nMax =
            // 10 and two steps back top is 7, giving three paths that end with R.
            o.n = nMax - top;
            for (int c = 0; c < o.n; c++) o.Chain[c] = chain[top + c];
            return 1;
        }
        // Testing top here also keeps the decrement below from running under the array's start.
        if (inJunc < 0 || top == 0) return 0; // no lane within the bound
        // Without this test a ring of junction paths would fill the chain with repeated paths;
        // coming back to R itself is caught too.
        for (int c = top; c < nMax; c++)
            if (chain[c] == inJunc) return 0; // a loop of junction paths
        chain[--top] = inJunc;
        cur = inJunc;
    }
}
