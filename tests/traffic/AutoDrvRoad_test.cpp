// The autonomous driver reads the road under its object: on a circle whose link has a friction
// coefficient of its own the car slows to sqrt(min(AccLatMax, 0.995 g mu) R), and on a grade
// its acceleration limits are those of the road's slope and friction, by the closed forms; the
// route kept before a lane change is cut into paths as the object's own route is.
#include "traffic/AutoDrv.h"

#include "driver/env/RouteUtils_DynPath.h"
#include "driver/env/TrafficObj.h"
#include "tests/common/ParamName_TestUtil.h"
#include "tests/common/TestRoad_TestUtil.h"
#include "tests/traffic/TrafficProject_TestUtil.h"
#include "traffic/Traffic.h"
#include "traffic/TrafficRoadPos.h"
#include "traffic/Traffic_Internal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>

namespace {

constexpr double g = 9.806;

class AutoDrvRoadTest : public TrafficProjectTest {
  protected:
    AutoDrvRoadTest() : TrafficProjectTest("autodrvroad") { withModels = true; }
    void SetUp() override
    {
        TrafficProjectTest::SetUp();
        write("Behavior/Std", "FileIdent = Vantorix-TrafficGenDriverBehavior 14\n");
        write("Template/Car", "FileIdent = Vantorix-TrafficTemplate 14\nObjectClass = Car\n"
                              "Basics.Dimension = 4.5 1.8 1.45\nMotion.Kind = Course\nMotion.mass = 1400\n"
                              "LVD.AxMax = 4\nLVD.vMax = 200\nLVD.Pmax = 120\nLVD.tBuildUp = 0.8\n");
        copyExample("Driver/Generic");
    }
    // A full left circle of radius R (link friction fric), one 3.5 m lane a side, with the
    // closed route round it in the middle of the right lane (radius R + 1.75); its id or -1.
    int circle(double R, double fric)
    {
        tRoadLink rec{{0, 0, 0}, {0, 0, 0}, 0, 0, fric, ROAD_SPEED_COUNTRY};
        const int link = RoadAddLink(rd.road, &rec);
        tRoadSegment seg{};
        seg.kind = RST_TurnLeft;
        seg.p[0] = R, seg.p[1] = 360;
        if (link < 0 || RoadAddSegment(rd.road, link, &seg, -1) < 0 || rd.laneSection(link, {3.5}, {3.5}) != 0 ||
            roadUpdate(rd.road, 20) != 0)
            return -1;
        const auto user = [&](double s0, int ref0, double s1, int ref1) {
            const tRoadUserPath up{1, -1, -1, -1, -1, 1};
            const int id = RoadAddUserPath(rd.road, link, &up);
            const tRoadPathSTNode a{s0, -1.75, ROAD_UNSET_VALUE, ref0, link}, b{s1, -1.75, ROAD_UNSET_VALUE, ref1, link};
            return id >= 0 && RoadAddPathSTNode(rd.road, id, &a) >= 0 && RoadAddPathSTNode(rd.road, id, &b) >= 0 ? id : -1;
        };
        const int u1 = user(10, RLR_Node0, 0, RLR_Node1), u2 = user(0, RLR_Node0, 10, RLR_Node0);
        if (u1 < 0 || u2 < 0 || roadUpdate(rd.road, 20) != 0) return -1;
        return rd.routeOf({u1, u2});
    }
    // A straight link of 800 m along x rising by grade per metre (friction fric); the route
    // along its right lane, or -1.
    int grade(double grade, double fric)
    {
        const double L = 800;
        const int id = rd.straight(0, 0, 0, 0, L, {3.5}, {3.5}, 0, fric);
        tRoadNode1D e[2] = {{0, 0, grade, ROAD_UNSET_VALUE, ROAD_UNSET_VALUE, RLR_Node0, RNI_Linear},
                            {0, grade * L, grade, ROAD_UNSET_VALUE, ROAD_UNSET_VALUE, RLR_Node1, RNI_Linear}};
        const tRoadZProfile zp{2, e, 1, 0};
        if (id < 0 || RoadSetZProfile(rd.road, RoadGetZProfileObjId(rd.road, id, ROAD_OT_ELEVATION), &zp) != 0)
            return -1;
        return rd.route(id, 1);
    }
    // The road finished and started with one Generic car at v on the route from s = 10 m.
    void start(int route, double v, double accLatMax)
    {
        ASSERT_GE(route, 0);
        ASSERT_EQ(rd.finish(), 0);
        useRoad(rd.road);
        const std::string r = std::to_string(route);
        const std::string text =
            "Traffic.N = 1\nTraffic.GenDriverBehavior.FName = Std\n"
            "Traffic.0.Name = A0\nTraffic.0.Template.FName = Car\nTraffic.0.AutoDriver.FName = Generic\n"
            "Traffic.0.AutoDriver.Long.CPV.AccLatMax = " + std::to_string(accLatMax) + "\n"
            "Traffic.0.AutoDrv.UpdRate = 0\nTraffic.0.Man.Start.Velocity = " + std::to_string(v) + "\n"
            "Traffic.0.Routing.Type = Route\nTraffic.0.Routing.ObjId = " + r + "\n"
            "Traffic.0.StartPos.Type = Route\nTraffic.0.StartPos.ObjId = " + r + "\nTraffic.0.StartPos = 10 0\n"
            "Traffic.0.nMan = 1\nTraffic.0.Man.0.nLongSteps = 1\nTraffic.0.Man.0.nLatSteps = 0\n"
            "Traffic.0.Man.0.LongStep.0.Limit = t 1000\n"
            "Traffic.0.Man.0.LongStep.0.Dyn = auto " + std::to_string(v) + "\n"
            "Traffic.0.Man.0.ConsiderDomain = all\nTraffic.0.Man.0.Transition.Interrupt = end\n"
            "Traffic.0.Man.0.Transition.EndCond = end\nTraffic.0.Man.0.Transition.SimultanStart = end\n"
            "Traffic.0.Man.0.CombinedSteps = 0\nTraffic.0.Man.0.MaxExec = 1\n";
        ASSERT_EQ(Traffic_New(run(text), road), 0) << ::testing::PrintToString(LogCatch::take(LogKind_Err, false));
        car = Traffic_GetByTrfId(0);
        priv = p_Traffic_GetByTrfId_p(0);
        ASSERT_NE(priv->AutoDrv, nullptr);
        SimCore.State = SCState_Simulate;
        t0 = SimCore.Time;
    }
    void cycle(int k)
    {
        SimCore.Time = t0 + 0.001 * (k + 1);
        ASSERT_EQ(Traffic_Calc(0.001), 0) << k;
        ASSERT_EQ(car->State, 1) << k;
    }
    void TearDown() override
    {
        SimCore.Time = t0;
        TrafficProjectTest::TearDown();
    }

    tTestRoad rd;
    tTrafficObj *car = nullptr;
    tTrafficObjPriv *priv = nullptr;
    double t0 = 0;
};

struct ArcCase {
    double fric, accLatMax, aLat; // aLat by hand: min(AccLatMax, 0.995 g mu)
};
class AutoDrvRoadArcTest : public AutoDrvRoadTest, public ::testing::WithParamInterface<ArcCase> {};

TEST_P(AutoDrvRoadArcTest, OnACircleTheCarSlowsToTheSpeedTheRoadsFrictionAllows)
{
    const ArcCase c = GetParam();
    const double R = 60 + 1.75; // the route's radius
    start(circle(60, c.fric), 25, c.accLatMax);
    double vMin = HUGE_VAL, vMax = 0;
    for (int k = 0; k < 60000; k++) {
        ASSERT_NO_FATAL_FAILURE(cycle(k));
        EXPECT_DOUBLE_EQ(priv->Motion->RoadFric, c.fric) << k;
        EXPECT_NEAR(priv->SlopeAng, 0, 1e-9) << k;
        if (k >= 40000) vMin = std::fmin(vMin, car->LongVel), vMax = std::fmax(vMax, car->LongVel);
    }
    const double expect = std::sqrt(c.aLat * R);
    ASSERT_LT(expect, 25);
    EXPECT_NEAR(vMin, expect, 0.02 * expect);
    EXPECT_NEAR(vMax, expect, 0.02 * expect);
}

INSTANTIATE_TEST_SUITE_P(Friction, AutoDrvRoadArcTest,
                         ::testing::Values(ArcCase{0.5, 6, 0.995 * g * 0.5}, // the road decides
                                           ArcCase{1.0, 6, 6},               // the driver decides
                                           ArcCase{0.5, 3, 3}),
                         [](const auto &i) {
                             return "Mu" + vtxtest::numName(i.param.fric) + "_AccLat" +
                                    vtxtest::numName(i.param.accLatMax);
                         }); // the driver below the road

struct GradeCase {
    double grade, fric;
};
class AutoDrvRoadGradeTest : public AutoDrvRoadTest, public ::testing::WithParamInterface<GradeCase> {};

TEST_P(AutoDrvRoadGradeTest, OnAGradeTheLimitsAreThoseOfTheRoadsSlopeAndFriction)
{
    const GradeCase c = GetParam();
    start(grade(c.grade, c.fric), 20, 3);
    const tAutoDrvLVD &l = priv->AutoDrv->LVD;
    const double slope = std::atan(c.grade), m = 1400, G = g * m;
    ASSERT_DOUBLE_EQ(l.Weight, G);
    int n = 0;
    for (int k = 0; k < 10000; k++) {
        const double v = car->LongVel; // what the driver sees in this cycle
        ASSERT_NO_FATAL_FAILURE(cycle(k));
        if (k < 100 || k % 250 != 0) continue;
        n++;
        EXPECT_NEAR(priv->SlopeAng, slope, 1e-9) << k;
        EXPECT_DOUBLE_EQ(priv->Motion->RoadFric, c.fric) << k;
        const double F = l.c0 + l.c1 * v + l.c2 * v * v;
        EXPECT_NEAR(l.AxDrag, -(std::sin(slope) * G + F) / m, 1e-9) << k;
        EXPECT_NEAR(l.AxMin, (-G * std::cos(slope) * c.fric - std::sin(slope) * G - F) / m, 1e-9) << k;
        const double drive = std::fmin(l.Pmax / v, l.FricUse * G * std::cos(slope) * c.fric);
        EXPECT_NEAR(l.AxMax, (drive - std::sin(slope) * G - l.cP * v * v) / m, 1e-9) << k;
    }
    EXPECT_GT(n, 30);
    EXPECT_NEAR(car->LongVel, 20, 0.2); // the car held its speed, up or down
}

INSTANTIATE_TEST_SUITE_P(Grades, AutoDrvRoadGradeTest,
                         ::testing::Values(GradeCase{0.06, 1.0}, GradeCase{-0.06, 1.0},
                                           GradeCase{0.06, 0.5}),
                         [](const auto &i) {
                             return "Grade" + vtxtest::numName(i.param.grade) + "_Mu" +
                                    vtxtest::numName(i.param.fric);
                         });

// The object's "Routing.ExtendList" (three junctions, 1000 m past the first) reaches the
// converter of the route kept before a change: from every point of the route both give the same
// path list 1000 m ahead, where a converter of the default settings (two junctions, 100 m past
// the first) stops at the first long link behind a crossing.
TEST_F(AutoDrvRoadTest, TheRouteKeptBeforeAChangeIsCutIntoPathsAsTheObjectsOwn)
{
    useExampleRoad("Ring");
    const int route = 523;
    tTrfRoutingExtend ext{};
    RoutingExtendParam_ReadIn(run("Traffic.0.Routing.ExtendList.nJunctionMax = 3\n"
                                  "Traffic.0.Routing.ExtendList.distAfterFirstJunc = 1000\n"),
                              "Traffic.0.", nullptr, "", &ext, 1);
    ASSERT_EQ(ext.nJunctionMax, 3);
    auto own = std::make_unique<tTrafficObjPriv>();
    own->Routing.Kind = TrfRouting_Route;
    own->Routing.RouteObjId = own->RoutingRE.RoutingObjId = route;
    own->Route2DynPath = RU_Route2DynPath_Create(route, TrfDynPath_nMax);
    ASSERT_EQ(RU_Route2DynPath_SetCfg_RoutingExtend(own->Route2DynPath, &ext), 0);
    tRU_Route2DynPath *plain = RU_Route2DynPath_Create(route, TrfDynPath_nMax);
    auto ad = std::make_unique<tAutoDrv>();
    ASSERT_EQ(autoDrv_NewOrigRoute(ad.get(), route, "A0 kept"), 0);
    ASSERT_EQ(autoDrv_CopyRouting(ad->OrigRoute, own.get(), 0), 0);
    tRU_Route2DynPath *kept = ad->OrigRoute->Route2DynPath;

    const double len = RoadRouteObjGetLength(road, route);
    ASSERT_GT(len, 500);
    auto same = [](const tRU_DynPathOut &a, const tRU_DynPathOut &b) {
        return a.Count == b.Count && std::equal(a.PathObjId, a.PathObjId + a.Count, b.PathObjId) &&
               a.Length == b.Length;
    };
    int nDiffer = 0, nEval = 0;
    for (double s = 0; s < len; s += 5) {
        tRU_DynPathOut a{}, b{}, c{};
        ASSERT_EQ(RU_Route2DynPath_EvalForw(own->Route2DynPath, 15, 1000, s, &a), 0) << s;
        ASSERT_EQ(RU_Route2DynPath_EvalForw(kept, 15, 1000, s, &b), 0) << s;
        ASSERT_EQ(RU_Route2DynPath_EvalForw(plain, 15, 1000, s, &c), 0) << s;
        if (a.Count == 0) continue;
        nEval++;
        EXPECT_TRUE(same(a, b)) << "at route s " << s;
        if (!same(a, c)) {
            nDiffer++;
            EXPECT_GT(a.Length, c.Length) << "at route s " << s;
        }
    }
    EXPECT_GT(nEval, 100);
    EXPECT_GT(nDiffer, 0);
    RU_Route2DynPath_Delete(plain);
    RU_Route2DynPath_Delete(own->Route2DynPath);
    autoDrv_DeleteOrigRoute(ad.get());
}

// The take-over of a road point: the slope of the surface tangent, uphill positive along the
// object's heading (so negative for an object heading against its routing), and the road's
// friction, 1 where the road reports none.
TEST(AutoDrvRoadPoint, SlopeAlongTheHeadingAndFrictionOfTheRoadPoint)
{
    struct Case {
        double heading; // x of the object's heading (y 0)
        double mu;      // the road result's friction
        double slope, fric;
    };
    const double a = std::atan(0.08);
    for (const Case c : {Case{1, 0.7, a, 0.7}, Case{-1, 0.7, -a, 0.7}, Case{1, 0, a, 1.0}, Case{0, 0.3, a, 0.3}}) {
        tTrafficObj pub{};
        auto priv = std::make_unique<tTrafficObjPriv>();
        auto m = std::make_unique<tTrafficMotion>();
        priv->Motion = m.get();
        m->Heading[0] = c.heading;
        tTrafficRoadEvalRes res{};
        res.suv[0] = std::cos(a), res.suv[2] = std::sin(a);
        res.muFric = c.mu;
        trafficObj_TakeRoadInfo(&pub, priv.get(), &res, 0);
        EXPECT_NEAR(priv->SlopeAng, c.slope, 1e-15) << c.heading;
        EXPECT_NEAR(autoDrv_Slope(priv.get()), c.slope, 1e-15);
        EXPECT_EQ(m->RoadFric, c.fric) << c.mu;
        EXPECT_EQ(autoDrv_Fric(priv.get()), c.fric);
    }
    // Before any road point a dry road.
    tTrafficObjPriv none{};
    tTrafficMotion m{};
    none.Motion = &m;
    EXPECT_EQ(autoDrv_Fric(&none), 1.0);
}

} // namespace
