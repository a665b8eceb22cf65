// Driver-model library, course change: the driver steers a kinematic car at 25 m/s round a
// stadium loop of 1.1 km in 1 ms cycles and is asked for a new course on the same route every
// second (switched as soon as it is ready), built inline (arg 0) or on the worker thread (arg 1).
// Reported: the usual cycle, the longest cycle from a request to its switch (and of the
// request and the switch cycles alone), and the cycle
// thread's allocations per cycle outside the request cycles (waiting and switch included).
#include "tests/driver/qordrv/QORDrvCar_TestUtil.h"
#include "tests/driver/qordrv/QORDrvRoads_TestUtil.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstddef>

extern "C" void *__libc_malloc(size_t);
extern "C" void *__libc_calloc(size_t, size_t);
extern "C" void *__libc_realloc(void *, size_t);

namespace {
// the cycle thread's own calls of the C allocator (the worker's are its business)
thread_local bool Counting = false;
long CycleAllocs = 0;
} // namespace

extern "C" void *malloc(size_t n)
{
    if (Counting) CycleAllocs++;
    return __libc_malloc(n);
}
extern "C" void *calloc(size_t n, size_t size)
{
    if (Counting) CycleAllocs++;
    return __libc_calloc(n, size);
}
extern "C" void *realloc(void *p, size_t n)
{
    if (Counting) CycleAllocs++;
    return __libc_realloc(p, n);
}

namespace {

int quiet(int, const char *, ...) { return 0; }

int MultiThread = 0;
int readParams(tQORDrvParam *p)
{
    p->AccTStep = 1;
    p->Course.LapDriving = 1;
    p->Vel.CruisingSpeed = 25;
    p->MultiThread = MultiThread;
    p->BlockSim = 0; // the cycles here run faster than real time: no waiting for the worker
    return 0;
}

void CourseChangePerCycle(benchmark::State &state)
{
    QORDrv_LogInitExtern(quiet);
    MultiThread = (int)state.range(0);
    TestRoad road = TestRoad::stadium(300, 80);
    road.use();
    tQORDrvDr *drv = QORDrv_New();
    tQORDrv *d = qorDrv(drv);
    tQORDrvConfig c = TestRoad::config(readParams);
    QORDrv_Config(drv, &c);
    QORDrv_ParamRead(drv, "Bench");
    QORDrv_RoadGet(drv);
    QORDrvTestCar car;
    car.v = 25;
    const double dt = 0.001;
    double t = 0;
    car.toHost(drv, t);
    if (QORDrv_Init(drv, 0)) state.SkipWithError("init failed");
    using Clock = std::chrono::steady_clock;
    long cycle = 0, nUsual = 0, nCounted = 0, changes = 0;
    double usualSum = 0, changeMax = 0, requestMax = 0, switchMax = 0;
    bool pending = false;
    CycleAllocs = 0;
    for (auto _ : state) {
        cycle++;
        const bool request = cycle % 1000 == 0 && !pending;
        const auto t0 = Clock::now();
        Counting = !request; // the request cycle takes the generation's inputs (and builds
                             // the course itself without the worker)
        t += dt;
        car.toHost(drv, t);
        if (QORDrv_Eval(drv)) state.SkipWithError("driver stopped");
        car.steer(drv->StWhlAngle, dt);
        const double sRoute = QORDrv_sSDC2sRoad_Eval(d->Road, 0, d->sAct);
        bool switched = false;
        if (request) {
            const double req[2] = {sRoute, 0};
            pending = QORDrv_GenerateCourse(drv, nullptr, req, -1) == 0;
        } else if (pending) {
            const double pos[2] = {sRoute, 0};
            if (QORDrv_ChangeCourse(drv, pos, 1) != 0) {
                switched = true;
                pending = false;
                changes++;
            }
        }
        if (Counting) nCounted++;
        Counting = false;
        const double ns = std::chrono::duration<double, std::nano>(Clock::now() - t0).count();
        if (request) requestMax = std::max(requestMax, ns);
        if (switched) switchMax = std::max(switchMax, ns);
        if (request || pending || switched) changeMax = std::max(changeMax, ns);
        else usualSum += ns, nUsual++;
    }
    state.counters["usual_cycle_ns"] = nUsual ? usualSum / nUsual : 0;
    state.counters["longest_change_cycle_ns"] = changeMax;
    state.counters["longest_request_cycle_ns"] = requestMax;
    state.counters["longest_switch_cycle_ns"] = switchMax;
    state.counters["changes"] = (double)changes;
    state.counters["allocs_per_cycle"] = nCounted ? (double)CycleAllocs / nCounted : 0;
    QORDrv_Finish(drv);
    QORDrv_LogDelete();
}
BENCHMARK(CourseChangePerCycle)->Arg(0)->Arg(1)->Iterations(20000)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
