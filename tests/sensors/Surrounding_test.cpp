// Surrounding object sets: which carriers share a set, the windows and capacities the
// registrations ask for, traffic objects entering and leaving a standing carrier's window, two
// windows holding exactly the objects inside them while the others stand far apart, the
// static kinds scanned only after 0.2 m of movement, road objects that overflow their slots
// shrinking the window by 1 m per scan with one warning, windows growing back by 0.5 m, the
// lanes, curves, links and junctions of a road with their neighbours and boxes, thread copies
// that drop the set's removed items, box faces, and an update that allocates nothing.
#include "sensors/Surrounding.h"
#include "sensors/Surrounding_Internal.h"

#include "core/num/ObjectId.h"
#include "core/rt/Log.h"
#include "core/rt/SimCore.h"
#include "road/core/RoadMaterial.h"
#include "road/core/RoadObject.h"
#include "road/eval/RoadAreaEval.h"
#include "road/network/RoadPath.h"
#include "road/objects/RoadPCC.h"
#include "road/objects/RoadSensorObject.h"
#include "road/objects/RoadTrack.h"
#include "sensors/BdyFrame.h"
#include "vehicle/records/DriverRecords.h"

#include "tests/common/AllocCount_TestUtil.h"
#include "tests/common/LogCatch_TestUtil.h"
#include "tests/common/TestRoad_TestUtil.h"
#include "tests/common/TrafficObjects_TestUtil.h"
#include "tests/sensors/SensorScene_TestUtil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <string>
#include <vector>

namespace {

constexpr int Fr1A = ObjId_VehicleBase + MountFrame_Fr1A;
constexpr int Fr1B = ObjId_VehicleBase + MountFrame_Fr1B;
constexpr int Fr901 = ObjId_VehicleBase + MountFrame_Other2;
constexpr int nTrf = 40;
const char *const TooMany =
    "Surrounding: Too many objects in range. Distant objects might not be visible to sensors";

// A selection with only the fields the caller sets, the rest zero.
template <class Set> tSurroundingCfg selecting(Set set)
{
    tSurroundingCfg c{};
    set(c);
    return c;
}

tSurroundingCfg trafficOnly()
{
    return selecting([](tSurroundingCfg &c) { c.TrafficSel = 1; });
}

class SurroundingTest : public ::testing::Test {
  protected:
    tBdyFrame Frame1A{}, Frame1B{}, Frame901{};
    TrafficObjects Trf{nTrf};
    tTrafficObj Ego{};
    std::vector<tTrafficObj *> List;
    tTestRoad Road;

    void SetUp() override
    {
        LogCatch::start();
        SimCore.State = SCState_Simulate;
        SimCore.CycleNo = 1;
        BdyFrame_Init();
        ASSERT_EQ(BdyFrame_GenRegisterId(Fr1A, &Frame1A), &Frame1A);
        ASSERT_EQ(BdyFrame_GenRegisterId(Fr1B, &Frame1B), &Frame1B);
        ASSERT_EQ(BdyFrame_GenRegisterId(Fr901, &Frame901), &Frame901);
        Frame1B.t_0[0] = 2.5; // Fr1B sits elsewhere: the set follows Fr1A
        Frame901.t_0[0] = 1000;
        Ego.ObjId = Vhcl_No2ObjId(0);
        Ego.TrfId = -1;
        Ego.State = TrfState_Moving;
        rebuildList();
        ASSERT_EQ(Surrounding_New(), 0);
    }
    void TearDown() override
    {
        Surrounding_Cleanup();
        BdyFrame_CleanUp();
        Env.Road = nullptr;
        SimCore.State = 0;
        SimCore.CycleNo = 0;
        const auto errs = LogCatch::take(LogKind_Err, false);
        const auto warns = LogCatch::take(LogKind_Warn, false);
        LogOutputHook = nullptr;
        EXPECT_TRUE(errs.empty()) << errs.front();
        EXPECT_TRUE(warns.empty()) << warns.front();
    }

    // The vehicle list: the ego, then one slot per traffic index.
    void rebuildList()
    {
        sensorScene_vehicleList(Ego, Trf, List, nTrf);
    }
    int add(double x, double y, int state = TrfState_Moving)
    {
        const double pos[3] = {x, y, 0};
        const int i = Trf.Add(("T" + std::to_string(Traffic_Data.nObj)).c_str(), pos, 0, 10);
        Trf.Pub(i).State = state;
        rebuildList();
        return i;
    }
    void place(int i, double x, double y, double z = 0)
    {
        const double pos[3] = {x, y, z};
        Trf.SetPose(i, pos, 0, 10);
    }
    // A straight link along x through the origin from x0, two 3.5 m lanes a side; finished.
    int straightRoad(double x0 = -200, double length = 400)
    {
        const int link = Road.straight(x0, 0, 0, 0, length, {3.5, 3.5}, {3.5, 3.5});
        EXPECT_GE(link, 0);
        return link;
    }
    void finishRoad()
    {
        ASSERT_EQ(RoadBuilderFinish(Road.road), 0);
        Env.Road = Road.road;
    }
    void moveCarrier(double x, double y)
    {
        Frame1A.t_0[0] = x;
        Frame1A.t_0[1] = y;
    }
    // One simulation cycle of the set.
    void cycle(int index)
    {
        SimCore.CycleNo++;
        Surrounding_Update(index);
    }
    // The object ids held in a kind's segment.
    static std::multiset<int> held(const tSurrounding *s, int seg)
    {
        std::multiset<int> ids;
        for (int i = 0; i < s->Capacity[seg]; i++)
            if (s->Seg[seg][i].ObjId >= 0) ids.insert(s->Seg[seg][i].ObjId);
        return ids;
    }
    static std::vector<std::string> warnings() { return LogCatch::take(LogKind_Warn, false); }
};

// ---- registration ----

// Sensors on the vehicle's body frames share the set keyed by the vehicle; its special mount
// frames, a traffic object's second frame and static frames have sets of their own; a road
// object id has none.
TEST_F(SurroundingTest, CarriersShareOrOwnTheirSets)
{
    const struct {
        int FrameId;
        int Key;    // -1: no set
        int SameAs; // row whose set this row gets, -1 a new one
    } rows[] = {
        {Fr1A, Vhcl_No2ObjId(0), -1},
        {Fr1B, Vhcl_No2ObjId(0), 0},
        {Fr901, Fr901, -1},
        {ObjId_VehicleBase + MountFrame_Fr2FL, Vhcl_No2ObjId(0), 0},
        {ObjId_TrailerBase + MountFrame_Fr1A, Tr_No2ObjId(0), -1},
        {ObjId_TrailerBase + MountFrame_Other, ObjId_TrailerBase + MountFrame_Other, -1},
        {ObjId_TrafficFrameBase + 300, Traffic_No2ObjId(3), -1},
        {ObjId_TrafficFrameBase + 301, ObjId_TrafficFrameBase + 301, -1},
        {ObjId_StaticBase + 200, ObjId_StaticBase + 200, -1},
        {1234, -1, -1},
    };
    std::vector<int> index;
    const tSurroundingCfg cfg = trafficOnly();
    const tSurroundingStatic st{1, 2, 3};
    for (const auto &r : rows) {
        SCOPED_TRACE(r.FrameId);
        int i = -1;
        const tSurrounding *s = Surrounding_Register(r.FrameId, 10, &i, &cfg, 0, &st);
        index.push_back(i);
        if (r.Key < 0) {
            EXPECT_EQ(s, nullptr);
            continue;
        }
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->OwnerId, r.Key);
        EXPECT_EQ(s, &Surrounding[i]);
        if (r.SameAs >= 0)
            EXPECT_EQ(i, index[r.SameAs]);
        else
            EXPECT_EQ(i, SurroundingCount - 1); // a new set
    }
    EXPECT_EQ(SurroundingCount, 7);

    // The vehicle's set stands at Fr1A's origin, the frame-901 set at its own frame, the static
    // set at its record.
    Frame1A.t_0[0] = 7, Frame1A.t_0[1] = -3;
    ASSERT_EQ(Surrounding_Allocate(), 0);
    SimCore.CycleNo++;
    for (int i : {index[0], index[2], index[8]}) Surrounding_Update(i);
    EXPECT_EQ(Surrounding[index[0]].Pos[0], 7);
    EXPECT_EQ(Surrounding[index[0]].Pos[1], -3);
    EXPECT_EQ(Surrounding[index[2]].Pos[0], 1000);
    EXPECT_EQ(Surrounding[index[8]].Pos[2], 3);
}

// The requested range is the largest asked; the windows start 20 m beyond it. Capacities follow
// the selections; a ninth set doubles the arrays.
TEST_F(SurroundingTest, RangesAndCapacitiesFollowTheRegistrations)
{
    int i = -1, j = -1;
    const tSurroundingCfg cfg = trafficOnly();
    ASSERT_NE(Surrounding_Register(Fr1A, 50, &i, &cfg, 0, nullptr), nullptr);
    ASSERT_NE(Surrounding_Register(Fr1B, 120, &j, &cfg, 0, nullptr), nullptr);
    ASSERT_NE(Surrounding_Register(Fr1A, 30, &j, &cfg, 0, nullptr), nullptr);
    EXPECT_EQ(i, j);
    EXPECT_EQ(surrounding_Priv(i)->ReqRange, 120);
    ASSERT_EQ(Surrounding_Allocate(), 0);
    for (double r : surrounding_Priv(i)->Range) EXPECT_EQ(r, 140);
    EXPECT_EQ(surrounding_Priv(i)->ReqRange, 140);

    const int nV = 1 + nTrf;
    const struct {
        const char *What;
        tSurroundingCfg Cfg;
        int Cap[SurSeg_n];
    } rows[] = {
        {"traffic",
         selecting([](tSurroundingCfg &c) { c.TrafficSel = 1; }),
         {nV, 0, 0, 0, 0}},
        {"traffic bit 1 only",
         selecting([](tSurroundingCfg &c) { c.TrafficSel = 2; }),
         {0, 0, 0, 0, 0}},
        {"lights",
         selecting([](tSurroundingCfg &c) { c.RoadObjSelA = 1; }),
         {0, 2000, 0, 0, 0}},
        {"mounts",
         selecting([](tSurroundingCfg &c) { c.RoadObjSelB = 1; }),
         {0, 2000, 0, 0, 0}},
        {"posts",
         selecting([](tSurroundingCfg &c) { c.RoadObjSelC = 1; }),
         {0, 2000, 0, 0, 0}},
        {"signs",
         selecting([](tSurroundingCfg &c) { c.RoadObjSelD = 2; }),
         {0, 2000, 0, 0, 0}},
        {"centre lines",
         selecting([](tSurroundingCfg &c) { c.CurveLaneSel = 1; }),
         {0, 0, 800, 0, 0}},
        {"barriers",
         selecting([](tSurroundingCfg &c) { c.CurveLaneSel = 1u << 14; }),
         {0, 0, 800, 0, 0}},
        {"lanes of type 20",
         selecting([](tSurroundingCfg &c) { c.CurveLaneSel = uint64_t(1) << 44; }),
         {0, 0, 0, 400, 0}},
        {"lanes bit 2 alone",
         selecting([](tSurroundingCfg &c) { c.CurveLaneSel = uint64_t(1) << 34; }),
         {0, 0, 0, 0, 0}},
        {"links",
         selecting([](tSurroundingCfg &c) { c.LinkJuncSel = 1; }),
         {0, 0, 0, 0, 50}},
        {"junctions",
         selecting([](tSurroundingCfg &c) { c.LinkJuncSel = 2; }),
         {0, 0, 0, 0, 50}},
    };
    for (int r = 0; r < (int)std::size(rows); r++) {
        SCOPED_TRACE(rows[r].What);
        int k = -1;
        const tSurrounding *s =
            Surrounding_Register(ObjId_StaticBase + 100 * r, 10, &k, &rows[r].Cfg, 0, nullptr);
        ASSERT_NE(s, nullptr);
        for (int seg = 0; seg < SurSeg_n; seg++)
            EXPECT_EQ(s->Capacity[seg], rows[r].Cap[seg]) << seg;
        EXPECT_EQ(SurroundingCountMax, SurroundingCount <= 8 ? 8 : 16);
    }
    EXPECT_EQ(SurroundingCount, 13);
    EXPECT_EQ(SurroundingCountMax, 16);
}

// ---- traffic ----

// A standing carrier: objects enter and leave its window every cycle; an object in state 4 is
// never taken, nor is a hidden one until it shows again; slots keep their index and kind, and
// creation numbers never repeat.
TEST_F(SurroundingTest, TrafficEntersAndLeavesAStandingCarriersWindow)
{
    straightRoad();
    finishRoad();
    const int in = add(10, 1.75), out = add(60, 0), leaving = add(20, 0, TrfState_Leaving),
              hidden = add(-30, 0);
    place(hidden, -30, 0, -5000);
    Trf.Pub(in).RCSClass = 3; // the radar's "Car"
    int i = -1;
    const tSurroundingCfg cfg = trafficOnly();
    const tSurrounding *s = Surrounding_Register(Fr1A, 30, &i, &cfg, 0, nullptr); // window 50 m
    ASSERT_EQ(Surrounding_Allocate(), 0);
    const std::multiset<int> first{Vhcl_No2ObjId(0), TrafficObjects::ObjId(in)};
    EXPECT_EQ(held(s, SurSeg_Traffic), first);

    const tSurroundingObj *item = Surrounding_GetSObjByObjId(
        s->Seg[SurSeg_Traffic], TrafficObjects::ObjId(in), s->Capacity[SurSeg_Traffic]);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->Kind, SurKind_Traffic);
    EXPECT_EQ(item->Class, 3);
    EXPECT_EQ(item->Type, -1);
    EXPECT_EQ(item->ObjKind, ObjIdType_Traffic);
    EXPECT_EQ(item->RCSClass, 3);
    EXPECT_EQ(item->Traffic.t_0[0], 10);
    EXPECT_EQ(item->Traffic.v_0[0], 10);
    EXPECT_EQ(item->Traffic.RoadValid, 1);
    EXPECT_NEAR(item->Traffic.sRoad, 210, 1e-6); // the link starts at x = -200
    EXPECT_NEAR(item->Traffic.tRoad, 1.75, 1e-6);

    place(in, 12, 1.75);
    place(out, 40, 0);
    cycle(i);
    EXPECT_EQ(held(s, SurSeg_Traffic).count(TrafficObjects::ObjId(hidden)), 0u);
    EXPECT_EQ(item->Traffic.t_0[0], 12) << "held items follow their object";
    const std::multiset<int> second{Vhcl_No2ObjId(0), TrafficObjects::ObjId(in),
                                    TrafficObjects::ObjId(out)};
    EXPECT_EQ(held(s, SurSeg_Traffic), second);
    EXPECT_EQ(s->InUse[SurSeg_Traffic], 3);
    EXPECT_FALSE(surrounding_Priv(i)->Rescan);

    // Leaving the window frees the slot, which keeps its index and kind; the next item gets a
    // new creation number.
    // The ego, which holds no traffic number, stays one item.
    const tSurroundingObj *ego = Surrounding_GetSObjByObjId(
        s->Seg[SurSeg_Traffic], Vhcl_No2ObjId(0), s->Capacity[SurSeg_Traffic]);
    ASSERT_NE(ego, nullptr);
    const int egoCreated = ego->CreationNo;
    EXPECT_EQ(ego->ObjKind, ObjIdType_Vehicle);
    const int slot = int(item - s->Seg[SurSeg_Traffic]);
    const int created = item->CreationNo;
    place(in, 51, 0);
    cycle(i);
    EXPECT_EQ(item->ObjId, -1);
    EXPECT_EQ(item->Kind, SurKind_Traffic);
    EXPECT_EQ(item->Index, slot);
    place(in, 0, 0);
    place(hidden, -30, 0); // shows again
    cycle(i);
    ASSERT_EQ(item->ObjId, TrafficObjects::ObjId(in));
    EXPECT_EQ(held(s, SurSeg_Traffic).count(TrafficObjects::ObjId(hidden)), 1u);
    EXPECT_GT(item->CreationNo, created);
    std::set<int> numbers;
    for (int k = 0; k <= s->LastUsed[SurSeg_Traffic]; k++)
        if (s->Seg[SurSeg_Traffic][k].ObjId >= 0) {
            EXPECT_TRUE(numbers.insert(s->Seg[SurSeg_Traffic][k].CreationNo).second);
        }
    EXPECT_EQ(ego->ObjId, Vhcl_No2ObjId(0));
    EXPECT_EQ(ego->CreationNo, egoCreated);
    EXPECT_EQ(Surrounding_GetSObjByObjId(s->Seg[SurSeg_Traffic], TrafficObjects::ObjId(leaving),
                                         s->Capacity[SurSeg_Traffic]),
              nullptr);
}

// Objects scattered over a wide area and jumping about: each of two sets updated in the same
// cycle holds exactly the objects whose place lies inside its square window, taken in list
// order, also while one object stands kilometres away (coarser cells) or has no place at all.
TEST_F(SurroundingTest, WindowsHoldExactlyTheObjectsInsideThemWhereverTheOthersStand)
{
    straightRoad(-2000, 4000);
    finishRoad();
    constexpr int n = 30;
    for (int k = 0; k < n; k++) add(0, 0);
    const tSurroundingCfg cfg = trafficOnly();
    int ia = -1, ib = -1;
    const tSurrounding *a = Surrounding_Register(Fr1A, 30, &ia, &cfg, 0, nullptr);  // window 50 m
    const tSurrounding *b = Surrounding_Register(Fr901, 60, &ib, &cfg, 0, nullptr); // window 80 m
    ASSERT_NE(a, b);
    ASSERT_EQ(Surrounding_Allocate(), 0);

    struct Carrier {
        const tSurrounding *Set;
        int Index;
        tBdyFrame *Frame;
        double Half; // [m]
    };
    const Carrier carriers[2] = {{a, ia, &Frame1A, 50}, {b, ib, &Frame901, 80}};
    double x[n], y[n];
    int lastCreation[2] = {-1, -1};
    for (int c = 0; c < 8; c++) {
        for (int k = 0; k < n; k++) {
            // a lattice of 10 m over 600 m x 200 m, each object on its own course through it
            x[k] = -300 + ((k * 37 + c * 11) % 60) * 10.0 + 0.5;
            y[k] = -100 + ((k * 17 + c * 5) % 20) * 10.0 + 0.25;
        }
        if (c == 3) x[7] = y[7] = 2e6;             // far away: the cells grow to span it
        if (c == 5) x[11] = std::nan("");          // no place: in no window
        for (int k = 0; k < n; k++) place(k, x[k], y[k]);
        Frame1A.t_0[0] = -100 + 30.0 * c;
        Frame1A.t_0[1] = -40 + 10.0 * c;
        Frame901.t_0[0] = 150 - 40.0 * c;
        Frame901.t_0[1] = 20;
        SimCore.CycleNo++;
        for (const Carrier &q : carriers) Surrounding_Update(q.Index);

        for (int side = 0; side < 2; side++) {
            const Carrier &q = carriers[side];
            const double cx = q.Frame->t_0[0], cy = q.Frame->t_0[1];
            std::multiset<int> want;
            if (std::fabs(cx) < q.Half && std::fabs(cy) < q.Half) want.insert(Vhcl_No2ObjId(0)); // ego at 0
            for (int k = 0; k < n; k++)
                if (std::fabs(x[k] - cx) < q.Half && std::fabs(y[k] - cy) < q.Half)
                    want.insert(TrafficObjects::ObjId(k));
            EXPECT_EQ(held(q.Set, SurSeg_Traffic), want) << "cycle " << c << " set " << side;
            // the items new in this cycle were numbered in the order of the vehicle list
            std::vector<std::pair<int, int>> fresh; // creation number, object id
            int top = lastCreation[side];
            for (int i = 0; i < q.Set->Capacity[SurSeg_Traffic]; i++) {
                const tSurroundingObj &o = q.Set->Seg[SurSeg_Traffic][i];
                if (o.ObjId < 0) continue;
                if (o.CreationNo > lastCreation[side]) fresh.push_back({o.CreationNo, o.ObjId});
                top = std::max(top, o.CreationNo);
            }
            std::sort(fresh.begin(), fresh.end());
            for (size_t i = 1; i < fresh.size(); i++)
                EXPECT_LT(fresh[i - 1].second, fresh[i].second) << "cycle " << c << " set " << side;
            lastCreation[side] = top;
        }
    }
}

// A thread copy takes the set's used prefix only at its refresh; when the set fell from 10 to 3
// used slots, the copy's slots beyond are emptied as well.
TEST_F(SurroundingTest, ThreadCopyDropsTheItemsItsSetRemoved)
{
    for (int k = 0; k < 9; k++) add(5 + k, 0);
    int i = -1;
    const tSurroundingCfg cfg = trafficOnly();
    tSurrounding *copy = Surrounding_Register_threadsafe(Fr1A, 30, &cfg, 0, nullptr);
    ASSERT_NE(copy, nullptr);
    const tSurrounding *s = Surrounding_Register(Fr1A, 30, &i, &cfg, 0, nullptr);
    ASSERT_EQ(Surrounding_Allocate(), 0); // no road: the first fill waits for the first update
    SimCore.CycleNo++;
    Surrounding_Update_threadsafe(copy);
    ASSERT_EQ(s->InUse[SurSeg_Traffic], 10); // the ego and nine objects
    ASSERT_EQ(s->LastUsed[SurSeg_Traffic], 9);
    EXPECT_EQ(copy->LastUsed[SurSeg_Traffic], 9);
    for (int k = 0; k < 10; k++)
        EXPECT_EQ(copy->Seg[SurSeg_Traffic][k].ObjId, s->Seg[SurSeg_Traffic][k].ObjId);
    EXPECT_NE(copy->Items, s->Items);

    // Seven objects (the items in slots 3 .. 9) leave; the set's own update leaves the copy as it
    // was, the refresh empties its slots 3 .. 9.
    for (int k = 2; k < 9; k++) place(k, 500, 0);
    cycle(i);
    ASSERT_EQ(s->InUse[SurSeg_Traffic], 3);
    ASSERT_EQ(s->LastUsed[SurSeg_Traffic], 2);
    EXPECT_EQ(s->Seg[SurSeg_Traffic][9].ObjId, -1);
    EXPECT_EQ(copy->Seg[SurSeg_Traffic][9].ObjId, TrafficObjects::ObjId(8))
        << "the copy changes only at its refresh";
    SimCore.CycleNo++;
    Surrounding_Update_threadsafe(copy);
    EXPECT_EQ(copy->LastUsed[SurSeg_Traffic], 2);
    EXPECT_EQ(copy->InUse[SurSeg_Traffic], 3);
    for (int k = 0; k < 3; k++)
        EXPECT_EQ(copy->Seg[SurSeg_Traffic][k].ObjId, s->Seg[SurSeg_Traffic][k].ObjId);
    for (int k = 3; k < 10; k++) {
        EXPECT_EQ(copy->Seg[SurSeg_Traffic][k].ObjId, -1) << k;
        EXPECT_EQ(copy->Seg[SurSeg_Traffic][k].Kind, SurKind_Traffic);
    }
    Surrounding_Destroy_threadsafe(&copy);
    EXPECT_EQ(copy, nullptr);
}

// ---- static kinds ----

class SurroundingRoadTest : public SurroundingTest {
  protected:
    int Link = -1;
    // Guide posts every spacing metres along the link's reference line at t = -5, from x0 to x1.
    void posts(double x0, double x1, double spacing)
    {
        tRoadSensorObj rec{};
        rec.GuidePost =
            tRoadSOGuidePost{x0 + 200, x1 + 200, -5, spacing, 0, 0, ROAD_LATREF_REFLINE, nullptr};
        ASSERT_GE(RoadAddSensorObject(Road.road, RoadGetLinkRefLineObjId(Road.road, Link),
                                      ROAD_OT_GUIDEPOST, &rec),
                  0);
    }
    // Every post box of the road (independent of any set), its centre x.
    std::vector<double> allPostsX() const
    {
        tRoadSensorObjEval *ev = RoadGetSensorObjEval(Road.road, ROAD_SOEVAL_GUIDEPOST);
        tRoadAreaQuery q{};
        const double c[4][2] = {{-1e4, -1e4}, {1e4, -1e4}, {1e4, 1e4}, {-1e4, 1e4}};
        for (int k = 0; k < 4; k++) q.pts[k][0] = c[k][0], q.pts[k][1] = c[k][1];
        q.nPts = 4;
        q.nMax = 100000;
        std::vector<const tRoadSOBox *> out(q.nMax);
        const int n = RoadGetSensorObjs(ev, &q, out.data());
        std::vector<double> x;
        for (int k = 0; k < n; k++) x.push_back(out[k]->centre[0]);
        RoadDeleteSensorObjEval(ev);
        return x;
    }
    static int countWithin(const std::vector<double> &xs, double cx, double r)
    {
        int n = 0;
        for (double x : xs) n += std::fabs(x - cx) < r;
        return n;
    }
};

// The static kinds are scanned only once the carrier has moved more than 0.2 m since their last
// scan; a standing carrier never scans them again after the first fill.
TEST_F(SurroundingRoadTest, StaticKindsAreScannedOnlyAfterMovement)
{
    Link = straightRoad();
    posts(-100, 100, 10);
    finishRoad();
    int i = -1;
    tSurroundingCfg cfg = trafficOnly();
    cfg.RoadObjSelC = 1;
    const tSurrounding *s = Surrounding_Register(Fr1A, 30, &i, &cfg, 0, nullptr); // window 50 m
    ASSERT_EQ(Surrounding_Allocate(), 0);
    const int first = s->InUse[SurSeg_RoadObj];
    EXPECT_EQ(first, 9); // posts at x = -40 .. 40
    add(20, 0);
    for (int k = 0; k < 50; k++) {
        cycle(i);
        ASSERT_FALSE(surrounding_Priv(i)->Rescan) << k;
    }
    EXPECT_EQ(s->InUse[SurSeg_Traffic], 2) << "traffic still enters";

    // Creeping 0.07 m a cycle scans every third cycle; the posts follow the window only then.
    std::vector<int> scans;
    for (int k = 1; k <= 12; k++) {
        moveCarrier(0.07 * k, 0);
        cycle(i);
        if (surrounding_Priv(i)->Rescan) scans.push_back(k);
    }
    EXPECT_EQ(scans, (std::vector<int>{3, 6, 9, 12}));

    // A jump of 10.5 m: posts at -40 leave, 60 enters only when scanned, which is this cycle.
    moveCarrier(10.5 + 0.84, 0);
    cycle(i);
    EXPECT_TRUE(surrounding_Priv(i)->Rescan);
    const std::vector<double> xs = allPostsX();
    EXPECT_EQ(s->InUse[SurSeg_RoadObj], countWithin(xs, 11.34, 50));
    for (int k = 0; k < s->Capacity[SurSeg_RoadObj]; k++) {
        const tSurroundingObj &o = s->Seg[SurSeg_RoadObj][k];
        if (o.ObjId >= 0) {
            EXPECT_LT(std::fabs(o.RoadObj.Centre[0] - 11.34), 50);
        }
    }
}

// More road objects in the window than slots: nothing is added, the window shrinks by 1 m at
// each scan until the candidates fit, and the warning comes once.
TEST_F(SurroundingRoadTest, RoadObjectsOverflowShrinkTheWindowByOneMetrePerScan)
{
    Link = straightRoad();
    posts(-149.95, 149.95, 0.1); // 3000 posts, 20 per metre of window width, none on a border
    finishRoad();
    const std::vector<double> xs = allPostsX();
    ASSERT_EQ(xs.size(), 3000u);
    int i = -1;
    tSurroundingCfg cfg{};
    cfg.RoadObjSelC = 1;
    const tSurrounding *s = Surrounding_Register(Fr1A, 120, &i, &cfg, 0, nullptr);
    ASSERT_EQ(Surrounding_Allocate(), 0);
    tSurroundingPriv *p = surrounding_Priv(i);
    ASSERT_GT(countWithin(xs, 0, 140), 2000);
    EXPECT_EQ(s->InUse[SurSeg_RoadObj], 0);
    EXPECT_EQ(p->Range[SurSeg_RoadObj], 139);
    EXPECT_EQ(warnings(), std::vector<std::string>{TooMany});

    // Moving 0.3 m a cycle along y scans every cycle: one metre less each time until it fits.
    double r = 139, y = 0;
    int scans = 0;
    while (s->InUse[SurSeg_RoadObj] == 0 && scans < 100) {
        y += 0.3;
        moveCarrier(0, y);
        cycle(i);
        ASSERT_TRUE(p->Rescan);
        scans++;
        const int n = countWithin(xs, 0, r);
        if (n > 2000) {
            r -= 1;
            EXPECT_EQ(p->Range[SurSeg_RoadObj], r);
            EXPECT_EQ(s->InUse[SurSeg_RoadObj], 0);
        } else {
            EXPECT_EQ(s->InUse[SurSeg_RoadObj], n);
            EXPECT_EQ(p->Range[SurSeg_RoadObj], r);
        }
    }
    EXPECT_EQ(scans, 40); // 139 m down to 100 m, where 2000 posts lie within: all slots
    EXPECT_EQ(s->InUse[SurSeg_RoadObj], 2000);
    EXPECT_TRUE(warnings().empty());
    // Full: the window stays.
    for (int k = 0; k < 5; k++) {
        moveCarrier(0, y += 0.3);
        cycle(i);
    }
    EXPECT_EQ(p->Range[SurSeg_RoadObj], 100);
}

// Lightly used windows grow back by 0.5 m: the traffic's each update, a static kind's each scan,
// up to the requested range + 20 m.
TEST_F(SurroundingRoadTest, WindowsGrowBackByHalfAMetre)
{
    Link = straightRoad();
    posts(-100, 100, 10);
    finishRoad();
    int i = -1;
    tSurroundingCfg cfg = trafficOnly();
    cfg.RoadObjSelC = 1;
    ASSERT_NE(Surrounding_Register(Fr1A, 30, &i, &cfg, 0, nullptr), nullptr);
    ASSERT_EQ(Surrounding_Allocate(), 0);
    tSurroundingPriv *p = surrounding_Priv(i);
    p->Range[SurSeg_Traffic] = 45;
    p->Range[SurSeg_RoadObj] = 45;
    for (int k = 1; k <= 12; k++) {
        moveCarrier(0.07 * k, 0); // scanned at cycles 3, 6, 9, 12
        cycle(i);
        EXPECT_EQ(p->Range[SurSeg_Traffic], std::min(50.0, 45 + 0.5 * k)) << k;
        EXPECT_EQ(p->Range[SurSeg_RoadObj], 45 + 0.5 * (k / 3)) << k;
    }
}

// Lanes with their neighbours in the driving direction, lane boundaries, and the link and the
// junction of a crossing with their boxes.
TEST_F(SurroundingRoadTest, LanesCurvesLinksAndJunctionsOfTheRoad)
{
    int junc = -1;
    ASSERT_GE(Road.planeCrossingRoute(&junc), 0);
    finishRoad();
    int i = -1;
    tSurroundingCfg cfg{};
    cfg.CurveLaneSel = (uint64_t(1) << 32) | (1u << 2); // lanes of type 0, lane boundaries
    cfg.LinkJuncSel = 3;
    moveCarrier(-40, 0); // the west link's middle: window 20 m beyond 0 reaches x = -60 .. -20
    const tSurrounding *s = Surrounding_Register(Fr1A, 0, &i, &cfg, 0, nullptr);
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(Surrounding_Allocate(), 0);
    EXPECT_EQ(s->PathMode, RoadGetPathMode(Road.road));

    // The west link: one lane a side; seen along the link (eastward) the right lane's left
    // neighbour is the left lane, and the left lane, driven westward, has the right lane on its
    // left.
    ASSERT_EQ(s->InUse[SurSeg_LinkJunc], 1);
    const tSurroundingObj &link = s->Seg[SurSeg_LinkJunc][0];
    EXPECT_EQ(link.Kind, SurKind_LinkJunc);
    EXPECT_EQ(link.LinkJunc.ObjType, ROAD_OT_LINK);
    EXPECT_NEAR(link.LinkJunc.BBox[0], -60, 0.5);
    EXPECT_NEAR(link.LinkJunc.BBox[3], -10, 0.5);
    ASSERT_EQ(s->InUse[SurSeg_Lane], 2);
    const tSurroundingObj *left = nullptr, *right = nullptr;
    for (int k = 0; k < 2; k++) {
        const tSurroundingObj &o = s->Seg[SurSeg_Lane][k];
        EXPECT_EQ(o.Kind, SurKind_Lane);
        EXPECT_EQ(o.Lane.NextToRef, 1);
        const tRoadPath *path = RoadGetRoadPathByObjId(Road.road, o.Lane.PathId);
        ASSERT_NE(path, nullptr);
        (path->dirOnRef > 0 ? right : left) = &o;
    }
    ASSERT_TRUE(left && right);
    EXPECT_EQ(right->Lane.LeftId, left->ObjId);
    EXPECT_EQ(right->Lane.RightId, -1);
    EXPECT_EQ(left->Lane.LeftId, right->ObjId);
    EXPECT_EQ(left->Lane.RightId, -1);
    // Both lanes lead into the crossing on one side and come from the link's far end on the other.
    EXPECT_EQ(right->Lane.nSuc > 0 ? right->Lane.SucIds[0] : -1, junc);
    EXPECT_EQ(left->Lane.nPre > 0 ? left->Lane.PreIds[0] : -1, junc);

    // Lane boundaries in the window, each a curve of line class 1 overlapping the window.
    ASSERT_GT(s->InUse[SurSeg_Curve], 0);
    for (int k = 0; k <= s->LastUsed[SurSeg_Curve]; k++) {
        const tSurroundingObj &o = s->Seg[SurSeg_Curve][k];
        if (o.ObjId < 0) continue;
        EXPECT_EQ(o.Class, 1);
        EXPECT_EQ(o.Curve.CurveType, ROAD_PCC_LANEBOUNDARY);
        EXPECT_FALSE(o.Curve.BBox[3] < -60 || o.Curve.BBox[0] > -20);
    }

    // Moving onto the crossing brings the junction and the other links.
    moveCarrier(0, 0);
    cycle(i);
    std::set<int> types;
    for (int k = 0; k <= s->LastUsed[SurSeg_LinkJunc]; k++)
        if (s->Seg[SurSeg_LinkJunc][k].ObjId >= 0)
            types.insert(s->Seg[SurSeg_LinkJunc][k].LinkJunc.ObjType);
    EXPECT_EQ(types, (std::set<int>{ROAD_OT_LINK, ROAD_OT_JUNCTION}));
    const tSurroundingObj *j =
        Surrounding_GetSObjByObjId(s->Seg[SurSeg_LinkJunc], junc, s->Capacity[SurSeg_LinkJunc]);
    ASSERT_NE(j, nullptr);
    EXPECT_EQ(j->LinkJunc.Junc.juncId, junc);
    EXPECT_EQ(j->LinkJunc.Junc.nArms, 4);
}

// Road markings and a barrier as curves: the line class of the marking's line type or the
// barrier's kind, a dashed marking's dash lengths, the colour of the marking's material.
TEST_F(SurroundingRoadTest, MarkingsAndBarriersAsCurves)
{
    Link = straightRoad();
    const int line = RoadGetLinkRefLineObjId(Road.road, Link);
    const struct {
        double t;
        int lineType;
        const char *material; // nullptr: none
        int lineClass;
        int rgb[3];
        double dash[2];
    } marks[] = {
        {0, 2, "1,0.2,0", 5, {255, 51, 0}, {3, 6}},   // dashed: its dash values
        {3.5, 1, "yellow", 4, {255, 255, 0}, {0, 0}}, // a colour name
        {-3.5, 11, nullptr, 2, {0, 0, 0}, {0, 0}},
        {-6.9, 12, "violet", 14, {237, 130, 237}, {0, 0}},
    };
    std::vector<int> ids;
    for (const auto &m : marks) {
        tRoadSensorObj rec{};
        tRoadSORoadMarking &r = rec.RoadMarking;
        r.s0 = 0, r.s1 = 400, r.t = m.t;
        r.param[0] = 0.12, r.param[1] = 0.002, r.param[2] = 3, r.param[3] = 6;
        r.sensorValue = 1;
        r.latRef = ROAD_LATREF_REFLINE;
        r.lineType = m.lineType;
        r.mode = LK_Offset;
        ids.push_back(RoadAddSensorObject(Road.road, line, ROAD_OT_ROADMARKING, &rec));
        ASSERT_GE(ids.back(), 0);
        if (m.material) {
            tRoadMaterial mat{};
            mat.name = const_cast<char *>(m.material);
            ASSERT_EQ(RoadObjectSetMaterial(Road.road, ids.back(), 0, &mat), 0);
        }
    }
    tRoadSensorObj rec{};
    tRoadSOTrfBarrier &b = rec.TrfBarrier;
    b.s0 = 0, b.s1 = 400, b.t = -8.5;
    b.width = 0.3, b.height = 0.9, b.postDist = 4;
    b.sensorValue = 1;
    b.latRef = ROAD_LATREF_REFLINE;
    b.kind = 3, b.postKind = 1;
    b.mode = LK_Offset;
    ASSERT_GE(RoadAddSensorObject(Road.road, line, ROAD_OT_TRFBARRIER, &rec), 0);
    finishRoad();

    int i = -1;
    tSurroundingCfg cfg{};
    cfg.CurveLaneSel = (1u << 4) | (1u << 12); // markings, barriers
    const tSurrounding *s = Surrounding_Register(Fr1A, 30, &i, &cfg, 0, nullptr);
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(Surrounding_Allocate(), 0);
    int nMarks = 0, nBarriers = 0;
    for (int k = 0; k <= s->LastUsed[SurSeg_Curve]; k++) {
        const tSurroundingObj &o = s->Seg[SurSeg_Curve][k];
        if (o.ObjId < 0) continue;
        const int src = o.Curve.Curve->first->sourceId;
        if (o.Curve.CurveType == ROAD_PCC_BARRIER) {
            nBarriers++;
            EXPECT_EQ(o.Class, 16);
            continue;
        }
        ASSERT_EQ(o.Curve.CurveType, ROAD_PCC_MARKING);
        nMarks++;
        const auto m = std::find(ids.begin(), ids.end(), src) - ids.begin();
        ASSERT_LT(m, (long)ids.size());
        SCOPED_TRACE(marks[m].lineType);
        EXPECT_EQ(o.Class, marks[m].lineClass);
        for (int c = 0; c < 3; c++) EXPECT_EQ(o.Curve.Colour[c], marks[m].rgb[c]);
        EXPECT_EQ(o.Curve.Dash[0], marks[m].dash[0]);
        EXPECT_EQ(o.Curve.Dash[1], marks[m].dash[1]);
    }
    EXPECT_EQ(nMarks, 4);
    EXPECT_EQ(nBarriers, 1);
}

// The faces of a road object's box: corners at the box's, normals outward, corners in the order
// B + w v, B, A, A + w v.
TEST_F(SurroundingRoadTest, BoxFacesOfARoadObject)
{
    Link = straightRoad();
    posts(5, 5, 0);
    finishRoad();
    int i = -1;
    tSurroundingCfg cfg{};
    cfg.RoadObjSelC = 1;
    const tSurrounding *s = Surrounding_Register(Fr1A, 30, &i, &cfg, 0, nullptr);
    ASSERT_EQ(Surrounding_Allocate(), 0);
    ASSERT_EQ(s->InUse[SurSeg_RoadObj], 1);
    const tSurroundingObj &o = s->Seg[SurSeg_RoadObj][0];
    EXPECT_EQ(o.Kind, SurKind_RoadObj);
    EXPECT_EQ(o.Type, ROAD_SOBOX_GUIDEPOST);
    EXPECT_EQ(o.Class, 0);
    EXPECT_EQ(o.ObjKind, ObjIdType_RoadObj);
    EXPECT_EQ(o.RCSClass, -1);
    int n = 0;
    const tEnvelopeArea *faces = nullptr;
    Surrounding_GetBBoxArea(&o.RoadObj.BBox, &n, &faces);
    ASSERT_EQ(n, 6);
    const tSurRoadObjItem &r = o.RoadObj;
    const double *ax[3] = {r.xAxis, r.yAxis, r.zAxis};
    std::set<std::tuple<long, long, long>> corners;
    for (int f = 0; f < 6; f++) {
        const tEnvelopeArea &a = faces[f];
        for (int c = 0; c < 4; c++) {
            // each corner is the centre plus or minus half an extent along each axis
            double d[3], loc[3];
            for (int k = 0; k < 3; k++) d[k] = a.K[c][k] - r.Centre[k];
            for (int m = 0; m < 3; m++) {
                loc[m] = d[0] * ax[m][0] + d[1] * ax[m][1] + d[2] * ax[m][2];
                EXPECT_NEAR(std::fabs(loc[m]), r.Ext[m] / 2, 1e-9) << f << c << m;
            }
            corners.insert({std::lround(loc[0] / r.Ext[0]), std::lround(loc[1] / r.Ext[1]),
                            std::lround(loc[2] / r.Ext[2])});
            const double out = d[0] * a.Normal[0] + d[1] * a.Normal[1] + d[2] * a.Normal[2];
            EXPECT_GT(out, 0) << "normal outward";
        }
        // B + w v, B, A, A + w v: K0 - K1 = K3 - K2 = w v, K1 - K2 = 2 h u.
        for (int k = 0; k < 3; k++) {
            EXPECT_NEAR(a.K[0][k] - a.K[1][k], a.Extent * a.D1[k], 1e-12);
            EXPECT_NEAR(a.K[3][k] - a.K[2][k], a.Extent * a.D1[k], 1e-12);
            EXPECT_NEAR(a.K[1][k] - a.K[2][k], 2 * a.HalfExtent * a.D2[k], 1e-12);
        }
    }
    EXPECT_EQ(corners.size(), 8u);
    Surrounding_ClearBBoxArea(&o.RoadObj.BBox, faces);
}

// A light on a pole at the road's edge: the pole is its own root, the light hangs on it; both
// carry their road position and the light its controller (none here) and state (unknown).
TEST_F(SurroundingRoadTest, ALightOnAPole)
{
    Link = straightRoad();
    const int line = RoadGetLinkRefLineObjId(Road.road, Link);
    tRoadSensorObj mount{}, light{};
    mount.Mount = tRoadSOMount{210, -6.5, 0, 4, 0, 0, 0, 0, ROAD_LATREF_REFLINE, ROAD_MOUNT_POLE1};
    const int m = RoadAddSensorObject(Road.road, line, ROAD_OT_MOUNT, &mount);
    light.TrfLight = tRoadSOTrfLight{-1, 0, ROAD_LATREF_REFLINE, -1, 3, 0, 0, 0, 0, 0};
    const int l = RoadAddSensorObject(Road.road, m, ROAD_OT_TRFLIGHT, &light);
    ASSERT_GE(l, 0);
    finishRoad();
    int i = -1;
    tSurroundingCfg cfg{};
    cfg.RoadObjSelA = cfg.RoadObjSelB = 1;
    const tSurrounding *s = Surrounding_Register(Fr1A, 30, &i, &cfg, 0, nullptr);
    ASSERT_EQ(Surrounding_Allocate(), 0);
    ASSERT_EQ(s->InUse[SurSeg_RoadObj], 2);
    const int n = s->Capacity[SurSeg_RoadObj];
    const tSurroundingObj *pole = Surrounding_GetSObjByObjId(s->Seg[SurSeg_RoadObj], m, n);
    const tSurroundingObj *head = Surrounding_GetSObjByObjId(s->Seg[SurSeg_RoadObj], l, n);
    ASSERT_TRUE(pole && head);
    EXPECT_EQ(pole->Type, ROAD_SOBOX_MOUNT);
    EXPECT_EQ(pole->RoadObj.RootId, m);
    EXPECT_EQ(head->Type, ROAD_SOBOX_TRFLIGHT);
    EXPECT_EQ(head->RoadObj.ParentId, m);
    EXPECT_EQ(head->RoadObj.RootId, m);
    EXPECT_EQ(head->RoadObj.CtrlId, -1);
    EXPECT_EQ(head->RoadObj.LightState, -1);
    for (const tSurroundingObj *o : {pole, head}) {
        EXPECT_EQ(o->RoadObj.RoadValid, 1);
        EXPECT_NEAR(o->RoadObj.sRoad, o->RoadObj.Centre[0] + 200,
                    1e-6); // the link starts at x = -200
        EXPECT_NEAR(o->RoadObj.tRoad, o->RoadObj.Centre[1], 1e-6);
        EXPECT_NEAR(o->RoadObj.Centre[0], 10, 0.5);
        EXPECT_NEAR(o->RoadObj.Centre[1], -6.5, 0.5);
    }
}

// ---- messages and states ----

TEST_F(SurroundingTest, WrongIndexWarnsAndOtherStatesLeaveTheSet)
{
    add(10, 0);
    int i = -1;
    const tSurroundingCfg cfg = trafficOnly();
    const tSurrounding *s = Surrounding_Register(Fr1A, 30, &i, &cfg, 0, nullptr);
    ASSERT_EQ(Surrounding_Allocate(), 0);
    for (int bad : {-1, 1}) {
        Surrounding_Update(bad);
        EXPECT_EQ(warnings(), std::vector<std::string>{
                                  "Surrounding: Called Surrounding_Update() with wrong index"});
    }
    SimCore.State = SCState_Idle;
    cycle(i);
    EXPECT_EQ(s->InUse[SurSeg_Traffic], 0) << "filled only while simulating";
    SimCore.State = SCState_Simulate;
    cycle(i);
    EXPECT_EQ(s->InUse[SurSeg_Traffic], 2);
}

// ---- allocation ----

// A moving carrier among traffic on a road with posts, lanes, curves and links: the updates and
// copy refreshes allocate nothing.
TEST_F(SurroundingRoadTest, UpdatesAllocateNothing)
{
    if (!testAllocCountingWorks()) GTEST_SKIP() << "operator new is not the counting one";
    Link = straightRoad();
    posts(-190, 190, 2);
    const int line = RoadGetLinkRefLineObjId(Road.road, Link);
    for (double x = -180; x < 190; x += 40) { // a traffic light on a pole every 40 m
        tRoadSensorObj mount{}, light{};
        mount.Mount =
            tRoadSOMount{x + 200, -8, 0, 4, 0, 0, 0, 0, ROAD_LATREF_REFLINE, ROAD_MOUNT_POLE1};
        const int m = RoadAddSensorObject(Road.road, line, ROAD_OT_MOUNT, &mount);
        ASSERT_GE(m, 0);
        light.TrfLight = tRoadSOTrfLight{-1, 0, ROAD_LATREF_REFLINE, -1, 3, 0, 0, 0, 0, 0};
        ASSERT_GE(RoadAddSensorObject(Road.road, m, ROAD_OT_TRFLIGHT, &light), 0);
    }
    finishRoad();
    for (int k = 0; k < 30; k++) add(-150 + 10 * k, k % 2 ? 1.75 : -1.75);
    tSurroundingCfg cfg = trafficOnly();
    cfg.RoadObjSelA = cfg.RoadObjSelB = cfg.RoadObjSelC = 1;
    cfg.CurveLaneSel = 0xffffffff00007fffull;
    cfg.LinkJuncSel = 3;
    tSurrounding *copy = Surrounding_Register_threadsafe(Fr1A, 50, &cfg, 0, nullptr);
    ASSERT_NE(copy, nullptr);
    const int i = copy->Index;
    ASSERT_EQ(Surrounding_Allocate(), 0);
    TestAllocs = 0;
    TestCountAllocs = true;
    for (int k = 0; k < 300; k++) {
        moveCarrier(-150 + 1.0 * k, 0);
        for (int o = 0; o < 30; o++) place(o, -150 + 10 * o + 0.5 * k, o % 2 ? 1.75 : -1.75);
        SimCore.CycleNo++;
        Surrounding_Update_threadsafe(copy);
    }
    TestCountAllocs = false;
    EXPECT_EQ(TestAllocs.load(), 0);
    EXPECT_GT(Surrounding[i].InUse[SurSeg_RoadObj], 0);
    std::set<int> categories;
    for (int k = 0; k <= Surrounding[i].LastUsed[SurSeg_RoadObj]; k++)
        if (Surrounding[i].Seg[SurSeg_RoadObj][k].ObjId >= 0)
            categories.insert(Surrounding[i].Seg[SurSeg_RoadObj][k].Type);
    EXPECT_EQ(categories,
              (std::set<int>{ROAD_SOBOX_MOUNT, ROAD_SOBOX_TRFLIGHT, ROAD_SOBOX_GUIDEPOST}));
    EXPECT_GT(Surrounding[i].InUse[SurSeg_Lane], 0);
    EXPECT_GT(Surrounding[i].InUse[SurSeg_Traffic], 1);
    Surrounding_Destroy_threadsafe(&copy);
}

} // namespace
