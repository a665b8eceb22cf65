// Autonomous walking on a straight route laid out by hand, the walker moved along it by the
// test: the step keys with their corrections and refusals, the speed profile from a stand under
// the controller and the acceleration limit (closed forms), a red light stood at DistStand before
// its stop and a green one walked through, a stop marker with its waiting time, a speed limit
// taken up at the controller's braking distance, the side offset, and a speed never negative.
#include "traffic/Traffic_AutoWalk.h"

#include "core/num/MathUtils.h"
#include "core/rt/InfoUtils.h"
#include "core/rt/Log.h"
#include "core/rt/SimCore.h"
#include "driver/env/Environment.h"
#include "driver/env/TrafficObj.h"
#include "infofile/Info.h"
#include "road/objects/RoadControl.h"
#include "road/objects/RoadMarker.h"
#include "road/objects/RoadSensorObject.h"
#include "tests/common/AllocCount_TestUtil.h"
#include "tests/common/LogCatch_TestUtil.h"
#include "tests/common/TestRoad_TestUtil.h"
#include "traffic/TrafficMan.h"
#include "traffic/TrafficSteps.h"
#include "traffic/TrfLight.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr double Dt = 0.001;          // object step [s]
constexpr double Front = 0.3;         // position to the walker's front [m]
const std::string Pre = "Traffic.0.Man.0.LongStep.0.";

class TrafficAutoWalkTest : public ::testing::Test {
  protected:
    tTestRoad tr;
    tInfo *inf = InfoNew();
    tRoadInst *savedRoad = nullptr;
    double savedTime = 0;
    int link = -1, route = -1;
    tTrafficAutoWalk *walk = nullptr;
    std::vector<tTrafficAutoWalkStep *> steps;

    void SetUp() override
    {
        savedRoad = Env.Road;
        savedTime = SimCore.Time;
        SimCore.Time = 0;
        ASSERT_GE(LogInitSingleThread(LOG_BUFFER_NAME), 0);
        LogCatch::start();
        link = tr.straight(0, 0, 0, 0, 300, {3.5}, {3.5});
        ASSERT_GE(link, 0);
        route = tr.route(link, 1);
        ASSERT_GE(route, 0);
    }
    void TearDown() override
    {
        for (tTrafficAutoWalkStep *s : steps) p_Traffic_AutoWalk_Delete(s, nullptr);
        p_Traffic_AutoWalk_Delete(nullptr, walk);
        TrfLight_Cleanup();
        InfoDelete(inf);
        EXPECT_TRUE(LogCatch::take(LogKind_Err, false).empty());
        Env.Road = savedRoad;
        SimCore.Time = savedTime;
        LogEmpty();
        LogCleanup();
        LogOutputHook = nullptr;
    }
    void set(const std::string &key, const std::string &value) { InfoSetStr(inf, (Pre + key).c_str(), value.c_str()); }
    // Finishes the road, makes the walking record and one step "AutoWalk <target>" with the keys
    // set so far (no random variation unless asked for).
    tTrafficAutoWalkStep *walker(const std::string &target, double speedFactor = 1, bool random = false)
    {
        if (Env.Road == nullptr) {
            EXPECT_EQ(tr.finish(), 0);
            Env.Road = tr.road;
        }
        set("Dyn", "AutoWalk " + target);
        if (!random && !iEntryExists(inf, (Pre + "AutoWalk.SDAcc").c_str())) set("AutoWalk.SDAcc", "0");
        if (walk == nullptr) walk = p_Traffic_AutoWalk_Allocate("Traffic object 0", 1);
        tTrafficAutoWalkStep *s = p_Traffic_AutoWalk_New(inf, Pre.c_str(), "Traffic object 0", 1, walk, route, 7, speedFactor);
        if (s != nullptr) {
            steps.push_back(s);
            EXPECT_EQ(p_Traffic_AutoWalk_New_dt(s, Dt), 0);
            EXPECT_EQ(p_Traffic_AutoWalk_CalcStart(s, walk), 0);
        }
        return s;
    }
    // A traffic light whose stop lies at link s; its index in TrfLight once the lights are made.
    int light(double s)
    {
        tRoadCtrl rec{const_cast<char *>("Crossing"), 0, {10, 0, 20, 0, 0}, nullptr};
        const int c = RoadAddCtrlObject(tr.road, -1, ROAD_OT_CTRL_TRFLIGHT, &rec);
        tRoadSensorObj pole{}, head{};
        pole.Mount = tRoadSOMount{s + 5, -5, 0, 4, 0, 0, 0, 0, ROAD_LATREF_REFLINE, ROAD_MOUNT_POLE3};
        const int m = RoadAddSensorObject(tr.road, RoadGetLinkRefLineObjId(tr.road, link), ROAD_OT_MOUNT, &pole);
        head.TrfLight = tRoadSOTrfLight{c, 0, ROAD_LATREF_REFLINE, -1, 3, 0, 0, 0, 0, 0};
        tRoadMarker stop{};
        stop.DrvStop = tRoadMarkerDrvStop{s, 0, RLR_Node0, ROAD_LATREF_REFLINE, 1, 2, c, 0, nullptr};
        if (c < 0 || m < 0 || RoadAddSensorObject(tr.road, m, ROAD_OT_TRFLIGHT, &head) < 0 ||
            RoadAddMarker(tr.road, link, ROAD_OT_MARKER_DRVSTOP, &stop) < 0)
            return -1;
        return 0;
    }
    // A plain stop marker at link s with its waiting time.
    int stopMarker(double s, double wait)
    {
        tRoadMarker stop{};
        stop.DrvStop = tRoadMarkerDrvStop{s, 0, RLR_Node0, ROAD_LATREF_REFLINE, 1, 0, -1, wait, nullptr};
        return RoadAddMarker(tr.road, link, ROAD_OT_MARKER_DRVSTOP, &stop);
    }
    int speedLimit(double s, double kmh)
    {
        tRoadMarker r{};
        r.DrvSpeed = tRoadMarkerDrvSpeed{s, s, 0, RLR_Node0, RLR_Node0, 0, 1, kmh, const_cast<char *>("kmh"), nullptr};
        return RoadAddMarker(tr.road, link, 400, &r);
    }
    tTrfStopPos pos{TrfRouting_Route, -1, 0, nullptr, 10, -1.75 + 1.75};
    // One object step: the walking speed, then the walker moved by it and the time advanced.
    void step(tTrafficAutoWalkStep *s, double &v)
    {
        pos.RouteObjId = route;
        ASSERT_EQ(p_Traffic_AutoWalk_Calc(s, walk, &v, &pos, Front, Dt), 0);
        pos.s += v * Dt;
        SimCore.Time += Dt;
    }
};

TEST_F(TrafficAutoWalkTest, StepKeysWithTheirCorrections)
{
    set("AutoWalk.PreviewDist", "1");
    set("AutoWalk.AccMax", "-3");
    set("AutoWalk.SDAcc", "-1");
    tTrafficAutoWalkStep *s = walker("5", 1 / 3.6);
    ASSERT_NE(s, nullptr);
    EXPECT_DOUBLE_EQ(s->TargetVel, 5 / 3.6);
    EXPECT_EQ(walk->PreviewDist, 2);
    EXPECT_EQ(s->AccMax, 3);
    EXPECT_EQ(s->SDAcc, 0);
    EXPECT_EQ(s->Random, nullptr); // no variation, and no failure
    EXPECT_EQ(s->DistStand, 0.2);
    EXPECT_EQ(s->PCtrlSpd, 2);
    EXPECT_EQ(walk->SideOffset, 2);
    EXPECT_EQ(walk->MinSpeed, 0.25);
    EXPECT_EQ(walk->StandstillVel, 0.01);
    EXPECT_NE(walk->SpeedEval, nullptr);
    // The object-level keys count from the first step only; a deviation above 0.15 is cut.
    set("AutoWalk.PreviewDist", "30");
    set("AutoWalk.SDAcc", "0.5");
    tTrafficAutoWalkStep *t = walker("1.2", 1, true);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(walk->PreviewDist, 2);
    EXPECT_EQ(t->SDAcc, 0.15);
    EXPECT_NE(t->Random, nullptr);
}

TEST_F(TrafficAutoWalkTest, BadStepsAreRefusedWithTheirMessages)
{
    const struct {
        const char *key, *value, *target, *msg;
    } cases[] = {
        {"AutoWalk.DistStand", "0.2", "-1",
         "Traffic object 0: Autonomous walking: negative value for target velocity not allowed: "
         "-1, key "
         "'Traffic.0.Man.0.LongStep.0.Dyn', file ''"},
        {"AutoWalk.DistStand", "0.2", "fast",
         "Traffic object 0: Invalid autonomous walking step parameters: 'AutoWalk fast' is not "
         "'AutoWalk <target speed>', key 'Traffic.0.Man.0.LongStep.0.Dyn', file ''"},
        {"AutoWalk.DistStand", "-0.1", "1",
         "Traffic object 0: Autonomous walking: negative value for DistStand not allowed: -0.1, "
         "key "
         "'Traffic.0.Man.0.LongStep.0.AutoWalk.DistStand', file ''"},
        {"AutoWalk.PCtrlSpd", "-2", "1",
         "Traffic object 0: Autonomous walking: negative value for PCtrlSpd not allowed: -2, key "
         "'Traffic.0.Man.0.LongStep.0.AutoWalk.PCtrlSpd', file ''"},
        {"AutoWalk.AccMax", "nan", "1",
         "Value 'nan' is no number, key 'Traffic.0.Man.0.LongStep.0.AutoWalk.AccMax', file ''"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.msg);
        InfoDelete(inf);
        inf = InfoNew();
        set(c.key, c.value);
        EXPECT_EQ(walker(c.target), nullptr);
        EXPECT_EQ(LogCatch::take(LogKind_Err, false), std::vector<std::string>{c.msg});
    }
    EXPECT_EQ(walk->initialised, 1); // a failed step keeps the object's keys
}

// From a stand with target 5, PCtrlSpd 2 and AccMax 3 the controller asks 10 m/s^2: the walker
// speeds up at 3 m/s^2 until 2 (5 - v) < 3, v = 3.5 m/s at 7/6 s, then approaches 5 with
// 5 - v = 1.5 (1 - 2 dt)^n. With AccMax 6 (and the target 1.5: 3 m/s^2) the first step is the
// controller's, v = 3 dt.
TEST_F(TrafficAutoWalkTest, SpeedProfileFromAStandUnderItsLimits)
{
    set("AutoWalk.AccMax", "3");
    tTrafficAutoWalkStep *s = walker("5");
    ASSERT_NE(s, nullptr);
    pos.s = 100;
    double v = 0;
    for (int n = 0; n < 1000; n++) step(s, v);
    EXPECT_NEAR(v, 3.0, 1e-9); // t = 1 s, still on the limit
    int n = 1000;
    while (v < 3.5 - 1e-12) step(s, v), n++;
    EXPECT_EQ(n, 1167);
    const double v0 = v;
    for (int k = 1; k <= 2000; k++) step(s, v);
    EXPECT_NEAR(5 - v, (5 - v0) * std::pow(1 - 2 * Dt, 2000), 1e-9);

    s->AccMax = 6;
    s->TargetVel = 1.5;
    v = 0;
    step(s, v);
    EXPECT_NEAR(v, 3 * Dt, 1e-15);
}

// A walker at 1.4 m/s towards a light 40 m ahead. Red (phase 3): it stands with its front
// DistStand (0.2 m) before the stop and stays while the light stays red; green again, it walks on
// through. A walker at a green light never slows.
TEST_F(TrafficAutoWalkTest, StandsBeforeARedLightAndWalksOnAtGreen)
{
    ASSERT_EQ(light(50), 0);
    tTrafficAutoWalkStep *s = walker("1.4");
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(TrfLight_Init(), 0);
    ASSERT_EQ(TrfLight_New(), 0);
    ASSERT_EQ(TrfLight.nObj, 1);
    for (unsigned state : {3u, 0u}) {
        SCOPED_TRACE(state);
        TrfLight.Obj[0].State = state;
        pos.s = 10;
        ASSERT_EQ(p_Traffic_AutoWalk_CalcStart(s, walk), 0);
        double v = 1.4, vMin = v;
        for (int n = 0; n < 60000; n++) {
            step(s, v);
            vMin = std::min(vMin, v);
            EXPECT_GE(v, 0);
        }
        if (state == 0) {
            EXPECT_EQ(vMin, 1.4);
            EXPECT_GT(pos.s, 60);
            continue;
        }
        EXPECT_NEAR(v, 0, 1e-12);
        EXPECT_NEAR(50 - (pos.s + Front), 0.2, 0.005);
        EXPECT_NEAR(walk->dist2Stop, 50 - (pos.s + Front), 1e-9);
        const double stood = pos.s;
        // With no room left before the stand (front at DistStand, or past it) the stop term
        // has no value of its own: full deceleration, and no speed below 0.
        for (double room : {0.0, -0.1}) {
            pos.s = 50 - Front - 0.2 - room;
            double w = 0.5;
            step(s, w);
            EXPECT_DOUBLE_EQ(w, 0.5 - 6 * Dt) << room;
            w = 0.002;
            pos.s = 50 - Front - 0.2 - room;
            step(s, w);
            EXPECT_EQ(w, 0) << room;
        }
        pos.s = stood;
        TrfLight.Obj[0].State = 0;
        for (int n = 0; n < 5000; n++) step(s, v);
        EXPECT_GT(pos.s + Front, 50);
        EXPECT_NEAR(v, 1.4, 1e-3);
        EXPECT_EQ(walk->dist2Stop, -1);
    }
}

// A stop marker 40 m ahead with a wait of 3 s: the walker stands 0.2 m before it, waits the
// 3 s from the moment it stood (below StandstillVel) and walks on past it.
TEST_F(TrafficAutoWalkTest, WaitsAtAStopMarkerItsTimeAndGoes)
{
    ASSERT_GE(stopMarker(50, 3), 0);
    tTrafficAutoWalkStep *s = walker("1.4");
    ASSERT_NE(s, nullptr);
    pos.s = 10;
    double v = 1.4, stood = -1, left = -1;
    for (int n = 0; n < 40000; n++) {
        step(s, v);
        if (stood < 0 && v < walk->StandstillVel) {
            stood = SimCore.Time;
            EXPECT_NEAR(50 - (pos.s + Front), 0.2, 0.005);
        }
        if (stood >= 0 && left < 0 && v > walk->StandstillVel) left = SimCore.Time;
    }
    ASSERT_GE(stood, 0);
    ASSERT_GE(left, 0);
    EXPECT_NEAR(left - stood, 3, 0.01);
    EXPECT_GT(pos.s + Front, 55);
    EXPECT_NEAR(v, 1.4, 1e-6);
}

// A limit of 3 km/h at s 150 (v_L = 0.8333 m/s) for a walker at 1.4: the controller's braking
// distance is (v_L + v)/k = 1.117 m, so the target drops exactly once the front is that near;
// past the marker the walker walks at the limit.
TEST_F(TrafficAutoWalkTest, SlowsForASpeedLimitAtItsBrakingDistance)
{
    ASSERT_GE(speedLimit(150, 3), 0);
    tTrafficAutoWalkStep *s = walker("1.4");
    ASSERT_NE(s, nullptr);
    const double vL = 3 / 3.6;
    pos.s = 140;
    double v = 1.4;
    bool dropped = false;
    for (int n = 0; n < 20000; n++) {
        const double d = 150 - Front - pos.s, vBefore = v;
        step(s, v);
        if (!dropped && walk->curTargetVel < 1.4) {
            dropped = true;
            EXPECT_NEAR(walk->curTargetVel, vL, 1e-9);
            EXPECT_LE(d, (vL + vBefore) / 2);
            EXPECT_GT(d + vBefore * Dt, (vL + vBefore) / 2 - 1e-3);
        }
    }
    EXPECT_TRUE(dropped);
    EXPECT_NEAR(v, vL, 1e-6);
}

// Beyond SideOffset the walker keeps its speed and its quantities their values; below zero the
// speed is left alone; slowing to a target of 0 with the largest random variation (scaled down
// with the speed below MinSpeed) the speed stays >= 0 and dies away as e^(-2t).
TEST_F(TrafficAutoWalkTest, SideOffsetNegativeSpeedAndNeverNegative)
{
    set("AutoWalk.SDAcc", "0.15");
    tTrafficAutoWalkStep *s = walker("0", 1, true);
    ASSERT_NE(s, nullptr);
    double v = 1.0;
    step(s, v);
    const double target = walk->curTargetVel;
    pos.t = 2.5;
    const double kept = v;
    step(s, v);
    EXPECT_EQ(v, kept);
    EXPECT_EQ(walk->curTargetVel, target);
    pos.t = 0;
    v = -0.5;
    step(s, v);
    EXPECT_EQ(v, -0.5);
    v = 0.3;
    for (int n = 0; n < 20000; n++) {
        step(s, v);
        ASSERT_GE(v, 0) << n;
    }
    EXPECT_LT(v, 0.3 * std::exp(-2 * 20.0) * 10);
}

TEST_F(TrafficAutoWalkTest, TheCycleAllocatesNothing)
{
    ASSERT_EQ(light(50), 0);
    ASSERT_GE(stopMarker(120, 1), 0);
    ASSERT_GE(speedLimit(80, 3), 0);
    tTrafficAutoWalkStep *s = walker("1.4", 1, true);
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(TrfLight_Init(), 0);
    ASSERT_EQ(TrfLight_New(), 0);
    double v = 1.4;
    step(s, v);
    const bool counting = testAllocCountingWorks();
    TestAllocs = 0;
    TestCountAllocs = true;
    for (int n = 0; n < 2000; n++) step(s, v);
    TestCountAllocs = false;
    if (counting) {
        EXPECT_EQ(TestAllocs.load(), 0);
    }
}

// A pedestrian's maneuver of one AutoWalk step read by the maneuver reader: the step gets its
// walking step, the object its walking record, the random process the object step (5 ms at an
// update rate of 200 Hz); started and run as a longitudinal step it walks off from a stand at
// PCtrlSpd times the target, 2 x 1.2 m/s^2; put on another route, it takes that route's limits.
TEST_F(TrafficAutoWalkTest, TheManeuverReaderRunsTheStep)
{
    const int back = tr.route(link, 0);
    ASSERT_GE(back, 0);
    ASSERT_EQ(tr.finish(), 0);
    Env.Road = tr.road;
    const double savedDt = SimCore.DeltaT;
    SimCore.DeltaT = 0.001;
    auto motion = std::make_unique<tTrafficMotion>();
    tTrafficObj pub{};
    tTrafficObjPriv priv{};
    priv.Motion = motion.get();
    priv.ObjectClass = TrfClass_People;
    priv.Routing.Kind = TrfRouting_Route;
    priv.Routing.RouteObjId = route;
    priv.CoM2Front = Front;
    pub.MotionKind = TrfMotion_Pedestrian;
    pub.State = 1;
    pub.RouteObjId = route;
    pub.sRoad = 20;
    const auto put = [&](const char *k, const char *v) { InfoSetStr(inf, k, v); };
    put("Traffic.0.nMan", "1");
    put("Traffic.0.Man.0.nLongSteps", "1");
    put("Traffic.0.Man.0.nLatSteps", "0");
    put("Traffic.0.Man.0.ConsiderDomain", "all");
    put("Traffic.0.Man.0.Transition.Interrupt", "end");
    put("Traffic.0.Man.0.Transition.EndCond", "end");
    put("Traffic.0.Man.0.Transition.SimultanStart", "end");
    put("Traffic.0.Man.0.MaxExec", "1");
    put("Traffic.0.Man.0.CombinedSteps", "0");
    set("Limit", "t 100");
    set("Dyn", "AutoWalk 1.2");
    ASSERT_EQ(TrafficObj_NewMan(motion.get(), 1, "Traffic object 0", 1), 0);
    ASSERT_EQ(TrafficObj_GetMan(inf, nullptr, &pub, &priv, "Traffic object 0", 0, 1.0, 1), 0);
    tTrafficManStep &st = motion->Man[0].LongSteps[0];
    EXPECT_EQ(st.LongKind, TrfLong_AutoWalk);
    ASSERT_NE(st.AutoWalk, nullptr);
    ASSERT_NE(motion->AutoWalk, nullptr);
    ASSERT_NE(st.AutoWalk->Random, nullptr);
    EXPECT_DOUBLE_EQ(st.AutoWalk->Random->dt, motion->StepTime);
    EXPECT_DOUBLE_EQ(motion->StepTime, 0.005);
    st.AutoWalk->SDAcc = 0; // the step without its variation
    ASSERT_EQ(trafficObj_StartStepLong(&pub, &priv, &st, 0), 0);
    motion->LongVelBase = 0;
    ASSERT_EQ(trafficObj_CalcStepLong(&pub, &priv, &st, 0), 0);
    EXPECT_NEAR(motion->LongVelBase, 2 * 1.2 * 0.005, 1e-15);
    // Moved onto the other route, its speed limits are looked up there.
    auto *walk = static_cast<tTrafficAutoWalk *>(motion->AutoWalk);
    EXPECT_EQ(walk->SpeedEvalRouteObjId, route);
    priv.Routing.RouteObjId = pub.RouteObjId = back;
    ASSERT_EQ(trafficObj_CalcStepLong(&pub, &priv, &st, 0), 0);
    EXPECT_EQ(walk->SpeedEvalRouteObjId, back);
    TrafficObj_FreeMan(motion.get());
    p_Traffic_AutoWalk_Delete(nullptr, static_cast<tTrafficAutoWalk *>(motion->AutoWalk));
    SimCore.DeltaT = savedDt;
}

} // namespace
