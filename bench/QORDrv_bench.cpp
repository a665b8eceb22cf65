// Driver-model library: importing and planning a 5 km route (road import, course with corner
// cutting and its weight tuning, speed profile) and the two per-cycle look-ups the control
// makes, a course point with its normal and a speed of the profile, each with its remembered
// index and the course coordinate advancing as a car at 30 m/s does in 1 ms cycles; and one
// evaluation of the driver per 1 ms cycle while it steers a kinematic car round a loop.
#include "tests/driver/qordrv/QORDrvCar_TestUtil.h"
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

int readLapParams(tQORDrvParam *p)
{
    p->AccTStep = 1;
    p->Course.LapDriving = 1;
    p->Vel.CruisingSpeed = 25;
    return 0;
}

// The driver steering a kinematic single-track car at 25 m/s round a stadium loop of 1.1 km
// (two 300 m straights, two half circles of 80 m), 1 ms cycles: action situation, course
// assignment of vehicle and preview point, preview time, desired curvature, gain, steering law
// and the lap wrap every 44 s of driving.
void EvalSteeringPerCycle(benchmark::State &state)
{
    QORDrv_LogInitExtern(quiet);
    TestRoad road = TestRoad::stadium(300, 80);
    road.use();
    tQORDrvDr *drv = QORDrv_New();
    tQORDrvConfig c = TestRoad::config(readLapParams);
    QORDrv_Config(drv, &c);
    QORDrv_ParamRead(drv, "Bench");
    QORDrv_RoadGet(drv);
    QORDrvTestCar car;
    car.v = 25;
    const double dt = 0.001;
    double t = 0;
    car.toHost(drv, t);
    if (QORDrv_Init(drv, 0)) state.SkipWithError("init failed");
    for (auto _ : state) {
        t += dt;
        car.toHost(drv, t);
        if (QORDrv_Eval(drv)) state.SkipWithError("driver stopped");
        car.steer(drv->StWhlAngle, dt);
    }
    state.counters["laps"] = qorDrv(drv)->Lat.Laps;
    state.counters["dy_mm"] = 1000 * qorDrv(drv)->Lat.dy;
    QORDrv_Finish(drv);
    QORDrv_LogDelete();
}
BENCHMARK(EvalSteeringPerCycle);

} // namespace

BENCHMARK_MAIN();
