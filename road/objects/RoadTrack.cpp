// Road tracks: the records of track lists, the pieces copied from splines, straight tracks
// through points, the reversed copy, the crossing of two lists and their release. Built when
// the road is built or changed, never per cycle; one thread per road.
#include "road/objects/RoadTrack.h"

#include "road/core/RoadError.h"
#include "road/core/RoadMemory.h"
#include "road/geometry/RoadGeometry.h"
#include "road/geometry/RoadSpline.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

tRoadTrackServices RoadTrack_Services;

namespace {

// Tolerance for plan lengths and for positions along a list: pieces no longer than this count as
// having no extent.
constexpr double Eps = 1e-9;

// The box holds the smallest x, y, z in 0 to 2 and the largest in 3 to 5. It only grows, so
// whatever the caller left in it remains part of the result.
void widenBox(double box[6], const double p[3])
{
    for (int j = 0; j < 3; j++) {
        box[j] = std::min(box[j], p[j]);
        box[3 + j] = std::max(box[3 + j], p[j]);
    }
}

// The end piece after the piece before it: its end point and end slope.
void endPieceFrom(const tRoadTrjPiece &last, tRoadTrjPiece *end)
{
    const double L = last.length;
    *end = tRoadTrjPiece{};
    // The length stays 0, which makes this piece a closing point rather than a stretch of track.
    // After a piece with start 4 and length 6 it starts at 10.
    end->start = last.start + L;
    end->x.a = roadCubicPolyCalc(last.x, L), end->x.b = roadCubicPolyDeriv(last.x, L);
    end->y.a = roadCubicPolyCalc(last.y, L), end->y.b = roadCubicPolyDeriv(last.y, L);
    end->z.a = roadCubicPolyCalc(last.z, L), end->z.b = roadCubicPolyDeriv(last.z, L);
}

// Frees up to the larger of count and capacity, because a partly built array has more slots than
// finished tracks. Slots not yet filled are zeroed and hold a null pointer, which free accepts.
// The box and the boxes array are left alone.
void freeTracks(tRoadTrjList *list)
{
    const int n = std::max(list->nTrj, list->trjCap);
    for (int k = 0; k < n && list->trj; k++) std::free(list->trj[k].pieces);
    std::free(list->trj);
    list->trj = nullptr;
    list->nTrj = list->trjCap = 0;
    list->length = 0;
}

} // namespace

// A spline of n nodes gives n - 1 pieces and one end piece. Existing pieces of the track are
// reallocated, so a track can be refilled; trj must therefore hold either null or an allocated
// array.
int cpSpline2Trj(const tRoadSpline2D *xy, const tRoadSpline *z, tRoadTrj *trj, tRoadTrjList *list)
{
    if (!trj) return -1;
    // The height spline is read with the same index as the plan spline, so both need the same
    // number of nodes. On unusable input the track loses its old pieces.
    if (!xy || xy->n < 2 || (z && z->n != xy->n)) {
        std::free(trj->pieces);
        trj->pieces = nullptr;
        trj->nPieces = 0;
        return -1;
    }
    const int n = xy->n;
    auto *pieces = static_cast<tRoadTrjPiece *>(roadMemRealloc(trj->pieces, n, sizeof(tRoadTrjPiece)));
    if (!pieces) return ROAD_ERR_MEMORY;
    trj->pieces = pieces;
    for (int i = 0; i + 1 < n; i++) {
        tRoadTrjPiece &p = pieces[i];
        p.start = xy->s[i];
        p.length = xy->s[i + 1] - xy->s[i];
        p.x = xy->cx[i];
        p.y = xy->cy[i];
        p.z = z ? z->coef[i] : tRoadCubicPoly{};
        if (list) {
            // The constant coefficients are the piece's value at its start, so this is node i.
            const double at[3] = {p.x.a, p.y.a, p.z.a};
            widenBox(list->bbox, at);
        }
    }
    endPieceFrom(pieces[n - 2], &pieces[n - 1]);
    if (list) {
        const double at[3] = {pieces[n - 1].x.a, pieces[n - 1].y.a, pieces[n - 1].z.a};
        widenBox(list->bbox, at);
    }
    trj->nPieces = n;
    // The end piece starts at the last node's s, which is the length for a spline counted from 0:
    // nodes at 0, 4 and 10 give pieces of 4 and 6 and a length of 10.
    trj->length = pieces[n - 1].start;
    return 0;
}

// Makes one track of two pieces for each pair of neighbouring points. Unusable points free the
// list and clear the holder, while a memory failure leaves the list with the caller, holding the
// tracks finished so far.
int createTrjXYZPolyline(int n, const double *points, double s0, double s1, double zStart,
                         tRoadTrjList **holder)
{
    if (!holder || !*holder) return -1;
    tRoadTrjList *list = *holder;
    if (n < 2 || !points) {
        roadFreeTrajectoryList(list);
        std::free(list);
        *holder = nullptr;
        return -1;
    }
    // Also sets the list's length to 0, from which the track offsets below are summed.
    freeTracks(list);
    list->trj = static_cast<tRoadTrj *>(roadMemCalloc(n - 1, sizeof(tRoadTrj)));
    if (!list->trj) return ROAD_ERR_MEMORY;
    list->trjCap = n - 1;
    widenBox(list->bbox, points);
    for (int i = 0; i + 1 < n; i++) {
        const double *p = points + 3 * i, *q = p + 3;
        auto *pieces = static_cast<tRoadTrjPiece *>(roadMemCalloc(2, sizeof(tRoadTrjPiece)));
        if (!pieces) return ROAD_ERR_MEMORY;
        // Length is measured in plan, and the height slope refers to it: from (0, 0, 0) to (3, 4,
        // 10) L is 5, k is 0.2 and the slopes are 0.6, 0.8 and 2.
        const double L = std::hypot(q[0] - p[0], q[1] - p[1]);
        const double k = L > Eps ? 1 / L : 0; // a vertical step keeps its two points
        pieces[0].length = L;
        pieces[0].x = {p[0], (q[0] - p[0]) * k, 0, 0};
        pieces[0].y = {p[1], (q[1] - p[1]) * k, 0, 0};
        pieces[0].z = {p[2], (q[2] - p[2]) * k, 0, 0};
        pieces[1].start = L;
        pieces[1].x.a = q[0], pieces[1].y.a = q[1], pieces[1].z.a = q[2];
        tRoadTrj &t = list->trj[i];
        // The offset takes the list's length before L is added: segments of 5 and 3 get offsets 0
        // and 5, and the list ends at 8.
        t = tRoadTrj{s0, s1, list->length, L, zStart, 1, 2, pieces};
        list->nTrj = i + 1;
        list->length += L;
        widenBox(list->bbox, q);
    }
    return 0;
}

int roadReverseTrjList(const tRoadTrjList *src, tRoadTrjList *dst)
{
    if (!src || !dst) return -1;
    dst->ownerId = src->ownerId;
    dst->chainId = src->chainId;
    dst->chainOffset = src->chainOffset;
    dst->prev = src->prev;
    dst->next = src->next;
    dst->withZ = src->withZ;
    dst->length = src->length;
    dst->kind = src->kind;
    dst->flags = src->flags;
    // These are pointers and are exchanged, not duplicated, so both lists refer to the same
    // points.
    dst->startPoint = src->endPoint;
    dst->endPoint = src->startPoint;
    dst->orientation = -src->orientation;
    std::copy(src->bbox, src->bbox + 6, dst->bbox);
    const int n = src->nTrj;
    dst->nTrj = dst->trjCap = 0;
    // Overwritten without a release, so dst must own no tracks on entry.
    dst->trj = nullptr;
    if (n <= 0) return 0;
    dst->trj = static_cast<tRoadTrj *>(roadMemCalloc(n, sizeof(tRoadTrj)));
    if (!dst->trj) return ROAD_ERR_MEMORY;
    dst->trjCap = n;
    for (int k = 0; k < n; k++) {
        const tRoadTrj &S = src->trj[k];
        tRoadTrj &D = dst->trj[n - 1 - k];
        D.sStart = S.sEnd;
        D.sEnd = S.sStart;
        D.length = S.length;
        D.dir = -S.dir;
        // Measured from the other end: in a list of length 8, the track at offset 0 with length 5
        // moves to offset 3.
        D.offset = src->length - (S.offset + S.length);
        // The reversed track starts where the next one began, the last at the list's end: its
        // end point, else (a list without one) the height its end piece holds.
        const int m = S.nPieces;
        if (k + 1 < n)
            D.zStart = src->trj[k + 1].zStart;
        else if (src->endPoint)
            D.zStart = src->endPoint[2];
        else
            D.zStart = src->withZ && m > 0 ? S.pieces[m - 1].z.a : S.zStart;
        if (m <= 0) continue;
        D.pieces = static_cast<tRoadTrjPiece *>(roadMemCalloc(m, sizeof(tRoadTrjPiece)));
        if (!D.pieces) {
            dst->nTrj = n;
            freeTracks(dst);
            return ROAD_ERR_MEMORY;
        }
        D.nPieces = m;
        // Only the m - 1 real pieces are turned round, last one first: with m = 4 the sources are
        // 2, 1, 0. The end piece is a mere point and is rebuilt afterwards from the new last
        // piece.
        for (int j = 0; j + 1 < m; j++) {
            const tRoadTrjPiece &P = S.pieces[m - 2 - j];
            tRoadTrjPiece &Q = D.pieces[j];
            Q.length = P.length;
            Q.start = S.length - (P.start + P.length);
            roadReversePolynom(0, P.length, &P.x, &Q.x);
            roadReversePolynom(0, P.length, &P.y, &Q.y);
            roadReversePolynom(0, P.length, &P.z, &Q.z);
        }
        if (m >= 2)
            endPieceFrom(D.pieces[m - 2], &D.pieces[m - 1]);
        else
            D.pieces[0] = S.pieces[0];
    }
    dst->nTrj = n;
    return 0;
}

// On entry *uA is the position on a from which to search, on success that of the crossing. When
// nothing is found, point, *uA and *uB stay unchanged.
int roadIntersectionOfTrajectoryLists(const tRoadTrjList *a, const tRoadTrjList *b, double point[2],
                                      double *uA, double *uB)
{
    if (!a || !b || !point || !uA || !uB) return -1;
    const double from = std::max(*uA, 0.0);
    bool found = false;
    double best = 0, bestB = 0, bestP[2] = {0, 0};
    // A's pieces in arc-length order: the first piece that crosses B holds the first crossing.
    for (int ka = 0; ka < a->nTrj && !found; ka++) {
        const tRoadTrj &ta = a->trj[ka];
        for (int i = 0; i + 1 < ta.nPieces && !found; i++) {
            const tRoadTrjPiece &pa = ta.pieces[i];
            const double ua0 = ta.offset + pa.start;
            // A piece that merely begins before the search start is still tested, since its
            // crossing may lie beyond it.
            if (pa.length <= Eps || ua0 + pa.length < from - Eps) continue;
            // B is searched to its end without an early exit, because several of its pieces can
            // cross this piece of A and the smallest u must win.
            for (int kb = 0; kb < b->nTrj; kb++) {
                const tRoadTrj &tb = b->trj[kb];
                for (int j = 0; j + 1 < tb.nPieces; j++) {
                    const tRoadTrjPiece &pb = tb.pieces[j];
                    if (pb.length <= Eps) continue;
                    double p[2], tA, tB;
                    if (roadCubicPieceCrossing(pa.x, pa.y, pa.length, pb.x, pb.y, pb.length, p, &tA, &tB) != 0)
                        continue;
                    const double u = ua0 + tA;
                    // With from = 10, a piece starting at 8 and crossed at tA = 1.5 gives 9.5 and
                    // is passed over.
                    if (u < from - Eps || (found && u >= best)) continue;
                    found = true;
                    best = u, bestB = tb.offset + pb.start + tB;
                    bestP[0] = p[0], bestP[1] = p[1];
                }
            }
        }
    }
    if (!found) return -1;
    point[0] = bestP[0], point[1] = bestP[1];
    *uA = best, *uB = bestB;
    return 0;
}

// Releases the contents but not the list structure, and clears pointers and counts so that the
// list can be filled or freed again.
void roadFreeTrajectoryList(tRoadTrjList *list)
{
    if (!list) return;
    std::free(list->boxes);
    list->boxes = nullptr;
    list->nBoxes = list->boxCap = 0;
    freeTracks(list);
}

void roadDeleteTrajectoryList(tRoadInst *road, tRoadTrjList **list)
{
    if (!list || !*list) return;
    // Must come before the release, as the hook is handed the list itself. A negative chainId
    // means that it is in no chain.
    if ((*list)->chainId >= 0 && RoadTrack_Services.RemoveFromChain) RoadTrack_Services.RemoveFromChain(road, *list);
    roadFreeTrajectoryList(*list);
    std::free(*list);
    *list = nullptr;
}
