// Route matching through the public API: routes by waypoint links on networks of links joined
// by Direct junctions and Standard crossings. A ring (two straights and two half circles) has two
// ways between any two links: the matched connection has the cost a brute-force enumeration of
// the link sequences finds, waypoint direction bits force the other way, the route built over it
// continues lane into lane, and its link list builds the same route again. On a grid of 30 links
// and 12 crossings the connections and a route through four waypoints have the cost of the
// cheapest link sequences an enumeration finds, with and without a direction bit. On a long
// two-lane link whose inner lane alone continues, the route keeps to the right lane far from the
// junction and changes within 250 m of it. Refusals of too few and too many waypoints.
#include "road/network/RoadDrvPath.h"
#include "road/network/RoadLane.h"
#include "road/network/RoadLanePath.h"
#include "road/network/RoadPath.h"
#include "road/network/RoadRoute.h"
#include "road/network/RoadRouteMatching.h"
#include "tests/road/RoadRouteFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <algorithm>
#include <functional>
#include <vector>

namespace {

class RoadRouteMatchingTest : public RoadRouteNetTest {
  protected:
    // A link from (x, y) heading h [deg]: a straight of length len, or a left arc of radius r by angle.
    int piece(double x, double y, double h, double len, double r = 0, double angle = 0,
              std::vector<double> right = {3.5}, std::vector<double> left = {3.5})
    {
        tRoadLink rec{{x, y, 0}, {x, y, 0}, h, h, 1.0, ROAD_SPEED_COUNTRY};
        const int id = RoadAddLink(road, &rec);
        tRoadSegment seg{};
        seg.kind = r > 0 ? RST_TurnLeft : RST_Straight;
        seg.p[0] = r > 0 ? r : len;
        seg.p[1] = angle;
        EXPECT_GE(RoadAddSegment(road, id, &seg, -1), 0) << lastMsg();
        section(id, 0, left, right);
        return id;
    }
    // A Direct junction joining the end of a to the start of b where both head h.
    void join(int a, int b, double x, double y, double h)
    {
        static double hm[7];
        const double p[7] = {h, 0, ROAD_UNSET_VALUE, 0, ROAD_UNSET_VALUE, 0, ROAD_UNSET_VALUE};
        std::copy(p, p + 7, hm);
        const int j = junction(RJT_Direct, x, y, hm);
        ASSERT_GE(j, 0) << lastMsg();
        connect(arm(j), a, 1);
        connect(arm(j), b, 0);
    }
    int byLinks(std::vector<tRoadWaypoint> wps, int shortest = 1, int side = 1)
    {
        const tRoadWaypointList l{int(wps.size()), wps.data()};
        return RoadAddRouteByLinks(road, &l, shortest, side, -1, -1);
    }
    // The links a route passes, with their directions.
    std::vector<std::pair<int, int>> linksOf(int r)
    {
        tRoadRouteLink *l = nullptr;
        const int n = RoadRouteObjGetLinkList(road, r, &l);
        std::vector<std::pair<int, int>> v;
        for (int i = 0; i < n; i++) v.push_back({l[i].linkInfo.LinkId, l[i].direction});
        free(l);
        return v;
    }
};

class RingTest : public RoadRouteMatchingTest {
  protected:
    int L1 = -1, L2 = -1, L3 = -1, L4 = -1;
    void SetUp() override
    {
        RoadRouteMatchingTest::SetUp();
        // Counter-clockwise: bottom straight, right half circle, top straight, left half circle.
        L1 = piece(0, 0, 0, 100);
        L2 = piece(100, 0, 0, 0, 50, 180);
        L3 = piece(100, 100, 180, 100);
        L4 = piece(0, 100, 180, 0, 50, 180);
        ASSERT_EQ(update(), 0) << lastMsg(); // the ends, where the junctions go
        join(L1, L2, 100, 0, 0);
        join(L2, L3, 100, 100, 180);
        join(L3, L4, 0, 100, 180);
        join(L4, L1, 0, 0, 0);
        ASSERT_EQ(update(), 0) << lastMsg();
    }
    double len(int link) { return RoadGetLinkLength(road, link); }
    // Every way round the ring from a to b in a direction: the links' lengths before b.
    double bruteForce(int a, int b, int dir)
    {
        const std::vector<int> ring{L1, L2, L3, L4};
        int i = int(std::find(ring.begin(), ring.end(), a) - ring.begin());
        double cost = 0;
        for (int k = 0; k < 4 && ring[size_t(i)] != b; k++) {
            cost += len(ring[size_t(i)]);
            i = (i + (dir == 1 ? 1 : 3)) % 4;
        }
        return cost;
    }
};

TEST_F(RingTest, TheConnectionHasTheCostOfTheShortestLinkSequence)
{
    tRoadRouteMatchGraph g;
    ASSERT_EQ(roadRouteMatchGraphBuild(road, &g, 1), 0);
    for (int a : {L1, L2, L3, L4})
        for (int b : {L1, L2, L3, L4}) {
            if (a == b) continue;
            for (int dir : {1, -1}) {
                tRoadWPConnection c;
                ASSERT_EQ(getWaypointConnection(road, &g, roadLinkOf(road, a), dir, roadLinkOf(road, b), dir, &c), 0);
                ASSERT_EQ(c.failed, 0) << a << " " << b << " " << dir;
                EXPECT_NEAR(c.cost, bruteForce(a, b, dir), 1e-9) << a << " " << b << " " << dir;
                EXPECT_EQ(c.passages[0].linkIndex, roadLinkOf(road, a)->linkIdx);
                EXPECT_EQ(c.passages[c.nPassages - 1].linkIndex, roadLinkOf(road, b)->linkIdx);
                free(c.passages);
                // Turning round on the ring is impossible.
                ASSERT_EQ(getWaypointConnection(road, &g, roadLinkOf(road, a), dir, roadLinkOf(road, b), -dir, &c), 0);
                EXPECT_EQ(c.failed, 1);
            }
        }
    roadRouteMatchGraphFree(&g);
    // Times: lengths over the speed of the links' type (130 km/h for one without).
    ASSERT_EQ(roadRouteMatchGraphBuild(road, &g, 0), 0);
    tRoadWPConnection c;
    ASSERT_EQ(getWaypointConnection(road, &g, roadLinkOf(road, L1), 1, roadLinkOf(road, L3), 1, &c), 0);
    const double v = RoadGetSpeedByTypeMS(road, ROAD_SPEED_COUNTRY);
    EXPECT_NEAR(c.cost, (len(L1) + len(L2)) / (v > 1e-9 ? v : 36.111111111111114), 1e-9);
    free(c.passages);
    roadRouteMatchGraphFree(&g);
}

TEST_F(RingTest, WaypointsGetTheShortestWayAndTheirDirectionBitsAreHonoured)
{
    // From the bottom straight to the right half circle: straight on is the shortest.
    const int r = byLinks({{L1, 0}, {L2, 0}});
    ASSERT_GE(r, 0) << lastMsg();
    EXPECT_EQ(linksOf(r), (std::vector<std::pair<int, int>>{{L1, 1}, {L2, 1}}));
    EXPECT_NEAR(RoadRouteObjGetLength(road, r), len(L1) + len(L2), 1e-6);
    // The route runs lane into lane: the right lanes, over the Direct junction.
    const tRoadDrvPath *dp = roadRouteOf(road, r)->drvPath;
    ASSERT_EQ(dp->count, 2);
    EXPECT_EQ(dp->pieces[0].path->objId, lanePath(L1, 1));
    EXPECT_EQ(dp->pieces[1].path->objId, lanePath(L2, 1));
    EXPECT_STREQ(RoadRouteGetNameByObjId(road, r), ("Route_" + std::to_string(r)).c_str());
    // Not along the first link: the other way round, over the top, on the left lanes.
    const int back = byLinks({{L1, ROAD_WP_NOT_ALONG}, {L2, 0}});
    ASSERT_GE(back, 0) << lastMsg();
    EXPECT_EQ(linksOf(back), (std::vector<std::pair<int, int>>{{L1, 0}, {L4, 0}, {L3, 0}, {L2, 0}}));
    EXPECT_NEAR(RoadRouteObjGetLength(road, back), len(L1) + len(L4) + len(L3) + len(L2), 1e-6);
    EXPECT_EQ(roadRouteOf(road, back)->drvPath->pieces[0].path->objId, lanePath(L1, 0));
    // Three waypoints: through the middle one, each pair the short way.
    const int three = byLinks({{L1, 0}, {L3, 0}, {L4, 0}});
    ASSERT_GE(three, 0) << lastMsg();
    EXPECT_EQ(linksOf(three), (std::vector<std::pair<int, int>>{{L1, 1}, {L2, 1}, {L3, 1}, {L4, 1}}));
    // A waypoint that allows neither direction: the route stops before it, with a warning.
    const int cut = byLinks({{L1, 0}, {L2, 0}, {L3, ROAD_WP_NOT_ALONG | ROAD_WP_NOT_AGAINST}});
    ASSERT_GE(cut, 0);
    EXPECT_EQ(linksOf(cut), (std::vector<std::pair<int, int>>{{L1, 1}, {L2, 1}}));
    EXPECT_EQ(lastMsg(), "Adding route by links - failed to connect waypoint 1 (link " + std::to_string(L2) +
                             ") with waypoint 2 (link " + std::to_string(L3) + ")");
}

// The link list a route hands out builds the same route again, lane into lane round the ring.
TEST_F(RingTest, ARouteFromItsOwnLinkListRunsTheSameLinks)
{
    const int r = byLinks({{L1, 0}, {L3, 0}, {L4, 0}});
    ASSERT_GE(r, 0) << lastMsg();
    tRoadRouteLink *list = nullptr;
    const int n = RoadRouteObjGetLinkList(road, r, &list);
    ASSERT_EQ(n, 4);
    std::vector<tRoadRouteLink *> items;
    for (int i = 0; i < n; i++) items.push_back(&list[i]);
    items.push_back(nullptr);
    const int again = RoadAddRouteByLinkList(road, 0, items.data());
    free(list);
    ASSERT_GE(again, 0) << lastMsg();
    EXPECT_EQ(linksOf(again), linksOf(r));
    EXPECT_NEAR(RoadRouteObjGetLength(road, again), RoadRouteObjGetLength(road, r), 1e-6);
    EXPECT_EQ(RoadRouteObjGetJuncCount(road, again), 3);
}

TEST_F(RingTest, TooFewOrTooManyWaypointsAreRefused)
{
    EXPECT_EQ(byLinks({{L1, 0}}), -1);
    EXPECT_EQ(lastMsg(), "Adding route by links - Too few waypoints. At least two waypoints have to be defined!");
    std::vector<tRoadWaypoint> many(61, tRoadWaypoint{L1, 0});
    EXPECT_EQ(byLinks(many), -1);
    EXPECT_EQ(lastMsg(), "Adding route by links - Too many waypoints. Number of waypoints is limited to 60!");
    const int ls = RoadGetLinkLSObjId(road, L1, 0);
    EXPECT_EQ(byLinks({{L1, 0}, {ls, 0}}), -1);
    EXPECT_EQ(RoadGetRouteCount(road), 0);
}

// A grid of 12 Standard crossings (4 columns by 3 rows, uneven spacing, arms 10 m out) joined by
// 17 straight links, with stubs leading out of the grid at its edges (one left out, so one
// crossing is a T): 30 links. Every crossing has a junction link for every turn.
class GridTest : public RoadRouteMatchingTest {
  protected:
    static constexpr double X[4] = {0, 120, 200, 350}, Y[3] = {0, 90, 230};
    struct tEnd {
        int junc = -1, arm = -1;
    };
    struct tGridLink {
        int id;
        tEnd end[2]; // at its start and end node
    };
    std::vector<tGridLink> links;
    int J[4][3];
    int armAt[4][3][4]; // W, E, S, N; -1 none
    void SetUp() override
    {
        RoadRouteMatchingTest::SetUp();
        for (int i = 0; i < 4; i++)
            for (int j = 0; j < 3; j++) {
                J[i][j] = junction(RJT_Simple, X[i], Y[j]);
                for (int k = 0; k < 4; k++) armAt[i][j][k] = -1;
            }
        // A link from (x0, y0) to (x1, y1) fastened by its start to arm a0 of crossing (i0, j0)
        // and by its end to arm a1 of (i1, j1); i -1 for a free end.
        const auto add = [&](double x0, double y0, double x1, double y1, int i0, int j0, int a0, int i1, int j1, int a1) {
            tGridLink g{link(x0, y0, x1, y1), {}};
            const int ij[2][3] = {{i0, j0, a0}, {i1, j1, a1}};
            for (int e = 0; e < 2; e++) {
                const auto [i, j, a] = ij[e];
                if (i < 0) continue;
                int &armId = armAt[i][j][a];
                armId = arm(J[i][j]);
                connect(armId, g.id, e);
                g.end[e] = {J[i][j], armId};
            }
            links.push_back(g);
        };
        enum { W, E, S, N };
        for (int j = 0; j < 3; j++)
            for (int i = 0; i < 3; i++) add(X[i] + 10, Y[j], X[i + 1] - 10, Y[j], i, j, E, i + 1, j, W);
        for (int i = 0; i < 4; i++)
            for (int j = 0; j < 2; j++) add(X[i], Y[j] + 10, X[i], Y[j + 1] - 10, i, j, N, i, j + 1, S);
        for (int j = 0; j < 3; j++) {
            add(X[0] - 60, Y[j], X[0] - 10, Y[j], -1, 0, 0, 0, j, W);
            add(X[3] + 10, Y[j], X[3] + 60, Y[j], 3, j, E, -1, 0, 0);
        }
        for (int i = 0; i < 4; i++) {
            add(X[i], Y[0] - 60, X[i], Y[0] - 10, -1, 0, 0, i, 0, S);
            if (i != 1) add(X[i], Y[2] + 10, X[i], Y[2] + 60, i, 2, N, -1, 0, 0);
        }
        ASSERT_EQ(links.size(), 30u);
        ASSERT_EQ(update(), 0) << lastMsg();
        for (int i = 0; i < 4; i++)
            for (int j = 0; j < 3; j++) {
                std::vector<int> arms;
                for (int a : armAt[i][j])
                    if (a >= 0) arms.push_back(a);
                turns(J[i][j], arms);
            }
        ASSERT_EQ(update(), 0) << lastMsg();
    }
    double len(int k) const { return RoadGetLinkLength(road, links[size_t(k)].id); }
    int index(int linkId) const
    {
        for (size_t k = 0; k < links.size(); k++)
            if (links[k].id == linkId) return int(k);
        return -1;
    }
    // A state of travel: link index and direction; where it goes next through the crossing it
    // drives into, with the length of the junction link that takes it there.
    struct tState {
        int k, dir;
        bool operator==(const tState &o) const { return k == o.k && dir == o.dir; }
    };
    struct tStep {
        tState to;
        double cost;
    };
    std::vector<tStep> next(tState s) const
    {
        std::vector<tStep> out;
        const tEnd &x = links[size_t(s.k)].end[s.dir == 1 ? 1 : 0];
        if (x.junc < 0) return out;
        for (size_t m = 0; m < links.size(); m++)
            for (int e = 0; e < 2; e++) {
                const tEnd &y = links[m].end[e];
                if (y.junc != x.junc || y.arm == x.arm) continue;
                const int jl = juncLink(x.arm, y.arm);
                if (jl >= 0) out.push_back({{int(m), e == 0 ? 1 : -1}, juncLinkLength(jl)});
            }
        return out;
    }
    static int key(tState s) { return 2 * s.k + (s.dir == 1); }
    // The cheapest cost from a to every state, by walking every sequence of states from a and
    // dropping one only where it reaches a state at no less cost than another sequence did: the
    // links before the state and the junction links between them.
    std::vector<double> costsFrom(tState a) const
    {
        std::vector<double> best(2 * links.size(), INFINITY);
        std::function<void(tState, double)> walk = [&](tState s, double cost) {
            if (cost >= best[size_t(key(s))]) return;
            best[size_t(key(s))] = cost;
            for (const tStep &st : next(s)) walk(st.to, cost + len(s.k) + st.cost);
        };
        walk(a, 0);
        return best;
    }
    // The cost of a route's link sequence: every link but the last and the junction links between.
    double costOf(const std::vector<std::pair<int, int>> &seq) const
    {
        double cost = 0;
        for (size_t i = 0; i + 1 < seq.size(); i++) {
            const tState s{index(seq[i].first), seq[i].second ? 1 : -1};
            const tState t{index(seq[i + 1].first), seq[i + 1].second ? 1 : -1};
            double step = NAN;
            for (const tStep &st : next(s))
                if (st.to == t) step = st.cost;
            cost += len(s.k) + step;
        }
        return cost;
    }
};

TEST_F(GridTest, TheConnectionHasTheCostOfTheShortestLinkSequence)
{
    tRoadRouteMatchGraph g;
    ASSERT_EQ(roadRouteMatchGraphBuild(road, &g, 1), 0);
    // From the stubs at two corners and from a link inside the grid, both ways, to every link in
    // both directions.
    const int starts[] = {17, 29, 4};
    for (int a : starts)
        for (int da : {1, -1}) {
            const std::vector<double> want = costsFrom({a, da});
            for (int b = 0; b < 30; b++)
                for (int db : {1, -1}) {
                    if (b == a) continue;
                    tRoadWPConnection c;
                    ASSERT_EQ(getWaypointConnection(road, &g, roadLinkOf(road, links[size_t(a)].id), da,
                                                    roadLinkOf(road, links[size_t(b)].id), db, &c),
                              0);
                    const double cost = want[size_t(key({b, db}))];
                    // Only a stub driven out of the grid leads nowhere, and only a stub driven
                    // into it cannot be reached: the grid lets every other way turn round.
                    const bool open = links[size_t(a)].end[da == 1].junc >= 0 && links[size_t(b)].end[db != 1].junc >= 0;
                    EXPECT_EQ(std::isfinite(cost), open) << a << " " << da << " " << b << " " << db;
                    if (std::isinf(cost)) {
                        EXPECT_EQ(c.failed, 1) << a << " " << da << " " << b << " " << db;
                    } else {
                        ASSERT_EQ(c.failed, 0) << a << " " << da << " " << b << " " << db;
                        EXPECT_NEAR(c.cost, cost, 1e-9) << a << " " << da << " " << b << " " << db;
                    }
                    free(c.passages);
                }
        }
    roadRouteMatchGraphFree(&g);
}

TEST_F(GridTest, ARouteThroughWaypointsHasTheCostOfTheBestDirectionsAndSequences)
{
    // Waypoints: the western stub of the bottom row, the middle link of the top row, the lower
    // link of the last column, the northern stub of the first column; once free, once with the
    // second waypoint not to be passed along its line.
    const std::vector<int> wp{17, 7, 15, 24};
    double freeBest = NAN;
    for (int flags : {0, int(ROAD_WP_NOT_ALONG)}) {
        std::vector<tRoadWaypoint> w;
        for (size_t i = 0; i < wp.size(); i++) w.push_back({links[size_t(wp[i])].id, i == 1 ? flags : 0});
        // Every choice of directions the flags allow, each pair the cheapest way.
        double best = INFINITY;
        for (int bits = 0; bits < 16; bits++) {
            const auto dir = [&](size_t i) { return (bits >> i) & 1 ? 1 : -1; };
            if ((flags & ROAD_WP_NOT_ALONG) && dir(1) == 1) continue;
            double total = 0;
            for (size_t i = 0; i + 1 < wp.size(); i++)
                total += costsFrom({wp[i], dir(i)})[size_t(key({wp[i + 1], dir(i + 1)}))];
            best = std::min(best, total);
        }
        ASSERT_TRUE(std::isfinite(best));
        if (flags) {
            EXPECT_GT(best, freeBest + 1) << "the flag forces a longer way";
        } else {
            freeBest = best;
        }
        const int r = byLinks(w);
        ASSERT_GE(r, 0) << lastMsg();
        const auto seq = linksOf(r);
        EXPECT_NEAR(costOf(seq), best, 1e-9) << flags;
        // The waypoints in order, the middle one in the allowed direction.
        size_t at = 0;
        for (const auto &[id, along] : seq) {
            if (at < wp.size() && id == links[size_t(wp[at])].id) {
                if (at == 1 && flags) {
                    EXPECT_EQ(along, 0);
                }
                at++;
            }
        }
        EXPECT_EQ(at, wp.size()) << flags;
        // The route runs lane into lane over all of it: every link whole, the last one too, and
        // the junction links between.
        EXPECT_NEAR(RoadRouteObjGetLength(road, r), costOf(seq) + len(index(seq.back().first)), 1e-6);
        RoadDeleteRoute(road, r);
    }
}

TEST_F(RoadRouteMatchingTest, TheRouteKeepsRightFarFromTheJunctionAndChangesInTime)
{
    // 600 m with two right lanes in six lane sections; only the inner lane continues over the
    // Direct junction at its end into a one-lane link.
    const int A = piece(0, 0, 0, 600, 0, 0, {3.5, 3.5}, {});
    for (int k = 1; k < 6; k++) section(A, 100.0 * k, {}, {3.5, 3.5});
    const int B = piece(600, 0, 0, 200, 0, 0, {3.5}, {});
    ASSERT_EQ(update(), 0) << lastMsg();
    join(A, B, 600, 0, 0);
    ASSERT_EQ(update(), 0) << lastMsg();
    const int r = byLinks({{A, 0}, {B, 0}});
    ASSERT_GE(r, 0) << lastMsg();
    const tRoadDrvPath *dp = roadRouteOf(road, r)->drvPath;
    // On the outer (right) lane until the lane change, which begins within 250 m of the
    // junction and with more than 15 m of its lane section ahead.
    int change = -1;
    for (int i = 0; i < dp->count; i++)
        if (dp->pieces[i].path->kind == ROAD_OT_CONPATH) {
            EXPECT_EQ(change, -1) << "one lane change";
            change = i;
        }
    ASSERT_GT(change, 0);
    const auto laneIndex = [&](const tRoadPath *p) {
        const tRoadLanePriv *lane = roadLanePathLane(road, roadPathPrivOfPub(p));
        return lane ? lane->index : -1;
    };
    for (int i = 0; i < change; i++) EXPECT_EQ(laneIndex(dp->pieces[i].path), 1) << i;
    EXPECT_EQ(change, 5); // four whole lane sections, then the fifth up to the change
    const tRoadDrvPathElem &lc = dp->pieces[size_t(change)];
    EXPECT_LT(600 - lc.sRefIn, 250);
    EXPECT_GT(600 - lc.sRefIn, 15);
    const tRoadDrvPathElem &before = dp->pieces[size_t(change - 1)];
    EXPECT_GT(before.path->length - before.sIn, 15);
    // Then on the inner lane into the next link.
    EXPECT_EQ(dp->pieces[dp->count - 1].path->objId, lanePath(B, 1));
    EXPECT_EQ(laneIndex(dp->pieces[dp->count - 2].path), 0);
    EXPECT_EQ(dp->pieces[dp->count - 2].path->rootObjId, A);
    EXPECT_NEAR(RoadRouteObjGetLength(road, r), 800, 1e-6);
}

} // namespace
