// Road evaluation: the point queries the tires and the body run every cycle on a finished road.
// A warm handle moving 1 cm per query along a link of straights, arcs and clothoids with lanes
// and height profiles; the four tire handles of one cycle (as the tires ask, and extended); a cold query through the look-up
// grid of a network of 2,500 links and 1,000 Standard junctions; and the builder's finish of
// that network.
#include "road/Road.h"
#include "road/eval/RoadBuilder.h"
#include "road/network/RoadConnect.h"
#include "road/network/RoadDrvPath.h"
#include "road/eval/RoadEval.h"
#include "road/network/RoadJunction.h"
#include "road/network/RoadLane.h"
#include "road/network/RoadLanePath.h"
#include "road/network/RoadLink.h"
#include "road/eval/RoadLookUp.h"
#include "road/network/RoadNode1D.h"
#include "road/network/RoadRoute.h"
#include "road/geometry/RoadSegment.h"
#include "road/network/RoadZProfile.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

void addSegment(tRoadInst *road, int link, int kind, double p0, double p1 = 0, double p2 = 0)
{
    tRoadSegment seg{};
    seg.kind = kind;
    seg.p[0] = p0, seg.p[1] = p1, seg.p[2] = p2;
    RoadAddSegment(road, link, &seg, -1);
}

void addSection(tRoadInst *road, int link, double s, int lanes)
{
    tRoadLaneSection ls{s};
    const int id = RoadAddLaneSection(road, link, &ls);
    for (int side = 0; side < 2; side++)
        for (int i = 0; i < lanes; i++) {
            tRoadLane l{3.5, 3.5, RNI_Linear, 0, {0, 0, 0}, 0, nullptr};
            RoadAddLane(road, id, side, &l, -1);
        }
}

void addNode(tRoadInst *road, int link, int type, double s, double v)
{
    tRoadNode1D n{s, v, ROAD_UNSET_VALUE, 0, 0, RLR_Node0, RNI_Smooth};
    RoadAddNode1D(road, RoadGetZProfileObjId(road, link, type), &n);
}

// One 2 km link of straights, arcs and clothoids, two lanes a side, with elevation, cross slope
// and crown nodes every 100 m, a route along its outer right lane; finished.
struct tCurvedRoad {
    tRoadInst *road = RoadNew();
    int link = -1, route = -1;
    double length = 0;
    tCurvedRoad()
    {
        tRoadLink rec{{0, 0, 0}, {0, 0, 0}, 0, 0, 1.0, ROAD_SPEED_COUNTRY};
        link = RoadAddLink(road, &rec);
        for (int i = 0; i < 4; i++) {
            addSegment(road, link, RST_Straight, 150);
            addSegment(road, link, i % 2 ? RST_ClothLeft : RST_ClothRight, 2000, 200, 100);
            addSegment(road, link, i % 2 ? RST_TurnLeft : RST_TurnRight, 200, 200);
        }
        addSection(road, link, 0, 2);
        if (roadUpdate(road, 20) != 0) fprintf(stderr, "road update failed\n");
        length = RoadGetLinkLength(road, link);
        for (double s = 0; s <= length; s += 100) {
            addNode(road, link, ROAD_OT_ELEVATION, s, 3 * std::sin(s / 300));
            addNode(road, link, ROAD_OT_SLOPE, s, 0.02 * std::cos(s / 200));
            addNode(road, link, ROAD_OT_CAMBER, s, -0.002);
        }
        if (roadUpdate(road, 20) != 0) fprintf(stderr, "road update failed\n");
        int *lanes = nullptr;
        RoadGetLaneObjIds(road, RoadGetLinkLSObjId(road, link, 0), 1, &lanes);
        route = RoadAddRoute(road);
        RoadAddPath2DrvPath(road, RoadRouteAddDrvPath(road, route), RoadLaneGetLanePathObjId(road, lanes[1]));
        free(lanes);
        if (RoadRouteFinish(road, route) != 0) fprintf(stderr, "route finish failed\n");
        if (RoadBuilderFinish(road) != 0) fprintf(stderr, "road finish failed\n");
    }
    ~tCurvedRoad() { RoadDelete(road); }
    // The point of the link at (s, t).
    void at(double s, double t, tRoadGeoEvalIn *in) const
    {
        double xy[2];
        roadLinkCalcXY(roadLinkOf(road, link), s, t, xy, nullptr);
        *in = tRoadGeoEvalIn{xy[0], xy[1], 10, 0, 0};
    }
};

// Queries along the link 1 cm apart, prepared before timing.
std::vector<tRoadGeoEvalIn> track(const tCurvedRoad &r, double t, int n)
{
    std::vector<tRoadGeoEvalIn> pts(n);
    for (int i = 0; i < n; i++) r.at(100 + 0.01 * i, t, &pts[i]);
    return pts;
}

void BM_WarmPointQuery(benchmark::State &state)
{
    tCurvedRoad r;
    const std::vector<tRoadGeoEvalIn> pts = track(r, 1.7, 100000);
    tRoadEvalHdl h = RoadNewRoadEval(r.road, 1, 0x401, nullptr);
    tRoadGeoEvalRes res;
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(RoadGeoEval(h, nullptr, &pts[i], &res));
        benchmark::DoNotOptimize(res);
        if (++i == pts.size()) i = 0;
    }
    RoadDeleteRoadEval(h);
}
BENCHMARK(BM_WarmPointQuery);

// The four wheels of a car 2.7 m long and 1.6 m wide on the right lane, each on its own handle
// with the given bump mask and flags, moving 1 cm per cycle.
struct tFourWheels {
    tCurvedRoad r;
    std::vector<tRoadGeoEvalIn> pts[4];
    tRoadEvalHdl h[4];
    size_t i = 0;
    tFourWheels(int bumpMask, int flags)
    {
        const double track2[4] = {0.8, -0.8, 0.8, -0.8}, ahead[4] = {2.7, 2.7, 0, 0};
        for (int w = 0; w < 4; w++) {
            pts[w].resize(50000);
            for (int k = 0; k < 50000; k++) r.at(100 + ahead[w] + 0.01 * k, 1.75 + track2[w], &pts[w][k]);
            h[w] = RoadNewRoadEval(r.road, bumpMask, flags, nullptr);
        }
    }
    ~tFourWheels()
    {
        for (tRoadEvalHdl x : h) RoadDeleteRoadEval(x);
    }
    // The benchmark's cycles: the four queries, then 1 cm on.
    template <class Res>
    void drive(benchmark::State &state, int (*query)(tRoadEvalHdl, const char *, const tRoadGeoEvalIn *, Res *))
    {
        Res res;
        for (auto _ : state) {
            for (int w = 0; w < 4; w++) {
                benchmark::DoNotOptimize(query(h[w], nullptr, &pts[w][i], &res));
                benchmark::DoNotOptimize(res);
            }
            if (++i == pts[0].size()) i = 0;
        }
    }
};

// The four tire contact queries of one cycle as the tires ask them: the point query with the
// normal (the tires read point, normal, friction and the junction mark), every bump kind.
void BM_FourTireQueries(benchmark::State &state)
{
    tFourWheels c(ROAD_BUMP_ALL, ROAD_EVAL_NORMAL | ROAD_EVAL_BUMPS);
    c.drive(state, RoadGeoEval);
}
BENCHMARK(BM_FourTireQueries);

// The same four points by the extended query with the distances (flags 0x401: also s and t,
// tangent, lateral vector, lane, link and junction ids), as a road sensor asks it.
void BM_FourExtendedQueries(benchmark::State &state)
{
    tFourWheels c(1, 0x401);
    c.drive(state, RoadGeoEvalExt);
}
BENCHMARK(BM_FourExtendedQueries);

// The route position of a point moving 1 cm per query along the route (from x/y/z, the
// expected route s as hint), with the surface frame and the lanes of the driving direction.
void BM_WarmRouteQuery(benchmark::State &state)
{
    tCurvedRoad r;
    const std::vector<tRoadGeoEvalIn> pts = track(r, -5.0, 100000);
    tRoadEvalHdl h = RoadNewRoadEval(r.road, 1, 0x401, nullptr);
    RoadEvalSetRouteByObjId(h, r.route, 0);
    tRoadRouteEvalRes res;
    size_t i = 0;
    int found = 0;
    for (auto _ : state) {
        const tRoadRouteEvalIn in{100 + 0.01 * double(i), 0, pts[i].x, pts[i].y, pts[i].z};
        found += RoadRouteEval(h, nullptr, 1, &in, &res) == 0;
        benchmark::DoNotOptimize(res);
        if (++i == pts.size()) i = 0;
    }
    state.counters["found"] = benchmark::Counter(found, benchmark::Counter::kAvgIterations);
    RoadDeleteRoadEval(h);
}
BENCHMARK(BM_WarmRouteQuery);

// A grid of 25 × 40 Standard junctions 100 m apart joined by 1,935 links, and 565 further links
// in rows south of it: 2,500 links and 1,000 junctions, updated but not finished.
struct tGridRoad {
    tRoadInst *road = RoadNew();
    static constexpr int NX = 25, NY = 40, NFree = 565;
    static constexpr double Step = 100, Mouth = 10;
    int link(double x0, double y0, double x1, double y1)
    {
        const double len = std::hypot(x1 - x0, y1 - y0), h = std::atan2(y1 - y0, x1 - x0) * 180 / M_PI;
        tRoadLink rec{{x0, y0, 0}, {x1, y1, 0}, h, h, 1.0, ROAD_SPEED_COUNTRY};
        const int id = RoadAddLink(road, &rec);
        addSegment(road, id, RST_Straight, len);
        addSection(road, id, 0, 1);
        return id;
    }
    tGridRoad()
    {
        std::vector<int> junc(NX * NY);
        for (int i = 0; i < NX; i++)
            for (int j = 0; j < NY; j++) {
                tRoadJunction rec{i * Step, j * Step, 1.0, 0, RJT_Simple, ROAD_SPEED_URBAN, ROAD_HM_SIMPLE, nullptr, nullptr};
                junc[i * NY + j] = RoadAddJunction(road, &rec);
            }
        const tRoadJunctionArm arm{0, 0, 0};
        for (int i = 0; i < NX; i++)
            for (int j = 0; j < NY; j++) {
                const double x = i * Step, y = j * Step;
                if (i + 1 < NX) {
                    const int l = link(x + Mouth, y, x + Step - Mouth, y);
                    RoadJunctionArmConnectLink(road, RoadAddJunctionArm(road, junc[i * NY + j], &arm), l, 0);
                    RoadJunctionArmConnectLink(road, RoadAddJunctionArm(road, junc[(i + 1) * NY + j], &arm), l, 1);
                }
                if (j + 1 < NY) {
                    const int l = link(x, y + Mouth, x, y + Step - Mouth);
                    RoadJunctionArmConnectLink(road, RoadAddJunctionArm(road, junc[i * NY + j], &arm), l, 0);
                    RoadJunctionArmConnectLink(road, RoadAddJunctionArm(road, junc[i * NY + j + 1], &arm), l, 1);
                }
            }
        for (int k = 0; k < NFree; k++) link((k % 25) * Step, -200.0 - (k / 25) * 20, (k % 25) * Step + 80, -200.0 - (k / 25) * 20);
        if (roadUpdate(road, 20) != 0) fprintf(stderr, "grid road update failed\n");
    }
    ~tGridRoad() { RoadDelete(road); }
};

void BM_ColdQueryThroughTheGrid(benchmark::State &state)
{
    tGridRoad g;
    if (RoadBuilderFinish(g.road) != 0) state.SkipWithError("finish failed");
    // Points spread over the network, each asked of a handle that was reset before (no cache):
    // the global search every time. Argument 0: on the links east of the junctions (none east of
    // the last column); 1: on the junctions.
    const bool onJunctions = state.range(0) == 1;
    std::vector<tRoadGeoEvalIn> pts;
    for (int k = 0; k < 4096; k++) {
        const int i = (k * 7) % tGridRoad::NX, j = (k * 13) % tGridRoad::NY;
        const double along = onJunctions ? 1 + 0.5 * (k % 9) : 15 + 17.0 * (k % 5);
        pts.push_back({i * tGridRoad::Step + along, j * tGridRoad::Step + 1.2, 5, 0, 0});
    }
    tRoadEvalHdl h = RoadNewRoadEval(g.road, 1, 0x401, nullptr);
    tRoadGeoEvalRes res;
    size_t i = 0;
    int found = 0;
    for (auto _ : state) {
        RoadResetRoadEval(h, g.road);
        found += RoadGeoEval(h, nullptr, &pts[i], &res) == 0;
        benchmark::DoNotOptimize(res);
        if (++i == pts.size()) i = 0;
    }
    state.counters["found"] = benchmark::Counter(found, benchmark::Counter::kAvgIterations);
    state.counters["elements"] = RoadGetBBCount(g.road);
    RoadDeleteRoadEval(h);
}
BENCHMARK(BM_ColdQueryThroughTheGrid)->Arg(0)->Arg(1);

// The finish of the network with every object marked for the update: the update, boxes, grid,
// checks and the valid mark (a finished road has nothing more to do, so each iteration builds a
// fresh network outside the timing).
void BM_FinishTheNetwork(benchmark::State &state)
{
    for (auto _ : state) {
        state.PauseTiming();
        auto g = std::make_unique<tGridRoad>();
        RoadSetAllUpdateFlags(g->road); // the finish updates every object again
        state.ResumeTiming();
        benchmark::DoNotOptimize(RoadBuilderFinish(g->road));
        state.PauseTiming();
        g.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_FinishTheNetwork)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

BENCHMARK_MAIN();
