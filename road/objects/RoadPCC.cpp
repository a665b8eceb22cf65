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
#include "road/objects/RoadCTL.h"
#include "road/objects/RoadSensorObject.h"
#include "road/objects/RoadSensorObject_Internal.h"
#include "road/geometry/RoadRefLine.h"

#include <algorithm>
#include <new>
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

// The curves of one kind of one lane section between s0 and s1.
void stretchCurves(tRoadInst *road, const tRoadLaneSectionPriv *ls, double s0, double s1, int kind, int withZ,
                   SourceTable &table)
{
    tRoadTrjList *list = nullptr;
    if (kind == ROAD_PCC_CENTERLINE) {
        record(road, roadCreateLSTrajectory(road, ls->objId, s0, s1, 0.5, withZ, 1, &list), &list, withZ, kind,
               ls->objId, table);
        return;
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

// The s values where the virtual junctions on a link begin and end, sorted, each once.
std::vector<double> virtualCuts(const tRoadLinkRec *link)
{
    std::vector<double> v;
    for (int i = 0; link && i < link->nVirJunc; i++)
        if (const auto *vj = static_cast<const tRoadLinkVirJunc *>(link->virJunc[i]))
            v.push_back(vj->sStart), v.push_back(vj->sEnd);
    std::sort(v.begin(), v.end());
    std::vector<double> once;
    for (double x : v)
        if (once.empty() || x > once.back() + Eps) once.push_back(x);
    return once;
}

// The curves of one kind of one lane topology, per lane section and per stretch between the
// places where virtual junctions attach to a link: a centre line (kind 2); the outer border of
// every lane but the roadside ones in the direction of travel, the innermost lane of a side
// adding the centre line (kind 4); every lane's path (kind 16).
void topologyCurves(tRoadInst *road, const tRoadLaneTopology *lt, int kind, int withZ, SourceTable &table)
{
    const std::vector<double> cuts = virtualCuts(lt->link);
    // A link's own part lies between its nodes; a junction link's is its whole line.
    const double sFrom = lt->link ? lt->link->node[0].s : 0;
    const double sTo = lt->link ? lt->link->node[1].s : roadLaneTopologyLength(lt);
    for (const tRoadLaneSectionPriv *ls = lt->first; ls; ls = ls->next) {
        if (ls->s >= sTo - Eps || ls->s + ls->length <= sFrom + Eps) continue;
        const double end = std::min(ls->s + ls->length, sTo);
        double from = std::max(ls->s, sFrom);
        for (double c : cuts) {
            if (c <= from + Eps || c >= end - Eps) continue;
            stretchCurves(road, ls, from, c, kind, withZ, table);
            from = c;
        }
        if (end - from > Eps) stretchCurves(road, ls, from, end, kind, withZ, table);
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

// The lane section a junction link continues on at its arm: the link at the arm, near the arm's
// end of it, on the side the junction link's side c (leaving at its end, atEnd 1) or e (its
// start) turns into. Inside a Virtual junction the arms other than the side arm stand along the
// main link, at the attachment's begin or end. NULL when there is none.
const tRoadLaneSectionPriv *connectedAtArm(tRoadInst *road, const tRoadJunctionPriv *j, int atEnd, int armId, int side,
                                           int *connectedSide)
{
    const tRoadJunctionArmPriv *a = roadJunctionArmOf(road, armId);
    const tRoadLinkRec *q = a ? roadLinkOf(road, a->linkId) : nullptr;
    if (!q || !q->lt) return nullptr;
    const int c = atEnd ? 1 - side : side, e = atEnd ? side : 1 - side;
    if (j->type == RJT_Virtual && a != j->firstArm && j->virJunc) {
        const tRoadLinkVirJunc *v = j->virJunc;
        const bool atBegin = v->startArm == armId;
        *connectedSide = atBegin ? c : e;
        return roadLaneTopologyLSAt(q->lt, atBegin ? v->sStart - 1e-5 : v->sEnd + 1e-5, nullptr);
    }
    if (a->linkNode == 1) return *connectedSide = c, q->lt->last;
    return *connectedSide = e, q->lt->first;
}

// Inside a lane section: more than 1e-9 behind its start and not beyond its end (a virtual
// junction's begin), or not before its start and more than 1e-9 before its end (its end).
bool beginInside(const tRoadLaneSectionPriv *ls, double s)
{
    return s > ls->s + Eps && s <= ls->s + ls->length + Eps;
}

bool endInside(const tRoadLaneSectionPriv *ls, double s)
{
    return s >= ls->s - Eps && s < ls->s + ls->length - Eps;
}

// Calls f(junction link, its lane section at the arm, whether the link starts there) for the
// junction links of a junction that begin or end at an arm.
template <class F> void juncLinksAtArm(const tRoadJunctionPriv *j, int armId, F f)
{
    for (int k = 0; j && armId >= 0 && k < j->nJuncLinks; k++) {
        const tRoadJunctionLinkPriv *jl = j->juncLinks[k];
        if (!jl || !jl->laneTopology || !jl->laneTopology->first) continue;
        if (jl->startArmId == armId) f(jl->laneTopology->first, true);
        else if (jl->endArmId == armId) f(jl->laneTopology->last, false);
    }
}

// Calls f(junction, virtual junction record) for every virtual junction on the link whose
// junction has junction links.
template <class F> void virtualJunctionsOf(tRoadInst *road, const tRoadLinkRec *link, F f)
{
    for (int i = 0; link && i < link->nVirJunc; i++) {
        const auto *v = static_cast<const tRoadLinkVirJunc *>(link->virJunc[i]);
        const tRoadJunctionPriv *j = v ? roadJunctionOf(road, v->juncObjId) : nullptr;
        if (j && j->nJuncLinks > 0) f(j, v);
    }
}

// A lane boundary leaving its lane topology at its end (atEnd 1) or start: from a link into
// the junction links that begin or end at the node's arm, or across a Direct junction onto the
// links at its other arms; from a junction link onto the link at its arm. A lane side turns
// over where both lines meet the arm with the same kind of end.
void boundaryAcrossEnd(tRoadInst *road, const tRoadLaneTopology *lt, int atEnd, int side, tRoadPCC *c,
                       const SourceTable &table)
{
    if (lt->link) {
        const tRoadLinkNode &node = lt->link->node[atEnd];
        const tRoadJunctionPriv *j = node.juncId >= 0 ? roadJunctionOf(road, node.juncId) : nullptr;
        if (!j) return;
        if (j->type == RJT_Direct) {
            for (const tRoadJunctionArmPriv *n = j->firstArm; n; n = n == j->lastArm ? nullptr : n->next) {
                const tRoadLinkRec *l = n->objId != node.armId ? roadLinkOf(road, n->linkId) : nullptr;
                if (!l || !l->lt) continue;
                const bool sameEnd = (n->linkNode == 1) == (atEnd == 1);
                againstLanes(road, c, n->linkNode == 1 ? l->lt->last : l->lt->first, sameEnd ? 1 - side : side, table);
            }
            return;
        }
        juncLinksAtArm(j, node.armId, [&](const tRoadLaneSectionPriv *ls, bool starts) {
            const bool sameEnd = !starts == (atEnd == 1);
            againstLanes(road, c, ls, sameEnd ? 1 - side : side, table);
        });
        return;
    }
    const tRoadJunctionLinkPriv *jl = roadJunctionLinkOf(road, lt->ownerId);
    const tRoadJunctionPriv *j = jl ? roadJunctionOf(road, jl->juncObjId) : nullptr;
    if (!j) return;
    int cs = side;
    const tRoadLaneSectionPriv *ls = connectedAtArm(road, j, atEnd, atEnd ? jl->endArmId : jl->startArmId, side, &cs);
    againstLanes(road, c, ls, cs, table);
}

// A lane boundary of a link's lane section into the junction links of the virtual junctions
// attached within it: forwards at a junction's begin, backwards at its end.
void boundaryIntoVirtual(tRoadInst *road, const tRoadLaneTopology *lt, const tRoadLaneSectionPriv *ls, bool fwd,
                         int side, tRoadPCC *c, const SourceTable &table)
{
    virtualJunctionsOf(road, lt->link, [&](const tRoadJunctionPriv *j, const tRoadLinkVirJunc *v) {
        if (fwd ? !beginInside(ls, v->sStart) : !endInside(ls, v->sEnd)) return;
        juncLinksAtArm(j, fwd ? v->startArm : v->endArm, [&](const tRoadLaneSectionPriv *k, bool starts) {
            againstLanes(road, c, k, starts == fwd ? side : 1 - side, table);
        });
    });
}

// A centre line of a link's lane section against the junction links of the virtual junctions
// attached within it, at their begin and their end.
void centreIntoVirtual(tRoadInst *road, const tRoadLaneTopology *lt, const tRoadLaneSectionPriv *ls, tRoadPCC *c,
                       const SourceTable &table)
{
    virtualJunctionsOf(road, lt->link, [&](const tRoadJunctionPriv *j, const tRoadLinkVirJunc *v) {
        const auto test = [&](const tRoadLaneSectionPriv *k, bool) {
            undirected(road, c, entryOf(table, k->objId), -1);
        };
        if (beginInside(ls, v->sStart)) juncLinksAtArm(j, v->startArm, test);
        if (endInside(ls, v->sEnd)) juncLinksAtArm(j, v->endArm, test);
    });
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
                centreIntoVirtual(road, lt, ls, c, table);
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
                        boundaryIntoVirtual(road, lt, ls, fwd, side, c, table);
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

// ---- road markings and barriers ----

// The reference lines of one kind in object-id order.
std::vector<const tRoadRefLinePriv *> refLinesOfKind(tRoadInst *road, int kind)
{
    std::vector<const tRoadRefLinePriv *> v;
    int id = 0;
    for (tRoadObjEntry *e; (e = roadObjTableNext(&road->Obj, &id)); id++) {
        if (e->Type != ROAD_OT_REFLINE) continue;
        const auto *line = static_cast<const tRoadRefLinePriv *>(e->Record);
        if (line && line->kind == kind) v.push_back(line);
    }
    return v;
}

// The markings or barriers of a line with a track list.
std::vector<const tRoadSOLinePriv *> linesOn(tRoadInst *road, const tRoadRefLinePriv *line, int type)
{
    std::vector<const tRoadSOLinePriv *> v;
    if (!line || !line->itemLists) return v;
    const tRoadItemList &l = line->itemLists[roadSensorObjItemList(type)];
    for (int i = 0; i < l.nItems; i++) {
        const tRoadSOLinePriv *o = roadSOLineOf(road, l.Item[i]->ObjId);
        if (o && o->h.type == type && o->trj) v.push_back(o);
    }
    return v;
}

// The source entry a marking's or barrier's curve is listed under: its chain when it ends one,
// itself when in none; -1 for an element inside a chain (its chain's curve is reached at the ends).
int lineRow(tRoadInst *road, const tRoadSOLinePriv *o)
{
    if (o->trj->chainId < 0) return o->h.objId;
    const tRoadCTL *chain = roadCTLOf(road, o->trj->chainId);
    if (!chain) return o->h.objId;
    return chain->first == o->trj || chain->last == o->trj ? chain->objId : -1;
}

// Colour, width and height of the marking or barrier the curve begins with; every piece of one
// of them carries its line-sensor value.
void lineProperties(tRoadInst *road, int curveId)
{
    if (roadCheckObjId(road, "getting parametric cubic curve", curveId, ROAD_OT_PCC) != 0) return;
    tRoadPCC *c = curveOf(road, curveId);
    const tRoadSOLinePriv *o = c && c->first ? roadSOLineOf(road, c->first->sourceId) : nullptr;
    if (o) c->colour = o->colour, c->width = o->param[0], c->height = o->param[1];
    for (tRoadPCP *p = c ? c->first : nullptr; p; p = p == c->last ? nullptr : p->next)
        if (const tRoadSOLinePriv *q = roadSOLineOf(road, p->sourceId)) p->sourceValue = q->sensorValue;
}

// The lines visited for the neighbours of a curve on line R: its own, at a link's ends and
// virtual junctions the junctions there, for a junction line its junction and the lines of the
// links at its arms. A Direct junction is entered through the lines of the links at its arms,
// others through their own junction lines.
void addJunctionLines(tRoadInst *road, int juncId, std::vector<const tRoadRefLinePriv *> &v)
{
    const tRoadJunctionPriv *j = juncId >= 0 ? roadJunctionOf(road, juncId) : nullptr;
    if (!j) return;
    if (j->type == RJT_Direct) {
        for (const tRoadJunctionArmPriv *a = j->firstArm; a; a = a == j->lastArm ? nullptr : a->next)
            if (const tRoadLinkRec *l = roadLinkOf(road, a->linkId); l && l->lt) v.push_back(l->lt->refLine);
        return;
    }
    for (const tRoadRefLinePriv *line : roadJunctionRefLines(road, juncId)) v.push_back(line);
}

std::vector<const tRoadRefLinePriv *> neighbourLines(tRoadInst *road, const tRoadRefLinePriv *R)
{
    std::vector<const tRoadRefLinePriv *> v;
    if (R->kind == ROAD_RL_GLOBAL) {
        v.push_back(R);
    } else if (R->kind == ROAD_RL_JUNCTION) {
        addJunctionLines(road, R->ownerId[0], v);
        const tRoadJunctionPriv *j = roadJunctionOf(road, R->ownerId[0]);
        for (const tRoadJunctionArmPriv *a = j ? j->firstArm : nullptr; a; a = a == j->lastArm ? nullptr : a->next)
            if (const tRoadLinkRec *l = roadLinkOf(road, a->linkId); l && l->lt) v.push_back(l->lt->refLine);
    } else if (R->kind == ROAD_RL_LINK) {
        v.push_back(R);
        const tRoadLinkRec *l = roadLinkOf(road, R->ownerId[0]);
        if (l) {
            addJunctionLines(road, l->node[0].juncId, v);
            addJunctionLines(road, l->node[1].juncId, v);
            for (int i = 0; i < l->nVirJunc; i++)
                if (const auto *vj = static_cast<const tRoadLinkVirJunc *>(l->virJunc[i]))
                    addJunctionLines(road, vj->juncObjId, v);
        }
    }
    std::vector<const tRoadRefLinePriv *> once;
    for (const tRoadRefLinePriv *line : v)
        if (line && std::find(once.begin(), once.end(), line) == once.end()) once.push_back(line);
    return once;
}

// The curves of the markings (kind 32) or barriers (64): one per chain, one per marking or
// barrier in none; their undirected neighbours through the network; then the index.
void lineObjectKind(tRoadInst *road, int kind, int withZ)
{
    const bool marking = kind == ROAD_PCC_MARKING;
    const int type = marking ? ROAD_OT_ROADMARKING : ROAD_OT_TRFBARRIER;
    const int which = marking ? 1 : 2;
    const unsigned have = marking ? ROAD_MODE_TRJMARKINGS : ROAD_MODE_TRJBARRIERS;
    // The track lists with the heights asked for, chained; without heights lists built before
    // are kept.
    if (withZ) {
        road->Mode &= ~have;
        road->Mode |= ROAD_MODE_CHAINS;
        roadCTLCreate(road, which, 1);
    } else if (road->CTLSlots.n == 0 || !(road->Mode & have)) {
        road->Mode |= ROAD_MODE_CHAINS;
        roadCTLCreate(road, which, 0);
    }
    SourceTable table;
    const int trjKind = marking ? ROAD_TRJ_MARKING : ROAD_TRJ_BARRIER;
    const auto &chains = road->CTLSlots;
    for (int i = 0; i < chains.Cap; i++) {
        const tRoadCTL *ch = chains.Slot[i];
        if (!ch || !ch->first || ch->first->kind != trjKind) continue;
        const int id = roadPCCAddFromTrackList(road, ch->first, withZ, kind);
        if (id >= 0) table[ch->objId].push_back(id);
        lineProperties(road, id);
    }
    std::vector<const tRoadRefLinePriv *> lines = refLinesOfKind(road, ROAD_RL_LINK);
    for (const tRoadRefLinePriv *l : refLinesOfKind(road, ROAD_RL_JUNCTION)) lines.push_back(l);
    if (!marking)
        for (const tRoadRefLinePriv *l : refLinesOfKind(road, ROAD_RL_GLOBAL)) lines.push_back(l);
    for (const tRoadRefLinePriv *line : lines)
        for (const tRoadSOLinePriv *o : linesOn(road, line, type)) {
            if (o->trj->chainId >= 0) continue;
            const int id = roadPCCAddFromTrackList(road, o->trj, withZ, kind);
            if (id >= 0) table[o->h.objId].push_back(id);
            lineProperties(road, id);
        }
    for (const tRoadRefLinePriv *line : lines)
        for (const tRoadSOLinePriv *o : linesOn(road, line, type)) {
            const int row = lineRow(road, o);
            const std::vector<int> *own = row >= 0 ? entryOf(table, row) : nullptr;
            tRoadPCC *c = own && !own->empty() ? curveOf(road, own->front()) : nullptr;
            if (!c) continue;
            for (const tRoadRefLinePriv *other : neighbourLines(road, line))
                for (const tRoadSOLinePriv *d : linesOn(road, other, type)) {
                    const int r = lineRow(road, d);
                    if (r >= 0) undirected(road, c, entryOf(table, r), -1);
                }
        }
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

// The boundary list between an arm and the next arm of its junction (the junction's edge
// between their mouths), owned by the arm; NULL where the junction has none there.
tRoadTrjList *boundaryOfArm(tRoadInst *road, int armId)
{
    tRoadScanPolyline pl{};
    if (RoadScanJunctionArmBoundary(road, armId, &pl) != 0 || pl.count < 2) {
        std::free(pl.nodes);
        return nullptr;
    }
    std::vector<double> pts;
    for (int i = 0; i < pl.count; i++) pts.insert(pts.end(), {pl.nodes[i].x, pl.nodes[i].y, pl.nodes[i].z});
    std::free(pl.nodes);
    tRoadTrjList *list = nullptr;
    if (roadCreateXYZPointListTrajectory(road, pl.count, pts.data(), 0, 0, pts[2], &list) != 0 || !list ||
        list->nTrj == 0) {
        roadDeleteTrajectoryList(road, &list);
        return nullptr;
    }
    list->ownerId = armId;
    return list;
}

// A ring of boundary lists in walking order.
struct Run {
    tRoadTrjList *first = nullptr, *last = nullptr;
    void append(tRoadTrjList *f, tRoadTrjList *l)
    {
        if (!f) return;
        if (last) last->next = f, f->prev = last;
        else first = f;
        last = l;
    }
};

// Where the walk stands: on a link, on side 1 going with s or side 0 going against it.
struct WalkAt {
    const tRoadLinkRec *link;
    int side;
    double s;
};

bool near(double a, double b)
{
    return std::fabs(a - b) <= Eps;
}

// On the link of arm a: at its start going with s when the link meets the arm with its start
// node, else at its end going against s. false when the arm has no link.
bool ontoArmLink(tRoadInst *road, const tRoadJunctionArmPriv *a, WalkAt *w)
{
    const tRoadLinkRec *l = a ? roadLinkOf(road, a->linkId) : nullptr;
    if (!l) return false;
    if (a->linkNode == 1) *w = {l, 0, l->node[1].s};
    else *w = {l, 1, l->node[0].s};
    return true;
}

// Through the junction at a link node: the edge from the node's arm to the next arm, then on
// along the next arm's link (a Virtual junction's main link past its attachment). A node
// without a junction turns the walk onto the other side of the same link.
bool nodeStep(tRoadInst *road, const tRoadLinkNode &node, WalkAt *w, Run *run)
{
    const tRoadJunctionArmPriv *a = node.armId >= 0 ? roadJunctionArmOf(road, node.armId) : nullptr;
    const tRoadJunctionPriv *j = a && node.juncId >= 0 ? roadJunctionOf(road, node.juncId) : nullptr;
    if (!a || !j) {
        *w = w->side == 1 ? WalkAt{w->link, 0, w->link->node[1].s} : WalkAt{w->link, 1, w->link->node[0].s};
        return true;
    }
    tRoadTrjList *edge = boundaryOfArm(road, a->objId);
    run->append(edge, edge);
    if (j->type == RJT_Virtual) {
        const tRoadLinkVirJunc *v = j->virJunc;
        const tRoadLinkRec *l = v ? roadLinkOf(road, v->linkObjId) : nullptr;
        if (!l) return false;
        *w = v->side == 1 ? WalkAt{l, 1, v->sEnd} : WalkAt{l, 0, v->sStart};
        return true;
    }
    return ontoArmLink(road, a->next, w);
}

// Into a Virtual junction met along its main link: the edge from the main link to the side
// arm, then out along the side arm's link.
bool virtualStep(tRoadInst *road, const tRoadJunctionPriv *j, WalkAt *w, Run *run)
{
    if (!j->firstArm) return false;
    tRoadTrjList *edge = boundaryOfArm(road, j->firstArm->prev ? j->firstArm->prev->objId : -1);
    run->append(edge, edge);
    return ontoArmLink(road, j->firstArm, w);
}

// One step of the walk; false when it cannot go on (a broken network: the ring is dropped).
bool walkStep(tRoadInst *road, WalkAt *w, int withZ, Run *run, std::vector<char> &visited)
{
    const tRoadLinkRec *L = w->link;
    const double s0 = L->node[0].s, s1 = L->node[1].s;
    const auto virOf = [&](int i) { return static_cast<const tRoadLinkVirJunc *>(L->virJunc[i]); };
    tRoadTrjList *f = nullptr, *l = nullptr;
    if (w->side == 1) {
        if (near(w->s, s0)) visited[2 * L->linkIdx + 1] = 1;
        if (near(w->s, s1)) return nodeStep(road, L->node[1], w, run);
        double e = s1;
        for (int i = 0; i < L->nVirJunc; i++) {
            const tRoadLinkVirJunc *v = virOf(i);
            if (!v || v->side != 1) continue;
            if (v->sStart <= w->s + Eps && v->sEnd > w->s + Eps) {
                if (v->juncObjId < 0) break;
                const tRoadJunctionPriv *j = roadJunctionOf(road, v->juncObjId);
                return j && virtualStep(road, j, w, run);
            }
            if (v->sStart > w->s + Eps) e = std::min(e, v->sStart);
        }
        boundaryOfLinkSection(road, L, w->s, e, 1, withZ, &f, &l);
        run->append(f, l);
        w->s = e;
        return true;
    }
    if (near(w->s, s1)) visited[2 * L->linkIdx] = 1;
    if (near(w->s, s0)) return nodeStep(road, L->node[0], w, run);
    double b = s0;
    for (int i = 0; i < L->nVirJunc; i++) {
        const tRoadLinkVirJunc *v = virOf(i);
        if (!v || v->side != 0) continue;
        if (v->sStart < w->s - Eps && v->sEnd >= w->s - Eps) {
            if (v->juncObjId < 0) break;
            const tRoadJunctionPriv *j = roadJunctionOf(road, v->juncObjId);
            return j && virtualStep(road, j, w, run);
        }
        if (v->sEnd < w->s - Eps) b = std::max(b, v->sEnd);
    }
    boundaryOfLinkSection(road, L, b, w->s, 0, withZ, &f, &l);
    run->append(f, l);
    w->s = b;
    return true;
}

// Every ring round the road's edge: from each link side not yet passed, along the link, through
// the junctions between neighbouring arms and along the next links until the walk is back where
// it began. Each ring becomes one closed curve. A walk that does not come back within a bound
// set by the network's size is a broken network: it is dropped, never looped on.
void roadBoundaries(tRoadInst *road, int withZ)
{
    const auto &links = road->LinkSlots;
    std::vector<char> visited(2 * size_t(links.Cap), 0);
    int pieces = 0;
    for (int i = 0; i < links.Cap; i++)
        if (links.Slot[i]) pieces += 2 * (links.Slot[i]->nVirJunc + 2);
    for (int i = 0; i < links.Cap; i++)
        for (int side = 0; side < 2; side++) {
            const tRoadLinkRec *L0 = links.Slot[i];
            if (!L0 || !L0->lt || visited[2 * i + side]) continue;
            const double sStar = side == 1 ? L0->node[0].s : L0->node[1].s;
            WalkAt w{L0, side, sStar};
            Run run;
            bool ok = true;
            for (int steps = 0;; steps++) {
                if (steps > 4 * pieces + 8 || !walkStep(road, &w, withZ, &run, visited)) {
                    ok = false;
                    break;
                }
                if (w.link == L0 && w.side == side && near(w.s, sStar)) break;
            }
            if (!run.first) continue;
            if (ok) {
                double offset = 0;
                for (tRoadTrjList *l = run.first; l; l = l->next) l->chainOffset = offset, offset += l->length;
                run.last->next = run.first, run.first->prev = run.last;
                roadPCCAddFromTrackList(road, run.first, withZ, ROAD_PCC_ROADBOUNDARY);
                run.last->next = nullptr, run.first->prev = nullptr;
            }
            freeRun(road, run.first);
        }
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
    try {
        for (int kind : {ROAD_PCC_CENTERLINE, ROAD_PCC_LANEBOUNDARY})
            if (kinds & kind) lineKind(road, kind, withZ);
        if (kinds & ROAD_PCC_ROADBOUNDARY) roadBoundaries(road, withZ);
        if (kinds & ROAD_PCC_PATH) lineKind(road, ROAD_PCC_PATH, withZ);
        for (int kind : {ROAD_PCC_MARKING, ROAD_PCC_BARRIER})
            if (kinds & kind) lineObjectKind(road, kind, withZ);
    } catch (const std::bad_alloc &) {
        // memory exhausted half way: no half set of curves for the sensors
        roadDeletePCCsByType(road, kinds);
        return ROAD_ERR_MEMORY;
    }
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
