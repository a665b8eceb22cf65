// Lateral control of the autonomous driver: without a lane-change model it keeps the lane; a
// request carried out is a quintic movement of the lateral offset (rest to rest: peak speed
// 1.875 D / T at half time, the whole offset covered), a change called off returns to its start
// offset in the time already spent, a change that needs no movement ends at once without
// indicator, no change to a lane beside is begun on or at a junction, and the routing kept from
// before a change is a field-by-field copy.
#include "traffic/AutoDrv.h"

#include "driver/env/RouteUtils_DynPath.h"
#include "driver/env/TrafficObj.h"
#include "tests/common/AllocCount_TestUtil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace {

struct AutoDrvLatTest : ::testing::Test {
    std::unique_ptr<tTrafficObj> pub = std::make_unique<tTrafficObj>();
    std::unique_ptr<tTrafficObjPriv> priv = std::make_unique<tTrafficObjPriv>();
    std::unique_ptr<tTrafficMotion> motion = std::make_unique<tTrafficMotion>();
    std::unique_ptr<tAutoDrv> ad = std::make_unique<tAutoDrv>();
    const double dt = 0.001;

    void SetUp() override
    {
        priv->AutoDrv = ad.get();
        priv->AutoDrvLat = 1;
        priv->Motion = motion.get();
        motion->StepTime = dt;
        ad->UpdPeriod = -1;
    }
    // One object step: the driver's lateral velocity moves the offset as the motion does.
    void step()
    {
        ASSERT_EQ(AutoDrv_Calc_Lat(pub.get(), priv.get()), 0);
        const double w = ad->LatVel;
        motion->LatAccBase = (w - motion->LatVelBase) / dt;
        motion->LatVelBase = w;
        pub->tRoad += w * dt;
    }
    void request(int target, int mode, double duration)
    {
        ad->LatReq = tAutoDrvLatReq{1, target, mode, duration};
    }
};

TEST_F(AutoDrvLatTest, WithoutALaneChangeModelTheDriverKeepsItsLane)
{
    pub->tRoad = 0.3;
    for (int k = 0; k < 100; k++) {
        step();
        EXPECT_EQ(ad->LatVel, 0);
    }
    EXPECT_EQ(traffic_LaneChange_Eval(pub.get(), priv.get(), ad.get()), 0);
    EXPECT_EQ(ad->LatReq.New, 0);
    EXPECT_EQ(ad->LatState, AutoDrvLat_OnRoute);
    EXPECT_DOUBLE_EQ(pub->tRoad, 0.3);
}

TEST_F(AutoDrvLatTest, BackToTheRoutePathIsAQuinticMovementOfTheWholeOffset)
{
    pub->tRoad = 1.0;
    request(999, 0, 2.0);
    step(); // taken
    EXPECT_EQ(ad->LatState, AutoDrvLat_Start);
    step(); // started: towards the right
    EXPECT_EQ(ad->LatState, AutoDrvLat_Moving);
    EXPECT_EQ(motion->LaneChangeIndicator, -1);
    int nMoving = 0;
    double peak = 0, tPeak = 0;
    if (testAllocCountingWorks()) {
        TestAllocs = 0;
        TestCountAllocs = true;
    }
    while (ad->LatState == AutoDrvLat_Moving && nMoving < 5000) {
        step();
        nMoving++;
        if (std::fabs(ad->LatVel) > std::fabs(peak)) peak = ad->LatVel, tPeak = nMoving * dt;
    }
    TestCountAllocs = false;
    if (testAllocCountingWorks()) {
        EXPECT_EQ(TestAllocs.load(), 0);
    }
    // 30 D/T tau^2 (1 - tau)^2 peaks at tau = 1/2 with 1.875 D/T, D = -1 m, T = 2 s.
    EXPECT_NEAR(peak, -1.875 / 2, 1e-5);
    EXPECT_NEAR(tPeak, 1.0, 2 * dt);
    EXPECT_NEAR(nMoving * dt, 2.0, 1.5 * dt);
    EXPECT_NEAR(pub->tRoad, 0, 1e-3);
    EXPECT_EQ(ad->LatState, AutoDrvLat_Done);
    step();
    EXPECT_EQ(ad->LatState, AutoDrvLat_OnRoute);
    EXPECT_EQ(motion->LaneChangeIndicator, 0);
}

TEST_F(AutoDrvLatTest, AChangeCalledOffReturnsToItsStartInTheTimeSpent)
{
    pub->tRoad = 1.0;
    request(999, 0, 2.0);
    step();
    step();
    for (int k = 0; k < 800; k++) step(); // 0.8 s into the movement
    const double moved = 1.0 - pub->tRoad;
    // Rest to rest over T = 2 s: at tau = 0.4 the offset has covered 10 tau^3 - 15 tau^4 + 6 tau^5.
    EXPECT_NEAR(moved, 10 * 0.064 - 15 * 0.0256 + 6 * 0.01024, 2e-3);
    ad->LatReq.Target = 1; // the model wants something else now
    step();
    EXPECT_EQ(ad->LatState, AutoDrvLat_MovingBack);
    EXPECT_EQ(motion->LaneChangeIndicator, 0);
    EXPECT_NEAR(ad->Change.T, 0.8, 1e-9);
    int n = 1;
    while (ad->LatState == AutoDrvLat_MovingBack && n < 5000) step(), n++;
    EXPECT_NEAR(n * dt, 0.8, 1.5 * dt);
    EXPECT_NEAR(pub->tRoad, 1.0, 2e-3);
    step();
    EXPECT_EQ(ad->LatState, AutoDrvLat_OnRoute); // the state it started from
}

TEST_F(AutoDrvLatTest, RequestsWithoutMovementOrOutOfPlaceEndAtOnce)
{
    // Already on the route path (below 1e-6 m): done without indicator or movement.
    pub->tRoad = 5e-7;
    request(999, 0, 2.0);
    step();
    step();
    EXPECT_EQ(ad->LatState, AutoDrvLat_Done);
    EXPECT_EQ(motion->LaneChangeIndicator, 0);
    step();
    EXPECT_EQ(ad->LatState, AutoDrvLat_OnRoute);
    EXPECT_EQ(ad->LatVel, 0);
    // On the routing a request for the own lane within it, or back to the route in mode 1, is
    // not taken.
    pub->tRoad = 1.0;
    for (const auto &[target, mode] : {std::pair{0, 0}, std::pair{999, 1}, std::pair{1, 2}}) {
        request(target, mode, 2.0);
        step();
        EXPECT_EQ(ad->LatState, AutoDrvLat_OnRoute) << target << " " << mode;
        EXPECT_EQ(ad->LatReq.New, 0);
    }
    // A waiting source object does not move.
    priv->WaitingSrcObj = 1;
    request(999, 0, 2.0);
    step();
    EXPECT_EQ(ad->LatState, AutoDrvLat_OnRoute);
    EXPECT_EQ(ad->LatReq.New, 1);
}

// A change onto a lane beside is refused on a junction and once the front (2.25 m ahead of the
// reference point) has reached the next one, as a failed change: back to the state before, no
// movement, no indicator. Short of it, without a junction at the link's end, and for the way
// back to the route, the request is taken.
TEST_F(AutoDrvLatTest, NoChangeToALaneBesideIsBegunOnOrAtAJunction)
{
    struct Case {
        int target;
        int onJunction, nextJunc;
        double s2next; // [m]
        bool taken;
    } cases[] = {
        {1, 1, -1, 0, false},  {-1, 0, 7, 1.0, false}, {-1, 0, 7, 2.2, false}, {-1, 0, 7, 2.3, true},
        {1, 0, -1, 1.0, true}, {999, 1, -1, 0, true},
    };
    for (const Case &c : cases) {
        *ad = tAutoDrv{};
        ad->UpdPeriod = -1;
        motion->LaneChangeIndicator = 0;
        priv->CoM2Front = 2.25;
        pub->tRoad = 1.0;
        pub->onJunction = c.onJunction;
        pub->nextJuncObjId = c.nextJunc;
        pub->s2nextJunc = c.s2next;
        request(c.target, 0, 2.0);
        step();
        EXPECT_EQ(ad->LatReq.New, 0) << c.target << " " << c.s2next;
        EXPECT_EQ(ad->LatState, c.taken ? AutoDrvLat_Start : AutoDrvLat_Failed) << c.target << " " << c.s2next;
        if (c.taken) continue;
        step();
        EXPECT_EQ(ad->LatState, AutoDrvLat_OnRoute) << c.target << " " << c.s2next;
        EXPECT_EQ(ad->LatVel, 0);
        EXPECT_EQ(motion->LaneChangeIndicator, 0);
        EXPECT_DOUBLE_EQ(pub->tRoad, 1.0);
    }
}

TEST_F(AutoDrvLatTest, WithAnUpdateRateTheVelocityRampsBetweenComputations)
{
    ad->UpdPeriod = 0.01; // every 10 object steps
    pub->tRoad = 1.0;
    request(999, 0, 2.0);
    double prev = 0; // the value computed before the latest
    int nComputed = 0;
    for (int k = 0; k < 400; k++) {
        const double lastBefore = ad->LatVelLast;
        step();
        if (ad->LatElapsed == 0) {
            // A computation: the output is the value computed one period before.
            EXPECT_DOUBLE_EQ(ad->LatVel, lastBefore);
            prev = lastBefore;
            nComputed++;
        } else {
            // Between them linear from that value towards the new one over the period.
            EXPECT_NEAR(ad->LatVel, prev + (ad->LatVelLast - prev) * ad->LatElapsed / 0.01, 1e-12);
        }
    }
    EXPECT_EQ(nComputed, 40);
    EXPECT_LT(ad->LatVelLast, 0); // moving to the right by then
}

TEST_F(AutoDrvLatTest, TheRoutingBeforeAChangeIsAFieldByFieldCopy)
{
    ASSERT_EQ(autoDrv_NewOrigRoute(ad.get(), 7, "T"), 0);
    tTrafficObjPriv *o = ad->OrigRoute;
    ASSERT_NE(o, nullptr);
    ASSERT_NE(o->Route2DynPath, nullptr);
    priv->Routing.Kind = TrfRouting_DynPath;
    priv->Routing.nDynPath = 3;
    for (int k = 0; k < 3; k++) {
        priv->Routing.DynPathObjId[k] = 100 + k;
        priv->RoutingRE.DynPathLen[k] = 50.0 + k;
        priv->RoutingRE.DynPathLenRef[k] = 51.0 + k;
    }
    priv->RoutingRE.DynPathMode = 2;
    priv->RoutingRE.s = 12.5;
    priv->RoutingRE.t = -0.25;
    priv->PathVel = 13;
    o->RoutingRE.DynPathMode = 1;
    ASSERT_EQ(autoDrv_CopyRouting(o, priv.get(), 1), 0);
    EXPECT_EQ(o->Routing.Kind, TrfRouting_DynPath);
    ASSERT_EQ(o->Routing.nDynPath, 3);
    for (int k = 0; k < 3; k++) {
        EXPECT_EQ(o->Routing.DynPathObjId[k], 100 + k);
        EXPECT_EQ(o->RoutingRE.DynPathLen[k], 50.0 + k);
        EXPECT_EQ(o->RoutingRE.DynPathLenRef[k], 51.0 + k);
    }
    EXPECT_EQ(o->RoutingRE.s, 12.5);
    EXPECT_EQ(o->RoutingRE.t, -0.25);
    EXPECT_EQ(o->PathVel, 13);
    EXPECT_EQ(o->RoutingRE.DynPathMode, 1);        // kept
    EXPECT_EQ(o->Route2DynPath->RouteObjId, -1);   // a path list has no route to convert
    ASSERT_EQ(autoDrv_CopyRouting(o, priv.get(), 0), 0);
    EXPECT_EQ(o->RoutingRE.DynPathMode, 2);        // taken over
    // Without a road the point is on no routing.
    const double p[3] = {0, 0, 0};
    EXPECT_EQ(RoadEvalOrigRoute(pub.get(), priv.get(), ad.get(), p), -1);
    autoDrv_DeleteOrigRoute(ad.get());
    EXPECT_EQ(ad->OrigRoute, nullptr);
    autoDrv_DeleteOrigRoute(ad.get());
}

} // namespace
