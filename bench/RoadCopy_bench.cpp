// Road copy of a road of 10,000 objects: a 2 km link (one lane a side) carrying speed markers
// every 0.2 m for each direction in turn, copied as a whole (every object read and added, the
// copy finished and checked against its source), and the copy deleted again.
#include "bench/BenchRoad.h"
#include "road/Road.h"
#include "road/RoadCopy.h"
#include "road/eval/RoadBuilder.h"
#include "road/network/RoadLane.h"
#include "road/network/RoadLink.h"
#include "road/objects/RoadMarker.h"

#include <benchmark/benchmark.h>

namespace {

struct tMarkedRoad {
    tRoadInst *road = RoadNew();
    tMarkedRoad(int nObjects)
    {
        const int link = benchTwoKmLink(road);
        tRoadLaneSection ls{0};
        const int lsId = RoadAddLaneSection(road, link, &ls);
        for (int side = 0; side < 2; side++) {
            tRoadLane lane{3.5, 3.5, RNI_Linear, 0, {0, 0, 0}, 0, nullptr};
            RoadAddLane(road, lsId, side, &lane, -1);
        }
        RoadBuilderFinish(road);
        const int n = nObjects - RoadGetObjectCount(road);
        for (int i = 0; i < n; i++) {
            tRoadMarker r{};
            const double s = 2000.0 * i / n;
            r.DrvSpeed = tRoadMarkerDrvSpeed{s,
                                             s,
                                             0,
                                             RLR_Node0,
                                             RLR_Node0,
                                             0,
                                             i % 2 ? -1 : 1,
                                             30.0 + i % 5 * 10,
                                             const_cast<char *>("kmh"),
                                             nullptr};
            RoadAddMarker(road, link, 400, &r);
        }
        RoadBuilderFinish(road);
    }
    ~tMarkedRoad() { RoadDelete(road); }
};

void BM_RoadCopy(benchmark::State &state)
{
    tMarkedRoad r(int(state.range(0)));
    int rc = 0;
    for (auto _ : state) {
        tRoadInst *copy = nullptr;
        rc |= RoadCpyRoad(r.road, &copy);
        benchmark::DoNotOptimize(copy);
        state.PauseTiming();
        RoadDelete(copy);
        state.ResumeTiming();
    }
    state.counters["objects"] = RoadGetObjectCount(r.road);
    state.counters["failed"] = rc != 0;
}
BENCHMARK(BM_RoadCopy)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
