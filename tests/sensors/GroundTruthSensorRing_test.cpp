// Ground-truth lines on the example road: a front sensor on the car on the east link of "Ring"
// reports the lane boundaries ahead as line entries whose points, taken back to Fr0, lie on
// the road at constant offsets that differ by the lane widths, and the link as a root with the
// centre lines and road boundaries that lead to it.
#include "sensors/GroundTruthSensor.h"
#include "sensors/GroundTruthSensor_Internal.h"

#include "core/dict/DataDict.h"
#include "core/num/ObjectId.h"
#include "core/num/Vec3.h"
#include "core/rt/Log.h"
#include "core/rt/SimCore.h"
#include "infofile/Info.h"
#include "road/Road.h"
#include "road/eval/RoadBuilder.h"
#include "road/eval/RoadEval.h"
#include "road/file/RoadFile.h"
#include "road/geometry/RoadRefLine.h"
#include "road/network/RoadLane.h"
#include "road/network/RoadLaneTopology.h"
#include "road/network/RoadLink.h"
#include "road/objects/RoadSensorObject.h"
#include "road/objects/RoadSensorObjectTrfSign.h"
#include "sensors/BdyFrame.h"
#include "sensors/SensorAssembly.h"
#include "sensors/Surrounding.h"
#include "vehicle/Vehicle.h"
#include "vehicle/records/DriverRecords.h"

#include "tests/common/AllocCount_TestUtil.h"
#include "tests/common/LogCatch_TestUtil.h"
#include "tests/sensors/SensorScene_TestUtil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int Fr1A = ObjId_VehicleBase + MountFrame_Fr1A;
constexpr double CarT = -1.75; // the car on the inner right lane's centre
tRoadInst *Road = nullptr;
int RefLine = -1;
int SignMount = -1, SignId = -1; // the sign one test adds to the suite's road, -1 not yet

int ignore(int, const void *, int)
{
    return 0;
}

class GTRingTest : public ::testing::Test {
  protected:
    tBdyFrame Frame{};
    tTrafficObj Ego{};
    std::vector<tTrafficObj *> List;
    tInfo *Inf = nullptr;
    tEnv Env0{};
    tVehicleAnim Anim0{};

    static void SetUpTestSuite()
    {
        Road = RoadNew();
        SignMount = SignId = -1;
        if (RoadReadInfoFile(Road, VTX_SOURCE_DIR "/examples/Project/Data/Road/Ring") != 0) return;
        const tRoadLinkRec *east = roadLinkOf(Road, 0);
        if (east) RefLine = east->lt->refLine->id;
    }
    static void TearDownTestSuite()
    {
        RoadDelete(Road);
        Road = nullptr;
    }
    void SetUp() override
    {
        ASSERT_GE(RefLine, 0);
        LogCatch::start();
        Env0 = Env;
        Anim0 = Vehicle_Anim;
        Vehicle_Anim.SimCore_Anim_PublishMsg = ignore;
        Env.Road = Road;
        SimCore.DeltaT = 0.001;
        SimCore.Time = 0;
        SimCore.CycleNo = 1;
        DDictInit();
        BdyFrame_Init();
        ASSERT_EQ(BdyFrame_GenRegisterId(Fr1A, &Frame), &Frame);
        placeCar(40);
        Ego.ObjId = Vhcl_No2ObjId(0);
        Ego.TrfId = -1;
        Ego.State = TrfState_Moving;
        std::memcpy(Ego.t_0, Frame.t_0, sizeof Ego.t_0);
        List = {&Ego};
        Traffic_Data.VehicleList = List.data();
        Traffic_Data.nEgo = 1;
        Traffic_Data.nVehicleMax = Traffic_Data.nVehicleCapacity = 1;
        Inf = InfoNew();
        ASSERT_EQ(SensorAssembly_Init(), 0);
        ASSERT_EQ(GroundTruthSensor_Init(), 0);
        auto param = [&](const char *k, const char *v) {
            InfoSetStr(Inf, (std::string("Sensor.Param.0.") + k).c_str(), v);
        };
        param("FoV", "60 20");
        param("Range", "0 40");
        param("PointListSampleDist", "1");
        param("PointListMaxPoints", "200");
        const char *sel[] = {"LineSelect_LaneBoundary", nullptr};
        const char *fmt[] = {"LineOutput_PointList", nullptr};
        const char *frame[] = {"FrS", nullptr};
        InfoSetTxt(Inf, "Sensor.Param.0.ObjectClassSelection", sel);
        InfoSetTxt(Inf, "Sensor.Param.0.OutputFormatSelection", fmt);
        InfoSetTxt(Inf, "Sensor.Param.0.OutputFrame", frame);
    }
    void TearDown() override
    {
        sensorScene_teardown(GroundTruthSensor_CleanUp, Inf);
        Env = Env0;
        Vehicle_Anim = Anim0;
        SimCore.State = 0;
        SimCore.CycleNo = 0;
        const auto errs = LogCatch::take(LogKind_Err, false);
        LogOutputHook = nullptr;
        EXPECT_TRUE(errs.empty()) << errs.front();
    }
    // The car's frame level on the inner right lane at s of the east link, along the lane.
    void placeCar(double s)
    {
        const double st[2] = {s, CarT};
        double xy[2], dir[2];
        ASSERT_EQ(roadRefLineST2XY(Road, roadRefLineGet(Road, RefLine), st, xy, dir, 0), 0);
        const double T[3][3] = {{dir[0], -dir[1], 0}, {dir[1], dir[0], 0}, {0, 0, 1}};
        std::memcpy(Frame.Tr2Fr0, T, sizeof T);
        Frame.t_0[0] = xy[0], Frame.t_0[1] = xy[1], Frame.t_0[2] = roadZ(xy);
        std::memcpy(Vehicle.Fr1.t_0, Frame.t_0, sizeof Frame.t_0);
    }
    static double roadZ(const double xy[2])
    {
        tRoadEvalHdl h = RoadNewRoadEval(Road, 0, 1, nullptr);
        const tRoadGeoEvalIn in{xy[0], xy[1], 0, 0, 0};
        tRoadGeoEvalRes g{};
        RoadGeoEval(h, nullptr, &in, &g);
        RoadDeleteRoadEval(h);
        return g.xyz[2];
    }
};

void pushSensor(tInfo *inf)
{
    ASSERT_EQ(sensorScene_pushSensor({SensorType_GroundTruth, "Vhcl.GT", inf}), 0);
}

TEST_F(GTRingTest, TheLinkAheadIsARootWithItsLines)
{
    const char *sel[] = {"Root_Link", nullptr};
    InfoSetTxt(Inf, "Sensor.Param.0.ObjectClassSelection", sel);
    pushSensor(Inf);
    ASSERT_EQ(Surrounding_New(), 0);
    ASSERT_EQ(GroundTruthSensor_New(), 0);
    ASSERT_EQ(Surrounding_Allocate(), 0);
    SimCore.State = SCState_Simulate;
    BdyFrame_Calc();
    ASSERT_EQ(GroundTruthSensor_Calc(SimCore.DeltaT), 0);
    const tGroundTruthSensor *s = GroundTruthSensor_GetByIndex(0);
    ASSERT_GE(s->nLines, 1);
    ASSERT_GE(s->nRoots, 1);
    const int east = roadLinkOf(Road, 0)->objId;
    const tGTRoot *root = nullptr;
    for (int k = 0; k < s->nRoots; k++)
        if (s->Roots[k].ObjID == east) root = &s->Roots[k];
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->Type, 1);
    EXPECT_GE(root->nCenterLines + root->nRoadBoundaries, 1);
    for (int k = 0; k < root->nCenterLines; k++) {
        ASSERT_GE(root->CenterLines[k], s->ObjList);
        ASSERT_LT(root->CenterLines[k], s->ObjList + s->nGTObjects); // in the output list
        EXPECT_EQ(static_cast<const tGTLine *>(root->CenterLines[k]->Data)->Type, 0);
    }
    for (int k = 0; k < root->nRoadBoundaries; k++)
        EXPECT_EQ(static_cast<const tGTLine *>(root->RoadBoundaries[k]->Data)->Type, 2);
    // the roots follow the lines in the list
    EXPECT_EQ(s->ObjList[s->nGTObjects - 1].Class, GTClass_Root);
}

TEST_F(GTRingTest, TheDrivenLaneIsTheEgoLaneWithItsLines)
{
    const char *sel[] = {"Lane_Driving", nullptr};
    InfoSetTxt(Inf, "Sensor.Param.0.ObjectClassSelection", sel);
    pushSensor(Inf);
    ASSERT_EQ(Surrounding_New(), 0);
    ASSERT_EQ(GroundTruthSensor_New(), 0);
    ASSERT_EQ(Surrounding_Allocate(), 0);
    SimCore.State = SCState_Simulate;
    BdyFrame_Calc();
    ASSERT_EQ(GroundTruthSensor_Calc(SimCore.DeltaT), 0);
    const tGroundTruthSensor *s = GroundTruthSensor_GetByIndex(0);
    ASSERT_GE(s->nLanes, 1);
    // the lane at the car, found by the road at the sensor origin
    tRoadEvalHdl h = RoadNewRoadEval(Road, 0, 1, nullptr);
    const tRoadGeoEvalIn in{s->SensorPos[0], s->SensorPos[1], s->SensorPos[2], 1, 0};
    tRoadGeoEvalExtRes r{};
    ASSERT_EQ(RoadGeoEvalExt(h, nullptr, &in, &r), 0);
    RoadDeleteRoadEval(h);
    int nEgo = 0;
    const tGTLane *ego = nullptr;
    for (int k = 0; k < s->nLanes; k++) {
        EXPECT_EQ(s->Lanes[k].Type, 0); // driving lanes only
        if (s->Lanes[k].IsEgoLane) nEgo++, ego = &s->Lanes[k];
    }
    ASSERT_EQ(nEgo, 1);
    EXPECT_EQ(ego->ObjID, r.LaneObjId);
    // the inner lane of its side, among the section's lanes on that side
    EXPECT_EQ(ego->EgoIndex, 0);
    EXPECT_GE(ego->nSideLanes[ego->EgoSide], 1);
    EXPECT_EQ(RoadGetLSLanesCount(Road, RoadGetParentObjectId(Road, ego->ObjID, nullptr),
                                  ego->EgoSide),
              ego->nSideLanes[ego->EgoSide]);
    // its path or boundary line is an entry of the output list of that kind
    ASSERT_TRUE(ego->PathLink != nullptr || ego->OuterBoundaryLink != nullptr);
    if (ego->PathLink) {
        EXPECT_EQ(static_cast<const tGTLine *>(ego->PathLink->Data)->Type, 3);
    }
    if (ego->OuterBoundaryLink) {
        EXPECT_EQ(static_cast<const tGTLine *>(ego->OuterBoundaryLink->Data)->Type, 1);
    }
    // lanes follow the lines in the list
    EXPECT_EQ(s->ObjList[s->nGTObjects - 1].Class, GTClass_Lane);
    // the car's lane, innermost on its side, is bounded inside by its section's middle and
    // outside by its own border: two different lane-boundary lines
    ASSERT_NE(ego->InnerBoundaryLink, nullptr);
    ASSERT_NE(ego->OuterBoundaryLink, nullptr);
    EXPECT_NE(ego->InnerBoundaryLink, ego->OuterBoundaryLink);
    EXPECT_EQ(static_cast<const tGTLine *>(ego->InnerBoundaryLink->Data)->Type, 1);
    // on the road: the inner one at the lane's inner edge t = CarT + 1.75, the outer at -1.75
    tRoadEvalHdl hh = RoadNewRoadEval(Road, 0, 1, nullptr);
    auto meanT = [&](const tGTObjectEntry *e) {
        const tGTLine &line = *static_cast<const tGTLine *>(e->Data);
        double sum = 0;
        for (int i = 0; i < line.nPoints; i++) {
            double p[3];
            vec3::matVec(p, s->SensorRot, line.Points[i]);
            const tRoadGeoEvalIn q{p[0] + s->SensorPos[0], p[1] + s->SensorPos[1],
                                   p[2] + s->SensorPos[2], 0, 0};
            tRoadGeoEvalExtRes rr{};
            RoadGeoEvalExt(hh, nullptr, &q, &rr);
            sum += rr.t;
        }
        return line.nPoints > 0 ? sum / line.nPoints : NAN;
    };
    EXPECT_NEAR(meanT(ego->InnerBoundaryLink), CarT + 1.75, 0.01);
    EXPECT_NEAR(meanT(ego->OuterBoundaryLink), CarT - 1.75, 0.01);
    RoadDeleteRoadEval(hh);
}

// On the short link south of the crossing (265), 20 m before the crossing (314) and looking at
// it: the link and the crossing are roots, each linked to the other; a link beyond the crossing
// links the crossing only.
TEST_F(GTRingTest, TheLinkAndTheCrossingAheadAreRootsLinkedToEachOther)
{
    constexpr int South = 265, Crossing = 314;
    const tRoadLinkRec *south = roadLinkOf(Road, South);
    ASSERT_NE(south, nullptr);
    const double st[2] = {30, CarT};
    double xy[2], dir[2];
    ASSERT_EQ(roadRefLineST2XY(Road, roadRefLineGet(Road, south->lt->refLine->id), st, xy, dir, 0),
              0);
    const double T[3][3] = {{dir[0], -dir[1], 0}, {dir[1], dir[0], 0}, {0, 0, 1}};
    std::memcpy(Frame.Tr2Fr0, T, sizeof T);
    Frame.t_0[0] = xy[0], Frame.t_0[1] = xy[1], Frame.t_0[2] = roadZ(xy);
    std::memcpy(Vehicle.Fr1.t_0, Frame.t_0, sizeof Frame.t_0);
    std::memcpy(Ego.t_0, Frame.t_0, sizeof Ego.t_0);
    const char *sel[] = {"Root_All", nullptr};
    InfoSetTxt(Inf, "Sensor.Param.0.ObjectClassSelection", sel);
    pushSensor(Inf);
    ASSERT_EQ(Surrounding_New(), 0);
    ASSERT_EQ(GroundTruthSensor_New(), 0);
    ASSERT_EQ(Surrounding_Allocate(), 0);
    SimCore.State = SCState_Simulate;
    BdyFrame_Calc();
    ASSERT_EQ(GroundTruthSensor_Calc(SimCore.DeltaT), 0);
    const tGroundTruthSensor *s = GroundTruthSensor_GetByIndex(0);
    const tGTRoot *link = nullptr, *crossing = nullptr;
    for (int k = 0; k < s->nRoots; k++) {
        if (s->Roots[k].ObjID == South) link = &s->Roots[k];
        if (s->Roots[k].ObjID == Crossing) crossing = &s->Roots[k];
    }
    ASSERT_NE(link, nullptr);
    ASSERT_NE(crossing, nullptr) << s->nRoots << " roots";
    EXPECT_EQ(link->Type, 1);
    EXPECT_EQ(crossing->Type, 0);
    auto linked = [](const tGTRoot *r, int id) {
        for (int k = 0; k < r->nLinkedRoots; k++)
            if (r->LinkedRoots[k]->ObjID == id) return true;
        return false;
    };
    EXPECT_TRUE(linked(link, Crossing));
    EXPECT_TRUE(linked(crossing, South));
    for (int k = 0; k < s->nRoots; k++) {
        const tGTRoot &r = s->Roots[k];
        for (int j = 0; j < r.nLinkedRoots; j++) {
            ASSERT_GE(r.LinkedRoots[j], s->ObjList);
            ASSERT_LT(r.LinkedRoots[j], s->ObjList + s->nGTObjects); // in the output list
            EXPECT_EQ(r.LinkedRoots[j]->Class, GTClass_Root);
        }
        if (r.Type == 1 && r.ObjID != South) {
            EXPECT_FALSE(linked(&r, South)) << "links meet at junctions only";
        }
    }
}

TEST_F(GTRingTest, CyclesWithLinesLanesAndRootsAllocateNothing)
{
    if (!testAllocCountingWorks()) GTEST_SKIP() << "operator new is not the counting one";
    const char *sel[] = {"Lane_All", "Root_All", nullptr};
    InfoSetTxt(Inf, "Sensor.Param.0.ObjectClassSelection", sel);
    pushSensor(Inf);
    ASSERT_EQ(Surrounding_New(), 0);
    ASSERT_EQ(GroundTruthSensor_New(), 0);
    ASSERT_EQ(Surrounding_Allocate(), 0);
    SimCore.State = SCState_Simulate;
    for (int k = 0; k < 3; k++) {
        SimCore.CycleNo++;
        BdyFrame_Calc();
        ASSERT_EQ(GroundTruthSensor_Calc(SimCore.DeltaT), 0);
    }
    TestAllocs = 0;
    TestCountAllocs = true;
    int rc = 0;
    for (int k = 0; k < 10 && rc == 0; k++) {
        SimCore.CycleNo++;
        BdyFrame_Calc();
        rc = GroundTruthSensor_Calc(SimCore.DeltaT);
    }
    TestCountAllocs = false;
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(TestAllocs.load(), 0);
    const tGroundTruthSensor *s = GroundTruthSensor_GetByIndex(0);
    EXPECT_GT(s->nLines, 0);
    EXPECT_GT(s->nLanes, 0);
    EXPECT_GT(s->nRoots, 0);
}

TEST_F(GTRingTest, ASignOnItsPoleAhead)
{
    // a speed sign on a pole 25 m ahead, 3 m right of the car's lane
    // added once to the suite's road
    int &mount = SignMount, &sign = SignId;
    if (mount < 0) {
        tRoadSensorObj m{};
        m.Mount = tRoadSOMount{65, -5, 0, 3, 0, 0, 0, 0, ROAD_LATREF_REFLINE, ROAD_MOUNT_POLE1};
        mount = RoadAddSensorObject(Road, RefLine, ROAD_OT_MOUNT, &m);
        ASSERT_GE(mount, 0);
        tRoadSensorObj r{};
        r.TrfSign.name = const_cast<char *>("Speed");
        r.TrfSign.params = const_cast<char *>("p1");
        r.TrfSign.width = 0.6f;
        r.TrfSign.height = 0.7f;
        r.TrfSign.orientation = 1;
        r.TrfSign.latRef = ROAD_LATREF_REFLINE;
        r.TrfSign.heightOnMount = 2;
        r.TrfSign.partWidth = r.TrfSign.partHeight = 0.6;
        r.TrfSign.value = 50;
        sign = RoadAddSensorObject(Road, mount, ROAD_OT_TRFSIGN, &r);
        ASSERT_GE(sign, 0);
        RoadSetInvalid(Road);
        ASSERT_EQ(RoadBuilderFinish(Road), 0);
    }
    const char *sel[] = {"TrafficSign_All", "Mount_Pole", nullptr};
    InfoSetTxt(Inf, "Sensor.Param.0.ObjectClassSelection", sel);
    pushSensor(Inf);
    ASSERT_EQ(Surrounding_New(), 0);
    ASSERT_EQ(GroundTruthSensor_New(), 0);
    ASSERT_EQ(Surrounding_Allocate(), 0);
    SimCore.State = SCState_Simulate;
    BdyFrame_Calc();
    ASSERT_EQ(GroundTruthSensor_Calc(SimCore.DeltaT), 0);
    const tGroundTruthSensor *s = GroundTruthSensor_GetByIndex(0);
    ASSERT_EQ(s->nTrafficSigns, 1);
    const tGTTrafficSign &t = s->TrafficSigns[0];
    EXPECT_EQ(t.H.ObjID, sign);
    EXPECT_STREQ(t.MainSign.Name, "Speed");
    EXPECT_STREQ(t.MainSign.Param, "p1");
    EXPECT_EQ(t.MainSign.SignID, RoadGetTrfSignTypeId(Road, "Speed"));
    EXPECT_EQ(t.MainSign.Val0, 50.0f);
    EXPECT_EQ(t.SuppSign1.Name[0], '\0');
    EXPECT_NEAR(t.H.RefPnt.dist, 25, 3); // 25 m ahead, a few metres aside and up
    ASSERT_EQ(s->nMounts, 1);
    EXPECT_EQ(s->Mounts[0].H.ObjID, mount);
    EXPECT_EQ(s->Mounts[0].Type, 0); // a pole of road kind 1
    ASSERT_NE(t.MountLink, nullptr);
    EXPECT_EQ(t.MountLink->ObjID, mount);
}

TEST_F(GTRingTest, LaneBoundariesAheadLieOnTheRoadsLines)
{
    tSensorAssemblyEntry e{};
    e.Active = 1;
    e.Type = SensorType_GroundTruth;
    e.RefParam = 0;
    e.RefCluster = {-1, -1};
    const double pos[3] = {0, 0, 0};
    ASSERT_EQ(BdySensor_Init(&e.BdySensor, pos, nullptr, "Vhcl.GT", "Vehicle_Fr1A"), 0);
    BdySensor_SelectSignals(&e.BdySensor, BdySensor_Sig_Fr0);
    e.CycleTime = 1;
    e.InfoFile = Inf;
    ASSERT_EQ(sensorAssembly_pushBack(&e), 0);
    ASSERT_EQ(Surrounding_New(), 0);
    ASSERT_EQ(GroundTruthSensor_New(), 0);
    ASSERT_EQ(Surrounding_Allocate(), 0);
    SimCore.State = SCState_Simulate;
    BdyFrame_Calc();
    ASSERT_EQ(GroundTruthSensor_Calc(SimCore.DeltaT), 0);

    const tGroundTruthSensor *s = GroundTruthSensor_GetByIndex(0);
    ASSERT_GE(s->nLines, 2);
    tRoadEvalHdl h = RoadNewRoadEval(Road, 0, 1, nullptr);
    std::vector<double> offsets;
    for (int k = 0; k < s->nLines; k++) {
        const tGTLine &l = s->Lines[k];
        EXPECT_EQ(l.Type, 1);
        ASSERT_GT(l.nPoints, 5) << k;
        double tMin = 1e9, tMax = -1e9;
        for (int i = 0; i < l.nPoints; i++) {
            // from the sensor frame back to Fr0, then onto the road
            double p[3];
            vec3::matVec(p, s->SensorRot, l.Points[i]);
            for (int j = 0; j < 3; j++) p[j] += s->SensorPos[j];
            // within the range, up to the 1 cm to which the boundary's crossing is found
            EXPECT_LE(vec3::norm(l.Points[i]), 40 + 0.01);
            const tRoadGeoEvalIn in{p[0], p[1], p[2], 0, 0};
            tRoadGeoEvalExtRes r{};
            ASSERT_EQ(RoadGeoEvalExt(h, nullptr, &in, &r), 0);
            tMin = std::min(tMin, r.t);
            tMax = std::max(tMax, r.t);
        }
        EXPECT_LT(tMax - tMin, 0.01) << "line " << l.ObjID; // one offset along the line
        offsets.push_back((tMin + tMax) / 2);
    }
    RoadDeleteRoadEval(h);
    std::sort(offsets.begin(), offsets.end());
    // the boundaries of the car's lane at t = CarT -+ half its width, 3.5 m apart
    bool carLane = false;
    for (size_t i = 0; i + 1 < offsets.size(); i++)
        carLane = carLane || (offsets[i] < CarT && offsets[i + 1] > CarT &&
                              std::fabs(offsets[i + 1] - offsets[i] - 3.5) < 0.01);
    EXPECT_TRUE(carLane) << offsets.front() << " .. " << offsets.back();
}

// On "RingObjects" (Ring with its markings) the centre line is broken, dashes of 3 m and gaps of
// 6 m: the dash points ahead, taken back onto the road, begin every 9 m and end 3 m after
// their beginnings, along the line's own t = 0.
TEST_F(GTRingTest, ABrokenCentreLinesDashesFollowItsDashAndGapLengths)
{
    tRoadInst *marked = RoadNew();
    ASSERT_EQ(RoadReadInfoFile(marked, VTX_SOURCE_DIR "/examples/Project/Data/Road/RingObjects"), 0);
    Env.Road = marked; // the same geometry as Ring: the car stands where it stood
    const char *sel[] = {"LineSelect_Broken", nullptr};
    InfoSetTxt(Inf, "Sensor.Param.0.ObjectClassSelection", sel);
    pushSensor(Inf);
    ASSERT_EQ(Surrounding_New(), 0);
    ASSERT_EQ(GroundTruthSensor_New(), 0);
    ASSERT_EQ(Surrounding_Allocate(), 0);
    SimCore.State = SCState_Simulate;
    BdyFrame_Calc();
    ASSERT_EQ(GroundTruthSensor_Calc(SimCore.DeltaT), 0);

    const tGroundTruthSensor *s = GroundTruthSensor_GetByIndex(0);
    tRoadEvalHdl h = RoadNewRoadEval(marked, 0, 1, nullptr);
    auto onRoad = [&](const double q[3], double st[2]) {
        double p[3];
        vec3::matVec(p, s->SensorRot, q);
        for (int j = 0; j < 3; j++) p[j] += s->SensorPos[j];
        const tRoadGeoEvalIn in{p[0], p[1], p[2], 0, 0};
        tRoadGeoEvalExtRes r{};
        const int rc = RoadGeoEvalExt(h, nullptr, &in, &r);
        st[0] = r.s, st[1] = r.t;
        return rc == 0;
    };
    int nBroken = 0;
    for (int k = 0; k < s->nLines; k++) {
        const tGTLine &l = s->Lines[k];
        nBroken++;
        EXPECT_DOUBLE_EQ(l.DashLen, 3);
        EXPECT_DOUBLE_EQ(l.GapLen, 6);
        std::vector<double> starts, ends;
        for (int i = 0; i < l.nDashStart; i++) {
            double st[2];
            ASSERT_TRUE(onRoad(l.DashStart[i], st));
            EXPECT_NEAR(st[1], 0, 0.01) << "on the centre line";
            starts.push_back(st[0]);
        }
        for (int i = 0; i < l.nDashEnd; i++) {
            double st[2];
            ASSERT_TRUE(onRoad(l.DashEnd[i], st));
            EXPECT_NEAR(st[1], 0, 0.01) << "on the centre line";
            ends.push_back(st[0]);
        }
        std::sort(starts.begin(), starts.end());
        std::sort(ends.begin(), ends.end());
        ASSERT_GE(starts.size(), 3u) << "40 m of a 9 m pattern";
        for (size_t i = 1; i < starts.size(); i++) EXPECT_NEAR(starts[i] - starts[i - 1], 9, 0.01);
        int paired = 0;
        for (double a : starts)
            for (double b : ends)
                if (b > a && b - a < 9) {
                    EXPECT_NEAR(b - a, 3, 0.01) << "the dash from " << a;
                    paired++;
                }
        EXPECT_GE(paired, 3);
    }
    EXPECT_GE(nBroken, 1);
    RoadDeleteRoadEval(h);
    GroundTruthSensor_CleanUp();
    Surrounding_Cleanup();
    RoadDelete(marked);
}

} // namespace

namespace {

// The crossing of "Ring" (junction 314, type Standard) joins the start of the east link (0), the
// end of the south link (180) and the two short links north (240, from it) and south (265, to
// it) of it; the other ends of the ring's links meet at Direct junctions of two arms.
TEST(GTRootConnections, TheCrossingAndTheLinksOfRingBothWays)
{
    tRoadInst *road = RoadNew();
    ASSERT_EQ(RoadReadInfoFile(road, VTX_SOURCE_DIR "/examples/Project/Data/Road/Ring"), 0);
    tGTRootConn *c = nullptr;
    const int n = groundTruthSensor_RootConnections(road, &c);
    ASSERT_GT(n, 0);
    auto listOf = [&](int root) {
        std::vector<int> v;
        for (int i = 0; i < n; i++) {
            if (c[i].Root != root) continue;
            if (!v.empty()) {
                EXPECT_GE(c[i].Order, c[i - 1].Order) << "in order";
            }
            v.push_back(c[i].Other);
        }
        return v;
    };
    std::vector<int> crossing = listOf(314);
    std::sort(crossing.begin(), crossing.end());
    EXPECT_EQ(crossing, (std::vector<int>{0, 180, 240, 265}));
    // the east link: the crossing at its start (node 0), then the junction at its end
    const std::vector<int> east = listOf(0);
    ASSERT_EQ(east.size(), 2u);
    EXPECT_EQ(east[0], 314);
    EXPECT_NE(east[1], 314);
    EXPECT_EQ(listOf(east[1]).size(), 2u) << "a Direct junction of two arms";
    // every connection is there both ways
    for (int i = 0; i < n; i++) {
        const std::vector<int> back = listOf(c[i].Other);
        EXPECT_NE(std::find(back.begin(), back.end(), c[i].Root), back.end()) << c[i].Root;
    }
    std::free(c);
    RoadDelete(road);
}

// A link, the crossing and a line listed: each root links the other roots its connections name,
// in their order, skipping those not listed, at most ten; old links are dropped first.
TEST(GTRootConnections, RootsLinkTheListedRootsTheyConnectTo)
{
    constexpr int nRoots = 13; // a link, the crossing, eleven more links at the crossing
    tGTRoot roots[nRoots] = {};
    tGTLine line{};
    tGTObjectEntry e[nRoots + 1] = {};
    for (int k = 0; k < nRoots; k++) {
        roots[k].ObjID = k == 0 ? 0 : k == 1 ? 314 : 1000 + k;
        roots[k].nLinkedRoots = 7; // left from an earlier calculation
        e[k] = {roots[k].ObjID, 0, GTClass_Root, 1, &roots[k]};
    }
    e[nRoots] = {428, 0, GTClass_Line, 1, &line}; // a line with a junction's id is no root
    tGTObjList l{};
    l.n = l.nMax = nRoots + 1;
    l.Entries = e;
    std::vector<tGTRootConn> c = {{0, 428, 1}, {0, 314, 0}}; // the link: crossing, then 428
    c.push_back({314, 0, 0});
    c.push_back({314, 180, 1}); // not listed
    for (int k = 2; k < nRoots; k++) c.push_back({314, 1000 + k, k});
    for (int k = 2; k < nRoots; k++) c.push_back({1000 + k, 314, 0});
    std::stable_sort(c.begin(), c.end(), [](const tGTRootConn &x, const tGTRootConn &y) {
        return x.Root != y.Root ? x.Root < y.Root : x.Order < y.Order;
    });
    groundTruthSensor_LinkRoots(&l, c.data(), static_cast<int>(c.size()));
    ASSERT_EQ(roots[0].nLinkedRoots, 1); // 428 is listed as a line only
    EXPECT_EQ(roots[0].LinkedRoots[0], &e[1]);
    ASSERT_EQ(roots[1].nLinkedRoots, 10); // twelve listed connections, ten kept
    EXPECT_EQ(roots[1].LinkedRoots[0], &e[0]);
    for (int k = 1; k < 10; k++) EXPECT_EQ(roots[1].LinkedRoots[k], &e[k + 1]) << k;
    for (int k = 2; k < nRoots; k++) {
        ASSERT_EQ(roots[k].nLinkedRoots, 1) << k;
        EXPECT_EQ(roots[k].LinkedRoots[0], &e[1]);
    }
    groundTruthSensor_LinkRoots(&l, nullptr, 0); // a road without junctions
    for (int k = 0; k < nRoots; k++) EXPECT_EQ(roots[k].nLinkedRoots, 0) << k;
}

} // namespace
