// Follow-trajectory step: the targets of every cycle (the course point, the ego vehicle's
// target velocity with its stops, the smoothing filter of traffic objects, the end of the
// trajectory). Simulation thread; nothing here allocates, messages only on failure or with
// the owner's log switch on.
#include "driver/maneuver/ManFollowTraj.h"

#include "core/rt/Log.h"
#include "core/rt/SimCore.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>

namespace {

// All comparisons below share this absolute tolerance, whether they handle metres, seconds or m/s,
// so differences under 1e-9 count as equal.
constexpr double Eps = 1e-9;
constexpr double HalfPi = 1.5707963267948966;

bool isZero(double a)
{
    return std::fabs(a) < Eps;
}
// a exceeds b
bool exceeds(double a, double b)
{
    // Equality within the tolerance does not count: exceeds(5, 5) is false while notAbove(5, 5) is
    // true, so a value exactly on a boundary still belongs to the part before it.
    return a - b > Eps;
}
// a is b or less, within the tolerance
bool notAbove(double a, double b)
{
    return a - b < Eps;
}

// Failure by the owner's reporting rule: "<owner>: LatStep <n> in Man. <m> <text>".
void reportFailure(const tManFollowTraj *ft, int isEgo, const char *fmt, ...)
    __attribute__((format(printf, 3, 4)));
void reportFailure(const tManFollowTraj *ft, int isEgo, const char *fmt, ...)
{
    // An overlong text is cut at 511 characters rather than overrunning; msg leaves room for the
    // owner prefix in front of it.
    char text[512];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(text, sizeof text, fmt, ap);
    va_end(ap);
    char msg[640];
    std::snprintf(msg, sizeof msg, "%s: LatStep %d in Man. %d %s", ft->Name, ft->StepNo, ft->ManNo,
                  text);
    ManUtils_ReportByOwner(isEgo, msg);
}

// Optional lines of the owner's log switch ("DrivMan" ego vehicle, "Traffic" objects).
bool verbose(const tManFollowTraj *ft)
{
    return simCore.LogFlags[ft->IsEgo ? SCLog_DrivMan : SCLog_Traffic] != 0;
}

void warnLongDev(tManFollowTraj *ft)
{
    // LongDevWarned latches, so a deviation that persists over many cycles gives one warning and
    // not one per cycle.
    if (ft->LongDevWarned || !exceeds(std::fabs(ft->LongDev), ft->LongDevMax)) return;
    ft->LongDevWarned = 1;
    LogWarnF(
        EC_Sim,
        "%s: LatStep %d in Man. %d Follow traj. long deviation between actual and target position "
        "exceeded %4.2fm",
        ft->Name, ft->StepNo, ft->ManNo, ft->LongDevMax);
}

void errMessageNegVel(const tManFollowTraj *ft, const tManFolTrjPol *s, int channelInput, int isEgo,
                      int i)
{
    if (channelInput == 1) {
        // Longest duration without a sign change if the velocity runs linearly: the end velocity 2
        // * sLen / T - vStart reaches zero at T = 2 * sLen / vStart. With sLen 10 m and vStart 4
        // m/s that is 5 s. A start velocity of about zero has no such limit and prints 0.
        const double f = std::fabs(s->vStart) > Eps ? 2 * s->sLen / s->vStart : 0.0;
        if (i != 0)
            reportFailure(
                ft, isEgo,
                "Follow traj. velocity polynom between table entry %d and %d contains a sign "
                "change of "
                "the velocity. Adjust the boundary velocities and/or times. E.g. try to reduce the "
                "relative time between points to a value less than %4.2fs.",
                i - 1, i, f);
        else
            reportFailure(ft, isEgo,
                          "Follow traj. velocity polynom between vehicle start and table entry %d "
                          "contains a sign "
                          "change of the velocity. Adjust the boundary velocities and/or times. "
                          "E.g. try to reduce "
                          "the relative time between points to a value less than %4.2fs.",
                          s->TblIdx, f);
    } else if (i != 0) {
        reportFailure(ft, isEgo,
                      "Follow traj. velocity polynom between table entry %d and %d contains a sign "
                      "change of the "
                      "velocity. Adjust the boundary velocities and/or times. E.g. try setting the "
                      "time to -1, the "
                      "time will then be calculated",
                      i - 1, i);
    } else {
        reportFailure(ft, isEgo,
                      "Follow traj. velocity polynom between vehicle start and table entry %d "
                      "contains a sign "
                      "change of the velocity. Adjust the boundary velocities and/or times. E.g. "
                      "try setting the "
                      "time to -1, the time will then be calculated",
                      s->TblIdx);
    }
}

// The second derivative at u of the quintic c0 + c1 u + ... + c5 u^5.
double secondDerivative(const double c[6], double u)
{
    // Nested form of 2 c2 + 6 c3 u + 12 c4 u^2 + 20 c5 u^3; the derivative is with respect to the
    // curve parameter u, not to arc length or time.
    return 2 * c[2] + u * (6 * c[3] + u * (12 * c[4] + u * 20 * c[5]));
}

// The target of the control point from the reference point at heading psi.
void addRefOffset(const tManFollowTraj *ft, double psi, double xy[2])
{
    // The offset is given in the vehicle's axes and is rotated into the global frame. At psi = 90
    // degrees an offset of (1, 0) moves the target by (0, 1). The caller must pass the vehicle's
    // heading, which is opposite to the path tangent when driving in reverse.
    if (ft->RefPosKind == 0) return;
    const double c = std::cos(psi), s = std::sin(psi);
    const double ox = ft->RefPosOffset[0], oy = ft->RefPosOffset[1];
    xy[0] += c * ox - s * oy;
    xy[1] += s * ox + c * oy;
}

// One axis of the filter: state (p, v, a, j) at st, unfiltered target w, coefficients c.
double smoothAxis(int order, double *st, const double c[4], double w, double dt)
{
    // One explicit integration step per call, so it must run exactly once per cycle. Position
    // advances with the old velocity and the new target enters only the highest derivative: a jump
    // of w first shows in the returned position two calls later with order 1, three calls later
    // otherwise.
    const double p = st[0], v = st[1], a = st[2], j = st[3];
    const double pN = p + dt * v, vN = v + dt * a;
    if (order == 1) {
        // lag c3 p''' + c2 p'' + c1 p' + p = w
        st[2] = a + dt * (w - p - c[0] * vN - c[1] * a) / c[2];
    } else {
        // lag c4 p'''' + c3 p''' + c2 p'' + c1 p' + p = w
        const double aN = a + dt * j;
        // The highest derivative is solved from the lag equation, so the last coefficient in use,
        // c[3] here and c[2] for order 1, must not be zero.
        st[3] = j + dt * (w - p - c[0] * vN - c[1] * aN - c[2] * j) / c[3];
        st[2] = aN;
    }
    st[0] = pN;
    st[1] = vN;
    return pN;
}

// The smooth transition of a traffic object: its target lags behind the trajectory's.
void smoothTransitionXY(tManFolTrjSmoothTrans *f, double *x, double *y, double dt)
{
    *x = smoothAxis(f->Order, &f->State[0], f->Coef, *x, dt);
    *y = smoothAxis(f->Order, &f->State[4], f->CoefCur, *y, dt);
}

tManFolTrjPol *postPol(tManFollowTraj *ft, int *index)
{
    *index = ft->RingBuf->Size + ft->RingBuf->GloFirst + 1;
    // The index lies one past a full window, e.g. 16 for Size 10 and GloFirst 5. Being nonzero, it
    // makes callers treat the segment as lying behind the ramp-up.
    return &ft->PostPol;
}

// Has a traffic object reached the end of its trajectory (position x, buffer end xEnd, ramp-up
// length xRamp, on the axis of seg)? With the filter on, only once its filtered position has.
bool trafficEndFollowTraj(tManFollowTraj *ft, const tManFolTrjPol *seg, double x, double xEnd,
                          double xRamp)
{
    const tManFolTrjPol *e;
    // When the start is already the trajectory's end, only the ramp-up is driven, so its end point
    // takes the place of the last buffered segment's.
    if (ft->StartAtEnd) {
        if (notAbove(x, xRamp) && seg == &ft->RampUpPol) return false;
        e = &ft->RampUpPol;
    } else {
        if (seg == &ft->RampUpPol) return false;
        if (!p_ManFolTrj_RingBuf_EndIsReached(ft->RingBuf, x, xEnd)) return false;
        e = p_ManFolTrj_RingBuf_Get_RBLastPol(ft->RingBuf);
    }
    if (!ft->SmoothTransActive) return true;
    double ep[2], et[2];
    // The filtered position lags, so each axis is tested against the end point in the direction of
    // the end tangent, with 1 cm of tolerance. With the end at x = 100 and a positive tangent, the
    // filtered x must be above 99.99; with a negative or zero tangent it must be below 100.01.
    polX_Eval(e, e->uLen, ep, et);
    const double fx = ft->SmoothTrans.State[0], fy = ft->SmoothTrans.State[4];
    const bool inX = et[0] > 0 ? ep[0] < fx + 0.01 : fx - 0.01 < ep[0];
    const bool inY = et[1] > 0 ? ep[1] < fy + 0.01 : fy - 0.01 < ep[1];
    return inX && inY;
}

// Moves the window forward once both channels have passed Shift segments beyond its start.
int advanceRingBuf(tManFollowTraj *ft)
{
    tManFolTrjRingBuf *rb = ft->RingBuf;
    // Both active indices must be greater than k: with GloFirst 0 and Shift 5, k is 6 and the
    // window moves once both channels are at 7 or beyond. The slower channel therefore decides,
    // and no segment it still uses is dropped.
    const int k = rb->GloFirst + rb->Shift + 1;
    if (rb->EndInBuf || k >= rb->ActiveLongIdx || k >= rb->ActiveLatIdx) return 0;
    if (p_ManFolTrj_RingBuf_PositiveShift(ft, rb, ManFolTrjMode_Both, rb->Shift, ft->nSeg) < 0)
        return -1;
    tManFolTrjPol *last = p_ManFolTrj_RingBuf_Get_RBLastPol(rb);
    const bool ego = ft->Ego != nullptr;
    // The shift has changed the last buffered segment, so the continuation behind it has to be
    // derived again from the new one.
    if ((!ft->IsEgo && ft->SmoothTransActive) || (ego && ft->Shape == ManFolTrjShape_Polyline)) {
        polXStart_PostPolFrom(ft, last);
        if (ego && rb->EndInBuf) {
            // With the end in the buffer, the last segment becomes the place of the next stop; a
            // switch time is needed only if the trajectory really ends at zero velocity.
            rb->DirChangeSlot = rb->Last;
            if (isZero(last->vEnd)) polXCalc_Find_CtrSwitchTime(ft, last);
        }
    } else if (ego && ft->Shape == ManFolTrjShape_Spline && rb->DirChangeSlot < 0) {
        // The search is repeated only while no direction change is known, because the newly loaded
        // segments may contain one.
        polXCalc_Find_DirectionChange(ft, ft->StepTime, 0, 0);
    }
    return 0;
}

// Time-driven target of a traffic object with a longitudinal step.
int trafficByTime(tManFollowTraj *ft, tManFolTrjCourse *course)
{
    // Layout used here: f[0] time, f[1] distance driven, f[3] cycle time as inputs; f[4], f[5]
    // target position and f[6] end flag as outputs.
    double *f = course->f;
    double t = f[0] + ft->SmoothTrans.TimeOff; // look ahead by the filter's delay
    int idx = 0;
    // The lookup rewrites t: behind the ramp-up it comes back counted from the ramp-up's end,
    // which is the axis of seg->tStart and tBufEnd.
    tManFolTrjPol *seg = polXCalc_Get_ActivePolX(ft, &t, 0, &idx);
    if (seg == nullptr) return -1;
    p_ManFolTrj_RingBuf_Set_ActivePol(ft->RingBuf, ManFolTrjMode_Both, idx);
    if (trafficEndFollowTraj(ft, seg, t, ft->tBufEnd, ft->RampUpPol.T)) {
        // The end is only flagged; the target of this cycle is still computed below, so the object
        // has a valid position in its last step.
        f[6] = 1;
        ft->IsOver = 1;
    }
    if (seg->StandStill) {
        // A standing object keeps its last filtered position and the filter is not stepped.
        // Without the filter the point comes from the segment's start, with the stored heading
        // standing in for a tangent.
        if (ft->SmoothTransActive) {
            f[4] = ft->SmoothTrans.State[0];
            f[5] = ft->SmoothTrans.State[4];
        } else {
            double xy[2] = {seg->StartPt[0], seg->StartPt[1]};
            addRefOffset(ft, seg->StandStillHeading, xy);
            f[4] = xy[0];
            f[5] = xy[1];
        }
        return 0;
    }
    const double tl = t - seg->tStart;
    if (!ft->AllowSignChange && Calc_Pol5Vel(&seg->S, tl) < -ft->VelSignChangeTol) {
        errMessageNegVel(ft, seg, ft->ChannelInput, ft->IsEgo, idx);
        return -1;
    }
    const double s = Calc_Pol5Dis(&seg->S, tl);
    const double u = polX_Get_LineLength(ft, seg, s);
    // Exactly -1.0 is the failure value of the inversion; other slightly negative parameters are
    // legitimate and are tolerated down to -0.05 by the next check.
    if (u == -1.0) return -1;
    if (!ft->AllowSignChange && u < -0.05 - Eps) return -1;
    double xy[2], d[2];
    polX_Eval(seg, u, xy, d);
    // In reverse the vehicle points against the path tangent, so the tangent is turned before it
    // serves as heading for the offset.
    if (seg->Reverse) d[0] = -d[0], d[1] = -d[1];
    addRefOffset(ft, std::atan2(d[1], d[0]), xy);
    if (ft->SmoothTransActive) smoothTransitionXY(&ft->SmoothTrans, &xy[0], &xy[1], f[3]);
    f[4] = xy[0];
    f[5] = xy[1];
    // Distances behind the ramp-up start again at zero, while f[1] counts from the start of the
    // ramp-up. With a ramp-up of 10 m, s = 25 and f[1] = 34 the object is 1 m behind; index 0 is
    // the ramp-up itself and needs no addition.
    ft->LongDev = s + (idx != 0 ? ft->RampUpPol.sLen : 0.0) - f[1];
    warnLongDev(ft);
    return 0;
}

// The target has moved backwards more than 1 mm behind the trajectory's start.
bool exitedAtStart(tManFollowTraj *ft)
{
    // Before the trajectory is joined the limit is the start of the ramp-up, afterwards the start
    // of the trajectory itself.
    const double sigma = ft->sTrg - (ft->OnTraj ? ft->RampUpPol.sLen : 0.0);
    if (!exceeds(-0.001 - sigma, 0)) return false;
    ft->IsOver = 1;
    if (!ft->ExitedAtStart) {
        ft->ExitedAtStart = 1;
        if (verbose(ft))
            Log("%s: LatStep %d in Man. %d object exited the traj. at its start\n", ft->Name,
                ft->StepNo, ft->ManNo);
    }
    return true;
}

// Arc-length driven target: the ego vehicle's course function, a lateral-only traffic object.
int byArcLength(tManFollowTraj *ft, tManFolTrjCourse *course)
{
    double *f = course->f;
    tManFollowTrajEgo *e = ft->Ego;
    double s, d = 0;
    if (ft->IsEgo && e != nullptr) {
        // f[0] is the distance of the requested point and f[1] its preview ahead of the vehicle.
        // In reverse with f[0] = -12, f[1] = -2 and TrajStartS = 30, s becomes 42 and the
        // vehicle's own position sTrg 40.
        s = f[0], d = f[1];
        if (e->InReverse) s = -s, d = -d;
        ft->VehDist = d;
        ft->sTrg = s - d + e->TrajStartS;
        s += e->TrajStartS;
    } else if (ft->IsEgo) {
        s = f[0], d = f[1];
        if (ft->DrivingDir == 2) s = -s, d = -d;
        ft->VehDist = d;
        ft->sTrg = s - d;
        exitedAtStart(ft);
    } else {
        // A traffic object has no distance input here; its position is integrated from velocity
        // f[2] and cycle time f[3], so this may run only once per cycle. The sign change is
        // written back into the caller's array.
        if (ft->DrivingDir == 2) f[2] = -f[2];
        ft->sTrg += f[2] * f[3];
        s = ft->sTrg;
        if (exitedAtStart(ft)) f[6] = 1;
    }
    int idx = 0;
    tManFolTrjPol *seg = polXCalc_Get_ActivePolX(ft, &s, 1, &idx);
    if (seg == nullptr) return -1;
    // Only the vehicle's own point may move the lateral index. A preview point would push it ahead
    // and let the window drop segments the vehicle is still on.
    if (!ft->IsLatOnly && isZero(ft->VehDist))
        p_ManFolTrj_RingBuf_Set_ActivePol(ft->RingBuf, ManFolTrjMode_Lat, idx);
    // OnTraj latches: from the next lookup by arc length on, the ramp-up is no longer returned,
    // even if the target falls back a little. The segment chosen above stays in use for this call.
    if (exceeds(ft->sTrg, ft->RampUpPol.sLen) && !ft->OnTraj) {
        ft->OnTraj = 1;
        if (ft->IsEgo && ft->IsLatOnly) polXLat_Extrapolate_FirstPol(ft, seg, 10, -10);
    }

    double xy[2], t[2], dd[2] = {0, 0};
    if (seg->StandStill) {
        xy[0] = seg->StartPt[0], xy[1] = seg->StartPt[1];
        t[0] = std::cos(seg->StandStillHeading), t[1] = std::sin(seg->StandStillHeading);
    } else {
        double u;
        // Curve parameter per metre of arc length; a segment without length uses 1 to avoid the
        // division by zero.
        const double scale = seg->sLen > Eps ? seg->uLen / seg->sLen : 1.0;
        if (!ft->IsEgo) {
            u = polX_Get_LineLength(ft, seg, s);
        } else if (idx == ft->nSeg + 1) {
            u = s - seg->sStart;
        } else if (!isZero(ft->VehDist)) {
            // A preview point: along the vehicle's segment from the vehicle's parameter, else
            // proportionally; the inversion stays with the vehicle's point.
            u = ft->NewtonPol == seg ? d * scale + ft->NewtonU : (s - seg->sStart) * scale;
        } else {
            u = polX_Get_LineLength(ft, seg, s);
        }
        // The inversion found no parameter, so no output is written and the step fails.
        if (u == -1.0) return -1;
        polX_Eval(seg, u, xy, t);
        dd[0] = secondDerivative(seg->X, u);
        dd[1] = secondDerivative(seg->Y, u);
    }
    const bool negLat = ft->IsLatOnly && ft->DrivingDir != 1;
    const bool negEgo = e != nullptr && e->InReverse;
    const double hs = negLat || negEgo ? -1.0 : 1.0;
    addRefOffset(ft, std::atan2(hs * t[1], hs * t[0]), xy);

    if (!ft->IsEgo) {
        if (ft->SmoothTransActive) smoothTransitionXY(&ft->SmoothTrans, &xy[0], &xy[1], f[3]);
        f[4] = xy[0];
        f[5] = xy[1];
        if (trafficEndFollowTraj(ft, seg, s, ft->sBufEnd, ft->RampUpPol.sLen)) {
            f[6] = 1;
            ft->IsOver = 1;
        }
        return 0;
    }
    if (seg != &ft->RampUpPol) {
        // The end is judged at the vehicle, not at the preview point: with s = 105, d = 10 and the
        // buffer end at 100 the vehicle is at 95 and the step goes on.
        const double sv = s - d; // the vehicle's point
        const bool atEnd =
            ft->StartAtEnd ? exceeds(sv, 0) : ft->RingBuf->EndInBuf && exceeds(sv, ft->sBufEnd);
        // If the trajectory ends in a stop (PostPol.vStart zero), a step with a longitudinal
        // channel is not ended here; the stop profile ends it after the hold.
        if (atEnd && (ft->IsLatOnly || !isZero(ft->PostPol.vStart))) ft->IsOver = 1;
    }
    const double n2 = t[0] * t[0] + t[1] * t[1];
    // Signed curvature (x'y'' - y'x'') / |t|^3, which holds for any curve parameter, so t need not
    // be a unit vector. A vanishing tangent gives 0.
    double kappa = n2 > Eps ? (t[0] * dd[1] - t[1] * dd[0]) / (n2 * std::sqrt(n2)) : 0.0;
    // Driving backwards turns the tangent, and with it the sign of the curvature.
    const double sign = negEgo || (ft->IsLatOnly && ft->DrivingDir == 2) ? -1.0 : 1.0;
    f[2] = xy[0];
    f[3] = xy[1];
    f[4] = 0;
    f[5] = sign * t[0];
    f[6] = sign * t[1];
    f[7] = 0;
    f[8] = sign * kappa;
    return 0;
}

// Long-deviation correction of the normal target: a PD law on the deviation.
void correctLongDev(tManFollowTraj *ft, tManFolTrjLong *lng)
{
    tManFollowTrajEgo *e = ft->Ego;
    const double dt = SimCore.DeltaT;
    // DevPrev is the deviation before the last update with a vehicle state, so delta is its change
    // over one cycle. Calls without a new state see the same delta and leave the controller's
    // memory alone.
    const double delta = ft->LongDev - e->DevPrev;
    if (e->VehStateGiven) {
        e->DevRate = (delta - e->DevDeltaPrev) / dt;
        e->DevDeltaPrev = delta;
    }
    // While the change per cycle itself jumps, the previous D term is held so that a step in the
    // deviation does not kick the target velocity. With dt = 0.001 s, delta going from 0 to 0.0001
    // m gives a DevRate of 0.1 and is held.
    const double dTerm = std::fabs(e->DevRate) > 0.01 ? e->DevDTerm : delta / dt * e->CtrlLongDevD;
    const double c = ft->LongDev * e->CtrlLongDevP + dTerm;
    lng->TrgVel = std::max(lng->TrgVel + c, 0.0);
    // This is the rate of the correction from the previous update; CorrRate is renewed only
    // further down, after its use.
    lng->TrgAcc += e->CorrRate;
    if (e->VehStateGiven) {
        e->DevDTerm = dTerm;
        e->TrgAccCorr = lng->TrgAcc;
        e->TrgVelCorr = lng->TrgVel;
        e->CorrRate = (c - e->CorrPrev) / dt;
        e->CorrPrev = c;
    }
}

// Stop profile: a quarter sine from the velocity at the switch down to the minimum target,
// then the hold at standstill until the stop time.
void stopProfile(tManFollowTraj *ft, tManFolTrjLong *lng, double dStop)
{
    tManFollowTrajEgo *e = ft->Ego;
    e->StopDist = std::max(dStop, 0.0);
    // Runs once per stop: velocity and acceleration at the switch are frozen as the start of the
    // profile. Constant velocity steps (VelKind 2) skip it and go straight to the minimum target.
    if (e->CtrlSwitchPending && ft->VelKind != 2) {
        const double tau = ft->StepTime - e->TrajStartTime;
        double vs, as;
        if (e->CtrlLongDev) {
            // Starting from the corrected target, if the correction is on, keeps the driver's
            // target continuous at the switch.
            vs = e->TrgVelCorr, as = e->TrgAccCorr;
        } else {
            double tr = tau;
            int j = 0;
            const tManFolTrjPol *p = polXCalc_Get_ActivePolX(ft, &tr, 0, &j);
            vs = Calc_Pol5Vel(&p->S, tr - p->tStart);
            as = Calc_Pol5Acc(&p->S, tr - p->tStart);
        }
        e->CtrlSwitched = 1;
        e->CtrlSwitchPending = 0;
        e->SwitchTime = tau;
        e->SwitchVel = vs, e->SwitchAcc = as;
        e->SwitchDv = vs - e->CtrlSwitchTrgVelMin;
        // The frequency makes the profile's initial deceleration equal to the magnitude of the
        // acceleration at the switch. From 3 m/s to a minimum of 1 m/s at -1 m/s^2, SwitchDv is 2
        // and omega 0.5, so the quarter sine lasts about 3.14 s.
        e->SwitchOmega = isZero(e->SwitchDv) ? 0.0 : std::fabs(as / e->SwitchDv);
        if (e->SwitchDv < 0 && verbose(ft))
            Log("%s: LatStep %d in Man. %d jump in target velocity because TrgVelMin \nwas greater "
                "than vehicle "
                "velocity at the control switch point. To avoid the jump,\nincrease "
                "CtrlSwitch.Dist or decrease "
                "CtrlSwitch.TrgVelMin using the corresponding \noptional Info File keys.\n",
                ft->Name, ft->StepNo, ft->ManNo);
    }
    const double tauP = ft->StepTime + lng->Preview - e->TrajStartTime;
    // The minimum target holds after the quarter sine, and also when no sine can be formed because
    // SwitchDv or omega is zero or SwitchDv is negative.
    lng->TrgVel = e->CtrlSwitchTrgVelMin;
    lng->TrgAcc = 0;
    if (ft->VelKind != 2 && !isZero(e->SwitchOmega) &&
        tauP < HalfPi / e->SwitchOmega + e->SwitchTime && e->SwitchDv > 0) {
        const double phi = (tauP - e->SwitchTime) * e->SwitchOmega;
        lng->TrgVel = e->CtrlSwitchTrgVelMin + e->SwitchDv * (1 - std::sin(phi));
        lng->TrgAcc = -e->SwitchDv * e->SwitchOmega * std::cos(phi);
    }

    // The vehicle counts as stopped only with a fresh state, low velocity and acceleration, and
    // less than 0.5 m left. Stopping then latches, so a small movement during the hold does not
    // cancel it.
    const bool still = notAbove(std::fabs(e->VehAcc), e->StopAcc) &&
                       notAbove(std::fabs(e->VehVel), e->StopVel) &&
                       exceeds(0.5, std::fabs(e->StopDist)) && e->VehStateGiven;
    if (!(still || e->AligningWheels || e->Stopping)) return;
    e->Stopping = 1;
    const double tau = ft->StepTime - e->TrajStartTime;
    if (e->StopAtEnd) {
        if (exceeds(tau, e->StopTime)) ft->IsOver = 1, e->Stopping = 0;
    } else if (!e->AlignWheelsOn) {
        if (exceeds(tau, e->StopTime)) {
            e->AligningWheels = e->StopAlignment = 0;
            // Only a flag is set here; the next call of Man_FollowTraj_CalcLongDyn moves the
            // trajectory's start before it looks up its target.
            e->DirChangeReached = 1;
            e->Stopping = 0;
        }
    } else {
        lng->TrgVel = lng->TrgAcc = 0;
        // StopAlignment has to be set from outside this function; until then the vehicle is held
        // at zero target even if the stop time has passed.
        if (!e->StopAlignment) {
            e->AligningWheels = 1; // the driver turns the wheels for the new direction
        } else if (exceeds(tau, e->StopTime)) {
            e->AligningWheels = e->StopAlignment = 0;
            e->DirChangeReached = 1;
            e->Stopping = 0;
        }
    }
}

// Behind a completed stop before a direction change: the trajectory starts anew after it.
void passDirectionChange(tManFollowTraj *ft)
{
    tManFollowTrajEgo *e = ft->Ego;
    ft->StartRow = p_ManFolTrj_RingBuf_Update_TrajStart(ft->RingBuf);
    e->LiteDriverActive = 1;
    // Cleared so that one completed stop moves the start only once.
    e->DirChangeReached = 0;
    e->DirChangeAfterRampUp = 0;
    polXCalc_Find_DirectionChange(ft, ft->StepTime, 0, 1);
    if (!e->PointTurnNote) return;
    e->PointTurnNote = 0;
    if (ft->nSeg > ft->RingBuf->Size && verbose(ft))
        Log("%s: LatStep %d in Man. %d Point turn was dedicated and trajectory \ndoes not fit "
            "completely in "
            "RingBuffer. This can lead to problems if the \npoint turn is not dedicated early "
            "enough. If necessary, "
            "adjust the size \nof the RingBuffer or reduce the size of the trajectory.\n",
            ft->Name, ft->StepNo, ft->ManNo);
}

bool knownShape(const tManFollowTraj *ft)
{
    return ft->Shape == ManFolTrjShape_Spline || ft->Shape == ManFolTrjShape_Polyline;
}

} // namespace

tManFolTrjPol *polXCalc_Get_ActivePolX(tManFollowTraj *ft, double *x, int mode, int *index)
{
    // On entry x is a time (mode 0) or an arc length (mode 1) from the start of the ramp-up. It is
    // left as it is for the ramp-up and reduced by the ramp-up's extent otherwise: with 10 as
    // extent, 10 stays in the ramp-up and 10.5 returns as 0.5. Index 0 means ramp-up, -1 the piece
    // before the trajectory.
    if (ft == nullptr || x == nullptr || index == nullptr || ft->RingBuf == nullptr) return nullptr;
    const bool egoLat = ft->IsEgo && ft->IsLatOnly;
    const double r = mode == 0 ? ft->tRampUp : ft->RampUpPol.sLen;
    if (!ft->TimeStartsAtZero && !isZero(r) && notAbove(*x, r) && (mode == 0 || !ft->OnTraj)) {
        if (egoLat && (*x < 0 || ft->OnTraj)) {
            *index = -1;
            return &ft->PrePol;
        }
        *index = 0;
        return &ft->RampUpPol;
    }
    *x -= r;
    if (ft->StartAtEnd) return postPol(ft, index);
    tManFolTrjRingBuf *rb = ft->RingBuf;
    if (ft->IsEgo) {
        // After a direction change the trajectory begins at a later segment; points before that
        // one belong to PrePol, not to the segments already driven. Without such a start the
        // window's first segment is the limit.
        const tManFolTrjPol *q = p_ManFolTrj_RingBuf_Get_TrajStartPol(rb);
        if (q == nullptr) q = p_ManFolTrj_RingBuf_Get_RBStartPol(rb);
        if (mode == 1 && q != nullptr && *x < q->sStart) {
            *index = -1;
            return &ft->PrePol;
        }
        // With a stop due right after the ramp-up, the target stays on the continuation until that
        // stop has been completed and the flag cleared.
        if (ft->Ego != nullptr && ft->Ego->DirChangeAfterRampUp) return postPol(ft, index);
    }
    tManFolTrjPol *p = p_ManFolTrj_RingBuf_Get_ActiveSegment(ft->IsEgo, ft->SmoothTransActive, rb,
                                                             *x, mode, index);
    // No buffered segment covers x, so the continuation behind the buffer is used and callers get
    // null only for invalid arguments.
    return p != nullptr ? p : postPol(ft, index);
}

int Man_FollowTraj_CalcTrgCoursePos(tManFollowTraj *ft, tManFolTrjCourse *course)
{
    if (ft == nullptr || course == nullptr || ft->RingBuf == nullptr || !knownShape(ft)) return -1;
    // The window must move before the lookups, so that they search the segments now in the buffer.
    if (!ft->IsLatOnly && advanceRingBuf(ft) < 0) return -1;
    if (!ft->IsEgo && !ft->IsLatOnly) return trafficByTime(ft, course);
    return byArcLength(ft, course);
}

int Man_FollowTraj_CalcLongDyn(tManFollowTraj *ft, tManFolTrjLong *lng)
{
    if (ft == nullptr || lng == nullptr || !knownShape(ft) || !ft->IsEgo || ft->Ego == nullptr ||
        ft->RingBuf == nullptr)
        return -1;
    tManFollowTrajEgo *e = ft->Ego;
    // This must precede the lookup, which depends on the trajectory's start and on
    // DirChangeAfterRampUp.
    if (e->DirChangeReached) passDirectionChange(ft);

    double t = ft->StepTime + lng->Preview - e->TrajStartTime;
    int i = 0;
    const tManFolTrjPol *S = polXCalc_Get_ActivePolX(ft, &t, 0, &i);
    if (S == nullptr) return -1;
    lng->TrgVel = Calc_Pol5Vel(&S->S, t - S->tStart);
    lng->TrgAcc = Calc_Pol5Acc(&S->S, t - S->tStart);
    if (e->VehStateGiven) {
        // The old deviation is saved before it is overwritten, since the D term needs both. A
        // positive deviation means the vehicle is behind its target.
        e->DevPrev = ft->LongDev;
        ft->LongDev =
            Calc_Pol5Dis(&S->S, t - S->tStart) + (i != 0 ? ft->RampUpPol.sLen : 0.0) - ft->sTrg;
        warnLongDev(ft);
        p_ManFolTrj_RingBuf_Set_ActivePol(ft->RingBuf, ManFolTrjMode_Long, i);
    }

    const double dStop = ft->PostPol.sStart + ft->RampUpPol.sLen - ft->sTrg;
    const bool stopAhead =
        (i != 0 && !ft->StartAtEnd && p_ManFolTrj_RingBuf_StopVelIsZero(ft->RingBuf)) ||
        ((e->DirChangeAfterRampUp || ft->StartAtEnd) && isZero(ft->RampUpPol.vEnd));
    // Either the remaining distance or the time is enough to start the stop, whichever comes
    // first; values equal within the tolerance count as reached.
    const bool reached = isZero(e->CtrlSwitchDist - dStop) || e->CtrlSwitchDist > dStop ||
                         isZero(e->CtrlSwitchTime - t) || t > e->CtrlSwitchTime;
    // Once switched, the profile stays in charge even if the conditions no longer hold, so the
    // target does not flip back to the normal course.
    if ((stopAhead && !ft->IsOver && reached) || e->CtrlSwitched)
        stopProfile(ft, lng, dStop);
    else if (e->CtrlLongDev)
        correctLongDev(ft, lng);

    // Upper limit for a vehicle that never reaches its end: 2 s of ramp-up, 18 s of buffered
    // trajectory and a factor of 1.5 give 30 s.
    const double tForce = (ft->tRampUp + ft->tBufEnd) * ft->ForceStopTimeFactor;
    if (exceeds(ft->StepTime, tForce)) {
        LogErrF(SimCore.State == SCState_Simulate ? EC_Sim : EC_Init,
                "%s: LatStep %d in Man. %d Follow traj. maneuver step did not end after %4.2f s "
                "(Man. Step duration * "
                "ForceStop.TimeFactor).",
                ft->Name, ft->StepNo, ft->ManNo, tForce);
        Log("If the vehicle stops well before the end, this is probably because the driver cannot "
            "follow the given "
            "velocity profile. \n - If the trajectory contains trg. velocities below 1km/h, make "
            "sure that the Driver "
            "MinimumSpeed key is set to zero.\n - If the trajectory contains several direction "
            "changes, try "
            "increasing the ForceStop.TimeFactor, with the respective optional Info File keys.\n - "
            "Try a different "
            "velocity profile\n - Try increasing the value of CtrlSwitch.Dist and/or "
            "CtrlSwitch.TrgVelMin using the "
            "respective optional Info File keys \nIf the vehicle is close to the end or "
            "overshoots, try increasing  "
            "StopVel and StopAcc, with the respective optional Info File keys.\n");
        return -1;
    }
    // Checked after the stop profile or correction, so it applies to the velocity actually handed
    // out.
    if (!ft->AllowSignChange && lng->TrgVel < -ft->VelSignChangeTol) {
        errMessageNegVel(ft, S, ft->ChannelInput, ft->IsEgo, i);
        return -1;
    }
    // The vehicle state is used up: until it is given again, further calls, such as those with
    // another preview, return targets without updating the deviation or detecting a standstill.
    e->VehStateGiven = 0;
    return 0;
}
