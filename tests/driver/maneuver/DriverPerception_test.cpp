// The driver's perception of traffic by lane on a straight route of 1 km along x (one 3.5 m lane
// each way, the ego vehicle on the right one at x 100), with the objects-by-lane evaluator stood
// in for: the set-up's settings from the "Driver.Percept." keys by hand, the warnings of wrong
// rows and of a missing evaluator, what an evaluation hands the library (speeds projected on the
// lane's directions, the length behind a face seen alone, unknown objects), the ranges sent,
// the speed and direction gates, and the quantities of group 32 with their move to dummies.
#include "driver/maneuver/Driver.h"

#include "core/dict/DataDict.h"
#include "core/rt/SimCore.h"
#include "driver/env/RouteUtils.h"
#include "driver/maneuver/DrivMan_Internal.h"
#include "vehicle/records/DriverRecords.h"
#include "infofile/Info.h"
#include "vehicle/Vehicle.h"

#include "tests/common/AllocCount_TestUtil.h"
#include "tests/common/TestRoad_TestUtil.h"
#include "tests/common/TrafficObjects_TestUtil.h"
#include "tests/driver/maneuver/Driver_TestUtil.h"
#include "tests/driver/maneuver/ObjByLaneStandIn_TestUtil.h"

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

using SI = ObjByLaneStandIn;

class DriverPerceptionTest : public LogLinesFixture {
  protected:
    tTestRoad road;
    ObjByLaneStandIn obl;
    tInfo *Inf = nullptr;
    tSimCore SimCore0{};
    tEnv Env0{};
    tVehicle Vehicle0{};
    tVhclCfg Cfg0{};
    tDrivManData drivMan0{};
    int Route = -1, DebugGroups0 = 0, nTrailer0 = 0;
    tDriverVision Vision0{};

    void SetUp() override
    {
        LogLinesFixture::SetUp();
        SimCore0 = SimCore;
        Env0 = Env;
        Vehicle0 = Vehicle;
        Cfg0 = Vehicle.Cfg;
        DebugGroups0 = driver.DebugGroups;
        Vision0 = driver.Vision;
        nTrailer0 = Vehicle_nTrailer;
        SimCore.State = SCState_Simulate;
        SimCore.StepsPerSec = 1000;
        SimCore.DeltaT = 0.001;
        SimCore.TestRunInf = nullptr;
        SimCore.SimParam = nullptr;
        const int link = road.straight(0, 0, 0, 0, 1000, {3.5}, {3.5});
        Route = road.route(link, 1);
        ASSERT_EQ(road.finish(), 0);
        Env.Road = road.road;
        DrivMan.Route.ObjId = Route;
        ASSERT_EQ(RU_PrepareRouteList(), 0);
        Inf = InfoNew();
        obl.install();
        driver.DebugGroups = 0;
        driver.Vision.Trf_Overtake = 0;
        Vehicle_nTrailer = 0;
        Vehicle.Cfg.Body.pos[0] = 1.6;
        Vehicle.Cfg.OuterSkin[1] = 0.9;
        place(100, -1.75, 10);
    }
    void TearDown() override
    {
        Driver_ObjByLane_Delete();
        p_DM_RouteChangeObserver_Delete();
        RU_DeleteRouteList();
        InfoDelete(Inf);
        SimCore = SimCore0;
        Env = Env0;
        Vehicle = Vehicle0;
        Vehicle.Cfg = Cfg0;
        driver.DebugGroups = DebugGroups0;
        driver.Vision = Vision0;
        Vehicle_nTrailer = nTrailer0;
        LogLinesFixture::TearDown();
    }

    void key(const char *k, const char *v) { InfoSetStr(Inf, (std::string("Driver.Percept.") + k).c_str(), v); }
    // The ego vehicle at (x, y) heading along x (or against it) at speed vx in its frame.
    void place(double x, double y, double vx, bool reverse = false)
    {
        Vehicle.PoI.t[0] = x, Vehicle.PoI.t[1] = y, Vehicle.PoI.t[2] = 0;
        Vehicle.PoI.vx_1 = vx;
        Vehicle.v = std::fabs(vx);
        const double c = reverse ? -1 : 1;
        const double R[3][3] = {{c, 0, 0}, {0, c, 0}, {0, 0, 1}};
        std::memcpy(Vehicle.Fr1.Tr2Fr0, R, sizeof R);
    }
    static tQORDrvObjByLaneReq request(double back = -50, double front = 150)
    {
        tQORDrvObjByLaneReq r{};
        for (int k = 0; k < 3; k++) r.nLanes[k] = k == 1 ? 1 : 3, r.Range[k][0] = back, r.Range[k][1] = front;
        return r;
    }
    // A picture of the own lane alone, as the evaluator would give it.
    static void ownLane()
    {
        SI::Picture.nLanes[1] = 1;
        tObjByLaneLaneOut &l = SI::Picture.Lanes[1][0];
        l.ObjID = 7, l.DrvOn = 1, l.InDrvDir = 1, l.Width = 3.5, l.LengthFront = 900, l.LengthRear = 100;
    }
    static tObjByLaneObjOut obj(int id, double sMin, double sMax, double yaw = 0)
    {
        tObjByLaneObjOut o{};
        o.ObjID = id, o.sMin = sMin, o.sMax = sMax, o.tMin = -0.9, o.tMax = 0.9;
        o.ex[0] = std::cos(yaw), o.ex[1] = std::sin(yaw);
        o.ey[0] = -std::sin(yaw), o.ey[1] = std::cos(yaw);
        return o;
    }
};

// ---- set-up ----

TEST_F(DriverPerceptionTest, SetUpDefaultsByHand)
{
    Driver_ObjByLane_New(Inf);
    EXPECT_EQ(nProblems(), 0) << problems();
    const tDriverOBL &o = Driver_OBL;
    EXPECT_EQ(d_obl, &Driver_OBL);
    EXPECT_EQ(o.Active, 1);
    EXPECT_EQ(SI::Seen.nCreate, 1);
    EXPECT_EQ(SI::Seen.Kind, ObjByLaneKind_Driver);
    EXPECT_EQ(SI::Seen.Name, "QORDriver");
    EXPECT_EQ(SI::Seen.ObjId, Vhcl_No2ObjId(0));
    for (int k = 0; k < 3; k++) EXPECT_EQ(SI::Seen.nObjMax[k], 4);
    EXPECT_EQ(SI::Seen.nLanesMax[0], 3);
    EXPECT_EQ(SI::Seen.nLanesMax[1], 1);
    EXPECT_EQ(SI::Seen.nLanesMax[2], 3);
    EXPECT_EQ(SI::Seen.Rate, 100);
    EXPECT_DOUBLE_EQ(driver.Vision.PerceptUpdPeriod, 0.01);
    EXPECT_EQ(SI::Seen.UpdDist, 0.5);
    EXPECT_EQ(SI::Seen.WidthFac, 2);
    EXPECT_DOUBLE_EQ(SI::Seen.WidthMin, 2 * 0.9 + 0.8);
    const int on[11] = {1, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1}, over[11] = {1, 0, 1, 0, 0, 1, 1, 1, 1, 1, 1};
    EXPECT_EQ(std::memcmp(SI::Seen.On, on, sizeof on), 0);
    EXPECT_EQ(std::memcmp(SI::Seen.Over, over, sizeof over), 0);
    EXPECT_EQ(o.RangeMin2Back[0], -1.6);
    EXPECT_EQ(o.RangeMin2Back[1], 0);
    EXPECT_EQ(o.RangeMin2Back[2], -1.6);
    EXPECT_DOUBLE_EQ(o.vMin, -3 / 3.6);
    EXPECT_NE(o.Strategic, nullptr) << "exits detected by default";
    EXPECT_EQ(o.PreviewDist, 500);
    EXPECT_EQ(o.RangeFrontC, 0);
}

// Each case: keys set, then what the evaluator was told.
TEST_F(DriverPerceptionTest, SetUpLimitsAndRates)
{
    struct tCase {
        std::vector<std::pair<const char *, const char *>> keys;
        int nObj, nSide, nOwn;
        double rate;
    } cases[] = {
        {{{"nObjMax", "25"}, {"nLanesMax", "5"}}, 10, 3, 1, 100},
        {{{"nLanesMax", "0"}}, 4, 0, 0, 100},
        {{{"UpdRate", "1000"}}, 4, 3, 1, 500},
        {{{"UpdRate", "-5"}}, 4, 3, 1, 1},
        {{{"UpdRate", "0"}}, 4, 3, 1, 1},
    };
    SimCore.StepsPerSec = 500;
    for (const tCase &c : cases) {
        SCOPED_TRACE(c.keys[0].first + std::string(" ") + c.keys[0].second);
        InfoDelete(Inf);
        Inf = InfoNew();
        for (auto &k : c.keys) key(k.first, k.second);
        SI::reset();
        Driver_ObjByLane_New(Inf);
        EXPECT_EQ(Driver_OBL.Active, 1);
        EXPECT_EQ(SI::Seen.nObjMax[1], c.nObj);
        EXPECT_EQ(SI::Seen.nLanesMax[0], c.nSide);
        EXPECT_EQ(SI::Seen.nLanesMax[2], c.nSide);
        EXPECT_EQ(SI::Seen.nLanesMax[1], c.nOwn);
        EXPECT_EQ(SI::Seen.Rate, c.rate);
        EXPECT_DOUBLE_EQ(driver.Vision.PerceptUpdPeriod, 1 / c.rate);
        Driver_ObjByLane_Delete();
        p_DM_RouteChangeObserver_Delete();
    }
    // each value the perception limits or replaces is named with what it takes instead
    EXPECT_EQ(count("W1: Value '25' is above 10: 10 is used, key 'Driver.Percept.nObjMax', file ''"), 1);
    EXPECT_EQ(count("W1: Value '5' is above 3: 3 is used, key 'Driver.Percept.nLanesMax', file ''"), 1);
    EXPECT_EQ(count("W1: Value '-5' is not above 0: 1 Hz is used, key 'Driver.Percept.UpdRate', file "
                    "''"),
              1);
    EXPECT_EQ(count("W1: Value '0' is not above 0: 1 Hz is used, key 'Driver.Percept.UpdRate', file "
                    "''"),
              1);
    EXPECT_EQ(nProblems(), 4) << problems();
}

// A number that is no number, a count that is no whole number or below 0, a row holding
// either, are refused by their key; a distance below 0, which the evaluator takes for none, is
// named as it switches the perception off.
TEST_F(DriverPerceptionTest, BadValuesAreNamedByTheirKeys)
{
    const struct {
        const char *key, *value, *line;
    } cases[] = {
        {"UpdDist", "nan", "E1: Value 'nan' is no number, key 'Driver.Percept.UpdDist', file ''"},
        {"UpdDist", "-1",
         "W1: Value '-1' is below 0: the traffic cannot be perceived by lane, key "
         "'Driver.Percept.UpdDist', file ''"},
        {"MinLaneWidth", "inf",
         "E1: Value 'inf' is no number, key 'Driver.Percept.MinLaneWidth', file ''"},
        {"vMin", "nan", "E1: Value 'nan' is no number, key 'Driver.Percept.vMin', file ''"},
        {"nObjMax", "-1",
         "E1: Value '-1' is out of range (0 .. 2147483647), key 'Driver.Percept.nObjMax', file ''"},
        {"UpdRate", "fast",
         "E1: Value 'fast' is no whole number, key 'Driver.Percept.UpdRate', file ''"},
        {"RangeMin2Back", "-4 nan -5",
         "E1: Value 'nan' of row 2, column 1 is no number, key 'Driver.Percept.RangeMin2Back', "
         "file ''"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.line);
        InfoDelete(Inf);
        Inf = InfoNew();
        key(c.key, c.value);
        SI::reset();
        Lines.clear();
        Driver_ObjByLane_New(Inf);
        EXPECT_EQ(count(c.line), 1) << problems();
        Driver_ObjByLane_Delete();
        p_DM_RouteChangeObserver_Delete();
    }
}

// Rows of the wrong length warn and keep the defaults; a row of the right length is taken.
TEST_F(DriverPerceptionTest, WrongRowCountsWarnAndKeepDefaults)
{
    key("LTDrvOn", "1 1 1 1 1 1 1 1 1 1");
    key("LTDrvOver", "0 0 0 0 0 0 0 0 0 0 0 0");
    key("RangeMin2Back", "-4 -5");
    Vehicle_nTrailer = 1;
    Vehicle.Cfg.Trailer.Length = 8;
    Driver_ObjByLane_New(Inf);
    EXPECT_EQ(count("W1: Driver ObjectByLane: not enough values for lane type driving on. Default values are used."), 1);
    EXPECT_EQ(count("W1: Driver ObjectByLane: not enough values for lane type driving over. Default values are used."), 1);
    EXPECT_EQ(count("W1: Driver ObjectByLane: not enough values for minimum range per lane. Default values are used."), 1);
    EXPECT_EQ(nProblems(), 3) << problems();
    const int on[11] = {1, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1}, over[11] = {1, 0, 1, 0, 0, 1, 1, 1, 1, 1, 1};
    EXPECT_EQ(std::memcmp(SI::Seen.On, on, sizeof on), 0);
    EXPECT_EQ(std::memcmp(SI::Seen.Over, over, sizeof over), 0);
    // centre of mass 1.6 m ahead of Fr1 and a trailer adding 8 m
    EXPECT_DOUBLE_EQ(Driver_OBL.RangeMin2Back[0], -9.6);
    EXPECT_DOUBLE_EQ(Driver_OBL.RangeMin2Back[2], -9.6);
    EXPECT_EQ(Driver_OBL.RangeMin2Back[1], 0);
    EXPECT_EQ(Driver_OBL.Active, 1) << "wrong rows are no failure";

    Driver_ObjByLane_Delete();
    p_DM_RouteChangeObserver_Delete();
    Lines.clear();
    key("LTDrvOn", "0 1 0 1 0 1 0 1 0 1 0");
    key("RangeMin2Back", "-4 -1 -5");
    Driver_ObjByLane_New(Inf);
    const int on2[11] = {0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0};
    EXPECT_EQ(std::memcmp(SI::Seen.On, on2, sizeof on2), 0);
    EXPECT_EQ(Driver_OBL.RangeMin2Back[0], -4);
    EXPECT_EQ(Driver_OBL.RangeMin2Back[1], -1);
    EXPECT_EQ(Driver_OBL.RangeMin2Back[2], -5);
}

// Without the program's evaluator the perception is off with its warning (none in the start-up
// run) and every evaluation answers 1 with an all-zero picture; the other handles stay until
// delete.
TEST_F(DriverPerceptionTest, WithoutEvaluatorConsideringTrafficIsNotPossible)
{
    Env_ObjByLane = {};
    Driver_ObjByLane_New(Inf);
    EXPECT_EQ(count("W1: Driver ObjectByLane: considering traffic not possible"), 1) << problems();
    EXPECT_EQ(nProblems(), 1) << problems();
    EXPECT_EQ(Driver_OBL.Active, 0);
    EXPECT_EQ(Driver_OBL.Module, nullptr);
    tQORDrvObjByLaneReq req = request();
    tQORDrvObjByLane res;
    std::memset(&res, 0x5a, sizeof res);
    EXPECT_EQ(Driver_ObjByLane_Eval(&req, &res), 1);
    const tQORDrvObjByLane zero{};
    EXPECT_EQ(std::memcmp(&res, &zero, sizeof res), 0);
    Driver_ObjByLane_Delete();

    Lines.clear();
    SimCore.State = SCState_Init;
    Driver_ObjByLane_New(Inf);
    EXPECT_EQ(Driver_OBL.Active, 0);
    EXPECT_EQ(nProblems(), 0) << "the start-up run is quiet: " << problems();

    // a configuration the evaluator refuses ends the same way
    obl.install();
    SI::CfgRc = -5;
    SimCore.State = SCState_Simulate;
    Driver_ObjByLane_Delete();
    p_DM_RouteChangeObserver_Delete();
    Lines.clear();
    Driver_ObjByLane_New(Inf);
    EXPECT_EQ(Driver_OBL.Active, 0);
    EXPECT_EQ(SI::Seen.nDelete, 1) << "the refused evaluator is deleted at once";
    EXPECT_EQ(count("W1: Driver ObjectByLane: considering traffic not possible"), 1) << problems();
}

// ---- evaluation ----

// Speeds along and across the lane, an unknown object counted with an all-zero entry, a car
// seen by its rear face alone getting its length, the evaluator's counts limited to ten.
TEST_F(DriverPerceptionTest, PictureHandedToTheLibraryByHand)
{
    TrafficObjects trf(4);
    const double p0[3] = {130, -1.75, 0}, p1[3] = {60, -1.75, 0};
    trf.Add("ahead", p0, 0.1, 20, 4.5, 1.8); // heading 0.1 rad off the lane at 20 m/s
    trf.Add("behind", p1, 0, 12, 4.5, 1.8);
    Driver_ObjByLane_New(Inf);
    ownLane();
    SI::ObjF[1][0] = {obj(TrafficObjects::ObjId(0), 30, 31), obj(99999, 50, 60)};
    SI::ObjR[1][0] = {obj(TrafficObjects::ObjId(1), -35.5, -40), obj(TrafficObjects::ObjId(1), -50, -50)};
    SI::Picture.Lanes[1][0].nObjF = 2;
    SI::Picture.Lanes[1][0].nObjR = 2;
    SI::Picture.LaneDiff = 0, SI::Picture.tPOI = 0.2, SI::Picture.tPath = -0.2;

    tQORDrvObjByLaneReq req = request();
    tQORDrvObjByLane res;
    ASSERT_EQ(Driver_ObjByLane_Eval(&req, &res), 0);
    EXPECT_EQ(res.tPOI, 0.2);
    EXPECT_EQ(res.tPath, -0.2);
    EXPECT_EQ(res.nLanes[1], 1);
    EXPECT_EQ(res.nLanes[0], 0);
    const tQORDrvTrfLane &l = res.Lanes[1][0];
    EXPECT_EQ(l.Active, 1);
    EXPECT_EQ(res.Lanes[0][0].Active, 0);
    EXPECT_EQ(l.DriveOn, 1);
    EXPECT_EQ(l.inDrvDir, 1);
    EXPECT_EQ(l.Width, 3.5);
    EXPECT_EQ(l.LengthFront, 900);
    ASSERT_EQ(l.nObjF, 2);
    ASSERT_EQ(l.nObjR, 2);
    // v_0 = 20 (cos 0.1, sin 0.1), the lane along x: along 20 cos 0.1 - 10, across 20 sin 0.1
    EXPECT_EQ(l.ObjF[0].ObjId, TrafficObjects::ObjId(0));
    EXPECT_NEAR(l.ObjF[0].dSpeed, 20 * std::cos(0.1) - 10, 1e-12);
    EXPECT_NEAR(l.ObjF[0].LatVelOnPath, 20 * std::sin(0.1), 1e-12);
    EXPECT_EQ(l.ObjF[0].smin, 30);
    EXPECT_EQ(l.ObjF[0].smax, 34.5) << "1 m seen of a car 1.8 m wide: its 4.5 m length";
    EXPECT_EQ(Driver_OBL.ModResult.Lanes[1][0].ObjF[0].sMax, 34.5) << "also in the evaluator's result";
    EXPECT_EQ(l.ObjF[0].tmin, -0.9);
    const tQORDrvTrfObj zero{};
    EXPECT_EQ(std::memcmp(&l.ObjF[1], &zero, sizeof zero), 0) << "unknown id: counted, all zero";
    EXPECT_EQ(l.ObjR[0].ObjId, TrafficObjects::ObjId(1));
    EXPECT_NEAR(l.ObjR[0].dSpeed, 2, 1e-12);
    EXPECT_EQ(l.ObjR[0].smax, -40) << "4.5 m seen: as it is";
    EXPECT_EQ(l.ObjR[1].smax, -54.5) << "a front face alone behind: its length further back";

    // A count beyond the 4 objects per lane the evaluator was given room for is cut to them.
    SI::Picture.Lanes[1][0].nObjF = 14;
    ASSERT_EQ(Driver_ObjByLane_Eval(&req, &res), 0);
    EXPECT_EQ(res.Lanes[1][0].nObjF, 4);
    EXPECT_EQ(Driver_OBL.ModResult.Lanes[1][0].nObjF, 4) << "written back";
    EXPECT_EQ(nProblems(), 0) << problems();
}

// The frame sent: the POI on the first path, the paths padded with -1, the ranges at least
// 20 m, limited by the paths' length, the own lane's front smoothed by 10 % a call and the back
// minima of RangeMin2Back.
TEST_F(DriverPerceptionTest, RangesAndPathsSent)
{
    key("RangeMin2Back", "-9.6 0 -9.6");
    Driver_ObjByLane_New(Inf);
    tQORDrvObjByLaneReq req = request(-5, 10);
    tQORDrvObjByLane res;
    ASSERT_EQ(Driver_ObjByLane_Eval(&req, &res), 0);
    EXPECT_NEAR(SI::Seen.s, 100, 1e-6);
    EXPECT_NEAR(SI::Seen.t, 0, 1e-6) << "route t from the driving path, whose centre it is on";
    EXPECT_GE(SI::Seen.Front[0], 0);
    EXPECT_EQ(SI::Seen.Front[1], -1);
    EXPECT_EQ(SI::Seen.Rear[9], -1);
    EXPECT_EQ(SI::Seen.rMin[0], -9.6) << "-5 asked, the back minimum rules";
    EXPECT_EQ(SI::Seen.rMin[1], -5);
    EXPECT_EQ(SI::Seen.rMax[1], 10);
    EXPECT_EQ(SI::Seen.nLanes[0], 3);
    EXPECT_EQ(SI::Seen.nLanes[1], 1);

    // 950 m of road ahead is more than asked: the own lane takes 200 first, then moves 10 %
    req = request(-50, 200);
    Driver_ObjByLane_Delete();
    p_DM_RouteChangeObserver_Delete();
    Driver_ObjByLane_New(Inf);
    ASSERT_EQ(Driver_ObjByLane_Eval(&req, &res), 0);
    EXPECT_EQ(SI::Seen.rMax[1], 200);
    req.Range[1][1] = 300;
    ASSERT_EQ(Driver_ObjByLane_Eval(&req, &res), 0);
    EXPECT_DOUBLE_EQ(SI::Seen.rMax[1], 210);
    EXPECT_EQ(SI::Seen.rMax[0], 200) << "the side lanes are not smoothed";
    ASSERT_EQ(Driver_ObjByLane_Eval(&req, &res), 0);
    EXPECT_DOUBLE_EQ(SI::Seen.rMax[1], 219);
    // a window shorter than the request: the maxima above 20 become its length
    place(900, -1.75, 10);
    req.Range[0][1] = 500;
    ASSERT_EQ(Driver_ObjByLane_Eval(&req, &res), 0);
    EXPECT_NEAR(SI::Seen.rMax[0], 100, 1e-6);
    EXPECT_EQ(nProblems(), 0) << problems();
}

// With "vMin" -3 km/h reversing at 0.5 m/s still sees, at 1 m/s not; "vMin" 0 refuses any
// reversing; heading against the route answers 2; off the road -1. Each refusal: all zero.
TEST_F(DriverPerceptionTest, SpeedAndDirectionGates)
{
    Driver_ObjByLane_New(Inf);
    ownLane();
    tQORDrvObjByLaneReq req = request();
    tQORDrvObjByLane res;
    const tQORDrvObjByLane zero{};
    place(100, -1.75, -0.5);
    EXPECT_EQ(Driver_ObjByLane_Eval(&req, &res), 0);
    EXPECT_EQ(res.Lanes[1][0].Active, 1);
    place(100, -1.75, -1);
    EXPECT_EQ(Driver_ObjByLane_Eval(&req, &res), 2);
    EXPECT_EQ(std::memcmp(&res, &zero, sizeof res), 0);
    place(100, -1.75, 5, true);
    EXPECT_EQ(Driver_ObjByLane_Eval(&req, &res), 2) << "against the route";
    place(100, -30, 5);
    EXPECT_EQ(Driver_ObjByLane_Eval(&req, &res), -1) << "off the road";
    EXPECT_EQ(std::memcmp(&res, &zero, sizeof res), 0);
    place(100, -1.75, 5);
    SI::EvalRc = -11;
    EXPECT_EQ(Driver_ObjByLane_Eval(&req, &res), -11) << "the evaluator's code as it is";

    Driver_ObjByLane_Delete();
    p_DM_RouteChangeObserver_Delete();
    SI::EvalRc = 0;
    key("vMin", "0");
    Driver_ObjByLane_New(Inf);
    place(100, -1.75, -0.01);
    EXPECT_EQ(Driver_ObjByLane_Eval(&req, &res), 2);
    EXPECT_EQ(nProblems(), 0) << problems();
}

// The planner's outputs reach the picture only while overtaking is allowed; a cycle without it
// makes the next call start afresh once.
TEST_F(DriverPerceptionTest, PlannerOnlyWithOvertaking)
{
    Driver_ObjByLane_New(Inf);
    ownLane();
    tQORDrvObjByLaneReq req = request();
    tQORDrvObjByLane res;
    ASSERT_EQ(Driver_ObjByLane_Eval(&req, &res), 0);
    EXPECT_EQ(Driver_OBL.StrategicReset, 1);
    EXPECT_EQ(res.dLanes, 0);
    driver.Vision.Trf_Overtake = 1;
    ASSERT_EQ(Driver_ObjByLane_Eval(&req, &res), 0);
    EXPECT_EQ(Driver_OBL.StrategicReset, 0);
    for (int k = 0; k < 3; k++) EXPECT_EQ(res.LaneState[k], Driver_OBL.nDeadEnd[k]);
    EXPECT_EQ(res.dLanes, Driver_OBL.dLanesTarget);
    EXPECT_GE(SI::Seen.rMax[0], 0);

    Driver_ObjByLane_Delete();
    p_DM_RouteChangeObserver_Delete();
    key("DetectExits", "0");
    Driver_ObjByLane_New(Inf);
    EXPECT_EQ(Driver_OBL.Strategic, nullptr);
    ASSERT_EQ(Driver_ObjByLane_Eval(&req, &res), 0);
    EXPECT_EQ(Driver_OBL.StrategicReset, 0) << "no planner, no restart flag";
    EXPECT_EQ(nProblems(), 0) << problems();
}

// A route change binds the perception to the new route and takes its s; a route that does not
// exist is an error and -1.
TEST_F(DriverPerceptionTest, RouteChangeFollowsTheRoute)
{
    Driver_ObjByLane_New(Inf);
    const double pos[2] = {250, -1.75};
    EXPECT_EQ(p_DM_RouteChangeObserver_Notify(Route, pos), 0);
    EXPECT_EQ(Driver_OBL.sRoute, 250);
    EXPECT_EQ(driver_ObjByLane_ChangeRoute(&Driver_OBL, 4711, pos), -1);
    EXPECT_EQ(count("E2: Driver ObjectByLane: failed to change route (ObjId 4711)"), 1) << problems();
    EXPECT_EQ(driver_ObjByLane_ChangeRoute(nullptr, Route, pos), -1);
    Driver_ObjByLane_Delete();
    EXPECT_EQ(p_DM_RouteChangeObserver_Notify(Route, pos), -1) << "deleted: nothing to bind, no crash";
}

// ---- quantities ----

// Group 32: the picture's quantities point at the debug copy and the ranges; the evaluator's own
// are declared through the hook and moved to its dummies at delete.
TEST_F(DriverPerceptionTest, QuantitiesOfGroup32)
{
    DDictInit();
    driver.DebugGroups = 32;
    key("nObjMax", "2");
    Driver_ObjByLane_New(Inf);
    EXPECT_EQ(SI::Seen.nDecl, 1);
    EXPECT_EQ(SI::Seen.nDeclDummy, 0);
    const tDriverOBL &o = Driver_OBL;
    const struct {
        const char *Name;
        const void *Adr;
    } q[] = {{"Sensor.ObjByLane.Driver.LanesL.RangeMin", &o.Range[0][0]},
             {"Sensor.ObjByLane.Driver.LanesR.RangeMax", &o.Range[2][1]},
             {"Sensor.ObjByLane.Driver.LanesC.nDeadEnd", &o.ResultCopy.LaneState[1]},
             {"Sensor.ObjByLane.Driver.LanesR.sDeadEnd", &o.ResultCopy.LaneDist[2]},
             {"Sensor.ObjByLane.Driver.LanesC.0.Active", &o.ResultCopy.Lanes[1][0].Active},
             {"Sensor.ObjByLane.Driver.LanesL.2.ObjR.1.dSpeed", &o.ResultCopy.Lanes[0][2].ObjR[1].dSpeed},
             {"Sensor.ObjByLane.Driver.LanesR.0.ObjF.0.LatVelOnPath", &o.ResultCopy.Lanes[2][0].ObjF[0].LatVelOnPath},
             {"Sensor.ObjByLane.Driver.dLanesTarget", &o.ResultCopy.dLanes}};
    for (const auto &e : q) {
        const tDDictEntry *d = DDictGetEntry(e.Name);
        ASSERT_NE(d, nullptr) << e.Name;
        EXPECT_EQ(d->Var, e.Adr) << e.Name;
    }
    EXPECT_EQ(DDictGetEntry("Sensor.ObjByLane.Driver.LanesC.1.Active"), nullptr) << "own side: lane 0";
    EXPECT_EQ(DDictGetEntry("Sensor.ObjByLane.Driver.LanesL.0.ObjF.2.dSpeed"), nullptr);

    ownLane();
    tQORDrvObjByLaneReq req = request(-5, 60);
    tQORDrvObjByLane res;
    ASSERT_EQ(Driver_ObjByLane_Eval(&req, &res), 0);
    EXPECT_EQ(o.ResultCopy.Lanes[1][0].Active, 1);
    EXPECT_EQ(o.Range[0][0], -5) << "the range before the back minimum";
    EXPECT_EQ(o.Range[1][1], 60);

    Driver_ObjByLane_Delete();
    EXPECT_EQ(SI::Seen.nDeclDummy, 1) << "the evaluator's names on its dummies";
    DDictUninit();
}

// The evaluation allocates nothing.
TEST_F(DriverPerceptionTest, EvaluationAllocatesNothing)
{
    driver.Vision.Trf_Overtake = 1;
    Driver_ObjByLane_New(Inf);
    ownLane();
    tQORDrvObjByLaneReq req = request();
    tQORDrvObjByLane res;
    ASSERT_EQ(Driver_ObjByLane_Eval(&req, &res), 0);
    if (!testAllocCountingWorks()) GTEST_SKIP() << "operator new is not the counting one";
    TestAllocs = 0;
    TestCountAllocs = true;
    int bad = 0;
    for (int i = 0; i < 50; i++) {
        place(100 + i, -1.75, 10);
        bad += Driver_ObjByLane_Eval(&req, &res) != 0;
    }
    TestCountAllocs = false;
    EXPECT_EQ(bad, 0);
    EXPECT_EQ(TestAllocs.load(), 0);
}

} // namespace
