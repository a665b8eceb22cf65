// The driver's perception of traffic by lane per library call on the example road Ring: the ego
// vehicle on route "Ring" at s 300 before the crossing at 12 m/s, the perception with its default
// settings (4 objects each way, 3 lanes each side, updated at 100 Hz in a 1 kHz cycle), asked as
// the library asks (-50 ... 150 m on every side), with 10 or 50 cars standing on the route's
// driving path from 100 m behind to 200 m ahead, without and with overtaking (the strategic lane
// planner). Each call locates the vehicle on the route, moves both path windows, evaluates and
// copies the picture; allocs_per_cycle counts the calls of operator new, malloc, calloc and
// realloc.
#include "traffic/ObjByLane.h"

#include "bench/BenchCAllocs.h"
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
#include "tests/common/AllocCount_TestUtil.h"
#include "tests/common/TrafficObjects_TestUtil.h"
#include "vehicle/Vehicle.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace {

constexpr double EgoS = 300; // route s of the ego vehicle [m]

void BM_DriverPerception_Cycle(benchmark::State &state)
{
    const int n = static_cast<int>(state.range(0));
    tRoadInst *road = RoadNew();
    if (RoadReadInfoFile(road, VTX_SOURCE_DIR "/examples/Project/Data/Road/Ring") != 0) {
        state.SkipWithError("road");
        return;
    }
    const int route = RoadRouteGetObjIdByName(road, "Ring");
    const tSimCore savedCore = SimCore;
    const tEnv savedEnv = Env;
    const tVehicle savedVehicle = Vehicle;
    const int savedRoute = DrivMan.Route.ObjId;
    const tDriverVision savedVision = driver.Vision;
    const tEnvObjByLane savedHooks = Env_ObjByLane;
    SimCore.DeltaT = 0.001;
    SimCore.StepsPerSec = 1000;
    SimCore.State = SCState_Simulate;
    SimCore.Time = 0;
    SimCore.TestRunInf = SimCore.SimParam = nullptr;
    Env.Road = road;
    Env.StartRouteObjId = route;
    DrivMan.Route.ObjId = route;
    RU_PrepareRouteList();
    Env_ObjByLane = {ObjByLane_Create, ObjByLane_Delete, ObjByLane_Cfg_nLanesMax, ObjByLane_Cfg_nObjMax,
                     ObjByLane_Cfg_UpdRate, ObjByLane_Cfg_UpdDist, ObjByLane_Cfg_LaneWidthMin,
                     ObjByLane_Cfg_LaneWidthFac, ObjByLane_Cfg_LTDrvOnOver, ObjByLane_Cfg_Name,
                     ObjByLane_Cfg_DetectObjSamePos, ObjByLane_Cfg_ObjId, ObjByLane_Set_stPOI,
                     ObjByLane_Set_FrontPaths, ObjByLane_Set_RearPaths, ObjByLane_Set_Range,
                     ObjByLane_Set_nLanes, ObjByLane_Eval, ObjByLane_DeclQuants};
    tRoadEvalHdl place = RoadNewRoadEval(road, 0, ROAD_EVAL_TANGENT, "bench");
    RoadEvalSetRouteByObjId(place, route, 1);

    // The cars, with bounds on the road, seen by the driver (detection bit 1).
    TrafficObjects trf(n);
    Traffic_Data.nObjMax = Traffic_Data.nInternalMax = n;
    std::vector<tBound *> bounds;
    for (int i = 0; i < n; i++) {
        const tRoadRouteEvalIn in{EgoS - 100 + 300.0 * i / n, 0, 0, 0, 0};
        tRoadRouteEvalExtRes re{};
        RoadRouteEvalExt(place, "", 0, &in, &re);
        const double *pos = re.xyz, yaw = std::atan2(re.suv[1], re.suv[0]);
        const int k = trf.Add("car", pos, yaw, 0);
        tTrafficObj &o = trf.Pub(k);
        o.DetectMask = 3;
        o.onJunction = re.onJunction;
        o.LinkObjId = re.LinkObjId;
        o.JuncObjId = re.JuncObjId;
        o.nextJuncObjId = re.nextJuncObjId;
        o.s2nextJunc = re.s2End;
        o.s2lastJunc = re.s2Start;
        tBound *b = Bound_New(o.ObjId, road, 0, 4.5, 1.8, 1.5, 4.9, 2.25, 2.25, "car", 0);
        const double c = std::cos(yaw), s = std::sin(yaw);
        const double rot[9] = {c, -s, 0, s, c, 0, 0, 0, 1}, v0[3] = {c, s, 0}, still[3] = {0, 0, 0};
        const double dir[2] = {c, s}, omega[3] = {0, 0, 0};
        Bound_Calc(b, pos, v0, rot, dir, omega, 1); // placed while moving, then standing there
        Bound_Calc(b, pos, still, rot, dir, omega, 0);
        trf.Priv(k).Bound = b;
        bounds.push_back(b);
    }

    // The ego vehicle's point of interest on the driving path, heading along the route.
    {
        const tRoadRouteEvalIn in{EgoS, 0, 0, 0, 0};
        tRoadRouteEvalRes res{};
        RoadRouteEval(place, "", 0, &in, &res);
        const double yaw = std::atan2(res.suv[1], res.suv[0]), c = std::cos(yaw), s = std::sin(yaw);
        const double R[3][3] = {{c, -s, 0}, {s, c, 0}, {0, 0, 1}};
        std::memcpy(Vehicle.Fr1.Tr2Fr0, R, sizeof R);
        std::memcpy(Vehicle.PoI.t, res.xyz, sizeof res.xyz);
        Vehicle.v = Vehicle.PoI.vx_1 = 12;
        Vehicle.Cfg.Body.pos[0] = 1.6;
        Vehicle.Cfg.OuterSkin[1] = 0.9;
    }
    driver.Vision.Trf_Overtake = static_cast<int>(state.range(1));
    tInfo *inf = InfoNew();
    Driver_ObjByLane_New(inf);
    tQORDrvObjByLaneReq req{};
    for (int k = 0; k < 3; k++) req.nLanes[k] = k == 1 ? 1 : 3, req.Range[k][0] = -50, req.Range[k][1] = 150;
    tQORDrvObjByLane pic;
    if (!Driver_OBL.Active || Driver_ObjByLane_Eval(&req, &pic) != 0) state.SkipWithError("perception");

    int failed = 0;
    long cycles = 0;
    TestAllocs = 0;
    CAllocs = 0;
    TestCountAllocs = true;
    CountCAllocs = true;
    for (auto _ : state) {
        SimCore.Time += SimCore.DeltaT;
        failed += Driver_ObjByLane_Eval(&req, &pic) != 0;
        benchmark::DoNotOptimize(pic);
        cycles++;
    }
    TestCountAllocs = false;
    CountCAllocs = false;
    state.counters["allocs_per_cycle"] =
        cycles > 0 ? static_cast<double>(TestAllocs.load() + CAllocs.load()) / cycles : 0;
    state.counters["failed"] = failed;
    state.counters["objects_C_ahead"] = pic.Lanes[1][0].nObjF;
    state.counters["objects_C_behind"] = pic.Lanes[1][0].nObjR;

    Driver_ObjByLane_Delete();
    p_DM_RouteChangeObserver_Delete();
    InfoDelete(inf);
    for (tBound *b : bounds) Bound_Delete(b);
    RoadDeleteRoadEval(place);
    RU_DeleteRouteList();
    Env_ObjByLane = savedHooks;
    driver.Vision = savedVision;
    DrivMan.Route.ObjId = savedRoute;
    Vehicle = savedVehicle;
    Env = savedEnv;
    SimCore = savedCore;
    RoadDelete(road);
}
BENCHMARK(BM_DriverPerception_Cycle)->ArgNames({"objects", "overtake"})->ArgsProduct({{10, 50}, {0, 1}});

} // namespace

BENCHMARK_MAIN();
