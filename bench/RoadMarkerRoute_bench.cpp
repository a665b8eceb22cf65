// Markers along routes: the speed in force and the limits ahead for a route position (a speed
// evaluator driven along the example road's closed ring route at 0.1 m a step, and sent to
// positions in a scrambled order), the stops ahead on the route, and one run of the path-marker
// task, with a speed marker every 50 m and a stop every 100 m of the ring.
#include "road/Road.h"
#include "road/eval/RoadBuilder.h"
#include "road/eval/RoadMarkerEval.h"
#include "road/file/RoadFile.h"
#include "road/network/RoadDrvPath.h"
#include "road/network/RoadPath.h"
#include "road/network/RoadRoute.h"
#include "road/objects/RoadMarker.h"
#include "road/objects/RoadPathMarker.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>

#ifndef VTX_SOURCE_DIR
#define VTX_SOURCE_DIR "."
#endif

namespace {

struct tRing {
    tRoadInst *road = nullptr;
    int route = -1;
    double length = 0;
};

// The ring with markers on every link piece of its route that runs along its link.
tRing makeRing()
{
    tRing r;
    r.road = RoadNew();
    if (RoadReadInfoFile(r.road, VTX_SOURCE_DIR "/examples/Project/Data/Road/Ring") != 0) return r;
    r.route = RoadRouteGetObjIdByName(r.road, "Ring");
    const tRoadRoute *rt = roadRouteOf(r.road, r.route);
    if (!rt) return r;
    r.length = rt->length;
    int k = 0;
    for (int i = 0; i < rt->drvPath->count; i++) {
        const tRoadDrvPathElem &p = rt->drvPath->pieces[i];
        if (RoadGetObjectType(r.road, p.path->rootObjId) != ROAD_OT_LINK || p.path->dirOnRef != 1) continue;
        for (double ds = 10; ds < p.lenRef - 10; ds += 50, k++) {
            tRoadMarker m{};
            const double s = p.sRefIn + ds;
            m.DrvSpeed = tRoadMarkerDrvSpeed{s, s, 0, RLR_Node0, RLR_Node0, 0, 1, k % 2 ? 50.0 : 70.0,
                                             const_cast<char *>("kmh"), nullptr};
            RoadAddMarker(r.road, p.path->rootObjId, 400, &m);
            if (k % 2) {
                m.DrvStop = tRoadMarkerDrvStop{s + 5, 0, RLR_Node0, 0, 1, 2, -1, 0, nullptr};
                RoadAddMarker(r.road, p.path->rootObjId, ROAD_OT_MARKER_DRVSTOP, &m);
            }
        }
    }
    RoadBuilderFinish(r.road);
    return r;
}

void BM_RouteSpeedDriving(benchmark::State &state)
{
    tRing r = makeRing();
    tRoadSpeedEval *ev = RoadRouteObjGetSpeedEval(r.road, r.route, 200, "bench");
    if (!ev) {
        state.SkipWithError("no ring route");
        RoadDelete(r.road);
        return;
    }
    double s = 0, points = 0;
    tRoadRouteSpeed out[3];
    for (auto _ : state) {
        points += RoadRouteGetSpeed(ev, s, out);
        benchmark::DoNotOptimize(out);
        s += 0.1;
        if (s > r.length) s -= r.length;
    }
    state.counters["points"] = benchmark::Counter(points, benchmark::Counter::kAvgIterations);
    RoadRouteDeleteSpeedEval(ev);
    RoadDelete(r.road);
}
BENCHMARK(BM_RouteSpeedDriving);

// Positions that jump about the ring: the cursor walks to each.
void BM_RouteSpeedScrambled(benchmark::State &state)
{
    tRing r = makeRing();
    tRoadSpeedEval *ev = RoadRouteObjGetSpeedEval(r.road, r.route, 200, "bench");
    if (!ev) {
        state.SkipWithError("no ring route");
        RoadDelete(r.road);
        return;
    }
    unsigned k = 0;
    tRoadRouteSpeed out[3];
    for (auto _ : state) {
        k = k * 1103515245u + 12345u;
        const double s = (k >> 8) % 100000 * 1e-5 * r.length;
        benchmark::DoNotOptimize(RoadRouteGetSpeed(ev, s, out));
        benchmark::DoNotOptimize(out);
    }
    RoadRouteDeleteSpeedEval(ev);
    RoadDelete(r.road);
}
BENCHMARK(BM_RouteSpeedScrambled);

void BM_RouteStopsAhead(benchmark::State &state)
{
    tRing r = makeRing();
    const int ids[] = {r.route};
    tRoadPathStopQuery q{ids, 4, 0, 200};
    tRoadDrvStopInfo out[3];
    for (auto _ : state) {
        benchmark::DoNotOptimize(RoadRouteGetDrvStops(r.road, &q, out));
        q.s += 0.1;
        if (q.s > r.length) q.s -= r.length;
    }
    RoadDelete(r.road);
}
BENCHMARK(BM_RouteStopsAhead);

// One run of the road-wide task that projects the markers onto the paths (as every update does).
void BM_PathMarkerTask(benchmark::State &state)
{
    tRing r = makeRing();
    for (auto _ : state) benchmark::DoNotOptimize(roadUpdatePathMarker(r.road));
    RoadDelete(r.road);
}
BENCHMARK(BM_PathMarkerTask)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
