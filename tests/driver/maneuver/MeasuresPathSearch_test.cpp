// The path-list search between an entity's road path and a target point: chains along a row of
// short lane paths (ahead on the start path, on the path before it, the reach of the node sets,
// the room of the caller's array), through a crossing to the lane beside the target and onto a
// junction path (also on a turned crossing, whose directions hold only within rounding), the
// failures, and the least driven distance on the example ring network against a brute-force
// enumeration of the chains.
#include "driver/maneuver/Measures_Internal.h"

#include "vehicle/records/DriverRecords.h"
#include "road/file/RoadFile.h"
#include "tests/common/AllocCount_TestUtil.h"
#include "tests/common/TestRoad_TestUtil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#ifndef VTX_SOURCE_DIR
#define VTX_SOURCE_DIR "."
#endif

namespace {

struct tResult {
    int rc = -2;
    std::vector<int> paths;
};

class PathSearch : public ::testing::Test {
  protected:
    tTestRoad test;
    tRoadInst *road = test.road;
    tRoadEvalHdl eval = nullptr;
    tRoadInst *savedRoad = Env.Road;

    // The evaluation handle of the target on the finished road; the lanes beside a point are
    // what the placements on a link are made of.
    void use()
    {
        Env.Road = road;
        eval = RoadNewRoadEval(road, 0, ROAD_EVAL_NORMAL | ROAD_EVAL_LANES, "PathSearch");
        ASSERT_NE(eval, nullptr);
    }
    void TearDown() override
    {
        RoadDeleteRoadEval(eval);
        Env.Road = savedRoad;
    }
    tResult search(double x, double y, double z, int targetPath, int isPosition, int startPath,
                   int capacity = MeasSearch_nNodeMax + 1)
    {
        const double point[3] = {x, y, z};
        int ids[64], count = -1;
        std::fill(std::begin(ids), std::end(ids), -7);
        tResult r;
        r.rc = Measures_GetPathListWithDijkstra(eval, point, targetPath, isPosition, startPath, ids,
                                                capacity, &count);
        if (r.rc == 0) r.paths.assign(ids, ids + count);
        // Nothing is written beyond what was found, and nothing at all on failure.
        for (int i = r.rc == 0 ? count : 0; i < 64; i++) EXPECT_EQ(ids[i], -7) << i;
        return r;
    }
};

// ---- a row of short lane paths ----

// A straight 400 m link along x with a lane section every 10 m: the right-hand lane (centre at
// y = -1.75, along the link) is a chain of 40 lane paths, path k from x = 10 k to 10 k + 10.
class PathSearchRow : public PathSearch {
  protected:
    std::vector<int> P;
    void SetUp() override
    {
        const int link = test.straight(0, 0, 0, 0, 400, {3.5}, {3.5});
        ASSERT_GE(link, 0);
        ASSERT_EQ(test.sectionsEvery(link, 10, 39), 0);
        ASSERT_EQ(test.finish(), 0);
        P = test.sectionLanePaths(link, 1);
        ASSERT_EQ(P.size(), 40u);
        use();
    }
    std::vector<int> row(int from, int to) const { return {P.begin() + from, P.begin() + to + 1}; }
    tResult onRow(double x, int startIndex, int capacity = MeasSearch_nNodeMax + 1)
    {
        const int k = std::min(39, int(x / 10));
        return search(x, -1.75, 0, P[size_t(k)], 0, P[size_t(startIndex)], capacity);
    }
};

TEST_F(PathSearchRow, TargetAheadOnTheStartPathIsThatPathAlone)
{
    const tResult r = onRow(57, 5);
    EXPECT_EQ(r.rc, 0);
    EXPECT_EQ(r.paths, row(5, 5));
}

TEST_F(PathSearchRow, TargetOnThePrecedingPathRunsFromItIntoTheStartPath)
{
    const tResult r = onRow(45, 5);
    EXPECT_EQ(r.rc, 0);
    EXPECT_EQ(r.paths, row(4, 5)); // found upstream, listed in driving order
}

// Downstream along the row every transition takes one node of the set of 32 besides the seed.
// Entering path k adds its transition into path k + 1 before the target's own node, so the
// target on path k is found while 1 + (k + 1) + 1 <= 32: up to path 29, a list of 30 paths.
TEST_F(PathSearchRow, ChainsReachAsFarAsTheNodeSetHoldsThem)
{
    const struct {
        double x;
        int last; // index of the last path of the list; -1 nothing found
    } cases[] = {{35, 3}, {205, 20}, {295, 29}, {305, -1}, {395, -1}};
    for (const auto &c : cases) {
        const tResult r = onRow(c.x, 0);
        EXPECT_EQ(r.rc, 0) << c.x;
        EXPECT_EQ(r.paths, c.last < 0 ? std::vector<int>{} : row(0, c.last)) << c.x;
    }
}

TEST_F(PathSearchRow, AChainLongerThanTheCallersRoomFails)
{
    EXPECT_EQ(onRow(35, 0, 4).paths, row(0, 3));
    EXPECT_EQ(onRow(35, 0, 3).rc, -1); // four paths into room for three: nothing written
    EXPECT_EQ(onRow(295, 0, 29).rc, -1);
    EXPECT_EQ(onRow(295, 0, 30).paths, row(0, 29));
}

TEST_F(PathSearchRow, PositionsOnALinkTakeTheLanePathAtThePoint)
{
    const tResult r = search(57, -1.75, 0, -1, 1, P[2]);
    EXPECT_EQ(r.rc, 0);
    EXPECT_EQ(r.paths, row(2, 5));
}

TEST_F(PathSearchRow, FailuresOfTheQueries)
{
    EXPECT_EQ(search(57, 60, 0, P[5], 0, P[2]).rc, -1); // no road under the point
    const double point[3] = {57, -1.75, 0};
    int ids[4], count = -1;
    EXPECT_EQ(Measures_GetPathListWithDijkstra(eval, point, P[5], 0, P[2], nullptr, 4, &count), -1);
    EXPECT_EQ(Measures_GetPathListWithDijkstra(eval, point, P[5], 0, P[2], ids, 4, nullptr), -1);
    Env.Road = nullptr;
    EXPECT_EQ(Measures_GetPathListWithDijkstra(eval, point, P[5], 0, P[2], ids, 4, &count), -1);
}

TEST_F(PathSearchRow, NothingIsAllocated)
{
    if (!testAllocCountingWorks()) GTEST_SKIP() << "operator new is not counted here";
    const double point[3] = {205, -1.75, 0};
    int ids[MeasSearch_nNodeMax + 1], count = 0;
    TestAllocs = 0;
    TestCountAllocs = true;
    const int rc = Measures_GetPathListWithDijkstra(eval, point, P[20], 0, P[0], ids,
                                                    MeasSearch_nNodeMax + 1, &count);
    TestCountAllocs = false;
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(count, 21);
    EXPECT_EQ(TestAllocs, 0);
}

// ---- a crossing ----

// The Standard crossing at the origin with links west, east, south and north (their lanes
// 3.5 m a side), a junction path for every turn.
class PathSearchCrossing : public PathSearch {
  protected:
    int junc = -1, westIn = -1, eastOut = -1;
    std::vector<int> over; // the junction paths straight over from west to east
    void SetUp() override
    {
        ASSERT_GE(test.planeCrossingRoute(&junc), 0);
        ASSERT_EQ(test.finish(), 0);
        use();
        // The route's paths: west link's right lane, straight over, east link's right lane.
        westIn = lanePathAt(-30, -1.75);
        eastOut = lanePathAt(30, -1.75);
        const tRoadPath *w = RoadGetRoadPathByObjId(road, westIn);
        ASSERT_NE(w, nullptr);
        for (int i = 0; i < w->outList.count; i++) {
            const tRoadPath *q = w->outList.entries[i].path;
            if (roadPathIsInRoadPathIOList(road, eastOut, &q->outList, nullptr) == 1) over.push_back(q->objId);
        }
        // One for each of the two junction links between the west and the east arm.
        ASSERT_EQ(over.size(), 2u);
    }
    static double z(double x, double y) { return tTestRoad::plane(x, y); }
    bool isOver(int path) const { return std::find(over.begin(), over.end(), path) != over.end(); }
    int lanePathAt(double x, double y)
    {
        const tRoadGeoEvalIn in{x, y, z(x, y), 0, 0};
        tRoadGeoEvalExtRes res;
        return RoadGeoEvalExt(eval, nullptr, &in, &res) == 0 ? RoadLaneGetLanePathObjId(road, res.LaneObjId) : -1;
    }
};

TEST_F(PathSearchCrossing, TheLaneBesideTheTargetIsReachedThroughTheJunction)
{
    // On the east link's westbound lane: the eastbound lane path beside it is placed too, and
    // the search reaches it straight over the crossing.
    for (double y : {1.75, -1.75}) {
        const tResult r = search(30, y, z(30, y), -1, 1, westIn);
        EXPECT_EQ(r.rc, 0) << y;
        ASSERT_EQ(r.paths.size(), 3u) << y;
        EXPECT_EQ(r.paths[0], westIn);
        EXPECT_TRUE(isOver(r.paths[1])) << r.paths[1];
        EXPECT_EQ(r.paths[2], eastOut);
    }
}

TEST_F(PathSearchCrossing, AnEntityOnTheJunctionIsPlacedOnItsPathAndThoseBesideIt)
{
    // Both paths straight over lie under the point: either is as near as the other.
    for (int path : over) {
        const tResult r = search(2, -1.75, z(2, -1.75), path, 0, westIn);
        EXPECT_EQ(r.rc, 0);
        ASSERT_EQ(r.paths.size(), 2u);
        EXPECT_EQ(r.paths[0], westIn);
        EXPECT_TRUE(isOver(r.paths[1])) << r.paths[1];
    }
}

TEST_F(PathSearchCrossing, AnEntityOnTheJunctionStillOnThePathBeforeOrAfterIt)
{
    // Its path's neighbours on the junction are where the collection starts; each of them runs
    // beside one of that path's neighbours (itself), so the search ends on one of the junction
    // paths out of the start path.
    for (int path : {westIn, eastOut}) {
        const tResult r = search(2, -1.75, z(2, -1.75), path, 0, westIn);
        EXPECT_EQ(r.rc, 0) << path;
        ASSERT_EQ(r.paths.size(), 2u) << path;
        EXPECT_EQ(r.paths[0], westIn);
        const tRoadPath *p = RoadGetRoadPathByObjId(road, r.paths[1]);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->rootObjId, junc);
    }
}

TEST_F(PathSearchCrossing, ATargetOnTheJunctionWithoutAPathFails)
{
    EXPECT_EQ(search(2, -1.75, z(2, -1.75), -1, 1, westIn).rc, -1); // a position
    EXPECT_EQ(search(2, -1.75, z(2, -1.75), -1, 0, westIn).rc, -1); // an entity off any path
}

// A crossing like that one turned by 20 degrees, with one junction link for each pair of arms
// (its two lanes the two ways between them): the directions of its paths are no longer exact in
// binary, and a path's direction gives a scalar product with itself only within rounding.
class PathSearchTurnedCrossing : public PathSearch {
  protected:
    static constexpr double Turn = 20 * M_PI / 180;
    int westIn = -1, eastOut = -1;
    std::vector<int> over;
    static void at(double u, double v, double xy[2])
    {
        xy[0] = u * std::cos(Turn) - v * std::sin(Turn);
        xy[1] = u * std::sin(Turn) + v * std::cos(Turn);
    }
    int linkAlong(double u0, double v0, double u1, double v1)
    {
        double a[2], b[2];
        at(u0, v0, a), at(u1, v1, b);
        return test.planeLink(a[0], a[1], b[0], b[1]);
    }
    void SetUp() override
    {
        const int links[4] = {linkAlong(-60, 0, -10, 0), linkAlong(10, 0, 60, 0), linkAlong(0, -60, 0, -10),
                              linkAlong(0, 10, 0, 60)};
        const int nodes[4] = {1, 0, 1, 0};
        const tRoadJunction jr{0, 0, 1.0, 0, RJT_Simple, ROAD_SPEED_URBAN, ROAD_HM_SIMPLE, nullptr, nullptr};
        const int junc = RoadAddJunction(road, &jr);
        const tRoadJunctionArm ar{0, 0, 0};
        int arms[4];
        for (int i = 0; i < 4; i++) {
            ASSERT_GE(links[i], 0);
            arms[i] = RoadAddJunctionArm(road, junc, &ar);
            ASSERT_EQ(RoadJunctionArmConnectLink(road, arms[i], links[i], nodes[i]), 0);
        }
        ASSERT_EQ(roadUpdate(road, 20), 0);
        for (int i = 0; i < 4; i++)
            for (int j = i + 1; j < 4; j++) {
                const tRoadJunctionLink rec{arms[i], arms[j], 0, 0};
                ASSERT_EQ(test.laneSection(RoadAddJunctionLink(road, junc, &rec), {3.5}, {3.5}), 0);
            }
        ASSERT_EQ(test.finish(), 0);
        use();
        westIn = test.lanePath(links[0], 1);
        eastOut = test.lanePath(links[1], 1);
        const tRoadPath *w = RoadGetRoadPathByObjId(road, westIn);
        ASSERT_NE(w, nullptr);
        for (int i = 0; i < w->outList.count; i++) {
            const tRoadPath *q = w->outList.entries[i].path;
            if (roadPathIsInRoadPathIOList(road, eastOut, &q->outList, nullptr) == 1) over.push_back(q->objId);
        }
        ASSERT_EQ(over.size(), 1u);
    }
};

TEST_F(PathSearchTurnedCrossing, AnEntityOnTheJunctionIsPlacedOnItsOwnPath)
{
    double p[2];
    at(2, -1.75, p);
    const tResult r = search(p[0], p[1], tTestRoad::plane(p[0], p[1]), over[0], 0, westIn);
    EXPECT_EQ(r.rc, 0);
    EXPECT_EQ(r.paths, (std::vector<int>{westIn, over[0]}));
}

// ---- the example ring network against a brute-force search ----

// The example road "Ring": a loop of four links with two lanes each way (a lane-change path
// from the outer to the inner right lane on the first), closed over a Standard crossing at the
// origin, and direct junctions between the links; its arms south and north lead into no path.
class PathSearchRing : public PathSearch {
  protected:
    struct tPlace {
        int path;
        double s;
    };
    std::vector<tPlace> targets;
    static constexpr int Depth = 24; // paths a brute-force chain may run through

    void SetUp() override
    {
        ASSERT_EQ(RoadReadInfoFile(road, VTX_SOURCE_DIR "/examples/Project/Data/Road/Ring"), 0);
        use();
    }
    bool pointOn(int link, double s, double t, double xyz[3])
    {
        const tRoadObjGeoEvalIn in{link, 1, s, t, 0, 0, 0};
        tRoadObjGeoEvalRes res;
        if (RoadLinkGeoEval(eval, nullptr, &in, &res) != 0) return false;
        for (int i = 0; i < 3; i++) xyz[i] = res.xyz[i];
        return true;
    }
    int lanePathAt(double x, double y)
    {
        const tRoadGeoEvalIn in{x, y, 0, 0, 0};
        tRoadGeoEvalExtRes res;
        return RoadGeoEvalExt(eval, nullptr, &in, &res) == 0 ? RoadLaneGetLanePathObjId(road, res.LaneObjId) : -1;
    }
    // The places of a point on a link: on the path of every lane of the link there.
    void placeTargets(double x, double y)
    {
        targets.clear();
        const tRoadGeoEvalIn in{x, y, 0, 0, 0};
        tRoadLaneListExt lanes;
        ASSERT_EQ(RoadLaneEvalExt(eval, nullptr, &in, &lanes), 0);
        for (int side = 0; side < 2; side++)
            for (int i = 0; i < (side ? lanes.nRight : lanes.nLeft); i++) {
                const int path = RoadLaneGetLanePathObjId(road, (side ? lanes.Right : lanes.Left)[i].LaneObjId);
                tRoadPathGeoEvalIn pin{};
                pin.x = x, pin.y = y, pin.pathObjId = path, pin.nextPathObjId = -1;
                tRoadPathGeoEvalRes res;
                if (path >= 0 && RoadPathGeoEval(eval, nullptr, 1, &pin, &res) == 0)
                    targets.push_back({path, res.s});
            }
        ASSERT_FALSE(targets.empty());
    }
    static double sIn(const tRoadPathIOList &list, const tRoadPath *of)
    {
        for (int i = 0; i < list.count; i++)
            if (list.entries[i].path == of) return list.entries[i].s;
        return std::numeric_limits<double>::quiet_NaN();
    }
    // Every chain forward from entering p at `enter`, and every chain backward from leaving p
    // at `leave`: the least distance driven to a target.
    void forward(const tRoadPath *p, double enter, double cost, int depth, double &best) const
    {
        for (const tPlace &t : targets)
            if (t.path == p->objId && t.s >= enter) best = std::min(best, cost + t.s - enter);
        for (int i = 0; depth > 1 && i < p->outList.count; i++) {
            const tRoadPathIOEntry &o = p->outList.entries[i];
            if (o.s >= enter) forward(o.path, sIn(o.path->inList, p), cost + o.s - enter, depth - 1, best);
        }
    }
    void backward(const tRoadPath *p, double leave, double cost, int depth, double &best) const
    {
        for (const tPlace &t : targets)
            if (t.path == p->objId && t.s <= leave) best = std::min(best, cost + leave - t.s);
        for (int i = 0; depth > 1 && i < p->inList.count; i++) {
            const tRoadPathIOEntry &o = p->inList.entries[i];
            if (o.s <= leave) backward(o.path, sIn(o.path->outList, p), cost + leave - o.s, depth - 1, best);
        }
    }
    double sTarget(int path) const
    {
        for (const tPlace &t : targets)
            if (t.path == path) return t.s;
        return std::numeric_limits<double>::quiet_NaN();
    }
    // The distance driven along a list in driving order from the start of the start path to the
    // target, forward when it begins with the start path, backward when it ends with it.
    double listCost(const std::vector<int> &list, int start) const
    {
        std::vector<const tRoadPath *> p;
        for (int id : list) p.push_back(RoadGetRoadPathByObjId(road, id));
        const size_t k = p.size() - 1;
        double cost = 0;
        if (list.front() == start) {
            double enter = 0;
            for (size_t i = 0; i < k; i++) {
                const double leave = sIn(p[i]->outList, p[i + 1]);
                cost += leave - enter;
                enter = sIn(p[i + 1]->inList, p[i]);
            }
            return cost + sTarget(list.back()) - enter;
        }
        EXPECT_EQ(list.back(), start);
        double leave = 0;
        for (size_t i = k; i > 0; i--) {
            const double enter = sIn(p[i]->inList, p[i - 1]);
            cost += leave - enter;
            leave = sIn(p[i - 1]->outList, p[i]);
        }
        return cost + leave - sTarget(list.front());
    }
};

// From a lane of the ring to places ahead, beside, on the next links and behind through the
// crossing: the list found is a chain of connected paths, and the distance driven along it is
// the least of all chains forward and backward.
TEST_F(PathSearchRing, WithoutARouteTheLeastDistanceDrivenIsFound)
{
    const struct {
        int link0; // trigger: link, s, t
        double s0, t0;
        int link; // target
        double s, t;
    } cases[] = {
        {0, 20, -1.75, 0, 60, -1.75},    // ahead on the same lane
        {0, 20, -1.75, 0, 150, -5.125},  // ahead on the lane beside it
        {0, 20, -5.125, 60, 50, -1.75},  // the next link, from the second lane
        {0, 120, -5.125, 60, 50, -5.125},
        {0, 20, -1.75, 180, 290, -1.75}, // behind, over the crossing
        {0, 20, -1.75, 120, 150, -1.75}, // half way round
        {60, 100, -1.75, 180, 100, -5.125},
        {0, 20, 1.75, 180, 250, 1.75},   // the other way round, over the crossing
        {180, 200, 1.75, 0, 250, -1.75}, // behind, on the opposite lane
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(::testing::Message() << c.link0 << " " << c.s0 << " " << c.t0 << " -> " << c.link
                                          << " " << c.s << " " << c.t);
        double at[3], to[3];
        ASSERT_TRUE(pointOn(c.link0, c.s0, c.t0, at));
        ASSERT_TRUE(pointOn(c.link, c.s, c.t, to));
        const int start = lanePathAt(at[0], at[1]);
        ASSERT_GE(start, 0);
        placeTargets(to[0], to[1]);
        double best = std::numeric_limits<double>::infinity();
        const tRoadPath *sp = RoadGetRoadPathByObjId(road, start);
        forward(sp, 0, 0, Depth, best);
        backward(sp, 0, 0, Depth, best);
        ASSERT_LT(best, 2000);
        const tResult r = search(to[0], to[1], to[2], -1, 1, start);
        ASSERT_EQ(r.rc, 0);
        ASSERT_FALSE(r.paths.empty());
        EXPECT_NEAR(listCost(r.paths, start), best, 1e-9);
        for (size_t i = 0; i + 1 < r.paths.size(); i++) {
            const tRoadPath *a = RoadGetRoadPathByObjId(road, r.paths[i]);
            EXPECT_EQ(roadPathIsInRoadPathIOList(road, r.paths[i + 1], &a->outList, nullptr), 1) << i;
        }
    }
}

} // namespace
