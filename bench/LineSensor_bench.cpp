// One line sensor per cycle (LineSensor_Calc with a single instance) on a car driving the inner
// right lane of the example road Ring at 50 km/h, along the east link, which carries a dashed
// centre line, a lane line, the two edge lines and a barrier: a sensor without aperture (30 m
// round the car) and one with a field of view of 60 by 10 deg and 40 m ahead. items_per_second
// counts sensor cycles; allocs_per_cycle counts the calls of operator new, malloc, calloc and
// realloc per cycle.
#include "sensors/LineSensor.h"

#include "core/dict/DataDict.h"
#include "core/rt/Log.h"
#include "core/rt/SimCore.h"
#include "vehicle/records/DriverRecords.h"
#include "infofile/Info.h"
#include "road/Road.h"
#include "road/eval/RoadBuilder.h"
#include "road/file/RoadFile.h"
#include "road/geometry/RoadRefLine.h"
#include "road/network/RoadLaneTopology.h"
#include "road/network/RoadLink.h"
#include "road/objects/RoadSensorObject.h"
#include "road/objects/RoadTrack.h"
#include "sensors/BdyFrame.h"
#include "sensors/SensorAssembly.h"
#include "tests/common/AllocCount_TestUtil.h"
#include "vehicle/Vehicle.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <vector>

#ifndef VTX_SOURCE_DIR
#define VTX_SOURCE_DIR "."
#endif

#include "bench/BenchCAllocs.h"

namespace {

constexpr double Dt = 0.001;       // [s]
constexpr double Speed = 50 / 3.6; // [m/s]
constexpr double CarT = -1.75;     // inner right lane's centre

int quiet(int, const char *, int)
{
    return 1;
}

// The east link's reference line of the example road with its lines; -1 on failure.
int addLines(tRoadInst *road)
{
    const tRoadLinkRec *east = roadLinkOf(road, 0);
    if (!east) return -1;
    const int line = east->lt->refLine->id;
    struct {
        double t;
        int type, colour;
    } const defs[] = {{0, 2, 1}, {3.5, 1, 2}, {-3.5, 3, 1}, {-6.75, 1, 2}};
    for (const auto &d : defs) {
        tRoadSensorObj rec{};
        tRoadSORoadMarking &m = rec.RoadMarking;
        m.s0 = 0, m.s1 = 150, m.t = d.t;
        m.param[0] = 0.12, m.param[1] = 0.002, m.param[2] = 3, m.param[3] = 6;
        m.sensorValue = 1;
        m.latRef = ROAD_LATREF_REFLINE;
        m.lineType = d.type;
        m.mode = LK_Offset;
        m.colour = d.colour;
        if (RoadAddSensorObject(road, line, ROAD_OT_ROADMARKING, &rec) < 0) return -1;
    }
    tRoadSensorObj rec{};
    tRoadSOTrfBarrier &b = rec.TrfBarrier;
    b.s0 = 0, b.s1 = 150, b.t = -8.5;
    b.width = 0.3, b.height = 0.9, b.postDist = 4;
    b.sensorValue = 1;
    b.latRef = ROAD_LATREF_REFLINE;
    b.kind = 1, b.postKind = 1;
    b.mode = LK_Offset;
    b.colour = 5;
    if (RoadAddSensorObject(road, line, ROAD_OT_TRFBARRIER, &rec) < 0) return -1;
    RoadSetInvalid(road);
    return RoadBuilderFinish(road) == 0 ? line : -1;
}

struct tPose {
    double t[3];
    double T[3][3];
};

void BM_LineSensorCalc(benchmark::State &state)
{
    const bool aperture = state.range(0) != 0;
    LogOutputHook = quiet;
    tRoadInst *road = RoadNew();
    const int line = RoadReadInfoFile(road, VTX_SOURCE_DIR "/examples/Project/Data/Road/Ring") == 0
                         ? addLines(road)
                         : -1;
    if (line < 0) {
        state.SkipWithError("the example road could not be read");
        RoadDelete(road);
        return;
    }
    // The drive: s 20 .. 120 of the east link, one pose per cycle.
    std::vector<tPose> poses;
    tRoadEvalHdl h = RoadNewRoadEval(road, 0, 1, nullptr);
    for (double s = 20; s < 120; s += Speed * Dt) {
        const double st[2] = {s, CarT};
        double xy[2], dir[2];
        roadRefLineST2XY(road, roadRefLineGet(road, line), st, xy, dir, 0);
        const tRoadGeoEvalIn in{xy[0], xy[1], 0, 0, 0};
        tRoadGeoEvalRes g{};
        RoadGeoEval(h, nullptr, &in, &g);
        poses.push_back(
            {{xy[0], xy[1], g.xyz[2]}, {{dir[0], -dir[1], 0}, {dir[1], dir[0], 0}, {0, 0, 1}}});
    }
    RoadDeleteRoadEval(h);

    SimCore.DeltaT = Dt;
    SimCore.State = SCState_Simulate;
    DDictInit();
    BdyFrame_Init();
    static tBdyFrame fr1A;
    BdyFrame_Register("Vehicle_Fr1A", &fr1A);
    SensorAssembly_Init();
    LineSensor_Init();
    tInfo *inf = InfoNew();
    InfoSetStr(inf, "Sensor.Param.0.Type", "Line");
    InfoSetStr(inf, "Sensor.Param.0.Range", aperture ? "40" : "30");
    InfoSetStr(inf, "Sensor.Param.0.FoV", aperture ? "60 10" : "0 0");
    tSensorAssemblyEntry e{};
    e.Active = 1;
    e.Type = SensorType_Line;
    e.RefParam = 0;
    e.RefCluster = tSensorClusterRef{-1, -1};
    const double pos[3] = {aperture ? 3.5 : 0.0, 0, aperture ? 0.5 : 1.2}, zero[3] = {0, 0, 0};
    BdySensor_Init(&e.BdySensor, pos, zero, "Vhcl.Line", "Vehicle_Fr1A");
    BdySensor_SelectSignals(&e.BdySensor, BdySensor_Sig_Fr0);
    e.CycleTime = 1;
    e.InfoFile = inf;
    sensorAssembly_pushBack(&e);
    const tEnv env0 = Env;
    Env.Road = road;
    Env.StartRouteObjId = -1;
    Env.StartLinkObjId = 0;
    Env.StartLink_s = 20;
    Env.StartLink_t = CarT;
    auto place = [&](const tPose &p) {
        std::memcpy(fr1A.Tr2Fr0, p.T, sizeof p.T);
        for (int i = 0; i < 3; i++) fr1A.t_0[i] = Vehicle.Fr1.t_0[i] = p.t[i];
    };
    place(poses[0]);
    if (LineSensor_New() != 0) {
        state.SkipWithError("the line sensor could not be made");
    } else {
        size_t k = 0;
        long cycles = 0, lines = 0;
        TestAllocs = 0;
        CAllocs = 0;
        for (auto _ : state) {
            place(poses[k]);
            k = k + 1 < poses.size() ? k + 1 : 0;
            TestCountAllocs = true;
            CountCAllocs = true;
            LineSensor_Calc(Dt);
            CountCAllocs = false;
            TestCountAllocs = false;
            lines += LineSensor[0].nLine_Left + LineSensor[0].nLine_Right;
            cycles++;
        }
        state.SetItemsProcessed(cycles);
        state.counters["allocs_per_cycle"] =
            cycles ? double(TestAllocs + CAllocs) / double(cycles) : 0;
        state.counters["lines_per_cycle"] = cycles ? double(lines) / double(cycles) : 0;
    }
    LineSensor_Cleanup();
    SensorAssembly_Cleanup();
    BdyFrame_CleanUp();
    InfoDelete(inf);
    DDictUninit();
    Env = env0;
    RoadDelete(road);
    LogOutputHook = nullptr;
}

} // namespace

BENCHMARK(BM_LineSensorCalc)->ArgName("aperture")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
