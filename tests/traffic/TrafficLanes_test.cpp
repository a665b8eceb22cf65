// Lanes of a traffic object on the example road "Ring" (right of the reference line a lane of
// 3.5 m, one of 3.25 m and a border of 1 m; left a lane of 3.5 m and a border): the road
// evaluation carries the lane list at the point, and the take-over hands it to the lane choice
// that the program hooks in (here one written by hand), which fills the object's lanes.
#include "traffic/TrafficLanes.h"
#include "traffic/TrafficMotion.h"
#include "traffic/TrafficRoadPos.h"

#include "core/rt/Log.h"
#include "driver/env/RouteUtils.h"
#include "driver/env/TrafficObj.h"
#include "vehicle/records/DriverRecords.h"
#include "road/Road.h"
#include "road/eval/RoadEval.h"
#include "road/file/RoadFile.h"
#include "road/network/RoadRoute.h"

#include <gtest/gtest.h>

#ifndef VTX_SOURCE_DIR
#define VTX_SOURCE_DIR "."
#endif

namespace {

int SeenLaneObjId = -3; // lane under the point in the list the hook was given last

// A lane choice by hand: the actual lane only, its neighbours marked by LaneId -2.
void handLanes(const tRoadLaneListExt *L, tTrafficLane *act, tTrafficLane *onLeft, tTrafficLane *onRight)
{
    SeenLaneObjId = L->LaneObjId;
    const tRoadLaneListExtEntry &e = L->ActIsRight ? L->Right[L->iAct] : L->Left[L->iAct];
    *act = {L->iAct, L->ActIsRight, e.Width, e.tMidLane, e.Type};
    *onLeft = *onRight = {-2, 0, 0.0, 0.0, 0};
}

class TrafficLanesTest : public ::testing::Test {
  protected:
    tRoadInst *road = nullptr, *savedRoad = nullptr;
    tRoadEvalHdl hdl = nullptr;
    tTrafficObj obj{};
    tTrafficObjPriv priv{};
    tTrafficLanesFunc savedHook = nullptr;

    void SetUp() override
    {
        savedHook = Traffic_GetLanesActOnLeftRight3;
        savedRoad = Env.Road;
        road = RoadNew();
        ASSERT_EQ(RoadReadInfoFile(road, VTX_SOURCE_DIR "/examples/Project/Data/Road/Ring"), 0);
        Env.Road = road;
        const int ring = RoadRouteGetObjIdByName(road, "Ring");
        ASSERT_EQ(RU_PrepareRouteList(), 0);
        hdl = RoadNewRoadEval(road, 0, ROAD_EVAL_ALL, "test");
        ASSERT_NE(hdl, nullptr);
        ASSERT_EQ(RoadEvalSetRouteByObjId(hdl, ring, 0), 0);
        obj.TrfId = 0;
        obj.RouteObjId = ring;
        priv.Routing.Kind = TrfRouting_Route;
        priv.Routing.RouteObjId = ring;
        priv.RoutingRE.RoadEval = hdl;
    }
    void TearDown() override
    {
        Traffic_SetLanesHook(savedHook);
        RoadDeleteRoadEval(hdl);
        RU_DeleteRouteList();
        Env.Road = savedRoad;
        RoadDelete(road);
    }
    // The point s, t of the route, evaluated and taken over.
    tTrafficRoadEvalRes at(double s, double t)
    {
        tTrafficRoadEvalRes res;
        const tTrafficRoadEvalIn in{s, t, 0, 0, 0};
        EXPECT_EQ(Traffic_RoadEval(&priv, TrfRE_InST, 1, &in, &res), 0);
        EXPECT_EQ(trafficObj_GetInfFromRE(&obj, &priv, &res), 0);
        return res;
    }
};

// The lane list at a point of the first link: widths and lane middles add up outward from the
// reference line, the point's lane named by side and index.
TEST_F(TrafficLanesTest, EvaluationCarriesTheLanesAcrossTheRoad)
{
    const tTrafficRoadEvalRes r = at(50.0, -1.75);
    const tRoadLaneListExt &L = r.Lanes;
    ASSERT_EQ(L.nRight, 3);
    ASSERT_EQ(L.nLeft, 2);
    EXPECT_EQ(L.iAct, 0);
    EXPECT_EQ(L.ActIsRight, 1);
    const double wR[] = {3.5, 3.25, 1.0}, wL[] = {3.5, 1.0};
    double edge = 0.0;
    for (int i = 0; i < 3; i++) {
        EXPECT_NEAR(L.Right[i].Width, wR[i], 1e-9) << i;
        EXPECT_NEAR(L.Right[i].tMidLane, -(edge + wR[i] / 2), 1e-9) << i;
        edge += wR[i];
    }
    edge = 0.0;
    for (int i = 0; i < 2; i++) {
        EXPECT_NEAR(L.Left[i].Width, wL[i], 1e-9) << i;
        EXPECT_NEAR(L.Left[i].tMidLane, edge + wL[i] / 2, 1e-9) << i;
        edge += wL[i];
    }
    // The point 4 m right of the reference line lies in the second right lane.
    const tTrafficRoadEvalRes r2 = at(50.0, -4.0);
    EXPECT_EQ(r2.Lanes.iAct, 1);
    EXPECT_EQ(r2.Lanes.ActIsRight, 1);
    EXPECT_NE(r2.Lanes.LaneObjId, r.Lanes.LaneObjId);
}

// The take-over hands the evaluation's own lane list to the hook and keeps what it chose; the
// object's lane id is that of the lane under it.
TEST_F(TrafficLanesTest, TakeOverFillsTheLanesThroughTheHook)
{
    Traffic_SetLanesHook(handLanes);
    SeenLaneObjId = -3;
    const tTrafficRoadEvalRes r = at(50.0, -1.75);
    EXPECT_EQ(SeenLaneObjId, r.Lanes.LaneObjId);
    EXPECT_EQ(obj.Lane.Act.LaneId, 0);
    EXPECT_EQ(obj.Lane.Act.isRight, 1);
    EXPECT_NEAR(obj.Lane.Act.Width, 3.5, 1e-9);
    EXPECT_NEAR(obj.Lane.Act.tMidLane, -1.75, 1e-9);
    EXPECT_EQ(obj.Lane.OnLeft.LaneId, -2);
    EXPECT_EQ(obj.Lane.OnRight.LaneId, -2);
    EXPECT_EQ(obj.LaneId, r.Lanes.LaneObjId);
    EXPECT_GE(obj.LaneId, 0);
}

// Without the hook the object has no lanes, whatever the road says.
TEST_F(TrafficLanesTest, WithoutHookNoLane)
{
    Traffic_SetLanesHook(nullptr);
    obj.Lane.Act = obj.Lane.OnLeft = obj.Lane.OnRight = {3, 1, 1.0, 1.0, 1};
    const tTrafficRoadEvalRes r = at(50.0, -1.75);
    EXPECT_EQ(r.Lanes.nRight, 3);
    for (const tTrafficLane &l : {obj.Lane.Act, obj.Lane.OnLeft, obj.Lane.OnRight}) {
        EXPECT_EQ(l.LaneId, -1);
        EXPECT_EQ(l.Width, 0.0);
    }
    EXPECT_EQ(obj.LaneId, -1);
}

// Whichever way the object comes onto the road (the cycle's take-over, located from x/y in free
// motion or as a ball, put there by a jump), it is in the lane under it: 4 m right of the
// reference line, the second right lane, 3.25 m wide with its middle at -(3.5 + 3.25 / 2) m.
// When asked to, each reports the searches its handle has made through the road.
TEST_F(TrafficLanesTest, EveryTakeOverFindsTheLaneUnderTheObject)
{
    Traffic_SetLanesHook(handLanes);
    tTrafficRoadEvalRes r;
    const tTrafficRoadEvalIn in{50.0, -4.0, 0, 0, 0};
    ASSERT_EQ(Traffic_RoadEval(&priv, TrfRE_InST, 1, &in, &r), 0);
    // The point found once from x/y by a handle that holds no place yet: it has searched the
    // road for it.
    RoadResetRoadEval(hdl, road);
    ASSERT_EQ(RoadEvalSetRouteByObjId(hdl, obj.RouteObjId, 0), 0);
    tTrafficRoadEvalRes found;
    const tTrafficRoadEvalIn xy{-1.0, 0.0, r.xyz[0], r.xyz[1], r.xyz[2]};
    ASSERT_EQ(Traffic_RoadEval(&priv, TrfRE_InXYZ, 1, &xy, &found), 0);
    tRoadEvalStat st{};
    ASSERT_EQ(RoadEvalGetStat(hdl, &st), 0);
    ASSERT_GT(st.nGlobalSearches, 0);
    const int savedCount = traffic.CalcGlobalSearchCalls;
    traffic.CalcGlobalSearchCalls = 1;
    enum { Cycle, Located, Jump };
    for (int way : {Cycle, Located, Jump}) {
        priv.nGSCalls = -1;
        obj.Lane.Act = obj.Lane.OnLeft = obj.Lane.OnRight = {5, 0, 9.0, 9.0, 0};
        obj.LaneId = obj.LinkObjId = -5;
        obj.sRoad = 49.0;
        priv.RoutingRE.s = 0.0;
        tTrafficRoadEvalRes res = r;
        switch (way) {
        case Cycle: ASSERT_EQ(trafficObj_GetInfFromRE(&obj, &priv, &res), 0); break;
        case Located: ASSERT_EQ(trafficObj_LocateOnRoad(&obj, &priv, r.xyz, &res), 0); break;
        default:
            trafficObj_InitPosOnRoadAfterTeleportFreeMotion(&obj, &priv, &res, r.xyz, r.suv, r.tuv, r.nuv, 0.0,
                                                            TrfMotion_Course);
        }
        EXPECT_EQ(obj.Lane.Act.LaneId, 1) << way;
        EXPECT_EQ(obj.Lane.Act.isRight, 1) << way;
        EXPECT_NEAR(obj.Lane.Act.Width, 3.25, 1e-9) << way;
        EXPECT_NEAR(obj.Lane.Act.tMidLane, -5.125, 1e-9) << way;
        EXPECT_EQ(obj.Lane.OnLeft.LaneId, -2) << way;
        EXPECT_EQ(obj.LaneId, r.Lanes.LaneObjId) << way;
        EXPECT_EQ(obj.LinkObjId, r.LinkObjId) << way;
        EXPECT_GE(obj.LinkObjId, 0) << way;
        EXPECT_NEAR(priv.RoutingRE.s, 50.0, 1e-6) << way;
        EXPECT_NEAR(priv.RoutingRE.t, -4.0, 1e-6) << way;
        ASSERT_EQ(RoadEvalGetStat(hdl, &st), 0);
        EXPECT_EQ(priv.nGSCalls, st.nGlobalSearches) << way;
    }
    traffic.CalcGlobalSearchCalls = 0;
    tTrafficRoadEvalRes res = r;
    ASSERT_EQ(trafficObj_GetInfFromRE(&obj, &priv, &res), 0);
    EXPECT_EQ(priv.nGSCalls, 0); // not counted
    traffic.CalcGlobalSearchCalls = savedCount;
}

} // namespace
