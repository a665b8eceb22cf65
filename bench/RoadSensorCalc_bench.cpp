// The road sensors' cycle (RoadSensor_Calc) per instance on the example roads, a car driving
// 1 cm a cycle along the route Ring: along the route 10 m ahead with the driving path and the
// lanes (Ring), a point fixed to the car 5 m ahead (Ring), and the next speed marker 10 m ahead
// (RingObjects). A cycle also moves the car's frame (BdyFrame_Calc, a few ns). items_per_second
// counts instances; allocs_per_cycle counts the calls of operator new, malloc, calloc and
// realloc per cycle.
#include "sensors/RoadSensor.h"

#include "core/dict/DataDict.h"
#include "core/rt/SimCore.h"
#include "vehicle/records/DriverRecords.h"
#include "infofile/Info.h"
#include "road/Road.h"
#include "road/file/RoadFile.h"
#include "road/network/RoadRoute.h"
#include "sensors/BdyFrame.h"
#include "sensors/SensorAssembly.h"
#include "tests/common/AllocCount_TestUtil.h"
#include "vehicle/Vehicle.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cmath>
#include <cstddef>
#include <string>
#include <vector>

#include "bench/BenchCAllocs.h"

namespace {

// One instance of the mode on the road file, its car driving along the route.
void runMode(benchmark::State &state, const char *roadFile, const char *mode, double dist)
{
    tRoadInst *road = RoadNew();
    const std::string path =
        std::string(VTX_SOURCE_DIR) + "/examples/Project/Data/Road/" + roadFile;
    if (RoadReadInfoFile(road, path.c_str()) != 0) {
        state.SkipWithError("the example road was not read");
        RoadDelete(road);
        return;
    }
    const tEnv savedEnv = Env;
    const tDrivMan savedDrivMan = DrivMan;
    const int ring = RoadRouteGetObjIdByName(road, "Ring");
    Env.Road = road;
    Env.StartRouteObjId = DrivMan.Route.ObjId = ring;
    DrivMan.Route.Length = RoadRouteObjGetLength(road, ring);
    DrivMan.Route.Closed = RoadRouteObjClosed(road, ring, nullptr, nullptr) > 0;
    DrivMan.Start.sRoute = 0;

    static tBdyFrame fr1A;
    fr1A = tBdyFrame{};
    for (int i = 0; i < 3; i++) fr1A.Tr2Fr0[i][i] = 1;
    DDictInit();
    BdyFrame_Init();
    BdyFrame_Register("Vehicle_Fr1A", &fr1A);
    SensorAssembly_Init();
    RoadSensor_Init();
    tInfo *inf = InfoNew();
    InfoSetStr(inf, "Sensor.Param.0.PreviewMode", mode);
    InfoSetStr(inf, "Sensor.Param.0.PreviewDist", std::to_string(dist).c_str());
    tSensorAssemblyEntry e{};
    e.Active = 1;
    e.Type = SensorType_Road;
    e.RefParam = 0;
    e.RefCluster = {-1, -1};
    const double pos[3] = {3.8, 0, 0.3};
    BdySensor_Init(&e.BdySensor, pos, nullptr, "Vhcl.RS", "Vehicle_Fr1A");
    BdySensor_SelectSignals(&e.BdySensor, BdySensor_Sig_Fr0);
    e.InfoFile = inf;
    sensorAssembly_pushBack(&e);
    const int savedState = SimCore.State;
    SimCore.State = SCState_Simulate;

    if (RoadSensor_New() != 0) {
        state.SkipWithError("the sensor was not set up");
    } else {
        // The car's frame follows the route's reference line (the AlongVhcl point rides on it),
        // its points taken beforehand: a cycle sets the frame and runs the sensor only.
        tRoadEvalHdl ref = RoadNewRoadEval(road, 0, ROAD_EVAL_ALL, "car");
        RoadEvalSetRouteByObjId(ref, ring, 0);
        const int nPts = static_cast<int>(DrivMan.Route.Length / 0.01);
        std::vector<double> pts(3 * static_cast<size_t>(nPts));
        for (int k = 0; k < nPts; k++) {
            const tRoadRouteEvalIn in{0.01 * k, 0, 0, 0, 0};
            tRoadRouteEvalRes r;
            if (RoadRouteEval(ref, nullptr, 0, &in, &r) == 0)
                for (int i = 0; i < 3; i++) pts[3 * k + i] = r.xyz[i];
        }
        Vehicle.v = 10;
        long cycles = 0;
        int k = 0;
        TestAllocs = 0;
        CAllocs = 0;
        TestCountAllocs = true;
        CountCAllocs = true;
        for (auto _ : state) {
            Vehicle.sRoad = 0.01 * k;
            for (int i = 0; i < 3; i++) fr1A.t_0[i] = pts[3 * k + i];
            if (++k == nPts) k = 0;
            SimCore.CycleNo++;
            BdyFrame_Calc();
            RoadSensor_Calc(0.001);
            benchmark::DoNotOptimize(RoadSensor[0].onRoad);
            cycles++;
        }
        CountCAllocs = false;
        TestCountAllocs = false;
        RoadDeleteRoadEval(ref);
        state.SetItemsProcessed(state.iterations());
        const double n = double(cycles > 0 ? cycles : 1);
        state.counters["allocs_per_cycle"] = double(TestAllocs.load() + CAllocs.load()) / n;
        if (!testAllocCountingWorks()) state.counters["allocs_per_cycle"] = -1; // not counted
    }
    RoadSensor_Cleanup();
    p_DM_RouteChangeObserver_Delete();
    SensorAssembly_Cleanup();
    BdyFrame_CleanUp();
    InfoDelete(inf);
    DDictUninit();
    SimCore.State = savedState;
    Env = savedEnv;
    DrivMan = savedDrivMan;
    RoadDelete(road);
}

void BM_RoadSensorAlongRoute(benchmark::State &state)
{
    runMode(state, "Ring", "AlongRoute", 10);
}
BENCHMARK(BM_RoadSensorAlongRoute);

void BM_RoadSensorAlongVhcl(benchmark::State &state)
{
    runMode(state, "Ring", "AlongVhcl", 5);
}
BENCHMARK(BM_RoadSensorAlongVhcl);

void BM_RoadSensorOnlyRoadMarker(benchmark::State &state)
{
    runMode(state, "RingObjects", "OnlyRoadMarker", 10);
}
BENCHMARK(BM_RoadSensorOnlyRoadMarker);

} // namespace

BENCHMARK_MAIN();
