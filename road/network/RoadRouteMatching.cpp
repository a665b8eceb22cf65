// Road route matching, link search: the search graph of link pieces (cut at the virtual
// junctions on a link), the cheapest connection between two waypoint links by a Dijkstra search
// over it (lengths or times, through Direct junctions lane by lane and through the other kinds by
// their junction links' path chains), the connections of every waypoint pair, and the choice of
// waypoint directions that reaches the most waypoints at the least total cost, handed out as a
// link list. One thread per instance; the graph is built once per call.
#include "road/network/RoadRouteMatching.h"

#include "road/core/Road.h"
#include "road/network/RoadJunction.h"
#include "road/network/RoadJunctionLink.h"
#include "road/network/RoadLane.h"
#include "road/network/RoadLaneTopology.h"
#include "road/network/RoadLink.h"
#include "road/network/RoadPath.h"
#include "road/geometry/RoadRefLine.h"
#include "road/network/RoadRoute.h"
#include "road/core/RoadTools.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// One tolerance for s positions, costs and speeds alike; values closer than this count as equal
// throughout the search.
constexpr double Eps = 1e-9;
// Marks a node or waypoint direction as not reached yet. At this size subtracting Eps changes
// nothing, so tests against it are plain comparisons.
constexpr double Infinity = 1.3407807929942596e+154;
constexpr double DefaultSpeed = 36.111111111111114; // 130 km/h, for a speed type without one
constexpr double InvDefaultSpeed = 0.02769230769230769;
// The chain search keeps no record of visited paths, so this bound is also what ends it when paths
// inside a junction link form a ring.
constexpr int MaxChainDepth = 16; // paths followed inside one junction link

double speedOf(const tRoadInst *road, int speedType)
{
    // An index outside the speed table and a speed of zero or less both end up as DefaultSpeed, so
    // callers may divide by the result without a test for zero.
    const double v = speedType >= 0 && speedType < ROAD_nSpeedTypes ? RoadGetSpeedByTypeMS(road, speedType) : -1;
    return v < -Eps || v <= Eps ? DefaultSpeed : v;
}

tRoadLinkRec *linkAt(tRoadInst *road, int i)
{
    return i >= 0 && i < road->LinkSlots.Cap ? road->LinkSlots.Slot[i] : nullptr;
}

// ---- open set: a binary heap of graph indices by (g, index) ----

bool before(const tRoadRouteMatchGraph *g, int a, int b)
{
    // Costs within Eps of each other count as a tie, which the lower graph index wins. Costs of
    // 5.0 for nodes 7 and 3 put node 3 first, so equal routes come out the same on each run.
    const double ga = g->order[a]->g, gb = g->order[b]->g;
    if (ga < gb - Eps) return true;
    if (gb < ga - Eps) return false;
    return a < b;
}

void heapPush(tRoadRouteMatchGraph *g, int x)
{
    // There is no capacity test here: the caller must compare nHeap with heapCap first. The new
    // entry rises while it sorts before its parent, slot 5 being compared with slot 2, then slot
    // 0.
    int i = g->nHeap++;
    g->heap[i] = x;
    while (i > 0) {
        const int p = (i - 1) / 2;
        if (!before(g, g->heap[i], g->heap[p])) break;
        std::swap(g->heap[i], g->heap[p]);
        i = p;
    }
}

int heapPop(tRoadRouteMatchGraph *g)
{
    // The heap must not be empty. The last entry takes the root's place and sinks below the
    // smaller of its children; with a single entry the heap is simply empty afterwards.
    const int top = g->heap[0];
    g->heap[0] = g->heap[--g->nHeap];
    for (int i = 0;;) {
        const int l = 2 * i + 1, r = l + 1;
        int m = i;
        if (l < g->nHeap && before(g, g->heap[l], g->heap[m])) m = l;
        if (r < g->nHeap && before(g, g->heap[r], g->heap[m])) m = r;
        if (m == i) break;
        std::swap(g->heap[i], g->heap[m]);
        i = m;
    }
    return top;
}

// ---- chains through junction links ----

int chainRecursion(tRoadInst *road, const tRoadPath *p, int target, const tRoadLaneTopology *inside, int depth,
                   double *len);

// A path's successors: the first that lies on the target link ends the chain, else one inside
// the same junction link continues it (bounded in depth).
int chainRecursion(tRoadInst *road, const tRoadPath *p, int target, const tRoadLaneTopology *inside, int depth,
                   double *len)
{
    // All successors are tested for the target before any is followed, so a direct exit wins over
    // a way through further paths. The path on the target is not counted: 12 m leading to 8 m
    // leading to the target gives 20.
    for (int i = 0; i < p->outList.count; i++)
        if (p->outList.entries[i].path->rootObjId == target ||
            RoadGetParentObjectId(road, p->outList.entries[i].path->objId, nullptr) == target) {
            *len = p->length;
            return 0;
        }
    if (depth >= MaxChainDepth) return -1;
    for (int i = 0; i < p->outList.count; i++) {
        const tRoadPath *q = p->outList.entries[i].path;
        const tRoadPathPriv *qp = roadPathPrivOfPub(q);
        // Without this test the chain could run out of the junction link into another one and
        // report a length that does not belong to this connection.
        if (!qp || qp->carrier != inside) continue;
        double rest;
        // The first chain that arrives is taken, not the shortest, so the order of the successors
        // matters. The variable rest is set only when the call returns 0.
        if (chainRecursion(road, q, target, inside, depth + 1, &rest) == 0) {
            *len = p->length + rest;
            return 0;
        }
    }
    return -1;
}

} // namespace

// The length of a path chain through a junction link into the target link, or -1.
double pathListOverJunctionForLTPExists(tRoadInst *road, const tRoadLaneTopology *lt, int reverse, int target)
{
    if (!lt || !lt->first) return -1;
    // In reverse the junction link is entered at its far end, so the search starts in the last
    // lane section and takes paths that run against the reference line.
    const tRoadLaneSectionPriv *ls = reverse ? lt->last : lt->first;
    const int dir = reverse ? -1 : 1;
    for (int side = 0; side < 2; side++)
        for (int i = 0; i < ls->nLanes[side]; i++) {
            // A path without a predecessor cannot be driven onto from outside and is no start for
            // a chain.
            const tRoadPathPriv *p = roadPathPrivOf(road, ls->lanes[side][i]->lanePathId);
            double len;
            if (p && p->pub.dirOnRef == dir && p->pub.inList.count > 0 &&
                chainRecursion(road, &p->pub, target, lt, 0, &len) == 0)
                return len;
        }
    // Connector paths are tried only when no lane path gives a chain, and only those that begin
    // right at the entry: s 0 forwards, the full length of the topology in reverse.
    const double entry = reverse ? roadLaneTopologyLength(lt) : 0;
    for (int i = 0; i < lt->nConPaths; i++) {
        const auto *c = static_cast<const tRoadPathPriv *>(lt->conPaths[i]);
        double len;
        if (c && c->pub.dirOnRef == dir && c->pub.inList.count > 0 && std::fabs(c->sRefStart - entry) <= Eps &&
            chainRecursion(road, &c->pub, target, lt, 0, &len) == 0)
            return len;
    }
    return -1;
}

// ---- graph ----

int roadRouteMatchGraphBuild(tRoadInst *road, tRoadRouteMatchGraph *g, int shortest)
{
    *g = tRoadRouteMatchGraph{};
    g->shortest = shortest;
    // The graph has one entry per table slot, empty ones included, so a link's index is the same
    // in g->links and in the road's slots. Empty slots keep zero nodes.
    g->nLinks = road->LinkSlots.Cap;
    // At least one element is requested because calloc may return NULL for a size of zero, which
    // would look like lack of memory. After a failure g keeps what was allocated, and
    // roadRouteMatchGraphFree releases it.
    g->links = static_cast<tRoadDijkstraLink *>(calloc(size_t(std::max(1, g->nLinks)), sizeof(tRoadDijkstraLink)));
    if (!g->links) return ROAD_ERR_MEMORY;
    std::vector<double> cuts;
    for (int i = 0; i < g->nLinks; i++) {
        tRoadDijkstraLink &dl = g->links[i];
        const tRoadLinkRec *link = linkAt(road, i);
        dl.linkObjId = link ? link->objId : -1;
        if (!link) continue;
        // A link from 0 to 100 with a virtual junction from 40 to 60 gets the cuts 0, 40, 60, 100,
        // hence three pieces and six nodes. Equal cuts stay in and give a piece of zero length.
        cuts.assign({link->node[0].s, link->node[1].s});
        for (int k = 0; k < link->nVirJunc; k++)
            if (const auto *v = static_cast<const tRoadLinkVirJunc *>(link->virJunc[k])) cuts.push_back(v->sStart), cuts.push_back(v->sEnd);
        std::sort(cuts.begin(), cuts.end());
        const int nPieces = int(cuts.size()) - 1;
        dl.nNodes = 2 * nPieces;
        dl.nodes = static_cast<tRoadDijkstraNode *>(calloc(size_t(dl.nNodes), sizeof(tRoadDijkstraNode)));
        if (!dl.nodes) return ROAD_ERR_MEMORY;
        for (int j = 0; j < nPieces; j++)
            for (int k = 0; k < 2; k++) {
                // Even indices run along the link and odd ones against it, so the next piece in
                // the same direction is two indices away. The functions neighbours and firstOrLast
                // rely on this layout.
                tRoadDijkstraNode &n = dl.nodes[2 * j + k];
                n.linkIndex = i;
                n.nodeIndex = 2 * j + k;
                n.s0 = cuts[size_t(j)];
                n.s1 = cuts[size_t(j) + 1];
                n.pos = k;
                n.direction = k == 0 ? 1 : -1;
            }
        g->nNodes += dl.nNodes;
    }
    g->order = static_cast<tRoadDijkstraNode **>(calloc(size_t(std::max(1, g->nNodes)), sizeof(tRoadDijkstraNode *)));
    g->heapCap = 20 * std::max(1, g->nNodes) + 64; // pushes: one per improvement of a node
    g->heap = static_cast<int *>(calloc(size_t(g->heapCap), sizeof(int)));
    if (!g->order || !g->heap) return ROAD_ERR_MEMORY;
    // Numbers the nodes through all links; order[graphIndex] leads back to the node. The pointers
    // go into the nodes arrays, which therefore must not be moved or reallocated while the graph
    // is in use.
    int k = 0;
    for (int i = 0; i < g->nLinks; i++)
        for (int j = 0; j < g->links[i].nNodes; j++) {
            g->links[i].nodes[j].graphIndex = k;
            g->order[k++] = &g->links[i].nodes[j];
        }
    return 0;
}

void roadRouteMatchGraphFree(tRoadRouteMatchGraph *g)
{
    // Also takes a partly built graph, as links not reached yet have NULL nodes. The struct is
    // emptied at the end, so a second call does nothing.
    for (int i = 0; g->links && i < g->nLinks; i++) free(g->links[i].nodes);
    free(g->links);
    free(g->order);
    free(g->heap);
    *g = tRoadRouteMatchGraph{};
}

namespace {

// The node of link index li in direction dir whose piece holds s (the end where it is entered
// counts, strictly inside otherwise); NULL when none.
tRoadDijkstraNode *nodeAt(tRoadRouteMatchGraph *g, int li, int dir, double s)
{
    if (li < 0 || li >= g->nLinks) return nullptr;
    tRoadDijkstraLink &dl = g->links[li];
    for (int j = 0; j < dl.nNodes; j++) {
        tRoadDijkstraNode &n = dl.nodes[j];
        if (n.direction != dir) continue;
        // At a cut two pieces meet, and the direction decides between them. With pieces 0 to 40
        // and 40 to 100, s 40 gives the second one when driving along and the first one when
        // driving against.
        const double entered = dir == 1 ? n.s0 : n.s1;
        if (std::fabs(s - entered) <= Eps || (s > n.s0 + Eps && s < n.s1 - Eps)) return &n;
    }
    return nullptr;
}

tRoadDijkstraNode *firstOrLast(tRoadRouteMatchGraph *g, int li, int dir, bool first)
{
    tRoadDijkstraLink &dl = g->links[li];
    if (dl.nNodes == 0) return nullptr;
    // Here first means the piece at the low end of s, whatever the direction; a caller wanting the
    // piece where the link is entered passes dir == 1. With three pieces, direction -1 and first
    // false give node 5.
    const int piece = first ? 0 : dl.nNodes / 2 - 1;
    return &dl.nodes[2 * piece + (dir == 1 ? 0 : 1)];
}

// One step of the search: the node entered and the cost of getting into it, in metres or seconds
// as the graph counts. The cost of the pieces themselves is not in it.
struct tNeighbour {
    tRoadDijkstraNode *node;
    double entryCost;
};

// Whether a path of the link's exit (entry) lane section or a connector path of the link leads
// into a path on link `other`.
bool leadsInto(tRoadInst *road, const tRoadLinkRec *link, int dir, int other)
{
    const tRoadLaneTopology *lt = link->lt;
    const tRoadLaneSectionPriv *ls = dir == 1 ? lt->last : lt->first;
    const auto leads = [&](const tRoadPath *p) {
        for (int i = 0; p && i < p->outList.count; i++)
            if (p->outList.entries[i].path->rootObjId == other) return true;
        return false;
    };
    for (int side = 0; ls && side < 2; side++)
        for (int i = 0; i < ls->nLanes[side]; i++)
            if (leads(RoadGetRoadPathByObjId(road, ls->lanes[side][i]->lanePathId))) return true;
    // Connector paths are looked at as well because a lane change that ends in the next link
    // leaves this one without using the successor of a lane path.
    for (int i = 0; i < lt->nConPaths; i++)
        if (lt->conPaths[i] && leads(&static_cast<const tRoadPathPriv *>(lt->conPaths[i])->pub)) return true;
    return false;
}

void dijkstraAddNeighborsFromJunc(tRoadInst *road, tRoadRouteMatchGraph *g, int li, int dir,
                                  const tRoadJunctionPriv *J, std::vector<tNeighbour> &out)
{
    const tRoadLinkRec *link = linkAt(road, li);
    // On the main link of a virtual junction the arms lie in the middle, so the arm at the link's
    // own end does not apply. Driving along leaves at the start arm, driving against at the end
    // arm.
    const bool virtualOnMe = J->type == RJT_Virtual && J->virJunc && J->virJunc->linkObjId == link->objId;
    const int me = virtualOnMe ? (dir == 1 ? J->virJunc->startArm : J->virJunc->endArm)
                               : link->node[dir == 1 ? 1 : 0].armId;
    const double speed = speedOf(road, J->speedType);
    for (const tRoadJunctionArmPriv *x = J->firstArm; x; x = x == J->lastArm ? nullptr : x->next) {
        if (x->objId == me || x->linkId < 0) continue;
        double cost = -1;
        // Stops at the first junction link between the two arms that has a chain, so an arm adds
        // at most one neighbour. A junction link laid out from x to this arm is passed in reverse.
        for (int k = 0; k < J->juncLinkCapacity && cost < 0; k++) {
            const tRoadJunctionLinkPriv *jl = J->juncLinks ? J->juncLinks[k] : nullptr;
            if (!jl) continue;
            const bool fwd = jl->startArmId == me && jl->endArmId == x->objId;
            const bool rev = jl->endArmId == me && jl->startArmId == x->objId;
            if (fwd || rev) cost = pathListOverJunctionForLTPExists(road, jl->laneTopology, rev, x->linkId);
        }
        if (cost < 0) continue;
        // The chain length becomes a time with the junction's speed, not that of either link: 25 m
        // at 10 m/s costs 2.5. A shortest search keeps the metres.
        if (!g->shortest) cost /= speed;
        const tRoadLinkRec *other = roadLinkOf(road, x->linkId);
        if (!other) continue;
        tRoadDijkstraNode *n = nullptr;
        if (J->type == RJT_Virtual && J->virJunc && x->linkId == J->virJunc->linkObjId) {
            // Onto the main link in the middle: at the start arm against it, the end arm along it.
            if (x->objId == J->virJunc->startArm) n = nodeAt(g, other->linkIdx, -1, J->virJunc->sStart);
            else if (x->objId == J->virJunc->endArm) n = nodeAt(g, other->linkIdx, 1, J->virJunc->sEnd);
        } else if (x->linkNode == 0) {
            // An arm at the link's start can only be entered along the link, one at its end only
            // against it.
            n = nodeAt(g, other->linkIdx, 1, other->node[0].s);
        } else {
            n = nodeAt(g, other->linkIdx, -1, other->node[1].s);
        }
        if (n) out.push_back({n, cost});
    }
}

// A link end without a junction: the links whose lanes the link's lanes in direction dir join
// there (a joint, such as the one a split leaves), each entered at the end it meets.
void addNeighborsOverJoint(tRoadInst *road, tRoadRouteMatchGraph *g, const tRoadLinkRec *link, int dir,
                           std::vector<tNeighbour> &out)
{
    const tRoadLaneSectionPriv *ls = link->lt ? (dir == 1 ? link->lt->last : link->lt->first) : nullptr;
    for (int side = 0; ls && side < 2; side++)
        for (int i = 0; i < ls->nLanes[side]; i++) {
            const tRoadPath *p = RoadGetRoadPathByObjId(road, ls->lanes[side][i]->lanePathId);
            // Only lanes that run in the driving direction count; the oncoming lanes lead back
            // into this link's own past.
            for (int k = 0; p && p->dirOnRef == dir && k < p->outList.count; k++) {
                const tRoadPath *q = p->outList.entries[k].path;
                const tRoadLinkRec *other = q->kind == ROAD_OT_LANEPATH && q->rootObjId != link->objId
                                                ? roadLinkOf(road, q->rootObjId)
                                                : nullptr;
                // The successor's own direction tells at which end the other link is entered, so
                // two links joined end to end with opposite reference lines are passed with a
                // change of direction.
                tRoadDijkstraNode *m =
                    other ? firstOrLast(g, other->linkIdx, q->dirOnRef, q->dirOnRef == 1) : nullptr;
                // Several lanes usually lead into the same link; the neighbour is added once.
                if (m && std::none_of(out.begin(), out.end(), [m](const tNeighbour &x) { return x.node == m; }))
                    out.push_back({m, 0});
            }
        }
}

void neighbours(tRoadInst *road, tRoadRouteMatchGraph *g, const tRoadDijkstraNode *n, std::vector<tNeighbour> &out)
{
    out.clear();
    const tRoadLinkRec *link = linkAt(road, n->linkIndex);
    const int dir = n->direction;
    const double end = dir == 1 ? link->node[1].s : link->node[0].s;
    const double at = dir == 1 ? n->s1 : n->s0;
    // Only the last piece in the driving direction touches the link's end; the pieces before it
    // can leave through virtual junctions or go on to the next piece.
    if (std::fabs(at - end) <= Eps) {
        const int juncId = link->node[dir == 1 ? 1 : 0].juncId;
        // With a junction error J stays NULL, and the end is then treated as a joint, provided it
        // has no arm.
        if (const tRoadJunctionPriv *J = roadJunctionError(road, juncId) == 0 ? roadJunctionOf(road, juncId) : nullptr) {
            if (J->type == RJT_Direct) {
                for (const tRoadJunctionArmPriv *a = J->firstArm; a; a = a == J->lastArm ? nullptr : a->next) {
                    const tRoadLinkRec *other = a->linkId >= 0 && a->linkId != link->objId ? roadLinkOf(road, a->linkId) : nullptr;
                    if (!other || !leadsInto(road, link, dir, other->objId)) continue;
                    tRoadDijkstraNode *m = a->linkNode == 0 ? firstOrLast(g, other->linkIdx, 1, true)
                                                           : firstOrLast(g, other->linkIdx, -1, false);
                    if (m) out.push_back({m, 0});
                }
            } else if (J->type <= RJT_Virtual) {
                dijkstraAddNeighborsFromJunc(road, g, n->linkIndex, dir, J, out);
            }
        } else if (link->node[dir == 1 ? 1 : 0].armId < 0) {
            addNeighborsOverJoint(road, g, link, dir, out);
        }
    }
    for (int k = 0; k < link->nVirJunc; k++) {
        const auto *v = static_cast<const tRoadLinkVirJunc *>(link->virJunc[k]);
        if (!v) continue;
        // This is why the graph is cut at both ends of a virtual junction. For one from 40 to 60,
        // driving along leaves at 40 and driving against at 60, each being the end of a piece.
        const double vs = dir == 1 ? v->sStart : v->sEnd;
        if (std::fabs(vs - at) > Eps) continue;
        if (const tRoadJunctionPriv *J = roadJunctionOf(road, v->juncObjId))
            dijkstraAddNeighborsFromJunc(road, g, n->linkIndex, dir, J, out);
    }
    // Node 5 goes on to 3, and node 4 of six to 6, which the range test drops. The step keeps the
    // direction, so it never turns round on the link.
    const int next = n->nodeIndex + 2 * dir;
    const tRoadDijkstraLink &dl = g->links[n->linkIndex];
    if (next >= 0 && next < dl.nNodes) out.push_back({&dl.nodes[next], 0});
}

double pieceCost(tRoadInst *road, const tRoadRouteMatchGraph *g, const tRoadDijkstraNode *n)
{
    const double len = n->s1 - n->s0;
    if (g->shortest) return len;
    const tRoadLinkRec *link = road->LinkSlots.Slot[n->linkIndex];
    return len / speedOf(road, link->speedType);
}

} // namespace

// Returns 0 also when there is no way, which shows only in out->failed; other values mean lack of
// memory. The passages belong to out and are released by free2DWPConnections.
int getWaypointConnection(tRoadInst *road, tRoadRouteMatchGraph *g, const tRoadLinkRec *from, int fromDir,
                          const tRoadLinkRec *to, int toDir, tRoadWPConnection *out)
{
    *out = tRoadWPConnection{0, nullptr, 0, const_cast<tRoadLinkRec *>(from), const_cast<tRoadLinkRec *>(to),
                             fromDir, toDir, 1};
    // Start is the piece where the first link is entered, target the last piece of the second
    // link, so both are passed to their ends. With three pieces, driving along means nodes 0 and
    // 4, driving against 5 and 1.
    tRoadDijkstraNode *start = firstOrLast(g, from->linkIdx, fromDir, fromDir == 1);
    tRoadDijkstraNode *target = firstOrLast(g, to->linkIdx, toDir, toDir != 1);
    if (!start || !target) return 0;
    // The graph serves all pairs in turn, so whatever the previous search left in the nodes has to
    // go first.
    for (int i = 0; i < g->nNodes; i++) {
        tRoadDijkstraNode *n = g->order[i];
        n->g = Infinity, n->pred = nullptr, n->done = 0, n->entryCost = 0, n->h = 0;
    }
    double tp[2] = {0, 0};
    const bool haveTarget = roadLinkCalcXY(to, target->s0, 0, tp, nullptr) == 0;
    start->g = 0;
    g->nHeap = 0;
    heapPush(g, start->graphIndex);
    std::vector<tNeighbour> nb;
    bool found = false;
    while (g->nHeap > 0) {
        tRoadDijkstraNode *n = g->order[heapPop(g)];
        // A node is pushed again at each improvement and its older entries stay in the heap; they
        // are skipped here.
        if (n->done) continue;
        if (n->g >= Infinity - Eps) break;
        n->done = 1;
        // The search ends when the target is taken from the heap, not when it is first reached, as
        // a cheaper way may still turn up until then.
        if (n == target) {
            found = true;
            break;
        }
        neighbours(road, g, n, nb);
        // A piece is paid for on leaving it. With 100 at the node, a piece of 40 m and 15 m
        // through the junction, the neighbour gets 155.
        const double base = n->g + pieceCost(road, g, n);
        for (const tNeighbour &x : nb) {
            tRoadDijkstraNode *m = x.node;
            if (m->done) continue;
            const double ng = x.entryCost + base;
            // Demanding a gain above Eps keeps the predecessor found first among equal ways and
            // saves pushes for rounding differences.
            if (m->g - ng > Eps) {
                m->g = ng;
                m->entryCost = x.entryCost;
                m->pred = n;
                if (haveTarget) {
                    double p[2];
                    if (roadLinkCalcXY(linkAt(road, m->linkIndex), m->s0, 0, p, nullptr) == 0)
                        m->h = std::hypot(p[0] - tp[0], p[1] - tp[1]) * InvDefaultSpeed;
                }
                if (g->nHeap >= g->heapCap) return ROAD_ERR_MEMORY;
                heapPush(g, m->graphIndex);
            }
        }
    }
    if (!found) return 0;
    // The passages from the start: consecutive nodes on one link make one.
    std::vector<tRoadWPPassage> rev;
    for (const tRoadDijkstraNode *n = target; n; n = n->pred) {
        // The walk goes from the target back to the start, so pieces 60 to 100, 40 to 60 and 0 to
        // 40 grow into one passage from 0 to 100.
        if (!rev.empty() && rev.back().linkIndex == n->linkIndex) {
            rev.back().s0 = std::min(rev.back().s0, n->s0);
            rev.back().s1 = std::max(rev.back().s1, n->s1);
            rev.back().direction = n->direction;
        } else {
            rev.push_back({n->linkIndex, n->direction, n->s0, n->s1});
        }
    }
    out->passages = static_cast<tRoadWPPassage *>(malloc(rev.size() * sizeof(tRoadWPPassage)));
    if (!out->passages) return ROAD_ERR_MEMORY;
    out->nPassages = int(rev.size());
    for (size_t i = 0; i < rev.size(); i++) out->passages[i] = rev[rev.size() - 1 - i];
    // The cost covers everything up to entering the target piece, not that piece itself; a start
    // that is also the target costs 0.
    out->cost = target->g;
    out->failed = 0;
    return 0;
}

tRoadWPConnection *roadRouteMatchConnections(tRoadInst *road, tRoadRouteMatchGraph *g, const tRoadWaypointList *wps,
                                             int startDir, int endDir)
{
    const int nPairs = wps->count - 1;
    // The zeroed array lets free2DWPConnections run at any point, since connections not filled yet
    // have NULL passages.
    auto *c = static_cast<tRoadWPConnection *>(calloc(size_t(4 * nPairs), sizeof(tRoadWPConnection)));
    if (!c) return nullptr;
    for (int k = 0; k < nPairs; k++) {
        const tRoadWaypoint &a = wps->wp[k], &b = wps->wp[k + 1];
        const tRoadLinkRec *from = roadLinkOf(road, a.linkObjId), *to = roadLinkOf(road, b.linkObjId);
        for (int combo = 0; combo < 4; combo++) {
            // Bit 1 of combo is the direction on the first link and bit 0 that on the second, so
            // combo 2 means +1 to -1. The function connection computes the same index and must
            // change with this.
            const int fd = combo & 2 ? 1 : -1, td = combo & 1 ? 1 : -1;
            tRoadWPConnection &x = c[4 * k + combo];
            // Marked as failed beforehand, so a combination skipped below stays unusable and owns
            // no passages.
            x = tRoadWPConnection{0, nullptr, 0, const_cast<tRoadLinkRec *>(from), const_cast<tRoadLinkRec *>(to), fd, td, 1};
            const auto refused = [](int flags, int d) {
                return (d == -1 && (flags & ROAD_WP_NOT_AGAINST)) || (d == 1 && (flags & ROAD_WP_NOT_ALONG));
            };
            // The flags of a waypoint in the middle act twice, as the end of one pair and as the
            // start of the next.
            if (refused(a.flags, fd) || refused(b.flags, td)) continue;
            if (k == 0 && startDir != 0 && startDir != fd) continue;
            if (k == nPairs - 1 && endDir != 0 && endDir != td) continue;
            if (getWaypointConnection(road, g, from, fd, to, td, &x) != 0) {
                free2DWPConnections(c, nPairs);
                return nullptr;
            }
        }
    }
    return c;
}

void free2DWPConnections(tRoadWPConnection *c, int nPairs)
{
    for (int i = 0; c && i < 4 * nPairs; i++) free(c[i].passages);
    free(c);
}

namespace {

const tRoadWPConnection *connection(const tRoadWPConnection *c, int k, int fromDir, int toDir)
{
    // For pair 3 with +1 to -1 this gives 4 * 3 + 2 = 14.
    return &c[4 * k + (fromDir == 1 ? 2 : 0) + (toDir == 1 ? 1 : 0)];
}

bool usable(const tRoadWPConnection *x)
{
    return !x->failed && x->cost >= -Eps;
}

} // namespace

int createLinkListFromBestWPConnections(tRoadInst *road, const tRoadWPConnection *c, int n, int start,
                                        tRoadRouteLink ***links, int progress)
{
    *links = nullptr;
    if (progress) RoadProgressInit("Route Matching", 0, 0);
    // The cheapest cost to reach waypoint k in each direction from `start` (index 0: -1, 1: +1),
    // with the direction it came from; equal costs keep the earlier choice, -1 first.
    std::vector<double> cost(size_t(2 * n), Infinity);
    // Holds the direction bit at the waypoint before, 0 for -1 and 1 for +1; entries of directions
    // not reached stay -1.
    std::vector<int> from(size_t(2 * n), -1);
    // Both directions at the start cost nothing, so the first connection alone decides between
    // them.
    cost[size_t(2 * start)] = cost[size_t(2 * start) + 1] = 0;
    int reached = start;
    for (int k = start; k + 1 < n; k++) {
        if (progress && roadProgressByTime(road, "Creating route...", 1.0) == 1) {
            // Each way out after RoadProgressInit has to pass a cleanup, this abort included;
            // *links is still NULL here.
            RoadProgressCleanup();
            return -1;
        }
        bool any = false;
        for (int b = 0; b < 2; b++) {
            if (cost[size_t(2 * k + b)] >= Infinity) continue;
            for (int b2 = 0; b2 < 2; b2++) {
                const tRoadWPConnection *x = connection(c, k, b ? 1 : -1, b2 ? 1 : -1);
                if (!usable(x)) continue;
                const double v = cost[size_t(2 * k + b)] + x->cost;
                if (cost[size_t(2 * (k + 1) + b2)] - v > Eps) {
                    cost[size_t(2 * (k + 1) + b2)] = v;
                    from[size_t(2 * (k + 1) + b2)] = b;
                    any = true;
                }
            }
        }
        // When neither direction reaches the next waypoint, the list ends at this one, even if
        // later pairs have connections.
        if (!any) break;
        reached = k + 1;
    }
    if (progress) RoadProgressCleanup();
    if (reached == start) return start;
    // Directions back from the end.
    std::vector<int> bits(size_t(n), 0);
    // Costs of 120 for -1 and 100 for +1 give bit 1. The loop below then follows the stored
    // directions back, so neighbouring connections agree on the direction at their shared
    // waypoint.
    bits[size_t(reached)] = cost[size_t(2 * reached)] - cost[size_t(2 * reached) + 1] > Eps ? 1 : 0;
    for (int k = reached; k > start; k--) bits[size_t(k - 1)] = from[size_t(2 * k + bits[size_t(k)])];
    std::vector<tRoadWPPassage> ps;
    for (int k = start; k < reached; k++) {
        const tRoadWPConnection *x = connection(c, k, bits[size_t(k)] ? 1 : -1, bits[size_t(k + 1)] ? 1 : -1);
        // The last passage lies on the waypoint link with which the next connection begins, so it
        // is left out except at the end. A, X, B and B, Y, C become A, X, B, Y, C.
        const int m = k + 1 < reached ? x->nPassages - 1 : x->nPassages;
        for (int i = 0; i < m; i++) ps.push_back(x->passages[i]);
    }
    // The extra zeroed entry ends the list, and the entries not filled yet do the same when a
    // failure below frees it half built.
    auto **a = static_cast<tRoadRouteLink **>(calloc(ps.size() + 1, sizeof(tRoadRouteLink *)));
    if (!a) return -1;
    for (size_t i = 0; i < ps.size(); i++) {
        a[i] = static_cast<tRoadRouteLink *>(calloc(1, sizeof(tRoadRouteLink)));
        const tRoadLinkRec *link = linkAt(road, ps[i].linkIndex);
        if (!a[i] || !link || RoadGetLinkInfo(road, link->objId, &a[i]->linkInfo) != 0) {
            roadRouteMatchFreeLinkList(a);
            return -1;
        }
        // The record holds 1 for along and 0 for against, not the +1 and -1 used in the search.
        // sStart is the lower s in both cases.
        a[i]->direction = ps[i].direction == 1;
        a[i]->sStart = ps[i].s0;
        a[i]->sEnd = ps[i].s1;
    }
    *links = a;
    return reached;
}

void roadRouteMatchFreeLinkList(tRoadRouteLink **links)
{
    // Stops at the first NULL entry, so the list must not have gaps; a NULL list is accepted.
    for (int i = 0; links && links[i]; i++) free(links[i]);
    free(links);
}
