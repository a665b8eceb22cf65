// Driver-model library: the lateral tasks of the reaction to traffic, here the overtaking of the
// object followed: the decision with its refusal codes, the pull-out, the passing, the return
// and the aborts, with the course-offset target and the speed offset they set. The step works
// on its own records (parameters, state, inputs, orders); the public functions gather them from
// the driver object and write them back. Cycle thread, accepted steps, after the following
// controller; nothing here allocates.
#include "driver/qordrv/qordriver_Internal.h"

#include "core/num/Vec3.h"

#include <algorithm>
#include <cmath>

namespace {

// ---- the step's helpers: each reads only its arguments ----

// "clear": no oncoming object, and the speed offsets decay.
void clearOffsets(tQORDrvOvtState &s, tQORDrvOvtOut &out, double dt)
{
    double &S = out.SDVOffset;
    S = s.dvOvertake = std::max(0.0, S - 0.5 * dt);
}

bool belowQuarter(const tQORDrvOvtIn &in) { return in.SDCOffset_f < 0.25 * in.LaneOffset; }

void endTask(tQORDrvOvtState &s, tQORDrvOvtOut &out)
{
    s.Task = LatNone;
    out.SDCOffset_trgt = 0;
    out.OffRate = 1;
}

// Back to the own lane; the task ends once there.
void returnToLane(const tQORDrvOvtIn &in, tQORDrvOvtState &s, tQORDrvOvtOut &out, bool zeroDv)
{
    out.SDCOffset_trgt = 0;
    out.OffRate = 1;
    if (in.SDCOffset_f < 0.01) {
        s.Task = LatNone;
        if (zeroDv) s.dvOvertake = 0;
    }
}

// The margin for meeting the oncoming object within the overtaking (refusal LatNoOncoming).
double oncomingMargin(const tQORDrvOvtState &s, const tQORDrvOvtIn &in)
{
    const tQORDrvTrfTrg &onc = in.Trg[QORDrv_TrfONC];
    return (in.v + onc.dSpeed) * s.tOvertake + onc.dDist - s.sOvertake;
}

// The speed offset of the overtaking, after the phase transitions.
void updateDvOvertake(const tQORDrvOvtPar &p, tQORDrvOvtState &s, const tQORDrvOvtIn &in,
                      const tQORDrvTrfTrg &tg, double dt)
{
    const int ph = s.Task;
    const double v = in.v, kc = in.c;
    const double aA = fabs(in.axAmax), aB = fabs(in.axBmax);
    double &x = s.dvOvertake;
    if (ph == LatAbortReturn || ph == LatBackBehind || ph == LatExitWait || ph == LatExitReturn) return;
    if (ph == LatAbortBrake || ph == LatAbortBrakeFull) {
        x = 0;
        return;
    }
    if (ph == LatAbortRaised) {
        x = 9.99;
        return;
    }
    if (v > 20 * num::Kmh2Ms && in.SDCOffset_f > 0.5 * in.LaneOffset) {
        x = std::min(s.dvOT, x + (1 - kc) * dt);
    } else if (v > 20 * num::Kmh2Ms && tg.Trg_Dtct && tg.dDist < p.Traffic.DistMin) {
        x = std::max(-20 * num::Kmh2Ms, x - aB * dt);
    } else if (x < 0) {
        x = std::min(0.0, x + aA * std::max({0.1, -10 * kc, kc}) * dt);
    } else {
        x = std::max(0.0, x - aB * std::max(0.1, kc) * dt);
    }
}

// Planning speed of a lane change: the vehicle's, or during no longitudinal task the mean with
// the smaller predicted speed, plus the speed gain sought.
double planningSpeed(const tQORDrvOvtState &s, const tQORDrvOvtIn &in)
{
    const double v = in.v;
    return (in.Task_lod > LodNone ? v : (v + std::min(in.vPro, in.vx_l_Pro)) / 2) + s.dvOT;
}

// Lane-change duration and length from the planning speed.
void laneChangeBasic(tQORDrvOvtState &s, const tQORDrvOvtIn &in)
{
    const double vr = std::max(25 * num::Kmh2Ms, planningSpeed(s, in));
    const double ay = std::max(1.0, in.aymax);
    const double aLC = 0.2 * ay, aLCmax = 0.8 * ay, half = std::max(0.0, in.LaneOffset) / 2;
    // a half-cosine lateral motion over the lane offset with its peak acceleration at the limit
    s.tLaneChange = M_PI * sqrt(half / aLC);
    s.sLaneChange = s.tLaneChange * vr;
    s.tLCFast = M_PI * sqrt(half / aLCmax);
    s.sLCFast = s.tLCFast * vr;
}

// The lane-change and overtaking times and lengths of the present phase.
void laneChangeTimes(const tQORDrvOvtPar &p, tQORDrvOvtState &s, const tQORDrvOvtIn &in)
{
    const tQORDrvTrfTrg &tg = in.Trg[in.iCur];
    const double v = in.v;
    const double vp = planningSpeed(s, in);
    const double dv = vp - in.vObs, vr = std::max(25 * num::Kmh2Ms, vp);
    laneChangeBasic(s, in);
    double tLC = s.tLaneChange;
    const double rate = p.Traffic.Overtake.Rate;
    if (rate <= 1) tLC *= 2 - rate;
    if (in.LaneOffset > 0.001) tLC = std::max(tLC, v >= 1 ? 2 * in.LaneOffset / v : 2 * in.LaneOffset);
    s.tLaneChange = tLC;
    const int ph = s.Task;
    double tO;
    if (dv <= 1) {
        tO = 2 * tLC;
        if (ph <= LatOutNoTarget) tO += std::min(tLC, std::max(0.0, -dv / std::max(0.5, in.axAmax)));
    } else {
        if (ph <= LatNone) tO = 2 * tLC;
        else tO = tg.dDist <= 0 ? 2 * tLC : std::min(tLC, tg.dDist / dv) + tLC;
        if (ph <= LatOutNoTarget) tO += std::min(tLC, std::max(0.0, tg.dLength / dv));
    }
    s.tOvertake = tO;
    s.sOvertake = tO * vr;
}

// The distance needed to overtake the target t.
double overtakeDistance(const tQORDrvOvtPar &p, const tQORDrvOvtState &s, const tQORDrvOvtIn &in,
                        const tQORDrvTrfTrg &t)
{
    const double v = in.v;
    const double vo = (std::min(in.vx_l_Pro, in.vPro) + v) / 2 + s.dvOT;
    const double cv = fabs(vo - (v + t.dSpeed)), e = t.dDist + t.dLength;
    return (2 * s.tLaneChange + (cv < 1 ? e : e / cv) + p.Traffic.TimeGapMin) * std::max(20 * num::Kmh2Ms, vo);
}

// The speed offset of the profile from the overtaking's.
double setSDVOffset(tQORDrvOvtState &s, const tQORDrvOvtIn &in, tQORDrvOvtOut &out, double dt)
{
    double &S = out.SDVOffset;
    if (in.Task_lod >= LodBrakeApproach && S > 0) return S;
    if (in.ONGused) S = s.dvOvertake = std::max(0.0, S - 0.5 * dt);
    else S = s.dvOvertake;
    return S;
}

// The route's lane changes within the distance, asked every 20 m beyond what was asked before.
int routeCheck(tQORDrvOvtState &s, const tQORDrvOvtIn &in, double distance)
{
    const tQORDrvOvtCourse &C = in.Course;
    if (!C.RouteLaneChange) return 0;
    distance = std::max(100.0, 1.2 * distance);
    const double sv = in.sAct, s0 = std::max(sv, s.sRouteChecked);
    const int n = (int)ceil((distance + sv - s0) / 20);
    for (int i = 0; i <= n; i++) {
        const double si = s0 + 20 * i;
        if (si <= s.sRouteChecked && i > 0) continue;
        if (s.RouteRes != 0 && fabs(si - s.sRouteHit) < 20) return s.RouteRes;
        int r = C.RouteLaneChange(C.ctx, si, si - sv);
        if (r != 0) {
            s.RouteRes = r;
            s.sRouteHit = si;
            return r;
        }
        s.sRouteChecked = si;
    }
    s.RouteRes = 0;
    return 0;
}

// The lane state and the distance to the lane's end belong to a group's first lane: a role's lane
// further out in a group (the picture centres on the car's lane, so while the car is beside its
// path two roles can share a group) has neither.
int roleGroup(const tQORDrvOvtIn &in, int role)
{
    return role == 0 ? in.LaneL : role == 1 ? in.LaneM : in.LaneR;
}
bool roleEnds(const tQORDrvOvtIn &in, int role)
{
    return in.Picture->LaneState[roleGroup(in, role)] == -2 && in.LaneIdx[role] == 0;
}
double roleEndDist(const tQORDrvOvtIn &in, int role) { return in.Picture->LaneDist[roleGroup(in, role)]; }

// Whether the overtaking lane ends in a way that forbids overtaking.
int deadEndOnOvertakingLane(const tQORDrvOvtIn &in)
{
    const tQORDrvObjByLane &O = *in.Picture;
    if (!roleEnds(in, 0) || O.dLanes == -99999) return 0;
    if (!roleEnds(in, 1)) return 1;
    const bool together = fabs(roleEndDist(in, 0) - roleEndDist(in, 1)) <= 0.01;
    if (O.dLanes == 0) return together ? 0 : 1;
    if (abs(O.dLanes) > 1) return 1;
    if (!roleEnds(in, 2)) return 1;
    if (!together) return 1;
    return fabs(roleEndDist(in, 2) - roleEndDist(in, 1)) > 0.01 ? 1 : 0;
}

// Whether the vehicle must now move towards an exit or away from an ending lane.
int exitAhead(const tQORDrvOvtPar &p, tQORDrvOvtState &s, const tQORDrvOvtIn &in)
{
    const tQORDrvObjByLane &O = *in.Picture;
    const auto &TP = p.Traffic;
    if (!roleEnds(in, 1) || O.dLanes == -99999 || O.dLanes == 0) return 0;
    const bool otherEnds = roleEnds(in, 2);
    const bool together = otherEnds && fabs(roleEndDist(in, 2) - roleEndDist(in, 1)) <= 0.01;
    int n = abs(O.dLanes);
    if (n == 1 && together) return 0;
    if (n > 1 && !otherEnds) n--;
    s.DeadEnd_dLanes = n;
    s.DeadEnd_s = roleEndDist(in, 1) / n;
    const double v = in.v;
    const tQORDrvTrfTrg &f = in.Trg[QORDrv_TrfNOF], &r = in.Trg[QORDrv_TrfNOR];
    if (!f.Trg_Dtct) return 1;
    if (f.dSpeed >= 0) {
        if (!r.Trg_Dtct || r.dSpeed < 0) return 1;
        return fabs(r.dDist) >= TP.TimeGapMin * std::max(20 * num::Kmh2Ms, v + r.dSpeed) ? 1 : 0;
    }
    const double g = f.dSpeed, h = f.dDist, L = f.dLength;
    const double need = ((fabs(g) < 1 ? h + L : (h + L) / fabs(g)) + s.tLCFast + TP.TimeGapMin) *
                        std::max(20 * num::Kmh2Ms, v);
    if (h < 0.25 * (g + v) * TP.TimeGapMin && s.DeadEnd_s > 2 * s.sLaneChange) return 0;
    return s.DeadEnd_s <= need ? 1 : 0;
}

} // namespace

// (parameters, state, what the step sees) => the lateral task, the course-offset target and the
// longitudinal orders in out. The perception of the oncoming object is asked anew through the
// course record; what it answers is seen by the rest of the step.
void qorDrv_OvertakeStep(const tQORDrvOvtPar &p, tQORDrvOvtState &s, const tQORDrvOvtIn &given,
                         tQORDrvOvtOut &out, double dt)
{
    tQORDrvOvtIn in = given; // the oncoming object seen anew and the followed one passed land here
    const auto &TP = p.Traffic;
    int &ph = s.Task;
    const double v = in.v, t = in.t;
    double &S = out.SDVOffset;
    tQORDrvTrfTrg &fol = in.Trg[QORDrv_TrfFOL], &onc = in.Trg[QORDrv_TrfONC], &rec = in.Trg[QORDrv_TrfREC];
    const tQORDrvTrfTrg &ong = in.Trg[QORDrv_TrfONG];
    const tQORDrvTrfTrg &tg = in.Trg[in.iCur];
    const double rate = TP.Overtake.Rate;
    const double offset = in.SDCOffset_f;

    // the offset target returns to the own lane unless a phase holds it out
    if (ph != LatPassing && ph != LatMoveOut && ph != LatExitWait && s.LaneChange0 == Change0None) {
        out.SDCOffset_trgt = 0;
        out.OffRate = 1;
    }
    if (S > 0) S = std::max(0.0, S - 0.1 * dt);
    // the gate
    if (!in.Overtake) {
        if (ph > LatNone && !in.LiteLat) returnToLane(in, s, out, false);
        else if (ph <= LatNone) ph = LatNone;
        if (ph <= LatNone) clearOffsets(s, out, dt);
        return;
    }
    if (in.LiteLat) {
        ph = LatNone;
        clearOffsets(s, out, dt);
        return;
    }
    if (ph <= LatNone && in.inDrvDir == 0) clearOffsets(s, out, dt);
    // the route's own lane change goes first
    if (in.RouteLC_n != 0) return;
    // nothing to overtake
    if (!tg.Trg_Dtct && ph <= LatNone) {
        ph = LatNone;
        clearOffsets(s, out, dt);
        // a slow ongoing object on the overtaking side is not passed on the inner side by more
        // than the allowed difference
        if (ong.Trg_Dtct && in.inDrvDir == 1 && in.vOngoing <= TP.Ongoing.FollowVelThresh &&
            (s.LaneChange0 == Change0Considered || s.ONG_Overtake)) {
            s.LaneChange0 = Change0None;
            s.ONG_Overtake = 1;
            s.Vel = in.vOngoing + TP.Ongoing.OvertakeVelDiff;
            out.Speed = std::min(out.Speed, s.Vel);
        }
        return;
    }
    // the oncoming object and the lane-change times
    if (tg.Trg_Dtct) in.Course.SeeOncoming(in.Course.ctx, &onc, &in.LaneOffset);
    laneChangeTimes(p, s, in);

    // the decision
    const tQORDrvTrfLane *ot = in.OTLane, *own = in.OwnLane;
    bool ended = false;
    auto refuse = [&](tQORDrvLatTask code) { ph = code; };
    const bool following = in.Task_lod > LodNone && (in.Task_lod != LodFollow || in.LiteLongMode != LongCtrlProfile);
    // only an object in the own lane is overtaken (an ongoing one followed is not)
    if (ph <= LatNone && tg.Trg_Dtct && fol.Trg_Dtct && t > 1 && in.sAct > s.sRefused && following &&
        !((rate <= 1 ? 1 - rate : 0) * in.deltads >= 10)) {
        s.dvOT = std::max(0.0, TP.Overtake.dSpeedMin - std::max(0.0, v - in.vObs));
        const bool hold = t < s.tStartHold;
        if (!hold) ph = LatDecided;
        const double courseLeft = in.Course.Left;
        const double vReach = in.Course.ReachableSpeed(in.Course.ctx);
        if (!ot) {
            refuse(LatNoLane);
            ended = true;
        } else if (vReach < v + tg.dSpeed + s.dvOT) {
            refuse(LatNoSpeedGain);
            ended = true;
        } else if (courseLeft > s.sOvertake &&
                   (std::min(ot->LengthFront, own ? own->LengthFront : 0) < std::max(100.0, s.sOvertake) ||
                    ot->Width < 1.5 * p.VhclWidth)) {
            refuse(LatNoShortLane);
            ended = true;
        } else if (routeCheck(s, in, s.sLaneChange) != 0) {
            refuse(LatNoRoute);
            ended = true;
        }
        if (!ended && ph == LatDecided) {
            if (ot->Width < 1.5 * p.VhclWidth) refuse(LatNoNarrow);
            const double g0 = std::max(TP.DistMin, in.DesrDistMin / 2);
            s.gs = std::max(1.1 * in.LaneOffset, std::min(g0, fol.dDist - g0 / 2));
            s.sPullOut = fol.dDist - s.gs;
            if (s.sPullOut > s.sLaneChange) {
                refuse(LatNoTooFar);
                if (s.dvOvertake < 0) s.dvOvertake += out.Accel * dt;
                setSDVOffset(s, in, out, dt);
            } else if (s.LastState != LatBackBehind && v + tg.dSpeed > 5 * num::Kmh2Ms && tg.dSpeed < 1 &&
                       belowQuarter(in) && s.sPullOut < in.DesrDistMin && s.sPullOut < 0.5 * s.sLCFast) {
                refuse(LatNoSlowNear);
                s.dvOvertake = std::max(-v, s.dvOvertake - 0.5 * dt);
                setSDVOffset(s, in, out, dt);
            }
            if (tg.NoOvTa) refuse(LatNoLeaving);
            if (s.LastState != LatBackBehind && fol.dSpeed > 1.1 * s.dvOT) refuse(LatNoFaster);
        }
        if (!ended && deadEndOnOvertakingLane(in) &&
            std::max(overtakeDistance(p, s, in, tg), s.sOvertake) >= 0.9 * in.Picture->LaneDist[in.LaneL])
            refuse(LatNoLaneEnds);
        if (ended || ph < LatNone) {
            if (ph == LatNoOncoming || ph == LatNoRear || ph == LatNoOngoing) S = s.dvOvertake = 0;
            s.LastState = ph;
            s.tLastState = t;
            return;
        }
    }
    if (ph <= LatNone) {
        if (ph == LatNone && t - s.tLastState > 1) s.LastState = LatNone;
        return;
    }

    // the moment of pulling out
    if (ph == LatDecided) {
        const bool due = s.tWait < -98 || s.tWait - t < 0.1;
        if (due && (in.vObs <= 5 * num::Kmh2Ms || in.c <= 0.9 || s.LastState == LatReturning || in.daObs <= -0.1 ||
                    fol.dSpeed <= -0.5)) {
            s.tWait = -99;
        } else {
            if (s.tWait < -98 || s.tWait <= t) s.tWait = t + 5;
            if (s.tWait - t > 4 && in.daObs > 0 && fol.dSpeed > 0) {
                ph = LatNoAccelAway;
                s.dvOvertake = std::max(-(v - p.vIdle), s.dvOvertake - fabs(in.axBmax) * dt);
                s.LastState = ph;
                s.tLastState = t;
                return;
            }
        }
        // course end
        const double courseLeft = in.Course.Left;
        if (v + tg.dSpeed > 5 * num::Kmh2Ms && courseLeft < s.sOvertake && belowQuarter(in)) {
            ph = LatNoCourseEnd;
            s.LastState = ph;
            s.tLastState = t;
            return;
        }
        // the road ahead: curves and turns within reach
        if (v > 10 * num::Kmh2Ms && in.ActPathId == 0 && tg.dDist > in.DesrDistMin && belowQuarter(in) &&
            in.Course.Geometry) {
            int i0 = 0, i1 = 0;
            const double h0 = in.Course.Heading(in.Course.ctx, in.sAct, &i0);
            for (int i = 10; i >= 1; i--) {
                const double dd = std::min(1000.0, 0.2 * i * s.sOvertake * (rate <= 1 ? 2 - rate : 1));
                if (dd > in.PathLength) continue;
                int idx = 0;
                const double k = in.Course.Curvature(in.Course.ctx, in.sAct + dd, &idx);
                const double vC = sqrt(0.8 * std::max(1.0, in.aymax) / std::max(1e-6, fabs(k)));
                int code = LatNone;
                if (vC < v + s.dvOT) code = LatNoCurve;
                const double h1 = in.Course.Heading(in.Course.ctx, in.sAct + dd, &i1);
                if (fabs(sin(h0 - h1)) > (0.5 * rate + 0.5) * 0.866) code = LatNoHeading;
                if (code) {
                    ph = code;
                    s.sRefused = in.sAct + dd;
                    out.SDCOffset_trgt = 0;
                    out.OffRate = 2;
                    s.LastState = ph;
                    s.tLastState = t;
                    return;
                }
            }
        }
        // traffic
        int code = LatNone;
        if (onc.Trg_Dtct && oncomingMargin(s, in) < 0 && belowQuarter(in)) {
            code = LatNoOncoming;
            if (in.inDrvDir == -1) s.OncLatch = 1;
        }
        if (!code && rec.Trg_Dtct && -rec.dDist - TP.TimeGapMax * rec.dSpeed - TP.DistMin < 0 &&
            belowQuarter(in))
            code = LatNoRear;
        if (!code && ong.Trg_Dtct && fol.Trg_Dtct && ong.dDist < fol.dDist && belowQuarter(in))
            code = LatNoOngoing;
        if (s.OncLatch) {
            if (!onc.Trg_Dtct && !onc.Trg_Psd) s.OncLatch = 0;
            else code = LatNoOncoming;
        }
        if (code) {
            ph = code;
            S = s.dvOvertake = 0;
            s.LastState = ph;
            s.tLastState = t;
            return;
        }
    } else {
        s.tWait = -99;
    }

    // speed offset and pull-out
    if (in.ONGused) S = s.dvOvertake = std::max(0.0, S - 0.5 * dt);
    else if (in.Task_lod < LodBrakeApproach || S <= 0) S = s.dvOvertake;
    if (ph >= LatDecided && ph <= LatOutNoTarget) {
        if (fol.Trg_Dtct || in.ONGused) {
            const double rem = fol.dDist - s.gs;
            if (ph == LatDecided && in.Task_lod <= LodOrderSpeed && v > 50 * num::Kmh2Ms &&
                s.LastState != LatNoSlowNear && rem > 1.25 * s.sPullOut) {
                S = s.dvOvertake = 0;
                ph = LatNoLongApproach;
            }
            if (rem > 0 && rem < 10) {
                const double po = std::max(1.0, s.sPullOut);
                const double f = rem / po;
                double g = f < 0 ? 1 : (f > 1 ? 0 : 1 - f * f);
                if (v + fol.dSpeed < 10 * num::Kmh2Ms || -fol.dSpeed > 30 * num::Kmh2Ms)
                    g *= std::min(2.0, 1 + std::max(0.0, -0.1 * fol.dSpeed));
                out.SDCOffset_trgt = in.LaneOffset;
                out.OffRate = 1 + std::clamp((1 - offset / std::max(1e-6, in.LaneOffset)) * g, 0.0, 1.0);
            } else {
                out.SDCOffset_trgt = in.LaneOffset;
                out.OffRate = 1;
            }
        } else {
            returnToLane(in, s, out, false);
        }
    }
    // oncoming traffic while pulling out
    if (ph >= LatDecided && ph <= LatOutNoTarget && onc.Trg_Dtct && onc.dDist > 0) {
        const double m = in.inDrvDir == -1 ? oncomingMargin(s, in) : onc.dDist - tg.dDist;
        if (m < 0) {
            ph = tg.Trg_Dtct && tg.dDist < s.gs ? LatMoveOut : LatAbortBehind;
            laneChangeTimes(p, s, in);
            if (in.StopTask != StopNone || in.Task_lod >= LodStandStill) ph = LatAbort;
        }
    }
    // stop orders
    if (in.StopTask != StopNone || in.Task_lod >= LodStandStill ||
        (in.StopDist > 0 && in.StopDist < std::max(200.0, s.sOvertake))) {
        if (ph == LatDecided || ph == LatPullOutNear) endTask(s, out);
        else if ((ph == LatOutNoTarget || ph == LatPassing) && !in.ONGused) ph = LatAbortBehind;
        else if (ph == LatReturning) ph = LatMoveOut;
        else if (ph == LatAbortBehind || ph == LatMoveOut) ph = LatAbort;
    }
    // phase transitions
    const double full = in.LaneOffset - 0.01;
    if (ph == LatDecided && tg.Trg_Dtct && tg.dDist < 1) ph = LatPullOutNear;
    if (ph == LatDecided || ph == LatPullOutNear) {
        if (offset > full) ph = ph == LatDecided ? (tg.Trg_Dtct ? LatPassing : LatOutNoTarget) : LatPassing;
        else if (tg.Trg_Dtct && tg.dDist < s.gs) ph = LatPassing;
    } else if (ph == LatOutNoTarget && tg.Trg_Dtct) {
        ph = LatPassing;
    }
    if ((ph == LatPassing || ph == LatMoveOut) && (fol.Trg_Psd == 1 || !fol.Trg_Dtct)) {
        laneChangeTimes(p, s, in);
        if (routeCheck(s, in, s.sLaneChange) < 0) ph = LatPassing;
        else ph = exitAhead(p, s, in) ? LatExitReturn : LatReturning;
        fol.Trg_Psd = 0;
        out.PassedTaken = 1;
    } else if (ph == LatPassing) {
        out.SDCOffset_trgt = in.LaneOffset;
        out.OffRate = 1;
    }
    if (ph == LatReturning) {
        returnToLane(in, s, out, false);
    } else if (ph == LatAbortBehind) {
        returnToLane(in, s, out, false);
    } else if (ph == LatMoveOut) {
        out.OffRate = std::clamp((tg.dDist - s.gs) / std::max(1e-6, s.gs), 1.0, 2.0);
        out.SDCOffset_trgt = in.LaneOffset;
        if (offset >= full) ph = LatPassing;
    }
    updateDvOvertake(p, s, in, tg, dt);
    // a second look at the oncoming traffic
    if (ph >= LatDecided && ph <= LatMoveOut && onc.Trg_Dtct && in.ActPathId == 0) {
        laneChangeTimes(p, s, in);
        if (onc.dDist > 10 &&
            onc.dSpeed * s.tOvertake + onc.dDist - s.sOvertake - tg.dLength - p.VhclLength < 0)
            ph = LatAbort;
    }
    if (!onc.Trg_Dtct &&
        (ph == LatPullOutNear || ph == LatOutNoTarget || ph == LatPassing || ph == LatMoveOut) &&
        exitAhead(p, s, in))
        ph = LatExitWait;
    // aborts, resolved at once
    if (ph >= LatAbort && ph <= LatAbortReturnFree) {
        if (!tg.Trg_Dtct) {
            ph = onc.Trg_Dtct ? LatAbortReturn : LatAbortReturnFree;
        } else if (!onc.Trg_Dtct) {
            ph = LatAbortReturn;
        } else if (tg.dDist - TP.DistMin > 0) {
            const double A = fabs(in.axBmax);
            if (ph == LatAbortBrakeFull || tg.dDist <= tg.dSpeed * tg.dSpeed / (2 * std::max(1.0, A))) {
                ph = LatAbortBrakeFull;
                out.Decel = A;
            } else {
                ph = LatAbortBrake;
                out.Decel = std::min(A, tg.dSpeed * tg.dSpeed / std::max(1.0, tg.dDist - TP.DistMin));
            }
            out.Accel = 0;
            out.Accel_active = 1;
            out.DriveMode = DriveDecel;
            s.dvOvertake = 0;
            out.Speed = v - out.Decel * in.tPreviewBra;
            s.tStartHold = t + 0.5;
        } else {
            ph = LatAbortRaised;
        }
        if (ph != LatAbortRaised) returnToLane(in, s, out, ph != LatAbortReturn);
    }
    if (ph == LatAbortRaised) {
        s.dvOvertake = 9.99;
        out.SDCOffset_trgt = 0;
        out.OffRate = 1;
        if (offset < 0.01) {
            ph = LatNone;
            s.dvOvertake = 0;
        }
    }
    // the exit or the end of the own lane ahead: a gap on the other side, then back
    if (ph == LatExitWait) {
        const tQORDrvTrfTrg &f = in.Trg[QORDrv_TrfNOF], &r = in.Trg[QORDrv_TrfNOR];
        s.DeadEnd_s = in.Picture->LaneDist[in.LaneM] / std::max(1, s.DeadEnd_dLanes);
        if (offset < 0.01) {
            ph = LatNone;
        } else if (f.Trg_Dtct && r.Trg_Dtct && f.ObjId == r.ObjId && f.dSpeed > 0 &&
                   s.DeadEnd_s >= 1.5 * s.sLaneChange) {
            ph = LatPassing;
        } else if (!f.Trg_Dtct || (f.dDist >= in.DesrDistMin && f.dSpeed >= -1 * num::Kmh2Ms) ||
                   s.DeadEnd_s <= 1.2 * s.sLaneChange) {
            const bool closing = (r.Trg_Dtct || s.DeadEnd_s > 3 * s.sLaneChange) &&
                                 (r.dSpeed > 0 || -r.dDist < fabs(p.Drv2CarEndRear) + p.VhclLength) &&
                                 -r.dDist < TP.TimeGapMin * std::max(20 * num::Kmh2Ms, v + r.dSpeed) &&
                                 s.DeadEnd_s > 1.1 * s.sLaneChange;
            if (!closing) ph = LatExitReturn;
        } else if (f.Trg_Dtct && f.ObjId != tg.ObjId && f.dDist < tg.dDist + in.DesrDistMin &&
                   f.dSpeed < tg.dSpeed) {
            fol = f; // the slower one on the other side is followed now
            out.FollowOther = 1;
        }
        if (ph == LatExitWait) {
            out.SDCOffset_trgt = in.LaneOffset;
            out.OffRate = 1;
        }
    }
    if (ph == LatExitReturn) {
        s.DeadEnd_s = in.Picture->LaneDist[in.LaneM] / std::max(1, s.DeadEnd_dLanes);
        returnToLane(in, s, out, false);
    }
    // every state but none and decided is remembered
    if (ph != LatNone && ph != LatDecided) {
        s.LastState = ph;
        s.tLastState = t;
    }
}

// ---- the public functions: the driver object gathered into the step's records ----

namespace {

double reachableSpeed(void *ctx)
{
    auto *d = static_cast<tQORDrv *>(ctx);
    const tQORDrvLong &L = d->Long;
    double vReach = 0, aReach = 0, dev = 0;
    int idx = 0;
    QORDrv_LongDynZuord(&d->Dr, &idx, L.tPreview_corr, L.sPreview, L.vx_l_Pro, 0, &vReach, &aReach, &dev);
    return vReach;
}

double courseHeading(void *ctx, double s, int *hint)
{
    auto *d = static_cast<tQORDrv *>(ctx);
    return QORDrv_GetAng_SDC(&d->Dr, s, qorDrv_CourseSeg(d->Road, s, hint), 0);
}

double courseCurvature(void *ctx, double s, int *hint)
{
    return QORDrv_SDCGetCurv(static_cast<tQORDrv *>(ctx)->Road, hint, s, 0);
}

int routeLaneChange(void *ctx, double s, double ds)
{
    tQORDrvRoad *road = static_cast<tQORDrv *>(ctx)->Road;
    double pos[3] = {0, 0, 0}, nx, ny, off = 0;
    int idx = 0;
    QORDrv_SDCGetXY(road, s, &idx, &pos[0], &pos[1], &nx, &ny, 0);
    return road->DetectLC(ds, pos, &off);
}

void seeOncoming(void *ctx, tQORDrvTrfTrg *oncoming, double *laneOffset)
{
    auto *d = static_cast<tQORDrv *>(ctx);
    tQORDrvTrfTrg &onc = d->Trf.Trg[QORDrv_TrfONC];
    QORDrv_Trf_GetviewDist(&d->Dr, &onc, 2.5);
    QORDrv_Calc_Trf_ONCG(&d->Dr, 1, &onc);
    *oncoming = onc;
    *laneOffset = d->Trf.LaneOffset;
}

// The overtaking's part of the traffic record or of the step's state, as one record.
tQORDrvOvtShared &ovtPart(tQORDrvOvtShared &r)
{
    return r;
}

void gather(tQORDrv *d, tQORDrvOvtPar &p, tQORDrvOvtState &s, tQORDrvOvtIn &in, tQORDrvOvtOut &out)
{
    const tQORDrvTraffic &T = d->Trf;
    const tQORDrvLong &L = d->Long;
    const tQORDrvDr &drv = d->Dr;
    p = {d->Prm.Traffic, d->Prm.Knowl.Long.vIdle, d->Prm.Knowl.Vhcl.Drv2CarEndRear, d->VhclWidth,
         d->VhclLength};
    ovtPart(s) = T; // the overtaking's part of the traffic record, whole
    s.Task = drv.Task_lat;
    in.t = d->t;
    in.v = fabs(d->AS.vx_l);
    in.sAct = d->sAct;
    in.Overtake = drv.Trf_Overtake;
    in.LiteLat = drv.Drvlite_lat;
    in.StopDist = drv.StopDist;
    in.Task_lod = L.Task_lod;
    in.StopTask = L.StopTask;
    in.LiteLongMode = d->Lite.LongMode;
    in.vPro = L.vPro;
    in.vx_l_Pro = L.vx_l_Pro;
    in.axAmax = L.axAmax;
    in.axBmax = L.axBmax;
    in.aymax = L.aymax;
    in.c = L.c;
    in.tPreviewBra = L.tPreviewBra;
    std::copy(T.Trg, T.Trg + QORDrv_TrfN, in.Trg);
    in.iCur = T.iCur;
    in.Picture = &T.Out;
    in.LaneL = T.LaneL;
    in.LaneM = T.LaneM;
    in.LaneR = T.LaneR;
    std::copy(T.LaneIdx, T.LaneIdx + 3, in.LaneIdx);
    in.OTLane = qorDrv_Trf_Lane(d, 0);
    in.OwnLane = qorDrv_Trf_Lane(d, 1);
    in.LaneOffset = T.LaneOffset;
    in.inDrvDir = T.inDrvDir;
    in.vObs = T.vObs;
    in.daObs = T.daObs;
    in.DesrDistMin = T.DesrDistMin;
    in.deltads = T.deltads;
    in.PathLength = T.PathLength;
    in.vOngoing = T.vOngoing;
    in.ActPathId = T.ActPathId;
    in.ONGused = T.ONGused;
    in.RouteLC_n = T.RouteLC_n;
    in.SDCOffset_f = d->ReCon.SDCOffset_f;
    tQORDrvRoad *road = d->Road;
    in.Course = {d,
                 road ? road->sMax - d->sAct : 1e9,
                 road && road->SpX,
                 reachableSpeed,
                 courseHeading,
                 courseCurvature,
                 road && road->DetectLC ? routeLaneChange : nullptr,
                 seeOncoming};
    out = {d->ReCon.SDCOffset_trgt, T.OffRate, L.SDVOffset, L.Speed, L.Accel, L.Decel, L.Accel_active,
           L.DriveMode, 0, 0};
}

void writeBack(tQORDrv *d, const tQORDrvOvtState &s, const tQORDrvOvtOut &out)
{
    tQORDrvTraffic &T = d->Trf;
    tQORDrvLong &L = d->Long;
    d->Dr.Task_lat = s.Task;
    ovtPart(T) = s; // handed back whole
    d->ReCon.SDCOffset_trgt = out.SDCOffset_trgt;
    T.OffRate = out.OffRate;
    L.SDVOffset = out.SDVOffset;
    L.Speed = out.Speed;
    L.Accel = out.Accel;
    L.Decel = out.Decel;
    L.Accel_active = out.Accel_active;
    L.DriveMode = out.DriveMode;
    if (out.PassedTaken) T.Trg[QORDrv_TrfFOL].Trg_Psd = 0;
    if (out.FollowOther) T.Trg[QORDrv_TrfFOL] = T.Trg[QORDrv_TrfNOF];
}

// The driver object as the step's records, for the functions that take part of the step.
struct Gathered {
    tQORDrvOvtPar p;
    tQORDrvOvtState s;
    tQORDrvOvtIn in;
    tQORDrvOvtOut out;
    explicit Gathered(tQORDrv *d) { gather(d, p, s, in, out); }
};

} // namespace

void QORDrv_ReCon_Overtake(tQORDrvDr *drv)
{
    tQORDrv *d = qorDrv(drv);
    Gathered g(d);
    qorDrv_OvertakeStep(g.p, g.s, g.in, g.out, d->dt);
    writeBack(d, g.s, g.out);
}

void qorDrv_LaneChangeBasic(tQORDrv *d)
{
    Gathered g(d);
    laneChangeBasic(g.s, g.in);
    ovtPart(d->Trf) = g.s;
}

void QORDrv_ReCon_T_LaneChange(tQORDrvDr *drv)
{
    tQORDrv *d = qorDrv(drv);
    Gathered g(d);
    laneChangeTimes(g.p, g.s, g.in);
    ovtPart(d->Trf) = g.s;
}

double QORDrv_ReCon_S_LaneChange(tQORDrvDr *drv, const tQORDrvTrfTrg *t)
{
    Gathered g(qorDrv(drv));
    return overtakeDistance(g.p, g.s, g.in, *t);
}

double QORDrv_Trf_Set_SDVOffset(tQORDrvDr *drv)
{
    tQORDrv *d = qorDrv(drv);
    Gathered g(d);
    const double S = setSDVOffset(g.s, g.in, g.out, d->dt);
    d->Long.SDVOffset = g.out.SDVOffset;
    ovtPart(d->Trf) = g.s;
    return S;
}

int QORDrv_ReCon_CheckRoute4LaneChange(tQORDrvDr *drv, double distance)
{
    tQORDrv *d = qorDrv(drv);
    Gathered g(d);
    const int r = routeCheck(g.s, g.in, distance);
    ovtPart(d->Trf) = g.s;
    return r;
}

int QORDrv_ReCon_Check4DE_OTLane(tQORDrvDr *drv)
{
    Gathered g(qorDrv(drv));
    return deadEndOnOvertakingLane(g.in);
}

int QORDrv_ReCon_Check4Exits(tQORDrvDr *drv)
{
    tQORDrv *d = qorDrv(drv);
    Gathered g(d);
    const int r = exitAhead(g.p, g.s, g.in);
    ovtPart(d->Trf) = g.s;
    return r;
}
