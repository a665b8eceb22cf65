// Road sensors: the preview s along open and closed routes, the deviation angle and the lane
// choice by hand, the refused settings, the unnamed instance of a run without route, and on the
// example roads Ring (route Ring with its driving path on the inner right lane) and RingObjects
// (its speed markers): route, path and lanes 10 m ahead against an evaluation of the road of
// its own, the road under a point fixed to the car, the next speed marker, the configuration
// message, route changes, and a cycle that allocates nothing.
#include "sensors/RoadSensor.h"

#include "core/dict/DataDict.h"
#include "core/rt/Log.h"
#include "core/rt/SimCore.h"
#include "vehicle/records/DriverRecords.h"
#include "infofile/Info.h"
#include "road/Road.h"
#include "road/eval/RoadEval.h"
#include "road/eval/RoadMarkerEval.h"
#include "road/file/RoadFile.h"
#include "road/network/RoadRoute.h"
#include "road/objects/RoadMarker.h"
#include "sensors/BdyFrame.h"
#include "sensors/RoadSensor_Internal.h"
#include "sensors/SensorAssembly.h"
#include "vehicle/Vehicle.h"

#include "tests/common/AllocCount_TestUtil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <numbers>
#include <string>
#include <vector>

#ifndef VTX_SOURCE_DIR
#define VTX_SOURCE_DIR "."
#endif

namespace {

constexpr double Deg = std::numbers::pi / 180;

struct tReport {
    int Kind;
    std::string Text;
};
std::vector<tReport> Reports;                 // warnings and errors
std::vector<std::vector<unsigned char>> Msgs; // published configuration messages

int hook(int, const char *text, int kind)
{
    if (kind != LogKind_Info) Reports.push_back({kind, text ? text : ""});
    return 1;
}

int publish(int, const void *data, int len)
{
    const auto *p = static_cast<const unsigned char *>(data);
    Msgs.emplace_back(p, p + len);
    return 0;
}

double quant(const std::string &name)
{
    const tDDictEntry *e = DDictGetEntry(name.c_str());
    return e ? e->GetFunc(e->Var) : NAN;
}

float f32le(const unsigned char *p)
{
    uint32_t u = 0;
    for (int i = 0; i < 4; i++) u |= uint32_t(p[i]) << (8 * i);
    float f;
    std::memcpy(&f, &u, 4);
    return f;
}

int32_t i32le(const unsigned char *p)
{
    uint32_t u = 0;
    for (int i = 0; i < 4; i++) u |= uint32_t(p[i]) << (8 * i);
    return static_cast<int32_t>(u);
}

class RoadSensorTest : public ::testing::Test {
  protected:
    tBdyFrame Fr1A{};
    tInfo *Inf = nullptr; // the vehicle file the entries come from
    tRoadInst *Road = nullptr;
    int nPushed = 0;
    tEnv SavedEnv = Env;
    tDrivMan SavedDrivMan = DrivMan;
    tVehicle SavedVehicle = Vehicle;

    void SetUp() override
    {
        Reports.clear();
        Msgs.clear();
        LogOutputHook = hook;
        Vehicle_Anim.SimCore_Anim_PublishMsg = publish;
        SimCore.CycleNo = 0;
        SimCore.State = SCState_Simulate;
        DDictInit();
        BdyFrame_Init();
        ASSERT_EQ(BdyFrame_Register("Vehicle_Fr1A", &Fr1A), &Fr1A);
        for (int i = 0; i < 3; i++) Fr1A.Tr2Fr0[i][i] = 1;
        Inf = InfoNew();
        ASSERT_EQ(SensorAssembly_Init(), 0);
        ASSERT_EQ(RoadSensor_Init(), 0);
        Env.Road = nullptr;
        Env.StartRouteObjId = -1;
        DrivMan.Route = {-1, 0, 0.0};
        DrivMan.Start.sRoute = 0;
        Vehicle.sRoad = Vehicle.tRoad = Vehicle.Yaw = Vehicle.v = 0;
    }
    void TearDown() override
    {
        RoadSensor_Cleanup();
        p_DM_RouteChangeObserver_Delete();
        SensorAssembly_Cleanup();
        BdyFrame_CleanUp();
        InfoDelete(Inf);
        DDictUninit();
        if (Road) RoadDelete(Road);
        Env = SavedEnv;
        DrivMan = SavedDrivMan;
        Vehicle = SavedVehicle;
        SimCore.CycleNo = 0;
        SimCore.State = 0;
        Vehicle_Anim.SimCore_Anim_PublishMsg = nullptr;
        LogOutputHook = nullptr;
        EXPECT_TRUE(Reports.empty()) << Reports.front().Text;
    }

    // An active Road entry named name with parameter set j (keys given as "Key = value" lines
    // under Sensor.Param.<j>.), mounted on Fr1A at pos with rot z in degrees.
    void push(const char *name, int j, const std::vector<std::string> &keys,
              const double pos[3] = nullptr, double rotZDeg = 0, int vis = 1)
    {
        static const double zero[3] = {0, 0, 0};
        tSensorAssemblyEntry e{};
        e.Active = 1;
        e.Type = SensorType_Road;
        e.RefParam = j;
        e.RefCluster = {-1, -1};
        ASSERT_EQ(BdySensor_Init(&e.BdySensor, pos ? pos : zero, nullptr, name, "Vehicle_Fr1A"), 0);
        BdySensor_SelectSignals(&e.BdySensor, BdySensor_Sig_Fr0);
        e.rot[2] = rotZDeg;
        e.Visualization = static_cast<unsigned char>(vis);
        e.VisColor[0] = 0.25, e.VisColor[1] = 0.5, e.VisColor[2] = 1.0;
        e.InfoFile = Inf;
        e.iInFile = nPushed++;
        for (const std::string &kv : keys) {
            const size_t eq = kv.find(" = ");
            const std::string k = "Sensor.Param." + std::to_string(j) + "." + kv.substr(0, eq);
            InfoSetStr(Inf, k.c_str(), kv.substr(eq + 3).c_str());
        }
        ASSERT_EQ(sensorAssembly_pushBack(&e), 0);
    }
    // The example road file name under Data/Road, its route Ring as the ego route.
    void loadRoad(const char *file)
    {
        Road = RoadNew();
        const std::string path =
            std::string(VTX_SOURCE_DIR) + "/examples/Project/Data/Road/" + file;
        ASSERT_EQ(RoadReadInfoFile(Road, path.c_str()), 0);
        Env.Road = Road;
        const int ring = RoadRouteGetObjIdByName(Road, "Ring");
        ASSERT_GE(ring, 0);
        Env.StartRouteObjId = DrivMan.Route.ObjId = ring;
        Env.StartRouteLength = DrivMan.Route.Length = RoadRouteObjGetLength(Road, ring);
        Env.StartRouteClosed = DrivMan.Route.Closed =
            RoadRouteObjClosed(Road, ring, nullptr, nullptr) > 0;
    }
    void cycle()
    {
        SimCore.CycleNo++;
        ASSERT_EQ(BdyFrame_Calc(), 0);
        ASSERT_EQ(RoadSensor_Calc(0.001), 0);
    }
    // Takes the expected report (kind, text) off the list.
    void expectReport(int kind, const std::string &text)
    {
        for (size_t k = 0; k < Reports.size(); k++)
            if (Reports[k].Kind == kind && Reports[k].Text.find(text) != std::string::npos) {
                Reports.erase(Reports.begin() + static_cast<long>(k));
                return;
            }
        ADD_FAILURE() << "no report \"" << text << "\"";
    }
};

// ---- by hand ----

TEST_F(RoadSensorTest, PreviewGoesRoundAClosedRouteAndStopsAtTheEndsOfAnOpenOne)
{
    push("Vhcl.RS", 0, {"PreviewDist = 30"});
    ASSERT_EQ(RoadSensor_New(), 0);
    expectReport(LogKind_Warn,
                 "RoadSensor 0: evaluation of route/path disabled (works only on route)");
    const struct {
        int closed;
        double sRoad, dist, want;
    } cases[] = {
        {1, 990, 30, 20},   // past the end of the loop: round to its start
        {0, 990, 30, 1000}, // an open route ends
        {1, 10, 30, 40},    // inside: plain sum
        {1, -50, 30, 980},  // behind the start of the loop
        {0, -50, 30, 0},    // before the start of an open route
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.closed << " " << c.sRoad);
        DrivMan.Route.Length = 1000;
        DrivMan.Route.Closed = c.closed;
        Vehicle.sRoad = c.sRoad;
        RoadSensor[0].PreviewDist = c.dist;
        cycle();
        EXPECT_DOUBLE_EQ(RoadSensor[0].sPreview, c.want);
    }
}

TEST_F(RoadSensorTest, DeviationAngleIsYawMinusHeadingWrappedIntoHalfTurns)
{
    const struct {
        double heading, yaw, want; // [deg]
    } cases[] = {
        {10, 350, -20},  // a yaw past a full turn
        {-10, -350, 20}, // its mirror image
        {170, -170, 20}, // across the half turn
        {0, 720 + 30, 30}, {45, 45, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.yaw);
        const double dir[2] = {3 * std::cos(c.heading * Deg), 3 * std::sin(c.heading * Deg)};
        EXPECT_NEAR(CalcDeviationAngle(dir, c.yaw * Deg), c.want * Deg, 1e-12);
    }
}

// Actual lane right 0 with two lanes on the left: its left neighbour is left lane 0 across the
// reference line, from the lane lists of the vehicle frames and of the traffic objects alike.
TEST_F(RoadSensorTest, RightLaneZeroHasLeftLaneZeroOnItsLeft)
{
    tRoadLaneListExt E{};
    E.nLeft = 2;
    E.nRight = 1;
    E.iAct = 0;
    E.ActIsRight = 1;
    E.Left[0] = {3.5, 1.75, 7, {0, 0, 0}, 11};
    E.Left[1] = {3.0, 5.0, 8, {0, 0, 0}, 12};
    E.Right[0] = {3.25, -1.625, 9, {0, 0, 0}, 13};
    for (auto fn : {GetLanesActOnLeftRight2, GetLanesActOnLeftRight3}) {
        tRoadSensorLane act, onLeft, onRight;
        fn(&E, &act, &onLeft, &onRight);
        EXPECT_EQ(act.LaneId, 0);
        EXPECT_EQ(act.isRight, 1);
        EXPECT_EQ(act.Width, 3.25);
        EXPECT_EQ(onLeft.LaneId, 0);
        EXPECT_EQ(onLeft.isRight, 0);
        EXPECT_EQ(onLeft.Width, 3.5);
        EXPECT_EQ(onLeft.tMidLane, 1.75);
        EXPECT_EQ(onLeft.Type, 7);
        EXPECT_EQ(onRight.LaneId, -1);
        EXPECT_EQ(onRight.Width, 0.0);
    }
}

// ---- settings ----

TEST_F(RoadSensorTest, RefusedSettingsEndTheStartWithTheirMessage)
{
    const struct {
        std::vector<std::string> keys;
        const char *text;
    } cases[] = {
        {{"PreviewDist = -1"},
         "RoadSensor 0: preview distance must be positive ('-1'), key 'Sensor.Param.0.PreviewDist', "
         "file ''"},
        {{"PreviewDist = nan"},
         "RoadSensor 0: preview distance must be positive ('nan'), key "
         "'Sensor.Param.1.PreviewDist', file ''"},
        {{"PreviewMode = Sideways"},
         "RoadSensor 0: unknown preview mode 'Sideways', key 'Sensor.Param.2.PreviewMode', file ''"},
    };
    int j = 0; // each case its own parameter set
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        SensorAssembly_Delete();
        nPushed = 0;
        push("Vhcl.RS", j++, c.keys);
        EXPECT_EQ(RoadSensor_New(), -1);
        expectReport(LogKind_Err, c.text);
        EXPECT_EQ(RoadSensorCount, 0);
        EXPECT_TRUE(Msgs.empty());
    }
    // 0 is a distance too.
    SensorAssembly_Delete();
    nPushed = 0;
    push("Vhcl.RS", j, {"PreviewDist = 0", "PreviewMode = AlongVhcl"});
    EXPECT_EQ(RoadSensor_New(), 0);
    EXPECT_EQ(RoadSensorCount, 1);
}

// Without a route an instance along the route still carries its entry's name: its quantities
// and the look-up by name find it, and the start says why it evaluates nothing.
TEST_F(RoadSensorTest, InstanceAlongTheRouteWithoutRouteKeepsItsNameAndSaysWhy)
{
    push("Vhcl.RS", 0, {"PreviewDist = 12", "PreviewMode = AlongRoad"});
    ASSERT_EQ(RoadSensor_New(), 0);
    expectReport(LogKind_Warn,
                 "RoadSensor 0: evaluation of route/path disabled (works only on route)");
    EXPECT_STREQ(RoadSensor[0].bs.name, "Vhcl.RS");
    EXPECT_EQ(RoadSensor_FindIndexForName("Vhcl.RS"), 0);
    EXPECT_EQ(RoadSensor_GetMountFrame(0), Fr1A.id);
    EXPECT_EQ(RoadSensor[0].PreviewMode, RoadSensorMode_AlongRoute);
    EXPECT_FLOAT_EQ(quant("Sensor.Road.Vhcl.RS.PreviewDist"), 12);
    EXPECT_EQ(RoadSensor_GetAssemblyInfoFile(0), Inf);
    EXPECT_EQ(RoadSensor_GetAssemblyInfoFileIndex(0), 0);
    EXPECT_EQ(RoadSensor_GetByIndex(1), nullptr);
    cycle();
    EXPECT_EQ(quant("Sensor.Road.Vhcl.RS.onRoad"), 1); // nothing evaluated, nothing failed
    // After the run the quantities read the zeroed dummy.
    RoadSensor_Delete();
    EXPECT_EQ(quant("Sensor.Road.Vhcl.RS.PreviewDist"), 0);
    EXPECT_EQ(RoadSensor[0].RMarker.Attrib[0], -1);
}

// ---- on the example road ----

// The sensor 10 m ahead of a car at route s 100, 0.4 m left of the route and turned 3 deg from
// it: the route and its driving path (the middle of the inner right lane, 1.75 m right) at
// route s 110 as the road itself answers there; the car's lane 3.5 m wide, the outer lane
// (3.25 m) on its right, the oncoming lane (3.5 m) across the reference line on its left.
TEST_F(RoadSensorTest, AlongTheRingRouteTenMetresAhead)
{
    loadRoad("Ring");
    push("Vhcl.RS", 0, {"PreviewDist = 10"});
    ASSERT_EQ(RoadSensor_New(), 0);

    tRoadEvalHdl ref = RoadNewRoadEval(Road, 0, ROAD_EVAL_ALL, "ref");
    ASSERT_EQ(RoadEvalSetRouteByObjId(ref, Env.StartRouteObjId, 0), 0);
    for (double s0 : {100.0, 400.0, 700.0}) {
        SCOPED_TRACE(s0);
        const tRoadRouteEvalIn at{s0 + 10, 0, 0, 0, 0};
        tRoadRouteEvalRes r{};
        ASSERT_EQ(RoadRouteEval(ref, nullptr, 0, &at, &r), 0);
        const double heading = std::atan2(r.suv[1], r.suv[0]);
        Vehicle.sRoad = s0;
        Vehicle.tRoad = 0.4;
        Vehicle.Yaw = heading + 3 * Deg + 2 * std::numbers::pi; // a yaw counted past a full turn
        cycle();

        const tRoadSensor &S = RoadSensor[0];
        EXPECT_EQ(S.onRoad, 1);
        EXPECT_DOUBLE_EQ(S.sPreview, s0 + 10);
        for (int k = 0; k < 3; k++) EXPECT_NEAR(S.Route.t[k], r.xyz[k], 1e-9);
        EXPECT_NEAR(S.Route.DevAng, 3 * Deg, 1e-9);
        EXPECT_DOUBLE_EQ(S.Route.DevDist, 0.4);
        EXPECT_NEAR(S.Route.CurveXY, r.CurveXY, 1e-12);
        EXPECT_NEAR(S.Route.LongSlope, std::atan(r.LongSlope), 1e-12);
        for (int k = 0; k < 3; k++) EXPECT_NEAR(S.Route.Tr2Fr0[k][1], r.tuv[k], 1e-12);
        EXPECT_NEAR(quant("Sensor.Road.Vhcl.RS.Route.DevDist"), 0.4, 1e-6);
        EXPECT_NEAR(quant("Sensor.Road.Vhcl.RS.Route.CurveXY"), r.CurveXY, 1e-6);

        // The driving path lies 1.75 m right of the route: the car is 2.15 m left of it.
        double d = 0;
        for (int k = 0; k < 3; k++) d += (S.Path.t[k] - S.Route.t[k]) * r.tuv[k];
        EXPECT_NEAR(d, -1.75, 1e-6);
        EXPECT_NEAR(S.Path.DevDist, 0.4 + 1.75, 1e-6);
        EXPECT_NEAR(S.Path.DevAng, 3 * Deg, 1e-6);

        EXPECT_EQ(S.LaneAct.LaneId, 0);
        EXPECT_EQ(S.LaneAct.isRight, 1);
        EXPECT_NEAR(S.LaneAct.Width, 3.5, 1e-9);
        EXPECT_EQ(S.LaneOnRight.LaneId, 1);
        EXPECT_EQ(S.LaneOnRight.isRight, 1);
        EXPECT_NEAR(S.LaneOnRight.Width, 3.25, 1e-9);
        EXPECT_EQ(S.LaneOnLeft.LaneId, 0);
        EXPECT_EQ(S.LaneOnLeft.isRight, 0);
        EXPECT_NEAR(S.LaneOnLeft.Width, 3.5, 1e-9);
        EXPECT_EQ(quant("Sensor.Road.Vhcl.RS.Lane.OnRight.LaneId"), 1);
        EXPECT_NEAR(quant("Sensor.Road.Vhcl.RS.Lane.Act.Width"), 3.5, 1e-6);
    }
    RoadDeleteRoadEval(ref);
}

// The message tells the clients each instance's mode, colour, visualisation flag and name.
TEST_F(RoadSensorTest, ConfigurationMessageOfTwoInstances)
{
    push("Vhcl.A", 0, {"PreviewMode = AlongVhcl"});
    push("Vhcl.Bee", 1, {"PreviewMode = AlongVhcl"}, nullptr, 0, 0);
    ASSERT_EQ(RoadSensor_New(), 0);
    ASSERT_EQ(Msgs.size(), 1u);
    const std::vector<unsigned char> &m = Msgs[0];
    ASSERT_EQ(m.size(), 16u + 2 * 32 + 7 + 9);
    EXPECT_EQ(m[0], 0);
    EXPECT_EQ(m[1], 20);
    EXPECT_EQ(i32le(&m[4]), 2);
    for (int i = 0; i < 2; i++) {
        const unsigned char *e = &m[16 + 32 * i];
        EXPECT_EQ(i32le(e), RoadSensorMode_AlongVhcl);
        EXPECT_EQ(f32le(e + 8), 0.25f);
        EXPECT_EQ(f32le(e + 12), 0.5f);
        EXPECT_EQ(f32le(e + 16), 1.0f);
        EXPECT_EQ(i32le(e + 20), i == 0 ? 1 : 0);
    }
    EXPECT_STREQ(reinterpret_cast<const char *>(&m[16 + 64]), "Vhcl.A");
    EXPECT_STREQ(reinterpret_cast<const char *>(&m[16 + 64 + 7]), "Vhcl.Bee");
}

// A point 1 m ahead of the frame and PreviewDist to its left (rot z 90 deg, converted with the
// sensor parameters' factor 0.017453292): the road under it; a new PreviewDist moves it; beyond
// the road onRoad 0 and the point keeps its last value.
TEST_F(RoadSensorTest, AlongTheVehicleTheRoadUnderAPointFixedToIt)
{
    loadRoad("Ring");
    const double pos[3] = {1, 0, 0.5};
    push("Vhcl.RS", 0, {"PreviewDist = 2", "PreviewMode = AlongVhcl"}, pos, 90);
    ASSERT_EQ(RoadSensor_New(), 0);
    tRoadEvalHdl ref = RoadNewRoadEval(Road, 0, ROAD_EVAL_ALL, "ref");
    ASSERT_EQ(RoadEvalSetRouteByObjId(ref, Env.StartRouteObjId, 0), 0);
    const tRoadRouteEvalIn at{50, 0, 0, 0, 0};
    tRoadRouteEvalRes r{};
    ASSERT_EQ(RoadRouteEval(ref, nullptr, 0, &at, &r), 0);
    for (int k = 0; k < 3; k++) Fr1A.t_0[k] = r.xyz[k];

    const double rz = 90 * 0.017453292;
    for (double dist : {2.0, 4.0}) {
        SCOPED_TRACE(dist);
        RoadSensor[0].PreviewDist = dist;
        cycle();
        const double x = r.xyz[0] + 1 + dist * std::cos(rz), y = r.xyz[1] + dist * std::sin(rz);
        const tRoadGeoEvalIn in{x, y, r.xyz[2] + 0.5, 0, 0};
        tRoadGeoEvalRes g{};
        ASSERT_EQ(RoadGeoEval(ref, nullptr, &in, &g), 0);
        const tRoadSensor &S = RoadSensor[0];
        EXPECT_EQ(S.onRoad, 1);
        EXPECT_NEAR(S.bs.Pos_0[0], x, 1e-12);
        EXPECT_NEAR(S.bs.Pos_0[1], y, 1e-12);
        for (int k = 0; k < 3; k++) {
            EXPECT_NEAR(S.t[k], g.xyz[k], 1e-9);
            EXPECT_NEAR(S.Z_0[k], g.nuv[k], 1e-9);
        }
        EXPECT_NEAR(quant("Sensor.Road.Vhcl.RS.tz"), g.xyz[2], 1e-9);
    }
    const double last[3] = {RoadSensor[0].t[0], RoadSensor[0].t[1], RoadSensor[0].t[2]};
    Fr1A.t_0[0] += 1e5;
    cycle();
    EXPECT_EQ(RoadSensor[0].onRoad, 0);
    for (int k = 0; k < 3; k++) EXPECT_EQ(RoadSensor[0].t[k], last[k]);
    RoadDeleteRoadEval(ref);
}

// Driving along the route of RingObjects: the speed of each speed marker the preview point
// passes (50 km/h, then -1 where the limit ends), nothing new at a standstill; a marker name
// the road does not know gives no attribute at all.
TEST_F(RoadSensorTest, OnlyRoadMarkerReportsTheNextSpeedMarker)
{
    loadRoad("RingObjects");
    push("Vhcl.Speed", 0, {"PreviewDist = 10", "PreviewMode = OnlyRoadMarker"});
    push("Vhcl.None", 1, {"PreviewMode = OnlyRoadMarker", "SearchMarker = NoSuchMarker"});
    ASSERT_EQ(RoadSensor_New(), 0);
    EXPECT_TRUE(std::isnan(quant("Sensor.Road.Vhcl.None.RMarker.Attrib.0")));
    // the name the road does not know is named with its key
    ASSERT_EQ(Reports.size(), 1u);
    EXPECT_EQ(Reports[0].Kind, LogKind_Warn);
    EXPECT_EQ(Reports[0].Text, "RoadSensor 1: the road has no marker type 'NoSuchMarker': no marker "
                               "is searched, the marker attributes stay -1, key "
                               "'Sensor.Param.1.SearchMarker', file ''");
    Reports.clear();

    tRoadMarkerInfo *all = nullptr;
    const int n = RoadGetAllMarkerByObjId(Road, Env.StartRouteObjId, 1 << 0, &all);
    ASSERT_EQ(n, 2);
    const double s1 = all[0].s, s2 = all[1].s;
    std::free(all);
    ASSERT_LT(s1 + 20, s2);

    Vehicle.v = 10;
    const auto driveTo = [this](double sRoad) {
        for (; Vehicle.sRoad < sRoad; Vehicle.sRoad += 0.5) cycle();
    };
    driveTo(s1 - 10 - 1);
    EXPECT_EQ(RoadSensor[0].RMarker.Attrib[0], -1);
    driveTo(s1 - 10 + 1);
    EXPECT_NEAR(RoadSensor[0].RMarker.Attrib[0], 50 / 3.6, 1e-9);
    EXPECT_NEAR(quant("Sensor.Road.Vhcl.Speed.RMarker.Attrib.0"), 50 / 3.6, 1e-5);
    // Standing beyond the end of the limit: the window is empty, the speed stays.
    Vehicle.v = 0;
    Vehicle.sRoad = s2;
    cycle();
    EXPECT_NEAR(RoadSensor[0].RMarker.Attrib[0], 50 / 3.6, 1e-9);
    Vehicle.v = 10;
    Vehicle.sRoad = s1 - 10 + 1;
    driveTo(s2 - 10 + 1);
    EXPECT_EQ(RoadSensor[0].RMarker.Attrib[0], -1);
    for (double a : RoadSensor[1].RMarker.Attrib) EXPECT_EQ(a, -1);
}

// A marker type of the road's with parameters other than the speed: the wind markers of the Ring
// ("dds": speed, direction, unit text) report their two numbers, the text is left out; 10 m/s
// from 90 deg, then 0 m/s.
TEST_F(RoadSensorTest, OnlyRoadMarkerReportsTheNumbersOfAnotherMarkerType)
{
    loadRoad("Ring");
    push("Vhcl.Wind", 0,
         {"PreviewDist = 10", "PreviewMode = OnlyRoadMarker", "SearchMarker = EnvWind"});
    ASSERT_EQ(RoadSensor_New(), 0);
    EXPECT_EQ(roadSensor[0].nMarkerParams, 2);
    EXPECT_FALSE(std::isnan(quant("Sensor.Road.Vhcl.Wind.RMarker.Attrib.1")));
    EXPECT_TRUE(std::isnan(quant("Sensor.Road.Vhcl.Wind.RMarker.Attrib.2")));

    tRoadMarkerInfo *all = nullptr;
    const int n = RoadGetAllMarkerByObjId(Road, Env.StartRouteObjId, 1 << 3, &all);
    ASSERT_EQ(n, 2);
    const double s1 = all[0].s, s2 = all[1].s;
    std::free(all);
    Vehicle.v = 10;
    for (Vehicle.sRoad = s1 - 12; Vehicle.sRoad < s1 - 9; Vehicle.sRoad += 0.5) cycle();
    EXPECT_NEAR(RoadSensor[0].RMarker.Attrib[0], 10, 1e-9);
    EXPECT_NEAR(RoadSensor[0].RMarker.Attrib[1], 90 * Deg, 1e-6);
    for (; Vehicle.sRoad < s2 - 9; Vehicle.sRoad += 0.5) cycle();
    EXPECT_NEAR(RoadSensor[0].RMarker.Attrib[0], 0, 1e-9);
    EXPECT_EQ(RoadSensor[0].RMarker.Attrib[2], -1);
}

// A preview point that goes round the end of the loop searches on to the end and on from the
// start, not back over the whole route: with no speed marker near the route's start the last
// value stays.
TEST_F(RoadSensorTest, MarkerSearchGoesOnAcrossTheEndOfALoop)
{
    loadRoad("RingObjects");
    ASSERT_TRUE(DrivMan.Route.Closed);
    push("Vhcl.Speed", 0, {"PreviewDist = 10", "PreviewMode = OnlyRoadMarker"});
    ASSERT_EQ(RoadSensor_New(), 0);
    tRoadMarkerInfo *all = nullptr;
    const int n = RoadGetAllMarkerByObjId(Road, Env.StartRouteObjId, 1 << 0, &all);
    ASSERT_GT(n, 0);
    const double L = DrivMan.Route.Length, sFirst = all[0].s, sLast = all[n - 1].s;
    std::free(all);
    ASSERT_GT(sFirst, 20);
    ASSERT_LT(sLast, L - 30);

    Vehicle.v = 10;
    Vehicle.sRoad = L - 30;
    roadSensor[0].sMarkerSearch = L - 20;
    RoadSensor[0].RMarker.Attrib[0] = 99;
    for (; Vehicle.sRoad < L - 1; Vehicle.sRoad += 0.5) cycle();
    EXPECT_NEAR(RoadSensor[0].sPreview, 9, 0.5 + 1e-9);
    EXPECT_EQ(RoadSensor[0].RMarker.Attrib[0], 99);
}

// A route that cannot be bound is refused with its message and the sensor goes on along the
// route it had; a valid one is taken.
TEST_F(RoadSensorTest, RouteChangeToAnUnknownRouteKeepsTheOldOne)
{
    loadRoad("Ring");
    push("Vhcl.RS", 0, {"PreviewDist = 10"});
    ASSERT_EQ(RoadSensor_New(), 0);
    Vehicle.sRoad = 100;
    cycle();
    const double x = RoadSensor[0].Route.t[0];

    EXPECT_EQ(p_DM_RouteChangeObserver_Notify(99999, nullptr), -1);
    expectReport(LogKind_Err, "RoadSensor Route: failed to select route 99999");
    RoadSensor[0].Route.t[0] = 0;
    cycle();
    EXPECT_EQ(RoadSensor[0].onRoad, 1);
    EXPECT_DOUBLE_EQ(RoadSensor[0].Route.t[0], x);

    EXPECT_EQ(RoadSensor_ChangeRoute(&roadSensor[0], Env.StartRouteObjId, nullptr), 0);
    EXPECT_EQ(RoadSensor_ChangeRoute(nullptr, Env.StartRouteObjId, nullptr), -1);
}

// The cycle along the route with path and lanes takes no memory.
TEST_F(RoadSensorTest, CycleAllocatesNothing)
{
    if (!testAllocCountingWorks()) GTEST_SKIP() << "operator new is not the counting one";
    loadRoad("RingObjects");
    push("Vhcl.Route", 0, {"PreviewDist = 10"});
    push("Vhcl.Point", 1, {"PreviewDist = 5", "PreviewMode = AlongVhcl"});
    push("Vhcl.Marker", 2, {"PreviewDist = 10", "PreviewMode = OnlyRoadMarker"});
    ASSERT_EQ(RoadSensor_New(), 0);
    Vehicle.v = 10;
    cycle();
    TestAllocs = 0;
    TestCountAllocs = true;
    for (int k = 0; k < 200; k++) {
        Vehicle.sRoad += 1;
        SimCore.CycleNo++;
        BdyFrame_Calc();
        RoadSensor_Calc(0.001);
    }
    TestCountAllocs = false;
    EXPECT_EQ(TestAllocs.load(), 0);
    EXPECT_EQ(RoadSensor[0].onRoad, 1);
}

} // namespace
