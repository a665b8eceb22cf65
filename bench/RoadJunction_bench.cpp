// Road junctions: the update of one four-arm Standard junction (ring, arm positions, boundary
// lines, main and side patches, outline), the update from scratch of a network of 100
// junctions and 300 links (a 10 × 10 grid of Standard junctions with a fifth, diagonal arm at
// 80 of them), and one look-up in a smoothed height map.
#include "road/Road.h"
#include "road/network/RoadConnect.h"
#include "road/network/RoadHeightMap.h"
#include "road/network/RoadJunction.h"
#include "road/network/RoadLane.h"
#include "road/network/RoadLink.h"
#include "road/geometry/RoadSegment.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <vector>

namespace {

int straight(tRoadInst *road, double x0, double y0, double x1, double y1)
{
    const double len = std::hypot(x1 - x0, y1 - y0), h = std::atan2(y1 - y0, x1 - x0) * 180 / M_PI;
    tRoadLink rec{{x0, y0, 0}, {x1, y1, 0}, h, h, 1.0, ROAD_SPEED_COUNTRY};
    const int id = RoadAddLink(road, &rec);
    tRoadSegment seg{};
    seg.kind = RST_Straight;
    seg.p[0] = len;
    RoadAddSegment(road, id, &seg, -1);
    tRoadLaneSection ls{0};
    const int lsId = RoadAddLaneSection(road, id, &ls);
    for (int side = 0; side < 2; side++) {
        tRoadLane lane{3.5, 3.5, RNI_Linear, 0, {0, 0, 0}, 0, nullptr};
        RoadAddLane(road, lsId, side, &lane, -1);
    }
    return id;
}

// The 10 × 10 grid: junctions 100 m apart, links between neighbours, stubs at the border and
// a diagonal dead end at 80 junctions: 100 junctions, 300 links.
void buildGrid(tRoadInst *road)
{
    const int n = 10;
    const double d = 100, r = 10;
    std::vector<int> junc(n * n), east(n * n), north(n * n);
    for (int i = 0; i < n; i++)
        for (int k = 0; k < n; k++) {
            tRoadJunction rec{i * d, k * d, 1.0, 0, RJT_Simple, ROAD_SPEED_URBAN, ROAD_HM_SIMPLE, nullptr, nullptr};
            junc[i * n + k] = RoadAddJunction(road, &rec);
        }
    const tRoadJunctionArm a{0, 0, 0};
    int nLinks = 0;
    for (int i = 0; i < n; i++)
        for (int k = 0; k < n; k++) {
            const int j = junc[i * n + k];
            const double x = i * d, y = k * d;
            // West and east arms first (the through road), then south, north and a diagonal.
            const int aW = RoadAddJunctionArm(road, j, &a), aE = RoadAddJunctionArm(road, j, &a);
            const int aS = RoadAddJunctionArm(road, j, &a), aN = RoadAddJunctionArm(road, j, &a);
            // Links run east and north from this junction; the west and south ones come from
            // the neighbours (or are stubs at the border).
            east[i * n + k] = straight(road, x + r, y, x + d - r, y);
            RoadJunctionArmConnectLink(road, aE, east[i * n + k], 0);
            north[i * n + k] = straight(road, x, y + r, x, y + d - r);
            RoadJunctionArmConnectLink(road, aN, north[i * n + k], 0);
            nLinks += 2;
            if (i == 0) {
                const int w = straight(road, x - d + r, y, x - r, y);
                RoadJunctionArmConnectLink(road, aW, w, 1);
                nLinks++;
            }
            if (k == 0) {
                const int s = straight(road, x, y - d + r, x, y - r);
                RoadJunctionArmConnectLink(road, aS, s, 1);
                nLinks++;
            }
            if (i > 0) RoadJunctionArmConnectLink(road, aW, east[(i - 1) * n + k], 1);
            if (k > 0) RoadJunctionArmConnectLink(road, aS, north[i * n + k - 1], 1);
            if (i * n + k < 80 && nLinks < 300) {
                const int aD = RoadAddJunctionArm(road, j, &a);
                const double c = std::cos(M_PI / 4) * r, c2 = std::cos(M_PI / 4) * 40;
                const int diag = straight(road, x + c, y + c, x + c + c2, y + c + c2);
                RoadJunctionArmConnectLink(road, aD, diag, 0);
                nLinks++;
            }
        }
    if (RoadGetLinkCount(road) != 300 || RoadGetJunctionCount(road) != 100)
        fprintf(stderr, "grid: %d links, %d junctions\n", RoadGetLinkCount(road), RoadGetJunctionCount(road));
}

// The update of one four-arm Standard junction, queued again each time.
void BM_StandardJunctionUpdate(benchmark::State &state)
{
    tRoadInst *road = RoadNew();
    const int W = straight(road, -60, 0, -10, 0), E = straight(road, 10, 0, 60, 0);
    const int S = straight(road, 0, -60, 0, -10), N = straight(road, 0, 10, 0, 60);
    tRoadJunction rec{0, 0, 1.0, 0, RJT_Simple, ROAD_SPEED_URBAN, ROAD_HM_SIMPLE, nullptr, nullptr};
    const int j = RoadAddJunction(road, &rec);
    const tRoadJunctionArm a{0, 0, 0};
    const int arms[4] = {RoadAddJunctionArm(road, j, &a), RoadAddJunctionArm(road, j, &a),
                         RoadAddJunctionArm(road, j, &a), RoadAddJunctionArm(road, j, &a)};
    RoadJunctionArmConnectLink(road, arms[0], W, 1);
    RoadJunctionArmConnectLink(road, arms[1], E, 0);
    RoadJunctionArmConnectLink(road, arms[2], S, 1);
    RoadJunctionArmConnectLink(road, arms[3], N, 0);
    if (roadUpdate(road, 20) != 0 || !roadObjIdIsValid(road, j)) fprintf(stderr, "junction update failed\n");
    for (auto _ : state) {
        roadUpdateSet(road, j);
        benchmark::DoNotOptimize(roadUpdate(road, 20));
    }
    RoadDelete(road);
}
BENCHMARK(BM_StandardJunctionUpdate)->Unit(benchmark::kMicrosecond);

// A network of 100 junctions and 300 links, built and then updated from scratch.
void BM_NetworkUpdateFromScratch(benchmark::State &state)
{
    for (auto _ : state) {
        state.PauseTiming();
        tRoadInst *road = RoadNew();
        buildGrid(road);
        state.ResumeTiming();
        benchmark::DoNotOptimize(roadUpdate(road, 20));
        state.PauseTiming();
        int bad = 0;
        for (int i = 0; i < road->JuncSlots.Cap; i++)
            if (road->JuncSlots.Slot[i] && !roadObjIdIsValid(road, road->JuncSlots.Slot[i]->objId)) bad++;
        if (bad) fprintf(stderr, "%d junctions invalid\n", bad);
        RoadDelete(road);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_NetworkUpdateFromScratch)->Unit(benchmark::kMillisecond)->Iterations(5);

// One look-up in a smoothed 200 × 200 height map, at points spread over it.
void BM_HeightMapLookUp(benchmark::State &state)
{
    std::vector<tRoadHeightMapSample> s;
    for (double x = 0; x < 100; x += 1)
        for (double y = 0; y < 100; y += 1) s.push_back({x, y, 0.1 * std::sin(0.1 * x) + 0.02 * y, 0});
    tRoadHeightMap *m = roadCreateHeightMapFromSamples(0.5, 0.5, 20, 0, int(s.size()), s.data(), nullptr);
    for (int i = 0; i < 20; i++) m = roadHeightmapSmoothWithWeightedBoxFilter(m);
    double x = 0, y = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(roadHeightmapCalcZ(m, x, y, nullptr));
        x += 0.37, y += 0.53;
        if (x > 100) x -= 100;
        if (y > 100) y -= 100;
    }
    roadDeleteHeightmap(&m);
}
BENCHMARK(BM_HeightMapLookUp);

} // namespace

BENCHMARK_MAIN();
