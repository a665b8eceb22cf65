// Pylon detection on a straight road with pylon gates: hits of the plan-view outline worked out
// by hand at the side lines and the ends, jut-outs, one note and one log line per new hit, a
// reference-line course driven against the line, routes, the note capacity, the switches, the
// cases that leave the module idle with their warnings, and a cycle that allocates nothing.
#include "sensors/PylonDetect.h"

#include "core/dict/DataDict.h"
#include "core/dict/SPad.h"
#include "core/rt/Log.h"
#include "core/rt/SimCore.h"
#include "vehicle/records/DriverRecords.h"
#include "infofile/Info.h"
#include "road/eval/RoadMarkerEval.h"
#include "road/objects/RoadMarker.h"
#include "sensors/BdyFrame.h"
#include "tests/common/AllocCount_TestUtil.h"
#include "tests/common/TestRoad_TestUtil.h"
#include "vehicle/Vehicle.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

struct tLine {
    int Kind;
    std::string Text;
};
std::vector<tLine> Lines; // everything logged

int hook(int, const char *text, int kind)
{
    std::string t = text ? text : "";
    t.erase(0, t.find_first_not_of('\t')); // the log's indent of information lines
    Lines.push_back({kind, t});
    return 1;
}

double quant(const char *name)
{
    const tDDictEntry *e = DDictGetEntry(name);
    return e ? e->GetFunc(e->Var) : NAN;
}

class PylonDetectTest : public ::testing::Test {
  protected:
    tBdyFrame Fr1A{};
    tInfo *Inf = nullptr;
    std::unique_ptr<tTestRoad> Road;
    int Link = -1;
    double Skin0[6] = {};
    tInfo *TestRun0 = nullptr;
    int State0 = 0, Route0 = -1;
    double Time0 = 0;

    void SetUp() override
    {
        Lines.clear();
        LogOutputHook = hook;
        State0 = SimCore.State;
        Time0 = SimCore.Time;
        SimCore.Time = 0; // the hit lines and notes carry it
        TestRun0 = SimCore.TestRunInf;
        Route0 = Env.StartRouteObjId;
        std::memcpy(Skin0, Vehicle.Cfg.OuterSkin, sizeof Skin0);
        // rear-left-bottom, front-right-top: 4 m long, 2 m wide, 1.5 m high
        const double skin[6] = {-1, 1, 0, 3, -1, 1.5};
        std::memcpy(Vehicle.Cfg.OuterSkin, skin, sizeof skin);
        DDictInit();
        SPad_Init(nullptr, 2, nullptr);
        BdyFrame_Init();
        ASSERT_EQ(BdyFrame_Register("Vehicle_Fr1A", &Fr1A), &Fr1A);
        place(0, 0, 0);
        Inf = InfoNew();
        SimCore.TestRunInf = Inf;
        Env.StartRouteObjId = -1;
        PylonDetect_Init();
        Road = std::make_unique<tTestRoad>();
    }
    void TearDown() override
    {
        PylonDetect_Delete();
        BdyFrame_CleanUp();
        SPad_Cleanup();
        DDictUninit();
        InfoDelete(Inf);
        Env.Road = nullptr;
        Road.reset();
        SimCore.TestRunInf = TestRun0;
        SimCore.State = State0;
        SimCore.Time = Time0;
        Env.StartRouteObjId = Route0;
        std::memcpy(Vehicle.Cfg.OuterSkin, Skin0, sizeof Skin0);
        LogOutputHook = nullptr;
    }

    // A straight link along x from the origin at height z.
    void link(double z = 0, double length = 2000)
    {
        Link = Road->straight(0, 0, z, 0, length, {3.5}, {3.5});
        ASSERT_GE(Link, 0);
    }
    // A gate of the given width at s on the link's reference line, for traffic along (dir 1)
    // or against (dir -1) the line.
    void gate(double s, double width, int dir = 1)
    {
        tRoadMarker r{};
        r.DrvPylon = tRoadMarkerDrvPylon{s, 0, RLR_Node0, ROAD_LATREF_REFLINE, dir, width, nullptr};
        ASSERT_GE(RoadAddMarker(Road->road, Link, ROAD_OT_MARKER_DRVPYLON, &r), 0);
    }
    void finish()
    {
        ASSERT_EQ(Road->finish(), 0);
        Env.Road = Road->road;
    }
    // The vehicle frame at (x, y), turned by yaw [deg].
    void place(double x, double y, double yawDeg)
    {
        const double a = yawDeg * M_PI / 180, c = std::cos(a), s = std::sin(a);
        Fr1A.t_0[0] = x, Fr1A.t_0[1] = y, Fr1A.t_0[2] = 0;
        const double T[3][3] = {{c, -s, 0}, {s, c, 0}, {0, 0, 1}};
        std::memcpy(Fr1A.Tr2Fr0, T, sizeof T);
    }
    int cycle()
    {
        SimCore.State = SCState_Simulate;
        return PylonDetect_Calc(0.001);
    }
    int notes()
    {
        tSPadType *t = SPad_LookupType("PylonHit");
        return t ? SPadType_GetNoteCount(t) : 0;
    }
    std::vector<std::string> note(int i)
    {
        std::vector<std::string> v;
        tSPadType *t = SPad_LookupType("PylonHit");
        const tSPadNote *n = t ? SPadType_GetNote(t, i) : nullptr;
        int nf = 0;
        char *const *f = n ? SPadNote_GetFields(n, &nf) : nullptr;
        for (int k = 0; f && k < nf; k++) v.push_back(f[k]);
        return v;
    }
    std::vector<std::string> lines(int kind)
    {
        std::vector<std::string> v;
        for (const tLine &l : Lines)
            if (l.Kind == kind) v.push_back(l.Text);
        return v;
    }
};

// Where the outline meets a pylon, worked out by hand: a gate 3 m wide at x = 100 (pylons at
// y = +-1.5), the car 4 m long from 1 m behind its origin to 3 m ahead, 2 m wide.
struct tHitCase {
    const char *What;
    double x, y; // vehicle origin
    int hitL, hitR;
    double jutOut;
};

TEST_F(PylonDetectTest, HitsOfTheOutlineByHand)
{
    link();
    gate(100, 3);
    finish();
    ASSERT_EQ(PylonDetect_New(), 0);
    ASSERT_EQ(PylonDetect.nPylons, 2);
    EXPECT_DOUBLE_EQ(PylonDetect.Pylons[0].position[1], 1.5);
    EXPECT_DOUBLE_EQ(PylonDetect.Pylons[1].position[1], -1.5);
    EXPECT_DOUBLE_EQ(PylonDetect.OverAll_1[0], 4);
    EXPECT_DOUBLE_EQ(PylonDetect.OverAll_1[1], 2);
    const tHitCase cases[] = {
        {"centred in the gate", 98, 0, 0, 0, 0},
        {"left side line on the left pylon", 98, 0.5, 1, 0, 0},
        {"0.5 m over the left pylon", 98, 1, 1, 0, 0.5},
        {"right side line 0.25 m over the right pylon", 98, -0.75, 0, 1, 0.25},
        {"rear end on the pylon", 100 + 1, 1, 1, 0, 0.5},
        {"front end on the pylon", 100 - 3, 1, 1, 0, 0.5},
        {"pylon 1 cm beyond the front end, deep inside", 100 - 3 - 0.01, 1.5, 0, 0, 0},
        {"pylon 1 cm behind the rear end", 100 + 1.01, 1.5, 0, 0, 0},
    };
    for (const tHitCase &c : cases) {
        place(c.x, c.y, 0);
        EXPECT_EQ(cycle(), 0);
        EXPECT_EQ(PylonDetect.Pylons[0].hit, c.hitL) << c.What;
        EXPECT_EQ(PylonDetect.Pylons[1].hit, c.hitR) << c.What;
        EXPECT_DOUBLE_EQ(PylonDetect.CurJutOut, c.jutOut) << c.What;
    }
    EXPECT_DOUBLE_EQ(PylonDetect.MaxJutOut, 0.5);
    EXPECT_DOUBLE_EQ(quant("PylonDetect.MaxJutOut"), 0.5);
}

// Driven past eight gates 3 m to the left and 3 m to the right of their centre line, the car
// (2 m wide) leaves every pylon 0.5 m beside its near side line: no hit, no jut-out, however
// the far side line lies to the pylon. 1 cm nearer than that the near pylon lies just inside,
// hit 1 cm deep, and the other pylon of the gate stays clear.
TEST_F(PylonDetectTest, APylonBesideTheCarIsNoHit)
{
    link();
    constexpr int nGates = 8;
    for (int k = 0; k < nGates; k++) gate(100 + 20.0 * k, 3);
    finish();
    ASSERT_EQ(PylonDetect_New(), 0);
    ASSERT_EQ(PylonDetect.nPylons, 2 * nGates);
    for (const double y : {3.0, -3.0}) {
        for (double x = 90; x < 100 + 20.0 * nGates; x += 0.05) {
            place(x, y, 0);
            ASSERT_EQ(cycle(), 0);
            for (int i = 0; i < PylonDetect.nPylons; i++)
                ASSERT_EQ(PylonDetect.Pylons[i].hit, 0) << "y " << y << " x " << x << " pylon " << i;
        }
    }
    EXPECT_EQ(PylonDetect.MaxJutOut, 0);
    EXPECT_EQ(notes(), 0);

    for (int k = 0; k < nGates; k++) {
        for (const int side : {1, -1}) {
            SCOPED_TRACE(testing::Message() << "gate " << k << " side " << side);
            place(100 + 20.0 * k - 1, side * (2.5 - 0.01), 0);
            ASSERT_EQ(cycle(), 0);
            const tPylon &near = PylonDetect.Pylons[2 * k + (side > 0 ? 0 : 1)];
            const tPylon &far = PylonDetect.Pylons[2 * k + (side > 0 ? 1 : 0)];
            EXPECT_EQ(near.hit, 1);
            EXPECT_EQ(far.hit, 0);
            EXPECT_NEAR(PylonDetect.CurJutOut, 2 - 0.01, 1e-9);
        }
    }
    EXPECT_EQ(notes(), 2 * nGates);
}

// A gate 3 m wide at x = 100 driven past from x = 90 to 110 (the outline's centre 1 m ahead of
// the origin): through its middle no miss; beside it, the near pylon 0.285 m beyond the outline
// (the car's centre 2.785 m off the gate's), no hit but the gate missed, logged (without the hit
// log switched on) and counted; over the left pylon a hit, not a miss. Driven back through
// the gate beside it, it is missed again.
TEST_F(PylonDetectTest, AGatePassedBesideItIsMissed)
{
    link();
    gate(100, 3);
    finish();
    const struct {
        double y;
        int missed, hits;
    } cases[] = {{0, 0, 0}, {2.785, 1, 0}, {-2.785, 1, 0}, {0.8, 0, 1}};
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "y " << c.y);
        Lines.clear();
        ASSERT_EQ(PylonDetect_New(), 0);
        for (double x = 90; x <= 110; x += 0.05) {
            place(x, c.y, 0);
            ASSERT_EQ(cycle(), 0);
        }
        EXPECT_EQ(PylonDetect.nMissed, c.missed);
        EXPECT_EQ(quant("PylonDetect.nMissed"), c.missed);
        EXPECT_EQ(notes() > 0, c.hits > 0);
        int said = 0;
        for (const tLine &l : Lines) said += l.Text.find("Pylon gate 0 missed, t=") == 0;
        EXPECT_EQ(said, c.missed);
        PylonDetect_Delete();
        SPad_Cleanup();
        SPad_Init(nullptr, 2, nullptr);
    }
    ASSERT_EQ(PylonDetect_New(), 0);
    for (double x = 110; x >= 90; x -= 0.05) {
        place(x, 2.785, 180);
        ASSERT_EQ(cycle(), 0);
    }
    EXPECT_EQ(PylonDetect.nMissed, 1);
}

// A car standing with the left pylon under it: one note and one log line, the jut-out in
// every cycle; after a cycle off the pylon a new hit is noted again.
TEST_F(PylonDetectTest, AStandingHitIsNotedOnce)
{
    InfoSetStr(Inf, "PylonDetect.Log", "Sim");
    link();
    gate(100, 3);
    finish();
    ASSERT_EQ(PylonDetect_New(), 0);
    place(98, 0.75, 0);
    for (int k = 0; k < 5; k++) {
        SimCore.Time = 0.001 * k;
        EXPECT_EQ(cycle(), 0);
        EXPECT_DOUBLE_EQ(PylonDetect.CurJutOut, 0.25);
    }
    EXPECT_EQ(notes(), 1);
    ASSERT_EQ(lines(LogKind_Info).size(), 1u);
    EXPECT_EQ(lines(LogKind_Info)[0], "Pylon 0 L hit, t=0.000 refObjId=" + std::to_string(Link) +
                                          " sRef=100.000, P=(100.000; 1.500)\n");
    EXPECT_EQ(note(0),
              (std::vector<std::string>{"0", "0", std::to_string(Link), "100", "100", "1.5"}));
    place(98, 0, 0);
    cycle();
    EXPECT_DOUBLE_EQ(PylonDetect.CurJutOut, 0);
    place(98, 1.25, 0);
    cycle();
    EXPECT_EQ(notes(), 2);
    EXPECT_DOUBLE_EQ(PylonDetect.MaxJutOut, 0.75);
}

// Driving a reference-line course against the line: the pylon left of the line lies on the
// car's right and is watched by its right side line, as the right pylon is when driving along.
TEST_F(PylonDetectTest, DrivingAgainstTheLineSwapsLeftAndRight)
{
    link();
    gate(100, 3);
    finish();
    ASSERT_EQ(PylonDetect_New(), 0);
    // along: 0.25 m over the right pylon (y = -1.5)
    place(98, -0.75, 0);
    cycle();
    EXPECT_EQ(PylonDetect.Pylons[1].hit, 1);
    EXPECT_EQ(PylonDetect.Pylons[0].hit, 0);
    EXPECT_DOUBLE_EQ(PylonDetect.CurJutOut, 0.25);
    // against, mirrored: heading -x at y = +0.75, its right side line at y = 1.75
    place(102, 0.75, 180);
    cycle();
    EXPECT_EQ(PylonDetect.Pylons[0].hit, 1);
    EXPECT_EQ(PylonDetect.Pylons[1].hit, 0);
    EXPECT_NEAR(PylonDetect.CurJutOut, 0.25, 1e-12);
    // against, centred in the gate: nothing
    place(102, 0, 180);
    cycle();
    EXPECT_EQ(PylonDetect.Pylons[0].hit + PylonDetect.Pylons[1].hit, 0);
    ASSERT_EQ(notes(), 2);
    EXPECT_EQ(note(1)[1], "0"); // the left pylon
}

// Along a route the pylons stand across the route's direction and the notes carry sRoad.
TEST_F(PylonDetectTest, PylonsAlongARoute)
{
    link();
    gate(300, 2.5);
    const int route = Road->route(Link, 1);
    ASSERT_GE(route, 0);
    finish();
    Env.StartRouteObjId = route;
    InfoSetStr(Inf, "PylonDetect.Log", "PreSim");
    ASSERT_EQ(PylonDetect_New(), 0);
    ASSERT_EQ(PylonDetect.nPylons, 2);
    EXPECT_EQ(PylonDetect.Pylons[0].refObjId, -1);
    EXPECT_NEAR(PylonDetect.Pylons[0].position[0], 300, 1e-9);
    EXPECT_NEAR(PylonDetect.Pylons[0].position[1], 1.25, 1e-9);
    EXPECT_NEAR(PylonDetect.Pylons[1].position[1], -1.25, 1e-9);
    EXPECT_NEAR(PylonDetect.Pylons[0].direction[0], 1, 1e-12);
    const std::vector<std::string> pre = lines(LogKind_Info);
    ASSERT_EQ(pre.size(), 7u);
    EXPECT_EQ(pre[4], "Pylons: 2, x=[300.000 .. 300.000] y=[-1.250 .. 1.250]\n");
    EXPECT_EQ(pre[5], "  0 L  s= 300.000  t_0=( 300.000,  1.250, 0.0)\n");
    place(298, 1, 0);
    cycle();
    ASSERT_EQ(notes(), 1);
    EXPECT_EQ(note(0), (std::vector<std::string>{"0", "0", "300", "300", "1.25"}));
    EXPECT_EQ(lines(LogKind_Info).back(), "Pylon 0 L hit, t=0.000 s=300.000, P=(300.000; 1.250)\n");
    EXPECT_TRUE(lines(LogKind_Warn).empty());
}

// Ten gates with nSPNotesMax 20 keep at most 20 notes; a hundred gates at most 50.
TEST_F(PylonDetectTest, NoteCapacity)
{
    for (int nGates : {10, 100}) {
        PylonDetect_Delete();
        SPad_Clear();
        Road = std::make_unique<tTestRoad>();
        link();
        for (int k = 0; k < nGates; k++) gate(50 + 10.0 * k, 1); // both pylons under the car
        finish();
        InfoSetStr(Inf, "PylonDetect.nSPNotesMax", "20");
        ASSERT_EQ(PylonDetect_New(), 0);
        for (int pass = 0; pass < 2; pass++)
            for (int k = 0; k < nGates; k++) {
                place(49 + 10.0 * k, 0, 0);
                cycle();
                EXPECT_EQ(PylonDetect.Pylons[2 * k].hit + PylonDetect.Pylons[2 * k + 1].hit, 2);
                place(49 + 10.0 * k + 5, 0, 0);
                cycle();
            }
        EXPECT_EQ(notes(), nGates == 10 ? 20 : 50) << nGates;
    }
}

// "Pre" and "Sim" are case-sensitive switches; the search radius takes the offset's size.
TEST_F(PylonDetectTest, LogSwitchesAndSearchRadius)
{
    link();
    gate(100, 3);
    finish();
    // the corners lie at the skin's lower level z = 0: the front ones sqrt(9 + 1) m out
    const struct {
        const char *Log, *Offset;
        int Pre, Sim;
        double Radius;
    } cases[] = {{"PreSim", "0.5", 1, 1, 1.1 * std::sqrt(10.0) + 0.5},
                 {"pre sim", "-0.5", 0, 0, 1.1 * std::sqrt(10.0) + 0.5},
                 {"Sim", "2", 0, 1, 1.1 * std::sqrt(10.0) + 2},
                 // the comment's words switch nothing ("Simple" holds "Sim")
                 {"Pre # Simple notes", "0.5", 1, 0, 1.1 * std::sqrt(10.0) + 0.5},
                 {"# Presets", "0.5", 0, 0, 1.1 * std::sqrt(10.0) + 0.5}};
    for (const auto &c : cases) {
        InfoSetStr(Inf, "PylonDetect.Log", c.Log);
        InfoSetStr(Inf, "PylonDetect.BBox_Offset", c.Offset);
        ASSERT_EQ(PylonDetect_New(), 0);
        EXPECT_EQ(PylonDetect.LogPre, c.Pre) << c.Log;
        EXPECT_EQ(PylonDetect.LogSim, c.Sim) << c.Log;
        EXPECT_NEAR(PylonDetect.BBRadius, c.Radius, 1e-12) << c.Log;
        EXPECT_EQ(PylonDetect.nSPNotesMax, 20);
    }
    // a text that switches on neither is named
    EXPECT_EQ(lines(LogKind_Warn),
              std::vector<std::string>{"PylonDetect.Log 'pre sim' holds neither \"Pre\" nor "
                                       "\"Sim\": nothing is logged, key 'PylonDetect.Log', file ''"});
}

// An offset that is no number, or a capacity of notes below 0 or beyond what the notes can take,
// ends the start by its key.
TEST_F(PylonDetectTest, RefusedSettingsEndTheStartByTheirKey)
{
    link();
    gate(100, 3);
    finish();
    const struct {
        const char *Key, *Value, *Msg;
    } cases[] = {
        {"PylonDetect.BBox_Offset", "nan", "Value 'nan' is no number"},
        {"PylonDetect.nSPNotesMax", "-1", "Value '-1' is out of range (0 .. 10000)"},
        {"PylonDetect.nSPNotesMax", "100000000", "Value '100000000' is out of range (0 .. 10000)"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Value);
        InfoDelKey(Inf, "PylonDetect.BBox_Offset");
        InfoDelKey(Inf, "PylonDetect.nSPNotesMax");
        InfoSetStr(Inf, c.Key, c.Value);
        Lines.clear();
        EXPECT_EQ(PylonDetect_New(), -1);
        EXPECT_EQ(lines(LogKind_Err), std::vector<std::string>{std::string(c.Msg) + ", key '" +
                                                               c.Key + "', file ''"});
    }
    InfoDelKey(Inf, "PylonDetect.nSPNotesMax");
}

// The module stays idle (1 in every simulated cycle, no quantities) without pylons, with a
// pylon off the ground plane (named in a warning) or without the vehicle's frame.
TEST_F(PylonDetectTest, CasesThatLeaveTheModuleIdle)
{
    // no markers
    link();
    finish();
    ASSERT_EQ(PylonDetect_New(), 0);
    EXPECT_EQ(cycle(), 1);
    EXPECT_TRUE(lines(LogKind_Warn).empty());

    // a road 0.5 m up
    Road = std::make_unique<tTestRoad>();
    link(0.5);
    gate(100, 3);
    finish();
    tRoadMarkerInfo *m = nullptr;
    ASSERT_EQ(RoadGetAllMarkerByObjId(Road->road, -1, 4, &m), 1);
    const int markerId = m[0].objId;
    std::free(m);
    ASSERT_EQ(PylonDetect_New(), 0);
    EXPECT_EQ(PylonDetect.nPylons, 0);
    EXPECT_EQ(cycle(), 1);
    ASSERT_EQ(lines(LogKind_Warn).size(), 1u);
    EXPECT_EQ(lines(LogKind_Warn)[0], "Pylon detection is disabled because pylon marker " +
                                          std::to_string(markerId) +
                                          " (gate 0) lies off the ground plane (z=0.500 m)");
    EXPECT_EQ(DDictGetEntry("PylonDetect.MaxJutOut"), nullptr);

    // no vehicle frame
    Lines.clear();
    Road = std::make_unique<tTestRoad>();
    link();
    gate(100, 3);
    finish();
    BdyFrame_Unregister(&Fr1A);
    ASSERT_EQ(PylonDetect_New(), 0);
    EXPECT_EQ(cycle(), 1);
    ASSERT_EQ(lines(LogKind_Warn).size(), 1u);
    EXPECT_EQ(lines(LogKind_Warn)[0],
              "Pylon detection is disabled because of not registered body frame 'Vehicle_Fr1A'");
    EXPECT_EQ(DDictGetEntry("PylonDetect.MaxJutOut"), nullptr);

    // outside Simulate nothing is checked
    SimCore.State = SCState_Idle;
    EXPECT_EQ(PylonDetect_Calc(0.001), 0);
}

// 200 pylons checked per cycle without allocation, also while new hits are noted (once the
// first note has made the note type).
TEST_F(PylonDetectTest, TheCycleAllocatesNothing)
{
    if (!testAllocCountingWorks()) GTEST_SKIP() << "operator new is not counted here";
    link();
    for (int k = 0; k < 100; k++) gate(50 + 5.0 * k, 3);
    finish();
    ASSERT_EQ(PylonDetect_New(), 0);
    place(48, 1, 0);
    cycle();
    ASSERT_EQ(notes(), 1);
    TestAllocs = 0;
    TestCountAllocs = true;
    for (int k = 0; k < 150; k++) { // 30 gates: the notes stay within their capacity of 50
        place(40 + k, 0.5 + 0.001 * k, 0);
        cycle();
    }
    TestCountAllocs = false;
    EXPECT_EQ(TestAllocs.load(), 0);
    EXPECT_GT(notes(), 20);
    EXPECT_TRUE(lines(LogKind_Warn).empty());
}

// A gate on a link that has no geometry (no segment): the road lists its marker but cannot give
// the line's direction there (its finish reports the link), so the module stays idle and says
// why.
TEST_F(PylonDetectTest, APylonTheRoadCannotPlaceDisablesDetection)
{
    link();
    gate(100, 3);
    tRoadLink rec{{0, 50, 0}, {0, 50, 0}, 0, 0, 1.0, ROAD_SPEED_COUNTRY};
    const int bare = RoadAddLink(Road->road, &rec);
    ASSERT_GE(bare, 0);
    tRoadMarker r{};
    r.DrvPylon = tRoadMarkerDrvPylon{10, 0, RLR_Node0, ROAD_LATREF_REFLINE, 1, 3, nullptr};
    ASSERT_GE(RoadAddMarker(Road->road, bare, ROAD_OT_MARKER_DRVPYLON, &r), 0);
    EXPECT_NE(Road->finish(), 0) << "a link without geometry";
    Env.Road = Road->road;
    tRoadMarkerInfo *m = nullptr;
    ASSERT_EQ(RoadGetAllMarkerByObjId(Road->road, -1, 4, &m), 2);
    std::free(m);

    ASSERT_EQ(PylonDetect_New(), 0);
    EXPECT_EQ(PylonDetect.nPylons, 0);
    EXPECT_EQ(PylonDetect.Pylons, nullptr);
    EXPECT_EQ(cycle(), 1);
    EXPECT_EQ(lines(LogKind_Warn),
              (std::vector<std::string>{"Pylon detection is disabled because of failed reading of pylons"}));
    EXPECT_EQ(DDictGetEntry("PylonDetect.MaxJutOut"), nullptr);
    EXPECT_EQ(notes(), 0);
}

} // namespace
