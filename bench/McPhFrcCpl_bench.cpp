// Benchmark of the force-coupled McPherson axle kind on the example axle's data, as the car
// builds it: one cycle of its Calc (1 ms, four sub-steps, the body moving along and the rack
// steering to and fro) with the Jacobian once per cycle (argument 0) or at every sub-step (1),
// one sub-step alone, and the Jacobian alone.
#include "core/dict/DataDict.h"
#include "core/rt/Log.h"
#include "core/rt/SimCore.h"
#include "infofile/Info.h"
#include "vehicle/generated/McPherson_FrcCpl_LEIF_MS_IF.h"
#include "vehicle/records/SuspKnCRecords.h"
#include "vehicle/susp/Susp_KnC_FrcCpl.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>

namespace {

// Builds a complete axle in its constructor and tears it down in its destructor, so neither falls
// inside a timed loop. The benchmarks below each make their own instance, check that the axle
// exists, and then time the whole cycle, a single sub-step or the Jacobian. Construction also sets
// the global simulation state, which the axle code shares. The cycle benchmark advances the inputs
// before each call; the other two leave them fixed.
struct tBench {
    tInfo *axle = nullptr, *tireL = nullptr, *tireR = nullptr;
    tBdy wheel[2]{}, wc[2]{};
    tSuspKnC_CfgIF cfg{};
    tSuspMcPhFrcCpl *m = nullptr;
    tSuspKnC_IF L{}, R{};

    tBench()
    {
        LogInitSingleThread(LOG_BUFFER_NAME);
        DDictInit();
        SimCore.DeltaT = 0.001;
        SimCore.State = SCState_Idle;
        // If the file cannot be opened, the text stays empty; the benchmarks test m for null
        // before using it.
        std::ifstream f(std::string(VTX_SOURCE_DIR) +
                        "/examples/Project/Data/Chassis/MidSizeCarMcPhersonFrcCpl_FA");
        std::stringstream s;
        s << f.rdbuf();
        const std::string text = s.str();
        const std::string tire = "NomRadius = 0.31\nRimRadius = 0.2032\nRadial.Stiffness = 220000\n";
        axle = InfoNew();
        tireL = InfoNew();
        tireR = InfoNew();
        InfoReadMem(nullptr, axle, text.data(), static_cast<int>(text.size()));
        InfoReadMem(nullptr, tireL, tire.data(), static_cast<int>(tire.size()));
        InfoReadMem(nullptr, tireR, tire.data(), static_cast<int>(tire.size()));
        for (int s = 0; s < 2; s++) {
            const double y = s == 0 ? 0.78 : -0.78;
            for (tBdy *b : {&wheel[s], &wc[s]}) {
                b->mass = b == &wheel[s] ? 18 : 27;
                b->weight = -9.806 * b->mass;
                b->pos[0] = 3.80;
                b->pos[1] = y;
                b->pos[2] = 0.288;
                for (int i = 0; i < 3; i++) b->I[i][i] = 0.5;
            }
        }
        // These pointers lead into this same object, and the destructor frees m, so a tBench must
        // not be copied.
        cfg.WheelBdy = &wheel[0];
        cfg.WheelBdyOpp = &wheel[1];
        cfg.WCBdy = &wc[0];
        cfg.WCBdyOpp = &wc[1];
        cfg.TireInf = tireL;
        cfg.TireInfOpp = tireR;
        m = McPhFrcCpl_New(axle, &cfg);
        for (int i = 0; i < 3; i++) L.FrcCpl.AF.Tr2Fr0[i][i] = 1.0;
        L.FrcCpl.AF.v_0[0] = 20.0;
        L.FrcSpring = R.FrcSpring = 3000;
        // The state is idle while the axle is built and switches to simulation only once the
        // inputs are set.
        SimCore.State = SCState_Simulate;
    }
    ~tBench()
    {
        // Teardown reverses construction: axle, infos, dictionary, then log.
        McPhFrcCpl_Delete(m);
        for (tInfo *i : {axle, tireL, tireR}) InfoDelete(i);
        DDictCleanup();
        LogCleanup();
    }
    // The body's motion and the rack of cycle k.
    void input(int k)
    {
        // 20 m/s over 1 ms gives 0.02 m per cycle, in step with the v_0 set in the constructor.
        L.FrcCpl.AF.t_0[0] = 20.0 * 0.001 * k;
        L.qSteer = 0.005 * std::sin(0.002 * k);
        // The exact time derivative of qSteer: 0.002 rad per 1 ms cycle is 2 rad/s, and 0.005 * 2
        // = 0.01. Change both lines together.
        L.qpSteer = 0.01 * std::cos(0.002 * k);
    }
};

void BM_McPhFrcCpl_Calc(benchmark::State &st)
{
    tBench b;
    if (b.m == nullptr) {
        st.SkipWithError("the axle was not built");
        return;
    }
    // Set after construction, so it replaces whatever value the axle was built with.
    b.m->JacobiOversampling = static_cast<int>(st.range(0));
    int k = 0;
    for (auto _ : st) {
        b.input(k++);
        benchmark::DoNotOptimize(McPhFrcCpl_Calc(b.m, &b.L, &b.R, 0.001));
    }
    st.counters["OSRate"] = b.m->OSRate.OSRate;
}
BENCHMARK(BM_McPhFrcCpl_Calc)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_McPhFrcCpl_SubStep(benchmark::State &st)
{
    tBench b;
    if (b.m == nullptr) {
        st.SkipWithError("the axle was not built");
        return;
    }
    b.input(0);
    // One full cycle first, so the timed sub-steps start from a state that Calc has already worked
    // through.
    McPhFrcCpl_Calc(b.m, &b.L, &b.R, 0.001);
    // 0.00025 s is a quarter of the 1 ms cycle.
    for (auto _ : st) McPhFrcCpl_Calc_Step(b.m, &b.L, &b.R, 0.00025, 0, 1);
}
BENCHMARK(BM_McPhFrcCpl_SubStep)->Unit(benchmark::kMicrosecond);

void BM_McPhFrcCpl_Jacobi(benchmark::State &st)
{
    tBench b;
    if (b.m == nullptr) {
        st.SkipWithError("the axle was not built");
        return;
    }
    // Runs on the axle as built, with no cycle calculated beforehand.
    for (auto _ : st) Susp_McPherson_FrcCpl_LEIF_MS_Jacobi_Calc(b.m);
}
BENCHMARK(BM_McPhFrcCpl_Jacobi)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
