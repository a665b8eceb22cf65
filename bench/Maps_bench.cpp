// Micro-benchmarks of the per-cycle map evaluations on a warm cache: one-axis and two-axis
// linear map lookups (breakpoint and equidistant form) and bicubic spline evaluation (float and
// double). Inputs cycle through a table of positions spread over and slightly beyond each axis.
#include "core/num/LM.h"
#include "core/num/Sp.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

namespace {

// Times map evaluation in isolation: axes, sampled sine-cosine values and query positions are
// prepared before the timed loop, and the map is freed after it. The axis and position helpers use
// fixed seeds, so the inputs repeat from run to run. Two-axis maps store the first axis fastest. A
// single template serves both spline precisions, taking its create, evaluate and delete functions
// as parameters.
constexpr int NPos = 1024; // positions cycled through, so branches see varied input

// Uneven breakpoints over [0, 10] and positions over [-0.5, 10.5].
std::vector<double> axis(int n, unsigned seed)
{
    std::mt19937 rng(seed);
    std::vector<double> x(n);
    x[0] = 0;
    // Steps lie between 0.50 and 1.49, so the breakpoints strictly increase.
    for (int i = 1; i < n; i++) x[i] = x[i - 1] + 0.5 + (rng() % 100) / 100.0;
    // Needs n of at least 2, since a lone zero would be divided by. The last element is scaled
    // last, so the factor holds for those before it: 0, 0.75, 2 becomes 0, 3.75, 10.
    for (double &v : x) v *= 10 / x[n - 1];
    return x;
}

std::vector<double> positions(unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> d(-0.5, 10.5);
    std::vector<double> p(NPos);
    for (double &v : p) v = d(rng);
    return p;
}

void LinMap1D(benchmark::State &state)
{
    const int n = (int)state.range(0), form = (int)state.range(1);
    const std::vector<double> x = axis(n, 1);
    std::vector<float> y(n);
    for (int i = 0; i < n; i++) y[i] = (float)std::sin(x[i]);
    tLinMap *m = LMInit2(x.data(), y.data(), n, form);
    const std::vector<double> p = positions(2);
    int i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(LMEval(m, p[i]));
        // The mask wraps 1023 to 0 without a division; it works because NPos is a power of two.
        i = (i + 1) & (NPos - 1);
    }
    LMDelete(m);
}
BENCHMARK(LinMap1D)->ArgNames({"n", "aequi"})->Args({20, 0})->Args({200, 0})->Args({20, 1});

void LinMap2D(benchmark::State &state)
{
    const int n1 = 20, n2 = 15, form = (int)state.range(0);
    const std::vector<double> x1 = axis(n1, 3), x2 = axis(n2, 4);
    std::vector<float> z(n1 * n2);
    for (int j = 0; j < n2; j++)
        for (int i = 0; i < n1; i++) z[i + n1 * j] = (float)(std::sin(x1[i]) * std::cos(x2[j]));
    tLinMap2D *m = LM2DInit2(x1.data(), n1, x2.data(), n2, z.data(), form, form);
    const std::vector<double> p = positions(5), q = positions(6);
    int i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(LM2DEval(m, p[i], q[i]));
        i = (i + 1) & (NPos - 1);
    }
    LM2DDelete(m);
}
BENCHMARK(LinMap2D)->ArgName("aequi")->Arg(0)->Arg(1);

// Functions as template arguments are fixed at compile time, so the loop need not call through a
// run-time pointer.
template <class T, class S, S *(*Init)(const T *, int, const T *, int, const T *, int, int),
          double (*Eval)(const S *, double, double), void (*Delete)(S *)>
void Bicubic(benchmark::State &state)
{
    const int n1 = 20, n2 = 15, form = (int)state.range(0);
    const std::vector<double> a1 = axis(n1, 7), a2 = axis(n2, 8);
    // Axes are narrowed to T here, while z is sampled from the double axes.
    const std::vector<T> x1(a1.begin(), a1.end()), x2(a2.begin(), a2.end());
    std::vector<T> z(n1 * n2);
    for (int j = 0; j < n2; j++)
        for (int i = 0; i < n1; i++) z[i + n1 * j] = (T)(std::sin(a1[i]) * std::cos(a2[j]));
    S *s = Init(x1.data(), n1, x2.data(), n2, z.data(), form, form);
    const std::vector<double> p = positions(9), q = positions(10);
    int i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(Eval(s, p[i], q[i]));
        i = (i + 1) & (NPos - 1);
    }
    Delete(s);
}
BENCHMARK(Bicubic<float, tSpline2D_f, Sp2DInit_f, Sp2DEval_f, Sp2DDelete_f>)
    ->Name("Bicubic_f")
    ->ArgName("aequi")
    ->Arg(0)
    ->Arg(1);
BENCHMARK(Bicubic<double, tSpline2D_d, Sp2DInit_d, Sp2DEval_d, Sp2DDelete_d>)
    ->Name("Bicubic_d")
    ->ArgName("aequi")
    ->Arg(0)
    ->Arg(1);

} // namespace

BENCHMARK_MAIN();
