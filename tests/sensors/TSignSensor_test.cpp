// Traffic-sign sensors on a straight road with signs on poles: the range, sensor-plane and
// facing rules at their limits, nearest first with positions in sensor axes computed by hand,
// the type selection with its blocks, the settings errors, configuration message 28 byte by
// byte, a road without signs, and a cycle that allocates nothing.
#include "core/dict/DataDict.h"
#include "core/rt/Log.h"
#include "core/rt/SimCore.h"
#include "vehicle/records/DriverRecords.h"
#include "infofile/Info.h"
#include "road/objects/RoadSensorObject.h"
#include "road/objects/RoadSensorObjectTrfSign.h"
#include "sensors/BdyFrame.h"
#include "sensors/SensorAssembly.h"
#include "sensors/TSignSensor.h"
#include "tests/common/AllocCount_TestUtil.h"
#include "tests/common/TestRoad_TestUtil.h"
#include "vehicle/Vehicle.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr double D2R = 0.017453292;

std::vector<std::string> Reports; // warnings and errors
struct tMsg {
    int Id;
    std::vector<unsigned char> Data;
};
std::vector<tMsg> Msgs;

int hook(int, const char *text, int kind)
{
    if (kind != LogKind_Info) Reports.push_back(text ? text : "");
    return 1;
}

int capture(int id, const void *data, int len)
{
    const auto *p = static_cast<const unsigned char *>(data);
    Msgs.push_back({id, std::vector<unsigned char>(p, p + len)});
    return 0;
}

double quant(const std::string &name)
{
    const tDDictEntry *e = DDictGetEntry(name.c_str());
    return e ? e->GetFunc(e->Var) : NAN;
}

// A sign as the road places it.
struct tPlaced {
    int Id;
    double Pos[3];
    double Dir[3];
};

class TSignSensorTest : public ::testing::Test {
  protected:
    tBdyFrame Fr1A{};
    tInfo *Inf = nullptr;
    std::unique_ptr<tTestRoad> Road;
    int Link = -1, Line = -1;
    tVehicleAnim Anim0{};
    int State0 = 0;
    double Time0 = 0;

    void SetUp() override
    {
        Reports.clear();
        Msgs.clear();
        LogOutputHook = hook;
        Anim0 = Vehicle_Anim;
        Vehicle_Anim.SimCore_Anim_PublishMsg = capture;
        State0 = SimCore.State;
        Time0 = SimCore.Time;
        SimCore.DeltaT = 0.001;
        DDictInit();
        BdyFrame_Init();
        ASSERT_EQ(BdyFrame_Register("Vehicle_Fr1A", &Fr1A), &Fr1A);
        for (int i = 0; i < 3; i++) Fr1A.Tr2Fr0[i][i] = 1;
        Inf = InfoNew();
        ASSERT_EQ(SensorAssembly_Init(), 0);
        ASSERT_EQ(TSignSensor_Init(), 0);
        Road = std::make_unique<tTestRoad>();
        Link = Road->straight(0, 0, 0, 0, 500, {3.5}, {3.5});
        ASSERT_GE(Link, 0);
        Line = RoadGetLinkRefLineObjId(Road->road, Link);
    }
    void TearDown() override
    {
        TSignSensor_Cleanup();
        SensorAssembly_Cleanup();
        BdyFrame_CleanUp();
        InfoDelete(Inf);
        DDictUninit();
        Env.Road = nullptr;
        Road.reset();
        SimCore.State = State0;
        SimCore.Time = Time0;
        Vehicle_Anim = Anim0;
        LogOutputHook = nullptr;
    }

    // A sign on a pole at (s, t) of the link, 2 m up; orientation 1 turns it to face the
    // traffic along the link (checked where it matters).
    int sign(double s, double t, const char *name, int twoSided = 0, int orientation = 1,
             float value = 0)
    {
        tRoadSensorObj m{};
        m.Mount = tRoadSOMount{s, t, 0, 3, 0, 0, 0, 0, ROAD_LATREF_REFLINE, ROAD_MOUNT_POLE1};
        const int mount = RoadAddSensorObject(Road->road, Line, ROAD_OT_MOUNT, &m);
        tRoadSensorObj r{};
        r.TrfSign.name = const_cast<char *>(name);
        r.TrfSign.params = const_cast<char *>("p1");
        r.TrfSign.width = 0.6f;
        r.TrfSign.height = 0.7f;
        r.TrfSign.flag = twoSided;
        r.TrfSign.orientation = orientation;
        r.TrfSign.latRef = ROAD_LATREF_REFLINE;
        r.TrfSign.heightOnMount = 2;
        r.TrfSign.partWidth = r.TrfSign.partHeight = 0.6;
        r.TrfSign.value = value;
        return mount >= 0 ? RoadAddSensorObject(Road->road, mount, ROAD_OT_TRFSIGN, &r) : -1;
    }
    void finish()
    {
        ASSERT_EQ(Road->finish(), 0);
        Env.Road = Road->road;
    }
    tPlaced placed(int id)
    {
        tRoadTrfSign r{};
        EXPECT_EQ(RoadGetTrfSign(Road->road, id, &r), 0);
        tPlaced p{id, {}, {}};
        for (int k = 0; k < 3; k++) p.Pos[k] = r.xyz[k], p.Dir[k] = r.dir[k];
        return p;
    }

    // The parameter set 0 and one active entry of it, sensor at pos turned by rotDeg.
    void entry(const std::vector<std::pair<std::string, std::string>> &keys, const double pos[3],
               const double rotDeg[3] = nullptr, int extMotion = 0, const char *name = "Vhcl.TS")
    {
        InfoSetStr(Inf, "Sensor.Param.0.Type", "TSign");
        for (const auto &[k, v] : keys) {
            const std::string key = "Sensor.Param.0." + k;
            if (k == "SignSelection") {
                std::vector<std::string> lines;
                size_t a = 0;
                for (size_t b; (b = v.find('\n', a)) != std::string::npos; a = b + 1)
                    lines.push_back(v.substr(a, b - a));
                lines.push_back(v.substr(a));
                std::vector<const char *> txt;
                for (const std::string &l : lines) txt.push_back(l.c_str());
                txt.push_back(nullptr);
                InfoSetTxt(Inf, key.c_str(), txt.data());
            } else {
                InfoSetStr(Inf, key.c_str(), v.c_str());
            }
        }
        static const double zero[3] = {0, 0, 0};
        tSensorAssemblyEntry e{};
        e.Active = 1;
        e.Type = SensorType_TSign;
        e.RefParam = 0;
        e.RefCluster = {-1, -1};
        ASSERT_EQ(BdySensor_Init(&e.BdySensor, pos, zero, name, "Vehicle_Fr1A"), 0);
        BdySensor_SelectSignals(&e.BdySensor, BdySensor_Sig_Fr0); // as the assembly selects
        for (int k = 0; k < 3; k++) e.rot[k] = rotDeg ? rotDeg[k] : 0;
        e.ExtMotion = static_cast<unsigned char>(extMotion);
        e.CycleTime = 1;
        e.CycleOffset = 0;
        e.InfoFile = Inf;
        e.iInFile = 0;
        ASSERT_EQ(sensorAssembly_pushBack(&e), 0);
    }
    // One simulated cycle.
    void cycle()
    {
        SimCore.State = SCState_Simulate;
        EXPECT_EQ(TSignSensor_Calc(0.001), 0);
    }
    std::vector<int> reported(int i = 0) const
    {
        std::vector<int> v;
        for (int k = 0; k < TSignSensor[i].nSign; k++) v.push_back(TSignSensor[i].Signs[k].ObjId);
        return v;
    }
};

// The range is a closed limit: a sign at exactly Range is seen, one a micrometre beyond is not.
TEST_F(TSignSensorTest, ASignExactlyAtRangeIsReported)
{
    const int id = sign(60, -3, "274");
    finish();
    const tPlaced s = placed(id);
    const double pos[3] = {0, 0, s.Pos[2]};
    const double dx = s.Pos[0], dy = s.Pos[1];
    // the road's squared distance and the one the range must cover
    const double d2 = dx * dx + dy * dy;
    double range = std::sqrt(d2);
    while (range * range < d2) range = std::nextafter(range, 1e9);
    for (const double r : {range, range - 1e-6}) {
        SensorAssembly_Delete();
        char text[64];
        std::snprintf(text, sizeof text, "%.17g", r);
        entry({{"Range", text}, {"FoV", "40 20"}, {"SignSelection", "All"}}, pos);
        ASSERT_EQ(TSignSensor_New(), 0);
        cycle();
        EXPECT_EQ(reported(), r == range ? std::vector<int>{id} : std::vector<int>{}) << r;
    }
    EXPECT_TRUE(Reports.empty()) << Reports[0];
}

// A sign must lie at least a millimetre ahead of the sensor's plane: a two-sided sign (which no
// facing rule drops) 0.5 mm ahead on the sensor's axis is dropped, 2 mm ahead it is seen.
TEST_F(TSignSensorTest, ASignJustAheadOfTheSensorPlaneIsDropped)
{
    const int id = sign(60, 0, "274", 1);
    finish();
    const tPlaced s = placed(id);
    for (const double ahead : {0.0005, 0.002}) {
        SensorAssembly_Delete();
        const double pos[3] = {s.Pos[0] - ahead, s.Pos[1], s.Pos[2]};
        entry({{"Range", "100"}, {"FoV", "40 20"}, {"SignSelection", "All"}}, pos);
        ASSERT_EQ(TSignSensor_New(), 0);
        cycle();
        EXPECT_EQ(reported().size(), ahead < 0.001 ? 0u : 1u) << ahead;
    }
}

// Seen from behind, a one-sided sign is dropped and a two-sided one reported as not facing
// the sensor; both are seen from the front. The sign faces against the direction it is read in.
TEST_F(TSignSensorTest, OneSidedSignsFromBehindAreDropped)
{
    const int one = sign(60, -3, "274", 0), two = sign(62, -3, "205", 1);
    finish();
    const tPlaced s = placed(one);
    const double pos0[3] = {0, 0, s.Pos[2]};
    entry({{"Range", "100"}, {"FoV", "40 20"}, {"SignSelection", "All"}}, pos0);
    ASSERT_EQ(TSignSensor_New(), 0);
    cycle();
    ASSERT_LT(s.Dir[0], 0) << "the sign faces the traffic along the link";
    ASSERT_EQ(reported(), (std::vector<int>{one, two}));
    EXPECT_EQ(TSignSensor[0].Signs[0].FrontVisible, 1);
    EXPECT_EQ(TSignSensor[0].Signs[1].FrontVisible, 1);
    EXPECT_EQ(TSignSensor[0].Signs[0].TwoSided, 0);
    EXPECT_EQ(TSignSensor[0].Signs[1].TwoSided, 1);

    // the same sensor 100 m on, looking back
    Fr1A.t_0[0] = 120;
    Fr1A.Tr2Fr0[0][0] = Fr1A.Tr2Fr0[1][1] = -1;
    cycle();
    ASSERT_EQ(reported(), std::vector<int>{two});
    EXPECT_EQ(TSignSensor[0].Signs[0].FrontVisible, 0);
}

// Nearest first, each with its distance, its position in sensor axes, its plates and value;
// a sensor turned by 10 degrees and moved with its frame gives ds = R^T (sign - sensor).
TEST_F(TSignSensorTest, SignsNearestFirstInSensorAxes)
{
    const int far = sign(80, -4, "274", 0, 1, 50), near = sign(40, -4, "205", 0, 1, 0);
    finish();
    const double pos[3] = {1.5, 0.5, 1.0}, rot[3] = {0, 0, 10};
    entry({{"Range", "150"}, {"FoV", "60 40"}, {"SignSelection", "All"}}, pos, rot);
    Fr1A.t_0[0] = 5;
    ASSERT_EQ(TSignSensor_New(), 0);
    cycle();
    ASSERT_EQ(reported(), (std::vector<int>{near, far}));
    const double a = 10 * D2R, p[3] = {6.5, 0.5, 1.0};
    for (int k = 0; k < 2; k++) {
        const tPlaced s = placed(k == 0 ? near : far);
        const tTSignSensorSign &o = TSignSensor[0].Signs[k];
        const double e[3] = {s.Pos[0] - p[0], s.Pos[1] - p[1], s.Pos[2] - p[2]};
        EXPECT_NEAR(o.ds[0], std::cos(a) * e[0] + std::sin(a) * e[1], 1e-9);
        EXPECT_NEAR(o.ds[1], -std::sin(a) * e[0] + std::cos(a) * e[1], 1e-9);
        EXPECT_NEAR(o.ds[2], e[2], 1e-9);
        EXPECT_NEAR(o.Distance, std::sqrt(e[0] * e[0] + e[1] * e[1] + e[2] * e[2]), 1e-9);
        EXPECT_NEAR(o.Height, 2, 1e-9);
    }
    const tTSignSensorSign &f = TSignSensor[0].Signs[1];
    EXPECT_STREQ(f.Main.Name, "274");
    EXPECT_STREQ(f.Main.Param, "p1");
    EXPECT_FLOAT_EQ(f.Main.val0, 0.6f);
    EXPECT_FLOAT_EQ(f.Main.val1, 0.7f);
    EXPECT_EQ(f.Suppl1.TypeId, -1);
    EXPECT_DOUBLE_EQ(f.Value, 50);
    EXPECT_EQ(quant("Sensor.TSign.Vhcl.TS.nSign"), 2);
    EXPECT_EQ(quant("Sensor.TSign.Vhcl.TS.1.ObjId"), far);
    EXPECT_NEAR(quant("Sensor.TSign.Vhcl.TS.0.ds"), TSignSensor[0].Signs[0].Distance, 1e-6);
    EXPECT_NEAR(quant("Sensor.TSign.Vhcl.TS.0.ds.y"), TSignSensor[0].Signs[0].ds[1], 1e-6);
}

// With PosInFrB the position is given in frame axes from the reference point.
TEST_F(TSignSensorTest, PosInFrBGivesFrameAxesFromTheReferencePoint)
{
    const int id = sign(40, -4, "205");
    finish();
    const double pos[3] = {1.5, 0.5, 1.0}, rot[3] = {0, 0, 10};
    entry({{"Range", "150"},
           {"FoV", "60 40"},
           {"SignSelection", "All"},
           {"PosInFrB", "1"},
           {"RefPoint", "3.5 0.5 0"}},
          pos, rot);
    InfoSetStr(Inf, "RefPointInputSystem", "1 0 0");
    ASSERT_EQ(TSignSensor_New(), 0);
    cycle();
    ASSERT_EQ(reported(), std::vector<int>{id});
    const tPlaced s = placed(id);
    // sign - sensor in frame axes, plus sensor - (RefPoint - input system origin)
    EXPECT_NEAR(TSignSensor[0].Signs[0].ds[0], (s.Pos[0] - 1.5) + (1.5 - 2.5), 1e-9);
    EXPECT_NEAR(TSignSensor[0].Signs[0].ds[1], (s.Pos[1] - 0.5) + (0.5 - 0.5), 1e-9);
    EXPECT_NEAR(TSignSensor[0].Signs[0].ds[2], (s.Pos[2] - 1.0) + 1.0, 1e-9);
}

// Twelve signs of one selected type: its block holds the nearest four; a sign of a type not
// selected is not reported at all.
TEST_F(TSignSensorTest, TwelveSignsOfASelectedTypeReportTheNearestFour)
{
    std::vector<int> ids;
    for (int k = 0; k < 12; k++) ids.push_back(sign(100 - 5 * k, -3, "274"));
    const int other = sign(20, -3, "205");
    const int s306 = sign(25, -3, "306");
    finish();
    const tPlaced s = placed(ids[0]);
    const double pos[3] = {0, 0, s.Pos[2]};
    entry({{"Range", "150"}, {"FoV", "40 20"}, {"SignSelection", "# speed\n\n274\n999\n306\n274"}},
          pos);
    ASSERT_EQ(TSignSensor_New(), 0);
    cycle();
    const char *name = nullptr;
    int typeId = -1, n = -1;
    const tTSignSensorSign *b = TSignSensor_GetSelection(0, 0, &name, &typeId, &n);
    ASSERT_NE(b, nullptr);
    EXPECT_STREQ(name, "274");
    EXPECT_EQ(typeId, RoadGetTrfSignTypeId(Road->road, "274"));
    ASSERT_EQ(n, 4);
    for (int k = 0; k < 4; k++) EXPECT_EQ(b[k].ObjId, ids[11 - k]) << k; // s 45, 50, 55, 60
    ASSERT_NE(TSignSensor_GetSelection(0, 1, &name, nullptr, &n), nullptr);
    EXPECT_STREQ(name, "306");
    EXPECT_EQ(n, 1);
    EXPECT_EQ(TSignSensor_GetSelection(0, 2, nullptr, nullptr, nullptr), nullptr);
    EXPECT_EQ(TSignSensor[0].nSign, 13);
    for (int id : reported()) EXPECT_NE(id, other);
    EXPECT_EQ(reported()[0], s306);
    EXPECT_EQ(quant("Sensor.TSign.Vhcl.TS.274.nSign"), 4);
    EXPECT_EQ(quant("Sensor.TSign.Vhcl.TS.274.3.ObjId"), ids[8]);
    EXPECT_EQ(quant("Sensor.TSign.Vhcl.TS.306.0.ObjId"), s306);
    EXPECT_TRUE(std::isnan(quant("Sensor.TSign.Vhcl.TS.0.ObjId")));
    // the type the road does not know is named with its line and key
    EXPECT_EQ(Reports, std::vector<std::string>{
                           "TSignSensor 0: the road has no sign type '999' (line 4 of the "
                           "selection): the line is skipped, key 'Sensor.Param.0.SignSelection', "
                           "file ''"});
    Reports.clear();
}

// An eleventh type after ten gives the warning and is not taken; a selection the road knows
// none of leaves the sensor inactive, its list cleared every cycle.
TEST_F(TSignSensorTest, SelectionLimitsAndInactiveSensors)
{
    std::string sel;
    for (int k = 0; k < 11; k++) {
        const std::string name = "T" + std::to_string(k);
        ASSERT_GE(sign(30 + k, -3, name.c_str()), 0); // the road keeps its own copy
        sel += name + "\n";
    }
    finish();
    const double pos[3] = {0, 0, 2};
    entry({{"Range", "100"}, {"FoV", "40 20"}, {"SignSelection", sel}}, pos);
    ASSERT_EQ(TSignSensor_New(), 0);
    ASSERT_EQ(Reports.size(), 1u);
    EXPECT_EQ(Reports[0], "TSignSensor 0: maximum number for sign selection=10 exceeded");
    EXPECT_NE(TSignSensor_GetSelection(0, 9, nullptr, nullptr, nullptr), nullptr);
    EXPECT_EQ(TSignSensor_GetSelection(0, 10, nullptr, nullptr, nullptr), nullptr);

    SensorAssembly_Delete();
    entry({{"Range", "100"}, {"FoV", "40 20"}, {"SignSelection", "999"}}, pos);
    Reports.clear();
    ASSERT_EQ(TSignSensor_New(), 0);
    ASSERT_EQ(Reports.size(), 1u);
    EXPECT_NE(Reports[0].find("no sign type '999'"), std::string::npos) << Reports[0];
    Reports.clear();
    TSignSensor[0].nSign = 3;
    cycle();
    EXPECT_EQ(TSignSensor[0].nSign, 0);
    EXPECT_EQ(TSignSensor[0].TimeStamp, 0);
}

// Each line of the selection as the parameter file's tables take a line: a comment ends it, a
// "#<...>" marker within it is dropped, and words behind its one field are warned by key and
// file. The comment used to be part of the name, which the road knew not ("All # ..." selected
// nothing), and a marker line was skipped as a comment.
TEST_F(TSignSensorTest, SelectionLinesTakeTheCommentRuleAndWarnWordsBehindTheName)
{
    const int s274 = sign(30, -3, "274"), s306 = sign(35, -3, "306"), s205 = sign(40, -3, "205");
    finish();
    const std::string at = ", key 'Sensor.Param.0.SignSelection', file ''";
    const struct {
        const char *Text;
        std::vector<int> Seen; // nearest first
        std::vector<std::string> Warnings;
    } rows[] = {
        {"All # every type the road has", {s274, s306, s205}, {}},
        {"274 # the limits\n306", {s274, s306}, {}},
        {"#<type>274", {s274}, {}},
        {"274 306 # two on one line", {s274},
         {"Words '306' behind the last field are ignored" + at}},
    };
    const double pos[3] = {0, 0, 2};
    for (const auto &r : rows) {
        TSignSensor_Delete();
        SensorAssembly_Delete();
        Reports.clear();
        entry({{"Range", "100"}, {"FoV", "40 20"}, {"SignSelection", r.Text}}, pos);
        ASSERT_EQ(TSignSensor_New(), 0) << r.Text;
        cycle();
        EXPECT_EQ(reported(), r.Seen) << r.Text;
        EXPECT_EQ(Reports, r.Warnings) << r.Text;
    }
    Reports.clear();
}

struct tBadCase {
    const char *Range, *FoV;
    const char *Message;
};

// Settings errors end the start with the message; the quantities stay on valid storage.
TEST_F(TSignSensorTest, BadSettingsFailTheStart)
{
    finish();
    const tBadCase cases[] = {
        {"0", "40 20",
         "TSignSensor 0: sensor range must have a positive non-zero value ('0'), key "
         "'Sensor.Param.0.Range', file ''"},
        {"-50", "40 20",
         "TSignSensor 0: sensor range must have a positive non-zero value ('-50'), key "
         "'Sensor.Param.0.Range', file ''"},
        {"nan", "40 20",
         "TSignSensor 0: sensor range must have a positive non-zero value ('nan'), key "
         "'Sensor.Param.0.Range', file ''"},
        {"50", "100 20",
         "TSignSensor 0: maximum field of view is [90 90] deg. ('100 20'), key "
         "'Sensor.Param.0.FoV', file ''"},
        {"50", "40 0",
         "TSignSensor 0: field of view must have a positive non-zero value. ('40 0'), key "
         "'Sensor.Param.0.FoV', file ''"},
    };
    const double pos[3] = {0, 0, 1};
    for (const tBadCase &c : cases) {
        SensorAssembly_Delete();
        Reports.clear();
        entry({{"Range", c.Range}, {"FoV", c.FoV}, {"SignSelection", "All"}}, pos);
        EXPECT_EQ(TSignSensor_New(), -1) << c.Message;
        EXPECT_EQ(TSignSensorCount, 0);
        ASSERT_FALSE(Reports.empty()) << c.Message;
        EXPECT_EQ(Reports.back(), c.Message);
    }
    EXPECT_TRUE(Msgs.empty());
}

// Without a road the signs cannot be read: the start fails.
TEST_F(TSignSensorTest, NoSignsReadFailsTheStart)
{
    const double pos[3] = {0, 0, 1};
    entry({{"Range", "50"}, {"FoV", "40 20"}, {"SignSelection", "All"}}, pos);
    EXPECT_EQ(TSignSensor_New(), -1);
    ASSERT_EQ(Reports.size(), 1u);
    EXPECT_EQ(Reports[0], "TSignSensor: failed to read traffic signs from the road");
}

// A road without signs: no sign quantities, and the cycle only stamps the time.
TEST_F(TSignSensorTest, ARoadWithoutSignsOnlyStampsTheTime)
{
    finish();
    const double pos[3] = {0, 0, 1};
    entry({{"Range", "50"}, {"FoV", "40 20"}, {"SignSelection", "All"}}, pos);
    ASSERT_EQ(TSignSensor_New(), 0);
    EXPECT_EQ(nSignMax, 0);
    SimCore.Time = 1.25;
    cycle();
    EXPECT_EQ(TSignSensor[0].TimeStamp, 1.25);
    EXPECT_EQ(TSignSensor[0].nSign, 0);
    EXPECT_EQ(quant("Sensor.TSign.Vhcl.TS.TimeStamp"), 1.25);
    EXPECT_TRUE(std::isnan(quant("Sensor.TSign.Vhcl.TS.0.ObjId")));
}

float beFloat(const std::vector<unsigned char> &m, size_t off)
{
    const uint32_t u = uint32_t(m[off]) << 24 | uint32_t(m[off + 1]) << 16 |
                       uint32_t(m[off + 2]) << 8 | uint32_t(m[off + 3]);
    float f;
    std::memcpy(&f, &u, sizeof f);
    return f;
}
int32_t leInt(const std::vector<unsigned char> &m, size_t off)
{
    return int32_t(uint32_t(m[off]) | uint32_t(m[off + 1]) << 8 | uint32_t(m[off + 2]) << 16 |
                   uint32_t(m[off + 3]) << 24);
}

// Message 28: header H4, one 52-byte entry (mounting block big-endian, frame triple, external
// motion), the name; the external-motion quantities are there.
TEST_F(TSignSensorTest, ConfigurationMessage28)
{
    sign(50, -3, "274");
    finish();
    const double pos[3] = {3.5, -0.25, 1.25}, rot[3] = {0, 2, 5};
    entry({{"Range", "80"}, {"FoV", "40 20"}, {"SignSelection", "All"}}, pos, rot, 1);
    ASSERT_EQ(TSignSensor_New(), 0);
    ASSERT_EQ(Msgs.size(), 1u);
    const std::vector<unsigned char> &m = Msgs[0].Data;
    EXPECT_EQ(Msgs[0].Id, 28);
    ASSERT_EQ(m.size(), 4u + 52u + 8u); // "Vhcl.TS" and its NUL
    EXPECT_EQ(m[0], 0);
    EXPECT_EQ(m[1], 28);
    EXPECT_EQ(m[2], 0);
    EXPECT_EQ(m[3], 1);
    const float expect[9] = {80, float(40 * D2R), float(20 * D2R), 3.5f, -0.25f, 1.25f,
                             0,  float(2 * D2R),  float(5 * D2R)};
    for (int k = 0; k < 9; k++) EXPECT_FLOAT_EQ(beFloat(m, 4 + 4 * k), expect[k]) << k;
    EXPECT_EQ(leInt(m, 4 + 36), 1);
    EXPECT_EQ(leInt(m, 4 + 40), 0);
    EXPECT_EQ(leInt(m, 4 + 44), 200);
    EXPECT_EQ(m[4 + 48], 1);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(&m[56])), "Vhcl.TS");
    EXPECT_EQ(TSignSensor[0].UpdateRate, 1000);
    EXPECT_NE(DDictGetEntry("Sensor.TSign.Vhcl.TS.rz_ext"), nullptr);

    // external motion: the sensor lifted by 1 m and turned away by 90 degrees sees nothing
    TSignSensor[0].rz_ext = 90 * D2R;
    cycle();
    EXPECT_EQ(TSignSensor[0].nSign, 0);
    TSignSensor[0].rz_ext = 0;
    TSignSensor[0].tz_ext = 1;
    cycle();
    EXPECT_EQ(TSignSensor[0].nSign, 1);
    EXPECT_NEAR(TSignSensor[0].SensPos_0[2], 2.25, 1e-12);
}

// Between runs the quantities point at zeroed storage; a second run finds the module as new.
TEST_F(TSignSensorTest, QuantitiesSurviveTheRecordsBetweenRuns)
{
    sign(50, -3, "274");
    finish();
    const double pos[3] = {0, 0, 2};
    entry({{"Range", "80"}, {"FoV", "30 12"}, {"SignSelection", "All"}}, pos);
    ASSERT_EQ(TSignSensor_New(), 0);
    cycle();
    ASSERT_EQ(TSignSensor[0].nSign, 1);
    EXPECT_EQ(TSignSensor_Delete(), 0);
    EXPECT_EQ(quant("Sensor.TSign.Vhcl.TS.nSign"), 0);
    EXPECT_EQ(TSignSensor_GetByIndex(0), nullptr);
    ASSERT_EQ(TSignSensor_New(), 0);
    EXPECT_EQ(TSignSensor_FindIndexForName("Vhcl.TS"), 0);
    EXPECT_EQ(TSignSensor_GetMountFrame(0), Fr1A.id);
    EXPECT_EQ(TSignSensor_GetAssemblyInfoFile(0), Inf);
    cycle();
    EXPECT_EQ(quant("Sensor.TSign.Vhcl.TS.nSign"), 1);
}

// Six instances grow the arrays from 5 to 10 slots; each is found by its name, sees with its
// own mounting, and takes its entry in message 28 in assembly order.
TEST_F(TSignSensorTest, SixInstancesGrowTheArrays)
{
    const int id = sign(50, -3, "274");
    finish();
    const tPlaced s = placed(id);
    for (int k = 0; k < 6; k++) {
        const std::string name = "Vhcl.S" + std::to_string(k);
        // the odd ones look backwards
        const double pos[3] = {0, 0, s.Pos[2]}, rot[3] = {0, 0, k % 2 ? 180.0 : 0.0};
        entry({{"Range", "80"}, {"FoV", "40 20"}, {"SignSelection", "All"}}, pos, rot, 0,
              name.c_str());
    }
    ASSERT_EQ(TSignSensor_New(), 0);
    EXPECT_EQ(TSignSensorCount, 6);
    EXPECT_EQ(TSignCountMax, 10);
    EXPECT_EQ(TSignSensor_FindIndexForName("Vhcl.S4"), 4);
    EXPECT_EQ(TSignSensor_FindIndexForName("S5"), 5); // with the ambiguity warning
    EXPECT_EQ(TSignSensor_FindIndexForName("S6"), -1);
    EXPECT_EQ(TSignSensor_GetByIndex(6), nullptr);
    cycle();
    for (int k = 0; k < 6; k++) EXPECT_EQ(TSignSensor[k].nSign, k % 2 ? 0 : 1) << k;
    ASSERT_EQ(Msgs.size(), 1u);
    const std::vector<unsigned char> &m = Msgs[0].Data;
    ASSERT_EQ(m.size(), 4u + 6 * 52u + 6 * 8u);
    EXPECT_EQ(m[3], 6);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(&m[4 + 6 * 52 + 8])), "Vhcl.S1");
}

// The cycle takes all it needs from the start: no allocation while signs are listed.
TEST_F(TSignSensorTest, TheCycleAllocatesNothing)
{
    if (!testAllocCountingWorks()) GTEST_SKIP() << "operator new is not counted here";
    for (int k = 0; k < 30; k++) sign(10 + 3 * k, -3, k % 2 ? "274" : "205");
    finish();
    const double pos[3] = {0, 0, 2};
    entry({{"Range", "150"}, {"FoV", "60 20"}, {"SignSelection", "274\n205"}}, pos);
    ASSERT_EQ(TSignSensor_New(), 0);
    cycle();
    TestAllocs = 0;
    TestCountAllocs = true;
    for (int k = 0; k < 50; k++) cycle();
    TestCountAllocs = false;
    EXPECT_EQ(TestAllocs.load(), 0);
    EXPECT_GT(TSignSensor[0].nSign, 20);
}

} // namespace
