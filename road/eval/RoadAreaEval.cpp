// The evaluators of what lies near a position: lane-section pieces in a list of boxes kept in
// four sorted orders, sensor-object boxes and traffic signs in lists sorted by x and by y, and
// their queries by a convex polygon. An evaluator that cannot take a piece, box or sign is not
// made (the caller is told), so that a query never misses what is there. One thread per
// evaluator; built at set-up, the queries allocate nothing and log nothing.
#include "road/eval/RoadAreaEval.h"

#include "road/core/Road.h"
#include "road/core/RoadKind.h"
#include "road/core/RoadList.h"
#include "road/core/RoadMemory.h"
#include "road/geometry/RoadGeometry.h"
#include "road/geometry/RoadRefLine.h"
#include "road/network/RoadJunction.h"
#include "road/network/RoadJunctionLink.h"
#include "road/network/RoadLane.h"
#include "road/network/RoadLaneTopology.h"
#include "road/network/RoadLink.h"
#include "road/objects/RoadSensorObject_Internal.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

const double Eps = 1e-9;

// A section as the evaluator keeps it: the box list's item first.
struct tSection {
    tRoadBBoxItem item;
    tRoadLaneTopologySection pub;
};

// The bounding box of a query's polygon: min x, min y, max x, max y.
struct tRect {
    double lo[2], hi[2];
};
tRect rectOf(const tRoadAreaQuery *q)
{
    tRect r{{1e9, 1e9}, {-1e9, -1e9}};
    for (int i = 0; i < q->nPts; i++)
        for (int a = 0; a < 2; a++) r.lo[a] = std::min(r.lo[a], q->pts[i][a]), r.hi[a] = std::max(r.hi[a], q->pts[i][a]);
    return r;
}

bool inPolygon(const tRoadAreaQuery *q, double x, double y)
{
    const double p[2] = {x, y};
    return roadXYWithin2DPolygon(p, 1, q->nPts, &q->pts[0][0]) != 0;
}

// Whether the segments a-b and c-d cross or touch.
double cross(const double *o, const double *a, const double *b)
{
    return (a[0] - o[0]) * (b[1] - o[1]) - (a[1] - o[1]) * (b[0] - o[0]);
}
bool segmentsMeet(const double *a, const double *b, const double *c, const double *d)
{
    const double d1 = cross(c, d, a), d2 = cross(c, d, b), d3 = cross(a, b, c), d4 = cross(a, b, d);
    if (((d1 > 0 && d2 < 0) || (d1 < 0 && d2 > 0)) && ((d3 > 0 && d4 < 0) || (d3 < 0 && d4 > 0))) return true;
    auto onSeg = [](const double *p, const double *q, const double *r) {
        return std::min(p[0], q[0]) - Eps <= r[0] && r[0] <= std::max(p[0], q[0]) + Eps &&
               std::min(p[1], q[1]) - Eps <= r[1] && r[1] <= std::max(p[1], q[1]) + Eps;
    };
    return (std::fabs(d1) <= Eps && onSeg(c, d, a)) || (std::fabs(d2) <= Eps && onSeg(c, d, b)) ||
           (std::fabs(d3) <= Eps && onSeg(a, b, c)) || (std::fabs(d4) <= Eps && onSeg(a, b, d));
}

// Whether a box (min x, y, z, max x, y, z) meets the polygon whose bounding box is r.
bool boxMeetsPolygon(const tRoadAreaQuery *q, const tRect &r, const double *box)
{
    if (box[0] > r.hi[0] + Eps || box[3] < r.lo[0] - Eps || box[1] > r.hi[1] + Eps || box[4] < r.lo[1] - Eps)
        return false;
    const double c[4][2] = {{box[0], box[1]}, {box[3], box[1]}, {box[3], box[4]}, {box[0], box[4]}};
    for (const auto &k : c)
        if (inPolygon(q, k[0], k[1])) return true;
    if (inPolygon(q, 0.5 * (box[0] + box[3]), 0.5 * (box[1] + box[4]))) return true;
    for (int i = 0; i < 4; i++)
        for (int j = 0; j < q->nPts; j++)
            if (segmentsMeet(c[i], c[(i + 1) % 4], q->pts[j], q->pts[(j + 1) % q->nPts])) return true;
    return box[0] <= r.lo[0] && box[1] <= r.lo[1] && box[3] >= r.hi[0] && box[4] >= r.hi[1];
}

} // namespace

// ---- lane topology ----

struct tRoadLaneTopologyEval {
    tRoadInst *road;
    tRoadBBoxItemList list;
};

namespace {

// Enters the pieces of one lane section; 0, or -4 with the message when one cannot be entered.
int addLaneSection(tRoadInst *road, tRoadLaneTopologyEval *ev, const tRoadLaneTopology *lt,
                   const tRoadLaneSectionPriv *ls, int rootId, int speedType, double pieceLength)
{
    const double L = roadLaneTopologyLength(lt);
    const double s0 = std::clamp(ls->s, 0.0, L), s1 = std::clamp(ls->s + ls->length, 0.0, L);
    const double step = pieceLength > Eps ? pieceLength : s1 - s0;
    for (double a = s0; a < s1 - Eps || (a == s0 && s1 - s0 <= Eps); a += step) {
        const double b = std::min(a + step, s1);
        tRoadBBox box;
        roadResetBB(box);
        for (double s = a;; s += 5) {
            const double at = std::min(s, b);
            for (int border : {ROAD_BORDER_LEFT_RS, ROAD_BORDER_RIGHT_RS}) {
                double xyz[3];
                if (roadLaneTopologyGetBorderXYZ(road, lt->ownerId, at, border, xyz) == 0) roadAddXYZ2BB(box, xyz);
            }
            if (at >= b) break;
        }
        if (box[3] - box[0] <= Eps || box[4] - box[1] <= Eps) {
            if (step <= 0) break;
            continue;
        }
        auto *sec = static_cast<tSection *>(roadMemCalloc(1, sizeof(tSection)));
        if (sec) {
            tRoadLaneTopologySection &p = sec->pub;
            p.rootId = rootId;
            p.refLineId = lt->refLineId;
            p.s = a;
            std::memcpy(p.box, box, sizeof box);
            for (int k = 0; k < 3; k++) p.centre[k] = 0.5 * (box[k] + box[k + 3]);
            p.speedType = speedType;
            for (int side = 0; side < 2; side++) {
                p.nLanes[side] = std::min(ls->nLanes[side], int(ROAD_LTSECTION_MAXLANES));
                for (int i = 0; i < p.nLanes[side]; i++) {
                    const tRoadLanePriv *lane = ls->lanes[side][i];
                    p.lanes[side][i][0] = lane->objId;
                    p.lanes[side][i][1] = lane->lanePathId;
                    p.lanes[side][i][2] = lane->kind;
                    p.lanes[side][i][3] = lane->attr[0];
                }
            }
        }
        if (!sec || roadXYBBoxListAddItem(&ev->list, sec->pub.box, &sec->item) != 0) {
            free(sec);
            return roadLog(road, ROAD_ERR_MEMORY, ROAD_MSG_ERROR,
                           "Creating lane topology evaluator - lane section %h at s=%g could not be entered",
                           ls->objId, a);
        }
        if (step <= 0) break;
    }
    return 0;
}

int addLaneTopology(tRoadInst *road, tRoadLaneTopologyEval *ev, const tRoadLaneTopology *lt, int rootId,
                    int speedType, double pieceLength)
{
    for (const tRoadLaneSectionPriv *ls = lt ? lt->first : nullptr; ls; ls = ls->next)
        if (int rc = addLaneSection(road, ev, lt, ls, rootId, speedType, pieceLength); rc != 0) return rc;
    return 0;
}

} // namespace

tRoadLaneTopologyEval *RoadGetLaneTopologyEval(tRoadInst *road, double pieceLength)
{
    if (!road) return nullptr;
    auto *ev = static_cast<tRoadLaneTopologyEval *>(roadMemCalloc(1, sizeof(tRoadLaneTopologyEval)));
    if (!ev) {
        roadLog(road, ROAD_ERR_MEMORY, ROAD_MSG_ERROR, "Creating lane topology evaluator - out of memory");
        return nullptr;
    }
    ev->road = road;
    int rc = 0;
    for (int i = 0; rc == 0 && i < road->LinkSlots.Cap; i++)
        if (const tRoadLinkRec *l = road->LinkSlots.Slot[i])
            rc = addLaneTopology(road, ev, l->lt, l->objId, l->speedType, pieceLength);
    for (int i = 0; rc == 0 && i < road->JuncSlots.Cap; i++)
        if (const tRoadJunctionRec *j = road->JuncSlots.Slot[i])
            for (int k = 0; rc == 0 && k < j->nJuncLinks; k++)
                if (const tRoadJunctionLinkPriv *jl = j->juncLinks[k])
                    rc = addLaneTopology(road, ev, jl->laneTopology, j->objId, j->speedType, pieceLength);
    if (rc != 0) {
        RoadDeleteLaneTopologyEval(ev);
        return nullptr;
    }
    return ev;
}

void RoadDeleteLaneTopologyEval(tRoadLaneTopologyEval *ev)
{
    if (!ev) return;
    for (int i = 0; i < ev->list.n; i++) free(ev->list.ByMinX[i]);
    roadXYBBoxListFree(&ev->list);
    free(ev);
}

namespace {

// The number of leading entries of an array sorted by v whose value is at most key.
template <class V> int countUpTo(int n, double key, V v)
{
    int lo = 0, hi = n;
    while (lo < hi) {
        const int mid = (lo + hi) / 2;
        if (v(mid) <= key + Eps) lo = mid + 1;
        else hi = mid;
    }
    return lo;
}

} // namespace

int RoadGetLaneTopologySections(const tRoadLaneTopologyEval *ev, const tRoadAreaQuery *q,
                                const tRoadLaneTopologySection **out)
{
    if (!ev || !q || !out || q->nMax < 1 || ev->list.n == 0 || q->nPts < 1) return 0;
    const tRoadBBoxItemList &l = ev->list;
    const tRect r = rectOf(q);
    // Every box that meets the polygon's bounding box lies in each of the four ranges: the boxes
    // starting at or before its far end on x and on y, and those ending at or after its near end.
    const int n = l.n;
    const int nMinX = countUpTo(n, r.hi[0], [&](int k) { return l.ByMinX[k]->BBox[0]; });
    const int nMinY = countUpTo(n, r.hi[1], [&](int k) { return l.ByMinY[k]->BBox[1]; });
    const int nMaxX = n - countUpTo(n, r.lo[0] - 2 * Eps, [&](int k) { return l.ByMaxX[k]->BBox[3]; });
    const int nMaxY = n - countUpTo(n, r.lo[1] - 2 * Eps, [&](int k) { return l.ByMaxY[k]->BBox[4]; });
    tRoadBBoxItem *const *walk = l.ByMinX;
    int from = 0, to = nMinX;
    if (nMinY < to - from) walk = l.ByMinY, from = 0, to = nMinY;
    if (nMaxX < to - from) walk = l.ByMaxX, from = n - nMaxX, to = n;
    if (nMaxY < to - from) walk = l.ByMaxY, from = n - nMaxY, to = n;
    int found = 0;
    for (int i = from; i < to && found < q->nMax; i++) {
        const auto *sec = reinterpret_cast<const tSection *>(walk[i]);
        if (boxMeetsPolygon(q, r, sec->pub.box)) out[found++] = &sec->pub;
    }
    return found;
}

// ---- sensor objects and signs: points sorted by x and y ----

namespace {

// The index range [from, to) of the items of a sorted array whose coordinate lies in [lo, hi].
void rangeOf(void *const *a, int n, int axis, double lo, double hi, int *from, int *to)
{
    auto v = [&](int k) { return static_cast<const double *>(a[k])[axis]; };
    *from = countUpTo(n, lo - 2 * Eps, v);
    *to = countUpTo(n, hi, v);
}

// The items of a point list in the polygon, at most max, into out; their number.
template <class F> int pointsIn(const tRoadXYItemList &l, const tRoadAreaQuery *q, int max, F take)
{
    if (l.n == 0 || q->nPts < 1 || max < 1) return 0;
    const tRect r = rectOf(q);
    int fx, tx, fy, ty;
    rangeOf(l.ByX, l.n, 0, r.lo[0], r.hi[0], &fx, &tx);
    rangeOf(l.ByY, l.n, 1, r.lo[1], r.hi[1], &fy, &ty);
    const bool byX = tx - fx <= ty - fy;
    void *const *a = byX ? l.ByX : l.ByY;
    const int other = byX ? 1 : 0;
    int found = 0;
    for (int i = byX ? fx : fy, end = byX ? tx : ty; i < end && found < max; i++) {
        const double *p = static_cast<const double *>(a[i]);
        if (p[other] < r.lo[other] - Eps || p[other] > r.hi[other] + Eps || !inPolygon(q, p[0], p[1])) continue;
        if (take(a[i])) found++;
    }
    return found;
}

} // namespace

struct tRoadSensorObjEval {
    tRoadInst *road;
    tRoadXYItemList list;
};

namespace {

// Adds the boxes of the valid objects of one item list of a line; 0, or the failing code.
int addItems(tRoadInst *road, tRoadRefLinePriv *line, int listIndex, int (*add)(tRoadInst *, int, tRoadXYItemList *),
             tRoadXYItemList *list)
{
    if (!line || !line->itemLists) return 0;
    const tRoadItemList &items = line->itemLists[listIndex];
    for (int i = 0; i < items.nItems; i++) {
        const int id = items.Item[i]->ObjId;
        if (!roadObjIdIsValid(road, id)) continue;
        if (int rc = add(road, id, list); rc < 0) {
            if (rc != ROAD_ERR_MEMORY) continue; // a part not on a mount has no box
            return roadLog(road, ROAD_ERR_MEMORY, ROAD_MSG_ERROR,
                           "Creating sensor object evaluator - the boxes of object %h could not be entered", id);
        }
    }
    return 0;
}

int addLine(tRoadInst *road, tRoadRefLinePriv *line, int mask, tRoadXYItemList *list)
{
    // Per line: geometry objects, guide posts, tree strips, lights, signs, mounts (barriers join
    // ahead of them with their kind).
    struct {
        int bit, list;
        int (*add)(tRoadInst *, int, tRoadXYItemList *);
    } const kinds[] = {{ROAD_SOEVAL_GEOMETRY, 8, addGeoObj2XYItemList},
                       {ROAD_SOEVAL_GUIDEPOST, 9, addGuidePost2XYItemList},
                       {ROAD_SOEVAL_TREESTRIP, 7, addTreeStripe2XYItemList},
                       {ROAD_SOEVAL_TRFLIGHT, 4, addTrfLight2XYItemList},
                       {ROAD_SOEVAL_TRFSIGN, 3, addTrfSign2XYItemList},
                       {ROAD_SOEVAL_MOUNT, 2, addMount2XYItemList}};
    for (const auto &k : kinds)
        if (mask & k.bit)
            if (int rc = addItems(road, line, k.list, k.add, list); rc != 0) return rc;
    return 0;
}

} // namespace

tRoadSensorObjEval *RoadGetSensorObjEval(tRoadInst *road, int kindMask)
{
    if (!road || kindMask == 0) return nullptr;
    auto *ev = static_cast<tRoadSensorObjEval *>(roadMemCalloc(1, sizeof(tRoadSensorObjEval)));
    if (!ev) {
        roadLog(road, ROAD_ERR_MEMORY, ROAD_MSG_ERROR, "Creating sensor object evaluator - out of memory");
        return nullptr;
    }
    ev->road = road;
    int rc = 0;
    for (int i = 0; rc == 0 && i < road->LinkSlots.Cap; i++)
        if (const tRoadLinkRec *l = road->LinkSlots.Slot[i]; l && l->lt)
            rc = addLine(road, l->lt->refLine, kindMask, &ev->list);
    for (int i = 0; rc == 0 && i < road->JuncSlots.Cap; i++)
        if (const tRoadJunctionRec *j = road->JuncSlots.Slot[i])
            for (int k = 0; rc == 0 && k < j->nJuncLinks; k++)
                if (const tRoadJunctionLinkPriv *jl = j->juncLinks[k]; jl && jl->laneTopology)
                    rc = addLine(road, jl->laneTopology->refLine, kindMask, &ev->list);
    for (int i = 0; rc == 0 && i < road->GlobalRefLineSlots.Cap; i++)
        if (tRoadRefLinePriv *g = road->GlobalRefLineSlots.Slot[i]) rc = addLine(road, g, kindMask, &ev->list);
    if (rc != 0) {
        RoadDeleteSensorObjEval(ev);
        return nullptr;
    }
    return ev;
}

void RoadDeleteSensorObjEval(tRoadSensorObjEval *ev)
{
    if (!ev) return;
    roadSOBoxListFree(&ev->list);
    free(ev);
}

int RoadGetSensorObjs(const tRoadSensorObjEval *ev, const tRoadAreaQuery *q, const tRoadSOBox **out)
{
    if (!ev || !q || !out) return 0;
    int n = 0;
    return pointsIn(ev->list, q, q->nMax, [&](void *item) {
        out[n++] = static_cast<const tRoadSOBox *>(item);
        return true;
    });
}

// ---- traffic signs ----

struct tRoadTrfSignEval {
    tRoadInst *road;
    int nTypes;
    int *types;
    tRoadXYItemList list; // the signs' records (their position first)
};

tRoadTrfSignEval *RoadGetTrfSignEval(tRoadInst *road, void *, int nTypes, const int *typeIds)
{
    if (!road) return nullptr;
    auto *ev = static_cast<tRoadTrfSignEval *>(roadMemCalloc(1, sizeof(tRoadTrfSignEval)));
    bool ok = ev != nullptr;
    if (ok) ev->road = road;
    if (ok && nTypes > 0 && typeIds) {
        ev->types = static_cast<int *>(roadMemAlloc(nTypes, sizeof(int)));
        ok = ev->types != nullptr;
        if (ok) std::memcpy(ev->types, typeIds, nTypes * sizeof(int)), ev->nTypes = nTypes;
    }
    // Every sign of the road's lines; those of other type ids are left out here.
    auto visit = [](void *ctx, void *obj, int type) {
        auto *e = static_cast<tRoadTrfSignEval *>(ctx);
        if (type != ROAD_OT_TRFSIGN || !e->road) return;
        const auto *s = static_cast<const tRoadTrfSignPriv *>(obj);
        if (!roadObjIdIsValid(e->road, s->h.objId)) return;
        bool listed = e->nTypes == 0;
        for (int i = 0; i < e->nTypes && !listed; i++) listed = s->type && s->type->id == e->types[i];
        if (listed && roadXYItemListAddItem(&e->list, s->h.xyz, obj) != 0) e->road = nullptr; // failed
    };
    if (ok && Road_Services.SensorObjects) Road_Services.SensorObjects(road, visit, ev);
    if (!ok || !ev->road) {
        roadLog(road, ROAD_ERR_MEMORY, ROAD_MSG_ERROR, "Creating traffic sign evaluator - a sign could not be entered");
        if (ev) ev->road = road;
        RoadDeleteTrfSignEval(ev);
        return nullptr;
    }
    return ev;
}

void RoadDeleteTrfSignEval(tRoadTrfSignEval *ev)
{
    if (!ev) return;
    roadXYItemListFree(&ev->list);
    free(ev->types);
    free(ev);
}

int RoadGetTrfSigns(const tRoadTrfSignEval *ev, const tRoadAreaQuery *q, double z, tRoadTrfSignNearList *list)
{
    if (!list) return 0;
    list->n = 0;
    if (!ev || !q) return 0;
    const double ref[3] = {q->xy[0], q->xy[1], z};
    pointsIn(ev->list, q, ev->list.n, [&](void *item) {
        addTrfSign2List(ev->road, static_cast<const tRoadSOHead *>(item)->objId, ref, list);
        return true;
    });
    return list->n;
}
