// Follow-trajectory step: the longitudinal channel of the segments. From the table's time (and
// velocity) column each segment gets its duration, start and end velocity and acceleration and
// the position along the trajectory as a quintic in time; after an adjusted start the first
// segments are driven faster or slower until the table's schedule is met again.
// Simulation thread and test-run start; nothing here allocates.
#include "driver/maneuver/ManFollowTraj.h"

#include "core/rt/Log.h"
#include "core/rt/SimCore.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>

namespace {

constexpr double Eps = 1e-9;

enum { TimeRef_StepTime = 1, TimeRef_Relative = 2, TimeRef_Global = 3 };
enum { Chan_Time = 1, Chan_TimeAndVel = 2 };
enum { Vel_AccZero = 0, Vel_AccFitted = 1, Vel_VelConst = 2 };

// "<owner>: LongStep <n> in Man. <m>" of every message of the channel.
void prefixOf(const tManFollowTraj *ft, char *buf, size_t n)
{
    std::snprintf(buf, n, "%s: LongStep %d in Man. %d", ft->Name, ft->StepNo, ft->ManNo);
}

// A failed check: "<prefix> <text>", routed by owner and simulation state.
void longErr(const tManFollowTraj *ft, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
void longErr(const tManFollowTraj *ft, const char *fmt, ...)
{
    char text[512], pre[128], msg[700];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(text, sizeof text, fmt, ap);
    va_end(ap);
    prefixOf(ft, pre, sizeof pre);
    std::snprintf(msg, sizeof msg, "%s %s", pre, text);
    ManUtils_ReportByOwner(ft->IsEgo, msg);
}

// The optional information lines follow the owner's log switch.
bool topicOn(int isEgo)
{
    return simCore.LogFlags[isEgo ? SCLog_DrivMan : SCLog_Traffic] != 0;
}

// The table's time and velocity columns.
struct Tbl {
    const tManFollowTraj *ft;
    double raw(int c, int r) const { return ft->Table[c * ft->nRow + r]; }
    int tc() const { return ft->ChannelInput == Chan_TimeAndVel ? ft->nCol - 2 : ft->nCol - 1; }
    double D(int r) const { return raw(tc(), r); } // entry as it stands (duration for "Relative")
    double t(int r) const
    {
        return raw(tc(), r) - (ft->TimeRef == TimeRef_Global ? ft->StartTime : 0.0);
    }
    double v(int r) const { return raw(ft->nCol - 1, r); }
    bool relative() const { return ft->TimeRef == TimeRef_Relative; }
};

// The adjusted start is still being caught up.
bool catchingUp(const tManFollowTraj *ft)
{
    const tManFolTrjAdjStart &a = ft->AdjStart;
    return a.Ran && a.TimeKnown && a.PointTime >= -Eps;
}

// Duration of a ramp-up after an adjusted start, and the factor of the catch-up from the time
// the ramp-up lets pass: late (the point's time passed during the ramp-up) means faster.
int rampUpCatchUp(tManFollowTraj *ft, tManFolTrjPol *d, bool tv)
{
    tManFolTrjAdjStart &a = ft->AdjStart;
    if (tv) {
        if (std::fabs(d->vStart) < Eps && std::fabs(d->vEnd) < Eps) {
            longErr(ft, "Adjust Trajectory Start: duration of RampUp polynomial could not be "
                        "calculated, because start and end velocity was zero");
            return -1;
        }
        d->T = 2 * d->sLen / (d->vStart + d->vEnd);
    } else {
        if (a.MeanVel < Eps) {
            longErr(ft, "Adjust Trajectory Start: duration of RampUp polynomial could not be "
                        "calculated, because mean velocity was zero");
            return -1;
        }
        d->T = d->sLen / a.MeanVel;
    }
    a.PointTime -= d->T;
    if (a.TimeKnown && a.PointTime < 0) {
        a.PointTime = std::fabs(a.PointTime);
        a.Factor = 1 + a.VelFactor;
    } else {
        a.Factor = 1 - a.VelFactor;
    }
    return 0;
}

// One segment of the catch-up: its duration divided by the factor until the time balance is
// used up; the segment in which it turns negative gives the overshoot back and, with velocities
// from the table, ends at the table's velocity again (the next segment starts from it).
void catchUpSegment(tManFollowTraj *ft, tManFolTrjPol *d, const tManFolTrjPol *p, bool isRU,
                    bool tv, double vTbl)
{
    if (!catchingUp(ft)) return;
    tManFolTrjAdjStart &a = ft->AdjStart;
    if (std::fabs(a.Factor) < Eps) {
        a.Factor = 1;
        if (topicOn(ft->IsEgo)) {
            char pre[128];
            prefixOf(ft, pre, sizeof pre);
            if (tv)
                Log("%s velocity factor was zero and therefore set to one.\n", pre);
            else
                Log("%s Adjust Trajectory Start: velocity factor was zero and therefore set to "
                    "one.\n",
                    pre);
        }
    }
    const double F = a.Factor, T0 = d->T;
    d->T = T0 / F;
    if (tv) {
        d->vEnd *= F;
        if (!isRU && p != nullptr) d->vStart = p->vEnd;
    }
    a.PointTime -= std::fabs(d->T - T0);
    if (a.PointTime < 0) {
        d->T = F >= 1 ? d->T - a.PointTime : d->T + a.PointTime;
        if (tv) d->vEnd = vTbl;
    }
}

// With the next row's velocity vn and duration tn: the end acceleration of "AccFitted" that
// leads into the next segment when the segment's mean velocity lies outside its end velocities,
// else the one that shapes the segment's own velocity course.
double fittedEndAcc(const tManFolTrjPol *d, double vStart, double vEnd, double vm, double vn,
                    double tn)
{
    if ((vm > vStart && vm > vEnd) || (vm < vStart && vm < vEnd)) return (vn - vEnd) / tn;
    if (std::fabs(vEnd - vm) < Eps) return 0.0; // the ratio below grows without bound
    const double r = std::max(0.2, std::fabs((vm - vStart) / (vEnd - vm)));
    return (vEnd - vStart) / (r * d->T);
}

// "TimeAndVel": velocities from the table, duration from the time stamps or durations (or from
// the velocities where an entry is negative), end acceleration for "AccFitted".
int paramsTimeAndVel(tManFollowTraj *ft, tManFolTrjPol *d, const tManFolTrjPol *p,
                     const tManFolTrjPol *n1, int i0, int i1)
{
    const Tbl tb{ft};
    const bool isRU = d == &ft->RampUpPol;
    const bool first = !isRU && i0 == ft->StartRow;
    const int iEnd = isRU ? ft->StartRow : i1;
    const int polNo = isRU ? 0 : i0 + 1, pointNo = isRU ? ft->StartRow : i0 + 1;
    const double tol = ft->VelSignChangeTol;
    const tManFolTrjPol *nx = n1 != nullptr ? n1 : d;
    const bool dirChange = nx->Reverse != d->Reverse;
    // the estimate's messages carry the prefix
    auto estimateT = [&] {
        char pre[128];
        prefixOf(ft, pre, sizeof pre);
        return polXTimeVelChan_Calc_Time(d, ft->IsEgo, pre);
    };

    // 1. velocities
    d->vEnd = tb.v(iEnd);
    if (!isRU) d->vStart = first && ft->RampUpPol.StandStill ? ft->StartVel : tb.v(i0);
    // 2. signs; a reverse segment keeps magnitudes
    if (!ft->AllowSignChange) {
        if (!d->Reverse && (-tol - d->vStart > Eps || -tol - d->vEnd > Eps)) {
            if (isRU)
                longErr(ft, "negative velocities are not permitted during forward driving. Adjust "
                            "specified velocities of the Ramp-Up polynomial in the table.");
            else
                longErr(ft,
                        "negative velocities are not permitted during forward driving. Adjust "
                        "specified velocities for polynomial %d in the table.",
                        polNo);
            return -1;
        }
        if (d->Reverse && (d->vStart - tol > Eps || d->vEnd - tol > Eps)) {
            if (isRU)
                longErr(ft, "positive velocities are not permitted during reverse driving. Adjust "
                            "specified velocities of the Ramp-Up polynomial in the table.");
            else
                longErr(ft,
                        "positive velocities are not permitted during reverse driving. Adjust "
                        "specified velocities for polynomial %d in the table.",
                        polNo);
            return -1;
        }
        if (dirChange && std::fabs(d->vEnd) >= Eps) {
            longErr(ft,
                    "before reversing, the velocity must be zero. Set velocity at table point %d "
                    "to zero.",
                    pointNo);
            return -1;
        }
    }
    if (d->Reverse) d->vStart = -d->vStart, d->vEnd = -d->vEnd;
    const double vTbl = d->vEnd;

    // 3./4. duration
    bool estimate = false;
    if (tb.relative()) {
        if (isRU) {
            d->T = tb.D(ft->StartRow);
            estimate = d->T < 0;
        } else {
            d->T = 0;
            for (int r = i0 + 1; r <= i1; r++) {
                estimate = estimate || tb.D(r) < 0;
                d->T += tb.D(r);
            }
            estimate = estimate || d->T < 0;
        }
        if (estimate && estimateT() < 0) return -1;
        d->tEnd = (p != nullptr ? p->tEnd : 0.0) + d->T;
    } else {
        double ts;
        if (isRU)
            ts = 0;
        else if (first && p != &ft->RampUpPol)
            ts = ft->RampUpPol.StandStill ||
                         (ft->TimeRef == TimeRef_Global && tb.raw(tb.tc(), 0) < 0)
                     ? 0.0
                     : tb.t(i0);
        else
            ts = p != nullptr ? p->tEnd : 0.0;
        if (tb.D(iEnd) < 0) {
            if (estimateT() < 0) return -1;
            d->tEnd = ts + d->T;
        } else {
            d->tEnd = tb.t(iEnd);
            d->T = d->tEnd - ts;
            if (d->T < -Eps) {
                if (isRU)
                    longErr(ft, "for Ramp-Up polynomial t_1 is smaller than t_0");
                else
                    longErr(ft, "for polynomial %d t_1 is smaller than t_0", polNo);
                return -1;
            }
        }
    }

    // 5. catch-up after an adjusted start (the ramp-up's duration then follows from its velocities)
    if (isRU && ft->AdjStart.Ran && rampUpCatchUp(ft, d, true) < 0) return -1;
    catchUpSegment(ft, d, p, isRU, true, vTbl);
    if (!d->StandStill && std::fabs(d->T) < Eps) {
        longErr(ft, "for polynomial %d dT must only be zero at standstill", polNo);
        return -1;
    }

    // 6. end acceleration
    d->aEnd = 0;
    if (ft->VelKind != Vel_AccFitted || d->StandStill || nx->StandStill || dirChange) return 0;
    if ((!isRU && i1 >= ft->nSeg) || ft->StartAtEnd || n1 == nullptr) {
        d->aEnd = std::fabs(d->vEnd) < Eps ? 0.0 : (d->vEnd - d->vStart) / d->T;
        return 0;
    }
    const int in = n1->TblIdx;
    // the next row's velocity as a magnitude of the next segment's direction
    double vn = n1->Reverse ? -tb.v(in) : tb.v(in);
    double tn;
    bool est;
    if (tb.relative()) {
        tn = tb.D(in);
        est = tn < 0;
    } else {
        tn = tb.t(in) - d->tEnd;
        est = tb.D(in) < 0 || d->tEnd < 0;
        if (!est && tn < 0) {
            longErr(ft, "for polynomial %d duration was negative", polNo);
            return -1;
        }
    }
    if (est) {
        const double mean = std::fabs((d->vEnd + vn) / 2);
        if (mean < Eps) {
            longErr(ft, "time for point %d can't be estimated with zero mean velocity", pointNo);
            return -1;
        }
        tn = n1->sLen / mean;
    }
    if (catchingUp(ft)) tn /= ft->AdjStart.Factor, vn *= ft->AdjStart.Factor;
    if (std::fabs(tn) < Eps) return 0; // a next segment of no duration stands: nothing to lead into
    d->aEnd = fittedEndAcc(d, d->vStart, d->vEnd, d->sLen / d->T, vn, tn);
    return 0;
}

// "Time": duration from the time column, velocities from the durations.
int paramsTime(tManFollowTraj *ft, tManFolTrjPol *d, const tManFolTrjPol *p,
               const tManFolTrjPol *n1, const tManFolTrjPol *n2, int i0, int i1)
{
    const Tbl tb{ft};
    const bool isRU = d == &ft->RampUpPol;
    const bool first = !isRU && i0 == ft->StartRow;
    const int polNo = isRU ? 0 : i0 + 1, pointNo = isRU ? ft->StartRow : i0 + 1;
    const double tol = ft->VelSignChangeTol;

    // 1. duration; every entry used must be a time
    bool neg = false;
    if (tb.relative()) {
        if (isRU) {
            d->T = tb.D(ft->StartRow);
            neg = d->T < 0;
        } else {
            d->T = 0;
            for (int r = i0 + 1; r <= i1; r++) {
                neg = neg || tb.D(r) < 0;
                d->T += tb.D(r);
            }
        }
        d->tEnd = (p != nullptr ? p->tEnd : 0.0) + d->T;
    } else if (isRU) {
        d->T = d->tEnd = tb.t(ft->StartRow);
        neg = tb.D(ft->StartRow) < 0;
    } else if (first && ft->RampUpPol.StandStill) {
        d->T = d->tEnd = tb.t(i1);
        neg = tb.D(i1) < 0;
    } else {
        d->tEnd = tb.t(i1);
        d->T = tb.t(i1) - tb.t(i0);
        neg = tb.D(i1) < 0 || tb.D(i0) < 0;
    }
    if (neg || d->T < -Eps) {
        if (isRU)
            longErr(ft, "for the Ramp-Up polynomial the duration and/or time entry in the table is "
                        "negative");
        else
            longErr(ft, "for polynomial %d the duration and/or time entry in the table is negative",
                    polNo);
        return -1;
    }

    // 2. catch-up after an adjusted start
    if (isRU && ft->AdjStart.Ran && rampUpCatchUp(ft, d, false) < 0) return -1;
    catchUpSegment(ft, d, p, isRU, false, 0.0);

    d->aEnd = 0;
    // 3. constant velocity
    if (ft->VelKind == Vel_VelConst) {
        if (!d->StandStill && std::fabs(d->T) < Eps) {
            longErr(ft, "for polynomial %d dT must only be zero at standstill", polNo);
            return -1;
        }
        d->vStart = d->vEnd = d->StandStill ? 0.0 : d->sLen / d->T;
        d->aStart = 0;
        return 0;
    }

    // 4. start velocity
    const bool fromStartVel = first && (ft->TimeStartsAtZero || ft->RampUpPol.StandStill);
    if (first)
        d->vStart = fromStartVel ? ft->StartVel : ft->RampUpPol.vEnd;
    else if (!isRU)
        d->vStart = p != nullptr ? p->vEnd : 0.0;
    if (isRU || fromStartVel) {
        if (!d->Reverse && -tol - d->vStart > Eps) {
            longErr(ft,
                    "start velocity is less than zero and the vehicle is not driving backwards");
            return -1;
        }
        if (d->Reverse && d->vStart - tol > Eps) {
            longErr(ft, "start velocity is greater than zero and the vehicle is driving backwards");
            return -1;
        }
        if (d->Reverse) {
            d->vStart = -d->vStart;
            if (fromStartVel) ft->StartVel = d->vStart;
        }
    }

    // 5. end velocity, while the next segment drives on in the same direction
    const tManFolTrjPol *nx = n1 != nullptr ? n1 : d;
    if (d->StandStill || nx->StandStill || nx->Reverse != d->Reverse) {
        d->vEnd = 0;
        return 0;
    }
    if (std::fabs(d->T) < Eps) {
        longErr(ft, "for polynomial %d dT must only be zero at standstill", polNo);
        return -1;
    }
    const double vm = d->sLen / d->T;
    if (ft->VelKind == Vel_AccZero) {
        d->aStart = 0;
        d->vEnd = 2 * vm - d->vStart;
    } else if ((!isRU && i1 >= ft->nSeg) || ft->StartAtEnd || n1 == nullptr) {
        d->vEnd = 2 * vm - d->vStart;
        d->aEnd = (d->vEnd - d->vStart) / d->T;
        if (d->vEnd <= 0) d->vEnd = d->aEnd = 0;
    } else {
        const int a = isRU ? ft->StartRow : i1;
        double T1, vm1, ve, T2, vm2, vc;
        if (polXTimeChan_Get_NextPolParam(ft, d->T, &T1, vm, &vm1, &ve, n1->sLen, a, n1->TblIdx) <
            0)
            return -1;
        if (n2 != nullptr) {
            if (polXTimeChan_Get_NextPolParam(ft, T1, &T2, vm1, &vm2, &vc, n2->sLen, n1->TblIdx,
                                              n2->TblIdx) < 0)
                return -1;
        } else {
            vc = std::max(0.0, 2 * vm1 - ve);
        }
        // smoothing: a boundary velocity on the same side of both neighbouring means moves halfway
        // towards them
        if ((ve < vm1 && vc < vm1) || (ve > vm1 && vc > vm1)) ve = 0.5 * (ve + vm1);
        if ((d->vStart < vm && ve < vm) || (d->vStart > vm && ve > vm)) ve = 0.5 * (ve + vm);
        d->vEnd = ve;
        if (std::fabs(T1) < Eps)
            d->aEnd = 0; // the next segment stands
        else
            d->aEnd = fittedEndAcc(d, d->vStart, ve, vm, vc, T1);
    }
    if (!topicOn(ft->IsEgo)) {
        if (d->vEnd < -Eps) d->vEnd = 0;
        return 0;
    }
    char pre[128];
    prefixOf(ft, pre, sizeof pre);
    if (d->vEnd < -Eps) {
        d->vEnd = 0;
        Log("%s calculated target velocity at point %d contained a sign change\n and therefore is "
            "set to 0m/s. To avoid a standstill, reduce \nthe velocity of the preceding point or "
            "reduce the step time\nbetween the two points.\n",
            pre, pointNo);
    } else {
        Log("%s target velocity at point %d is %4.2fm/s\n", pre, pointNo, d->vEnd);
    }
    return 0;
}

} // namespace

int polXLongChan_Get_Parameters(tManFollowTraj *ft, tManFolTrjPol *d, const tManFolTrjPol *p,
                                const tManFolTrjPol *n1, const tManFolTrjPol *n2, int i0, int i1)
{
    if (ft == nullptr || d == nullptr || ft->Table == nullptr || ft->ChannelInput == 0) return -1;
    const bool isRU = d == &ft->RampUpPol;
    if (isRU) {
        d->TblIdx = ft->StartRow; // the ramp-up ends at the start row
        if (ft->StartRow < 0 || ft->StartRow >= ft->nRow) return -1;
    } else if (i0 < 0 || i1 < 0 || i0 >= ft->nRow || i1 >= ft->nRow) {
        return -1;
    }
    const int rc = ft->ChannelInput == Chan_TimeAndVel ? paramsTimeAndVel(ft, d, p, n1, i0, i1)
                                                       : paramsTime(ft, d, p, n1, n2, i0, i1);
    if (rc < 0) return -1;
    // a stand-still can neither begin the trajectory nor be entered or left moving
    if (!isRU && d->StandStill &&
        (i0 == ft->StartRow || std::fabs(d->vStart) >= Eps || std::fabs(d->vEnd) >= Eps)) {
        longErr(ft,
                "for polynomial %d standstill and non zero velocities and/or standstill at first "
                "trajectory segment is not possible",
                i0 + 1);
        return -1;
    }
    return 0;
}

int polXTimeChan_Get_NextPolParam(tManFollowTraj *ft, double T, double *Tn, double vm, double *vmn,
                                  double *vb, double sn, int a, int b)
{
    if (ft == nullptr || Tn == nullptr || vmn == nullptr || vb == nullptr || a < 0 || b < 0 ||
        a >= ft->nRow || b >= ft->nRow)
        return -1;
    const Tbl tb{ft};
    bool neg;
    if (tb.relative()) {
        *Tn = tb.D(b);
        neg = *Tn < 0;
    } else {
        *Tn = tb.D(b) - tb.D(a);
        neg = tb.D(a) < 0 || tb.D(b) < 0 || *Tn < 0;
    }
    if (neg) {
        longErr(ft, "for polynomial %d duration was negative", a + 1);
        return -1;
    }
    if (catchingUp(ft) && std::fabs(ft->AdjStart.Factor) >= Eps) *Tn /= ft->AdjStart.Factor;
    if (std::fabs(*Tn) >= Eps) {
        *vmn = sn / *Tn;
        // linear between the middles of the two segments
        *vb = vm + (*vmn - vm) * T / (T + *Tn);
        return 0;
    }
    if (sn < Eps) {
        *vmn = *vb = 0;
        return 0;
    }
    longErr(ft, "for polynomial %d dT must only be zero at standstill", a + 1);
    return -1;
}

int polXTimeVelChan_Calc_Time(tManFolTrjPol *d, int isEgo, const char *prefix)
{
    if (d == nullptr) return -1;
    const double mean = std::fabs((d->vStart + d->vEnd) / 2);
    char msg[300];
    if (mean < Eps) {
        std::snprintf(msg, sizeof msg,
                      "%s time for point %d can't be estimated with zero mean velocity",
                      prefix != nullptr ? prefix : "", d->TblIdx);
        ManUtils_ReportByOwner(isEgo, msg);
        return -1;
    }
    d->T = d->sLen / mean;
    if (topicOn(isEgo))
        Log("%s estimated time for point %d \nrelative to previous point is %4.2fs\n",
            prefix != nullptr ? prefix : "", d->TblIdx, d->T);
    return 0;
}

void polXSegment_Get_T2(const tManFollowTraj *ft, double tEnd, int r, double *tEndOut, double *tRow)
{
    if (tEndOut != nullptr) *tEndOut = tEnd;
    if (ft == nullptr || tRow == nullptr || ft->Table == nullptr || r < 0 || r >= ft->nRow) return;
    *tRow = Tbl{ft}.t(r);
}

void polXLongChan_Calc_VelPol(int velKind, tManFolTrjPol *d)
{
    if (d == nullptr) return;
    double *b = d->S.b;
    const double s0 = d->sStart, s1 = d->sStart + d->sLen;
    if (velKind == Vel_AccZero) {
        Get_Pol5Dis(d->vStart, d->vEnd, d->aStart, d->T, s0, s1, &d->S);
    } else if (velKind == Vel_AccFitted && d->T >= Eps) {
        double k[6];
        polX_Get_Coeff5ord(s0, d->vStart, d->aStart, d->T, s1, d->vEnd, d->aEnd, k);
        for (int i = 0; i < 6; i++) b[i] = k[5 - i];
    } else {
        // constant velocity; also a fitted segment of no duration (a stand-still) holds its place
        b[0] = b[1] = b[2] = b[3] = 0;
        b[4] = d->vStart;
        b[5] = s0;
    }
}

int polXLongChan_Calc_PolSegment(tManFollowTraj *ft, tManFolTrjPol *d, const tManFolTrjPol *p,
                                 const tManFolTrjPol *n1, const tManFolTrjPol *n2, int i0, int i1)
{
    if (polXLongChan_Get_Parameters(ft, d, p, n1, n2, i0, i1) < 0) return -1;
    if (d == &ft->RampUpPol) {
        d->tStart = 0;
    } else {
        if (i0 == ft->StartRow) {
            d->aStart = ft->StartAcc;
            if (ft->FcnsReady || ft->PosIsAbsolute || ft->TimeStartsAtZero)
                ft->StartVel = d->vStart;
        } else {
            d->aStart = p != nullptr ? p->aEnd : 0.0;
        }
        // behind the ramp-up the trajectory's own time axis begins, whatever the slot held
        d->tStart = p != nullptr && p != &ft->RampUpPol ? p->tStart + p->T : 0.0;
    }
    polXLongChan_Calc_VelPol(ft->VelKind, d);
    return 0;
}

int polXLongChan_Get_T2SPols(tManFollowTraj *ft, const tManFolTrjPol *p0, int r)
{
    if (ft == nullptr || ft->RingBuf == nullptr || ft->IsLatOnly) return -1;
    tManFolTrjRingBuf *rb = ft->RingBuf;
    const double t0 = p0 == nullptr || p0 == &ft->RampUpPol ? 0.0 : p0->tStart + p0->T;
    if (p_ManFolTrj_RingBuf_FillPositive(ft, rb, p0, ManFolTrjMode_Long, r, t0, 0, 0, ft->nSeg) < 0)
        return -1;
    if (ft->IsEgo || ft->SmoothTransActive) {
        // behind the buffered segments the target drives on at the last end velocity
        const tManFolTrjPol &l = rb->Slots[rb->Last];
        tManFolTrjPol &q = ft->PostPol;
        q.tStart = l.tStart + l.T;
        q.vStart = q.vEnd = l.vEnd;
        q.aStart = q.aEnd = 0;
        q.S.b[0] = q.S.b[1] = q.S.b[2] = q.S.b[3] = 0;
        q.S.b[4] = l.vEnd;
        q.S.b[5] = l.sStart + l.sLen;
    }
    return 0;
}
