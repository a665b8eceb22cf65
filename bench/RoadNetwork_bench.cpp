// Road network: the lane-topology queries a user of the road runs at s, on a 2 km link of ten
// lane sections with three lanes a side, width nodes and a lateral offset: lane centre and width
// by lateral reference, a carriageway border, and the lane under (s, t).
#include "bench/BenchRoad.h"
#include "road/Road.h"
#include "road/network/RoadLane.h"
#include "road/network/RoadLaneTopology.h"
#include "road/network/RoadLateralOffset.h"
#include "road/network/RoadLink.h"
#include "road/geometry/RoadSegment.h"

#include <benchmark/benchmark.h>

#include <cstdio>

namespace {

struct tNetworkRoad {
    tRoadInst *road = RoadNew();
    int link = -1;
    double length = 0;
    tNetworkRoad()
    {
        link = benchTwoKmLink(road);
        tRoadNode1D off[2] = {{0, 0.3, 0, 0, 0, RLR_Node0, RNI_Smooth}, {0, -0.3, 0, 0, 0, RLR_Node1, RNI_Smooth}};
        tRoadLateralOffset lo{2, off};
        RoadAddLateralOffset(road, link, &lo);
        for (int k = 0; k < 10; k++) {
            tRoadLaneSection ls{k * 200.0};
            const int id = RoadAddLaneSection(road, link, &ls);
            for (int side = 0; side < 2; side++)
                for (int j = 0; j < 3; j++) {
                    tRoadNode1D w{100, 3.75, 0, 0, 0, RLR_Node0, RNI_Smooth};
                    tRoadLane lane{3.5, 3.5, RNI_Smooth, 0, {0, 0, 0}, j == 1, &w};
                    RoadAddLane(road, id, side, &lane, -1);
                }
        }
        if (roadUpdate(road, 20) != 0) fprintf(stderr, "road update failed\n");
        length = RoadGetLinkLength(road, link);
    }
    ~tNetworkRoad() { RoadDelete(road); }
};

// The centre and width of the second left lane, walking along s.
void BM_LaneTopologyLatRefAtS(benchmark::State &state)
{
    tNetworkRoad r;
    double s = 0, w, t;
    for (auto _ : state) {
        benchmark::DoNotOptimize(roadLaneTopologyGetLatRefWT(r.road, r.link, s, 3, &w, nullptr, &t, nullptr));
        benchmark::DoNotOptimize(t);
        s += 0.37;
        if (s > r.length) s = 0;
    }
}
BENCHMARK(BM_LaneTopologyLatRefAtS);

void BM_LaneTopologyBorderAtS(benchmark::State &state)
{
    tNetworkRoad r;
    double s = 0, t, dt;
    for (auto _ : state) {
        benchmark::DoNotOptimize(roadLaneTopologyGetBorderT(r.road, r.link, s, ROAD_BORDER_LEFT, &t, &dt));
        benchmark::DoNotOptimize(t);
        s += 0.37;
        if (s > r.length) s = 0;
    }
}
BENCHMARK(BM_LaneTopologyBorderAtS);

void BM_LaneTopologyLaneAtST(benchmark::State &state)
{
    tNetworkRoad r;
    double s = 0, off;
    for (auto _ : state) {
        benchmark::DoNotOptimize(roadLaneTopologyGetLane(r.road, r.link, s, -6.0, &off));
        s += 0.37;
        if (s > r.length) s = 0;
    }
}
BENCHMARK(BM_LaneTopologyLaneAtST);

} // namespace

BENCHMARK_MAIN();
