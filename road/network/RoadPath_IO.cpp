// Road path connections: the road-wide update task that rebuilds, from scratch, which lane,
// user and connector path may be entered from which and at which s. Joins are found by
// geometry: lane paths of consecutive lane sections whose lane centres meet, user paths whose
// ends meet (within the topology and across its ends) or that leave and join lane paths on
// their way, and connector paths at their offsets. Runs in the build phase, never per cycle.
#include "road/network/RoadPath.h"

#include "road/core/Road.h"
#include "road/network/RoadConPath.h"
#include "road/network/RoadJunction.h"
#include "road/network/RoadJunctionLink.h"
#include "road/network/RoadLane.h"
#include "road/network/RoadLaneTopology.h"
#include "road/network/RoadLateralOffset.h"
#include "road/network/RoadLink.h"
#include "road/geometry/RoadRefLine.h"
#include "road/network/RoadUserPath.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <new>
#include <vector>

namespace {

constexpr double Eps = 1e-9;

// Applies fn to every lane topology of the road: links in table order, then the junction links
// of each junction.
template <class Fn>
void forEachTopology(tRoadInst *road, Fn fn)
{
    for (int i = 0; i < road->LinkSlots.Cap; i++)
        if (tRoadLinkRec *link = road->LinkSlots.Slot[i]; link && link->lt) fn(link->lt);
    for (int i = 0; i < road->JuncSlots.Cap; i++)
        if (const tRoadJunctionPriv *j = road->JuncSlots.Slot[i])
            for (int k = 0; k < j->juncLinkCapacity; k++)
                if (const tRoadJunctionLinkPriv *jl = j->juncLinks ? j->juncLinks[k] : nullptr; jl && jl->laneTopology)
                    fn(jl->laneTopology);
}

// Applies fn to every connector path held by a junction.
template <class Fn>
void forEachJunctionConPath(tRoadInst *road, Fn fn)
{
    for (int i = 0; i < road->JuncSlots.Cap; i++)
        if (const tRoadJunctionPriv *j = road->JuncSlots.Slot[i])
            for (int k = 0; k < j->conPathCapacity; k++)
                if (j->conPaths && j->conPaths[k]) fn(static_cast<tRoadConPathPriv *>(j->conPaths[k]));
}

tRoadUserPathPriv *userAt(const tRoadLaneTopology *lt, int i)
{
    return static_cast<tRoadUserPathPriv *>(lt->userPaths[i]);
}

tRoadConPathPriv *conAt(const tRoadLaneTopology *lt, int i)
{
    return static_cast<tRoadConPathPriv *>(lt->conPaths[i]);
}

// Adds b to a's list at s (a and b are valid paths). A list that cannot grow throws
// std::bad_alloc, as the joints' tables do: the update ends there (whenOutOfMemory).
void add(tRoadInst *road, const tRoadPathPriv *b, double s, tRoadPathIOList *list)
{
    if (roadAddPathToRoadPathIOList(road, b->objId, s, list) == ROAD_ERR_MEMORY) throw std::bad_alloc();
}

// fn(), or ROAD_ERR_MEMORY after the road's error when memory ran out in it: a road whose paths
// lack connections is not the road its file describes, so its read fails saying why.
template <class Fn>
int whenOutOfMemory(tRoadInst *road, Fn fn)
{
    try {
        return fn();
    } catch (const std::bad_alloc &) {
        return roadLog(road, ROAD_ERR_MEMORY, ROAD_MSG_ERROR,
                       "Builder update - the path connections could not be built: out of memory");
    }
}

bool sameDir(const double a[2], const double b[2])
{
    return std::fabs(a[0] - b[0]) <= Eps && std::fabs(a[1] - b[1]) <= Eps;
}

bool samePoint(const double a[3], const double b[3])
{
    return std::fabs(a[0] - b[0]) <= Eps && std::fabs(a[1] - b[1]) <= Eps;
}

bool within(const double a[3], const double b[2], double d2)
{
    const double dx = a[0] - b[0], dy = a[1] - b[1];
    return dx * dx + dy * dy < d2;
}

// The lane path P against the lane paths of lane section Q at reference s x: a lane whose path
// passes within 0.1 m of P's lane centre at the boundary continues P there.
void addLSLanePaths2LanePIO(tRoadInst *road, tRoadPathPriv *P, const tRoadLaneSectionPriv *Q, double x,
                            tRoadPathIOList *list, int otherSide)
{
    const bool inList = list == &P->pub.inList;
    const tRoadLanePriv *lane = roadLanePathLane(road, P);
    if (!lane || !Q) return;
    const int k = inList == (P->pub.dirOnRef == 1) ? ROAD_ARP_START_CENTER : ROAD_ARP_END_CENTER;
    double cmp[2];
    if (const tRoadARP *a = lane->arp[k]) {
        cmp[0] = a->x, cmp[1] = a->y;
    } else {
        const double *e = inList ? P->pub.posStart : P->pub.posEnd;
        cmp[0] = e[0], cmp[1] = e[1];
    }
    const double sOwn = inList ? 0 : P->pub.length;
    const int side = otherSide ? 1 - lane->side : lane->side;
    for (int i = 0; i < Q->nLanes[side]; i++) {
        const tRoadLanePriv *ql = Q->lanes[side][i];
        if (ql->kind == ROAD_LANE_ROADSIDE) continue;
        tRoadPathPriv *R = roadPathPrivOf(road, ql->lanePathId);
        double sR, xy[2];
        if (!R || roadPathSRef2SPath(road, R->objId, x, 0, &sR) != 0 ||
            roadPathS2XY(road, R->objId, sR, 0, xy, nullptr, nullptr, nullptr) != 0)
            continue;
        const double dx = xy[0] - cmp[0], dy = xy[1] - cmp[1];
        if (dx * dx + dy * dy >= 0.01) continue;
        add(road, R, sOwn, list);
        add(road, P, sR, inList ? &R->pub.outList : &R->pub.inList);
    }
}

// P against the user paths of topology T that run with P (otherSide 0) or against it (1): a user
// path passing within 5e-4 m of P's end joins there.
void addLTUserPaths2LanePIO(tRoadInst *road, tRoadPathPriv *P, const tRoadLaneTopology *T, tRoadPathIOList *list,
                            int otherSide)
{
    const bool inList = list == &P->pub.inList;
    const double *pt = inList ? P->pub.posStart : P->pub.posEnd;
    for (int i = 0; i < T->nUserPaths; i++) {
        tRoadUserPathPriv *U = userAt(T, i);
        if (!U || (U->p.pub.dirOnRef == P->pub.dirOnRef) == (otherSide != 0)) continue;
        double st[2], s, xy[2];
        if (pathXY2RefST(road, U->p.objId, pt, st, 0) != 0 || roadPathSRef2SPath(road, U->p.objId, st[0], 0, &s) != 0 ||
            roadPathS2XY(road, U->p.objId, s, 0, xy, nullptr, nullptr, nullptr) != 0)
            continue;
        if (std::fabs(xy[0] - pt[0]) > 5e-4 || std::fabs(xy[1] - pt[1]) > 5e-4) continue;
        add(road, &U->p, inList ? 0 : P->pub.length, list);
        add(road, P, s, inList ? &U->p.pub.outList : &U->p.pub.inList);
    }
}

// P against the paths of link K at its end e (0 start, 1 end): the lanes of the lane section
// there and the link's user paths.
void addLinkPaths2LanePIO(tRoadInst *road, tRoadPathPriv *P, tRoadPathIOList *list, int e, const tRoadLinkRec *K)
{
    if (!K || !K->lt) return;
    const tRoadLaneSectionPriv *Q = e ? K->lt->last : K->lt->first;
    const double x = K->node[e ? 1 : 0].s;
    const bool inList = list == &P->pub.inList, with = P->pub.dirOnRef == 1;
    const int flag = inList ? ((!with && e == 1) || (with && e == 0)) : ((with && e == 1) || (!with && e == 0));
    addLSLanePaths2LanePIO(road, P, Q, x, list, flag);
    if (K->lt->nUserPaths > 0) addLTUserPaths2LanePIO(road, P, K->lt, list, flag);
}

// A link end at a Direct junction: P against the links at every other arm.
void addDirectJunctionLinksPaths2LanePIO(tRoadInst *road, tRoadPathPriv *P, tRoadPathIOList *list,
                                         const tRoadJunctionPriv *J, const tRoadJunctionArmPriv *X)
{
    if (!J || J->type != RJT_Direct) return;
    for (const tRoadJunctionArmPriv *a = J->firstArm; a; a = a == J->lastArm ? nullptr : a->next) {
        // Every other arm: at a Direct junction the link ends meet at one point.
        if (a == X || a->linkId < 0 || a->linkNode < 0) continue;
        addLinkPaths2LanePIO(road, P, list, a->linkNode, roadLinkOf(road, a->linkId));
    }
}

// A junction link's end at an arm of a Virtual junction: P against the lanes where the arm meets
// its link, inside the main link at the junction's start or end s, or at the side link's end.
// The lane section that ends there is the one taken where two meet.
void addVirtualJunctionPaths2LanePIO(tRoadInst *road, tRoadPathPriv *P, tRoadPathIOList *list, int atEnd,
                                     const tRoadJunctionPriv *J, const tRoadJunctionArmPriv *X)
{
    const tRoadLinkVirJunc *v = J->virJunc;
    const tRoadLinkRec *K = roadLinkOf(road, X->linkId);
    if (!v || !K || !K->lt) return;
    double x;
    int flag;
    bool endingHere;
    if (X->objId == v->startArm && X->linkId == v->linkObjId) {
        x = v->sStart, flag = atEnd, endingHere = true;
    } else if (X->objId == v->endArm && X->linkId == v->linkObjId) {
        x = v->sEnd, flag = !atEnd, endingHere = false;
    } else if (X->linkNode == 1) {
        x = K->node[1].s, flag = atEnd, endingHere = true;
    } else if (X->linkNode == 0) {
        x = K->node[0].s, flag = !atEnd, endingHere = false;
    } else {
        return;
    }
    double sLS;
    const tRoadLaneSectionPriv *Q = roadLaneTopologyLSAt(K->lt, x, &sLS);
    if (Q && endingHere && Q->prev && std::fabs(Q->s - x) <= Eps) Q = Q->prev;
    addLSLanePaths2LanePIO(road, P, Q, x, list, flag);
    if (K->lt->nUserPaths > 0) addLTUserPaths2LanePIO(road, P, K->lt, list, flag);
}

// The joins of P's lane section L at one end of its topology through the junction there; true
// when the junction decided them (no look at the neighbouring lane section then).
bool junctionSide(tRoadInst *road, tRoadPathPriv *P, const tRoadLaneSectionPriv *L, const tRoadLaneTopology *lt,
                  int atEnd, double a, tRoadPathIOList *list)
{
    const int armId = roadLaneTopologyGetNodeJArmObjId(lt, atEnd);
    const tRoadJunctionArmPriv *arm = armId >= 0 ? roadJunctionArmOf(road, armId) : nullptr;
    const tRoadJunctionPriv *J = roadJunctionOfArm(road, arm);
    if (!arm || !J || arm->linkId < 0) return false;
    const bool reaches = atEnd ? (L == lt->last || (L->s <= a + Eps && L->s + L->length >= a - Eps))
                               : (L == lt->first || (L->s <= a + Eps && L->s + L->length >= a - Eps));
    if (!reaches) return false;
    if (!lt->link) {
        // A junction link's end: the link at the arm, at its end that meets the arm.
        if (J->type == RJT_Virtual) {
            addVirtualJunctionPaths2LanePIO(road, P, list, atEnd, J, arm);
            return true;
        }
        addLinkPaths2LanePIO(road, P, list, arm->linkNode, roadLinkOf(road, arm->linkId));
        return true;
    }
    if (J->type == RJT_Direct) {
        addDirectJunctionLinksPaths2LanePIO(road, P, list, J, arm);
        return true;
    }
    return false;
}

// User paths of P's own topology that leave or join P on their way.
void addOwnUserPaths(tRoadInst *road, tRoadPathPriv *P)
{
    const tRoadLaneTopology *lt = P->carrier;
    for (int i = 0; i < lt->nUserPaths; i++) {
        tRoadUserPathPriv *U = userAt(lt, i);
        if (!U || U->p.pub.dirOnRef != P->pub.dirOnRef || !roadObjIdIsValid(road, U->p.objId)) continue;
        for (int end = 0; end < 2; end++) {
            const double *pos = end ? U->p.pub.posEnd : U->p.pub.posStart;
            const double *dir = end ? U->p.pub.dirEnd : U->p.pub.dirStart;
            double st[2], s, xy[2], d[2];
            if (pathXY2RefST(road, P->objId, pos, st, 0) != 0 || roadPathSRef2SPath(road, P->objId, st[0], 0, &s) != 0 ||
                roadPathS2XY(road, P->objId, s, 0, xy, d, nullptr, nullptr) != 0)
                continue;
            if (std::fabs(xy[0] - pos[0]) > 5e-4 || std::fabs(xy[1] - pos[1]) > 5e-4) continue;
            if (std::fabs(dir[0] * d[1] - dir[1] * d[0]) >= 0.001) continue;
            if (!end && s > Eps) {
                add(road, &U->p, s, &P->pub.outList);
                add(road, P, 0, &U->p.pub.inList);
            } else if (end && s < P->pub.length - Eps) {
                add(road, &U->p, s, &P->pub.inList);
                add(road, P, U->p.pub.length, &U->p.pub.outList);
            }
        }
    }
}

// leftPath and rightPath of a lane path from the lanes beside its lane.
void setNeighbours(tRoadInst *road, tRoadPathPriv *P)
{
    const tRoadLanePriv *lane = roadLanePathLane(road, P);
    const tRoadLaneSectionPriv *ls = lane ? roadLaneSectionOf(road, lane->lsId) : nullptr;
    P->pub.leftPath = P->pub.rightPath = nullptr;
    if (!ls) return;
    const int side = lane->side, i = lane->index;
    const auto pathOf = [&](int k) -> tRoadPath * {
        if (k < 0 || k >= ls->nLanes[side]) return nullptr;
        tRoadPathPriv *q = roadPathPrivOf(road, ls->lanes[side][k]->lanePathId);
        return q ? &q->pub : nullptr;
    };
    const bool innerIsRight = (P->pub.dirOnRef == 1 && side == 0) || (P->pub.dirOnRef == -1 && side == 1);
    P->pub.rightPath = pathOf(innerIsRight ? i - 1 : i + 1);
    P->pub.leftPath = pathOf(innerIsRight ? i + 1 : i - 1);
}

// The free link ends of the road (no junction, no arm) and which of them meet: two ends at one
// point (within 1e-6 m, z within 0.01 m) whose lines go on through it (the ends' directions
// equal for an end meeting a start, opposite for two ends or two starts) are a joint, such as
// the one a link split leaves; their lanes join there as across a lane section border.
class tLinkJoints {
  public:
    explicit tLinkJoints(tRoadInst *road)
    {
        for (int i = 0; i < road->LinkSlots.Cap; i++) {
            const tRoadLinkRec *l = road->LinkSlots.Slot[i];
            if (!l || !l->lt) continue;
            for (int e = 0; e < 2; e++) {
                const tRoadLinkNode &n = l->node[e];
                if (n.juncId >= 0 || n.armId >= 0 || !n.pos || !n.dir) continue;
                double z = n.pos[2];
                if (roadLinkCalcZ(l, n.s, 0, &z, nullptr, nullptr) != 0) z = n.pos[2];
                Ends.push_back({l, e, n.pos[0], n.pos[1], z, n.dir[0], n.dir[1]});
            }
        }
        // By x, and by y among equal x: ends side by side (links in parallel) are looked up by
        // y, not walked one by one, which would make a road of many parallel links quadratic.
        std::sort(Ends.begin(), Ends.end(), [](const tEnd &a, const tEnd &b) {
            return a.x < b.x || (a.x == b.x && a.y < b.y);
        });
        At.assign(size_t(std::max(road->LinkSlots.Cap, 0)) * 2, -1);
        for (size_t i = 0; i < Ends.size(); i++)
            At[size_t(Ends[i].link->linkIdx) * 2 + size_t(Ends[i].end)] = int(i);
    }
    // The link whose end meets the given end of link l in a joint (its end in *e), or NULL
    // (none, or more than one).
    const tRoadLinkRec *partner(const tRoadLinkRec *l, int end, int *e) const
    {
        const size_t k = size_t(l->linkIdx) * 2 + size_t(end);
        if (l->linkIdx < 0 || k >= At.size() || At[k] < 0) return nullptr;
        const tEnd *me = &Ends[size_t(At[k])];
        const auto lo = std::lower_bound(Ends.begin(), Ends.end(), me->x - Tol,
                                         [](const tEnd &a, double v) { return a.x < v; });
        const tEnd *found = nullptr;
        for (auto run = lo; run != Ends.end() && run->x <= me->x + Tol;) {
            // One x at a time; within it only the ends near in y (a margin wider than the
            // tolerance, the test below decides).
            const auto runEnd = std::upper_bound(run, Ends.end(), run->x,
                                                 [](double v, const tEnd &a) { return v < a.x; });
            auto it = std::lower_bound(run, runEnd, me->y - 2 * Tol,
                                       [](const tEnd &a, double v) { return a.y < v; });
            for (; it != runEnd && it->y <= me->y + 2 * Tol; ++it) {
                if (it->link == l || std::fabs(it->y - me->y) > Tol || std::fabs(it->z - me->z) > 0.01)
                    continue;
                const double sign = it->end == me->end ? -1 : 1;
                if (std::fabs(it->dx - sign * me->dx) > Tol || std::fabs(it->dy - sign * me->dy) > Tol)
                    continue;
                if (found) return nullptr;
                found = &*it;
            }
            run = runEnd;
        }
        if (found) *e = found->end;
        return found ? found->link : nullptr;
    }

  private:
    static constexpr double Tol = 1e-6;
    struct tEnd {
        const tRoadLinkRec *link;
        int end;
        double x, y, z, dx, dy;
    };
    std::vector<tEnd> Ends;
    std::vector<int> At; // the index in Ends of each link end (2 link index + end), -1 none
};

// P against the lanes of the link that meets P's link in a joint at one of its ends.
bool jointSide(tRoadInst *road, tRoadPathPriv *P, const tRoadLaneTopology *lt, int atEnd,
               tRoadPathIOList *list, const tLinkJoints &joints)
{
    if (!lt->link) return false;
    int e = 0;
    const tRoadLinkRec *K = joints.partner(lt->link, atEnd, &e);
    if (!K) return false;
    addLinkPaths2LanePIO(road, P, list, e, K);
    return true;
}

void lanePathIO(tRoadInst *road, tRoadPathPriv *P, int *rc, const tLinkJoints &joints)
{
    const tRoadLaneSectionPriv *L = roadLanePathLS(road, P);
    double a = 0, b = 0;
    tRoadLaneTopology *lt = L ? roadLaneTopologyGet(road, L->ownerId, &a, &b) : nullptr;
    if (!lt) {
        (*rc)--;
        return;
    }
    P->carrier = lt;
    if (L->s < b - Eps && a <= L->s + L->length + Eps) {
        tRoadPathIOList *startList = P->pub.dirOnRef == 1 ? &P->pub.inList : &P->pub.outList;
        tRoadPathIOList *endList = P->pub.dirOnRef == 1 ? &P->pub.outList : &P->pub.inList;
        // Through the junction at the topology's node, else the neighbouring lane section,
        // else a link meeting this one in a joint.
        if (!junctionSide(road, P, L, lt, 0, a, startList)) {
            if (L->prev)
                addLSLanePaths2LanePIO(road, P, L->prev, L->prev->s + L->prev->length, startList, 0);
            else
                jointSide(road, P, lt, 0, startList, joints);
        }
        if (!junctionSide(road, P, L, lt, 1, b, endList)) {
            if (L->next)
                addLSLanePaths2LanePIO(road, P, L->next, L->next->s, endList, 0);
            else
                jointSide(road, P, lt, 1, endList, joints);
        }
        addOwnUserPaths(road, P);
    }
    setNeighbours(road, P);
}

} // namespace

void cleanUpLaneTopologyPathIOList(tRoadLaneTopology *lt)
{
    for (int i = 0; lt && i < lt->nUserPaths; i++)
        if (tRoadUserPathPriv *u = userAt(lt, i)) {
            cleanUpPathIOList(&u->p.pub.inList);
            cleanUpPathIOList(&u->p.pub.outList);
        }
    for (int i = 0; lt && i < lt->nConPaths; i++)
        if (tRoadConPathPriv *c = conAt(lt, i)) {
            cleanUpPathIOList(&c->p.pub.inList);
            cleanUpPathIOList(&c->p.pub.outList);
        }
}

namespace {

// The user paths of lt against the user paths that meet them: in lt itself end to end, and
// across the topology's ends in the topologies connected there or in the link that meets lt's
// link in a joint (joints may be null: none looked for).
void userPathIO(tRoadInst *road, tRoadLaneTopology *lt, const tLinkJoints *joints)
{
    double a = 0, b = 0;
    roadLaneTopologyGet(road, lt->ownerId, &a, &b);
    const double len = roadLaneTopologyLength(lt);
    for (int i = 0; i < lt->nUserPaths; i++) {
        tRoadUserPathPriv *U = userAt(lt, i);
        if (!U || !roadObjIdIsValid(road, U->p.objId)) continue;
        tRoadPath &u = U->p.pub;
        for (int j = 0; j < lt->nUserPaths; j++) {
            const tRoadUserPathPriv *R = userAt(lt, j);
            if (!R || R->p.pub.dirOnRef != u.dirOnRef || !roadObjIdIsValid(road, R->p.objId)) continue;
            if (samePoint(u.posStart, R->p.pub.posEnd) && sameDir(u.dirStart, R->p.pub.dirEnd)) add(road, &R->p, 0, &u.inList);
            if (samePoint(u.posEnd, R->p.pub.posStart) && sameDir(u.dirEnd, R->p.pub.dirStart))
                add(road, &R->p, u.length, &u.outList);
        }
        double first, last;
        roadUserPathNodeRange(U, &first, &last);
        // Across the topology's ends: user paths of the topologies connected there.
        for (int atEnd = 0; atEnd < 2; atEnd++) {
            if (atEnd ? std::fabs(last - len) > Eps : std::fabs(first) > Eps) continue;
            tRoadLaneTopology **others = nullptr;
            std::vector<tRoadLaneTopology *> ts;
            for (int k = 0, n = roadLaneTopologyGetConnectedList(road, atEnd, lt, &others); k < n; k++)
                ts.push_back(others[k]);
            free(others);
            int e = 0;
            if (const tRoadLinkRec *K = joints && lt->link ? joints->partner(lt->link, atEnd, &e) : nullptr)
                ts.push_back(K->lt);
            // Along the line U is entered at the start and left at the end, against it the
            // other way round: where it is entered its start meets the end of the path before,
            // where it is left its end meets the start of the path after.
            const bool entered = (u.dirOnRef == 1) != (atEnd == 1);
            for (const tRoadLaneTopology *o : ts)
                for (int j = 0; o && j < o->nUserPaths; j++) {
                    const tRoadUserPathPriv *R = userAt(o, j);
                    if (!R || !roadObjIdIsValid(road, R->p.objId)) continue;
                    const tRoadPath &r = R->p.pub;
                    if (entered) {
                        if (sameDir(u.dirStart, r.dirEnd) && within(r.posEnd, u.posStart, 0.01))
                            add(road, &R->p, 0, &u.inList);
                    } else if (sameDir(u.dirEnd, r.dirStart) && within(r.posStart, u.posEnd, 0.01)) {
                        add(road, &R->p, u.length, &u.outList);
                    }
                }
        }
    }
    (void)a, (void)b;
}

} // namespace

void updateLaneTopologyUserPathIO(tRoadInst *road, tRoadLaneTopology *lt)
{
    whenOutOfMemory(road, [&] {
        const tLinkJoints joints(road);
        userPathIO(road, lt, &joints);
        return 0;
    });
}

namespace {

int conPathIO(tRoadInst *road, int conPathId)
{
    tRoadConPathPriv *C = roadConPathOf(road, conPathId);
    if (!C) return -1;
    tRoadPathPriv *S = roadPathPrivOf(road, C->startPathObjId);
    if (!S) return -1;
    add(road, S, 0, &C->p.pub.inList);
    add(road, &C->p, roadConPathOffsetOnPath(C->sStart, C->lonRefStart, S->pub.length), &S->pub.outList);
    tRoadPathPriv *E = roadPathPrivOf(road, C->endPathObjId);
    if (!E) return -1;
    add(road, &C->p, roadConPathOffsetOnPath(C->sEnd, C->lonRefEnd, E->pub.length), &E->pub.inList);
    add(road, E, C->p.pub.length, &C->p.pub.outList);
    return 0;
}

int pathIOLists(tRoadInst *road)
{
    forEachTopology(road, [](tRoadLaneTopology *lt) { cleanUpLaneTopologyPathIOList(lt); });
    forEachJunctionConPath(road, [](tRoadConPathPriv *c) {
        cleanUpPathIOList(&c->p.pub.inList);
        cleanUpPathIOList(&c->p.pub.outList);
    });
    for (int i = 0; i < road->LanePathSlots.Cap; i++)
        if (tRoadLanePathPriv *lp = road->LanePathSlots.Slot[i]) {
            cleanUpPathIOList(&lp->p.pub.inList);
            cleanUpPathIOList(&lp->p.pub.outList);
            lp->p.pub.leftPath = lp->p.pub.rightPath = nullptr;
        }
    const tLinkJoints joints(road);
    forEachTopology(road, [road, &joints](tRoadLaneTopology *lt) {
        if (lt->nUserPaths > 0) userPathIO(road, lt, &joints);
    });
    int rc = 0;
    for (int i = 0; i < road->LanePathSlots.Cap; i++)
        if (tRoadLanePathPriv *lp = road->LanePathSlots.Slot[i]) lanePathIO(road, &lp->p, &rc, joints);
    forEachTopology(road, [road, &rc](tRoadLaneTopology *lt) {
        for (int i = 0; i < lt->nConPaths; i++)
            if (const tRoadConPathPriv *c = conAt(lt, i)) rc += conPathIO(road, c->p.objId);
    });
    forEachJunctionConPath(road, [road, &rc](tRoadConPathPriv *c) { rc += conPathIO(road, c->p.objId); });
    return rc;
}

} // namespace

int updateConPathIO(tRoadInst *road, int conPathId)
{
    return whenOutOfMemory(road, [&] { return conPathIO(road, conPathId); });
}

int roadUpdatePathIOLists(tRoadInst *road)
{
    if (!road) return ROAD_ERR_ROAD;
    return whenOutOfMemory(road, [&] { return pathIOLists(road); });
}
