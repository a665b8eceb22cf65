// Benchmarks of the driver model's adapter.
// DriverCalc: one cycle of 1 ms, Driver_Calc with its copies in (the maneuver layer's
// actuators, the vehicle state, the wheel inputs, the requests of a Driver step at 60 km/h) and
// out (the driver's lateral and longitudinal demands, both sides handed to the driver), around
// the library's evaluation, on a straight route of 2 km of a road built through the road API.
// The vehicle record moves along the route at 60 km/h (one addition a cycle). Counters: the
// library's time and x position at the end, the cycles that failed (0), and what the cycles
// allocated: operator new calls, heap bytes held after minus before, the library's accounted
// memory (all 0).
// RingNewAndPlan: the set-up of the driver on the example road's closed route Ring, the import
// of the route through the road callbacks and the course planning (Driver_New with
// QORDrv_Init), which ends with the speed profile on that course. Counters: course points, route
// length, the set-ups that did not end with a speed profile (0).
#include "core/rt/Log.h"
#include "driver/maneuver/Driver.h"
#include "driver/qordrv/qordriver_Internal.h"
#include "road/core/Road.h"
#include "road/file/RoadFile.h"
#include "road/network/RoadRoute.h"
#include "tests/common/AllocCount_TestUtil.h"
#include "tests/common/TestRoad_TestUtil.h"
#include "tests/driver/maneuver/DrivManRig_TestUtil.h"

#include <benchmark/benchmark.h>

#include <malloc.h>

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
    step.DrvGear = 1;
    // a Driver step on both sides: the demands are taken
    Driver_Long_CalcStart(1);
    Driver_Lat_CalcStart();
    drivMan.DrvLongFull = drivMan.DrvLat = 1;
    const double v = 60 / 3.6;
    Vehicle.PoI.t[0] = 10, Vehicle.PoI.t[1] = -1.75;
    Vehicle.PoI.v[0] = v;
    long errors = 0;
    const auto cycle = [&] {
        SimCore.Time += 0.001;
        Vehicle.PoI.t[0] += v * 0.001;
        if (Vehicle.PoI.t[0] > 1900) Vehicle.PoI.t[0] = 10; // stays on the route
        errors += Driver_Calc(&step, 0.001) != 0;
    };
    for (int i = 0; i < 2000; i++) cycle(); // the start transients
    const int mem0 = QORDrv_GetMemoryInUse();
    const size_t heap0 = mallinfo2().uordblks;
    TestAllocs = 0;
    TestCountAllocs = true;
    for (auto _ : state) cycle();
    TestCountAllocs = false;
    state.counters["new_calls"] = (double)TestAllocs.load();
    state.counters["heap_bytes"] = (double)mallinfo2().uordblks - (double)heap0;
    state.counters["lib_bytes"] = QORDrv_GetMemoryInUse() - mem0;
    state.counters["errors"] = (double)errors;
    state.counters["t"] = driver.Drv->t;
    state.counters["x"] = driver.Drv->x;
    Driver_Delete();
    Env.Road = nullptr;
    LogOutputHook = nullptr;
    rig.close();
}
BENCHMARK(BM_DriverCalc);

void BM_RingNewAndPlan(benchmark::State &state)
{
    DrivManRig rig;
    rig.open();
    LogOutputHook = BenchQuiet;
    tRoadInst *road = RoadNew();
    if (RoadReadInfoFile(road, VTX_SOURCE_DIR "/examples/Project/Data/Road/Ring") != 0) {
        state.SkipWithError("road file");
        RoadDelete(road);
        rig.close();
        return;
    }
    const int route = RoadRouteGetObjIdByName(road, "Ring");
    Vehicle.Cfg.PTPresent = 1;
    Vehicle.iDiff_mean = 4;
    SimCore.VhclClass = VhclClass_Car;
    Env.Road = road;
    DrivMan.Route.ObjId = route;
    // the start point on the route, in the middle of the driving lane
    tRoadEval *ev = RoadNewRoadEval(road, 0, 0, "bench");
    RoadEvalSetRouteByObjId(ev, route, 1);
    tRoadRouteEvalIn in{};
    in.s = 10;
    tRoadRouteEvalRes res{};
    RoadRouteEval(ev, "", 0, &in, &res);
    RoadDeleteRoadEval(ev);
    DrivMan.Start.Pos[0] = res.xyz[0], DrivMan.Start.Pos[1] = res.xyz[1];
    DrivMan.Start.sRoute = 10;
    rig.keys({{"Vehicle.DriverTemplate.FName", "TestRun"}});
    Driver_Init();
    int points = 0, failed = 0;
    double length = 0;
    for (auto _ : state) {
        if (p_Driver_New_PreMan(rig.TR) != 0 || Driver_New() != 0) {
            failed++;
        } else {
            // Driver_New plans the speed profile itself at the end of the longitudinal set-up
            // (state 3: course and speed profile).
            tQORDrv *d = qorDrv(driver.Drv);
            if (d->Road->State != 3) failed++;
            points = d->Road->nPoints;
            length = d->Road->sMax;
        }
        Driver_Delete();
    }
    state.counters["points"] = points;
    state.counters["course_m"] = length;
    state.counters["failed"] = failed;
    Env.Road = nullptr;
    RoadDelete(road);
    LogOutputHook = nullptr;
    rig.close();
}
BENCHMARK(BM_RingNewAndPlan)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
