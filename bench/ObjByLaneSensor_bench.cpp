// One cycle of an objects-by-lane sensor on the example road Ring: the ego frame on route "Ring"
// at s 300 before the crossing, the sensor at its front (scopes L, C, R of 3, 1, 3 lanes, 2 objects each way over
// -50 ... 150 m, computed every cycle), with 10 or 50 cars standing on the route's driving path
// from 100 m behind to 200 m ahead (standing, so that their bounds stay where they were put
// while the clock runs on). Each cycle locates the sensor on the route, moves the route
// paths and evaluates; allocs_per_cycle counts the calls of operator new.
#include "sensors/ObjByLaneSensor.h"

#include "core/dict/DataDict.h"
#include "core/rt/SimCore.h"
#include "driver/env/RouteUtils.h"
#include "driver/env/TrafficObj.h"
#include "vehicle/records/DriverRecords.h"
#include "infofile/Info.h"
#include "road/Road.h"
#include "road/eval/RoadEval.h"
#include "road/file/RoadFile.h"
#include "road/network/RoadRoute.h"
#include "sensors/BdyFrame.h"
#include "sensors/SensorAssembly.h"
#include "tests/common/AllocCount_TestUtil.h"
#include "tests/common/TrafficObjects_TestUtil.h"
#include "vehicle/Vehicle.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>



namespace {

constexpr double EgoS = 300; // route s of the ego frame [m]

const char Params[] = "Sensor.Param.0.LaneScope.0.VisColor = 1 0 0\n"
                      "Sensor.Param.0.LaneScope.1.VisColor = 0 1 0\n"
                      "Sensor.Param.0.LaneScope.2.VisColor = 0 0 1\n"
                      "Sensor.Param.0.LaneScope.0.nObj = 2\n"
                      "Sensor.Param.0.LaneScope.1.nObj = 2\n"
                      "Sensor.Param.0.LaneScope.2.nObj = 2\n"
                      "Sensor.Param.0.LaneScope.0.Range = -50 150\n"
                      "Sensor.Param.0.LaneScope.1.Range = -50 150\n"
                      "Sensor.Param.0.LaneScope.2.Range = -50 150\n"
                      "Sensor.Param.0.LaneScope.0.nLanes = 3\n"
                      "Sensor.Param.0.LaneScope.1.nLanes = 1\n"
                      "Sensor.Param.0.LaneScope.2.nLanes = 3\n";

// Point and heading of the route's driving path at route s.
void routePoint(tRoadEvalHdl h, double s, double xyz[3], double *yaw)
{
    const tRoadRouteEvalIn in{s, 0, 0, 0, 0};
    tRoadRouteEvalRes res{};
    RoadRouteEval(h, "", 0, &in, &res);
    std::memcpy(xyz, res.xyz, sizeof res.xyz);
    *yaw = std::atan2(res.suv[1], res.suv[0]);
}

void BM_ObjByLaneSensor_Cycle(benchmark::State &state)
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
    SimCore.DeltaT = 0.001;
    SimCore.StepsPerSec = 1000;
    SimCore.State = SCState_Simulate;
    SimCore.Time = 0;
    tInfo *testRun = InfoNew(), *vhcl = InfoNew();
    SimCore.TestRunInf = testRun;
    InfoReadMem(nullptr, vhcl, Params, static_cast<int>(sizeof Params - 1));
    Env.Road = road;
    Env.StartRouteObjId = route;
    RU_PrepareRouteList();
    tRoadEvalHdl place = RoadNewRoadEval(road, 0, ROAD_EVAL_TANGENT, "bench");
    RoadEvalSetRouteByObjId(place, route, 1);

    // The cars, with bounds on the road.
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
        o.DetectMask = 1;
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

    // The ego frame and the sensor at its front.
    DDictInit();
    BdyFrame_Init();
    tBdyFrame fr1a{};
    BdyFrame_Register("Vehicle_Fr1A", &fr1a);
    double yaw;
    routePoint(place, EgoS, fr1a.t_0, &yaw);
    const double c = std::cos(yaw), s = std::sin(yaw);
    const double R[3][3] = {{c, -s, 0}, {s, c, 0}, {0, 0, 1}};
    std::memcpy(fr1a.Tr2Fr0, R, sizeof R);
    std::memcpy(Vehicle.Fr1.Tr2Fr0, R, sizeof R);
    Vehicle.v = 12;
    SimCore.CycleNo++;
    BdyFrame_Calc();
    SensorAssembly_Init();
    tSensorAssemblyEntry e{};
    e.Active = 1;
    e.Type = SensorType_ObjByLane;
    e.RefCluster = {-1, -1};
    const double mount[3] = {4.75, 0, 0.5};
    BdySensor_Init(&e.BdySensor, mount, nullptr, "Vhcl.Lanes", "Vehicle_Fr1A");
    BdySensor_SelectSignals(&e.BdySensor, BdySensor_Sig_Fr0);
    e.CycleTime = 1;
    e.InfoFile = vhcl;
    sensorAssembly_pushBack(&e);
    ObjByLane_Init();
    if (ObjByLane_New() != 0 || ObjByLane_Calc(SimCore.DeltaT) != 0) state.SkipWithError("sensor");

    int failed = 0;
    long cycles = 0;
    TestAllocs = 0;
    TestCountAllocs = true;
    for (auto _ : state) {
        SimCore.Time += SimCore.DeltaT;
        failed += ObjByLane_Calc(SimCore.DeltaT) != 0;
        cycles++;
    }
    TestCountAllocs = false;
    state.counters["allocs_per_cycle"] = cycles > 0 ? static_cast<double>(TestAllocs.load()) / cycles : 0;
    state.counters["failed"] = failed;
    state.counters["lanes_C"] = ObjByLane[0].nLanes[ObjByLane_ScopeC];
    state.counters["objects_C_ahead"] = ObjByLane[0].Lanes[ObjByLane_ScopeC][0].nObjF;

    ObjByLane_Cleanup();
    p_DM_RouteChangeObserver_Delete();
    SensorAssembly_Cleanup();
    BdyFrame_CleanUp();
    DDictUninit();
    for (tBound *b : bounds) Bound_Delete(b);
    RoadDeleteRoadEval(place);
    RU_DeleteRouteList();
    InfoDelete(testRun);
    InfoDelete(vhcl);
    Env = savedEnv;
    SimCore = savedCore;
    RoadDelete(road);
}
BENCHMARK(BM_ObjByLaneSensor_Cycle)->ArgNames({"objects"})->Arg(10)->Arg(50);

} // namespace

BENCHMARK_MAIN();
