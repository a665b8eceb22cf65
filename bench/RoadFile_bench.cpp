// Road files: a network of 5,000 links with a lane each way and 1,000 four-arm Standard
// crossings (a grid of 25 by 40 crossings joined by 1,935 links, and 3,065 further links in a
// row beside it), written into a parameter-file handle, and read back from its text and
// finished. Targets: read and finish under 2 s, write under 0.5 s.
#include "infofile/Info.h"
#include "road/Road.h"
#include "road/RoadConnect.h"
#include "road/RoadFile.h"
#include "road/RoadJunction.h"
#include "road/RoadLane.h"
#include "road/RoadLink.h"
#include "road/RoadSegment.h"
#include "road/RoadUpdate.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

constexpr int nCols = 25, nRows = 40, nLinks = 5000;
constexpr double Spacing = 100, Mouth = 10;

int straightLink(tRoadInst *road, double x0, double y0, double x1, double y1)
{
    const double h = std::atan2(y1 - y0, x1 - x0) * 180 / M_PI;
    tRoadLink rec{{x0, y0, 0}, {x1, y1, 0}, h, h, 1.0, ROAD_SPEED_COUNTRY};
    const int id = RoadAddLink(road, &rec);
    tRoadSegment seg{};
    seg.kind = RST_Straight;
    seg.p[0] = std::hypot(x1 - x0, y1 - y0);
    RoadAddSegment(road, id, &seg, -1);
    tRoadLaneSection ls{0};
    const int lsId = RoadAddLaneSection(road, id, &ls);
    for (int side = 0; side < 2; side++) {
        tRoadLane lane{3.5, 3.5, RNI_Linear, 0, {0, 0, 0}, 0, nullptr};
        RoadAddLane(road, lsId, side, &lane, -1);
        roadLaneSectionEnsureOuterLaneIsRoadSide(road, lsId, side);
    }
    return id;
}

// The network's road file as text.
struct tNetworkFile {
    std::string Text;
    tNetworkFile()
    {
        tRoadInst *road = RoadNew();
        int junc[nRows][nCols];
        for (int r = 0; r < nRows; r++)
            for (int c = 0; c < nCols; c++) {
                tRoadJunction rec{c * Spacing,      r * Spacing,    1.0,     0,      RJT_Simple,
                                  ROAD_SPEED_URBAN, ROAD_HM_SIMPLE, nullptr, nullptr};
                junc[r][c] = RoadAddJunction(road, &rec);
            }
        int n = 0;
        auto join = [&](int j0, int j1, double x0, double y0, double x1, double y1) {
            const double dx = (x1 - x0) / Spacing, dy = (y1 - y0) / Spacing;
            const int l = straightLink(road, x0 + Mouth * dx, y0 + Mouth * dy, x1 - Mouth * dx,
                                       y1 - Mouth * dy);
            const tRoadJunctionArm arm{0, 0, 0};
            RoadJunctionArmConnectLink(road, RoadAddJunctionArm(road, j0, &arm), l, 0);
            RoadJunctionArmConnectLink(road, RoadAddJunctionArm(road, j1, &arm), l, 1);
            n++;
        };
        for (int r = 0; r < nRows; r++)
            for (int c = 0; c < nCols; c++) {
                const double x = c * Spacing, y = r * Spacing;
                if (c + 1 < nCols) join(junc[r][c], junc[r][c + 1], x, y, x + Spacing, y);
                if (r + 1 < nRows) join(junc[r][c], junc[r + 1][c], x, y, x, y + Spacing);
            }
        for (int k = 0; n < nLinks; k++, n++)
            straightLink(road, k * Spacing, -500, k * Spacing + 80, -500);
        if (roadUpdate(road, 20) != 0) fprintf(stderr, "road update failed\n");
        tInfo *inf = InfoNew();
        if (RoadWriteInf(road, inf, nullptr) != 0) fprintf(stderr, "writing the road failed\n");
        int len = 0;
        char *t = InfoWriteMem(inf, &len);
        Text.assign(t ? t : "", size_t(len));
        free(t);
        InfoDelete(inf);
        RoadDelete(road);
    }
};

const tNetworkFile &networkFile()
{
    static const tNetworkFile f;
    return f;
}

tRoadInst *readRoad(const std::string &text)
{
    tInfo *inf = InfoNew();
    tInfoError *errors = nullptr;
    InfoReadMem(&errors, inf, text.c_str(), int(text.size()));
    tRoadInst *road = RoadNew();
    if (RoadReadInf(road, inf) != 0) fprintf(stderr, "reading the road failed\n");
    InfoDelete(inf);
    return road;
}

// Parse of the text, read of every section and the finishing passes.
void BM_RoadFileReadAndFinish(benchmark::State &state)
{
    const std::string &text = networkFile().Text;
    for (auto _ : state) {
        tRoadInst *road = readRoad(text);
        state.PauseTiming();
        if (RoadGetLinkCount(road) != nLinks || RoadGetJunctionCount(road) != nRows * nCols)
            state.SkipWithError("the road read back is not the network");
        RoadDelete(road);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_RoadFileReadAndFinish)->Unit(benchmark::kMillisecond)->Iterations(3);

// The road written into a new handle (its text not made).
void BM_RoadFileWrite(benchmark::State &state)
{
    tRoadInst *road = readRoad(networkFile().Text);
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
