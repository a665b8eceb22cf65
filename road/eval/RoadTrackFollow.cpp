// Line following of the track evaluator: where the sensor stands on the road, and the lines it
// follows as rings of points a step apart, trimmed to one point beyond the range circle at
// either end, extended along their chains, and new lines taken from the tiles around it. Runs
// in the line sensors' cycle: nothing is allocated, nothing logged.
#include "road/eval/RoadTrackEvaluator.h"

#include "road/core/Road.h"
#include "road/core/RoadObject.h"
#include "road/eval/RoadEval_Internal.h"
#include "road/eval/RoadLookUp.h"
#include "road/eval/RoadTrackEval.h"
#include "road/geometry/RoadRefLine.h"
#include "road/geometry/RoadSegment.h"
#include "road/geometry/RoadSupportPoint2D.h"
#include "road/geometry/RoadSupportPoint2DCurve.h"
#include "road/network/RoadEvalJunction.h"
#include "road/network/RoadJunction.h"
#include "road/network/RoadLaneTopology.h"
#include "road/network/RoadLink.h"
#include "road/objects/RoadSensorObject_Internal.h"
#include "road/objects/RoadTrack.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

constexpr double Eps = 1e-9;
constexpr int Last = ROAD_TRACK_RING - 1;
enum { TypeBarrier = 603, TypeMarking = 604 };

int nextIdx(int i)
{
    return i == Last ? 0 : i + 1;
}
int prevIdx(int i)
{
    return i == 0 ? Last : i - 1;
}

bool inside(const tRoadTrackEval *te, double x, double y)
{
    const double dx = x - te->pos[0], dy = y - te->pos[1];
    return dx * dx + dy * dy - te->rangeCircle <= Eps;
}
bool inside(const tRoadTrackEval *te, const tRoadTrackPoint &p)
{
    return inside(te, p.x, p.y);
}

// Forward along a list: its own arc length alone, by its orientation in a chain.
int forwardOf(const tRoadTrjList *l)
{
    return l->chainId < 0 ? 1 : l->orientation;
}

// The stretch of its chain that a slot holds, by chain arc length.
void chainRange(const tRoadTrackSlot &s, double *lo, double *hi)
{
    *lo = *hi = s.points[s.head].uChain;
    for (int i = s.head;; i = nextIdx(i)) {
        *lo = std::min(*lo, s.points[i].uChain);
        *hi = std::max(*hi, s.points[i].uChain);
        if (i == s.tail) break;
    }
}

// Whether a slot holds a point on the list.
bool holds(const tRoadTrackSlot &s, const tRoadTrjList *l)
{
    for (int i = s.head;; i = nextIdx(i)) {
        if (s.points[i].list == l) return true;
        if (i == s.tail) return false;
    }
}

// A line that passes the range circle twice (a chain round a ring whose two ends meet across
// a crossing, a hairpin) is followed in one slot per visible stretch. Slot i duplicates another
// slot of its line (with before: only one before it) once their stretches overlap, the gap
// between them having come inside the circle: the other slot then holds the whole stretch.
bool duplicates(const tRoadTrackEval *te, int i, bool before)
{
    const tRoadTrackSlot &s = te->slots[i];
    double lo = 0, hi = -1; // worked out at the first other slot of the line
    for (int j = 0; j < (before ? i : te->nSlots); j++) {
        const tRoadTrackSlot &o = te->slots[j];
        if (j == i || o.objId != s.objId) continue;
        if (hi < lo) chainRange(s, &lo, &hi);
        double a, b;
        chainRange(o, &a, &b);
        if (lo <= b + Eps && a <= hi + Eps) return true;
    }
    return false;
}

// ---- position ----

// Foot point of the position on one piece of a link's line from the guess u0.
bool onPiece(const tRoadTrackEval *te, tRoadSegmentPriv *g, int k, double u0, double *u)
{
    if (!g || !g->curve || k < 0 || k >= roadSP2DCount(g->curve) - 1) return false;
    const tRoadSupportPoint2DPriv *pc = roadSP2DPoint(g->curve, k);
    double st[2];
    if (roadSupportPoint2DXY2ST(pc, 10, 1e-4, nullptr, u0, te->pos, st) < 0) return false;
    if (st[0] < -1e-4 || st[0] > pc->length + 1e-4) return false;
    *u = pc->s0 + st[0];
    return true;
}

// Step 1: the cached piece, the next and the previous, then up to 101 pieces either way.
bool onCachedLink(tRoadTrackEval *te)
{
    const tRoadLinkRec *link = static_cast<const tRoadLinkRec *>(te->link);
    const tRoadRefLinePriv *line = link && link->lt ? link->lt->refLine : nullptr;
    tRoadSegmentPriv *seg = static_cast<tRoadSegmentPriv *>(const_cast<void *>(te->seg));
    int piece = te->piece;
    bool found = false;
    double u = 0;
    if (line && seg && seg->curve && piece >= 0) {
        const tRoadSupportPoint2DPriv *pc = roadSP2DPoint(seg->curve, piece);
        found = onPiece(te, seg, piece, te->linkS - seg->sStart - pc->s0, &u);
        // The next piece from its start, the previous from its end, then up to 101 pieces
        // beyond either from their middles.
        tRoadSegmentPriv *gn = seg, *gp = seg;
        int kn = roadRefLineGetNextSupP2D(line, &gn, piece, 0),
            kp = roadRefLineGetPrevSupP2D(line, &gp, piece, 0);
        auto lengthOf = [](const tRoadSegmentPriv *g, int k) {
            return g && g->curve && k >= 0 && k < roadSP2DCount(g->curve) - 1
                       ? roadSP2DPoint(g->curve, k)->length
                       : 0;
        };
        if (!found && kn >= 0 && gn && (found = onPiece(te, gn, kn, 0, &u))) seg = gn, piece = kn;
        if (!found && kp >= 0 && gp && (found = onPiece(te, gp, kp, lengthOf(gp, kp), &u)))
            seg = gp, piece = kp;
        for (int n = 0; !found && kn >= 0 && gn && n < 101; n++) {
            if ((kn = roadRefLineGetNextSupP2D(line, &gn, kn, 0)) < 0 || !gn) break;
            if ((found = onPiece(te, gn, kn, 0.5 * lengthOf(gn, kn), &u))) seg = gn, piece = kn;
        }
        for (int n = 0; !found && kp >= 0 && gp && n < 101; n++) {
            if ((kp = roadRefLineGetPrevSupP2D(line, &gp, kp, 0)) < 0 || !gp) break;
            if ((found = onPiece(te, gp, kp, 0.5 * lengthOf(gp, kp), &u))) seg = gp, piece = kp;
        }
    }
    if (!found) {
        te->link = nullptr, te->seg = nullptr, te->piece = -1, te->linkS = 0;
        return false;
    }
    te->linkS = u + seg->sStart;
    te->seg = seg, te->piece = piece;
    te->junc = nullptr, te->patch = nullptr;
    if (line->kind != ROAD_RL_LINK) te->link = nullptr;
    return true;
}

// Step 2: the junction's surface holds the position.
bool onJunction(tRoadTrackEval *te, const void *junc)
{
    double xyz[3] = {te->pos[0], te->pos[1], te->pos[2]}, n[3];
    const int id = roadJunctionEvalObjId(static_cast<const tRoadJunctionRec *>(junc));
    if (roadCalcSimpleJuncZNUV(te->road, id, xyz, n) != 0) return false;
    te->junc = junc;
    te->link = nullptr, te->seg = nullptr, te->piece = -1, te->linkS = 0;
    return true;
}

bool boxHolds(const double *b, const double p[3])
{
    for (int j = 0; j < 3; j++)
        if (p[j] < b[j] - Eps || p[j] > b[3 + j] + Eps) return false;
    return true;
}

// ---- points of a line ----

// x, y, z of list l at arc length a on track k; the height from h, searched from zGuess, or
// from the line's own reference line where no road lies under it.
int pointOf(tRoadTrackEval *te, tRoadEvalHdl h, tRoadTrjList *l, int k, double a, double zGuess,
            tRoadTrackPoint *p)
{
    if (k < 0 || k >= l->nTrj) return -1;
    const tRoadTrj &trk = l->trj[k];
    const tRoadRefLinePriv *refLine = nullptr;
    if (RoadTrack_Services.LineTracks)
        RoadTrack_Services.LineTracks(te->road, l->ownerId, 0, nullptr, nullptr, nullptr, &refLine);
    double xyz[3] = {0, 0, zGuess};
    if (roadGeoEvalTrajectory(h, &trk, a - trk.offset, xyz, nullptr, nullptr, nullptr, nullptr,
                              refLine) != 0) {
        double xy[2];
        if (roadEvalTrajectory(nullptr, &trk, a - trk.offset, xy, nullptr, nullptr) != 0) return -1;
        xyz[0] = xy[0], xyz[1] = xy[1], xyz[2] = zGuess;
        if (roadTrackHeightFromLine(te->road, roadTrackOwnLine(te->road, l->ownerId), &trk, xyz,
                                    nullptr) != 0)
            return -1;
    }
    p->x = xyz[0], p->y = xyz[1], p->z = xyz[2];
    p->u = a;
    p->trackIdx = k;
    p->list = l;
    const int c = forwardOf(l);
    p->uChain = l->chainOffset + (c == -1 ? l->length - a : a);
    return 0;
}

// The chain neighbour at the start (side 0) or the end (side 1) of l; NULL none.
tRoadTrjList *neighbourAt(const tRoadTrjList *l, int side)
{
    if (l->chainId < 0) return nullptr;
    const bool towardsPrev = (side == 0) == (l->orientation == 1);
    return towardsPrev ? l->prev : l->next;
}

// A slot made empty: all zero but its handles, which are rebound to the road.
void emptySlot(tRoadTrackEval *te, tRoadTrackSlot &s)
{
    tRoadEvalHdl h0 = s.headEval, h1 = s.tailEval;
    std::memset(static_cast<void *>(&s), 0, sizeof s);
    s.headEval = h0, s.tailEval = h1;
    s.objId = -1;
    s.firstIdx = s.lastIdx = -1;
    if (h0) RoadResetRoadEval(h0, te->road);
    if (h1) RoadResetRoadEval(h1, te->road);
}

// Starts slot si on list l: its first point is the first piece start inside the range circle
// in the list's forward direction, then both ends are extended. 0 or -1.
int initTrack(tRoadTrackEval *te, int si, tRoadTrjList *l)
{
    const int d = forwardOf(l);
    if ((d != 1 && d != -1) || l->nTrj <= 0) return -1;
    tRoadTrackSlot &s = te->slots[si];
    const double *ends = d == 1 ? l->startPoint : l->endPoint;
    const double zGuess = ends ? ends[2] : 0;
    for (int n = 0; n < l->nTrj; n++) {
        const int k = d == 1 ? n : l->nTrj - 1 - n;
        const tRoadTrj &trk = l->trj[k];
        for (int m = 0; m < trk.nPieces; m++) {
            const tRoadTrjPiece &pc = trk.pieces[d == 1 ? m : trk.nPieces - 1 - m];
            if (!inside(te, pc.x.a, pc.y.a)) continue;
            tRoadTrackPoint p{};
            if (pointOf(te, s.headEval, l, k, trk.offset + pc.start, zGuess, &p) != 0)
                break; // next track
            s.points[0] = p;
            s.head = s.tail = 0;
            s.wrapped = 0;
            s.headList = s.tailList = l;
            roadTrackEvalExtend(te, si, 0);
            roadTrackEvalExtend(te, si, 1);
            return 0;
        }
    }
    return -1;
}

bool overlaps(const double *a, const double *b)
{
    return a[0] <= b[3] && b[0] <= a[2] && a[1] <= b[4] && b[1] <= a[3];
}

// The tracks of a tile entry's marking or barrier, NULL none.
tRoadTrjList *listOf(tRoadInst *road, const tRoadObjEntry *e)
{
    tRoadTrjList *l = nullptr;
    if (!RoadTrack_Services.LineTracks ||
        RoadTrack_Services.LineTracks(road, e->Id, 0, &l, nullptr, nullptr, nullptr) != 0)
        return nullptr;
    return l;
}

} // namespace

void roadTrackEvalEmptySlot(tRoadTrackEval *te, int i)
{
    emptySlot(te, te->slots[i]);
}

void roadTrackEvalUpdatePos(tRoadTrackEval *te)
{
    const double r = te->range;
    te->box[0] = te->pos[0] - r, te->box[1] = te->pos[1] - r;
    te->box[2] = te->pos[0] + r, te->box[3] = te->pos[1] + r;
    bool found = te->link && onCachedLink(te);
    if (!found && te->junc) found = onJunction(te, te->junc);
    if (!found) {
        tRoadBBElem *const *el = roadFindBBElemList(te->road, te->pos);
        for (; !found && el && *el; el++) {
            const tRoadBBElem *e = *el;
            if (!boxHolds(e->box, te->pos)) continue;
            if (e->kind == ROAD_BB_LINK) {
                const tRoadLinkRec *link = static_cast<const tRoadLinkRec *>(e->owner);
                const tRoadRefLinePriv *line = link && link->lt ? link->lt->refLine : nullptr;
                if (!line) continue;
                tRoadSegmentPriv *g = nullptr;
                const int k = roadRefLineGetSegAndSupP2DIdx(line, e->s0, &g);
                if (k < 0 || !g) break;
                te->link = link, te->seg = g, te->piece = k, te->linkS = e->s0;
                found = onCachedLink(te);
            } else if (e->kind == ROAD_BB_JUNCTION) {
                found = onJunction(te, e->owner);
            }
        }
    }
    if (!found)
        te->link = nullptr, te->junc = nullptr, te->patch = nullptr, te->seg = nullptr,
        te->piece = -1;
    te->posValid = found ? 1 : 0;
}

int roadTrackEvalExtend(tRoadTrackEval *te, int i, int end)
{
    tRoadTrackSlot &s = te->slots[i];
    const int at = end ? s.tail : s.head;
    const tRoadTrackPoint &from = s.points[at];
    if (!from.list || !inside(te, from)) return 0;
    tRoadEvalHdl h = end ? s.tailEval : s.headEval;
    tRoadTrjList *l = end ? s.tailList : s.headList;
    // Along the line: the tail forward, the head backward.
    const int sense = end ? 1 : -1;
    int c = forwardOf(l) * sense;
    if (c == 0) return -1; // a chained list without orientation cannot be stepped along
    int k = from.trackIdx;
    double g = from.u + c * te->step;
    double z = l->startPoint ? l->startPoint[2] : 0;
    for (;;) {
        const tRoadTrackPoint &last = s.points[end ? s.tail : s.head];
        tRoadTrjList *nl = l;
        int nk = k;
        double a = g;
        bool chainEnd = false;
        if (g < -Eps || g > l->length + Eps) {
            const int side = g < -Eps ? 0 : 1;
            tRoadTrjList *n = neighbourAt(l, side);
            if (!n) {
                chainEnd = true;
                nk = side == 0 ? 0 : l->nTrj - 1;
                a = side == 0 ? 0 : l->length;
            } else {
                // Entered at the end that touches l: its end when it runs the same way.
                const bool atEnd = (n->orientation == l->orientation) == (side == 0);
                nl = n;
                nk = atEnd ? n->nTrj - 1 : 0;
                a = atEnd ? n->length : 0;
            }
        } else if (g < l->trj[k].offset - Eps) {
            if (k == 0) return -1;
            nk = k - 1;
            a = l->trj[nk].offset + l->trj[nk].length;
        } else if (g > l->trj[k].offset + l->trj[k].length + Eps) {
            if (k == l->nTrj - 1) return -1;
            nk = k + 1;
            a = l->trj[nk].offset;
        }
        if (nl->nTrj <= 0) return -1;
        tRoadTrackPoint p{};
        if (pointOf(te, h, nl, nk, a, z, &p) != 0) return -1;
        if (chainEnd && std::fabs(p.u - last.u) <= Eps && last.list == nl) return 2;
        if (nl != l) {
            l = nl;
            c = forwardOf(l) * sense;
            if (c == 0) return -1;
            (end ? s.tailList : s.headList) = l;
        }
        // Advance the end; a full ring keeps what it holds.
        const int oldIdx = end ? s.tail : s.head, oldWrapped = s.wrapped;
        int idx;
        if (end) {
            idx = oldIdx == Last ? 0 : oldIdx + 1;
            if (oldIdx == Last && !s.wrapped) s.wrapped = 1;
        } else {
            idx = oldIdx == 0 ? Last : oldIdx - 1;
            if (oldIdx == 0 && !s.wrapped) s.wrapped = 1;
        }
        if (idx == (end ? s.head : s.tail)) {
            s.wrapped = oldWrapped;
            return 0;
        }
        (end ? s.tail : s.head) = idx;
        s.points[idx] = p;
        if (!inside(te, p) || chainEnd) return 1;
        z = p.z;
        k = p.trackIdx;
        g = p.u + c * te->step;
    }
}

void roadTrackEvalUpdateSlots(tRoadTrackEval *te)
{
    for (int i = 0; i < te->nSlots; i++) {
        tRoadTrackSlot &s = te->slots[i];
        if (s.objId < 0) continue;
        if (s.head == s.tail) {
            emptySlot(te, s);
            continue;
        }
        // The head forward to the last outside point before the first inside one.
        bool empty = false;
        if (!inside(te, s.points[s.head])) {
            for (;;) {
                if (s.head == s.tail) {
                    empty = true;
                    break;
                }
                const int n = nextIdx(s.head);
                if (inside(te, s.points[n])) break;
                if (n == 0) s.wrapped = 0;
                s.head = n;
            }
            s.headList = s.points[s.head].list;
        }
        if (!empty && !inside(te, s.points[s.tail])) {
            for (;;) {
                if (s.tail == s.head) {
                    empty = true;
                    break;
                }
                const int p = prevIdx(s.tail);
                if (inside(te, s.points[p])) break;
                if (s.tail == 0) s.wrapped = 0;
                s.tail = p;
            }
            s.tailList = s.points[s.tail].list;
        }
        if (empty || roadTrackEvalExtend(te, i, 0) < 0 || roadTrackEvalExtend(te, i, 1) < 0 ||
            duplicates(te, i, true))
            emptySlot(te, s);
    }
}

void roadTrackEvalAddLines(tRoadTrackEval *te)
{
    int r[4];
    if (!te->tiles || roadTrackTilesRange(te->tiles, te->box, r) != 0) return;
    tRoadInst *road = te->road;
    for (int ix = r[0]; ix <= r[2]; ix++)
        for (int iy = r[1]; iy <= r[3]; iy++) {
            const tRoadObjList &cell = te->tiles->cols[ix][iy];
            for (int n = 0; n < cell.Cap; n++) {
                const tRoadObjEntry *e = cell.Entry[n];
                if (!e) continue;
                tRoadTrjList *l = listOf(road, e);
                if (!l || (l->flags & ROAD_TRJ_VISITED)) continue;
                l->flags |= ROAD_TRJ_VISITED;
                if (!overlaps(te->box, l->bbox)) continue;
                bool near = false;
                for (int b = 0; !near && b < l->nBoxes; b++)
                    near = overlaps(te->box, l->boxes[b].box);
                if (!near) continue;
                const int id = l->chainId >= 0 ? l->chainId : e->Id;
                const tRoadSOLinePriv *obj = roadSOLineOf(road, e->Id);
                if (!obj || std::fabs(obj->sensorValue) <= Eps) continue;
                int free = -1;
                bool followed = false;
                for (int i = 0; i < te->nSlots && !followed; i++) {
                    followed = te->slots[i].objId == id && holds(te->slots[i], l);
                    if (free < 0 && te->slots[i].objId < 0) free = i;
                }
                if (followed || free < 0) continue;
                tRoadTrackSlot &s = te->slots[free];
                emptySlot(te, s);
                s.objId = id; // for the check against the stretches already followed
                if (initTrack(te, free, l) != 0 || duplicates(te, free, false)) {
                    emptySlot(te, s);
                    continue;
                }
                s.width = static_cast<float>(obj->param[0]);
                s.height = static_cast<float>(obj->param[1]);
                s.type = e->Type == TypeMarking ? obj->kind : 12;
                s.colour = obj->colour;
                s.objId = id;
            }
        }
    for (int ix = r[0]; ix <= r[2]; ix++)
        for (int iy = r[1]; iy <= r[3]; iy++) {
            const tRoadObjList &cell = te->tiles->cols[ix][iy];
            for (int n = 0; n < cell.Cap; n++)
                if (tRoadTrjList *l = cell.Entry[n] ? listOf(road, cell.Entry[n]) : nullptr)
                    l->flags &= ~ROAD_TRJ_VISITED;
        }
}
