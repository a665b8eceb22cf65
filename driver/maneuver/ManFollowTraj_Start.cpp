// Follow-trajectory step: the start, where and how the vehicle joins the trajectory. It finds the
// start row (global time or the adjusted start ahead of the vehicle), re-bases the ring buffer
// there and joins it by a ramp-up segment, by re-shaping the first segment to begin at the
// vehicle, or by asking the owner to teleport. Runs when the owner's step becomes active (test-run
// start or simulation thread); allocates nothing.
#include "driver/maneuver/ManFollowTraj.h"

#include "core/rt/Log.h"
#include "core/rt/SimCore.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>

namespace {

constexpr double Eps = 1e-9;
constexpr double Pi = 3.14159265358979323846;

enum { TimeRef_StepTime = 1, TimeRef_Relative = 2, TimeRef_Global = 3 };
enum { Chan_Time = 1, Chan_TimeAndVel = 2 };
enum { Vel_AccZero = 0, Vel_AccFitted = 1, Vel_VelConst = 2 };
enum { Dir_Forward = 1, Dir_Reverse = 2 };

// One start: the step, the vehicle's state and what the owner is asked to do.
struct tStart {
    tManFollowTraj *ft;
    tManFolTrjStartState *st;
    tManFolTrjStartRes *res;
    double x, y; // start position, reference point [m]
};

// A failed check of the start: "<owner>: LongStep|LatStep <step> in Man. <man> <text>", reported
// by the owner's rule.
void startMsg(const tStart &c, bool longStep, const char *fmt, ...)
    __attribute__((format(printf, 3, 4)));
void startMsg(const tStart &c, bool longStep, const char *fmt, ...)
{
    char text[512];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(text, sizeof text, fmt, ap);
    va_end(ap);
    char msg[700];
    std::snprintf(msg, sizeof msg, "%s: %s %d in Man. %d %s", c.st->Name,
                  longStep ? "LongStep" : "LatStep", c.st->StepNo, c.st->ManNo, text);
    ManUtils_ReportByOwner(c.ft->IsEgo, msg);
}

bool zero(double v)
{
    return std::fabs(v) < Eps;
}

// (ox, oy) turned by yaw.
void rotate(double yaw, const double off[3], double out[2])
{
    const double c = std::cos(yaw), s = std::sin(yaw);
    out[0] = c * off[0] - s * off[1];
    out[1] = s * off[0] + c * off[1];
}

double rowTime(const tManFollowTraj *ft, int row)
{
    const int col = ft->ChannelInput == Chan_TimeAndVel ? ft->nCol - 2 : ft->nCol - 1;
    return ft->Table[col * ft->nRow + row];
}

bool smoothOrEgo(const tManFollowTraj *ft)
{
    return ft->IsEgo || ft->SmoothTransActive;
}

// The longitudinal polynomials from the start on are computed anew (instead of adapting only the
// first segment's) where the start changes more than the first segment's beginning.
bool recomputeMode(const tManFollowTraj *ft)
{
    if (ft->IsLatOnly) return false;
    return (ft->ChannelInput == Chan_Time && ft->VelKind != Vel_VelConst) || ft->AdjStart.Active ||
           ft->VelKind == Vel_AccFitted ||
           (ft->ChannelInput == Chan_TimeAndVel && ft->TimeRef == TimeRef_StepTime &&
            rowTime(ft, 0) < 0);
}

void setConstVel(tManPol5 *S, double v, double s0)
{
    for (double &b : S->b) b = 0;
    S->b[4] = v;
    S->b[5] = s0;
}

// ---- checks ----

// 1 when the start velocity fits the driving direction (or sign changes are allowed), else 0.
int polXStart_VelSignCorrect(const tStart &c, double v, int reverse)
{
    const tManFollowTraj *ft = c.ft;
    if (ft->AllowSignChange) return 1;
    if (!reverse && -ft->VelSignChangeTol - v > Eps) {
        startMsg(
            c, true,
            "negative velocities are not permitted during forward driving (Vehicle start vel.).");
        return 0;
    }
    if (reverse && v - ft->VelSignChangeTol > Eps) {
        startMsg(
            c, true,
            "positive velocities are not permitted during reverse driving (Vehicle start vel.).");
        return 0;
    }
    return 1;
}

// A stand-still start segment with a moving vehicle; always fails.
int polXStart_Check_StandStill(const tStart &c)
{
    startMsg(c, true,
             "velocities must be zero when the vehicle is at standstill (Vehicle start vel.).");
    return -1;
}

// 0 when the vehicle on the start point heads the trajectory's way (within 90 deg), 1 after the
// message.
int pol5Start_NewDrivingDirection(const tStart &c, double yaw, double startYaw)
{
    if (c.ft->AllowSignChange) return 0;
    const double cs = std::cos(yaw - startYaw);
    if (!zero(cs) && cs <= 0) {
        startMsg(c, true,
                 "the driving direction must not change when the vehicle is already at the "
                 "starting point of "
                 "the trajectory (abs(Vehicle start orientation - first specified orientation in "
                 "the table) < "
                 "90°).");
        return 1;
    }
    return 0;
}

// Polyline: the side p of the target point fixes the driving direction, which must agree with
// the table's velocities where they fix it; then the start velocity's sign. 0 or -1.
int pol1Start_DirectionAndSign(const tStart &c, double p, double v)
{
    tManFollowTraj *ft = c.ft;
    if (!ft->IsLatOnly && ft->ChannelInput == Chan_TimeAndVel && !ft->VelAllZero &&
        ft->DrivingDir != 0) {
        if ((p < 0 && ft->DrivingDir != Dir_Reverse) || (p >= 0 && ft->DrivingDir != Dir_Forward)) {
            startMsg(c, true, "driving direction and specified velocities did not match");
            return -1;
        }
    } else {
        ft->DrivingDir = p < 0 ? Dir_Reverse : Dir_Forward;
    }
    return polXStart_VelSignCorrect(c, v, ft->DrivingDir == Dir_Reverse) ? 0 : -1;
}

int pol1Start_CheckRelOrienAndVel(const tStart &c, const double from[2], const double to[2],
                                  double yaw, double v)
{
    const double dx = to[0] - from[0], dy = to[1] - from[1];
    if (zero(std::hypot(dx, dy))) return 0;
    return pol1Start_DirectionAndSign(c, dx * std::cos(yaw) + dy * std::sin(yaw), v);
}

// The line from a to b must not turn back into segment S by more than 90 deg. 0 or -1.
int pol1Start_CheckAngle(const tStart &c, const double a[2], const double b[2],
                         const tManFolTrjPol &S)
{
    const double sx = S.EndPt[0] - S.StartPt[0], sy = S.EndPt[1] - S.StartPt[1];
    if (zero(std::hypot(sx, sy))) return 0;
    if ((b[0] - a[0]) * sx + (b[1] - a[1]) * sy < -Eps) {
        startMsg(c, false, "angle between polylines is smaller than 90 deg (Ramp-Up)");
        return -1;
    }
    return 0;
}

// ---- the ramp-up ----

// What both builders do after the curve: the lateral-only direction rule, else the ramp-up's
// longitudinal channel with the next segment and the one after it as neighbours.
int rampUpFinish(const tStart &c, const tManFolTrjPol *next, const tManFolTrjPol *next2, double a)
{
    tManFollowTraj *ft = c.ft;
    tManFolTrjPol &R = ft->RampUpPol;
    if (ft->IsLatOnly) {
        if (next != nullptr && next->Reverse != R.Reverse) {
            startMsg(c, false,
                     "changing driving direction after Ramp-Up is not permitted if Follow Traj. is "
                     "only a lat. man. "
                     "step.");
            return -1;
        }
        return 0;
    }
    if (polXLongChan_Get_Parameters(ft, &R, nullptr, next, next2, ft->StartRow, ft->StartRow) < 0)
        return -1;
    ft->tRampUp = R.T;
    R.aStart = a;
    polXLongChan_Calc_VelPol(ft->VelKind, &R);
    if (ft->VelKind == Vel_AccFitted) ft->StartAcc = R.aEnd;
    return 0;
}

void rampUpEnds(tManFollowTraj *ft, const tManFolTrjBC &B)
{
    tManFolTrjPol &R = ft->RampUpPol;
    R.StartPt[0] = B.x0, R.StartPt[1] = B.y0;
    R.EndPt[0] = B.x1, R.EndPt[1] = B.y1;
    R.StartHeading = B.h0, R.StartCurvature = B.k0;
    R.EndHeading = B.h1, R.EndCurvature = B.k1;
    R.TblIdx = ft->StartRow;
    R.uStart = R.sStart = 0;
}

// "Spline": a quintic from the vehicle (B's start) onto the trajectory (B's end). 0 or -1.
int pol5Start_Init_RampUpPol(const tStart &c, const tManFolTrjBC &B, const tManFolTrjPol *next,
                             const tManFolTrjPol *next2, double v, double a)
{
    tManFollowTraj *ft = c.ft;
    tManFolTrjPol &R = ft->RampUpPol;
    // the start point lies behind the vehicle: the ramp-up is driven backwards
    R.Reverse = (B.x1 - B.x0) * std::cos(B.h0) + (B.y1 - B.y0) * std::sin(B.h0) < -Eps;
    if (!ft->IsLatOnly)
        R.vStart = v;
    else if (!polXStart_VelSignCorrect(c, v, R.Reverse))
        return -1;
    rampUpEnds(ft, B);
    polX_Get_Pol5XY(&R, &B);
    return rampUpFinish(c, next, next2, a);
}

// "Polyline": the straight line from the vehicle onto the trajectory. 0 or -1.
int pol1Start_Init_RampUpPol(const tStart &c, const tManFolTrjBC &B, const tManFolTrjPol *next,
                             const tManFolTrjPol *next2, double yaw, double v, double a)
{
    tManFollowTraj *ft = c.ft;
    tManFolTrjPol &R = ft->RampUpPol;
    const double dx = B.x1 - B.x0, dy = B.y1 - B.y0, L = std::hypot(dx, dy);
    if (!zero(L) && pol1Start_DirectionAndSign(c, dx * std::cos(yaw) + dy * std::sin(yaw), v) < 0)
        return -1;
    if (!ft->IsLatOnly) R.vStart = std::fabs(v);
    rampUpEnds(ft, B);
    R.StartCurvature = R.EndCurvature = 0;
    for (int i = 0; i < 6; i++) R.X[i] = R.Y[i] = 0;
    R.X[0] = B.x0, R.Y[0] = B.y0;
    R.uLen = R.sLen = L;
    R.Reverse = 0; // a polyline keeps its driving direction in DrivingDir
    if (zero(L)) {
        R.StandStill = 1;
        R.StandStillHeading = yaw;
    } else {
        R.StandStill = 0;
        R.StartHeading = R.EndHeading = std::atan2(dy, dx);
        R.X[1] = dx / L, R.Y[1] = dy / L;
    }
    return rampUpFinish(c, next, next2, a);
}

int rampUp(const tStart &c, const tManFolTrjBC &B, const tManFolTrjPol *next,
           const tManFolTrjPol *next2, double yaw, double v, double a)
{
    return c.ft->Shape == ManFolTrjShape_Spline
               ? pol5Start_Init_RampUpPol(c, B, next, next2, v, a)
               : pol1Start_Init_RampUpPol(c, B, next, next2, yaw, v, a);
}

// ---- teleport ----

// Heading of a polyline's end point in the direction of travel into *heading: the last chord
// that moves, the vehicle's yaw when there is none (a table of one row). 0 or -1.
int polylineEndHeading(tManFollowTraj *ft, double yaw, double *heading)
{
    double p[2], q[2], h, k;
    *heading = yaw;
    if (polXLatChan_Get_TableValue(ft, &ft->Pos, ft->RoadEval, ft->Table, p, &h, &k, ft->Shape,
                                   ft->nSeg) < 0)
        return -1;
    for (int r = ft->nSeg - 1; r >= 0; r--) {
        if (polXLatChan_Get_TableValue(ft, &ft->Pos, ft->RoadEval, ft->Table, q, &h, &k, ft->Shape,
                                       r) < 0)
            return -1;
        if (!zero(std::hypot(p[0] - q[0], p[1] - q[1]))) {
            *heading = std::atan2(p[1] - q[1], p[0] - q[0]);
            return 0;
        }
    }
    return 0;
}

// The teleport part of the result: the start row's position with an absolute heading, moved to
// the control point. 0 or -1.
int polXStart_Get_TeleportStartPos(const tStart &c)
{
    tManFollowTraj *ft = c.ft;
    tManFolTrjStartRes *res = c.res;
    res->TeleportPos = ft->Pos;
    res->Teleport = 1;
    res->RefName = ft->RefName;
    const int row = ft->StartAtEnd ? ft->nSeg : ft->StartRow;
    // the row's columns go into the copy exactly as for an evaluation of the row
    double pt[2], h, k;
    if (polXLatChan_Get_TableValue(ft, &res->TeleportPos, ft->RoadEval, ft->Table, pt, &h, &k,
                                   ft->Shape, row) < 0)
        return -1;
    res->TeleportPos.Orient = &res->TeleportOrient;
    const tManFolTrjPol *S =
        ft->StartAtEnd ? &ft->RampUpPol : p_ManFolTrj_RingBuf_Get_TrajStartPol(ft->RingBuf);
    double heading = ft->StartYaw, vel = ft->StartVel;
    if (ft->Shape == ManFolTrjShape_Spline) {
        if (S != nullptr && S->Reverse) vel = -vel;
    } else if (ft->DrivingDir == Dir_Reverse) {
        heading += Pi;
        vel = -vel;
    }
    res->TeleportOrient = tOrientationDesc{};
    res->TeleportOrient.Type = 2; // absolute
    res->TeleportOrient.Yaw = heading;
    res->TeleportVel = vel;
    if (ft->RefPosKind != 0) {
        double off[2];
        rotate(heading, ft->RefPosOffset, off);
        tPositionDesc &p = res->TeleportPos;
        if (p.Kind != PosKind_Global) {
            const double *at = ft->StartAtEnd || S == nullptr ? ft->StartPoint : S->StartPt;
            p = tPositionDesc{};
            p.Kind = PosKind_Global;
            p.Orient = &res->TeleportOrient;
            p.Pos[0] = at[0], p.Pos[1] = at[1], p.Pos[2] = 0;
        }
        p.Pos[0] += off[0];
        p.Pos[1] += off[1];
    }
    return 0;
}

// Teleport onto a start segment S: with "Time" input the vehicle's velocity is the start
// velocity; a polyline takes its direction from the vehicle unless the table fixed it.
void teleportOnto(const tStart &c, tManFolTrjPol *S, double v)
{
    tManFollowTraj *ft = c.ft;
    const bool poly = ft->Shape == ManFolTrjShape_Polyline;
    if (ft->ChannelInput == Chan_Time) {
        ft->StartVel = poly ? std::fabs(v) : v;
        if (S != nullptr) S->vStart = ft->StartVel;
    }
    if (poly) {
        const bool keep = !ft->IsLatOnly && ft->ChannelInput == Chan_TimeAndVel &&
                          !ft->VelAllZero && ft->DrivingDir != 0;
        if (!keep) ft->DrivingDir = v < 0 ? Dir_Reverse : Dir_Forward;
    }
}

// ---- placing the trajectory start ----

// Global time: the first row at or after the simulation time. 1 when every row lies in the past.
int polXStart_Init_GloTimeChannel(tManFollowTraj *ft)
{
    const double t = SimCore.Time;
    if (t - rowTime(ft, ft->nSeg) > Eps) {
        ft->IsOver = 1;
        return 1;
    }
    int r = 0;
    while (r < ft->nSeg && t - rowTime(ft, r) > Eps) r++;
    ft->StartRow = r;
    ft->StartTime = t;
    ft->TimeStartsAtZero = std::fabs(rowTime(ft, r) - t) < Eps ? 1 : 0;
    return 0;
}

// Moves the ring buffer's start to StartRow and re-bases arc length (and with updateLong time)
// to zero there. 0 or -1.
int polXStart_Update_TrajStartInRB(tManFollowTraj *ft, int updateLong)
{
    if (ft->StartRow == 0) return 0;
    tManFolTrjRingBuf *rb = ft->RingBuf;
    const int mode = updateLong && !ft->IsLatOnly ? ManFolTrjMode_Both : ManFolTrjMode_Lat;
    if (ft->StartRow < rb->Size) {
        if (p_ManFolTrj_RingBuf_PositiveShift(ft, rb, mode, ft->StartRow, ft->nSeg) < 0) return -1;
        p_ManFolTrj_RingBuf_Update_RBTrajStartIdx2GloStartIdx(rb, ft->StartRow);
        tManFolTrjPol *S = p_ManFolTrj_RingBuf_Get_TrajStartPol(rb);
        if (S == nullptr) return -1;
        const double s0 = S->sStart, t0 = S->tStart;
        ft->sBufEnd -= s0;
        ft->StartYaw = S->StartHeading;
        ft->StartCurv = S->StartCurvature;
        if (ft->Shape == ManFolTrjShape_Polyline) {
            // a chained line starts with its predecessor's direction; the start needs its own
            ft->StartYaw = S->StandStill ? S->StandStillHeading : S->EndHeading;
        }
        S->uStart = S->sStart = 0;
        rb->sFirst = 0;
        p_ManFolTrj_RingBuf_Update_LatStartPos(rb);
        if (updateLong) {
            ft->tBufEnd -= t0;
            ft->StartVel = S->vStart;
            rb->tFirst = 0;
            S->tStart = 0;
            S->S.b[5] -= s0;
            p_ManFolTrj_RingBuf_Update_LongStartTime(rb, -t0);
            p_ManFolTrj_RingBuf_Update_LongVel(rb);
        }
    } else if (p_ManFolTrj_RingBuf_FillPositive(ft, rb, nullptr, mode, ft->StartRow, 0, 0, 0,
                                                ft->nSeg) < 0) {
        return -1;
    }
    if (smoothOrEgo(ft)) polXStart_PostPolFrom(ft, p_ManFolTrj_RingBuf_Get_RBLastPol(rb));
    return 0;
}

// The first segment's longitudinal channel when the vehicle starts on the trajectory: its
// duration runs from the step start to the table time of its end row.
void polXStart_Update_LongChannel(tManFollowTraj *ft, tManFolTrjPol *S)
{
    tManFolTrjRingBuf *rb = ft->RingBuf;
    if (ft->TimeRef == TimeRef_StepTime || ft->TimeRef == TimeRef_Global) {
        // From the table itself, so that segments computed before this start (table times) and
        // at it (times from the step start) come out alike.
        const double tRow = rowTime(ft, S->TblIdx);
        const double T = tRow - (ft->TimeRef == TimeRef_Global ? ft->StartTime : 0);
        if (tRow >= 0 && T >= Eps) {
            const double dt = T - S->T;
            S->T = T;
            S->tEnd = S->tStart + T;
            p_ManFolTrj_RingBuf_Update_LongStartTime(rb, dt);
            if (smoothOrEgo(ft)) ft->PostPol.tStart += dt;
            ft->tBufEnd += dt;
        }
    }
    p_ManFolTrj_RingBuf_Update_LongVel(rb);
    if (smoothOrEgo(ft)) ft->PostPol.S.b[5] = ft->PostPol.sStart;
    const double T = S->T, s0 = S->sStart, s1 = S->sStart + S->sLen;
    switch (ft->VelKind) {
    case Vel_VelConst: {
        const double v = T >= Eps ? S->sLen / T : S->vStart;
        S->vStart = S->vEnd = ft->StartVel = v;
        setConstVel(&S->S, v, s0);
        break;
    }
    case Vel_AccZero:
        Get_Pol5Dis(S->vStart, S->vEnd, S->aStart, T, s0, s1, &S->S);
        break;
    case Vel_AccFitted: {
        double k[6];
        polX_Get_Coeff5ord(s0, S->vStart, S->aStart, T, s1, S->vEnd, S->aEnd, k);
        for (int i = 0; i < 6; i++) S->S.b[i] = k[5 - i];
        break;
    }
    default:
        setConstVel(&S->S, S->vStart, s0);
        break;
    }
}

// Only the last table point remains: the vehicle is there, is teleported there, or drives a
// ramp-up to it and nothing else. 0 or -1.
int polXStart_Init_EndAfterRampUp(const tStart &c, double yaw, double v, double a)
{
    tManFollowTraj *ft = c.ft;
    tManFolTrjStartRes *res = c.res;
    double P[2], h, k;
    if (polXLatChan_Get_TableValue(ft, &ft->Pos, ft->RoadEval, ft->Table, P, &h, &k, ft->Shape,
                                   ft->nSeg) < 0)
        return -1;
    const double d = std::hypot(c.x - P[0], c.y - P[1]);
    if (d < ft->RampUpDevMin - Eps) {
        res->Terminated = 1;
        if (!ft->TimeStartsAtZero) return 0;
        if (ft->TeleportMode == 1) { // "Follow": the vehicle is there already
            ft->TimeStartsAtZero = 0;
            return 0;
        }
    } else if (!ft->TimeStartsAtZero) {
        const tManFolTrjBC B{c.x, c.y, P[0], P[1], yaw, h, 0, k};
        if (rampUp(c, B, nullptr, nullptr, yaw, v, a) < 0) return -1;
        polXLat_Extrapolate_LastPol(ft, &ft->RampUpPol);
        polXLat_Extrapolate_FirstPol(ft, &ft->RampUpPol, 10, -10);
        if (!ft->IsLatOnly) {
            tManFolTrjPol &Q = ft->PostPol;
            Q.tStart = 0;
            Q.vStart = Q.vEnd = ft->RampUpPol.vEnd;
            setConstVel(&Q.S, Q.vEnd, 0);
        }
        return 0;
    }
    // teleport onto the last point
    res->Terminated = 1;
    ft->StartPoint[0] = P[0], ft->StartPoint[1] = P[1];
    const bool tableVel = !ft->IsLatOnly && ft->ChannelInput != Chan_Time;
    const double vP = tableVel ? ft->Table[(ft->nCol - 1) * ft->nRow + ft->nSeg] : v;
    ft->StartVel = std::fabs(vP);
    if (ft->Shape == ManFolTrjShape_Spline) {
        ft->StartYaw = h;
        ft->RampUpPol.Reverse = vP < 0;
    } else {
        if (polylineEndHeading(ft, yaw, &ft->StartYaw) < 0) return -1;
        const bool keep = !ft->IsLatOnly && ft->ChannelInput == Chan_TimeAndVel &&
                          !ft->VelAllZero && ft->DrivingDir != 0;
        if (!keep) ft->DrivingDir = vP < 0 ? Dir_Reverse : Dir_Forward;
    }
    return polXStart_Get_TeleportStartPos(c);
}

// A step whose segments are computed relative to the reference entity now. 0 or -1.
int startRelative(const tStart &c, double yaw, double v, double a)
{
    tManFollowTraj *ft = c.ft;
    const bool poly = ft->Shape == ManFolTrjShape_Polyline;
    tManFolTrjBC bc{};
    if (polXLatChan_Get_PolBC(ft, nullptr, &bc, ft->StartRow, ft->StartRow + 1) < 0) return -1;
    const double P0[2] = {bc.x0, bc.y0}, P1[2] = {bc.x1, bc.y1};
    const double d = std::hypot(c.x - P0[0], c.y - P0[1]);
    const double here[2] = {c.x, c.y};
    const bool onStart = d < ft->RampUpDevMin - Eps;
    if (onStart && ft->TimeStartsAtZero && ft->TeleportMode == 1) ft->TimeStartsAtZero = 0;
    if (ft->TimeStartsAtZero) {
        teleportOnto(c, nullptr, v);
        return polX_Get_Fcns(ft, nullptr, ft->StartRow);
    }
    const int reverse =
        (P1[0] - P0[0]) * std::cos(bc.h0) + (P1[1] - P0[1]) * std::sin(bc.h0) < -Eps;
    if (onStart) {
        tManFolTrjPol &R = ft->RampUpPol;
        R.StandStill = 1;
        R.StartPt[0] = R.EndPt[0] = c.x, R.StartPt[1] = R.EndPt[1] = c.y;
        R.StandStillHeading = yaw;
        if (poly) {
            if (pol1Start_CheckRelOrienAndVel(c, here, P1, yaw, v) < 0) return -1;
        } else if (pol5Start_NewDrivingDirection(c, yaw, bc.h0) ||
                   !polXStart_VelSignCorrect(c, v, reverse)) {
            return -1;
        }
        ft->StartYaw = yaw;
        ft->StartPoint[0] = c.x, ft->StartPoint[1] = c.y;
        if (!ft->IsLatOnly) {
            ft->StartVel = poly ? std::fabs(v) : v;
            ft->StartAcc = a;
        }
        return polX_Get_Fcns(ft, nullptr, ft->StartRow);
    }
    // A ramp-up onto the table segment P0 -> P1 (and the one after it for the look-ahead).
    tManFolTrjPol next{}, next2{};
    next.TblIdx = ft->StartRow + 1;
    if (polXLatChan_Calc_PolSegment(ft, &next, nullptr, ft->StartRow, ft->StartRow + 1, 1) < 0)
        return -1;
    next.Reverse = reverse;
    const tManFolTrjPol *n2 = nullptr;
    if (!ft->IsLatOnly && ft->StartRow + 2 <= ft->nSeg) {
        next2.TblIdx = ft->StartRow + 2;
        if (polXLatChan_Calc_PolSegment(ft, &next2, &next, -1, ft->StartRow + 2, 1) < 0) return -1;
        n2 = &next2;
    }
    if (poly && pol1Start_CheckAngle(c, here, P0, next) < 0) return -1;
    const tManFolTrjBC B{c.x, c.y, P0[0], P0[1], yaw, bc.h0, 0, bc.k0};
    if (rampUp(c, B, &next, n2, yaw, v, a) < 0) return -1;
    // the trajectory's arc length and parameter begin at the end of the ramp-up
    ft->RingBuf->Slots[0].uStart = ft->RingBuf->Slots[0].sStart = 0;
    return polX_Get_Fcns(ft, &ft->RampUpPol, ft->StartRow);
}

// A step whose segments are in the ring buffer already (absolute positions, or computed in
// advance). 0 or -1.
int startBuffered(const tStart &c, double yaw, double v, double a)
{
    tManFollowTraj *ft = c.ft;
    tManFolTrjRingBuf *rb = ft->RingBuf;
    const bool poly = ft->Shape == ManFolTrjShape_Polyline;
    const bool recompute = recomputeMode(ft);
    if (!ft->FcnsReady) {
        // A start after an earlier one of the same step: that start re-based and re-shaped the
        // buffer and the cycles moved it on; begin again from the table.
        ft->FcnsReady = 1;
        if (polX_Get_Fcns(ft, nullptr, 0) < 0) return -1;
    }
    if (ft->TimeRef == TimeRef_Global || ft->AdjStart.Ran) {
        if (polXStart_Update_TrajStartInRB(ft, !(recompute || ft->IsLatOnly)) < 0) return -1;
    }
    ft->FcnsReady = 0;
    tManFolTrjPol *S = p_ManFolTrj_RingBuf_Get_TrajStartPol(rb);
    if (S == nullptr) return -1;
    const double here[2] = {c.x, c.y};
    const double d = std::hypot(c.x - S->StartPt[0], c.y - S->StartPt[1]);
    if (d >= ft->RampUpDevMin - Eps || (ft->TimeStartsAtZero && ft->TeleportMode == 0)) {
        const tManFolTrjPol *first = nullptr;
        if (!ft->TimeStartsAtZero) {
            if (poly && pol1Start_CheckAngle(c, here, S->StartPt, *S) < 0) return -1;
            const tManFolTrjBC B{c.x,          c.y, S->StartPt[0], S->StartPt[1], yaw,
                                 ft->StartYaw, 0,   ft->StartCurv};
            if (rampUp(c, B, S, p_ManFolTrj_RingBuf_Get_RBPolAfterStart(rb), yaw, v, a) < 0)
                return -1;
            first = &ft->RampUpPol;
        } else {
            teleportOnto(c, S, v);
            if (d >= ft->RampUpDevMin - Eps) first = &ft->RampUpPol; // the empty one
        }
        if (recompute && polXLongChan_Get_T2SPols(ft, first, ft->StartRow) < 0) return -1;
        return 0;
    }
    // On the start point: the first segment is re-shaped to begin at the vehicle.
    ft->TimeStartsAtZero = 0;
    if (poly) {
        if (pol1Start_CheckRelOrienAndVel(c, here, S->EndPt, yaw, v) < 0) return -1;
    } else if (pol5Start_NewDrivingDirection(c, yaw, ft->StartYaw) ||
               !polXStart_VelSignCorrect(c, v, S->Reverse)) {
        return -1;
    }
    tManFolTrjPol &R = ft->RampUpPol;
    R.StandStill = 1;
    R.StartPt[0] = R.EndPt[0] = c.x, R.StartPt[1] = R.EndPt[1] = c.y;
    R.StandStillHeading = yaw;
    ft->StartPoint[0] = c.x, ft->StartPoint[1] = c.y;
    ft->sBufEnd -= S->sLen;
    S->StartPt[0] = c.x, S->StartPt[1] = c.y;
    S->StartHeading = yaw;
    S->StartCurvature = 0;
    if (poly) {
        const double dx = S->EndPt[0] - c.x, dy = S->EndPt[1] - c.y, L = std::hypot(dx, dy);
        for (int i = 0; i < 6; i++) S->X[i] = S->Y[i] = 0;
        S->X[0] = c.x, S->Y[0] = c.y;
        S->uLen = S->sLen = L;
        if (zero(L)) {
            S->StandStill = 1;
            S->StandStillHeading = yaw;
        } else {
            S->StandStill = 0;
            S->StartHeading = S->EndHeading = std::atan2(dy, dx); // a line heads its own way
            S->X[1] = dx / L, S->Y[1] = dy / L;
        }
    } else {
        const tManFolTrjBC B{c.x, c.y,           S->EndPt[0], S->EndPt[1],
                             yaw, S->EndHeading, 0,           S->EndCurvature};
        polX_Get_Pol5XY(S, &B);
    }
    ft->sBufEnd += S->sLen;
    p_ManFolTrj_RingBuf_Update_LatStartPos(rb);
    if (smoothOrEgo(ft)) {
        const tManFolTrjPol *L = p_ManFolTrj_RingBuf_Get_RBLastPol(rb);
        ft->PostPol.uStart = L->uStart + L->uLen;
        ft->PostPol.sStart = L->sStart + L->sLen;
    }
    if (ft->IsLatOnly) return 0;
    ft->StartVel = poly ? std::fabs(v) : v;
    ft->StartAcc = a;
    if (recompute) return polXLongChan_Get_T2SPols(ft, nullptr, ft->StartRow) < 0 ? -1 : 0;
    if (S->StandStill && !zero(v)) return polXStart_Check_StandStill(c);
    S->vStart = std::fabs(v);
    S->aStart = a;
    polXStart_Update_LongChannel(ft, S);
    return 0;
}

// Stand-still segments at the front of the buffer keep the start heading, and the vehicle must
// stand on them. 0 or -1.
int checkStandStillStart(const tStart &c, double yaw, double v)
{
    tManFollowTraj *ft = c.ft;
    const tManFolTrjPol &R = ft->RampUpPol;
    const bool rampUp = R.sLen > Eps;
    const double hs = rampUp ? R.EndHeading : yaw, vs = rampUp ? R.vStart : v;
    if (zero(ft->sBufEnd)) {
        startMsg(c, true, "Trajectory consisted only of standstill segments.");
        return -1;
    }
    const tManFolTrjPol *moving = p_ManFolTrj_RingBuf_Update_StandStillAngle(ft->RingBuf, hs);
    if (moving == nullptr) return 0;
    if (ft->Shape == ManFolTrjShape_Spline) {
        if (!rampUp && !zero(vs)) return polXStart_Check_StandStill(c);
        tManFolTrjPol *S = p_ManFolTrj_RingBuf_Get_TrajStartPol(ft->RingBuf);
        if (S != nullptr) S->Reverse = moving->Reverse;
        return 0;
    }
    if (rampUp) {
        const double o[2] = {0, 0}, e[2] = {std::cos(hs), std::sin(hs)};
        if (pol1Start_CheckAngle(c, o, e, *moving) < 0) return -1;
    } else if (!zero(vs)) {
        return polXStart_Check_StandStill(c);
    }
    return pol1Start_CheckRelOrienAndVel(c, moving->StartPt, moving->EndPt, hs, vs);
}

// Driving direction and, for the ego vehicle, the next stop.
void directionAndStops(const tStart &c)
{
    tManFollowTraj *ft = c.ft;
    tManFolTrjRingBuf *rb = ft->RingBuf;
    const tManFolTrjPol *S =
        ft->StartAtEnd ? &ft->RampUpPol : p_ManFolTrj_RingBuf_Get_TrajStartPol(rb);
    if (ft->IsLatOnly) {
        ft->DrivingDir = S != nullptr && S->Reverse ? Dir_Reverse : Dir_Forward;
        return;
    }
    tManFollowTrajEgo *e = ft->Ego;
    if (e == nullptr || c.res->Terminated) return;
    if (ft->Shape == ManFolTrjShape_Polyline) {
        e->StopAtEnd = 1; // a polyline start looks for no direction change
        if (ft->DrivingDir == Dir_Reverse) e->InReverse = 1;
        if (rb->EndInBuf || ft->StartAtEnd) {
            const tManFolTrjPol *stop =
                ft->StartAtEnd ? &ft->RampUpPol : p_ManFolTrj_RingBuf_Get_RBLastPol(rb);
            if (rb->Size > 0) rb->DirChangeSlot = rb->Last;
            if (stop != nullptr && zero(stop->vEnd)) polXCalc_Find_CtrSwitchTime(ft, stop);
        }
        return;
    }
    if (ft->StartAtEnd) {
        if (rb->Size > 0) rb->DirChangeSlot = 0;
        if (zero(ft->RampUpPol.vEnd)) {
            e->StopAtEnd = 1;
            polXCalc_Find_CtrSwitchTime(ft, &ft->RampUpPol);
        }
        e->InReverse = ft->RampUpPol.Reverse;
        return;
    }
    polXCalc_Find_DirectionChange(ft, ft->StepTime, 1, 1);
    e->InReverse =
        ft->RampUpPol.sLen > Eps ? ft->RampUpPol.Reverse : (S != nullptr ? S->Reverse : 0);
}

// The shape start, one for "Spline" and "Polyline", which differ in their checks, their
// ramp-up builder and their re-shaped first segment. 0 or -1.
int polXStart_Calc(const tStart &c)
{
    tManFollowTraj *ft = c.ft;
    tManFolTrjStartRes *res = c.res;
    const double yaw = c.st->yaw, v = c.st->v, a = c.st->a;
    ft->AdjStart.Ran = 0;
    if (ft->TimeRef == TimeRef_Global && !ft->IsLatOnly) {
        if (polXStart_Init_GloTimeChannel(ft) == 1) {
            res->Terminated = 1;
            return 0;
        }
        if (ft->StartRow == ft->nSeg) ft->StartAtEnd = 1;
    }
    if (ft->AdjStart.Active) {
        ft->AdjStart.Ran = 1;
        const double V[2] = {c.x, c.y};
        if (polXStart_Adjust_TrajStart(ft, V, yaw, v) < 0) return -1;
        if (ft->IsOver) {
            res->Terminated = 1;
            return 0;
        }
    }
    if (ft->StartAtEnd) {
        if (polXStart_Init_EndAfterRampUp(c, yaw, v, a) < 0) return -1;
        directionAndStops(c);
        return 0;
    }
    const int rc = !ft->FcnsReady && !ft->PosIsAbsolute ? startRelative(c, yaw, v, a)
                                                        : startBuffered(c, yaw, v, a);
    if (rc < 0 || checkStandStillStart(c, yaw, v) < 0) return -1;
    if (ft->TimeStartsAtZero && polXStart_Get_TeleportStartPos(c) < 0) return -1;
    res->Teleport = ft->TimeStartsAtZero;
    directionAndStops(c);
    tManFolTrjPol *S = p_ManFolTrj_RingBuf_Get_TrajStartPol(ft->RingBuf);
    if (ft->RampUpPol.sLen > Eps) {
        if (ft->IsEgo) polXLat_Extrapolate_FirstPol(ft, &ft->RampUpPol, 10, -10);
        return 0;
    }
    ft->OnTraj = 1;
    if (ft->IsEgo && S != nullptr) polXLat_Extrapolate_FirstPol(ft, S, 10, -10);
    return 0;
}

// The filter of the smooth transition starts from the vehicle's motion (or the teleport's), per
// axis x (State[0..3]) and y (State[4..7]): position, velocity, acceleration, jerk. Then a
// transition longer than the ramp-up puts the target on the trajectory and moves the buffer to
// where the filter's look-ahead points. 0 or -1.
int smoothTransStart(const tStart &c)
{
    tManFollowTraj *ft = c.ft;
    const tManFolTrjStartRes *res = c.res;
    double *s = ft->SmoothTrans.State;
    for (int i = 0; i < 12; i++) s[i] = 0;
    double off[2] = {0, 0};
    if (res->Teleport) {
        const double h = res->TeleportOrient.Yaw;
        const tManFolTrjPol *S = p_ManFolTrj_RingBuf_Get_TrajStartPol(ft->RingBuf);
        const double *at = S != nullptr && !ft->StartAtEnd ? S->StartPt : ft->StartPoint;
        rotate(h, ft->RefPosOffset, off);
        s[0] = at[0] + off[0], s[4] = at[1] + off[1];
        s[1] = res->TeleportVel * std::cos(h), s[5] = res->TeleportVel * std::sin(h);
    } else {
        const double yaw = c.st->yaw, v = c.st->v, a = c.st->a;
        if (ft->RefPosKind != 0) rotate(yaw, ft->RefPosOffset, off);
        s[0] = c.x + off[0], s[4] = c.y + off[1];
        s[1] = v * std::cos(yaw), s[5] = v * std::sin(yaw);
        s[2] = a * std::cos(yaw), s[6] = a * std::sin(yaw);
    }
    if (ft->IsLatOnly) return 0;
    const double ahead = ft->SmoothTrans.TimeOff - ft->tRampUp;
    if (ahead > Eps) ft->OnTraj = 1;
    tManFolTrjRingBuf *rb = ft->RingBuf;
    const int m = static_cast<int>(rb->Size / 1.5);
    if (m < 1 || ahead < ft->tBufEnd || rb->EndInBuf) return 0;
    const int nMax = (ft->nSeg + m - 1) / m;
    for (int i = 0; i < nMax && !(ahead < ft->tBufEnd || rb->EndInBuf); i++)
        if (p_ManFolTrj_RingBuf_PositiveShift(ft, rb, ManFolTrjMode_Both, m, ft->nSeg) < 0)
            return -1;
    polXStart_PostPolFrom(ft, p_ManFolTrj_RingBuf_Get_RBLastPol(rb));
    return 0;
}

} // namespace

int Man_FollowTraj_Start(tManFollowTraj *ft, tManFolTrjStartState *st, tManFolTrjStartRes *res)
{
    if (ft == nullptr || st == nullptr || res == nullptr || ft->Table == nullptr ||
        ft->RingBuf == nullptr)
        return -1;
    if (!ft->AllowSignChange && ft->VelSignChangeTol - std::fabs(st->v) > Eps) st->a = 0;
    char prefix[100];
    std::snprintf(prefix, sizeof prefix, "%s: LatStep %d in Man. %d", ft->Name, ft->StepNo,
                  ft->ManNo);
    if (!ft->PosIsAbsolute &&
        ManeuverUtils_GetReferenceEntityParam(&ft->Pos, ft->RefName, prefix, ft->IsEgo, st->OwnId,
                                              static_cast<const double *>(st->OwnRec)) < 0)
        return -1;

    ft->StartRow = 0;
    ft->sTrg = 0;
    ft->LongDevWarned = 0;
    ft->IsOver = 0;
    ft->OnTraj = 0;
    ft->ExitedAtStart = 0;
    ft->NewtonPol = nullptr;
    ft->StartAtEnd = ft->nRow == 1 ? 1 : 0;
    if (!ft->FcnsReady && !ft->PosIsAbsolute) ft->tBufEnd = ft->sBufEnd = 0;
    if (tManFollowTrajEgo *e = ft->Ego) {
        e->StopDist = -1;
        e->CtrlSwitchPending = 1;
        e->CtrlSwitched = e->Stopping = e->StopAtEnd = 0;
        e->DevPrev = e->DevDeltaPrev = e->DevRate = e->DevDTerm = e->CorrPrev = e->CorrRate = 0;
        e->AligningWheels = e->StopAlignment = 0;
        e->LiteDriverActive = 0;
        e->PointTurnNote = 1;
        e->SwitchVel = e->SwitchAcc = 0;
        e->TrajStartTime = e->TrajStartS = 0;
        // what the stop planning found at an earlier start
        e->DirChangeAfterRampUp = e->InReverse = e->DirChangeReached = 0;
    }
    // Nothing of an earlier start's ramp-up is left (its points, its direction).
    ft->RampUpPol = tManFolTrjPol{};
    ft->tRampUp = 0;
    ft->RingBuf->ActiveLatIdx = ft->RingBuf->ActiveLongIdx = 0;

    tStart c{ft, st, res, st->x, st->y};
    if (ft->RefPosKind != 0) {
        double off[2];
        rotate(st->yaw, ft->RefPosOffset, off);
        c.x -= off[0];
        c.y -= off[1];
    }
    const bool known = ft->Shape == ManFolTrjShape_Spline || ft->Shape == ManFolTrjShape_Polyline;
    const int rc = known ? polXStart_Calc(c) : -1;
    st->x = c.x;
    st->y = c.y;
    if (rc < 0) return -1;
    if (ft->SmoothTransActive && !res->Terminated && smoothTransStart(c) < 0) return -1;
    return 0;
}
