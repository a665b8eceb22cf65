// Road evaluation handles and a route along a straight link: creation and deletion without a
// road, the route binding and the route coordinates, directions and lanes the geometry gives.
#include "road/eval/RoadEval.h"

#include "road/Road.h"

#include "tests/common/TestRoad_TestUtil.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

TEST(RoadEvalHandles, WithoutRoadEveryQueryAnswersNoRoad)
{
    tRoadEvalHdl h = RoadNewRoadEval(nullptr, 0, 2, nullptr);
    ASSERT_NE(h, nullptr);
    const tRoadGeoEvalIn in{0, 0, 0, 1, 0};
    tRoadGeoEvalRes geo{};
    geo.xyz[0] = 7;
    EXPECT_EQ(RoadGeoEval(h, "test: ", &in, &geo), ROAD_ERR_ROAD);
    EXPECT_EQ(geo.xyz[0], 7);
    EXPECT_EQ(RoadEvalSetRouteByObjId(h, 0, 0), ROAD_ERR_NO_ROUTE);
    const tRoadRouteEvalIn rin{0, 0, 0, 0, 0};
    tRoadRouteEvalExtRes route{};
    route.s = 5;
    EXPECT_EQ(RoadRouteEvalExt(h, "test: ", 2, &rin, &route), ROAD_ERR_ROAD);
    EXPECT_EQ(RoadRouteEvalExt(nullptr, "test: ", 2, &rin, &route), ROAD_ERR_NO_HANDLE);
    EXPECT_EQ(route.s, 5);
    EXPECT_EQ(RoadGetRoadEvalObjId(h), -1);
    EXPECT_EQ(RoadSetRoadEvalObjId(h, 0), -1);
    RoadResetRoadEval(h, nullptr);
    RoadResetRoadEval(nullptr, nullptr); // allowed
    RoadDeleteRoadEval(h);
    RoadDeleteRoadEval(nullptr); // allowed
}

// A route along the first right lane of a straight link from (10, 5) heading 30 degrees, two
// lanes of 3.5 m on the left, three on the right: route s is the link's s, route t the link's t,
// the driving path lies in the middle of the first right lane (t = -1.75).
TEST(RoadEvalRoutes, StraightRouteGivesCoordinatesDirectionsAndLanes)
{
    const double heading = M_PI / 6, c = std::cos(heading), sn = std::sin(heading);
    tTestRoad r;
    const int link = r.straight(10, 5, 0, 30, 100, {3.5, 3.5}, {3.5, 3.5, 3.5});
    const int route = r.route(link, 1);
    ASSERT_GE(route, 0);
    ASSERT_EQ(r.finish(), 0);
    tRoadEvalHdl h = RoadNewRoadEval(r.road, 0, ROAD_EVAL_ALL, nullptr);
    tRoadEvalHdl hp = RoadNewRoadEval(r.road, 0, ROAD_EVAL_ALL, nullptr);
    EXPECT_EQ(RoadEvalSetRouteByObjId(h, link, 0), ROAD_ERR_NO_ROUTE); // a link is no route
    ASSERT_EQ(RoadEvalSetRouteByObjId(h, route, 0), 0);
    ASSERT_EQ(RoadEvalSetRouteByObjId(hp, route, 1), 0);

    // (s, t) of the point => actual lane (side, index)
    const struct {
        double s, t;
        int isRight, iAct;
    } cases[] = {{0.5, 0.5, 0, 0}, {40, 4.0, 0, 1}, {12, -0.1, 1, 0}, {5, -10.4, 1, 2}, {95, -3.6, 1, 1}};
    for (const auto &k : cases) {
        SCOPED_TRACE(testing::Message() << k.s << " " << k.t);
        const tRoadRouteEvalIn in{0, 0, 10 + c * k.s - sn * k.t, 5 + sn * k.s + c * k.t, 0.3};
        tRoadRouteEvalExtRes res;
        ASSERT_EQ(RoadRouteEvalExt(h, "test: ", 2, &in, &res), 0);
        EXPECT_NEAR(res.s, k.s, 1e-6);
        EXPECT_NEAR(res.t, k.t, 1e-6);
        EXPECT_NEAR(res.suv[0], c, 1e-9);
        EXPECT_NEAR(res.suv[1], sn, 1e-9);
        EXPECT_NEAR(res.tuv[0], -sn, 1e-9);
        EXPECT_NEAR(res.nuv[2], 1.0, 1e-12);
        EXPECT_NEAR(res.LongSlope, 0.0, 1e-12);
        EXPECT_EQ(res.Lanes.nLeft, 2);
        EXPECT_EQ(res.Lanes.nRight, 3);
        EXPECT_EQ(res.Lanes.ActIsRight, k.isRight);
        EXPECT_EQ(res.Lanes.iAct, k.iAct);
        EXPECT_NEAR(res.Lanes.Right[2].tMidLane, -8.75, 1e-9);
        EXPECT_NEAR(res.Lanes.Left[1].Width, 3.5, 1e-9);
        EXPECT_EQ(res.Lanes.Left[2].Width, 0.0);

        tRoadRouteEvalRes pres;
        ASSERT_EQ(RoadRouteEval(hp, "test: ", 2, &in, &pres), 0);
        EXPECT_NEAR(pres.t, k.t + 1.75, 1e-6); // relative to the driving path
    }
    RoadDeleteRoadEval(h);
    RoadDeleteRoadEval(hp);
}

} // namespace
