// Follow-trajectory step: the search of a reachable start ahead of the vehicle. At a step start
// the table is walked from the start row for the first point in a search space in front of the
// vehicle (beyond a radius, inside a cone or beyond the turning distance, on a stretch running the
// vehicle's way); that row becomes the start row. Test-run start or simulation thread; allocates
// nothing.
#include "driver/maneuver/ManFollowTraj.h"

#include "core/rt/Log.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

constexpr double Eps = 1e-9;
constexpr double Pi = 3.14159265358979323846;

enum { TimeRef_Relative = 2, TimeRef_Global = 3 };
enum { Chan_Time = 1, Chan_TimeAndVel = 2 };

// What one search works with; fresh for each adjustment.
struct tSearch {
    double V[2];    // vehicle position [m]
    double h;       // search heading [rad]
    double v;       // vehicle velocity [m/s]
    double r;       // turning distance [m]
    double Prev[2]; // point examined before the current one [m]
    int PrevIdx;    // its row
    double P[2];    // current point [m]
    int Idx;        // its row
    int InitRow;    // start row before the search
};

// Time column of the table: the last for "Time", the second to last for "TimeAndVel".
double rowTime(const tManFollowTraj *ft, int row)
{
    const int col = ft->ChannelInput == Chan_TimeAndVel ? ft->nCol - 2 : ft->nCol - 1;
    return ft->Table[col * ft->nRow + row];
}

int point(tManFollowTraj *ft, int row, double pt[2], double *heading = nullptr,
          double *curv = nullptr)
{
    double h, k;
    if (polXLatChan_Get_TableValue(ft, &ft->Pos, ft->RoadEval, ft->Table, pt, &h, &k, ft->Shape,
                                   row) < 0)
        return -1;
    if (heading != nullptr) *heading = h;
    if (curv != nullptr) *curv = k;
    return 0;
}

// Angle between the unit vector e and d (not zero), the cosine clamped to [-1, 1].
double angleTo(const double e[2], double dx, double dy)
{
    const double c = (e[0] * dx + e[1] * dy) / std::hypot(dx, dy);
    return std::acos(std::clamp(c, -1.0, 1.0));
}

bool inSearchSpace(const tManFollowTraj *ft, const tSearch &s, const double P[2],
                   const double Prev[2], int row)
{
    const auto &a = ft->AdjStart;
    const double e[2] = {std::cos(s.h), std::sin(s.h)};
    if (!a.Compat131) {
        // the trajectory must run the vehicle's way here
        const double dx = P[0] - Prev[0], dy = P[1] - Prev[1];
        if (std::hypot(dx, dy) < Eps || angleTo(e, dx, dy) >= Pi / 2) return false;
    }
    const double dx = P[0] - s.V[0], dy = P[1] - s.V[1];
    if (dx * dx + dy * dy <= a.Radius * a.Radius) return false;
    bool ok = angleTo(e, dx, dy) < a.Angle;
    if (!ok && !a.Compat131) {
        // beyond the line through the turning point, square to the heading
        const double tx = P[0] - (s.V[0] + s.r * e[0]), ty = P[1] - (s.V[1] + s.r * e[1]);
        ok = std::hypot(tx, ty) >= Eps && angleTo(e, tx, ty) < Pi / 2;
    }
    if (ok && !ft->IsLatOnly && ft->ChannelInput == Chan_TimeAndVel && rowTime(ft, row) < 0)
        ok = false;
    return ok;
}

// 0 found (StartRow set), 1 nothing up to the last row, 2 nothing to adjust, -1 a row failed.
int globalSearch(tManFollowTraj *ft, tSearch &s, int direction)
{
    s.Idx = s.InitRow = ft->StartRow;
    if (ft->StartRow > ft->nSeg) return 0;
    int width = ft->AdjStart.Step;
    for (;;) {
        if (point(ft, s.Idx, s.P) < 0) return -1;
        if (s.Idx == s.InitRow) {
            if (std::hypot(s.V[0] - s.P[0], s.V[1] - s.P[1]) < ft->RampUpDevMin - Eps) {
                // On the start point: nothing to gain unless the table's time runs ahead.
                if (ft->IsLatOnly || ft->TimeRef == TimeRef_Relative ||
                    std::fabs(rowTime(ft, s.Idx) -
                              (ft->TimeRef == TimeRef_Global ? ft->StartTime : 0)) < Eps) {
                    ft->AdjStart.Ran = 0;
                    return 2;
                }
            }
            double dir[2];
            if (s.Idx == ft->nSeg) {
                dir[0] = s.P[0] - s.V[0], dir[1] = s.P[1] - s.V[1];
                if (s.Idx == 0) {
                    s.Prev[0] = s.V[0], s.Prev[1] = s.V[1];
                } else if (point(ft, s.Idx - 1, s.Prev) < 0) {
                    return -1;
                }
            } else {
                double n[2];
                if (point(ft, s.Idx + 1, n) < 0) return -1;
                dir[0] = n[0] - s.P[0], dir[1] = n[1] - s.P[1];
                if (s.Idx == 0) {
                    s.Prev[0] = 2 * s.P[0] - n[0], s.Prev[1] = 2 * s.P[1] - n[1];
                } else if (point(ft, s.Idx - 1, s.Prev) < 0) {
                    return -1;
                }
            }
            if (direction == 2)
                s.h += Pi;
            else if (ft->AdjStart.Compat131 && std::cos(s.h - std::atan2(dir[1], dir[0])) < 0)
                s.h += Pi;
            s.PrevIdx = s.Idx;
        }
        if (inSearchSpace(ft, s, s.P, s.Prev, s.Idx)) {
            ft->StartRow = s.Idx;
            return 0;
        }
        if (s.Idx == ft->nSeg) return 1;
        if (ft->AdjStart.BinSearch) {
            const double D = std::hypot(s.P[0] - s.Prev[0], s.P[1] - s.Prev[1]);
            if (D > ft->AdjStart.StepLength + 0.5)
                width = std::max(width, 2) - 1;
            else if (D < ft->AdjStart.StepLength - 0.5)
                width++;
        }
        s.PrevIdx = s.Idx;
        s.Idx = std::min(s.Idx + (ft->AdjStart.BinSearch ? width : 1), ft->nSeg);
        s.Prev[0] = s.P[0], s.Prev[1] = s.P[1];
    }
}

// Whether row lies in the search space, its trajectory direction taken from the row before it
// (the mirror of the next row for row 0).
int rowInSearchSpace(tManFollowTraj *ft, const tSearch &s, int row, bool *in)
{
    double P[2], Q[2];
    if (point(ft, row, P) < 0) return -1;
    if (row > 0) {
        if (point(ft, row - 1, Q) < 0) return -1;
    } else {
        double n[2];
        if (point(ft, std::min(1, ft->nSeg), n) < 0) return -1;
        Q[0] = 2 * P[0] - n[0], Q[1] = 2 * P[1] - n[1];
    }
    *in = inSearchSpace(ft, s, P, Q, row);
    return 0;
}

// The segment that ends at the new start row: its time and mean velocity for the catch-up of the
// longitudinal channel. 0 or -1 after a message.
int measureStartSegment(tManFollowTraj *ft, int initRow)
{
    auto &a = ft->AdjStart;
    if (!a.Compat131 && ft->StartRow == 0)
        ft->StartRow = 1;
    else if (a.Compat131 && ft->StartRow == initRow && ft->StartRow < ft->nSeg)
        ft->StartRow++;
    const int row = ft->StartRow;
    if (row > ft->nSeg || row < 1) return 0;
    tManFolTrjBC bc{};
    double A[2], E[2];
    if (point(ft, row - 1, A, &bc.h0, &bc.k0) < 0 || point(ft, row, E, &bc.h1, &bc.k1) < 0)
        return -1;
    double len;
    if (ft->Shape == ManFolTrjShape_Spline) {
        bc.x0 = A[0], bc.y0 = A[1], bc.x1 = E[0], bc.y1 = E[1];
        tManFolTrjPol p{};
        polX_Get_Pol5XY(&p, &bc);
        len = p.sLen;
    } else {
        len = std::hypot(E[0] - A[0], E[1] - A[1]);
    }
    a.TimeKnown = ft->TimeRef != TimeRef_Relative;
    const double ti = rowTime(ft, row);
    double dur = -1;
    if (ft->TimeRef == TimeRef_Relative) {
        a.PointTime = 0;
        dur = ti;
    } else {
        a.PointTime = ti - (ft->TimeRef == TimeRef_Global ? ft->StartTime : 0);
        const double tp = rowTime(ft, row - 1);
        if (ti >= 0 && tp >= 0) dur = ti - tp;
    }
    if (dur >= 0 && std::fabs(dur) >= Eps) {
        a.MeanVel = len / dur;
    } else if (ft->ChannelInput == Chan_Time) {
        char msg[256];
        std::snprintf(
            msg, sizeof msg,
            "%s: LongStep %d in Man. %d for polynomial %d duration could not be calculated",
            ft->Name, ft->StepNo, ft->ManNo, ft->StartRow);
        ManUtils_ReportByOwner(ft->IsEgo, msg);
        return -1;
    }
    return 0;
}

} // namespace

int polXStart_Adjust_TrajStart(tManFollowTraj *ft, const double v[2], double yaw, double vel)
{
    if (ft == nullptr || v == nullptr || ft->Table == nullptr) return -1;
    auto &a = ft->AdjStart;
    tSearch s{};
    s.V[0] = v[0], s.V[1] = v[1];
    s.h = yaw;
    s.v = vel;
    s.r = std::max(a.TurningRadius, vel * vel / a.YAccMax);

    int width = 1;
    if (a.BinSearch && ft->nSeg < 10) {
        a.BinSearch = 0; // a short table is walked row by row from now on
    } else if (a.BinSearch) {
        // the mean point spacing over (up to) four rows
        const int r0 = std::min(ft->StartRow, ft->nSeg), r1 = std::min(ft->StartRow + 4, ft->nSeg);
        double p0[2], p1[2];
        if (point(ft, r0, p0) < 0 || point(ft, r1, p1) < 0) return -1;
        const double m = r1 > r0 ? std::hypot(p1[0] - p0[0], p1[1] - p0[1]) / (r1 - r0) : 0.0;
        width = m < Eps ? 1 : std::max(1, static_cast<int>(a.StepLength / m));
    }
    a.Step = width;

    const bool standing = std::fabs(vel) < Eps;
    int rc;
    if (standing || a.Compat131 || vel > 0) {
        rc = globalSearch(ft, s, 1);
        if (rc == 1 && standing && !a.Compat131) {
            s.h = yaw;
            rc = globalSearch(ft, s, 2);
        }
    } else {
        rc = globalSearch(ft, s, 2);
    }
    if (rc < 0) return -1;
    if (rc == 2) return 0;
    if (rc == 1) {
        ft->IsOver = 1;
        Log("%s: LatStep %d in Man. %d There was no table entry left after \nadjusting the "
            "Trajectory Start "
            "Position. There must be at least one entry.\n",
            ft->Name, ft->StepNo, ft->ManNo);
    } else {
        if (ft->StartRow != s.InitRow && a.BinSearch) {
            // first row of the search space between the last one examined outside it and the
            // one found
            const int lo = s.PrevIdx, hi = ft->StartRow;
            int low = 0, high = hi - lo;
            while (low <= high) {
                const int mid = (low + high) / 2;
                bool in = false;
                if (rowInSearchSpace(ft, s, lo + mid, &in) < 0) return -1;
                if (in)
                    high = mid - 1;
                else
                    low = mid + 1;
            }
            ft->StartRow = std::min(lo + low, hi);
        }
        if (!ft->IsLatOnly && measureStartSegment(ft, s.InitRow) < 0) return -1;
    }
    if (ft->StartRow == ft->nSeg) ft->StartAtEnd = 1;
    ft->TimeStartsAtZero = 0; // an adjusted start never teleports
    return 0;
}
