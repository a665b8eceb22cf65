// Micro-benchmarks of reference-line queries on a 10 km line of straights, arcs and clothoids:
// s/t to x/y with the hint of the previous query (a vehicle 3 cm further on, as at about
// 100 km/h per millisecond cycle) and for random positions without hint; x/y to s/t from the
// previous answer's hint a few centimetres away and from a cold hint (random points on the road,
// no hint). 1024 positions cycle.
#include "road/Road.h"
#include "road/geometry/RoadRefLine.h"
#include "road/geometry/RoadSegment.h"

#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <random>
#include <vector>

namespace {

constexpr int NPos = 1024;

struct tLine {
    tRoadInst *road = nullptr;
    const tRoadRefLinePriv *line = nullptr;
    tLine()
    {
        road = RoadNew();
        tRoadRefLine r{};
        r.startRefId = r.endRefId = -1;
        const int id = RoadAddRefLine(road, -1, &r);
        auto add = [&](int kind, double a, double b = 0, double c = 0) {
            tRoadSegment s{};
            s.kind = kind;
            s.p[0] = a, s.p[1] = b, s.p[2] = c;
            RoadAddSegment(road, id, &s, -1);
        };
        for (int i = 0; i < 5; i++) {
            add(RST_Straight, 250);
            add(RST_ClothLeft, 1e7, 300, 25);
            add(RST_TurnLeft, 300, 40);
            add(RST_ClothLeft, 300, 1e7, 25);
            add(RST_Straight, 300);
            add(RST_ClothRight, 1e7, 150, 30);
            add(RST_TurnRight, 150, 80);
            add(RST_ClothRight, 150, 400, 15);
            add(RST_TurnLeft, 400, 20);
            add(RST_Straight, 380);
        }
        roadUpdate(road, 20); // a global line without elevation profile: its geometry is there
        line = roadRefLineGet(road, id);
    }
    ~tLine() { RoadDelete(road); }
};

const tLine &theLine()
{
    static tLine l;
    return l;
}

// Positions of a vehicle 3 cm apart with a slowly varying lateral offset.
std::vector<std::pair<double, double>> drive(double length)
{
    std::vector<std::pair<double, double>> v(NPos);
    double s = length * 0.37;
    for (int i = 0; i < NPos; i++, s += 0.03) v[i] = {s, 2.5 * std::sin(i * 0.01)};
    return v;
}

std::vector<std::pair<double, double>> scatter(double length)
{
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> s(0, length), t(-7, 7);
    std::vector<std::pair<double, double>> v(NPos);
    for (auto &p : v) p = {s(rng), t(rng)};
    return v;
}

void ST2XYWithHint(benchmark::State &state)
{
    const tLine &L = theLine();
    const auto pos = drive(L.line->length);
    tRoadRefLineHint hint{-1, -1};
    int i = 0;
    for (auto _ : state) {
        const double st[2] = {pos[i].first, pos[i].second};
        double xy[2], dir[2];
        benchmark::DoNotOptimize(roadRefLineST2XYHint(L.road, L.line, st, xy, dir, 0, &hint));
        benchmark::DoNotOptimize(xy);
        i = (i + 1) & (NPos - 1);
    }
}
BENCHMARK(ST2XYWithHint);

void ST2XYRandomNoHint(benchmark::State &state)
{
    const tLine &L = theLine();
    const auto pos = scatter(L.line->length);
    int i = 0;
    for (auto _ : state) {
        const double st[2] = {pos[i].first, pos[i].second};
        double xy[2], dir[2];
        benchmark::DoNotOptimize(roadRefLineST2XY(L.road, L.line, st, xy, dir, 0));
        benchmark::DoNotOptimize(xy);
        i = (i + 1) & (NPos - 1);
    }
}
BENCHMARK(ST2XYRandomNoHint);

std::vector<std::array<double, 2>> points(const tLine &L, const std::vector<std::pair<double, double>> &pos)
{
    std::vector<std::array<double, 2>> xy(pos.size());
    for (size_t i = 0; i < pos.size(); i++) {
        const double st[2] = {pos[i].first, pos[i].second};
        roadRefLineST2XY(L.road, L.line, st, xy[i].data(), nullptr, 0);
    }
    return xy;
}

void XY2STFromNearbyHint(benchmark::State &state)
{
    const tLine &L = theLine();
    const auto xy = points(L, drive(L.line->length));
    tRoadRefLineHint hint{-1, -1};
    int i = 0;
    for (auto _ : state) {
        double st[2];
        benchmark::DoNotOptimize(roadRefLineXY2STHint(L.road, L.line, xy[i].data(), st, -1, &hint));
        benchmark::DoNotOptimize(st);
        if (++i == NPos) i = 0, hint = {-1, -1}; // the jump back starts cold once per 1024
    }
}
BENCHMARK(XY2STFromNearbyHint);

void XY2STFromColdHint(benchmark::State &state)
{
    const tLine &L = theLine();
    const auto xy = points(L, scatter(L.line->length));
    int i = 0;
    for (auto _ : state) {
        double st[2];
        tRoadRefLineHint hint{-1, -1};
        benchmark::DoNotOptimize(roadRefLineXY2STHint(L.road, L.line, xy[i].data(), st, -1, &hint));
        benchmark::DoNotOptimize(st);
        i = (i + 1) & (NPos - 1);
    }
}
BENCHMARK(XY2STFromColdHint);

} // namespace

BENCHMARK_MAIN();
