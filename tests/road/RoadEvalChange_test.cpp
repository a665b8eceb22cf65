// Road evaluation across a change of the road: a handle kept while its road is changed and
// finished again must not follow what it cached into freed memory; it answers as a fresh handle
// does, and a road that is not finished yet answers -6 first.
#include "road/eval/RoadEval.h"

#include "road/network/RoadLane.h"
#include "road/network/RoadNode1D.h"
#include "road/core/RoadObject.h"
#include "tests/road/RoadEvalFixture.h"
#include "tests/road/RoadRouteFixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <iterator>

namespace {

class RoadEvalChangeTest : public RoadEvalTest {
  protected:
    int lk = -1, ls = -1, laneL = -1, laneR = -1, endNode = -1;
    const double L = 100;

    // A straight link of length L along x, one 3.5 m lane on each side, its elevation linear
    // from e0 at the start to e1 at the end.
    void straightLink(double e0, double e1)
    {
        lk = link(0, 0, e0, 0);
        segment(lk, RST_Straight, L);
        lanes(3.5);
        node(lk, ROAD_OT_ELEVATION, 0, e0, RLR_Node0, RNI_Linear);
        tRoadNode1D n{0, e1, ROAD_UNSET_VALUE, 0, 0, RLR_Node1, RNI_Linear};
        endNode = RoadAddNode1D(road, RoadGetZProfileObjId(road, lk, ROAD_OT_ELEVATION), &n);
        ASSERT_GE(endNode, 0) << lastMsg();
    }
    void lanes(double rightWidth)
    {
        ls = RoadAddLaneSection(road, lk, std::data({tRoadLaneSection{0}}));
        tRoadLane a{3.5, 3.5, RNI_Linear, 0, {0, 0, 0}, 0, nullptr};
        tRoadLane b{rightWidth, rightWidth, RNI_Linear, 0, {0, 0, 0}, 0, nullptr};
        laneL = RoadAddLane(road, ls, ROAD_SIDE_LEFT, &a, -1);
        laneR = RoadAddLane(road, ls, ROAD_SIDE_RIGHT, &b, -1);
        ASSERT_GE(laneR, 0) << lastMsg();
    }
    // Queries around (x, y), a millimetre apart, so that the handle answers from its cache.
    static void warm(tRoadEvalHdl h, double x, double y)
    {
        for (int i = 0; i < 4; i++) {
            tRoadGeoEvalIn in{};
            in.x = x + 1e-3 * i, in.y = y, in.z = 20;
            tRoadGeoEvalExtRes r{};
            ASSERT_EQ(RoadGeoEvalExt(h, nullptr, &in, &r), 0);
        }
    }
    // Builds the link, warms a handle on it, changes the road; the kept handle is refused
    // until the road is finished again, then gives the hand height e0 + (e1 - e0) s / L of the
    // changed road and every byte of the answer a fresh handle gives there.
    void check(const std::function<void()> &change, double e0, double e1)
    {
        straightLink(10, 10);
        finish();
        tRoadEvalHdl kept = handle(1, 0x401);
        const double x = 50, y = -2; // s 50, t -2: on the right lane
        warm(kept, x, y);
        change();
        tRoadGeoEvalIn in{};
        in.x = x, in.y = y, in.z = 20;
        tRoadGeoEvalExtRes res{};
        res.s = 123;
        EXPECT_EQ(RoadGeoEvalExt(kept, nullptr, &in, &res), ROAD_ERR_NOT_VALID);
        EXPECT_EQ(res.s, 123); // nothing written
        finish();

        tRoadGeoEvalExtRes fresh{};
        ASSERT_EQ(RoadGeoEvalExt(kept, nullptr, &in, &res), 0);
        ASSERT_EQ(RoadGeoEvalExt(handle(1, 0x401), nullptr, &in, &fresh), 0);
        EXPECT_NEAR(res.xyz[2], e0 + (e1 - e0) * x / L, 1e-9);
        EXPECT_NEAR(res.s, x, 1e-9);
        EXPECT_NEAR(res.t, y, 1e-9);
        EXPECT_EQ(res.LinkObjId, lk);
        EXPECT_EQ(res.LaneObjId, laneR);
        constexpr size_t n = offsetof(tRoadGeoEvalExtRes, nextJuncObjId) + sizeof(int);
        EXPECT_EQ(std::memcmp(&res, &fresh, n), 0);
    }
};

// Each change frees or rebuilds what a warm handle holds of its link: the height profile's
// nodes, a lane and the lane section's pieces, or the link record itself.
TEST_F(RoadEvalChangeTest, KeptHandleAfterTheElevationChanged)
{
    check([this] {
        tRoadNode1D n{0, 20, ROAD_UNSET_VALUE, 0, 0, RLR_Node1, RNI_Linear};
        ASSERT_EQ(RoadSetNode1D(road, endNode, &n), 0) << lastMsg();
    }, 10, 20);
}

TEST_F(RoadEvalChangeTest, KeptHandleAfterTheRightLaneWasReplaced)
{
    check([this] {
        ASSERT_EQ(RoadDeleteLane(road, laneR), 0) << lastMsg();
        tRoadLane b{6, 6, RNI_Linear, 0, {0, 0, 0}, 0, nullptr};
        laneR = RoadAddLane(road, ls, ROAD_SIDE_RIGHT, &b, -1);
        ASSERT_GE(laneR, 0) << lastMsg();
    }, 10, 10);
}

TEST_F(RoadEvalChangeTest, KeptHandleAfterTheLinkWasReplaced)
{
    check([this] {
        RoadDeleteObject(road, lk);
        straightLink(4, 8);
    }, 4, 8);
}

// A route bound to a handle after the road was finished again stays bound through the next
// query: only what was cached before the change is forgotten.
class RoadEvalChangeRouteTest : public RoadRouteNetTest {};

TEST_F(RoadEvalChangeRouteTest, RouteBoundAfterTheChangeStays)
{
    const int lk = link(0, 0, 100, 0, {3.5}, {3.5});
    ASSERT_EQ(update(), 0) << lastMsg();
    const int rt = route({lanePath(lk, 1)}, "Right");
    ASSERT_EQ(RoadBuilderFinish(road), 0) << lastMsg();
    tRoadEvalHdl h = RoadNewRoadEval(road, 1, 0x401, nullptr);
    tRoadGeoEvalIn in{};
    in.x = 50, in.y = -1.75;
    tRoadGeoEvalRes res{};
    EXPECT_EQ(RoadGeoEval(h, nullptr, &in, &res), 0);
    RoadSetAllUpdateFlags(road);
    ASSERT_EQ(RoadBuilderFinish(road), 0) << lastMsg();
    EXPECT_EQ(RoadEvalSetRouteByObjId(h, rt, 0), 0);
    EXPECT_EQ(RoadGeoEval(h, nullptr, &in, &res), 0);
    EXPECT_EQ(RoadEvalGetRouteObjId(h), rt);
    RoadDeleteRoadEval(h);
}

// A route query of a handle whose route was replaced and finished: the old route went with the
// change, so the handle asks to be bound again (-112) instead of walking the freed route; bound
// to the new route it answers by hand, s = x along the straight and t = y - (-1.75).
TEST_F(RoadEvalChangeRouteTest, RouteQueryAfterTheRouteWasReplacedAsksForABinding)
{
    const int lk = link(0, 0, 100, 0, {3.5}, {3.5});
    ASSERT_EQ(update(), 0) << lastMsg();
    const int rt = route({lanePath(lk, 1)}, "Right");
    ASSERT_EQ(RoadBuilderFinish(road), 0) << lastMsg();
    tRoadEvalHdl h = RoadNewRoadEval(road, 1, 0x401, nullptr);
    ASSERT_EQ(RoadEvalSetRouteByObjId(h, rt, 1), 0);
    const tRoadRouteEvalIn in{-1, 0, 40, -1.5, 5};
    tRoadRouteEvalRes r{};
    ASSERT_EQ(RoadRouteEval(h, nullptr, 1, &in, &r), 0);
    EXPECT_NEAR(r.s, 40, 1e-6);

    RoadDeleteObject(road, rt);
    const int rt2 = route({lanePath(lk, 1)}, "Right again");
    ASSERT_EQ(RoadBuilderFinish(road), 0) << lastMsg();
    EXPECT_EQ(RoadRouteEval(h, nullptr, 1, &in, &r), ROAD_ERR_ROUTE_HDL);
    ASSERT_EQ(RoadEvalSetRouteByObjId(h, rt2, 1), 0);
    ASSERT_EQ(RoadRouteEval(h, nullptr, 1, &in, &r), 0);
    EXPECT_NEAR(r.s, 40, 1e-6);
    EXPECT_NEAR(r.t, 0.25, 1e-6);
    RoadDeleteRoadEval(h);
}

} // namespace
