// Path-overlap lists of the links: each path of a link and direction sampled once per metre of
// the reference line (lateral offset, slope, lane and distance to the lane border), then the
// places where a user path or a connector changes lanes and where two paths merge, each turned
// into an element with the paths it concerns. Test-run start thread; allocates while building.
#include "traffic/Traffic_Overlap.h"

#include "driver/env/TrafficObj.h"
#include "road/core/Road.h"
#include "road/core/RoadObject.h"
#include "road/eval/RoadEval.h"
#include "road/network/RoadLanePath.h"
#include "road/network/RoadLink.h"
#include "road/network/RoadPath.h"
#include "road/objects/RoadPathMarker.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

namespace {

constexpr int PathSelection = ROAD_PATHSEL_LANE | ROAD_PATHSEL_USER | ROAD_PATHSEL_CON;
constexpr int LaneKindNone = 10; // a lane kind that a lane change does not count as crossed
constexpr int FirstRoom = 5;     // elements of a list's first allocation

// One sample of a path at a whole reference coordinate.
struct Sample {
    double t;      // lateral offset from the reference line, in the path's direction [m]
    double dtds;   // its slope over the reference coordinate
    double border; // distance to the nearer border of the lane the path lies in [m]
    double centre; // lateral offset of that lane's centre [m]
    double width;  // that lane's width [m]
    int lane;      // index + 2 on side 0 of the reference line, -(index + 2) on side 1
    int laneId;    // the lane's object id
};

// The working record of one path of the link in the requested direction.
struct OLPath {
    int ObjId = -1;
    const tRoadPath *Path = nullptr;
    int iFirst = 0, iLast = -1, nSamples = 0; // reference coordinates in whole metres
    int Unusable = 1;
    double sStart = 0, sEnd = 0; // reference coordinates of the path's start and end [m]
    std::vector<Sample> S;       // nSamples, from iFirst on

    double border(int k) const { return S[static_cast<size_t>(k - iFirst)].border; }
};

// The room that holds n elements: 0, then 5, 10, 20, ...
int roomFor(int n)
{
    if (n <= 0) return 0;
    int r = FirstRoom;
    while (r < n) r *= 2;
    return r;
}

// The lane list side that a path of this direction sees as its left (list 0) or right (list 1).
int sideOfList(int list, int dir)
{
    return (list == 0) == (dir > 0) ? 0 : 1;
}

const tRoadLaneListExtEntry *laneEntry(const tRoadLaneListExt &l, int list, int i)
{
    const int n = list == 0 ? l.nLeft : l.nRight;
    if (i < 0 || i >= n) return nullptr;
    return list == 0 ? &l.Left[i] : &l.Right[i];
}

// The path at its own coordinate s; 0 with res, else -1.
int evalPath(tRoadEvalHdl h, int pathObjId, double s, tRoadPathGeoEvalRes *res)
{
    tRoadPathGeoEvalIn in{};
    in.s = s;
    in.pathObjId = pathObjId;
    in.nextPathObjId = -1;
    return RoadPathGeoEval(h, nullptr, 0, &in, res) == 0 ? 0 : -1;
}

// The samples of a path, one per whole metre of its reference range; a failed evaluation, a
// point off the road or outside every lane leave it unusable.
void samplePath(tRoadEvalHdl h, OLPath &p, int dir)
{
    p.Unusable = 1;
    if (p.nSamples < 4) return;
    p.S.assign(static_cast<size_t>(p.nSamples), Sample{});
    for (int k = p.iFirst; k <= p.iLast; k++) {
        tRoadPathGeoEvalRes r;
        if (evalPath(h, p.ObjId, k - p.sStart, &r) != 0 || r.onRoad == 0) return;
        const tRoadLaneListExt &l = r.Lanes;
        const int list = l.ActIsRight ? 1 : 0;
        const tRoadLaneListExtEntry *e = laneEntry(l, list, l.iAct);
        if (e == nullptr) return;
        Sample &x = p.S[static_cast<size_t>(k - p.iFirst)];
        x.t = r.tPathOff;
        x.dtds = r.dtRefds;
        x.centre = e->tMidLane;
        x.width = e->Width;
        x.border = std::min(x.centre + 0.5 * x.width - x.t, x.t - (x.centre - 0.5 * x.width));
        x.lane = sideOfList(list, dir) == 0 ? l.iAct + 2 : -(l.iAct + 2);
        x.laneId = e->LaneObjId;
    }
    p.Unusable = 0;
}

// A lane path taken as the second path of a lane change: the index range, count and reference
// range of the changing path, every border distance the given one.
OLPath partnerOf(const OLPath &changing, int objId, double border)
{
    OLPath q;
    q.ObjId = objId;
    q.iFirst = changing.iFirst, q.iLast = changing.iLast, q.nSamples = changing.nSamples;
    q.sStart = changing.sStart, q.sEnd = changing.sEnd;
    q.Unusable = 0;
    q.S.assign(static_cast<size_t>(q.nSamples), Sample{});
    for (Sample &x : q.S) x.border = border;
    return q;
}

bool holds(const tTrafficPathOLElm &e, int objId)
{
    for (int k = 0; k < e.nPath; k++)
        if (e.Path[k].PathObjId == objId) return true;
    return false;
}

void addEntry(tTrafficPathOLElm &e, int objId, int inLane, int laneShift, double start)
{
    if (holds(e, objId) || e.nPath >= TrfPathOL_nPathMax) return;
    e.Path[e.nPath++] = tTrafficPathOLPath{objId, inLane, laneShift, start};
}

// The paths A and B to the element near place s that holds one of them, or to a new one (start
// i: from where they are affected). 0, or -1 (memory, or a new element's evaluation failed).
int addPathOLElm(tRoadInst *road, tRoadEvalHdl h, tTrafficPathOLList &list, int s, int i,
                 const OLPath &A, int inLaneA, const OLPath &B, int inLaneB, int laneShift)
{
    int at = -1;
    for (int k = 0; k < list.n; k++) {
        const tTrafficPathOLElm &e = list.Elm[k];
        if (std::fabs(e.sRef - s) < 20 && (holds(e, A.ObjId) || holds(e, B.ObjId))) at = k;
    }
    const bool isNew = at < 0;
    if (isNew) {
        if (list.n >= list.nMax) {
            const int room = list.nMax > 0 ? 2 * list.nMax : FirstRoom;
            void *m = std::realloc(list.Elm, static_cast<size_t>(room) * sizeof(tTrafficPathOLElm));
            if (m == nullptr) {
                std::free(list.Elm);
                list = {};
                return -1;
            }
            list.Elm = static_cast<tTrafficPathOLElm *>(m);
            list.nMax = room;
        }
        at = list.n++;
        std::memset(&list.Elm[at], 0, sizeof(tTrafficPathOLElm));
    }
    tTrafficPathOLElm &e = list.Elm[at];
    double start = i;
    if (inLaneA == 1 && inLaneB == 1 && s - i < 50) start = std::max(0, s - 50);
    addEntry(e, A.ObjId, inLaneA, laneShift, start);
    addEntry(e, B.ObjId, inLaneB, 0, start);
    if (!isNew) return 0;

    e.sRef = s;
    const double sA = s - A.sStart;
    tRoadPathGeoEvalRes r;
    if (evalPath(h, A.ObjId, sA, &r) != 0) return -1;
    e.Friction = r.muFric;
    e.Slope = std::atan(r.LongSlope); // an angle, as the merging driver weighs it with its own
    // A road without speed markers reports no limit at all: that is no limit, not a failure.
    const int ids[2] = {A.ObjId, -1};
    const tRoadPathQuery q{ids, sA, 10};
    tRoadSpeedPoint sp[3];
    e.Speed = RoadPathGetSpeed(road, &q, sp) > 0 && sp[0].value > 0 ? sp[0].value : -1;
    return 0;
}

// The element for the place where A and B come together at reference index s. 0 or -1.
int treatOverlap(tRoadInst *road, tRoadEvalHdl h, int s, tTrafficPathOLList &list, const OLPath &A,
                 const OLPath &B, int laneShift)
{
    int i = s;
    double f = A.border(i), g = B.border(i);
    const int low = std::max({A.iFirst, B.iFirst, 0});
    for (int n = 0; f > 0.2 && g > 0.2 && n < 50 && i > low; n++) {
        i--;
        f = A.border(i), g = B.border(i);
    }
    if (f < 1 && g < 1) return 0;
    if (f > 1 && g > 1) return addPathOLElm(road, h, list, s, i, A, 1, B, 1, 0);
    if (f > 1 && g < 1) { // B is at a lane border: back to where it is still in its lane
        const int lowB = std::max(B.iFirst, 0);
        while (i > lowB && s - i < 100 && B.border(i) < 1) i--;
        return addPathOLElm(road, h, list, s, i, A, 1, B, 0, 0);
    }
    const int lowA = std::max(A.iFirst, 0); // A is at a lane border
    while (i > lowA && s - i < 100 && A.border(i) < 1) i--;
    return addPathOLElm(road, h, list, s, i, A, 0, B, 1, laneShift);
}

bool onCentre(const Sample &x)
{
    return std::fabs(x.t - x.centre) < 1 && std::fabs(x.dtds) < 0.05;
}

// Lanes strictly between lane numbers v and w (one side) that a change crosses: those of some
// width and of a kind that counts, at reference index k of path p; -1 when it cannot be told.
int lanesCrossed(tRoadEvalHdl h, const OLPath &p, int k, int v, int w, int dir)
{
    tRoadPathGeoEvalRes r;
    if (evalPath(h, p.ObjId, k - p.sStart, &r) != 0) return -1;
    const int side = v > 0 ? 0 : 1;
    const int list = sideOfList(0, dir) == side ? 0 : 1;
    int n = std::abs(v - w);
    const int a = std::min(std::abs(v), std::abs(w)), b = std::max(std::abs(v), std::abs(w));
    for (int lane = a + 1; lane < b; lane++) {
        const tRoadLaneListExtEntry *e = laneEntry(r.Lanes, list, lane - 2);
        if (e != nullptr && (e->Width < 0.01 || e->Type == LaneKindNone)) n--;
    }
    return n;
}

// Lane changes within a user path: from a lane centre across one lane to the next centre. 0 or -1.
int userPathChanges(tRoadInst *road, tRoadEvalHdl h, tTrafficPathOLList &list, const OLPath &p,
                    int dir)
{
    int centre = -1, change = -1; // last sample on a lane centre, start of the change
    for (int j = 0; j < p.nSamples; j++) {
        const Sample &x = p.S[static_cast<size_t>(j)];
        if (change < 0) {
            if (onCentre(x))
                centre = j;
            else if (centre >= 0 && x.lane != p.S[static_cast<size_t>(centre)].lane)
                change = j;
            continue;
        }
        const bool ends = onCentre(x) || (j == p.nSamples - 1 && std::fabs(x.t - x.centre) < 1);
        if (!ends) continue;
        // The lanes crossed run from the lane left (that of the last centre sample) to the one
        // the path settles in: the lane of the first sample off the old centre is only the
        // neighbour, which would make every change, however wide, one of a single lane.
        const Sample &c = p.S[static_cast<size_t>(change)];
        const Sample &settled = p.S[static_cast<size_t>(j - 1)];
        const int v = settled.lane, w = p.S[static_cast<size_t>(centre)].lane;
        bool one = v * w > 0 && v != w;
        if (one && std::abs(v - w) > 1) one = lanesCrossed(h, p, p.iFirst + change, v, w, dir) == 1;
        if (one) {
            const int target = RoadLaneGetLanePathObjId(road, settled.laneId);
            const double half = 0.5 * c.width;
            if (target < 0) return -1;
            if (half < 1) return 0;
            const OLPath q = partnerOf(p, target, half);
            if (treatOverlap(road, h, p.iFirst + j, list, p, q, v - w) < 0) return -1;
        }
        centre = onCentre(x) ? j : -1;
        change = -1;
    }
    return 0;
}

// The s on `on` where `from` joins it (its predecessor list), -1 when it does not.
double joinS(const tRoadPath *on, int from)
{
    for (int k = 0; k < on->inList.count; k++)
        if (on->inList.entries[k].path->objId == from) return on->inList.entries[k].s;
    return -1;
}

// A lane change by a connector path between two lane paths of neighbouring lanes. 0 or -1.
int connectorChange(tRoadInst *road, tRoadEvalHdl h, tTrafficPathOLList &list, const OLPath &p)
{
    const tRoadPath *c = p.Path;
    if (c->inList.count != 1 || c->outList.count != 1) return 0;
    const tRoadPath *pre = c->inList.entries[0].path, *suc = c->outList.entries[0].path;
    if (pre == nullptr || suc == nullptr || pre == suc || pre->kind != ROAD_OT_LANEPATH ||
        suc->kind != ROAD_OT_LANEPATH)
        return 0;
    const double at = joinS(suc, c->objId);
    bool counts = at >= 100;
    for (int k = 0; !counts && k < suc->inList.count; k++) {
        const tRoadPathIOEntry &e = suc->inList.entries[k];
        counts = e.path != nullptr && e.path != c && e.s < at;
    }
    if (!counts) return 0;
    const Sample &first = p.S.front(), &last = p.S[static_cast<size_t>(p.nSamples - 2)];
    if (std::abs(last.lane - first.lane) != 1) return 0;
    const int target = RoadLaneGetLanePathObjId(road, last.laneId);
    if (target < 0) return -1;
    const OLPath q = partnerOf(p, target, last.border);
    return treatOverlap(road, h, p.iLast, list, p, q, last.lane - first.lane);
}

// Merges: every pair of usable paths that comes within 1 m after being further apart. 0 or -1.
int merges(tRoadInst *road, tRoadEvalHdl h, tTrafficPathOLList &list, const std::vector<OLPath> &ps)
{
    for (size_t a = 0; a < ps.size(); a++)
        for (size_t b = a + 1; b < ps.size(); b++) {
            const OLPath &A = ps[a], &B = ps[b];
            if (A.Unusable || B.Unusable) continue;
            const int k0 = std::max(A.iFirst, B.iFirst), k1 = std::min(A.iLast, B.iLast);
            if (k1 - k0 <= 2) continue;
            bool apart = false;
            for (int k = k0; k <= k1; k++) {
                const double d = std::fabs(A.S[static_cast<size_t>(k - A.iFirst)].t -
                                           B.S[static_cast<size_t>(k - B.iFirst)].t);
                if (d > 1) {
                    apart = true;
                } else if (apart && d < 1) {
                    if (treatOverlap(road, h, k, list, A, B, 0) < 0) return -1;
                    apart = false;
                }
            }
        }
    return 0;
}

// The working records of the link's paths in the direction, sampled. 0, or -1 (a path not found).
int collectPaths(tRoadInst *road, tRoadEvalHdl h, int linkObjId, int dir, std::vector<OLPath> &ps)
{
    int *ids = nullptr;
    const int n = RoadPathGetPathObjIdsFromParent(road, linkObjId, PathSelection, &ids);
    if (n <= 0) {
        std::free(ids);
        return n < 0 ? -1 : 0;
    }
    int rc = 0;
    for (int k = 0; k < n && rc == 0; k++) {
        const tRoadPath *path = RoadGetRoadPathByObjId(road, ids[k]);
        if (path == nullptr) {
            rc = -1;
            break;
        }
        if ((path->dirOnRef > 0 ? 1 : -1) != dir) continue;
        OLPath p;
        p.ObjId = ids[k];
        p.Path = path;
        // The reference range counted in the path's direction from the link end it comes from.
        double toEnd = 0;
        if (RoadPathGetDistances(road, p.ObjId, 0, &p.sStart, &toEnd) != 0 ||
            RoadPathGetDistances(road, p.ObjId, path->length, &p.sEnd, &toEnd) != 0) {
            rc = -1;
            break;
        }
        p.iFirst = p.sStart == 0 ? 0 : static_cast<int>(p.sStart) + 1;
        p.iLast = static_cast<int>(p.sEnd);
        p.nSamples = std::max(0, p.iLast - p.iFirst + 1);
        samplePath(h, p, dir);
        ps.push_back(std::move(p));
    }
    std::free(ids);
    return rc;
}

int buildList(tRoadInst *road, tRoadEvalHdl h, int linkObjId, int dir, tTrafficPathOLList &list)
{
    std::vector<OLPath> ps;
    if (collectPaths(road, h, linkObjId, dir, ps) < 0) return -1;
    for (const OLPath &p : ps) {
        if (p.Unusable) continue;
        if (p.Path->kind == ROAD_OT_USERPATH && userPathChanges(road, h, list, p, dir) < 0) return -1;
        if (p.Path->kind == ROAD_OT_CONPATH && connectorChange(road, h, list, p) < 0) return -1;
    }
    return merges(road, h, list, ps);
}

} // namespace

int compare_PathOL_sRef_ASC(const void *a, const void *b)
{
    return static_cast<const tTrafficPathOLElm *>(a)->sRef >
                   static_cast<const tTrafficPathOLElm *>(b)->sRef
               ? 1
               : -1;
}

int traffic_GetPathOL_Link(tRoadInst *road, int linkIndex, int dir)
{
    if (road == nullptr || traffic.Links == nullptr || linkIndex < 0 || linkIndex >= traffic.nLinks)
        return -1;
    tTrafficLinkInfo &li = traffic.Links[linkIndex];
    const int d = dir >= 1 ? 0 : 1;
    tTrafficPathOLList list{li.nPathOL[d], roomFor(li.nPathOL[d]),
                            static_cast<tTrafficPathOLElm *>(li.PathOL[d])};
    // A path's slope comes from the surface normal and its tangent: without them every element
    // would lie level.
    tRoadEvalHdl h = RoadNewRoadEval(road, ROAD_BUMP_FRICTION,
                                     ROAD_EVAL_NORMAL | ROAD_EVAL_TANGENT | ROAD_EVAL_DZDS | ROAD_EVAL_LANES,
                                     "Traffic path overlaps");
    int rc = -1;
    if (h != nullptr) {
        try {
            rc = buildList(road, h, li.ObjId, d == 0 ? 1 : -1, list);
        } catch (const std::bad_alloc &) {
            rc = -1;
        }
    }
    RoadDeleteRoadEval(h);
    if (list.n > 1)
        std::qsort(list.Elm, static_cast<size_t>(list.n), sizeof(tTrafficPathOLElm),
                   compare_PathOL_sRef_ASC);
    li.nPathOL[d] = list.n;
    li.PathOL[d] = list.Elm;
    return rc;
}
