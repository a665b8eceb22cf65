// Generated objects beyond the visible slots of the covering range: a source on a straight road
// sends more objects than there are slots behind a slow listed car; those without a slot still
// see each other, so the queue forms without two of them ever overlapping.
#include "traffic/TrafficSmartGen.h"
#include "traffic/TrafficSmartGen_Internal.h"
#include "traffic/AutoDrv.h"
#include "traffic/Traffic_Internal.h"

#include "core/rt/SimCore.h"
#include "driver/env/TrafficObj.h"
#include "road/core/Road.h"
#include "vehicle/Vehicle.h"
#include "vehicle/records/DriverRecords.h"

#include "tests/common/AllocCount_TestUtil.h"
#include "tests/common/TestRoad_TestUtil.h"
#include "tests/traffic/TrafficProject_TestUtil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

class SmartGenHiddenTest : public TrafficProjectTest {
  protected:
    SmartGenHiddenTest() : TrafficProjectTest("sghidden")
    {
        errorsFailTest = false;
        withModels = true;
    }
    void SetUp() override
    {
        TrafficProjectTest::SetUp();
        savedStart = DrivMan.Start;
        savedSeed = SimCore.RandomSeed;
        savedV = Vehicle.v;
        // One lane each way: the queue cannot pass the slow car.
        link = r.straight(0, 0, 0, 0, 1000, {3.5}, {3.5});
        ASSERT_GE(link, 0);
        route = r.route(link, 1);
        ASSERT_GE(route, 0);
        ASSERT_EQ(r.finish(), 0);
        useRoad(r.road);
        copyExample("Behavior/Standard");
        write("Template/Car", "FileIdent = Vantorix-TrafficTemplate 14\nMotion.Kind = 4Wheel\nMotion.mass = 1400\n"
                              "LVD.AxMax = 4\nLVD.vMax = 180\nLVD.Pmax = 100\nLVD.tBuildUp = 0.8\n"
                              "ObjectClass = Car\nBasics.Dimension = 4.5 1.8 1.45\n");
        // The sources' catalogue must hold a heavy template; the source's car ratio 100 % takes cars only.
        for (const char *f : {"Template/SwarmCar", "Template/SwarmTruck", "Driver/SwarmCalm"}) copyExample(f);
        // The ego stands far ahead on the other lane, out of the queue's way.
        DrivMan.Route.ObjId = route;
        DrivMan.Start.sRoute = 950;
        DrivMan.Start.Velocity = 0;
        DrivMan.Start.Pos[0] = 950, DrivMan.Start.Pos[1] = -1.75, DrivMan.Start.Pos[2] = 0;
        DrivMan.Start.Orient[0] = DrivMan.Start.Orient[1] = DrivMan.Start.Orient[2] = 0;
        SimCore.RandomSeed = 4711;
    }
    void TearDown() override
    {
        Traffic_Delete();
        DrivMan.Start = savedStart;
        SimCore.RandomSeed = savedSeed;
        Vehicle.v = savedV;
        TrafficProjectTest::TearDown();
    }
    // The source's lane path at link s 100 (the inner lane along the reference line).
    int sourceLanePath() const
    {
        int paths[SGLanes_Max];
        const int side = RoadGetPathMode(road) == -1 ? 1 : 0;
        const int n = smartGen_SideLanePaths(road, smartGen_SectionAt(road, link, 100), side, paths);
        return n > 0 ? paths[0] : -1;
    }
    // A source at link s 100 sending a car every 2 s at 10 m/s, two visible slots; a listed car
    // at 4 m/s from path s 200 on the source's lane holds them up; the sink at 900 is never
    // reached in the 60 s.
    std::string keys() const
    {
        const std::string lp = std::to_string(sourceLanePath());
        const std::string l = std::to_string(link);
        return "Traffic.SmartGen.MultiThread = 0\n"
               "Traffic.N = 1\nTraffic.0.Name = Slow\nTraffic.0.Template.FName = Car\n"
               "Traffic.0.Routing.Type = Path\nTraffic.0.Routing.ObjId = " + lp + "\n"
               "Traffic.0.StartPos.Type = Path\nTraffic.0.StartPos.ObjId = " + lp + "\nTraffic.0.StartPos = 200 0\n"
               "Traffic.0.Man.Start.Velocity = 4\nTraffic.0.nMan = 0\n"
               "Traffic.SmartGen.Source.Template.N = 2\nTraffic.SmartGen.Source.Template.0.FName = SwarmCar\n"
               "Traffic.SmartGen.Source.Template.1.FName = SwarmTruck\n"
               "Traffic.SmartGen.Source.AutoDriver.N = 1\nTraffic.SmartGen.Source.AutoDriver.0.FName = SwarmCalm\n"
               "Traffic.GenDriverBehavior.FName = Standard\n"
               "Traffic.SmartGen.Mode = 0 1 1\nTraffic.SmartGen.CovRange.nObjsMax = 2\nTraffic.SmartGen.nObjsMax = 60\n"
               "Traffic.SmartGen.CovRange.Range = 500 500\nTraffic.SmartGen.CovRange.Offset = 0\n"
               "Traffic.SmartGen.tSync = 200 50\nTraffic.SmartGen.CoordBehavior = 0\nTraffic.SmartGen.dtMovieLatency = 0\n"
               "Traffic.SmartGen.Source.CovRange = 1\nTraffic.SmartGen.nSources = 1\n"
               "Traffic.SmartGen.Source.0.LinkObjId = " + l + "\n"
               "Traffic.SmartGen.Source.0.InRefDir = 1\nTraffic.SmartGen.Source.0.sLink = 100\n"
               "Traffic.SmartGen.Source.0.ValidForAllLanes = 0\nTraffic.SmartGen.Source.0.nLanes = 1\n"
               "Traffic.SmartGen.Source.0.Lane.0.ID = 0\nTraffic.SmartGen.Source.0.CarRatio = 100\n"
               "Traffic.SmartGen.Source.0.Mode = Rate\nTraffic.SmartGen.Source.0.Rate = 1800\n"
               "Traffic.SmartGen.Source.0.Speed = 10\n"
               "Traffic.SmartGen.Sink.ConsiderManObjs = 0\nTraffic.SmartGen.nSinks = 1\n"
               "Traffic.SmartGen.Sink.0.LinkObjId = " + l + "\n"
               "Traffic.SmartGen.Sink.0.InRefDir = 1\nTraffic.SmartGen.Sink.0.sLink = 900\n"
               "Traffic.SmartGen.Sink.0.ValidForAllLanes = 1\n";
    }
    tDrivManStart savedStart{};
    uint32_t savedSeed = 0;
    double savedV = 0;
    tTestRoad r;
    int link = -1, route = -1;
};

// Over 60 s the source fills far more objects than the two slots show. No two bounds on the road
// ever intersect (the collision test of the bounds); a slot-less follower takes a slot-less
// leader as its target and brakes for it, and the queue keeps its order behind the slow car;
// cycles that neither make nor remove an object allocate nothing.
TEST_F(SmartGenHiddenTest, ObjectsWithoutASlotSeeEachOtherAndNeverOverlap)
{
    ASSERT_GE(Traffic_New(run(keys()), road), 0);
    const tSmartGenGlob *gen = Traffic_SmartGen_Get();
    ASSERT_NE(gen, nullptr);
    const double sSlow0 = Traffic_Data.InternalList[0].Pub->sRoad;
    DrivMan.Route.ObjId = -1;
    SimCore.State = SCState_Simulate;
    SimCore.DeltaT = 0.01;
    Vehicle.v = 0;
    Vehicle.sRoad = 950;
    // The point the generator follows, on the route's lane at x 950.
    const double savedPoI[3] = {Vehicle.PoI.t[0], Vehicle.PoI.t[1], Vehicle.PoI.t[2]};
    Vehicle.PoI.t[0] = 950, Vehicle.PoI.t[1] = -1.75, Vehicle.PoI.t[2] = 0;
    const tTrafficData &d = Traffic_Data;
    int overlaps = 0, hiddenMax = 0, brakesForHidden = 0, quiet = 0;
    long allocsQuiet = 0;
    std::vector<int> ids;
    ids.reserve(128);
    const bool counting = testAllocCountingWorks();
    for (int k = 1; k <= 6000; k++) {
        SimCore.Time = k * 0.01;
        const int nBefore = d.nInternal;
        const int lastBefore = nBefore > 0 ? d.InternalList[nBefore - 1].Pub->ObjId : -1;
        const double tTask = gen->tStart;
        const bool busy = gen->sources[0].requested[0] || gen->sources[0].inTask[0];
        if (counting) TestAllocs = 0, TestCountAllocs = true;
        const int rc = Traffic_Calc(0.01);
        if (counting) TestCountAllocs = false;
        ASSERT_EQ(rc, 0) << k;
        // Quiet: no source generation asked or running, no generator task started (their work makes
        // the objects) and no object came or went.
        if (!busy && !gen->sources[0].requested[0] && !gen->sources[0].inTask[0] && gen->tStart == tTask &&
            d.nInternal == nBefore &&
            (nBefore == 0 || d.InternalList[nBefore - 1].Pub->ObjId == lastBefore)) {
            quiet++;
            allocsQuiet += TestAllocs.load();
        }
        int hidden = 0;
        for (int i = 0; i < d.nInternal; i++) {
            const tTrafficObj *a = d.InternalList[i].Pub;
            const tTrafficObjPriv *pa = d.InternalList[i].Priv;
            if (IsWaitingSrcObj(pa) || a->State == TrfState_Inactive || pa->Bound == nullptr) continue;
            if (i >= d.nObjManeuver && a->TrfId < 0) hidden++;
            for (int j = i + 1; j < d.nInternal; j++) {
                const tTrafficObjPriv *pb = d.InternalList[j].Priv;
                if (IsWaitingSrcObj(pb) || d.InternalList[j].Pub->State == TrfState_Inactive || pb->Bound == nullptr)
                    continue;
                if (TrafficObj_DetectIfCollision(pa->Bound, pb->Bound) && overlaps++ < 5)
                    ADD_FAILURE() << "t " << SimCore.Time << ": " << a->ObjId << " and " << d.InternalList[j].Pub->ObjId
                                  << " overlap";
            }
            // A slot-less follower braking for a slot-less leader.
            const tAutoDrv *ad = pa->AutoDrv;
            if (i >= d.nObjManeuver && a->TrfId < 0 && ad != nullptr && ad->TrgObjId >= 0 && a->LongAcc < -0.3) {
                const tTrafficObj *lead = Traffic_GetByObjId(ad->TrgObjId);
                if (lead != nullptr && lead->TrfId < 0 && lead->ObjId != d.InternalList[0].Pub->ObjId) brakesForHidden++;
            }
        }
        hiddenMax = std::max(hiddenMax, hidden);
    }
    EXPECT_EQ(overlaps, 0);
    EXPECT_GE(hiddenMax, 8) << "far more objects on the road than the two slots";
    EXPECT_GT(brakesForHidden, 0) << "a follower without a slot braked for a leader without one";
    // The queue behind the slow car, which drove 4 m/s x 60 s: every departed
    // object is behind it, and the earlier departed (the smaller id) ahead of the later, so none
    // passed through another.
    const tTrafficObj *slow = d.InternalList[0].Pub;
    EXPECT_NEAR(slow->sRoad - sSlow0, 4 * 60, 0.2) << "at its speed, within a few cycles' travel";
    int queued = 0;
    double sPrev = slow->sRoad;
    for (int i = d.nObjManeuver; i < d.nInternal; i++) {
        const tTrafficObj *o = d.InternalList[i].Pub;
        if (IsWaitingSrcObj(d.InternalList[i].Priv)) continue;
        queued++;
        EXPECT_LT(o->sRoad, sPrev - o->Length) << o->ObjId << " behind the one departed before it";
        sPrev = o->sRoad;
    }
    EXPECT_GE(queued, 8);
    if (counting) {
        EXPECT_GT(quiet, 3000);
        EXPECT_EQ(allocsQuiet, 0);
    }
    for (int i = 0; i < 3; i++) Vehicle.PoI.t[i] = savedPoI[i];
}

} // namespace
