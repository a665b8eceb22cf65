// The objects-by-lane evaluator on small roads made here: a straight link of 400 m along x with
// one 3.5 m lane on the left (oncoming) and two on the right, the observer's POI on the inner
// right lane at s 100; and two such links joined by a direct junction. Traffic objects are boxes
// of the traffic test helper with bounds on the road; every expected figure is computed by hand
// from the box corners and the lane centres (right lanes at y -1.75 and -5.25, left at +1.75).
#include "traffic/ObjByLane.h"
#include "traffic/ObjByLane_Internal.h"

#include "core/dict/DataDict.h"
#include "core/rt/Log.h"
#include "core/rt/SimCore.h"
#include "driver/env/TrafficObj.h"
#include "vehicle/records/DriverRecords.h"
#include "road/eval/RoadEval.h"
#include "road/network/RoadLane.h"
#include "road/network/RoadLanePath.h"
#include "road/network/RoadLink.h"
#include "road/network/RoadPath.h"
#include "road/geometry/RoadSegment.h"
#include "tests/common/AllocCount_TestUtil.h"
#include "tests/common/LogCatch_TestUtil.h"
#include "tests/common/SimClock_TestUtil.h"
#include "tests/common/TestRoad_TestUtil.h"
#include "tests/common/TrafficObjects_TestUtil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int nCap = 8; // traffic objects a scene may hold

// Lane path of lane k of a side (0 left, 1 right) of a link's first lane section, -1 none.
int lanePathK(tRoadInst *road, int link, int side, int k)
{
    int *lanes = nullptr;
    const int n = RoadGetLaneObjIds(road, RoadGetLinkLSObjId(road, link, 0), side, &lanes);
    const int path = k < n ? RoadLaneGetLanePathObjId(road, lanes[k]) : -1;
    std::free(lanes);
    return path;
}
int laneOf(tRoadInst *road, int path)
{
    int type = -1;
    return RoadGetParentObjectId(road, path, &type);
}

// A result record with room for nObj objects per lane.
struct Out {
    tObjByLaneOut r{};
    std::vector<tObjByLaneObjOut> buf;
    explicit Out(int nObj = 4) : buf(2 * ObjByLane_nScopes * ObjByLane_nLanesMax * nObj)
    {
        int k = 0;
        for (auto &scope : r.Lanes)
            for (auto &l : scope) {
                l.ObjF = &buf[k];
                k += nObj;
                l.ObjR = &buf[k];
                k += nObj;
            }
    }
    tObjByLaneLaneOut &lane(int scope, int i) { return r.Lanes[scope][i]; }
};

class ObjByLaneTest : public ::testing::Test {
  protected:
    tTestRoad R;
    int Link = -1, LinkB = -1;
    int PR0 = -1, PR1 = -1, PL0 = -1; // lane paths of the (second) link: right 0, 1, left 0
    std::unique_ptr<TrafficObjects> Trf;
    std::vector<tBound *> Bounds;
    tObjByLane *H = nullptr;
    SimClockScope Clock{0.01};

    void SetUp() override
    {
        LogCatch::start();
    }
    void TearDown() override
    {
        ObjByLane_Delete(H);
        for (tBound *b : Bounds) Bound_Delete(b);
        Trf.reset();
        EXPECT_EQ(LogCatch::take(LogKind_Err, false), std::vector<std::string>{});
        LogOutputHook = nullptr;
    }

    // The straight link; with ArcR set, a left half circle of that radius from the origin along
    // x (its centre at (0, ArcR)) with the same lanes; or, with direct, link A (0 .. lenA along
    // x) and link B beyond a direct junction, the observer on B.
    double ArcR = 0;
    void road(bool direct = false, double lenA = 100, int leftKindA = 0)
    {
        if (!direct && ArcR > 0) {
            tRoadLink rec{{0, 0, 0}, {0, 0, 0}, 0, 0, 1.0, ROAD_SPEED_COUNTRY};
            Link = LinkB = RoadAddLink(R.road, &rec);
            tRoadSegment seg{};
            seg.kind = RST_TurnLeft;
            seg.p[0] = ArcR, seg.p[1] = 180;
            ASSERT_GE(RoadAddSegment(R.road, Link, &seg, -1), 0);
            ASSERT_EQ(R.laneSection(Link, {3.5}, {3.5, 3.5}), 0);
        } else if (!direct) {
            Link = LinkB = R.straight(0, 0, 0, 0, 400, {3.5}, {3.5, 3.5});
        } else {
            Link = R.straight(0, 0, 0, 0, lenA, {3.5}, {3.5, 3.5});
            LinkB = R.straight(lenA, 0, 0, 0, 300, {3.5}, {3.5, 3.5});
            if (leftKindA != 0) {
                int *lanes = nullptr;
                RoadGetLaneObjIds(R.road, RoadGetLinkLSObjId(R.road, Link, 0), 0, &lanes);
                tRoadLane l{};
                ASSERT_EQ(RoadGetObject(R.road, lanes[0], ROAD_OT_LANE, &l), 0);
                l.kind = leftKindA;
                ASSERT_EQ(RoadSetObject(R.road, lanes[0], ROAD_OT_LANE, &l), 0);
                std::free(l.widths);
                std::free(lanes);
            }
            ASSERT_EQ(roadUpdate(R.road, 20), 0);
            double hm[7] = {0, 0, ROAD_UNSET_VALUE, 0, ROAD_UNSET_VALUE, 0, ROAD_UNSET_VALUE};
            const tRoadJunction jr{lenA, 0, 1.0, 0, RJT_Direct, ROAD_SPEED_URBAN, ROAD_HM_SIMPLE, hm, nullptr};
            const int D = RoadAddJunction(R.road, &jr);
            const tRoadJunctionArm ar{0, 0, 0};
            const int a1 = RoadAddJunctionArm(R.road, D, &ar), a2 = RoadAddJunctionArm(R.road, D, &ar);
            ASSERT_EQ(RoadJunctionArmConnectLink(R.road, a1, Link, 1), 0);
            ASSERT_EQ(RoadJunctionArmConnectLink(R.road, a2, LinkB, 0), 0);
        }
        ASSERT_EQ(R.finish(), 0);
        Env.Road = R.road;
        PR0 = lanePathK(R.road, LinkB, 1, 0);
        PR1 = lanePathK(R.road, LinkB, 1, 1);
        PL0 = lanePathK(R.road, LinkB, 0, 0);
        ASSERT_GE(PR0, 0);
        ASSERT_GE(PR1, 0);
        ASSERT_GE(PL0, 0);
        Trf = std::make_unique<TrafficObjects>(nCap);
        Traffic_Data.nObjMax = Traffic_Data.nInternalMax = nCap;
    }

    // A car with its rear end's middle at (x, y), heading yaw, at speed along its axis, on link.
    int car(double x, double y, double yaw, double speed, int link = -1, double length = 4.5,
            double width = 1.8)
    {
        const double pos[3] = {x, y, 0};
        const int i = Trf->Add("car", pos, yaw, speed, length, width);
        tTrafficObj &o = Trf->Pub(i);
        o.DetectMask = 3;
        o.LinkObjId = link >= 0 ? link : LinkB;
        o.JuncObjId = o.nextJuncObjId = -1;
        o.s2nextJunc = o.s2lastJunc = 1000;
        const double radius = std::sqrt(length * length + width * width / 4 + 1.5 * 1.5 / 4);
        tBound *b = Bound_New(o.ObjId, R.road, 0, length, width, 1.5, radius, length / 2, length / 2, "car", 0);
        Bounds.push_back(b);
        Trf->Priv(i).Bound = b;
        const double c = std::cos(yaw), s = std::sin(yaw);
        const double rot[9] = {c, -s, 0, s, c, 0, 0, 0, 1}, v0[3] = {speed * c, speed * s, 0};
        const double roadDir[2] = {1, 0}, omega[3] = {0, 0, 0};
        Bound_Calc(b, pos, v0, rot, roadDir, omega, speed);
        return i;
    }

    // The handle: scopes L, C, R of 3, 1, 3 lanes, nObj objects, lane type 0 driven on.
    void handle(int nObj = 2, tObjByLane *made = nullptr)
    {
        int err = 0;
        H = made != nullptr ? made : ObjByLane_Create(&err, ObjByLaneKind_Driver);
        ASSERT_NE(H, nullptr);
        ASSERT_EQ(err, 0);
        const int nl[3] = {3, 1, 3}, no[3] = {nObj, nObj, nObj};
        ASSERT_EQ(ObjByLane_Cfg_nLanesMax(H, nl), 0);
        ASSERT_EQ(ObjByLane_Cfg_nObjMax(H, no), 0);
        int on[11] = {1}, over[11] = {0};
        ASSERT_EQ(ObjByLane_Cfg_LTDrvOnOver(H, on, over), 0);
        ASSERT_EQ(ObjByLane_Cfg_LaneWidthFac(H, 1.0), 0);
        ASSERT_EQ(ObjByLane_Cfg_Name(H, "Test"), 0);
        ASSERT_EQ(ObjByLane_Set_nLanes(H, nl), 0);
        range(-50, 150);
        poi(PR0, 100, 0, {PR0});
    }
    void range(double lo, double hi, double loL = NAN)
    {
        const double mn[3] = {std::isnan(loL) ? lo : loL, lo, lo}, mx[3] = {hi, hi, hi};
        ObjByLane_Set_Range(H, mn, mx);
    }
    void poi(int path, double s, double t, std::vector<int> rear)
    {
        int f[10], r[10];
        for (int i = 0; i < 10; i++) {
            f[i] = i == 0 ? path : -1;
            r[i] = i < (int)rear.size() ? rear[i] : -1;
        }
        ObjByLane_Set_FrontPaths(H, f);
        ObjByLane_Set_RearPaths(H, r);
        ObjByLane_Set_stPOI(H, s, t);
    }
};

// ---- configuration and life cycle ----

TEST_F(ObjByLaneTest, KindThreeIsRefused)
{
    int err = 0;
    EXPECT_EQ(ObjByLane_Create(&err, 3), nullptr);
    EXPECT_EQ(err, -5);
    EXPECT_EQ(LogCatch::take(LogKind_Err, false), std::vector<std::string>{"ObjectByLane: Error creating instance"});
    EXPECT_EQ(ObjByLane_Delete(nullptr), 0);
}

// {4, 1, 1} fails before scope L gets anything: the handle still has no lane records, which the
// evaluation refuses; {0, 1, 0} gives scope C alone.
TEST_F(ObjByLaneTest, LaneCountsAreCheckedBeforeAnythingIsMade)
{
    road();
    int err = 0;
    H = ObjByLane_Create(&err, ObjByLaneKind_Sensor);
    ASSERT_NE(H, nullptr);
    const int bad[3] = {4, 1, 1};
    EXPECT_EQ(ObjByLane_Cfg_nLanesMax(H, bad), -5);
    EXPECT_EQ(LogCatch::take(LogKind_Err, false), std::vector<std::string>{"ObjectByLane: Error creating lane instance"});
    for (int s = 0; s < 3; s++) {
        EXPECT_EQ(H->Lanes[s], nullptr);
        EXPECT_EQ(H->nLanesMax[s], 0);
    }
    Out out;
    EXPECT_EQ(ObjByLane_Eval(H, &out.r), -12);
    EXPECT_EQ(LogCatch::take(LogKind_Err, false), std::vector<std::string>{"ObjectByLane: Eval - Invalid handle"});

    const int onlyC[3] = {0, 1, 0};
    ASSERT_EQ(ObjByLane_Cfg_nLanesMax(H, onlyC), 0);
    EXPECT_EQ(H->Lanes[0], nullptr);
    EXPECT_NE(H->Lanes[1], nullptr);
    EXPECT_EQ(H->Lanes[2], nullptr);
    int on[11] = {1}, over[11] = {0};
    ObjByLane_Cfg_LTDrvOnOver(H, on, over);
    const int want[3] = {3, 1, 3};
    ObjByLane_Set_nLanes(H, want);
    range(-50, 150);
    poi(PR0, 100, 0, {PR0});
    ASSERT_EQ(ObjByLane_Eval(H, &out.r), 0);
    EXPECT_EQ(out.r.nLanes[0], 0);
    EXPECT_EQ(out.r.nLanes[1], 1);
    EXPECT_EQ(out.r.nLanes[2], 0);
    EXPECT_EQ(out.lane(0, 0).ObjID, -1);
    EXPECT_EQ(out.lane(1, 0).ObjID, laneOf(R.road, PR0));
}

// Each setter's check by hand: the code, and what the handle keeps.
TEST_F(ObjByLaneTest, SettersCheckTheirValues)
{
    road();
    handle();
    const int first[3] = {1, 1, 1}, bad[3] = {2, -1, 3};
    ASSERT_EQ(ObjByLane_Cfg_nObjMax(H, first), 0);
    EXPECT_EQ(ObjByLane_Cfg_nObjMax(H, bad), -5);
    EXPECT_EQ(H->nObjMax[0], 2);
    EXPECT_EQ(H->nObjMax[1], 1);
    EXPECT_EQ(H->nObjMax[2], 1);
    EXPECT_EQ(LogCatch::take(LogKind_Err, false), std::vector<std::string>{"ObjectByLane: Invalid nObjMax"});

    EXPECT_EQ(ObjByLane_Cfg_UpdRate(H, 0), -5);
    EXPECT_EQ(ObjByLane_Cfg_UpdRate(H, 101), -5);
    EXPECT_EQ(LogCatch::take(LogKind_Err, false),
              (std::vector<std::string>{"ObjectByLane: Invalid UpdRate", "ObjectByLane: Invalid UpdRate"}));
    ASSERT_EQ(ObjByLane_Cfg_UpdRate(H, 100), 0);
    EXPECT_DOUBLE_EQ(H->UpdPeriod, SimCore.DeltaT);

    EXPECT_EQ(ObjByLane_Cfg_UpdDist(H, -0.1), -5);
    EXPECT_EQ(ObjByLane_Cfg_LaneWidthMin(H, -0.1), -5);
    EXPECT_EQ(ObjByLane_Cfg_LaneWidthFac(H, -0.1), -5);
    EXPECT_EQ(ObjByLane_Cfg_LaneWidthFac(H, 0), 0);
    EXPECT_EQ(LogCatch::take(LogKind_Err, false),
              (std::vector<std::string>{"ObjectByLane: Invalid UpdDist", "ObjectByLane: Invalid MinLaneWidth",
                                        "ObjectByLane: Invalid LaneWidthFac"}));
    ObjByLane_Cfg_DetectObjSamePos(H, 1);
    ObjByLane_Cfg_DetectObjSamePos(H, 0);
    EXPECT_EQ(H->DetectObjSamePos, 1);
    ObjByLane_Cfg_Name(H, "Second");
    EXPECT_STREQ(H->Name, "Second");
    EXPECT_EQ(ObjByLane_Cfg_Name(H, nullptr), -12);
    EXPECT_EQ(ObjByLane_Cfg_UpdDist(nullptr, 1), -12);
    EXPECT_EQ(LogCatch::take(LogKind_Err, false),
              (std::vector<std::string>{"ObjectByLane: Missing name", "ObjectByLane: Invalid handle"}));
}

// An update rate of the cycle rate refreshes the candidates in every step; a rate of 10 /s only
// every tenth.
TEST_F(ObjByLaneTest, UpdateRateOfTheCycleScansEveryStep)
{
    road();
    handle();
    Out out;
    ASSERT_EQ(ObjByLane_Cfg_UpdRate(H, 100), 0);
    ASSERT_EQ(ObjByLane_Eval(H, &out.r), 0);
    EXPECT_EQ(out.lane(1, 0).nObjF, 0);
    car(130, -1.75, 0, 20);
    SimCore.Time = 0.01;
    ASSERT_EQ(ObjByLane_Eval(H, &out.r), 0);
    EXPECT_EQ(out.lane(1, 0).nObjF, 1) << "a period of one step sees the new car in the next";

    ASSERT_EQ(ObjByLane_Cfg_UpdRate(H, 10), 0);
    car(160, -1.75, 0, 20);
    SimCore.Time = 0.02;
    ASSERT_EQ(ObjByLane_Eval(H, &out.r), 0);
    EXPECT_EQ(out.lane(1, 0).nObjF, 1);
    SimCore.Time = 0.11;
    ASSERT_EQ(ObjByLane_Eval(H, &out.r), 0);
    EXPECT_EQ(out.lane(1, 0).nObjF, 2);
}

// ---- the evaluation by hand ----

// A car 30 m ahead in the observer's lane, one on the right lane 40 m ahead, an oncoming one on
// the left lane whose front is 55.5 m ahead: the sensor at the POI sees their near faces only.
TEST_F(ObjByLaneTest, CarsAheadLandInTheirLanes)
{
    road();
    car(130, -1.75, 0, 20);
    car(140, -5.25, 0, 25);
    car(160, 1.75, M_PI, 15);
    handle();
    Out out;
    ASSERT_EQ(ObjByLane_Eval(H, &out.r), 0);
    EXPECT_EQ(out.r.LaneDiff, 0);
    EXPECT_NEAR(out.r.tPOI, 0, 1e-9);
    EXPECT_NEAR(out.r.tPath, 0, 1e-9);
    EXPECT_EQ(out.r.nLanes[0], 1);
    EXPECT_EQ(out.r.nLanes[1], 1);
    EXPECT_EQ(out.r.nLanes[2], 1);

    const tObjByLaneLaneOut &C = out.lane(1, 0), &Rt = out.lane(2, 0), &L = out.lane(0, 0);
    EXPECT_EQ(C.ObjID, laneOf(R.road, PR0));
    EXPECT_EQ(C.Type, 0);
    EXPECT_EQ(C.DrvOn, 1);
    EXPECT_EQ(C.InDrvDir, 1);
    EXPECT_NEAR(C.Width, 3.5, 1e-9);
    EXPECT_NEAR(C.LengthFront, 300, 1e-6);
    EXPECT_NEAR(C.LengthRear, 100, 1e-6);
    ASSERT_EQ(C.nObjF, 1);
    EXPECT_EQ(C.nObjR, 0);
    EXPECT_EQ(C.ObjF[0].ObjID, TrafficObjects::ObjId(0));
    EXPECT_NEAR(C.ObjF[0].sMin, 30, 1e-6);
    EXPECT_NEAR(C.ObjF[0].sMax, 30, 1e-6);
    EXPECT_NEAR(C.ObjF[0].tMin, -0.9, 1e-6);
    EXPECT_NEAR(C.ObjF[0].tMax, 0.9, 1e-6);
    EXPECT_EQ(C.ObjF[0].Oncoming, 0);
    EXPECT_NEAR(C.ObjF[0].VelLong, 20, 1e-9);
    EXPECT_NEAR(C.ObjF[0].ex[0], 1, 1e-9);
    EXPECT_NEAR(C.ObjF[0].ey[1], 1, 1e-9);

    EXPECT_EQ(Rt.ObjID, laneOf(R.road, PR1));
    EXPECT_NEAR(Rt.tPathOff, -3.5, 1e-9);
    EXPECT_EQ(Rt.InDrvDir, 1);
    ASSERT_EQ(Rt.nObjF, 1);
    EXPECT_EQ(Rt.ObjF[0].ObjID, TrafficObjects::ObjId(1));
    EXPECT_NEAR(Rt.ObjF[0].sMin, 40, 1e-6);
    EXPECT_NEAR(Rt.ObjF[0].tMin, -3.5 - 0.9, 1e-6);
    EXPECT_NEAR(Rt.ObjF[0].tMax, -3.5 + 0.9, 1e-6);

    EXPECT_EQ(L.ObjID, laneOf(R.road, PL0));
    EXPECT_NEAR(L.tPathOff, 3.5, 1e-9);
    EXPECT_EQ(L.InDrvDir, -1);
    ASSERT_EQ(L.nObjF, 1);
    EXPECT_EQ(L.ObjF[0].ObjID, TrafficObjects::ObjId(2));
    EXPECT_EQ(L.ObjF[0].Oncoming, 1);
    EXPECT_NEAR(L.ObjF[0].VelLong, 15, 1e-9) << "its own speed: Oncoming tells its direction";
    EXPECT_NEAR(L.ObjF[0].sMin, 60 - 4.5, 1e-6);
    EXPECT_NEAR(L.ObjF[0].tMin, 3.5 - 0.9, 1e-6);
}

// Nearest first, and no more than nObjMax; a car behind is listed behind with a negative s.
TEST_F(ObjByLaneTest, NearestFirstUpToNObjMax)
{
    road();
    car(170, -1.75, 0, 20);
    car(130, -1.75, 0, 20);
    car(150, -1.75, 0, 20);
    car(70, -1.75, 0, 20);
    handle(2);
    Out out;
    ASSERT_EQ(ObjByLane_Eval(H, &out.r), 0);
    const tObjByLaneLaneOut &C = out.lane(1, 0);
    ASSERT_EQ(C.nObjF, 2);
    EXPECT_NEAR(C.ObjF[0].sMin, 30, 1e-6);
    EXPECT_NEAR(C.ObjF[1].sMin, 50, 1e-6);
    ASSERT_EQ(C.nObjR, 1);
    EXPECT_NEAR(C.ObjR[0].sMin, 70 + 4.5 - 100, 1e-6) << "its front face";
}

// Two narrow vehicles side by side in the lane, their rears both 20 m ahead: both reported.
TEST_F(ObjByLaneTest, EqualDistancesAreBothReported)
{
    road();
    car(120, -1.75 + 0.8, 0, 5, -1, 2.0, 0.8);
    car(120, -1.75 - 0.8, 0, 5, -1, 2.0, 0.8);
    handle();
    Out out;
    ASSERT_EQ(ObjByLane_Eval(H, &out.r), 0);
    const tObjByLaneLaneOut &C = out.lane(1, 0);
    ASSERT_EQ(C.nObjF, 2);
    EXPECT_NEAR(C.ObjF[0].sMin, 20, 1e-6);
    EXPECT_NEAR(C.ObjF[1].sMin, 20, 1e-6);
    EXPECT_NE(C.ObjF[0].ObjID, C.ObjF[1].ObjID);
}

// The POI on the edge of the route's lane (|t| = w = 1.75 m) is on the route path; a centimetre
// further it lies on the oncoming lane, which runs against the route.
TEST_F(ObjByLaneTest, PoiOnThePathEdgeIsOnThePath)
{
    road();
    handle();
    Out out;
    poi(PR0, 100, 1.75, {PR0});
    ASSERT_EQ(ObjByLane_Eval(H, &out.r), 0);
    EXPECT_EQ(out.lane(1, 0).ObjID, laneOf(R.road, PR0));
    EXPECT_EQ(out.lane(1, 0).InDrvDir, 1);
    EXPECT_NEAR(out.r.tPOI, 1.75, 1e-9);
    EXPECT_NEAR(out.r.tPath, -1.75, 1e-9);
    EXPECT_EQ(out.r.LaneDiff, 0);

    poi(PR0, 100, 1.76, {PR0});
    ASSERT_EQ(ObjByLane_Eval(H, &out.r), 0);
    EXPECT_EQ(out.lane(1, 0).ObjID, laneOf(R.road, PL0));
    EXPECT_EQ(out.lane(1, 0).InDrvDir, -1);
    EXPECT_EQ(out.r.LaneDiff, 1) << "the POI's lane lies one lane left of the route's";
    EXPECT_NEAR(out.r.tPOI, -1.74, 1e-6) << "1.74 m right of the oncoming lane's path";
    EXPECT_NEAR(out.r.tPath, 1.74, 1e-6);
}

// The POI on the oncoming lane's centre (3.5 m left of the route's lane): the observer's path
// runs against the route, and everything is still measured in the route's direction. A car on
// that lane coming from x 130 shows its front at x 125.5: 25.5 m ahead, oncoming at -15 m/s;
// the lane reaches 300 m ahead (to x 400) and 100 m behind.
TEST_F(ObjByLaneTest, ObserverOnTheLaneAgainstTheRoute)
{
    road();
    car(130, 1.75, M_PI, 15);
    handle();
    poi(PR0, 100, 3.5, {PR0});
    Out out;
    ASSERT_EQ(ObjByLane_Eval(H, &out.r), 0);
    const tObjByLaneLaneOut &C = out.lane(1, 0);
    EXPECT_EQ(C.ObjID, laneOf(R.road, PL0));
    EXPECT_EQ(C.InDrvDir, -1);
    EXPECT_NEAR(C.LengthFront, 300, 1e-6);
    EXPECT_NEAR(C.LengthRear, 100, 1e-6);
    EXPECT_NEAR(out.r.tPath, 0, 1e-9);
    ASSERT_EQ(C.nObjF, 1);
    EXPECT_NEAR(C.ObjF[0].sMin, 25.5, 1e-6);
    EXPECT_EQ(C.ObjF[0].Oncoming, 1);
    EXPECT_NEAR(C.ObjF[0].VelLong, 15, 1e-9) << "its own speed: Oncoming tells its direction";
    EXPECT_NEAR(C.ObjF[0].tMin, -0.9, 1e-6);
    EXPECT_NEAR(C.ObjF[0].tMax, 0.9, 1e-6);
    EXPECT_NEAR(C.ObjF[0].ex[0], 1, 1e-9) << "the route's direction";
    EXPECT_EQ(out.r.nLanes[2], 2) << "both right lanes lie to the right";
    EXPECT_EQ(out.lane(2, 0).ObjID, laneOf(R.road, PR0));
    EXPECT_EQ(out.lane(2, 1).ObjID, laneOf(R.road, PR1));
    EXPECT_NEAR(out.lane(2, 1).tPathOff, -7, 1e-9);
}

// Within reach means d - r <= maxR: a sphere that just touches the window's end stays a
// candidate, one a millimetre further out does not.
TEST_F(ObjByLaneTest, ReachTouchingMaxRStaysACandidate)
{
    road();
    const int i = car(150, -1.75, 0, 20);
    Bounds.back()->Radius = 5; // exact: d = 50, r = 5
    handle();
    tRoadEvalHdl re = RoadNewRoadEval(R.road, 0, 0x302, nullptr);
    tRoadPathGeoEvalIn in{100, 0, 0, 0, 0, PR0, -1};
    tRoadPathGeoEvalRes res{};
    ASSERT_EQ(RoadPathGeoEval(re, nullptr, 0, &in, &res), 0);
    RoadDeleteRoadEval(re);
    ASSERT_EQ(res.xyz[0], 100.0);
    ASSERT_EQ(res.suv[0], 1.0);
    ASSERT_EQ(res.suv[1], 0.0);
    Out out;
    range(-10, 45);
    ASSERT_EQ(ObjByLane_Eval(H, &out.r), 0);
    ASSERT_EQ(H->nCand, 1);
    EXPECT_EQ(H->Cand[0].ObjId, TrafficObjects::ObjId(i));
    range(-10, 44.999);
    ASSERT_EQ(ObjByLane_Eval(H, &out.r), 0);
    EXPECT_EQ(H->nCand, 0);
}

// A car across the POI (its rear 2 m behind, its front 2.5 m ahead) with all its points counted
// is listed ahead and behind.
TEST_F(ObjByLaneTest, CarStraddlingThePoiIsAheadAndBehind)
{
    road();
    car(98, -1.75, 0, 5);
    handle();
    ObjByLane_Cfg_DetectObjSamePos(H, 1);
    Out out;
    ASSERT_EQ(ObjByLane_Eval(H, &out.r), 0);
    const tObjByLaneLaneOut &C = out.lane(1, 0);
    ASSERT_EQ(C.nObjF, 1);
    ASSERT_EQ(C.nObjR, 1);
    EXPECT_NEAR(C.ObjF[0].sMin, -2, 1e-6);
    EXPECT_NEAR(C.ObjF[0].sMax, 2.5, 1e-6);
    EXPECT_EQ(C.ObjR[0].ObjID, C.ObjF[0].ObjID);
}

// On an arc the distances are the lanes' path s, which runs with the reference line (a lane
// path's length is its extent there), as do Range, LengthFront and the road positions of the
// users: a car whose rear lies at path s 130 on the outer right lane of a half circle of R 80 m
// (its middle at 81.75 m) is 30 m ahead of the POI at 100, though 30 x 81.75 / 80 = 30.66 m along
// the lane's middle; the lane reaches 80 pi - 100 ahead. Its rear corners lie on the radius
// through that point, so both have that s.
TEST_F(ObjByLaneTest, OnAnArcDistancesArePathSAlongTheReferenceLine)
{
    ArcR = 80;
    road();
    const double theta = 130 / ArcR, r = ArcR + 1.75;
    car(r * std::sin(theta), ArcR - r * std::cos(theta), theta, 20);
    handle();
    Out out;
    ASSERT_EQ(ObjByLane_Eval(H, &out.r), 0);
    const tObjByLaneLaneOut &C = out.lane(1, 0);
    EXPECT_EQ(C.ObjID, laneOf(R.road, PR0));
    EXPECT_NEAR(C.LengthFront, M_PI * ArcR - 100, 1e-3);
    EXPECT_NEAR(C.LengthRear, 100, 1e-3);
    ASSERT_EQ(C.nObjF, 1);
    EXPECT_NEAR(C.ObjF[0].sMin, 30, 1e-3);
    EXPECT_NEAR(C.ObjF[0].tMin, -0.9, 1e-3);
    EXPECT_NEAR(C.ObjF[0].tMax, 0.9, 1e-3);
}

// The right lane's path starts without its lane: one toggle before the POI (at s 50) makes the
// lane exist there and the lane reaches to the link's end; a second (at 80) ends it again: no
// length ahead, and the car ahead on it is not reported.
TEST_F(ObjByLaneTest, TogglesBeforeThePoiDecideWhetherTheLaneExists)
{
    road();
    car(140, -5.25, 0, 25);
    handle();
    tRoadPath *p = RoadGetRoadPathByObjId(R.road, PR1);
    ASSERT_NE(p, nullptr);
    const tRoadPath saved = *p;
    double one[1] = {50}, two[2] = {50, 80};
    p->widthOkAtStart = 0;
    p->nWidthSwitch = 1;
    p->widthSwitchS = one;
    Out out;
    ASSERT_EQ(ObjByLane_Eval(H, &out.r), 0);
    EXPECT_NEAR(out.lane(2, 0).LengthFront, 300, 1e-6);
    EXPECT_EQ(out.lane(2, 0).nObjF, 1);
    p->nWidthSwitch = 2;
    p->widthSwitchS = two;
    ASSERT_EQ(ObjByLane_Eval(H, &out.r), 0);
    EXPECT_EQ(out.r.nLanes[2], 1);
    EXPECT_EQ(out.lane(2, 0).LengthFront, 0);
    EXPECT_EQ(out.lane(2, 0).nObjF, 0);
    *p = saved;
}

// Observer on B's outer right lane 20 m past the direct junction with A (100 m): behind, its own
// lane runs back over A's outer lane (120 m) and then on along B's inner lane, so every scope's
// window stops at -75 m: cars whose fronts lie 70 m behind are reported in C and L although C's
// window starts at -50 m, cars 80 m behind are not although L's starts at -200 m.
TEST_F(ObjByLaneTest, RearChainOnANeighbourLaneStopsEveryScopeAt75m)
{
    road(true);
    const int pA1 = lanePathK(R.road, Link, 1, 1);
    const tRoadPath *b1 = RoadGetRoadPathByObjId(R.road, PR1);
    ASSERT_EQ(b1->inList.count, 1);
    ASSERT_EQ(b1->inList.entries[0].path->objId, pA1) << "the lanes join without a junction path";
    car(50 - 4.5, -5.25, 0, 20, Link);  // C, front at -70
    car(40 - 4.5, -1.75, 0, 20, Link);  // L, front at -80
    car(50 - 4.5, -1.75, 0, 20, Link);  // L, front at -70
    car(40 - 4.5, -5.25, 0, 20, Link);  // C, front at -80
    handle(4);
    range(-50, 150, -200);
    poi(PR1, 20, 0, {PR1, pA1});
    Out out;
    ASSERT_EQ(ObjByLane_Eval(H, &out.r), 0);
    EXPECT_GT(H->RearChain.n, H->RearChain.nOwn) << "the rear chain goes on along the neighbour lane";
    const tObjByLaneLaneOut &C = out.lane(1, 0), &L = out.lane(0, 0);
    ASSERT_EQ(C.nObjR, 1);
    EXPECT_EQ(C.ObjR[0].ObjID, TrafficObjects::ObjId(0));
    EXPECT_NEAR(C.ObjR[0].sMin, -70, 1e-6);
    ASSERT_EQ(L.nObjR, 1);
    EXPECT_EQ(L.ObjR[0].ObjID, TrafficObjects::ObjId(2));
    EXPECT_NEAR(L.ObjR[0].sMin, -70, 1e-6);
}

// The lane ids of scope L past a direct junction come from the lane on the observer's left,
// also when the observer drives on the innermost lane (index 0), whose left neighbour lies in
// the other list: on A that oncoming lane is of a kind the cross-section does not count, so
// only the neighbour lane's own paths name it, and the oncoming car on it is found.
TEST_F(ObjByLaneTest, LaneIdsPastADirectJunctionComeFromTheScopesSide)
{
    road(true, 100, 4);
    const int pA0 = lanePathK(R.road, Link, 1, 0);
    car(60, 1.75, M_PI, 15, Link); // oncoming on A's left lane, front 60 - 4.5 = 55.5 from A's start
    handle();
    range(-100, 150);
    poi(PR0, 20, 0, {PR0, pA0});
    Out out;
    ASSERT_EQ(ObjByLane_Eval(H, &out.r), 0);
    const tObjByLaneLaneOut &L = out.lane(0, 0);
    EXPECT_EQ(L.ObjID, laneOf(R.road, PL0));
    ASSERT_EQ(L.nObjR, 1);
    EXPECT_EQ(L.ObjR[0].ObjID, TrafficObjects::ObjId(0));
    EXPECT_EQ(L.ObjR[0].Oncoming, 1);
    EXPECT_NEAR(L.ObjR[0].sMin, -(20 + 100 - 60), 1e-6) << "its rear, the corner it shows first";
}

// Two observers on link A (100 m) before a direct junction onto link B, one on each right lane,
// each with its chain going on along its own lane of B. One handle that evaluates the first, the
// second and the first again answers each time as a new handle does for that observer alone:
// the lanes beside the chain on B differ between the two (B's left lane beside right lane 0,
// right lane 0 beside right lane 1), so an answer built on the other chain's lanes shows in the
// car ahead on B's right lane 0, beside the second observer's lane and on the first's own.
TEST_F(ObjByLaneTest, AHandleThatWalkedOtherChainsAnswersAsANewOne)
{
    road(true, 100);
    const int pA0 = lanePathK(R.road, Link, 1, 0), pA1 = lanePathK(R.road, Link, 1, 1);
    ASSERT_GE(pA1, 0);
    car(150, -1.75, 0, 15); // on B's right lane 0, 50 m into B
    const int chains[][2] = {{pA0, PR0}, {pA1, PR1}, {pA0, PR0}};
    // The lanes of every scope and the objects ahead on them.
    const auto answer = [&](const int *chain) {
        SimCore.Time += 1; // every evaluation refreshes its candidates
        range(-50, 150);
        poi(chain[0], 60, 0, {chain[0]});
        int f[10] = {chain[0], chain[1], -1, -1, -1, -1, -1, -1, -1, -1};
        ObjByLane_Set_FrontPaths(H, f);
        Out out;
        EXPECT_EQ(ObjByLane_Eval(H, &out.r), 0);
        std::vector<double> v;
        for (int scope = 0; scope < ObjByLane_nScopes; scope++)
            for (int i = 0; i < out.r.nLanes[scope]; i++) {
                const tObjByLaneLaneOut &l = out.lane(scope, i);
                v.insert(v.end(), {double(scope), double(i), double(l.ObjID), double(l.nObjF)});
                for (int k = 0; k < l.nObjF; k++) v.insert(v.end(), {double(l.ObjF[k].ObjID), l.ObjF[k].sMin});
            }
        return v;
    };
    handle();
    std::vector<std::vector<double>> walked;
    for (const int *c : chains) walked.push_back(answer(c));
    EXPECT_NE(walked[0], walked[1]) << "the two observers see the car from different lanes";
    // The car's rear 150 - 60 = 90 m ahead: in C, on the first observer's own lane; in L, on the
    // lane beside the second's (lanes named by their place on A, where the observers stand).
    const auto reports = [](const std::vector<double> &v, int scope, int lane) {
        const double want[] = {double(scope), 0, double(lane), 1, double(TrafficObjects::ObjId(0)), 90};
        return std::search(v.begin(), v.end(), std::begin(want), std::end(want)) != v.end();
    };
    const int laneA0 = laneOf(R.road, pA0);
    EXPECT_TRUE(reports(walked[0], ObjByLane_ScopeC, laneA0));
    EXPECT_TRUE(reports(walked[1], ObjByLane_ScopeL, laneA0));
    for (size_t k = 0; k < std::size(chains); k++) {
        ObjByLane_Delete(H);
        H = nullptr;
        handle();
        EXPECT_EQ(answer(chains[k]), walked[k]) << "observer " << k;
    }
}

// Over a crossing: the route eastbound on the right lanes (west arm x -60 ... -10, the path
// over the crossing, east arm x 10 ... 60, on a plane rising 1 % along x), the POI at x -20.
// A car with its rear at x -2 on the crossing lies 8 m into the path over it, one with its rear
// at x 20 lies 10 m into the east arm: 18 m and 40 m ahead along the chain (the plane's slope
// lengthens them by 5e-5).
TEST_F(ObjByLaneTest, ChainGoesOnOverACrossing)
{
    const int route = R.planeCrossingRoute();
    ASSERT_GE(route, 0);
    ASSERT_EQ(R.finish(), 0);
    Env.Road = R.road;
    Trf = std::make_unique<TrafficObjects>(nCap);
    Traffic_Data.nObjMax = nCap;
    tRoadEvalHdl re = RoadNewRoadEval(R.road, 0, ROAD_EVAL_ALL, nullptr);
    const auto pathAt = [&](double x) {
        const tRoadGeoEvalIn at{x, -1.75, tTestRoad::plane(x, -1.75), 1, 0};
        tRoadGeoEvalExtRes res{};
        EXPECT_EQ(RoadGeoEvalExt(re, nullptr, &at, &res), 0);
        return RoadGetRoadPathByObjId(R.road, RoadLaneGetLanePathObjId(R.road, res.LaneObjId));
    };
    const tRoadPath *west = pathAt(-30), *east = pathAt(30);
    RoadDeleteRoadEval(re);
    ASSERT_NE(west, nullptr);
    ASSERT_NE(east, nullptr);
    const tRoadPath *over = nullptr;
    for (int i = 0; i < west->outList.count; i++) {
        const tRoadPath *x = west->outList.entries[i].path;
        if (std::abs(x->posEnd[0] - 10) < 1e-6 && std::abs(x->posEnd[1] + 1.75) < 1e-6) over = x;
    }
    ASSERT_NE(over, nullptr);
    const int inJunc = car(-2, -1.75, 0, 10, west->rootObjId);
    Trf->Pub(inJunc).onJunction = 1;
    Trf->Pub(inJunc).JuncObjId = over->rootObjId;
    car(20, -1.75, 0, 10, east->rootObjId);
    car(45, -1.75, 0, 10, east->rootObjId + 100000); // on a link the chains do not touch
    for (tBound *b : Bounds)
        for (auto &p : b->Pnt) p.Pos[2] = tTestRoad::plane(p.Pos[0], p.Pos[1]);
    handle(4);
    poi(west->objId, 40, 0, {west->objId});
    int f[10] = {west->objId, over->objId, east->objId, -1, -1, -1, -1, -1, -1, -1};
    ObjByLane_Set_FrontPaths(H, f);
    Out out;
    ASSERT_EQ(ObjByLane_Eval(H, &out.r), 0);
    EXPECT_EQ(H->FrontChain.n, 3);
    const tObjByLaneLaneOut &C = out.lane(1, 0);
    ASSERT_EQ(C.nObjF, 2);
    EXPECT_EQ(C.ObjF[0].ObjID, TrafficObjects::ObjId(0));
    EXPECT_NEAR(C.ObjF[0].sMin, 18, 0.01);
    EXPECT_EQ(C.ObjF[1].ObjID, TrafficObjects::ObjId(1));
    EXPECT_NEAR(C.ObjF[1].sMin, 40, 0.01);
    EXPECT_NEAR(C.LengthFront, 10 + 20 + 50, 0.05);
}

// ---- failures and resets ----

TEST_F(ObjByLaneTest, NoLanesOrNoPathIsRefusedWithAResetRecord)
{
    road();
    handle();
    Out out;
    out.r.LaneDiff = 7;
    out.lane(1, 0).nObjF = 3;
    const int none[3] = {0, 0, 0};
    ObjByLane_Set_nLanes(H, none);
    EXPECT_EQ(ObjByLane_Eval(H, &out.r), -5);
    EXPECT_EQ(out.r.LaneDiff, 0);
    EXPECT_EQ(out.lane(1, 0).nObjF, 0);
    EXPECT_NE(out.lane(1, 0).ObjF, nullptr) << "the caller's arrays stay";
    const int some[3] = {1, 1, 1};
    ObjByLane_Set_nLanes(H, some);
    poi(-1, 100, 0, {});
    EXPECT_EQ(ObjByLane_Eval(H, &out.r), -5);
    poi(PR0, 100, 0, {PR0});
    EXPECT_EQ(ObjByLane_Eval(H, nullptr), 0);
}

TEST_F(ObjByLaneTest, OutputResetClearsTheLanes)
{
    Out out;
    out.r.LaneDiff = 3;
    out.r.nLanes[2] = 2;
    out.lane(2, 1).ObjID = 5;
    out.lane(2, 1).nObjR = 1;
    out.lane(2, 1).ObjR[0].ObjID = 9;
    const int nl[3] = {3, 1, 3}, no[3] = {1, 1, 1};
    obl_ResetOutput(&out.r, nl, no);
    EXPECT_EQ(out.r.LaneDiff, 0);
    EXPECT_EQ(out.r.nLanes[2], 0);
    EXPECT_EQ(out.lane(2, 1).ObjID, -1);
    EXPECT_EQ(out.lane(2, 1).Type, -1);
    EXPECT_EQ(out.lane(2, 1).nObjR, 0);
    EXPECT_EQ(out.lane(2, 1).ObjR[0].ObjID, 0);
}

// An evaluation allocates nothing.
TEST_F(ObjByLaneTest, EvaluationAllocatesNothing)
{
    if (!testAllocCountingWorks()) GTEST_SKIP() << "operator new is not the counting one";
    road();
    car(130, -1.75, 0, 20);
    car(140, -5.25, 0, 25);
    car(160, 1.75, M_PI, 15);
    handle();
    Out out;
    ASSERT_EQ(ObjByLane_Eval(H, &out.r), 0);
    TestAllocs = 0;
    TestCountAllocs = true;
    for (int i = 1; i <= 10; i++) {
        SimCore.Time = 0.01 * i;
        ObjByLane_Eval(H, &out.r);
    }
    TestCountAllocs = false;
    EXPECT_EQ(TestAllocs.load(), 0);
    EXPECT_EQ(out.lane(1, 0).nObjF, 1);
}

// A POI 3 m beside the path straight over a crossing lies on the junction outside the driving
// path: -11 in both calls, and the warning only in the first.
TEST_F(ObjByLaneTest, PoiBesideAJunctionPathWarnsOnce)
{
    const int route = R.planeCrossingRoute();
    ASSERT_GE(route, 0);
    ASSERT_EQ(R.finish(), 0);
    Env.Road = R.road;
    Trf = std::make_unique<TrafficObjects>(nCap);
    Traffic_Data.nObjMax = nCap;
    // the western arm's right lane under (-30, -1.75), and its successor straight over
    tRoadEvalHdl re = RoadNewRoadEval(R.road, 0, ROAD_EVAL_ALL, nullptr);
    const tRoadGeoEvalIn at{-30, -1.75, tTestRoad::plane(-30, -1.75), 1, 0};
    tRoadGeoEvalExtRes res{};
    ASSERT_EQ(RoadGeoEvalExt(re, nullptr, &at, &res), 0);
    RoadDeleteRoadEval(re);
    const tRoadPath *west = RoadGetRoadPathByObjId(R.road, RoadLaneGetLanePathObjId(R.road, res.LaneObjId));
    ASSERT_NE(west, nullptr);
    const tRoadPath *over = nullptr;
    for (int i = 0; i < west->outList.count; i++) {
        const tRoadPath *x = west->outList.entries[i].path;
        if (std::abs(x->posEnd[0] - 10) < 1e-6 && std::abs(x->posEnd[1] + 1.75) < 1e-6) over = x;
    }
    ASSERT_NE(over, nullptr);
    handle();
    poi(over->objId, 10, 3, {over->objId, west->objId});
    LogCatch::take(LogKind_Warn, false);
    Out out;
    EXPECT_EQ(ObjByLane_Eval(H, &out.r), -11);
    EXPECT_EQ(ObjByLane_Eval(H, &out.r), -11);
    const auto warned = LogCatch::take(LogKind_Warn, false);
    ASSERT_EQ(warned.size(), 1u);
    EXPECT_EQ(warned[0].rfind("ObjectByLane Sensor 'Test': POI is on a junction but not within bounds", 0), 0u);
    EXPECT_EQ(out.r.nLanes[1], 0);
}

// The quantities of a record: with the dummy flag the same names on a static record, then the
// real record's declaration rebinds them.
TEST_F(ObjByLaneTest, QuantitiesRebindFromTheDummy)
{
    DDictInit();
    Out out;
    const int nl[3] = {1, 1, 2}, no[3] = {1, 2, 1};
    ObjByLane_DeclQuants(&out.r, 1, "Sensor.ObjByLane.T.", nl, no);
    const char *names[] = {"Sensor.ObjByLane.T.tPOI", "Sensor.ObjByLane.T.TimeStamp",
                           "Sensor.ObjByLane.T.LanesR.nLanes", "Sensor.ObjByLane.T.LanesR.1.tPathOff",
                           "Sensor.ObjByLane.T.LanesC.0.ObjR.1.VelLong", "Sensor.ObjByLane.T.LanesL.0.ObjF.0.Oncoming"};
    void *real[] = {&out.r.tPOI, &out.r.TimeStamp, &out.r.nLanes[2], &out.lane(2, 1).tPathOff,
                    &out.lane(1, 0).ObjR[1].VelLong, &out.lane(0, 0).ObjF[0].Oncoming};
    for (int i = 0; i < 6; i++) {
        const tDDictEntry *e = DDictGetEntry(names[i]);
        ASSERT_NE(e, nullptr) << names[i];
        EXPECT_NE(e->Var, real[i]) << names[i];
    }
    EXPECT_EQ(DDictGetEntry("Sensor.ObjByLane.T.LanesC.0.ObjR.2.VelLong"), nullptr);
    ObjByLane_DeclQuants(&out.r, 0, "Sensor.ObjByLane.T.", nl, no);
    for (int i = 0; i < 6; i++) EXPECT_EQ(DDictGetEntry(names[i])->Var, real[i]) << names[i];
    DDictUninit();
}

// The lower libraries' way in: the table as the program fills it, and what an empty one answers.
TEST_F(ObjByLaneTest, HookTableAnswersWithoutEntries)
{
    const tEnvObjByLane saved = Env_ObjByLane;
    Env_ObjByLane = {};
    int err = 0;
    EXPECT_EQ(EnvObjByLane_Create(&err, ObjByLaneKind_Traffic), nullptr);
    EXPECT_EQ(err, -12);
    EXPECT_EQ(EnvObjByLane_Eval(nullptr, nullptr), -12);
    EXPECT_EQ(EnvObjByLane_Delete(nullptr), 0);

    road();
    car(130, -1.75, 0, 20);
    Env_ObjByLane.Create = ObjByLane_Create;
    Env_ObjByLane.Delete = ObjByLane_Delete;
    Env_ObjByLane.Eval = ObjByLane_Eval;
    handle(2, EnvObjByLane_Create(&err, ObjByLaneKind_Traffic));
    Out out;
    EXPECT_EQ(EnvObjByLane_Eval(H, &out.r), 0);
    EXPECT_EQ(out.lane(1, 0).nObjF, 1);
    EXPECT_EQ(EnvObjByLane_Delete(H), 0);
    H = nullptr;
    Env_ObjByLane = saved;
}

} // namespace
