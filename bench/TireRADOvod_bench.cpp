// Micro-benchmark of one step of a RADOVOD tire: Tire_QOR_Calc in the simulation's calc mode as
// the car calls it every cycle (road query, slips, radial force, grid characteristics, combined
// slip, relaxation, friction limit, outputs), on a grid tire file of 9 loads x 81 slips written
// here, with slip and slip angle changing from step to step.
#include "core/rt/InfoUtils.h"
#include "infofile/Info.h"
#include "vehicle/tire/Tire_RADOvod.h"
#include "vehicle/tire/lib/TireLib.h"

#include "tests/vehicle/tire/TireLib_TestUtil.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

void BM_RADOvodStep(benchmark::State &state)
{
    std::string tmpl = "/tmp/vtx-radobench-XXXXXX";
    if (mkdtemp(tmpl.data()) == nullptr) {
        state.SkipWithError("no temporary directory");
        return;
    }
    tTestGridTire grid;
    grid.write(tmpl + "/car.tdx");
    tInfo *inf = InfoNew();
    const std::string keys = "FileIdent = Vantorix-Tire-RADOVOD 2\nJTFName = car.tdx\n";
    InfoReadMem(nullptr, inf, keys.c_str(), (int)keys.size());
    void *q = Tire_QOR_New(inf, tmpl.c_str(), 0, 1, 0);
    if (q == nullptr) {
        state.SkipWithError("tire not made");
        return;
    }
    tTireIF f{};
    for (int i = 0; i < 3; i++) f.FrC_Tr2Fr0[i][i] = 1;
    f.TireCalcMode = TireCalcSim;
    f.WC_t_0[2] = 0.30;
    int n = 0;
    for (auto _ : state) {
        const double s = std::sin(0.001 * n++);
        f.WC_v_C[0] = 20;
        f.WC_v_C[1] = 1.0 * s;
        f.Rim_rotv = 20 * (1 + 0.05 * s) / 0.31;
        benchmark::DoNotOptimize(Tire_QOR_Calc(q, &f, 0.001));
        benchmark::DoNotOptimize(f.Frc_W[1]);
    }
    Tire_QOR_Delete(q);
    InfoDelete(inf);
    TireDataDelete();
    std::filesystem::remove_all(tmpl);
}
BENCHMARK(BM_RADOvodStep);

} // namespace

BENCHMARK_MAIN();
