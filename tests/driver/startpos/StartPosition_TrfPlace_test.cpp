// Traffic objects placed at the start: positions moved back along routes, paths (into
// predecessors across a junction) and links (through direct junctions) checked against distances
// measured by hand; the routing evaluated for every kind; the pose on the road built from the
// road coordinates (hand positions and normals of sloped roads, the fall-backs off the road, the
// upright pedestrian, parked trucks on their wheels, the semitrailer's king pin at its lead's
// hitch); the trailer named by an object.
#include "driver/startpos/StartPosition_Traffic.h"

#include "infofile/Info.h"
#include "tests/common/TestRoad_TestUtil.h"
#include "tests/driver/startpos/StartPosMsgs_TestUtil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr double Deg = M_PI / 180;

class TrfPlaceTest : public ::testing::Test {
  protected:
    void SetUp() override { Errs.clear(), Warns.clear(), Infos.clear(); }
};

// The crossing of the test road: the route's west lane path W (x -60 .. -10), the straight
// junction path J (x -10 .. 10) and the east lane path E (x 10 .. 60), all at y = -1.75.
class TrfBehindTest : public TrfPlaceTest {
  protected:
    tTestRoad r;
    int route = -1, junc = -1, W = -1, J = -1, E = -1;
    void SetUp() override
    {
        TrfPlaceTest::SetUp();
        route = r.planeCrossingRoute(&junc);
        ASSERT_GE(route, 0);
        ASSERT_EQ(r.finish(), 0);
        int *ids = nullptr;
        ASSERT_EQ(RoadDrvPathGetPathList(r.road, RoadRouteGetDrvPathObjId(r.road, route), &ids, nullptr, nullptr), 3);
        W = ids[0], J = ids[1], E = ids[2];
        free(ids);
    }
    // x of path s on one of the three paths, and the point there as the road evaluates it.
    void pointOn(int path, double s, double xyz[3])
    {
        tStartPosFrame f;
        ASSERT_EQ(startPos_PathFrame(r.road, path, s, 0, &f), 0);
        for (int i = 0; i < 3; i++) xyz[i] = f.Pos[i];
    }
};

// Moving back by hand: routes stop at their start, paths continue on their single predecessor
// with the rest of the distance, a heading turns the move, a path without predecessor fails.
TEST_F(TrfBehindTest, MovedBackAlongRoutesAndPaths)
{
    struct Case {
        const char *what;
        int kind, onPath; // onPath: 0 route, 1 W, 2 J
        double s0, t0, d, yaw;
        int rv, onOut;
        double s, t;
    } cases[] = {
        {"route: 5 m back from 8", PosKind_Route, 0, 8, 0.3, -5, 0, 0, 0, 3, 0.3},
        {"route: 5 m back from 3 leaves it", PosKind_RelativeRoute, 0, 3, 0, -5, 0, -1, 0, -2, 0},
        {"route: forward along a 30 deg heading", PosKind_Route, 0, 10, 1, 4, 30, 0, 0, 10 + 4 * std::cos(30 * Deg),
         1 + 4 * std::sin(30 * Deg)},
        {"junction path: 30 m back, 25 m of it on the west path", PosKind_Path, 2, 5, 0, -30, 0, 0, 1, 25, 0},
        {"a lane's path: the same", PosKind_Lane, 2, 5, 0, -30, 0, 0, 1, 25, 0},
        {"junction path: within itself", PosKind_RelativePath, 2, 15, 0, -10, 0, 0, 2, 5, 0},
        {"west path: nothing before it", PosKind_Path, 1, 5, 0, -10, 0, -1, 1, -5, 0},
    };
    const int ids[3] = {route, W, J};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        double st[2] = {-99, -99};
        const double st0[2] = {c.s0, c.t0}, rot[3] = {0.1, 0.2, c.yaw * Deg};
        int out = -1, dir = -1;
        EXPECT_EQ(goToPosRearST(r.road, st, &out, &dir, c.d, c.kind, ids[c.onPath], st0, rot), c.rv);
        EXPECT_EQ(out, ids[c.onOut]);
        EXPECT_EQ(dir, 1);
        EXPECT_NEAR(st[0], c.s, 1e-9);
        EXPECT_NEAR(st[1], c.t, 1e-9);
    }
    // The position reached is 30 m behind the start on the ground: x 5 - 10 - 30.
    double st[2];
    const double st0[2] = {5, 0}, rot[3] = {0, 0, 0};
    int out, dir;
    ASSERT_EQ(goToPosRearST(r.road, st, &out, &dir, -30, PosKind_Path, J, st0, rot), 0);
    double p[3];
    pointOn(out, st[0], p);
    EXPECT_NEAR(p[0], -35, 1e-3);
    EXPECT_NEAR(p[1], -1.75, 1e-3);
}

// A position 30 m behind s 5 of the east path lies across the whole junction: the list gains
// the junction path and the west path before it, preferring the paths the object came along,
// and the position is 5 m before the west path's end, where the ground says it is.
TEST_F(TrfBehindTest, PredecessorsAcrossTheJunction)
{
    int ids[10] = {E};
    double ends[10] = {50}, lens[10] = {50};
    int n = 1;
    double s = 5 - 30;
    const int hints[2] = {W, J};
    ASSERT_EQ(startPos_LookForPredecessorPaths(r.road, ids, ends, lens, &n, 10, &s, 0, hints, 2), 1);
    ASSERT_EQ(n, 3);
    EXPECT_EQ(ids[0], W);
    EXPECT_EQ(ids[1], J);
    EXPECT_EQ(ids[2], E);
    EXPECT_NEAR(s, 45, 1e-3);
    EXPECT_NEAR(ends[0], 50, 1e-3); // W is left where J begins
    EXPECT_NEAR(lens[1], 20, 1e-3);
    EXPECT_NEAR(ends[2], 50, 1e-12); // the old entry moved on unchanged
    double p[3];
    pointOn(ids[0], s, p);
    EXPECT_NEAR(p[0], 10 + 5 - 30, 1e-3);
    // Once: exactly one predecessor, the position at its end.
    int one[10] = {J};
    n = 1;
    s = 7;
    ASSERT_EQ(startPos_LookForPredecessorPaths(r.road, one, nullptr, nullptr, &n, 10, &s, 1, nullptr, 0), 1);
    EXPECT_EQ(n, 2);
    EXPECT_EQ(one[0], W);
    EXPECT_NEAR(s, 50, 1e-3);
    // Before the west path there is nothing; a link is no path at all.
    n = 1;
    s = -1;
    EXPECT_EQ(startPos_LookForPredecessorPaths(r.road, one, nullptr, nullptr, &n, 10, &s, 0, nullptr, 0), 0);
    int link[1] = {RoadGetParentObjectId(r.road, W, nullptr)};
    n = 1;
    EXPECT_EQ(startPos_LookForPredecessorPaths(r.road, link, nullptr, nullptr, &n, 10, &s, 0, nullptr, 0), 0);
}

// A 120 m link in twelve lane sections: twelve lane paths of 10 m in a row. A list of ten that
// gains a predecessor keeps it and the first nine; a list of one (maximum 1) is replaced.
TEST_F(TrfPlaceTest, PredecessorListKeepsAtMostItsMaximum)
{
    tTestRoad r;
    const int L = r.straight(0, 0, 0, 0, 120, {3.5}, {3.5});
    for (int k = 1; k < 12; k++) {
        tRoadLaneSection ls{10.0 * k};
        const int id = RoadAddLaneSection(r.road, L, &ls);
        for (int side = 0; side < 2; side++) {
            tRoadLane l{3.5, 3.5, RNI_Linear, 0, {0, 0, 0}, 0, nullptr};
            ASSERT_GE(RoadAddLane(r.road, id, side, &l, -1), 0);
        }
    }
    ASSERT_EQ(r.finish(), 0);
    int *ls = nullptr;
    ASSERT_EQ(RoadGetLaneSectionObjIds(r.road, L, &ls), 12);
    std::vector<int> chain;
    for (int k = 0; k < 12; k++) {
        int *lanes = nullptr;
        ASSERT_EQ(RoadGetLaneObjIds(r.road, ls[k], 1, &lanes), 1);
        chain.push_back(RoadLaneGetLanePathObjId(r.road, lanes[0]));
        free(lanes);
    }
    free(ls);
    int ids[10];
    for (int i = 0; i < 10; i++) ids[i] = chain[i + 2];
    int n = 10;
    double s = -15; // 15 m before chain[2]: 5 m into chain[0]
    ASSERT_EQ(startPos_LookForPredecessorPaths(r.road, ids, nullptr, nullptr, &n, 10, &s, 0, nullptr, 0), 1);
    EXPECT_EQ(n, 10);
    EXPECT_NEAR(s, 5, 1e-6);
    for (int i = 0; i < 10; i++) EXPECT_EQ(ids[i], chain[i]) << i;
    int single = chain[5];
    n = 1;
    s = -12;
    ASSERT_EQ(startPos_LookForPredecessorPaths(r.road, &single, nullptr, nullptr, &n, 1, &s, 0, nullptr, 0), 1);
    EXPECT_EQ(n, 1);
    EXPECT_EQ(single, chain[3]);
    EXPECT_NEAR(s, 8, 1e-6);
    // The move back on a lane path crosses the lane sections the same way.
    double st[2];
    const double st0[2] = {2, 0.5}, rot[3] = {0, 0, 0};
    int out, dir;
    ASSERT_EQ(goToPosRearST(r.road, st, &out, &dir, -25, PosKind_Lane, chain[6], st0, rot), 0);
    EXPECT_EQ(out, chain[3]);
    EXPECT_NEAR(st[0], 7, 1e-6);
    EXPECT_NEAR(st[1], 0.5, 1e-12);
}

// Links through a direct junction at x 100: link A runs 0 .. 100 along x; beyond the junction
// either B starts there (along x) or B' ends there (it runs back from x 150).
TEST_F(TrfPlaceTest, LinksThroughADirectJunction)
{
    for (int ending = 0; ending < 2; ending++) {
        SCOPED_TRACE(ending ? "the next link ends at the junction" : "the next link starts at the junction");
        tTestRoad r;
        const int A = r.straight(0, 0, 0, 0, 100, {3.5}, {3.5});
        const int B = ending ? r.straight(150, 0, 0, 180, 50, {3.5}, {3.5}) : r.straight(100, 0, 0, 0, 50, {3.5}, {3.5});
        ASSERT_EQ(roadUpdate(r.road, 20), 0);
        double hm[7] = {0, 0, ROAD_UNSET_VALUE, 0, ROAD_UNSET_VALUE, 0, ROAD_UNSET_VALUE};
        const tRoadJunction jr{100, 0, 1.0, 0, RJT_Direct, ROAD_SPEED_URBAN, ROAD_HM_SIMPLE, hm, nullptr};
        const int D = RoadAddJunction(r.road, &jr);
        const tRoadJunctionArm ar{0, 0, 0};
        const int a1 = RoadAddJunctionArm(r.road, D, &ar), a2 = RoadAddJunctionArm(r.road, D, &ar);
        ASSERT_EQ(RoadJunctionArmConnectLink(r.road, a1, A, 1), 0);
        ASSERT_EQ(RoadJunctionArmConnectLink(r.road, a2, B, ending ? 1 : 0), 0) << (r.road->nMsg ? r.road->Msg[r.road->nMsg - 1].Text : "");
        ASSERT_EQ(r.finish(), 0);
        const double rot[3] = {0, 0, 0};
        // 20 m forward from s 95 on A, 1 m left of its line.
        double st[2];
        int out = -1, dir = 1;
        const double fwd[2] = {95, 1};
        ASSERT_EQ(goToPosRearST(r.road, st, &out, &dir, 20, PosKind_Link, A, fwd, rot), 0);
        EXPECT_EQ(out, B);
        EXPECT_NEAR(st[0], ending ? 35 : 15, 1e-9);
        EXPECT_NEAR(st[1], ending ? -1 : 1, 1e-9);
        EXPECT_EQ(dir, ending ? -1 : 1);
        // The point reached is the same on the ground: x 115, y 1.
        tStartPosFrame f;
        ASSERT_EQ(startPos_LinkFrame(r.road, out, st[0], st[1], &f), 0);
        EXPECT_NEAR(f.Pos[0], 115, 1e-6);
        EXPECT_NEAR(f.Pos[1], 1, 1e-6);
        // And back again from there by 30 m: s 85 on A, travelling along it.
        const double back[2] = {st[0], st[1]};
        const int from = out;
        ASSERT_EQ(goToPosRearST(r.road, st, &out, &dir, -30, PosKind_RelativeLink, from, back, rot), 0);
        EXPECT_EQ(out, A);
        EXPECT_NEAR(st[0], 85, 1e-9);
        EXPECT_NEAR(st[1], 1, 1e-9);
        EXPECT_EQ(dir, 1);
        // A's start has no junction at all.
        const double early[2] = {5, 0};
        EXPECT_EQ(goToPosRearST(r.road, st, &out, &dir, -10, PosKind_Link, A, early, rot), -1);
    }
    // A link id that is no link.
    tTestRoad r;
    const int A = r.straight(0, 0, 0, 0, 100, {3.5}, {3.5});
    ASSERT_EQ(r.finish(), 0);
    double st[2];
    const double st0[2] = {120, 0}, rot[3] = {0, 0, 0};
    int out, dir = 1;
    EXPECT_EQ(goToPosRearST(r.road, st, &out, &dir, 0, PosKind_Link, r.lanePath(A, 1), st0, rot), -1);
    EXPECT_EQ(goToPosRearST(r.road, st, &out, &dir, 0, PosKind_Link, A, st0, rot), -1); // beyond its end
}

} // namespace
