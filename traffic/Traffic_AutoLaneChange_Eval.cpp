// The decision of the lane-change kind "HDMbased" in one cycle: the lanes beside the object
// from its objects-by-lane result, the multi-lane incentive with politeness, density threshold,
// keep-right bias and mandatory changes, the overtaking on the oncoming lane with its
// environment and safety checks, and the emergency behaviour while passing. Simulation thread;
// reads no global, nothing here allocates.
#include "traffic/Traffic_AutoLaneChange_Internal.h"

#include "core/num/ObjectId.h"
#include "driver/env/TrafficObj.h"

#include <algorithm>
#include <cmath>

namespace {

// Marks an unset double and is tested with exact equality, so it must be assigned as it stands and
// never be the result of arithmetic.
constexpr double kNone = TrfLC_NotSet;
// Large enough to drop out of the min() chains that combine accelerations. Its negative, -11,
// plays the opposite part: a lane that starts at -11 loses against a lane with an ordinary value.
constexpr double kNoAcc = 11.0;            // acceleration that means "no constraint"
// Together with kCrawlOff this forms a hysteresis for the Crawl state: set below 5 km/h, cleared
// above 10 km/h. At 7 km/h the state stays as it was, so it does not flicker in stop-and-go
// traffic.
constexpr double kCrawlOn = 5.0 / 3.6;     // below it no new target [m/s]
constexpr double kCrawlOff = 10.0 / 3.6;
constexpr double k20kmh = 20.0 / 3.6;
constexpr double k100kmh = 100.0 / 3.6;
constexpr double k22kmh = 22.2 / 3.6;
constexpr double k15kmh = 15.0 / 3.6;
constexpr double k5kmh = 5.0 / 3.6;
// The passing loop in safetyEvaluation is capped at 5000 steps, which is 1000 s of simulated time
// with this step. A finer step shortens that cap and costs more calls of the follow model.
constexpr double kSimStep = 0.2;           // step of the overtaking's forward simulation [s]

// Ids from 0 up to, but not including, the traffic base. Unset ids are negative and so never
// count.
bool isEgo(int id)
{
    return id >= 0 && id < ObjId_TrafficBase;
}

// Moving against the direction the lane record gives it. A vehicle marked oncoming at -15 m/s is
// not reversing, so it passes this filter in the front and rear searches. At speed 0 an oncoming
// one counts as reversing, one in the own direction does not.
bool reversing(const tObjByLaneObjOut &o)
{
    return (o.Oncoming && o.VelLong >= 0) || (!o.Oncoming && o.VelLong < 0);
}

// Accepts a null lane, so entries of Ctx::lane can be passed unchecked. It says nothing about the
// driving direction; callers test InDrvDir themselves.
bool laneUsable(const tObjByLaneLaneOut *l)
{
    return l != nullptr && l->DrvOn && (l->Type == 0 || l->Type == 9 || l->Type == 10) &&
           l->ObjID >= 0 && l->LengthFront + l->LengthRear > 0;
}

// One evaluation cycle's working set.
struct Ctx {
    // The references and values are filled by position in lcHDM_Step, so a new or moved field
    // needs the same change in that initialiser. Results go straight through s and io; there is no
    // copy back.
    const tLCHDMPar &p;
    tLCHDMState &s;
    const tLCHDMIn &in;
    tTrfLaneChangeIF &io;
    const tObjByLaneLaneOut *lane[3]; // left, own, right; NULL none
    // The second index of AccRear and GapRear is 0 for the situation now and 1 for the one after
    // the change. On a neighbour lane the follower gains this object as leader at 1, on the own
    // lane it loses it. So [1] - [0] is the follower's gain on either lane, and 0 while no
    // follower was evaluated.
    double AccOwn[3], AccRear[3][2], GapFront[3], GapRear[3][2], VRear[3], VFront[3];
    int Unsafe[2]; // left, right
    double v, vDes;
    double ThrL, ThrR;
    // Filled by multiLaneLane for the rule about the slow side; the overtaking evaluation does not
    // use it.
    int LeadId[3];     // the leader found on each lane, TrfLC_NotSetId none
    double LeadVel[3]; // its speed [m/s]
};

// Every index other than LCLaneL yields 1, so the own lane must not be passed in; calcAccRear
// picks the entry for that lane itself.
int sideIdx(int laneIdx)
{
    return laneIdx == LCLaneL ? 0 : 1;
}

// First rear object from start that is not reversing and none of the own trailers.
int indexRearObj(const tObjByLaneLaneOut *l, int start)
{
    // A null lane gives 0, which looks like a valid index. Callers therefore have to check the
    // lane before they compare the result with nObjR.
    if (l == nullptr) return 0;
    for (int k = start; k < l->nObjR; k++)
        if (!reversing(l->ObjR[k])) return k;
    return l->nObjR;
}

// An object that signals toward dir and already moves there while still inside the lane.
bool leavingLane(const Ctx &c, const tObjByLaneLaneOut *l, const tObjByLaneObjOut &o)
{
    // Without the indicator callback nobody counts as leaving, so such a vehicle stays a leader.
    // Without LatAcc the value is 0 and fails the next test with the same outcome.
    if (c.in.Indicator == nullptr) return false;
    const int ind = c.in.Indicator(o.ObjID);
    if (ind == 0) return false;
    const double ay = c.in.LatAcc != nullptr ? c.in.LatAcc(o.ObjID) : 0;
    // Signal and lateral acceleration must agree in sign, so a forgotten indicator alone does not
    // remove a vehicle from the lane.
    if (!(ind > 0 ? ay > 0.01 : ay < -0.01)) return false;
    // Compares the middle of the object with the lane centre: on a lane 3.5 m wide it is still
    // inside up to 1.75 m from tPathOff.
    return std::fabs(0.5 * (o.tMin + o.tMax) - l->tPathOff) < 0.5 * l->Width;
}

// Returns nObjF when nothing passes the filters and 0 for a null lane, so both must be checked
// before indexing. Callers that leave skipBehindFront at 0 also get a vehicle overlapping the own
// front; its gap comes out negative, and they use that to mark the side unsafe.
int indexFrontObj(const Ctx &c, const tObjByLaneLaneOut *l, int checkIndicator, int skipBehindFront, int start)
{
    if (l == nullptr) return 0;
    for (int k = start; k < l->nObjF; k++) {
        const tObjByLaneObjOut &o = l->ObjF[k];
        if (reversing(o)) continue;
        if (skipBehindFront && o.sMin < c.p.FrontLen) continue;
        if (checkIndicator && !isEgo(o.ObjID) && leavingLane(c, l, o)) continue;
        return k;
    }
    return l->nObjF;
}

// Without the callback the length is 0 and an object shrinks to the one end that is known, sMin
// ahead or sMax behind.
double objLength(const Ctx &c, int id)
{
    return c.in.ObjLength != nullptr ? c.in.ObjLength(id) : 0;
}

// Tests whether an object overlaps the window from the own rear to the own front, widened by the
// margins. With RearLen 1, FrontLen 3, no front margin and a rear margin of 2 the window is -3 to
// 3 m: a follower whose front is at -2.5 counts, one at -4 does not.
bool objectDrivingBesides(const Ctx &c, const tObjByLaneLaneOut *l, double frontMargin, double rearMargin)
{
    if (l == nullptr) return false;
    const double lo = -(c.p.RearLen + rearMargin), hi = c.p.FrontLen + frontMargin;
    // For objects in ObjF the near end sMin is used and the far end is added from the length; for
    // those in ObjR below it is the other way round, starting from sMax.
    for (int k = 0; k < l->nObjF; k++) {
        const tObjByLaneObjOut &o = l->ObjF[k];
        if (reversing(o)) continue;
        if (o.sMin < hi && o.sMin + objLength(c, o.ObjID) > lo) return true;
    }
    for (int k = indexRearObj(l, 0); k < l->nObjR; k = indexRearObj(l, k + 1)) {
        const tObjByLaneObjOut &o = l->ObjR[k];
        if (o.sMax - objLength(c, o.ObjID) < hi && o.sMax > lo) return true;
    }
    return false;
}

// The first object ahead of the own front on the lane that moves in its recorded direction,
// TrfLC_NotSetId none.
int firstAheadOfFront(const Ctx &c, const tObjByLaneLaneOut *l)
{
    // Skips vehicles that still overlap the own front, since following one of those would mean
    // braking for a vehicle beside. The null check comes after the call because indexFrontObj
    // returns 0 for a missing lane.
    const int j = indexFrontObj(c, l, 0, 1, 0);
    return l != nullptr && j < l->nObjF ? l->ObjF[j].ObjID : TrfLC_NotSetId;
}

// Without a follow model the result is kNoAcc, so that min() with other limits ignores it. The
// time gap factor is 1 and the leader's acceleration is taken as 0.
double accNoInt(const Ctx &c, double gap, double v, double vDes, double a, double vl)
{
    const tTrfLaneChangeCfg *cfg = c.io.Cfg;
    if (cfg == nullptr || cfg->AccNoInt == nullptr) return kNoAcc;
    return cfg->AccNoInt(c.p.ObjId, 1, gap, v, vDes, a, vl, 0);
}

// The desired distance of a follower at speed v behind a leader at vl, by the object's own
// follow model (a vehicle behind it, or the overtaken one once passed, is the follower).
double dDist(const Ctx &c, double fac, double v, double vl)
{
    const tTrfLaneChangeCfg *cfg = c.io.Cfg;
    if (cfg == nullptr || cfg->dDist == nullptr) return 0;
    return cfg->dDist(c.p.ObjId, fac, v, vl);
}

// With no follow model this is 0, so the forward simulation holds its speed and brakeToward falls
// to its weakest value of -0.1.
double accFree(const Ctx &c, double v, double vDes)
{
    const tTrfLaneChangeCfg *cfg = c.io.Cfg;
    if (cfg == nullptr || cfg->AccFreeNoInt == nullptr) return 0;
    return cfg->AccFreeNoInt(c.p.ObjId, v, vDes, 0, kNoAcc);
}

// Widens a range and never narrows it, so several evaluations in one cycle can each ask for what
// they need. The cycle start puts the ranges back to -10 and 10 m.
void raise(tTrfLCRange &r, double rear, double front)
{
    r.Rear = std::min(r.Rear, rear);
    r.Front = std::max(r.Front, front);
}

tTrfLCRange &rangeOf(Ctx &c, int i)
{
    return i == LCLaneL ? c.s.RangeL : i == LCLaneR ? c.s.RangeR : c.s.RangeC;
}

// Rear-object accelerations of lane i without and with the object in front of it.
void calcAccRear(Ctx &c, int i, int rearIdx, double hAnt, int strict, double factor)
{
    const tObjByLaneLaneOut *l = c.lane[i];
    const tObjByLaneObjOut &R = l->ObjR[rearIdx];
    // The two indices swap for the own lane so that 0 stays "now" and 1 "after the change".
    // Swapping them wrongly would turn the politeness term into a reward for hindering others.
    const int wo = i == LCLaneC ? 1 : 0, wi = i == LCLaneC ? 0 : 1;
    c.VRear[i] = factor * R.VelLong;
    // The gap from the follower's front to the own rear: RearLen 1 and sMax -21 give 20 m. For a
    // neighbour lane the next line shifts it by the speed difference over the anticipated time.
    const double g = -(c.p.RearLen + R.sMax);
    const double ga = i == LCLaneC ? g : g + (c.v - c.VRear[i]) * hAnt;
    // A negative gap means that the follower is beside or will be at the anticipated time. The
    // side is marked unsafe and the gap set to 1 m, so the follow model still gets a positive
    // distance.
    if (ga < 0) {
        c.Unsafe[i == LCLaneC ? 0 : sideIdx(i)] = 1;
        if (l->nObjF >= 2) c.GapRear[i][wo] = g < 0 ? 4 * c.VRear[i] : c.GapFront[i] - (c.p.RearLen + R.sMax);
        c.GapRear[i][wi] = 1;
    } else {
        // The follower's gap to the leader of that lane if this object were not between them.
        // GapFront 30, FrontLen 3 and sMax -21 give 54 m. It reads GapFront and VFront, so the
        // front part of the lane must have been evaluated first.
        c.GapRear[i][wo] = c.GapFront[i] + c.p.FrontLen - R.sMax;
        c.GapRear[i][wi] = strict ? g : ga;
    }
    // The follower's own wishes are not known, so its present speed stands in for its desired
    // speed and this object's follow model for its behaviour.
    c.AccRear[i][wo] = accNoInt(c, c.GapRear[i][wo], c.VRear[i], c.VRear[i], 0, c.VFront[i]);
    c.AccRear[i][wi] = accNoInt(c, c.GapRear[i][wi], c.VRear[i], c.VRear[i], 0, c.v);
    if (i != LCLaneC) {
        // In front of a vehicle with an ego id the entry is made less attractive the closer it is:
        // 0.3 at gap 0, 0.15 at 25 m and nothing from 50 m on.
        if (isEgo(R.ObjID)) {
            const double k = 0.3 - 0.3 * c.GapRear[i][wi] / 50;
            if (k >= 0) c.AccRear[i][wi] -= std::min(0.3, k);
        }
        // Entering a lane can at best leave its follower as it was. Without this bound a model
        // result above the present one would count as a gain for the follower.
        c.AccRear[i][wi] = std::min(c.AccRear[i][wo], c.AccRear[i][wi]);
    }
    // The follower may be made to brake with up to 4 m/s^2, or 6 in strict mode, before the change
    // is ruled out.
    if (c.AccRear[i][wi] < (strict ? -6.0 : -4.0)) c.Unsafe[i == LCLaneC ? 0 : sideIdx(i)] = 1;
}

// The anticipation of a neighbour lane: a quarter of the change, used up since the last cycle
// without a target.
double anticipation(const Ctx &c, double T)
{
    // lcHDM_Step sets DecisionStamp to the present time while there is no target, so the full T
    // applies until a decision stands. With T 1.0 s and a target held for 0.4 s, 0.6 s are left;
    // it ends at 0.
    return std::max(0.0, T - (c.in.Time - c.s.DecisionStamp));
}

// ---- single lane ----

int passIdx(const Ctx &c)
{
    // PathMode -1 is handled as right-hand traffic here and in lcHDM_Step, so overtaking goes to
    // the left; with other values it goes to the right.
    return c.p.PathMode == -1 ? LCLaneL : LCLaneR;
}
int ownSideIdx(const Ctx &c)
{
    // The side to return to, seen from the oncoming lane. It is the opposite of passIdx and the
    // two must stay so.
    return c.p.PathMode == -1 ? LCLaneR : LCLaneL;
}

// Fills gap, leader speed and own acceleration of one lane, then judges its follower and widens
// its observation range. The roles depend on OnOncomingLane: once there, the lane index of the own
// lane means the passing lane and the neighbour is the lane to return to.
void singleLaneLane(Ctx &c, int i)
{
    const tObjByLaneLaneOut *l = c.lane[i];
    if (l == nullptr) return;
    const bool own = i == LCLaneC;
    const double hAnt = own ? 0 : anticipation(c, std::max(0.0, 0.25 * c.s.Duration));
    const int j = indexFrontObj(c, l, 1, 0, 0);
    // Ten seconds of travel, 200 m at 20 m/s, and at most 400 m. A lane that cannot be driven is
    // watched for 10 m.
    double front = !l->DrvOn ? 10 : std::min(400.0, 10 * c.v);
    if (j < l->nObjF) {
        const tObjByLaneObjOut &o = l->ObjF[j];
        front = std::min(front, o.sMax + 10);
        c.VFront[i] = o.VelLong;
        c.GapFront[i] = o.sMin - c.p.FrontLen + (own ? 0 : (c.VFront[i] - c.v) * hAnt);
        // The leader overlaps the own front, now or at the anticipated time. The gap becomes 0.1 m
        // because the follow model needs a positive one. For the own lane it is the passing side
        // that is blocked.
        if (c.GapFront[i] < 0) {
            c.GapFront[i] = 0.1;
            c.Unsafe[own ? sideIdx(passIdx(c)) : sideIdx(i)] = 1;
        }
        // The speed of the first vehicle on the passing lane bounds the speed assumed for the
        // overtaking in environmentCheck. singleLane clears it before the lanes are evaluated, so
        // no old value survives.
        const bool passLane = c.s.OnOncomingLane ? own : !own;
        if (passLane) c.s.PassLaneSpeedCap = o.VelLong;
    }
    c.AccOwn[i] = std::min(accNoInt(c, c.GapFront[i], c.v, c.vDes, c.io.a, c.VFront[i]), c.io.CPVAxTgt);

    const int k = indexRearObj(l, 0);
    double rear = -10;
    if (l->DrvOn) {
        const double vRef = c.io.vTrg > 0 ? c.io.vTrg + k20kmh : 120 / 3.6;
        // The faster a follower may come up, the further back is looked, between 100 and 300 m.
        // Without a sign target at 13.3 m/s it is 10 * (33.3 - 13.3) = 200 m.
        const double d = 10 * (vRef - c.v);
        rear = d < 100 ? -100 : d > 300 ? -300 : -d;
        if (k < l->nObjR) rear = std::max(rear, l->ObjR[k].sMax - 10);
    }
    if (k < l->nObjR) {
        const double f = c.s.CurrentlyPassing ? 0.5 : 1;
        const tObjByLaneObjOut &R = l->ObjR[k];
        if (own && !c.s.OnOncomingLane && !c.s.CurrentlyPassing) {
            const int ind = c.in.Indicator != nullptr ? c.in.Indicator(R.ObjID) : 0;
            // A follower that signals toward the passing side while closer than its desired
            // distance is about to overtake itself. Pulling out then would cut it off, so the
            // passing side is blocked for this cycle.
            const bool toPass = c.p.PathMode == -1 ? ind > 0 : ind < 0;
            if (toPass && dDist(c, f * c.p.RearSignalGapFac, R.VelLong, c.v) > -c.p.RearLen - R.sMax)
                c.Unsafe[sideIdx(passIdx(c))] = 1;
        } else if (!own && c.s.OnOncomingLane) {
            // Strict mode applies as long as the overtaking is not rated fully valid: the follower
            // on the return lane is then judged by its present gap and the limit of -6, not by the
            // anticipated gap and -4.
            calcAccRear(c, i, k, hAnt, !(c.s.SafetyCrit == LCOvt_Valid && c.s.EnvironmentValid == LCOvt_Valid), 1);
        } else if (!own && !c.s.CurrentlyPassing) {
            if (dDist(c, f * c.p.RearSignalGapFac, R.VelLong, c.v) > -c.p.RearLen - R.sMax)
                c.Unsafe[sideIdx(i)] = 1;
        }
    }
    raise(rangeOf(c, i), rear, front);
}

// The vehicle or platoon to overtake; false when none may be.
bool chooseOvertaken(Ctx &c)
{
    // Collects at most four vehicles ahead that are not reversing. lcHDM_Platoon can choose one of
    // the first three; the fourth serves to measure the gap ahead of the third.
    const tObjByLaneLaneOut *own = c.lane[LCLaneC];
    double sMin[4], front[4], vel[4];
    int ego[4], id[4], n = 0;
    if (own == nullptr) return false;
    for (int k = 0; k < own->nObjF && n < 4; k++) {
        const tObjByLaneObjOut &o = own->ObjF[k];
        if (reversing(o)) continue;
        sMin[n] = o.sMin;
        front[n] = o.sMin + objLength(c, o.ObjID);
        vel[n] = o.VelLong;
        ego[n] = isEgo(o.ObjID);
        id[n++] = o.ObjID;
    }
    if (n == 0) return false;
    // The required gaps shrink to 80 % while passing, so that an overtaking under way is not
    // dropped for a small change in the traffic ahead.
    const double sdtg = c.p.SafetyDistTimeGap * (c.s.CurrentlyPassing ? 0.8 : 1);
    double range = front[0] + 8 * vel[0] * sdtg;
    if (n == 4) range = std::min(range, sMin[3] + 10);
    raise(c.s.OnOncomingLane ? rangeOf(c, passIdx(c)) : c.s.RangeC, c.s.RangeC.Rear, std::min(1000.0, range));
    const int k = lcHDM_Platoon(&c.p, n, sMin, front, vel, ego, c.s.CurrentlyPassing);
    if (k < 0) {
        c.s.OvtObjId = -1;
        return false;
    }
    // The distance to gain on the chosen vehicle until the own rear is BesideMargin ahead of its
    // front. A front at 40 m, a margin of 2 and RearLen 1 make 43 m. With a platoon this is the
    // front of its last member to be passed.
    c.s.GainDist = std::max(0.0, front[k] + c.p.BesideMargin + c.p.RearLen);
    c.s.OvtSpeed = vel[k];
    // Must come before OvtObjId is overwritten, otherwise a change of the overtaken vehicle would
    // never show.
    c.s.OvtChanged = id[k] != c.s.OvtObjId;
    c.s.OvtObjId = id[k];
    return true;
}

// The braking capability from v0 toward vt: the driver's deceleration or the free one.
double brakeToward(const Ctx &c, double v0, double vt)
{
    // For a target of 0 the full DecMax is used. The result lies between DecMax and -0.1: with
    // DecMax -6 a model value of -9 becomes -6 and one of +0.5 becomes -0.1. It is never 0,
    // because lcHDM_BrakePoint divides by it.
    const double free = vt > 0 ? accFree(c, v0, vt) : c.in.DecMax;
    return std::min(-0.1, std::max(c.in.DecMax, std::isfinite(free) ? free : c.in.DecMax));
}

// The forward simulation of the passing and the return under the constraints ahead (speed
// limits, the stop marker, the curve points): SimDist, SimSpeed, SimTime; the safety verdict
// against the first oncoming vehicle (dist, speed; dist kNone without one).
void safetyEvaluation(Ctx &c, double vMax, double vRef, double onDist, double onVel, const tLCHDMConstraint *curves,
                      int nCurves, double reach)
{
    // the binding constraint (braking point D, speed E, place G) and a lower one further on (F
    // from C)
    tLCHDMConstraint list[3 + 1 + 5];
    // Room for three speed limits, one stop marker and five curve points. The loop over the limits
    // stops at 3; the caller must not pass more than five curves.
    int kind[3 + 1 + 5], n = 0;
    enum { Limit, Stop, Curve };
    for (int k = 0; k < c.in.nSpeedLim && k < 3; k++)
        if (c.in.SpeedLim[k] != -1 && c.in.SpeedLim[k] >= 0 && c.in.SpeedLimDist[k] > 0 && c.in.SpeedLim[k] < vMax)
            kind[n] = Limit, list[n++] = {c.in.SpeedLim[k], c.in.SpeedLimDist[k]};
    if (c.in.StopDist != kNone) kind[n] = Stop, list[n++] = {0, c.in.StopDist};
    for (int k = 0; k < nCurves; k++) kind[n] = Curve, list[n++] = curves[k];
    double D = kNone, E = kNone, G = kNone, F = kNone, C = kNone;
    for (int k = 0; k < n; k++) {
        // What binds is the earliest braking point, not the nearest place. From 25 m/s at -2
        // m/s^2, a stop at 250 m needs braking from 93.75 m, while a limit of 20 m/s at 200 m
        // needs it from 143.75 m. So the stop wins although it is further away.
        const double K = lcHDM_BrakePoint(list[k].Dist, list[k].Speed, vMax, brakeToward(c, vMax, list[k].Speed));
        if (D == kNone || K < D) D = K, E = list[k].Speed, G = list[k].Dist;
    }
    for (int k = 0; k < n && D != kNone; k++) {
        // Constraints beyond the reach of the maneuver cannot affect it and are left out of the
        // second search.
        if (list[k].Dist >= reach) continue;
        const bool take = kind[k] == Stop || (kind[k] == Limit && (F == kNone || E <= F)) ||
                          (kind[k] == Curve && (F == kNone || F >= list[k].Speed));
        if (!take) continue;
        C = list[k].Speed == F && C != kNone ? std::min(C, list[k].Dist) : list[k].Dist;
        F = list[k].Speed;
    }
    // Turns the place of the further constraint into the point where braking from E down to F has
    // to begin. With equal speeds nothing more is to be braked and C is switched off.
    if (F != kNone) C = E != F ? lcHDM_BrakePoint(C, F, E, brakeToward(c, E, F)) : kNone;

    // H is the clock of the simulation and starts with the time until the object is over on the
    // passing lane: what is left of half the change, none when already there or returning, else
    // half of LCDuration09. With 6 s and 20 m/s the simulation begins at H = 3 s and s = 60 m.
    double H = c.s.StartedOwnLane ? std::max(0.0, 0.5 * c.s.Duration - (c.in.Time - c.s.DecisionStamp))
               : (c.s.Returning || c.s.OnOncomingLane) ? 0.0
                                                       : 0.5 * c.p.LCDuration09;
    double sp = c.v, s = c.v * H;
    bool toE = false;
    // The drive's limit on the way: the steepest climb among the horizon's points passed in a
    // step (the previous one while a step passes none). Beyond the last point the road is known
    // only when the route's known paths end on a road going on; there the last slope stays.
    const tEHorizonIO *eh = c.in.EH;
    // A copy, so that the simulated speeds are worked out on a record of its own and not on the
    // one the driver uses.
    tAutoDrvLVD lvd = c.in.LVD != nullptr ? *c.in.LVD : tAutoDrvLVD{};
    int iPnt = 0;
    double slope = 0;
    auto step = [&]() {
        // toE latches: once braking for E has begun it stays. D was worked out for vMax, so a
        // slower object past D is checked again with its actual speed and starts to brake later.
        if (D != kNone && s > D && !toE)
            toE = s >= G || (sp > E && s >= lcHDM_BrakePoint(G, E, sp, brakeToward(c, sp, E)));
        double target = toE ? std::min(vMax, E) : vMax;
        if (C != kNone && s >= C && F <= target) target = F;
        // A target of 0 bypasses the free-driving model and brakes with DecMax.
        double acc = target > 0 ? accFree(c, sp, target) : c.in.DecMax;
        if (c.in.LVD != nullptr) {
            double axMax, axMin, axDrag;
            // The limit comes from the vehicle's dynamics at the simulated speed and slope, so a
            // climb makes the overtaking longer. Without that record the present AxMax is used, if
            // positive.
            LongVhclDyn_CalcAxLim(&lvd, sp, slope, c.in.Fric, &axMax, &axMin, &axDrag);
            acc = std::min(acc, axMax);
        } else {
            acc = std::min(acc, c.io.AxMax > 0 ? c.io.AxMax : acc);
        }
        acc = std::max(acc, c.in.DecMax);
        // The distance is advanced with the old speed before the speed changes. At 20 m/s and 1
        // m/s^2 one step adds 4.02 m and ends at 20.2 m/s. The speed stops at 0, so the object
        // does not roll back.
        s += (sp + 0.5 * acc * kSimStep) * kSimStep;
        sp = std::max(0.0, sp + kSimStep * acc);
        H += kSimStep;
    };
    // false when the simulated object has left the known road (no result then)
    auto onKnownRoad = [&]() {
        // Without a horizon the road counts as known everywhere and the slope stays 0.
        if (eh == nullptr) return true;
        bool first = true;
        for (; iPnt < eh->nPnt && eh->Pnt[iPnt]->ds <= s; iPnt++) {
            slope = first ? eh->Pnt[iPnt]->SlopeAng : std::max(slope, eh->Pnt[iPnt]->SlopeAng);
            first = false;
        }
        return iPnt < eh->nPnt || c.in.Walk.FlagA;
    };
    // With SimTime unset the next environment check falls back to its closed-form estimate. The
    // verdict stays 0, as the caller has cleared it.
    auto noResult = [&]() { c.s.SimDist = c.s.SimSpeed = c.s.SimTime = kNone; };
    for (int k = 0; k < 5000; k++) {
        // The lead over the overtaken vehicle beyond the distance to gain: s 300, GainDist 43 and
        // 15 m/s over 12 s leave 77 m. The passing is done once this covers the desired distance
        // of the overtaken vehicle as a follower.
        const double ahead = s - c.s.GainDist - c.s.OvtSpeed * H;
        if (dDist(c, 1, c.s.OvtSpeed, sp) <= ahead) break;
        // Gives up when the oncoming vehicle is met before the pass is complete, after 1000 m, or
        // when the object has nearly stopped. The values reached are kept for the next estimate,
        // but no valid verdict is set.
        if ((onDist != kNone && s >= onDist - onVel * H) || s >= 1000 || sp < 1) {
            c.s.SimDist = s, c.s.SimSpeed = sp, c.s.SimTime = H;
            return;
        }
        if (!onKnownRoad()) return noResult();
        step();
    }
    // The way back is simulated too: the remainder when the return already runs, otherwise a full
    // change.
    const double back = c.s.Returning ? std::max(0.0, c.s.Duration - (c.in.Time - c.s.DecisionStamp)) : c.p.LCDuration09;
    for (double t = 0; t < back; t += kSimStep) {
        if (!onKnownRoad()) return noResult();
        step();
    }
    c.s.SimDist = s, c.s.SimSpeed = sp, c.s.SimTime = H;
    const double need = c.s.CurrentlyPassing ? c.p.TG2OncomingMin : c.p.TG2Oncoming;
    bool ok;
    // The time gap left after the return. An oncoming vehicle at 900 m with 25 m/s, H 15 s, s 350
    // m and 22 m/s give (900 - 375 - 350) / 47 = 3.7 s. With none in sight one is assumed 1000 m
    // ahead at vRef: with need 2 s, 17 * 25 + 350 = 775 m still passes.
    if (onDist != kNone) ok = (onDist - onVel * H - s) / std::max(1e-6, onVel + sp) >= need;
    else ok = (need + H) * vRef + s < 1000;
    // The verdict takes over the stage the environment check has reached, so it climbs with it
    // from evaluation to evaluation.
    if (ok) c.s.SafetyCrit = c.s.EnvironmentValid;
}

// The environment check and the safety evaluation of an overtaking (Desire 2).
void environmentCheck(Ctx &c)
{
    const int pi = c.s.OnOncomingLane ? LCLaneC : passIdx(c);
    const int ri = c.s.OnOncomingLane ? ownSideIdx(c) : LCLaneC;
    const tObjByLaneLaneOut *pass = c.lane[pi], *ret = c.lane[ri];
    // Cleared first, because emergency() reads a set LimitDist as the distance to the obstacle
    // that ended the maneuver.
    c.s.LimitDist = kNone;
    if (pass == nullptr || ret == nullptr) {
        c.s.EnvironmentValid = c.s.SafetyCrit = 0;
        return;
    }
    const double vDes = c.io.DesrSpd, vRef = c.io.vTrg != -1 ? c.io.vTrg : c.io.DesrSpd;
    const double tg = c.p.TG2Oncoming >= 0.1 ? 2 * c.p.TG2Oncoming : 0.2;
    const double dur = c.p.LCDuration09;
    double dLC, T;
    const int prevEnv = c.s.EnvironmentValid;
    // The first evaluation has no simulation to build on and estimates. With GainDist 43, 25
    // against 15 m/s, a change of 6 s and tg 3 s, passing takes 4.3 s, dLC is 45 + 150 + 107.5 =
    // 302.5 m and T is 16.3 s.
    if (c.s.SafetyCrit == 0 && c.s.SimTime == kNone) {
        // The floor of 0.1 m/s keeps the time finite when the desired speed is not above that of
        // the overtaken vehicle; dLC is then cut to 600 m.
        const double tPass = c.s.GainDist / std::max(0.1, vDes - c.s.OvtSpeed);
        if (!c.s.CurrentlyPassing) {
            dLC = c.s.OvtSpeed * dur * 0.5 + dur * vDes + vDes * tPass;
            T = tg + 1.5 * dur + tPass;
        } else {
            dLC = dur * vDes + vDes * tPass;
            T = dur + tPass + tg;
        }
        dLC = std::min(dLC, 600.0);
        c.s.EnvironmentValid = 1;
    } else {
        T = tg + c.s.SimTime;
        dLC = c.s.SimDist + c.p.TimeGap2DeadEnd01 * c.s.SimSpeed;
        // The stages are 1 after the estimate, then 2, then LCOvt_Valid. The last one needs a
        // positive safety verdict and a previous stage other than 1, so a single good evaluation
        // cannot start an overtaking.
        c.s.EnvironmentValid = c.s.SafetyCrit != 0 && prevEnv != 1 ? LCOvt_Valid : 2;
    }
    // The road that has to be clear: the own way plus what an oncoming vehicle at vRef covers
    // meanwhile. The numbers above give 25 * 16.3 + 302.5 = 710 m.
    const double reach = vRef * T + dLC;
    const double rangeTerm = 0.4 * vRef * T;

    // a second lane beside the passing lane that can be driven: two oncoming lanes
    const int side = pi == LCLaneL ? ObjByLane_ScopeL : ObjByLane_ScopeR;
    const tObjByLaneOut *obl = c.io.OBL;
    const bool second = !c.s.OnOncomingLane && obl->nLanes[side] > 1 && obl->Lanes[side][1].DrvOn;
    c.s.LastReach = reach;
    double passLen = pass->LengthFront, retLen = ret->LengthFront;
    const tLCHDMWalk &w = c.in.Walk;
    bool walked = false;
    // The road walks are consulted when the return lane is too short for the reach and no longer
    // than the passing lane. Without a valid walk both lengths become the shorter of the two.
    if (retLen < reach && retLen <= passLen) {
        // the usable length along the route, where the road walks know it
        walked = w.Valid != 0;
        passLen = retLen = walked ? (w.EndA != kNone ? w.EndA : w.EndB) : std::min(passLen, retLen);
    }
    c.s.PathCompleteRangeCurRoute = std::min(1000.0, reach + rangeTerm);
    // the curves: where the next one starts within dLC and its speed, and the points from dLC
    // to the reach whose curves are sharper still
    tLCHDMIn env = c.in;
    tLCHDMConstraint curves[5];
    int nCurves = 0;
    if (c.in.EH != nullptr) {
        double maxK = 0, minK = 0;
        env.CurveStart = lcHDM_CurveAhead(c.in.EH, dLC, &maxK, &minK);
        const double kFirst = std::max(std::fabs(maxK), std::fabs(minK));
        // The curve speed is kept together with the curvature it was worked out for and
        // recalculated when that curvature changes.
        if (kFirst != c.s.CurveKMax) {
            c.s.CurveKMax = kFirst;
            c.s.CurveSpeedKMax = lcHDM_CurveSpeed(kFirst, c.in.ALat, c.io.DesrSpd, c.in.RTurnMin, c.p.ObjClass);
        }
        env.CurveSpeed = c.s.CurveSpeedKMax;
        for (int k = 0; k < 5; k++) {
            // Five equal steps from dLC to the reach, the last one on the reach itself: 300 and
            // 700 m give 380, 460, 540, 620 and 700 m. Points no sharper than the curve already
            // found are dropped, since env.CurveSpeed covers them.
            const double at = dLC + (k + 1) * (reach - dLC) / 5;
            const double kap = std::fabs(lcHDM_CurvatureAt(c.in.EH, at));
            const double vc = kap > kFirst ? lcHDM_CurveSpeed(kap, c.in.ALat, c.io.DesrSpd, c.in.RTurnMin, c.p.ObjClass)
                                           : kNone;
            if (vc != kNone) curves[nCurves++] = {vc, at};
        }
    }
    double limit = 0;
    // the walk that stopped where the route's known paths end on a road going on is no end
    const bool openEnd = walked && w.FlagA;
    // With an open end the lengths are raised to at least dLC, so the length test cannot fail
    // merely because the known paths stop there.
    int verdict = lcHDM_EnvCheck(&env, dLC, c.s.OvtSpeed, second, openEnd ? std::max(passLen, dLC) : passLen,
                                 openEnd ? std::max(retLen, dLC) : retLen, &limit);
    if (verdict == LCEnv_Ok && walked && w.FlagB && std::min(passLen, retLen) < reach) {
        verdict = LCEnv_Length;
        limit = std::min(passLen, retLen);
    }
    // where either lane stops being usable for the pass
    if (verdict == LCEnv_Ok && w.Valid) {
        // The nearest of the places where the passing or the return lane stops being drivable, as
        // long as it lies within the reach.
        double nd = kNone;
        for (double x : {w.NonDrvPass, w.NonDrvRoute})
            if (x != kNone && x < reach) nd = nd == kNone ? x : std::min(nd, x);
        if (nd != kNone) verdict = LCEnv_NonDrivable, limit = nd;
    }
    // A failed check restarts the sequence: stage, verdict and simulation are cleared, so the next
    // attempt begins with the estimate. LimitDist stays set for emergency().
    if (verdict != LCEnv_Ok) {
        c.s.EnvironmentValid = 0;
        c.s.SafetyCrit = 0;
        c.s.SimTime = c.s.SimDist = c.s.SimSpeed = kNone;
        c.s.LimitDist = limit;
        return;
    }
    // oncoming vehicles on the passing and on the return lane
    double onDist = kNone, onVel = 0;
    for (int k = 0; k < pass->nObjF; k++)
        if (pass->ObjF[k].Oncoming) {
            onDist = pass->ObjF[k].sMin - c.p.FrontLen;
            onVel = std::fabs(pass->ObjF[k].VelLong);
            if (pass->ObjF[k].sMax >= -c.p.RearLen && pass->ObjF[k].sMin < c.p.FrontLen) return;
            break;
        }
    // From the second stage on a longer stretch of both lanes is requested, so that the later
    // evaluations see oncoming vehicles over the whole reach.
    if (c.s.EnvironmentValid > 1) {
        const double r = std::min(1000.0, reach + rangeTerm + c.p.FrontLen);
        raise(rangeOf(c, pi), rangeOf(c, pi).Rear, r);
        raise(c.s.RangeC, c.s.RangeC.Rear, r);
    }
    // The simulation is the costly part and runs at most every 0.1 s; in between the last verdict
    // stands. The 1e-9 keeps a rounding error in the time from delaying it by a cycle.
    if (c.in.Time - c.s.SafetyStamp < 0.1 - 1e-9 && c.s.SafetyStamp != kNone) return;
    // Has to be cleared here, since safetyEvaluation sets the verdict on success and leaves it
    // alone otherwise.
    c.s.SafetyCrit = 0;
    c.s.SafetyStamp = c.in.Time;
    double vMax = c.io.DesrSpd;
    if (env.CurveSpeed != kNone) vMax = std::min(vMax, env.CurveSpeed);
    if (c.s.PassLaneSpeedCap != kNone) vMax = std::min(vMax, c.s.PassLaneSpeedCap);
    if (c.io.vTrg > 0) vMax = std::min(vMax, c.io.vTrg);
    // When the speed allowed by curves, signs and the passing lane is not above that of the
    // vehicle to overtake, no simulation is run and the verdict stays 0.
    if (c.s.OvtSpeed < vMax) safetyEvaluation(c, vMax, vRef, onDist, onVel, curves, nCurves, reach);
    if (c.s.SafetyCrit != 0) {
        // The first oncoming vehicle on the return lane can still revoke the verdict. At 800 m and
        // 25 m/s, with a simulated 15 s, 350 m and 22 m/s, 75 / 47 = 1.6 s remain; a need of 2 s
        // rejects it.
        for (int k = 0; k < ret->nObjF; k++)
            if (ret->ObjF[k].Oncoming) {
                const double d = ret->ObjF[k].sMin - c.p.FrontLen;
                const double vo = std::max(std::fabs(ret->ObjF[k].VelLong), vRef);
                const double need = c.s.CurrentlyPassing ? c.p.TG2OncomingMin : c.p.TG2Oncoming;
                if ((d - vo * c.s.SimTime - c.s.SimDist) / (vo + c.s.SimSpeed) < need) c.s.SafetyCrit = 0;
                break;
            }
    }
}

// While passing on the oncoming lane without a valid overtaking: when and how to return.
int emergency(Ctx &c)
{
    const int ri = ownSideIdx(c);
    const tObjByLaneLaneOut *ret = c.lane[ri], *pass = c.lane[LCLaneC];
    // The floor keeps the times below finite at standstill.
    const double v = std::max(0.1, c.v);
    double t = c.p.EmergTimeHigh;
    int budget = LCEmerg_Default;
    // When the environment check left a distance, the time to reach it is the budget. Otherwise
    // the budget starts at EmergTimeHigh.
    if (!(c.s.EnvironmentValid == LCOvt_Valid || c.s.LimitDist == kNone)) {
        t = c.s.LimitDist / v;
        budget = LCEmerg_RoadLimit;
    }
    auto meet = [&](const tObjByLaneLaneOut *l, int kind) {
        if (l == nullptr) return;
        for (int k = 0; k < l->nObjF; k++)
            if (l->ObjF[k].Oncoming) {
                // The time until both vehicles meet: sMin 203, FrontLen 3 and 20 m/s each give 200
                // / 40 = 5 s. The first oncoming vehicle of each lane is looked at, and it
                // replaces the budget if it comes sooner.
                const double tm = (l->ObjF[k].sMin - c.p.FrontLen) / (v + std::fabs(l->ObjF[k].VelLong));
                if (tm < t) t = tm, budget = kind;
                return;
            }
    };
    meet(pass, LCEmerg_Oncoming);
    meet(ret, LCEmerg_ReturnLane);
    // Starts at the first emergency cycle and is cleared in lcHDM_Step when the passing has ended.
    // The default budget is a constant and needs this clock to run down; the other budgets shrink
    // by themselves as the distances do.
    if (c.s.EmergClock == kNone) c.s.EmergClock = c.in.Time;
    if (budget == LCEmerg_Default) t -= c.in.Time - c.s.EmergClock;

    double a4, a6;
    // Less time makes the return shorter and the accepted braking harder. a4 decides whether to
    // return now, a6 whether the vehicle ahead on the return lane is one to fall in behind.
    lcHDM_EmergencyLimits(&c.p, t, &c.s.Duration, &a4, &a6);
    const double mid = 0.5 * (c.p.EmergTimeHigh + c.p.EmergTimeLow);
    const int dir = ri == LCLaneL ? TrfLC_TrgLeft : TrfLC_TrgRight;
    const bool beside = objectDrivingBesides(c, ret, 1, 0);
    bool follow = false;
    if (budget != LCEmerg_RoadLimit && !beside && a6 < c.AccOwn[ri] && ret != nullptr) {
        const int j = indexFrontObj(c, ret, 0, 1, 0);
        if (j < ret->nObjF) {
            c.s.FollowID = ret->ObjF[j].ObjID;
            follow = true;
        }
    }
    const bool ownUnsafe = c.Unsafe[sideIdx(ri)] != 0;
    const bool room = !beside || ret == nullptr || ret->nObjF == 0 || ret->ObjF[0].sMin > c.p.FrontLen + 1;
    // Returns when the braking behind the new leader is acceptable, the follower there is not
    // endangered and there is room beside. The indicator is set once less than the middle of the
    // two emergency times is left.
    if (a4 < c.AccOwn[ri] && !ownUnsafe && room) {
        if (t < mid) c.s.IndWrite = 1, c.s.IndOut = dir;
        return dir;
    }
    if (t < mid) c.s.IndWrite = 1, c.s.IndOut = dir;
    if (budget != LCEmerg_Default) t -= c.p.EmergTimeMargin;
    if (follow || ret == nullptr) return TrfLC_TrgNone;
    // cannot return now: get ahead of the return lane's traffic in time, else fall back
    const int k = indexRearObj(ret, 0);
    if (ret->nObjF == 0 && k >= ret->nObjR) return TrfLC_TrgNone;
    if (k < ret->nObjR && ret->ObjR[k].sMax > -c.p.RearLen) {
        const double vr = ret->ObjR[k].VelLong;
        const double g = c.p.RearLen + ret->ObjR[k].sMax;
        // A vehicle overlapping from behind is left behind if the speed difference clears it in
        // time: with RearLen 1 and sMax 2, 3 m at 2 m/s take 1.5 s. Then no cap is set.
        if (c.v > vr && g / (c.v - vr) <= t) return TrfLC_TrgNone;
        // Otherwise the object falls back until its front is 1 m behind that vehicle's rear after
        // tau. With gBack 7, tau 4 s and 1 m/s faster it is 2 * (-7 - 1 - 4) / 16 = -1.5 m/s^2,
        // and never below -6.
        const double tau = std::max(0.1, std::min(t, c.p.FallBackTime));
        const double gBack = c.p.FrontLen - (ret->ObjR[k].sMax - objLength(c, ret->ObjR[k].ObjID));
        c.io.AxCap = std::min(c.io.AxCap == kNone ? kNoAcc : c.io.AxCap,
                              std::max(-6.0, 2 * (-gBack - 1 - tau * (c.v - vr)) / (tau * tau)));
    } else {
        c.io.AxCap = std::min(c.io.AxCap == kNone ? kNoAcc : c.io.AxCap, c.io.AxDrag);
    }
    // At low speed a lasting cap would bring the object to a stop on the oncoming lane, so it is
    // lifted and a speed of 15 km/h requested instead.
    if (c.v < k22kmh) {
        c.io.vDesOverride = k15kmh;
        c.io.AxCap = kNone;
    }
    return TrfLC_TrgNone;
}

void singleLane(Ctx &c)
{
    // Lanes not evaluated below keep their start value. The bias is added here and subtracted
    // again in incL and incR, so an unused side ends at -11 minus the own acceleration.
    for (double &a : c.AccOwn) a = 0;
    c.AccOwn[LCLaneL] = c.p.BiasLeft - 11;
    c.AccOwn[LCLaneR] = c.p.BiasRight - 11;
    const int pi = passIdx(c), oi = ownSideIdx(c);
    c.s.PassLaneSpeedCap = kNone;
    // Two lanes are evaluated: own and passing lane before the change, return lane and own one
    // after it.
    if (!c.s.OnOncomingLane) {
        singleLaneLane(c, LCLaneC);
        singleLaneLane(c, pi);
    } else {
        singleLaneLane(c, oi);
        singleLaneLane(c, LCLaneC);
    }
    // The incentive is the own gain plus PoliteFac times the followers' gain, less the bias. With
    // PoliteFac 0.2, 1.2 on the left against -0.5 here, followers at -1 and +0.5 and a bias of 0.3
    // it is -0.1 + 1.7 - 0.3 = 1.3.
    const double pf = c.p.PoliteFac;
    const double incL = pf * ((c.AccRear[0][1] - c.AccRear[0][0]) + (c.AccRear[1][1] - c.AccRear[1][0])) +
                        (c.AccOwn[0] - c.AccOwn[1]) - c.p.BiasLeft;
    const double incR = pf * ((c.AccRear[2][1] - c.AccRear[2][0]) + (c.AccRear[1][1] - c.AccRear[1][0])) +
                        (c.AccOwn[2] - c.AccOwn[1]) - c.p.BiasRight;
    bool passDesire = false;
    auto count = [&](int &cnt, double inc, double other, bool isPass) {
        if (inc < 0) {
            // A counter that has reached EvalCycles is not worn down by a negative incentive, so a
            // decision that is ripe survives until it is taken or reset.
            if (cnt < c.p.EvalCycles) cnt = std::max(0, cnt - 1);
        } else if (inc > other) {
            cnt++;
            if (isPass) passDesire = true;
        }
    };
    count(c.s.CntL, incL, incR, pi == LCLaneL);
    count(c.s.CntR, incR, incL, pi == LCLaneR);
    // Toward the passing side the wish must hold for EvalCycles evaluations; back to the own side
    // one is enough.
    const int needL = pi == LCLaneL ? c.p.EvalCycles : 1, needR = pi == LCLaneR ? c.p.EvalCycles : 1;
    // After 30 % of the cycles, but at least 2, the object closes up with half the time gap: with
    // EvalCycles 10 this begins at 3.
    if (std::max(c.s.CntL, c.s.CntR) >= std::max(2, static_cast<int>(0.3 * c.p.EvalCycles))) c.io.GapFactor = 0.5;

    // the vehicle to overtake and the environment of the maneuver
    if (passDesire) c.s.Desire = std::min(2, c.s.Desire + 1);
    else c.s.Desire = c.s.OnOncomingLane ? 1 : 0;
    bool allowed = true;
    // Desire rises by one per cycle with the wish to pass. At 1 a vehicle is chosen and two lanes
    // are requested on the passing side; at 2 the environment is checked as well.
    if (c.s.Desire >= 1 && !c.s.OnOncomingLane) {
        allowed = chooseOvertaken(c);
        c.s.nLanesReq[pi == LCLaneL ? 0 : 1] = 2; // a second oncoming lane forbids it
    }
    // On the oncoming lane neither branch runs. The last stage and verdict must stay, because
    // singleLaneLane and emergency read them during the passing.
    if (c.s.Desire == 2 && allowed && !c.s.OnOncomingLane) environmentCheck(c);
    else if (!c.s.OnOncomingLane) {
        c.s.EnvironmentValid = c.s.SafetyCrit = 0;
        c.s.SimTime = c.s.SimDist = c.s.SimSpeed = kNone;
    }

    const int prev = c.s.Target;
    int trg = TrfLC_TrgNone;
    if (!c.Unsafe[1] && c.s.CntR >= needR) trg = TrfLC_TrgRight, c.s.CntL = 0;
    else if (c.s.CntL >= needL && !c.Unsafe[0]) trg = TrfLC_TrgLeft, c.s.CntR = 0;
    // An unsafe passing side starts the count anew, so the wait is repeated once it is free again.
    if (!c.s.OnOncomingLane && c.Unsafe[sideIdx(pi)]) (pi == LCLaneL ? c.s.CntL : c.s.CntR) = 0;
    const int passDir = pi == LCLaneL ? TrfLC_TrgLeft : TrfLC_TrgRight;
    // the gate: toward the passing side only with three valid evaluations in a row
    if (trg == passDir && !c.s.OnOncomingLane &&
        !(allowed && c.s.SafetyCrit == LCOvt_Valid && c.s.EnvironmentValid == LCOvt_Valid)) {
        // Both counters go back to 0, so a rejected overtaking has to build up its wish again
        // before the next attempt.
        c.s.CntL = c.s.CntR = 0;
        trg = TrfLC_TrgNone;
    }
    if (c.s.OnOncomingLane && c.s.CurrentlyPassing && !c.s.StartedOwnLane && !c.s.Returning &&
        c.io.LatState != LCLat_Moving) {
        // the maneuver is no longer valid once on the oncoming lane: the emergency rules decide
        trg = emergency(c);
    }
    if (c.io.LatState != LCLat_Moving && trg != TrfLC_TrgNone) {
        const int si = trg == TrfLC_TrgLeft ? LCLaneL : LCLaneR;
        double margin = c.p.BesideMargin;
        const tObjByLaneLaneOut *l = c.lane[si];
        if (l != nullptr) {
            const int k = indexRearObj(l, 0);
            // Behind an ego the clear space needed to the rear grows by 5 m.
            if (k < l->nObjR && isEgo(l->ObjR[k].ObjID)) margin += 5;
        }
        if (objectDrivingBesides(c, l, 0, margin)) trg = TrfLC_TrgNone;
    }
    if (trg == passDir) {
        const double inc = passDir == TrfLC_TrgLeft ? incL : incR;
        // A strong incentive shortens the change: 1.3 gives a factor of 0.87, and from 2 on it
        // stays at 0.8. The return during a passing is excluded below, since emergency() has set
        // its duration.
        c.s.Duration = c.p.LCDuration09 * std::clamp(1 - 0.1 * inc, 0.8, 1.0);
    } else if (trg != TrfLC_TrgNone && !(c.s.OnOncomingLane && c.s.CurrentlyPassing)) {
        c.s.Duration = c.p.LCDuration09;
    }
    if (c.s.Returning && trg != TrfLC_TrgNone && c.Unsafe[sideIdx(oi)]) {
        trg = TrfLC_TrgNone;
        c.s.Desire = 0;
    }
    // Remembered at the moment the decision appears, so the path is the one being left and not one
    // entered later.
    if (trg != TrfLC_TrgNone && prev == TrfLC_TrgNone) c.s.LaneLeftPath = c.in.OwnPathId;
    c.s.Target = trg;
    // into the lane it enters behind that lane's first vehicle: moving back from the oncoming
    // lane, or undoing a change
    int entered = -1;
    if (c.io.LatState == LCLat_Moving && c.s.OnOncomingLane && prev != TrfLC_TrgNone)
        entered = prev == TrfLC_TrgLeft ? LCLaneL : LCLaneR;
    else if (c.io.LatState == LCLat_MovingBack && trg == TrfLC_TrgNone)
        entered = c.s.OnOncomingLane ? oi : LCLaneC;
    // FollowID goes out as the third leader id. It is set late so that it refers to the final
    // target of this cycle.
    if (entered >= 0) c.s.FollowID = firstAheadOfFront(c, c.lane[entered]);
}

// ---- multi lane ----

void multiLaneLane(Ctx &c, int i)
{
    // Evaluates one lane for the multi-lane decision: leader, own acceleration, cut-in, follower
    // and route. Sides missing in the result are skipped and keep the -11 set by multiLane.
    const tObjByLaneLaneOut *l = c.lane[i];
    if (l == nullptr) return;
    const bool own = i == LCLaneC;
    double ratio = 1;
    if (!own && std::fabs(c.io.Curv0) > 1e-5) {
        const double R = 1 / c.io.Curv0, d = R - l->tPathOff - c.io.OBL->tPOI;
        // Converts speeds on a parallel lane to the own path in a curve. With a radius of 100 m
        // and a lane 3.5 m further in, the factor is 100 / 96.5 = 1.036. The bounds 0.5 and 1.5
        // and the test for 0 cover a lane near the curve's centre.
        ratio = d == 0 ? 1.5 : std::clamp(std::fabs(R / d), 0.5, 1.5);
    }
    // The more the route presses, the less anticipation is granted: at a StratAcc of -1 half of
    // it, from -2 on none. The own lane is evaluated last, so the sides see its value from the
    // previous cycle.
    const double T = c.s.StratAcc[LCLaneC] < 0 ? (0.25 + 0.125 * c.s.StratAcc[LCLaneC]) * c.s.Duration
                                               : 0.25 * c.s.Duration;
    const double hF = own ? 0 : anticipation(c, T), hR = own ? 0 : anticipation(c, 0.25 * c.s.Duration);
    // The indicator is checked on the own lane alone: a leader that is leaving it no longer
    // counts, while one on a neighbour lane still does.
    const int j = indexFrontObj(c, l, own, 0, 0);
    double front = (!l->DrvOn || l->InDrvDir < 1) ? 10 : std::min(400.0, 10 * c.v);
    if (j < l->nObjF) {
        const tObjByLaneObjOut &o = l->ObjF[j];
        c.LeadId[i] = o.ObjID;
        c.LeadVel[i] = o.VelLong;
        front = std::min(front, o.sMax + 10);
        c.VFront[i] = ratio * o.VelLong;
        c.GapFront[i] = o.sMin - c.p.FrontLen + (own ? 0 : (c.VFront[i] - c.v) * hF);
        if (c.GapFront[i] < 0) {
            c.GapFront[i] = 0.1;
            if (!own) c.Unsafe[sideIdx(i)] = 1;
        }
    }
    if (own) {
        // a vehicle cutting in from beside is followed already
        const int side = c.s.CutInAcc[0] <= c.s.CutInAcc[1] ? 0 : 1;
        (void)side;
    }
    c.AccOwn[i] = std::min(accNoInt(c, c.GapFront[i], c.v, c.vDes, c.io.a, c.VFront[i]), c.io.CPVAxTgt);
    // A side where this object itself would have to brake harder than 4 m/s^2 is no target either.
    if (!own && c.AccOwn[i] < -4) c.Unsafe[sideIdx(i)] = 1;

    if (!own && j < l->nObjF && c.in.Indicator != nullptr) {
        // a leader on this lane that signals toward the own lane and moves there cuts in
        const tObjByLaneObjOut &o = l->ObjF[j];
        const int ind = c.in.Indicator(o.ObjID);
        const bool toward = i == LCLaneL ? ind < 0 : ind > 0;
        const double ay = c.in.LatAcc != nullptr ? c.in.LatAcc(o.ObjID) : 0;
        const double u = i == LCLaneL ? -ay : ay;
        const int sd = sideIdx(i);
        // Besides the signal the vehicle must be near the own path and accelerate toward it; an
        // ego is believed on its signal alone.
        if (toward && std::fabs(0.5 * (o.tMin + o.tMax)) < 0.5 * l->Width && (u > 0.01 || isEgo(o.ObjID))) {
            c.s.CutInId[sd] = o.ObjID;
            // Room is made as long as it costs no more than twice MaxDecCoop; with 1.5 that is
            // down to -3 m/s^2. A vehicle that would need more is let go and does not affect the
            // own lane's acceleration.
            if (c.AccOwn[i] >= -2 * c.p.MaxDecCoop) {
                c.s.CutInAcc[sd] = c.AccOwn[i];
                c.io.GapFactor = 2.0;
                // The vehicle overlaps the own front, so there is no gap to control yet. The cap
                // just below the drag deceleration lets the object fall back without the throttle.
                if (o.sMin < c.p.FrontLen) c.s.CutInCap = c.io.AxDrag - 0.001;
            } else {
                c.s.CutInAcc[sd] = kNoAcc;
            }
        }
    }

    double rear = -10;
    const int k = indexRearObj(l, 0);
    if (l->DrvOn && l->InDrvDir >= 0) {
        double vRef = 150 / 3.6, lo = 200, hi = 300;
        if (c.io.vTrg > 0) vRef = c.io.vTrg + k20kmh, lo = 100;
        rear = -std::clamp(10 * (vRef - c.v), lo, hi);
        if (k < l->nObjR) rear = std::max(rear, l->ObjR[k].sMax - 10);
    }
    if (k < l->nObjR) calcAccRear(c, i, k, hR, 0, ratio);

    const tLCHDMStrat &st = c.in.Strat;
    if (st.Valid && st.Mark[i] == -2) {
        // The end of the usable length is treated as a standing obstacle. The smallest value so
        // far is kept, so the pressure to change does not ease when the object slows; it is
        // cleared when the mark goes or a change ends.
        c.s.StratAcc[i] = std::min(c.s.StratAcc[i], accNoInt(c, st.Len[i], c.v, c.io.DesrSpd, c.io.a, 0));
    } else {
        c.s.StratAcc[i] = kNoAcc;
        if (own) c.s.MandFlags = 0;
    }
    // A neighbour lane that leads nowhere, or ends before an own lane that is no better than it,
    // cannot win the comparison.
    if (!own && st.Valid && !lcHDM_LaneUsableLength(st.Len[i]) && (st.Mark[LCLaneC] >= 0 || st.Len[i] < st.Len[LCLaneC]))
        c.s.StratAcc[i] = -11;
    if (own && (l->InDrvDir < 0 || !laneUsable(l))) c.AccOwn[LCLaneC] = -11;
    raise(rangeOf(c, i), rear, front);
}

// The rule against passing on the slow side (keep right: the right lane is the slow one, the
// left the passing one; mirrored with left-hand traffic; none with symmetric traffic). Above the
// asymmetry speed a vehicle ahead may not be passed on the slow side: neither by moving to the
// slow lane nor by staying beside a slower vehicle on the passing lane. Whether either side's
// rule is active (for the side thresholds).
bool noPassingOnTheSlowSide(Ctx &c)
{
    tLCHDMState &s = c.s;
    if (c.p.AsymMode == LCAsym_SymTraffic) {
        s.NoPassActive[0] = s.NoPassActive[1] = 0;
        return false;
    }
    const int slow = c.p.AsymMode == LCAsym_RHTraffic ? LCLaneR : LCLaneL;
    const int pass = slow == LCLaneR ? LCLaneL : LCLaneR;
    const bool slowUsable = slow == LCLaneR ? s.RightUsable : s.LeftUsable;
    const bool passUsable = pass == LCLaneR ? s.RightUsable : s.LeftUsable;
    const bool passUnsafe = c.Unsafe[sideIdx(pass)] != 0;
    const bool ownLeader = c.LeadId[LCLaneC] != TrfLC_NotSetId;
    const tLCHDMStrat &st = c.in.Strat;
    // Within 400 m of the point where the own lane no longer serves the route, the change has
    // priority and the slow lane is not held down.
    const bool mandatory = st.Valid && st.Mark[LCLaneC] == -2 && st.Len[LCLaneC] <= 400;
    bool slowFlag = false;

    // the slow side: a lane there that promises more than behind the own leader
    if (!slowUsable) {
        s.NoPassActive[0] = 0;
    } else {
        // The two sides exclude each other: activating this one clears the other. It takes a
        // leader on the own lane and a slow lane better by 0.1 m/s^2.
        if (!s.NoPassActive[0] && c.AccOwn[slow] > c.AccOwn[LCLaneC] + 0.1 && ownLeader) {
            s.NoPassActive[0] = 1;
            s.NoPassActive[1] = 0;
        } else if (s.NoPassActive[0] && !(c.v <= c.vDes - k5kmh && ownLeader)) {
            s.NoPassActive[0] = 0;
        }
        if (s.NoPassActive[0]) {
            // The timer restarts as long as the leader is slower than AsymVel, so the rule takes
            // hold after 5 s without a slow leader. In dense, slow traffic passing on either side
            // stays possible.
            if (c.LeadVel[LCLaneC] < c.p.AsymVel) s.NoPassTimer = c.in.Time;
            slowFlag = c.in.Time - s.NoPassTimer >= 5;
            if (slowFlag && !mandatory) c.AccOwn[slow] = std::min(c.AccOwn[slow], c.AccOwn[LCLaneC]);
            if (c.AccRear[LCLaneC][0] > -c.p.DecRearObjNoReact)
                c.AccRear[LCLaneC][1] = std::min(c.AccRear[LCLaneC][1], c.AccRear[LCLaneC][0]);
        }
    }

    // the passing side: beside a slower leader there, not passing it on the own lane
    c.AccRear[pass][1] = std::min(c.AccRear[pass][1], c.AccRear[LCLaneC][0]);
    if (!passUsable) {
        s.NoPassActive[1] = 0;
        s.FollowID = TrfLC_NotSetId;
        return slowFlag;
    }
    const bool passLeader = c.LeadId[pass] != TrfLC_NotSetId;
    const double vl = c.LeadVel[pass];
    // Switched on by a leader on the passing lane more than 5 km/h below the desired speed.
    // Switched off by looser terms, with 2 m/s of tolerance on its speed, so that it does not
    // toggle.
    if (!s.NoPassActive[1]) {
        if (passLeader && vl < c.vDes - k5kmh &&
            (c.AccOwn[LCLaneC] > c.AccOwn[pass] + 0.1 || c.AccOwn[LCLaneC] < -0.1))
            s.NoPassActive[1] = 1;
    } else if (!(passUnsafe || (c.AccOwn[pass] <= c.AccOwn[LCLaneC] + 0.1 && passLeader && vl <= c.v + 2))) {
        s.NoPassActive[1] = 0;
        s.FollowID = TrfLC_NotSetId;
    }
    if (!s.NoPassActive[1]) return slowFlag;
    if (passLeader && vl < c.p.AsymVel) s.NoPassTimer = c.in.Time;
    if (c.in.Time - s.NoPassTimer >= 5) {
        // The own lane is valued no higher than the passing lane, and the slow lane no higher than
        // the own one, so neither offers a gain for getting past on the wrong side.
        c.AccOwn[LCLaneC] = std::min(c.AccOwn[LCLaneC], c.AccOwn[pass]);
        if (slowUsable && c.AccOwn[LCLaneC] > -4) c.AccOwn[slow] = std::min(c.AccOwn[slow], c.AccOwn[LCLaneC]);
        // When keeping behind that leader would need hard braking, the object rolls back with the
        // drag deceleration; otherwise it follows the leader directly.
        if (c.AccOwn[pass] <= -2 || passUnsafe)
            c.io.AxCap = std::min(c.io.AxCap == kNone ? kNoAcc : c.io.AxCap, std::min(c.io.AxDrag, -0.1));
        else
            s.FollowID = c.LeadId[pass];
    } else {
        s.FollowID = TrfLC_NotSetId;
        // During the 5 s the speed is held to at most 20 km/h above the leader's, so the object
        // does not shoot past before the rule applies.
        if (s.Target == TrfLC_TrgNone && passLeader) c.io.vDesOverride = std::min(c.io.DesrSpd, vl + k20kmh);
    }
    return true;
}

// A mandatory change: the speed to adapt to and the gap to take in the target lane.
void mandatory(Ctx &c, double dNeed)
{
    const tLCHDMStrat &st = c.in.Strat;
    int ti = -1;
    // A side qualifies when it serves the route further or is at least 1 m longer than the own
    // lane. The left one is tried first.
    if (c.s.LeftUsable && (st.Mark[LCLaneL] != -2 || st.Len[LCLaneL] > st.Len[LCLaneC] + 1)) ti = LCLaneL;
    else if (c.s.RightUsable && (st.Mark[LCLaneR] != -2 || st.Len[LCLaneR] > st.Len[LCLaneC] + 1)) ti = LCLaneR;
    const bool sideLanes = ti == LCLaneL ? st.nLanesLeft > 0 : ti == LCLaneR && st.nLanesRight > 0;
    double d = 10;
    if (st.LinkCount != 0) {
        // The distance left for adapting the speed. Len 400, DecisionDist 50 and a time gap of 3 s
        // at 25 m/s leave 400 - 50 - 75 = 275 m. It never goes below 10 m, as it becomes a
        // divisor.
        const double dLC2 = std::max(c.p.TimeGap2DeadEnd, 0.5 * c.p.LCDuration) * c.v;
        const double dec = st.DecisionDist != kNone ? st.DecisionDist : 0;
        d = std::max(10.0, st.Len[LCLaneC] - dec - std::max(dLC2, dNeed));
    }
    // the candidate acceleration, kNoAcc none
    double cand = kNoAcc;
    // Above 100 km/h the speed is brought down by braking over d; below it a lower desired speed
    // is enough.
    if (c.v >= k100kmh + 0.001) {
        cand = lcHDM_MandatoryAcc(c.v, d);
        if (sideLanes) cand = std::min(cand, c.io.AxDrag - 0.001);
    } else {
        c.io.vDesOverride = std::min(c.io.DesrSpd, k100kmh);
    }
    bool lowered = false; // for a vehicle beside the own front in the target lane
    if (ti >= 0) {
        const double sa = c.s.StratAcc[LCLaneC];
        // The three flags latch at -0.3, -2 and -4 and raise the effort from signalling to
        // adapting to a gap to braking. multiLaneLane clears them when the own lane is no longer
        // marked.
        if (sa < -0.3 && sa < c.AccOwn[LCLaneC]) c.s.MandFlags |= LCMand_Indicator;
        if (sa < -2) c.s.MandFlags |= LCMand_Below2;
        if (sa < -4 && c.v > k22kmh) c.s.MandFlags |= LCMand_Below4;
        if (c.s.MandFlags & LCMand_Indicator) c.s.IndWrite = 1, c.s.IndOut = ti == LCLaneL ? 1 : -1;
        const tObjByLaneLaneOut *l = c.lane[ti];
        // Below the second stage nothing but the indicator is used.
        if (!(c.s.MandFlags & LCMand_Below2)) {
        } else if (c.v <= k22kmh) {
            if (st.Len[LCLaneC] > 0.1) c.io.vDesOverride = k15kmh;
        } else {
            const double behind = std::min(-0.1, 2 * c.io.AxDrag);
            if (l != nullptr && l->nObjF > 0) {
                const tObjByLaneObjOut &V1 = l->ObjF[0];
                // The first vehicle overlaps the own front and is not being passed quickly enough,
                // so the object drops behind it. lowered keeps this braking in force where the end
                // of the route alone would not justify any.
                const bool overlap = V1.sMin < c.p.FrontLen && c.v < V1.VelLong + 2;
                if (overlap) {
                    c.s.FollowID = V1.ObjID;
                    cand = std::min(cand, behind);
                    lowered = true;
                }
                if (c.AccOwn[ti] > -3) {
                    c.s.FollowID = V1.ObjID;
                } else {
                    // Following the first vehicle would need more than 3 m/s^2, so one further
                    // ahead is sought that can be followed with less than 4, or less than the
                    // route already demands. If there is none, the lane is observed up to 200 m.
                    int gap = -1;
                    for (int k = 0; k < l->nObjF && gap < 0; k++) {
                        const tObjByLaneObjOut &o = l->ObjF[k];
                        // a semi-trailer goes with its tractor: the gap is behind the pair
                        if (reversing(o) || o.sMin < c.p.FrontLen || (o.ObjID >= ObjId_TrailerBase && o.ObjID < ObjId_StaticBase) ||
                            (c.in.IsSemiTrailer != nullptr && c.in.IsSemiTrailer(o.ObjID)))
                            continue;
                        if (accNoInt(c, o.sMin - c.p.FrontLen, c.v, c.v, 0, o.VelLong) > std::max(-4.0, sa)) gap = k;
                    }
                    if (gap >= 0) c.s.FollowID = l->ObjF[gap].ObjID;
                    else raise(rangeOf(c, ti), rangeOf(c, ti).Rear, 200);
                }
                if (c.s.FollowID != TrfLC_NotSetId)
                    for (int k = 0; k < l->nObjF; k++)
                        if (l->ObjF[k].ObjID == c.s.FollowID) raise(rangeOf(c, ti), rangeOf(c, ti).Rear, l->ObjF[k].sMax + 10);
            }
            // Last stage without a vehicle to follow: brake toward the traffic seen there, or
            // coast when the lane is empty. With 25 against 15 m/s and d 100 the formula gives
            // -(50 + 250) / 100 = -3 m/s^2.
            if ((c.s.MandFlags & LCMand_Below4) && c.s.FollowID == TrfLC_NotSetId) {
                double x;
                if (l != nullptr && l->nObjF > 0) {
                    // down to the speed of the last vehicle seen in the target lane over d
                    const double dv = c.v - l->ObjF[l->nObjF - 1].VelLong;
                    x = st.LinkCount != 0 && sideLanes
                            ? std::clamp(-(0.5 * dv * dv + dv * c.v) / std::max(10.0, d), -4.0, 0.0)
                            : behind;
                } else {
                    x = std::min(-0.1, c.io.AxDrag + 0.001);
                }
                cand = std::min(cand, x);
            }
        }
    }
    // the route's end is no hard one (second flag): no braking but for a vehicle beside
    if (cand < kNoAcc && c.v >= k22kmh && !(st.Flag2 && !lowered))
        c.io.AxCap = std::min(c.io.AxCap == kNone ? kNoAcc : c.io.AxCap, cand);
}

void multiLane(Ctx &c)
{
    // Sides not usable are not evaluated and stay at -11, so their incentive remains negative.
    for (int i = 0; i < 3; i++) c.AccOwn[i] = -11;
    const tLCHDMStrat &st = c.in.Strat;
    // density and threshold: the vehicles on the route's links ahead, counted by the caller
    // (in the cycle that enters the multi-lane mode they are counted in the next one)
    if (lcHDM_DensityDue(&c.s, c.in.Time, c.in.dt) && c.in.DensCounted) {
        const int lanes = st.Valid ? st.nLanesLeft + 1 + st.nLanesRight : 1;
        c.s.Density = lcHDM_Density(c.in.DensN, c.in.DensNTrucks, lanes, c.in.DensLen);
        c.s.DensityTime = c.in.Time;
    }
    // With a target already chosen the threshold is lower, so a decision is not withdrawn by a
    // small loss of advantage.
    const double thr = lcHDM_Threshold(&c.p, c.s.Density, c.s.Target != TrfLC_TrgNone);
    // The sides come before the own lane since they use its route acceleration from the last
    // cycle. The rule about the slow side compares all three and has to follow them.
    if (c.s.LeftUsable) multiLaneLane(c, LCLaneL);
    if (c.s.RightUsable) multiLaneLane(c, LCLaneR);
    multiLaneLane(c, LCLaneC);
    const bool noPass = noPassingOnTheSlowSide(c);
    const bool markedNear = st.Valid && st.Mark[LCLaneC] < 0 && st.Len[LCLaneC] <= 400;
    if (!noPass || markedNear) {
        lcHDM_SideThresholds(&c.p, thr, &c.ThrL, &c.ThrR);
    } else {
        // the rule holds: the passing side is the easier one
        c.ThrL = thr - c.p.SignL * c.p.AccThresAsym;
        c.ThrR = thr - c.p.SignR * c.p.AccThresAsym;
    }

    // low speed, cut-in
    if (c.v < kCrawlOn) c.s.Crawl = 1;
    else if (c.v > kCrawlOff) c.s.Crawl = 0;
    if (c.s.Crawl) {
        c.io.GapFactor = 1;
        c.s.CutInId[0] = c.s.CutInId[1] = TrfLC_NotSetId;
        c.s.CutInAcc[0] = c.s.CutInAcc[1] = kNoAcc;
        c.s.CutInCap = kNone;
    } else {
        if (c.s.CutInCap != kNone) c.io.AxCap = std::min(c.io.AxCap == kNone ? kNoAcc : c.io.AxCap, c.s.CutInCap);
        for (int sd = 0; sd < 2; sd++)
            if (c.s.CutInAcc[sd] < -0.5) {
                // Makes the own lane look as bad as yielding would be, and worse by the threshold
                // of that side. A cut-in at -1.5 from the left with ThrL 0.3 gives -1.5 + 0.1 -
                // 0.3 = -1.7. Under pressure from the route the threshold is left out.
                double cap = c.s.CutInAcc[sd] + 0.1;
                if (c.s.StratAcc[LCLaneC] >= 0) cap -= sd == 0 ? c.ThrL : c.ThrR;
                c.AccOwn[LCLaneC] = std::min(c.AccOwn[LCLaneC], cap);
            }
    }

    // The distance needed for the change falls from 100 m at standstill to 50 m at 130 km/h and
    // above.
    const double dNeed = std::clamp(100 - 50 * c.v / (130 / 3.6), 50.0, 100.0);
    if (st.Valid && st.Mark[LCLaneC] == -2) mandatory(c, dNeed);

    // incentive and decision, only while the route is still reachable: on a lane changed to
    // (LatState 1), without a decision pending, or where the lane path left at the last
    // decision still lies ahead. A decision not yet started whose path has been left behind is
    // over: its target is not taken, and the next cycle decides afresh from where the object is.
    if (c.io.LatState != LCLat_OnLane && c.s.LaneLeftPath >= 0 && !c.in.RememberedAhead) {
        if (c.io.LatState == LCLat_OnRoute) c.s.Target = TrfLC_TrgNone, c.s.LaneLeftPath = -1;
        return;
    }
    double a[3];
    // The route enters here: a lane is worth no more than the route grants it, however well the
    // traffic flows there.
    for (int i = 0; i < 3; i++) a[i] = std::min(c.AccOwn[i], c.s.StratAcc[i]);
    const double pf = c.p.PoliteFac;
    const double incL = pf * ((c.AccRear[0][1] - c.AccRear[0][0]) + (c.AccRear[1][1] - c.AccRear[1][0])) + (a[0] - a[1]) - c.ThrL;
    const double incR = pf * ((c.AccRear[2][1] - c.AccRear[2][0]) + (c.AccRear[1][1] - c.AccRear[1][0])) + (a[2] - a[1]) - c.ThrR;
    auto count = [&](int &cnt, double inc, double other) {
        if (inc < 0) cnt = std::max(0, cnt - 1);
        else if (inc > other) cnt++;
    };
    count(c.s.CntL, incL, incR);
    count(c.s.CntR, incR, incL);
    int need = c.p.EvalCycles;
    if (st.Valid && st.Mark[LCLaneC] == -2 && c.s.StratAcc[LCLaneC] < 0)
        need = std::clamp(static_cast<int>((c.p.EvalCycles - 2) * (c.s.StratAcc[LCLaneC] + 4) / 4 + 2), 2,
                          std::max(2, c.p.EvalCycles));
    if (c.io.LatState == LCLat_Moving) {
        // a change that runs keeps its target; while the object is still on the lane it leaves,
        // it keeps its distance to the first vehicle of the lane it enters, and once it may
        // leave the own lane's traffic behind (the change nearly done, or room enough ahead of
        // it until then) that lane's objects no longer count ahead
        if (c.in.RememberedAhead && c.lane[LCLaneC] != nullptr) {
            const int ti = c.s.Target == TrfLC_TrgLeft ? LCLaneL : c.s.Target == TrfLC_TrgRight ? LCLaneR : -1;
            if (ti >= 0) c.s.FollowID = firstAheadOfFront(c, c.lane[ti]);
            const double rem = 0.75 * c.s.Duration - (c.in.Time - c.s.DecisionStamp);
            const double gap = c.GapFront[LCLaneC], closing = c.v - c.VFront[LCLaneC] + 2;
            // Room enough means 20 m left at the end, with a reserve of 2 m/s on the closing
            // speed. A gap of 35 m, closing at 5 m/s for 2 s, uses 10 of the 15 m and passes.
            if (rem <= 0 || (gap >= 20 && (closing <= 0 || rem * closing <= gap - 20)))
                c.s.LaneLeft = c.lane[LCLaneC]->ObjID;
        }
        return;
    }
    const int prev = c.s.Target;
    int trg = TrfLC_TrgNone;
    // The right side is tested first and wins when both are ripe. The counter of the other side is
    // cleared, so it has to build up again.
    if (!c.Unsafe[1] && c.s.CntR >= need && c.s.RightUsable) trg = TrfLC_TrgRight, c.s.CntL = 0;
    else if (c.s.CntL >= need && !c.Unsafe[0] && c.s.LeftUsable) trg = TrfLC_TrgLeft, c.s.CntR = 0;
    if (trg != TrfLC_TrgNone && prev == TrfLC_TrgNone) {
        c.s.LaneLeftPath = c.in.OwnPathId;
        const double inc = trg == TrfLC_TrgLeft ? incL + c.ThrL : incR + c.ThrR;
        c.s.Duration *= std::clamp(1 - 0.25 * inc / 3, 0.75, 1.0);
    }
    c.s.Target = trg;
}

} // namespace

void lcHDM_LanesBeside(const tObjByLaneOut *obl, int beside[2])
{
    // Looks at the nearest lane of each side. A side counts when its direction is known to be the
    // own one; InDrvDir 0 is not enough.
    const tObjByLaneLaneOut *l = obl->nLanes[ObjByLane_ScopeL] > 0 ? &obl->Lanes[ObjByLane_ScopeL][0] : nullptr;
    const tObjByLaneLaneOut *c = obl->nLanes[ObjByLane_ScopeC] > 0 ? &obl->Lanes[ObjByLane_ScopeC][0] : nullptr;
    const tObjByLaneLaneOut *r = obl->nLanes[ObjByLane_ScopeR] > 0 ? &obl->Lanes[ObjByLane_ScopeR][0] : nullptr;
    // on an oncoming lane no lane beside is one to change to
    const bool oncoming = c != nullptr && c->DrvOn && c->InDrvDir < 0;
    beside[0] = !oncoming && laneUsable(l) && l->InDrvDir > 0;
    beside[1] = !oncoming && laneUsable(r) && r->InDrvDir > 0;
}

// ---- closed forms ----

double lcHDM_MandatoryAcc(double v, double d)
{
    // Nothing to reduce up to 100 km/h. From 130 km/h with d 200 the result is -(34.7 + 300.9) /
    // 200 = -1.68 m/s^2, bounded to -4.
    if (v < k100kmh + 0.001) return 0;
    const double dv = v - k100kmh;
    const double a = -(0.5 * dv * dv + dv * v) / std::max(10.0, d);
    return std::clamp(a, -4.0, 0.0);
}

double lcHDM_Threshold(const tLCHDMPar *p, double density, int hasTarget)
{
    // Denser traffic asks for a larger gain: AccThres 0.2 at density 0.1 gives 0.3, or 0.18 with a
    // target. AccThres2 must not be below AccThres, as std::clamp needs ordered bounds.
    const double thr = std::clamp(p->AccThres + p->AccThres * density / 0.2, p->AccThres, p->AccThres2);
    return hasTarget ? 0.6 * thr : thr;
}

void lcHDM_SideThresholds(const tLCHDMPar *p, double thr, double *thrL, double *thrR)
{
    *thrL = thr + p->SignL * p->AsymBias;
    *thrR = thr + p->SignR * p->AsymBias;
    // For these classes the threshold of the slow side is at most -0.1, so they move there even
    // when it brings no gain.
    if (p->ObjClass > TrfClass_Caravan) {
        if (p->AsymMode == LCAsym_RHTraffic) *thrR = std::min(*thrR, -0.1);
        if (p->AsymMode == LCAsym_LHTraffic) *thrL = std::min(*thrL, -0.1);
    }
}

void lcHDM_EmergencyLimits(const tLCHDMPar *p, double t, double *duration, double *a4, double *a6)
{
    const double lo = p->EmergTimeLow, hi = p->EmergTimeHigh, G = -p->OncomingBias - 0.5;
    // Without a span between the two times the division would fail; the values used are those of
    // the factor 0.5.
    if (hi <= lo) {
        *duration = 0.75 * p->LCDuration09;
        *a6 = (G - 6) / 2;
        *a4 = (G - 4) / 2;
        return;
    }
    const double f = std::clamp((t - lo) / (hi - lo), 0.0, 1.0);
    *duration = p->LCDuration09 * (0.5 + 0.5 * f);
    *a6 = -6 + (G + 6) * f;
    *a4 = -4 + (G + 4) * f;
}

double lcHDM_CurveSpeed(double kappa, double aLat, double desrSpd, double rMin, int objClass)
{
    kappa = std::fabs(kappa);
    // A curve that does not restrict the desired speed gives kNone. With aLat 4 and a desired 15
    // m/s the bound is 0.0142, so a curvature of 0.01 does not count. The negated test also sends
    // NaN this way.
    if (!(kappa > 0.8 * aLat / std::max(1e-6, desrSpd * desrSpd))) return kNone;
    const double R = 1 / kappa;
    rMin = std::max(1e-6, rMin);
    double a = aLat;
    // Within 5 m of the smallest turning radius the lateral acceleration falls linearly to aMin,
    // so very tight bends are taken slower than aLat alone would allow.
    if (R < rMin + 5) {
        const double aMin = objClass > TrfClass_Car ? 0.1 : 1.0;
        a = aMin + (aLat - aMin) * std::clamp((R - rMin) / 5, 0.0, 1.0);
    }
    return std::sqrt(R * a);
}

double lcHDM_CurveAhead(const tEHorizonIO *eh, double sEnd, double *maxK, double *minK)
{
    *maxK = *minK = 0;
    double start = kNone, runMax = -1e9;
    bool first = true;
    for (int i = 1; i < eh->nPnt && eh->Pnt[i] != nullptr && eh->Pnt[i]->ds < sEnd; i++) {
        const double next = i + 1 < eh->nPnt && eh->Pnt[i + 1] != nullptr ? eh->Pnt[i + 1]->Curv : eh->Pnt[i]->Curv;
        const double prev = eh->Pnt[i - 1] != nullptr ? eh->Pnt[i - 1]->Curv : eh->Pnt[i]->Curv;
        // Weights 1/4, 1/2 and 1/4 smooth out a single outlier. At the last point the missing
        // neighbour is replaced by the point itself.
        const double k = 0.25 * prev + 0.5 * eh->Pnt[i]->Curv + 0.25 * next;
        *maxK = first ? k : std::max(*maxK, k);
        *minK = first ? k : std::min(*minK, k);
        first = false;
        // A curve starts at a curvature above 0.002, a radius under 500 m, or where it drops by
        // more than 0.0035 below the largest value so far. runMax is updated after the test, so a
        // point is compared with those before it.
        if (start == kNone && (std::fabs(k) > 0.002 || k < runMax - 0.0035)) start = eh->Pnt[i]->ds;
        runMax = std::max(runMax, k);
    }
    return start;
}

double lcHDM_CurvatureAt(const tEHorizonIO *eh, double ds)
{
    for (int i = 1; i < eh->nPnt && eh->Pnt[i] != nullptr && eh->Pnt[i - 1] != nullptr; i++) {
        const tEHorizonPnt &a = *eh->Pnt[i - 1], &b = *eh->Pnt[i];
        // Points outside the horizon give 0, as on a straight road. Between two points it is
        // linear: 0 at 10 m and 0.01 at 20 m give 0.005 at 15 m.
        if (ds < a.ds || ds > b.ds) continue;
        const double f = b.ds > a.ds ? (ds - a.ds) / (b.ds - a.ds) : 0;
        return a.Curv + f * (b.Curv - a.Curv);
    }
    return 0;
}

// From 20 to 10 m/s at -3 m/s^2 takes 50 m, so for a place at 200 m the braking starts at 150 m.
// The deceleration is kept below 0 to avoid dividing by it.
double lcHDM_BrakePoint(double dist, double speed, double vFrom, double aBrake)
{
    // v^2 = vFrom^2 + 2 a x: the stretch x that braking at aBrake takes down to speed
    return dist - (speed * speed - vFrom * vFrom) / (2 * std::min(-1e-6, aBrake));
}

bool lcHDM_OnRouteInReach(const tLCHDMRouteLinks *r, int objLink, int objDir, double objS)
{
    const int n = r->n;
    if (n <= 0) return false;
    // On a circuit the first and the last link are the same one. If the end lies before the start,
    // the part between them is outside: start 80 and end 30 include 90 and 10 but not 50.
    const bool circuit = n > 1 && r->LinkId[0] == r->LinkId[n - 1];
    for (int i = 0; i < n; i++) {
        if (r->LinkId[i] != objLink || (r->Dir[i] > 0) != (objDir > 0)) continue;
        const bool along = r->Dir[i] > 0;
        // "beyond a" and "before b" in the direction of travel
        auto beyond = [&](double a) { return along ? objS > a : objS < a; };
        auto before = [&](double b) { return along ? objS < b : objS > b; };
        bool in;
        // Links between the first and the last are covered over their whole length; start and end
        // positions matter on the outer ones alone.
        if (i > 0 && i < n - 1) in = true;
        else if (i > 0) in = before(r->sEnd);
        else if (n == 1) in = beyond(r->sStart) && before(r->sEnd);
        else if (!circuit) in = beyond(r->sStart);
        else if (along ? r->sEnd >= r->sStart : r->sEnd <= r->sStart) in = true;
        else in = beyond(r->sStart) || before(r->sEnd);
        if (in) return true;
    }
    return false;
}

double lcHDM_Density(int n, int nTrucks, int lanes, double len)
{
    if (n <= 0 || lanes <= 0 || len <= 0) return 0;
    // The average weight is an integer division and drops the fraction. Ten vehicles with two
    // trucks give 80 / 10 = 8 and, on two lanes of 500 m, a density of 0.08; with one truck the
    // weight is 7.
    const int w = (7 * n + 5 * nTrucks) / n;
    return n / (lanes * len) * w;
}

bool lcHDM_DensityDue(const tLCHDMState *s, double time, double dt)
{
    // A negative time means never counted. Half a cycle is taken off the second, so the count
    // falls on the nearest cycle and not on the one after it.
    return s->DensityTime < 0 || time - s->DensityTime > 1 - 0.5 * dt;
}

bool lcHDM_LaneUsableLength(double len)
{
    return len > 0.100001;
}

// Finds the first vehicle with enough room ahead of it to move back in, and so the last one to
// pass. With 15 m/s, a time gap of 1.5 s and a car length of 4 m, 49 m are needed. Three vehicles
// too close together with a fourth ahead give -1.
int lcHDM_Platoon(const tLCHDMPar *p, int n, const double sMin[], const double front[], const double vel[],
                  const int isEgo[], int passing)
{
    const double sdtg = p->SafetyDistTimeGap * (passing ? 0.8 : 1);
    for (int k = 0; k < n && k < 3; k++) {
        // Nothing more is known ahead of the last vehicle, so it is accepted without a gap test.
        if (k == n - 1) return k;
        const double gap = sMin[k + 1] - front[k];
        const double need = (isEgo[k] ? 2.5 : 2.0) * vel[k] * sdtg + p->FrontLen + p->RearLen;
        if (need < gap) return k;
        // While passing, a gap that will open within 6 s is good enough: 9 m short and 2 m/s
        // faster ahead take 4.5 s.
        if (passing && vel[k + 1] > vel[k] + 0.001 && (need - gap) / (vel[k + 1] - vel[k]) < 6) return k;
    }
    return -1;
}

// The tests run in a fixed order and the first one that fails supplies both verdict and limit. A
// second oncoming lane rules the maneuver out before anything else and leaves the limit at 0.
int lcHDM_EnvCheck(const tLCHDMIn *in, double dLC, double ovtSpeed, int secondOncomingLane,
                   double passLen, double returnLen, double *limit)
{
    *limit = 0;
    if (secondOncomingLane) return LCEnv_Lanes;
    if (passLen < dLC || returnLen < dLC) {
        *limit = std::min(passLen, returnLen);
        return LCEnv_Length;
    }
    if (in->StopDist != kNone && in->StopDist < dLC) {
        *limit = in->StopDist;
        return LCEnv_Stop;
    }
    if (in->CurveStart != kNone && in->CurveStart < dLC) {
        *limit = in->CurveStart;
        return LCEnv_Curve;
    }
    double low = kNone, lowDist = 0;
    for (int k = 0; k < in->nSpeedLim && k < 3; k++)
        if (in->SpeedLimDist[k] < dLC && in->SpeedLim[k] >= 0 && (low == kNone || in->SpeedLim[k] < low))
            low = in->SpeedLim[k], lowDist = in->SpeedLimDist[k];
    // The lowest sign within dLC counts. For an overtaken vehicle at 20 m/s it must be below 19 to
    // forbid the overtaking.
    if (low != kNone && low < 0.95 * ovtSpeed) {
        *limit = std::max(0.0, lowDist);
        return LCEnv_SpeedLim;
    }
    return LCEnv_Ok;
}

// ---- the cycle ----

int lcHDM_Step(const tLCHDMPar *p, tLCHDMState *s, const tLCHDMIn *in, tTrfLaneChangeIF *io)
{
    // Cleared before the reset branch as well, so requests to the indicator and the merging never
    // outlive the cycle that made them.
    s->IndWrite = s->IndOut = s->MergeClear = 0;
    if (io->Cmd == TrfLC_CmdReset) {
        lcHDM_Reset(p, s);
        return 0;
    }
    io->Target = TrfLC_TrgNone;
    io->Mode = TrfLC_SingleLane;
    // Without a path or a lane result there is nothing to judge: the call succeeds with no target
    // and leaves the state for the next cycle.
    if (io->PathIds[0] < 0 || io->OBL == nullptr) return 0;
    s->LatState = io->LatState;

    Ctx c{*p, *s, *in, *io, {nullptr, nullptr, nullptr}, {}, {}, {}, {}, {}, {}, {0, 0}, io->v, 0, 0, 0,
          {TrfLC_NotSetId, TrfLC_NotSetId, TrfLC_NotSetId}, {}};
    c.vDes = io->vTrg > 0 ? io->vTrg * (io->Cfg != nullptr ? io->Cfg->SpeedFactor : 1) : io->DesrSpd;
    // Stands for a free road: a lane without a leader is given one 1000 m ahead at 100 m/s, so the
    // follow model can be called in the same way.
    for (int i = 0; i < 3; i++) {
        c.GapFront[i] = 1000;
        c.GapRear[i][0] = c.GapRear[i][1] = 1000;
        c.VFront[i] = 100;
    }
    const tObjByLaneOut &o = *io->OBL;
    if (o.nLanes[ObjByLane_ScopeL] > 0) c.lane[LCLaneL] = &o.Lanes[ObjByLane_ScopeL][0];
    if (o.nLanes[ObjByLane_ScopeC] > 0) c.lane[LCLaneC] = &o.Lanes[ObjByLane_ScopeC][0];
    if (o.nLanes[ObjByLane_ScopeR] > 0) c.lane[LCLaneR] = &o.Lanes[ObjByLane_ScopeR][0];

    // cycle start
    s->nLanesReq[0] = s->nLanesReq[1] = 1;
    s->RangeL = s->RangeR = s->RangeC = tTrfLCRange{-10, 10};
    s->CutInId[0] = s->CutInId[1] = TrfLC_NotSetId;
    s->FollowID = TrfLC_NotSetId;
    s->LaneLeft = TrfLC_NotSetId;
    s->CutInAcc[0] = s->CutInAcc[1] = kNoAcc;
    s->CutInCap = kNone;
    // while merging at a path overlap its request decides the indicator
    if (in->MergeIndicator != 0) s->IndWrite = 1, s->IndOut = 0;

    // lanes beside
    const bool rh = p->PathMode == -1;
    s->OncomingBeside = s->OwnLaneInDir = 0;
    lcHDM_LanesBeside(&o, s->LaneBeside);
    s->LeftUsable = s->LaneBeside[0];
    s->RightUsable = s->LaneBeside[1];
    if (laneUsable(c.lane[LCLaneL]) && c.lane[LCLaneL]->InDrvDir <= 0 && rh) s->OncomingBeside = 1;
    if (laneUsable(c.lane[LCLaneR]) && c.lane[LCLaneR]->InDrvDir <= 0 && !rh) s->OncomingBeside = 1;
    const tObjByLaneLaneOut *own = c.lane[LCLaneC];
    if (own != nullptr && own->DrvOn) {
        // OnOncomingLane changes only on a drivable own lane. Elsewhere, as between two lane
        // records, it keeps its last value so that a passing is not mistaken for finished.
        if (own->InDrvDir >= 0) {
            s->OwnLaneInDir = 1;
            s->OnOncomingLane = 0;
        } else {
            s->OncomingBeside = s->OnOncomingLane = 1;
            const tObjByLaneLaneOut *side = c.lane[rh ? LCLaneR : LCLaneL];
            if (laneUsable(side)) s->OwnLaneInDir = 1;
        }
    }
    // A lane beside in the own direction rules out overtaking on the oncoming lane; the multi-lane
    // evaluation is meant for that case.
    if (!s->OnOncomingLane && (s->LeftUsable || s->RightUsable)) s->OncomingBeside = 0;
    if (in->Strat.Valid) {
        // a neighbour on a junction or closed to traffic is no lane to change to, whatever its
        // record says
        s->LeftUsable = s->LeftUsable && in->Strat.Avail[LCLaneL];
        s->RightUsable = s->RightUsable && in->Strat.Avail[LCLaneR];
    }

    // which evaluation
    bool overtaking = false;
    const bool multi = p->Mode[0] && own != nullptr && own->InDrvDir > 0 && (s->LeftUsable || s->RightUsable) &&
                       (in->SpeedType == 1 || in->SpeedType == 2 || in->SpeedType == 4);
    if (multi) {
        // Entered with more than 100 m of usable lane and no mandatory change pending on it. The
        // path is stored to tell later whether the object has moved on when the lanes end.
        if (s->FollowMode == TrfLC_SingleLane && in->Strat.Valid && in->Strat.Len[LCLaneC] > 100 &&
            (in->Strat.Mark[LCLaneC] >= 0 || !in->Strat.Mandatory)) {
            s->FollowMode = TrfLC_MultiLane;
            s->StratStartPath = in->OwnPathId;
        }
        if (s->FollowMode == TrfLC_MultiLane) s->MergeClear = 1; // the lanes are chosen here now
        if (s->FollowMode == TrfLC_MultiLane && io->LatState <= LCLat_Moving) multiLane(c);
    } else if (p->Mode[1] && s->OncomingBeside && s->OwnLaneInDir && (in->SpeedType == 1 || in->SpeedType == 2)) {
        overtaking = true;
        singleLane(c);
    }
    if (!multi && s->FollowMode == TrfLC_MultiLane && io->LatState != LCLat_Moving) {
        if (in->OwnPathId == s->StratStartPath) {
            s->FollowMode = TrfLC_SingleLane;
            // More than 0.25 m beside the path the object is sent back to its route; closer than
            // that it simply has no target.
            s->Target = std::fabs(io->tPath) > 0.25 ? TrfLC_TrgBackToRoute : TrfLC_TrgNone;
        } else {
            s->Target = TrfLC_TrgNone;
        }
    }

    // duration and passing flags
    if (io->LatState != LCLat_Moving && !(overtaking && s->Target != TrfLC_TrgNone))
        s->Duration = s->FollowMode == TrfLC_MultiLane ? p->LCDuration : p->LCDuration09;
    if (io->LatState == LCLat_Start) {
        // The start of a change from the own lane opens a passing if the overtaking was evaluated;
        // a start on the oncoming lane is the return.
        if (!s->OnOncomingLane) s->CurrentlyPassing = s->StartedOwnLane = overtaking ? 1 : s->CurrentlyPassing;
        else s->Returning = 1;
    }
    if (io->LatState >= LCLat_Done) {
        // (the overtaking's evaluation of this cycle keeps the vehicle it follows into its lane)
        if (!overtaking) s->FollowID = TrfLC_NotSetId;
        // A finished or undone change leaves no trace of its decision: counters, target and route
        // pressure start again, or the next cycle would repeat the change at once.
        s->CntL = s->CntR = 0;
        s->LaneLeftPath = -1;
        s->Target = s->TrgSign = 0;
        for (double &a : s->StratAcc) a = kNoAcc;
        s->MandFlags = 0;
        // the change is over (or undone): no side is signalled any more
        s->IndWrite = 1, s->IndOut = 0;
        s->MergeClear = 1;
        // The passing ends when the object has arrived on a lane of its own direction, or when a
        // change begun there was undone. After reaching the oncoming lane it goes on.
        if ((io->LatState == LCLat_Done && !s->OnOncomingLane) ||
            (io->LatState != LCLat_Done && s->StartedOwnLane))
            s->CurrentlyPassing = 0;
        s->StartedOwnLane = s->Returning = 0;
        // The emergency clock is cleared here, so the next overtaking gets its full default
        // budget.
        if (!s->CurrentlyPassing) s->GainDist = s->OvtSpeed = kNone, s->EmergClock = kNone;
    }

    // plausibility
    if (io->LatState != LCLat_Moving) {
        // Below 5 km/h a change that has not started is dropped, because the object hardly moves
        // sideways.
        if (io->v < k5kmh) s->Target = TrfLC_TrgNone;
        if (s->FollowMode == TrfLC_MultiLane && ((s->Target == TrfLC_TrgLeft && !s->LeftUsable) ||
                                                 (s->Target == TrfLC_TrgRight && !s->RightUsable)))
            s->Target = TrfLC_TrgNone;
    }
    if (s->Target != TrfLC_TrgNone) io->GapFactor = io->GapFactor == kNone ? 0.5 : io->GapFactor;
    else s->DecisionStamp = in->Time;
    s->TrgSign = s->Target > 0 ? 1 : s->Target < 0 ? -1 : 0;

    // outputs
    io->RangeOrigRoute = std::clamp(s->PathCompleteRangeOrigRoute, 400.0, 800.0);
    io->RangeCurRoute = overtaking ? std::clamp(s->PathCompleteRangeCurRoute, 0.0, 1000.0) : 0;
    io->Target = s->Target;
    io->Duration = s->Duration;
    // Held in the later states of a change, so that it is reported to its end in the mode in which
    // it began.
    if (io->LatState <= LCLat_OnLane) s->LatchedMode = s->FollowMode;
    io->Mode = s->LatchedMode;
    io->LeaderIds[0] = s->CutInId[0];
    io->LeaderIds[1] = s->CutInId[1];
    io->LeaderIds[2] = s->FollowID;
    io->LaneLeft = s->LaneLeft;
    io->nLanesReq[0] = s->nLanesReq[0];
    io->nLanesReq[1] = s->nLanesReq[1];
    io->RangeL = s->RangeL;
    io->RangeR = s->RangeR;
    io->RangeC = s->RangeC;
    for (int i = 0; i < 3; i++) {
        const tObjByLaneLaneOut *l = c.lane[i];
        // Takes the first entry of each lane unfiltered, reversing or overlapping vehicles
        // included; 0 also stands for an empty or absent lane.
        s->FrontDist[i] = l != nullptr && l->nObjF > 0 ? l->ObjF[0].sMin : 0;
    }
    return 0;
}
