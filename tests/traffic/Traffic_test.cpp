// Tests of the traffic module's ego block on the example road's closed route "Ring": the ego's
// dynamic paths 200 m ahead of its route position (paths worked out from the route's path
// lengths), allocating nothing, the failure of that step, the route-change observer, the ego
// bound from the outer skin placed by the body frame (points and velocities by hand), and the
// end of the test run.
#include "traffic/Traffic.h"
#include "traffic/TrafficSmartGen.h"
#include "traffic/TrafficSmartGen_Internal.h"

#include "core/num/ObjectId.h"
#include "core/rt/InfoUtils.h"
#include "core/rt/Log.h"
#include "core/rt/SimCore.h"
#include "driver/env/RouteUtils.h"
#include "driver/env/RouteUtils_DynPath.h"
#include "driver/env/TrafficObj.h"
#include "vehicle/records/DriverRecords.h"
#include "road/Road.h"
#include "road/file/RoadFile.h"
#include "road/network/RoadRoute.h"
#include "vehicle/Vehicle.h"
#include "vehicle/records/CarModel.h"

#include "tests/common/AllocCount_TestUtil.h"
#include "tests/common/LogCatch_TestUtil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#ifndef VTX_SOURCE_DIR
#define VTX_SOURCE_DIR "."
#endif

namespace {

const char RingFile[] = VTX_SOURCE_DIR "/examples/Project/Data/Road/Ring";

class TrafficEgoTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        saved.road = Env.Road;
        saved.startRoute = Env.StartRouteObjId;
        saved.route = DrivMan.Route.ObjId;
        saved.state = SimCore.State;
        saved.reconfig = SimCore.VhclReconfig;
        std::memcpy(saved.skin, Vehicle.Cfg.OuterSkin, sizeof saved.skin);
        std::memcpy(saved.com, Vehicle.Cfg.Body.pos, sizeof saved.com);
        saved.fr1 = Vehicle.Fr1;
        saved.sRoad = Vehicle.sRoad;
        saved.v = Vehicle.v;

        ASSERT_GE(LogInitSingleThread(LOG_BUFFER_NAME), 0);
        LogCatch::startCounted();
        road = RoadNew();
        ASSERT_EQ(RoadReadInfoFile(road, RingFile), 0);
        Env.Road = road;
        ring = RoadRouteGetObjIdByName(road, "Ring");
        ASSERT_EQ(RU_PrepareRouteList(), 0);
        ri = RU_RouteInfoByObjID(ring);
        ASSERT_NE(ri, nullptr);
        ASSERT_EQ(ri->nPaths, 5); // four links, then the crossing
        Env.StartRouteObjId = DrivMan.Route.ObjId = ring;
        SimCore.State = SCState_StartWait;
        SimCore.VhclReconfig = 0;
        // 4.2 m x 1.8 m x 1.4 m, rear 0.7 m behind the Fr1 origin, centre of mass 1.3 m ahead.
        const double skin[6] = {-0.7, 0.9, 0, 3.5, -0.9, 1.4};
        std::memcpy(Vehicle.Cfg.OuterSkin, skin, sizeof skin);
        Vehicle.Cfg.Body.pos[0] = 1.3;
        Vehicle.Fr1 = {};
        for (int k = 0; k < 3; k++) Vehicle.Fr1.Tr2Fr0[k][k] = 1;
        Vehicle.sRoad = 0;
        Vehicle.v = 0;
        Traffic_Init();
    }
    void TearDown() override
    {
        Traffic_Delete();
        p_DM_RouteChangeObserver_Delete();
        RU_DeleteRouteList();
        RoadDelete(road);
        EXPECT_EQ(LogCatch::take(LogKind_Err, false), std::vector<std::string>{})
            << "unexpected errors";
        LogEmpty();
        LogCleanup();
        LogOutputHook = nullptr;

        Env.Road = saved.road;
        Env.StartRouteObjId = saved.startRoute;
        DrivMan.Route.ObjId = saved.route;
        SimCore.State = saved.state;
        SimCore.VhclReconfig = saved.reconfig;
        std::memcpy(Vehicle.Cfg.OuterSkin, saved.skin, sizeof saved.skin);
        std::memcpy(Vehicle.Cfg.Body.pos, saved.com, sizeof saved.com);
        Vehicle.Fr1 = saved.fr1;
        Vehicle.sRoad = saved.sRoad;
        Vehicle.v = saved.v;
    }

    // The route paths that hold some of [s, s + 200 m): what the window ahead must hold when
    // no junction cut lies in that stretch.
    std::vector<int> pathsAhead(double s) const
    {
        std::vector<int> ids;
        for (int k = 0; k < ri->nPaths; k++) {
            const tRU_RoutePath &p = ri->Paths[k];
            if (p.Start + p.Length > s && p.Start < s + 200) ids.push_back(p.PathObjId);
        }
        return ids;
    }
    std::vector<int> egoPaths() const
    {
        return {traffic.Ego.DynPathObjId, traffic.Ego.DynPathObjId + traffic.Ego.nDynPath};
    }

    tRoadInst *road = nullptr;
    int ring = -1;
    const tRU_RouteInfo *ri = nullptr;

  private:
    struct {
        tRoadInst *road;
        int startRoute, route, state, reconfig;
        double skin[6], com[3];
        tFrameMotion fr1;
        double sRoad, v;
    } saved{};
};

TEST_F(TrafficEgoTest, DynamicPathsAheadOfTheEgoWhileSimulating)
{
    ASSERT_EQ(Traffic_New(nullptr, road), 1) << "no traffic objects";
    ASSERT_NE(traffic.Ego.Route2DynPath, nullptr);

    // 50 m before the end of the first link: the rest of it and the links behind, all in one
    // stretch of links, far ahead of the junction.
    const tRU_RoutePath &p0 = ri->Paths[0];
    ASSERT_GT(ri->Paths[1].Length + ri->Paths[2].Length, 150.0);
    Vehicle.sRoad = p0.Start + p0.Length - 50;
    Vehicle.v = 10;

    // Not simulating (or no time step): nothing is evaluated.
    EXPECT_EQ(Traffic_Calc(0.001), 0);
    EXPECT_EQ(traffic.Ego.nDynPath, 0);
    SimCore.State = SCState_Simulate;
    EXPECT_EQ(Traffic_Calc(0), 0);
    EXPECT_EQ(traffic.Ego.nDynPath, 0);

    EXPECT_EQ(Traffic_Calc(0.001), 0);
    const std::vector<int> want = pathsAhead(Vehicle.sRoad);
    ASSERT_GE(want.size(), 2u);
    EXPECT_EQ(egoPaths(), want);
    EXPECT_EQ(want.front(), p0.PathObjId);

    // Moving on into the second link drops the first.
    const tRU_RoutePath &p1 = ri->Paths[1];
    Vehicle.sRoad = p1.Start + 10;
    EXPECT_EQ(Traffic_Calc(0.001), 0);
    EXPECT_EQ(egoPaths().front(), p1.PathObjId);

    // The cycle allocates nothing, the window moving path by path round the ring.
    if (testAllocCountingWorks()) {
        TestAllocs = 0;
        TestCountAllocs = true;
        for (int i = 0; i < 1000; i++) {
            Vehicle.sRoad = std::fmod(p0.Start + 0.5 * i, ri->Length);
            Traffic_Calc(0.001);
        }
        TestCountAllocs = false;
        EXPECT_EQ(TestAllocs, 0);
    }

    // Without a route of the maneuver layer the paths are left as they were.
    const std::vector<int> before = egoPaths();
    DrivMan.Route.ObjId = -1;
    Vehicle.sRoad = p0.Start + 1;
    EXPECT_EQ(Traffic_Calc(0.001), 0);
    EXPECT_EQ(egoPaths(), before);
}

TEST_F(TrafficEgoTest, FailedPathUpdateIsReported)
{
    // Started without a route, then the maneuver layer drives one the handle never heard of.
    Env.StartRouteObjId = -1;
    ASSERT_EQ(Traffic_New(nullptr, road), 1) << "no traffic objects";
    SimCore.State = SCState_Simulate;
    Vehicle.sRoad = 12.5;
    EXPECT_EQ(Traffic_Calc(0.001), -1);
    const std::string want = "Update of path list of ego vehicle failed; Route object Id: " +
                             std::to_string(ring) +
                             ", sRoad: 12.500000, preview distance: 200";
    EXPECT_EQ(LogCatch::take(LogKind_Err, false), std::vector<std::string>{want});

    // The route-change observer brings the handle onto the route.
    const double pos[2] = {12.5, 0};
    EXPECT_EQ(p_DM_RouteChangeObserver_Notify(ring, pos), 0);
    EXPECT_EQ(Traffic_Calc(0.001), 0);
    EXPECT_EQ(egoPaths(), pathsAhead(12.5));
}

TEST_F(TrafficEgoTest, RouteChangeObserverMovesTheHandle)
{
    ASSERT_EQ(Traffic_New(nullptr, road), 1) << "no traffic objects";
    const double pos[2] = {0, 0};
    EXPECT_EQ(p_DM_RouteChangeObserver_Notify(ring + 100000, pos), -1) << "unknown route";
    EXPECT_EQ(p_DM_RouteChangeObserver_Notify(ring, pos), 0);
    EXPECT_EQ(traffic.Ego.Route2DynPath->RouteObjId, ring);

    tRU_Route2DynPath *none = nullptr;
    EXPECT_EQ(Traffic_UpdateEgoRoute2DynPathHandle(&none, ring, pos), -1);
    EXPECT_EQ(Traffic_UpdateEgoRoute2DynPathHandle(nullptr, ring, pos), -1);
}

TEST_F(TrafficEgoTest, EgoBoundFromTheOuterSkinPlacedByTheBodyFrame)
{
    ASSERT_EQ(Traffic_New(nullptr, road), 1) << "no traffic objects";
    const tBound *b = traffic.Ego.Bound;
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(Bound_GetHandleByObjId(ObjId_VehicleBase), b);
    EXPECT_EQ(b->ObjId, ObjId_VehicleBase);
    EXPECT_EQ(b->nPoints, 4);
    EXPECT_NEAR(b->Length, 4.2, 1e-12);
    EXPECT_NEAR(b->Width, 1.8, 1e-12);
    EXPECT_NEAR(b->Height, 1.4, 1e-12);
    EXPECT_NEAR(b->RearOffset, -0.7, 1e-12);
    EXPECT_NEAR(b->Radius, std::sqrt(4.2 * 4.2 + 0.25 * (1.8 * 1.8 + 1.4 * 1.4)), 1e-12);
    EXPECT_NEAR(b->FrontDist, 3.5 - 1.3, 1e-12);
    EXPECT_NEAR(b->Fr12CoM, 1.3, 1e-12);

    // Heading west (x axis = Fr0 -x, y axis = Fr0 -y) at (100, 50, 0), 5 m/s, yawing at
    // 0.2 rad/s; placed in the last start cycle already.
    auto &f = Vehicle.Fr1;
    f = {};
    const double rot[3][3] = {{-1, 0, 0}, {0, -1, 0}, {0, 0, 1}};
    std::memcpy(f.Tr2Fr0, rot, sizeof rot);
    f.t_0[0] = 100;
    f.t_0[1] = 50;
    f.v_0[0] = -5;
    f.omega_0[2] = 0.2;
    Vehicle.v = 5;
    DrivMan.Route.ObjId = -1;
    SimCore.State = SCState_StartLastCycle;
    EXPECT_EQ(Traffic_Calc(0.001), 0);

    // Rear face 0.7 m behind the origin (x = 100.7), middle of the skin's height (z = 0.7).
    EXPECT_NEAR(b->RefPos[0], 100.7, 1e-12);
    EXPECT_NEAR(b->RefPos[1], 50, 1e-12);
    EXPECT_NEAR(b->RefPos[2], 0.7, 1e-12);
    // Rear right is on the +y side when heading west; the front lies at x = 100.7 - 4.2.
    const double pnt[4][2] = {{100.7, 50.9}, {100.7, 49.1}, {96.5, 49.1}, {96.5, 50.9}};
    for (int i = 0; i < 4; i++) {
        SCOPED_TRACE(i);
        EXPECT_NEAR(b->Pnt[i].Pos[0], pnt[i][0], 1e-12);
        EXPECT_NEAR(b->Pnt[i].Pos[1], pnt[i][1], 1e-12);
        // Rigid body: v_0 + omega x (point - Fr1 origin) = (-5 - 0.2 ry, 0.2 rx).
        const double rx = pnt[i][0] - 100, ry = pnt[i][1] - 50;
        EXPECT_NEAR(b->Pnt[i].Vel[0], -5 - 0.2 * ry, 1e-12);
        EXPECT_NEAR(b->Pnt[i].Vel[1], 0.2 * rx, 1e-12);
    }
    EXPECT_NEAR(b->RoadDir[0], -1, 1e-12);

    // While simulating the bound follows the frame.
    SimCore.State = SCState_Simulate;
    f.t_0[0] = 99.5;
    EXPECT_EQ(Traffic_Calc(0.001), 0);
    EXPECT_NEAR(b->RefPos[0], 100.2, 1e-12);

    // The end of the test run frees the block.
    Traffic_Delete();
    EXPECT_EQ(traffic.Ego.Bound, nullptr);
    EXPECT_EQ(traffic.Ego.Route2DynPath, nullptr);
    EXPECT_EQ(traffic.Ego.nDynPath, 0);
    EXPECT_EQ(Bound_GetHandleByObjId(ObjId_VehicleBase), nullptr);
}

TEST_F(TrafficEgoTest, EgoRecordMirrorsTheVehicleAtTheMiddleOfItsRearFace)
{
    ASSERT_EQ(Traffic_New(nullptr, road), 1) << "no traffic objects";
    int nEgo = 0;
    tTrafficObj *const *vl = Traffic_GetVehicleList(&nEgo, nullptr);
    ASSERT_EQ(nEgo, 1);
    const tTrafficObj &e = *vl[0];
    EXPECT_STREQ(e.Name, "Ego");
    EXPECT_EQ(e.TrfId, -1);
    EXPECT_EQ(e.ObjId, ObjId_VehicleBase);
    EXPECT_EQ(e.AnimCatId, -1);
    EXPECT_NEAR(e.Length, 4.2, 1e-12);

    // Heading west at (100, 50, 0), 5 m/s, yawing at 0.2 rad/s: the reference point lies 0.7 m
    // behind the origin and 0.7 m up, d = (0.7, 0, 0.7) in Fr0.
    auto &f = Vehicle.Fr1;
    f = {};
    const double rot[3][3] = {{-1, 0, 0}, {0, -1, 0}, {0, 0, 1}};
    std::memcpy(f.Tr2Fr0, rot, sizeof rot);
    f.t_0[0] = 100;
    f.t_0[1] = 50;
    f.v_0[0] = -5;
    f.omega_0[2] = 0.2;
    f.r_zyx[2] = M_PI;
    Vehicle.v = 5;
    Vehicle.sRoad = 321;
    DrivMan.Route.ObjId = -1;
    SimCore.State = SCState_Simulate;
    ASSERT_EQ(Traffic_Calc(0.001), 0);
    EXPECT_NEAR(e.t_0[0], 100.7, 1e-12);
    EXPECT_NEAR(e.t_0[1], 50, 1e-12);
    EXPECT_NEAR(e.t_0[2], 0.7, 1e-12);
    // v = v0 + w x d = (-5, 0.14, 0); a = w x (w x d) = (-0.028, 0, 0); in the body frame the
    // signs of x and y turn.
    const double v0[3] = {-5, 0.14, 0}, a0[3] = {-0.028, 0, 0};
    for (int k = 0; k < 3; k++) {
        SCOPED_TRACE(k);
        EXPECT_NEAR(e.v_0[k], v0[k], 1e-12);
        EXPECT_NEAR(e.a_0[k], a0[k], 1e-12);
        EXPECT_NEAR(e.v_1[k], k < 2 ? -v0[k] : v0[k], 1e-12);
        EXPECT_NEAR(e.a_1[k], k < 2 ? -a0[k] : a0[k], 1e-12);
    }
    EXPECT_NEAR(e.omega_0[2], 0.2, 1e-12);
    EXPECT_NEAR(e.r_zyx[2], M_PI, 1e-12);
    EXPECT_EQ(e.LongVel, 5);
    EXPECT_EQ(e.sRoad, 321);
    EXPECT_EQ(Traffic_GetVehicle_ByObjId(ObjId_VehicleBase), &e);
}

TEST_F(TrafficEgoTest, ReconfiguredVehicleKeepsTheBlock)
{
    ASSERT_EQ(Traffic_New(nullptr, road), 1) << "no traffic objects";
    const tBound *b = traffic.Ego.Bound;
    const tRU_Route2DynPath *h = traffic.Ego.Route2DynPath;
    SimCore.VhclReconfig = 1;
    EXPECT_EQ(Traffic_New(nullptr, road), 0);
    EXPECT_EQ(traffic.Ego.Bound, b);
    EXPECT_EQ(traffic.Ego.Route2DynPath, h);
}

} // namespace

// A test run that switches the smart traffic generator on without its keys fails the start with
// the generator's messages; one that leaves it off starts and has no generator, one with the
// user sinks alone starts with them but without an active generator (sinks make no objects).
TEST_F(TrafficEgoTest, SmartGeneratorSwitchedOnFailsTheStart)
{
    const std::vector<std::pair<const char *, std::vector<std::string>>> cases = {
        {"Traffic.SmartGen.Mode = 0 1 0\n",
         {"No entry 'Traffic.SmartGen.CovRange.nObjsMax', file '(memory block)'",
          "Smart Traffic Generator: Maximum number of objects in covering range must be greater than zero",
          "Smart Traffic Generator initialization failed"}},
        {"Traffic.SmartGen.Mode = 1 0 0\nTraffic.SmartGen.CovRange.nObjsMax = 5\nTraffic.SmartGen.nObjsMax = 0\n",
         {"Smart Traffic Generator: Maximum number of internal traffic objects must be greater than zero",
          "Smart Traffic Generator initialization failed"}},
    };
    for (const auto &[mode, errors] : cases) {
        tInfo *run = InfoNew();
        InfoReadMem(nullptr, run, mode, static_cast<int>(std::strlen(mode)));
        EXPECT_EQ(Traffic_New(run, road), -1) << mode;
        EXPECT_EQ(LogCatch::take(LogKind_Err, false), errors) << mode;
        EXPECT_EQ(Traffic_SmartGen_Get(), nullptr) << "nothing left behind";
        EXPECT_EQ(traffic.SmartGen, nullptr);
        InfoDelete(run);
    }
    const char *off = "Traffic.SmartGen.Mode = 0 0 0\n";
    tInfo *run = InfoNew();
    InfoReadMem(nullptr, run, off, static_cast<int>(std::strlen(off)));
    EXPECT_EQ(Traffic_New(run, road), 1) << "no objects, generator off";
    EXPECT_EQ(TrfSmartGen_Active(Traffic_SmartGen_Get()), 0);
    EXPECT_DOUBLE_EQ(Traffic_SmartGen_TrfSwarm_GetDensity(), -1);
    InfoDelete(run);
    const char *sinks = "Traffic.SmartGen.Mode:\n\t0\n\t0\n\t1\nTraffic.SmartGen.Sink.ConsiderManObjs = 0\n"
                        "Traffic.SmartGen.nSinks = 0\n";
    run = InfoNew();
    InfoReadMem(nullptr, run, sinks, static_cast<int>(std::strlen(sinks)));
    EXPECT_EQ(Traffic_New(run, road), 1);
    EXPECT_EQ(LogCatch::take(LogKind_Err, false), std::vector<std::string>{});
    ASSERT_NE(Traffic_SmartGen_Get(), nullptr);
    EXPECT_EQ(Traffic_SmartGen_Get()->sinksOn, 1);
    EXPECT_EQ(TrfSmartGen_Active(Traffic_SmartGen_Get()), 0);
    Traffic_Delete();
    InfoDelete(run);
}
