// Tests of the environment model: start date and time of day worked out by hand (leap years,
// midnight, the year's end), air and precipitation from the test run, refused parameters, the
// constant wind at the vehicle and its trailers, the kind "Generic" against the barometric
// and ideal-gas formulas, a user kind directly and in its parallel job, observers and the
// object-id classification, and the test run's road. Each test restores the globals it touches.
#include "driver/env/Environment.h"

#include "core/num/ObjectId.h"
#include "core/rt/InfoParam.h"
#include "core/rt/InfoUtils.h"
#include "core/rt/Log.h"
#include "core/rt/Model.h"
#include "core/rt/SimCore.h"
#include "driver/env/Environment_Internal.h"
#include "driver/env/RouteUtils.h"
#include "driver/env/TrafficObj.h"
#include "infofile/Info.h"
#include "road/Road.h"
#include "road/core/RoadError.h"
#include "road/network/RoadLane.h"
#include "road/network/RoadLanePath.h"
#include "road/network/RoadLink.h"
#include "road/core/RoadMemory.h"
#include "road/network/RoadRoute.h"
#include "road/network/RoadDrvPath.h"
#include "road/geometry/RoadSegment.h"
#include "road/core/RoadUpdate.h"
#include "road/core/RoadObject.h"
#include "road/eval/RoadBuilder.h"
#include "road/objects/RoadMarker.h"
#include "vehicle/Vehicle.h"

#include "tests/common/AllocCount_TestUtil.h"
#include "tests/common/LogCatch_TestUtil.h"
#include "tests/common/RoadStraightLinks_TestUtil.h"
#include "tests/common/TestRoad_TestUtil.h"
#include "tests/common/TestRun_TestUtil.h"
#include "tests/driver/env/EnvGlobals_TestUtil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <tuple>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

class EnvTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        saved.save();

        ASSERT_GE(LogInitSingleThread(LOG_BUFFER_NAME), 0);
        LogCatch::startCounted();
        Model_Init();
        InfoParam_Init();
        ASSERT_EQ(Env_Register_Generic(), 0);
        Env_Init();
        SimCore.TestRunInf = nullptr;
        SimCore.State = SCState_StartWait;
        SimCore.Time = 0;
        SimCore.DeltaT = 0.001;
        SimCore.VhclReconfig = 0;
        Vehicle.Wind = {};
        Vehicle.PoI.GCS = {};
        Vehicle_nTrailer = 0;
        std::memset(VehicleTr, 0, sizeof VehicleTr);
        DrivMan.Route.ObjId = -1;
    }

    void TearDown() override
    {
        Env_Cleanup();
        p_DM_RouteChangeObserver_Delete(); // the wind markers' observers of each start
        InfoParam_Cleanup();
        Model_Cleanup();
        InfoDelete(testRun);
        EXPECT_EQ(LogCatch::take(LogKind_Err, false), std::vector<std::string>{})
            << "unexpected errors";
        EXPECT_EQ(LogCatch::take(LogKind_Warn, false), std::vector<std::string>{})
            << "unexpected warnings";
        LogEmpty();
        LogCleanup();

        saved.restore();
    }

    // The test run of these parameter lines, as the core hands it to the models.
    tInfo *testRunOf(const std::string &params)
    {
        InfoDelete(testRun);
        testRun = InfoNew();
        tInfoError *errs = nullptr;
        EXPECT_EQ(InfoReadMem(&errs, testRun, params.c_str(), (int)params.size()), 0) << params;
        SimCore.TestRunInf = testRun;
        return testRun;
    }

    // Env_New of a test run with these parameter lines, on the flat road of the tests unless
    // they name a road or a start position themselves.
    int start(const std::string &params)
    {
        const std::string lines = "\n" + params;
        const bool own = lines.find("\nRoad.") != std::string::npos ||
                         lines.find("\nVehicle.StartPos") != std::string::npos;
        testRunOf(own ? params : params + TestRun_FlatRoad);
        return Env_New();
    }

    // One cycle of the simulation at time t [s].
    static void cycleAt(double t)
    {
        SimCore.State = SCState_Simulate;
        SimCore.Time = t;
        ASSERT_EQ(Env_Calc(0.001), 0);
    }

    static std::vector<std::string> errors() { return LogCatch::take(LogKind_Err, false); }

    tInfo *testRun = nullptr;
    tEnvGlobals saved{};
};

// ---- date and time ----

// The year day counts the days of the months before (29 February in leap years: divisible by
// 4 and not by 100, or by 400), the time of day whole seconds.
TEST_F(EnvTest, StartDateAndTimeOfDay)
{
    const struct {
        int year, month, day, hour, min;
        double sec;
        int yearDay, timeOfDay;
    } cases[] = {
        {2024, 2, 29, 23, 30, 0, 31 + 29, 23 * 3600 + 30 * 60},
        {2000, 2, 29, 12, 0, 0, 60, 43200},      // 2000: divisible by 400
        {1900, 3, 1, 12, 0, 0, 31 + 28 + 1, 43200}, // 1900: no leap year
        {2024, 3, 1, 12, 0, 0, 31 + 29 + 1, 43200},
        {2023, 12, 31, 0, 0, 0, 365, 0},
        {2024, 12, 31, 6, 15, 59.9, 366, 6 * 3600 + 15 * 60 + 59}, // seconds truncated
    };
    for (const auto &c : cases) {
        char params[256];
        snprintf(params, sizeof params,
                 "Env.StartTime.Year = %d\nEnv.StartTime.Month = %d\nEnv.StartTime.Day = %d\n"
                 "Env.StartTime.Hour = %d\nEnv.StartTime.Min = %d\nEnv.StartTime.Sec = %g\n",
                 c.year, c.month, c.day, c.hour, c.min, c.sec);
        SCOPED_TRACE(params);
        ASSERT_EQ(start(params), 0);
        EXPECT_EQ(Env.StartYearDay, c.yearDay);
        EXPECT_EQ(Env.StartTimeOfDay, c.timeOfDay);
        EXPECT_EQ(Env.YearDay, c.yearDay);
        EXPECT_DOUBLE_EQ(Env.Time, c.timeOfDay / 3600.0);
        EXPECT_EQ(Env.StartYear, c.year);
        EXPECT_EQ(Env.StartMonth, c.month);
        EXPECT_EQ(Env.StartDay, c.day);
        Env_Delete();
    }
}

// The clock runs with the simulation time in the state Simulate only; past midnight the time
// of day starts again and the year day grows, also beyond the year's last day.
TEST_F(EnvTest, TimeOfDayRunsOverMidnightAndTheYearsEnd)
{
    ASSERT_EQ(start("Env.StartTime.Year = 2024\nEnv.StartTime.Month = 2\nEnv.StartTime.Day = 29\n"
                    "Env.StartTime.Hour = 23\nEnv.StartTime.Min = 30\n"
                    "Env.StartTime.DeltaUTC = 1\nEnv.StartTime.DST = 1\n"),
              0);
    EXPECT_EQ(Env.YearDay, 60);
    EXPECT_DOUBLE_EQ(Env.Time, 23.5);
    EXPECT_EQ(Env.DeltaUTC, 1.0);
    EXPECT_EQ(Env.DST, 1.0);
    SimCore.State = SCState_StartLastCycle;
    SimCore.Time = 3600;
    ASSERT_EQ(Env_Calc(0.001), 0);
    EXPECT_DOUBLE_EQ(Env.Time, 23.5) << "no clock outside Simulate";
    cycleAt(1800);
    EXPECT_EQ(Env.YearDay, 61);
    EXPECT_DOUBLE_EQ(Env.Time, 0.0);
    cycleAt(3600);
    EXPECT_EQ(Env.YearDay, 61);
    EXPECT_DOUBLE_EQ(Env.Time, 0.5);
    Env_Delete();

    ASSERT_EQ(start("Env.StartTime.Year = 2024\nEnv.StartTime.Month = 12\nEnv.StartTime.Day = 31\n"
                    "Env.StartTime.Hour = 23\n"),
              0);
    cycleAt(2 * 3600 + 86400);
    EXPECT_EQ(Env.YearDay, 368);
    EXPECT_NEAR(Env.Time, 1.0, 1e-12);
}

// ---- air and precipitation ----

TEST_F(EnvTest, AirAndPrecipitationFromTheTestRun)
{
    // Without keys: standard air at 20 degC, as the models read it (K, humidity as fraction).
    ASSERT_EQ(start(""), 0);
    EXPECT_DOUBLE_EQ(Env.Temperature, 293.15);
    EXPECT_EQ(Env.AirDensity, 1.205);
    EXPECT_EQ(Env.AirPressure, 1.013);
    EXPECT_DOUBLE_EQ(Env.AirHumidity, 0.6);
    EXPECT_EQ(Env.SpeedOfSound, 343.3);
    EXPECT_EQ(Env.SolarRadiation, 400.0);
    EXPECT_EQ(Env.VisRangeInFog, 1000.0);
    EXPECT_EQ(Env.RainRate, 0.0);
    Env_Delete();

    ASSERT_EQ(start("Env.Temperature = -5\nEnv.AirDensity = 1.3\nEnv.AirPressure = 0.95\n"
                    "Env.AirHumidity = 85\nEnv.SpeedOfSound = 330\nEnv.SolarRadiation = 0\n"
                    "Env.VisRangeInFog = 150\n"),
              0);
    EXPECT_DOUBLE_EQ(Env.Temperature, 268.15);
    EXPECT_EQ(Env.AirDensity, 1.3);
    EXPECT_EQ(Env.AirPressure, 0.95);
    EXPECT_DOUBLE_EQ(Env.AirHumidity, 0.85);
    EXPECT_EQ(Env.SpeedOfSound, 330.0);
    EXPECT_EQ(Env.SolarRadiation, 0.0);
    EXPECT_EQ(Env.VisRangeInFog, 150.0);
    Env_Delete();

    // Rain falls at 25 mm/h at full intensity; snow and no precipitation give no rain rate.
    const struct {
        const char *type;
        double intensity, rainRate;
    } cases[] = {{"Rain", 0.8, 20.0}, {"Rain", 0.0, 0.0}, {"Rain", 1.0, 25.0},
                 {"Snow", 0.8, 0.0},  {"None", 0.8, 0.0}, {"Undefined", 1.0, 0.0}};
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.type) + " " + std::to_string(c.intensity));
        ASSERT_EQ(start(std::string("Env.Precipitation.Type = ") + c.type +
                        "\nEnv.Precipitation.Intensity = " + std::to_string(c.intensity) + "\n"),
                  0);
        EXPECT_NEAR(Env.RainRate, c.rainRate, 1e-12);
        Env_Delete();
    }
}

// Bad values end the start with an error naming the key. A type that cannot be mapped and a
// month without a day table end it at once, before the road; intensity and coverage outside
// [0, 1] only after the road has been read (the road library's log hooks are set by then).
TEST_F(EnvTest, BadInputIsRefusedNamingTheKey)
{
    const struct {
        const char *params;
        const char *message;
        bool warning;  // logged as a warning rather than an error
        bool roadRead; // the start went on to the road
    } cases[] = {
        {"Env.Precipitation.Type = Hail\n",
         "Invalid Env.Precipitation.Type value 'Hail'. Expected None, Rain or Snow", false, false},
        {"Env.Precipitation.Type = Rain\nEnv.Precipitation.Intensity = 1.2\n",
         "Invalid Env.Precipitation.Intensity value '1.200000' invalid. Must be in range [0,1].",
         false, true},
        {"Env.Precipitation.Coverage = -0.5\n",
         "Invalid Env.Precipitation.Coverage value '-0.500000' invalid. Must be in range [0,1].",
         false, true},
        {"Env.StartTime.Month = 13\n",
         "Invalid Env.StartTime.Month value '13'. Must be in range [1,12].", false, false},
        {"Env.StartTime.Month = 0\n",
         "Invalid Env.StartTime.Month value '0'. Must be in range [1,12].", false, false},
        {"Env.Wind.Kind = gusty\n",
         "Value 'gusty' is none of 'none', 'const', key 'Env.Wind.Kind', file '(memory block)'",
         false, true},
    };
    int told = 0;
    ASSERT_EQ(Env_Observers_Add([](void *user, int) { ++*static_cast<int *>(user); }, &told), 0);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.params);
        RoadLogErr = nullptr;
        EXPECT_EQ(start(c.params), -1);
        EXPECT_EQ(LogCatch::take(c.warning ? LogKind_Warn : LogKind_Err, false),
                  std::vector<std::string>{c.message});
        EXPECT_EQ(RoadLogErr != nullptr, c.roadRead);
        EXPECT_EQ(env.Created, 0);
        Env_Delete();
    }
    EXPECT_EQ(told, 0) << "no observer hears of a failed start";
}

// ---- wind ----

// A constant wind of v km/h from the angle a blows with (-v cos a, v sin a, 0) in m/s; the
// wind written from outside adds to it, at the vehicle and at each trailer alike.
TEST_F(EnvTest, ConstantWindAtTheVehicleAndItsTrailers)
{
    const struct {
        const char *params;
        double wind[3];
    } cases[] = {
        {"Env.Wind.Kind = const\nEnv.Wind.Velocity = 36\nEnv.Wind.Angle = 0\n", {-10, 0, 0}},
        {"Env.Wind.Kind = const\nEnv.Wind.Velocity = 36\nEnv.Wind.Angle = 90\n", {0, 10, 0}},
        {"Env.Wind.Kind = const\nEnv.Wind.Velocity = 18\nEnv.Wind.Angle = 180\n", {5, 0, 0}},
        {"Env.Wind.Kind = none\nEnv.Wind.Velocity = 36\n", {0, 0, 0}},
        {"", {0, 0, 0}},
    };
    Vehicle_nTrailer = 2;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.params);
        ASSERT_EQ(start(c.params), 0);
        cycleAt(0.5);
        for (int i = 0; i < 3; i++) {
            EXPECT_NEAR(Env.WindVel_tot[i], c.wind[i], 1e-6) << i;
            EXPECT_EQ(Vehicle.Wind.v[i], Env.WindVel_tot[i]) << i;
            for (int t = 0; t < 2; t++) {
                EXPECT_EQ(Env.WindVel_tot_Trailer[t][i], Env.WindVel_tot[i]) << t;
                EXPECT_EQ(VehicleTr[t].Wind.v[i], Env.WindVel_tot[i]) << t;
            }
        }
        Env.WindVel_ext[0] = 1;
        Env.WindVel_ext[2] = -2;
        cycleAt(0.501);
        EXPECT_NEAR(Vehicle.Wind.v[0], c.wind[0] + 1, 1e-6);
        EXPECT_NEAR(VehicleTr[1].Wind.v[2], c.wind[2] - 2, 1e-6);
        EXPECT_EQ(Env.WindVel_tot_Trailer[2][0], 0.0) << "a third trailer is not attached";
        Env_Delete();
    }
}

// ---- the kind "Generic" ----

const char *const NoOffsets = "Env.Temp.Offset_sRoad.On = 0\nEnv.Temp.Offset_Time.On = 0\n";

// The kind of the test run's parameters, created as the environment creates it once the
// vehicle starts on route 7.
class EnvGenericTest : public EnvTest {
  protected:
    void *make(const std::string &params)
    {
        tInfo *inf = testRunOf("Env.Kind = Generic\n" + params);
        Env.StartRouteObjId = 7;
        const tModelClassDesc *d = Model_Lookup(ModelClass_Environment, "Generic");
        if (d == nullptr) return nullptr;
        void *g = Model_OpAs<void *(tInfo *, const char *)>(d->New)(inf, "Env.Kind");
        if (g != nullptr) made.push_back(g);
        return g;
    }
    void TearDown() override
    {
        for (void *g : made) Generic_Delete(g);
        EnvTest::TearDown();
    }
    // The kind's air at elevation h [m], time of day [h] and route s [m].
    static tEnvironmentIF air(void *g, double h, double time = 12, double sRoad = -1)
    {
        tEnvironmentIF io{};
        io.PoI_GCS.Elev = h;
        io.Time = time;
        io.sRoad = sRoad;
        io.AirHumidity = 0.4;
        io.SolarRadiation = 200;
        io.WindVel_0 = {1, 2, 3};
        EXPECT_EQ(Generic_Calc(g, &io, 0.001), 0);
        return io;
    }
    std::vector<void *> made;
};

// The temperature falls with elevation at the lapse rate; pressure follows the barometric
// height formula, density the ideal gas law of dry air, the speed of sound sqrt(kappa R T).
// Humidity, solar radiation and wind pass unchanged.
TEST_F(EnvGenericTest, AirOverElevation)
{
    Env.Temperature = 293.15;
    Env.AirPressure = 1.013;
    void *g = make(std::string(NoOffsets) + "Env.Temp.Offset_Elev = -0.0065\n");
    ASSERT_NE(g, nullptr);
    for (double h : {0.0, 1000.0, 3000.0}) {
        SCOPED_TRACE(h);
        const tEnvironmentIF io = air(g, h);
        const double T = 293.15 - 0.0065 * h;
        const double p = 1.013 * std::pow(1 - 0.0065 * h / 293.15, 5.255);
        EXPECT_NEAR(io.Temperature, T, 1e-9);
        EXPECT_NEAR(io.AirPressure, p, 1e-12);
        EXPECT_NEAR(io.AirDensity, 100000 * p / (287.058 * T), 1e-9);
        EXPECT_NEAR(io.SpeedOfSound, std::sqrt(1.4 * 287.058 * T), 1e-4);
        EXPECT_EQ(io.AirHumidity, 0.4);
        EXPECT_EQ(io.SolarRadiation, 200.0);
        EXPECT_EQ(io.WindVel_0.y, 2.0);
    }
    EXPECT_NEAR(air(g, 1000).Temperature, 286.65, 1e-9);
    EXPECT_NEAR(air(g, 0).AirDensity, 1.2037, 1e-4) << "standard air at 20 degC, 1013 mbar";
}

// A route offset curve applies on the vehicle's start route only, at route positions of the
// point; off the route or on another route it adds nothing.
TEST_F(EnvGenericTest, RouteOffsetOnlyOnItsRoute)
{
    Env.Temperature = 280;
    void *g = make("Env.Temp.Offset_Elev = 0\nEnv.Temp.Offset_sRoad.On = 1\n"
                   "Env.Temp.Offset_sRoad.Amplify = 0.5\nEnv.Temp.Offset_sRoad:\n\t0 0\n\t100 10\n"
                   "Env.Temp.Offset_Time.On = 0\n");
    ASSERT_NE(g, nullptr);
    DrivMan.Route.ObjId = 7;
    EXPECT_NEAR(air(g, 0, 12, 50).Temperature, 282.5, 1e-6);
    EXPECT_NEAR(air(g, 0, 12, 100).Temperature, 285.0, 1e-6);
    EXPECT_EQ(air(g, 0, 12, -1).Temperature, 280.0) << "the point has no route coordinate";
    DrivMan.Route.ObjId = 8;
    EXPECT_EQ(air(g, 0, 12, 50).Temperature, 280.0) << "the maneuvers drive another route";
}

TEST_F(EnvGenericTest, BadOffsetCurvesAreRefused)
{
    const std::string time = "Env.Temp.Offset_sRoad.On = 0\nEnv.Temp.Offset_Time.On = 1\n"
                             "Env.Temp.Offset_Time:\n";
    const struct {
        std::string params;
        const char *message;
    } cases[] = {
        {time + "\t0.5 1\n\t24 1\n",
         "Environment Generic: first time value in curve 'Env.Temp.Offset_Time' must be zero"},
        {time + "\t0 1\n\t23 1\n",
         "Environment Generic: last time value in curve 'Env.Temp.Offset_Time' must be 24"},
        {time + "\t0 1\n\t12 0\n\t24 2\n", "Environment Generic: start and end offset values in "
                                          "curve 'Env.Temp.Offset_Time' must be the same"},
        {time + "\t0 1\n\t12 0\n\t6 0\n\t24 1\n",
         "Environment Generic: can't initialize offset curve 'Env.Temp.Offset_Time'"},
        {"Env.Temp.Offset_Time.On = 0\nEnv.Temp.Offset_sRoad.On = 1\n"
         "Env.Temp.Offset_sRoad:\n\t-10 1\n\t100 2\n",
         "Environment Generic: negative sroad value in 'Env.Temp.Offset_sRoad'"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.params);
        EXPECT_EQ(make(c.params), nullptr);
        EXPECT_EQ(errors(), std::vector<std::string>{c.message});
    }
}

// Through the environment: a time-of-day curve {0 h: 2 K, 12 h: -1 K, 24 h: 2 K} amplified
// twice gives +4 K at midnight, -2 K at noon and +1 K at 6 h, the density of the ideal gas at
// that temperature, every cycle without allocating.
TEST_F(EnvGenericTest, TimeCurveThroughTheEnvironment)
{
    ASSERT_EQ(start("Env.StartTime.Hour = 0\nEnv.Temperature = 10\n"), 0);
    Env.StartRouteObjId = 7; // as the start on the road's route sets it
    testRunOf("Env.Kind = Generic\nEnv.Temp.Offset_sRoad.On = 0\nEnv.Temp.Offset_Time.On = 1\n"
              "Env.Temp.Offset_Time.Amplify = 2\nEnv.Temp.Offset_Time:\n\t0 2\n\t12 -1\n\t24 2\n");
    ASSERT_EQ(env_Kind_New(testRun), 0);
    ASSERT_NE(env.Kind, nullptr);
    const double T0 = 283.15;
    const bool counting = testAllocCountingWorks();
    for (const auto &[hours, offset] : std::vector<std::pair<double, double>>{
             {0, 4}, {6, 1}, {12, -2}, {18, 1}, {24, 4}}) {
        SCOPED_TRACE(hours);
        TestAllocs = 0;
        TestCountAllocs = true;
        cycleAt(hours * 3600);
        TestCountAllocs = false;
        if (counting) {
            EXPECT_EQ(TestAllocs, 0) << "the cycle allocated";
        }
        EXPECT_NEAR(Env.Temperature, T0 + offset, 1e-5);
        EXPECT_EQ(Env.AirPressure, 1.013);
        EXPECT_NEAR(Env.AirDensity, 100000 * 1.013 / (287.058 * (T0 + offset)), 1e-6);
    }
}

// Without a start route the kind has nothing to work on: it says so and the run goes on
// without it; an unknown kind is an error, and the run goes on without it too.
// The start pose on a road: the start route's point and surface frame at (s, t). A straight link
// heading 30 degrees from (10, 20) at height 2 with a cross slope of 0.05; the route follows its
// right lane, 1.75 m right of the link's reference line, from which route t counts, so (s, t) =
// (40 + 5, 0 + 0.25) lies 45 m along the link, 1.5 m right of it.
TEST_F(EnvTest, StartPoseOnTheStartRoute)
{
    tTestRoad r;
    const double h = 30 * M_PI / 180;
    const int link = r.straight(10, 20, 2, 30, 100, {3.5}, {3.5}, 0.05);
    const int route = r.route(link, 1);
    ASSERT_GE(route, 0);
    ASSERT_EQ(r.finish(), 0);
    Env.Road = r.road;
    Env.StartRouteObjId = route;
    Env.StartPos_s = 40, Env.StartPos_t = 0;
    double pos[3], ex[3], ey[3], ez[3];
    ASSERT_EQ(GetStartPos("Start: ", 5, 0.25, pos, ex, ey, ez), 0);
    const double s = 45, t = -1.5;
    EXPECT_NEAR(pos[0], 10 + s * std::cos(h) - t * std::sin(h), 1e-6);
    EXPECT_NEAR(pos[1], 20 + s * std::sin(h) + t * std::cos(h), 1e-6);
    EXPECT_NEAR(pos[2], 2 + 0.05 * t, 1e-6);
    EXPECT_NEAR(ex[0], std::cos(h), 1e-9);
    EXPECT_NEAR(ex[1], std::sin(h), 1e-9);
    EXPECT_NEAR(ex[2], 0, 1e-9);
    const double n = std::sqrt(1 + 0.05 * 0.05);
    EXPECT_NEAR(ey[2], 0.05 / n, 1e-9);
    EXPECT_NEAR(ez[0], 0.05 * std::sin(h) / n, 1e-9);
    EXPECT_NEAR(ez[1], -0.05 * std::cos(h) / n, 1e-9);
    EXPECT_NEAR(ez[2], 1 / n, 1e-9);
    // Beyond the route's end, and with a route id that names no route: refused with a message.
    Env.StartPos_s = 120;
    EXPECT_EQ(GetStartPos("Start: ", 0, 0, pos, ex, ey, ez), -1);
    Env.StartPos_s = 40, Env.StartRouteObjId = link;
    EXPECT_EQ(GetStartPos("Start: ", 0, 0, pos, ex, ey, ez), -1);
    const std::vector<std::string> e = errors();
    ASSERT_EQ(e.size(), 2u);
    EXPECT_EQ(e[0], "Start: failed to get start position on route with ObjId " + std::to_string(route) + " (s=120m)");
    EXPECT_EQ(e[1].rfind("Start: failed to get start position on route with ObjId", 0), 0u);
}

TEST_F(EnvTest, KindThatCannotServeIsLeftOut)
{
    ASSERT_EQ(start("Env.Kind = Generic\nEnv.Temp.Offset_sRoad.On = 0\n"
                    "Env.Temp.Offset_Time.On = 0\n"),
              0);
    EXPECT_EQ(env.Kind, nullptr);
    EXPECT_TRUE(LogCatch::logged("Environment Generic: model disabled (works only on route)"));
    LogCatch::take(LogKind_Info, false);
    Env_Delete();

    ASSERT_EQ(start("Env.Kind = Nowhere\n"), 0);
    EXPECT_EQ(env.Kind, nullptr);
    const std::vector<std::string> e = errors();
    ASSERT_EQ(e.size(), 1u);
    EXPECT_EQ(e[0].rfind("Environment: Unknown kind 'Nowhere', version", 0), 0u) << e[0];
    cycleAt(1);
    EXPECT_DOUBLE_EQ(Env.Temperature, 293.15);
}

// ---- a user kind, directly and in a parallel job ----

// A stand-in kind: a temperature of 280 K plus the entity's x position, and that position added
// to the wind's x component, so that each entity's result is its own.
struct tShade {
    static inline int nLive = 0;
    static inline std::string kindKey;
    static inline std::atomic<bool> inCalc{false};
    static inline std::atomic<bool> deletedInCalc{false};
    static inline int sleepMs = 0;

    static int registerKind()
    {
        nLive = 0;
        kindKey.clear();
        deletedInCalc = false;
        sleepMs = 0;
        tModelClassDesc d{};
        d.New = Model_Op(+[](tInfo *, const char *key) -> void * {
            kindKey = key;
            ++nLive;
            return &nLive;
        });
        d.Calc = Model_Op(+[](void *, tEnvironmentIF *io, double) -> int {
            inCalc = true;
            if (sleepMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(sleepMs));
            io->Temperature = 280 + io->AeroMarker_0.x;
            io->WindVel_0.x += io->AeroMarker_0.x;
            inCalc = false;
            return 0;
        });
        d.Delete = Model_Op(+[](void *) {
            if (inCalc) deletedInCalc = true;
            --nLive;
        });
        return Model_Register(ModelClass_Environment, "Shade", &d);
    }
};

// The kind sets the air at the vehicle (the trailer passes compute but do not write it back)
// and the wind at every entity. In its job the results of a cycle arrive one cycle later, each
// entity's its own; until the job's first cycle has finished the entities keep their own values.
TEST_F(EnvTest, UserKindDirectlyAndInItsJob)
{
    ASSERT_EQ(tShade::registerKind(), 0);
    Vehicle_nTrailer = 2;
    Vehicle.Wind.t[0] = 1;
    VehicleTr[0].Wind.t[0] = 10;
    VehicleTr[1].Wind.t[0] = 20;
    const double x[3] = {1, 10, 20};
    auto wind = [](int e) { return e == 0 ? Vehicle.Wind.v[0] : VehicleTr[e - 1].Wind.v[0]; };

    ASSERT_EQ(start("Env.Kind = Shade\n"), 0);
    EXPECT_EQ(tShade::kindKey, "Env.Kind");
    ASSERT_EQ(tShade::nLive, 1);
    cycleAt(0.001);
    EXPECT_EQ(Env.Temperature, 281.0);
    for (int e = 0; e < 3; e++) EXPECT_EQ(wind(e), x[e]) << e;
    EXPECT_EQ(Env.WindVel_tot_Trailer[1][0], 20.0);
    Env_Delete();
    EXPECT_EQ(tShade::nLive, 0);

    ASSERT_EQ(start("Env.Kind = Shade\nEnv.Parallelization = 1\n"
                    "Env.Parallelization.Timeout = -1\n"),
              0);
    ASSERT_NE(env.Job, nullptr);
    cycleAt(0.001);
    EXPECT_DOUBLE_EQ(Env.Temperature, 293.15) << "the job has not delivered yet";
    for (int e = 0; e < 3; e++) EXPECT_EQ(wind(e), 0.0) << e;
    Env.WindVel_ext[1] = 3;
    cycleAt(0.002);
    EXPECT_EQ(Env.Temperature, 281.0);
    for (int e = 0; e < 3; e++) EXPECT_EQ(wind(e), x[e]) << e;
    EXPECT_EQ(Vehicle.Wind.v[1], 0.0) << "the outside wind of this cycle comes a cycle later";
    cycleAt(0.003);
    EXPECT_EQ(Vehicle.Wind.v[1], 3.0);
    EXPECT_EQ(VehicleTr[1].Wind.v[1], 3.0);

    // Deleted while its job still computes: the kind goes only after the job's cycle.
    tShade::sleepMs = 30;
    cycleAt(0.004);
    for (int i = 0; i < 1000 && !tShade::inCalc; i++)
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    ASSERT_TRUE(tShade::inCalc) << "the job's cycle runs";
    Env_Delete();
    EXPECT_FALSE(tShade::deletedInCalc);
    EXPECT_EQ(tShade::nLive, 0);
}

// Settings in a file of their own ("Env.FName" below the project's Data/Misc) name the kind in
// their file ident; the kind is created from that file, which the bindings free at their next
// purge.
TEST_F(EnvTest, KindFromAFileOfItsOwn)
{
    ASSERT_EQ(tShade::registerKind(), 0);
    const std::filesystem::path project =
        std::filesystem::temp_directory_path() / ("vtx-env-" + std::to_string(getpid()));
    std::filesystem::create_directories(project / "Data" / "Misc");
    {
        std::ofstream f(project / "Data" / "Misc" / "Shade");
        f << "#INFOFILE1.1 - Do not remove this line!\nFileIdent = Vantorix-Environment-Shade 1\n";
    }
    const std::string dir = project.string();
    char *const savedProject = SimCore.ProjectDir, *const savedData = SimCore.DataDir;
    SimCore.ProjectDir = const_cast<char *>(dir.c_str());
    SimCore.DataDir = const_cast<char *>("Data");
    EXPECT_EQ(start("Env.FName = Shade\n"), 0);
    EXPECT_EQ(tShade::kindKey, "FileIdent");
    EXPECT_EQ(tShade::nLive, 1);
    cycleAt(0.001);
    EXPECT_EQ(Env.Temperature, 280.0);
    Env_Delete();
    EXPECT_EQ(tShade::nLive, 0);
    SimCore.ProjectDir = savedProject;
    SimCore.DataDir = savedData;
    std::filesystem::remove_all(project);
}

// A job that cannot be set up ends the start with an error; nothing of the kind stays.
TEST_F(EnvTest, JobThatCannotBeSetUpFailsTheStart)
{
    ASSERT_EQ(tShade::registerKind(), 0);
    EXPECT_EQ(start("Env.Kind = Shade\nEnv.Parallelization = 1\n"
                    "Env.Parallelization.Sampling.DeltaT = 1e12\n"),
              -1);
    const std::vector<std::string> e = errors();
    ASSERT_FALSE(e.empty());
    EXPECT_EQ(e.back(), "Environment: Can't create parallel job");
    EXPECT_EQ(tShade::nLive, 0);
    EXPECT_EQ(env.Kind, nullptr);
    EXPECT_EQ(env.Job, nullptr);
    EXPECT_EQ(env.Created, 0);
}

// ---- observers ----

TEST_F(EnvTest, ObserversHearEachPhaseOnce)
{
    static std::vector<std::string> heard;
    heard.clear();
    const tEnvObserverFunc f = [](void *user, int phase) {
        heard.push_back(std::string(static_cast<const char *>(user)) + std::to_string(phase));
    };
    char a[] = "a", b[] = "b", c[] = "c";
    ASSERT_EQ(Env_Observers_Add(f, a), 0);
    ASSERT_EQ(Env_Observers_Add(f, b), 0);
    ASSERT_EQ(Env_Observers_Add(f, a), 0); // already there
    ASSERT_EQ(Env_Observers_Add(f, c), 0);
    ASSERT_EQ(start(""), 0);
    EXPECT_EQ(heard, (std::vector<std::string>{"a0", "b0", "c0"}));
    heard.clear();
    Env_Delete();
    Env_Delete(); // the program deletes the models once more at shut-down
    EXPECT_EQ(heard, (std::vector<std::string>{"a1", "b1", "c1"}));

    heard.clear();
    EXPECT_EQ(Env_Observers_Delete(f, b), 0);
    EXPECT_EQ(Env_Observers_Delete(f, b), -1);
    ASSERT_EQ(start("Env.Temperature = 0\n"), 0);
    // A start that only rebuilds the vehicle keeps the environment and tells the observers.
    Env.Temperature = 250;
    SimCore.VhclReconfig = 1;
    testRunOf("Env.Temperature = 30\n");
    ASSERT_EQ(Env_New(), 0);
    EXPECT_EQ(Env.Temperature, 250.0);
    EXPECT_EQ(heard, (std::vector<std::string>{"a0", "c0", "a0", "c0"}));
}

// ---- events and the animation message ----

// The start creates the events, the cycle steps them from the last start cycle on (in every
// state, before the Simulate-only work), the end removes them; an event without actions fails
// the start naming the event. Every start, also one that only rebuilds the vehicle, publishes
// the animation message; the flat road of the tests has no projection and the vehicle no start
// route, so the message holds its id and the road's negative answer for the route only.
TEST_F(EnvTest, StartStepAndEndTheEventsAndPublishTheAnimationMessage)
{
    static std::vector<std::vector<unsigned char>> sent;
    sent.clear();
    struct Keep {
        tVehicleAnim anim = Vehicle_Anim;
        ~Keep() { Vehicle_Anim = anim; }
    } keep;
    Vehicle_Anim.SimCore_Anim_PublishMsg = [](int id, const void *data, int len) {
        EXPECT_EQ(id, 21);
        const auto *p = static_cast<const unsigned char *>(data);
        sent.emplace_back(p, p + len);
        return 0;
    };
    const std::string event = "Env.nEvent = 1\nEnv.Event.0.nAction = 1\n"
                              "Env.Event.0.Action.0.Type = Commands\n"
                              "Env.Event.0.Action.0.TimeLimit = 0.002\n";
    ASSERT_EQ(start(event), 0);
    ASSERT_NE(env.Events, nullptr);
    ASSERT_EQ(sent.size(), 1u);
    std::vector<unsigned char> want(104, 0);
    want[1] = 21;
    const unsigned route = unsigned(RoadRouteObjIdGetRouteId(Env.Road, -1)) & 0xffffu;
    want[96] = (unsigned char)(route >> 8), want[97] = (unsigned char)route;
    EXPECT_EQ(sent[0], want);

    SimCore.State = SCState_StartLastCycle;
    ASSERT_EQ(Env_Calc(0.001), 0);
    EXPECT_EQ(env.Events->Event[0].ActNo, -11);
    std::vector<int> actNo;
    for (int k = 0; k < 3; k++) {
        cycleAt(0.001 * k);
        actNo.push_back(env.Events->Event[0].ActNo);
    }
    EXPECT_EQ(actNo, (std::vector<int>{0, 0, -12})) << "two cycles, then the events are over";

    SimCore.VhclReconfig = 1; // keeps the events, publishes again
    ASSERT_EQ(Env_New(), 0);
    EXPECT_NE(env.Events, nullptr);
    EXPECT_EQ(sent.size(), 2u);
    SimCore.VhclReconfig = 0;
    Env_Delete();
    EXPECT_EQ(env.Events, nullptr);

    EXPECT_EQ(start("Env.nEvent = 1\nEnv.Event.0.nAction = 0\n"), -1);
    EXPECT_EQ(errors(), std::vector<std::string>{"Environment, Event 0: No event actions defined"});
    EXPECT_EQ(env.Events, nullptr);
    EXPECT_EQ(sent.size(), 2u) << "a failed start publishes nothing";
}

// ---- object ids ----

TEST_F(EnvTest, ObjectIdsByKind)
{
    ASSERT_EQ(start(""), 0);
    EXPECT_EQ(ObjId_Offset[ObjIdType_RoadObj], 0);
    EXPECT_EQ(ObjId_Offset[ObjIdType_Vehicle], 15000000);
    EXPECT_EQ(ObjId_Offset[ObjIdType_Trailer], 15100000);
    EXPECT_EQ(ObjId_Offset[ObjIdType_Traffic], 16000000);
    EXPECT_EQ(ObjId_Offset[ObjIdType_Static], 0);

    // Three traffic objects in the lists, internal index = object number.
    tTrafficObj pub[3]{};
    tTrfObjPair pairs[3]{};
    for (int i = 0; i < 3; i++) {
        pub[i].TrfId = i;
        pub[i].ObjId = Traffic_No2ObjId(i);
        pairs[i].Pub = &pub[i];
    }
    const tTrafficData savedLists = Traffic_Data;
    Traffic_Data.PublicList = Traffic_Data.InternalList = pairs;
    Traffic_Data.nObj = Traffic_Data.nInternal = 3;
    const struct {
        int objId, result, kind; // kind -9: left unchanged
    } cases[] = {
        {1234, 1234, 0},
        {15000000, 0, 1},
        {Vhcl_No2ObjId(1), -1, -9},
        {Tr_No2ObjId(0), 0, 2},
        {Tr_No2ObjId(19), 19, 2},
        {Tr_No2ObjId(20), -1, -9},
        {Traffic_No2ObjId(2), 2, 3},
        {Traffic_No2ObjId(3), -1, -9},
        {ObjId_StaticBase, -1, -9},
        {-1, -1, -9},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.objId);
        int kind = -9;
        EXPECT_EQ(ObjId_GetTypeId(c.objId, &kind), c.result);
        EXPECT_EQ(kind, c.kind);
    }
    Traffic_Data = savedLists;
    int kind = -9;
    EXPECT_EQ(ObjId_GetTypeId(Traffic_No2ObjId(0), &kind), -1) << "empty traffic lists";
}

} // namespace

// ---- road and start ----

namespace {

// A road of one 200 m link along x with a 3.5 m lane each way and route 0 on its right lane,
// handed to the environment as the test run's road.
class EnvStartTest : public EnvTest {
  protected:
    int link = -1, routeObjId = -1;
    tInfo *veh = nullptr;
    tInfo *savedVhclInf = nullptr;
    void SetUp() override
    {
        EnvTest::SetUp();
        savedVhclInf = SimCore.VhclInf;
        tRoadInst *road = RoadNew();
        tRoadLink rec{{0, 0, 0}, {200, 0, 0}, 0, 0, 1.0, ROAD_SPEED_COUNTRY};
        link = RoadAddLink(road, &rec);
        tRoadSegment seg{};
        seg.kind = RST_Straight;
        seg.p[0] = 200;
        ASSERT_GE(RoadAddSegment(road, link, &seg, -1), 0);
        tRoadLaneSection ls{0};
        const int lsId = RoadAddLaneSection(road, link, &ls);
        for (int side = 0; side < 2; side++) {
            tRoadLane l{3.5, 3.5, RNI_Linear, 0, {0, 0, 0}, 0, nullptr};
            ASSERT_GE(RoadAddLane(road, lsId, side, &l, -1), 0);
        }
        ASSERT_EQ(roadUpdate(road, 20), 0);
        int *lanes = nullptr;
        ASSERT_EQ(RoadGetLaneObjIds(road, lsId, 1, &lanes), 1);
        const int path = RoadLaneGetLanePathObjId(road, lanes[0]);
        free(lanes);
        routeObjId = RoadAddRoute(road);
        ASSERT_EQ(RoadAddPath2DrvPath(road, RoadRouteAddDrvPath(road, routeObjId), path), 0);
        ASSERT_EQ(RoadRouteFinish(road, routeObjId), 0);
        ASSERT_GE(RoadBuilderFinish(road), 0); // the evaluation asks finished roads only
        Env.Road = this->road = road; // handed to the environment, deleted by the test
        veh = InfoNew();
        for (auto [k, v] : std::vector<std::pair<const char *, const char *>>{
                 {"RefPointInputSystem", "0 0 0"}, {"Body.pos", "1.5 0 0.5"}, {"Wheel.fl.pos", "2.8 0.8 0.3"},
                 {"Wheel.fr.pos", "2.8 -0.8 0.3"}, {"Wheel.rl.pos", "0 0.8 0.3"}, {"Wheel.rr.pos", "0 -0.8 0.3"}})
            InfoSetStr(veh, k, v);
        SimCore.VhclInf = veh;
    }
    void TearDown() override
    {
        EnvTest::TearDown();
        SimCore.VhclInf = savedVhclInf;
        InfoDelete(veh);
        RoadDelete(road);
    }
    tRoadInst *road = nullptr;
    // The start steps of Env_New on the road of the fixture.
    int startOn(const std::string &params)
    {
        tInfo *inf = testRunOf(params);
        const int rv = env_VehicleStartPos(inf);
        return rv < 0 ? rv : RU_PrepareRouteList();
    }
};

} // namespace

// The ego start lands in Env; the start pose follows the route, shifted along and across it.
TEST_F(EnvStartTest, StartOnTheRouteAndTheStartPose)
{
    ASSERT_EQ(startOn("Vehicle.StartPos.Type = Route\nVehicle.StartPos.ObjId = " + std::to_string(routeObjId) +
                      "\nVehicle.StartPos = 40 0.5\nVehicle.StartPos.Orientation = 90\n"
                      "Vehicle.Routing.Type = Route\nVehicle.Routing.ObjId = " + std::to_string(routeObjId) + "\n"),
              0);
    EXPECT_EQ(Env.StartRouteObjId, routeObjId);
    EXPECT_EQ(Env.StartRouteClosed, 0);
    EXPECT_NEAR(Env.StartRouteLength, 200, 1e-9);
    EXPECT_NEAR(Env.StartPos_s, 40, 1e-9);
    EXPECT_NEAR(Env.StartPos_t, 0.5, 1e-9); // from the route's lane centre at y = -1.75
    EXPECT_EQ(Env.StartLinkObjId, -1);
    EXPECT_NEAR(Env.StartPos_Heading, 90 * 0.017453292, 1e-12);
    ASSERT_NE(RU_RouteInfoByObjID(routeObjId), nullptr);
    EXPECT_NEAR(RU_RouteInfo_Get_Length(RU_RouteInfoByObjID(routeObjId)), 200, 1e-9);
    // 5 m further on and 1 m to the left of the start; the heading turns x onto the lateral.
    double p[3], ex[3], ey[3], ez[3];
    ASSERT_EQ(GetStartPos("", 5, 1, p, ex, ey, ez), 0);
    EXPECT_NEAR(p[0], 45, 1e-9);
    EXPECT_NEAR(p[1], -1.75 + 1.5, 1e-9);
    EXPECT_NEAR(p[2], 0, 1e-12);
    EXPECT_NEAR(ex[1], 1, 1e-8);
    EXPECT_NEAR(ey[0], -1, 1e-8);
    EXPECT_NEAR(ez[2], 1, 1e-12);
    // The one-shot route evaluation: t from the reference line, or restricted to the route's
    // path from the path (the right lane's centre at y = -1.75); the extra values are the
    // route's widths, restricted to the path those of its lane, 1.75 m to either side of it.
    double n[3], tg[3], lat[3], w[2];
    ASSERT_EQ(RoadRouteObjEvalWithST_once(routeObjId, 0, 0, "", 30, -1.75, p, tg, lat, n, nullptr), 0);
    EXPECT_NEAR(p[0], 30, 1e-9);
    EXPECT_NEAR(p[1], -1.75, 1e-9);
    ASSERT_EQ(RoadRouteObjEvalWithST_once(routeObjId, 1, 0, "", 30, 0.5, p, tg, lat, n, w), 0);
    EXPECT_NEAR(p[0], 30, 1e-9);
    EXPECT_NEAR(p[1], -1.25, 1e-9);
    EXPECT_NEAR(tg[0], 1, 1e-12);
    EXPECT_NEAR(lat[1], 1, 1e-12);
    EXPECT_NEAR(n[2], 1, 1e-12);
    EXPECT_NEAR(w[0], 1.75, 1e-9);
    EXPECT_NEAR(w[1], 1.75, 1e-9);
    EXPECT_EQ(RoadRouteObjEvalWithST_once(routeObjId + 1000, 0, 0, "Once: ", 30, 0, p, nullptr, nullptr, nullptr, nullptr), -1);
    EXPECT_EQ(errors(), std::vector<std::string>{"Once: failed to select route (ObjId " + std::to_string(routeObjId + 1000) + ")"});
    // The start moves forward, never back.
    EXPECT_EQ(CorrectStartPos_Route(12.5, "maneuver"), 40);
    EXPECT_EQ(CorrectStartPos_Route(52.5, "maneuver"), 52.5);
    EXPECT_EQ(LogCatch::take(LogKind_Warn, false),
              std::vector<std::string>{"Vehicle start position on route corrected from 40.000m to 52.500m because of maneuver"});
    // There is no road beyond the end of an open route: a look-ahead of half a wheel base from
    // just before it stops at the end; a start that itself lies beyond the end has no pose,
    // refused with the route and the s.
    Env.StartPos_s = 199.999;
    ASSERT_EQ(GetStartPos("", 1.4, 0, p, nullptr, nullptr, nullptr), 0);
    EXPECT_NEAR(p[0], 200, 1e-9);
    Env.StartPos_s = 201;
    EXPECT_EQ(GetStartPos("Body: ", 0, 0, p, nullptr, nullptr, nullptr), -1);
    EXPECT_EQ(errors(), std::vector<std::string>{"Body: failed to get start position on route with ObjId " +
                                                 std::to_string(routeObjId) + " (s=201m)"});
}

// A start on a link without route: ds and dt have no effect on the start pose; the route list
// still holds the road's route.
TEST_F(EnvStartTest, StartOnALinkWithoutRoute)
{
    ASSERT_EQ(startOn("Vehicle.StartPos.Type = Link\nVehicle.StartPos.ObjId = " + std::to_string(link) +
                      "\nVehicle.StartPos = 25 1.75\nVehicle.Routing.Type = NotSpecified\n"),
              0);
    EXPECT_EQ(Env.StartRouteObjId, -1);
    EXPECT_EQ(Env.StartLinkObjId, link);
    EXPECT_NEAR(Env.StartLink_s, 25, 1e-9);
    EXPECT_NEAR(Env.StartLink_t, 1.75, 1e-9);
    double a[3], b[3];
    ASSERT_EQ(GetStartPos("", 0, 0, a, nullptr, nullptr, nullptr), 0);
    ASSERT_EQ(GetStartPos("", 7, 2, b, nullptr, nullptr, nullptr), 0);
    for (int i = 0; i < 3; i++) EXPECT_EQ(a[i], b[i]);
    EXPECT_NEAR(a[0], 25, 1e-9);
    EXPECT_NEAR(a[1], 1.75, 1e-9);
    EXPECT_EQ(CorrectStartPos_Route(30, "x"), 0);
    EXPECT_NE(RU_RouteInfoByObjID(routeObjId), nullptr);
    const std::vector<std::string> infos = LogCatch::take(LogKind_Info, false);
    EXPECT_NE(std::find_if(infos.begin(), infos.end(),
                           [](const std::string &t) { return t.find("No route selected for ego vehicle") != std::string::npos; }),
              infos.end())
        << (infos.empty() ? std::string() : infos[0]);
}

// Routing "Lane" from a link start follows the right lane into a path list that becomes a new
// route of the road: the start lies on it at the link's s, and the route list then holds it
// with the lane's 200 m.
TEST_F(EnvStartTest, LaneRoutingMakesANewRouteTheRouteListHolds)
{
    const int nRoutes = RoadGetRouteCount(road);
    ASSERT_EQ(startOn("Vehicle.StartPos.Type = Link\nVehicle.StartPos.ObjId = " + std::to_string(link) +
                      "\nVehicle.StartPos = 25 -1.75\nVehicle.Routing.Type = Lane\n"),
              0);
    EXPECT_EQ(RoadGetRouteCount(road), nRoutes + 1);
    ASSERT_GE(Env.StartRouteObjId, 0);
    EXPECT_NE(Env.StartRouteObjId, routeObjId);
    EXPECT_EQ(Env.StartLinkObjId, -1);
    EXPECT_NEAR(Env.StartRouteLength, 200, 1e-9);
    EXPECT_NEAR(Env.StartPos_s, 25, 1e-9);
    EXPECT_NEAR(Env.StartPos_t, 0, 1e-9);
    const tRU_RouteInfo *ri = RU_RouteInfoByObjID(Env.StartRouteObjId);
    ASSERT_NE(ri, nullptr);
    EXPECT_NEAR(RU_RouteInfo_Get_Length(ri), 200, 1e-9);
    EXPECT_NE(RU_RouteInfoByObjID(routeObjId), nullptr);
    double p[3];
    ASSERT_EQ(GetStartPos("", 0, 0, p, nullptr, nullptr, nullptr), 0);
    EXPECT_NEAR(p[0], 25, 1e-9);
    EXPECT_NEAR(p[1], -1.75, 1e-9);
}

// The start's own messages go to the log, labelled for the vehicle, and fail the start.
TEST_F(EnvStartTest, StartMessagesAreLabelled)
{
    EXPECT_EQ(startOn("Vehicle.StartPos.Type = Route\nVehicle.StartPos.ObjId = " + std::to_string(routeObjId) +
                      "\nVehicle.StartPos = 10 0\n"),
              -1);
    EXPECT_EQ(errors(), std::vector<std::string>{"Vehicle StartPos: No routing type specified"});
}

// A road file that cannot be read fails the start before anything else of the road.
TEST_F(EnvTest, MissingRoadFileFailsTheStart)
{
    EXPECT_EQ(start("Road.FName = NoSuchRoad\n"), -3);
    const std::vector<std::string> errs = errors();
    ASSERT_FALSE(errs.empty());
    EXPECT_NE(errs.back().find("Road/NoSuchRoad' not found"), std::string::npos) << errs.back();
    EXPECT_EQ(Env.Road, nullptr);
}

// Road keys the road file reader refuses fail the start with the road's own messages, also those
// of the core's built-in test run.
TEST_F(EnvTest, UnreadableRoadKeysFailTheStart)
{
    EXPECT_EQ(start("Road.FileIdent = QORRoad 15.0\n"), -3);
    const std::vector<std::string> errs = errors();
    ASSERT_FALSE(errs.empty());
    EXPECT_NE(errs.front().find("invalid file version got 15.0"), std::string::npos) << errs.front();
    EXPECT_EQ(Env.Road, nullptr);
    Env_Delete();
    EXPECT_EQ(start("~SimCore.DummyTestRun = 1\nRoad.FileIdent = QORRoad 15.0\n"), -3);
    EXPECT_EQ(Env.Road, nullptr);
    EXPECT_NE(errors().front().find("invalid file version got 15.0"), std::string::npos);
}
// The road keys of a test run for a straight link of 50 m from the origin along x with the one
// lane given ("LaneR.0 = ..." or "LaneL.0 = ...").
static std::string inlineStraight(const std::string &lane)
{
    std::string keys = "Road.FileIdent = QORRoad 14.0\n";
    for (const std::string line : {"Link.0.ID = 0", "Link.0.Node0 = 0 0 0 0", "Link.0.RL.ID = 1",
                                   "Link.0.Seg.0.Type = Straight", "Link.0.Seg.0.Param = 50 0 0 0 0 0 0 0",
                                   "Link.0.LaneSection.0.Start = 0"})
        keys += "Road." + line + "\n";
    return keys + "Road.Link.0.LaneSection.0." + lane + "\n";
}

// A road that cannot be built fails the start with the road's own messages: the builder's
// finish, which the reader runs, refuses when the memory for the road's bounding boxes or for
// its look-up grid runs out (one allocation of the road refused, the first such for each from
// the start of the read on); the start fails and keeps no road. With every allocation granted
// the same road starts, valid.
TEST_F(EnvTest, RoadThatCannotBeBuiltFailsTheStart)
{
    std::string params = inlineStraight("LaneR.0 = 1 3.5 3.5 0 0 0 0");
    params += "Vehicle.StartPos.Type = Link\nVehicle.StartPos.ObjId = 0\nVehicle.StartPos = 20 -1.75\n"
              "Vehicle.Routing.Type = NotSpecified\n";
    ASSERT_EQ(start(params), 0);
    EXPECT_EQ(RoadIsValid(Env.Road), 1);
    Env_Delete();
    LogCatch::take(LogKind_Info, false);

    const std::vector<std::string> builder = {"Road builder finish - failed to create bounding boxes",
                                              "Road builder finish - failed to create lookup structure"};
    std::vector<bool> seen(builder.size());
    for (int n = 1; n < 20000 && std::count(seen.begin(), seen.end(), true) < 2; n++) {
        roadMemSetFailOnce(n);
        const int rc = start(params);
        roadMemSetFailAfter(-1);
        const std::vector<std::string> errs = errors();
        LogCatch::take(LogKind_Info, false);
        LogCatch::take(LogKind_Warn, false);
        if (rc == 0) {
            EXPECT_EQ(RoadIsValid(Env.Road), 1) << n;
            Env_Delete();
            continue;
        }
        // A refusal the road reports fails the start with the road's errors, and the road is
        // gone (other refusals fail later steps of the start).
        const bool byRoad = std::any_of(errs.begin(), errs.end(), [](const std::string &l) {
            return l.rfind("Road of the test run: ", 0) == 0;
        });
        if (!byRoad) {
            Env_Delete();
            continue;
        }
        EXPECT_EQ(rc, -3) << n;
        EXPECT_EQ(Env.Road, nullptr) << n;
        for (size_t b = 0; b < builder.size(); b++)
            if (std::any_of(errs.begin(), errs.end(),
                            [&](const std::string &l) { return l.find(builder[b]) != std::string::npos; }))
                seen[b] = true;
        Env_Delete();
    }
    EXPECT_TRUE(seen[0] && seen[1]);
}

namespace {

// ---- the test run's road ----

const char RoadFileText[] = "#INFOFILE1.1 - Do not remove this line!\n"
                            "FileIdent = QORRoad 14.0\n"
                            "Description:\n"
                            "\tA straight of 200 m\n"
                            "Link.0.ID = 0\n"
                            "Link.0.Node0 = 0 0 0 0\n"
                            "Link.0.RL.ID = 1\n"
                            "Link.0.Seg.0.ID = 2\n"
                            "Link.0.Seg.0.Type = Straight\n"
                            "Link.0.Seg.0.Param = 200 0 0 0 0 0 0 0\n"
                            "Link.0.LaneSection.0.ID = 3\n"
                            "Link.0.LaneSection.0.Start = 0\n"
                            "Link.0.LaneSection.0.LaneR.0 = 1 3.5 3.5 0 0 0 0\n"
                            "MaxUsedObjId = 3\n";

// The road of a test run, a file it names below the project's Data/Road or its own road keys,
// is read at the start into Env.Road with its description and counts in the log, and goes at
// the end; a test run without road keys runs without one; a road that cannot be read fails the
// start with the road's own errors.
TEST_F(EnvTest, TheTestRunsRoadIsReadAtTheStartAndDeletedAtTheEnd)
{
    const std::filesystem::path project =
        std::filesystem::temp_directory_path() / ("vtx-envroad-" + std::to_string(getpid()));
    std::filesystem::create_directories(project / "Data" / "Road");
    std::ofstream(project / "Data" / "Road" / "Straight") << RoadFileText;
    const std::string dir = project.string();
    char *const savedProject = SimCore.ProjectDir, *const savedData = SimCore.DataDir;
    SimCore.ProjectDir = const_cast<char *>(dir.c_str());
    SimCore.DataDir = const_cast<char *>("Data");

    // The vehicle starts on the link: the road has no route.
    const std::string onLink = "Vehicle.StartPos.Type = Link\nVehicle.StartPos.ObjId = 0\nVehicle.StartPos = 20 -1.75\n"
                               "Vehicle.Routing.Type = NotSpecified\n";
    ASSERT_EQ(start("Road.FName = Straight\n" + onLink), 0);
    ASSERT_NE(Env.Road, nullptr);
    EXPECT_EQ(RoadIsValid(Env.Road), 1);
    EXPECT_EQ(RoadGetObjectType(Env.Road, 0), ROAD_OT_LINK);
    const std::vector<std::string> infos = LogCatch::take(LogKind_Info, false);
    auto logged = [&](const std::string &part) {
        for (const std::string &l : infos)
            if (l.find(part) != std::string::npos) return true;
        return false;
    };
    EXPECT_TRUE(logged("Road: A straight of 200 m"));
    EXPECT_TRUE(logged("Road: 1 links, 0 junctions")) << ::testing::PrintToString(infos);
    // The road file's parameters are bound to the road's file id (2, 0, 4), the bindings own them.
    const int roadFileId = InfoParam_GetFileId(InfoParam_FileType_Global, 0, 4);
    tInfo *bound = InfoParam_GetInf(roadFileId);
    ASSERT_NE(bound, nullptr);
    EXPECT_NE(bound, SimCore.TestRunInf);
    EXPECT_STREQ(iGetStrOpt(bound, "FileIdent", ""), "QORRoad 14.0");
    EXPECT_STREQ(iGetStrOpt(bound, "Link.0.Seg.0.Param", ""), "200 0 0 0 0 0 0 0");
    Env_Delete();
    EXPECT_EQ(Env.Road, nullptr);

    // Road keys in the test run itself.
    const std::string inline_ = inlineStraight("LaneL.0 = 1 3 3 0 0 0 0");
    ASSERT_EQ(start(inline_ + onLink), 0);
    ASSERT_NE(Env.Road, nullptr);
    EXPECT_EQ(RoadGetObjectType(Env.Road, 0), ROAD_OT_LINK);
    // Road keys of the test run: the test run itself is bound to the road's file id.
    EXPECT_EQ(InfoParam_GetInf(roadFileId), SimCore.TestRunInf);
    Env_Delete();

    // No road keys: the start fails, the road reader having nothing to say.
    testRunOf("Env.Temperature = 20\n");
    EXPECT_EQ(Env_New(), -3);
    EXPECT_EQ(errors(), std::vector<std::string>{
                            "No road specified: the test run has neither the key 'Road.FName' (a "
                            "road file in the project's Data/Road) nor road keys of its own "
                            "('Road.FileIdent' and the 'Road.' keys after it)"});
    Env_Delete();
    EXPECT_EQ(Env.Road, nullptr);

    // A file that is not there.
    EXPECT_EQ(start("Road.FName = Missing\n"), -3);
    const std::vector<std::string> errs = errors();
    ASSERT_EQ(errs.size(), 1u);
    EXPECT_NE(errs[0].find("Data/Road/Missing' not found"), std::string::npos) << errs[0];
    Env_Delete();
    EXPECT_EQ(Env.Road, nullptr);

    SimCore.ProjectDir = savedProject;
    SimCore.DataDir = savedData;
    std::filesystem::remove_all(project);
}

// The road file's count of its links is a count as every count is read ("1e1" is 10, "0x10"
// 16, "010" 8): a file that counts more links than it holds fails the start as a cut file, and
// a count that is none ("7x", "2.5", "-1") is refused by its key and file.
TEST_F(EnvTest, TheRoadFilesLinkCountIsReadAsEveryCount)
{
    const std::filesystem::path project =
        std::filesystem::temp_directory_path() / ("vtx-envcount-" + std::to_string(getpid()));
    std::filesystem::create_directories(project / "Data" / "Road");
    const std::string dir = project.string();
    char *const savedProject = SimCore.ProjectDir, *const savedData = SimCore.DataDir;
    SimCore.ProjectDir = const_cast<char *>(dir.c_str());
    SimCore.DataDir = const_cast<char *>("Data");
    const std::string path = (project / "Data" / "Road" / "Straight").string();
    const std::string cut = "Road file '" + path + "': key 'nLinks' counts ";
    const struct {
        const char *count;
        std::string error; // the one error of the start, "" none
    } cases[] = {
        {"10", cut + "10 links, the road read from it has 1 (a cut file?)"},
        {"1e1", cut + "10 links, the road read from it has 1 (a cut file?)"},
        {"0x10", cut + "16 links, the road read from it has 1 (a cut file?)"},
        {"010", cut + "8 links, the road read from it has 1 (a cut file?)"},
        {"7x", "Value '7x' is no whole number, key 'nLinks', file '" + path + "'"},
        {"2.5", "Value '2.5' is no whole number, key 'nLinks', file '" + path + "'"},
        {"-1", "Value '-1' is below 0, key 'nLinks', file '" + path + "'"},
    };
    const std::string run = "Road.FName = Straight\nVehicle.StartPos.Type = Link\n"
                            "Vehicle.StartPos.ObjId = 0\nVehicle.StartPos = 20 -1.75\n"
                            "Vehicle.Routing.Type = NotSpecified\n";
    for (const auto &c : cases) {
        SCOPED_TRACE(c.count);
        std::ofstream(path) << RoadFileText << "nLinks = " << c.count << "\n";
        const int rc = start(run);
        const std::vector<std::string> errs = errors();
        if (c.error.empty()) {
            EXPECT_EQ(rc, 0);
            EXPECT_EQ(errs, std::vector<std::string>{});
        } else {
            EXPECT_EQ(rc, -3);
            EXPECT_EQ(errs, std::vector<std::string>{c.error});
            EXPECT_EQ(Env.Road, nullptr);
        }
        Env_Delete();
    }
    SimCore.ProjectDir = savedProject;
    SimCore.DataDir = savedData;
    std::filesystem::remove_all(project);
}

int RoadPollCalls = 0, RoadPollStopAt = 0; // the poll's calls; the first that says stop (0: none)
int stopAtRoadPoll(void)
{
    return RoadPollStopAt > 0 && ++RoadPollCalls >= RoadPollStopAt;
}

// A start stopped by the road's interrupt poll, in the parse of the road file or in the read of
// the road, fails with the one message of the interruption (not with a syntax error or a cut
// file), a plain line: the program is ending on a signal, and a start cut short logs no error;
// the next start without it reads the same file whole.
TEST_F(EnvTest, InterruptedRoadReadFailsTheStartAndTheNextOneReadsTheRoadWhole)
{
    const std::filesystem::path project =
        std::filesystem::temp_directory_path() / ("vtx-envstop-" + std::to_string(getpid()));
    std::filesystem::create_directories(project / "Data" / "Road");
    std::ofstream(project / "Data" / "Road" / "Long") << straightLinks(400, 10); // 6400 lines
    const std::string dir = project.string();
    char *const savedProject = SimCore.ProjectDir, *const savedData = SimCore.DataDir;
    SimCore.ProjectDir = const_cast<char *>(dir.c_str());
    SimCore.DataDir = const_cast<char *>("Data");
    const std::string run = "Road.FName = Long\nVehicle.StartPos.Type = Link\n"
                            "Vehicle.StartPos.ObjId = 0\nVehicle.StartPos = 5 -1.75\n"
                            "Vehicle.Routing.Type = NotSpecified\n";
    RoadSetInterruptPoll(stopAtRoadPoll);
    // The parse asks first (twice for this file), then the road's read.
    for (const int stopAt : {1, 3}) {
        SCOPED_TRACE(stopAt);
        RoadPollCalls = 0;
        RoadPollStopAt = stopAt;
        EXPECT_EQ(start(run), -3);
        EXPECT_EQ(Env.Road, nullptr);
        EXPECT_EQ(errors(), std::vector<std::string>{});
        const std::vector<std::string> said = LogCatch::take(LogKind_Info, false);
        EXPECT_EQ(std::count_if(said.begin(), said.end(),
                                [](const std::string &l) {
                                    return l.find("Road/Long' - interrupted, the road is left "
                                                  "incomplete") != std::string::npos;
                                }),
                  1)
            << ::testing::PrintToString(said);
        Env_Delete();
    }
    RoadPollStopAt = 0;
    ASSERT_EQ(start(run), 0) << ::testing::PrintToString(errors());
    ASSERT_NE(Env.Road, nullptr);
    EXPECT_EQ(RoadIsValid(Env.Road), 1);
    EXPECT_EQ(RoadGetLinkCount(Env.Road), 400);
    const int roadFileId = InfoParam_GetFileId(InfoParam_FileType_Global, 0, 4);
    ASSERT_NE(InfoParam_GetInf(roadFileId), nullptr);
    EXPECT_EQ(InfoKeyKind(InfoParam_GetInf(roadFileId), "Link.399.ID"), 1);
    Env_Delete();

    RoadSetInterruptPoll(nullptr);
    SimCore.ProjectDir = savedProject;
    SimCore.DataDir = savedData;
    std::filesystem::remove_all(project);
}

// ---- road wind markers ----

// The fixture's road with a wind marker of 10 m/s from 90 deg at s = 50 m and a calm one at
// 120 m, both for the direction of the right lane (the route's).
class EnvWindMarkerTest : public EnvStartTest {
  protected:
    void SetUp() override
    {
        EnvStartTest::SetUp();
        for (auto [s, v, a] : {std::tuple{50.0, 10.0, 90.0}, std::tuple{120.0, 0.0, 0.0}}) {
            tRoadMarker r{};
            r.EnvWind = tRoadMarkerEnvWind{s, s, RLR_Node0, RLR_Node0, 1, v, a, nullptr, nullptr};
            ASSERT_GE(RoadAddMarker(road, link, ROAD_OT_MARKER_ENVWIND, &r), 0);
        }
        RoadSetInvalid(road);
        ASSERT_GE(RoadBuilderFinish(road), 0);
        ASSERT_EQ(startOn("Vehicle.StartPos.Type = Route\nVehicle.StartPos.ObjId = " + std::to_string(routeObjId) +
                          "\nVehicle.StartPos = 10 0\nVehicle.Routing.Type = Route\nVehicle.Routing.ObjId = " +
                          std::to_string(routeObjId) + "\n"),
                  0);
        ASSERT_EQ(Env_New_RoadWindMarker(&env.WindMarker[0], "vehicle"), 0);
        ASSERT_EQ(env.WindMarker[0].Active, 1);
    }
    void TearDown() override
    {
        env_RoadWindMarker_Delete();
        EnvStartTest::TearDown();
    }
    // One cycle with the vehicle's aerodynamic point at (x, y); the total wind at the vehicle.
    std::vector<double> windAt(double x, double y, double t)
    {
        Vehicle.Wind.t[0] = x, Vehicle.Wind.t[1] = y, Vehicle.Wind.t[2] = 0;
        cycleAt(t);
        return {Env.WindVel_tot[0], Env.WindVel_tot[1], Env.WindVel_tot[2]};
    }
    static void expectWind(const std::vector<double> &w, double x, double y)
    {
        EXPECT_NEAR(w[0], x, 1e-9);
        EXPECT_NEAR(w[1], y, 1e-9);
        EXPECT_EQ(w[2], 0);
    }
};

// 10 m/s blowing toward 90 deg is (0, 10, 0) in the road's frame on the marked stretch, and
// nothing before it or behind the calm marker; so on the route and, without one, on the lane
// under the point. Off the stretch the marker wind stops (there is none there), also on the
// other lane, which the markers do not cover. Where no path is found at all (off the road) the
// last wind stays, reported once. Nothing is allocated per cycle.
TEST_F(EnvWindMarkerTest, TheMarkersWindOnItsStretchOnly)
{
    for (int route : {routeObjId, -1}) {
        SCOPED_TRACE(route < 0 ? "without route" : "on the route");
        DrivMan.Route.ObjId = route;
        env.WindMarker[0].sRoute = route < 0 ? -1 : 10;
        struct Case {
            double x, wx, wy;
        };
        double t = 0.01;
        for (const Case &c : std::vector<Case>{{30, 0, 0}, {60, 0, 10}, {119, 0, 10}, {150, 0, 0}, {80, 0, 10}}) {
            SCOPED_TRACE(c.x);
            expectWind(windAt(c.x, -1.75, t += 0.01), c.wx, c.wy);
            EXPECT_NEAR(env.WindMarker[0].sRoute, route < 0 ? -1 : c.x, 1e-6);
        }
        // The lane of the other direction has no marker: no marker wind there.
        if (route < 0) expectWind(windAt(90, 1.75, t += 0.01), 0, 0);
        expectWind(windAt(90, -1.75, t += 0.01), 0, 10);
        Vehicle.Wind.t[0] = 91;
        TestAllocs = 0;
        TestCountAllocs = true;
        cycleAt(t += 0.01);
        TestCountAllocs = false;
        EXPECT_EQ(TestAllocs, 0) << "allocations in a cycle";
    }
    // Without a route the point off the road is found nowhere: the wind stays, reported once.
    expectWind(windAt(90, 60, 1), 0, 10);
    expectWind(windAt(95, 60, 1.01), 0, 10);
    EXPECT_EQ(LogCatch::take(LogKind_Warn, false),
              std::vector<std::string>{"Environment Wind Marker for vehicle: no road path found at (90, 60, 0); "
                                       "the last marker wind stays"});
    expectWind(windAt(150, -1.75, 1.02), 0, 0);
}

// The handle follows the ego route: a change to another route rebinds it and takes the vehicle's
// route coordinate; leaving all routes only resets it; a route that does not exist is refused
// and stops the notification. Env_New sets the handles up for every start on a road, Env_Delete
// deletes them.
TEST_F(EnvWindMarkerTest, RouteChangesReachTheHandle)
{
    const double pos[2] = {60, 0};
    DrivMan.Route.ObjId = routeObjId;
    ASSERT_EQ(p_DM_RouteChangeObserver_Notify(-1, pos), 0);
    EXPECT_EQ(RoadEvalGetRouteObjId(env.WindMarker[0].Eval), -1);
    ASSERT_EQ(p_DM_RouteChangeObserver_Notify(routeObjId, pos), 0);
    EXPECT_EQ(RoadEvalGetRouteObjId(env.WindMarker[0].Eval), routeObjId);
    EXPECT_EQ(env.WindMarker[0].sRoute, 60);
    expectWind(windAt(60, -1.75, 0.5), 0, 10);
    EXPECT_EQ(p_DM_RouteChangeObserver_Notify(routeObjId + 1000, pos), -1);
    EXPECT_EQ(errors(), std::vector<std::string>{"Environment Wind Marker: failed to select route with ObjId " +
                                                 std::to_string(routeObjId + 1000)});
    EXPECT_EQ(env_RoadWindMarker_ChangeRoute(nullptr, routeObjId, pos), -1);
}

// A test run on the flat test area (right-hand traffic) whose road has a wind marker of 10 m/s toward 90 deg at
// x = 50 m and a calm one at x = 120 m, for the direction of the right lane, and a constant
// wind of 36 km/h from 0 deg: the vehicle's wind is the sum, (-10, 0, 0) + (0, 10, 0) on the
// stretch, the constant wind alone elsewhere, on the lane of the other direction too; far off
// the road the marker wind found last stays, reported once.
TEST_F(EnvTest, WindMarkersOfTheRoadFileAddToTheWind)
{
    ASSERT_EQ(start(std::string(TestRun_FlatRoad) + "Road.PathMode = -1\n" +
                    "Road.Link.0.Marker.0.Type = EnvWind\nRoad.Link.0.Marker.0.Param = 1050 0 1 10 90 ms\n"
                    "Road.Link.0.Marker.1.Type = EnvWind\nRoad.Link.0.Marker.1.Param = 1120 0 1 0 0 ms\n"
                    "Env.Wind.Kind = const\nEnv.Wind.Velocity = 36\nEnv.Wind.Angle = 0\n"),
              0);
    ASSERT_EQ(env.WindMarker[0].Active, 1);
    struct Case {
        double x, y, wy;
    };
    double t = 0.1;
    for (const Case &c : std::vector<Case>{{30, -5, 0}, {60, -5, 10}, {119, -200, 10}, {150, -5, 0},
                                           {60, -5, 10}, {60, 5, 0}, {70, -5, 10}, {70, -900, 10}, {80, -900, 10}}) {
        SCOPED_TRACE(std::to_string(c.x) + ", " + std::to_string(c.y));
        Vehicle.Wind.t[0] = c.x, Vehicle.Wind.t[1] = c.y;
        cycleAt(t += 0.001);
        EXPECT_NEAR(Env.WindVel_tot[0], -10, 1e-6);
        EXPECT_NEAR(Env.WindVel_tot[1], c.wy, 1e-6);
        EXPECT_EQ(Env.WindVel_tot[2], 0);
        EXPECT_EQ(Vehicle.Wind.v[1], Env.WindVel_tot[1]);
    }
    EXPECT_EQ(LogCatch::take(LogKind_Warn, false),
              std::vector<std::string>{"Environment Wind Marker for vehicle: no road path found at (70, -900, 0); "
                                       "the last marker wind stays"});
    Env_Delete();
}

TEST_F(EnvTest, WindMarkerHandlesLiveFromStartToDelete)
{
    Vehicle_nTrailer = 2;
    ASSERT_EQ(start(""), 0);
    for (int e = 0; e < 3; e++) {
        EXPECT_NE(env.WindMarker[e].Eval, nullptr) << e;
        EXPECT_EQ(env.WindMarker[e].Active, 0) << "the flat road has no wind markers";
    }
    EXPECT_EQ(env.WindMarker[3].Eval, nullptr);
    EXPECT_STREQ(RoadEvalGetName(env.WindMarker[2].Eval), "Environment Wind Marker for trailer 1");
    cycleAt(0.1);
    EXPECT_EQ(Env.WindVel_tot[1], 0);
    Env_Delete();
    for (int e = 0; e < 3; e++) EXPECT_EQ(env.WindMarker[e].Eval, nullptr) << e;
}

} // namespace
