// Generated objects at a junction: a crossing with one lane a side, an object of a user source's
// catalogue made on the western arm's lane towards the crossing. The path through the crossing
// that the swarm generator chose for it is taken at the first junction of its path list, and it
// drives on past the crossing onto the arm that path leads to; without a choice its list grows
// across the crossing by the paths' weights as any object's does. On Ring, its list never grows
// onto the paths of a Virtual junction.
#include "traffic/TrafficSmartGen.h"
#include "traffic/TrafficSmartGen_Internal.h"
#include "traffic/Traffic_Internal.h"

#include "core/rt/InfoUtils.h"
#include "road/traffic/TrafficSD.h"
#include "traffic/TrafficRoadPos.h"

#include "tests/common/TestRoad_TestUtil.h"
#include "tests/traffic/TrafficProject_TestUtil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

namespace {

class SmartGenJunctionTest : public TrafficProjectTest {
  protected:
    SmartGenJunctionTest() : TrafficProjectTest("sgjunc") { withModels = true; }
    void SetUp() override
    {
        TrafficProjectTest::SetUp();
        ASSERT_EQ(crossing(), 0);
        ASSERT_EQ(r.finish(), 0);
        useRoad(r.road);
        for (const char *f : {"Behavior/Standard", "Template/SwarmCar", "Template/SwarmTruck", "Driver/SwarmCalm"}) copyExample(f);
        west = r.lanePath(arms[0], 1);
        ASSERT_GE(west, 0);
        const tRoadPath *W = RoadGetRoadPathByObjId(r.road, west);
        for (int i = 0; i < W->outList.count; i++) {
            const tRoadPath *J = W->outList.entries[i].path;
            if (J->rootObjId != junc || J->outList.count != 1) continue;
            turns.push_back({J->objId, J->outList.entries[0].path->rootObjId});
        }
        // Straight on, left and right, each by a lane of the two junction links between the arms.
        ASSERT_EQ(turns.size(), 6u);
    }
    void TearDown() override
    {
        Traffic_Delete();
        TrafficProjectTest::TearDown();
    }

    // A Standard crossing on the flat at the origin, its arms 25 m out (turns of some 25 m
    // radius), straight links of 100 m with one 3.5 m lane a side to the west, east, south and
    // north, junction links with one lane a side for every turn; 0 or -1.
    int crossing()
    {
        arms[0] = r.straight(-125, 0, 0, 0, 100, {3.5}, {3.5});
        arms[1] = r.straight(25, 0, 0, 0, 100, {3.5}, {3.5});
        arms[2] = r.straight(0, -125, 0, 90, 100, {3.5}, {3.5});
        arms[3] = r.straight(0, 25, 0, 90, 100, {3.5}, {3.5});
        const tRoadJunction jr{0, 0, 1.0, 0, RJT_Simple, ROAD_SPEED_URBAN, ROAD_HM_SIMPLE, nullptr, nullptr};
        junc = RoadAddJunction(r.road, &jr);
        const tRoadJunctionArm ar{0, 0, 0};
        int ids[4];
        const int nodes[4] = {1, 0, 1, 0};
        for (int i = 0; i < 4; i++) {
            ids[i] = RoadAddJunctionArm(r.road, junc, &ar);
            if (arms[i] < 0 || RoadJunctionArmConnectLink(r.road, ids[i], arms[i], nodes[i]) != 0) return -1;
        }
        if (roadUpdate(r.road, 20) != 0) return -1;
        for (int from : ids)
            for (int to : ids) {
                const tRoadJunctionLink rec{from, to, 0, 0};
                if (from != to && r.laneSection(RoadAddJunctionLink(r.road, junc, &rec), {3.5}, {3.5}) != 0) return -1;
            }
        return roadUpdate(r.road, 20);
    }

    // A path through the crossing and the arm it leads to.
    struct Turn {
        int path, exitLink;
    };
    // The run of one object made 60 m along the western lane at 36 km/h with the junction choice
    // juncPath, driven for 14 s in cycles of 10 ms: the paths it stood on, in order, the link it
    // ended on and its path s, speed and lateral offset there.
    struct Drive {
        std::vector<int> paths;
        int link;
        double s, v, t; // path s, speed and lateral offset from the lane's centre at the end
        std::vector<int> firstList; // its path list after the first cycle
    };
    Drive drive(int juncPath)
    {
        Drive out{};
        const std::string text =
            "Traffic.N = 0\nTraffic.GenDriverBehavior.FName = Standard\nTraffic.SmartGen.Mode = 0 1 0\n"
            "Traffic.SmartGen.MultiThread = 0\nTraffic.SmartGen.CovRange.nObjsMax = 5\n"
            "Traffic.SmartGen.nObjsMax = 5\nTraffic.SmartGen.CovRange.Range = 500 500\n"
            "Traffic.SmartGen.CovRange.Offset = 0\nTraffic.SmartGen.tSync = 200 50\n"
            "Traffic.SmartGen.CoordBehavior = 0\nTraffic.SmartGen.dtMovieLatency = 0\n"
            "Traffic.SmartGen.Source.CovRange = 1\nTraffic.SmartGen.Source.Template.N = 2\n"
            "Traffic.SmartGen.Source.Template.0.FName = SwarmCar\nTraffic.SmartGen.Source.Template.1.FName = SwarmTruck\n"
            "Traffic.SmartGen.Source.AutoDriver.N = 1\n"
            "Traffic.SmartGen.Source.AutoDriver.0.FName = SwarmCalm\nTraffic.SmartGen.nSources = 0\n";
        EXPECT_EQ(Traffic_New(run(text), road), 1);
        EXPECT_EQ(LogCatch::take(LogKind_Err, false), std::vector<std::string>{});
        tSmartGenGlob *gen = Traffic_SmartGen_Get();
        if (gen == nullptr || gen->sourceCreation == nullptr) {
            ADD_FAILURE() << "no generator";
            return out;
        }
        tTrafficSDObjIn d{};
        d.CatId = 0;
        d.LinkObjId = RoadGetRoadPathByObjId(r.road, west)->rootObjId;
        d.PosKind = TrafficSD_Pos_Path;
        d.RouteId = -1;
        d.PathObjId = west;
        d.JuncPathObjId = juncPath;
        d.s = 60;
        d.v = 36;
        d.vDesired = 36;
        d.Gap = -99999;
        tSmartGenNewObj o{};
        EXPECT_EQ(trafficObj_New(SGKind_Source, gen->sourceCreation, gen->behavior, road, 1, &d, 0, -1, &o, 0, -99999), 0);
        EXPECT_EQ(p_Traffic_Data_SmartGen_AddToPrepList(o.pub, o.priv), 0);
        p_UpdateTrafficList();
        SimCore.State = SCState_Simulate;
        SimCore.DeltaT = 0.01;
        for (int k = 1; k <= 1400; k++) {
            SimCore.Time = k * 0.01;
            if (Traffic_Calc(0.01) != 0) {
                ADD_FAILURE() << k;
                break;
            }
            if (k == 1)
                out.firstList.assign(o.priv->Routing.DynPathObjId, o.priv->Routing.DynPathObjId + o.priv->Routing.nDynPath);
            const tRoadPath *p = o.priv->Routing.RoadPath;
            if (p != nullptr && (out.paths.empty() || out.paths.back() != p->objId)) out.paths.push_back(p->objId);
        }
        out.link = o.pub->LinkObjId;
        out.s = o.pub->sRoad;
        out.v = o.pub->LongVel;
        out.t = o.priv->RoutingRE.t;
        Traffic_Delete();
        SimCore.State = SCState_StartWait;
        return out;
    }

    tTestRoad r;
    int arms[4] = {-1, -1, -1, -1}; // links west, east, south, north
    int junc = -1, west = -1;
    std::vector<Turn> turns;
};

// Each of the six paths through the crossing as the choice: the object takes it and drives on
// along the arm it leads to, at speed and on its lane (a turn of 25 m radius ends on the lane's
// centre line, steered back onto it by the deviation of its look-ahead point).
TEST_F(SmartGenJunctionTest, ChosenPathThroughTheJunctionIsTaken)
{
    for (const Turn &k : turns) {
        const Drive d = drive(k.path);
        ASSERT_GE(d.paths.size(), 3u) << k.path;
        EXPECT_EQ(d.paths[0], west) << k.path;
        EXPECT_EQ(d.paths[1], k.path) << "the chosen path through the crossing";
        EXPECT_EQ(d.link, k.exitLink) << k.path;
        // 14 s at up to 10 m/s from 60 m along the 100 m lane: 40 m to the crossing, some 40 to
        // 60 m over it, the rest along the arm.
        EXPECT_GT(d.s, 10) << k.path << " drove on past the crossing";
        EXPECT_GT(d.v, 5) << k.path;
        EXPECT_LT(std::abs(d.t), 0.5) << k.path;
    }
}

// Without a choice the list grows across the crossing by the weights as for any object: the
// object drives through the path its list took in the first cycle onto the arm it leads to.
TEST_F(SmartGenJunctionTest, WithoutAChoiceTheListGrowsAsForAnyObject)
{
    const Drive d = drive(-1);
    ASSERT_GE(d.firstList.size(), 3u) << "the list reaches beyond the crossing";
    EXPECT_EQ(d.firstList[0], west);
    ASSERT_GE(d.paths.size(), 3u);
    EXPECT_EQ(d.paths[1], d.firstList[1]);
    std::set<int> exits;
    for (const Turn &k : turns)
        if (k.path == d.paths[1]) exits.insert(k.exitLink);
    ASSERT_EQ(exits.size(), 1u);
    EXPECT_EQ(d.link, *exits.begin());
    EXPECT_GT(d.s, 10);
    EXPECT_GT(d.v, 5);
}

} // namespace

namespace {

// On Ring a Virtual junction branches off link 2 towards link 6; the swarm generator lays no
// traffic there. A generated object's list never grows onto that junction's paths, whatever its
// random state draws; a test-run object's list on the same lane takes the branch by its weight.
class SmartGenVirtualJunctionTest : public TrafficProjectTest {
  protected:
    SmartGenVirtualJunctionTest() : TrafficProjectTest("sgvirt") {}
};

TEST_F(SmartGenVirtualJunctionTest, GeneratedObjectsKeepOffVirtualJunctions)
{
    useExampleRoad("Ring");
    const int link2 = 120, virt = 346;
    ASSERT_EQ(RoadGetObjectType(road, virt), ROAD_OT_JUNCTION);
    // The lane of link 2 from which a path of the Virtual junction branches.
    const tRoadPath *lane = nullptr;
    int *ls = nullptr;
    const int nLs = RoadGetLaneSectionObjIds(road, link2, &ls);
    for (int k = 0; k < nLs && lane == nullptr; k++)
        for (int side = 0; side < 2 && lane == nullptr; side++) {
            int *lanes = nullptr;
            const int n = RoadGetLaneObjIds(road, ls[k], side, &lanes);
            for (int i = 0; i < n && lane == nullptr; i++) {
                const tRoadPath *p = RoadGetRoadPathByObjId(road, RoadLaneGetLanePathObjId(road, lanes[i]));
                for (int j = 0; p != nullptr && j < p->outList.count; j++)
                    if (p->outList.entries[j].path->rootObjId == virt) lane = p;
            }
            std::free(lanes);
        }
    std::free(ls);
    ASSERT_NE(lane, nullptr);

    // The paths onto the junction that a list grows to from the lane's start over 1000 m,
    // in 200 draws.
    const auto branches = [&](int originMark) {
        int n = 0;
        for (int seed = 1; seed <= 200; seed++) {
            tTrafficObj pub{};
            tTrafficObjPriv priv{};
            pub.OriginMark = originMark;
            priv.PathVel = 10;
            priv.CoM2Front = 2;
            priv.RandomState = seed;
            priv.Routing.Kind = TrfRouting_DynPath;
            priv.Routing.nDynPath = 1;
            priv.Routing.DynPathObjId[0] = lane->objId;
            priv.Routing.RoadPath = lane;
            priv.RoutingRE.DynPathMode = 1;
            priv.RoutingRE.DynPathLen[0] = priv.RoutingRE.DynPathLenRef[0] = lane->lengthRef;
            priv.RoutingRE.s = 1;
            trafficObj_UpdateDynPath(&pub, &priv, 1000); // a long look ahead: past the branch
            EXPECT_GE(priv.Routing.nDynPath, 2) << seed;
            for (int k = 1; k < priv.Routing.nDynPath; k++) {
                const tRoadPath *p = RoadGetRoadPathByObjId(road, priv.Routing.DynPathObjId[k]);
                n += p != nullptr && p->rootObjId == virt;
            }
        }
        return n;
    };
    EXPECT_GT(branches(0), 0) << "the branch is there for a test-run object";
    EXPECT_EQ(branches(1), 0) << "a swarm object keeps off it";
    EXPECT_EQ(branches(2), 0) << "so does a source's";
}

} // namespace
