// The road sensor's lane choice: the actual lane and its neighbours across the reference line
// from lane lists by hand, and for a traffic object on the example road "Ring" (right of the
// reference line lanes of 3.5 and 3.25 m, left one of 3.5 m) through the traffic objects' hook.
#include "sensors/RoadSensor.h"

#include "driver/env/RouteUtils.h"
#include "driver/env/TrafficObj.h"
#include "vehicle/records/DriverRecords.h"
#include "road/Road.h"
#include "road/eval/RoadEval.h"
#include "road/file/RoadFile.h"
#include "road/network/RoadRoute.h"
#include "traffic/TrafficLanes.h"
#include "traffic/TrafficRoadPos.h"

#include <gtest/gtest.h>

#ifndef VTX_SOURCE_DIR
#define VTX_SOURCE_DIR "."
#endif

namespace {

// Lane list of nL left and nR right lanes, lane i of a side i + 1 m wide, tMidLane +-(10 + i)
// and type 20 + i on the left, 30 + i on the right.
tRoadSensorLaneList lanes(int nL, int nR, int iAct, int actIsRight)
{
    tRoadSensorLaneList L{};
    L.nLeft = nL;
    L.nRight = nR;
    L.iAct = iAct;
    L.ActIsRight = actIsRight;
    for (int i = 0; i < ROAD_LANELIST_MAX; i++) {
        L.Left[i] = {i + 1.0, 10.0 + i, 20 + i, i};
        L.Right[i] = {i + 1.0, -10.0 - i, 30 + i, i};
    }
    return L;
}

// Expected lane: side (0 left, 1 right) and index, or index -1 for none.
struct tWant {
    int id, isRight;
};

void expectLane(const tRoadSensorLane &got, tWant w, const char *what)
{
    SCOPED_TRACE(what);
    EXPECT_EQ(got.LaneId, w.id);
    if (w.id < 0) {
        EXPECT_EQ(got.isRight, 0);
        EXPECT_EQ(got.Width, 0.0);
        EXPECT_EQ(got.tMidLane, 0.0);
        EXPECT_EQ(got.Type, 0);
        return;
    }
    EXPECT_EQ(got.isRight, w.isRight);
    EXPECT_EQ(got.Width, w.id + 1.0);
    EXPECT_EQ(got.tMidLane, w.isRight ? -10.0 - w.id : 10.0 + w.id);
    EXPECT_EQ(got.Type, (w.isRight ? 30 : 20) + w.id);
}

TEST(RoadSensorLanes, ActualLaneAndNeighboursAcrossTheReferenceLine)
{
    const struct {
        int nL, nR, iAct, right;
        tWant act, onLeft, onRight;
    } cases[] = {
        {2, 3, 0, 1, {0, 1}, {0, 0}, {1, 1}},     // right lane 0: left neighbour across the line
        {2, 3, 1, 1, {1, 1}, {0, 1}, {2, 1}},     // inner right lane between two right lanes
        {2, 3, 2, 1, {2, 1}, {1, 1}, {-1, 0}},    // outermost right lane: nothing on its right
        {0, 3, 0, 1, {0, 1}, {-1, 0}, {1, 1}},    // no left lane to cross to
        {2, 3, 0, 0, {0, 0}, {1, 0}, {0, 1}},     // left lane 0: right neighbour across the line
        {2, 3, 1, 0, {1, 0}, {-1, 0}, {0, 0}},    // outermost left lane
        {2, 0, 0, 0, {0, 0}, {1, 0}, {-1, 0}},    // left lane 0 without right lanes
        {2, 3, -1, 1, {-1, 0}, {-1, 0}, {-1, 0}}, // no actual lane
        {2, 3, 3, 1, {-1, 0}, {-1, 0}, {-1, 0}},  // an index beyond its side's list: none
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.nL << " " << c.nR << " " << c.iAct << " " << c.right);
        const tRoadSensorLaneList L = lanes(c.nL, c.nR, c.iAct, c.right);
        tRoadSensorLane act, onLeft, onRight;
        act = onLeft = onRight = {7, 1, 9.0, 9.0, 9};
        GetLanesActOnLeftRight(&L, &act, &onLeft, &onRight);
        expectLane(act, c.act, "act");
        expectLane(onLeft, c.onLeft, "onLeft");
        expectLane(onRight, c.onRight, "onRight");
    }
}

// The extended list of a road evaluation gives the same lanes, each lane's index its position on
// its side whatever the list's own attributes say.
TEST(RoadSensorLanes, ExtendedListGivesTheSameLanes)
{
    const tRoadSensorLaneList L = lanes(2, 3, 1, 1);
    tRoadLaneListExt E{};
    E.nLeft = 2;
    E.nRight = 3;
    E.iAct = 1;
    E.ActIsRight = 1;
    E.LaneObjId = 99;
    for (int i = 0; i < ROAD_LANELIST_MAX; i++) {
        E.Left[i] = {L.Left[i].Width, L.Left[i].tMidLane, L.Left[i].Type, {5, 6, 7}, 100 + i};
        E.Right[i] = {L.Right[i].Width, L.Right[i].tMidLane, L.Right[i].Type, {5, 6, 7}, 200 + i};
    }
    tRoadSensorLane act, onLeft, onRight;
    GetLanesActOnLeftRight3(&E, &act, &onLeft, &onRight);
    expectLane(act, {1, 1}, "act");
    expectLane(onLeft, {0, 1}, "onLeft");
    expectLane(onRight, {2, 1}, "onRight");
}

// A traffic object in the middle of the right lane of the Ring: that 3.5 m lane is its own, the
// 3.25 m lane beyond it lies at -(3.5 + 3.25 / 2) m, and on its left across the reference line
// the 3.5 m lane at +1.75 m.
TEST(RoadSensorLanes, TrafficObjectOnTheRingThroughTheHook)
{
    tRoadInst *savedRoad = Env.Road;
    const tTrafficLanesFunc savedHook = Traffic_GetLanesActOnLeftRight3;
    tRoadInst *road = RoadNew();
    ASSERT_EQ(RoadReadInfoFile(road, VTX_SOURCE_DIR "/examples/Project/Data/Road/Ring"), 0);
    Env.Road = road;
    const int ring = RoadRouteGetObjIdByName(road, "Ring");
    ASSERT_EQ(RU_PrepareRouteList(), 0);
    tRoadEvalHdl hdl = RoadNewRoadEval(road, 0, ROAD_EVAL_ALL, "test");
    ASSERT_NE(hdl, nullptr);
    ASSERT_EQ(RoadEvalSetRouteByObjId(hdl, ring, 0), 0);
    Traffic_SetLanesHook(GetLanesActOnLeftRight3);

    tTrafficObj obj{};
    tTrafficObjPriv priv{};
    obj.RouteObjId = priv.Routing.RouteObjId = ring;
    priv.Routing.Kind = TrfRouting_Route;
    priv.RoutingRE.RoadEval = hdl;
    for (double s : {50.0, 400.0, 900.0}) {
        SCOPED_TRACE(s);
        tTrafficRoadEvalRes res;
        const tTrafficRoadEvalIn in{s, -1.75, 0, 0, 0};
        obj.sRoad = s;
        ASSERT_EQ(Traffic_RoadEval(&priv, TrfRE_InST, 1, &in, &res), 0);
        ASSERT_EQ(trafficObj_GetInfFromRE(&obj, &priv, &res), 0);
        const auto &A = obj.Lane.Act, &R = obj.Lane.OnRight, &Lf = obj.Lane.OnLeft;
        EXPECT_EQ(A.LaneId, 0);
        EXPECT_EQ(A.isRight, 1);
        EXPECT_NEAR(A.Width, 3.5, 1e-9);
        EXPECT_NEAR(A.tMidLane, -1.75, 1e-9);
        EXPECT_EQ(R.LaneId, 1);
        EXPECT_EQ(R.isRight, 1);
        EXPECT_NEAR(R.Width, 3.25, 1e-9);
        EXPECT_NEAR(R.tMidLane, -5.125, 1e-9);
        EXPECT_EQ(Lf.LaneId, 0);
        EXPECT_EQ(Lf.isRight, 0);
        EXPECT_NEAR(Lf.Width, 3.5, 1e-9);
        EXPECT_NEAR(Lf.tMidLane, 1.75, 1e-9);
        EXPECT_EQ(A.Type, Lf.Type);
        EXPECT_GE(obj.LaneId, 0);
    }

    Traffic_SetLanesHook(savedHook);
    RoadDeleteRoadEval(hdl);
    RU_DeleteRouteList();
    Env.Road = savedRoad;
    RoadDelete(road);
}

} // namespace
