// The adapter's answer to the driver's question whether the route leaves its lane ahead: on a
// straight road whose route crosses from one lane into another along a connector path, the
// lanes to cross and the lateral position from the lane the crossing starts from, by hand; the
// remembered crossing; the lane counted in the start's lane section when the crossing ends in a
// section whose lanes are numbered otherwise; and the set-up that installs the question.
#include "driver/maneuver/Driver.h"
#include "driver/qordrv/qordriver_Internal.h"
#include "vehicle/records/DriverRecords.h"
#include "road/eval/RoadEval.h"
#include "road/file/RoadFile.h"
#include "road/network/RoadConPath.h"

#include "tests/common/AllocCount_TestUtil.h"
#include "tests/common/TestRoad_TestUtil.h"
#include "tests/driver/maneuver/DrivMan_TestUtil.h"

#include <cstdlib>
#include <memory>
#include <vector>

#ifndef VTX_SOURCE_DIR
#define VTX_SOURCE_DIR "."
#endif

namespace {

class DriverRouteLaneChangeTest : public DriverRigFixture {
  protected:
    std::unique_ptr<tTestRoad> road = std::make_unique<tTestRoad>();
    int link = -1;
    std::vector<int> sections; // lane sections of the link, in s order

    // A straight 1 km link along x, one 3.5 m lane on the left, right lanes of the widths given.
    void straightLink(const std::vector<double> &right)
    {
        link = road->straight(0, 0, 0, 0, 1000, {3.5}, right);
        ASSERT_GE(link, 0);
        sections = {RoadGetLinkLSObjId(road->road, link, 0)};
    }
    // A further lane section from s0 on, right lanes from width w0 to w1 each (linear).
    void section(double s0, const std::vector<std::pair<double, double>> &right)
    {
        tRoadLaneSection ls{s0};
        const int id = RoadAddLaneSection(road->road, link, &ls);
        ASSERT_GE(id, 0);
        tRoadLane l{3.5, 3.5, RNI_Linear, 0, {0, 0, 0}, 0, nullptr};
        ASSERT_GE(RoadAddLane(road->road, id, ROAD_SIDE_LEFT, &l, -1), 0);
        for (const auto &w : right) {
            tRoadLane r{w.first, w.second, RNI_Linear, 0, {0, 0, 0}, 0, nullptr};
            ASSERT_GE(RoadAddLane(road->road, id, ROAD_SIDE_RIGHT, &r, -1), 0);
        }
        sections.push_back(id);
    }
    // The lane path of right lane i of lane section k.
    int lanePath(int k, int i)
    {
        int *lanes = nullptr;
        const int n = RoadGetLaneObjIds(road->road, sections[k], ROAD_SIDE_RIGHT, &lanes);
        const int p = i < n ? RoadLaneGetLanePathObjId(road->road, lanes[i]) : -1;
        free(lanes);
        return p;
    }
    // A connector path from s0 along path a to s1 along path b (both from the paths' starts).
    int crossing(int a, double s0, int b, double s1)
    {
        tRoadConPath c{s0, s1, 1, -1, -1, -1, -1, 0, 0, a, b, 0};
        return RoadAddConPath(road->road, link, &c);
    }
    // The road finished, the route of the paths bound to the driver's route handle.
    void bindRoute(const std::vector<int> &paths)
    {
        ASSERT_EQ(roadUpdate(road->road, 20), 0);
        const int route = road->routeOf(paths);
        ASSERT_GE(route, 0);
        ASSERT_EQ(road->finish(), 0);
        Env.Road = road->road;
        DrivMan.Route.ObjId = route;
        DrivMan.Route.Length = RoadRouteObjGetLength(road->road, route);
        driver.RoadEvalLC = RoadNewRoadEval(road->road, 1, 376, "QORDriver");
        ASSERT_NE(driver.RoadEvalLC, nullptr);
        ASSERT_EQ(RoadEvalSetRouteByObjId(driver.RoadEvalLC, route, 1), 0);
        driver.DetectLaneChange = 1;
        driver.LCLinkId = -1;
    }
    // The route handle given back, a new empty road.
    void fresh()
    {
        RoadDeleteRoadEval(driver.RoadEvalLC);
        driver.RoadEvalLC = nullptr;
        Env.Road = nullptr;
        road = std::make_unique<tTestRoad>();
    }
    void TearDown() override
    {
        RoadDeleteRoadEval(driver.RoadEvalLC);
        driver.RoadEvalLC = nullptr;
        DriverRigFixture::TearDown();
    }
    // The question at the point of the link (x, y), asked by a driver ds ahead of its front axle.
    int ask(double x, double y, double ds, double *offset)
    {
        const double pos[3] = {x, y, 0};
        *offset = 99;
        return driver_RoadRouteLaneChange(ds, pos, offset);
    }
};

// Vehicle 150 m along the route, its front axle 2 m ahead of its origin: the point 100 m + 1.1 x
// 2 m ahead is route s 250, half way along a crossing from 200 m to 300 m. A cubic lateral move
// with level ends is half way over at half its length, so the path lies half a crossing beside
// the lane it started from.
TEST_F(DriverRouteLaneChangeTest, LanesToCrossAndTheOffsetFromTheStartLane)
{
    struct tCase {
        const char *what;
        int from, to;      // right lanes (0 the one beside the centre line)
        double tFrom, tTo; // their centres [m]
    } cases[] = {
        {"one lane to the right", 0, 1, -1.75, -5.25},
        {"one lane to the left", 1, 0, -5.25, -1.75},
        {"two lanes to the right", 0, 2, -1.75, -8.75},
    };
    for (const tCase &c : cases) {
        SCOPED_TRACE(c.what);
        fresh();
        straightLink({3.5, 3.5, 3.5});
        ASSERT_EQ(roadUpdate(road->road, 20), 0);
        const int a = lanePath(0, c.from), b = lanePath(0, c.to);
        const int cp = crossing(a, 200, b, 300);
        ASSERT_GE(cp, 0);
        bindRoute({a, cp, b});
        Vehicle.sRoad = 150;
        Vehicle.Cfg.Wheel[0].pos[0] = 2;
        const double ds = 100 + 1.1 * 2;
        const double tMid = (c.tFrom + c.tTo) / 2;
        double off = 0;
        EXPECT_EQ(ask(250, tMid, ds, &off), c.to - c.from);
        EXPECT_NEAR(off, tMid - c.tFrom, 1e-6) << "on the path, half the crossing beside the start lane";
        EXPECT_EQ(driver.LCLinkId, cp);
        // half a metre left of the path there: the offset grows by that
        EXPECT_EQ(ask(250, tMid + 0.5, ds, &off), c.to - c.from);
        EXPECT_NEAR(off, tMid + 0.5 - c.tFrom, 1e-6);
        // on the lanes before and after the crossing no lane change, and the memory goes
        EXPECT_EQ(ask(120, c.tFrom, ds - 130, &off), 0);
        EXPECT_EQ(off, 0);
        EXPECT_EQ(driver.LCLinkId, -1);
        EXPECT_EQ(ask(400, c.tTo, ds + 150, &off), 0);
        EXPECT_EQ(driver.LCLinkId, -1);
    }
}

// Once it has found the crossing it answers from memory while the route stays on that path:
// the remembered lane count comes back (here one set by hand), the offset still from the point.
TEST_F(DriverRouteLaneChangeTest, SamePathAnswersFromMemory)
{
    straightLink({3.5, 3.5});
    ASSERT_EQ(roadUpdate(road->road, 20), 0);
    const int a = lanePath(0, 0), b = lanePath(0, 1);
    const int cp = crossing(a, 200, b, 300);
    bindRoute({a, cp, b});
    Vehicle.sRoad = 250;
    double off = 0;
    ASSERT_EQ(ask(250, -3.5, 0, &off), 1);
    driver.LCLaneDiff = 7;
    EXPECT_EQ(ask(250, -3.0, 0, &off), 7);
    EXPECT_NEAR(off, -1.25, 1e-6);
    // switched off: no answer, the memory cleared
    driver.DetectLaneChange = 0;
    EXPECT_EQ(ask(250, -3.5, 0, &off), 0);
    EXPECT_EQ(off, 0);
    EXPECT_EQ(driver.LCLinkId, -1);
    EXPECT_EQ(driver.LCLaneDiff, 0);
}

// Off the road the question has no answer: 0 and the memory cleared, never a failure.
TEST_F(DriverRouteLaneChangeTest, RoadErrorMeansNoLaneChange)
{
    straightLink({3.5, 3.5});
    ASSERT_EQ(roadUpdate(road->road, 20), 0);
    const int a = lanePath(0, 0), b = lanePath(0, 1);
    const int cp = crossing(a, 200, b, 300);
    bindRoute({a, cp, b});
    Vehicle.sRoad = 250;
    double off = 0;
    ASSERT_EQ(ask(250, -3.5, 0, &off), 1);
    EXPECT_EQ(ask(250, 500, 0, &off), 0);
    EXPECT_EQ(off, 0);
    EXPECT_EQ(driver.LCLinkId, -1);
}

} // namespace

namespace {

// Built on a route, the driver is handed the question only when the parameter asks for it.
TEST_F(DriverRouteLaneChangeTest, SetUpInstallsTheQuestionOnRequest)
{
    for (const char *v : {"0", "1"}) {
        SCOPED_TRACE(v);
        fresh();
        straightLink({3.5, 3.5});
        const int route = road->route(link, 1);
        ASSERT_EQ(road->finish(), 0);
        Env.Road = road->road;
        DrivMan.Route.ObjId = route;
        DrivMan.Start.Pos[0] = 10, DrivMan.Start.Pos[1] = -1.75;
        DrivMan.Start.sRoute = 10;
        resetTestRun();
        keys({{"Vehicle.DriverTemplate.FName", "TestRun"}, {"Driver.Course.DetectLaneChange", v}});
        ASSERT_EQ(p_Driver_New_PreMan(TR), 0);
        ASSERT_EQ(Driver_New(), 0) << problems();
        const tQORDrv *q = qorDrv(driver.Drv);
        ASSERT_NE(q->Road, nullptr);
        EXPECT_EQ(driver.DetectLaneChange, v[0] - '0');
        EXPECT_EQ(q->Road->DetectLC, v[0] == '1' ? &driver_RoadRouteLaneChange : nullptr);
        EXPECT_EQ(driver.LCLinkId, -1);
        // asked in the cycle while the worker may read the route: a handle of its own there
        EXPECT_NE(driver.RoadEvalLC, driver.RoadEval);
        EXPECT_EQ(RoadEvalGetRouteObjId(driver.RoadEvalLC), route);
        Driver_Delete();
        EXPECT_EQ(driver.RoadEvalLC, nullptr);
    }
}

} // namespace

namespace {

// A crossing from the first lane section (two right lanes) into the second one from 300 m on,
// which has a third right lane that widens from nothing, either beside the centre line (so that
// the lanes after it count one more there) or at the outside. The lanes to cross are counted in
// the first section's numbering: beside the centre line the new lane lies left of that
// section's lane 0, at -1; at the outside right of its lane 1, at 2.
TEST_F(DriverRouteLaneChangeTest, CrossingIntoAnotherLaneSectionCountsInTheFirst)
{
    struct tCase {
        const char *what;
        bool inside;  // the new lane beside the centre line, else at the outside
        int from, to; // right lanes, of the first and of the second section
        int lanes;    // to cross, by hand
    } cases[] = {
        {"into the new lane beside the centre line", true, 1, 0, -2},
        {"into the new lane at the outside", false, 0, 2, 2},
        {"along lanes that keep their place", false, 0, 1, 1},
    };
    for (const tCase &c : cases) {
        SCOPED_TRACE(c.what);
        fresh();
        straightLink({3.5, 3.5});
        if (c.inside) section(300, {{0, 3.5}, {3.5, 3.5}, {3.5, 3.5}});
        else section(300, {{3.5, 3.5}, {3.5, 3.5}, {0, 3.5}});
        ASSERT_EQ(roadUpdate(road->road, 20), 0);
        const int a = lanePath(0, c.from), b = lanePath(1, c.to);
        const int cp = crossing(a, 200, b, 100); // from 200 m to 400 m
        ASSERT_GE(cp, 0);
        bindRoute({a, cp, b});
        Vehicle.sRoad = 300;
        Vehicle.Cfg.Wheel[0].pos[0] = 0;
        // the point on the crossing's path at 300 m
        tRoadRouteEvalIn in{};
        in.s = 300;
        tRoadRouteEvalRes p;
        ASSERT_EQ(RoadRouteEval(driver.RoadEvalLC, "", 0, &in, &p), 0);
        double off = 0;
        EXPECT_EQ(ask(p.xyz[0], p.xyz[1], 0, &off), c.lanes);
        EXPECT_EQ(driver.LCLinkId, cp);
        // the offset from the start lane's centre, at the start lane's centre -1.75 - 3.5 from
        EXPECT_NEAR(off, p.xyz[1] - (-1.75 - 3.5 * c.from), 1e-6);
        // asked in the cycle: the search over the lanes allocates nothing
        driver.LCLinkId = -1;
        TestAllocs = 0;
        TestCountAllocs = true;
        const int again = ask(p.xyz[0], p.xyz[1], 0, &off);
        TestCountAllocs = false;
        EXPECT_EQ(again, c.lanes);
        EXPECT_EQ(TestAllocs.load(), 0);
    }
}

} // namespace

namespace {

// A user path drawn by the road's author across the lanes serves like a connector path: from
// the first right lane at 200 m to the third at 300 m, two lanes to cross; the offset from the
// first lane's centre.
TEST_F(DriverRouteLaneChangeTest, UserPathAcrossTheLanes)
{
    straightLink({3.5, 3.5, 3.5});
    ASSERT_EQ(roadUpdate(road->road, 20), 0);
    const tRoadUserPath up{1, -1, -1, -1, -1, 1};
    const int u = RoadAddUserPath(road->road, link, &up);
    ASSERT_GE(u, 0);
    const tRoadPathSTNode n0{200, -1.75, ROAD_UNSET_VALUE, RLR_Node0, link};
    const tRoadPathSTNode n1{300, -8.75, ROAD_UNSET_VALUE, RLR_Node0, link};
    ASSERT_GE(RoadAddPathSTNode(road->road, u, &n0), 0);
    ASSERT_GE(RoadAddPathSTNode(road->road, u, &n1), 0);
    bindRoute({lanePath(0, 0), u, lanePath(0, 2)});
    Vehicle.sRoad = 240;
    tRoadRouteEvalIn in{};
    in.s = 250;
    tRoadRouteEvalRes p;
    ASSERT_EQ(RoadRouteEval(driver.RoadEvalLC, "", 0, &in, &p), 0);
    ASSERT_LT(p.xyz[1], -1.75 - 1) << "well on the way over";
    double off = 0;
    EXPECT_EQ(ask(p.xyz[0], p.xyz[1], 10, &off), 2);
    EXPECT_EQ(driver.LCLinkId, u);
    EXPECT_NEAR(off, p.xyz[1] + 1.75, 1e-6);
}

} // namespace

namespace {

// The project's road Ring: its connector path on the first link (straight along x from (10, 0))
// leads from the second right lane (3.25 m wide beside a 3.5 m one: centre at -5.125 m) into the
// first (centre -1.75 m). A route that starts on the second lane and takes it into the ring
// route's lane crosses one lane to the left; the offset half way along is its y from -5.125 m.
TEST_F(DriverRouteLaneChangeTest, TheRingsConnectorIntoTheRingRoutesLane)
{
    ASSERT_EQ(RoadReadInfoFile(road->road, VTX_SOURCE_DIR "/examples/Project/Data/Road/Ring"), 0);
    tRoadConPath c{};
    ASSERT_EQ(RoadGetConPath(road->road, 427, &c), 0);
    ASSERT_EQ(c.startPathObjId, 41);
    ASSERT_EQ(c.endPathObjId, 33);
    // the ring route's lane paths after the first link's
    bindRoute({41, 427, 33, 93, 153, 213, 463});
    const tRoadPath *cp = RoadGetRoadPathByObjId(road->road, 427);
    ASSERT_NE(cp, nullptr);
    ASSERT_NEAR(cp->posStart[1], -5.125, 1e-6);
    ASSERT_NEAR(cp->posEnd[1], -1.75, 1e-6);
    const double xMid = (cp->posStart[0] + cp->posEnd[0]) / 2;
    tRoadRouteEvalIn in{};
    in.s = xMid - 10;
    tRoadRouteEvalRes p;
    ASSERT_EQ(RoadRouteEval(driver.RoadEvalLC, "", 0, &in, &p), 0);
    Vehicle.sRoad = 5;
    Vehicle.Cfg.Wheel[0].pos[0] = 0;
    double off = 0;
    EXPECT_EQ(ask(p.xyz[0], p.xyz[1], in.s - 5, &off), -1);
    EXPECT_NEAR(off, p.xyz[1] + 5.125, 1e-6);
    EXPECT_GT(off, 0) << "left of the lane it leaves";
    // on the ring route's lane behind the crossing: none
    EXPECT_EQ(ask(cp->posEnd[0] + 20, -1.75, 0, &off), 0);
}

} // namespace
