// Lanes ahead of a moving object: each of its three lanes is walked along the lane paths and
// the object's dynamic path, link by link, until it ends, runs into a junction or shows that the
// object has to change lanes. A call works on a copy of the record and keeps it only when every
// lane could be evaluated, so that a failure leaves the record as the last good call left it.
#include "driver/env/RouteUtils.h"

#include "vehicle/records/DriverRecords.h"
#include "road/core/RoadObject.h"
#include "road/core/Road.h"
#include "road/network/RoadLane.h"
#include "road/network/RoadLanePath.h"
#include "road/network/RoadPath.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <initializer_list>

namespace {

constexpr int ChainMax = 5;       // lanes beyond a marker lane, lanes beside a route path
constexpr int VisitedMax = 10;    // links a walk remembers
constexpr double WalkAgain = 400; // [m] a lane this close to its point is walked again
constexpr double StepMax = 800;   // [m] no further route step beyond this
constexpr double LaneMax = 1500;  // [m] no further lane path beyond this
constexpr int BesideMax = 30;     // lanes counted beside the object (a lane list's most)
// A route step that does not get on leaves the walk; the dynamic path's entries bound it.
constexpr int RouteStepMax = 4 * RU_DynPathMax;

bool isMarkerKind(int kind)
{
    return kind == 4 || kind == 12 || kind == 20;
}

double refLen(const tRoadPath *p)
{
    return p ? p->lengthRef : 0.0;
}

int laneKindOf(tRoadInst *road, const tRoadPath *p)
{
    int type = -1;
    const int lane = RoadGetParentObjectId(road, p->objId, &type);
    return type == ROAD_OT_LANE ? RoadGetLaneType(road, lane) : -1;
}

int carrierType(tRoadInst *road, const tRoadPath *p)
{
    return p ? RoadGetObjectType(road, p->rootObjId) : -1;
}

bool onLink(tRoadInst *road, const tRoadPath *p)
{
    return carrierType(road, p) == ROAD_OT_LINK;
}

// Whether traffic may take the path at all: its weight in traffic's choice among successors,
// which is 0 or less only for a lane closed to traffic. The stored traffic density (0 .. 1) says
// how full a lane is and is mostly not set (-1): read as closed, it would take every neighbour
// lane out and cut every lane at its first lane-section boundary.
double trafficWeight(const tRoadPath *p)
{
    return p->trfWeight;
}

int startsDrivable(const tRoadPath *p)
{
    return p->widthOkAtStart == 1 ? 1 : 0;
}

bool hasBoundaries(const tRoadPath *p)
{
    return p->nWidthSwitch > 0 && p->widthSwitchS;
}

double lastBoundary(const tRoadPath *p)
{
    return p->widthSwitchS[p->nWidthSwitch - 1];
}

// The last drive section (number n) cannot be driven on exactly when n mod 2 equals the flag.
bool endsNonDrivable(const tRoadPath *p)
{
    return hasBoundaries(p) && p->nWidthSwitch % 2 == startsDrivable(p);
}

bool endsDrivable(const tRoadPath *p)
{
    return (p->nWidthSwitch > 0 ? p->nWidthSwitch : 0) % 2 != startsDrivable(p);
}

// The first successor (predecessor) of p that is a lane path on a link.
const tRoadPath *firstLinkLane(tRoadInst *road, const tRoadPathIOList &l)
{
    for (int i = 0; i < l.count; i++) {
        const tRoadPath *q = l.entries[i].path;
        if (q && q->kind == ROAD_OT_LANEPATH && onLink(road, q)) return q;
    }
    return nullptr;
}

bool anyOutOnJunction(tRoadInst *road, const tRoadPath *p)
{
    for (int i = 0; i < p->outList.count; i++)
        if (carrierType(road, p->outList.entries[i].path) == ROAD_OT_JUNCTION) return true;
    return false;
}

// The lane paths beside p on one side, 1 to ChainMax lanes away.
struct SideList {
    int n = 0;
    const tRoadPath *p[ChainMax] = {};
    // Distance 1 .. n of q, 0 when q is not in the list.
    int depthOf(const tRoadPath *q) const
    {
        for (int i = 0; i < n; i++)
            if (p[i] == q) return i + 1;
        return 0;
    }
};

SideList besides(const tRoadPath *from, bool left)
{
    SideList s;
    for (const tRoadPath *q = left ? from->leftPath : from->rightPath; q && s.n < ChainMax;
         q = left ? q->leftPath : q->rightPath)
        s.p[s.n++] = q;
    return s;
}

struct Visited {
    int n = 0;
    int link[VisitedMax] = {};
};

// Length of lane behind the end of q, q included, back along its predecessors on the links the
// walk visited (newest last), as far as the lane stays on them: a predecessor on a link before
// the first visited one (the object's own link) ends the sum there, as on any other link.
double laneLengthBefore(tRoadInst *road, const tRoadPath *q, const Visited &visited, double maxDist)
{
    int ai = visited.n - 1;
    if (ai < 0) return -1;
    double sum = 0;
    for (int guard = 0; q && guard < 1000; guard++) {
        if (hasBoundaries(q)) return sum + refLen(q) - lastBoundary(q);
        sum += refLen(q);
        const tRoadPath *prev = firstLinkLane(road, q->inList);
        if (!prev) return sum;
        if (prev->rootObjId != visited.link[ai]) {
            if (--ai < 0 || prev->rootObjId != visited.link[ai]) return sum;
        }
        if (sum > maxDist) return sum;
        q = prev;
    }
    return sum;
}

bool isSet(double v)
{
    return std::fabs(v - RU_MultiLane_None) >= 1e-9;
}

// One lane's walk along its lane paths and the dynamic path; false when the lane's link is not
// on the dynamic path.
bool walkLane(tRoadInst *road, tRU_MultiLane_StrategicRes &r, const tRU_MultiLane_StrategicIO &io,
              int L, const tRoadPath *P)
{
    const int n = std::min(io.nPath, int(RU_DynPathMax));
    double &D = r.dist[L];
    r.status[L] = 0;
    r.deadEnd[L] = 0;
    D = 0;
    if (L == 1) {
        r.changeReq = RU_MultiLane_None;
        r.changeReqSet = 0;
        r.changeLength = RU_MultiLane_None;
    }
    const tRoadPath *route[RU_DynPathMax] = {};
    for (int j = 0; j < n; j++) route[j] = RoadGetRoadPathByObjId(road, io.pathIds[j]);

    int k = -1;
    if (n > 0 && route[0] && route[0]->rootObjId == P->rootObjId) {
        k = 0;
        D = refLen(P) - io.sPath;
    } else {
        for (int j = 1; j < n && k < 0; j++)
            if (route[j] && route[j]->rootObjId == P->rootObjId) k = j;
    }
    if (k < 0) return false;

    int Lc = P->rootObjId, Bl = Lc;
    Visited visited;
    visited.link[visited.n++] = Lc;
    const tRoadPath *B = P;
    SideList leftChain, rightChain;
    bool leftFilled = false, rightFilled = false;
    const tRoadPath *leftAnchor = nullptr, *rightAnchor = nullptr;
    const tRoadPath *nextRoute = route[k], *fallbackPath = nullptr;
    SideList leftOf, rightOf;

    for (int step = 0; step < RouteStepMax; step++) {
        // The dynamic path's entries on the current link, and the first one beyond it.
        const tRoadPath *prevRoute = nextRoute;
        int speedType = -1, scanIndex = n;
        nextRoute = nullptr;
        for (int j = k; j < n; j++) {
            const tRoadPath *R = route[j];
            if (!R) continue;
            if (j > k && route[j - 1] && carrierType(road, route[j - 1]) != ROAD_OT_JUNCTION)
                prevRoute = route[j - 1];
            speedType = RoadGetSpeedType(road, R->rootObjId);
            nextRoute = R;
            // Lanes beyond a marker lane (hatching, a kerb) beside the path are lanes from which
            // the object cannot reach its path.
            if (!leftFilled && R->leftPath && R->leftPath->kind == ROAD_OT_LANEPATH &&
                isMarkerKind(laneKindOf(road, R->leftPath))) {
                leftChain = besides(R->leftPath, true);
                leftAnchor = R;
                leftFilled = true;
            }
            if (!rightFilled && R->rightPath && R->rightPath->kind == ROAD_OT_LANEPATH &&
                isMarkerKind(laneKindOf(road, R->rightPath))) {
                rightChain = besides(R->rightPath, false);
                rightAnchor = R;
                rightFilled = true;
            }
            if (j == k && L == 1) {
                tRoadLinkInfo li{};
                const bool along = R->dirOnRef != -1;
                r.noJunctionAhead = RoadObjIdGetInfo(road, R->rootObjId, ROAD_OT_LINK, &li) == 0 &&
                                            li.JuncId[along ? 1 : 0] < 0
                                        ? 1
                                        : 0;
            }
            if (onLink(road, R) && R->rootObjId != Lc) {
                scanIndex = j;
                break;
            }
        }
        if (scanIndex == n) {
            // Ran out: a run of junction entries at the end goes back to the entry before it.
            int j = n - 1;
            while (j >= k && route[j] && carrierType(road, route[j]) == ROAD_OT_JUNCTION) j--;
            if (j < n - 1 && j >= k) scanIndex = j;
        }
        if (!nextRoute) nextRoute = prevRoute;

        if (visited.link[visited.n - 1] != Lc && visited.n < VisitedMax) visited.link[visited.n++] = Lc;

        if (r.changeReq == RU_MultiLane_None) {
            leftOf = besides(prevRoute, true);
            rightOf = besides(prevRoute, false);
            fallbackPath = nextRoute;
        } else {
            leftOf = SideList{};
            rightOf = SideList{};
        }

        // Follow the lane.
        bool walkEnds = false;
        for (;;) {
            bool finished = false;
            if (endsNonDrivable(B)) {
                D += lastBoundary(B) - refLen(B);
                finished = true;
            } else if (B->outList.count > 0 && trafficWeight(B) <= 0) {
                D -= refLen(B);
                finished = true;
            }
            if (const int g = leftChain.depthOf(B)) {
                D -= refLen(leftAnchor);
                if (const int req = 1 - L - g) r.changeReq = req, r.changeReqSet = 1;
                break;
            }
            if (const int g = rightChain.depthOf(B)) {
                D -= refLen(rightAnchor);
                if (const int req = g + 1 - L) r.changeReq = req, r.changeReqSet = 1;
                break;
            }
            const tRoadPath *anchor = fallbackPath;
            bool terminal = finished;
            if (!terminal) {
                const tRoadPath *next = firstLinkLane(road, B->outList);
                if (!next) {
                    terminal = true;
                } else {
                    D += refLen(next);
                    B = next;
                    bool done = false;
                    if (trafficWeight(B) <= 0 || !startsDrivable(B)) {
                        D -= refLen(B);
                        done = true;
                    } else if (endsNonDrivable(B)) {
                        D += lastBoundary(B) - refLen(B);
                        done = true;
                    }
                    int req = 0;
                    bool inChain = false;
                    if (const int g = leftChain.depthOf(B)) {
                        req = 1 - L - g, anchor = leftAnchor, inChain = true;
                    } else if (const int g2 = rightChain.depthOf(B)) {
                        req = g2 + 1 - L, anchor = rightAnchor, inChain = true;
                    }
                    if (inChain) {
                        D -= refLen(anchor);
                        if (req != 0) {
                            r.changeReq = req;
                            r.changeReqSet = 1;
                            r.changeLength = laneLengthBefore(road, anchor, visited, D + 100) - refLen(anchor);
                            r.status[L] = -2;
                            r.deadEnd[L] = 0;
                            return true;
                        }
                        terminal = true;
                    } else if (done) {
                        terminal = true;
                    } else {
                        Bl = B->rootObjId;
                        if (D > LaneMax || Bl != Lc) break;
                        continue;
                    }
                }
            }
            if (terminal) {
                if (r.changeReq != RU_MultiLane_None && anchor) {
                    r.changeLength = laneLengthBefore(road, anchor, visited, D + 100) - refLen(anchor);
                    r.status[L] = -2;
                    r.deadEnd[L] = 0;
                    walkEnds = true;
                } else if (anyOutOnJunction(road, B)) {
                    r.junctionAhead = 1;
                    r.status[L] = -1;
                    r.deadEnd[L] = 0;
                } else {
                    r.status[L] = -2;
                    r.deadEnd[L] = 1;
                }
            }
            break;
        }
        if (walkEnds) return true;

        // End of the route step.
        const int Z = nextRoute ? nextRoute->rootObjId : Lc;
        const double d1 = r.dist[1];
        auto bringBack = [&] { D -= endsNonDrivable(B) ? lastBoundary(B) : refLen(B); };
        const tRoadPath *checkPath = nullptr;
        bool late = false;
        if (Z != Lc) {
            bool settle = true;
            if (Bl != Lc && (Bl != Z || (speedType != 1 && speedType != 2 && speedType != 4))) {
                bringBack();
                r.status[L] = -2;
            } else if (r.junctionAhead == 0) {
                Lc = Z;
                settle = false;
            } else {
                r.status[L] = -1;
            }
            if (settle) {
                r.deadEnd[L] = 0;
                Lc = Z;
                checkPath = prevRoute;
                late = true;
            }
        } else {
            if (r.status[L] == -1) r.status[L] = 0;
            if (r.noJunctionAhead == 0 && Bl != Lc) bringBack();
            if (r.junctionAhead != 0) {
                checkPath = nextRoute;
                late = true;
            }
        }
        if (late && r.changeReq == RU_MultiLane_None && r.status[L] < 0 && checkPath) {
            int req = 0;
            bool found = true;
            if (B == checkPath)
                req = 1 - L;
            else if (const int b = leftOf.depthOf(B))
                req = 1 - L - b;
            else if (const int b2 = rightOf.depthOf(B))
                req = b2 + 1 - L;
            else
                found = false;
            if (found) {
                r.changeReq = req;
                r.changeReqSet = 1;
                r.changeLength = laneLengthBefore(road, checkPath, visited, d1 + 100);
            }
        }
        if (scanIndex != n && D < StepMax && r.status[L] >= 0) {
            k = scanIndex;
            continue;
        }
        break;
    }
    if (r.status[L] >= 0) r.status[L] = io.nPath;
    return true;
}

// Drivable lanes of kind 0 beside p on one side, as far as the object can already use them.
int lanesBeside(tRoadInst *road, const tRoadPath *p, double s, bool left)
{
    int count = 0;
    const tRoadPath *q = p;
    for (const tRoadPath *nb = left ? q->leftPath : q->rightPath; nb && count < BesideMax;
         nb = left ? q->leftPath : q->rightPath) {
        if (nb->dirOnRef != q->dirOnRef || nb->kind != ROAD_OT_LANEPATH || !endsDrivable(nb) ||
            laneKindOf(road, nb) != 0)
            break;
        q = nb;
        if (hasBoundaries(q) && s < lastBoundary(q)) break;
        count++;
    }
    return count;
}

} // namespace

tRU_MultiLane_Strategic *RU_MultiLane_Strategic_Create(void)
{
    return static_cast<tRU_MultiLane_Strategic *>(calloc(1, sizeof(tRU_MultiLane_Strategic)));
}

void RU_MultiLane_Strategic_Delete(tRU_MultiLane_Strategic *rec)
{
    free(rec);
}

int RU_MultiLane_Strategic_Eval(tRU_MultiLane_Strategic *rec, tRU_MultiLane_StrategicIO *io, int reset)
{
    tRoadInst *road = Env.Road;
    if (!rec || !io || !road) return -1;
    tRU_MultiLane_StrategicRes r = rec->Res;
    int avail[3] = {io->leftAvail, 1, io->rightAvail};
    const bool doReset = reset != 0 || !r.lanePath[1] || r.lanePath[1] != io->curLanePath;

    for (const int L : {1, 0, 2}) {
        if (!avail[L]) {
            r.status[L] = 0, r.deadEnd[L] = 0, r.dist[L] = 1.0;
            continue;
        }
        const int pathId = RoadLaneGetLanePathObjId(road, io->laneId[L]);
        const tRoadPath *P = pathId >= 0 ? RoadGetRoadPathByObjId(road, pathId) : nullptr;
        if (!P || carrierType(road, P) == ROAD_OT_JUNCTION || (L != 1 && trafficWeight(P) <= 0)) {
            r.status[L] = 0, r.deadEnd[L] = 0, r.dist[L] = 1.0;
            if (P && L != 1) avail[L] = 0;
            continue;
        }
        if (!io->drvOn[L] || io->inDrvDir[L] != 1) continue;
        if (doReset) {
            r.dist[L] = 0, r.status[L] = 0, r.deadEnd[L] = 0, r.lanePath[L] = P;
            if (L == 1) r.noJunctionAhead = 0, r.junctionAhead = 0;
        } else {
            r.dist[L] -= io->sPath - rec->sLast;
        }
        const bool walk = r.status[L] >= 0 &&
                          (r.status[L] != io->nPath || (r.dist[L] < WalkAgain && r.noJunctionAhead == 0));
        if (walk && !walkLane(road, r, *io, L, P)) return -1;
        if (isSet(r.changeLength) && r.dist[L] < r.changeLength + 100 && r.changeLength > 350)
            r.changeLength = RU_MultiLane_None;
        if (L == 1 && walk) {
            r.nLanesLeft = lanesBeside(road, P, io->sPath, true);
            r.nLanesRight = lanesBeside(road, P, io->sPath, false);
            r.horizon = io->v * io->tPerLane * (r.nLanesLeft + r.nLanesRight) + 400;
        }
    }
    rec->Res = r;
    rec->sLast = io->sPath;
    io->result = r;
    io->leftAvail = avail[0];
    io->rightAvail = avail[2];
    return 0;
}
