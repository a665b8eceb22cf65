// The driver's perception of traffic by lane against an objects-by-lane evaluator of the sensors'
// kind at the same point, on the example road Ring along its route "Ring" with cars of the traffic
// test helper ahead, behind and beside the ego vehicle: the picture's lanes, objects and
// distances are the evaluator's, its relative speeds the cars' speeds minus the ego's.
#include "traffic/ObjByLane.h"

#include "core/dict/DataDict.h"
#include "core/rt/SimCore.h"
#include "driver/env/RouteUtils.h"
#include "driver/env/TrafficObj.h"
#include "driver/maneuver/Driver.h"
#include "vehicle/records/DriverRecords.h"
#include "infofile/Info.h"
#include "road/Road.h"
#include "road/eval/RoadEval.h"
#include "road/file/RoadFile.h"
#include "road/network/RoadRoute.h"
#include "vehicle/Vehicle.h"

#include "tests/common/LogCatch_TestUtil.h"
#include "tests/common/TrafficObjects_TestUtil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

class DriverPerceptionRingTest : public ::testing::Test {
  protected:
    static inline tRoadInst *Road = nullptr;
    static inline int Route = -1;

    tRoadEvalHdl Place = nullptr;
    tInfo *Inf = nullptr;
    std::unique_ptr<TrafficObjects> Trf;
    std::vector<tBound *> Bounds;
    tObjByLane *Sensor = nullptr;
    std::vector<tObjByLaneObjOut> Buf;
    tObjByLaneOut Out{};

    tSimCore SimCore0{};
    tEnv Env0{};
    tVehicle Vehicle0{};
    tEnvObjByLane Hooks0{};
    int Route0 = -1;

    static void SetUpTestSuite()
    {
        Road = RoadNew();
        ASSERT_EQ(RoadReadInfoFile(Road, VTX_SOURCE_DIR "/examples/Project/Data/Road/Ring"), 0);
        Route = RoadRouteGetObjIdByName(Road, "Ring");
        ASSERT_GE(Route, 0);
    }
    static void TearDownTestSuite()
    {
        RoadDelete(Road);
        Road = nullptr;
    }

    void SetUp() override
    {
        LogCatch::start();
        SimCore0 = SimCore;
        Env0 = Env;
        Vehicle0 = Vehicle;
        Hooks0 = Env_ObjByLane;
        Route0 = DrivMan.Route.ObjId;
        SimCore.DeltaT = 0.001;
        SimCore.StepsPerSec = 1000;
        SimCore.State = SCState_Simulate;
        SimCore.TestRunInf = SimCore.SimParam = nullptr;
        Env.Road = Road;
        Env.StartRouteObjId = Route;
        DrivMan.Route.ObjId = Route;
        ASSERT_EQ(RU_PrepareRouteList(), 0);
        Trf = std::make_unique<TrafficObjects>(8);
        Traffic_Data.nObjMax = Traffic_Data.nInternalMax = 8;
        Place = RoadNewRoadEval(Road, 0, ROAD_EVAL_TANGENT, "test");
        ASSERT_EQ(RoadEvalSetRouteByObjId(Place, Route, 1), 0);
        // the program's table
        Env_ObjByLane = {ObjByLane_Create, ObjByLane_Delete, ObjByLane_Cfg_nLanesMax, ObjByLane_Cfg_nObjMax,
                         ObjByLane_Cfg_UpdRate, ObjByLane_Cfg_UpdDist, ObjByLane_Cfg_LaneWidthMin,
                         ObjByLane_Cfg_LaneWidthFac, ObjByLane_Cfg_LTDrvOnOver, ObjByLane_Cfg_Name,
                         ObjByLane_Cfg_DetectObjSamePos, ObjByLane_Cfg_ObjId, ObjByLane_Set_stPOI,
                         ObjByLane_Set_FrontPaths, ObjByLane_Set_RearPaths, ObjByLane_Set_Range,
                         ObjByLane_Set_nLanes, ObjByLane_Eval, ObjByLane_DeclQuants};
        Vehicle.Cfg.Body.pos[0] = 1.6;
        Vehicle.Cfg.OuterSkin[1] = 0.9;
        Inf = InfoNew();
    }
    void TearDown() override
    {
        Driver_ObjByLane_Delete();
        p_DM_RouteChangeObserver_Delete();
        ObjByLane_Delete(Sensor);
        RoadDeleteRoadEval(Place);
        RU_DeleteRouteList();
        InfoDelete(Inf);
        for (tBound *b : Bounds) Bound_Delete(b);
        Trf.reset();
        SimCore = SimCore0;
        Env = Env0;
        Vehicle = Vehicle0;
        Env_ObjByLane = Hooks0;
        DrivMan.Route.ObjId = Route0;
        EXPECT_EQ(LogCatch::take(LogKind_Err, false), std::vector<std::string>{});
        LogOutputHook = nullptr;
    }

    // The ego vehicle's point of interest on the route's driving path at route s, heading along
    // the route at speed v.
    void placeAt(double s, double v)
    {
        const tRoadRouteEvalIn in{s, 0, 0, 0, 0};
        tRoadRouteEvalRes res{};
        ASSERT_EQ(RoadRouteEval(Place, "", 0, &in, &res), 0);
        const double yaw = std::atan2(res.suv[1], res.suv[0]), c = std::cos(yaw), sn = std::sin(yaw);
        const double R[3][3] = {{c, -sn, 0}, {sn, c, 0}, {0, 0, 1}};
        std::memcpy(Vehicle.Fr1.Tr2Fr0, R, sizeof R);
        for (int k = 0; k < 3; k++) Vehicle.PoI.t[k] = res.xyz[k];
        Vehicle.v = Vehicle.PoI.vx_1 = v;
    }
    // A car of 4.5 x 1.8 m with its rear end's middle at route (s, t), along the route or against
    // it, at speed; seen by sensors and by the driver (detection bits 0 and 1).
    int carAt(double s, double t, double speed, bool oncoming = false)
    {
        const tRoadRouteEvalIn in{s, t, 0, 0, 0};
        tRoadRouteEvalExtRes res{};
        EXPECT_EQ(RoadRouteEvalExt(Place, "", 0, &in, &res), 0);
        double yaw = std::atan2(res.suv[1], res.suv[0]);
        double pos[3] = {res.xyz[0], res.xyz[1], res.xyz[2]};
        const double len = 4.5, w = 1.8;
        if (oncoming) { // the rear end beyond: the car points back along the route
            yaw += M_PI;
            for (int k = 0; k < 2; k++) pos[k] += len * res.suv[k];
        }
        const int i = Trf->Add("car", pos, yaw, speed, len, w);
        tTrafficObj &o = Trf->Pub(i);
        o.DetectMask = 3;
        o.onJunction = res.onJunction;
        o.LinkObjId = res.LinkObjId;
        o.JuncObjId = res.JuncObjId;
        o.nextJuncObjId = res.nextJuncObjId;
        o.s2nextJunc = res.s2End;
        o.s2lastJunc = res.s2Start;
        tBound *b = Bound_New(o.ObjId, Road, 0, len, w, 1.5, std::sqrt(len * len + w * w / 4 + 0.5625),
                              len / 2, len / 2, "car", 0);
        Bounds.push_back(b);
        Trf->Priv(i).Bound = b;
        const double c = std::cos(yaw), sn = std::sin(yaw);
        const double rot[9] = {c, -sn, 0, sn, c, 0, 0, 0, 1}, v0[3] = {speed * c, speed * sn, 0};
        const double dir[2] = {c, sn}, omega[3] = {0, 0, 0};
        Bound_Calc(b, pos, v0, rot, dir, omega, speed);
        return i;
    }

    // The sensors' evaluator with the driver's settings, at the POI on route s: the paths ahead
    // and behind from route-path lists of its own, the ranges as the driver sends them.
    void sensorAt(double s, double v, double back, double front)
    {
        int err = 0;
        Sensor = ObjByLane_Create(&err, ObjByLaneKind_Sensor);
        ASSERT_NE(Sensor, nullptr);
        const int nl[3] = {3, 1, 3}, no[3] = {4, 4, 4};
        const int on[11] = {1, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1}, over[11] = {1, 0, 1, 0, 0, 1, 1, 1, 1, 1, 1};
        ASSERT_EQ(ObjByLane_Cfg_ObjId(Sensor, Vhcl_No2ObjId(0)), 0);
        ASSERT_EQ(ObjByLane_Cfg_nLanesMax(Sensor, nl), 0);
        ASSERT_EQ(ObjByLane_Cfg_nObjMax(Sensor, no), 0);
        ASSERT_EQ(ObjByLane_Cfg_UpdRate(Sensor, 100), 0);
        ASSERT_EQ(ObjByLane_Cfg_UpdDist(Sensor, 0.5), 0);
        ASSERT_EQ(ObjByLane_Cfg_LaneWidthMin(Sensor, 2 * 0.9 + 0.8), 0);
        ASSERT_EQ(ObjByLane_Cfg_LaneWidthFac(Sensor, 2), 0);
        ASSERT_EQ(ObjByLane_Cfg_LTDrvOnOver(Sensor, on, over), 0);
        Buf.assign(2 * 9 * 4, tObjByLaneObjOut{});
        int k = 0;
        for (auto &side : Out.Lanes)
            for (auto &l : side) l.ObjF = &Buf[k], l.ObjR = &Buf[k + 4], k += 8;

        tRU_Route2DynPath *fw = RU_Route2DynPath_Create(Route, 10), *bw = RU_Route2DynPath_Create(Route, 10);
        ASSERT_EQ(RU_Route2DynPath_SetCfg_NumJunctionMax(fw, 2), 0); // the ego vehicle's defaults
        ASSERT_EQ(RU_Route2DynPath_SetCfg_DistAfterFirstJunc(fw, 100), 0);
        tRU_DynPathOut a{}, b{};
        ASSERT_EQ(RU_Route2DynPath_EvalForw(fw, v, front, s, &a), 0);
        ASSERT_EQ(RU_Route2DynPath_EvalBackw(bw, v, -back, s, &b), 0);
        const double sPath = RU_Route2DynPath_Get_sPath(fw);
        RU_Route2DynPath_Delete(fw);
        RU_Route2DynPath_Delete(bw);
        int f[10], r[10];
        for (int i = 0; i < 10; i++) f[i] = i < a.Count ? a.PathObjId[i] : -1, r[i] = i < b.Count ? b.PathObjId[i] : -1;
        const double mn[3] = {std::min(back, -1.6), back, std::min(back, -1.6)}, mx[3] = {front, front, front};
        ASSERT_EQ(ObjByLane_Set_stPOI(Sensor, sPath, 0), 0);
        ASSERT_EQ(ObjByLane_Set_FrontPaths(Sensor, f), 0);
        ASSERT_EQ(ObjByLane_Set_RearPaths(Sensor, r), 0);
        ASSERT_EQ(ObjByLane_Set_Range(Sensor, mn, mx), 0);
        ASSERT_EQ(ObjByLane_Set_nLanes(Sensor, nl), 0);
        ASSERT_EQ(ObjByLane_Eval(Sensor, &Out), 0);
    }
};

TEST_F(DriverPerceptionRingTest, PictureEqualsTheSensorsAtTheSamePoint)
{
    const double s0 = 30, v = 10;
    const int ahead = carAt(s0 + 25, 0, 12);
    const int ahead2 = carAt(s0 + 60, 0, 15);
    const int behind = carAt(s0 - 15.5 - 4.5, 0, 9);
    carAt(s0 + 40, -3.5, 14);      // on the outer right lane, if the ring has one here
    carAt(s0 + 50, 3.5, 11, true); // oncoming on the left lane
    placeAt(s0, v);
    Driver_ObjByLane_New(Inf);
    ASSERT_EQ(Driver_OBL.Active, 1);
    tQORDrvObjByLaneReq req{};
    for (int k = 0; k < 3; k++) req.nLanes[k] = k == 1 ? 1 : 3, req.Range[k][0] = -50, req.Range[k][1] = 150;
    tQORDrvObjByLane pic;
    ASSERT_EQ(Driver_ObjByLane_Eval(&req, &pic), 0);
    sensorAt(s0, v, -50, 150);

    EXPECT_EQ(pic.LaneDiff, Out.LaneDiff);
    EXPECT_EQ(pic.tPOI, Out.tPOI);
    EXPECT_EQ(pic.tPath, Out.tPath);
    int nObj = 0;
    for (int k = 0; k < 3; k++) {
        ASSERT_EQ(pic.nLanes[k], Out.nLanes[k]) << k;
        for (int n = 0; n < Out.nLanes[k]; n++) {
            SCOPED_TRACE("side " + std::to_string(k) + " lane " + std::to_string(n));
            const tQORDrvTrfLane &l = pic.Lanes[k][n];
            const tObjByLaneLaneOut &m = Out.Lanes[k][n];
            EXPECT_EQ(l.Active, 1);
            EXPECT_EQ(l.DriveOn, m.DrvOn);
            EXPECT_EQ(l.inDrvDir, m.InDrvDir);
            EXPECT_EQ(l.LengthFront, m.LengthFront);
            EXPECT_EQ(l.LengthRear, m.LengthRear);
            EXPECT_EQ(l.Width, m.Width);
            EXPECT_EQ(l.tPath, m.tPathOff);
            ASSERT_EQ(l.nObjF, m.nObjF);
            ASSERT_EQ(l.nObjR, m.nObjR);
            for (int dir = 0; dir < 2; dir++)
                for (int i = 0; i < (dir ? l.nObjR : l.nObjF); i++) {
                    const tQORDrvTrfObj &p = dir ? l.ObjR[i] : l.ObjF[i];
                    const tObjByLaneObjOut &q = dir ? m.ObjR[i] : m.ObjF[i];
                    EXPECT_EQ(p.ObjId, q.ObjID);
                    EXPECT_EQ(p.oncoming, q.Oncoming);
                    EXPECT_EQ(p.smin, q.sMin);
                    EXPECT_EQ(p.tmin, q.tMin);
                    EXPECT_EQ(p.tmax, q.tMax);
                    // a face seen alone: the car's length behind it
                    const double far = std::fabs(q.sMax - q.sMin) < 1.8 ? q.sMin + (dir ? -4.5 : 4.5) : q.sMax;
                    EXPECT_EQ(p.smax, far);
                    // the cars drive along their lanes: their speed (signed by direction) minus ours
                    const double along = q.Oncoming ? -q.VelLong : q.VelLong;
                    EXPECT_NEAR(p.dSpeed, along - v, 1e-3);
                    EXPECT_NEAR(p.LatVelOnPath, 0, 1e-3);
                    nObj++;
                }
        }
    }
    // by hand in the own lane: 25 m to the first car's rear, its length beyond, the one behind
    // 15.5 m back to its front face
    const tQORDrvTrfLane &c = pic.Lanes[1][0];
    ASSERT_EQ(c.nObjF, 2);
    ASSERT_EQ(c.nObjR, 1);
    EXPECT_EQ(c.ObjF[0].ObjId, TrafficObjects::ObjId(ahead));
    EXPECT_NEAR(c.ObjF[0].smin, 25, 0.05);
    EXPECT_NEAR(c.ObjF[0].smax, 29.5, 0.05);
    EXPECT_NEAR(c.ObjF[0].dSpeed, 2, 1e-3);
    EXPECT_EQ(c.ObjF[1].ObjId, TrafficObjects::ObjId(ahead2));
    EXPECT_NEAR(c.ObjF[1].smin, 60, 0.1);
    EXPECT_EQ(c.ObjR[0].ObjId, TrafficObjects::ObjId(behind));
    EXPECT_NEAR(c.ObjR[0].smin, -15.5, 0.05);
    EXPECT_NEAR(c.ObjR[0].smax, -20, 0.05) << "its length further back";
    EXPECT_NEAR(c.ObjR[0].dSpeed, -1, 1e-3);
    EXPECT_GE(pic.nLanes[0], 1) << "the oncoming lane on the left";
    EXPECT_GE(nObj, 4);
}

} // namespace
