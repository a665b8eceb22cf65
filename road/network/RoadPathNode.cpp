// Road user-path nodes: positions resolved on their reference objects (reference line, lane,
// link), adding, moving and deleting nodes, the resort onto the link's reference line and the
// pieces of t over s. One thread per instance; nothing here runs per cycle.
#include "road/network/RoadPathNode.h"

#include "road/core/Road.h"
#include "road/core/RoadKind.h"
#include "road/network/RoadLane.h"
#include "road/network/RoadLink.h"
#include "road/network/RoadNode1D.h"
#include "road/geometry/RoadRefLine.h"
#include "road/geometry/RoadSpline.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

// Turns node positions given against a reference line, lane or link into s and t on the link's
// line, and keeps them as an ordered list of cubic t pieces. A node stores the position as it was
// given. resolve() derives s and t from it, and p.a carries the resolved t until
// roadUpdatePathNodeList builds the full cubic. After references have moved, the order is resort,
// then update, then roadCalcPathNodeList. The list and its user path are reached through the
// callbacks in this shared host record, so adding and deleting listed nodes depend on Nodes being
// set.
tRoadUserPathNodeHost RoadUserPath_NodeHost = {};

namespace {

// Tolerance for range tests, for nodes at the same s and for empty intervals.
const double Eps = 1e-9;

tRoadPathNodePriv *nodeAt(const tRoadNodeList *l, int i)
{
    return l && i >= 0 && i < l->nElem ? reinterpret_cast<tRoadPathNodePriv *>(l->Elem[i]) : nullptr;
}

// Where a position lies: s on the link's reference line and the t of the reference there (the
// lane's centre for lanes, else 0); false when it does not resolve.
bool resolve(tRoadInst *road, double sGiven, int lonRef, int refId, double *s, double *tRef)
{
    const tRoadObjEntry *ref = roadGetObjEntry(road, refId);
    if (!ref) return false;
    *tRef = 0;
    switch (ref->Type) {
    case ROAD_OT_REFLINE: {
        const tRoadRefLinePriv *line = roadRefLineGet(road, refId);
        if (!line || (lonRef != RLR_Node0 && lonRef != RLR_Node1)) return false;
        *s = lonRef == RLR_Node0 ? sGiven : line->length - sGiven;
        return *s >= -Eps && *s <= line->length + Eps;
    }
    case ROAD_OT_LANE: {
        const tRoadLanePriv *lane = roadLaneOf(road, refId);
        const tRoadLaneSectionPriv *ls = roadLaneGetSection(road, lane);
        if (!ls || (lonRef != RLR_Node0 && lonRef != RLR_Node1)) return false;
        // Counted within the lane section first, then shifted by the section's start. With a
        // section at s 100 of length 50, 10 from Node1 gives sl 40 and s 140.
        const double sl = lonRef == RLR_Node0 ? sGiven : ls->length - sGiven;
        if (sl < -Eps || sl > ls->length + Eps) return false;
        double w, t;
        if (roadLaneGetWT(road, lane, sl, &w, &t, nullptr) != 0) return false;
        *s = ls->s + sl;
        *tRef = t;
        return true;
    }
    case ROAD_OT_LINK: {
        const tRoadLinkRec *link = roadLinkOf(road, refId);
        const double L = roadLinkGetLength(link);
        if (!link || L < 0) return false;
        // Node0 and Node1 count from 0 and L, the LinkNode codes from the link's own node
        // positions. With L 200 and nodes at 10 and 190, a given 5 becomes 5, 195, 15 or 185 in
        // the order of the cases.
        switch (lonRef) {
        case RLR_Node0: *s = sGiven; break;
        case RLR_Node1: *s = L - sGiven; break;
        case RLR_LinkNode0: *s = link->node[0].s + sGiven; break;
        case RLR_LinkNode1: *s = link->node[1].s - sGiven; break;
        default: return false;
        }
        return *s >= -Eps && *s <= L + Eps;
    }
    default: return false;
    }
}

tRoadObjEntry *pathOf(tRoadInst *road, int pathId)
{
    tRoadObjEntry *e = roadGetObjEntry(road, pathId);
    return e && e->Type == ROAD_OT_USERPATH ? e : nullptr;
}

// NULL for a missing path and as long as no Nodes callback is set; callers treat both as a
// failure.
tRoadNodeList *listOf(tRoadInst *road, tRoadObjEntry *path)
{
    return path && RoadUserPath_NodeHost.Nodes ? RoadUserPath_NodeHost.Nodes(road, path) : nullptr;
}

void fixLengths(tRoadNodeList *l)
{
    roadNodeListFixLengths(l);
}

} // namespace

// Resolves afresh from the given position instead of reading the list's s or p, so it follows a
// moved reference even before the next resort. st is left alone on failure.
int roadPathNodeGetST(tRoadInst *road, const tRoadPathNodePriv *node, double st[2])
{
    double s, tRef;
    if (!node || !resolve(road, node->sGiven, node->lonRef, node->refObjId, &s, &tRef)) return -1;
    st[0] = s;
    st[1] = node->t + tRef;
    return 0;
}

// Returns the new node's object id, or -1. An id of -1 is what the public call passes; the kind's
// Add passes the id from its arguments.
int roadAddPathNode(tRoadInst *road, int pathId, const tRoadPathSTNode *rec, int id)
{
    if (roadCheckObjId(road, "adding path node", pathId, ROAD_OT_USERPATH) != 0) return -1;
    tRoadNodeList *l = listOf(road, pathOf(road, pathId));
    double s, tRef;
    if (!rec || !l || !resolve(road, rec->s, rec->lonRef, rec->refObjId, &s, &tRef))
        return roadLog(road, ROAD_ERR_ARGUMENT, ROAD_MSG_ERROR, "Adding path node - invalid path node parameters"), -1;
    tRoadPathNodePriv n{};
    n.objId = -1;
    n.sGiven = rec->s;
    n.lonRef = rec->lonRef;
    n.t = rec->t;
    n.gradient = rec->gradient;
    n.refObjId = rec->refObjId;
    // Only the constant term is set here: it hands the resolved t to roadUpdatePathNodeList, which
    // replaces it with the full piece.
    n.p = {rec->t + tRef, 0, 0, 0};
    // The list sorts by s and copies the element, so the local record may go out of scope; the
    // object id must then be read from the copy.
    const int i = roadListAddElementDepr(road, l, s, reinterpret_cast<const tRoadListElem *>(&n), id);
    if (i < 0) return -1;
    fixLengths(l);
    const int nodeId = nodeAt(l, i)->objId;
    roadUpdateSet(road, nodeId);
    return nodeId;
}

// Rebuilds the order from the given positions, since a changed reference can move nodes past each
// other. Nodes that no longer resolve are dropped together with their objects, so the list can
// come back shorter or empty.
int roadResortPathNodeList(tRoadInst *road, tRoadNodeList *list)
{
    if (!list || list->nElem == 0) return 0;
    std::vector<tRoadPathNodePriv *> nodes;
    // The pointers move out of the list, which makes this function their owner; every path through
    // the loop below frees its node once.
    for (int i = 0; i < list->nElem; i++) nodes.push_back(nodeAt(list, i)), list->Elem[i] = nullptr;
    list->nElem = 0;
    for (tRoadPathNodePriv *n : nodes) {
        double s, tRef;
        if (!resolve(road, n->sGiven, n->lonRef, n->refObjId, &s, &tRef)) {
            if (n->objId >= 0) roadDeleteObject(road, n->objId);
            free(n);
            continue;
        }
        n->p.a = n->t + tRef;
        // A node at the place of one inserted before replaces it (object and all).
        for (int j = 0; j < list->nElem; j++)
            if (std::fabs(nodeAt(list, j)->s - s) <= Eps) {
                // The later node in the old order wins: of two nodes that both resolve to s 20,
                // the second stays.
                roadListDeleteElementDepr(road, list, j);
                break;
            }
        // The element keeps its object: the copy the list makes takes the entry over.
        const int i = roadListAddElementDepr(road, list, s, reinterpret_cast<const tRoadListElem *>(n), n->objId);
        // Without a list copy the object would keep pointing at the record freed next, so it goes
        // too.
        if (i < 0 && n->objId >= 0) roadDeleteObject(road, n->objId);
        free(n);
    }
    fixLengths(list);
    return 0;
}

namespace {

// Hermite piece over [0, u] from (v0, g0) to (v1, g1).
tRoadCubicPoly hermite(double v0, double v1, double g0, double g1, double u)
{
    // Two nodes at practically the same s give no interval to scale by; start value and slope are
    // kept.
    if (u <= Eps) return {v0, g0, 0, 0};
    tRoadCubicPoly unit, out;
    // Slopes are per metre, so they are multiplied by u for the unit interval and the result is
    // scaled back. From 0 to 2 over 10 m with zero slopes, c is 0.06 and d is -0.004: 6 - 4 = 2 at
    // the end.
    roadGet1DCPCoeff(v0, v1, g0 * u, g1 * u, &unit);
    RoadScalePolynom(u, 1.0, &unit, &out);
    return out;
}

} // namespace

// Needs the list sorted, its lengths fixed and p.a holding each resolved t. Every node first gets
// a Hermite piece; runs without gradients are then overwritten by splines where one can be built.
void roadUpdatePathNodeList(tRoadInst *road, tRoadNodeList *list, double smoothing)
{
    const int n = list ? list->nElem : 0;
    if (n == 0) return;
    // The values are the resolved lateral positions (a lane's nodes count from its centre).
    std::vector<double> v(static_cast<size_t>(n));
    for (int i = 0; i < n; i++) v[size_t(i)] = nodeAt(list, i)->p.a;
    const auto has = [&](int i) { return !roadIsUnset(nodeAt(list, i)->gradient); };
    const auto u = [&](int i) { return nodeAt(list, i)->length; };
    // ge[i] is the slope at the end of piece i, gs[i] the slope at its start.
    std::vector<double> ge(static_cast<size_t>(n), 0.0), gs(static_cast<size_t>(n), 0.0);
    for (int i = 0; i + 1 < n; i++) {
        if (has(i + 1))
            ge[size_t(i)] = nodeAt(list, i + 1)->gradient;
        else if (i + 1 < n - 1)
            ge[size_t(i)] = (v[size_t(i + 2)] - v[size_t(i)]) / (u(i) + u(i + 1));
    }
    // Taking the previous piece's end slope makes neighbouring pieces meet without a kink.
    for (int i = 0; i < n; i++)
        gs[size_t(i)] = has(i) ? nodeAt(list, i)->gradient : i == 0 ? 0.0 : ge[size_t(i - 1)];
    for (int i = 0; i < n; i++) {
        tRoadPathNodePriv *nd = nodeAt(list, i);
        nd->kind = 0;
        // The last node has no successor, so its piece is the straight tangent.
        nd->p = i < n - 1 ? hermite(v[size_t(i)], v[size_t(i + 1)], gs[size_t(i)], ge[size_t(i)], u(i))
                          : tRoadCubicPoly{v[size_t(i)], gs[size_t(i)], 0, 0};
    }
    // Runs of nodes without gradient: one spline from the node before the run to its end.
    const auto slope = [&](int i) { return has(i) ? nodeAt(list, i)->gradient : 0.0; };
    for (int i = 0; i < n;) {
        if (has(i)) {
            i++;
            continue;
        }
        const int m = i > 0 ? i - 1 : 0;
        int c = i;
        while (c < n - 1 && !has(c)) c++;
        // Two nodes alone keep their Hermite piece. With gradients only at nodes 0 and 4, i is 1,
        // m 0 and c 4, so one spline covers five nodes and four pieces.
        if (c - m >= 2) {
            const int cnt = c - m + 1;
            std::vector<double> x(static_cast<size_t>(cnt)), y(static_cast<size_t>(cnt));
            for (int j = 0; j < cnt; j++) {
                x[size_t(j)] = nodeAt(list, m + j)->s - nodeAt(list, m)->s;
                y[size_t(j)] = v[size_t(m + j)];
            }
            // Smoothing needs at least five nodes; the approximating curve may then miss the node
            // values, while the other spline passes through them.
            const bool smooth = std::fabs(smoothing) > Eps && cnt > 4;
            double *w = smooth ? roadGetWeightFactor(cnt, smoothing) : nullptr;
            tRoadSpline *sp = !smooth || w ? SplineNew(cnt, x.data(), y.data(),
                                                       smooth ? ROAD_SPLINE_APPROX_SLOPES : ROAD_SPLINE_SLOPES, w,
                                                       slope(m), slope(c))
                                           : nullptr;
            free(w);
            // If the weights or the spline could not be made, the Hermite pieces from the first
            // pass stay in force.
            if (sp) {
                // Node c keeps its own piece, because it starts the stretch after this spline.
                for (int j = 0; j < cnt - 1; j++) nodeAt(list, m + j)->p = sp->coef[j];
                SplineDelete(&sp);
            }
        }
        i = c + 1;
    }
    for (int i = 0; i < n; i++)
        if (tRoadObjEntry *e = roadGetObjEntry(road, nodeAt(list, i)->objId)) roadUpdateObjectUpdated(road, e);
}

// Returns the index of the piece used, or -1 with t and dt untouched. Both outputs are optional,
// and dt is the slope per metre of s.
int roadCalcPathNodeList(const tRoadNodeList *list, double s, double *t, double *dt)
{
    const int i = roadListGetIdDepr(list, s, -1, nullptr);
    if (i < 0) return -1;
    const tRoadPathNodePriv *n = nodeAt(list, i);
    if (t) *t = roadCubicPolyCalc(n->p, s - n->s);
    if (dt) *dt = roadCubicPolyDeriv(n->p, s - n->s);
    return i;
}

// ---- public API ----

int RoadAddPathSTNode(tRoadInst *road, int pathId, const tRoadPathSTNode *rec)
{
    return road ? roadAddPathNode(road, pathId, rec, -1) : -1;
}

// Hands back the position as given, not the resolved one, so a get followed by a set keeps the
// reference. A NULL rec only checks the id.
int RoadGetPathSTNode(tRoadInst *road, int nodeId, tRoadPathSTNode *rec)
{
    if (!road) return -1;
    if (roadCheckObjId(road, "getting path node", nodeId, ROAD_OT_PATHNODE) != 0) return ROAD_ERR_OBJID;
    const auto *n = static_cast<const tRoadPathNodePriv *>(roadGetObjEntry(road, nodeId)->Record);
    if (rec) *rec = {n->sGiven, n->t, n->gradient, n->lonRef, n->refObjId};
    return 0;
}

// rec is in and out: a position beyond the link's ends is pulled to the nearer end and rewritten
// there. With the end node at 180, a position resolving to 190 becomes LinkNode1 with s 0.
int RoadSetPathSTNode(tRoadInst *road, int nodeId, tRoadPathSTNode *rec)
{
    if (!road) return -1;
    if (roadCheckObjId(road, "setting path node", nodeId, ROAD_OT_PATHNODE) != 0) return ROAD_ERR_OBJID;
    tRoadObjEntry *e = roadGetObjEntry(road, nodeId);
    auto *n = static_cast<tRoadPathNodePriv *>(e->Record);
    if (!rec) return ROAD_ERR_ARGUMENT;
    double s, tRef;
    const int linkId = e->Parent && RoadUserPath_NodeHost.LinkId ? RoadUserPath_NodeHost.LinkId(road, e->Parent) : -1;
    if (const tRoadLinkRec *link = roadLinkOf(road, linkId);
        link && resolve(road, rec->s, rec->lonRef, rec->refObjId, &s, &tRef)) {
        if (s < link->node[0].s - Eps)
            rec->lonRef = RLR_LinkNode0, rec->s = 0, rec->refObjId = linkId;
        else if (s > link->node[1].s + Eps)
            rec->lonRef = RLR_LinkNode1, rec->s = 0, rec->refObjId = linkId;
    }
    // Resolved again because the record may just have been rewritten, and because a node without a
    // link skipped the first attempt.
    if (!resolve(road, rec->s, rec->lonRef, rec->refObjId, &s, &tRef))
        return roadLog(road, ROAD_ERR_ARGUMENT, ROAD_MSG_ERROR, "Setting path node - invalid parameters");
    n->sGiven = rec->s;
    n->lonRef = rec->lonRef;
    n->refObjId = rec->refObjId;
    n->t = rec->t;
    n->gradient = rec->gradient;
    n->kind = 0;
    // The node's list place and p.a still hold the old position here; roadResortPathNodeList
    // derives both from the values just stored.
    roadUpdateSet(road, nodeId);
    return 0;
}

void RoadDeletePathSTNode(tRoadInst *road, int nodeId)
{
    if (roadCheckObjId(road, "deleting path node", nodeId, ROAD_OT_PATHNODE) != 0) return;
    tRoadObjEntry *e = roadGetObjEntry(road, nodeId);
    tRoadObjEntry *path = e->Parent;
    // A node outside any path has no list to release its record, so it is freed here, after its
    // object is gone.
    if (!path) {
        void *rec = e->Record;
        roadDeleteObject(road, nodeId);
        free(rec);
        return;
    }
    if (path->Type != ROAD_OT_USERPATH) return;
    tRoadNodeList *l = listOf(road, path);
    if (!l) return;
    // Read before the list and the path change, as the id is needed afterwards.
    const int pathId = path->Id;
    roadListDeleteElementByPtrDepr(road, l, static_cast<const tRoadListElem *>(e->Record));
    fixLengths(l);
    // A path needs two nodes to span a line: deleting one of the last two takes the whole path
    // with it.
    if (l->nElem < 2 && RoadUserPath_NodeHost.DeletePath)
        RoadUserPath_NodeHost.DeletePath(road, pathId);
    else
        roadUpdateSet(road, pathId);
}

// ---- kind ----

namespace {

int nodeAdd(tRoadInst *road, const tRoadAddArgs *a)
{
    return roadAddPathNode(road, a->ParentId, static_cast<const tRoadPathSTNode *>(a->Record), a->Id);
}
int nodeGet(tRoadInst *road, int id, void *record, void *)
{
    return RoadGetPathSTNode(road, id, static_cast<tRoadPathSTNode *>(record));
}
int nodeSet(tRoadInst *road, int id, void *record, int)
{
    return RoadSetPathSTNode(road, id, static_cast<tRoadPathSTNode *>(record));
}
int nodeDelete(tRoadInst *road, int id)
{
    RoadDeletePathSTNode(road, id);
    return 0;
}

} // namespace

void roadPathNodeRegisterKinds(void)
{
    // The element size makes the lists copy whole node records, including the fields behind the
    // common list part.
    const tRoadListElemKind elemKind = {int(sizeof(tRoadPathNodePriv)), nullptr, nullptr};
    roadListRegisterElemKind(6, &elemKind);
    tRoadKind k{};
    k.RecordSize = sizeof(tRoadPathSTNode);
    k.Add = nodeAdd;
    k.Get = nodeGet;
    k.Set = nodeSet;
    k.Delete = nodeDelete;
    roadKindRegisterDefault(ROAD_OT_PATHNODE, &k);
}
