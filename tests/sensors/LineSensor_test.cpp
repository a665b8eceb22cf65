// Line sensors: settings with their limits and messages, message 29 byte by byte, the side and
// order of lines computed by hand, the line-detection monitor's index rules, and end to end on
// the example road Ring with lines along its east link: a sensor on a car in the inner right
// lane finds the lane's edges at +-1.75 m with their kinds, its field of view cuts the lines,
// and no cycle allocates.
#include "core/dict/DataDict.h"
#include "core/rt/Log.h"
#include "core/rt/SimCore.h"
#include "vehicle/records/DriverRecords.h"
#include "infofile/Info.h"
#include "road/Road.h"
#include "road/eval/RoadBuilder.h"
#include "road/file/RoadFile.h"
#include "road/geometry/RoadRefLine.h"
#include "road/network/RoadLaneTopology.h"
#include "road/network/RoadLink.h"
#include "road/objects/RoadSensorObject.h"
#include "road/objects/RoadTrack.h"
#include "sensors/BdyFrame.h"
#include "sensors/LineSensor.h"
#include "sensors/SensorAssembly.h"
#include "sensors/SensorMsg.h"
#include "tests/common/AllocCount_TestUtil.h"
#include "vehicle/Vehicle.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#ifndef VTX_SOURCE_DIR
#define VTX_SOURCE_DIR "."
#endif

namespace {

constexpr double D2R = 0.017453292;

std::vector<std::string> Reports; // warnings and errors
std::vector<std::vector<unsigned char>> Msgs29;

int hook(int, const char *text, int kind)
{
    if (kind != LogKind_Info) Reports.push_back(text ? text : "");
    return 1;
}

int capture(int id, const void *data, int len)
{
    const auto *p = static_cast<const unsigned char *>(data);
    if (id == SensorMsgId_Line) Msgs29.emplace_back(p, p + len);
    return 0;
}

float beFloat(const std::vector<unsigned char> &m, size_t off)
{
    const uint32_t u = uint32_t(m[off]) << 24 | uint32_t(m[off + 1]) << 16 |
                       uint32_t(m[off + 2]) << 8 | m[off + 3];
    float f;
    std::memcpy(&f, &u, sizeof f);
    return f;
}

// The lines put on the east link of Ring (link 0, reference line t from its centre): the car's
// inner right lane runs between t = 0 and t = -3.5.
struct tLineDef {
    double t;
    int type, colour;
    bool barrier;
};
const tLineDef RingLines[] = {
    {0, 2, 1, false},     // dashed centre line: the lane's left edge
    {3.5, 1, 2, false},   // left edge of the oncoming lane
    {-3.5, 3, 1, false},  // lane line: the lane's right edge
    {-6.75, 1, 2, false}, // right edge
    {-8.5, 12, 5, true},  // barrier beyond the shoulder
};
constexpr double CarT = -1.75;  // the car on the inner right lane's centre
constexpr double LinkLen = 150; // the stretch of the link that carries the lines [m]

// The example road with the lines above, read once.
struct tRing {
    tRoadInst *road = nullptr;
    int refLine = -1;
    std::vector<int> ids; // object ids of RingLines
    bool ok = false;
    tRing()
    {
        road = RoadNew();
        if (RoadReadInfoFile(road, VTX_SOURCE_DIR "/examples/Project/Data/Road/Ring") != 0) return;
        const tRoadLinkRec *east = roadLinkOf(road, 0);
        if (!east) return;
        refLine = east->lt->refLine->id;
        for (const tLineDef &d : RingLines) {
            tRoadSensorObj rec{};
            int type = ROAD_OT_ROADMARKING;
            if (d.barrier) {
                tRoadSOTrfBarrier &b = rec.TrfBarrier;
                b.s0 = 0, b.s1 = LinkLen, b.t = d.t;
                b.width = 0.3, b.height = 0.9, b.postDist = 4;
                b.sensorValue = 1;
                b.latRef = ROAD_LATREF_REFLINE;
                b.kind = 1, b.postKind = 1;
                b.mode = LK_Offset;
                b.colour = d.colour;
                type = ROAD_OT_TRFBARRIER;
            } else {
                tRoadSORoadMarking &m = rec.RoadMarking;
                m.s0 = 0, m.s1 = LinkLen, m.t = d.t;
                m.param[0] = 0.12, m.param[1] = 0.002, m.param[2] = 3, m.param[3] = 6;
                m.sensorValue = 1;
                m.latRef = ROAD_LATREF_REFLINE;
                m.lineType = d.type;
                m.mode = LK_Offset;
                m.colour = d.colour;
            }
            const int id = RoadAddSensorObject(road, refLine, type, &rec);
            if (id < 0) return;
            ids.push_back(id);
        }
        RoadSetInvalid(road);
        ok = RoadBuilderFinish(road) == 0;
    }
    ~tRing() { RoadDelete(road); }
    // Road point, unit direction of the reference line and road height at (s, t).
    bool at(double s, double t, double xyz[3], double dir[2]) const
    {
        const double st[2] = {s, t};
        double xy[2];
        if (roadRefLineST2XY(road, roadRefLineGet(road, refLine), st, xy, dir, 0) != 0)
            return false;
        tRoadEvalHdl h = RoadNewRoadEval(road, 0, 1, nullptr);
        const tRoadGeoEvalIn in{xy[0], xy[1], 0, 0, 0};
        tRoadGeoEvalRes g{};
        const int rc = RoadGeoEval(h, nullptr, &in, &g);
        RoadDeleteRoadEval(h);
        xyz[0] = xy[0], xyz[1] = xy[1], xyz[2] = g.xyz[2];
        return rc == 0;
    }
};
tRing *Ring;

// y of a point list where it crosses x = 0, by linear interpolation; NaN when it does not.
double yAtX0(const double (*p)[3], int n)
{
    for (int k = 0; k + 1 < n; k++)
        if ((p[k][0] <= 0) != (p[k + 1][0] <= 0))
            return p[k][1] + (0 - p[k][0]) * (p[k + 1][1] - p[k][1]) / (p[k + 1][0] - p[k][0]);
    return NAN;
}

struct tSet {
    std::string Range = "30", FoV = "0 0", PosInFrB, RefPoint;
};

class LineSensorTest : public ::testing::Test {
  protected:
    tBdyFrame Fr1A{};
    tInfo *Inf = nullptr;
    int nPushed = 0;
    tVehicleAnim Anim0{};
    tEnv Env0{};
    int State0 = 0;
    tInfo *TestRun0 = nullptr;

    static void SetUpTestSuite() { Ring = new tRing; }
    static void TearDownTestSuite()
    {
        delete Ring;
        Ring = nullptr;
    }
    void SetUp() override
    {
        ASSERT_TRUE(Ring->ok);
        Reports.clear();
        Msgs29.clear();
        LogOutputHook = hook;
        Anim0 = Vehicle_Anim;
        Vehicle_Anim.SimCore_Anim_PublishMsg = capture;
        Env0 = Env;
        State0 = SimCore.State;
        TestRun0 = SimCore.TestRunInf;
        SimCore.TestRunInf = nullptr;
        SimCore.DeltaT = 0.001;
        SimCore.State = SCState_Simulate;
        DDictInit();
        BdyFrame_Init();
        ASSERT_EQ(BdyFrame_Register("Vehicle_Fr1A", &Fr1A), &Fr1A);
        Inf = InfoNew();
        ASSERT_EQ(SensorAssembly_Init(), 0);
        ASSERT_EQ(LineSensor_Init(), 0);
        Env.Road = Ring->road;
        Env.StartRouteObjId = -1;
        Env.StartLinkObjId = 0;
        Env.StartLink_s = 60;
        Env.StartLink_t = CarT;
        placeCar(60);
    }
    void TearDown() override
    {
        LineSensor_Cleanup();
        SensorAssembly_Cleanup();
        BdyFrame_CleanUp();
        InfoDelete(Inf);
        DDictUninit();
        Env = Env0;
        SimCore.State = State0;
        SimCore.TestRunInf = TestRun0;
        Vehicle_Anim = Anim0;
        LogOutputHook = nullptr;
    }
    // The car's frame Fr1A on the inner right lane at s of the east link, along the line, level
    // or pitched with the road's grade over s +- 5 m.
    void placeCar(double s, bool pitched = false)
    {
        double xyz[3], dir[2], behind[3], ahead[3], d[2];
        ASSERT_TRUE(Ring->at(s, CarT, xyz, dir));
        ASSERT_TRUE(Ring->at(s - 5, CarT, behind, d));
        ASSERT_TRUE(Ring->at(s + 5, CarT, ahead, d));
        const double th = pitched
                              ? std::atan2(ahead[2] - behind[2],
                                           std::hypot(ahead[0] - behind[0], ahead[1] - behind[1]))
                              : 0;
        const double c = std::cos(th), sn = std::sin(th);
        const double T[3][3] = {
            {c * dir[0], -dir[1], -sn * dir[0]}, {c * dir[1], dir[0], -sn * dir[1]}, {sn, 0, c}};
        std::memcpy(Fr1A.Tr2Fr0, T, sizeof T);
        for (int i = 0; i < 3; i++) Fr1A.t_0[i] = Vehicle.Fr1.t_0[i] = xyz[i];
    }
    void writeSet(int j, const tSet &s)
    {
        const std::string p = "Sensor.Param." + std::to_string(j) + ".";
        InfoSetStr(Inf, (p + "Type").c_str(), "Line");
        auto put = [&](const char *key, const std::string &v) {
            if (!v.empty()) InfoSetStr(Inf, (p + key).c_str(), v.c_str());
        };
        put("Range", s.Range);
        put("FoV", s.FoV);
        put("PosInFrB", s.PosInFrB);
        put("RefPoint", s.RefPoint);
    }
    // An active entry of the set j mounted at pos on Fr1A, as the assembly fills it.
    void push(const char *name, int j, const double pos[3], int cycleTime = 1, int extMotion = 0,
              const double rotDeg[3] = nullptr)
    {
        static const double zero[3] = {0, 0, 0};
        tSensorAssemblyEntry e{};
        e.Active = 1;
        e.Type = SensorType_Line;
        e.RefParam = j;
        e.RefCluster = tSensorClusterRef{-1, -1};
        ASSERT_EQ(BdySensor_Init(&e.BdySensor, pos, zero, name, "Vehicle_Fr1A"), 0);
        BdySensor_SelectSignals(&e.BdySensor, BdySensor_Sig_Own); // the module adds Fr0
        for (int k = 0; k < 3; k++) e.rot[k] = rotDeg ? rotDeg[k] : 0;
        e.ExtMotion = static_cast<unsigned char>(extMotion);
        e.CycleTime = cycleTime;
        e.CycleOffset = 0;
        e.InfoFile = Inf;
        e.iInFile = nPushed++;
        ASSERT_EQ(sensorAssembly_pushBack(&e), 0);
    }
    void nextRun()
    {
        SensorAssembly_Delete();
        nPushed = 0;
        Msgs29.clear();
        Reports.clear();
        InfoDelete(Inf);
        Inf = InfoNew();
    }
};

const double Roof[3] = {0, 0, 1.2}; // above the car's reference point

// ---- settings ----

TEST_F(LineSensorTest, FieldOfViewIsReadInRadiansWithItsLimits)
{
    struct Case {
        const char *fov;
        int rv;
        double h, v;      // expected [rad]
        const char *text; // last report, nullptr none
    } cases[] = {
        {"60 10", 0, 60 * D2R, 10 * D2R, nullptr},
        {"179.82 10", 0, 3.13845096744, 10 * D2R, nullptr},
        {"179.9 180", 0, 3.13845096744, 3.13845096744, nullptr},
        {"180 179.81", 0, 3.13845096744, 179.81 * D2R, nullptr},
        {"180.5 10", -1, 0, 0,
         "LineSensor 0: maximum field of view is [180 180] deg. ('180.5 10'), key "
         "'Sensor.Param.0.FoV', file ''"},
        {"60 0", -1, 0, 0,
         "LineSensor 0: field of view must have a positive non-zero value. ('60 0'), key "
         "'Sensor.Param.0.FoV', file ''"},
        {"60 nan", -1, 0, 0,
         "Value '60 nan' holds a number that is not finite, key 'Sensor.Param.0.FoV', file ''"},
        {"0 10", 0, 0, 10 * D2R, nullptr},           // the range circle alone
        {"-5 190", 0, -5 * D2R, 190 * D2R, nullptr}, // unchecked there
    };
    for (const Case &c : cases) {
        nextRun();
        tSet s;
        s.FoV = c.fov;
        writeSet(0, s);
        push("Vhcl.LS", 0, Roof);
        SCOPED_TRACE(c.fov);
        ASSERT_EQ(LineSensor_New(), c.rv);
        if (c.text) {
            ASSERT_FALSE(Reports.empty());
            EXPECT_EQ(Reports.back(), c.text);
            EXPECT_EQ(LineSensorCount, 0);
            continue;
        }
        EXPECT_TRUE(Reports.empty());
        ASSERT_EQ(LineSensorCount, 1);
        EXPECT_DOUBLE_EQ(LineSensor[0].FoV[0], c.h);
        EXPECT_DOUBLE_EQ(LineSensor[0].FoV[1], c.v);
    }
}

TEST_F(LineSensorTest, NegativeRangeIsTakenByItsAbsoluteValue)
{
    tSet s;
    s.Range = "-25";
    writeSet(0, s);
    push("Vhcl.LS", 0, Roof);
    ASSERT_EQ(LineSensor_New(), 0);
    EXPECT_EQ(LineSensor[0].Range, 25);
    ASSERT_EQ(Reports.size(), 1u);
    EXPECT_EQ(Reports[0], "LineSensor 0: range must be positive: 25 m is used, value '-25', key "
                          "'Sensor.Param.0.Range', file ''");
}

TEST_F(LineSensorTest, InstanceTakesItsMountingRateAndLookUps)
{
    writeSet(0, tSet{});
    const double rot[3] = {0, 0, 90}, pos[3] = {2, 0.5, 1.2};
    push("Vhcl.LS", 0, pos, 30, 1, rot);
    ASSERT_EQ(LineSensor_New(), 0);
    const tLineSensor *s = LineSensor_GetByIndex(0);
    ASSERT_NE(s, nullptr);
    EXPECT_STREQ(s->BdySensor.name, "Vhcl.LS");
    EXPECT_EQ(s->Range, 30);
    EXPECT_DOUBLE_EQ(s->Orientation[2], 90 * D2R);
    EXPECT_EQ(s->Rate, 33);
    EXPECT_EQ(LineSensor_FindIndexForName("Vhcl.LS"), 0);
    EXPECT_EQ(LineSensor_GetMountFrame(0), Fr1A.id);
    EXPECT_EQ(LineSensor_GetAssemblyInfoFile(0), Inf);
    EXPECT_EQ(LineSensor_GetAssemblyInfoFileIndex(0), 0);
    EXPECT_EQ(LineSensor_GetByIndex(1), nullptr);
    EXPECT_EQ(LineSensor_GetMountFrame(-1), -1);
    EXPECT_NE(DDictGetEntry("Sensor.Line.Vhcl.LS.rz_ext"), nullptr);
    EXPECT_NE(DDictGetEntry("Sensor.Line.Vhcl.LS.LLines.10.ColorCode"), nullptr);
    EXPECT_EQ(DDictGetEntry("Sensor.Line.Vhcl.LS.LLines.11.Id"), nullptr);
    EXPECT_NE(DDictGetEntry("LineDetect.pR.29.z"), nullptr);
    const tDDictEntry *sw = DDictGetEntry("LDSwitches.LineIdxL");
    ASSERT_NE(sw, nullptr);
    EXPECT_EQ(sw->DVAPlace, DDictPlace_VC);

    // Six sensors double the capacity.
    nextRun();
    writeSet(0, tSet{});
    for (int k = 0; k < 6; k++) push(("Vhcl.L" + std::to_string(k)).c_str(), 0, Roof);
    ASSERT_EQ(LineSensor_New(), 0);
    EXPECT_EQ(LineSensorCount, 6);
    EXPECT_EQ(LineSensorCountMax, 10);
}

TEST_F(LineSensorTest, WithoutRoadTheStartFails)
{
    writeSet(0, tSet{});
    push("Vhcl.LS", 0, Roof);
    Env.Road = nullptr;
    EXPECT_EQ(LineSensor_New(), -1);
    ASSERT_FALSE(Reports.empty());
    EXPECT_EQ(Reports.back(), "LineSensor: failed to create road track handle");
    EXPECT_EQ(LineSensorCount, 0);
}

TEST_F(LineSensorTest, Message29CarriesMountingAndNames)
{
    tSet s;
    s.Range = "40";
    s.FoV = "60 10";
    writeSet(0, s);
    const double rot[3] = {0, 5, 0}, pos[3] = {2, -0.5, 1.2};
    push("Vhcl.LS", 0, pos, 1, 1, rot);
    ASSERT_EQ(LineSensor_New(), 0);
    ASSERT_EQ(Msgs29.size(), 1u);
    const std::vector<unsigned char> &m = Msgs29[0];
    ASSERT_EQ(m.size(), 4u + 52 + 8);
    EXPECT_EQ(m[0], 0);
    EXPECT_EQ(m[1], 29);
    EXPECT_EQ(m[2], 0);
    EXPECT_EQ(m[3], 1);
    const float want[9] = {40, float(60 * D2R), float(10 * D2R), 2, -0.5f, 1.2f, 0, float(5 * D2R),
                           0};
    for (int k = 0; k < 9; k++) EXPECT_EQ(beFloat(m, 4 + 4 * k), want[k]) << k;
    unsigned char triple[12];
    SensorMsg_PutMountFrame(triple, Fr1A.id);
    EXPECT_EQ(std::memcmp(&m[4 + 36], triple, 12), 0);
    EXPECT_EQ(m[4 + 48], 1);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(&m[56])), "Vhcl.LS");
}

// ---- side and order ----

TEST(LineSensorOrder, OffsetAtXZeroAndSideByHand)
{
    struct Case {
        const char *what;
        std::vector<std::array<double, 3>> pts;
        double y0, xmin;
        int left;
    } cases[] = {
        // crossing: y = 1 + (x + 2) / 2, at x = 0 y = 2
        {"crossing", {{-2, 1, 0}, {2, 3, 0}}, 2, -2, 1},
        {"crossing right", {{3, -4, 0}, {-1, -2, 0}}, -2.5, -1, 0},
        {"ahead", {{10, -1, 0}, {3, -1.5, 0}, {6, -1.2, 0}}, -1.5, 3, 0},
        {"behind", {{-10, 2, 0}, {-3, 2.5, 0}}, 2.5, -10, 1},
        // ending on x = 0: the offset is that end's, and the side follows it
        {"ends on x = 0", {{0, -1.75, 0}, {5, -1.8, 0}}, -1.75, 0, 0},
        {"no points", {}, 0, 0, 1},
    };
    for (const Case &c : cases) {
        double y0 = NAN, xmin = NAN;
        const int left = lineSensor_LineOffset(reinterpret_cast<const double(*)[3]>(c.pts.data()),
                                               int(c.pts.size()), &y0, &xmin);
        EXPECT_EQ(left, c.left) << c.what;
        EXPECT_DOUBLE_EQ(y0, c.y0) << c.what;
        EXPECT_DOUBLE_EQ(xmin, c.xmin) << c.what;
    }
}

TEST(LineSensorOrder, SidesRunOutwardAndTiesByNearestStart)
{
    // Left: a line crossing x = 0 at 2 whose nearest point lies at y 1 sorts behind one wholly
    // ahead at 1.5; two lines within 1 mm at 3.5 by their smallest x.
    const double y0[] = {2.0, 1.5, 3.5, 3.5004, -1.75, -5.0, -1.7505, 0.2};
    const double xmin[] = {-2, 4, 10, 1, -30, -30, -31, 0};
    int left[] = {2, 0, 3, 1, 7};
    lineSensor_SortSide(left, 5, y0, xmin, 1);
    EXPECT_EQ(std::vector<int>(left, left + 5), (std::vector<int>{7, 1, 0, 3, 2}));
    int right[] = {5, 4, 6};
    lineSensor_SortSide(right, 3, y0, xmin, 0);
    EXPECT_EQ(std::vector<int>(right, right + 3), (std::vector<int>{6, 4, 5}));
}

// ---- end to end on Ring ----

TEST_F(LineSensorTest, CarInTheInnerRightLaneSeesTheLaneEdgesOnRing)
{
    tSet around, front;
    front.Range = "40";
    front.FoV = "60 10";
    writeSet(0, around);
    writeSet(1, front);
    push("Vhcl.Around", 0, Roof);
    const double frontPos[3] = {3.5, 0, 0.5};
    push("Vhcl.Front", 1, frontPos);
    ASSERT_EQ(LineSensor_New(), 0);
    ASSERT_TRUE(Reports.empty()) << Reports[0];
    SimCore.Time = 1.5;
    ASSERT_EQ(LineSensor_Calc(0.001), 0);

    const tLineSensor &a = LineSensor[0];
    EXPECT_EQ(a.TimeStamp, 1.5);
    ASSERT_EQ(a.nLine_Left, 2);
    ASSERT_EQ(a.nLine_Right, 3);
    // Outward: left the centre line, then the oncoming lane's edge; right the lane line, the
    // right edge, the barrier.
    const int leftDefs[] = {0, 1}, rightDefs[] = {2, 3, 4};
    auto check = [&](const tLineSensorLine &l, int def, const char *side) {
        const tLineDef &d = RingLines[def];
        SCOPED_TRACE(testing::Message() << side << " t " << d.t);
        EXPECT_EQ(l.Type, d.type);
        EXPECT_EQ(l.ColorCode, d.colour);
        EXPECT_NEAR(yAtX0(l.Pts_S, l.nPts), d.t - CarT, 0.01);
        EXPECT_NEAR(l.Width, d.barrier ? 0.3 : 0.12, 1e-6);
    };
    for (int k = 0; k < 2; k++) check(a.LLines[k], leftDefs[k], "left");
    for (int k = 0; k < 3; k++) check(a.RLines[k], rightDefs[k], "right");
    EXPECT_NEAR(yAtX0(a.LLines[0].Pts_S, a.LLines[0].nPts), 1.75, 0.01);
    EXPECT_NEAR(yAtX0(a.RLines[0].Pts_S, a.RLines[0].nPts), -1.75, 0.01);
    // The output frame is the sensor's: back to Fr0 through its pose.
    for (int k = 0; k < a.LLines[0].nPts; k++) {
        double q[3];
        for (int i = 0; i < 3; i++) {
            q[i] = a.SensPos_0[i];
            for (int j = 0; j < 3; j++) q[i] += a.SensTr2Fr0[i][j] * a.LLines[0].Pts_S[k][j];
            EXPECT_NEAR(q[i], a.LLines[0].Pts_0[k][i], 1e-9);
        }
    }
    // Without aperture the lines come as the shared evaluator keeps them: within the largest
    // reach (the front sensor's 40 m + 3.5 m) and a metre about the car, and a point beyond.
    for (int k = 1; k + 1 < a.RLines[2].nPts; k++)
        EXPECT_LE(std::hypot(a.RLines[2].Pts_S[k][0], a.RLines[2].Pts_S[k][1]), 43.5 + 1 + 1e-6);

    // The front sensor sees the same nearest lines, cut to its 60 deg ahead of it.
    const tLineSensor &f = LineSensor[1];
    ASSERT_GE(f.nLine_Left, 1);
    ASSERT_GE(f.nLine_Right, 1);
    EXPECT_EQ(f.LLines[0].Id, a.LLines[0].Id);
    EXPECT_EQ(f.RLines[0].Id, a.RLines[0].Id);
    for (const tLineSensorLine *side : {f.LLines, f.RLines})
        for (int m = 0; m < (side == f.LLines ? f.nLine_Left : f.nLine_Right); m++)
            for (int k = 0; k < side[m].nPts; k++) {
                const double *q = side[m].Pts_S[k];
                EXPECT_GT(q[0], 0);
                EXPECT_LE(std::fabs(std::atan2(q[1], q[0])), 30 * D2R + 1e-6);
                EXPECT_LE(std::hypot(q[0], q[1]), 40 + 1e-6);
            }
}

TEST_F(LineSensorTest, MountFrameOutputIsRelativeToTheReferencePoint)
{
    tSet s;
    s.PosInFrB = "1";
    s.RefPoint = "1 0 0";
    writeSet(0, s);
    InfoSetStr(Inf, "RefPointInputSystem", "0.5 0 0"); // the reference point at x 0.5 of Fr1A
    push("Vhcl.LS", 0, Roof);
    ASSERT_EQ(LineSensor_New(), 0);
    ASSERT_EQ(LineSensor_Calc(0.001), 0);
    const tLineSensor &a = LineSensor[0];
    ASSERT_GE(a.nLine_Left, 1);
    // Mount-frame axes with the origin at x 0.5: the line at x = -0.5 lies where the sensor's
    // x = 0 does, the heights measured from the frame (on the road) instead of the sensor.
    const tLineSensorLine &l = a.LLines[0];
    for (int k = 0; k < l.nPts; k++) {
        double d[3];
        for (int i = 0; i < 3; i++) d[i] = l.Pts_0[k][i] - Fr1A.t_0[i];
        for (int i = 0; i < 3; i++) {
            double want = (i == 0 ? -0.5 : 0);
            for (int j = 0; j < 3; j++) want += Fr1A.Tr2Fr0[j][i] * d[j];
            EXPECT_NEAR(l.Pts_S[k][i], want, 1e-9);
        }
    }
}

TEST_F(LineSensorTest, MonitorIndexesStayWithinTheLinesSeen)
{
    writeSet(0, tSet{});
    push("Vhcl.LS", 0, Roof, 1000); // triggers at the first call only
    tInfo *tr = InfoNew();
    InfoSetStr(tr, "Sensor.Line.MinDistBtwLP", "0.5"); // lines of more than 30 points
    SimCore.TestRunInf = tr;
    const int rv = LineSensor_New();
    SimCore.TestRunInf = nullptr;
    InfoDelete(tr);
    ASSERT_EQ(rv, 0);
    ASSERT_EQ(LineSensor_Calc(0.001), 0);
    const tLineSensor &a = LineSensor[0];
    ASSERT_EQ(a.nLine_Left, 2);
    ASSERT_EQ(a.nLine_Right, 3);
    ASSERT_GT(a.LLines[1].nPts, 100); // 0.5 m apart over the range circle
    tLineSensorMonitor &m = LineSensorMonitor;

    struct Case {
        int sensor, idxL, idxR;
        int wantL, wantR; // final indices
        bool none;        // both counts 0
    } cases[] = {
        {0, 120, 120, 1, 2, false}, // taken as 99, stepped down to the last line seen
        {0, 1, 0, 1, 0, false},
        {0, -1, -7, 0, 0, false}, // a negative switch asks for the nearest line
        {-1, 1, 1, 1, 1, true},
        {1, 0, 0, 0, 0, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.sensor << " " << c.idxL << " " << c.idxR);
        m.TrackSensor = c.sensor, m.TrackIdxL = c.idxL, m.TrackIdxR = c.idxR;
        ASSERT_EQ(LineSensor_Calc(0.001), 0);
        if (c.none) {
            EXPECT_EQ(m.TrackNPtsL, 0);
            EXPECT_EQ(m.TrackNPtsR, 0);
            continue;
        }
        EXPECT_EQ(m.TrackIdxL, c.wantL);
        EXPECT_EQ(m.TrackIdxR, c.wantR);
        const tLineSensorLine &l = a.LLines[c.wantL], &r = a.RLines[c.wantR];
        EXPECT_EQ(m.TrackNPtsL, l.nPts);
        EXPECT_EQ(m.TrackNPtsR, r.nPts);
        for (int k = 0; k < std::min(l.nPts, 30); k++)
            for (int i = 0; i < 3; i++) EXPECT_EQ(m.TrackPtsL[k][i], l.Pts_0[k][i]);
        EXPECT_EQ(m.TrackPtsR[0][2], r.Pts_0[0][2]);
    }
    // A line behind the count holds an earlier cycle's points: it is not shown.
    LineSensor[0].nLine_Left = 1;
    m.TrackSensor = 0, m.TrackIdxL = 1;
    ASSERT_EQ(LineSensor_Calc(0.001), 0);
    EXPECT_EQ(m.TrackIdxL, 0);
    EXPECT_EQ(m.TrackNPtsL, a.LLines[0].nPts);
}

TEST_F(LineSensorTest, CyclesAllocateNothing)
{
    tSet front;
    front.Range = "40";
    front.FoV = "60 10";
    writeSet(0, tSet{});
    writeSet(1, front);
    push("Vhcl.Around", 0, Roof);
    const double frontPos[3] = {3.5, 0, 0.5};
    push("Vhcl.Front", 1, frontPos);
    ASSERT_EQ(LineSensor_New(), 0);
    if (!testAllocCountingWorks()) GTEST_SKIP() << "operator new is not counted here";
    for (double s = 40; s < 100; s += 0.5) {
        placeCar(s);
        TestAllocs = 0;
        TestCountAllocs = true;
        const int rc = LineSensor_Calc(0.001);
        TestCountAllocs = false;
        ASSERT_EQ(rc, 0);
        EXPECT_EQ(TestAllocs, 0) << s;
        EXPECT_EQ(LineSensor[0].nLine_Left, 2) << s;
    }
}

TEST_F(LineSensorTest, FieldOfViewCutsTheLinesWhereItMeetsTheRoad)
{
    // A sensor 0.5 m above the road, pitched with it, 60 by 10 deg, 40 m: the lower edge meets
    // the road dn = h / tan(V/2) away, the vertical fan at full range D = R (1 - f (1 - cos V/2))
    // with f = h / (R sin V/2). Each straight line y = c enters and leaves the polygon of the
    // near corners at +-30 deg and the far points at 30, 15, 0, -15, -30 deg.
    tSet front;
    front.Range = "40";
    front.FoV = "60 10";
    writeSet(0, front);
    const double h = 0.5, R = 40, H = 60 * D2R, V = 10 * D2R;
    const double pos[3] = {3.5, 0, h};
    push("Vhcl.Front", 0, pos);
    placeCar(60, true);
    ASSERT_EQ(LineSensor_New(), 0);
    ASSERT_EQ(LineSensor_Calc(0.001), 0);

    const double dn = h / std::tan(V / 2), f = h / (R * std::sin(V / 2));
    const double D = R * (1 - f * (1 - std::cos(V / 2)));
    std::vector<std::array<double, 2>> poly = {{dn * std::cos(H / 2), -dn * std::sin(H / 2)},
                                               {dn * std::cos(H / 2), dn * std::sin(H / 2)}};
    for (int k = 0; k < 5; k++) {
        const double a = H / 2 - k * H / 4;
        poly.push_back({D * std::cos(a), D * std::sin(a)});
    }
    // Smallest and largest x where y = c meets the polygon's edges.
    auto cut = [&](double c, double &x0, double &x1) {
        x0 = 1e9, x1 = -1e9;
        for (size_t i = 0; i < poly.size(); i++) {
            const auto &p = poly[i], &q = poly[(i + 1) % poly.size()];
            if ((p[1] - c) * (q[1] - c) > 0 || p[1] == q[1]) continue;
            const double x = p[0] + (c - p[1]) * (q[0] - p[0]) / (q[1] - p[1]);
            x0 = std::min(x0, x), x1 = std::max(x1, x);
        }
    };
    const tLineSensor &s = LineSensor[0];
    ASSERT_EQ(s.nLine_Left, 2);
    ASSERT_EQ(s.nLine_Right, 3);
    const int defs[] = {0, 1, 2, 3, 4};
    for (int m = 0; m < 5; m++) {
        const tLineSensorLine &l = m < 2 ? s.LLines[m] : s.RLines[m - 2];
        const double c = RingLines[defs[m]].t - CarT;
        SCOPED_TRACE(testing::Message() << "line at " << c);
        double x0, x1;
        cut(c, x0, x1);
        ASSERT_GE(l.nPts, 2);
        EXPECT_NEAR(l.Pts_S[0][0], x0, 0.02);
        EXPECT_NEAR(l.Pts_S[l.nPts - 1][0], x1, 0.02);
        for (int k = 0; k < l.nPts; k++) {
            EXPECT_NEAR(l.Pts_S[k][1], c, 0.01);
            EXPECT_NEAR(l.Pts_S[k][2], -h, 0.02);
        }
    }
}

TEST_F(LineSensorTest, NothingIsSeenWhereTheFieldOfViewMissesTheRoad)
{
    struct Case {
        const char *what, *fov;
        double pos[3], rotDeg[3];
    } cases[] = {
        {"looking up", "60 10", {0, 0, 1.2}, {0, -20, 0}},
        // Both edges end above the road at 40 m although the middle reaches it.
        {"edges above", "179.9 0.1", {0, 0, 1.2}, {0, 5, 0}},
        {"below the road", "0 0", {0, 0, -1}, {0, 0, 0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        nextRun();
        tSet s;
        s.Range = "40";
        s.FoV = c.fov;
        writeSet(0, s);
        push("Vhcl.LS", 0, c.pos, 1, 0, c.rotDeg);
        ASSERT_EQ(LineSensor_New(), 0);
        SimCore.Time = 2;
        ASSERT_EQ(LineSensor_Calc(0.001), 0);
        EXPECT_EQ(LineSensor[0].nLine_Left, 0);
        EXPECT_EQ(LineSensor[0].nLine_Right, 0);
        EXPECT_EQ(LineSensor[0].TimeStamp, 2);
        EXPECT_EQ(LineSensor[0].LLines[0].Id, -1);
    }
}

TEST_F(LineSensorTest, ExternalMotionMovesAndTurnsTheSensor)
{
    writeSet(0, tSet{});
    push("Vhcl.LS", 0, Roof, 1, 1);
    ASSERT_EQ(LineSensor_New(), 0);
    tLineSensor &s = LineSensor[0];
    s.rz_ext = 90 * D2R; // looking to the car's left
    s.tx_ext = 1, s.ty_ext = 0.5;
    ASSERT_EQ(LineSensor_Calc(0.001), 0);
    for (int i = 0; i < 3; i++) {
        double want =
            Fr1A.t_0[i] + Fr1A.Tr2Fr0[i][2] * 1.2 + Fr1A.Tr2Fr0[i][0] * 1 + Fr1A.Tr2Fr0[i][1] * 0.5;
        EXPECT_NEAR(s.SensPos_0[i], want, 1e-12);
        // sensor x along the car's y, sensor y against the car's x
        EXPECT_NEAR(s.SensTr2Fr0[i][0], Fr1A.Tr2Fr0[i][1],
                    1e-7); // 90 deg by the factor 0.017453292
        EXPECT_NEAR(s.SensTr2Fr0[i][1], -Fr1A.Tr2Fr0[i][0], 1e-7);
    }
    // The lines run along the sensor's y now: none crosses its x = 0. On the left list the
    // lines ahead of it (the car's left), nearest first by the y of their nearest points.
    ASSERT_EQ(s.nLine_Left + s.nLine_Right, 5);
    for (int m = 0; m < s.nLine_Left; m++)
        for (int k = 0; k < s.LLines[m].nPts; k++) EXPECT_GT(s.LLines[m].Pts_S[k][0], 0);
    EXPECT_NEAR(s.LLines[0].Pts_S[0][0], 0 - CarT - 0.5, 0.01);
    EXPECT_NE(DDictGetEntry("Sensor.Line.Vhcl.LS.tx_ext"), nullptr);
}

TEST_F(LineSensorTest, ANewRunStartsFromCleanRecords)
{
    writeSet(0, tSet{});
    push("Vhcl.LS", 0, Roof);
    ASSERT_EQ(LineSensor_New(), 0);
    ASSERT_EQ(LineSensor_Calc(0.001), 0);
    ASSERT_EQ(LineSensor[0].nLine_Left, 2);
    const tDDictEntry *n = DDictGetEntry("Sensor.Line.Vhcl.LS.nLine_Left");
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(n->GetFunc(n->Var), 2);
    ASSERT_EQ(LineSensor_Delete(), 0);
    EXPECT_EQ(LineSensorCount, 0);
    EXPECT_EQ(n->GetFunc(n->Var), 0); // on the dummy now
    EXPECT_EQ(LineSensor[0].nLine_Left, 0);
    EXPECT_EQ(LineSensor_Calc(0.001), 0);

    // A run without line sensors: nothing made, nothing sent.
    nextRun();
    EXPECT_EQ(LineSensor_New(), 0);
    EXPECT_EQ(LineSensorCount, 0);
    EXPECT_TRUE(Msgs29.empty());
    EXPECT_EQ(LineSensor_Calc(0.001), 0);

    // A start that fails after reading its sensor (no road): the next start, without line
    // sensors, still clears what it read.
    nextRun();
    writeSet(0, tSet{});
    push("Vhcl.LS", 0, Roof);
    tRoadInst *road = Env.Road;
    Env.Road = nullptr;
    EXPECT_EQ(LineSensor_New(), -1);
    Env.Road = road;
    EXPECT_GT(LineSensor[0].Range, 0);
    nextRun();
    EXPECT_EQ(LineSensor_New(), 0);
    EXPECT_EQ(LineSensor[0].Range, 0);
    EXPECT_EQ(LineSensor[0].Rate, 0);

    // A value written between runs to a quantity left on the dummy is gone after a new start-up
    // (the start-up clears the dummy only once quantities have pointed at it).
    n->SetFunc(7, n->Var);
    EXPECT_EQ(n->GetFunc(n->Var), 7);
    ASSERT_EQ(LineSensor_Cleanup(), 0);
    ASSERT_EQ(LineSensor_Init(), 0);
    EXPECT_EQ(n->GetFunc(n->Var), 0);
}

} // namespace
