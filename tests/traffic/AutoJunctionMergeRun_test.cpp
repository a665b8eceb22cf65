// A give-way line where a lane-changing path begins to overlap the inner lane's, in whole traffic
// on a road the test lays out: the junction model leaves the line to the merging; the car with
// priority keeps its speed, the merging car goes ahead of a car far behind without slowing and
// yields to one that comes with it.
#include "traffic/AutoDrv.h"

#include "core/rt/Log.h"
#include "core/rt/SimCore.h"
#include "driver/env/TrafficObj.h"
#include "road/objects/RoadControl.h"
#include "road/objects/RoadMarker.h"
#include "tests/common/LogCatch_TestUtil.h"
#include "tests/common/TestRoad_TestUtil.h"
#include "tests/traffic/TrafficProject_TestUtil.h"
#include "traffic/Traffic.h"
#include "traffic/Traffic_AutoJunction.h"
#include "traffic/Traffic_Internal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

namespace {

constexpr double Line = 291;     // the give-way line: where the changing path begins to overlap [m]
constexpr double CarFront = 2.25; // the template Car: centre of mass (sRoad point) to the front [m]
constexpr double CarLength = 4.5; // [m]

class AutoJunctionMergeRunTest : public TrafficProjectTest {
  protected:
    AutoJunctionMergeRunTest() : TrafficProjectTest("autojunctionmerge") { withModels = true; }
    void SetUp() override
    {
        TrafficProjectTest::SetUp();
        link = tr.straight(0, 0, 0, 0, 400, {3.5}, {3.5, 3.5});
        ASSERT_GE(link, 0);
        ASSERT_EQ(roadUpdate(tr.road, 20), 0);
        const tRoadUserPath u{1, -1, -1, -1, -1, 1};
        up = RoadAddUserPath(tr.road, link, &u);
        ASSERT_GE(up, 0);
        for (const auto &[ns, nt] : {std::pair{0.0, -5.25}, {280.0, -5.25}, {320.0, -1.75}, {400.0, -1.75}}) {
            const tRoadPathSTNode n{ns, nt, 0, RLR_Node0, link};
            ASSERT_GE(RoadAddPathSTNode(tr.road, up, &n), 0);
        }
        tRoadCtrl rec{const_cast<char *>("Merge"), 0, {}, nullptr};
        const int ctrl = RoadAddCtrlObject(tr.road, link, ROAD_OT_CTRL_ROW, &rec);
        ASSERT_GE(ctrl, 0);
        tRoadMarker m{};
        m.DrvStop = tRoadMarkerDrvStop{Line, -5.25, 0, 0, 1, 1, ctrl, 0, nullptr};
        marker = RoadAddMarker(tr.road, link, ROAD_OT_MARKER_DRVSTOP, &m);
        ASSERT_GE(marker, 0);
        ASSERT_EQ(tr.finish(), 0);
        int *lanes = nullptr;
        const int n = RoadGetLaneObjIds(tr.road, RoadGetLinkLSObjId(tr.road, link, 0), 1, &lanes);
        lane = n > 0 ? RoadLaneGetLanePathObjId(tr.road, lanes[0]) : -1;
        std::free(lanes);
        ASSERT_GE(lane, 0);
        ASSERT_EQ(RoadCtrlRoWAddStop(tr.road, ctrl, marker), 0);
        ASSERT_EQ(RoadCtrlRoWStopAddGiveWayPath(tr.road, ctrl, marker, up), 0);
        const tRoadCtrlRoWRightOfWay row{lane, -1, -1, 0, 0, 0, 0, 0};
        ASSERT_EQ(RoadCtrlRoWGiveWayPathAddRightOfWay(tr.road, ctrl, marker, up, &row), 0);
        ASSERT_EQ(tr.finish(), 0);
        useRoad(tr.road);
        write("Template/Car", "FileIdent = Vantorix-TrafficTemplate 14\nObjectClass = Car\n"
                              "Basics.Dimension = 4.5 1.8 1.45\nMotion.Kind = Course\nMotion.mass = 1400\n"
                              "LVD.AxMax = 4\nLVD.vMax = 200\nLVD.Pmax = 120\nLVD.tBuildUp = 0.8\n");
        for (const char *d : {"Driver/Generic", "Behavior/Standard"}) copyExample(d);
    }
    // An autonomous car i on path, its rear at s, at v km/h, desired v, keeping its lane.
    static std::string car(int i, const char *name, int path, double s, double v)
    {
        const std::string p = "Traffic." + std::to_string(i) + ".";
        const std::string kmh = std::to_string(v);
        return p + "Name = " + name + "\n" + p + "Template.FName = Car\n" + p + "AutoDriver.FName = Generic\n" + p +
               "AutoDrv.UpdRate = 0\n" + p + "AutoDriver.Lat.HDMbased.Mode = 0 0\n" + p +
               "Man.Start.Velocity = " + kmh + "\n" + p + "Routing.Type = Path\n" + p +
               "Routing.ObjId = " + std::to_string(path) + "\n" + p + "StartPos.Type = Path\n" + p +
               "StartPos.ObjId = " + std::to_string(path) + "\n" + p + "StartPos = " + std::to_string(s) + " 0\n" +
               p + "nMan = 1\n" + p + "Man.0.nLongSteps = 1\n" + p + "Man.0.nLatSteps = 1\n" + p +
               "Man.0.LongStep.0.Limit = t 1000\n" + p + "Man.0.LongStep.0.Dyn = auto " + kmh + "\n" + p +
               "Man.0.LatStep.0.Limit = t 1000\n" + p + "Man.0.LatStep.0.Dyn = auto\n" + p +
               "Man.0.ConsiderDomain = all\n" + p + "Man.0.Transition.Interrupt = end\n" + p +
               "Man.0.Transition.EndCond = end\n" + p + "Man.0.Transition.SimultanStart = end\n" + p +
               "Man.0.CombinedSteps = 0\n" + p + "Man.0.MaxExec = 1\n";
    }
    tTestRoad tr;
    int link = -1, up = -1, lane = -1, marker = -1;
};

// Both at 36 km/h, centres of mass at s (the rear is a centre-of-mass distance behind, the front
// as far ahead): the merging car's at 200, its front 291 - 202.25 = 88.75 m, 8.875 s, before the
// line; the inner car's at sLane, level with it or 5 m ahead (the two would meet there), or 160 m
// behind (16 s).
TEST_F(AutoJunctionMergeRunTest, TheMergingCarYieldsToACarComingWithItAndGoesAheadOfOneFarBehind)
{
    struct Case {
        double sLane;    // the inner car's centre of mass at the start [m]
        bool yields;     // the merging car lets it go first
    } cases[] = {{200, true}, {205, true}, {40, false}};
    for (const Case &c : cases) {
        const std::string text = "Traffic.SpeedUnit = kmh\nTraffic.N = 2\nTraffic.GenDriverBehavior.FName = Standard\n" +
                                 car(0, "Merger", up, 200 - CarFront, 36) + car(1, "Inner", lane, c.sLane - CarFront, 36);
        ASSERT_EQ(Traffic_New(run(text), road), 0) << ::testing::PrintToString(LogCatch::take(LogKind_Err, false));
        tTrafficObj *m = Traffic_GetByTrfId(0), *in = Traffic_GetByTrfId(1);
        const tAutoDrv &adM = *p_Traffic_GetByTrfId_p(0)->AutoDrv;
        ASSERT_NE(adM.Junc, nullptr);
        SimCore.State = SCState_Simulate;
        const double t0 = SimCore.Time;
        double vMinM = HUGE_VAL, vMinIn = HUGE_VAL, tM = -1, tIn = -1;
        int junctionStops = 0;
        for (int k = 0; k < 40000 && (tM < 0 || tIn < 0); k++) {
            SimCore.Time = t0 + 0.001 * (k + 1);
            ASSERT_EQ(Traffic_Calc(0.001), 0) << k;
            // the line is the merging's: the junction model sets no stop of its own, and once it
            // has seen the line ahead, an overlap beginning a metre from it is taken at the line
            junctionStops += adM.JuncStopId >= 0;
            if (k == 1000) {
                EXPECT_EQ(traffic_Junction_getPathOLDistance(Line + 1, up, adM.Junc), Line) << c.sLane;
            }
            // the fronts at the line (both paths run with the link from its start)
            if (tM < 0 && m->sRoad + CarFront >= Line) tM = SimCore.Time - t0;
            if (tIn < 0 && in->sRoad + CarFront >= Line) tIn = SimCore.Time - t0;
            if (tM < 0) vMinM = std::min(vMinM, m->LongVel);
            if (tIn < 0) vMinIn = std::min(vMinIn, in->LongVel);
        }
        SimCore.Time = t0;
        ASSERT_GT(tM, 0) << c.sLane << " the merging car reaches the line";
        ASSERT_GT(tIn, 0) << c.sLane;
        EXPECT_EQ(junctionStops, 0) << c.sLane;
        // the car with priority keeps its 10 m/s
        EXPECT_GT(vMinIn, 9.5) << c.sLane;
        if (c.yields) {
            // it goes in behind: the inner car's rear has passed the line when its front gets there
            EXPECT_GT(tM - tIn, CarLength / 10) << c.sLane;
            EXPECT_LT(vMinM, 9) << c.sLane << " slows to let it go";
        } else {
            // ahead of it, without slowing: 88.75 m at 10 m/s
            EXPECT_LT(tM, tIn) << c.sLane;
            EXPECT_NEAR(tM, 8.875, 0.02) << c.sLane;
            EXPECT_GT(vMinM, 9.5) << c.sLane;
        }
        Traffic_Delete();
    }
}

} // namespace
