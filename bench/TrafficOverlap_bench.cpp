// The path-overlap lists at the test-run start: both directions of every link of the example
// roads Ring and RingObjects, as the traffic module builds them once per run (sampling every path
// per metre, finding lane changes and merges, making the elements), freed after each round.
#include "traffic/Traffic_Overlap.h"

#include "driver/env/TrafficObj.h"
#include "road/Road.h"
#include "road/file/RoadFile.h"
#include "road/network/RoadLink.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#ifndef VTX_SOURCE_DIR
#define VTX_SOURCE_DIR "."
#endif

namespace {

tRoadInst *readRoad(const char *name)
{
    tRoadInst *road = RoadNew();
    const std::string file = std::string(VTX_SOURCE_DIR "/examples/Project/Data/Road/") + name;
    if (RoadReadInfoFile(road, file.c_str()) != 0) {
        std::fprintf(stderr, "road %s not read\n", name);
        std::abort();
    }
    return road;
}

void freeLinks()
{
    for (int k = 0; k < traffic.nLinks; k++) std::free(traffic.Links[k].PathOL[0]), std::free(traffic.Links[k].PathOL[1]);
    std::free(traffic.Links);
    traffic.Links = nullptr;
    traffic.nLinks = 0;
}

void overlapListsAtStart(benchmark::State &state, const char *name)
{
    tRoadInst *road = readRoad(name);
    const int n = RoadGetLinkCount(road);
    int elements = 0;
    for (auto _ : state) {
        traffic.nLinks = n;
        traffic.Links = static_cast<tTrafficLinkInfo *>(std::calloc(n, sizeof(tTrafficLinkInfo)));
        for (int k = 0; k < n; k++) traffic.Links[k].ObjId = RoadLinkIdGetLinkObjId(road, k);
        for (int k = 0; k < n; k++)
            for (int dir : {1, -1}) benchmark::DoNotOptimize(traffic_GetPathOL_Link(road, k, dir));
        elements = 0;
        for (int k = 0; k < n; k++) elements += traffic.Links[k].nPathOL[0] + traffic.Links[k].nPathOL[1];
        freeLinks();
    }
    state.counters["links"] = n;
    state.counters["elements"] = elements;
    RoadDelete(road);
}

} // namespace

BENCHMARK_CAPTURE(overlapListsAtStart, Ring, "Ring")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(overlapListsAtStart, RingObjects, "RingObjects")->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
