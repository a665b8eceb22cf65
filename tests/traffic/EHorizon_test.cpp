// Electronic horizon on roads laid out by hand: a straight link of 3000 m with its route along the
// right lane, a circle with a closed route of 1000 m round it, and a link cut into lane sections
// every 20 m whose lane paths make a path list. The points lie where the geometry puts them at
// the spacing, are kept while the object moves and only the new ones are evaluated, wrap over
// the start of the closed route, and the speed limits come with their distances.
#include "traffic/EHorizon.h"

#include "core/rt/Log.h"
#include "core/rt/SimCore.h"
#include "driver/env/RouteUtils.h"
#include "vehicle/records/DriverRecords.h"
#include "road/eval/RoadEval.h"
#include "road/file/RoadFile.h"
#include "road/network/RoadLane.h"
#include "road/network/RoadLink.h"
#include "road/objects/RoadControl.h"
#include "road/objects/RoadMarker.h"
#include "road/objects/RoadSensorObject.h"
#include "tests/common/AllocCount_TestUtil.h"
#include "tests/common/LogCatch_TestUtil.h"
#include "tests/common/TestRoad_TestUtil.h"
#include "traffic/TrfLight.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#ifndef VTX_SOURCE_DIR
#define VTX_SOURCE_DIR "."
#endif

namespace {

const double Kmh = 1 / 3.6;

class EHorizonTest : public ::testing::Test {
  protected:
    tTestRoad tr;
    tRoadInst *savedRoad = nullptr;
    int savedState = 0;
    std::vector<tEHorizon *> made;

    void SetUp() override
    {
        savedRoad = Env.Road;
        savedState = SimCore.State;
        SimCore.State = SCState_StartWait;
        Env.Road = tr.road;
        ASSERT_GE(LogInitSingleThread(LOG_BUFFER_NAME), 0);
        LogCatch::start();
    }
    void TearDown() override
    {
        for (tEHorizon *h : made) EHorizon_Delete(h);
        TrfLight_Cleanup();
        EXPECT_TRUE(LogCatch::take(LogKind_Err, false).empty());
        SimCore.State = savedState;
        Env.Road = savedRoad;
        LogEmpty();
        LogCleanup();
        LogOutputHook = nullptr;
    }
    tEHorizon *make(int mode, int route, unsigned flags, double ds, double length, int nREMax = 5)
    {
        const tEHorizonSettings set{mode, route, flags, nREMax, ds, length};
        tEHorizon *h = EHorizon_New(&set, "Traffic 0 AutoDrv");
        if (h) made.push_back(h);
        return h;
    }
    static double dist(const double a[3], const double b[3])
    {
        return std::hypot(a[0] - b[0], a[1] - b[1], a[2] - b[2]);
    }
    // A traffic-light controller of its own with a head on a pole 5 m right of the link's line
    // and the stop at link s of the traffic along the line; the controller's id, -1 on failure.
    int light(int link, double s, int i)
    {
        const std::string name = "Light" + std::to_string(i);
        tRoadCtrl rec{const_cast<char *>(name.c_str()), 0, {10, 0, 20, 0, 0}, nullptr};
        const int c = RoadAddCtrlObject(tr.road, -1, ROAD_OT_CTRL_TRFLIGHT, &rec);
        tRoadSensorObj pole{}, head{};
        pole.Mount =
            tRoadSOMount{s + 5, -5, 0, 4, 0, 0, 0, 0, ROAD_LATREF_REFLINE, ROAD_MOUNT_POLE3};
        const int m = RoadAddSensorObject(tr.road, RoadGetLinkRefLineObjId(tr.road, link),
                                          ROAD_OT_MOUNT, &pole);
        head.TrfLight = tRoadSOTrfLight{c, 0, ROAD_LATREF_REFLINE, -1, 3, 0, 0, 0, 0, 0};
        tRoadMarker stop{};
        stop.DrvStop =
            tRoadMarkerDrvStop{s, 0, RLR_Node0, ROAD_LATREF_REFLINE, 1, 2, c, 0, nullptr};
        if (c < 0 || m < 0 || RoadAddSensorObject(tr.road, m, ROAD_OT_TRFLIGHT, &head) < 0 ||
            RoadAddMarker(tr.road, link, ROAD_OT_MARKER_DRVSTOP, &stop) < 0)
            return -1;
        return c;
    }
    int speed(int link, double s, double v)
    {
        tRoadMarker r{};
        r.DrvSpeed = tRoadMarkerDrvSpeed{
            s, s, 0, RLR_Node0, RLR_Node0, 0, 1, v, const_cast<char *>("kmh"), nullptr};
        return RoadAddMarker(tr.road, link, 400, &r);
    }
};

// A straight open route of 3000 m along the right lane (x from 0, the lane's centre at y = -1.75),
// lanes of 3.5 m, friction 0.8.
class EHorizonStraightTest : public EHorizonTest {
  protected:
    int link = -1, route = -1;
    void SetUp() override
    {
        EHorizonTest::SetUp();
        link = tr.straight(0, 0, 0, 0, 3000, {3.5}, {3.5}, 0, 0.8);
        ASSERT_GE(link, 0);
        route = tr.route(link, 1);
        ASSERT_GE(route, 0);
    }
};

TEST_F(EHorizonStraightTest, TwoThousandMetresAtFiveMetresAreCutTo250PointsWithAWord)
{
    ASSERT_EQ(tr.finish(), 0);
    tEHorizon *h = make(EHorizonMode_RoutePath, route,
                        EHorizonFlag_Curv | EHorizonFlag_Fric | EHorizonFlag_Lane, 5, 2000);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->nPnt, 250); // not 401
    EXPECT_EQ(h->dsPnt, 5);
    EXPECT_EQ(h->Length, 2000);
    const auto info = LogCatch::take(LogKind_Info, false);
    ASSERT_EQ(info.size(), 1u);
    EXPECT_NE(info[0].find("Traffic 0 AutoDrv: maximum number of preview points exceeded. Number "
                           "is limited to 250"),
              std::string::npos);

    // The points run from one spacing ahead, on the lane's centre line, 249 spacings far.
    tEHorizonIO io{};
    io.s = 100;
    ASSERT_EQ(EHorizon_Eval(h, &io), 0);
    ASSERT_EQ(io.nPnt, 250);
    EXPECT_EQ(EHorizon_GetNumberRECalls(h), 250);
    for (int k = 0; k < io.nPnt; k++) {
        const tEHorizonPnt &p = *io.Pnt[k];
        EXPECT_NEAR(p.ds, 5.0 * (k + 1), 1e-9);
        EXPECT_NEAR(p.s, 100 + 5.0 * (k + 1), 1e-9);
        EXPECT_NEAR(p.xyz[0], p.s, 1e-6);
        EXPECT_NEAR(p.xyz[1], -1.75, 1e-6);
        EXPECT_NEAR(p.t, -1.75, 1e-6); // from the reference line
        EXPECT_NEAR(p.Curv, 0, 1e-9);
        EXPECT_NEAR(p.muFric, 0.8, 1e-9);
        EXPECT_NEAR(p.LaneWidth, 3.5, 1e-9);
        EXPECT_NEAR(p.s2End, 3000 - p.s, 1e-6);
        EXPECT_EQ(p.LinkObjId, link);
    }

    // As many as a preview of 10^12 m at 10^-6 m would take, far beyond any integer: 250 too.
    const tEHorizon *huge = make(EHorizonMode_RoutePath, route, 0, 1e-6, 1e12);
    ASSERT_NE(huge, nullptr);
    EXPECT_EQ(huge->nPnt, 250);
    EXPECT_EQ(LogCatch::take(LogKind_Info, false).size(), 1u);

    // A preview distance asks for fewer: 100 m are 21 points; 21 points at 100.0 .. 102.4 m too.
    io.PreviewDist = 100;
    ASSERT_EQ(EHorizon_Eval(h, &io), 0);
    EXPECT_EQ(io.nPnt, 21);
    io.PreviewDist = 102.4;
    ASSERT_EQ(EHorizon_Eval(h, &io), 0);
    EXPECT_EQ(io.nPnt, 21);
    io.PreviewDist = 1e300;
    ASSERT_EQ(EHorizon_Eval(h, &io), 0);
    EXPECT_EQ(io.nPnt, 250);
    EXPECT_EQ(EHorizon_GetNumberRECalls(h), 0); // all still there
}

TEST_F(EHorizonStraightTest, AlongTheReferenceLineInMode1AndTheSlopeAngle)
{
    // A rise of 1 in 20 from x = 0 on.
    tRoadNode1D e[2] = {{0, 0, 0.05, ROAD_UNSET_VALUE, ROAD_UNSET_VALUE, RLR_Node0, RNI_Linear},
                        {0, 150, 0.05, ROAD_UNSET_VALUE, ROAD_UNSET_VALUE, RLR_Node1, RNI_Linear}};
    const tRoadZProfile zp{2, e, 1, 0};
    ASSERT_EQ(RoadSetZProfile(tr.road, RoadGetZProfileObjId(tr.road, link, ROAD_OT_ELEVATION), &zp),
              0);
    ASSERT_EQ(tr.finish(), 0);
    tEHorizon *h = make(EHorizonMode_Route, route, EHorizonFlag_Slope, 2, 20);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->nPnt, 11);
    tEHorizonIO io{};
    io.s = 40;
    ASSERT_EQ(EHorizon_Eval(h, &io), 0);
    ASSERT_EQ(io.nPnt, 11);
    for (int k = 0; k < io.nPnt; k++) {
        const tEHorizonPnt &p = *io.Pnt[k];
        EXPECT_NEAR(p.xyz[1], 0, 1e-6); // route t from the reference line
        EXPECT_NEAR(p.t, 0, 1e-6);
        EXPECT_NEAR(p.xyz[2], 0.05 * p.xyz[0], 1e-6);
        EXPECT_NEAR(p.SlopeAng, std::atan(0.05), 1e-9);
        EXPECT_NEAR(p.ds, 2.0 * (k + 1), 1e-9);
    }
}

// An object moving 3 m per cycle while simulating (5 evaluations per call at most) keeps the
// points it has not passed and evaluates one new point per 5 m; the points stay where a fresh
// horizon puts them.
TEST_F(EHorizonStraightTest, MovingThreeMetresACycleEvaluatesOnePointPerFiveMetres)
{
    ASSERT_EQ(tr.finish(), 0);
    tEHorizon *h = make(EHorizonMode_RoutePath, route, 0, 5, 200);
    ASSERT_NE(h, nullptr);
    tEHorizonIO io{};
    io.s = 10;
    ASSERT_EQ(EHorizon_Eval(h, &io), 0); // during the start: all 41 at once
    ASSERT_EQ(io.nPnt, 41);
    EXPECT_EQ(EHorizon_GetNumberRECalls(h), 41);

    SimCore.State = SCState_Simulate;
    int total = 0;
    for (int cycle = 1; cycle <= 100; cycle++) {
        io.s = 10 + 3.0 * cycle;
        ASSERT_EQ(EHorizon_Eval(h, &io), 0);
        total += EHorizon_GetNumberRECalls(h);
        ASSERT_EQ(io.nPnt, 41) << cycle;
        EXPECT_LE(EHorizon_GetNumberRECalls(h), 1);
        EXPECT_GE(io.Pnt[0]->ds, 0); // a point at the object's place stays
        EXPECT_LT(io.Pnt[0]->ds, 5);
        for (int k = 1; k < io.nPnt; k++) ASSERT_NEAR(io.Pnt[k]->ds - io.Pnt[k - 1]->ds, 5, 1e-9);
        EXPECT_NEAR(io.Pnt[0]->xyz[0], io.s + io.Pnt[0]->ds, 1e-6);
    }
    EXPECT_NEAR(total, 300 / 5, 1); // 300 m moved

    // Reset while simulating: five points a call until the preview is full again.
    EHorizon_Reset(h, EHorizonMode_RoutePath, route);
    const int want[] = {5, 10, 15, 20, 25, 30, 35, 40, 41, 41};
    for (int n : want) {
        ASSERT_EQ(EHorizon_Eval(h, &io), 0);
        EXPECT_EQ(io.nPnt, n);
        EXPECT_NEAR(io.Pnt[0]->ds, 5, 1e-9);
    }
}

// The points handed out are the calling horizon's own, whichever horizon wrote the record last
// and whether the record is the one of the last call or a copy of it: two horizons of 5 m and
// 2 m spacing take turns on one record while the object moves, then a copy with its points
// cleared is evaluated.
TEST_F(EHorizonStraightTest, ARecordSharedByTwoHorizonsOrCopiedGetsTheCallersPoints)
{
    ASSERT_EQ(tr.finish(), 0);
    tEHorizon *a = make(EHorizonMode_RoutePath, route, 0, 5, 100);
    tEHorizon *b = make(EHorizonMode_RoutePath, route, 0, 2, 40);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    const auto check = [](const tEHorizon *h, const tEHorizonIO &io, double ds) {
        ASSERT_EQ(io.nPnt, 21);
        for (int k = 0; k < io.nPnt; k++) {
            const tEHorizonPnt *p = io.Pnt[k];
            ASSERT_TRUE(p != nullptr && p >= h->Pnt && p < h->Pnt + h->nPnt) << k;
            EXPECT_NEAR(p->xyz[0], io.s + p->ds, 1e-6) << k; // on the straight, ds ahead
            if (k == 0) {
                EXPECT_GE(p->ds, 0);
                EXPECT_LE(p->ds, ds);
            } else {
                EXPECT_NEAR(p->ds - io.Pnt[k - 1]->ds, ds, 1e-9) << k;
            }
        }
    };
    tEHorizonIO io{};
    for (int cycle = 0; cycle <= 30; cycle++) {
        io.s = 10 + 0.7 * cycle; // both drop points now and then
        ASSERT_EQ(EHorizon_Eval(a, &io), 0);
        check(a, io, 5);
        ASSERT_EQ(EHorizon_Eval(b, &io), 0);
        check(b, io, 2);
        ASSERT_EQ(EHorizon_Eval(b, &io), 0); // twice in a row: the same points
        check(b, io, 2);
    }
    tEHorizonIO copy = io;
    std::fill(std::begin(copy.Pnt), std::end(copy.Pnt), nullptr);
    ASSERT_EQ(EHorizon_Eval(b, &copy), 0);
    check(b, copy, 2);
}

TEST_F(EHorizonStraightTest, AnOpenRouteEndsThePointsAndAnSOffItFails)
{
    ASSERT_EQ(tr.finish(), 0);
    tEHorizon *h = make(EHorizonMode_RoutePath, route, 0, 5, 100);
    ASSERT_NE(h, nullptr);
    tEHorizonIO io{};
    io.s = 3000 - 12;
    ASSERT_EQ(EHorizon_Eval(h, &io), 0);
    ASSERT_EQ(io.nPnt, 2); // at 2993 and 2998, fewer than wanted
    EXPECT_NEAR(io.Pnt[1]->s, 2998, 1e-9);
    for (double s : {-0.5, 3000.5}) {
        io.s = s;
        EXPECT_EQ(EHorizon_Eval(h, &io), -6);
        EXPECT_EQ(io.nPnt, 0);
    }
    // Going back more than a spacing and 5 m starts the points anew behind the old first one.
    io.s = 2900;
    ASSERT_EQ(EHorizon_Eval(h, &io), 0);
    io.s = 2880;
    ASSERT_EQ(EHorizon_Eval(h, &io), 0);
    ASSERT_EQ(io.nPnt, 21);
    EXPECT_NEAR(io.Pnt[0]->s, 2885, 1e-9);
}

TEST_F(EHorizonStraightTest, BadSettingsGiveNoHorizon)
{
    ASSERT_EQ(tr.finish(), 0);
    struct tCase {
        int mode, route;
        double ds, length;
        int nREMax;
    };
    const tCase cases[] = {
        {0, route, 0, 100, 5}, {0, route, 5, -1, 5}, {0, route, 5, 100, 0},
        {0, link, 5, 100, 5},  {1, -1, 5, 100, 5},   {3, route, 5, 100, 5},
    };
    for (const tCase &c : cases) {
        const tEHorizonSettings set{c.mode, c.route, 0, c.nREMax, c.ds, c.length};
        EXPECT_EQ(EHorizon_New(&set, "Traffic 4 AutoDrv"), nullptr);
        const auto errs = LogCatch::take(LogKind_Err, false);
        ASSERT_EQ(errs.size(), 1u);
        EXPECT_EQ(errs[0], "Traffic 4 AutoDrv: failed to initialize new EHorizon struct");
    }
    EHorizon_Delete(nullptr);
    EHorizon_Reset(nullptr, 0, route);
    EXPECT_EQ(EHorizon_GetNumberRECalls(nullptr), 0);
}

// Speed limits of 50 km/h from 200 m and 30 km/h from 350 m: in force and ahead, with distances.
TEST_F(EHorizonStraightTest, SpeedLimitsInForceAndAheadAlongTheRouteAndThePath)
{
    ASSERT_GE(speed(link, 200, 50), 0);
    ASSERT_GE(speed(link, 350, 30), 0);
    ASSERT_EQ(tr.finish(), 0);
    const int lane = tr.lanePath(link, 1);
    for (int mode : {int(EHorizonMode_RoutePath), int(EHorizonMode_PathList)}) {
        tEHorizon *h = make(mode, route, EHorizonFlag_SpeedLim, 5, 300);
        ASSERT_NE(h, nullptr);
        tEHorizonIO io{};
        io.nPath = 1;
        io.PathObjId[0] = lane;
        io.s = 250;
        ASSERT_EQ(EHorizon_Eval(h, &io), 0);
        ASSERT_EQ(io.nSpeedLim, 2) << mode;
        EXPECT_NEAR(io.SpeedLim[0].Speed, 50 * Kmh, 1e-9);
        EXPECT_NEAR(io.SpeedLim[0].ds, -50, 1e-9); // in force since 50 m
        EXPECT_NEAR(io.SpeedLim[1].Speed, 30 * Kmh, 1e-9);
        EXPECT_NEAR(io.SpeedLim[1].ds, 100, 1e-9);
        EXPECT_EQ(io.nPnt, 61);
    }

    // A horizon made for the path list and moved onto the route finds the limits there too; a
    // route that cannot be bound fails until a good one is set.
    tEHorizon *h = make(EHorizonMode_PathList, -1, EHorizonFlag_SpeedLim, 5, 300);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->SpeedEval, nullptr);
    tEHorizonIO io{};
    io.s = 250;
    EHorizon_Reset(h, EHorizonMode_RoutePath, link);
    EXPECT_EQ(EHorizon_Eval(h, &io), -1);
    EXPECT_EQ(io.nPnt, 0);
    EXPECT_EQ(EHorizon_Eval(h, &io), -1);
    EHorizon_Reset(h, EHorizonMode_RoutePath, route);
    ASSERT_EQ(EHorizon_Eval(h, &io), 0);
    EXPECT_EQ(io.nSpeedLim, 2);
    EXPECT_NEAR(io.SpeedLim[1].ds, 100, 1e-9);
    EXPECT_EQ(io.nPnt, 61);
}

// Five traffic lights along the straight route, 500 m apart from 300 m on, each of its own
// controller with a head on a pole beside the road and the stop of the traffic along the route;
// each is found within the preview, however far behind the one before.
TEST_F(EHorizonStraightTest, TheNextThreeLightsWithinThePreviewInOrder)
{
    std::vector<int> ctrls;
    for (int i = 0; i < 5; i++) ctrls.push_back(light(link, 300 + 500.0 * i, i));
    // A traffic-light stop that no controller switches, passed over.
    tRoadMarker bare{};
    bare.DrvStop = tRoadMarkerDrvStop{200, 0, RLR_Node0, ROAD_LATREF_REFLINE, 1, 2, -1, 0, nullptr};
    ASSERT_GE(RoadAddMarker(tr.road, link, ROAD_OT_MARKER_DRVSTOP, &bare), 0);
    ASSERT_EQ(tr.finish(), 0);
    ASSERT_EQ(TrfLight_Init(), 0);
    ASSERT_EQ(TrfLight_New(), 0);
    ASSERT_EQ(TrfLight.nObj, 5);

    struct tCase {
        double s, length;
        std::vector<std::pair<int, double>> want; // light and distance
    };
    const tCase cases[] = {
        {100, 2000, {{0, 200}, {1, 700}, {2, 1200}}}, // the fourth at 1700 m is not reported
        {0, 2000, {{0, 300}, {1, 800}, {2, 1300}}},   // from the route's very start
        {100, 1000, {{0, 200}, {1, 700}}},
        {300, 2000, {{0, 0}, {1, 500}, {2, 1000}}}, // standing at the first stop
        {900, 2000, {{2, 400}, {3, 900}, {4, 1400}}},
        {2200, 2000, {{4, 100}}},
        {2400, 2000, {}},
    };
    const int lane = tr.lanePath(link, 1);
    for (int mode : {int(EHorizonMode_RoutePath), int(EHorizonMode_PathList)})
        for (const tCase &c : cases) {
            tEHorizon *h = make(mode, route, EHorizonFlag_TrfLight, 10, c.length);
            ASSERT_NE(h, nullptr);
            tEHorizonIO io{};
            io.s = c.s;
            io.nPath = 1;
            io.PathObjId[0] = lane;
            ASSERT_EQ(EHorizon_Eval(h, &io), 0);
            ASSERT_EQ(io.nTrfLight, int(c.want.size())) << mode << " " << c.s;
            for (int i = 0; i < io.nTrfLight; i++) {
                EXPECT_EQ(TrfLight.Obj[io.TrfLight[i].Idx].CtrlObjId, ctrls[c.want[i].first]);
                EXPECT_NEAR(io.TrfLight[i].ds, c.want[i].second, 1e-6)
                    << mode << " " << c.s << " " << i;
            }
        }
}

// A circle with the closed route of 1000 m round it (route s along the circle's reference line,
// the route in the middle of the right lane, 1.75 m outside it).
class EHorizonLoopTest : public EHorizonTest {
  protected:
    int route = -1;
    double L = 0;
    void SetUp() override
    {
        EHorizonTest::SetUp();
        route = tr.circleLoopRoute(1000 / (2 * M_PI));
        ASSERT_GE(route, 0);
        ASSERT_EQ(tr.finish(), 0);
        L = RoadRouteObjGetLength(tr.road, route);
        ASSERT_NEAR(L, 1000, 1e-6);
    }
};

TEST_F(EHorizonLoopTest, PointsWrapOverTheStartAndStayWhileTheObjectCrossesIt)
{
    tEHorizon *h = make(EHorizonMode_RoutePath, route, EHorizonFlag_Curv, 5, 100);
    ASSERT_NE(h, nullptr);
    tEHorizonIO io{};
    io.s = 998;
    ASSERT_EQ(EHorizon_Eval(h, &io), 0);
    ASSERT_EQ(io.nPnt, 21);
    // 3, 8, ... m on the route, 5, 10, ... m ahead, each 5 m along the arc from the one before.
    tRoadEvalHdl own = RoadNewRoadEval(tr.road, 0, 0, nullptr);
    ASSERT_EQ(RoadEvalSetRouteByObjId(own, route, 1), 0);
    const tRoadRouteEvalIn at{998, 0, 0, 0, 0};
    tRoadRouteEvalRes obj;
    ASSERT_EQ(RoadRouteEval(own, nullptr, 0, &at, &obj), 0);
    RoadDeleteRoadEval(own);
    const double *prev = obj.xyz;
    for (int k = 0; k < io.nPnt; k++) {
        const tEHorizonPnt &p = *io.Pnt[k];
        EXPECT_NEAR(p.s, 3 + 5.0 * k, 1e-9);
        EXPECT_NEAR(p.ds, 5 + 5.0 * k, 1e-9);
        // On the lane round the circle's centre (0, R), curved by the inverse of its radius; route
        // s runs along the reference line of radius R, so 5 m of it turn by 5 / R.
        const double R = L / (2 * M_PI), rho = std::hypot(p.xyz[0], p.xyz[1] - R);
        EXPECT_NEAR(rho, R + 1.75, 1e-3);
        EXPECT_NEAR(p.Curv * rho, 1, 5e-3); // the user path is a fitted curve
        EXPECT_NEAR(dist(prev, p.xyz), 2 * rho * std::sin(2.5 / R), 1e-4) << k;
        prev = p.xyz;
    }
    // Crossing the start the object keeps its points: one new one per 5 m.
    SimCore.State = SCState_Simulate;
    int total = 0;
    for (double s = 999; s < 1000 + 30; s += 3) {
        io.s = s >= L ? s - L : s;
        ASSERT_EQ(EHorizon_Eval(h, &io), 0);
        total += EHorizon_GetNumberRECalls(h);
        ASSERT_EQ(io.nPnt, 21);
        EXPECT_GE(io.Pnt[0]->ds, 0); // a point at the object's place stays
        EXPECT_LT(io.Pnt[0]->ds, 5);
    }
    EXPECT_LE(total, 8);

    // From 60 m before the start over it: the points kept from call to call reach over the start
    // and later begin behind it, each at its s less the object's, a lap further where that is
    // negative.
    tEHorizon *h2 = make(EHorizonMode_RoutePath, route, EHorizonFlag_Curv, 5, 100);
    ASSERT_NE(h2, nullptr);
    for (double s = 940; s < 1000 + 60; s += 3) {
        io.s = s >= L ? s - L : s;
        SimCore.State = s == 940 ? SCState_Idle : SCState_Simulate; // filled at once at the start
        ASSERT_EQ(EHorizon_Eval(h2, &io), 0);
        ASSERT_EQ(io.nPnt, 21);
        for (int k = 0; k < io.nPnt; k++) {
            const double d = io.Pnt[k]->s - io.s; // a point at s = L stands at the route's start
            EXPECT_NEAR(io.Pnt[k]->ds, d < -0.5 * L ? d + L : d > 0.5 * L ? d - L : d, 1e-9)
                << "s " << io.s << " point " << k;
        }
    }
}

// A straight link of 100 m with lane sections every 20 m: the right lane's paths of 20 m each in
// a path list.
class EHorizonPathListTest : public EHorizonTest {
  protected:
    int link = -1;
    std::vector<int> paths;
    void SetUp() override
    {
        EHorizonTest::SetUp();
        link = tr.straight(0, 0, 0, 0, 100, {3.5}, {3.5});
        ASSERT_EQ(tr.sectionsEvery(link, 20, 4), 0);
        ASSERT_EQ(tr.finish(), 0);
        paths = tr.sectionLanePaths(link, 1);
        ASSERT_EQ(paths.size(), 5u);
    }
    void list(tEHorizonIO &io, int from) const
    {
        io.nPath = int(paths.size()) - from;
        for (int i = 0; i < io.nPath; i++) io.PathObjId[i] = paths[from + i];
    }
};

TEST_F(EHorizonPathListTest, PointsKeepTheirSpacingAcrossThePathsAndStayWhenAPathIsPassed)
{
    tEHorizon *h = make(EHorizonMode_PathList, -1, 0, 3, 60);
    ASSERT_NE(h, nullptr);
    tEHorizonIO io{};
    list(io, 0);
    io.s = 4.5;
    ASSERT_EQ(EHorizon_Eval(h, &io), 0);
    ASSERT_EQ(io.nPnt, 21);
    for (int k = 0; k < io.nPnt; k++) {
        const tEHorizonPnt &p = *io.Pnt[k];
        const double x = 4.5 + 3.0 * (k + 1);
        EXPECT_NEAR(p.ds, 3.0 * (k + 1), 1e-9);
        EXPECT_NEAR(p.xyz[0], x, 1e-6) << k;
        EXPECT_NEAR(p.xyz[1], -1.75, 1e-6);
        EXPECT_EQ(p.PathObjId, paths[int(x / 20)]) << k;
        EXPECT_NEAR(p.s, std::fmod(x, 20), 1e-6);
    }
    EXPECT_EQ(h->nPathC, 4); // the points reach x = 67.5
    EXPECT_NEAR(h->LenC[1], 20, 1e-9);

    // On the second path, the first dropped from the list: the points stay but the passed ones.
    SimCore.State = SCState_Simulate;
    list(io, 1);
    io.s = 2; // x = 22: the five points up to x = 19.5 passed, five new up to x = 82.5
    ASSERT_EQ(EHorizon_Eval(h, &io), 0);
    EXPECT_EQ(EHorizon_GetNumberRECalls(h), 5);
    ASSERT_EQ(io.nPnt, 21);
    EXPECT_NEAR(io.Pnt[0]->xyz[0], 22.5, 1e-6);
    EXPECT_NEAR(io.Pnt[0]->ds, 0.5, 1e-9);
    for (int k = 1; k < io.nPnt; k++) EXPECT_NEAR(io.Pnt[k]->ds - io.Pnt[k - 1]->ds, 3, 1e-9);
    EXPECT_NEAR(io.Pnt[20]->xyz[0], 82.5, 1e-6);

    // At the end of the list the points end: from x = 85 on only 88 .. 100 remain.
    list(io, 4);
    io.s = 5;
    ASSERT_EQ(EHorizon_Eval(h, &io), 0);
    ASSERT_EQ(io.nPnt, 5);
    EXPECT_NEAR(io.Pnt[4]->xyz[0], 100, 1e-6);
}

TEST_F(EHorizonPathListTest, AWrongPathListIsRefused)
{
    tEHorizon *h = make(EHorizonMode_PathList, -1, 0, 3, 60);
    ASSERT_NE(h, nullptr);
    tEHorizonIO io{};
    list(io, 0);
    io.nPath = 0;
    EXPECT_EQ(EHorizon_Eval(h, &io), -2);
    io.nPath = 11;
    EXPECT_EQ(EHorizon_Eval(h, &io), -2);
    list(io, 0);
    io.s = -1;
    EXPECT_EQ(EHorizon_Eval(h, &io), -3);
    io.s = 21;
    EXPECT_EQ(EHorizon_Eval(h, &io), -3);
    io.s = 5;
    io.PathObjId[1] = link; // not a path
    EXPECT_EQ(EHorizon_Eval(h, &io), -4);
    EXPECT_EQ(io.nPnt, 0);
}

TEST_F(EHorizonPathListTest, AnEvaluationAllocatesNothing)
{
    tEHorizon *h =
        make(EHorizonMode_PathList, -1, EHorizonFlag_SpeedLim | EHorizonFlag_Curv, 2, 30);
    ASSERT_NE(h, nullptr);
    tEHorizonIO io{};
    list(io, 0);
    const bool counting = testAllocCountingWorks();
    TestAllocs = 0;
    TestCountAllocs = true;
    int rc = 0;
    for (int k = 0; k < 50; k++) {
        io.s = 0.3 * k;
        rc |= EHorizon_Eval(h, &io);
    }
    TestCountAllocs = false;
    if (counting) {
        EXPECT_EQ(TestAllocs, 0);
    }
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(io.nPnt, 16);
}

// The same link of five lane sections rising by 10 % (z = 0.1 x): along either lane's path list
// every point carries the slope angle of its way, atan(0.1) up the right lane with the link and
// -atan(0.1) down the left lane against it, on the surface z = 0.1 x.
TEST_F(EHorizonTest, AlongAPathListOverAGradeThePointsCarryItsSlopeAngle)
{
    const int link = tr.straight(0, 0, 0, 0, 100, {3.5}, {3.5});
    ASSERT_EQ(tr.sectionsEvery(link, 20, 4), 0);
    tRoadNode1D z[2] = {{0, 0, 0.1, ROAD_UNSET_VALUE, ROAD_UNSET_VALUE, RLR_Node0, RNI_Linear},
                        {0, 10, 0.1, ROAD_UNSET_VALUE, ROAD_UNSET_VALUE, RLR_Node1, RNI_Linear}};
    const tRoadZProfile zp{2, z, 1, 0};
    ASSERT_EQ(RoadSetZProfile(tr.road, RoadGetZProfileObjId(tr.road, link, ROAD_OT_ELEVATION), &zp),
              0);
    ASSERT_EQ(tr.finish(), 0);
    const struct {
        int side;       // lane side: 1 right, with the link; 0 left, against it
        double sign;    // uphill +1, downhill -1
        double x0, dir; // x of the first point's reference and the way along x
    } cases[] = {{1, 1, 4.5, 1}, {0, -1, 100 - 4.5, -1}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.side);
        std::vector<int> paths = tr.sectionLanePaths(link, c.side);
        ASSERT_EQ(paths.size(), 5u);
        if (c.dir < 0) std::reverse(paths.begin(), paths.end());
        tEHorizon *h = make(EHorizonMode_PathList, -1, EHorizonFlag_Slope, 3, 60);
        ASSERT_NE(h, nullptr);
        tEHorizonIO io{};
        io.nPath = int(paths.size());
        for (int i = 0; i < io.nPath; i++) io.PathObjId[i] = paths[i];
        io.s = 4.5;
        ASSERT_EQ(EHorizon_Eval(h, &io), 0);
        ASSERT_EQ(io.nPnt, 21);
        for (int k = 0; k < io.nPnt; k++) {
            const tEHorizonPnt &p = *io.Pnt[k];
            EXPECT_NEAR(p.xyz[0], c.x0 + c.dir * 3.0 * (k + 1), 1e-6) << k;
            EXPECT_NEAR(p.xyz[2], 0.1 * p.xyz[0], 1e-6) << k;
            EXPECT_NEAR(p.SlopeAng, c.sign * std::atan(0.1), 1e-9) << k;
        }
    }
}

// A route along a right lane widening from 3.5 m to 13.5 m over a link of 100 m rising by 10 %:
// its driving path, the lane's centre t = -w / 2, leaves the line by dt/ds = -0.05, so along it
// the surface rises by 0.1 per metre of x over sqrt(1 + 0.05^2) of way: slope angle
// atan(0.1 / sqrt(1.0025)), not the line's atan(0.1). Along the line (mode 1) it is atan(0.1).
TEST_F(EHorizonTest, AlongADrivingPathLeavingItsLineTheSlopeIsThePaths)
{
    const int link = tr.straight(0, 0, 0, 0, 100, {3.5}, {});
    ASSERT_GE(link, 0);
    int *ls = nullptr;
    ASSERT_EQ(RoadGetLaneSectionObjIds(tr.road, link, &ls), 1);
    const tRoadLane widening{3.5, 13.5, RNI_Linear, 0, {0, 0, 0}, 0, nullptr};
    const int lane = RoadAddLane(tr.road, ls[0], 1, &widening, -1);
    free(ls);
    ASSERT_GE(lane, 0);
    tRoadNode1D z[2] = {{0, 0, 0.1, ROAD_UNSET_VALUE, ROAD_UNSET_VALUE, RLR_Node0, RNI_Linear},
                        {0, 10, 0.1, ROAD_UNSET_VALUE, ROAD_UNSET_VALUE, RLR_Node1, RNI_Linear}};
    const tRoadZProfile zp{2, z, 1, 0};
    ASSERT_EQ(RoadSetZProfile(tr.road, RoadGetZProfileObjId(tr.road, link, ROAD_OT_ELEVATION), &zp),
              0);
    const int route = tr.route(link, 1);
    ASSERT_GE(route, 0);
    ASSERT_EQ(tr.finish(), 0);
    const struct {
        int mode;
        double slope;
    } cases[] = {{EHorizonMode_RoutePath, std::atan(0.1 / std::sqrt(1 + 0.05 * 0.05))},
                 {EHorizonMode_Route, std::atan(0.1)}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.mode);
        tEHorizon *h = make(c.mode, route, EHorizonFlag_Slope, 5, 50);
        ASSERT_NE(h, nullptr);
        tEHorizonIO io{};
        io.s = 20;
        ASSERT_EQ(EHorizon_Eval(h, &io), 0);
        ASSERT_EQ(io.nPnt, 11);
        for (int k = 0; k < io.nPnt; k++) {
            const tEHorizonPnt &p = *io.Pnt[k];
            if (c.mode == EHorizonMode_RoutePath) {
                EXPECT_NEAR(p.xyz[1], -0.5 * (3.5 + 0.1 * p.xyz[0]), 1e-6) << k;
            }
            EXPECT_NEAR(p.xyz[2], 0.1 * p.xyz[0], 1e-6) << k;
            EXPECT_NEAR(p.SlopeAng, c.slope, 1e-9) << k;
        }
    }
}

// On the closed route the light search goes on over the start: lights at route s 980 and 20 (link
// s 990 and 30, the route beginning at link s 10) seen from 950 m at 30 m and 70 m, and from
// 990 m the one at 20 m first.
TEST_F(EHorizonTest, LightsAheadOverTheStartOfAClosedRoute)
{
    const int route = tr.circleLoopRoute(1000 / (2 * M_PI));
    ASSERT_GE(route, 0);
    int *links = nullptr;
    ASSERT_EQ(RoadGetLinkObjIds(tr.road, &links), 1);
    const int circle = links[0];
    free(links);
    const int c0 = light(circle, 990, 0), c1 = light(circle, 30, 1);
    ASSERT_GE(c0, 0);
    ASSERT_GE(c1, 0);
    ASSERT_EQ(tr.finish(), 0);
    ASSERT_NEAR(RoadRouteObjGetLength(tr.road, route), 1000, 1e-6);
    ASSERT_EQ(TrfLight_Init(), 0);
    ASSERT_EQ(TrfLight_New(), 0);
    ASSERT_EQ(TrfLight.nObj, 2);
    tEHorizon *h = make(EHorizonMode_RoutePath, route, EHorizonFlag_TrfLight, 10, 500);
    ASSERT_NE(h, nullptr);
    tEHorizonIO io{};
    io.s = 950;
    ASSERT_EQ(EHorizon_Eval(h, &io), 0);
    ASSERT_EQ(io.nTrfLight, 2);
    EXPECT_EQ(TrfLight.Obj[io.TrfLight[0].Idx].CtrlObjId, c0);
    EXPECT_NEAR(io.TrfLight[0].ds, 30, 1e-6);
    EXPECT_EQ(TrfLight.Obj[io.TrfLight[1].Idx].CtrlObjId, c1);
    EXPECT_NEAR(io.TrfLight[1].ds, 70, 1e-6);
    io.s = 990;
    ASSERT_EQ(EHorizon_Eval(h, &io), 0);
    ASSERT_EQ(io.nTrfLight, 1); // the one at 980 is 990 m ahead
    EXPECT_EQ(TrfLight.Obj[io.TrfLight[0].Idx].CtrlObjId, c1);
    EXPECT_NEAR(io.TrfLight[0].ds, 30, 1e-6);
}

// The path list of the example road's route Ring (four link paths round the ring, then the
// straight path through the crossing): 5 m apart along the paths, over every joint too. Path s
// follows the reference line's measure, so on the bends a chord differs from 5 m by the lane's
// offset over the bend's radius (a few per cent), and nowhere by a lost or doubled spacing.
TEST(EHorizonRingTest, PointsAlongTheRingsPathsKeepTheirSpacingOverTheJoints)
{
    tRoadInst *saved = Env.Road, *road = RoadNew();
    ASSERT_EQ(RoadReadInfoFile(road, VTX_SOURCE_DIR "/examples/Project/Data/Road/Ring"), 0);
    Env.Road = road;
    ASSERT_EQ(RU_PrepareRouteList(), 0);
    const tRU_RouteInfo *ri = RU_RouteInfoByObjID(RoadRouteGetObjIdByName(road, "Ring"));
    ASSERT_NE(ri, nullptr);
    ASSERT_EQ(ri->nPaths, 5);
    const tEHorizonSettings set{EHorizonMode_PathList, -1, EHorizonFlag_Curv, 5, 5, 1000};
    tEHorizon *h = EHorizon_New(&set, "Ring");
    ASSERT_NE(h, nullptr);
    tEHorizonIO io{};
    io.nPath = ri->nPaths;
    for (int i = 0; i < io.nPath; i++) io.PathObjId[i] = ri->Paths[i].PathObjId;
    io.s = 1;
    ASSERT_EQ(EHorizon_Eval(h, &io), 0);
    EXPECT_GT(io.nPnt, 100);
    int joints = 0;
    for (int k = 1; k < io.nPnt; k++) {
        const tEHorizonPnt &a = *io.Pnt[k - 1], &b = *io.Pnt[k];
        joints += a.PathObjId != b.PathObjId;
        EXPECT_NEAR(b.ds - a.ds, 5, 1e-9);
        const double chord =
            std::hypot(b.xyz[0] - a.xyz[0], b.xyz[1] - a.xyz[1], b.xyz[2] - a.xyz[2]);
        EXPECT_NEAR(chord, 5, 0.15) << k;
    }
    EXPECT_GE(joints, 3);
    EHorizon_Delete(h);
    RU_DeleteRouteList();
    Env.Road = saved;
    RoadDelete(road);
}

} // namespace
