// One TrfLight_Calc cycle (1 kHz) of 50 traffic lights, each the controller of one light head
// and one stop line on a straight road 2000 m long, all cycling their phases by time (phase
// times of 8 to 14 s, 3 s, 20 s and 2 s); items per second count lights, so 1 / items_per_second
// is the time per light, and allocs_per_cycle the calls of operator new per cycle.
#include "traffic/TrfLight.h"

#include "core/rt/SimCore.h"
#include "vehicle/records/DriverRecords.h"
#include "road/objects/RoadControl.h"
#include "road/objects/RoadMarker.h"
#include "road/objects/RoadSensorObject.h"
#include "tests/common/AllocCount_TestUtil.h"
#include "tests/common/TestRoad_TestUtil.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

constexpr int NLights = 50;
constexpr double Dt = 0.001; // [s]

// A controller with its head on a pole beside its stop line at link s.
bool addController(tTestRoad &r, int link, int k)
{
    const std::string name = "L" + std::to_string(k);
    tRoadCtrl c{};
    c.name = const_cast<char *>(name.c_str());
    c.initialPhase = k % 4;
    const double phases[TrfLight_nPhases] = {8.0 + k % 7, 3, 20, 2, 0};
    for (int p = 0; p < TrfLight_nPhases; p++) c.phase[p] = phases[p];
    const int ctrl = RoadAddCtrlObject(r.road, -1, 700, &c);
    const double s = 20.0 + 35.0 * k;
    tRoadMarker m{};
    m.DrvStop.s = s, m.DrvStop.dirValidity = 1, m.DrvStop.ctrlObjId = -1;
    const int stop = RoadAddMarker(r.road, link, 401, &m);
    tRoadSensorObj pole{};
    pole.Mount.s = s, pole.Mount.t = -5, pole.Mount.kind = ROAD_MOUNT_PLAIN, pole.Mount.height = 6;
    const int mount = RoadAddSensorObject(r.road, link, 600, &pole);
    tRoadSensorObj head{};
    head.TrfLight.ctrlId = -1, head.TrfLight.orientation = 1, head.TrfLight.heightOnMount = 3;
    const int light = RoadAddSensorObject(r.road, mount, 602, &head);
    return ctrl >= 0 && RoadCtrlTrfLightAddStop(r.road, ctrl, stop) == 0 &&
           RoadCtrlTrfLightAddTrfLight(r.road, ctrl, light) == 0;
}

void BM_TrfLightCalc(benchmark::State &state)
{
    tTestRoad r;
    const int link = r.straight(0, 0, 0, 0, 2000, {3.5}, {3.5});
    bool ok = link >= 0 && r.route(link, 1) >= 0;
    for (int k = 0; ok && k < NLights; k++) ok = addController(r, link, k);
    ok = ok && r.finish() == 0;
    tRoadInst *savedRoad = Env.Road;
    Env.Road = r.road;
    SimCore.Time = 0;
    if (!ok || TrfLight_Init() != 0 || TrfLight_New() != 0 || TrfLight.nObj != NLights) {
        state.SkipWithError("the lights were not built");
        Env.Road = savedRoad;
        return;
    }
    long cycles = 0;
    TestAllocs = 0;
    TestCountAllocs = true;
    for (auto _ : state) {
        SimCore.Time = ++cycles * Dt;
        TrfLight_Calc();
        benchmark::DoNotOptimize(TrfLight.Obj[0].tRemain);
    }
    TestCountAllocs = false;
    state.SetItemsProcessed(state.iterations() * NLights);
    state.counters["allocs_per_cycle"] = double(TestAllocs.load()) / double(cycles > 0 ? cycles : 1);
    if (!testAllocCountingWorks()) state.counters["allocs_per_cycle"] = -1; // not counted
    TrfLight_Cleanup();
    Env.Road = savedRoad;
}
BENCHMARK(BM_TrfLightCalc);

} // namespace

BENCHMARK_MAIN();
