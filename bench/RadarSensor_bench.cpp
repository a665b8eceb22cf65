// Radar cycle: RadarSensor_Calc of one front radar among 10 and 50 cars (and 100, 200 and 1,000,
// the rows of cars going on across, beyond its field of view, and from the 250th car on beyond
// the window of its surrounding set, where they should cost next to nothing), with and without
// false targets, the model run inline or on its worker (the difference: the set's thread copy
// and the hand-over).
// Counts operator new per cycle; callgrind: --toggle-collect=RadarSensor_Calc.
#include "core/dict/DataDict.h"
#include "core/num/ObjectId.h"
#include "core/rt/SimCore.h"
#include "core/rt/VKThread.h"
#include "driver/env/Environment.h"
#include "infofile/Info.h"
#include "sensors/BdyFrame.h"
#include "sensors/RadarSensor.h"
#include "sensors/SensorAssembly.h"
#include "sensors/Surrounding.h"
#include "vehicle/Vehicle.h"
#include "vehicle/records/DriverRecords.h"
#include "tests/common/AllocCount_TestUtil.h"
#include "tests/common/TrafficObjects_TestUtil.h"
#include "tests/sensors/RadarSensor_TestUtil.h"
#include "tests/sensors/SensorScene_TestUtil.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

void BM_RadarSensorCalc(benchmark::State &state)
{
    const int nCars = (int)state.range(0);
    const bool falseTargets = state.range(1) != 0;
    const bool threaded = state.range(2) != 0;

    VKTh_Init();
    const std::string proj = "/tmp/radar_bench_" + std::to_string(::getpid());
    std::filesystem::create_directories(proj + "/Data/Sensor");
    char *proj0 = SimCore.ProjectDir, *data0 = SimCore.DataDir;
    SimCore.ProjectDir = const_cast<char *>(proj.c_str());
    SimCore.DataDir = const_cast<char *>("Data");
    tInfo *g = radarTestGainMap("20 20\n20 20\n20 20");
    InfoWrite(g, (proj + "/Data/Sensor/Radar_AntennaGain").c_str());
    InfoDelete(g);
    for (const char *cls : {"RCS_Car", "RCS_Pedestrian"}) {
        tInfo *r = radarTestRCSMap("-180\n0\n180", "9\n10\n9", "deg", "10log10");
        InfoWrite(r, (proj + "/Data/Sensor/" + cls).c_str());
        InfoDelete(r);
    }
    Env.Temperature = 290;
    Env.RainRate = 0;
    Env.VisRangeInFog = 1e5;

    SimCore.MeasuredDT = 0;
    tBdyFrame fr1A{};
    sensorScene_clockAndFrame(fr1A);

    // Cars on a grid ahead: 10 .. 145 m along, -15 .. 15 m across; about half in view.
    TrafficObjects trf(nCars);
    tTrafficObj ego{};
    sensorScene_ego(ego);
    for (int k = 0; k < nCars; k++) {
        char name[8];
        std::snprintf(name, sizeof name, "T%d", k % 1000);
        const double pos[3] = {10 + (k % 10) * 15.0, -15 + (k / 10) * 7.5, 0};
        const int i = trf.Add(name, pos, 0.02 * (k % 7 - 3), 10 + k % 5, 4.5, 1.8, 1.5);
        trf.Pub(i).DetectMask = 1;
        trf.Pub(i).RCSClass = 3; // car
    }
    std::vector<tTrafficObj *> list;
    sensorScene_vehicleList(ego, trf, list, nCars);

    tInfo *inf = InfoNew();
    sensorScene_radarParams(inf);
    InfoSetStr(inf, "Sensor.Param.0.FalsePosActive", falseTargets ? "1" : "0");
    SensorAssembly_Init();
    RadarSensor_Init();
    SensorSceneMount m{SensorType_Radar, "Vhcl.Front", inf};
    m.Z = 0.5;
    m.Threaded = threaded;
    sensorScene_pushSensor(m);
    Surrounding_New();
    if (RadarSensor_New() != 0 || Surrounding_Allocate() != 0) {
        state.SkipWithError("RadarSensor_New failed");
    } else {
        SimCore.State = SCState_StartLastCycle;
        RadarSensor_Calc(SimCore.DeltaT);
        SimCore.State = SCState_Simulate;
        sensorScene_cycle(RadarSensor_Calc, 10); // the objects found and settled
        long cycles = 0;
        TestAllocs = 0;
        TestCountAllocs = true;
        for (auto _ : state) {
            SimCore.CycleNo++;
            RadarSensor_Calc(SimCore.DeltaT);
            SimCore.Time += SimCore.DeltaT;
            benchmark::DoNotOptimize(RadarSensor[0].ObjList[0].Dist);
            ++cycles;
        }
        TestCountAllocs = false;
        state.counters["allocs"] = cycles ? double(TestAllocs.load()) / double(cycles) : 0.0;
        state.counters["listed"] = RadarSensor[0].GlobalInf->nObj;
    }
    sensorScene_teardown(RadarSensor_CleanUp, inf);
    SimCore.State = 0;
    SimCore.ProjectDir = proj0;
    SimCore.DataDir = data0;
    std::filesystem::remove_all(proj);
}
BENCHMARK(BM_RadarSensorCalc)
    ->ArgNames({"cars", "falsetargets", "worker"})
    ->Args({10, 0, 0})
    ->Args({50, 0, 0})
    ->Args({100, 0, 0})
    ->Args({200, 0, 0})
    ->Args({1000, 0, 0})
    ->Args({10, 1, 0})
    ->Args({50, 1, 0})
    ->Args({10, 0, 1})
    ->Args({50, 0, 1});

} // namespace

BENCHMARK_MAIN();
