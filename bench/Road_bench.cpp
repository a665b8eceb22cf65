// Road core: a position-list search walking along s with the last answer as hint (and without
// it), and one update run over 10,000 queued test objects (the tests' stand-in kinds), queued
// all at once and queued one by one as edits do.
#include "road/Road.h"
#include "road/core/RoadKind.h"
#include "tests/road/RoadTestKind.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

// 1,000 support points one metre apart.
struct tSupportPoints {
    std::vector<tRoadListElem> elems = std::vector<tRoadListElem>(1000);
    tRoadPosList list{};
    tSupportPoints()
    {
        for (int i = 0; i < 1000; i++) roadListAddElement(&list, &elems[i], double(i));
    }
    ~tSupportPoints() { free(list.Elem); }
};

void BM_ListSearchWithHint(benchmark::State &state)
{
    tSupportPoints p;
    double s = 0;
    int hint = 0;
    for (auto _ : state) {
        hint = roadListGetId(&p.list, s, hint);
        benchmark::DoNotOptimize(hint);
        s += 0.37;
        if (s >= 998) s = 0, hint = 0;
    }
}
BENCHMARK(BM_ListSearchWithHint);

void BM_ListSearchWithoutHint(benchmark::State &state)
{
    tSupportPoints p;
    double s = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(roadListGetId(&p.list, s, -1));
        s += 0.37;
        if (s >= 998) s = 0;
    }
}
BENCHMARK(BM_ListSearchWithoutHint);

// A road whose queued objects number 10,000: per link its reference line, four lane sections
// with a lane and a lane path each, an elevation profile, five bumps and five markers (21
// objects with update phases; the lanes are recomputed within their sections).
struct tTestRoad {
    tRoadInst *road;
    std::vector<int> queuedIds;
    tTestRoad()
    {
        testKindsRegister();
        road = RoadNew();
        while (queuedIds.size() < 10000) {
            const int link = testAdd(road, ROAD_OT_LINK, -1);
            const int line = testAdd(road, ROAD_OT_REFLINE, link);
            queuedIds.insert(queuedIds.end(), {link, line, testAdd(road, ROAD_OT_ELEVATION, link)});
            for (int i = 0; i < 4; i++) {
                const int ls = testAdd(road, ROAD_OT_LANESECTION, link);
                const int lane = testAdd(road, ROAD_OT_LANE, ls);
                queuedIds.insert(queuedIds.end(), {ls, testAdd(road, ROAD_OT_LANEPATH, lane)});
            }
            for (int i = 0; i < 5; i++) {
                queuedIds.push_back(testAdd(road, ROAD_OT_BUMP0, line));
                queuedIds.push_back(testAdd(road, ROAD_OT_MARKER_DRVSPEED, line));
            }
        }
        queuedIds.resize(10000);
        roadUpdate(road, ROAD_UPD_NONE);
        TestUpdates.reserve(40000);
    }
    ~tTestRoad()
    {
        RoadDelete(road);
        testKindsUnregister();
    }
};

void BM_UpdateAllQueued(benchmark::State &state)
{
    tTestRoad t;
    for (auto _ : state) {
        state.PauseTiming();
        TestUpdates.clear();
        state.ResumeTiming();
        roadUpdateSetAll(t.road);
        roadUpdate(t.road, ROAD_UPD_NONE);
    }
    state.counters["pairs"] = double(TestUpdates.size());
}
BENCHMARK(BM_UpdateAllQueued)->Unit(benchmark::kMillisecond);

void BM_UpdateEachQueuedByItsEdit(benchmark::State &state)
{
    tTestRoad t;
    for (auto _ : state) {
        state.PauseTiming();
        TestUpdates.clear();
        state.ResumeTiming();
        for (int id : t.queuedIds) roadUpdateSet(t.road, id);
        roadUpdate(t.road, ROAD_UPD_NONE);
    }
    state.counters["pairs"] = double(TestUpdates.size());
}
BENCHMARK(BM_UpdateEachQueuedByItsEdit)->Unit(benchmark::kMillisecond);

// The run alone, over the pairs the edits queued.
void BM_UpdateRunOnly(benchmark::State &state)
{
    tTestRoad t;
    for (auto _ : state) {
        state.PauseTiming();
        TestUpdates.clear();
        for (int id : t.queuedIds) roadUpdateSet(t.road, id);
        state.ResumeTiming();
        roadUpdate(t.road, ROAD_UPD_NONE);
    }
    state.counters["pairs"] = double(TestUpdates.size());
}
BENCHMARK(BM_UpdateRunOnly)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
