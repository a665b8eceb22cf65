// Road bounding boxes and look-up grid: the box chains of links (2 m border samples, pieces of
// at most 50 m), reference lines (3 m centre samples, pieces of at most 300 m; of both, a sample
// on a straight, level stretch between two others is not evaluated), junctions and
// routes (their modules' share), the road box, the grid laid over them by histogram splits and
// the cell look-up, and the small public queries (box, element count, network length, height
// under a point). Built on the thread that finishes the road; afterwards only read.
#include "road/eval/RoadLookUp.h"

#include "road/core/Road.h"
#include "road/network/RoadDrvPath.h"
#include "road/eval/RoadEval_Internal.h"
#include "road/network/RoadJunction.h"
#include "road/network/RoadJunctionLink.h"
#include "road/network/RoadLane.h"
#include "road/network/RoadLaneTopology.h"
#include "road/network/RoadLink.h"
#include "road/network/RoadNode1D.h"
#include "road/network/RoadPath.h"
#include "road/geometry/RoadRefLine.h"
#include "road/objects/RoadSensorObject_Internal.h"
#include "road/objects/RoadTrack.h"
#include "road/network/RoadRoute.h"
#include "road/core/RoadTools.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

namespace {

// Tolerance in metres for positions along a line and in the plane. A walk that reaches its end by
// repeated additions counts as there within this much, and a point on a box's edge counts as
// inside.
const double Eps = 1e-9;
const int NoMemory = -4;

// The progress hook; 1 asks to cancel.
int reportProgress(double percent)
{
    // The hook is optional. Without one the result is 0, so a build with progress switched on
    // simply goes on.
    return RoadProgress ? RoadProgress("Creating bounding boxes ...", percent) : 0;
}

bool dirty(tRoadInst *road, int id)
{
    // Bit 0x2 marks boxes that are out of date. An object without a table entry counts as dirty
    // too, so its boxes are built again instead of being kept on no evidence.
    const tRoadObjEntry *e = roadGetObjEntry(road, id);
    return !e || (e->Flags & 0x2);
}

void clean(tRoadInst *road, int id)
{
    if (tRoadObjEntry *e = roadGetObjEntry(road, id)) e->Flags &= ~0x2u;
}

void joinBox(double *dst, const double *src)
{
    // Joining a box that is still reset (1e9 to -1e9) changes nothing, because min and max both
    // keep the values in dst. An empty piece can therefore be joined without a test.
    for (int i = 0; i < 3; i++) {
        dst[i] = std::min(dst[i], src[i]);
        dst[i + 3] = std::max(dst[i + 3], src[i + 3]);
    }
}

bool hasExtent(const double *b)
{
    // A reset box fails here, as its minimum 1e9 lies above its maximum -1e9, while a single point
    // passes because equal bounds count. The height plays no part.
    return b[0] <= b[3] && b[1] <= b[4];
}

// An extent below w widened symmetrically to w.
void widenTo(double *b, int axis, double w)
{
    const double e = b[axis + 3] - b[axis];
    // An inverted, still empty box is left alone, since widening it would not make it a real one.
    // For heights 5.00 to 5.05 and w 0.25, e is 0.05 and m is 0.1, which gives 4.90 to 5.15.
    if (e >= w || b[axis] > b[axis + 3]) return;
    const double m = 0.5 * (w - e);
    b[axis] -= m, b[axis + 3] += m;
}

// ---- element arrays behind the objects' own fields ----

tRoadBBElemArray linkArray(tRoadLinkRec *l)
{
    // The array struct is a working copy of the link's fields. Adding elements may move the block,
    // after which the link's own pointer is stale until storeLinkArray writes the copy back. Each
    // build must therefore reach that call, also when it ends with an error.
    return tRoadBBElemArray{l->nBBox, l->bboxCap, static_cast<tRoadBBElem *>(l->bboxList)};
}

void storeLinkArray(tRoadLinkRec *l, const tRoadBBElemArray &a)
{
    l->nBBox = a.n, l->bboxCap = a.cap, l->bboxList = a.elem;
}

tRoadBBElemArray lineArray(tRoadRefLinePriv *l)
{
    return tRoadBBElemArray{l->nBBElem, l->bbElemCap, l->bbElem};
}

void storeLineArray(tRoadRefLinePriv *l, const tRoadBBElemArray &a)
{
    l->nBBElem = a.n, l->bbElemCap = a.cap, l->bbElem = a.elem;
}

// ---- links ----

// Adds the points of both outer borders at s to box; a border that fails is skipped.
void addLinkBorders(tRoadInst *road, const tRoadLinkRec *link, double s, double *box)
{
    for (int border : {ROAD_BORDER_LEFT_RS, ROAD_BORDER_RIGHT_RS}) {
        double xyz[3];
        if (roadLinkGetBorderXYZ(road, link->objId, s, border, xyz, nullptr) == 0) roadAddXYZ2BB(box, xyz);
    }
}

// The linear stretches of one link (see roadLinkGetStretch), found by probing ahead in doubling
// distances and halving back, so that a long straight costs a few look-ups, not one per sample.
class tLinearStretches {
  public:
    // A NULL link is allowed: holds then answers false throughout and the caller evaluates each
    // sample. The object remembers one stretch and one retry position, so it is meant for a walk
    // with rising s.
    tLinearStretches(tRoadInst *road, const tRoadLinkRec *link)
        : Road(road), Link(link), S1(link ? link->node[1].s : 0)
    {
    }
    // Whether a and b (a <= b) lie on one linear stretch.
    bool holds(double a, double b)
    {
        // A query inside the remembered stretch costs no look-up at all, which is the usual case
        // on a long straight.
        if (Valid && a >= Lo && b <= Hi) return true;
        // False is the cautious answer: it makes the caller evaluate a sample that it might have
        // skipped. Before RetryAt it is given without looking, so a winding link is not probed at
        // each sample.
        if (!Link || a < RetryAt) return false;
        tRoadLinkStretch k;
        roadLinkGetStretch(Road, Link, a, &k);
        Valid = false;
        if (!k.linear) {
            // Not linear at a: looked at again a doubling distance further on.
            Backoff = std::min(2 * Backoff, 64.0);
            // The wait grows with each failure in a row. Starting from 1, a failure at 10 sets it
            // to 2 and the retry to 12, and a failure at 12 sets it to 4 and the retry to 16, up
            // to waits of 64 m. A linear position sets it back to 1.
            RetryAt = a + Backoff;
            return false;
        }
        Backoff = 1;
        double good = a, bad = -1;
        // With a = 0 and a link end of 100 the probes are 2, 4, 8, 16, 32, 64 and then 100, as h
        // is cut to the end. bad stays negative until a probe fails, so reaching the end without a
        // failure also skips the halving below.
        for (double d = 2; bad < 0; d *= 2) {
            const double h = std::min(a + d, S1);
            if (same(k, h)) {
                good = h;
                if (h >= S1) break;
            } else {
                bad = h;
            }
        }
        // The halving stops once the gap is at most 2 m. If the stretch ends at 45, with good 32
        // and bad 64, the probes are 48 (bad), 40 and 44 (good) and 46 (bad), and Hi becomes 44.
        // Hi is thus a position that was itself found to match, and the stretch is taken slightly
        // short, not long.
        for (int i = 0; i < 8 && bad > 0 && bad - good > 2; i++) {
            const double m = 0.5 * (good + bad);
            (same(k, m) ? good : bad) = m;
        }
        // The stretch is kept even when b lies beyond it, so that the next queries within it still
        // profit.
        Lo = a, Hi = good, Valid = true;
        return b <= Hi;
    }

  private:
    bool same(const tRoadLinkStretch &k, double s)
    {
        // Two positions belong to one stretch when their records compare equal. What lies between
        // two matching probes is not looked at, so the record has to tell neighbouring stretches
        // apart.
        tRoadLinkStretch o;
        roadLinkGetStretch(Road, Link, s, &o);
        return o == k;
    }
    tRoadInst *Road;
    const tRoadLinkRec *Link;
    double S1;
    double Lo = 0, Hi = -1, RetryAt = -1e300, Backoff = 1;
    bool Valid = false;
};

int closeLinkPiece(tRoadBBElemArray &a, tRoadLinkRec *link, double s0, double s1, double *box, double *overall)
{
    // The new element's pointer holds until the next add, which may move the array, so the element
    // is filled completely here. Its height is padded by 1 m each way before it is joined, so the
    // overall box includes the padding.
    tRoadBBElem *e = roadBBElemArrayAdd(&a);
    if (!e) return NoMemory;
    std::memcpy(e->box, box, sizeof(tRoadBBox));
    e->box[2] -= 1.0, e->box[5] += 1.0;
    e->kind = ROAD_BB_LINK;
    e->s0 = s0, e->s1 = s1;
    e->owner = link;
    joinBox(overall, e->box);
    return 0;
}

// The pieces and the overall box of one link; 0 or -4 (the array could not grow).
int buildLinkBoxes(tRoadInst *road, tRoadLinkRec *link, bool everySample)
{
    tRoadBBElemArray a = linkArray(link);
    // The count restarts but the block and its capacity stay, so a rebuild reuses the memory of
    // the last build.
    a.n = 0;
    double *overall = link->bbox;
    roadResetBB(overall);
    for (const tRoadLinkNode &n : link->node)
        if (n.pos) roadAddxyz2BB(overall, n.pos[0], n.pos[1], n.z);
    int rc = 0;
    const double s0 = link->node[0].s, s1 = link->node[1].s;
    // A link without a lane topology, without a reference line or without length gets no pieces,
    // and its overall box holds just the end nodes. With a piece count of 0 it is also visited
    // again by each roadCreateBBList.
    if (link->lt && link->lt->refLine && s1 > s0) {
        tRoadBBox box;
        roadResetBB(box);
        tLinearStretches linear(road, link);
        // prev lies before s0 as a sign that the box has no sample yet, which forces the first
        // position to be evaluated.
        double start = s0, dist = 0, s = s0, prev = s0 - 1; // prev: the last position in box
        for (;;) {
            const bool end = std::fabs(s - s1) <= Eps;
            const double step = std::min(2.0, s1 - s);
            // The last step goes to s1 itself and not to a sum, so rounding cannot make the walk
            // miss its end or step past it.
            const double next = step < 2.0 ? s1 : s + step;
            // A position between one in the box and the next one, all three on one linear
            // stretch, adds nothing: its border points lie between theirs, at their height,
            // so the piece closes where it would. The next position is always added, to this
            // box or as the one that closes it.
            const bool closes = end || dist > 50 || (dist > 10 && box[5] - box[2] > 2);
            if (everySample || closes || prev < s0 || !linear.holds(prev, next)) {
                addLinkBorders(road, link, s, box);
                // The test is repeated because the sample just added may have raised the box's
                // height beyond 2 m. On a level 120 m link, dist is 50 at s = 50 and does not
                // close, 52 at s = 52 does, and the pieces are 0 to 52, 52 to 104 and 104 to 120.
                if (end || dist > 50 || (dist > 10 && box[5] - box[2] > 2)) {
                    if ((rc = closeLinkPiece(a, link, start, s, box, overall)) != 0) break;
                    if (end) break;
                    start = s, dist = 0;
                    roadResetBB(box);
                    // The new piece starts with the borders a millimetre before the cut, so that
                    // neighbouring boxes overlap and no gap opens between them.
                    addLinkBorders(road, link, s - 0.001, box);
                    prev = s - 0.001;
                } else {
                    prev = s;
                }
            } else {
                // A skipped position counts as covered, because the next evaluated one lies on the
                // same linear stretch. The following query then begins here and lengthens the
                // skipped run step by step.
                prev = s;
            }
            s = next;
            dist += step;
        }
        // The lane topology's piece ends and segment starts sharpen the pieces.
        tRoadLTSamples smp{};
        // Samples are fetched only when pieces exist to take them. The -1 used otherwise is not an
        // error: it leaves rc as it is, and so does any failing code except the one for memory.
        const int got = rc == 0 && a.n > 0 ? roadLaneTopologyGetSamples(road, link->objId, s0, s1, 1, &smp) : -1;
        if (got == ROAD_ERR_MEMORY) rc = NoMemory;
        if (got == 0) {
            int k = 0;
            // One pass serves both lists: k moves forward only, which counts on the samples coming
            // in rising s. A sample at the joint of two pieces goes to the earlier one.
            for (int i = 0; i < smp.n; i++) {
                const double si = smp.s[i];
                while (k < a.n && a.elem[k].s1 < si - Eps) k++;
                if (k >= a.n) break;
                if (smp.flags[i] & 1) {
                    // At these positions the borders may differ just before and just after, so
                    // both sides are sampled, 1e-7 m away. One sample at si would see one of the
                    // two widths.
                    addLinkBorders(road, link, si - 1e-7, a.elem[k].box);
                    addLinkBorders(road, link, si + 1e-7, a.elem[k].box);
                } else if (smp.flags[i] & 2) {
                    addLinkBorders(road, link, si, a.elem[k].box);
                }
                joinBox(overall, a.elem[k].box);
            }
        }
        roadLaneTopologyFreeSamples(&smp);
        roadLinkVirJuncBoxes(road, link, a.elem, a.n);
        // roadLinkVirJuncBoxes has been given the pieces to work on, so their boxes are joined
        // once more after it. The overall box must enclose each piece, as the road box is made
        // from it.
        for (int i = 0; i < a.n; i++) joinBox(overall, a.elem[i].box);
    }
    widenTo(overall, 2, 0.25);
    roadBBElemArrayFinish(&a, 0);
    // Reached with an error as well: the array may have moved during the build, and the link has
    // to own the current block.
    storeLinkArray(link, a);
    return rc;
}

// ---- reference lines ----

int closeLinePiece(tRoadBBElemArray &a, tRoadRefLinePriv *line, double s0, double s1, double *box, double *overall)
{
    tRoadBBElem *e = roadBBElemArrayAdd(&a);
    if (!e) return NoMemory;
    std::memcpy(e->box, box, sizeof(tRoadBBox));
    // A centre line parallel to an axis has no extent across it. A line along x at y = 5 gets y
    // 4.8 to 5.2 here, while its long x extent stays. An extent of 0.3 grows to 0.7, since the
    // margin is added and not filled up to 0.4.
    for (int axis = 0; axis < 2; axis++)
        if (e->box[axis + 3] - e->box[axis] < 0.4) e->box[axis] -= 0.2, e->box[axis + 3] += 0.2;
    e->box[2] -= 1.0, e->box[5] += 1.0;
    e->kind = ROAD_BB_REFLINE;
    e->s0 = s0, e->s1 = s1;
    e->owner = line;
    joinBox(overall, e->box);
    return 0;
}

// The 3D point of the centre line at s; 0 or -1.
int linePoint(tRoadInst *road, const tRoadRefLinePriv *line, double s, double xyz[3])
{
    const double st[2] = {s, 0};
    if (roadRefLineST2XY(road, line, st, xyz, nullptr, 0) != 0) return -1;
    // A path has one height over its whole length, that of its start, so no height is evaluated
    // for it.
    if (line->kind == ROAD_RL_PATH) {
        xyz[2] = line->start[2];
        return 0;
    }
    return roadRefLineCalcZ(road, line, st, &xyz[2], nullptr, nullptr) == 0 ? 0 : -1;
}

// The boxes of a reference line from its centre points every 3 m. With the line's link, a point
// between one in the box and the next one, all three on one linear stretch of the link, is not
// evaluated (it lies between them, so the piece's box stays as sampled); everySample evaluates each.
int buildLineBoxes(tRoadInst *road, tRoadRefLinePriv *line, const tRoadLinkRec *link, bool everySample)
{
    double *overall = line->bbOverall;
    // Boxes that are still current are kept, but the overall box has to be joined all the same:
    // roadCreateBBList resets the road's box first and would otherwise lose this line.
    if (!everySample && !dirty(road, line->id) && line->nBBElem > 0) {
        joinBox(road->BBox, overall);
        return 0;
    }
    tRoadBBElemArray a = lineArray(line);
    a.n = 0;
    roadResetBB(overall);
    roadAddXYZ2BB(overall, line->start);
    roadAddXYZ2BB(overall, line->end);
    const double L = line->length;
    tRoadBBox box;
    roadResetBB(box);
    tLinearStretches linear(road, link);
    // The stretches are asked with positions of this line as if they were link positions, which
    // suits the link's own reference line and no other kind.
    const bool skip = link && line->kind == ROAD_RL_LINK && !everySample;
    double start = 0, dist = 0, s = 0, prev = 0; // prev: the last position in box
    bool inBox = false;                           // whether prev is one
    int rc = 0;
    for (;;) {
        const bool end = std::fabs(s - L) <= Eps;
        const double step = std::min(3.0, L - s);
        const double next = step < 3.0 ? L : s + step;
        // The end and a position that closes a piece are evaluated in any case. With 3 m steps
        // dist reaches 300 without closing and 303 closes, so a full piece is 303 m long.
        if (skip && inBox && !end && dist <= 300 && linear.holds(prev, next)) {
            prev = s;
        } else {
            double p[3];
            const bool ok = linePoint(road, line, s, p) == 0;
            if (ok) roadAddXYZ2BB(box, p);
            // A point that could not be computed leaves inBox false, so the next position is
            // evaluated and not skipped on the strength of a point that is not in the box. A
            // failed point does not close a piece either: the piece runs on to the next one that
            // succeeds.
            inBox = ok, prev = s;
            if (ok && (end || dist > 300)) {
                if ((rc = closeLinePiece(a, line, start, s, box, overall)) != 0 || end) break;
                start = s, dist = 0;
                roadResetBB(box);
                double q[3];
                // The next piece begins 0.1 m before the cut so that the two boxes overlap. If
                // that point fails, the box stays empty and inBox makes sure that the next sample
                // is taken.
                inBox = linePoint(road, line, s - 0.1, q) == 0, prev = s - 0.1;
                if (inBox) roadAddXYZ2BB(box, q);
            } else if (end) {
                break; // the open piece is dropped with its failed end
            }
        }
        s = next;
        dist += step;
    }
    widenTo(overall, 2, 0.25);
    roadBBElemArrayFinish(&a, 0);
    storeLineArray(line, a);
    clean(road, line->id);
    joinBox(road->BBox, overall);
    return rc;
}

// ---- the track lists of markings and barriers ----

// Elements of about 100 m along the list, widened by the object's width; 0 or -4.
int buildTrjBoxes(const tRoadSOLinePriv *o)
{
    tRoadTrjList *l = o->trj;
    // The count starts at 0 over the existing block, so the old elements are overwritten and the
    // memory is reused.
    tRoadBBElemArray a{0, l->boxCap, l->boxes};
    const int kind = o->h.type == ROAD_OT_TRFBARRIER ? ROAD_BB_TRFBARRIER : ROAD_BB_ROADMARKING;
    const double half = 0.5 * o->param[0];
    tRoadBBox box;
    roadResetBB(box);
    double from = 0, u = 0;
    int rc = 0;
    auto close = [&](double to) {
        tRoadBBElem *e = roadBBElemArrayAdd(&a);
        if (!e) return NoMemory;
        std::memcpy(e->box, box, sizeof(tRoadBBox));
        // Half the width is added on all four sides, whatever the direction of the track, so the
        // box covers the object's width on a track running at any angle.
        for (int axis = 0; axis < 2; axis++) e->box[axis] -= half, e->box[axis + 3] += half;
        e->kind = kind;
        e->s0 = from, e->s1 = to;
        e->owner = l;
        return 0;
    };
    for (int k = 0; k < l->nTrj && rc == 0; k++) {
        const tRoadTrj &t = l->trj[k];
        for (int i = 0; i + 1 < t.nPieces && rc == 0; i++) {
            const tRoadTrjPiece &p = t.pieces[i];
            // Sample steps are at most 2 m: a piece of 5 m gives n = 3 and steps of 1.67 m. The
            // lower bound of 1 keeps a piece of zero length from dividing by zero.
            const int n = std::max(1, int(std::ceil(p.length / 2.0)));
            for (int j = 0; j <= n; j++) {
                const double a = p.length * j / n;
                const double xyz[3] = {roadCubicPolyCalc(p.x, a), roadCubicPolyCalc(p.y, a), roadCubicPolyCalc(p.z, a)};
                roadAddXYZ2BB(box, xyz);
            }
            u = t.offset + p.start + p.length;
            // Elements close at piece ends only, so they can exceed 100 m: pieces of 60 m each
            // give elements of 120 m. A track list whose end falls on such a cut has u equal to
            // from and gets no empty last element.
            if (u - from >= 100) {
                if ((rc = close(u)) != 0) break;
                from = u;
                // The end point of the closed element opens the next box, so that neighbouring
                // elements share it and touch.
                const double end[3] = {roadCubicPolyCalc(p.x, p.length), roadCubicPolyCalc(p.y, p.length),
                                       roadCubicPolyCalc(p.z, p.length)};
                roadResetBB(box);
                roadAddXYZ2BB(box, end);
            }
        }
    }
    if (rc == 0 && u > from) rc = close(u);
    roadBBElemArrayFinish(&a, 0);
    l->boxes = a.elem, l->nBoxes = a.n, l->boxCap = a.cap;
    return rc;
}

int buildLineTrjBoxes(tRoadInst *road, const tRoadRefLinePriv *line)
{
    if (!line || !line->itemLists) return 0;
    for (int list : {5, 6}) {
        const tRoadItemList &items = line->itemLists[list];
        for (int i = 0; i < items.nItems; i++) {
            const tRoadSOLinePriv *o = roadSOLineOf(road, items.Item[i]->ObjId);
            if (o && o->trj)
                if (const int rc = buildTrjBoxes(o); rc != 0) return rc;
        }
    }
    return 0;
}

// ---- routes ----

tRoadBBElemArray routeArray(tRoadRoute *r)
{
    return tRoadBBElemArray{r->nBBox, r->bboxCap, static_cast<tRoadBBElem *>(r->bbox)};
}

void storeRouteArray(tRoadRoute *r, const tRoadBBElemArray &a)
{
    r->nBBox = a.n, r->bboxCap = a.cap, r->bbox = a.elem;
}

tRoadBBElem *addRouteElem(tRoadBBElemArray &a, tRoadRoute *r, int k, const tRoadPath *path, double s0, double s1)
{
    // The box is left reset for the caller to fill, and the pointer holds until the next add.
    // routeElem is the index in the drive path, which lets a reader get from a box back to the
    // piece.
    tRoadBBElem *e = roadBBElemArrayAdd(&a);
    if (!e) return nullptr;
    e->kind = ROAD_BB_ROUTE;
    e->s0 = s0, e->s1 = s1;
    e->owner = r;
    e->routeElem = k;
    e->pathObjId = path->objId;
    return e;
}

// The elements of one route piece on a link: its link s range in pieces of 50 m, each over
// both outer borders sampled every 2 m and at its end; 0 or -4.
int linkRouteBoxes(tRoadInst *road, tRoadBBElemArray &a, tRoadRoute *r, int k, const tRoadDrvPathElem &p,
                   const tRoadLinkRec *link)
{
    // A piece driven against its reference line has sRefIn above sRefOut. The boxes need the range
    // alone, so it is put in rising order. A range of 20 to 125 gives the elements 20 to 70, 70 to
    // 120 and 120 to 125.
    const double lo = std::min(p.sRefIn, p.sRefOut), hi = std::max(p.sRefIn, p.sRefOut);
    double start = lo;
    for (;;) {
        const double end = std::min(start + 50, hi);
        tRoadBBElem *e = addRouteElem(a, r, k, p.path, start, end);
        if (!e) return NoMemory;
        for (double s = start;; s += 2) {
            // The last sample is pulled onto the end itself, so the borders there are in the box
            // and the equality test below stops the loop. An empty range still gets one sample.
            if (s > end - Eps) s = end;
            addLinkBorders(road, link, s, e->box);
            if (s >= end) break;
        }
        if (end >= hi - Eps) return 0;
        start = end;
    }
}

// A junction piece's box grown by its junction link's outer borders, sampled every 2 m over the
// piece: a Virtual junction's box holds its side area only, while its junction link runs on
// over the through link's whole carriageway.
void juncLinkRouteBox(tRoadInst *road, int jl, const tRoadDrvPathElem &p, double *box)
{
    const tRoadJunctionLinkPriv *rec = roadJunctionLinkOf(road, jl);
    const tRoadRefLinePriv *line = rec && rec->laneTopology ? rec->laneTopology->refLine : nullptr;
    if (!line) return;
    const double lo = std::min(p.sRefIn, p.sRefOut), hi = std::max(p.sRefIn, p.sRefOut);
    // The border points are computed in the plane only. Entered at the box's middle height, they
    // widen it in x and y and leave its height range alone.
    const double zMid = 0.5 * (box[2] + box[5]);
    for (double s = lo;; s += 2) {
        if (s > hi - Eps) s = hi;
        for (int border : {ROAD_BORDER_LEFT_RS, ROAD_BORDER_RIGHT_RS}) {
            double t, xy[2], d[2];
            if (roadLaneTopologyGetBorderT(road, jl, s, border, &t, nullptr) != 0) continue;
            const double st[2] = {s, t};
            if (roadRefLineST2XY(road, line, st, xy, d, 0) != 0) continue;
            const double xyz[3] = {xy[0], xy[1], zMid};
            roadAddXYZ2BB(box, xyz);
        }
        if (s >= hi) break;
    }
}

// A route's elements, built anew: link pieces as above, a junction piece the junction's box.
int buildRouteBoxes(tRoadInst *road, tRoadRoute *r)
{
    tRoadBBElemArray a = routeArray(r);
    a.n = 0;
    int rc = 0;
    const tRoadDrvPath *dp = r->drvPath;
    // Pieces without a path are passed over but still counted by k, so the element's index stays
    // that of the drive path.
    for (int k = 0; dp && k < dp->count && rc == 0; k++) {
        const tRoadDrvPathElem &p = dp->pieces[k];
        if (!p.path) continue;
        int along = 1;
        if (const tRoadLinkRec *link = roadPathGetLink(road, p.path->objId, &along)) {
            rc = linkRouteBoxes(road, a, r, k, p, link);
            continue;
        }
        const int jl = roadPathGetJunctionLink(road, p.path->objId, &along);
        const tRoadJunctionLinkPriv *rec = jl >= 0 ? roadJunctionLinkOf(road, jl) : nullptr;
        const tRoadJunctionRec *j = rec ? roadJunctionOf(road, rec->juncObjId) : nullptr;
        // The junction's box must have been built by now, or the piece would be left out as empty.
        // This is why roadCreateBBList does the junctions first and the routes last.
        if (!j || !hasExtent(j->bbox)) continue;
        tRoadBBElem *e = addRouteElem(a, r, k, p.path, 0, p.path->length);
        if (!e) {
            rc = NoMemory;
            break;
        }
        std::memcpy(e->box, j->bbox, sizeof(tRoadBBox));
        juncLinkRouteBox(road, jl, p, e->box);
    }
    // Unlike links and lines, a route keeps its spare room, so building it again with a similar
    // number of pieces need not allocate.
    roadBBElemArrayFinish(&a, 1);
    storeRouteArray(r, a);
    return rc;
}

bool boxedRoute(const tRoadRoute *r)
{
    // Building, counting and collecting all use this one test. They must agree, as the list in
    // roadCreateLookUpStruct is sized by the count and then filled.
    return r && r->finished && r->drvPath && r->drvPath->count > 0;
}

// ---- the grid ----

void freeGrid(tRoadLookUp *g)
{
    if (!g) return;
    // Nodes come zeroed, so a leaf has no children and no descent array, and one function serves
    // both kinds. The box elements belong to the links, junctions and routes and are not freed
    // here.
    for (tRoadLookUp *c : g->child) freeGrid(c);
    free(g->flat);
    free(g); // a leaf's lists live in its own block

}

int binOf(double v, double lo, double w)
{
    // An element may reach beyond its cell, so the bin is clamped. In a cell from 0 to 128, 130
    // gives 65 and lands in bin 63, and -5 gives -2 and lands in bin 0. A cell without width puts
    // everything in bin 0.
    const int b = w > 0 ? int((v - lo) * 64 / w) : 0;
    return std::clamp(b, 0, 63);
}

// The split index along one axis (0 x, 1 y) and its quality min(left, right); -1 for none.
int bestSplit(tRoadBBElem *const *list, int n, const double *cell, int axis, int *quality)
{
    int lo[64] = {}, hi[64] = {};
    const double c0 = cell[axis], w = cell[axis + 3] - cell[axis];
    for (int i = 0; i < n; i++) {
        lo[binOf(list[i]->box[axis], c0, w)]++;
        hi[binOf(list[i]->box[axis + 3], c0, w)]++;
    }
    // left counts the elements wholly below split k, right those wholly above it, and the ones
    // crossing the split are in neither. With a cell of 0 to 64 and elements 0 to 10, 20 to 30 and
    // 50 to 60, k = 32 gives left 2, right 1 and quality 1.
    int left = 0, right = n, best = -1, bq = -1, bs = -1, bd = 0;
    for (int k = 1; k < 64; k++) {
        left += hi[k - 1];  // maximum in a bin below k
        right -= lo[k - 1]; // minimum in bin k or above
        const int q = std::min(left, right), sum = left + right, d = std::abs(2 * k - 64);
        // Equal quality is decided by the larger sum, which means fewer elements that cross and
        // would be listed on both sides, and then by the split nearer the middle. In the example
        // many splits have quality 1 and sum 3, and 32 wins as its d is 0.
        if (q > bq || (q == bq && (sum > bs || (sum == bs && d < bd)))) best = k, bq = q, bs = sum, bd = d;
    }
    *quality = bq;
    return best;
}

tRoadLookUp *createSubGrid(const double *cell, tRoadBBElem *const *list, int n, bool &fail);

bool pointCandidate(const tRoadBBElem *e)
{
    // Route elements are in a leaf's element list but not among its candidates, so a point search
    // over the candidates passes them by.
    return e->kind == ROAD_BB_JUNCTION || e->kind == ROAD_BB_LINK;
}

tRoadLookUp *leafOf(tRoadBBElem *const *list, int n, bool &fail)
{
    int nCand = 0;
    for (int i = 0; i < n; i++) nCand += pointCandidate(list[i]);
    // One block: the leaf, its candidates right behind it (what the point search reads after
    // the descent), then its element list.
    const size_t bytes = sizeof(tRoadLookUp) + nCand * sizeof(tRoadBBCand) + (n + 1) * sizeof(tRoadBBElem *);
    auto *g = static_cast<tRoadLookUp *>(roadMemCalloc(1, int(bytes)));
    if (!g) {
        fail = true;
        return nullptr;
    }
    auto *c = reinterpret_cast<tRoadBBCand *>(g + 1);
    auto **e = reinterpret_cast<tRoadBBElem **>(c + nCand);
    for (int i = 0, k = 0; i < n; i++) {
        e[i] = list[i];
        if (!pointCandidate(list[i])) continue;
        const double *b = list[i]->box;
        // The candidate carries its own copy of the plane bounds (min x, min y, max x, max y), so
        // an element can be ruled out without following its pointer. The copy does not follow
        // later changes of the element's box.
        c[k++] = tRoadBBCand{{b[0], b[1], b[3], b[4]}, list[i]};
    }
    e[n] = nullptr;
    g->kind = 2;
    g->elems = e;
    g->nCand = nCand;
    g->cand = nCand > 0 ? c : nullptr;
    return g;
}

tRoadLookUp *createSubGrid(const double *cell, tRoadBBElem *const *list, int n, bool &fail)
{
    if (n < 11) return leafOf(list, n, fail);
    double split[2];
    for (int axis = 0; axis < 2; axis++) {
        int q;
        const int k = bestSplit(list, n, cell, axis, &q);
        const double w = cell[axis + 3] - cell[axis];
        // A split set to the cell's far side means that this axis is not split. For 20 elements
        // the quality must be at least 6. Each half then lacks more than a quarter of the
        // elements, so the lists shrink at each level and the recursion ends.
        split[axis] = k > 0 && q > n / 4 && w >= 2 ? cell[axis] + k * w / 64 : cell[axis + 3];
    }
    if (split[0] >= cell[3] && split[1] >= cell[4]) return leafOf(list, n, fail);
    auto *g = static_cast<tRoadLookUp *>(roadMemCalloc(1, sizeof(tRoadLookUp)));
    auto **sub = static_cast<tRoadBBElem **>(roadMemAlloc(n + 1, sizeof(tRoadBBElem *)));
    if (!g || !sub) {
        free(g), free(sub);
        fail = true;
        return nullptr;
    }
    g->kind = 1;
    g->split[0] = split[0], g->split[1] = split[1];
    for (int c = 0; c < 4 && !fail; c++) {
        // Bit 0 of c is the right half and bit 1 the upper one. The descent computes the same
        // number from the point, so the two orders must change together.
        const bool right = c & 1, upper = c & 2;
        if ((right && split[0] >= cell[3]) || (upper && split[1] >= cell[4])) continue;
        const double box[6] = {right ? split[0] : cell[0], upper ? split[1] : cell[1], cell[2],
                               right ? cell[3] : split[0], upper ? cell[4] : split[1], cell[5]};
        int m = 0;
        for (int i = 0; i < n; i++) {
            const double *b = list[i]->box;
            // An element lying across a split goes into each quarter it overlaps, so one pointer
            // may stand in several leaves.
            if (b[0] < box[3] && b[3] > box[0] && b[1] < box[4] && b[4] > box[1]) sub[m++] = list[i];
        }
        // A quarter without elements keeps a NULL child, which the descent reports as nothing
        // there. sub can be filled anew for the next quarter because the call has copied what it
        // needs into its own lists.
        if (m > 0) g->child[c] = createSubGrid(box, sub, m, fail);
    }
    free(sub);
    if (fail) {
        freeGrid(g);
        return nullptr;
    }
    return g;
}

// Counts the inner nodes and leaves under g.
void countNodes(const tRoadLookUp *g, int &inner, int &leaves)
{
    if (!g) return;
    if (g->kind != 1) {
        leaves++;
        return;
    }
    inner++;
    for (const tRoadLookUp *c : g->child) countNodes(c, inner, leaves);
}

// Writes the inner node g and those under it depth first from index *n, its leaves from *m;
// the reference to g.
int flatten(const tRoadLookUp *g, tRoadLookUpFlat &f, int &n, int &m)
{
    // The reference is 0 or more for an inner node, -1 for an empty child and -2 or less for a
    // leaf. Leaf 0 becomes -2 and leaf 3 becomes -5, and the look-up turns -5 back with -k - 2 =
    // 3.
    if (!g) return -1;
    if (g->kind != 1) {
        f.leaf[m] = g;
        return -(m++ + 2);
    }
    // The index is taken before the children are written, so the root gets 0, where the look-up
    // starts.
    const int k = n++;
    f.node[k].split[0] = g->split[0], f.node[k].split[1] = g->split[1];
    for (int c = 0; c < 4; c++) f.node[k].child[c] = flatten(g->child[c], f, n, m);
    return k;
}

// The descent array of a grid whose root is an inner node; none when memory runs out (the
// descent then walks the nodes).
void flattenGrid(tRoadLookUp *root)
{
    int inner = 0, leaves = 0;
    countNodes(root, inner, leaves);
    if (!root || root->kind != 1) return;
    const size_t bytes = sizeof(tRoadLookUpFlat) + inner * sizeof(tRoadLookUpNode) + leaves * sizeof(tRoadLookUp *);
    auto *f = static_cast<tRoadLookUpFlat *>(roadMemAlloc(1, int(bytes)));
    // Not an error: the grid itself is complete, and roadBBListGetLeaf reaches the same leaf by
    // following the nodes, only with more scattered reads.
    if (!f) return;
    f->node = reinterpret_cast<tRoadLookUpNode *>(f + 1);
    f->leaf = reinterpret_cast<const tRoadLookUp **>(f->node + inner);
    int n = 0, m = 0;
    flatten(root, *f, n, m);
    root->flat = f;
}

} // namespace

// ---- boxes ----

void roadResetBB(tRoadBBox box)
{
    // Minimum above maximum is the empty state. The first point added sets both bounds, provided
    // that its coordinates stay within 1e9.
    box[0] = box[1] = box[2] = 1e9;
    box[3] = box[4] = box[5] = -1e9;
}

void roadAddXYZ2BB(double *box, const double xyz[3])
{
    if (box) roadAddxyz2BB(box, xyz[0], xyz[1], xyz[2]);
}

void roadAddxyz2BB(double *box, double x, double y, double z)
{
    if (!box) return;
    box[0] = std::min(box[0], x), box[3] = std::max(box[3], x);
    box[1] = std::min(box[1], y), box[4] = std::max(box[4], y);
    box[2] = std::min(box[2], z), box[5] = std::max(box[5], z);
}

tRoadBBElem *roadBBElemArrayAdd(tRoadBBElemArray *a)
{
    if (a->n >= a->cap) {
        const int cap = a->cap > 0 ? 2 * a->cap : 8;
        auto *e = static_cast<tRoadBBElem *>(roadMemRealloc(a->elem, cap, sizeof(tRoadBBElem)));
        // On failure the array is unchanged and still owned by the caller, with its old elements
        // in place. On success the block may have moved, so element pointers from earlier adds no
        // longer hold.
        if (!e) return nullptr;
        for (int i = a->cap; i < cap; i++) {
            e[i] = tRoadBBElem{};
            roadResetBB(e[i].box);
        }
        a->elem = e, a->cap = cap;
    }
    tRoadBBElem *e = &a->elem[a->n++];
    *e = tRoadBBElem{};
    // The slot is cleared at each add and not just when the block grows, because a rebuild starts
    // at n = 0 over elements that still hold the last build's values.
    roadResetBB(e->box);
    return e;
}

void roadBBElemArrayFinish(tRoadBBElemArray *a, int keepCap)
{
    if (keepCap || a->n == a->cap) return;
    // An array without elements is freed outright, as shrinking a block to zero bytes has no
    // dependable result. A shrink that fails further down does no harm, since the larger block
    // stays with its capacity.
    if (a->n == 0) {
        roadBBElemArrayFree(a);
        return;
    }
    if (void *e = roadMemRealloc(a->elem, a->n, sizeof(tRoadBBElem))) {
        a->elem = static_cast<tRoadBBElem *>(e);
        a->cap = a->n;
    }
}

void roadBBElemArrayFree(tRoadBBElemArray *a)
{
    free(a->elem);
    *a = tRoadBBElemArray{};
}

int roadBuildLinkBoxes(tRoadInst *road, tRoadLinkRec *link, int everySample)
{
    if (!road || !link) return ROAD_ERR_ROAD;
    const int rc = buildLinkBoxes(road, link, everySample != 0);
    // The reference line's boxes follow only after the link's have succeeded. The link's own dirty
    // mark is not cleared on this way, so the next roadCreateBBList builds the link again.
    if (rc != 0 || !link->lt || !link->lt->refLine) return rc;
    return buildLineBoxes(road, link->lt->refLine, link, everySample != 0);
}

int roadCreateBBList(tRoadInst *road)
{
    if (!road || (road->Mode & ROAD_MODE_BULK)) return 0;
    // The road's box starts empty, so each object has to be joined below, also one whose own boxes
    // are still current.
    roadResetBB(road->BBox);
    road->nBBoxes = 0;
    const bool progress = road->Progress != 0;
    if (progress && reportProgress(0) == 1) return 1;
    int n = 0;
    if (int rc = roadJunctionsCreateBB(road, &n); rc != 0) return rc;
    road->nBBoxes += n;
    // Progress is reported after about each tenth link: with 50 links every is 5, and after 25 of
    // them the value is 60. The lower bound of 1 avoids a remainder by zero on roads with fewer
    // than ten links.
    const int nLinks = road->LinkSlots.Cap, every = std::max(1, int(0.1 * road->LinkSlots.n));
    for (int i = 0, done = 0; i < nLinks; i++) {
        tRoadLinkRec *l = road->LinkSlots.Slot[i];
        if (!l) continue;
        if (roadInterrupted(road)) return ROAD_ERR_INTERRUPTED;
        if (dirty(road, l->objId) || l->nBBox == 0) {
            if (int rc = buildLinkBoxes(road, l, false); rc != 0) return rc;
            // The mark goes only after a successful build, so a link on which memory ran out or
            // before which the build was interrupted is done again next time.
            clean(road, l->objId);
        }
        joinBox(road->BBox, l->bbox);
        road->nBBoxes += l->nBBox;
        if (progress && ++done % every == 0 &&
            reportProgress(20 + 80.0 * done / std::max(1, road->LinkSlots.n)) == 1)
            return 1;
    }
    for (int i = 0; i < nLinks; i++)
        if (tRoadLinkRec *l = road->LinkSlots.Slot[i]; l && l->lt && l->lt->refLine) {
            if (roadInterrupted(road)) return ROAD_ERR_INTERRUPTED;
            if (int rc = buildLineBoxes(road, l->lt->refLine, l, false); rc != 0) return rc;
        }
    for (int i = 0; i < road->GlobalRefLineSlots.Cap; i++)
        if (tRoadRefLinePriv *g = road->GlobalRefLineSlots.Slot[i])
            if (int rc = buildLineBoxes(road, g, nullptr, false); rc != 0) return rc;
    // The track lists of markings and barriers, on every line that carries them.
    int id = 0;
    for (tRoadObjEntry *e; (e = roadObjTableNext(&road->Obj, &id)); id++)
        if (e->Type == ROAD_OT_REFLINE)
            if (int rc = buildLineTrjBoxes(road, static_cast<const tRoadRefLinePriv *>(e->Record)); rc != 0)
                return rc;
    n = 0;
    // Routes add to the number passed in, hence the reset of n, and they copy junction boxes,
    // hence their place at the end.
    if (int rc = roadRoutesCreateBB(road, &n); rc != 0) return rc;
    road->nBBoxes += n;
    if (progress && reportProgress(100) == 1) return 1;
    return 0;
}

// ---- the grid ----

tRoadLookUp *roadBBListCreateLookUpStruct(const tRoadBBox box, int count, tRoadBBElem **elems)
{
    if (!elems || count < 0) return nullptr;
    // The caller's array needs room for count + 1 pointers, as a closing NULL is written behind
    // the last. A count of 0 yields an empty leaf, so NULL stands for bad arguments or lack of
    // memory.
    elems[count] = nullptr;
    bool fail = false;
    tRoadLookUp *g = createSubGrid(box, elems, count, fail);
    if (fail) return nullptr;
    flattenGrid(g);
    return g;
}

const tRoadLookUp *roadBBListGetLeaf(const tRoadLookUp *g, const tRoadBBox box, const double xy[2])
{
    const double x = xy[0], y = xy[1];
    // The box must be the one the grid was built with. The test is written as a negation so that a
    // NaN coordinate, for which each comparison is false, also ends in NULL.
    if (!g || !(x >= box[0] && x <= box[3] && y >= box[1] && y <= box[4])) return nullptr;
    if (const tRoadLookUpFlat *f = g->flat) {
        for (int k = 0;;) {
            const tRoadLookUpNode &n = f->node[k];
            // For a split at (50, 30) and the point (60, 30) the index is 2 * 0 + 1, the lower
            // right child. A point on a split line goes to the left or lower side, here and in the
            // walk below.
            k = n.child[2 * (y > n.split[1]) + (x > n.split[0])];
            if (k < 0) return k == -1 ? nullptr : f->leaf[-k - 2];
        }
    }
    while (g && g->kind == 1) g = g->child[2 * (y > g->split[1]) + (x > g->split[0])];
    return g;
}

tRoadBBElem *const *roadBBListGetElements(const tRoadLookUp *g, const tRoadBBox box, const double xy[2])
{
    const tRoadLookUp *leaf = roadBBListGetLeaf(g, box, xy);
    return leaf ? leaf->elems : nullptr;
}

void roadBBListDelete(tRoadLookUp **grid)
{
    if (!grid) return;
    freeGrid(*grid);
    *grid = nullptr;
}

void roadDeleteLookUpStruct(tRoadInst *road)
{
    if (road) roadBBListDelete(&road->LookUp);
}

int roadCreateLookUpStruct(tRoadInst *road)
{
    if (!road) return ROAD_ERR_ROAD;
    // The old grid goes first and the pointer becomes NULL, so a failure leaves the road without a
    // grid and not with an outdated one. The leaves point into the element arrays, so the grid has
    // to be built again after an array has moved.
    roadDeleteLookUpStruct(road);
    int nJ = 0, nR = 0, nL = 0;
    roadJunctionsCollectBB(road, nullptr, &nJ);
    roadRoutesCollectBB(road, nullptr, &nR);
    for (int i = 0; i < road->LinkSlots.Cap; i++)
        if (const tRoadLinkRec *l = road->LinkSlots.Slot[i]) nL += l->nBBox;
    const int n = nJ + nL + nR;
    auto **list = static_cast<tRoadBBElem **>(roadMemAlloc(n + 1, sizeof(tRoadBBElem *)));
    if (!list) return NoMemory;
    int m = 0;
    roadJunctionsCollectBB(road, list, &m);
    for (int i = 0; i < road->LinkSlots.Cap; i++)
        if (tRoadLinkRec *l = road->LinkSlots.Slot[i])
            for (int k = 0; k < l->nBBox; k++) list[m++] = &static_cast<tRoadBBElem *>(l->bboxList)[k];
    roadRoutesCollectBB(road, list, &m);
    road->nBBoxes = m;
    int rc = 0;
    // A road without elements or extent gets no grid and still returns 0. Look-ups then find a
    // NULL grid and return NULL.
    if (m > 0 && hasExtent(road->BBox)) {
        road->LookUp = roadBBListCreateLookUpStruct(road->BBox, m, list);
        if (!road->LookUp) rc = NoMemory;
    }
    // The leaves hold their own copies of the pointers, so the collecting list is no longer
    // needed.
    free(list);
    return rc;
}

tRoadBBElem *const *roadFindBBElemList(const tRoadInst *road, const double xy[2])
{
    return roadBBListGetElements(road->LookUp, road->BBox, xy);
}

// ---- public queries ----

void RoadGetBoundingBox(tRoadInst *road, double min[3], double max[3])
{
    // A missing road or one without 3D objects still gets a usable box, 200 m square round the
    // origin and 2 m high, so callers need not handle an empty one.
    if (!road || roadHasNo3DObjects(road)) {
        min[0] = min[1] = -100, min[2] = -1;
        max[0] = max[1] = 100, max[2] = 1;
        return;
    }
    const double *b = road->Scene ? road->SceneBBox : road->BBox;
    for (int i = 0; i < 3; i++) min[i] = b[i], max[i] = b[i + 3];
}

int RoadGetBBCount(const tRoadInst *road)
{
    return road ? road->nBBoxes : 0;
}

double RoadGetNetworkLength(const tRoadInst *road)
{
    return road ? road->NetworkLength : 0;
}

// ---- the routes' share ----

int roadRoutesCreateBB(tRoadInst *road, int *n)
{
    for (int i = 0; i < road->RouteSlots.Cap; i++) {
        tRoadRoute *r = road->RouteSlots.Slot[i];
        if (!boxedRoute(r)) continue;
        if (int rc = buildRouteBoxes(road, r); rc != 0) return rc;
        *n += r->nBBox;
    }
    return 0;
}

void roadRoutesCollectBB(tRoadInst *road, tRoadBBElem **list, int *n)
{
    for (int i = 0; i < road->RouteSlots.Cap; i++) {
        tRoadRoute *r = road->RouteSlots.Slot[i];
        if (!boxedRoute(r)) continue;
        // n is both the count and the write position, so a caller can go on in a list that already
        // holds junctions and links. With a NULL list the same loop just counts.
        for (int k = 0; k < r->nBBox; k++, ++*n)
            if (list) list[*n] = &static_cast<tRoadBBElem *>(r->bbox)[k];
    }
}

int roadRouteFinishBoxes(tRoadInst *road, int routeObjId)
{
    tRoadRoute *r = roadRouteOf(road, routeObjId);
    return boxedRoute(r) ? buildRouteBoxes(road, r) : 0;
}

namespace {

// Height of a link's reference line (its elevation) under xy; 0 or -1.
int zOnLink(tRoadInst *road, const tRoadLinkRec *l, const double xy[2], double *z)
{
    const tRoadRefLinePriv *line = l->lt ? l->lt->refLine : nullptr;
    if (!line || !line->firstSeg) return -1;
    double st[2];
    const tRoadNodeList &el = l->zp[0].evaluated;
    if (roadRefLineXY2ST(road, line, xy, st, -2, 15, 1e-6, nullptr, nullptr, nullptr, nullptr, nullptr) == 0) {
        // Without elevation nodes the link is taken as level at its start node's height.
        if (el.nElem == 0) {
            *z = l->node[0].z;
            return 0;
        }
        const int i = roadListGetIdDepr(&el, st[0], -1, nullptr);
        if (i >= 0) {
            const tRoadNode1DPriv *n = roadNode1DAt(&el, i);
            // The cubic is local to its node, so s is taken from the node's start. With a = 10, b
            // = 0.02 and no higher terms, 50 m behind the node gives 11.
            const double d = st[0] - n->s;
            *z = ((n->p.d * d + n->p.c) * d + n->p.b) * d + n->p.a;
            return 0;
        }
    }
    // Not placed: the height of the end nearer to xy.
    const double *a = l->node[0].pos, *b = l->node[1].pos;
    if (!a || !b) return -1;
    const bool first = std::hypot(xy[0] - a[0], xy[1] - a[1]) <= std::hypot(xy[0] - b[0], xy[1] - b[1]);
    *z = first ? l->node[0].z : l->node[1].z;
    return 0;
}

int zOnGlobalLine(tRoadInst *road, const tRoadRefLinePriv *line, const double xy[2], double *z)
{
    if (!line->firstSeg) return -1;
    double st[2];
    if (roadRefLineXY2ST(road, line, xy, st, -2, 15, 1e-6, nullptr, nullptr, nullptr, nullptr, nullptr) == 0 &&
        roadRefLineCalcZ(road, line, st, z, nullptr, nullptr) == 0)
        return 0;
    // When the point cannot be placed on the line or has no height there, the nearer end supplies
    // one, so this fails only for a line without segments.
    const bool first = std::hypot(xy[0] - line->start[0], xy[1] - line->start[1]) <=
                       std::hypot(xy[0] - line->end[0], xy[1] - line->end[1]);
    *z = first ? line->start[2] : line->end[2];
    return 0;
}

bool inBoxXY(const double *b, const double xy[2])
{
    return xy[0] - b[0] >= -Eps && b[3] - xy[0] >= -Eps && xy[1] - b[1] >= -Eps && b[4] - xy[1] >= -Eps;
}

double d2ToCentre(const double *b, const double xy[2])
{
    // The distance goes to the box's centre, not to its edge, and stays squared. A long link
    // passing close by can therefore lose to a short one whose centre is nearer.
    const double cx = 0.5 * (b[0] + b[3]) - xy[0], cy = 0.5 * (b[1] + b[4]) - xy[1];
    return cx * cx + cy * cy;
}

} // namespace

double RoadGetZForXY(tRoadInst *road, const double xy[2])
{
    if (!road || roadHasNo3DObjects(road)) return 0;
    auto same = [&](const double *p) { return p && std::fabs(p[0] - xy[0]) <= Eps && std::fabs(p[1] - xy[1]) <= Eps; };
    // The sources are tried from exact to rough: positions that coincide with a node or line end,
    // junction centres, the terrain of a scene, lines whose box holds the point, and last the
    // nearest line. The order decides the result where several apply.
    for (int i = 0; i < road->LinkSlots.Cap; i++)
        if (const tRoadLinkRec *l = road->LinkSlots.Slot[i])
            for (const tRoadLinkNode &n : l->node)
                if (same(n.pos)) return n.z;
    for (int i = 0; i < road->GlobalRefLineSlots.Cap; i++)
        if (const tRoadRefLinePriv *g = road->GlobalRefLineSlots.Slot[i]) {
            if (same(g->start)) return g->start[2];
            if (same(g->end)) return g->end[2];
        }
    double z;
    if (roadJunctionsCentreZAt(road, xy, &z) == 0) return z;
    if (road->Scene && roadGetTerrainZ && roadGetTerrainZ(road, xy[0], xy[1], &z, nullptr) == 0) return z;
    const tRoadLinkRec *nearLink = nullptr;
    const tRoadRefLinePriv *nearLine = nullptr;
    // The limit is a squared distance, so lines whose box centre is more than about 31.6 km away
    // are not considered.
    double best = 1e9;
    for (int i = 0; i < road->LinkSlots.Cap; i++) {
        const tRoadLinkRec *l = road->LinkSlots.Slot[i];
        if (!l) continue;
        // The first link in slot order whose box holds the point and yields a height wins, even if
        // a later one lies closer. A link that holds the point but yields none is not a candidate
        // for the nearest either.
        if (inBoxXY(l->bbox, xy)) {
            if (zOnLink(road, l, xy, &z) == 0) return z;
        } else if (const double d = d2ToCentre(l->bbox, xy); best - d > Eps) {
            best = d, nearLink = l;
        }
    }
    for (int i = 0; i < road->GlobalRefLineSlots.Cap; i++) {
        const tRoadRefLinePriv *g = road->GlobalRefLineSlots.Slot[i];
        if (!g) continue;
        if (inBoxXY(g->bbOverall, xy)) {
            if (zOnGlobalLine(road, g, xy, &z) == 0) return z;
        } else if (const double d = d2ToCentre(g->bbOverall, xy); best - d > Eps) {
            // A global line nearer than the best link replaces it, so at most one of the two
            // pointers is set after both loops.
            best = d, nearLine = g, nearLink = nullptr;
        }
    }
    if (nearLink && zOnLink(road, nearLink, xy, &z) == 0) return z;
    if (nearLine && zOnGlobalLine(road, nearLine, xy, &z) == 0) return z;
    // The last resort is the nearest junction centre, and without one the height is 0, which a
    // caller cannot tell from a real height of 0.
    return roadJunctionsNearestCentreZ(road, xy, &z) == 0 ? z : 0;
}
