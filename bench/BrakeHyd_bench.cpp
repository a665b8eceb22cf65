// Benchmarks of the ESP hydraulics of a four-wheel car, one cycle of 1 ms: the system step alone
// (Brake_HydESP_Calc with a valve, pump and pedal pattern), and the whole hydraulic brake of the
// front end (Brake_Calc: control unit "HydBasic", the direct-access point, the ESP system, the
// totals handed to four wheel records), with the control unit passing the pedal on (argument 0)
// or blending and commanding the inlet, outlet and pump of every wheel (argument 1, mode
// "Parallel").
#include "core/dict/DataDict.h"
#include "core/rt/InfoParam.h"
#include "core/rt/Log.h"
#include "core/rt/Model.h"
#include "core/rt/SimCore.h"
#include "infofile/Info.h"
#include "tests/vehicle/brake/BrakeHydESP_TestUtil.h"
#include "vehicle/brake/Brake.h"
#include "vehicle/brake/Brake_HydSys.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

tInfo *params(const std::string &text)
{
    tInfo *inf = InfoNew();
    tInfoError *errs = nullptr;
    InfoReadMem(&errs, inf, text.c_str(), (int)text.size());
    return inf;
}

// Valve commands changing every 50 cycles: inlet hold, outlet dump, pilot/suction with pump.
void command(tHydBrakeSys_IF *sys, int k)
{
    const int phase = (k / 50) % 4;
    for (double &v : sys->Valve)
        v = 0;
    sys->Pedal = 0.4 + 0.1 * (phase & 1);
    sys->PumpCtrl = phase >= 2 ? 1 : 0;
    if (phase == 1)
        sys->Valve[0] = 1;
    if (phase == 2)
        sys->Valve[0] = sys->Valve[4] = 1;
    if (phase == 3)
        sys->Valve[9] = sys->Valve[11] = 1;
}

void HydESP_SystemStep(benchmark::State &state)
{
    LogInitSingleThread(LOG_BUFFER_NAME);
    tInfo *inf = params(hydESPParams());
    tHydBrakeCfgIF cfg{};
    cfg.nWheels = 4;
    cfg.BrakeKind = BrakeKind_Hyd;
    cfg.BrakeKindName = "Hyd";
    tHydESP *esp = Brake_HydESP_New(inf, &cfg, "Brake.System.Kind");
    if (esp == nullptr) {
        state.SkipWithError("HydESP not created");
        InfoDelete(inf);
        return;
    }
    tHydBrakeSys_IF sys{};
    int k = 0;
    for (auto _ : state) {
        command(&sys, k++);
        Brake_HydESP_Calc(esp, &sys, 0.001);
        benchmark::DoNotOptimize(sys.Trq_WB[0]);
    }
    Brake_HydESP_Delete(esp);
    InfoDelete(inf);
    LogCleanup();
}
BENCHMARK(HydESP_SystemStep);

void HydBrake_ESP_Cycle(benchmark::State &state)
{
    LogInitSingleThread(LOG_BUFFER_NAME);
    SimCore.State = SCState_Simulate;
    SimCore.VhclClass = VhclClass_Car;
    SimCore.DeltaT = 0.001;
    DDictInit();
    Model_Init();
    Brake_Register();
    InfoParam_Init();
    Brake_Init();
    double trq[12][4] = {};
    Brake_Vehicle = tBrakeVehicle{};
    Brake_Vehicle.nWheels = 4;
    for (int i = 0; i < 12; i++)
        Brake_Vehicle.Wheel[i] = {&trq[i][0], &trq[i][1], &trq[i][2], &trq[i][3]};
    const std::string mode = state.range(0) != 0 ? "Brake.Control.Mode = Parallel\n" : "";
    tInfo *inf = params("Brake.Kind = Hyd\n" + mode + hydESPParams());
    if (Brake_New(inf) != 0) {
        state.SkipWithError("hydraulic brake with ESP not created");
    } else {
        int k = 0;
        for (auto _ : state) {
            Brake.Pedal = 0.4 + 0.1 * ((k++ / 50) & 1);
            Brake_Calc(0.001);
            benchmark::DoNotOptimize(Brake.Trq_tot[0]);
        }
    }
    Brake_Delete();
    Brake_Cleanup();
    Brake_Init();
    InfoParam_Cleanup();
    InfoDelete(inf);
    Model_Cleanup();
    DDictUninit();
    Brake_Vehicle = tBrakeVehicle{};
    LogCleanup();
}
BENCHMARK(HydBrake_ESP_Cycle)->Arg(0)->Arg(1);

} // namespace

BENCHMARK_MAIN();
