// Follow model "HDM": the improved intelligent driver model blended with the constant-
// acceleration heuristic, with a personality per object drawn from the behaviour file's ranges,
// and optionally the human driver's reaction time, estimation errors, two-leader anticipation,
// time-gap adaptation, noise, discrete actions and standstill control. Simulation thread; New
// allocates the record, the noise processes and the reaction buffers, Calc allocates nothing.
#include "traffic/TrfFollow.h"

#include "core/dict/DataDict.h"
#include "core/num/MathUtils.h"
#include "core/num/ObjectId.h"
#include "core/rt/InfoUtils.h"
#include "core/rt/SimCore.h"
#include "driver/env/Environment.h"
#include "driver/env/RouteUtils.h"
#include "driver/env/TrafficObj.h"
#include "road/core/Road.h"
#include "traffic/TrafficRead_Internal.h"
#include "traffic/Traffic_Internal.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

namespace {

// Entries one reaction buffer may hold: beyond this no reaction-time range is accepted.
constexpr int HDM_nBufMax = 1 << 22;

// lin maps a personality value of 0 to Min and of 1 to Max; HDM_GetParamRange accepts a pair from
// a file only with Min strictly below Max.
struct tRange {
    double Min, Max;
};

// General parameters of all HDM objects of a test run.
struct tHDMGenParam {
    // Set once readGenParam has succeeded and cleared by traffic_Follow_ResetStaticValues. While
    // it is 1, further objects skip the reading and share the values the first one found.
    int Read;
    tRange DistPreview, AccMax, DecComf, ExpTrgSpeed, DistStand, TimeGapHigh, TimeGapLow,
        TimeReact, SDAcc, SDrelAppRate, SDrelDist, ExploitAccCapa, SpeedLimitCompl;
    int AccDiscret;          // discrete acceleration steps of sigma_a
    // readGenParam forces the sign, so 8 and -8 in the file both give -8. Used as the lower bound
    // in std::max.
    double DecMax;           // negative [m/s^2]
    double TolMergeVhcl;     // coolness of the ACC blend, 0..1
    double TPersistAcc;      // persistence of the acceleration noise [s]
    double TPersistDist;     // persistence of the estimation errors [s]
    double TAdaptTimeGap;    // time-gap adaptation time [s]
    double vLow, vHigh;      // speeds of the low and high time gap [m/s]
    double DistMaxAccEstimate; // leader acceleration is anticipated below this distance [m]
    double PCtrlStand;       // standstill gain [1/s]
    double DevRedSpeedMin;   // errors fade out below this speed [m/s]
    double DevRedDistMin;    // and below this distance [m]
    double DevRedScaleDist0; // least scale of the distance fade-out
};
// Shared by all objects: written while objects are created, read by every step. A change here
// changes the objects already running too.
tHDMGenParam HDM_GenParam;

// One sample as the driver estimated it, errors included, except Acc, which is stored as
// delivered. Samples are written at model time and read back one reaction time later.
struct tLeadEntry {
    double Time, Vel, Acc, Dist, dVel; // model time, estimates, estimated speed - own speed
};
struct tStopEntry {
    double Time, Dist, dVel; // model time, estimated distance, -own speed
};

// State of one tracked leader. When leaders change places the whole slot is swapped, so history,
// noise processes and adaptation state stay together and each pointer keeps one owner.
struct tLeadSlot {
    int ObjId;           // tracked object, -1 none
    int Cursor, Write;   // ring indexes, -1 empty
    int nStored;
    tLeadEntry *Hist;    // nBuf entries (owned)
    tWienerProc *WDist;  // distance error (owned)
    tWienerProc *WRate;  // approach-rate error (owned)
    double p;            // ACC adaptation state 0..1
};
// Counterpart of tLeadSlot for the stop line. A line does not move, so there is no rate error, and
// its accelerations are computed without the ACC blend, so there is no adaptation state.
struct tStopSlot {
    int StopId;
    int Cursor, Write;
    int nStored;
    tStopEntry *Hist;
    tWienerProc *WDist;
};

// The q fields are handed to the data dictionary by address. The record must therefore stay where
// it is until declQuants has pointed those quantities at HDMDummy.
struct tHDM {
    int ObjId;
    int Human;            // human-driver extensions on
    double a;             // maximum acceleration [m/s^2]
    double b;             // comfort deceleration, positive [m/s^2]
    double delta;         // target speed exponent
    double s0;            // standstill gap [m]
    double T, Th, ratio;  // time gap now and at high speed [s], Tl/Th
    // The step itself supplies the rest of the reaction time: New reports Tr + dt to the caller.
    double Tr;            // effective reaction time: reaction time - step [s]
    double sigA, invSigA; // acceleration noise [m/s^2]
    double sigV, sigD;    // relative approach-rate and distance errors
    double e;             // exploitation of the acceleration capability
    double chi;           // speed-limit compliance
    double dab;           // delta a / b
    tWienerProc *WAcc;    // acceleration noise (owned)
    uint32_t Rand;
    double aeff;          // acceleration ceiling of this step [m/s^2]
    double u;             // time-gap adaptation 0 (low speed) .. 1 (high)
    double LastStep;      // last discrete step (a whole number of sigma_a)
    // Follows the acceleration before discretisation in each human step, so the standstill
    // controller starts from the last value instead of jumping.
    double Held;          // standstill controller's acceleration [m/s^2]
    double DragLimit;     // min(AxDrag, -0.1) [m/s^2]
    // Remembers a lower speed target the object already brakes for. Without it the target would be
    // dropped as soon as braking had shortened the distance needed below the distance left.
    double Adopted;       // speed target in force, -1 none [m/s]
    double qTGap, qStopLineDist, qAhead0Dist, qAhead0Vel; // quantities
    int HasQuants;
    // Kept because the quantities are declared a second time under the same names when the model
    // goes away.
    char QuantPrefix[48];
    double Elapsed;       // model time [s]
    int nBuf;
    tLeadSlot Lead[2];
    tStopSlot Stop;
};

// Placeholder the quantities of a deleted model read.
double HDMDummy[4];

// Input and output of one IIDMACC_Calc call. Callers value-initialise it, so an unset s of 0 means
// free road and an unset vl and al describe a standing obstacle.
struct tIIDM {
    int StopLine;  // 1: the obstacle is a stop line
    double v, vd;  // own and desired speed [m/s]
    double s;      // gap, <= 0 free road [m]
    double vl, al; // leader speed and acceleration
    double Tf;     // time-gap factor
    double Cap;    // acceleration cap from outside, NotSet none
    double Acc;    // out
};

// Position of v between the two reference speeds: with 10 and 30 m/s, a speed of 15 gives 0.25. If
// the speeds are equal or reversed it becomes a step at vHigh, which avoids a division by zero.
double speedFactor(const tHDMGenParam &g, double v)
{
    if (g.vHigh <= g.vLow) return v >= g.vHigh ? 1 : 0;
    return std::clamp((v - g.vLow) / (g.vHigh - g.vLow), 0.0, 1.0);
}

// Each call advances the object's own random state, so adding, removing or reordering calls
// changes the whole noise sequence that follows.
double normal(tHDM *h)
{
    return RU_NORM_abs(&h->Rand, 0, 1);
}

// Next value of a noise process; a process that could not be made (persistence time not
// positive) adds nothing.
double wiener(tWienerProc *p, double dt, double w)
{
    return p != nullptr ? WienerProc_Calc(p, dt, w) : 0.0;
}

// IIDM acceleration blended with the constant-acceleration heuristic; acc state NULL without the
// human driver's adaptation of the blend.
int IIDMACC_Calc(tHDM *h, tIIDM *m, double dt, int noACC, double *accState)
{
    const tHDMGenParam &g = HDM_GenParam;
    // Cap is set by the free-acceleration query, which does not refresh aeff; the ceiling is then
    // formed here from the caller's value and the driver's exploitation factor.
    const double ahat = m->Cap == TrfFollow_NotSet ? h->aeff : std::min(h->a, m->Cap * h->e);
    const double v = m->v, vd = m->vd, vl = m->vl;
    double s = m->s;
    double z = 0;
    if (s > 0) {
        // Dynamic part of the desired gap: time gap times speed plus a term for the closing speed.
        // With T = 1 s, v = 20, vl = 15 m/s and ahat = b = 1.5, it is 20 + 33.3 = 53.3 m. A faster
        // leader makes the term negative, hence the floor.
        double sd = std::max(0.05, h->T * v * m->Tf - (vl - v) * v / (2 * std::sqrt(ahat * h->b)));
        // The standstill gap is left out for a stop line, so the object aims at the line itself
        // and not at a point s0 before it.
        const double sStar = m->StopLine ? sd : sd + h->s0;
        z = sStar / s;
    }
    double acc;
    if (v <= vd) {
        const double afree = vd > 0 ? ahat * (1 - std::pow(v / vd, h->delta)) : 0;
        // Both branches give 0 at z = 1, so the acceleration does not jump there. For z < 1 the
        // exponent grows as afree shrinks, so near the desired speed a leader farther away than
        // the desired gap has little effect.
        if (s > 0 && z >= 1)
            acc = ahat * (1 - z * z);
        else if (afree > 0)
            acc = afree * (1 - std::pow(z, 2 * ahat / afree));
        else
            acc = 0;
    } else {
        // Above the desired speed the deceleration grows with the excess but approaches -b at
        // most; braking for the gap is added on top once the gap is below the desired one.
        const double afree = -h->b * (1 - std::pow(vd / v, h->dab));
        acc = s > 0 && z >= 1 ? afree + ahat * (1 - z * z) : afree;
    }
    acc = std::max(acc, g.DecMax);
    m->Acc = acc;
    const double gamma = g.TolMergeVhcl;
    // The plain result is already in m->Acc, so leaving here is a complete calculation. The
    // adaptation state is not touched.
    if (gamma <= 0 || s <= 0 || noACC) return 0;

    // constant-acceleration heuristic
    const double vlp = std::max(vl, 0.001);
    // The floor on the leader's speed keeps the divisor below above zero for a standing leader
    // that does not accelerate.
    const double dv = v - vlp;
    const bool human = h->Human && accState != nullptr;
    // The human driver counts the gap shorter by what closes during the reaction time: at 3 m/s
    // and Tr = 0.8 s, 2.4 m are taken off. The floor keeps the divisors positive.
    if (human && dv > 0) {
        s -= h->Tr * dv;
        if (s <= 0.01) s = 0.01;
    }
    // A leader accelerating harder than this object can must not be expected to pull it along.
    const double alt = std::min(m->al, h->aeff);
    // First case: the leader brakes to a stop before the gap is used up. With v = vl = 20, al = -2
    // and s = 40 it gives -800 / 560 = -1.43 m/s^2. Otherwise the closing speed must be gone
    // within the gap: v = 20, vl = 15, al = 0, s = 50 gives -25 / 100 = -0.25.
    double aCAH = vlp * dv <= -2 * s * alt ? v * v * alt / (vlp * vlp - 2 * s * alt)
                                           : alt - dv * dv * (dv >= 0 ? 1 : 0) / (2 * s);
    aCAH = std::max(aCAH, g.DecMax);
    // The heuristic asks for no more than the follow model does, so the plain result stands and
    // the human driver's adaptation starts over.
    if (aCAH <= acc) {
        if (human) *accState = 0;
        return 0;
    }
    double bb = h->b;
    if (human) {
        // Urgency from two sources: a gap below twice s0 and the closing speed, where 3 m/s alone
        // gives the full value. With s0 = 2, s = 3 and dv = 0.9 it is 0.25 + 0.3 = 0.55.
        double f = s < 2 * h->s0 ? (2 * h->s0 - s) / (2 * h->s0) : 0;
        if (dv > 0) f += dv / 3;
        f = std::clamp(f, 0.0, 1.0);
        // First-order lag with Tr as time constant, so the readiness to brake builds up over the
        // reaction time; without a positive Tr the urgency applies at once.
        const double p = h->Tr > 0 ? *accState + (f - *accState) / h->Tr * dt : f;
        *accState = std::clamp(p, 0.0, 1.0);
        // State 0 allows about the drag deceleration, state 1 the comfort deceleration. Both ends
        // are positive, since New insists on b > 0 and DragLimit is at most -0.1, so the division
        // by bb below holds.
        bb = (h->b - std::fabs(h->DragLimit)) * *accState + std::fabs(h->DragLimit);
    }
    // Here acc lies below aCAH, and tanh limits how far the result may fall below aCAH to bb. With
    // gamma = 1, acc = -6, aCAH = -1 and bb = 2 the result is -1 - 2 * 0.987 = -2.97 instead of
    // -6.
    m->Acc = std::max(g.DecMax, (1 - gamma) * acc + gamma * (aCAH + bb * std::tanh((acc - aCAH) / bb)));
    return 0;
}

// ---- reaction buffers ----

void resetW(tWienerProc *p)
{
    if (p != nullptr) WienerProc_Reset(p);
}

// The old samples stay in memory; nStored = 0 is what makes them invalid. The noise processes
// restart so that a new object does not inherit the errors made about the previous one.
void resetLead(tLeadSlot &sl, int objId)
{
    sl.ObjId = objId;
    sl.Cursor = sl.Write = -1;
    sl.nStored = 0;
    sl.p = 0;
    resetW(sl.WDist);
    resetW(sl.WRate);
}
void resetStop(tStopSlot &sl, int stopId)
{
    sl.StopId = stopId;
    sl.Cursor = sl.Write = -1;
    sl.nStored = 0;
    resetW(sl.WDist);
}

// Index of the oldest entry of a ring with write index w holding k of n entries.
int oldest(int w, int k, int n)
{
    // The second modulo is needed because C++ remainders can be negative: w = 1, k = 4, n = 5
    // gives -2, then 3, so the ring runs 3, 4, 0, 1.
    return ((w - k + 1) % n + n) % n;
}

tLeadEntry lerp(const tLeadEntry &a, const tLeadEntry &b, double w)
{
    return {a.Time + (b.Time - a.Time) * w, a.Vel + (b.Vel - a.Vel) * w,
            a.Acc + (b.Acc - a.Acc) * w, a.Dist + (b.Dist - a.Dist) * w,
            a.dVel + (b.dVel - a.dVel) * w};
}
tStopEntry lerp(const tStopEntry &a, const tStopEntry &b, double w)
{
    return {a.Time + (b.Time - a.Time) * w, a.Dist + (b.Dist - a.Dist) * w,
            a.dVel + (b.dVel - a.dVel) * w};
}

// Values of the history at model time tq, the cursor moving at most one entry; the entries at
// the cursor and after it are interpolated. Entry is tLeadEntry or tStopEntry.
template <class Entry, class Slot>
bool delayed(Slot &sl, int n, double tq, double span, double elapsed, double Tr, double dt,
             Entry *out)
{
    // An empty ring has Write = -1, so this test must precede the access to the newest entry.
    if (sl.nStored == 0) return false;
    const int first = oldest(sl.Write, sl.nStored, n);
    const Entry &newest = sl.Hist[sl.Write];
    // The history does not yet reach back far enough. Shortly after a reset the oldest sample is
    // used, so objects present at the start are seen at once. Later a newcomer stays unseen until
    // it has been tracked for span.
    if (newest.Time - sl.Hist[first].Time < span) {
        if (elapsed > 1.5 * Tr + 0.5 * dt) return false;
        *out = sl.Hist[first];
        sl.Cursor = first;
        return true;
    }
    if (sl.Cursor < 0) sl.Cursor = first;
    const int next = (sl.Cursor + 1) % n;
    // One entry per call is enough because samples and query time both advance by one step per
    // call. The cursor also moves back if its entry is newer than the query time.
    if (sl.Cursor != sl.Write && next != sl.Write && sl.Hist[next].Time <= tq)
        sl.Cursor = next;
    else if (sl.Cursor != first && sl.Hist[sl.Cursor].Time > tq)
        sl.Cursor = (sl.Cursor - 1 + n) % n;
    const Entry &e0 = sl.Hist[sl.Cursor];
    const Entry &e1 = sl.Cursor != sl.Write ? sl.Hist[(sl.Cursor + 1) % n] : e0;
    const double dtE = e1.Time - e0.Time;
    // The clamp rules out extrapolation beyond the two entries; equal times, as when e0 and e1 are
    // the same entry, give weight 0.
    const double w = dtE > 0 ? std::clamp((tq - e0.Time) / dtE, 0.0, 1.0) : 0;
    *out = lerp(e0, e1, w);
    return true;
}

// Distance scale of the estimation errors near the obstacle.
double distScale(double d)
{
    const tHDMGenParam &g = HDM_GenParam;
    // With a limit of 20 m and a least scale of 0.5, a distance of 15 m gives 0.75 and 5 m gives
    // 0.5.
    return d < g.DevRedDistMin ? std::max(d / g.DevRedDistMin, g.DevRedScaleDist0) : 1.0;
}

// Distance with its log-normal estimation error.
double estimatedDist(tHDM *h, tWienerProc *w, double d, double y, double t, double dt)
{
    // Drawn before the test, so the number of random values used does not depend on the distance.
    const double n = normal(h);
    if (d <= 0) return d;
    // Working on the logarithm keeps the estimate positive and makes the error relative: 50 m with
    // sigD = 0.1 and a noise value of 1 becomes 50 * e^0.1 = 55.3 m.
    return std::exp(std::log(d) + y * t * h->sigD * wiener(w, dt, n));
}

// ---- the human driver's step ----

int humanStep(tHDM *h, tTrfFollowIn *in, double dt, double vd)
{
    const tHDMGenParam &g = HDM_GenParam;
    const double v = in->v;
    const int n = h->nBuf;
    const double now = h->Elapsed;
    const double Tr = h->Tr;
    // Perception is read at this past time and then projected forward by Tr; span asks for half a
    // step more history than that.
    const double tq = now - Tr;
    const double span = Tr + 0.5 * dt;

    // Fades errors and noise out towards standstill, so that a stopped object does not twitch. At
    // 0 the estimates are taken exactly and no random values are drawn for them.
    const double t = v >= g.DevRedSpeedMin ? 1.0
                     : v < 0.001           ? 0.0
                                           : std::clamp(v / g.DevRedSpeedMin, 0.0, 1.0);
    // An id of -1 marks an empty stop slot, so a stop line carrying it cannot be tracked.
    const bool stopAhead = in->StopDist > 0 && in->StopId != -1;

    // time gap adapted to the speed of the traffic ahead
    double vRef = stopAhead ? 0 : v;
    if (!stopAhead)
        for (int i = 0; i < in->nObj; i++) vRef = std::min(vRef, in->Obj[i].Vel);
    const double uTrg = speedFactor(g, vRef);
    h->u = g.TAdaptTimeGap > 0 ? std::clamp(h->u + (uTrg - h->u) / g.TAdaptTimeGap * dt, 0.0, 1.0)
                               : uTrg;
    // u = 0 gives the low-speed time gap and u = 1 the high-speed one: Th = 0.9 s and ratio =
    // 1.722 give 1.55 s, 0.9 s and, at u = 0.5, 1.225 s. Must be set before the IIDMACC_Calc
    // calls, which read h->T.
    h->T = h->Th * (h->ratio + (1 - h->ratio) * h->u);
    h->qTGap = h->T;

    // leader slots follow their objects
    const int nObj = std::clamp(in->nObj, 0, 2);
    const int id0 = nObj > 0 ? in->Obj[0].ObjId : -1;
    const int id1 = nObj > 1 ? in->Obj[1].ObjId : -1;
    // If the former second leader is now first, its history moves with it and it stays perceived
    // without a new delay. If something cut in, the former first leader moves to slot 1 and slot 0
    // starts empty for the newcomer.
    if (nObj > 0 && h->Lead[0].ObjId != id0) {
        if (h->Lead[1].ObjId == id0 && id0 != -1) {
            std::swap(h->Lead[0], h->Lead[1]);
        } else if (h->Lead[0].ObjId == id1 && id1 != -1) {
            std::swap(h->Lead[0], h->Lead[1]);
            resetLead(h->Lead[0], id0);
        } else {
            resetLead(h->Lead[0], id0);
        }
    }
    // Runs after the swap, so slot 1 is cleared only if what ended up there is not the current
    // second leader.
    if (nObj > 1 && h->Lead[1].ObjId != id1) resetLead(h->Lead[1], id1);
    for (int i = nObj; i < 2; i++)
        if (h->Lead[i].ObjId != -1 || h->Lead[i].nStored > 0) resetLead(h->Lead[i], -1);

    // store the estimates, then read them back delayed by the reaction time
    tTrfFollowObj seen[2];
    // A leader without enough history is skipped below, so seen[0] may come from slot 1; the index
    // keeps the adaptation state with the right object.
    int seenSlot[2] = {0, 1}; // slot of each perceived leader (its ACC state)
    int nSeen = 0;
    for (int i = 0; i < nObj; i++) {
        tLeadSlot &sl = h->Lead[i];
        sl.Write = (sl.Write + 1) % n;
        sl.nStored = std::min(sl.nStored + 1, n);
        double vl = in->Obj[i].Vel;
        double d = in->Obj[i].Dist;
        const double y = distScale(d);
        if (t > 0) {
            const double nr = normal(h);
            // The speed error grows with the distance: at 50 m and sigV = 0.01 a noise value of 1
            // shifts the speed by 0.5 m/s. It uses the delivered distance, so it must come before
            // d is replaced by its estimate.
            if (vl > g.DevRedSpeedMin) vl -= d * y * t * h->sigV * wiener(sl.WRate, dt, nr);
            d = estimatedDist(h, sl.WDist, d, y, t, dt);
        }
        sl.Hist[sl.Write] = {now, vl, in->Obj[i].Acc, d, vl - v};
        if (sl.Cursor == sl.Write) sl.Cursor = -1; // overwritten: search again from the oldest

        tLeadEntry e{};
        if (!delayed(sl, n, tq, span, now, Tr, dt, &e)) continue;
        const double dcur = d;
        const double adel = e.Vel < 0.001 ? 0 : e.Acc;
        // Trust in the leader's acceleration falls linearly with distance: with a limit of 50 m it
        // is 0.6 at 20 m and 0 beyond 50 m.
        const double fac = dcur > g.DistMaxAccEstimate ? 0 : 1 - dcur / g.DistMaxAccEstimate;
        seenSlot[nSeen] = i;
        tTrfFollowObj &o = seen[nSeen++];
        o.ObjId = in->Obj[i].ObjId;
        // The driver makes up for the delay by assuming constant relative speed: 30 m seen with -4
        // m/s and Tr = 0.8 s becomes 26.8 m. The floor keeps the gap positive, since 0 would mean
        // free road.
        o.Dist = std::max(1e-6, e.Dist + Tr * e.dVel);
        o.Vel = std::max(0.0, e.Vel + adel * Tr * fac);
        o.Acc = adel;
    }
    if (nSeen > 0) {
        h->qAhead0Dist = seen[0].Dist;
        h->qAhead0Vel = seen[0].Vel;
    } else {
        h->qAhead0Dist = -1;
        h->qAhead0Vel = 0;
    }

    // stop line, with its own error and delay
    double stopDist = -1;
    tStopSlot &st = h->Stop;
    if (!stopAhead) {
        if (st.StopId != -1 || st.nStored > 0) resetStop(st, -1);
    } else {
        if (in->StopId != st.StopId) {
            // Decides whether a changed id means another line. One more than s0 beyond the last
            // estimate starts a fresh history; a nearer one takes over the old samples, so braking
            // already under way is not interrupted by a new delay.
            const double last = st.nStored > 0 ? st.Hist[st.Write].Dist : 0;
            if (st.StopId == -1 || st.nStored == 0 || in->StopDist > last + h->s0)
                resetStop(st, in->StopId);
            else
                st.StopId = in->StopId;
        }
        st.Write = (st.Write + 1) % n;
        st.nStored = std::min(st.nStored + 1, n);
        double d = in->StopDist;
        if (t > 0) d = estimatedDist(h, st.WDist, d, distScale(d), t, dt);
        st.Hist[st.Write] = {now, d, -v};
        if (st.Cursor == st.Write) st.Cursor = -1;
        tStopEntry e{};
        // A line not yet perceived leaves stopDist at -1 and has no influence on this step.
        if (delayed(st, n, tq, span, now, Tr, dt, &e)) stopDist = std::max(1e-6, e.Dist + Tr * e.dVel);
    }
    h->qStopLineDist = stopDist;

    // accelerations towards the leaders and the stop line
    tIIDM m{};
    m.v = v;
    m.vd = vd;
    m.Tf = in->TimeGapFac;
    m.Cap = TrfFollow_NotSet;
    // With nobody perceived m.s stays 0, and the call below yields the free-road acceleration.
    if (nSeen > 0) {
        m.s = seen[0].Dist;
        m.vl = seen[0].Vel;
        m.al = seen[0].Acc;
    }
    IIDMACC_Calc(h, &m, dt, 0, &h->Lead[seenSlot[0]].p);
    double acc1 = m.Acc;
    // Extra braking at very small gaps: 0.3 m adds 0.2 * 3 = 0.6 m/s^2, then the result is limited
    // to DecMax again.
    if (nSeen > 0 && seen[0].Dist < 0.5) acc1 -= (0.5 - seen[0].Dist) * 3;
    double acc = std::max(acc1, g.DecMax);
    if (nSeen > 1) {
        tIIDM m2 = m;
        // The second leader is judged on its own with its own adaptation state, and the lower
        // acceleration wins. The driver can so react to braking two vehicles ahead.
        m2.s = seen[1].Dist;
        m2.vl = seen[1].Vel;
        m2.al = seen[1].Acc;
        IIDMACC_Calc(h, &m2, dt, 0, &h->Lead[seenSlot[1]].p);
        acc = std::min(acc, m2.Acc);
    }
    if (stopDist > 0) {
        tIIDM ms{};
        ms.StopLine = 1;
        ms.v = v;
        ms.vd = vd;
        ms.s = stopDist;
        ms.Tf = in->TimeGapFac;
        ms.Cap = TrfFollow_NotSet;
        IIDMACC_Calc(h, &ms, dt, 1, nullptr);
        acc = std::min(acc, ms.Acc);
    }
    if (in->AccLimit != TrfFollow_NotSet) acc = std::min(acc, in->AccLimit);

    if (t > 0 && h->sigA > 0) acc += wiener(h->WAcc, dt, normal(h)) * t * h->sigA;

    // standstill: hold the object with a soft controller
    const bool stopNearer = stopDist > 0 && (nSeen == 0 || stopDist < seen[0].Dist);
    const double obstacle = stopNearer ? stopDist : nSeen > 0 ? seen[0].Dist : -1;
    // Replaces the model near an obstacle at very low speed. The target is a deceleration
    // proportional to speed, approached with a 0.2 s lag; at dt = 0.01 about 4.8 % of the
    // difference per step. From standstill the object pulls away once the obstacle is at least 2 *
    // s0 off or gone.
    if (v < g.DevRedSpeedMin && obstacle >= 0 && obstacle < 2 * h->s0)
        acc = h->Held + dt / (0.2 + dt) * (std::min(-g.PCtrlStand * v, 0.0) - h->Held);
    h->Held = acc;

    if (g.AccDiscret && h->sigA > 0) {
        // Rounds to whole steps of sigma_a with hysteresis. With sigA = 0.1 and acc = 0.25, q is
        // 2.5: after step 2 the value moves away from zero, needs more than 0.7 and stays at 0.2;
        // after step 3 the threshold is 0.3 and it stays at 0.3.
        const double q = acc * h->invSigA;
        double k = std::trunc(q);
        const double lastAcc = h->LastStep * h->sigA;
        const bool further = (acc > 0 && acc > lastAcc) || (acc < 0 && acc < lastAcc);
        const double thr = further ? 0.7 : 0.3;
        if (std::fabs(q - k) > thr) k += q > 0 ? 1.0 : -1.0;
        acc = h->sigA * k;
        h->LastStep = k;
    }
    in->ResultAcc = acc;
    return 0;
}

// Called with dummy = 1 before the record is freed, it declares the same names on static storage,
// so the dictionary keeps no pointer into released memory.
void declQuants(tHDM *h, int dummy)
{
    tDDefault *df = DDefaultCreate("%s", h->QuantPrefix);
    DDefDouble4(df, "TGap", "s", dummy ? &HDMDummy[0] : &h->qTGap, DDictPlace_None);
    DDefDouble4(df, "StopLine.dDist", "m", dummy ? &HDMDummy[1] : &h->qStopLineDist,
                DDictPlace_None);
    DDefDouble4(df, "Ahead0.dDist", "m", dummy ? &HDMDummy[2] : &h->qAhead0Dist, DDictPlace_None);
    DDefDouble4(df, "Ahead0.vel", "m/s", dummy ? &HDMDummy[3] : &h->qAhead0Vel, DDictPlace_None);
    DDefaultDelete(df);
}

// ---- general parameters ----

double mandatoryDbl(tInfo *run, tInfo *file, const char *prefix, const char *key)
{
    const tTrfText k(prefix, key);
    // Without a behaviour file the run's entry is the only source.
    if (file == nullptr)
        return iEntryHasValue(run, k.c_str()) ? trafficNumber(run, k.c_str(), 0)
                                              : iGetDbl(run, k.c_str());
    return trafficGetDbl(run, file, prefix, key);
}

int readGenParam(tInfo *run, tInfo *behav, const char *prefix, const char *msgName, int log)
{
    // Filled locally and copied at the end, so a refused range leaves the shared parameters and
    // Read as they were.
    tHDMGenParam g{};
    const struct {
        tRange *r;
        const char *key;
        double lo, hi;
        const char *desc;
    } ranges[] = {
        {&g.DistPreview, "DistPreview", 100, 400, "preview distance"},
        {&g.AccMax, "AccMax", 0.5, 3.5, "maximum acceleration"},
        {&g.DecComf, "DecComf", 0.5, 2.5, "comfort deceleration"},
        {&g.ExpTrgSpeed, "ExpTrgSpeed", 2, 6, "target speed exponent"},
        {&g.DistStand, "DistStand", 0.5, 3.5, "standstill distance"},
        {&g.TimeGapHigh, "TimeGap_HighSpd", 0.3, 1.5, "time gap (high speed)"},
        {&g.TimeGapLow, "TimeGap_LowSpd", 0.5, 2.6, "time gap (low speed)"},
        {&g.TimeReact, "TimeReact", 0.3, 1.3, "reaction time"},
        {&g.SDAcc, "SDAcc", 0.05, 0.15, "standard deviation of acceleration"},
        {&g.SDrelAppRate, "SDrelAppRate", 0.005, 0.015,
         "standard deviation of relative approach rate"},
        {&g.SDrelDist, "SDrelDist", 0.05, 0.15, "standard deviation of relative distance"},
        {&g.ExploitAccCapa, "ExploitAccCapa", 0.3, 1.0, "exploitation of acceleration capability"},
        {&g.SpeedLimitCompl, "SpeedLimitCompl", 0.8, 1.4, "speed limit compliance"},
    };
    for (const auto &r : ranges) {
        double v[2];
        if (HDM_GetParamRange(run, behav, prefix, r.key, msgName, v, r.lo, r.hi, r.desc, log) < 0)
            return -1;
        *r.r = {v[0], v[1]};
    }
    g.ExploitAccCapa = {std::clamp(g.ExploitAccCapa.Min, 0.0, 1.0),
                        std::clamp(g.ExploitAccCapa.Max, 0.0, 1.0)};
    g.DecMax = -std::fabs(mandatoryDbl(run, behav, prefix, "Long.HDM.DecMax"));
    g.TolMergeVhcl = std::clamp(mandatoryDbl(run, behav, prefix, "Long.HDM.TolMergeVhcl"), 0.0, 1.0);
    g.TPersistAcc = mandatoryDbl(run, behav, prefix, "Long.HDM.TPersistAcc");
    g.TPersistDist = mandatoryDbl(run, behav, prefix, "Long.HDM.TPersistDist");
    g.TAdaptTimeGap = mandatoryDbl(run, behav, prefix, "Long.HDM.TAdaptTimeGap");
    g.AccDiscret = trafficGetIntOpt(run, behav, prefix, "Long.HDM.AccDiscret", 1);
    g.DistMaxAccEstimate = trafficGetDblOpt(run, behav, prefix, "Long.HDM.DistMaxAccEstimate", 50);
    g.PCtrlStand = trafficGetDblOpt(run, behav, prefix, "Long.HDM.PCtrlStand", 0.8);
    g.DevRedSpeedMin = trafficGetDblOpt(run, behav, prefix, "Long.HDM.DevRed.SpeedMin", 1.0);
    g.DevRedDistMin = trafficGetDblOpt(run, behav, prefix, "Long.HDM.DevRed.DistMin", 20);
    g.DevRedScaleDist0 = trafficGetDblOpt(run, behav, prefix, "Long.HDM.DevRed.ScaleDist0", 0.5);
    const double vLow = RoadGetSpeedByTypeMS(Env.Road, 0);
    const double vHigh = RoadGetSpeedByTypeMS(Env.Road, 2);
    // Fallbacks of 50 and 100 km/h when the road gives no positive speed.
    g.vLow = vLow > 0 ? vLow : 13.88888888888889;
    g.vHigh = vHigh > 0 ? vHigh : 27.77777777777778;
    g.Read = 1;
    HDM_GenParam = g;
    return 0;
}

double lin(const tRange &r, double x)
{
    return r.Min + (r.Max - r.Min) * x;
}

// Also used by New on records built only in part: calloc has left the pointers not yet filled at
// null.
void freeHDM(tHDM *h)
{
    if (h == nullptr) return;
    WienerProc_Delete(h->WAcc);
    for (tLeadSlot &sl : h->Lead) {
        WienerProc_Delete(sl.WDist);
        WienerProc_Delete(sl.WRate);
        std::free(sl.Hist);
    }
    WienerProc_Delete(h->Stop.WDist);
    std::free(h->Stop.Hist);
    std::free(h);
}

} // namespace

// ---- kind operations ----

int HDM_GetParamRange(tInfo *run, tInfo *behavFile, const char *prefix, const char *name,
                      const char *msgName, double range[2], double defMin, double defMax,
                      const char *desc, int log)
{
    const tTrfText key("Long.HDM.", name);
    const tTrfText runKey(prefix, key.c_str());
    tInfo *src = nullptr;
    const char *k = key.c_str();
    // A key in the test run, with its prefix, takes precedence over the behaviour file; if neither
    // has it, the defaults stand and the call succeeds.
    if (run != nullptr && iEntryExists(run, runKey.c_str())) {
        src = run;
        k = runKey.c_str();
    } else if (behavFile != nullptr && iEntryExists(behavFile, k)) {
        src = behavFile;
    }
    range[0] = defMin;
    range[1] = defMax;
    if (src == nullptr) return 0;
    int n = 0;
    double *t = iGetTableOpt2(src, k, nullptr, 1, &n);
    if (t == nullptr) n = 0;
    const double lo = n > 0 ? t[0] : 0, hi = n > 1 ? t[1] : 0;
    std::free(t);
    // An empty table counts as not given and leaves the defaults.
    if (n == 0) return 0;
    // Each refusal names the key, its value and the file.
    const char *text = iGetStrOpt(src, k, "");
    auto refused = [&](const char *part, const char *tail) {
        return log ? iValueError(src, k, "%s: %s %s%s: '%s'", msgName, part, desc, tail, text) : -1;
    };
    // The count comes first because lo and hi are filled with 0 where a value is absent. Equal
    // limits are refused, while a minimum of 0 passes; New therefore tests the comfort
    // deceleration itself.
    if (n != 2) return refused("Wrong number of values for", "");
    if (!std::isfinite(lo) || !std::isfinite(hi)) return refused("Values for", " must be finite");
    if (lo >= hi) return refused("Minimum value for", " must be lower");
    if (lo < 0 || hi < 0) return refused("Values for", " must be positive");
    range[0] = lo;
    range[1] = hi;
    return 0;
}

void traffic_Follow_ResetStaticValues(void)
{
    // Makes the next New read the general parameters again; the values stay in place until then.
    HDM_GenParam.Read = 0;
}

void *trfFollow_HDM_New(tInfo *run, tInfo *drvFile, tInfo *behavFile, tTrfFollowCfg *cfg,
                        const char *kindKey, const char *prefixDrv, const char *prefixBehav)
{
    const int idx = cfg->ObjId - ObjId_TrafficBase;
    const int log = cfg->Log;
    const double dt = cfg->TimeStep;
    char name[64];
    std::snprintf(name, sizeof name, "Traffic follow '%s' object %d", "HDM", idx);

    const tTrfText runKind(prefixDrv, kindKey);
    int version = 0;
    const char *kind = run != nullptr && iEntryExists(run, runKind.c_str())
                           ? SimCore_GetKindInfo(run, ModelClass_TrfFollow, runKind.c_str(), -1, -1,
                                                 &version)
                           : SimCore_GetKindInfo(drvFile, ModelClass_TrfFollow, kindKey, -1, -1,
                                                 &version);
    if (kind == nullptr) return nullptr;
    if (!HDM_GenParam.Read && readGenParam(run, behavFile, prefixBehav, name, log) < 0)
        return nullptr;
    tHDMGenParam &g = HDM_GenParam;

    // Without an entry the driver is average: 0.5 picks the middle of each range.
    double p[7] = {0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5};
    int np = 0;
    // Either no values or all seven. A single NaN or infinity makes the sum non-finite, so one
    // test covers them all.
    if (trafficGetTableOpt(run, drvFile, prefixDrv, "Long.HDM.Param", p, 7, 1, &np) < 0 ||
        (np != 0 && np != 7) || !std::isfinite(p[0] + p[1] + p[2] + p[3] + p[4] + p[5] + p[6])) {
        if (log) {
            std::string key;
            tInfo *src = trafficKeyFile(run, drvFile, prefixDrv, "Long.HDM.Param", &key);
            trafficKeyError(run, drvFile, prefixDrv, "Long.HDM.Param",
                            "%s: Wrong number of values for object parameters (7 finite numbers "
                            "of 0 .. 1): '%s'",
                            name, src != nullptr ? iGetStrOpt(src, key.c_str(), "") : "");
        }
        return nullptr;
    }
    if (np == 0) std::fill(p, p + 7, 0.5);
    // A characteristic outside 0 .. 1 is clamped: said by key, since the driver then is not the
    // one the value describes.
    for (int k = 0; k < 7; k++) {
        if (log && (p[k] < 0 || p[k] > 1)) {
            std::string key;
            tInfo *src = trafficKeyFile(run, drvFile, prefixDrv, "Long.HDM.Param", &key);
            if (src != nullptr)
                iValueWarn(src, key.c_str(),
                           "%s: Value '%s': object parameter %d is %g, outside 0 .. 1: %g is used",
                           name, iValueText(src, key.c_str()), k, p[k], std::clamp(p[k], 0.0, 1.0));
        }
        p[k] = std::clamp(p[k], 0.0, 1.0);
    }

    auto *h = static_cast<tHDM *>(std::calloc(1, sizeof(tHDM)));
    if (h == nullptr) return nullptr;
    h->ObjId = cfg->ObjId;
    // With the default range 0.5 .. 3.5, p[3] = 0.5 gives 2.0 m/s^2. Where 1 - p is passed, a
    // higher characteristic gives a lower parameter.
    h->a = lin(g.AccMax, p[3]);
    // Two characteristics share this one: both at 1 give the minimum of the range, both at 0 the
    // maximum.
    h->b = lin(g.DecComf, 1 - (p[6] + p[1]) / 2);
    h->delta = lin(g.ExpTrgSpeed, 1 - p[6]);
    h->s0 = lin(g.DistStand, p[1]);
    h->Th = h->T = lin(g.TimeGapHigh, p[1]);
    h->ratio = lin(g.TimeGapLow, p[1]) / h->Th;
    h->Tr = lin(g.TimeReact, 1 - p[5]) - dt;
    h->sigA = lin(g.SDAcc, 1 - p[2]);
    if (h->sigA == 0) g.AccDiscret = 0;
    h->invSigA = h->sigA != 0 ? 1 / h->sigA : 0;
    h->sigV = lin(g.SDrelAppRate, 1 - p[0]);
    h->sigD = lin(g.SDrelDist, 1 - p[0]);
    h->e = lin(g.ExploitAccCapa, p[3]);
    h->chi = lin(g.SpeedLimitCompl, 1 - p[4]);
    const double preview = lin(g.DistPreview, p[6]);
    if (!(h->b > 0)) {
        traffic_Fail(log, "%s: comfort deceleration parameter must be positive and non zero", name);
        freeHDM(h);
        return nullptr;
    }
    // The object number separates the sequences, so objects do not share their errors and the same
    // seed repeats them.
    h->Rand = SimCore.RandomSeed + static_cast<uint32_t>(idx);
    h->dab = h->delta * h->a / h->b;
    h->aeff = h->a;
    h->DragLimit = -0.1;
    h->Adopted = -1;
    h->qStopLineDist = h->qAhead0Dist = -1;
    h->qTGap = h->T;
    // calloc left zeros, but 0 is a valid ring index; -1 marks the slots as empty.
    for (tLeadSlot &sl : h->Lead) sl.ObjId = sl.Cursor = sl.Write = -1;
    h->Stop.StopId = h->Stop.Cursor = h->Stop.Write = -1;

    cfg->DecComf = -h->b;
    cfg->AccExploit = h->e;
    cfg->AccMax = h->a;
    cfg->DecMax = g.DecMax;
    cfg->DistPreview = preview;
    cfg->ReactTime = 0;
    cfg->SpeedLimCompl = h->chi;

    const tTrafficObj *pub = cfg->Pub;
    if (pub != nullptr && pub->OriginMark == 0 && SimCore_AddQuantsSelected("Traffic-AutoDrv")) {
        std::snprintf(h->QuantPrefix, sizeof h->QuantPrefix, "Traffic.%s.AutoDrv.HDM.", pub->Name);
        h->HasQuants = 1;
        declQuants(h, 0);
    }

    // The plain model ends here with no rings or noise processes. Calc enters humanStep, which
    // needs them, only when Human is set.
    if (trafficGetLong(run, drvFile, prefixDrv, "Long.HDM.ActivateHDM") == 0) return h;

    h->Human = 1;
    SimCore.RandomSeedUsed = 1; // the human driver draws its errors and noise
    cfg->ReactTime = h->Tr + dt;
    h->WAcc = WienerProc_New(dt, g.TPersistAcc);
    h->Stop.WDist = WienerProc_New(dt, g.TPersistDist);
    for (tLeadSlot &sl : h->Lead) {
        sl.WDist = WienerProc_New(dt, g.TPersistDist);
        sl.WRate = WienerProc_New(dt, g.TPersistDist);
    }
    // The buffers hold the longest reaction time of the range, so that every personality fits
    // whatever the object's step.
    const double trMax = std::max(g.TimeReact.Max - dt, h->Tr);
    // The ring must span Tr plus half a step. With dt = 0.01 and trMax = 1.285 s this is
    // floor(129) + 2 = 131 entries, 130 steps or 1.30 s, against the 1.29 s needed.
    const double nd = dt > 0 ? std::floor((0.5 * dt + trMax) / dt) + 2 : -1;
    // Written as a negated condition so that a NaN is refused too, before the conversion to int; a
    // step of 0 or less arrives here as -1.
    if (!(nd >= 2 && nd <= HDM_nBufMax)) {
        traffic_Fail(log, "%s: size of maximum reaction buffer reached", name);
        if (h->HasQuants) declQuants(h, 1);
        freeHDM(h);
        return nullptr;
    }
    h->nBuf = static_cast<int>(nd);
    for (tLeadSlot &sl : h->Lead)
        sl.Hist = static_cast<tLeadEntry *>(std::calloc(h->nBuf, sizeof(tLeadEntry)));
    h->Stop.Hist = static_cast<tStopEntry *>(std::calloc(h->nBuf, sizeof(tStopEntry)));
    if (h->Lead[0].Hist == nullptr || h->Lead[1].Hist == nullptr || h->Stop.Hist == nullptr) {
        traffic_Fail(log, "%s: failed to allocate reaction buffer", name);
        if (h->HasQuants) declQuants(h, 1);
        freeHDM(h);
        return nullptr;
    }
    return h;
}

int trfFollow_HDM_Calc(void *handle, tTrfFollowIn *in, double dt)
{
    tHDM *h = static_cast<tHDM *>(handle);
    const tHDMGenParam &g = HDM_GenParam;
    const int mode = in->Mode;
    const double v = in->v;

    // The free-acceleration query must not advance the model time or replace the ceiling and drag
    // limit of the running step.
    if (mode != TrfFollow_AccFree) {
        h->Elapsed += dt;
        h->DragLimit = std::min(in->AxDrag, -0.1);
        // The floor keeps the ceiling positive, since the desired gap divides by the square root
        // of its product with b.
        h->aeff = std::max(0.1, std::min(h->a, h->e * in->AxMax));
    }
    if (mode == TrfFollow_DesrDist) {
        // -1 tells the caller that there is nobody to keep a distance to.
        if (in->nObj < 1) {
            in->ResultDist = -1;
            return 0;
        }
        const double vl = in->Obj[0].Vel;
        // At equal speeds this is s0 + T * v: 2 m, 1 s and 20 m/s give 22 m. A much faster leader
        // cannot push it below s0.
        in->ResultDist = h->s0 + std::max(0.0, h->T * v * in->TimeGapFac +
                                                   v * (v - vl) / (2 * std::sqrt(h->aeff * h->b)));
        return 0;
    }
    if (mode == TrfFollow_Reset) {
        if (h->Human) {
            // The time gap starts at the value for the current speed instead of adapting to it
            // slowly from the previous state.
            h->u = speedFactor(g, v);
            h->T = h->Th * (h->ratio + (1 - h->ratio) * h->u);
            resetLead(h->Lead[0], -1);
            resetLead(h->Lead[1], -1);
            resetStop(h->Stop, -1);
            resetW(h->WAcc);
            h->Held = 0;
            h->LastStep = 0;
            h->Elapsed = 0;
        }
        h->Adopted = -1;
        return 0;
    }

    // speed targets: the limit in force, then those ahead that need braking now
    double vd = in->DesrSpd;
    const int k = std::clamp(in->nSpeedTrg, 0, 3);
    double vt[3];
    // Compliance scales positive targets only: 20 m/s with chi = 1.1 becomes 22 m/s, while a
    // target of 0 stays 0.
    for (int i = 0; i < k; i++) vt[i] = in->SpeedTrg[i].Vel > 0 ? in->SpeedTrg[i].Vel * h->chi
                                                                : in->SpeedTrg[i].Vel;
    if (k == 0) {
        h->Adopted = -1;
    } else {
        if (vt[0] > 0) vd = std::min(vd, vt[0]);
        if (h->Adopted >= 0) {
            bool carried = false;
            // The adopted target holds as long as it is still among those ahead. Once it is gone
            // from entries 1 and up, it is released and entry 0 governs.
            for (int i = 1; i < k; i++) carried = carried || std::fabs(vt[i] - h->Adopted) < 0.001;
            if (carried)
                vd = std::min(vd, h->Adopted);
            else
                h->Adopted = -1;
        }
        for (int i = 1; i < k; i++) {
            if (!(vt[i] >= 0 && vt[i] < vd)) continue;
            // Distance needed at half the deceleration the model starts with above the desired
            // speed. From 20 to 10 m/s with b = 1.5 and dab = 5.33 it is 300 / (1.5 * 0.975) = 205
            // m. The test v > vt[i] keeps the divisor above zero.
            const double needed =
                v > vt[i] ? (v * v - vt[i] * vt[i]) / (h->b * (1 - std::pow(vt[i] / v, h->dab))) : 0;
            if (in->SpeedTrg[i].Dist < needed) {
                vd = vt[i];
                h->Adopted = vt[i];
            }
        }
    }

    // Calculation from the current values alone, without delay, errors or noise; the rings are
    // neither read nor written.
    if (mode == TrfFollow_AccNoHist || mode == TrfFollow_AccFree || !h->Human || dt <= 0) {
        tIIDM m{};
        m.v = v;
        m.vd = vd;
        m.Tf = in->TimeGapFac;
        m.Cap = mode == TrfFollow_AccFree ? in->AxMax : TrfFollow_NotSet;
        const bool hasLead = in->nObj > 0;
        if (hasLead) {
            m.s = in->Obj[0].Dist;
            m.vl = in->Obj[0].Vel;
            m.al = in->Obj[0].Acc;
        }
        // One obstacle is considered here: the stop line replaces the leader unless the leader is
        // strictly nearer.
        if (in->StopDist > 0 && (!hasLead || !(in->Obj[0].Dist < in->StopDist))) {
            m.StopLine = 1;
            m.s = in->StopDist;
            m.vl = m.al = 0;
        }
        IIDMACC_Calc(h, &m, dt, 0, nullptr);
        in->ResultAcc = in->AccLimit != TrfFollow_NotSet ? std::min(m.Acc, in->AccLimit) : m.Acc;
        return 0;
    }
    return humanStep(h, in, dt, vd);
}

void trfFollow_HDM_Delete(void *handle)
{
    tHDM *h = static_cast<tHDM *>(handle);
    if (h == nullptr) return;
    // Must come before freeHDM, because the dictionary still points into the record.
    if (h->HasQuants) declQuants(h, 1);
    freeHDM(h);
}
