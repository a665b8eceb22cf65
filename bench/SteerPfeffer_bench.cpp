// Micro-benchmarks of one cycle of the Pfeffer steering (5 sub-steps at 1 ms, the default rate)
// with power assistance: extensive hydraulics from a boost curve, and the simplified electric
// motor parallel to the rack, the driver steering by angle along a sine against rack loads.
#include "core/dict/DataDict.h"
#include "core/rt/InfoParam.h"
#include "core/rt/Model.h"
#include "core/rt/SimCore.h"
#include "infofile/Info.h"
#include "vehicle/steer/Steering.h"
#include "vehicle/steer/Steering_Internal.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <string>

namespace {

const std::string Params = "Steering.Kind = Pfeffer\n"
                           "Steering.Rack2StWhl = 120\n"
                           "Steering.Mech.TorsBar.k = 2\n"
                           "Steering.Hyd.BoostCurve:\n\t-5 40\n\t-1 0\n\t0 0\n\t1 0\n\t5 40\n"
                           "Steering.Elec.BoostCurve:\n\t-5 10\n\t-1 0\n\t0 0\n\t1 0\n\t5 10\n";

void runCycles(benchmark::State &state, const std::string &assist)
{
    SimCore.DeltaT = 0.001;
    DDictInit();
    Model_Init();
    Steering_Register_Pfeffer();
    InfoParam_Init();
    Steering_Init();
    const std::string text = Params + assist;
    tInfo *inf = InfoNew();
    tInfoError *errs = nullptr;
    InfoReadMem(&errs, inf, text.c_str(), (int)text.size());
    if (Steering_New(inf) != 0) {
        state.SkipWithError("creation failed");
        return;
    }
    Steering.SteerBy = SteerBy_Angle;
    Steering.L.Frc = Steering.R.Frc = -800;
    Steering.L.Inert = Steering.R.Inert = 5;
    int i = 0;
    for (auto _ : state) {
        const double t = 0.001 * (i++ & 4095);
        Steering.WhlAng = 0.5 * std::sin(2 * t);
        Steering.WhlVel = 1.0 * std::cos(2 * t);
        benchmark::DoNotOptimize(steering.Calc(steering.Instance, &Steering, 0.001));
        benchmark::DoNotOptimize(Steering.WhlTrq);
    }
    Steering_Delete();
    InfoParam_Cleanup();
    InfoDelete(inf);
    Model_Cleanup();
    DDictUninit();
}

void BM_PfefferCycle_HPS(benchmark::State &state)
{
    runCycles(state, "Steering.PAM.Kind = HPS\n");
}
BENCHMARK(BM_PfefferCycle_HPS);

void BM_PfefferCycle_EPSapa(benchmark::State &state)
{
    runCycles(state, "Steering.PAM.Kind = EPSapa\nSteering.PAM.LevelofDetail = Simplified\n");
}
BENCHMARK(BM_PfefferCycle_EPSapa);

} // namespace

BENCHMARK_MAIN();
