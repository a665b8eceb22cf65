// The ego vehicle's start on roads built through the road API: the start cases of a route
// start (corrections and refusals with their messages), starts on a link, a lane, a path and at
// a global point with and without a route, poses on an arc against the circle by hand, the
// routing that follows a lane into a path list and a new route, trailers behind the hitch, the
// geometry read from the vehicle file, the frame angles, and the handle's once-only results.
#include "driver/startpos/StartPosition.h"

#include "driver/startpos/PositionUtils.h"
#include "driver/startpos/StartPosition_Traffic.h"
#include "tests/common/AllocCount_TestUtil.h"
#include "tests/driver/startpos/StartPosMsgs_TestUtil.h"

#include "core/rt/InfoUtils.h"
#include "infofile/Info.h"
#include "road/eval/RoadBuilder.h"
#include "road/network/RoadCustomPath.h"
#include "road/geometry/RoadSegment.h"
#include "road/network/RoadSupportPoint1D.h"
#include "road/geometry/RoadSupportPoint2D.h"
#include "road/network/RoadDrvPath.h"
#include "road/eval/RoadEval.h"
#include "road/network/RoadNode1D.h"
#include "road/network/RoadZProfile.h"
#include "road/network/RoadLanePath.h"
#include "road/network/RoadPath.h"
#include "road/network/RoadRoute.h"
#include "road/network/RoadUserPath.h"
#include "road/network/RoadPathNode.h"
#include "tests/common/TestRoad_TestUtil.h"
#include "tests/road/RoadJunctionFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr double Pi = 3.14159265358979323846;
constexpr double Deg = 0.017453292; // the start keys' degrees, as the test-run files mean them


// A road with
// - link A: 200 m along x from the origin, one 3.5 m lane each side, route RA on its right lane;
// - link B: 2.9 m at y = 50, route RB on its right lane;
// - link C: 110 m at y = 100 in eleven lane sections of 10 m, so that its right lane is a chain
//   of eleven lane paths, with route RC along them;
// - a crossing of four 50 m links at (1000, 0) with a simple junction of 10 m radius.
// The vehicle: wheel base 2.8 m on the ground plane, centre of mass 1.5 m ahead of Fr1.
class StartPosTest : public RoadJuncTest {
  protected:
    int A = -1, B = -1, C = -1, RA = -1, RB = -1, RC = -1, laneA = -1, lpA = -1, junc = -1;
    std::vector<int> chainC;
    tInfo *tr = nullptr, *veh = nullptr, *trl = nullptr;
    tStartPosEval *h = nullptr;

    int rightLanePath(int linkId, int section = 0, int *lane = nullptr)
    {
        int *ids = nullptr;
        RoadGetLaneSectionObjIds(road, linkId, &ids);
        const int ls = ids ? ids[section] : -1;
        free(ids);
        int *lanes = nullptr;
        const int n = RoadGetLaneObjIds(road, ls, 1, &lanes);
        const int id = n > 0 ? RoadLaneGetLanePathObjId(road, lanes[0]) : -1;
        if (lane) *lane = n > 0 ? lanes[0] : -1;
        free(lanes);
        return id;
    }
    int route(std::vector<int> paths)
    {
        const int r = RoadAddRoute(road);
        const int dp = RoadRouteAddDrvPath(road, r);
        for (int p : paths) EXPECT_EQ(RoadAddPath2DrvPath(road, dp, p), 0) << lastMsg();
        EXPECT_EQ(RoadRouteFinish(road, r), 0) << lastMsg();
        EXPECT_GE(RoadBuilderFinish(road), 0) << lastMsg(); // the evaluation asks finished roads only
        return r;
    }
    void SetUp() override
    {
        RoadJuncTest::SetUp();
        Errs.clear(), Warns.clear(), Infos.clear();
        A = link(0, 0, 200, 0);
        B = link(0, 50, 2.9, 50);
        C = link(0, 100, 110, 100);
        for (int k = 1; k < 11; k++) section(C, 10 * k, {3.5}, {3.5});
        const int W = link(940, 0, 990, 0), E = link(1010, 0, 1060, 0);
        const int S = link(1000, -60, 1000, -10), N = link(1000, 10, 1000, 60);
        junc = junction(RJT_Simple, 1000, 0);
        const int aW = arm(junc), aE = arm(junc), aS = arm(junc), aN = arm(junc);
        connect(aW, W, 1), connect(aE, E, 0), connect(aS, S, 1), connect(aN, N, 0);
        ASSERT_EQ(update(), 0) << lastMsg();
        lpA = rightLanePath(A, 0, &laneA);
        for (int k = 0; k < 11; k++) chainC.push_back(rightLanePath(C, k));
        RA = route({lpA});
        RB = route({rightLanePath(B)});
        RC = route(chainC);

        veh = InfoNew();
        setEgoGeometry(veh);
        InfoSetStr(veh, "Hitch.pos", "-0.5 0 0.4");
        tr = InfoNew();
        h = StartPos_NewStartPosEval();
        ASSERT_NE(h, nullptr);
        StartPos_Set_LogErrF(h, logErr);
        StartPos_Set_LogWarnF(h, logWarn);
        StartPos_Set_LogF(h, logInfo);
        StartPos_Set_Inf(h, tr);
        StartPos_Set_InfVeh(h, veh);
        StartPos_Set_Road(h, road);
    }
    void TearDown() override
    {
        StartPos_DeleteStartPosEval(h);
        InfoDelete(tr);
        InfoDelete(veh);
        InfoDelete(trl);
        RoadJuncTest::TearDown();
    }
    // Test-run keys; "%A" and the like stand for the ids of the fixture.
    void keys(const std::vector<std::pair<std::string, std::string>> &kv)
    {
        for (auto [k, v] : kv) {
            for (auto [name, id] : std::vector<std::pair<std::string, int>>{
                     {"%RA", RA}, {"%RB", RB}, {"%RC", RC}, {"%A", A}, {"%lpA", lpA}, {"%laneA", laneA},
                     {"%C0", chainC[0]}}) {
                for (size_t p; (p = v.find(name)) != std::string::npos;) v.replace(p, name.size(), std::to_string(id));
            }
            InfoSetStr(tr, k.c_str(), v.c_str());
        }
        StartPos_Set_Inf(h, tr);
    }
    // The ego start itself, with its own codes.
    int ego(int egoMode = 1)
    {
        int random = 0;
        return ego_VehicleStartPos(h, &random, egoMode, "", "");
    }
    int calc(int egoMode = 1)
    {
        tStartPosResult res;
        int random = 0;
        return StartPos_EgoVehicle_Calc(h, &res, &random, "", "", egoMode);
    }
    const tStartPosVhclRes &R() const { return h->VhclRes; }
    // A semitrailer on the vehicle's hitch, its hitch 6 m ahead of its rear coupling, the
    // vehicle 100 m along route RA.
    void semiTrailer()
    {
        trl = InfoNew();
        InfoSetStr(trl, "RefPointInputSystem", "0 0 0");
        InfoSetStr(trl, "Body.pos", "3 0 1");
        InfoSetStr(trl, "Hitch.pos", "6 0 0.5");
        InfoSetStr(trl, "Hitch2.pos", "0 0 0.4");
        InfoSetStr(trl, "Wheel.fl.pos", "1 0.9 0.4");
        InfoSetStr(trl, "Wheel.fr.pos", "1 -0.9 0.4");
        keys({{"Trailer", "Semi"}, {"Vehicle.StartPos.Type", "Route"}, {"Vehicle.StartPos.ObjId", "%RA"},
              {"Vehicle.StartPos", "100 0"}, {"Vehicle.Routing.Type", "Route"}, {"Vehicle.Routing.ObjId", "%RA"}});
        StartPos_Set_InfTrX(h, trl, 0);
    }
};

// The cases of a start on a route: what is corrected, what is refused and what the lane offset
// of the start maneuver does, each with its message. Route RA follows the right lane, whose
// centre lies at y = -1.75: route t counts from there, so t = 0 stands in the lane.
TEST_F(StartPosTest, RouteStartCases)
{
    struct Case {
        const char *what;
        std::vector<std::pair<std::string, std::string>> kv;
        int rv;
        const char *msg; // in the errors or warnings, "" none
        double startS, posX, posY, startT = 0;
    } cases[] = {
        {"start before the route", {{"Vehicle.StartPos", "-2 0"}}, 0,
         "Vehicle StartPos: Corrected from -2.000m to 0.000m", 0, 0, -1.75},
        {"4 mm before the end", {{"Vehicle.StartPos", "199.996 0"}}, -1,
         "Vehicle StartPos: No route at s=199.996m (max. 200.00m)", 0, 0, 0},
        {"6 mm before the end", {{"Vehicle.StartPos", "199.994 0"}}, 0, "", 199.994, 199.994, -1.75},
        {"half a metre left of the lane centre", {{"Vehicle.StartPos", "30 0.5"}}, 0, "", 30, 30, -1.25, 0.5},
        {"a 2.9 m route", {{"Vehicle.StartPos.ObjId", "%RB"}, {"Vehicle.Routing.ObjId", "%RB"}}, -1,
         "is too short (2.900m)", 0, 0, 0},
        {"centre of mass on a route start", {{"Vehicle.StartPos.RefPnt", "CoM"}}, -1,
         "Vehicle StartPos: Reference point types CoM and RearAxle not available", 0, 0, 0},
        {"lane offset 1.5", {{"Vehicle.StartPos", "50 0"}, {"DrivMan.Man.Start.LaneOffset", "1.5"}}, 0,
         "", 50, 50, -1.75 + 1.5},
        {"start and routing route differ", {{"Vehicle.Routing.ObjId", "%RB"}}, -1,
         "have to be the same (type 'Route')", 0, 0, 0},
        {"no routing type", {{"Vehicle.Routing.Type", ""}}, -1, "Vehicle StartPos: Unknown routing type ''", 0, 0, 0},
        {"a route start with lane routing", {{"Vehicle.Routing.Type", "Lane"}}, -1,
         "Type 'Route' works only with routing type 'Route'", 0, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Errs.clear(), Warns.clear();
        InfoDelete(tr);
        tr = InfoNew();
        keys({{"Vehicle.StartPos.Type", "Route"}, {"Vehicle.StartPos.ObjId", "%RA"},
              {"Vehicle.StartPos", "10 0"}, {"Vehicle.Routing.Type", "Route"},
              {"Vehicle.Routing.ObjId", "%RA"}});
        keys(c.kv);
        EXPECT_EQ(calc(), c.rv) << all(Errs);
        if (*c.msg) {
            EXPECT_TRUE(has(Errs, c.msg) || has(Warns, c.msg)) << all(Errs) << all(Warns);
        }
        if (c.rv != 0) continue;
        EXPECT_NEAR(R().StartS, c.startS, 1e-9);
        EXPECT_NEAR(R().StartT, c.startT, 1e-9);
        EXPECT_NEAR(R().Pos[0], c.posX, 1e-6);
        EXPECT_NEAR(R().Pos[1], c.posY, 1e-6);
        EXPECT_NEAR(R().Pos[2], 0, 1e-9);
        EXPECT_EQ(R().Routing.RouteObjId, RA);
        EXPECT_EQ(R().Routing.Kind, 0);
        EXPECT_EQ(R().Routing.PathObjId[0], lpA);
        EXPECT_NEAR(R().RouteLength, 200, 1e-9);
        EXPECT_EQ(R().LinkObjId, -1);
    }
}

// A route on a left arc of radius 100 m along its right lane: Fr1 at route t = 0 on the lane
// centre's circle of radius 101.75 m at the angle s/R, the vehicle's yaw that of the road half a wheel base ahead, roll and pitch 0.
TEST_F(StartPosTest, RouteStartOnAnArcLiesOnTheLaneCircle)
{
    const double Rad = 100, theta = 60;
    tRoadLink rec{{0, -500, 0}, {0, 0, 0}, 0, 0, 1.0, ROAD_SPEED_COUNTRY};
    const int arc = RoadAddLink(road, &rec);
    tRoadSegment seg{};
    seg.kind = RST_TurnLeft;
    seg.p[0] = Rad, seg.p[1] = theta;
    ASSERT_GE(RoadAddSegment(road, arc, &seg, -1), 0);
    section(arc, 0, {3.5}, {3.5});
    ASSERT_EQ(update(), 0) << lastMsg();
    const int r = route({rightLanePath(arc)});
    for (double s : {0.0, 20.0, 55.5, 90.0}) {
        SCOPED_TRACE(s);
        keys({{"Vehicle.StartPos.Type", "Route"}, {"Vehicle.StartPos.ObjId", std::to_string(r)},
              {"Vehicle.StartPos", std::to_string(s) + " 0"}, {"Vehicle.Routing.Type", "Route"},
              {"Vehicle.Routing.ObjId", std::to_string(r)}});
        ASSERT_EQ(calc(), 0) << all(Errs);
        const double phi = s / Rad, rl = Rad + 1.75; // the lane centre, outside the left turn
        EXPECT_NEAR(R().Pos[0], rl * std::sin(phi), 1e-3);
        EXPECT_NEAR(R().Pos[1], -500 + Rad - rl * std::cos(phi), 1e-3);
        EXPECT_NEAR(R().Rot[2], (s + 1.4) / Rad, 1e-4);
        EXPECT_NEAR(R().Rot[0], 0, 1e-9);
        EXPECT_NEAR(R().Rot[1], 0, 1e-9);
        // Without a trailer the hitch is not read and lies in Fr1.
        for (int i = 0; i < 3; i++) EXPECT_NEAR(R().HitchPos[i], R().Pos[i], 1e-12);
    }
}

// A left arc of radius 100 m over 60 deg, rising 4 % along s with a cross slope of 3 % (rise to
// the left), its surface P(s, t) = C + (R - t)(sin p, -cos p) + (0, 0, 2 + 0.04 s + 0.03 t) with
// p = s / R. The start stands on the surface the tires find (the point query at Fr1 gives the
// start's height and normal), the start frame's normal is that of the closed form, and the
// vehicle's z axis is the normal half a wheel base ahead. Near the open route's end the
// look-ahead stops at the end instead of running on beyond the road.
TEST_F(StartPosTest, StartOnASlopedCamberedArcStandsOnTheEvaluatedSurface)
{
    // On the reference line (t = 0), where the line's grade is the surface's own along s: route t
    // counts from the right lane's centre, 1.75 m to the right of it.
    const double Rad = 100, g = 0.04, c = 0.03, len = Rad * Pi / 3, tl = 0, tRoute = tl + 1.75;
    tRoadLink rec{{0, -500, 2}, {0, 0, 0}, 0, 0, 1.0, ROAD_SPEED_COUNTRY};
    const int arc = RoadAddLink(road, &rec);
    tRoadSegment seg{};
    seg.kind = RST_TurnLeft;
    seg.p[0] = Rad, seg.p[1] = 60;
    ASSERT_GE(RoadAddSegment(road, arc, &seg, -1), 0);
    section(arc, 0, {3.5}, {3.5});
    setProfile(arc, ROAD_OT_ELEVATION, {lin(0, 2, RLR_Node0), lin(0, 2 + g * len, RLR_Node1)});
    tRoadNode1D cs{0, c, ROAD_UNSET_VALUE, 0, 0, RLR_Node0, RNI_Constant};
    ASSERT_GE(RoadAddNode1D(road, RoadGetZProfileObjId(road, arc, ROAD_OT_SLOPE), &cs), 0);
    ASSERT_EQ(update(), 0) << lastMsg();
    const int r = route({rightLanePath(arc)});
    auto point = [&](double s, double t, double p[3]) {
        const double a = s / Rad;
        p[0] = (Rad - t) * std::sin(a), p[1] = -500 + Rad - (Rad - t) * std::cos(a), p[2] = 2 + g * s + c * t;
    };
    auto normal = [&](double s, double t, double n[3]) {
        // dP/ds x dP/dt with dP/ds = (k cos p, k sin p, g), k = (R - t) / R, dP/dt = (-sin p, cos p, c).
        const double a = s / Rad, k = (Rad - t) / Rad;
        n[0] = k * c * std::sin(a) - g * std::cos(a), n[1] = -g * std::sin(a) - k * c * std::cos(a), n[2] = k;
        const double m = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
        for (int i = 0; i < 3; i++) n[i] /= m;
    };
    tRoadEvalHdl tire = RoadNewRoadEval(road, 0, ROAD_EVAL_NORMAL, nullptr);
    for (double s : {20.0, 55.5, len - 0.5}) {
        SCOPED_TRACE(s);
        keys({{"Vehicle.StartPos.Type", "Route"}, {"Vehicle.StartPos.ObjId", std::to_string(r)},
              {"Vehicle.StartPos", std::to_string(s) + " " + std::to_string(tRoute)}, {"Vehicle.Routing.Type", "Route"},
              {"Vehicle.Routing.ObjId", std::to_string(r)}});
        ASSERT_EQ(calc(), 0) << all(Errs);
        double p[3], n[3], q[3], ex[3], ey[3], ez[3];
        point(R().StartS, tl, p);
        for (int i = 0; i < 3; i++) EXPECT_NEAR(R().Pos[i], p[i], 1e-3) << i;
        // What a tire finds under Fr1: the start's height and the start frame's normal.
        const tRoadGeoEvalIn in{R().Pos[0], R().Pos[1], R().Pos[2], 0, 0};
        tRoadGeoEvalRes ground;
        ASSERT_EQ(RoadGeoEval(tire, nullptr, &in, &ground), 0);
        EXPECT_NEAR(ground.xyz[2], R().Pos[2], 1e-9);
        ASSERT_EQ(ego_GetStartPos(road, 0, 0, q, ex, ey, ez, &h->VhclRes, logErr, 0, nullptr, 0), 0);
        normal(R().StartS, tl, n);
        for (int i = 0; i < 3; i++) {
            EXPECT_NEAR(q[i], R().Pos[i], 1e-12);
            EXPECT_NEAR(ez[i], ground.nuv[i], 1e-9) << i;
            EXPECT_NEAR(ez[i], n[i], 1e-5) << i;
        }
        // The vehicle's z axis: the normal half a wheel base ahead, bounded by the route's end.
        normal(std::min(R().StartS + 1.4, len), tl, n);
        for (int i = 0; i < 3; i++) EXPECT_NEAR(R().RotMat[3 * i + 2], n[i], 1e-5) << i;
        EXPECT_NEAR(R().Rot[2], std::min(R().StartS + 1.4, len) / Rad, 1e-4);
    }
    RoadDeleteRoadEval(tire);
    // The route frame 0.9 m beyond the end: the end's frame when the look-ahead may reach that
    // far, none when it may not.
    tStartPosFrame f, e;
    ASSERT_EQ(startPos_RouteFrame(road, r, 0, len + 0.9, tl, &f, 1.4), 0);
    ASSERT_EQ(startPos_RouteFrame(road, r, 0, len, tl, &e), 0);
    double p[3];
    point(len, tl, p);
    for (int i = 0; i < 3; i++) {
        EXPECT_NEAR(f.Pos[i], e.Pos[i], 1e-12);
        EXPECT_NEAR(f.Pos[i], p[i], 1e-3);
        EXPECT_NEAR(f.T[i], e.T[i], 1e-12);
    }
    EXPECT_EQ(startPos_RouteFrame(road, r, 0, len + 0.9, tl, &f, 0.5), -1);
    EXPECT_EQ(startPos_RouteFrame(road, r, 0, -0.9, tl, &f, 0.5), -1);
}

// Starts given on a link, a lane, a path or a global point, with and without a route.
TEST_F(StartPosTest, StartsOffTheRouteFindTheirRoadCoordinates)
{
    struct Case {
        const char *what;
        std::vector<std::pair<std::string, std::string>> kv;
        int rv;
        const char *msg;
        int onRoute;          // 1: on RA with StartS, StartT (t from its lane centre at y = -1.75);
                              // 0: on link A with LinkS, LinkT
        double s, t, heading; // road coordinates of Fr1 and heading
        double x, y;          // Fr1
    } cases[] = {
        {"link, no route",
         {{"Vehicle.StartPos.Type", "Link"}, {"Vehicle.StartPos.ObjId", "%A"}, {"Vehicle.StartPos", "30 -1.75"},
          {"Vehicle.Routing.Type", "NotSpecified"}},
         0, "", 0, 30, -1.75, 0, 30, -1.75},
        {"link with its first link by default",
         {{"Vehicle.StartPos.Type", "Link"}, {"Vehicle.StartPos", "30 2"}, {"Vehicle.Routing.Type", "Off"}},
         0, "selected link 0 with ObjId", 0, 30, 2, 0, 30, 2},
        {"link, on the route",
         {{"Vehicle.StartPos.Type", "Link"}, {"Vehicle.StartPos.ObjId", "%A"}, {"Vehicle.StartPos", "30 -1"},
          {"Vehicle.StartPos.Orientation", "10"}, {"Vehicle.Routing.Type", "Route"}, {"Vehicle.Routing.ObjId", "%RA"}},
         0, "", 1, 30, 0.75, 10 * Deg, 30, -1},
        {"centre of mass on a link start, on the route",
         {{"Vehicle.StartPos.Type", "Link"}, {"Vehicle.StartPos.ObjId", "%A"}, {"Vehicle.StartPos", "30 -1"},
          {"Vehicle.StartPos.RefPnt", "CoM"}, {"Vehicle.Routing.Type", "Route"}, {"Vehicle.Routing.ObjId", "%RA"}},
         0, "", 1, 28.5, 0.75, 0, 28.5, -1},
        {"global, on the route, absolute yaw",
         {{"Vehicle.StartPos.Type", "Global"}, {"Vehicle.StartPos", "40 -1.75 0"},
          {"Vehicle.StartPos.Orientation", "90"}, {"Vehicle.Routing.Type", "Route"}, {"Vehicle.Routing.ObjId", "%RA"}},
         0, "", 1, 40, 0, 90 * Deg, 40, -1.75},
        {"global, no route",
         {{"Vehicle.StartPos.Type", "Global"}, {"Vehicle.StartPos", "70 1 0"}, {"Vehicle.Routing.Type", "NotSpecified"}},
         0, "", 0, 70, 1, 0, 70, 1},
        {"lane, no route",
         {{"Vehicle.StartPos.Type", "Lane"}, {"Vehicle.StartPos.ObjId", "%laneA"}, {"Vehicle.StartPos", "20 0.5"},
          {"Vehicle.Routing.Type", "NotSpecified"}},
         0, "", 0, 20, -1.25, 0, 20, -1.25},
        {"centre of mass on a link start",
         {{"Vehicle.StartPos.Type", "Link"}, {"Vehicle.StartPos.ObjId", "%A"}, {"Vehicle.StartPos", "30 -1.75"},
          {"Vehicle.StartPos.RefPnt", "CoM"}, {"Vehicle.Routing.Type", "NotSpecified"}},
         0, "", 0, 28.5, -1.75, 0, 28.5, -1.75},
        {"global on a junction without route",
         {{"Vehicle.StartPos.Type", "Global"}, {"Vehicle.StartPos", "1000 0 0"}, {"Vehicle.Routing.Type", "NotSpecified"}},
         -3, "Vehicle StartPos: Global position with routing type 'Not Specified' not supported on junctions.", 0, 0, 0, 0, 0, 0},
        {"link not on the route",
         {{"Vehicle.StartPos.Type", "Link"}, {"Vehicle.StartPos.ObjId", "%A"}, {"Vehicle.StartPos", "1 0"},
          {"Vehicle.Routing.Type", "Route"}, {"Vehicle.Routing.ObjId", "%RC"}},
         -1, "Vehicle StartPos: Link with ObjId", 0, 0, 0, 0, 0, 0},
        {"link start beyond the link",
         {{"Vehicle.StartPos.Type", "Link"}, {"Vehicle.StartPos.ObjId", "%A"}, {"Vehicle.StartPos", "201 0"},
          {"Vehicle.Routing.Type", "Route"}, {"Vehicle.Routing.ObjId", "%RA"}},
         -1, "Start position s=201.00 m out of link", 0, 0, 0, 0, 0, 0},
        {"relative start without reference",
         {{"Vehicle.StartPos.Type", "RelativeGlobal"}, {"Vehicle.Routing.Type", "NotSpecified"}},
         -1, "Vehicle StartPos: Missing reference entity information for relative position", 0, 0, 0, 0, 0, 0},
        {"relative start to an unknown object",
         {{"Vehicle.StartPos.Type", "RelativeLink"}, {"Vehicle.StartPos.Reference", "Ego"},
          {"Vehicle.Routing.Type", "NotSpecified"}},
         -1, "Vehicle StartPos: Invalid reference entity for relative position", 0, 0, 0, 0, 0, 0},
        {"unknown start type",
         {{"Vehicle.StartPos.Type", "Somewhere"}, {"Vehicle.Routing.Type", "NotSpecified"}},
         -1, "Vehicle StartPos: Unknown start position type.", 0, 0, 0, 0, 0, 0},
        {"bad start numbers",
         {{"Vehicle.StartPos.Type", "Link"}, {"Vehicle.StartPos", "ten"}, {"Vehicle.Routing.Type", "NotSpecified"}},
         -1, "Vehicle StartPos: Wrong initial position", 0, 0, 0, 0, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Errs.clear(), Warns.clear();
        InfoDelete(tr);
        tr = InfoNew();
        keys(c.kv);
        EXPECT_EQ(ego(), c.rv) << all(Errs);
        if (*c.msg) {
            EXPECT_TRUE(has(Errs, c.msg) || has(Warns, c.msg)) << all(Errs) << all(Warns);
        }
        if (c.rv != 0) continue;
        if (c.onRoute) {
            EXPECT_EQ(R().Routing.RouteObjId, RA);
            EXPECT_NEAR(R().StartS, c.s, 1e-6);
            EXPECT_NEAR(R().StartT, c.t, 1e-6);
        } else {
            EXPECT_EQ(R().Routing.RouteObjId, -1);
            EXPECT_EQ(R().Routing.Kind, 2);
            EXPECT_EQ(R().LinkObjId, A);
            EXPECT_NEAR(R().LinkS, c.s, 1e-6);
            EXPECT_NEAR(R().LinkT, c.t, 1e-6);
        }
        EXPECT_NEAR(R().Heading, c.heading, 1e-9);
        EXPECT_NEAR(R().Pos[0], c.x, 1e-6);
        EXPECT_NEAR(R().Pos[1], c.y, 1e-6);
        EXPECT_NEAR(R().Rot[2], c.heading, 1e-9); // the road runs along x
    }
    EXPECT_TRUE(has(Infos, "No route selected for ego vehicle"));
}

// Routing "Lane" follows the lane through its eleven lane sections; with permission the list
// becomes a new route, without it the vehicle starts on the list (at most ten paths).
TEST_F(StartPosTest, LaneRoutingBuildsAPathListAndANewRoute)
{
    keys({{"Vehicle.StartPos.Type", "Path"}, {"Vehicle.StartPos.ObjId", "%C0"}, {"Vehicle.StartPos", "5 0"},
          {"Vehicle.Routing.Type", "Lane"}});
    const int nRoutes = RoadGetRouteCount(road);
    ASSERT_EQ(calc(0), 0) << all(Errs);
    EXPECT_EQ(h->RouteDeferred, 1);
    EXPECT_EQ(RoadGetRouteCount(road), nRoutes);
    EXPECT_EQ(R().Routing.Kind, 2);
    EXPECT_EQ(R().Routing.RouteObjId, -1);
    EXPECT_EQ(R().Routing.ContMode, 2);
    ASSERT_EQ(R().Routing.nPaths, 10);
    for (int k = 0; k < 10; k++) {
        EXPECT_EQ(R().Routing.PathObjId[k], chainC[k]);
        EXPECT_NEAR(R().Routing.PathEnd[k], 10, 1e-9);
        EXPECT_NEAR(R().Routing.PathLen[k], 10, 1e-9);
    }
    EXPECT_NEAR(R().StartS, 5, 1e-9);
    EXPECT_NEAR(R().Pos[0], 5, 1e-6);
    EXPECT_NEAR(R().Pos[1], 100 - 1.75, 1e-6);
    // With permission the deferred route is made now: all eleven paths, 110 m.
    Errs.clear();
    ASSERT_EQ(calc(1), 0) << all(Errs);
    EXPECT_EQ(h->RouteDeferred, 0);
    ASSERT_EQ(RoadGetRouteCount(road), nRoutes + 1);
    const int r = R().Routing.RouteObjId;
    EXPECT_EQ(RoadGetObjectType(road, r), ROAD_OT_ROUTE);
    EXPECT_EQ(std::string(RoadRouteGetNameByObjId(road, r)), "Route" + std::to_string(nRoutes) + "_FollowLane");
    EXPECT_NEAR(R().RouteLength, 110, 1e-9);
    EXPECT_NEAR(R().StartS, 5, 1e-9);
    EXPECT_EQ(R().Routing.Kind, 0);
    EXPECT_EQ(R().Routing.ContMode, 2);
}

// A global start on a junction with lane routing starts on the junction path that begins
// nearest the point. On the Standard crossing of the test road several paths begin at the west
// arm's right lane (-10, -1.75), all at the same distance from a point beside it, so one of them
// is drawn by their weights (the draw's function is told the cumulative weights and its answer
// is taken) and the start counts as a random one; without a draw's function the first of them.
TEST_F(StartPosTest, GlobalStartOnAJunctionDrawsAmongTheNearestPaths)
{
    static std::vector<double> seen;
    static int answer = 0;
    auto draw = [](double *cdf, int n) {
        seen.assign(cdf, cdf + n);
        return answer;
    };
    tTestRoad cross;
    int J = -1;
    ASSERT_GE(cross.planeCrossingRoute(&J), 0);
    ASSERT_GE(cross.finish(), 0);
    // The junction's paths that begin at the west arm's right lane, in the junction's order.
    int *ids = nullptr;
    const int n = RoadPathGetPathObjIdsFromParent(cross.road, J, 7, &ids);
    std::vector<int> west;
    std::vector<double> weights;
    for (int i = 0; i < n; i++) {
        const tRoadPath *p = RoadGetRoadPathByObjId(cross.road, ids[i]);
        ASSERT_NE(p, nullptr);
        if (std::hypot(p->posStart[0] + 10, p->posStart[1] + 1.75) < 1e-6 && p->trfWeight > 0)
            west.push_back(ids[i]), weights.push_back(p->trfWeight);
    }
    free(ids);
    ASSERT_GE(west.size(), 2u) << "the west lane leads into more than one junction path";

    // Each start from a fresh evaluation of the start position on the crossing.
    const double x = -8, y = -1.5;
    auto start = [&](int *random) {
        StartPos_DeleteStartPosEval(h);
        h = StartPos_NewStartPosEval();
        StartPos_Set_LogErrF(h, logErr);
        StartPos_Set_LogWarnF(h, logWarn);
        StartPos_Set_LogF(h, logInfo);
        StartPos_Set_InfVeh(h, veh);
        StartPos_Set_Road(h, cross.road);
        StartPos_Set_RU_GetIndexFromCDF(h, answer >= 0 ? +draw : nullptr);
        keys({{"Vehicle.StartPos.Type", "Global"},
              {"Vehicle.StartPos", std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(tTestRoad::plane(x, y))},
              {"Vehicle.Routing.Type", "Lane"}});
        tStartPosResult res;
        *random = 0;
        return StartPos_EgoVehicle_Calc(h, &res, random, "", "", 0);
    };
    for (int k : {(int)west.size() - 1, 0}) {
        SCOPED_TRACE(k);
        answer = k;
        seen.clear();
        int random = 0;
        ASSERT_EQ(start(&random), 0) << all(Errs);
        EXPECT_EQ(random, 1);
        ASSERT_EQ(seen.size(), west.size());
        double sum = 0;
        for (size_t i = 0; i < west.size(); i++) EXPECT_DOUBLE_EQ(seen[i], sum += weights[i]) << i;
        ASSERT_GE(R().Routing.nPaths, 1);
        EXPECT_EQ(R().Routing.PathObjId[0], west[k]);
    }
    answer = -1; // no draw's function
    int random = 0;
    ASSERT_EQ(start(&random), 0) << all(Errs);
    EXPECT_EQ(random, 0);
    EXPECT_EQ(R().Routing.PathObjId[0], west[0]);
    StartPos_DeleteStartPosEval(h); // before the crossing goes
    h = StartPos_NewStartPosEval();
}

// Eleven routing ids: the warning, and the first ten make the list, for "Path" as for "Lane"
// and "Off" (which would otherwise keep an eleventh entry a path list cannot hold).
TEST_F(StartPosTest, ElevenRoutingIdsAreCutToTen)
{
    std::string ids;
    for (int p : chainC) ids += std::to_string(p) + " ";
    for (const char *type : {"Path", "Lane", "Off"}) {
        SCOPED_TRACE(type);
        Warns.clear();
        keys({{"Vehicle.StartPos.Type", "Path"}, {"Vehicle.StartPos.ObjId", "%C0"}, {"Vehicle.StartPos", "5 0"},
              {"Vehicle.Routing.Type", type}, {"Vehicle.Routing.ObjId", ids}});
        ASSERT_EQ(calc(0), 0) << all(Errs);
        EXPECT_TRUE(has(Warns, std::string("Vehicle StartPos: Maximum number of paths exceeded (type '") + type +
                                   "'). Value is limited to 10 paths., key 'Vehicle.Routing.ObjId', file ''"))
            << all(Warns);
        EXPECT_EQ(R().Routing.nPaths, 10);
        EXPECT_EQ(R().Routing.PathObjId[9], chainC[9]);
    }
    // A given list whose second path does not follow the first names that path.
    Errs.clear();
    keys({{"Vehicle.Routing.Type", "Path"}, {"Vehicle.Routing.ObjId", std::to_string(chainC[0]) + " " + std::to_string(lpA)}});
    EXPECT_EQ(calc(0), -1);
    EXPECT_TRUE(has(Errs, "Invalid subsequent path object Id " + std::to_string(lpA))) << all(Errs);
}

// The routing ids read as the key readers read a whole number: in hexadecimal or octal the same
// paths, a fraction refused by key and file (it was taken as its whole part), words behind the
// ids warned of; a list beyond the 16 numbers the reader once held is cut to ten as any longer
// list is (it used to give no ids at all).
TEST_F(StartPosTest, RoutingIdsAreWholeNumbersAsTheKeyReadersReadThem)
{
    auto hexOct = [&](bool hex) {
        std::string ids;
        char b[32];
        for (int i = 0; i < 3; i++) {
            std::snprintf(b, sizeof b, hex ? "0x%X " : "0%o ", (unsigned)chainC[i]);
            ids += b;
        }
        return ids;
    };
    for (bool hex : {true, false}) {
        SCOPED_TRACE(hex ? "hexadecimal" : "octal");
        Warns.clear(), Errs.clear();
        keys({{"Vehicle.StartPos.Type", "Path"}, {"Vehicle.StartPos.ObjId", "%C0"}, {"Vehicle.StartPos", "5 0"},
              {"Vehicle.Routing.Type", "Path"}, {"Vehicle.Routing.ObjId", hexOct(hex)}});
        ASSERT_EQ(calc(0), 0) << all(Errs);
        EXPECT_EQ(R().Routing.PathObjId[0], chainC[0]);
        EXPECT_EQ(Warns, std::vector<std::string>{});
    }
    const std::string two = std::to_string(chainC[0]) + " " + std::to_string(chainC[1]);
    Errs.clear();
    keys({{"Vehicle.Routing.ObjId", two + ".7"}});
    EXPECT_EQ(calc(0), -1);
    EXPECT_TRUE(has(Errs, "Vehicle StartPos: '" + two + ".7' holds '" + std::to_string(chainC[1]) +
                              ".7', which is no whole number, key 'Vehicle.Routing.ObjId', file ''"))
        << all(Errs);

    // a route id with a name behind it: the route, the name warned of
    Warns.clear(), Errs.clear();
    keys({{"Vehicle.StartPos.Type", "Route"}, {"Vehicle.StartPos.ObjId", "%RA"}, {"Vehicle.StartPos", "20 0"},
          {"Vehicle.Routing.Type", "Route"}, {"Vehicle.Routing.ObjId", "%RA the ring # comment"}});
    ASSERT_EQ(calc(0), 0) << all(Errs);
    EXPECT_EQ(R().Routing.RouteObjId, RA);
    EXPECT_TRUE(has(Warns, "Vehicle StartPos: Words 'the ring' behind the last field are ignored, key "
                           "'Vehicle.Routing.ObjId', file ''"))
        << all(Warns);

    std::string many;
    for (int i = 0; i < 17; i++) many += std::to_string(chainC[std::min<size_t>(i, chainC.size() - 1)]) + " ";
    Warns.clear(), Errs.clear();
    keys({{"Vehicle.StartPos.Type", "Path"}, {"Vehicle.StartPos.ObjId", "%C0"}, {"Vehicle.StartPos", "5 0"},
          {"Vehicle.Routing.Type", "Path"}, {"Vehicle.Routing.ObjId", many}});
    ASSERT_EQ(calc(0), 0) << all(Errs);
    EXPECT_TRUE(has(Warns, "Vehicle StartPos: Maximum number of paths exceeded (type 'Path'). Value is limited to "
                           "10 paths."))
        << all(Warns);
    EXPECT_EQ(R().Routing.PathObjId[9], chainC[9]);
}

// One text, one list of ids in every routing reader: (text, ids or refusal, words behind).
TEST(StartPosIds, ReadAsTheKeyReadersReadWholeNumbers)
{
    const struct {
        const char *text; // a value, or lines after "\n"
        int n;            // the count, or the refusal (-1 no whole number, -2 beyond an int)
        std::vector<int> ids;
        const char *bad, *behind;
    } rows[] = {
        {"25 455 205", 3, {25, 455, 205}, "", ""},
        {"0x19 0x1C7 0xCD", 3, {25, 455, 205}, "", ""},
        {"031 0707 0315", 3, {25, 455, 205}, "", ""},
        {"25 455.0 2e2", 3, {25, 455, 200}, "", ""},
        {"25 455.7 205", -1, {}, "455.7", ""},
        {"25 455x", -1, {}, "455x", ""},
        {"25 99999999999", -2, {}, "99999999999", ""},
        {"25 455 205 the ring road", 3, {25, 455, 205}, "", "the ring road"},
        {"25 # paths 3 4", 1, {25}, "", ""},
        {"25 #<a> 455", 2, {25, 455}, "", ""},
        {"25 455#x", 2, {25, 455}, "", ""},
        {"\n25\n455 # the bridge\n# none\n205", 3, {25, 455, 205}, "", ""},
        {"\n25 via\n455", 1, {25}, "", "via 455"},
        {"", 0, {}, "", ""},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.text);
        tInfo *inf = InfoNew();
        const std::string t = r.text;
        if (!t.empty() && t[0] == '\n') {
            std::vector<std::string> lines;
            for (size_t b = 1, e; b <= t.size(); b = e + 1) {
                e = t.find('\n', b);
                if (e == std::string::npos) e = t.size();
                lines.push_back(t.substr(b, e - b));
            }
            std::vector<const char *> p;
            for (const std::string &l : lines) p.push_back(l.c_str());
            p.push_back(nullptr);
            InfoSetTxt(inf, "K", p.data());
        } else {
            InfoSetStr(inf, "K", r.text);
        }
        int ids[8] = {};
        std::string bad, behind;
        EXPECT_EQ(startPos_ReadIds(inf, "K", ids, 8, &bad, &behind), r.n);
        if (r.n >= 0) {
            EXPECT_EQ(std::vector<int>(ids, ids + r.n), r.ids);
        }
        EXPECT_EQ(bad, r.bad);
        EXPECT_EQ(behind, r.behind);
        InfoDelete(inf);
    }
}

// A semitrailer behind the vehicle on the straight route: its front hitch on the vehicle's
// hitch, its frame along the road; a trailer that cannot stand on the road fails the start.
TEST_F(StartPosTest, TrailerStandsAtTheHitch)
{
    semiTrailer();
    ASSERT_EQ(calc(), 0) << all(Errs);
    const tStartPosTrailerRes &T = h->TrailerRes[0];
    EXPECT_EQ(h->TrailerGeom[0].Present, 1);
    EXPECT_EQ(h->TrailerGeom[1].Present, 0);
    // The vehicle's hitch: 0.5 m behind Fr1 at (100, -1.75, 0) in the lane, 0.4 m up.
    const double H[3] = {99.5, -1.75, 0.4};
    for (int i = 0; i < 3; i++) {
        EXPECT_NEAR(R().HitchPos[i], H[i], 1e-6);
        EXPECT_NEAR(T.HitchFrontPos[i], H[i], 1e-6);
    }
    EXPECT_NEAR(T.Pos[0], 93.5, 1e-6);
    EXPECT_NEAR(T.Pos[1], -1.75, 1e-6);
    EXPECT_NEAR(T.Pos[2], -0.1, 1e-6);
    EXPECT_NEAR(T.Rot[2], 0, 1e-9);
    EXPECT_NEAR(T.HitchRearPos[0], 93.5, 1e-6);
    EXPECT_NEAR(T.PoiPos[0], 96.5, 1e-6);
    EXPECT_NEAR(h->TrailerGeom[0].RearAxleOffset, 1 - 3, 1e-12);
    // At 1 m the trailer would reach 5 m behind the route's start: the keys that put it there
    // are named with their values.
    InfoSetStr(trl, "StartCond.POI_Orientation", "0.25");
    keys({{"Vehicle.StartPos", "1 0"}});
    EXPECT_EQ(calc(), -1);
    EXPECT_EQ(h->TrailerSlot[0].Failed, 1);
    EXPECT_TRUE(has(Errs, "Vehicle StartPos: Trailer 1 cannot be placed on the road behind its hitch (xyz=0.5 -1.75 "
                          "0.4): the test run's 'Vehicle.StartPos' ('1 0', file ''), the trailer's "
                          "'StartCond.POI_Orientation' (0.25, file '')"))
        << all(Errs);
}

// The orientation point of a trailer lies between its hitch (0) and its rear coupling (1): a
// share of that way is taken, anything else refused naming the key, its value and the range.
TEST_F(StartPosTest, TrailerOrientationPointIsAShareOfTheWayBetweenTheHitches)
{
    semiTrailer();
    const struct {
        const char *value;
        double poiX; // the orientation point, x; 0: refused
    } cases[] = {{"0", 99.5}, {"1", 93.5}, {"0.25", 98}, {"5", 0}, {"-0.5", 0}, {"1.0001", 0}, {"half", 0},
                 {"nan", 0}, {"0.5x", 0}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.value);
        Errs.clear();
        InfoSetStr(trl, "StartCond.POI_Orientation", c.value);
        StartPos_Set_InfTrX(h, trl, 0);
        if (c.poiX != 0) {
            ASSERT_EQ(calc(), 0) << all(Errs);
            EXPECT_NEAR(h->TrailerGeom[0].PoiOrientation, std::strtod(c.value, nullptr), 0);
            EXPECT_NEAR(h->TrailerRes[0].PoiPos[0], c.poiX, 1e-6);
            continue;
        }
        EXPECT_EQ(calc(), -1);
        EXPECT_TRUE(has(Errs, std::string("Get VehicleCfg parameters for start position: the share of the way from "
                                          "'Hitch.pos' to 'Hitch2.pos' at which the start aligns the trailer "
                                          "with the road must be a number within 0 .. 1 ('") +
                                  c.value + "'), key 'StartCond.POI_Orientation', file ''"))
            << all(Errs);
    }
}

// Vehicle and trailer files named by the test run are read from the project's data directory;
// one that is not there fails the start naming it.
TEST_F(StartPosTest, DataSetsNamedByTheTestRunAreReadFromTheProject)
{
    const std::filesystem::path project =
        std::filesystem::temp_directory_path() / ("vtx-startpos-" + std::to_string(getpid()));
    std::filesystem::create_directories(project / "Data" / "Vehicle");
    std::filesystem::create_directories(project / "Data" / "Trailer");
    std::ofstream(project / "Data" / "Vehicle" / "Car")
        << "#INFOFILE1.1 - Do not remove this line!\nRefPointInputSystem = 0 0 0\nBody.pos = 1.5 0 0.5\n"
           "Wheel.fl.pos = 3 0.8 0.3\nWheel.fr.pos = 3 -0.8 0.3\nWheel.rl.pos = 0 0.8 0.3\n"
           "Wheel.rr.pos = 0 -0.8 0.3\nHitch.pos = -1 0 0.4\n";
    std::ofstream(project / "Data" / "Trailer" / "Semi")
        << "#INFOFILE1.1 - Do not remove this line!\nRefPointInputSystem = 0 0 0\nBody.pos = 3 0 1\n"
           "Hitch.pos = 6 0 0.5\nHitch2.pos = 0 0 0.4\n";
    StartPos_Set_InfVeh(h, nullptr);
    keys({{"Vehicle", "Car"}, {"Trailer", "Semi"}, {"Vehicle.StartPos.Type", "Route"},
          {"Vehicle.StartPos.ObjId", "%RA"}, {"Vehicle.StartPos", "100 0"}, {"Vehicle.Routing.Type", "Route"},
          {"Vehicle.Routing.ObjId", "%RA"}});
    tStartPosResult res;
    int random = 0;
    const std::string dir = project.string();
    ASSERT_EQ(StartPos_EgoVehicle_Calc(h, &res, &random, dir.c_str(), "Data", 1), 0) << all(Errs);
    EXPECT_NEAR(h->VhclGeom.WheelBase, 3, 1e-12);
    EXPECT_NEAR(res.Trailer[0].HitchFrontPos[0], 99, 1e-6);
    EXPECT_NEAR(res.Trailer[0].Pos[0], 93, 1e-6);
    keys({{"Trailer", "Missing"}});
    EXPECT_EQ(StartPos_EgoVehicle_Calc(h, &res, &random, dir.c_str(), "Data", 1), -1);
    EXPECT_TRUE(has(Errs, "Trailer: Can't read file '")) << all(Errs);
    EXPECT_TRUE(has(Errs, "StartPosition: Trailer parameters initialization failed")) << all(Errs);
    EXPECT_TRUE(has(Errs, "Data/Trailer/Missing'")) << all(Errs);
    std::filesystem::remove_all(project);
}

// The geometry read from the vehicle file.
TEST_F(StartPosTest, VehicleGeometryFromTheVehicleFile)
{
    struct Case {
        const char *what;
        std::vector<std::pair<std::string, std::string>> kv;
        int rv;
        const char *msg;
        double wheelBase, overhangs, comX, rearAxleOffset;
    } cases[] = {
        {"two axles, default outer box", {}, 0, "", 2.8, 2.2, 1.5, -1.5},
        {"outer skin", {{"Vehicle.OuterSkin", "-0.7 0.9 0 3.5 -0.9 1.4"}}, 0, "", 2.8, 1.4, 1.5, -1.5},
        {"three axles: rear overhang from rl2/rr2",
         {{"VehicleModel", "Vhcl_3Axle"}, {"Wheel.rl2.pos", "-1.2 0.8 0.3"}, {"Wheel.rr2.pos", "-1.2 -0.8 0.3"}},
         0, "", 2.8, 2.2, 1.5, -1.5},
        {"two bodies of no mass: the first body",
         {{"Body.pos", ""}, {"BodyA.pos", "1 0 0.5"}, {"BodyB.pos", "2 0 0.5"}}, 0, "", 2.8, 2.2, 1.0, -1.0},
        {"two bodies by mass",
         {{"Body.pos", ""}, {"BodyA.pos", "1 0 0.5"}, {"BodyB.pos", "2 0 0.5"}, {"BodyA.mass", "300"}, {"BodyB.mass", "100"}},
         0, "", 2.8, 2.2, 1.25, -1.25},
        {"a wheel of two numbers", {{"Wheel.rr.pos", "0 -0.8"}}, -1,
         "Get VehicleCfg parameters for start position: reading wheel rr position failed", 0, 0, 0, 0},
        {"unknown axle count", {{"VehicleModel", "Vhcl_9Axle"}}, -1, "Unknown vehicle axle number 'Vhcl_9Axle'", 0, 0, 0, 0},
        {"no reference point", {{"RefPointInputSystem", "0 0"}}, -1, "wrong reference frame parameters", 0, 0, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Errs.clear();
        tInfo *v = InfoNew();
        for (const char *k : {"RefPointInputSystem", "Body.pos", "Wheel.fl.pos", "Wheel.fr.pos", "Wheel.rl.pos",
                              "Wheel.rr.pos"})
            InfoSetStr(v, k, iGetStrOpt(veh, k, ""));
        for (auto [k, val] : c.kv) InfoSetStr(v, k.c_str(), val.c_str());
        StartPos_Set_InfVeh(h, v);
        EXPECT_EQ(ego_GetVehicleTrailerParams(h, "", ""), c.rv) << all(Errs);
        if (*c.msg) {
            EXPECT_TRUE(has(Errs, c.msg)) << all(Errs);
        }
        if (c.rv == 0) {
            EXPECT_NEAR(h->VhclGeom.WheelBase, c.wheelBase, 1e-12);
            EXPECT_NEAR(h->VhclGeom.Overhangs, c.overhangs, 1e-12);
            EXPECT_NEAR(h->VhclGeom.CoM[0], c.comX, 1e-12);
            EXPECT_NEAR(h->VhclGeom.RearAxleOffset, c.rearAxleOffset, 1e-12);
        }
        StartPos_Set_InfVeh(h, veh);
        InfoDelete(v);
    }
    // A motorcycle with both wheels at the same x: a wheel base of 1 m.
    tInfo *mc = InfoNew();
    InfoSetStr(mc, "RefPointInputSystem", "0 0 0");
    InfoSetStr(mc, "Body.pos", "0.7 0 0.6");
    InfoSetStr(mc, "SuspF.SK.Wheel.pos", "0.5 0 0.3");
    InfoSetStr(mc, "SuspR.SK.Wheel.pos", "0.5 0 0.3");
    StartPos_Set_InfVeh(h, mc);
    StartPos_Set_IsMM(h, 1);
    EXPECT_EQ(ego_GetVehicleTrailerParams(h, "", ""), 0);
    EXPECT_NEAR(h->VhclGeom.WheelBase, 1.0, 1e-12);
    EXPECT_NEAR(h->VhclGeom.Overhangs, 0.5, 1e-12);
    StartPos_Set_IsMM(h, 0);
    StartPos_Set_InfVeh(h, veh);
    InfoDelete(mc);
}

// Angles from a frame and the rotation matrix from angles are inverse to each other, and the
// matrix's columns are the frame's axes.
TEST(StartPosFrames, AnglesAndRotationMatrixAreInverse)
{
    const double angles[][3] = {{0, 0, 0}, {0.1, -0.2, 0.3}, {-0.4, 0.5, 2.9}, {0.05, 0.01, -3.0}};
    for (const auto &a : angles) {
        tStartPosVhclRes r{};
        tStartPosVhclGeom g{};
        g.HitchPos[0] = -1;
        for (int i = 0; i < 3; i++) r.Rot[i] = a[i];
        r.Pos[2] = 2;
        vehicle_kin_calc(&r, &g);
        const double ex[3] = {r.RotMat[0], r.RotMat[3], r.RotMat[6]}, ey[3] = {r.RotMat[1], r.RotMat[4], r.RotMat[7]};
        double roll, pitch, yaw;
        startPos_Frame2FreiZYX(ex, ey, &roll, &pitch, &yaw);
        EXPECT_NEAR(roll, a[0], 1e-12);
        EXPECT_NEAR(pitch, a[1], 1e-12);
        EXPECT_NEAR(yaw, a[2], 1e-12);
        // The hitch 1 m behind the origin along the frame's x axis.
        for (int i = 0; i < 3; i++) EXPECT_NEAR(r.HitchPos[i], r.Pos[i] - ex[i], 1e-12);
        // Rz Ry Rx: the x axis of a pure yaw and pitch.
        EXPECT_NEAR(ex[2], -std::sin(a[1]), 1e-12);
    }
}

// The handle computes once and keeps the result until a setter changes what it depends on.
TEST_F(StartPosTest, TheHandleComputesOnce)
{
    keys({{"Vehicle.StartPos.Type", "Route"}, {"Vehicle.StartPos.ObjId", "%RA"}, {"Vehicle.StartPos", "10 0"},
          {"Vehicle.Routing.Type", "Route"}, {"Vehicle.Routing.ObjId", "%RA"}});
    tStartPosResult a, b;
    int random = 0;
    ASSERT_EQ(StartPos_EgoVehicle_Calc(h, &a, &random, "", "", 1), 0);
    EXPECT_EQ(h->EgoDone, 1);
    // A changed key is not seen until the handle is told.
    InfoSetStr(tr, "Vehicle.StartPos", "20 0");
    ASSERT_EQ(StartPos_EgoVehicle_Calc(h, &b, &random, "", "", 1), 0);
    EXPECT_EQ(b.Vhcl.StartS, 10);
    StartPos_Set_InfTrX(h, nullptr, 20);
    StartPos_Set_InfTrX(h, nullptr, -1);
    EXPECT_EQ(h->EgoDone, 1);
    StartPos_Set_Road(h, road);
    EXPECT_EQ(h->EgoDone, 0);
    ASSERT_EQ(StartPos_EgoVehicle_Calc(h, &b, &random, "", "", 1), 0);
    EXPECT_EQ(b.Vhcl.StartS, 20);
    EXPECT_EQ(random, 0);
    // Missing inputs.
    EXPECT_EQ(StartPos_EgoVehicle_Calc(nullptr, &b, &random, "", "", 1), -1);
    EXPECT_EQ(StartPos_EgoVehicle_Calc(h, nullptr, &random, "", "", 1), -1);
    StartPos_Set_LogF(nullptr, nullptr); // a NULL handle is ignored
    StartPos_DeleteStartPosEval(nullptr);
}

// A start relative to a traffic object: the object is placed first (all objects in reference
// order, in the same call), and the ego vehicle stands where its start measures from it: 20 m
// behind the car Lead on route RA (s 80, lane centre), on RA at s 60; the relative kinds of the
// route, the link and the global frame alike, and an object of that name missing is named. The
// traffic model's later call on the handle finds every object placed.
TEST_F(StartPosTest, RelativeToATrafficObjectStandsWhereItMeasures)
{
    namespace fs = std::filesystem;
    const fs::path dir = fs::temp_directory_path() / ("vtx_sp_rel_" + std::to_string(getpid()));
    fs::create_directories(dir / "Data/Traffic/Template");
    std::ofstream(dir / "Data/Traffic/Template/Car")
        << "FileIdent = Vantorix-TrafficTemplate 14\nObjectClass = Car\nMotion.Kind = 4Wheel\n"
           "Basics.Dimension = 4.5 1.8 1.4\n";
    struct Case {
        const char *what;
        std::vector<std::pair<std::string, std::string>> kv;
        int rv;
        const char *msg;
        double s, x, y; // on RA; Fr1
    } cases[] = {
        {"behind it on the route",
         {{"Vehicle.StartPos.Type", "RelativeRoute"}, {"Vehicle.StartPos.Reference", "Lead"},
          {"Vehicle.StartPos", "-20 0"}, {"Vehicle.Routing.Type", "Route"}, {"Vehicle.Routing.ObjId", "%RA"}},
         0, "", 60, 60, -1.75},
        {"behind it on the link, half a metre left",
         {{"Vehicle.StartPos.Type", "RelativeLink"}, {"Vehicle.StartPos.Reference", "Lead"},
          {"Vehicle.StartPos", "-20 0.5"}, {"Vehicle.Routing.Type", "Route"}, {"Vehicle.Routing.ObjId", "%RA"}},
         0, "", 60, 60, -1.25},
        {"in its frame",
         {{"Vehicle.StartPos.Type", "RelativeGlobal"}, {"Vehicle.StartPos.Reference", "Lead"},
          {"Vehicle.StartPos", "-20 0 0"}, {"Vehicle.Routing.Type", "Route"}, {"Vehicle.Routing.ObjId", "%RA"}},
         0, "", 60, 60, -1.75},
        {"an object not there",
         {{"Vehicle.StartPos.Type", "RelativeRoute"}, {"Vehicle.StartPos.Reference", "Nobody"},
          {"Vehicle.StartPos", "-20 0"}, {"Vehicle.Routing.Type", "Route"}, {"Vehicle.Routing.ObjId", "%RA"}},
         -1, "Vehicle StartPos: Invalid reference entity for relative position", 0, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Errs.clear(), Warns.clear();
        InfoDelete(tr);
        tr = InfoNew();
        keys({{"Traffic.N", "1"}, {"Traffic.0.Name", "Lead"}, {"Traffic.0.Template.FName", "Car"},
              {"Traffic.0.StartPos.Type", "Route"}, {"Traffic.0.StartPos.ObjId", "%RA"},
              {"Traffic.0.StartPos", "80 0"}, {"Traffic.0.Routing.Type", "Route"},
              {"Traffic.0.Routing.ObjId", "%RA"}});
        keys(c.kv);
        tStartPosResult res;
        int random = 0;
        ASSERT_EQ(StartPos_EgoVehicle_Calc(h, &res, &random, dir.c_str(), "Data", 1), c.rv) << all(Errs);
        if (c.rv != 0) {
            EXPECT_TRUE(has(Errs, c.msg)) << all(Errs);
            continue;
        }
        EXPECT_EQ(h->AllDone, 1) << "the objects placed with the ego vehicle";
        const tStartPosTrfObj &lead = static_cast<const tStartPosTrfObj *>(h->TrfObj)[0];
        EXPECT_NEAR(lead.Fr1Pos[0], 80, 1e-6);
        EXPECT_EQ(res.Vhcl.Routing.RouteObjId, RA);
        EXPECT_NEAR(res.Vhcl.StartS, c.s, 1e-6);
        EXPECT_NEAR(res.Vhcl.Pos[0], c.x, 1e-6);
        EXPECT_NEAR(res.Vhcl.Pos[1], c.y, 1e-6);
        EXPECT_NEAR(res.Vhcl.Heading, 0, 1e-9);
        // the traffic model's entry point computes nothing again
        tTrfObjStartRec out{};
        tTrfStartPosExtReq req{1, nullptr, dir.c_str(), "Data", 0, &out};
        ASSERT_EQ(Traffic_CalcStartPosExt(h, &req), 0) << all(Errs);
        EXPECT_NEAR(out.Fr1Pos[0], 80, 1e-6);
    }
    fs::remove_all(dir);
}

// The start frame turned by the heading.
TEST_F(StartPosTest, StartFrameTurnsByTheHeading)
{
    tStartPosVhclRes r{};
    r.Routing.RouteObjId = RA;
    r.StartS = 10;
    r.StartT = 0; // the right lane's centre, which the route follows
    for (double hdg : {0.0, Pi / 2}) {
        r.Heading = hdg;
        double p[3], ex[3], ey[3], ez[3];
        ASSERT_EQ(ego_GetStartPos(road, 1.5, 0.25, p, ex, ey, ez, &r, logErr, 0, nullptr, 0), 0);
        EXPECT_NEAR(p[0], 11.5, 1e-9);
        EXPECT_NEAR(p[1], -1.5, 1e-9);
        // Road frame: tangent x, lateral y, normal z.
        EXPECT_NEAR(ex[0], std::cos(hdg), 1e-12);
        EXPECT_NEAR(ex[1], std::sin(hdg), 1e-12);
        EXPECT_NEAR(ey[0], -std::sin(hdg), 1e-12);
        EXPECT_NEAR(ey[1], std::cos(hdg), 1e-12);
        EXPECT_NEAR(ez[2], 1, 1e-12);
    }
    // A path list of paths of 10 m: StartS 4 and ds 12 lie 6 m into the second path; 25 and 10
    // lie beyond the list.
    r.Routing.RouteObjId = -1;
    r.Heading = 0;
    r.StartS = 4;
    r.StartT = 0; // on a path list: from the path
    double p[3];
    ASSERT_EQ(ego_GetStartPos(road, 12, 0, p, nullptr, nullptr, nullptr, &r, logErr, 3, chainC.data(), 0), 0);
    EXPECT_NEAR(p[0], 16, 1e-9);
    r.StartS = 25;
    Errs.clear();
    EXPECT_EQ(ego_GetStartPos(road, 10, 0, p, nullptr, nullptr, nullptr, &r, logErr, 3, chainC.data(), 0), -1);
    EXPECT_TRUE(has(Errs, "StartPosition: failed to get start position"));
}

// Position computation: global and relative positions by hand, road positions on the
// fixture's straight link (road frame = Fr0 axes), the orientation relative to the road, to the
// reference's road frame and to Fr0, and the messages of positions off the road.
TEST_F(StartPosTest, PositionsAndOrientationsByHand)
{
    const double q = Pi / 2;
    tOrientationDesc yaw90{0, 0, 0, 0, q}, abs30{2, 0, 0.1, 0, Pi / 6}, onRoad{2, 1, 0, 0, Pi / 6};
    struct Case {
        const char *what;
        tPositionDesc desc;
        int rv;
        double x, y, z;
        double exX, exY; // the object's x axis
        double s, t;
        const char *msg;
    } cases[] = {
        {"global", {PosKind_Global, &abs30, {3, 4, 5}}, 0, 3, 4, 5, std::cos(Pi / 6), std::sin(Pi / 6), 0, 0, ""},
        {"relative global", {PosKind_RelativeGlobal, &yaw90, {3, 4, 5}, -1, 0, 0, {}, {0, 0, q}, -1, {1, 2, 3}},
         0, 4, 6, 8, -1, 0, 0, 0, ""}, // turned 90 deg relative to a reference turned 90 deg
        {"relative object turned by 90 deg",
         {PosKind_RelativeObject, nullptr, {3, 4, 5}, -1, 0, 0, {1, 0, 0}, {0, 0, q}, -1, {1, 2, 0}}, 0, 1, 6, 5, 0, 0, 0, 0, ""},
        {"link", {PosKind_Link, &yaw90, {}, A, 30, -1}, 0, 30, -1, 0, 0, 1, 30, -1, ""},
        {"lane", {PosKind_Lane, &yaw90, {}, laneA, 20, 0.5}, 0, 20, -1.25, 0, 0, 1, 20, 0.5, ""},
        {"route", {PosKind_Route, &abs30, {}, RA, 50, 1}, 0, 50, 1, 0, std::cos(Pi / 6), std::sin(Pi / 6), 50, 1, ""},
        {"path on the road", {PosKind_Path, &onRoad, {}, lpA, 60, 0}, 0, 60, -1.75, 0, std::cos(Pi / 6), std::sin(Pi / 6), 60, 0, ""},
        {"relative route", {PosKind_RelativeRoute, &yaw90, {10, -1.75, 0}, -1, 0, 0, {}, {}, RA, {5, 0.5}},
         0, 15, -1.25, 0, 0, 1, 15, -1.25, ""},
        {"relative path", {PosKind_RelativePath, nullptr, {10, -1.75, 0}, -1, 0, 0, {}, {}, lpA, {-4, 0}},
         0, 6, -1.75, 0, 0, 0, 6, 0, ""},
        {"link off its end", {PosKind_Link, nullptr, {}, A, 250, 0}, -1, 0, 0, 0, 0, 0, 0, 0,
         "Invalid link position on link with object id"},
        {"no lane", {PosKind_Lane, nullptr, {}, A, 1, 0}, -1, 0, 0, 0, 0, 0, 0, 0, "Could not determine lane path of lane"},
        {"reference off the route", {PosKind_RelativeRoute, nullptr, {10, 500, 0}, -1, 0, 0, {}, {}, RA, {5, 0}}, -1, 0, 0,
         0, 0, 0, 0, 0, "Invalid position of reference entity on route"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Errs.clear();
        double pos[3] = {}, rot[9] = {}, st[2] = {}, rel[9] = {};
        int id = -9;
        // The caller binds the route (t from the reference line) for the route kinds.
        tStartPosRoadEval e(road);
        const int bound = c.desc.Kind == PosKind_Route           ? c.desc.ObjId
                          : c.desc.Kind == PosKind_RelativeRoute ? c.desc.TargetObjId
                                                                 : -1;
        if (bound >= 0) {
            ASSERT_GE(RoadEvalSetRouteByObjId(e.h, bound, 0), 0);
        }
        EXPECT_EQ(Position_Calc(road, &e.h, &c.desc, pos, rot, nullptr, nullptr, logErr, st, &id, rel), c.rv)
            << all(Errs);
        if (*c.msg) {
            EXPECT_TRUE(has(Errs, c.msg)) << all(Errs);
        }
        if (c.rv != 0) continue;
        EXPECT_NEAR(pos[0], c.x, 1e-6);
        EXPECT_NEAR(pos[1], c.y, 1e-6);
        EXPECT_NEAR(pos[2], c.z, 1e-6);
        if (c.desc.Orient) {
            EXPECT_NEAR(rot[0], c.exX, 1e-9);
            EXPECT_NEAR(rot[3], c.exY, 1e-9);
        }
        if (c.desc.Kind >= PosKind_Link) {
            EXPECT_NEAR(st[0], c.s, 1e-6);
            EXPECT_NEAR(st[1], c.t, 1e-6);
        }
    }
    // Relative to the road frame, on a road along x: the relative orientation is the rotation.
    tOrientationDesc o{0, 0, 0.05, -0.02, 0.3};
    tPositionDesc sp{PosKind_Link, &o, {}, A, 30, 0};
    double rot[9], rel[9], ref[9];
    tStartPosRoadEval e(road);
    ASSERT_EQ(Position_Calc(road, &e.h, &sp, nullptr, rot, nullptr, nullptr, nullptr, nullptr, nullptr, rel), 0);
    tStartPosVhclRes r{};
    r.Rot[0] = 0.05, r.Rot[1] = -0.02, r.Rot[2] = 0.3;
    tStartPosVhclGeom g{};
    vehicle_kin_calc(&r, &g);
    for (int k = 0; k < 9; k++) ref[k] = r.RotMat[k];
    for (int k = 0; k < 9; k++) {
        EXPECT_NEAR(rot[k], ref[k], 1e-9) << k;
        EXPECT_NEAR(rel[k], ref[k], 1e-9) << k;
    }
}


// A custom path through the points (x, y, heading in degrees) with widths of 1 m a side, on the
// fixture's road, which is finished again.
int customPath(tRoadInst *road, const std::vector<std::array<double, 3>> &pts)
{
    tRoadCustomPath rec{0, 0, 0, 0};
    const int cp = RoadAddCustomPath(road, &rec);
    tRoadSegment pl{};
    pl.kind = RST_PointList;
    pl.p[2] = 1;
    const int seg = RoadAddSegment(road, RoadCustomPathGetRefLine(road, cp), &pl, -1);
    for (auto [x, y, heading] : pts) {
        const tRoadSupportPoint2D p{x, y, 0, 0, 0, 100, heading, ROAD_UNDEF};
        EXPECT_GE(RoadAddSupportPoint2D(road, seg, &p, -1, -1), 0);
    }
    tRoadSupportPoint1DProfile prof{0};
    for (int side : {0, 1}) {
        const int w = RoadAddSupportPoint1DProfile(road, cp, side, &prof);
        for (int ref : {RLR_Node0, RLR_Node1}) {
            tRoadSupportPoint1D pt{0, ref, 1.0, ROAD_UNSET_VALUE, 0, 0, ROAD_SP1D_LINEAR};
            EXPECT_GE(RoadAddSupportPoint1D(road, w, &pt, -1), 0);
        }
    }
    EXPECT_GE(cp, 0);
    EXPECT_GE(seg, 0);
    return cp;
}

// A start on a custom path stands on the path's curve: on a straight path 10 m ahead of its
// first point (and at its end) and t to the left of it, exactly; on an arc of 40 m radius
// (centre to the left, run counter-clockwise) at the distance R - t from the centre, its x axis
// along the circle's tangent. Both on the flat road of link A (z = 0). A path that is not a custom path, and an s
// beyond the path, fail with the path message.
TEST_F(StartPosTest, PathCurveStartStandsOnThePathsCurve)
{
    const double hs = std::atan2(3.5, 100) * 180 / Pi; // the straight: (20, -1) to (120, 2.5)
    const int straight = customPath(road, {{20, -1, hs}, {70, 0.75, hs}, {120, 2.5, hs}});
    constexpr double R = 40, Cx = 100, Cy = 40; // the arc: -110 deg to -70 deg about (Cx, Cy)
    std::vector<std::array<double, 3>> pts;
    for (double a = -110; a <= -70 + 1e-9; a += 5)
        pts.push_back({Cx + R * std::cos(a * Pi / 180), Cy + R * std::sin(a * Pi / 180), a + 90});
    const int arc = customPath(road, pts);
    ASSERT_EQ(RoadBuilderFinish(road), 0) << lastMsg();

    tOrientationDesc alongPath{0, 0, 0, 0, 0}; // relative to the path's frame, no turn
    const double u[2] = {100 / std::hypot(100, 3.5), 3.5 / std::hypot(100, 3.5)};
    const tRoadPathCurve *path = RoadGetRoadPathCurveByObjId(road, straight);
    ASSERT_NE(path, nullptr);
    const double len = path->length; // the straight's length, 100.061 m
    EXPECT_NEAR(len, std::hypot(100, 3.5), 1e-3);
    for (const auto [s, t] : {std::array<double, 2>{10, 0}, {10, 0.6}, {len, -0.5}}) {
        SCOPED_TRACE(testing::Message() << "straight, s " << s << " t " << t);
        tStartPosRoadEval e(road);
        const tPositionDesc d{PosKind_PathCurve, &alongPath, {}, straight, s, t};
        double pos[3] = {}, rot[9] = {}, st[2] = {}, rel[9] = {};
        int id = -9;
        ASSERT_EQ(Position_Calc(road, &e.h, &d, pos, rot, nullptr, nullptr, logErr, st, &id, rel), 0)
            << all(Errs);
        EXPECT_NEAR(pos[0], 20 + s * u[0] - t * u[1], 1e-3);
        EXPECT_NEAR(pos[1], -1 + s * u[1] + t * u[0], 1e-3);
        EXPECT_NEAR(pos[2], 0, 1e-6);
        EXPECT_NEAR(st[0], s, 1e-6);
        EXPECT_NEAR(st[1], t, 1e-6);
        EXPECT_EQ(id, straight);
        EXPECT_NEAR(rot[0], u[0], 1e-6); // x axis along the path
        EXPECT_NEAR(rot[3], u[1], 1e-6);
        EXPECT_NEAR(rot[8], 1, 1e-9); // z axis up
        EXPECT_NEAR(rel[0], 1, 1e-9); // no turn against the path's frame
    }
    for (const auto [s, t] : {std::array<double, 2>{5, 0}, {14, 0.7}, {25, -0.4}}) {
        SCOPED_TRACE(testing::Message() << "arc, s " << s << " t " << t);
        tStartPosRoadEval e(road);
        const tPositionDesc d{PosKind_PathCurve, &alongPath, {}, arc, s, t};
        double pos[3] = {}, rot[9] = {}, st[2] = {};
        ASSERT_EQ(Position_Calc(road, &e.h, &d, pos, rot, nullptr, nullptr, logErr, st, nullptr, nullptr), 0)
            << all(Errs);
        const double dx = pos[0] - Cx, dy = pos[1] - Cy;
        EXPECT_NEAR(std::hypot(dx, dy), R - t, 1e-3);
        // About s / R past the first point's angle, within the spline's length error.
        EXPECT_NEAR(std::atan2(dy, dx), -110 * Pi / 180 + s / R, 1e-4);
        EXPECT_NEAR(pos[2], 0, 1e-6);
        // The x axis along the tangent of the counter-clockwise run: (-dy, dx) / r.
        EXPECT_NEAR(rot[0], -dy / std::hypot(dx, dy), 1e-4);
        EXPECT_NEAR(rot[3], dx / std::hypot(dx, dy), 1e-4);
    }
    struct Bad {
        const char *what;
        int path;
        double s;
    } const bad[] = {{"a lane path", lpA, 10}, {"beyond the path", straight, len + 1}};
    for (const Bad &b : bad) {
        SCOPED_TRACE(b.what);
        Errs.clear();
        tStartPosRoadEval e(road);
        const tPositionDesc d{PosKind_PathCurve, nullptr, {}, b.path, b.s, 0};
        double pos[3];
        EXPECT_EQ(Position_Calc(road, &e.h, &d, pos, nullptr, nullptr, nullptr, logErr, nullptr, nullptr,
                                nullptr),
                  -1);
        EXPECT_TRUE(has(Errs, "Invalid path position on path with object id " + std::to_string(b.path)))
            << all(Errs);
    }
}

// Following paths: a user path leaves the right lane 20 m along a link whose far end is open.
// On a 300 m link the lane runs on for 280 m past the branch, so the vehicle may also stay in
// it: the random choice is asked with the user path's weight and then the lane's, and staying
// keeps the lane alone in the list. On a 110 m link (90 m past the branch) the user path is the
// only way on and is taken without a random choice.
namespace {
std::vector<double> PickedCdf;
int PickIndex = 0;
int pickRecorded(double *cdf, int n)
{
    PickedCdf.assign(cdf, cdf + n);
    return PickIndex;
}

// Route t counts as the caller's binding of its handle chose: from the lane centre of the
// right lane (y = -1.75) with the restriction to the driving path, from the reference line
// (y = 0) without it. On the caller's handles the computation allocates nothing.
TEST_F(StartPosTest, RouteTCountsAsTheCallersHandleChose)
{
    tOrientationDesc o{0, 0, 0, 0, 0};
    const tPositionDesc d{PosKind_Route, &o, {}, RA, 50, 0};
    const bool counting = testAllocCountingWorks();
    for (const auto &[restrict, y] : std::vector<std::pair<int, double>>{{1, -1.75}, {0, 0.0}}) {
        SCOPED_TRACE(restrict);
        tStartPosRoadEval e(road);
        ASSERT_GE(RoadEvalSetRouteByObjId(e.h, RA, restrict), 0);
        double pos[3] = {}, rot[9] = {}, st[2] = {}, rel[9] = {};
        int id = -1;
        TestAllocs = 0;
        TestCountAllocs = true;
        const int rv = Position_Calc(road, &e.h, &d, pos, rot, nullptr, nullptr, logErr, st, &id, rel);
        TestCountAllocs = false;
        ASSERT_EQ(rv, 0) << all(Errs);
        if (counting) {
            EXPECT_EQ(TestAllocs, 0) << "Position_Calc allocated";
        }
        EXPECT_NEAR(pos[0], 50, 1e-6);
        EXPECT_NEAR(pos[1], y, 1e-6);
        EXPECT_NEAR(st[0], 50, 1e-6);
        EXPECT_NEAR(st[1], 0, 1e-9);
        EXPECT_EQ(id, RA);
        EXPECT_NEAR(rot[0], 1, 1e-9); // heading along the route
    }
    // Without a handle a road position has nothing to evaluate on.
    EXPECT_EQ(Position_Calc(road, nullptr, &d, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), -1);
}
} // namespace

TEST_F(StartPosTest, FollowingPathsMayStayInTheLane)
{
    StartPos_Set_RU_GetIndexFromCDF(h, pickRecorded);
    struct Case {
        const char *what;
        double length;
        int pick;
        bool asked, stays;
    } cases[] = {
        {"300 m, staying chosen", 300, 1, true, true},
        {"300 m, the user path chosen", 300, 0, true, false},
        {"110 m: no staying", 110, 1, false, false},
    };
    double y = 600;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        y += 50;
        const int U = link(0, y, c.length, y);
        ASSERT_EQ(update(), 0) << lastMsg();
        tRoadUserPath up{1, -1, -1, -1, -1, 1};
        const int user = RoadAddUserPath(road, U, &up);
        tRoadPathSTNode n0{20, -1.75, ROAD_UNSET_VALUE, RLR_Node0, U}, n1{60, -1.75, ROAD_UNSET_VALUE, RLR_Node0, U};
        ASSERT_GE(RoadAddPathSTNode(road, user, &n0), 0) << lastMsg();
        ASSERT_GE(RoadAddPathSTNode(road, user, &n1), 0) << lastMsg();
        ASSERT_EQ(update(), 0) << lastMsg();
        ASSERT_GE(RoadBuilderFinish(road), 0) << lastMsg();
        const int lp = rightLanePath(U);
        const tRoadPath *lane = RoadGetRoadPathByObjId(road, lp), *userPath = RoadGetRoadPathByObjId(road, user);
        ASSERT_NE(lane, nullptr);
        ASSERT_NE(userPath, nullptr);
        keys({{"Vehicle.StartPos.Type", "Path"}, {"Vehicle.StartPos.ObjId", std::to_string(lp)},
              {"Vehicle.StartPos", "0 0"}, {"Vehicle.Routing.Type", "Path"}});
        PickedCdf.clear();
        PickIndex = c.pick;
        int random = 0;
        ASSERT_EQ(ego_VehicleStartPos(h, &random, 0, "", ""), 0) << all(Errs);
        EXPECT_EQ(random, c.asked ? 1 : 0);
        if (c.asked) {
            ASSERT_EQ(PickedCdf.size(), 2u);
            EXPECT_DOUBLE_EQ(PickedCdf[0], userPath->trfWeight);
            EXPECT_DOUBLE_EQ(PickedCdf[1], userPath->trfWeight + lane->trfWeight);
        } else {
            EXPECT_TRUE(PickedCdf.empty());
        }
        EXPECT_EQ(R().Routing.ContMode, 1);
        ASSERT_GE(R().Routing.nPaths, 1);
        EXPECT_EQ(R().Routing.PathObjId[0], lp);
        if (c.stays) {
            EXPECT_EQ(R().Routing.nPaths, 1);
        } else {
            ASSERT_GE(R().Routing.nPaths, 2);
            EXPECT_EQ(R().Routing.PathObjId[1], user);
        }
    }
}

// Relative positions on links and lanes, on a straight link along x at y = 300 with two 3.5 m
// lanes a side (right lanes along x, left lanes against it), the reference in the inner right
// lane at x = 50: ds moves along the reference's travel (or the reference line), the lane step
// counts lanes to the left of the reference's, dt lies to the left of the target lane's travel.
TEST_F(StartPosTest, RelativeLinkAndLanePositionsByHand)
{
    const int D = link(0, 300, 200, 300, {3.5, 3.5}, {3.5, 3.5});
    ASSERT_EQ(update(), 0) << lastMsg();
    ASSERT_GE(RoadBuilderFinish(road), 0) << lastMsg();
    struct Case {
        const char *what;
        int kind;
        double x, y, yaw; // the reference
        int step, negT, refLineDir;
        double ds, dt;
        int rv;
        double px, py, s, t; // the position and its road coordinates
        const char *msg;
    } cases[] = {
        {"link: 10 m on, 0.5 m left", PosKind_RelativeLink, 50, 298.25, 0, 0, 0, 0, 10, 0.5, 0, 60, 298.75, 60, -1.25, ""},
        {"own lane", PosKind_RelativeLane, 50, 298.25, 0, 0, 0, 0, 10, 0.5, 0, 60, 298.75, 60, 0.5, ""},
        {"one lane to the right", PosKind_RelativeLane, 50, 298.25, 0, -1, 0, 0, 10, 0.5, 0, 60, 295.25, 60, 0.5, ""},
        {"over the centre line", PosKind_RelativeLane, 50, 298.25, 0, 1, 0, 0, 10, 0.5, 0, 60, 301.25, 140, 0.5, ""},
        {"over the centre line, t turned", PosKind_RelativeLane, 50, 298.25, 0, 1, 1, 0, 10, 0.5, 0, 60, 302.25, 140, -0.5, ""},
        {"two lanes to the left", PosKind_RelativeLane, 50, 298.25, 0, 2, 0, 0, 10, 0.5, 0, 60, 304.75, 140, 0.5, ""},
        {"reference driving against its lane", PosKind_RelativeLane, 50, 298.25, Pi, 0, 0, 0, 10, 0, 0, 40, 298.25, 40, 0, ""},
        {"counted along the reference line", PosKind_RelativeLane, 50, 301.75, Pi, 1, 0, 1, 10, 0.5, 0, 60, 304.75, 140, 0.5, ""},
        {"off the road to the right", PosKind_RelativeLane, 50, 298.25, 0, -2, 0, 0, 0, 0, -1, 0, 0, 0, 0,
         "Invalid delta lane value for relative lane position, determined lane id -1 is not available"},
        {"off the road to the left", PosKind_RelativeLane, 50, 298.25, 0, 3, 0, 0, 0, 0, -1, 0, 0, 0, 0,
         "determined lane id 4 is not available"},
        {"beyond the link without routing", PosKind_RelativeLink, 50, 298.25, 0, 0, 0, 0, 160, 0, -1, 0, 0, 0, 0,
         "Invalid relative link position outside the routing of the reference object"},
        {"reference off the road", PosKind_RelativeLink, 50, 400, 0, 0, 0, 0, 0, 0, -1, 0, 0, 0, 0,
         "Invalid position of reference entity on road"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Errs.clear();
        tPositionDesc d;
        d.Kind = c.kind;
        d.Pos[0] = c.x, d.Pos[1] = c.y;
        d.RefRot[2] = c.yaw;
        d.LaneStep = c.step, d.NegateT = c.negT, d.UseRefLineDir = c.refLineDir;
        d.Delta[0] = c.ds, d.Delta[1] = c.dt;
        double pos[3], st[2];
        int id = -9;
        tStartPosRoadEval e(road), ref(road), aux(road);
        ASSERT_EQ(Position_Calc(road, &e.h, &d, pos, nullptr, ref.h, aux.h, logErr, st, &id, nullptr), c.rv)
            << all(Errs);
        if (c.rv != 0) {
            EXPECT_TRUE(has(Errs, c.msg)) << all(Errs);
            continue;
        }
        EXPECT_NEAR(pos[0], c.px, 1e-6);
        EXPECT_NEAR(pos[1], c.py, 1e-6);
        EXPECT_NEAR(st[0], c.s, 1e-6);
        EXPECT_NEAR(st[1], c.t, 1e-6);
        // The link itself, or the lane under the position.
        if (c.kind == PosKind_RelativeLink) {
            EXPECT_EQ(id, D);
        } else {
            const int lp = RoadLaneGetLanePathObjId(road, id);
            double sl, tl;
            ASSERT_EQ(startPos_PathLocate(road, lp, pos, &sl, &tl), 0);
            EXPECT_NEAR(tl, c.t, 1e-6);
        }
    }
}

// Beyond the end of the reference's link a relative link position follows the reference's
// routing, its route or its dynamic paths: over the junction link of the Standard crossing of
// the test road (route s = x + 60) and onto the link behind it, t kept as all run along x.
TEST(RelativeLinkBeyondTheLink, FollowsTheReferencesRouteOrPaths)
{
    Errs.clear();
    tTestRoad tr;
    int J = -1;
    const int route = tr.planeCrossingRoute(&J);
    ASSERT_GE(route, 0);
    ASSERT_GE(tr.finish(), 0);
    const tRoadRoute *rr = roadRouteOf(tr.road, route);
    ASSERT_NE(rr, nullptr);
    std::vector<int> paths;
    for (int k = 0; k < rr->drvPath->count; k++) paths.push_back(rr->drvPath->pieces[k].path->objId);
    for (bool byRoute : {true, false}) {
        SCOPED_TRACE(byRoute ? "route" : "dynamic paths");
        for (double ds : {10.0, 30.0}) {
            SCOPED_TRACE(ds);
            tPositionDesc d;
            d.Kind = PosKind_RelativeLink;
            d.Pos[0] = -15, d.Pos[1] = -1.75, d.Pos[2] = tTestRoad::plane(-15, -1.75);
            d.Delta[0] = ds;
            d.RefRouteObjId = byRoute ? route : -1;
            d.nRefPaths = byRoute ? 0 : (int)paths.size();
            d.RefPathObjId = paths.data();
            double pos[3], st[2];
            int id = -1;
            tStartPosRoadEval e(tr.road);
            ASSERT_EQ(Position_Calc(tr.road, &e.h, &d, pos, nullptr, nullptr, nullptr, logErr, st, &id, nullptr), 0)
                << all(Errs);
            const double x = -15 + ds;
            EXPECT_NEAR(pos[0], x, 1e-6);
            EXPECT_NEAR(pos[1], -1.75, 1e-6);
            EXPECT_NEAR(pos[2], tTestRoad::plane(x, -1.75), 1e-6);
            // 5 m into the junction link from the west arm at x = -10, or into the east link.
            EXPECT_EQ(RoadGetObjectType(tr.road, id), ds < 20 ? ROAD_OT_JUNCTIONLINK : ROAD_OT_LINK);
            EXPECT_NEAR(st[0], 5, 1e-6);
            EXPECT_NEAR(st[1], -1.75, 1e-6);
        }
    }
}

// A link D at 45 deg from (0, -300) with its route RD on the right lane, whose centre lies
// 1.75 m to the right: P(s) = (s c + 1.75 c, -300 + s c - 1.75 c) with c = cos 45 deg.
class StartPosTiltedTest : public StartPosTest {
  protected:
    int D = -1, RD = -1, laneD = -1, lpD = -1;
    static constexpr double C45 = 0.70710678118654752;
    static double px(double s, double t = 0) { return s * C45 + (1.75 - t) * C45; }
    static double py(double s, double t = 0) { return -300 + s * C45 - (1.75 - t) * C45; }
    void SetUp() override
    {
        StartPosTest::SetUp();
        D = link(0, -300, 100, -200);
        ASSERT_EQ(update(), 0) << lastMsg();
        lpD = rightLanePath(D, 0, &laneD);
        RD = route({lpD});
    }
    void start(std::vector<std::pair<std::string, std::string>> kv)
    {
        InfoDelete(tr);
        tr = InfoNew();
        for (auto &[k, v] : kv)
            for (auto [name, id] : std::vector<std::pair<std::string, int>>{{"%RD", RD}, {"%D", D}, {"%laneD", laneD}})
                for (size_t q; (q = v.find(name)) != std::string::npos;) v.replace(q, name.size(), std::to_string(id));
        keys(kv);
    }
};

// An absolute orientation of 30 deg on the road running at 45 deg: the vehicle's yaw is 30 deg
// and its heading relative to the road -15 deg, whether the start is given on the route, the
// link or the lane, with or without the route; a relative orientation of 30 deg gives the yaw
// 75 deg. Fr1 stands at the lane centre 20 m along.
TEST_F(StartPosTiltedTest, AbsoluteOrientationGivesThatHeading)
{
    struct Case {
        const char *what;
        std::vector<std::pair<std::string, std::string>> kv;
        double s; // route s, or link s
        bool onRoute;
    } cases[] = {
        {"route", {{"Vehicle.StartPos.Type", "Route"}, {"Vehicle.StartPos.ObjId", "%RD"}, {"Vehicle.StartPos", "20 0"},
                   {"Vehicle.Routing.Type", "Route"}, {"Vehicle.Routing.ObjId", "%RD"}}, 20, true},
        {"route, corrected from s = -2", {{"Vehicle.StartPos.Type", "Route"}, {"Vehicle.StartPos.ObjId", "%RD"},
                   {"Vehicle.StartPos", "-2 0"}, {"Vehicle.Routing.Type", "Route"}, {"Vehicle.Routing.ObjId", "%RD"}}, 0, true},
        {"link on the route", {{"Vehicle.StartPos.Type", "Link"}, {"Vehicle.StartPos.ObjId", "%D"},
                   {"Vehicle.StartPos", "20 -1.75"}, {"Vehicle.Routing.Type", "Route"}, {"Vehicle.Routing.ObjId", "%RD"}}, 20, true},
        {"lane on the route", {{"Vehicle.StartPos.Type", "Lane"}, {"Vehicle.StartPos.ObjId", "%laneD"},
                   {"Vehicle.StartPos", "20 0"}, {"Vehicle.Routing.Type", "Route"}, {"Vehicle.Routing.ObjId", "%RD"}}, 20, true},
        {"link without route", {{"Vehicle.StartPos.Type", "Link"}, {"Vehicle.StartPos.ObjId", "%D"},
                   {"Vehicle.StartPos", "20 -1.75"}, {"Vehicle.Routing.Type", "NotSpecified"}}, 20, false},
        {"lane without route", {{"Vehicle.StartPos.Type", "Lane"}, {"Vehicle.StartPos.ObjId", "%laneD"},
                   {"Vehicle.StartPos", "20 0"}, {"Vehicle.Routing.Type", "NotSpecified"}}, 20, false},
    };
    for (const Case &c : cases) {
        for (bool absolute : {true, false}) {
            SCOPED_TRACE(std::string(c.what) + (absolute ? ", absolute" : ", relative"));
            Errs.clear();
            auto kv = c.kv;
            kv.push_back({"Vehicle.StartPos.Orientation", "30"});
            kv.push_back({"Vehicle.StartPos.Orientation.Type", absolute ? "Absolute" : "Relative"});
            start(kv);
            ASSERT_EQ(ego(), 0) << all(Errs);
            // The road's heading is 45 deg.
            EXPECT_NEAR(R().Heading, absolute ? 30 * Deg - Pi / 4 : 30 * Deg, 1e-9);
            EXPECT_NEAR(R().Rot[2], absolute ? 30 * Deg : 30 * Deg + Pi / 4, 1e-9);
            EXPECT_NEAR(R().Pos[0], px(c.s), 1e-6);
            EXPECT_NEAR(R().Pos[1], py(c.s), 1e-6);
            if (c.onRoute) {
                EXPECT_EQ(R().Routing.RouteObjId, RD);
                EXPECT_NEAR(R().StartS, c.s, 1e-6);
                EXPECT_NEAR(R().StartT, 0, 1e-6);
            } else {
                EXPECT_EQ(R().LinkObjId, D);
                EXPECT_NEAR(R().LinkS, c.s, 1e-6);
                EXPECT_NEAR(R().LinkT, -1.75, 1e-6);
            }
        }
    }
}

// A relative start's point and yaw through the position computation: relative to a reference
// standing 20 m along D's right lane (or turned by 45 deg in Fr0) and moved 10 m on. A yaw of
// 30 deg relative to the road gives 75 deg; absolute, 30 deg; relative to a reference turned by
// 45 deg, 75 deg. The route position counts t from the lane centre the route follows.
TEST_F(StartPosTiltedTest, RelativeStartsPointAndHeading)
{
    const double q = Pi / 4, y30 = Pi / 6;
    struct Case {
        const char *what;
        int kind, type;
        double refYaw;
        double ds, dt;
        int rv;
        double x, y, yaw, s, t;
        int id; // 0: D, 1: RD, -1 unchecked
    } cases[] = {
        {"relative link", PosKind_RelativeLink, 0, 0, 10, 0, 0, px(30), py(30), q + y30, 30, -1.75, 0},
        {"relative link, absolute", PosKind_RelativeLink, 2, 0, 10, 0, 0, px(30), py(30), y30, 30, -1.75, 0},
        {"relative route, 0.5 m left", PosKind_RelativeRoute, 0, 0, 10, 0.5, 0, px(30, 0.5), py(30, 0.5), q + y30, 30,
         0.5, 1},
        {"relative global", PosKind_RelativeGlobal, 0, q, 10 * C45, 10 * C45, 0, px(30), py(30), q + y30, 0, 0, -1},
        {"relative route, reference off the route", PosKind_RelativeRoute, 0, 0, 0, 500, -1, 0, 0, 0, 0, 0, -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Errs.clear();
        tOrientationDesc o{c.type, 1, 0, 0, y30};
        tPositionDesc d;
        d.Kind = c.kind;
        d.Orient = &o;
        d.Pos[0] = px(20), d.Pos[1] = py(20);
        if (c.rv != 0) d.Pos[1] += 500;
        d.RefRot[2] = c.refYaw;
        d.TargetObjId = c.kind == PosKind_RelativeRoute ? RD : -1;
        d.Delta[0] = c.ds, d.Delta[1] = c.dt;
        double pos[3] = {}, st[2] = {}, yaw = 0;
        int id = -9;
        ASSERT_EQ(ego_GetRelativeStartPos(road, "Vehicle StartPos", &d, logErr, pos, &yaw, st, &id), c.rv) << all(Errs);
        if (c.rv != 0) {
            EXPECT_TRUE(has(Errs, "Vehicle StartPos: Failed to get start position")) << all(Errs);
            EXPECT_TRUE(has(Errs, "Invalid position of reference entity on route")) << all(Errs);
            continue;
        }
        EXPECT_NEAR(pos[0], c.x, 1e-6);
        EXPECT_NEAR(pos[1], c.y, 1e-6);
        EXPECT_NEAR(yaw, c.yaw, 1e-9);
        if (c.id >= 0) {
            EXPECT_EQ(id, c.id == 0 ? D : RD);
            EXPECT_NEAR(st[0], c.s, 1e-6);
            EXPECT_NEAR(st[1], c.t, 1e-6);
        }
    }
}

// The position computation allocates nothing on the caller's handles, for every kind it
// evaluates on the road: the handles are made once, the calls then repeat.
TEST_F(StartPosTiltedTest, PositionCalcAllocatesNothing)
{
    if (!testAllocCountingWorks()) GTEST_SKIP() << "allocation counting unavailable";
    tOrientationDesc o{2, 1, 0, 0, Pi / 6};
    struct Case {
        const char *what;
        tPositionDesc d;
        int route; // bound to the handle, -1 none
    } cases[] = {
        {"global on the road", {PosKind_Global, &o, {px(20), py(20), 0}}, -1},
        {"link", {PosKind_Link, &o, {}, D, 20, -1.75}, -1},
        {"lane", {PosKind_Lane, &o, {}, laneD, 20, 0}, -1},
        {"route", {PosKind_Route, &o, {}, RD, 20, 0}, RD},
        {"path", {PosKind_Path, &o, {}, lpD, 20, 0}, -1},
        {"relative route", {PosKind_RelativeRoute, &o, {px(20), py(20), 0}, -1, 0, 0, {}, {}, RD, {10, 0}}, RD},
        {"relative path", {PosKind_RelativePath, &o, {px(20), py(20), 0}, -1, 0, 0, {}, {}, lpD, {10, 0}}, -1},
        {"relative link", {PosKind_RelativeLink, &o, {px(20), py(20), 0}, -1, 0, 0, {}, {}, -1, {10, 0}}, -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        tStartPosRoadEval e(road);
        if (c.route >= 0) {
            ASSERT_GE(RoadEvalSetRouteByObjId(e.h, c.route, 1), 0);
        }
        double pos[3], rot[9], st[2], rel[9];
        int id;
        ASSERT_EQ(Position_Calc(road, &e.h, &c.d, pos, rot, nullptr, nullptr, logErr, st, &id, rel), 0) << all(Errs);
        TestAllocs = 0;
        TestCountAllocs = true;
        int rv = 0;
        for (int k = 0; k < 10; k++) rv |= Position_Calc(road, &e.h, &c.d, pos, rot, nullptr, nullptr, logErr, st, &id, rel);
        TestCountAllocs = false;
        EXPECT_EQ(rv, 0);
        EXPECT_EQ(TestAllocs, 0);
        // The absolute yaw of 30 deg on the road at 45 deg.
        EXPECT_NEAR(std::atan2(rot[3], rot[0]), Pi / 6, 1e-9);
        if (c.d.Kind != PosKind_Global) {
            EXPECT_NEAR(std::atan2(rel[3], rel[0]), -Pi / 12, 1e-9);
        }
    }
}

} // namespace
