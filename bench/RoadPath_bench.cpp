// Road paths and routes: path s to x/y along a lane path with the reference-line hint of the last
// query and without it (on a 2 km link of arcs and straights); and on a network of 1,000 links
// joined by Direct junctions into one ring (two lanes a side), matching a route through 10
// waypoint links and rebuilding every path connection of the network.
#include "bench/BenchRoad.h"
#include "road/Road.h"
#include "road/network/RoadDrvPath.h"
#include "road/network/RoadJunction.h"
#include "road/network/RoadConnect.h"
#include "road/network/RoadLane.h"
#include "road/network/RoadLanePath.h"
#include "road/network/RoadLink.h"
#include "road/network/RoadPath.h"
#include "road/geometry/RoadRefLine.h"
#include "road/network/RoadRoute.h"
#include "road/network/RoadRouteMatching.h"
#include "road/geometry/RoadSegment.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

int section(tRoadInst *road, int link, double s, int perSide)
{
    tRoadLaneSection rec{s};
    const int ls = RoadAddLaneSection(road, link, &rec);
    for (int side = 0; side < 2; side++)
        for (int j = 0; j < perSide; j++) {
            tRoadLane lane{3.5, 3.5, RNI_Linear, 0, {0, 0, 0}, 0, nullptr};
            RoadAddLane(road, ls, side, &lane, -1);
        }
    return ls;
}

int firstLanePath(tRoadInst *road, int link, int side)
{
    int *lanes = nullptr;
    RoadGetLaneObjIds(road, RoadGetLinkLSObjId(road, link, 0), side, &lanes);
    const int id = lanes ? RoadLaneGetLanePathObjId(road, lanes[0]) : -1;
    free(lanes);
    return id;
}

struct tPathRoad {
    tRoadInst *road = RoadNew();
    int path = -1;
    tPathRoad()
    {
        const int link = benchTwoKmLink(road);
        section(road, link, 0, 2);
        if (roadUpdate(road, 20) != 0) fprintf(stderr, "road update failed\n");
        path = firstLanePath(road, link, 1);
    }
    ~tPathRoad() { RoadDelete(road); }
};

// Path s to x/y walking the path in 1.3 m steps, as a vehicle's cycle asks: with the hint.
void BM_PathS2XYWithHint(benchmark::State &state)
{
    tPathRoad r;
    tRoadPathPriv *p = roadPathPrivOf(r.road, r.path);
    tRoadRefLineHint hint{-1, -1};
    double s = 0, xy[2], dir[2];
    for (auto _ : state) {
        benchmark::DoNotOptimize(roadPathS2XYHint(r.road, p, s, 0, xy, dir, nullptr, nullptr, &hint));
        benchmark::DoNotOptimize(xy);
        s += 1.3;
        if (s > p->pub.length) s = 0;
    }
}
BENCHMARK(BM_PathS2XYWithHint);

void BM_PathS2XYWithoutHint(benchmark::State &state)
{
    tPathRoad r;
    tRoadPathPriv *p = roadPathPrivOf(r.road, r.path);
    double s = 0, xy[2], dir[2];
    for (auto _ : state) {
        benchmark::DoNotOptimize(roadPathS2XYHint(r.road, p, s, 0, xy, dir, nullptr, nullptr, nullptr));
        benchmark::DoNotOptimize(xy);
        s += 1.3;
        if (s > p->pub.length) s = 0;
    }
}
BENCHMARK(BM_PathS2XYWithoutHint);

// 1,000 arcs of 100 m round a circle, each joined to the next by a Direct junction.
struct tRingRoad {
    tRoadInst *road = RoadNew();
    std::vector<int> links;
    tRingRoad()
    {
        const int n = 1000;
        const double angle = 360.0 / n, R = 100 / (angle * M_PI / 180);
        std::vector<double> x(n + 1), y(n + 1), h(n + 1);
        for (int i = 0; i <= n; i++) {
            const double a = i * angle * M_PI / 180;
            x[size_t(i)] = R * std::sin(a), y[size_t(i)] = R - R * std::cos(a), h[size_t(i)] = i * angle;
        }
        for (int i = 0; i < n; i++) {
            tRoadLink rec{{x[size_t(i)], y[size_t(i)], 0}, {x[size_t(i)], y[size_t(i)], 0}, h[size_t(i)], h[size_t(i)], 1.0,
                          ROAD_SPEED_COUNTRY};
            const int link = RoadAddLink(road, &rec);
            tRoadSegment seg{};
            seg.kind = RST_TurnLeft;
            seg.p[0] = R, seg.p[1] = angle;
            RoadAddSegment(road, link, &seg, -1);
            section(road, link, 0, 2);
            links.push_back(link);
        }
        roadUpdate(road, 20);
        for (int i = 0; i < n; i++) {
            double hm[7] = {h[size_t(i + 1)], 0, -999, 0, -999, 0, -999};
            tRoadJunction j{x[size_t(i + 1)], y[size_t(i + 1)], 1.0, 0, RJT_Direct, ROAD_SPEED_COUNTRY, ROAD_HM_SIMPLE, hm, nullptr};
            const int jid = RoadAddJunction(road, &j);
            const tRoadJunctionArm arm{0, 0, 0};
            RoadJunctionArmConnectLink(road, RoadAddJunctionArm(road, jid, &arm), links[size_t(i)], 1);
            RoadJunctionArmConnectLink(road, RoadAddJunctionArm(road, jid, &arm), links[size_t((i + 1) % n)], 0);
        }
        if (roadUpdate(road, 20) != 0) fprintf(stderr, "ring update failed: %s\n", road->nMsg ? road->Msg[road->nMsg - 1].Text : "");
        int *ids = nullptr;
        double *sv = nullptr;
        if (RoadPathGetPossibleOutPaths(road, firstLanePath(road, links[0], 1), &ids, &sv) != 1)
            fprintf(stderr, "ring lanes do not continue\n");
        free(ids), free(sv);
    }
    ~tRingRoad() { RoadDelete(road); }
};

// A route through 10 waypoints spread over the ring (all of it but one link).
void BM_RouteMatching10Waypoints(benchmark::State &state)
{
    tRingRoad r;
    std::vector<tRoadWaypoint> wps;
    for (int k = 0; k < 10; k++) wps.push_back({r.links[size_t(k * 111)], 0});
    const tRoadWaypointList l{int(wps.size()), wps.data()};
    int n = 0;
    for (auto _ : state) {
        const int route = RoadAddRouteByLinks(r.road, &l, 1, 1, -1, -1);
        if (route < 0 || RoadRouteObjGetLinkCount(r.road, route) < 999) state.SkipWithError("route not matched");
        state.PauseTiming();
        RoadDeleteRoute(r.road, route);
        state.ResumeTiming();
        n++;
    }
    state.counters["links"] = double(r.links.size());
}
BENCHMARK(BM_RouteMatching10Waypoints)->Unit(benchmark::kMillisecond);

// Every lane path's, user path's and connector path's in/out lists, rebuilt from scratch.
void BM_RebuildPathConnections(benchmark::State &state)
{
    tRingRoad r;
    for (auto _ : state) benchmark::DoNotOptimize(roadUpdatePathIOLists(r.road));
}
BENCHMARK(BM_RebuildPathConnections)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
