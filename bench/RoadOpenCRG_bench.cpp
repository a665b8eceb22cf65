// OpenCRG surfaces: the height under a warm handle that moves 1 mm per query over the measured
// cobblestone sample (binary, 1001 x 341 nodes) laid on a straight link, beside the same query on
// the link without a surface; and the read of that sample, the largest public one (repaired: as
// published it lost six bytes, tests/road/RoadOpenCRGSample.h).
#include "road/Road.h"
#include "road/eval/RoadBuilder.h"
#include "road/eval/RoadEval.h"
#include "road/geometry/RoadSegment.h"
#include "road/network/RoadLane.h"
#include "road/network/RoadLink.h"
#include "road/objects/RoadOpenCRG.h"
#include "road/objects/RoadOpenCRGFile.h"
#include "tests/road/RoadOpenCRGSample.h"

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

namespace {

// The binary sample repaired (it lost six CR bytes when published), written to /tmp once.
const std::string &sample()
{
    static const std::string path = [] {
        std::ifstream in(std::string(VTX_OPENCRG_SAMPLES) + "/belgian_block.crg", std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        crgSampleRepairLostCR(bytes);
        const std::string p = "/tmp/vtx_bench_belgian_block_" + std::to_string(getpid()) + ".crg";
        std::ofstream(p, std::ios::binary) << bytes;
        return p;
    }();
    return path;
}

// A 200 m straight link, one 3.5 m lane a side; with the sample following it from s = 50.
struct tCRGRoad {
    tRoadInst *road = RoadNew();
    explicit tCRGRoad(bool withSurface)
    {
        tRoadLink rec{{0, 0, 0}, {200, 0, 0}, 0, 0, 1.0, ROAD_SPEED_COUNTRY};
        const int lk = RoadAddLink(road, &rec);
        tRoadSegment seg{};
        seg.kind = RST_Straight;
        seg.p[0] = 200;
        RoadAddSegment(road, lk, &seg, -1);
        tRoadLaneSection ls{0};
        const int id = RoadAddLaneSection(road, lk, &ls);
        for (int side = 0; side < 2; side++) {
            tRoadLane l{3.5, 3.5, RNI_Linear, 0, {0, 0, 0}, 0, nullptr};
            RoadAddLane(road, id, side, &l, -1);
        }
        if (withSurface) {
            std::string name = sample();
            tRoadOpenCRG c{};
            c.FName = name.data();
            c.s = 50, c.tRef = 100;
            c.dataMode = ROCRGDM_AddToRoad, c.clMode = ROCRGCL_Follow;
            c.extStart = c.extEnd = 1, c.marginLeft = c.marginRight = 0.5;
            RoadAddOpenCRG(road, lk, &c);
        }
        RoadBuilderFinish(road);
    }
    ~tCRGRoad() { RoadDelete(road); }
};

void heightOnLink(benchmark::State &state, bool withSurface)
{
    tCRGRoad r(withSurface);
    tRoadEvalHdl h = RoadNewRoadEval(r.road, 1, 0x401, nullptr);
    tRoadGeoEvalIn in{51, 0.3, 0, 0, 0};
    tRoadGeoEvalRes res{};
    if (RoadGeoEval(h, "bench", &in, &res) != 0) {
        char **texts = nullptr;
        const int n = RoadGetMsgList(r.road, 2, &texts);
        state.SkipWithError(n > 0 ? texts[n - 1] : "the point query fails");
        RoadDeleteRoadEval(h);
        return;
    }
    double x = 0;
    for (auto _ : state) {
        in.x = 51 + x;
        x = x < 8 ? x + 0.001 : 0;
        benchmark::DoNotOptimize(RoadGeoEval(h, "bench", &in, &res));
        benchmark::DoNotOptimize(res.xyz[2]);
    }
    RoadDeleteRoadEval(h);
}

void BM_OpenCRGHeightWarm(benchmark::State &state)
{
    heightOnLink(state, true);
}
BENCHMARK(BM_OpenCRGHeightWarm);

void BM_LinkHeightWarmWithoutSurface(benchmark::State &state)
{
    heightOnLink(state, false);
}
BENCHMARK(BM_LinkHeightWarmWithoutSurface);

void BM_OpenCRGReadLargestSample(benchmark::State &state)
{
    tRoadInst *road = RoadNew();
    for (auto _ : state) {
        tRoadOpenCRGFile *f = roadOpenCRGFileRead(road, sample().c_str());
        benchmark::DoNotOptimize(f);
        roadOpenCRGFileDelete(road, f);
        RoadClearMessageBuffer(road, 7);
    }
    RoadDelete(road);
}
BENCHMARK(BM_OpenCRGReadLargestSample)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::remove(sample().c_str());
    return 0;
}
