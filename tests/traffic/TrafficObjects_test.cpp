// Tests of the traffic objects of a test run on the example road "Ring": the lists and look-ups
// of 300 objects with their two object-list messages (255 and 45 records, bytes by hand), the
// quantities of deleted objects on the placeholders, the parameter override order (test run
// over template over default; test run over behaviour file), the first parameter pass (names,
// kinds, classes, speed unit), the maneuvers counted once, trailer coupling, the set-up errors,
// the objects moving in the cycle (maneuvers, ball, single-track marker, free motion), starts
// relative to the ego, and the under-sampling of an object's cycle (adaptive intervals and the
// published values lagging one interval).
#include "traffic/Traffic.h"

#include "core/dict/DataDict.h"
#include "core/num/ObjectId.h"
#include "core/rt/InfoParam.h"
#include "core/rt/InfoUtils.h"
#include "core/rt/Log.h"
#include "core/rt/Model.h"
#include "core/rt/SimCore.h"
#include "driver/env/Environment.h"
#include "driver/env/RouteUtils.h"
#include "driver/env/TrafficObj.h"
#include "driver/manctrl/ManCtrl.h"
#include "driver/maneuver/Lights.h"
#include "vehicle/records/DriverRecords.h"
#include "road/Road.h"
#include "road/eval/RoadEval.h"
#include "road/file/RoadFile.h"
#include "road/network/RoadRoute.h"
#include "traffic/TrafficMan.h"
#include "traffic/TrafficMotion.h"
#include "traffic/TrafficRead_Internal.h"
#include "traffic/Traffic_Internal.h"
#include "vehicle/Vehicle.h"

#include "tests/common/AllocCount_TestUtil.h"
#include "tests/common/LockCount_TestUtil.h"
#include "tests/common/LogCatch_TestUtil.h"
#include "tests/traffic/TrafficProject_TestUtil.h"

#include "traffic/TrafficTrailer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#ifndef VTX_SOURCE_DIR
#define VTX_SOURCE_DIR "."
#endif

namespace {

namespace fs = std::filesystem;
const char RingFile[] = VTX_SOURCE_DIR "/examples/Project/Data/Road/Ring";

struct tMsg {
    int Id;
    std::vector<unsigned char> Data;
};
std::vector<tMsg> Published;
int publish(int id, const void *data, int len)
{
    const auto *p = static_cast<const unsigned char *>(data);
    Published.push_back({id, std::vector<unsigned char>(p, p + len)});
    return 0;
}

unsigned be16(const unsigned char *p)
{
    return (static_cast<unsigned>(p[0]) << 8) | p[1];
}

float beFlt(const unsigned char *p)
{
    const uint32_t u = (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
                       (static_cast<uint32_t>(p[2]) << 8) | p[3];
    float f;
    std::memcpy(&f, &u, sizeof f);
    return f;
}

class TrafficObjectsTest : public TrafficProjectTest {
  protected:
    TrafficObjectsTest() : TrafficProjectTest("traffic") { publishHook = publish; }
    void SetUp() override
    {
        TrafficProjectTest::SetUp();
        useRoadFile(RingFile);
        write("Behavior/Std", "FileIdent = Vantorix-TrafficGenDriverBehavior 14\n"
                              "Long.LatAnticipation = 0\n");
        write("Template/Car", "FileIdent = Vantorix-TrafficTemplate 14\n"
                              "ObjectClass = Car\nColor = 0.5 0.25 1\nKey = 2.0\n");
        write("Template/Trailer", "FileIdent = Vantorix-TrafficTemplate 14\nObjectClass = Trailer\n"
                                  "ObjectKind = Movable\n");
        write("Template/Old", "FileIdent = Vantorix-TrafficTemplate 13\nObjectClass = Car\n");
        Published.clear();
    }

    // n cars named O0, O1, ... with the behaviour file Std and the template Car, on the route
    // Ring (523) 3 m apart from s = 10 m.
    static std::string cars(int n, const std::string &extra = "")
    {
        std::string s = "Traffic.N = " + std::to_string(n) + "\nTraffic.GenDriverBehavior.FName = Std\n";
        for (int i = 0; i < n; i++) {
            const std::string p = "Traffic." + std::to_string(i) + ".";
            s += p + "Name = O" + std::to_string(i) + "\n" + p + "Template.FName = Car\n" + p +
                 "Man.Start.Velocity = 10\n" + p + "Routing.Type = Route\n" + p +
                 "Routing.ObjId = 523\n" + p + "StartPos.Type = Route\n" + p +
                 "StartPos.ObjId = 523\n" + p + "StartPos = " + std::to_string(10 + 3 * i) + " 0\n";
        }
        return s + extra;
    }
    static double quant(const char *name)
    {
        const tDDictEntry *e = DDictGetEntry(name);
        EXPECT_NE(e, nullptr) << name;
        return e != nullptr ? e->GetFunc(e->Var) : NAN;
    }

};

TEST_F(TrafficObjectsTest, ThreeHundredObjectsInTheListsAndTwoListMessages)
{
    ASSERT_EQ(Traffic_New(run(cars(300)), road), 0);

    // Capacity 10 doubled to 320; the public, internal and vehicle lists.
    EXPECT_EQ(Traffic_Data.nCapacity, 320);
    EXPECT_EQ(Traffic_GetNObjManeuver(), 300);
    EXPECT_EQ(Traffic_GetNObj(), 300);
    EXPECT_EQ(Traffic_GetNObj_max(), 300);
    EXPECT_EQ(Traffic_GetNObj_Internal(), 300);
    EXPECT_EQ(Traffic.nObjs, 300);
    EXPECT_EQ(quant("Traffic.nObjs"), 300);
    int nEgo = 0, nVhcl = 0;
    tTrafficObj **vl = Traffic_GetVehicleList(&nEgo, &nVhcl);
    EXPECT_EQ(nEgo, 1);
    EXPECT_EQ(nVhcl, 301);
    EXPECT_EQ(Traffic_GetNVehicle_max(), 301);
    ASSERT_NE(vl, nullptr);
    EXPECT_STREQ(vl[0]->Name, "Ego");
    EXPECT_EQ(vl[0]->TrfId, -1);
    EXPECT_EQ(Traffic_GetVehicle_ByObjId(ObjId_VehicleBase), vl[0]);
    for (int i : {0, 1, 254, 255, 299}) {
        SCOPED_TRACE(i);
        const tTrafficObj *o = Traffic_GetByObjId(ObjId_TrafficBase + i);
        ASSERT_NE(o, nullptr);
        EXPECT_EQ(o->TrfId, i);
        EXPECT_EQ(Traffic_ObjId2TrfId(ObjId_TrafficBase + i), i);
        EXPECT_EQ(Traffic_GetByTrfId(i), o);
        EXPECT_EQ(vl[1 + i], o);
        EXPECT_EQ(Traffic_GetVehicle_ByObjId(o->ObjId), o);
        EXPECT_EQ(std::string(o->Name), "O" + std::to_string(i));
        EXPECT_EQ(p_Traffic_GetByObjId_p(o->ObjId)->ObjectClass, TrfClass_Car);
    }
    EXPECT_EQ(Traffic_GetByObjId(ObjId_TrafficBase - 1), nullptr);
    EXPECT_EQ(Traffic_ObjId2TrfId(ObjId_TrafficBase - 1), -1);
    EXPECT_EQ(Traffic_GetByObjId(ObjId_TrafficBase + 300), nullptr);
    EXPECT_EQ(Traffic_GetByTrfId(300), nullptr);
    EXPECT_EQ(Traffic_GetVehicle_ByObjId(ObjId_StaticBase), nullptr);

    // Message 24: 16 bytes of head, then 40 bytes per object; 255 and 45 records. The geometry
    // pool of the one shape follows.
    ASSERT_EQ(Published.size(), 3u);
    EXPECT_EQ(Published[2].Id, 58);
    const int counts[2] = {255, 45};
    for (int m = 0; m < 2; m++) {
        SCOPED_TRACE(m);
        const auto &d = Published[static_cast<size_t>(m)].Data;
        EXPECT_EQ(Published[static_cast<size_t>(m)].Id, 24);
        ASSERT_EQ(d.size(), 16u + 40u * static_cast<unsigned>(counts[m]));
        EXPECT_EQ(be16(&d[0]), 24u);
        EXPECT_EQ(d[2], counts[m]);
        EXPECT_EQ(d[3], 40);
        EXPECT_EQ(std::vector<unsigned char>(d.begin() + 4, d.begin() + 16), std::vector<unsigned char>(12, 0));
    }
    // The first record of the second message is object 255: name NUL-padded, catalogue id,
    // lights flag (a car has lights), its pose as big-endian floats.
    tTrafficObj &o = *Traffic_GetByTrfId(255);
    const unsigned char *r = &Published[1].Data[16];
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(r)), "O255");
    EXPECT_EQ(r[4], 0);
    EXPECT_EQ(be16(r + 10), static_cast<unsigned>(o.AnimCatId & 0xffff));
    EXPECT_EQ(r[12], 1);
    EXPECT_EQ(beFlt(r + 16), static_cast<float>(o.t_0[0]));

    // The same objects re-published as a reconfigured vehicle's start asks.
    o.t_0[0] = 12.5;
    o.r_zyx[2] = -0.75;
    Published.clear();
    SimCore.VhclReconfig = 1;
    EXPECT_EQ(Traffic_New(runs.back(), road), 0);
    SimCore.VhclReconfig = 0;
    ASSERT_EQ(Published.size(), 3u) << "two object lists and the geometry pool";
    EXPECT_EQ(Published[1].Id, 24);
    EXPECT_EQ(beFlt(&Published[1].Data[16 + 16]), 12.5f);
    EXPECT_EQ(beFlt(&Published[1].Data[16 + 36]), -0.75f);
}

TEST_F(TrafficObjectsTest, NoObjectsNoMessage)
{
    EXPECT_EQ(Traffic_New(run("Traffic.N = 0\n"), road), 1);
    EXPECT_TRUE(Published.empty());
    EXPECT_EQ(Traffic_Data.nCapacity, 10);
    EXPECT_EQ(Traffic_GetNObj(), 0);
    EXPECT_EQ(Traffic_GetByObjId(ObjId_TrafficBase), nullptr);
}

TEST_F(TrafficObjectsTest, DeletedObjectsQuantitiesReadPlaceholders)
{
    ASSERT_EQ(Traffic_New(run(cars(10)), road), 0);
    for (int i = 0; i < 10; i++) {
        Traffic_Data.Pub[i].sRoad = 100 + i;
        Traffic_Data.Pub[i].LongVel = 20 + i;
        Traffic_Data.Pub[i].Lane.Act.LaneId = i;
    }
    EXPECT_EQ(quant("Traffic.O5.sRoad"), 105);
    EXPECT_EQ(quant("Traffic.O5.LongVel"), 25);

    // End of the test run: the last pose stays readable, the motion goes to the placeholder.
    Traffic_Delete();
    EXPECT_EQ(quant("Traffic.O5.sRoad"), 105);
    EXPECT_EQ(quant("Traffic.O5.LongVel"), 0);
    EXPECT_EQ(quant("Traffic.O5.Lane.Act.LaneId"), -1);

    // A run of three: the seven others read placeholders, the three their new records.
    ASSERT_EQ(Traffic_New(run(cars(3)), road), 0);
    for (int i = 0; i < 10; i++) Traffic_Data.Pub[i].sRoad = 200 + i;
    EXPECT_EQ(quant("Traffic.O1.sRoad"), 201);
    for (int i = 3; i < 10; i++) {
        const std::string p = "Traffic.O" + std::to_string(i) + ".";
        EXPECT_EQ(quant((p + "sRoad").c_str()), 0) << i;
        EXPECT_EQ(quant((p + "Lane.Act.LaneId").c_str()), -1) << i;
    }
    // With the arrays freed every quantity still reads (an address sanitizer catches any left
    // on freed records).
    Traffic_Cleanup();
    for (int i = 0; i < 10; i++) {
        const std::string p = "Traffic.O" + std::to_string(i) + ".";
        for (const char *q : {"ObjId", "sRoad", "t.x", "r.z", "State", "LongVel", "Long.StepIdx"})
            EXPECT_EQ(quant((p + q).c_str()), 0) << p << q;
    }
}

TEST_F(TrafficObjectsTest, TestRunKeyOverTemplateOverDefault)
{
    tInfo *tmpl = InfoNew();
    const char t[] = "Key = 2.0\nBoth = 3\nName = tmpl\n";
    InfoReadMem(nullptr, tmpl, t, static_cast<int>(sizeof t - 1));
    tInfo *r = run("Traffic.0.Both = 4\nTraffic.0.RunOnly = 5\nTraffic.1.Key = 6\n");
    const struct {
        const char *key;
        double want;
    } cases[] = {{"None", -1}, {"Key", 2}, {"Both", 4}, {"RunOnly", 5}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(trafficGetDblOpt(r, tmpl, "Traffic.0.", c.key, -1), c.want);
        EXPECT_EQ(trafficGetIntOpt(r, tmpl, "Traffic.0.", c.key, -1), static_cast<int>(c.want));
        EXPECT_EQ(trafficGetLongOpt(r, tmpl, "Traffic.0.", c.key, -1), static_cast<long>(c.want));
    }
    EXPECT_STREQ(trafficGetStrOpt(r, tmpl, "Traffic.0.", "Name", "def"), "tmpl");
    EXPECT_EQ(trafficGetDbl(r, tmpl, "Traffic.1.", "Key"), 6);
    EXPECT_STREQ(cat_TRFINIT("Traffic.3.", "Color"), "Traffic.3.Color");
    InfoDelete(tmpl);

    // In a whole start: the test run's class and colour beat the template's; the behaviour
    // file's lateral anticipation (0) gives way to the test run's.
    ASSERT_EQ(Traffic_New(run(cars(2, "Traffic.1.Template.ObjectClass = Truck\n"
                                      "Traffic.1.Template.Color = 0 1 0\n"
                                      "Traffic.GenDriverBehavior.Long.LatAnticipation = 2\n")),
                          road),
              0);
    EXPECT_EQ(Traffic_Data.Priv[0].ObjectClass, TrfClass_Car);
    EXPECT_EQ(Traffic_Data.Priv[1].ObjectClass, TrfClass_Truck);
    EXPECT_EQ(Traffic_Data.Pub[0].Color[0], 0.5);
    EXPECT_EQ(Traffic_Data.Pub[0].Color[1], 0.25);
    EXPECT_EQ(Traffic_Data.Pub[0].Color[2], 1);
    EXPECT_EQ(Traffic_Data.Pub[1].Color[0], 0);
    EXPECT_EQ(Traffic_Data.Pub[1].Color[1], 1);
    EXPECT_EQ(traffic.LatAnticipation, 2);
    char buf[16];
    EXPECT_EQ(Traffic_GetObjClassStr(ObjId_TrafficBase + 1, buf, sizeof buf), 0);
    EXPECT_STREQ(buf, "Truck");
}

TEST_F(TrafficObjectsTest, BehaviourFileValueWithoutTestRunKey)
{
    ASSERT_EQ(Traffic_New(run(cars(1)), road), 0);
    EXPECT_EQ(traffic.LatAnticipation, 0);
}

TEST_F(TrafficObjectsTest, FirstPassNamesKindsAndUnits)
{
    const std::string extra =
        "Traffic.SpeedUnit = kmh\n"
        "Traffic.0.Name = ABCDEFGHIJKL\n"
        "Traffic.0.Man.Start.Velocity = 36\n"
        // Two maneuvers whose steps all end at once, standing: a static object with a name.
        "Traffic.1.Man.Start.Velocity = 0\nTraffic.1.nMan = 2\n"
        "Traffic.1.Man.0.nLongSteps = 1\nTraffic.1.Man.0.LongStep.0.Limit = t 0\n"
        "Traffic.1.Man.1.nLatSteps = 1\nTraffic.1.Man.1.LatStep.0.Limit = s 0\n"
        // The same with one step of 5 s: it moves.
        "Traffic.2.Man.Start.Velocity = 0\nTraffic.2.nMan = 1\n"
        "Traffic.2.Man.0.nLongSteps = 1\nTraffic.2.Man.0.LongStep.0.Limit = t 5\n"
        "Traffic.2.Man.0.LongStep.0.Dyn = VelTransition 0 linear\nTraffic.2.Man.0.ConsiderDomain = "
        "all\n"
        "Traffic.2.Man.0.Transition.Interrupt = end\nTraffic.2.Man.0.Transition.EndCond = end\n"
        "Traffic.2.Man.0.Transition.SimultanStart = end\nTraffic.2.Man.0.CombinedSteps = 0\n"
        "Traffic.2.Man.0.MaxExec = 1\n";
    ASSERT_EQ(Traffic_New(run(cars(3, extra)), road), 0);
    EXPECT_EQ(LogCatch::take(LogKind_Warn, false),
              std::vector<std::string>{"Traffic 0: name 'ABCDEFGHIJKL' too long; was renamed to 'ABCDEFGHI'"});
    const tTrafficObj &a = Traffic_Data.Pub[0];
    EXPECT_STREQ(a.Name, "ABCDEFGHI");
    EXPECT_DOUBLE_EQ(a.StartVelocity, 10.0) << "36 km/h";
    EXPECT_EQ(a.ObjectKind, TrfObjKind_Movable);
    EXPECT_EQ(a.State, 1);
    EXPECT_NE(Traffic_Data.Priv[0].Motion, nullptr);
    EXPECT_NE(Traffic_Data.Priv[0].Lights, nullptr);

    const tTrafficObj &b = Traffic_Data.Pub[1];
    EXPECT_EQ(b.ObjectKind, TrfObjKind_StatWithName);
    EXPECT_EQ(b.State, 2);
    EXPECT_EQ(Traffic_Data.Priv[1].Motion, nullptr);
    EXPECT_EQ(Traffic_Data.Priv[1].Lights, nullptr) << "static objects have no lights";
    EXPECT_NE(DDictGetEntry("Traffic.O1.sRoad"), nullptr);
    EXPECT_EQ(DDictGetEntry("Traffic.O1.State"), nullptr) << "pose quantities only for movable objects";
    EXPECT_EQ(DDictGetEntry("Traffic.O1.LongVel"), nullptr);

    const tTrafficObj &c = Traffic_Data.Pub[2];
    EXPECT_EQ(c.ObjectKind, TrfObjKind_Movable);
    ASSERT_NE(Traffic_Data.Priv[2].Motion, nullptr);
    EXPECT_EQ(Traffic_Data.Priv[2].Motion->nMan, 1);
    EXPECT_NE(Traffic_Data.Priv[2].Motion->ManCtrl, nullptr);
    EXPECT_NE(DDictGetEntry("Traffic.O2.LongVel"), nullptr);

    // What user code reads of the objects by id.
    EXPECT_EQ(Traffic_Lights_GetByObjId(ObjId_TrafficBase), Traffic_Data.Priv[0].Lights);
    EXPECT_EQ(Traffic_Lights_GetByObjId(ObjId_TrafficBase + 1), nullptr);
    Traffic_Data.Priv[2].Motion->LongAttrib = 3;
    Traffic_Data.Priv[2].Motion->LatAttrib = -2;
    EXPECT_EQ(Traffic_GetCurStepAttrib_Long(ObjId_TrafficBase + 2), 3);
    EXPECT_EQ(Traffic_GetCurStepAttrib_Lat(ObjId_TrafficBase + 2), -2);
    EXPECT_EQ(Traffic_GetCurStepAttrib_Long(ObjId_TrafficBase + 1), 0) << "no motion record";
    EXPECT_EQ(Traffic_GetCurStepAttrib_Lat(ObjId_TrafficBase + 7), 0) << "no object";
}

// Which quantities a kind declares: none for a plain static object; for a static object with a
// name the always-present ones, and its pose as well when the simulation parameters ask for it.
TEST_F(TrafficObjectsTest, QuantitiesByKind)
{
    tInfo *sim = InfoNew();
    const char sp[] = "Traffic.StatObjOldQuants = 1\n";
    InfoReadMem(nullptr, sim, sp, static_cast<int>(sizeof sp - 1));
    tInfo *savedSim = SimCore.SimParam;
    SimCore.SimParam = sim;
    const std::string extra = "Traffic.0.Template.ObjectKind = Static\n"
                              "Traffic.1.Template.ObjectKind = StatWithName\n";
    ASSERT_EQ(Traffic_New(run(cars(2, extra)), road), 0);
    SimCore.SimParam = savedSim;
    InfoDelete(sim);
    EXPECT_EQ(Traffic_Data.Pub[0].ObjectKind, TrfObjKind_Static);
    EXPECT_EQ(Traffic_Data.Pub[0].State, 2);
    EXPECT_EQ(DDictGetEntry("Traffic.O0.sRoad"), nullptr);
    EXPECT_EQ(DDictGetEntry("Traffic.O0.ObjId"), nullptr);
    EXPECT_EQ(Traffic_Data.Pub[1].ObjectKind, TrfObjKind_StatWithName);
    for (const char *q : {"ObjId", "AnimCatId", "DetectLevel", "sRoad", "State", "t.x", "r.z", "tRoad"})
        EXPECT_NE(DDictGetEntry((std::string("Traffic.O1.") + q).c_str()), nullptr) << q;
    EXPECT_EQ(DDictGetEntry("Traffic.O1.LongVel"), nullptr);
    EXPECT_EQ(quant("Traffic.O1.ObjId"), ObjId_TrafficBase + 1);
}

// The generator's part of the store: slots named with the digits the last one needs, the lists
// enlarged, a generated object found by id once it entered, a slot freed, the whole taken down.
TEST_F(TrafficObjectsTest, GeneratorSlotsAndPreparationList)
{
    ASSERT_EQ(Traffic_New(run(cars(2)), road), 0);
    ASSERT_EQ(p_Traffic_Data_SmartTraffic_Init("Gen", 11, 20), 0);
    EXPECT_EQ(p_Traffic_Data_SmartTraffic_Init("Gen", 11, 20), -1) << "already active";
    EXPECT_STREQ(Traffic_Data.Mirror[0].Obj.Name, "Gen00");
    EXPECT_STREQ(Traffic_Data.Mirror[10].Obj.Name, "Gen10");
    EXPECT_EQ(Traffic_GetNObj_max(), 13);
    EXPECT_EQ(Traffic.nObjsMax, 13);
    EXPECT_EQ(p_Traffic_Data_NObj_SmartTraffic_Max(), 11);
    EXPECT_EQ(Traffic_GetNObj_Internal_max(), 22);
    EXPECT_EQ(Traffic_GetNVehicle_max(), 14);
    EXPECT_EQ(p_Traffic_Data_SmartGen_nPrepListMax(), 20);
    // An unused slot lies far below the road.
    EXPECT_EQ(quant("Traffic.Gen03.t.z"), -1000);
    EXPECT_EQ(quant("Traffic.Gen03.State"), 0);
    Traffic_Data.Mirror[3].Ext.DesrSpd = 13.5;
    EXPECT_EQ(quant("Traffic.Gen03.AutoDrv.DesrSpd"), 13.5);

    // The object list names the generator's prefix and slot count.
    Published.clear();
    ASSERT_EQ(Traffic_CreateAnimMsg(), 0);
    ASSERT_EQ(Published.size(), 2u) << "the object list and the geometry pool";
    EXPECT_EQ(Published[0].Id, 24);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(&Published[0].Data[4])), "Gen");
    EXPECT_EQ(be16(&Published[0].Data[14]), 11u);

    // A generated object enters through the preparation list and takes slot 2.
    auto *pub = static_cast<tTrafficObj *>(std::calloc(1, sizeof(tTrafficObj)));
    auto *priv = static_cast<tTrafficObjPriv *>(std::calloc(1, sizeof(tTrafficObjPriv)));
    pub->ObjId = ObjId_TrafficBase + 100;
    pub->TrfId = -1;
    ASSERT_EQ(p_Traffic_Data_SmartGen_AddToPrepList(pub, priv), 0);
    EXPECT_EQ(p_UpdateTrafficList(), 3);
    EXPECT_EQ(Traffic_GetByObjId(ObjId_TrafficBase + 100), pub);
    EXPECT_EQ(Traffic_GetInternalIndexByObjId(ObjId_TrafficBase + 100), 2);
    EXPECT_EQ(Traffic_GetVehicle_ByObjId(pub->ObjId), nullptr) << "no slot yet";
    Traffic_Data.PublicList[2] = {pub, priv};
    Traffic_Data.VehicleList[1 + 2] = pub;
    Traffic_Data.nObj = 3;
    pub->TrfId = 2;
    EXPECT_EQ(Traffic_GetVehicle_ByObjId(pub->ObjId), pub);
    p_ResetObjListCov(2);
    EXPECT_EQ(pub->TrfId, -1);
    EXPECT_EQ(Traffic_Data.PublicList[2].Pub, nullptr);
    EXPECT_EQ(Traffic_Data.VehicleList[3], nullptr);
    EXPECT_EQ(Traffic_GetVehicle_ByObjId(pub->ObjId), nullptr);
    EXPECT_EQ(p_Traffic_GetVehicleByObjId(pub->ObjId), pub);
    p_ResetObjListCov(13); // outside: ignored

    // Taken down: the lists as before, the slots' quantities on the placeholders, the
    // generated object freed.
    ASSERT_EQ(p_Traffic_Data_SmartTraffic_Delete(), 0);
    EXPECT_EQ(Traffic_GetNObj_max(), 2);
    EXPECT_EQ(Traffic_GetNObj_Internal(), 2);
    EXPECT_EQ(Traffic_GetNVehicle_max(), 3);
    EXPECT_EQ(Traffic_GetByObjId(ObjId_TrafficBase + 100), nullptr);
    EXPECT_EQ(Traffic_GetByObjId(ObjId_TrafficBase + 1), &Traffic_Data.Pub[1]);
    EXPECT_EQ(quant("Traffic.Gen03.t.z"), 0);
    EXPECT_EQ(quant("Traffic.Gen03.AutoDrv.DesrSpd"), 0);

    // Ten slots need one digit.
    ASSERT_EQ(p_Traffic_Data_SmartTraffic_Init("Swarm", 10, 5), 0);
    EXPECT_STREQ(Traffic_Data.Mirror[9].Obj.Name, "Swarm9");
    EXPECT_EQ(p_Traffic_Data_SmartTraffic_Delete(), 0);

    EXPECT_EQ(p_Traffic_Data_SmartTraffic_Init("Gen", 0, 5), -1);
    EXPECT_EQ(LogCatch::take(LogKind_Err, false),
              std::vector<std::string>{
                  "Traffic memory management error: number of visible objects must be higher than zero"});
    EXPECT_EQ(Traffic_GetNObj(), 0) << "the store cleaned up";
}

TEST(TrafficLists, ClosingGapsKeepsTheOrder)
{
    tTrafficObj o[4]{};
    tTrfObjPair list[6] = {{&o[0], nullptr}, {nullptr, nullptr}, {&o[1], nullptr},
                           {nullptr, nullptr}, {&o[2], nullptr}, {&o[3], nullptr}};
    // Gap at 1; four entries remain.
    p_Traffic_CloseGapsInList(list, sizeof(tTrfObjPair), 1, 4, p_Traffic_EmptyEntry_TrafficObjList);
    for (int i = 0; i < 4; i++) EXPECT_EQ(list[i].Pub, &o[i]) << i;
    EXPECT_EQ(list[4].Pub, nullptr);
    EXPECT_EQ(list[5].Pub, nullptr);
}

TEST_F(TrafficObjectsTest, ClassNames)
{
    char buf[12], small[11];
    int c = 0;
    EXPECT_EQ(trafficObj_GetObjClassByStr(&c, "Truck_Semi"), 0);
    EXPECT_EQ(c, TrfClass_TruckSemi);
    EXPECT_EQ(trafficObj_GetObjClassByStr(&c, "Lorry"), -1);
    EXPECT_EQ(c, TrfClass_Unknown);
    EXPECT_EQ(trafficObj_GetObjClassStr(TrfClass_TruckSemi, buf, sizeof buf), 0);
    EXPECT_STREQ(buf, "Truck_Semi");
    EXPECT_EQ(trafficObj_GetObjClassStr(42, buf, sizeof buf), 0);
    EXPECT_STREQ(buf, "Unknown");
    EXPECT_EQ(trafficObj_GetObjClassStr(TrfClass_Car, small, sizeof small), -1);
}

TEST_F(TrafficObjectsTest, TrailerCoupling)
{
    const std::string pair = "Traffic.N = 2\nTraffic.GenDriverBehavior.FName = Std\n"
                             "Traffic.0.Name = Car\nTraffic.0.Template.FName = Car\n"
                             "Traffic.0.Man.Start.Velocity = 5\n"
                             "Traffic.1.Name = Tr\nTraffic.1.Template.FName = Trailer\n"
                             "Traffic.1.nMan = 3\n";
    // A coupled semitrailer without its front hitch fails the start, naming it.
    const std::string onRoad =
        "Traffic.0.Routing.Type = Route\nTraffic.0.Routing.ObjId = 523\n"
        "Traffic.0.StartPos.Type = Route\nTraffic.0.StartPos.ObjId = 523\n"
        "Traffic.0.StartPos = 30 0\nTraffic.1.Template.Motion.Kind = SemiTrailer\n";
    EXPECT_EQ(Traffic_New(run(pair + onRoad + "Traffic.0.TrailerName = Tr\n"), road), -1);
    auto errs = LogCatch::take(LogKind_Err, false);
    ASSERT_FALSE(errs.empty());
    EXPECT_EQ(errs.front(), "Traffic object 1: front hitch parameter missing or invalid");
    EXPECT_EQ(errs.back(), "Can't get parameters of traffic object 1 (2)");

    // The trailer's lights follow the towing car's control elements (two cars coupled by hand).
    ASSERT_EQ(Traffic_New(run(cars(2)), road), 0);
    tTrafficObj *car = Traffic_GetByTrfId(0), *tr = Traffic_GetByTrfId(1);
    car->Towed = tr;
    tr->Towing = car;
    tLights *carLights = Traffic_Lights_GetByObjId(car->ObjId), *trLights = Traffic_Lights_GetByObjId(tr->ObjId);
    ASSERT_NE(carLights, nullptr);
    ASSERT_NE(trLights, nullptr);
    Lights_Set_CtrlElem_Indicator(carLights, -1);
    EXPECT_EQ(Traffic_Lighting_Calc(0.001), 0);
    EXPECT_EQ(Lights_Get_CtrlElem_Indicator(trLights), -1);
    Lights_Set_CtrlElem_Indicator(carLights, 1);
    EXPECT_EQ(Traffic_Lighting_Calc(0), 0);
    EXPECT_EQ(Lights_Get_CtrlElem_Indicator(trLights), -1) << "no time step, no change";

    EXPECT_EQ(Traffic_New(run(pair), road), -1);
    EXPECT_EQ(LogCatch::take(LogKind_Err, false),
              std::vector<std::string>{"Traffic object 1: No leading traffic object for trailer selected"});
    EXPECT_EQ(Traffic_New(run(pair + "Traffic.1.TrailerName = Car\nTraffic.0.TrailerName = Car\n"), road), -1);
    EXPECT_EQ(LogCatch::take(LogKind_Err, false),
              std::vector<std::string>{"Traffic object 0: Invalid trailer object 'Car' (no traffic "
                                       "object of class Trailer), key 'Traffic.0.TrailerName', "
                                       "file '(memory block)'"});
    EXPECT_EQ(Traffic_GetNObj(), 0) << "a failed start leaves the module empty";
}

// A car tows a semitrailer (front hitch 8 m ahead of frame 1 at 1.2 m; the car's hitch, given
// nowhere, 0.1 m behind its frame 1 at that height) on the ring at 5 m/s: the trailer is placed
// behind the car and follows it, its king pin at the car's hitch within 1 mm, pulling it forward
// (never against it) at the car's speed at most.
TEST_F(TrafficObjectsTest, ASemitrailerFollowsItsCarWithTheKingPinAtTheHitch)
{
    const std::string text =
        "Traffic.N = 2\nTraffic.GenDriverBehavior.FName = Std\n"
        "Traffic.0.Name = Car\nTraffic.0.Template.FName = Car\nTraffic.0.Man.Start.Velocity = 5\n"
        "Traffic.0.Routing.Type = Route\nTraffic.0.Routing.ObjId = 523\n"
        "Traffic.0.StartPos.Type = Route\nTraffic.0.StartPos.ObjId = 523\nTraffic.0.StartPos = 40 0\n"
        "Traffic.0.TrailerName = Tr\nTraffic.0.UpdRate = 1000\n"
        "Traffic.1.Name = Tr\nTraffic.1.Template.FName = Trailer\nTraffic.1.UpdRate = 1000\n"
        "Traffic.1.Template.Motion.Kind = SemiTrailer\n"
        "Traffic.1.Template.Basics.Dimension = 10 2.5 3\n"
        "Traffic.1.Template.Motion.HitchFrontPos = 8 1.2\n";
    ASSERT_EQ(Traffic_New(run(text), road), 0) << ::testing::PrintToString(LogCatch::take(LogKind_Err, false));
    tTrafficObj *car = Traffic_GetByTrfId(0), *tr = Traffic_GetByTrfId(1);
    ASSERT_NE(car, nullptr);
    ASSERT_NE(tr, nullptr);
    ASSERT_EQ(tr->Towing, car);
    const tTrafficObjPriv *cp = p_Traffic_GetByTrfId_p(0), *tp = p_Traffic_GetByTrfId_p(1);
    ASSERT_NE(tp->Motion, nullptr);
    ASSERT_NE(tp->Motion->Trailer, nullptr);
    const tTrafficMotion &cm = *cp->Motion, &tmo = *tp->Motion;
    const tTrafficTrailerModel &model = *tmo.Trailer;
    const double b = 8 - tp->Fr12CoM;
    EXPECT_NEAR(model.b, b, 1e-12);

    SimCore.State = SCState_Simulate;
    const double time0 = SimCore.Time;
    double worst = 0;
    for (int k = 0; k < 3000; k++) {
        SimCore.Time = time0 + 0.001 * (k + 1);
        ASSERT_EQ(Traffic_Calc(0.001), 0) << k;
        ASSERT_EQ(tr->State, 1) << k;
        double H[3], K[3];
        // the king pin b ahead of the trailer's centre of mass along its body, at the hitch height
        const double *R = tr->RotMat;
        for (int i = 0; i < 3; i++) {
            H[i] = cm.CoM_0[i] - cm.Model.CoM2RearHitch * cm.Heading[i] +
                   (cm.Model.RearHitchZ - cp->zCoM) * cm.Normal[i];
            K[i] = tmo.CoM_0[i] + b * R[3 * i] + (1.2 - tp->zCoM) * R[3 * i + 2];
        }
        worst = std::max(worst, std::hypot(H[0] - K[0], H[1] - K[1], H[2] - K[2]));
        EXPECT_GE(tp->PathVel, 0.0) << k;
        EXPECT_LE(tp->PathVel, cp->PathVel + 1e-9) << k;
    }
    SimCore.Time = time0;
    EXPECT_LT(worst, 1e-3);
    EXPECT_GT(tp->PathVel, 4.9);
    EXPECT_GT(tr->Distance, 14.0);
}

// The same pair at 2 m/s through the ring's left turn (radius 80 m at the reference line), the
// car stepping at 100 Hz and the trailer, with an update rate of its own, in its car's steps: in
// the middle of the arc the articulation angle is the kinematic one of the hitch and axle
// distances for the radius the car drives (speed over turn rate), -(atan(lh / R) +
// asin((a + b) / sqrt(R^2 + lh^2))), within 2 %.
TEST_F(TrafficObjectsTest, ASemitrailerOnTheRingsArcTakesTheKinematicArticulation)
{
    const std::string text =
        "Traffic.N = 2\nTraffic.GenDriverBehavior.FName = Std\n"
        "Traffic.0.Name = Car\nTraffic.0.Template.FName = Car\nTraffic.0.Man.Start.Velocity = 2\n"
        "Traffic.0.Routing.Type = Route\nTraffic.0.Routing.ObjId = 523\n"
        "Traffic.0.StartPos.Type = Route\nTraffic.0.StartPos.ObjId = 523\nTraffic.0.StartPos = 130 0\n"
        "Traffic.0.TrailerName = Tr\nTraffic.0.UpdRate = 100\n"
        "Traffic.1.Name = Tr\nTraffic.1.Template.FName = Trailer\n"
        "Traffic.1.Template.Motion.Kind = SemiTrailer\n"
        "Traffic.1.Template.Basics.Dimension = 10 2.5 3\n"
        "Traffic.1.Template.Motion.HitchFrontPos = 8 1.2\n";
    ASSERT_EQ(Traffic_New(run(text), road), 0) << ::testing::PrintToString(LogCatch::take(LogKind_Err, false));
    tTrafficObj *car = Traffic_GetByTrfId(0), *tr = Traffic_GetByTrfId(1);
    const tTrafficObjPriv *cp = p_Traffic_GetByTrfId_p(0), *tp = p_Traffic_GetByTrfId_p(1);
    ASSERT_NE(tp->Motion->Trailer, nullptr);
    const tTrafficMotion &cm = *cp->Motion;
    const tTrafficTrailerModel &model = *tp->Motion->Trailer;
    const double lh = cm.Model.CoM2RearHitch, LT = model.a + model.b;

    SimCore.State = SCState_Simulate;
    const double time0 = SimCore.Time;
    int checked = 0;
    for (int k = 0; k < 80000 && car->sRoad < 240; k++) {
        SimCore.Time = time0 + 0.001 * (k + 1);
        ASSERT_EQ(Traffic_Calc(0.001), 0) << k;
        ASSERT_EQ(tr->State, 1) << k;
        if (car->sRoad > 215 && k % 1000 == 0) {
            const double R = cp->PathVel / car->rzv;
            const double phi = -(std::atan(lh / R) + std::asin(LT / std::hypot(R, lh)));
            EXPECT_NEAR(model.Phi, phi, 0.02 * std::fabs(phi)) << car->sRoad << " R " << R;
            checked++;
        }
    }
    SimCore.Time = time0;
    EXPECT_GT(checked, 3);
}

// One maneuver of one longitudinal step, under the object's prefix.
std::string oneStep(int i, const char *limit, const char *dyn)
{
    const std::string m = "Traffic." + std::to_string(i) + ".Man.0.";
    return "Traffic." + std::to_string(i) + ".nMan = 1\n" + m + "nLongSteps = 1\n" + m +
           "LongStep.0.Limit = " + limit + "\n" + m + "LongStep.0.Dyn = " + dyn + "\n" + m +
           "ConsiderDomain = all\n" + m + "Transition.Interrupt = end\n" + m +
           "Transition.EndCond = end\n" + m + "Transition.SimultanStart = end\n" + m +
           "CombinedSteps = 0\n" + m + "MaxExec = 1\n";
}

// A semitrailer on a route is hidden exactly while its car is: the car's only step is not
// visible for its 2 s, after which the list has ended and both are seen again.
TEST_F(TrafficObjectsTest, SemitrailerOnARouteIsHiddenWithItsCar)
{
    const std::string text =
        "Traffic.N = 2\nTraffic.GenDriverBehavior.FName = Std\n"
        "Traffic.0.Name = Car\nTraffic.0.Template.FName = Car\nTraffic.0.Man.Start.Velocity = 5\n"
        "Traffic.0.Routing.Type = Route\nTraffic.0.Routing.ObjId = 523\n"
        "Traffic.0.StartPos.Type = Route\nTraffic.0.StartPos.ObjId = 523\nTraffic.0.StartPos = 40 0\n"
        "Traffic.0.TrailerName = Tr\nTraffic.0.UpdRate = 1000\n"
        "Traffic.1.Name = Tr\nTraffic.1.Template.FName = Trailer\nTraffic.1.UpdRate = 1000\n"
        "Traffic.1.Template.Motion.Kind = SemiTrailer\n"
        "Traffic.1.Template.Basics.Dimension = 10 2.5 3\n"
        "Traffic.1.Template.Motion.HitchFrontPos = 8 1.2\n" +
        oneStep(0, "t 2", "VelTransition 5 linear") + "Traffic.0.Man.0.LongStep.0.Visib = 0\n";
    ASSERT_EQ(Traffic_New(run(text), road), 0) << ::testing::PrintToString(LogCatch::take(LogKind_Err, false));
    tTrafficObj *car = Traffic_GetByTrfId(0), *tr = Traffic_GetByTrfId(1);
    ASSERT_NE(car, nullptr);
    ASSERT_NE(tr, nullptr);
    ASSERT_EQ(tr->Towing, car);
    SimCore.State = SCState_Simulate;
    const double time0 = SimCore.Time;
    for (int k = 0; k < 1000; k++) {
        SimCore.Time = time0 + 0.001 * (k + 1);
        ASSERT_EQ(Traffic_Calc(0.001), 0) << k;
        if (k < 10) continue;
        ASSERT_FALSE(trafficObj_IsVisible(car)) << k;
        EXPECT_FALSE(trafficObj_IsVisible(tr)) << k;
        EXPECT_EQ(tr->State, 1) << k << ": hidden, not taken out";
    }
    SimCore.Time = time0;
}

// Three cars on the ring start where their keys put them (the frame origin; the centre of mass
// 1.5 m ahead of it) and drive: the first by a linear speed transition from 10 to 14 m/s in 4 s,
// v = 10 + t, so 10.5 m in the first second; the second at its start speed of 5 m/s; the third
// at 10 m/s. Every cycle is a full step of 1 ms.
TEST_F(TrafficObjectsTest, ObjectsStartWhereGivenAndDriveTheirSteps)
{
    std::string text = cars(3);
    const double s0[3] = {20, 60, 100}, t0[3] = {0, 0.5, -0.25}, fr12CoM = 1.5;
    for (int i = 0; i < 3; i++) {
        const std::string p = "Traffic." + std::to_string(i) + ".";
        char pos[64];
        std::snprintf(pos, sizeof pos, "%g %g", s0[i], t0[i]);
        text += p + "StartPos = " + pos + "\n" + p + "UpdRate = 1000\n" + p +
                "Template.Basics.Fr12CoM = 1.5\n";
    }
    text += oneStep(0, "t 4", "VelTransition 14 linear") + "Traffic.1.Man.Start.Velocity = 5\n";
    ASSERT_EQ(Traffic_New(run(text), road), 0);
    for (int i = 0; i < 3; i++) {
        SCOPED_TRACE(i);
        EXPECT_NEAR(Traffic_Data.Pub[i].sRoad, s0[i] + fr12CoM, 1e-9);
        EXPECT_NEAR(Traffic_Data.Pub[i].tRoad, t0[i], 1e-9);
    }

    SimCore.State = SCState_Simulate;
    // the cycles run in every build; they are counted where operator new can be
    const bool counting = testAllocCountingWorks();
    TestAllocs = 0;
    TestCountAllocs = counting;
    for (int k = 0; k < 1000; k++) ASSERT_EQ(Traffic_Calc(0.001), 0);
    TestCountAllocs = false;
    if (counting) {
        EXPECT_EQ(TestAllocs, 0);
    }
    const double ds[3] = {10 * 1.0 + 0.5 * 1.0 * 1.0, 5, 10};
    const double v[3] = {11, 5, 10};
    for (int i = 0; i < 3; i++) {
        SCOPED_TRACE(i);
        EXPECT_NEAR(Traffic_Data.Pub[i].sRoad - s0[i] - fr12CoM, ds[i], 1e-3);
        EXPECT_NEAR(Traffic_Data.Pub[i].LongVel, v[i], 1e-9);
        EXPECT_NEAR(Traffic_Data.Pub[i].tRoad, t0[i], 1e-6);
    }
    EXPECT_NEAR(Traffic_Data.Priv[0].Motion->StepTime, 0.001, 1e-15) << "the full step's time";
}

// A ball gets its ball model in the second pass: radius half its length; it rolls off at its
// start speed of 10 m/s at once (it has no start condition) along its heading.
TEST_F(TrafficObjectsTest, BallObjectGetsItsBallModel)
{
    ASSERT_EQ(Traffic_New(run(cars(1, "Traffic.0.Template.Motion.Kind = Ball\n"
                                      "Traffic.0.Template.Basics.Dimension = 0.4 0.4 0.4\n")),
                          road),
              0);
    const tTrafficMotion *m = Traffic_Data.Priv[0].Motion;
    ASSERT_NE(m, nullptr);
    ASSERT_NE(m->Ball, nullptr);
    EXPECT_DOUBLE_EQ(m->Ball->r, 0.2);
    SimCore.State = SCState_Simulate;
    const double x0 = Traffic_Data.Pub[0].t_0[0];
    for (int k = 0; k < 100; k++) ASSERT_EQ(Traffic_Calc(0.001), 0);
    EXPECT_EQ(Traffic_Data.Pub[0].State, 1) << "still on the road";
    // 0.1 s at 10 m/s along x at most: friction, rolling resistance and drag only slow it.
    const double dx = Traffic_Data.Pub[0].t_0[0] - x0;
    EXPECT_LE(dx, 1.0 + 1e-9);
    EXPECT_GT(dx, 0.9);
}

// The first pass counts the maneuvers and makes their control; the maneuver reading registers
// them with that control and keeps the count, even when the key says otherwise by then. A ball
// rolls by its model alone: the maneuvers its keys give are dropped with their control.
TEST_F(TrafficObjectsTest, ManeuversCountedOnceWithTheControlOfTheFirstPass)
{
    tInfo *r = run(cars(3, oneStep(2, "t 4", "VelTransition 14 linear")));
    tTrafficObj pub{};
    tTrafficObjPriv priv{};
    ASSERT_EQ(trafficObj_GetParamPre(r, nullptr, &pub, &priv, 2, 1), 0);
    ASSERT_NE(priv.Motion, nullptr);
    tManCtrl *const ctrl = priv.Motion->ManCtrl;
    ASSERT_NE(ctrl, nullptr);
    EXPECT_EQ(priv.Motion->nMan, 1);
    InfoSetStr(r, "Traffic.2.nMan", "3");
    ASSERT_EQ(TrafficObj_GetMan(r, nullptr, &pub, &priv, "Traffic object 2", 2, 1, 1), 0);
    EXPECT_EQ(priv.Motion->ManCtrl, ctrl) << "the control made once";
    EXPECT_EQ(priv.Motion->nMan, 1);
    EXPECT_EQ(ManCtrl_GetManeuverCount(ctrl), 1);
    EXPECT_EQ(priv.Motion->Man[0].nLongSteps, 1);
    trafficObj_Delete(&pub, &priv, 0);

    ASSERT_EQ(Traffic_New(run(cars(1, oneStep(0, "t 4", "VelTransition 14 linear") +
                                          "Traffic.0.Man.TreatAtEnd = FreezePos\n"
                                          "Traffic.0.Template.Motion.Kind = Ball\n"
                                          "Traffic.0.Template.Basics.Dimension = 0.4 0.4 0.4\n")),
                          road),
              0);
    const tTrafficMotion *m = Traffic_Data.Priv[0].Motion;
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->nMan, 0);
    EXPECT_EQ(m->Man, nullptr);
    EXPECT_EQ(m->ManCtrl, nullptr);
    EXPECT_EQ(m->TreatAtEnd, TrfTreatAtEnd_Hide);
    ASSERT_NE(m->Ball, nullptr);
}

// A single-track car steers by a marker ahead of it, queried on a road handle of its own bound
// to the object's route: the routing handle's search hint stays at the car. At 10 m/s for 30 s
// it travels 300 m round the ring's corners and keeps to its lane, allocating nothing. A course
// object has no marker handle. The handle goes with the object's records at the end of the run.
TEST_F(TrafficObjectsTest, SingleTrackMarkerOnAHandleOfItsOwn)
{
    ASSERT_EQ(Traffic_New(run(cars(2, "Traffic.0.Template.Motion.Kind = 4Wheel\n"
                                      "Traffic.0.UpdRate = 1000\nTraffic.0.StartPos = 20 0\n"
                                      "Traffic.1.StartPos = 200 0\n")),
                          road),
              0);
    const tTrafficObj &o = Traffic_Data.Pub[0];
    const tTrafficObjPriv &p = Traffic_Data.Priv[0];
    ASSERT_NE(p.Motion, nullptr);
    tRoadEval *const marker = p.Motion->MarkerRE;
    ASSERT_NE(marker, nullptr);
    EXPECT_NE(marker, p.RoutingRE.RoadEval);
    EXPECT_STREQ(RoadEvalGetName(marker), "Traffic 0 DST marker");
    ASSERT_NE(Traffic_Data.Priv[1].Motion, nullptr);
    EXPECT_EQ(Traffic_Data.Priv[1].Motion->MarkerRE, nullptr) << "a course object";

    tRoadEvalStat st0{}, st{};
    ASSERT_EQ(RoadEvalGetStat(marker, &st0), 0);
    const double d0 = o.Distance;
    SimCore.State = SCState_Simulate;
    const int n = 30000;
    // the cycles run in every build; they are counted where operator new can be
    const bool counting = testAllocCountingWorks();
    TestAllocs = 0;
    TestCountAllocs = counting;
    for (int k = 0; k < n; k++) ASSERT_EQ(Traffic_Calc(0.001), 0);
    TestCountAllocs = false;
    if (counting) {
        EXPECT_EQ(TestAllocs, 0);
    }
    ASSERT_EQ(RoadEvalGetStat(marker, &st), 0);
    EXPECT_GE(st.nQueries - st0.nQueries, n) << "a marker query in every full step";
    EXPECT_NEAR(o.Distance - d0, 10 * n * 0.001, 0.05);
    EXPECT_NEAR(o.tRoad, 0, 0.05);

    Traffic_Delete();
    EXPECT_EQ(Traffic_Data.Priv[0].Motion, nullptr);
}

// An object whose frame starts 20 m ahead of the ego on the ego's route lands 20 m ahead of the
// ego's start as the environment computed it, on the environment's own start-position handle: even
// when the vehicle's start keys say otherwise by then, the ego's start is not computed again.
TEST_F(TrafficObjectsTest, StartRelativeToTheEgoOnTheEnvironmentsStart)
{
    Model_Init();
    InfoParam_Init();
    ASSERT_EQ(Env_Register_Generic(), 0);
    // what the environment's start changes besides the road
    const tEnv savedEnv = Env;
    int savedOffsets[sizeof ObjId_Offset / sizeof ObjId_Offset[0]];
    std::memcpy(savedOffsets, ObjId_Offset, sizeof savedOffsets);
    tInfo *const savedRun = SimCore.TestRunInf;
    SimCore.TestRunInf = run(std::string("Road.FName = ") + RingFile + "\n" +
                             "Vehicle.StartPos.Type = Route\nVehicle.StartPos.ObjId = 523\n"
                             "Vehicle.StartPos = 50 0\n"
                             "Vehicle.Routing.Type = Route\nVehicle.Routing.ObjId = 523\n"
                             "Traffic.N = 1\nTraffic.GenDriverBehavior.FName = Std\n"
                             "Traffic.0.Name = O0\nTraffic.0.Template.FName = Car\n"
                             "Traffic.0.Man.Start.Velocity = 10\nTraffic.0.Routing.Type = Route\n"
                             "Traffic.0.Routing.ObjId = 523\n"
                             "Traffic.0.StartPos.Type = RelativeRoute\n"
                             "Traffic.0.StartPos.Reference = Ego\nTraffic.0.StartPos = 20 0\n");
    ASSERT_EQ(Env_New(), 0);
    ASSERT_NE(Env_StartPosEval(), nullptr);
    const double egoS = Env.StartPos_s;
    EXPECT_DOUBLE_EQ(egoS, 50) << "the vehicle's start keys";
    InfoSetStr(SimCore.TestRunInf, "Vehicle.StartPos", "80 0");

    ASSERT_EQ(Traffic_New(SimCore.TestRunInf, Env.Road), 0);
    // The start s is that of the object's centre of mass, half its 4.1 m ahead of its frame.
    EXPECT_DOUBLE_EQ(Traffic_Data.Priv[0].Fr12CoM, 2.05);
    EXPECT_NEAR(Traffic_Data.Pub[0].StartS, egoS + 20 + 2.05, 1e-9);
    EXPECT_NEAR(Traffic_Data.Pub[0].StartT, Env.StartPos_t, 1e-9);

    Traffic_Cleanup();
    Env_Delete();
    Env = savedEnv;
    std::memcpy(ObjId_Offset, savedOffsets, sizeof savedOffsets);
    SimCore.TestRunInf = savedRun;
}

// An object in free motion goes where its pose is written (here 1 cm along x per cycle on the
// straight start of the ring), computed in every cycle: after 100 cycles it has travelled 1 m
// and stands 1 m further along the road, still in free motion.
TEST_F(TrafficObjectsTest, FreeMotionObjectFollowsItsWrittenPose)
{
    ASSERT_EQ(Traffic_New(run(cars(1, "Traffic.0.FreeMotion = 1\n")), road), 0);
    tTrafficObj &o = Traffic_Data.Pub[0];
    ASSERT_EQ(o.State, 3);
    ASSERT_NE(Traffic_Data.Priv[0].Motion, nullptr);
    EXPECT_EQ(Traffic_Data.Priv[0].Motion->UpdInterval, 1) << "every cycle";
    const double s0 = o.sRoad, t0 = o.tRoad, d0 = o.Distance;
    SimCore.State = SCState_Simulate;
    for (int k = 0; k < 100; k++) {
        o.t_0[0] += 0.01;
        ASSERT_EQ(Traffic_Calc(0.001), 0);
    }
    EXPECT_EQ(o.State, 3);
    EXPECT_NEAR(o.Distance - d0, 1.0, 1e-6);
    EXPECT_NEAR(o.sRoad - s0, 1.0, 1e-3);
    EXPECT_NEAR(o.tRoad, t0, 1e-3);
}

// At the default 200 Hz of a 1 kHz simulation an object computes every fifth cycle, object 3
// first after its offset of 3 cycles: full steps at cycles 4, 9, .. 999, the first over 4 ms,
// then 5 ms each. At 10 m/s its road position after 1000 cycles is that of 0.999 s; its
// published pose lags one interval and has moved a fifth of the way from the step at 0.994 s.
TEST_F(TrafficObjectsTest, UnderSampledObjectStepsEveryFifthCycle)
{
    ASSERT_EQ(Traffic_New(run(cars(4)), road), 0);
    const tTrafficObj &o = Traffic_Data.Pub[3];
    const tTrafficObjPriv &p = Traffic_Data.Priv[3];
    ASSERT_NE(p.Motion, nullptr);
    EXPECT_EQ(p.Motion->UpdInterval, 5);
    EXPECT_EQ(p.Motion->nCycleOffset, 3);
    const double s0 = o.sRoad, x0 = o.t_0[0];
    SimCore.State = SCState_Simulate;
    for (int k = 1; k <= 1000; k++) {
        ASSERT_EQ(Traffic_Calc(0.001), 0);
        if (k == 4) {
            EXPECT_NEAR(p.Motion->StepTime, 0.004, 1e-12) << "the first full step";
        }
    }
    EXPECT_NEAR(p.Motion->StepTime, 0.005, 1e-12);
    EXPECT_NEAR(p.US.dt, 0.005, 1e-12);
    EXPECT_NEAR(o.sRoad - s0, 10 * 0.999, 1e-3);
    EXPECT_NEAR(o.t_0[0] - x0, 10 * (0.994 + 0.2 * 0.005), 1e-3)
        << "on the straight start of the ring";
}

// Sensors see an object through its bound: every object whose detection mask is set gets one
// ("DetectMask" defaults to 1 1), an object with both switches off none. The pools of the
// animation start empty in every run.
TEST_F(TrafficObjectsTest, BoundsByDetectionAndPoolsPerRun)
{
    ASSERT_EQ(Traffic_New(run(cars(2, "Traffic.1.DetectMask = 0 0\n")), road), 0);
    EXPECT_EQ(Traffic_Data.Pub[0].DetectMask, 3);
    EXPECT_NE(Traffic_Data.Priv[0].Bound, nullptr);
    EXPECT_EQ(Traffic_Data.Pub[1].DetectMask, 0);
    EXPECT_EQ(Traffic_Data.Priv[1].Bound, nullptr);
    int n = 0;
    Traffic_GetGeoObjs(&n);
    EXPECT_EQ(n, 1);
    Traffic_Delete();
    ASSERT_EQ(Traffic_New(run(cars(2, "Traffic.1.Template.Basics.Dimension = 6 2 2\n")), road), 0);
    Traffic_GetGeoObjs(&n);
    EXPECT_EQ(n, 2) << "the car's shape and the larger one, nothing left of the run before";
}

// A start that cannot put an object on its road fails naming the object: here its route has no
// path list to extend, since the road's routes were never read.
TEST_F(TrafficObjectsTest, PlacementFailureNamesTheObject)
{
    RU_DeleteRouteList();
    EXPECT_EQ(Traffic_New(run(cars(1)), road), -1);
    EXPECT_EQ(LogCatch::take(LogKind_Err, false),
              std::vector<std::string>{"Traffic object 0: failed to place on the road"});
    EXPECT_EQ(Traffic_GetNObj(), 0);
}

// The summary of "Traffic.Print": per object its place and speed, and its maneuvers with one
// line per step.
TEST_F(TrafficObjectsTest, PrintListsObjectsAndTheirSteps)
{
    ASSERT_EQ(Traffic_New(run(cars(1, "Traffic.Print = 1\n" +
                                          oneStep(0, "t 4", "VelTransition 14 linear"))),
                          road),
              0);
    std::string text;
    for (const std::string &l : LogCatch::take(LogKind_Info, false)) text += l;
    EXPECT_NE(text.find("Traffic.N =\t1\n"), std::string::npos) << text;
    EXPECT_NE(text.find("Object No. 0: O0\n"), std::string::npos);
    EXPECT_NE(text.find("v=10m/s"), std::string::npos);
    EXPECT_NE(text.find("  Maneuvers: n=1\n"), std::string::npos);
    EXPECT_NE(text.find("    Steps in maneuver 0: nLong=1 nLat=0\n"), std::string::npos);
    EXPECT_NE(text.find("t=4\tv=14\t"), std::string::npos) << "the step: limit and target speed";
}

// A second parameter pass that fails names the object twice: what is wrong, then the pass.
TEST_F(TrafficObjectsTest, SecondPassFailureNamesTheObject)
{
    std::string man = oneStep(1, "t 4", "VelTransition 14 linear");
    const std::string domain = "Traffic.1.Man.0.ConsiderDomain = all\n";
    man.erase(man.find(domain), domain.size());
    EXPECT_EQ(Traffic_New(run(cars(2, man)), road), -1);
    EXPECT_EQ(
        LogCatch::take(LogKind_Err, false),
        (std::vector<std::string>{"Traffic object 1: consider domain for maneuver 0 not specified "
                                  "(one of 'all', 'own'), key 'Traffic.1.Man.0.ConsiderDomain', "
                                  "file '(memory block)'",
                                  "Can't get parameters of traffic object 1 (2)"}));
    EXPECT_EQ(Traffic_GetNObj(), 0) << "the module left empty";
}

// The messages beside the object list, byte by byte: a script object, the contour of the car
// whose template draws one, and the geometry pool of two shapes with their file names.
TEST_F(TrafficObjectsTest, ScriptContourAndGeometryMessages)
{
    const std::string extra =
        "Traffic.0.Template.Basics.Contour:\n\t0 0\n\t0 0.9\n\t4 0.9\n\t4.5 0\n"
        "Traffic.1.Script.N = 1\nTraffic.1.Script.0.FName = wave.tcl\n"
        "Traffic.1.Script.0.Args:\n\tleft\n\tright\n"
        "Traffic.2.Template.Basics.Dimension = 6 2 1.5\n"
        "Traffic.2.Template.Basics.Fr12CoM = 2.5\n"
        "Traffic.2.Template.Zozur.Geometry = van.obj\n";
    ASSERT_EQ(Traffic_New(run(cars(3, extra)), road), 0);
    std::vector<tMsg> script, contour, geo;
    for (const tMsg &m : Published) {
        if (m.Id == 59) script.push_back(m);
        if (m.Id == 26) contour.push_back(m);
        if (m.Id == 58) geo.push_back(m);
    }

    // 59: header 4, entry id 1, one item: "wave.tcl" NUL, two arguments, "left" NUL "right" NUL.
    ASSERT_EQ(script.size(), 1u);
    const std::vector<unsigned char> want59 = {0,   59,  1,   0,   0,   1,   1,   'w', 'a', 'v',
                                               'e', '.', 't', 'c', 'l', 0,   2,   'l', 'e', 'f',
                                               't', 0,   'r', 'i', 'g', 'h', 't', 0};
    EXPECT_EQ(script[0].Data, want59);

    // 26: the mirrored polygon of six points in the object frame, only for object 0.
    ASSERT_EQ(contour.size(), 1u);
    const auto &c = contour[0].Data;
    ASSERT_EQ(c.size(), 16u + 6 * 8);
    EXPECT_EQ(be16(&c[0]), 26u);
    EXPECT_EQ(be16(&c[2]), 6u);
    EXPECT_STREQ(reinterpret_cast<const char *>(&c[4]), "O0");
    EXPECT_EQ(c[14], 0);
    EXPECT_EQ(c[15], 0);
    const float pts[6][2] = {{0, 0}, {0, 0.9f}, {4, 0.9f}, {4.5f, 0}, {4, -0.9f}, {0, -0.9f}};
    for (int k = 0; k < 6; k++) {
        EXPECT_EQ(beFlt(&c[16 + 8 * k]), pts[k][0]) << k;
        EXPECT_EQ(beFlt(&c[20 + 8 * k]), pts[k][1]) << k;
    }

    // 58: cars 0 and 1 share the default shape; the van is the second entry.
    ASSERT_EQ(geo.size(), 1u);
    const auto &g = geo[0].Data;
    ASSERT_EQ(g.size(), 4u + 2 * 48 + 1 + 8) << "two records, then \"\" and \"van.obj\"";
    EXPECT_EQ(be16(&g[0]), 58u);
    EXPECT_EQ(g[2], 2);
    EXPECT_EQ(g[3], 48);
    EXPECT_EQ(Traffic_Data.Pub[0].AnimCatId, 0);
    EXPECT_EQ(Traffic_Data.Pub[1].AnimCatId, 0);
    EXPECT_EQ(Traffic_Data.Pub[2].AnimCatId, 1);
    const unsigned char *van = &g[4 + 48];
    EXPECT_EQ(be16(van), 1u);
    EXPECT_EQ(van[2], TrfObjKind_Movable);
    EXPECT_EQ(van[3], TrfMotion_Course);
    const float vanValues[11] = {
        6, 2, 1.5f, 0, 0, 0, 0.2f, 2.5f, 0, 0, 0}; // lwh, colour, zOff, Fr12CoM, Fr12Obj, hitch
    for (int j = 0; j < 11; j++) EXPECT_EQ(beFlt(van + 4 + 4 * j), vanValues[j]) << j;
    EXPECT_EQ(g[100], 0) << "the default shape has no file";
    EXPECT_STREQ(reinterpret_cast<const char *>(&g[101]), "van.obj");
}

// The pools cut into messages: 300 geometry entries give 255 and 45 records, their names of 100
// characters follow the last records while the message stays below 16380 bytes and the rest in
// a message of names only; script entries of 6001 bytes go two to a message of 16384 bytes, and
// one larger than a message is left out.
TEST_F(TrafficObjectsTest, PoolMessagesSplitBySizeAndCount)
{
    ASSERT_EQ(Traffic_New(run(cars(1)), road), 0);
    Traffic_ClearPools();
    const std::string name(100, 'g');
    const double colour[3] = {0, 0, 0}, hitch[2] = {0, 0};
    for (int k = 0; k < 300; k++) {
        const double lwh[3] = {1.0 + k, 1, 1};
        ASSERT_EQ(Traffic_AddGeoObj(name.c_str(), 0, 0, 5, colour, lwh, 0, 0, hitch, 0, 1), k);
    }
    const std::string big(5990, 'a'), huge(17000, 'b');
    const char *args[] = {big.c_str(), nullptr}, *hugeArgs[] = {huge.c_str(), nullptr};
    for (int i = 0; i < 3; i++) ASSERT_EQ(traffic_AddScriptObj(i, 0, 1, "s.tcl", args, 1), 0);
    ASSERT_EQ(traffic_AddScriptObj(3, 0, 1, "s.tcl", hugeArgs, 1), 0);
    ASSERT_EQ(traffic_AddScriptObj(4, 0, 1, "s.tcl", args, 1), 0);
    Published.clear();
    ASSERT_EQ(Traffic_CreateAnimMsg(), 0);

    std::vector<tMsg> geo, script;
    for (const tMsg &m : Published) {
        if (m.Id == 58) geo.push_back(m);
        if (m.Id == 59) script.push_back(m);
    }
    ASSERT_EQ(geo.size(), 3u);
    EXPECT_EQ(geo[0].Data[2], 255);
    EXPECT_EQ(geo[0].Data.size(), 4u + 255 * 48);
    EXPECT_EQ(geo[1].Data[2], 45);
    // 4 + 45 * 48 = 2164 bytes of records, then 140 names of 101 bytes (16304 < 16380).
    EXPECT_EQ(geo[1].Data.size(), 2164u + 140 * 101);
    EXPECT_EQ(geo[2].Data[2], 0);
    EXPECT_EQ(geo[2].Data[3], 48);
    EXPECT_EQ(geo[2].Data.size(), 4u + 160 * 101);
    EXPECT_EQ(be16(&geo[1].Data[4]), 255u) << "the first record of the second message";
    EXPECT_EQ(beFlt(&geo[1].Data[8]), 256.0f) << "its length";

    // An entry: 3 bytes of id and count, "s.tcl" NUL, the type byte and 5991 argument bytes.
    ASSERT_EQ(script.size(), 2u);
    EXPECT_EQ(script[0].Data[2], 2);
    EXPECT_EQ(script[0].Data.size(), 4u + 2 * 6001);
    EXPECT_EQ(script[1].Data[2], 2) << "entries 2 and 4; entry 3 fits no message";
    EXPECT_EQ(script[1].Data.size(), 4u + 2 * 6001);
    EXPECT_EQ(be16(&script[1].Data[4]), 2u);
    EXPECT_EQ(be16(&script[1].Data[4 + 6001]), 4u);
}

TEST_F(TrafficObjectsTest, SetUpErrors)
{
    EXPECT_EQ(Traffic_New(run(cars(2)), nullptr), -1);
    EXPECT_EQ(LogCatch::take(LogKind_Err, false), std::vector<std::string>{"No valid road available"});

    // A template that is not there, and one of the wrong version.
    EXPECT_EQ(Traffic_New(run(cars(2, "Traffic.1.Template.FName = Missing\n")), road), -1);
    auto errs = LogCatch::take(LogKind_Err, false);
    ASSERT_FALSE(errs.empty());
    EXPECT_EQ(errs.back(), "Traffic object 1 template parameters initialization failed");
    EXPECT_EQ(Traffic_New(run(cars(2, "Traffic.0.Template.FName = Old\n")), road), -1);
    errs = LogCatch::take(LogKind_Err, false);
    ASSERT_FALSE(errs.empty());
    EXPECT_EQ(errs.back(), "Traffic object 0 template parameters initialization failed");
    EXPECT_EQ(Traffic_New(run("Traffic.N = 1\nTraffic.0.Template.FName = Car\n"), road), -1);
    EXPECT_EQ(LogCatch::take(LogKind_Err, false),
              std::vector<std::string>{"Traffic general driver parameters initialization failed"});
    EXPECT_EQ(Traffic_GetNObj(), 0);
    EXPECT_EQ(traffic.Ego.Bound, nullptr) << "cleaned up";
}

// The traffic's start while memory runs out, the stand-in allocator failing the n-th allocation
// of the start for every n up to what the whole start takes (two cars from their template on a
// route, each with its driver's behaviour): the start fails with an error (by its result, or by
// the error alone, as a quantity that could not be declared fails the program's start), or it
// starts the two cars as with memory; never an uncaught std::bad_alloc, never a crash, and the
// next start with memory starts them.
TEST_F(TrafficObjectsTest, AStartWithoutMemoryFailsSayingSo)
{
    if (!lockCountingWorks()) GTEST_SKIP() << "the sanitizer's allocator is in charge: no stand-in allocator";
    tInfo *const testRun = run(cars(2));
    int failed = 0;
    for (long n = 0;; ++n) {
        SCOPED_TRACE("allocation " + std::to_string(n));
        lockCountBegin(nullptr);
        lockCountFailAllocAt(n);
        const int rc = Traffic_New(testRun, road);
        const long allocs = lockCountEnd().Allocs;
        const std::vector<std::string> errors = LogCatch::take(LogKind_Err, false);
        LogCatch::take(LogKind_Warn, false);
        if (errors.empty()) {
            EXPECT_EQ(rc, 0) << "a start that fails says why";
            EXPECT_EQ(Traffic_GetNObj(), 2);
        } else {
            ++failed;
            EXPECT_TRUE(rc == 0 || rc == -1) << rc;
        }
        Traffic_Delete();
        if (n >= allocs) break; // no allocation failed: every one was tried
    }
    EXPECT_GT(failed, 0);
    ASSERT_EQ(Traffic_New(testRun, road), 0);
    EXPECT_EQ(Traffic_GetNObj(), 2);
}

// The cycle with ten moving objects: each object's step once per cycle in list order, nothing
// allocated; while frozen no object moves, but the ego's record still follows the vehicle.
TEST_F(TrafficObjectsTest, CycleStepsEveryObjectAndAllocatesNothing)
{
    ASSERT_EQ(Traffic_New(run(cars(10)), road), 0);
    const tTrafficObjSteps saved = trafficObj_Steps;
    static std::vector<int> order;
    order.clear();
    order.reserve(100000);
    trafficObj_Steps.CalcPosWithManeuver = [](tTrafficObj *o, tTrafficObjPriv *p) {
        order.push_back(o->TrfId);
        o->t_0[0] += o->LongVel * p->Motion->StepTime;
        return 0;
    };
    trafficObj_Steps.CalcGlobalMotion = [](tTrafficObj *, tTrafficObjPriv *, double) {};
    traffic.UnderSampling = 0; // every object computed in every cycle
    for (int i = 0; i < 10; i++) Traffic_Data.Pub[i].LongVel = 10;
    SimCore.State = SCState_Simulate;
    const double x0 = Traffic_Data.Pub[3].t_0[0];
    ASSERT_EQ(Traffic_Calc(0.001), 0);
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
    EXPECT_NEAR(Traffic_Data.Pub[3].t_0[0] - x0, 0.01, 1e-12);

    // the cycles run in every build; they are counted where operator new can be
    const bool counting = testAllocCountingWorks();
    TestAllocs = 0;
    TestCountAllocs = counting;
    for (int k = 0; k < 1000; k++) Traffic_Calc(0.001);
    TestCountAllocs = false;
    if (counting) {
        EXPECT_EQ(TestAllocs, 0);
    }
    EXPECT_NEAR(Traffic_Data.Pub[3].t_0[0] - x0, 10.01, 1e-9) << "1001 cycles of 1 cm";

    Traffic.Freeze = 1;
    Vehicle.sRoad = 42;
    order.clear();
    ASSERT_EQ(Traffic_Calc(0.001), 0);
    EXPECT_TRUE(order.empty());
    EXPECT_EQ(Traffic_Data.Ego[0].sRoad, 42);
    Traffic_Delete();
    EXPECT_EQ(Traffic.Freeze, 0) << "reset at the end of the run";
    trafficObj_Steps = saved;
}

// The distributed simulation's step: once a cycle while simulating with a step, before any object
// moves; not in the start's cycles, with no step or while frozen; its failure fails the cycle
// before the objects' steps.
TEST_F(TrafficObjectsTest, TheDistributedStepComesBeforeTheObjectsSteps)
{
    ASSERT_EQ(Traffic_New(run(cars(2)), road), 0);
    const tTrafficObjSteps saved = trafficObj_Steps;
    static std::vector<int> order; // -1 the distributed step, else the object's TrfId
    static int result;
    order.clear();
    result = 0;
    trafficObj_Steps.CalcPosWithManeuver = [](tTrafficObj *o, tTrafficObjPriv *) {
        order.push_back(o->TrfId);
        return 0;
    };
    trafficObj_Steps.CalcGlobalMotion = [](tTrafficObj *, tTrafficObjPriv *, double) {};
    Traffic_DistSimCalc = [] {
        order.push_back(-1);
        return result;
    };
    traffic.UnderSampling = 0;
    const struct {
        const char *what;
        int state, freeze, result;
        double dt;
        int rv;
        std::vector<int> order;
    } cases[] = {
        {"simulating", SCState_Simulate, 0, 0, 0.001, 0, {-1, 0, 1}},
        {"it moved the objects", SCState_Simulate, 0, 1, 0.001, 0, {-1, 0, 1}},
        {"the start's last cycle", SCState_StartLastCycle, 0, 0, 0.001, 0, {}},
        {"no step", SCState_Simulate, 0, 0, 0.0, 0, {}},
        {"frozen", SCState_Simulate, 1, 0, 0.001, 0, {}},
        {"an exchange error", SCState_Simulate, 0, -1, 0.001, -1, {-1}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        order.clear();
        SimCore.State = c.state;
        Traffic.Freeze = c.freeze;
        result = c.result;
        EXPECT_EQ(Traffic_Calc(c.dt), c.rv);
        EXPECT_EQ(order, c.order);
    }
    Traffic.Freeze = 0;
    Traffic_DistSimCalc = nullptr;
    trafficObj_Steps = saved;
    Traffic_Delete();
}

// Adaptive update intervals at 1 kHz: c * 0.1 / v, between c/200 and c/50.
TEST(TrafficUnderSampling, AdaptiveInterval)
{
    const struct {
        double v;
        int n;
    } cases[] = {{0.5, 20}, {10, 10}, {-10, 10}, {40, 5}, {0, 20}, {8, 13}};
    for (const auto &c : cases) EXPECT_EQ(trafficObj_AdaptiveInterval(1000, c.v), c.n) << c.v;
    EXPECT_EQ(trafficObj_AdaptiveInterval(100, 1), 2) << "c/50 for 100 cycles per second";
}

// An object of interval 4 that moves 1 m along x per full step: the published position starts
// at the previous full step's and moves a quarter of the way each cycle.
TEST(TrafficUnderSampling, PublishedValuesLagOneInterval)
{
    const tTrafficObjSteps saved = trafficObj_Steps;
    const int savedUS = traffic.UnderSampling;
    traffic.UnderSampling = 1;
    trafficObj_Steps.CalcPosWithManeuver = [](tTrafficObj *o, tTrafficObjPriv *p) {
        o->t_0[0] += 1.0;
        o->r_zyx[2] += 0.4;
        EXPECT_NEAR(p->Motion->StepTime, p->US.dt, 1e-15)
            << "the steps move by the full step's time";
        return 0;
    };
    trafficObj_Steps.CalcGlobalMotion = [](tTrafficObj *, tTrafficObjPriv *, double) {};
    tTrafficObj pub{};
    tTrafficObjPriv priv{};
    tTrafficMotion motion{};
    priv.Motion = &motion;
    pub.State = 1;
    pub.t_0[0] = 10;
    // As the maneuver reader leaves it for interval 4 and start offset 2.
    motion.UpdInterval = motion.UpdCounter = 4;
    motion.InvUpdInterval = 0.25;
    motion.nCycleOffset = 2;
    std::vector<double> x, yaw;
    for (int i = 0; i < 11; i++) {
        ASSERT_EQ(TrafficObj_Calc(&pub, &priv, 0.001), 0);
        x.push_back(pub.t_0[0]);
        yaw.push_back(pub.r_zyx[2]);
    }
    // Two cycles of start offset, then full steps at cycles 2, 6, 10 (computed 11, 12, 13).
    const std::vector<double> want = {10, 10, 10, 10.25, 10.5, 10.75, 11, 11.25, 11.5, 11.75, 12};
    ASSERT_EQ(x.size(), want.size());
    for (size_t i = 0; i < want.size(); i++) EXPECT_NEAR(x[i], want[i], 1e-12) << i;
    EXPECT_NEAR(yaw[4], 0.2, 1e-12);
    // The rotation matrix is rebuilt from the published yaw.
    EXPECT_NEAR(pub.RotMat[0], std::cos(0.8), 1e-12);
    EXPECT_NEAR(pub.RotMat[3], std::sin(0.8), 1e-12);
    EXPECT_NEAR(priv.ObjTime, 0.011, 1e-12);
    EXPECT_NEAR(priv.US.dt, 0.004, 1e-12);
    EXPECT_NEAR(priv.US.InvDt, 250, 1e-6);
    EXPECT_NEAR(motion.StepTime, 0.004, 1e-12);

    // Without under-sampling every cycle is a full step.
    traffic.UnderSampling = 0;
    const double x0 = pub.t_0[0];
    ASSERT_EQ(TrafficObj_Calc(&pub, &priv, 0.001), 0);
    EXPECT_GT(pub.t_0[0], x0);

    // Inactive, static and stopped objects are not computed.
    const double x1 = pub.t_0[0];
    for (int state : {0, 2}) {
        pub.State = state;
        ASSERT_EQ(TrafficObj_Calc(&pub, &priv, 0.001), 0);
        EXPECT_EQ(pub.t_0[0], x1);
    }
    trafficObj_Steps = saved;
    traffic.UnderSampling = savedUS;
}

} // namespace

// The readers' keys composed on the stack: every length gives the whole concatenation, the ones
// that fit the buffer (up to 255 characters) without an allocation, longer ones whole from the
// heap, never cut; a formatted text is cut at 255 characters as it always was.
// (A std::string key of more than 15 characters allocated once per key.)
TEST(TrafficKeyText, ComposesWholeKeysAndAllocatesOnlyBeyondItsBuffer)
{
    struct Case {
        size_t nPrefix, nKey;
        bool heap; // the text needs the heap
    };
    for (const Case c : {Case{0, 0, false}, Case{14, 9, false}, Case{22, 40, false}, Case{200, 55, false},
                         Case{200, 56, true}, Case{256, 0, true}, Case{300, 100, true}}) {
        const std::string a = "Traffic.12." + std::string(c.nPrefix > 11 ? c.nPrefix - 11 : 0, 'p');
        const std::string pre = a.substr(0, c.nPrefix), key(c.nKey, 'k');
        const std::string whole = pre + key;
        TestAllocs = 0;
        TestCountAllocs = true;
        const tTrfText t(pre.c_str(), key.c_str());
        TestCountAllocs = false;
        EXPECT_EQ(std::string(t.c_str()), whole) << c.nPrefix << " + " << c.nKey;
        if (!c.heap && testAllocCountingWorks()) {
            EXPECT_EQ(TestAllocs.load(), 0) << c.nPrefix << " + " << c.nKey;
        }
        EXPECT_EQ(std::string((t + ".x").c_str()), pre + key + ".x");
    }
    const std::string longArg(300, 'x');
    const tTrfText f = traffic_Fmt("Traffic.%d.%s", 7, longArg.c_str());
    EXPECT_EQ(std::string(f.c_str()), ("Traffic.7." + longArg).substr(0, 255));
    EXPECT_EQ(std::string(traffic_Fmt("Traffic.%d.Template.", 3)), "Traffic.3.Template.");
}
