// Follow-trajectory segments: table rows turned into plane curves (quintic "Spline" or straight
// "Polyline"), their arc length and its inversion, the straight extrapolations, and the ring
// buffer that holds a window of the chain. Simulation thread and test-run start; only the ring
// buffer's creation allocates, nothing else here does.
#include "driver/maneuver/ManFollowTraj.h"

#include "core/num/Solver.h"
#include "core/num/Vec3.h"
#include "core/rt/Log.h"
#include "core/rt/SimCore.h"
#include "vehicle/records/DriverRecords.h"
#include "road/eval/RoadEval.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <new>

namespace {

// One tolerance serves quite different quantities: chord lengths, derivative norms, arc steps and
// the end velocity at a direction change. Changing it shifts all those decisions together.
constexpr double Eps = 1e-9;

// The ego vehicle fails as an error; a traffic object while simulating as a warning.
void ftMsg(int isEgo, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
void ftMsg(int isEgo, const char *fmt, ...)
{
    // Longer texts are cut at 511 characters; vsnprintf still terminates them.
    char buf[512];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    ManUtils_ReportByOwner(isEgo, buf);
}

// Wraps at Size, not at Last. A window that holds fewer segments than slots therefore has to be
// walked with a stop at Last, as the loops below do.
int next(const tManFolTrjRingBuf *rb, int k)
{
    return k + 1 >= rb->Size ? 0 : k + 1;
}

// Window position of slot k, counted from First.
int winPos(const tManFolTrjRingBuf *rb, int k)
{
    // The remainder of a negative difference is negative in C++, hence the added Size. With Size
    // 5, First 3 and k 1: -2 % 5 is -2, plus 5 gives position 3, which matches the order 3, 4, 0,
    // 1.
    return ((k - rb->First) % rb->Size + rb->Size) % rb->Size;
}

// Horner form; dv is the derivative with respect to u, not to time or arc length.
void evalPoly(const double c[6], double u, double *v, double *dv)
{
    *v = c[0] + u * (c[1] + u * (c[2] + u * (c[3] + u * (c[4] + u * c[5]))));
    *dv = c[1] + u * (2 * c[2] + u * (3 * c[3] + u * (4 * c[4] + u * 5 * c[5])));
}

// Unit direction of p at u, or the stand-still heading when p stands.
void unitDir(const tManFolTrjPol *p, double u, double t[2])
{
    // polX_Eval returns a zero derivative for a standing segment, so the norm is only divided by
    // in the branch where it is at least Eps.
    double xy[2], d[2];
    polX_Eval(p, u, xy, d);
    const double n = std::hypot(d[0], d[1]);
    if (p->StandStill || n < Eps) {
        // A polyline that never moved has no direction: it goes on along x.
        const double h = p->StandStillHeading == ManFolTrj_NoDirection ? 0.0 : p->StandStillHeading;
        t[0] = std::cos(h);
        t[1] = std::sin(h);
    } else {
        t[0] = d[0] / n;
        t[1] = d[1] / n;
    }
}

// The derivative is the unit vector t, so u and arc length coincide and values of u beyond len
// simply continue the line. End points, uStart, sStart and Reverse are left to the caller.
// StandStill is cleared, so a line drawn from a standing segment can still be evaluated as moving.
void setLine(tManFolTrjPol *p, const double p0[2], const double t[2], double len)
{
    for (int i = 0; i < 6; i++) p->X[i] = p->Y[i] = 0;
    p->X[0] = p0[0];
    p->X[1] = t[0];
    p->Y[0] = p0[1];
    p->Y[1] = t[1];
    p->uLen = p->sLen = len;
    p->StandStill = 0;
    p->StartCurvature = p->EndCurvature = 0;
    p->StartHeading = p->EndHeading = std::atan2(t[1], t[0]);
}

// The time channel of segments computed before the step start waits for the start when it
// depends on what only the start knows.
bool longLeftToStart(const tManFollowTraj *ft)
{
    // With this channel input, a true result makes polX_Get_Fcns stop after the lateral part while
    // the segments are being computed ahead.
    if (ft->ChannelInput == 1) return ft->VelKind != 2 || ft->AdjStart.Active;
    // The table is stored column by column, so this is row 0 of the last but one column: with 6
    // columns and 10 rows, index 40.
    const double t0 = ft->Table[(ft->nCol - 2) * ft->nRow];
    return ft->AdjStart.Active || ft->VelKind == 1 || (ft->TimeRef == 1 && t0 < 0);
}

// Longitudinal part of slot k behind its predecessor pred (start row i0), with its successors.
int longSlot(tManFollowTraj *ft, tManFolTrjRingBuf *rb, int k, const tManFolTrjPol *pred, int i0, int curIsLast,
             int nextIsLast)
{
    // The slot's lateral data and TblIdx must already be set, because the successors are derived
    // from them. For the last slots of the window this call may build look-ahead segments, and a
    // failure there fails the slot.
    tManFolTrjPol *n1 = nullptr, *n2 = nullptr;
    if (ringBuffer_Get_NextPols(ft, rb, k, curIsLast, nextIsLast, &n1, &n2) < 0) return -1;
    tManFolTrjPol *d = &rb->Slots[k];
    return polXLongChan_Calc_PolSegment(ft, d, pred, n1, n2, i0, d->TblIdx);
}

} // namespace

// Position_Calc is handed a plain text callback here, so the owner is fixed by having one function
// for each case. The text goes through "%s", so percent signs in it are not taken as formats.
int followTraj_LogEgo(const char *text)
{
    ftMsg(1, "Follow trajectory %s", text);
    return 0;
}

int followTraj_LogTraffic(const char *text)
{
    ftMsg(0, "Follow trajectory %s", text);
    return 0;
}

void polX_Eval(const tManFolTrjPol *p, double u, double xy[2], double dxy[2])
{
    // Must come before the polynomials: a standing polyline keeps its tiny dx and dy as
    // coefficients, which would otherwise show up as a direction.
    if (p->StandStill) {
        xy[0] = p->StartPt[0];
        xy[1] = p->StartPt[1];
        dxy[0] = dxy[1] = 0;
        return;
    }
    evalPoly(p->X, u, &xy[0], &dxy[0]);
    evalPoly(p->Y, u, &xy[1], &dxy[1]);
}

// ---- table rows and lateral segments ----

int polXLatChan_Get_TableValue(tManFollowTraj *ft, tPositionDesc *pos, tRoadEval *road, const double *table,
                               double pt[2], double *heading, double *curv, int shape, int row)
{
    // Reads one row through the caller's position description, which is overwritten each time, as
    // is ft->Orient. The result is a plane point; heading and curvature stay 0 for polylines.
    const int n = ft->nRow;
    // Column-major access: with 10 rows, column 2 of row 3 is element 23.
    auto col = [&](int j) { return table[j * n + row]; };
    // Number of position columns. It also locates the spline columns behind them: a global
    // position has yaw in column 3 and curvature in column 4, a lane position in columns 2 and 3.
    int nPos = 2;
    switch (pos->Kind) {
    case PosKind_Global:
        pos->Pos[0] = col(0), pos->Pos[1] = col(1), pos->Pos[2] = col(2);
        nPos = 3;
        break;
    case PosKind_RelativeGlobal:
    case PosKind_RelativeObject:
        pos->Delta[0] = col(0), pos->Delta[1] = col(1), pos->Delta[2] = col(2);
        nPos = 3;
        break;
    case PosKind_Link:
    case PosKind_Route:
    case PosKind_Path:
    case PosKind_Lane:
        pos->s = col(0), pos->t = col(1);
        break;
    case PosKind_RelativeLane:
        pos->Delta[0] = col(0), pos->Delta[1] = col(1);
        // The cast drops the fraction towards zero, so 1.9 gives 1 and -1.9 gives -1.
        pos->LaneStep = static_cast<int>(col(2));
        nPos = 3;
        break;
    default: // the relative road kinds
        pos->Delta[0] = col(0), pos->Delta[1] = col(1);
        break;
    }
    *curv = 0;
    if (shape == ManFolTrjShape_Spline) {
        // The description keeps this pointer into ft after the call; a polyline row sets it back
        // to null so that no earlier yaw is applied.
        pos->Orient = &ft->Orient;
        ft->Orient.Roll = ft->Orient.Pitch = 0;
        ft->Orient.Yaw = col(nPos) * num::Deg2RadShort;
        // The curvature column is read only when active, so a table without it is not indexed past
        // its columns. The same degree factor applies as for yaw.
        if (ft->CurvatureActive == 1) *curv = col(nPos + 1) * num::Deg2RadShort;
    } else {
        pos->Orient = nullptr;
    }
    if (road != nullptr) {
        RoadResetRoadEval(road, Env.Road);
        // Here -2 marks a position kind that needs no route; the two route kinds take the id from
        // different fields.
        const int routeId = pos->Kind == PosKind_Route ? pos->ObjId
                            : pos->Kind == PosKind_RelativeRoute ? pos->TargetObjId : -2;
        if (routeId != -2 && RoadEvalSetRouteByObjId(road, routeId, 0) < 0) {
            ftMsg(ft->IsEgo, "%s: LatStep %d in Man. %d could not set route with object ID %d", ft->Name,
                  ft->StepNo, ft->ManNo, routeId);
            return -1;
        }
    }
    double xyz[3], rot[9];
    tRoadEval *hdl = road;
    if (Position_Calc(Env.Road, road != nullptr ? &hdl : nullptr, pos, xyz, rot, nullptr, nullptr,
                      ft->IsEgo ? followTraj_LogEgo : followTraj_LogTraffic, nullptr, nullptr, nullptr) < 0)
        return -1;
    // Height is dropped, since the curves are plane. The spline heading is taken from the returned
    // rotation, not from the table's yaw, so it reflects whatever reference the position was
    // resolved against.
    pt[0] = xyz[0];
    pt[1] = xyz[1];
    *heading = shape == ManFolTrjShape_Spline ? std::atan2(rot[3], rot[0]) : 0.0;
    return 0;
}

namespace {

// Boundary values together with the flag that decides which stand-still heading applies.
struct tEnds {
    tManFolTrjBC bc;
    bool first; // first segment of the trajectory
};

// Steps shared by the boundary values and the segment: rows or neighbour, the first-segment
// rule and the polyline heading rule.
int getEnds(tManFollowTraj *ft, const tManFolTrjPol *n, int i0, int i1, tEnds *e)
{
    // A negative i0 starts at the neighbour's end, a negative i1 ends at the neighbour's start.
    // The callers have to rule out a null neighbour in those cases before coming here.
    tManFolTrjBC &bc = e->bc;
    double pt[2];
    if (i0 >= 0) {
        if (polXLatChan_Get_TableValue(ft, &ft->Pos, ft->RoadEval, ft->Table, pt, &bc.h0, &bc.k0, ft->Shape, i0) < 0)
            return -1;
        bc.x0 = pt[0], bc.y0 = pt[1];
    } else {
        bc.x0 = n->EndPt[0], bc.y0 = n->EndPt[1], bc.h0 = n->EndHeading, bc.k0 = n->EndCurvature;
    }
    if (i1 >= 0) {
        if (polXLatChan_Get_TableValue(ft, &ft->Pos, ft->RoadEval, ft->Table, pt, &bc.h1, &bc.k1, ft->Shape, i1) < 0)
            return -1;
        bc.x1 = pt[0], bc.y1 = pt[1];
    } else {
        bc.x1 = n->StartPt[0], bc.y1 = n->StartPt[1], bc.h1 = n->StartHeading, bc.k1 = n->StartCurvature;
    }
    const bool poly = ft->Shape == ManFolTrjShape_Polyline;
    // True also whenever there is no neighbour, which is what allows the later branches to
    // dereference n.
    e->first = (i0 >= 0 && i0 == ft->StartRow) || n == nullptr;
    if (e->first) {
        // When the ramp-up stands, the trajectory begins at the stored start point and yaw,
        // replacing the point just read from the table. This has to precede the chord heading
        // below, which uses the replaced point.
        if (ft->RampUpPol.StandStill) {
            bc.x0 = ft->StartPoint[0], bc.y0 = ft->StartPoint[1], bc.h0 = ft->StartYaw, bc.k0 = 0;
        }
        if (poly) {
            const double dx = bc.x1 - bc.x0, dy = bc.y1 - bc.y0;
            // Coinciding points give no chord direction, and the marker value keeps atan2(0, 0)
            // from passing as a real heading of 0.
            bc.h0 = std::hypot(dx, dy) < Eps ? ManFolTrj_NoDirection : std::atan2(dy, dx);
        }
        // Side effect on ft: reading boundary values can overwrite the stored start yaw and, for
        // splines, the start curvature. For a polyline the yaw may then be the no-direction
        // marker.
        if (ft->FcnsReady || ft->TimeStartsAtZero) {
            ft->StartYaw = bc.h0;
            if (!poly) ft->StartCurv = bc.k0;
        }
    } else if (poly) {
        // A later polyline segment starts with the direction of its predecessor, not its own, so
        // that the corner between the two can be judged from the start heading and the chord.
        bc.h0 = n->StandStill ? n->StandStillHeading
                              : std::atan2(bc.y0 - n->StartPt[1], bc.x0 - n->StartPt[0]);
    }
    if (poly) bc.k0 = bc.k1 = 0;
    return 0;
}

} // namespace

// Delivers the same boundary values the segment calculation uses, without building a segment. It
// is not free of effects: for the first segment, ft's start yaw and curvature may be rewritten.
int polXLatChan_Get_PolBC(tManFollowTraj *ft, const tManFolTrjPol *prev, tManFolTrjBC *bc, int i0, int i1)
{
    if (ft == nullptr || bc == nullptr || ((i0 < 0 || i1 < 0) && prev == nullptr)) return -1;
    tEnds e{};
    if (getEnds(ft, prev, i0, i1, &e) < 0) return -1;
    *bc = e.bc;
    return 0;
}

int polXLatChan_Calc_PolSegment(tManFollowTraj *ft, tManFolTrjPol *d, const tManFolTrjPol *n, int i0, int i1,
                                int dir)
{
    // With dir 1 the segment is appended behind n, otherwise it is put in front of n and counts
    // its starts backwards. Only a forward segment with both rows given can do without a
    // neighbour.
    if (ft == nullptr || d == nullptr || ((i0 < 0 || i1 < 0 || dir != 1) && n == nullptr)) return -1;
    tEnds e{};
    if (getEnds(ft, n, i0, i1, &e) < 0) return -1;
    const tManFolTrjBC &bc = e.bc;
    // Row number for messages, counted from 1; 0 means that the start came from a neighbour.
    const int msgRow = i0 >= 0 ? i0 + 1 : 0;
    d->StartPt[0] = bc.x0, d->StartPt[1] = bc.y0;
    d->EndPt[0] = bc.x1, d->EndPt[1] = bc.y1;
    d->StartHeading = bc.h0, d->StartCurvature = bc.k0;
    // For a polyline row the end heading is still 0 here; the chord direction replaces it below
    // once the segment is known to move.
    d->EndHeading = bc.h1, d->EndCurvature = bc.k1;

    const double dx = bc.x1 - bc.x0, dy = bc.y1 - bc.y0;
    const bool noDir = bc.h0 == ManFolTrj_NoDirection;
    // A chord that points against the start heading means driving backwards. With heading 0, a
    // step from (10, 0) to (9, 5) gives a product of -1 and is reverse; a step to (10, 5) gives 0
    // and is not. Without a direction there is nothing to compare, and the marker must not reach
    // cos and sin.
    d->Reverse = !noDir && -(std::cos(bc.h0) * dx + std::sin(bc.h0) * dy) > Eps;
    if (ft->Shape == ManFolTrjShape_Spline) {
        polX_Get_Pol5XY(d, &bc);
    } else {
        // For polylines the start heading is the previous chord, so Reverse here means a corner
        // sharper than a right angle. It is rejected instead of driven backwards.
        if (d->Reverse && dir == 1) {
            ftMsg(ft->IsEgo, "%s: LatStep %d in Man. %d angle between polylines is smaller than 90 deg (Polyline: %d)",
                  ft->Name, ft->StepNo, ft->ManNo, msgRow);
            return -1;
        }
        const double L = std::hypot(dx, dy);
        for (int i = 0; i < 6; i++) d->X[i] = d->Y[i] = 0;
        d->X[0] = bc.x0, d->Y[0] = bc.y0;
        d->uLen = d->sLen = L;
        if (L < Eps) {
            // The segment still counts in the table, but polX_Eval holds it at its start point.
            // The end heading keeps the boundary value.
            d->StandStill = 1;
            d->X[1] = dx, d->Y[1] = dy;
        } else {
            d->StandStill = 0;
            d->EndHeading = std::atan2(dy, dx);
            // Dividing by L makes u equal to arc length, which a spline does not offer.
            d->X[1] = dx / L, d->Y[1] = dy / L;
        }
    }

    if (dir != 1) {
        // The segment ends where n starts: with n at arc length 0 and a length of 12, it starts at
        // -12. The checks for lateral-only steps are not made on this path.
        d->uStart = n->uStart - d->uLen;
        d->sStart = n->sStart - d->sLen;
        if (d->StandStill) d->StandStillHeading = bc.h0;
        return 0;
    }
    // Arc length does not run on from the ramp-up: the trajectory has its own origin. Without a
    // neighbour the caller sets the starts, as the window fill does with u0 and s0.
    if (n != nullptr && n != &ft->RampUpPol) {
        d->uStart = n->uStart + n->uLen;
        d->sStart = n->sStart + n->sLen;
    }
    if (!d->StandStill) {
        // A lateral-only step has no time channel of its own here, so a change of driving
        // direction is refused at the joint.
        if (ft->IsLatOnly && i0 < 0 && n != nullptr && d->Reverse != n->Reverse) {
            ftMsg(ft->IsEgo,
                  "%s: LatStep %d in Man. %d changing driving direction (point turn) is not permitted if follow "
                  "traj. is only a lat. man. step. (Polynomial: %d)",
                  ft->Name, ft->StepNo, ft->ManNo, 0);
            return -1;
        }
        return 0;
    }
    // A pause inherits the driving direction, so that the search for a direction change, which
    // compares neighbours, sees none at the pause itself.
    if (n != nullptr) d->Reverse = n->Reverse;
    // The heading to hold while standing: the start heading for the first segment, otherwise the
    // one already held, otherwise the direction in which the previous segment ended. Several
    // pauses in a row thus pass the same heading along.
    if (e.first)
        d->StandStillHeading = bc.h0;
    else if (n->StandStill)
        d->StandStillHeading = n->StandStillHeading;
    else if (ft->Shape == ManFolTrjShape_Spline)
        d->StandStillHeading = n->EndHeading;
    else
        d->StandStillHeading = std::atan2(d->StartPt[1] - n->StartPt[1], d->StartPt[0] - n->StartPt[0]);
    if (ft->IsLatOnly) {
        ftMsg(ft->IsEgo,
              "%s: LatStep %d in Man. %d standing still is not permitted if follow traj. is only a lat. man. step. "
              "(Polynomial: %d)",
              ft->Name, ft->StepNo, ft->ManNo, msgRow);
        return -1;
    }
    return 0;
}

// Quintic that meets value, first and second derivative at u = 0 and at u = L. It divides by
// powers of L up to the fifth, so the caller must exclude short chords. Check: from 0 to 10 with
// both slopes 1, no second derivatives and L = 10, k[3] has the numerator 200 - 200 and k[4] and
// k[5] vanish too, leaving the straight line u.
void polX_Get_Coeff5ord(double p0, double d0, double a0, double L, double p1, double d1, double a1, double k[6])
{
    const double L2 = L * L, L3 = L2 * L;
    k[0] = p0;
    k[1] = d0;
    k[2] = a0 / 2;
    k[3] = (20 * (p1 - p0) - (12 * d0 + 8 * d1) * L - (3 * a0 - a1) * L2) / (2 * L3);
    k[4] = (30 * (p0 - p1) + (16 * d0 + 14 * d1) * L + (3 * a0 - 2 * a1) * L2) / (2 * L3 * L);
    k[5] = (12 * (p1 - p0) - 6 * (d0 + d1) * L - (a0 - a1) * L2) / (2 * L3 * L2);
}

// The curve parameter runs over the chord length, so uLen is the chord, while sLen is measured
// along the curve and is usually longer. Positions in u and in s must not be mixed.
void polX_Get_Pol5XY(tManFolTrjPol *p, const tManFolTrjBC *bc)
{
    const double dx = bc->x1 - bc->x0, dy = bc->y1 - bc->y0;
    const double L = std::hypot(dx, dy);
    p->uLen = L;
    if (L < Eps) {
        // A stand-still is evaluated at its start point; the curve holds it there as well.
        p->StandStill = 1;
        // Arc length does not advance over a stand-still, while uLen keeps the tiny chord.
        p->sLen = 0;
        for (int i = 0; i < 6; i++) p->X[i] = p->Y[i] = 0;
        p->X[0] = bc->x0, p->Y[0] = bc->y0;
        return;
    }
    p->StandStill = 0;
    double t0x = std::cos(bc->h0), t0y = std::sin(bc->h0), t1x = std::cos(bc->h1), t1y = std::sin(bc->h1);
    // Driving backwards, the curve must leave against the vehicle's heading, so both tangents are
    // turned. With heading 0 and an end at (-10, 2) the start tangent becomes (-1, 0); unturned,
    // the curve would first run away from its end and loop.
    if (-(t0x * dx + t0y * dy) / L > Eps) t0x = -t0x, t0y = -t0y, t1x = -t1x, t1y = -t1y;
    // The second derivative is curvature times the left normal (-sin h, cos h). It uses the
    // original headings even in reverse, because running along a curve the other way leaves its
    // second derivative unchanged.
    polX_Get_Coeff5ord(bc->x0, t0x, -bc->k0 * std::sin(bc->h0), L, bc->x1, t1x, -bc->k1 * std::sin(bc->h1), p->X);
    polX_Get_Coeff5ord(bc->y0, t0y, bc->k0 * std::cos(bc->h0), L, bc->y1, t1y, bc->k1 * std::cos(bc->h1), p->Y);
    // Polygon through the curve, about 50 chords per metre of chord; at least one chord, so that
    // a short segment that moves keeps a length.
    const int n = std::max(1, static_cast<int>(std::floor(50 * L)));
    double s = 0, xp = bc->x0, yp = bc->y0;
    for (int i = 1; i <= n; i++) {
        const double u = i * L / n;
        double x, y, dv;
        evalPoly(p->X, u, &x, &dv);
        evalPoly(p->Y, u, &y, &dv);
        s += std::hypot(x - xp, y - yp);
        xp = x, yp = y;
    }
    p->sLen = s;
}

// ---- extrapolation ----

void polXLat_Extrapolate_FirstPol(tManFollowTraj *ft, const tManFolTrjPol *f, double d, double w)
{
    tManFolTrjPol *p = &ft->PrePol;
    double t[2];
    unitDir(f, 0, t);
    const double p0[2] = {f->StartPt[0] - d * t[0], f->StartPt[1] - d * t[1]};
    setLine(p, p0, t, d);
    p->StartPt[0] = p0[0], p->StartPt[1] = p0[1];
    p->EndPt[0] = f->StartPt[0], p->EndPt[1] = f->StartPt[1];
    p->uStart = p->sStart = w;
    p->Reverse = f->Reverse;
    // Overwrites the heading set by setLine, which is the direction of travel. In reverse the two
    // are opposite: travelling at 180 degrees, the vehicle may still have heading 0.
    p->StartHeading = p->EndHeading = p->StandStillHeading = f->StandStill ? f->StandStillHeading : f->StartHeading;
}

// The line is nominally 1 long but can be evaluated further, being linear in u. It continues the
// tangent at the end of p.
void polXLat_Extrapolate_LastPol(tManFollowTraj *ft, const tManFolTrjPol *p)
{
    tManFolTrjPol *q = &ft->PostPol;
    double t[2];
    unitDir(p, p->uLen, t);
    setLine(q, p->EndPt, t, 1.0);
    q->StartPt[0] = p->EndPt[0], q->StartPt[1] = p->EndPt[1];
    q->EndPt[0] = p->EndPt[0] + t[0], q->EndPt[1] = p->EndPt[1] + t[1];
    // Compared by address, so the ramp-up must be passed as ft's own member, not as a copy.
    const bool afterRampUp = p == &ft->RampUpPol;
    q->uStart = afterRampUp ? 0 : p->uStart + p->uLen;
    q->sStart = afterRampUp ? 0 : p->sStart + p->sLen;
    q->Reverse = p->Reverse;
    q->StartHeading = q->EndHeading = q->StandStillHeading = p->StandStill ? p->StandStillHeading : p->EndHeading;
    // The line takes the last segment's row index, since no further table row belongs to it.
    q->TblIdx = p->TblIdx;
}

// Fills the window in a fixed order: lateral segments, then the run-out line, then time. The time
// channel needs the arc lengths of the earlier steps. Either p0 is the segment to continue from,
// or null starts at row r with u and s at 0.
int polX_Get_Fcns(tManFollowTraj *ft, const tManFolTrjPol *p0, int r)
{
    if (ft == nullptr || ft->RingBuf == nullptr) return -1;
    tManFolTrjRingBuf *rb = ft->RingBuf;
    if (p_ManFolTrj_RingBuf_FillPositive(ft, rb, p0, ManFolTrjMode_Lat, r, 0, 0, 0, ft->nSeg) < 0) return -1;
    // Matches the active-segment search, which returns null behind the end in exactly these two
    // cases, leaving the position to the run-out line.
    if (ft->IsEgo || ft->SmoothTransActive) polXLat_Extrapolate_LastPol(ft, &rb->Slots[rb->Last]);
    if (ft->IsLatOnly || ft->ChannelInput == 0) return 0; // no time channel
    // Segments computed ahead of the start get their time channel there when it needs the
    // vehicle's start state, the start adjustment or the velocity look-ahead.
    if (ft->FcnsReady && longLeftToStart(ft)) return 0;
    return polXLongChan_Get_T2SPols(ft, p0, r);
}

// ---- arc length to curve parameter ----

double polX_length(void *user)
{
    const auto *ft = static_cast<const tManFollowTraj *>(user);
    double x, y, d;
    evalPoly(ft->NewtonCoefX, ft->NewtonU, &x, &d);
    evalPoly(ft->NewtonCoefY, ft->NewtonU, &y, &d);
    return std::fabs(ft->NewtonS - ft->NewtonSPrev) - std::hypot(x - ft->NewtonRefPt[0], y - ft->NewtonRefPt[1]);
}

double polX_diffLength(void *user)
{
    const auto *ft = static_cast<const tManFollowTraj *>(user);
    double x, y, dx, dy;
    evalPoly(ft->NewtonCoefX, ft->NewtonU, &x, &dx);
    evalPoly(ft->NewtonCoefY, ft->NewtonU, &y, &dy);
    const double ex = x - ft->NewtonRefPt[0], ey = y - ft->NewtonRefPt[1];
    // Undefined while the point coincides with the reference point, which is why the caller skips
    // zero moves and starts from a guess away from it. For x = u, a reference at 0 and u = 2 it
    // gives -1.
    return -(dx * ex + dy * ey) / std::hypot(ex, ey);
}

// Returns the curve parameter u for the arc length s, or -1.0 on null input or a failed iteration.
// It works step by step from the last solution kept in ft, so its result depends on the preceding
// calls, not on s alone.
double polX_Get_LineLength(tManFollowTraj *ft, const tManFolTrjPol *p, double s)
{
    if (ft == nullptr || p == nullptr) return -1.0;
    ft->NewtonS = s - p->sStart;
    double ds, u0;
    // Still on the same segment: only the distance since the last solution has to be solved for.
    if (ft->NewtonPol == p) {
        ds = ft->NewtonS - ft->NewtonSPrev;
        u0 = ft->NewtonU;
    } else {
        // Pointers into the segment, not copies, so its coefficients must stay in place while it
        // is being followed.
        ft->NewtonCoefX = p->X;
        ft->NewtonCoefY = p->Y;
        ft->NewtonPol = p;
        const tManFolTrjRingBuf *rb = ft->RingBuf;
        const bool isTrajStart = rb != nullptr && p_ManFolTrj_RingBuf_IsStartPol(rb, p);
        // For traffic objects the distance already covered up to the new segment is taken into
        // account. This is left out on the ramp-up, and at the trajectory start when no ramp-up
        // was driven, since there is no previous stretch to join.
        const bool gapRule = !ft->IsEgo && p != &ft->RampUpPol && !(isTrajStart && ft->RampUpPol.sLen < Eps);
        double pt[2], dd[2];
        // On entering a segment the nearer end is the starting point: with an arc length of 10, a
        // position of 2 starts from u = 0 and one of 8 from the far end. With a smooth transition
        // the start is used throughout.
        if (ft->NewtonS < p->sLen / 2 || (!ft->IsLatOnly && ft->SmoothTransActive)) {
            ft->NewtonU = ft->NewtonSPrev = 0;
            ds = ft->NewtonS;
            polX_Eval(p, 0, pt, dd);
            if (gapRule) {
                const double gap = std::hypot(ft->NewtonRefPt[0] - pt[0], ft->NewtonRefPt[1] - pt[1]);
                // Behind the ramp-up the last position counts on the ramp-up's own scale. With a
                // ramp-up of 5, a last position of 4.8 and s = 0.3, the move is 0.2 + 0.3 = 0.5.
                const double moved = (isTrajStart || ft->StartAtEnd) ? ft->RampUpPol.sLen - ft->NewtonSLast + s
                                                                    : s - ft->NewtonSLast;
                // Excess of the path over the corner against the intended move. If the gap is
                // 0.25, 0.3 arc remains and the move is 0.5, then e is 0.05 and only 0.25 is
                // solved for, so gap and chord together make 0.5.
                const double e = std::fabs(ft->NewtonS) + gap - std::fabs(moved);
                // A correction that would push the solution back before the start of the segment
                // is dropped.
                if (ft->NewtonS - e >= 0) {
                    ft->NewtonSPrev = e;
                    ds = ft->NewtonS - e;
                }
            }
        } else {
            ft->NewtonU = p->uLen;
            ft->NewtonSPrev = p->sLen;
            ds = ft->NewtonS - p->sLen;
            polX_Eval(p, p->uLen, pt, dd);
            if (gapRule) {
                const double gap = std::hypot(ft->NewtonRefPt[0] - pt[0], ft->NewtonRefPt[1] - pt[1]);
                const double moved = p == &ft->RampUpPol ? ft->NewtonSLast + p->sLen - s : s - ft->NewtonSLast;
                const double e = gap + std::fabs(ds) - std::fabs(moved);
                // The mirrored case: ds is negative or zero here, and the correction may shorten
                // it but not turn it forward past the end.
                if (ds + e <= 0) {
                    ft->NewtonSPrev = p->sLen - e;
                    ds = ft->NewtonS - ft->NewtonSPrev;
                }
            }
        }
        // Only now may the reference move to the segment's end point; the gap above needed the
        // last solved point.
        ft->NewtonRefPt[0] = pt[0], ft->NewtonRefPt[1] = pt[1];
        u0 = ft->NewtonU;
    }
    // Kept on the caller's scale, not relative to the segment, because the next change of segment
    // compares it with a new s.
    ft->NewtonSLast = s;
    // No move (a standing vehicle, a repeated call): the last solution stands; the chord
    // residual has no derivative there.
    if (std::fabs(ds) < Eps || p->StandStill || p->sLen < Eps) {
        ft->NewtonU = u0;
        ft->NewtonSPrev = ft->NewtonS;
        return ft->NewtonU;
    }
    // First guess by the ratio of the lengths: with uLen 10, sLen 10.5 and ds 0.21 it moves u by
    // 0.2. It also takes the point off the reference, where the derivative does not exist.
    ft->NewtonU = u0 + ds * p->uLen / p->sLen;
    const double settings[NewtonSet_Count] = {ft->NewtonEpsFcn, ft->NewtonEpsStep,
                                              static_cast<double>(ft->NewtonMaxIter)};
    // The callbacks get no parameter value; they read NewtonU from ft. The unknown handed to the
    // solver must therefore be that very field.
    if (NewtonEval(settings, polX_length, polX_diffLength, ft, &ft->NewtonU, nullptr) < 0) {
        ftMsg(ft->IsEgo, "%s: LatStep %d in Man. %d newton iteration failed", ft->Name, ft->StepNo, ft->ManNo);
        return -1.0;
    }
    // Updated only after success, so after a failed iteration the arc position and the reference
    // point still belong to the last solved point.
    ft->NewtonSPrev = ft->NewtonS;
    double pt[2], dd[2];
    polX_Eval(p, ft->NewtonU, pt, dd);
    ft->NewtonRefPt[0] = pt[0], ft->NewtonRefPt[1] = pt[1];
    return ft->NewtonU;
}

// ---- ring buffer ----

tManFolTrjRingBuf *p_ManFolTrj_RingBuf_New(int size)
{
    if (size < 0) return nullptr;
    auto *rb = new (std::nothrow) tManFolTrjRingBuf{};
    if (rb == nullptr) return nullptr;
    if (size > 0) {
        rb->Slots = new (std::nothrow) tManFolTrjPol[size]{};
        if (rb->Slots == nullptr) {
            delete rb;
            return nullptr;
        }
    }
    rb->Size = size;
    // -1 stands for no marked slot; 0 would be a valid one.
    rb->TrajStartSlot = rb->DirChangeSlot = -1;
    return rb;
}

void p_ManFolTrj_RingBuf_Delete(tManFolTrjRingBuf *rb)
{
    if (rb == nullptr) return;
    // A null slot array from size 0 is fine for delete[].
    delete[] rb->Slots;
    delete rb;
}

int p_ManFolTrj_RingBuf_FillPositive(tManFollowTraj *ft, tManFolTrjRingBuf *rb, const tManFolTrjPol *p0, int mode,
                                     int r, double t0, double s0, double u0, int n)
{
    // r is the start row and n the number of segments, so r = n, the end point of the last one, is
    // not a valid start.
    if (ft == nullptr || rb == nullptr || rb->Size <= 0 || mode < ManFolTrjMode_Lat || mode > ManFolTrjMode_Both ||
        r < 0 || r >= n)
        return -1;
    // Long mode leaves the window as it is and only computes times, so a lateral fill must have
    // come before it.
    if (mode != ManFolTrjMode_Long) {
        rb->First = 0;
        rb->EndInBuf = 0;
        rb->GloFirst = r;
        rb->TrajStartSlot = 0;
        rb->DirChangeSlot = -1;
        rb->sFirst = s0;
        rb->Last = rb->Size - 1;
        // The rest of the table fits. With n = 7, r = 5 and 4 slots, Last is 1 and the two
        // segments end at rows 6 and 7; the other slots stay unused.
        if (n <= r + rb->Size) {
            rb->EndInBuf = 1;
            rb->Last = n - 1 - r;
        }
        for (int k = 0; k <= rb->Last; k++) {
            tManFolTrjPol *d = &rb->Slots[k];
            // Row at which the segment ends; the next one is read from there.
            d->TblIdx = r + k + 1;
            int rc;
            if (k > 0)
                rc = polXLatChan_Calc_PolSegment(ft, d, &rb->Slots[k - 1], -1, d->TblIdx, 1);
            else if (p0 != nullptr)
                rc = polXLatChan_Calc_PolSegment(ft, d, p0, -1, d->TblIdx, 1);
            else {
                // Without a predecessor the start also comes from the table, and the running
                // positions begin at the values passed in.
                rc = polXLatChan_Calc_PolSegment(ft, d, nullptr, r, r + 1, 1);
                d->uStart = u0;
                d->sStart = s0;
            }
            if (rc < 0) return -1;
        }
        const tManFolTrjPol &l = rb->Slots[rb->Last];
        ft->sBufEnd = l.sStart + l.sLen;
    }
    if (mode == ManFolTrjMode_Lat) return 0;
    // Time channel, in order: each segment needs its predecessor's end and its two successors.
    rb->tFirst = t0;
    // Zero-initialised, so the trajectory starts from rest at t0 as far as the time channel is
    // concerned.
    tManFolTrjPol start{}; // without a start segment: one that ends at t0
    start.tStart = start.tEnd = t0;
    start.TblIdx = r;
    const tManFolTrjPol *pred = p0 != nullptr ? p0 : &start;
    int k = rb->First;
    for (int i = 0; i < rb->Size; i++) {
        const int curIsLast = k == rb->Last, nextIsLast = !curIsLast && next(rb, k) == rb->Last;
        // The first start row is r itself, not pred's index, because a given start segment need
        // not carry that row.
        if (longSlot(ft, rb, k, pred, i == 0 ? r : pred->TblIdx, curIsLast, nextIsLast) < 0) return -1;
        pred = &rb->Slots[k];
        if (curIsLast) break;
        k = next(rb, k);
    }
    const tManFolTrjPol &l = rb->Slots[rb->Last];
    ft->tBufEnd = l.tStart + l.T;
    return 0;
}

// Moves the window on by up to m segments, overwriting the oldest slots. m must stay below Size so
// that the old last slot survives as predecessor for the new ones.
int p_ManFolTrj_RingBuf_PositiveShift(tManFollowTraj *ft, tManFolTrjRingBuf *rb, int mode, int m, int n)
{
    if (ft == nullptr || rb == nullptr || m < 0 || m >= rb->Size || mode < ManFolTrjMode_Lat ||
        mode > ManFolTrjMode_Both)
        return -1;
    const int end = rb->GloFirst + rb->Size;
    if (end + m > n) {
        // A window that already holds the end of the table has nothing left to take in.
        m = std::max(0, n - end);
        rb->EndInBuf = 1;
    } else if (end + m == n) {
        rb->EndInBuf = 1;
    }
    // Kept locally until both passes are done: the time pass starts again from the old rb->Last
    // and would begin behind the new slots if that had already moved.
    int first = rb->First, last = rb->Last;
    for (int i = 0; i < m; i++) {
        const int prev = last;
        last = next(rb, last);
        tManFolTrjPol *d = &rb->Slots[last];
        d->TblIdx = rb->Slots[prev].TblIdx + 1;
        if (mode != ManFolTrjMode_Long && polXLatChan_Calc_PolSegment(ft, d, &rb->Slots[prev], -1, d->TblIdx, 1) < 0)
            return -1;
    }
    // A second pass is needed because a time segment looks at its two successors, whose lateral
    // data must be complete first.
    if (mode != ManFolTrjMode_Lat) {
        int k = rb->Last;
        for (int i = 0; i < m; i++) {
            const tManFolTrjPol *pred = &rb->Slots[k];
            k = next(rb, k);
            if (longSlot(ft, rb, k, pred, pred->TblIdx, i == m - 1, i == m - 2) < 0) return -1;
        }
    }
    for (int i = 0; i < m; i++) {
        // The slot is about to leave the window. A marker left on it would point at the new
        // segment stored in the same place.
        if (rb->TrajStartSlot == first) rb->TrajStartSlot = -1;
        if (rb->DirChangeSlot == first) rb->DirChangeSlot = -1;
        first = next(rb, first);
    }
    rb->First = first;
    rb->Last = last;
    rb->GloFirst += m;
    if (mode != ManFolTrjMode_Long) {
        rb->sFirst = rb->Slots[first].sStart;
        ft->sBufEnd = rb->Slots[last].sStart + rb->Slots[last].sLen;
    }
    if (mode != ManFolTrjMode_Lat) {
        rb->tFirst = rb->Slots[first].tStart;
        ft->tBufEnd = rb->Slots[last].tStart + rb->Slots[last].T;
    }
    return 0;
}

// Finds the two segments behind slot k; null means the table has ended. The flags are passed in
// because, during a shift, rb->Last does not yet name the new last slot. Results outside the
// window live in Ahead1 and Ahead2 and are overwritten by later calls.
int ringBuffer_Get_NextPols(tManFollowTraj *ft, tManFolTrjRingBuf *rb, int k, int curIsLast, int nextIsLast,
                            tManFolTrjPol **next1, tManFolTrjPol **next2)
{
    if (ft == nullptr || rb == nullptr || rb->Size <= 0 || next1 == nullptr || next2 == nullptr) return -1;
    *next1 = *next2 = nullptr;
    const int k1 = next(rb, k);
    auto ahead = [&](tManFolTrjPol *d, const tManFolTrjPol *after) {
        d->TblIdx = after->TblIdx + 1;
        return polXLatChan_Calc_PolSegment(ft, d, after, -1, d->TblIdx, 1);
    };
    if (curIsLast) {
        if (rb->EndInBuf) return 0;
        if (ahead(&rb->Ahead1, &rb->Slots[k]) < 0) return -1;
        *next1 = &rb->Ahead1;
        // The look-ahead has reached the table's last segment: with nSeg 10 and a last slot at row
        // 9, Ahead1 ends at row 10 and there is no second successor.
        if (rb->Ahead1.TblIdx >= ft->nSeg) return 0;
        if (ahead(&rb->Ahead2, &rb->Ahead1) < 0) return -1;
        *next2 = &rb->Ahead2;
        return 0;
    }
    *next1 = &rb->Slots[k1];
    if (nextIsLast) {
        if (rb->EndInBuf) return 0;
        if (ahead(&rb->Ahead1, &rb->Slots[k1]) < 0) return -1;
        *next2 = &rb->Ahead1;
        return 0;
    }
    *next2 = &rb->Slots[next(rb, k1)];
    return 0;
}

// Searches between the trajectory start and the next direction change, so that driving does not
// run past a turning point. x is an arc length or a time, depending on byArc. Behind the end, the
// ego vehicle or a smooth transition gets null, others the last segment.
tManFolTrjPol *p_ManFolTrj_RingBuf_Get_ActiveSegment(int isEgo, int smoothTrans, tManFolTrjRingBuf *rb, double x,
                                                     int byArc, int *number)
{
    if (rb == nullptr || rb->Size <= 0) return nullptr;
    const int from = rb->TrajStartSlot >= 0 ? rb->TrajStartSlot : rb->First;
    const int to = rb->DirChangeSlot >= 0 ? rb->DirChangeSlot : rb->Last;
    int k = from;
    for (int i = 0; i < rb->Size; i++) {
        const tManFolTrjPol &p = rb->Slots[k];
        const double end = byArc ? p.sStart + p.sLen : p.tStart + p.T;
        // Strictly greater, so a joint belongs to the following segment and segments of no extent
        // are passed over: with ends 5, 8, 8 and 12, x = 8 gives the fourth.
        if (end > x || k == to) {
            if (end > x || !(isEgo || smoothTrans)) {
                // Counted from 1 over the whole table: GloFirst 4 and window position 3 give 8.
                if (number != nullptr) *number = rb->GloFirst + 1 + winPos(rb, k);
                return &rb->Slots[k];
            }
            return nullptr;
        }
        k = next(rb, k);
    }
    return nullptr;
}

// Chains the starts anew from the first slot, whose own uStart and sStart must be right beforehand
// and are not changed.
void p_ManFolTrj_RingBuf_Update_LatStartPos(tManFolTrjRingBuf *rb)
{
    if (rb == nullptr || rb->Size <= 0) return;
    for (int k = rb->First; k != rb->Last;) {
        const tManFolTrjPol &p = rb->Slots[k];
        k = next(rb, k);
        rb->Slots[k].uStart = p.uStart + p.uLen;
        rb->Slots[k].sStart = p.sStart + p.sLen;
    }
}

// The first slot is left out; its start time is the caller's to move.
void p_ManFolTrj_RingBuf_Update_LongStartTime(tManFolTrjRingBuf *rb, double dt)
{
    if (rb == nullptr || rb->Size <= 0) return;
    for (int k = rb->First; k != rb->Last;) {
        k = next(rb, k);
        rb->Slots[k].tStart += dt;
    }
}

void p_ManFolTrj_RingBuf_Update_LongVel(tManFolTrjRingBuf *rb)
{
    if (rb == nullptr || rb->Size <= 0) return;
    for (int k = rb->First; k != rb->Last;) {
        k = next(rb, k);
        // Copies the arc start into the longitudinal polynomial, so it picks up new starts only if
        // the lateral chain has been updated before.
        rb->Slots[k].S.b[5] = rb->Slots[k].sStart;
    }
}

// Gives the leading pauses of the window one heading and returns the first segment that moves, or
// the last slot if none does. Null means that the window does not begin with a pause.
tManFolTrjPol *p_ManFolTrj_RingBuf_Update_StandStillAngle(tManFolTrjRingBuf *rb, double angle)
{
    if (rb == nullptr || rb->Size <= 0 || !rb->Slots[rb->First].StandStill) return nullptr;
    int k = rb->First;
    for (int i = 0; i < rb->Size; i++) {
        if (!rb->Slots[k].StandStill) return &rb->Slots[k];
        rb->Slots[k].StandStillHeading = angle;
        if (k == rb->Last) break;
        k = next(rb, k);
    }
    return &rb->Slots[rb->Last];
}

// Returns the segment after which the driving direction changes and marks it as the end for the
// active-segment search. With Reverse 0, 0, 1 and GloFirst 10, searching from the first slot gives
// the second one and index 11.
tManFolTrjPol *p_ManFolTrj_RingBuf_Find_DirectionChangePol(tManFolTrjRingBuf *rb, int from, int *gloIdx)
{
    if (rb == nullptr || rb->Size <= 0 || gloIdx == nullptr || from < 0 || from >= rb->Size) return nullptr;
    int k = from;
    for (int i = 0; i < rb->Size; i++) {
        const bool isLast = k == rb->Last;
        if (isLast && rb->EndInBuf) break;
        // The successor of the last slot lies outside the window; Ahead1 holds it from the last
        // look-ahead.
        const tManFolTrjPol &succ = isLast ? rb->Ahead1 : rb->Slots[next(rb, k)];
        if (rb->Slots[k].Reverse != succ.Reverse) {
            rb->DirChangeSlot = k;
            *gloIdx = rb->GloFirst + winPos(rb, k);
            return &rb->Slots[k];
        }
        if (isLast) break;
        k = next(rb, k);
    }
    // Nothing found: gloIdx is also an input here. With -1 the marker is cleared, otherwise the
    // slot where the search ended is marked; the index itself stays unchanged.
    rb->DirChangeSlot = *gloIdx == -1 ? -1 : k;
    return &rb->Slots[k];
}

void p_ManFolTrj_RingBuf_Update_RBTrajStartIdx2GloStartIdx(tManFolTrjRingBuf *rb, int startRow)
{
    if (rb == nullptr || rb->Size <= 0) return;
    // With 5 slots, First 3, GloFirst 10 and start row 13, k is 3 and First becomes 6 % 5 = 1. A
    // row outside the window changes nothing.
    const int k = startRow - rb->GloFirst;
    if (k < 0 || k > winPos(rb, rb->Last)) return;
    // The window's first segment is then the start row's: its global index moves with it.
    rb->First = (rb->First + k) % rb->Size;
    rb->GloFirst = startRow;
    rb->sFirst = rb->Slots[rb->First].sStart;
    rb->tFirst = rb->Slots[rb->First].tStart;
    rb->TrajStartSlot = rb->First;
}

tManFolTrjPol *p_ManFolTrj_RingBuf_Get_RBLastPol(tManFolTrjRingBuf *rb)
{
    return rb == nullptr || rb->Size <= 0 ? nullptr : &rb->Slots[rb->Last];
}

tManFolTrjPol *p_ManFolTrj_RingBuf_Get_RBStartPol(tManFolTrjRingBuf *rb)
{
    return rb == nullptr || rb->Size <= 0 ? nullptr : &rb->Slots[rb->First];
}

tManFolTrjPol *p_ManFolTrj_RingBuf_Get_TrajStartPol(tManFolTrjRingBuf *rb)
{
    // Null also once the start segment has been shifted out of the window.
    return rb == nullptr || rb->Size <= 0 || rb->TrajStartSlot < 0 ? nullptr : &rb->Slots[rb->TrajStartSlot];
}

tManFolTrjPol *p_ManFolTrj_RingBuf_Get_RBPolAfterStart(tManFolTrjRingBuf *rb)
{
    // A window of a single segment has no second one.
    if (rb == nullptr || rb->Size <= 0 || rb->First == rb->Last) return nullptr;
    return &rb->Slots[next(rb, rb->First)];
}

int p_ManFolTrj_RingBuf_StopVelIsZero(const tManFolTrjRingBuf *rb)
{
    // False as well when no direction change is marked, so false does not mean that the vehicle
    // keeps moving there.
    return rb != nullptr && rb->DirChangeSlot >= 0 && std::fabs(rb->Slots[rb->DirChangeSlot].vEnd) < Eps;
}

int p_ManFolTrj_RingBuf_IsStartPol(const tManFolTrjRingBuf *rb, const tManFolTrjPol *p)
{
    return rb != nullptr && rb->TrajStartSlot >= 0 && p == &rb->Slots[rb->TrajStartSlot];
}

int p_ManFolTrj_RingBuf_Update_TrajStart(tManFolTrjRingBuf *rb)
{
    if (rb == nullptr || rb->Size <= 0) return -1;
    if (rb->DirChangeSlot >= 0) {
        // The next stretch begins behind the turning point. With First 0, GloFirst 10 and the
        // change in slot 2, the start is slot 3 and the result 13; clearing the marker reopens the
        // search up to the window's end.
        rb->TrajStartSlot = next(rb, rb->DirChangeSlot);
        rb->DirChangeSlot = -1;
        return rb->GloFirst + winPos(rb, rb->TrajStartSlot);
    }
    rb->TrajStartSlot = rb->First;
    return rb->GloFirst;
}

int p_ManFolTrj_RingBuf_EndIsReached(const tManFolTrjRingBuf *rb, double pos, double end)
{
    // The window's end counts only if it is also the table's end. Being exactly on it is not yet
    // reached.
    return rb != nullptr && rb->EndInBuf && pos > end;
}

void p_ManFolTrj_RingBuf_Set_ActivePol(tManFolTrjRingBuf *rb, int mode, int number)
{
    // Numbers follow the active-segment search, so the highest one in a full window is GloFirst
    // plus Size. Others are ignored and the old index stays.
    if (rb == nullptr || number < 0 || number > rb->Size + rb->GloFirst) return;
    if (mode == ManFolTrjMode_Lat || mode == ManFolTrjMode_Both) rb->ActiveLatIdx = number;
    if (mode == ManFolTrjMode_Long || mode == ManFolTrjMode_Both) rb->ActiveLongIdx = number;
}

// Walks backwards from the marked direction change over the pauses and returns the nearest segment
// that moves. With slots 1 and 2 standing and the mark on 2, that is slot 0. Null means no mark,
// or pauses all the way back to First.
tManFolTrjPol *p_ManFolTrj_RingBuf_Find_FirstStandStillSegment(tManFolTrjRingBuf *rb)
{
    if (rb == nullptr || rb->Size <= 0 || rb->DirChangeSlot < 0) return nullptr;
    int k = rb->DirChangeSlot;
    for (int i = 0; i < rb->Size; i++) {
        if (!rb->Slots[k].StandStill) return &rb->Slots[k];
        if (k == rb->First) break;
        k = k == 0 ? rb->Size - 1 : k - 1;
    }
    return nullptr;
}
