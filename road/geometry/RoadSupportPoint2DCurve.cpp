// Road library: 2D support-point curves: creating and deleting the curve of a segment, turning
// its points into arc-length cubic pieces (Hermite pieces between points with directions, one
// spline through each run of points without), the evaluations on it, reversing, copying and
// the road-file table of its points. One thread per instance; the evaluations allocate nothing.
#include "road/geometry/RoadSupportPoint2DCurve.h"

#include "core/rt/InfoUtils.h"
#include "infofile/Info.h"
#include "road/core/Road.h"
#include "road/core/RoadTools.h"
#include "road/geometry/RoadRefLine.h"
#include "road/geometry/RoadSegment.h"
#include "road/geometry/RoadSpline.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

const double Eps = 1e-9;
const int CurveIterations = 10; // foot-point search on one curve
// Bounds the product of distance vector and tangent in the Newton search. The closing step in
// roadSupportPoint2DXY2STFrame then refines the result beyond this value.
const double CurveTolerance = 1e-5;

tRoadSegmentPriv *segmentOf(const tRoadObjEntry *e)
{
    return e && e->Type == ROAD_OT_SEGMENT ? static_cast<tRoadSegmentPriv *>(e->Record) : nullptr;
}

const char *pointWord(int n)
{
    return n == 1 ? "point" : "points";
}

double chordDir(const double a[2], const double b[2], double out[2])
{
    out[0] = b[0] - a[0], out[1] = b[1] - a[1];
    const double len = std::hypot(out[0], out[1]);
    roadNormalize2(out);
    return len;
}

// Both components must hold the undefined value. No component of a unit vector can reach -999, so
// a real direction is not mistaken for it.
bool defined(const double d[2])
{
    return !(roadIsUndef(d[0]) && roadIsUndef(d[1]));
}

// The positions and directions of a curve's points as the update works on them.
struct tWork {
    // Flat x/y pairs, so that layRun can pass the address of point r straight to the spline as its
    // array of points. Entry i belongs to the i-th point in the curve's list, and collect() has to
    // keep the two in step.
    std::vector<double> P, D; // n x/y pairs
    // S starts at zero and grows as pieces are laid. Q is filled only when the curve carries
    // prescribed positions.
    std::vector<double> S, Q; // computed and prescribed positions
    int n = 0;
    const double *p(int i) const { return &P[2 * i]; }
    const double *d(int i) const { return &D[2 * i]; }
    bool def(int i) const { return defined(d(i)); }
    // The direction at point i as the piece from it starts.
    void startRule(int i, double out[2]) const
    {
        // An undefined direction is taken from the chord that arrives at the point, and at the
        // first point from the chord that leaves it. With undefined points at (0, 0), (10, 0) and
        // (10, 10), the piece from the middle one starts along (1, 0).
        if (def(i)) {
            out[0] = D[2 * i], out[1] = D[2 * i + 1];
        } else if (i == 0) {
            chordDir(p(0), p(1), out);
        } else {
            chordDir(p(i - 1), p(i), out);
        }
    }
    // The direction at point i + 1 as the piece from i ends.
    void endRule(int i, double out[2]) const
    {
        // The counterpart looks ahead to the chord that leaves point i + 1, or at the last point
        // to the one that arrives. In the same example the first piece ends along (0, 1). Start
        // and end rule may thus disagree at an undefined point, which layRun resolves by one
        // spline through it.
        if (def(i + 1)) {
            out[0] = D[2 * (i + 1)], out[1] = D[2 * (i + 1) + 1];
        } else if (i + 1 == n - 1) {
            chordDir(p(i), p(i + 1), out);
        } else {
            chordDir(p(i + 1), p(i + 2), out);
        }
    }
};

// Collects positions and directions, dropping points without a position and points in the
// place of their predecessor; false when nothing usable is left (logged).
bool collect(tRoadInst *road, tRoadSupportPoint2DCurvePriv *c, tWork &w, int &nUndefQ)
{
    const bool prescribed = c->flags & ROAD_SP2D_PRESCRIBED;
    const bool exact = c->flags & ROAD_SP2D_EXACT;
    nUndefQ = 0;
    w.P.clear(), w.D.clear(), w.Q.clear();
    // j moves on only when a point is kept. After a deletion the list closes up, so the same j
    // already names the next point. Deletions here are lasting: the points leave the road, not
    // just the working copy.
    for (int j = 0; j < roadSP2DCount(c);) {
        tRoadSupportPoint2DPriv *pt = roadSP2DPoint(c, j);
        double xy[2], dir[2];
        if (roadSupportPoint2DGetGlobalPosition(road, pt, xy, dir) != 0) {
            roadLog(road, 0, ROAD_MSG_WARNING,
                    "Support point %d of curve %h deleted - failed to get position", pt->id, c->id);
            roadDeleteSupportPoint2D(road, pt);
            continue;
        }
        const double q = pt->sCurve;
        // At least three points must remain before a merge, so merging cannot take the curve below
        // the two it needs. Exact curves keep coinciding points.
        if (j >= 1 && roadSP2DCount(c) >= 3 && !exact) {
            const double dx = xy[0] - w.P[2 * (j - 1)], dy = xy[1] - w.P[2 * (j - 1) + 1];
            // The limit is a squared distance: 0.005² = 2.5e-5, so points up to 5 mm apart count
            // as one place.
            if (dx * dx + dy * dy <= 2.5e-5) {
                tRoadSupportPoint2DPriv *prev = roadSP2DPoint(c, j - 1);
                roadLog(road, 0, ROAD_MSG_WARNING,
                        "Support point %d of curve %h deleted - defined in the same place as "
                        "support point %h",
                        prev->id, c->id, pt->id);
                // The count of undefined positions follows the exchange: the dropped predecessor
                // is taken out here, and the current point, which moves into its slot, is counted
                // below.
                if (prescribed && roadIsUndef(w.Q[j - 1])) nUndefQ--;
                // The predecessor goes and the current point stays, so slot j - 1 of the working
                // arrays is overwritten with the current point's values instead of a new slot
                // being added.
                roadDeleteSupportPoint2D(road, prev);
                w.P[2 * (j - 1)] = xy[0], w.P[2 * (j - 1) + 1] = xy[1];
                w.D[2 * (j - 1)] = dir[0], w.D[2 * (j - 1) + 1] = dir[1];
                if (prescribed) {
                    w.Q[j - 1] = q;
                    if (roadIsUndef(q)) nUndefQ++;
                }
                continue; // j now names the next point
            }
        }
        w.P.insert(w.P.end(), {xy[0], xy[1]});
        w.D.insert(w.D.end(), {dir[0], dir[1]});
        if (prescribed) {
            w.Q.push_back(q);
            if (roadIsUndef(q)) nUndefQ++;
        }
        j++;
    }
    w.n = roadSP2DCount(c);
    return w.n >= 2;
}

bool ratioOff(double q)
{
    // q is prescribed length over computed length. 10.5 prescribed for 10 computed gives 1.05 and
    // passes; 12 for 10 gives 1.2 and counts as unsuitable.
    return q < 0.9 - Eps || q > 1.1 + Eps;
}

// Lays one spline through the run of points r .. i; its nodes give the pieces r .. i.
bool layRun(tRoadSupportPoint2DCurvePriv *c, tWork &w, int r, int i, int &unsuitable)
{
    const int m = i - r + 1;
    const bool exact = c->flags & ROAD_SP2D_EXACT, prescribed = c->flags & ROAD_SP2D_PRESCRIBED;
    double d0[2], d1[2];
    // The spline is clamped to these directions at both ends, which lets it join the neighbouring
    // Hermite pieces where the end points have directions of their own. endRule(i - 1) is the
    // direction at point i.
    w.startRule(r, d0);
    w.endRule(i - 1, d1);
    std::vector<double> sIn;
    if (exact) {
        sIn.resize(m);
        // The spline counts its parameter from the start of the run, so the prescribed positions
        // are shifted to begin at 0: 40, 55 and 70 become 0, 15 and 30.
        for (int k = 0; k < m; k++) sIn[k] = w.Q[r + k] - w.Q[r];
    }
    int kind = ROAD_SPLINE_SLOPES;
    double *weights = nullptr;
    // Smoothing takes a nonzero factor and at least five points in the run. Shorter runs, and
    // exact curves whatever their factor, go through their points.
    if (!exact && std::fabs(c->smooth) > Eps && m >= 5) {
        kind = ROAD_SPLINE_APPROX_SLOPES;
        weights = roadGetWeightFactor(m, c->smooth);
        if (!weights) return false;
    }
    tRoadSpline2D *sp = Spline2DNewExt(m, &w.P[2 * r], exact ? sIn.data() : nullptr, kind,
                                       c->paramMode, weights, d0, d1);
    // The weights belong to this function and are released before the result is tested, so a
    // failed spline does not leak them.
    free(weights);
    if (!sp) return false;
    for (int k = 0; k < m; k++) {
        tRoadSupportPoint2DPriv *pt = roadSP2DPoint(c, r + k);
        double s;
        // Overwrites the provisional Hermite cubics that the update loop stored for these points.
        // Those written to the last point of the run are replaced in turn, by the piece that
        // starts there or by the closing line of the curve.
        Spline2DGetCoefficientsByIndex(sp, k, &s, &pt->xCoef, &pt->yCoef);
        if (k >= 1) {
            // s is measured from the start of the run, so it is added to the final position of
            // point r. Point r itself keeps its position, which the pieces before the run have
            // set.
            w.S[r + k] = w.S[r] + s;
            if (prescribed) {
                const double ds = w.S[r + k] - w.S[r + k - 1];
                if (ratioOff((w.Q[r + k] - w.Q[r + k - 1]) / ds)) unsuitable++;
            }
        }
    }
    Spline2DDelete(&sp);
    return true;
}

// The Hermite piece from point i to i + 1; false when it cannot be measured.
bool hermitePiece(tRoadSupportPoint2DPriv *pt, tWork &w, int i, int &unsuitable,
                  bool prescribed)
{
    double d0[2], d1[2];
    w.startRule(i, d0);
    w.endRule(i, d1);
    const double *P0 = w.p(i), *P1 = w.p(i + 1);
    const double chord = std::hypot(P1[0] - P0[0], P1[1] - P0[1]);
    double L;
    if (chord > Eps) {
        // The cubic first runs over a parameter from 0 to 1, so the unit directions are scaled by
        // the chord length to give derivatives of fitting size.
        const double T0[2] = {chord * d0[0], chord * d0[1]}, T1[2] = {chord * d1[0], chord * d1[1]};
        tRoadCubicPoly piece[2];
        roadGet2DCPCoeff(P0, P1, T0, T1, piece);
        // A curve of only two points is measured with a step that shrinks with the chord, 0.0025
        // for a chord of 100; longer curves use 0.25 for each piece.
        const double step = w.n == 2 ? 0.25 / chord : 0.25;
        L = roadApproxRealCurveLengthAndRescale(chord, 1, step, &piece[0], &piece[1], nullptr);
        if (L < 0) return false;
        pt->xCoef = piece[0], pt->yCoef = piece[1];
    } else {
        // Coinciding points give a piece of length 0. The linear term still carries the start
        // direction, so the tangent at u = 0 is defined although the piece leads nowhere.
        pt->xCoef = {P0[0], d0[0], 0, 0};
        pt->yCoef = {P0[1], d0[1], 0, 0};
        L = 0;
    }
    // Positions add up from piece to piece, so S[i] must be final at this point. The update loop
    // therefore lays a finished run before it calls this for the point at the run's end.
    w.S[i + 1] = w.S[i] + L;
    // Only pieces with directions at both ends are judged here. Pieces inside a run are
    // provisional, and layRun judges them by their spline lengths.
    if (prescribed && w.def(i) && w.def(i + 1) && std::fabs(L) > Eps &&
        ratioOff((w.Q[i + 1] - w.Q[i]) / L))
        unsuitable++;
    return true;
}

// Has to run after the last change to the cubics, including the stretch to prescribed positions,
// since the normal is derived from their derivatives. The six values come as three for x followed
// by three for y.
void normalCoefficients(tRoadSupportPoint2DPriv *pt)
{
    const tRoadCubicPoly piece[2] = {pt->xCoef, pt->yCoef};
    double n[6];
    roadGet2DCPNormalVec(piece, n);
    for (int j = 0; j < 3; j++) pt->nxCoef[j] = n[j], pt->nyCoef[j] = n[3 + j];
    // The piece's length follows from the next point's key: its end is laid with the line.
    roadSupportPoint2DDropEnd(pt);
}

// The piece search from start in a direction (-1 backward); the piece index or -1.
int getCurveIndex(const tRoadSupportPoint2DCurvePriv *c, int start, int direction,
                  const double xy[2], double st[2])
{
    // The last point starts no piece, so n points give n - 1 pieces.
    const int nPieces = roadSP2DCount(c) - 1;
    if (nPieces < 1) return -1;
    // Taken before i is clamped: a negative start asks for the best foot point over all pieces,
    // any other start for the first hit in the given direction.
    const bool all = start < 0;
    const bool backward = direction == -1;
    int i = start;
    if (backward) {
        if (i < 0 || i > nPieces - 1) i = nPieces - 1;
    } else {
        if (i < 0) i = 0;
        if (i > nPieces - 1) i = nPieces - 1;
    }
    const double *margins = nullptr;
    const double zero[2] = {0, 0};
    // On a path the zero margins are not the same as none: they confine the foot point to the
    // lateral range of the piece, while a null pointer switches that test off.
    if (c->flags & ROAD_SP2D_PATH) margins = zero;
    const double L = roadSP2DPoint(c, i)->length;
    const double guesses[3] = {backward ? L : 0, L / 2, backward ? 0 : L};
    int best = -1;
    double bestSt[2] = {0, 0};
    for (; i >= 0 && i < nPieces; i += backward ? -1 : 1) {
        const tRoadSupportPoint2DPriv *p = roadSP2DPoint(c, i);
        double res[2];
        bool ok = false;
        // Each start value is a fresh attempt, ordered in the direction of travel. The first one
        // that yields a foot point ends the attempts for this piece.
        for (double g : guesses)
            if (roadSupportPoint2DXY2ST(p, CurveIterations, CurveTolerance, margins, g, xy, res) > 0) {
                ok = true;
                break;
            }
        if (!ok) continue;
        if (!all) {
            st[0] = res[0], st[1] = res[1];
            return i;
        }
        // The smallest distance wins, and within Eps the piece visited later replaces the earlier
        // one. A point beside a joint that gets the same offset from both pieces thus goes to the
        // later piece in search order.
        if (best < 0 || std::fabs(res[1]) - std::fabs(bestSt[1]) <= Eps) {
            best = i;
            bestSt[0] = res[0], bestSt[1] = res[1];
        }
    }
    // st is written only on success. roadSupportPoint2DCurveXY2ST may call this twice with the
    // same buffer.
    if (best >= 0) st[0] = bestSt[0], st[1] = bestSt[1];
    return best;
}

tRoadSupportPoint2D publicOf(const tRoadSupportPoint2DPriv *p)
{
    return tRoadSupportPoint2D{p->x, p->y, p->s, p->t, p->lonRef, p->latRef, p->heading, p->sCurve};
}

} // namespace

double roadSupportPoint2DCurveLength(const tRoadSupportPoint2DCurvePriv *c)
{
    const int n = roadSP2DCount(c);
    // The last point's own position is the end of the curve, as no piece follows it. An empty
    // curve has length 0.
    return n > 0 ? roadSP2DPoint(c, n - 1)->s0 : 0;
}

// ---- curves ----

int roadAddSupportPoint2DCurve(tRoadInst *road, int segmentId, const tRoadSupportPoint2DCurve *rec,
                               int objId)
{
    const char *msg = "Adding two-dimensional support point curve";
    if (roadCheckObjId(road, msg, segmentId, -1) != 0) return -1;
    auto *c = static_cast<tRoadSupportPoint2DCurvePriv *>(
        roadMemCalloc(1, sizeof(tRoadSupportPoint2DCurvePriv)));
    if (!c) {
        roadLog(road, ROAD_ERR_MEMORY, ROAD_MSG_ERROR, "%s - memory allocation failed", msg);
        return -1;
    }
    const int id = roadAddObject(road, segmentId, ROAD_OT_SP2DCURVE, c, objId);
    if (id < 0) {
        free(c);
        roadLog(road, ROAD_ERR_MEMORY, ROAD_MSG_ERROR, "%s - failed to add object", msg);
        return -1;
    }
    c->id = id;
    const tRoadObjEntry *parent = roadGetObjEntry(road, segmentId);
    tRoadSegmentPriv *seg = segmentOf(parent);
    // The parent's type is known to fit only from here on, after the object has been registered,
    // so both refusals below first remove the object and free the record.
    if (!seg) {
        roadDeleteObject(road, id);
        free(c);
        roadLog(road, -1, ROAD_MSG_ERROR, "%s - invalid parent object (object %h of type '%d')", msg,
                segmentId, parent->Type);
        return -1;
    }
    if (seg->curve) {
        roadDeleteObject(road, id);
        free(c);
        roadLog(road, ROAD_ERR_WARNING, ROAD_MSG_WARNING,
                "Adding two-dimensional support point curve to segment %h - curve already exists",
                segmentId);
        // A second call for the same segment is answered with the id of the curve it already has.
        // The values in rec are then not applied.
        return seg->curve->id;
    }
    seg->curve = c;
    c->seg = seg;
    // The flag makes the later foot-point searches respect the lateral range of each piece.
    if (seg->line && seg->line->kind == ROAD_RL_PATH) c->flags |= ROAD_SP2D_PATH;
    c->points.Kind = 4;
    c->points.OwnerId = id;
    if (rec) c->smooth = rec->smooth, c->paramMode = rec->paramMode;
    // A point-list segment repeats the two curve settings among its own parameters.
    // RoadSetSupportPoint2DCurve writes both places as well; a change in one alone would let them
    // drift apart.
    if (seg->kind == RST_PointList) seg->params[3] = c->smooth, seg->params[4] = c->paramMode;
    roadUpdateSetDependenciesAdd(road, id);
    roadUpdateSet(road, id);
    return id;
}

void roadDeleteSupportPoint2DCurve(tRoadInst *road, tRoadSupportPoint2DCurvePriv *c)
{
    if (!c) return;
    tRoadObjEntry *e = roadGetObjEntry(road, c->id);
    tRoadSegmentPriv *seg = e ? segmentOf(e->Parent) : nullptr;
    // Without a segment as parent nothing is deleted or freed, and the curve stays as it is.
    if (!seg) {
        roadLog(road, -1, ROAD_MSG_ERROR,
                "Deleting two-dimensional support point curve %h failed - invalid parent object "
                "(object %h of type '%d')",
                c->id, e && e->Parent ? e->Parent->Id : -1, e && e->Parent ? e->Parent->Type : -1);
        return;
    }
    while (roadSP2DCount(c) > 0) roadDeleteSupportPoint2D(road, roadSP2DPoint(c, roadSP2DCount(c) - 1));
    // The element array may go only after the loop above has removed the points, because each
    // removal works on it. The list is then reset so that no stale pointer remains.
    free(c->points.Elem);
    c->points = tRoadNodeList{};
    // The segment must forget the curve before the record is freed. The object goes next, while
    // c->id can still be read.
    seg->curve = nullptr;
    roadUpdateSet(road, seg->id);
    roadDeleteObject(road, c->id);
    free(c);
}

int roadUpdateSupportPoint2DCurve(tRoadInst *road, tRoadSupportPoint2DCurvePriv *c)
{
    tRoadObjEntry *e = roadGetObjEntry(road, c->id);
    // The curve is marked invalid first and valid only at the very end, so each early return
    // leaves it invalid without further care.
    if (e) roadObjectSetInvalid(e);
    if (roadSP2DCount(c) < 2)
        return roadLog(road, -1, ROAD_MSG_ERROR, "Support point curve %h ignored - not enough points",
                       c->id);
    if (!e || !segmentOf(e->Parent))
        return roadLog(road, -1, ROAD_MSG_ERROR,
                       "Support point curve %h ignored - invalid parent object type", c->id);
    try {
        tWork w;
        int nUndefQ = 0;
        if (!collect(road, c, w, nUndefQ))
            return roadLog(road, -1, ROAD_MSG_ERROR,
                           "Support point curve %h ignored - not enough points", c->id);
        const int n = w.n;
        // Prescribed positions count only when every point has one. A single missing value drops
        // them all, with a warning; when all are missing there is nothing to report and the flag
        // is cleared silently.
        if ((c->flags & ROAD_SP2D_PRESCRIBED) && nUndefQ > 0) {
            if (nUndefQ < n)
                roadLog(road, 0, ROAD_MSG_WARNING,
                        "Defined s offset of support point curve %h discarded - %d support %s with "
                        "undefined s offset",
                        c->id, nUndefQ, pointWord(nUndefQ));
            c->flags &= ~ROAD_SP2D_PRESCRIBED;
        }
        const bool prescribed = c->flags & ROAD_SP2D_PRESCRIBED, exact = c->flags & ROAD_SP2D_EXACT;
        w.S.assign(n, 0.0);
        int unsuitable = 0;
        // A curve starts at 0, so any other prescribed first position already counts against the
        // set.
        if (prescribed && std::fabs(w.Q[0]) > Eps) unsuitable++;
        bool failed = false;
        int run = -1;
        for (int i = 0; i < n; i++) {
            tRoadSupportPoint2DPriv *pt = roadSP2DPoint(c, i);
            // A run ends at the next point with a direction or at the last point. With directions
            // at points 0 and 3 only, of four points, the run opens at 0 when the loop reaches 1
            // and closes at 3, giving one spline over 0 to 3. A run of a single piece keeps its
            // Hermite cubic.
            if (run >= 0 && (w.def(i) || i == n - 1)) {
                if (i - run >= 2 && !layRun(c, w, run, i, unsuitable)) failed = true;
                run = -1;
            }
            if (i != n - 1) {
                // The run opens one point back, so that the spline starts at the last point with a
                // direction. At the first point there is none before it and the run starts there.
                if (!w.def(i) && run < 0) run = i > 0 ? i - 1 : 0;
                // Laid even inside a run, where layRun replaces it later. It also keeps S filled
                // for the points that follow.
                if (!hermitePiece(pt, w, i, unsuitable, prescribed)) failed = true;
            } else {
                double e2[2];
                w.endRule(n - 2, e2);
                // The last point has no piece, but its constant and linear terms hold its position
                // and the end direction, so evaluating at u = 0 there works as on any other point.
                // The reversal reads its position from the constant term.
                pt->xCoef = {w.P[2 * i], e2[0], 0, 0};
                pt->yCoef = {w.P[2 * i + 1], e2[1], 0, 0};
            }
        }
        if (prescribed) {
            // The overall length may differ by 1 m, plus a little for rounding: 101 prescribed for
            // 100 computed is kept, 101.5 is not. Exact curves only get a debug message and keep
            // their positions.
            if (std::fabs(w.S[n - 1] - w.Q[n - 1]) > 1.000000001) {
                if (exact)
                    roadLog(road, 0, ROAD_MSG_DEBUG,
                            "Support point curve %h - s offset unsuitable for calculated overall "
                            "length",
                            c->id);
                else {
                    roadLog(road, 0, ROAD_MSG_WARNING,
                            "Defined s offset of support point curve %h discarded - s offset "
                            "unsuitable for calculated overall length",
                            c->id);
                    c->flags &= ~ROAD_SP2D_PRESCRIBED;
                }
            } else if (unsuitable > 0) {
                if (exact)
                    roadLog(road, 0, ROAD_MSG_DEBUG,
                            "Support point curve %h - %d support %s with unsuitable s offset", c->id,
                            unsuitable, pointWord(unsuitable));
                else {
                    roadLog(road, 0, ROAD_MSG_WARNING,
                            "Defined s offset of support point curve %h discarded - %d support %s "
                            "with unsuitable s offset",
                            c->id, unsuitable, pointWord(unsuitable));
                    c->flags &= ~ROAD_SP2D_PRESCRIBED;
                }
            }
        }
        // Leaves before the list is touched, so the points keep their old keys and order. Their
        // cubics may already have been rewritten, which is why the curve stays invalid.
        if (failed)
            return roadLog(road, -1, ROAD_MSG_ERROR,
                           "Support point curve %h ignored - update of two-dimensional support "
                           "points failed",
                           c->id);
        // Re-key the points by their positions and give each piece its normal.
        const bool keyQ = c->flags & ROAD_SP2D_PRESCRIBED;
        // This copy is the last allocation made here before the list is emptied. If it throws, the
        // list is still whole; once the list is empty, these pointers are what the points are
        // found by.
        std::vector<tRoadSupportPoint2DPriv *> pts(n);
        for (int k = 0; k < n; k++) pts[k] = roadSP2DPoint(c, k);
        c->points.nElem = 0;
        for (int k = 0; k < n; k++) c->points.Elem[k] = nullptr;
        for (int k = 0; k < n; k++) {
            tRoadSupportPoint2DPriv *pt = pts[k];
            pt->flags = 0;
            // Dropped positions are erased from the points as well, so the public record then
            // shows them as undefined.
            if (!keyQ) pt->sCurve = ROAD_UNDEF;
            if (keyQ && !exact && k + 1 < n) {
                // Stretches the piece so that its cubic covers the prescribed length: 52
                // prescribed for 50 computed gives q = 1.04. Exact curves keep their cubics as
                // laid.
                const double q = (w.Q[k + 1] - w.Q[k]) / (w.S[k + 1] - w.S[k]);
                if (std::fabs(q - 1) > Eps) {
                    RoadScalePolynom(q, 1, &pt->xCoef, &pt->xCoef);
                    RoadScalePolynom(q, 1, &pt->yCoef, &pt->yCoef);
                }
            }
            normalCoefficients(pt);
            if (roadListAddElement(&c->points, reinterpret_cast<tRoadListElem *>(pt),
                                   keyQ ? w.Q[k] : w.S[k]) < 0) {
                // Keep every point in the list in its order, whatever its key.
                c->points.Elem[c->points.nElem++] = reinterpret_cast<tRoadListElem *>(pt);
                failed = true;
            }
            if (tRoadObjEntry *pe = roadGetObjEntry(road, pt->id)) roadUpdateObjectUpdated(road, pe);
        }
        if (failed)
            return roadLog(road, -1, ROAD_MSG_ERROR,
                           "Support point curve %h ignored - update of two-dimensional support "
                           "points failed",
                           c->id);
    } catch (...) {
        return roadLog(road, -1, ROAD_MSG_ERROR,
                       "Support point curve %h ignored - memory allocation failed", c->id);
    }
    // Reached only when all pieces were laid and all points entered the list under their keys.
    roadObjectSetValid(e);
    return 0;
}

int roadSupportPoint2DCurveReverse(tRoadInst *road, tRoadSupportPoint2DCurvePriv *c)
{
    const int n = roadSP2DCount(c);
    if (n == 0) return 0;
    // Length and end positions are read while the list still has its old order and keys.
    const double oldLength = roadSupportPoint2DCurveLength(c);
    const tRoadSupportPoint2DPriv *first = roadSP2DPoint(c, 0), *last = roadSP2DPoint(c, n - 1);
    // Points that depend on their own segment are stored relative to its start, which moves to the
    // other end. For a curve from (0, 0) to (100, 0) the shift is (-100, 0), and the former last
    // point goes from x = 100 to x = 0.
    const double shift[2] = {first->xCoef.a - last->xCoef.a, first->yCoef.a - last->yCoef.a};
    const int segId = c->seg ? c->seg->id : -1;
    std::vector<tRoadSupportPoint2DPriv *> pts;
    try {
        // Allocated before the list is cleared, so a failure returns with the curve unchanged.
        pts.resize(n);
    } catch (...) {
        return -1;
    }
    for (int k = 0; k < n; k++) pts[k] = roadSP2DPoint(c, k);
    c->points.nElem = 0;
    for (int k = 0; k < n; k++) c->points.Elem[k] = nullptr;
    double key = 0;
    int rc = 0;
    for (int k = n - 1; k >= 0; k--) {
        tRoadSupportPoint2DPriv *p = pts[k];
        if (segId >= 0 && p->dependsOn == segId) p->x += shift[0], p->y += shift[1];
        // Prescribed positions are mirrored: 30 on a curve of length 100 becomes 70. Undefined
        // ones stay undefined.
        if (!roadIsUndef(p->sCurve)) p->sCurve = oldLength - p->sCurve;
        p->flags = 0;
        if (roadListAddElement(&c->points, reinterpret_cast<tRoadListElem *>(p), key) < 0) {
            c->points.Elem[c->points.nElem++] = reinterpret_cast<tRoadListElem *>(p);
            rc = -1;
        }
        // Keys 10 apart only fix the new order; the queued update computes the real positions. s1
        // of the point just added is its own key, because it is the last in the list at that
        // moment.
        key = p->s1 + 10;
    }
    if (road) roadUpdateSet(road, c->id);
    return rc;
}

void roadSupportPoint2DCurveCpy(tRoadInst *road, const tRoadSupportPoint2DCurvePriv *src,
                                tRoadSupportPoint2DCurvePriv *dst)
{
    if (!src || !dst) return;
    dst->smooth = src->smooth;
    dst->paramMode = src->paramMode;
    roadObjectSetCpyId(road, src->id, dst->id);
    // The target loses its own points first, so the copy replaces them instead of appending to
    // them.
    while (roadSP2DCount(dst) > 0)
        roadDeleteSupportPoint2D(road, roadSP2DPoint(dst, roadSP2DCount(dst) - 1));
    for (int k = 0; k < roadSP2DCount(src); k++) {
        const tRoadSupportPoint2DPriv *p = roadSP2DPoint(src, k);
        int on = p->dependsOn;
        // A dependency that has been copied already is exchanged for its copy; otherwise the new
        // point depends on the original object. What a point depends on should therefore be copied
        // before the curve.
        if (on >= 0 && roadObjectGetCpyId(road, on) >= 0) on = roadObjectGetCpyId(road, on);
        const tRoadSupportPoint2D rec = publicOf(p);
        // Index -1 appends, which keeps the order of the source. A point that cannot be added is
        // left out and the copy goes on.
        const int id = roadAddSupportPoint2D(road, dst->id, &rec, -1, on, -1);
        if (id >= 0) roadObjectSetCpyId(road, p->id, id);
    }
    roadUpdateSet(road, dst->id);
}

// ---- evaluations ----

int roadSupportPoint2DCurveS2XY(const tRoadSupportPoint2DCurvePriv *c, int hint, double s,
                                double xy[2], double dir[2])
{
    // The cubics count from the start of their piece, so s is reduced by s0 before evaluating. The
    // returned index can serve as hint for the next call nearby.
    const int k = roadListGetId(&c->points, s, hint);
    if (k < 0) return -1;
    const tRoadSupportPoint2DPriv *p = roadSP2DPoint(c, k);
    roadSupportPoint2DCalc(p, s - p->s0, 0, xy, dir);
    return k;
}

int roadSupportPoint2DCurveST2XY(const tRoadSupportPoint2DCurvePriv *c, int hint, const double st[2],
                                 double xy[2], double dir[2])
{
    const int k = roadListGetId(&c->points, st[0], hint);
    if (k < 0) return -1;
    const tRoadSupportPoint2DPriv *p = roadSP2DPoint(c, k);
    roadSupportPoint2DCalc(p, st[0] - p->s0, st[1], xy, dir);
    return k;
}

int roadSupportPoint2DCurveXY2ST(const tRoadSupportPoint2DCurvePriv *c, int hint,
                                 const double xy[2], double st[2], double dir[2], int *searchDir)
{
    const int n = roadSP2DCount(c);
    if (n < 2) return -1;
    const double zero[2] = {0, 0};
    const double *margins = (c->flags & ROAD_SP2D_PATH) ? zero : nullptr;
    const bool validHint = hint >= 0 && hint <= n - 2;
    int found = -1;
    double res[2] = {0, 0};
    // st is input as well as output: a value of st[0] from 0 upward is a guess for the position, a
    // negative one means there is none. Callers must set it before the call.
    const bool guess = st[0] >= -Eps;
    if (guess) {
        const double s = st[0];
        int piece = -1;
        if (validHint) {
            const tRoadSupportPoint2DPriv *h = roadSP2DPoint(c, hint);
            // The hinted piece is taken without a list search when s lies in it, start included
            // and end excluded. For a piece from 20 to 50, s = 20 matches while 50 is left to the
            // list.
            if (s - h->s0 >= -Eps && h->s0 + h->length - s > Eps) piece = hint;
        }
        if (piece < 0) piece = roadListGetId(&c->points, s, hint);
        if (piece >= 0) {
            const tRoadSupportPoint2DPriv *p = roadSP2DPoint(c, piece);
            if (roadSupportPoint2DXY2ST(p, CurveIterations, CurveTolerance, margins, s - p->s0, xy,
                                        res) > 0)
                found = piece;
        }
    }
    const int dirn = searchDir && *searchDir == -1 ? -1 : 1;
    if (found < 0) {
        // With a guess, the hinted piece is taken as tried and the search starts beside it, except
        // at hint 0, where it starts on that piece again. Without a guess it starts at the hint,
        // and a negative hint searches all pieces.
        const int start = !guess ? hint : (hint > 0 ? hint + dirn : hint);
        found = getCurveIndex(c, start, dirn, xy, res);
        // If one direction finds nothing, the other side of the hint is tried. For hint 0 going
        // forward this passes -1, which getCurveIndex takes as a search over all pieces.
        if (found < 0 && hint >= 0)
            found = dirn < 0 ? getCurveIndex(c, hint + 1, 1, xy, res)
                             : getCurveIndex(c, hint - 1, -1, xy, res);
    }
    if (found < 0) return -1;
    // The direction is updated only when the piece has changed, so a series of calls along a line
    // keeps searching the way it has been moving.
    if (found != hint && searchDir) *searchDir = found > hint ? 1 : -1;
    const tRoadSupportPoint2DPriv *p = roadSP2DPoint(c, found);
    st[0] = p->s0 + res[0];
    st[1] = res[1];
    if (dir) roadSupportPoint2DGetSUV(p, res[0], dir);
    return found;
}

int roadSupportPoint2DCurveGetCurvature(const tRoadSupportPoint2DCurvePriv *c, int hint, double s,
                                        double *kappa)
{
    const int k = roadListGetId(&c->points, s, hint);
    if (k < 0) return -1;
    const tRoadSupportPoint2DPriv *p = roadSP2DPoint(c, k);
    return roadSupportPoint2DGetCurvature(p, s - p->s0, kappa);
}

int roadSupportPoint2DCurveGetSUV(const tRoadSupportPoint2DCurvePriv *c, int hint, double s,
                                  double dir[2])
{
    const int k = roadListGetId(&c->points, s, hint);
    if (k < 0) return -1;
    const tRoadSupportPoint2DPriv *p = roadSP2DPoint(c, k);
    return roadSupportPoint2DGetSUV(p, s - p->s0, dir);
}

int roadSupportPoint2DCurveCalcZ(tRoadInst *road, const tRoadSupportPoint2DCurvePriv *c,
                                 double *zFirst, double *zLast, double *zMin, double *zMax)
{
    // These start values survive when no point has a height; the return value -1 tells the caller
    // not to use them.
    if (zMin) *zMin = 1e9;
    if (zMax) *zMax = -1e9;
    bool any = false;
    for (int k = 0; c && k < roadSP2DCount(c); k++) {
        double z;
        // Points without a height, such as independent ones, are passed over. zFirst and zLast
        // therefore belong to the first and last point that has one, not necessarily to the ends
        // of the curve.
        if (roadSupportPoint2DCalcZ(road, roadSP2DPoint(c, k), &z) != 0) continue;
        if (!any && zFirst) *zFirst = z;
        if (zLast) *zLast = z;
        if (zMin && z < *zMin) *zMin = z;
        if (zMax && z > *zMax) *zMax = z;
        any = true;
    }
    return any ? 0 : -1;
}

// ---- road-file table ----

int roadWriteSupportPoint2DCurve(tRoadInst *road, tInfo *inf, const char *key,
                                 const tRoadSupportPoint2DCurvePriv *c)
{
    if (!inf || !key || !c) return -1;
    const std::string k = key;
    InfoSetStrF(inf, (k + ".ID").c_str(), "%d", c->id);
    std::vector<std::string> rows;
    for (int i = 0; i < roadSP2DCount(c); i++) {
        const tRoadSupportPoint2DPriv *p = roadSP2DPoint(c, i);
        // The order of these values is the column order that roadReadSupportPoint2DCurve expects
        // after the two ids; a change here needs the same change there. Each string is allocated,
        // and a null one drops the row.
        char *v[8] = {roadDbl2Str(p->x), roadDbl2Str(p->y), roadDbl2Str(p->s), roadInt2Str(p->lonRef),
                      roadDbl2Str(p->t), roadInt2Str(p->latRef), roadDbl2Str(p->heading),
                      roadDbl2Str(p->sCurve)};
        bool ok = true;
        for (char *s : v) ok = ok && s;
        if (ok) {
            char line[512];
            snprintf(line, sizeof line, "%i %i %s %s %s %s %s %s %s %s", p->id, p->dependsOn, v[0],
                     v[1], v[2], v[3], v[4], v[5], v[6], v[7]);
            rows.emplace_back(line);
        } else {
            roadLog(road, ROAD_ERR_WARNING, ROAD_MSG_WARNING,
                    "Writing two-dimensional support point curve - support point %h of curve %h "
                    "ignored",
                    p->id, c->id);
        }
        // Runs for dropped rows as well, where free() accepts the null entries.
        for (char *s : v) free(s);
    }
    if (rows.empty()) return 0;
    std::vector<const char *> txt;
    // The pointers refer into the strings in rows, so rows must not change until the table has
    // been stored. The closing null marks the end of the list.
    for (const std::string &r : rows) txt.push_back(r.c_str());
    txt.push_back(nullptr);
    InfoSetTxt(inf, (k + ".Points").c_str(), txt.data());
    return 0;
}

namespace {

// A cell as one number of the shared grammar (finite), or one whole number within int.
bool parseDouble(const char *s, double *v)
{
    // Text that reads as infinity or NaN is refused here, so no such value gets into a curve
    // through the table.
    return iTextNumber(s, v) == 1 && std::isfinite(*v);
}

bool parseInt(const char *s, int *v)
{
    return roadIntParse(s, v);
}

} // namespace

int roadReadSupportPoint2DCurve(tRoadInst *road, tInfo *inf, const char *key, int *curveId)
{
    if (!inf || !key || !curveId) return -1;
    const std::string table = std::string(key) + ".Points";
    int rows = 0;
    char **cells = InfoGetTableS(inf, table.c_str(), 10, &rows);
    if (!cells) return -32;
    for (int r = 0; r < rows; r++) {
        // The cells are stored column by column: in a table of 3 rows, column 2 of row 1 is at 2 ·
        // 3 + 1 = 7.
        auto cell = [&](int col) { return cells[col * rows + r]; };
        int id, on;
        tRoadSupportPoint2D rec{};
        const bool ok = parseInt(cell(0), &id) && parseInt(cell(1), &on) &&
                        parseDouble(cell(2), &rec.x) && parseDouble(cell(3), &rec.y) &&
                        parseDouble(cell(4), &rec.s) && parseInt(cell(5), &rec.lonRef) &&
                        parseDouble(cell(6), &rec.t) && parseInt(cell(7), &rec.latRef) &&
                        parseDouble(cell(8), &rec.heading) && parseDouble(cell(9), &rec.sCurve);
        // Points are appended in row order under the ids from the table, which keeps references by
        // id usable. A bad row costs only that point: it is reported and reading goes on, so the
        // return value 0 does not mean that every row was taken.
        if (!ok || roadAddSupportPoint2D(road, *curveId, &rec, -1, on, id) < 0)
            roadLog(road, ROAD_ERR_WARNING, ROAD_MSG_WARNING,
                    "Reading two-dimensional support point curve - row %d of table '%s' ignored", r,
                    table.c_str());
    }
    InfoFreeTxt(cells);
    return 0;
}

// ---- public API ----

int RoadAddSupportPoint2DCurve(tRoadInst *road, int segmentId, const tRoadSupportPoint2DCurve *rec)
{
    return roadAddSupportPoint2DCurve(road, segmentId, rec, -1);
}

int RoadGetSupportPoint2DCurve(tRoadInst *road, int id, tRoadSupportPoint2DCurve *rec)
{
    const int rc = roadCheckObjId(road, "Getting two-dimensional support point curve", id,
                                  ROAD_OT_SP2DCURVE);
    if (rc != 0) return rc;
    const auto *c = static_cast<const tRoadSupportPoint2DCurvePriv *>(roadGetObjEntry(road, id)->Record);
    if (rec) *rec = tRoadSupportPoint2DCurve{c->smooth, c->paramMode};
    return 0;
}

int RoadSetSupportPoint2DCurve(tRoadInst *road, int id, const tRoadSupportPoint2DCurve *rec)
{
    const int rc = roadCheckObjId(road, "Setting two-dimensional support point curve", id,
                                  ROAD_OT_SP2DCURVE);
    if (rc != 0) return rc;
    if (!rec) return ROAD_ERR_FAILED;
    auto *c = static_cast<tRoadSupportPoint2DCurvePriv *>(roadGetObjEntry(road, id)->Record);
    c->smooth = rec->smooth;
    c->paramMode = rec->paramMode;
    if (c->seg && c->seg->kind == RST_PointList)
        c->seg->params[3] = rec->smooth, c->seg->params[4] = double(rec->paramMode);
    roadUpdateSet(road, id);
    return 0;
}

int RoadDeleteSupportPoint2DCurve(tRoadInst *road, int id)
{
    const int rc = roadCheckObjId(road, "Deleting two-dimensional support point curve", id,
                                  ROAD_OT_SP2DCURVE);
    if (rc != 0) return rc;
    const tRoadObjEntry *e = roadGetObjEntry(road, id);
    if (!e->Parent) return 0;
    // The curve is not removed alone: its whole segment goes with it.
    // roadDeleteSupportPoint2DCurve is the one that removes just the curve.
    if (e->Parent->Type == ROAD_OT_SEGMENT) return roadDeleteSegment(road, e->Parent->Id);
    return roadLog(road, -1, ROAD_MSG_ERROR,
                   "Deleting two-dimensional support point curve %h failed - invalid parent object",
                   id);
}

int RoadSupportPoint2DCurveGetPointObjIds(tRoadInst *road, int id, int **ids)
{
    const char *msg = "Getting object ids of two-dimensional support points";
    const int rc = roadCheckObjId(road, msg, id, ROAD_OT_SP2DCURVE);
    if (rc != 0) return rc;
    const auto *c = static_cast<const tRoadSupportPoint2DCurvePriv *>(roadGetObjEntry(road, id)->Record);
    const int n = roadSP2DCount(c);
    // A null ids asks only for the count. For an empty curve *ids is not written, so the caller
    // must look at the returned count before using it.
    if (n == 0 || !ids) return n;
    // The array passes to the caller, who has to release it.
    int *a = static_cast<int *>(roadMemAlloc(n, sizeof(int)));
    if (!a) return roadLog(road, ROAD_ERR_MEMORY, ROAD_MSG_ERROR, "%s - memory allocation failed", msg);
    for (int i = 0; i < n; i++) a[i] = roadSP2DPoint(c, i)->id;
    *ids = a;
    return n;
}

int RoadSupportPoint2DCurveGetPointObjId(tRoadInst *road, int id, double s)
{
    if (roadCheckObjId(road, "Getting object id of two-dimensional support point at s", id,
                       ROAD_OT_SP2DCURVE) != 0)
        return -1;
    const auto *c = static_cast<const tRoadSupportPoint2DCurvePriv *>(roadGetObjEntry(road, id)->Record);
    // The answer is the point that starts the piece containing s: with points at 0, 20 and 50, s =
    // 30 gives the second one, not the nearest.
    const int k = roadListGetId(&c->points, s, -1);
    if (k >= 0) return roadSP2DPoint(c, k)->id;
    roadLog(road, -1, ROAD_MSG_ERROR,
            "Failed to get support point of curve %h at s=%g - s not in curve range [0.0..%g]", id, s,
            roadSupportPoint2DCurveLength(c));
    return -1;
}
