// Driver-model library: importing and planning a 5 km route (road import, course with corner
// cutting and its weight tuning, speed profile) and the two per-cycle look-ups the control
// makes, a course point with its normal and a speed of the profile, each with its remembered
// index and the course coordinate advancing as a car at 30 m/s does in 1 ms cycles.
#include "tests/driver/qordrv/QORDrvRoads_TestUtil.h"

#include <benchmark/benchmark.h>

namespace {

// About 5 km of country road: straights, clothoids into arcs of 60 to 400 m left and right.
TestRoad route5km()
{
    TestRoad r;
    r.step = 0.02;
    struct Bend {
        double straight, lc, R, arc;
    } bends[] = {{400, 60, 250, 180}, {250, 40, -120, 140}, {600, 80, 400, 250}, {150, 30, -60, 90},
                 {300, 50, 180, 160}, {500, 60, -300, 200}, {200, 40, 90, 110}, {350, 50, -200, 170}};
    for (const Bend &b : bends) {
        double k = 1 / b.R;
        r.pieces.push_back({b.straight, 0, 0});
        r.pieces.push_back({b.lc, 0, k});
        r.pieces.push_back({b.arc, k, k});
        r.pieces.push_back({b.lc, k, 0});
    }
    r.pieces.push_back({5000 - r.geomLen(), 0, 0});
    r.build();
    return r;
}

// A planned route and a driver object for the queries (finished last, after the route is gone).
struct Planned {
    struct Driver {
        tQORDrvDr *d = QORDrv_New();
        ~Driver() { QORDrv_Finish(d); }
    } drv;
    TestRoad road = route5km();
    TestLimits lim{2, -4, 4, 1.5};
    TestPlan plan{road};
    Planned()
    {
        plan.par.CornerCutCoef = 1;
        plan.vif.vCruise = 30;
        plan.all(lim);
    }
};

int tuningPasses = -1; // from the course generation's report

int quiet(int code, const char *format, ...)
{
    if (code != 10) return 0;
    va_list ap;
    va_start(ap, format);
    const char *text = va_arg(ap, const char *); // the library passes ("%s", text)
    va_end(ap);
    sscanf(text, "\t   Numbers of optimization loops: %d", &tuningPasses);
    return 0;
}

void ImportAndPlan5km(benchmark::State &state)
{
    QORDrv_LogInitExtern(quiet);
    TestRoad road = route5km();
    TestLimits lim(2, -4, 4, 1.5);
    int points = 0;
    for (auto _ : state) {
        TestPlan plan(road);
        plan.par.CornerCutCoef = 1;
        plan.vif.vCruise = 30;
        if (plan.all(lim) >= 300) state.SkipWithError("planning failed");
        points = plan.h->nPoints;
    }
    state.counters["points"] = points;
    state.counters["tuning_passes"] = tuningPasses;
    QORDrv_LogDelete();
}
BENCHMARK(ImportAndPlan5km)->Unit(benchmark::kMillisecond);

void CourseQuery(benchmark::State &state)
{
    QORDrv_LogInitExtern(quiet);
    Planned p;
    tQORDrvRoad *h = p.plan.h;
    int idx = 0;
    double s = 0, x, y, nx, ny;
    for (auto _ : state) {
        QORDrv_SDCGetXY(h, s, &idx, &x, &y, &nx, &ny, 1);
        benchmark::DoNotOptimize(x + y + nx + ny);
        s += 0.03;
        if (s > h->sMax) s = 0;
    }
    QORDrv_LogDelete();
}
BENCHMARK(CourseQuery);

void SpeedLookup(benchmark::State &state)
{
    QORDrv_LogInitExtern(quiet);
    Planned p;
    int idx = 0;
    double s = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(QORDrv_SDVGetVel(p.drv.d, p.plan.h, s, &idx, 0));
        s += 0.03;
        if (s > p.plan.h->sMax - 1) s = 0;
    }
    QORDrv_LogDelete();
}
BENCHMARK(SpeedLookup);

} // namespace

BENCHMARK_MAIN();
