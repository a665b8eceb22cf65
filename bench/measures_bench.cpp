// Measures of maneuver conditions. The path-list search between road positions on a network of
// 1,004 links: a grid of 21 rows by 25 Standard crossings 100 m apart, joined by straight links
// with a lane each way, each crossing with a junction link for every pair of its arms. The search
// runs once per cycle at most for a measure without a route; design budget 1 ms per search.
// The measure functions as conditions evaluate them, compiled once and evaluated in the state
// Simulate: DistToObj between two traffic objects in the entity frame (point to point, design
// budget 0.3 us, and envelope to envelope) and along the closed route of the example road Ring
// in frame road (design budget 2 us), with the route named in the call.
#include "driver/maneuver/Measures_Internal.h"

#include "core/expr/UDF.h"
#include "core/rt/Log.h"
#include "core/rt/SimCore.h"
#include "driver/env/RouteUtils.h"
#include "driver/maneuver/Measures.h"
#include "vehicle/records/DriverRecords.h"
#include "road/core/Road.h"
#include "road/eval/RoadEval.h"
#include "road/file/RoadFile.h"
#include "road/network/RoadJunctionLink.h"
#include "road/network/RoadLanePath.h"
#include "road/network/RoadRoute.h"

#include "tests/common/RoadGridNetwork_TestUtil.h"
#include "tests/common/TrafficObjects_TestUtil.h"

#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <vector>

namespace {

// The grid of crossings with the turns through each of them; finished for evaluation.
struct tGridRoad {
    static constexpr int Rows = 21;
    tRoadInst *Road = nullptr;
    tRoadEvalHdl Eval = nullptr;
    int nLinks = 0;

    tGridRoad()
    {
        using namespace RoadGridNetwork;
        Road = RoadNew();
        std::vector<std::array<int, Cols>> junc(Rows);
        std::vector<std::vector<int>> arms;
        for (int r = 0; r < Rows; r++)
            for (int c = 0; c < Cols; c++) {
                tRoadJunction rec{c * Spacing,      r * Spacing,    1.0,     0,      RJT_Simple,
                                  ROAD_SPEED_URBAN, ROAD_HM_SIMPLE, nullptr, nullptr};
                junc[r][c] = RoadAddJunction(Road, &rec);
                arms.emplace_back();
            }
        auto join = [&](int r0, int c0, int r1, int c1) {
            const double x0 = c0 * Spacing, y0 = r0 * Spacing, x1 = c1 * Spacing, y1 = r1 * Spacing;
            const double dx = (x1 - x0) / Spacing, dy = (y1 - y0) / Spacing;
            const int l = straightLink(Road, x0 + Mouth * dx, y0 + Mouth * dy, x1 - Mouth * dx,
                                       y1 - Mouth * dy);
            const tRoadJunctionArm arm{0, 0, 0};
            const int a0 = RoadAddJunctionArm(Road, junc[r0][c0], &arm);
            const int a1 = RoadAddJunctionArm(Road, junc[r1][c1], &arm);
            RoadJunctionArmConnectLink(Road, a0, l, 0);
            RoadJunctionArmConnectLink(Road, a1, l, 1);
            arms[size_t(r0 * Cols + c0)].push_back(a0);
            arms[size_t(r1 * Cols + c1)].push_back(a1);
            nLinks++;
        };
        for (int r = 0; r < Rows; r++)
            for (int c = 0; c < Cols; c++) {
                if (c + 1 < Cols) join(r, c, r, c + 1);
                if (r + 1 < Rows) join(r, c, r + 1, c);
            }
        bool ok = roadUpdate(Road, 20) == 0;
        for (int k = 0; ok && k < Rows * Cols; k++) {
            const std::vector<int> &a = arms[size_t(k)];
            const int j = junc[size_t(k / Cols)][size_t(k % Cols)];
            for (size_t u = 0; ok && u < a.size(); u++)
                for (size_t v = u + 1; ok && v < a.size(); v++) {
                    const tRoadJunctionLink rec{a[u], a[v], 0, 0};
                    ok = laneSection(RoadAddJunctionLink(Road, j, &rec)) == 0;
                }
        }
        if (!ok || RoadBuilderFinish(Road) < 0) {
            fprintf(stderr, "building the grid failed\n");
            RoadDelete(Road);
            Road = nullptr;
            return;
        }
        Eval = RoadNewRoadEval(Road, 0, ROAD_EVAL_NORMAL | ROAD_EVAL_LANES, "measures_bench");
    }
    ~tGridRoad()
    {
        RoadDeleteRoadEval(Eval);
        RoadDelete(Road);
    }
    int laneSection(int owner) const
    {
        tRoadLaneSection ls{0};
        const int id = owner >= 0 ? RoadAddLaneSection(Road, owner, &ls) : -1;
        for (int side = 0; id >= 0 && side < 2; side++) {
            tRoadLane lane{3.5, 3.5, RNI_Linear, 0, {0, 0, 0}, 0, nullptr};
            if (RoadAddLane(Road, id, side, &lane, -1) < 0) return -1;
        }
        return id >= 0 ? 0 : -1;
    }
    // The lane path of the lane at a point, -1 none.
    int lanePathAt(double x, double y) const
    {
        const tRoadGeoEvalIn in{x, y, 0, 0, 0};
        tRoadGeoEvalExtRes res;
        return RoadGeoEvalExt(Eval, nullptr, &in, &res) == 0
                   ? RoadLaneGetLanePathObjId(Road, res.LaneObjId)
                   : -1;
    }
};

const tGridRoad &gridRoad()
{
    static const tGridRoad grid;
    return grid;
}

// From the eastbound lane in the middle of the grid to a point (x, y) on a lane.
void pathListSearch(benchmark::State &state, double x, double y)
{
    const tGridRoad &g = gridRoad();
    if (!g.Road) {
        state.SkipWithError("no road");
        return;
    }
    Env.Road = g.Road;
    const int start = g.lanePathAt(12 * 100 + 30, 10 * 100 - 1.75);
    const double point[3] = {x, y, 0};
    int ids[MeasSearch_nNodeMax + 1], count = 0, rc = 0;
    for (auto _ : state) {
        rc = Measures_GetPathListWithDijkstra(g.Eval, point, -1, 1, start, ids,
                                              MeasSearch_nNodeMax + 1, &count);
        benchmark::DoNotOptimize(ids);
    }
    if (rc != 0) state.SkipWithError("the search failed");
    state.counters["links"] = g.nLinks;
    state.counters["paths"] = count;
    Env.Road = nullptr;
}

// One crossing ahead on the same row: found straight over it, three paths.
void BM_PathListSearchOneCrossingAhead(benchmark::State &state)
{
    pathListSearch(state, 13 * 100 + 50, 10 * 100 - 1.75);
}
BENCHMARK(BM_PathListSearchOneCrossingAhead)->Unit(benchmark::kMicrosecond);

// Two crossings ahead: past the reach of the node sets, whose 32 nodes hold the turns of
// the first crossing and only some of those of the second; nothing is found.
void BM_PathListSearchTwoCrossingsAhead(benchmark::State &state)
{
    pathListSearch(state, 14 * 100 + 50, 10 * 100 - 1.75);
}
BENCHMARK(BM_PathListSearchTwoCrossingsAhead)->Unit(benchmark::kMicrosecond);

// Across the grid, out of the node sets' reach: both sets fill up before the search gives up.
void BM_PathListSearchOutOfReach(benchmark::State &state)
{
    pathListSearch(state, 23 * 100 + 50, 20 * 100 - 1.75);
}
BENCHMARK(BM_PathListSearchOutOfReach)->Unit(benchmark::kMicrosecond);

// Two traffic objects on the route Ring, 100 m and 160 m along it, and the expression text
// evaluated once per iteration.
void measureOnRing(benchmark::State &state, const char *text)
{
    LogInitSingleThread(LOG_BUFFER_NAME);
    tRoadInst *road = RoadNew();
    if (RoadReadInfoFile(road, VTX_SOURCE_DIR "/examples/Project/Data/Road/Ring") != 0) {
        state.SkipWithError("road Ring not read");
        return;
    }
    Env.Road = road;
    RU_PrepareRouteList();
    const int route = RoadRouteGetObjIdByName(road, "Ring");
    tRoadEvalHdl h = RoadNewRoadEval(road, 0, ROAD_EVAL_ALL, "bench");
    RoadEvalSetRouteByObjId(h, route, 1);
    TrafficObjects objs;
    const char *names[2] = {"A", "B"};
    const double s[2] = {100, 160};
    for (int i = 0; i < 2; i++) {
        tRoadRouteEvalIn in{s[i], 0, 0, 0, 0};
        tRoadRouteEvalRes res{};
        RoadRouteEval(h, nullptr, 0, &in, &res);
        objs.Add(names[i], res.xyz, std::atan2(res.suv[1], res.suv[0]), i == 0 ? 10 : 0);
        objs.Priv(i).Routing.RouteObjId = route;
    }
    Measures_AddRTExpr();
    SimCore.State = SCState_Simulate;
    tUDF *udf = nullptr;
    if (UDF_Compile(&udf, text, "bench") != 0 || udf == nullptr || UDF_Reset(udf) != 0) {
        state.SkipWithError("expression not compiled");
    } else {
        double r = 0;
        UDF_Eval(udf, &r);
        if (r < 0) state.SkipWithError("measure failed");
        for (auto _ : state) {
            UDF_Eval(udf, &r);
            benchmark::DoNotOptimize(r);
        }
    }
    if (udf != nullptr) UDF_Free(udf);
    SimCore.State = SCState_Idle;
    RoadDeleteRoadEval(h);
    RU_DeleteRouteList();
    Env.Road = nullptr;
    RoadDelete(road);
}

void BM_DistToObj_Entity(benchmark::State &state)
{
    measureOnRing(state, R"(DistToObj("A", "B"))");
}
BENCHMARK(BM_DistToObj_Entity);

void BM_DistToObj_EntityBoxes(benchmark::State &state)
{
    measureOnRing(state, R"(DistToObj("A", "B", "trigFreeSpace", "refFreeSpace"))");
}
BENCHMARK(BM_DistToObj_EntityBoxes);

void BM_DistToObj_Road(benchmark::State &state)
{
    measureOnRing(state, R"(DistToObj("A", "B", "road", "long", "Ring"))");
}
BENCHMARK(BM_DistToObj_Road);

void BM_TimeToCollision_Road(benchmark::State &state)
{
    measureOnRing(state, R"(TimeToCollisionToObj("A", "B", "road", "long", "Ring"))");
}
BENCHMARK(BM_TimeToCollision_Road);

} // namespace

BENCHMARK_MAIN();
