// Smart traffic generator, creation configuration on the example road Ring: template catalogues
// checked against the car ratio, weights that drop templates or are cut to 1, driver catalogues
// or sampled drivers, and the swarm generator made from what is kept.
#include "traffic/TrafficSmartGen.h"
#include "traffic/TrafficSmartGen_Internal.h"
#include "traffic/Traffic_Internal.h"

#include "core/rt/InfoUtils.h"
#include "infofile/Info.h"
#include "core/rt/VKThread.h"
#include "road/traffic/TrafficSD.h"
#include "road/traffic/TrafficSD_Internal.h"
#include "vehicle/records/DriverRecords.h"

#include <algorithm>
#include <array>
#include "tests/common/TestRoad_TestUtil.h"
#include "tests/traffic/TrafficProject_TestUtil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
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

// Vans and caravans go with the heavy vehicles, in the template mix as in the swarm generator's
// categories: a car and a van serve a car ratio of 80 %, a van alone wants a car beside it for a
// ratio of 50 %, a caravan alone serves a ratio of 0; the swarm draws the van as a heavy vehicle.
TEST_F(SmartGenCreateTest, VansAndCaravansCountAsHeavyVehicles)
{
    const std::string common = "FileIdent = Vantorix-TrafficTemplate 14\nMotion.Kind = 4Wheel\nMotion.mass = 2800\n"
                               "LVD.AxMax = 3\nLVD.vMax = 150\nLVD.Pmax = 90\nSDweight = 1\n";
    write("Template/Van", (common + "ObjectClass = Van\nBasics.Dimension = 5.5 2 2.4\n").c_str());
    write("Template/Caravan", (common + "ObjectClass = Caravan\nBasics.Dimension = 7 2.2 2.8\n").c_str());
    const std::string noCar = std::string(Swarm) +
                              ": Expected passenger car template (car ratio > 0%) but no corresponding template selected";
    struct Case {
        std::vector<std::pair<const char *, const char *>> tmpl;
        double carRatio;
        int rc;
        std::vector<std::string> errors;
        int nHeavy; // the swarm generator's heavy entries from the catalogue
    };
    const std::vector<Case> cases = {
        {{{"Car", nullptr}, {"Van", nullptr}}, 0.8, 0, {}, 1},
        {{{"Van", nullptr}}, 0.5, -1, {noCar}, 0},
        {{{"Caravan", nullptr}}, 0.5, -1, {noCar}, 0},
        {{{"Caravan", nullptr}}, 0.0, 0, {}, 1},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(make(catalogue(c.tmpl), c.carRatio), c.rc) << c.tmpl[0].first << " " << c.carRatio;
        EXPECT_EQ(errors(), c.errors) << c.tmpl[0].first << " " << c.carRatio;
        if (c.rc == 0) {
            ASSERT_NE(cfg.sd, nullptr);
            EXPECT_EQ(cfg.sd->Heavy.nObjUser, c.nHeavy);
            EXPECT_EQ(cfg.sd->Car.nObjUser + cfg.sd->Heavy.nObjUser, static_cast<int>(c.tmpl.size()));
        }
    }
    for (int cls = TrfClass_Motorcycle; cls <= TrfClass_TruckSemi; cls++)
        EXPECT_EQ(TrafficSD_IsHeavyClass(cls), cls >= TrfClass_Van ? 1 : 0) << cls;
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
