// A RoutingChange step under the driver model on the maneuver rig: a straight road of two right
// lanes 3.5 m wide with a route on each; the car drives on the inner lane's route and the step
// changes to the outer one. The driver's course is planned on the outer route and switched in
// at the step's sync time, in the same cycle and with the same steering in every cycle with the
// worker thread and without it; then the ego route, the observers and the offset follow (the
// offset from the car's place on the new route, 3.5 m to its left, along the step's transition
// to 0).
#include "driver/maneuver/DrivMan_Internal.h"
#include "driver/maneuver/Driver.h"
#include "driver/qordrv/qordriver_Internal.h"
#include "driver/env/RouteUtils.h"
#include "vehicle/records/DriverRecords.h"
#include "road/eval/RoadEval.h"
#include "road/network/RoadLaneTopology.h"

#include "tests/common/AllocCount_TestUtil.h"
#include "tests/common/TestRoad_TestUtil.h"
#include "tests/driver/maneuver/DrivMan_TestUtil.h"

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr double LaneW = 3.5, X0 = 100;

class DriverRouteChangeTest : public DriverRigFixture {
  protected:
    tTestRoad road;
    int inner = -1, outer = -1;

    // The straight with its two routes, inner (first right lane, centre -1.75) and outer
    // (second right lane, centre -5.25).
    void build()
    {
        const int link = road.straight(0, 0, 0, 0, 1000, {LaneW}, {LaneW, LaneW});
        ASSERT_GE(link, 0);
        inner = road.route(link, 1);
        int *lanes = nullptr;
        const int n = RoadGetLaneObjIds(road.road, RoadGetLinkLSObjId(road.road, link, 0), 1, &lanes);
        ASSERT_EQ(n, 2);
        outer = road.routeOf({RoadLaneGetLanePathObjId(road.road, lanes[1])});
        free(lanes);
        ASSERT_EQ(road.finish(), 0);
        ASSERT_GE(inner, 0);
        ASSERT_GE(outer, 0);
        Env.Road = road.road;
        DrivMan.Route.ObjId = inner;
        ASSERT_EQ(RU_PrepareRouteList(), 0); // the perception's paths follow routes of the list
    }
    void TearDown() override
    {
        RU_DeleteRouteList();
        DriverRigFixture::TearDown();
    }
    // A Driver step for half a second, then the route change over 2 s with a sync time of
    // 200 ms and a linear transition of the offset to 0.
    void maneuver(int multiThread)
    {
        resetTestRun();
        const std::string target = std::to_string(outer);
        keys({{"DrivMan.nMan", "1"},
              {"DrivMan.Man.0.nLongSteps", "1"},
              {"DrivMan.Man.0.nLatSteps", "2"},
              {"DrivMan.Man.0.LongStep.0.Dyn", "Driver 30"},
              {"DrivMan.Man.0.LatStep.0.Dyn", "Driver"},
              {"DrivMan.Man.0.LatStep.0.TimeLimit", "0.5"},
              {"DrivMan.Man.0.LatStep.1.Dyn", "RoutingChange"},
              {"DrivMan.Man.0.LatStep.1.TimeLimit", "2"},
              {"DrivMan.Man.0.LatStep.1.Routing.Type", "Route"},
              {"DrivMan.Man.0.LatStep.1.Routing.ObjId", target.c_str()},
              {"DrivMan.Man.0.LatStep.1.tSync", "200"},
              {"DrivMan.Man.0.LatStep.1.Offset", "linear 0"},
              {"Vehicle.DriverTemplate.FName", "TestRun"},
              {"DrivMan.Man.Start.OperatorActive", "0"},
              {"Driver.MultiThread", multiThread ? "1" : "0"}});
        Env.StartRouteObjId = inner;
        Env.StartRouteLength = 1000;
        Env.StartPos_s = X0;
        Env.StartPos_t = 0;
        DrivMan.Route.ObjId = inner;
        place(0);
    }
    // The car on the inner lane's centre, heading along x, dist on from the start.
    static void place(double dist)
    {
        Vehicle.Fr1 = tFrameMotion{};
        Vehicle.Fr1.Tr2Fr0[0][0] = Vehicle.Fr1.Tr2Fr0[1][1] = Vehicle.Fr1.Tr2Fr0[2][2] = 1;
        Vehicle.PoI.t[0] = X0 + dist, Vehicle.PoI.t[1] = -LaneW / 2, Vehicle.PoI.t[2] = 0;
        Vehicle.Fr1.t_0[0] = Vehicle.PoI.t[0];
        Vehicle.Fr1.t_0[1] = Vehicle.PoI.t[1];
        Vehicle.sRoad = X0 + dist;
    }

    // What one run saw: the cycle of the request and of the switch, the observer's call.
    struct tRun {
        int request = -1, change = -1;
        int notified = 0, notifiedRoute = -1;
        double notifiedPos[2] = {NAN, NAN};
        double worstOffset = 0; // largest miss of the offset against its transition after the change
        double courseY = NAN;   // the driver's course at the car right after the change [m]
        int genAtRequest = -1;  // the library's generation state in the request's cycle
        int routeOfDriverRoadEval = -1;
        std::vector<double> steer; // the driver's steering-wheel angle of every cycle [rad]
        long pendingAllocs = 0;    // allocations in the cycles while the change is pending
        int nPending = 0;          // those cycles
    };
    static inline tRun *Seen = nullptr;

    tRun drive(int multiThread)
    {
        tRun r;
        maneuver(multiThread);
        Lines.clear();
        EXPECT_EQ(start(), 0) << problems();
        if (!driver.Drv) return r;
        Seen = &r;
        const tRouteChangeObserver obs{nullptr, [](void *, int route, const double *pos) {
                                           Seen->notified++;
                                           Seen->notifiedRoute = route;
                                           Seen->notifiedPos[0] = pos[0];
                                           Seen->notifiedPos[1] = pos[1];
                                           return 0;
                                       }};
        EXPECT_EQ(DrivMan_RouteChangeObserver_New(&obs), 0);
        begin();
        const tDMLatStep &chg = drivMan.Man[0].Lat[1];
        for (int k = 0; k < 3000 && drivMan.Lat.Step <= 1; k++) {
            const bool pending = r.request >= 0 && chg.RouteChg.State == 0;
            if (pending) {
                TestAllocs = 0;
                TestCountAllocs = true;
            }
            EXPECT_EQ(cycle(), 0) << k << "\n" << problems();
            if (pending) {
                TestCountAllocs = false;
                r.pendingAllocs += TestAllocs;
                r.nPending++;
            }
            r.steer.push_back(driver.Steer.Ang);
            move();
            place(Vehicle.Distance);
            if (r.request < 0 && drivMan.Lat.Step == 1) {
                r.request = k;
                r.genAtRequest = qorDrv_FlagGet(&qorDrv(driver.Drv)->CourseChg.GenState);
                r.routeOfDriverRoadEval = RoadEvalGetRouteObjId(driver.RoadEval);
                EXPECT_DOUBLE_EQ(DrivMan.LaneOffset, 0) << "held while the course is planned";
            }
            if (r.change < 0 && chg.RouteChg.State == 1) {
                r.change = k;
                tQORDrv *q = qorDrv(driver.Drv);
                int idx = 0;
                double x, y, nx, ny;
                QORDrv_SDCGetXY(q->Road, q->sAct, &idx, &x, &y, &nx, &ny, 1);
                r.courseY = y;
            }
            if (r.change >= 0 && drivMan.Lat.Step == 1) {
                // linear from the car's offset at the change to 0 at the step's end
                const double x = (chg.Time - chg.RouteChg.xChange) / (2 - chg.RouteChg.xChange);
                const double want = LaneW * (1 - std::fmin(x, 1.0));
                r.worstOffset = std::fmax(r.worstOffset, std::fabs(DrivMan.LaneOffset - want));
            }
            if (chg.State == 2) break;
        }
        Seen = nullptr;
        return r;
    }
};

TEST_F(DriverRouteChangeTest, TheCourseChangesToTheNewRouteAtTheSyncTimeWithAndWithoutTheWorker)
{
    build();
    std::vector<tRun> runs;
    for (int multi : {0, 1}) {
        SCOPED_TRACE(multi ? "worker" : "inline");
        const tRun r = drive(multi);
        ASSERT_NE(driver.Drv, nullptr) << problems();
        EXPECT_EQ(qorDrv(driver.Drv)->Worker != nullptr, multi == 1);
        ASSERT_GE(r.request, 0);
        ASSERT_GE(r.change, 0) << problems();
        EXPECT_NE(r.genAtRequest, 0) << "the course is being planned from the step's start";
        EXPECT_EQ(r.routeOfDriverRoadEval, outer) << "the driver's road callbacks read the new route";
        // 200 ms at 1 ms a cycle after the request
        EXPECT_NEAR(r.change - r.request, 200, 1);
        EXPECT_EQ(DrivMan.Route.ObjId, outer);
        EXPECT_NEAR(DrivMan.Route.Length, 1000, 1e-6);
        EXPECT_EQ(r.notified, 1);
        EXPECT_EQ(r.notifiedRoute, outer);
        // the car at the inner lane's centre: on the outer route at its own x, 3.5 m to the left
        EXPECT_NEAR(r.notifiedPos[0], Vehicle.PoI.t[0], 2.0);
        EXPECT_NEAR(r.notifiedPos[1], LaneW, 1e-6);
        EXPECT_NEAR(r.courseY, -1.5 * LaneW, 0.05) << "the course runs along the outer lane";
        EXPECT_LT(r.worstOffset, 1e-9) << "the offset along its transition";
        EXPECT_NEAR(DrivMan.LaneOffset, 0, 0.01) << "at the end of the step";
        EXPECT_DOUBLE_EQ(driver.Drv->yOffset, DrivMan.LaneOffset) << "the driver steers to it";
        EXPECT_EQ(count("W2: Failed to change route in time."), 0) << problems();
        EXPECT_EQ(Log_nError.load(), 0) << problems();
        // waiting for the course takes no memory in the cycle (the worker's planning would count
        // here too: only without it)
        EXPECT_GT(r.nPending, 150);
        if (!multi && testAllocCountingWorks()) {
            EXPECT_EQ(r.pendingAllocs, 0);
        }
        runs.push_back(r);
        DrivMan_Delete();
    }
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[1].change - runs[1].request, runs[0].change - runs[0].request)
        << "the same cycle with the worker";
    // and the same course: the driver steers alike in every cycle
    ASSERT_EQ(runs[1].steer.size(), runs[0].steer.size());
    for (size_t i = 0; i < runs[0].steer.size(); i++)
        ASSERT_EQ(runs[1].steer[i], runs[0].steer[i]) << "cycle " << i;
}

// A course change already running in the library makes a second one impossible: warned, and the
// driver's road callbacks stay on the route it drives.
TEST_F(DriverRouteChangeTest, ASecondChangeWhileOneIsPlannedIsNotPossible)
{
    build();
    maneuver(0);
    ASSERT_EQ(start(), 0) << problems();
    ASSERT_NE(driver.Drv, nullptr) << problems();
    const double st[2] = {X0, LaneW};
    ASSERT_EQ(p_Driver_CourseChange_Init(outer, st, 1.0), 0);
    EXPECT_EQ(RoadEvalGetRouteObjId(driver.RoadEval), outer);
    EXPECT_EQ(RoadEvalGetRouteObjId(driver.RoadEvalLC), outer) << "the lane-change question follows";
    // the first course is planned on the outer route; a second request finds it running
    EXPECT_EQ(p_Driver_CourseChange_Init(inner, st, 1.0), 1);
    EXPECT_EQ(RoadEvalGetRouteObjId(driver.RoadEval), outer) << "left where the first one put it";
    EXPECT_EQ(RoadEvalGetRouteObjId(driver.RoadEvalXYZ), outer);
    // a route the road does not have cannot be bound: error, the handles back on their route
    EXPECT_EQ(p_Driver_CourseChange_Init(9999, st, 1.0), -1);
    EXPECT_EQ(count("E2: QORDriver Road Eval: failed to select route 9999"), 1) << problems();
    EXPECT_EQ(RoadEvalGetRouteObjId(driver.RoadEval), outer);
    EXPECT_EQ(RoadEvalGetRouteObjId(driver.RoadEvalLC), outer);
    DrivMan_Delete();
}

} // namespace
