// Micro-benchmark of the external-input replay: one cycle of ExtInp_File_Calc with 20 replayed
// channels of a 10,000-row measurement file against the time, the simulation time advancing by
// 1 ms each cycle (one search over the time samples, 20 interpolations); with the reference
// Distance it is the same work on the route-coordinate samples.
#include "core/rt/Log.h"
#include "core/rt/SimCore.h"
#include "driver/env/ExtInp.h"
#include "driver/env/ExtInp_Internal.h"
#include "infofile/Info.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <string>

namespace {

void ExtInpReplay20(benchmark::State &state)
{
    LogInitSingleThread(LOG_BUFFER_NAME);
    ExtInp_Init();
    std::string names = "DrivMan.OW.Active = 1\nDrivMan.OW.Quantities =", text = "#Time";
    for (int k = 1; k <= 20; k++) {
        names += " User" + std::to_string(k);
        text += " User" + std::to_string(k);
    }
    text += "\n";
    for (int i = 0; i < 10000; i++) {
        text += std::to_string(i * 0.013);
        for (int k = 1; k <= 20; k++) text += " " + std::to_string(std::sin(0.01 * i * k));
        text += "\n";
    }
    names += "\n";
    tInfo *inf = InfoNew();
    InfoReadMem(nullptr, inf, names.c_str(), (int)names.size());
    if (extInp_File_NewFromText(inf, text.data(), text.size(), "bench") != 0)
        state.SkipWithError("load failed");
    SimCore.State = SCState_Simulate;
    double t = 0;
    ExtInp_File_Calc(t, ExtInpMode_Prepare);
    for (auto _ : state) {
        t += 0.001;
        if (t > 130) t = 0;
        ExtInp_File_Calc(t, ExtInpMode_Replay);
        benchmark::DoNotOptimize(ExtInp_IF.Slot[ExtInpSlot_User1 + 19].Value);
    }
    ExtInp_Cleanup();
    SimCore.State = 0;
    InfoDelete(inf);
    LogCleanup();
}
BENCHMARK(ExtInpReplay20);

} // namespace

BENCHMARK_MAIN();
