// Geographic conversions of a road's GCS, one position each call: flat earth and Gauss-Krueger
// (the sensors' and vehicle outputs' per-cycle conversions) and PROJ's UTM, both ways.
#include "road/core/RoadGCS.h"

#include <benchmark/benchmark.h>

namespace {

const double RefXYZ[3] = {0, 0, 0}, RefLLE[3] = {49, 8.4, 100};

// Positions a few hundred metres apart round the reference point, so that no call sees the
// same input as the one before.
struct tPositions {
    double LLE[64][3], XYZ[64][3];
    explicit tPositions(const tRoadGCS *g)
    {
        for (int i = 0; i < 64; i++) {
            const double lle[3] = {RefLLE[0] + 0.003 * (i % 8), RefLLE[1] + 0.004 * (i / 8),
                                   RefLLE[2] + i};
            LLE[i][0] = lle[0] * 0.017453292519943295;
            LLE[i][1] = lle[1] * 0.017453292519943295;
            LLE[i][2] = lle[2];
            GCSlle2xyz(g, lle, XYZ[i]);
        }
    }
};

void forward(benchmark::State &state, tRoadGCS *g)
{
    tPositions p(g);
    double xyz[3];
    int i = 0;
    for (auto _ : state) {
        double lle[3] = {p.LLE[i][0], p.LLE[i][1], p.LLE[i][2]};
        benchmark::DoNotOptimize(roadlle2xyz(g, lle, xyz));
        benchmark::DoNotOptimize(xyz);
        i = (i + 1) & 63;
    }
    GCSDelete(g);
}

void inverse(benchmark::State &state, tRoadGCS *g)
{
    tPositions p(g);
    double lle[3];
    int i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(roadxyz2lle(g, p.XYZ[i], lle));
        benchmark::DoNotOptimize(lle);
        i = (i + 1) & 63;
    }
    GCSDelete(g);
}

tRoadGCS *utm()
{
    tRoadGCSProjection p{};
    p.Method = ROAD_GCS_PROJ;
    p.ProjString = const_cast<char *>("+proj=utm +zone=32 +datum=WGS84");
    return GCSNewProjection(&p);
}

void BM_FlatEarthForward(benchmark::State &s)
{
    forward(s, GCSNew(RefXYZ, RefLLE, 0));
}
void BM_FlatEarthInverse(benchmark::State &s)
{
    inverse(s, GCSNew(RefXYZ, RefLLE, 0));
}
void BM_GaussKruegerForward(benchmark::State &s)
{
    forward(s, GCSNew(RefXYZ, RefLLE, 1));
}
void BM_GaussKruegerInverse(benchmark::State &s)
{
    inverse(s, GCSNew(RefXYZ, RefLLE, 1));
}
void BM_ProjUTMForward(benchmark::State &s)
{
    forward(s, utm());
}
void BM_ProjUTMInverse(benchmark::State &s)
{
    inverse(s, utm());
}

} // namespace

BENCHMARK(BM_FlatEarthForward);
BENCHMARK(BM_FlatEarthInverse);
BENCHMARK(BM_GaussKruegerForward);
BENCHMARK(BM_GaussKruegerInverse);
BENCHMARK(BM_ProjUTMForward);
BENCHMARK(BM_ProjUTMInverse);
BENCHMARK_MAIN();
