// Traffic lights on a straight road 1000 m east with a route along its right lane: controllers
// with their light heads on poles and their stop lines, built into lights at the test-run start
// and cycled by time. The phase sequences, remaining times and distances are worked out by hand
// from the phase times, the start times and where the stop lines were put.
#include "traffic/TrfLight.h"

#include "core/dict/DataDict.h"
#include "core/rt/Log.h"
#include "core/rt/SimCore.h"
#include "vehicle/records/DriverRecords.h"
#include "road/Road.h"
#include "road/file/RoadFile.h"
#include "road/network/RoadRoute.h"
#include "road/objects/RoadControl.h"
#include "road/objects/RoadMarker.h"
#include "road/objects/RoadSensorObject.h"

#include "tests/common/AllocCount_TestUtil.h"
#include "tests/common/LogCatch_TestUtil.h"
#include "tests/common/ParamName_TestUtil.h"
#include "tests/common/TestRoad_TestUtil.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <numbers>
#include <string>
#include <vector>

namespace {

constexpr double Dt = 0.01; // cycle time [s]

using tPhases = std::array<double, TrfLight_nPhases>;

class TrfLightTest : public ::testing::Test {
  protected:
    tTestRoad r;
    int link = -1, route = -1;
    double startTime = 0;

    void SetUp() override
    {
        saved.road = Env.Road;
        saved.time = SimCore.Time;
        DDictInit();
        DDefDouble(nullptr, "TrfLightTest.t", "s", &SimCore.Time, DDictPlace_None);
        LogCatch::start();
        link = r.straight(0, 0, 0, 0, 1000, {3.5}, {3.5});
        route = r.route(link, 1);
        ASSERT_GE(route, 0);
        SimCore.Time = 0;
        ASSERT_EQ(TrfLight_Init(), 0);
    }
    void TearDown() override
    {
        TrfLight_Cleanup();
        LogOutputHook = nullptr;
        DDictUninit();
        Env.Road = saved.road;
        SimCore.Time = saved.time;
    }

    // A controller with a light head on a pole beside each stop line (link s), or with no head.
    int controller(const char *name, tPhases phases, int initial, const char *startCond,
                   const std::vector<double> &stops, bool heads = true)
    {
        tRoadCtrl c{};
        c.name = const_cast<char *>(name);
        c.initialPhase = initial;
        for (int k = 0; k < TrfLight_nPhases; k++) c.phase[k] = phases[k];
        c.startCondition = const_cast<char *>(startCond);
        const int ctrl = RoadAddCtrlObject(r.road, -1, 700, &c);
        EXPECT_GE(ctrl, 0);
        for (double s : stops) {
            tRoadMarker m{};
            m.DrvStop.s = s;
            m.DrvStop.dirValidity = 1;
            m.DrvStop.ctrlObjId = -1;
            const int st = RoadAddMarker(r.road, link, 401, &m);
            EXPECT_EQ(RoadCtrlTrfLightAddStop(r.road, ctrl, st), 0);
            if (!heads) continue;
            tRoadSensorObj pole{};
            pole.Mount.s = s, pole.Mount.t = -5, pole.Mount.kind = ROAD_MOUNT_PLAIN, pole.Mount.height = 6;
            const int mount = RoadAddSensorObject(r.road, link, 600, &pole);
            tRoadSensorObj head{};
            head.TrfLight.ctrlId = -1, head.TrfLight.orientation = 1, head.TrfLight.heightOnMount = 3;
            const int h = RoadAddSensorObject(r.road, mount, 602, &head);
            EXPECT_EQ(RoadCtrlTrfLightAddTrfLight(r.road, ctrl, h), 0);
        }
        return ctrl;
    }
    // The road finished and the lights built; the index of the light of the name.
    int start(const char *name)
    {
        EXPECT_EQ(r.finish(), 0);
        Env.Road = r.road;
        EXPECT_EQ(TrfLight_New(), 0);
        return TrfLight_Object_Lookup(name);
    }
    // Cycles until the simulation time reaches t (the cycle at t included).
    void runTo(double t)
    {
        for (long k = std::lround(SimCore.Time / Dt) + 1; k * Dt <= t + 1e-9; k++) {
            SimCore.Time = k * Dt;
            TrfLight_Calc();
        }
    }
    void cycle()
    {
        SimCore.Time += Dt;
        TrfLight_Calc();
    }

    struct {
        tRoadInst *road;
        double time;
    } saved{};
};

TEST_F(TrfLightTest, TwoTimedPhasesAlternateAndTheRemainingTimeCountsDown)
{
    controller("Main", {10, 0, 20, 0, 0}, 0, nullptr, {100});
    const int i = start("Main");
    ASSERT_EQ(i, 0);
    const tTrfLightObj &o = TrfLight.Obj[i];
    EXPECT_EQ(o.Mode, 0u);
    TrfLight_Calc(); // t = 0
    EXPECT_EQ(o.State, 0u);
    EXPECT_NEAR(o.tRemain, 10, 1e-9);
    // Phase 0 for 10 s, phase 2 for 20 s, then again: the switches at 10, 30, 40, 60, 70 s,
    // each in the cycle that reaches it.
    std::vector<double> switches;
    unsigned last = o.State;
    while (SimCore.Time < 75) {
        cycle();
        ASSERT_TRUE(o.State == 0u || o.State == 2u) << SimCore.Time;
        if (o.State != last) switches.push_back(SimCore.Time), last = o.State;
        // Remaining time: the phase's time less the time since the last switch.
        const double since = SimCore.Time - (switches.empty() ? 0 : switches.back());
        EXPECT_NEAR(o.tRemain, (o.State == 0 ? 10 : 20) - since, 1e-9) << SimCore.Time;
    }
    const std::vector<double> want = {10, 30, 40, 60, 70};
    ASSERT_EQ(switches.size(), want.size());
    for (size_t k = 0; k < want.size(); k++) EXPECT_NEAR(switches[k], want[k], 1e-9) << k;
}

struct tManualCase {
    tPhases phases;
    int initial;
};

class TrfLightManualTest : public TrfLightTest, public ::testing::WithParamInterface<tManualCase> {};

TEST_P(TrfLightManualTest, FewerThanTwoTimedPhasesKeepTheLightManual)
{
    controller("Hand", GetParam().phases, GetParam().initial, nullptr, {100});
    const int i = start("Hand");
    ASSERT_EQ(i, 0);
    const std::string line = "Traffic Light 'Hand' works only in manual mode. For automatic mode at "
                             "least two phase times should be non zero\n";
    EXPECT_EQ(LogCatch::take(LogKind_Info, false), std::vector<std::string>{"\t\t" + line}); // an info line
    tTrfLightObj &o = TrfLight.Obj[i];
    EXPECT_EQ(o.Mode, 1u);
    EXPECT_EQ(o.State, unsigned(GetParam().initial));
    o.Mode = 0; // written from outside: refused
    runTo(30);
    EXPECT_EQ(o.Mode, 1u);
    EXPECT_EQ(o.State, unsigned(GetParam().initial)); // no time moves it
    o.State = 3; // the phase is set from outside only
    runTo(60);
    EXPECT_EQ(o.State, 3u);
    EXPECT_EQ(o.Mode, 1u);
}

INSTANTIATE_TEST_SUITE_P(Phases, TrfLightManualTest,
                         ::testing::Values(tManualCase{{10, 0, 0, 0, 0}, 0},
                                           tManualCase{{0, 0, 0, 0, 0}, 2},
                                           tManualCase{{0, 0, 0, 7, 0}, 1}),
                         [](const auto &i) {
                             return "Initial" + std::to_string(i.param.initial) + "_" +
                                    std::to_string(i.index);
                         });

TEST_F(TrfLightTest, ManualModeFreezesTheAutomaticCycling)
{
    controller("Main", {10, 0, 20, 0, 0}, 0, nullptr, {100});
    const int i = start("Main");
    tTrfLightObj &o = TrfLight.Obj[i];
    runTo(5);
    o.Mode = 1;
    runTo(50); // frozen in phase 0 far beyond its 10 s
    EXPECT_EQ(o.State, 0u);
    o.State = 2;
    runTo(100);
    EXPECT_EQ(o.State, 2u);
}

TEST_F(TrfLightTest, StartConditionTrueAtFiveSecondsMovesToTheNextTimedPhaseThen)
{
    // Initial phase 0 of 2 s; phase 1 has no time, so the start moves to phase 2.
    controller("Main", {2, 0, 20, 0, 0}, 0, "TrfLightTest.t >= 5", {100});
    const int i = start("Main");
    const tTrfLightObj &o = TrfLight.Obj[i];
    runTo(4.99); // by time alone it would have switched at 2 s
    EXPECT_EQ(o.State, 0u);
    runTo(5.0);
    EXPECT_EQ(o.State, 2u);
    EXPECT_NEAR(o.tRemain, 20, 1e-9);
    runTo(15);
    EXPECT_EQ(o.State, 2u);
    EXPECT_NEAR(o.tRemain, 10, 1e-9);
    runTo(25 - Dt);
    EXPECT_EQ(o.State, 2u);
    runTo(25);
    EXPECT_EQ(o.State, 0u); // 20 s after the start
    EXPECT_NEAR(o.tRemain, 2, 1e-9);
    runTo(27);
    EXPECT_EQ(o.State, 2u);
}

TEST_F(TrfLightTest, WrittenStateRestartsTheTimingWithThatPhasesTime)
{
    controller("Main", {10, 0, 20, 5, 0}, 0, nullptr, {100});
    const int i = start("Main");
    tTrfLightObj &o = TrfLight.Obj[i];
    runTo(12);
    ASSERT_EQ(o.State, 2u);
    o.State = 3;
    cycle();
    const double tWrite = SimCore.Time;
    EXPECT_EQ(o.State, 3u);
    EXPECT_NEAR(o.tRemain, 5, 1e-9);
    runTo(tWrite + 2.5);
    EXPECT_NEAR(o.tRemain, 2.5, 1e-6);
    runTo(tWrite + 5 - Dt);
    EXPECT_EQ(o.State, 3u);
    runTo(tWrite + 5);
    EXPECT_EQ(o.State, 0u); // after phase 3 comes 4 (no time), then 0
    // A phase the controller does not have is not taken: the light goes on where it was, warned
    // about once with the quantity and the value.
    LogCatch::take(LogKind_Warn, false);
    o.State = 7;
    cycle();
    EXPECT_EQ(o.State, 0u);
    EXPECT_GT(o.tRemain, 9);
    o.State = 9;
    cycle();
    EXPECT_EQ(o.State, 0u);
    EXPECT_EQ(
        LogCatch::take(LogKind_Warn, false),
        std::vector<std::string>{"Traffic Light 'Main': State 7 written to 'TrfLight.Main.State' "
                                 "is none of the phases 0 .. 4: phase 0 kept"});
}

TEST_F(TrfLightTest, StartConditionThatFailsToEvaluateWaitsWarnedOnce)
{
    controller("Main", {10, 0, 20, 0, 0}, 0, "NoSuch.TrfLightStart + 1", {100});
    const int i = start("Main");
    LogCatch::take(LogKind_Warn, false); // what the compile says of the unknown name
    runTo(50);
    EXPECT_EQ(TrfLight.Obj[i].State, 0u);
    const std::vector<std::string> warned = LogCatch::take(LogKind_Warn, false);
    ASSERT_EQ(warned.size(), 1u);
    EXPECT_NE(warned[0].find("Traffic Light 'Main'"), std::string::npos) << warned[0];
}

TEST_F(TrfLightTest, NextLightOnTheRouteWithin400m)
{
    const int a = controller("A", {10, 0, 20, 0, 0}, 0, nullptr, {100, 130});
    const int b = controller("B", {10, 0, 20, 0, 0}, 2, nullptr, {600});
    const int ia = start("A"), ib = TrfLight_Object_Lookup("B");
    ASSERT_GE(ia, 0);
    ASSERT_GE(ib, 0);
    EXPECT_EQ(TrfLight_Object_LookupByObjId(a), ia);
    EXPECT_EQ(TrfLight_Object_LookupByObjId(b), ib);
    EXPECT_EQ(TrfLight_Object_LookupByObjId(-1), -1);
    EXPECT_EQ(TrfLight_Object_Lookup("C"), -1);
    // Controller A's two heads as the road has them.
    EXPECT_EQ(TrfLight.Obj[ia].nHeads, 2);
    EXPECT_EQ(TrfLight.Obj[ib].nHeads, 1);
    EXPECT_NEAR(TrfLight.Obj[ib].Heads[0].Pos[0], 600, 1e-6);

    struct tCase {
        double s;
        int light;
        double dist;
    } cases[] = {
        {50, ia, 50},   // the first of A's stop lines
        {115, ia, 15},  // A's second one
        {150, -1, -1},  // B's at 600 m is 450 m away
        {250, ib, 350},
        {0, -1, -1},    // not on the route
        {700, -1, -1},  // none ahead
    };
    for (const tCase &c : cases) {
        double d = 99;
        EXPECT_EQ(TrfLight_GetDist2NextObj(route, c.s, &d), c.light) << c.s;
        EXPECT_NEAR(d, c.dist, 1e-6) << c.s;
    }
    double d = 99;
    EXPECT_EQ(TrfLight_GetDist2NextObj(-1, 50, &d), -1);
    EXPECT_EQ(d, -1.0);
    EXPECT_EQ(TrfLight_GetDist2NextObj2(route, 150, 500, &d), ib);
    EXPECT_NEAR(d, 450, 1e-6);
    EXPECT_EQ(TrfLight_GetDist2NextObj2(route, 150, 0, &d), -1);
    EXPECT_EQ(d, -1.0);
}

TEST_F(TrfLightTest, QuantitiesAreTheLightsAndAPlaceholderAfterTheRun)
{
    controller("Main", {10, 0, 20, 0, 0}, 0, nullptr, {100});
    const int i = start("Main");
    const tDDictEntry *state = DDictGetEntry("TrfLight.Main.State");
    const tDDictEntry *mode = DDictGetEntry("TrfLight.Main.Mode");
    const tDDictEntry *remain = DDictGetEntry("TrfLight.Main.tRemain");
    ASSERT_NE(state, nullptr);
    ASSERT_NE(mode, nullptr);
    ASSERT_NE(remain, nullptr);
    EXPECT_EQ(state->Var, &TrfLight.Obj[i].State);
    EXPECT_EQ(mode->Var, &TrfLight.Obj[i].Mode);
    EXPECT_EQ(remain->Var, &TrfLight.Obj[i].tRemain);
    EXPECT_EQ(state->DVAPlace, DDictPlace_IO_In);
    EXPECT_EQ(mode->DVAPlace, DDictPlace_IO_In);
    EXPECT_EQ(remain->DVAPlace, DDictPlace_None);
    EXPECT_EQ(state->nStates, 5);
    EXPECT_EQ(mode->nStates, 2);
    EXPECT_STREQ(remain->Unit, "s");
    const void *live = &TrfLight.Obj[i].State;
    TrfLight_Delete();
    EXPECT_EQ(TrfLight.nObj, 0);
    ASSERT_EQ(DDictGetEntry("TrfLight.Main.State"), state);
    EXPECT_NE(state->Var, live);
}

TEST_F(TrfLightTest, BadControllersFailTheStartAndLeaveNoLights)
{
    controller("Good", {10, 0, 20, 0, 0}, 0, nullptr, {100});
    const int bare = controller("Bare", {10, 0, 20, 0, 0}, 0, nullptr, {300}, false);
    EXPECT_EQ(r.finish(), 0);
    Env.Road = r.road;
    EXPECT_EQ(TrfLight_New(), -1);
    EXPECT_EQ(TrfLight.nObj, 0);
    EXPECT_EQ(LogCatch::take(LogKind_Err, false),
              std::vector<std::string>{"Traffic light controller 'Bare': no traffic light geometry objects found"});
    // A start condition that does not compile.
    ASSERT_EQ(RoadDeleteCtrlObject(r.road, bare), 0);
    controller("Broken", {10, 0, 20, 0, 0}, 0, "((", {300});
    EXPECT_EQ(r.finish(), 0);
    EXPECT_EQ(TrfLight_New(), -1);
    EXPECT_EQ(TrfLight.nObj, 0);
    // The compile's own message, then the controller's name, text and key (the second of the
    // road's traffic-light controllers; its road keys are the test run's).
    const std::vector<std::string> errs = LogCatch::take(LogKind_Err, false);
    ASSERT_FALSE(errs.empty());
    EXPECT_EQ(errs.back(),
              "Traffic light controller 'Broken': start condition '((' does not compile, "
              "key 'Road.Control.TrfLight.1', file ''");
}

TEST_F(TrfLightTest, ManyControllersGrowTheRecordsAndTheCycleAllocatesNothing)
{
    // 25 controllers: beyond the first 10 and 20 records.
    std::vector<std::string> names;
    for (int k = 0; k < 25; k++) names.push_back("L" + std::to_string(k));
    for (int k = 0; k < 25; k++) controller(names[k].c_str(), {double(1 + k), 0, 2, 0, 0}, 0, nullptr, {20.0 + 30 * k});
    EXPECT_EQ(r.finish(), 0);
    Env.Road = r.road;
    ASSERT_EQ(TrfLight_New(), 0);
    ASSERT_EQ(TrfLight.nObj, 25);
    for (int k = 0; k < 25; k++) EXPECT_EQ(TrfLight_Object_Lookup(names[k].c_str()), k);
    const bool counting = testAllocCountingWorks();
    TestAllocs = 0;
    TestCountAllocs = true;
    runTo(100);
    TestCountAllocs = false;
    if (counting) {
        EXPECT_EQ(TestAllocs.load(), 0);
    }
    // Light k: phase 0 of 1 + k s, phase 2 of 2 s; at 100 s it is in phase 0 when 100 mod its
    // period falls in the first part (a phase ending at 100 s has switched in that cycle).
    for (int k = 0; k < 25; k++) {
        const double period = 3 + k, in = std::fmod(100.0, period);
        EXPECT_EQ(TrfLight.Obj[k].State, in < 1 + k ? 0u : 2u) << k;
    }
}

TEST_F(TrfLightTest, NoRoadNoLights)
{
    Env.Road = nullptr;
    EXPECT_EQ(TrfLight_New(), 0);
    EXPECT_EQ(TrfLight.nObj, 0);
    EXPECT_EQ(TrfLight_Calc(), 0);
    double d = 0;
    EXPECT_EQ(TrfLight_GetDist2NextObj(route, 50, &d), -1);
    EXPECT_EQ(d, -1.0);
}

// The example roads: RingLights' controller has a light 60 m into the second and one 60 m into
// the third link, RingObjects' a light 60 m into the second link; each light has its stop line
// at its pole, a stop of its controller, so the route Ring finds them as the next light. Route
// s by hand from the road files: the route starts at s 0 of the first link; each ring link is a
// 150 m straight, two clothoids of 15 deg from radius 1e5 m to 80 m and an arc of 60 deg on
// radius 80 m. Ring's own timed stop of 3 s, 100 m into the third link, is no light.
struct tExampleRoad {
    const char *file, *ctrl;
    int nStops;
    bool third; // a light on the third link too
};
class TrfLightExampleTest : public TrfLightTest, public ::testing::WithParamInterface<tExampleRoad> {};

TEST_P(TrfLightExampleTest, TheRoadsLightsAreTheNextOnItsRouteAtTheirStopLines)
{
    const tExampleRoad &e = GetParam();
    const std::string dir = VTX_SOURCE_DIR "/examples/Project/Data/Road";
    const char *dirs[] = {dir.c_str(), nullptr};
    RoadSetDataDirectories(dirs); // RingObjects' OpenCRG surface
    tRoadInst *ring = RoadNew();
    ASSERT_EQ(RoadReadInfoFile(ring, (dir + "/" + e.file).c_str()), 0);
    for (int i = 0; i < ring->nMsg; i++) EXPECT_EQ(ring->Msg[i].Type, ROAD_MSG_INFO) << ring->Msg[i].Text;
    const int ringRoute = RoadRouteGetObjIdByName(ring, "Ring");
    ASSERT_GE(ringRoute, 0);
    tRoadCtrlTLInfoVec ctrls{};
    ASSERT_EQ(RoadCtrlGetAllCtrlTL(ring, &ctrls), 1);
    const int ctrl = ctrls.entries[0].objId;
    RoadCtrlFreeTLInfoVec(&ctrls);
    tRoadCtrlDrvStops stops{};
    EXPECT_EQ(RoadCtrlGetDrvStop(ring, ctrl, &stops), e.nStops) << "one stop line for each light";
    free(stops.ids);

    Env.Road = ring;
    ASSERT_EQ(TrfLight_New(), 0);
    const int light = TrfLight_Object_Lookup(e.ctrl);
    ASSERT_GE(light, 0);
    EXPECT_EQ(TrfLight_Object_LookupByObjId(ctrl), light);

    const double cloth = 2 * (15 * std::numbers::pi / 180) / (1 / 80.0 + 1 / 1e5);
    const double link = 150 + 2 * cloth + 80 * std::numbers::pi / 3;
    const double stop1 = link + 60, stop2 = 2 * link + 60; // route s of the stop lines [m]
    struct tCase {
        double s;
        bool found;
        double dist;
    } cases[] = {
        {20, true, stop1 - 20}, // the vehicle's start: the first light 357 m ahead
        {300, true, stop1 - 300},
        {stop1 + 1, e.third, stop2 - stop1 - 1},
        {600, e.third, stop2 - 600},
        {stop2 + 1, false, -1}, // past them: the timed stop ahead is no light
    };
    for (const tCase &c : cases) {
        double d = 99;
        EXPECT_EQ(TrfLight_GetDist2NextObj(ringRoute, c.s, &d), c.found ? light : -1) << c.s;
        EXPECT_NEAR(d, c.found ? c.dist : -1, 1e-6) << c.s;
    }
    TrfLight_Cleanup();
    Env.Road = saved.road;
    RoadDelete(ring);
    const char *none[] = {nullptr};
    RoadSetDataDirectories(none);
}

INSTANTIATE_TEST_SUITE_P(ExampleRoads, TrfLightExampleTest,
                         ::testing::Values(tExampleRoad{"RingLights", "RingLights", 2, true},
                                           tExampleRoad{"RingObjects", "RingLight", 1, false}),
                         vtxtest::NameBy<&tExampleRoad::file>{});

} // namespace
