// Radar sensor, output side: the lanes counted beside the sensor from a lane list, the relevant
// target and LeftInGroup of a run's entries and the target's list slot, by hand; and the
// model run on a worker thread giving the list of the inline run bit for bit.
#include "sensors/RadarSensor.h"
#include "sensors/RadarSensor_Internal.h"

#include "core/num/ObjectId.h"
#include "core/rt/Log.h"
#include "core/rt/SimCore.h"
#include "core/rt/VKThread.h"
#include "core/dict/DataDict.h"
#include "infofile/Info.h"
#include "road/eval/RoadEval.h"
#include "sensors/BdyFrame.h"
#include "sensors/SensorAssembly.h"
#include "sensors/SensorCycle.h"
#include "sensors/Surrounding.h"
#include "vehicle/Vehicle.h"
#include "vehicle/records/DriverRecords.h"

#include "tests/common/AllocCount_TestUtil.h"
#include "tests/common/LogCatch_TestUtil.h"
#include "tests/common/TrafficObjects_TestUtil.h"
#include "tests/sensors/RadarSensor_TestUtil.h"
#include "tests/sensors/SensorScene_TestUtil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// ---- lanes ----

// A lane list whose lists hold lanes of the kinds given, the sensor's lane at iAct.
tRoadLaneList laneList(std::vector<int> first, std::vector<int> second, int iAct, int actIsRight)
{
    tRoadLaneList l{};
    l.nLeft = (int)first.size();
    l.nRight = (int)second.size();
    for (size_t k = 0; k < first.size(); k++) l.Left[k].Type = first[k], l.Left[k].Index = (int)k;
    for (size_t k = 0; k < second.size(); k++)
        l.Right[k].Type = second[k], l.Right[k].Index = (int)k;
    l.iAct = iAct;
    l.ActIsRight = actIsRight;
    return l;
}

TEST(RadarLanes, CountedOnTheSensorsSideOnly)
{
    struct Case {
        const char *what;
        std::vector<int> first, second;
        int iAct, actIsRight, nL, nR;
    };
    const Case cases[] = {
        // three driving lanes in the first list, the sensor in the middle one: its own lane and
        // the one nearer the reference line are right of it, the outer one left
        {"first list, middle lane", {0, 0, 0}, {0, 0}, 1, 0, 1, 2},
        {"first list, inner lane", {0, 0, 0}, {0, 0}, 0, 0, 2, 1},
        // in the second list the sides swap
        {"second list, middle lane", {0, 0}, {0, 0, 0}, 1, 1, 2, 1},
        {"second list, outer lane", {0, 0}, {0, 0, 0}, 2, 1, 3, 0},
        // only kinds 0, 17 and 18 count: a shoulder (kind 4) and a kerb (kind 9) do not
        {"kinds", {17, 4, 0, 18, 9}, {}, 2, 0, 1, 2},
        {"empty list", {}, {0, 0}, -1, 0, 0, 0},
    };
    for (const Case &c : cases) {
        const tRoadLaneList l = laneList(c.first, c.second, c.iAct, c.actIsRight);
        int nL = -1, nR = -1;
        radarSensor_CountLanes(&l, &nL, &nR);
        EXPECT_EQ(nL, c.nL) << c.what;
        EXPECT_EQ(nR, c.nR) << c.what;
    }
}

// ---- relevant target and groups ----

struct Entry {
    tRadarObj Obj;
    int SurIdx;
    int Visible;
    double AzMeas;
};

Entry entry(int id, double x, double y, double probObst, int visible = 1, int group = -1)
{
    Entry e{};
    e.Obj.ObjId = id;
    e.Obj.DistX = x;
    e.Obj.DistY = y;
    e.Obj.ProbObst = probObst;
    e.Obj.GroupId = group;
    e.Obj.LeftInGroup = 99;
    e.SurIdx = id - 100;
    e.Visible = visible;
    e.AzMeas = std::atan2(y, x);
    return e;
}

int targetOf(std::vector<Entry> &v)
{
    return radarSensor_TargetAndGroups((int)v.size(), [&v](int k) {
        return tRadarTgtItem{&v[k].Obj, v[k].SurIdx, v[k].Visible, v[k].AzMeas};
    });
}

TEST(RadarTarget, TheNearestObstacleInView)
{
    struct Case {
        const char *what;
        std::vector<Entry> entries;
        int target;
    };
    const Case cases[] = {
        // the distance in the x-y plane decides, not x alone: 20² + 15² > 24²
        {"nearest", {entry(101, 30, 0, 1), entry(102, 20, 15, 1), entry(103, 24, 0, 0.2)}, 103},
        {"no obstacle probability", {entry(101, 30, 0, 1), entry(102, 10, 0, 0)}, 101},
        {"not in view", {entry(101, 30, 0, 1), entry(102, 10, 0, 1, 0)}, 101},
        {"equal distances: the first", {entry(101, 20, 2, 1), entry(102, 20, -2, 1)}, 101},
        {"none", {entry(101, 30, 0, 0), entry(102, 10, 0, 1, 0)}, -1},
        {"none at all", {}, -1},
    };
    for (const Case &c : cases) {
        std::vector<Entry> v = c.entries;
        EXPECT_EQ(targetOf(v), c.target) << c.what;
        for (const Entry &e : v) EXPECT_EQ(e.Obj.LeftInGroup, -1) << c.what; // no groups
    }
}

// A group of three (leader 101 with members 102 and 103, slots 1, 2, 3): the target nearest is
// a member, so the leader stands for it; the leader's LeftInGroup is the member furthest left
// (largest azimuth) when that lies beyond the leader's own.
TEST(RadarTarget, AMemberStandsForItsLeader)
{
    std::vector<Entry> v = {entry(101, 40, 0.0, 1, 1, 1), entry(102, 39.9, 0.3, 1, 1, 1),
                            entry(103, 40, 0.6, 1, 1, 1), entry(104, 60, 0, 1)};
    EXPECT_EQ(targetOf(v), 101);
    EXPECT_EQ(v[0].Obj.LeftInGroup, 103);
    EXPECT_EQ(v[1].Obj.LeftInGroup, -1);
    EXPECT_EQ(v[2].Obj.LeftInGroup, -1);
    EXPECT_EQ(v[3].Obj.LeftInGroup, -1);
    // the leader furthest left keeps its own id
    v[0].Obj.DistY = 1;
    v[0].AzMeas = std::atan2(1.0, 40.0);
    EXPECT_EQ(targetOf(v), 101); // member 102 nearest now, its leader standing for it
    EXPECT_EQ(v[0].Obj.LeftInGroup, 101);
    // a member out of view neither leads nor is the target
    v[1].Visible = 0;
    v[0].AzMeas = 0;
    EXPECT_EQ(targetOf(v), 101);
    EXPECT_EQ(v[0].Obj.LeftInGroup, 103);
}

// MaxNumObj 3 with five reported entries, sorted by distance: the target's slot while it is
// listed, -1 and the overflow flag when it is the fourth; an entry not existing yet
// (ProbExist 0) or a group member neither takes a place nor overflows.
TEST(RadarTarget, ItsSlotAndTheOverflow)
{
    tRadarEntry e[5]{};
    tRadarEntry *list[5];
    const int slots[] = {2, 0, 1, -1, -1};
    for (int k = 0; k < 5; k++) {
        e[k].Obj.ObjId = 200 + k;
        e[k].Obj.Dist = 10.0 * (k + 1);
        e[k].Obj.ProbExist = 5;
        e[k].Active = slots[k] >= 0;
        e[k].Slot = slots[k];
        list[k] = &e[k];
    }
    struct Case {
        int target, slot, overflow;
    };
    const Case cases[] = {{200, 2, 0},  {202, 1, 0}, {203, -1, 1},
                          {204, -1, 1}, {-1, -1, 0}, {999, -1, 0}};
    for (const Case &c : cases) {
        int overflow = -1;
        EXPECT_EQ(radarSensor_TargetSlot(list, 5, c.target, 3, &overflow), c.slot) << c.target;
        EXPECT_EQ(overflow, c.overflow) << c.target;
    }
    e[1].Obj.ProbExist = 0; // the second not yet existing: the fourth moves up to third
    e[1].Active = 0;
    e[1].Slot = -1;
    int overflow = -1;
    EXPECT_EQ(radarSensor_TargetSlot(list, 5, 203, 3, &overflow), -1);
    EXPECT_EQ(overflow, 0);
    // existing but a member of another's group: not listed, so it takes no place either, and
    // as the target itself it would not be reported
    e[1].Obj.ProbExist = 5;
    e[1].Member = 1;
    EXPECT_EQ(radarSensor_TargetSlot(list, 5, 203, 3, &overflow), -1);
    EXPECT_EQ(overflow, 0);
    EXPECT_EQ(radarSensor_TargetSlot(list, 5, 201, 3, &overflow), -1);
    EXPECT_EQ(overflow, 0);
    e[1].Member = 0; // reported again: the fourth overflows
    EXPECT_EQ(radarSensor_TargetSlot(list, 5, 203, 3, &overflow), -1);
    EXPECT_EQ(overflow, 1);
}

// ---- inline and on a worker ----

constexpr int nTrf = 6;

class RadarWorkerTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { VKTh_Init(); }

    tBdyFrame Frame1A{};
    TrafficObjects Trf{nTrf};
    tTrafficObj Ego{};
    std::vector<tTrafficObj *> List;
    tInfo *Inf = nullptr;
    std::string Proj;
    char *Proj0 = nullptr, *Data0 = nullptr;
    tEnv Env0{};
    uint32_t Seed0 = 0;
    int MeasuredDT0 = 0;

    void SetUp() override
    {
        LogCatch::start();
        Env0 = Env;
        Env.Temperature = 290;
        Env.RainRate = 0;
        Env.VisRangeInFog = 1e5;
        Proj0 = SimCore.ProjectDir;
        Data0 = SimCore.DataDir;
        Seed0 = SimCore.RandomSeed;
        MeasuredDT0 = SimCore.MeasuredDT;
        SimCore.MeasuredDT = 0;
        Proj = ::testing::TempDir() + "radar_out_" + std::to_string(::getpid());
        std::filesystem::create_directories(Proj + "/Data/Sensor");
        SimCore.ProjectDir = Proj.data();
        SimCore.DataDir = const_cast<char *>("Data");
        SimCore.DeltaT = 0.001;
        SimCore.RandomSeed = 4711;
        tInfo *g = radarTestGainMap("20 20\n20 20\n20 20");
        ASSERT_EQ(InfoWrite(g, (Proj + "/Data/Sensor/Radar_AntennaGain").c_str()), 0);
        InfoDelete(g);
        tInfo *r = radarTestRCSMap("-180\n0\n180", "5\n10\n5", "deg", "10log10");
        ASSERT_EQ(InfoWrite(r, (Proj + "/Data/Sensor/RCS_Car").c_str()), 0);
        InfoDelete(r);
        ASSERT_EQ(sensorScene_clockAndFrame(Frame1A), 0);
        sensorScene_ego(Ego);
        Inf = InfoNew();
        sensorScene_radarParams(Inf, {{"MaxNumObj", "4"}});
        ASSERT_EQ(SensorAssembly_Init(), 0);
        ASSERT_EQ(RadarSensor_Init(), 0);
    }
    void TearDown() override
    {
        sensorScene_teardown(RadarSensor_CleanUp, Inf);
        Env = Env0;
        SimCore.ProjectDir = Proj0;
        SimCore.DataDir = Data0;
        SimCore.RandomSeed = Seed0;
        SimCore.RandomSeedUsed = 0;
        SimCore.MeasuredDT = MeasuredDT0;
        SimCore.State = 0;
        SimCore.CycleNo = 0;
        SimCore.Time = 0;
        std::filesystem::remove_all(Proj);
        const auto errs = LogCatch::take(LogKind_Err, false);
        LogOutputHook = nullptr;
        EXPECT_TRUE(errs.empty()) << errs.front();
    }
    void rebuildList()
    {
        sensorScene_vehicleList(Ego, Trf, List, nTrf);
    }
    // The test-run start of one front radar, inline or on a worker, to the last start cycle.
    int start(bool threaded, double cycleMs, double latency = 0)
    {
        SimCore.Time = 0;
        SimCore.CycleNo = 1;
        SensorSceneMount m{SensorType_Radar, "Vhcl.Front", Inf};
        m.CycleTime = (int)cycleMs;
        m.Threaded = threaded;
        m.Latency = latency;
        EXPECT_EQ(sensorScene_pushSensor(m), 0);
        EXPECT_EQ(Surrounding_New(), 0);
        const int rc = RadarSensor_New();
        if (rc != 0) return rc;
        EXPECT_EQ(Surrounding_Allocate(), 0);
        SimCore.State = SCState_StartLastCycle;
        const int rcLast = RadarSensor_Calc(SimCore.DeltaT);
        SimCore.State = SCState_Simulate;
        return rcLast;
    }
    void stop()
    {
        RadarSensor_Delete();
        SensorAssembly_Cleanup();
        EXPECT_EQ(SensorAssembly_Init(), 0);
        Surrounding_Cleanup();
    }
    // Cars driving ahead at their own speeds, some leaving the view; every published list
    // (all slots, every field) and the global record, per cycle.
    std::vector<unsigned char> run(bool threaded, double latency = 0)
    {
        const double start0[][3] = {{20, 0, 0}, {35, 3, 0}, {50, -3, 0}, {70, 1, 0}, {90, -1, 0}};
        const double speeds[] = {1, -2, 0.5, -4, 3};
        for (int k = 0; k < 5; k++) {
            if (Traffic_Data.nObj <= k) {
                const int i = Trf.Add(("T" + std::to_string(k)).c_str(), start0[k], 0, speeds[k]);
                Trf.Pub(i).DetectMask = 1;
                Trf.Pub(i).RCSClass = RadarRCS_Car;
            }
            Trf.SetPose(k, start0[k], k == 1 ? 0.3 : 0, speeds[k]);
        }
        rebuildList();
        EXPECT_EQ(start(threaded, 10, latency), 0);
        EXPECT_EQ(RadarSensor_GetByIndex(0) != nullptr, true);
        std::vector<unsigned char> out;
        for (int step = 0; step < 1500; step++) {
            SimCore.CycleNo++;
            for (int k = 0; k < 5; k++) {
                double p[3] = {start0[k][0] + speeds[k] * SimCore.Time, start0[k][1], start0[k][2]};
                if (k == 1) p[1] += 5 * SimCore.Time; // drifts out of the view
                Trf.SetPose(k, p, k == 1 ? 0.3 : 0, speeds[k]);
            }
            BdyFrame_Calc();
            EXPECT_EQ(RadarSensor_Calc(SimCore.DeltaT), 0);
            SimCore.Time += SimCore.DeltaT;
            const tRadarSensor *s = RadarSensor_GetByIndex(0);
            const auto *l = reinterpret_cast<const unsigned char *>(s->ObjList);
            out.insert(out.end(), l, l + s->MaxNumObj * sizeof(tRadarObj));
            const auto *g = reinterpret_cast<const unsigned char *>(s->GlobalInf);
            out.insert(out.end(), g, g + sizeof(tRadarGlobalInf));
        }
        stop();
        return out;
    }
};

TEST_F(RadarWorkerTest, AWorkerGivesTheInlineListBitForBit)
{
    std::vector<unsigned char> without;
    for (const bool falseTargets : {false, true}) {
        SCOPED_TRACE(falseTargets ? "with clutter objects" : "without false targets");
        if (falseTargets) { // the clutter objects take the pedestrian's cross section
            tInfo *r = radarTestRCSMap("-180\n0\n180", "-8\n-8\n-8", "deg", "10log10");
            ASSERT_EQ(InfoWrite(r, (Proj + "/Data/Sensor/RCS_Pedestrian").c_str()), 0);
            InfoDelete(r);
            InfoSetStr(Inf, "Sensor.Param.0.FalsePosActive", "1");
            InfoSetStr(Inf, "Sensor.Param.0.ClutterObjMean", "5");
        }
        const auto inlineList = run(false);
        const auto worker = run(true);
        const auto worker2 = run(true);
        ASSERT_EQ(inlineList.size(), worker.size());
        EXPECT_TRUE(inlineList == worker);
        EXPECT_TRUE(worker == worker2);
        // the lists were not empty: the cars ahead were listed with their distances
        const size_t per = 4 * sizeof(tRadarObj) + sizeof(tRadarGlobalInf);
        tRadarObj last[4];
        std::memcpy(last, &worker[worker.size() - per], sizeof last);
        int listed = 0;
        for (const tRadarObj &o : last) listed += o.ObjId >= 0 && o.Dist > 15;
        EXPECT_GE(listed, falseTargets ? 1 : 3);
        tRadarGlobalInf g;
        std::memcpy(&g, &worker[worker.size() - sizeof g], sizeof g);
        EXPECT_EQ(g.RolCount, 150u); // one list per 10 ms cycle
        // the car straight ahead stands in the path: it is the relevant target, in its slot
        ASSERT_GE(g.RelvTgt, 0);
        ASSERT_LT(g.RelvTgt, 4);
        EXPECT_NEAR(last[g.RelvTgt].DistY, 0, 0.5);
        // its box centre half its length ahead of its reference point, 20 m + 1 m/s for 1.5 s
        EXPECT_NEAR(last[g.RelvTgt].Dist, 20 + 1 * 1.5 + Trf.Pub(0).Length / 2, 0.5);
        if (falseTargets)
            EXPECT_FALSE(inlineList == without) << "the clutter objects change the list";
        else
            without = inlineList;
    }
}

// With a latency of one cycle the worker's result goes out at the next trigger, before the new
// calculation starts: the list published then is the one the inline run published a cycle
// (ten steps) earlier, bit for bit.
TEST_F(RadarWorkerTest, ALatencyOfOneCyclePublishesThePreviousResultAtTheTrigger)
{
    const auto inlineList = run(false);
    const auto late = run(true, 1);
    const size_t per = 4 * sizeof(tRadarObj) + sizeof(tRadarGlobalInf), steps = late.size() / per;
    ASSERT_EQ(inlineList.size(), late.size());
    for (size_t k = 0; k < 10; k++) { // nothing published before the first result is due
        tRadarGlobalInf g;
        std::memcpy(&g, &late[k * per + per - sizeof g], sizeof g);
        EXPECT_EQ(g.RolCount, 0u) << k;
    }
    int differing = 0;
    for (size_t k = 10; k < steps; k++)
        differing += std::memcmp(&late[k * per], &inlineList[(k - 10) * per], per) != 0;
    EXPECT_EQ(differing, 0);
}

// The pool gives a freed id to the next worker: the radar's worker takes the id just freed,
// lives while the run does and is gone after its end.
TEST_F(RadarWorkerTest, TheWorkerIsEndedWithTheRun)
{
    rebuildList();
    auto idle = [](void *) { return 1; };
    const int id =
        sensorParallelization_createThread(idle, nullptr, nullptr, nullptr, 0, 0, 0, nullptr, 0);
    ASSERT_GE(id, 0);
    ASSERT_EQ(sensorParallelization_terminateThread(id), 0);
    ASSERT_EQ(start(true, 10), 0);
    EXPECT_EQ(sensorParallelization_checkThreadState(id, 0), SensorWorker_NotTriggered);
    SimCore.CycleNo++;
    BdyFrame_Calc();
    ASSERT_EQ(RadarSensor_Calc(SimCore.DeltaT), 0); // the first trigger, awaited
    EXPECT_EQ(sensorParallelization_checkThreadState(id, SimCore.Time), SensorWorker_Done);
    stop();
    EXPECT_EQ(sensorParallelization_checkThreadState(id, 0), SensorWorker_Failed); // none
}

// A car that leaves the set from its last used slot is dropped from the list at once (its
// candidate walked though the set no longer reaches it, its list slot freed), and found anew
// in the same list slot when it comes back.
TEST_F(RadarWorkerTest, ACarLeavingTheSetIsDropped)
{
    const double at[3][3] = {{20, 0, 0}, {30, 4, 0}, {40, -4, 0}}; // none hiding another
    for (int k = 0; k < 3; k++) {
        const int i = Trf.Add(("T" + std::to_string(k)).c_str(), at[k], 0, 0);
        Trf.Pub(i).DetectMask = 1;
        Trf.Pub(i).RCSClass = RadarRCS_Car;
    }
    rebuildList();
    ASSERT_EQ(start(false, 1), 0);
    auto cycles = [&](int n) {
        for (int k = 0; k < n; k++) {
            SimCore.CycleNo++;
            BdyFrame_Calc();
            ASSERT_EQ(RadarSensor_Calc(SimCore.DeltaT), 0);
            SimCore.Time += SimCore.DeltaT;
        }
    };
    auto slotOf = [](int id) {
        const tRadarSensor *s = RadarSensor_GetByIndex(0);
        for (int k = 0; k < s->MaxNumObj; k++)
            if (s->ObjList[k].ObjId == id) return k;
        return -1;
    };
    auto listed = [&](int id) { return slotOf(id) >= 0; };
    cycles(10);
    const tRadarSensor *s = RadarSensor_GetByIndex(0);
    ASSERT_EQ(s->GlobalInf->nObj, 3);
    const int last = TrafficObjects::ObjId(2);
    const int slot = slotOf(last);
    ASSERT_GE(slot, 0);
    const double far[3] = {2000, 0, 0};
    Trf.SetPose(2, far, 0, 0);
    cycles(1);
    EXPECT_FALSE(listed(last));
    EXPECT_EQ(s->GlobalInf->nObj, 2);
    Trf.SetPose(2, at[2], 0, 0);
    cycles(10);
    EXPECT_EQ(slotOf(last), slot) << "its slot was freed when it left";
    EXPECT_EQ(s->GlobalInf->nObj, 3);
}

// The hand-over allocates nothing either: the input update, the trigger, the worker's model run
// and the publication of 100 cycles among five cars.
TEST_F(RadarWorkerTest, AWorkerCycleAllocatesNothing)
{
    if (!testAllocCountingWorks()) GTEST_SKIP() << "operator new is not the counting one";
    for (int k = 0; k < 5; k++) {
        const double pos[3] = {20.0 + 10 * k, k % 2 ? 2.0 : -2.0, 0};
        const int i = Trf.Add(("T" + std::to_string(k)).c_str(), pos, 0, 5);
        Trf.Pub(i).DetectMask = 1;
        Trf.Pub(i).RCSClass = RadarRCS_Car;
    }
    rebuildList();
    ASSERT_EQ(start(true, 1), 0);
    auto cycles = [&](int n) {
        int rc = 0;
        for (int k = 0; k < n && rc == 0; k++) {
            SimCore.CycleNo++;
            BdyFrame_Calc();
            rc = RadarSensor_Calc(SimCore.DeltaT);
            SimCore.Time += SimCore.DeltaT;
        }
        return rc;
    };
    ASSERT_EQ(cycles(10), 0);
    TestAllocs = 0;
    TestCountAllocs = true;
    const int rc = cycles(100);
    TestCountAllocs = false;
    ASSERT_EQ(rc, 0);
    EXPECT_EQ(TestAllocs.load(), 0);
    EXPECT_GE(RadarSensor_GetByIndex(0)->GlobalInf->nObj, 4); // the cars were seen
}

} // namespace
