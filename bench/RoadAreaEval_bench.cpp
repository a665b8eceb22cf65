// What lies round a car on the 2 km benchmark link (a lane either way, a guide post every 50 m
// on both sides, a tree strip along each side, a pole with a sign every 25 m): the lane-section
// pieces (20 m), the sensor-object boxes and the signs inside a hexagon of 50 m radius round the
// car, the car moved 1.3 m along the first straight at every query.
#include "bench/BenchRoad.h"
#include "road/eval/RoadAreaEval.h"
#include "road/eval/RoadBuilder.h"
#include "road/geometry/RoadRefLine.h"
#include "road/network/RoadLane.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <vector>

namespace {

// Owns the road and the three evaluators built from it. The constructor has to finish the road
// before it asks for the evaluators, and the destructor lets go of them in front of the road they
// were made from.
struct tAreaRoad {
    tRoadInst *road = RoadNew();
    tRoadLaneTopologyEval *lanes = nullptr;
    tRoadSensorObjEval *objs = nullptr;
    tRoadTrfSignEval *signs = nullptr;
    tAreaRoad()
    {
        const int link = benchTwoKmLink(road);
        tRoadLaneSection lsRec{0};
        const int ls = RoadAddLaneSection(road, link, &lsRec);
        for (int side = 0; side < 2; side++) {
            tRoadLane lane{3.5, 3.5, RNI_Linear, 0, {0, 0, 0}, 0, nullptr};
            RoadAddLane(road, ls, side, &lane, -1);
        }
        const int line = RoadGetLinkRefLineObjId(road, link);
        // One pass per side: the guide posts stand at t = -6 or 6, the tree strip lies further out
        // at 1.6 * t, so at -9.6 or 9.6. Both run from s = 1 to 1999, a metre short of either end
        // of the link.
        for (double t : {-6.0, 6.0}) {
            tRoadSensorObj post{};
            post.GuidePost = tRoadSOGuidePost{1, 1999, t, 50, 0, 0, ROAD_LATREF_REFLINE, nullptr};
            RoadAddSensorObject(road, line, ROAD_OT_GUIDEPOST, &post);
            tRoadSensorObj strip{};
            strip.TreeStrip = tRoadSOTreeStrip{1, 1999, 1.6 * t, 12, 6, 1, 1, 0.2, 0.2, 0, 0, ROAD_LATREF_REFLINE, nullptr};
            RoadAddSensorObject(road, line, ROAD_OT_TREESTRIP, &strip);
        }
        // 80 poles, from s = 12.5 (k = 0) to 1987.5 (k = 79), even k at t = -5 and odd k at t = 5.
        // The id of each mount is needed at once, since its sign is attached to the mount and not
        // to the reference line.
        for (int k = 0; k * 25.0 < 2000; k++) {
            tRoadSensorObj m{};
            m.Mount = tRoadSOMount{12.5 + 25.0 * k, k % 2 ? 5.0 : -5.0, 0, 3, 0, 0, 0, 0, 100, 1};
            const int mount = RoadAddSensorObject(road, line, ROAD_OT_MOUNT, &m);
            tRoadSensorObj s{};
            s.TrfSign.name = const_cast<char *>(k % 3 ? "274" : "205");
            s.TrfSign.width = s.TrfSign.height = 0.6;
            s.TrfSign.orientation = k % 2 ? 1 : -1;
            s.TrfSign.heightOnMount = 2.2;
            s.TrfSign.partWidth = s.TrfSign.partHeight = 0.6;
            RoadAddSensorObject(road, mount, ROAD_OT_TRFSIGN, &s);
        }
        if (RoadBuilderFinish(road) != 0) fprintf(stderr, "road finish failed\n");
        lanes = RoadGetLaneTopologyEval(road, 20);
        objs = RoadGetSensorObjEval(road, 0xFF);
        signs = RoadGetTrfSignEval(road, nullptr, 0, nullptr);
        if (!lanes || !objs || !signs) fprintf(stderr, "evaluators not made\n");
    }
    ~tAreaRoad()
    {
        RoadDeleteLaneTopologyEval(lanes);
        RoadDeleteSensorObjEval(objs);
        RoadDeleteTrfSignEval(signs);
        RoadDelete(road);
    }
};

// Built on the first call and then shared by the three benchmarks, which also keeps one road
// across the repeated runs the library makes to settle its iteration count. Each benchmark calls
// this ahead of its timed loop, so the building isn't measured.
tAreaRoad &areaRoad()
{
    static tAreaRoad r;
    return r;
}

// The hexagon of 50 m round the car at x on the first straight.
tRoadAreaQuery around(double x, int nMax)
{
    // The corners lie on the circle of 50 m, starting straight ahead: for x = 100 the first is
    // (150, 0), the second (125, 43.3). The sides therefore come as close as 43.3 m to the car.
    tRoadAreaQuery q{};
    q.xy[0] = x, q.xy[1] = 0;
    for (int i = 0; i < 6; i++) {
        q.pts[i][0] = x + 50 * std::cos(M_PI / 3 * i);
        q.pts[i][1] = 50 * std::sin(M_PI / 3 * i);
    }
    q.nPts = 6;
    q.nMax = nMax;
    return q;
}

// Advances the caller's x and returns it, so the first query from 50 is at 51.3. After 153 steps x
// is 248.9; the next would give 250.2 and goes back to 50, so the positions repeat every 154
// queries.
double nextX(double &x)
{
    x += 1.3;
    if (x > 250) x = 50;
    return x;
}

void BM_AreaLaneSections(benchmark::State &state)
{
    tAreaRoad &r = areaRoad();
    // As long as the nMax of 64 given to the query below; the call gets a bare pointer without a
    // size, so change both together.
    std::vector<const tRoadLaneTopologySection *> out(64);
    double x = 50;
    long found = 0;
    for (auto _ : state) {
        const tRoadAreaQuery q = around(nextX(x), 64);
        found += RoadGetLaneTopologySections(r.lanes, &q, out.data());
        benchmark::DoNotOptimize(out.data());
    }
    // found sums the results of all iterations, and kAvgIterations divides by their number, which
    // reports the mean per query.
    state.counters["found"] = benchmark::Counter(double(found), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_AreaLaneSections);

void BM_AreaSensorObjects(benchmark::State &state)
{
    tAreaRoad &r = areaRoad();
    std::vector<const tRoadSOBox *> out(256);
    double x = 50;
    long found = 0;
    for (auto _ : state) {
        const tRoadAreaQuery q = around(nextX(x), 256);
        found += RoadGetSensorObjs(r.objs, &q, out.data());
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["found"] = benchmark::Counter(double(found), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_AreaSensorObjects);

void BM_AreaTrfSigns(benchmark::State &state)
{
    tAreaRoad &r = areaRoad();
    static tRoadTrfSignNearList list;
    double x = 50;
    long found = 0;
    for (auto _ : state) {
        const tRoadAreaQuery q = around(nextX(x), 40);
        found += RoadGetTrfSigns(r.signs, &q, 1, &list);
        benchmark::DoNotOptimize(&list);
    }
    state.counters["found"] = benchmark::Counter(double(found), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_AreaTrfSigns);

} // namespace

BENCHMARK_MAIN();
