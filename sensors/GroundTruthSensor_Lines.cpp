// Ground-truth lines: the stretches of each selected road line in view (from the crossings of
// the field-of-view boundary along its cubic pieces), one list entry per stretch with its point
// list and dash points in the output frame, nearest first. Calculation thread; nothing is
// allocated.
#include "sensors/GroundTruthSensor_Internal.h"

#include "core/num/Vec3.h"
#include "core/rt/Log.h"
#include "road/core/RoadObject.h"
#include "road/eval/RoadEval.h"
#include "road/network/RoadConnect.h"
#include "road/network/RoadJunction.h"
#include "road/network/RoadLane.h"
#include "road/objects/RoadPCC.h"
#include "vehicle/records/DriverRecords.h"
#include "sensors/Surrounding.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

constexpr double DashEps = 1e-5; // a position this close past a period start begins a dash [m]

// x mod p in [0, p).
double modPos(double x, double p)
{
    // std::fmod keeps the sign of x, so a negative remainder is lifted by one period: modPos(-1,
    // 4) gives 3, not -1.
    const double f = std::fmod(x, p);
    return f < 0 ? f + p : f;
}

} // namespace

// The crossings in x are taken as ascending, and each one switches the line between in view and
// out of view, so boundaries can simply be paired. An open line with T = 100, startIn set and
// crossings at 30 and 60 gives the stretches 0 to 30 and 60 to 100.
int groundTruthSensor_LineIntervals(const double *x, int n, double T, int closed, int startIn,
                                    tGTLineInterval *out, int nMax, int *dropped)
{
    *dropped = n > GTLine_nCrossingsMax ? 1 : 0;
    // The boundary array further down has room for this many crossings plus the line's start and
    // end, so the count has to be cut before it is filled.
    n = std::min(n, int(GTLine_nCrossingsMax));
    int k = 0;
    auto put = [&](double a, double b) {
        // Stretches past nMax are left out and do not set *dropped, which reports only the limit
        // on crossings.
        if (k < nMax) out[k++] = {a, b};
    };
    if (n == 0) {
        // Without a crossing a line that starts in view stays in view to its end.
        if (startIn) put(0, T);
        return k;
    }
    // A wrapping stretch is stored with End smaller than Start, and callers recognise it by that.
    // With T = 100 and crossings at 10, 20, 50 and 80, the result is 80 to 10 and then 20 to 50.
    if (closed && startIn && n % 2 == 0) {
        // in view across the end of the chain: one stretch from the last crossing to the first
        put(x[n - 1], x[0]);
        for (int i = 1; i + 1 < n - 1; i += 2) put(x[i], x[i + 1]);
        return k;
    }
    // The boundaries in order: the line's start when it begins in view, the crossings, and the
    // line's end to close the last stretch. An odd count on a closed line, or an end state that
    // does not fit the crossings, lets the last stretch run to the line's end.
    double b[GTLine_nCrossingsMax + 2];
    int nb = 0;
    if (startIn) b[nb++] = 0;
    for (int i = 0; i < n; i++) b[nb++] = x[i];
    if (nb % 2 == 1) b[nb++] = T;
    for (int i = 0; i + 1 < nb; i += 2) put(b[i], b[i + 1]);
    return k;
}

// Lists the dash edges between a and b in walking order. The pattern is anchored at multiples of
// dash + gap along the line, not at a, so dashes stay put on the road while the view moves. For
// dash 3, gap 6, a = 4, b = 20 walked forward, the edges are 9 (start), 12 (end) and 18 (start).
int groundTruthSensor_DashEvents(double a, double b, double dash, double gap, int forward,
                                 double *s, int *isStart, int nMax)
{
    const double P = dash + gap;
    // A line without a dash pattern has no period, and dividing by it in modPos would be
    // meaningless, so it yields no edges.
    if (!(P > 0) || nMax <= 0) return 0;
    int n = 0;
    double pos;
    int begin;
    if (forward) {
        // The offset of a within its period selects the first edge: in the gap it is the next
        // period's start, at the very beginning of a dash it is that start, and inside a dash it
        // is the dash's end.
        const double f = modPos(a, P);
        if (f > dash)
            pos = a - f + P, begin = 1;
        else if (f <= DashEps)
            pos = a - f, begin = 1;
        else
            pos = a - f + dash, begin = 0;
        while (pos <= b && n < nMax) {
            s[n] = pos, isStart[n] = begin, n++;
            // After a start the next edge lies a dash length further on, after an end a gap length
            // further on.
            pos += begin ? dash : gap;
            begin = !begin;
        }
    } else {
        // Walked backward, start and end swap roles: the edge met first counts as the dash's
        // start. With dash 3, gap 6, a = 4 and b = 20 the edges are 18 (end), 12 (start) and 9
        // (end).
        const double f = modPos(b, P);
        if (f > dash)
            pos = b - f + dash, begin = 1;
        else
            pos = b - f, begin = 0;
        while (pos >= a && n < nMax) {
            s[n] = pos, isStart[n] = begin, n++;
            pos -= begin ? dash : gap;
            begin = !begin;
        }
    }
    return n;
}

// Gives the arc lengths to sample from one boundary to the other, both ends included as long as
// nMax allows. With a = 2.3, b = 5 and step 1 walked forward, fixed points lie at 2.3, 3, 4 and 5,
// while moving points lie at 2.3, 3.3, 4.3 and 5.
int groundTruthSensor_SamplePositions(double a, double b, double step, int moving, int forward,
                                      double *s, int nMax)
{
    if (!(step > 0) || nMax <= 0 || b < a) return 0;
    int n = 0;
    double pos = forward ? b : a; // the far boundary
    const double farEnd = pos;
    pos = forward ? a : b;
    bool atEnd = false;
    while (n < nMax) {
        s[n++] = pos;
        if (atEnd) break;
        double d = step;
        // Only the first step is shortened. Once a position is on a multiple of the step, whole
        // steps keep it there, so the inner points do not slide along the road as the view's
        // boundary moves.
        if (n == 1 && !moving) {
            // from the first point to the next multiple of the step in the walking direction
            const double f = modPos(pos, step);
            // Walking backward from an exact multiple leaves f at 0, and a step of 0 would repeat
            // the first point, so a whole step is taken instead.
            d = forward ? step - f : (f > 0 ? f : step);
        }
        pos += forward ? d : -d;
        // The last step is cut to land exactly on the far boundary, which then becomes the final
        // point.
        if (forward ? pos >= farEnd : pos <= farEnd) {
            pos = farEnd;
            atEnd = true;
            // When a equals b the first point already is the far boundary, and without this check
            // it would be listed twice.
            if (s[n - 1] == farEnd) break;
        }
    }
    return n;
}

// ---- lines of the calculation ----

namespace {

constexpr double NoCrossingStep = 0.5; // crossing taken this far past a sample pair without one [m]
constexpr double DoubleOffset = 0.75;  // half distance of a double line's two lines, in widths

// Line kind => its selection bit.
const int KindBit[19] = {0x1,   0x4,   0x8,   0x2,   0x10,   0x20,   0x40,
                         0x80,  0x100, 0x200, 0x400, 0x400,  0x800,  0x800,
                         0x1000, 0x1000, 0x1000, 0x2000, 0x4000};

// These kinds get two points for each sample, one on either side of the stored curve.
bool isDouble(int kind)
{
    return kind >= 7 && kind <= 13;
}
// Kind 7 is the one double kind missing here, so it gets points on both sides but no dash points.
bool isDashed(int kind)
{
    return kind == 5 || kind == 6 || (kind >= 8 && kind <= 13);
}

// Position, unit tangent, xy curvature and gradient of piece c at arc length s.
void evalPiece(const tRoadPCP *c, double s, double pos[3], double tan[3], double *curv,
               double *grad)
{
    // s counts along the whole line while the coefficients are in the piece's own length u from 0.
    // The clamp keeps a position that rounding put just past an end on the curve.
    const double u = std::clamp(s - c->start, 0.0, c->length);
    const double *X[3] = {c->x, c->y, c->z};
    double d1[3], d2[3];
    for (int k = 0; k < 3; k++) {
        const double *a = X[k];
        pos[k] = a[0] + u * (a[1] + u * (a[2] + u * a[3]));
        d1[k] = a[1] + u * (2 * a[2] + 3 * u * a[3]);
        d2[k] = 2 * a[2] + 6 * u * a[3];
    }
    const double n = vec3::norm(d1), nxy = std::hypot(d1[0], d1[1]);
    // A vanishing derivative has no direction, so the x axis stands in and the division by zero is
    // avoided.
    for (int k = 0; k < 3; k++) tan[k] = n > 0 ? d1[k] / n : (k == 0 ? 1 : 0);
    // The sign follows the turn seen from above: positive where the curve bends to the left along
    // rising s, negative to the right.
    if (curv) *curv = nxy > 0 ? (d1[0] * d2[1] - d1[1] * d2[0]) / (nxy * nxy * nxy) : 0;
    // Rise over horizontal distance, so 0.05 means 5 cm up for each metre in the xy plane.
    if (grad) *grad = nxy > 0 ? d1[2] / nxy : 0;
}

bool inView(const tFovRotRingSector &f, const double p[3])
{
    double r[3];
    vec3::sub(r, p, f.SensorPos);
    const double range[2] = {f.RangeMin, f.RangeMax};
    return FoV_CheckIfInsideRange(range, r, 0) && Fov_CheckIfInsideRotatedRingSector(&f, r, 0);
}

// A sphere (centre c, radius r) wholly out of view / wholly in view.
bool sphereOut(const tFovRotRingSector &f, const double c[3], double r)
{
    double d[3];
    vec3::sub(d, c, f.SensorPos);
    const double range[2] = {f.RangeMin, f.RangeMax};
    return FoV_CheckIfOutsideRange(range, d, r) || Fov_CheckIfOutsideRotatedRingSector(&f, d, r);
}
// Not the opposite of sphereOut: both are false for a sphere that straddles the boundary, and such
// a piece has to be sampled point by point.
bool sphereIn(const tFovRotRingSector &f, const double c[3], double r)
{
    double d[3];
    vec3::sub(d, c, f.SensorPos);
    const double range[2] = {f.RangeMin, f.RangeMax};
    return FoV_CheckIfInsideRange(range, d, r) && Fov_CheckIfInsideRotatedRingSector(&f, d, r);
}

// The stored piece holding arc length s (within the pieces first .. last), -1 none.
int pieceAt(const tGTSensorInstance *p, int n, double s)
{
    // Both ends of a piece count as inside, so a position on a joint goes to the earlier piece.
    // Pieces that were not stored leave gaps, and a position in one gives -1.
    for (int i = 0; i < n; i++) {
        const tRoadPCP *c = p->LinePieces[i];
        if (s >= c->start && s <= c->start + c->length) return i;
    }
    return -1;
}

// The output frame's origin and axes: the sensor's, the mount frame's, or none for Fr0.
bool outFrame(const tGTSensorInstance *p, const double **o, const double (**R)[3])
{
    // On a false return *o and *R stay unset, so callers may use them only after a true one. False
    // also means that coordinates are already in the output frame.
    if (p->Set.OutputFrame == GTFrame_FrS) {
        *o = p->FoV.SensorPos, *R = p->FoV.SensorRot;
        return true;
    }
    if (p->Set.OutputFrame == GTFrame_Fr1) {
        *o = p->FoV.FramePos, *R = p->FoV.FrameRot;
        return true;
    }
    return false;
}

// The columns of R are the frame's axes in Fr0, so multiplying by the transpose gives the
// coordinates along those axes. v is replaced in place, hence the separate difference vector.
void toFrame(double v[3], const double o[3], const double R[3][3])
{
    double d[3];
    vec3::sub(d, v, o);
    vec3::matTVec(v, R, d);
}

void put3(double dst[3], const double a[3])
{
    std::memcpy(dst, a, sizeof(double[3]));
}

// The point list and the dash points of one stretch into record r.
void pointsOf(tGTSensorInstance *p, int nPieces, double T, const tGTLineInterval &iv, int kind,
              double width, tGTLine &r)
{
    const tGTSettings &set = p->Set;
    const int m = set.PointListMaxPoints;
    // The counts are cleared before the early return, so a record without a point list reads as
    // empty.
    r.nPoints = r.nDashStart = r.nDashEnd = 0;
    if (r.Points == nullptr || m <= 0) return;
    // direction: along the line where its nearest piece start runs with the sensor's x axis
    double best = HUGE_VAL, tan[3] = {1, 0, 0};
    // Pieces out of view must not decide the direction, and among the others the one whose start
    // is nearest to the sensor counts. The piece states come from lineStretches.
    for (int i = 0; i < nPieces; i++) {
        if (p->LinePieceState[i] < GTLinePiece_In) continue;
        double pos[3], t[3];
        evalPiece(p->LinePieces[i], p->LinePieces[i]->start, pos, t, nullptr, nullptr);
        const double d = vec3::distSq(pos, p->FoV.SensorPos);
        if (d < best) best = d, std::memcpy(tan, t, sizeof tan);
    }
    // The first column of the rotation is the sensor's x axis in Fr0.
    const double xS[3] = {p->FoV.SensorRot[0][0], p->FoV.SensorRot[1][0], p->FoV.SensorRot[2][0]};
    const int forward = vec3::dot(tan, xS) >= 0;
    // With T = 100 a stretch from 60 to 30 becomes 60 to 130, so sampling and dash edges can run
    // through it without knowing of the wrap.
    const double a = iv.Start, b = iv.End < iv.Start ? iv.End + T : iv.End; // a wrap unrolled
    auto at = [&](double s, double pos[3], double t[3], double *curv, double *grad,
                  const tRoadPCP **piece) {
        // Undoes the unrolling: with T = 100, position 110 is looked up at 10. T itself is not
        // shifted and stays on the last piece.
        if (s > T) s -= T;
        const int i = pieceAt(p, nPieces, s);
        if (i < 0) return false;
        *piece = p->LinePieces[i];
        evalPiece(*piece, s, pos, t, curv, grad);
        return true;
    };
    auto offsetPoint = [&](const double pos[3], const double t[3], double side, double out[3]) {
        const double n = std::hypot(t[0], t[1]);
        const double nx = n > 0 ? -t[1] / n : 0, ny = n > 0 ? t[0] / n : 0;
        out[0] = pos[0] + side * DoubleOffset * width * nx;
        out[1] = pos[1] + side * DoubleOffset * width * ny;
        out[2] = pos[2];
    };

    double s[GTLine_nPiecesMax];
    // The count is limited by the record's point list and by the local buffer, whichever is
    // smaller.
    const int ns = groundTruthSensor_SamplePositions(a, b, set.PointListSampleDist,
                                                     set.MovingPoints, forward, s,
                                                     std::min(m, int(GTLine_nPiecesMax)));
    for (int i = 0; i < ns && r.nPoints < m; i++) {
        double pos[3], t[3], curv, grad;
        const tRoadPCP *piece = nullptr;
        if (!at(s[i], pos, t, &curv, &grad, &piece)) continue;
        if (kind >= 4 && piece->sourceValue <= 0) continue; // no marking here
        const int slot = r.nPoints;
        if (isDouble(kind)) {
            offsetPoint(pos, t, +1, r.Points[r.nPoints++]);
            // The left point may have taken the last free place, so the limit is tested again
            // before the right one.
            if (r.nPoints < m) offsetPoint(pos, t, -1, r.Points[r.nPoints++]);
        } else {
            put3(r.Points[r.nPoints++], pos);
        }
        r.Curvature[slot] = curv;
        r.Gradient[slot] = grad;
    }
    if (isDashed(kind)) {
        double ev[GTLine_nPiecesMax];
        int begin[GTLine_nPiecesMax];
        // Starts and ends alternate and go to separate lists of m points, so twice m edges are
        // enough to fill both. DashLen and GapLen must already be set in the record.
        const int ne = groundTruthSensor_DashEvents(a, b, r.DashLen, r.GapLen, forward, ev, begin,
                                                    std::min(2 * m, int(GTLine_nPiecesMax)));
        // Kinds 10 and 12 are dashed on the left only, 11 and 13 on the right only, and 8 and 9 on
        // both sides. The other side of a mixed line gets no dash points.
        const bool left = kind == 8 || kind == 9 || kind == 10 || kind == 12;
        const bool right = kind == 8 || kind == 9 || kind == 11 || kind == 13;
        for (int i = 0; i < ne; i++) {
            double pos[3], t[3];
            const tRoadPCP *piece = nullptr;
            if (!at(ev[i], pos, t, nullptr, nullptr, &piece)) continue;
            // Reference and pointer select one of the two lists together, so the code below fills
            // starts and ends alike.
            int &n = begin[i] ? r.nDashStart : r.nDashEnd;
            double(*list)[3] = begin[i] ? r.DashStart : r.DashEnd;
            if (!isDouble(kind)) {
                if (n < m) put3(list[n++], pos);
                continue;
            }
            if (left && n < m) offsetPoint(pos, t, +1, list[n++]);
            if (right && n < m) offsetPoint(pos, t, -1, list[n++]);
        }
    }
    const double *o;
    const double(*R)[3];
    // The change of frame comes last because the curve evaluation and the sideways offset work in
    // Fr0. Each point is converted exactly once.
    if (outFrame(p, &o, &R)) {
        for (int i = 0; i < r.nPoints; i++) toFrame(r.Points[i], o, R);
        for (int i = 0; i < r.nDashStart; i++) toFrame(r.DashStart[i], o, R);
        for (int i = 0; i < r.nDashEnd; i++) toFrame(r.DashEnd[i], o, R);
    }
}

// The first stored piece in view or crossed whose span holds s, -1 none.
int viewPieceAt(const tGTSensorInstance *p, int n, double s)
{
    // Unlike pieceAt this passes over pieces out of view, so a boundary on the joint of an unseen
    // and a seen piece is given to the seen one.
    for (int i = 0; i < n; i++) {
        const tRoadPCP *c = p->LinePieces[i];
        if (p->LinePieceState[i] >= GTLinePiece_In && s >= c->start && s <= c->start + c->length)
            return i;
    }
    return -1;
}

// The polynomial nodes of one stretch: the pieces from the one holding its start to the one
// holding its end (across the end of a closed line), each clipped to the stretch.
void nodesOf(tGTSensorInstance *p, int n, const tGTLineInterval &iv, int kind, tGTLine &r)
{
    r.nNodes = 0;
    if (r.Nodes == nullptr) return;
    const double a = iv.Start, b = iv.End;
    const int first = viewPieceAt(p, n, a), last = viewPieceAt(p, n, b);
    // Without a piece in view at both ends the stretch cannot be clipped, and the record keeps
    // zero nodes.
    if (first < 0 || last < 0) return;
    // The stretch runs across the end of the line when its end lies before its start, or when the
    // end's piece is stored before the start's piece.
    const bool wrap = b < a || last < first;
    const int *st = p->LinePieceState;
    bool wrapped = false;
    int i = first, k = 0;
    // Walks the stored pieces from first to last, going back to index 0 once on a wrap. With n =
    // 5, first = 3 and last = 1 the order is 3, 4, 0, 1.
    while (i < n && k < GTLine_nNodesMax) {
        const tRoadPCP *c = p->LinePieces[i];
        tGTPolyNode &N = r.Nodes[k];
        N.Id = c->sourceId;
        for (int j = 0; j < 4; j++) N.Coeff[j] = c->x[j], N.Coeff[4 + j] = c->y[j], N.Coeff[8 + j] = c->z[j];
        N.Value = kind >= 4 && kind <= 13 ? c->sourceValue : 1.0;
        // Prev and Next are addresses in this record's own node array, not in the road's pieces.
        N.Prev = k > 0 && i > 0 && st[i - 1] != GTLinePiece_Out ? &r.Nodes[k - 1] : nullptr;
        N.Next = k < GTLine_nNodesMax - 1 && i < n - 1 && st[i + 1] != GTLinePiece_Out
                     ? &r.Nodes[k + 1]
                     : nullptr;
        const double s0 = c->start, L = c->length;
        // The stretch's start is accepted only for the first node, because a wrapping stretch can
        // come back to the same piece at its end.
        const bool aIn = a >= s0 && a <= s0 + L && k == 0, bIn = b >= s0 && b <= s0 + L;
        if (aIn) {
            // Offset is where the used part begins in the polynomial's own parameter, Start the
            // same place along the line. A piece starting at 20 with length 10, entered at 23 and
            // left through its end, gives Offset 3, Start 23 and Len 7.
            N.Offset = a - s0, N.Start = a;
            N.Len = bIn && b >= a ? b - a : s0 + L - a;
        } else if (bIn && (!wrap || wrapped)) {
            N.Offset = 0, N.Start = s0, N.Len = b - s0;
        } else {
            N.Offset = 0, N.Start = s0, N.Len = L;
        }
        k++;
        if (wrap && !wrapped && i == n - 1) {
            i = 0;
            wrapped = true;
            continue;
        }
        i++;
        if ((!wrap || wrapped) && i > last) break;
    }
    // Next was set from the following piece's state, but the stretch ends here and that slot holds
    // no node of it, so the chain is closed by hand.
    if (k > 0) r.Nodes[k - 1].Next = nullptr;
    r.nNodes = k;
}

// The stretches in view of one line: its pieces near the view stored, sampled where their
// spheres straddle the boundary; the count of stretches into iv (0 none) and T, closed.
int lineStretches(tGTSensorInstance *p, const tRoadPCC *c, tGTLineInterval *iv, double *T)
{
    const tFovRotRingSector &f = p->FoV;
    // One test on the sphere around the whole line spares the walk through its pieces for lines
    // that are far away.
    if (sphereOut(f, c->sphereCentre, c->sphereRadius)) return 0;
    int n = 0, closed = 0;
    for (const tRoadPCP *k = c->first; k != nullptr && n < GTLine_nPiecesMax; k = k->next) {
        if (!sphereOut(f, k->sphere, k->sphere[3])) {
            p->LinePieces[n] = k;
            p->LinePieceState[n] = sphereIn(f, k->sphere, k->sphere[3]) ? GTLinePiece_In
                                                                         : GTLinePiece_Partly;
            n++;
        }
        // A closed line links its last piece back to the first, so this check ends the walk as
        // well as setting the flag.
        if (k->next == c->first) {
            closed = 1;
            break;
        }
    }
    if (n == 0) return 0;
    double x[GTLine_nCrossingsMax + 1];
    int nx = 0, nxAll = 0;
    int firstIn = -1, anyIn = 0;
    const double step0 = p->Set.MinimalDetectableLineLength;
    // Pieces are visited in order and sampled by rising arc length, which gives LineIntervals its
    // crossings in ascending order.
    for (int i = 0; i < n; i++) {
        const tRoadPCP *k = p->LinePieces[i];
        // A piece wholly in view has no crossing, so it needs no samples.
        if (p->LinePieceState[i] == GTLinePiece_In) {
            anyIn = 1;
            if (i == 0) firstIn = 1;
            continue;
        }
        // The piece is sampled at this spacing. A setting of 0, or a piece no longer than the
        // setting, leaves just the two ends to be tested.
        const double step = step0 > 0 ? std::min(k->length, step0) : k->length;
        double prev[3] = {0, 0, 0}, prevS = 0;
        int prevIn = -1, firstSample = -1, crossings = 0;
        for (double u = 0;; u += step) {
            // The final sample is clamped to the piece's end, so the end is tested whatever the
            // step: length 5 and step 2 give 0, 2, 4 and 5. A step of 0 stops after one sample
            // instead of looping forever.
            const bool last = u >= k->length || step <= 0;
            const double s = k->start + std::min(u, k->length);
            double pos[3], t[3];
            evalPiece(k, s, pos, t, nullptr, nullptr);
            const int in = inView(f, pos) ? 1 : 0;
            if (firstSample < 0) firstSample = in;
            // The view state changed between two samples, so the boundary is searched for along
            // the straight chord between them. The distance found on the chord is then added to
            // the arc length of the earlier sample.
            if (prevIn >= 0 && in != prevIn) {
                double d[3];
                vec3::sub(d, pos, prev);
                const double L = vec3::norm(d);
                double hit = -1;
                if (L > 0) {
                    for (double &v : d) v /= L;
                    // A result of 0 means that no intersection was found, and hit goes back to -1
                    // so that the fixed step is used below.
                    if (FovRotRingSector_CalcIntersections(&f, prev, L, d, &hit) == 0) hit = -1;
                }
                const double xs = prevS + (hit >= 0 ? hit : NoCrossingStep);
                nxAll++;
                // One crossing more than the limit is stored on purpose: LineIntervals then sees a
                // count above its limit and sets dropped.
                if (nx <= GTLine_nCrossingsMax) x[nx++] = xs;
                crossings++;
            }
            if (in) anyIn = 1;
            std::memcpy(prev, pos, sizeof prev);
            prevS = s;
            prevIn = in;
            if (last) break;
        }
        // Replaces the provisional state from the spheres with the sampled one. Without a crossing
        // all samples agree, so the first one speaks for the whole piece. nodesOf and pointsOf
        // rely on these final states.
        p->LinePieceState[i] = crossings > 0 ? GTLinePiece_Crossed
                               : firstSample ? GTLinePiece_In
                                             : GTLinePiece_Out;
        if (i == 0) firstIn = firstSample;
    }
    // Neither a whole piece nor a single sample was in view, so the line has no stretch to report.
    if (!anyIn) return 0;
    const tRoadPCP *lastPiece = p->LinePieces[n - 1];
    *T = lastPiece->start + lastPiece->length;
    int dropped = 0;
    const int ni = groundTruthSensor_LineIntervals(x, nx, *T, closed, firstIn == 1, iv,
                                                   GTLine_nIntervalsMax, &dropped);
    // The flag limits the message to one per sensor, since this code runs again for each line and
    // each calculation.
    if ((dropped || nxAll > nx) && !p->LineWarned) {
        LogWarnF(EC_Sim, "%s: line %d crosses the view's boundary more than %d times: the "
                         "further stretches are left out",
                 p->Bdy.name, c->id, int(GTLine_nCrossingsMax));
        p->LineWarned = 1;
    }
    // The piece arrays belong to the sensor and are overwritten by the next line, so a line's
    // records must be filled before this function is called again.
    p->LineNPieces = n;
    return ni;
}

// The nodes in the output frame: the constant terms as a point, the higher ones turned.
void nodesToFrame(const tGTSensorInstance *p, tGTLine &r)
{
    const double *o;
    const double(*R)[3];
    if (!outFrame(p, &o, &R)) return;
    for (int i = 0; i < r.nNodes; i++) {
        double *c = r.Nodes[i].Coeff;
        for (int j = 0; j < 4; j++) {
            double v[3] = {c[j], c[4 + j], c[8 + j]}, w[3];
            // Only the constant term is a position and has the origin subtracted. The higher terms
            // are directions, for which a shift would be wrong.
            if (j == 0) vec3::sub(v, v, o);
            vec3::matTVec(w, R, v);
            c[j] = w[0], c[4 + j] = w[1], c[8 + j] = w[2];
        }
    }
}

// Smallest squared distance of a line's points to the sensor, and its smallest x there.
void lineDistance(const tGTSensorInstance *p, const tGTLine &r, double *d2, double *xMin)
{
    *d2 = 1e99, *xMin = 1e99;
    // A line without points keeps both values at 1e99. Such lines tie with one another in the
    // sorting and sort behind the lines that have points.
    const bool inFr0 = p->Set.OutputFrame == GTFrame_Fr0;
    double prev[3] = {0, 0, 0};
    for (int i = 0; i < r.nPoints; i++) {
        double q[3];
        put3(q, r.Points[i]);
        if (inFr0) toFrame(q, p->FoV.SensorPos, p->FoV.SensorRot);
        *d2 = std::min(*d2, vec3::dot(q, q));
        *xMin = std::min(*xMin, q[0]);
        // Two samples can lie far ahead and far behind while the line passes close beside the
        // sensor, so the point at x = 0 is interpolated too. From (-4, 2) to (4, 2) it gives a
        // squared distance of 4 instead of 20.
        if (i > 0 && (prev[0] >= 0) != (q[0] >= 0) && q[0] != prev[0]) {
            const double y0 = q[1] - (q[1] - prev[1]) / (q[0] - prev[0]) * q[0];
            *d2 = std::min(*d2, prev[2] * prev[2] + y0 * y0);
        }
        put3(prev, q);
    }
}

} // namespace

// Appends to the list as it stands: neither the entry count nor the count of line records is reset
// here.
void groundTruthSensor_CalcLineObjects(tGTSensorInstance *p)
{
    tGTObjList &l = p->Calc;
    const tSurrounding *set = p->Set_;
    const int cap = l.nRecMax[GTClass_Line];
    if (set == nullptr || set->Seg[SurSeg_Curve] == nullptr || cap <= 0) return;
    const tSurroundingObj *items = set->Seg[SurSeg_Curve];
    for (int i = 0; i < set->Capacity[SurSeg_Curve] && l.nRec[GTClass_Line] < cap; i++) {
        const tSurroundingObj &o = items[i];
        // The segment is an array of slots, and free slots or ones without a curve are passed
        // over.
        if (o.ObjId < 0 || o.Inserted == 0 || o.Curve.Curve == nullptr) continue;
        const int kind = o.Class;
        // The range is tested first because kind is the index into KindBit.
        if (kind < 0 || kind > 18 || (p->Set.Sel.LineMask & KindBit[kind]) == 0) continue;
        tGTLineInterval iv[GTLine_nIntervalsMax];
        double T = 0;
        const int ni = lineStretches(p, o.Curve.Curve, iv, &T);
        // A line seen in several stretches gets one entry for each, all with the same ObjID and
        // told apart by SubsectionID.
        for (int k = 0; k < ni && l.nRec[GTClass_Line] < cap && l.n < l.nMax; k++) {
            tGTObjectEntry *e = gtObjectList_add(&o, &l, p->UserIDs);
            if (!e->Valid) break;
            tGTLine &r = l.Lines[l.nRec[GTClass_Line]++];
            r.ObjID = o.ObjId;
            r.UserID = gtObjectList_UserIdOf(p->UserIDs, o.ObjId);
            r.SubsectionID = k;
            r.Type = kind;
            r.Color_R = o.Curve.Colour[0], r.Color_G = o.Curve.Colour[1];
            r.Color_B = o.Curve.Colour[2];
            // A wrapping stretch has End before Start and needs one line length added: from 60 to
            // 30 with T = 100 is 70.
            r.Length = iv[k].End - iv[k].Start + (iv[k].End < iv[k].Start ? T : 0);
            r.Width = o.Curve.Width;
            r.Height = o.Curve.Curve->height;
            // Dash and gap must be in the record before pointsOf runs, since it reads them from
            // there.
            r.DashLen = o.Curve.Dash[0];
            r.GapLen = o.Curve.Dash[1];
            r.nPoints = r.nDashStart = r.nDashEnd = 0;
            if (p->Set.OutputFormat & LineOutput_Polynomial) {
                // nodesOf writes the coefficients in Fr0 and nodesToFrame converts them in place,
                // so the two belong together, in this order and once per record.
                nodesOf(p, p->LineNPieces, iv[k], kind, r);
                nodesToFrame(p, r);
            }
            if (p->Set.OutputFormat & LineOutput_PointList)
                pointsOf(p, p->LineNPieces, T, iv[k], kind, r.Width, r);
            e->Data = &r;
        }
    }
    // nearest line first; within 1 mm^2 the one reaching less far back first
    const int n = l.n;
    double d2[GTLine_nPiecesMax], xMin[GTLine_nPiecesMax];
    // Entries beyond the size of the local arrays keep their order behind the sorted ones. Data is
    // read as a line without a look at the class, so the sorting has to happen while the list
    // holds nothing but lines.
    const int nl = std::min(n, int(GTLine_nPiecesMax));
    for (int j = 0; j < nl; j++)
        lineDistance(p, *static_cast<const tGTLine *>(l.Entries[j].Data), &d2[j], &xMin[j]);
    for (int j = 0; j + 1 < nl; j++)
        for (int k = j + 1; k < nl; k++) {
            // Squared distances that differ by less than 0.001 count as equal, and then the
            // smaller xMin goes first.
            const bool swap = std::fabs(d2[k] - d2[j]) < 0.001 ? xMin[j] > xMin[k] : d2[j] > d2[k];
            if (!swap) continue;
            // Only the entries change places. The line records stay where they are, so each Data
            // pointer remains valid.
            std::swap(l.Entries[j], l.Entries[k]);
            std::swap(d2[j], d2[k]);
            std::swap(xMin[j], xMin[k]);
        }
    // the lines connected at either end, as the set lists the curve's neighbours
    for (int j = 0; j < n; j++) {
        tGTObjectEntry &e = l.Entries[j];
        if (e.Class != GTClass_Line || !e.Valid || e.Data == nullptr) continue;
        tGTLine &r = *static_cast<tGTLine *>(e.Data);
        r.nLinkA = r.nLinkB = 0;
        const tSurroundingObj *o =
            Surrounding_GetSObjByObjId(set->Seg[SurSeg_Curve], e.ObjID, set->Capacity[SurSeg_Curve]);
        if (o == nullptr) continue;
        // Neighbours that are not in the list are passed over, and at most 10 are kept. The
        // neighbour is asked for with this line's own subsection number.
        for (int k = 0; k < o->Curve.nPre && r.nLinkA < 10; k++)
            if (tGTObjectEntry *t = gtObjectList_GetObjectById(o->Curve.PreIds[k], r.SubsectionID,
                                                               l.Entries, n))
                r.LinkA[r.nLinkA++] = t;
        for (int k = 0; k < o->Curve.nSuc && r.nLinkB < 10; k++)
            if (tGTObjectEntry *t = gtObjectList_GetObjectById(o->Curve.SucIds[k], r.SubsectionID,
                                                               l.Entries, n))
                r.LinkB[r.nLinkB++] = t;
    }
}

// Roots are found through the ids in the lines' nodes, so the lines must be listed first, with
// polynomial nodes filled. A root that no listed line of type 0 or 2 touches does not appear.
void groundTruthSensor_CalcRootObjects(tGTSensorInstance *p)
{
    tGTObjList &l = p->Calc;
    l.nRec[GTClass_Root] = 0;
    const tSurrounding *set = p->Set_;
    tRoadInst *road = Env.Road;
    const int cap = l.nRecMax[GTClass_Root];
    if (set == nullptr || set->Seg[SurSeg_LinkJunc] == nullptr || road == nullptr) return;
    // Roots are appended to the same list during the loop, so the number of entries is fixed
    // beforehand and the new ones are not visited.
    const int nLines = l.n;
    for (int j = 0; j < nLines; j++) {
        tGTObjectEntry *e = &l.Entries[j];
        if (e->Class != GTClass_Line || !e->Valid || e->Data == nullptr) continue;
        const tGTLine &line = *static_cast<const tGTLine *>(e->Data);
        if ((line.Type != 0 && line.Type != 2) || line.Nodes == nullptr) continue;
        int prev = -1;
        for (int k = 0; k < line.nNodes; k++) {
            const int r = RoadObjIdGetRootObjId(road, line.Nodes[k].Id);
            // Consecutive nodes mostly share a root, and remembering the last one saves the search
            // through the list.
            if (r < 0 || r == prev) continue;
            tGTObjectEntry *re = nullptr;
            for (int i = 0; i < l.n && re == nullptr; i++)
                if (l.Entries[i].Class == GTClass_Root && l.Entries[i].ObjID == r) re = &l.Entries[i];
            if (re == nullptr) {
                // With no room left the root is remembered as handled, so its following nodes do
                // not search again.
                if (l.nRec[GTClass_Root] >= cap || l.n >= l.nMax) {
                    prev = r;
                    continue;
                }
                const tSurroundingObj *o = Surrounding_GetSObjByObjId(
                    set->Seg[SurSeg_LinkJunc], r, set->Capacity[SurSeg_LinkJunc]);
                if (o == nullptr) continue;
                const int isLink = o->LinkJunc.ObjType == 40 ? 1 : 0;
                // Selection is checked before the entry is added, so that a deselected root leaves
                // nothing behind in the list. Bit 0x1 selects links, bit 0x2 the other roots.
                if ((p->Set.Sel.RootMask & (isLink ? 0x1 : 0x2)) == 0) continue;
                re = gtObjectList_add(o, &l, p->UserIDs);
                tGTRoot &rec = l.Roots[l.nRec[GTClass_Root]++];
                rec = tGTRoot{};
                rec.ObjID = r;
                rec.UserID = re->UserID;
                rec.Type = isLink;
                rec.Kind = o->Type >= 0 && o->Type <= 7 ? o->Type : -1;
                re->Data = &rec;
            }
            prev = r;
            tGTRoot &rec = *static_cast<tGTRoot *>(re->Data);
            // Type 0 lines go to the centre lines and type 2 lines to the road boundaries; count
            // and list are chosen together.
            int &n = line.Type == 0 ? rec.nCenterLines : rec.nRoadBoundaries;
            tGTObjectEntry **list = line.Type == 0 ? rec.CenterLines : rec.RoadBoundaries;
            bool listed = false;
            // A line can leave a root and return to it, or touch it with several nodes, so it is
            // entered only if it is not there yet. Each list holds at most 10.
            for (int i = 0; i < n; i++) listed = listed || list[i] == e;
            if (!listed && n < 10) list[n++] = e;
        }
    }
    // Linking waits until all roots are listed, because a link needs the entry of the other root.
    groundTruthSensor_LinkRoots(&l, p->RootConn, p->nRootConn);
}

namespace {

// Road lane kind => lane type 0..12, -1 other.
int laneType(int kind)
{
    // The position in this table is the lane type, so kind 5 is type 2 and kind 11 is type 4.
    static const int kinds[13] = {0, 4, 5, 10, 11, 12, 13, 14, 15, 16, 17, 18, 20};
    for (int t = 0; t < 13; t++)
        if (kinds[t] == kind) return t;
    return -1;
}

tGTObjectEntry *laneEntry(tGTObjList &l, int id)
{
    // Negative ids stand for no lane, so callers can pass a neighbour's id on without testing it.
    if (id < 0) return nullptr;
    for (int i = 0; i < l.n; i++)
        if (l.Entries[i].Class == GTClass_Lane && l.Entries[i].ObjID == id) return &l.Entries[i];
    return nullptr;
}

} // namespace

void groundTruthSensor_CalcLaneObjects(tGTSensorInstance *p)
{
    tGTObjList &l = p->Calc;
    l.nRec[GTClass_Lane] = 0;
    const tSurrounding *set = p->Set_;
    tRoadInst *road = Env.Road;
    const int cap = l.nRecMax[GTClass_Lane];
    if (set == nullptr || set->Seg[SurSeg_Lane] == nullptr || road == nullptr) return;
    tSurroundingObj *lanes = set->Seg[SurSeg_Lane];
    const int nLaneSlots = set->Capacity[SurSeg_Lane];

    // Stays -1 without a road evaluation or when it fails. As listed lanes have ids from 0 up,
    // none is then marked as the ego lane.
    int egoLane = -1;
    if (p->RoadEval != nullptr) {
        const tFovRotRingSector &f = p->FoV;
        // The evaluation gets the sensor's position and the xy part of its x axis as the
        // direction.
        const tRoadGeoEvalIn in{f.SensorPos[0], f.SensorPos[1], f.SensorPos[2], f.SensorRot[0][0],
                                f.SensorRot[1][0]};
        tRoadGeoEvalExtRes r{};
        if (RoadGeoEvalExt(static_cast<tRoadEvalHdl>(p->RoadEval), nullptr, &in, &r) == 0)
            egoLane = r.LaneObjId;
    }

    // Lanes are appended behind the lines during the loop, so only the entries present now are
    // visited.
    const int nEntries = l.n;
    // A lane section's boundary (its centre) is the inner boundary of the innermost lanes of
    // both sides: side 0 is taken along the line until its chain ends, then side 1.
    int sideMode = 0, done = 0;
    for (int j = 0; j < nEntries; j++) {
        tGTObjectEntry *e = &l.Entries[j];
        if (e->Class != GTClass_Line || !e->Valid || e->Data == nullptr) continue;
        const tGTLine &line = *static_cast<const tGTLine *>(e->Data);
        if ((line.Type != 1 && line.Type != 3) || line.Nodes == nullptr) continue;
        int prev = -1, nodeLane = -1;
        for (int k = 0; k < line.nNodes; k++) {
            const int id = line.Nodes[k].Id;
            int lane = -1;
            int which = 0; // 0 path, 1 outer, 2 inner boundary
            const int type = line.Type == 3 ? -1 : RoadGetObjectType(road, id);
            if (line.Type == 3) {
                // A type 3 line belongs to its lane through the parent object, whereas a type 1
                // line has to be told apart by the kind of road object it comes from.
                lane = RoadGetParentObjectId(road, id, nullptr);
            } else if (type == ROAD_OT_LANE) {
                lane = id; // a lane's outer border
                which = 1;
            } else if (type == ROAD_OT_LANESECTION) {
                which = 2;
                const tRoadLaneSectionPriv *ls = roadLaneSectionOf(road, id);
                if (ls == nullptr) continue;
                const bool last = line.Nodes[k].Next == nullptr;
                if (sideMode == 0 && !last && ls->nLanes[0] > 0) {
                    lane = ls->lanes[0][0]->objId;
                } else {
                    sideMode = 1;
                    lane = ls->nLanes[1] > 0 ? ls->lanes[1][0]->objId : nodeLane;
                    if (last || ls->nLanes[1] == 0) done = 1;
                }
            } else {
                continue;
            }
            nodeLane = lane;
            if (lane < 0 || lane == prev) continue;
            tGTObjectEntry *le = laneEntry(l, lane);
            if (le == nullptr) {
                if (l.nRec[GTClass_Lane] >= cap || l.n >= l.nMax) {
                    prev = lane;
                    continue;
                }
                const tSurroundingObj *o = Surrounding_GetSObjByObjId(lanes, lane, nLaneSlots);
                if (o == nullptr) continue;
                const int t = laneType(o->Lane.LaneKind);
                const int mask = p->Set.Sel.LaneMask;
                // The full mask 0x1fff also lets through lanes whose kind has no type. With any
                // other mask they are dropped, and testing t < 0 first keeps the shift from
                // getting a negative count.
                if (mask != 0x1fff && (t < 0 || (mask & (1 << t)) == 0)) continue;
                le = gtObjectList_add(o, &l, p->UserIDs);
                tGTLane &rec = l.Lanes[l.nRec[GTClass_Lane]++];
                rec = tGTLane{};
                rec.ObjID = lane;
                rec.UserID = le->UserID;
                rec.Type = t;
                rec.IsEgoLane = lane == egoLane ? 1 : 0;
                // Side, index and lane counts are looked up for the ego lane alone; other lanes
                // keep the zeros from clearing the record.
                const tRoadLanePriv *lp = rec.IsEgoLane ? roadLaneOf(road, lane) : nullptr;
                const tRoadLaneSectionPriv *ls = lp ? roadLaneGetSection(road, lp) : nullptr;
                if (lp != nullptr && ls != nullptr) {
                    rec.EgoSide = lp->side;
                    rec.EgoIndex = lp->index;
                    rec.nSideLanes[0] = ls->nLanes[0];
                    rec.nSideLanes[1] = ls->nLanes[1];
                }
                le->Data = &rec;
            }
            prev = lane;
            // A lane has one link of each sort, so a later line replaces what an earlier one
            // entered.
            tGTLane &rec = *static_cast<tGTLane *>(le->Data);
            (which == 0 ? rec.PathLink : which == 1 ? rec.OuterBoundaryLink : rec.InnerBoundaryLink) =
                e;
        }
        if (sideMode && done) sideMode = done = 0;
    }
    // continuations and neighbours among the lanes listed
    for (int i = 0; i < l.nRec[GTClass_Lane]; i++) {
        tGTLane &rec = l.Lanes[i];
        const tSurroundingObj *o = Surrounding_GetSObjByObjId(lanes, rec.ObjID, nLaneSlots);
        if (o == nullptr) continue;
        rec.nLinkedA = rec.nLinkedB = 0;
        for (int k = 0; k < o->Lane.nPre && rec.nLinkedA < 10; k++)
            if (tGTObjectEntry *t = laneEntry(l, o->Lane.PreIds[k])) rec.LinkedA[rec.nLinkedA++] = t;
        for (int k = 0; k < o->Lane.nSuc && rec.nLinkedB < 10; k++)
            if (tGTObjectEntry *t = laneEntry(l, o->Lane.SucIds[k])) rec.LinkedB[rec.nLinkedB++] = t;
        rec.NeighbourA = laneEntry(l, o->Lane.LeftId);
        rec.NeighbourB = laneEntry(l, o->Lane.RightId);
        // beyond the innermost lane the inner boundary is the inner neighbour's outer one
        if (RoadLaneGetSibling(road, rec.ObjID, -1) >= 0) {
            // PathMode decides whether the inner neighbour is the one from LeftId or from RightId.
            // Its outer boundary was set in the first pass, so the order of the records does not
            // matter. If that neighbour is not listed, the link stays as it was.
            const tGTObjectEntry *nb = set->PathMode < 0 ? rec.NeighbourB : rec.NeighbourA;
            if (nb != nullptr && nb->Data != nullptr)
                rec.InnerBoundaryLink = static_cast<const tGTLane *>(nb->Data)->OuterBoundaryLink;
        }
    }
}

// ---- connected roots ----

int groundTruthSensor_RootConnections(tRoadInst *road, tGTRootConn **conn)
{
    *conn = nullptr;
    // *conn ends up either null or pointing to a malloc'ed table that the caller has to free.
    // Building it uses the heap, while groundTruthSensor_LinkRoots only reads it.
    if (road == nullptr) return 0;
    std::vector<tGTRootConn> c;
    int *juncs = nullptr;
    const int nJ = RoadGetJunctionObjIds(road, &juncs);
    for (int j = 0; j < nJ; j++) {
        int *arms = nullptr;
        const int nA = RoadGetJunctionArmObjIds(road, juncs[j], &arms);
        for (int a = 0; a < nA; a++) {
            int node = -1;
            const int link = RoadJunctionArmGetConnectedLink(road, arms[a], &node);
            // Arms without a connected link are passed over; node must be one of the link's two
            // ends, 0 or 1.
            if (link < 0 || node < 0 || node > 1) continue;
            // Each connection is stored from both sides. Arm 2 of junction 7 meeting end 1 of link
            // 3 gives {7, 3, 2} and {3, 7, 1}, so the link can be found from either root.
            c.push_back({juncs[j], link, a});
            c.push_back({link, juncs[j], node});
        }
        // The id arrays are handed over by the road functions and have to be freed here, this one
        // for each junction.
        std::free(arms);
    }
    std::free(juncs);
    if (c.empty()) return 0;
    // Grouping by root is what the binary search in LinkRoots depends on. Within a root, the arm
    // index or link end sets the order in which its links are listed.
    std::stable_sort(c.begin(), c.end(), [](const tGTRootConn &x, const tGTRootConn &y) {
        return x.Root != y.Root ? x.Root < y.Root : x.Order < y.Order;
    });
    *conn = static_cast<tGTRootConn *>(std::malloc(c.size() * sizeof(tGTRootConn)));
    // -1 tells a failed allocation apart from 0, a road without connections.
    if (*conn == nullptr) return -1;
    std::memcpy(*conn, c.data(), c.size() * sizeof(tGTRootConn));
    return static_cast<int>(c.size());
}

// With an empty table the search ends at once and each root is left with no links, so conn may be
// null when n is 0.
void groundTruthSensor_LinkRoots(tGTObjList *l, const tGTRootConn *conn, int n)
{
    for (int i = 0; i < l->n; i++) {
        tGTObjectEntry &e = l->Entries[i];
        if (e.Class != GTClass_Root || e.Data == nullptr) continue;
        tGTRoot &rec = *static_cast<tGTRoot *>(e.Data);
        // Starting from zero keeps links from an earlier call out of the record.
        rec.nLinkedRoots = 0;
        // the pairs are sorted by root: binary search for the first of this one
        const tGTRootConn *c = std::lower_bound(
            conn, conn + n, rec.ObjID, [](const tGTRootConn &x, int id) { return x.Root < id; });
        // The pairs of one root lie next to each other, so the walk stops at the first foreign
        // one. Connected roots that are not in the list are skipped, and at most 10 are kept.
        for (; c < conn + n && c->Root == rec.ObjID && rec.nLinkedRoots < 10; c++)
            for (int k = 0; k < l->n; k++)
                if (l->Entries[k].Class == GTClass_Root && l->Entries[k].ObjID == c->Other) {
                    rec.LinkedRoots[rec.nLinkedRoots++] = &l->Entries[k];
                    break;
                }
    }
}
