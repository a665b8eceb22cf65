// Parametric cubic curves: one point query of a lane boundary along a 1.2 km road of straights
// and arcs (the piece found by bisection over some hundred pieces), as a ground-truth sensor
// samples it every cycle.
#include "road/Road.h"
#include "road/eval/RoadBuilder.h"
#include "road/geometry/RoadSegment.h"
#include "road/network/RoadLane.h"
#include "road/network/RoadLink.h"
#include "road/objects/RoadPCC.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>

namespace {

// Builds the road once and keeps the id and length of the first lane boundary curve; curve stays
// -1 when none was created, which the benchmark tests before its loop.
struct tCurveRoad {
    tRoadInst *road = RoadNew();
    int curve = -1;
    double length = 0;
    tCurveRoad()
    {
        tRoadLink rec{{0, 0, 0}, {0, 0, 0}, 0, 0, 1.0, ROAD_SPEED_COUNTRY};
        const int link = RoadAddLink(road, &rec);
        // Each pass adds a 150 m straight and a 45 degree arc of radius 200 m, about 157 m long,
        // so four passes give some 1,228 m. Left and right turns alternate, so the heading swings
        // between 0 and 45 degrees.
        for (int i = 0; i < 4; i++) {
            tRoadSegment seg{};
            seg.kind = RST_Straight;
            seg.p[0] = 150;
            RoadAddSegment(road, link, &seg, -1);
            seg.kind = i % 2 ? RST_TurnRight : RST_TurnLeft;
            seg.p[0] = 200, seg.p[1] = 45;
            RoadAddSegment(road, link, &seg, -1);
        }
        tRoadLaneSection lsRec{0};
        const int ls = RoadAddLaneSection(road, link, &lsRec);
        for (int side = 0; side < 2; side++) {
            tRoadLane lane{3.5, 3.5, RNI_Linear, 0, {0, 0, 0}, 0, nullptr};
            RoadAddLane(road, ls, side, &lane, -1);
        }
        if (RoadBuilderFinish(road) != 0) fprintf(stderr, "road finish failed\n");
        if (RoadPCCCreate(road, ROAD_PCC_LANEBOUNDARY, 1) != 0) fprintf(stderr, "curves failed\n");
        int n = 0;
        const tRoadPCC **all = RoadPCCGetAllByType(road, ROAD_PCC_LANEBOUNDARY, &n);
        // Id and length are copied out here because the list is freed next.
        if (all && n > 0) curve = all[0]->id, length = all[0]->length;
        free(all);
    }
    ~tCurveRoad() { RoadDelete(road); }
};

void BM_CurvePointQuery(benchmark::State &state)
{
    // Static, since the library may call this function several times while it settles the
    // iteration count; the road is built only on the first call.
    static tCurveRoad r;
    double s = 0, xyz[3];
    // A trial query at mid-curve; on an error the loop below runs no iterations.
    if (r.curve < 0 || RoadPCCGetXYZ(r.road, r.curve, r.length / 2, xyz) != 0) state.SkipWithError("no curve");
    for (auto _ : state) {
        benchmark::DoNotOptimize(RoadPCCGetXYZ(r.road, r.curve, s, xyz));
        benchmark::DoNotOptimize(xyz);
        s += 7.31;
        // Subtracting the length keeps the remainder, so successive laps sample different points.
        if (s > r.length) s -= r.length;
    }
}
BENCHMARK(BM_CurvePointQuery);

} // namespace

BENCHMARK_MAIN();
