// Road evaluation on the flat road: the point query drops a position onto z = 0 with the
// normal up; no route can be bound, and route and path queries say so.
#include "road/RoadEval.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

struct RoadEvalTest : ::testing::Test {
    tRoadEvalHdl h = RoadNewRoadEval(nullptr, 0, 2, nullptr);
    ~RoadEvalTest() override { RoadDeleteRoadEval(h); }
};

TEST_F(RoadEvalTest, PointQueryDropsThePositionOntoTheFlatRoad)
{
    ASSERT_NE(h, nullptr);
    const double cases[][5] = {{0, 0, 0, 1, 0}, {12.5, -3, 1.7, 0, 1}, {-4, 8, -0.2, 0.6, 0.8}};
    for (const auto &in : cases) {
        tRoadGeoEvalRes res;
        ASSERT_EQ(RoadGeoEvalExt(h, "test: ", in, &res), 0);
        EXPECT_EQ(res.xyz[0], in[0]);
        EXPECT_EQ(res.xyz[1], in[1]);
        EXPECT_EQ(res.xyz[2], 0.0);
        EXPECT_EQ(res.nuv[0], 0.0);
        EXPECT_EQ(res.nuv[1], 0.0);
        EXPECT_EQ(res.nuv[2], 1.0);
        EXPECT_EQ(res.muFric, 1.0);
        EXPECT_EQ(res.LinkObjId, -1);
        EXPECT_EQ(res.onJunction, 0);
        EXPECT_EQ(res.nextJuncObjId, -1);
    }
}

TEST_F(RoadEvalTest, FailuresLeaveTheResultUntouched)
{
    tRoadGeoEvalRes geo{};
    geo.xyz[0] = 7;
    const double bad[5] = {NAN, 0, 0, 1, 0};
    EXPECT_EQ(RoadGeoEvalExt(h, "test: ", bad, &geo), ROAD_ERR_NOT_FOUND);
    EXPECT_EQ(geo.xyz[0], 7);
    const double in[5] = {0, 0, 0, 1, 0};
    EXPECT_EQ(RoadGeoEvalExt(nullptr, "test: ", in, &geo), ROAD_ERR_HANDLE);

    EXPECT_EQ(RoadEvalSetRouteByObjId(h, 0, 0), ROAD_ERR_NO_ROUTE);
    EXPECT_EQ(RoadEvalSetRouteByObjId(h, 3, 1), ROAD_ERR_NO_ROUTE);
    tRoadRouteEvalRes route{};
    route.s = 5;
    EXPECT_EQ(RoadRouteEvalExt(h, "test: ", 2, in, &route), ROAD_ERR_NO_ROUTE);
    EXPECT_EQ(RoadRouteEval(h, "test: ", 2, in, &route), ROAD_ERR_NO_ROUTE);
    EXPECT_EQ(route.s, 5);
    RoadResetRoadEval(h, nullptr);
    RoadResetRoadEval(nullptr, nullptr); // allowed
    RoadDeleteRoadEval(nullptr);         // allowed
}

} // namespace
