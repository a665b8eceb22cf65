// Measures of maneuver conditions: the search of the path list between an entity's road path and
// a target point, for the road-coordinate measures that have no route to follow. Simulation
// thread; every working set lives in fixed arrays on the stack, nothing allocates or logs.
#include "driver/maneuver/Measures_Internal.h"

#include "vehicle/records/DriverRecords.h"
#include "road/core/RoadObject.h"
#include "road/network/RoadLanePath.h"
#include "road/network/RoadPath.h"

#include <cmath>

namespace {

constexpr double Unreached = 99999.0;
// Tolerance of the direction tests: unit vectors stored by the road library do not give a
// scalar product of exactly 1 with themselves unless they lie along an axis.
constexpr double DirTol = 1e-9;

struct Placement {
    int path;
    double s, t;
};

struct Placements {
    int n = 0;
    Placement p[MeasSearch_nPlacementMax];
};

struct Node {
    int from;     // path that is left
    double leave; // s on it where it is left
    int into;     // path that is entered
    double enter; // s on it where it is entered
    double cost;  // distance driven from the start of the start path
    int done;     // expanded
    int pred;     // node through which the cost was last lowered, -1 none
    int isTarget; // the node of a placement
};

struct NodeSet {
    int n = 0;
    Node node[MeasSearch_nNodeMax];

    int find(int from, double leave, int into, double enter, int isTarget) const
    {
        for (int i = 0; i < n; i++) {
            const Node &k = node[i];
            if (k.from == from && k.leave == leave && k.into == into && k.enter == enter &&
                k.isTarget == isTarget)
                return i;
        }
        return -1;
    }
    // A new node unless an identical one exists; a node past the set's room is dropped.
    void add(int from, double leave, int into, double enter, int isTarget)
    {
        if (n >= MeasSearch_nNodeMax || find(from, leave, into, enter, isTarget) >= 0) return;
        node[n++] = Node{from, leave, into, enter, Unreached, 0, -1, isTarget};
    }
    // The cheapest node not yet expanded (the first on equal cost), -1 none.
    int pick() const
    {
        int best = -1;
        for (int i = 0; i < n; i++)
            if (!node[i].done && (best < 0 || node[i].cost < node[best].cost)) best = i;
        return best;
    }
    double pickCost(int i) const { return i < 0 ? Unreached : node[i].cost; }
};

double dot2(const double a[2], const double b[2])
{
    return a[0] * b[0] + a[1] * b[1];
}

bool parallel(const tRoadPath *a, const tRoadPath *b)
{
    return std::fabs(dot2(a->dirStart, b->dirStart) - 1) <= DirTol &&
           std::fabs(dot2(a->dirEnd, b->dirEnd) - 1) <= DirTol;
}

bool antiparallel(const tRoadPath *a, const tRoadPath *b)
{
    return std::fabs(dot2(a->dirStart, b->dirEnd) + 1) <= DirTol &&
           std::fabs(dot2(b->dirStart, a->dirEnd) + 1) <= DirTol;
}

// R runs beside or opposite the target path or one of its neighbours.
bool besideTarget(const tRoadPath *r, const tRoadPath *target)
{
    const auto near = [r](const tRoadPath *q) { return parallel(r, q) || antiparallel(r, q); };
    if (near(target)) return true;
    for (int i = 0; i < target->inList.count; i++)
        if (near(target->inList.entries[i].path)) return true;
    for (int i = 0; i < target->outList.count; i++)
        if (near(target->outList.entries[i].path)) return true;
    return false;
}

// The point on one path; false when the path cannot place it.
bool evalOnPath(tRoadEvalHdl roadEval, const double point[3], int pathId, tRoadPathGeoEvalRes *res)
{
    tRoadPathGeoEvalIn in{};
    in.x = point[0], in.y = point[1], in.z = point[2];
    in.pathObjId = pathId;
    in.nextPathObjId = -1;
    return RoadPathGeoEval(roadEval, nullptr, 1, &in, res) == 0;
}

// The point on one path as a placement, when the path can place it.
void place(tRoadEvalHdl roadEval, const double point[3], int pathId, Placements &out,
           tRoadPathGeoEvalRes *res)
{
    if (evalOnPath(roadEval, point, pathId, res) && out.n < MeasSearch_nPlacementMax)
        out.p[out.n++] = Placement{pathId, res->s, res->t};
}

// Placements on the junction paths that run beside or opposite the target path through the
// same junction; -1 when there is no junction path to start from.
int junctionPlacements(tRoadInst *road, tRoadEvalHdl roadEval, const double point[3], int juncId,
                       int targetPath, Placements &out)
{
    const tRoadPath *target = RoadGetRoadPathByObjId(road, targetPath);
    if (!target) return -1;
    const tRoadPath *first = nullptr;
    if (target->rootObjId == juncId) first = target;
    for (int i = 0; !first && i < target->inList.count; i++)
        if (target->inList.entries[i].path->rootObjId == juncId) first = target->inList.entries[i].path;
    for (int i = 0; !first && i < target->outList.count; i++)
        if (target->outList.entries[i].path->rootObjId == juncId) first = target->outList.entries[i].path;
    if (!first) return -1;

    // The junction's paths reached through shared predecessors and successors, breadth first.
    const tRoadPath *seen[MeasSearch_nPlacementMax];
    int nSeen = 0;
    const auto visit = [&](const tRoadPath *p) {
        if (p->rootObjId != juncId || nSeen >= MeasSearch_nPlacementMax) return;
        for (int i = 0; i < nSeen; i++)
            if (seen[i] == p) return;
        seen[nSeen++] = p;
    };
    visit(first);
    for (int k = 0; k < nSeen; k++) {
        const tRoadPath *p = seen[k];
        for (int i = 0; i < p->inList.count; i++) {
            const tRoadPath *q = p->inList.entries[i].path;
            visit(q);
            for (int j = 0; j < q->outList.count; j++) visit(q->outList.entries[j].path);
        }
        for (int i = 0; i < p->outList.count; i++) {
            const tRoadPath *q = p->outList.entries[i].path;
            visit(q);
            for (int j = 0; j < q->inList.count; j++) visit(q->inList.entries[j].path);
        }
    }
    tRoadPathGeoEvalRes res;
    for (int k = 0; k < nSeen; k++)
        if (besideTarget(seen[k], target)) place(roadEval, point, seen[k]->objId, out, &res);
    return 0;
}

// Placements on every lane path of the link's lanes at the point; -1 when the point's own lane
// path cannot place it or the link has no lanes there. The lanes come with a handle that
// evaluates lanes or widths; on any other the list is empty and the point has no placement.
int linkPlacements(tRoadInst *road, tRoadEvalHdl roadEval, const double point[3], int laneId,
                   Placements &out)
{
    tRoadPathGeoEvalRes res;
    const int lanePath = RoadLaneGetLanePathObjId(road, laneId);
    if (lanePath < 0 || !evalOnPath(roadEval, point, lanePath, &res)) return -1;
    const tRoadLaneListExt &lanes = res.Lanes;
    if (lanes.nLeft + lanes.nRight <= 0) return -1;
    // Right-hand lanes (along the link) first, then the left-hand ones.
    int ids[2 * ROAD_LANELIST_MAX], n = 0;
    for (int i = 0; i < lanes.nRight && i < ROAD_LANELIST_MAX; i++) ids[n++] = lanes.Right[i].LaneObjId;
    for (int i = 0; i < lanes.nLeft && i < ROAD_LANELIST_MAX; i++) ids[n++] = lanes.Left[i].LaneObjId;
    tRoadPathGeoEvalRes each;
    for (int i = 0; i < n; i++) {
        const int path = RoadLaneGetLanePathObjId(road, ids[i]);
        if (path >= 0) place(roadEval, point, path, out, &each);
    }
    return 0;
}

int targetPlacements(tRoadInst *road, tRoadEvalHdl roadEval, const double point[3], int targetPath,
                     int targetIsPosition, Placements &out)
{
    tRoadGeoEvalIn in{point[0], point[1], point[2], 0, 0};
    tRoadGeoEvalExtRes at;
    if (RoadGeoEvalExt(roadEval, nullptr, &in, &at) != 0) return -1;
    if (at.onJunction) {
        // A position has no path of its own and none can be told on a junction.
        if (targetPath < 0 && targetIsPosition) return -1;
        if (RoadGetObjectType(road, at.JuncObjId) != ROAD_OT_JUNCTION) return -1;
        if (junctionPlacements(road, roadEval, point, at.JuncObjId, targetPath, out) != 0) return -1;
    } else {
        if (RoadGetObjectType(road, at.LinkObjId) != ROAD_OT_LINK) return -1;
        if (linkPlacements(road, roadEval, point, at.LaneObjId, out) != 0) return -1;
    }
    return out.n > 0 ? 0 : -1;
}

// The s at which `of` appears in a neighbour list, -1 when it does not.
double sInList(const tRoadPathIOList &list, const tRoadPath *of)
{
    for (int i = 0; i < list.count; i++)
        if (list.entries[i].path == of) return list.entries[i].s;
    return -1;
}

// Downstream: leave the path entered by h at or after its entry.
void moveDown(tRoadInst *road, NodeSet &set, int h, const Placements &targets)
{
    const int x = set.node[h].into;
    const double e = set.node[h].enter;
    if (const tRoadPath *px = RoadGetRoadPathByObjId(road, x)) {
        for (int i = 0; i < px->outList.count; i++) {
            const tRoadPathIOEntry &out = px->outList.entries[i];
            const double w = sInList(out.path->inList, px);
            if (out.s >= e) set.add(x, out.s, out.path->objId, w < 0 ? 0 : w, 0);
        }
    }
    for (int i = 0; i < targets.n; i++)
        if (targets.p[i].path == x && targets.p[i].s >= e) set.add(x, targets.p[i].s, x, targets.p[i].s, 1);
    set.node[h].done = 1;
    const double c = set.node[h].cost;
    for (int i = 0; i < set.n; i++) {
        Node &n = set.node[i];
        // Only what lies ahead of the entry: a path is not driven backwards.
        if (n.done || n.from != x || n.leave < e) continue;
        const double cost = c + (n.leave - e);
        if (cost < n.cost) n.cost = cost, n.pred = h;
    }
}

// Upstream: come into the path left by h at or before the point where it is left.
void moveUp(tRoadInst *road, NodeSet &set, int h, const Placements &targets)
{
    const int p = set.node[h].from;
    const double x = set.node[h].leave;
    if (const tRoadPath *pp = RoadGetRoadPathByObjId(road, p)) {
        for (int i = 0; i < pp->inList.count; i++) {
            const tRoadPathIOEntry &in = pp->inList.entries[i];
            const double r = sInList(in.path->outList, pp);
            if (in.s <= x) set.add(in.path->objId, r < 0 ? in.path->length : r, p, in.s, 0);
        }
    }
    for (int i = 0; i < targets.n; i++)
        if (targets.p[i].path == p && targets.p[i].s <= x) set.add(p, targets.p[i].s, p, targets.p[i].s, 1);
    set.node[h].done = 1;
    const double c = set.node[h].cost;
    for (int i = 0; i < set.n; i++) {
        Node &n = set.node[i];
        if (n.done || n.into != p || n.enter > x) continue; // behind the leave point only
        const double cost = c + (x - n.enter);
        if (cost < n.cost) n.cost = cost, n.pred = h;
    }
}

// The chain from a finished node back to the seed, in driving order; its length.
int chainDown(const NodeSet &set, int h, int *ids)
{
    int n = 0;
    for (int k = h; k >= 0 && set.node[k].pred >= 0 && n < MeasSearch_nNodeMax; k = set.node[k].pred)
        ids[n++] = set.node[k].from;
    for (int i = 0, j = n - 1; i < j; i++, j--) {
        const int tmp = ids[i];
        ids[i] = ids[j], ids[j] = tmp;
    }
    return n;
}

int chainUp(const NodeSet &set, int h, int *ids)
{
    int n = 0;
    for (int k = h; k >= 0 && set.node[k].pred >= 0 && n < MeasSearch_nNodeMax; k = set.node[k].pred)
        ids[n++] = set.node[k].into;
    return n;
}

} // namespace

int Measures_GetPathListWithDijkstra(tRoadEvalHdl roadEval, const double point[3], int targetPath,
                                     int targetIsPosition, int startPath, int *pathIds,
                                     int capacity, int *count)
{
    tRoadInst *road = Env.Road;
    if (!road || !point || !pathIds || !count || capacity < 0) return -1;
    Placements targets;
    if (targetPlacements(road, roadEval, point, targetPath, targetIsPosition, targets) != 0) return -1;

    NodeSet down, up;
    const Node seed{startPath, 0, startPath, 0, 0, 0, -1, 0};
    down.node[down.n++] = seed;
    up.node[up.n++] = seed;

    int found[MeasSearch_nNodeMax], nFound = 0;
    bool downFinished = false, upFinished = false;
    double downK = Unreached, upK = Unreached;
    for (;;) {
        const int d = down.pick(), u = up.pick();
        const double dc = down.pickCost(d), uc = up.pickCost(u);
        const bool downIdle = downFinished || d < 0, upIdle = upFinished || u < 0;
        bool moveDownSide;
        if (downIdle && upIdle) break;
        if (downFinished) {
            if (downK <= uc) break;
            moveDownSide = false;
        } else if (upFinished) {
            if (upK <= dc || dc > uc) break;
            moveDownSide = true;
        } else if (d < 0) {
            moveDownSide = false;
        } else if (u < 0) {
            moveDownSide = true;
        } else {
            moveDownSide = dc <= uc;
        }
        if (moveDownSide) {
            moveDown(road, down, d, targets);
            if (down.node[d].isTarget) {
                downFinished = true;
                downK = dc;
                nFound = chainDown(down, d, found);
            }
        } else {
            moveUp(road, up, u, targets);
            if (up.node[u].isTarget) {
                upFinished = true;
                upK = uc;
                nFound = chainUp(up, u, found);
            }
        }
    }
    if (nFound > capacity) return -1;
    for (int i = 0; i < nFound; i++) pathIds[i] = found[i];
    *count = nFound;
    return 0;
}
