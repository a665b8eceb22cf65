// Road routes from a list of links with their directions: a greedy walk, lane section by lane
// section, over lane paths that continue into each other, through the junction between two
// links by its connector paths (or across a Direct junction lane into lane), with lane changes
// on the link where a lane ends or where only another lane leads on. No search: the searching
// builder is the route matching. One thread per instance; never per cycle.
#include "road/network/RoadRoute.h"

#include "road/core/Road.h"
#include "road/network/RoadConPath.h"
#include "road/network/RoadDrvPath.h"
#include "road/network/RoadJunction.h"
#include "road/network/RoadLane.h"
#include "road/network/RoadLaneTopology.h"
#include "road/network/RoadLink.h"
#include "road/network/RoadPath.h"

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// The side of a link's lanes that carries traffic in a direction.
int travelSide(const tRoadInst *road, int dir)
{
    const int mode = RoadGetPathMode(road);
    return (dir == 1 && mode == ROAD_RIGHTHAND) || (dir == -1 && mode == ROAD_LEFTHAND) ? 1 : 0;
}

bool drivableKind(int kind)
{
    return kind == 0 || (kind >= 14 && kind <= 18);
}

// The lane paths of a side of a lane section whose lanes are driven on, innermost first.
std::vector<int> drivablePaths(const tRoadLaneSectionPriv *ls, int side)
{
    std::vector<int> ids;
    for (int i = 0; ls && i < ls->nLanes[side]; i++)
        if (const tRoadLanePriv *l = ls->lanes[side][i]; drivableKind(l->kind) && l->lanePathId >= 0)
            ids.push_back(l->lanePathId);
    return ids;
}

const tRoadLaneSectionPriv *nextLS(const tRoadLaneSectionPriv *ls, int dir)
{
    return dir == 1 ? ls->next : ls->prev;
}

struct tWalk {
    tRoadInst *road;
    tRoadDrvPath *dp;

    const tRoadPath *last() const { return dp->count ? dp->pieces[dp->count - 1].path : nullptr; }
    // Any path leads on while the driving path is empty; later only a successor of its last path.
    bool leadsOn(int pathId) const
    {
        const tRoadPath *l = last();
        return !l || roadPathIsInRoadPathIOList(road, pathId, &l->outList, nullptr) == 1;
    }
    int append(int pathId) const { return roadDrvPathAddPath(road, dp, pathId, 1); }
    bool joins(int from, int to) const
    {
        const tRoadPath *t = RoadGetRoadPathByObjId(road, to);
        return t && roadPathIsInRoadPathIOList(road, from, &t->inList, nullptr) == 1;
    }

    // A lane change on the link from one lane path to another over a quarter of the lane
    // section's length at both ends, appended with the target path.
    bool tryToAddConPath(int linkId, int from, int to, double length) const
    {
        tRoadConPath rec{0.25 * length, 0.25 * length, 1.0, -1, -1, -1, -1, 0, 1, from, to, 31};
        const int cp = roadAddConPath(road, linkId, 0, &rec, -1, -1);
        return cp >= 0 && append(cp) == 0 && append(to) == 0;
    }

    // After appending *path: when it leads nowhere, a lane change to the first lane below it on
    // the same side that takes one; *path becomes that lane's path.
    void eventuallyAddLinkConPath(int linkId, const tRoadLaneSectionPriv *ls, int side, int *path) const
    {
        const tRoadPath *p = RoadGetRoadPathByObjId(road, *path);
        const tRoadLanePriv *lane = p ? roadLanePathLane(road, roadPathPrivOfPub(p)) : nullptr;
        if (!p || p->outList.count > 0 || !lane) return;
        for (int i = lane->index - 1; i >= 0; i--) {
            const tRoadLanePriv *l = ls->lanes[side][i];
            if (!drivableKind(l->kind) || l->lanePathId < 0) continue;
            if (tryToAddConPath(linkId, *path, l->lanePathId, ls->length)) {
                *path = l->lanePathId;
                return;
            }
        }
    }

    // The lane paths from the link's last lane section in travel direction into the next link.
    int handleJunction(const tRoadLaneSectionPriv *ls, const tRoadLinkRec *K, int dir, int nextId, int nextDir) const
    {
        const int juncId = K->node[dir == 1 ? 1 : 0].juncId;
        const tRoadJunctionPriv *J = juncId >= 0 ? roadJunctionOf(road, juncId) : nullptr;
        const tRoadLinkRec *N = roadLinkOf(road, nextId);
        const tRoadLaneSectionPriv *entry = N && N->lt ? (nextDir == 1 ? N->lt->first : N->lt->last) : nullptr;
        if (!J || !entry) return -1;
        std::vector<int> cur = drivablePaths(ls, travelSide(road, dir)), next = drivablePaths(entry, travelSide(road, nextDir));
        // Last lane first.
        std::reverse(cur.begin(), cur.end());
        std::reverse(next.begin(), next.end());
        int fallback = -1;
        for (int u : cur) {
            if (!leadsOn(u)) continue;
            if (fallback < 0) fallback = u;
            for (int w : next) {
                if (J->type == RJT_Direct) {
                    if (joins(u, w)) return append(u);
                    continue;
                }
                const int cp = roadConPathPathExists(road, juncId, u, w);
                if (cp >= 0 && append(u) == 0) return append(cp);
            }
        }
        if (fallback < 0) return -1;
        // Another lane of this link leads on: change to it before the junction.
        for (int v : cur)
            for (int w : next) {
                const int cp = J->type == RJT_Direct ? (joins(v, w) ? w : -1) : roadConPathPathExists(road, juncId, v, w);
                if (cp < 0) continue;
                if (append(fallback) != 0 || !tryToAddConPath(K->objId, fallback, v, ls->length)) return -1;
                return J->type == RJT_Direct ? 0 : append(cp);
            }
        append(fallback);
        return -1;
    }
};

} // namespace

int RoadAddRouteByLinkList(tRoadInst *road, int, tRoadRouteLink **links)
{
    if (!road || !links) return -1;
    const int r = roadAddRoute(road, -1);
    const int dpId = r >= 0 ? roadAddDrvPath(road, r, -1) : -1;
    if (dpId < 0) {
        if (r >= 0) RoadDeleteRoute(road, r);
        return -1;
    }
    char name[32];
    snprintf(name, sizeof name, "Route_%d", r);
    RoadRouteObjSetName(road, r, name);
    const tWalk walk{road, roadDrvPathOf(road, dpId)};
    bool stop = false;
    for (int k = 0; links[k] && !stop; k++) {
        const tRoadLinkRec *K = roadLinkOf(road, links[k]->linkInfo.LinkId);
        if (!K) {
            RoadDeleteRoute(road, r);
            return -1;
        }
        if (!K->lt || !K->lt->first) break;
        const int dir = links[k]->direction ? 1 : -1, side = travelSide(road, dir);
        const int nextId = links[k + 1] ? links[k + 1]->linkInfo.LinkId : -1;
        const int nextDir = links[k + 1] ? (links[k + 1]->direction ? 1 : -1) : 1;
        const tRoadLaneSectionPriv *entry = dir == 1 ? K->lt->first : K->lt->last;
        const tRoadLaneSectionPriv *exit = dir == 1 ? K->lt->last : K->lt->first;
        const tRoadLaneSectionPriv *ls = entry;
        if (walk.dp->count == 0) {
            if (entry == exit && nextId >= 0) {
                stop = walk.handleJunction(ls, K, dir, nextId, nextDir) != 0;
                continue;
            }
            // The outermost lane that can be taken.
            std::vector<int> paths = drivablePaths(ls, side);
            int first = -1;
            for (auto it = paths.rbegin(); it != paths.rend() && first < 0; ++it)
                if (walk.append(*it) == 0) first = *it;
            if (first < 0) break;
            walk.eventuallyAddLinkConPath(K->objId, ls, side, &first);
            ls = nextLS(ls, dir);
        }
        for (; ls && !stop; ls = nextLS(ls, dir)) {
            if (ls == exit && nextId >= 0) {
                stop = walk.handleJunction(ls, K, dir, nextId, nextDir) != 0;
                break;
            }
            int taken = -1;
            for (int p : drivablePaths(ls, side))
                if (walk.leadsOn(p) && walk.append(p) == 0) {
                    taken = p;
                    break;
                }
            if (taken < 0) {
                stop = true;
                break;
            }
            walk.eventuallyAddLinkConPath(K->objId, ls, side, &taken);
        }
    }
    tRoadRoute *route = roadRouteOf(road, r);
    if (walk.dp->count == 0) {
        RoadDeleteRoute(road, r);
        return -1;
    }
    roadRouteFinish(road, route);
    return r;
}
