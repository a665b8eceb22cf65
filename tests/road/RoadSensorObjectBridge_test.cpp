// Bridges and tunnels: the span's width from the margins and the carriageway, where its skewed
// end lines cross the borders, a reversed span refused, and the lists of valid ones.
#include "tests/road/RoadSensorObjectFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>

namespace {

using RoadSensorObjectBridge = RoadSensorObjTest;

// On the straight link (carriageway t -3.5 .. 3.5) a span from 20 to 40 with margins 1 and 2 is
// 10 m wide. An end line square to the road meets both borders at its own s; one skewed by 30
// degrees meets them 7 tan 30 apart, symmetric about its s.
TEST_F(RoadSensorObjectBridge, WidthAndBorderCrossings)
{
    tRoadSensorObj b{};
    b.Bridge = tRoadSOBridge{20, 40, {1, 2}, 0, {0, 30}, 0, 0, {0, 0, 0}};
    const int bridge = RoadAddSensorObject(road, straightLine, ROAD_OT_BRIDGE, &b);
    ASSERT_GE(bridge, 0) << lastMsg();
    tRoadSensorObj t{};
    t.Tunnel = tRoadSOTunnel{60, 90, 0, 0, {-30, 0}, 7, {0.5, 0.5}, 0};
    const int tunnel = RoadAddSensorObject(road, straightLine, ROAD_OT_TUNNEL, &t);
    ASSERT_GE(tunnel, 0) << lastMsg();
    finish();
    tRoadSpanObj o{};
    ASSERT_EQ(RoadGetSpanObj(road, bridge, &o), 0);
    EXPECT_EQ(o.valid, 1);
    EXPECT_NEAR(o.width, 10, 1e-9);
    EXPECT_NEAR(o.s0, 20, 1e-9);
    EXPECT_NEAR(o.s1, 40, 1e-9);
    EXPECT_NEAR(o.sCross[0], 20, 1e-4);
    EXPECT_NEAR(o.sCross[1], 20, 1e-4);
    EXPECT_NEAR(std::fabs(o.sCross[2] - o.sCross[3]), 7 * std::tan(M_PI / 6), 1e-4);
    EXPECT_NEAR(0.5 * (o.sCross[2] + o.sCross[3]), 40, 1e-4);
    ASSERT_EQ(RoadGetSpanObj(road, tunnel, &o), 0);
    EXPECT_NEAR(o.width, 8, 1e-9);
    EXPECT_NEAR(std::fabs(o.sCross[0] - o.sCross[1]), 7 * std::tan(M_PI / 6), 1e-4);
    EXPECT_NEAR(o.sCross[2], 90, 1e-4);
    tRoadSensorObj got{};
    ASSERT_EQ(RoadGetSensorObject(road, tunnel, &got), 0);
    EXPECT_EQ(got.Tunnel.reservedI, 7);
    EXPECT_NEAR(got.Tunnel.skew[0], -30, 1e-12);
}

// A span from the link's start with its start line skewed by 30 degrees: that line meets the
// left border 3.5 tan 30 behind the start, off the link. A bridge keeps the crossing on the
// line's range (0), a tunnel keeps it behind the start; the right crossing lies 3.5 tan 30
// ahead for both.
TEST_F(RoadSensorObjectBridge, AStartLineOffTheLinkIsKeptOnItByABridgeOnly)
{
    tRoadSensorObj b{};
    b.Bridge = tRoadSOBridge{0, 20, {0, 0}, 0, {30, 0}, 0, 0, {0, 0, 0}};
    const int bridge = RoadAddSensorObject(road, straightLine, ROAD_OT_BRIDGE, &b);
    tRoadSensorObj t{};
    t.Tunnel = tRoadSOTunnel{0, 20, 0, 0, {30, 0}, 0, {0, 0}, 0};
    const int tunnel = RoadAddSensorObject(road, straightLine, ROAD_OT_TUNNEL, &t);
    ASSERT_GE(bridge, 0) << lastMsg();
    ASSERT_GE(tunnel, 0) << lastMsg();
    finish();
    const double d = 3.5 * std::tan(M_PI / 6);
    tRoadSpanObj ob{}, ot{};
    ASSERT_EQ(RoadGetSpanObj(road, bridge, &ob), 0);
    ASSERT_EQ(RoadGetSpanObj(road, tunnel, &ot), 0);
    EXPECT_EQ(ob.sCross[0], 0);
    EXPECT_LT(ot.sCross[0], 0);
    EXPECT_NEAR(ob.sCross[1], d, 2e-4); // the crossing's own search stops within 1e-4 of it
    EXPECT_NEAR(ot.sCross[1], d, 2e-4);
}

TEST_F(RoadSensorObjectBridge, ReversedSpanRefusedAndOnlyValidOnesListed)
{
    tRoadSensorObj b{};
    b.Bridge = tRoadSOBridge{20, 40, {1, 1}, 0, {0, 0}, 0, 0, {0, 0, 0}};
    const int good = RoadAddSensorObject(road, straightLine, ROAD_OT_BRIDGE, &b);
    b.Bridge.s0 = 50;
    const int bad = RoadAddSensorObject(road, straightLine, ROAD_OT_BRIDGE, &b);
    ASSERT_GE(bad, 0);
    finish();
    EXPECT_TRUE(logged("Bridge " + std::to_string(bad) + " ignored - invalid definition", -2));
    EXPECT_EQ(ids(RoadGetBridgeObjIds, straight), std::vector<int>{good});
    EXPECT_EQ(ids(RoadGetBridgeObjIds, straightLine), std::vector<int>{good});
    EXPECT_TRUE(ids(RoadGetTunnelObjIds, straight).empty());
    int *none = nullptr;
    EXPECT_EQ(RoadGetBridgeObjIds(road, good, &none), -1); // a bridge is no parent
    EXPECT_EQ(none, nullptr);
}

} // namespace
