// Densities by road priority along the ego route, on the oval (four links meeting at Direct
// junctions) with densities and car ratios given on some of its lanes and on RingJunction (a
// Standard crossing on the route): a passage's lanes begin with what the lanes leading into them
// end with, where no lane of its own says otherwise; after the crossing with the defaults; a
// stretch's means are the values its lanes carry or their own.
#include "traffic/TrafficSmartGen_Internal.h"

#include "core/rt/Log.h"
#include "road/Road.h"
#include "road/core/RoadMemory.h"
#include "road/eval/RoadBuilder.h"
#include "road/file/RoadFile.h"
#include "road/network/RoadDrvPath.h"
#include "road/network/RoadJunction.h"
#include "road/network/RoadLink.h"
#include "road/network/RoadPath.h"
#include "road/network/RoadLanePath.h"
#include "road/network/RoadRoute.h"
#include "tests/common/LogCatch_TestUtil.h"
#include "tests/common/RoadOval_TestUtil.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <unistd.h>

namespace {

constexpr double RhoDef = 0.2, RatioDef = 0.8; // the defaults of the queries

// Sets the traffic density and car ratio of lane path `path` on the road.
void setDensity(tRoadInst *road, int path, double rho, double ratio)
{
    tRoadLanePath rec{};
    ASSERT_EQ(RoadGetLanePath(road, path, &rec), 0) << path;
    rec.trfDensity = rho;
    rec.trfCarRatio = ratio;
    ASSERT_EQ(RoadSetLanePath(road, path, &rec), 0) << path;
}

class SmartGenDensityTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        ASSERT_GE(LogInitSingleThread(LOG_BUFFER_NAME), 0);
        LogCatch::start();
    }
    void TearDown() override
    {
        Delete_RouteDensList(&list);
        Delete_TrafficSwarm_OLR(&olr);
        if (road != nullptr) RoadDelete(road);
        std::filesystem::remove(file);
        LogEmpty();
        LogCleanup();
        LogOutputHook = nullptr;
    }
    void load(const std::string &text)
    {
        std::ofstream(file) << text;
        road = RoadNew();
        ASSERT_EQ(RoadReadInfoFile(road, file.c_str()), 0);
    }
    // The item of link's passage, nullptr none.
    const tGenRouteDens *item(int link) const
    {
        for (int k = 0; k < list.n; k++)
            if (list.items[k].linkObjId == link) return &list.items[k];
        return nullptr;
    }
    // The item's density and car ratio of lane path `path`; a failure when it lacks the lane.
    static void expectLane(const tGenRouteDens *it, int path, double rho, double ratio)
    {
        ASSERT_NE(it, nullptr);
        for (int k = 0; k < SGLanes_Max && it->lanes[k] >= 0; k++)
            if (it->lanes[k] == path) {
                EXPECT_NEAR(it->rho[k], rho, 1e-12) << path;
                EXPECT_NEAR(it->ratioCar[k], ratio, 1e-12) << path;
                return;
            }
        ADD_FAILURE() << "lane path " << path << " not in the item of link " << it->linkObjId;
    }
    // The means over link's stretch s0 .. s1 (along the reference line) for lane paths a and b.
    void expectRange(int link, double s0, double s1, int a, int b, double rhoA, double ratioA, double rhoB,
                     double ratioB) const
    {
        const int lanes[2] = {a, b};
        double rho[2] = {-5, -5}, ratio[2] = {-5, -5};
        ASSERT_EQ(getDensityInRange(road, &list, link, 1, s0, s1, RhoDef, RatioDef, 2, lanes, rho, ratio), 0);
        EXPECT_NEAR(rho[0], rhoA, 1e-9) << a;
        EXPECT_NEAR(ratio[0], ratioA, 1e-9) << a;
        EXPECT_NEAR(rho[1], rhoB, 1e-9) << b;
        EXPECT_NEAR(ratio[1], ratioB, 1e-9) << b;
    }
    // One file per test and process: ctest runs this fixture's tests side by side.
    std::string file = (std::filesystem::path(::testing::TempDir()) /
                        ("sgdensity_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) +
                         "_" + std::to_string(::getpid()) + ".road"))
                           .string();
    tRoadInst *road = nullptr;
    tTrafficSwarmOLR olr{};
    tGenRouteDensList list{};
};

// On the oval (straights of 1000 m, half circles of 150 m) the range of an ego at route s 900,
// 1500 m ahead and 200 m behind, covers link 0 from 700, all of link 1 and link 2 up to 929 m.
// Given on the road: link 0's route lane 0.3 / 0.6, link 1's outer lane 0.45 / 0.5, link 2's
// route lane 0.05 / 0.9. Link 0's passage begins with the defaults; across the Direct junction
// link 1's route lane begins with what link 0's ends with (its own 0.3 / 0.6), its outer lane
// with the defaults its predecessor carried; link 2's route lane with the 0.3 / 0.6 carried on
// over link 1's route lane (which gives none), its outer lane with link 1's outer 0.45 / 0.5.
TEST_F(SmartGenDensityTest, ValuesAreCarriedAcrossDirectJunctionsWhereALaneGivesNoneOfItsOwn)
{
    load(ovalRoadFile(1000, 150, "density test"));
    setDensity(road, ovalRoutePath(0), 0.3, 0.6);
    setDensity(road, ovalOuterPath(1), 0.45, 0.5);
    setDensity(road, ovalRoutePath(2), 0.05, 0.9);
    ASSERT_EQ(RoadBuilderFinish(road), 0);
    ASSERT_NEAR(RoadPathGetTrfDensity(road, ovalRoutePath(0)), 0.3, 1e-12);
    const int sideAlong = RoadGetPathMode(road) == -1 ? 1 : 0;
    ASSERT_EQ(Traffic_OLR_Build(road, OvalRouteId, 900, 1500, 200, sideAlong, 1, &olr), 0)
        << ::testing::PrintToString(LogCatch::take(LogKind_Err, false));
    ASSERT_EQ(calc_DensityAlongRoute(road, &olr, ovalLinkId(0), RhoDef, RatioDef, &list), 0);
    ASSERT_EQ(list.n, 3);
    EXPECT_EQ(list.items[0].linkObjId, ovalLinkId(0));
    EXPECT_EQ(list.items[1].linkObjId, ovalLinkId(1));
    EXPECT_EQ(list.items[2].linkObjId, ovalLinkId(2));
    EXPECT_NEAR(list.items[0].s, 700, 1e-6);
    EXPECT_NEAR(list.items[1].s, 0, 1e-6);
    expectLane(item(ovalLinkId(0)), ovalRoutePath(0), RhoDef, RatioDef);
    expectLane(item(ovalLinkId(0)), ovalOuterPath(0), RhoDef, RatioDef);
    expectLane(item(ovalLinkId(1)), ovalRoutePath(1), 0.3, 0.6);
    expectLane(item(ovalLinkId(1)), ovalOuterPath(1), RhoDef, RatioDef);
    expectLane(item(ovalLinkId(2)), ovalRoutePath(2), 0.3, 0.6);
    expectLane(item(ovalLinkId(2)), ovalOuterPath(2), 0.45, 0.5);
    // The stretches' means: a lane's own value where it gives one, else the value carried.
    expectRange(ovalLinkId(0), 750, 950, ovalRoutePath(0), ovalOuterPath(0), 0.3, 0.6, RhoDef, RatioDef);
    expectRange(ovalLinkId(1), 50, 300, ovalRoutePath(1), ovalOuterPath(1), 0.3, 0.6, 0.45, 0.5);
    expectRange(ovalLinkId(2), 100, 600, ovalRoutePath(2), ovalOuterPath(2), 0.05, 0.9, 0.45, 0.5);
    // Begun at link 1, its passage takes the defaults and hands them on.
    ASSERT_EQ(calc_DensityAlongRoute(road, &olr, ovalLinkId(1), RhoDef, RatioDef, &list), 0);
    ASSERT_EQ(list.n, 2);
    expectLane(item(ovalLinkId(1)), ovalRoutePath(1), RhoDef, RatioDef);
    expectLane(item(ovalLinkId(2)), ovalRoutePath(2), RhoDef, RatioDef);
    expectLane(item(ovalLinkId(2)), ovalOuterPath(2), 0.45, 0.5);
    // Without an item for the link the defaults seed the stretch, the road's own values win.
    const tGenRouteDensList none{};
    expectRange(ovalLinkId(3), 50, 300, ovalRoutePath(3), ovalOuterPath(3), RhoDef, RatioDef, RhoDef, RatioDef);
    const int lanes[2] = {ovalRoutePath(2), ovalOuterPath(2)};
    double rho[2], ratio[2];
    ASSERT_EQ(getDensityInRange(road, &none, ovalLinkId(2), 1, 100, 600, RhoDef, RatioDef, 2, lanes, rho, ratio), 0);
    EXPECT_NEAR(rho[0], 0.05, 1e-9);
    EXPECT_NEAR(rho[1], RhoDef, 1e-9);
    // A query that fails leaves the defaults and says so.
    const int bad[1] = {ovalLinkId(2)};
    rho[0] = ratio[0] = -5;
    EXPECT_EQ(getDensityInRange(road, &list, ovalLinkId(2), 1, 100, 600, RhoDef, RatioDef, 1, bad, rho, ratio), -1);
    EXPECT_EQ(rho[0], RhoDef);
    EXPECT_EQ(ratio[0], RatioDef);
}

// RingJunction with a route from link 2 over the Direct junction onto link 3, across the
// Standard crossing onto link 0 and over the next Direct junction onto link 1 (paths 153, 213,
// the crossing's 463, 33, 93). Link 2's lane gives 0.35 / 0.55 and link 0's 0.1 / 0.7: link 3's
// lane begins with link 2's values, link 0's after the crossing with the defaults (the traffic
// of the crossing's arms mixes there), link 1's with link 0's own.
TEST_F(SmartGenDensityTest, AStandardJunctionBeginsThePassageAfterItWithTheDefaults)
{
    std::ifstream in(VTX_SOURCE_DIR "/examples/Project/Data/Road/RingJunction");
    load(std::string(std::istreambuf_iterator<char>(in), {}));
    ASSERT_NE(road, nullptr);
    const int across = RoadAddRoute(road);
    const int dp = RoadRouteAddDrvPath(road, across);
    for (int p : {153, 213, 463, 33, 93}) ASSERT_EQ(RoadAddPath2DrvPath(road, dp, p), 0) << p;
    ASSERT_EQ(RoadRouteObjSetName(road, across, "Across"), 0);
    ASSERT_EQ(RoadRouteFinish(road, across), 0);
    setDensity(road, 153, 0.35, 0.55);
    setDensity(road, 33, 0.1, 0.7);
    ASSERT_EQ(RoadBuilderFinish(road), 0);
    tRoadJunction j{};
    ASSERT_EQ(RoadGetJunction(road, 314, &j), 0); // Junction.0 of the file
    EXPECT_EQ(j.type, RJT_Simple) << "the crossing is a Standard junction";
    RoadFreeObjectContent(road, ROAD_OT_JUNCTION, &j);
    const int sideAlong = RoadGetPathMode(road) == -1 ? 1 : 0;
    ASSERT_EQ(Traffic_OLR_Build(road, across, 100, 1200, 50, sideAlong, 1, &olr), 0)
        << ::testing::PrintToString(LogCatch::take(LogKind_Err, false));
    ASSERT_EQ(calc_DensityAlongRoute(road, &olr, -1, RhoDef, RatioDef, &list), 0);
    ASSERT_EQ(list.n, 4);
    const int links[4] = {120, 180, 0, 60};
    for (int k = 0; k < 4; k++) EXPECT_EQ(list.items[k].linkObjId, links[k]) << k;
    expectLane(item(120), 153, RhoDef, RatioDef);
    expectLane(item(180), 213, 0.35, 0.55);
    expectLane(item(0), 33, RhoDef, RatioDef);
    expectLane(item(60), 93, 0.1, 0.7);
    // link 0's stretch takes its own values, link 3's those carried onto it
    const int lane[2][1] = {{33}, {213}};
    const int link[2] = {0, 180};
    const double want[2][2] = {{0.1, 0.7}, {0.35, 0.55}};
    for (int k = 0; k < 2; k++) {
        double rho = -5, ratio = -5;
        ASSERT_EQ(getDensityInRange(road, &list, link[k], 1, 20, 200, RhoDef, RatioDef, 1, lane[k], &rho, &ratio), 0);
        EXPECT_NEAR(rho, want[k][0], 1e-9) << link[k];
        EXPECT_NEAR(ratio, want[k][1], 1e-9) << link[k];
    }
}

} // namespace
