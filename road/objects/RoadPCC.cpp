// Parametric cubic curves: records, the road's curve table, curves from track lists, their
// index, deletion and the point queries, and the build of the lane-topology kinds. Built on
// request (not per cycle); the point queries allocate nothing.
#include "road/objects/RoadPCC.h"

#include "road/core/Road.h"
#include "road/core/RoadError.h"
#include "road/core/RoadKind.h"
#include "road/core/RoadObject.h"
#include "road/geometry/RoadPolyline.h"
#include "road/network/RoadLane.h"
#include "road/network/RoadJunction.h"
#include "road/network/RoadJunctionLink.h"
#include "road/network/RoadLink.h"
#include "road/network/RoadLanePath.h"
#include "road/network/RoadPath.h"
#include "road/network/RoadLaneTopology.h"
#include "road/objects/RoadTrack.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <unordered_map>
#include <vector>

namespace {

constexpr double Eps = 1e-9;

// A curve: the public record first (the table holds pointers to it), then the look-up.
struct Curve {
    tRoadPCC pub;
    int slot;
    int nIdx;         // entries of idx
    tRoadPCP **idx;   // pieces in s order
};
static_assert(offsetof(Curve, pub) == 0);

Curve *priv(const tRoadPCC *c)
{
    return reinterpret_cast<Curve *>(const_cast<tRoadPCC *>(c));
}

tRoadCubicPoly poly(const double c[4])
{
    return {c[0], c[1], c[2], c[3]};
}

double calc(const double c[4], double u)
{
    return c[0] + u * (c[1] + u * (c[2] + u * c[3]));
}

double deriv(const double c[4], double u)
{
    return c[1] + u * (2 * c[2] + u * 3 * c[3]);
}

bool addOnce(int *n, tRoadPCC ***arr, tRoadPCC *c)
{
    for (int i = 0; i < *n; i++)
        if ((*arr)[i] == c) return true;
    void *a = std::realloc(*arr, sizeof(tRoadPCC *) * (*n + 1));
    if (!a) return false;
    *arr = static_cast<tRoadPCC **>(a);
    (*arr)[(*n)++] = c;
    return true;
}

int addCurve(tRoadInst *road)
{
    Curve *c = static_cast<Curve *>(std::calloc(1, sizeof(Curve)));
    if (!c) return -1;
    const int id = roadAddObject(road, -1, ROAD_OT_PCC, &c->pub, -1);
    if (id < 0) return std::free(c), -1;
    const int slot = roadSlotsAdd(road->PCCSlots, &c->pub);
    if (slot < 0) {
        const int valid = road->Valid;
        roadDeleteObject(road, id);
        road->Valid = valid;
        std::free(c);
        return -1;
    }
    c->slot = slot;
    c->pub.id = id;
    return id;
}

void freePieces(tRoadPCC *c)
{
    // A ring is opened first so that the walk ends.
    if (c->first && c->first->prev) c->first->prev->next = nullptr;
    for (tRoadPCP *p = c->first; p;) {
        tRoadPCP *n = p->next;
        std::free(p);
        p = n;
    }
    c->first = c->last = nullptr;
}

void deleteCurve(tRoadInst *road, tRoadPCC *c)
{
    if (!c) return;
    Curve *pc = priv(c);
    freePieces(c);
    std::free(pc->idx);
    std::free(c->pre);
    std::free(c->suc);
    const int valid = road->Valid;
    roadDeleteObject(road, c->id);
    road->Valid = valid;
    roadSlotsRemove(road->PCCSlots, c, pc->slot);
    std::free(pc);
}

// Appends the pieces of one list, its arc lengths shifted by the list's chain offset.
int addPieces(const tRoadTrjList *list, tRoadPCC *c)
{
    for (int k = 0; k < list->nTrj; k++) {
        const tRoadTrj &t = list->trj[k];
        for (int i = 0; i + 1 < t.nPieces; i++) {
            const tRoadTrjPiece &q = t.pieces[i];
            tRoadPCP *p = static_cast<tRoadPCP *>(std::calloc(1, sizeof(tRoadPCP)));
            if (!p) return -1;
            p->sourceId = list->ownerId;
            p->curve = &c->id;
            const tRoadCubicPoly *src[3] = {&q.x, &q.y, &q.z};
            double *dst[3] = {p->x, p->y, p->z};
            for (int j = 0; j < 3; j++)
                dst[j][0] = src[j]->a, dst[j][1] = src[j]->b, dst[j][2] = src[j]->c, dst[j][3] = src[j]->d;
            p->length = q.length;
            p->start = t.offset + list->chainOffset + q.start;
            c->length += q.length;
            p->prev = c->last;
            if (c->last) c->last->next = p;
            if (!c->first) c->first = p;
            c->last = p;
        }
    }
    return 0;
}

// The piece index and the boxes and spheres of the pieces and the curve.
int indexCurve(tRoadPCC *c)
{
    Curve *pc = priv(c);
    int n = 0;
    for (const tRoadPCP *p = c->first; p; p = p == c->last ? nullptr : p->next) n++;
    std::free(pc->idx);
    pc->idx = n ? static_cast<tRoadPCP **>(std::malloc(sizeof(tRoadPCP *) * n)) : nullptr;
    if (n && !pc->idx) return pc->nIdx = 0, -1;
    pc->nIdx = n;
    for (int j = 0; j < 3; j++) c->bbox[j] = 1e9, c->bbox[3 + j] = -1e9;
    int i = 0;
    for (tRoadPCP *p = c->first; p; p = p == c->last ? nullptr : p->next) {
        const double *cf[3] = {p->x, p->y, p->z};
        double h2 = 0;
        for (int j = 0; j < 3; j++) {
            const tRoadCubicPoly q = poly(cf[j]);
            RoadGetCubicPolynomExtrema(p->length, &q, &p->ext[j], &p->ext[3 + j]);
            p->sphere[j] = 0.5 * (p->ext[j] + p->ext[3 + j]);
            const double h = 0.5 * (p->ext[3 + j] - p->ext[j]);
            h2 += h * h;
            if (p->ext[j] < c->bbox[j] - Eps) c->bbox[j] = p->ext[j];
            if (p->ext[3 + j] > c->bbox[3 + j] + Eps) c->bbox[3 + j] = p->ext[3 + j];
        }
        p->sphere[3] = std::sqrt(h2);
        pc->idx[i++] = p;
    }
    if (n == 0) {
        for (double &v : c->sphereCentre) v = 0;
        c->sphereRadius = 1732050807.5688772; // the initial box's half diagonal
        return 0;
    }
    double h2 = 0;
    for (int j = 0; j < 3; j++) {
        c->sphereCentre[j] = 0.5 * (c->bbox[j] + c->bbox[3 + j]);
        const double h = 0.5 * (c->bbox[3 + j] - c->bbox[j]);
        h2 += h * h;
    }
    c->sphereRadius = std::sqrt(h2);
    return 0;
}

// The curve of id and the piece at s with u within it; NULL when none (an invalid id logged).
const tRoadPCP *pieceAt(tRoadInst *road, int id, double s, double *u, const tRoadPCC **curve)
{
    if (roadCheckObjId(road, "getting parametric cubic curve", id, ROAD_OT_PCC) != 0) return nullptr;
    const tRoadObjEntry *e = roadGetObjEntry(road, id);
    const tRoadPCC *c = static_cast<const tRoadPCC *>(e->Record);
    if (curve) *curve = c;
    const Curve *pc = priv(c);
    if (s < -Eps || s > c->length + Eps || pc->nIdx == 0) return nullptr;
    const tRoadPCP *p = nullptr;
    const tRoadPCP *last = pc->idx[pc->nIdx - 1];
    if (std::fabs(s) <= Eps) {
        p = pc->idx[0];
    } else if (std::fabs(s - (last->start + last->length)) <= Eps) {
        p = last;
    } else {
        int lo = 0, hi = pc->nIdx - 1;
        while (lo <= hi) {
            const int mid = (lo + hi) / 2;
            const tRoadPCP *q = pc->idx[mid];
            if (s >= q->start - Eps && s < q->start + q->length - Eps) {
                p = q;
                break;
            }
            if (q->start > s + Eps) hi = mid - 1;
            else lo = mid + 1;
        }
    }
    if (!p) return nullptr;
    *u = s - p->start;
    return p;
}

const tRoadPCC **collect(tRoadInst *road, int kinds, int *n)
{
    const auto &t = road->PCCSlots;
    if (t.n == 0) return nullptr;
    int m = 0;
    for (int i = 0; i < t.Cap; i++)
        if (t.Slot[i] && (t.Slot[i]->kind & kinds)) m++;
    *n = m;
    if (m == 0) return nullptr;
    const tRoadPCC **a = static_cast<const tRoadPCC **>(std::malloc(sizeof(tRoadPCC *) * m));
    if (!a) return nullptr;
    m = 0;
    for (int i = 0; i < t.Cap; i++)
        if (t.Slot[i] && (t.Slot[i]->kind & kinds)) a[m++] = t.Slot[i];
    return a;
}

// Curves built per source object (lane section, lane, lane path), in the order built; the
// neighbour search reads it. Lives for one kind's build.
using SourceTable = std::unordered_map<int, std::vector<int>>;

tRoadPCC *curveOf(tRoadInst *road, int id)
{
    const tRoadObjEntry *e = roadGetObjEntry(road, id);
    return e && e->Type == ROAD_OT_PCC ? static_cast<tRoadPCC *>(e->Record) : nullptr;
}

// One curve from a built list under the source's entry.
void record(tRoadInst *road, int rc, tRoadTrjList **list, int withZ, int kind, int source, SourceTable &table)
{
    if (rc == 0 && *list && (*list)->nTrj > 0) {
        const int id = roadPCCAddFromTrackList(road, *list, withZ, kind);
        if (id >= 0) table[source].push_back(id);
    }
    roadDeleteTrajectoryList(road, list);
}

bool forwards(tRoadInst *road, const tRoadLanePriv *lane)
{
    const tRoadPath *p = lane->lanePathId >= 0 ? RoadGetRoadPathByObjId(road, lane->lanePathId) : nullptr;
    return !p || p->dirOnRef == 1;
}

// The curves of one kind of one lane topology: per lane section its centre line (kind 2); the
// outer border of every lane but the roadside ones in the direction of travel, the innermost
// lane of a side adding the centre line (kind 4); every lane's path (kind 16).
void topologyCurves(tRoadInst *road, const tRoadLaneTopology *lt, int kind, int withZ, SourceTable &table)
{
    for (const tRoadLaneSectionPriv *ls = lt->first; ls; ls = ls->next) {
        const double s0 = ls->s, s1 = ls->s + ls->length;
        tRoadTrjList *list = nullptr;
        if (kind == ROAD_PCC_CENTERLINE) {
            record(road, roadCreateLSTrajectory(road, ls->objId, s0, s1, 0.5, withZ, 1, &list), &list, withZ, kind,
                   ls->objId, table);
            continue;
        }
        for (int side = 0; side < 2; side++)
            for (int j = 0; j < ls->nLanes[side]; j++) {
                const tRoadLanePriv *lane = ls->lanes[side][j];
                if (kind == ROAD_PCC_PATH) {
                    if (lane->lanePathId < 0) continue;
                    const int rc = roadCreatePathTrajectory(road, lane->lanePathId, s0, s1, 0.5, withZ, &list);
                    record(road, rc, &list, withZ, kind, lane->lanePathId, table);
                    continue;
                }
                if (lane->kind == ROAD_LANE_ROADSIDE) continue;
                int rc = roadCreateLaneBorderTrajectory(road, lane->objId, s0, s1, 0.5, withZ, 1, &list);
                record(road, rc, &list, withZ, kind, lane->objId, table);
                if (lane->index == 0) {
                    rc = roadCreateLSTrajectory(road, ls->objId, s0, s1, 0.5, withZ, forwards(road, lane) ? 1 : 0,
                                                &list);
                    record(road, rc, &list, withZ, kind, lane->objId, table);
                }
            }
    }
}

// ---- neighbour lists ----

bool meet(const double a[3], const double b[3])
{
    return std::fabs(a[0] - b[0]) <= 1e-3 && std::fabs(a[1] - b[1]) <= 1e-3 && std::fabs(a[2] - b[2]) <= 1e-3;
}

void startTangent(const tRoadPCC *c, double t[2])
{
    t[0] = c->first->x[1], t[1] = c->first->y[1];
}

void endTangent(const tRoadPCC *c, double t[2])
{
    t[0] = deriv(c->last->x, c->last->length), t[1] = deriv(c->last->y, c->last->length);
}

double dot(const double a[2], const double b[2])
{
    return a[0] * b[0] + a[1] * b[1];
}

const std::vector<int> *entryOf(const SourceTable &table, int source)
{
    const auto it = table.find(source);
    return it == table.end() ? nullptr : &it->second;
}

// Directed: D continues C where C's end meets D's start.
void directed(tRoadInst *road, tRoadPCC *c, const std::vector<int> *row, int skip)
{
    for (size_t i = 0; row && i < row->size(); i++) {
        if ((int)i == skip) continue;
        tRoadPCC *d = curveOf(road, (*row)[i]);
        if (d && meet(c->endPoint, d->startPoint)) {
            addOnce(&c->nSuc, &c->suc, d);
            addOnce(&d->nPre, &d->pre, c);
        }
    }
}

// Undirected: D follows C at C's end (either way round), precedes it at its start.
void undirected(tRoadInst *road, tRoadPCC *c, const std::vector<int> *row, int skip)
{
    double cs[2], ce[2], ds[2], de[2];
    startTangent(c, cs);
    endTangent(c, ce);
    for (size_t i = 0; row && i < row->size(); i++) {
        if ((int)i == skip) continue;
        tRoadPCC *d = curveOf(road, (*row)[i]);
        if (!d) continue;
        startTangent(d, ds);
        endTangent(d, de);
        if ((meet(c->endPoint, d->startPoint) && dot(ce, ds) > 0) || (meet(c->endPoint, d->endPoint) && dot(ce, de) < 0))
            addOnce(&c->nSuc, &c->suc, d);
        if ((meet(c->startPoint, d->startPoint) && dot(cs, ds) < 0) || (meet(c->startPoint, d->endPoint) && dot(de, cs) > 0))
            addOnce(&c->nPre, &c->pre, d);
    }
}

// A centre line at the end (atEnd 1) or start of its lane topology against the lane sections
// of the topologies connected there: the near end of the topology itself or of a single
// section, else both ends (the way round is not known).
void acrossEnd(tRoadInst *road, const tRoadLaneTopology *lt, int atEnd, tRoadPCC *c, const SourceTable &table)
{
    tRoadLaneTopology **list = nullptr;
    const int n = roadLaneTopologyGetConnectedList(road, atEnd, lt, &list);
    for (int k = 0; k < n; k++) {
        const tRoadLaneTopology *u = list[k];
        if (!u || !u->first) continue;
        const tRoadLaneSectionPriv *nearEnd = atEnd ? u->first : u->last;
        if (u == lt || u->nLS == 1) {
            undirected(road, c, entryOf(table, nearEnd->objId), -1);
        } else {
            undirected(road, c, entryOf(table, u->first->objId), -1);
            undirected(road, c, entryOf(table, u->last->objId), -1);
        }
    }
    std::free(list);
}

// Directed tests against the lanes of one side of a lane section.
void againstLanes(tRoadInst *road, tRoadPCC *c, const tRoadLaneSectionPriv *ls, int side, const SourceTable &table)
{
    for (int k = 0; ls && side >= 0 && side < 2 && k < ls->nLanes[side]; k++)
        directed(road, c, entryOf(table, ls->lanes[side][k]->objId), -1);
}

// A lane boundary leaving its lane topology at its end (atEnd 1) or start: from a link into
// the junction links that begin or end at the node's arm, from a junction link onto the link at
// its arm. A lane side turns over where both lines meet the arm with the same kind of end.
// Direct and Virtual junctions are not crossed here.
void boundaryAcrossEnd(tRoadInst *road, const tRoadLaneTopology *lt, int atEnd, int side, tRoadPCC *c,
                       const SourceTable &table)
{
    if (lt->link) {
        const tRoadLinkNode &node = lt->link->node[atEnd];
        const tRoadJunctionPriv *j = node.juncId >= 0 ? roadJunctionOf(road, node.juncId) : nullptr;
        if (!j || j->type == RJT_Direct || j->type == RJT_Virtual) return;
        for (int k = 0; k < j->nJuncLinks; k++) {
            const tRoadJunctionLinkPriv *jl = j->juncLinks[k];
            if (!jl || !jl->laneTopology) continue;
            const bool atStart = jl->startArmId == node.armId, atItsEnd = jl->endArmId == node.armId;
            if (!atStart && !atItsEnd) continue;
            const bool sameEnd = atItsEnd == (atEnd == 1);
            const tRoadLaneSectionPriv *ls = atStart ? jl->laneTopology->first : jl->laneTopology->last;
            againstLanes(road, c, ls, sameEnd ? 1 - side : side, table);
        }
        return;
    }
    const tRoadJunctionLinkPriv *jl = roadJunctionLinkOf(road, lt->ownerId);
    const tRoadJunctionPriv *j = jl ? roadJunctionOf(road, jl->juncObjId) : nullptr;
    if (!j || j->type == RJT_Virtual) return;
    const int armId = atEnd ? jl->endArmId : jl->startArmId;
    const tRoadLaneTopology *q = roadLaneTopologyGet(road, atEnd ? jl->endLinkId : jl->startLinkId, nullptr, nullptr);
    if (!q || !q->link) return;
    const bool qAtEnd = q->link->node[1].armId == armId;
    const int cSide = atEnd ? 1 - side : side, eSide = atEnd ? side : 1 - side;
    if (qAtEnd) againstLanes(road, c, q->last, cSide, table);
    else againstLanes(road, c, q->first, eSide, table);
}

// The neighbours within one lane topology: centre lines with the previous and next lane
// section, lane boundaries with the lanes of the next lane section on their side in the
// direction of travel, paths with their successor paths; and the other curves of the same
// source.
void topologyNeighbours(tRoadInst *road, const tRoadLaneTopology *lt, int kind, const SourceTable &table)
{
    for (const tRoadLaneSectionPriv *ls = lt->first; ls; ls = ls->next) {
        if (kind == ROAD_PCC_CENTERLINE) {
            const std::vector<int> *own = entryOf(table, ls->objId);
            for (size_t i = 0; own && i < own->size(); i++) {
                tRoadPCC *c = curveOf(road, (*own)[i]);
                if (!c) continue;
                if (ls->next) undirected(road, c, entryOf(table, ls->next->objId), -1);
                else acrossEnd(road, lt, 1, c, table);
                if (ls->prev) undirected(road, c, entryOf(table, ls->prev->objId), -1);
                else acrossEnd(road, lt, 0, c, table);
                undirected(road, c, own, (int)i);
            }
            continue;
        }
        for (int side = 0; side < 2; side++)
            for (int j = 0; j < ls->nLanes[side]; j++) {
                const tRoadLanePriv *lane = ls->lanes[side][j];
                const int source = kind == ROAD_PCC_PATH ? lane->lanePathId : lane->objId;
                const std::vector<int> *own = source >= 0 ? entryOf(table, source) : nullptr;
                for (size_t i = 0; own && i < own->size(); i++) {
                    tRoadPCC *c = curveOf(road, (*own)[i]);
                    if (!c) continue;
                    if (kind == ROAD_PCC_PATH) {
                        const tRoadPath *p = RoadGetRoadPathByObjId(road, source);
                        for (int k = 0; p && k < p->outList.count; k++)
                            directed(road, c, entryOf(table, p->outList.entries[k].path->objId), -1);
                    } else {
                        const bool fwd = forwards(road, lane);
                        const tRoadLaneSectionPriv *n = fwd ? ls->next : ls->prev;
                        for (int k = 0; n && k < n->nLanes[side]; k++)
                            directed(road, c, entryOf(table, n->lanes[side][k]->objId), -1);
                        if (!n) boundaryAcrossEnd(road, lt, fwd ? 1 : 0, side, c, table);
                    }
                    directed(road, c, own, (int)i);
                }
            }
    }
}

// ---- joining ----

void replaceIn(int n, tRoadPCC **arr, const tRoadPCC *from, tRoadPCC *to)
{
    for (int i = 0; i < n; i++)
        if (arr[i] == from) arr[i] = to;
}

void removeFrom(int *n, tRoadPCC **arr, const tRoadPCC *c)
{
    for (int i = 0; i < *n; i++)
        if (arr[i] == c) {
            arr[i] = arr[--*n];
            return;
        }
}

// D appended to C: its successors become C's, its pieces C's, and D goes.
void join(tRoadInst *road, tRoadPCC *c, tRoadPCC *d, bool fixSuccessorLists)
{
    removeFrom(&c->nSuc, c->suc, d);
    for (int i = 0; i < d->nSuc; i++) {
        tRoadPCC *x = d->suc[i];
        if (x == d) x = c; // a ring closing through D
        addOnce(&c->nSuc, &c->suc, x);
        replaceIn(x->nPre, x->pre, d, c);
        if (fixSuccessorLists) replaceIn(x->nSuc, x->suc, d, c);
    }
    c->last->next = d->first;
    d->first->prev = c->last;
    for (tRoadPCP *p = d->first, *q = c->last; p; q = p, p = p == d->last ? nullptr : p->next) {
        p->curve = &c->id;
        p->start = q->start + q->length;
    }
    c->last = d->last;
    c->last->next = nullptr;
    c->length = c->last->start + c->last->length;
    c->endPoint[0] = calc(c->last->x, c->last->length);
    c->endPoint[1] = calc(c->last->y, c->last->length);
    c->endPoint[2] = calc(c->last->z, c->last->length);
    d->first = d->last = nullptr; // the pieces are C's now
    deleteCurve(road, d);
}

// Curves of the kind with one successor that has them as its one predecessor become one.
void joinKind(tRoadInst *road, int kind)
{
    std::vector<tRoadPCC *> cs;
    const auto &t = road->PCCSlots;
    for (int i = 0; i < t.Cap; i++)
        if (t.Slot[i] && t.Slot[i]->kind == kind) cs.push_back(t.Slot[i]);
    const bool centre = kind == ROAD_PCC_CENTERLINE;
    for (size_t i = 0; i < cs.size(); i++) {
        tRoadPCC *c = cs[i];
        for (bool joined = true; joined;) {
            joined = false;
            for (size_t j = 0; j < cs.size(); j++) {
                tRoadPCC *d = cs[j];
                if (d == c || c->nSuc != 1 || c->suc[0] != d || d->nPre != 1 || d->pre[0] != c) continue;
                if (centre && !meet(c->endPoint, d->startPoint)) continue;
                join(road, c, d, centre);
                cs.erase(cs.begin() + j);
                if (j < i) i--;
                joined = true;
                break;
            }
        }
    }
    // A curve that comes back to its own start is closed.
    for (tRoadPCC *c : cs) {
        bool self = false;
        for (int k = 0; k < c->nSuc; k++) self |= c->suc[k] == c;
        bool selfPre = false;
        for (int k = 0; k < c->nPre; k++) selfPre |= c->pre[k] == c;
        if (self && selfPre && meet(c->startPoint, c->endPoint) && c->first)
            c->last->next = c->first, c->first->prev = c->last;
    }
}

// The lane-topology kinds of every link: curves, neighbours, joining, then the index.
void lineKind(tRoadInst *road, int kind, int withZ)
{
    // Links in table order, then every junction's junction links in their order.
    std::vector<const tRoadLaneTopology *> lts;
    const auto &links = road->LinkSlots;
    for (int i = 0; i < links.Cap; i++)
        if (links.Slot[i] && links.Slot[i]->lt) lts.push_back(links.Slot[i]->lt);
    const auto &juncs = road->JuncSlots;
    for (int i = 0; i < juncs.Cap; i++)
        for (int k = 0; juncs.Slot[i] && k < juncs.Slot[i]->nJuncLinks; k++) {
            const tRoadJunctionLinkPriv *jl = juncs.Slot[i]->juncLinks[k];
            if (jl && jl->laneTopology) lts.push_back(jl->laneTopology);
        }
    SourceTable table;
    for (const tRoadLaneTopology *lt : lts) topologyCurves(road, lt, kind, withZ, table);
    for (const tRoadLaneTopology *lt : lts) topologyNeighbours(road, lt, kind, table);
    if (kind == ROAD_PCC_PATH) {
        // Each piece carries its path's traffic weight.
        for (const auto &[source, ids] : table) {
            const tRoadPath *p = RoadGetRoadPathByObjId(road, source);
            for (int id : ids) {
                tRoadPCC *c = curveOf(road, id);
                for (tRoadPCP *q = c ? c->first : nullptr; q && p; q = q == c->last ? nullptr : q->next)
                    q->sourceValue = p->trfWeight;
            }
        }
    }
    joinKind(road, kind);
    const auto &t = road->PCCSlots;
    for (int i = 0; i < t.Cap; i++)
        if (t.Slot[i] && t.Slot[i]->kind == kind) indexCurve(t.Slot[i]);
}

// ---- road boundaries ----

// The outermost lane of side that is not a roadside lane, -1 none.
int outerLane(tRoadInst *road, int lsId, int side)
{
    int *lanes = nullptr;
    const int n = RoadGetLaneObjIds(road, lsId, side, &lanes);
    int id = -1;
    for (int j = n - 1; j >= 0 && id < 0; j--)
        if (RoadGetLaneType(road, lanes[j]) != ROAD_LANE_ROADSIDE) id = lanes[j];
    std::free(lanes);
    return id;
}

// The boundary lists of one side of a link between sFrom and sTo, in walking order: along s on
// the right side, against it (each list reversed) on the left; first and last the run's ends.
void boundaryOfLinkSection(tRoadInst *road, const tRoadLinkRec *link, double sFrom, double sTo, int side, int withZ,
                           tRoadTrjList **first, tRoadTrjList **last)
{
    *first = *last = nullptr;
    const tRoadLaneTopology *lt = link->lt;
    if (!lt) return;
    for (const tRoadLaneSectionPriv *ls = lt->first; ls; ls = ls->next) {
        if (ls->s >= sTo - Eps || ls->s + ls->length <= sFrom + Eps) continue;
        tRoadTrjList *list = nullptr;
        const int lane = outerLane(road, ls->objId, side);
        int rc = -1;
        if (lane >= 0) {
            rc = roadCreateLaneBorderTrajectory(road, lane, sFrom, sTo, 0.5, withZ, 0, &list);
        } else {
            // No drivable lane on this side: the edge is the centre line, owned by the other
            // side's outermost lane where there is one.
            rc = roadCreateLSTrajectory(road, ls->objId, sFrom, sTo, 0.5, withZ, 1, &list);
            const int other = outerLane(road, ls->objId, 1 - side);
            if (rc == 0 && list && other >= 0) list->ownerId = other;
        }
        if (rc != 0 || !list || list->nTrj == 0) {
            roadDeleteTrajectoryList(road, &list);
            continue;
        }
        if (side == ROAD_SIDE_RIGHT) {
            list->prev = *last;
            if (*last) (*last)->next = list;
            else *first = list;
            *last = list;
        } else {
            tRoadTrjList *rev = static_cast<tRoadTrjList *>(std::calloc(1, sizeof(tRoadTrjList)));
            if (!rev || roadReverseTrjList(list, rev) != 0) {
                if (rev) roadFreeTrajectoryList(rev), std::free(rev);
                roadDeleteTrajectoryList(road, &list);
                continue;
            }
            roadDeleteTrajectoryList(road, &list);
            rev->next = *first;
            if (*first) (*first)->prev = rev;
            else *last = rev;
            *first = rev;
        }
    }
}

void freeRun(tRoadInst *road, tRoadTrjList *first)
{
    while (first) {
        tRoadTrjList *n = first->next;
        first->prev = first->next = nullptr;
        roadDeleteTrajectoryList(road, &first);
        first = n;
    }
}

// The ring round a link whose two nodes end the road (no junction, no virtual junction): the
// left side from the end back to the start, the right side from the start to the end, turning
// onto the other side at each end. Links at junctions are not walked here.
void linkBoundary(tRoadInst *road, const tRoadLinkRec *link, int withZ)
{
    if (!link->lt || link->node[0].juncId >= 0 || link->node[1].juncId >= 0 || link->nVirJunc > 0) return;
    const double s0 = link->node[0].s, s1 = link->node[1].s;
    tRoadTrjList *lf = nullptr, *ll = nullptr, *rf = nullptr, *rl = nullptr;
    boundaryOfLinkSection(road, link, s0, s1, ROAD_SIDE_LEFT, withZ, &lf, &ll);
    boundaryOfLinkSection(road, link, s0, s1, ROAD_SIDE_RIGHT, withZ, &rf, &rl);
    tRoadTrjList *first = lf ? lf : rf, *last = rl ? rl : ll;
    if (ll && rf) ll->next = rf, rf->prev = ll;
    if (!first) return;
    // The ring, each list at its arc length within it.
    double offset = 0;
    for (tRoadTrjList *l = first; l; l = l->next) l->chainOffset = offset, offset += l->length;
    last->next = first, first->prev = last;
    roadPCCAddFromTrackList(road, first, withZ, ROAD_PCC_ROADBOUNDARY);
    last->next = nullptr, first->prev = nullptr;
    freeRun(road, first);
}

} // namespace

int roadPCCAddFromTrackList(tRoadInst *road, const tRoadTrjList *list, int withZ, int kind)
{
    if (!list || list->nTrj <= 0) return -1;
    const int id = addCurve(road);
    if (id < 0) return -1;
    tRoadPCC *c = static_cast<tRoadPCC *>(roadGetObjEntry(road, id)->Record);
    c->withZ = withZ;
    c->kind = kind;
    const tRoadTrjList *l = list;
    do {
        int rc = 0;
        if (l->chainId >= 0 && l->orientation == -1) {
            // A list walked against its chain gives its pieces reversed.
            tRoadTrjList rev{};
            rc = roadReverseTrjList(l, &rev);
            if (rc == 0) {
                rev.chainOffset = l->chainOffset;
                rc = addPieces(&rev, c);
            }
            roadFreeTrajectoryList(&rev);
        } else {
            rc = addPieces(l, c);
        }
        if (rc != 0) return deleteCurve(road, c), -1;
        l = l->next;
    } while (l && l != list);
    if (list->prev) {
        // A ring of lists: the curve continues into itself.
        if (!addOnce(&c->nSuc, &c->suc, c) || !addOnce(&c->nPre, &c->pre, c)) return deleteCurve(road, c), -1;
        if (c->first && c->last) c->last->next = c->first, c->first->prev = c->last;
    }
    if (!c->first) return deleteCurve(road, c), -1;
    for (int j = 0; j < 3; j++) {
        const double *cf[3] = {c->first->x, c->first->y, c->first->z};
        const double *cl[3] = {c->last->x, c->last->y, c->last->z};
        c->startPoint[j] = cf[j][0];
        c->endPoint[j] = calc(cl[j], c->last->length);
    }
    if (indexCurve(c) != 0) return deleteCurve(road, c), -1;
    return id;
}

void roadDeletePCCsByType(tRoadInst *road, int kinds)
{
    auto &t = road->PCCSlots;
    for (int i = 0; i < t.Cap; i++)
        if (t.Slot[i] && (t.Slot[i]->kind & kinds)) deleteCurve(road, t.Slot[i]);
}

void roadDeletePCCsAll(tRoadInst *road)
{
    auto &t = road->PCCSlots;
    for (int i = 0; i < t.Cap; i++)
        if (t.Slot[i]) deleteCurve(road, t.Slot[i]);
    roadSlotsFree(t);
}

int RoadPCCCreate(tRoadInst *road, int kinds, int withZ)
{
    if (!road || (road->Mode & ROAD_MODE_EDIT)) return -1;
    roadDeletePCCsByType(road, kinds);
    for (int kind : {ROAD_PCC_CENTERLINE, ROAD_PCC_LANEBOUNDARY})
        if (kinds & kind) lineKind(road, kind, withZ);
    const auto &links = road->LinkSlots;
    if (kinds & ROAD_PCC_ROADBOUNDARY)
        for (int i = 0; i < links.Cap; i++)
            if (links.Slot[i]) linkBoundary(road, links.Slot[i], withZ);
    if (kinds & ROAD_PCC_PATH) lineKind(road, ROAD_PCC_PATH, withZ);
    return 0;
}

void roadPCCRegisterKind(void)
{
    tRoadKind k{};
    k.DeleteAll = roadDeletePCCsAll;
    roadKindRegisterDefault(ROAD_OT_PCC, &k);
}

const tRoadPCC *RoadPCCGet(tRoadInst *road, int id)
{
    if (roadCheckObjId(road, nullptr, id, ROAD_OT_PCC) != 0) return nullptr;
    return static_cast<const tRoadPCC *>(roadGetObjEntry(road, id)->Record);
}

const tRoadPCC **RoadPCCGetAll(tRoadInst *road, int *n)
{
    return collect(road, ROAD_PCC_ALL, n);
}

const tRoadPCC **RoadPCCGetAllByType(tRoadInst *road, int kinds, int *n)
{
    return collect(road, kinds, n);
}

int RoadPCCGetXYZ(tRoadInst *road, int id, double s, double xyz[3])
{
    double u = 0;
    const tRoadPCC *c = nullptr;
    const tRoadPCP *p = pieceAt(road, id, s, &u, &c);
    if (!p) return -1;
    xyz[0] = calc(p->x, u);
    xyz[1] = calc(p->y, u);
    xyz[2] = c->withZ ? calc(p->z, u) : 0;
    return 0;
}

int RoadPCCGetSUV(tRoadInst *road, int id, double s, double suv[3])
{
    double u = 0;
    const tRoadPCC *c = nullptr;
    const tRoadPCP *p = pieceAt(road, id, s, &u, &c);
    if (!p) return -1;
    double v[3] = {deriv(p->x, u), deriv(p->y, u), c->withZ ? deriv(p->z, u) : 0};
    const double l = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    const double f = l > Eps ? 1 / l : l;
    for (int j = 0; j < 3; j++) suv[j] = v[j] * f;
    return 0;
}

int RoadPCCGetXYCurvature(tRoadInst *road, int id, double s, double *curvature)
{
    double u = 0;
    const tRoadPCP *p = pieceAt(road, id, s, &u, nullptr);
    if (!p) return -1;
    const tRoadCubicPoly x = poly(p->x), y = poly(p->y);
    *curvature = roadGet2DCurvature(&x, &y, u);
    return 0;
}

int RoadPCCGetGradient(tRoadInst *road, int id, double s, double *gradient)
{
    const tRoadPCC *c = RoadPCCGet(road, id);
    if (c && !c->withZ) return *gradient = 0, -1;
    double u = 0;
    const tRoadPCP *p = pieceAt(road, id, s, &u, nullptr);
    if (!p) return -1;
    *gradient = deriv(p->z, u);
    return 0;
}
