// Benchmarks of the air brake networks of the example tractor and its semi-trailer, one cycle of
// 1 ms each with the pedal changing: the two pneumatic systems alone (the tractor's, then the
// trailer's fed through the coupling head, 5 sub-steps each), and the whole air brake of both
// (front end, kind "Air" with control unit "AirBasic", both systems, the wheel totals).
#include "core/dict/DataDict.h"
#include "core/rt/InfoParam.h"
#include "core/rt/Log.h"
#include "core/rt/Model.h"
#include "core/rt/SimCore.h"
#include "vehicle/records/DriverRecords.h"
#include "infofile/Info.h"
#include "vehicle/brake/AirBrake.h"
#include "vehicle/brake/Brake.h"
#include "vehicle/pneu/Pneu.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

const std::string Misc = std::string(VTX_SOURCE_DIR) + "/examples/Project/Data/Misc/";

tInfo *readFile(const char *name)
{
    tInfo *inf = InfoNew();
    if (InfoRead(nullptr, inf, (Misc + name).c_str()) != 0) {
        InfoDelete(inf);
        return nullptr;
    }
    return inf;
}

// The pedal pattern: 0.2 .. 0.8 and back over 1 s, so that valves open, hold and vent.
double pedalAt(int k)
{
    const int t = k % 1000;
    return 0.2 + 0.6 * (t < 500 ? t / 500.0 : (1000 - t) / 500.0);
}

void TractorTrailer_Networks(benchmark::State &state)
{
    LogInitSingleThread(LOG_BUFFER_NAME);
    Pneu_Elements_Register();
    tInfo *tInf = readFile("Tractor2Axle_AirBrake"), *rInf = readFile("SemiTrailer2Axle_AirBrake");
    double pedal = 0, park = 0, load = 0, out[30] = {}, trOut[30] = {};
    tPneuSystem *tractor = Pneu_System_New("Brake.Air.Sys");
    tPneuSystem *trailer = nullptr;
    if (tInf != nullptr && tractor != nullptr) {
        tractor->IF.In[0] = &pedal;
        tractor->IF.In[1] = &park;
        tractor->IF.In[2] = &load;
        for (double &o : out) tractor->IF.Out[&o - out] = &o;
        if (Pneu_System_Read(tractor, tInf, 0.001) == 0) {
            tractor->IF.FootValve.z[0] = Pneu_Unset;
            trailer = Pneu_System_New("Tr.Brake.Air.Sys");
            for (double &o : trOut) trailer->IF.Out[&o - trOut] = &o;
            if (rInf == nullptr || Pneu_System_Read(trailer, rInf, 0.001) != 0) {
                Pneu_System_Delete(trailer);
                trailer = nullptr;
            }
        }
    }
    if (trailer == nullptr) {
        state.SkipWithError("networks not read");
    } else {
        for (int k = 0; k < 10000; k++) { // charged and running
            pedal = pedalAt(k);
            Pneu_System_Calc(tractor, 0.001);
            Pneu_System_Calc(trailer, 0.001);
        }
        int k = 0;
        for (auto _ : state) {
            pedal = pedalAt(k++);
            Pneu_System_Calc(tractor, 0.001);
            Pneu_System_Calc(trailer, 0.001);
            benchmark::DoNotOptimize(trOut[10]);
        }
        state.counters["elements"] = tractor->nCalcOrder + trailer->nCalcOrder;
    }
    Pneu_System_Delete(trailer);
    Pneu_System_Delete(tractor);
    InfoDelete(tInf);
    InfoDelete(rInf);
    Pneu_Cleanup();
}
// The least of the repetitions as well: on a machine shared with other work it is the one
// nearest to the networks' own cost.
double least(const std::vector<double> &v)
{
    return *std::min_element(v.begin(), v.end());
}

BENCHMARK(TractorTrailer_Networks)
    ->Repetitions(10)
    ->ComputeStatistics("min", least)
    ->ReportAggregatesOnly(true);

void TractorTrailer_AirBrake(benchmark::State &state)
{
    LogInitSingleThread(LOG_BUFFER_NAME);
    DDictInit();
    Model_Init();
    InfoParam_Init();
    Brake_Register();
    Brake_Init();
    const std::string project = std::string(VTX_SOURCE_DIR) + "/examples/Project";
    SimCore.ProjectDir = const_cast<char *>(project.c_str());
    SimCore.VhclClass = VhclClass_Truck;
    SimCore.DeltaT = 0.001;
    Env.AirPressure = 1.01325;
    Env.Temperature = 293.15;
    double trq[4][4] = {};
    Brake_Vehicle = tBrakeVehicle{};
    Brake_Vehicle.nWheels = 4;
    for (int i = 0; i < 4; i++) Brake_Vehicle.Wheel[i] = {&trq[i][0], &trq[i][1], &trq[i][2], &trq[i][3]};
    auto text = [](const char *t) {
        tInfo *inf = InfoNew();
        InfoReadMem(nullptr, inf, t, int(std::string(t).size()));
        return inf;
    };
    tInfo *vhcl = text("Brake.Kind = Air\nBrake.System.FName = Tractor2Axle_AirBrake\n");
    tInfo *tr = text("Brake.Kind = Air\nBrake.System.FName = SemiTrailer2Axle_AirBrake\n");
    tBrakeCfgIF trCfg{VhclClass_Trailer, 0, 4};
    tBrake trBrake{};
    tAirBrake *trailer = nullptr;
    if (Brake_New(vhcl) == 0) trailer = AirBrake_New(tr, &trCfg, "Brake.Kind");
    if (trailer == nullptr) {
        state.SkipWithError("air brakes not made");
    } else {
        auto cycle = [&](int k) {
            Brake.Pedal = trBrake.Pedal = pedalAt(k);
            Brake_Calc(0.001);
            AirBrake_Calc(trailer, &trBrake, 0.001);
        };
        SimCore.State = SCState_StartLastCycle;
        cycle(0);
        SimCore.State = SCState_Simulate;
        for (int k = 1; k < 10000; k++) cycle(k);
        int k = 0;
        for (auto _ : state) {
            cycle(k++);
            benchmark::DoNotOptimize(trBrake.Trq_WB[0]);
        }
    }
    AirBrake_Delete(trailer);
    Brake_Delete();
    Brake_Cleanup();
    InfoDelete(vhcl);
    InfoDelete(tr);
    InfoParam_Cleanup();
    Model_Cleanup();
    DDictUninit();
    SimCore.ProjectDir = nullptr;
}
BENCHMARK(TractorTrailer_AirBrake)
    ->Repetitions(10)
    ->ComputeStatistics("min", least)
    ->ReportAggregatesOnly(true);

} // namespace

BENCHMARK_MAIN();
