// Benchmark of the driver model's adapter, one cycle of 1 ms: Driver_Calc with its copies in
// (the maneuver layer's actuators, the vehicle state, the wheel inputs, the requests of a
// Driver step at 60 km/h) and out, around the library's evaluation, on a straight route of
// 2 km of a road built through the road API. The vehicle record moves along the route at
// 60 km/h (one addition a cycle). Counters: the library's time and x position at the end, and the cycles that failed (0).
#include "core/rt/Log.h"
#include "driver/maneuver/Driver.h"
#include "tests/common/TestRoad_TestUtil.h"
#include "tests/driver/maneuver/DrivManRig_TestUtil.h"

#include <benchmark/benchmark.h>

namespace {

int BenchQuiet(int, const char *, int)
{
    return 1;
}

void BM_DriverCalc(benchmark::State &state)
{
    DrivManRig rig;
    rig.open();
    LogOutputHook = BenchQuiet;
    tTestRoad road;
    const int link = road.straight(0, 0, 0, 0, 2000, {3.5}, {3.5});
    const int route = road.route(link, 1);
    Vehicle.Cfg.PTPresent = 1;
    Vehicle.iDiff_mean = 4;
    SimCore.VhclClass = VhclClass_Car;
    if (road.finish() != 0) {
        state.SkipWithError("road");
        rig.close();
        return;
    }
    Env.Road = road.road;
    DrivMan.Route.ObjId = route;
    DrivMan.Start.Pos[0] = 10, DrivMan.Start.Pos[1] = -1.75, DrivMan.Start.sRoute = 10;
    rig.keys({{"Vehicle.DriverTemplate.FName", "TestRun"}});
    Driver_Init();
    if (p_Driver_New_PreMan(rig.TR) != 0 || Driver_New() != 0) {
        state.SkipWithError("Driver_New");
        Driver_Delete();
        rig.close();
        return;
    }
    tDMLongStep step{};
    step.Kind = DMLong_Driver;
    step.Driver.v = 60, step.Driver.vGiven = 1;
    const double v = 60 / 3.6;
    Vehicle.PoI.t[0] = 10, Vehicle.PoI.t[1] = -1.75;
    Vehicle.PoI.v[0] = v;
    long errors = 0;
    for (auto _ : state) {
        SimCore.Time += 0.001;
        Vehicle.PoI.t[0] += v * 0.001;
        if (Vehicle.PoI.t[0] > 1900) Vehicle.PoI.t[0] = 10; // stays on the route
        errors += Driver_Calc(&step, 0.001) != 0;
    }
    state.counters["errors"] = (double)errors;
    state.counters["t"] = driver.Drv->t;
    state.counters["x"] = driver.Drv->x;
    Driver_Delete();
    Env.Road = nullptr;
    LogOutputHook = nullptr;
    rig.close();
}
BENCHMARK(BM_DriverCalc);

} // namespace

BENCHMARK_MAIN();
