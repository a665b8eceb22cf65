// The autonomous driver in a whole start and cycle of the traffic on the example road Ring: a
// car with a Generic driver holds its desired speed where the road is straight, slows to
// sqrt(aLat R) on the arcs (R the radius of its path ahead) and allocates nothing per cycle;
// bad driver files fail the start naming the object.
#include "traffic/AutoDrv.h"

#include "core/dict/DataDict.h"
#include "core/rt/InfoUtils.h"
#include "core/rt/Log.h"
#include "core/rt/Model.h"
#include "core/rt/SimCore.h"
#include "driver/env/RouteUtils.h"
#include "driver/env/RouteUtils_DynPath.h"
#include "driver/env/TrafficObj.h"
#include "tests/common/ParamName_TestUtil.h"
#include "vehicle/records/DriverRecords.h"
#include "infofile/Info.h"
#include "road/Road.h"
#include "road/file/RoadFile.h"
#include "road/objects/RoadMarker.h"
#include "tests/common/AllocCount_TestUtil.h"
#include "tests/common/LogCatch_TestUtil.h"
#include "tests/traffic/TrafficProject_TestUtil.h"
#include "traffic/Traffic.h"
#include "traffic/Traffic_Internal.h"
#include "traffic/TrfLight.h"
#include "vehicle/Vehicle.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#ifndef VTX_SOURCE_DIR
#define VTX_SOURCE_DIR "."
#endif

namespace {

namespace fs = std::filesystem;
const char RingFile[] = VTX_SOURCE_DIR "/examples/Project/Data/Road/Ring";
const char RingObjectsFile[] = VTX_SOURCE_DIR "/examples/Project/Data/Road/RingObjects";

class AutoDrvRunTest : public TrafficProjectTest {
  protected:
    AutoDrvRunTest() : TrafficProjectTest("autodrv") { withModels = true; }
    virtual const char *roadFile() const { return RingFile; }
    void SetUp() override
    {
        TrafficProjectTest::SetUp();
        useRoadFile(roadFile());
        write("Behavior/Std", "FileIdent = Vantorix-TrafficGenDriverBehavior 14\nLong.LatAnticipation = 1\n");
        write("Template/Car", "FileIdent = Vantorix-TrafficTemplate 14\nObjectClass = Car\n"
                              "Basics.Dimension = 4.5 1.8 1.45\nMotion.Kind = Course\nMotion.mass = 1400\n"
                              "LVD.AxMax = 4\nLVD.vMax = 200\nLVD.Pmax = 120\nLVD.tBuildUp = 0.8\n");
        // The example project's drivers and general behaviour.
        for (const char *d : {"Driver/Generic", "Driver/HDM", "Behavior/Standard"}) copyExample(d);
    }
    // One car with an autonomous step at desired speed v on the route Ring from s = 10 m.
    static std::string autoCar(double v, const std::string &extra = "", const char *driver = "Generic")
    {
        return std::string("Traffic.N = 1\nTraffic.GenDriverBehavior.FName = Standard\n"
               "Traffic.0.Name = A0\nTraffic.0.Template.FName = Car\nTraffic.0.AutoDriver.FName = ") + driver + "\n"
               "Traffic.0.AutoDrv.UpdRate = 0\n"
               "Traffic.0.Man.Start.Velocity = " + std::to_string(v) + "\n"
               "Traffic.0.Routing.Type = Route\nTraffic.0.Routing.ObjId = 523\n"
               "Traffic.0.StartPos.Type = Route\nTraffic.0.StartPos.ObjId = 523\nTraffic.0.StartPos = 10 0\n"
               "Traffic.0.nMan = 1\nTraffic.0.Man.0.nLongSteps = 1\nTraffic.0.Man.0.nLatSteps = 0\n"
               "Traffic.0.Man.0.LongStep.0.Limit = t 1000\n"
               "Traffic.0.Man.0.LongStep.0.Dyn = auto " + std::to_string(v) + "\n"
               "Traffic.0.Man.0.ConsiderDomain = all\nTraffic.0.Man.0.Transition.Interrupt = end\n"
               "Traffic.0.Man.0.Transition.EndCond = end\nTraffic.0.Man.0.Transition.SimultanStart = end\n"
               "Traffic.0.Man.0.CombinedSteps = 0\nTraffic.0.Man.0.MaxExec = 1\n" + extra;
    }

};

class AutoDrvRunKindTest : public AutoDrvRunTest, public ::testing::WithParamInterface<const char *> {};

// Generic, and HDM without its human extensions (no reaction time, no noise) and with a speed
// limit compliance of 1: the physics of the free road.
TEST_P(AutoDrvRunKindTest, HoldsItsSpeedOnTheStraightAndSlowsToSqrtALatROnArcs)
{
    const double vDes = 18; // braking from it to an arc's speed takes some 25 m
    ASSERT_EQ(Traffic_New(run(autoCar(vDes, "Traffic.0.AutoDriver.Long.HDM.ActivateHDM = 0\n"
                                            "Traffic.0.AutoDriver.Long.HDM.Param = 0.5 0.5 0.5 0.5 0.6666666666666667 0.5 0.5\n",
                                      GetParam())),
                          road),
              0) << ::testing::PrintToString(LogCatch::take(LogKind_Err, false));
    tTrafficObj *car = Traffic_GetByTrfId(0);
    tTrafficObjPriv *p = p_Traffic_GetByTrfId_p(0);
    ASSERT_NE(p->AutoDrv, nullptr);
    const tAutoDrv &ad = *p->AutoDrv;
    const double aLat = ad.AccLatMax;
    ASSERT_GT(aLat, 0);

    SimCore.State = SCState_Simulate;
    const double t0 = SimCore.Time;
    // Samples every 10 cm of travel: distance, speed, curvature at the object.
    struct Sample {
        double s, v, k;
        double lim; // lowest speed limit in force or within 60 m [m/s]
    };
    std::vector<Sample> samples;
    samples.reserve(20000);
    const bool counting = testAllocCountingWorks();
    long allocs = 0;
    for (int k = 0; k < 90000; k++) {
        SimCore.Time = t0 + 0.001 * (k + 1);
        if (k == 5000 && counting) TestAllocs = 0, TestCountAllocs = true;
        ASSERT_EQ(Traffic_Calc(0.001), 0) << k;
        if (k == 6000 && counting) TestCountAllocs = false, allocs = TestAllocs.load();
        ASSERT_EQ(car->State, 1) << k;
        if (samples.empty() || car->Distance - samples.back().s >= 0.1)
        {
            double lim = 120;
            for (int j = 0; j < ad.nSpeedTrg; j++)
                if (ad.SpeedTrg[j].Vel > 0 && ad.SpeedTrg[j].Dist < 60) lim = std::min(lim, ad.SpeedTrg[j].Vel);
            samples.push_back({car->Distance, car->LongVel, ad.CPV.Curv0, lim});
        }
    }
    SimCore.Time = t0;
    EXPECT_EQ(allocs, 0);
    ASSERT_GT(samples.size(), 1000u);

    // The route's speed limits (the crossing's 50 km/h) stay away from the samples looked at.
    // Settled where the curvature has been constant for 60 m and stays so ahead: on the
    // straight over the braking distance to the next arc (150 m), on an arc for 20 m more. There
    // the car drives at its desired speed, or at sqrt(aLat R) on the arc.
    auto constantOver = [&](size_t i, double behind, double ahead) {
        const double s0 = samples[i].s;
        if (s0 + ahead > samples.back().s) return false; // the car starts at its desired speed
        double kMin = HUGE_VAL, kMax = -HUGE_VAL, lim = 120;
        for (size_t j = i; j > 0 && samples[j].s >= s0 - behind; j--)
            kMin = std::min(kMin, samples[j].k), kMax = std::max(kMax, samples[j].k), lim = std::min(lim, samples[j].lim);
        for (size_t j = i; j < samples.size() && samples[j].s <= s0 + ahead; j++)
            kMin = std::min(kMin, samples[j].k), kMax = std::max(kMax, samples[j].k), lim = std::min(lim, samples[j].lim);
        return lim >= vDes && kMax - kMin <= 0.01 * std::max(std::fabs(kMax), 1e-4);
    };
    int nStraight = 0, nArc = 0;
    for (size_t i = 0; i < samples.size(); i += 5) {
        const Sample &c = samples[i];
        const bool arc = std::fabs(c.k) > 1e-3;
        if (!constantOver(i, arc ? 60 : 150, arc ? 20 : 50)) continue;
        const double expect = arc ? std::sqrt(aLat / std::fabs(c.k)) : vDes;
        ASSERT_LT(expect, vDes + 1e-9);
        EXPECT_NEAR(c.v, expect, 0.02 * expect) << "at " << c.s << " m, curvature " << c.k;
        (arc ? nArc : nStraight)++;
    }
    EXPECT_GT(nStraight, 20);
    EXPECT_GT(nArc, 20);
}

INSTANTIATE_TEST_SUITE_P(Kinds, AutoDrvRunKindTest, ::testing::Values("Generic", "HDM"),
                         vtxtest::NameByPrint{});

// With "UpdRate" 10 the driver computes every 0.1 s and ramps linearly in between (the ramp's
// slope changes only at a computation); its quantities are there; the arcs still cap its speed.
TEST_F(AutoDrvRunTest, UpdateRateComputesAtItsRateAndRampsBetween)
{
    std::string text = autoCar(18);
    text.replace(text.find("Traffic.0.AutoDrv.UpdRate = 0"), 29, "Traffic.0.AutoDrv.UpdRate = 10");
    text += "Traffic.0.UpdRate = 1000\n";
    ASSERT_EQ(Traffic_New(run(text), road), 0) << ::testing::PrintToString(LogCatch::take(LogKind_Err, false));
    tTrafficObj *car = Traffic_GetByTrfId(0);
    const tAutoDrv &ad = *p_Traffic_GetByTrfId_p(0)->AutoDrv;
    EXPECT_DOUBLE_EQ(ad.UpdPeriod, 0.1);
    // What the generator asks of the driver.
    tAutoDrvLongVhclDyn lvd{};
    ASSERT_EQ(trafficObj_GetLongVhclDyn(car->ObjId, &lvd), 0);
    EXPECT_DOUBLE_EQ(lvd.Mass, 1400);
    EXPECT_DOUBLE_EQ(lvd.Weight, 1400 * 9.806);
    EXPECT_DOUBLE_EQ(lvd.vMax, 200 / 3.6);
    EXPECT_DOUBLE_EQ(lvd.Pmax, 120000);
    tAutoDrvParam par{};
    ASSERT_EQ(trafficObj_GetAutoDrvParam(car->ObjId, &par), 0);
    EXPECT_DOUBLE_EQ(par.DecMax, -2);
    EXPECT_DOUBLE_EQ(par.AccLatMax, 3);
    EXPECT_DOUBLE_EQ(par.MergeCautious, 0.5);
    EXPECT_EQ(trafficObj_GetAutoDrvParam(car->ObjId + 5, &par), -1);
    EXPECT_EQ(trafficObj_GetLongVhclDyn(car->ObjId, nullptr), -1);
    EXPECT_DOUBLE_EQ(ad.Follow.Cfg.TimeStep, 0.1);
    ASSERT_NE(DDictGetEntry("Traffic.A0.AutoDrv.AxTgt"), nullptr);
    ASSERT_NE(DDictGetEntry("Traffic.A0.AutoDrv.DesrSpd"), nullptr);
    SimCore.State = SCState_Simulate;
    const double t0 = SimCore.Time;
    int changes = 0;
    double slope = ad.AxSlope, vMinArc = HUGE_VAL;
    for (int k = 0; k < 30000; k++) {
        SimCore.Time = t0 + 0.001 * (k + 1);
        ASSERT_EQ(Traffic_Calc(0.001), 0) << k;
        if (ad.AxSlope != slope) changes++, slope = ad.AxSlope;
        // The route goes straight over the ring's crossings: no turn indicator.
        ASSERT_EQ(p_Traffic_GetByTrfId_p(0)->Motion->JuncIndicator, 0) << k;
        if (std::fabs(ad.CPV.Curv0) > 0.012) vMinArc = std::min(vMinArc, car->LongVel);
    }
    SimCore.Time = t0;
    EXPECT_LE(changes, 300 + 1);
    EXPECT_GT(changes, 50);
    EXPECT_NEAR(vMinArc, std::sqrt(ad.AccLatMax / 0.01222), 0.03 * 15.7);
}

// The human driver with reaction time and noise drives the ring too, near its speeds.
TEST_F(AutoDrvRunTest, HumanDriverDrivesTheRing)
{
    ASSERT_EQ(Traffic_New(run(autoCar(18, "", "HDM")), road), 0) << ::testing::PrintToString(LogCatch::take(LogKind_Err, false));
    tTrafficObj *car = Traffic_GetByTrfId(0);
    SimCore.State = SCState_Simulate;
    const double t0 = SimCore.Time;
    double vMin = HUGE_VAL, vMax = 0;
    for (int k = 0; k < 60000; k++) {
        SimCore.Time = t0 + 0.001 * (k + 1);
        ASSERT_EQ(Traffic_Calc(0.001), 0) << k;
        if (k > 10000) vMin = std::min(vMin, car->LongVel), vMax = std::max(vMax, car->LongVel);
    }
    SimCore.Time = t0;
    EXPECT_GT(vMin, 10);
    EXPECT_LT(vMax, 18 * 1.4); // its speed-limit compliance reaches 1.4 at most
    EXPECT_GT(car->Distance, 60 * 10);
}

// An object on a list of road paths (extended as it drives) previews along its paths: on the
// ring's arcs it slows to sqrt(aLat R) as on the route.
TEST_F(AutoDrvRunTest, PathListObjectSlowsOnTheArcs)
{
    tRU_Route2DynPath *r2d = RU_Route2DynPath_Create(523, 10);
    ASSERT_NE(r2d, nullptr);
    tRU_DynPathOut out{};
    ASSERT_EQ(RU_Route2DynPath_EvalForw(r2d, 10, 100, 10, &out), 0);
    ASSERT_GT(out.Count, 0);
    const int path = out.PathObjId[0];
    RU_Route2DynPath_Delete(r2d);
    std::string text = autoCar(18);
    const std::string from = "Traffic.0.Routing.Type = Route\nTraffic.0.Routing.ObjId = 523\n";
    text.replace(text.find(from), from.size(),
                 "Traffic.0.Routing.Type = Path\nTraffic.0.Routing.ObjId = " + std::to_string(path) + "\n");
    ASSERT_EQ(Traffic_New(run(text), road), 0) << ::testing::PrintToString(LogCatch::take(LogKind_Err, false));
    tTrafficObj *car = Traffic_GetByTrfId(0);
    const tTrafficObjPriv *p = p_Traffic_GetByTrfId_p(0);
    ASSERT_EQ(p->Routing.Kind, TrfRouting_DynPath);
    const tAutoDrv &ad = *p->AutoDrv;
    SimCore.State = SCState_Simulate;
    const double t0 = SimCore.Time;
    double vMinArc = HUGE_VAL;
    for (int k = 0; k < 30000; k++) {
        SimCore.Time = t0 + 0.001 * (k + 1);
        ASSERT_EQ(Traffic_Calc(0.001), 0) << k;
        ASSERT_EQ(car->State, 1) << k;
        if (std::fabs(ad.CPV.Curv0) > 0.012) vMinArc = std::min(vMinArc, car->LongVel);
    }
    SimCore.Time = t0;
    ASSERT_LT(vMinArc, HUGE_VAL);
    EXPECT_NEAR(vMinArc, std::sqrt(ad.AccLatMax / 0.01222), 0.03 * 15.7);
    EXPECT_GT(car->Distance, 400);
}

TEST_F(AutoDrvRunTest, BadDriverFilesFailTheStart)
{
    struct {
        const char *Extra, *Msg;
    } cases[] = {
        {"Traffic.0.AutoDriver.Long.ConsiderRoadElm = 1 1\n",
         "Traffic 0 AutoDrv: Wrong consider road elements parameters"},
        {"Traffic.0.Template.LVD.vMax = 0\n",
         "Traffic 0 AutoDrv: Invalid vehicle dynamics value maximum velocity, km/h: 0, key "
         "'Traffic.0.Template.LVD.vMax', file '(memory block)'"},
        {"Traffic.0.AutoDriver.Long.CPV.AccLatMax = 0\n",
         "Traffic 0 AutoDrv: lateral acceleration limit not above 0 m/s^2: 0, key "
         "'Traffic.0.AutoDriver.Long.CPV.AccLatMax', file '(memory block)'"},
        {"Traffic.0.AutoDriver.DistPreviewMin = -20\n",
         "Traffic 0 AutoDrv: preview distance below 0 m: -20, key "
         "'Traffic.0.AutoDriver.DistPreviewMin', file '(memory block)'"},
        {"Traffic.0.AutoDriver.Long.CPV.DecMax = 0\n",
         "Traffic 0 AutoDrv: deceleration limit of the curve speed control is 0 m/s^2: 0, key "
         "'Traffic.0.AutoDriver.Long.CPV.DecMax', file '(memory block)'"},
        {"Traffic.0.AutoDriver.FName = Missing\n",
         "Traffic object 0 autonomous driving: driver parameters initialization failed"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(Traffic_New(run(autoCar(20, c.Extra)), road), -1) << c.Msg;
        const auto errs = LogCatch::take(LogKind_Err, false);
        EXPECT_NE(std::find(errs.begin(), errs.end(), c.Msg), errs.end()) << ::testing::PrintToString(errs);
        Traffic_Delete();
    }
}

using AutoDrvFollowTest = AutoDrvRunTest;

class AutoDrvFollowKindTest : public AutoDrvFollowTest,
                              public ::testing::WithParamInterface<std::pair<const char *, double>> {};

// Objects on the own and the neighbour lanes as an evaluation lists them, lane by lane; the
// result record with room for their objects.
struct PreparedLane {
    int Scope;
    double tPathOff;
    std::vector<tObjByLaneObjOut> Ahead;
};
struct Prepared {
    tObjByLaneOut Out{};
    std::vector<tObjByLaneObjOut> Objs;
    explicit Prepared(const std::vector<PreparedLane> &lanes) : Objs(64)
    {
        size_t k = 0;
        for (const PreparedLane &p : lanes) {
            tObjByLaneLaneOut &l = Out.Lanes[p.Scope][Out.nLanes[p.Scope]++];
            l.tPathOff = p.tPathOff;
            l.ObjF = &Objs[k];
            l.nObjF = static_cast<int>(p.Ahead.size());
            for (const tObjByLaneObjOut &o : p.Ahead) Objs[k++] = o;
        }
    }
};

// The lists ahead without doubles in the order own, left, right; the distance only for objects
// in the own corridor of a car 2 m wide (side lanes' offsets are from their own paths), a
// drifting one counted after the reaction time of 1.2 s.
TEST(AutoDrvObjAhead, ObjectsAheadByLaneAndCorridor)
{
    auto obj = [](int id, double sMin, double tMin, double tMax) {
        tObjByLaneObjOut o{};
        o.ObjID = id;
        o.sMin = sMin;
        o.sMax = sMin + 4.5;
        o.tMin = tMin;
        o.tMax = tMax;
        o.ey[1] = 1; // the lane's left is y
        return o;
    };
    const Prepared p({{ObjByLane_ScopeC, 0, {obj(1, 40, -0.9, 0.9)}},
                      {ObjByLane_ScopeL, 3.5, {obj(2, 20, -0.9, 0.9), obj(1, 40, -4.4, -2.6)}},
                      {ObjByLane_ScopeR, -3.5, {obj(3, 25, 1.5, 3.3)}}});
    int ids[10];
    ASSERT_EQ(autoDrv_ObjAhead(&p.Out, ids, 10), 3);
    EXPECT_EQ(ids[0], 1);
    EXPECT_EQ(ids[1], 2);
    EXPECT_EQ(ids[2], 3);
    EXPECT_EQ(autoDrv_ObjAhead(&p.Out, ids, 2), 2);
    // The observer's front 4.5 m ahead of its POI.
    const double still[3] = {0, 0, 0}, drift[3] = {0, -1, 0};
    const auto dist = [&](int id, const double *v, int anticipation) {
        return autoDrv_Dist2ObjAhead(&p.Out, id, 4.5, 1.0, 1.2, v, anticipation, nullptr);
    };
    EXPECT_DOUBLE_EQ(dist(1, still, 0), 40 - 4.5);
    // On the left lane 2.6 m beside (-0.9 + 3.5): outside the corridor of 1.5 m; the right one's
    // near side at 3.3 - 3.5 = -0.2 m: inside.
    EXPECT_EQ(dist(2, still, 0), -1);
    EXPECT_DOUBLE_EQ(dist(3, still, 0), 25 - 4.5);
    // Drifting towards the own lane at 1 m/s for 1.2 s when lateral anticipation is on.
    EXPECT_DOUBLE_EQ(dist(2, drift, 1), 20 - 4.5);
    EXPECT_EQ(dist(2, drift, 0), -1);
    EXPECT_EQ(dist(9, still, 0), -1);
}

// The evaluator measures from the observer's sRoad point, its centre of mass: the gap to the car
// ahead is the distance to its rear face less the observer's front ahead of that point
// (length - Fr12CoM), not less its whole length. The driver's evaluator is set up so.
TEST_F(AutoDrvFollowTest, GapCountsFromTheFrontAheadOfTheCentreOfMass)
{
    ASSERT_EQ(Traffic_New(run(autoCar(10)), road), 0) << ::testing::PrintToString(LogCatch::take(LogKind_Err, false));
    tTrafficObj *car = Traffic_GetByTrfId(0);
    tTrafficObjPriv *priv = p_Traffic_GetByTrfId_p(0);
    ASSERT_DOUBLE_EQ(priv->CoM2Front, car->Length - priv->Fr12CoM);
    tObjByLaneObjOut ahead{};
    ahead.ObjID = 1;
    ahead.sMin = 40; // its rear face 40 m ahead of the observer's centre of mass
    ahead.sMax = 44.5;
    ahead.tMin = -0.9;
    ahead.tMax = 0.9;
    const Prepared p({{ObjByLane_ScopeC, 0, {ahead}}});
    const double still[3] = {0, 0, 0};
    EXPECT_DOUBLE_EQ(autoDrv_Dist2ObjAhead(&p.Out, 1, priv->CoM2Front, 0.9, 0, still, 0, nullptr),
                     40 - (car->Length - priv->Fr12CoM));
}

// Behind a slower car driven by its maneuver (10 m/s), the follower (desired 16 m/s) settles at
// the gap s0 + v T of its driver and at the leader's speed: Generic 2 m + 10 m/s x 1.5 s; HDM
// without its human extensions, of the middle personality, 2 m + 10 m/s x 0.9 s (the middles
// of the behaviour file's ranges 0.5 .. 3.5 m and 0.3 .. 1.5 s).
TEST_P(AutoDrvFollowKindTest, SettlesAtTheGapBehindASlowerCar)
{
    const double gapWanted = GetParam().second;
    std::string text = autoCar(16, "Traffic.0.AutoDriver.Long.HDM.ActivateHDM = 0\n", GetParam().first);
    text.replace(text.find("Traffic.N = 1"), 13, "Traffic.N = 2");
    text += "Traffic.1.Name = L1\nTraffic.1.Template.FName = Car\nTraffic.1.Man.Start.Velocity = 10\n"
            "Traffic.1.Routing.Type = Route\nTraffic.1.Routing.ObjId = 523\n"
            "Traffic.1.StartPos.Type = Route\nTraffic.1.StartPos.ObjId = 523\nTraffic.1.StartPos = 60 0\n"
            "Traffic.1.nMan = 1\nTraffic.1.Man.0.nLongSteps = 1\nTraffic.1.Man.0.nLatSteps = 0\n"
            "Traffic.1.Man.0.LongStep.0.Limit = t 1000\nTraffic.1.Man.0.LongStep.0.Dyn = a 0\n"
            "Traffic.1.Man.0.ConsiderDomain = all\nTraffic.1.Man.0.Transition.Interrupt = end\n"
            "Traffic.1.Man.0.Transition.EndCond = end\nTraffic.1.Man.0.Transition.SimultanStart = end\n"
            "Traffic.1.Man.0.CombinedSteps = 0\nTraffic.1.Man.0.MaxExec = 1\n";
    ASSERT_EQ(Traffic_New(run(text), road), 0) << ::testing::PrintToString(LogCatch::take(LogKind_Err, false));
    tTrafficObj *car = Traffic_GetByTrfId(0), *lead = Traffic_GetByTrfId(1);
    const tAutoDrv &ad = *p_Traffic_GetByTrfId_p(0)->AutoDrv;
    SimCore.State = SCState_Simulate;
    const double t0 = SimCore.Time;
    double gapSum = 0, vSum = 0;
    int n = 0;
    for (int k = 0; k < 60000; k++) {
        SimCore.Time = t0 + 0.001 * (k + 1);
        ASSERT_EQ(Traffic_Calc(0.001), 0) << k;
        if (k >= 30000) {
            // Route coordinates: on the arcs the lane's length differs a little from theirs,
            // so the gap is taken as the mean over half a minute.
            gapSum += lead->sRoad - car->sRoad - car->Length;
            vSum += car->LongVel;
            n++;
        }
        ASSERT_GT(lead->sRoad - car->sRoad - car->Length, 2.0) << k; // never closer than s0
    }
    SimCore.Time = t0;
    EXPECT_EQ(ad.TrgObjId, lead->ObjId);
    // The evaluator measures along the lane's path to the leader's rear points, carried on by
    // their speed since their last road evaluation (at most 0.5 m ago): a few centimetres from
    // the route coordinates' gap on an arc.
    EXPECT_NEAR(ad.dDist, lead->sRoad - car->sRoad - car->Length, 0.05);
    EXPECT_NEAR(gapSum / n, gapWanted, 0.01 * gapWanted);
    EXPECT_NEAR(vSum / n, 10, 0.005 * 10);
}
INSTANTIATE_TEST_SUITE_P(Kinds, AutoDrvFollowKindTest,
                         ::testing::Values(std::make_pair("Generic", 2 + 10 * 1.5),
                                           std::make_pair("HDM", 2 + 10 * 0.9)),
                         [](const auto &i) { return vtxtest::testName(i.param.first); });

// On the Ring with its objects: the car heeds the light, never crosses it at red, stops at the stop marker, waits its
// time and goes.
class AutoDrvRingObjectsTest : public AutoDrvRunTest {
  protected:
    const char *roadFile() const override { return RingObjectsFile; }
};

TEST_F(AutoDrvRingObjectsTest, StopsAtTheStopMarkerWaitsAndGoes)
{
    ASSERT_EQ(TrfLight_New(), 0);
    ASSERT_EQ(Traffic_New(run(autoCar(12, "Traffic.0.AutoDriver.Long.ConsiderRoadElm = 1 1 1\n")), road), 0)
        << ::testing::PrintToString(LogCatch::take(LogKind_Err, false));
    tTrafficObj *car = Traffic_GetByTrfId(0);
    const tAutoDrv &ad = *p_Traffic_GetByTrfId_p(0)->AutoDrv;
    tRoadMarkerInfo info{};
    ASSERT_EQ(RoadGetMarkerByMarkerObjId(road, 531, &info), 0);
    const double wait = static_cast<const tRoadMarkerStopParams *>(info.params)->value;
    ASSERT_GT(wait, 0);
    SimCore.State = SCState_Simulate;
    const double t0 = SimCore.Time;
    double standFrom = -1, standTo = -1, distStand = -1, dPrev = -1;
    int idxPrev = -1, heeded = 0;
    for (int k = 0; k < 120000; k++) {
        SimCore.Time = t0 + 0.001 * (k + 1);
        TrfLight_Calc();
        ASSERT_EQ(Traffic_Calc(0.001), 0) << k;
        // It never crosses the stop line of a light that shows red (phase 3 or above).
        const bool light = ad.EHio.nTrfLight > 0;
        const double dLight = light ? ad.EHio.TrfLight[0].ds - car->Length : HUGE_VAL;
        const int phase = light ? static_cast<int>(TrfLight.Obj[ad.EHio.TrfLight[0].Idx].State) : 0;
        if (dPrev > 0 && dLight <= 0 && idxPrev == (light ? ad.EHio.TrfLight[0].Idx : -1)) {
            EXPECT_LT(phase, 3) << "crossed at red at " << SimCore.Time;
        }
        heeded += phase >= 2 && ad.TrfLightId >= 0;
        dPrev = dLight;
        idxPrev = light ? ad.EHio.TrfLight[0].Idx : -1;
        const bool standing = car->LongVel < ad.StandstillVel;
        if (standing && ad.SM.Id == 531) {
            if (standFrom < 0) standFrom = SimCore.Time, distStand = ad.SM.dDist;
            standTo = SimCore.Time;
        }
        ASSERT_GE(car->LongVel, 0.0);
    }
    SimCore.Time = t0;
    TrfLight_Delete();
    // It stood at the marker (its front within cs of it) for the waiting time and went on.
    ASSERT_GT(standFrom, 0);
    EXPECT_LT(std::fabs(distStand), ad.ConsiderStopInRange);
    EXPECT_GE(standTo - standFrom, wait - 0.05);
    EXPECT_LE(standTo - standFrom, wait + 0.05);
    EXPECT_GT(car->LongVel, 10);
    EXPECT_GT(heeded, 0); // it braked for the light
}

// Three Generic cars drive up to the light of the Ring while it shows red, their standstill gaps
// 2, 3 and 1.5 m, seeing each other by the prepared evaluation of the own lane: the first stops
// with its front at the stop line, the second 3 m behind it and the third 1.5 m behind the
// second, each at its own gap behind the one ahead, and all three stand still.
class AutoDrvQueueTest : public AutoDrvFollowTest {
  protected:
    const char *roadFile() const override { return RingObjectsFile; }
};

TEST_F(AutoDrvQueueTest, AQueueAtARedLightStandsAtItsStandstillGaps)
{
    ASSERT_EQ(TrfLight_New(), 0);
    ASSERT_GT(TrfLight.nObj, 0);
    const double s0[3] = {2, 3, 1.5};
    std::string text = "Traffic.N = 3\nTraffic.GenDriverBehavior.FName = Standard\n";
    for (int i = 0; i < 3; i++) {
        const std::string p = "Traffic." + std::to_string(i) + ".";
        text += p + "Name = Q" + std::to_string(i) + "\n" + p + "Template.FName = Car\n" + p +
                "AutoDriver.FName = Generic\n" + p + "AutoDrv.UpdRate = 0\n" + p +
                "AutoDriver.Long.ConsiderRoadElm = 1 1 1\n" + p +
                "AutoDriver.Long.Gen.DistStand = " + std::to_string(s0[i]) + "\n" + p +
                "Man.Start.Velocity = 10\n" + p + "Routing.Type = Route\n" + p +
                "Routing.ObjId = 523\n" + p + "StartPos.Type = Route\n" + p +
                "StartPos.ObjId = 523\n" + p + "StartPos = " + std::to_string(70 - 25 * i) +
                " 0\n" + p + "nMan = 1\n" + p + "Man.0.nLongSteps = 1\n" + p +
                "Man.0.nLatSteps = 0\n" + p + "Man.0.LongStep.0.Limit = t 1000\n" + p +
                "Man.0.LongStep.0.Dyn = auto 12\n" + p + "Man.0.ConsiderDomain = all\n" + p +
                "Man.0.Transition.Interrupt = end\n" + p + "Man.0.Transition.EndCond = end\n" + p +
                "Man.0.Transition.SimultanStart = end\n" + p + "Man.0.CombinedSteps = 0\n" + p +
                "Man.0.MaxExec = 1\n";
    }
    ASSERT_EQ(Traffic_New(run(text), road), 0)
        << ::testing::PrintToString(LogCatch::take(LogKind_Err, false));
    tTrafficObj *car[3];
    for (int i = 0; i < 3; i++) car[i] = Traffic_GetByTrfId(i);
    const tAutoDrv &first = *p_Traffic_GetByTrfId_p(0)->AutoDrv;
    const double frontDist = p_Traffic_GetByTrfId_p(0)->CoM2Front; // from its sRoad point
    // Red all the time: the controller is not run.
    for (int k = 0; k < TrfLight.nObj; k++) TrfLight.Obj[k].State = 3;
    SimCore.State = SCState_Simulate;
    const double t0 = SimCore.Time;
    double dLight = HUGE_VAL; // the first car's front to the stop line [m]
    for (int k = 0; k < 80000; k++) {
        SimCore.Time = t0 + 0.001 * (k + 1);
        ASSERT_EQ(Traffic_Calc(0.001), 0) << k;
        for (int i = 0; i < 3; i++) ASSERT_EQ(car[i]->State, 1) << k;
        if (first.EHio.nTrfLight > 0) dLight = first.EHio.TrfLight[0].ds - frontDist;
    }
    SimCore.Time = t0;
    TrfLight_Delete();
    EXPECT_NEAR(dLight, 0, 0.1) << "the first car's front at the stop line [m]";
    for (int i = 0; i < 3; i++) EXPECT_LT(car[i]->LongVel, 0.01) << "car " << i << " stands [m/s]";
    for (int i = 1; i < 3; i++)
        EXPECT_NEAR(car[i - 1]->sRoad - car[i]->sRoad - car[i]->Length, s0[i], 0.05)
            << "car " << i << " behind the one ahead [m]";
}

// A car whose lateral step is autonomous too, on the inner right lane of the ring. With the
// lane-change model's changes switched off ("Lat.HDMbased.Mode = 0 0") it keeps the lane (40 s,
// onto the ring's third link); requests of such a model (set here as the model would)
// are carried out: to the outer right lane within the route (lanes 3.5 m and 3.25 m wide: 3.375 m
// to the right), back onto the inner lane's own path, and from there back onto the route.
TEST_F(AutoDrvRunTest, LateralAutonomyCarriesOutLaneChangeRequests)
{
    std::string text = autoCar(10);
    const std::string noLat = "Traffic.0.Man.0.nLatSteps = 0\n";
    text.replace(text.find(noLat), noLat.size(),
                 "Traffic.0.Man.0.nLatSteps = 1\nTraffic.0.Man.0.LatStep.0.Limit = t 1000\n"
                 "Traffic.0.Man.0.LatStep.0.Dyn = auto\n"
                 "Traffic.0.AutoDriver.Lat.HDMbased.Mode = 0 0\n");
    ASSERT_EQ(Traffic_New(run(text), road), 0) << ::testing::PrintToString(LogCatch::take(LogKind_Err, false));
    tTrafficObj *car = Traffic_GetByTrfId(0);
    tTrafficObjPriv *p = p_Traffic_GetByTrfId_p(0);
    ASSERT_EQ(p->AutoDrvLat, 1);
    tAutoDrv &ad = *p->AutoDrv;
    ASSERT_NE(ad.OrigRoute, nullptr);
    SimCore.State = SCState_Simulate;
    const double t0 = SimCore.Time;
    int k = 0;
    auto drive = [&](double seconds, int *indicator) {
        for (const int end = k + static_cast<int>(std::lround(seconds / 0.001)); k < end; k++) {
            SimCore.Time = t0 + 0.001 * (k + 1);
            ASSERT_EQ(Traffic_Calc(0.001), 0) << k;
            if (indicator != nullptr && p->Motion->LaneChangeIndicator != 0) *indicator = p->Motion->LaneChangeIndicator;
        }
    };
    drive(40, nullptr);
    EXPECT_NEAR(car->tRoad, 0, 0.02);
    EXPECT_EQ(ad.LatState, AutoDrvLat_OnRoute);

    // To the right within the route over 4 s.
    ad.LatReq = tAutoDrvLatReq{1, -1, 0, 4.0};
    int ind = 0;
    drive(4.5, &ind);
    EXPECT_EQ(ind, -1);
    EXPECT_EQ(p->Motion->LaneChangeIndicator, 0);
    EXPECT_EQ(ad.LatState, AutoDrvLat_OnRoute);
    EXPECT_EQ(p->Routing.Kind, TrfRouting_Route);
    EXPECT_NEAR(car->tRoad, -3.375, 0.05);

    // Back to the left onto the inner lane's own path: the route is kept beside it.
    ad.LatReq = tAutoDrvLatReq{1, 1, 1, 4.0};
    ind = 0;
    drive(4.5, &ind);
    EXPECT_EQ(ind, 1);
    EXPECT_EQ(ad.LatState, AutoDrvLat_OnLane);
    EXPECT_EQ(p->Routing.Kind, TrfRouting_DynPath);
    EXPECT_NEAR(car->tRoad, 0, 0.05);
    EXPECT_EQ(ad.OrigRoute->Routing.Kind, TrfRouting_Route);
    EXPECT_EQ(ad.OrigRoute->Routing.RouteObjId, 523);
    EXPECT_NEAR(ad.OrigRoute_t, 0, 0.05); // the lane's path is the route's driving path
    EXPECT_GT(ad.OrigRoute->Routing.nDynPath, 0);
    // Its paths ahead begin with the path under the car, found from the route coordinate of the
    // evaluation (the car's own s is on the lane's path, some 300 m short of it on this link).
    EXPECT_GT(ad.OrigRoute->RoutingRE.s - car->sRoad, 250);
    EXPECT_EQ(ad.OrigRoute->Routing.DynPathObjId[0], p->Routing.DynPathObjId[0]);

    // Back onto the route.
    ad.LatReq = tAutoDrvLatReq{1, 999, 0, 3.0};
    drive(3.5, nullptr);
    EXPECT_EQ(ad.LatState, AutoDrvLat_OnRoute);
    EXPECT_EQ(p->Routing.Kind, TrfRouting_Route);
    EXPECT_EQ(p->Routing.RouteObjId, 523);
    EXPECT_NEAR(car->tRoad, 0, 0.05);
    EXPECT_NEAR(car->LongVel, 10, 0.5);
    SimCore.Time = t0;
}

} // namespace
