// Smart traffic generator, creation configuration on the example road Ring: template catalogues
// checked against the car ratio, weights that drop templates or are cut to 1, driver catalogues
// or sampled drivers, and the swarm generator made from what is kept.
#include "traffic/TrafficSmartGen.h"
#include "traffic/TrafficSmartGen_Internal.h"
#include "traffic/TrafficMotion.h"
#include "traffic/Traffic_Internal.h"

#include "core/rt/InfoUtils.h"
#include "infofile/Info.h"
#include "core/rt/VKThread.h"
#include "road/network/RoadJunction.h"
#include "road/traffic/TrafficSD.h"
#include "road/traffic/TrafficSD_Internal.h"
#include "vehicle/records/DriverRecords.h"

#include <algorithm>
#include <array>
#include "tests/common/AllocCount_TestUtil.h"
#include "tests/common/TestRoad_TestUtil.h"
#include "tests/traffic/TrafficProject_TestUtil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr const char *Swarm = "Smart Traffic Generator (Traffic Swarm)";
constexpr const char *Pre = "Traffic.SmartGen.TrfSwarm.";

class SmartGenCreateTest : public TrafficProjectTest {
  protected:
    SmartGenCreateTest() : TrafficProjectTest("sgcreate")
    {
        errorsFailTest = false;
        withModels = true;
    }
    void SetUp() override
    {
        TrafficProjectTest::SetUp();
        useExampleRoad("Ring");
        // Vehicles of the swarm: 4Wheel with their drive limits.
        const std::string common = "FileIdent = Vantorix-TrafficTemplate 14\nMotion.Kind = 4Wheel\nMotion.mass = 1400\n"
                                   "LVD.AxMax = 4\nLVD.vMax = 180\nLVD.Pmax = 100\nLVD.tBuildUp = 0.8\n";
        write("Template/Car", (common + "ObjectClass = Car\nBasics.Dimension = 4.5 1.8 1.45\nSDweight = 1\n").c_str());
        write("Template/Truck", (common + "ObjectClass = Truck\nBasics.Dimension = 12 2.5 3.5\nSDweight = 1\n").c_str());
        write("Template/Bike", (common + "ObjectClass = Bicycle\nBasics.Dimension = 1.8 0.6 1.7\nSDweight = 1\n").c_str());
        write("Driver/CarDrv", "FileIdent = Vantorix-TrafficAutoDriver 14\nLong.Kind = HDM\nObjectClassType = 1 0\n"
                               "SDweight = 1\nLong.CPV.AccLatMax = 3\nLong.Merge.Cautious = 0.5\n"
                               "Long.HDM.Param = 0.5 0.5 0.5 0.5 0.5 0.5 0.5\nLong.Junction.Param = 0.5 0.5 0.5\n"
                               "Lat.HDMbased.Param = 0.5 0.5 0.5 0.5 0.5 0.5\n");
    }
    void TearDown() override
    {
        creationCfg_Delete(&cfg);
        TrafficProjectTest::TearDown();
    }
    // Catalogue keys of the swarm without road priorities: templates by file name (and weight),
    // drivers by file name.
    static std::string catalogue(const std::vector<std::pair<const char *, const char *>> &tmpl,
                                 const std::vector<const char *> &drivers = {})
    {
        std::string s = std::string(Pre) + "RoadPrio = 0\n" + Pre + "Template.N = " + std::to_string(tmpl.size()) + "\n";
        for (size_t j = 0; j < tmpl.size(); j++) {
            const std::string p = std::string(Pre) + "Template." + std::to_string(j) + ".";
            s += p + "FName = " + tmpl[j].first + "\n";
            if (tmpl[j].second != nullptr) s += p + "SDweight = " + tmpl[j].second + "\n";
        }
        s += std::string(Pre) + "AutoDriver.N = " + std::to_string(drivers.size()) + "\n";
        for (size_t j = 0; j < drivers.size(); j++)
            s += std::string(Pre) + "AutoDriver." + std::to_string(j) + ".FName = " + drivers[j] + "\n";
        return s;
    }
    int make(const std::string &keys, double carRatio)
    {
        creationCfg_Delete(&cfg);
        return initInfoFileCreation(run(keys), road, &cfg, carRatio, Pre, Swarm, 1);
    }
    static std::vector<std::string> errors() { return LogCatch::take(LogKind_Err, false); }

    // A road a test builds itself: the traffic and the generator hold it until TearDown has
    // deleted them, so it is the fixture's and goes after them.
    std::unique_ptr<tTestRoad> testRoad;
    tCreationCfg cfg{};
};

// One car template: refused for a car ratio below 1 for want of a heavy vehicle, accepted at 1
// without road priorities; a truck alone is refused for a car ratio above 0.
TEST_F(SmartGenCreateTest, TemplateMixMustFitTheCarRatio)
{
    EXPECT_EQ(make(catalogue({{"Car", nullptr}}), 0.8), -1);
    EXPECT_EQ(errors(), std::vector<std::string>{std::string(Swarm) +
                                                 ": Expected heavy vehicle template (car ratio < 100%) but no "
                                                 "corresponding template selected"});
    EXPECT_EQ(cfg.nTemplates, 0) << "a refusal keeps nothing";
    EXPECT_EQ(cfg.creationInf, nullptr);

    ASSERT_EQ(make(catalogue({{"Car", nullptr}}), 1.0), 0);
    EXPECT_EQ(errors(), std::vector<std::string>{});
    EXPECT_EQ(cfg.nTemplates, 1);
    EXPECT_NE(cfg.sd, nullptr);
    EXPECT_EQ(cfg.roadDensMode, 0);
    // Speeds of the test run in m/s: 3.6 into km/h; the creation set always in km/h.
    EXPECT_DOUBLE_EQ(cfg.speedToKmh, 3.6);
    EXPECT_STREQ(iGetStrOpt(cfg.creationInf, "Traffic.SpeedUnit", ""), "kmh");
    // Without driver templates the drivers are sampled with the HDM models.
    EXPECT_EQ(cfg.stochasticDriver, 1);
    EXPECT_STREQ(iGetStrOpt(cfg.creationInf, "Long.Kind", ""), "HDM");
    EXPECT_STREQ(iGetStrOpt(cfg.creationInf, "Lat.Kind", ""), "HDMbased");

    // Road priorities want both kinds whatever the ratio.
    EXPECT_EQ(make(catalogue({{"Car", nullptr}}) + Pre + "RoadPrio = 1\n" + Pre + "RoadPropagate = 1\n", 1.0), -1);
    EXPECT_EQ(errors().size(), 1u);

    EXPECT_EQ(make(catalogue({{"Truck", nullptr}}), 0.5), -1);
    EXPECT_EQ(errors(), std::vector<std::string>{std::string(Swarm) +
                                                 ": Expected passenger car template (car ratio > 0%) but no "
                                                 "corresponding template selected"});
    ASSERT_EQ(make(catalogue({{"Car", nullptr}, {"Truck", nullptr}}) + Pre + "RoadPrio = 1\n" + Pre + "RoadPropagate = 1\n", 0.8), 0);
    EXPECT_EQ(cfg.roadDensMode, 2);
    EXPECT_EQ(cfg.nTemplates, 2);
}

// Weights 0.5, 0, -1 and 3: the first and the last are kept (numbered without gaps), the others
// dropped with one warning that lists them.
TEST_F(SmartGenCreateTest, InvalidWeightsDropTemplates)
{
    ASSERT_EQ(make(catalogue({{"Car", "0.5"}, {"Car", "0"}, {"Truck", "-1"}, {"Truck", "3"}}), 0.8), 0);
    EXPECT_EQ(cfg.nTemplates, 2);
    EXPECT_EQ(LogCatch::take(LogKind_Warn, false),
              std::vector<std::string>{std::string(Swarm) + ": Stochastic weight of some object template(s) is "
                                                            "invalid or missing. Ignored template no.: 1 2 "});
    EXPECT_EQ(make(catalogue({{"Car", "0"}}), 1.0), -1);
    EXPECT_EQ(errors(), std::vector<std::string>{std::string(Swarm) + ": No valid template in catalog"});
}

// Templates that the swarm cannot drive, an empty catalogue and driver catalogues that miss a
// kind are refused with their messages.
TEST_F(SmartGenCreateTest, BadCataloguesAreRefused)
{
    struct Case {
        std::string keys;
        double carRatio;
        std::string error;
    };
    const std::vector<Case> cases = {
        {catalogue({}), 1.0, ": Empty traffic object template catalog"},
        {catalogue({{"Bike", nullptr}}), 1.0, " Object Template 0: Unsupported object class"},
        {catalogue({{"Car", nullptr}, {"Truck", nullptr}}, {"CarDrv"}), 0.8,
         ": Expected heavy vehicle driver (car ratio < 100%) but no corresponding driver selected"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(make(c.keys, c.carRatio), -1) << c.error;
        EXPECT_EQ(errors(), std::vector<std::string>{Swarm + c.error});
    }
    // The same driver serves a catalogue of cars alone.
    ASSERT_EQ(make(catalogue({{"Car", nullptr}}, {"CarDrv"}), 1.0), 0);
    EXPECT_EQ(cfg.nDrivers, 1);
    EXPECT_EQ(cfg.stochasticDriver, 0);
    EXPECT_EQ(errors(), std::vector<std::string>{});
}

// One object made from a description by hand on a straight lane path: its rear stands where the
// description puts it, at the speed it gives, with the template's size, marked as generated; a
// waiting object of a source keeps its departure distance; no object key stays behind.
TEST_F(SmartGenCreateTest, ObjectFromDescriptionStandsWhereItWasPlaced)
{
    testRoad = std::make_unique<tTestRoad>();
    tTestRoad &r = *testRoad;
    const int link = r.straight(0, 0, 0, 0, 300, {3.5}, {3.5});
    ASSERT_GE(link, 0);
    ASSERT_EQ(r.finish(), 0);
    const int path = r.lanePath(link, 1);
    ASSERT_GE(path, 0);
    useRoad(r.road);
    copyExample("Behavior/Standard");
    tInfo *inf = run(catalogue({{"Car", nullptr}}) + "Traffic.N = 0\nTraffic.GenDriverBehavior.FName = Standard\n");
    ASSERT_EQ(Traffic_New(inf, road), 1);
    ASSERT_EQ(initInfoFileCreation(inf, road, &cfg, 1.0, Pre, Swarm, 1), 0);
    tInfo *behavior = nullptr;
    ASSERT_EQ(traffic_createInfofileHandle(inf, &behavior, "Traffic.GenDriverBehavior.FName", "Behavior", "no behaviour",
                                           "TrafficGenDriverBehavior"),
              0);

    for (double gap : {-99999.0, 50.0}) {
        tTrafficSDObjIn d{};
        d.CatId = 0;
        d.LinkObjId = link;
        d.PosKind = TrafficSD_Pos_Path;
        d.RouteId = -1;
        d.PathObjId = path;
        d.JuncPathObjId = -1;
        d.s = 40;
        d.v = 36;
        d.vDesired = 50;
        d.AxMax = 3, d.vMax = 150, d.Pmax = 80, d.AyMax = 3, d.MergeCautious = 0.5;
        for (double &h : d.HDM) h = 0.5;
        for (double &j : d.J) j = 0.5;
        for (double &l : d.L) l = 0.5;
        d.Gap = gap;
        tSmartGenNewObj o{};
        const int index = gap < 0 ? 3 : 4;
        const int rc = trafficObj_New(SGKind_Swarm, &cfg, behavior, road, 0, &d, index, 17, &o, 0, -99999);
        EXPECT_EQ(rc, 0) << LogCatch::take(LogKind_Err, false).size();
        if (rc == 0) {
            // The start s is the rear end; the record's s is the centre of mass, Fr12CoM ahead.
            EXPECT_NEAR(o.priv->Fr12CoM, 2.25, 1e-9);
            EXPECT_NEAR(o.pub->sRoad, 40 + o.priv->Fr12CoM, 1e-6);
            EXPECT_NEAR(o.pub->LongVel, 10, 1e-9) << "36 km/h";
            EXPECT_DOUBLE_EQ(o.pub->Length, 4.5);
            EXPECT_EQ(o.pub->TrfId, -1);
            EXPECT_EQ(o.pub->OriginMark, SGKind_Swarm);
            EXPECT_EQ(o.predecessor, 17);
            EXPECT_EQ(o.priv->WaitingSrcObj, gap < 0 ? 0 : 1);
            EXPECT_DOUBLE_EQ(o.departDist, gap);
        }
        const std::string p = "Traffic." + std::to_string(index) + ".";
        for (const char *k : {"StartPos", "Routing.ObjId", "Man.0.LongStep.0.Dyn", "AutoDrv.UpdRate"})
            EXPECT_EQ(iGetStrOpt(cfg.creationInf, (p + k).c_str(), nullptr), nullptr) << k;
        trafficObj_Delete(o.pub, o.priv, 0);
        std::free(o.pub);
        std::free(o.priv);
    }
    InfoDelete(behavior);
}

} // namespace

namespace {

// Link s of a generated object's centre on the straight link of 1000 m below (along the
// reference line the path s, against it from the far end).
double linkS(const tTrafficObj *o)
{
    return o->t_0[1] < 0 ? o->sRoad : 1000 - o->sRoad;
}

// The swarm at the start of a test run on a straight link of 1000 m, the ego at route s 300
// at 20 m/s: distance mode 2 with 100 and 300 m, offset 20, factor 1.5 gives 320 m ahead and
// 180 m behind, so the range covers link s 120 to 620 in both directions. Every generated
// object stands inside it, on a lane path of the link, as a car (car ratio 100 %), and the same
// seed makes the same traffic.
class SmartGenStartTest : public SmartGenCreateTest {
  protected:
    void SetUp() override
    {
        SmartGenCreateTest::SetUp();
        savedStart = DrivMan.Start;
        savedSeed = SimCore.RandomSeed;
        savedV = Vehicle.v;
        link = r.straight(0, 0, 0, 0, 1000, {3.5, 3.5}, {3.5, 3.5});
        ASSERT_GE(link, 0);
        route = r.route(link, 1);
        ASSERT_GE(route, 0);
        back = r.route(link, 0);
        ASSERT_GE(back, 0);
        ASSERT_EQ(r.finish(), 0);
        useRoad(r.road);
        copyExample("Behavior/Standard");
        DrivMan.Route.ObjId = route;
        DrivMan.Start.sRoute = 300;
        DrivMan.Start.Velocity = 20;
        // On the right lane at x 300, heading east.
        DrivMan.Start.Pos[0] = 300, DrivMan.Start.Pos[1] = -1.75, DrivMan.Start.Pos[2] = 0;
        DrivMan.Start.Orient[0] = DrivMan.Start.Orient[1] = DrivMan.Start.Orient[2] = 0;
        SimCore.RandomSeed = 4711;
    }
    void TearDown() override
    {
        Traffic_Delete();
        DrivMan.Start = savedStart;
        SimCore.RandomSeed = savedSeed;
        Vehicle.v = savedV;
        SmartGenCreateTest::TearDown();
    }
    std::string swarmRun(const std::string &extra = "") const
    {
        return extra + catalogue({{"Car", nullptr}}) +
               "Traffic.N = 0\nTraffic.GenDriverBehavior.FName = Standard\nTraffic.SmartGen.Mode = 1 0 0\n"
               "Traffic.SmartGen.CovRange.nObjsMax = 50\nTraffic.SmartGen.nObjsMax = 200\n"
               "Traffic.SmartGen.CovRange.Range = 100 200\nTraffic.SmartGen.CovRange.Offset = 10\n"
               "Traffic.SmartGen.tSync = 200 50\n"
               "Traffic.SmartGen.CoordBehavior = 0\nTraffic.SmartGen.dtMovieLatency = 0.1\n"
               "Traffic.SmartGen.TrfSwarm.Density = 20\nTraffic.SmartGen.TrfSwarm.CarRatio = 100\n"
               "Traffic.SmartGen.TrfSwarm.OLR.Mode = DistanceVelocity\n"
               "Traffic.SmartGen.TrfSwarm.OLR.DistanceRelative = 0\n"
               "Traffic.SmartGen.TrfSwarm.OLR.Distance = 100 300\nTraffic.SmartGen.TrfSwarm.OLR.DistanceFac = 1.5\n"
               "Traffic.SmartGen.TrfSwarm.OLR.DistanceOffset = 20\nTraffic.SmartGen.TrfSwarm.GenerateAtStart = 1\n"
               "Traffic.SmartGen.TrfSwarm.OLR.OffRoute = 0\nTraffic.SmartGen.TrfSwarm.OLR.OffRouteMaxLinks = 0\n"
               "Traffic.SmartGen.TrfSwarm.OLR.OffRouteMaxPreview = 0\nTraffic.SmartGen.TrfSwarm.ConsiderManObjs = 0\n";
    }
    // Link s of every generated object's centre, in list order.
    std::vector<double> startTraffic()
    {
        EXPECT_EQ(Traffic_New(run(swarmRun(Inline)), road), 1);
        EXPECT_EQ(errors(), std::vector<std::string>{});
        std::vector<double> s;
        const tTrafficData &d = Traffic_Data;
        for (int i = d.nObjManeuver; i < d.nInternal; i++) {
            const tTrafficObj *o = d.InternalList[i].Pub;
            const tTrafficObjPriv *p = d.InternalList[i].Priv;
            EXPECT_EQ(o->OriginMark, SGKind_Swarm);
            EXPECT_EQ(p->ObjectClass, TrfClass_Car);
            EXPECT_EQ(o->LinkObjId, link);
            s.push_back(linkS(o));
        }
        Traffic_Delete();
        return s;
    }
    static constexpr const char *Inline = "Traffic.SmartGen.MultiThread = 0\n";
    static constexpr const char *Worker = "Traffic.SmartGen.MultiThread = 1\nTraffic.SmartGen.BlockSim = 1\n";
    // Drives the ego from 300 m at 20 m/s for n cycles of 10 ms; the positions of the objects
    // at the end, in list order.
    std::vector<std::array<double, 3>> drive(const char *threading, int n)
    {
        std::vector<std::array<double, 3>> out;
        EXPECT_EQ(Traffic_New(run(swarmRun(threading)), road), 1);
        EXPECT_EQ(errors(), std::vector<std::string>{});
        const tSmartGenGlob *gen = Traffic_SmartGen_Get();
        EXPECT_EQ(gen->multiThread, threading == Worker ? 1 : 0);
        EXPECT_EQ(gen->ownRoad, 1) << "the generator has a road of its own";
        EXPECT_NE(gen->road, road);
        const int route = DrivMan.Route.ObjId;
        DrivMan.Route.ObjId = -1;
        SimCore.State = SCState_Simulate;
        SimCore.DeltaT = 0.01;
        Vehicle.v = 20;
        for (int k = 1; k <= n; k++) {
            SimCore.Time = k * 0.01;
            Vehicle.sRoad = 300 + 20 * SimCore.Time;
            if (Traffic_Calc(0.01) != 0) {
                ADD_FAILURE() << k;
                break;
            }
        }
        const tTrafficData &d = Traffic_Data;
        for (int i = d.nObjManeuver; i < d.nInternal; i++)
            out.push_back({d.InternalList[i].Pub->t_0[0], d.InternalList[i].Pub->t_0[1], d.InternalList[i].Pub->LongVel});
        Traffic_Delete();
        DrivMan.Route.ObjId = route;
        SimCore.State = SCState_StartWait;
        return out;
    }
    tDrivManStart savedStart{};
    uint32_t savedSeed = 0;
    double savedV = 0;
    tTestRoad r;
    int link = -1, route = -1, back = -1;
};

// Checks made at every application of a range update, in the real flow of the cycle.
struct UpdateLog {
    int updates = 0, outside = 0, removed = 0, stale = 0;
    double farthest = 0; // largest link s of an object after an update [m]
};
UpdateLog *updateLog = nullptr;
void checkedApply(tSmartGenGlob *gen, int task)
{
    const tTrafficData &d = Traffic_Data;
    const int before = gen->nBin;
    smartGen_ApplyTask(gen, task);
    if (task != SGTask_UpdOLR && task != SGTask_RouteChange) return;
    updateLog->updates++;
    updateLog->removed += gen->nBin - before; // what the update took out
    for (int i = 0; i < gen->nBin; i++)
        for (int k = d.nObjManeuver; k < d.nObjMax; k++)
            if (d.PublicList[k].Pub == gen->binList[i].Pub) updateLog->stale++;
    for (int i = 0; i < d.nPrep; i++) {
        if (!smartGen_ObjInRange(gen, d.PrepList[i].Pub, d.PrepList[i].Priv)) updateLog->outside++;
        updateLog->farthest = std::max(updateLog->farthest, linkS(d.PrepList[i].Pub));
    }
}

// The ego drives 300 m at 20 m/s: the range follows it, each update leaves only objects inside
// the new range (those behind removed), and the road ahead of the first range is filled.
TEST_F(SmartGenStartTest, RangeFollowsTheEgoAndRemovesWhatFallsBehind)
{
    ASSERT_EQ(Traffic_New(run(swarmRun(Inline)), road), 1);
    ASSERT_EQ(errors(), std::vector<std::string>{});
    tSmartGenGlob *gen = Traffic_SmartGen_Get();
    ASSERT_NE(gen, nullptr);
    UpdateLog log;
    updateLog = &log;
    gen->applyFunc = checkedApply;
    const int n0 = Traffic_Data.nInternal;
    // The ego is a point moving along the route; the traffic needs no path list of it.
    DrivMan.Route.ObjId = -1;
    const double dt = 0.01;
    SimCore.State = SCState_Simulate;
    SimCore.DeltaT = dt;
    Vehicle.v = 20;
    for (int k = 1; k <= 1500; k++) {
        SimCore.Time = k * dt;
        Vehicle.sRoad = 300 + 20 * SimCore.Time;
        ASSERT_EQ(Traffic_Calc(dt), 0) << k;
    }
    updateLog = nullptr;
    EXPECT_GE(log.updates, 2);
    EXPECT_EQ(log.outside, 0);
    EXPECT_GT(log.removed, 0) << "objects fell behind the range";
    EXPECT_EQ(log.stale, 0) << "a removed object kept its visible slot";
    // At 600 m the range reaches 920 m: the first range ended at 620 m.
    EXPECT_GT(log.farthest, 700);
    EXPECT_GT(Traffic_Data.nInternal, n0 / 2) << "the range stays filled";
    EXPECT_LE(Traffic_Data.nInternal, 200);
    EXPECT_EQ(errors(), std::vector<std::string>{});
}

// The worker on a copy of the road under BlockSim gives the same traffic as the inline tasks:
// every object at the same place with the same speed after 12 s of driving.
TEST_F(SmartGenStartTest, WorkerAndInlineGiveTheSameTraffic)
{
    VKTh_Init();
    const auto inlined = drive(Inline, 1200);
    const auto worker = drive(Worker, 1200);
    VKTh_Cleanup();
    ASSERT_GT(inlined.size(), 10u);
    EXPECT_EQ(worker, inlined);
}

// A route change builds the range anew on the new route: the ego turns at link s 400 onto the
// route of the left lanes (route s 600 there), and after the change's delay the range lies
// around it in the new direction. A change to a route the road does not have cannot start: the
// step fails with its message and the range stays as it was.
TEST_F(SmartGenStartTest, RouteChangeBuildsTheRangeOnTheNewRoute)
{
    ASSERT_EQ(Traffic_New(run(swarmRun(Inline)), road), 1);
    ASSERT_EQ(errors(), std::vector<std::string>{});
    tSmartGenGlob *gen = Traffic_SmartGen_Get();
    DrivMan.Route.ObjId = -1;
    SimCore.State = SCState_Simulate;
    SimCore.DeltaT = 0.01;
    Vehicle.v = 20;
    Vehicle.sRoad = 300;
    const double pos[2] = {600, 0};
    const double bad[2] = {10, 0};
    // The traffic's own ego observer refuses the unknown route too; the generator, told first,
    // has noted it.
    EXPECT_EQ(p_DM_RouteChangeObserver_Notify(back + 100000, bad), -1);
    SimCore.Time = 0.01;
    EXPECT_EQ(Traffic_Calc(0.01), -1);
    EXPECT_EQ(errors(), std::vector<std::string>{"Smart Traffic Generator (Traffic Swarm): Error during route change"});
    EXPECT_EQ(gen->egoRouteObjId, route);
    EXPECT_EQ(gen->thread->state, SGState_Idle) << "not handed over";

    UpdateLog log;
    updateLog = &log;
    gen->applyFunc = checkedApply;
    ASSERT_EQ(p_DM_RouteChangeObserver_Notify(back, pos), 0);
    for (int k = 2; k <= 40; k++) {
        SimCore.Time = k * 0.01;
        Vehicle.sRoad = 600 + 20 * (SimCore.Time - 0.02);
        ASSERT_EQ(Traffic_Calc(0.01), 0) << k;
    }
    EXPECT_EQ(gen->egoRouteObjId, back);
    // At 20 m/s: 320 m ahead, 180 m behind on the new route: link s 400 down to 80, up to 580.
    const tGenLaneSection &g = gen->olr->ls[gen->olr->iEgo];
    EXPECT_EQ(g.dir, -1);
    EXPECT_NEAR(std::min(g.sAhead, g.sBehind), 80, 1e-9);
    EXPECT_NEAR(std::max(g.sAhead, g.sBehind), 580, 1e-9);
    updateLog = nullptr;
    EXPECT_EQ(log.updates, 1);
    EXPECT_EQ(log.outside, 0) << "only objects of the new range are left";
    EXPECT_GT(log.removed, 0) << "those beyond 580 m and behind 80 m went";
    EXPECT_EQ(errors(), std::vector<std::string>{});
}

// The covering range at the start: centre 10 m ahead of the ego's start (310, -1.75), radius
// 100 + 20 * (200 - 100) / 40 = 150 m at 20 m/s. Every generated object within it holds a
// numbered slot (at most 50) whose quantities show it; the others hold none.
TEST_F(SmartGenStartTest, VisibleObjectsFillTheNumberedSlots)
{
    ASSERT_EQ(Traffic_New(run(swarmRun(Inline)), road), 1);
    ASSERT_EQ(errors(), std::vector<std::string>{});
    const tTrafficData &d = Traffic_Data;
    ASSERT_EQ(d.nMirror, 50);
    int inside = 0;
    for (int i = d.nObjManeuver; i < d.nInternal; i++) {
        const tTrafficObj *o = d.InternalList[i].Pub;
        const double dx = o->t_0[0] - 310, dy = o->t_0[1] + 1.75;
        const bool near = dx * dx + dy * dy < 150 * 150;
        inside += near;
        if (!near) {
            EXPECT_EQ(o->TrfId, -1) << "an object outside holds no slot";
            continue;
        }
        ASSERT_GE(o->TrfId, 0);
        ASSERT_LT(o->TrfId, d.nObj);
        EXPECT_EQ(d.PublicList[o->TrfId].Pub, o);
        const tTrafficMirror &m = d.Mirror[o->TrfId - d.nObjManeuver];
        EXPECT_STREQ(o->Name, m.Obj.Name);
        EXPECT_EQ(m.Obj.ObjId, o->ObjId);
        EXPECT_DOUBLE_EQ(m.Obj.t_0[0], o->t_0[0]);
        EXPECT_EQ(o->State, TrfState_Moving);
    }
    EXPECT_GT(inside, 10);
    EXPECT_LE(inside, 50);
    EXPECT_EQ(Traffic.nObjs, inside);
    // The first slot's quantities read its occupant.
    const tDDictEntry *v = DDictGetEntry("Traffic.Gen00.LongVel");
    ASSERT_NE(v, nullptr);
    const tTrafficObj *first = d.PublicList[d.nObjManeuver].Pub;
    ASSERT_NE(first, nullptr);
    EXPECT_DOUBLE_EQ(*static_cast<const double *>(v->Var), first->LongVel);
    EXPECT_GT(first->LongVel, 0);
}

TEST_F(SmartGenStartTest, RangeFillsAroundTheEgoAndRepeats)
{
    const std::vector<double> first = startTraffic();
    ASSERT_GT(first.size(), 10u) << "500 m of four lanes at 20 %";
    for (double s : first) {
        EXPECT_GE(s, 120 - 5) << "behind the range";
        EXPECT_LE(s, 620 + 5) << "ahead of the range";
    }
    const double lo = *std::min_element(first.begin(), first.end());
    const double hi = *std::max_element(first.begin(), first.end());
    EXPECT_LT(lo, 200) << "the range is filled behind the ego";
    EXPECT_GT(hi, 540) << "and ahead of it";
    EXPECT_EQ(startTraffic(), first) << "the same seed makes the same traffic";
}

// The range at the start spans link s 120 to 620 (180 m behind, 320 m ahead of the ego at 300 at
// 20 m/s) over four lanes. Cars of 4.5 m with the driver's standstill distance 3 x 0.5 + 0.5 =
// 2 m take 6.5 m each below half occupancy, so a density of d % puts 4 x 500 x d / 100 / 6.5
// cars into it: 61.5 at 20 %, 30.8 at 10 %. Over 20 seeds the mean count holds that within 5 %
// (each stretch rounds its expected number up or down at random, a spread of well under one
// car per stretch).
TEST_F(SmartGenStartTest, RangeHoldsTheCountOfItsDensity)
{
    // A calm car driver whose personality values are all 0.5.
    write("Driver/HalfDrv", "FileIdent = Vantorix-TrafficAutoDriver 14\nLong.Kind = HDM\nObjectClassType = 1 0\n"
                            "SDweight = 1\nLong.HDM.Param = 0.5 0.5 0.5 0.5 0.5 0.5 0.5\nLong.HDM.ActivateHDM = 1\n"
                            "Long.CPV.AccLatMax = 2.5\nLong.CPV.DecMax = 2\nLong.Merge.Cautious = 0.5\n"
                            "Long.Junction.Param = 0.5 0.5 0.5\nLat.HDMbased.Param = 0.5 0.5 0.5 0.5 0.5 0.5\n"
                            "Long.ConsiderRoadElm = 1 0 1\n");
    const std::string cars = catalogue({{"Car", nullptr}}, {"HalfDrv"});
    for (double density : {20.0, 10.0}) {
        SCOPED_TRACE(testing::Message() << "density " << density);
        double sum = 0;
        const int seeds = 20;
        for (int seed = 1; seed <= seeds; seed++) {
            SimCore.RandomSeed = static_cast<uint32_t>(seed);
            const std::string keys = swarmRun(Inline) + cars + "Traffic.SmartGen.TrfSwarm.Density = " +
                                     std::to_string(density) + "\n";
            ASSERT_EQ(Traffic_New(run(keys), road), 1);
            ASSERT_EQ(errors(), std::vector<std::string>{});
            const tSmartGenGlob *gen = Traffic_SmartGen_Get();
            if (seed == 1) {
                // The swarm generator's own length per car is the one by hand.
                EXPECT_NEAR(ratioCar2lCmin(gen->swarmCreation->sd, 1, density / 100), 6.5, 1e-9);
            }
            const tTrafficData &d = Traffic_Data;
            for (int i = d.nObjManeuver; i < d.nInternal; i++) {
                const double s = linkS(d.InternalList[i].Pub);
                EXPECT_GE(s, 120 - 5);
                EXPECT_LE(s, 620 + 5);
            }
            sum += d.nInternal - d.nObjManeuver;
            Traffic_Delete();
        }
        const double expected = 4 * 500 * density / 100 / 6.5;
        EXPECT_NEAR(sum / seeds, expected, 0.05 * expected);
    }
}

// The borders of the range at the start ([120, 620] around the ego at 300, 180 m behind and 320
// ahead) are the sources of the traffic entering it: behind on the two lanes along the route,
// ahead on the two oncoming lanes. A lane has room from its border inward to its first object,
// less the 15 m kept before it, and not beyond 15 m short of the ego; less than 15 m is no room.
// An empty range has 165 m behind and 305 m ahead in each lane; a filled one the room its
// objects leave, lane by lane as computed here from their places; a full one (100 %) none.
TEST_F(SmartGenStartTest, BordersHaveRoomUpToTheirFirstObject)
{
    for (const char *keys : {"Traffic.SmartGen.TrfSwarm.GenerateAtStart = 0\n", "",
                             "Traffic.SmartGen.TrfSwarm.Density = 100\nTraffic.SmartGen.nObjsMax = 450\n"}) {
        SCOPED_TRACE(keys);
        ASSERT_EQ(Traffic_New(run(swarmRun(Inline) + keys), road), 1);
        ASSERT_EQ(errors(), std::vector<std::string>{});
        tSmartGenGlob *gen = Traffic_SmartGen_Get();
        const tTrafficSwarmOLR &olr = *gen->olr;
        ASSERT_EQ(olr.n, 1);
        const tGenLaneSection &g = olr.ls[0];
        ASSERT_DOUBLE_EQ(g.lower.s, 120);
        ASSERT_DOUBLE_EQ(g.upper.s, 620);
        // The room of each lane by hand from the objects' places.
        const tTrafficData &d = Traffic_Data;
        std::map<int, double> expected; // lane path -> room [m]
        for (const tGenBlock *b : {&g.lower, &g.upper})
            for (int k = 0; k < 2; k++) {
                const bool along = b == &g.lower;
                double first = 1e9;
                for (int i = d.nObjManeuver; i < d.nInternal; i++)
                    if (d.InternalList[i].Priv->Routing.DynPathObjId[0] == b->lanes[k]) {
                        const double s = linkS(d.InternalList[i].Pub);
                        first = std::min(first, along ? s - 120 : 620 - s);
                    }
                const double room = std::min(along ? 180.0 - 15 : 320.0 - 15, first - 15);
                if (room > 15) expected[b->lanes[k]] = room;
            }
        if (std::string(keys).find("GenerateAtStart") != std::string::npos) {
            EXPECT_EQ(expected.size(), 4u) << "an empty range has room in every lane";
        }
        if (std::string(keys).find("100") != std::string::npos) {
            EXPECT_TRUE(expected.empty()) << "a full one in none";
        }
        ASSERT_EQ(smartGen_BorderRoom(gen), static_cast<int>(expected.size()));
        for (int i = 0; i < gen->nRoom; i++) {
            const tGenRoom &r = gen->room[i];
            ASSERT_EQ(expected.count(r.lane), 1u) << r.lane;
            EXPECT_NEAR(r.hi - r.lo, expected[r.lane], 1e-6) << r.lane;
            EXPECT_TRUE(r.lo == 120 || r.hi == 620) << "at a border";
        }
        Traffic_Delete();
    }
}

// Into an empty range (GenerateAtStart off) traffic enters at its borders: after the filling
// task's delay objects stand behind the ego on the lanes along the route and ahead of it on the
// oncoming lanes, none within 15 m of the ego. A swarm density set to 0 while driving stops the
// entering traffic; set back to 20 % the borders fill again.
TEST_F(SmartGenStartTest, TrafficEntersAtTheBordersAndStopsAtDensityZero)
{
    ASSERT_EQ(Traffic_New(run(swarmRun(Inline) + "Traffic.SmartGen.TrfSwarm.GenerateAtStart = 0\n"), road), 1);
    ASSERT_EQ(errors(), std::vector<std::string>{});
    tSmartGenGlob *gen = Traffic_SmartGen_Get();
    const tTrafficData &d = Traffic_Data;
    EXPECT_EQ(d.nInternal, d.nObjManeuver);
    DrivMan.Route.ObjId = -1;
    SimCore.State = SCState_Simulate;
    SimCore.DeltaT = 0.01;
    Vehicle.v = 20;
    int k = 0;
    auto drive = [&](double until) {
        while (SimCore.Time < until - 1e-9) {
            k++;
            SimCore.Time = k * 0.01;
            Vehicle.sRoad = 300 + 20 * SimCore.Time;
            if (Traffic_Calc(0.01) != 0) return false;
        }
        return true;
    };
    ASSERT_TRUE(drive(0.3));
    ASSERT_GT(d.nInternal - d.nObjManeuver, 8) << "the four lanes' borders emitted";
    const tGenLaneSection &g = gen->olr->ls[0];
    for (int i = d.nObjManeuver; i < d.nInternal; i++) {
        const double s = linkS(d.InternalList[i].Pub);
        const int lane = d.InternalList[i].Priv->Routing.DynPathObjId[0];
        const bool along = lane == g.lower.lanes[0] || lane == g.lower.lanes[1];
        if (along) {
            EXPECT_GE(s, 120 - 5);
            EXPECT_LE(s, 285 + 5) << "behind the ego";
        } else {
            EXPECT_GE(s, 315 - 5) << "ahead of the ego";
            EXPECT_LE(s, 620 + 5);
        }
    }
    // Density 0: nothing more enters while the range moves on over new road.
    Traffic_SmartGen_TrfSwarm_SetDensity(0);
    ASSERT_TRUE(drive(0.4));
    EXPECT_DOUBLE_EQ(gen->densityPrep, 0) << "the clearing task took it over";
    const int made = gen->nCreated;
    ASSERT_TRUE(drive(8));
    EXPECT_EQ(gen->nCreated, made);
    Traffic_SmartGen_TrfSwarm_SetDensity(20);
    ASSERT_TRUE(drive(8.5));
    EXPECT_DOUBLE_EQ(gen->densityPrep, 0.2);
    EXPECT_GT(gen->nCreated, made) << "the borders fill again";
    EXPECT_EQ(errors(), std::vector<std::string>{});
}

// Between its tasks the generator's cycle (ego tracking, density changes, the disabled scan,
// the covering range) allocates nothing: every cycle that neither starts nor applies a task.
TEST_F(SmartGenStartTest, CyclesBetweenTasksAllocateNothing)
{
    if (!testAllocCountingWorks()) GTEST_SKIP() << "allocation counting not in use";
    VKTh_Init();
    ASSERT_EQ(Traffic_New(run(swarmRun(Worker)), road), 1);
    ASSERT_EQ(errors(), std::vector<std::string>{});
    tSmartGenGlob *gen = Traffic_SmartGen_Get();
    DrivMan.Route.ObjId = -1;
    SimCore.State = SCState_Simulate;
    SimCore.DeltaT = 0.01;
    Vehicle.v = 20;
    int counted = 0;
    for (int k = 1; k <= 600; k++) {
        SimCore.Time = k * 0.01;
        Vehicle.sRoad = 300 + 20 * SimCore.Time;
        const double tStart = gen->tStart;
        const int before = gen->thread->state;
        TestAllocs = 0;
        TestCountAllocs = true;
        const int rc = Traffic_SmartGen_Calc();
        TestCountAllocs = false;
        ASSERT_EQ(rc, 0) << k;
        // Counted: cycles with the worker idle before and after (no task started, none running
        // beside it, whose allocations would count too) or with results waiting for their delay.
        const int after = gen->thread->state;
        if (gen->tStart != tStart || before != after || (before != SGState_Idle && before != SGState_Results)) continue;
        counted++;
        EXPECT_EQ(TestAllocs.load(), 0) << "cycle " << k;
    }
    EXPECT_GT(counted, 300);
    Traffic_Delete();
    VKTh_Cleanup();
}

// With the sinks alone on (no swarm, no sources) the step still runs the sinks' line test, the
// only place where they take objects; the rest of the generator stays idle.
TEST_F(SmartGenStartTest, SinksAloneRunTheirStep)
{
    const std::string keys = "Traffic.N = 0\nTraffic.SmartGen.Mode = 0 0 1\nTraffic.SmartGen.Sink.ConsiderManObjs = 0\n"
                             "Traffic.SmartGen.nSinks = 1\nTraffic.SmartGen.Sink.0.LinkObjId = " +
                             std::to_string(link) +
                             "\nTraffic.SmartGen.Sink.0.InRefDir = 1\nTraffic.SmartGen.Sink.0.sLink = 300\n"
                             "Traffic.SmartGen.Sink.0.ValidForAllLanes = 1\n";
    ASSERT_EQ(Traffic_New(run(keys), road), 1);
    ASSERT_EQ(errors(), std::vector<std::string>{});
    const tSmartGenGlob *gen = Traffic_SmartGen_Get();
    ASSERT_NE(gen, nullptr);
    ASSERT_EQ(TrfSmartGen_Active(gen), 0);
    for (int k = 1; k <= 3; k++) {
        SimCore.Time = k * 0.01;
        ASSERT_EQ(Traffic_SmartGen_Calc(), 0);
    }
    EXPECT_EQ(gen->sinkCycle, 3);
    EXPECT_EQ(gen->thread, nullptr) << "no task machine";
}

// Generated objects taken out of the simulation: one that goes inactive (as at the end of its
// lanes) and one a sink hands over while it moves. Both give their visible slot up at once, get
// none again and leave the generator's lists in the cycle for the bin list, from which the next
// task frees them; the others stay.
TEST_F(SmartGenStartTest, DisabledObjectsLeaveTheListsAndGetNoSlotAgain)
{
    ASSERT_EQ(Traffic_New(run(swarmRun(Inline)), road), 1);
    ASSERT_EQ(errors(), std::vector<std::string>{});
    tSmartGenGlob *gen = Traffic_SmartGen_Get();
    tTrafficData &d = Traffic_Data;
    DrivMan.Route.ObjId = -1;
    SimCore.State = SCState_Simulate;
    SimCore.DeltaT = 0.01;
    Vehicle.v = 20;
    int k = 0;
    auto step = [&] {
        k++;
        SimCore.Time = k * 0.01;
        Vehicle.sRoad = 300 + 20 * SimCore.Time;
        return Traffic_Calc(0.01);
    };
    ASSERT_EQ(step(), 0);
    // Two visible generated objects.
    tTrfObjPair gone[2]{};
    for (int i = d.nObjManeuver, n = 0; i < d.nObj && n < 2; i++)
        if (d.PublicList[i].Pub != nullptr) gone[n++] = d.PublicList[i];
    ASSERT_NE(gone[1].Pub, nullptr);
    const int nBefore = d.nInternal;
    TrafficObj_Deactivate(gone[0].Pub, gone[0].Priv, 1);
    trafficObj_QueueDisabledObject(gone[1].Pub, gone[1].Priv);
    trafficObj_QueueDisabledObject(gone[1].Pub, gone[1].Priv); // twice counts once
    EXPECT_EQ(gone[1].Pub->TrfId, -1) << "the slot is freed at once";
    ASSERT_EQ(step(), 0);
    auto held = [&](const tTrafficObj *o) {
        int n = 0;
        for (int i = 0; i < d.nObjMax; i++) n += d.PublicList[i].Pub == o;
        for (int i = 0; i < d.nPrep; i++) n += d.PrepList[i].Pub == o;
        for (int i = 0; i < d.nInternal; i++) n += d.InternalList[i].Pub == o;
        return n;
    };
    for (const tTrfObjPair &q : gone) {
        EXPECT_EQ(held(q.Pub), 0);
        int binned = 0;
        for (int i = 0; i < gen->nBin; i++) binned += gen->binList[i].Pub == q.Pub;
        for (int i = 0; i < gen->nDelete; i++) binned += gen->deleteList[i].Pub == q.Pub;
        EXPECT_EQ(binned, 1);
    }
    EXPECT_EQ(gen->nDisabled, 0);
    EXPECT_EQ(d.nInternal, nBefore - 2);
    // Driving on: the range's updates free them and no slot ever shows them.
    for (int n = 0; n < 400; n++) {
        ASSERT_EQ(step(), 0);
        if (gen->nBin == 0 && gen->nDelete == 0) break;
        for (int i = 0; i < gen->nBin; i++)
            for (const tTrfObjPair &q : gone) {
                if (gen->binList[i].Pub == q.Pub) {
                    EXPECT_EQ(held(q.Pub), 0);
                }
            }
    }
    EXPECT_EQ(errors(), std::vector<std::string>{});
}

} // namespace

namespace {

// Over the crossing of the test road (the ego at route s 20 on the west link, at rest: 170 m
// ahead to the route's end, 80 m behind to its start), with OffRoute one link deep and 100 m:
// the range at the start covers the south and north links whole and fills them with traffic of
// both directions, as it fills the route; without OffRoute they stay empty. Traffic towards the
// crossing enters at their outer ends.
TEST_F(SmartGenStartTest, BranchesOffTheRouteAreFilled)
{
    testRoad = std::make_unique<tTestRoad>();
    tTestRoad &x = *testRoad;
    int C = -1;
    const int over = x.planeCrossingRoute(&C);
    ASSERT_GE(over, 0);
    ASSERT_EQ(x.finish(), 0);
    useRoad(x.road);
    DrivMan.Route.ObjId = over;
    DrivMan.Start.sRoute = 20;
    DrivMan.Start.Velocity = 0;
    DrivMan.Start.Pos[0] = -40, DrivMan.Start.Pos[1] = -1.75, DrivMan.Start.Pos[2] = tTestRoad::plane(-40, -1.75);
    tRoadJunctionInfo ji{};
    ASSERT_EQ(RoadGetJuncInfo(x.road, C, &ji), 0);
    for (int on : {1, 0}) {
        SCOPED_TRACE(testing::Message() << "OffRoute " << on);
        const std::string keys = swarmRun(Inline) + "Traffic.SmartGen.TrfSwarm.Density = 30\n"
                                 "Traffic.SmartGen.TrfSwarm.OLR.OffRoute = " + std::to_string(on) +
                                 "\nTraffic.SmartGen.TrfSwarm.OLR.OffRouteMaxLinks = 1\n"
                                 "Traffic.SmartGen.TrfSwarm.OLR.OffRouteMaxPreview = 100\n";
        ASSERT_EQ(Traffic_New(run(keys), road), 1);
        ASSERT_EQ(errors(), std::vector<std::string>{});
        const tSmartGenGlob *gen = Traffic_SmartGen_Get();
        EXPECT_EQ(gen->olr->n - gen->olr->nRoute, on ? 2 : 0);
        std::map<int, std::set<int>> lanesOn; // link -> lane paths holding objects
        const tTrafficData &d = Traffic_Data;
        for (int i = d.nObjManeuver; i < d.nInternal; i++)
            lanesOn[d.InternalList[i].Pub->LinkObjId].insert(d.InternalList[i].Priv->Routing.DynPathObjId[0]);
        int branchObjs = 0, branchLanes = 0;
        for (int a = 0; a < ji.nArms; a++) {
            const int l = ji.linkIds[a];
            bool route = false;
            for (int k = 0; k < gen->olr->nRoute; k++) route = route || gen->olr->ls[k].linkObjId == l;
            if (route || lanesOn.count(l) == 0) continue;
            branchObjs++;
            branchLanes += static_cast<int>(lanesOn[l].size());
        }
        if (on) {
            EXPECT_EQ(branchObjs, 2) << "both branches hold traffic";
            EXPECT_EQ(branchLanes, 4) << "in both directions";
        } else {
            EXPECT_EQ(branchObjs, 0);
        }
        Traffic_Delete();
    }
}

} // namespace

namespace {

// A user source and a user sink alone on the straight link of 1000 m (the swarm off): the
// source at link s 100 on the inner right lane emits 720 objects per hour starting at 10 m/s
// (36 km/h), so one every 3600 / 720 = 5 s, at least 10 m/s x 5 s = 50 m behind the one before;
// the sink at link s 300 takes every one that arrives, in the cycle it crosses the line.
class SmartGenSourceSinkTest : public SmartGenStartTest {
  protected:
    void SetUp() override
    {
        SmartGenStartTest::SetUp();
        // The source's catalogue holds both classes (its mix is half cars): the example's
        // swarm car, truck and calm driver.
        for (const char *f : {"Template/SwarmCar", "Template/SwarmTruck", "Driver/SwarmCalm"}) copyExample(f);
    }
    std::string sourceSinkRun() const
    {
        return std::string(Inline) +
               "Traffic.SmartGen.Source.Template.N = 2\nTraffic.SmartGen.Source.Template.0.FName = SwarmCar\n"
               "Traffic.SmartGen.Source.Template.1.FName = SwarmTruck\nTraffic.SmartGen.Source.AutoDriver.N = 1\n"
               "Traffic.SmartGen.Source.AutoDriver.0.FName = SwarmCalm\n"
               "Traffic.N = 0\nTraffic.GenDriverBehavior.FName = Standard\n"
               "Traffic.SmartGen.Mode = 0 1 1\nTraffic.SmartGen.CovRange.nObjsMax = 20\nTraffic.SmartGen.nObjsMax = 50\n"
               "Traffic.SmartGen.CovRange.Range = 500 500\nTraffic.SmartGen.CovRange.Offset = 0\n"
               "Traffic.SmartGen.tSync = 200 50\nTraffic.SmartGen.CoordBehavior = 0\nTraffic.SmartGen.dtMovieLatency = 0\n"
               "Traffic.SmartGen.Source.CovRange = 1\nTraffic.SmartGen.nSources = 1\n"
               "Traffic.SmartGen.Source.0.LinkObjId = " + std::to_string(link) + "\n"
               "Traffic.SmartGen.Source.0.InRefDir = 1\nTraffic.SmartGen.Source.0.sLink = 100\n"
               "Traffic.SmartGen.Source.0.ValidForAllLanes = 0\nTraffic.SmartGen.Source.0.nLanes = 1\n"
               "Traffic.SmartGen.Source.0.Lane.0.ID = 0\nTraffic.SmartGen.Source.0.Mode = Rate\n"
               "Traffic.SmartGen.Source.0.Rate = 720\nTraffic.SmartGen.Source.0.Speed = 10\n"
               "Traffic.SmartGen.Source.0.CarRatio = 100\n"
               "Traffic.SmartGen.Sink.ConsiderManObjs = 0\nTraffic.SmartGen.nSinks = 1\n"
               "Traffic.SmartGen.Sink.0.LinkObjId = " + std::to_string(link) + "\n"
               "Traffic.SmartGen.Sink.0.InRefDir = 1\nTraffic.SmartGen.Sink.0.sLink = 300\n"
               "Traffic.SmartGen.Sink.0.ValidForAllLanes = 1\n";
    }
    // Each source object as the run shows it: when and where it was first and last seen, its
    // start speed, and the link s of the object before it when it appeared.
    struct Seen {
        double tFirst, sFirst, vFirst, tLast, sLast, sAhead;
    };
};

TEST_F(SmartGenSourceSinkTest, SourceEmitsByRateAndTheSinkTakesThemAtItsLine)
{
    ASSERT_EQ(Traffic_New(run(sourceSinkRun()), road), 1);
    ASSERT_EQ(errors(), std::vector<std::string>{});
    const int route = DrivMan.Route.ObjId;
    DrivMan.Route.ObjId = -1;
    SimCore.State = SCState_Simulate;
    SimCore.DeltaT = 0.01;
    Vehicle.v = 0;
    Vehicle.sRoad = 300;
    std::map<int, Seen> seen;
    const double tEnd = 32;
    for (int k = 1; k <= 3200; k++) {
        SimCore.Time = k * 0.01;
        ASSERT_EQ(Traffic_Calc(0.01), 0) << k;
        const tTrafficData &d = Traffic_Data;
        for (int i = d.nObjManeuver; i < d.nInternal; i++) {
            const tTrafficObj *o = d.InternalList[i].Pub;
            EXPECT_EQ(o->OriginMark, SGKind_Source);
            const double x = linkS(o);
            auto it = seen.find(o->ObjId);
            if (it == seen.end()) seen[o->ObjId] = {SimCore.Time, x, o->LongVel, SimCore.Time, x, -1};
            else it->second.tLast = SimCore.Time, it->second.sLast = x;
        }
        // The object just made has the one emitted before it nearest ahead.
        for (auto &[id, o] : seen)
            if (o.tFirst == SimCore.Time)
                for (int i = d.nObjManeuver; i < d.nInternal; i++) {
                    const double x = linkS(d.InternalList[i].Pub);
                    if (x > o.sFirst + 1 && (o.sAhead < 0 || x < o.sAhead)) o.sAhead = x;
                }
    }
    const int taken = Traffic_SmartGen_Get()->nSinkTaken;
    Traffic_Delete();
    DrivMan.Route.ObjId = route;
    SimCore.State = SCState_StartWait;

    // Emitted at 0, 5, ..., 30 s: seven objects, each made at its task's delay.
    ASSERT_EQ(seen.size(), 7u);
    double tPrev = -1;
    int gone = 0;
    for (const auto &[id, o] : seen) {
        // Within one cycle: the first is asked for in the first cycle, 10 ms after its time.
        if (tPrev >= 0) {
            EXPECT_NEAR(o.tFirst - tPrev, 3600.0 / 720, 0.01 + 1e-6) << id;
        }
        tPrev = o.tFirst;
        // Its centre half a car length ahead of the source, moved on 50 ms at 10 m/s.
        EXPECT_GT(o.sFirst, 100.5) << id;
        EXPECT_LT(o.sFirst, 104) << id;
        EXPECT_NEAR(o.vFirst, 10, 0.2) << id << " starts at the source speed";
        if (o.sAhead >= 0) {
            EXPECT_GE(o.sAhead - o.sFirst, 50 - 0.5) << id << " the one before is 5 s ahead";
        }
        EXPECT_LE(o.sLast, 300 + 0.3) << id << " none stays beyond the sink line";
        if (o.tLast < tEnd - 1e-9) {
            gone++;
            // Taken in the cycle it crossed the line: last seen within a cycle's travel of it.
            EXPECT_GT(o.sLast, 300 - 0.3) << id;
        }
    }
    EXPECT_GT(gone, 0) << "objects reached the sink";
    EXPECT_EQ(taken, gone) << "every object that left was taken by the sink";
    EXPECT_EQ(errors(), std::vector<std::string>{});
}

// The line test and the rate of a sink by hand.
TEST(SmartGenSinkLine, CrossingAndRate)
{
    struct Case {
        int prevOn;
        double uPrev;
        int curOn;
        double uCur;
        int crossed;
    } cases[] = {
        {1, 99.9, 1, 100.1, 1}, // over the line in this cycle
        {1, 99.8, 1, 99.95, 0}, // just before it
        {1, 100.0, 1, 100.2, 0}, // already on it last cycle: taken then
        {1, 100.2, 1, 100.4, 0}, // beyond it since
        {0, 0, 1, 100.3, 1},     // came from elsewhere and stands beyond it
        {0, 0, 1, 99.0, 0},
        {1, 99.0, 0, 0, 1},      // left the line's lanes from before it
        {0, 0, 0, 0, 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(smartGen_SinkLineCrossed(100, c.prevOn, c.uPrev, c.curOn, c.uCur), c.crossed)
            << c.uPrev << " -> " << c.uCur;

    tGenSink k{};
    k.rateMode = 1, k.allLanes = 1, k.nLanes = 2, k.rate[0] = 60, k.lastTime[0] = -1e99;
    // Rate 60: one per minute, all lanes together.
    EXPECT_EQ(smartGen_SinkTakes(&k, 0, 10), 1);
    EXPECT_EQ(smartGen_SinkTakes(&k, 1, 69.9), 0);
    EXPECT_EQ(smartGen_SinkTakes(&k, 1, 70), 1);
    tGenSink perLane{};
    perLane.rateMode = 1, perLane.nLanes = 2, perLane.rate[0] = perLane.rate[1] = 60;
    perLane.lastTime[0] = perLane.lastTime[1] = -1e99;
    EXPECT_EQ(smartGen_SinkTakes(&perLane, 0, 10), 1);
    EXPECT_EQ(smartGen_SinkTakes(&perLane, 1, 11), 1) << "each lane its own minute";
    EXPECT_EQ(smartGen_SinkTakes(&perLane, 0, 30), 0);
    tGenSink none = perLane;
    none.rate[0] = 0;
    EXPECT_EQ(smartGen_SinkTakes(&none, 0, 1e6), 0) << "rate 0 takes nothing";
    tGenSink every{};
    EXPECT_EQ(smartGen_SinkTakes(&every, 0, 0), 1);
    EXPECT_EQ(smartGen_SinkTakes(&every, 0, 0), 1) << "without rate mode every object";
    EXPECT_DOUBLE_EQ(smartGen_SourceInterval(720), 5.0);
    EXPECT_DOUBLE_EQ(smartGen_SourceInterval(0), -1.0);
}

} // namespace
