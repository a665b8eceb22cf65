// Driver-model library: importing and planning a 5 km route (road import, course with corner
// cutting and its weight tuning, speed profile) and the two per-cycle look-ups the control
// makes, a course point with its normal and a speed of the profile, each with its remembered
// index and the course coordinate advancing as a car at 30 m/s does in 1 ms cycles; and one
// evaluation of the driver per 1 ms cycle while it steers a kinematic car round a loop, and the
// whole evaluation (lateral and longitudinal control) while a point mass on the driver's pedals
// carries the car round it, counted for allocations.
#include "tests/common/AllocCount_TestUtil.h"
#include "tests/driver/qordrv/QORDrvCar_TestUtil.h"
#include "tests/driver/qordrv/QORDrvRoads_TestUtil.h"

#include <benchmark/benchmark.h>

#include <malloc.h>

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

// Lap driving on a car without a gearbox (the pedals act directly on the point mass).
int readWholeParams(tQORDrvParam *p)
{
    readLapParams(p);
    p->GearBoxKind = 0;
    p->Long.Active = 1;
    p->Knowl.Long.BrakePedalFMax = 1; // the stand-in reads the brake as a pedal position
    return 0;
}

// The host's speed on the loop: 20 m/s on the straights, 12 m/s (1.8 m/s^2 lateral) in the
// half circles, cosine ramps of 60 m into and out of them. The loop begins half way round a
// half circle; the coordinate may run on over the laps.
int loopSpeed(void *, tQORDrvVelFuncRec *rec, int, double)
{
    const double a = 300, h = M_PI * 80, L = 2 * (a + h);
    const double s = std::fmod(std::fmod(rec->s - h / 2, L) + L, L);
    const double u = std::fmod(s, a + h); // 0 .. a straight, a .. a + h circle
    double v = 20, g = 0;
    const auto ramp = [&](double s0, double v0, double v1) {
        const double w = (u - s0) / 60;
        v = v0 + (v1 - v0) * (1 - std::cos(M_PI * w)) / 2;
        g = (v1 - v0) * M_PI / 120 * std::sin(M_PI * w);
    };
    if (u >= a - 60 && u < a) ramp(a - 60, 20, 12);
    else if (u >= a && u < a + h - 60) v = 12;
    else if (u >= a + h - 60) ramp(a + h - 60, 12, 20);
    rec->v = v;
    rec->ax = v * g;
    return 0;
}

// Where a point lies along the loop, from the loop's own geometry (centres (0, 80) and (0, 380)):
// the measure does not take the driver's coordinate, which jumps at a lap's end.
double loopCoord(double x, double y)
{
    const double a = 300, R = 80, h = M_PI * R, L = 2 * (a + h);
    if (y > R + a) return h / 2 + a + R * atan2(y - R - a, x);
    if (y >= R) return x > 0 ? h / 2 + (y - R) : h / 2 + a + h + (R + a - y);
    double phi = atan2(y - R, x) + M_PI / 2; // 0 at the start, growing along the loop
    if (phi < 0) phi += 2 * M_PI;
    return x >= 0 ? R * phi : L - R * (2 * M_PI - phi);
}

// The whole evaluation per 1 ms cycle, lateral and longitudinal control on: the stadium loop at
// the host's speed above, the kinematic single-track car moved by a point mass on the driver's
// gas and brake. Counters: operator new calls and heap bytes held after the loop minus before
// it, the library's accounted memory likewise (all three must stay 0), the laps, the largest
// speed deviation from the host's speed at the car after the first lap, the speed range and the
// largest pedal values.
void EvalWholePerCycle(benchmark::State &state)
{
    QORDrv_LogInitExtern(quiet);
    TestRoad road = TestRoad::stadium(300, 80);
    road.use();
    tQORDrvDr *drv = QORDrv_New();
    tQORDrvConfig c = TestRoad::config(readWholeParams);
    QORDrv_Config(drv, &c);
    QORDrv_ParamRead(drv, "Bench");
    QORDrv_RoadGet(drv);
    QORDrvTestCar car;
    car.v = 20;
    car.mass = 1500;
    car.pedals = true;
    const double dt = 0.001;
    double t = 0;
    car.toHost(drv, t);
    if (QORDrv_Init(drv, 0)) state.SkipWithError("init failed");
    tQORDrv *d = qorDrv(drv);
    d->Long.ControlMode = 2;
    d->Long.VelFunc.fn = loopSpeed;
    // one lap first: the start transients, and whatever the first pass through a piece sets up
    for (int i = 0; i < 60000 && !state.error_occurred(); i++) {
        t += dt;
        car.toHost(drv, t);
        drv->sSDC = d->sAct; // the host's course coordinate: the velocity function runs on it
        if (QORDrv_Eval(drv)) state.SkipWithError("driver stopped");
        car.step(drv->StWhlAngle, drv->Gas, drv->Brake, dt);
    }
    const int mem0 = QORDrv_GetMemoryInUse();
    const size_t heap0 = mallinfo2().uordblks;
    double worstDv = 0;
    double vMin = 1e9, vMax = 0, gasMax = 0, brakeMax = 0;
    TestAllocs = 0;
    TestCountAllocs = true;
    for (auto _ : state) {
        t += dt;
        car.toHost(drv, t);
        drv->sSDC = d->sAct; // the host's course coordinate: the velocity function runs on it
        if (QORDrv_Eval(drv)) state.SkipWithError("driver stopped");
        car.step(drv->StWhlAngle, drv->Gas, drv->Brake, dt);
        tQORDrvVelFuncRec r{};
        r.s = loopCoord(car.x, car.y);
        loopSpeed(nullptr, &r, 2, 0);
        worstDv = std::fmax(worstDv, std::fabs(car.v - r.v));
        vMin = std::fmin(vMin, car.v);
        vMax = std::fmax(vMax, car.v);
        gasMax = std::fmax(gasMax, drv->Gas);
        brakeMax = std::fmax(brakeMax, drv->Brake);
    }
    TestCountAllocs = false;
    state.counters["new_calls"] = (double)TestAllocs.load();
    state.counters["heap_bytes"] = (double)mallinfo2().uordblks - (double)heap0;
    state.counters["lib_bytes"] = QORDrv_GetMemoryInUse() - mem0;
    state.counters["laps"] = d->Lat.Laps;
    state.counters["dv_kmh"] = 3.6 * worstDv;
    state.counters["v_min"] = vMin;
    state.counters["v_max"] = vMax;
    state.counters["gas_max"] = gasMax;
    state.counters["brake_max"] = brakeMax;
    QORDrv_Finish(drv);
    QORDrv_LogDelete();
}
BENCHMARK(EvalWholePerCycle);

} // namespace

BENCHMARK_MAIN();
