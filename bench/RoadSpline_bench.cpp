// Micro-benchmarks of the road numerics on a warm cache: one evaluation of a 1D spline (200
// nodes over 1 km), of a 2D spline with direction, of a 2D cubic piece; the foot point on one
// gently curved 40 m piece from a nearby start (0, 3 and 50 cm from the answer; 3 cm is the
// last cycle's answer at about 100 km/h) and from the piece start. 1024 positions cycle.
#include "road/geometry/RoadPolynom.h"
#include "road/geometry/RoadSpline.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

namespace {

constexpr int NPos = 1024; // positions cycled through, so branches see varied input

// Uneven abscissas over [0, length] and a wavy profile on them.
void profile(int n, double length, std::vector<double> &x, std::vector<double> &y)
{
    std::mt19937 rng(1);
    std::uniform_real_distribution<double> step(0.5, 1.5);
    x.assign(n, 0);
    y.assign(n, 0);
    for (int i = 1; i < n; i++) x[i] = x[i - 1] + step(rng);
    for (double &v : x) v *= length / x[n - 1];
    for (int i = 0; i < n; i++) y[i] = 3 * std::sin(x[i] / 80) + 0.5 * std::sin(x[i] / 7);
}

std::vector<double> positions(double length, unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> d(0, length);
    std::vector<double> p(NPos);
    for (double &v : p) v = d(rng);
    return p;
}

void Spline1DCalc(benchmark::State &state)
{
    std::vector<double> x, y;
    profile(200, 1000, x, y);
    tRoadSpline *sp = SplineNew(200, x.data(), y.data(), ROAD_SPLINE_NATURAL, nullptr, 0, 0);
    const std::vector<double> p = positions(1000, 2);
    int i = 0;
    for (auto _ : state) {
        double v;
        benchmark::DoNotOptimize(SplineCalc(sp, p[i], &v));
        benchmark::DoNotOptimize(v);
        i = (i + 1) & (NPos - 1);
    }
    SplineDelete(&sp);
}
BENCHMARK(Spline1DCalc);

void Spline2DCalcWithDirection(benchmark::State &state)
{
    std::vector<double> x, y;
    profile(200, 1000, x, y);
    std::vector<double> pts(400);
    for (int i = 0; i < 200; i++) pts[2 * i] = x[i], pts[2 * i + 1] = 20 * y[i];
    tRoadSpline2D *sp = Spline2DNew(200, pts.data(), ROAD_SPLINE_NATURAL, 0, nullptr, nullptr, nullptr);
    const std::vector<double> p = positions(Spline2DLength(sp), 3);
    int i = 0;
    for (auto _ : state) {
        double xy[2], dir[2];
        benchmark::DoNotOptimize(Spline2DCalc(sp, p[i], xy, dir));
        benchmark::DoNotOptimize(xy);
        benchmark::DoNotOptimize(dir);
        i = (i + 1) & (NPos - 1);
    }
    Spline2DDelete(&sp);
}
BENCHMARK(Spline2DCalcWithDirection);

// A gently curved 40 m piece: an S-bend with a few metres of lateral travel.
const tRoadCubicPoly Piece[2] = {{5, 0.995, 0.0005, -1e-5}, {-2, 0.1, 0.004, -9e-5}};
constexpr double PieceLength = 40;

void CubicPieceCalc(benchmark::State &state)
{
    const std::vector<double> p = positions(PieceLength, 4);
    int i = 0;
    for (auto _ : state) {
        const double t = p[i];
        double out[4] = {roadCubicPolyCalc(Piece[0], t), roadCubicPolyCalc(Piece[1], t),
                         roadCubicPolyDeriv(Piece[0], t), roadCubicPolyDeriv(Piece[1], t)};
        benchmark::DoNotOptimize(out);
        i = (i + 1) & (NPos - 1);
    }
}
BENCHMARK(CubicPieceCalc);

// Positions up to 4 m to either side of the piece, with their true parameters.
struct tTargets {
    std::vector<double> xy, t;
};

tTargets targets()
{
    std::mt19937 rng(5);
    std::uniform_real_distribution<double> along(0.5, PieceLength - 0.5), side(-4, 4);
    tTargets g;
    for (int i = 0; i < NPos; i++) {
        const double t = along(rng), off = side(rng);
        const double nx = -roadCubicPolyDeriv(Piece[1], t), ny = roadCubicPolyDeriv(Piece[0], t);
        const double n = std::hypot(nx, ny);
        g.xy.push_back(roadCubicPolyCalc(Piece[0], t) + off * nx / n);
        g.xy.push_back(roadCubicPolyCalc(Piece[1], t) + off * ny / n);
        g.t.push_back(t);
    }
    return g;
}

// startOffset < 0: from the piece start; otherwise from the true parameter plus that offset.
void footPoint(benchmark::State &state, double startOffset)
{
    double normal[6];
    roadGet2DCPNormalVec(Piece, normal);
    const tTargets g = targets();
    int i = 0, failed = 0;
    for (auto _ : state) {
        const double t0 = startOffset < 0 ? 0 : g.t[i] + startOffset;
        double st[2];
        const int r = road2DCPNewtonMethod(Piece, normal, PieceLength, 15, 1e-6, t0, &g.xy[2 * i], st);
        failed += r < 0;
        benchmark::DoNotOptimize(st);
        i = (i + 1) & (NPos - 1);
    }
    if (failed) state.SkipWithError("foot point not found");
}

void FootPointNearby(benchmark::State &state) { footPoint(state, 0.01 * double(state.range(0))); }
void FootPointFromPieceStart(benchmark::State &state) { footPoint(state, -1); }
BENCHMARK(FootPointNearby)->ArgName("cm")->Arg(0)->Arg(3)->Arg(50);
BENCHMARK(FootPointFromPieceStart);

} // namespace

BENCHMARK_MAIN();
