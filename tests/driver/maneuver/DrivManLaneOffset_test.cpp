// The lateral step LaneOffset run through the maneuver layer with the driver model: on a
// straight route of 1 km along x in the inner right lane of two 3.5 m lanes a side (lane
// centres at t = -1.75 and -5.25, the route's driving path at -1.75), the published offset moves
// from its start to the centre of the vehicle's lane minus the path's offset plus the step's
// offset along the shape over the time or distance limit; timed by a lateral acceleration limit
// over sqrt(6 D / margin) (cubic) and ended once the driver's lateral acceleration has settled;
// beside a reference traffic object; the step's messages when it is read and when it is ignored.
#include "driver/maneuver/DrivMan_Internal.h"
#include "driver/maneuver/Driver.h"
#include "driver/qordrv/qordriver_Internal.h"
#include "vehicle/records/DriverRecords.h"
#include "road/eval/RoadEval.h"

#include "tests/common/TestRoad_TestUtil.h"
#include "tests/common/TrafficObjects_TestUtil.h"
#include "tests/driver/maneuver/DrivMan_TestUtil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include <unistd.h>

namespace {

namespace fs = std::filesystem;
constexpr double Pi = 3.14159265358979323846;

std::string key(const char *prefix, const char *name) { return std::string(prefix) + name; }

class LaneOffsetTest : public DriverRigFixture {
  protected:
    tTestRoad road;
    TrafficObjects trf;
    int route = -1;

    void SetUp() override
    {
        DriverRigFixture::SetUp();
    }
    void TearDown() override
    {
        DrivMan_Delete();
        DriverRigFixture::TearDown();
    }
    void straightRoad()
    {
        const int link = road.straight(0, 0, 0, 0, 1000, {3.5, 3.5}, {3.5, 3.5});
        route = road.route(link, 1);
        ASSERT_EQ(road.finish(), 0);
        Env.Road = road.road;
        Env.StartRouteLength = 1000;
    }
    // The vehicle at x along the straight route, y across, at speed v along x; the test run
    // starts there (t of the start: y from the driving path at -1.75).
    void place(double x, double y, double v = 0)
    {
        DrivMan.Route.ObjId = route;
        Env.StartRouteObjId = route;
        DrivMan.Start.Pos[0] = x, DrivMan.Start.Pos[1] = y;
        DrivMan.Start.sRoute = x;
        Env.StartPos_s = x;
        Env.StartPos_t = y + 1.75;
        Vehicle.PoI.t[0] = x, Vehicle.PoI.t[1] = y, Vehicle.PoI.t[2] = 0;
        Vehicle.PoI.v[0] = v, Vehicle.PoI.v[1] = Vehicle.PoI.v[2] = 0;
        Vehicle.Distance = 0;
    }
    // One maneuver with a driver longitudinal step and these lateral steps (Dyn texts, further
    // keys), read and started; false when something failed.
    bool begin(std::initializer_list<const char *> lat,
               std::initializer_list<std::pair<const char *, const char *>> kv)
    {
        DrivMan_Delete();
        resetTestRun();
        keys({{"DrivMan.nMan", "1"},
              {"DrivMan.Man.0.nLongSteps", "1"},
              {"DrivMan.Man.0.LongStep.0.Dyn", "Driver 50"},
              {"Vehicle.DriverTemplate.FName", "TestRun"},
              {"DrivMan.Man.Start.OperatorActive", "0"},
              {"DrivMan.Man.0.CombinedSteps", "0"}});
        // the test run starts with the vehicle's offset from the driving path
        keys({{"DrivMan.Man.Start.LaneOffset", std::to_string(Env.StartPos_t).c_str()}});
        keys({{"DrivMan.Man.0.nLatSteps", std::to_string(lat.size()).c_str()}});
        int i = 0;
        for (const char *dyn : lat) {
            const std::string k = "DrivMan.Man.0.LatStep." + std::to_string(i++) + ".Dyn";
            keys({{k.c_str(), dyn}});
        }
        keys(kv);
        Lines.clear();
        if (start() != 0 || driver.Drv == nullptr) return false;
        qorDrv(driver.Drv)->Road->State = 3; // planned
        DrivManRig::begin();
        return true;
    }
    tDMLatStep &lat(int i) { return drivMan.Man[0].Lat[i]; }
    // Cycles until lateral step i has started (its start cycle the last one).
    void startOf(int i)
    {
        for (int n = 0; n < 10 && lat(i).State == 0; n++) ASSERT_EQ(cycle(), 0) << problems();
        ASSERT_EQ(lat(i).State, 1) << problems();
        ASSERT_EQ(lat(i).Time, 0.0);
    }
    // The driver's lateral acceleration as the library holds it.
    double driverAy() { return *static_cast<double *>(QORDrv_GetValsAdr(driver.Drv, 409)); }
};

// The offset of a transition by hand: from y0 to y1 at the fraction u of its length.
double byHand(const char *shape, double y0, double y1, double u)
{
    u = std::fmin(std::fmax(u, 0.0), 1.0);
    double f = u; // linear
    if (std::strcmp(shape, "cubic") == 0) f = u * u * (3 - 2 * u);
    if (std::strcmp(shape, "sinusoidal") == 0) f = (1 - std::cos(Pi * u)) / 2;
    if (std::strcmp(shape, "step") == 0) f = 1;
    return y0 + (y1 - y0) * f;
}

// In the outer right lane (centre -5.25), 2.25 m right of the driving path: the first step
// starts from the start position's offset -2.25 and goes to -5.25 + 1.75 - 0.5 = -4 along its
// shape over its TimeLimit of 2 s; the driver model takes the lateral task, the offset is
// published, the step ends at its limit. Without a limit the offset is at its target at once.
TEST_F(LaneOffsetTest, MovesAlongItsShapeOverTheTimeLimit)
{
    straightRoad();
    for (const char *shape : {"linear", "cubic", "sinusoidal", "step"}) {
        for (const char *limit : {"2", ""}) {
            SCOPED_TRACE(std::string(shape) + " TimeLimit '" + limit + "'");
            place(50, -4.0);
            const std::string dyn = std::string("LaneOffset -0.5 ") + shape;
            ASSERT_TRUE(begin({dyn.c_str()}, {{"DrivMan.Man.0.LatStep.0.TimeLimit", limit}}))
                << problems();
            startOf(0);
            EXPECT_NEAR(drivMan.LatOffStart, -2.25, 1e-9);
            EXPECT_NEAR(drivMan.LatOffTrgt, -4.0, 1e-9);
            EXPECT_EQ(driver.Drv->Drvlite_lat, 1) << "the driver's lateral lite task";
            EXPECT_EQ(driver.Drv->passive_lat, 0);
            const bool timed = limit[0] != '\0';
            // ends in the cycle whose time + 1.5 dt reaches the limit
            const int end = timed ? 1999 : 2100;
            for (int k = 1; k <= end; k++) {
                ASSERT_EQ(cycle(), 0) << k << problems();
                const double want = timed ? byHand(shape, -2.25, -4.0, k * Dt / 2) : -4.0;
                ASSERT_NEAR(drivMan.LatOff, want, 1e-9) << k;
                ASSERT_EQ(DrivMan.LaneOffset, drivMan.LatOff);
                ASSERT_EQ(lat(0).State, k == end && timed ? 2 : 1) << k;
            }
        }
    }
    EXPECT_EQ(nProblems(), 0) << problems();
}

// A second LaneOffset step starts from the offset the first reached (near -4), not from where the
// vehicle stands (moved meanwhile to the outer lane's centre, t - path offset = -3.5), and goes
// to -5.25 + 1.75 + 0.3 = -3.2 over its DistLimit of 20 m, by the distance driven at 10 m/s.
TEST_F(LaneOffsetTest, FollowsTheDistanceLimitFromTheOffsetReached)
{
    straightRoad();
    place(50, -4.0, 10);
    ASSERT_TRUE(begin({"LaneOffset -0.5 linear", "LaneOffset 0.3 sinusoidal"},
                      {{"DrivMan.Man.0.LatStep.0.TimeLimit", "0.5"},
                       {"DrivMan.Man.0.LatStep.1.DistLimit", "20"}}))
        << problems();
    while (lat(0).State != 2) ASSERT_EQ(cycle(), 0) << problems();
    // ended in the cycle whose time + 1.5 dt reached 0.5 s
    const double reached = byHand("linear", -2.25, -4.0, 0.499 / 0.5);
    EXPECT_NEAR(drivMan.LatOff, reached, 1e-9);
    Vehicle.PoI.t[1] = -5.25;
    startOf(1);
    EXPECT_NEAR(drivMan.LatOffStart, reached, 1e-12);
    EXPECT_NEAR(drivMan.LatOffTrgt, -3.2, 1e-9);
    for (int k = 1; k <= 2010 && lat(1).State == 1; k++) {
        Vehicle.Distance += 10 * Dt;
        ASSERT_EQ(cycle(), 0) << k;
        const double d = Vehicle.Distance - lat(1).StartDist;
        ASSERT_NEAR(drivMan.LatOff, byHand("sinusoidal", reached, -3.2, d / 20), 1e-9) << k;
        ASSERT_EQ(DrivMan.LaneOffset, drivMan.LatOff);
    }
    EXPECT_EQ(lat(1).State, 2);
    EXPECT_NEAR(lat(1).Dist, 20, 0.01 + 1e-9) << "ended at 20 m";
    EXPECT_NEAR(DrivMan.LaneOffset, -3.2, 1e-5);
}

// Timed by LatAccMax 1 on the straight road (no lateral acceleration of its own): the cubic
// over D = 1.75 m takes sqrt(6 D / 1) s. After a LaneOffset step it starts where the vehicle
// is (-2.25), not at the offset reached (-3.5). Standing still in its lane the driver feels no
// lateral acceleration and the step ends in the cycle whose time + 1.5 dt reaches the duration;
// held at 1 m/s^2 it goes on past the duration until the driver's value has fallen below
// LatTrgTol.
TEST_F(LaneOffsetTest, LatAccMaxTimesTheTransitionAndTheDriverEndsIt)
{
    straightRoad();
    const double T = std::sqrt(6 * 1.75 / 1);
    for (const double ay : {0.0, 1.0}) {
        SCOPED_TRACE(ay);
        place(50, -4.0);
        Vehicle.PoI.a[1] = ay;
        ASSERT_TRUE(begin({"LaneOffset 0 linear", "LaneOffset -0.5 cubic"},
                          {{"DrivMan.Man.0.LatStep.0.TimeLimit", "0.2"},
                           {"DrivMan.Man.0.LatStep.1.LatAccMax", "1"},
                           {"DrivMan.Man.0.LatStep.1.LatTrgTol", "0.05"}}))
            << problems();
        while (lat(0).State != 2) ASSERT_EQ(cycle(), 0) << problems();
        EXPECT_NEAR(drivMan.LatOff, byHand("linear", -2.25, -3.5, 0.199 / 0.2), 1e-9);
        startOf(1);
        EXPECT_NEAR(lat(1).LaneOffset.Duration, T, 1e-12);
        EXPECT_NEAR(drivMan.LatOffStart, -2.25, 1e-9) << "from the vehicle's position";
        EXPECT_NEAR(drivMan.LatOffTrgt, -4.0, 1e-9);
        const int last = (int)std::ceil(T / Dt - 1.5 - 1e-6);
        int k = 1;
        for (; k < last; k++) {
            ASSERT_EQ(cycle(), 0);
            ASSERT_NEAR(drivMan.LatOff, byHand("cubic", -2.25, -4.0, lat(1).Time / T), 1e-9) << k;
            ASSERT_EQ(lat(1).State, 1) << k;
        }
        if (ay == 0) {
            ASSERT_EQ(cycle(), 0);
            EXPECT_EQ(lat(1).State, 2) << "ends when the duration is over";
            continue;
        }
        // held at 1 m/s^2 for another second: the step goes on
        for (int n = 0; n < 1000; n++) {
            ASSERT_EQ(cycle(), 0);
            ASSERT_EQ(lat(1).State, 1) << n;
        }
        EXPECT_NEAR(drivMan.LatOff, -4.0, 1e-9);
        EXPECT_GT(std::fabs(driverAy()), 0.5);
        // let go: the step ends in the first cycle that finds the driver's value (of its last
        // evaluation) within the tolerance
        Vehicle.PoI.a[1] = 0;
        int n = 0;
        double seen = driverAy();
        while (lat(1).State == 1 && n++ < 20000) {
            ASSERT_GE(std::fabs(seen), 0.05) << "went on although settled, cycle " << n;
            seen = driverAy();
            ASSERT_EQ(cycle(), 0);
        }
        EXPECT_EQ(lat(1).State, 2);
        EXPECT_GT(n, 1) << "the driver's value falls over time";
        EXPECT_LT(std::fabs(seen), 0.05);
    }
    EXPECT_EQ(nProblems(), 0) << problems();
}

// On a left circle, the vehicle in the middle of the route's lane at 20 m/s: the road already
// asks for a0 = v^2 kappa, kappa about 1 / (R + 1.75); the margin LatAccMax - a0 times the duration, or LatAccMinLimit
// when LatAccMax leaves less than that (raised, with the message).
TEST_F(LaneOffsetTest, LatAccMaxLeavesTheRoadsOwnLateralAcceleration)
{
    const double R = 100, v = 20, rc = R + 1.75, th = 0.5;
    route = road.circleLoopRoute(R);
    ASSERT_GE(route, 0);
    ASSERT_EQ(road.finish(), 0);
    Env.Road = road.road;
    Env.StartRouteLength = RoadRouteObjGetLength(road.road, route);
    DrivMan.Route.Length = Env.StartRouteLength;
    // the route's curvature there as the road gives it, about that of the lane's centre line
    tRoadEvalHdl h = RoadNewRoadEval(road.road, 0, ROAD_EVAL_CURVXY | ROAD_EVAL_TANGENT, nullptr);
    ASSERT_EQ(RoadEvalSetRouteByObjId(h, route, 0), 0);
    const tRoadRouteEvalIn in{0, 0, rc * std::sin(th), R - rc * std::cos(th), 0};
    tRoadRouteEvalExtRes res;
    ASSERT_EQ(RoadRouteEvalExt(h, nullptr, 1, &in, &res), 0);
    RoadDeleteRoadEval(h);
    EXPECT_NEAR(res.CurveXY, 1 / rc, 0.03 / rc);
    EXPECT_NEAR(std::atan2(res.suv[1], res.suv[0]), th, 1e-3);
    const double a0 = v * v * std::fabs(res.CurveXY);
    struct {
        const char *aMax;
        double margin;
        int raised;
    } cases[] = {{"5", 5 - a0, 0}, {"3", 0.1, 1}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.aMax);
        place(0, -1.75, 0); // the start at the route's driving path
        Vehicle.PoI.t[0] = rc * std::sin(th), Vehicle.PoI.t[1] = R - rc * std::cos(th);
        Vehicle.PoI.v[0] = v * std::cos(th), Vehicle.PoI.v[1] = v * std::sin(th);
        DrivMan.Start.Pos[0] = Vehicle.PoI.t[0], DrivMan.Start.Pos[1] = Vehicle.PoI.t[1];
        ASSERT_TRUE(begin({"LaneOffset 0.5 cubic"}, {{"DrivMan.Man.0.LatStep.0.LatAccMax", c.aMax}}))
            << problems();
        startOf(0);
        // from where the vehicle is, in the middle of the lane; to 0.5 m left of it
        EXPECT_NEAR(drivMan.LatOffStart, 0, 1e-4);
        EXPECT_NEAR(drivMan.LatOffTrgt, 0.5, 1e-4);
        const double D = drivMan.LatOffTrgt - drivMan.LatOffStart;
        EXPECT_NEAR(lat(0).LaneOffset.Duration, std::sqrt(6 * D / c.margin), 1e-6);
        const std::string pre =
            "I: Ego vehicle, Man 0, lat. Step 0: LatAccMax was set to a_y0 + LatAccMinLimit ";
        int n = 0;
        for (const std::string &l : Lines) {
            if (l.compare(0, pre.size(), pre) != 0) continue;
            n++;
            EXPECT_NEAR(std::atof(l.c_str() + pre.size()), a0 + 0.1, 1e-6) << l;
            EXPECT_EQ(l.substr(l.size() - 6), " m/s^2") << l;
        }
        EXPECT_EQ(n, c.raised);
    }
}

// Beside "Lead", 0.3 m left of the outer right lane's centre: 0.2 m further left of the Lead's
// place in its lane, from the ego's route path: -5.25 + 0.3 + 0.2 + 1.75 = -3. The target is
// also the step's offset; a second start of the step finds the same place. The Lead gone, the
// start fails.
TEST_F(LaneOffsetTest, ReferenceTargetBesideTheLead)
{
    straightRoad();
    const double p[3] = {60, -5.25 + 0.3, 0};
    trf.Add("Lead", p, 0, 20);
    place(50, -1.75);
    ASSERT_TRUE(begin({"LaneOffset 0.2 linear"},
                      {{"DrivMan.Man.0.LatStep.0.Reference", "Lead"},
                       {"DrivMan.Man.0.LatStep.0.TimeLimit", "1"}}))
        << problems();
    startOf(0);
    EXPECT_NEAR(drivMan.LatOffTrgt, -3.0, 1e-9);
    EXPECT_NEAR(lat(0).LaneOffset.Offset, -3.0, 1e-9);
    EXPECT_EQ(RoadEvalGetRouteObjId(lat(0).RoadEval), route) << "back on the ego route";
    for (int k = 1; k <= 500; k++) ASSERT_EQ(cycle(), 0);
    EXPECT_NEAR(drivMan.LatOff, byHand("linear", 0, -3.0, lat(0).Time), 1e-9);

    lat(0).State = 0; // started again
    ASSERT_EQ(cycle(), 0) << problems();
    EXPECT_NEAR(drivMan.LatOffTrgt, -3.0, 1e-9) << "counted from the step's own offset again";
    EXPECT_EQ(nProblems(), 0) << problems();

    trf.Pub(0).State = 0;
    lat(0).State = 0;
    EXPECT_NE(cycle(), 0);
    EXPECT_TRUE(has("E2: Ego vehicle, Man 0, lat. Step 0: Invalid invisible reference entity for "
                    "relative target"))
        << problems();
}

// The vehicle beyond the route's end: the step is ignored with a warning, the offset stays
// where it is, and the step goes on to its limit.
TEST_F(LaneOffsetTest, IgnoredOffTheRouteAndGoesOn)
{
    straightRoad();
    place(50, -1.75);
    ASSERT_TRUE(begin({"LaneOffset 1 linear"}, {{"DrivMan.Man.0.LatStep.0.TimeLimit", "0.1"}}))
        << problems();
    const double before = drivMan.LatOff;
    Vehicle.PoI.t[0] = 5000, Vehicle.PoI.t[1] = 400;
    startOf(0);
    EXPECT_EQ(count("W2: Ego vehicle, Man 0, lat. Step 0: LaneOffset ignored"), 1) << problems();
    int k = 1;
    for (; k <= 150 && lat(0).State == 1; k++) {
        ASSERT_EQ(cycle(), 0);
        ASSERT_EQ(drivMan.LatOff, before);
    }
    EXPECT_EQ(lat(0).State, 2);
    EXPECT_EQ(k - 1, 99) << "ended at its time limit";
    EXPECT_EQ(nProblems(), 1) << problems();
}

// Reading: the road handle on the ego route and the settings of the acceleration timing with
// their messages; a route that cannot be selected leaves the kind unselected; the step's log line.
TEST_F(LaneOffsetTest, ReadingMessagesAndLogLine)
{
    straightRoad();
    place(50, -1.75);
    const std::string pre = "I: Ego vehicle, Man 0, lat. Step 0: ";
    struct {
        const char *name, *value, *line;
        double LatAccMax, LatAccMinLimit, LatTrgTol;
    } cases[] = {
        {"LatAccMax", "-2", "LatAccMax was negative,absolute value was taken.", 2, 0.1, 0.05},
        {"LatAccMinLimit", "0", "LatAccMinLimit was zero and is set to 0.100000 m/s^2.", 1, 0.1, 0.05},
        {"LatAccMinLimit", "-0.3", "LatAccMinLimit was negative, absolute value was taken.", 1, 0.3, 0.05},
        {"LatTrgTol", "0", "LatTrgTol was zero and is set to 0.050000 m/s^2.", 1, 0.1, 0.05},
        {"LatTrgTol", "-0.2", "LatTrgTol was negative, absolute value was taken.", 1, 0.1, 0.2},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.line);
        resetTestRun();
        keys({{"L.Dyn", "LaneOffset 0.5 sinusoidal"}, {"L.LatAccMax", "1"}});
        keys({{key("L.", c.name).c_str(), c.value}});
        Lines.clear();
        tDMLatStep s;
        DM_Lat_Clear(&s);
        s.ManNo = 0, s.StepNo = 0;
        ASSERT_EQ(DM_Lat_Init(TR, &s, 0, 0, "L."), 0) << problems();
        EXPECT_EQ(s.Kind, DMLat_LaneOffset);
        EXPECT_EQ(count(pre + c.line), 1);
        EXPECT_EQ(s.LaneOffset.AccDuration, 1);
        EXPECT_EQ(s.LaneOffset.LatAccMax, c.LatAccMax);
        EXPECT_EQ(s.LaneOffset.LatAccMinLimit, c.LatAccMinLimit);
        EXPECT_EQ(s.LaneOffset.LatTrgTol, c.LatTrgTol);
        EXPECT_EQ(RoadEvalGetRouteObjId(s.RoadEval), route);
        DM_Lat_Delete(&s);
    }

    // LatAccMax with a linear shape does not time the step
    resetTestRun();
    keys({{"L.Dyn", "LaneOffset -0.25 linear"}, {"L.LatAccMax", "1"}});
    tDMLatStep s;
    DM_Lat_Clear(&s);
    ASSERT_EQ(DM_Lat_Init(TR, &s, 0, 0, "L."), 0) << problems();
    EXPECT_EQ(s.LaneOffset.AccDuration, 0);
    Lines.clear();
    DM_Lat_Log(&s);
    EXPECT_EQ(count("I: .    Dyn:  LaneOffset -0.25"), 1) << Lines.size();
    DM_Lat_Delete(&s);

    // the ego route that is none
    DrivMan.Route.ObjId = 12345;
    Lines.clear();
    DM_Lat_Clear(&s);
    EXPECT_EQ(DM_Lat_Init(TR, &s, 0, 0, "L."), -1);
    EXPECT_EQ(s.Kind, DMLat_None);
    EXPECT_EQ(count("E1: LaneOffset: failed to select route 12345"), 1) << problems();
    EXPECT_FALSE(has("E1: Man 0, Step 0: Unknown LatDyn")) << problems();
    DM_Lat_Delete(&s);
    DrivMan.Route.ObjId = route;
}

} // namespace
