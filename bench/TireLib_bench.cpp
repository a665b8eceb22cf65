// Micro-benchmarks of the measurement-based tire library: one evaluation of a grid tire's
// characteristics (Fx, Fy, Mz, Mx, as the cycle calls it) over a 2-input grid of 9 loads x 81
// slips and a 3-input grid of 17 loads x 61 slips x 9 inclinations; one whole library step
// (TireEval on a flat road); the thin-plate fit through 2,000 scattered points of three inputs
// (order 3, as a measured tire's lateral force) and one evaluation of that spline.
#include "vehicle/tire/lib/TireLib.h"
#include "vehicle/tire/lib/TireLib_Meas.h"

#include "tests/vehicle/tire/TireLib_TestUtil.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace {

// A 3-input grid set made in memory from the closed characteristics of the test grid tire, with
// a camber term.
tTireMeas *grid3()
{
    auto *m = static_cast<tTireMeas *>(calloc(1, sizeof(tTireMeas)));
    m->model = InitModel("bench");
    m->sourceKind = TireMeas_Grid;
    const tTestGridTire t;
    const int gs[3] = {17, 61, 9};
    const double lo[3] = {0, -0.5, -0.1}, hi[3] = {8000, 0.5, 0.1};
    for (int c = 0; c < 3; c++) {
        tFSpline *s = InitFSpline(3, gs);
        for (int k = 0; k < 3; k++)
            for (int i = 0; i < gs[k]; i++) s->axis[k][i] = lo[k] + i * (hi[k] - lo[k]) / (gs[k] - 1);
        for (int n = 0; n < s->nnodes; n++) {
            const double L = s->axis[0][n / (61 * 9)], x = s->axis[1][n / 9 % 61], g = s->axis[2][n % 9];
            s->coef[n][0] = (float)(c == 0 ? t.fx(L, 2 * x) : c == 1 ? t.fy(L, x) + 500 * g : t.mz(L, x));
        }
        GenTp2FSpline(s);
        m->grid[c] = s;
        m->nInputs[c] = 3;
        for (int k = 0; k < 3; k++) m->lower[c][k] = lo[k], m->upper[c][k] = hi[k];
    }
    return m;
}

void evalLoop(benchmark::State &state, const tTireMeas *m)
{
    int32_t codes[4] = {};
    double timers[4] = {}, fx, fy, mz, mx;
    int n = 0;
    for (auto _ : state) {
        const double s = std::sin(0.001 * n++);
        JTCalcFSTire(m, 0, 1, 0.001, codes, timers, 0.1 * s, 0.2 * s, 0.02 * s, 4000 + 2000 * s, &fx,
                     &fy, &mz, &mx);
        benchmark::DoNotOptimize(fx + fy + mz + mx);
    }
}

void BM_GridTireEval2D(benchmark::State &state)
{
    std::string tmpl = "/tmp/vtx-tirelibbench-XXXXXX";
    if (mkdtemp(tmpl.data()) == nullptr) return state.SkipWithError("no temporary directory");
    tTestGridTire g;
    g.write(tmpl + "/g.tdx");
    tTireMeas *m = JTInitTire((tmpl + "/g.tdx").c_str());
    if (m == nullptr) return state.SkipWithError("grid not read");
    evalLoop(state, m);
    JTEndTire(m);
    std::filesystem::remove_all(tmpl);
}
BENCHMARK(BM_GridTireEval2D);

void BM_GridTireEval3D(benchmark::State &state)
{
    tTireMeas *m = grid3();
    evalLoop(state, m);
    JTEndTire(m);
}
BENCHMARK(BM_GridTireEval3D);

void BM_TireEvalStep(benchmark::State &state)
{
    std::string tmpl = "/tmp/vtx-tirelibbench-XXXXXX";
    if (mkdtemp(tmpl.data()) == nullptr) return state.SkipWithError("no temporary directory");
    tTestGridTire g;
    g.write(tmpl + "/g.tdx");
    tTireState *t = TireCreate((tmpl + "/g.tdx").c_str(), nullptr, nullptr, nullptr, 0, nullptr, nullptr);
    if (t == nullptr) return state.SkipWithError("tire not made");
    const double I[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    memcpy(t->rot, I, sizeof I);
    t->pos[2] = 0.30;
    t->mode = TireMode_Run;
    t->update = 1;
    t->dt = 0.001;
    int n = 0;
    for (auto _ : state) {
        const double s = std::sin(0.001 * n++);
        t->vel[0] = 20;
        t->vel[1] = s;
        t->rotv = 20 * (1 + 0.05 * s) / 0.31;
        benchmark::DoNotOptimize(TireEval(t));
        benchmark::DoNotOptimize(t->frcW[1]);
    }
    TireDelete(t);
    TireDataDelete();
    std::filesystem::remove_all(tmpl);
}
BENCHMARK(BM_TireEvalStep);

// 2,000 points of three inputs (load, slip angle, inclination) and a smooth characteristic.
struct tScatter {
    std::vector<double> x, f, w;
    tScatter()
    {
        const int n = 2000;
        std::mt19937 rng(1);
        std::uniform_real_distribution<double> L(0, 8000), a(-0.3, 0.3), g(-0.07, 0.07);
        x.resize(3 * n), f.resize(n), w.assign(n, 1.0);
        const tTestGridTire t;
        for (int j = 0; j < n; j++) {
            x[j] = L(rng), x[n + j] = a(rng), x[2 * n + j] = g(rng);
            f[j] = t.fy(x[j], x[n + j]) + 3000 * x[2 * n + j];
        }
    }
};

void BM_TpSplineFit2000(benchmark::State &state)
{
    const tScatter d;
    const double scale[3] = {0.25, 1.0, 0.75};
    tTpSpline *s = InitTpSpline(3, 2000, 3);
    for (auto _ : state) {
        if (GenTpSpline(d.x.data(), d.f.data(), 0.0, d.w.data(), scale, s) != 0)
            return state.SkipWithError("fit failed");
    }
    EndTpSpline(s);
}
BENCHMARK(BM_TpSplineFit2000)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_TpSplineEval2000(benchmark::State &state)
{
    const tScatter d;
    const double scale[3] = {0.25, 1.0, 0.75};
    tTpSpline *s = InitTpSpline(3, 2000, 3);
    if (GenTpSpline(d.x.data(), d.f.data(), 0.0, d.w.data(), scale, s) != 0)
        return state.SkipWithError("fit failed");
    int n = 0;
    for (auto _ : state) {
        const double p[3] = {4000 + 1000 * std::sin(0.01 * n), 0.1 * std::cos(0.01 * n), 0.01};
        n++;
        benchmark::DoNotOptimize(GetTpSpline(p, s));
    }
    EndTpSpline(s);
}
BENCHMARK(BM_TpSplineEval2000)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
