// Road files: a network of 5,000 links with a lane each way and 1,000 four-arm Standard
// crossings (a grid of 25 by 40 crossings joined by 1,935 links, and 3,065 further links in a
// row beside it), written into a parameter-file handle, and read back from its text and
// finished, alone and with the builder's finish that makes it evaluable. Targets: read and finish
// under 2 s, write under 0.5 s. The reads are also measured on a quarter and a half of the
// network (10 and 20 rows of crossings, 1,250 and 2,500 links), so that a cost that grows faster
// than the road shows in the time per link.
#include "road/Road.h"
#include "road/network/RoadJunction.h"
#include "road/network/RoadLink.h"

#include "tests/common/RoadGridNetwork_TestUtil.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

namespace {

// The road file of a network of nRows rows of crossings and nLinks links as text.
struct tNetworkFile {
    std::string Text;
    int nRows, nLinks;
    tNetworkFile(int rows, int links) : nRows(rows), nLinks(links)
    {
        tRoadInst *road = RoadGridNetwork::build(nRows, nLinks);
        if (!road) fprintf(stderr, "road update failed\n");
        Text = road ? RoadGridNetwork::fileText(road) : "";
        if (Text.empty()) fprintf(stderr, "writing the road failed\n");
        RoadDelete(road);
    }
};

// The network of 5,000 links (rows = 40), or its half (20) or quarter (10); made once each.
const tNetworkFile &networkFile(int rows = 40)
{
    if (rows == 10) {
        static const tNetworkFile quarter(10, 1250);
        return quarter;
    }
    if (rows == 20) {
        static const tNetworkFile half(20, 2500);
        return half;
    }
    static const tNetworkFile whole(40, 5000);
    return whole;
}

// Parse of the text, read of every section and the finishing passes; out of line, so that
// callgrind can count the read alone by its name (--toggle-collect).
__attribute__((noinline)) tRoadInst *readRoad(const std::string &text)
{
    tRoadInst *road = RoadGridNetwork::read(text);
    if (!road) fprintf(stderr, "reading the road failed\n");
    return road;
}

// Argument: the rows of crossings (10, 20, 40 for 1,250, 2,500, 5,000 links).
void BM_RoadFileReadAndFinish(benchmark::State &state)
{
    const tNetworkFile &f = networkFile(int(state.range(0)));
    for (auto _ : state) {
        tRoadInst *road = readRoad(f.Text);
        state.PauseTiming();
        if (RoadGetLinkCount(road) != f.nLinks ||
            RoadGetJunctionCount(road) != f.nRows * RoadGridNetwork::Cols)
            state.SkipWithError("the road read back is not the network");
        RoadDelete(road);
        state.ResumeTiming();
    }
    state.counters["links"] = f.nLinks;
}
BENCHMARK(BM_RoadFileReadAndFinish)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->Arg(10)
    ->Arg(20)
    ->Arg(40);

// The same, as the environment takes the road of a test run (the reader's finish builds the
// boxes and the look-up grid): what a test run's start spends on its road.
__attribute__((noinline)) tRoadInst *readRoadForEvaluation(const std::string &text)
{
    return RoadGridNetwork::readAndFinish(text);
}

void BM_RoadFileReadForEvaluation(benchmark::State &state)
{
    const tNetworkFile &f = networkFile(int(state.range(0)));
    for (auto _ : state) {
        tRoadInst *road = readRoadForEvaluation(f.Text);
        state.PauseTiming();
        if (!road || RoadIsValid(road) != 1)
            state.SkipWithError("the road read back is not evaluable");
        RoadDelete(road);
        state.ResumeTiming();
    }
    state.counters["links"] = f.nLinks;
}
BENCHMARK(BM_RoadFileReadForEvaluation)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->Arg(10)
    ->Arg(20)
    ->Arg(40);

// The road written into a new handle (its text not made).
void BM_RoadFileWrite(benchmark::State &state)
{
    tRoadInst *road = readRoad(networkFile().Text);
    if (!road) {
        state.SkipWithError("the road was not read");
        return;
    }
    for (auto _ : state) {
        tInfo *inf = InfoNew();
        benchmark::DoNotOptimize(RoadWriteInf(road, inf, nullptr));
        state.PauseTiming();
        InfoDelete(inf);
        state.ResumeTiming();
    }
    RoadDelete(road);
}
BENCHMARK(BM_RoadFileWrite)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

BENCHMARK_MAIN();
