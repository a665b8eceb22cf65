// Radar cycle: RadarSensor_Calc of one front radar among 10 and 50 cars, with and without false
// targets, the model run inline or on its worker (the difference: the set's thread copy and the
// hand-over). Counts operator new per cycle; callgrind: --toggle-collect=RadarSensor_Calc.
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

    SimCore.DeltaT = 0.001;
    SimCore.Time = 0;
    SimCore.CycleNo = 1;
    SimCore.MeasuredDT = 0;
    DDictInit();
    BdyFrame_Init();
    tBdyFrame fr1A{};
    BdyFrame_GenRegisterId(ObjId_VehicleBase + MountFrame_Fr1A, &fr1A);
    for (int i = 0; i < 3; i++) fr1A.Tr2Fr0[i][i] = 1;

    // Cars on a grid ahead: 10 .. 145 m along, -15 .. 15 m across; about half in view.
    TrafficObjects trf(nCars);
    tTrafficObj ego{};
    ego.ObjId = Vhcl_No2ObjId(0);
    ego.TrfId = -1;
    ego.State = TrfState_Moving;
    for (int k = 0; k < nCars; k++) {
        char name[8];
        std::snprintf(name, sizeof name, "T%d", k % 1000);
        const double pos[3] = {10 + (k % 10) * 15.0, -15 + (k / 10 % 5) * 7.5, 0};
        const int i = trf.Add(name, pos, 0.02 * (k % 7 - 3), 10 + k % 5, 4.5, 1.8, 1.5);
        trf.Pub(i).DetectMask = 1;
        trf.Pub(i).RCSClass = 3; // car
    }
    std::vector<tTrafficObj *> list(1 + nCars);
    list[0] = &ego;
    for (int k = 0; k < nCars; k++) list[1 + k] = &trf.Pub(k);
    Traffic_Data.VehicleList = list.data();
    Traffic_Data.nEgo = 1;
    Traffic_Data.nVehicleMax = Traffic_Data.nVehicleCapacity = (int)list.size();

    tInfo *inf = InfoNew();
    const char *keys[][2] = {
        {"MaxNumObj", "32"},
        {"Frequency", "77"},
        {"Range_max", "150"},
        {"Range_min", "0.5"},
        {"FoV", "40 10"},
        {"AccuracyAzimuth", "0.3"},
        {"AccuracyDistance", "0.3"},
        {"AccuracySpeed", "0.36"},
        {"ResolutionAzimuth", "1"},
        {"ResolutionDistance", "1"},
        {"ResolutionSpeed", "0.72"},
        {"Separability", "0.5"},
        {"TransmitPower", "30"},
        {"SystemLosses", "3"},
        {"NoiseBandWidth", "1e6"},
        {"NoiseFigure", "0"},
        {"ProbFalseAlarmIdx", "6"},
        {"ProbDetectMin", "0.5"},
        {"Gain.FName", "Radar_AntennaGain"},
    };
    for (const auto &kv : keys)
        InfoSetStr(inf, (std::string("Sensor.Param.0.") + kv[0]).c_str(), kv[1]);
    InfoSetStr(inf, "Sensor.Param.0.FalsePosActive", falseTargets ? "1" : "0");
    SensorAssembly_Init();
    RadarSensor_Init();
    tSensorAssemblyEntry e{};
    e.Active = 1;
    e.Type = SensorType_Radar;
    e.RefCluster = {-1, -1};
    e.Parallelization = threaded ? 1 : 0;
    const double pos[3] = {0, 0, 0.5};
    BdySensor_Init(&e.BdySensor, pos, nullptr, "Vhcl.Front", "Vehicle_Fr1A");
    BdySensor_SelectSignals(&e.BdySensor, BdySensor_Sig_Fr0);
    e.CycleTime = 1;
    e.InfoFile = inf;
    sensorAssembly_pushBack(&e);
    Surrounding_New();
    if (RadarSensor_New() != 0 || Surrounding_Allocate() != 0) {
        state.SkipWithError("RadarSensor_New failed");
    } else {
        SimCore.State = SCState_StartLastCycle;
        RadarSensor_Calc(SimCore.DeltaT);
        SimCore.State = SCState_Simulate;
        for (int k = 0; k < 10; k++) { // the objects found and settled
            SimCore.CycleNo++;
            BdyFrame_Calc();
            RadarSensor_Calc(SimCore.DeltaT);
            SimCore.Time += SimCore.DeltaT;
        }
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
    RadarSensor_CleanUp();
    Surrounding_Cleanup();
    SensorAssembly_Cleanup();
    InfoDelete(inf);
    BdyFrame_CleanUp();
    DDictUninit();
    Traffic_Data.VehicleList = nullptr;
    Traffic_Data.nVehicleMax = Traffic_Data.nVehicleCapacity = 0;
    SimCore.State = 0;
    SimCore.ProjectDir = proj0;
    SimCore.DataDir = data0;
    std::filesystem::remove_all(proj);
}
BENCHMARK(BM_RadarSensorCalc)
    ->ArgNames({"cars", "falsetargets", "worker"})
    ->Args({10, 0, 0})
    ->Args({50, 0, 0})
    ->Args({10, 1, 0})
    ->Args({50, 1, 0})
    ->Args({10, 0, 1})
    ->Args({50, 0, 1});

} // namespace

BENCHMARK_MAIN();
