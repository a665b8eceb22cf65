// Positions along routes of the network: on a straight link along x with z = 1 + 0.01 x + 0.02 t
// one route follows the right lane (along the link), one the left lane (against it); route s and
// t from x/y and back, the surface frame in the driving direction, slopes, widths and lanes by
// hand; a closed route on a circular link wraps route s at its loop; the codes of binding and
// of a handle without route.
#include "road/RoadBuilder.h"
#include "road/RoadEval.h"
#include "road/RoadUserPath.h"
#include "road/RoadPathNode.h"
#include "tests/road/RoadRouteFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

class RoadEvalRouteTest : public RoadRouteNetTest {
  protected:
    std::vector<tRoadEvalHdl> handles;
    int lk = -1, rRight = -1, rLeft = -1;

    void TearDown() override
    {
        for (tRoadEvalHdl h : handles) RoadDeleteRoadEval(h);
        RoadRouteNetTest::TearDown();
    }
    tRoadEvalHdl handle(int route, int pathMode)
    {
        tRoadEvalHdl h = RoadNewRoadEval(road, 1, 0x800, nullptr);
        EXPECT_NE(h, nullptr);
        handles.push_back(h);
        EXPECT_EQ(RoadEvalSetRouteByObjId(h, route, pathMode), 0);
        return h;
    }
    void straightRoad()
    {
        lk = link(0, 0, 100, 0, {3.5}, {3.5});
        setProfile(lk, ROAD_OT_ELEVATION,
                   {{0, 1, 0.01, ROAD_UNSET_VALUE, ROAD_UNSET_VALUE, RLR_Node0, RNI_Linear},
                    {0, 2, 0.01, ROAD_UNSET_VALUE, ROAD_UNSET_VALUE, RLR_Node1, RNI_Linear}});
        setProfile(lk, ROAD_OT_SLOPE, {lin(0, 0.02), lin(0, 0.02, RLR_Node1)});
        ASSERT_EQ(update(), 0) << lastMsg();
        rRight = route({lanePath(lk, 1)}, "Right");
        rLeft = route({lanePath(lk, 0)}, "Left");
        ASSERT_EQ(RoadBuilderFinish(road), 0) << lastMsg();
    }
    static double z(double x, double y) { return 1 + 0.01 * x + 0.02 * y; }
};

TEST_F(RoadEvalRouteTest, StraightLinkBothWaysByHand)
{
    straightRoad();
    ASSERT_NEAR(RoadRouteObjGetLength(road, rRight), 100, 1e-9);
    struct tCase {
        int *route;
        int dir;       // +1 along the link, -1 against it
        double tLane;  // centre of the route's lane on the link
        double x, y;
    } cases[] = {{&rRight, 1, -1.75, 20, -1.75}, {&rRight, 1, -1.75, 63.3, -0.4}, {&rRight, 1, -1.75, 90, 1.2},
                 {&rLeft, -1, 1.75, 20, 1.75},   {&rLeft, -1, 1.75, 63.3, 0.4},    {&rLeft, -1, 1.75, 90, -2.9}};
    for (const tCase &c : cases)
        for (int pathMode = 0; pathMode < 2; pathMode++) {
            tRoadEvalHdl h = handle(*c.route, pathMode);
            const double s = c.dir > 0 ? c.x : 100 - c.x;
            const double t = c.dir * c.y - (pathMode ? c.dir * c.tLane : 0);
            const tRoadRouteEvalIn fromXY{-1, 0, c.x, c.y, 5};
            tRoadRouteEvalExtRes e{};
            ASSERT_EQ(RoadRouteEvalExt(h, nullptr, 1, &fromXY, &e), 0) << c.x << " " << c.y;
            EXPECT_NEAR(e.s, s, 1e-6);
            EXPECT_NEAR(e.t, t, 1e-6);
            EXPECT_NEAR(e.xyz[2], z(c.x, c.y), 1e-6);
            EXPECT_NEAR(e.suv[0], c.dir, 1e-3);
            EXPECT_NEAR(e.suv[1], 0, 1e-9);
            EXPECT_NEAR(e.tuv[1], c.dir, 1e-3);
            EXPECT_NEAR(e.LongSlope, c.dir * 0.01, 1e-6);
            EXPECT_NEAR(e.LatSlope, c.dir * 0.02, 1e-6);
            EXPECT_NEAR(e.Width[0], 3.5, 1e-9); // the carriageway borders left and right of travel
            EXPECT_NEAR(e.Width[1], 3.5, 1e-9);
            EXPECT_NEAR(e.tPathOff, c.dir * c.tLane, 1e-9);
            EXPECT_NEAR(e.s2Start, s, 1e-6);
            EXPECT_NEAR(e.s2End, 100 - s, 1e-6);
            EXPECT_EQ(e.LinkObjId, lk);
            EXPECT_EQ(e.onJunction, 0);
            ASSERT_NE(e.Path, nullptr);
            // The driving direction's lanes: one lane on either side of travel.
            EXPECT_EQ(e.Lanes.nLeft, 1);
            EXPECT_EQ(e.Lanes.nRight, 1);
            // And back from route s/t to the same point.
            const tRoadRouteEvalIn fromST{s, t, 0, 0, 0};
            tRoadRouteEvalRes r{};
            ASSERT_EQ(RoadRouteEval(h, nullptr, 0, &fromST, &r), 0);
            EXPECT_NEAR(r.xyz[0], c.x, 1e-6);
            EXPECT_NEAR(r.xyz[1], c.y, 1e-6);
            EXPECT_NEAR(r.xyz[2], z(c.x, c.y), 1e-6);
            EXPECT_NEAR(r.s, s, 1e-9);
            EXPECT_NEAR(r.LongSlope, c.dir * 0.01, 1e-6);
            const double n = std::sqrt(1 + 0.01 * 0.01 + 0.02 * 0.02);
            EXPECT_NEAR(r.nuv[0], -0.01 / n, 1e-6);
            EXPECT_NEAR(r.nuv[1], -0.02 / n, 1e-6);
        }
}

TEST_F(RoadEvalRouteTest, OffTheRouteAndBadInput)
{
    straightRoad();
    tRoadEvalHdl h = handle(rRight, 0);
    tRoadRouteEvalRes r{};
    r.s = -7;
    const tRoadRouteEvalIn beyond{130, 0, 0, 0, 0}, away{-1, 0, 50, 40, 0};
    EXPECT_EQ(RoadRouteEval(h, nullptr, 0, &beyond, &r), -1);
    EXPECT_EQ(RoadRouteEval(h, nullptr, 1, &away, &r), -1);
    EXPECT_EQ(r.s, -7); // untouched
    // Binding: an id that names no route is refused and the binding stays.
    EXPECT_EQ(RoadEvalSetRouteByObjId(h, lk, 0), ROAD_ERR_NO_ROUTE);
    EXPECT_EQ(RoadEvalSetRouteByObjId(h, 99999, 0), ROAD_ERR_NO_ROUTE);
    EXPECT_EQ(RoadEvalGetRouteObjId(h), rRight);
    EXPECT_EQ(RoadEvalGetRoute(h), RoadRouteObjIdGetRouteId(road, rRight));
    // A handle without route, a missing handle.
    tRoadEvalHdl none = RoadNewRoadEval(road, 1, 0x800, nullptr);
    handles.push_back(none);
    const tRoadRouteEvalIn on{10, 0, 0, 0, 0};
    EXPECT_EQ(RoadEvalGetRouteObjId(none), -1);
    EXPECT_EQ(RoadRouteEval(none, nullptr, 0, &on, &r), ROAD_ERR_ROUTE_HDL);
    EXPECT_EQ(RoadRouteEval(nullptr, nullptr, 0, &on, &r), ROAD_ERR_NO_HANDLE);
    EXPECT_EQ(RoadEvalSetRouteByObjId(nullptr, rRight, 0), ROAD_ERR_NO_HANDLE);
    // The checks in their order: handle, road, route, then the road's validity.
    RoadSetInvalid(road);
    EXPECT_EQ(RoadRouteEval(none, nullptr, 0, &on, &r), ROAD_ERR_ROUTE_HDL);
    EXPECT_EQ(RoadRouteEval(h, nullptr, 0, &on, &r), ROAD_ERR_NOT_VALID);
    RoadResetRoadEval(none, nullptr);
    EXPECT_EQ(RoadRouteEval(none, nullptr, 0, &on, &r), ROAD_ERR_ROAD);
    EXPECT_EQ(r.s, -7);
}

TEST_F(RoadEvalRouteTest, AClosedRouteWrapsAtItsLoop)
{
    // A full circle of radius 50 with its lane path up to s 10, a user path round to the start
    // point and one on to s 10: the loop begins at route s 10 and is the circle long.
    const double R = 50;
    tRoadLink rec{{0, 0, 0}, {0, 0, 0}, 0, 0, 1.0, ROAD_SPEED_COUNTRY};
    lk = RoadAddLink(road, &rec);
    tRoadSegment seg{};
    seg.kind = RST_TurnLeft;
    seg.p[0] = R, seg.p[1] = 360;
    ASSERT_GE(RoadAddSegment(road, lk, &seg, -1), 0);
    section(lk, 0, {}, {3.5});
    ASSERT_EQ(update(), 0);
    const auto user = [&](double s0, int ref0, double s1, int ref1) {
        tRoadUserPath up{1, -1, -1, -1, -1, 1};
        const int id = RoadAddUserPath(road, lk, &up);
        tRoadPathSTNode a{s0, -1.75, 0, ref0, lk}, b{s1, -1.75, 0, ref1, lk};
        EXPECT_GE(RoadAddPathSTNode(road, id, &a), 0);
        EXPECT_GE(RoadAddPathSTNode(road, id, &b), 0);
        return id;
    };
    const int u1 = user(10, RLR_Node0, 0, RLR_Node1), u2 = user(0, RLR_Node0, 10, RLR_Node0);
    ASSERT_EQ(update(), 0);
    const int r = route({lanePath(lk, 1), u1, u2}, "Loop");
    ASSERT_EQ(RoadBuilderFinish(road), 0) << lastMsg();
    double start = 0, loop = 0;
    ASSERT_EQ(RoadRouteObjClosed(road, r, &start, &loop), 1);
    const double len = RoadRouteObjGetLength(road, r);
    tRoadEvalHdl h = handle(r, 0);
    // Route s = length + 10 lies 10 m beyond the loop start: where route s 20 lies.
    const tRoadRouteEvalIn past{len + 10, -1.75, 0, 0, 0}, at20{20, -1.75, 0, 0, 0};
    tRoadRouteEvalRes a{}, b{};
    ASSERT_EQ(RoadRouteEval(h, nullptr, 0, &past, &a), 0);
    ASSERT_EQ(RoadRouteEval(h, nullptr, 0, &at20, &b), 0);
    EXPECT_NEAR(a.s, 20, 1e-9);
    // The lane centre 1.75 m right of a left turn about (0, R) lies R + 1.75 from the centre: the
    // point at arc length 20 of the reference line (whose support-point curve follows the
    // circle within a fraction of a millimetre).
    const double phi = 20 / R, rr = R + 1.75;
    EXPECT_NEAR(b.xyz[0], rr * std::sin(phi), 1e-3);
    EXPECT_NEAR(b.xyz[1], R - rr * std::cos(phi), 1e-3);
    for (int i = 0; i < 3; i++) EXPECT_NEAR(a.xyz[i], b.xyz[i], 1e-9);
}

} // namespace
