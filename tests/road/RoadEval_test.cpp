// Road evaluation handles and the straight routes of the flat road: creation and deletion
// without a road, the route binding and the route coordinates, directions and lanes the
// geometry gives.
#include "road/RoadEval.h"

#include "road/Road.h"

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

// A route through (10, 5) heading 30 degrees, two lanes of 3.5 m on the left, three on the right.
TEST(RoadEvalRoutes, StraightRouteGivesCoordinatesDirectionsAndLanes)
{
    const double heading = M_PI / 6, c = std::cos(heading), sn = std::sin(heading);
    const tRoadFlatRoute routes[] = {{7, 10, 5, heading, 2, 3, 3.5, -1.75}};
    tRoadInst road{0, routes, 1};
    tRoadEvalHdl h = RoadNewRoadEval(&road, 0, 2, nullptr);
    tRoadEvalHdl hp = RoadNewRoadEval(&road, 0, 2, nullptr);
    EXPECT_EQ(RoadEvalSetRouteByObjId(h, 8, 0), ROAD_ERR_NO_ROUTE);
    ASSERT_EQ(RoadEvalSetRouteByObjId(h, 7, 0), 0);
    ASSERT_EQ(RoadEvalSetRouteByObjId(hp, 7, 1), 0);

    // (s, t) of the point => actual lane (side, index)
    const struct {
        double s, t;
        int isRight, iAct;
    } cases[] = {{0, 0.5, 0, 0},   {40, 4.0, 0, 1},  {-3, 7.5, 0, -1},
                 {12, -0.1, 1, 0}, {5, -10.4, 1, 2}, {5, -10.6, 1, -1}};
    for (const auto &k : cases) {
        SCOPED_TRACE(testing::Message() << k.s << " " << k.t);
        const tRoadRouteEvalIn in{0, 0, 10 + c * k.s - sn * k.t, 5 + sn * k.s + c * k.t, 0.3};
        tRoadRouteEvalExtRes res;
        ASSERT_EQ(RoadRouteEvalExt(h, "test: ", 2, &in, &res), 0);
        EXPECT_NEAR(res.s, k.s, 1e-12);
        EXPECT_NEAR(res.t, k.t, 1e-12);
        EXPECT_NEAR(res.suv[0], c, 1e-15);
        EXPECT_NEAR(res.suv[1], sn, 1e-15);
        EXPECT_NEAR(res.tuv[0], -sn, 1e-15);
        EXPECT_EQ(res.nuv[2], 1.0);
        EXPECT_EQ(res.LongSlope, 0.0);
        EXPECT_EQ(res.Lanes.nLeft, 2);
        EXPECT_EQ(res.Lanes.nRight, 3);
        EXPECT_EQ(res.Lanes.ActIsRight, k.isRight);
        EXPECT_EQ(res.Lanes.iAct, k.iAct);
        EXPECT_EQ(res.Lanes.Right[2].tMidLane, -8.75);
        EXPECT_EQ(res.Lanes.Left[1].Width, 3.5);
        EXPECT_EQ(res.Lanes.Left[2].Width, 0.0);

        tRoadRouteEvalRes pres;
        ASSERT_EQ(RoadRouteEval(hp, "test: ", 2, &in, &pres), 0);
        EXPECT_NEAR(pres.t, k.t + 1.75, 1e-12); // relative to the driving path
        EXPECT_EQ(RoadRouteEval(h, "test: ", 2, &in, &pres), ROAD_ERR_NO_ROUTE);
    }
    RoadDeleteRoadEval(h);
    RoadDeleteRoadEval(hp);
}

} // namespace
