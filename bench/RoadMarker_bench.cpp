// Road markers on a 2 km link (one lane a side) with 400 of them: a speed marker every 10 m for
// each direction in turn and a stop every 50 m: the combination of all types that the builder's
// finish keeps with the link, the list of the link's markers, and one update of all of them.
#include "bench/BenchRoad.h"
#include "road/Road.h"
#include "road/eval/RoadBuilder.h"
#include "road/network/RoadLane.h"
#include "road/network/RoadLink.h"
#include "road/objects/RoadMarker.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

namespace {

struct tMarkedRoad {
    tRoadInst *road = RoadNew();
    int link = -1;
    std::vector<int> markers;
    tMarkedRoad()
    {
        link = benchTwoKmLink(road);
        tRoadLaneSection ls{0};
        const int lsId = RoadAddLaneSection(road, link, &ls);
        for (int side = 0; side < 2; side++) {
            tRoadLane lane{3.5, 3.5, RNI_Linear, 0, {0, 0, 0}, 0, nullptr};
            RoadAddLane(road, lsId, side, &lane, -1);
        }
        for (int i = 0; i < 200; i++) {
            tRoadMarker r{};
            r.DrvSpeed = tRoadMarkerDrvSpeed{10.0 * i, 10.0 * i, 0, RLR_Node0, RLR_Node0, 0, i % 2 ? -1 : 1,
                                             30.0 + i % 5 * 10, const_cast<char *>("kmh"), nullptr};
            markers.push_back(RoadAddMarker(road, link, 400, &r));
        }
        for (int i = 0; i < 200; i++) {
            tRoadMarker r{};
            r.DrvStop = tRoadMarkerDrvStop{5.0 + 10.0 * i, 0, RLR_Node0, 0, 1, 0, -1, 0, nullptr};
            markers.push_back(RoadAddMarker(road, link, 401, &r));
        }
        RoadBuilderFinish(road);
    }
    ~tMarkedRoad() { RoadDelete(road); }
};

void BM_MarkerCombinationOfALink(benchmark::State &state)
{
    tMarkedRoad r;
    int n = 0;
    for (auto _ : state) {
        tRoadMarkerComb *c = roadCreateMarkerComb(r.road, r.link, 0xFFFF, &n);
        benchmark::DoNotOptimize(c);
        roadDeleteMarkerComb(c, n);
    }
    state.counters["intervals"] = n;
}
BENCHMARK(BM_MarkerCombinationOfALink)->Unit(benchmark::kMicrosecond);

void BM_MarkerListOfALink(benchmark::State &state)
{
    tMarkedRoad r;
    int n = 0;
    for (auto _ : state) {
        tRoadMarkerInfo *l = nullptr;
        n = RoadLinkGetAllMarkerByObjId(r.road, r.link, 0xFFFF, &l);
        benchmark::DoNotOptimize(l);
        free(l);
    }
    state.counters["markers"] = n;
}
BENCHMARK(BM_MarkerListOfALink)->Unit(benchmark::kMicrosecond);

void BM_MarkerUpdateOfAll(benchmark::State &state)
{
    tMarkedRoad r;
    for (auto _ : state) {
        for (int id : r.markers) roadUpdateSet(r.road, id);
        benchmark::DoNotOptimize(roadUpdate(r.road, 20));
    }
}
BENCHMARK(BM_MarkerUpdateOfAll)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
