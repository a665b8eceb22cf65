// Smart traffic generator, creation configuration on the example road Ring: template catalogues
// checked against the car ratio, weights that drop templates or are cut to 1, driver catalogues
// or sampled drivers, and the swarm generator made from what is kept; on the oval, a lane's
// density carried across a Direct junction with road priorities propagated, and taken by the
// objects waiting at the range's borders.
#include "traffic/TrafficSmartGen.h"
#include "traffic/TrafficSmartGen_Internal.h"
#include "traffic/TrafficMotion.h"
#include "traffic/TrafficMan.h"
#include "traffic/Traffic_Internal.h"

#include "core/rt/InfoUtils.h"
#include "infofile/Info.h"
#include "core/rt/VKThread.h"
#include "road/core/Road.h"
#include "road/eval/RoadBuilder.h"
#include "road/eval/RoadEval.h"
#include "road/network/RoadJunction.h"
#include "road/network/RoadLanePath.h"
#include "road/network/RoadPath.h"
#include "road/traffic/TrafficSD.h"
#include "road/traffic/TrafficSD_Internal.h"
#include "road/objects/RoadControl.h"
#include "road/objects/RoadMarker.h"
#include "road/objects/RoadSensorObject.h"
#include "traffic/TrfLight.h"
#include "core/num/ObjectId.h"
#include "vehicle/Vehicle.h"
#include "core/rt/SimCore.h"
#include "core/dict/DataDict.h"
#include "vehicle/records/DriverRecords.h"
#include "driver/env/Environment.h"
#include "driver/env/RouteUtils_DynPath.h"

#include <algorithm>
#include <array>
#include "tests/common/AllocCount_TestUtil.h"
#include "tests/common/LogCatch_TestUtil.h"
#include "tests/common/RoadOval_TestUtil.h"
#include "tests/common/TestRoad_TestUtil.h"
#include "tests/traffic/TrafficProject_TestUtil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr const char *Swarm = "Smart Traffic Generator (Traffic Swarm)";
constexpr const char *Pre = "Traffic.SmartGen.TrfSwarm.";

// The ego at route s of the generator's route: Vehicle.sRoad and its point of interest, which
// the generator follows, where the route has that s (one handle kept until release, so that a
// cycle that counts its allocations counts none here).
tRoadEvalHdl EgoAtEval = nullptr;
void egoAt(double s)
{
    Vehicle.sRoad = s;
    const tSmartGenGlob *gen = Traffic_SmartGen_Get();
    if (EgoAtEval == nullptr) EgoAtEval = RoadNewRoadEval(Env.Road, 0, 0, "test ego");
    if (gen == nullptr || EgoAtEval == nullptr) return;
    if (RoadEvalGetRouteObjId(EgoAtEval) != gen->egoRouteObjId) {
        RoadResetRoadEval(EgoAtEval, Env.Road);
        RoadEvalSetRouteByObjId(EgoAtEval, gen->egoRouteObjId, 0);
    }
    const tRoadRouteEvalIn in{s, 0, 0, 0, 0};
    tRoadRouteEvalRes res{};
    if (RoadRouteEval(EgoAtEval, "", 0, &in, &res) == 0)
        for (int i = 0; i < 3; i++) Vehicle.PoI.t[i] = res.xyz[i];
}
void egoAtRelease()
{
    RoadDeleteRoadEval(EgoAtEval);
    EgoAtEval = nullptr;
}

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
        egoAtRelease();
        std::memcpy(Vehicle.PoI.t, savedPoI, sizeof savedPoI);
        TrafficProjectTest::TearDown();
    }
    double savedPoI[3] = {Vehicle.PoI.t[0], Vehicle.PoI.t[1], Vehicle.PoI.t[2]};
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
        tInfo *inf = run(keys);
        return initInfoFileCreation(inf, road, &cfg, carRatio, Pre, Swarm, 1, routingOf(inf));
    }
    // The routing extension of the generated objects, as the generator's start reads it.
    static tTrfRoutingExtend routingOf(tInfo *inf)
    {
        tTrfRoutingExtend r{};
        RoutingExtendParam_ReadIn(nullptr, nullptr, inf, "Traffic.", &r, 1);
        return r;
    }
    static std::vector<std::string> errors() { return LogCatch::take(LogKind_Err, false); }

    // A straight link of 300 m with one lane each way, the swarm of one car template on it (the
    // test run's keys and more) and the generator's driver behaviour (deleted by the test).
    void straightLane(int &link, int &path, tInfo *&behavior, const std::string &more = "")
    {
        testRoad = std::make_unique<tTestRoad>();
        tTestRoad &r = *testRoad;
        link = r.straight(0, 0, 0, 0, 300, {3.5}, {3.5});
        ASSERT_GE(link, 0);
        ASSERT_EQ(r.finish(), 0);
        path = r.lanePath(link, 1);
        ASSERT_GE(path, 0);
        useRoad(r.road);
        copyExample("Behavior/Standard");
        tInfo *inf = run(catalogue({{"Car", nullptr}}) +
                         "Traffic.N = 0\nTraffic.GenDriverBehavior.FName = Standard\n" + more);
        ASSERT_EQ(Traffic_New(inf, road), 1);
        ASSERT_EQ(initInfoFileCreation(inf, road, &cfg, 1.0, Pre, Swarm, 1, routingOf(inf)), 0);
        ASSERT_EQ(traffic_createInfofileHandle(inf, &behavior, "Traffic.GenDriverBehavior.FName", "Behavior",
                                               "no behaviour", "TrafficGenDriverBehavior"),
                  0);
    }
    // A sampled description on the lane path at s (the rear end), 36 km/h, no departure distance.
    static tTrafficSDObjIn pathDesc(int link, int path, double s)
    {
        tTrafficSDObjIn d{};
        d.CatId = 0, d.LinkObjId = link, d.PosKind = TrafficSD_Pos_Path, d.RouteId = -1, d.PathObjId = path;
        d.JuncPathObjId = -1, d.s = s, d.v = 36, d.vDesired = 50, d.Gap = -99999.0;
        d.AxMax = 3, d.vMax = 150, d.Pmax = 80, d.AyMax = 3, d.MergeCautious = 0.5;
        for (double &h : d.HDM) h = 0.5;
        for (double &j : d.J) j = 0.5;
        for (double &l : d.L) l = 0.5;
        return d;
    }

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
    int link = -1, path = -1;
    tInfo *behavior = nullptr;
    straightLane(link, path, behavior);
    if (HasFatalFailure()) return;

    // The second object's start, speeds and number differ from the first's: each is read with its
    // own sampled values and keeps its own number's identity and cycle offset, though the
    // generator reads all its objects under one set of keys.
    struct Case {
        double gap, s, v, vDesired;
        int index;
    };
    for (const Case &k : {Case{-99999.0, 40, 36, 50, 3}, Case{50.0, 65, 54, 80, 9}}) {
        const double gap = k.gap;
        tTrafficSDObjIn d = pathDesc(link, path, k.s);
        d.v = k.v;
        d.vDesired = k.vDesired;
        d.Gap = gap;
        tSmartGenNewObj o{};
        const int index = k.index;
        const int rc = trafficObj_New(SGKind_Swarm, &cfg, behavior, road, 0, &d, index, 17, &o, 0, -99999);
        EXPECT_EQ(rc, 0) << LogCatch::take(LogKind_Err, false).size();
        if (rc == 0) {
            // The start s is the rear end; the record's s is the centre of mass, Fr12CoM ahead.
            EXPECT_NEAR(o.priv->Fr12CoM, 2.25, 1e-9);
            EXPECT_NEAR(o.pub->sRoad, k.s + o.priv->Fr12CoM, 1e-6);
            EXPECT_NEAR(o.pub->LongVel, k.v / 3.6, 1e-9) << k.v << " km/h";
            EXPECT_EQ(o.pub->ObjId, ObjId_TrafficBase + index);
            EXPECT_DOUBLE_EQ(o.pub->Length, 4.5);
            EXPECT_EQ(o.pub->TrfId, -1);
            EXPECT_EQ(o.pub->OriginMark, SGKind_Swarm);
            EXPECT_EQ(o.predecessor, 17);
            EXPECT_EQ(o.priv->WaitingSrcObj, gap < 0 ? 0 : 1);
            EXPECT_DOUBLE_EQ(o.departDist, gap);
            // What the keys left to their readers' defaults give: no name or info, detected
            // by both kinds of sensor, no lighting, 200 Hz, hidden at the end of its maneuvers.
            EXPECT_STREQ(o.pub->Name, "");
            EXPECT_STREQ(o.pub->Info, "");
            EXPECT_EQ(o.pub->DetectMask, 3);
            EXPECT_EQ(o.priv->Lighting, 0);
            ASSERT_NE(o.priv->Motion, nullptr);
            EXPECT_EQ(o.priv->Motion->UpdRate, 200);
            EXPECT_EQ(o.priv->Motion->TreatAtEnd, TrfTreatAtEnd_Hide);
            EXPECT_EQ(o.priv->Motion->nMan, 1);
            EXPECT_EQ(o.priv->Motion->nCycleOffset, index % 5);
            ASSERT_GE(o.priv->Motion->Man[0].nLongSteps, 1);
            EXPECT_NEAR(o.priv->Motion->Man[0].LongSteps[0].Long.AutoSpeed, k.vDesired / 3.6, 1e-9);
        }
        // Nothing stays in the creation set under the object's own number.
        const std::string p = "Traffic." + std::to_string(index);
        char **left = InfoListKeys(cfg.creationInf, p.c_str(), 0);
        EXPECT_TRUE(left == nullptr || left[0] == nullptr) << (left != nullptr && left[0] != nullptr ? left[0] : "");
        InfoFreeTxt(left);
        trafficObj_Delete(o.pub, o.priv, 0);
        std::free(o.pub);
        std::free(o.priv);
    }
    // A per-key value bound to a sampled key of the class's template gives way to the object's
    // value instead of staying in front of it; without per-key values the sampled value is set
    // in place, the same for every reader.
    ASSERT_EQ(cfg.stochasticDriver, 1);
    tInfo *tmpl = cfg.templates[0];
    for (const bool bound : {true, false}) {
        if (bound) {
            InfoSetKeyValueStr("LVD.vMax", "77");
            EXPECT_DOUBLE_EQ(iGetDblOpt(tmpl, "LVD.vMax", 0), 77) << "the per-key value is bound";
        }
        tTrafficSDObjIn d = pathDesc(link, path, 40);
        d.vMax = bound ? 150 : 120;
        tSmartGenNewObj o{};
        EXPECT_EQ(trafficObj_New(SGKind_Swarm, &cfg, behavior, road, 0, &d, 5, -1, &o, 0, -99999), 0);
        EXPECT_DOUBLE_EQ(iGetDblOpt(tmpl, "LVD.vMax", 0), d.vMax) << (bound ? "bound" : "none bound");
        EXPECT_DOUBLE_EQ(iGetDblOpt(tmpl, "LVD.Pmax", 0), 80);
        if (bound) InfoUnsetKeyValue("LVD.vMax");
        trafficObj_Delete(o.pub, o.priv, 0);
        std::free(o.pub);
        std::free(o.priv);
    }
    InfoDelete(behavior);
}

// A generated object whose start cannot be found (beyond its lane path's end, before its start,
// on no path) is refused naming itself by its own number, not by the number its keys stand
// under in the creation set; its start, which no file of the user's holds, is named by the
// values it was given.
TEST_F(SmartGenCreateTest, RefusedStartNamesTheObjectsOwnNumber)
{
    int link = -1, path = -1;
    tInfo *behavior = nullptr;
    straightLane(link, path, behavior);
    if (HasFatalFailure()) return;
    const std::string p = std::to_string(path), failed = "Can't get start position of traffic object 7\n";
    struct Case {
        int pathObjId;
        double s;
        std::vector<std::string> errors;
    };
    const std::vector<Case> cases = {
        {path, 400,
         {"Traffic object 7: Start road position is outside of route/path length, generated start (400.000000 "
          "0.000000) on path " + p + "\n",
          failed}},
        {path, -20,
         {"Traffic object 7: Start road position must be positive, generated start (-20.000000 0.000000) on path " + p + "\n",
          failed}},
        {999, 40, {"Traffic object 7: Invalid dynamic path object Id 999\n"}}, // no object of the road
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.s);
        const tTrafficSDObjIn d = pathDesc(link, c.pathObjId, c.s);
        tSmartGenNewObj o{};
        EXPECT_EQ(trafficObj_New(SGKind_Swarm, &cfg, behavior, road, 0, &d, 7, -1, &o, 0, -99999), -1);
        EXPECT_EQ(errors(), c.errors);
        EXPECT_EQ(LogCatch::take(LogKind_Warn, false), std::vector<std::string>{});
        // A refused object leaves no key behind either.
        char **left = InfoListKeys(cfg.creationInf, "Traffic.7", 0);
        EXPECT_TRUE(left == nullptr || left[0] == nullptr);
        InfoFreeTxt(left);
        trafficObj_Delete(o.pub, o.priv, 0);
        std::free(o.pub);
        std::free(o.priv);
    }
    InfoDelete(behavior);
}

// The test run's routing extension reaches every generated object as the generator's start read
// it: a value refused there (a count of junctions with a fraction) is said once, by the test
// run's key and file, and the objects take the default in its place; the others they take to
// the bit. The objects' own reads said the refusal again for every object, naming no file.
TEST_F(SmartGenCreateTest, RoutingExtensionIsCheckedOnceAtTheStart)
{
    int link = -1, path = -1;
    tInfo *behavior = nullptr;
    straightLane(link, path, behavior,
                 "Traffic.Routing.ExtendList.nJunctionMax = 2.7\n"
                 "Traffic.Routing.ExtendList.CornerView.ConsiderAngle = 1\n"
                 "Traffic.Routing.ExtendList.CornerView.distAfterJunc = 45.1 # m\n");
    if (HasFatalFailure()) return;
    EXPECT_EQ(errors(), std::vector<std::string>{
                            "Value '2.7' is no whole number, key "
                            "'Traffic.Routing.ExtendList.nJunctionMax', file '(memory block)'"});
    for (int index : {3, 4, 5}) {
        SCOPED_TRACE(index);
        const tTrafficSDObjIn d = pathDesc(link, path, 20.0 * index);
        tSmartGenNewObj o{};
        EXPECT_EQ(
            trafficObj_New(SGKind_Swarm, &cfg, behavior, road, 0, &d, index, -1, &o, 0, -99999), 0);
        EXPECT_EQ(errors(), std::vector<std::string>{});
        ASSERT_NE(o.priv, nullptr);
        const tRU_Route2DynPath *h = o.priv->Route2DynPath;
        ASSERT_NE(h, nullptr);
        EXPECT_EQ(h->nJunctionMax, 2);
        EXPECT_EQ(h->DistAfterFirstJunc, 100.0);
        EXPECT_EQ(h->CornerView, 1);
        EXPECT_EQ(h->CornerViewDistBefore, 70.0);
        EXPECT_EQ(h->CornerViewDistAfter, 45.1);
        trafficObj_Delete(o.pub, o.priv, 0);
        std::free(o.pub);
        std::free(o.priv);
    }
    InfoDelete(behavior);
}

// A generated object whose sampled desired speed the step reader refuses (below 0, not finite)
// is refused naming itself by its own number and the step it was given, not a key of the
// program's creation set, which no file of the user's holds.
TEST_F(SmartGenCreateTest, RefusedDesiredSpeedNamesTheObjectAndItsStep)
{
    int link = -1, path = -1;
    tInfo *behavior = nullptr;
    straightLane(link, path, behavior);
    if (HasFatalFailure()) return;
    const std::string at = "Traffic object 7, maneuver 0, longitudinal step 0: ";
    const struct {
        double vDesired;
        std::string error;
    } cases[] = {
        {-5, at + "desired speed -5 of 'auto' is below 0, generated step (auto -5.000000)"},
        {std::nan(""), at + "'auto nan' holds a number that is not finite ('nan'), generated step (auto nan)"},
        {-HUGE_VAL, at + "'auto -inf' holds a number that is not finite ('-inf'), generated step (auto -inf)"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.vDesired);
        tTrafficSDObjIn d = pathDesc(link, path, 40);
        d.vDesired = c.vDesired;
        tSmartGenNewObj o{};
        EXPECT_EQ(trafficObj_New(SGKind_Swarm, &cfg, behavior, road, 0, &d, 7, -1, &o, 0, -99999), -1);
        EXPECT_EQ(errors(), std::vector<std::string>{c.error});
        EXPECT_EQ(LogCatch::take(LogKind_Warn, false), std::vector<std::string>{});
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
        beforeFinish();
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
            egoAt(300 + 20 * SimCore.Time);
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
    // What a derived fixture adds to the road before it is finished.
    virtual void beforeFinish() {}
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
        egoAt(300 + 20 * SimCore.Time);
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

// Frozen traffic: the objects stand, but the generator's range still follows the ego.
TEST_F(SmartGenStartTest, TheRangeFollowsTheEgoWhileTheTrafficIsFrozen)
{
    ASSERT_EQ(Traffic_New(run(swarmRun(Inline)), road), 1);
    tSmartGenGlob *gen = Traffic_SmartGen_Get();
    ASSERT_NE(gen, nullptr);
    UpdateLog log;
    updateLog = &log;
    gen->applyFunc = checkedApply;
    DrivMan.Route.ObjId = -1;
    const double dt = 0.01;
    SimCore.State = SCState_Simulate;
    SimCore.DeltaT = dt;
    Vehicle.v = 20;
    Traffic.Freeze = 1;
    for (int k = 1; k <= 1500; k++) {
        SimCore.Time = k * dt;
        egoAt(300 + 20 * SimCore.Time);
        ASSERT_EQ(Traffic_Calc(dt), 0) << k;
    }
    Traffic.Freeze = 0;
    updateLog = nullptr;
    EXPECT_GE(log.updates, 2);
    EXPECT_GT(log.farthest, 700);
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
    egoAt(300);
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
        egoAt(600 + 20 * (SimCore.Time - 0.02));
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
// 20 m/s) over four lanes; 15 m inside each border stay clear for the objects that wait there
// (FillLinkSourceSpace), so 470 m are filled. Cars of 4.5 m with the driver's standstill
// distance 3 x 0.5 + 0.5 = 2 m take 6.5 m each below half occupancy, so a density of d % puts
// 4 x 470 x d / 100 / 6.5 cars into it: 57.8 at 20 %, 28.9 at 10 %. Over 20 seeds the mean count holds that within 5 %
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
                EXPECT_GE(s, 135 - 5);
                EXPECT_LE(s, 605 + 5);
            }
            sum += d.nInternal - d.nObjManeuver;
            Traffic_Delete();
        }
        const double expected = 4 * 470 * density / 100 / 6.5;
        EXPECT_NEAR(sum / seeds, expected, 0.05 * expected);
    }
}

// The borders of the range at the start ([120, 620] around the ego at 300, 180 m behind and 320
// ahead) are the sources of the traffic entering it: behind on the two lanes along the route,
// ahead on the two oncoming lanes, one slot per lane, its object waiting 1 m inside the border
// (lane path s 121 along, 1000 - 620 + 1 = 381 against). After the filling task's delay of
// 0.2 s every slot holds one waiting swarm object standing there at rest; before it none.
TEST_F(SmartGenStartTest, EveryBorderLaneHoldsOneWaitingObject)
{
    ASSERT_EQ(Traffic_New(run(swarmRun(Inline) + "Traffic.SmartGen.TrfSwarm.GenerateAtStart = 0\n"), road), 1);
    ASSERT_EQ(errors(), std::vector<std::string>{});
    tSmartGenGlob *gen = Traffic_SmartGen_Get();
    const tGenLaneSection &g = gen->olr->ls[0];
    ASSERT_DOUBLE_EQ(g.lower.s, 120);
    ASSERT_DOUBLE_EQ(g.upper.s, 620);
    std::map<int, double> expected; // lane path -> where its object waits on it
    for (int k = 0; k < 2; k++) expected[g.lower.lanes[k]] = 121, expected[g.upper.lanes[k]] = 381;
    int used = 0;
    for (int i = 0; i < SGBorder_Max; i++) {
        const tGenBorderSlot &z = gen->border[i];
        if (!z.used) continue;
        used++;
        ASSERT_EQ(expected.count(z.lane), 1u) << z.lane;
        EXPECT_NEAR(z.sPath, expected[z.lane], 1e-6) << z.lane;
        EXPECT_EQ(z.upper, z.lane == g.upper.lanes[0] || z.lane == g.upper.lanes[1]);
        EXPECT_EQ(z.waitObj, 0) << "filled by the task";
    }
    EXPECT_EQ(used, 4);
    DrivMan.Route.ObjId = -1;
    SimCore.State = SCState_Simulate;
    SimCore.DeltaT = 0.01;
    Vehicle.v = 0;
    egoAt(300);
    const tTrafficData &d = Traffic_Data;
    for (int k = 1; k <= 20; k++) {
        SimCore.Time = k * 0.01;
        ASSERT_EQ(Traffic_SmartGen_Calc(), 0);
        EXPECT_EQ(d.nPrep, 0) << "nothing before the delay, at " << SimCore.Time;
    }
    SimCore.Time = 0.21;
    ASSERT_EQ(Traffic_SmartGen_Calc(), 0);
    ASSERT_EQ(d.nPrep, 4);
    for (int i = 0; i < d.nPrep; i++) {
        const tTrafficObj *o = d.PrepList[i].Pub;
        const tTrafficObjPriv *p = d.PrepList[i].Priv;
        EXPECT_EQ(o->OriginMark, SGKind_Swarm);
        EXPECT_TRUE(IsWaitingSrcObj(p));
        const int z = smartGen_BorderSlotOf(gen, o->ObjId);
        ASSERT_GE(z, 0);
        EXPECT_EQ(p->Routing.DynPathObjId[0], gen->border[z].lane);
        EXPECT_GT(gen->border[z].departDist, 0) << "it keeps a gap to what is ahead";
        EXPECT_EQ(gen->border[z].predecessor, -1) << "the first of its lane";
        // Its start is its rear: the centre stands Fr12CoM further in.
        EXPECT_NEAR(linkS(o), gen->border[z].upper ? 619 - p->Fr12CoM : 121 + p->Fr12CoM, 1e-3);
    }
    Traffic_Delete();
}

// The oncoming lanes' border at the route's end (link s 1000, the ego starting at 700 at 20 m/s)
// stays where it is while the range moves on behind the ego. Its waiting objects depart one by
// one: each only once the one before it from that border has driven its departure distance
// plus the own length (and then within two cycles' travel), the one waiting across a range
// update is the same object at the same place after it, and the border behind, which moves,
// drops its waiting objects (they leave the lists) for new ones at the new border.
TEST_F(SmartGenStartTest, BorderObjectsWaitForTheirGapAndKeepTheirSlotAcrossUpdates)
{
    DrivMan.Start.sRoute = 700;
    DrivMan.Start.Pos[0] = 700;
    ASSERT_EQ(Traffic_New(run(swarmRun(Inline) + "Traffic.SmartGen.TrfSwarm.GenerateAtStart = 0\n"), road), 1);
    ASSERT_EQ(errors(), std::vector<std::string>{});
    tSmartGenGlob *gen = Traffic_SmartGen_Get();
    DrivMan.Route.ObjId = -1;
    SimCore.State = SCState_Simulate;
    SimCore.DeltaT = 0.01;
    Vehicle.v = 20;
    const tTrafficData &d = Traffic_Data;
    auto find = [&](int id) -> const tTrafficObj * {
        for (int i = d.nObjManeuver; i < d.nInternal; i++)
            if (d.InternalList[i].Pub->ObjId == id) return d.InternalList[i].Pub;
        return nullptr;
    };
    tGenBorderSlot before[SGBorder_Max];
    std::map<int, double> dist, distBefore; // travelled Distance by ObjId, now and a cycle ago
    const tTrafficSwarmOLR *olr = gen->olr;
    int departures = 0, prompt = 0, kept = 0, moved = 0, updates = 0;
    for (int k = 1; k <= 1400; k++) {
        std::copy(gen->border, gen->border + SGBorder_Max, before);
        distBefore = dist;
        SimCore.Time = k * 0.01;
        egoAt(700 + 20 * SimCore.Time);
        ASSERT_EQ(Traffic_Calc(0.01), 0) << k;
        dist.clear();
        for (int i = d.nObjManeuver; i < d.nInternal; i++) dist[d.InternalList[i].Pub->ObjId] = d.InternalList[i].Pub->Distance;
        const bool update = gen->olr != olr;
        olr = gen->olr;
        updates += update;
        for (int i = 0; i < SGBorder_Max; i++) {
            const tGenBorderSlot &z0 = before[i], &z = gen->border[i];
            if (update && z0.used && !z0.upper) {
                // The border behind moved on: the lane's slot is a new one there, empty, and the
                // object that waited at the old place has left the lists.
                int now = -1;
                for (int j = 0; j < SGBorder_Max; j++)
                    if (gen->border[j].used && gen->border[j].lane == z0.lane) now = j;
                ASSERT_GE(now, 0);
                EXPECT_GT(gen->border[now].sPath, z0.sPath + 50);
                EXPECT_EQ(gen->border[now].waitObj, 0);
                if (z0.waitObj != 0) {
                    EXPECT_EQ(find(z0.waitObj), nullptr) << "the moved border's object leaves the lists";
                }
                moved++;
            }
            if (!z0.used || z0.waitObj == 0) continue;
            if (update) {
                if (z0.upper) {
                    // The border ahead stayed: the same slot, the same object, still waiting.
                    EXPECT_TRUE(z.used && z.lane == z0.lane && z.waitObj == z0.waitObj) << k;
                    const tTrafficObj *o = find(z0.waitObj);
                    ASSERT_NE(o, nullptr);
                    EXPECT_TRUE(IsWaitingSrcObj(p_Traffic_GetByObjId_p(o->ObjId)));
                    kept++;
                }
                continue;
            }
            if (z.waitObj == z0.waitObj || !z0.upper) continue;
            // It departed: its predecessor had driven far enough, and not much more.
            const tTrafficObj *o = find(z0.waitObj);
            ASSERT_NE(o, nullptr);
            departures++;
            if (z0.predecessor < 0) continue;
            ASSERT_EQ(dist.count(z0.predecessor), 1u);
            const double need = z0.departDist + o->Length;
            EXPECT_GE(dist[z0.predecessor], need - 0.1) << k;
            if (distBefore.count(z0.predecessor) && distBefore[z0.predecessor] < need + 2 * 0.01 * 30) prompt++;
        }
    }
    EXPECT_GE(updates, 2);
    EXPECT_GE(kept, 2) << "waiting across an update";
    EXPECT_EQ(moved, 2 * updates);
    EXPECT_GE(departures, 6);
    EXPECT_GE(prompt, (departures - 2) * 8 / 10) << "departed as soon as the rule let it";
    EXPECT_EQ(errors(), std::vector<std::string>{});
}

// A border moved onto an object under way: the object overlaps the one waiting at the border,
// its rear 3 m ahead of the waiting one's, closer than any lead ahead of the waiting one's front.
// It holds the waiting object until it has driven the departure distance clear of its front.
TEST_F(SmartGenStartTest, ObjectOverlappingABorderSlotHoldsItsWaitingObject)
{
    ASSERT_EQ(Traffic_New(run(swarmRun(Inline) + "Traffic.SmartGen.TrfSwarm.GenerateAtStart = 0\n"), road), 1);
    ASSERT_EQ(errors(), std::vector<std::string>{});
    tSmartGenGlob *gen = Traffic_SmartGen_Get();
    DrivMan.Route.ObjId = -1;
    SimCore.State = SCState_Simulate;
    SimCore.DeltaT = 0.01;
    Vehicle.v = 20;
    egoAt(300);
    int k = 0;
    for (; k < 21; k++) {
        SimCore.Time = (k + 1) * 0.01;
        ASSERT_EQ(Traffic_SmartGen_Calc(), 0);
    }
    // The waiting object of the border behind, on a lane along the reference line.
    int z = -1;
    for (int i = 0; i < SGBorder_Max && z < 0; i++)
        if (gen->border[i].used && !gen->border[i].upper && gen->border[i].waitObj != 0) z = i;
    ASSERT_GE(z, 0);
    const tGenBorderSlot &slot = gen->border[z];
    const int waitId = slot.waitObj;
    const tTrafficObj *w = Traffic_GetByObjId(waitId);
    const tTrafficObjPriv *wp = p_Traffic_GetByObjId_p(waitId);
    ASSERT_NE(w, nullptr);
    // An object under way on the same lane, sampled as the swarm samples its border objects.
    tCreationCfg *cfg = gen->swarmCreation;
    tTrafficSDSource src{};
    src.Route = {TrafficSD_Kind_LanePath, slot.lane, 0.2, 1, 0, 0};
    src.s = slot.sPath;
    ASSERT_GE(TrafficSD_Gen_Source(cfg->sd, &src), 0);
    tTrafficSDObjIn desc = src.Obj;
    desc.PathObjId = slot.lane;
    desc.s = slot.sPath + 3;
    desc.Gap = -99999.0; // under way, not waiting
    tSmartGenNewObj o{};
    ASSERT_EQ(trafficObj_New(SGKind_Swarm, cfg, gen->behavior, Env.Road, 1, &desc, Traffic_Data.nObjManeuver + gen->nCreated++,
                             -1, &o, 0, -99999.0), 0);
    ASSERT_EQ(p_Traffic_Data_SmartGen_AddToPrepList(o.pub, o.priv), 0);
    p_UpdateTrafficList();
    const tTrafficObj *u = o.pub;
    ASSERT_FALSE(IsWaitingSrcObj(o.priv));
    auto rear = [](const tTrafficObj *x) { return x->sRoad - p_Traffic_GetByObjId_p(x->ObjId)->Fr12CoM; };
    ASSERT_LT(rear(u), rear(w) + w->Length) << "they overlap";
    int held = 0;
    for (; k < 2000 && IsWaitingSrcObj(wp); k++) {
        SimCore.Time = (k + 1) * 0.01;
        ASSERT_EQ(Traffic_Calc(0.01), 0) << k;
        held++;
    }
    ASSERT_FALSE(IsWaitingSrcObj(wp)) << "it departs once the road is free";
    EXPECT_GT(held, 1);
    // It went with the object ahead clear of its front by the departure distance (within a cycle's travel).
    const double gap = rear(u) - (rear(w) + w->Length);
    EXPECT_GE(gap, slot.departDist - 0.01 * u->LongVel - 0.1) << "held " << held << " cycles";
}

// A swarm density set to 0 while driving clears the borders at once (the clearing task takes
// every waiting object off its lane into the disabled list, the ones under way drive on) and
// nothing more enters while the range moves on; set back to 20 % every border lane holds a
// waiting object again after the filling task's delay, and traffic enters again.
TEST_F(SmartGenStartTest, DensityZeroClearsTheBordersAndRaisedAgainRefillsThem)
{
    ASSERT_EQ(Traffic_New(run(swarmRun(Inline) + "Traffic.SmartGen.TrfSwarm.GenerateAtStart = 0\n"), road), 1);
    ASSERT_EQ(errors(), std::vector<std::string>{});
    tSmartGenGlob *gen = Traffic_SmartGen_Get();
    const tTrafficData &d = Traffic_Data;
    DrivMan.Route.ObjId = -1;
    SimCore.State = SCState_Simulate;
    SimCore.DeltaT = 0.01;
    Vehicle.v = 20;
    int k = 0;
    auto drive = [&](double until) {
        while (SimCore.Time < until - 1e-9) {
            k++;
            SimCore.Time = k * 0.01;
            egoAt(300 + 20 * SimCore.Time);
            if (Traffic_Calc(0.01) != 0) return false;
        }
        return true;
    };
    auto count = [&](bool waiting) {
        int n = 0;
        for (int i = d.nObjManeuver; i < d.nInternal; i++) n += (IsWaitingSrcObj(d.InternalList[i].Priv) != 0) == waiting;
        return n;
    };
    auto slots = [&](int *filled) {
        int n = 0;
        *filled = 0;
        for (int i = 0; i < SGBorder_Max; i++)
            if (gen->border[i].used) n++, *filled += gen->border[i].waitObj != 0;
        return n;
    };
    ASSERT_TRUE(drive(3));
    ASSERT_GT(count(false), 3) << "traffic entered";
    int filled = 0;
    ASSERT_EQ(slots(&filled), 4);
    // Density 0: the next cycle's clearing task takes them off; the ones under way stay.
    const int underWay = count(false);
    Traffic_SmartGen_TrfSwarm_SetDensity(0);
    ASSERT_TRUE(drive(3.02));
    EXPECT_EQ(count(true), 0) << "none waits";
    slots(&filled);
    EXPECT_EQ(filled, 0);
    EXPECT_EQ(count(false), underWay);
    EXPECT_DOUBLE_EQ(gen->densityPrep, 0) << "the clearing task took it over";
    const int made = gen->nCreated;
    ASSERT_TRUE(drive(8));
    EXPECT_EQ(gen->nCreated, made) << "nothing entered at density 0";
    EXPECT_EQ(count(true), 0);
    // Raised again: the filling task started in the next cycle gives each border lane its
    // waiting object at its delay (0.2 s), one per lane; with nothing near ahead they go at once.
    int newest = 0;
    for (int i = d.nObjManeuver; i < d.nInternal; i++) newest = std::max(newest, d.InternalList[i].Pub->ObjId);
    for (int i = 0; i < SGBorder_Max; i++) newest = std::max(newest, gen->border[i].lastObj);
    Traffic_SmartGen_TrfSwarm_SetDensity(20);
    ASSERT_TRUE(drive(8.21));
    EXPECT_DOUBLE_EQ(gen->densityPrep, 0.2);
    EXPECT_EQ(gen->nCreated, made + 4);
    EXPECT_EQ(slots(&filled), 4);
    for (int i = 0; i < SGBorder_Max; i++) {
        const tGenBorderSlot &z = gen->border[i];
        if (z.used) {
            EXPECT_GT(z.waitObj != 0 ? z.waitObj : z.lastObj, newest) << "every border lane refilled";
        }
    }
    ASSERT_TRUE(drive(11));
    EXPECT_GT(gen->nCreated, made + 4) << "traffic enters again";
    EXPECT_EQ(errors(), std::vector<std::string>{});
    Traffic_Delete();
}

// A list smaller than the range asks for holds what it takes: the start fills 20 places where
// the density asks for about 58 cars (by hand above), the border and range tasks after it find
// the list full and make nothing, the cycles go on without error, the warning comes once, and the
// ego's drive empties places behind it that the updates fill again up to the limit.
TEST_F(SmartGenStartTest, AFullListIsWarnedOnceAndHoldsItsLimit)
{
    ASSERT_EQ(Traffic_New(run(swarmRun(Inline) + "Traffic.SmartGen.nObjsMax = 20\n"), road), 1);
    ASSERT_EQ(errors(), std::vector<std::string>{});
    const tTrafficData &d = Traffic_Data;
    EXPECT_EQ(d.nPrep, 20);
    const std::vector<std::string> full = {
        "Smart Traffic Generator: Traffic object list full. Increase number of maximum internal traffic objects."};
    EXPECT_EQ(LogCatch::take(LogKind_Warn, false), full);
    DrivMan.Route.ObjId = -1;
    SimCore.State = SCState_Simulate;
    SimCore.DeltaT = 0.01;
    Vehicle.v = 20;
    bool dropped = false, refilled = false;
    for (int k = 1; k <= 1500; k++) {
        SimCore.Time = k * 0.01;
        egoAt(300 + 20 * SimCore.Time);
        ASSERT_EQ(Traffic_Calc(0.01), 0) << k;
        ASSERT_LE(d.nPrep, 20) << k;
        dropped = dropped || d.nPrep < 20;
        refilled = refilled || (dropped && d.nPrep == 20);
    }
    EXPECT_TRUE(dropped) << "objects fell behind the range and left the list";
    EXPECT_TRUE(refilled) << "the updates filled the list again";
    EXPECT_EQ(LogCatch::take(LogKind_Warn, false), std::vector<std::string>{});
    EXPECT_EQ(errors(), std::vector<std::string>{});
}

// The generated objects live in the records made at the start: at every cycle of the drive each
// object of the preparation, bin and delete lists is a record of the pool, the records in use are
// exactly those objects (none lost, none taken twice), and the records of the objects the tasks
// freed are taken again, so that more objects are made than records are ever in use at once.
TEST_F(SmartGenStartTest, GeneratedObjectsLiveInThePoolsRecordsAndReuseThem)
{
    ASSERT_EQ(Traffic_New(run(swarmRun(Inline) + "Traffic.SmartGen.nObjsMax = 20\n"), road), 1);
    LogCatch::take(LogKind_Warn, false); // the full list, shown above
    ASSERT_EQ(errors(), std::vector<std::string>{});
    tSmartGenGlob *gen = Traffic_SmartGen_Get();
    const tSmartGenPool *pool = gen->pool;
    ASSERT_NE(pool, nullptr);
    EXPECT_EQ(pool->n, 2 * 20 + SmartGen_nDeleteMax) << "the three lists at their limits";
    const tTrafficData &d = Traffic_Data;
    auto inPool = [&](const tTrfObjPair &q) {
        return q.Pub >= pool->pub && q.Pub < pool->pub + pool->n && q.Priv == pool->priv + (q.Pub - pool->pub);
    };
    DrivMan.Route.ObjId = -1;
    SimCore.State = SCState_Simulate;
    SimCore.DeltaT = 0.01;
    Vehicle.v = 20;
    int mostInUse = 0;
    // Per record: 0 never taken, 1 taken, 2 given back after, 3 taken again after that.
    std::vector<int> life(static_cast<size_t>(pool->n), 0);
    for (int k = 1; k <= 1500; k++) {
        SimCore.Time = k * 0.01;
        egoAt(300 + 20 * SimCore.Time);
        ASSERT_EQ(Traffic_Calc(0.01), 0) << k;
        std::set<const tTrafficObj *> listed;
        for (int i = 0; i < d.nPrep; i++) {
            ASSERT_TRUE(inPool(d.PrepList[i])) << k;
            listed.insert(d.PrepList[i].Pub);
        }
        for (int i = 0; i < gen->nBin; i++) {
            ASSERT_TRUE(inPool(gen->binList[i])) << k;
            listed.insert(gen->binList[i].Pub);
        }
        // The task empties the delete list's entries as it frees them; the count follows at its result.
        int nDelete = 0;
        for (int i = 0; i < gen->nDelete; i++) {
            if (gen->deleteList[i].Pub == nullptr) continue;
            ASSERT_TRUE(inPool(gen->deleteList[i])) << k;
            listed.insert(gen->deleteList[i].Pub);
            nDelete++;
        }
        const int inUse = pool->n - pool->nFree;
        ASSERT_EQ(static_cast<int>(listed.size()), d.nPrep + gen->nBin + nDelete) << "in two lists, cycle " << k;
        ASSERT_EQ(inUse, static_cast<int>(listed.size())) << "cycle " << k;
        for (int i = 0; i < pool->n; i++)
            ASSERT_EQ(pool->inUse[i] != 0, listed.count(&pool->pub[i]) == 1) << "record " << i << ", cycle " << k;
        mostInUse = std::max(mostInUse, inUse);
        for (int i = 0; i < pool->n; i++) {
            int &l = life[static_cast<size_t>(i)];
            if (pool->inUse[i] ? l == 0 || l == 2 : l == 1) l++;
        }
    }
    EXPECT_GE(std::count(life.begin(), life.end(), 3), 1) << "a record of a freed object made a new one";
    EXPECT_LE(mostInUse, pool->n);
    EXPECT_EQ(LogCatch::take(LogKind_Warn, false), std::vector<std::string>{}) << "the pool never ran out";
    EXPECT_EQ(errors(), std::vector<std::string>{});
}

// The pool by hand: three records taken in order, zeroed; a fourth refused with one warning and a
// fifth without another; a record given back is zeroed and taken next, a second giving back of
// it changes nothing, and a record from elsewhere is freed (not taken into the pool).
TEST(SmartGenPool, HoldsItsRecordsAndWarnsOnceWhenUsedUp)
{
    LogCatch::start();
    tSmartGenGlob gen{};
    gen.pool = smartGen_PoolNew(3);
    ASSERT_NE(gen.pool, nullptr);
    tSmartGenPool &p = *gen.pool;
    tTrafficObj *pub[3];
    tTrafficObjPriv *priv[3];
    for (int i = 0; i < 3; i++) {
        ASSERT_EQ(smartGen_PoolTake(&p, &pub[i], &priv[i]), 0);
        EXPECT_EQ(pub[i], &p.pub[i]);
        EXPECT_EQ(priv[i], &p.priv[i]);
        const auto *bytes = reinterpret_cast<const unsigned char *>(pub[i]);
        EXPECT_TRUE(std::all_of(bytes, bytes + sizeof(tTrafficObj), [](unsigned char b) { return b == 0; }));
    }
    tTrafficObj *none = pub[0];
    tTrafficObjPriv *noneP = priv[0];
    EXPECT_EQ(smartGen_PoolTake(&p, &none, &noneP), -1);
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(noneP, nullptr);
    EXPECT_EQ(smartGen_PoolTake(&p, &none, &noneP), -1);
    const std::vector<std::string> used = {
        "Smart Traffic Generator: all 3 object records in use, no further object is made. "
        "Increase number of maximum internal traffic objects."};
    EXPECT_EQ(LogCatch::take(LogKind_Warn, false), used);

    pub[1]->ObjId = 1234;
    pub[1]->Length = 4.5;
    priv[1]->Fr12CoM = 1.2;
    smartGen_FreeObj(&gen, pub[1], priv[1]);
    EXPECT_EQ(p.nFree, 1);
    smartGen_FreeObj(&gen, pub[1], priv[1]);
    EXPECT_EQ(p.nFree, 1) << "given back once";
    tTrafficObj *again;
    tTrafficObjPriv *againP;
    ASSERT_EQ(smartGen_PoolTake(&p, &again, &againP), 0);
    EXPECT_EQ(again, pub[1]);
    EXPECT_EQ(again->ObjId, 0);
    EXPECT_EQ(again->Length, 0.0);
    EXPECT_EQ(againP->Fr12CoM, 0.0);

    auto *own = static_cast<tTrafficObj *>(std::calloc(1, sizeof(tTrafficObj)));
    auto *ownP = static_cast<tTrafficObjPriv *>(std::calloc(1, sizeof(tTrafficObjPriv)));
    smartGen_FreeObj(&gen, own, ownP); // freed, or the leak checker of the sanitizer build objects
    EXPECT_EQ(p.nFree, 0);
    EXPECT_EQ(LogCatch::take(LogKind_Warn, false), std::vector<std::string>{});
    smartGen_PoolDelete(gen.pool);
    LogOutputHook = nullptr;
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
        egoAt(300 + 20 * SimCore.Time);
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
// only place where they take objects; the rest of the generator stays idle. Their start and end
// conditions are not evaluated then: a sink under a start condition that holds stays inactive,
// and the start warns of it naming the keys.
TEST_F(SmartGenStartTest, SinksAloneRunTheirStep)
{
    for (const bool cond : {false, true}) {
        SCOPED_TRACE(cond ? "with StartCond" : "without");
        const std::string keys = "Traffic.N = 0\nTraffic.SmartGen.Mode = 0 0 1\nTraffic.SmartGen.Sink.ConsiderManObjs = 0\n"
                                 "Traffic.SmartGen.nSinks = 1\nTraffic.SmartGen.Sink.0.LinkObjId = " +
                                 std::to_string(link) +
                                 "\nTraffic.SmartGen.Sink.0.InRefDir = 1\nTraffic.SmartGen.Sink.0.sLink = 300\n"
                                 "Traffic.SmartGen.Sink.0.ValidForAllLanes = 1\n" +
                                 (cond ? "Traffic.SmartGen.Sink.0.StartCond = 1\nTraffic.SmartGen.Sink.0.MaxExec = 3\n" : "");
        ASSERT_EQ(Traffic_New(run(keys), road), 1);
        ASSERT_EQ(errors(), std::vector<std::string>{});
        const std::vector<std::string> warns = LogCatch::take(LogKind_Warn, false);
        int warned = 0;
        for (const std::string &w : warns)
            warned += w.find("Sink 0: Traffic.SmartGen.Sink.0.StartCond and Traffic.SmartGen.Sink.0.EndCond are not "
                             "evaluated with the sinks alone") != std::string::npos;
        EXPECT_EQ(warned, cond ? 1 : 0);
        const tSmartGenGlob *gen = Traffic_SmartGen_Get();
        ASSERT_NE(gen, nullptr);
        ASSERT_EQ(TrfSmartGen_Active(gen), 0);
        for (int k = 1; k <= 3; k++) {
            SimCore.Time = k * 0.01;
            ASSERT_EQ(Traffic_SmartGen_Calc(), 0);
        }
        EXPECT_EQ(gen->sinkCycle, 3);
        EXPECT_EQ(gen->thread, nullptr) << "no task machine";
        EXPECT_EQ(gen->sinks[0].active, cond ? 0 : 1);
        EXPECT_EQ(gen->sinks[0].nStarts, 0);
        Traffic_Delete();
    }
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
        egoAt(300 + 20 * SimCore.Time);
        return Traffic_Calc(0.01);
    };
    ASSERT_EQ(step(), 0);
    // The first filling of the borders done, no task runs.
    for (int n = 0; n < 100 && (gen->thread->state != SGState_Idle || gen->nPending > 0); n++) ASSERT_EQ(step(), 0);
    ASSERT_EQ(gen->thread->state, SGState_Idle);
    // Two visible generated objects under way.
    tTrfObjPair gone[2]{};
    for (int i = d.nObjManeuver, n = 0; i < d.nObj && n < 2; i++)
        if (d.PublicList[i].Pub != nullptr && !IsWaitingSrcObj(d.PublicList[i].Priv)) gone[n++] = d.PublicList[i];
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

// The borders of the range are sinks of the traffic that leaves it. With the ego's s held at
// 300 the range stays [120, 620] (no update removes anything): an object under way that drives
// over the border where its direction leaves (620 along the reference line, 120 against it) is
// parked in its lane's sink there and drives on; the next one over that lane's border sends it
// to the disabled list, from which it leaves the lists. So no more objects stand outside than
// the four leaving lanes hold, one just over its border in this cycle aside, and none inside is
// ever parked; the cycles of the worker idle allocate nothing while objects are parked.
TEST_F(SmartGenStartTest, BordersTakeTheTrafficLeavingTheRange)
{
    const bool counting = testAllocCountingWorks();
    ASSERT_EQ(Traffic_New(run(swarmRun(Inline)), road), 1);
    ASSERT_EQ(errors(), std::vector<std::string>{});
    tSmartGenGlob *gen = Traffic_SmartGen_Get();
    const tTrafficSwarmOLR *olr = gen->olr;
    ASSERT_DOUBLE_EQ(olr->ls[0].lower.s, 120);
    ASSERT_DOUBLE_EQ(olr->ls[0].upper.s, 620);
    const tTrafficData &d = Traffic_Data;
    DrivMan.Route.ObjId = -1;
    SimCore.State = SCState_Simulate;
    SimCore.DeltaT = 0.01;
    Vehicle.v = 20;
    egoAt(300);
    std::map<int, bool> wasInside; // by ObjId, at the last check
    std::set<int> displaced;       // parked once and sent off by the next one in its lane
    std::map<int, const tTrafficObj *> parkedIn; // sink slot -> its object at the last check
    int parks[2] = {0, 0}, quietCycles = 0;
    for (int k = 1; k <= 2000; k++) {
        SimCore.Time = k * 0.01;
        const int before = gen->thread->state;
        const long allocs = TestAllocs.load();
        TestCountAllocs = counting;
        ASSERT_EQ(Traffic_Calc(0.01), 0) << k;
        TestCountAllocs = false;
        ASSERT_EQ(gen->olr, olr) << "no range update";
        bool anyParked = false;
        for (int z = 0; z < SGBorder_Max; z++) {
            const tGenBorderSink &x = gen->borderSink[z];
            if (!x.used) continue;
            const tTrafficObj *was = parkedIn.count(z) ? parkedIn[z] : nullptr;
            if (x.pub != was && x.pub != nullptr) {
                // In the lane it drove over the border on (it may change lanes later, outside).
                EXPECT_EQ(x.lane, x.priv->Routing.DynPathObjId[0]);
                parks[x.upper]++;
                if (was != nullptr) displaced.insert(was->ObjId);
            }
            parkedIn[z] = x.pub;
            anyParked |= x.pub != nullptr;
        }
        if (counting && anyParked && before == SGState_Idle && gen->thread->state == SGState_Idle && gen->nPending == 0) {
            quietCycles++;
            EXPECT_EQ(TestAllocs.load() - allocs, 0) << "cycle " << k;
        }
        int outside = 0, crossing = 0;
        std::map<int, bool> inside;
        for (int i = d.nObjManeuver; i < d.nInternal; i++) {
            const tTrafficObj *o = d.InternalList[i].Pub;
            const tTrafficObjPriv *p = d.InternalList[i].Priv;
            if (IsWaitingSrcObj(p)) continue;
            const double s = linkS(o);
            const bool along = o->t_0[1] < 0;
            inside[o->ObjId] = s >= 120 && s <= 620;
            const int z = smartGen_BorderSinkOf(gen, o);
            if (inside[o->ObjId]) {
                EXPECT_LT(z, 0) << "an object inside is in no sink, at " << k;
                continue;
            }
            if (z >= 0) {
                // Parked where its direction leaves: ahead along the reference line, behind against it.
                EXPECT_EQ(gen->borderSink[z].upper, along ? 1 : 0);
                EXPECT_TRUE(along ? s > 620 : s < 120) << s;
            }
            if (p->Deactivated) continue; // in the disabled list, leaving the lists
            EXPECT_EQ(displaced.count(o->ObjId), 0u) << "a displaced object is disabled";
            if (z < 0) {
                EXPECT_TRUE(wasInside.count(o->ObjId) && wasInside[o->ObjId]) << "outside and in no sink at " << k << ", s " << s;
                crossing++;
            }
            outside++;
        }
        EXPECT_LE(outside, 4 + crossing) << k;
        wasInside = inside;
    }
    EXPECT_GE(parks[0], 3) << "against the reference line, over the border behind";
    EXPECT_GE(parks[1], 3) << "along it, over the border ahead";
    EXPECT_GE(displaced.size(), 2u);
    for (int i = d.nObjManeuver; i < d.nInternal; i++) {
        EXPECT_EQ(displaced.count(d.InternalList[i].Pub->ObjId), 0u) << "displaced objects have left the lists";
    }
    if (counting) {
        EXPECT_GT(quietCycles, 200);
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
// source at link s 100 on the inner right lane holds one object waiting there, which departs
// at 10 m/s (36 km/h) once the one before it is far enough and its period is up: at 720 objects
// per hour one every 3600 / 720 = 5 s, 10 m/s x 5 s = 50 m behind the one before; the sink at
// link s 300 takes every one that arrives, in the cycle it crosses the line.
class SmartGenSourceSinkTest : public SmartGenStartTest {
  protected:
    void SetUp() override
    {
        SmartGenStartTest::SetUp();
        // The source's catalogue holds both classes (its mix is half cars): the example's
        // swarm car, truck and calm driver.
        for (const char *f : {"Template/SwarmCar", "Template/SwarmTruck", "Driver/SwarmCalm"}) copyExample(f);
    }
    // The run's keys; source holds the source's own keys beyond its place and lane (by default
    // by rate), sink the sink's beyond its place.
    std::string sourceSinkRun(const std::string &source = "", const std::string &sink = "",
                              const std::string &extra = "") const
    {
        const std::string src = source.empty() ? "Traffic.SmartGen.Source.0.Mode = Rate\nTraffic.SmartGen.Source.0.Rate = 720\n"
                                                 "Traffic.SmartGen.Source.0.Speed = 10\n"
                                               : source;
        const std::string snk = sink.empty() ? "Traffic.SmartGen.Sink.ConsiderManObjs = 0\n" : sink;
        return std::string(Inline) + (extra.empty() ? std::string("Traffic.N = 0\n") : extra) +
               "Traffic.SmartGen.Source.Template.N = 2\nTraffic.SmartGen.Source.Template.0.FName = SwarmCar\n"
               "Traffic.SmartGen.Source.Template.1.FName = SwarmTruck\nTraffic.SmartGen.Source.AutoDriver.N = 1\n"
               "Traffic.SmartGen.Source.AutoDriver.0.FName = SwarmCalm\n"
               "Traffic.GenDriverBehavior.FName = Standard\n"
               "Traffic.SmartGen.Mode = 0 1 1\nTraffic.SmartGen.CovRange.nObjsMax = 20\nTraffic.SmartGen.nObjsMax = 50\n"
               "Traffic.SmartGen.CovRange.Range = 500 500\nTraffic.SmartGen.CovRange.Offset = 0\n"
               "Traffic.SmartGen.tSync = 200 50\nTraffic.SmartGen.CoordBehavior = 0\nTraffic.SmartGen.dtMovieLatency = 0\n"
               "Traffic.SmartGen.Source.CovRange = 1\nTraffic.SmartGen.nSources = 1\n"
               "Traffic.SmartGen.Source.0.LinkObjId = " + std::to_string(link) + "\n"
               "Traffic.SmartGen.Source.0.InRefDir = 1\nTraffic.SmartGen.Source.0.sLink = 100\n"
               "Traffic.SmartGen.Source.0.ValidForAllLanes = 0\nTraffic.SmartGen.Source.0.nLanes = 1\n"
               "Traffic.SmartGen.Source.0.Lane.0.ID = 0\nTraffic.SmartGen.Source.0.CarRatio = 100\n" + src + snk +
               "Traffic.SmartGen.nSinks = 1\n"
               "Traffic.SmartGen.Sink.0.LinkObjId = " + std::to_string(link) + "\n"
               "Traffic.SmartGen.Sink.0.InRefDir = 1\nTraffic.SmartGen.Sink.0.sLink = 300\n"
               "Traffic.SmartGen.Sink.0.ValidForAllLanes = 1\n";
    }
    // Each source object as the run shows it: when it was made, when and where it departed (its
    // first cycle no longer waiting), its speed then, the link s of the one before it then, and
    // when and where it was last seen; whether it moved while it waited.
    struct Seen {
        double tMade, tDepart = -1, sDepart = -1, vDepart = -1, sAhead = -1, tLast = -1, sLast = -1;
        double sWait = -1;   // where it stood while waiting
        double sVisLast = -1; // last position while it held a visible slot
        bool movedWaiting = false;
        double predDist = -1;       // travelled Distance of the object that departed before it, at its departure (m)
        double predDistBefore = -1; // the same one cycle earlier (m)
    };
    // Runs the test run keys for n cycles of 10 ms with the ego standing at route s 300 (hook
    // each cycle); the source objects seen, by ObjId.
    std::map<int, Seen> runSources(const std::string &keys, int n, const std::function<void(int)> &hook = {})
    {
        std::map<int, Seen> seen;
        // Each object's travelled Distance now and a cycle ago, by ObjId (reserved: the cycles
        // some tests count allocate nothing here).
        std::vector<std::pair<int, double>> dist, distBefore;
        dist.reserve(256), distBefore.reserve(256);
        const auto distOf = [](const std::vector<std::pair<int, double>> &v, int id) {
            for (const auto &[i, x] : v)
                if (i == id) return x;
            return -1.0;
        };
        int lastDeparted = -1;
        EXPECT_GE(Traffic_New(run(keys), road), 0);
        EXPECT_EQ(errors(), std::vector<std::string>{});
        if (Traffic_SmartGen_Get() == nullptr) return seen;
        const int route = DrivMan.Route.ObjId;
        DrivMan.Route.ObjId = -1;
        SimCore.State = SCState_Simulate;
        SimCore.DeltaT = 0.01;
        Vehicle.v = 0;
        egoAt(300);
        for (int k = 1; k <= n; k++) {
            SimCore.Time = k * 0.01;
            if (hook) hook(k);
            if (Traffic_Calc(0.01) != 0) {
                ADD_FAILURE() << k;
                break;
            }
            const tTrafficData &d = Traffic_Data;
            distBefore.swap(dist);
            dist.clear();
            for (int i = d.nObjManeuver; i < d.nInternal; i++)
                dist.emplace_back(d.InternalList[i].Pub->ObjId, d.InternalList[i].Pub->Distance);
            for (int i = d.nObjManeuver; i < d.nInternal; i++) {
                const tTrafficObj *o = d.InternalList[i].Pub;
                EXPECT_EQ(o->OriginMark, SGKind_Source);
                const double x = linkS(o);
                auto it = seen.find(o->ObjId);
                Seen &e = it != seen.end() ? it->second : (seen[o->ObjId] = Seen{SimCore.Time});
                e.tLast = SimCore.Time, e.sLast = x;
                if (o->TrfId >= 0) e.sVisLast = x;
                if (IsWaitingSrcObj(d.InternalList[i].Priv)) {
                    if (e.sWait >= 0 && std::fabs(x - e.sWait) > 1e-9) e.movedWaiting = true;
                    e.sWait = x;
                } else if (e.tDepart < 0) {
                    e.tDepart = SimCore.Time, e.sDepart = x, e.vDepart = o->LongVel;
                    e.predDist = distOf(dist, lastDeparted);
                    e.predDistBefore = distOf(distBefore, lastDeparted);
                    lastDeparted = o->ObjId;
                    for (int j = d.nObjManeuver; j < d.nInternal; j++) {
                        const double y = linkS(d.InternalList[j].Pub);
                        if (j != i && y > x + 1 && (e.sAhead < 0 || y < e.sAhead)) e.sAhead = y;
                    }
                }
            }
        }
        tailTaken = Traffic_SmartGen_Get()->nSinkTaken;
        Traffic_Delete();
        DrivMan.Route.ObjId = route;
        SimCore.State = SCState_StartWait;
        return seen;
    }
    int tailTaken = 0; // objects the sink took in the last run
};

TEST_F(SmartGenSourceSinkTest, SourceEmitsByRateAndTheSinkTakesThemAtItsLine)
{
    const double tEnd = 32;
    // Between the second object's making and its departure (1 to 4.9 s) the cycles check the
    // waiting object and the sink: they allocate nothing.
    long allocs = -1;
    const std::map<int, Seen> seen = runSources(sourceSinkRun(), 3200, [&](int k) {
        if (k == 100) TestAllocs = 0, TestCountAllocs = true;
        if (k == 490) TestCountAllocs = false, allocs = TestAllocs;
    });
    if (testAllocCountingWorks()) {
        EXPECT_EQ(allocs, 0);
    }
    // Departed at 0, 5, ..., 30 s: seven objects, and the eighth waits at the source.
    ASSERT_EQ(seen.size(), 8u);
    double tPrev = -1;
    int gone = 0, departed = 0;
    for (const auto &[id, o] : seen) {
        EXPECT_FALSE(o.movedWaiting) << id << " a waiting object stands at its source";
        if (o.tDepart < 0) {
            EXPECT_GT(o.tMade, 30) << id << " only the last one still waits";
            EXPECT_GT(o.sWait, 100) << id;
            EXPECT_LT(o.sWait, 104) << id;
            continue;
        }
        departed++;
        // The first departs in the first cycle; each next one in the first cycle both its period
        // is up (5 s after the one before) and the one before has driven its departure distance
        // plus the own length (45.5 + 4.5 = 50 m) from the source. Holding 10 m/s the one before
        // drives those 50 m in exactly the period; it slows a little while it changes to the
        // outer lane and settles just under its desired speed, so the distance decides here,
        // within the time 50 m take at no less than 9.5 m/s.
        if (tPrev >= 0) {
            const double gap = 50;
            EXPECT_GE(o.tDepart - tPrev, 3600.0 / 720 - 0.005) << id;
            EXPECT_LT(o.tDepart - tPrev, gap / 9.5) << id;
            EXPECT_GT(o.predDist, gap) << id << " the one before has driven 50 m";
            EXPECT_TRUE(o.tDepart - tPrev < 3600.0 / 720 + 0.005 || o.predDistBefore <= gap)
                << id << " held a cycle longer than both conditions ask: " << o.predDistBefore;
        } else {
            EXPECT_NEAR(o.tDepart, 0.01, 1e-9) << id;
        }
        if (tPrev >= 0) {
            EXPECT_LT(o.tMade, o.tDepart - 4) << id << " it waited at the source first";
        }
        tPrev = o.tDepart;
        // It departs from the source: its centre half a car length ahead of the line.
        EXPECT_GT(o.sDepart, 100.5) << id;
        EXPECT_LT(o.sDepart, 104) << id;
        EXPECT_NEAR(o.vDepart, 10, 0.2) << id << " departs at the source speed";
        if (o.sAhead >= 0) {
            EXPECT_GE(o.sAhead - o.sDepart, 50 - 0.5) << id << " the one before is at least 5 s x 10 m/s ahead";
        }
        EXPECT_LE(o.sVisLast, 300 + 0.3) << id << " none is shown beyond the sink line";
        // A taken object leaves the lists once no task runs: within the generation task's 50 ms
        // (and a cycle) at 10 m/s.
        EXPECT_LE(o.sLast, 300 + 10 * 0.07) << id << " none stays beyond the sink line";
        if (o.tLast < tEnd - 1e-9) {
            gone++;
            // Taken in the cycle it crossed the line: last seen within a cycle's travel of it.
            EXPECT_GT(o.sLast, 300 - 0.3) << id;
        }
    }
    EXPECT_EQ(departed, 7);
    EXPECT_GT(gone, 0) << "objects reached the sink";
    EXPECT_EQ(tailTaken, gone) << "every object that left was taken by the sink";
    EXPECT_EQ(errors(), std::vector<std::string>{});
}

// The source's lane path of the fixture (inner lane along the reference line at link s 100).
int sourceLanePath(tRoadInst *road, int link)
{
    int paths[SGLanes_Max];
    const int side = RoadGetPathMode(road) == -1 ? 1 : 0;
    const int n = smartGen_SideLanePaths(road, smartGen_SectionAt(road, link, 100), side, paths);
    return n > 0 ? paths[0] : -1;
}

// A listed object of the test run on lane path lp from path s s0 at constant speed v [m/s].
std::string listedObject(int lp, double s0, double v)
{
    const std::string p = std::to_string(lp);
    return "Traffic.N = 1\nTraffic.0.Name = Listed\nTraffic.0.Template.FName = Car\n"
           "Traffic.0.Routing.Type = Path\nTraffic.0.Routing.ObjId = " + p + "\n"
           "Traffic.0.StartPos.Type = Path\nTraffic.0.StartPos.ObjId = " + p + "\nTraffic.0.StartPos = " +
           std::to_string(s0) + " 0\nTraffic.0.Man.Start.Velocity = " + std::to_string(v) + "\nTraffic.0.nMan = 0\n";
}

// With DisableSourceSinkInOLR the swarm serves its range alone: at the start (range link s 120
// to 620 around the ego at 300) the source at 400 and the sink at 300 are switched off, the
// source at 100 and the sink at 900 are not; driven on at 20 m/s the range has passed 400 and
// 300 (they are on again) and covers 900 (off). A switched-off source holds no waiting object,
// and its start condition, true all along, is not evaluated while it is off.
TEST_F(SmartGenSourceSinkTest, SourcesAndSinksInsideTheRangeAreSwitchedOff)
{
    std::string keys = swarmRun(Inline);
    keys.replace(keys.find("Mode = 1 0 0"), 12, "Mode = 1 1 1");
    const std::string L = std::to_string(link);
    keys += "Traffic.SmartGen.TrfSwarm.DisableSourceSinkInOLR = 1\n"
            "Traffic.SmartGen.Source.Template.N = 2\nTraffic.SmartGen.Source.Template.0.FName = SwarmCar\n"
            "Traffic.SmartGen.Source.Template.1.FName = SwarmTruck\n"
            "Traffic.SmartGen.Source.AutoDriver.N = 1\nTraffic.SmartGen.Source.AutoDriver.0.FName = SwarmCalm\n"
            "Traffic.SmartGen.Source.CovRange = 1\nTraffic.SmartGen.nSources = 2\nTraffic.SmartGen.nSinks = 2\n"
            "Traffic.SmartGen.Sink.ConsiderManObjs = 0\n";
    for (int i = 0; i < 2; i++) {
        const std::string p = "Traffic.SmartGen.Source." + std::to_string(i) + ".";
        keys += p + "LinkObjId = " + L + "\n" + p + "InRefDir = 1\n" + p + "sLink = " + (i == 0 ? "100" : "400") +
                "\n" + p + "ValidForAllLanes = 0\n" + p + "nLanes = 1\n" + p + "Lane.0.ID = 0\n" + p +
                "CarRatio = 100\n" + p + "Mode = Rate\n" + p + "Rate = 720\n" + p + "Speed = 10\n";
        const std::string q = "Traffic.SmartGen.Sink." + std::to_string(i) + ".";
        keys += q + "LinkObjId = " + L + "\n" + q + "InRefDir = 1\n" + q + "sLink = " + (i == 0 ? "300" : "900") +
                "\n" + q + "ValidForAllLanes = 1\n";
    }
    keys += "Traffic.SmartGen.Source.1.StartCond = 1\nTraffic.SmartGen.Source.1.MaxExec = 5\n";
    ASSERT_EQ(Traffic_New(run(keys), road), 1);
    ASSERT_EQ(errors(), std::vector<std::string>{});
    tSmartGenGlob *gen = Traffic_SmartGen_Get();
    ASSERT_EQ(gen->nSources, 2);
    ASSERT_EQ(gen->nSinks, 2);
    const tGenSource *src = gen->sources;
    const tGenSink *snk = gen->sinks;
    auto states = [&] {
        return std::vector<int>{src[0].switchedOff, src[0].active, src[1].switchedOff, src[1].active,
                                snk[0].switchedOff, snk[0].active, snk[1].switchedOff, snk[1].active};
    };
    EXPECT_EQ(states(), (std::vector<int>{0, 1, 1, 0, 1, 0, 0, 1}));
    DrivMan.Route.ObjId = -1;
    SimCore.State = SCState_Simulate;
    SimCore.DeltaT = 0.01;
    Vehicle.v = 20;
    for (int k = 1; k <= 2300; k++) {
        SimCore.Time = k * 0.01;
        egoAt(300 + 20 * SimCore.Time);
        ASSERT_EQ(Traffic_Calc(0.01), 0) << k;
        if (k == 100) {
            EXPECT_EQ(states(), (std::vector<int>{0, 1, 1, 0, 1, 0, 0, 1})) << "still covered after 1 s";
            EXPECT_EQ(src[1].waitObj[0], 0) << "no waiting object while off";
            EXPECT_EQ(src[1].nStarts, 0) << "its start condition is not evaluated";
            EXPECT_NE(src[0].waitObj[0], 0);
        }
    }
    ASSERT_GT(gen->lastS - gen->coveredBehind, 400) << "the range has passed the source";
    ASSERT_GT(gen->lastS + gen->coveredAhead, 900) << "and covers the far sink";
    EXPECT_EQ(states(), (std::vector<int>{0, 1, 0, 1, 0, 1, 1, 0}));
    EXPECT_EQ(src[1].nStarts, 0) << "switched on by the range, not by its condition";
    EXPECT_NE(src[1].waitObj[0], 0) << "on again, it holds its waiting object";
    EXPECT_EQ(errors(), std::vector<std::string>{});
}

// With DisableUserSrcObj the range removes user-source objects that it held and that fell out of
// it; without, it leaves them. The source at link s 200 lies inside the first range (120 to 620
// around the ego at 300); its objects leave at 10 m/s while the ego drives at 20 m/s, so the
// range's behind border passes the source within seconds and then its objects. An object seen
// only behind the border (departed after the border passed the source) stays.
TEST_F(SmartGenSourceSinkTest, SourceObjectsThatLeftTheRangeAreRemovedWhenAsked)
{
    for (int disable : {1, 0}) {
        SCOPED_TRACE(testing::Message() << "DisableUserSrcObj " << disable);
        std::string keys = swarmRun(Inline);
        keys.replace(keys.find("Mode = 1 0 0"), 12, "Mode = 1 1 0");
        const std::string p = "Traffic.SmartGen.Source.0.";
        keys += "Traffic.SmartGen.TrfSwarm.DisableUserSrcObj = " + std::to_string(disable) + "\n" +
                "Traffic.SmartGen.Source.Template.N = 2\nTraffic.SmartGen.Source.Template.0.FName = SwarmCar\n"
                "Traffic.SmartGen.Source.Template.1.FName = SwarmTruck\n"
                "Traffic.SmartGen.Source.AutoDriver.N = 1\nTraffic.SmartGen.Source.AutoDriver.0.FName = SwarmCalm\n"
                "Traffic.SmartGen.Source.CovRange = 1\nTraffic.SmartGen.nSources = 1\n" +
                p + "LinkObjId = " + std::to_string(link) + "\n" + p + "InRefDir = 1\n" + p + "sLink = 200\n" + p +
                "ValidForAllLanes = 0\n" + p + "nLanes = 1\n" + p + "Lane.0.ID = 0\n" + p + "CarRatio = 100\n" + p +
                "Mode = Rate\n" + p + "Rate = 720\n" + p + "Speed = 10\n";
        ASSERT_EQ(Traffic_New(run(keys), road), 1);
        ASSERT_EQ(errors(), std::vector<std::string>{});
        const tSmartGenGlob *gen = Traffic_SmartGen_Get();
        DrivMan.Route.ObjId = -1;
        SimCore.State = SCState_Simulate;
        SimCore.DeltaT = 0.01;
        Vehicle.v = 20;
        struct Obj {
            bool departed = false, everInside = false, outsideWhenGone = false;
            double tLast = 0, sLast = 0;
        };
        std::map<int, Obj> seen;
        const double tEnd = 25;
        for (int k = 1; k <= 2500; k++) {
            SimCore.Time = k * 0.01;
            egoAt(300 + 20 * SimCore.Time);
            ASSERT_EQ(Traffic_Calc(0.01), 0) << k;
            // The range on the straight: route s is link s, the objects drive along it.
            const double behind = gen->lastS - gen->coveredBehind, ahead = gen->lastS + gen->coveredAhead;
            const tTrafficData &d = Traffic_Data;
            // Gone in this cycle: where it was a cycle ago, against the range now.
            for (auto &[id, e] : seen)
                if (e.tLast > SimCore.Time - 0.015 && Traffic_GetByObjId(id) == nullptr)
                    e.outsideWhenGone = e.sLast + 0.2 < behind || e.sLast - 0.2 > ahead;
            for (int i = d.nObjManeuver; i < d.nInternal; i++) {
                const tTrafficObj *o = d.InternalList[i].Pub;
                if (o->OriginMark != SGKind_Source) continue;
                Obj &e = seen[o->ObjId];
                e.tLast = SimCore.Time;
                e.sLast = o->sRoad;
                e.departed = e.departed || !IsWaitingSrcObj(d.InternalList[i].Priv);
                const bool inside = o->sRoad >= behind - 1e-6 && o->sRoad <= ahead + 1e-6;
                e.everInside = e.everInside || (inside && e.departed);
            }
        }
        int removed = 0, stayedOutside = 0, departed = 0;
        for (const auto &[id, e] : seen) {
            if (!e.departed) continue;
            departed++;
            const bool gone = e.tLast < tEnd - 1e-9;
            if (!disable || !e.everInside) {
                EXPECT_FALSE(gone) << id << " stays";
                stayedOutside += !e.everInside;
                continue;
            }
            if (!gone) continue;
            removed++;
            EXPECT_TRUE(e.outsideWhenGone) << id << " removed only once outside";
        }
        EXPECT_GE(departed, 3);
        if (disable) {
            EXPECT_GE(removed, 1) << "objects that left the range go";
            EXPECT_GE(stayedOutside, 1) << "objects never inside stay";
        }
        EXPECT_EQ(errors(), std::vector<std::string>{});
        Traffic_Delete();
        DrivMan.Route.ObjId = route;
        SimCore.State = SCState_StartWait;
    }
}

// A waiting object taken out of the simulation at its source (deactivated at 2 s, between its
// making and its departure) leaves the lists once no task runs, and its lane gets a new waiting
// object from the next generation task instead of staying blocked.
TEST_F(SmartGenSourceSinkTest, DeactivatedWaitingObjectFreesItsSourceLane)
{
    int gone = 0;
    const std::map<int, Seen> seen = runSources(sourceSinkRun(), 400, [&](int k) {
        if (k != 200) return;
        tSmartGenGlob *gen = Traffic_SmartGen_Get();
        gone = gen->sources[0].waitObj[0];
        tTrafficObj *o = Traffic_GetByObjId(gone);
        ASSERT_NE(o, nullptr);
        TrafficObj_Deactivate(o, p_Traffic_GetByObjId_p(gone), 1);
    });
    ASSERT_NE(seen.count(gone), 0u);
    EXPECT_LT(seen.at(gone).tMade, 2) << "it waited before";
    EXPECT_LE(seen.at(gone).tLast, 2 + 0.07) << "it leaves the lists";
    int successors = 0;
    for (const auto &[id, o] : seen)
        if (o.tMade > 2) {
            successors++;
            EXPECT_LT(o.tMade, 2 + 0.1) << id << " made by the next generation task";
            EXPECT_FALSE(o.movedWaiting) << id;
        }
    EXPECT_EQ(successors, 1);
    EXPECT_EQ(errors(), std::vector<std::string>{});
}

// A slow listed object 30 m ahead of the source holds the first waiting object back, period or
// not, until the clear gap from its own front to the slow one's rear exceeds its departure
// distance 10 m/s x 5 s - its length; then it departs at once.
TEST_F(SmartGenSourceSinkTest, WaitingObjectLeavesWhenTheOneAheadIsItsDepartureDistanceAway)
{
    const int lp = sourceLanePath(road, link);
    ASSERT_GE(lp, 0);
    double gapAtDepart = -1, tDepart = -1, w = -1, gapBefore = -1;
    std::map<int, Seen> seen = runSources(sourceSinkRun("", "", listedObject(lp, 130, 2)), 2000, [&](int) {
        const tTrafficData &d = Traffic_Data;
        const tTrafficObj *slow = Traffic_GetByTrfId(0);
        for (int i = d.nObjManeuver; i < d.nInternal; i++) {
            const tTrafficObj *o = d.InternalList[i].Pub;
            const tTrafficObjPriv *p = d.InternalList[i].Priv;
            if (o->ObjId != ObjId_TrafficBase + 1) continue; // the first source object
            const double gap = (slow->sRoad - p_Traffic_GetByTrfId_p(0)->Fr12CoM) - (o->sRoad - p->Fr12CoM + o->Length);
            if (IsWaitingSrcObj(p)) {
                gapBefore = gap;
                w = Traffic_SmartGen_Get()->sources[0].departDist[0];
                EXPECT_NEAR(w, 50 - o->Length, 1e-9) << "the clear gap a period at 10 m/s leaves";
            } else if (tDepart < 0) {
                tDepart = SimCore.Time, gapAtDepart = gap;
            }
        }
    });
    ASSERT_GT(tDepart, 0) << "the waiting object departed";
    // The slow one's rear starts some 25 m ahead of the waiting front and gains 2 m/s: the
    // departure comes when the gap passes w, one cycle's 2 cm after the last gap below it.
    EXPECT_GT(tDepart, 5) << "held beyond its period";
    // The driver measures the gap between the bounds as its evaluator last updated it: within
    // 0.2 m of the gap between the records' ends.
    EXPECT_NEAR(gapBefore, w, 0.2);
    EXPECT_LT(gapAtDepart, gapBefore) << "it drove off faster than the slow one";
    EXPECT_FALSE(seen.begin()->second.movedWaiting);
}

// The departure rules by hand: what holds a waiting object back, and the start speed behind a
// slower leader.
TEST(SmartGenDepart, HoldAndStartSpeedByHand)
{
    constexpr double U = -99999;
    struct Case {
        double w, dLead, predDist, len, tRelease, t;
        int hold;
    } cases[] = {
        {45.5, -1, -1, 4.5, U, 1, 0},      // nothing ahead, no predecessor, untimed: it goes
        {45.5, 45.5, -1, 4.5, U, 1, 1},    // the one ahead exactly at the departure distance
        {45.5, 45.6, -1, 4.5, U, 1, 0},
        {45.5, -1, 50.0, 4.5, U, 1, 2},    // the predecessor has driven w + own length, not more
        {45.5, -1, 50.01, 4.5, U, 1, 0},
        {45.5, -1, -1, 4.5, 5.0, 4.994, 3}, // the timed release more than half a cycle ahead
        {45.5, -1, -1, 4.5, 5.0, 4.995, 0}, // within half a cycle of 10 ms
        {45.5, 10, 60, 4.5, 0, 9, 1},      // the nearest object decides first
    };
    for (const Case &c : cases)
        EXPECT_EQ(smartGen_DepartHold(c.w, c.dLead, c.predDist, c.len, c.tRelease, c.t, 0.01), c.hold)
            << c.dLead << " " << c.predDist << " " << c.t;
    // 10 m/s behind a leader at 2 m/s 6 m ahead: 2 + sqrt(36) = 8; 4 m/s stays; a leader
    // closer than 0.1 m allows sqrt(0.6) above its speed; none ahead keeps the speed.
    EXPECT_DOUBLE_EQ(smartGen_DepartSpeed(10, 6, 2), 8);
    EXPECT_DOUBLE_EQ(smartGen_DepartSpeed(4, 6, 2), 4);
    EXPECT_DOUBLE_EQ(smartGen_DepartSpeed(10, 0.05, 1), 1 + std::sqrt(0.6));
    EXPECT_DOUBLE_EQ(smartGen_DepartSpeed(10, -1, 0), 10);
    EXPECT_DOUBLE_EQ(smartGen_DepartSpeed(3, 6, 5), 3) << "slower than the leader";
}

// A listed object of the test run driving at 10 m/s from link s 250 over the sink line at 300:
// with Sink.ConsiderManObjs it is deactivated there (logged with the "Traffic" log switch), without
// it drives on, and so it does past a sink whose start condition stays false, or past a sink by
// rate whose "Rate" quantity is set to 0 before (one by rate 3600 takes it).
TEST_F(SmartGenSourceSinkTest, SinkTakesListedObjectsOnlyWhenAsked)
{
    const int lp = sourceLanePath(road, link);
    ASSERT_GE(lp, 0);
    const int savedLog = simCore.LogFlags[SCLog_Traffic];
    simCore.LogFlags[SCLog_Traffic] = 1;
    constexpr const char *ByRate = "Traffic.SmartGen.Sink.0.Mode = Rate\nTraffic.SmartGen.Sink.0.Rate = 3600\n"
                                   "Traffic.SmartGen.Sink.0.AddQuants = 1\n";
    struct Case {
        int considerKey;
        const char *keys;
        bool zeroRate; // the sink's Rate quantity set to 0 in the first cycle
        int consider;  // the sink takes the object
    } cases[] = {{0, "", false, 0}, {1, "", false, 1}, {1, "Traffic.SmartGen.Sink.0.StartCond = 0\n", false, 0},
                 {1, ByRate, false, 1}, {1, ByRate, true, 0}};
    for (const auto &[considerKey, cond, zeroRate, consider] : cases) {
        double sMax = 0;
        int deactivated = 0, taken = 0;
        const std::string sink = "Traffic.SmartGen.Sink.ConsiderManObjs = " + std::to_string(considerKey) + "\n" + cond;
        runSources(sourceSinkRun("", sink, listedObject(lp, 250, 10)), 1000, [&, zeroRate = zeroRate](int k) {
            if (k == 1 && zeroRate) {
                tDDictEntry *e = DDictGetEntry("Traffic.SmartGen.Sink.0.Rate");
                ASSERT_NE(e, nullptr);
                EXPECT_STREQ(e->Unit, "%");
                *static_cast<double *>(e->Var) = 0;
            }
            const tTrafficObj *o = Traffic_GetByTrfId(0);
            const tTrafficObjPriv *p = p_Traffic_GetByTrfId_p(0);
            if (o == nullptr || p == nullptr) return;
            if (o->State == TrfState_Inactive) deactivated = 1;
            else sMax = std::max(sMax, o->sRoad);
            taken = Traffic_SmartGen_Get()->nSinkTaken;
        });
        const std::vector<std::string> logs = LogCatch::take(LogKind_Info, false);
        int lines = 0;
        for (const std::string &l : logs)
            if (l.find("Traffic Object Listed: object drove in sink on lane section") != std::string::npos) lines++;
        if (consider) {
            EXPECT_EQ(deactivated, 1) << sMax << " " << taken;
            EXPECT_GT(sMax, 300 - 0.2) << "driven up to the line";
            EXPECT_LT(sMax, 300 + 0.2) << "and taken there";
            EXPECT_EQ(taken, 1);
            EXPECT_EQ(lines, 1) << "logged once";
        } else {
            EXPECT_EQ(deactivated, 0);
            EXPECT_GT(sMax, 300 + 50) << "drives on over the line";
            EXPECT_EQ(lines, 0);
        }
    }
    simCore.LogFlags[SCLog_Traffic] = savedLog;
}

// What a test sets for the sources' conditions while the run goes (a quantity of its own).
double SourceOn = 0;

// Start and end conditions with MaxExec, at one object per 10 s (360 per hour): the source on
// for 6 s of every 12 (a quantity the conditions read) departs one object per execution, the
// next one of an execution being due only after it has ended (the waiting one is then taken
// back); so MaxExec n departs n objects in 40 s and then none. Without a start condition the
// source runs from the start, one every 10 s; a start condition that stays false emits nothing.
TEST_F(SmartGenSourceSinkTest, StartAndEndConditionsWithMaxExec)
{
    static bool declared = false;
    if (!declared) DDefDouble(nullptr, "SGTest.SourceOn", "", &SourceOn, DDictPlace_None), declared = true;
    const std::string rate = "Traffic.SmartGen.Source.0.Mode = Rate\nTraffic.SmartGen.Source.0.Rate = 360\n"
                             "Traffic.SmartGen.Source.0.Speed = 10\n";
    const std::string conds = "Traffic.SmartGen.Source.0.StartCond = SGTest.SourceOn > 0\n"
                              "Traffic.SmartGen.Source.0.EndCond = SGTest.SourceOn < 0\n";
    // A departure a period after the one before waits also until that one has driven 100 m (its
    // departure distance 95.5 m plus the own 4.5 m): at the 10 m/s it departs with exactly the
    // period, a little later as it settles just under that speed; within the time 100 m take at
    // no less than 9.5 m/s.
    struct Case {
        std::string keys;
        bool toggles; // else SourceOn stays -1
        std::vector<double> departures; // by hand, each within 0.15 s after it (or the above)
    } cases[] = {
        {rate, false, {0, 10, 20, 30}},
        {rate + conds, false, {}},
        {rate + conds + "Traffic.SmartGen.Source.0.MaxExec = 1\n", true, {0}},
        {rate + conds + "Traffic.SmartGen.Source.0.MaxExec = 3\n", true, {0, 12, 24}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.keys);
        int active = -1;
        const std::map<int, Seen> seen = runSources(sourceSinkRun(c.keys), 4000, [&](int k) {
            const double t = k * 0.01;
            SourceOn = !c.toggles ? -1 : std::fmod(t, 12) < 6 ? 1 : -1;
            const tDDictEntry *e = DDictGetEntry("Traffic.SmartGen.Source.0.Active");
            ASSERT_NE(e, nullptr);
            EXPECT_EQ(e->Var, &Traffic_SmartGen_Get()->sources[0].active) << "the quantity shows the state";
            if (k == 3990) active = *static_cast<const int *>(e->Var);
        });
        std::vector<double> dep;
        for (const auto &[id, o] : seen)
            if (o.tDepart >= 0) dep.push_back(o.tDepart);
        ASSERT_EQ(dep.size(), c.departures.size());
        for (size_t i = 0; i < dep.size(); i++) {
            const bool spaced = i > 0 && std::fabs(c.departures[i] - c.departures[i - 1] - 10) < 1e-9;
            EXPECT_GE(dep[i], spaced ? dep[i - 1] + 10 - 0.005 : c.departures[i]) << i;
            EXPECT_LT(dep[i], spaced ? dep[i - 1] + 100 / 9.5 : c.departures[i] + 0.15) << i;
        }
        if (c.departures.empty()) {
            EXPECT_TRUE(seen.empty()) << "nothing made";
        }
        EXPECT_EQ(active, c.toggles ? 0 : c.keys == rate ? 1 : 0) << "at 39.9 s";
    }
    SourceOn = 0;
}

// The source's quantities: its rate set to 0 while the run goes takes the waiting object back
// and stops the source; set to 720 again, the next one comes at once (its period starts anew).
TEST_F(SmartGenSourceSinkTest, RateQuantityStopsAndRestartsTheSource)
{
    const std::string keys = "Traffic.SmartGen.Source.0.Mode = Rate\nTraffic.SmartGen.Source.0.Rate = 720\n"
                             "Traffic.SmartGen.Source.0.Speed = 10\nTraffic.SmartGen.Source.0.AddQuants = 1\n";
    int waitingAt8 = -1;
    const std::map<int, Seen> seen = runSources(sourceSinkRun(keys), 2000, [&](int k) {
        tDDictEntry *e = DDictGetEntry("Traffic.SmartGen.Source.0.Lane.0.Rate");
        ASSERT_NE(e, nullptr);
        ASSERT_NE(DDictGetEntry("Traffic.SmartGen.Source.0.Lane.0.Speed"), nullptr);
        ASSERT_NE(DDictGetEntry("Traffic.SmartGen.Source.0.Lane.0.Density"), nullptr);
        if (k == 300) *static_cast<double *>(e->Var) = 0; // at 3 s
        if (k == 800) {
            waitingAt8 = Traffic_SmartGen_Get()->sources[0].waitObj[0];
            *static_cast<double *>(e->Var) = 720; // at 8 s
        }
    });
    EXPECT_EQ(waitingAt8, 0) << "no object waits while the rate is 0";
    std::vector<double> dep;
    for (const auto &[id, o] : seen)
        if (o.tDepart >= 0) dep.push_back(o.tDepart);
    // 0 s; the one due at 5 s was taken back; from 8 s again every 5 s: 8, 13, 18.
    ASSERT_EQ(dep.size(), 4u);
    const double by[] = {0, 8, 13, 18};
    for (size_t i = 0; i < dep.size(); i++) {
        EXPECT_GE(dep[i], by[i]) << i;
        EXPECT_LT(dep[i], by[i] + 0.15) << i;
    }
}

// Conditions that do not compile fail the start naming the key.
TEST_F(SmartGenSourceSinkTest, BadConditionFailsTheStartNamingItsKey)
{
    const std::string keys = "Traffic.SmartGen.Source.0.Mode = Rate\nTraffic.SmartGen.Source.0.Rate = 720\n"
                             "Traffic.SmartGen.Source.0.StartCond = (1 > \n";
    EXPECT_LT(Traffic_New(run(sourceSinkRun(keys)), road), 0);
    const std::vector<std::string> e = errors();
    bool named = false;
    for (const std::string &l : e)
        named = named || l.find("Invalid start condition in key 'Traffic.SmartGen.Source.0.StartCond'") != std::string::npos;
    EXPECT_TRUE(named) << ::testing::PrintToString(e);
    Traffic_Delete();
    const std::string sink = "Traffic.SmartGen.Sink.ConsiderManObjs = 0\nTraffic.SmartGen.Sink.0.EndCond = 2 * (\n";
    EXPECT_LT(Traffic_New(run(sourceSinkRun("", sink)), road), 0);
    named = false;
    for (const std::string &l : errors())
        named = named || l.find("Invalid end condition in key 'Traffic.SmartGen.Sink.0.EndCond'") != std::string::npos;
    EXPECT_TRUE(named);
    Traffic_Delete();
}

// A source by density (20 %) keeps the objects it sends apart by the departure distances the
// swarm generator gives (its gap at the sampled speed, stretched at random for the density):
// each departs as soon as the one before it has driven that distance plus the own length, so
// the stretch from the source to the sink holds as many objects as those spacings make, counted
// at 20 and 30 s. The waiting object has no timed release.
TEST_F(SmartGenSourceSinkTest, DensitySourceKeepsItsSpacingsOnItsStretch)
{
    const std::string keys = "Traffic.SmartGen.Source.0.Mode = Density\nTraffic.SmartGen.Source.0.Density = 20\n";
    // The ego far ahead, so that the first object keeps its own speed (no room to make).
    DrivMan.Start.sRoute = 900;
    std::map<int, double> w, len;
    std::vector<int> counted;
    std::vector<double> expected;
    const std::map<int, Seen> seen = runSources(sourceSinkRun(keys), 3000, [&](int k) {
        const tSmartGenGlob *gen = Traffic_SmartGen_Get();
        const tGenSource &src = gen->sources[0];
        EXPECT_EQ(src.rateMode, 0);
        if (src.waitObj[0] != 0) {
            w[src.waitObj[0]] = src.departDist[0];
            EXPECT_EQ(src.tRelease[0], -99999.0) << "not timed";
        }
        const tTrafficData &d = Traffic_Data;
        for (int i = d.nObjManeuver; i < d.nInternal; i++) len[d.InternalList[i].Pub->ObjId] = d.InternalList[i].Pub->Length;
        if (k != 2000 && k != 3000) return;
        // The objects on the road between the source and the sink, and the stretch their
        // spacings cover from the newest one out to the sink.
        std::vector<std::pair<double, int>> on;
        for (int i = d.nObjManeuver; i < d.nInternal; i++)
            if (!IsWaitingSrcObj(d.InternalList[i].Priv)) on.push_back({linkS(d.InternalList[i].Pub), d.InternalList[i].Pub->ObjId});
        std::sort(on.begin(), on.end());
        counted.push_back(static_cast<int>(on.size()));
        double sum = 0, n = 0;
        for (size_t i = 1; i < on.size(); i++) sum += w[on[i - 1].second] + len[on[i - 1].second], n++;
        expected.push_back(n > 0 ? 1 + (300 - on.front().first) / (sum / n) : 0);
    });
    // Each departed as soon as its distance was free: the one before it was the departure
    // distance plus the own length ahead, short of it by at most a cycle's travel at its
    // 24 m/s (0.24 m) and 0.1 m, and beyond it by the evaluator's 0.2 m and two cycles' travel.
    int checked = 0;
    for (const auto &[id, o] : seen) {
        if (o.tDepart < 0 || o.sAhead < 0 || w.count(id) == 0) continue;
        checked++;
        EXPECT_GE(o.sAhead - o.sDepart, w[id] + len[id] - o.vDepart * 0.01 - 0.1) << id;
        EXPECT_LE(o.sAhead - o.sDepart, w[id] + len[id] + 0.2 + 2 * o.vDepart * 0.01) << id;
    }
    EXPECT_GT(checked, 5);
    ASSERT_EQ(counted.size(), 2u);
    for (size_t i = 0; i < counted.size(); i++) {
        EXPECT_GT(counted[i], 3);
        EXPECT_NEAR(counted[i], expected[i], 1.0) << "at " << (i == 0 ? 20 : 30) << " s";
    }
}

// On the road a density source's objects keep its density: they depart at the speed the swarm
// generator samples for them and settle at their own further on (here slower: 24 m/s at the
// source, 20 m/s before the sink), and what is under way over the 140 m before the sink counts,
// averaged over the cycles from 15 s to 40 s and 20 seeds, the density's cars there within 5 %.
TEST_F(SmartGenSourceSinkTest, DensitySourceFillsTheRoadAtItsDensity)
{
    const std::string keys = "Traffic.SmartGen.Source.0.Mode = Density\nTraffic.SmartGen.Source.0.Density = 20\n";
    DrivMan.Start.sRoute = 900;
    const uint32_t saved = SimCore.RandomSeed;
    double count = 0, cycles = 0, lCmin = 0;
    for (uint32_t seed = 1; seed <= 20; seed++) {
        SimCore.RandomSeed = seed;
        runSources(sourceSinkRun(keys), 4000, [&](int k) {
            const tSmartGenGlob *gen = Traffic_SmartGen_Get();
            if (k == 1) lCmin = ratioCar2lCmin(gen->sourceCreation->sd, 1, 0.2);
            if (k < 1500) return;
            const tTrafficData &d = Traffic_Data;
            for (int i = d.nObjManeuver; i < d.nInternal; i++) {
                const double x = linkS(d.InternalList[i].Pub);
                count += !IsWaitingSrcObj(d.InternalList[i].Priv) && x >= 150 && x < 290;
            }
            cycles++;
        });
    }
    SimCore.RandomSeed = saved;
    ASSERT_GT(lCmin, 4.5);
    const double expected = 140 * 0.2 / lCmin;
    EXPECT_NEAR(count / cycles, expected, 0.05 * expected);
}

// A source's Density in percent: below -1e-9 not set (-1), else a ratio clamped to 0..1.
TEST_F(SmartGenSourceSinkTest, SourceDensityIsNormalised)
{
    const std::pair<const char *, double> cases[] = {{"-5", -1}, {"150", 1}, {"20", 0.2}, {"0", 0}};
    for (const auto &[given, ratio] : cases) {
        const std::string keys = std::string("Traffic.SmartGen.Source.0.Mode = Density\nTraffic.SmartGen.Source.0.Density = ") + given + "\n";
        ASSERT_GE(Traffic_New(run(sourceSinkRun(keys)), road), 0);
        const tGenSource &k = Traffic_SmartGen_Get()->sources[0];
        EXPECT_DOUBLE_EQ(k.density[0], ratio) << given;
        // A density of 0 asks for nothing: no object waits.
        EXPECT_EQ(k.waitObj[0] != 0, ratio != 0) << given;
        Traffic_Delete();
    }
    EXPECT_EQ(errors(), std::vector<std::string>{});
}

// Making room for the ego at the start, by hand. The ego 4 m long at path s 10 and a waiting
// object with its rear at 10 (s0 12, Fr12CoM 2, 4.5 m long) and a departure distance of 30 m:
// the ego is within it, so the ego becomes the one before it and the object keeps its 30 m
// behind the ego measured from its own rear (w - sEgo alone, 20 m, would measure from the
// path's start and let an object at path s 100 behind an ego at 110 go at once). The ego
// at 5 m: the object's rear (10) is beyond the ego's front (9), nothing changes. Further ahead
// within twice the distance the object only takes the ego's start speed.
TEST(SmartGenDepart, RoomForTheEgoByHand)
{
    struct Case {
        double sEgo, s0, w;
        int rc;
        double wAfter;
    } cases[] = {
        {10, 12, 30, 1, 30},
        {5, 12, 30, 0, 30},
        {60, 12, 30, 2, 30},    // 60 < 12.5 + 60
        {80, 12, 30, 0, 30},    // beyond twice the distance
        {110, 102, 45.5, 1, 35.5}, // a source at path s 100, the ego 10 m on
        {140, 102, 45.5, 1, 5.5},  // 40 m on: 5.5 m still to keep (x + w = 148)
        {150, 102, 45.5, 2, 45.5}, // beyond x + w: only the ego's speed
    };
    for (const Case &c : cases) {
        double w = c.w;
        EXPECT_EQ(smartGen_RoomForEgo(c.sEgo, 4, c.s0, 2, 4.5, &w), c.rc) << c.sEgo;
        EXPECT_DOUBLE_EQ(w, c.wAfter) << c.sEgo;
    }
}

// The ego starting 10 m beyond the source on its lane: the waiting object waits for the ego
// (travelling 10 m/s) until the ego has driven its remaining departure distance plus the
// object's length, (50 - L - 10) + L = 40 m, at 4 s, where it would have gone at once.
TEST_F(SmartGenSourceSinkTest, WaitingObjectMakesRoomForTheEgoAtTheStart)
{
    DrivMan.Start.sRoute = 110;
    const double savedDist = Vehicle.Distance;
    double w = -1, len = -1;
    int pred = -2;
    const std::map<int, Seen> seen = runSources(sourceSinkRun(), 600, [&](int k) {
        Vehicle.Distance = 0.1 * k;
        if (k == 1) {
            const tGenSource &src = Traffic_SmartGen_Get()->sources[0];
            w = src.departDist[0], pred = src.predecessor[0];
            len = Traffic_GetByObjId(src.waitObj[0])->Length;
        }
    });
    Vehicle.Distance = savedDist;
    EXPECT_EQ(pred, Vhcl_No2ObjId(0)) << "the ego is the one before it";
    EXPECT_NEAR(w, 50 - len - 10, 1e-9);
    ASSERT_FALSE(seen.empty());
    EXPECT_NEAR(seen.begin()->second.tDepart, 4.01, 1e-9) << "the first cycle with the ego 40 m on";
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

// With road priorities propagated the swarm carries a lane's density along the ego route across
// a Direct junction into the lane that gives none of its own. On the oval (links of 1000 m and
// 471 m meeting at Direct junctions) link 0's route lane gives 0.3 (cars only), link 1's none,
// the swarm asks for 1 %; the ego stands at route s 900 and the range reaches 700 m each way,
// over all of link 1. Propagated, link 1's route lane holds the cars per metre of link 0's, as
// the density gives them; with road priorities alone it holds the swarm's 1 %.
class SmartGenOvalDensityTest : public SmartGenCreateTest {
  protected:
    void SetUp() override
    {
        SmartGenCreateTest::SetUp();
        std::string text = ovalRoadFile(1000, 150, "density test");
        std::ofstream(dir / "Oval") << text;
        useRoadFile(dir / "Oval");
        tRoadLanePath rec{};
        ASSERT_EQ(RoadGetLanePath(road, ovalRoutePath(0), &rec), 0);
        rec.trfDensity = 0.3;
        rec.trfCarRatio = 1;
        ASSERT_EQ(RoadSetLanePath(road, ovalRoutePath(0), &rec), 0);
        ASSERT_EQ(RoadBuilderFinish(road), 0);
        copyExample("Behavior/Standard");
        savedStart = DrivMan.Start;
        savedSeed = SimCore.RandomSeed;
        DrivMan.Route.ObjId = OvalRouteId;
        DrivMan.Start.sRoute = 900;
        DrivMan.Start.Velocity = 0;
        DrivMan.Start.Pos[0] = 900, DrivMan.Start.Pos[1] = -151.75, DrivMan.Start.Pos[2] = 0;
        DrivMan.Start.Orient[0] = DrivMan.Start.Orient[1] = DrivMan.Start.Orient[2] = 0;
    }
    void TearDown() override
    {
        Traffic_Delete();
        DrivMan.Start = savedStart;
        SimCore.RandomSeed = savedSeed;
        SmartGenCreateTest::TearDown();
    }
    // Objects generated at the start on each of the two route lanes (link 0's, link 1's).
    std::array<int, 2> count(bool propagate, uint32_t seed)
    {
        SimCore.RandomSeed = seed;
        // With road priorities the road may ask for heavy vehicles: the catalogue holds a truck.
        std::string keys = catalogue({{"Car", nullptr}, {"Truck", nullptr}});
        const std::string off = std::string(Pre) + "RoadPrio = 0\n";
        keys.replace(keys.find(off), off.size(),
                     std::string(Pre) + "RoadPrio = 1\n" + Pre + "RoadPropagate = " + (propagate ? "1" : "0") + "\n");
        keys += "Traffic.SmartGen.MultiThread = 0\nTraffic.N = 0\nTraffic.GenDriverBehavior.FName = Standard\n"
                "Traffic.SmartGen.Mode = 1 0 0\nTraffic.SmartGen.CovRange.nObjsMax = 50\nTraffic.SmartGen.nObjsMax = 400\n"
                "Traffic.SmartGen.CovRange.Range = 100 200\nTraffic.SmartGen.CovRange.Offset = 10\n"
                "Traffic.SmartGen.tSync = 200 50\nTraffic.SmartGen.CoordBehavior = 0\nTraffic.SmartGen.dtMovieLatency = 0.1\n"
                "Traffic.SmartGen.TrfSwarm.Density = 1\nTraffic.SmartGen.TrfSwarm.CarRatio = 100\n"
                "Traffic.SmartGen.TrfSwarm.OLR.Mode = DistanceVelocity\nTraffic.SmartGen.TrfSwarm.OLR.DistanceRelative = 0\n"
                "Traffic.SmartGen.TrfSwarm.OLR.Distance = 700 700\nTraffic.SmartGen.TrfSwarm.OLR.DistanceFac = 1\n"
                "Traffic.SmartGen.TrfSwarm.OLR.DistanceOffset = 0\nTraffic.SmartGen.TrfSwarm.GenerateAtStart = 1\n"
                "Traffic.SmartGen.TrfSwarm.OLR.OffRoute = 0\nTraffic.SmartGen.TrfSwarm.OLR.OffRouteMaxLinks = 0\n"
                "Traffic.SmartGen.TrfSwarm.OLR.OffRouteMaxPreview = 0\nTraffic.SmartGen.TrfSwarm.ConsiderManObjs = 0\n";
        std::array<int, 2> n{0, 0};
        EXPECT_EQ(Traffic_New(run(keys), road), 1);
        EXPECT_EQ(errors(), std::vector<std::string>{});
        const tTrafficData &d = Traffic_Data;
        for (int i = d.nObjManeuver; i < d.nInternal; i++) {
            const tTrafficObjPriv *p = d.InternalList[i].Priv;
            const int path = p->Routing.RoadPath != nullptr ? p->Routing.RoadPath->objId : p->Routing.DynPathObjId[0];
            n[0] += path == ovalRoutePath(0);
            n[1] += path == ovalRoutePath(1);
        }
        Traffic_Delete();
        return n;
    }
    tDrivManStart savedStart{};
    uint32_t savedSeed = 0;
};

TEST_F(SmartGenOvalDensityTest, ALanesDensityIsCarriedAcrossADirectJunction)
{
    // Link 0 is covered from 200 to its end, link 1 whole; cars of 4.5 m keep 2 m at standstill,
    // so a density of 0.3 puts 0.3 / 6.5 m cars on a metre of lane.
    const double len[2] = {800, 471.24}, perMetre = 0.3 / 6.5;
    double perM[2] = {0, 0}, alone = 0;
    const int seeds = 5;
    for (uint32_t seed = 1; seed <= seeds; seed++) {
        const std::array<int, 2> prop = count(true, seed);
        const std::array<int, 2> prio = count(false, seed);
        for (int k = 0; k < 2; k++) perM[k] += prop[k] / len[k] / seeds;
        alone += prio[1] / len[1] / seeds;
        EXPECT_GT(prio[0], 10) << "link 0's own value with road priorities alone too";
    }
    EXPECT_NEAR(perM[0], perMetre, 0.15 * perMetre);
    EXPECT_NEAR(perM[1], perMetre, 0.15 * perMetre) << "carried across the Direct junction";
    EXPECT_LT(alone, 0.01 / 6.5 * 3) << "not carried: the swarm's 1 %";
}

} // namespace

// The densities carried along the ego route are kept with the range: made when it is built and
// again when it moves on, they are then what a fresh computation over the range gives, link 1's
// route lane holding the 0.3 carried from link 0's (which gives it). A swarm density changed at
// run time is carried anew by the next filling of the borders, from the new density.
TEST_F(SmartGenOvalDensityTest, RangeKeepsTheDensitiesCarriedAlongItsRoute)
{
    const auto savedState = SimCore.State;
    const double savedDt = SimCore.DeltaT, savedTime = SimCore.Time, savedV = Vehicle.v, savedS = Vehicle.sRoad;
    const int savedRoute = DrivMan.Route.ObjId;
    std::string keys = catalogue({{"Car", nullptr}, {"Truck", nullptr}});
    const std::string off = std::string(Pre) + "RoadPrio = 0\n";
    keys.replace(keys.find(off), off.size(), std::string(Pre) + "RoadPrio = 1\n" + Pre + "RoadPropagate = 1\n");
    keys += "Traffic.SmartGen.MultiThread = 0\nTraffic.N = 0\nTraffic.GenDriverBehavior.FName = Standard\n"
            "Traffic.SmartGen.Mode = 1 0 0\nTraffic.SmartGen.CovRange.nObjsMax = 50\nTraffic.SmartGen.nObjsMax = 400\n"
            "Traffic.SmartGen.CovRange.Range = 100 200\nTraffic.SmartGen.CovRange.Offset = 10\n"
            "Traffic.SmartGen.tSync = 200 50\nTraffic.SmartGen.CoordBehavior = 0\nTraffic.SmartGen.dtMovieLatency = 0.1\n"
            "Traffic.SmartGen.TrfSwarm.Density = 1\nTraffic.SmartGen.TrfSwarm.CarRatio = 100\n"
            "Traffic.SmartGen.TrfSwarm.OLR.Mode = DistanceVelocity\nTraffic.SmartGen.TrfSwarm.OLR.DistanceRelative = 0\n"
            "Traffic.SmartGen.TrfSwarm.OLR.Distance = 300 300\nTraffic.SmartGen.TrfSwarm.OLR.DistanceFac = 1\n"
            "Traffic.SmartGen.TrfSwarm.OLR.DistanceOffset = 0\nTraffic.SmartGen.TrfSwarm.GenerateAtStart = 0\n"
            "Traffic.SmartGen.TrfSwarm.OLR.OffRoute = 0\nTraffic.SmartGen.TrfSwarm.OLR.OffRouteMaxLinks = 0\n"
            "Traffic.SmartGen.TrfSwarm.OLR.OffRouteMaxPreview = 0\nTraffic.SmartGen.TrfSwarm.ConsiderManObjs = 0\n";
    ASSERT_EQ(Traffic_New(run(keys), road), 1);
    ASSERT_EQ(errors(), std::vector<std::string>{});
    tSmartGenGlob *gen = Traffic_SmartGen_Get();
    // The stored items against a fresh computation over the range, from the defaults now.
    auto same = [&](const char *when) {
        SCOPED_TRACE(when);
        const tTrafficSwarmOLR *olr = gen->olr;
        ASSERT_TRUE(olr->densSet);
        EXPECT_EQ(olr->densRho, gen->densityPrep);
        tGenRouteDensList fresh{};
        ASSERT_EQ(calc_DensityAlongRoute(gen->road, olr, -1, gen->densityPrep, gen->carRatio, &fresh), 0);
        ASSERT_EQ(olr->dens.n, fresh.n);
        ASSERT_GT(fresh.n, 0);
        int carried = 0;
        for (int i = 0; i < fresh.n; i++) {
            const tGenRouteDens &a = olr->dens.items[i], &b = fresh.items[i];
            EXPECT_EQ(a.linkObjId, b.linkObjId);
            EXPECT_EQ(a.lsObjId, b.lsObjId);
            EXPECT_EQ(a.dir, b.dir);
            EXPECT_EQ(a.s, b.s);
            EXPECT_EQ(a.sEnd, b.sEnd);
            for (int k = 0; k < SGLanes_Max && b.lanes[k] >= 0; k++) {
                EXPECT_EQ(a.lanes[k], b.lanes[k]);
                EXPECT_EQ(a.rho[k], b.rho[k]);
                EXPECT_EQ(a.ratioCar[k], b.ratioCar[k]);
                if (b.lanes[k] == ovalRoutePath(1)) {
                    carried++;
                    EXPECT_NEAR(b.rho[k], 0.3, 1e-6) << "carried from link 0";
                }
            }
        }
        EXPECT_EQ(carried, 1);
        Delete_RouteDensList(&fresh);
    };
    same("built");
    DrivMan.Route.ObjId = -1;
    SimCore.State = SCState_Simulate;
    SimCore.DeltaT = 0.01;
    Vehicle.v = 10;
    const tTrafficSwarmOLR *first = gen->olr;
    int k = 0;
    for (; k < 2000 && gen->olr == first; k++) {
        SimCore.Time = (k + 1) * 0.01;
        egoAt(900 + 10 * SimCore.Time);
        ASSERT_EQ(Traffic_SmartGen_Calc(), 0);
    }
    ASSERT_NE(gen->olr, first) << "the range moved on";
    same("moved on");
    // Density 5 %: the next task takes it over, and what it fills is carried from it.
    gen->densitySim = 5;
    for (int n = 0; n < 2000 && gen->olr->densRho != 0.05; n++, k++) {
        SimCore.Time = (k + 1) * 0.01;
        egoAt(900 + 10 * SimCore.Time);
        ASSERT_EQ(Traffic_SmartGen_Calc(), 0);
    }
    EXPECT_DOUBLE_EQ(gen->densityPrep, 0.05);
    same("density changed");
    Traffic_Delete();
    DrivMan.Route.ObjId = savedRoute;
    SimCore.State = savedState;
    SimCore.DeltaT = savedDt, SimCore.Time = savedTime;
    Vehicle.v = savedV, Vehicle.sRoad = savedS;
}

// The objects waiting at the range's borders take their lane's density and car ratio as the
// filled range does. With road priorities propagated, the swarm at 1 % and heavy vehicles only
// (car ratio 0), the ego at route s 900 and the range 300 m each way: the border behind lies on
// link 0's route lane at s 600, whose road gives 0.3 and cars only; the border ahead on link 1's
// oncoming lane, which gives nothing. A source object's departure distance plus its length is
// on average the spacing its density asks for, lC / rho with lC its length plus the 2 m it keeps
// at standstill (where the driver's gap is shorter): at 0.3 the 6.5 m / 0.3 = 21.7 m of cars,
// at the swarm's 1 % a hundred heavy vehicles' lengths. Over twenty seeds the route lane's
// object is a car every time and departs at 21.7 m on average; the oncoming one is a heavy
// vehicle every time and departs at the swarm's spacing (both within 30 %, the draws' spread).
TEST_F(SmartGenOvalDensityTest, BorderObjectsTakeTheirLanesDensityAndCarRatio)
{
    const auto savedState = SimCore.State;
    const double savedDt = SimCore.DeltaT, savedTime = SimCore.Time, savedV = Vehicle.v, savedS = Vehicle.sRoad;
    const int savedRoute = DrivMan.Route.ObjId;
    std::string keys = catalogue({{"Car", nullptr}, {"Truck", nullptr}});
    const std::string off = std::string(Pre) + "RoadPrio = 0\n";
    keys.replace(keys.find(off), off.size(), std::string(Pre) + "RoadPrio = 1\n" + Pre + "RoadPropagate = 1\n");
    keys += "Traffic.SmartGen.MultiThread = 0\nTraffic.N = 0\nTraffic.GenDriverBehavior.FName = Standard\n"
            "Traffic.SmartGen.Mode = 1 0 0\nTraffic.SmartGen.CovRange.nObjsMax = 50\nTraffic.SmartGen.nObjsMax = 400\n"
            "Traffic.SmartGen.CovRange.Range = 100 200\nTraffic.SmartGen.CovRange.Offset = 10\n"
            "Traffic.SmartGen.tSync = 200 50\nTraffic.SmartGen.CoordBehavior = 0\nTraffic.SmartGen.dtMovieLatency = 0.1\n"
            "Traffic.SmartGen.TrfSwarm.Density = 1\nTraffic.SmartGen.TrfSwarm.CarRatio = 0\n"
            "Traffic.SmartGen.TrfSwarm.OLR.Mode = DistanceVelocity\nTraffic.SmartGen.TrfSwarm.OLR.DistanceRelative = 0\n"
            "Traffic.SmartGen.TrfSwarm.OLR.Distance = 300 300\nTraffic.SmartGen.TrfSwarm.OLR.DistanceFac = 1\n"
            "Traffic.SmartGen.TrfSwarm.OLR.DistanceOffset = 0\nTraffic.SmartGen.TrfSwarm.GenerateAtStart = 0\n"
            "Traffic.SmartGen.TrfSwarm.OLR.OffRoute = 0\nTraffic.SmartGen.TrfSwarm.OLR.OffRouteMaxLinks = 0\n"
            "Traffic.SmartGen.TrfSwarm.OLR.OffRouteMaxPreview = 0\nTraffic.SmartGen.TrfSwarm.ConsiderManObjs = 0\n";
    int nOwn = 0, nOther = 0;
    double sumOwn = 0, sumOther = 0, sumOtherLC = 0;
    for (uint32_t seed = 1; seed <= 20; seed++) {
        SimCore.RandomSeed = seed;
        DrivMan.Route.ObjId = savedRoute;
        ASSERT_EQ(Traffic_New(run(keys), road), 1);
        ASSERT_EQ(errors(), std::vector<std::string>{});
        tSmartGenGlob *gen = Traffic_SmartGen_Get();
        DrivMan.Route.ObjId = -1;
        SimCore.State = SCState_Simulate;
        SimCore.DeltaT = 0.01;
        Vehicle.v = 0;
        egoAt(900);
        for (int k = 1; k <= 21; k++) {
            SimCore.Time = k * 0.01;
            ASSERT_EQ(Traffic_SmartGen_Calc(), 0);
        }
        const tTrafficData &d = Traffic_Data;
        ASSERT_GT(d.nPrep, 0) << "seed " << seed;
        for (int i = 0; i < d.nPrep; i++) {
            const tTrafficObj *o = d.PrepList[i].Pub;
            const int z = smartGen_BorderSlotOf(gen, o->ObjId);
            ASSERT_GE(z, 0);
            const tGenBorderSlot &b = gen->border[z];
            const double spacing = b.departDist + o->Length;
            if (b.lane == ovalRoutePath(0)) {
                nOwn++, sumOwn += spacing;
                EXPECT_NEAR(o->Length, 4.5, 1e-9) << "a car, seed " << seed;
            } else {
                nOther++, sumOther += spacing, sumOtherLC += o->Length + 2;
                EXPECT_GT(o->Length, 6) << "a heavy vehicle, seed " << seed;
            }
        }
        Traffic_Delete();
    }
    ASSERT_EQ(nOwn, 20);
    ASSERT_GE(nOther, 20);
    EXPECT_NEAR(sumOwn / nOwn, 6.5 / 0.3, 0.3 * 6.5 / 0.3) << "the lane's 0.3";
    const double swarmSpacing = sumOtherLC / nOther / 0.01;
    EXPECT_NEAR(sumOther / nOther, swarmSpacing, 0.3 * swarmSpacing) << "the swarm's 1 %";
    SimCore.State = savedState;
    SimCore.DeltaT = savedDt, SimCore.Time = savedTime;
    Vehicle.v = savedV, Vehicle.sRoad = savedS;
    DrivMan.Route.ObjId = savedRoute;
}

namespace {

// What the swarm generator is told of the test run, on the straight link of SmartGenStartTest
// (the range over link s 120 .. 620 both ways around the ego at 300): a traffic light whose stop
// line stands at link s 400 on the lanes along the link (phase times 10, 3, 2, 20 and 1 s, the
// road's initial phase 3), and the test run's own objects on the ego's lane. Swarm objects of
// the lanes along the link are those whose centre lies right of the reference line.
class SmartGenInputsTest : public SmartGenStartTest {
  protected:
    void beforeFinish() override
    {
        tRoadCtrl c{};
        c.name = const_cast<char *>("Light");
        c.initialPhase = 3;
        const double phases[TrfLight_nPhases] = {10, 3, 2, 20, 1};
        for (int k = 0; k < TrfLight_nPhases; k++) c.phase[k] = phases[k];
        ctrl = RoadAddCtrlObject(r.road, -1, ROAD_OT_CTRL_TRFLIGHT, &c);
        ASSERT_GE(ctrl, 0);
        tRoadMarker m{};
        m.DrvStop.s = 400;
        m.DrvStop.dirValidity = 1;
        m.DrvStop.ctrlObjId = -1;
        const int st = RoadAddMarker(r.road, link, 401, &m); // a drive stop;
        ASSERT_EQ(RoadCtrlTrfLightAddStop(r.road, ctrl, st), 0);
        // its light head on a pole beside the line
        tRoadSensorObj pole{};
        pole.Mount.s = 400, pole.Mount.t = -8, pole.Mount.kind = ROAD_MOUNT_PLAIN, pole.Mount.height = 6;
        const int mount = RoadAddSensorObject(r.road, link, 600, &pole);
        tRoadSensorObj head{};
        head.TrfLight.ctrlId = -1, head.TrfLight.orientation = 1, head.TrfLight.heightOnMount = 3;
        ASSERT_EQ(RoadCtrlTrfLightAddTrfLight(r.road, ctrl, RoadAddSensorObject(r.road, mount, 602, &head)), 0);
        lane = r.lanePath(link, 1);
    }
    void SetUp() override
    {
        SmartGenStartTest::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_EQ(TrfLight_Init(), 0);
        ASSERT_EQ(TrfLight_New(), 0);
        ASSERT_EQ(TrfLight.nObj, 1);
    }
    void TearDown() override
    {
        Traffic_Delete();
        TrfLight_Cleanup();
        SmartGenStartTest::TearDown();
    }
    // The light's phase and time left, as its cycle would have set them.
    static void light(unsigned state, double tRemain)
    {
        TrfLight.Obj[0].State = state;
        TrfLight.Obj[0].tRemain = tRemain;
    }
    // The swarm run at density 50 % with the extra keys (test-run objects: "Traffic.N" among them),
    // all its objects near the ego visible.
    std::string inputsRun(const std::string &extra, int considerManObjs) const
    {
        std::string text = swarmRun(Inline);
        for (const auto &[from, to] : {std::pair<std::string, std::string>{"Traffic.N = 0\n", extra},
                                       {"TrfSwarm.Density = 20", "TrfSwarm.Density = 50"},
                                       {"CovRange.nObjsMax = 50", "CovRange.nObjsMax = 200"},
                                       {"ConsiderManObjs = 0", "ConsiderManObjs = " + std::to_string(considerManObjs)}}) {
            const size_t at = text.find(from);
            EXPECT_NE(at, std::string::npos) << from;
            if (at != std::string::npos) text.replace(at, from.size(), to);
        }
        return text;
    }
    // Test-run object i standing (or driving at v m/s) on the ego's lane with its rear at s.
    std::string object(int i, const char *name, double s, double v = 0) const
    {
        const std::string p = "Traffic." + std::to_string(i) + ".", path = std::to_string(lane);
        return p + "Name = " + name + "\n" + p + "Template.FName = Car\n" + p + "Man.Start.Velocity = " +
               std::to_string(v) + "\n" + p + "Routing.Type = Path\n" + p + "Routing.ObjId = " + path + "\n" + p +
               "StartPos.Type = Path\n" + p + "StartPos.ObjId = " + path + "\n" + p + "StartPos = " +
               std::to_string(s) + " 0\n" + p + "nMan = 1\n" + p + "Man.0.nLongSteps = 1\n" + p +
               "Man.0.nLatSteps = 0\n" + p + "Man.0.LongStep.0.Limit = t 1000\n" + p + "Man.0.LongStep.0.Dyn = a 0\n" +
               p + "Man.0.ConsiderDomain = all\n" + p + "Man.0.Transition.Interrupt = end\n" + p +
               "Man.0.Transition.EndCond = end\n" + p + "Man.0.Transition.SimultanStart = end\n" + p +
               "Man.0.CombinedSteps = 0\n" + p + "Man.0.MaxExec = 1\n";
    }
    // The ego on in the simulation at 20 m/s, its route left to the swarm generator's own; the
    // route's id before, for egoBack.
    static int egoDrivingOn()
    {
        const int route0 = DrivMan.Route.ObjId;
        DrivMan.Route.ObjId = -1;
        SimCore.State = SCState_Simulate;
        SimCore.DeltaT = 0.01;
        Vehicle.v = 20;
        return route0;
    }
    // The cycle at time t [s], the ego at 300 m + 20 t: Traffic_Calc's result.
    static int cycleAt(double t)
    {
        SimCore.Time = t;
        egoAt(300 + 20 * SimCore.Time);
        return Traffic_Calc(0.01);
    }
    // The route and the state as before egoDrivingOn.
    static void egoBack(int route0)
    {
        DrivMan.Route.ObjId = route0;
        SimCore.State = SCState_StartWait;
    }
    // Rear and front (path s) of the swarm objects on the ego's lane, in list order.
    static std::vector<std::pair<double, double>> swarmOnLane(int lanePath)
    {
        std::vector<std::pair<double, double>> out;
        const tTrafficData &d = Traffic_Data;
        for (int i = d.nObjManeuver; i < d.nInternal; i++) {
            const tTrafficObj *o = d.InternalList[i].Pub;
            const tTrafficObjPriv *p = d.InternalList[i].Priv;
            if (p->Routing.nDynPath < 1 || p->Routing.DynPathObjId[0] != lanePath) continue;
            out.push_back({o->sRoad - p->Fr12CoM, o->sRoad - p->Fr12CoM + o->Length});
        }
        return out;
    }
    // The swarm generator's element of the light on its lane paths after its last fill: phase
    // and time; false when it has none (a phase that lets traffic go).
    bool lightElement(int *phase, double *t) const
    {
        const tTrafficSDHdl *h = Traffic_SmartGen_Get()->swarmCreation->sd;
        for (int i = 0; i < h->nSRoute; i++)
            for (int k = 0; k < h->SRoute[i].nElm; k++)
                if (h->SRoute[i].Elm[k].ObjId == ctrl) {
                    *phase = h->SRoute[i].Elm[k].Phase;
                    *t = h->SRoute[i].Elm[k].t;
                    return true;
                }
        return false;
    }
    int ctrl = -1, lane = -1;
};

// The light as the swarm generator sees it at the start: green (phase 1) lets the lanes along
// the link fill beyond the line; red (phase 3) with 5 s left, 15 s after it turned red, stands
// for a stop whose time is the 15 s the light has been red (its phase time less the time left),
// and beyond the line the road is as empty as those 15 s of red left it: the cars that passed
// before are 15 s times their speed (at least 10 m/s on this country road) ahead, 150 m and more,
// while the lanes before the line fill as before. The road's own initial phase (3, red) is not
// what counts: the light's state is.
TEST_F(SmartGenInputsTest, TheLightsStateDecidesTheTrafficBeyondItsLine)
{
    struct Case {
        unsigned state;
        double tRemain;
        bool element;     // the swarm generator holds a stop of the light
        double tElement;  // its time [s]
        bool beyond;      // swarm objects along the link within 150 m beyond the line
    };
    for (const Case &c : {Case{1, 2, false, 0, true}, Case{3, 5, true, 15, false}, Case{3, 19, true, 1, true}}) {
        SCOPED_TRACE(testing::Message() << "phase " << c.state << ", " << c.tRemain << " s left");
        light(c.state, c.tRemain);
        ASSERT_EQ(Traffic_New(run(inputsRun("Traffic.N = 0\n", 0)), road), 1);
        ASSERT_EQ(errors(), std::vector<std::string>{});
        const tSmartGenGlob *gen = Traffic_SmartGen_Get();
        ASSERT_EQ(gen->nLights, 1);
        EXPECT_EQ(gen->lights[0].CtrlObjId, ctrl);
        EXPECT_EQ(gen->lights[0].iPhase, static_cast<int>(c.state));
        EXPECT_DOUBLE_EQ(gen->lights[0].tOffset, c.tRemain);
        int phase = -1;
        double t = -1;
        EXPECT_EQ(lightElement(&phase, &t), c.element);
        if (c.element) {
            EXPECT_EQ(phase, 3);
            EXPECT_NEAR(t, c.tElement, 1e-9);
        }
        int before = 0, beyond = 0;
        const tTrafficData &d = Traffic_Data;
        for (int i = d.nObjManeuver; i < d.nInternal; i++) {
            const tTrafficObj *o = d.InternalList[i].Pub;
            if (o->t_0[1] > 0) continue; // against the link
            const double s = linkS(o);
            before += s > 300 && s < 400;
            beyond += s > 400 && s < 550;
        }
        EXPECT_GT(before, 0) << "the lanes before the line hold traffic";
        if (c.beyond) {
            EXPECT_GT(beyond, 0);
        } else {
            EXPECT_EQ(beyond, 0);
        }
        Traffic_Delete();
    }
}

// A range update takes the light's state as it is when the update starts: the light turned
// red (5 s left) while the ego drove on, and turns green again between the update's start and
// its run; the fill of the update still sees the red light's stop of 15 s.
TEST_F(SmartGenInputsTest, ARangeUpdateTakesTheLightsStateAtItsStart)
{
    light(1, 2);
    ASSERT_EQ(Traffic_New(run(inputsRun("Traffic.N = 0\n", 0)), road), 1);
    tSmartGenGlob *gen = Traffic_SmartGen_Get();
    const int route0 = egoDrivingOn();
    light(3, 5);
    int started = 0;
    for (int k = 1; k <= 600 && started == 0; k++) {
        ASSERT_EQ(cycleAt(k * 0.01), 0) << k;
        if (gen->curTask == SGTask_UpdOLR) started = k;
    }
    ASSERT_GT(started, 0) << "a range update started";
    EXPECT_EQ(gen->lights[0].iPhase, 3);
    EXPECT_DOUBLE_EQ(gen->lights[0].tOffset, 5);
    light(1, 2);
    // without the worker the task runs in the cycle after its start
    ASSERT_EQ(cycleAt(SimCore.Time + 0.01), 0);
    int phase = -1;
    double t = -1;
    ASSERT_TRUE(lightElement(&phase, &t));
    EXPECT_EQ(phase, 3);
    EXPECT_NEAR(t, 15, 1e-9);
    Traffic_Delete();
    egoBack(route0);
}

// With ConsiderManObjs the swarm takes the test run's objects on its lanes into account: no swarm
// object stands on one of them (their extents on the lane overlap nowhere), one standing at rear
// s 450 and one driving at 15 m/s from rear s 520, both cars of 4.5 m on the ego's lane. Without
// the key the swarm fills the lane as if they were not there and stands on them.
TEST_F(SmartGenInputsTest, TheTestRunsObjectsTakeTheirPlaceAmongTheSwarm)
{
    light(1, 2);
    const std::string objects = "Traffic.N = 2\n" + object(0, "Stands", 450) + object(1, "Drives", 520, 15);
    for (const int consider : {1, 0}) {
        SCOPED_TRACE(testing::Message() << "ConsiderManObjs " << consider);
        ASSERT_EQ(Traffic_New(run(inputsRun(objects, consider)), road), 0);
        ASSERT_EQ(errors(), std::vector<std::string>{});
        EXPECT_EQ(LogCatch::take(LogKind_Warn, false), std::vector<std::string>{});
        const tSmartGenGlob *gen = Traffic_SmartGen_Get();
        ASSERT_EQ(gen->nManObjCopies, consider ? 2 : 0);
        if (consider) {
            // the copies where the objects stand: rear, speed in km/h, on their path
            EXPECT_EQ(gen->manObjs[0].rec.PathObjId, lane);
            EXPECT_EQ(gen->manObjs[0].rec.LinkObjId, link);
            EXPECT_NEAR(gen->manObjs[0].rec.s, 450, 1e-6);
            EXPECT_NEAR(gen->manObjs[1].rec.s, 520, 1e-6);
            EXPECT_NEAR(gen->manObjs[1].rec.v, 54, 1e-6);
            EXPECT_EQ(gen->manObjs[1].rec.CatId, 0) << "the car's template";
        }
        const auto swarm = swarmOnLane(lane);
        EXPECT_GT(swarm.size(), 3u) << "the lane holds a swarm";
        int overlaps = 0;
        for (const auto &[rear, front] : swarm)
            for (const double R : {450.0, 520.0}) overlaps += front > R && rear < R + 4.5;
        if (consider) {
            EXPECT_EQ(overlaps, 0);
        } else {
            EXPECT_GT(overlaps, 0) << "the swarm knows nothing of them";
        }
        Traffic_Delete();
    }
}

// Two test-run objects that overlap on the ego's lane (rear s 502 and, behind it, 500): the swarm
// generator cannot place the one behind and would refuse the whole fill. It is left out with one
// warning naming it, the swarm fills the range around the one ahead without standing on it, and
// the range updates that follow, which leave it out again, do not warn again.
TEST_F(SmartGenInputsTest, AnObjectTheSwarmCannotPlaceIsLeftOutWithOneWarning)
{
    light(1, 2);
    const std::string objects = "Traffic.N = 2\n" + object(0, "Ahead", 502) + object(1, "Behind", 500);
    ASSERT_EQ(Traffic_New(run(inputsRun(objects, 1)), road), 0);
    EXPECT_EQ(errors(), std::vector<std::string>{});
    EXPECT_EQ(LogCatch::take(LogKind_Warn, false),
              std::vector<std::string>{std::string(Swarm) +
                                       ": test-run object(s) 'Behind' (traffic object 1) cannot be placed among the "
                                       "swarm's objects (overlapping another or off its road) and are left out of "
                                       "its generation there"});
    const auto swarm = swarmOnLane(lane);
    EXPECT_GT(swarm.size(), 3u) << "the fill went on";
    for (const auto &[rear, front] : swarm) EXPECT_TRUE(front <= 502 || rear >= 506.5) << rear << " .. " << front;

    tSmartGenGlob *gen = Traffic_SmartGen_Get();
    const int route0 = egoDrivingOn();
    const int results = gen->nResults;
    for (int k = 1; k <= 500; k++) ASSERT_EQ(cycleAt(k * 0.01), 0) << k;
    EXPECT_GT(gen->nResults, results + 2) << "range updates ran";
    EXPECT_EQ(errors(), std::vector<std::string>{});
    EXPECT_EQ(LogCatch::take(LogKind_Warn, false), std::vector<std::string>{});
    Traffic_Delete();
    egoBack(route0);
}

} // namespace
