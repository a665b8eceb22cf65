// The route list over roads built through the road API: path entries, their route starts and
// reference lengths counted by hand, the link list, a closed loop and its first path, the
// position look-up by accumulated reference length, the country code, and the refusal of a
// route without length that leaves no list.
#include "driver/env/RouteUtils.h"

#include "core/rt/Log.h"
#include "vehicle/records/DriverRecords.h"
#include "road/network/RoadConPath.h"
#include "road/network/RoadDrvPath.h"
#include "road/network/RoadLanePath.h"
#include "road/network/RoadPath.h"
#include "road/network/RoadPathNode.h"
#include "road/network/RoadRoute.h"
#include "road/network/RoadUserPath.h"
#include "tests/common/LogCatch_TestUtil.h"
#include "tests/road/RoadNetFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>

namespace {

constexpr double Pi = 3.14159265358979323846;

class RouteListTest : public RoadNetTest {
  protected:
    tRoadInst *savedRoad = nullptr;
    int savedCountry = 0;
    void SetUp() override
    {
        RoadNetTest::SetUp();
        savedRoad = Env.Road;
        savedCountry = RouteList.Country;
        Env.Road = road;
        ASSERT_GE(LogInitSingleThread(LOG_BUFFER_NAME), 0);
        LogCatch::startCounted();
    }
    void TearDown() override
    {
        RU_DeleteRouteList();
        RouteList.Country = savedCountry;
        Env.Road = savedRoad;
        LogEmpty();
        LogCleanup();
        LogOutputHook = nullptr;
        RoadNetTest::TearDown();
    }
    int lanePath(int ls, int side, int i = 0)
    {
        int *lanes = nullptr;
        const int n = RoadGetLaneObjIds(road, ls, side, &lanes);
        const int id = i < n ? RoadLaneGetLanePathObjId(road, lanes[i]) : -1;
        free(lanes);
        return id;
    }
    int route(const std::vector<int> &paths, bool finish = true)
    {
        const int r = RoadAddRoute(road);
        const int dp = RoadRouteAddDrvPath(road, r);
        for (int p : paths) EXPECT_EQ(RoadAddPath2DrvPath(road, dp, p), 0) << lastMsg();
        if (finish) {
            EXPECT_EQ(RoadRouteFinish(road, r), 0) << lastMsg();
        }
        return r;
    }
};

// A 200 m link in two lane sections with a lane change from 30 m to 100 m: four paths whose
// route starts add up their used lengths.
TEST_F(RouteListTest, PathsLinksAndLengthsOfARoute)
{
    const int link = straightLink(200);
    const int ls1 = section(link, 0, {3.5}, {3.5, 3.5});
    const int ls2 = section(link, 120, {3.5}, {3.5, 3.5});
    ASSERT_EQ(roadUpdate(road, 20), 0) << lastMsg();
    const int a = lanePath(ls1, 1, 0), b = lanePath(ls1, 1, 1), c = lanePath(ls2, 1, 1);
    tRoadConPath lc{30, 20, 1, -1, -1, -1, -1, 0, 1, a, b, 0};
    const int cp = RoadAddConPath(road, link, &lc);
    ASSERT_GE(cp, 0);
    const int r = route({a, cp, b, c});
    RoadSetCountry(road, "FRA");
    ASSERT_EQ(RU_PrepareRouteList(), 0);
    EXPECT_EQ(RouteList.nRoutes, 1);
    EXPECT_EQ(RU_GetCountry(), 1);
    const tRU_RouteInfo *ri = RU_RouteInfoByObjID(r);
    ASSERT_NE(ri, nullptr);
    EXPECT_EQ(ri->RouteId, 0);
    EXPECT_EQ(ri->RouteObjId, r);
    EXPECT_EQ(ri->RouteKind, 1001);
    EXPECT_NEAR(RU_RouteInfo_Get_Length(ri), 200, 1e-9);
    EXPECT_EQ(RU_RouteInfo_Get_IsClosedPath(ri), 0);
    EXPECT_EQ(RU_RouteInfo_Get_ClosedPathStartIndex(ri), -1);
    ASSERT_EQ(RU_RouteInfo_Get_nPath(ri), 4);
    // a up to 30 m, the change 70 m long, b from 100 m to its end at 120, c 80 m.
    const int ids[4] = {a, cp, b, c};
    const double len[4] = {30, 70, 20, 80}, start[4] = {0, 30, 100, 120};
    for (int j = 0; j < 4; j++) {
        EXPECT_EQ(ri->Paths[j].PathObjId, ids[j]);
        EXPECT_EQ(ri->Paths[j].IsJunction, 0);
        EXPECT_NEAR(ri->Paths[j].Length, len[j], 1e-9) << j;
        EXPECT_NEAR(ri->Paths[j].LenRef, len[j], 1e-9) << j;
        EXPECT_NEAR(ri->Paths[j].Start, start[j], 1e-9) << j;
        EXPECT_EQ(RU_RouteInfo_Get_PathObjIdByIndex(ri, j), ids[j]);
    }
    EXPECT_EQ(RU_RouteInfo_Get_PathObjIdByIndex(ri, 4), -1);
    EXPECT_EQ(RU_RouteInfo_Get_PathObjIdByIndex(ri, -1), -1);
    ASSERT_EQ(ri->nLinks, 1);
    EXPECT_EQ(ri->Links[0].LinkObjId, link);
    EXPECT_EQ(ri->Links[0].Direction, 1);
    EXPECT_NEAR(ri->Links[0].sEnd, 200, 1e-9);
    EXPECT_EQ(ri->nJuncs, 0);
    // Coordinates by accumulated reference length: a boundary belongs to the later path, the
    // end to the last one, a negative s to the first.
    struct {
        double s;
        int id, index;
        double ds;
    } at[] = {{29.9, a, 0, 29.9}, {30, cp, 1, 0}, {150, c, 3, 30}, {200, c, 3, 80}, {-1, a, 0, -1}};
    for (const auto &p : at) {
        double ds = 1e9;
        int k = -9;
        EXPECT_EQ(RU_RouteInfo_Get_PathObjId(ri, p.s, &ds, &k), p.id) << p.s;
        EXPECT_EQ(k, p.index) << p.s;
        EXPECT_NEAR(ds, p.ds, 1e-9) << p.s;
    }
    EXPECT_EQ(RU_RouteInfo_Get_PathObjId(ri, 200.1, nullptr, nullptr), -1);
    tRU_GenericPathList gl;
    ASSERT_EQ(RU_RouteInfo_Get_GenericPathlist(ri, &gl), 0);
    EXPECT_EQ(gl.nPaths, 4);
    EXPECT_EQ(gl.PathObjId[3], c);
    EXPECT_EQ(RU_RouteInfo_Get_GenericPathlist(nullptr, &gl), -1);
    // Absent entries answer neutrally; a link id is no route.
    EXPECT_EQ(RU_RouteInfoByObjID(link), nullptr);
    EXPECT_EQ(RU_RouteInfo_Get_nPath(nullptr), 0);
    EXPECT_EQ(RU_RouteInfo_Get_Length(nullptr), 0);
    EXPECT_EQ(RU_RouteInfo_Get_PathObjId(nullptr, 0, nullptr, nullptr), -1);
    // Other countries.
    for (auto [code, want] : std::vector<std::pair<const char *, int>>{{"DEU", 0}, {"USA", 4}, {"AUT", -1}}) {
        RoadSetCountry(road, code);
        ASSERT_EQ(RU_PrepareRouteList(), 0);
        EXPECT_EQ(RU_GetCountry(), want) << code;
    }
    RU_DeleteRouteList();
    EXPECT_EQ(RU_RouteInfoByObjID(r), nullptr);
    EXPECT_EQ(RouteList.nRoutes, 0);
    EXPECT_EQ(RU_GetCountry(), -1); // the country stays
}

// Round a closed circle: the loop begins with the path whose route start is the loop's start.
TEST_F(RouteListTest, AClosedRouteKnowsWhereItsLoopBegins)
{
    const double R = 50;
    tRoadLink rec{{0, 0, 0}, {0, 0, 0}, 0, 0, 1.0, ROAD_SPEED_COUNTRY};
    const int link = RoadAddLink(road, &rec);
    tRoadSegment seg{};
    seg.kind = RST_TurnLeft;
    seg.p[0] = R, seg.p[1] = 360;
    ASSERT_GE(RoadAddSegment(road, link, &seg, -1), 0);
    const int ls = section(link, 0, {}, {3.5});
    ASSERT_EQ(roadUpdate(road, 20), 0);
    const auto user = [&](double s0, int ref0, double s1, int ref1) {
        tRoadUserPath up{1, -1, -1, -1, -1, 1};
        const int id = RoadAddUserPath(road, link, &up);
        tRoadPathSTNode p0{s0, -1.75, 0, ref0, link}, p1{s1, -1.75, 0, ref1, link};
        EXPECT_GE(RoadAddPathSTNode(road, id, &p0), 0);
        EXPECT_GE(RoadAddPathSTNode(road, id, &p1), 0);
        return id;
    };
    const int u1 = user(10, RLR_Node0, 0, RLR_Node1), u2 = user(0, RLR_Node0, 10, RLR_Node0);
    ASSERT_EQ(roadUpdate(road, 20), 0);
    const int p = lanePath(ls, 1);
    const int r = route({p, u1, u2});
    ASSERT_EQ(RU_PrepareRouteList(), 0);
    const tRU_RouteInfo *ri = RU_RouteInfoByObjID(r);
    ASSERT_NE(ri, nullptr);
    const double L = 2 * Pi * R;
    EXPECT_NEAR(ri->Length, L + 10, 1e-6);
    EXPECT_EQ(RU_RouteInfo_Get_IsClosedPath(ri), 1);
    EXPECT_EQ(RU_RouteInfo_Get_ClosedPathStartIndex(ri), 1);
    ASSERT_EQ(ri->nPaths, 3);
    EXPECT_NEAR(ri->Paths[1].Start, 10, 1e-6);
    EXPECT_NEAR(ri->Paths[2].Start, L, 1e-6);
}

// A route without length fails the whole list, also for the routes read before it; a road
// without routes leaves no list and keeps the country of the last road.
TEST_F(RouteListTest, ARouteWithoutLengthLeavesNoList)
{
    const int link = straightLink(100);
    const int ls = section(link, 0, {}, {3.5});
    ASSERT_EQ(roadUpdate(road, 20), 0);
    RoadSetCountry(road, "GBR");
    ASSERT_EQ(RU_PrepareRouteList(), 0); // no routes yet
    EXPECT_EQ(RouteList.Routes, nullptr);
    const int good = route({lanePath(ls, 1)});
    ASSERT_EQ(RU_PrepareRouteList(), 0);
    EXPECT_EQ(RU_GetCountry(), 2);
    const int empty = route({}, false);
    EXPECT_EQ(RU_PrepareRouteList(), -1);
    EXPECT_EQ(RU_RouteInfoByObjID(good), nullptr);
    EXPECT_EQ(RouteList.nRoutes, 0);
    const std::vector<std::string> errs = LogCatch::take(LogKind_Err, false);
    ASSERT_EQ(errs.size(), 1u);
    EXPECT_EQ(errs[0], "RouteUtils: failed to prepare route list due to route with objID=" +
                           std::to_string(empty) + " (rv=-4)");
}

} // namespace
